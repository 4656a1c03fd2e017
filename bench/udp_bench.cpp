/* Datagrams from one sender thread to one receiver thread on loopback:
 * through the UDPv4 transport (send resource and send slot, receive
 * resource and receive slot) against a plain sendmsg/recvmsg loop on two
 * sockets, 64 B and 1 KiB, in the same run.
 *
 * The sender keeps at most WINDOW messages in flight (the receiver counts
 * what it took), so neither side overruns the socket buffer and no datagram
 * is lost; both variants use the same window. Items are messages. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "transport/common/Address.h"
#include "transport/udpv4/Udpv4.h"

namespace {

constexpr uint64_t WINDOW = 64;
constexpr int32_t RECEIVE_BUFFER = 65536;

/* The flow control both variants share. */
struct Flow {
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};

    /* False when the receiver fell silent (a datagram was lost). */
    bool waitForRoom(uint64_t sent, uint64_t window) const
    {
        if (sent - received.load(std::memory_order_acquire) < window) {
            return true;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sent - received.load(std::memory_order_acquire) >= window) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
};

void runSender(benchmark::State &state, Flow &flow, const std::function<bool()> &sendOne,
               const std::function<void()> &wake)
{
    uint64_t sent = 0;
    for (auto _ : state) {
        if (!flow.waitForRoom(sent, WINDOW)) {
            state.SkipWithError("a datagram was lost");
            break;
        }
        if (!sendOne()) {
            state.SkipWithError("send failed");
            break;
        }
        ++sent;
    }
    flow.waitForRoom(sent, 1);
    flow.stop.store(true);
    wake();
    state.SetItemsProcessed((int64_t)sent);
    state.SetBytesProcessed((int64_t)sent * state.range(0));
}

void BM_PlainSocketLoop(benchmark::State &state)
{
    const int size = (int)state.range(0);
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(to);
    if (rx < 0 || tx < 0 || bind(rx, (sockaddr *)&to, sizeof(to)) != 0 ||
        getsockname(rx, (sockaddr *)&to, &length) != 0) {
        state.SkipWithError("sockets");
        return;
    }
    Flow flow;
    std::thread receiver([&] {
        std::vector<char> buffer(RECEIVE_BUFFER);
        sockaddr_in from{};
        iovec iov = {buffer.data(), buffer.size()};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        while (!flow.stop.load(std::memory_order_relaxed)) {
            m.msg_name = &from;
            m.msg_namelen = sizeof(from);
            const ssize_t n = recvmsg(rx, &m, 0);
            if (n > 1) {
                flow.received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    std::vector<char> payload((size_t)size, 'p');
    iovec iov = {payload.data(), payload.size()};
    msghdr m{};
    m.msg_name = &to;
    m.msg_namelen = sizeof(to);
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    runSender(
        state, flow, [&] { return sendmsg(tx, &m, 0) == (ssize_t)size; },
        [&] { sendto(tx, "x", 1, 0, (sockaddr *)&to, sizeof(to)); });
    receiver.join();
    close(rx);
    close(tx);
}

void BM_Udpv4Transport(benchmark::State &state)
{
    const int size = (int)state.range(0);
    ZEPH_Transport_UDP_Property property;
    ZEPH_Transport_UDP_Property_get_default(&property, ZEPH_TRANSPORT_CLASSID_UDPv4);
    property.disable_interface_tracking = 1;
    property.multicast_enabled = 0;
    property.send_ping = 0;
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv4_newI(&property, nullptr, nullptr);
    ZEPH_Transport_RecvResource r = nullptr;
    ZEPH_Transport_SendResource s = nullptr;
    uint32_t port = 0;
    ZEPH_Transport_Address to{};
    ZEPH_Transport_Address_from_string(&to, "127.0.0.1");
    if (p == nullptr || !ZEPH_Transport_Plugin_createRecvResource(p, &r, &port, nullptr, 0) ||
        !ZEPH_Transport_Plugin_createSendResource(p, &s, &to, port, 0)) {
        state.SkipWithError("transport");
        return;
    }
    Flow flow;
    std::thread receiver([&] {
        std::vector<char> storage(RECEIVE_BUFFER);
        const VRAKBuffer buffer = {RECEIVE_BUFFER, storage.data()};
        ZEPH_Transport_Message m{};
        while (!flow.stop.load(std::memory_order_relaxed)) {
            if (ZEPH_Transport_Plugin_receive(p, &m, &buffer, &r, nullptr) == 1 && m.buffer.length > 0) {
                flow.received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    std::vector<char> payload((size_t)size, 'p');
    const VRAKBuffer b = {size, payload.data()};
    runSender(
        state, flow, [&] { return ZEPH_Transport_Plugin_send(p, &s, &to, port, 0, &b, 1, nullptr) == 1; },
        [&] { ZEPH_Transport_Plugin_unblockReceive(p, &r, nullptr); });
    receiver.join();
    ZEPH_Transport_Plugin_destroySendResource(p, &s);
    ZEPH_Transport_Plugin_destroyRecvResource(p, &r);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

BENCHMARK(BM_PlainSocketLoop)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_Udpv4Transport)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace
