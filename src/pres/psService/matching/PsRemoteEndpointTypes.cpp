/* The topic-type and type-object references of a remote endpoint's row,
 * and the request-type decision. See PsRemoteEndpoint.h. */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TopicTypeTable.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/string/String.h"
#include "xcdr/typeObject/TypeObject.h"

namespace {

const char *const ASSERT_TOPIC_TYPE = "PRESPsService_assertRemoteEndpointTopicType";
const char *const LOOKUP_TOPIC_TYPE = "PRESPsService_lookupRemoteEndpointTopicType";
const char *const REQUEST_TYPE = "PRESParticipant_fnMatchAnyStringByWr";

#define PSRE_LOG_PARAM(LEVEL, WORKER, METHOD, TMPL, ...)                                                               \
    PRESPsServiceCore_logParam((LEVEL), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

inline bool referenceSet(const VRAKWeakReference &r) noexcept
{
    return r.manager != nullptr && r.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

void clearReference(VRAKWeakReference *r) noexcept { *r = VRAK_WEAK_REFERENCE_INITIALIZER; }

/* Clears every type reference of the RO (counts 0). */
void clearTypeReferences(PRESPsServiceRemoteEndpointRO *ro) noexcept
{
    clearReference(&ro->topicType);
    for (int32_t i = 0; i < PRES_PS_REMOTE_NAME_REFERENCE_MAX; ++i) {
        clearReference(&ro->topicNames[i]);
        clearReference(&ro->typeNames[i]);
    }
    ro->topicNameCount = 0;
    ro->typeNameCount = 0;
    clearReference(&ro->typeObjectV1);
    clearReference(&ro->minimalTypeObjectV2);
    clearReference(&ro->completeTypeObjectV2);
}

const char *nameOrNa(const char *name) noexcept { return name != nullptr ? name : "N/A"; }

} // namespace

int32_t PRESPsService_assertRemoteEndpointTopicType(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    struct PRESPsServiceRemoteEndpointRO *ro,
                                                    const struct PRESPsRemoteEndpointParameter *parameter,
                                                    struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    clearTypeReferences(ro);
    int32_t reason = PRES_RETURN_ERROR;
    VRAKExclusiveArea *area = nullptr;
    if (!PRESParticipant_addRemoteTopicType(&participant->topicTypeTable, &reason, &ro->topicType, &area,
                                            parameter->topicName, parameter->typeName, ro->topicNames,
                                            &ro->topicNameCount, parameter->topicAliasNames, ro->typeNames,
                                            &ro->typeNameCount, parameter->typeAliasNames, worker)) {
        PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, ASSERT_TOPIC_TYPE, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                       "remote topic type with alias");
        clearTypeReferences(ro);
        return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    if (parameter->typeObjectV1 != nullptr &&
        !PRESParticipant_assertTypeObject(&participant->typeObjectTable, &ro->typeObjectV1, nullptr,
                                          parameter->typeObjectV1, worker)) {
        PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, ASSERT_TOPIC_TYPE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                       "remote endpoint TypeObject");
        PRESPsService_releaseRemoteEndpointTypeReferences(service, ro, worker);
        return 0;
    }
    if (parameter->minimalTypeIdentifier != nullptr &&
        !PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
            &participant->typeObjectV2Table, &ro->completeTypeObjectV2, &ro->minimalTypeObjectV2,
            parameter->completeTypeIdentifier, parameter->minimalTypeIdentifier, worker)) {
        PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, ASSERT_TOPIC_TYPE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                       "remote MINIMAL and COMPLETE type object V2");
        PRESPsService_releaseRemoteEndpointTypeReferences(service, ro, worker);
        return 0;
    }
    PSRE_LOG_PARAM(ORX_LOG_BIT_REMOTE, worker, ASSERT_TOPIC_TYPE, ORX_LOG_ASSERTED_TEMPLATE,
                   "Asserting remote endpoint information that %s contain a TypeObject V1, %s contain a minimal "
                   "TypeIdentifier, and %s contain a complete TypeIdentifier for topic %s and type %s",
                   referenceSet(ro->typeObjectV1) ? "does" : "does not",
                   referenceSet(ro->minimalTypeObjectV2) ? "does" : "does not",
                   referenceSet(ro->completeTypeObjectV2) ? "does" : "does not", nameOrNa(parameter->topicName),
                   nameOrNa(parameter->typeName));
    return 1;
}

int32_t PRESPsService_lookupRemoteEndpointTopicType(struct PRESPsService *service,
                                                    struct PRESPsServiceRemoteEndpointRO *ro,
                                                    const struct PRESPsRemoteEndpointParameter *parameter,
                                                    struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    clearTypeReferences(ro);
    VRAKExclusiveArea *area = nullptr;
    if (!PRESParticipant_lookupRemoteTopicType(&participant->topicTypeTable, &ro->topicType, &area,
                                               parameter->topicName, parameter->typeName, ro->topicNames,
                                               &ro->topicNameCount, parameter->topicAliasNames, ro->typeNames,
                                               &ro->typeNameCount, parameter->typeAliasNames, worker)) {
        PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, LOOKUP_TOPIC_TYPE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                       "remote topic type with alias");
        clearTypeReferences(ro);
        return 0;
    }
    /* A lookup counts no use: the RO built for a known endpoint serves the
     * checks only and holds nothing. */
    return 1;
}

void PRESPsService_releaseRemoteEndpointTypeReferences(struct PRESPsService *service,
                                                       struct PRESPsServiceRemoteEndpointRO *ro,
                                                       struct VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (referenceSet(ro->topicType) || ro->topicNameCount > 1 || ro->typeNameCount > 1) {
        (void)PRESParticipant_removeRemoteTopicType(
            &participant->topicTypeTable, referenceSet(ro->topicType) ? &ro->topicType : nullptr, ro->topicNames,
            ro->topicNameCount, ro->typeNames, ro->typeNameCount, worker);
    }
    if (referenceSet(ro->typeObjectV1)) {
        (void)PRESParticipant_removeTypeObjectV1I(&participant->typeObjectTable, &ro->typeObjectV1, 0, worker);
    }
    if (referenceSet(ro->minimalTypeObjectV2)) {
        (void)PRESParticipant_removeTypeObjectV2(&participant->typeObjectV2Table, &ro->minimalTypeObjectV2, worker);
    }
    if (referenceSet(ro->completeTypeObjectV2)) {
        (void)PRESParticipant_removeTypeObjectV2(&participant->typeObjectV2Table, &ro->completeTypeObjectV2, worker);
    }
    clearTypeReferences(ro);
}

int32_t PRESPsService_computeRequestTypeObject(struct PRESPsService *service, int32_t *request,
                                               const struct PRESPsServiceRemoteEndpointRO *ro,
                                               struct VRAKWorker *worker) noexcept
{
    *request = 0;
    PRESParticipant *participant = service->core.participant;
    const char *pattern = participant->property.requestTypesFilter;
    if (participant->typeObjectV2State == nullptr || pattern == nullptr || pattern[0] == '\0') return 1;
    if (referenceSet(ro->typeObjectV1)) return 1;
    if (!referenceSet(ro->completeTypeObjectV2) && !referenceSet(ro->minimalTypeObjectV2)) return 1;
    const int32_t count =
        ro->topicNameCount < PRES_PS_REMOTE_NAME_REFERENCE_MAX ? ro->topicNameCount : PRES_PS_REMOTE_NAME_REFERENCE_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const char *text = PRESParticipant_getStringFromStringWeakReference(participant, &ro->topicNames[i], worker);
        if (text == nullptr) {
            PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, REQUEST_TYPE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                           "string from \"%s\" table", "string");
            PSRE_LOG_PARAM(ORX_LOG_BIT_ERROR, worker, REQUEST_TYPE, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                           "topic strings by pattern (%s)", pattern);
            return 0;
        }
        if (VRAKString_fnmatch(pattern, text, 0) == VRAK_STRING_FNM_MATCH) {
            *request = 1;
            break;
        }
    }
    return 1;
}
