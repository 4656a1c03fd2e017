/* Wait sets.
 *
 * Records: PRESWaitSet owns its binary semaphore and its ConditionNode list
 * (one heap node per attached condition); the exclusive area stays the
 * creator's. Each attachment is a pair of nodes, a ConditionNode here and a
 * WaitSetNode in the condition (Condition.cpp), changed together while the
 * condition's area is held.
 *
 * Threads and locks: any thread triggers, one thread waits. Every member
 * but waitInProgress is under the wait set's area; waitInProgress is also
 * read before the area is entered and so is accessed atomically, and
 * reportedCount is written atomically because the waiter reads it between
 * two slices without the area. Lock order: a condition's area, then the wait
 * set's; the delete leaves the wait set's area before it enters a
 * condition's.
 *
 * Sleeping and the semaphore: the waiter sets sleeping under the area, leaves
 * it and takes the semaphore. A trigger that finds sleeping set clears it
 * under the area and gives the semaphore once its worker holds no area
 * (VRAKWorker_callWithoutAreas), so there is at most one give per sleep and
 * the woken waiter does not block at once on an area the trigger still
 * holds; a give claimed after the take timed out is taken by the waiter
 * outside the area before it enters it again, so no give is left over for a
 * later wait and the claimer may enter the area before it gives.
 *
 * Lifecycle: new -> attach/detach/mask, wait (-> iterate -> end_wait) ... ->
 * delete (refused while a wait is in progress).
 */
#include "pres/ConditionWaitset/WaitSet.h"

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/ConditionWaitset_impl.h"
#include "vrak/worker/Worker.h"

namespace {

int32_t isWaitInProgress(const PRESWaitSet *waitset) noexcept
{
    return __atomic_load_n(&waitset->waitInProgress, __ATOMIC_ACQUIRE);
}

void setWaitInProgress(PRESWaitSet *waitset, int32_t value) noexcept
{
    __atomic_store_n(&waitset->waitInProgress, value, __ATOMIC_RELEASE);
}

void setReportedCount(PRESWaitSet *waitset, int32_t value) noexcept
{
    __atomic_store_n(&waitset->reportedCount, value, __ATOMIC_RELEASE);
}

int32_t enterArea(PRESWaitSet *waitset, VRAKWorker *worker) noexcept
{
    return VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, waitset->ea, nullptr);
}

int32_t leaveArea(PRESWaitSet *waitset, VRAKWorker *worker) noexcept
{
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, waitset->ea);
}

ConditionNode *findConditionNode(const PRESWaitSet *waitset, const PRESCondition *condition) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&waitset->conditionList); n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<ConditionNode *>(n);
        if (node->condition == condition) {
            return node;
        }
    }
    return nullptr;
}

/* A maximum trigger count above 1 needs a positive delay: the waiter sleeps
 * in slices of it and counts the slices towards the time-out. */
bool areWakeupOptionsValid(int32_t maxTriggerCount, const ORXNtpTime *minWakeupDelay) noexcept
{
    return maxTriggerCount <= 1 || (minWakeupDelay != nullptr && ORXNtpTime_sign(minWakeupDelay) > 0);
}

void logBadWakeupOptions(VRAKWorker *worker, const char *method) noexcept
{
    PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                          "minimum wakeup delay must be positive when the maximum trigger count is above 1");
}

/* Area held. The condition counts as reported in the current wait. */
void markReported(PRESWaitSet *waitset, ConditionNode *node) noexcept
{
    if (!node->reported && isWaitInProgress(waitset)) {
        node->reported = 1;
        setReportedCount(waitset, waitset->reportedCount + 1);
    }
}

/* Area held. One more trigger event; once N were counted and the waiter
 * sleeps, claims the wake-up (clears sleeping) and answers 1: the caller
 * has the semaphore given once it holds no area (wakeWaiter). Only the
 * claimer gives, once per sleep. */
int32_t countEvent(PRESWaitSet *waitset) noexcept
{
    ++waitset->eventCount;
    if (waitset->eventCount >= waitset->maxTriggerCount && isWaitInProgress(waitset) && waitset->sleeping) {
        waitset->sleeping = 0;
        return 1;
    }
    return 0;
}

void giveSemaphore(void *waitset) noexcept
{
    (void)ORXOsapiSemaphore_giveWithLogging(static_cast<PRESWaitSet *>(waitset)->semaphore, 1);
}

/* The give of a claimed wake-up, once the worker holds no area (at once when
 * the worker cannot keep the call), so that the woken waiter finds the
 * trigger's areas free. The waiter does not return before it has taken this
 * give, and waits for it outside the area (settleAfterSleep), so the wait
 * set outlives it, detached or not, and the worker may enter areas (this
 * wait set's too) before it. */
void wakeWaiter(PRESWaitSet *waitset, int32_t claimed, VRAKWorker *worker) noexcept
{
    if (claimed && VRAKWorker_callWithoutAreas(worker, giveSemaphore, waitset) == 0) {
        giveSemaphore(waitset);
    }
}

/* Area held, at the start of a wait: marks reported the nodes that are both
 * triggered and enabled, and clears the mark of every other node. Only those
 * count: a masked condition must not end the wait, nor be counted as
 * reported (a count without a node to iterate would end a wait with N > 1 at
 * the close of its first slice). The number marked. */
int32_t reportStartTriggers(PRESWaitSet *waitset) noexcept
{
    int32_t count = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&waitset->conditionList); n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<ConditionNode *>(n);
        node->reported = (waitset->triggeredCount > 0 && node->triggered && node->enabled) ? 1 : 0;
        count += node->reported;
    }
    setReportedCount(waitset, count);
    return count;
}

struct SleepOutcome {
    PRESReturnCode_t result;
    int32_t giveTaken; /* the last take ended with a give */
};

/* Area not held. N > 1: sleeps in slices of D (the last one cut to what
 * remains of the time-out) and ends at the first give, or at the close of a
 * slice in which a condition was reported, or at the time-out. Elapsed time
 * counts whole slices; each slice is a take measured on the monotonic
 * clock. */
SleepOutcome sleepInSlices(PRESWaitSet *waitset, const ORXNtpTime *timeout, const ORXNtpTime *delay) noexcept
{
    ORXNtpTime limit = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (timeout != nullptr) {
        limit = *timeout;
    }
    ORXNtpTime elapsed = ORX_NTP_TIME_ZERO_INITIALIZER;
    for (;;) {
        ORXNtpTime remaining;
        ORXNtpTime_subtract(&remaining, &limit, &elapsed);
        const ORXNtpTime *slice = ORXNtpTime_compare(&remaining, delay) < 0 ? &remaining : delay;
        const int32_t status = ORXOsapiSemaphore_takeWithLogging(waitset->semaphore, slice, 1);
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            return {PRESReturnCode_fromSemaphoreStatus(status), status == ORX_OSAPI_SEMAPHORE_STATUS_OK ? 1 : 0};
        }
        if (__atomic_load_n(&waitset->reportedCount, __ATOMIC_ACQUIRE) > 0) {
            return {PRES_RETURN_OK, 0};
        }
        ORXNtpTime_add(&elapsed, &elapsed, delay);
        if (ORXNtpTime_isGreaterOrEqual(&elapsed, &limit)) {
            return {PRES_RETURN_TIMEOUT, 0};
        }
    }
}

SleepOutcome sleepOnSemaphore(PRESWaitSet *waitset, int32_t maxTriggerCount, const ORXNtpTime *timeout,
                              const ORXNtpTime *delay) noexcept
{
    if (maxTriggerCount > 1) {
        return sleepInSlices(waitset, timeout, delay);
    }
    const int32_t status = ORXOsapiSemaphore_takeWithLogging(waitset->semaphore, timeout, 1);
    return {PRESReturnCode_fromSemaphoreStatus(status), status == ORX_OSAPI_SEMAPHORE_STATUS_OK ? 1 : 0};
}

/* Area held again after the sleep (held on return unless *areaLost). A
 * trigger that cleared sleeping gives the semaphore once, when its worker
 * holds no area; when the take ended without that give (its time-out, or an
 * error of the semaphore), the give is still to come or still there: it is
 * taken now, so that none is left over for a later wait and the wait set is
 * not released before the claimer's give, and it makes the wait succeed. The take has no limit and is
 * made outside the area: the claimer may enter this area (another condition
 * of this wait set) before its give. The wait stays in progress meanwhile,
 * so the wait set is neither deleted nor waited on by another thread. */
PRESReturnCode_t settleAfterSleep(PRESWaitSet *waitset, const SleepOutcome &outcome, VRAKWorker *worker,
                                  int32_t *areaLost) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_wait";
    *areaLost = 0;
    if (waitset->sleeping) {
        waitset->sleeping = 0;
        return outcome.result;
    }
    if (outcome.giveTaken) {
        return outcome.result;
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    const int32_t status = ORXOsapiSemaphore_takeWithLogging(waitset->semaphore, nullptr, 1);
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "WaitSet EA.");
        *areaLost = 1;
        return PRES_RETURN_ERROR;
    }
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* The delete's removal of one attachment, head first. The wait set's area
 * is not held on entry; the condition's is entered first, then the wait
 * set's, in the lock order. 1 when a node was removed, 0 when none is left,
 * -1 on a failure (logged, nothing held). */
int32_t removeHeadAttachment(PRESWaitSet *waitset, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_delete";
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE);
        return -1;
    }
    auto *head = reinterpret_cast<ConditionNode *>(VRAKInlineList_getFirst(&waitset->conditionList));
    PRESCondition *condition = head != nullptr ? head->condition : nullptr;
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE);
        return -1;
    }
    if (condition == nullptr) {
        return 0;
    }
    if (PRESCondition_enterEa(condition, worker) != PRES_RETURN_OK) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                              "PRESCondition EA.");
        return -1;
    }
    int32_t result = 1;
    /* Not attached: the condition was detached from this wait set meanwhile,
     * and its own detach removes the node here as well. */
    const PRESReturnCode_t removed = PRESCondition_removeWaitset(condition, waitset, worker);
    if (removed != PRES_RETURN_OK && removed != PRES_RETURN_CONDITION_NOT_ATTACHED) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                              "Waitset from PRES Condition");
        result = -1;
    } else if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE);
        result = -1;
    } else {
        /* Looked up again: the head may have changed while the area was left. */
        ConditionNode *node = findConditionNode(waitset, condition);
        if (node != nullptr) {
            VRAKInlineList_removeNodeEA(&waitset->conditionList, &node->node);
            ORXOsapiHeap_freeStructure(node);
        }
        if (!leaveArea(waitset, worker)) {
            PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE);
            result = -1;
        }
    }
    if (PRESCondition_leaveEa(condition, worker) != PRES_RETURN_OK) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                              "PRESCondition EA.");
        result = -1;
    }
    return result;
}

/* Whether the wait set is alive, read under its area; PRES_RETURN_OK,
 * PRES_RETURN_NOT_ENABLED or PRES_RETURN_ERROR (logged). */
PRESReturnCode_t checkAlive(PRESWaitSet *waitset, VRAKWorker *worker, const char *method) noexcept
{
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Waitset EA");
        return PRES_RETURN_ERROR;
    }
    const int32_t alive = waitset->alive;
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Waitset EA");
        return PRES_RETURN_ERROR;
    }
    return alive ? PRES_RETURN_OK : PRES_RETURN_NOT_ENABLED;
}

/* Leaves the condition's area, keeping the first failure. */
PRESReturnCode_t leaveConditionArea(PRESCondition *condition, PRESReturnCode_t result, VRAKWorker *worker,
                                    const char *method) noexcept
{
    const PRESReturnCode_t left = PRESCondition_leaveEa(condition, worker);
    if (left != PRES_RETURN_OK) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "PRESCondition EA");
        return result == PRES_RETURN_OK ? left : result;
    }
    return result;
}

} // namespace

/* ---- Creation and deletion ---------------------------------------------- */

struct PRESWaitSet *PRESWaitSet_new_ex(int32_t maxTriggerCount, const struct ORXNtpTime *minWakeupDelay,
                                       struct VRAKExclusiveArea *ea, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_new_ex";
    if (!areWakeupOptionsValid(maxTriggerCount, minWakeupDelay)) {
        logBadWakeupOptions(worker, METHOD_NAME);
        return nullptr;
    }
    PRESWaitSet *waitset = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&waitset, struct PRESWaitSet)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "waitset");
        return nullptr;
    }
    waitset->semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (waitset->semaphore == nullptr) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                              "waitset semaphore");
        ORXOsapiHeap_freeStructure(waitset);
        return nullptr;
    }
    VRAKInlineList_init(&waitset->conditionList);
    waitset->alive = 1;
    waitset->ea = ea;
    waitset->maxTriggerCount = maxTriggerCount;
    if (maxTriggerCount > 0 && minWakeupDelay != nullptr) {
        waitset->minWakeupDelay = *minWakeupDelay;
    }
    return waitset;
}

struct PRESWaitSet *PRESWaitSet_new(struct VRAKExclusiveArea *ea, struct VRAKWorker *worker) noexcept
{
    return PRESWaitSet_new_ex(0, nullptr, ea, worker);
}

int32_t PRESWaitSet_delete(struct PRESWaitSet *waitset, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_delete";
    if (waitset == nullptr) {
        return 0;
    }
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Waitset EA.");
        return 0;
    }
    const int32_t refused = isWaitInProgress(waitset) || !waitset->alive;
    if (!refused) {
        waitset->alive = 0;
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Waitset EA.");
        return 0;
    }
    if (refused) {
        return 0;
    }
    int32_t step;
    while ((step = removeHeadAttachment(waitset, worker)) > 0) {}
    if (step < 0) {
        return 0;
    }
    ORXOsapiSemaphore_delete(waitset->semaphore);
    ORXOsapiHeap_freeStructure(waitset);
    return 1;
}

/* ---- Wake-up options ------------------------------------------------------ */

PRESReturnCode_t PRESWaitSet_setWakeupOptions(struct PRESWaitSet *waitset, int32_t maxTriggerCount,
                                              const struct ORXNtpTime *minWakeupDelay,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_setWakeupOptions";
    if (!areWakeupOptionsValid(maxTriggerCount, minWakeupDelay)) {
        logBadWakeupOptions(worker, METHOD_NAME);
        return PRES_RETURN_BAD_PARAMETER;
    }
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    waitset->maxTriggerCount = maxTriggerCount;
    if (minWakeupDelay != nullptr) {
        waitset->minWakeupDelay = *minWakeupDelay;
    } else {
        ORXNtpTime_setZero(&waitset->minWakeupDelay);
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESWaitSet_getWakeupOptions(struct PRESWaitSet *waitset, int32_t *maxTriggerCountOut,
                                              struct ORXNtpTime *minWakeupDelayOut, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_getWakeupOptions";
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    if (maxTriggerCountOut != nullptr) {
        *maxTriggerCountOut = waitset->maxTriggerCount;
    }
    if (minWakeupDelayOut != nullptr) {
        *minWakeupDelayOut = waitset->minWakeupDelay;
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* ---- Attach, detach, mask --------------------------------------------------- */

PRESReturnCode_t PRESWaitSet_attach_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                              struct VRAKWorker *worker, int32_t *alreadyAttachedOut) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_attach_condition";
    if (alreadyAttachedOut != nullptr) {
        *alreadyAttachedOut = 0;
    }
    PRESReturnCode_t result = checkAlive(waitset, worker, METHOD_NAME);
    if (result != PRES_RETURN_OK) {
        return result;
    }
    result = PRESCondition_enterEa(condition, worker);
    if (result != PRES_RETURN_OK) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                              "PRESCondition EA");
        return result;
    }
    int32_t alreadyAttached = 0;
    result = PRESCondition_addWaitset(condition, waitset, &alreadyAttached, worker);
    if (result == PRES_RETURN_OK && alreadyAttached) {
        if (alreadyAttachedOut != nullptr) {
            *alreadyAttachedOut = 1;
        }
    } else if (result == PRES_RETURN_OK) {
        result = PRESWaitSet_add_condition(waitset, condition, worker);
        if (result != PRES_RETURN_OK && PRESCondition_removeWaitset(condition, waitset, worker) != PRES_RETURN_OK) {
            PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                  "Waitset from PRES Condition");
        }
    }
    return leaveConditionArea(condition, result, worker, METHOD_NAME);
}

PRESReturnCode_t PRESWaitSet_detach_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_detach_condition";
    PRESReturnCode_t result = checkAlive(waitset, worker, METHOD_NAME);
    if (result != PRES_RETURN_OK) {
        return result;
    }
    result = PRESCondition_enterEa(condition, worker);
    if (result != PRES_RETURN_OK) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                              "PRESCondition EA");
        return result;
    }
    result = PRESCondition_removeWaitset(condition, waitset, worker);
    if (result == PRES_RETURN_OK) {
        result = PRESWaitSet_remove_condition(waitset, condition, worker);
    }
    return leaveConditionArea(condition, result, worker, METHOD_NAME);
}

/* Condition's area held on entry and exit. */
PRESReturnCode_t PRESWaitSet_add_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_add_condition";
    ConditionNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, struct ConditionNode)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                              "condition node");
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Condition EA.");
        ORXOsapiHeap_freeStructure(node);
        return PRES_RETURN_ERROR;
    }
    if (!waitset->alive) {
        /* The delete began after the attach looked: it would not see this
         * node any more. */
        (void)leaveArea(waitset, worker);
        ORXOsapiHeap_freeStructure(node);
        return PRES_RETURN_NOT_ENABLED;
    }
    node->condition = condition;
    node->enabled = 1;
    VRAKInlineList_addNodeToFrontEA(&waitset->conditionList, &node->node);
    int32_t wake = 0;
    if (__atomic_load_n(&condition->triggerValue, __ATOMIC_ACQUIRE)) {
        node->triggered = 1;
        ++waitset->triggeredCount;
        if (isWaitInProgress(waitset)) {
            markReported(waitset, node);
            wake = countEvent(waitset);
        }
    }
    const int32_t left = leaveArea(waitset, worker);
    wakeWaiter(waitset, wake, worker);
    if (!left) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                              "Condition EA.");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* Condition's area held on entry and exit. The reported count is left as it
 * is. */
PRESReturnCode_t PRESWaitSet_remove_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_remove_condition";
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Condition EA.");
        return PRES_RETURN_ERROR;
    }
    PRESReturnCode_t result = PRES_RETURN_OK;
    ConditionNode *node = findConditionNode(waitset, condition);
    if (node != nullptr) {
        if (node->triggered) {
            --waitset->triggeredCount;
        }
        if (waitset->iterator == node) {
            waitset->iterator = reinterpret_cast<ConditionNode *>(node->node.next);
        }
        VRAKInlineList_removeNodeEA(&waitset->conditionList, &node->node);
        ORXOsapiHeap_freeStructure(node);
    } else {
        PRES_WAITSET_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "condition not found");
        result = PRES_RETURN_CONDITION_NOT_ATTACHED;
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                              "Condition EA.");
        return PRES_RETURN_ERROR;
    }
    return result;
}

PRESReturnCode_t PRESWaitSet_mask_condition(struct PRESWaitSet *waitset, struct PRESCondition *condition,
                                            int32_t enabled, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_mask_condition";
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Condition EA.");
        return PRES_RETURN_ERROR;
    }
    const int32_t value = enabled != 0 ? 1 : 0;
    ConditionNode *node = findConditionNode(waitset, condition);
    if (node != nullptr && node->enabled != value) {
        node->enabled = value;
        if (value && __atomic_load_n(&condition->triggerValue, __ATOMIC_ACQUIRE)) {
            PRESWaitSet_trigger_action(waitset, nullptr, condition, PRES_CONDITION_TRIGGER_SET, 1, worker);
        }
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                              "Condition EA.");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* ---- Triggers and waits ------------------------------------------------------ */

/* Condition's area held on entry and exit. The enabled flag does not stop a
 * masked condition from counting events or waking the waiter. */
void PRESWaitSet_trigger_action(struct PRESWaitSet *waitset, int32_t *enabledOut, struct PRESCondition *condition,
                                int32_t value, int32_t changed, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_trigger_action";
    if (enabledOut != nullptr) {
        *enabledOut = 0;
    }
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return;
    }
    int32_t wake = 0;
    ConditionNode *node = findConditionNode(waitset, condition);
    if (node != nullptr) {
        if (enabledOut != nullptr) {
            *enabledOut = node->enabled;
        }
        switch (value) {
        case PRES_CONDITION_TRIGGER_CLEAR:
            if (changed && node->triggered) {
                node->triggered = 0;
                --waitset->triggeredCount;
            }
            break;
        case PRES_CONDITION_TRIGGER_SET:
            if (changed && !node->triggered) {
                node->triggered = 1;
                ++waitset->triggeredCount;
            }
            if (changed) {
                markReported(waitset, node);
            }
            wake = countEvent(waitset);
            break;
        case PRES_CONDITION_TRIGGER_REPORT:
            markReported(waitset, node);
            wake = countEvent(waitset);
            break;
        default:
            PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Unexpected trigger value");
            break;
        }
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    wakeWaiter(waitset, wake, worker);
}

/* Nothing held on entry; on PRES_RETURN_OK the area is held (and the wait in
 * progress) until PRESWaitSet_end_wait, on any other result nothing is. */
PRESReturnCode_t PRESWaitSet_wait(struct PRESWaitSet *waitset, const struct ORXNtpTime *timeout,
                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESWaitSet_wait";
    if (isWaitInProgress(waitset)) {
        return PRES_RETURN_WAITSET_BLOCKED;
    }
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "WaitSet EA.");
        return PRES_RETURN_ERROR;
    }
    /* Tested again inside the area: two threads may both have passed the
     * test above while the first was asleep. */
    PRESReturnCode_t refusal = PRES_RETURN_OK;
    if (!waitset->alive) {
        refusal = PRES_RETURN_NOT_ENABLED;
    } else if (isWaitInProgress(waitset)) {
        refusal = PRES_RETURN_WAITSET_BLOCKED;
    }
    if (refusal != PRES_RETURN_OK) {
        (void)leaveArea(waitset, worker);
        return refusal;
    }
    const int32_t maxTriggerCount = waitset->maxTriggerCount;
    const ORXNtpTime delay = waitset->minWakeupDelay;
    setWaitInProgress(waitset, 1);
    waitset->sleeping = 0;
    waitset->eventCount = 0;
    if (reportStartTriggers(waitset) > 0) {
        return PRES_RETURN_OK;
    }
    waitset->sleeping = 1;
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        waitset->sleeping = 0;
        setWaitInProgress(waitset, 0);
        return PRES_RETURN_ERROR;
    }
    const SleepOutcome outcome = sleepOnSemaphore(waitset, maxTriggerCount, timeout, &delay);
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "WaitSet EA.");
        setWaitInProgress(waitset, 0);
        return PRES_RETURN_ERROR;
    }
    int32_t areaLost = 0;
    const PRESReturnCode_t result = settleAfterSleep(waitset, outcome, worker, &areaLost);
    if (result == PRES_RETURN_OK) {
        return PRES_RETURN_OK;
    }
    setWaitInProgress(waitset, 0);
    if (areaLost) {
        return result;
    }
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "WaitSet EA.");
        return PRES_RETURN_ERROR;
    }
    return result;
}

/* ---- Iteration ------------------------------------------------------------------ */

int32_t PRESWaitSet_start_conditions_iterator(struct PRESWaitSet *waitset, int32_t onlyTriggered,
                                              struct VRAKWorker *worker) noexcept
{
    if (!enterArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWaitSet_start_conditions_iterator",
                         ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    waitset->iterator = reinterpret_cast<ConditionNode *>(VRAKInlineList_getFirst(&waitset->conditionList));
    return onlyTriggered ? waitset->reportedCount : VRAKInlineList_getSize(&waitset->conditionList);
}

/* Area held (by the iteration). */
void *PRESWaitSet_get_next_condition(struct PRESWaitSet *waitset, int32_t onlyTriggered) noexcept
{
    ConditionNode *node = waitset->iterator;
    while (node != nullptr && onlyTriggered && !(node->reported && node->enabled)) {
        node = reinterpret_cast<ConditionNode *>(node->node.next);
    }
    if (node == nullptr) {
        waitset->iterator = nullptr;
        return nullptr;
    }
    waitset->iterator = reinterpret_cast<ConditionNode *>(node->node.next);
    return node->condition->userObject;
}

void PRESWaitSet_end_conditions_iterator(struct PRESWaitSet *waitset, struct VRAKWorker *worker) noexcept
{
    waitset->iterator = nullptr;
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWaitSet_end_conditions_iterator",
                         ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

void PRESWaitSet_end_wait(struct PRESWaitSet *waitset, struct VRAKWorker *worker) noexcept
{
    setWaitInProgress(waitset, 0);
    if (!leaveArea(waitset, worker)) {
        PRES_WAITSET_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWaitSet_end_wait", ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}
