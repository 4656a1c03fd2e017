/* The intra-process transport: its cases, and many senders against one
 * receiver to show that a receiver never sleeps while a message is
 * committed. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/intra/Intra.h"

namespace {

// Runs the intra-process transport through the plug-in wrappers: what is sent on a plug-in comes
// back from receive on the same plug-in, in the order sent. The fixture owns one plug-in, which
// make() creates and TearDown() deletes, so make() has to come before send() or receive(). A
// received message is on loan from the transport, and its bytes may be read only until the loan is
// returned. The last test puts several sending threads against one receiver.
class IntraTest : public transporttest::TransportLogTest {
protected:
    void TearDown() override
    {
        // Still null when a test never called make() or when creation failed.
        if (plugin_ != nullptr) {
            // The plug-in goes before the base fixture, so that whatever it logs while being
            // deleted still meets the fixture's set-up.
            ZEPH_Transport_Plugin_delete(plugin_, nullptr);
        }
        TransportLogTest::TearDown();
    }
    // A null property asks for the defaults. The function returns void because ASSERT_NE can only
    // be used in such a function; the plug-in is handed over through the member.
    void make(const ZEPH_Transport_Intra_Property *p = nullptr)
    {
        plugin_ = ZEPH_Transport_Intra_newI(p);
        ASSERT_NE(plugin_, nullptr) << allText();
    }
    int32_t send(const std::string &bytes)
    {
        // The buffer type has a non-const pointer, although sending only needs to read the bytes.
        VRAKBuffer b = {(int32_t)bytes.size(), const_cast<char *>(bytes.data())};
        ZEPH_Transport_SendResource r = nullptr;
        ZEPH_Transport_Address to{};
        return ZEPH_Transport_Plugin_send(plugin_, &r, &to, 7400, 0, &b, 1, nullptr);
    }
    /* One receive; the loan is given back at once. */
    int32_t receive(std::string *bytes)
    {
        ZEPH_Transport_Message m{};
        ZEPH_Transport_RecvResource r = nullptr;
        const int32_t result = ZEPH_Transport_Plugin_receive(plugin_, &m, nullptr, &r, nullptr);
        if (bytes != nullptr) {
            // A receive may end without a message and leave the pointer null, which std::string
            // must not be given, so both the pointer and the length are replaced in that case.
            bytes->assign(m.buffer.pointer != nullptr ? m.buffer.pointer : "",
                          m.buffer.length > 0 ? (size_t)m.buffer.length : 0);
        }
        // This must follow the copy above, because the bytes belong to the transport once the loan
        // is back. It is called whatever the result was.
        ZEPH_Transport_Plugin_returnLoan(plugin_, &r, &m, nullptr);
        return result;
    }

    ZEPH_Transport_Plugin *plugin_ = nullptr;
};

TEST_F(IntraTest, DefaultsQueueTenMessages)
{
    make();
    EXPECT_STREQ(ZEPH_Transport_Plugin_getClassName(plugin_), "intra");
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(send("message " + std::to_string(i)), 1) << i;
    }
    // The ten messages fill the default queue, and a full queue makes send fail at once instead of
    // waiting for room.
    EXPECT_EQ(send("eleventh"), 0);
    EXPECT_TRUE(logged("Starting 'write' in concurrent queue"));
    for (int i = 0; i < 10; ++i) {
        std::string got;
        ASSERT_EQ(receive(&got), 1);
        EXPECT_EQ(got, "message " + std::to_string(i));
    }
    // Each receive above returned its loan, so the queue has room again.
    EXPECT_EQ(send("after draining"), 1);
}

TEST_F(IntraTest, MessageSizeLimits)
{
    make();
    // 9216 bytes is the default limit and still fits; one byte more is refused below.
    EXPECT_EQ(send(std::string(9216, 'm')), 1);
    std::string got;
    ASSERT_EQ(receive(&got), 1);
    EXPECT_EQ(got.size(), 9216u);
    EXPECT_EQ(send(std::string(9217, 'm')), 0);
    /* More than 2^31-1 bytes in total fails before anything is locked. */
    static char one[1];
    // The lengths add up to 4294967295, which as a signed 32-bit sum would wrap to -1 and look
    // small. The pointers lead to a single byte, so send must refuse before it copies anything.
    VRAKBuffer huge[3] = {{0x7FFFFFFF, one}, {0x7FFFFFFF, one}, {1, one}};
    ZEPH_Transport_SendResource r = nullptr;
    ZEPH_Transport_Address to{};
    EXPECT_EQ(ZEPH_Transport_Plugin_send(plugin_, &r, &to, 7400, 0, huge, 3, nullptr), 0);
    EXPECT_TRUE(logged("buffer to send size exceeds 2147483647."));
}

TEST_F(IntraTest, GatheredBuffersBecomeOneLoanedMessage)
{
    make();
    const std::string a = "abc", b = "defgh";
    // The two parts of 3 and 5 bytes must arrive as one message of 8, in the order of the array.
    VRAKBuffer buffers[2] = {{3, const_cast<char *>(a.data())}, {5, const_cast<char *>(b.data())}};
    ZEPH_Transport_SendResource r = nullptr;
    ZEPH_Transport_Address to{};
    ASSERT_EQ(ZEPH_Transport_Plugin_send(plugin_, &r, &to, 7400, 0, buffers, 2, nullptr), 1);
    ZEPH_Transport_Message m{};
    ZEPH_Transport_RecvResource rr = nullptr;
    // No receive buffer is passed, so the message has to come as a loan, which the handle then
    // shows.
    ASSERT_EQ(ZEPH_Transport_Plugin_receive(plugin_, &m, nullptr, &rr, nullptr), 1);
    EXPECT_EQ(std::string(m.buffer.pointer, (size_t)m.buffer.length), "abcdefgh");
    EXPECT_NE(m.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    ZEPH_Transport_Plugin_returnLoan(plugin_, &rr, &m, nullptr);
    EXPECT_EQ(m.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
}

/* Queues too small to take an answer while the received message is on
 * loan: the receive thread answers (sends) while holding what it received,
 * and the answer must get in; what it holds stays intact and the answer is
 * the next message received. */
struct TightQueue {
    // Used as the test's name suffix, so it must be unique among the sizes and made of characters
    // that gtest accepts in a name.
    const char *name;
    int32_t count;
    // Also the exact size of both messages that the test sends.
    int32_t messageSizeMax;
    int32_t bytes;
};

class IntraTightQueueTest : public IntraTest, public ::testing::WithParamInterface<TightQueue> {};

TEST_P(IntraTightQueueTest, AnswerSentWhileHoldingTheReceivedMessageGetsIn)
{
    ZEPH_Transport_Intra_Property p;
    ZEPH_Transport_Intra_Property_get_default(&p);
    p.received_message_count_max = GetParam().count;
    p.parent.message_size_max = GetParam().messageSizeMax;
    p.receive_buffer_size = GetParam().bytes;
    // Creation copes with these tight values because a single largest message still fits into the
    // receive buffer.
    make(&p);
    // The two messages are filled with different letters, so an answer written over the held
    // message would show.
    const std::string heartbeat(GetParam().messageSizeMax, 'h');
    ASSERT_EQ(send(heartbeat), 1);
    ZEPH_Transport_Message m{};
    ZEPH_Transport_RecvResource r = nullptr;
    ASSERT_EQ(ZEPH_Transport_Plugin_receive(plugin_, &m, nullptr, &r, nullptr), 1);
    ASSERT_EQ(m.buffer.length, (int32_t)heartbeat.size());
    const std::string answer(GetParam().messageSizeMax, 'a');
    // The loan is still out here. If the held message kept its place in the queue, a queue for one
    // message would refuse the answer, and a receive thread that answers could never make room
    // itself.
    ASSERT_EQ(send(answer), 1) << allText();
    EXPECT_EQ(std::string(m.buffer.pointer, (size_t)m.buffer.length), heartbeat) << "the held message was overwritten";
    ZEPH_Transport_Plugin_returnLoan(plugin_, &r, &m, nullptr);
    EXPECT_EQ(m.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    std::string got;
    ASSERT_EQ(receive(&got), 1);
    EXPECT_EQ(got, answer);
    /* Emptied again; one largest message fills each of these queues. */
    ASSERT_EQ(send(answer), 1);
    // Nothing was received since the last send, so the queue is full and must say so.
    EXPECT_EQ(send(answer), 0);
}

// Each size meets a different limit. The first is limited by its count of one, with bytes to
// spare; the second by both; the third by bytes, as two messages of 256 need 512 and only 400 are
// there.
INSTANTIATE_TEST_SUITE_P(Sizes, IntraTightQueueTest,
                         ::testing::Values(TightQueue{"OneMessage", 1, 9216, 92160},
                                           TightQueue{"OneMessageExactBytes", 1, 256, 256},
                                           TightQueue{"TwoMessagesBytesForOne", 2, 256, 400}),
                         [](const ::testing::TestParamInfo<TightQueue> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(IntraTest, PolledReceiveNeverBlocks)
{
    ZEPH_Transport_Intra_Property p;
    ZEPH_Transport_Intra_Property_get_default(&p);
    // The bit is added to the defaults, so the others stay as they were.
    p.parent.properties_bitmap |= ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
    make(&p);
    // Filled beforehand, so that an empty string afterwards proves that receive produced an empty
    // message.
    std::string got = "x";
    // With nothing queued, a polled receive succeeds with no bytes, so callers must look at the
    // length and not only at the result.
    EXPECT_EQ(receive(&got), 1);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(send("polled"), 1);
    EXPECT_EQ(receive(&got), 1);
    EXPECT_EQ(got, "polled");
    ZEPH_Transport_RecvResource r = nullptr;
    // Unblocking succeeds even though no thread is waiting.
    EXPECT_EQ(ZEPH_Transport_Plugin_unblockReceive(plugin_, &r, nullptr), 1);
}

TEST_F(IntraTest, UnblockEndsABlockedReceiveWithoutMessage)
{
    make();
    // 100 is not a result that receive is expected to give, so it cannot be mistaken for one.
    std::atomic<int32_t> result{100};
    std::thread t([&] { result = receive(nullptr); });
    ZEPH_Transport_RecvResource r = nullptr;
    // Nothing waits for the thread to reach receive. An unblock that comes first must therefore be
    // remembered for the next receive, or the join would hang.
    ASSERT_EQ(ZEPH_Transport_Plugin_unblockReceive(plugin_, &r, nullptr), 1);
    t.join();
    // A blocked receive ended this way returns -1, unlike the polled one, which returns 1 with an
    // empty message.
    EXPECT_EQ(result.load(), -1);
}

TEST_F(IntraTest, Resources)
{
    make();
    ZEPH_Transport_RecvResource r = nullptr;
    // Port 0 leaves the choice to the transport, which writes its own port back.
    uint32_t port = 0;
    EXPECT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &r, &port, nullptr, 0), 1);
    EXPECT_EQ(port, 1u);
    ZEPH_Transport_Address group{};
    // This is a multicast address, which the transport refuses for receiving and for sending
    // alike. The zero address further down is accepted.
    ZEPH_Transport_Address_from_string(&group, "239.255.0.1");
    port = 7400;
    EXPECT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &r, &port, &group, 0), 0);
    ZEPH_Transport_SendResource s = nullptr;
    EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &s, &group, 7400, 0), 0);
    ZEPH_Transport_Address unicast{};
    EXPECT_EQ(ZEPH_Transport_Plugin_createSendResource(plugin_, &s, &unicast, 7400, 0), 1);
    ZEPH_Transport_Interface list[2];
    // Overflow starts at 5 so that the 0 checked below must have been written by the call.
    int32_t overflow = 5, count = 0;
    EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, list, 2), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(list[0].transport_classid, ZEPH_TRANSPORT_CLASSID_INTRA);
    overflow = 0;
    // With no room for the single interface the call still succeeds, and only the overflow flag
    // tells that something was left out.
    EXPECT_EQ(ZEPH_Transport_Plugin_getReceiveInterfaces(plugin_, &overflow, &count, list, 0), 1);
    EXPECT_EQ(overflow, 1);
}

TEST_F(IntraTest, InvalidPropertiesFailCreation)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*edit)(ZEPH_Transport_Intra_Property &);
        const char *line;
    };
    // Each edit breaks one rule of the default property. The buffer of 100 bytes, for example, is
    // smaller than the default largest message of 9216.
    const Case cases[] = {
        {"address bits", [](ZEPH_Transport_Intra_Property &p) { p.parent.address_bit_count = 32; },
         "address_bit_count is incorrect"},
        {"class id", [](ZEPH_Transport_Intra_Property &p) { p.parent.classid = 1; }, "classid is incorrect"},
        {"no room", [](ZEPH_Transport_Intra_Property &p) { p.received_message_count_max = 0; },
         "received_message_count_max < 1"},
        {"small buffer", [](ZEPH_Transport_Intra_Property &p) { p.receive_buffer_size = 100; },
         "receive_buffer_size < message_size_max"},
    };
    for (const Case &c : cases) {
        logtest::captured().clear();
        ZEPH_Transport_Intra_Property p;
        ZEPH_Transport_Intra_Property_get_default(&p);
        c.edit(p);
        // A refused creation returns null and leaves nothing to delete, so plugin_ is not
        // involved.
        EXPECT_EQ(ZEPH_Transport_Intra_newI(&p), nullptr) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name;
        // Every refusal logs two lines: the rule that was broken and this general one.
        EXPECT_TRUE(logged("Invalid transport properties.")) << c.name;
    }
}

/* Senders on several threads write at once and commit in any order; the
 * receiver must see every message without ever sleeping on a committed
 * one. A lost wake-up shows as a receiver stuck past the deadline, which
 * the watchdog then frees with unblocks before the test fails. */
TEST_F(IntraTest, ManySendersNoLostWakeUp)
{
    ZEPH_Transport_Intra_Property p;
    ZEPH_Transport_Intra_Property_get_default(&p);
    // Four messages of 256 bytes are exactly the 1024 bytes of the buffer. The small queue makes
    // senders and receiver meet the full and the empty state often.
    p.received_message_count_max = 4;
    p.parent.message_size_max = 256;
    p.receive_buffer_size = 1024;
    make(&p);
    // Senders run into a full queue again and again, and each refusal would log. The mask is
    // lowered only after make(), so that a failed creation can still be explained.
    ZEPH_Transport_Log_g_instrumentationMask = ORX_LOG_BIT_FATAL;
    constexpr int SENDERS = 4;
    constexpr int PER_SENDER = 5000;
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::atomic<bool> stuck{false};
    std::thread receiver([&] {
        // The second condition is the way out for a receiver that the watchdog has to free.
        while (received.load() < SENDERS * PER_SENDER && !stuck.load()) {
            std::string got;
            // A receive ended by an unblock returns -1 and is not counted as a message.
            if (receive(&got) == 1 && !got.empty()) {
                ++received;
            }
        }
        done = true;
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([&, s] {
            // The four senders use 16, 56, 96 and 136 bytes, all under the limit of 256, so that
            // messages of mixed sizes share the buffer.
            const std::string bytes(16 + (size_t)s * 40, (char)('a' + s));
            for (int i = 0; i < PER_SENDER; ++i) {
                while (send(bytes) != 1) {
                    std::this_thread::yield(); /* queue full: the receiver drains it */
                }
            }
        });
    }
    for (auto &t : senders) {
        t.join();
    }
    // The time runs from the moment the last sender is done, when just the rest of the queue is
    // left to drain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Read before any unblock, so a receiver that leaves only because it was freed still counts as
    // stuck.
    const bool finished = done.load();
    // Set before the unblocks, or a woken receiver would find its loop condition true and go back
    // to sleep.
    stuck = !finished;
    // An unblock ends a single receive, so it is repeated until the receiver has left its loop.
    while (!done.load()) {
        ZEPH_Transport_RecvResource r = nullptr;
        ZEPH_Transport_Plugin_unblockReceive(plugin_, &r, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    receiver.join();
    EXPECT_TRUE(finished) << "the receiver slept with messages committed";
    EXPECT_EQ(received.load(), SENDERS * PER_SENDER);
}

} // namespace
