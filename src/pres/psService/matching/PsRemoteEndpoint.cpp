/* The assertion of remote endpoints. See PsRemoteEndpoint.h.
 *
 * Order of an assertion: classify the GUID, check the parameter whole,
 * enter the service's area, lock the remote table, run the checks before
 * the row (ignored endpoint, limits, topic type, request-type flag),
 * compute its unicast locators, make or find the row, refresh its RW area,
 * then schedule the linking. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsTypeResolution.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/matching/PsRemoteParticipantShare_impl.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char *const ASSERT = "PRESPsService_assertRemoteEndpointEx";
const char *const PRE_ASSERT = "PRESPsService_preAssertRemoteEndpoint";

/* ---- Checks of the parameter ---------------------------------------------------------- */

bool stringFits(const char *s, size_t max) noexcept { return s == nullptr || strnlen(s, max + 1) <= max; }

/* A sequence of NUL-terminated names: length within maximum, a buffer when
 * not empty, the last byte a NUL. */
bool aliasesValid(const PRESSequenceString *aliases) noexcept
{
    if (aliases == nullptr || aliases->length == 0) return true;
    return aliases->buffer != nullptr && aliases->length <= aliases->maximum &&
           aliases->buffer[aliases->length - 1] == '\0';
}

const char *checkEndpointPart(const PRESPsRemoteEndpointParameter &p) noexcept
{
    if (p.topicName == nullptr || p.typeName == nullptr) return "topic or type name missing";
    if (!stringFits(p.topicName, PRES_PS_REMOTE_NAME_LENGTH_MAX) ||
        !stringFits(p.typeName, PRES_PS_REMOTE_NAME_LENGTH_MAX)) {
        return "topic or type name too long";
    }
    if (!aliasesValid(p.topicAliasNames) || !aliasesValid(p.typeAliasNames)) return "alias names";
    if (p.unicastLocator.count < 0 || p.unicastLocator.count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) {
        return "unicast locator count";
    }
    if (p.completeTypeIdentifier != nullptr && p.minimalTypeIdentifier == nullptr) return "type identifiers";
    if (p.dataRepresentationQosPolicy.length > PRES_DATA_REPRESENTATION_MAX) return "data representation count";
    /* ---- partitions (PsLinkModify.h) ---- */
    if (p.partition != nullptr && !stringFits(p.partition, PRES_PS_PARTITION_TEXT_SIZE - 1)) return "partition";
    /* ---- end ---- */
    for (int32_t i = 0; i < p.unicastLocator.count; ++i) {
        if (p.unicastLocator.locators[i].encapsulationCount > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
            return "locator encapsulations";
        }
    }
    return nullptr;
}

const char *checkWriterPart(const PRESPsService *service, const PRESPsRemoteWriterParameter &w) noexcept
{
    if (w.sessionCount < 1 || w.sessionCount > PRES_PS_REMOTE_WRITER_SESSION_MAX) return "session count";
    const PRESPsRemoteLocatorFilters &f = w.locatorFilters;
    if (f.count < 0) return "locator filter count";
    if (f.count > 0) {
        const VRAKFastBufferPool *pool = service->core.writerLocatorFilterPropertyPool;
        if (pool == nullptr || f.count > service->core.property.writerLocatorFilterMax) return "locator filter count";
        if (f.data == nullptr || f.length == 0 || f.length > (uint32_t)VRAKFastBufferPool_getBufferSize(pool)) {
            return "locator filter length";
        }
    }
    return nullptr;
}

const char *checkReaderPart(const PRESPsService *service, const PRESPsRemoteReaderParameter &r) noexcept
{
    if (r.multicastLocator.encapsulationCount > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
        return "locator encapsulations";
    }
    const PRESContentFilterProperty &cf = r.contentFilterProperty;
    if (cf.contentFilterName == nullptr) return nullptr;
    const VRAKFastBufferPool *pool = service->core.readerFilterPropertyPool;
    if (pool == nullptr || cf.buffer == nullptr || cf.parameterCount < 0) return "content filter";
    if (cf.length > (uint32_t)VRAKFastBufferPool_getBufferSize(pool)) return "content filter length";
    return nullptr;
}

/* ---- The assertion's state -------------------------------------------------------------- */

/* One assertion: what it was given and what it did so far. */
struct Assertion {
    PRESPsService *service;
    PRESReturnCode_t *failReason;
    const MIGRtpsGuid *guid;
    const PRESPsRemoteEndpointParameter *endpoint;
    const PRESPsRemoteWriterParameter *writer; /* writer kinds */
    const PRESPsRemoteReaderParameter *reader; /* reader kinds */
    int32_t kind;
    int32_t table;
    bool linkByEvent;
    bool skipGroupCount;
    VRAKWorker *worker;
    VRAKCursor *cursor = nullptr;
    bool existed = false;
    bool ignored = false;
    /* Refused by the service's limit or the participant's share. */
    bool refusedByLimit = false;
    bool rowMade = false;
    /* The made row took a place in its participant's share. */
    bool shareCounted = false;
    bool inlineAllowed = true;
    bool roDataTaken = false;
    /* The row's builtin sample is the type resolution's to show. */
    bool builtinSampleHeldBack = false;
    /* The remote participant's compatibility: its transports' check (non
     * zero: shared-memory locators are lost) and its compatibility word. */
    PRESParticipantCompatibilityInfo compatibility = {};
    int32_t securityFlag = 1;
    /* The row's locators before this announcement (known rows, only when
     * someone is told of them afterwards). */
    bool keepPrevious = false;
    PRESPsRemoteLocatorList previous = {};
    ORXNetioLocator previousMulticast = {};
    VRAKWeakReference recordRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESPsServiceRemoteWriterRO writerRO = {};
    PRESPsServiceRemoteReaderRO readerRO = {};
    PRESPsServiceRemoteEndpointRO *ro = nullptr;
    /* The unicast locator QoS computed before the row is refreshed (not
     * computed: the row's stays as it is). */
    bool unicastQosComputed = false;
    PRESPsRemoteUnicastLocatorQos unicastQos = {};

    void setReason(PRESReturnCode_t code) const noexcept
    {
        if (failReason != nullptr) *failReason = code;
    }
    const char *label() const noexcept { return kind == PRES_PS_REMOTE_KIND_WRITER ? "writer" : "reader"; }
};

void logGuid(const Assertion &a, const ORXLogMessage *tmpl, const char *format) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, tmpl, format, a.guid->hostId, a.guid->appId,
                               a.guid->instanceId, a.guid->objectId);
}

/* ---- Before the row ---------------------------------------------------------------------- */

void copyEndpointRO(PRESPsServiceRemoteEndpointRO *ro, const PRESPsRemoteEndpointParameter &p) noexcept
{
    ro->relatedEndpointGuid = p.relatedGuid;
    ro->reliabilityQosPolicy = p.reliabilityQosPolicy;
    ro->livelinessQosPolicy = p.livelinessQosPolicy;
    ro->durabilityKind = p.durabilityKind;
    ro->ownershipKind = p.ownershipKind;
    ro->presentationQosPolicy = p.presentationQosPolicy;
    ro->queueSize = p.queueSize;
    ro->destinationOrderQosPolicy = p.destinationOrderQosPolicy;
    ro->groupOid = p.groupOid;
    ro->serviceQosPolicyKind = p.serviceQosPolicyKind;
    ro->virtualGuid = p.virtualGuid;
    ro->productVersion = p.productVersion;
    ro->protocolVersion = p.protocolVersion;
    ro->vendorId = p.vendorId;
    ro->orxSecurityAttributes = p.orxSecurityAttributes;
    ro->typeProperties = p.typeProperties;
    ro->dataRepresentationQosPolicy = p.dataRepresentationQosPolicy;
    ro->dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
    ro->instanceStateConsistency = p.instanceStateConsistency == 1 ? 1 : 0;
}

/* The security attributes the endpoint is held to, into the RO under
 * construction; false (logged) fails the assertion. */
bool fillSecurityAttributes(Assertion &a) noexcept
{
    const PRESPsRemoteEndpointParameter &p = *a.endpoint;
    const PRESPsEndpointSecurityInput input = {
        p.securityProtectionInfo, p.orxSecurityAttributes, p.securityAlgorithmInfo, a.guid, p.topicName,
        p.topicAliasNames};
    const SecurityStepCategory category(a.worker);
    PRESPsServiceRemoteEndpointRO *ro = a.ro;
    if (!PRESPsService_getEndpointSecAttributes(a.service, &ro->securityProtectionInfo, &ro->orxSecurityAttributes,
                                                &ro->securityAlgorithmInfo, &input, a.worker)) {
        const MIGRtpsGuid &g = *a.guid;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) security attributes.",
                                   a.kind == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR", g.hostId, g.appId, g.instanceId,
                                   g.objectId);
        return false;
    }
    return true;
}

/* A product version of all zeros or all ones says nothing: the remote
 * participant's stands in. */
void fillProductVersion(PRESPsServiceRemoteEndpointRO *ro, const PRESParticipantCompatibilityInfo &info) noexcept
{
    uint32_t word = 0;
    memcpy(&word, &ro->productVersion, sizeof(word));
    if (word == 0 || word == 0xFFFFFFFFu) memcpy(&ro->productVersion, &info.productVersion, sizeof(word));
}

/* The RO under construction, with the role's own members. */
void buildRO(Assertion &a) noexcept
{
    memset(&a.writerRO, 0, sizeof(a.writerRO));
    memset(&a.readerRO, 0, sizeof(a.readerRO));
    if (a.kind == PRES_PS_REMOTE_KIND_WRITER) {
        a.ro = &a.writerRO.endpoint;
        a.writerRO.maxSampleSerializedSize = a.writer->maxSampleSerializedSize;
        a.writerRO.groupVirtualGuid = a.writer->groupVirtualGuid;
        a.writerRO.topicQueryPublicationProperty = a.writer->topicQueryPublicationProperty;
        a.writerRO.securityCheckFlag = a.securityFlag;
    } else {
        a.ro = &a.readerRO.endpoint;
        a.readerRO.expectsInlineQos = a.reader->expectsInlineQos;
        a.readerRO.typeConsistency = a.reader->typeConsistency;
    }
    copyEndpointRO(a.ro, *a.endpoint);
    fillProductVersion(a.ro, a.compatibility);
    a.ro->sharedMemoryCompatibility = (int32_t)a.compatibility.compatibilityWord;
}

/* Ignored endpoint, limits, topic type, request-type flag; the row may be
 * written when true. */
bool preAssert(Assertion &a) noexcept
{
    PRESPsService *service = a.service;
    PRESParticipant *participant = service->core.participant;
    a.existed = VRAKCursor_gotoKeyEqual(a.cursor, nullptr, a.guid) != 0;
    if (PRESParticipant_isEndpointIgnored(participant, a.guid, a.worker)) {
        a.ignored = true;
        a.setReason(PRES_RETURN_IGNORED);
        return false;
    }
    if (a.existed) {
        if (!PRESPsService_lookupRemoteEndpointTopicType(service, a.ro, a.endpoint, a.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, PRE_ASSERT, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "remote endpoint topic type");
            return false;
        }
        if (PRESParticipant_isRemoteTopicTypeIgnored(&participant->topicTypeTable, &a.ro->topicType, a.worker)) {
            a.ignored = true;
            a.setReason(PRES_RETURN_IGNORED);
            return false;
        }
        return true;
    }
    /* The limits come before anything is taken for the new row, so that a
     * refused endpoint, which a peer may send without end, costs a lookup
     * and a rate-limited line only. */
    if (!admitNewRemoteEndpoint(service, *a.guid, a.kind, a.worker)) {
        a.refusedByLimit = true;
        return false;
    }
    /* The pooled RO parts are taken for a new row only: a known row keeps
     * those of its first announcement. */
    a.roDataTaken = true;
    if (!copyRemoteEndpointROData(service, a.kind == PRES_PS_REMOTE_KIND_WRITER, a.ro, *a.endpoint, a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, PRE_ASSERT, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "remote %s paramter", a.label());
        return false;
    }
    if (!PRESPsService_assertRemoteEndpointTopicType(service, a.failReason, a.ro, a.endpoint, a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, PRE_ASSERT, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                   "remote endpoint (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) topic type", a.guid->hostId,
                                   a.guid->appId, a.guid->instanceId, a.guid->objectId);
        return false;
    }
    return PRESPsService_computeRequestTypeObject(service, &a.ro->requestTypeObject, a.ro, a.worker) != 0;
}

/* ---- The row ------------------------------------------------------------------------------ */

/* Registers the new row in the pending-resolution lists of its
 * TypeObject v2 records (PsTypeResolution.h). */
bool addPendingTypeResolution(Assertion &a, PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    const int32_t isReader = a.kind == PRES_PS_REMOTE_KIND_READER;
    if (!PRESPsService_addRemoteEndpointPendingTypeResolutionToType(a.service, rw, a.ro, &a.recordRef, isReader,
                                                                    a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                   isReader ? "remote reader pending type resolution to type record"
                                            : "remote writer pending type resolution to type record");
        return false;
    }
    return true;
}

/* A new row that waits for its type keeps the endpoint's builtin sample
 * back when the participant holds such samples back: decided here, with
 * the row's pending nodes, in the service's area, where the resolution
 * takes the decision back (PsTypeResolution.h). Builtin endpoints have no
 * builtin sample. */
void holdBackBuiltinSample(const Assertion &a, PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    const bool waits = rw->minimalTypeResolutionNode != nullptr || rw->completeTypeResolutionNode != nullptr;
    rw->builtinSampleHeldBack = waits && PRESPsService_isUserRemoteEndpoint(a.guid->objectId) &&
                                        PRESParticipant_holdsBackBuiltinDiscSamples(a.service->core.participant)
                                    ? 1
                                    : 0;
}

/* The RW members both roles refresh from every announcement; false
 * (logged) when a pool has no buffer left. */
bool refreshEndpointRW(Assertion &a, PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    const PRESPsRemoteEndpointParameter &p = *a.endpoint;
    if (!timeEqual(rw->deadlinePeriod, p.deadlinePeriod) || !timeEqual(rw->latencyBudget, p.latencyBudget) ||
        rw->disablePositiveAcks != p.disableAcks) {
        a.inlineAllowed = false;
    }
    rw->participantGuid = p.participantGuid;
    rw->deadlinePeriod = p.deadlinePeriod;
    rw->latencyBudget = p.latencyBudget;
    rw->disablePositiveAcks = p.disableAcks;
    /* ---- partitions (PsLinkModify.h): checked to fit before ---- */
    const char *partition = p.partition != nullptr ? p.partition : "";
    if (strcmp(rw->partition, partition) != 0) {
        a.inlineAllowed = false;
        memset(rw->partition, 0, sizeof(rw->partition));
        memcpy(rw->partition, partition, strlen(partition));
    }
    /* ---- end ---- */
    copyRemoteLocators(&rw->unicastLocator, p.unicastLocator, a.compatibility.firstWord != 0,
                       remoteShmClassId(a.service));
    if (a.unicastQosComputed) rw->unicastLocatorQos = a.unicastQos;
    rw->state = 1;
    bool changed = false;
    if (!refreshRemoteEndpointRWData(a.service, a.kind == PRES_PS_REMOTE_KIND_WRITER, rw, p, &changed, a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "remote endpoint rw");
        return false;
    }
    if (changed) a.inlineAllowed = false;
    return true;
}

void countGroupUse(Assertion &a, PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    if (a.skipGroupCount || !PRESPsService_isGroupRemoteEndpoint(a.guid->objectId)) return;
    ++rw->groupUsageCount;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, a.worker, ASSERT, ORX_LOG_EMPTY_TEMPLATE,
                               a.kind == PRES_PS_REMOTE_KIND_WRITER ? "Remote group writer used by %d endpoints"
                                                                    : "Remote group reader used by %d endpoints",
                               rw->groupUsageCount);
}

/* A known row's computed locators are where the new computation starts:
 * the locators a reachability report made lost keep their mark while the
 * new list still holds them (a re-announcement is no report). A new row
 * starts from nothing. false (logged) when the row's area cannot be
 * opened. */
bool startFromRowsUnicastLocators(Assertion &a) noexcept
{
    a.unicastQos = PRESPsRemoteUnicastLocatorQos{};
    if (!a.existed) return true;
    const auto *rw =
        static_cast<const PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(a.cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_GET_FAILURE_s, "remote endpoint rw");
        return false;
    }
    a.unicastQos = rw->unicastLocatorQos;
    VRAKCursor_finishReadWriteArea(a.cursor);
    return true;
}

/* The unicast locators the endpoint is reached through: what it announced
 * combined with its participant's lists, its participant's incompatible
 * shared-memory locators lost. Computed outside the row's area (the
 * participant's lists are read through its discovery hooks). A participant
 * without the remote participant hook (no discovery) has no lists to
 * derive from: the row's QoS stays unused and the announced locators
 * serve. false (logged) when the computation fails. */
bool computeAssertedUnicastLocators(Assertion &a) noexcept
{
    PRESParticipant *participant = a.service->core.participant;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (hooks == nullptr || hooks->getRemoteParticipantProperty == nullptr) return true;
    if (!startFromRowsUnicastLocators(a)) return false;
    if (!PRESPsService_computeRemoteEndpointUnicastLocatorQos(
            participant, &a.unicastQos, a.guid, &a.endpoint->unicastLocator, &a.endpoint->dataRepresentationQosPolicy,
            a.compatibility.firstWord != 0 ? 1 : 0, remoteShmClassId(a.service), &participant->property, a.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_ANY_FAILURE_s,
                              "fillLocalEndpointUnicastLocatorQos");
        return false;
    }
    a.unicastQosComputed = true;
    return true;
}

/* Makes or finds the row and refreshes its RW area; the area is finished
 * on every path. */
bool assertRow(Assertion &a) noexcept
{
    int32_t existed = 0;
    void *area = VRAKCursor_assertAndModifyReadWriteArea(
        a.cursor, nullptr, &existed, &a.recordRef, a.guid,
        a.kind == PRES_PS_REMOTE_KIND_WRITER ? (const void *)&a.writerRO : (const void *)&a.readerRO, nullptr);
    if (area == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_ASSERT_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[a.table]);
        return false;
    }
    a.existed = existed != 0;
    a.rowMade = !a.existed;
    auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(area);
    bool ok = true;
    if (a.rowMade) {
        remoteTopicIndexAdd(remoteTopicIndexOf(a.service, a.kind == PRES_PS_REMOTE_KIND_WRITER), a.ro->topicNames,
                            a.ro->topicNameCount, a.recordRef);
        memset(area, 0,
               a.kind == PRES_PS_REMOTE_KIND_WRITER ? sizeof(PRESPsServiceRemoteWriterRW)
                                                    : sizeof(PRESPsServiceRemoteReaderRW));
        /* The row holds the RO's references from now on: its finalizer
         * releases them. */
        PRESPsServiceCore &core = a.service->core;
        if (PRESPsService_isUserRemoteEndpoint(a.guid->objectId)) {
            ++(a.kind == PRES_PS_REMOTE_KIND_WRITER ? core.remoteUserWriterCount : core.remoteUserReaderCount);
        }
        ok = addPendingTypeResolution(a, rw);
        if (ok) holdBackBuiltinSample(a, rw);
    }
    if (ok) a.builtinSampleHeldBack = rw->builtinSampleHeldBack != 0;
    if (ok && !a.rowMade && a.kind == PRES_PS_REMOTE_KIND_WRITER) {
        ok = remoteWriterAccepts(reinterpret_cast<PRESPsServiceRemoteWriterRW *>(area), *a.writer, a.worker);
    }
    if (ok && a.keepPrevious && !a.rowMade) {
        a.previous = rw->unicastLocator;
        if (a.kind == PRES_PS_REMOTE_KIND_READER) {
            a.previousMulticast = reinterpret_cast<PRESPsServiceRemoteReaderRW *>(area)->multicastLocator;
        }
    }
    if (ok) ok = refreshEndpointRW(a, rw);
    if (ok) {
        ok = a.kind == PRES_PS_REMOTE_KIND_WRITER
                 ? refreshRemoteWriterRW(a.service, reinterpret_cast<PRESPsServiceRemoteWriterRW *>(area), *a.writer,
                                         a.rowMade, a.worker)
                 : refreshRemoteReaderRW(a.service, reinterpret_cast<PRESPsServiceRemoteReaderRW *>(area), *a.reader,
                                         a.rowMade, &a.inlineAllowed, a.worker);
    }
    if (ok) {
        countGroupUse(a, rw);
        rw->assertedFlag = 1;
    }
    if (a.kind == PRES_PS_REMOTE_KIND_WRITER) noteRemoteWriterRowChange(a.service);
    VRAKCursor_finishReadWriteArea(a.cursor);
    if (ok && a.rowMade && takesRemoteShare(a.service, *a.guid)) {
        ok = a.shareCounted = countRemoteShareUse(a.service, *a.guid, a.kind, a.worker);
    }
    return ok;
}

/* Removes the row this assertion made (its finalizer gives back what it
 * holds). */
void removeMadeRow(Assertion &a) noexcept
{
    if (!a.rowMade) return;
    /* The share goes back at once; the service's count goes down with the
     * row's finalizer. */
    if (a.shareCounted) countRemoteShareGone(a.service, *a.guid, a.kind, a.worker);
    a.shareCounted = false;
    if (a.kind == PRES_PS_REMOTE_KIND_WRITER) noteRemoteWriterRowChange(a.service);
    if (!VRAKCursor_gotoWeakReference(a.cursor, nullptr, &a.recordRef) ||
        !VRAKCursor_removeRecord(a.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                   "remote endpoint of a failed assertion");
        return;
    }
    remoteTopicIndexRemove(remoteTopicIndexOf(a.service, a.kind == PRES_PS_REMOTE_KIND_WRITER), a.ro->topicNames,
                           a.ro->topicNameCount, a.recordRef);
    a.rowMade = false;
}

/* After the row: the link step. */
bool link(Assertion &a) noexcept
{
    const bool newRow = !a.existed;
    if (!a.linkByEvent && !newRow) return true;
    /* Without link-by-event a new row is linked at once; matching links
     * through the same event handler, so the event is posted due now. */
    const int32_t inlineAllowed = a.kind == PRES_PS_REMOTE_KIND_READER && a.inlineAllowed ? 1 : 0;
    if (!PRESPsService_linkRemoteEndpointToLocalEndpoints(a.service, a.guid, &a.recordRef, a.existed ? 1 : 0,
                                                          inlineAllowed, a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "link remote endpoint to local event");
        return false;
    }
    return true;
}

/* The RO built for a row that was not made gives back what it took (a
 * made row owns it and its finalizer gives it back). */
void releaseBuiltRO(Assertion &a, bool wasKnown) noexcept
{
    if (a.rowMade || wasKnown) return;
    PRESPsService_releaseRemoteEndpointTypeReferences(a.service, a.ro, a.worker);
    if (a.roDataTaken) finalizeRemoteEndpointROData(a.service, a.kind == PRES_PS_REMOTE_KIND_WRITER, a.ro);
}

/* A new row whose RO asks for it: its TypeObject v2 from the remote
 * participant's type lookup service (the complete type when announced,
 * else the minimal one). */
bool requestTypeObject(Assertion &a) noexcept
{
    if (!a.rowMade || !a.ro->requestTypeObject) return true;
    const VRAKWeakReference &complete = a.ro->completeTypeObjectV2;
    const VRAKWeakReference &type = complete.manager != nullptr ? complete : a.ro->minimalTypeObjectV2;
    if (type.manager == nullptr) return true;
    return PRESPsService_requestRemoteTypeObjectV2(a.service, &type, a.guid, a.worker) != 0;
}

/* Everything inside the remote table's lock; the cursor is finished by the
 * caller. */
bool assertLocked(Assertion &a) noexcept
{
    buildRO(a);
    if (!preAssert(a)) {
        if (!a.ignored && !a.refusedByLimit) {
            logGuid(a, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "remote endpoint (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)");
        }
        releaseBuiltRO(a, a.existed);
        return false;
    }
    if (!fillSecurityAttributes(a)) {
        releaseBuiltRO(a, a.existed);
        return false;
    }
    const bool wasKnown = a.existed;
    if (!computeAssertedUnicastLocators(a)) {
        releaseBuiltRO(a, wasKnown);
        return false;
    }
    if (!assertRow(a)) {
        if (a.rowMade) {
            removeMadeRow(a);
        } else {
            releaseBuiltRO(a, wasKnown);
        }
        return false;
    }
    if (!link(a) || !requestTypeObject(a)) {
        removeMadeRow(a);
        return false;
    }
    return true;
}

/* The remote table's cursor is finished here, the service's area still
 * held: the companion endpoint (its own assertion takes the cursors),
 * then who is told of the endpoint. A new row is removed again when its
 * companion fails. */
bool finishAssertion(Assertion &a, const void *parameter) noexcept
{
    if (a.endpoint->instanceStateConsistency == 1 &&
        !PRESPsService_assertRemoteIscEndpoint(a.service,
                                               a.kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_ISC_MAIN_REMOTE_WRITER
                                                                                    : PRES_PS_ISC_MAIN_REMOTE_READER,
                                               parameter, a.guid, a.existed ? 1 : 0, a.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "Remote instance state endpoint");
        a.cursor = startServiceCursor(a.service, a.table, 0, true, ASSERT, a.worker);
        if (a.cursor != nullptr) {
            removeMadeRow(a);
            VRAKCursor_finish(a.cursor);
        }
        return false;
    }
    const RemoteEndpointAnnouncement announcement = {a.service,
                                                     a.guid,
                                                     a.endpoint,
                                                     parameter,
                                                     a.existed,
                                                     &a.previous,
                                                     a.reader != nullptr ? &a.reader->multicastLocator : nullptr,
                                                     a.reader != nullptr ? &a.previousMulticast : nullptr,
                                                     a.worker};
    announceRemoteEndpoint(announcement);
    /* A writer that can run out of liveliness has the readers' check
     * running (it lapses while every writer's lease is infinite). */
    if (a.kind == PRES_PS_REMOTE_KIND_WRITER &&
        !ORXNtpTime_isInfinite(&a.endpoint->livelinessQosPolicy.leaseDuration)) {
        (void)PRESPsService_wakeReaderLiveliness(a.service, a.worker);
    }
    return true;
}

/* The remote participant's compatibility (its vendor must agree with the
 * endpoint's), then, with security, the endpoint's permissions. */
bool checkParticipant(Assertion &a, const void *parameter) noexcept
{
    const MIGRtpsGuidPrefix prefix = {a.guid->hostId, a.guid->appId, a.guid->instanceId};
    if (!PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(a.service->core.participant, &a.compatibility,
                                                                      &prefix, &a.endpoint->vendorId, a.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_ANY_FAILURE_s,
                              "getLocalOrRemoteParticipantShmemTransportCompatibility");
        return false;
    }
    const RemoteEndpointPermissions permissions = {a.service, a.guid, a.endpoint, parameter, a.worker};
    if (checkRemoteEndpointPermissions(permissions, &a.securityFlag, &a.ignored)) return true;
    if (a.ignored) a.setReason(PRES_RETURN_IGNORED);
    return false;
}

bool classify(Assertion &a, const void *parameter) noexcept
{
    a.kind = PRESPsService_remoteEndpointKind(a.guid->objectId);
    if (a.kind == PRES_PS_REMOTE_KIND_NONE) {
        /* Neither writer nor reader: refused, never stored under a role. */
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, a.worker, ASSERT, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    if (a.kind == PRES_PS_REMOTE_KIND_WRITER) {
        a.writer = static_cast<const PRESPsRemoteWriterParameter *>(parameter);
        a.endpoint = &a.writer->endpoint;
        a.table = PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
    } else {
        a.reader = static_cast<const PRESPsRemoteReaderParameter *>(parameter);
        a.endpoint = &a.reader->endpoint;
        a.table = PRES_PS_SERVICE_TABLE_REMOTE_READER;
    }
    const char *bad = checkEndpointPart(*a.endpoint);
    if (bad == nullptr) bad = checkRemoteEndpointData(a.service, a.kind == PRES_PS_REMOTE_KIND_WRITER, *a.endpoint);
    if (bad == nullptr) {
        bad = a.kind == PRES_PS_REMOTE_KIND_WRITER ? checkWriterPart(a.service, *a.writer)
                                                   : checkReaderPart(a.service, *a.reader);
    }
    if (bad != nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, a.worker, ASSERT, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                   "remote endpoint parameter: %s", bad);
        a.setReason(PRES_RETURN_BAD_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

namespace {

/* The assertion; *heldBack (may be null) as PRESPsService_assertDiscoveredRemoteEndpoint gives it. */
int32_t assertRemoteEndpointReporting(PRESPsService *service, PRESReturnCode_t *failReason, int32_t *heldBack,
                                      const MIGRtpsGuid *guid, const void *parameter, int32_t linkByEvent,
                                      int32_t skipGroupCount, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (heldBack != nullptr) *heldBack = 0;
    if (service == nullptr || guid == nullptr || parameter == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, ASSERT, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t kind = PRESPsService_remoteEndpointKind(guid->objectId);
    const PsServiceActivity activity(service->core.participant, worker, "ASSERT REMOTE %s",
                                     kind == PRES_PS_REMOTE_KIND_WRITER ? "DW" : "DR");
    Assertion a{service,          failReason,          guid,  nullptr, nullptr, nullptr, PRES_PS_REMOTE_KIND_NONE, 0,
                linkByEvent != 0, skipGroupCount != 0, worker};
    if (!classify(a, parameter)) return 0;
    PRESPsServiceCore &core = service->core;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "tableEa");
        return 0;
    }
    a.keepPrevious = core.participant->locatorPingChannel != nullptr || core.endpointConfigListener != nullptr;
    bool ok = checkParticipant(a, parameter);
    if (ok) {
        ok = false;
        a.cursor = startServiceCursor(service, a.table, 0, true, ASSERT, worker);
        if (a.cursor != nullptr) {
            ok = assertLocked(a);
            VRAKCursor_finish(a.cursor);
            a.cursor = nullptr;
        }
        if (ok) ok = finishAssertion(a, parameter);
    }
    if (!ok && failReason != nullptr) {
        *failReason = a.ignored          ? PRES_RETURN_IGNORED
                      : a.refusedByLimit ? PRES_RETURN_OUT_OF_RESOURCES
                                         : PRES_RETURN_ERROR;
    }
    if (ok && heldBack != nullptr) *heldBack = a.builtinSampleHeldBack ? 1 : 0;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        return 0;
    }
    return ok ? 1 : 0;
}

} // namespace

int32_t PRESPsService_assertRemoteEndpointEx(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                             const struct MIGRtpsGuid *guid, const void *parameter, int32_t linkByEvent,
                                             int32_t skipGroupCount, struct VRAKWorker *worker) noexcept
{
    return assertRemoteEndpointReporting(service, failReason, nullptr, guid, parameter, linkByEvent, skipGroupCount,
                                         worker);
}

int32_t PRESPsService_assertDiscoveredRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                     int32_t *builtinSampleHeldBack, const struct MIGRtpsGuid *guid,
                                                     const void *parameter, struct VRAKWorker *worker) noexcept
{
    return assertRemoteEndpointReporting(service, failReason, builtinSampleHeldBack, guid, parameter, 1, 0, worker);
}

int32_t PRESPsService_assertRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                           const struct MIGRtpsGuid *guid, const void *parameter,
                                           struct VRAKWorker *worker) noexcept
{
    return PRESPsService_assertRemoteEndpointEx(service, failReason, guid, parameter, 1, 0, worker);
}
