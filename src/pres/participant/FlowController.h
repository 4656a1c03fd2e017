/* Flow controllers of a participant, the "flowController" table.
 *
 * A flow controller owns a token bucket of the facade's job dispatcher;
 * writers bound to it publish asynchronously only with the bucket's
 * tokens. The handle is the record's read-write area; operations on a
 * handle reach the record through its weak reference and fail cleanly once
 * it is gone. Writers count themselves in and out with
 * PRESFlowController_changeLocalWriterCount; a controller in use cannot be
 * destroyed.
 *
 * Also here: locking all topics (the participant exclusive area) and the
 * group forwarders to the publication/subscription service.
 *
 * Result-code out-parameters may be null; they are set to PRES_RETURN_ERROR
 * on entry. The calling thread's worker is the last argument. Creation and
 * destruction lock the table; the other operations use the worker's cursor
 * without the table lock.
 */
#ifndef pres_participant_FlowController_h
#define pres_participant_FlowController_h

#include <stdint.h>

#include "event/jobDispatcher/JobDispatcher.h"
#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* scheduling_policy: 0 orders the bucket's jobs by time, 1 by priority then
 * time; any other value leaves them in arrival order. Fixed at creation. */
struct PRESFlowControllerProperty {
    int32_t scheduling_policy;
    struct ORXEventJobDispatcherTokenBucketProperty token_bucket;
};

/* The handle: the record's read-write area. userObject (the API layer's
 * extra area after the fixed fields) is null when the participant property
 * gives it no size. */
struct PRESFlowController {
    void *userObject;
    struct PRESParticipant *participant;
    struct ORXEventJobDispatcherTokenBucket *tokenBucket;
    struct VRAKWeakReference self;
    int32_t localWriterCount;
    int32_t builtin;
    struct PRESFlowControllerProperty property;
};

/* The public property suffixes of a flow controller, ended by "". */
extern ORXDllVariable const char *const PROPERTY_PLUGIN_VALID_PUBLIC_PROPERTIES_FLOW_CONTROLLER[];

/* A new controller with a token bucket of the facade's job dispatcher.
 * PRES_RETURN_ALREADY_EXISTS for a taken name (the existing one is not
 * returned), PRES_RETURN_ERROR beyond the table's maximum or when the
 * bucket cannot be made. A failed creation leaves no record and no name
 * reference behind. */
ORXDllExport struct PRESFlowController *PRESParticipant_createFlowController(
    struct PRESParticipant *participant, PRESReturnCode_t *resultCode, const char *name, int32_t builtin,
    const struct PRESFlowControllerProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_ENTITY_NOT_EMPTY while writers use it. The result code is
 * never set to PRES_RETURN_OK: the boolean tells success. The token bucket
 * is removed before anything else changes, so a refused removal leaves the
 * controller whole and its destruction can be tried again. */
ORXDllExport int32_t PRESParticipant_destroyFlowController(struct PRESParticipant *participant,
                                                           PRESReturnCode_t *resultCode,
                                                           struct PRESFlowController *handle,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys the record the cursor (table locked) stands on; handle is its
 * read-write area, opened. */
ORXDllExport int32_t PRESParticipant_destroyOneFlowControllerWithCursor(struct PRESParticipant *participant,
                                                                        PRESReturnCode_t *resultCode,
                                                                        struct VRAKCursor *cursor,
                                                                        struct PRESFlowController *handle,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys every controller not built in, one by one, before the
 * participant's shutdown. A controller that cannot go (writers still use
 * it, its bucket is refused) is logged and left whole, the walk goes on,
 * and the result is 0 with the last failure's code; PRES_RETURN_OK and 1
 * when all went. The built-in controllers stay. */
ORXDllExport int32_t PRESParticipant_destroyCustomFlowControllers(struct PRESParticipant *participant,
                                                                  PRESReturnCode_t *resultCode,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_NOT_FOUND and null for a name never created. */
ORXDllExport struct PRESFlowController *PRESParticipant_lookupFlowController(struct PRESParticipant *participant,
                                                                             PRESReturnCode_t *resultCode,
                                                                             const char *name,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESFlowController_changeLocalWriterCount(struct PRESFlowController *handle, int32_t delta,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESFlowController_getProperty(struct PRESFlowController *handle,
                                                    struct PRESFlowControllerProperty *propertyOut,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refused when scheduling_policy differs from the stored one, or when the
 * dispatcher refuses the bucket settings; then nothing changes. */
ORXDllExport int32_t PRESFlowController_setProperty(struct PRESFlowController *handle,
                                                    const struct PRESFlowControllerProperty *property,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds one period's tokens to the bucket now. */
ORXDllExport int32_t PRESFlowController_triggerFlow(struct PRESFlowController *handle,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The name (string table's), or null. */
ORXDllExport const char *PRESFlowController_getName(struct PRESFlowController *handle,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Null for a null handle. */
ORXDllExport struct ORXEventJobDispatcherTokenBucket *
PRESFlowController_getTokenBucket(const struct PRESFlowController *handle) ORX_NOEXCEPT;

/* 0 when the cursor cannot start. */
ORXDllExport int32_t PRESParticipant_getFlowControllerCount(struct PRESParticipant *participant,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A started cursor before the first record, or null. Give it back with
 * PRESParticipant_returnFlowControllerIterator. */
ORXDllExport struct VRAKCursor *PRESParticipant_getFlowControllerIterator(struct PRESParticipant *participant,
                                                                          PRESReturnCode_t *resultCode,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next handle, or null at the end (PRES_RETURN_OK in both cases). */
ORXDllExport struct PRESFlowController *PRESParticipant_getNextFlowController(struct PRESParticipant *participant,
                                                                              PRESReturnCode_t *resultCode,
                                                                              struct VRAKCursor *iterator) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_returnFlowControllerIterator(struct PRESParticipant *participant,
                                                               struct VRAKCursor *iterator) ORX_NOEXCEPT;

/* Enter and leave the participant exclusive area, which guards the
 * participant's tables; the flow-controller pair is the same operation. */
ORXDllExport int32_t PRESParticipant_lockAllTopics(struct PRESParticipant *participant, PRESReturnCode_t *failureReason,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_unlockAllTopics(struct PRESParticipant *participant,
                                                     PRESReturnCode_t *failureReason,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_lockAllFlowControllers(struct PRESParticipant *participant,
                                                            PRESReturnCode_t *failureReason,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_unlockAllFlowControllers(struct PRESParticipant *participant,
                                                              PRESReturnCode_t *failureReason,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Forwards the group arguments unchanged to the attached service's
 * createGroup (ea null: the service's area); on success PRES_RETURN_OK
 * and, with autoenableOut, the participant's autoenableCreatedEntities
 * setting. */
ORXDllExport void *PRESParticipant_createGroup(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                               int32_t *autoenableOut, uint32_t groupKind, const void *property,
                                               void *listener, int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* destroyGroup of the group's own service (a group begins with
 * PRESParticipantServiceGroup). */
ORXDllExport int32_t PRESParticipant_destroyGroup(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                  void *group, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_FlowController_h */
