/* Wait sets: one thread blocks until a condition attached to the wait set
 * (Condition.h) triggers, or until a time-out.
 *
 *     ws = PRESWaitSet_new(waitsetEa, worker);
 *     PRESWaitSet_attach_condition(ws, condition, worker, NULL);
 *     if (PRESWaitSet_wait(ws, &timeout, worker) == PRES_RETURN_OK) {  // area held
 *         PRESWaitSet_start_conditions_iterator(ws, 1, worker);
 *         while ((userObject = PRESWaitSet_get_next_condition(ws, 1)) != NULL) { ... }
 *         PRESWaitSet_end_conditions_iterator(ws, worker);
 *         PRESWaitSet_end_wait(ws, worker);                             // area left
 *     }
 *     PRESWaitSet_detach_condition(ws, condition, worker);
 *     PRESWaitSet_delete(ws, worker);   // refused while a wait is in progress
 *
 * Wake-up options: with a maximum trigger count N above 1 the waiter is woken
 * once N trigger events were counted during the wait, and otherwise sleeps in
 * slices of the minimum wake-up delay D, ending at the close of the first
 * slice in which a condition triggered, or at the time-out.
 *
 * Exclusive area: the wait set's area is given by its creator at level
 * PRES_WAITSET_EA_LEVEL, above every attached condition's area (the
 * worker's level rule refuses any other order). Triggers enter it while they
 * hold the condition's area; the delete leaves it before it enters a
 * condition's. A successful wait returns with the area held, so that
 * triggers of other threads wait until the caller has walked the conditions.
 *
 * Time-outs are ORXNtpTime durations measured by the OS layer's semaphore
 * against the monotonic clock, so changes of the wall clock neither shorten
 * nor lengthen a wait.
 *
 * Results are PRESReturnCode_t unless stated otherwise.
 */
#ifndef pres_ConditionWaitset_WaitSet_h
#define pres_ConditionWaitset_WaitSet_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/ReturnCode.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* One attachment, on the wait set's side ("struct ConditionNode"). */
struct ConditionNode {
    struct VRAKInlineListNode node; /* in the wait set's conditionList; first member */
    struct PRESCondition *condition;
    int32_t triggered; /* the condition's value as last reported to this wait set */
    int32_t reported;  /* the condition triggered, or was true, during the current wait */
    int32_t enabled;   /* 1 at attach; 0: masked (ends no wait, skipped by the iteration) */
};

/* Every member but waitInProgress is under ea. */
struct PRESWaitSet {
    struct ORXOsapiSemaphore *semaphore; /* binary, initially 0: the waiter blocks on it */
    struct VRAKInlineList conditionList; /* ConditionNode, newest first */
    int32_t triggeredCount;              /* nodes marked triggered */
    int32_t reportedCount;               /* nodes marked reported during the current wait */
    int32_t waitInProgress;              /* atomic: also read before the area is entered */
    int32_t alive;                       /* 1 from creation until the delete begins */
    int32_t sleeping;                    /* the waiter is (about to be) blocked and nobody gave */
    struct VRAKExclusiveArea *ea;        /* the creator's, level PRES_WAITSET_EA_LEVEL */
    struct ConditionNode *iterator;      /* next node of the condition iteration */
    int32_t maxTriggerCount;             /* N; 0 after PRESWaitSet_new */
    struct ORXNtpTime minWakeupDelay;    /* D; zero unless set */
    int32_t eventCount;                  /* trigger events counted during the current wait */
};

/* A new wait set, or null (logged). D is read only when N > 0. Refused (null,
 * logged as a bad parameter) when N > 1 and D is not positive: the waiter
 * would retake its semaphore without ever advancing its elapsed time. */
ORXDllExport struct PRESWaitSet *PRESWaitSet_new_ex(int32_t maxTriggerCount, const struct ORXNtpTime *minWakeupDelay,
                                                    struct VRAKExclusiveArea *ea,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* N = 0, no D. */
ORXDllExport struct PRESWaitSet *PRESWaitSet_new(struct VRAKExclusiveArea *ea, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when deleted; 0 (nothing changed) while a wait is in progress or after
 * an earlier delete began. The attached conditions no longer list it. */
ORXDllExport int32_t PRESWaitSet_delete(struct PRESWaitSet *waitset, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Both options under the area; PRES_RETURN_OK or PRES_RETURN_ERROR.
 * setWakeupOptions refuses N > 1 with a D that is not positive (null, zero
 * or negative) with PRES_RETURN_BAD_PARAMETER and keeps the options it had. */
ORXDllExport PRESReturnCode_t PRESWaitSet_setWakeupOptions(struct PRESWaitSet *waitset, int32_t maxTriggerCount,
                                                           const struct ORXNtpTime *minWakeupDelay,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESWaitSet_getWakeupOptions(struct PRESWaitSet *waitset, int32_t *maxTriggerCountOut,
                                                           struct ORXNtpTime *minWakeupDelayOut,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* alreadyAttachedOut (may be null): 1 when the condition was attached
 * already (nothing changes), else 0. PRES_RETURN_NOT_ENABLED once the delete
 * began. */
ORXDllExport PRESReturnCode_t PRESWaitSet_attach_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                                           struct VRAKWorker *worker,
                                                           int32_t *alreadyAttachedOut) ORX_NOEXCEPT;
/* PRES_RETURN_CONDITION_NOT_ATTACHED when it is not attached. */
ORXDllExport PRESReturnCode_t PRESWaitSet_detach_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The wait-set halves of attach and detach, with the condition's area held.
 * add_condition gives PRES_RETURN_NOT_ENABLED once the delete has begun. */
ORXDllExport PRESReturnCode_t PRESWaitSet_add_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESWaitSet_remove_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets the node's enabled flag (PRES_RETURN_OK also when not attached);
 * unmasking a condition whose value is set counts as a trigger of it. */
ORXDllExport PRESReturnCode_t PRESWaitSet_mask_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                                         int32_t enabled, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A change of the condition's trigger value (PRESCondition_set_trigger_value,
 * with the condition's area held). enabledOut (may be null): the node's
 * enabled flag, 0 when the condition is not attached. The waiter it wakes is
 * woken once the worker holds no area (at once when the worker cannot keep
 * the call); the wait stays in progress until then. */
ORXDllExport void PRESWaitSet_trigger_action(struct PRESWaitSet *waitset, int32_t *enabledOut,
                                             struct PRESCondition *condition, int32_t value, int32_t changed,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_OK with the area held and the wait in progress (end it with
 * PRESWaitSet_end_wait); PRES_RETURN_TIMEOUT, _WAITSET_BLOCKED,
 * _NOT_ENABLED or _ERROR with nothing held. A null time-out waits without
 * limit. A triggered condition that is masked neither ends the wait at its
 * start nor counts as reported: such a wait goes on until a trigger during
 * it, or until the time-out. */
ORXDllExport PRESReturnCode_t PRESWaitSet_wait(struct PRESWaitSet *waitset, const struct ORXNtpTime *timeout,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enters the area (held until the iteration ends) and puts the iterator at
 * the head: the reported count when onlyTriggered, else the number of
 * attached conditions; 0 when the area cannot be entered (logged). */
ORXDllExport int32_t PRESWaitSet_start_conditions_iterator(struct PRESWaitSet *waitset, int32_t onlyTriggered,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next condition's user object, or null at the end; onlyTriggered skips
 * nodes that are not both reported and enabled. */
ORXDllExport void *PRESWaitSet_get_next_condition(struct PRESWaitSet *waitset, int32_t onlyTriggered) ORX_NOEXCEPT;
ORXDllExport void PRESWaitSet_end_conditions_iterator(struct PRESWaitSet *waitset,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWaitSet_end_wait(struct PRESWaitSet *waitset, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_ConditionWaitset_WaitSet_h */
