/* Guard conditions, condition handlers and the asynchronous wait set: the
 * C services through which the monitoring forwarder and its command manager
 * run work on threads of their own when a condition triggers. Thin layers
 * over the core's conditions and wait sets (pres/ConditionWaitset).
 *
 *     DDS_GuardCondition *gc = DDS_GuardCondition_new();
 *     DDS_ConditionHandler h = {myData, onTriggered};
 *     DDS_Condition_set_handler(DDS_GuardCondition_as_condition(gc), &h);
 *     DDS_AsyncWaitSetProperty_t p = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
 *     p.thread_pool_size = 4;
 *     DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new_with_listener(&p, &listener);
 *     DDS_AsyncWaitSet_attach_condition(aws, DDS_GuardCondition_as_condition(gc));
 *     DDS_AsyncWaitSet_start(aws);
 *     DDS_GuardCondition_set_trigger_value(gc, 1);      // any thread
 *     ...                                               // onTriggered runs on a wait-set thread
 *     DDS_AsyncWaitSet_delete(aws);   // stops, waits for running handlers, detaches
 *     DDS_GuardCondition_delete(gc);
 *
 * Dispatch. Conditions are level-triggered: while an attached condition's
 * trigger value is true and its handler is not running, one of the wait
 * set's threads runs its handler (on_condition_triggered(handler_data,
 * condition)). A condition's handler never runs on two threads at once;
 * while it runs, the condition is not dispatched again. When it returns, a
 * trigger value that is (still or again) true dispatches it once more. So:
 *   - a handler that resets the trigger value (the usual first step) runs
 *     once per trigger, where a trigger is a change of the value from false
 *     to true; setting an already true value again is no new trigger;
 *   - a trigger that comes while the handler runs, after it reset the value,
 *     gives exactly one further run;
 *   - a handler that leaves the value true is called again and again.
 * Handlers of different conditions run in parallel up to the thread pool
 * size; with one thread every handler and listener callback of the wait set
 * runs one at a time on that thread.
 *
 * Listener callbacks: on_wait_timeout when a wait of wait_timeout ends with
 * nothing triggered; on_condition_detached after every detach, explicit or
 * done by the delete, once the condition's handler no longer runs (the
 * callback may then free the condition); on_thread_spawned and
 * on_thread_deleted on each wait-set thread as it starts and ends. Any may
 * be null.
 *
 * Blocking. stop, delete and a waiting detach return only after the handlers
 * concerned have returned; called from a handler on one of the wait set's
 * own threads, stop and delete answer PRECONDITION_NOT_MET (they would wait
 * for themselves), and a waiting detach of the condition whose handler is
 * running on the caller's own thread detaches at once (on_condition_detached
 * then runs inside that handler, which must not touch the condition after
 * the detach returns if the callback frees it).
 *
 * Results are DDS return codes (Dds.h): OK, BAD_PARAMETER for a null or
 * unknown argument, PRECONDITION_NOT_MET for a call the state refuses,
 * OUT_OF_RESOURCES when memory or a thread is lacking, ERROR when the core
 * fails.
 */
#ifndef zephc_DdsAsyncWaitSet_h
#define zephc_DdsAsyncWaitSet_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN

/* ---- Conditions ---------------------------------------------------------------- */

typedef struct DDS_Condition DDS_Condition;
typedef struct DDS_GuardCondition DDS_GuardCondition;

/* Run on a wait-set thread when the condition triggers: handler_data is the
 * handler record's first member. */
typedef void (*DDS_ConditionHandler_OnConditionTriggeredCallback)(void *handler_data, DDS_Condition *condition);

/* Two words, data then callback: callers may embed it as the first members
 * of a larger record of their own and pass that record. */
typedef struct DDS_ConditionHandler {
    void *handler_data;
    DDS_ConditionHandler_OnConditionTriggeredCallback on_condition_triggered;
} DDS_ConditionHandler;

/* A guard condition whose trigger value starts false; null without memory. */
ORXDllExport DDS_GuardCondition *DDS_GuardCondition_new(void) ORX_NOEXCEPT;
/* Frees it. PRECONDITION_NOT_MET (nothing freed) while it is attached to an
 * asynchronous wait set; BAD_PARAMETER for null. */
ORXDllExport DDS_ReturnCode_t DDS_GuardCondition_delete(DDS_GuardCondition *condition) ORX_NOEXCEPT;
/* Any non-zero value sets, 0 clears; every wait set it is attached to is
 * told. May be called from any thread, handlers included. */
ORXDllExport DDS_ReturnCode_t DDS_GuardCondition_set_trigger_value(DDS_GuardCondition *condition,
                                                                   DDS_Boolean value) ORX_NOEXCEPT;
ORXDllExport DDS_Boolean DDS_GuardCondition_get_trigger_value(DDS_GuardCondition *condition) ORX_NOEXCEPT;
/* The guard condition as the base condition (null for null). */
ORXDllExport DDS_Condition *DDS_GuardCondition_as_condition(DDS_GuardCondition *condition) ORX_NOEXCEPT;
/* The guard condition behind a base condition, null when it is no guard. */
ORXDllExport DDS_GuardCondition *DDS_GuardCondition_narrow(DDS_Condition *condition) ORX_NOEXCEPT;
/* 0 for null. */
ORXDllExport DDS_Boolean DDS_Condition_get_trigger_value(DDS_Condition *condition) ORX_NOEXCEPT;

/* Copies the two words of *handler into the condition; null clears them.
 * PRECONDITION_NOT_MET while the condition is attached to an asynchronous
 * wait set (a running dispatch reads them); BAD_PARAMETER for a null
 * condition. */
ORXDllExport DDS_ReturnCode_t DDS_Condition_set_handler(DDS_Condition *condition,
                                                        const DDS_ConditionHandler *handler) ORX_NOEXCEPT;
/* The words last set (both null when none). BAD_PARAMETER for null
 * arguments. */
ORXDllExport DDS_ReturnCode_t DDS_Condition_get_handler(DDS_Condition *condition,
                                                        DDS_ConditionHandler *handler) ORX_NOEXCEPT;

typedef DDS_Condition *DDS_ConditionPtr;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(DDS_ConditionSeq, DDS_ConditionPtr)
ORX_EXTERN_C_BEGIN

/* ---- Asynchronous wait set ---------------------------------------------------- */

typedef struct DDS_AsyncWaitSet DDS_AsyncWaitSet;

/* Creation settings. The wait set copies them; the creator keeps and
 * releases its own record (DDS_AsyncWaitSetProperty_t_finalize frees a
 * thread_name that the caller allocated with DDS_String_dup). */
typedef struct DDS_AsyncWaitSetProperty_t {
    /* Threads that run handlers, at least 1. */
    int32_t thread_pool_size;
    /* Name of every thread (at most 15 characters are kept); null: "qAws". */
    char *thread_name;
    /* How long an idle wait lasts before on_wait_timeout runs; infinite:
     * no time-out. */
    DDS_Duration_t wait_timeout;
} DDS_AsyncWaitSetProperty_t;
#define DDS_ASYNC_WAITSET_PROPERTY_DEFAULT                                                                             \
    {                                                                                                                  \
        1, NULL, DDS_DURATION_INFINITE                                                                                 \
    }
/* Frees thread_name (DDS_String_free) and sets the default values. */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_finalize(DDS_AsyncWaitSetProperty_t *property) ORX_NOEXCEPT;

typedef void (*DDS_AsyncWaitSetListener_OnThreadCallback)(void *listener_data);
typedef void (*DDS_AsyncWaitSetListener_OnWaitTimeoutCallback)(void *listener_data);
typedef void (*DDS_AsyncWaitSetListener_OnConditionDetachedCallback)(void *listener_data, DDS_Condition *condition);

typedef struct DDS_AsyncWaitSetListener {
    void *listener_data;
    DDS_AsyncWaitSetListener_OnThreadCallback on_thread_spawned;
    DDS_AsyncWaitSetListener_OnThreadCallback on_thread_deleted;
    DDS_AsyncWaitSetListener_OnWaitTimeoutCallback on_wait_timeout;
    DDS_AsyncWaitSetListener_OnConditionDetachedCallback on_condition_detached;
} DDS_AsyncWaitSetListener;
#define DDS_AsyncWaitSetListener_INITIALIZER                                                                           \
    {                                                                                                                  \
        NULL, NULL, NULL, NULL, NULL                                                                                   \
    }

/* How an attach or detach reports its completion. Only the two values below
 * exist: the implicit one waits until the operation is complete; IGNORE
 * returns at once and the operation completes on a wait-set thread (a
 * detach then reports itself to on_condition_detached only). Any other
 * pointer is refused with BAD_PARAMETER. */
typedef struct DDS_AsyncWaitSetCompletionToken DDS_AsyncWaitSetCompletionToken;
#define DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT ((DDS_AsyncWaitSetCompletionToken *)0)
#define DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE ((DDS_AsyncWaitSetCompletionToken *)1)

/* A stopped wait set; null on a bad property (pool size below 1, a negative
 * or out-of-range time-out) or when resources are lacking. A null listener
 * is no listener. */
ORXDllExport DDS_AsyncWaitSet *DDS_AsyncWaitSet_new(const DDS_AsyncWaitSetProperty_t *property) ORX_NOEXCEPT;
ORXDllExport DDS_AsyncWaitSet *
DDS_AsyncWaitSet_new_with_listener(const DDS_AsyncWaitSetProperty_t *property,
                                   const DDS_AsyncWaitSetListener *listener) ORX_NOEXCEPT;
/* Stops the wait set (waiting for running handlers), detaches every
 * condition (each reported to on_condition_detached) and frees it.
 * PRECONDITION_NOT_MET from one of its own threads; OK for null. */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_delete(DDS_AsyncWaitSet *aws) ORX_NOEXCEPT;
/* Starts the threads; OK when they run already. PRECONDITION_NOT_MET from
 * one of its own threads while a stop is under way. */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_start(DDS_AsyncWaitSet *aws) ORX_NOEXCEPT;
/* Ends the threads after their running handlers return; conditions stay
 * attached and are dispatched again after a start. OK when stopped. */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_stop(DDS_AsyncWaitSet *aws) ORX_NOEXCEPT;
/* Attaching a condition that is attached already changes nothing (OK). */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_attach_condition(DDS_AsyncWaitSet *aws,
                                                                DDS_Condition *condition) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_attach_condition_with_completion_token(
    DDS_AsyncWaitSet *aws, DDS_Condition *condition, DDS_AsyncWaitSetCompletionToken *token) ORX_NOEXCEPT;
/* Waits until the condition's handler no longer runs, detaches it and calls
 * on_condition_detached. PRECONDITION_NOT_MET when it is not attached (or
 * its detach is already under way). */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_detach_condition(DDS_AsyncWaitSet *aws,
                                                                DDS_Condition *condition) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_detach_condition_with_completion_token(
    DDS_AsyncWaitSet *aws, DDS_Condition *condition, DDS_AsyncWaitSetCompletionToken *token) ORX_NOEXCEPT;
/* Sets the caller's sequence (which owns its buffer) to the attached
 * conditions whose detach has not begun, in attach order. */
ORXDllExport DDS_ReturnCode_t DDS_AsyncWaitSet_get_conditions(DDS_AsyncWaitSet *aws,
                                                              DDS_ConditionSeq *conditions) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsAsyncWaitSet_h */
