// The active facade over the real UDPv4 transport on loopback: receive
// threads per resource, messages reaching a listener on a receive thread,
// and the three-step shutdown ending with every count at zero.
#include <gtest/gtest.h>

#include "commend/FacadeTestSupport.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "commend/facade/FacadeOperations.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h" /* the fault injection's control functions */
#include "vrak/table/Cursor.h"

namespace {

using facadetest::CountingListener;
using facadetest::pollUntil;

class ActiveFacadeTest : public facadetest::FacadeFixture {
protected:
    /* The shutdown test counts the process's heap blocks: a transport that
     * follows the host's interfaces grows its interface lists (three blocks
     * a list) whenever any process on the host adds or removes an address. */
    ActiveFacadeTest() { trackInterfaces_ = false; }

    void TearDown() override
    {
        if (facade_ != nullptr) {
            stop();
        }
        FacadeFixture::TearDown();
    }

    COMMENDActiveFacade *make(const COMMENDActiveFacadeThreadListener *listener = nullptr)
    {
        facade_ = COMMENDActiveFacade_new(factory_, activeDatabase_, participantEa_, clock_, clock_, listener,
                                          &property_, configurator_, nullptr, nullptr, nullptr, worker_);
        return facade_;
    }

    /* Wake-up, shutdown, delete, checking both counts on the way. */
    void stop()
    {
        ASSERT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(__atomic_load_n(&facade_->threadCount, __ATOMIC_ACQUIRE), 0);
        ASSERT_EQ(COMMENDActiveFacade_shutdown(facade_, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(__atomic_load_n(&facade_->activeObjectCount, __ATOMIC_ACQUIRE), 0);
        EXPECT_EQ(facade_->state, COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN);
        COMMENDActiveFacade_delete(facade_, worker_);
        facade_ = nullptr;
    }

    int32_t threads() { return __atomic_load_n(&facade_->threadCount, __ATOMIC_ACQUIRE); }

    int32_t receiveThreads()
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(facade_->threadCursors, &cursor, nullptr, worker_), 1);
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return n;
    }

    COMMENDActiveFacade *facade_ = nullptr;
};

TEST_F(ActiveFacadeTest, ZeroGuidPrefixIsRefused)
{
    property_.guidPrefix = {0, 0, 0};
    EXPECT_EQ(make(), nullptr);
    EXPECT_TRUE(logtest::logged("!precondition")) << logtest::allLogged();
}

TEST_F(ActiveFacadeTest, BoundModeStartsAThreadPerNewResourceAndDeliversOnIt)
{
    ASSERT_EQ(property_.receiver.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE,
              ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE);
    ASSERT_NE(make(), nullptr) << logtest::allLogged();
    COMMENDFacade *head = &facade_->head;
    EXPECT_EQ(receiveThreads(), 0);
    ASSERT_TRUE(pollUntil([&] { return threads() == 1; })); /* the event thread */

    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(port);
    VRAKWeakReference first = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(COMMENDFacade_addEntryport(head, &first, &info, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(receiveThreads(), 1);
    /* The same resource again: no new thread. */
    VRAKWeakReference second = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(COMMENDFacade_addEntryport(head, &second, &info, worker_), 1);
    EXPECT_EQ(receiveThreads(), 1);
    EXPECT_TRUE(pollUntil([&] { return threads() == 2; }));

    COMMENDActiveFacadeProperty seen;
    ASSERT_EQ(COMMENDActiveFacade_getProperty(facade_, &seen), 1);
    EXPECT_EQ(seen.receiveThreadCount, 1);
    EXPECT_GT(seen.receiveBufferSize, 0); /* resolved from the transports */
    EXPECT_EQ(COMMENDActiveFacade_getProperty(facade_, nullptr), 0);

    CountingListener counter;
    listen(head->interpreter, &counter);
    sendData(head, port, 1);
    EXPECT_TRUE(pollUntil([&] { return counter.calls.load() >= 1; })) << logtest::allLogged();
    EXPECT_TRUE(counter.onOtherThread.load());
    /* A bare header is not parsed; the same header with four more octets is. */
    sendRaw(head, port, REFUSED_VERSION, 20);
    sendRaw(head, port, REFUSED_VERSION, 24);
    EXPECT_TRUE(pollUntil([&] {
        return __atomic_load_n(&head->interpreter->statistics.unsupportedVersionCount, __ATOMIC_RELAXED) >= 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(__atomic_load_n(&head->interpreter->statistics.unsupportedVersionCount, __ATOMIC_RELAXED), 1u);

    /* The resource's last entry port gone: its thread ends. */
    EXPECT_EQ(COMMENDFacade_removeEntryport(head, &first, worker_), (int32_t)VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(COMMENDFacade_removeEntryport(head, &second, worker_), (int32_t)VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_TRUE(pollUntil([&] { return threads() == 1; }));
    EXPECT_TRUE(pollUntil([&] {
        cleanup();
        return receiveThreads() == 0;
    }));
}

TEST_F(ActiveFacadeTest, ThreadNamesCarryTheParticipantTextAndIndex)
{
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    ASSERT_NE(make(), nullptr);
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(facadetest::freeLoopbackPort());
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(COMMENDFacade_addEntryport(&facade_->head, &entryport, &info, worker_), 1);
    EXPECT_TRUE(logtest::logged("receive thread starting up: name=qCotst12##00Rcv, priority=0, stack=-1B"))
        << logtest::allLogged();
    COMMENDFacade_removeEntryport(&facade_->head, &entryport, worker_);
}

/* Least-recently-serviced selection: removing the entry port never wakes
 * the receive, and the wake-up still ends the thread. */
TEST_F(ActiveFacadeTest, WakeUpEndsThreadsBlockedUnderLeastRecentlyServicedSelection)
{
    property_.receiver.flags = ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED;
    ASSERT_NE(make(), nullptr) << logtest::allLogged();
    EXPECT_EQ(receiveThreads(), 0); /* no resource yet */
    const uint32_t port = facadetest::freeLoopbackPort();
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(port);
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(COMMENDFacade_addEntryport(&facade_->head, &entryport, &info, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(receiveThreads(), 1); /* topped up to the required count */
    ASSERT_TRUE(pollUntil([&] { return threads() == 2; }));

    CountingListener counter;
    listen(facade_->head.interpreter, &counter);
    sendData(&facade_->head, port, 7);
    EXPECT_TRUE(pollUntil([&] { return counter.calls.load() >= 1; })) << logtest::allLogged();

    /* Without its entry port the resource keeps its thread blocked. */
    EXPECT_EQ(COMMENDFacade_removeEntryport(&facade_->head, &entryport, worker_),
              (int32_t)VRAK_CURSOR_FAIL_REASON_NONE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(threads(), 2); /* still blocked in its receive */
    stop();
}

TEST_F(ActiveFacadeTest, ShutdownStepsKeepTheirOrder)
{
    int started = 0;
    int stopped = 0;
    struct Counts {
        int *started;
        int *stopped;
    } counts{&started, &stopped};
    COMMENDActiveFacadeThreadListener listener = {
        [](COMMENDActiveFacade *, void *p, VRAKWorker *) {
            __atomic_add_fetch(static_cast<Counts *>(p)->started, 1, __ATOMIC_ACQ_REL);
        },
        &counts,
        [](COMMENDActiveFacade *, void *p, VRAKWorker *) {
            __atomic_add_fetch(static_cast<Counts *>(p)->stopped, 1, __ATOMIC_ACQ_REL);
        },
        &counts};
    ASSERT_NE(make(&listener), nullptr);
    ASSERT_TRUE(pollUntil([&] { return __atomic_load_n(&started, __ATOMIC_ACQUIRE) == 1; }));

    /* Shutdown and delete before the wake-up are refused. */
    EXPECT_EQ(COMMENDActiveFacade_shutdown(facade_, worker_), 0);
    COMMENDActiveFacade_delete(facade_, worker_);
    EXPECT_TRUE(logtest::logged("!precondition"));
    EXPECT_EQ(facade_->state, COMMEND_ACTIVE_FACADE_STATE_RUNNING);

    ASSERT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1);
    EXPECT_EQ(__atomic_load_n(&stopped, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1); /* nothing repeated */
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(facadetest::freeLoopbackPort());
    logtest::clearCaptured();
    EXPECT_EQ(COMMENDFacade_addEntryport(&facade_->head, &entryport, &info, worker_), 0);
    EXPECT_TRUE(logtest::logged("!precondition"));
    ASSERT_EQ(COMMENDActiveFacade_shutdown(facade_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 0);
    EXPECT_EQ(__atomic_load_n(&facade_->activeObjectCount, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(__atomic_load_n(&facade_->threadCount, __ATOMIC_ACQUIRE), 0);
    COMMENDActiveFacade_delete(facade_, worker_);
    facade_ = nullptr;
    EXPECT_FALSE(logtest::logged("underflow")) << logtest::allLogged();
}

/* The event thread counts itself only once it runs: a wake-up that comes
 * while it is still starting (here held in the participant's started
 * function) waits for it all the same, so the thread has stopped, and the
 * participant heard it stop, when the wake-up returns. */
TEST_F(ActiveFacadeTest, WakeUpWaitsForAnEventThreadStillStarting)
{
    struct Calls {
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
    } calls;
    COMMENDActiveFacadeThreadListener listener = {
        [](COMMENDActiveFacade *, void *p, VRAKWorker *) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++static_cast<Calls *>(p)->started;
        },
        &calls, [](COMMENDActiveFacade *, void *p, VRAKWorker *) { ++static_cast<Calls *>(p)->stopped; }, &calls};
    ASSERT_NE(make(&listener), nullptr);
    ASSERT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(calls.started.load(), 1);
    EXPECT_EQ(calls.stopped.load(), 1);
    EXPECT_EQ(threads(), 0);
    stop();
}

/* A shutdown step that fails (here: an allocation of the calling worker,
 * such as its first cursor on a table) is run again by the next call, which
 * then completes: the facade can be deleted and leaves nothing behind. */
TEST_F(ActiveFacadeTest, ShutdownFailedByAnAllocationCompletesWhenCalledAgain)
{
    ASSERT_NE(make(), nullptr);
    stop();
    for (int i = 0; i < 4; ++i) cleanup();
    const int64_t blocksBefore = ORXOsapiHeap_getOutstandingBlockCount();
    int failedFirstCalls = 0;
    for (int64_t n = 1; n < 1000; ++n) {
        ASSERT_NE(make(), nullptr) << logtest::allLogged();
        ASSERT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1);
        zeph::osapi::detail::heapFailAllocation(n, true, false);
        const int32_t first = COMMENDActiveFacade_shutdown(facade_, worker_);
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        if (!first) {
            ++failedFirstCalls;
            EXPECT_EQ(facade_->state, COMMEND_ACTIVE_FACADE_STATE_SHUTTING_DOWN);
            EXPECT_EQ(COMMENDActiveFacade_shutdown(facade_, worker_), 1) << "allocation " << n << logtest::allLogged();
        }
        EXPECT_EQ(facade_->state, COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN);
        COMMENDActiveFacade_delete(facade_, worker_);
        facade_ = nullptr;
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocksBefore) << "allocation " << n;
        if (!fired || HasFailure()) break;
        logtest::clearCaptured();
    }
    EXPECT_GT(failedFirstCalls, 0) << "no allocation of the shutdown failed it";
}

TEST(ActiveFacadeAgentGroup, FirstSixtyFourBitsOrderPresentKeys)
{
    const uint8_t a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t b[12] = {1, 2, 3, 4, 5, 6, 7, 9, 0};
    const uint8_t c[12] = {1, 2, 3, 4, 5, 6, 7, 8, 10}; /* differs after 64 bits */
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(a, b), -1);
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(b, a), 1);
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(a, c), 0);
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(nullptr, a), -1);
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(a, nullptr), 1);
    EXPECT_EQ(COMMENDActiveFacade_compareAgentGroup(nullptr, nullptr), 0);
}

} // namespace
