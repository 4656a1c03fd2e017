/* Names, type and topic data of a local topic. See Topic.h. */
#include <string.h>

#include "pres/participant/LocalType.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic_impl.h"
#include "pres/topicType/LocalTypeRegistration.h"

using namespace zeph::pres::detail;

namespace {

const char *const ACCESSOR_LOCAL_TOPIC = PRES_LOCAL_TOPIC_TABLE_NAME;
const char *const ACCESSOR_LOCAL_TYPE = "localType";

/* The topic-name reference and the local type's reference of a topic
 * record; false (logged under method) on a stale reference or a record
 * without key or read-only area. */
bool readTopicRecord(PRESParticipant *participant, const VRAKWeakReference *localTopicWR, VRAKWeakReference *nameWR,
                     VRAKWeakReference *localTypeWR, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, ACCESSOR_LOCAL_TOPIC, 0, method, worker);
    if (cursor == nullptr) return false;
    bool ok = false;
    const PRESLocalTopicKey *key = nullptr;
    const VRAKWeakReference *ro = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTopicWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, ACCESSOR_LOCAL_TOPIC);
    } else if ((key = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, ACCESSOR_LOCAL_TOPIC);
    } else if ((ro = static_cast<const VRAKWeakReference *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "read only area from table '%s'", ACCESSOR_LOCAL_TOPIC);
    } else {
        if (nameWR != nullptr) *nameWR = key->topicStringWR;
        if (localTypeWR != nullptr) *localTypeWR = *ro;
        ok = true;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* A copy of the type registration's read-only area of a topic. */
bool localTypeOfTopic(PRESParticipant *participant, const VRAKWeakReference *localTopicWR, PRESLocalTypeRO *out,
                      const char *method, VRAKWorker *worker) noexcept
{
    VRAKWeakReference localTypeWR = nilReference();
    if (!readTopicRecord(participant, localTopicWR, nullptr, &localTypeWR, method, worker)) return false;
    const PRESLocalTypeRO *ro = PRESParticipant_getTypePluginFromLocalType(participant, &localTypeWR, worker);
    if (ro == nullptr) return false;
    *out = *ro;
    return true;
}

} // namespace

int32_t PRESParticipant_getTopicAndTypeFromWR(struct PRESParticipant *participant, const char **topicName,
                                              struct VRAKWeakReference *topicNameWR, const char **typeName,
                                              struct VRAKWeakReference *typeNameWR,
                                              const struct VRAKWeakReference *localTopicWR,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTopicAndTypeFromWR";
    VRAKWeakReference nameWR = nilReference();
    VRAKWeakReference localTypeWR = nilReference();
    VRAKWeakReference typeWR = nilReference();
    if (!readTopicRecord(participant, localTopicWR, &nameWR, &localTypeWR, METHOD, worker) ||
        !PRESParticipant_getTypeStringWeakReferenceFromLocalType(participant, &typeWR, &localTypeWR, worker)) {
        return 0;
    }
    if (topicNameWR != nullptr) *topicNameWR = nameWR;
    if (typeNameWR != nullptr) *typeNameWR = typeWR;
    if (typeName != nullptr && !isNil(typeWR)) {
        *typeName = PRESParticipant_getStringFromStringWeakReference(participant, &typeWR, worker);
    }
    if (topicName != nullptr && !isNil(nameWR)) {
        *topicName = PRESParticipant_getStringFromStringWeakReference(participant, &nameWR, worker);
    }
    return 1;
}

const char *PRESTopic_getTypeName(const struct PRESTopic *topic, struct VRAKWorker *worker) noexcept
{
    const char *name = nullptr;
    if (!PRESParticipant_getTopicAndTypeFromWR(topic->participant, nullptr, nullptr, &name, nullptr,
                                               &topic->localTopicWR, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESTopic_getTypeName", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "topic and type name");
        return nullptr;
    }
    return name;
}

int32_t PRESTopic_getLocalTypeRO(const struct VRAKWeakReference *localTopicWR, void *localTypeRO,
                                 struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    return localTypeOfTopic(participant, localTopicWR, static_cast<PRESLocalTypeRO *>(localTypeRO),
                            "PRESTopic_getLocalTypeRO", worker)
               ? 1
               : 0;
}

int32_t PRESTopic_getTypeObjectWR(const struct PRESTopic *topic, struct VRAKWeakReference *typeObjectV1WR,
                                  struct VRAKWeakReference *completeTypeObjectV2WR,
                                  struct VRAKWeakReference *minimalTypeObjectV2WR, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_getTypeObjectWR";
    PRESLocalTypeRO ro;
    if (!localTypeOfTopic(topic->participant, &topic->localTopicWR, &ro, METHOD, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "local type");
        return 0;
    }
    if (typeObjectV1WR != nullptr) *typeObjectV1WR = ro.typeObjectV1WR;
    if (completeTypeObjectV2WR != nullptr) *completeTypeObjectV2WR = ro.completeTypeObjectV2WR;
    if (minimalTypeObjectV2WR != nullptr) *minimalTypeObjectV2WR = ro.minimalTypeObjectV2WR;
    return 1;
}

int32_t PRESTopic_typeRequiresFilterOnSerialized(const struct PRESTopic *topic, int32_t *requiresFilter,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_typeRequiresFilterOnSerialized";
    PRESLocalTypeRO ro;
    if (!localTypeOfTopic(topic->participant, &topic->localTopicWR, &ro, METHOD, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "local type");
        return 0;
    }
    *requiresFilter = ro.requiresFilterOnSerialized;
    return 1;
}

int32_t PRESTopic_getTypeObjectV2WRsFromTopicRO(struct PRESParticipant *participant, struct VRAKWeakReference *minimal,
                                                struct VRAKWeakReference *complete,
                                                const struct VRAKWeakReference *localTypeWR,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopic_getTypeObjectV2WRsFromTopicRO";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTypeCursor, ACCESSOR_LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = false;
    const PRESLocalTypeRO *ro = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTypeWR)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Record in '%s' table",
                                    ACCESSOR_LOCAL_TYPE);
    } else if ((ro = static_cast<const PRESLocalTypeRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "read only area from table '%s'", ACCESSOR_LOCAL_TYPE);
    } else {
        if (minimal != nullptr) *minimal = ro->minimalTypeObjectV2WR;
        if (complete != nullptr) *complete = ro->completeTypeObjectV2WR;
        ok = true;
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

int32_t PRESParticipant_getTopicDataFromLocalTopic(struct PRESParticipant *participant,
                                                   struct PRESSequenceOctet *topicData,
                                                   const struct VRAKWeakReference *localTopicWR,
                                                   struct VRAKWorker *worker) noexcept
{
    TopicRecord record(participant, localTopicWR, "PRESParticipant_getTopicDataFromLocalTopic", worker,
                       ORX_LOG_BIT_WARNING);
    if (record.rw == nullptr) return 0;
    *topicData = record.rw->property.topicData;
    return 1;
}
