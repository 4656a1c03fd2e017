/* The receive path: messages sent through the sender arrive through
 * receiveFast over two fake plug-ins (one loaning, one copying) and over the
 * real UDPv4 transport on loopback; loans go back; shared first-free, bound
 * and least-recently-serviced selection; removing an entry port wakes its
 * blocked receive; lengths a plug-in reports are checked; the processing
 * time of a message is measured per worker. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "netio/NetioTestSupport.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/table/Cursor.h"
#include "support/Poll.h"

namespace {

using faketransport::FakeSlot;
using netiotest::fakeLocatorInfo;

// No flag set means shared mode with first-free selection. The receiver's default property is
// bound, so a test has to pass this value explicitly to get shared mode, and the name generator of
// the unblock suite tells the two modes apart by comparing with 0.
constexpr uint32_t SHARED_FIRST_FREE = 0;
constexpr uint32_t SHARED_LEAST_RECENTLY_SERVICED = ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED;

using testsupport::pollUntil;

// A polled fake returns from its receive when its queue is empty, so a test can call receive on
// its own thread. The fakes installed without this configuration block instead, and those tests
// need a second thread. The loan argument selects between handing out the fake's own buffer and
// copying into the caller's.
faketransport::Config polledConfig(bool loan)
{
    faketransport::Config config;
    config.polled = true;
    config.loanReceive = loan;
    return config;
}

// Shared helpers for the receive tests. Unless told otherwise they act as the fixture's worker_,
// so a resource they receive from is owned by that worker until it is disowned.
class ReceiveTest : public netiotest::NetioFixture {
protected:
    void makeReceiverWithFlags(uint32_t flags, int32_t fillCaptureInfo = 0)
    {
        // The flags replace the default ones as a whole: passing 0 also drops the bound flag the
        // default carries. The other settings keep their defaults.
        ORXNetioReceiverProperty property = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
        property.flags = flags;
        property.fillCaptureInfo = fillCaptureInfo;
        makeReceiver(&property);
    }

    // Returns the reference needed to remove the port later. Tests in bound mode also pass
    // newResource to learn which resource to bind. A failure is recorded with EXPECT, so the
    // caller still runs on with whatever reference it got.
    VRAKWeakReference addEntryport(const ORXNetioLocatorInfo &info, VRAKWeakReference *newResource = nullptr)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(ORXNetioReceiver_addEntryport(receiver_, &wr, newResource, &info, worker_), 1)
            << cfgtest::allLogged();
        return wr;
    }

    VRAKWeakReference addDestination(const ORXNetioLocatorInfo &info)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker_),
                  1)
            << cfgtest::allLogged();
        return wr;
    }

    /* Sends text as one message gathered from three buffers. */
    int32_t sendGathered(const VRAKWeakReference &to, const std::string &text)
    {
        // The last buffer takes the remainder, so no byte is lost when the length is not a
        // multiple of three: 64 bytes are split into 21, 21 and 22. The buffers point into text,
        // which has to stay alive until the send returns.
        const size_t third = text.size() / 3;
        VRAKBuffer buffers[3] = {{(int32_t)third, const_cast<char *>(text.data())},
                                 {(int32_t)third, const_cast<char *>(text.data() + third)},
                                 {(int32_t)(text.size() - 2 * third), const_cast<char *>(text.data() + 2 * third)}};
        return ORXNetioSender_send(sender_, nullptr, &to, 1, buffers, 3, 0, nullptr, worker_);
    }

    // The reference works in both directions. In shared mode the caller passes a null one and gets
    // back the resource it now owns; in bound mode the caller names its resource and the receive
    // reads that one.
    int32_t receive(VRAKWeakReference *wr, ORXNetioReceivedMessage *m, VRAKWorker *worker = nullptr)
    {
        // The length given here is the capacity of the buffer, 2048 bytes. The message's own
        // length comes back in m.
        VRAKBuffer buffer = {(int32_t)sizeof(storage_), storage_};
        return ORXNetioReceiver_receiveFast(receiver_, m, wr, &buffer, worker != nullptr ? worker : worker_);
    }

    static std::string bytesOf(const ORXNetioReceivedMessage &m)
    {
        // Copies by length, so the text needs no terminator. For a loaned message this has to run
        // before the loan is returned, because the bytes belong to the plug-in.
        return std::string(m.message.buffer.pointer, (size_t)m.message.buffer.length);
    }

    // Returns a vector by value, one row for each resource, so a test calls it again after a
    // change to see the new state.
    std::vector<ORXNetioReceiverResourceTableRecordRW> resourceStates()
    {
        return receiveResourceRows<ORXNetioReceiverResourceTableRecordRW>(true);
    }

    // Each copying receive made through the helper writes here, so a copied message is readable
    // only until the next one. Receives on other threads use buffers of their own.
    char storage_[2048];
};

/* Two fake plug-ins serve one locator: the sender gives each a copy of a
 * gathered message and the receiver hands out both, one in the fake's own
 * loaned buffer and one copied into the caller's; the loan is recorded on
 * the resource until it goes back. */
TEST_F(ReceiveTest, GatheredMessageArrivesThroughBothFakes)
{
    faketransport::Fake *loaning = installFake("a", polledConfig(true));
    faketransport::Fake *copying = installFake("b", polledConfig(false));
    makeSender();
    // The second argument switches on capture information, which the checks on transport class and
    // destination port below depend on.
    makeReceiverWithFlags(SHARED_FIRST_FREE, 1);
    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.1", 7400);
    const VRAKWeakReference entryport = addEntryport(info);
    // One entry port gives two resources here, because each of the two plug-ins serves the
    // locator, and each resource asks for a thread of its own.
    ASSERT_EQ(ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_), 2);
    const VRAKWeakReference destination = addDestination(info);
    const std::string text = "RTPS gathered message of some length";
    ASSERT_EQ(sendGathered(destination, text), 1);

    ORXNetioReceivedMessage first{};
    ORXNetioReceivedMessage second{};
    VRAKWeakReference firstWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference secondWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The first resource is not given back before the second receive, so the second call has to
    // pick the other one. Which fake comes first is not assumed; the loan handle tells them apart
    // afterwards.
    ASSERT_EQ(receive(&firstWR, &first), ORX_NETIO_RECEIVER_RECEIVED) << cfgtest::allLogged();
    EXPECT_EQ(bytesOf(first), text);
    ASSERT_EQ(receive(&secondWR, &second), ORX_NETIO_RECEIVER_RECEIVED) << cfgtest::allLogged();
    EXPECT_EQ(bytesOf(second), text);
    EXPECT_NE(VRAKWeakReference_compare(&firstWR, &secondWR), 0);

    /* One fake loaned its buffer, recorded on its resource while out; the
     * other copied into the caller's buffer. */
    const bool firstLoaned = first.message.loan_handle != ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    const ORXNetioReceivedMessage &loanedOne = firstLoaned ? first : second;
    const ORXNetioReceivedMessage &copiedOne = firstLoaned ? second : first;
    EXPECT_NE(loanedOne.message.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    EXPECT_EQ(copiedOne.message.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    // Pointer equality proves the copy went straight into the caller's buffer. The loaned message
    // never touches storage_, so both texts stay readable whichever arrived first.
    EXPECT_EQ(copiedOne.message.buffer.pointer, storage_);
    EXPECT_EQ(faketransport::outstandingLoans(loaning), 1);
    std::vector<ORXNetioReceiverResourceTableRecordRW> rows = resourceStates();
    ASSERT_EQ(rows.size(), 2u);
    // Both resources are owned by this worker, but only the one with the loan may carry a message.
    // Counting the rows with a buffer catches a loan recorded on neither or on both.
    int recorded = 0;
    for (const ORXNetioReceiverResourceTableRecordRW &rw : rows) {
        EXPECT_EQ(rw.worker, worker_);
        if (rw.loanedMessage.buffer.pointer != nullptr) {
            EXPECT_EQ(rw.loanedMessage.buffer.pointer, loanedOne.message.buffer.pointer);
            ++recorded;
        }
    }
    EXPECT_EQ(recorded, 1);
    for (const ORXNetioReceivedMessage *m : {&first, &second}) {
        EXPECT_EQ(m->captureInfo.transport_classid, netiotest::FAKE_CLASS);
        EXPECT_EQ(m->captureInfo.destination_port, 7400u);
        EXPECT_NE(m->receptionTime.sec, 0);
    }

    /* Every resource is taken: nothing, and no resource handed out. */
    ORXNetioReceivedMessage none{};
    // Starts from a real reference, so the null reference after the call shows that the call
    // itself cleared it.
    VRAKWeakReference noneWR = firstWR;
    EXPECT_EQ(receive(&noneWR, &none), ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&noneWR));

    // Each resource is given back with its own message. The two plug-ins then differ: the loaning
    // fake sees one return call, while the copying fake sees none because its message carries no
    // loan handle.
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &firstWR, &first, worker_);
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &secondWR, &second, worker_);
    EXPECT_EQ(faketransport::outstandingLoans(loaning), 0);
    EXPECT_EQ(faketransport::calls(loaning, FakeSlot::ReturnLoan), 1u);
    EXPECT_EQ(faketransport::calls(copying, FakeSlot::ReturnLoan), 0u);
    rows = resourceStates();
    ASSERT_EQ(rows.size(), 2u);
    for (const ORXNetioReceiverResourceTableRecordRW &rw : rows) {
        EXPECT_EQ(rw.worker, nullptr);
        EXPECT_EQ(rw.loanedMessage.buffer.pointer, nullptr);
    }

    /* A polled plug-in with nothing there: the resource is free again. */
    VRAKWeakReference idleWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Unlike the previous empty result, this one comes with both resources free: the receive can
    // take one, finds no message and has to release it itself, since the caller gets no reference
    // to disown.
    EXPECT_EQ(receive(&idleWR, &none), ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&idleWR));
    for (const ORXNetioReceiverResourceTableRecordRW &rw : resourceStates()) {
        EXPECT_EQ(rw.worker, nullptr);
    }

    ORXNetioSender_removeDestination(sender_, nullptr, &destination, worker_);
    // No resource is owned at this point, so removing the port closes both at once; no later
    // disown is involved.
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryport, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::openRecvResources(loaning), 0u);
    EXPECT_EQ(faketransport::openRecvResources(copying), 0u);
}

/* A loaned message whose resource loses its last entry port: the resource
 * stays until the loan comes back with the disown. */
TEST_F(ReceiveTest, OutstandingLoanKeepsTheResourceUntilTheDisown)
{
    faketransport::Fake *a = installFake("a", polledConfig(true));
    makeReceiverWithFlags(SHARED_FIRST_FREE);
    const VRAKWeakReference entryport = addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    ASSERT_TRUE(faketransport::inject(a, 7400, "loaned bytes"));
    ORXNetioReceivedMessage m{};
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_RECEIVED);
    // The resource is still owned by the worker that holds the loan, so the removal succeeds but
    // its plug-in resource stays open. Closing it here would take the loaned bytes away from the
    // reader.
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryport, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::openRecvResources(a), 1u);
    EXPECT_EQ(bytesOf(m), "loaned bytes"); /* still readable */
    // The disown does two things in one call: it gives the loan back and, as no entry port is
    // left, completes the destruction put off by the removal.
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, &m, worker_);
    EXPECT_EQ(faketransport::outstandingLoans(a), 0);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    EXPECT_EQ(ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_), 0);
}

/* Bound mode: the thread owns its resource for every message; once the
 * last entry port is gone it learns so (-3), the disown destroys the
 * resource and the next call reports it gone (-2). */
TEST_F(ReceiveTest, BoundResourceServesItsThreadUntilItsEntryportGoes)
{
    faketransport::Fake *a = installFake("a", polledConfig(true));
    makeReceiver(); /* the default: bound */
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    const VRAKWeakReference entryport = addEntryport(fakeLocatorInfo("10.0.0.1", 7400), &resource);
    ASSERT_FALSE(ORXNetioCommonTableRecordKey_isNullReference(&resource));
    // The third argument is the worker that becomes the owner, the last one the worker making the
    // call. They are the same here; tests with a receive thread pass two different ones.
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, worker_, worker_), 1);

    VRAKWorker *stranger = VRAKWorkerFactory_createWorker(factory_, "not the owner");
    ASSERT_NE(stranger, nullptr);
    ORXNetioReceivedMessage refused{};
    // A copy, so that whatever the refused receive does to its reference leaves the one used by
    // the rest of the test alone.
    VRAKWeakReference strangerWR = resource;
    EXPECT_EQ(receive(&strangerWR, &refused, stranger), ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE);
    // The refusal comes from the receiver: the plug-in's receive was not called for a worker that
    // does not own the resource.
    EXPECT_EQ(faketransport::calls(a, FakeSlot::Receive), 0u);
    VRAKWorkerFactory_destroyWorkerEx(factory_, stranger, worker_);

    for (const char *text : {"one", "two"}) {
        ASSERT_TRUE(faketransport::inject(a, 7400, text));
        ORXNetioReceivedMessage m{};
        // A fresh copy for each receive makes the comparison below meaningful: it shows that a
        // bound receive hands back the same resource it was given.
        VRAKWeakReference wr = resource;
        ASSERT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_RECEIVED);
        EXPECT_EQ(bytesOf(m), text);
        EXPECT_EQ(VRAKWeakReference_compare(&wr, &resource), 0);
        EXPECT_EQ(faketransport::outstandingLoans(a), 1);
        /* In bound mode the loan is not recorded on the resource. */
        EXPECT_EQ(resourceStates().at(0).loanedMessage.buffer.pointer, nullptr);
        // Returns only the loan. The thread keeps its resource between messages, so the disown is
        // not part of the normal bound loop.
        ORXNetioReceiver_returnLoan(receiver_, &resource, &m, worker_);
        EXPECT_EQ(faketransport::outstandingLoans(a), 0);
    }
    ORXNetioReceivedMessage m{};
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE); /* polled, empty */
    // There is no message to give back, hence the null. As the entry port still exists, this
    // disown changes nothing and the binding stays, so a bound thread can call it after every idle
    // result.
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &resource, nullptr, worker_);
    EXPECT_EQ(resourceStates().at(0).worker, worker_); /* still bound */

    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryport, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::openRecvResources(a), 1u); /* owned: only woken */
    // Idle is also what an empty poll reported above, so the return code alone cannot tell the two
    // apart. The unchanged call count shows that this time the receiver answered without asking
    // the plug-in.
    const uint32_t receivesBefore = faketransport::calls(a, FakeSlot::Receive);
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::Receive), receivesBefore);
    // The same call that kept the binding earlier now destroys the resource, because its last
    // entry port is gone. From here on the old reference names nothing, which the next receive
    // reports as gone.
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &resource, nullptr, worker_);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE);

    VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A null reference in bound mode is a caller's mistake, distinct from a resource that has
    // gone: the result is a plain nothing and exactly one error is logged.
    EXPECT_EQ(receive(&none, &m), ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_EQ(cfgtest::countLogged("!invalid WR"), 1) << cfgtest::allLogged();
}

/* A bound receive keeps the row it read; each change of the resource's
 * bound state made after that receive decides the next one, which must not
 * reach the plug-in when the change took the resource away. */
struct KeptRowScene {
    // What a change needs to act on the receiver. The changes are captureless lambdas held as
    // function pointers, so they cannot reach the fixture's members and get everything through
    // this struct.
    ORXNetioReceiver *receiver;
    VRAKWeakReference resource;
    VRAKWeakReference entryport;
    VRAKWorker *owner;
    VRAKWorker *other;
};

// One change and the result it must lead to. The text in what becomes part of the test's name, so
// it may hold only letters and digits and must be unique; expected also decides whether the second
// message is checked or the plug-in's call count.
struct KeptRowCase {
    const char *what;
    void (*change)(KeptRowScene &);
    int32_t expected;
};

class KeptRowTest : public ReceiveTest, public ::testing::WithParamInterface<KeptRowCase> {};

// Receives once so that the receiver has a row to keep, applies the change, then receives again.
// Every case is brought back to the same clean-up at the end, whatever state the change left.
TEST_P(KeptRowTest, AChangeAfterTheReceiveDecidesTheNext)
{
    faketransport::Fake *a = installFake("a", polledConfig(false));
    makeReceiver(); /* the default: bound */
    KeptRowScene scene{receiver_, VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER, worker_,
                       VRAKWorkerFactory_createWorker(factory_, "another thread")};
    ASSERT_NE(scene.other, nullptr);
    scene.entryport = addEntryport(fakeLocatorInfo("10.0.0.1", 7400), &scene.resource);
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &scene.resource, worker_, worker_), 1);
    ASSERT_TRUE(faketransport::inject(a, 7400, "first"));
    ORXNetioReceivedMessage m{};
    VRAKWeakReference wr = scene.resource;
    ASSERT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_RECEIVED);

    // Queued before the change, so the plug-in has a message ready in every case. A receive that
    // relied on the old row would return RECEIVED with it instead of the expected code.
    ASSERT_TRUE(faketransport::inject(a, 7400, "second"));
    // An ASSERT that fails inside a change returns only from the lambda: the failure is recorded,
    // but this test body goes on.
    GetParam().change(scene);
    const uint32_t receivesBefore = faketransport::calls(a, FakeSlot::Receive);
    // Taken again from the scene, so the second receive does not depend on what the first one left
    // in wr.
    wr = scene.resource;
    EXPECT_EQ(receive(&wr, &m), GetParam().expected) << cfgtest::allLogged();
    if (GetParam().expected == ORX_NETIO_RECEIVER_RECEIVED) {
        EXPECT_EQ(bytesOf(m), "second");
    } else {
        EXPECT_EQ(faketransport::calls(a, FakeSlot::Receive), receivesBefore);
    }

    // The unbound and rebound cases left the resource without this owner. Binding it to worker_
    // again lets the disown below come from the owning worker in all cases.
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &scene.resource, worker_, worker_), 1);
    (void)ORXNetioReceiver_removeEntryport(receiver_, &scene.entryport, worker_); /* gone already in some cases */
    // With the port removed and the owner back in place, this disown destroys the resource, which
    // the open count then confirms.
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &scene.resource, nullptr, worker_);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    VRAKWorkerFactory_destroyWorkerEx(factory_, scene.other, worker_);
}

INSTANTIATE_TEST_SUITE_P(
    BoundState, KeptRowTest,
    ::testing::Values(
        KeptRowCase{"NothingChanged", [](KeptRowScene &) {}, ORX_NETIO_RECEIVER_RECEIVED},
        KeptRowCase{"Unbound",
                    [](KeptRowScene &s) {
                        // A null worker as the new owner unbinds the resource. The former owner
                        // then gets the same answer as a thread that never owned it.
                        ASSERT_EQ(ORXNetioReceiver_bindResource(s.receiver, &s.resource, nullptr, s.owner), 1);
                    },
                    ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE},
        KeptRowCase{"BoundToAnotherThread",
                    [](KeptRowScene &s) {
                        // Replaces the owner directly, without unbinding first. The old owner
                        // still has a valid reference but must not receive through it any more.
                        ASSERT_EQ(ORXNetioReceiver_bindResource(s.receiver, &s.resource, s.other, s.owner), 1);
                    },
                    ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE},
        KeptRowCase{"EntryportRemoved",
                    [](KeptRowScene &s) {
                        // The resource is owned, so it outlives its port and the reference stays
                        // valid. Idle, not gone, tells the thread that it still has to disown.
                        ASSERT_EQ(ORXNetioReceiver_removeEntryport(s.receiver, &s.entryport, s.owner),
                                  VRAK_CURSOR_FAIL_REASON_NONE);
                    },
                    ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE},
        KeptRowCase{"EntryportRemovedAndAddedAgain",
                    [](KeptRowScene &s) {
                        // The resource is not disowned between the two calls, so it survives and
                        // serves the port again when the same locator is added. That is why the
                        // old resource reference and the message queued before the change are both
                        // still good.
                        ASSERT_EQ(ORXNetioReceiver_removeEntryport(s.receiver, &s.entryport, s.owner),
                                  VRAK_CURSOR_FAIL_REASON_NONE);
                        const ORXNetioLocatorInfo again = fakeLocatorInfo("10.0.0.1", 7400);
                        // Overwrites the scene's entry port reference, so the clean-up removes the
                        // new port and not the one already gone.
                        ASSERT_EQ(ORXNetioReceiver_addEntryport(s.receiver, &s.entryport, nullptr, &again, s.owner), 1);
                    },
                    ORX_NETIO_RECEIVER_RECEIVED},
        KeptRowCase{"WokenForShutdown",
                    [](KeptRowScene &s) { ASSERT_EQ(ORXNetioReceiver_preShutdownWakeup(s.receiver, s.owner), 1); },
                    ORX_NETIO_RECEIVER_NOT_ENABLED}),
    [](const testing::TestParamInfo<KeptRowCase> &i) { return std::string(i.param.what); });

/* One thread bound to two resources: each receive reads the resource its
 * reference names, whichever the thread read before. */
TEST_F(ReceiveTest, BoundThreadOfTwoResourcesReceivesFromTheNamedOne)
{
    // Two ports on one plug-in give two resources, each with its own messages. Alternating between
    // them means that a row kept from the previous receive is always the wrong one for the next.
    faketransport::Fake *a = installFake("a", polledConfig(false));
    makeReceiver(); /* the default: bound */
    VRAKWeakReference resources[2] = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    const VRAKWeakReference entryports[2] = {addEntryport(fakeLocatorInfo("10.0.0.1", 7400), &resources[0]),
                                             addEntryport(fakeLocatorInfo("10.0.0.1", 7401), &resources[1])};
    for (VRAKWeakReference &resource : resources) {
        ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, worker_, worker_), 1);
    }
    for (const char *text : {"a", "b", "c"}) {
        for (uint32_t i = 0; i < 2; ++i) {
            // The text names both round and port, for example "b7401", so a message from the other
            // resource or from an earlier round fails the comparison.
            const std::string bytes = std::string(text) + std::to_string(7400 + i);
            ASSERT_TRUE(faketransport::inject(a, 7400 + i, bytes));
            ORXNetioReceivedMessage m{};
            VRAKWeakReference wr = resources[i];
            ASSERT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_RECEIVED);
            EXPECT_EQ(bytesOf(m), bytes);
        }
    }
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryports[i], worker_), VRAK_CURSOR_FAIL_REASON_NONE);
        // The order matters: a disown before the port is removed would leave the resource bound
        // and open, as the port still needs it.
        ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &resources[i], nullptr, worker_);
    }
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
}

/* Least-recently-serviced selection serves two free resources in turn and
 * never sleeps or unblocks. */
TEST_F(ReceiveTest, LeastRecentlyServicedAlternatesBetweenResources)
{
    faketransport::Fake *a = installFake("a", polledConfig(false));
    makeReceiverWithFlags(SHARED_LEAST_RECENTLY_SERVICED);
    const VRAKWeakReference first = addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    const VRAKWeakReference second = addEntryport(fakeLocatorInfo("10.0.0.1", 7401));
    ASSERT_EQ(ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_), 2);
    // Three messages on each port cover the six receives below, so the order seen comes from the
    // selection and not from a queue that ran empty.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(faketransport::inject(a, 7400, "port 7400"));
        ASSERT_TRUE(faketransport::inject(a, 7401, "port 7401"));
    }
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
        ORXNetioReceivedMessage m{};
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_RECEIVED);
        order.push_back(bytesOf(m));
        // Giving the resource back before the next receive leaves both free each time, so there is
        // a real choice. The one just served is now the most recent, and the other is taken: 7400,
        // 7401, 7400 and so on.
        ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, &m, worker_);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"port 7400", "port 7401", "port 7400", "port 7401", "port 7400", "port 7401"}));

    /* Both taken: nothing at once. */
    ASSERT_TRUE(faketransport::inject(a, 7400, "x"));
    ASSERT_TRUE(faketransport::inject(a, 7401, "y"));
    ORXNetioReceivedMessage m1{}, m2{}, m3{};
    VRAKWeakReference w1 = VRAK_WEAK_REFERENCE_INITIALIZER, w2 = w1, w3 = w1;
    // Neither resource is given back before the third receive. Both messages were copied into the
    // same storage_, so only the results and the references are looked at, not the bytes.
    ASSERT_EQ(receive(&w1, &m1), ORX_NETIO_RECEIVER_RECEIVED);
    ASSERT_EQ(receive(&w2, &m2), ORX_NETIO_RECEIVER_RECEIVED);
    EXPECT_EQ(receive(&w3, &m3), ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&w3));
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &w1, &m1, worker_);
    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &w2, &m2, worker_);

    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &first, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &second, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnblockReceive), 0u);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::ReturnLoan), 0u); /* copied messages: no loan to give back */
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
}

/* A plug-in that reports more than the caller's buffer holds, a loaned
 * buffer above its largest message, or no bytes at all: the message is
 * dropped (its loan given back), one rate-limited line is written and the
 * resource is free for the next call. */
struct LyingCase {
    // Used as the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    // For a loaned message the base is the plug-in's largest message size instead. A value of 0
    // gives a length that is acceptable by itself, which leaves the null pointer as the only thing
    // wrong.
    int32_t extraLength; /* added to the receive buffer's length */
    bool loan;
    bool nullPointer;
};

class LyingReceiveTest : public ReceiveTest, public ::testing::WithParamInterface<LyingCase> {};

// The replacement receive is a plain function and its parameters have no room for the test's case,
// so it reads the case from here. It must be set before the first receive.
const LyingCase *g_lying = nullptr;

// Stands in for the fake's receive and reports success with a length or pointer taken from the
// current case.
int32_t lyingReceive(ZEPH_Transport_Plugin *p, ZEPH_Transport_Message *message, const VRAKBuffer *receiveBuffer,
                     const ZEPH_Transport_RecvResource *, VRAKWorker *) noexcept
{
    // The fake's own receive is bypassed, so the call has to be registered here; the test later
    // expects exactly two.
    faketransport::enter(p, FakeSlot::Receive);
    const LyingCase &c = *g_lying;
    // Static because a loan has to outlive this call. It is far smaller than the length reported
    // with it, so the receiver has to reject the message by its length without reading the bytes.
    static char loaned[16];
    message->buffer.pointer = c.nullPointer ? nullptr : c.loan ? loaned : receiveBuffer->pointer;
    // With the 2048-byte buffer of the helper and an extra length of 1, a copied message claims
    // 2049 bytes.
    message->buffer.length =
        c.loan ? p->property->message_size_max + c.extraLength : receiveBuffer->length + c.extraLength;
    // Any handle other than the "none" value marks a loan, including 0. The receiver then owes the
    // plug-in a return even though it drops the message.
    message->loan_handle = c.loan ? 0 : ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    message->source_tag = nullptr;
    return 1;
}

TEST_P(LyingReceiveTest, ReportedLengthIsCheckedBeforeUse)
{
    faketransport::Config config = polledConfig(false);
    faketransport::Fake *a = faketransport::create(config);
    fakes_.push_back(a);
    // The fake is created and installed in separate steps here, so that its receive function is
    // replaced before the plug-in is handed over for installation.
    a->parent.receive_rEA = lyingReceive;
    g_lying = &GetParam();
    install(a, "liar");
    makeReceiverWithFlags(SHARED_FIRST_FREE);
    addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    // The second round shows that the first drop released the resource. Had it stayed owned, the
    // second call would not reach the plug-in and the count below would be 1, not 2.
    for (int i = 0; i < 2; ++i) {
        ORXNetioReceivedMessage m{};
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_NOTHING);
        EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&wr));
        EXPECT_EQ(m.message.buffer.length, 0);
    }
    EXPECT_EQ(faketransport::calls(a, FakeSlot::Receive), 2u);
    // Each dropped loan is returned exactly once: two drops give two returns, and a message
    // without a loan gives none.
    EXPECT_EQ(faketransport::calls(a, FakeSlot::ReturnLoan), GetParam().loan ? 2u : 0u);
    EXPECT_EQ(resourceStates().at(0).worker, nullptr);
    // Only a lower bound, because rate limiting decides whether the second drop writes a line too.
    EXPECT_GE(cfgtest::countLogged("dropped a message of"), 1) << cfgtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Reports, LyingReceiveTest,
                         ::testing::Values(LyingCase{"PastTheCallersBuffer", 1, false, false},
                                           LyingCase{"LoanAboveTheLargestMessage", 1, true, false},
                                           LyingCase{"LoanWithoutBytes", 0, true, true}),
                         [](const ::testing::TestParamInfo<LyingCase> &caseInfo) { return caseInfo.param.name; });

/* A blocked receive wakes when its resource loses its last entry port, in
 * shared and in bound mode, and the resource is destroyed by the disown. */
class UnblockTest : public ReceiveTest, public ::testing::WithParamInterface<uint32_t> {};

// The two modes differ in who finishes. A shared receive ends with nothing and releases the
// resource itself; a bound one ends with idle, and its thread has to disown.
TEST_P(UnblockTest, RemovingTheEntryportWakesTheBlockedReceive)
{
    faketransport::Fake *a = installFake("a"); /* blocking receive */
    makeReceiverWithFlags(GetParam());
    const bool bound = (GetParam() & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE) != 0;
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    // In shared mode the resource reference stays null, which is also what the thread has to pass
    // to its receive there.
    const VRAKWeakReference entryport = addEntryport(fakeLocatorInfo("10.0.0.1", 7400), bound ? &resource : nullptr);
    VRAKWorker *threadWorker = VRAKWorkerFactory_createWorker(factory_, "receive thread");
    ASSERT_NE(threadWorker, nullptr);
    if (bound) {
        // Done before the thread starts, since a receive by a worker that is not yet the owner
        // would be refused at once instead of blocking.
        ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, threadWorker, worker_), 1);
    }
    // 99 means the receive has not returned yet; it works because none of the expected results has
    // that value.
    std::atomic<int32_t> result{99};
    std::thread thread([&] {
        char storage[256];
        VRAKBuffer buffer = {(int32_t)sizeof(storage), storage};
        ORXNetioReceivedMessage m{};
        VRAKWeakReference wr = resource;
        result = ORXNetioReceiver_receiveFast(receiver_, &m, &wr, &buffer, threadWorker);
        if (bound) {
            ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, nullptr, threadWorker);
        }
    });
    // Waits until the plug-in's receive has been entered. If the port were removed earlier, the
    // receive could notice the missing port by itself and no wake-up would be tested.
    ASSERT_TRUE(pollUntil([&] { return faketransport::calls(a, FakeSlot::Receive) >= 1; }));
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryport, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_TRUE(pollUntil([&] { return result.load() != 99; }));
    // The result is stored before the thread disowns its resource, so seeing the result is not
    // enough: only after the join are the open count and the thread count below settled.
    thread.join();
    EXPECT_EQ(result.load(), bound ? ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE : ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnblockReceive), 1u);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    EXPECT_EQ(ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_), 0);
    VRAKWorkerFactory_destroyWorkerEx(factory_, threadWorker, worker_);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnblockTest,
                         ::testing::Values(SHARED_FIRST_FREE, (uint32_t)ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE),
                         [](const ::testing::TestParamInfo<uint32_t> &caseInfo) {
                             // 0 is the shared first-free value; the only other value given is the
                             // bound flag.
                             return std::string(caseInfo.param == 0 ? "Shared" : "Bound");
                         });

/* Under least-recently-serviced selection removing the entry port leaves
 * the receive blocked; the shutdown unblock wakes it all the same. */
TEST_F(ReceiveTest, ShutdownUnblockWakesALeastRecentlyServicedReceive)
{
    faketransport::Fake *a = installFake("a"); /* blocking receive */
    makeReceiverWithFlags(SHARED_LEAST_RECENTLY_SERVICED);
    addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    VRAKWorker *threadWorker = VRAKWorkerFactory_createWorker(factory_, "receive thread");
    ASSERT_NE(threadWorker, nullptr);
    std::atomic<int32_t> result{99};
    std::thread thread([&] {
        char storage[256];
        VRAKBuffer buffer = {(int32_t)sizeof(storage), storage};
        ORXNetioReceivedMessage m{};
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        result = ORXNetioReceiver_receiveFast(receiver_, &m, &wr, &buffer, threadWorker);
        ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, &m, threadWorker);
    });
    // The receive has to be inside the plug-in first, otherwise the wake-up below would simply
    // make it return as not enabled.
    ASSERT_TRUE(pollUntil([&] { return faketransport::calls(a, FakeSlot::Receive) >= 1; }));
    ASSERT_EQ(ORXNetioReceiver_preShutdownWakeup(receiver_, worker_), 1); /* removes the entry port */
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnblockReceive), 0u);
    // Still the starting value: the wake-up reported success and removed the port, yet the thread
    // has not come back. Joining it here would hang.
    EXPECT_EQ(result.load(), 99);
    // This is the call that reaches the plug-in's unblock, once for the one blocked resource. It
    // has to come before the join.
    EXPECT_EQ(ORXNetioReceiver_unblockAllResources(receiver_, worker_), 1);
    EXPECT_TRUE(pollUntil([&] { return result.load() != 99; }));
    thread.join();
    EXPECT_EQ(result.load(), ORX_NETIO_RECEIVER_NOTHING);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnblockReceive), 1u);
    EXPECT_EQ(faketransport::openRecvResources(a), 0u);
    VRAKWorkerFactory_destroyWorkerEx(factory_, threadWorker, worker_);
}

/* Several threads in shared mode: each message is handed to exactly one of
 * them and every loan comes back. */
TEST_F(ReceiveTest, SharedThreadsTakeEachResourceOnce)
{
    faketransport::Fake *a = installFake("a", polledConfig(true));
    makeReceiverWithFlags(SHARED_FIRST_FREE);
    addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    addEntryport(fakeLocatorInfo("10.0.0.1", 7401));
    constexpr int MESSAGES = 200;
    for (int i = 0; i < MESSAGES; ++i) {
        // Even and odd messages alternate between the two ports, 100 for each, so both resources
        // have work while three threads compete for them.
        ASSERT_TRUE(faketransport::inject(a, 7400 + (uint32_t)(i % 2), "m"));
    }
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    std::vector<VRAKWorker *> workers;
    // All workers are created before any thread starts. A failed ASSERT returns from the test, and
    // leaving with a joinable std::thread in the vector would end the whole process.
    for (int t = 0; t < 3; ++t) {
        workers.push_back(VRAKWorkerFactory_createWorker(factory_, "receive thread"));
        ASSERT_NE(workers.back(), nullptr);
    }
    for (VRAKWorker *w : workers) {
        // The worker is captured by value, because the loop variable changes before the thread may
        // have read it. The receiver, the counter and the limit are shared by reference.
        threads.emplace_back([&, w] {
            char storage[64];
            VRAKBuffer buffer = {(int32_t)sizeof(storage), storage};
            // With three threads and two resources a receive can find nothing while messages
            // remain, so an empty result is no reason to stop. The common counter ends the loop
            // for all threads.
            while (received.load() < MESSAGES) {
                ORXNetioReceivedMessage m{};
                VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
                if (ORXNetioReceiver_receiveFast(receiver_, &m, &wr, &buffer, w) == ORX_NETIO_RECEIVER_RECEIVED) {
                    ++received;
                }
                // A null reference means that no resource was handed out. Otherwise it has to go
                // back in each round, or the other threads could not take it.
                if (!ORXNetioCommonTableRecordKey_isNullReference(&wr)) {
                    ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, &m, w);
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // Checked after all threads are joined, so no receive is under way. The loans and the owners
    // in the rows have to be back to none for the same reason.
    EXPECT_EQ(received.load(), MESSAGES);
    EXPECT_EQ(faketransport::outstandingLoans(a), 0);
    for (const ORXNetioReceiverResourceTableRecordRW &rw : resourceStates()) {
        EXPECT_EQ(rw.worker, nullptr);
    }
    for (VRAKWorker *w : workers) {
        VRAKWorkerFactory_destroyWorkerEx(factory_, w, worker_);
    }
}

/* The worker's previous message took 2 s against a 1 s threshold: one
 * warning names its size, its port and the property. */
TEST_F(ReceiveTest, SlowProcessingOfTheLastMessageIsLogged)
{
    faketransport::Fake *a = installFake("a", polledConfig(false));
    ORXNetioReceiverProperty property = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
    // One second and no fraction; a message that keeps its worker longer than this is reported.
    property.processMessageTimeout = {1, 0};
    makeReceiver(&property);
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    addEntryport(fakeLocatorInfo("10.0.0.1", 7410), &resource);
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, worker_, worker_), 1);
    // With the clock stopped only the explicit advance moves time, so the measured processing time
    // is exactly 2 s however slowly the test runs.
    ORXMockClock_stop(clock_);

    ASSERT_TRUE(faketransport::inject(a, 7410, std::string(100, 'x')));
    ORXNetioReceivedMessage m{};
    ASSERT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_RECEIVED);
    ORXMockClock_advanceSeconds(clock_, 2);
    // Coming back for the next message is what ends the processing of the last one. The warning is
    // therefore written by this call, although the call itself finds no message.
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE);
    EXPECT_EQ(cfgtest::countLogged("of '100' bytes by the port '7410'"), 1) << cfgtest::allLogged();
    EXPECT_EQ(cfgtest::countLogged(ORX_NETIO_RECEIVER_PROCESS_MESSAGE_TIMEOUT_PROPERTY), 1);

    /* Consumed: the next call has nothing to report; a fast one neither. */
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE);
    // The clock does not move between these two receives, so the 50-byte message took 0 s and the
    // number of warnings stays at 1.
    ASSERT_TRUE(faketransport::inject(a, 7410, std::string(50, 'x')));
    ASSERT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_RECEIVED);
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE);
    EXPECT_EQ(cfgtest::countLogged("It took"), 1);
    ORXMockClock_start(clock_);
}

/* The receive path reads the receiver's clock once per received datagram
 * (the reception time handed on with it); only the processing-time
 * measurement, when switched on, adds the read that ends the previous
 * datagram's processing when the worker comes back. */
struct ClockReadCase {
    const char *what;
    ORXNtpTime timeout;
    // Only a receive that follows another message has something to end: of three receives the
    // second and third each add one read, so the measured case expects 2.
    int extraReads; /* beyond one per datagram, for three datagrams */
};

class ClockReadTest : public ReceiveTest, public testing::WithParamInterface<ClockReadCase> {};

TEST_P(ClockReadTest, AReceivedDatagramCostsOneClockRead)
{
    // Counts the time reads and passes them on to the mock clock. The receiver sees only the
    // embedded ORXClock.
    struct CountingClock {
        ORXClock clock; /* first member */
        ORXClock *inner;
        int reads;
        static int32_t getTime(ORXClock *c, ORXNtpTime *t) noexcept
        {
            // Valid because the clock is the first member, so a pointer to it is also a pointer to
            // the whole struct. Moving that member would break the cast.
            CountingClock *self = reinterpret_cast<CountingClock *>(c);
            ++self->reads;
            return ORXClock_getTime(self->inner, t);
        }
    };
    faketransport::Fake *a = installFake("a", polledConfig(false));
    CountingClock counting{{CountingClock::getTime, clock_->getResolution, clock_->reset}, clock_, 0};
    ORXClock *const mock = clock_;
    // makeReceiver takes the clock from this fixture member. It is swapped only while the receiver
    // is created and put back straight after, so the receiver keeps the counting clock and the
    // fixture its own.
    clock_ = &counting.clock;
    ORXNetioReceiverProperty property = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
    property.processMessageTimeout = GetParam().timeout;
    makeReceiver(&property);
    clock_ = mock;
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    addEntryport(fakeLocatorInfo("10.0.0.1", 7410), &resource);
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, worker_, worker_), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(faketransport::inject(a, 7410, std::string(40, 'x')));
        ORXNetioReceivedMessage m{};
        // No receive here finds the queue empty, so the total belongs to received datagrams alone.
        ASSERT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_RECEIVED);
    }
    // Without the measurement this is 3 reads; with it, 3 + 2 = 5.
    EXPECT_EQ(counting.reads, 3 + GetParam().extraReads);
    // The counting clock is a local of this test and the receiver holds a pointer to it, so the
    // receiver has to stop before the test returns.
    stopReceiver(); /* before the counting clock goes */
}

INSTANTIATE_TEST_SUITE_P(Receiver, ClockReadTest,
                         testing::Values(ClockReadCase{"measurementOff", {0xFFFFFFFF, 0}, 0},
                                         ClockReadCase{"measurementOn", {1, 0}, 2}),
                         [](const testing::TestParamInfo<ClockReadCase> &i) { return std::string(i.param.what); });

/* After the pre-shutdown wake-up the receive loop ends at once. */
TEST_F(ReceiveTest, ReceiveAfterWakeUpReportsNotEnabled)
{
    installFake("a", polledConfig(false));
    makeReceiverWithFlags(SHARED_FIRST_FREE);
    addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    ASSERT_EQ(ORXNetioReceiver_preShutdownWakeup(receiver_, worker_), 1);
    ORXNetioReceivedMessage m{};
    // A marker value: if the receive cleared or filled the message before noticing the shutdown,
    // it would no longer be 1234.
    m.message.buffer.length = 1234;
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(receive(&wr, &m), ORX_NETIO_RECEIVER_NOT_ENABLED);
    EXPECT_EQ(m.message.buffer.length, 1234); /* untouched */
}

/* The row printers of a table dump, and the entry port named by the
 * pre-shutdown clean-up. */
TEST_F(ReceiveTest, ResourceRowsAndLeftoverEntryportsArePrinted)
{
    installFake("a", polledConfig(false));
    makeReceiverWithFlags(SHARED_FIRST_FREE);
    addEntryport(fakeLocatorInfo("10.0.0.1", 7400));
    // Filled by hand and zeroed otherwise, so the printed values are known without any receive.
    // The null worker is what makes the printer write "worker: none".
    ORXNetioReceiverResourceTableRecordRW rw{};
    rw.serviced = 7;
    rw.refCount = 1;
    ORXNetioReceiverResourceTableRecordRW_print(&rw, "state", 0);
    ORXNetioReceiverResourceTableRecordRO ro{};
    // The port is printed as eight hexadecimal digits: 7400 becomes 0x00001CE8.
    ro.port = 7400;
    ORXNetioReceiverResourceTableRecordRO_print(&ro, "resource", 0);
    const std::string printed = cfgtest::allLogged();
    for (const char *line :
         {"state:", "serviced 7", "worker: none", "refCount: 1", "resource:", "transport:", "resourceStorage:",
          "enableTimeBasedLogging:", "processMessageTimeBasedLoggingThreshold:", "port: 0x00001CE8"}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }
    // Drops the printed rows, so that the counts below see only what stopping the receiver writes.
    logtest::clearCaptured();
    // The entry port added above was not removed, so the clean-up finds it and has to name it.
    stopReceiver();
    EXPECT_EQ(cfgtest::countLogged("unremoved EP"), 1);
    EXPECT_GE(cfgtest::countLogged("Entryport:"), 1) << cfgtest::allLogged();
}

/* The real UDPv4 transport on loopback: the sender's gathered message
 * arrives through the bound receive path, and removing the entry port wakes
 * a thread blocked on the socket. */
TEST_F(ReceiveTest, SenderToReceiverOverUdpv4Loopback)
{
    ASSERT_NE(installUdpv4(), nullptr);
    makeSender();
    makeReceiver(); /* bound */
    /* A port no one uses now. */
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Closed before the entry port is added, because the receiver's transport has to bind the same
    // port itself.
    close(probe);
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(ntohs(address.sin_port));

    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    const VRAKWeakReference entryport = addEntryport(info, &resource);
    ASSERT_FALSE(ORXNetioCommonTableRecordKey_isNullReference(&resource)) << cfgtest::allLogged();
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, worker_, worker_), 1);
    const VRAKWeakReference destination = addDestination(info);
    // 64 bytes in all, which the helper splits into 21, 21 and 22. One datagram with the whole
    // text shows that the three buffers were gathered in order.
    std::string text = "RTPS";
    text += std::string(60, 'r');
    ASSERT_EQ(sendGathered(destination, text), 1);

    ORXNetioReceivedMessage m{};
    ASSERT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_RECEIVED) << cfgtest::allLogged();
    EXPECT_EQ(bytesOf(m), text);
    EXPECT_EQ(m.message.buffer.pointer, storage_); /* UDP copies */
    ORXNetioReceiver_returnLoan(receiver_, &resource, &m, worker_);

    VRAKWorker *threadWorker = VRAKWorkerFactory_createWorker(factory_, "udp receive thread");
    ASSERT_NE(threadWorker, nullptr);
    // Moves the resource from the test's worker to the thread's. It has to happen before the
    // thread starts, since only the owner may receive.
    ASSERT_EQ(ORXNetioReceiver_bindResource(receiver_, &resource, threadWorker, worker_), 1);
    std::atomic<int32_t> result{99};
    std::thread thread([&] {
        char storage[2048];
        VRAKBuffer buffer = {(int32_t)sizeof(storage), storage};
        ORXNetioReceivedMessage blocked{};
        VRAKWeakReference wr = resource;
        int32_t n;
        // A received message does not end the thread; it goes on until any other result, which is
        // then the one checked.
        do {
            n = ORXNetioReceiver_receiveFast(receiver_, &blocked, &wr, &buffer, threadWorker);
        } while (n == ORX_NETIO_RECEIVER_RECEIVED);
        result = n;
        ORXNetioReceiver_returnLoanAndDisownResource(receiver_, &wr, nullptr, threadWorker);
    });
    // Nothing waits here for the thread to block. Whether the port goes before the receive or
    // during it, the result is idle, so the check holds for both orders.
    EXPECT_EQ(ORXNetioReceiver_removeEntryport(receiver_, &entryport, worker_), VRAK_CURSOR_FAIL_REASON_NONE);
    EXPECT_TRUE(pollUntil([&] { return result.load() != 99; }));
    thread.join();
    EXPECT_EQ(result.load(), ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE);
    EXPECT_EQ(ORXNetioReceiver_getRequiredThreadCount(receiver_, worker_), 0);
    // The thread's disown destroyed the resource, so the reference is stale now. The join above
    // guarantees that the disown has finished.
    EXPECT_EQ(receive(&resource, &m), ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE);
    ORXNetioSender_removeDestination(sender_, nullptr, &destination, worker_);
    VRAKWorkerFactory_destroyWorkerEx(factory_, threadWorker, worker_);
}

} // namespace
