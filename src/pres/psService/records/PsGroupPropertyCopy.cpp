/* Copies between a publisher's or subscriber's property and its group
 * record. */
#include "pres/psService/records/PsGroupPropertyCopy.h"

#include <string.h>

#include "pres/PresLog.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "pres/psService/records/PsEndpointVariableCopy_impl.h"

using namespace zeph::pres::detail;

namespace {

/* One group record's property members, writer or reader. */
struct GroupMembers {
    PRESPsGroupPresentation *presentation;
    uint8_t *publisherSettings; /* null: a subscriber */
    int32_t *groupSettingA;
    int32_t *groupSettingB;
    PRESSequenceOctet *groupData;
    PRESEntityNameQosPolicy *name;
    VRAKWeakReference *partition;
};

struct GroupSource {
    const PRESPsGroupPresentation *presentation;
    const uint8_t *publisherSettings;
    int32_t groupSettingA;
    int32_t groupSettingB;
    const PRESSequenceOctet *groupData;
    const PRESEntityNameQosPolicy *name;
    const PRESPartitionDescriptor *partition;
};

/* The names a copy logs under. */
struct GroupNames {
    const char *method;
    const char *record; /* "pres psWriterGroup" or "pres psReaderGroup" */
    const char *copyName;
};

void logAny(const char *method, const char *what, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, ORX_LOG_ANY_FAILURE_s, what);
}

int32_t refuse(PRESReturnCode_t *failReason, const char *method, const char *what, VRAKWorker *worker) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method,
                           ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s", what);
    if (failReason != nullptr) *failReason = PRES_RETURN_IMMUTABLE_POLICY;
    return 0;
}

bool fixedMembersDiffer(const GroupMembers &g, const GroupSource &src) noexcept
{
    return memcmp(g.presentation, src.presentation, sizeof(*g.presentation)) != 0 ||
           (g.publisherSettings != nullptr &&
            memcmp(g.publisherSettings, src.publisherSettings, PRES_PS_PUBLISHER_SETTINGS_SIZE) != 0) ||
           *g.groupSettingB != src.groupSettingB || !sameEntityName(*g.name, *src.name);
}

/* Every refusal and every storage check, before anything is taken. */
int32_t checkGroupCopy(PRESReturnCode_t *failReason, const GroupMembers &g, const GroupSource &src,
                       PRESParticipant *participant, int32_t enabled, int32_t readProtectedWriters,
                       const GroupNames &names, VRAKWorker *worker) noexcept
{
    if (enabled) {
        if (fixedMembersDiffer(g, src)) return refuse(failReason, names.method, names.record, worker);
        if (readProtectedWriters > 0 &&
            PRESQosTable_isPartitionChanged(participant, g.partition, src.partition, worker)) {
            return refuse(failReason, names.method,
                          "PartitionQosPolicy while there are non-volatile writers that protect read access", worker);
        }
    } else if (!entityNameFits(*g.name, *src.name)) {
        logAny(names.method, names.copyName, worker);
        return 0;
    }
    if (!octetsFit(*g.groupData, *src.groupData)) {
        logAny(names.method, "copySequenceOctet", worker);
        return 0;
    }
    return 1;
}

int32_t copyGroup(PRESReturnCode_t *failReason, const GroupMembers &g, const GroupSource &src,
                  PRESParticipant *participant, int32_t enabled, int32_t readProtectedWriters, const GroupNames &names,
                  VRAKWorker *worker) noexcept
{
    if (!checkGroupCopy(failReason, g, src, participant, enabled, readProtectedWriters, names, worker)) return 0;
    /* The partition is the last step that can fail; it changes the
     * reference only on success. */
    if (!PRESQosTable_copyPartitionFromProperty(participant, g.partition, nullptr, src.partition, worker)) {
        logAny(names.method, "copy partition from property to rw", worker);
        return 0;
    }
    if (!enabled) {
        *g.presentation = *src.presentation;
        if (g.publisherSettings != nullptr)
            memcpy(g.publisherSettings, src.publisherSettings, PRES_PS_PUBLISHER_SETTINGS_SIZE);
        *g.groupSettingB = src.groupSettingB;
        (void)PRESEntityNameQosPolicy_copyI(g.name, src.name, 0);
    }
    *g.groupSettingA = src.groupSettingA;
    if (src.groupData->length == 0) {
        g.groupData->length = 0;
    } else {
        (void)PRESSequenceOctet_copy(g.groupData, src.groupData);
    }
    return 1;
}

/* The copy back, common to both kinds. */
int32_t copyGroupOut(const GroupMembers &g, PRESPsGroupPresentation &presentation, uint8_t *publisherSettings,
                     int32_t &groupSettingA, int32_t &groupSettingB, PRESSequenceOctet &groupData,
                     PRESPartitionDescriptor &partition, PRESEntityNameQosPolicy &name, PRESParticipant *participant,
                     const GroupNames &names, VRAKWorker *worker) noexcept
{
    presentation = *g.presentation;
    if (publisherSettings != nullptr) memcpy(publisherSettings, g.publisherSettings, PRES_PS_PUBLISHER_SETTINGS_SIZE);
    groupSettingA = *g.groupSettingA;
    groupSettingB = *g.groupSettingB;
    if (groupData.buffer != nullptr && PRESSequenceOctet_copy(&groupData, g.groupData) != PRES_RETURN_OK) {
        logAny(names.method, "copy group data", worker);
        return 0;
    }
    if (partition.characters != nullptr) {
        if (g.partition->manager == nullptr || g.partition->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
            partition.length = 0;
            if (partition.capacity > 0) partition.characters[0] = '\0';
        } else if (!PRESQosTable_copyPartitionString(participant, &partition, g.partition, worker)) {
            logAny(names.method, "copy partition to property", worker);
            return 0;
        }
    }
    if ((name.name != nullptr || name.roleName != nullptr) && !PRESEntityNameQosPolicy_copyI(&name, g.name, 0)) {
        logAny(names.method, names.copyName, worker);
        return 0;
    }
    return 1;
}

GroupMembers membersOf(PRESPsServiceWriterGroupRW &rw) noexcept
{
    return GroupMembers{&rw.presentation,       rw.publisherSettings, &rw.groupSettingA, &rw.groupSettingB,
                        &rw.groupDataQosPolicy, &rw.publisherName,    &rw.partition};
}

GroupMembers membersOf(PRESPsServiceReaderGroupRW &rw) noexcept
{
    return GroupMembers{&rw.presentation,   nullptr,      &rw.groupSettingA, &rw.groupSettingB, &rw.groupDataQosPolicy,
                        &rw.subscriberName, &rw.partition};
}

const GroupNames kWriterFrom = {"PRESPsServiceWriterGroupRW_copyFromProperty", "pres psWriterGroup",
                                "copyPublisherName"};
const GroupNames kReaderFrom = {"PRESPsServiceReaderGroupRW_copyFromProperty", "pres psReaderGroup",
                                "copySubscriberName"};
const GroupNames kWriterTo = {"PRESPsServiceWriterGroupRW_copyToProperty", "pres psWriterGroup", "copyPublisherName"};
const GroupNames kReaderTo = {"PRESPsServiceReaderGroupRW_copyToProperty", "pres psReaderGroup", "copySubscriberName"};

void releasePartition(VRAKWeakReference &partition, PRESPsService *service, VRAKWorker *worker) noexcept
{
    if (partition.manager != nullptr && partition.slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
        (void)PRESQosTable_removePartition(service->core.participant, &partition, worker);
    }
    partition = VRAK_WEAK_REFERENCE_INITIALIZER;
}

bool takeNameBuffer(char *&buffer, const char *given) noexcept
{
    if (given == nullptr || buffer != nullptr) return true;
    ORXOsapiHeap_allocateString(&buffer, PRES_ENTITY_NAME_MAX);
    return buffer != nullptr;
}

void freeNameBuffer(char *&buffer) noexcept
{
    if (buffer != nullptr) ORXOsapiHeap_freeString(buffer);
    buffer = nullptr;
}

/* The group-data buffer and the name buffers of a new record. */
int32_t takeStorage(PRESSequenceOctet &groupData, PRESEntityNameQosPolicy &name, VRAKFastBufferPool *pool,
                    const PRESSequenceOctet &givenData, const PRESEntityNameQosPolicy &givenName, const char *method,
                    VRAKWorker *worker) noexcept
{
    if (givenData.length > 0 && groupData.buffer == nullptr && pool != nullptr) {
        groupData.buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBuffer(pool));
        if (groupData.buffer == nullptr) {
            logAny(method, "group data buffer", worker);
            return 0;
        }
        groupData.maximum = (uint32_t)VRAKFastBufferPool_getBufferSize(pool);
        groupData.length = 0;
    }
    if (!takeNameBuffer(name.name, givenName.name) || !takeNameBuffer(name.roleName, givenName.roleName)) {
        logAny(method, "entity name buffer", worker);
        return 0;
    }
    return 1;
}

void releaseStorage(PRESSequenceOctet &groupData, PRESEntityNameQosPolicy &name, VRAKFastBufferPool *pool) noexcept
{
    if (groupData.buffer != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, groupData.buffer);
    groupData = PRESSequenceOctet{0, 0, nullptr};
    freeNameBuffer(name.name);
    freeNameBuffer(name.roleName);
}

} // namespace

extern "C" {

int32_t PRESPsServiceWriterGroupRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceWriterGroupRW *groupRW,
                                                    PRESPsService *service, const PRESPsWriterGroupProperty *property,
                                                    int32_t enabled, VRAKWorker *worker) noexcept
{
    const GroupSource src = {&property->presentation, property->publisherSettings, property->groupSettingA,
                             property->groupSettingB, &property->groupData,        &property->entityName,
                             &property->partition};
    return copyGroup(failReason, membersOf(*groupRW), src, service->core.participant, enabled,
                     groupRW->readProtectedNonVolatileWriterCount, kWriterFrom, worker);
}

int32_t PRESPsServiceReaderGroupRW_copyFromProperty(PRESReturnCode_t *failReason, PRESPsServiceReaderGroupRW *groupRW,
                                                    PRESPsService *service, const PRESPsReaderGroupProperty *property,
                                                    int32_t enabled, VRAKWorker *worker) noexcept
{
    const PRESPsReaderGroupSettings &settings = *property->settings;
    const GroupSource src = {&property->presentation, nullptr,
                             settings.groupSettingA,  settings.groupSettingB,
                             &property->groupData,    &settings.entityName,
                             &property->partition};
    return copyGroup(failReason, membersOf(*groupRW), src, service->core.participant, enabled, 0, kReaderFrom, worker);
}

int32_t PRESPsServiceWriterGroupRW_copyToProperty(const PRESPsServiceWriterGroupRW *groupRW,
                                                  PRESPsWriterGroupProperty *property, PRESPsService *service,
                                                  VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterGroupRW &rw = const_cast<PRESPsServiceWriterGroupRW &>(*groupRW);
    return copyGroupOut(membersOf(rw), property->presentation, property->publisherSettings, property->groupSettingA,
                        property->groupSettingB, property->groupData, property->partition, property->entityName,
                        service->core.participant, kWriterTo, worker);
}

int32_t PRESPsServiceReaderGroupRW_copyToProperty(const PRESPsServiceReaderGroupRW *groupRW,
                                                  PRESPsReaderGroupProperty *property, PRESPsService *service,
                                                  VRAKWorker *worker) noexcept
{
    PRESPsServiceReaderGroupRW &rw = const_cast<PRESPsServiceReaderGroupRW &>(*groupRW);
    PRESPsReaderGroupSettings &settings = *property->settings;
    return copyGroupOut(membersOf(rw), property->presentation, nullptr, settings.groupSettingA, settings.groupSettingB,
                        property->groupData, property->partition, settings.entityName, service->core.participant,
                        kReaderTo, worker);
}

int32_t PRESPsServiceWriterGroupRW_initializePropertyStorage(PRESPsServiceWriterGroupRW *groupRW,
                                                             PRESPsService *service,
                                                             const PRESPsWriterGroupProperty *property,
                                                             VRAKWorker *worker) noexcept
{
    return takeStorage(groupRW->groupDataQosPolicy, groupRW->publisherName, service->core.writerPools.groupDataPool,
                       property->groupData, property->entityName,
                       "PRESPsServiceWriterGroupRW_initializePropertyStorage", worker);
}

int32_t PRESPsServiceReaderGroupRW_initializePropertyStorage(PRESPsServiceReaderGroupRW *groupRW,
                                                             PRESPsService *service,
                                                             const PRESPsReaderGroupProperty *property,
                                                             VRAKWorker *worker) noexcept
{
    return takeStorage(groupRW->groupDataQosPolicy, groupRW->subscriberName, service->core.readerPools.groupDataPool,
                       property->groupData, property->settings->entityName,
                       "PRESPsServiceReaderGroupRW_initializePropertyStorage", worker);
}

void PRESPsServiceWriterGroupRW_finalizeProperty(PRESPsServiceWriterGroupRW *groupRW, PRESPsService *service,
                                                 VRAKWorker *worker) noexcept
{
    releasePartition(groupRW->partition, service, worker);
    releaseStorage(groupRW->groupDataQosPolicy, groupRW->publisherName, service->core.writerPools.groupDataPool);
}

void PRESPsServiceReaderGroupRW_finalizeProperty(PRESPsServiceReaderGroupRW *groupRW, PRESPsService *service,
                                                 VRAKWorker *worker) noexcept
{
    releasePartition(groupRW->partition, service, worker);
    releaseStorage(groupRW->groupDataQosPolicy, groupRW->subscriberName, service->core.readerPools.groupDataPool);
}

} // extern "C"
