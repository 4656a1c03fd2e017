/* Binding pings over real loopback sockets: a UDP transport bound to a WAN
 * state and an event thread (as the core binds them), pinging plain sockets
 * that stand for peers, and receiving pings through the event thread. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/ActivityContext.h"
#include "support/AllocFailureWalk.h"
#include "transport/TransportLogTest.h"
#include "transport/udp/UdpIoSupport.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpEventThread.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "support/Poll.h"

namespace udp_wan_binding_ping_test {

namespace {

using namespace std::chrono_literals;
using transporttest::TransportLogTest;

/* The captured lines under their lock (other threads log meanwhile). */
bool seen(const char *text) { return logtest::countLogged(text) > 0; }

constexpr uint32_t LOOPBACK = 0x7F000001;
constexpr uint32_t GUID[3] = {0x01020304, 0x05060708, 0x090A0B0C};

char g_loopbackText[] = "127.0.0.1";
char *g_allowLoopback[] = {g_loopbackText};

using testsupport::pollUntil;

/* The port the transport under test sends its binding pings from (its
 * receive resource's), set by build(); 0 before. */
uint16_t g_pingSource = 0;

/* A plain socket on loopback standing for a remote participant; made after
 * build(), it takes only the datagrams of the transport under test. */
struct Peer : udpio::LoopbackPeer {
    Peer() { onlyFrom = g_pingSource; }
};

std::string pingBytes(uint32_t rtpsPort, const ZEPH_Transport_UDP_WAN_UUID &uuid, int32_t shared)
{
    unsigned char ping[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    ZEPH_Transport_UDP_WAN_serializeBindingPing(ping, 0x01C5, GUID, rtpsPort, &uuid, shared);
    return std::string((const char *)ping, sizeof(ping));
}

/* Protection stand-in: an 8-byte tag in front of the two pieces. */
int32_t encodedSize(void *, int32_t size) { return size + 8; }
int32_t encodeWithTag(void *participant, VRAKBuffer *out, const VRAKBuffer *pieces, int32_t count)
{
    if (participant != nullptr) { /* the failing variant */
        return 0;
    }
    memset(out->pointer, 0xEE, 8);
    int32_t at = 8;
    for (int32_t i = 0; i < count; ++i) {
        memcpy(out->pointer + at, pieces[i].pointer, (size_t)pieces[i].length);
        at += pieces[i].length;
    }
    out->length = at;
    return 1;
}
const ZEPH_Transport_ParticipantOps TAGGING_OPS = {encodedSize, encodeWithTag, nullptr};

class WanBindingPing : public TransportLogTest {
protected:
    void build(int32_t periodMs, const ZEPH_Transport_ParticipantOps *ops = nullptr, void *participant = nullptr)
    {
        ZEPH_Transport_UDP_Property p;
        ASSERT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4), 1);
        p.disable_interface_tracking = 1;
        p.send_ping = 0;
        p.ignore_loopback_interface = 0;
        p.parent.allow_interfaces_list = g_allowLoopback;
        p.parent.allow_interfaces_list_length = 1;
        memcpy(p.parent.participant_guid_prefix, GUID, sizeof(GUID));
        p.parent.participant_ops = ops;
        p.parent.domain_participant_ptr = participant;
        p.binding_ping_period = periodMs;
        p.binding_ping_mapping_expiration = 30000;
        plugin_ = ZEPH_Transport_UDPv4_newI(&p, nullptr, nullptr);
        ASSERT_NE(plugin_, nullptr);
        me_ = reinterpret_cast<ZEPH_Transport_UDP *>(plugin_);
        ASSERT_EQ(me_->_interfaceCount, 1);
        /* What the core does for its WAN class. */
        me_->_eventThread = ZEPH_Transport_UDP_EventThread_new(nullptr);
        ASSERT_NE(me_->_eventThread, nullptr);
        state_ = ZEPH_Transport_UDP_WAN_State_new();
        ASSERT_NE(state_, nullptr);
        ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_initialize(state_, &me_->_property), 1);
        ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_bindTransport(state_, me_), 1);
        __atomic_store_n(&me_->_wanState, state_, __ATOMIC_RELEASE);
        /* One unicast receive resource, its port in the comm-ports table. */
        uint32_t port = 0;
        ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &recv_, &port, nullptr, 0), 1);
        rtpsPort_ = port;
        g_pingSource = (uint16_t)port;
        locked([&] { ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(&state_->commPorts, port, port, port); });
        ZEPH_Transport_UDP_WAN_UUID_populate(&uuid_, GUID, LOOPBACK);
    }
    void TearDown() override
    {
        if (plugin_ != nullptr) {
            ZEPH_Transport_Plugin_destroyRecvResource(plugin_, &recv_);
            ZEPH_Transport_Plugin_delete(plugin_, nullptr); /* stops and frees the state and the thread */
        }
        g_pingSource = 0;
        TransportLogTest::TearDown();
    }
    void locked(const std::function<void()> &work)
    {
        ASSERT_EQ(ORXOsapiSemaphore_take(me_->_semaphore, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        work();
        ASSERT_EQ(ORXOsapiSemaphore_give(me_->_semaphore), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    int32_t addDestination(const Peer &peer, int32_t kind, int32_t immediate, uint32_t rtpsPort = 7410)
    {
        int32_t ok = 0;
        locked([&] {
            ok = ZEPH_Transport_UDP_WAN_State_assertPingableDestination(state_, rtpsPort, nullptr, LOOPBACK, peer.port,
                                                                        kind, 0, immediate);
        });
        return ok;
    }
    uint64_t stat(int i) { return __atomic_load_n(&me_->_statistics.binding_ping_sent[i], __ATOMIC_RELAXED); }
    /* The learned record of (port, UUID), copied under the semaphore. */
    bool learned(uint32_t rtpsPort, const ZEPH_Transport_UDP_WAN_UUID &uuid,
                 ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *out)
    {
        bool found = false;
        locked([&] {
            auto *r = ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(&state_->publicAddresses, rtpsPort,
                                                                                     &uuid);
            if (r != nullptr) {
                *out = *r;
                found = true;
            }
        });
        return found;
    }
    int32_t pending() { return __atomic_load_n(&state_->pendingPings, __ATOMIC_ACQUIRE); }

    ZEPH_Transport_Plugin *plugin_ = nullptr;
    ZEPH_Transport_UDP *me_ = nullptr;
    ZEPH_Transport_UDP_WAN_State *state_ = nullptr;
    ZEPH_Transport_RecvResource recv_ = nullptr;
    uint32_t rtpsPort_ = 0;
    ZEPH_Transport_UDP_WAN_UUID uuid_{};
};

TEST_F(WanBindingPing, ImmediatePingCarriesTheLayoutAndLocalDestinationsGetNone)
{
    build(60000);
    Peer peer;
    Peer local;
    ASSERT_EQ(addDestination(local, 1, 1), 1);
    ASSERT_EQ(addDestination(peer, 2, 1), 1);
    const std::string got = peer.next();
    ASSERT_EQ(got.size(), 40u);
    EXPECT_EQ(got, pingBytes(rtpsPort_, uuid_, 0));
    /* The fixed fields, byte by byte. */
    const unsigned char *b = (const unsigned char *)got.data();
    EXPECT_EQ(std::string(got, 0, 4), "RTPS");
    EXPECT_EQ(b[4], 2);
    EXPECT_EQ(b[5], 5);
    EXPECT_EQ(b[6], 0x01);
    EXPECT_EQ(b[7], 0xC5);
    EXPECT_EQ(b[8], 0x01);
    EXPECT_EQ(b[19], 0x0C);
    EXPECT_EQ(b[20], 0x82);
    EXPECT_EQ(b[21], 0x01);
    EXPECT_EQ(b[22], 16);
    EXPECT_EQ(b[23], 0);
    EXPECT_EQ((uint32_t)b[24] | ((uint32_t)b[25] << 8), rtpsPort_);
    EXPECT_EQ(memcmp(b + 28, uuid_.value, 9), 0);
    EXPECT_EQ(b[37] | b[38] | b[39], 0);
    EXPECT_EQ(stat(0), 1u);
    EXPECT_EQ(stat(1), 40u);
    /* A second assert of the same destination is no change: no ping. */
    ASSERT_EQ(addDestination(peer, 2, 1), 1);
    EXPECT_EQ(stat(0), 1u);
    EXPECT_TRUE(local.next(0).empty());
}

TEST_F(WanBindingPing, ThreadPingsEveryDestinationEachPeriodAndWakesEarly)
{
    build(100);
    Peer a;
    Peer b;
    ASSERT_EQ(addDestination(a, 2, 0), 1);
    ASSERT_EQ(addDestination(b, 2, 0), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.next(), pingBytes(rtpsPort_, uuid_, 0));
        EXPECT_EQ(b.next(), pingBytes(rtpsPort_, uuid_, 0));
    }
    EXPECT_TRUE(pollUntil([&] { return stat(2) >= 3; }));

    /* Disabled: cycles go on, pings stop. */
    locked([&] { state_->pingsDisabled = 1; });
    const uint64_t cycles = stat(2);
    EXPECT_TRUE(pollUntil([&] { return stat(2) >= cycles + 2; }));
    a.drain();
    const uint64_t sent = stat(0);
    EXPECT_TRUE(pollUntil([&] { return stat(2) >= cycles + 4; }));
    EXPECT_EQ(stat(0), sent);
    EXPECT_TRUE(a.next(0).empty());
}

TEST_F(WanBindingPing, WakeUpNowOrAfterADelay)
{
    build(600000); /* the period never ends within the test */
    Peer a;
    ASSERT_EQ(addDestination(a, 2, 0), 1);
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(state_, nullptr), 1);
    EXPECT_EQ(a.next(), pingBytes(rtpsPort_, uuid_, 0));
    const struct ORXNtpTime halfSecond = {0, 0x7FFF9400u};
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(state_, &halfSecond), 1);
    EXPECT_EQ(a.next(), pingBytes(rtpsPort_, uuid_, 0));
}

TEST_F(WanBindingPing, ProtectedPingsAreEncodedThroughTheParticipant)
{
    build(600000, &TAGGING_OPS);
    ASSERT_NE(state_->encodePool, nullptr);
    Peer a;
    ASSERT_EQ(addDestination(a, 2, 1), 1);
    const std::string got = a.next();
    ASSERT_EQ(got.size(), 48u);
    EXPECT_EQ(got.substr(0, 8), std::string(8, '\xEE'));
    EXPECT_EQ(got.substr(8), pingBytes(rtpsPort_, uuid_, 0));
    EXPECT_EQ(stat(1), 48u);
}

TEST_F(WanBindingPing, EncodingFailureIsReported)
{
    int participant = 0;
    build(600000, &TAGGING_OPS, &participant);
    Peer a;
    EXPECT_EQ(addDestination(a, 2, 1), 0);
    EXPECT_TRUE(seen("encode binding ping"));
    EXPECT_TRUE(seen("!sent to binding ping"));
    EXPECT_TRUE(a.next(0).empty());
}

struct PingCase {
    const char *name;
    unsigned char flags;
    unsigned char length;
    bool accepted;
    uint8_t mappingFlags;
    const char *line;
};

class WanReceivedPing : public WanBindingPing, public ::testing::WithParamInterface<PingCase> {};

TEST_P(WanReceivedPing, LearnsAMappingOrRejects)
{
    const PingCase &c = GetParam();
    build(600000);
    const ZEPH_Transport_UDP_WAN_UUID remote = {{9, 8, 7, 6, 5, 4, 3, 2, 1}};
    std::string ping = pingBytes(7411, remote, 0);
    ping[21] = (char)c.flags;
    ping[22] = (char)c.length;
    EXPECT_EQ(ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(me_, (const unsigned char *)ping.data(),
                                                                          (uint32_t)ping.size(), 0xC6336401, 40001),
              c.accepted ? 1 : 0);
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo r{};
    if (c.accepted) {
        ASSERT_TRUE(pollUntil([&] { return learned(7411, remote, &r); }));
        EXPECT_EQ(r.kind, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED);
        EXPECT_EQ(r.flags, c.mappingFlags);
        EXPECT_EQ(r.address, 0xC6336401u);
        EXPECT_EQ(r.port, 40001);
        EXPECT_TRUE(pollUntil([&] { return pending() == 0; }));
    } else {
        EXPECT_TRUE(seen(c.line));
        EXPECT_FALSE(learned(7411, remote, &r));
    }
}

const PingCase PING_CASES[] = {
    {"Plain", 0x01, 16, true, 0x03, nullptr},
    {"SharedSocket", 0x05, 16, true, 0x07, nullptr},
    {"FlagTwoSet", 0x03, 16, false, 0, "unexpected submessageFlags 3"},
    {"LengthNot16", 0x01, 20, false, 0, "unexpected submessagePayloadLength 20"},
};

INSTANTIATE_TEST_SUITE_P(Pings, WanReceivedPing, ::testing::ValuesIn(PING_CASES),
                         [](const ::testing::TestParamInfo<PingCase> &i) { return i.param.name; });

TEST_F(WanBindingPing, QueuedPingsAreCappedPerSenderAndInAll)
{
    build(600000);
    const ZEPH_Transport_UDP_WAN_UUID real = {{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    /* The peer announced itself; its first ping is learned. */
    locked([&] {
        ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
            &state_->publicAddresses, 7410, &real, ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, LOOPBACK, 7400, 0x06);
    });
    const std::string realPing = pingBytes(7410, real, 1);
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(me_, (const unsigned char *)realPing.data(),
                                                                          40, LOOPBACK, 40001),
              1);
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo r{};
    ASSERT_TRUE(pollUntil([&] { return learned(7410, real, &r) && r.port == 40001; }));

    /* While the event thread is held up, one sender gets only its share. */
    int fromOne = 0;
    int fromMany = 0;
    locked([&] {
        for (int i = 0; i < 200; ++i) {
            const ZEPH_Transport_UDP_WAN_UUID forged = {{2, (unsigned char)i, 0, 0, 0, 0, 0, 0, 0}};
            const std::string p = pingBytes(9000 + (uint32_t)i, forged, 1);
            fromOne += ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(me_, (const unsigned char *)p.data(),
                                                                                   40, 0x0A000001, 666);
        }
        /* Many forged senders, the real peer's UUID among the targets. */
        for (uint32_t s = 0; s < 2000; ++s) {
            const std::string p = pingBytes(7410, real, 1);
            fromMany += ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(
                me_, (const unsigned char *)p.data(), 40, 0x0B000000 + s, (uint16_t)(1000 + s));
        }
        EXPECT_LE(pending(), ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_MAX);
    });
    EXPECT_EQ(fromOne, ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_PER_SOURCE_MAX);
    EXPECT_LE(fromOne + fromMany, ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_MAX);
    EXPECT_GT(fromMany, 0);
    EXPECT_TRUE(seen("too many waiting"));
    ASSERT_TRUE(pollUntil([&] { return pending() == 0; }));
    /* The tables stayed within their caps and the real mapping stands. */
    locked([&] {
        EXPECT_LE(state_->publicAddresses.learnedCount, ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_MAX);
        EXPECT_LE(state_->publicAddresses.count, ZEPH_TRANSPORT_UDP_WAN_PUBLIC_MAPPINGS_MAX);
    });
    ASSERT_TRUE(learned(7410, real, &r));
    EXPECT_EQ(r.address, LOOPBACK);
    EXPECT_EQ(r.port, 40001);
}

/* A learned mapping of an unannounced destination moves to another sender
 * only when that sender is a peer this transport pings. */
TEST_F(WanBindingPing, LearnedMappingMovesOnlyToAPingedPeer)
{
    build(600000);
    Peer peer; /* pinged: on loopback */
    ASSERT_EQ(addDestination(peer, 2, 0), 1);
    const ZEPH_Transport_UDP_WAN_UUID remote = {{5, 5, 5, 5, 5, 5, 5, 5, 5}};
    const std::string ping = pingBytes(7410, remote, 0);
    auto from = [&](uint32_t address, uint16_t port) {
        return ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(me_, (const unsigned char *)ping.data(), 40,
                                                                           address, port);
    };
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo r{};
    ASSERT_EQ(from(0xC6336401, 40001), 1);
    ASSERT_TRUE(pollUntil([&] { return learned(7410, remote, &r); }));
    /* A stranger: refused once the event ran. */
    ASSERT_EQ(from(0xC6336402, 40002), 1);
    ASSERT_TRUE(pollUntil([&] { return pending() == 0; }));
    ASSERT_TRUE(learned(7410, remote, &r));
    EXPECT_EQ(r.address, 0xC6336401u);
    EXPECT_TRUE(seen("not the address the mapping was learned from"));
    /* The pinged peer's address takes it over. */
    ASSERT_EQ(from(LOOPBACK, peer.port), 1);
    EXPECT_TRUE(pollUntil([&] { return learned(7410, remote, &r) && r.address == LOOPBACK; }));
    EXPECT_EQ(r.port, peer.port);
}

/* The participant GUID and the activity label every ping line is written
 * under, on the binding-ping thread and on a caller's immediate ping. */
std::mutex g_pingContextsMutex;
std::vector<std::string> g_pingContexts;

int32_t recordPingContext(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                          uint32_t facility, const char *line) noexcept
{
    if (line != nullptr && strstr(line, "Sending ping") != nullptr) {
        char text[512] = "";
        ORXOsapiActivityContext_getString(text, sizeof(text));
        std::lock_guard<std::mutex> guard(g_pingContextsMutex);
        g_pingContexts.emplace_back(text);
    }
    return logtest::captureHook(formatMask, levelIndex, moduleWord, messageId, facility, line);
}

/* Threads of this process, from /proc. */
size_t processThreads()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

TEST_F(WanBindingPing, PingWorkShowsTheParticipantAndItsActivity)
{
    /* A first thread made and joined beforehand: a runtime that starts a
     * helper thread of its own at the process's first thread creation
     * (ThreadSanitizer does) has it counted in the baseline. */
    std::thread([] {}).join();
    const size_t threadsBefore = processThreads();
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    ZEPH_Transport_Log_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    ORXLog_registerOnMessageMethod(recordPingContext);
    {
        std::lock_guard<std::mutex> guard(g_pingContextsMutex);
        g_pingContexts.clear();
    }
    build(100); /* the thread is made with context support on */
    Peer peer;
    ASSERT_EQ(addDestination(peer, 2, 1), 1); /* an immediate ping, on this thread */
    ASSERT_TRUE(pollUntil([&] {
        std::lock_guard<std::mutex> guard(g_pingContextsMutex);
        for (const std::string &c : g_pingContexts) {
            if (c.find("PERIODIC SEND BINDING PING") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    const std::string guid = "0x01020304,0x05060708,0x090A0B0C:0x000001C1";
    {
        std::lock_guard<std::mutex> guard(g_pingContextsMutex);
        ASSERT_FALSE(g_pingContexts.empty());
        EXPECT_EQ(g_pingContexts.front(), guid + "|SEND BINDING PING");
        for (const std::string &c : g_pingContexts) {
            EXPECT_EQ(c.rfind(guid + "|", 0), 0u) << c;
        }
    }
    /* The caller's context is left as it was. */
    EXPECT_EQ(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY)->depth, 0u);
    ZEPH_Transport_Plugin_destroyRecvResource(plugin_, &recv_);
    ZEPH_Transport_Plugin_delete(plugin_, nullptr);
    plugin_ = nullptr;
    /* The threads made meanwhile free their contexts as they exit: only
     * then may context support go. */
    EXPECT_TRUE(pollUntil([&] { return processThreads() <= threadsBefore; }));
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

/* Receive resources come and go while the thread keeps pinging from them:
 * a socket is closed only once no ping is being sent through it (the
 * thread-sanitizer build sees any overlap). */
TEST_F(WanBindingPing, ReceiveResourcesComeAndGoWhilePinging)
{
    build(1);
    Peer peer;
    ASSERT_EQ(addDestination(peer, 2, 0), 1);
    /* A default comm port, so that every new resource maps at once. */
    locked([&] { ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(&state_->commPorts, 0, 1, 1); });
    for (int i = 0; i < 100; ++i) {
        ZEPH_Transport_RecvResource extra = nullptr;
        uint32_t port = 0;
        ASSERT_EQ(ZEPH_Transport_Plugin_createRecvResource(plugin_, &extra, &port, nullptr, 0), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        ZEPH_Transport_Plugin_destroyRecvResource(plugin_, &extra);
    }
    /* The ping thread may not have had a turn yet on a loaded machine. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stat(0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(stat(0), 0u);
    EXPECT_FALSE(seen("!sent to binding ping")) << allText();
}

TEST_F(WanBindingPing, UnbindStopsTheThread)
{
    build(600000);
    /* What the core's delete does, step by step. */
    locked([&] { __atomic_store_n(&me_->_wanState, (ZEPH_Transport_UDP_WAN_State *)nullptr, __ATOMIC_RELEASE); });
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_unbindTransport(state_), 1);
    EXPECT_EQ(__atomic_load_n(&state_->threadState, __ATOMIC_ACQUIRE), ZEPH_TRANSPORT_UDP_WAN_THREAD_ENDED);
    EXPECT_EQ(state_->thread, nullptr);
    EXPECT_EQ(state_->plugin, nullptr);
    /* A wake-up still queued finds no state and does nothing. */
    ZEPH_Transport_UDP_WAN_State_delete(state_);
}

/* tshark's RTPS dissector reads a real ping: the binding-ping submessage
 * with its RTPS port and UUID, nothing malformed. */
TEST_F(WanBindingPing, TsharkReadsThePing)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tshark is not installed";
    }
    build(600000);
    Peer peer;
    ASSERT_EQ(addDestination(peer, 2, 1), 1);
    const std::string ping = peer.next();
    ASSERT_EQ(ping.size(), 40u);
    /* A classic capture file of one raw IPv4 datagram (link type 228). */
    std::string file;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back((char)(v >> (8 * i)));
    };
    auto le16 = [&](uint16_t v) {
        file.push_back((char)v);
        file.push_back((char)(v >> 8));
    };
    auto be16 = [](std::string &to, uint16_t v) {
        to.push_back((char)(v >> 8));
        to.push_back((char)v);
    };
    le32(0xA1B2C3D4u);
    le16(2);
    le16(4);
    le32(0);
    le32(0);
    le32(65535);
    le32(228);
    std::string datagram = std::string("\x45\x00", 2);
    be16(datagram, (uint16_t)(28 + ping.size()));
    datagram += std::string("\x00\x00\x00\x00\x40\x11\x00\x00\x7f\x00\x00\x01\x7f\x00\x00\x01", 16);
    be16(datagram, 7411);
    be16(datagram, 7410);
    be16(datagram, (uint16_t)(8 + ping.size()));
    be16(datagram, 0);
    datagram += ping;
    le32(0);
    le32(0);
    le32((uint32_t)datagram.size());
    le32((uint32_t)datagram.size());
    file += datagram;
    char path[] = "/tmp/wanpingXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), (ssize_t)file.size());
    close(fd);
    std::string text;
    FILE *p = popen((std::string("tshark -r ") + path + " -V 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (fgets(line, sizeof(line), p) != nullptr) {
        text += line;
    }
    pclose(p);
    unlink(path);
    EXPECT_NE(text.find("Real-Time Publish-Subscribe"), std::string::npos) << text;
    EXPECT_NE(text.find("submessageId: Vendor-specific (0x82)"), std::string::npos) << text;
    EXPECT_NE(text.find("RTPS port: " + std::to_string(rtpsPort_)), std::string::npos) << text;
    char uuidText[19];
    for (int i = 0; i < 9; ++i) {
        snprintf(uuidText + 2 * i, 3, "%02x", uuid_.value[i]);
    }
    EXPECT_NE(text.find(std::string("UUID: ") + uuidText), std::string::npos) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
}

TEST_F(WanBindingPing, InitializeAndBindUnwindCompletely)
{
    build(600000, &TAGGING_OPS);
    ZEPH_Transport_UDP_Property p = me_->_property;
    const ZEPH_Transport_UDP_CommPortMapping ports[] = {{0, 7400, 7400}, {7411, 7401, 17401}};
    p.comm_ports = ports;
    p.comm_ports_count = 2;
    /* A second state bound to the fixture's transport, through every
     * failure of its initialization and binding. */
    allocwalk::Options o;
    o.callingThreadOnly = true;
    o.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            ZEPH_Transport_UDP_WAN_State *s = ZEPH_Transport_UDP_WAN_State_new();
            if (s == nullptr) {
                return false;
            }
            if (!ZEPH_Transport_UDP_WAN_State_initialize(s, &p)) {
                ZEPH_Transport_UDP_WAN_State_delete(s);
                return false;
            }
            if (!ZEPH_Transport_UDP_WAN_State_bindTransport(s, me_)) {
                EXPECT_EQ(s->encodePool, nullptr);
                EXPECT_EQ(s->pingSemaphore, nullptr);
                EXPECT_EQ(s->thread, nullptr);
                EXPECT_EQ(s->plugin, nullptr);
                ZEPH_Transport_UDP_WAN_State_delete(s);
                return false;
            }
            EXPECT_EQ(ZEPH_Transport_UDP_WAN_State_unbindTransport(s), 1);
            ZEPH_Transport_UDP_WAN_State_delete(s);
            return true;
        },
        o);
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 4);
}

} // namespace

} // namespace udp_wan_binding_ping_test
