// The availability time-outs of the virtual writer list on real timers: a
// stand-in for the publication/subscription service schedules each wait the
// list reports on an event thread and, when it fires, ends the wait and
// commits what became committable, as the listener contract says.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "VirtualWriterTestSupport.h"
#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "pres/eventThread/EventThread.h"
#include "support/Poll.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace vwltest;
using testsupport::pollUntil;

// Runs the virtual writer list against a small service with one event thread, so that waits end
// through posted events and not through direct calls. The list reports a wait to its listener, the
// service posts an event due 20 ms later, and the handler expires the wait and adds what that
// frees to a comma-separated string. The test thread and the event thread share the list, its
// writers and the string under one mutex, which a test has to release before it polls for the
// outcome. The last test needs no events: it expires waits by hand on a mock clock.
constexpr uint64_t kPeriodMs = 20;

// The values travel in a pointer slot of the event cookie, hence the uintptr_t base.
enum WaitKind : uintptr_t { kEndpoints = 1, kInitialData = 2, kSample = 3 };

/* The service: its event thread (first, so the event listener leads back
 * here), the queue's exclusive area and what it committed. */
struct Service {
    PRESEventThread thread;
    std::mutex area;
    // Set by start() and deleted in TearDown once the event thread has ended, since onEvent walks
    // it.
    PRESReaderQueueVirtualWriterList *list = nullptr;
    std::string committed; /* under area */
    // Counts handled events, including those that found nothing left to expire. Atomic because a
    // test polls it without holding the area.
    std::atomic<int> fired{0};
    ORXClock *clock = nullptr;

    // Drains the committable samples in the order the list hands them out. The caller holds the
    // area: the tests on their thread, onEvent on the event thread.
    void commitAll(PRESReaderQueueVirtualWriter *vw)
    {
        while (PRESReaderQueueVirtualSample *s = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw)) {
            committed += (committed.empty() ? "" : ",") + std::to_string(VRAKSequenceNumber_toBits(&s->virtualSn));
            // The frontier moves forward only; a sample at or below it is still recorded and
            // removed but leaves the frontier where it is.
            if (VRAKSequenceNumber_compareValues(&s->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
                vw->lastCommittedVirtualSn = s->virtualSn;
            }
            // Comes last because the steps above still read the sample's number.
            PRESReaderQueueVirtualWriter_removeVirtualSample(vw, s);
        }
    }

    // Runs inside list calls, through the listener, so the area is already held and must not be
    // locked again here. The result goes back to the list as the listener's answer. The delay is
    // kPeriodMs whatever time-out the list was given; what the property has to do is make the list
    // report a wait, which a zero time-out does not.
    int32_t schedule(WaitKind kind, void *what)
    {
        ORXNtpTime due;
        ORXNtpTime period;
        ORXClock_getTime(clock, &due);
        ORXNtpTime_packFromMillisec(&period, kPeriodMs);
        // The event is due at an absolute time: with the clock at 5.000 s it is due at 5.020 s.
        ORXNtpTime_add(&due, &due, &period);
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        ORXEventCookie cookie = {};
        cookie.u.pointers[0] = (void *)kind;
        // A bare address. A sample can be committed and removed before its event fires, so the
        // handler has to look it up before using it.
        cookie.u.pointers[1] = what;
        return ORXEventGenerator_postEvent(&thread.generator->parent, &due, &zero, &thread.listener, &cookie,
                                           thread.cookieLength, nullptr);
    }

    static Service *of(void *param) { return static_cast<Service *>(param); }
    static int32_t lost(const PRESReaderQueueListener *, void *p, PRESReaderQueueVirtualWriter *vw)
    {
        return of(p)->schedule(kEndpoints, vw);
    }
    static int32_t discovered(const PRESReaderQueueListener *, void *p, PRESReaderQueueVirtualWriter *vw)
    {
        return of(p)->schedule(kInitialData, vw);
    }
    static int32_t newSample(const PRESReaderQueueListener *, void *p, PRESReaderQueueVirtualWriter *,
                             PRESReaderQueueVirtualSample *s)
    {
        return of(p)->schedule(kSample, s);
    }

    /* On the event thread: end the wait that expired, if it still waits. */
    static int32_t onEvent(const ORXEventListener *listener, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                           const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *cookie, VRAKWorker *) noexcept
    {
        // The listener is a member of the PRESEventThread, so taking off its offset gives the
        // thread's address, which is also the service's because thread is the first member. A
        // member placed before thread would make svc point into the middle of the service.
        Service *svc = reinterpret_cast<Service *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                                   offsetof(PRESEventThread, listener));
        // Held to the end, so the test thread sees expiry and commit as one step. While a test is
        // still delivering samples under the area, the handler waits here.
        std::lock_guard<std::mutex> hold(svc->area);
        const auto kind = (WaitKind)(uintptr_t)cookie->u.pointers[0];
        PRESReaderQueueVirtualWriter *vw = nullptr;
        if (kind == kSample) {
            // The cookie's address is compared, not followed, until a sample still in the list
            // matches it. If sample 4 has already committed, no node matches and vw stays null.
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&svc->list->dataAvailabilityList); n != nullptr;
                 n = n->next) {
                // The cast relies on this list's node being the first member of the sample.
                auto *s = reinterpret_cast<PRESReaderQueueVirtualSample *>(n);
                if (s == cookie->u.pointers[1]) {
                    PRESReaderQueueVirtualWriterList_expireVirtualSample(svc->list, s);
                    vw = s->virtualWriter;
                    // Expiry took the node out of the list, so the walk cannot go on from it.
                    break;
                }
            }
        } else {
            vw = static_cast<PRESReaderQueueVirtualWriter *>(cookie->u.pointers[1]);
            // The last argument tells the two writer waits apart: 1 marks the endpoint wait as
            // expired as well as the availability, 0 the availability alone.
            PRESReaderQueueVirtualWriterList_expireVirtualWriter(svc->list, vw, kind == kEndpoints);
        }
        if (vw != nullptr) svc->commitAll(vw);
        ++svc->fired;
        return 0;
    }
};

class VirtualWriterListTimeoutTest : public VirtualWriterFixture {
protected:
    // The factory, the worker and the clock come before the event thread, which is initialised
    // with all three.
    void SetUp() override
    {
        VirtualWriterFixture::SetUp();
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        svc_.clock = ORXSystemClock_new();
        ASSERT_NE(svc_.clock, nullptr);
        svc_.thread = {};
        ASSERT_EQ(PRESEventThread_initializeWithFacade(&svc_.thread, "tstVwl", factory_, nullptr, svc_.clock, nullptr,
                                                       nullptr, Service::onEvent, nullptr, 16, worker_),
                  1)
            << logtest::allLogged();
    }

    // The event thread has to be stopped, waited for and finalised before the list and the clock
    // go, because its handler uses the list and may still be running until then. The worker is
    // needed for the shutdown and goes after it.
    void TearDown() override
    {
        const ORXNtpTime tenSeconds = {10, 0};
        EXPECT_EQ(PRESEventThread_shutdown(&svc_.thread, worker_), 1);
        EXPECT_EQ(PRESEventThread_waitForShutdown(&svc_.thread, &tenSeconds), 1);
        EXPECT_EQ(PRESEventThread_finalize(&svc_.thread), 1);
        PRESReaderQueueVirtualWriterList_delete(svc_.list);
        ORXSystemClock_delete(svc_.clock);
        VRAKWorkerFactory_destroyWorkerEx(factory_, worker_, worker_);
        VRAKWorkerFactory_delete(factory_);
        VirtualWriterFixture::TearDown();
    }

    // Call with the area held: asserting the writer can already report a wait, whose event must
    // not run before the test has finished its setup. Returns null if the list or the writer could
    // not be made.
    PRESReaderQueueVirtualWriter *start(const PRESReaderQueueVirtualWriterListProperty &p)
    {
        // Static because the list calls the listener long after start() has returned.
        static const PRESReaderQueueListener listener = {Service::lost, Service::discovered, Service::newSample,
                                                         nullptr};
        svc_.list = PRESReaderQueueVirtualWriterList_new(&p, &listener, &svc_);
        EXPECT_NE(svc_.list, nullptr);
        if (svc_.list == nullptr) return nullptr;
        int32_t reason = 0;
        const MIGRtpsGuid g = guid(7);
        return PRESReaderQueueVirtualWriterList_assertVirtualWriter(svc_.list, nullptr, &reason, &g, 0);
    }

    // For use without the area held, as in the polls; a test that holds it reads svc_.committed
    // directly, since the mutex is not recursive.
    std::string committed()
    {
        std::lock_guard<std::mutex> hold(svc_.area);
        return svc_.committed;
    }

    Service svc_;
    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
};

/* 1, 2 and 4 arrive; 4 waits behind the gap until its data time-out, then
 * commits with 3 skipped. */
TEST_F(VirtualWriterListTimeoutTest, DataAvailabilityTimeoutReleasesASampleBehindAGap)
{
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.dataAvailabilityTimeout = {0, 0x05000000u}; /* about 20 ms */
    {
        // Keeps the handler out until the check at the end of the block, so a slow run cannot
        // commit 4 before "1,2" is seen.
        std::lock_guard<std::mutex> hold(svc_.area);
        PRESReaderQueueVirtualWriter *vw = start(p);
        ASSERT_NE(vw, nullptr);
        for (int64_t v : {1, 2, 4}) {
            SampleArgs args(1, v);
            ASSERT_NE(PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr, &args.params),
                      nullptr);
            svc_.commitAll(vw); /* as the queue does after each sample */
        }
        EXPECT_EQ(svc_.committed, "1,2");
    }
    EXPECT_TRUE(pollUntil([&] { return committed() == "1,2,4"; })) << committed();
}

/* 3 arrives before the time-out: 3 and 4 commit at once and the expiry
 * later finds nothing waiting. */
TEST_F(VirtualWriterListTimeoutTest, AFilledGapLeavesTheTimeoutNothingToDo)
{
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.dataAvailabilityTimeout = {0, 0x05000000u};
    {
        std::lock_guard<std::mutex> hold(svc_.area);
        PRESReaderQueueVirtualWriter *vw = start(p);
        ASSERT_NE(vw, nullptr);
        // Sample 4 is reported and gets its event; then 3 closes the gap and one commitAll takes
        // both, 3 before 4.
        for (int64_t v : {1, 2, 4, 3}) {
            SampleArgs args(1, v);
            ASSERT_NE(PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr, &args.params),
                      nullptr);
            svc_.commitAll(vw); /* as the queue does after each sample */
        }
        EXPECT_EQ(svc_.committed, "1,2,3,4");
        EXPECT_EQ(svc_.list->dataAvailabilityList.size, 0);
    }
    // The event posted for 4 still fires, with the address of a sample that is gone. Waiting for
    // the count shows that the handler ran, so the unchanged string below means something.
    EXPECT_TRUE(pollUntil([&] { return svc_.fired.load() == 1; }));
    EXPECT_EQ(committed(), "1,2,3,4");
}

/* A writer joining mid-stream whose group never reaches its quorum: the
 * endpoint time-out ends the wait and its sample commits. */
TEST_F(VirtualWriterListTimeoutTest, EndpointAvailabilityTimeoutReleasesWhatTheQuorumHeld)
{
    char alpha[] = "alpha";
    PRESEndpointGroup groups[] = {{alpha, 2}};
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.endpointAvailabilityTimeout = {0, 0x05000000u};
    // With no data wait, sample 10 is not held for the missing 1 to 9, so the quorum is all that
    // can hold it.
    p.dataAvailabilityTimeout = {0, 0};
    p.requiredMatchedEndpointGroups = {1, 1, groups};
    {
        std::lock_guard<std::mutex> hold(svc_.area);
        PRESReaderQueueVirtualWriter *vw = start(p);
        ASSERT_NE(vw, nullptr);
        // The wait began when the writer was asserted, before any sample came.
        EXPECT_EQ(svc_.list->endpointAvailabilityList.size, 1);
        SampleArgs args(1, 10, "alpha");
        args.params.remoteReliabilityKind = 1;
        ASSERT_NE(PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr, &args.params),
                  nullptr);
        svc_.commitAll(vw);
        EXPECT_EQ(svc_.committed, "");
    }
    EXPECT_TRUE(pollUntil([&] { return committed() == "10"; })) << committed();
    std::lock_guard<std::mutex> hold(svc_.area);
    EXPECT_EQ(svc_.list->endpointAvailabilityList.size, 0);
}

/* The quorum is met in time: the writer then waits for its first data
 * (initial-data time-out), whose expiry makes it ready for good. */
TEST_F(VirtualWriterListTimeoutTest, InitialDataTimeoutFollowsAMetQuorum)
{
    char alpha[] = "alpha";
    PRESEndpointGroup groups[] = {{alpha, 1}};
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.endpointAvailabilityTimeout = {10, 0};
    p.dataAvailabilityTimeout = {0, 0x05000000u};
    p.requiredMatchedEndpointGroups = {1, 1, groups};
    PRESReaderQueueVirtualWriter *vw = nullptr;
    {
        std::lock_guard<std::mutex> hold(svc_.area);
        vw = start(p);
        ASSERT_NE(vw, nullptr);
        SampleArgs args(1, 1, "alpha");
        int32_t reason = 0;
        // Asserting the physical writer is enough to meet a quorum of 1; no sample is delivered,
        // so the initial-data wait stays open.
        ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, nullptr, &args.params), nullptr);
        EXPECT_EQ(vw->endpointsReady, 1);
        EXPECT_EQ(vw->initialDataReady, 0);
        EXPECT_EQ(svc_.list->initialDataAvailabilityList.size, 1);
    }
    EXPECT_TRUE(pollUntil([&] {
        // Taken afresh for each attempt, since the event thread changes these fields and needs the
        // area between attempts.
        std::lock_guard<std::mutex> hold(svc_.area);
        return vw->initialDataReady == 1 && svc_.list->initialDataAvailabilityList.size == 0;
    }));
}

/* On a stopped clock: each entry of a time-out list carries the time it
 * entered, and each expiry sets only its own flags. A writer's endpoint
 * wait ends with both flags, its initial-data wait with the availability
 * flag alone; an expired sample is ready behind its gap. */
TEST_F(VirtualWriterListTimeoutTest, EntriesCarryTheirEntryTimesAndExpiryFlags)
{
    const ORXMockClockProperty stopped = {1, 0};
    ORXClock *clock = ORXMockClock_new(&stopped);
    ASSERT_NE(clock, nullptr);
    const ORXNtpTime t100 = {100, 0}, oneSecond = {1, 0};
    ORXMockClock_setTime(clock, &t100);
    char alpha[] = "alpha";
    PRESEndpointGroup groups[] = {{alpha, 2}};
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.endpointAvailabilityTimeout = {5, 0};
    p.dataAvailabilityTimeout = {3, 0};
    p.requiredMatchedEndpointGroups = {1, 1, groups};
    p.clock = clock;
    // Answers that each wait was scheduled but posts nothing, so a wait ends just where the test
    // expires it.
    static const PRESReaderQueueListener scheduled = {
        [](const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *) -> int32_t { return 1; },
        [](const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *) -> int32_t { return 1; },
        [](const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *,
           PRESReaderQueueVirtualSample *) -> int32_t { return 1; },
        nullptr};
    PRESReaderQueueVirtualWriterList *list = PRESReaderQueueVirtualWriterList_new(&p, &scheduled, nullptr);
    ASSERT_NE(list, nullptr);
    int32_t reason = 0;
    const MIGRtpsGuid g7 = guid(7), g8 = guid(8);
    PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_assertVirtualWriter(list, nullptr, &reason, &g7, 0);
    ASSERT_NE(vw, nullptr);
    ASSERT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(list), vw);
    EXPECT_EQ(vw->availabilityEntryTime.sec, 100);
    // Moves the clock to 101 s, so the entry time of sample 3 differs from the writer's 100 s.
    ORXMockClock_advance(clock, &oneSecond);
    for (int64_t v : {1, 3}) {
        SampleArgs args(1, v, "alpha");
        ASSERT_NE(PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr, &args.params),
                  nullptr);
    }
    PRESReaderQueueVirtualSample *waiting =
        PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(list);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(VRAKSequenceNumber_toBits(&waiting->virtualSn), 3u);
    EXPECT_EQ(waiting->dataAvailabilityEntryTime.sec, 101);

    PRESReaderQueueVirtualWriterList_expireVirtualWriter(list, vw, 1);
    EXPECT_EQ(vw->endpointAvailabilityExpired, 1);
    EXPECT_EQ(vw->availabilityExpired, 1);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(list), nullptr);
    PRESReaderQueueVirtualSample *first = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VRAKSequenceNumber_toBits(&first->virtualSn), 1u);
    vw->lastCommittedVirtualSn = first->virtualSn;
    PRESReaderQueueVirtualWriter_removeVirtualSample(vw, first);
    // Ending the writer's wait does not end the sample's own: the frontier is at 1, 2 is missing
    // and 3 has not expired.
    EXPECT_EQ(PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw), nullptr) << "3 waits behind 2";

    PRESReaderQueueVirtualWriterList_expireVirtualSample(list, waiting);
    EXPECT_EQ(waiting->dataAvailabilityExpired, 1);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(list), nullptr);
    EXPECT_EQ(PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw), waiting);

    /* A second writer whose quorum is met waits for its first data. */
    groups[0].quorumCount = 1;
    // From here on vw, first and waiting are dangling; the second half uses the new list and late.
    PRESReaderQueueVirtualWriterList_delete(list);
    p.requiredMatchedEndpointGroups = {1, 1, groups};
    list = PRESReaderQueueVirtualWriterList_new(&p, &scheduled, nullptr);
    ASSERT_NE(list, nullptr);
    PRESReaderQueueVirtualWriter *late =
        PRESReaderQueueVirtualWriterList_assertVirtualWriter(list, nullptr, &reason, &g8, 0);
    ASSERT_NE(late, nullptr);
    SampleArgs args(2, 1, "alpha");
    ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(late, &reason, nullptr, &args.params), nullptr);
    ASSERT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInInitialDataAvailabilityTimeoutList(list), late);
    // The clock has not moved since the one-second advance, so the new entry carries 101 s.
    EXPECT_EQ(late->availabilityEntryTime.sec, 101);
    PRESReaderQueueVirtualWriterList_expireVirtualWriter(list, late, 0);
    EXPECT_EQ(late->endpointAvailabilityExpired, 0);
    EXPECT_EQ(late->availabilityExpired, 1);
    EXPECT_EQ(late->initialDataReady, 1);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInInitialDataAvailabilityTimeoutList(list),
              nullptr);
    // The list was given the clock, so it goes first.
    PRESReaderQueueVirtualWriterList_delete(list);
    ORXMockClock_delete(clock);
}

} // namespace
