/* What the condition and asynchronous wait-set files of zephc share: the
 * condition record behind DDS_Condition and the process-wide runtime of
 * conditions (a worker factory of their own, one worker per calling
 * thread), which no participant owns because conditions and wait sets
 * outlive any one of them. */
#ifndef zephc_DdsConditions_impl_h
#define zephc_DdsConditions_impl_h

#include <mutex>

#include "zephc/DdsAsyncWaitSet.h"

struct PRESCondition;
struct PRESGuardCondition;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Every condition kind embeds this first. handler and attachCount are
 * under lock; core's user object is the record itself, so that a wait
 * set's iteration yields it. */
struct DDS_Condition {
    PRESCondition *core;
    std::mutex lock;
    DDS_ConditionHandler handler;
    int32_t attachCount; /* asynchronous wait sets the condition is attached to */
};

struct DDS_GuardCondition {
    DDS_Condition base; /* first member */
    PRESGuardCondition *guard;
    VRAKExclusiveArea *ea;
};

namespace zeph::zephc::detail {

/* The calling thread's worker of the condition runtime, made on first use
 * and destroyed when the thread ends; null without memory. */
VRAKWorker *conditionWorker() noexcept;
/* A new exclusive area of the condition runtime at level; null on failure. */
VRAKExclusiveArea *createConditionArea(int32_t level, const char *name) noexcept;
void destroyConditionArea(VRAKExclusiveArea *area) noexcept;

/* The handler and the attachment count, under the condition's lock. */
DDS_ConditionHandler handlerOf(DDS_Condition *condition) noexcept;
void countAttach(DDS_Condition *condition, int32_t delta) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_DdsConditions_impl_h */
