/* Wake-up latency of a wait set: a guard condition set on one thread, the
 * wait on another thread returning. Two threads hand a turn back and forth,
 * each through its own wait set and guard condition (set the partner's
 * guard, wait on one's own wait set, end the wait, clear one's guard), so
 * each iteration is two wake-ups. The baseline in the same run does the same
 * with a flag per direction under one std::mutex and a
 * std::condition_variable each, notified after the unlock; the waiter clears
 * its flag under the lock. Timed in a threaded process (BenchSupport.h).
 *
 * Rows: BM_WaitSetGuardHandOver, BM_WaitSetConditionVariableHandOver (real
 * time per iteration = two hand-overs), BM_WaitSetGuardHandOverUnderArea
 * (the same hand-over as a round trip through a shared area: each side
 * sets the partner's guard while it holds an area of a lower level, as a
 * receive thread holds its participant's area while a listener path
 * triggers, and a woken side enters that area for its answer, as a write
 * does), and BM_WaitSetTimeout50ms (the measured length of a 50 ms wait
 * time-out, with its overshoot). */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "HandOverBaseline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "vrak/worker/Worker.h"

namespace {

/* Two workers, one per thread, two wait sets and two guards, A in the
 * first wait set and B in the second. */
struct WaitSetPair {
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(64);
    VRAKWorker *main = nullptr;
    VRAKWorker *partner = nullptr;
    VRAKExclusiveArea *eaA = nullptr;
    VRAKExclusiveArea *eaB = nullptr;
    VRAKExclusiveArea *eaWs = nullptr;
    VRAKExclusiveArea *eaShared = nullptr; /* below the conditions' level */
    PRESWaitSet *wsA = nullptr;
    PRESWaitSet *wsB = nullptr;
    PRESGuardCondition *a = nullptr;
    PRESGuardCondition *b = nullptr;
    bool ok = false;

    WaitSetPair()
    {
        if (factory == nullptr) {
            return;
        }
        main = VRAKWorkerFactory_createWorker(factory, "main");
        partner = VRAKWorkerFactory_createWorker(factory, "partner");
        eaA = VRAKWorkerFactory_createExclusiveAreaEx(factory, PRES_CONDITION_EA_LEVEL, "A");
        eaB = VRAKWorkerFactory_createExclusiveAreaEx(factory, PRES_CONDITION_EA_LEVEL, "B");
        eaWs = VRAKWorkerFactory_createExclusiveAreaEx(factory, PRES_WAITSET_EA_LEVEL, "waitset");
        eaShared = VRAKWorkerFactory_createExclusiveAreaEx(factory, 10, "shared");
        wsA = PRESWaitSet_new(eaWs, main);
        wsB = PRESWaitSet_new(eaWs, main);
        a = PRESGuardCondition_new(nullptr, eaA, main);
        b = PRESGuardCondition_new(nullptr, eaB, main);
        ok = main != nullptr && partner != nullptr && eaShared != nullptr && wsA != nullptr && wsB != nullptr &&
             a != nullptr && b != nullptr &&
             PRESWaitSet_attach_condition(wsA, &a->parent, main, nullptr) == PRES_RETURN_OK &&
             PRESWaitSet_attach_condition(wsB, &b->parent, main, nullptr) == PRES_RETURN_OK;
    }

    ~WaitSetPair()
    {
        PRESGuardCondition_delete(a, main);
        PRESGuardCondition_delete(b, main);
        PRESWaitSet_delete(wsA, main);
        PRESWaitSet_delete(wsB, main);
        VRAKWorkerFactory_delete(factory);
    }

    /* Waits for one's own guard and clears it. */
    static bool take(PRESWaitSet *ws, PRESGuardCondition *mine, VRAKWorker *worker)
    {
        if (PRESWaitSet_wait(ws, nullptr, worker) != PRES_RETURN_OK) {
            return false;
        }
        PRESWaitSet_end_wait(ws, worker);
        return PRESGuardCondition_set_trigger_value(mine, 0, worker) == 1;
    }

    /* Sets the partner's guard, inside the shared area when underArea. */
    bool answer(PRESGuardCondition *partnerGuard, VRAKWorker *worker, bool underArea) const
    {
        if (!underArea) {
            return PRESGuardCondition_set_trigger_value(partnerGuard, 1, worker) == 1;
        }
        if (VRAKWorker_enterExclusiveArea(worker, nullptr, eaShared) != 1) {
            return false;
        }
        const bool set = PRESGuardCondition_set_trigger_value(partnerGuard, 1, worker) == 1;
        return VRAKWorker_leaveExclusiveArea(worker, nullptr, eaShared) == 1 && set;
    }
};

} // namespace

static void guardHandOver(benchmark::State &state, bool underArea)
{
    WaitSetPair pair;
    if (!pair.ok) {
        state.SkipWithError("wait set set-up failed");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            if (!WaitSetPair::take(pair.wsA, pair.a, pair.partner) || stop.load(std::memory_order_relaxed) ||
                !pair.answer(pair.b, pair.partner, underArea)) {
                return;
            }
        }
    });
    for (auto _ : state) {
        if (!pair.answer(pair.a, pair.main, underArea) || !WaitSetPair::take(pair.wsB, pair.b, pair.main)) {
            state.SkipWithError("wait failed");
            break;
        }
    }
    stop = true;
    PRESGuardCondition_set_trigger_value(pair.a, 1, pair.main);
    partner.join();
}

static void BM_WaitSetGuardHandOver(benchmark::State &state) { guardHandOver(state, false); }
BENCHMARK(BM_WaitSetGuardHandOver)->UseRealTime();

static void BM_WaitSetGuardHandOverUnderArea(benchmark::State &state) { guardHandOver(state, true); }
BENCHMARK(BM_WaitSetGuardHandOverUnderArea)->UseRealTime();

static void BM_WaitSetConditionVariableHandOver(benchmark::State &state)
{
    benchsupport::conditionVariableHandOver(state);
}
BENCHMARK(BM_WaitSetConditionVariableHandOver)->UseRealTime();

/* A 50 ms time-out with nothing triggered; the overshoot beyond 50 ms is a
 * counter (on an idle machine it stays below 20 ms). */
static void BM_WaitSetTimeout50ms(benchmark::State &state)
{
    WaitSetPair pair;
    if (!pair.ok) {
        state.SkipWithError("wait set set-up failed");
        return;
    }
    ORXNtpTime timeout;
    ORXNtpTime_packFromMillisec(&timeout, 50);
    double worstOvershootMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (PRESWaitSet_wait(pair.wsA, &timeout, pair.main) != PRES_RETURN_TIMEOUT) {
            state.SkipWithError("the wait did not time out");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms - 50.0 > worstOvershootMs) {
            worstOvershootMs = ms - 50.0;
        }
    }
    state.counters["worstOvershootMs"] = worstOvershootMs;
}
BENCHMARK(BM_WaitSetTimeout50ms)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);
