/* Entry ports over fake transports: references, shared and multicast
 * receive resources, the bound-mode limit and its undo, processing-time
 * settings per port, and shutdown. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "netio/NetioTestSupport.h"
#include "netio/receiver/Receiver.h"
#include "vrak/table/Cursor.h"

namespace {

using faketransport::FakeSlot;

using netiotest::fakeLocatorInfo;

// Drives a receiver over fake transports and checks both what the plug-ins were asked to do and
// what the receiver's own tables hold. The tests install their fakes before making the receiver,
// then add entry ports for locators and remove them by weak reference. An entry port counts its
// references, and the receive resources under it are shared by port and released with the last
// entry port that uses them. The fakes supply call counts and open resources, while cursors
// started for the fixture's worker read the tables.
class ReceiverTest : public netiotest::NetioFixture {
protected:
    // Takes one reference on the locator's entry port and checks the return code against
    // `expected`. The weak reference starts out null, so a caller can tell a failed add by its
    // still being null. A non-null `newResource` selects bound mode, in which an entry port may
    // bring at most one new resource.
    VRAKWeakReference add(const ORXNetioLocatorInfo &info, int32_t expected = 1,
                          VRAKWeakReference *newResource = nullptr)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(ORXNetioReceiver_addEntryport(receiver_, &wr, newResource, &info, worker_), expected)
            << cfgtest::allLogged();
        return wr;
    }

    // In these tests the receiver needs one thread per receive resource row, so the result also
    // serves as a count of the resources it still holds.
    int32_t threads() { return ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_); }

    std::vector<ORXNetioReceiverResourceTableRecordRO> resources()
    {
        return receiveResourceRows<ORXNetioReceiverResourceTableRecordRO>(false);
    }

    // Counts the records of the entry port table through a cursor, which is finished before
    // returning so that nothing stays open on the table between calls.
    int32_t entryportRows()
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(receiver_->entryportCursors, &cursor, nullptr, worker_),
                  1);
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return n;
    }
};

TEST_F(ReceiverTest, EntryportLivesUntilItsLastRemove)
{
    faketransport::Fake *a = installFake("a");
    makeReceiver();
    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.1", 7400);
    // Adding the same locator twice gives one entry port with two references: both calls return
    // the same weak reference and one thread is enough.
    const VRAKWeakReference first = add(info);
    const VRAKWeakReference second = add(info);
    EXPECT_EQ(VRAKWeakReference_compare(&first, &second), 0);
    EXPECT_EQ(threads(), 1);
    // Starting from 0 makes sure that the first 1 was written by the call.
    int32_t has = 0;
    EXPECT_EQ(ORXNetioReceiver_checkEntryports(receiver_, &has, nullptr, worker_), 1);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(ORXNetioReceiver_checkEntryports(receiver_, &has, &info, worker_), 1);
    EXPECT_EQ(has, 1);

    // This takes the count from 2 to 1, so the resource stays open. The next remove takes it to 0,
    // which unblocks the receive, destroys the resource and deletes the row.
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &first, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::openRecvResources(a), 1u);
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &second, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnblockReceive), 1u);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::DestroyRecvResource), 1u);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    EXPECT_EQ(threads(), 0);
    EXPECT_EQ(entryportRows(), 0);
    // With the row gone the reference no longer resolves, so a remove too many is reported as
    // stale and changes nothing.
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &second, worker_),
              VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
}

TEST_F(ReceiverTest, EntryportsOfOnePortShareAResource)
{
    faketransport::Fake *a = installFake("a");
    makeReceiver();
    // For unicast locators the port alone decides the resource: two addresses on 7400 give two
    // entry ports, but one open resource and one thread.
    const VRAKWeakReference one = add(fakeLocatorInfo("10.0.0.1", 7400));
    const VRAKWeakReference two = add(fakeLocatorInfo("10.0.0.2", 7400));
    EXPECT_EQ(threads(), 1);
    EXPECT_EQ(faketransport::openRecvResources(a), 1u);
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &one, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    // The resource still serves the second entry port, so the plug-in is told to unshare it.
    // Closing it waits for the last remove.
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnshareRecvResource), 1u);
    EXPECT_EQ(faketransport::openRecvResources(a), 1u);
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &two, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
}

TEST_F(ReceiverTest, MulticastLocatorPassesItsAddress)
{
    faketransport::Fake *a = installFake("a");
    makeReceiver();
    add(fakeLocatorInfo("239.255.0.1", 7401));
    add(fakeLocatorInfo("10.0.0.1", 7402));
    // The fake's list is read directly here, so its mutex is held for the whole check.
    std::lock_guard<std::mutex> lock(a->state->mutex);
    ASSERT_EQ(a->state->recvResources.size(), 2u);
    for (const auto &r : a->state->recvResources) {
        EXPECT_EQ(r->multicast, r->port == 7401) << r->port;
    }
}

TEST_F(ReceiverTest, UnroutedLocatorGetsAnEntryportWithoutResources)
{
    installFake("a");
    makeReceiver();
    ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.1", 7400);
    // The installed fake does not serve this kind, so no plug-in is routed. The add still
    // succeeds, as the default `expected` of 1 checks.
    info.locator.kind = 0x4444;
    const VRAKWeakReference wr = add(info);
    EXPECT_FALSE(ORXNetioCommonTableRecordKey_isNullReference(&wr));
    EXPECT_EQ(threads(), 0);
    // Starting from 1 shows that the call wrote the 0: an entry port without a receive resource
    // does not count as present for its locator.
    int32_t has = 1;
    EXPECT_EQ(ORXNetioReceiver_checkEntryports(receiver_, &has, &info, worker_), 1);
    EXPECT_EQ(has, 0);
}

/* Bound mode asks for the new resource: an entry port served by two new
 * resources fails and leaves nothing behind. */
TEST_F(ReceiverTest, SecondNewResourceForOneEntryportFailsAndUndoes)
{
    faketransport::Fake *a = installFake("a");
    faketransport::Fake *b = installFake("b");
    makeReceiver();
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Both fakes match the locator, so a brings one new resource and b a second. Two exceed the
    // bound-mode limit, and the add returns 0 with the reference left null.
    const VRAKWeakReference wr = add(fakeLocatorInfo("10.0.0.1", 7400), 0, &resource);
    EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&wr));
    EXPECT_EQ(cfgtest::countLogged("too many receive resources for the same entryport ref count 2"), 1)
        << cfgtest::allLogged();
    // The undo has to cover the entry port row and the resources of both plug-ins, including the
    // one that was opened before the limit was met.
    EXPECT_EQ(entryportRows(), 0);
    EXPECT_EQ(threads(), 0);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    EXPECT_EQ(faketransport::openRecvResources(b), 0u);
}

TEST_F(ReceiverTest, ExplicitPortsChooseTheProcessingThreshold)
{
    installFake("a");
    ORXNetioReceiverProperty property = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
    property.processMessageTimeout = {1, 0};
    // 7411 is listed by itself, 7555 matches the pattern 75*, and 7420 matches nothing.
    char ports[] = "7410,7411,75*";
    property.explicitPorts = ports;
    makeReceiver(&property);
    add(fakeLocatorInfo("10.0.0.1", 7411));
    add(fakeLocatorInfo("10.0.0.1", 7420));
    add(fakeLocatorInfo("10.0.0.1", 7555));
    const std::vector<ORXNetioReceiverResourceTableRecordRO> all = resources();
    ASSERT_EQ(all.size(), 3u);
    // The listed ports get the 1 s timeout and their own port number. The row for 7420 has
    // 0xFFFFFFFF seconds and port 0.
    struct Expected {
        int64_t sec;
        uint32_t port;
    } expected[3] = {{1, 7411}, {0xFFFFFFFF, 0}, {1, 7555}};
    // Rows are compared by index, so the check relies on getting them back in the order of the
    // adds. Time-based logging is enabled in every row, also the unlisted one; the threshold is
    // what differs.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i].enableTimeBasedLogging, 1);
        EXPECT_EQ(all[i].processMessageTimeBasedLoggingThreshold.sec, expected[i].sec) << i;
        EXPECT_EQ(all[i].port, expected[i].port) << i;
    }
}

TEST_F(ReceiverTest, ShutdownRemovesEveryReferenceAndDeleteWaitsForIt)
{
    faketransport::Fake *a = installFake("a");
    makeReceiver();
    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.1", 7400);
    add(info);
    add(info);
    add(info);
    // The refusal logs a failed precondition and leaves the receiver usable, which the shutdown on
    // the next lines depends on.
    ORXNetioReceiver_delete(receiver_, worker_); /* enabled: refused */
    EXPECT_EQ(cfgtest::countLogged("!precondition"), 1);
    EXPECT_EQ(ORXNetioReceiver_preShutdownWakeup(receiver_, worker_), 1);
    // One message per reference, not per row: three adds of one locator made a single entry port
    // with a count of 3.
    EXPECT_EQ(cfgtest::countLogged("unremoved EP"), 3);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
}

/* A thread blocked in the plug-in's receive on a resource wakes when the
 * resource loses its last entry port. */
TEST_F(ReceiverTest, RemovingTheEntryportUnblocksItsReceive)
{
    faketransport::Fake *a = installFake("a");
    ORXNetioReceiverProperty property = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
    makeReceiver(&property);
    const VRAKWeakReference wr = add(fakeLocatorInfo("10.0.0.1", 7400));
    // The handle is copied out of the row because the thread below passes its address to the
    // plug-in; the local copy lives until after the join.
    ZEPH_Transport_RecvResource handle = resources().at(0).resourceStorage;

    /* The resource is owned by the receive thread, so the removal only
     * unblocks it; the row stays for the thread to disown. */
    VRAKCursor *cursor = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(receiver_->receiveResourceCursors, &cursor, nullptr, worker_),
              1);
    VRAKCursor_gotoTopFnc(cursor);
    ASSERT_TRUE(VRAKCursor_gotoNextFnc(cursor));
    // Opening the read-write area is paired with finishing it, and the cursor is finished after
    // that. The owner must be in place before the removal, which decides by it whether to destroy
    // the resource.
    auto *rw = static_cast<ORXNetioReceiverResourceTableRecordRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(rw, nullptr);
    rw->worker = worker_;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);

    std::atomic<int> woke{0};
    std::thread receiver([&] {
        char storage[64];
        VRAKBuffer buffer = {(int32_t)sizeof(storage), storage};
        ZEPH_Transport_Message message{};
        ZEPH_Transport_Plugin *p = faketransport::plugin(a);
        // An unblocked receive looks like a successful one with an empty message, so both
        // conditions are needed to tell the wake-up from a failure or from real data.
        if (p->receive_rEA(p, &message, &buffer, &handle, nullptr) == 1 && message.buffer.length == 0) {
            woke = 1;
        }
    });
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &wr, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    // The join returns once the receive has ended, so `woke` has its final value when it is read.
    receiver.join();
    EXPECT_EQ(woke.load(), 1);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::DestroyRecvResource), 0u);
    // The row outlives its last entry port while a worker owns it, so a thread is still required
    // and the plug-in has not been asked to destroy anything.
    EXPECT_EQ(threads(), 1);
    /* Not destroyed by the receiver while owned: the disown of the receive
     * path does it; here the fake frees it with itself. */
}

} // namespace
