/* The liveliness channel on a real service of a participant: creation of
 * its topic, groups and endpoints through the service, enabling and the
 * endpoint bits it announces, manual and automatic messages written on its
 * writer, the automatic event's epochs, removal of remote liveliness
 * endpoints, and a shutdown that can be repeated. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "InterParticipantTestProperty.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/EnabledPsServiceFixture.h"
#include "pres/psService/PsServiceFixture.h"
#include "support/ActivityContextCapture.h"
#include "support/LogFixture.h"
#include "transport/common/VendorId.h"

namespace {

/* Automatic events posted by the channel (held, fired by hand). */
struct IpcHeldEvents {
    int posted = 0;
    // Null until the channel posts its first event, so a test must see a post before it fires one.
    ORXEventListener *listener = nullptr;
    // Held by value, so a test can keep an older cookie and put it back to replay an outdated
    // event.
    ORXEventCookie cookie{};
    ORXNtpTime time{};
    std::string activity; /* the event's activity text */
};
// The posting function below is a plain function pointer and cannot capture the fixture, so what
// it records has to live at namespace scope.
IpcHeldEvents g_ipcHeld;

class InterParticipantChannelTest : public EnabledPsServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EnabledPsServiceTest::SetUp());
        // The record outlives a single test, so it is cleared here; otherwise the counts of one
        // test would carry over into the next.
        g_ipcHeld = IpcHeldEvents{};
        // Stands in for the event thread: a post is only recorded and runs when a test calls fire,
        // which makes the timing of the events predictable.
        held_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *l,
                             const ORXEventCookie *c, int32_t, const ORXEventActivityInfo *a) -> int32_t {
            /* The service posts on the same generator: only the channel's. */
            if (l->onEvent != PRESInterParticipantEventGeneratorListener_onEvent) return 1;
            // Only the latest event is kept; each post overwrites the listener, cookie and time of
            // the one before, and the counter alone tells how many there were.
            ++g_ipcHeld.posted;
            g_ipcHeld.listener = l;
            g_ipcHeld.cookie = *c;
            g_ipcHeld.time = *time;
            // Both the activity info and its format may be null here, and a std::string cannot be
            // built from null, so either case is recorded as an empty text.
            const char *format = a != nullptr ? a->activityResource.resource.format : nullptr;
            g_ipcHeld.activity = format != nullptr ? format : "";
            return 1;
        };
        // The service and the facade handed to the channel both lead to the held generator, so a
        // post is caught whichever of the two it goes through.
        service_->facadeEventGenerator = &held_;
        facade_.eventGenerator = &held_;
        // Filled before any channel exists, so that a test can change single settings and then
        // call newChannel.
        property_ = ipctest::property();
        // Needs the database and worker that the base fixture has just set up, and must go before
        // the base fixture takes them down again.
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 8, "liveliness writer", worker_);
        ASSERT_NE(writerEa_, nullptr);
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            // Runs even after a test has shut the channel down itself, so it relies on a repeated
            // shutdown returning 1.
            EXPECT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        // The channel's creation was given this area, so the area goes only after shutdown has
        // removed the channel's endpoints.
        if (writerEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        writerEa_ = nullptr;
        /* Retired events may still be pending: the channel goes once the
         * facade's event thread has stopped. */
        EnabledPsServiceTest::TearDown();
        PRESInterParticipant_delete(channel_);
        channel_ = nullptr;
    }

    PRESInterParticipant *newChannel()
    {
        // Kept in the fixture at once, so that TearDown cleans up even if an assertion ends the
        // test early. A second call would overwrite the first channel, so a test that wants two
        // must create the other one directly.
        channel_ = PRESInterParticipant_new(participant_, &facade_, nullptr, writerEa_, &property_, worker_);
        return channel_;
    }

    /* A row for prefix in the remote participant table, as discovery
     * leaves it before the builtin endpoints are asserted. */
    bool knowRemoteParticipant(const MIGRtpsGuidPrefix &prefix, uint16_t vendorId)
    {
        VRAKCursor *cursor = nullptr;
        // The cursor steps have a fixed order: start, assert the row, open its read-write area,
        // finish the area, finish the cursor. If the start fails there is nothing to finish, hence
        // the early return.
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        // Makes the row if it is not there yet. The exists flag is not looked at, since an already
        // present row serves as well.
        bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
        auto *rw =
            ok ? static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr)) : nullptr;
        // From here on ok means that the area is open; only then may it be written and finished.
        ok = rw != nullptr;
        if (ok) {
            /* The vendor its announcement carried, as discovery keeps it. */
            rw->vendorId = vendorId;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        // Reached on success and failure alike once the cursor has started, so that it is not left
        // open for the calls that follow.
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* A remote participant's data as discovery hands it over: the vendor
     * and one UDPv4 metatraffic unicast locator on loopback. */
    PRESInterParticipantRemoteInfo remoteInfo(uint16_t vendorId)
    {
        // Clears the whole locator first; the address bytes 13 and 14, which are not set below,
        // depend on it.
        remoteUnicast_ = ORXNetioLocator{};
        remoteUnicast_.kind = 1; /* UDPv4 */
        remoteUnicast_.address[12] = 127;
        remoteUnicast_.address[15] = 1;
        remoteUnicast_.port = 7410;
        PRESInterParticipantRemoteInfo info{};
        info.vendorId = vendorId;
        info.metatrafficUnicastCount = 1;
        // Points at a member of the fixture, so the returned info stays usable after this function
        // ends. Another call rewrites the locator for every info handed out before.
        info.metatrafficUnicast = &remoteUnicast_;
        return info;
    }

    /* Fires the last posted event at now; its re-arm result. */
    int32_t fire(const ORXNtpTime &now, ORXNtpTime *newTime)
    {
        ORXNtpTime snooze = {0, 0};
        ORXNtpTime newSnooze = {0, 0};
        // Calls the listener directly on the test's own thread. A result of 1 asks for another run
        // at newTime, and 0 ends the event. The cookie is the one held in the record, which a test
        // may have exchanged before.
        return g_ipcHeld.listener->onEvent(g_ipcHeld.listener, newTime, &newSnooze, &now, &g_ipcHeld.time, &snooze,
                                           &g_ipcHeld.cookie, worker_);
    }

    // Zeroed apart from postEvent, which SetUp fills in.
    ORXEventGenerator held_{};
    COMMENDFacade facade_{};
    PRESInterParticipantProperty property_;
    VRAKExclusiveArea *writerEa_ = nullptr;
    PRESInterParticipant *channel_ = nullptr;
    ORXNetioLocator remoteUnicast_{};
};

TEST_F(InterParticipantChannelTest, CreatesTopicGroupsAndEndpointsThroughTheService)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    ASSERT_NE(channel_->topic, nullptr);
    EXPECT_EQ(channel_->secureTopic, nullptr) << "no full security";
    ASSERT_NE(channel_->reader, nullptr);
    // The reader and writer records exist in either case; whether their secure members are set
    // tells if the secure variant was made.
    ASSERT_NE(channel_->writer, nullptr);
    EXPECT_NE(channel_->reader->group, nullptr);
    EXPECT_NE(channel_->reader->reader, nullptr);
    EXPECT_EQ(channel_->reader->secureReader, nullptr);
    EXPECT_NE(channel_->writer->group, nullptr);
    EXPECT_NE(channel_->writer->writer, nullptr);
    EXPECT_EQ(channel_->writer->secureWriter, nullptr);
    // The test property does not decide this value: creation takes the prefix from the
    // participant.
    EXPECT_EQ(channel_->property.guidPrefix[0], participant_->guid.hostId);
    // The two sides differ on purpose: a reliable writer also satisfies a best-effort reader, so
    // the channel's reader can be matched with the writer of a peer.
    EXPECT_EQ(channel_->property.readerQos.parameter.common.reliabilityQosPolicy.kind, 1) << "best effort";
    EXPECT_EQ(channel_->property.writerQos.parameter.common.reliabilityQosPolicy.kind, 2) << "reliable";
    EXPECT_EQ(channel_->property.writerQos.historyQosPolicy.depth, 1);
    EXPECT_EQ(channel_->property.readerQos.parameter.common.durabilityQosPolicy.kind, 1);
    /* A second channel on the same participant cannot take the topic name:
     * its failure leaves nothing behind and the first stays whole. */
    EXPECT_EQ(PRESInterParticipant_new(participant_, &facade_, nullptr, writerEa_, &property_, worker_), nullptr);
    // The failed second creation had to undo its own steps without touching the topic that belongs
    // to the first channel.
    EXPECT_NE(channel_->topic, nullptr);
}

TEST_F(InterParticipantChannelTest, EnabledWriterWritesManualMessages)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    // Enables the writer alone, not the channel, so the participant is not told about the channel;
    // writing works without that.
    ASSERT_EQ(PRESInterParticipantWriter_enable(channel_->writer, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESInterParticipant_write(channel_, 1, 1, PRES_INTER_PARTICIPANT_KIND_MANUAL, nullptr, 0, worker_), 1)
        << logtest::allLogged();
    // Gives no result to check, so the recorded time below is the evidence that the assertion went
    // through.
    PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
    EXPECT_NE(channel_->schedule.lastManualAssertTime.sec, 0);
}

TEST_F(InterParticipantChannelTest, EnablingMakesItTheParticipantsChannelWhichItsHooksReach)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    // Both masks start from zero so that the comparisons below see exactly the bits that enabling
    // adds.
    participant_->property.builtinEndpointMask = 0;
    participant_->property.builtinEndpointQosMask = 0;
    ASSERT_EQ(PRESInterParticipant_enable(channel_, worker_), 1) << logtest::allLogged();
    // The participant now points back at the channel. Shutdown has to clear this entry, as checked
    // at the end of the test, or the participant would keep a pointer to a channel about to be
    // deleted.
    EXPECT_EQ(participant_->participantChannels[0], channel_);
    EXPECT_EQ(participant_->property.builtinEndpointMask,
              PRES_INTER_PARTICIPANT_BUILTIN_WRITER | PRES_INTER_PARTICIPANT_BUILTIN_READER);
    // Tells peers that the reader is best effort, in line with the reader QoS the channel was
    // created with.
    EXPECT_EQ(participant_->property.builtinEndpointQosMask, PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER);

    /* The participant's refresh and rate change reach the channel through
     * the discovery hooks, as discovery installs them. */
    PRESParticipantDiscoveryHooks hooks{};
    hooks.writeLiveliness = PRESInterParticipant_writeLivelinessHook;
    hooks.changeAutomaticLivelinessRate = PRESInterParticipant_changeAutomaticLivelinessRateHook;
    // The hook table is a local of this test, so the earlier pointer is saved and put back before
    // the shutdown; the participant outlives this function.
    const PRESParticipantDiscoveryHooks *saved = participant_->discoveryHooks;
    participant_->discoveryHooks = &hooks;
    // Drops what enabling logged, so that the check for a failed write concerns the refresh only.
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_refresh(participant_, worker_), 1);
    EXPECT_NE(channel_->schedule.lastManualAssertTime.sec, 0) << "the manual assertion is recorded";
    EXPECT_FALSE(logtest::logged("Write of liveliness VAR failed")) << logtest::allLogged();
    const ORXNtpTime period = {2, 0};
    // The call goes from the participant through the hook to the channel, which stores the period
    // and posts one event. The count was still 0, so enabling and refreshing had posted nothing.
    ASSERT_EQ(PRESParticipant_setLivelinessUpdateRate(participant_, &period, 0, worker_), 1);
    EXPECT_EQ(g_ipcHeld.posted, 1) << "the automatic event of the new rate";
    EXPECT_EQ(channel_->schedule.automaticPeriod[PRES_INTER_PARTICIPANT_VARIANT_NON_SECURE].sec, 2);
    participant_->discoveryHooks = saved;

    ASSERT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(participant_->participantChannels[0], nullptr);
    // With null for its first two arguments the hook answers 0 instead of looking for a channel.
    EXPECT_EQ(PRESInterParticipant_writeLivelinessHook(nullptr, nullptr, 1, 1, 2, worker_), 0);
}

TEST_F(InterParticipantChannelTest, AutomaticEventsFollowTheLatestRate)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESInterParticipantWriter_enable(channel_->writer, worker_), 1) << logtest::allLogged();
    const ORXNtpTime period = {3, 0};
    PRESInterParticipant_changeAutomaticLivelinessRate(channel_, &period, 0, worker_);
    ASSERT_EQ(g_ipcHeld.posted, 1);
    EXPECT_EQ(g_ipcHeld.activity, "CHANGE LIVELINESS");
    // Keeps the cookie of the first rate change, because the next post overwrites the record.
    const ORXEventCookie first = g_ipcHeld.cookie;
    // The period is the same, yet the call posts again: each finite rate change starts a new
    // epoch, and the event posted before it becomes outdated.
    PRESInterParticipant_changeAutomaticLivelinessRate(channel_, &period, 0, worker_);
    ASSERT_EQ(g_ipcHeld.posted, 2);
    ORXNtpTime newTime = {0, 0};
    // Takes the second at which the event is due, so the new time can be compared in whole
    // seconds: due at second n, it must ask for n + 3.
    const ORXNtpTime now = {g_ipcHeld.time.sec, 0};
    EXPECT_EQ(fire(now, &newTime), 1) << logtest::allLogged();
    EXPECT_EQ(newTime.sec, now.sec + 3);
    g_ipcHeld.cookie = first; /* the event of the first rate change */
    // The outdated event ends instead of re-arming. Otherwise every rate change would add one more
    // chain of messages running beside the current one.
    EXPECT_EQ(fire(now, &newTime), 0) << "stale";
    // Largest seconds together with largest fraction is the infinite time. The period is stored
    // but there is no moment to post for, so the count stays at 2.
    const ORXNtpTime infinite = {ORX_NTP_TIME_SEC_MAX, ORX_NTP_TIME_FRAC_MAX};
    PRESInterParticipant_changeAutomaticLivelinessRate(channel_, &infinite, 0, worker_);
    EXPECT_EQ(g_ipcHeld.posted, 2) << "no event for an infinite period";
}

TEST_F(InterParticipantChannelTest, ShutdownRetiresEventsAndCanBeRepeated)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    const ORXNtpTime period = {1, 0};
    // The event is posted although the writer was never enabled, so shutdown has something to
    // retire.
    PRESInterParticipant_changeAutomaticLivelinessRate(channel_, &period, 0, worker_);
    ASSERT_EQ(g_ipcHeld.posted, 1);
    // The argument 1 selects the secure writer. There is none without full security, and an absent
    // writer counts as already shut down.
    EXPECT_EQ(PRESInterParticipant_shutdownWriter(channel_, 1, worker_), 1) << "no secure writer: success";
    ASSERT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(channel_->topic, nullptr);
    // The reader and writer records themselves survive the shutdown and only their contents are
    // gone, which is what lets a late event or a second shutdown still look at them.
    EXPECT_EQ(channel_->reader->group, nullptr);
    EXPECT_EQ(channel_->reader->reader, nullptr);
    EXPECT_EQ(channel_->writer->group, nullptr);
    EXPECT_EQ(channel_->writer->writer, nullptr);
    ORXNtpTime newTime = {0, 0};
    // Uses the listener and cookie after the shutdown, as a pending event would. The channel's
    // memory must still be there, which is why TearDown deletes it last.
    EXPECT_EQ(fire(g_ipcHeld.time, &newTime), 0) << "retired by shutdown";
    EXPECT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1);
}

TEST_F(InterParticipantChannelTest, EnableAndShutdownRunInsideTheirActivities)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    // Lets local messages through as well; the capture samples the activity when a matching line
    // is logged, so without such a line it would have nothing to report.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    std::string enabling;
    std::string shuttingDown;
    {
        testsupport::ActivityContextCapture capture(worker_);
        ASSERT_TRUE(capture.ready());
        capture.watch(""); /* any line: enabling logs its endpoints' sample pools */
        ASSERT_EQ(PRESInterParticipant_enable(channel_, worker_), 1) << logtest::allLogged();
        enabling = capture.activityAtMarker();
        // Changes the marker to a text of the shutdown before calling it, so the second sample
        // cannot come from the enabling.
        capture.watch("for detecting liveliness");
        ASSERT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
        shuttingDown = capture.activityAtMarker();
        // The depth returns to 0 only if each activity entered by the two calls was also left, so
        // the worker is not handed on with a leftover entry.
        EXPECT_EQ(capture.context()->depth, 0u) << "every entry left";
    }
    // Nested activities are joined by a bar, with the participant's domain entry outside and the
    // channel's step inside it.
    EXPECT_NE(enabling.find("{Domain=0}|ENABLE LIVELINESS"), std::string::npos) << enabling;
    EXPECT_NE(shuttingDown.find("{Domain=0}|SHUTDOWN LIVELINESS"), std::string::npos) << shuttingDown;
}

TEST_F(InterParticipantChannelTest, RemovingAnUnknownRemoteParticipantSucceeds)
{
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix remote = {0x0A0B0C0Du, 1u, 2u};
    // There is no row and no endpoint for this prefix. Absence counts as success, so the caller
    // need not know whether the peer was ever asserted.
    EXPECT_EQ(PRESInterParticipant_removeRemoteParticipant(channel_, &remote, worker_), 1) << logtest::allLogged();
}

TEST_F(InterParticipantChannelTest, AssertsAndRemovesTheRemoteLivelinessEndpoints)
{
    // Must be set before the channel is created, because the channel works from the settings it
    // receives then. It starts as 1 so that the clearing below can be seen.
    property_.skipAutomaticAfterManual = 1;
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix remote = {0x0A0B0C0Du, 1u, 2u};
    const PRESInterParticipantRemoteInfo info = remoteInfo(0x0103); /* another vendor */
    // The row is needed first, and carries the same vendor as the info, so that both sources agree
    // on who the peer is.
    ASSERT_TRUE(knowRemoteParticipant(remote, info.vendorId));
    // Starts as an error so that the OK checked below must have been written by the call.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESInterParticipant_assertRemoteParticipant(channel_, &reason, &remote, &info, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(channel_->schedule.skipAutomaticAfterManual, 0) << "cleared for good by another vendor";
    // The peer's endpoints are found by the peer's prefix with a fixed object id, so the test can
    // name the remote writer without asking the channel for it.
    const MIGRtpsGuid writerGuid = {remote.hostId, remote.appId, remote.instanceId, PRES_INTER_PARTICIPANT_WRITER_OID};
    {
        /* Liveliness messages never expire in the reader: a finite (zero)
         * lifespan would purge each one as it is committed. */
        PRESPsRemoteWriterProperty writer;
        memset(&writer, 0, sizeof(writer));
        PRESReturnCode_t got = PRES_RETURN_ERROR;
        // What this call fills in must be given back with the matching return call, as done at the
        // end of the block.
        ASSERT_EQ(PRESPsService_getRemoteWriterProperty(service_, &got, &writer, nullptr, &writerGuid, worker_), 1)
            << logtest::allLogged();
        EXPECT_TRUE(ORXNtpTime_isInfinite(&writer.parameter.lifespan));
        PRESPsService_returnRemoteWriterProperty(service_, &writer);
    }
    PRESReturnCode_t found = PRES_RETURN_OK;
    // Removes the writer behind the channel's back: a result of 1 proves that it had been asserted
    // under exactly this GUID.
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &found, &writerGuid, worker_), 1) << "was asserted";
    // Asserts the peer again, which restores the writer just taken away, so that the channel's own
    // removal has a full set to work on.
    ASSERT_EQ(PRESInterParticipant_assertRemoteParticipant(channel_, &reason, &remote, &info, worker_), 1);
    EXPECT_EQ(PRESInterParticipant_removeRemoteParticipant(channel_, &remote, worker_), 1) << logtest::allLogged();
    // The same direct removal now finds nothing, which shows that the channel had already removed
    // the writer.
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &found, &writerGuid, worker_), 0);
    EXPECT_EQ(found, PRES_RETURN_NOT_FOUND);
    // Removing the peer does not bring the setting of 1 back.
    EXPECT_EQ(channel_->schedule.skipAutomaticAfterManual, 0);
}

/* A secure remote liveliness endpoint as the service stores it. */
void expectSecure(const PRESPsRemoteEndpointParameter &endpoint, const DISCSecurityProtectionInfo &protection,
                  const DISCAlgorithmRequirements &algorithms)
{
    // The topic name tells the secure pair from the plain one.
    EXPECT_STREQ(endpoint.topicName, "PRESInterParticipantTopicSecure");
    EXPECT_EQ(endpoint.securityProtectionInfo.bitmask, protection.bitmask);
    EXPECT_EQ(endpoint.securityProtectionInfo.pluginBitmask, protection.pluginBitmask);
    EXPECT_EQ(endpoint.securityAlgorithmInfo.supported, algorithms.supported);
    EXPECT_EQ(endpoint.securityAlgorithmInfo.required, algorithms.required);
}

/* Only the remote data decides whether a peer gets secure liveliness
 * endpoints: an identity token asserts the secure pair even without full
 * security here, carrying the security attributes held in the channel's
 * writer and reader QoS. */
TEST_F(InterParticipantChannelTest, ARemoteWithAnIdentityTokenGetsTheSecurePairWithTheChannelsAttributes)
{
    // Writer and reader values differ in all four fields, so attributes taken from the wrong QoS
    // would show in each comparison.
    const DISCSecurityProtectionInfo writerProtection = {0x80000041u, 0x80000002u};
    const DISCAlgorithmRequirements writerAlgorithms = {0x7u, 0x1u};
    const DISCSecurityProtectionInfo readerProtection = {0x80000040u, 0x80000004u};
    const DISCAlgorithmRequirements readerAlgorithms = {0x3u, 0x2u};
    property_.writerQos.parameter.common.securityProtectionInfo = writerProtection;
    property_.writerQos.parameter.common.securityAlgorithmInfo = writerAlgorithms;
    property_.readerQos.parameter.common.securityProtectionInfo = readerProtection;
    property_.readerQos.parameter.common.securityAlgorithmInfo = readerAlgorithms;
    ASSERT_NE(newChannel(), nullptr) << logtest::allLogged();
    ASSERT_EQ(channel_->secureTopic, nullptr) << "no full security here";
    const MIGRtpsGuidPrefix remote = {0x0A0B0C0Eu, 3u, 4u};
    // This time the peer carries the own vendor id, so the secure pair cannot be put down to a
    // foreign vendor.
    PRESInterParticipantRemoteInfo info = remoteInfo(MIG_RTPS_VENDOR_OWN);
    // This flag is the only thing in the remote info that asks for the secure pair.
    info.hasIdentityToken = 1;
    ASSERT_TRUE(knowRemoteParticipant(remote, info.vendorId));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESInterParticipant_assertRemoteParticipant(channel_, &reason, &remote, &info, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);

    // The endpoints of one peer share its prefix and differ only in the object id.
    const auto guidOf = [&](uint32_t oid) { return MIGRtpsGuid{remote.hostId, remote.appId, remote.instanceId, oid}; };
    const MIGRtpsGuid secureWriter = guidOf(PRES_INTER_PARTICIPANT_SECURE_WRITER_OID);
    const MIGRtpsGuid secureReader = guidOf(PRES_INTER_PARTICIPANT_SECURE_READER_OID);
    const MIGRtpsGuid plainReader = guidOf(PRES_INTER_PARTICIPANT_READER_OID);
    {
        PRESPsRemoteWriterProperty writer;
        memset(&writer, 0, sizeof(writer));
        PRESReturnCode_t got = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsService_getRemoteWriterProperty(service_, &got, &writer, nullptr, &secureWriter, worker_), 1)
            << logtest::allLogged();
        expectSecure(writer.parameter.endpoint, writerProtection, writerAlgorithms);
        PRESPsService_returnRemoteWriterProperty(service_, &writer);
    }
    // Clears the record before each read and succeeds only on 1. After a success the caller owes
    // the return call, just as for the writer.
    const auto readReader = [&](const MIGRtpsGuid &guid, PRESPsRemoteReaderProperty *reader) {
        memset(reader, 0, sizeof(*reader));
        PRESReturnCode_t got = PRES_RETURN_ERROR;
        return PRESPsService_getRemoteReaderProperty(service_, &got, reader, nullptr, &guid, worker_) == 1;
    };
    {
        PRESPsRemoteReaderProperty reader;
        ASSERT_TRUE(readReader(secureReader, &reader)) << logtest::allLogged();
        expectSecure(reader.parameter.endpoint, readerProtection, readerAlgorithms);
        PRESPsService_returnRemoteReaderProperty(service_, &reader);
    }
    {
        /* The plain pair keeps the record's defaults. */
        PRESPsRemoteReaderProperty reader;
        ASSERT_TRUE(readReader(plainReader, &reader)) << logtest::allLogged();
        EXPECT_STREQ(reader.parameter.endpoint.topicName, "PRESInterParticipantTopic");
        // Both values differ from the reader QoS, so the attributes went to the secure reader
        // alone and not to every reader of the peer.
        EXPECT_NE(reader.parameter.endpoint.securityProtectionInfo.bitmask, readerProtection.bitmask);
        EXPECT_NE(reader.parameter.endpoint.securityAlgorithmInfo.supported, readerAlgorithms.supported);
        PRESPsService_returnRemoteReaderProperty(service_, &reader);
    }

    /* Removal takes all four. */
    ASSERT_EQ(PRESInterParticipant_removeRemoteParticipant(channel_, &remote, worker_), 1) << logtest::allLogged();
    // Both secure and both plain endpoints are tried one by one; a single one left behind would
    // give 1 instead of 0.
    for (const MIGRtpsGuid &g : {secureWriter, secureReader, plainReader, guidOf(PRES_INTER_PARTICIPANT_WRITER_OID)}) {
        // Starts as OK in each round, so that the not-found code must come from this removal and
        // not from the one before.
        PRESReturnCode_t found = PRES_RETURN_OK;
        EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &found, &g, worker_), 0) << std::hex << g.objectId;
        EXPECT_EQ(found, PRES_RETURN_NOT_FOUND) << std::hex << g.objectId;
    }
}

TEST_F(InterParticipantChannelTest, FullSecurityAddsTheSecureVariantWithoutKeyProtection)
{
    // A writable array, since the token's class id is a pointer to non-const characters.
    char pki[] = "DDS:Auth:PKI-DH:1.0";
    // The three bits give 0x80000021. Creation must clear 0x20, the key protection, and keep the
    // others, which leaves 0x80000001.
    const uint32_t keyProtected = 0x80000000u | 0x20u | 0x1u;
    property_.readerQos.parameter.common.securityProtectionInfo.bitmask = keyProtected;
    property_.writerQos.parameter.common.securityProtectionInfo.bitmask = keyProtected;

    std::string activity;
    uint32_t categories = 0;
    PRESInterParticipant *channel = nullptr;
    {
        testsupport::ActivityContextCapture capture(worker_);
        ASSERT_TRUE(capture.ready());
        // The marker is the message logged when key protection is switched off, so the sample
        // shows in which activity and category that step runs.
        capture.watch("Setting is_key_protected to false");
        /* Full security: an authentication class other than a pre-shared key. */
        char *savedClass = participant_->property.identityToken.classId;
        participant_->property.identityToken.classId = pki;
        channel = newChannel();
        // Put back right after creation: the array belongs to this test while the participant
        // lives on. The channel's security was settled during creation, and the later calls work
        // without the changed class id.
        participant_->property.identityToken.classId = savedClass;
        EXPECT_EQ(capture.context()->depth, 0u) << "every entry left";
        // The security category seen at the marker must be taken off again, or later messages of
        // this worker would carry it too.
        EXPECT_EQ(capture.context()->categoryFlags, 0u) << "the categories as they were";
        activity = capture.activityAtMarker();
        categories = capture.categoriesAtMarker();
    }
    // Checked only after the class id is restored and the capture has ended, so a failed creation
    // does not leave the participant changed.
    ASSERT_NE(channel, nullptr) << logtest::allLogged();
    EXPECT_NE(channel_->secureTopic, nullptr);
    EXPECT_NE(channel_->reader->secureReader, nullptr);
    EXPECT_NE(channel_->writer->secureWriter, nullptr);
    EXPECT_NE(activity.find("CREATE LIVELINESS"), std::string::npos) << activity;
    // The sampled line was logged while the writer was being created, one level inside the
    // creation of the channel.
    EXPECT_NE(activity.find("CREATE LIVELINESS DW"), std::string::npos) << activity;
    EXPECT_NE(categories & ORX_LOG_CATEGORY_SECURITY, 0u) << "a security step";
    EXPECT_TRUE(logtest::logged("BuiltinParticipantMessageSecure is incompatible with key protection enabled."))
        << logtest::allLogged();
    // The correction is made in the channel's own property for the reader and the writer alike, so
    // both ends of the secure topic agree.
    EXPECT_EQ(channel_->property.readerQos.parameter.common.securityProtectionInfo.bitmask, keyProtected & ~0x20u);
    EXPECT_EQ(channel_->property.writerQos.parameter.common.securityProtectionInfo.bitmask, keyProtected & ~0x20u);

    // Cleared so that the sum below shows all four bits coming from this enabling, two more than
    // without full security.
    participant_->property.builtinEndpointMask = 0;
    ASSERT_EQ(PRESInterParticipant_enable(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(participant_->property.builtinEndpointMask,
              PRES_INTER_PARTICIPANT_BUILTIN_WRITER | PRES_INTER_PARTICIPANT_BUILTIN_READER |
                  PRES_INTER_PARTICIPANT_BUILTIN_SECURE_WRITER | PRES_INTER_PARTICIPANT_BUILTIN_SECURE_READER);
    /* Manual assertions go out on both variants. */
    logtest::clearCaptured();
    // Gives no result, so a failure on either variant could be seen only in the log, which was
    // cleared just before.
    PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
    EXPECT_FALSE(logtest::logged("failed")) << logtest::allLogged();
    // With a secure writer present the same call really deletes it and sets the member to null.
    // TearDown then shuts down the whole channel, which must cope with the writer being gone
    // already.
    EXPECT_EQ(PRESInterParticipant_shutdownWriter(channel_, 1, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(channel_->writer->secureWriter, nullptr);
}

} // namespace
