// Participant creation, shutdown and deletion over a real active database
// and configurator: both facades, the security block with the suite
// stand-in, the facade overrides, the security properties, the epochs and
// the signature state file, a refused shutdown, post-enable and the trusted state.
#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/ParticipantTopicEvents.h"

#include <chrono>
#include <thread>

namespace {

// Null takes a path of its own through the fixture: create() refreshes the GUID prefix only when
// it is handed participantProperty_, so here nothing the fixture prepared reaches
// PRESParticipant_new and the participant must find its own defaults. The security argument is
// null too, which is why the two security tables have to be absent.
TEST_F(ParticipantLifecycleTest, WithoutPropertyTheDefaultsBuildAnActiveParticipant)
{
    ASSERT_NE(create(nullptr), nullptr) << logtest::allLogged();
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_CREATED);
    EXPECT_TRUE(tableExists(PRES_PARTICIPANT_TABLE_TYPE_OBJECT));
    EXPECT_FALSE(tableExists(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY));
    EXPECT_FALSE(tableExists(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION));
    EXPECT_NE(participant_->typeObjectFactory, nullptr);
    EXPECT_NE(participant_->typeObjectSerializationBuffer, nullptr);
    EXPECT_NE(participant_->semaphore, nullptr);
    EXPECT_EQ(participant_->eventThreadFactory, factories_.event);
    EXPECT_EQ(participant_->tableHooks, &PRES_PARTICIPANT_TABLE_HOOKS);
    const COMMENDActiveFacade *facade = reinterpret_cast<const COMMENDActiveFacade *>(participant_->facade);
    EXPECT_EQ(facade->activeDatabase, activeDatabase_);
    // Without a configured name the epoch id must be non-zero and keep its top bit clear. The
    // range holds only for this case: an id derived from a name may lie above it, as 0xF50C6F74
    // does in the test of the name.
    EXPECT_GE(participant_->epochId, 1u);
    EXPECT_LE(participant_->epochId, 0x7FFFFFFFu);
    // Zero means that no session epoch was derived. A participant with a name but no state file
    // gets a non-zero one instead, taken from the time.
    EXPECT_EQ(participant_->sessionEpoch, 0u);
    EXPECT_EQ(participant_->signatureStateFile, nullptr);
    for (const PRESParticipantEventListener &listener : participant_->eventListeners) {
        EXPECT_EQ(listener.parameter, participant_);
    }
    // Handlers are checked by slot, so moving one to another index breaks these lines even though
    // it is still registered. The slots 3, 5 and 6 are covered only by the parameter check in the
    // loop above.
    EXPECT_EQ(participant_->eventListeners[0].function,
              reinterpret_cast<void *>(PRESParticipant_onInvokeInconsistentTopicListenerEvent));
    EXPECT_EQ(participant_->eventListeners[1].function,
              reinterpret_cast<void *>(PRESParticipant_notifyInconsistentTopicListenerEvent));
    EXPECT_EQ(participant_->eventListeners[2].function,
              reinterpret_cast<void *>(PRESParticipant_onSecurityChannelWriteEvent));
    EXPECT_EQ(participant_->eventListeners[4].function,
              reinterpret_cast<void *>(PRESParticipant_onCheckAuthenticationInProgressListenerEvent));
    EXPECT_EQ(participant_->eventListeners[7].function,
              reinterpret_cast<void *>(PRESParticipant_onCheckKeyRevisionAckListenerEvent));
}

// One row per combination of facade kind and security, so that a fault in one facade's take-down
// can't hide behind the other.
struct FacadeCase {
    const char *name;
    int32_t passive;
    // Drives securityPluginsLoaded alone. The security block is handed to create() in the rows
    // without security as well.
    bool security;
};

class ParticipantFacadeTest : public ParticipantLifecycleTest, public ::testing::WithParamInterface<FacadeCase> {};

// Creates one participant per row and follows it to its deletion. The calls recorded by the suite
// are compared before and after takeDown(), which shows in which half of the life they happen.
TEST_P(ParticipantFacadeTest, CreatesAndTakesDownThroughTheFourCalls)
{
    securitysuite::StandIn &suite = suite_; /* outlives the participant */
    // The block is passed whether or not the row wants security. The rows without it therefore
    // show that securityPluginsLoaded decides, and that a block alone creates no security tables
    // and leaves pluginSuite null.
    const PRESParticipantSecurity block = suite.block(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, 1);
    participantProperty_.passiveFacade = GetParam().passive;
    participantProperty_.securityPluginsLoaded = GetParam().security ? 1 : 0;
    ASSERT_NE(create(&participantProperty_, &block), nullptr) << logtest::allLogged();
    EXPECT_EQ(tableExists(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY), GetParam().security);
    EXPECT_EQ(tableExists(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION), GetParam().security);
    if (GetParam().passive) {
        // Reads the event generator through both views of the same object. They agree only as long
        // as the passive facade begins with the common head, on which the casts between the facade
        // types rely.
        EXPECT_EQ(reinterpret_cast<COMMENDPassiveFacade *>(participant_->facade)->head.eventGenerator,
                  participant_->facade->eventGenerator);
    } else {
        // The active facade's threads come up independently of create() returning, so the count is
        // polled instead of read once. Other threads write it, hence the atomic load.
        EXPECT_TRUE(pollUntil([&] {
            return __atomic_load_n(&reinterpret_cast<COMMENDActiveFacade *>(participant_->facade)->threadCount,
                                   __ATOMIC_ACQUIRE) >= 1;
        }));
    }
    if (GetParam().security) {
        EXPECT_EQ(participant_->security.pluginSuite, &suite.suite);
        EXPECT_NE(participant_->sampleHashPool, nullptr);
        EXPECT_NE(participant_->interceptorStatePool, nullptr);
        // No depth property is set here: 14 is the default that applies when the block carries the
        // key revision attribute.
        EXPECT_EQ(participant_->keyRevisionMaxHistoryDepth, 14);
    } else {
        EXPECT_EQ(participant_->security.pluginSuite, nullptr) << "the block is copied only with the plug-ins";
        // Without the plug-ins the delay stays at -1, the same value the property uses for
        // unlimited. With them the default is 60 seconds, as the row delayDefault shows.
        EXPECT_EQ(participant_->maxKeyRedistributionDelay.sec, -1);
    }
    // Creation must leave the record empty, so that the two entries checked after takeDown() can
    // only come from the take-down.
    EXPECT_TRUE(suite.calls.empty());
    takeDown();
    if (GetParam().security) {
        // An ASSERT because the lines below index the vector. The order counts as well: the
        // permissions token goes back before the identity token.
        ASSERT_EQ(suite.calls.size(), 2u);
        EXPECT_EQ(suite.calls[0].operation, "returnPermissionsToken");
        EXPECT_EQ(suite.calls[0].handle, &suite.permissionsHandle);
        EXPECT_EQ(suite.calls[1].operation, "returnIdentityToken");
        EXPECT_EQ(suite.calls[1].handle, &suite.identityHandle);
    } else {
        EXPECT_TRUE(suite.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Facades, ParticipantFacadeTest,
                         ::testing::Values(FacadeCase{"active", 0, false}, FacadeCase{"passive", 1, false},
                                           FacadeCase{"activeWithSecurity", 0, true},
                                           FacadeCase{"passiveWithSecurity", 1, true}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// takeDown() itself expects shutdown and delete to return 1 with PRES_RETURN_OK, so calling it
// proves that the refusals don't surface as a failed deletion. One call of each kind shows that a
// refused permissions token doesn't skip the identity token and that neither return is retried.
TEST_F(ParticipantLifecycleTest, FailingTokenReturnsAreLoggedAndDeletionCompletes)
{
    securitysuite::StandIn &suite = suite_; /* outlives the participant */
    suite.failReturnPermissionsToken = true;
    suite.failReturnIdentityToken = true;
    const PRESParticipantSecurity block = suite.block(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION);
    participantProperty_.securityPluginsLoaded = 1;
    ASSERT_NE(create(&participantProperty_, &block), nullptr) << logtest::allLogged();
    takeDown();
    EXPECT_EQ(suite.count("returnPermissionsToken"), 1u);
    EXPECT_EQ(suite.count("returnIdentityToken"), 1u);
    EXPECT_TRUE(logtest::logged("Permissions token.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Identity token.")) << logtest::allLogged();
}

// A row is read in one of two ways. If created is true, the three numbers are compared with the
// facade's property and logged stays null; if it is false, only logged is used and the numbers are
// placeholders.
struct FacadeOverrideCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> properties;
    bool created;
    int32_t checksumKind;
    int32_t lengthExtension;
    int32_t timestampExtension;
    // Part of the expected log line. It must not be null in a row whose creation fails, since the
    // test passes it on unchecked.
    const char *logged;
};

class ParticipantFacadeOverrideTest : public ParticipantLifecycleTest,
                                      public ::testing::WithParamInterface<FacadeOverrideCase> {};

TEST_P(ParticipantFacadeOverrideTest, PropertiesReachTheFacade)
{
    const FacadeOverrideCase &c = GetParam();
    Properties properties;
    for (const auto &[name, value] : c.properties) properties.set(name, value);
    // Has to be on before creation: the length extension comes on by itself only with this flag
    // set, so rows such as absentIsCrc32 would otherwise not get their 1.
    participantProperty_.facadeProperty.generator.checksumEnabled = 1;
    // A refused row ends here with participant_ null, so the fixture's TearDown has nothing to
    // take down.
    if (!c.created) {
        EXPECT_EQ(createWith(properties), nullptr);
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        return;
    }
    ASSERT_NE(createWith(properties), nullptr) << logtest::allLogged();
    // Read back from the running facade, not from participantProperty_, which would only show what
    // the test itself had put in.
    const COMMENDActiveFacadeProperty p = activeFacadeProperty();
    EXPECT_EQ(p.generator.checksumKind, c.checksumKind);
    EXPECT_EQ(p.generator.enableMessageLengthHeaderExtension, c.lengthExtension);
    EXPECT_EQ(p.generator.enableTimestampHeaderExtension, c.timestampExtension);
}

const char CRC[] = "dds.participant.wire_protocol.computed_crc_kind";
const char LENGTH[] = "dds.participant.wire_protocol.enable_message_length_header_extension";
const char STAMP[] = "dds.participant.wire_protocol.enable_timestamp_header_extension";

// Three rows show how the defaults interact. In crc128LowerCase only the kind is given: it is
// accepted in lower case and gives kind 4, and since 4 is at least 2 the length extension becomes
// 1. In lengthGivenFalseStaysOff the explicit false wins over that default. In
// legacyKeepsExtensionsOff kind 1 is below 2, so the extension stays 0, and asking for the
// timestamp extension on top of this kind is refused outright.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParticipantFacadeOverrideTest,
    ::testing::Values(
        /* With the CRC flag on and kind 2 or more, the length extension comes on unless given. */
        FacadeOverrideCase{"absentIsCrc32", {}, true, 2, 1, 0, nullptr},
        FacadeOverrideCase{"crc128LowerCase", {{CRC, "crc_128"}}, true, 4, 1, 0, nullptr},
        FacadeOverrideCase{"lengthGivenFalseStaysOff", {{CRC, "CRC_32"}, {LENGTH, "false"}}, true, 2, 0, 0, nullptr},
        FacadeOverrideCase{"legacyKeepsExtensionsOff", {{CRC, "CRC_32_LEGACY"}}, true, 1, 0, 0, nullptr},
        FacadeOverrideCase{"timestampExtension", {{STAMP, "true"}}, true, 2, 1, 1, nullptr},
        FacadeOverrideCase{"legacyWithTimestamp",
                           {{CRC, "CRC_32_LEGACY"}, {STAMP, "true"}},
                           false,
                           0,
                           0,
                           0,
                           "incompatible option to using RTPS Header Extension"},
        FacadeOverrideCase{"crc64", {{CRC, "CRC_64"}}, false, 0, 0, 0, "is currently not supported value of"},
        FacadeOverrideCase{"unknownKind", {{CRC, "CRC_16"}}, false, 0, 0, 0, "Valid options are:"},
        FacadeOverrideCase{"lengthNotBoolean", {{LENGTH, "maybe"}}, false, 0, 0, 0, "is not boolean."},
        FacadeOverrideCase{"intervalNotDuration",
                           {{"dds.participant.event.max_event_interval", "soon"}},
                           false,
                           0,
                           0,
                           0,
                           "is not in the correct format."},
        FacadeOverrideCase{"corruptionNotInteger",
                           {{"dds.participant.protocol.rtps_corruption_duration", "x"}},
                           false,
                           0,
                           0,
                           0,
                           "!get dds.participant.protocol.rtps_corruption_duration"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// Covers three kinds of target: "7" ends in a plain integer, "3" in the seconds of a time, and "2s
// 500ms" is split into seconds and a fraction.
TEST_F(ParticipantLifecycleTest, DurationAndIntegerOverridesReachTheFacade)
{
    Properties properties;
    properties.set("dds.participant.protocol.rtps_corruption_duration", "7");
    properties.set("dds.participant.logging.time_based_logging.event.timeout", "3");
    properties.set("dds.participant.event.max_event_interval", "2s 500ms");
    ASSERT_NE(createWith(properties), nullptr) << logtest::allLogged();
    const COMMENDActiveFacadeProperty p = activeFacadeProperty();
    EXPECT_EQ(p.generator.corruptionDuration, 7);
    EXPECT_EQ(p.eventGenerator.eventTimeoutThreshold.sec, 3);
    EXPECT_EQ(p.eventGenerator.maximumSleep.sec, 2);
    // The half second is stored in the time's own fractional unit, so the test asks only that it
    // was not dropped, without fixing how the conversion rounds.
    EXPECT_NE(p.eventGenerator.maximumSleep.frac, 0u);
}

/* ---- Security properties ------------------------------------------------------- */

struct SecurityCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters and digits only, as googletest demands of parameter names.
    const char *name;
    const char *property;
    const char *value; /* null: absent */
    // Either KEY_REVISIONS or 0. It matters most to the depth rows, because a depth of 0 is valid
    // exactly when key revisions are off.
    uint32_t attributes;
    bool created;
    const char *logged;                 /* on failure (or the warning) */
    // A pointer to member lets one test body look at a different stored time in each row. It fits
    // only fields of type ORXNtpTime; the history depth is a plain number, so the depth rows use
    // NONE and show acceptance or refusal only.
    ORXNtpTime PRESParticipant::*check; /* null: nothing stored to check */
    int64_t expected;                   /* its seconds */
};

// A null of the exact type of the check field. The test tells it apart from a real member and
// skips the comparison, so expected is ignored in those rows.
ORXNtpTime PRESParticipant::*const NONE = nullptr;

class ParticipantSecurityPropertyTest : public ParticipantLifecycleTest,
                                        public ::testing::WithParamInterface<SecurityCase> {};

const uint32_t KEY_REVISIONS = PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION;

// Each row sets at most one property and leaves the others at their defaults, so a logged message
// or a stored time can be put down to that property.
TEST_P(ParticipantSecurityPropertyTest, ReadWithDefaultRangeAndMessage)
{
    const SecurityCase &c = GetParam();
    securitysuite::StandIn &suite = suite_; /* outlives the participant */
    const PRESParticipantSecurity block = suite.block(c.attributes);
    participantProperty_.securityPluginsLoaded = 1;
    Properties properties;
    // A null value leaves the property out of the list altogether. That is how the default rows
    // reach the default, which setting an empty string would not do.
    if (c.value != nullptr) properties.set(c.property, c.value);
    PRESParticipant *p = createWith(properties, &block);
    if (!c.created) {
        EXPECT_EQ(p, nullptr);
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        // Creation may fail before or after it is due to give tokens back, so the number is not
        // fixed at two. An odd count would mean that one token was returned without the other.
        EXPECT_TRUE(suite.calls.size() % 2 == 0) << "every failed creation returns both tokens or none";
        return;
    }
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    // A row can succeed and still log. In requestAboveTimeoutIsCut the 90 seconds asked for exceed
    // the authentication timeout, which is at its default of 60, so creation goes on with a
    // warning and stores 60.
    if (c.logged != nullptr) {
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
    }
    if (c.check != nullptr) {
        EXPECT_EQ((p->*c.check).sec, c.expected);
    }
}

const char DELAY[] = "dds.participant.trust_plugins.max_key_redistribution_delay.sec";
const char DEPTH[] = "dds.participant.trust_plugins.key_revision_max_history_depth";
// A second name for the depth with a lower floor: it accepts 2 and refuses 1, while the ordinary
// name refuses 1 through 7.
const char DEPTH_TEST[] = "dds.participant.trust_plugins.key_revision_max_history_depth.test";
const char AUTH[] = "dds.participant.trust_plugins.authentication_timeout.sec";
const char REQUEST[] = "dds.participant.trust_plugins.authentication_request_timeout.sec";
const char REQUEST_DELAY[] = "dds.participant.trust_plugins.authentication_request_delay.sec";
const char NOTICE[] = "dds.participant.trust_plugins.expiration_advance_notice_duration.sec";
const char REMINDER[] = "dds.participant.trust_plugins.expiration_advance_notice_reminder_period.sec";
const char RESEND[] = "dds.participant.trust_plugins.authentication_handshake_resend_period.sec";
const char REMOVED[] = "dds.participant.trust_plugins.max_removed_participants_per_key_revision";
const char STATUS[] = "dds.participant.trust_plugins.certificate_status_advance_update_duration";
const char INFO[] = "dds.participant.discovery_config.disable_participant_security_info_validation";
const char SIGNATURE[] = "dds.participant.discovery_config.disable_signature_validation";
const char STATELESS[] = "dds.participant.discovery_config.use_stateless_participant_discovery_reader";

// Limits are tested on both sides where they are easy to get wrong: 50000 removed participants
// pass and 50001 fail, and a status duration of 20 passes while 19 and 2678401 fail. Zero differs
// from property to property: the resend period accepts it, the reminder period and the
// redistribution delay refuse it, and the history depth takes it only without key revisions.
// Likewise -1 means unlimited for the redistribution delay but is refused for the advance notice.
INSTANTIATE_TEST_SUITE_P(
    Table, ParticipantSecurityPropertyTest,
    ::testing::Values(
        SecurityCase{"infoValidationNotBoolean", INFO, "2", KEY_REVISIONS, false, "does not have a boolean value", NONE,
                     0},
        SecurityCase{"signatureValidationNotBoolean", SIGNATURE, "x", KEY_REVISIONS, false,
                     "does not have a boolean value", NONE, 0},
        SecurityCase{"statelessNotBoolean", STATELESS, "x", KEY_REVISIONS, false, "does not have a boolean value", NONE,
                     0},
        SecurityCase{"delayDefault", DELAY, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::maxKeyRedistributionDelay, 60},
        SecurityCase{"delayUnlimited", DELAY, "-1", KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::maxKeyRedistributionDelay, -1},
        SecurityCase{"delayZero", DELAY, "0", KEY_REVISIONS, false, "Your value is 0 sec", NONE, 0},
        SecurityCase{"delayFraction", DELAY, "1s 5ms", KEY_REVISIONS, false, "a single positive integer", NONE, 0},
        SecurityCase{"delayUnreadable", DELAY, "soon", KEY_REVISIONS, false, "(unlimited) or a positive integer.", NONE,
                     0},
        SecurityCase{"depthDefaultWithRevisions", DEPTH, nullptr, KEY_REVISIONS, true, nullptr, NONE, 0},
        SecurityCase{"depthInForbiddenRange", DEPTH, "3", KEY_REVISIONS, false,
                     "other than 1 through 7. Your value is 3", NONE, 0},
        SecurityCase{"depthUnreadable", DEPTH, "deep", KEY_REVISIONS, false, "other than 1 through 7.", NONE, 0},
        SecurityCase{"depthZeroWithRevisions", DEPTH, "0", KEY_REVISIONS, false, "if and only if key revisions", NONE,
                     0},
        SecurityCase{"depthNonZeroWithoutRevisions", DEPTH, "8", 0, false, "if and only if key revisions", NONE, 0},
        SecurityCase{"depthNegative", DEPTH, "-4", KEY_REVISIONS, false, "less than or equal to 2147483647", NONE, 0},
        SecurityCase{"depthZeroWithoutRevisions", DEPTH, "0", 0, true, nullptr, NONE, 0},
        SecurityCase{"testDepthOne", DEPTH_TEST, "1", KEY_REVISIONS, false, "other than 1. Your value is 1", NONE, 0},
        SecurityCase{"testDepthTwo", DEPTH_TEST, "2", KEY_REVISIONS, true, nullptr, NONE, 0},
        SecurityCase{"authDefault", AUTH, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::authenticationTimeout, 60},
        SecurityCase{"authFraction", AUTH, "1s 1ms", KEY_REVISIONS, false, "It must be a single long long.", NONE, 0},
        SecurityCase{"requestDefault", REQUEST, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::authenticationRequestTimeout, 20},
        SecurityCase{"requestAboveTimeoutIsCut", REQUEST, "90", KEY_REVISIONS, true, "cannot be greater than",
                     &PRESParticipant::authenticationRequestTimeout, 60},
        SecurityCase{"requestDelayDefault", REQUEST_DELAY, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::authenticationRequestDelay, 5},
        SecurityCase{"requestDelayFraction", REQUEST_DELAY, "0s 3ms", KEY_REVISIONS, false, "It must be an long long.",
                     NONE, 0},
        SecurityCase{"noticeDefault", NOTICE, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::expirationAdvanceNotice, 0},
        SecurityCase{"noticeNegative", NOTICE, "-1", KEY_REVISIONS, false, "It must be a non-negative integer.", NONE,
                     0},
        SecurityCase{"reminderDefault", REMINDER, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::expirationAdvanceNoticeReminderPeriod, 1},
        SecurityCase{"reminderZero", REMINDER, "0", KEY_REVISIONS, false, "It must be a positive integer.", NONE, 0},
        SecurityCase{"resendDefault", RESEND, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::authenticationHandshakeResendPeriod, 1},
        SecurityCase{"resendZero", RESEND, "0", KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::authenticationHandshakeResendPeriod, 0},
        SecurityCase{"resendNegative", RESEND, "-2", KEY_REVISIONS, false,
                     "resend_period.sec property. It must be a non-negative", NONE, 0},
        SecurityCase{"removedMaximum", REMOVED, "50000", KEY_REVISIONS, true, nullptr, NONE, 0},
        SecurityCase{"removedTooMany", REMOVED, "50001", KEY_REVISIONS, false, "no greater than 50000.", NONE, 0},
        SecurityCase{"removedNegative", REMOVED, "-1", KEY_REVISIONS, false, "no greater than 50000.", NONE, 0},
        SecurityCase{"statusDefault", STATUS, nullptr, KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::certificateStatusAdvanceUpdate, 60},
        SecurityCase{"statusLowest", STATUS, "20", KEY_REVISIONS, true, nullptr,
                     &PRESParticipant::certificateStatusAdvanceUpdate, 20},
        SecurityCase{"statusTooShort", STATUS, "19", KEY_REVISIONS, false, "(between 20 and 2678400)", NONE, 0},
        SecurityCase{"statusTooLong", STATUS, "2678401", KEY_REVISIONS, false, "(between 20 and 2678400)", NONE, 0}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- Epochs ------------------------------------------------------------------------ */

TEST_F(ParticipantLifecycleTest, QrlNameGivesTheFirstLittleEndianWordOfItsMd5)
{
    /* printf '%s' zeph.qrl/participant-A | md5sum: 746f0cf542000f715072e2a1345cdfeb */
    EXPECT_EQ(PRESParticipant_epochIdOfName("zeph.qrl/participant-A"), 0xF50C6F74u);
    /* The empty name: d41d8cd98f00b204e9800998ecf8427e. */
    EXPECT_EQ(PRESParticipant_epochIdOfName(""), 0xD98C1DD4u);

    // The digest begins with the bytes 74 6f 0c f5; read with the lowest byte first they give
    // 0xF50C6F74. The second half of the test sends the same name through the property list and
    // must arrive at the same id as the direct call.
    Properties properties;
    properties.set("dds.participant.qrl_name", "zeph.qrl/participant-A");
    ASSERT_NE(createWith(properties), nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getEpochId(participant_), 0xF50C6F74u);
    EXPECT_EQ(participant_->signatureStateFile, nullptr);
    EXPECT_NE(participant_->sessionEpoch, 0u) << "derived from the time without a state file";
}

// Needs no fixture, as the function works on its argument alone. Seconds go to the upper 32 bits
// and the fraction to the lower, so {5, 7} gives 0x0000000500000007. Seconds of 0xFFFFFFFE still
// pass through unchanged. At 0xFFFFFFFF the result is held at one below UINT64_MAX, although plain
// packing would give 0xFFFFFFFF00000000. Negative seconds give UINT64_MAX whatever the fraction
// is.
TEST(ParticipantEpochOfTime, SecondsHighFractionLowSaturated)
{
    const struct {
        ORXNtpTime time;
        uint64_t epoch;
    } cases[] = {
        {{5, 7}, 0x0000000500000007ull},
        {{0xFFFFFFFELL, 0xFFFFFFFFu}, 0xFFFFFFFEFFFFFFFFull},
        {{0xFFFFFFFFLL, 0}, 0xFFFFFFFFFFFFFFFEull},
        {{-1, 0}, UINT64_MAX},
        {{-1, 0xFFFFFFFFu}, UINT64_MAX},
    };
    for (const auto &c : cases) EXPECT_EQ(PRESParticipant_epochOfTime(&c.time), c.epoch) << c.time.sec;
}

// Gives each test a private directory and a property list that names a state file in it. SetUp
// doesn't create the file itself: a test first stores a value, leaves the path empty or puts a
// link there, and that choice is what it examines.
class ParticipantStateFileTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        ASSERT_EQ(ORXOsapiFile_createPrivateDirectory(directory_, sizeof(directory_), "zephEpoch"), 1);
        path_ = std::string(directory_) + "/state";
        properties_.set("dds.participant.qrl_name", "zeph.qrl/participant-A");
        properties_.set(PRES_PARTICIPANT_SIGNATURE_STATE_FILE_PROPERTY, path_);
    }

    void TearDown() override
    {
        // The participant goes first, since it may still hold the state file open; the directory
        // with the file in it is removed afterwards.
        ParticipantLifecycleTest::TearDown();
        ORXOsapiFile_removeFileOrDirectory(directory_);
    }

    // Opens the file by its path while the participant may still have it open through its own
    // stream. A new epoch is seen here only once the participant has pushed it out of that
    // stream's buffer. A missing or short file reads as 0, so a comparison with a real epoch fails
    // cleanly.
    uint64_t stored()
    {
        uint64_t value = 0;
        FILE *f = fopen(path_.c_str(), "rb");
        if (f == nullptr) return 0;
        if (fread(&value, 1, sizeof(value), f) != sizeof(value)) value = 0;
        fclose(f);
        return value;
    }

    // Writes the eight bytes in the machine's own order, the form in which stored() reads them
    // back. A failed ASSERT in here leaves only this helper; the calling test runs on, already
    // marked as failed.
    void store(uint64_t value)
    {
        FILE *f = fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(&value, 1, sizeof(value), f), sizeof(value));
        fclose(f);
    }

    char directory_[ORX_OSAPI_FILE_PATH_MAX] = {};
    std::string path_;
    Properties properties_;
};

// The count runs 41 in the file, 42 at the first creation, 43 at the explicit increase and 44 at
// the second creation. The file is compared after each step, because an epoch used but not yet
// written could be handed out again after a restart.
TEST_F(ParticipantStateFileTest, EpochInTheFileGrowsByOnePerCreation)
{
    store(41);
    ASSERT_NE(createWith(properties_), nullptr) << logtest::allLogged();
    EXPECT_EQ(participant_->sessionEpoch, 42u);
    EXPECT_EQ(stored(), 42u);
    EXPECT_EQ(PRESParticipant_increaseSessionEpoch(participant_), 43u);
    EXPECT_EQ(stored(), 43u);
    // Ends the first participant completely, which leaves the file as the only carrier of the 43
    // from which the next creation continues.
    takeDown();
    ASSERT_NE(createWith(properties_), nullptr) << logtest::allLogged();
    EXPECT_EQ(participant_->sessionEpoch, 44u);
    EXPECT_EQ(stored(), 44u);
}

// With no file at the path, creation has to make one, and there is no earlier value to add one to.
TEST_F(ParticipantStateFileTest, NewFileIsOwnerOnlyAndStartsFromTheTime)
{
    ASSERT_NE(createWith(properties_), nullptr) << logtest::allLogged();
    struct stat info;
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // Only the permission bits are compared: the owner may read and write, while group and others
    // get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The upper word holds the seconds, as in the packing of PRESParticipant_epochOfTime. An epoch
    // that merely counted up from zero would leave that word at 0.
    EXPECT_GT(participant_->sessionEpoch >> 32, 0u) << "seconds of the clock in the upper word";
    EXPECT_EQ(stored(), participant_->sessionEpoch);
    // The descriptor must close on exec, or a program started by this process would inherit the
    // open state file.
    const int fd = fileno(participant_->signatureStateFile);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// Whoever can place a link at the configured path must not be able to steer the write to another
// file. Creation has to fail, and the target must keep its content.
TEST_F(ParticipantStateFileTest, SymbolicLinkIsNotFollowed)
{
    const std::string target = std::string(directory_) + "/target";
    {
        FILE *f = fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("keep", f);
        fclose(f);
    }
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_EQ(createWith(properties_), nullptr);
    EXPECT_TRUE(logtest::logged("FAILED TO OPEN FILE")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("!init signature epoch")) << logtest::allLogged();
    FILE *f = fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Zero-filled and longer than the text, so the four bytes read are already terminated for the
    // string comparison. Asking for eight and getting four also shows that nothing was appended.
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, sizeof(text), f), 4u);
    fclose(f);
    EXPECT_STREQ(text, "keep");
}

/* ---- Shutdown --------------------------------------------------------------------- */

int g_unregisterCalls = 0;

// Stands in for the hook that unregisters types. The signature offers no place for a test's own
// data, so the count lives in a global that the test resets first.
int32_t countUnregister(PRESParticipant *, VRAKWorker *)
{
    ++g_unregisterCalls;
    return 1;
}

// A refused shutdown has to be free of side effects: the same participant is refused twice, takes
// another topic in between, and shuts down normally once it is empty.
TEST_F(ParticipantLifecycleTest, ShutdownRefusedForATopicChangesNothing)
{
    g_unregisterCalls = 0;
    // The participant keeps only a pointer to this local, so the test runs shutdown and delete
    // itself and does not leave them to TearDown.
    const PRESParticipantTableHooks hooks = {countUnregister, nullptr, nullptr};
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    participant_->tableHooks = &hooks;
    VRAKWeakReference topic = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(addTopic(&topic, 7));

    int32_t reason = 0;
    // Shutdown is called after the wake-up, so the refusals below are due to the topics and not to
    // a step left out.
    ASSERT_EQ(PRESParticipant_preShutdownWakeup(participant_, &reason, worker_), 1);
    EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("has 1 topics on participant")) << logtest::allLogged();
    EXPECT_EQ(g_unregisterCalls, 0) << "no type is unregistered by a refused shutdown";
    // A null manager here would mean that shutdown had begun to remove tables before it noticed
    // the topic. Three tables are left out of the check because they need not exist with this
    // configuration.
    for (int32_t t = 0; t < PRES_PARTICIPANT_TABLE_COUNT; ++t) {
        const bool optional = t == PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2 ||
                              t == PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY ||
                              t == PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION;
        if (!optional) {
            EXPECT_NE(participant_->tables[t].manager, nullptr) << PRES_PARTICIPANT_TABLE_NAMES[t];
        }
    }
    /* Still usable: a second topic goes in, then both leave. */
    VRAKWeakReference second = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Adding a record proves that the table still works, which a non-null manager alone would not.
    // The next refusal must then count 2.
    ASSERT_TRUE(addTopic(&second, 8));
    EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 0);
    EXPECT_TRUE(logtest::logged("has 2 topics on participant")) << logtest::allLogged();
    ASSERT_TRUE(removeTopic(topic));
    ASSERT_TRUE(removeTopic(second));

    EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 1) << logtest::allLogged();
    // One call over three attempts: the two refused ones stopped before the hook, and the
    // completed one ran it once.
    EXPECT_EQ(g_unregisterCalls, 1);
    cleanup();
    EXPECT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // Keeps TearDown from taking down a participant that is already deleted.
    participant_ = nullptr;
}

/* The typeObject table's records are freed at a database clean-up after the
 * table is removed: deleting the participant before that clean-up must not
 * leave their finalizer a dangling participant (AddressSanitizer sees it),
 * and the TypeObjects and the factory are freed by that clean-up. */
TEST_F(ParticipantLifecycleTest, TypeObjectRecordsFreedAfterDeleteWithoutTheParticipant)
{
    /* Once through first: state made on first use stays. */
    const int threadsAtStart = threadCount();
    // The warm-up round: a first participant is created and removed so that blocks which stay
    // allocated after first use are already in the count taken below.
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    takeDown();
    settle();
    /* The first participant's facade threads free their last blocks as they
     * leave, after the delete returned: count once they are gone. */
    ASSERT_TRUE(pollUntil([&] { return threadCount() <= threadsAtStart; })) << threadCount() << " threads";
    /* On a loaded machine blocks are still given back for a while after the
     * threads left: the count is taken once it has stopped moving. */
    int64_t blocksBefore = ORXOsapiHeap_getOutstandingBlockCount();
    // Counts successive equal readings. Four are needed at 50 ms apart, so the count has to stand
    // still for about 200 ms. With a start of 100 and readings of 98 from then on, the first poll
    // resets the counter to 0, the next four raise it to 4, and blocksBefore ends at 98.
    int unchangedPolls = 0;
    (void)pollUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Read once per poll and used for both the comparison and the new reference, so a block
        // freed in between can't be missed.
        const int64_t now = ORXOsapiHeap_getOutstandingBlockCount();
        unchangedPolls = now == blocksBefore ? unchangedPolls + 1 : 0;
        blocksBefore = now;
        return unchangedPolls >= 4;
    });
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ASSERT_NE(participant_->typeObjectFactory, nullptr);
    ASSERT_TRUE(tableExists(PRES_PARTICIPANT_TABLE_TYPE_OBJECT));
    // Three records with distinct keys. Only the third passes a true last argument to the factory,
    // so buffers made either way have to be freed by the clean-up.
    for (uint8_t seed = 1; seed <= 3; ++seed) {
        ORXCdrTypeObject *typeObject =
            ORXCdrTypeObjectFactory_createTypeObjectBuffer(participant_->typeObjectFactory, 64, seed == 3);
        ASSERT_NE(typeObject, nullptr);
        uint8_t key[16] = {seed};
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->typeObjectCursor, &cursor, nullptr, worker_));
        // The record is given the pointer, not the contents of the TypeObject. The buffer
        // therefore has to live as long as the record and is left to the record's finalizer;
        // freeing it here would pull it away from under the table.
        EXPECT_EQ(VRAKCursor_assertRecord(cursor, nullptr, nullptr, nullptr, key, &typeObject), 1);
        VRAKCursor_finish(cursor);
    }
    int32_t reason = 0;
    ASSERT_EQ(PRESParticipant_preShutdownWakeup(participant_, &reason, worker_), 1);
    ASSERT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 1) << logtest::allLogged();
    /* No clean-up between shutdown and delete. */
    ASSERT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
    // From here on the participant is gone, and settle() runs the database clean-ups that finalize
    // the three records. A finalizer that still reached for the participant would touch freed
    // memory at that point.
    participant_ = nullptr;
    settle();
    /* Its facade threads free their last blocks after the delete returned
     * (late on a slow build). Blocks of the first participant still given
     * back after the count above may leave it lower, never higher. */
    EXPECT_TRUE(pollUntil([&] { return ORXOsapiHeap_getOutstandingBlockCount() <= blocksBefore; }))
        << ORXOsapiHeap_getOutstandingBlockCount() << " blocks, " << blocksBefore << " before";
}

// Calls PRESParticipant_new directly, because create() passes the fixture's intact database.
// participant_ stays null, so TearDown skips the take-down.
TEST_F(ParticipantLifecycleTest, MissingDatabaseFailsCreationThroughTheTakeDownPath)
{
    static const MIGRtpsGuid guid = {0x01C5AA01u, 2, 3, 0x000001C1u};
    // A copy with only the database pointer cleared. The real active database must stay usable,
    // since the fixture still needs it to clean up.
    ORXEventActiveDatabase noDatabase = *activeDatabase_;
    noDatabase.database = nullptr;
    EXPECT_EQ(PRESParticipant_new(&guid, configurator_, factory_, &noDatabase, clock_, clock_, participantEa_, topicEa_,
                                  remoteRecordEa_, nullptr, nullptr, &participantProperty_, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, worker_),
              nullptr);
    EXPECT_TRUE(logtest::logged("!create db")) << logtest::allLogged();
    // The half-built participant goes through the take-down as well. That path has to cope with
    // parts that were not created yet, without logging a second failure on top of the real one.
    EXPECT_FALSE(logtest::logged("!shut down participant core")) << logtest::allLogged();
}

/* A configuration listener that records its calls: "before" / "after"
 * with the GUID's last word. */
struct RecordingConfigListener {
    PRESLocalParticipantConfigListener head;
    std::vector<std::string> calls;
    std::vector<uint32_t> entityIds;
};

// Finds the recorder through the parameter field and not by casting the listener, so a test has to
// set head.parameter before it registers the listener.
RecordingConfigListener *recorderOf(const PRESLocalParticipantConfigListener *listener)
{
    return static_cast<RecordingConfigListener *>(listener->parameter);
}

// Returning 1 reports success to the participant. The GUID's last word is kept so that a test can
// check whose shutdown was announced.
int32_t recordBeforeShutdown(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid, VRAKWorker *)
{
    recorderOf(listener)->calls.push_back("before");
    recorderOf(listener)->entityIds.push_back(guid->objectId);
    return 1;
}

int32_t recordAfterShutdown(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid, VRAKWorker *)
{
    recorderOf(listener)->calls.push_back("after");
    recorderOf(listener)->entityIds.push_back(guid->objectId);
    return 1;
}

// The second call has to succeed without telling the listener again, since the fixture's take-down
// calls preShutdown once more on a participant that has already been through it.
TEST_F(ParticipantLifecycleTest, PreShutdownIsDoneOnce)
{
    // Value-initialized, so the callbacks that are not set here stay null. Only the call before
    // the shutdown is of interest in this test.
    RecordingConfigListener recorder{};
    recorder.head.onBeforeLocalParticipantShutdown = recordBeforeShutdown;
    recorder.head.parameter = &recorder;
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, &recorder.head, worker_), 1);
    EXPECT_EQ(participant_->preShutdownDone, 0);
    EXPECT_EQ(PRESParticipant_preShutdown(participant_, worker_), 1);
    EXPECT_EQ(participant_->preShutdownDone, 1);
    EXPECT_EQ(PRESParticipant_preShutdown(participant_, worker_), 1);
    EXPECT_EQ(participant_->preShutdownDone, 1);
    // A single entry after two calls: preShutdownDone suppressed the second notice. The recorded
    // id is the last word of the fixture's participantGuid_.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"before"});
    EXPECT_EQ(recorder.entityIds, std::vector<uint32_t>{0x000001C1u});
    /* The recorder goes before the fixture's take-down. */
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, nullptr, worker_), 1);
}

// The two callbacks count differently. "before" belongs to preShutdown and comes once; "after"
// belongs to PRESParticipant_shutdown and comes for each of the two attempts, first the refused
// one and then the completed one.
TEST_F(ParticipantLifecycleTest, ConfigListenerIsToldOfEveryShutdownAttempt)
{
    RecordingConfigListener recorder{};
    recorder.head.onBeforeLocalParticipantShutdown = recordBeforeShutdown;
    recorder.head.onAfterLocalParticipantShutdown = recordAfterShutdown;
    recorder.head.parameter = &recorder;
    ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, &recorder.head, worker_), 1);
    VRAKWeakReference topic = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(addTopic(&topic, 9));
    int32_t reason = 0;
    ASSERT_EQ(PRESParticipant_preShutdown(participant_, worker_), 1);
    ASSERT_EQ(PRESParticipant_preShutdownWakeup(participant_, &reason, worker_), 1);
    EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "after"})) << "a refused shutdown tells it too";
    ASSERT_TRUE(removeTopic(topic));
    EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "after", "after"}));
    /* Removed again: the last take-down is not reported. */
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, nullptr, worker_), 1);
    EXPECT_EQ(participant_->localParticipantConfigListener, nullptr);
    cleanup();
    EXPECT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
    participant_ = nullptr;
}

/* ---- Trusted state and the serialized announcement -------------------------------- */

/* A forwarder that serializes a fixed text per byte order, records its
 * calls and can misbehave on demand. */
struct RecordingForwarder {
    // Carries the address of the recorder in its parameter, set by the constructor. A copied or
    // moved RecordingForwarder would still point at the old object, so it is used in place as a
    // member of the fixture.
    PRESParticipantBuiltinTopicDataForwarder head;
    std::vector<std::string> typeNames;
    std::vector<int32_t> optimizations;
    int calls = 0;
    bool refuse = false;
    uint32_t announcedExtra = 0; /* announced beyond what is written */
    std::string littleEndianText = "LE-announcement";
    std::string bigEndianText = "BE-announcement";

    RecordingForwarder() : head{serialize, this} {}

    // Follows a protocol of two calls. With a null buffer it only announces the size; with a
    // buffer, length carries the room available on entry and the bytes written on return. One
    // successful serialization therefore adds two entries to typeNames and optimizations. With
    // announcedExtra at 3 and the text "abc" it announces 6 bytes and then writes 3.
    static int32_t serialize(const PRESParticipantBuiltinTopicDataForwarder *forwarder, const char *typeName, int32_t,
                             const MIGRtpsGuid *, uint32_t *length, void *buffer, const PRESParticipantProperty *,
                             int32_t littleEndian, const PRESParticipantSerializeContext *context)
    {
        auto *self = static_cast<RecordingForwarder *>(forwarder->parameter);
        ++self->calls;
        self->typeNames.push_back(typeName);
        self->optimizations.push_back(context->discoveryOptimization);
        // Comes after the recording, so that a refused call still shows up in the counts.
        if (self->refuse) return 0;
        const std::string &text = littleEndian ? self->littleEndianText : self->bigEndianText;
        if (buffer == nullptr) {
            *length = (uint32_t)text.size() + self->announcedExtra;
            return 1;
        }
        if (*length < text.size()) return 0;
        memcpy(buffer, text.data(), text.size());
        *length = (uint32_t)text.size();
        return 1;
    }
};

std::string hex(const uint8_t *bytes, size_t n)
{
    std::string out;
    // Two digits and the terminating zero that snprintf adds.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Adds a participant with the plug-ins on whose announcement comes from a forwarder with known
// texts, so that digests worked out beforehand can be compared.
class ParticipantTrustedStateTest : public ParticipantLifecycleTest {
protected:
    PRESParticipant *createSecure(Properties &properties)
    {
        participantProperty_.securityPluginsLoaded = 1;
        block_ = suite_.block();
        if (createWith(properties, &block_) == nullptr) return nullptr;
        // Installed only after creation has succeeded, so the forwarder records nothing that
        // happens during creation itself.
        participant_->builtinTopicDataSerializer = &forwarder_.head;
        return participant_;
    }

    // A member and not a local of createSecure(), so the block whose address goes into the
    // creation remains valid for the rest of the test.
    PRESParticipantSecurity block_;
    RecordingForwarder forwarder_;
};

/* The digests were computed with md5sum over the forwarder's texts. */
TEST_F(ParticipantTrustedStateTest, CarriesTheMd5OfTheChosenAnnouncement)
{
    struct Case {
        const char *endianness;
        const char *digest;
        bool littleEndianSerialized;
    };
    // Leaving the property out has to give the same digest as "1", which makes little-endian the
    // default. "0" must switch to the digest of the other text.
    const Case cases[] = {{nullptr, "ca19083a1b02c69f4e2eb6fc259ed575", true},
                          {"1", "ca19083a1b02c69f4e2eb6fc259ed575", true},
                          {"0", "cf0bf2ec4874012f83d4450338cdbbac", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endianness != nullptr ? c.endianness : "default");
        Properties properties;
        if (c.endianness != nullptr) properties.set("dds.participant.endianness", c.endianness);
        ASSERT_NE(createSecure(properties), nullptr) << logtest::allLogged();
        // Drops what the previous round recorded, such as its setTrustedState, which would
        // otherwise raise the count below to 2.
        suite_.calls.clear();
        ASSERT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1) << logtest::allLogged();
        ASSERT_EQ(suite_.count("setTrustedState"), 1u);
        EXPECT_EQ(suite_.calls.back().handle, &suite_.identityHandle);
        const PRESParticipantTrustedState &state = suite_.trustedState;
        EXPECT_EQ(hex(state.digest, 16), c.digest);
        // An MD5 digest fills 16 bytes; the 16 after it have to be zero so that no stale bytes
        // travel with the state.
        EXPECT_TRUE(ORXOsapiMemory_isZero(state.digest + 16, 16));
        EXPECT_EQ(state.digestLength, 16);
        EXPECT_EQ(state.flags, 1);
        EXPECT_EQ(state.epochId, participant_->epochId);
        EXPECT_EQ(state.sessionEpoch, participant_->sessionEpoch);
        // "BE-announcement" has 15 characters. The big-endian form is produced in all three rows,
        // while the little-endian buffer appears only when that order is the chosen one.
        EXPECT_EQ(participant_->serializedBigEndian.length, 15);
        EXPECT_EQ(participant_->serializedLittleEndian.buffer != nullptr, c.littleEndianSerialized);
        EXPECT_EQ(forwarder_.typeNames.front(), "DISCParticipant");
        takeDown();
        // front() is checked at the start of the list, so the names of this round must not be left
        // for the next.
        forwarder_.typeNames.clear();
    }
}

// Two reasons to do nothing, and they stop at different points. Without plug-ins nothing is even
// serialized; with signature validation off the announcement is still serialized, but the suite
// isn't given a state. In both cases the call reports success.
TEST_F(ParticipantTrustedStateTest, NothingToDoWithoutPluginsOrWithSignaturesOff)
{
    ASSERT_NE(create(&participantProperty_), nullptr);
    participant_->builtinTopicDataSerializer = &forwarder_.head;
    EXPECT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1);
    EXPECT_EQ(forwarder_.calls, 0) << "no announcement serialized without security plug-ins";
    // createSecure() stores its result in the same participant_, so the first participant has to
    // be gone before it is called.
    takeDown();

    Properties off;
    off.set("dds.participant.discovery_config.disable_signature_validation", "true");
    ASSERT_NE(createSecure(off), nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1);
    EXPECT_GT(forwarder_.calls, 0);
    EXPECT_EQ(suite_.count("setTrustedState"), 0u);
}

// Follows a single buffer through growth, reuse and four kinds of failure. A failed update must
// neither release nor replace it, and the suite must not be given a state when serialization
// failed.
TEST_F(ParticipantTrustedStateTest, FailuresAreReportedAndKeepTheBuffer)
{
    Properties properties;
    ASSERT_NE(createSecure(properties), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1);
    void *const buffer = participant_->serializedBigEndian.buffer;
    ASSERT_NE(buffer, nullptr);

    /* A longer announcement gets a larger buffer; a shorter one reuses it. */
    forwarder_.bigEndianText = std::string(100, 'b');
    // A reference into the participant, so the checks further down see what each later update
    // leaves there.
    PRESParticipantSerializedData &be = participant_->serializedBigEndian;
    ASSERT_EQ(PRESParticipant_serializeParticipantBuiltinTopicData(participant_, &be, &participant_->serializedCapacity,
                                                                   &participant_->guid, &participant_->property, 0,
                                                                   worker_),
              1);
    EXPECT_EQ(be.length, 100);
    EXPECT_EQ(participant_->serializedCapacity, 100);
    EXPECT_EQ(memcmp(be.buffer, forwarder_.bigEndianText.data(), 100), 0);
    // The buffer after growing from 15 to 100 bytes. The 5 bytes of "short" fit into it, so the
    // address must not change here or in the failing rows.
    void *const grown = be.buffer;
    forwarder_.bigEndianText = "short";
    ASSERT_EQ(PRESParticipant_serializeParticipantBuiltinTopicData(participant_, &be, &participant_->serializedCapacity,
                                                                   &participant_->guid, &participant_->property, 0,
                                                                   worker_),
              1);
    EXPECT_EQ(be.buffer, grown);
    EXPECT_EQ(be.length, 5);

    struct Case {
        const char *name;
        bool refuse;
        uint32_t extra;
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"refused", true, 0, "x", "Sample to Common Data Representation (CDR)."},
        {"empty", false, 0, "", "Invalid size of \"ParticipantBuiltinTopicData\" (0 bytes)."},
        {"shortWrite", false, 3, "abc", "unexpected length: 3 bytes instead of expected 6 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are emptied for each row; otherwise a message from the row before could
        // satisfy the checks of this one.
        logtest::clearCaptured();
        suite_.calls.clear();
        forwarder_.refuse = c.refuse;
        forwarder_.announcedExtra = c.extra;
        forwarder_.bigEndianText = c.text;
        EXPECT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 0);
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
        EXPECT_TRUE(logtest::logged("ParticipantBuiltinTopicData (BE).")) << logtest::allLogged();
        EXPECT_EQ(suite_.count("setTrustedState"), 0u);
        EXPECT_EQ(be.buffer, grown) << "the buffer is kept";
    }
    // The forwarder behaves again from here on, so that the last failure can come only from the
    // suite refusing the state.
    forwarder_.refuse = false;
    forwarder_.announcedExtra = 0;
    forwarder_.bigEndianText = "BE-announcement";
    suite_.failSetTrustedState = true;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 0);
    EXPECT_TRUE(logtest::logged("Local DP trusted state.")) << logtest::allLogged();
}

/* A property change of an enabled participant updates the trusted state;
 * when that fails the change is reported as an error (the new property
 * stays stored), never as success. The state word stands in for enable,
 * which would start the credential threads this test does not need. */
TEST_F(ParticipantTrustedStateTest, SetPropertyReportsAFailedTrustedStateUpdateAsAnError)
{
    Properties properties;
    ASSERT_NE(createSecure(properties), nullptr) << logtest::allLogged();
    // Set by hand because the update is tied to an enabled participant. It is put back at the end
    // so that the take-down meets the state which creation left.
    participant_->state = PRES_PARTICIPANT_STATE_ENABLED;
    // Starts from the stored property, so the changes below are the only differences that
    // setProperty finds.
    PRESParticipantProperty changed = participant_->property;
    changed.partition = {0, 0, nullptr};
    changed.autoenableCreatedEntities = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(suite_.count("setTrustedState"), 1u);

    suite_.failSetTrustedState = true;
    // Differs from the 0 stored by the first change. The final check on autoenableCreatedEntities
    // can therefore tell that the second change was stored although the call failed.
    changed.autoenableCreatedEntities = 1;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("update trusted state")) << logtest::allLogged();
    EXPECT_EQ(participant_->property.autoenableCreatedEntities, 1) << "the new property stays stored";
    participant_->state = PRES_PARTICIPANT_STATE_CREATED;
}

// The property and the mask act independently: the property sets the optimization flag in the
// serialize context, and the mask bits choose the type name. The flag has to stay 1 when the name
// changes.
TEST_F(ParticipantTrustedStateTest, BootstrapMaskAndOptimizationPropertyChooseTheType)
{
    Properties properties;
    properties.set("dds.participant.discovery_config.enable_rtps_discovery_optimization", "yes");
    ASSERT_NE(createSecure(properties), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1);
    EXPECT_EQ(forwarder_.typeNames.front(), "DISCParticipant");
    EXPECT_EQ(forwarder_.optimizations.front(), 1);
    forwarder_.typeNames.clear();
    forwarder_.optimizations.clear();
    // Changed directly in the stored property, so the next update has to read the mask afresh and
    // can't rely on a choice made at creation.
    participant_->property.vendorBuiltinEndpointMask |= 0x60000u;
    ASSERT_EQ(PRESParticipant_updateTrustedState(participant_, worker_), 1);
    EXPECT_EQ(forwarder_.typeNames.front(), "DISCParticipantBootstrap");
    EXPECT_EQ(forwarder_.optimizations.front(), 1);
}

TEST_F(ParticipantLifecycleTest, FullSecurityAndIdentityStatusValidationQuestions)
{
    ASSERT_NE(create(&participantProperty_), nullptr);
    struct ClassCase {
        const char *classId;
        int32_t full;
    };
    // unused
    const ClassCase classes[] = {
        {nullptr, 0}, {"", 0}, {"DDS:Auth:PSK:1.0", 0}, {"DDS:Auth:PSK:", 0}, {"DDS:Auth:PKI-DH:1.0", 1}};
    for (const ClassCase &c : classes) {
        // The field takes a non-const pointer, and here it points at string literals. It is set to
        // null after the loop, so that the take-down doesn't meet one of them.
        participant_->property.identityToken.classId = const_cast<char *>(c.classId);
        EXPECT_EQ(PRESParticipant_isFullSecurityEnabled(participant_), c.full) << (c.classId ? c.classId : "null");
    }
    participant_->property.identityToken.classId = nullptr;

    EXPECT_EQ(PRESParticipant_isIdentityStatusValidationSupported(participant_, worker_), 0) << "no suite";
    // Put in by hand on a participant created without the plug-ins, and removed at the end: with a
    // suite in place, deletion would return tokens that this participant never received.
    participant_->security.pluginSuite = &suite_.suite;
    suite_.identityStatusAnswer = PRES_SECURITY_VALIDATION_NOT_SUPPORTED;
    EXPECT_EQ(PRESParticipant_isIdentityStatusValidationSupported(participant_, worker_), 0);
    EXPECT_EQ(suite_.lastValidationKind, 3);
    // This participant has no identity of its own, so the question reaches the suite with a null
    // handle. It is about what the suite supports, not about a particular identity.
    EXPECT_EQ(suite_.calls.back().handle, nullptr);
    suite_.identityStatusAnswer = 0;
    EXPECT_EQ(PRESParticipant_isIdentityStatusValidationSupported(participant_, worker_), 1);
    participant_->security.pluginSuite = nullptr;
}

} // namespace

namespace {

/* The configuration listener as post-enable reaches it. */
struct EnabledListener {
    // Filled by position: the callback for enabling comes first and the parameter fifth, so a
    // change in the order of the struct's fields has to be followed here. As the parameter is this
    // object's own address, it must not be copied while registered.
    PRESLocalParticipantConfigListener head = {onEnabled, nullptr, nullptr, nullptr, this,
                                               nullptr,   nullptr, nullptr, nullptr};
    int calls = 0;
    MIGRtpsGuid guid = {};
    // The same text stands for "not called yet" and for "called without a partition". Only
    // together with the call count does the check on it say that the property carried none.
    std::string partition = "<none>";
    bool areaHeld = false;
    VRAKWorker *worker = nullptr;
    static int32_t onEnabled(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                             const PRESParticipantProperty *property, VRAKWorker *worker)
    {
        auto *self = static_cast<EnabledListener *>(listener->parameter);
        ++self->calls;
        self->guid = *guid;
        self->partition = property->partition.buffer != nullptr ? property->partition.buffer : "<none>";
        // Asked inside the callback, the one moment at which it can be seen whether post-enable
        // holds the participant's area while it tells the listener.
        self->areaHeld = VRAKWorker_isInExclusiveArea(worker, "participant") != 0;
        return 1;
    }
};

// Calls post-enable directly on a created participant. The listener has to hear of it first, and
// the trusted state is handed to the suite afterwards.
TEST_F(ParticipantTrustedStateTest, PostEnableTellsTheConfigListenerAndSetsTheTrustedState)
{
    Properties properties;
    ASSERT_NE(createSecure(properties), nullptr) << logtest::allLogged();
    EnabledListener listener;
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, &listener.head, worker_), 1);
    suite_.calls.clear();
    ASSERT_EQ(PRESParticipant_postEnable(participant_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(participant_->postEnabled, 1);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(memcmp(&listener.guid, &participant_->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(listener.partition, "<none>") << "no partition entry, no partition";
    EXPECT_TRUE(listener.areaHeld);
    ASSERT_EQ(suite_.count("setTrustedState"), 1u);
    /* md5sum of the little-endian text the forwarder writes. */
    EXPECT_EQ(hex(suite_.trustedState.digest, 16), "ca19083a1b02c69f4e2eb6fc259ed575");

    /* A refused trusted state fails post-enable after the listener was told. */
    suite_.failSetTrustedState = true;
    EXPECT_EQ(PRESParticipant_postEnable(participant_, worker_), 0);
    // The second call reached the listener before it failed, so an earlier successful post-enable
    // doesn't suppress the notice.
    EXPECT_EQ(listener.calls, 2);
    EXPECT_TRUE(logtest::logged("Local DP trusted state.")) << logtest::allLogged();
    // The listener is a local of this test, while the participant lives on until TearDown; it has
    // to be unregistered before it goes out of scope.
    ASSERT_EQ(PRESParticipant_setLocalParticipantConfigListener(participant_, nullptr, worker_), 1);
}

} // namespace

namespace {

/* A table that cannot be removed (its reference made stale) fails shutdown
 * with the line of that table, after the tables before it in the removal
 * order went; shutdown called again once the table can be removed
 * completes. */
TEST_F(ParticipantLifecycleTest, ATableThatCannotBeRemovedFailsShutdownWithItsOwnLine)
{
    const struct {
        PRESParticipantTable table;
        const char *line;
    } cases[] = {
        {PRES_PARTICIPANT_TABLE_TOPIC_TYPE, "!remove table topicType"},
        {PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2, "FAILED TO REMOVE | \"typeObjectV2\" table"},
    };
    // A copy, so create() doesn't refresh the GUID prefix in it. The prefix that SetUp wrote is
    // copied along and still matches, as this test leaves participantGuid_ alone.
    PRESParticipantProperty property = participantProperty_;
    // With this mask and the serialized length below, the typeObjectV2 table, which other
    // participants may lack, has to exist. The ASSERT on its manager in the loop stops the test if
    // it doesn't.
    property.builtinEndpointsToAdd |= 0x3000u;
    property.typeObjectMaxSerializedLength = 4096;
    for (const auto &c : cases) {
        SCOPED_TRACE(PRES_PARTICIPANT_TABLE_NAMES[c.table]);
        ASSERT_NE(create(&property), nullptr) << logtest::allLogged();
        ASSERT_NE(participant_->tables[c.table].manager, nullptr);
        const VRAKWeakReference kept = participant_->tables[c.table];
        // The reference keeps its manager but no longer matches the table's generation, so the
        // table looks present and yet its removal fails.
        participant_->tables[c.table].generation += 1;
        // Done apart from takeDown() so that the test can make the failing shutdown call itself.
        // It sets woken_, so the later takeDown() goes straight to shutdown.
        wakeForShutdown();
        logtest::clearCaptured();
        int32_t reason = 0;
        EXPECT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 0);
        EXPECT_TRUE(logtest::logged(c.line)) << logtest::allLogged();
        EXPECT_EQ(participant_->tables[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT].manager, nullptr)
            << "the tables before it went";
        EXPECT_NE(participant_->state, PRES_PARTICIPANT_STATE_SHUT_DOWN);
        // With the valid reference back, takeDown() calls shutdown again. It has to pass over the
        // tables already removed, remove the rest and leave no manager behind, which takeDown()
        // checks for each table.
        participant_->tables[c.table] = kept;
        takeDown();
    }
}

} // namespace
