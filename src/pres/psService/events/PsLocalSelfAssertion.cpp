/* Asserting a local endpoint as a remote endpoint of its own service. See
 * PsLocalSelfAssertion.h.
 *
 * Records: the endpoint's row of "pres psWriter" or "pres psReader" is
 * read under a short cursor (linkOpenWriter / linkOpenReader) into a
 * SelfAssertion record of the caller's stack: the parameter with its
 * names, partition text, locators, group and topic data in buffers of the
 * record, so nothing
 * points into the row once it is closed. The assertion then copies the
 * parameter into the remote row; the record's locators are finalized
 * afterwards (they may own host names).
 */
#include "pres/psService/events/PsLocalSelfAssertion.h"

#include <stddef.h>
#include <string.h>

#include "event/generator/Generator.h"
#include "netio/common/Locator.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/Participant.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "vrak/database/Database.h"

using namespace zeph::pres::detail;

namespace {

const char *const SELF_ASSERT = "PRESPsService_assertLocalEndpointAsRemote";

/* One self-assertion: what the row gave, in storage of its own. */
struct SelfAssertion {
    PRESPsService *service;
    VRAKWorker *worker;
    bool writer;
    bool asked; /* the row asks to be asserted */
    MIGRtpsGuid guid;
    char topic[256];
    char type[256];
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
    PRESPsRemoteWriterParameter writerParameter;
    PRESPsRemoteReaderParameter readerParameter;
    uint8_t *filterBlock; /* the reader's content filter block (heap), or null */
    /* The group's and the topic's data, copied (heap blocks, or null). */
    PRESSequenceOctet groupData;
    PRESSequenceOctet topicData;
};

PRESPsRemoteEndpointParameter &selfEndpoint(SelfAssertion &s) noexcept
{
    return s.writer ? s.writerParameter.endpoint : s.readerParameter.endpoint;
}

/* Names, versions, partition and locators: what both kinds announce from
 * the read-only area, the group's partition and the participant. */
bool selfFillCommon(SelfAssertion &s, const PRESPsServiceEndpointRO &ro, const VRAKWeakReference &partition,
                    const DISCBuiltinEndpointLocatorList *given,
                    const PRESDataRepresentationQosPolicy &representation) noexcept
{
    PRESParticipant *participant = s.service->core.participant;
    PRESPsRemoteEndpointParameter &e = selfEndpoint(s);
    e.participantGuid = participant->guid;
    e.messageGuidPrefix =
        MIGRtpsGuidPrefix{participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    if (!PRESPsServiceEndpointRO_copyPrimaryTopicStrings(&ro, participant, s.topic, s.type, nullptr, nullptr,
                                                         s.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "topic strings");
        return false;
    }
    e.topicName = s.topic;
    e.typeName = s.type;
    e.protocolVersion = ro.protocolVersion;
    e.vendorId = ro.vendorId;
    e.productVersion = ro.productVersion;
    e.dataRepresentationQosPolicy = representation;
    s.partition[0] = '\0';
    if (partition.manager != nullptr && partition.slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
        PRESPartitionDescriptor descriptor = {(uint32_t)sizeof(s.partition), 0, s.partition};
        if (!PRESQosTable_copyPartitionString(participant, &descriptor, &partition, s.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                       "partition");
            return false;
        }
    }
    e.partition = s.partition[0] != '\0' ? s.partition : nullptr;
    int32_t count = 0;
    const int32_t givenCount = given != nullptr ? given->count : 0;
    if (!PRESParticipant_fillLocalEndpointLocator(
            participant, &count, e.unicastLocator.locators, givenCount, given != nullptr ? given->locators : nullptr,
            &representation, s.guid.objectId, PRES_ENDPOINT_LOCATOR_MODE_LIST, &participant->property, s.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "endpoint locators");
        return false;
    }
    e.unicastLocator.count = count < 0                                    ? 0
                             : count < PRES_PS_REMOTE_UNICAST_LOCATOR_MAX ? count
                                                                          : PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;
    return true;
}

/* A copy of in (which points into another record) in a heap block of
 * the record's own; false (logged) when it cannot be had. */
bool selfKeepOctets(SelfAssertion &s, PRESSequenceOctet &out, const PRESSequenceOctet &in, const char *what) noexcept
{
    out = {0, 0, nullptr};
    if (in.length == 0 || in.buffer == nullptr) return true;
    out.buffer = static_cast<uint8_t *>(ORXOsapiHeap_malloc(in.length));
    if (out.buffer == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   what);
        return false;
    }
    memcpy(out.buffer, in.buffer, in.length);
    out.length = out.maximum = in.length;
    return true;
}

/* The current group data of the endpoint's group (groupRef, in table) and
 * topic data of its topic, which a change of either announces again. */
bool selfFillData(SelfAssertion &s, int32_t table, const VRAKWeakReference *groupRef,
                  const VRAKWeakReference &topicRef) noexcept
{
    PRESPsRemoteEndpointParameter &e = selfEndpoint(s);
    if (groupRef != nullptr) {
        VRAKCursor *cursor = nullptr;
        const int32_t index = PS_SERVICE_TABLE_CURSOR_COUNTS[table] - 1;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(s.service->core.cursors[table][index], &cursor, nullptr,
                                                         s.worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, VRAK_LOG_CURSOR_START_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return false;
        }
        const PRESSequenceOctet *data = nullptr;
        void *rw = VRAKCursor_gotoWeakReference(cursor, nullptr, groupRef) != 0
                       ? VRAKCursor_modifyReadWriteArea(cursor, nullptr)
                       : nullptr;
        if (rw != nullptr) {
            data = table == PRES_PS_SERVICE_TABLE_WRITER_GROUP
                       ? &static_cast<const PRESPsServiceWriterGroupRW *>(rw)->groupDataQosPolicy
                       : &static_cast<const PRESPsServiceReaderGroupRW *>(rw)->groupDataQosPolicy;
        }
        const bool kept = data != nullptr && selfKeepOctets(s, s.groupData, *data, "group data");
        VRAKCursor_finish(cursor);
        if (!kept) {
            if (data == nullptr) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_GET_FAILURE_s,
                                      PS_SERVICE_TABLE_NAMES[table]);
            }
            return false;
        }
        e.groupData = &s.groupData;
    }
    PRESSequenceOctet topicData = {0, 0, nullptr};
    if (topicRef.manager != nullptr &&
        PRESParticipant_getTopicDataFromLocalTopic(s.service->core.participant, &topicData, &topicRef, s.worker)) {
        if (!selfKeepOctets(s, s.topicData, topicData, "topic data")) return false;
        e.topicData = &s.topicData;
    }
    return true;
}

/* The QoS both kinds of record settings hold under the same names. */
template <typename Settings>
void selfFillQos(PRESPsRemoteEndpointParameter &e, const Settings &q) noexcept
{
    e.reliabilityQosPolicy = q.reliabilityQosPolicy;
    e.livelinessQosPolicy = q.livelinessQosPolicy;
    e.durabilityKind = q.durabilityQosPolicy.kind;
    e.ownershipKind = q.ownershipKind;
    e.destinationOrderQosPolicy = q.destinationOrderQosPolicy;
    e.deadlinePeriod = q.deadline;
    e.virtualGuid = q.virtualGuid;
    e.serviceQosPolicyKind = q.serviceQosPolicyKind;
}

/* The publication data of an enabled writer. */
bool selfFillWriter(SelfAssertion &s, const LinkWriterSide &w) noexcept
{
    const PRESPsServiceWriterRW &rw = *w.rw;
    const PRESPsServiceWriterPropertyRW &q = rw.settings;
    s.guid = w.ro->guid;
    s.asked = rw.assertAsRemoteEndpoint != 0 && (w.ro->endpoint.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) != 0;
    if (!s.asked) return true;
    PRESPsRemoteWriterParameter &p = s.writerParameter;
    PRESPsRemoteEndpointParameter &e = p.endpoint;
    selfFillQos(e, q);
    e.presentationQosPolicy.accessScope = rw.accessScope;
    e.latencyBudget = rw.latencyBudget;
    e.queueSize = q.sendQueueSize;
    p.strength = q.strength;
    p.lifespan = rw.lifespanDuration;
    p.lifespanUseSourceTimestamp = rw.lifespanUseSourceTimestamp;
    /* One session per protocol-writer session, within what a remote row
     * may hold; no first sequence numbers: nothing was announced yet. */
    const int32_t sessions = rw.enabledWriter != nullptr ? rw.enabledWriter->sessionCount : 1;
    p.sessionCount = sessions < 1                                   ? 1
                     : sessions < PRES_PS_REMOTE_WRITER_SESSION_MAX ? sessions
                                                                    : PRES_PS_REMOTE_WRITER_SESSION_MAX;
    p.sessionSns = nullptr;
    return selfFillCommon(s, w.ro->endpoint, q.partition, &q.unicastLocator, q.dataRepresentationQosPolicy) &&
           selfFillData(s, PRES_PS_SERVICE_TABLE_WRITER_GROUP,
                        rw.handle.group != nullptr ? &rw.handle.group->groupRef : nullptr, rw.handle.topicRef);
}

/* The reader's content filter (held in the separate form) as the one block
 * a remote reader announces: the four strings, each with its NUL, then the
 * parameters. The block is the record's own, freed with the record. */
bool selfFillFilter(SelfAssertion &s, const PRESContentFilterProperty &held) noexcept
{
    PRESContentFilterProperty &out = s.readerParameter.contentFilterProperty;
    if (held.contentFilterName == nullptr) return true;
    const char *texts[] = {held.contentFilterName, held.relatedTopicName, held.filterName, held.filterExpression};
    size_t used = 0;
    for (const char *t : texts) used += strlen(t != nullptr ? t : "") + 1;
    if (held.length < used) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "content filter property");
        return false;
    }
    s.filterBlock = static_cast<uint8_t *>(ORXOsapiHeap_malloc(held.length));
    if (s.filterBlock == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, s.worker, SELF_ASSERT, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "content filter property");
        return false;
    }
    char *pointers[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const char *t = texts[i] != nullptr ? texts[i] : "";
        const size_t n = strlen(t) + 1;
        memcpy(s.filterBlock + at, t, n);
        pointers[i] = reinterpret_cast<char *>(s.filterBlock + at);
        at += n;
    }
    if (held.length > at) memcpy(s.filterBlock + at, held.parameters, held.length - at);
    out.maximum = (int32_t)held.length;
    out.length = held.length;
    out.buffer = s.filterBlock;
    out.contentFilterName = pointers[0];
    out.relatedTopicName = pointers[1];
    out.filterName = pointers[2];
    out.filterExpression = pointers[3];
    out.parameters = s.filterBlock + at;
    out.parameterCount = held.parameterCount;
    return true;
}

/* The subscription data of an enabled reader, with its content filter: the
 * writers of its own participant filter for it as a peer's would. */
bool selfFillReader(SelfAssertion &s, const LinkReaderSide &r) noexcept
{
    const PRESPsServiceReaderRW &rw = *r.rw;
    const PRESPsServiceReaderPropertyRW &q = rw.settings;
    s.guid = rw.entity->guid;
    const uint32_t kind = s.guid.objectId & 0xFFu;
    s.asked = rw.assertAsRemoteEndpoint != 0 && r.ro != nullptr &&
              (r.ro->endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) != 0 && kind != 0x3C && kind != 0x3D;
    if (!s.asked) return true;
    PRESPsRemoteReaderParameter &p = s.readerParameter;
    PRESPsRemoteEndpointParameter &e = p.endpoint;
    selfFillQos(e, q);
    e.presentationQosPolicy.accessScope = q.accessScope;
    e.latencyBudget = q.latencyBudget;
    e.queueSize = q.recvQueueSize;
    e.disableAcks = q.disablePositiveAcks;
    p.multicastLocator = q.multicastLocator;
    p.expectsInlineQos = q.expectsInlineQos;
    p.minimumSeparation = q.minimumSeparation;
    p.typeConsistency = q.typeConsistency;
    return selfFillFilter(s, q.contentFilterProperty) &&
           selfFillCommon(s, *r.ro, q.partition, nullptr, q.dataRepresentationQosPolicy) &&
           selfFillData(s, PRES_PS_SERVICE_TABLE_READER_GROUP,
                        rw.entity->group != nullptr ? &rw.entity->group->groupRef : nullptr, rw.entity->topicRef);
}

/* Reads the row of rowRef (closed again on return); false (logged) on a
 * failure. */
bool selfReadRow(SelfAssertion &s, const VRAKWeakReference *rowRef) noexcept
{
    LinkPairCursors c;
    if (s.writer) {
        LinkWriterSide w;
        const LinkOpen open = linkOpenWriter(s.service, &c, rowRef, &w, s.worker);
        if (open != LinkOpen::READY) return open == LinkOpen::HANDLED;
        return selfFillWriter(s, w);
    }
    LinkReaderSide r;
    const LinkOpen open = linkOpenReader(s.service, &c, rowRef, &r, s.worker);
    if (open != LinkOpen::READY) return open == LinkOpen::HANDLED;
    return selfFillReader(s, r);
}

void selfFinalizeLocators(SelfAssertion &s) noexcept
{
    PRESPsRemoteLocatorList &list = selfEndpoint(s).unicastLocator;
    for (int32_t i = 0; i < list.count; ++i) ORXNetioLocator_finalize(&list.locators[i]);
    list.count = 0;
}

/* The assertion of the endpoint of class cls whose row is rowRef: see
 * PRESPsService_assertLocalEndpointAsRemote. */
int32_t selfAssertRow(PRESPsService *service, PRESReturnCode_t *failReason, int32_t cls,
                      const VRAKWeakReference *rowRef, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    SelfAssertion *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, SelfAssertion)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SELF_ASSERT, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "self-assertion");
        if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
        return 0;
    }
    memset(s, 0, sizeof(*s));
    s->service = service;
    s->worker = worker;
    s->writer = cls == PRES_PS_ENDPOINT_CLASS_WRITER;
    s->readerParameter.multicastLocator.kind = -1;
    int32_t result = 1;
    if (!selfReadRow(*s, rowRef)) {
        result = 0;
        reason = PRES_RETURN_ERROR;
    } else if (s->asked) {
        const void *parameter =
            s->writer ? static_cast<const void *>(&s->writerParameter) : static_cast<const void *>(&s->readerParameter);
        result = PRESPsService_assertRemoteEndpointEx(service, &reason, &s->guid, parameter, 1, 0, worker);
        if (!result && reason != PRES_RETURN_IGNORED) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SELF_ASSERT, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                       "Remote endpoint");
        }
    }
    selfFinalizeLocators(*s);
    if (s->filterBlock != nullptr) ORXOsapiHeap_free(s->filterBlock);
    if (s->groupData.buffer != nullptr) ORXOsapiHeap_free(s->groupData.buffer);
    if (s->topicData.buffer != nullptr) ORXOsapiHeap_free(s->topicData.buffer);
    ORXOsapiHeap_freeStructure(s);
    if (!result && failReason != nullptr) *failReason = reason;
    return result;
}

/* The cookie of the topic-data re-assertion: the endpoint row's reference,
 * then its object id (which gives the class). Both take part in merging a
 * pending event. */
struct SelfReassertCookie {
    VRAKWeakReference rowRef;
    uint32_t objectId;
};
static_assert(sizeof(SelfReassertCookie) <= sizeof(ORXEventCookie), "the cookie holds the re-assertion");
const int32_t SELF_REASSERT_COOKIE_LENGTH = static_cast<int32_t>(sizeof(VRAKWeakReference) + sizeof(uint32_t));

} // namespace

int32_t PRESPsService_assertLocalEndpointAsRemote(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                  void *endpoint, struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || endpoint == nullptr) {
        if (failReason != nullptr) *failReason = PRES_RETURN_BAD_PARAMETER;
        return 0;
    }
    const uint32_t objectId = static_cast<PRESPsWriter *>(endpoint)->guid.objectId;
    const int32_t cls = PRESPsService_endpointClassOfObjectId(objectId);
    if (cls == 0) {
        if (failReason != nullptr) *failReason = PRES_RETURN_BAD_PARAMETER;
        return 0;
    }
    const VRAKWeakReference *rowRef = cls == PRES_PS_ENDPOINT_CLASS_WRITER
                                          ? &static_cast<PRESPsWriter *>(endpoint)->writerRef
                                          : &static_cast<PRESPsReader *>(endpoint)->readerRef;
    return selfAssertRow(service, failReason, cls, rowRef, worker);
}

int32_t PRESPsService_postTopicDataReassertEvent(struct PRESPsService *service, const struct VRAKWeakReference *rowRef,
                                                 uint32_t objectId) noexcept
{
    if (service == nullptr || rowRef == nullptr || service->facadeEventGenerator == nullptr) return 0;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    SelfReassertCookie c;
    memset(&c, 0, sizeof(c));
    c.rowRef = *rowRef;
    c.objectId = objectId;
    memcpy(cookie.u.bytes, &c, sizeof(c));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "ON TOPIC DATA CHANGE";
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(service->facadeEventGenerator, &zero, &zero, &service->topicDataReassertListener,
                                       &cookie, SELF_REASSERT_COOKIE_LENGTH, &info) != 0
               ? 1
               : 0;
}

int32_t PRESPsService_onTopicDataReassertEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                               struct ORXNtpTime *, const struct ORXNtpTime *,
                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                               const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    if (listener == nullptr || cookie == nullptr) return 0;
    PRESPsService *service =
        reinterpret_cast<PRESPsService *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                          offsetof(PRESPsService, topicDataReassertListener));
    if (!service->core.enabled) return 0;
    SelfReassertCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    const int32_t cls = PRESPsService_endpointClassOfObjectId(c.objectId);
    if (cls == 0) return 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!selfAssertRow(service, &reason, cls, &c.rowRef, worker) && reason != PRES_RETURN_IGNORED) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SELF_ASSERT, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "endpoint with its new topic data");
    }
    return 0;
}
