/* Flow controllers; see FlowController.h.
 *
 * Record: key = the name's weak reference in the string table; no
 * read-only area; read-write area = PRESFlowController followed by the API
 * layer's user-object area. The record's exclusive area is the
 * participant's topic exclusive area. The token bucket belongs to the
 * facade's job dispatcher, whose threads take its tokens; the dispatcher
 * guards the bucket itself.
 *
 * Lifecycle: create (name reference, record, bucket) -> writers count in
 * and out -> destroy (bucket removed first, then the name reference, the
 * API layer's hook, the record).
 */
#include "pres/participant/FlowController.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceTables.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

const char *const PROPERTY_PLUGIN_VALID_PUBLIC_PROPERTIES_FLOW_CONTROLLER[] = {"scheduling_policy",
                                                                               "token_bucket.bytes_per_token",
                                                                               "token_bucket.max_tokens",
                                                                               "token_bucket.period.nanosec",
                                                                               "token_bucket.period.sec",
                                                                               "token_bucket.tokens_added_per_period",
                                                                               "token_bucket.tokens_leaked_per_period",
                                                                               ""};

namespace {

const char FLOW_CONTROLLER_TABLE[] = "flowController";

void setFlowControllerReason(PRESReturnCode_t *resultCode, PRESReturnCode_t value) noexcept
{
    if (resultCode != nullptr) *resultCode = value;
}

ORXEventJobDispatcher *dispatcherOf(const PRESParticipant *participant) noexcept
{
    return participant->facade == nullptr ? nullptr : participant->facade->jobDispatcher;
}

/* The bucket with the facade's job orderings for the scheduling policy:
 * 0 by time, 1 by priority then time, others in arrival order. */
ORXEventJobDispatcherTokenBucket *assertBucket(PRESParticipant *participant,
                                               const PRESFlowControllerProperty *property) noexcept
{
    ORXEventJobDispatcher *dispatcher = dispatcherOf(participant);
    if (dispatcher == nullptr) return nullptr;
    ORXEventJobDispatcherPriorityCompareFnc order = nullptr;
    ORXEventJobDispatcherJobPriorityAttributeFnc key = nullptr;
    if (property->scheduling_policy == 0) {
        order = COMMENDFlowControllerJob_compareTimeKey;
        key = COMMENDFlowControllerJob_getTimeKey;
    } else if (property->scheduling_policy == 1) {
        order = COMMENDFlowControllerJob_comparePriorityTimeKey;
        key = COMMENDFlowControllerJob_getPriorityTimeKey;
    }
    return ORXEventJobDispatcher_assertTokenBucket(dispatcher, nullptr, order, order, key, nullptr,
                                                   &property->token_bucket);
}

/* Asserts the record under nameRef; a new, zeroed read-write area comes
 * back open, or null with *reason set. */
PRESFlowController *assertRecord(PRESParticipant *participant, VRAKCursor *cursor, const VRAKWeakReference *nameRef,
                                 const char *name, VRAKWeakReference *self, PRESReturnCode_t *reason,
                                 const char *method) noexcept
{
    int32_t alreadyExists = 0;
    PRESFlowController *rw = static_cast<PRESFlowController *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &alreadyExists, self, nameRef, nullptr, participant->topicExclusiveArea));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ASSERT_FAILURE_s, name);
        *reason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    if (alreadyExists) {
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, method, PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, name);
        *reason = PRES_RETURN_ALREADY_EXISTS;
        return nullptr;
    }
    return rw;
}

void *userObjectOf(PRESParticipant *participant, PRESFlowController *rw) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    int32_t total = 0, offset = 0, alignment = 0;
    if (p.flowControllerUserObjectSize <= 0 ||
        !PRESParticipant_computeAreaSize(&total, &offset, &alignment, (int32_t)sizeof(PRESFlowController),
                                         p.flowControllerUserObjectSize, p.flowControllerUserObjectAlignment)) {
        return nullptr;
    }
    return reinterpret_cast<char *>(rw) + offset;
}

/* Fills the new record and gives it its bucket; on a refused bucket the
 * record is removed again. Cursor on the record, its area open on entry
 * and closed on exit. */
PRESReturnCode_t fillRecord(PRESParticipant *participant, VRAKCursor *cursor, PRESFlowController *rw,
                            const VRAKWeakReference *self, int32_t builtin, const PRESFlowControllerProperty *property,
                            const char *method) noexcept
{
    memset(rw, 0, sizeof(*rw));
    rw->localWriterCount = 0;
    rw->builtin = builtin;
    rw->property = *property;
    rw->participant = participant;
    rw->self = *self;
    rw->userObject = userObjectOf(participant, rw);
    rw->tokenBucket = assertBucket(participant, property);
    VRAKCursor_finishReadWriteArea(cursor);
    if (rw->tokenBucket != nullptr) return PRES_RETURN_OK;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_CREATION_FAILURE_s, "tokenBucket");
    if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Flow Controller Record from \"%s\" table.", FLOW_CONTROLLER_TABLE);
    }
    return PRES_RETURN_ERROR;
}

/* Starts the cursor (table not locked) and opens the record of handle;
 * null (logged) when the record is gone or cannot be opened. */
VRAKCursor *openHandle(PRESFlowController *handle, PRESFlowController **rw, const char *method,
                       VRAKWorker *worker) noexcept
{
    if (handle == nullptr) return nullptr;
    VRAKCursor *cursor = PRESParticipant_startCursor(handle->participant->flowControllerCursor, FLOW_CONTROLLER_TABLE,
                                                     0, method, worker);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &handle->self)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, FLOW_CONTROLLER_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    *rw = static_cast<PRESFlowController *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (*rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FLOW_CONTROLLER_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

void closeHandle(VRAKCursor *cursor) noexcept
{
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

int32_t enterParticipantArea(PRESParticipant *participant, PRESReturnCode_t *failureReason, bool enter,
                             VRAKWorker *worker) noexcept
{
    setFlowControllerReason(failureReason, PRES_RETURN_ERROR);
    const int32_t ok = enter ? VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)
                             : VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
    if (!ok) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR,
                               enter ? "PRESParticipant_lockAllTopics" : "PRESParticipant_unlockAllTopics",
                               VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, "participant");
        return 0;
    }
    setFlowControllerReason(failureReason, PRES_RETURN_OK);
    return 1;
}

} // namespace

struct PRESFlowController *PRESParticipant_createFlowController(struct PRESParticipant *participant,
                                                                PRESReturnCode_t *resultCode, const char *name,
                                                                int32_t builtin,
                                                                const struct PRESFlowControllerProperty *property,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createFlowController";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    if (name == nullptr || property == nullptr) return nullptr;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESFlowController *result = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESFlowController *rw = nullptr;
    const int32_t maximum = participant->property.flowControllerTable.maximal;
    if (maximum >= 0 && VRAKCursor_getTableRecordCountFnc(cursor) >= maximum) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, FLOW_CONTROLLER_TABLE,
                               maximum);
        goto done;
    }
    if (!PRESParticipant_addStringWeakReference(participant, resultCode, &nameRef, name, worker)) goto done;
    rw = assertRecord(participant, cursor, &nameRef, name, &self, &reason, METHOD);
    if (rw != nullptr) reason = fillRecord(participant, cursor, rw, &self, builtin, property, METHOD);
    if (reason == PRES_RETURN_OK) {
        result = rw;
    } else {
        (void)PRESParticipant_removeStringWeakReference(participant, &nameRef, worker);
    }
done:
    VRAKCursor_finish(cursor);
    setFlowControllerReason(resultCode, reason);
    return result;
}

int32_t PRESParticipant_destroyOneFlowControllerWithCursor(struct PRESParticipant *participant,
                                                           PRESReturnCode_t *resultCode, struct VRAKCursor *cursor,
                                                           struct PRESFlowController *handle,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyOneFlowControllerWithCursor";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    if (handle->localWriterCount > 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, METHOD, PRES_LOG_PARTICIPANT_HAS_WRITERS_ON_FLOWCONTROLLER_d,
                               handle->localWriterCount);
        setFlowControllerReason(resultCode, PRES_RETURN_ENTITY_NOT_EMPTY);
        return 0;
    }
    const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, FLOW_CONTROLLER_TABLE);
        return 0;
    }
    /* The bucket goes first: a refusal leaves the controller whole, its
     * name still counted, so that the destruction can be tried again. */
    if (handle->tokenBucket != nullptr) {
        if (!ORXEventJobDispatcher_removeTokenBucket(dispatcherOf(participant), handle->tokenBucket)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, "tokenBucket");
            return 0;
        }
        handle->tokenBucket = nullptr;
    }
    if (!PRESParticipant_removeStringWeakReference(participant, key, worker)) return 0;
    const PRESParticipantEntityFinalizationHooks *hooks = participant->entityFinalizationHooks;
    if (hooks != nullptr && hooks->flowController.function != nullptr) {
        hooks->flowController.function(hooks->flowController.parameter, handle->userObject, worker);
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                               FLOW_CONTROLLER_TABLE);
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_destroyFlowController(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                              struct PRESFlowController *handle, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyFlowController";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    if (handle == nullptr) return 0;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    PRESFlowController *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &handle->self)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, FLOW_CONTROLLER_TABLE);
    } else if ((rw = static_cast<PRESFlowController *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FLOW_CONTROLLER_TABLE);
    } else {
        ok = PRESParticipant_destroyOneFlowControllerWithCursor(participant, resultCode, cursor, rw, worker);
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok)
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, FLOW_CONTROLLER_TABLE);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESParticipant_destroyCustomFlowControllers(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyCustomFlowControllers";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    PRESReturnCode_t kept = PRES_RETURN_OK;
    for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESFlowController *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FLOW_CONTROLLER_TABLE);
            kept = PRES_RETURN_ERROR;
            continue;
        }
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        const bool ok = rw->builtin != 0 ||
                        PRESParticipant_destroyOneFlowControllerWithCursor(participant, &reason, cursor, rw, worker);
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, "flow controller");
            kept = reason;
        }
    }
    VRAKCursor_finish(cursor);
    setFlowControllerReason(resultCode, kept);
    return kept == PRES_RETURN_OK ? 1 : 0;
}

struct PRESFlowController *PRESParticipant_lookupFlowController(struct PRESParticipant *participant,
                                                                PRESReturnCode_t *resultCode, const char *name,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupFlowController";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (name == nullptr || !PRESParticipant_lookupStringWeakReference(participant, nullptr, &nameRef, name, worker)) {
        setFlowControllerReason(resultCode, PRES_RETURN_NOT_FOUND);
        return nullptr;
    }
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESFlowController *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &nameRef)) {
        setFlowControllerReason(resultCode, PRES_RETURN_NOT_FOUND);
    } else if ((rw = static_cast<PRESFlowController *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) != nullptr) {
        VRAKCursor_finishReadWriteArea(cursor);
        setFlowControllerReason(resultCode, PRES_RETURN_OK);
    }
    VRAKCursor_finish(cursor);
    return rw;
}

int32_t PRESFlowController_changeLocalWriterCount(struct PRESFlowController *handle, int32_t delta,
                                                  struct VRAKWorker *worker) noexcept
{
    PRESFlowController *rw = nullptr;
    VRAKCursor *cursor = openHandle(handle, &rw, "PRESFlowController_changeLocalWriterCount", worker);
    if (cursor == nullptr) return 0;
    rw->localWriterCount += delta;
    closeHandle(cursor);
    return 1;
}

int32_t PRESFlowController_getProperty(struct PRESFlowController *handle,
                                       struct PRESFlowControllerProperty *propertyOut,
                                       struct VRAKWorker *worker) noexcept
{
    PRESFlowController *rw = nullptr;
    VRAKCursor *cursor = openHandle(handle, &rw, "PRESFlowController_getProperty", worker);
    if (cursor == nullptr) return 0;
    *propertyOut = rw->property;
    closeHandle(cursor);
    return 1;
}

int32_t PRESFlowController_setProperty(struct PRESFlowController *handle,
                                       const struct PRESFlowControllerProperty *property,
                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESFlowController_setProperty";
    PRESFlowController *rw = nullptr;
    VRAKCursor *cursor = openHandle(handle, &rw, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    if (property->scheduling_policy != rw->property.scheduling_policy) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s,
                               "tokenBucket property schedPolicy immutable");
    } else if (!ORXEventJobDispatcher_setTokenBucketProperty(dispatcherOf(rw->participant), rw->tokenBucket,
                                                             &property->token_bucket)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "tokenBucket property");
    } else {
        rw->property = *property;
        ok = 1;
    }
    closeHandle(cursor);
    return ok;
}

int32_t PRESFlowController_triggerFlow(struct PRESFlowController *handle, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESFlowController_triggerFlow";
    PRESFlowController *rw = nullptr;
    VRAKCursor *cursor = openHandle(handle, &rw, METHOD, worker);
    if (cursor == nullptr) return 0;
    const int32_t ok = ORXEventJobDispatcher_addTokens(dispatcherOf(rw->participant), rw->tokenBucket);
    if (!ok) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "tokenBucket addTokens");
    closeHandle(cursor);
    return ok ? 1 : 0;
}

const char *PRESFlowController_getName(struct PRESFlowController *handle, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESFlowController_getName";
    PRESFlowController *rw = nullptr;
    VRAKCursor *cursor = openHandle(handle, &rw, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESParticipant *participant = rw->participant;
    const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (key != nullptr) nameRef = *key;
    closeHandle(cursor);
    if (key == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, FLOW_CONTROLLER_TABLE);
        return nullptr;
    }
    return PRESParticipant_getStringFromStringWeakReference(participant, &nameRef, worker);
}

struct ORXEventJobDispatcherTokenBucket *
PRESFlowController_getTokenBucket(const struct PRESFlowController *handle) noexcept
{
    return handle == nullptr ? nullptr : handle->tokenBucket;
}

int32_t PRESParticipant_getFlowControllerCount(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 0,
                                                     "PRESParticipant_getFlowControllerCount", worker);
    if (cursor == nullptr) return 0;
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

struct VRAKCursor *PRESParticipant_getFlowControllerIterator(struct PRESParticipant *participant,
                                                             PRESReturnCode_t *resultCode,
                                                             struct VRAKWorker *worker) noexcept
{
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->flowControllerCursor, FLOW_CONTROLLER_TABLE, 0,
                                                     "PRESParticipant_getFlowControllerIterator", worker);
    if (cursor == nullptr) return nullptr;
    VRAKCursor_gotoTopFnc(cursor);
    setFlowControllerReason(resultCode, PRES_RETURN_OK);
    return cursor;
}

struct PRESFlowController *PRESParticipant_getNextFlowController(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *resultCode,
                                                                 struct VRAKCursor *iterator) noexcept
{
    (void)participant;
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    if (iterator == nullptr) return nullptr;
    if (!VRAKCursor_gotoNextFnc(iterator)) {
        setFlowControllerReason(resultCode, PRES_RETURN_OK);
        return nullptr;
    }
    PRESFlowController *rw = static_cast<PRESFlowController *>(VRAKCursor_modifyReadWriteArea(iterator, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_getNextFlowController", ORX_LOG_GET_FAILURE_s,
                               FLOW_CONTROLLER_TABLE);
        return nullptr;
    }
    VRAKCursor_finishReadWriteArea(iterator);
    setFlowControllerReason(resultCode, PRES_RETURN_OK);
    return rw;
}

void PRESParticipant_returnFlowControllerIterator(struct PRESParticipant *participant,
                                                  struct VRAKCursor *iterator) noexcept
{
    (void)participant;
    if (iterator != nullptr) VRAKCursor_finish(iterator);
}

int32_t PRESParticipant_lockAllTopics(struct PRESParticipant *participant, PRESReturnCode_t *failureReason,
                                      struct VRAKWorker *worker) noexcept
{
    return enterParticipantArea(participant, failureReason, true, worker);
}

int32_t PRESParticipant_unlockAllTopics(struct PRESParticipant *participant, PRESReturnCode_t *failureReason,
                                        struct VRAKWorker *worker) noexcept
{
    return enterParticipantArea(participant, failureReason, false, worker);
}

int32_t PRESParticipant_lockAllFlowControllers(struct PRESParticipant *participant, PRESReturnCode_t *failureReason,
                                               struct VRAKWorker *worker) noexcept
{
    return enterParticipantArea(participant, failureReason, true, worker);
}

int32_t PRESParticipant_unlockAllFlowControllers(struct PRESParticipant *participant, PRESReturnCode_t *failureReason,
                                                 struct VRAKWorker *worker) noexcept
{
    return enterParticipantArea(participant, failureReason, false, worker);
}

void *PRESParticipant_createGroup(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                  int32_t *autoenableOut, uint32_t groupKind, const void *property, void *listener,
                                  int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createGroup";
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    const PRESParticipantServiceOperations *ops = participant->serviceOperations;
    if (ops == nullptr || ops->forwards.createGroup == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "createGroup of the attached service");
        return nullptr;
    }
    void *group = ops->forwards.createGroup(ops->service, resultCode, autoenableOut, groupKind, property, listener,
                                            listenerMask, ea, worker);
    if (group == nullptr) return nullptr;
    setFlowControllerReason(resultCode, PRES_RETURN_OK);
    if (autoenableOut != nullptr) *autoenableOut = participant->property.autoenableCreatedEntities;
    return group;
}

int32_t PRESParticipant_destroyGroup(struct PRESParticipant *participant, PRESReturnCode_t *resultCode, void *group,
                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyGroup";
    (void)participant;
    setFlowControllerReason(resultCode, PRES_RETURN_ERROR);
    const PRESParticipantServiceOperations *ops =
        group == nullptr ? nullptr : static_cast<const PRESParticipantServiceGroup *>(group)->service;
    if (ops == nullptr || ops->forwards.destroyGroup == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "destroyGroup of the group's service");
        return 0;
    }
    return ops->forwards.destroyGroup(ops->service, resultCode, group, worker);
}
