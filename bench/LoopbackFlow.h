/* The flow control of the loopback benchmarks: one sender thread keeps at
 * most WINDOW messages in flight while one receiver thread counts what it
 * took, so neither side overruns the socket buffer and no datagram is lost.
 * Every variant compared in one run uses the same window. Items are
 * messages. Large messages get a smaller window (windowFor): the default
 * socket buffer holds only a few of 64 KiB. */
#ifndef bench_LoopbackFlow_h
#define bench_LoopbackFlow_h

#include <benchmark/benchmark.h>

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zeph::bench {

constexpr uint64_t WINDOW = 64;
constexpr int32_t RECEIVE_BUFFER = 65536;
/* The octets the window keeps in flight at most, over a message size. */
constexpr uint64_t WINDOW_BYTES = 128 * 1024;

/* The window for messages of `size` octets: WINDOW, less when that many
 * would hold more than WINDOW_BYTES, at least 1. */
constexpr uint64_t windowFor(int64_t size)
{
    const uint64_t fit = size > 0 ? WINDOW_BYTES / (uint64_t)size : WINDOW;
    return fit < 1 ? 1 : (fit > WINDOW ? WINDOW : fit);
}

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

/* Items are sends; each send puts `datagramsPerSend` messages on the wire
 * (a sample to several destinations), which the window counts. */
inline void runSender(benchmark::State &state, Flow &flow, const std::function<bool()> &sendOne,
                      const std::function<void()> &wake, uint64_t datagramsPerSend = 1)
{
    uint64_t sends = 0;
    uint64_t sent = 0;
    const uint64_t window = windowFor(state.range(0)) < datagramsPerSend ? datagramsPerSend : windowFor(state.range(0));
    for (auto _ : state) {
        if (!flow.waitForRoom(sent + datagramsPerSend - 1, window)) {
            state.SkipWithError("a datagram was lost");
            break;
        }
        if (!sendOne()) {
            state.SkipWithError("send failed");
            break;
        }
        ++sends;
        sent += datagramsPerSend;
    }
    flow.waitForRoom(sent, 1);
    flow.stop.store(true);
    wake();
    state.SetItemsProcessed((int64_t)sends);
    state.SetBytesProcessed((int64_t)sends * state.range(0));
}

} // namespace zeph::bench

#endif
