/* Enabling a local reader (PsReaderEnable.h).
 *
 * Steps, in order, inside the reader's and the group's rows (opened here
 * for writing under the record's exclusive area, which the service's area
 * held by the caller keeps from changing hands):
 *   attach     the type plug-in's onEndpointAttached (PsEndpointTypePlugin.h);
 *   sizes      the serialized sample maximum size over the data
 *              representations, and the unprotected-channel sample length;
 *   pool       the reader's own sample data pool (PsReaderSamplePool.h);
 *   queue      PRESPsService_createReaderQueue, stored by the queue kind;
 *   conditions the reader's read, query and index conditions on that queue
 *              (PsReaderConditions.h);
 *   protocol   the anonymous reader (kind bit ANONYMOUS), then the reliable
 *              or best-effort reader (kind bit STATEFUL), a reliable
 *              TRANSIENT or PERSISTENT reader that delegates reliability
 *              with a best-effort companion;
 *   state      the unkeyed queue is enabled, the heartbeat response delays
 *              are taken from the reader's protocol settings and the
 *              reader's state becomes enabled.
 * A failure releases what this call made, in the reverse order (the
 * Unwind record), so the reader stays disabled as it was.
 *
 * The queue gets the service's reader-queue listener (PsReaderQueueCreate.cpp).
 * The protocol readers get the service's reader listeners and the
 * reader's weak reference as their reader information; their handles go
 * into the reader's row (reliableReaderRef, bestEffortReaderRef,
 * anonymousReaderRef) and the teardown destroys them.
 */
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/psService/events/PsReaderEnable.h"

#include <string.h>

#include "commend/ber/BeReaderService.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/ReliabilityDefaults.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "commend/srr/SrReaderService.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProtection.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/records/PsLossPercentage.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderConditions.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/events/PsReaderQueueCreate.h"
#include "pres/psService/localEndpoint/PsReaderQueueSettings.h"
#include "pres/psService/localEndpoint/PsReaderSamplePool.h"
#include "pres/psService/localEndpoint/PsEndpointTypePlugin.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const RDEN_METHOD = "PRESPsService_enableLocalReaderWithCursor";
const char *const RDEN_READER_TABLE = "pres psReader";
const char *const RDEN_GROUP_TABLE = "pres psReaderGroup";
const char *const RDEN_UNPROTECTED_LENGTH = "dds.data_reader.unprotected_channels_max_sample_length";
constexpr int32_t RDEN_UNPROTECTED_LENGTH_DEFAULT = 0x100000;
constexpr uint32_t RDEN_SIZE_CAP = 0x7FFFFBFFu;
constexpr int32_t RDEN_DURABILITY_TRANSIENT = 2;
constexpr int32_t RDEN_SERVICE_KIND_PERSISTENCE = 1;

/* What this call made, released on failure in reverse order. */
struct ReUnwind {
    bool attached = false;
    bool pool = false;
    void *queue = nullptr;
    bool conditions = false;
    bool anonymous = false;
    bool reliable = false;
    bool bestEffort = false;
};

struct ReContext {
    PRESPsService *service;
    VRAKCursor *groupCursor;
    VRAKCursor *readerCursor;
    VRAKWorker *worker;
    PRESPsServiceReaderRW *rw;
    PRESPsServiceReaderGroupRW *groupRW;
    const PRESPsServiceEndpointRO *ro;
    VRAKExclusiveArea *recordEa;
    const char *topicName;
    const char *typeName;
    ORXNtpTime now;
    ReUnwind made;
};

bool reOpenRows(ReContext &c) noexcept
{
    c.rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c.readerCursor, nullptr));
    if (c.rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Table \"%s\"",
                                   RDEN_READER_TABLE);
        return false;
    }
    c.groupRW = static_cast<PRESPsServiceReaderGroupRW *>(VRAKCursor_modifyReadWriteArea(c.groupCursor, nullptr));
    if (c.groupRW == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Table \"%s\"", RDEN_GROUP_TABLE);
        return false;
    }
    /* Reader rows share the writer rows' read-only layout. */
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c.readerCursor));
    c.ro = ro != nullptr ? &ro->endpoint : nullptr;
    if (c.ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Read only are of table \"%s\"", RDEN_READER_TABLE);
        return false;
    }
    c.recordEa = VRAKCursor_getRecordEAFnc(c.readerCursor);
    return true;
}

void reCloseRows(ReContext &c) noexcept
{
    if (c.groupRW != nullptr) VRAKCursor_finishReadWriteArea(c.groupCursor);
    if (c.rw != nullptr) VRAKCursor_finishReadWriteArea(c.readerCursor);
    c.groupRW = nullptr;
    c.rw = nullptr;
}

bool reNames(ReContext &c) noexcept
{
    PRESParticipant *participant = c.service->core.participant;
    c.topicName = nullptr;
    c.typeName = nullptr;
    if (participant == nullptr ||
        !PRESParticipant_getTopicAndTypeFromWR(participant, &c.topicName, nullptr, &c.typeName, nullptr,
                                               &c.rw->handle.topicRef, c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Topic and type");
        return false;
    }
    return true;
}

/* The type plug-in's endpoint data, which the sizes and the queue use. */
bool reAttach(ReContext &c) noexcept
{
    if (!PRESPsService_attachReaderToTypePlugin(c.service, c.rw, c.typeName, c.worker)) return false;
    c.made.attached = c.rw->typePluginAttached != 0;
    return true;
}

/* The serialized sample maximum size and the unprotected-channel length. */
bool reSizes(ReContext &c) noexcept
{
    const uint32_t kind = c.rw->handle.guid.objectId & 0x3Fu;
    if (kind == 60 || kind == 61) {
        c.rw->serializedSampleMaxSize = 0;
    } else {
        const uint32_t size = PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(
            c.rw->typePlugin, c.rw->typePluginEndpointData, &c.rw->settings.dataRepresentationQosPolicy, c.worker);
        if (size == 0) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "Non-zero serialized sample max size");
            return false;
        }
        /* Payload protection needs the participant's security block for
         * the encoded size; without it the plain size stands. */
        c.rw->serializedSampleMaxSize = PRESPsService_roundReaderSerializedSampleMaxSize(size, 0);
    }
    PRESParticipant *participant = c.service->core.participant;
    int32_t length = RDEN_UNPROTECTED_LENGTH_DEFAULT;
    if (participant != nullptr &&
        !PRESSequenceProperty_getInt(&participant->property.propertyList, &length, RDEN_UNPROTECTED_LENGTH,
                                     RDEN_UNPROTECTED_LENGTH_DEFAULT)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "%s property", RDEN_UNPROTECTED_LENGTH);
        return false;
    }
    c.rw->unprotectedChannelMaxSampleLength = length;
    return true;
}

bool rePool(ReContext &c) noexcept
{
    if (!PRESPsService_createReaderSamplePool(c.rw, c.worker)) return false;
    c.made.pool = c.rw->sampleDataPool != nullptr;
    return true;
}

bool reQueue(ReContext &c) noexcept
{
    int32_t requestDepth = 0;
    void *queue = PRESPsService_createReaderQueue(c.service, &requestDepth, nullptr, 0, c.groupRW, c.rw, c.topicName,
                                                  c.typeName, c.recordEa, c.worker);
    if (queue == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Reader queue");
        return false;
    }
    c.made.queue = queue;
    if (PRESPsReader_isUnkeyedKind(c.rw->handle.guid.objectId))
        c.rw->readerQueue = static_cast<PRESPsReaderQueue *>(queue);
    else
        c.rw->collator = static_cast<PRESCstReaderCollator *>(queue);
    /* A content filter notified before enabling filters from the first sample. */
    PRESPsService_applyReaderContentFilter(c.rw);
    return true;
}

bool reConditions(ReContext &c) noexcept
{
    if (!PRESPsService_createReaderConditions(c.service, c.rw, c.recordEa, c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Reader conditions");
        return false;
    }
    c.made.conditions = true;
    return true;
}

/* The part of the protocol property every reader service reads. */
void reFillLocalReader(PRESPsService *service, const PRESPsServiceReaderRW *rw, COMMENDLocalReaderProperty *p,
                       VRAKWorker *worker) noexcept
{
    const PRESPsServiceReaderPropertyRW &q = rw->settings;
    const PRESPsReaderFragmentationResourceLimits &f = q.readerResourceLimits.fragmentation;
    p->reassembly = 1;
    p->fragmentPool.initialCount = f.initialFragmentedSamples;
    PRESPsService_getReaderFragmentRoom(&p->fragmentPool.maxCount, &p->fragmentPool.maxFragmentedSamplesPerTable, &f,
                                        q.reliabilityQosPolicy.kind == PRES_PS_RELIABILITY_RELIABLE,
                                        rw->serializedSampleMaxSize);
    p->fragmentPool.maxFragmentsPerSample = f.maxFragmentsPerSample;
    p->fragmentPool.sampleDataSize = static_cast<uint32_t>(rw->serializedSampleMaxSize);
    p->fragmentPool.sampleParamsSize = -1;
    p->fragmentPool.dynamicSampleDataAllocation = f.dynamicallyAllocateFragmentedSamples;
    p->fragmentPool.name = "reader fragments";
    p->builtinMaxSampleSize = rw->unprotectedChannelMaxSampleLength;
    p->multicastLocator = q.multicastLocator;
    PRESParticipant *participant = service->core.participant;
    /* A writer on this host reached through shared memory is not answered
     * over UDP as well. */
    p->udpv4SameHostPreference =
        participant != nullptr && participant->facade != nullptr
            ? PRESLocatorQosPolicy_prefersSharedMemory(participant->facade->configurator, worker)
            : 0;
    p->udpv6SameHostPreference = p->udpv4SameHostPreference;
    int32_t count = 0;
    if (participant != nullptr &&
        PRESParticipant_fillLocalEndpointLocator(participant, &count, p->unicastLocators, 0, nullptr,
                                                 &q.dataRepresentationQosPolicy, rw->handle.guid.objectId, 0,
                                                 &participant->property, worker) &&
        count > 0) {
        p->unicastLocatorCount = count;
    } else {
        /* No locators of its own: the reader receives through the
         * participant's entry ports. */
        p->noEntryports = 1;
    }
    PRESLocalEndpoint_getLossPercentage(&q.propertyQosPolicy.value,
                                        participant != nullptr ? &participant->property.propertyList : nullptr, p,
                                        rw->handle.guid.objectId, worker);
}

} // namespace

void PRESPsService_getReaderFragmentRoom(int32_t *maxSamples, int32_t *maxPerRemoteWriter,
                                         const PRESPsReaderFragmentationResourceLimits *limits, int32_t reliable,
                                         int32_t sampleMaxSize) noexcept
{
    int32_t total = limits->maxFragmentedSamples;
    int32_t perWriter =
        limits->maxFragmentedSamplesPerRemoteWriter > 0 ? limits->maxFragmentedSamplesPerRemoteWriter : 1;
    if (reliable && !limits->dynamicallyAllocateFragmentedSamples && sampleMaxSize > 0) {
        /* A writer's largest window of samples of the bound, as many as
         * the per-writer byte budget pays for. */
        COMMENDReliabilityDefaults reliability;
        COMMENDReliabilityDefaults_get(&reliability);
        int32_t window = COMMENDSrWriterService_sendWindowLimit(reliability.minSendWindowSize,
                                                                reliability.maxSendWindowSize, sampleMaxSize);
        const int64_t paid = COMMEND_FRAGMENTED_SAMPLE_TABLE_BYTES_PER_TABLE_DEFAULT / sampleMaxSize;
        if (paid < window) window = paid > 0 ? static_cast<int32_t>(paid) : 1;
        const int32_t twoWindows = window > INT32_MAX / 2 ? INT32_MAX : 2 * window;
        if (total < 0 || total > twoWindows) total = twoWindows;
        const int32_t half = total / 2 > 0 ? total / 2 : 1;
        if (perWriter > window) perWriter = window;
        if (perWriter > half) perWriter = half;
    }
    *maxSamples = total;
    *maxPerRemoteWriter = perWriter;
}

void PRESPsService_fillReaderProtocolProperties(struct COMMENDBeReaderServiceReaderProperty *be,
                                                struct COMMENDSrReaderServiceReaderProperty *sr,
                                                struct PRESPsService *service,
                                                const struct PRESPsServiceReaderRW *readerRW,
                                                struct VRAKWorker *worker) noexcept
{
    memset(be, 0, sizeof(*be));
    reFillLocalReader(service, readerRW, &be->localReader, worker);
    be->outOfOrderAcceptance = 0;
    const PRESPsReaderProtocolSettings &q = readerRW->settings.protocol;
    memset(sr, 0, sizeof(*sr));
    sr->parent = be->localReader;
    sr->nackPeriod = q.nackPeriod;
    /* A HEARTBEAT that finds the same first missing number answered within
     * this duration is not answered again: without it every piggybacked
     * HEARTBEAT of a stream repeats the last NACK, and every NACK is served
     * in full, so the repairs multiply. */
    sr->ackSuppressionDuration = q.heartbeatSuppressionDuration;
    /* A fragment asked for is not asked for again within the round trip
     * its repair takes: a writer that sends a HEARTBEAT_FRAG with every few
     * fragments otherwise has each answered with the whole missing set. */
    COMMENDReliabilityDefaults reliability;
    COMMENDReliabilityDefaults_get(&reliability);
    sr->fragmentRoundTripTime = reliability.roundTripTime;
    sr->receiveWindowSize = q.receiveWindowSize > 0 ? q.receiveWindowSize : 256;
    sr->remoteWriterAllocation = {1, -1, -1};
    /* The batch-info pool and list come with the first batching writer:
     * a reader that never meets one does not carry them. */
    sr->perWriterBatchResources = 1;
    /* Only a reader that acknowledges by application has AppAcks to flush:
     * for one that acknowledges by protocol the flush event would wake every
     * appAckPeriod to find each writer's AppAck empty, so it runs none. */
    sr->appAckSamplesThreshold =
        readerRW->settings.reliabilityQosPolicy.acknowledgmentKind != PRES_ACK_KIND_PROTOCOL ? q.samplesPerAppAck : 0;
    sr->appAckPeriod = q.appAckPeriod;
    sr->endianness = -1;
    /* A reader that protects its submessages accepts only protected ones
     * and sends its ACKNACKs protected. */
    PRESPsService_fillEndpointProtection(&sr->securityInfo, service, readerRW->handle.guid.objectId,
                                         readerRW->settings.endpointSecurityAttributes.endpointMask,
                                         readerRW->entity != nullptr ? readerRW->entity->cryptoHandle : nullptr);
    be->secure = PRESPsService_endpointProtectsSubmessages(&sr->securityInfo);
}

namespace {

bool reCreateIn(ReContext &c, COMMENDReaderService *s, VRAKWeakReference *ref, const void *property,
                const COMMENDReaderSampleListener *sample, const COMMENDReaderActivityListener *activity,
                const char *what) noexcept
{
    uint8_t info[COMMEND_READER_INFO_SIZE];
    memset(info, 0, sizeof(info));
    memcpy(info, &c.rw->handle.readerRef, sizeof(c.rw->handle.readerRef));
    if (s == nullptr || !s->createReader(s, ref, c.rw->handle.guid.objectId, nullptr, sample, activity, info, property,
                                         c.recordEa, c.worker)) {
        *ref = VRAK_WEAK_REFERENCE_INITIALIZER; /* a failed service may have written it */
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   what);
        return false;
    }
    return true;
}

bool reAnonymous(ReContext &c, const COMMENDBeReaderServiceReaderProperty &be) noexcept
{
    if ((c.ro->endpointKindMask & PRES_PS_ENDPOINT_KIND_ANONYMOUS) == 0) return true;
    PRESPsServiceCore &core = c.service->core;
    if (!reCreateIn(c, core.anonymousReaderService, &c.rw->anonymousReaderRef, &be.localReader,
                    &core.protocolListeners.anonymousReaderSample, nullptr, "Reader in anonrService")) {
        return false;
    }
    c.made.anonymous = true;
    /* The reader hears its writer object id from every participant: the
     * remote writer of prefix zero stands for all of them (the stateless
     * message writer is matched one participant at a time instead). */
    const uint32_t writerOid = (uint32_t)c.rw->settings.protocol.anonymousSetting;
    if (writerOid == 0 || writerOid == 0x000201C3u) return true;
    const MIGRtpsGuid anyWriter = {0, 0, 0, writerOid};
    /* What the anonymous reader hands its sample listener back: the
     * reader's own record. */
    uint8_t info[COMMEND_REMOTE_WRITER_INFO_SIZE];
    memset(info, 0, sizeof(info));
    memcpy(info, &c.rw->handle.readerRef, sizeof(c.rw->handle.readerRef));
    COMMENDReaderService *s = core.anonymousReaderService;
    if (!s->assertRemoteWriter(s, c.rw->handle.guid.objectId, &anyWriter, info, nullptr, nullptr, c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, RDEN_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "Remote writer");
        return false;
    }
    return true;
}

/* The reliable or best-effort reader (and the best-effort companion). */
bool reStateful(ReContext &c, COMMENDBeReaderServiceReaderProperty &be,
                COMMENDSrReaderServiceReaderProperty &sr) noexcept
{
    if ((c.ro->endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) == 0) return true;
    PRESPsServiceCore &core = c.service->core;
    const PRESPsServiceReaderPropertyRW &q = c.rw->settings;
    const COMMENDReaderSampleListener *sample = &core.protocolListeners.readerSample;
    const COMMENDReaderActivityListener *activity = &core.protocolListeners.readerActivity;
    c.rw->reliabilityKind = q.reliabilityQosPolicy.kind;
    c.rw->durabilityKind = q.durabilityQosPolicy.kind;
    c.rw->acknowledgmentKind = q.reliabilityQosPolicy.acknowledgmentKind;
    if (q.reliabilityQosPolicy.kind != PRES_PS_RELIABILITY_RELIABLE) {
        if (!reCreateIn(c, core.bestEffortReaderService, &c.rw->bestEffortReaderRef, &be, sample, activity,
                        "Reader in berService")) {
            return false;
        }
        c.made.bestEffort = true;
        return true;
    }
    if (!reCreateIn(c, core.reliableReaderService, &c.rw->reliableReaderRef, &sr, sample, activity,
                    "Reader in srrService")) {
        return false;
    }
    c.made.reliable = true;
    const bool companion = q.durabilityQosPolicy.kind >= RDEN_DURABILITY_TRANSIENT &&
                           q.serviceQosPolicyKind != RDEN_SERVICE_KIND_PERSISTENCE && c.rw->delegateReliability;
    if (!companion) return true;
    if (!reCreateIn(c, core.bestEffortReaderService, &c.rw->bestEffortReaderRef, &be, sample, activity,
                    "Reader in berService")) {
        return false;
    }
    c.made.bestEffort = true;
    return true;
}

bool reProtocol(ReContext &c) noexcept
{
    const uint32_t kind = c.rw->handle.guid.objectId & 0x3Fu;
    if (kind == 60 || kind == 61) return true;
    COMMENDBeReaderServiceReaderProperty be;
    COMMENDSrReaderServiceReaderProperty sr;
    PRESPsService_fillReaderProtocolProperties(&be, &sr, c.service, c.rw, c.worker);
    return reAnonymous(c, be) && reStateful(c, be, sr);
}

/* Gives back what this call made; the reader is as before. */
void reUnwind(ReContext &c) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    const uint32_t oid = c.rw->handle.guid.objectId;
    if (c.made.bestEffort && core.bestEffortReaderService != nullptr)
        (void)core.bestEffortReaderService->destroyReader(core.bestEffortReaderService, oid, c.worker);
    if (c.made.reliable && core.reliableReaderService != nullptr)
        (void)core.reliableReaderService->destroyReader(core.reliableReaderService, oid, c.worker);
    if (c.made.anonymous && core.anonymousReaderService != nullptr)
        (void)core.anonymousReaderService->destroyReader(core.anonymousReaderService, oid, c.worker);
    if (c.made.bestEffort) c.rw->bestEffortReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (c.made.reliable) c.rw->reliableReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (c.made.anonymous) c.rw->anonymousReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (c.made.conditions) PRESPsService_deleteReaderConditions(c.rw, c.worker);
    if (c.made.queue != nullptr) {
        zeph::pres::detail::dropSpareArrays(c.rw);
        PRESPsService_deleteReaderQueue(c.made.queue, oid, c.worker);
        c.rw->readerQueue = nullptr;
        c.rw->collator = nullptr;
    }
    if (c.made.pool) PRESPsService_deleteReaderSamplePool(c.rw);
    if (c.made.attached) PRESPsService_detachReaderFromTypePlugin(c.rw);
    c.made = ReUnwind{};
}

/* Topic queries created while the reader was disabled get their queues now. */
bool reTopicQueries(ReContext &c) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsService_enableAllTopicQueriesWithCursor(c.service, &reason, c.readerCursor, c.rw, c.worker) != 0;
}

bool reSteps(ReContext &c) noexcept
{
    if (!reNames(c) || !reAttach(c) || !reSizes(c) || !rePool(c) || !reQueue(c) || !reConditions(c) || !reProtocol(c) ||
        !reTopicQueries(c))
        return false;
    if (c.rw->readerQueue != nullptr) PRESPsReaderQueue_enable(c.rw->readerQueue, &c.now);
    /* The delay range of the responses to the writers' state requests. */
    c.rw->minResponseDelay = c.rw->settings.protocol.minHeartbeatResponseDelay;
    c.rw->maxResponseDelay = c.rw->settings.protocol.maxHeartbeatResponseDelay;
    c.rw->handle.state = PRES_PS_ENTITY_STATE_ENABLED;
    return true;
}

} // namespace

int32_t PRESPsService_roundReaderSerializedSampleMaxSize(uint32_t size, uint32_t encodedSize) noexcept
{
    /* 64 bits: rounding 0xFFFFFFFD up must not wrap to 0. */
    const uint64_t plain = (static_cast<uint64_t>(size) + 3u) & ~UINT64_C(3);
    const uint64_t encoded = (static_cast<uint64_t>(encodedSize) + 3u) & ~UINT64_C(3);
    const uint64_t larger = plain > encoded ? plain : encoded;
    return static_cast<int32_t>(larger > RDEN_SIZE_CAP ? RDEN_SIZE_CAP : larger);
}

int32_t PRESPsService_enableLocalReaderWithCursor(struct PRESPsService *service,
                                                  const struct PRESPsGroupPresentation *presentation,
                                                  struct VRAKCursor *groupCursor, struct VRAKCursor *readerCursor,
                                                  struct VRAKWorker *worker) noexcept
{
    ReContext c;
    memset(static_cast<void *>(&c), 0, sizeof(c));
    c.service = service;
    c.groupCursor = groupCursor;
    c.readerCursor = readerCursor;
    c.worker = worker;
    c.made = ReUnwind{};
    if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &c.now);
    int32_t ok = 0;
    bool joinMinima = false;
    PRESLivelinessQosPolicy liveliness = {};
    int32_t livelinessProtected = 0;
    if (reOpenRows(c)) {
        if (c.rw->handle.state == PRES_PS_ENTITY_STATE_ENABLED) {
            ok = 1;
        } else {
            if (presentation != nullptr) c.rw->settings.accessScope = presentation->accessScope;
            ok = reSteps(c) ? 1 : 0;
            if (!ok) reUnwind(c);
            joinMinima = ok != 0;
            liveliness = c.rw->settings.livelinessQosPolicy;
            livelinessProtected =
                PRESPsService_isLivelinessProtected(c.rw->settings.endpointSecurityAttributes.endpointMask);
        }
    }
    reCloseRows(c);
    /* The new reader's lease joins the service-wide minimum (logged only). */
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (joinMinima && !PRESPsService_updateReaderMinLeaseDuration(service, &infinite, &liveliness.leaseDuration,
                                                                  liveliness.kind, livelinessProtected, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RDEN_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "Reader min lease duration");
    }
    return ok;
}
