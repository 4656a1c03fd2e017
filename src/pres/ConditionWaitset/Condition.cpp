/* Base, guard and status conditions.
 *
 * Records: PRESCondition owns its WaitSetNode list (one heap node per
 * attached wait set); the exclusive area and the user object stay the
 * owner's. A guard condition is a PRESCondition alone on the heap; a status
 * condition lives inside its entity's record.
 *
 * Threads and locks: any thread triggers. The condition's area guards the
 * wait-set list and serialises trigger changes; the wait sets' areas are
 * entered inside it (condition, then wait set), which is why a wait set's
 * area has the higher level. The trigger value, the status masks and the
 * count of attached wait sets (kept with the list under the area) change
 * atomically so that owners and triggers may read them without the area.
 *
 * Lifecycle: PRESCondition_initialize / PRESGuardCondition_new /
 * PRESStatusCondition_initialize -> attach, trigger ... -> PRESCondition_detach
 * (PRESGuardCondition_delete, PRESStatusCondition_finalize).
 */
#include "pres/ConditionWaitset/Condition.h"

#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/ConditionWaitset_impl.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "vrak/worker/Worker.h"

namespace {

WaitSetNode *findWaitsetNode(const PRESCondition *condition, const PRESWaitSet *waitset) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&condition->waitsetList); n != nullptr; n = n->next) {
        auto *node = reinterpret_cast<WaitSetNode *>(n);
        if (node->waitset == waitset) {
            return node;
        }
    }
    return nullptr;
}

/* The trigger value's change for value 1 or 0; any other value changes
 * nothing. */
int32_t exchangeTriggerValue(PRESCondition *condition, int32_t value) noexcept
{
    if (value == PRES_CONDITION_TRIGGER_SET) {
        return __atomic_exchange_n(&condition->triggerValue, 1, __ATOMIC_ACQ_REL) == 0 ? 1 : 0;
    }
    if (value == PRES_CONDITION_TRIGGER_CLEAR) {
        return __atomic_exchange_n(&condition->triggerValue, 0, __ATOMIC_ACQ_REL) != 0 ? 1 : 0;
    }
    return 0;
}

/* Clears bits from the active statuses; the statuses left. None of the
 * bits active: nothing is written (the clearing is ordered at the load). */
uint32_t clearActiveStatuses(PRESStatusCondition *condition, uint32_t bits) noexcept
{
    uint32_t seen = __atomic_load_n(&condition->activeStatuses, __ATOMIC_ACQUIRE);
    while ((seen & bits) != 0 && !__atomic_compare_exchange_n(&condition->activeStatuses, &seen, seen & ~bits, 0,
                                                              __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {}
    return seen & ~bits;
}

} // namespace

void PRESCondition_initialize(struct PRESCondition *condition, void *userObject, int32_t kind,
                              struct VRAKExclusiveArea *ea) noexcept
{
    __atomic_store_n(&condition->triggerValue, 0, __ATOMIC_RELEASE);
    condition->kind = kind;
    VRAKInlineList_init(&condition->waitsetList);
    __atomic_store_n(&condition->waitsetCount, 0, __ATOMIC_RELEASE);
    condition->reserved = nullptr;
    condition->ea = ea;
    condition->userObject = userObject;
}

PRESReturnCode_t PRESCondition_enterEa(struct PRESCondition *condition, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, condition->ea, nullptr)) {
        PRES_CONDITION_LOG(ORX_LOG_BIT_ERROR, worker, "PRESCondition_enterEa", ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESCondition_leaveEa(struct PRESCondition *condition, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, condition->ea)) {
        PRES_CONDITION_LOG(ORX_LOG_BIT_ERROR, worker, "PRESCondition_leaveEa", ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* Condition's area held on entry and exit. */
PRESReturnCode_t PRESCondition_addWaitset(struct PRESCondition *condition, struct PRESWaitSet *waitset,
                                          int32_t *alreadyAttachedOut, struct VRAKWorker *worker) noexcept
{
    if (alreadyAttachedOut != nullptr) {
        *alreadyAttachedOut = 0;
    }
    if (findWaitsetNode(condition, waitset) != nullptr) {
        if (alreadyAttachedOut != nullptr) {
            *alreadyAttachedOut = 1;
        }
        return PRES_RETURN_OK;
    }
    WaitSetNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, struct WaitSetNode)) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, "PRESCondition_addWaitset",
                                ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "waitset");
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    node->waitset = waitset;
    VRAKInlineList_addNodeToFrontEA(&condition->waitsetList, &node->node);
    __atomic_store_n(&condition->waitsetCount, condition->waitsetCount + 1, __ATOMIC_RELEASE);
    return PRES_RETURN_OK;
}

/* Condition's area held on entry and exit. */
PRESReturnCode_t PRESCondition_removeWaitset(struct PRESCondition *condition, struct PRESWaitSet *waitset,
                                             struct VRAKWorker *worker) noexcept
{
    WaitSetNode *node = findWaitsetNode(condition, waitset);
    if (node == nullptr) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_WARNING, worker, "PRESCondition_removeWaitset",
                                ORX_LOG_FAILED_TO_GET_TEMPLATE, "waitset");
        return PRES_RETURN_CONDITION_NOT_ATTACHED;
    }
    VRAKInlineList_removeNodeEA(&condition->waitsetList, &node->node);
    __atomic_store_n(&condition->waitsetCount, condition->waitsetCount - 1, __ATOMIC_RELEASE);
    ORXOsapiHeap_freeStructure(node);
    return PRES_RETURN_OK;
}

int32_t PRESCondition_detach(struct PRESCondition *condition, struct VRAKWorker *worker) noexcept
{
    if (PRESCondition_enterEa(condition, worker) != PRES_RETURN_OK) {
        return 0;
    }
    VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&condition->waitsetList)) != nullptr) {
        auto *node = reinterpret_cast<WaitSetNode *>(n);
        (void)PRESWaitSet_remove_condition(node->waitset, condition, worker);
        VRAKInlineList_removeNodeEA(&condition->waitsetList, n);
        __atomic_store_n(&condition->waitsetCount, condition->waitsetCount - 1, __ATOMIC_RELEASE);
        ORXOsapiHeap_freeStructure(node);
    }
    return PRESCondition_leaveEa(condition, worker) == PRES_RETURN_OK ? 1 : 0;
}

int32_t PRESCondition_set_trigger_value(struct PRESCondition *condition, int32_t *enabledOut, int32_t value,
                                        struct VRAKWorker *worker) noexcept
{
    /* Clearing a clear condition changes nothing anywhere (a wait set acts on
     * a clear only when the value changed), so it needs no area: a set that
     * races with it is ordered after it. Only a caller that asks whether a
     * wait set has the condition enabled goes on. */
    if (value == PRES_CONDITION_TRIGGER_CLEAR && enabledOut == nullptr &&
        __atomic_load_n(&condition->triggerValue, __ATOMIC_ACQUIRE) == 0) {
        return 1;
    }
    if (PRESCondition_enterEa(condition, worker) != PRES_RETURN_OK) {
        return 0;
    }
    const int32_t changed = exchangeTriggerValue(condition, value);
    /* Each claimed wake-up is given once this worker holds no area: after
     * this condition's area and, on a receive thread, after the areas its
     * listener path holds, so that a woken waiter that goes on to clear the
     * condition or to write does not sleep on one of them. */
    int32_t enabled = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&condition->waitsetList); n != nullptr; n = n->next) {
        PRESWaitSet *waitset = reinterpret_cast<WaitSetNode *>(n)->waitset;
        int32_t waitsetEnabled = 0;
        PRESWaitSet_trigger_action(waitset, &waitsetEnabled, condition, value, changed, worker);
        enabled |= waitsetEnabled;
    }
    if (enabledOut != nullptr) {
        *enabledOut = enabled;
    }
    const PRESReturnCode_t left = PRESCondition_leaveEa(condition, worker);
    return left == PRES_RETURN_OK ? 1 : 0;
}

/* ---- Guard condition ----------------------------------------------------- */

struct PRESGuardCondition *PRESGuardCondition_new(void *userObject, struct VRAKExclusiveArea *ea,
                                                  struct VRAKWorker *worker) noexcept
{
    PRESGuardCondition *condition = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&condition, struct PRESGuardCondition)) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, "PRESGuardCondition_new",
                                ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "guard condition");
        return nullptr;
    }
    PRESCondition_initialize(&condition->parent, userObject, 0, ea);
    return condition;
}

int32_t PRESGuardCondition_delete(struct PRESGuardCondition *condition, struct VRAKWorker *worker) noexcept
{
    if (condition == nullptr) {
        return 0;
    }
    if (!PRESCondition_detach(&condition->parent, worker)) {
        return 0;
    }
    ORXOsapiHeap_freeStructure(condition);
    return 1;
}

int32_t PRESGuardCondition_set_trigger_value(struct PRESGuardCondition *condition, int32_t value,
                                             struct VRAKWorker *worker) noexcept
{
    return PRESCondition_set_trigger_value(
        &condition->parent, nullptr, value != 0 ? PRES_CONDITION_TRIGGER_SET : PRES_CONDITION_TRIGGER_CLEAR, worker);
}

/* ---- Status condition ---------------------------------------------------- */

PRESReturnCode_t PRESStatusCondition_initialize(struct PRESStatusCondition *condition, struct VRAKExclusiveArea *ea,
                                                struct VRAKWorker *worker) noexcept
{
    PRESCondition_initialize(&condition->parent, nullptr, 0, ea);
    __atomic_store_n(&condition->enabledStatuses, 0u, __ATOMIC_RELEASE);
    return PRESStatusCondition_set_enabled_statuses(condition, PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT, 0,
                                                    worker);
}

void PRESStatusCondition_setUserObject(struct PRESStatusCondition *condition, void *userObject) noexcept
{
    condition->parent.userObject = userObject;
}

PRESReturnCode_t PRESStatusCondition_set_enabled_statuses(struct PRESStatusCondition *condition, uint32_t mask,
                                                          uint32_t currentStatuses, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESStatusCondition_set_enabled_statuses";
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, condition->parent.ea, nullptr)) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                "Condition EA");
        return PRES_RETURN_ERROR;
    }
    const uint32_t old = __atomic_exchange_n(&condition->enabledStatuses, mask, __ATOMIC_ACQ_REL);
    const uint32_t removed = old & ~mask & currentStatuses;
    const uint32_t active = removed != 0 ? clearActiveStatuses(condition, removed)
                                         : __atomic_load_n(&condition->activeStatuses, __ATOMIC_ACQUIRE);
    /* The trigger is the AND of the active and the enabled statuses: a
     * status disabled while active drops it, whether or not the caller
     * named the status as changed right now. Through the wait sets, so
     * that their nodes stop counting it. */
    if ((old & ~mask) != 0 && (active & mask) == 0 &&
        __atomic_load_n(&condition->parent.triggerValue, __ATOMIC_ACQUIRE) != 0) {
        (void)PRESCondition_set_trigger_value(&condition->parent, nullptr, PRES_CONDITION_TRIGGER_CLEAR, worker);
    }
    /* A status enabled again while still active (not cleared by its getter)
     * triggers as one changed right now does. */
    const uint32_t added = mask & ~old & (currentStatuses | active);
    if (added != 0) {
        PRESStatusCondition_trigger(condition, added, 0, worker);
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, condition->parent.ea)) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                "Condition EA");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

/* With a listener called, the report and the clearing that follows it run
 * inside one hold of the condition's area (it is re-entrant), so that no
 * trigger of another thread falls between them; the clearing goes through
 * the wait sets, whose nodes then stop counting the condition as triggered. */
void PRESStatusCondition_trigger(struct PRESStatusCondition *condition, uint32_t statusBits, int32_t listenerCalled,
                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESStatusCondition_trigger";
    if ((statusBits & __atomic_load_n(&condition->enabledStatuses, __ATOMIC_ACQUIRE)) == 0) {
        return;
    }
    PRESCondition *base = &condition->parent;
    /* A report with no wait set attached comes down to clearing the value
     * (below); a clear value with no wait set changes nothing, so it takes
     * no area: an attach or a set that races with it is ordered after it. */
    if (listenerCalled && __atomic_load_n(&base->waitsetCount, __ATOMIC_ACQUIRE) == 0 &&
        __atomic_load_n(&base->triggerValue, __ATOMIC_ACQUIRE) == 0) {
        return;
    }
    if (!listenerCalled) {
        __atomic_fetch_or(&condition->activeStatuses, statusBits, __ATOMIC_ACQ_REL);
        if (!PRESCondition_set_trigger_value(base, nullptr, PRES_CONDITION_TRIGGER_SET, worker)) {
            PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                    "Condition trigger value");
        }
        return;
    }
    if (PRESCondition_enterEa(base, worker) != PRES_RETURN_OK) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                "Condition trigger value");
        return;
    }
    int32_t ok = 1;
    if (VRAKInlineList_getSize(&base->waitsetList) == 0) {
        /* No wait set to report to, none that has it enabled: the report
         * and the clearing come down to the value's clearing. */
        __atomic_store_n(&base->triggerValue, 0, __ATOMIC_RELEASE);
    } else {
        int32_t enabled = 0;
        ok = PRESCondition_set_trigger_value(base, &enabled, PRES_CONDITION_TRIGGER_REPORT, worker);
        if (ok && !enabled) {
            ok = PRESCondition_set_trigger_value(base, nullptr, PRES_CONDITION_TRIGGER_CLEAR, worker);
        }
    }
    if (PRESCondition_leaveEa(base, worker) != PRES_RETURN_OK) {
        ok = 0;
    }
    if (!ok) {
        PRES_CONDITION_TEXT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                "Condition trigger value");
    }
}

void PRESStatusCondition_clearStatuses(struct PRESStatusCondition *condition, uint32_t statusBits,
                                       struct VRAKWorker *worker) noexcept
{
    const uint32_t left = clearActiveStatuses(condition, statusBits);
    /* A clear trigger value stays clear: no call (the clearing of a clear
     * condition changes nothing, as PRESCondition_set_trigger_value says). */
    if ((left & __atomic_load_n(&condition->enabledStatuses, __ATOMIC_ACQUIRE)) == 0 &&
        __atomic_load_n(&condition->parent.triggerValue, __ATOMIC_ACQUIRE) != 0) {
        (void)PRESCondition_set_trigger_value(&condition->parent, nullptr, PRES_CONDITION_TRIGGER_CLEAR, worker);
    }
}

int32_t PRESStatusCondition_finalize(struct PRESStatusCondition *condition, struct VRAKWorker *worker) noexcept
{
    return PRESCondition_detach(&condition->parent, worker);
}
