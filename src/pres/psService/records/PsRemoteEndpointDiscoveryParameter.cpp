/* A remote row back into its discovery parameter
 * (PsRemoteEndpointDiscoveryParameter.h): the row is copied shallow into
 * the service's own parameter (names into scratch buffers) while its RW
 * area is open, then every member is written into the discovery
 * parameter's buffers, each bounded by that buffer's maximum. */
#include "pres/psService/records/PsRemoteEndpointDiscoveryParameter.h"

#include <string.h>

#include "pres/common/EndpointParameter.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {
namespace {

const char *const RDP_WRITER_METHOD = "PRESPsService_getRemoteWriterPublicationParameter";
const char *const RDP_READER_METHOD = "PRESPsService_getRemoteReaderSubscriptionParameter";
/* The builtin sample's topic and type name buffers. */
const size_t RDP_NAME_BUFFER_SIZE = 256;
/* The second per-worker cursor of the remote tables: the getters run
 * inside the type resolution's use of the first one (the endpoint
 * configuration listener is called with it positioned on the row). */
const int32_t RDP_CURSOR_INDEX = 1;

/* The member that did not fit, or null. */
using Misfit = const char *;

bool rdpIsSet(const VRAKWeakReference *reference) noexcept
{
    return reference != nullptr && reference->manager != nullptr && reference->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* text into a buffer of size bytes (null buffer: skipped). */
bool rdpCopyName(char *buffer, size_t size, const char *text) noexcept
{
    if (buffer == nullptr) return true;
    const char *from = text != nullptr ? text : "";
    const size_t n = strlen(from);
    if (n >= size) return false;
    memcpy(buffer, from, n + 1);
    return true;
}

bool rdpCopyOctets(PRESSequenceOctet &out, const PRESSequenceOctet *in) noexcept
{
    out.length = 0;
    if (in == nullptr || in->length == 0 || out.buffer == nullptr) return true;
    return PRESSequenceOctet_copy(&out, in) == PRES_RETURN_OK;
}

bool rdpCopyProperties(PRESSequenceProperty &out, const PRESSequenceProperty *in) noexcept
{
    out.length = 0;
    out.stringUsed = 0;
    if (in == nullptr || in->length == 0 || out.items == nullptr) return true;
    return PRESSequenceProperty_copy(&out, in) != 0;
}

/* A string list into the buffer out already has (never reallocated). */
bool rdpCopyStrings(PRESSequenceString &out, const PRESSequenceString *in) noexcept
{
    out.length = 0;
    if (in == nullptr || in->length == 0 || in->buffer == nullptr || out.buffer == nullptr) return true;
    if (in->length > out.maximum) return false;
    memcpy(out.buffer, in->buffer, in->length);
    out.length = in->length;
    return true;
}

/* The row's joined partition ("a,b") back into its list of names. */
bool rdpSplitPartition(PRESSequenceString &out, const char *joined) noexcept
{
    out.length = 0;
    if (joined == nullptr || joined[0] == '\0') return true;
    if (out.buffer == nullptr) return true;
    const size_t n = strlen(joined) + 1;
    if (n > out.maximum) return false;
    for (size_t i = 0; i < n; ++i) out.buffer[i] = joined[i] == ',' ? '\0' : joined[i];
    out.length = (uint32_t)n;
    return true;
}

void rdpCopyLocators(DISCBuiltinEndpointLocatorList &out, const PRESPsRemoteLocatorList &in) noexcept
{
    int32_t count = in.count < 0 ? 0 : in.count;
    if (count > DISC_BUILTIN_ENDPOINT_LOCATOR_MAX) count = DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    out.isDefault = count == 0 ? 1 : 0;
    out.count = count;
    for (int32_t i = 0; i < count; ++i) {
        out.locators[i] = in.locators[i];
        out.locators[i].hostname = nullptr; /* the row's text goes with its area */
    }
}

void rdpCopyPlainMembers(DISCBuiltinEndpointParameter &c, const PRESPsRemoteEndpointParameter &e) noexcept
{
    rdpCopyLocators(c.unicastLocator, e.unicastLocator);
    c.groupObjectID = e.groupOid;
    c.durabilityQosPolicy.kind = e.durabilityKind;
    c.reliabilityQosPolicy = e.reliabilityQosPolicy;
    c.livelinessQosPolicy = e.livelinessQosPolicy;
    c.ownershipKind = e.ownershipKind;
    c.presentationQosPolicy = e.presentationQosPolicy;
    c.destinationOrderQosPolicy = e.destinationOrderQosPolicy;
    c.deadlinePeriod = e.deadlinePeriod;
    c.latencyBudget = e.latencyBudget;
    c.virtualGuid = e.virtualGuid;
    c.serviceQosPolicy.kind = e.serviceQosPolicyKind;
    c.protocolVersion = e.protocolVersion;
    c.vendorId = e.vendorId;
    c.productVersion = e.productVersion;
    c.disablePositiveAcks = e.disableAcks;
    c.orxSecurityAttributes = e.orxSecurityAttributes;
    c.relatedEndpointGuid = e.relatedGuid;
    c.typeProperties = e.typeProperties;
    c.securityProtectionInfo = e.securityProtectionInfo;
    c.securityAlgorithmInfo = e.securityAlgorithmInfo;
    c.dataRepresentationQosPolicy = e.dataRepresentationQosPolicy;
}

Misfit rdpCopyBufferedMembers(DISCBuiltinEndpointParameter &c, const PRESPsRemoteEndpointParameter &e) noexcept
{
    if (!rdpCopyName(c.topic, RDP_NAME_BUFFER_SIZE, e.topicName)) return "topic name";
    if (!rdpCopyName(c.typeName, RDP_NAME_BUFFER_SIZE, e.typeName)) return "type name";
    if (!rdpCopyName(c.entityName.name, PRES_ENTITY_NAME_MAX + 1, e.entityName)) return "entity name";
    if (!rdpCopyName(c.entityName.roleName, PRES_ENTITY_NAME_MAX + 1, e.roleName)) return "role name";
    if (!rdpCopyOctets(c.userDataQosPolicy, e.userData)) return "user data";
    if (!rdpCopyOctets(c.groupDataQosPolicy, e.groupData)) return "group data";
    if (!rdpCopyOctets(c.topicDataQosPolicy, e.topicData)) return "topic data";
    if (!rdpCopyProperties(c.propertyQosPolicy.value, e.propertyList)) return "property list";
    if (!rdpCopyProperties(c.dataTagQosPolicy.tags, e.dataTags)) return "data tags";
    if (!rdpCopyStrings(c.topicAliasNames, e.topicAliasNames)) return "topic aliases";
    if (!rdpCopyStrings(c.typeAliasNames, e.typeAliasNames)) return "type aliases";
    if (!rdpSplitPartition(c.partitionQosPolicy, e.partition)) return "partition";
    return nullptr;
}

/* The identifiers of the row's TypeObject v2 records into the parameter's
 * type information, when it has storage and the row has records. */
Misfit rdpCopyTypeInformation(PRESPsService *service, DISCBuiltinEndpointParameter &c,
                              const PRESPsServiceRemoteEndpointRO &ro, VRAKWorker *worker) noexcept
{
    if (c.typeInformation == nullptr) return nullptr;
    if (!rdpIsSet(&ro.completeTypeObjectV2) && !rdpIsSet(&ro.minimalTypeObjectV2)) return nullptr;
    PRESParticipant *participant = service->core.participant;
    if (!PRESParticipant_getTypeInformationFromTypeObjectV2(&participant->typeObjectV2Table, c.typeInformation,
                                                            &ro.completeTypeObjectV2, &ro.minimalTypeObjectV2,
                                                            worker)) {
        return "type information";
    }
    return nullptr;
}

Misfit rdpFillCommon(PRESPsService *service, DISCBuiltinEndpointParameter &c, const PRESPsRemoteEndpointParameter &e,
                     const PRESPsServiceRemoteEndpointRO &ro, VRAKWorker *worker) noexcept
{
    rdpCopyPlainMembers(c, e);
    const Misfit misfit = rdpCopyBufferedMembers(c, e);
    return misfit != nullptr ? misfit : rdpCopyTypeInformation(service, c, ro, worker);
}

/* What a getter needs: its table and how to copy its row. */
struct RdpQuery {
    PRESPsService *service;
    const char *method;
    const char *table;
    VRAKCursorPerWorker *perWorker;
    const VRAKWeakReference *endpointWR;
    const MIGRtpsGuid *guid;
    PRESReturnCode_t *failReason;
    VRAKWorker *worker;
};

/* The row's cursor, positioned; null (logged, *failReason set) when the
 * cursor cannot be had or the row is gone. */
VRAKCursor *rdpOpenRow(const RdpQuery &q) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (q.perWorker == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(q.perWorker, &cursor, nullptr, q.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, q.worker, q.method, VRAK_LOG_CURSOR_START_FAILURE_s, q.table);
        return nullptr;
    }
    const bool found = rdpIsSet(q.endpointWR) ? VRAKCursor_gotoWeakReference(cursor, nullptr, q.endpointWR) != 0
                                              : q.guid != nullptr && VRAKCursor_gotoKeyEqual(cursor, nullptr, q.guid);
    if (!found) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, q.worker, q.method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, q.table);
        *q.failReason = PRES_RETURN_NOT_FOUND;
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* Runs fill(ro, rw) with the row's areas open; the query's result. */
template <typename RO, typename RW, typename Fill>
int32_t rdpWithRow(const RdpQuery &q, Fill fill) noexcept
{
    *q.failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = rdpOpenRow(q);
    if (cursor == nullptr) return 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    const auto *rw = static_cast<const RW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == nullptr) {
        const bool removed = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
        PRESPsServiceCore_logParam(removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, q.worker, q.method,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", q.table);
        if (removed) *q.failReason = PRES_RETURN_NOT_FOUND;
        VRAKCursor_finish(cursor);
        return 0;
    }
    const auto *ro = static_cast<const RO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    Misfit misfit = ro == nullptr ? "ro" : fill(*ro, *rw);
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    if (misfit != nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, q.worker, q.method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   misfit);
        return 0;
    }
    *q.failReason = PRES_RETURN_OK;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsService_getRemoteWriterPublicationParameter(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                          struct PRESPsPublicationParameter *parameter,
                                                          const struct VRAKWeakReference *endpointWR,
                                                          const struct MIGRtpsGuid *guid,
                                                          struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_OK;
    const RdpQuery q = {service,
                        RDP_WRITER_METHOD,
                        PRES_PS_SERVICE_REMOTE_WRITER_TABLE,
                        service->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_WRITER][RDP_CURSOR_INDEX],
                        endpointWR,
                        guid,
                        failReason != nullptr ? failReason : &ignored,
                        worker};
    return rdpWithRow<PRESPsServiceRemoteWriterRO, PRESPsServiceRemoteWriterRW>(
        q, [&](const PRESPsServiceRemoteWriterRO &ro, const PRESPsServiceRemoteWriterRW &rw) -> Misfit {
            PRESPsRemoteEndpointNames names;
            PRESPsRemoteWriterParameter w;
            memset(&w, 0, sizeof(w));
            if (!PRESPsServiceRemoteWriter_copyToParameter(service, &w, &names, &ro, &rw, worker)) {
                return "remote writer parameter";
            }
            parameter->sendQueueSize = w.endpoint.queueSize;
            parameter->strength = w.strength;
            parameter->maxSampleSerializedSize = w.maxSampleSerializedSize;
            parameter->lifespan = w.lifespan;
            parameter->groupVirtualGuid = w.groupVirtualGuid;
            parameter->topicQueryPublicationProperty = w.topicQueryPublicationProperty;
            parameter->locatorFilterQosProperty.length = 0;
            return rdpFillCommon(service, parameter->common, w.endpoint, ro.endpoint, worker);
        });
}

int32_t PRESPsService_getRemoteReaderSubscriptionParameter(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           struct PRESPsSubscriptionParameter *parameter,
                                                           const struct VRAKWeakReference *endpointWR,
                                                           const struct MIGRtpsGuid *guid,
                                                           struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_OK;
    const RdpQuery q = {service,
                        RDP_READER_METHOD,
                        PRES_PS_SERVICE_REMOTE_READER_TABLE,
                        service->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][RDP_CURSOR_INDEX],
                        endpointWR,
                        guid,
                        failReason != nullptr ? failReason : &ignored,
                        worker};
    return rdpWithRow<PRESPsServiceRemoteReaderRO, PRESPsServiceRemoteReaderRW>(
        q, [&](const PRESPsServiceRemoteReaderRO &ro, const PRESPsServiceRemoteReaderRW &rw) -> Misfit {
            PRESPsRemoteEndpointNames names;
            PRESPsRemoteReaderParameter r;
            memset(&r, 0, sizeof(r));
            if (!PRESPsServiceRemoteReader_copyToParameter(service, &r, &names, &ro, &rw, worker)) {
                return "remote reader parameter";
            }
            parameter->recvQueueSize = r.endpoint.queueSize;
            parameter->multicastLocator = r.multicastLocator;
            parameter->multicastLocator.hostname = nullptr;
            parameter->expectsInlineQos = r.expectsInlineQos;
            parameter->minimumSeparation = r.minimumSeparation;
            parameter->expectsVirtualHB = r.expectsVirtualHB;
            parameter->typeConsistency = r.typeConsistency;
            return rdpFillCommon(service, parameter->common, r.endpoint, ro.endpoint, worker);
        });
}
