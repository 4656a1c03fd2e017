/* The purge of remote participants whose lease ran out, on a real
 * participant and service: the walk fired by hand (which records it acts
 * on, the period it computes), the period the bootstrap assertion lowers,
 * and the event on the facade's event thread removing an unregistered
 * participant with its builtin endpoints. */
#include <gtest/gtest.h>

#include <string.h>

#include "RemoteParticipantFixture.h"
#include "clock/Clock.h"
#include "disc/remoteParticipant/RemoteParticipantOperations.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const ORXNtpTime RPP_DETECTION = {30, 0};
const ORXNtpTime RPP_INFINITE = {0xFFFFFFFFLL, 0xFFFFFFFFu};

class RemoteParticipantPurgeTest : public RemoteBuiltinEndpointsTest {
protected:
    void SetUp() override
    {
        RemoteBuiltinEndpointsTest::SetUp();
        if (HasFatalFailure()) return;
        participant_->property.remoteParticipantLivelinessCheck = 1;
        participant_->property.remoteParticipantLivelinessCheckPeriod = RPP_DETECTION;
        participant_->statelessDiscoveryReader = 0;
        listener_ = PRESRemoteParticipantPurgeListener_new(participant_);
        ASSERT_NE(listener_, nullptr);
    }

    void TearDown() override
    {
        /* Freed once the facade's event thread has stopped. */
        if (participant_ != nullptr && participant_->purgeListener == listener_) participant_->purgeListener = nullptr;
        RemoteBuiltinEndpointsTest::TearDown();
        PRESRemoteParticipantPurgeListener_delete(listener_);
    }

    ORXNtpTime now()
    {
        ORXNtpTime t = {0, 0};
        EXPECT_EQ(ORXClock_getTime(participant_->clock, &t), 1);
        return t;
    }

    /* A record with lease, last refreshed age seconds ago, unregistered as
     * given. */
    void add(const MIGRtpsGuidPrefix &prefix, ORXNtpTime lease, int64_t age, int32_t unregistered)
    {
        data_.leaseDuration = lease;
        ASSERT_TRUE(rbeBootstrapRecord(participant_, prefix, data_, worker_)) << logtest::allLogged();
        const ORXNtpTime refreshed = now();
        ASSERT_TRUE(rbeModifyRecord(participant_, prefix, worker_, [&](PRESRemoteParticipantRW &rw) {
            rw.autoLivelinessTs = refreshed;
            rw.autoLivelinessTs.sec -= age;
            rw.unregistered = unregistered;
        }));
    }

    bool exists(const MIGRtpsGuidPrefix &prefix)
    {
        return rbeRecordExists(participant_->remoteParticipantCursor, prefix, worker_);
    }

    /* Fires the walk on this thread; the re-arm delay it asks for. */
    ORXNtpTime fire()
    {
        const ORXNtpTime at = now();
        ORXNtpTime newTime = {0, 0};
        ORXNtpTime newSnooze = {0, 0};
        const ORXNtpTime snooze = {0, 7};
        ORXEventCookie cookie{};
        EXPECT_EQ(PRESRemoteParticipantPurgeListener_onEvent(reinterpret_cast<const ORXEventListener *>(listener_),
                                                             &newTime, &newSnooze, &at, &at, &snooze, &cookie, worker_),
                  1);
        EXPECT_EQ(newSnooze.frac, 7u) << "the snooze is kept";
        ORXNtpTime delay;
        ORXNtpTime_subtract(&delay, &newTime, &at);
        return delay;
    }

    ORXNtpTime period()
    {
        ORXNtpTime p = {0, 0};
        PRESRemoteParticipantPurgeListener_getDetectionPeriod(listener_, &p);
        return p;
    }

    PRESRemoteParticipantPurgeListener *listener_ = nullptr;
};

bool rppSame(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

TEST_F(RemoteParticipantPurgeTest, AnEmptyTableReArmsAfterTheDetectionPeriod)
{
    EXPECT_TRUE(rppSame(period(), RPP_DETECTION));
    EXPECT_EQ(PRESRemoteParticipantPurgeListener_isStarted(listener_), 0);
    EXPECT_TRUE(rppSame(fire(), RPP_DETECTION));
}

/* Which records the walk acts on, by registration, the stateless reader
 * and the purge setting; the period follows the leases it did not act
 * on. */
TEST_F(RemoteParticipantPurgeTest, WhatTheWalkDoesWithEachRecord)
{
    struct Case {
        const char *name;
        int32_t stateless;
        int32_t purge;
        int32_t unregistered;
        ORXNtpTime lease;
        int64_t age;
        bool removed;
        int32_t unregisteredAfter;
        ORXNtpTime periodAfter;
    };
    const ORXNtpTime five = {5, 0};
    const Case cases[] = {
        {"unregistered, lease out: removed", 0, 1, 1, five, 10, true, 1, RPP_DETECTION},
        {"unregistered, lease out, no purge: kept, does not count", 0, 0, 1, five, 10, false, 1, RPP_DETECTION},
        {"unregistered, lease running: kept, counts", 0, 1, 1, five, 1, false, 1, five},
        {"registered, lease out, no stateless reader: kept, counts", 0, 1, 0, five, 10, false, 0, five},
        {"registered, lease out, stateless reader: unregistered and removed", 1, 1, 0, five, 10, true, 1,
         RPP_DETECTION},
        {"registered, lease out, stateless reader, no purge: unregistered, kept", 1, 0, 0, five, 10, false, 1,
         RPP_DETECTION},
        {"infinite lease: never acted on, does not lower the period", 1, 1, 1, RPP_INFINITE, 1000, false, 1,
         RPP_DETECTION},
    };
    uint32_t instance = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix prefix = {0x0C0C0D0Du, 1u, instance++};
        participant_->statelessDiscoveryReader = c.stateless;
        participant_->property.remoteParticipantLivelinessCheck = c.purge;
        ASSERT_NO_FATAL_FAILURE(add(prefix, c.lease, c.age, c.unregistered));
        logtest::clearCaptured();
        const ORXNtpTime delay = fire();
        EXPECT_EQ(!exists(prefix), c.removed) << logtest::allLogged();
        EXPECT_EQ(logtest::logged("due to lost liveliness"), c.removed && c.unregistered == 1)
            << "logged for an unregistered participant only" << logtest::allLogged();
        if (!c.removed) {
            EXPECT_EQ(readRemote(prefix).unregistered, c.unregisteredAfter);
        }
        EXPECT_TRUE(rppSame(period(), c.periodAfter)) << period().sec;
        EXPECT_TRUE(rppSame(delay, c.periodAfter)) << delay.sec;
        /* The next case starts from an empty table. */
        if (exists(prefix)) {
            participant_->property.remoteParticipantLivelinessCheck = 1;
            ASSERT_NO_FATAL_FAILURE(add(prefix, five, 10, 1));
            (void)fire();
            ASSERT_FALSE(exists(prefix)) << logtest::allLogged();
        }
        EXPECT_TRUE(rppSame(fire(), RPP_DETECTION)) << "back to the detection period once the short leases are gone";
    }
}

/* A removal or unregistration that fails is logged with its own line,
 * naming the remote participant, and the walk leaves the record. The
 * failure is made by taking the participant's main cursor on the table
 * away for the walk (the walk itself runs on the second one). */
TEST_F(RemoteParticipantPurgeTest, AFailedRemovalOrUnregistrationIsLoggedWithItsLine)
{
    struct Case {
        const char *name;
        int32_t stateless;
        int32_t unregistered;
        const char *line;
    };
    const Case cases[] = {
        {"removal", 0, 1, "!remove remote participant 0x0C0C0D0D,0x00000002,0x00000031\n"},
        {"unregistration", 1, 0, "!unregister remote participant 0x0C0C0D0D,0x00000002,0x00000031\n"},
    };
    const MIGRtpsGuidPrefix prefix = {0x0C0C0D0Du, 2u, 0x31u};
    const ORXNtpTime five = {5, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        participant_->statelessDiscoveryReader = c.stateless;
        ASSERT_NO_FATAL_FAILURE(add(prefix, five, 10, c.unregistered));
        logtest::clearCaptured();
        VRAKCursorPerWorker *mainCursor = participant_->remoteParticipantCursor;
        participant_->remoteParticipantCursor = nullptr;
        (void)fire();
        participant_->remoteParticipantCursor = mainCursor;
        EXPECT_TRUE(logtest::logged(c.line)) << logtest::allLogged();
        EXPECT_FALSE(logtest::logged("due to lost liveliness"));
        EXPECT_TRUE(exists(prefix)) << "the record stays";
        /* Removed for the next case. */
        participant_->statelessDiscoveryReader = 0;
        ASSERT_TRUE(
            rbeModifyRecord(participant_, prefix, worker_, [](PRESRemoteParticipantRW &rw) { rw.unregistered = 1; }));
        (void)fire();
        ASSERT_FALSE(exists(prefix)) << logtest::allLogged();
    }
}

TEST_F(RemoteParticipantPurgeTest, TheShortestLeaseAmongManyIsThePeriod)
{
    const ORXNtpTime leases[] = {{8, 0}, {2, 0x80000000u}, {2, 0x80000000u}, {60, 0}};
    uint32_t instance = 1;
    for (const ORXNtpTime &lease : leases) {
        ASSERT_NO_FATAL_FAILURE(add({0x0C0C0D0Du, 2u, instance++}, lease, 0, 0));
    }
    const ORXNtpTime expected = {2, 0x80000000u};
    EXPECT_TRUE(rppSame(fire(), expected));
}

TEST_F(RemoteParticipantPurgeTest, OnlyAShorterPeriodIsTakenAndAStartedEventIsReTimed)
{
    const ORXNtpTime shorter = {10, 0};
    const ORXNtpTime longer = {40, 0};
    PRESRemoteParticipantPurgeListener_updateDetectionPeriod(listener_, &RPP_DETECTION);
    EXPECT_TRUE(rppSame(period(), RPP_DETECTION)) << "equal: nothing";
    PRESRemoteParticipantPurgeListener_updateDetectionPeriod(listener_, &longer);
    EXPECT_TRUE(rppSame(period(), RPP_DETECTION)) << "longer: nothing";
    PRESRemoteParticipantPurgeListener_updateDetectionPeriod(listener_, &shorter);
    EXPECT_TRUE(rppSame(period(), shorter)) << "shorter before the start: stored";
    EXPECT_EQ(PRESRemoteParticipantPurgeListener_isStarted(listener_), 0) << "and not posted";
    ASSERT_EQ(PRESRemoteParticipantPurgeListener_start(listener_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESRemoteParticipantPurgeListener_isStarted(listener_), 1);
    const ORXNtpTime quarter = {0, 0x40000000u};
    PRESRemoteParticipantPurgeListener_updateDetectionPeriod(listener_, &quarter);
    EXPECT_TRUE(rppSame(period(), quarter));
    /* Re-timed: the walk runs on the event thread within the new period
     * and puts the detection period back (empty table). */
    EXPECT_TRUE(testsupport::pollUntil([&] { return rppSame(period(), RPP_DETECTION); })) << logtest::allLogged();
}

/* The event thread removes an unregistered participant whose lease ran
 * out, its builtin endpoints leaving the service with it. */
TEST_F(RemoteParticipantPurgeTest, TheEventRemovesAnUnregisteredParticipantAndItsEndpoints)
{
    participant_->property.remoteParticipantLivelinessCheckPeriod = {0, 0x20000000u}; /* 125 ms */
    PRESRemoteParticipantPurgeListener_delete(listener_);
    listener_ = nullptr;
    ASSERT_EQ(PRESParticipant_startRemoteParticipantPurge(participant_, worker_), 1) << logtest::allLogged();
    listener_ = participant_->purgeListener;
    ASSERT_NE(listener_, nullptr);

    const MIGRtpsGuidPrefix gone = {0x0C0C0D0Du, 3u, 1u};
    const MIGRtpsGuidPrefix staying = {0x0C0C0D0Du, 3u, 2u};
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u;
    ASSERT_NO_FATAL_FAILURE(add(gone, {1, 0}, 10, 0));
    ASSERT_NO_FATAL_FAILURE(add(staying, {1, 0}, 10, 0));
    ASSERT_EQ(assertEndpoints(gone), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoints(staying), 1) << logtest::allLogged();
    ASSERT_FALSE(known(gone).empty());
    /* Discovery unregisters one of them. */
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr, worker_));
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &gone));
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(rw, nullptr);
    rw->unregistered = 1;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);

    EXPECT_TRUE(testsupport::pollUntil([&] { return !exists(gone); })) << logtest::allLogged();
    EXPECT_TRUE(known(gone).empty()) << "its endpoints left the service";
    EXPECT_TRUE(exists(staying)) << "a registered participant stays without the stateless reader";
    EXPECT_FALSE(known(staying).empty());
}

/* In production nobody calls the purge: the participant's enabling starts
 * it through the remote operations, the stale participant goes on the
 * event thread, and the participant's deletion frees the listener. */
TEST_F(RemoteParticipantPurgeTest, TheParticipantsEnablingStartsThePurge)
{
    participant_->property.remoteParticipantLivelinessCheckPeriod = {0, 0x20000000u}; /* 125 ms */
    PRESRemoteParticipantPurgeListener_delete(listener_);
    listener_ = nullptr;
    ASSERT_EQ(PRESParticipant_attachRemoteParticipantOperations(participant_), 1);
    EXPECT_EQ(PRESParticipant_attachRemoteParticipantOperations(participant_), 0) << "installed once";
    EXPECT_EQ(participant_->purgeListener, nullptr);

    const MIGRtpsGuidPrefix stale = {0x0C0C0D0Du, 4u, 1u};
    const MIGRtpsGuidPrefix silentButRegistered = {0x0C0C0D0Du, 4u, 2u};
    ASSERT_NO_FATAL_FAILURE(add(stale, {1, 0}, 10, 1));
    ASSERT_NO_FATAL_FAILURE(add(silentButRegistered, {1, 0}, 10, 0));
    ASSERT_EQ(PRESParticipant_enable(participant_, nullptr, nullptr, nullptr, nullptr, nullptr, worker_), 1)
        << logtest::allLogged();
    ASSERT_NE(participant_->purgeListener, nullptr);
    EXPECT_EQ(PRESRemoteParticipantPurgeListener_isStarted(participant_->purgeListener), 1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !exists(stale); })) << logtest::allLogged();
    /* The event thread logs the removal after the record is gone. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("due to lost liveliness."); }))
        << logtest::allLogged();
    EXPECT_TRUE(exists(silentButRegistered)) << "a registered participant stays without the stateless reader";
}

} // namespace
