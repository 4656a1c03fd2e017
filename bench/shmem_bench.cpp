/* Messages between two processes: the shared-memory transport against a
 * plain UDP socket pair on loopback, 64 B, 1 KiB and 64000 B (the largest
 * round size a UDP datagram carries).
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

#include "transport/shmem/Shmem.h"

namespace {

int windowFor(int size)
{
    return size >= 32000 ? 2 : 32;
}

uint32_t benchPort()
{
    return 0x20000u + ((uint32_t)getpid() & 0x3FFFu) * 4u;
}

ZEPH_Transport_Shmem_Property shmemProperty()
{
    ZEPH_Transport_Shmem_Property p;
    ZEPH_Transport_Shmem_Property_setDefault(&p);
    return p;
}

void ack(int fd)
{
    const char c = 'a';
    if (write(fd, &c, 1) != 1) {
        _exit(3);
    }
}

void waitAck(int fd)
{
    char c;
    if (read(fd, &c, 1) != 1) {
        abort();
    }
}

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
        uint32_t listenPort = port;
        if (t == nullptr || !t->create_recvresource_rrEA(t, &r, &listenPort, nullptr, 0)) {
            _exit(2);
        }
        ack(ready[1]);
        for (int got = 0;;) {
            ZEPH_Transport_Message m{};
            if (t->receive_rEA(t, &m, nullptr, &r, nullptr) == 1 && m.buffer.length > 0) {
                t->return_loan_rEA(t, &r, &m, nullptr);
                if (++got == window) {
                    got = 0;
                    ack(acks[1]);
                }
            }
        }
    }
    waitAck(ready[0]);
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
        waitAck(acks[0]);
    }
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * (int64_t)size);
    t->destroy_sendresource_srEA(t, &s);
    t->delete_cEA(t, nullptr);
    /* The child owns the port: end it and take the port over to remove it. */
    finish(child);
    ZEPH_Transport_Plugin *cleaner = ZEPH_Transport_Shmem_newI(&p);
    ZEPH_Transport_RecvResource r = nullptr;
    uint32_t again = port;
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
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char> in(65536);
        for (int got = 0;;) {
            if (recv(rx, in.data(), in.size(), 0) > 0 && ++got == window) {
                got = 0;
                ack(acks[1]);
            }
        }
    }
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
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

} // namespace

BENCHMARK(BM_Shmem)->Arg(64)->Arg(1024)->Arg(64000)->UseRealTime();
BENCHMARK(BM_UdpLoopback)->Arg(64)->Arg(1024)->Arg(64000)->UseRealTime();
