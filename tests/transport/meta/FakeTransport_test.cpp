/* The fake transport of tests/support keeps the interface's contracts, so
 * that the tests that use it test their own code, not the fake. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/FakeTransport.h"

namespace {

using faketransport::FakeSlot;

// Exercises the fake transport through the same wrappers that real transports are called by, and
// checks the results against the fake's own records. The plug-in side creates resources, sends and
// receives; the Fake handle injects messages, makes slots fail, counts calls and reports open
// resources. A fake is ended once, either by deleting its plug-in or by destroying the handle. The
// last test uses no fake at all, but a plug-in whose slots are all empty.
TEST(FakeTransport, BlockingReceiveEndsWithUnblockAsAnEmptyWakeUp)
{
    faketransport::Fake *fake = faketransport::create();
    ZEPH_Transport_Plugin *p = faketransport::plugin(fake);
    ZEPH_Transport_RecvResource recv = nullptr;
    uint32_t port = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &recv, &port, nullptr, 0), 1);

    // -5 stands for a receive that has not returned; neither 0, 1 nor -1 would tell that apart
    // from a result.
    std::atomic<int32_t> result{-5};
    std::atomic<int32_t> length{-5};
    // The receiver runs on its own thread because the call is meant to block until the main thread
    // unblocks it.
    std::thread receiver([&] {
        char into[16];
        VRAKBuffer buffer{(int32_t)sizeof(into), into};
        ZEPH_Transport_Message m{};
        result = ZEPH_Transport_Plugin_receive(p, &m, &buffer, &recv, nullptr);
        length = m.buffer.length;
    });
    /* Wait (to a deadline) until the receiver is inside receive. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fake has to count the call on entry, since a blocked receive would otherwise never be
    // seen here.
    while (faketransport::calls(fake, FakeSlot::Receive) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result.load(), -5) << "receive returned without a message";
    ASSERT_EQ(ZEPH_Transport_Plugin_unblockReceive(p, &recv, nullptr), 1);
    receiver.join();
    EXPECT_EQ(result.load(), 1);
    // The wake-up counts as success with length 0, so a receive loop has to treat an empty message
    // as nothing to process.
    EXPECT_EQ(length.load(), 0);
    // The thread used this resource, so it may go only after the join.
    ZEPH_Transport_Plugin_destroyRecvResource(p, &recv);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

TEST(FakeTransport, CopiedReceiveNeedsRoomAndPolledReceiveNeverBlocks)
{
    faketransport::Config config;
    config.polled = true;
    faketransport::Fake *fake = faketransport::create(config);
    ZEPH_Transport_Plugin *p = faketransport::plugin(fake);
    // The comparison is exact: the polled bit is the only one the fake sets for this
    // configuration.
    EXPECT_EQ(p->property->properties_bitmap, ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED);
    ZEPH_Transport_RecvResource recv = nullptr;
    // A port other than 0 is a request, and the fake must keep it unchanged.
    uint32_t port = 7500;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &recv, &port, nullptr, 0), 1);
    EXPECT_EQ(port, 7500u);
    // Four bytes are too few for the 7 of the first message and enough for the 2 of the second.
    char into[4];
    VRAKBuffer buffer{(int32_t)sizeof(into), into};
    ZEPH_Transport_Message m{};
    EXPECT_EQ(ZEPH_Transport_Plugin_receive(p, &m, &buffer, &recv, nullptr), 1);
    EXPECT_EQ(m.buffer.length, 0);
    ASSERT_TRUE(faketransport::inject(fake, 7500, "toolong"));
    // A message that does not fit fails the receive and is dropped. If it stayed in the queue, the
    // next receive would meet it again instead of the shorter one.
    EXPECT_EQ(ZEPH_Transport_Plugin_receive(p, &m, &buffer, &recv, nullptr), 0);
    ASSERT_TRUE(faketransport::inject(fake, 7500, "ok"));
    ASSERT_EQ(ZEPH_Transport_Plugin_receive(p, &m, &buffer, &recv, nullptr), 1);
    // The bytes were copied into the caller's own buffer, hence no loan handle and nothing to
    // return.
    EXPECT_EQ(m.buffer.pointer, into);
    EXPECT_EQ(m.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    EXPECT_EQ(std::string(into, 2), "ok");
    // No resource is open on this port, so there is nobody to deliver to.
    EXPECT_FALSE(faketransport::inject(fake, 9999, "nobody"));
    /* Deleting with a resource still open frees it too. */
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

TEST(FakeTransport, SharingInterfacesListenerAndWan)
{
    faketransport::Config config;
    config.wan = true;
    config.interfaces = {faketransport::makeInterface(config.classId, "10.0.0.1")};
    faketransport::Fake *fake = faketransport::create(config);
    ZEPH_Transport_Plugin *p = faketransport::plugin(fake);
    EXPECT_EQ(ZEPH_Transport_Plugin_isWan(p), 1);

    ZEPH_Transport_Address group;
    ZEPH_Transport_Address_from_string(&group, "239.255.0.1");
    ZEPH_Transport_RecvResource recv = nullptr;
    // Port 0 lets the fake choose; the sharing checks below use the port it wrote back.
    uint32_t port = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(p, &recv, &port, &group, 0), 1);
    // A resource can be shared only for the same port and the same address. Dropping the address
    // or adding 1 to the port is refused.
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(p, &recv, port, &group, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(p, &recv, port, nullptr, 0), 0);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareRecvResource(p, &recv, port + 1, &group, 0), 0);

    ZEPH_Transport_SendResource send = nullptr;
    ASSERT_EQ(ZEPH_Transport_Plugin_createSendResource(p, &send, &group, 7400, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(p, &send, &group, 7400, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_shareSendResource(p, &send, &group, 7401, 0), 0);
    EXPECT_EQ(faketransport::openSendResources(fake), 1u);
    ZEPH_Transport_Plugin_destroySendResource(p, &send);
    EXPECT_EQ(faketransport::openSendResources(fake), 0u);

    int32_t overflow = 0;
    int32_t count = 0;
    // With room for 0 entries the array may be null. The one interface does not fit, so overflow
    // is 1 and count stays 0.
    EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(p, &overflow, &count, nullptr, 0), 1);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(count, 0);
    ZEPH_Transport_Interface ifaces[4];
    // Reset by hand before the same variable is used for a call that has enough room.
    overflow = 0;
    EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(p, &overflow, &count, ifaces, 4), 1);
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(count, 1);

    struct Seen {
        int calls = 0;
        int32_t flag = -1;
    } seen;
    // The first member is the context that comes back as the callback's first argument. The
    // callback writes through it, so seen must live for as long as the listener can fire.
    ZEPH_Transport_NetworkListener listener{
        &seen, [](void *context, ZEPH_Transport_Plugin *, const ZEPH_Transport_Interface *, int32_t flag) {
            static_cast<Seen *>(context)->calls++;
            static_cast<Seen *>(context)->flag = flag;
        }};
    ASSERT_EQ(ZEPH_Transport_Plugin_setNetworkListener(p, &listener), 1);
    EXPECT_TRUE(faketransport::fireListener(fake, ifaces[0], 1));
    // Checked directly after firing, so the callback has to run inside fireListener and not later
    // on another thread.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.flag, 1);

    ZEPH_Transport_Address other;
    ZEPH_Transport_Plugin_getEquivalentInitialPeerAddress(p, &other, &group);
    EXPECT_EQ(ZEPH_Transport_Plugin_areAddressesEquivalent(p, &other, &group), 1);
    // The two addresses are still equal; only the slot made to fail turns the answer to 0.
    faketransport::failSlot(fake, FakeSlot::AreAddressesEquivalent);
    EXPECT_EQ(ZEPH_Transport_Plugin_areAddressesEquivalent(p, &other, &group), 0);
    ZEPH_Transport_Plugin_destroyRecvResource(p, &recv);
    EXPECT_EQ(faketransport::openRecvResources(fake), 0u);
    faketransport::destroy(fake);
}

TEST(FakeTransport, WrappersSupplyDefaultsForEmptySlots)
{
    // Every slot is null, so each wrapper must test its slot before calling through it and supply
    // a result of its own.
    ZEPH_Transport_Plugin empty{};
    ZEPH_Transport_Address a{};
    ZEPH_Transport_Address b{};
    // Makes b differ from a, so that the default of copying the address can be seen.
    b.network_ordered_value[3] = 9;
    EXPECT_EQ(ZEPH_Transport_Plugin_send(&empty, nullptr, &a, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ZEPH_Transport_Plugin_getClassName(&empty), nullptr);
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(&empty, &a, "1.2.3.4"), 0);
    // The defaults differ by call: sending fails for want of a slot, while unsharing and the check
    // of an entry port succeed.
    EXPECT_EQ(ZEPH_Transport_Plugin_unshareSendResource(&empty, nullptr, &a, 0, 0), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_isWan(&empty), 0);
    EXPECT_EQ(ZEPH_Transport_Plugin_isValidEntryPort(&empty, &a, 7400), 1);
    ZEPH_Transport_Plugin_getEquivalentInitialPeerAddress(&empty, &a, &b);
    EXPECT_EQ(a.network_ordered_value[3], 9);
    ZEPH_Transport_Message m{};
    m.loan_handle = 3;
    ZEPH_Transport_Plugin_returnLoan(&empty, nullptr, &m, nullptr);
    // The plug-in is a local variable, so deleting it without a delete slot must not free the
    // memory.
    ZEPH_Transport_Plugin_delete(&empty, nullptr);
}

} // namespace
