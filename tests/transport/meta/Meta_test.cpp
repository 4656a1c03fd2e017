/* The trace and meta transports, over the fake transport of tests/support. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/FakeTransport.h"
#include "transport/TransportLogTest.h"
#include "transport/common/Transport.h"
#include "transport/common/TransportLog.h"
#include "transport/meta/Meta.h"
#include "transport/meta/Trace.h"
#include "transport/meta/Trace_impl.h"

namespace {

using faketransport::FakeSlot;
using zeph::transport::detail::TraceCounter;

using MetaTest = transporttest::TransportLogTest;

/* Calls every slot 1-17 and 22 once through the wrappers (as network I/O
 * would), creating resources first so that the resource slots get real ones. */
struct SlotDriver {
    // The one member without a default, so SlotDriver driver{meta} names the plug-in to drive and
    // leaves the resources null and the port 0.
    ZEPH_Transport_Plugin *p;
    ZEPH_Transport_RecvResource recv = nullptr;
    ZEPH_Transport_SendResource send = nullptr;
    ZEPH_Transport_Address destination{};
    uint32_t port = 0;

    void runAll()
    {
        ZEPH_Transport_Address_from_string(&destination, "127.0.0.1");
        // The port goes in as 0 and comes back as the one chosen. The send below is addressed to
        // it, so the message returns to this very resource.
        ZEPH_Transport_Plugin_createRecvResource(p, &recv, &port, nullptr, 0);
        ZEPH_Transport_Plugin_shareRecvResource(p, &recv, port, nullptr, 0);
        ZEPH_Transport_Plugin_unshareRecvResource(p, &recv, port, nullptr, 0);
        ZEPH_Transport_Plugin_createSendResource(p, &send, &destination, port, 0);
        ZEPH_Transport_Plugin_shareSendResource(p, &send, &destination, port, 0);
        ZEPH_Transport_Plugin_unshareSendResource(p, &send, &destination, port, 0);
        char bytes[] = "abc";
        VRAKBuffer b{3, bytes};
        // Has to come before the receive, which would block without a message waiting.
        ZEPH_Transport_Plugin_send(p, &send, &destination, port, 0, &b, 1, nullptr);
        char into[64];
        VRAKBuffer receiveBuffer{(int32_t)sizeof(into), into};
        ZEPH_Transport_Message m{};
        ZEPH_Transport_Plugin_receive(p, &m, &receiveBuffer, &recv, nullptr);
        ZEPH_Transport_Plugin_returnLoan(p, &recv, &m, nullptr);
        // Called after the receive has returned, so it cannot take the place of the message there.
        ZEPH_Transport_Plugin_unblockReceive(p, &recv, nullptr);
        ZEPH_Transport_Plugin_getClassName(p);
        ZEPH_Transport_Address a;
        ZEPH_Transport_Plugin_stringToAddress(p, &a, "10.0.0.1");
        int32_t overflow = 0;
        int32_t count = 0;
        ZEPH_Transport_Interface ifaces[4];
        ZEPH_Transport_Plugin_getReceiveInterfaces(p, &overflow, &count, ifaces, 4);
        ZEPH_Transport_CaptureInfo info{};
        ZEPH_Transport_Plugin_getReceiveResourceCaptureInfo(p, &info, &recv, nullptr);
        ZEPH_Transport_Plugin_getSendResourceCaptureInfo(p, &info, &send, &destination, port);
        ZEPH_Transport_NetworkListener listener{};
        ZEPH_Transport_Plugin_setNetworkListener(p, &listener);
        // The resources go last, because the capture calls above still need them.
        ZEPH_Transport_Plugin_destroySendResource(p, &send);
        ZEPH_Transport_Plugin_destroyRecvResource(p, &recv);
    }
};

TEST_F(MetaTest, FreshTraceCountsNothingAndReturnsFalse)
{
    ZEPH_Transport_Plugin *trace = ZEPH_Transport_Trace_new();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(trace), 0u);
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__receive_rEA(trace), 0u);
    // The trace brings a property of its own that passes verification. Its gather count of 3 is
    // the lowest that the check accepts.
    const ZEPH_Transport_Property *q = trace->property;
    EXPECT_EQ(q->classid, 999);
    EXPECT_EQ(q->address_bit_count, 0);
    EXPECT_EQ(q->gather_send_buffer_count_max, 3);
    EXPECT_EQ(q->message_size_max, 9216);
    EXPECT_EQ(q->max_interface_count, -1);
    EXPECT_EQ(ZEPH_Transport_Property_verify(q), 1);
    // These two slots are left null, so calls to them fall to the wrapper's default and are not
    // counted.
    EXPECT_EQ(trace->are_addresses_equivalent, nullptr);
    EXPECT_EQ(trace->update_destination, nullptr);

    for (int i = 0; i < 3; ++i) {
        // All arguments are null or 0: a trace counts the call without looking at them, and
        // answers 0 because it transports nothing.
        EXPECT_EQ(ZEPH_Transport_Plugin_send(trace, nullptr, nullptr, 0, 0, nullptr, 0, nullptr), 0);
    }
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(trace), 3u);
    // Each slot has a separate counter, so sends leave the one for receive alone.
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__receive_rEA(trace), 0u);
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(trace), "trace");
    ZEPH_Transport_Address a;
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(trace, &a, "1.2.3.4"), 0);

    // Setting replaces the value: the count goes from 3 to 40, not to 43.
    ZEPH_Transport_Trace_set_count__send(trace, 40);
    ZEPH_Transport_Trace_set_count__receive_rEA(trace, 7);
    ZEPH_Transport_Trace_set_count__get_receive_interfaces_cEA(trace, 9);
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(trace), 40u);
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__receive_rEA(trace), 7u);
    // Read through the internal function, to show that the public setter and the counter enum mean
    // the same slot.
    EXPECT_EQ(zeph::transport::detail::traceCount(trace, zeph::transport::detail::TRACE_GET_RECEIVE_INTERFACES), 9u);
    ZEPH_Transport_Plugin_delete(trace, nullptr);
}

TEST_F(MetaTest, MetaPassesEverySlotToBaseAndMocksInOrder)
{
    faketransport::Fake *fake = faketransport::create();
    ZEPH_Transport_Plugin *base = faketransport::plugin(fake);
    // One trace is called before the base and one after it, each with its own counters.
    ZEPH_Transport_Plugin *before = ZEPH_Transport_Trace_new();
    ZEPH_Transport_Plugin *after = ZEPH_Transport_Trace_new();
    ZEPH_Transport_Plugin *meta = ZEPH_Transport_Meta_new(base, before, after);
    ASSERT_NE(meta, nullptr);
    // Since the property belongs to the base, the base must stay alive for as long as the meta
    // transport is used.
    EXPECT_EQ(meta->property, base->property) << "shared, not copied";
    EXPECT_EQ(ZEPH_Transport_Meta_get_base_transport(meta), base);
    EXPECT_EQ(ZEPH_Transport_Meta_get_mock_transport_before(meta), before);
    EXPECT_EQ(ZEPH_Transport_Meta_get_mock_transport_after(meta), after);
    // The meta transport does not forward these four slots. The wrappers answer for them with
    // their defaults, whatever the base offers.
    EXPECT_EQ(meta->are_addresses_equivalent, nullptr);
    EXPECT_EQ(meta->get_equivalent_initial_peer_address, nullptr);
    EXPECT_EQ(meta->is_valid_entry_port, nullptr);
    EXPECT_EQ(meta->update_destination, nullptr);

    SlotDriver driver{meta};
    driver.runAll();

    /* Every counted slot reached the base once and each trace once. */
    const FakeSlot baseSlots[] = {FakeSlot::Send,
                                  FakeSlot::Receive,
                                  FakeSlot::ReturnLoan,
                                  FakeSlot::UnblockReceive,
                                  FakeSlot::CreateRecvResource,
                                  FakeSlot::DestroyRecvResource,
                                  FakeSlot::ShareRecvResource,
                                  FakeSlot::UnshareRecvResource,
                                  FakeSlot::CreateSendResource,
                                  FakeSlot::DestroySendResource,
                                  FakeSlot::ShareSendResource,
                                  FakeSlot::UnshareSendResource,
                                  FakeSlot::GetClassName,
                                  FakeSlot::StringToAddress,
                                  FakeSlot::GetReceiveInterfaces,
                                  FakeSlot::GetReceiveResourceCaptureInfo,
                                  FakeSlot::GetSendResourceCaptureInfo,
                                  FakeSlot::SetNetworkListener};
    // Exactly 1 shows both that no slot was left out and that none was forwarded twice.
    for (FakeSlot s : baseSlots) {
        EXPECT_EQ(faketransport::calls(fake, s), 1u) << "slot " << (int)s;
    }
    // The loop covers the whole enum, so a counter added to the trace also needs a call in
    // runAll().
    for (int c = 0; c < zeph::transport::detail::TRACE_COUNTER_COUNT; ++c) {
        EXPECT_EQ(zeph::transport::detail::traceCount(before, (TraceCounter)c), 1u) << "before, counter " << c;
        EXPECT_EQ(zeph::transport::detail::traceCount(after, (TraceCounter)c), 1u) << "after, counter " << c;
    }
    /* The base's results count: the message sent went round the fake. */
    ASSERT_EQ(faketransport::sent(fake).size(), 1u);
    // The traces would answer \"trace\"; the name returned is the base's. This call raises the
    // counters again, so it has to stay below the loops.
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(meta), "fake");

    // Deleting the meta transport frees only itself. It goes first because it refers to the other
    // three, which the test still owns.
    ZEPH_Transport_Plugin_delete(meta, nullptr);
    /* The three stay alive and usable. */
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(after), 1u);
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(base), "fake");
    ZEPH_Transport_Plugin_delete(before, nullptr);
    ZEPH_Transport_Plugin_delete(after, nullptr);
    ZEPH_Transport_Plugin_delete(base, nullptr);
}

TEST_F(MetaTest, BaseResultWinsOverTraceResult)
{
    faketransport::Fake *fake = faketransport::create();
    ZEPH_Transport_Plugin *base = faketransport::plugin(fake);
    ZEPH_Transport_Plugin *after = ZEPH_Transport_Trace_new();
    // Either mock may be null and is then left out of the calls.
    ZEPH_Transport_Plugin *meta = ZEPH_Transport_Meta_new(base, nullptr, after);
    ASSERT_NE(meta, nullptr);
    ZEPH_Transport_Address to;
    ZEPH_Transport_Address_from_string(&to, "10.0.0.2");
    char bytes[] = "x";
    VRAKBuffer b{1, bytes};
    for (int i = 0; i < 3; ++i) {
        // The trace returns 0 for each of these sends, yet the caller sees the 1 of the base.
        EXPECT_EQ(ZEPH_Transport_Plugin_send(meta, nullptr, &to, 7411, 0, &b, 1, nullptr), 1);
    }
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(after), 3u);
    faketransport::failSlot(fake, FakeSlot::Send);
    EXPECT_EQ(ZEPH_Transport_Plugin_send(meta, nullptr, &to, 7411, 0, &b, 1, nullptr), 0);
    // The count goes from 3 to 4: the mock after the base is called even when the base has failed.
    EXPECT_EQ(ZEPH_Transport_Trace_get_count__send(after), 4u);
    ZEPH_Transport_Plugin_delete(meta, nullptr);
    ZEPH_Transport_Plugin_delete(after, nullptr);
    faketransport::destroy(fake);
}

TEST_F(MetaTest, MetaWithoutMocksBehavesLikeItsBase)
{
    faketransport::Config config;
    // In this mode the fake hands out its own memory and leaves the caller's buffer unused.
    config.loanReceive = true;
    config.interfaces = {faketransport::makeInterface(config.classId, "10.0.0.1"),
                         faketransport::makeInterface(config.classId, "10.0.0.2")};
    faketransport::Fake *fake = faketransport::create(config);
    ZEPH_Transport_Plugin *meta = ZEPH_Transport_Meta_new(faketransport::plugin(fake), nullptr, nullptr);
    ASSERT_NE(meta, nullptr);
    ZEPH_Transport_RecvResource recv = nullptr;
    uint32_t port = 0;
    ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(meta, &recv, &port, nullptr, 0), 1);
    EXPECT_EQ(port, config.firstPort);
    ZEPH_Transport_Address to;
    ZEPH_Transport_Address_from_string(&to, "127.0.0.1");
    char one[] = "hello ";
    char two[] = "world";
    // The lengths 6 and 5 leave out the terminating zeros of the arrays, so the joined message is
    // 11 characters long.
    VRAKBuffer gather[2] = {{6, one}, {5, two}};
    // The null send resource is passed on as it is, and the fake accepts it.
    ASSERT_EQ(ZEPH_Transport_Plugin_send(meta, nullptr, &to, port, 0, gather, 2, nullptr), 1);

    char into[32];
    // A buffer is offered although the base lends its messages, to show that the loan is passed
    // through and not copied.
    VRAKBuffer receiveBuffer{(int32_t)sizeof(into), into};
    ZEPH_Transport_Message m{};
    ASSERT_EQ(ZEPH_Transport_Plugin_receive(meta, &m, &receiveBuffer, &recv, nullptr), 1);
    EXPECT_EQ(std::string(m.buffer.pointer, (size_t)m.buffer.length), "hello world");
    EXPECT_NE(m.buffer.pointer, into) << "loaned";
    EXPECT_EQ(faketransport::outstandingLoans(fake), 1);
    // The loan has to go back through the meta transport too; the fake's count falls to 0 only if
    // the call is forwarded.
    ZEPH_Transport_Plugin_returnLoan(meta, &recv, &m, nullptr);
    EXPECT_EQ(faketransport::outstandingLoans(fake), 0);

    int32_t overflow = 0;
    int32_t count = 0;
    ZEPH_Transport_Interface ifaces[1];
    // There are two interfaces and room for one: the first is written, count is 1, and overflow
    // tells that more exist.
    ASSERT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(meta, &overflow, &count, ifaces, 1), 1);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(count, 1);
    ZEPH_Transport_Address address;
    // The verdict on the text is the base's as well, both for a good address and for a bad one.
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(meta, &address, "::1"), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_stringToAddress(meta, &address, "no"), 0);

    ZEPH_Transport_Plugin_destroyRecvResource(meta, &recv);
    ZEPH_Transport_Plugin_delete(meta, nullptr);
    faketransport::destroy(fake);
}

TEST_F(MetaTest, CaptureOfferedOnlyWhenTheBaseOffersIt)
{
    faketransport::Config config;
    config.capture = false;
    faketransport::Fake *fake = faketransport::create(config);
    ZEPH_Transport_Plugin *trace = ZEPH_Transport_Trace_new();
    // The trace does have counters for the capture slots, but a mock cannot make up for a base
    // that lacks them.
    ZEPH_Transport_Plugin *meta = ZEPH_Transport_Meta_new(faketransport::plugin(fake), trace, nullptr);
    ASSERT_NE(meta, nullptr);
    // The slots themselves are null, so a caller can see before any call that capture is not
    // offered. The wrapper then answers 0.
    EXPECT_EQ(meta->get_receive_resource_capture_info, nullptr);
    EXPECT_EQ(meta->get_send_resource_capture_info, nullptr);
    ZEPH_Transport_CaptureInfo info{};
    EXPECT_EQ(ZEPH_Transport_Plugin_getSendResourceCaptureInfo(meta, &info, nullptr, nullptr, 0), 0);
    // Only the meta transport ends here; its base and the trace stay until the end of the test,
    // and the variable is used again.
    ZEPH_Transport_Plugin_delete(meta, nullptr);

    /* A base with capture and a mock without it: the mock is skipped. */
    faketransport::Fake *withCapture = faketransport::create();
    // Built from the same configuration as above, so its capture slots are missing as well.
    faketransport::Fake *noCapture = faketransport::create(config);
    meta = ZEPH_Transport_Meta_new(faketransport::plugin(withCapture), faketransport::plugin(noCapture), nullptr);
    ZEPH_Transport_Address to;
    ZEPH_Transport_Address_from_string(&to, "10.1.1.1");
    // The mock's slot is null, and calling it without a check would crash. The result and the port
    // of 7410 have to come from the base.
    ASSERT_EQ(ZEPH_Transport_Plugin_getSendResourceCaptureInfo(meta, &info, nullptr, &to, 7410), 1);
    EXPECT_EQ(info.destination_port, 7410u);
    EXPECT_EQ(faketransport::calls(withCapture, FakeSlot::GetSendResourceCaptureInfo), 1u);
    ZEPH_Transport_Plugin_delete(meta, nullptr);
    faketransport::destroy(withCapture);
    faketransport::destroy(noCapture);
    ZEPH_Transport_Plugin_delete(trace, nullptr);
    faketransport::destroy(fake);
}

TEST_F(MetaTest, MetaNeedsABase)
{
    // The mocks are optional, but without a base there is no property to share and no result to
    // return, so creation fails with null.
    EXPECT_EQ(ZEPH_Transport_Meta_new(nullptr, nullptr, nullptr), nullptr);
    bool found = false;
    for (const auto &c : logtest::captured()) {
        // The search is for a part of the line, so text around it does not matter, and a match
        // found once is kept through the remaining lines.
        found = found || c.line.find("Bad parameter: base") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

} // namespace
