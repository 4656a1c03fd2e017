/* Pooled storage of local endpoint records; see PsLocalEndpointStorage_impl.h. */
#include "pres/psService/records/PsLocalEndpointStorage_impl.h"

#include "pres/common/PoolSequence.h"
#include "pres/participant/Participant.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic.h"
#include "pres/topicType/LocalTypeRegistration.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {

namespace {

struct StoragePools {
    VRAKFastBufferPool *userData;
    VRAKFastBufferPool *property;
    VRAKFastBufferPool *endpointGroups;
    VRAKFastBufferPool *name;
    int32_t propertyCount, propertyString;
};

StoragePools poolsOf(const PRESPsService *service, bool writer) noexcept
{
    const PRESPsServiceCore &core = service->core;
    const PRESPsServiceProperty &p = core.property;
    if (writer) {
        return {core.writerPools.userDataPool,     core.writerPools.propertyPool, core.writerEndpointGroupPool,
                core.writerGroupPublisherNamePool, p.writerPropertyCountMax,      p.writerPropertyStringMax};
    }
    return {core.readerPools.userDataPool,     core.readerPools.propertyPool, core.readerEndpointGroupPool,
            core.readerGroupPublisherNamePool, p.readerPropertyCountMax,      p.readerPropertyStringMax};
}

bool takeName(char *&slot, const char *given, VRAKFastBufferPool *pool) noexcept
{
    if (given == nullptr || slot != nullptr) return true;
    slot = pool != nullptr ? static_cast<char *>(VRAKFastBufferPool_getBuffer(pool)) : nullptr;
    if (slot == nullptr) return false;
    slot[0] = '\0';
    return true;
}

void returnName(char *&slot, VRAKFastBufferPool *pool) noexcept
{
    if (slot != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, slot);
    slot = nullptr;
}

bool fail(const char *method, const char *what, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", what);
    return false;
}

} // namespace

void returnNameBuffersGivenUp(PRESPsService *service, bool writer, PRESEntityNameQosPolicy &name,
                              const PRESEntityNameQosPolicy &given) noexcept
{
    if (service == nullptr) return;
    const StoragePools pools = poolsOf(service, writer);
    if (given.name == nullptr) returnName(name.name, pools.name);
    if (given.roleName == nullptr) returnName(name.roleName, pools.name);
}

LocalEndpointStorage writerStorageOf(PRESPsServiceWriterPropertyRW &s) noexcept
{
    return {&s.userDataQosPolicy, &s.propertyQosPolicy.value, &s.requiredEndpointGroups, &s.publicationName};
}

LocalEndpointStorage readerStorageOf(PRESPsServiceReaderPropertyRW &s) noexcept
{
    return {&s.userDataQosPolicy, &s.propertyQosPolicy.value, &s.requiredEndpointGroups, &s.subscriptionName};
}

bool takeLocalEndpointStorage(PRESPsService *service, bool writer, const LocalEndpointStorage &storage,
                              const DISCBuiltinEndpointParameter &parameter,
                              const PRESSequenceEndpointGroup &endpointGroups, const char *method,
                              VRAKWorker *worker) noexcept
{
    const StoragePools pools = poolsOf(service, writer);
    if (parameter.userDataQosPolicy.length > 0 && storage.userData->buffer == nullptr &&
        (pools.userData == nullptr ||
         !PRESParticipant_initializeSequenceOctetFromPool(storage.userData, pools.userData))) {
        return fail(method, "user data buffer", worker);
    }
    if (parameter.propertyQosPolicy.value.length > 0 && storage.property->items == nullptr &&
        (pools.property == nullptr || pools.propertyCount <= 0 ||
         !PRESParticipant_initializePropertySequenceFromPool(
             (uint32_t)pools.propertyCount, pools.propertyString > 0 ? (uint32_t)pools.propertyString : 0u,
             storage.property, pools.property))) {
        return fail(method, "property buffer", worker);
    }
    const PRESPsServiceProperty &p = service->core.property;
    if (endpointGroups.length > 0 && storage.endpointGroups->items == nullptr &&
        (pools.endpointGroups == nullptr || p.endpointGroupMax <= 0 ||
         !PRESParticipant_initializeEndpointGroupSequenceFromPool(
             (uint32_t)p.endpointGroupMax, (uint32_t)(p.endpointGroupRoleNameMax > 0 ? p.endpointGroupRoleNameMax : 0),
             storage.endpointGroups, pools.endpointGroups))) {
        return fail(method, "endpoint group buffer", worker);
    }
    if (!takeName(storage.name->name, parameter.entityName.name, pools.name) ||
        !takeName(storage.name->roleName, parameter.entityName.roleName, pools.name)) {
        return fail(method, "entity name buffer", worker);
    }
    return true;
}

void releaseLocalEndpointStorage(PRESPsService *service, bool writer, const LocalEndpointStorage &storage) noexcept
{
    const StoragePools pools = poolsOf(service, writer);
    if (storage.userData->buffer != nullptr && pools.userData != nullptr) {
        (void)PRESParticipant_finalizeSequenceOctetToPool(storage.userData, pools.userData);
    }
    if (storage.property->items != nullptr && pools.property != nullptr) {
        PRESParticipant_returnPropertyQosBuffer(pools.property, storage.property);
    }
    if (storage.endpointGroups->items != nullptr && pools.endpointGroups != nullptr) {
        (void)PRESParticipant_finalizeEndpointGroupSequenceToPool(storage.endpointGroups, pools.endpointGroups);
    }
    returnName(storage.name->name, pools.name);
    returnName(storage.name->roleName, pools.name);
}

const DISCBuiltinEndpointParameter &localEndpointParameter(bool writer, const void *property) noexcept
{
    return writer ? static_cast<const PRESPsWriterProperty *>(property)->parameter.common
                  : static_cast<const PRESPsReaderProperty *>(property)->parameter.common;
}

bool copyLocalEndpointRO(PRESPsService *service, bool writer, PRESPsServiceEndpointRO &ro, const void *property,
                         const VRAKWeakReference &topic, const PRESPsEndpointROAliases &aliases, const char *method,
                         VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    const PRESPsServiceProperty &p = service->core.property;
    const DISCBuiltinEndpointParameter &parameter = localEndpointParameter(writer, property);
    PRESPsEndpointROReferences references = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER};
    if (!PRESParticipant_getTopicAndTypeFromWR(participant, nullptr, &references.topicName, nullptr,
                                               &references.typeName, &topic, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "topic and type names");
        return false;
    }
    /* The TypeObjects of the topic's registered type, which the link's
     * type match compares and the announcement carries. */
    PRESLocalTypeRO localType;
    if (!PRESTopic_getLocalTypeRO(&topic, &localType, participant, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "TypeObject from topic");
        return false;
    }
    references.typeObjectV1 = localType.typeObjectV1WR;
    references.minimalTypeObjectV2 = localType.minimalTypeObjectV2WR;
    references.completeTypeObjectV2 = localType.completeTypeObjectV2WR;
    VRAKFastBufferPool *tagPool =
        writer ? service->core.writerPools.dataTagPool : service->core.readerPools.dataTagPool;
    const int32_t tagCount = writer ? p.writerDataTagCountMax : p.readerDataTagCountMax;
    const int32_t tagString = writer ? p.writerDataTagStringMax : p.readerDataTagStringMax;
    if (parameter.dataTagQosPolicy.tags.length > 0 && ro.dataTagQosPolicy.tags.items == nullptr &&
        (tagPool == nullptr || tagCount <= 0 ||
         !PRESParticipant_initializePropertySequenceFromPool(
             (uint32_t)tagCount, tagString > 0 ? (uint32_t)tagString : 0u, &ro.dataTagQosPolicy.tags, tagPool))) {
        return fail(method, "data tag buffer", worker);
    }
    const PRESPsEndpointVersion version = {participant->property.protocolVersion, participant->property.vendorId,
                                           participant->property.productVersion};
    const int32_t useAlias = writer ? static_cast<const PRESPsWriterProperty *>(property)->useAliasAsPrimaryName
                                    : static_cast<const PRESPsReaderProperty *>(property)->useAliasAsPrimaryName;
    if (!PRESPsServiceEndpointRO_copyFromPropertyWithAliases(&ro, &parameter, useAlias, &version, &references, &aliases,
                                                             worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "endpoint ro");
        if (tagPool != nullptr) PRESParticipant_returnPropertyQosBuffer(tagPool, &ro.dataTagQosPolicy.tags);
        return false;
    }
    ro.endpointKindMask = writer ? static_cast<const PRESPsWriterProperty *>(property)->endpointKindMask
                                 : static_cast<const PRESPsReaderProperty *>(property)->endpointKindMask;
    return true;
}

void releaseLocalEndpointRO(PRESPsService *service, bool writer, PRESPsServiceEndpointRO &ro,
                            VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (ro.topicNameCount > 1) {
        (void)PRESParticipant_changeCountInStringWeakReference(participant, &ro.topicNames[1], -1, worker);
        ro.topicNameCount = 1;
    }
    if (ro.typeNameCount > 1) {
        (void)PRESParticipant_changeCountInStringWeakReference(participant, &ro.typeNames[1], -1, worker);
        ro.typeNameCount = 1;
    }
    VRAKFastBufferPool *tagPool =
        writer ? service->core.writerPools.dataTagPool : service->core.readerPools.dataTagPool;
    if (ro.dataTagQosPolicy.tags.items != nullptr && tagPool != nullptr) {
        PRESParticipant_returnPropertyQosBuffer(tagPool, &ro.dataTagQosPolicy.tags);
    }
}

PRESPsEndpointROAliases aliasesOfLocalEndpointRO(const PRESPsServiceEndpointRO &ro) noexcept
{
    PRESPsEndpointROAliases aliases = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    if (ro.topicNameCount > 1) aliases.topicAlias = ro.topicNames[1];
    if (ro.typeNameCount > 1) aliases.typeAlias = ro.typeNames[1];
    return aliases;
}

void removeUnusedLocalEndpointAliases(PRESPsService *service, const PRESPsEndpointROAliases &aliases,
                                      VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (aliases.topicAlias.manager != nullptr) {
        (void)PRESParticipant_removeUnusedStringWeakReference(participant, &aliases.topicAlias, worker);
    }
    if (aliases.typeAlias.manager != nullptr) {
        (void)PRESParticipant_removeUnusedStringWeakReference(participant, &aliases.typeAlias, worker);
    }
}

} // namespace zeph::pres::detail
