/* Copies between a local endpoint's property and the read-only area of its
 * record, and the names the area refers to. */
#include <string.h>

#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/EndpointParameter.h"
#include "pres/participant/Participant.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/topicType/TopicTypeTable.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Table.h"

namespace {

void logError(VRAKWorker *worker, const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, templateId, "%s", what);
}

bool isValid(const VRAKWeakReference &reference) noexcept
{
    return reference.manager != nullptr && reference.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

bool hasNoStrings(const PRESSequenceString *aliases) noexcept
{
    return aliases == nullptr || aliases->length == 0 || aliases->buffer == nullptr;
}

/* Copies the property's tags into ro's storage, or (lookupOnly) points at
 * the property's. Checked before anything is written: a failure changes
 * nothing. */
bool copyDataTags(PRESDataTagQosPolicy &dst, const PRESDataTagQosPolicy &src, int32_t lookupOnly, const char *method,
                  VRAKWorker *worker) noexcept
{
    if (lookupOnly) {
        dst = src;
        return true;
    }
    PRESDataTagQosPolicy scratch = dst;
    if (!PRESDataTagQosPolicy_copy(&scratch, &src)) {
        logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "dataTagQosPolicy");
        /* The copy only empties the list on failure; the header is kept. */
        return false;
    }
    dst = scratch;
    return true;
}

int32_t copyToEndpointParameter(const PRESPsServiceEndpointRO &ro, DISCBuiltinEndpointParameter &p,
                                PRESParticipant *participant, int32_t shallow, VRAKWorker *worker,
                                const char *method) noexcept
{
    p.protocolVersion = ro.protocolVersion;
    p.vendorId = ro.vendorId;
    p.productVersion = ro.productVersion;
    if (p.typeInformation != nullptr && isValid(ro.completeTypeObjectV2)) {
        if (!PRESParticipant_getTypeInformationFromTypeObjectV2(&participant->typeObjectV2Table, p.typeInformation,
                                                                &ro.completeTypeObjectV2, &ro.minimalTypeObjectV2,
                                                                worker)) {
            logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "TypeObject V2 TypeInformation");
            return 0;
        }
    }
    if (shallow) {
        p.dataTagQosPolicy = ro.dataTagQosPolicy;
        p.typeObjectV1 = isValid(ro.typeObjectV1)
                             ? const_cast<ORXCdrTypeObject *>(PRESParticipant_getTypeObject(
                                   &participant->typeObjectTable, nullptr, &ro.typeObjectV1, worker))
                             : nullptr;
        return 1;
    }
    if (p.dataTagQosPolicy.tags.items != nullptr &&
        !PRESDataTagQosPolicy_copy(&p.dataTagQosPolicy, &ro.dataTagQosPolicy)) {
        logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "data tag qos policy");
        return 0;
    }
    return 1;
}

/* names in the order they are handed out: the alias first when the
 * record announces under it and has one. */
int32_t orderNames(VRAKWeakReference out[PRES_PS_ENDPOINT_NAME_COUNT_MAX], const VRAKWeakReference *names,
                   int32_t count, bool aliasFirst) noexcept
{
    if (count < 1) count = 1;
    if (count > PRES_PS_ENDPOINT_NAME_COUNT_MAX) count = PRES_PS_ENDPOINT_NAME_COUNT_MAX;
    out[0] = names[aliasFirst && count > 1 ? 1 : 0];
    if (count > 1) out[1] = names[aliasFirst ? 0 : 1];
    return count;
}

int32_t copyNames(const PRESPsServiceEndpointRO *ro, PRESParticipant *participant, char *topicName, char *typeName,
                  PRESSequenceString *topicAliases, PRESSequenceString *typeAliases, bool aliasFirst,
                  VRAKWorker *worker) noexcept
{
    VRAKWeakReference topics[PRES_PS_ENDPOINT_NAME_COUNT_MAX], types[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    const int32_t topicCount = orderNames(topics, ro->topicNames, ro->topicNameCount, aliasFirst);
    const int32_t typeCount = orderNames(types, ro->typeNames, ro->typeNameCount, aliasFirst);
    PRESTopicTypeNames names = {
        topicName,  PRES_LOCATOR_FILTER_NAME_BOUND, typeName, PRES_LOCATOR_FILTER_NAME_BOUND, nullptr, topicAliases,
        typeAliases};
    return PRESParticipant_copyTopicStrings(&participant->topicTypeTable, &names, nullptr, topics, topicCount, types,
                                            typeCount, 0, worker);
}

} // namespace

extern "C" {

int32_t PRESPsServiceEndpointRO_copyAliases(VRAKWeakReference names[PRES_PS_ENDPOINT_NAME_COUNT_MAX], int32_t *count,
                                            PRESParticipant *participant, const PRESSequenceString *aliases,
                                            const VRAKWeakReference *primary, int32_t lookupOnly,
                                            VRAKWorker *worker) noexcept
{
    const char *const method = "PRESPsServiceEndpointRO_copyAliases";
    VRAKWeakReference alias[1];
    int32_t found = 0;
    if (!hasNoStrings(aliases)) {
        const int32_t ok = lookupOnly
                               ? PRESParticipant_lookupStringWeakReferences(aliases, alias, &found, participant, worker)
                               : PRESParticipant_addStringWeakReferences(aliases, alias, &found, participant, worker);
        if (!ok) {
            logError(worker, method, lookupOnly ? ORX_LOG_FAILED_TO_FIND_TEMPLATE : ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "alias strings");
            return 0;
        }
    }
    names[0] = *primary;
    if (found > 0) names[1] = alias[0];
    *count = 1 + (found > 0 ? 1 : 0);
    return 1;
}

void PRESPsServiceEndpointRO_releaseAliases(PRESPsServiceEndpointRO *ro, PRESParticipant *participant,
                                            VRAKWorker *worker) noexcept
{
    if (ro->topicNameCount > 1)
        (void)PRESParticipant_removeStringWeakReference(participant, &ro->topicNames[1], worker);
    if (ro->typeNameCount > 1) (void)PRESParticipant_removeStringWeakReference(participant, &ro->typeNames[1], worker);
    if (ro->topicNameCount > 1) ro->topicNameCount = 1;
    if (ro->typeNameCount > 1) ro->typeNameCount = 1;
}

int32_t PRESPsServiceEndpointRO_registerAliases(PRESPsEndpointROAliases *aliases,
                                                const DISCBuiltinEndpointParameter *parameter,
                                                PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    const char *const method = "PRESPsServiceEndpointRO_registerAliases";
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference topics[PRES_PS_ENDPOINT_NAME_COUNT_MAX], types[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t topicCount = 0, typeCount = 0;
    if (!PRESPsServiceEndpointRO_copyAliases(topics, &topicCount, participant, &parameter->topicAliasNames, &none, 0,
                                             worker)) {
        logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "topic alias strings");
        return 0;
    }
    if (!PRESPsServiceEndpointRO_copyAliases(types, &typeCount, participant, &parameter->typeAliasNames, &none, 0,
                                             worker)) {
        logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "type alias strings");
        if (topicCount > 1) (void)PRESParticipant_removeStringWeakReference(participant, &topics[1], worker);
        return 0;
    }
    aliases->topicAlias = topicCount > 1 ? topics[1] : none;
    aliases->typeAlias = typeCount > 1 ? types[1] : none;
    return 1;
}

void PRESPsServiceEndpointRO_unregisterAliases(PRESPsEndpointROAliases *aliases, PRESParticipant *participant,
                                               VRAKWorker *worker) noexcept
{
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (isValid(aliases->topicAlias)) {
        (void)PRESParticipant_removeStringWeakReference(participant, &aliases->topicAlias, worker);
    }
    if (isValid(aliases->typeAlias)) {
        (void)PRESParticipant_removeStringWeakReference(participant, &aliases->typeAlias, worker);
    }
    aliases->topicAlias = aliases->typeAlias = none;
}

namespace {

/* The parts of a property copy besides the aliases: versions, data tags,
 * primary names and type objects, into next. */
bool fillFromProperty(PRESPsServiceEndpointRO &next, const DISCBuiltinEndpointParameter &parameter,
                      int32_t useAliasAsPrimaryName, const PRESPsEndpointVersion &version,
                      const PRESPsEndpointROReferences &references, int32_t lookupOnly, const char *method,
                      VRAKWorker *worker) noexcept
{
    next.protocolVersion = version.protocolVersion;
    next.vendorId = version.vendorId;
    next.productVersion = version.productVersion;
    next.useAliasAsPrimaryName = useAliasAsPrimaryName;
    if (!copyDataTags(next.dataTagQosPolicy, parameter.dataTagQosPolicy, lookupOnly, method, worker)) return false;
    next.typeObjectV1 = references.typeObjectV1;
    next.minimalTypeObjectV2 = references.minimalTypeObjectV2;
    next.completeTypeObjectV2 = references.completeTypeObjectV2;
    return true;
}

/* names[0] the primary, names[1] the alias when valid. */
void setNames(VRAKWeakReference names[PRES_PS_ENDPOINT_NAME_COUNT_MAX], int32_t *count,
              const VRAKWeakReference &primary, const VRAKWeakReference &alias) noexcept
{
    names[0] = primary;
    *count = 1;
    if (isValid(alias)) {
        names[1] = alias;
        *count = 2;
    }
}

} // namespace

int32_t PRESPsServiceEndpointRO_copyFromPropertyWithAliases(
    PRESPsServiceEndpointRO *ro, const DISCBuiltinEndpointParameter *parameter, int32_t useAliasAsPrimaryName,
    const PRESPsEndpointVersion *version, const PRESPsEndpointROReferences *references,
    const PRESPsEndpointROAliases *aliases, VRAKWorker *worker) noexcept
{
    /* Built aside: ro changes only once every step has passed. */
    PRESPsServiceEndpointRO next = *ro;
    if (!fillFromProperty(next, *parameter, useAliasAsPrimaryName, *version, *references, 0,
                          "PRESPsServiceEndpointRO_copyFromPropertyWithAliases", worker)) {
        return 0;
    }
    setNames(next.topicNames, &next.topicNameCount, references->topicName, aliases->topicAlias);
    setNames(next.typeNames, &next.typeNameCount, references->typeName, aliases->typeAlias);
    *ro = next;
    return 1;
}

int32_t PRESPsServiceEndpointRO_copyFromProperty(PRESPsServiceEndpointRO *ro,
                                                 const DISCBuiltinEndpointParameter *parameter,
                                                 int32_t useAliasAsPrimaryName, const PRESPsEndpointVersion *version,
                                                 PRESParticipant *participant,
                                                 const PRESPsEndpointROReferences *references, int32_t lookupOnly,
                                                 VRAKWorker *worker) noexcept
{
    const char *const method = "PRESPsServiceEndpointRO_copyFromProperty";
    if (!lookupOnly) {
        PRESPsEndpointROAliases aliases;
        if (!PRESPsServiceEndpointRO_registerAliases(&aliases, parameter, participant, worker)) {
            logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "alias strings");
            return 0;
        }
        if (!PRESPsServiceEndpointRO_copyFromPropertyWithAliases(ro, parameter, useAliasAsPrimaryName, version,
                                                                 references, &aliases, worker)) {
            PRESPsServiceEndpointRO_unregisterAliases(&aliases, participant, worker);
            return 0;
        }
        return 1;
    }
    PRESPsServiceEndpointRO next = *ro;
    if (!PRESPsServiceEndpointRO_copyAliases(next.topicNames, &next.topicNameCount, participant,
                                             &parameter->topicAliasNames, &references->topicName, 1, worker) ||
        !PRESPsServiceEndpointRO_copyAliases(next.typeNames, &next.typeNameCount, participant,
                                             &parameter->typeAliasNames, &references->typeName, 1, worker)) {
        logError(worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "alias strings");
        return 0;
    }
    if (!fillFromProperty(next, *parameter, useAliasAsPrimaryName, *version, *references, 1, method, worker)) return 0;
    *ro = next;
    return 1;
}

int32_t PRESPsServiceWriterRO_copyFromProperty(PRESPsServiceEndpointRO *ro, const PRESPsWriterProperty *property,
                                               const PRESPsEndpointVersion *version, PRESParticipant *participant,
                                               const PRESPsEndpointROReferences *references, int32_t lookupOnly,
                                               VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceEndpointRO_copyFromProperty(ro, &property->parameter.common, property->useAliasAsPrimaryName,
                                                  version, participant, references, lookupOnly, worker)) {
        logError(worker, "PRESPsServiceWriterRO_copyFromProperty", ORX_LOG_FAILED_TO_COPY_TEMPLATE, "endpoint ro");
        return 0;
    }
    ro->endpointKindMask = property->endpointKindMask;
    return 1;
}

int32_t PRESPsServiceReaderRO_copyFromProperty(PRESPsServiceEndpointRO *ro, const PRESPsReaderProperty *property,
                                               const PRESPsEndpointVersion *version, PRESParticipant *participant,
                                               const PRESPsEndpointROReferences *references, int32_t lookupOnly,
                                               VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceEndpointRO_copyFromProperty(ro, &property->parameter.common, property->useAliasAsPrimaryName,
                                                  version, participant, references, lookupOnly, worker)) {
        logError(worker, "PRESPsServiceReaderRO_copyFromProperty", ORX_LOG_FAILED_TO_COPY_TEMPLATE, "endpoint ro");
        return 0;
    }
    ro->endpointKindMask = property->endpointKindMask;
    return 1;
}

int32_t PRESPsServiceEndpointRO_copyToParameter(const PRESPsServiceEndpointRO *ro,
                                                DISCBuiltinEndpointParameter *parameter, PRESParticipant *participant,
                                                int32_t shallow, VRAKWorker *worker) noexcept
{
    return copyToEndpointParameter(*ro, *parameter, participant, shallow, worker,
                                   "PRESPsServiceEndpointRO_copyToParameter");
}

int32_t PRESPsServiceWriterRO_copyToProperty(const PRESPsServiceEndpointRO *ro, PRESPsWriterProperty *property,
                                             PRESParticipant *participant, int32_t shallow, VRAKWorker *worker) noexcept
{
    property->endpointKindMask = ro->endpointKindMask;
    if (!PRESPsServiceEndpointRO_copyToParameter(ro, &property->parameter.common, participant, shallow, worker)) {
        logError(worker, "PRESPsServiceWriterRO_copyToProperty", ORX_LOG_FAILED_TO_COPY_TEMPLATE, "writer parameter");
        return 0;
    }
    property->useAliasAsPrimaryName = ro->useAliasAsPrimaryName;
    return 1;
}

int32_t PRESPsServiceReaderRO_copyToProperty(const PRESPsServiceEndpointRO *ro, PRESPsReaderProperty *property,
                                             PRESParticipant *participant, int32_t shallow, VRAKWorker *worker) noexcept
{
    property->endpointKindMask = ro->endpointKindMask;
    if (!PRESPsServiceEndpointRO_copyToParameter(ro, &property->parameter.common, participant, shallow, worker)) {
        logError(worker, "PRESPsServiceReaderRO_copyToProperty", ORX_LOG_FAILED_TO_COPY_TEMPLATE, "reader parameter");
        return 0;
    }
    property->useAliasAsPrimaryName = ro->useAliasAsPrimaryName;
    return 1;
}

int32_t PRESPsServiceEndpointRO_copyTopicStrings(const PRESPsServiceEndpointRO *ro, PRESParticipant *participant,
                                                 char *topicName, char *typeName, PRESSequenceString *topicAliases,
                                                 PRESSequenceString *typeAliases, VRAKWorker *worker) noexcept
{
    return copyNames(ro, participant, topicName, typeName, topicAliases, typeAliases, ro->useAliasAsPrimaryName != 0,
                     worker);
}

int32_t PRESPsServiceEndpointRO_copyPrimaryTopicStrings(const PRESPsServiceEndpointRO *ro, PRESParticipant *participant,
                                                        char *topicName, char *typeName,
                                                        PRESSequenceString *topicAliases,
                                                        PRESSequenceString *typeAliases, VRAKWorker *worker) noexcept
{
    return copyNames(ro, participant, topicName, typeName, topicAliases, typeAliases, false, worker);
}

} // extern "C"
