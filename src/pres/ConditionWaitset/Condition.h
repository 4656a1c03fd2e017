/* Conditions: the objects a wait set (WaitSet.h) waits on.
 *
 * A condition has a trigger value (0 or 1) and the list of wait sets it is
 * attached to, so that every change of the value reaches them. Three kinds:
 *   - PRESCondition, the base that other records embed (read conditions,
 *     status conditions);
 *   - PRESGuardCondition, a condition alone on the heap, set by the
 *     application;
 *   - PRESStatusCondition, embedded in every entity with communication
 *     statuses; its trigger follows the enabled status bits.
 *
 *     c = PRESGuardCondition_new(userObject, conditionEa, worker);
 *     PRESWaitSet_attach_condition(ws, &c->parent, worker, NULL);
 *     PRESGuardCondition_set_trigger_value(c, 1, worker);   // any thread
 *     PRESGuardCondition_delete(c, worker);                 // detaches first
 *
 * Exclusive areas: the condition's area (given by its owner) guards its
 * wait-set list and serialises trigger changes; every trigger enters the
 * wait sets' areas while it holds it. The order is always condition, then
 * wait set, and the levelled areas of the worker layer enforce it: a wait
 * set's area must have a level strictly above the area of every condition
 * attached to it (PRES_WAITSET_EA_LEVEL above PRES_CONDITION_EA_LEVEL), else
 * the worker refuses the entry and the attach fails with PRES_RETURN_ERROR.
 * The trigger value changes by atomic exchange and the status masks by
 * atomic OR and compare-and-swap, so owners may read them without the area.
 *
 * Functions that return a PRESReturnCode_t say so; the others return 1 for
 * success and 0 for failure.
 */
#ifndef pres_ConditionWaitset_Condition_h
#define pres_ConditionWaitset_Condition_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "vrak/inlineList/InlineList.h"

/* The levels of the exclusive areas that owners give to conditions and wait
 * sets. Conditions are triggered from inside the entities' and the tables'
 * areas, so both sit above every area of the presentation layer; a wait
 * set's is above every condition's. */
#define PRES_CONDITION_EA_LEVEL 1000
#define PRES_WAITSET_EA_LEVEL 1001

/* The values of PRESCondition_set_trigger_value. */
#define PRES_CONDITION_TRIGGER_CLEAR 0
#define PRES_CONDITION_TRIGGER_SET 1
/* Tell the attached wait sets again without changing the value. */
#define PRES_CONDITION_TRIGGER_REPORT 2

/* The enabled statuses of a new status condition: bits 0 to 11, 13 to 15
 * and 17 to 20. */
#define PRES_STATUS_CONDITION_ENABLED_STATUSES_DEFAULT 0x001EEFFFu

ORX_EXTERN_C_BEGIN

struct PRESWaitSet;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* One attachment, on the condition's side ("struct WaitSetNode" on the
 * heap). */
struct WaitSetNode {
    struct VRAKInlineListNode node; /* in the condition's waitsetList; first member */
    struct PRESWaitSet *waitset;
};

struct PRESCondition {
    int32_t triggerValue;              /* 0 or 1; atomic exchange (one plain atomic store, status trigger) */
    int32_t kind;                      /* the owner's; 0 for guard and status conditions */
    struct VRAKInlineList waitsetList; /* WaitSetNode, newest first; under ea */
    int32_t waitsetCount;              /* waitsetList's length: changed under ea, loaded atomically */
    void *reserved;                    /* null */
    struct VRAKExclusiveArea *ea;      /* the owner's, level PRES_CONDITION_EA_LEVEL */
    void *userObject;                  /* returned by the wait set's iteration */
};

/* A condition alone on the heap ("struct PRESGuardCondition"). */
struct PRESGuardCondition {
    struct PRESCondition parent;
};

struct PRESStatusCondition {
    struct PRESCondition parent;
    uint32_t enabledStatuses; /* status bits that may trigger; atomic */
    uint32_t activeStatuses;  /* bits changed while enabled and not cleared; atomic */
};

/* ---- Base condition ------------------------------------------------------ */
ORXDllExport void PRESCondition_initialize(struct PRESCondition *condition, void *userObject, int32_t kind,
                                           struct VRAKExclusiveArea *ea) ORX_NOEXCEPT;
/* Enter or leave the condition's area: PRES_RETURN_OK or PRES_RETURN_ERROR
 * (logged). */
ORXDllExport PRESReturnCode_t PRESCondition_enterEa(struct PRESCondition *condition,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESCondition_leaveEa(struct PRESCondition *condition,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With the condition's area held: lists the wait set (nothing changes when
 * it is listed already; *alreadyAttachedOut then 1). PRES_RETURN_OK or
 * PRES_RETURN_OUT_OF_RESOURCES (logged). */
ORXDllExport PRESReturnCode_t PRESCondition_addWaitset(struct PRESCondition *condition, struct PRESWaitSet *waitset,
                                                       int32_t *alreadyAttachedOut,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With the condition's area held: unlists the wait set. PRES_RETURN_OK, or
 * PRES_RETURN_CONDITION_NOT_ATTACHED (a warning) when it is not listed. */
ORXDllExport PRESReturnCode_t PRESCondition_removeWaitset(struct PRESCondition *condition, struct PRESWaitSet *waitset,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Detaches the condition from every wait set (before it is destroyed). */
ORXDllExport int32_t PRESCondition_detach(struct PRESCondition *condition, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* value PRES_CONDITION_TRIGGER_SET, _CLEAR or _REPORT; every attached wait
 * set is told. enabledOut (may be null) receives 1 when at least one
 * attached wait set has the condition enabled. The wait sets' state changes
 * at once; a waiter that the trigger wakes is woken once the worker holds
 * no area (VRAKWorker_callWithoutAreas), or at once when the worker cannot
 * keep the call: a caller inside other areas wakes it at its last leave. */
ORXDllExport int32_t PRESCondition_set_trigger_value(struct PRESCondition *condition, int32_t *enabledOut,
                                                     int32_t value, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Guard condition ----------------------------------------------------- */
ORXDllExport struct PRESGuardCondition *PRESGuardCondition_new(void *userObject, struct VRAKExclusiveArea *ea,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Detaches, then frees; when the detach fails, 0 and nothing is freed. */
ORXDllExport int32_t PRESGuardCondition_delete(struct PRESGuardCondition *condition,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Any non-zero value sets, 0 clears. */
ORXDllExport int32_t PRESGuardCondition_set_trigger_value(struct PRESGuardCondition *condition, int32_t value,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Status condition ---------------------------------------------------- */
/* The base initialization (kind 0, no user object), then the default enabled
 * statuses; PRES_RETURN_OK or PRES_RETURN_ERROR. The owner's record is
 * zeroed beforehand. */
ORXDllExport PRESReturnCode_t PRESStatusCondition_initialize(struct PRESStatusCondition *condition,
                                                             struct VRAKExclusiveArea *ea,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESStatusCondition_setUserObject(struct PRESStatusCondition *condition,
                                                    void *userObject) ORX_NOEXCEPT;
/* Replaces the enabled statuses. currentStatuses are the owner's status bits
 * changed right now: those newly disabled leave the active statuses, those
 * newly enabled trigger the condition. The trigger value follows the active
 * statuses that are enabled: it drops to 0 when narrowing leaves none of
 * them, even for a status the caller did not name in currentStatuses (that
 * status stays active), and a newly enabled status that is still active
 * triggers the condition again as a named one does. PRES_RETURN_OK or
 * PRES_RETURN_ERROR. */
ORXDllExport PRESReturnCode_t PRESStatusCondition_set_enabled_statuses(struct PRESStatusCondition *condition,
                                                                       uint32_t mask, uint32_t currentStatuses,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Statuses changed. Only enabled bits count. listenerCalled 0: the bits join
 * the active statuses and the trigger value is set. listenerCalled 1 (the
 * owner has just delivered the status to a listener): the wait sets are told
 * again without a change, and the trigger value becomes 0 when no attached
 * wait set has the condition enabled. */
ORXDllExport void PRESStatusCondition_trigger(struct PRESStatusCondition *condition, uint32_t statusBits,
                                              int32_t listenerCalled, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The owner's statuses were read (their changes taken): the bits leave the
 * active statuses, and the trigger value drops to 0 when no enabled active
 * status is left. */
ORXDllExport void PRESStatusCondition_clearStatuses(struct PRESStatusCondition *condition, uint32_t statusBits,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRESCondition_detach. */
ORXDllExport int32_t PRESStatusCondition_finalize(struct PRESStatusCondition *condition,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_ConditionWaitset_Condition_h */
