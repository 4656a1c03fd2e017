/* The reliable-queue status of a writer in the service rig: the check's
 * counters and kinds for every kind of crossing, the status event (posted
 * on a passive generator the test fires) with its heartbeat switch and its
 * delivery through the listener chain, crossings that nothing observes
 * (settled without the event), and acknowledgements reported through the
 * service's first-unacknowledged routine. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/facade/WriterServiceProperty.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/protocol/PsWriterSampleListener.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/participant/Participant.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/RecordingGenerator.h"

namespace {

/* What the fake reliable writer service was last told. */
struct HeartbeatCalls {
    int calls = 0;
    // The value -1 means that no rate was ever set, which keeps it apart from 0, the normal rate,
    // and 1, the fast one.
    int32_t useFast = -1;
};
HeartbeatCalls g_heartbeat;

// Installed in the reliable writer service in place of its property routine. It counts the calls
// and keeps the heartbeat switch, and its return value of 1 tells the caller that the change was
// accepted.
int32_t recordSetWriterProperty(COMMENDWriterService *, const VRAKWeakReference *, const void *property,
                                VRAKWorker *) noexcept
{
    ++g_heartbeat.calls;
    g_heartbeat.useFast = static_cast<const COMMENDSrWriterServiceWriterProperty *>(property)->useFastHeartbeat;
    return 1;
}

/* The writer listener's reliable-queue operation. */
struct QueueCalls {
    int calls = 0;
    PRESReliableQueueStatus last{};
};
QueueCalls g_queue;

void onReliableQueue(PRESPsWriterListener *, PRESPsWriter *, const void *status, VRAKWorker *) noexcept
{
    ++g_queue.calls;
    // The status arrives untyped and is copied, so a test can look at it after the event has ended
    // and the writer's own record has moved on.
    g_queue.last = *static_cast<const PRESReliableQueueStatus *>(status);
}

class PsWriterReliableQueueTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // Both records are globals shared by the tests in this file, so they are cleared before
        // each one.
        g_heartbeat = {};
        g_queue = {};
        // With the table zeroed, the two operations set below are the only ones this service
        // offers. A path that called another one would hit a null pointer.
        memset(&reliable_.parent, 0, sizeof(reliable_.parent));
        reliable_.parent.write = psrig::recordWrite;
        reliable_.parent.setWriterProperty = recordSetWriterProperty;
        memset(&listener_, 0, sizeof(listener_));
        listener_.onPublicationReliableQueue = onReliableQueue;
    }
    void TearDown() override
    {
        // The rig goes first because its service points to the generator. The generator is still
        // null when a test did not use this class's start or failed early in it.
        rig_.finish();
        if (events_ != nullptr) ORXEventPassiveGenerator_delete(events_);
        PresLogTest::TearDown();
    }
    void start(int32_t reliabilityKind, int32_t low, int32_t high)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = reliabilityKind;
        ASSERT_TRUE(rig_.start(settings));
        // Needs the rig's clock, so it can be made only after the rig has started. Nothing fires
        // by itself: events stay pending until a test calls fire().
        events_ = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
        ASSERT_NE(events_, nullptr);
        PRESPsService &s = rig_.service;
        // One recording service plays both protocol writers, so a test can pick either reliability
        // kind without further setup.
        s.bestEffortWriterService = &reliable_.parent;
        s.reliableWriterService = &reliable_.parent;
        s.eventGenerator = &events_->parent;
        PRESPsService_fillListeners(&s);
        s.core.enabled = 1;
        PRESPsService_installWriterBookkeeping(&s);
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.reliableProtocol.lowWatermark = low;
            rw->settings.reliableProtocol.highWatermark = high;
            rw->settings.reliableProtocol.heartbeatPeriod = {1, 0};
            // The fraction 0x40000000 is a quarter of a second in NTP format, against a normal
            // period of one second. Because the two differ, a watermark crossing has a heartbeat
            // switch to make; tests without that switch set them equal.
            rw->settings.reliableProtocol.fastHeartbeatPeriod = {0, 0x40000000u};
            // The check calls the queue full when the total count reaches this window, so going
            // from 7 to 8 is the crossing the tests use.
            rw->sendWindowSize = 8;
        }));
    }
    // The arguments are the total count before and after, then the largest count before and after.
    // Fullness follows the totals and the watermarks follow the largest counts, so the two can be
    // moved independently.
    void check(int32_t a, int32_t b, int32_t c, int32_t d)
    {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            PRESPsService_checkReliableQueueStatus(&rig_.service, rw, a, b, c, d, rig_.worker);
        }));
    }
    // Copies the row while the area is held, so the tests can compare fields afterwards without
    // holding it. Later changes to the writer need a new snapshot.
    PRESPsServiceWriterRW snapshot()
    {
        PRESPsServiceWriterRW copy;
        memset(&copy, 0, sizeof(copy));
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { copy = *rw; }));
        return copy;
    }
    // Sets the listener at the writer's own level of the chain. Tests that skip this call leave
    // the crossings without an observer.
    void listen(uint32_t mask)
    {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->writerListener = &listener_;
            rw->writerListenerMask = (int32_t)mask;
        }));
    }
    // Dereferences the generator, so it works only after this class's start has run.
    int32_t pending() { return VRAKInlineList_getSize(&events_->pendingList); }
    // Runs what is pending on the calling thread with the rig's worker, so the effects are visible
    // as soon as it returns.
    void fire() { (void)ORXEventPassiveGenerator_fireWithParams(events_, -1, rig_.worker, nullptr); }
    void write(unsigned char first)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1);
    }

    psrig::Rig rig_;
    psrig::RecordingService reliable_;
    ORXEventPassiveGenerator *events_ = nullptr;
    PRESPsWriterListener listener_;
};

/* One check: counts before and after, what the record holds then. */
struct CheckCase {
    const char *name;
    // The totals are measured against the send window and the largest counts against the
    // watermarks. In fullAtTheSendWindow, 7 to 8 fills the queue while the largest count stays at
    // 4, below the high watermark of 5.
    int32_t totalBefore, totalAfter, largestBefore, largestAfter;
    int32_t full, empty, high, low; /* change counters afterwards */
    int32_t kind;                   /* -1: none stored, nothing posted */
    // Zero here means that no watermark has been crossed yet, the state of a fresh writer.
    int32_t watermarkState;
};

class CheckTable : public PsWriterReliableQueueTest, public ::testing::WithParamInterface<CheckCase> {};

/* Watermarks low 2, high 5; send window 8. */
const CheckCase kChecks[] = {
    {"nothingCrossed", 3, 4, 3, 4, 0, 0, 0, 0, -1, 0},
    {"fullAtTheSendWindow", 7, 8, 4, 4, 1, 0, 0, 0, PRES_RELIABLE_QUEUE_EVENT_KIND_FULL, 0},
    {"fullOutranksHigh", 7, 8, 4, 5, 1, 0, 1, 0, PRES_RELIABLE_QUEUE_EVENT_KIND_FULL, PRES_PS_WRITER_WATERMARK_HIGH},
    {"emptied", 3, 0, 3, 0, 0, 1, 0, 1, PRES_RELIABLE_QUEUE_EVENT_KIND_EMPTY, PRES_PS_WRITER_WATERMARK_LOW},
    {"highOnlyWhenReachedFromBelow", 5, 6, 5, 6, 0, 0, 0, 0, -1, 0},
    {"highInOneJump", 1, 7, 1, 7, 0, 0, 1, 0, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK,
     PRES_PS_WRITER_WATERMARK_HIGH},
    {"lowLandingOnIt", 4, 2, 4, 2, 0, 0, 0, 1, PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK,
     PRES_PS_WRITER_WATERMARK_LOW},
    {"belowLowAlready", 2, 1, 2, 1, 0, 0, 0, 0, -1, 0},
};

TEST_P(CheckTable, CountsEachCrossingAndStoresTheKindOfHighestPriority)
{
    const CheckCase &c = GetParam();
    start(PRES_PS_RELIABILITY_RELIABLE, 2, 5);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    check(c.totalBefore, c.totalAfter, c.largestBefore, c.largestAfter);
    // Taken before any firing. The event would hand the status to the listener and consume the
    // change counters compared below.
    const PRESPsServiceWriterRW rw = snapshot();
    const PRESReliableQueueStatus &s = rw.reliableQueueStatus;
    EXPECT_EQ(s.full_reliable_writer_cache_count.total_count_change, c.full);
    EXPECT_EQ(s.empty_reliable_writer_cache_count.total_count_change, c.empty);
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count_change, c.high);
    EXPECT_EQ(s.low_watermark_reliable_writer_cache_count.total_count_change, c.low);
    // On a fresh writer with one check, the running total and the change are the same number. They
    // part once a listener or a reset read has consumed the change.
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count, c.high);
    EXPECT_EQ(s.unacknowledged_sample_count, c.totalAfter);
    EXPECT_EQ(rw.unackedSampleCount, c.totalAfter);
    // The peak is raised by the count after the step and not by the one before it: emptied goes
    // from 3 to 0, and the peak of the fresh record stays 0.
    EXPECT_EQ(s.unacknowledged_sample_count_peak, c.totalAfter);
    EXPECT_EQ(rw.watermarkState, c.watermarkState);
    // One event at most, even when a step makes two crossings. fullOutranksHigh counts both full
    // and high but posts once, under the kind of higher priority.
    EXPECT_EQ(pending(), c.kind < 0 ? 0 : 1);
    if (c.kind >= 0) {
        EXPECT_EQ(s.last_event_kind, c.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Crossings, CheckTable, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

/* A batching writer's queue becomes full by its batch flushes: when the
 * last flush found the history full and the one before did not, whatever
 * the counts say. */
TEST_F(PsWriterReliableQueueTest, ABatchingWritersQueueIsFullWhenAFlushFirstFindsItFull)
{
    struct Row {
        const char *name;
        int32_t last, previous;
        int32_t before, after;
        int32_t full;
    };
    const Row rows[] = {
        {"first full flush", 1, 0, 3, 3, 1},
        {"still full", 1, 1, 3, 3, 0},
        {"no longer full", 0, 1, 3, 3, 0},
        {"at the send window but the flush went out", 0, 0, 7, 8, 0},
    };
    start(PRES_PS_RELIABILITY_RELIABLE, 2, 5);
    for (const Row &row : rows) {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->batchEnabled = 1;
            rw->batchFlushFull = row.last;
            rw->previousBatchFlushFull = row.previous;
            // No listener consumes the changes in this test, so the counter is reset by hand to
            // make each row's result stand alone.
            rw->reliableQueueStatus.full_reliable_writer_cache_count.total_count_change = 0;
        }));
        check(row.before, row.after, row.before, row.after);
        EXPECT_EQ(snapshot().reliableQueueStatus.full_reliable_writer_cache_count.total_count_change, row.full)
            << row.name;
    }
}

// Watermarks 1 and 3. The event, not the check, talks to the protocol writer: the check moves the
// watermark state and posts, and the rate follows when the event fires.
TEST_F(PsWriterReliableQueueTest, TheEventSwitchesToTheFastHeartbeatAtTheHighWatermarkAndBackAtTheLow)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 1, 3);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    // Going from 2 to 3 lands on the high watermark, which is enough to count as reaching it.
    check(2, 3, 2, 3);
    EXPECT_EQ(pending(), 1);
    fire();
    EXPECT_EQ(pending(), 0) << logtest::allLogged();
    EXPECT_EQ(g_heartbeat.calls, 1);
    EXPECT_EQ(g_heartbeat.useFast, 1);
    EXPECT_EQ(snapshot().fastHeartbeat, 1);
    ASSERT_EQ(g_queue.calls, 1);
    EXPECT_EQ(g_queue.last.high_watermark_reliable_writer_cache_count.total_count_change, 1);
    EXPECT_EQ(g_queue.last.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK);
    /* Taken by the listener: the record's changes are consumed. */
    EXPECT_EQ(snapshot().reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count_change, 0);

    /* Staying above the high watermark changes nothing more. */
    check(3, 4, 3, 4);
    EXPECT_EQ(pending(), 0);

    // From 4 down to 1, the low watermark. The steps between do not matter, and as one sample
    // remains the queue is not reported as empty.
    check(4, 1, 4, 1);
    fire();
    EXPECT_EQ(g_heartbeat.calls, 2);
    EXPECT_EQ(g_heartbeat.useFast, 0);
    EXPECT_EQ(snapshot().fastHeartbeat, 0);
    EXPECT_EQ(g_queue.calls, 2);
    EXPECT_EQ(g_queue.last.low_watermark_reliable_writer_cache_count.total_count_change, 1);
    // The running total still holds the earlier high crossing, although its change was consumed by
    // the first event.
    EXPECT_EQ(g_queue.last.high_watermark_reliable_writer_cache_count.total_count, 1);
}

TEST_F(PsWriterReliableQueueTest, WithPeriodsAlikeTheStateSwitchesButTheProtocolWriterIsLeftAlone)
{
    // With the low watermark at 0 and the high one at 1, a single sample written and acknowledged
    // crosses both.
    start(PRES_PS_RELIABILITY_RELIABLE, 0, 1);
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // Equal periods make a rate change pointless for the protocol writer, but the record still
        // has to track which rate would apply.
        rw->settings.reliableProtocol.fastHeartbeatPeriod = rw->settings.reliableProtocol.heartbeatPeriod;
    }));
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    /* One sample written and acknowledged, twice: each crossing still
     * reaches the listener and moves the state. */
    for (int round = 1; round <= 2; ++round) {
        check(0, 1, 0, 1);
        fire();
        EXPECT_EQ(snapshot().fastHeartbeat, 1);
        // This step empties the queue and reaches the low watermark at once, yet posts a single
        // event. A round therefore gives two deliveries, one per check.
        check(1, 0, 1, 0);
        fire();
        EXPECT_EQ(snapshot().fastHeartbeat, 0);
        EXPECT_EQ(snapshot().watermarkState, PRES_PS_WRITER_WATERMARK_LOW);
        EXPECT_EQ(g_queue.calls, 2 * round);
    }
    EXPECT_EQ(g_heartbeat.calls, 0) << logtest::allLogged();
}

// The event carries no state of its own from the moment of posting. It reads the writer when it
// fires, so two quick crossings merge into one delivery that holds both changes.
TEST_F(PsWriterReliableQueueTest, TwoCrossingsBeforeTheEventFiresReachTheListenerOnceAndLeaveTheRateAlone)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 1, 3);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    check(2, 3, 2, 3);
    // From 3 to 1 undoes the high state before the event has run, so at firing time the wanted
    // rate equals the current one.
    check(3, 1, 3, 1);
    EXPECT_EQ(pending(), 1) << "the second post updates the pending event of the writer";
    fire();
    /* The event saw the low state with the fast rate never switched on. */
    EXPECT_EQ(g_heartbeat.calls, 0);
    ASSERT_EQ(g_queue.calls, 1);
    EXPECT_EQ(g_queue.last.high_watermark_reliable_writer_cache_count.total_count_change, 1);
    EXPECT_EQ(g_queue.last.low_watermark_reliable_writer_cache_count.total_count_change, 1);
}

// No listener is set, but the periods differ, so the events run for the heartbeat switch. They
// must leave the change counters alone: only a delivery or a read with reset may consume them.
TEST_F(PsWriterReliableQueueTest, WithoutAListenerTheChangesKeepGrowingForTheGetter)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 1, 3);
    check(2, 3, 2, 3);
    fire();
    check(3, 1, 3, 1);
    fire();
    EXPECT_EQ(g_queue.calls, 0);
    const PRESReliableQueueStatus s = snapshot().reliableQueueStatus;
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count_change, 1);
    EXPECT_EQ(s.low_watermark_reliable_writer_cache_count.total_count_change, 1);
}

TEST_F(PsWriterReliableQueueTest, AnEventForAWriterNoLongerEnabledDeliversNothing)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 1, 3);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    check(2, 3, 2, 3);
    // The state changes after the post and before the firing, so the event itself has to notice
    // that the writer is gone.
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    fire();
    // Put back so that the rig's shutdown meets the writer in the state it was started in.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_EQ(g_queue.calls, 0);
    EXPECT_EQ(g_heartbeat.calls, 0);
}

TEST_F(PsWriterReliableQueueTest, AcknowledgementsMakeSamplesReclaimableAndAnEmptyQueueIsReported)
{
    // The high watermark of 100 is out of reach for three samples, so the crossings of interest
    // here are those at the bottom of the queue.
    start(PRES_PS_RELIABILITY_RELIABLE, 0, 100);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    write(1);
    write(2);
    write(3);
    ASSERT_EQ(rig_.held(), 3);
    // Runs and then forgets whatever the writes posted, so the counts below start from the
    // acknowledgements.
    fire();
    g_queue = {};
    // The number is the first one not acknowledged, so 2 acknowledges sample 1 alone. The history
    // goes from three held samples to two.
    const VRAKSequenceNumber two = {0, 2};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(PRESPsService_firstUnackedSnChanged(&rig_.service, rw, &two, 0, nullptr, 0, rig_.worker), 1);
    }));
    EXPECT_EQ(rig_.held(), 2);
    EXPECT_EQ(pending(), 0) << "no kind: nothing posted";
    // One past the last sample written: 4 acknowledges samples 1 to 3 and leaves nothing held.
    const VRAKSequenceNumber four = {0, 4};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(PRESPsService_firstUnackedSnChanged(&rig_.service, rw, &four, 0, nullptr, 0, rig_.worker), 1);
    }));
    EXPECT_EQ(rig_.held(), 0);
    EXPECT_EQ(snapshot().unackedSampleCount, 0);
    fire();
    ASSERT_EQ(g_queue.calls, 1);
    EXPECT_EQ(g_queue.last.empty_reliable_writer_cache_count.total_count_change, 1);
    // Reaching 0 also lands on the low watermark of 0. The stored kind is the empty one, as it
    // ranks higher.
    EXPECT_EQ(g_queue.last.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_EMPTY);
}

/* The listener operation over both cookies: one holding only the writer's
 * reference (the row is opened), and the one enabling gives the protocol
 * writers, which carries the writer's row and is used with the writer's
 * area held, as the reliable writer calls it (no cursor). Either applies
 * the report and refuses a writer that is no longer enabled. */
class PsWriterFirstUnackedCookieTest : public PsWriterReliableQueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PsWriterFirstUnackedCookieTest, TheReportFindsTheWriterAndRefusesOneNoLongerEnabled)
{
    const bool withRow = GetParam();
    start(PRES_PS_RELIABILITY_RELIABLE, 0, 100);
    write(1);
    write(2);
    COMMENDWriterSampleListener listener;
    memset(&listener, 0, sizeof(listener));
    listener.userData = &rig_.service;
    // The cookie starts with the writer's weak reference. With the other bytes zero it names no
    // row, so the operation has to open the row itself.
    uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {};
    memcpy(cookie, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    const auto report = [&](uint32_t firstUnacked) {
        const VRAKSequenceNumber sn = {0, firstUnacked};
        const auto call = [&] {
            return zeph::pres::detail::writerSampleListenerOnFirstUnackedSnChange(&listener, nullptr, cookie, nullptr,
                                                                                  0, &sn, rig_.worker);
        };
        if (!withRow) return call();
        int32_t result = -1;
        // The cookie now points at the open row, which is valid only while the area is held. It is
        // therefore filled and used inside the same hold, and refilled for the next report.
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            zeph::pres::detail::fillWriterCookie(cookie, rig_.writer.writerRef, 0, rw);
            result = call();
        }));
        return result;
    };
    // Two samples were written, and 2 as the first unacknowledged number frees sample 1 and leaves
    // one held.
    EXPECT_EQ(report(2), 1) << logtest::allLogged();
    EXPECT_EQ(rig_.held(), 1);
    EXPECT_EQ(snapshot().unackedSampleCount, 1);
    EXPECT_EQ(report(3), 1);
    EXPECT_EQ(rig_.held(), 0);

    /* A writer that is no longer enabled: refused, logged. */
    write(3);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    // The number 4 would free sample 3. The refusal comes before the history is touched, so the
    // sample is still held at the end.
    EXPECT_EQ(report(4), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_TRUE(logged("already destroyed"));
    EXPECT_EQ(rig_.held(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cookies, PsWriterFirstUnackedCookieTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &caseInfo) {
                             return std::string(caseInfo.param ? "WithTheWritersRow" : "WithTheReferenceOnly");
                         });

TEST_F(PsWriterReliableQueueTest, ABestEffortWriterOnlyHandsTheNumberToTheHistory)
{
    // The high watermark is 1, low enough that a queue check would have something to react to if
    // it ran.
    start(1 /* best effort */, 0, 1);
    const VRAKSequenceNumber two = {0, 2};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // A planted value. The queue check overwrites this count, so finding 7 again afterwards
        // proves that the check was skipped.
        rw->reliableQueueStatus.unacknowledged_sample_count = 7;
        EXPECT_EQ(PRESPsService_firstUnackedSnChanged(&rig_.service, rw, &two, 0, nullptr, 0, rig_.worker), 1);
    }));
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(snapshot().reliableQueueStatus.unacknowledged_sample_count, 7) << "no queue check";
}

/* The secure volatile message writer's acknowledgement by all its
 * readers posts the key-revision event (key revisions in use) after the
 * history took the change, with the number the history has the writer
 * acknowledged up to: the reported one; with a flow controller the one
 * after the highest both acknowledged and sent (here 1, though the
 * readers report 3); in keep-duration mode with a flow controller the
 * history's first non-reclaimable number. A refused post fails the
 * report. */
struct KeyRevisionCase {
    const char *name;
    bool flowController;
    bool keepDurationMode;
    uint32_t carried;
};

class KeyRevisionSnTable : public PsWriterReliableQueueTest, public ::testing::WithParamInterface<KeyRevisionCase> {
protected:
    void SetUp() override
    {
        PsWriterReliableQueueTest::SetUp();
        memset(&participant_, 0, sizeof(participant_));
        participant_.keyRevisionMaxHistoryDepth = 2;
    }
    // Hides the three-argument start of the base class and does less. It makes no passive
    // generator, so pending() and fire() must not be used in this class; posts are read from
    // posts_ instead.
    void start()
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        // The object id marks this writer as the secure volatile message writer, whose
        // acknowledgements are the ones that post the key-revision event.
        settings.objectId = PRES_PS_SECURE_VOLATILE_WRITER_OID;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.core.participant = &participant_;
        rig_.service.facadeEventGenerator = &posts_.parent;
        PRESPsService_installWriterBookkeeping(&rig_.service);
    }
    /* The readers report the first unacknowledged number firstUnacked. */
    int32_t report(uint32_t firstUnacked, const KeyRevisionCase &c)
    {
        int32_t result = -1;
        const VRAKSequenceNumber sn = {0, firstUnacked};
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // The participant's address is used simply as a non-null pointer to put the writer in
            // flow-controlled mode.
            rw->flowController = c.flowController ? static_cast<void *>(&participant_) : nullptr;
            rw->keepDurationMode = c.keepDurationMode ? 1 : 0;
            /* Sent and acknowledged up to 1 only. */
            PRESWriterHistoryDriver *driver = rw->writerHistoryDriver;
            // Holds the history's own figures at 1 while the readers report more. The next number
            // after 1 is 2, so the flow-controlled case must carry 2 although the report says 3.
            driver->highestAckedSn[0] = {0, 1};
            // The driver may have no array of completed numbers, so it is written only when
            // present.
            if (driver->highestCompletedSn != nullptr) driver->highestCompletedSn[0] = {0, 1};
            result = PRESPsService_firstUnackedSnChanged(&rig_.service, rw, &sn, 0, nullptr, 0, rig_.worker);
            // Cleared before the area is released, so that later work on the writer does not take
            // the participant for a flow controller.
            rw->flowController = nullptr;
        }));
        return result;
    }
    // Picks the posts made on the key-revision record by the address of its listener, so events
    // posted on other records do not disturb the comparison. Only the low word is kept, which is
    // enough for numbers this small.
    std::vector<uint32_t> carried() const
    {
        std::vector<uint32_t> out;
        for (const auto &p : posts_.posts) {
            if (p.listener == &rig_.service.core.eventListeners[PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD].parent) {
                out.push_back(p.cookie.low);
            }
        }
        return out;
    }
    PRESParticipant participant_;
    psrig::RecordingGenerator<VRAKSequenceNumber> posts_;
};

TEST_P(KeyRevisionSnTable, theEventCarriesTheNumberTheHistoryHasAcknowledged)
{
    const KeyRevisionCase &c = GetParam();
    // A failed ASSERT inside start() returns from start() alone. This wrapper stops the test as
    // well, before it writes to a rig that is not ready.
    ASSERT_NO_FATAL_FAILURE(start());
    write(1);
    write(2);
    write(3);
    // The report of 3 acknowledges samples 1 and 2, so one of the three stays held whichever
    // number the event carries.
    EXPECT_EQ(report(3, c), 1) << logtest::allLogged();
    EXPECT_EQ(carried(), std::vector<uint32_t>{c.carried});
    EXPECT_EQ(rig_.held(), 1) << "the history took the change before the event";

    // From here the recording generator refuses posts, which makes the event fail after the
    // history has already taken the change.
    posts_.refuseFrom = 0;
    // The result is 0 because of the refused post, but nothing is rolled back: sample 3 is freed
    // all the same, as the held count below shows.
    EXPECT_EQ(report(4, c), 0);
    EXPECT_TRUE(logged("key revision acknowledgement event"));
    EXPECT_EQ(rig_.held(), 0) << "the change stands";
    // The participant is a zeroed record with one field set, so it is detached before the rig
    // finishes.
    rig_.service.core.participant = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyRevisionSnTable,
                         ::testing::Values(KeyRevisionCase{"reported", false, false, 3},
                                           KeyRevisionCase{"keepDurationWithoutFlowController", false, true, 3},
                                           KeyRevisionCase{"flowController", true, false, 2},
                                           KeyRevisionCase{"flowControllerInKeepDurationMode", true, true, 3}),
                         [](const ::testing::TestParamInfo<KeyRevisionCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace

namespace {

/* The reliable writer halves a session's send window: the writer's window
 * follows, the watermarks scale down with it (8 and 2 of a queue of 16
 * become 4 and 1) and pass the five samples the session holds, which is a
 * high-watermark crossing without any sample moving; the same window
 * again changes nothing. */
TEST_F(PsWriterReliableQueueTest, AHalvedSendWindowMovesTheHighWatermarkPastTheQueueOnce)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 2, 8);
    listen(PRES_PS_STATUS_RELIABLE_QUEUE);
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // Window, maximum window and queue size all start at 16, so the watermarks of 2 and 8
        // apply unscaled until the window changes.
        rw->settings.reliableProtocol.maxSendWindowSize = 16;
        rw->settings.sendQueueSize = 16;
        rw->sendWindowSize = 16;
    }));
    // Five samples stay below the high watermark of 8, so no high crossing is made by writing
    // them.
    for (unsigned char i = 1; i <= 5; ++i) write(i);
    fire();
    g_queue = {};
    COMMENDWriterSampleListener listener;
    memset(&listener, 0, sizeof(listener));
    listener.userData = &rig_.service;
    uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {};
    memcpy(cookie, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    // The crossing is checked as a step from this baseline, which keeps the test independent of
    // what the writes counted.
    const int32_t highBefore = snapshot().reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count;

    // A negative start value shows whether the operation filled in its output, which has to be
    // zero or more.
    int32_t samplesPerHeartbeat = -7;
    // Called without holding the writer's area, since the cookie has the reference alone and the
    // operation opens the row. A window of 8 out of 16 turns the high watermark into 8 * 8 / 16 =
    // 4, and the five held samples are now above it.
    EXPECT_EQ(zeph::pres::detail::writerSampleListenerOnSendWindowChange(&listener, cookie, &samplesPerHeartbeat, 8,
                                                                         rig_.worker),
              1)
        << logtest::allLogged();
    PRESPsServiceWriterRW now = snapshot();
    EXPECT_EQ(now.sendWindowSize, 8);
    EXPECT_GE(samplesPerHeartbeat, 0);
    EXPECT_EQ(now.watermarkState, PRES_PS_WRITER_WATERMARK_HIGH);
    EXPECT_EQ(now.reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count, highBefore + 1);
    EXPECT_EQ(pending(), 1);
    fire();
    ASSERT_EQ(g_queue.calls, 1);
    EXPECT_EQ(g_queue.last.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK);

    // The same window of 8 once more. Scaling must start from the configured watermarks and not
    // from the already halved ones, or a repeated report would keep lowering them; here nothing
    // moves.
    EXPECT_EQ(zeph::pres::detail::writerSampleListenerOnSendWindowChange(&listener, cookie, &samplesPerHeartbeat, 8,
                                                                         rig_.worker),
              1);
    EXPECT_EQ(pending(), 0) << "the window did not move";
    EXPECT_EQ(snapshot().reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count, highBefore + 1);
}

} // namespace

namespace {

/* A keep-duration update from the protocol writer: a new duration is
 * spread over the samples the history holds at most (8: three quarters,
 * 6, is the threshold); a writer without that limit keeps its share; the
 * elapsed-sample check runs in every case. */
TEST_F(PsWriterReliableQueueTest, ANewKeepDurationIsSpreadOverTheSampleLimitOrLeftAloneWithoutOne)
{
    start(PRES_PS_RELIABILITY_RELIABLE, 0, 100);
    COMMENDWriterSampleListener listener;
    memset(&listener, 0, sizeof(listener));
    listener.userData = &rig_.service;
    uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {};
    memcpy(cookie, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    const ORXNtpTime keep = {4, 0}, now = {10, 0};
    struct Case {
        int32_t maxSamples;
        bool spread;
    } cases[] = {{8, true}, {0, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.maxSamples);
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.resourceLimitsQosPolicy.maxSamples = k.maxSamples;
            // Recognisable values that the calculation would not produce by chance. If they are
            // still there afterwards, the writer's share was left alone.
            rw->keepDurationSlot = {9, 9};
            rw->keepDurationSpinThreshold = 77;
        }));
        VRAKSequenceNumber firstNonElapsed = {0, 0};
        ORXNtpTime next = {0, 0};
        // Success is expected in both cases: having no sample limit is a valid setting and not an
        // error.
        EXPECT_EQ(zeph::pres::detail::writerSampleListenerOnFirstNonElapsedSnUpdate(&listener, cookie, &firstNonElapsed,
                                                                                    &next, &keep, &now, rig_.worker),
                  1)
            << logtest::allLogged();
        const PRESPsServiceWriterRW rw = snapshot();
        if (k.spread) {
            ORXNtpTime share = {0, 0};
            int32_t threshold = 0;
            // The expected share comes from the service's own routine with the same duration and
            // limit, so this test checks that the result is stored and not how it is rounded.
            PRESPsService_computeKeepDurationShare(&share, &threshold, &keep, 0, 0, 8);
            EXPECT_EQ(rw.keepDurationSlot.sec, share.sec);
            EXPECT_EQ(rw.keepDurationSlot.frac, share.frac);
            // Three quarters of the limit: 8 * 3 / 4 = 6.
            EXPECT_EQ(rw.keepDurationSpinThreshold, 6);
        } else {
            EXPECT_EQ(rw.keepDurationSlot.sec, 9);
            EXPECT_EQ(rw.keepDurationSlot.frac, 9u);
            EXPECT_EQ(rw.keepDurationSpinThreshold, 77);
        }
    }
}

} // namespace

namespace {

/* Crossings no listener takes: with the heartbeat periods alike they are
 * settled without an event, the counts stay exact for the getter and the
 * writer's status condition is triggered. */
class RqsUnobservedTest : public PsWriterReliableQueueTest {
protected:
    void SetUp() override
    {
        PsWriterReliableQueueTest::SetUp();
        // Watermarks 0 and 1, so a check from 0 to 1 is a high crossing and one from 1 to 0 is
        // both a low crossing and an empty queue.
        start(PRES_PS_RELIABILITY_RELIABLE, 0, 1);
        // A fatal failure inside start() ends only that function, so it has to be looked for here
        // before the row is used.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // With equal periods no crossing needs the protocol writer, so a listener is the one
            // remaining reason to post an event.
            rw->settings.reliableProtocol.fastHeartbeatPeriod = rw->settings.reliableProtocol.heartbeatPeriod;
        }));
        // The status condition is protected by an area of its own, which has to exist before the
        // condition is initialized with it.
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_EQ(PRESStatusCondition_initialize(&rig_.writer.statusCondition, conditionEa_, rig_.worker),
                  PRES_RETURN_OK);
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the area was made. Otherwise the condition is finalized
        // before its area is destroyed, and both come before the base class finishes the rig that
        // owns the worker and the factory used here.
        if (conditionEa_ != nullptr) {
            (void)PRESStatusCondition_finalize(&rig_.writer.statusCondition, rig_.worker);
            VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        }
        PsWriterReliableQueueTest::TearDown();
    }
    /* One sample written and acknowledged, n times. */
    void roundTrips(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The first check crosses the high watermark and the second the low one while emptying
            // the queue, so n rounds add n to each of the three counters.
            check(0, 1, 0, 1);
            check(1, 0, 1, 0);
        }
    }
    uint32_t activeBits() const
    {
        // Read atomically and without taking the condition's area, so the tests can look at the
        // bits at any point.
        return __atomic_load_n(&rig_.writer.statusCondition.activeStatuses, __ATOMIC_SEQ_CST);
    }
    int32_t triggerValue() const
    {
        return __atomic_load_n(&rig_.writer.statusCondition.parent.triggerValue, __ATOMIC_SEQ_CST);
    }
    // A nonzero reset consumes the change counters and clears the status bit as part of the read;
    // zero only looks.
    PRESReliableQueueStatus read(int32_t reset)
    {
        PRESReliableQueueStatus s;
        memset(&s, 0, sizeof(s));
        EXPECT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &s, reset, rig_.worker), 1);
        return s;
    }

    VRAKExclusiveArea *conditionEa_ = nullptr;
};

TEST_F(RqsUnobservedTest, NothingIsPostedAndTheGetterCountsEveryCrossing)
{
    roundTrips(3);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(g_heartbeat.calls, 0);
    const PRESPsServiceWriterRW rw = snapshot();
    EXPECT_EQ(rw.watermarkState, PRES_PS_WRITER_WATERMARK_LOW);
    // The last crossing was a low one, so the record is back at the normal rate although the
    // protocol writer was never told anything.
    EXPECT_EQ(rw.fastHeartbeat, 0);
    EXPECT_NE(activeBits() & PRES_PS_STATUS_RELIABLE_QUEUE, 0u);
    EXPECT_EQ(triggerValue(), 1);

    PRESReliableQueueStatus s = read(1);
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count, 3);
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count_change, 3);
    EXPECT_EQ(s.low_watermark_reliable_writer_cache_count.total_count_change, 3);
    EXPECT_EQ(s.empty_reliable_writer_cache_count.total_count_change, 3);
    EXPECT_EQ(s.last_event_kind, PRES_RELIABLE_QUEUE_EVENT_KIND_EMPTY);
    // The queue never held more than one sample at a time. Three rounds do not add up in the peak.
    EXPECT_EQ(s.unacknowledged_sample_count_peak, 1);
    EXPECT_EQ(activeBits() & PRES_PS_STATUS_RELIABLE_QUEUE, 0u) << "the read cleared the status";

    /* The next crossing after the read triggers the condition again; the
     * counts go on from where the read left them. */
    check(0, 1, 0, 1);
    EXPECT_NE(activeBits() & PRES_PS_STATUS_RELIABLE_QUEUE, 0u);
    EXPECT_EQ(snapshot().fastHeartbeat, 1);
    s = read(0);
    // The running total goes on from 3 to 4, while the change starts again from the reset and is
    // 1.
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count, 4);
    EXPECT_EQ(s.high_watermark_reliable_writer_cache_count.total_count_change, 1);
    EXPECT_EQ(s.low_watermark_reliable_writer_cache_count.total_count_change, 0);
    EXPECT_EQ(pending(), 0);
}

TEST_F(RqsUnobservedTest, AConditionWithTheStatusDisabledStaysUntriggered)
{
    // Takes the reliable-queue bit out of the default set, so the condition ignores this status.
    // The writer's counters do not depend on that, as the read at the end shows.
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(
                  &rig_.writer.statusCondition,
                  PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT & ~PRES_PS_STATUS_RELIABLE_QUEUE, 0, rig_.worker),
              PRES_RETURN_OK);
    roundTrips(1);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(activeBits(), 0u);
    EXPECT_EQ(triggerValue(), 0);
    EXPECT_EQ(read(0).high_watermark_reliable_writer_cache_count.total_count_change, 1);
}

/* Where a listener sits in the chain decides whether the event is posted:
 * a level whose mask has the bit but no operation for it calls nobody, so
 * it observes nothing. */
struct ObserverCase {
    const char *name;
    int level; /* 0 writer, 1 publisher, 2 service */
    bool withOperation;
    // Whether check() leaves an event pending. The same flag also predicts whether the listener is
    // called and whether the changes are consumed.
    bool posted;
};

class RqsObserverTable : public RqsUnobservedTest, public ::testing::WithParamInterface<ObserverCase> {};

const ObserverCase kObservers[] = {
    {"writer", 0, true, true},
    {"publisher", 1, true, true},
    {"service", 2, true, true},
    {"writerWithoutTheOperation", 0, false, false},
    {"serviceWithoutTheOperation", 2, false, false},
};

TEST_P(RqsObserverTable, TheEventIsPostedOnlyForALevelThatTakesTheStatus)
{
    const ObserverCase &c = GetParam();
    // Has to come before the listener is copied into the service's listener below, or the service
    // level would keep the operation that this case takes away.
    if (!c.withOperation) listener_.onPublicationReliableQueue = nullptr;
    PRESPsServiceListener serviceListener;
    memset(&serviceListener, 0, sizeof(serviceListener));
    serviceListener.writerPart = listener_;
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        if (c.level == 0) {
            rw->writerListener = &listener_;
            rw->writerListenerMask = (int32_t)PRES_PS_STATUS_RELIABLE_QUEUE;
        } else if (c.level == 1) {
            // The publisher's listener is also kept in the writer's row, so it is set under the
            // same hold. The service's listener belongs to the service and is set separately.
            rw->groupListener = &listener_;
            rw->groupListenerMask = (int32_t)PRES_PS_STATUS_RELIABLE_QUEUE;
        }
    }));
    if (c.level == 2) {
        rig_.service.serviceListener = &serviceListener;
        rig_.service.serviceListenerMask = (int32_t)PRES_PS_STATUS_RELIABLE_QUEUE;
    }
    check(0, 1, 0, 1);
    EXPECT_EQ(pending(), c.posted ? 1 : 0);
    // Harmless when nothing is pending, so the posted and unposted cases share the same steps.
    fire();
    EXPECT_EQ(g_queue.calls, c.posted ? 1 : 0);
    /* Taken by a listener: the changes are consumed; else they wait. */
    EXPECT_EQ(read(0).high_watermark_reliable_writer_cache_count.total_count_change, c.posted ? 0 : 1);
    // The rate in the record has to follow the high crossing on both paths, through the event or
    // settled on the spot.
    EXPECT_EQ(snapshot().fastHeartbeat, 1);
    // The service's listener is a local of this test, so the service must let go of it before the
    // test returns and TearDown runs.
    rig_.service.serviceListener = nullptr;
    rig_.service.serviceListenerMask = 0;
}

INSTANTIATE_TEST_SUITE_P(Levels, RqsObserverTable, ::testing::ValuesIn(kObservers),
                         [](const ::testing::TestParamInfo<ObserverCase> &i) { return std::string(i.param.name); });

/* Periods that differ: a watermark crossing still needs the event to switch
 * the protocol writer's heartbeat; a crossing that switches nothing (the
 * queue full between the watermarks) does not. */
TEST_F(RqsUnobservedTest, AHeartbeatSwitchStillPostsTheEvent)
{
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // Makes the periods differ again, which gives the crossings below a rate to switch even
        // though there is still no listener.
        rw->settings.reliableProtocol.fastHeartbeatPeriod = {0, 0x40000000u};
        rw->settings.reliableProtocol.lowWatermark = 1;
        rw->settings.reliableProtocol.highWatermark = 3;
    }));
    check(2, 3, 2, 3);
    EXPECT_EQ(pending(), 1);
    fire();
    EXPECT_EQ(g_heartbeat.calls, 1);
    EXPECT_EQ(g_heartbeat.useFast, 1);
    // The total reaches the window of 8 while the largest count stays at 2, between the watermarks
    // 1 and 3. The queue is full, but the rate does not change.
    check(7, 8, 2, 2);
    EXPECT_EQ(pending(), 0) << "full, no switch";
    EXPECT_EQ(read(0).full_reliable_writer_cache_count.total_count_change, 1);
    // The largest count drops to the low watermark of 1, so the fast rate set earlier has to be
    // switched off and the event is needed again.
    check(3, 1, 3, 1);
    EXPECT_EQ(pending(), 1);
    fire();
    EXPECT_EQ(g_heartbeat.useFast, 0);
    EXPECT_EQ(g_queue.calls, 0);
}

} // namespace
