/* Enabling a local topic, its inconsistent-topic status and listener, and
 * its property. See Topic.h. */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantTopicEvents.h"
#include "pres/participant/Topic_impl.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char *const LOCAL_TOPIC_TABLE = PRES_LOCAL_TOPIC_TABLE_NAME;
const char *const WAITER_TABLE = PRES_TOPIC_SEMAPHORE_TABLE_NAME;
const char *const ENABLE_WITH_CURSOR = "PRESParticipant_enableOneTopicWithCursor";

struct WaiterKey {
    VRAKWeakReference topicStringWR;
    ORXOsapiSemaphore *semaphore;
};

/* Gives the semaphore of every waiter on the topic name; the
 * topicSemaphore table is locked. */
bool wakeWaiters(VRAKCursor *waiters, const VRAKWeakReference &nameWR) noexcept
{
    const WaiterKey first = {nameWR, nullptr};
    bool ok = true;
    if (!VRAKCursor_gotoKeyLargerOrEqual(waiters, nullptr, &first)) return true;
    do {
        const auto *key = static_cast<const WaiterKey *>(VRAKCursor_getKeyFnc(waiters));
        if (key == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE_WITH_CURSOR, ORX_LOG_GET_FAILURE_s, WAITER_TABLE);
            return false;
        }
        if (key->topicStringWR.slot != nameWR.slot || key->topicStringWR.manager != nameWR.manager) break;
        if (ORXOsapiSemaphore_giveWithLogging(key->semaphore, 1) == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE_WITH_CURSOR, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
            ok = false;
        }
    } while (VRAKCursor_gotoNextFnc(waiters));
    return ok;
}

/* Pairs the topic with its type; false leaves it not enabled. */
bool pairWithType(PRESParticipant *participant, PRESReturnCode_t *reason, VRAKCursor *cursor, PRESLocalTopicRW *rw,
                  VRAKWeakReference *nameWR, VRAKWorker *worker) noexcept
{
    const auto *key = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor));
    const auto *localTypeWR = static_cast<const VRAKWeakReference *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (key == nullptr || localTypeWR == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE_WITH_CURSOR,
                               key == nullptr ? VRAK_LOG_CURSOR_GET_KEY_FAILURE_s
                                              : VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               LOCAL_TOPIC_TABLE);
        return false;
    }
    *nameWR = key->topicStringWR;
    VRAKWeakReference typeNameWR;
    if (!PRESParticipant_getTypeStringWeakReferenceFromLocalType(participant, &typeNameWR, localTypeWR, worker)) {
        return false;
    }
    PRESTopic *topic = rw->topic;
    int32_t count = 0;
    int32_t failReason = (int32_t)PRES_RETURN_ERROR;
    VRAKWeakReference topicTypeWR = nilReference();
    if (!PRESParticipant_assertTopicTypeWeakReference(&participant->topicTypeTable, &failReason, &topicTypeWR, &count,
                                                      &key->topicStringWR, &typeNameWR, &topic->localTopicWR, worker)) {
        *reason = (PRESReturnCode_t)failReason;
        return false;
    }
    topic->topicTypeWR = topicTypeWR;
    rw->inconsistentTopicStatus.totalCount = count;
    rw->inconsistentTopicStatus.totalCountChange = count;
    topic->state = PRES_TOPIC_STATE_ENABLED;
    return true;
}

/* The immutable part of two properties is the same. */
bool sameImmutablePart(const PRESTopicProperty &a, const PRESTopicProperty &b) noexcept
{
    return PRESDurabilityQosPolicy_compare(&a.durability, &b.durability) == 0 &&
           PRESDurabilityServiceQosPolicy_compare(&a.durabilityService, &b.durabilityService) == 0 &&
           a.firstPlainValue == b.firstPlainValue && a.secondPlainValue == b.secondPlainValue &&
           a.thirdPlainValue == b.thirdPlainValue &&
           PRESLivelinessQosPolicy_compare(&a.liveliness, &b.liveliness) == 0 &&
           PRESReliabilityQosPolicy_compare(&a.reliability, &b.reliability) == 0 &&
           PRESDestinationOrderQosPolicy_compare(&a.destinationOrder, &b.destinationOrder) == 0 &&
           a.history.kind == b.history.kind && a.history.depth == b.history.depth &&
           memcmp(&a.resourceLimits, &b.resourceLimits, sizeof(a.resourceLimits)) == 0 &&
           PRESDataRepresentationQosPolicy_compare(&a.dataRepresentation, &b.dataRepresentation) == 0;
}

/* Replaces the record's property (the mutable tail only once enabled);
 * the record keeps its topic-data descriptor. */
bool replaceProperty(PRESLocalTopicRW *rw, const PRESTopicProperty &property, PRESReturnCode_t *failReason) noexcept
{
    PRESTopicProperty &own = rw->property;
    const PRESSequenceOctet topicData = own.topicData;
    if (rw->topicObject.state != PRES_TOPIC_STATE_ENABLED) {
        own = property;
    } else if (sameImmutablePart(own, property)) {
        own.deadline = property.deadline;
        own.latencyBudget = property.latencyBudget;
        own.transportPriority = property.transportPriority;
        own.lifespan = property.lifespan;
    } else {
        if (failReason != nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESTopic_setProperty", ORX_LOG_ANY_FAILURE_s,
                                   "topic immutable qos policy being modified");
            *failReason = PRES_RETURN_IMMUTABLE_POLICY;
        }
        return false;
    }
    own.topicData = topicData;
    return true;
}

bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) noexcept { return a.sec == b.sec && a.frac == b.frac; }

/* The metrics of the mutable times a property change alters, noted before
 * the change (0 without monitoring hook). */
uint32_t changedTimes(const PRESTopicProperty &own, const PRESTopicProperty &next) noexcept
{
    if (PRESMonitoring_g_pushEventMetricToDdsFunction == nullptr) return 0;
    return (sameTime(own.deadline, next.deadline) ? 0u : 1u) |
           (sameTime(own.latencyBudget, next.latencyBudget) ? 0u : 2u) |
           (sameTime(own.lifespan, next.lifespan) ? 0u : 4u);
}

/* Pushes the metrics of the changed fields, in order: deadline, latency
 * budget, lifespan, topic data. */
void pushPropertyMetrics(const PRESLocalTopicRW *rw, uint32_t times, bool topicData) noexcept
{
    const PRESMonitoringPushEventMetricFunction push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    if (push == nullptr) return;
    const PRESTopicProperty &p = rw->property;
    const PRESTopic *topic = &rw->topicObject;
    if (times & 1u) push(&p.deadline, topic, PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_DEADLINE);
    if (times & 2u) push(&p.latencyBudget, topic, PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_LATENCY_BUDGET);
    if (times & 4u) push(&p.lifespan, topic, PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_LIFESPAN);
    if (topicData) push(&p.topicData, topic, PRES_MONITORING_TOPIC_CLASS, PRES_MONITORING_TOPIC_TOPIC_DATA);
}

} // namespace

int32_t PRESParticipant_enableOneTopicWithCursor(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                 struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    VRAKCursor *waiters =
        PRESParticipant_startCursor(participant->topicSemaphoreCursor, WAITER_TABLE, 1, ENABLE_WITH_CURSOR, worker);
    if (waiters == nullptr) {
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    bool ok = false;
    auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE_WITH_CURSOR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                               LOCAL_TOPIC_TABLE);
    } else if (rw->topicObject.state == PRES_TOPIC_STATE_ENABLED) {
        ok = true;
    } else {
        VRAKWeakReference nameWR = nilReference();
        ok = pairWithType(participant, &reason, cursor, rw, &nameWR, worker) && wakeWaiters(waiters, nameWR);
    }
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(waiters);
    if (ok) reason = PRES_RETURN_OK;
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESTopic_enable(struct PRESTopic *topic, PRESReturnCode_t *failReason, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_enable";
    if (topic->state == PRES_TOPIC_STATE_ENABLED) return 1;
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    PRESParticipant *participant = topic->participant;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, LOCAL_TOPIC_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = false;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &topic->localTopicWR)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Topic record from \"%s\" table.\n", LOCAL_TOPIC_TABLE);
    } else if (!PRESParticipant_enableOneTopicWithCursor(participant, failReason, cursor, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                    "Topic with cursor from \"%s\" table.\n", LOCAL_TOPIC_TABLE);
    } else {
        ok = true;
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

int32_t PRESParticipant_incrementInconsistentTopicCount(struct PRESParticipant *participant,
                                                        const struct VRAKWeakReference *localTopicWR,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_incrementInconsistentTopicCount";
    TopicRecord record(participant, localTopicWR, METHOD, worker, ORX_LOG_BIT_LOCAL);
    if (record.gone) return 1;
    if (record.rw == nullptr) return 0;
    PRESLocalTopicRW *rw = record.rw;
    if (rw->topicObject.state != PRES_TOPIC_STATE_ENABLED) {
        PRESParticipantLog_msg(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_ANY_s, "topic is disabled");
        return 1;
    }
    ++rw->inconsistentTopicStatus.totalCount;
    ++rw->inconsistentTopicStatus.totalCountChange;
    const PRESMonitoringPushEventMetricFunction push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    if (push != nullptr) {
        push(&rw->inconsistentTopicStatus, &rw->topicObject, PRES_MONITORING_TOPIC_CLASS,
             PRES_MONITORING_TOPIC_INCONSISTENT_TOPIC_STATUS);
    }
    /* A report that cannot be posted is logged there; the count stands. */
    (void)PRESParticipant_invokeInconsistentTopicListener(participant, rw, localTopicWR, worker);
    return 1;
}

int32_t PRESParticipant_invokeInconsistentTopicListener(struct PRESParticipant *participant,
                                                        struct PRESLocalTopicRW *rw,
                                                        const struct VRAKWeakReference *localTopicWR,
                                                        struct VRAKWorker *worker) noexcept
{
    const bool topicTakesIt = (rw->listenerMask & PRES_TOPIC_INCONSISTENT_TOPIC_STATUS) != 0;
    const PRESParticipantListener *participantListener = __atomic_load_n(&participant->listener, __ATOMIC_ACQUIRE);
    const uint32_t participantMask = __atomic_load_n(&participant->listenerMask, __ATOMIC_ACQUIRE);
    const bool participantTakesIt =
        !topicTakesIt && (rw->topicObject.guid.objectId & 0xFFu) != PRES_PARTICIPANT_TOPIC_KIND_HIDDEN &&
        participantListener != nullptr && (participantMask & PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS) != 0;
    if (!(topicTakesIt && rw->listener != nullptr) && !participantTakesIt) {
        PRESStatusCondition_trigger(&rw->topicObject.statusCondition, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, 0, worker);
        return 1;
    }
    ORXEventGenerator *generator = participant->facade != nullptr ? participant->facade->eventGenerator : nullptr;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    const PRESParticipantInconsistentTopicCookie c = {*localTopicWR};
    memcpy(cookie.u.bytes, &c, sizeof(c));
    ORXEventActivityInfo activity;
    PRESParticipant_describeEvent(&activity, "INCONSISTENT TOPIC");
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    auto *listener = reinterpret_cast<ORXEventListener *>(&participant->eventListeners[0]);
    if (generator == nullptr || listener->onEvent == nullptr ||
        ORXEventGenerator_postEvent(generator, &zero, &zero, listener, &cookie, 0, &activity) != 1) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_invokeInconsistentTopicListener",
                               ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESTopic_callListener(struct PRESTopic *topic, PRESReturnCode_t *failReason, uint32_t statusMask,
                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_callListener";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if ((statusMask & PRES_TOPIC_INCONSISTENT_TOPIC_STATUS) == 0) return 1;
    TopicRecord record(topic->participant, &topic->localTopicWR, METHOD, worker);
    if (record.rw == nullptr) return 0;
    if (record.rw->topicObject.state != PRES_TOPIC_STATE_ENABLED) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ALREADY_DESTROYED_s, LOCAL_TOPIC_TABLE);
        return 0;
    }
    PRESParticipant_notifyInconsistentTopic(topic->participant, record.rw, worker);
    return 1;
}

int32_t PRESTopic_getInconsistentTopicStatus(struct PRESTopic *topic, struct PRESInconsistentTopicStatus *status,
                                             int32_t reset, struct VRAKWorker *worker) noexcept
{
    TopicRecord record(topic->participant, &topic->localTopicWR, "PRESTopic_getInconsistentTopicStatus", worker);
    if (record.rw == nullptr) return 0;
    *status = record.rw->inconsistentTopicStatus;
    if (reset) {
        record.rw->inconsistentTopicStatus.totalCountChange = 0;
        PRESStatusCondition &condition = record.rw->topicObject.statusCondition;
        PRESStatusCondition_clearStatuses(&condition, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker);
    }
    return 1;
}

int32_t PRESTopic_setInconsistentTopicStatus(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                                             const struct PRESInconsistentTopicStatus *status,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_setInconsistentTopicStatus";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    TopicRecord record(topic->participant, &topic->localTopicWR, METHOD, worker);
    if (record.rw == nullptr) return 0;
    if (record.rw->topicObject.state != PRES_TOPIC_STATE_ENABLED) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_PARTICIPANT_NOT_ENABLED_s, LOCAL_TOPIC_TABLE);
        return 0;
    }
    record.rw->inconsistentTopicStatus = *status;
    return 1;
}

int32_t PRESTopic_setListener(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                              const struct PRESTopicListener *listener, uint32_t mask,
                              struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    TopicRecord record(topic->participant, &topic->localTopicWR, "PRESTopic_setListener", worker);
    if (record.rw == nullptr) return 0;
    record.rw->listener = listener;
    record.rw->listenerMask = mask;
    const PRESLocalTopicRW *rw = record.rw;
    if (listener != nullptr && (mask & PRES_TOPIC_INCONSISTENT_TOPIC_STATUS) != 0 &&
        rw->topicObject.state == PRES_TOPIC_STATE_ENABLED && rw->inconsistentTopicStatus.totalCountChange != 0) {
        /* A change that waited for a listener is reported now. */
        (void)PRESParticipant_invokeInconsistentTopicListener(topic->participant, record.rw, &topic->localTopicWR,
                                                              worker);
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}

const struct PRESTopicListener *PRESTopic_getListener(struct PRESTopic *topic, struct VRAKWorker *worker) noexcept
{
    TopicRecord record(topic->participant, &topic->localTopicWR, "PRESTopic_getListener", worker);
    return record.rw != nullptr ? record.rw->listener : nullptr;
}

uint32_t PRESTopic_getStatusChanges(struct PRESTopic *topic, struct VRAKWorker *worker) noexcept
{
    TopicRecord record(topic->participant, &topic->localTopicWR, "PRESTopic_getStatusChanges", worker);
    if (record.rw == nullptr || record.rw->topicObject.state != PRES_TOPIC_STATE_ENABLED) return 0;
    return record.rw->inconsistentTopicStatus.totalCountChange != 0 ? PRES_TOPIC_INCONSISTENT_TOPIC_STATUS : 0;
}

int32_t PRESTopic_setProperty(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                              const struct PRESTopicProperty *property, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_setProperty";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    PRESParticipant *participant = topic->participant;
    if (property->topicData.length > (uint32_t)maxTopicData(participant)) {
        /* Longer than a topic-data buffer: refused before anything changes. */
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, LOCAL_TOPIC_TABLE);
        if (failReason != nullptr) *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    bool ok = false;
    bool dataChanged = false;
    PRESSequenceOctet newData = {0, 0, nullptr};
    {
        TopicRecord record(participant, &topic->localTopicWR, METHOD, worker);
        PRESLocalTopicRW *rw = record.rw;
        const uint32_t times = rw != nullptr ? changedTimes(rw->property, *property) : 0;
        if (rw != nullptr && replaceProperty(rw, *property, failReason)) {
            dataChanged = PRESSequenceOctet_compare(&rw->property.topicData, &property->topicData) != 0;
            ok = true;
            if (dataChanged && property->topicData.length > 0) {
                ok = storeTopicData(participant, &rw->property.topicData, &property->topicData);
                if (!ok)
                    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                                           LOCAL_TOPIC_TABLE);
            } else if (dataChanged) {
                releaseTopicData(participant, &rw->property.topicData);
            }
            if (ok) pushPropertyMetrics(rw, times, dataChanged);
            dataChanged = ok && dataChanged && rw->topicObject.state == PRES_TOPIC_STATE_ENABLED;
            newData = rw->property.topicData;
        }
    }
    if (ok && failReason != nullptr) *failReason = PRES_RETURN_OK;
    const PRESParticipantServiceOperations *service = participant->serviceOperations;
    if (dataChanged && service != nullptr && service->forwards.notifyOfTopicDataChange != nullptr &&
        !service->forwards.notifyOfTopicDataChange(service->service, &topic->localTopicWR, &newData, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_PARTICIPANT_NOTIFY_TOPIC_PROPERTY_CHANGE_FAILURE);
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    return ok ? 1 : 0;
}

int32_t PRESTopic_getProperty(struct PRESTopic *topic, struct PRESTopicProperty *property,
                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getPropertyFromLocalTopic";
    TopicRecord record(topic->participant, &topic->localTopicWR, METHOD, worker);
    if (record.rw == nullptr) return 0;
    const PRESSequenceOctet callerData = property->topicData;
    *property = record.rw->property;
    property->topicData = callerData;
    if (callerData.buffer == nullptr) return 1;
    if (PRESSequenceOctet_copy(&property->topicData, &record.rw->property.topicData) != PRES_RETURN_OK) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, LOCAL_TOPIC_TABLE);
        return 0;
    }
    return 1;
}
