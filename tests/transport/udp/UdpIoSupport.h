/* Helpers of the UDP send and receive tests: transports of either family,
 * resources, a receive with its result, and plain sockets to play a peer. */
#ifndef tests_transport_udp_UdpIoSupport_h
#define tests_transport_udp_UdpIoSupport_h

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transport/common/Address.h"
#include "transport/udp/Udp.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv6/Udpv6.h"

namespace udpio {

struct Family {
    const char *name;
    int32_t classId;
    const char *loopback;
    int domain;
};

inline const Family FAMILIES[] = {
    {"UDPv4", ZEPH_TRANSPORT_CLASSID_UDPv4, "127.0.0.1", AF_INET},
    {"UDPv6", ZEPH_TRANSPORT_CLASSID_UDPv6, "::1", AF_INET6},
};

inline ZEPH_Transport_UDP_Property propertyOf(const Family &f)
{
    ZEPH_Transport_UDP_Property p;
    EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, f.classId), 1);
    p.disable_interface_tracking = 1;
    p.send_ping = 0;
    return p;
}

inline ZEPH_Transport_Plugin *create(const Family &f, const ZEPH_Transport_UDP_Property &p)
{
    return f.domain == AF_INET ? ZEPH_Transport_UDPv4_newI(&p, nullptr, nullptr)
                               : ZEPH_Transport_UDPv6_newI(&p, nullptr, nullptr);
}

inline ZEPH_Transport_UDP *udpOf(ZEPH_Transport_Plugin *p) { return reinterpret_cast<ZEPH_Transport_UDP *>(p); }

inline ZEPH_Transport_Address address(const char *text)
{
    ZEPH_Transport_Address a{};
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&a, text), 1) << text;
    return a;
}

/* One receive: its result and the bytes of the message. */
struct Received {
    int32_t result = 0;
    int32_t length = 0;
    std::string bytes;
};

inline Received receive(ZEPH_Transport_Plugin *p, ZEPH_Transport_RecvResource *r, int32_t capacity = 65536)
{
    std::vector<char> storage((size_t)capacity);
    VRAKBuffer buffer = {capacity, storage.data()};
    ZEPH_Transport_Message m{};
    Received out;
    out.result = ZEPH_Transport_Plugin_receive(p, &m, &buffer, r, nullptr);
    out.length = m.buffer.length;
    if (out.result == 1 && m.buffer.length > 0) {
        out.bytes.assign(m.buffer.pointer, (size_t)m.buffer.length);
    }
    return out;
}

inline int32_t sendBytes(ZEPH_Transport_Plugin *p, ZEPH_Transport_SendResource *r, const ZEPH_Transport_Address &to,
                         uint32_t port, const std::string &bytes)
{
    VRAKBuffer b = {(int32_t)bytes.size(), const_cast<char *>(bytes.data())};
    return ZEPH_Transport_Plugin_send(p, r, &to, port, 0, &b, 1, nullptr);
}

/* A datagram from a plain socket of the family to the loopback address. */
inline bool rawSend(const Family &f, uint32_t port, const std::string &bytes)
{
    const int s = socket(f.domain, SOCK_DGRAM, 0);
    if (s < 0) {
        return false;
    }
    ssize_t n;
    if (f.domain == AF_INET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, f.loopback, &to.sin_addr);
        n = sendto(s, bytes.data(), bytes.size(), 0, (sockaddr *)&to, sizeof(to));
    } else {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons((uint16_t)port);
        inet_pton(AF_INET6, f.loopback, &to.sin6_addr);
        n = sendto(s, bytes.data(), bytes.size(), 0, (sockaddr *)&to, sizeof(to));
    }
    close(s);
    return n == (ssize_t)bytes.size();
}

/* A plain IPv4 socket bound on 127.0.0.1 standing for a peer. */
struct LoopbackPeer {
    int fd = -1;
    uint16_t port = 0;
    LoopbackPeer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof(a)), 0);
        socklen_t l = sizeof(a);
        getsockname(fd, (sockaddr *)&a, &l);
        port = ntohs(a.sin_port);
    }
    ~LoopbackPeer() { close(fd); }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;
    /* When not 0, the only source port whose datagrams next() returns:
     * tests running beside this one may still send to a port that was
     * theirs before this socket took it, and those datagrams are skipped. */
    uint16_t onlyFrom = 0;
    /* The next datagram within limitMs, or an empty string. */
    std::string next(int limitMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, left.count() > 0 ? (int)left.count() : 0) != 1) {
                return {};
            }
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, (sockaddr *)&from, &fromLength);
            if (n <= 0) return {};
            if (onlyFrom != 0 && ntohs(from.sin_port) != onlyFrom) continue;
            return std::string(buffer, (size_t)n);
        }
    }
    void drain()
    {
        while (!next(0).empty()) {}
    }
};

inline std::string pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = (char)((i * 31u + seed * 7u) & 0xFF);
    }
    return s;
}

/* What a send storm counted: all sends, those made while the changes ran,
 * and the sends that did not succeed. */
struct StormCounts {
    uint64_t sends = 0;
    uint64_t sendsDuringChanges = 0;
    uint64_t failures = 0;
};

/* Sends on `threads` threads, send(thread, k) for k = 0, 1, ... (true when
 * the send succeeded), while this thread calls change(round): the changes
 * start once the senders have made 30 sends, and go on for at least 40
 * rounds and until `wanted` sends happened during them, or 30 s (a loaded
 * machine may schedule the senders late). */
template <class Send, class Change>
StormCounts sendStorm(int threads, uint64_t wanted, Send send, Change change)
{
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sends{0};
    std::atomic<uint64_t> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (uint64_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
                if (!send(t, k)) {
                    ++failures;
                }
                ++sends;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sends.load() < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const uint64_t before = sends.load();
    for (int round = 0; round < 40 || (sends.load() < before + wanted && std::chrono::steady_clock::now() < deadline);
         ++round) {
        change(round);
    }
    StormCounts counts;
    counts.sendsDuringChanges = sends.load() - before;
    stop = true;
    for (auto &t : senders) {
        t.join();
    }
    counts.sends = sends.load();
    counts.failures = failures.load();
    return counts;
}

} // namespace udpio

#endif /* tests_transport_udp_UdpIoSupport_h */
