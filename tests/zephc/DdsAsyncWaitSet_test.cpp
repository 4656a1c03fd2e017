// The asynchronous wait set and guard conditions of zephc on real threads:
// once-per-trigger dispatch with four threads, a hundred guard conditions and
// eight triggering threads; no handler running twice at once under contended
// triggers; delete, stop and detach waiting for running handlers; detaches
// from inside a handler; the wait time-out; and the calls the state refuses.
//
// "Once per trigger": a trigger is a change of a condition's value from false
// to true. A handler that resets the value first runs exactly once for each
// trigger, also when the next trigger comes while it still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/Poll.h"
#include "zephc/DdsAsyncWaitSet.h"

namespace {

using testsupport::pollUntil;

/* One guard condition with a counting handler; the handler record's first
 * two words are the DDS handler. */
struct Counted {
    DDS_ConditionHandler handler;
    DDS_GuardCondition *guard = nullptr;
    std::atomic<int> runs{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> ended{0};
    std::atomic<bool> *gate = nullptr; /* when set, the handler waits until it is true */
    /* Optional extra step, run after the reset and count. */
    void (*extra)(Counted *self, DDS_Condition *condition) = nullptr;
    DDS_AsyncWaitSet *aws = nullptr;
    /* Set by the handler's thread, -1 until then. */
    std::atomic<DDS_ReturnCode_t> extraResult{-1};
};

void onTriggered(void *data, DDS_Condition *condition)
{
    Counted *c = static_cast<Counted *>(data);
    const int now = c->inFlight.fetch_add(1) + 1;
    int seen = c->maxInFlight.load();
    while (now > seen && !c->maxInFlight.compare_exchange_weak(seen, now)) {}
    DDS_GuardCondition_set_trigger_value(DDS_GuardCondition_narrow(condition), 0);
    c->runs.fetch_add(1);
    if (c->gate != nullptr) {
        while (!c->gate->load()) std::this_thread::yield();
    }
    if (c->extra != nullptr) c->extra(c, condition);
    c->inFlight.fetch_sub(1);
    c->ended.fetch_add(1);
}

/* What the listener saw. */
struct ListenerLog {
    std::atomic<int> detached{0};
    std::atomic<int> timeouts{0};
    std::atomic<int> spawned{0};
    std::atomic<int> deleted{0};
    std::atomic<bool> detachedAfterHandlerEnded{true};
    std::atomic<bool> deleteConditionInCallback{false};
    std::atomic<int> deleteResultsOk{0};
    std::atomic<std::thread::id> detachedOn{};
};

void onDetached(void *data, DDS_Condition *condition)
{
    ListenerLog *log = static_cast<ListenerLog *>(data);
    DDS_ConditionHandler h;
    EXPECT_EQ(DDS_Condition_get_handler(condition, &h), DDS_RETCODE_OK);
    Counted *c = static_cast<Counted *>(h.handler_data);
    if (c != nullptr && c->inFlight.load() != 0) log->detachedAfterHandlerEnded = false;
    if (log->deleteConditionInCallback.load() && c != nullptr) {
        if (DDS_GuardCondition_delete(c->guard) == DDS_RETCODE_OK) {
            c->guard = nullptr;
            log->deleteResultsOk.fetch_add(1);
        }
    }
    log->detachedOn = std::this_thread::get_id();
    log->detached.fetch_add(1);
}

void onTimeout(void *data) { static_cast<ListenerLog *>(data)->timeouts.fetch_add(1); }
void onSpawned(void *data) { static_cast<ListenerLog *>(data)->spawned.fetch_add(1); }
void onDeleted(void *data) { static_cast<ListenerLog *>(data)->deleted.fetch_add(1); }

class AsyncWaitSetTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (aws_ != nullptr) {
            EXPECT_EQ(DDS_AsyncWaitSet_delete(aws_), DDS_RETCODE_OK);
        }
        for (auto &c : conditions_) {
            if (c->guard != nullptr) {
                EXPECT_EQ(DDS_GuardCondition_delete(c->guard), DDS_RETCODE_OK);
            }
        }
    }

    void create(int32_t threads, DDS_Duration_t timeout = DDS_DURATION_INFINITE)
    {
        DDS_AsyncWaitSetProperty_t p = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
        p.thread_pool_size = threads;
        p.thread_name = DDS_String_dup("qTestAws");
        p.wait_timeout = timeout;
        DDS_AsyncWaitSetListener listener = DDS_AsyncWaitSetListener_INITIALIZER;
        listener.listener_data = &log_;
        listener.on_condition_detached = onDetached;
        listener.on_wait_timeout = onTimeout;
        listener.on_thread_spawned = onSpawned;
        listener.on_thread_deleted = onDeleted;
        aws_ = DDS_AsyncWaitSet_new_with_listener(&p, &listener);
        EXPECT_EQ(DDS_AsyncWaitSetProperty_t_finalize(&p), DDS_RETCODE_OK);
        EXPECT_EQ(p.thread_name, nullptr);
        ASSERT_NE(aws_, nullptr);
    }

    Counted *addCondition(bool attach = true)
    {
        conditions_.push_back(std::make_unique<Counted>());
        Counted *c = conditions_.back().get();
        c->guard = DDS_GuardCondition_new();
        EXPECT_NE(c->guard, nullptr);
        c->handler = {c, onTriggered};
        EXPECT_EQ(DDS_Condition_set_handler(cond(c), &c->handler), DDS_RETCODE_OK);
        c->aws = aws_;
        if (attach) {
            EXPECT_EQ(DDS_AsyncWaitSet_attach_condition(aws_, cond(c)), DDS_RETCODE_OK);
        }
        return c;
    }

    static DDS_Condition *cond(Counted *c) { return DDS_GuardCondition_as_condition(c->guard); }
    static void trigger(Counted *c) { ASSERT_EQ(DDS_GuardCondition_set_trigger_value(c->guard, 1), DDS_RETCODE_OK); }

    DDS_AsyncWaitSet *aws_ = nullptr;
    ListenerLog log_;
    std::vector<std::unique_ptr<Counted>> conditions_;
};

TEST_F(AsyncWaitSetTest, EveryTriggerRunsItsHandlerExactlyOnce)
{
    constexpr int kConditions = 100;
    constexpr int kTriggerThreads = 8;
    constexpr int kRounds = 40;
    create(4);
    for (int i = 0; i < kConditions; ++i) addCondition();
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    ASSERT_TRUE(pollUntil([&] { return log_.spawned.load() == 4; }));

    /* Each condition belongs to one triggering thread, which sets it only
     * once its handler has reset it: every set is a trigger. */
    std::vector<int> triggers(kConditions, 0);
    std::vector<std::thread> triggering;
    for (int t = 0; t < kTriggerThreads; ++t) {
        triggering.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = t; i < kConditions; i += kTriggerThreads) {
                    Counted *c = conditions_[i].get();
                    while (DDS_GuardCondition_get_trigger_value(c->guard)) std::this_thread::yield();
                    trigger(c);
                    ++triggers[i];
                }
            }
        });
    }
    for (auto &t : triggering) t.join();
    for (int i = 0; i < kConditions; ++i) {
        Counted *c = conditions_[i].get();
        ASSERT_TRUE(pollUntil([&] { return c->ended.load() == triggers[i]; })) << "condition " << i;
    }
    /* Nothing more comes: every value is false and nothing runs. */
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < kConditions; ++i) {
        const Counted *c = conditions_[i].get();
        EXPECT_EQ(c->runs.load(), kRounds) << "condition " << i;
        EXPECT_EQ(c->maxInFlight.load(), 1) << "condition " << i;
    }
}

TEST_F(AsyncWaitSetTest, ContendedTriggersNeverRunOneHandlerTwiceAtOnce)
{
    constexpr int kConditions = 100;
    constexpr int kTriggerThreads = 8;
    constexpr int kSetsPerThread = 3000;
    create(4);
    for (int i = 0; i < kConditions; ++i) addCondition();
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    std::vector<std::atomic<int>> sets(kConditions);
    std::vector<std::thread> triggering;
    for (int t = 0; t < kTriggerThreads; ++t) {
        triggering.emplace_back([&, t] {
            std::mt19937 random(static_cast<uint32_t>(t + 1));
            for (int k = 0; k < kSetsPerThread; ++k) {
                const int i = static_cast<int>(random() % kConditions);
                trigger(conditions_[i].get());
                sets[i].fetch_add(1);
            }
        });
    }
    for (auto &t : triggering) t.join();
    /* Every trigger's value is eventually reset by a run that came after it. */
    ASSERT_TRUE(pollUntil([&] {
        for (auto &c : conditions_) {
            if (DDS_GuardCondition_get_trigger_value(c->guard) || c->inFlight.load() != 0) return false;
        }
        return true;
    }));
    for (int i = 0; i < kConditions; ++i) {
        const Counted *c = conditions_[i].get();
        EXPECT_EQ(c->maxInFlight.load(), 1) << "condition " << i;
        EXPECT_LE(c->runs.load(), sets[i].load()) << "condition " << i;
        if (sets[i].load() > 0) {
            EXPECT_GE(c->runs.load(), 1) << "condition " << i;
        }
    }
}

/* Four handlers hold all four threads; delete from another thread returns
 * only once all have ended, and reports every condition detached. */
TEST_F(AsyncWaitSetTest, DeleteWhileHandlersRunReturnsAfterTheyEnd)
{
    create(4);
    std::atomic<bool> gate{false};
    for (int i = 0; i < 6; ++i) addCondition()->gate = &gate;
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    for (auto &c : conditions_) trigger(c.get());
    auto running = [&] {
        int n = 0;
        for (auto &c : conditions_) n += c->inFlight.load();
        return n;
    };
    ASSERT_TRUE(pollUntil([&] { return running() == 4; }));

    std::atomic<bool> deleted{false};
    std::atomic<int> endedAtReturn{-1};
    std::thread deleter([&] {
        EXPECT_EQ(DDS_AsyncWaitSet_delete(aws_), DDS_RETCODE_OK);
        int ended = 0;
        for (auto &c : conditions_) ended += c->ended.load();
        endedAtReturn = ended;
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(deleted.load());
    gate = true;
    deleter.join();
    aws_ = nullptr;
    EXPECT_EQ(endedAtReturn.load(), 4);
    EXPECT_EQ(running(), 0);
    EXPECT_EQ(log_.detached.load(), 6);
    EXPECT_TRUE(log_.detachedAfterHandlerEnded.load());
    EXPECT_EQ(log_.spawned.load(), 4);
    EXPECT_EQ(log_.deleted.load(), 4);
}

TEST_F(AsyncWaitSetTest, WaitingDetachReturnsAfterTheRunningHandler)
{
    create(2);
    std::atomic<bool> gate{false};
    Counted *c = addCondition();
    c->gate = &gate;
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    trigger(c);
    ASSERT_TRUE(pollUntil([&] { return c->inFlight.load() == 1; }));
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        EXPECT_EQ(DDS_AsyncWaitSet_detach_condition(aws_, cond(c)), DDS_RETCODE_OK);
        EXPECT_EQ(c->ended.load(), 1);
        detached = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(detached.load());
    gate = true;
    detacher.join();
    EXPECT_EQ(log_.detached.load(), 1);
    /* Detached: a new trigger runs nothing, and the condition may go. */
    trigger(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c->runs.load(), 1);
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition(aws_, cond(c)), DDS_RETCODE_PRECONDITION_NOT_MET);
}

/* From another thread, a detach that does not wait returns at once; a
 * wait-set thread completes it, after the condition's running handler. */
TEST_F(AsyncWaitSetTest, AsynchronousDetachesCompleteOnTheWaitSetThreads)
{
    create(2);
    Counted *idle = addCondition();
    std::atomic<bool> gate{false};
    Counted *busy = addCondition();
    busy->gate = &gate;
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    const auto ignore = DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE;
    ASSERT_EQ(DDS_AsyncWaitSet_detach_condition_with_completion_token(aws_, cond(idle), ignore), DDS_RETCODE_OK);
    ASSERT_TRUE(pollUntil([&] { return log_.detached.load() == 1; }));
    EXPECT_NE(log_.detachedOn.load(), std::this_thread::get_id());
    /* Its detach under way, the condition counts as gone. */
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition(aws_, cond(idle)), DDS_RETCODE_PRECONDITION_NOT_MET);

    trigger(busy);
    ASSERT_TRUE(pollUntil([&] { return busy->inFlight.load() == 1; }));
    ASSERT_EQ(DDS_AsyncWaitSet_detach_condition_with_completion_token(aws_, cond(busy), ignore), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition_with_completion_token(aws_, cond(busy), ignore),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(log_.detached.load(), 1);
    gate = true;
    ASSERT_TRUE(pollUntil([&] { return log_.detached.load() == 2; }));
    EXPECT_TRUE(log_.detachedAfterHandlerEnded.load());
    EXPECT_NE(log_.detachedOn.load(), std::this_thread::get_id());
    trigger(busy);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(busy->runs.load(), 1);
}

/* A handler that detaches its own condition without waiting: the detach
 * completes after the handler returns, and the callback may free the
 * condition. A waiting detach of its own condition completes at once. */
TEST_F(AsyncWaitSetTest, HandlersDetachTheirOwnConditions)
{
    create(1);
    log_.deleteConditionInCallback = true;
    Counted *ignoring = addCondition();
    ignoring->extra = [](Counted *self, DDS_Condition *condition) {
        self->extraResult = DDS_AsyncWaitSet_detach_condition_with_completion_token(
            self->aws, condition, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE);
    };
    Counted *waiting = addCondition();
    waiting->extra = [](Counted *self, DDS_Condition *condition) {
        self->extraResult = DDS_AsyncWaitSet_detach_condition(self->aws, condition);
    };
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    trigger(ignoring);
    trigger(waiting);
    /* The detach reports before the handler stores what it returned. */
    ASSERT_TRUE(pollUntil([&] {
        return log_.detached.load() == 2 && ignoring->extraResult.load() != -1 && waiting->extraResult.load() != -1;
    }));
    EXPECT_EQ(ignoring->extraResult.load(), DDS_RETCODE_OK);
    EXPECT_EQ(waiting->extraResult.load(), DDS_RETCODE_OK);
    EXPECT_EQ(log_.deleteResultsOk.load(), 2);
    EXPECT_EQ(ignoring->guard, nullptr);
    EXPECT_EQ(waiting->guard, nullptr);
    DDS_ConditionSeq seq;
    ASSERT_TRUE(DDS_ConditionSeq_initialize(&seq));
    ASSERT_EQ(DDS_AsyncWaitSet_get_conditions(aws_, &seq), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_ConditionSeq_get_length(&seq), 0);
    DDS_ConditionSeq_finalize(&seq);
}

/* Level-triggered: a handler that leaves the value true is called again,
 * here until its third run resets it. */
TEST_F(AsyncWaitSetTest, AHandlerThatKeepsTheValueRunsAgain)
{
    create(2);
    Counted *c = addCondition(false);
    const DDS_ConditionHandler keeps = {c, [](void *data, DDS_Condition *condition) {
                                            Counted *self = static_cast<Counted *>(data);
                                            if (self->runs.fetch_add(1) + 1 == 3) {
                                                DDS_GuardCondition_set_trigger_value(
                                                    DDS_GuardCondition_narrow(condition), 0);
                                            }
                                            self->ended.fetch_add(1);
                                        }};
    ASSERT_EQ(DDS_Condition_set_handler(cond(c), &keeps), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws_, cond(c)), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    trigger(c);
    ASSERT_TRUE(pollUntil([&] { return c->ended.load() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c->runs.load(), 3);
    EXPECT_FALSE(DDS_GuardCondition_get_trigger_value(c->guard));
}

TEST_F(AsyncWaitSetTest, OwnThreadsCannotStopOrDelete)
{
    create(1);
    Counted *c = addCondition();
    c->extra = [](Counted *self, DDS_Condition *) {
        self->extraResult = DDS_AsyncWaitSet_stop(self->aws) == DDS_RETCODE_PRECONDITION_NOT_MET &&
                                    DDS_AsyncWaitSet_delete(self->aws) == DDS_RETCODE_PRECONDITION_NOT_MET
                                ? DDS_RETCODE_OK
                                : DDS_RETCODE_ERROR;
    };
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    trigger(c);
    ASSERT_TRUE(pollUntil([&] { return c->ended.load() == 1; }));
    EXPECT_EQ(c->extraResult.load(), DDS_RETCODE_OK);
}

/* A stopped wait set keeps its conditions and dispatches what triggered
 * meanwhile once started again; an idle wait reports its time-out. */
TEST_F(AsyncWaitSetTest, StopKeepsConditionsAndTimeoutsAreReported)
{
    create(2, DDS_Duration_t{0, 5000000u});
    Counted *c = addCondition();
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    ASSERT_TRUE(pollUntil([&] { return log_.timeouts.load() >= 2; }));
    ASSERT_EQ(DDS_AsyncWaitSet_stop(aws_), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_stop(aws_), DDS_RETCODE_OK);
    EXPECT_EQ(log_.deleted.load(), 2);
    trigger(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c->runs.load(), 0);
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws_), DDS_RETCODE_OK);
    ASSERT_TRUE(pollUntil([&] { return c->ended.load() == 1; }));
    EXPECT_EQ(log_.detached.load(), 0);
}

TEST_F(AsyncWaitSetTest, RefusedCallsChangeNothing)
{
    DDS_AsyncWaitSetProperty_t bad = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    bad.thread_pool_size = 0;
    EXPECT_EQ(DDS_AsyncWaitSet_new(&bad), nullptr);
    bad.thread_pool_size = 1;
    bad.wait_timeout = DDS_Duration_t{-1, 0};
    EXPECT_EQ(DDS_AsyncWaitSet_new(&bad), nullptr);
    bad.wait_timeout = DDS_Duration_t{0, 1000000000u};
    EXPECT_EQ(DDS_AsyncWaitSet_new(&bad), nullptr);

    create(1);
    Counted *a = addCondition();
    Counted *b = addCondition();
    Counted *loose = addCondition(false);
    /* Attached: handler fixed, delete refused; attaching again changes nothing. */
    EXPECT_EQ(DDS_Condition_set_handler(cond(a), nullptr), DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_GuardCondition_delete(a->guard), DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_AsyncWaitSet_attach_condition(aws_, cond(a)), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition(aws_, cond(loose)), DDS_RETCODE_PRECONDITION_NOT_MET);
    auto *otherToken = reinterpret_cast<DDS_AsyncWaitSetCompletionToken *>(2);
    EXPECT_EQ(DDS_AsyncWaitSet_attach_condition_with_completion_token(aws_, cond(loose), otherToken),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition_with_completion_token(aws_, cond(a), otherToken),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_AsyncWaitSet_attach_condition(nullptr, cond(a)), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_AsyncWaitSet_attach_condition(aws_, nullptr), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_GuardCondition_delete(nullptr), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_GuardCondition_set_trigger_value(nullptr, 1), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_Condition_get_handler(cond(a), nullptr), DDS_RETCODE_BAD_PARAMETER);

    DDS_ConditionHandler h;
    ASSERT_EQ(DDS_Condition_get_handler(cond(b), &h), DDS_RETCODE_OK);
    EXPECT_EQ(h.handler_data, b);
    EXPECT_EQ(h.on_condition_triggered, onTriggered);
    DDS_ConditionSeq seq;
    ASSERT_TRUE(DDS_ConditionSeq_initialize(&seq));
    ASSERT_EQ(DDS_AsyncWaitSet_get_conditions(aws_, &seq), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_ConditionSeq_get_length(&seq), 2);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&seq, 0), cond(a));
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&seq, 1), cond(b));
    DDS_ConditionSeq_finalize(&seq);

    /* Stopped: an asynchronous detach completes on the caller's thread. */
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition_with_completion_token(aws_, cond(b),
                                                                      DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE),
              DDS_RETCODE_OK);
    EXPECT_EQ(log_.detached.load(), 1);
    EXPECT_EQ(DDS_Condition_set_handler(cond(b), nullptr), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_AsyncWaitSet_delete(nullptr), DDS_RETCODE_OK);
}

} // namespace
