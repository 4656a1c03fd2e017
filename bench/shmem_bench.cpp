/* Messages between two processes: the shared-memory transport against the
 * UDPv4 transport and a plain UDP socket pair on loopback, 64 B, 1 KiB and
 * 64000 B (the largest round size a UDP datagram carries).
 *
 * A forked child receives; the parent sends a window of messages, and the
 * child answers each full window with a one-byte acknowledgement on a pipe,
 * so neither side can overrun the other (a lost UDP datagram would stall the
 * run; the windows stay well inside the default socket buffer). Items are
 * messages, bytes are payload bytes. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "transport/common/Address.h"
#include "transport/shmem/Shmem.h"
#include "transport/udpv4/Udpv4.h"

namespace {

// Messages sent before the sender waits for an acknowledgement. Large ones get a small window to
// limit the bytes in flight: 2 x 64000 is 128000 bytes, 32 x 1024 is 32768.
int windowFor(int size) { return size >= 32000 ? 2 : 32; }

// Derives a port from the process id, so that runs side by side usually differ: pid 5 gives
// 0x20014, and the highest result is 0x2FFFC. It must be called before the fork, because the child
// has another pid and would compute another port.
uint32_t benchPort() { return 0x20000u + ((uint32_t)getpid() & 0x3FFFu) * 4u; }

ZEPH_Transport_Shmem_Property shmemProperty()
{
    ZEPH_Transport_Shmem_Property p;
    ZEPH_Transport_Shmem_Property_setDefault(&p);
    return p;
}

// Sends one byte to the parent, as a full-window acknowledgement or a ready signal. It runs in the
// forked child, so failure ends in _exit, which skips the exit handlers and stdio buffers
// inherited from the parent.
void ack(int fd)
{
    const char c = 'a';
    if (write(fd, &c, 1) != 1) {
        _exit(3);
    }
}

// Blocks until the child has written one byte. Each call consumes exactly one, so acknowledgements
// and windows stay paired.
void waitAck(int fd)
{
    char c;
    if (read(fd, &c, 1) != 1) {
        abort();
    }
}

// The receiving loops have no way out, so the child is killed; waitpid then reaps it so that no
// zombie is left behind.
void finish(pid_t child)
{
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
}

void BM_Shmem(benchmark::State &state)
{
    const int size = (int)state.range(0);
    const int window = windowFor(size);
    // Taken before the fork so that both processes hold the same number.
    const uint32_t port = benchPort();
    int acks[2];
    int ready[2];
    if (pipe(acks) != 0 || pipe(ready) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        ZEPH_Transport_Shmem_Property p = shmemProperty();
        ZEPH_Transport_Plugin *t = ZEPH_Transport_Shmem_newI(&p);
        ZEPH_Transport_RecvResource r = nullptr;
        // A copy, because the call takes the port by pointer.
        uint32_t listenPort = port;
        if (t == nullptr || !t->create_recvresource_rrEA(t, &r, &listenPort, nullptr, 0)) {
            _exit(2);
        }
        // Sent once the receive resource exists. The parent waits for it before creating its
        // sender, so no message goes out to a port that is not there yet.
        ack(ready[1]);
        for (int got = 0;;) {
            ZEPH_Transport_Message m{};
            // No buffer is passed in: the message is lent by the transport and has to be handed
            // back with return_loan_rEA. Empty messages are not counted.
            if (t->receive_rEA(t, &m, nullptr, &r, nullptr) == 1 && m.buffer.length > 0) {
                t->return_loan_rEA(t, &r, &m, nullptr);
                // The count restarts with each window, so the child writes one byte per 32 small
                // messages, or per 2 of 64000 bytes.
                if (++got == window) {
                    got = 0;
                    ack(acks[1]);
                }
            }
        }
    }
    waitAck(ready[0]);
    // Each process creates its own plugin after the fork, so none is shared through copied memory.
    ZEPH_Transport_Shmem_Property p = shmemProperty();
    ZEPH_Transport_Plugin *t = ZEPH_Transport_Shmem_newI(&p);
    ZEPH_Transport_SendResource s = nullptr;
    ZEPH_Transport_Address a{};
    t->create_sendresource_srEA(t, &s, &a, port, 0);
    std::vector<char> payload((size_t)size, 'p');
    VRAKBuffer buffer{size, payload.data()};
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) {
            if (!t->send(t, &s, &a, port, 0, &buffer, 1, nullptr)) {
                state.SkipWithError("send");
                break;
            }
        }
        // The iteration includes this wait, so the time covers delivery of the whole window and
        // not just the sends.
        waitAck(acks[0]);
    }
    // An iteration is a whole window: 10 iterations at 1024 bytes count as 320 messages and 327680
    // bytes.
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * (int64_t)size);
    // The send resource belongs to the plugin and goes first, while the plugin still exists.
    t->destroy_sendresource_srEA(t, &s);
    t->delete_cEA(t, nullptr);
    /* The child owns the port: end it and take the port over to remove it. */
    finish(child);
    ZEPH_Transport_Plugin *cleaner = ZEPH_Transport_Shmem_newI(&p);
    ZEPH_Transport_RecvResource r = nullptr;
    uint32_t again = port;
    // The killed child could not destroy its receive resource. Creating one on the same port and
    // destroying it does that in its place; if creation fails, there is nothing to destroy.
    if (cleaner->create_recvresource_rrEA(cleaner, &r, &again, nullptr, 0)) {
        cleaner->destroy_recvresource_rrEA(cleaner, &r);
    }
    cleaner->delete_cEA(cleaner, nullptr);
    close(acks[0]);
    close(acks[1]);
    close(ready[0]);
    close(ready[1]);
}

void BM_UdpLoopback(benchmark::State &state)
{
    const int size = (int)state.range(0);
    const int window = windowFor(size);
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so bind lets the kernel choose a free one, and getsockname writes the
    // choice back into addr for the connect below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (rx < 0 || bind(rx, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        getsockname(rx, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        state.SkipWithError("socket");
        return;
    }
    int acks[2];
    if (pipe(acks) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    // The socket is bound before the fork, so datagrams queue in it even if the child has not
    // reached recv yet. That is why this benchmark needs no ready signal.
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char> in(65536);
        for (int got = 0;;) {
            // The order of the conditions matters: got only advances after a successful, non-empty
            // receive.
            if (recv(rx, in.data(), in.size(), 0) > 0 && ++got == window) {
                got = 0;
                ack(acks[1]);
            }
        }
    }
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    // Connecting fixes the destination, so the timed loop can use send without an address.
    if (tx < 0 || connect(tx, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        state.SkipWithError("connect");
        finish(child);
        return;
    }
    std::vector<char> payload((size_t)size, 'p');
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) {
            if (send(tx, payload.data(), payload.size(), 0) != (ssize_t)payload.size()) {
                state.SkipWithError("send");
                break;
            }
        }
        waitAck(acks[0]);
    }
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * (int64_t)size);
    finish(child);
    close(tx);
    close(rx);
    close(acks[0]);
    close(acks[1]);
}

// Builds the plugin for either side with interface tracking, multicast and pings switched off, as
// the exchange is unicast to one loopback address. The caller deletes the result.
ZEPH_Transport_Plugin *udpv4Transport()
{
    ZEPH_Transport_UDP_Property p;
    ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4);
    p.disable_interface_tracking = 1;
    p.multicast_enabled = 0;
    p.send_ping = 0;
    return ZEPH_Transport_UDPv4_newI(&p, nullptr, nullptr);
}

/* The same exchange through the UDPv4 transport on both sides. */
void BM_Udpv4Transport(benchmark::State &state)
{
    const int size = (int)state.range(0);
    const int window = windowFor(size);
    int acks[2];
    // Carries the child's port number to the parent. Its arrival also shows that the receive
    // resource exists.
    int ports[2];
    if (pipe(acks) != 0 || pipe(ports) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        ZEPH_Transport_Plugin *t = udpv4Transport();
        ZEPH_Transport_RecvResource r = nullptr;
        // Starts at 0 and is passed by pointer; the value it holds after the call is what the
        // parent gets.
        uint32_t port = 0;
        if (t == nullptr || !ZEPH_Transport_Plugin_createRecvResource(t, &r, &port, nullptr, 0) ||
            write(ports[1], &port, sizeof(port)) != (ssize_t)sizeof(port)) {
            _exit(2);
        }
        std::vector<char> in(65536);
        // Unlike the shared-memory child, this one supplies the receive buffer, and reuses it for
        // every message.
        const VRAKBuffer buffer{(int32_t)in.size(), in.data()};
        for (int got = 0;;) {
            ZEPH_Transport_Message m{};
            if (ZEPH_Transport_Plugin_receive(t, &m, &buffer, &r, nullptr) == 1 && m.buffer.length > 0 &&
                ++got == window) {
                got = 0;
                ack(acks[1]);
            }
        }
    }
    uint32_t port = 0;
    if (read(ports[0], &port, sizeof(port)) != (ssize_t)sizeof(port)) {
        state.SkipWithError("receiver");
        finish(child);
        return;
    }
    ZEPH_Transport_Plugin *t = udpv4Transport();
    ZEPH_Transport_SendResource s = nullptr;
    ZEPH_Transport_Address to{};
    ZEPH_Transport_Address_from_string(&to, "127.0.0.1");
    if (t == nullptr || !ZEPH_Transport_Plugin_createSendResource(t, &s, &to, port, 0)) {
        state.SkipWithError("transport");
        finish(child);
        return;
    }
    std::vector<char> payload((size_t)size, 'p');
    const VRAKBuffer buffer{size, payload.data()};
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) {
            if (ZEPH_Transport_Plugin_send(t, &s, &to, port, 0, &buffer, 1, nullptr) != 1) {
                state.SkipWithError("send");
                break;
            }
        }
        waitAck(acks[0]);
    }
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * (int64_t)size);
    ZEPH_Transport_Plugin_destroySendResource(t, &s);
    ZEPH_Transport_Plugin_delete(t, nullptr);
    finish(child);
    close(acks[0]);
    close(acks[1]);
    close(ports[0]);
    close(ports[1]);
}

} // namespace

// Real time is needed because much of the work happens in the child while the parent sleeps in
// read; the parent's CPU time alone would make the rates look too high.
BENCHMARK(BM_Shmem)->Arg(64)->Arg(1024)->Arg(64000)->UseRealTime();
BENCHMARK(BM_Udpv4Transport)->Arg(64)->Arg(1024)->Arg(64000)->UseRealTime();
BENCHMARK(BM_UdpLoopback)->Arg(64)->Arg(1024)->Arg(64000)->UseRealTime();
