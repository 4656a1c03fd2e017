/* A group's whole property changed after creation, and its endpoints told
 * of a new group data or partition (PsGroupPropertyChange.h).
 *
 * Records: the group's row ("pres psWriterGroup" / "pres psReaderGroup")
 * takes the property through the group copies (PsGroupPropertyCopy.h);
 * each endpoint row of the group ("pres psWriter" / "pres psReader", keyed
 * group object id then endpoint object id) takes the group's partition
 * reference. The announcement is one heap record per call, rebuilt for
 * each endpoint; it points into the rows and the group data, which stay
 * put while the service's area is held.
 *
 * Sequence: setGroupPropertyFromProperty -> (service area) group row
 * copied, row left -> notify: per endpoint row entered, partition taken,
 * announcement built, row left -> modify event posted, listener called,
 * self-assertion -> next endpoint. */
#include "pres/psService/access/PsGroupPropertyChange.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/PartitionTable.h"
#include "pres/psService/events/PsEndpointAnnouncement.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsServiceEntity_impl.h"

using namespace zeph::pres::detail;

namespace {

const char *const GPC_SET = "PRESPsService_setGroupPropertyFromProperty";
const char *const GPC_NOTIFY_WRITER = "PRESPsService_notifyOfWriterGroupDataOrPartitionChange";
const char *const GPC_NOTIFY_READER = "PRESPsService_notifyOfReaderGroupDataOrPartitionChange";

/* What one endpoint hands on once its row is left. */
struct GpcEndpoint {
    void *endpoint;
    MIGRtpsGuid guid;
    VRAKWeakReference rowRef;
    uint16_t kindMask;
    bool enabled;
    bool announced; /* the announcement was built */
    bool selfAsserted;
};

/* One notification walk. */
struct GpcWalk {
    PRESPsService *service;
    bool writer;
    const PRESSequenceOctet *groupData;
    const VRAKWeakReference *partition;
    bool partitionChanged;
    PRESPsEndpointAnnouncement *announcement;
    const char *method;
    VRAKWorker *worker;
};

bool gpcQueueOnlyReader(bool writer, const MIGRtpsGuid &guid) noexcept
{
    const uint32_t kindByte = guid.objectId & 0xFFu;
    return !writer && (kindByte == 0x3Cu || kindByte == 0x3Du);
}

/* The endpoint at the cursor (its row entered): takes the partition and,
 * when enabled, has its announcement built. */
void gpcUpdateRow(GpcWalk &w, ScopedCursor &c, GpcEndpoint &out) noexcept
{
    const int32_t cls = w.writer ? PRES_PS_ENDPOINT_CLASS_WRITER : PRES_PS_ENDPOINT_CLASS_READER;
    VRAKWeakReference *partition = w.writer ? &static_cast<PRESPsServiceWriterRW *>(c.rw)->settings.partition
                                            : &static_cast<PRESPsServiceReaderRW *>(c.rw)->settings.partition;
    if (w.partitionChanged) *partition = *w.partition;
    out.endpoint = endpointOfRow(cls, c.rw);
    out.enabled = out.endpoint != nullptr && endpointState(cls, out.endpoint) == PRES_PS_ENTITY_STATE_ENABLED;
    if (!out.enabled) return;
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c.cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, w.method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[endpointTableOfClass(cls)]);
        out.enabled = false;
        return;
    }
    out.guid = *endpointGuid(cls, out.endpoint);
    out.rowRef = *endpointRef(cls, out.endpoint);
    out.kindMask = ro->endpoint.endpointKindMask;
    out.selfAsserted = (w.writer ? static_cast<PRESPsServiceWriterRW *>(c.rw)->assertAsRemoteEndpoint
                                 : static_cast<PRESPsServiceReaderRW *>(c.rw)->assertAsRemoteEndpoint) != 0;
    if (gpcQueueOnlyReader(w.writer, out.guid)) return;
    out.announced = PRESPsService_buildEndpointAnnouncement(w.announcement, w.service, w.writer ? 1 : 0, ro, c.rw,
                                                            nullptr, PRESPsService_groupObjectIdOfEndpointRow(c.cursor),
                                                            w.method, w.worker) != 0;
    if (!out.announced) return;
    /* The group's new data (the rows keep none of their own). */
    DISCBuiltinEndpointParameter &common =
        w.writer ? w.announcement->writer.parameter.common : w.announcement->reader.parameter.common;
    common.groupDataQosPolicy = *w.groupData;
}

/* The endpoint's row is left: the modify event (after a partition change,
 * matched kinds), the listener, the self-assertion. */
void gpcTellEndpoint(GpcWalk &w, const GpcEndpoint &e) noexcept
{
    const bool matched = (e.kindMask & 1u) != 0;
    const uint16_t eventMask = w.partitionChanged ? e.kindMask : static_cast<uint16_t>(e.kindMask & ~1u);
    PRESPsService_announceLocalEndpointChange(
        w.service, &e.guid, &e.rowRef, eventMask, "ON PARTITION CHANGE",
        e.announced ? PRESPsEndpointAnnouncement_property(w.announcement, w.writer ? 1 : 0) : nullptr,
        e.announced ? 1 : 0, w.method, w.worker);
    if (matched && e.selfAsserted && !gpcQueueOnlyReader(w.writer, e.guid) &&
        !PRESPsService_assertLocalEndpointAsRemote(w.service, nullptr, e.endpoint, w.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, w.method, ORX_LOG_ANY_FAILURE_s,
                              "assertLocalEndpointAsRemote");
    }
}

int32_t gpcNotify(GpcWalk &w, uint32_t groupObjectId) noexcept
{
    if (!ORXOsapiHeap_allocateStructure(&w.announcement, struct PRESPsEndpointAnnouncement)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, w.method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "announcement");
        return 0;
    }
    const int32_t kind = w.writer ? PRES_PS_GROUP_KIND_PUBLISHER : PRES_PS_GROUP_KIND_SUBSCRIBER;
    /* The walk leaves the row (closing it again is harmless) before the
     * endpoint is told, so that discovery and the self-assertion may enter
     * it. */
    const int32_t result =
        forEachEndpointOfGroup(w.service, kind, groupObjectId, ENDPOINT_HANDLE_GROUP_WALK, w.method, w.worker,
                               [&](ScopedCursor &c, void *) {
                                   GpcEndpoint e = {};
                                   gpcUpdateRow(w, c, e);
                                   c.close();
                                   if (e.enabled) gpcTellEndpoint(w, e);
                                   /* the aliases of this endpoint's announcement */
                                   PRESPsEndpointAnnouncement_finalize(w.announcement);
                                   return true;
                               })
            ? 1
            : 0;
    ORXOsapiHeap_freeStructure(w.announcement);
    w.announcement = nullptr;
    return result;
}

bool gpcSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

bool gpcSameOctets(const PRESSequenceOctet &a, const PRESSequenceOctet &b) noexcept
{
    return a.length == b.length && (a.length == 0 || memcmp(a.buffer, b.buffer, a.length) == 0);
}

/* The group's row before and after the copy. */
struct GpcChange {
    bool taken;
    bool groupDataChanged;
    bool partitionChanged;
    uint32_t groupObjectId;
    PRESSequenceOctet groupData;
    VRAKWeakReference partition;
};

/* Copies the property into the group's row (entered by c); the row is
 * left by the caller. */
GpcChange gpcCopy(PRESPsService *service, PRESReturnCode_t *failReason, int32_t kind, const void *group,
                  ScopedCursor &c, const void *property, VRAKWorker *worker) noexcept
{
    GpcChange change = {};
    const bool publisher = kind == PRES_PS_GROUP_KIND_PUBLISHER;
    PRESSequenceOctet *data = publisher ? &static_cast<PRESPsServiceWriterGroupRW *>(c.rw)->groupDataQosPolicy
                                        : &static_cast<PRESPsServiceReaderGroupRW *>(c.rw)->groupDataQosPolicy;
    VRAKWeakReference *partition = publisher ? &static_cast<PRESPsServiceWriterGroupRW *>(c.rw)->partition
                                             : &static_cast<PRESPsServiceReaderGroupRW *>(c.rw)->partition;
    const PRESSequenceOctet &newData = publisher ? static_cast<const PRESPsWriterGroupProperty *>(property)->groupData
                                                 : static_cast<const PRESPsReaderGroupProperty *>(property)->groupData;
    const VRAKWeakReference oldPartition = *partition;
    change.groupDataChanged = !gpcSameOctets(*data, newData);
    const int32_t enabled = groupState(kind, group) == PRES_PS_ENTITY_STATE_ENABLED ? 1 : 0;
    change.taken = (publisher ? PRESPsServiceWriterGroupRW_copyFromProperty(
                                    failReason, static_cast<PRESPsServiceWriterGroupRW *>(c.rw), service,
                                    static_cast<const PRESPsWriterGroupProperty *>(property), enabled, worker)
                              : PRESPsServiceReaderGroupRW_copyFromProperty(
                                    failReason, static_cast<PRESPsServiceReaderGroupRW *>(c.rw), service,
                                    static_cast<const PRESPsReaderGroupProperty *>(property), enabled, worker)) != 0;
    if (!change.taken) return change;
    change.partitionChanged = !gpcSameReference(oldPartition, *partition);
    change.groupObjectId = groupGuid(kind, group)->objectId;
    change.groupData = *data;
    change.partition = *partition;
    return change;
}

} // namespace

int32_t PRESPsService_notifyOfWriterGroupDataOrPartitionChange(struct PRESPsService *service, uint32_t groupObjectId,
                                                               const struct PRESSequenceOctet *groupData,
                                                               const struct VRAKWeakReference *partition,
                                                               int32_t partitionChanged,
                                                               struct VRAKWorker *worker) noexcept
{
    GpcWalk w = {service, true, groupData, partition, partitionChanged != 0, nullptr, GPC_NOTIFY_WRITER, worker};
    return gpcNotify(w, groupObjectId);
}

int32_t PRESPsService_notifyOfReaderGroupDataOrPartitionChange(struct PRESPsService *service, uint32_t groupObjectId,
                                                               const struct PRESSequenceOctet *groupData,
                                                               const struct VRAKWeakReference *partition,
                                                               int32_t partitionChanged,
                                                               struct VRAKWorker *worker) noexcept
{
    GpcWalk w = {service, false, groupData, partition, partitionChanged != 0, nullptr, GPC_NOTIFY_READER, worker};
    return gpcNotify(w, groupObjectId);
}

int32_t PRESPsService_setGroupPropertyFromProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                   void *group, const void *property,
                                                   struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t kind =
        group != nullptr
            ? PRESPsService_groupKindOfObjectId(static_cast<const PRESPsWriterGroup *>(group)->guid.objectId)
            : 0;
    if (kind == 0 || property == nullptr) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GPC_SET, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GPC_SET, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    GpcChange change = {};
    {
        ScopedCursor c;
        const char *table = PS_SERVICE_TABLE_NAMES[groupTableOfKind(kind)];
        if (!c.start(service, groupTableOfKind(kind), GROUP_HANDLE_OPERATION, false, GPC_SET, worker)) {
            /* logged */
        } else if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, groupRef(kind, group))) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GPC_SET, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        } else if (c.open() == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GPC_SET, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        } else {
            change = gpcCopy(service, failReason, kind, group, c, property, worker);
        }
    }
    if (change.taken) setReason(failReason, PRES_RETURN_OK);
    if (change.taken && (change.groupDataChanged || change.partitionChanged)) {
        const int32_t told =
            kind == PRES_PS_GROUP_KIND_PUBLISHER
                ? PRESPsService_notifyOfWriterGroupDataOrPartitionChange(service, change.groupObjectId,
                                                                         &change.groupData, &change.partition,
                                                                         change.partitionChanged ? 1 : 0, worker)
                : PRESPsService_notifyOfReaderGroupDataOrPartitionChange(service, change.groupObjectId,
                                                                         &change.groupData, &change.partition,
                                                                         change.partitionChanged ? 1 : 0, worker);
        if (!told) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GPC_SET, ORX_LOG_ANY_FAILURE_s,
                                  "Notify of group or partition change");
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GPC_SET, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return change.taken ? 1 : 0;
}
