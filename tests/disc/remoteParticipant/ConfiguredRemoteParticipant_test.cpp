/* The configured assertion of a remote participant on a real participant
 * and service: a record the bootstrap step made, first, repeated and
 * changed configurations, the ignore lists (with the least-recently-seen
 * move), the partition re-check and the removal it posts, which the
 * facade's event thread carries out. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include "RemoteParticipantFixture.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteEndpointPermissions.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantInitialSecurityState.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/Poll.h"
#include "support/SecurityPluginStandIn.h"
#include "vrak/inlineList/InlineList.h"

namespace {

// Raised by the removal handler, which the event thread calls, and read by the test thread while
// it polls; hence atomic. Tests compare exact values, so a second unexpected removal would show as
// well.
std::atomic<int> g_crpRemoved{0};
std::atomic<uint32_t> g_crpRemovedInstance{0};

// Takes the place of the real removal operation: it only notes whose removal was asked for and
// reports success. The participant's record is not touched, so the same prefix can be posted for
// removal again later in a test.
int32_t crpTestRemove(PRESParticipant *, const MIGRtpsGuidPrefix *prefix, VRAKWorker *)
{
    // The instance is stored before the count goes up. A test that has seen the new count can then
    // read the instance without getting the value of an earlier removal.
    g_crpRemovedInstance = prefix->instanceId;
    ++g_crpRemoved;
    return (int32_t)PRES_RETURN_OK;
}

// The announced data lives in data_, which a test edits between calls to configure() to play a
// changed announcement. Results are then read back through record(), known() and writerKnown(), so
// a test sees both what the call answered and what was really stored.
class ConfiguredRemoteParticipantTest : public RemoteBuiltinEndpointsTest {
protected:
    void SetUp() override
    {
        RemoteBuiltinEndpointsTest::SetUp();
        // With these two bits announced, the tests expect exactly the builtin endpoints 0x00020082
        // and 0x00020087 to be known after a successful configuration. Changing the mask means
        // changing those expected sets too.
        data_.vendorBuiltinEndpointMask = 0x1u | 0x2u;
        strcpy(name_, "remote");
        // data_ holds only a pointer to the buffer, so writing to name_ later changes the
        // announced name without touching data_ again. The immutability check relies on this.
        data_.entityName.name = name_;
        // The counters are globals and outlive a test, so they are reset for each one; otherwise a
        // removal counted earlier would satisfy a later poll.
        g_crpRemoved = 0;
        g_crpRemovedInstance = 0;
    }

    /* The record the bootstrap step leaves: its announced group from the
     * data. */
    bool bootstrap(const MIGRtpsGuidPrefix &prefix) { return rbeBootstrapRecord(participant_, prefix, data_, worker_); }

    /* Reads the record's RW into out (a shallow copy). */
    bool record(const MIGRtpsGuidPrefix &prefix, PRESRemoteParticipantRW *out)
    {
        // Pointers inside the copy still refer to what the record refers to, so use them only
        // while the record stands unchanged. A missing record gives false and leaves out
        // unwritten.
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        bool ok = false;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)) {
            // Reading goes through the modify call as well, so the area has to be finished before
            // the cursor is. If it was not obtained, there is nothing to finish and the result
            // stays false.
            auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                *out = *rw;
                VRAKCursor_finishReadWriteArea(cursor);
                ok = true;
            }
        }
        VRAKCursor_finish(cursor);
        return ok;
    }

    // Runs the assertion on the current data_ and returns its answer, 1 for success and 0 for
    // refusal, with the reason kept in lastReason_. The reason starts as OK, so check the return
    // value along with it. Tests that need the locator-changed flag call the assertion directly,
    // as this helper passes null for it.
    int32_t configure(const MIGRtpsGuidPrefix &prefix, PRESParticipantParameter *previous = nullptr)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok = PRESParticipant_assertConfiguredRemoteParticipant(
            participant_, &reason, previous, nullptr, &data_, nullptr, nullptr, &prefix, 0, worker_);
        lastReason_ = reason;
        return ok;
    }

    /* Links the ignored entry of prefix into the participant's list, as
     * the ignoring of a participant does. */
    bool ignoreLinked(const MIGRtpsGuidPrefix &prefix)
    {
        // 0x000001C1 is the RTPS entity id of a participant itself, so the entry names the whole
        // participant and not one of its endpoints.
        const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
        // Makes the table entry; whether it is linked into the list is looked at separately below,
        // since the least-recently-seen order is kept by the list and not by the table.
        if (!PRESParticipant_assertEntityToIgnoreTable(participant_, &guid, worker_)) return false;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->ignoredEntityCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        const PRESIgnoredEntityKey key = {0, guid};
        bool ok = false;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            auto *rw = static_cast<PRESIgnoredEntityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                // A node can sit in a list only once. An entry that already belongs to a list
                // keeps its place; adding it again would break the links.
                if (VRAKInlineListNode_getList(&rw->node) == nullptr) {
                    // The back is the most recently seen end. Ignoring instance 1 and then
                    // instance 2 therefore gives the order 1, 2, with 2 last.
                    VRAKInlineList_addNodeToBackEA(&participant_->ignoredEntityList, &rw->node);
                }
                // Remembered by instance so that tests can compare list positions: instance 1 goes
                // to slot 1, instance 2 to slot 2. Instance 5 would share slot 1, so prefixes used
                // together need instances that differ modulo 4.
                nodes_[prefix.instanceId % 4] = &rw->node;
                VRAKCursor_finishReadWriteArea(cursor);
                ok = true;
            }
        }
        VRAKCursor_finish(cursor);
        return ok;
    }

    char name_[32];
    // Borrowed addresses of nodes inside the table's records, kept after the cursor is finished.
    // The tests use them only for comparison with the ends of the list.
    VRAKInlineListNode *nodes_[4] = {nullptr, nullptr, nullptr, nullptr};
};

// A configuration updates a record but does not make one. Without the bootstrap step it is refused
// with NOT_FOUND, and neither a participant record nor a builtin endpoint may be left behind.
TEST_F(ConfiguredRemoteParticipantTest, WithoutARecordNothingIsStored)
{
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 1u, 1u};
    EXPECT_EQ(configure(prefix), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_NOT_FOUND);
    PRESRemoteParticipantRW rw;
    EXPECT_FALSE(record(prefix, &rw));
    EXPECT_TRUE(known(prefix).empty());
}

TEST_F(ConfiguredRemoteParticipantTest, FirstRepeatedAndChangedConfigurations)
{
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 2u, 1u};
    ASSERT_TRUE(bootstrap(prefix)) << logtest::allLogged();
    // The first configuration after bootstrap does four visible things: it marks the configuration
    // as received, stamps the lease, stores the locators and asserts the builtin endpoints. The
    // checks below take them in turn.
    ASSERT_EQ(configure(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK);
    PRESRemoteParticipantRW rw;
    ASSERT_TRUE(record(prefix, &rw));
    EXPECT_EQ(rw.config.configReceived, 1);
    EXPECT_EQ(rw.unregistered, 0);
    EXPECT_NE(rw.autoLivelinessTs.sec, 0) << "the lease is refreshed";
    EXPECT_EQ(rw.metatrafficUnicastLocators.count, 1);
    EXPECT_EQ(known(prefix), (std::set<uint32_t>{0x00020082u, 0x00020087u})) << "builtin endpoints asserted";

    /* The same again: success, the previous data handed back, and no
     * builtin endpoint asserted again (the locators did not change). */
    const MIGRtpsGuid srWriter = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00020082u};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Removing the writer by hand makes a repeated assertion visible. If the unchanged
    // configuration asserted the builtin endpoints again, the writer would be back and the
    // writerKnown() check below would fail.
    ASSERT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &reason, &srWriter, worker_), 1);
    PRESParticipantParameter previous;
    // Cleared first, so that the mask and the name checked afterwards can only have come from the
    // call.
    memset(&previous, 0, sizeof(previous));
    ASSERT_EQ(configure(prefix, &previous), 1) << logtest::allLogged();
    EXPECT_EQ(previous.vendorBuiltinEndpointMask, 0x1u | 0x2u);
    ASSERT_NE(previous.entityName.name, nullptr);
    EXPECT_STREQ(previous.entityName.name, "remote");
    EXPECT_FALSE(writerKnown(srWriter));

    /* A new metatraffic locator: reported, and the builtin endpoints are
     * asserted again with it. Without authentication the tokens are
     * emptied in the data. */
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    data_.securityTokens.identityToken.classId = classId;
    // Only the last address byte matters to the checks: the announced locator moves to one ending
    // in 5. No heard source has been noted for this prefix, so the new address is taken at once.
    data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(5, 7410);
    int32_t changed = 0;
    ASSERT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, &changed, &data_,
                                                                nullptr, nullptr, &prefix, 0, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(data_.securityTokens.identityToken.classId, nullptr);
    PRESPsRemoteWriterParameter w;
    // The writer removed earlier is known again, which shows that the locator change caused a new
    // assertion, and its address byte 15 shows that the new locator was used for it.
    ASSERT_TRUE(writerKnown(srWriter, &w));
    EXPECT_EQ(w.endpoint.unicastLocator.locators[0].address[15], 5);

    /* A changed name: the configuration is immutable. */
    strcpy(name_, "renamed");
    // The buffer is renamed in place, so the announced name now differs from the stored one. The
    // log is emptied so that the message looked for can only come from the next call.
    logtest::clearCaptured();
    EXPECT_EQ(configure(prefix), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("compare immutable remote participant")) << logtest::allLogged();
}

/* Anyone who knows a participant's prefix can announce other locators for
 * it: once the participant has been heard, a locator on an address nothing
 * of it came from is held back (the old ones stay, one log line says so)
 * until its traffic arrives from there, and is then taken. */
TEST_F(ConfiguredRemoteParticipantTest, ANewLocatorIsTakenOnlyOnceTrafficFromItsAddressIsHeard)
{
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 7u, 1u};
    MIGInterpreter *interpreter = participant_->facade->interpreter;
    ASSERT_NE(interpreter, nullptr);
    ASSERT_TRUE(bootstrap(prefix)) << logtest::allLogged();
    ASSERT_EQ(configure(prefix), 1) << logtest::allLogged();
    /* Heard from another host only (192.0.2.1, noted, no traffic): its
     * loopback locators name this host, not it. */
    const uint8_t elsewhere[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1};
    // From here on the participant counts as heard, and from this address only. Without this note
    // the new locators would be accepted straight away, as they are for a participant never heard
    // from.
    MIGInterpreter_noteHeardSource(interpreter, &prefix, elsewhere);

    const MIGRtpsGuid srWriter = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00020082u};
    // Both unicast groups move to the unheard address, so the hold-back is tested on the
    // metatraffic and the default locators in one announcement.
    data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(5, 7410);
    data_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(5, 7411);
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t changed = 0;
    ASSERT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, &changed, &data_,
                                                                nullptr, nullptr, &prefix, 0, worker_),
              1)
        << logtest::allLogged();
    // Holding a locator back is not a failure: the call still returns 1, but reports no change
    // because the effective locators are the same as before.
    EXPECT_EQ(changed, 0);
    PRESRemoteParticipantRW rw;
    ASSERT_TRUE(record(prefix, &rw));
    ASSERT_EQ(rw.metatrafficUnicastLocators.count, 1);
    EXPECT_EQ(rw.metatrafficUnicastLocators.locators[0].address[15], 1) << "the old locator stays";
    ASSERT_EQ(rw.defaultUnicastLocators.count, 1);
    EXPECT_EQ(rw.defaultUnicastLocators.locators[0].address[15], 1);
    PRESPsRemoteWriterParameter w;
    ASSERT_TRUE(writerKnown(srWriter, &w));
    EXPECT_EQ(w.endpoint.unicastLocator.locators[0].address[15], 1) << "the builtin endpoints keep it too";
    // Two locators were held back by this one announcement, yet a single line is expected, so the
    // message is per announcement and not per locator.
    EXPECT_EQ(logtest::countLogged("held back until its traffic arrives"), 1) << logtest::allLogged();

    /* Traffic from the new address: the same announcement is taken (the
     * metatraffic locator alone moves here, as the builtin endpoints
     * follow it in this fixture). */
    MIGInterpreter_noteHeardSource(interpreter, &prefix, testsupport::loopbackUdpv4Locator(5, 0).address);
    data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(5, 7410);
    data_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, &changed, &data_,
                                                                nullptr, nullptr, &prefix, 0, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(record(prefix, &rw));
    EXPECT_EQ(rw.metatrafficUnicastLocators.locators[0].address[15], 5);
    ASSERT_TRUE(writerKnown(srWriter, &w));
    EXPECT_EQ(w.endpoint.unicastLocator.locators[0].address[15], 5);
    EXPECT_EQ(logtest::countLogged("held back until its traffic arrives"), 0) << logtest::allLogged();
}

TEST_F(ConfiguredRemoteParticipantTest, IgnoredParticipantsAndLocatorsAreRefusedBeforeTheLookUp)
{
    // Same host and application, different instances: the two entries are distinct, and their
    // instances 1 and 2 select separate slots in nodes_.
    const MIGRtpsGuidPrefix first = {0x0B0B0C0Du, 3u, 1u};
    const MIGRtpsGuidPrefix second = {0x0B0B0C0Du, 3u, 2u};
    ASSERT_TRUE(ignoreLinked(first)) << logtest::allLogged();
    ASSERT_TRUE(ignoreLinked(second)) << logtest::allLogged();
    ASSERT_EQ(VRAKInlineList_getLast(&participant_->ignoredEntityList), nodes_[2]);

    /* No record needed: the ignore check comes first. */
    participant_->property.ignoredEntityReplacementPolicy = 0;
    EXPECT_EQ(configure(first), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_IGNORED);
    EXPECT_EQ(VRAKInlineList_getLast(&participant_->ignoredEntityList), nodes_[2]) << "order kept";
    // With policy 1 the same refusal also moves the entry to the back, so the order 1, 2 becomes
    // 2, 1. Both ends are checked, to show that the entry moved and the other one stayed linked.
    participant_->property.ignoredEntityReplacementPolicy = 1;
    EXPECT_EQ(configure(first), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_IGNORED);
    EXPECT_EQ(VRAKInlineList_getLast(&participant_->ignoredEntityList), nodes_[1]) << "most recently seen last";
    EXPECT_EQ(VRAKInlineList_getFirst(&participant_->ignoredEntityList), nodes_[2]);

    /* An ignored metatraffic multicast locator. */
    const MIGRtpsGuidPrefix third = {0x0B0B0C0Du, 3u, 3u};
    // This participant does get a record, so that the test can look into it afterwards and see
    // that the refusal came before anything was stored.
    ASSERT_TRUE(bootstrap(third));
    data_.metatrafficMulticastLocators.count = 1;
    data_.metatrafficMulticastLocators.locators[0] = testsupport::loopbackUdpv4Locator(9, 7400);
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->ignoredLocatorCursor, &cursor, nullptr, worker_));
    int32_t exists = 0;
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The record is keyed by the very locator that data_ announces, so the look-up during the
    // configuration must match it. Insertion needs the table lock, and its result is asserted only
    // after the cursor has been finished, so that a failure does not leave the cursor open.
    const bool added = VRAKCursor_lockTable(cursor, nullptr) &&
                       VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference,
                                               &data_.metatrafficMulticastLocators.locators[0], nullptr);
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    ASSERT_TRUE(added);
    EXPECT_EQ(configure(third), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_REMOVED_LOCATOR);
    PRESRemoteParticipantRW rw;
    ASSERT_TRUE(record(third, &rw));
    // The record exists from bootstrap but still says that no configuration was received.
    EXPECT_EQ(rw.config.configReceived, 0) << "nothing stored";
}

TEST_F(ConfiguredRemoteParticipantTest, ARepeatedConfigurationOutsideThePartitionRemovesTheParticipantOnTheEventThread)
{
    PRESParticipantRemoteOperations operations;
    // Clears the other operations; the removal handler is the only one this test provides.
    memset(&operations, 0, sizeof(operations));
    operations.removeRemoteParticipant = crpTestRemove;
    const PRESParticipantRemoteOperations *saved = participant_->remoteOperations;
    participant_->remoteOperations = &operations;

    /* Partitions are kept in the participant's partition table. */
    participant_->property.maxPartitionCumulativeCharacters = 256;
    ASSERT_EQ(PRESQosTable_createPartitionTableAndCursors(participant_, database_, participantEa_, worker_), 1)
        << logtest::allLogged();
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 4u, 7u};
    ASSERT_TRUE(bootstrap(prefix));
    /* A partition with a control character: printed escaped. */
    char partition[] = "A\nforged";
    data_.partition.buffer = partition;
    // The length counts the terminating null: eight characters and the null give 9.
    data_.partition.length = (uint32_t)sizeof(partition);
    data_.partition.maximum = (uint32_t)sizeof(partition);
    ASSERT_EQ(configure(prefix), 1) << "a first configuration does not re-check the partition" << logtest::allLogged();
    // A negative check on another thread needs some waiting: for 50 ms no removal may arrive,
    // which shows that the first configuration posted none. It also makes sure that the count of 1
    // seen later belongs to the repeated configuration.
    EXPECT_FALSE(testsupport::pollUntil([] { return g_crpRemoved.load() > 0; }, std::chrono::milliseconds(50)));
    logtest::clearCaptured();
    ASSERT_EQ(configure(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK) << "the mismatch changes neither result nor reason";
    // The newline is expected as the four characters \x0A, so a remote participant's partition
    // name cannot start a new line in the log.
    EXPECT_TRUE(logtest::logged("with partitions (\"A\\x0Aforged\") does not match")) << logtest::allLogged();
    // The assertion only posts the removal, and the event thread runs the handler later, so the
    // count is polled and not read directly after the call.
    EXPECT_TRUE(testsupport::pollUntil([] { return g_crpRemoved.load() == 1; }));
    EXPECT_EQ(g_crpRemovedInstance.load(), 7u);

    /* Posting by prefix reaches the same handler. */
    ASSERT_EQ(PRESParticipant_postRemoveRemoteParticipantEvent(participant_, nullptr, &prefix, worker_), 1);
    EXPECT_TRUE(testsupport::pollUntil([] { return g_crpRemoved.load() == 2; }));
    // With neither way of naming the participant given, the post is refused and no removal can
    // follow.
    EXPECT_EQ(PRESParticipant_postRemoveRemoteParticipantEvent(participant_, nullptr, nullptr, worker_), 0);
    // The operations are a local of this test, so the participant gets its own pointer back before
    // they go out of scope.
    participant_->remoteOperations = saved;
}

TEST_F(ConfiguredRemoteParticipantTest, SecurityRecordQuestionWithoutAuthentication)
{
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 5u, 1u};
    // No record was ever made for this prefix, and the question is still answered with 1, meaning
    // empty, not with an error.
    EXPECT_EQ(PRESParticipant_isRemoteParticipantSecurityEmpty(participant_, &prefix, 1u, worker_), 1);
}

TEST_F(ConfiguredRemoteParticipantTest, WithoutSecurityPluginsEveryParticipantIsUnauthenticatedAndAllowed)
{
    /* The stand-in is active but installed nowhere: any call that reached
     * a security operation would be recorded. */
    securityplugin::StandIn standIn;
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 22u, 1u};
    ASSERT_TRUE(bootstrap(prefix));
    VRAKWeakReference security = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t existed = -1;
    PRESRemoteParticipantSecurityStateRequest request;
    memset(&request, 0, sizeof(request));
    request.prefix = &prefix;
    request.participantData = &data_;
    // The remote side does announce an identity token. The state must still come out as
    // unauthenticated, since the answer depends on whether security plug-ins are installed here
    // and not on the token alone.
    request.identityToken = classId;
    EXPECT_EQ(
        PRESParticipant_getRemoteParticipantInitialSecurityState(participant_, &security, &existed, &request, worker_),
        PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
    EXPECT_EQ(security.manager, nullptr) << "no security record";
    // The two rounds cover the first and the repeated configuration. The token is set again in
    // each because the call empties it in data_; without that, the second round would pass without
    // testing anything.
    for (int round = 0; round < 2; ++round) {
        data_.securityTokens.identityToken.classId = classId;
        ASSERT_EQ(configure(prefix), 1) << logtest::allLogged();
        EXPECT_EQ(lastReason_, PRES_RETURN_OK);
        EXPECT_EQ(data_.securityTokens.identityToken.classId, nullptr) << "unauthenticated: no token carried on";
    }
    EXPECT_EQ(PRESParticipant_isRemoteParticipantSecurityEmpty(participant_, &prefix,
                                                               PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, worker_),
              1);
    int32_t flags = 0;
    const MIGRtpsGuid writer = {prefix.hostId, prefix.appId, prefix.instanceId, 0x102u};
    // The endpoint check takes a writer of this participant with no further data and allows it, as
    // there is no plug-in to ask.
    EXPECT_EQ(PRESParticipant_checkRemoteEndpoint(participant_, &flags, &writer, nullptr, worker_), 1);
    EXPECT_EQ(known(prefix), (std::set<uint32_t>{0x00020082u, 0x00020087u})) << "builtin endpoints asserted";
    EXPECT_TRUE(standIn.copyCalls().empty());
}

/* A participant whose security plug-ins are the stand-in: the remote
 * participant's security record, which the bootstrap step makes, is
 * written by the test with the state it needs. */
class SecuredConfigurationTest : public WithSecurityStandIn<ConfiguredRemoteParticipantTest> {
protected:
    /* The bootstrap record of prefix with a MAIN security record in state. */
    bool bootstrapWithSecurity(const MIGRtpsGuidPrefix &prefix, int32_t state)
    {
        // Links the two records both ways: the security record gets a weak reference to the
        // participant, and the participant's mainSecurity gets the one to the security record. The
        // participant record therefore has to exist first. Any step that fails gives false, with
        // the cursor finished once it has been started.
        if (!bootstrap(prefix)) return false;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        bool ok = false;
        VRAKWeakReference record = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The weak reference is taken under the table lock, and the lock is released before the
        // read-write area is opened.
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) && VRAKCursor_lockTable(cursor, nullptr)) {
            ok = VRAKCursor_getWeakReference(cursor, nullptr, &record) != 0;
            VRAKCursor_unlockTable(cursor);
        }
        auto *rw =
            ok ? static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr)) : nullptr;
        if (rw != nullptr) {
            const PRESRemoteParticipantSecurityKey key = {prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
            PRESRemoteParticipantSecurityRO readOnly = {};
            readOnly.remoteParticipant = record;
            PRESRemoteParticipantSecurityRW security;
            // Zeroed as a whole before the two needed fields are set, so the bytes copied into the
            // table by size are all defined.
            memset(&security, 0, sizeof(security));
            security.state = state;
            security.remotePermissionsHandle = reinterpret_cast<void *>(0x77);
            rw->mainSecurity = participanttest::addTableRecord(participant_->remoteParticipantSecurityCursor, &key,
                                                               &readOnly, &security, sizeof(security), worker_);
            // A reference without a manager points to no record, so this is how a failed insertion
            // shows.
            ok = rw->mainSecurity.manager != nullptr;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return ok;
    }

    // Goes from the participant's record through mainSecurity to the security record. The answer
    // is -1 when either is missing, so a lost record fails the comparison with the expected state.
    int32_t securityState(const MIGRtpsGuidPrefix &prefix)
    {
        PRESRemoteParticipantRW rw;
        PRESRemoteParticipantSecurityRW security;
        if (!record(prefix, &rw) ||
            !participanttest::readTableRecord(participant_->remoteParticipantSecurityCursor, rw.mainSecurity, &security,
                                              sizeof(security), worker_)) {
            return -1;
        }
        return security.state;
    }
};

// Each case starts from a fresh participant in a given security state and sends one configuration.
// Only an authorized participant has its access checked again; one in progress is put off, and an
// unauthenticated one is accepted without its token.
TEST_F(SecuredConfigurationTest, TheSecurityStateDecidesWhatAConfigurationDoes)
{
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    struct Case {
        const char *name;
        int32_t state;
        int64_t accessAnswer; /* of the access re-check */
        int32_t result;
        PRESReturnCode_t reason;
        int32_t stateAfter;
        bool stamped;      /* the lease refreshed */
        bool tokenEmptied; /* unauthenticated participants carry no token on */
        int accessChecks;
    };
    // The second case traced: the state is authorized, the re-check is asked once and answers 0,
    // so the configuration returns 0 with IGNORED, the state becomes AUTHORIZATION_FAILED, and
    // neither the lease nor the token is touched.
    const Case cases[] = {
        {"authorized, access still allowed", PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, 1, 1, PRES_RETURN_OK,
         PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, true, false, 1},
        {"authorized, access now refused", PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, 0, 0, PRES_RETURN_IGNORED,
         PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED, false, false, 1},
        {"authentication in progress", PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, 1, 0,
         PRES_RETURN_PENDING_AUTHORIZATION, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, false, false, 0},
        {"unauthenticated", PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, 1, 1, PRES_RETURN_OK,
         PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, true, true, 0},
    };
    uint32_t instance = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The instances 1 to 4 give each case its own participant, so no state or lease stamp
        // carries over from the case before.
        const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 20u, instance++};
        ASSERT_TRUE(bootstrapWithSecurity(prefix, c.state)) << logtest::allLogged();
        standIn_.results["checkRemoteParticipant"] = c.accessAnswer;
        const int checksBefore = standIn_.count("checkRemoteParticipant");
        // Set anew for each case, since a configuration may empty it; a null found afterwards is
        // then the work of this call.
        data_.securityTokens.identityToken.classId = classId;
        logtest::clearCaptured();
        EXPECT_EQ(configure(prefix), c.result) << logtest::allLogged();
        EXPECT_EQ(lastReason_, c.reason);
        EXPECT_EQ(standIn_.count("checkRemoteParticipant") - checksBefore, c.accessChecks);
        EXPECT_EQ(securityState(prefix), c.stateAfter);
        PRESRemoteParticipantRW rw;
        ASSERT_TRUE(record(prefix, &rw));
        EXPECT_EQ(rw.config.configReceived, 1) << "the configuration is stored whatever the state";
        // Bootstrap leaves the stamp at 0, so a non-zero value can only come from the
        // configuration. A refused or pending participant must not have its lease extended by
        // announcing itself.
        EXPECT_EQ(rw.autoLivelinessTs.sec != 0, c.stamped);
        EXPECT_EQ(data_.securityTokens.identityToken.classId == nullptr, c.tokenEmptied);
        if (c.reason == PRES_RETURN_IGNORED) {
            EXPECT_TRUE(logtest::logged("Failed to authorize remote DP")) << logtest::allLogged();
        }
    }
}

// With plug-ins installed, a missing security record is an error and does not mean
// unauthenticated. Otherwise a participant could be accepted without its security state ever
// having been decided.
TEST_F(SecuredConfigurationTest, AParticipantWithoutSecurityRecordIsRefused)
{
    const MIGRtpsGuidPrefix prefix = {0x0B0B0C0Du, 21u, 1u};
    ASSERT_TRUE(bootstrap(prefix)) << logtest::allLogged();
    EXPECT_EQ(configure(prefix), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("security main state")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_isRemoteParticipantSecurityEmpty(participant_, &prefix,
                                                               PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, worker_),
              1);
    // Bootstraps the same prefix again, this time adding the security record. The answer to the
    // question goes from 1 to 0, which shows that it depends on that record and not on the
    // participant being known.
    ASSERT_TRUE(bootstrapWithSecurity(prefix, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED));
    EXPECT_EQ(PRESParticipant_isRemoteParticipantSecurityEmpty(participant_, &prefix,
                                                               PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, worker_),
              0);
}

} // namespace
