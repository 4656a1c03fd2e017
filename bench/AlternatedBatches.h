/* Batches at stack positions, and two sides timed in alternated batches.
 *
 * The time of a short code path depends on where the stack lies within a
 * 4 KiB page, against the heap records the path reads and writes, and the
 * stack's place differs from one process to the next. runAtStackPositions
 * runs a benchmark's iterations in batches of BATCH at STACK_POSITIONS
 * stack positions STACK_STEP octets apart: a figure is the mean over a
 * whole page of positions, whatever place the process's stack started at.
 *
 * The machine's load and the core's speed move a figure between runs and
 * between repetitions of one run. runAlternated therefore runs two sides in
 * one benchmark, a batch of each in turn at the same stack position, each
 * timed with its own clock reads: whatever slows the core during the run
 * slows both alike. The benchmark's (manual) time is the measured side's
 * per iteration over the whole run; its counters are medians over rounds
 * (a batch of each side at every stack position): each side's time per
 * iteration in nanoseconds, under the names given, the ratio of the two
 * within a round (ratio, measured over baseline) and the number of rounds
 * (rounds), so that a round in which another process took the core moves
 * them little. Register such a benchmark with ->UseManualTime(). */
#ifndef bench_AlternatedBatches_h
#define bench_AlternatedBatches_h

#include <benchmark/benchmark.h>

#include <alloca.h>
#include <stddef.h>

#include <chrono>
#include <vector>

#include "BenchSupport.h"

namespace zeph::bench {

constexpr size_t STACK_POSITIONS = 64;
constexpr size_t STACK_STEP = 64;
constexpr benchmark::IterationCount BATCH = 256;

/* Runs body batch times with the stack lowered by pad octets. */
template <class Body>
[[gnu::noinline]] void runLowered(size_t pad, benchmark::IterationCount batch, Body &body)
{
    char *lowered = static_cast<char *>(alloca(pad + 1));
    benchmark::DoNotOptimize(lowered);
    for (benchmark::IterationCount i = 0; i < batch; ++i) body();
}

/* The timed loop: batches of body at each stack position in turn. */
template <class Body>
void runAtStackPositions(benchmark::State &state, Body body)
{
    size_t position = 0;
    while (state.KeepRunningBatch(BATCH)) {
        runLowered(position * STACK_STEP, BATCH, body);
        position = (position + 1) % STACK_POSITIONS;
    }
}

/* Times one batch of body at the stack lowered by pad octets; seconds. */
template <class Body>
double timedBatch(size_t pad, Body &body)
{
    const auto start = std::chrono::steady_clock::now();
    runLowered(pad, BATCH, body);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* No data to move between positions. */
struct StayInPlace {
    void operator()(size_t) const noexcept {}
};

/* The timed loop of two sides in alternated batches (see above). place,
 * called with the position before the two batches at it, may move the
 * data both sides work on, as the stack moves. */
template <class Measured, class Baseline, class Place = StayInPlace>
void runAlternated(benchmark::State &state, Measured measured, Baseline baseline, const char *measuredCounter,
                   const char *baselineCounter, Place place = Place())
{
    std::vector<double> measuredRounds, baselineRounds, ratios;
    double measuredSeconds = 0, baselineSeconds = 0;
    size_t position = 0;
    while (state.KeepRunningBatch(BATCH)) {
        place(position);
        const double m = timedBatch(position * STACK_STEP, measured);
        baselineSeconds += timedBatch(position * STACK_STEP, baseline);
        measuredSeconds += m;
        state.SetIterationTime(m);
        position = (position + 1) % STACK_POSITIONS;
        if (position == 0) {
            measuredRounds.push_back(measuredSeconds);
            baselineRounds.push_back(baselineSeconds);
            ratios.push_back(baselineSeconds > 0 ? measuredSeconds / baselineSeconds : 0);
            measuredSeconds = baselineSeconds = 0;
        }
    }
    const double perRound = static_cast<double>(STACK_POSITIONS * BATCH);
    state.counters[measuredCounter] = medianOf(measuredRounds) * 1e9 / perRound;
    state.counters[baselineCounter] = medianOf(baselineRounds) * 1e9 / perRound;
    state.counters["ratio"] = medianOf(ratios);
    state.counters["rounds"] = static_cast<double>(ratios.size());
}

} // namespace zeph::bench

#endif
