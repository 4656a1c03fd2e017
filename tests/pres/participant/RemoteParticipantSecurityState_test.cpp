// The first security state of a remote participant with the security
// plug-in stand-in: the table of states by announced token, security info
// match and identity validation result, with and without unauthenticated
// participants allowed; the authentication time-out and the handshake
// resend events it posts; authorization and its refusals; the subject-name
// whitelist read into a buffer of the name's size; the remote compatibility
// version; and a participant without plug-ins.
#include "pres/participant/RemoteParticipantInitialSecurityState.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "support/LogFixture.h"

namespace {

using securitystatetest::RecordedPost;
using securitystatetest::SecurityFixture;
namespace L = securitystatetest;

using securitystatetest::REMOTE;
const int NOT_CALLED = -1;
const int TOKEN = 1;

class InitialSecurityStateTest : public SecurityFixture {
protected:
    PRESRemoteParticipantSecurityView view_{};
    VRAKWeakReference remote_{};

    void SetUp() override
    {
        SecurityFixture::SetUp();
        if (HasFatalFailure()) return;
        PRESParticipantLocalSecurityInfo local = {};
        local.securityEnabled = 1;
        local.protectionInfo.bitmask = 0x80000001u;
        PRESParticipant_setLocalSecurityInfo(participant, &local);
        view_.protectionInfo.bitmask = 0x80000001u;
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        VRAKInlineList_init(&rw.sampleHashList);
        remote_ = addRecord(participant->remoteParticipantCursor, &REMOTE, nullptr, &rw, sizeof(rw));
    }

    PRESRemoteParticipantSecurityStateRequest request(bool token, bool reauthentication = false)
    {
        PRESRemoteParticipantSecurityStateRequest r = {};
        r.prefix = &REMOTE;
        r.reauthentication = reauthentication ? 1 : 0;
        r.remoteParticipant = remote_;
        r.identityToken = token ? &TOKEN : nullptr;
        r.securityView = &view_;
        r.productInfo.vendorId = 0x0101;
        return r;
    }

    int32_t run(const PRESRemoteParticipantSecurityStateRequest &r, VRAKWeakReference *record = nullptr)
    {
        VRAKWeakReference reference = {};
        int32_t existed = -1;
        const int32_t state =
            PRESParticipant_getRemoteParticipantInitialSecurityState(participant, &reference, &existed, &r, worker_);
        EXPECT_EQ(existed, 0);
        if (record != nullptr) *record = reference;
        return state;
    }
};


struct StateCase {
    const char *name;
    bool allowed;
    bool token;
    bool matching;
    int validation; /* scripted result, NOT_CALLED when it must not be called */
    bool reauthentication;
    int32_t state;
    bool timeout;       /* the time-out event posted */
    bool removal;       /* the participant's removal posted */
    int handshakes;     /* handshake writes scheduled */
    const char *logged; /* a security log line that must be there, or "" */
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

const StateCase STATE_CASES[] = {
    {"no token, allowed", true, false, true, NOT_CALLED, false, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED,
     false, false, 0, "allowing unauthenticated participant 1111.2222.3333"},
    {"no token, refused", false, false, true, NOT_CALLED, false,
     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED, true, false, 0,
     "unauthenticated remote participant 1111.2222.3333 denied"},
    {"info mismatch, allowed", true, true, false, NOT_CALLED, false,
     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, false, false, 0, "allowing unauthenticated"},
    {"info mismatch, refused", false, true, false, NOT_CALLED, false,
     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED, true, false, 0,
     "security info for authenticated remote participant 1111.2222.3333  does not match"},
    {"validation 0", false, true, true, 0, false, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, true, false, 0, ""},
    {"validation 1, allowed", true, true, true, 1, false, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, true,
     false, 0, "allowing unauthenticated"},
    {"validation 1, refused", false, true, true, 1, false, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED,
     true, false, 0, ""},
    {"validation 4", false, true, true, 4, false, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, true, false, 1,
     ""},
    {"validation 5 without handshake", false, true, true, 5, false, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED,
     true, false, 0, ""},
    {"unexpected validation result", false, true, true, 7, false,
     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED, true, false, 0, ""},
    {"re-authentication never falls back", true, false, true, NOT_CALLED, true,
     PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED, true, false, 0, "denied"},
    {"re-authentication, validation 4", true, true, true, 4, true, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS,
     true, false, 1, ""},
};

class StateTableTest : public InitialSecurityStateTest, public ::testing::WithParamInterface<StateCase> {
protected:
    void SetUp() override
    {
        allowUnauthenticated = GetParam().allowed;
        InitialSecurityStateTest::SetUp();
    }

    bool securityLogged(const char *text) const
    {
        for (const securityplugin::Call &call : standIn.copyCalls()) {
            if (call.slot == "log" && call.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_P(StateTableTest, EachAnnouncementAndValidationResultGivesItsFirstState)
{
    const StateCase &c = GetParam();
    if (c.validation != NOT_CALLED) standIn.results["validateRemoteIdentity"] = c.validation;
    if (!c.matching) view_.protectionInfo.bitmask = 0x80000002u;
    VRAKWeakReference record = {};
    EXPECT_EQ(run(request(c.token, c.reauthentication), &record), c.state);
    ASSERT_NE(record.manager, nullptr) << "a record is made";
    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(record, &rw));
    EXPECT_EQ(rw.state, c.state);
    EXPECT_TRUE(rw.credentialEventReference.manager == record.manager &&
                rw.credentialEventReference.slot == record.slot)
        << "the credential events name the record itself";
    EXPECT_EQ(standIn.count("validateRemoteIdentity"), c.validation == NOT_CALLED ? 0 : 1);
    EXPECT_EQ(generator_.count(L::CHECK_AUTHENTICATION), c.timeout ? 1 : 0);
    EXPECT_EQ(generator_.count(L::REMOVE_REMOTE), c.removal ? 1 : 0);
    EXPECT_EQ(generator_.count(L::WRITE), c.handshakes);
    for (const RecordedPost &p : generator_.posts) {
        if (p.listener != L::CHECK_AUTHENTICATION) continue;
        const auto cookie = p.as<PRESParticipantCheckAuthenticationCookie>();
        EXPECT_EQ(p.time.sec, c.reauthentication ? 1020 : 1010);
        EXPECT_EQ(cookie.remoteParticipant.slot, remote_.slot);
        EXPECT_EQ(cookie.securitySlot, c.reauthentication ? (uint32_t)PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION
                                                          : (uint32_t)PRES_PARTICIPANT_SECURITY_SLOT_MAIN);
        EXPECT_EQ(cookie.allowUnauthenticated, c.allowed && !c.reauthentication ? 1u : 0u);
        EXPECT_EQ(p.identityLength, PRES_PARTICIPANT_CHECK_AUTHENTICATION_IDENTITY_LENGTH);
    }
    if (c.logged[0] != '\0') {
        EXPECT_TRUE(securityLogged(c.logged)) << c.logged;
    }
    const bool authorized = c.state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    EXPECT_EQ(standIn.count("validateRemotePermissions"), authorized ? 1 : 0);
    EXPECT_EQ(standIn.count("validateTrustedState"), authorized ? 1 : 0);
    if (!c.token || !c.matching) {
        EXPECT_EQ(standIn.count("validateRemotePermissions") + standIn.count("validateRemoteIdentity"), 0)
            << "only the security log is written";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StateTableTest, ::testing::ValuesIn(STATE_CASES),
                         [](const ::testing::TestParamInfo<StateCase> &caseInfo) {
                             std::string name = caseInfo.param.name;
                             for (char &ch : name) {
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             }
                             return name;
                         });

TEST_F(InitialSecurityStateTest, APendingHandshakeSchedulesItsMessageForResending)
{
    standIn.results["validateRemoteIdentity"] = PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE;
    VRAKWeakReference record = {};
    ASSERT_EQ(run(request(true), &record), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(record, &rw));
    EXPECT_NE(rw.handshakeHandle, nullptr);
    EXPECT_NE(rw.remoteIdentityHandle, nullptr);
    EXPECT_EQ(rw.handshakeResendEnabled, 1u);
    EXPECT_EQ(rw.lastHandshakeResult, 4u);
    ASSERT_EQ(generator_.count(L::WRITE), 1);
    for (const RecordedPost &p : generator_.posts) {
        if (p.listener != L::WRITE) continue;
        const auto c = p.as<PRESParticipantSecurityChannelWriteCookie>();
        EXPECT_EQ(c.serviceId, (uint32_t)PRES_SECURITY_SERVICE_AUTH);
        EXPECT_EQ(c.resendPeriodSec, 3);
        EXPECT_EQ(c.cancelled, 0u);
        EXPECT_EQ(c.remoteParticipant.slot, remote_.slot);
        EXPECT_EQ(p.time.sec, 0) << "as soon as possible";
        EXPECT_EQ(p.identityLength, PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH);
    }
}

TEST_F(InitialSecurityStateTest, AuthenticationsLongerThanTheThresholdAreLogged)
{
    const MIGRtpsGuidPrefix prefix = {0x4444, 0x5555, 0x6666};
    const char *const line = "seconds to authenticate remote DP (GUID: 0x00004444,0x00005555,0x00006666)";
    /* Not timed: no start stamp, no line. */
    participant->authenticationLoggingThreshold = ORX_NTP_TIME_INFINITE_INITIALIZER;
    standIn.results["validateRemoteIdentity"] = PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE;
    VRAKWeakReference record = {};
    ASSERT_EQ(run(request(true), &record), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(record, &rw));
    EXPECT_EQ(rw.authenticationStartTime.sec, 0);
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(participant, &clock.now, &prefix, worker_);
    EXPECT_FALSE(logtest::logged(line));

    /* Timed: the start is stamped, and only an authentication longer than
     * the threshold is logged. */
    participant->authenticationLoggingThreshold = ORXNtpTime{5, 0};
    const MIGRtpsGuidPrefix other = {0x7777, 1, 1};
    auto r = request(true);
    r.prefix = &other;
    ASSERT_EQ(run(r, &record), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    ASSERT_TRUE(readSecurity(record, &rw));
    EXPECT_EQ(rw.authenticationStartTime.sec, 1000);
    clock.now = ORXNtpTime{1005, 0};
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(participant, &rw.authenticationStartTime, &prefix,
                                                              worker_);
    EXPECT_FALSE(logtest::logged(line)) << "exactly the threshold";
    clock.now = ORXNtpTime{1006, 0};
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(participant, &rw.authenticationStartTime, &prefix,
                                                              worker_);
    EXPECT_TRUE(logtest::logged(line)) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("It took '6.000000' seconds")) << logtest::allLogged();
}

TEST_F(InitialSecurityStateTest, AnExistingRecordIsLeftAsItIs)
{
    ASSERT_EQ(run(request(true)), PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    const size_t calls = standIn.copyCalls().size();
    VRAKWeakReference reference = {};
    int32_t existed = 0;
    const auto r = request(true);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantInitialSecurityState(participant, &reference, &existed, &r, worker_),
              PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(reference.manager, nullptr);
    EXPECT_EQ(standIn.copyCalls().size(), calls) << "no plug-in call";
}

TEST_F(InitialSecurityStateTest, WithoutTimeoutEventTheRefusedParticipantIsRemovedAtOnce)
{
    /* Only the removal can be posted. */
    generator_.answer = 0;
    EXPECT_EQ(run(request(false)), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED);
    EXPECT_TRUE(logtest::logged("\"CheckAuthenticationInProgress\" event.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("\"RemoveRemoteParticipant\" event.")) << "the removal is tried as well";
}


TEST_F(InitialSecurityStateTest, ARefusedTrustedStateRemovesTheNewParticipant)
{
    standIn.results["validateTrustedState"] = 0;
    EXPECT_EQ(run(request(true)), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED);
    EXPECT_EQ(standIn.count("validateRemotePermissions"), 0);
    ASSERT_EQ(generator_.count(L::REMOVE_REMOTE), 1);
    const auto cookie = generator_.posts.back().as<PRESParticipantRemoveRemoteCookie>();
    EXPECT_EQ(cookie.byGuidPrefix, 1u);
    EXPECT_EQ(cookie.remote.guidPrefix.instanceId, REMOTE.instanceId);
}

TEST_F(InitialSecurityStateTest, RefusedPermissionsRemoveTheNewParticipant)
{
    standIn.results["validateRemotePermissions"] = 0;
    EXPECT_EQ(run(request(true)), PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED);
    EXPECT_EQ(generator_.count(L::REMOVE_REMOTE), 1);
    bool found = false;
    for (const securityplugin::Call &call : standIn.copyCalls()) {
        found = found || (call.slot == "log" && call.value == PRES_SECURITY_LOG_LEVEL_ERROR &&
                          call.text == "ORX:Auth unauthorized remote participant 1111.2222.3333 denied by local "
                                       "participant a.b.c");
    }
    EXPECT_TRUE(found);
}

TEST_F(InitialSecurityStateTest, ARefusedReauthenticationLosesOnlyItsSecurityRecord)
{
    standIn.results["validateRemotePermissions"] = 0;
    VRAKWeakReference record = {};
    EXPECT_EQ(run(request(true, true), &record), PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED);
    EXPECT_EQ(generator_.count(L::REMOVE_REMOTE), 0);
    ASSERT_EQ(generator_.count(L::REMOVE_SECURITY), 1);
    EXPECT_EQ(generator_.posts.back().as<VRAKWeakReference>().slot, record.slot);
}

TEST_F(InitialSecurityStateTest, TheAccessReCheckRefusalFailsTheAuthorization)
{
    PRESRemoteParticipantSecurityRW rw = {};
    rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    rw.remotePermissionsHandle = handle(77);
    EXPECT_EQ(PRESParticipant_checkUpdatedRemoteParticipantAccess(participant, &rw, nullptr, &REMOTE, worker_), 1);
    EXPECT_EQ(rw.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    standIn.results["checkRemoteParticipant"] = 0;
    EXPECT_EQ(PRESParticipant_checkUpdatedRemoteParticipantAccess(participant, &rw, nullptr, &REMOTE, worker_), 1);
    EXPECT_EQ(rw.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED);
    EXPECT_EQ(standIn.copyCalls().front().handle, 77u) << "the record's permissions handle";
}

/* A subject name longer than 256 characters, with or without its
 * terminator counted in the length the plug-in gives. */
std::string g_longName;
bool g_countTerminator = true;
bool g_dropTerminator = false;
PRESReturnCode_t longSubjectName(PRESParticipant *, char *buffer, uint32_t *length, void *, VRAKWorker *) noexcept
{
    const uint32_t needed = (uint32_t)g_longName.size() + (g_countTerminator ? 1u : 0u);
    if (buffer == nullptr) {
        *length = needed;
        return PRES_RETURN_OK;
    }
    if (*length < needed) return PRES_RETURN_BAD_PARAMETER;
    memcpy(buffer, g_longName.data(), g_longName.size());
    if (!g_dropTerminator) {
        buffer[g_longName.size()] = '\0';
    } else {
        memset(buffer + g_longName.size(), 'x', *length - g_longName.size());
    }
    return PRES_RETURN_OK;
}

TEST_F(InitialSecurityStateTest, TheWhitelistReadsLongSubjectNamesWhole)
{
    g_longName = "CN=" + std::string(300, 'n');
    const std::string whitelist = g_longName + ";CN=other";
    PRESParticipantProperty property = participant->property;
    char name[] = PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY;
    std::string value = whitelist;
    PRESProperty item = {};
    item.name = name;
    item.value = value.data();
    property.propertyList.maximum = 1;
    property.propertyList.length = 1;
    property.propertyList.items = &item;
    ASSERT_EQ(PRES_RETURN_OK, PRESParticipant_storeMutableProperty(participant, nullptr, &property, worker_))
        << logtest::allLogged();
    struct Release {
        PRESParticipant *participant;
        ~Release() { PRESParticipant_finalizeMutableProperty(participant); }
    } release{participant};
    standIn.operations.getRemoteSubjectName = longSubjectName;
    for (const bool counted : {true, false}) {
        g_countTerminator = counted;
        g_dropTerminator = false;
        EXPECT_EQ(PRESParticipant_isRemoteSubjectNameWhitelisted(participant, handle(5), worker_), 1) << counted;
    }
    g_longName.back() = 'm';
    EXPECT_EQ(PRESParticipant_isRemoteSubjectNameWhitelisted(participant, handle(5), worker_), 0) << "another name";
    g_longName.back() = 'n';
    g_dropTerminator = true;
    EXPECT_EQ(PRESParticipant_isRemoteSubjectNameWhitelisted(participant, handle(5), worker_), 0)
        << "a name without terminator is refused";
    EXPECT_TRUE(logtest::logged("Subject name.")) << logtest::allLogged();

    /* Authorization refuses a name that is not listed. */
    g_dropTerminator = false;
    g_longName = "CN=stranger";
    PRESRemoteParticipantSecurityRW rw = {};
    rw.remoteIdentityHandle = handle(5);
    EXPECT_EQ(PRESParticipant_authorizeRemoteParticipant(participant, &rw, nullptr, nullptr, &REMOTE, worker_), 1);
    EXPECT_EQ(rw.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST);
    EXPECT_EQ(standIn.count("validateRemotePermissions"), 0);
}

struct VersionCase {
    const char *value;
    bool allowedLocally;
    uint8_t expected[3];
    const char *logged;
};

TEST_F(InitialSecurityStateTest, TheRemoteCompatibilityVersionCountsOnlyWhenAllowedLocally)
{
    const VersionCase cases[] = {
        {"7.3.0", true, {7, 3, 0}, ""},
        {"7.3.0", false, {1, 2, 3}, ""},
        {"7.3", true, {1, 2, 3}, ""},
        {"7x3x0", true, {7, 3, 0}, "Unexpected format for Trust Plugins compatibility_mode version"},
        {"7.3.99999", true, {7, 3, 3}, "Release version while authenticating remote"},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.value);
        logtest::clearCaptured();
        char localName[] = PRES_PARTICIPANT_ACCEPT_REMOTE_COMPATIBILITY_VERSION_PROPERTY;
        char localValue[] = "true";
        PRESProperty localItem = {};
        localItem.name = localName;
        localItem.value = localValue;
        const PRESSequenceProperty saved = participant->property.propertyList;
        participant->property.propertyList = PRESSequenceProperty{};
        participant->property.propertyList.maximum = 1;
        participant->property.propertyList.length = c.allowedLocally ? 1u : 0u;
        participant->property.propertyList.items = &localItem;
        char remoteName[] = PRES_PARTICIPANT_REMOTE_COMPATIBILITY_VERSION_PROPERTY;
        std::string remoteValue = c.value;
        PRESProperty remoteItem = {};
        remoteItem.name = remoteName;
        remoteItem.value = remoteValue.data();
        PRESSequenceProperty remote = {};
        remote.maximum = 1;
        remote.length = 1;
        remote.items = &remoteItem;
        uint8_t version[4] = {1, 2, 3, 4};
        PRESParticipant_applyRemoteCompatibilityVersion(participant, version, &remote, &REMOTE);
        participant->property.propertyList = saved;
        EXPECT_EQ(version[0], c.expected[0]);
        EXPECT_EQ(version[1], c.expected[1]);
        EXPECT_EQ(version[2], c.expected[2]);
        EXPECT_EQ(version[3], 4);
        if (c.logged[0] != '\0') {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
}

/* Creation stores the local settings: security enabled, and the QRL name
 * of the participant's own property, which lets differing authentication
 * algorithms through. */
TEST_F(InitialSecurityStateTest, TheQrlNamePropertySkipsTheAuthenticationAlgorithmCheck)
{
    view_.algorithmInfo.value[1] = 0x2u; /* the remote requires a trust chain the local side lacks */
    EXPECT_EQ(run(request(true)), PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED);

    char name[] = PRES_PARTICIPANT_QRL_NAME_PROPERTY;
    char value[] = "participant-a";
    PRESProperty item = {};
    item.name = name;
    item.value = value;
    const PRESSequenceProperty saved = participant->property.propertyList;
    participant->property.propertyList = PRESSequenceProperty{};
    participant->property.propertyList.maximum = 1;
    participant->property.propertyList.length = 1;
    participant->property.propertyList.items = &item;
    PRESParticipant_initializeLocalSecurityInfo(participant);
    EXPECT_EQ(participant->localSecurityInfo.securityEnabled, 1);
    EXPECT_EQ(participant->localSecurityInfo.hasQrlName, 1);
    PRESParticipantLocalSecurityInfo local = {};
    local.protectionInfo.bitmask = 0x80000001u;
    PRESParticipant_setLocalSecurityInfo(participant, &local);
    EXPECT_EQ(participant->localSecurityInfo.hasQrlName, 1) << "the property decides";
    const MIGRtpsGuidPrefix other = {0x4444, 0x5555, 0x6666};
    auto r = request(true);
    r.prefix = &other;
    EXPECT_EQ(run(r), PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    participant->property.propertyList = saved;
}

class NoPluginsSecurityStateTest : public InitialSecurityStateTest {
protected:
    void SetUp() override
    {
        withPlugins = false;
        InitialSecurityStateTest::SetUp();
    }
};

TEST_F(NoPluginsSecurityStateTest, EveryRemoteParticipantIsUnauthenticatedAndNoPluginIsCalled)
{
    for (const bool token : {false, true}) {
        VRAKWeakReference reference = {};
        int32_t existed = -1;
        const auto r = request(token);
        EXPECT_EQ(
            PRESParticipant_getRemoteParticipantInitialSecurityState(participant, &reference, &existed, &r, worker_),
            PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
        EXPECT_EQ(reference.manager, nullptr) << "no record";
    }
    EXPECT_TRUE(standIn.copyCalls().empty());
    EXPECT_TRUE(generator_.posts.empty());
}

} // namespace
