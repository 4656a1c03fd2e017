/* The role parts of a remote endpoint row's RW area, and the finalizers of
 * the remote tables' rows. See PsRemoteEndpoint_impl.h. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/topicType/PendingEndpoints.h"
#include "netio/configurator/Configurator.h"
#include "transport/common/Transport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {

namespace {

const char *const WRITER_RW = "PRESPsService_assertRemoteWriter";
const char *const READER_RW = "PRESPsService_assertRemoteReader";

inline bool snGreater(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return a.high != b.high ? a.high > b.high : a.low > b.low;
}

/* The per-session arrays of a row, in the order the row keeps them. */
VRAKSequenceNumber **sessionArray(PRESPsServiceRemoteWriterRW *rw, int32_t i) noexcept
{
    VRAKSequenceNumber **arrays[PRES_PS_REMOTE_WRITER_SESSION_ARRAYS] = {
        &rw->mergedSessionSns, &rw->copiedSessionSns, &rw->receivedSessionSns, &rw->strengthChangeSns};
    return arrays[i];
}

/* The per-session arrays of a new row: the inline storage for one session,
 * heap arrays (zeroed) for more. */
bool makeSessionArrays(PRESPsServiceRemoteWriterRW *rw, int32_t count, VRAKWorker *worker) noexcept
{
    rw->sessionCapacity = count;
    if (count <= 1) {
        memset(rw->inlineSessionSns, 0, sizeof(rw->inlineSessionSns));
        for (int32_t i = 0; i < PRES_PS_REMOTE_WRITER_SESSION_ARRAYS; ++i) {
            *sessionArray(rw, i) = &rw->inlineSessionSns[i];
        }
        return true;
    }
    for (int32_t i = 0; i < PRES_PS_REMOTE_WRITER_SESSION_ARRAYS; ++i) {
        VRAKSequenceNumber **array = sessionArray(rw, i);
        if (!ORXOsapiHeap_allocateArray(array, count, struct VRAKSequenceNumber)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WRITER_RW, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                                  count, (int32_t)sizeof(struct VRAKSequenceNumber));
            return false; /* the finalizer frees what was allocated */
        }
        memset(*array, 0, sizeof(struct VRAKSequenceNumber) * (size_t)count);
    }
    return true;
}

void freeSessionArrays(PRESPsServiceRemoteWriterRW *rw) noexcept
{
    for (int32_t i = 0; i < PRES_PS_REMOTE_WRITER_SESSION_ARRAYS; ++i) {
        VRAKSequenceNumber **array = sessionArray(rw, i);
        if (*array != &rw->inlineSessionSns[i] && *array != nullptr) ORXOsapiHeap_freeArray(*array);
        *array = nullptr;
    }
}

void mergeSessions(PRESPsServiceRemoteWriterRW *rw, const PRESPsRemoteWriterParameter &p) noexcept
{
    rw->sessionCount = p.sessionCount;
    for (int32_t i = 0; i < p.sessionCount; ++i) {
        if (p.sessionSns != nullptr && snGreater(p.sessionSns[i], rw->mergedSessionSns[i])) {
            rw->mergedSessionSns[i] = p.sessionSns[i];
        }
        rw->copiedSessionSns[i] = rw->mergedSessionSns[i];
    }
}

/* The announced strength. A change keeps the strength it replaces and
 * marks, per session, the highest number received or announced so far:
 * what was sent up to there was sent before the change, however late it
 * arrives. An announcement with the strength unchanged leaves the last
 * change's record alone, so that a re-announcement for another reason
 * does not have samples sent before the change judged with the new
 * strength. */
void refreshStrength(PRESPsServiceRemoteWriterRW *rw, const PRESPsRemoteWriterParameter &p, bool newRow) noexcept
{
    if (newRow) {
        rw->strength = rw->previousStrength = p.strength;
        return;
    }
    if (p.strength == rw->strength) return;
    rw->previousStrength = rw->strength;
    rw->strength = p.strength;
    if (rw->receivedSessionSns == nullptr || rw->strengthChangeSns == nullptr) return;
    const int32_t sessions = rw->sessionCapacity > 1 ? rw->sessionCapacity : 1;
    for (int32_t i = 0; i < sessions; ++i) {
        const VRAKSequenceNumber &received = rw->receivedSessionSns[i];
        const VRAKSequenceNumber &announced = rw->mergedSessionSns[i];
        rw->strengthChangeSns[i] = snGreater(announced, received) ? announced : received;
    }
}

void returnLocatorFilters(PRESPsService *service, PRESPsServiceRemoteWriterRW *rw) noexcept
{
    if (rw->locatorFilterBuffer == nullptr) return;
    VRAKFastBufferPool_returnBuffer(service->core.writerLocatorFilterPropertyPool, rw->locatorFilterBuffer);
    rw->locatorFilterBuffer = nullptr;
    rw->locatorFilterCount = 0;
    rw->locatorFilterLength = 0;
}

/* Filters are kept once set: a row with a buffer keeps its filters
 * whatever the announcement carries, unless it carries none. */
bool refreshLocatorFilters(PRESPsService *service, PRESPsServiceRemoteWriterRW *rw, const PRESPsRemoteLocatorFilters &f,
                           VRAKWorker *worker) noexcept
{
    if (f.count == 0) {
        returnLocatorFilters(service, rw);
        return true;
    }
    if (rw->locatorFilterBuffer != nullptr) return true;
    rw->locatorFilterBuffer = VRAKFastBufferPool_getBuffer(service->core.writerLocatorFilterPropertyPool);
    if (rw->locatorFilterBuffer == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WRITER_RW, PRES_LOG_GET_BUFFER_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return false;
    }
    memcpy(rw->locatorFilterBuffer, f.data, f.length); /* length checked against the buffer size */
    rw->locatorFilterCount = f.count;
    rw->locatorFilterLength = f.length;
    return true;
}

void returnContentFilter(PRESPsService *service, PRESPsServiceRemoteReaderRW *rw) noexcept
{
    PRESContentFilterProperty &cf = rw->contentFilterProperty;
    if (cf.buffer != nullptr) VRAKFastBufferPool_returnBuffer(service->core.readerFilterPropertyPool, cf.buffer);
    memset(&cf, 0, sizeof(cf));
}

bool sameContentFilter(const PRESContentFilterProperty &a, const PRESContentFilterProperty &b) noexcept
{
    const bool aSet = a.contentFilterName != nullptr, bSet = b.contentFilterName != nullptr;
    if (aSet != bSet) return false;
    if (!aSet) return true;
    return a.length == b.length && a.parameterCount == b.parameterCount && a.buffer != nullptr && b.buffer != nullptr &&
           memcmp(a.buffer, b.buffer, a.length) == 0;
}

/* The reader's content filter, in a buffer of the reader filter property
 * pool; an announcement without a filter gives the buffer back. */
bool refreshContentFilter(PRESPsService *service, PRESPsServiceRemoteReaderRW *rw,
                          const PRESContentFilterProperty &announced, bool *changed, VRAKWorker *worker) noexcept
{
    PRESContentFilterProperty &cf = rw->contentFilterProperty;
    *changed = !sameContentFilter(cf, announced);
    if (!*changed) return true;
    if (announced.contentFilterName == nullptr) {
        returnContentFilter(service, rw);
        return true;
    }
    VRAKFastBufferPool *pool = service->core.readerFilterPropertyPool;
    const bool fresh = cf.buffer == nullptr;
    if (fresh) {
        cf.buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBuffer(pool));
        if (cf.buffer == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, READER_RW, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                                  "content filtered property data");
            return false;
        }
        cf.maximum = VRAKFastBufferPool_getBufferSize(pool);
        cf.length = 0;
    }
    if (!PRESContentFilterProperty_copyContiguous(&cf, &announced) || cf.contentFilterName == nullptr) {
        /* The stored filter stays as it was (a buffer taken here goes
         * back). */
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, READER_RW, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                              "content filtered property data");
        if (fresh) returnContentFilter(service, rw);
        return false;
    }
    return true;
}

} // namespace

void copyRemoteLocators(PRESPsRemoteLocatorList *to, const PRESPsRemoteLocatorList &from, bool transportIncompatible,
                        int32_t shmClassId) noexcept
{
    to->count = from.count;
    for (int32_t i = 0; i < PRES_PS_REMOTE_UNICAST_LOCATOR_MAX; ++i) {
        const bool used = i < from.count;
        if (used) {
            to->locators[i] = from.locators[i];
            to->locators[i].hostname = nullptr;
        }
        to->lossProbability[i] = used && transportIncompatible && from.locators[i].kind == shmClassId ? 1.0f : 0.0f;
    }
}

int32_t remoteShmClassId(const PRESPsService *service) noexcept
{
    const COMMENDFacade *facade = service->core.facade;
    return facade != nullptr && facade->configurator != nullptr
               ? ORXNetioConfigurator_getShmemTransportClassId(facade->configurator)
               : ZEPH_TRANSPORT_CLASSID_SHMEM;
}

bool remoteWriterAccepts(const PRESPsServiceRemoteWriterRW *rw, const PRESPsRemoteWriterParameter &p,
                         VRAKWorker *worker) noexcept
{
    if (p.sessionCount <= rw->sessionCapacity) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_RW, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                               "remote writer with %d sessions (its row holds %d)", p.sessionCount,
                               rw->sessionCapacity);
    return false;
}

bool remoteWriterSessionObjectId(uint32_t objectId, int32_t session, uint32_t *out) noexcept
{
    if (session < 0 || session >= PRES_PS_REMOTE_WRITER_SESSION_MAX) return false;
    const uint64_t id = (uint64_t)objectId + 256u * (uint64_t)session;
    if (id > UINT32_MAX) return false;
    *out = (uint32_t)id;
    return true;
}

bool refreshRemoteWriterRW(PRESPsService *service, PRESPsServiceRemoteWriterRW *rw,
                           const PRESPsRemoteWriterParameter &p, bool newRow, VRAKWorker *worker) noexcept
{
    if (newRow && !makeSessionArrays(rw, p.sessionCount, worker)) return false;
    if (p.sessionCount > rw->sessionCapacity) return false; /* refused before by remoteWriterAccepts */
    mergeSessions(rw, p);
    refreshStrength(rw, p, newRow);
    rw->lifespanChanged = timeEqual(rw->lifespan, p.lifespan) ? 0 : 1;
    rw->lifespan = p.lifespan;
    rw->lifespanUseSourceTimestamp = p.lifespanUseSourceTimestamp;
    if (!refreshLocatorFilters(service, rw, p.locatorFilters, worker)) return false;
    if (newRow && service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &rw->creationTime);
    /* A writer's lease runs from its discovery: until its first sample
     * or sign of life, the liveliness check counts from the row's
     * creation (from zero, a manual-by-topic writer such as the
     * participant announcer would be judged not alive at the first check
     * after its match, and its participant unregistered). */
    if (newRow) rw->lastActivityTime = rw->creationTime;
    return true;
}

bool refreshRemoteReaderRW(PRESPsService *service, PRESPsServiceRemoteReaderRW *rw,
                           const PRESPsRemoteReaderParameter &p, bool newRow, bool *inlineAllowed,
                           VRAKWorker *worker) noexcept
{
    rw->multicastLocator = p.multicastLocator;
    rw->multicastLocator.hostname = nullptr;
    if (!timeEqual(rw->minimumSeparation, p.minimumSeparation)) {
        rw->minimumSeparation = p.minimumSeparation;
        *inlineAllowed = false;
    }
    bool filterChanged = false;
    if (!refreshContentFilter(service, rw, p.contentFilterProperty, &filterChanged, worker)) return false;
    /* Without the matching of content filters on multi-channel writers a
     * changed filter is re-evaluated by the modify event. */
    if (filterChanged) *inlineAllowed = false;
    rw->expectsVirtualHB = p.expectsVirtualHB;
    if (p.dispatchStamp != 0) rw->dispatchStamp = p.dispatchStamp;
    if (newRow) {
        rw->reassertedFlag = 0;
    } else if (rw->reassertedFlag) {
        *inlineAllowed = false;
    } else {
        rw->reassertedFlag = 1;
    }
    /* ---- Modification pending (PsLinkModify.h) ---- */
    /* A re-announcement re-evaluated by the modify event: writers that
     * copy the reader's data wait until that event has run. */
    if (!newRow && !*inlineAllowed && service->core.enabled) rw->endpoint.propertyUpdateInProgress = 1;
    /* ---- end ---- */
    return true;
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

namespace {

/* What both rows give back: the RO's type uses, the pending-resolution
 * nodes and, unless the removal did, the user count. */
void finalizeEndpoint(PRESPsService *service, const MIGRtpsGuid *guid, const PRESPsServiceRemoteEndpointRO *ro,
                      PRESPsServiceRemoteEndpointRW *rw, int32_t *userCount, VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Table *table = &service->core.participant->typeObjectV2Table;
    if (rw->completeTypeResolutionNode != nullptr) {
        (void)PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(table, &rw->completeTypeResolutionNode,
                                                                                &ro->completeTypeObjectV2, worker);
    }
    if (rw->minimalTypeResolutionNode != nullptr) {
        (void)PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(table, &rw->minimalTypeResolutionNode,
                                                                                &ro->minimalTypeObjectV2, worker);
    }
    PRESPsServiceRemoteEndpointRO references = *ro;
    PRESPsService_releaseRemoteEndpointTypeReferences(service, &references, worker);
    const bool writer = userCount == &service->core.remoteUserWriterCount;
    finalizeRemoteEndpointROData(service, writer, &references);
    finalizeRemoteEndpointRWData(service, writer, rw);
    /* A row the removal took out was counted down there (its asserted flag
     * says so); one finalized as it stood (its table deleted, a failed or
     * refused assertion) is counted down here. */
    if (guid != nullptr && rw->assertedFlag != PRES_PS_REMOTE_ROW_REMOVED &&
        PRESPsService_isUserRemoteEndpoint(guid->objectId) && *userCount > 0) {
        --*userCount;
    }
}

} // namespace

void PRESPsService_remoteWriterTableRecordFinalize(void *param, const void *key, const void *readOnlyArea,
                                                   void *readWriteArea, struct VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(param);
    auto *rw = static_cast<PRESPsServiceRemoteWriterRW *>(readWriteArea);
    const auto *ro = static_cast<const PRESPsServiceRemoteWriterRO *>(readOnlyArea);
    if (service == nullptr || rw == nullptr || ro == nullptr) return;
    freeSessionArrays(rw);
    returnLocatorFilters(service, rw);
    finalizeEndpoint(service, static_cast<const MIGRtpsGuid *>(key), &ro->endpoint, &rw->endpoint,
                     &service->core.remoteUserWriterCount, worker);
}

void PRESPsService_remoteReaderTableRecordFinalize(void *param, const void *key, const void *readOnlyArea,
                                                   void *readWriteArea, struct VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(param);
    auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(readWriteArea);
    const auto *ro = static_cast<const PRESPsServiceRemoteReaderRO *>(readOnlyArea);
    if (service == nullptr || rw == nullptr || ro == nullptr) return;
    returnContentFilter(service, rw);
    finalizeEndpoint(service, static_cast<const MIGRtpsGuid *>(key), &ro->endpoint, &rw->endpoint,
                     &service->core.remoteUserReaderCount, worker);
}
