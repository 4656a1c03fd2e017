/* PRESPsWriter_writeInternal and writer-side filtering.
 *
 * A write holds the writer row's exclusive area from the start to the
 * clean-up (WriterAccess), except while it waits for history space. The
 * per-write arrays of the row (sessionArray1/2, writtenSamples,
 * writtenSampleSessions) belong to the write in progress: the add fills
 * them, the hand-off reads them, the clean-up finishes every sample still
 * named there and clears its slot.
 */
#include <stddef.h>
#include <string.h>

#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "mig/rtps/AppAck.h"
#include "osapi/memory/Heap.h"
#include "pres/common/ContentFilterProperty.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

const char *const kWriteInternal = "PRESPsWriter_writeInternal";

/* The matched readers of one write whose writer-side filter rejected the
 * sample and that acknowledge by application: the sample is acknowledged
 * on their behalf once it has been handed off, so that they do not hold it
 * in the history. The first kInlineAppAckReaders live in the record; more
 * grow on the heap, freed by releaseFilteredOut at the end of the write. */
constexpr int32_t kInlineAppAckReaders = 8;
struct FilteredOutAppAckReaders {
    MIGRtpsGuid inlineGuids[kInlineAppAckReaders];
    MIGRtpsGuid *heapGuids; /* null until the inline room is used up */
    int32_t heapCapacity;
    int32_t count;
};

MIGRtpsGuid *filteredOutAt(FilteredOutAppAckReaders *list, int32_t i) noexcept
{
    return i < kInlineAppAckReaders ? &list->inlineGuids[i] : &list->heapGuids[i - kInlineAppAckReaders];
}

/* false when the list could not grow (the reader is then left out). */
bool addFilteredOut(FilteredOutAppAckReaders *list, const MIGRtpsGuid &reader) noexcept
{
    const int32_t beyond = list->count - kInlineAppAckReaders;
    if (beyond >= list->heapCapacity) {
        const int32_t grown = list->heapCapacity == 0 ? kInlineAppAckReaders : list->heapCapacity * 2;
        if (!ORXOsapiHeap_reallocateArray(&list->heapGuids, grown, MIGRtpsGuid)) return false;
        list->heapCapacity = grown;
    }
    *filteredOutAt(list, list->count++) = reader;
    return true;
}

void releaseFilteredOut(FilteredOutAppAckReaders *list) noexcept
{
    if (list->heapGuids != nullptr) ORXOsapiHeap_freeArray(list->heapGuids);
    list->heapGuids = nullptr;
    list->heapCapacity = 0;
    list->count = 0;
}

/* One write's inputs and what it has produced so far. */
struct WriteContext {
    PRESPsService *service;
    PRESPsWriter *writer;
    PRESReturnCode_t *failReason;
    MIGRtpsGuid destination; /* host order; valid when hasDestination */
    bool hasDestination;
    const PRESVirtualWriter *virtualWriter;
    void *sample;
    const PRESWriteParams *params;
    VRAKWorker *worker;
    ORXNtpTime now;
    ORXNtpTime timestampBuffer;
    /* The driver's parameters, built only from write parameters that carry
     * any: driverParamsGiven null passes none (the driver's all-zero set). */
    PRESWriterHistoryDriverWriteParams driverParams;
    const PRESWriterHistoryDriverWriteParams *driverParamsGiven;
    VRAKBuffer cookie;
    int32_t produced;
    int32_t unackedBefore[2];                         /* a reliable writer's counts before the last add */
    PRESWriterHistoryDriverOriginalWriterInfo stored; /* virtual writer and SN the sample took */
    FilteredOutAppAckReaders filteredOut;
};

bool relatedIdentityGiven(const PRESWriteParams *params) noexcept
{
    return params != nullptr && !guidIsZero(params->relatedSampleIdentity.guid);
}

void buildDriverParams(WriteContext *c) noexcept
{
    c->cookie.length = 0;
    c->cookie.pointer = nullptr;
    c->driverParamsGiven = nullptr;
    if (c->params == nullptr) return;
    memset(&c->driverParams, 0, sizeof(c->driverParams));
    c->driverParamsGiven = &c->driverParams;
    c->driverParams.relatedReaderGuid = c->params->relatedReaderGuid;
    c->driverParams.sourceGuid = c->params->sourceGuid;
    c->driverParams.relatedSourceGuid = c->params->relatedSourceGuid;
    /* A topic-query answer: its GUID leads the topic-query information. */
    if (c->params->topicQueryInfo != nullptr) {
        memcpy(&c->driverParams.topicQueryGuid, c->params->topicQueryInfo, sizeof(c->driverParams.topicQueryGuid));
    }
    if (c->params->cookie != nullptr && c->params->cookie->length > 0) {
        c->cookie.length = c->params->cookie->length;
        c->cookie.pointer = static_cast<char *>(c->params->cookie->pointer);
    }
}

/* A write's context with its inputs and nothing produced yet; the clock
 * is read once the writer's area is held. */
void startWrite(WriteContext *c, PRESPsWriter *writer, PRESReturnCode_t *failReason, const MIGRtpsGuid *destinationGuid,
                const PRESVirtualWriter *virtualWriter, void *sample, const PRESWriteParams *writeParams,
                VRAKWorker *worker) noexcept
{
    c->service = writer->service;
    c->writer = writer;
    c->failReason = failReason;
    c->hasDestination = destinationGuid != nullptr;
    if (c->hasDestination) c->destination = *destinationGuid;
    c->virtualWriter = virtualWriter;
    c->sample = sample;
    c->params = writeParams;
    c->worker = worker;
    ORXNtpTime_setZero(&c->now);
    c->produced = 0;
    c->unackedBefore[0] = c->unackedBefore[1] = 0;
    memset(&c->stored, 0, sizeof(c->stored));
    c->filteredOut.heapGuids = nullptr;
    c->filteredOut.heapCapacity = 0;
    c->filteredOut.count = 0;
    buildDriverParams(c);
}

enum class Deferral { NO, POSTED, FAILED };

/* A write with a cookie on a writer whose deferred-write property is true
 * is only posted as an event (storage: PRESPsServiceDeferredWrite). */
Deferral deferIfAsked(WriteContext *c, WriterAccess *access, bool sentSnAsked) noexcept
{
    if (c->params == nullptr || c->params->cookie == nullptr) return Deferral::NO;
    int32_t enabled = 0;
    if (access->rw->properties != nullptr && !PRESSequenceProperty_getBoolean(access->rw->properties, &enabled, nullptr,
                                                                              PRES_PS_DEFERRED_WRITE_PROPERTY, 0)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Property '%s' does not have a boolean value", PRES_PS_DEFERRED_WRITE_PROPERTY);
        return Deferral::FAILED;
    }
    if (!enabled) return Deferral::NO;
    const char *refusal = nullptr;
    if (c->hasDestination) {
        refusal = "Deferred write cannot be used with directed write";
    } else if (c->virtualWriter != nullptr) {
        refusal = "Deferred write cannot be used with group access";
    } else if (sentSnAsked) {
        refusal = "sentSn cannot be non-null when using deferred write";
    }
    if (refusal != nullptr) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_PRECONDITION_TEMPLATE, "%s", refusal);
        return Deferral::FAILED;
    }
    const PRESCookie *cookie = c->params->cookie;
    if (cookie->length < 0 || cookie->length > PRES_PS_DEFERRED_WRITE_COOKIE_MAX ||
        (cookie->length > 0 && cookie->pointer == nullptr)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_PRECONDITION_TEMPLATE,
                 "Cookie length cannot be greater than %zu", (size_t)PRES_PS_DEFERRED_WRITE_COOKIE_MAX);
        return Deferral::FAILED;
    }
    ORXEventCookie storage;
    memset(&storage, 0, sizeof(storage));
    PRESPsServiceDeferredWrite deferred;
    memset(&deferred, 0, sizeof(deferred));
    deferred.writerRef = c->writer->writerRef;
    const PRESInstanceHandle *handle = c->params->instanceHandle;
    if (handle != nullptr) {
        memcpy(deferred.keyHash, handle->keyHash, sizeof(deferred.keyHash));
        deferred.handleLength = (uint8_t)(handle->length < 0 || handle->length > 16 ? 16 : handle->length);
        deferred.handleKind = (uint8_t)handle->kind;
    }
    deferred.cookieKind = cookie->kind;
    deferred.cookieLength = (uint8_t)cookie->length;
    if (cookie->length > 0) memcpy(deferred.cookie, cookie->pointer, (size_t)cookie->length);
    memcpy(storage.u.bytes, &deferred, sizeof(deferred));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = c->writer->guid.objectId;
    const ORXNtpTime snooze = {0, 0};
    if (c->service->eventGenerator == nullptr ||
        !ORXEventGenerator_postEvent(c->service->eventGenerator, &c->now, &snooze, &c->service->deferredWriteListener,
                                     &storage, 0, &info)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                 "Deferred write event");
        return Deferral::FAILED;
    }
    return Deferral::POSTED;
}

/* Checks and moves the writer's sample management; false with *code. */
bool checkSampleManagement(PRESReturnCode_t *code, PRESPsServiceWriterRW *rw, const void *sample,
                           VRAKWorker *worker) noexcept
{
    if (rw->sampleManagement == PRES_PS_SAMPLE_MANAGEMENT_UNKNOWN) {
        rw->sampleManagement = PRES_PS_SAMPLE_MANAGEMENT_UNMANAGED;
        return true;
    }
    if (rw->sampleManagement != PRES_PS_SAMPLE_MANAGEMENT_LOANED) return true;
    const PRESPsWriterLoanOperations *ops = rw->loanOperations;
    if (ops == nullptr || ops->validateLoan == nullptr || ops->loanWritten == nullptr) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kWriteInternal, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                 "Writer loaned sample pool");
        *code = PRES_RETURN_UNSUPPORTED;
        return false;
    }
    if (!ops->validateLoan(rw->typePluginEndpointData, sample, 0)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kWriteInternal, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                 "Invalid sample state. Use a loaned sample from the DataWriter's get_loan API");
        *code = PRES_RETURN_BAD_PARAMETER;
        return false;
    }
    return true;
}

/* Whether this write evaluates the writer-side filters: the writer has
 * filtered readers, and the driver does not filter on serialized data at
 * send time (or the writer asks for serialized filtering here). */
bool writePathFilters(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->remoteReaderFilterCount > 0 &&
           (!PRESWriterHistoryDriver_filtersOnSerializedData(rw->writerHistoryDriver) ||
            rw->filterOnSerializedOverride);
}

/* With the key-only filter optimisation and writer-side filters in use,
 * the instance is resolved before the add: an unknown instance handle is
 * refused unless the writer registers instances on its own; a missing
 * instance is registered (blocking while the history is full). false with
 * *failReason. */
bool resolveFilterInstance(WriteContext *c, WriterAccess *access, BlockingState *blocking) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (!rw->keyOnlyFilterOptimization || !writePathFilters(rw)) return true;
    MIGRtpsKeyHash buffer;
    const MIGRtpsKeyHash *keyHash =
        keyHashOfHandle(&buffer, c->params != nullptr ? c->params->instanceHandle : nullptr);
    PRESWriterHistoryDriverInstance *instance = nullptr;
    if (keyHash != nullptr &&
        !PRESWriterHistoryDriver_getInstance(rw->writerHistoryDriver, c->sample, keyHash, &instance, 1, c->worker) &&
        rw->autoregisterInstances == 0) {
        PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, kWriteInternal, ORX_LOG_ANY_FAILURE_s, "collator write no instance");
        *c->failReason = PRES_RETURN_NO_INSTANCE;
        return false;
    }
    const bool given = c->params != nullptr && c->params->sourceTimestamp != nullptr;
    while (instance == nullptr) {
        rw = access->rw;
        serviceNow(c->service, &c->now);
        const ORXNtpTime *timestamp = sourceTimestamp(c->service, &c->timestampBuffer, &c->now,
                                                      given ? c->params->sourceTimestamp : nullptr, rw, c->worker);
        uint32_t reason = 0;
        MIGRtpsKeyHash registered;
        memset(&registered, 0, sizeof(registered));
        if (PRESWriterHistoryDriver_registerInstance(rw->writerHistoryDriver, &reason, &registered, c->sample, keyHash,
                                                     timestamp, &c->now, c->worker)) {
            if (!PRESWriterHistoryDriver_getInstance(rw->writerHistoryDriver, c->sample, &registered, &instance, 1,
                                                     c->worker)) {
                PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, kWriteInternal, ORX_LOG_ANY_FAILURE_s,
                        "collator write no instance");
                *c->failReason = PRES_RETURN_NO_INSTANCE;
                return false;
            }
            break;
        }
        if (reason != PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES) {
            (void)mapDriverFailure(c->failReason, ChangeKind::WRITE, reason, given, false, kWriteInternal, c->worker);
            return false;
        }
        if (!blockOnce(c->service, c->failReason, access, blocking, reason, kWriteInternal, c->worker)) return false;
    }
    return true;
}

/* The add loop: 1 when stored (count in c->produced), 2 when the lifespan
 * had already expired (nothing stored or sent), 0 on failure. The first add
 * uses c->now, read since the writer's area was entered; an add after a
 * wait reads the clock again, so that a sample's time is always read under
 * the area that orders the writer's adds. */
int32_t addWithBlocking(WriteContext *c, WriterAccess *access, BlockingState *blocking,
                        const PRESVirtualWriter *numbering, VRAKSequenceNumber *sentSn) noexcept
{
    const bool given = c->params != nullptr && c->params->sourceTimestamp != nullptr;
    MIGRtpsKeyHash keyHashBuffer;
    const MIGRtpsKeyHash *keyHash =
        keyHashOfHandle(&keyHashBuffer, c->params != nullptr ? c->params->instanceHandle : nullptr);
    const auto *related =
        relatedIdentityGiven(c->params)
            ? reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(&c->params->relatedSampleIdentity)
            : nullptr;
    const auto *original = reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(numbering);
    blocking->ignoreSendWindow = (access->rw->strictSendWindow == 0 && access->rw->maxBlockingTime.sec == 0 &&
                                  access->rw->maxBlockingTime.frac == 0)
                                     ? 1
                                     : 0;
    /* What stays the same on every attempt is filled once. */
    PRESWriterHistoryDriverAddWriteCall call;
    call.callerValueA = c->hasDestination ? &c->destination : nullptr;
    call.originalWriterInfo = original;
    call.relatedOriginalWriterInfo = related;
    call.applicationSample = c->sample;
    call.instanceHandle = keyHash;
    call.callerValueB = &c->now;
    call.callerValueD = c->cookie.pointer != nullptr ? &c->cookie : nullptr;
    call.callerValueE = c->params != nullptr ? c->params->priority : 0;
    call.callerFlag = driverFlag(c->params, ChangeKind::WRITE);
    call.writeParams = c->driverParamsGiven;
    call.worker = c->worker;
    /* The oldest SNs of the samples' sessions (sessionArray1/2) are read by
     * the reliable and the anonymous writer services only: a best-effort
     * write asks for none and leaves the row's as they were. */
    const bool sessionSns = access->rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE ||
                            (access->ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) != 0;
    bool throttled = false;
    for (bool waited = false;; waited = true) {
        PRESPsServiceWriterRW *rw = access->rw;
        if (waited) serviceNow(c->service, &c->now);
        const ORXNtpTime *timestamp = sourceTimestamp(c->service, &c->timestampBuffer, &c->now,
                                                      given ? c->params->sourceTimestamp : nullptr, rw, c->worker);
        uint32_t reason = 0;
        int32_t count = 0;
        /* Read under the writer's area just before the add: the add's
         * send-window check takes the largest session's count from here. */
        const bool counted =
            rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE && readUnackedCounts(rw, c->unackedBefore, c->worker);
        if (!throttled) {
            throttled = true;
            throttleChange(c->service, rw,
                           rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE ? c->unackedBefore[1] : 0, &c->now);
        }
        PRESWriterHistoryDriverOriginalWriterInfo identity;
        /* The row's arrays are read again on every attempt: a wait may
         * have given the row back and taken it again. */
        call.failReason = &reason;
        call.originalWriterInfoOut = &identity;
        call.firstSnOut = sessionSns ? rw->sessionArray1 : nullptr;
        call.secondSnOut = sessionSns ? rw->sessionArray2 : nullptr;
        call.sampleOut = rw->writtenSamples;
        call.countOut = &count;
        call.sessionArray = rw->writtenSampleSessions;
        call.sourceTimestamp = timestamp;
        call.callerValueC = &rw->filterStatus;
        call.skipSendWindowCheck = blocking->ignoreSendWindow;
        call.largestSessionHeld = counted ? &c->unackedBefore[1] : nullptr;
        const int32_t added = PRESWriterHistoryDriver_addWriteCall(rw->writerHistoryDriver, &call);
        if (added) {
            c->produced = count;
            c->stored = identity;
            if (sentSn != nullptr && count > 0 && rw->writtenSamples[0] != nullptr) {
                *sentSn = *WriterHistorySessionSample_writerSn(rw->writtenSamples[0]);
            }
            return 1;
        }
        PRESReturnCode_t code = PRES_RETURN_ERROR;
        const FailureAction action =
            mapDriverFailure(&code, ChangeKind::WRITE, reason, given, numbering != nullptr, kWriteInternal, c->worker);
        if (action == FailureAction::SUCCEED_WITHOUT_SEND) return 2;
        if (action == FailureAction::FAIL) {
            *c->failReason = code;
            return 0;
        }
        if (!blockOnce(c->service, c->failReason, access, blocking, reason, kWriteInternal, c->worker)) return 0;
    }
}

/* Bookkeeping after a stored sample and the hand-off; false when the
 * hand-off failed (logged). */
bool publishProduced(WriteContext *c, WriterAccess *access, bool filtered) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) {
        reliableQueueStatus(c->service, rw, c->unackedBefore, c->worker);
    }
    rw->lastWriteTime = c->now;
    writerLiveliness(c->service, access->ro, rw, &c->now, c->worker);
    if (c->params != nullptr && c->params->targetLocators != nullptr && c->params->targetLocatorCount > 0) {
        rw->handOffTargetLocators = c->params->targetLocators;
        rw->handOffTargetLocatorCount = c->params->targetLocatorCount;
    }
    const bool handedOff = handOffProduced(c->service, access, c->produced, filtered, nullptr, &c->now, kWriteInternal,
                                           c->worker, c->params != nullptr ? c->params->topicQueryInfo : nullptr);
    /* The targets went with this hand-off only (repairs go everywhere). */
    rw->handOffTargetLocators = nullptr;
    rw->handOffTargetLocatorCount = 0;
    return handedOff;
}

} // namespace
} // namespace zeph::pres::detail

namespace zeph::pres::detail {
namespace {

/* What the writer-side filters of one write see: the application sample,
 * the stored sample's serialized stream (null: not filtering on serialized
 * data) and the sample's identities. */
struct FilterInput {
    const void *sample;
    const ORXCdrStream *stream;
    const PRESFilterSampleInfo *info;
};

/* One matched reader's verdict: 1 passes. A filter that accepts serialized
 * data reads its own copy of the stream (each starts after the header). */
int32_t evaluateMatchFilter(const PRESPsServiceMatchingRW *match, const FilterInput &input) noexcept
{
    if (input.stream != nullptr && match->filterAcceptsSerialized && match->filterEvaluateSerialized != nullptr) {
        ORXCdrStream stream = *input.stream;
        return match->filterEvaluateSerialized(match->filterData, &stream, input.info);
    }
    return match->filterEvaluate != nullptr ? match->filterEvaluate(match->filterData, input.sample, input.info) : 1;
}

/* The {result, validity} bits of filter index `index` in status: the
 * record's own words for indices 0 to 31, the extension's entry index / 32
 * for the others (both null when the extension does not reach it). A word
 * used for the first time raises the extension's highest-used mark. */
struct PwFilterWord {
    uint32_t *result;
    uint32_t *validity;
};

PwFilterWord pwFilterWordOf(COMMENDFilterStatus *status, int32_t index) noexcept
{
    if (index < 0) return {nullptr, nullptr};
    if (index < PRES_PS_FILTER_STATUS_BITS) return {&status->result, &status->validity};
    const uint32_t entry = (uint32_t)index / PRES_PS_FILTER_STATUS_BITS;
    COMMENDFilterStatusEx *ext = status->extension;
    if (ext == nullptr || entry >= ext[0].result) return {nullptr, nullptr};
    if (ext[0].validity < entry) ext[0].validity = entry;
    return {&ext[entry].result, &ext[entry].validity};
}

/* Evaluates the filter of every matched reader of the writer that has a
 * filter index (see PRESPsService_filterRemoteReaders). A reader whose
 * filter rejects the sample and that acknowledges by application goes on
 * filteredOut (null: not kept). */
int32_t filterMatchedReaders(PRESPsService *service, uint32_t writerObjectId, const FilterInput &input,
                             PRESPsServiceWriterRW *writerRW, FilteredOutAppAckReaders *filteredOut,
                             VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsService_filterRemoteReaders";
    VRAKCursor *cursor = nullptr;
    if (service->writerMatchingCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->writerMatchingCursor, &cursor, nullptr, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 0;
    }
    COMMENDFilterStatus *status = &writerRW->filterStatus;
    bool keepFilteredOut = filteredOut != nullptr;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || key->localObjectId != writerObjectId) continue;
        auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (match == nullptr) continue;
        const int32_t index = match->filterIndex;
        const PwFilterWord word =
            (match->filterEvaluate != nullptr || match->filterEvaluateSerialized != nullptr) && match->_isCompatible
                ? pwFilterWordOf(status, index)
                : PwFilterWord{nullptr, nullptr};
        if (word.result != nullptr) {
            const uint32_t bit = 1u << ((uint32_t)index % PRES_PS_FILTER_STATUS_BITS);
            *word.validity &= ~bit;
            if (evaluateMatchFilter(match, input)) {
                *word.result &= ~bit;
            } else {
                *word.result |= bit;
                if (keepFilteredOut && match->useApplicationAcknowledgement &&
                    !addFilteredOut(filteredOut, key->remoteGuid)) {
                    PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                             "reader to the filtered-out app-ack reader list");
                    keepFilteredOut = false;
                }
            }
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return 1;
}

/* Positions the stored sample's stream after its encapsulation header, in
 * the byte order the header names, alignment counted from there. false
 * (logged "deserialize") for a stream shorter than the header or an
 * identifier the filters cannot read (above PL_CDR2_LE). */
bool skipEncapsulationHeader(ORXCdrStream *stream, VRAKWorker *worker) noexcept
{
    const bool readable = stream->bufferStart != nullptr && ORXCdrStream_xcdrFits(stream, 4) &&
                          ((uint16_t)((uint8_t)stream->cursor[0] << 8 | (uint8_t)stream->cursor[1])) <=
                              ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE &&
                          ORXXCdrStream_deserializeAndSetCdrEncapsulation(stream);
    if (!readable) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteInternal, ORX_LOG_ANY_FAILURE_s, "deserialize");
        return false;
    }
    stream->alignmentOrigin = stream->cursor;
    return true;
}

/* The identities the filters see with the stored sample: related sample
 * identity, related reader, source, the sample's own identity, related
 * source, priority (GUIDs in network order). */
void fillFilterSampleInfo(PRESFilterSampleInfo *info, const WriteContext *c) noexcept
{
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    const PRESSequenceNumber unknown = {-1, 0xFFFFFFFFu};
    const PRESSequenceNumber own = {c->stored.sn.high, c->stored.sn.low};
    const PRESWriteParams *p = c->params;
    PRESSequenceNumber related = unknown;
    if (p != nullptr) related = {p->relatedSampleIdentity.sn.high, p->relatedSampleIdentity.sn.low};
    PRESFilterSampleInfo_initialize(info, &c->stored.guid, &own, p != nullptr ? &p->relatedSampleIdentity.guid : &zero,
                                    &related, p != nullptr ? &p->relatedReaderGuid : &zero,
                                    p != nullptr ? &p->sourceGuid : &zero, p != nullptr ? &p->relatedSourceGuid : &zero,
                                    p != nullptr ? p->priority : 0);
}

/* The writer-side filtering of a stored write, when this write evaluates
 * the filters (writePathFilters): on the stored sample's serialized form
 * when the driver filters on serialized data, else on the application
 * sample; the filter status is copied into the first stored sample when
 * the driver keeps it. false (logged) when filtering failed: nothing is
 * handed off then. */
bool filterStoredWrite(WriteContext *c, WriterAccess *access) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    ZEPH_WriterHistory_Sample *first = c->produced > 0 ? rw->writtenSamples[0] : nullptr;
    const bool serialized = PRESWriterHistoryDriver_filtersOnSerializedData(rw->writerHistoryDriver) != 0;
    ORXCdrStream stream;
    bool streamTaken = false;
    if (serialized && first != nullptr) {
        if (!PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(rw->writerHistoryDriver, &stream, first,
                                                                        c->worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_GET_FAILURE_s,
                    "serialized sample stream for filter");
            return false;
        }
        streamTaken = true;
    }
    bool ok = !streamTaken || skipEncapsulationHeader(&stream, c->worker);
    if (ok) {
        PRESFilterSampleInfo info;
        fillFilterSampleInfo(&info, c);
        const FilterInput input = {c->sample, streamTaken ? &stream : nullptr, &info};
        ok = filterMatchedReaders(c->service, access->ro->guid.objectId, input, rw, &c->filteredOut, c->worker) != 0;
        if (!ok) {
            PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteInternal, ORX_LOG_ANY_FAILURE_s,
                    "filter remote readers (unkeyed)");
        }
    }
    if (streamTaken) {
        (void)PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(rw->writerHistoryDriver, &stream, first,
                                                                            c->worker);
    }
    COMMENDFilterStatus *cached = first != nullptr ? WriterHistorySessionSample_filterStatus(first) : nullptr;
    if (ok && cached != nullptr && rw->writerHistoryDriver->filterStatusCacheEnabled) {
        (void)COMMENDFilterStatus_copy(cached, &rw->filterStatus);
    }
    return ok;
}

/* Acknowledges the stored sample on behalf of each reader on the write's
 * filtered-out list (they never receive it). false at the first refusal
 * (logged); the readers acknowledged so far stay acknowledged. */
bool acknowledgeFilteredOut(WriteContext *c, PRESPsServiceWriterRW *rw, int32_t session) noexcept
{
    for (int32_t i = 0; i < c->filteredOut.count; ++i) {
        if (!acknowledgeFilteredSample(rw->writerHistoryDriver, c->stored.guid, c->stored.sn,
                                       filteredOutAt(&c->filteredOut, i), session, &c->now, kWriteInternal,
                                       c->worker)) {
            return false;
        }
    }
    return true;
}

/* The write; allowDeferral 0 for the deferred write itself. */
int32_t writeSample(PRESPsWriter *writer, VRAKSequenceNumber *sentSn, PRESReturnCode_t *failReason,
                    const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter, void *sample,
                    const PRESWriteParams *writeParams, bool allowDeferral, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kWriteInternal, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* Not value-initialized: startWrite sets every field a write reads
     * before writing it (the inline room of filteredOut is read only below
     * its count). */
    WriteContext c;
    startWrite(&c, writer, failReason, destinationGuid, virtualWriter, sample, writeParams, worker);

    WriterAccess access;
    BlockingState blocking;
    int32_t result = 0;
    bool stored = false;
    bool handedOff = false;
    if (!access.reopenInGroupArea(c.service->writerTable, writer, true, worker) &&
        !access.openRow(writeCursor(c.service, worker), writer, true, kWriteInternal, worker)) {
        goto done;
    }
    /* Under the writer's area: the time of the first add (addWithBlocking). */
    serviceNow(c.service, &c.now);
    blocking.startTime = c.now;
    switch (allowDeferral ? deferIfAsked(&c, &access, sentSn != nullptr) : Deferral::NO) {
    case Deferral::NO: break;
    case Deferral::POSTED: result = 1; goto done;
    case Deferral::FAILED: goto done;
    }
    if (!checkSampleManagement(failReason, access.rw, sample, worker)) goto done;
    {
        PRESVirtualWriter groupRecord;
        const PRESVirtualWriter *numbering = groupNumbering(&groupRecord, access.rw, virtualWriter);
        if (!resolveFilterInstance(&c, &access, &blocking)) goto done;
        const int32_t added = addWithBlocking(&c, &access, &blocking, numbering, sentSn);
        if (added == 2) {
            result = 1; /* lifespan already over: nothing to send */
            goto done;
        }
        if (added == 0) goto done;
    }
    stored = true;
    {
        PRESPsServiceWriterRW *rw = access.rw;
        const bool filtering = writePathFilters(rw);
        /* A failed filter hands nothing off; the sample stays stored. */
        const bool filtered = filtering && filterStoredWrite(&c, &access);
        const int32_t session = c.produced > 0 ? rw->writtenSampleSessions[0] : 0;
        if ((!filtering || filtered) && publishProduced(&c, &access, filtered) &&
            acknowledgeFilteredOut(&c, access.rw, session)) {
            if (rw->sampleManagement == PRES_PS_SAMPLE_MANAGEMENT_LOANED) {
                rw->loanOperations->loanWritten(rw->typePluginEndpointData, sample);
            }
            postContinuousTopicQueries(c.service, rw, &c.now, kWriteInternal, worker);
            handedOff = true;
        }
    }
done:
    finishProduced(&access, c.produced, &c.now, worker);
    releaseFilteredOut(&c.filteredOut);
    if (handedOff) spinKeepDurationSlot(c.service, &access, &c.now);
    access.release();
    if (!releaseBlocking(c.service, &blocking, kWriteInternal, worker)) return 0;
    return stored ? 1 : result;
}

} // namespace
} // namespace zeph::pres::detail

namespace zeph::pres::detail {

void postTopicQueryPublication(PRESPsService *service, PRESPsServiceWriterRW *rw, const ORXNtpTime *now,
                               const char *method, VRAKWorker *worker) noexcept
{
    if (!service->postTopicQueryPublicationEvent(service, rw, now, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "post event for continuous TopicQuery");
    }
}

} // namespace zeph::pres::detail

void PRESPsService_deferredWriteBackoff(const struct ORXNtpTime *now, const struct ORXNtpTime *snooze,
                                        struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze) noexcept
{
    ORXNtpTime first, limit;
    ORXNtpTime_packFromMillisec(&first, PRES_PS_SERVICE_DEFERRED_WRITE_BACKOFF_FIRST_MS);
    ORXNtpTime_packFromMillisec(&limit, PRES_PS_SERVICE_DEFERRED_WRITE_BACKOFF_MAX_MS);
    ORXNtpTime delay = first;
    if (snooze != nullptr && ORXNtpTime_isGreaterOrEqual(snooze, &first)) {
        ORXNtpTime_add(&delay, snooze, snooze);
        if (ORXNtpTime_compare(&delay, &limit) > 0) delay = limit;
    }
    ORXNtpTime_add(newTime, now, &delay);
    *newSnooze = delay;
}

int32_t PRESPsWriter_writeInternal(PRESPsWriter *writer, VRAKSequenceNumber *sentSn, PRESReturnCode_t *failReason,
                                   const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter,
                                   void *sample, const PRESWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    return writeSample(writer, sentSn, failReason, destinationGuid, virtualWriter, sample, writeParams, true, worker);
}

int32_t PRESPsService_onDeferredWriteEvent(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                                           const ORXNtpTime *now, const ORXNtpTime *, const ORXNtpTime *,
                                           const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsService_onDeferredWriteEvent";
    auto *service =
        reinterpret_cast<PRESPsService *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                          offsetof(PRESPsService, deferredWriteListener));
    PRESPsServiceDeferredWrite deferred;
    memcpy(&deferred, cookie->u.bytes, sizeof(deferred));
    PRESPsWriter *writer = nullptr;
    {
        /* The handle of the writer row, if the writer still exists. */
        WriterAccess access;
        PRESPsWriter lookup{};
        lookup.writerRef = deferred.writerRef;
        if (!access.openRow(service->writerCursor, &lookup, true, METHOD_NAME, worker)) return 0;
        writer = access.rw->entity;
    }
    PRESInstanceHandle handle;
    memset(&handle, 0, sizeof(handle));
    memcpy(handle.keyHash, deferred.keyHash, sizeof(handle.keyHash));
    handle.length = deferred.handleLength;
    handle.kind = deferred.handleKind;
    void *data = service->getDeferredData != nullptr
                     ? service->getDeferredData(service->deferredDataParam, writer, &handle)
                     : nullptr;
    if (data == nullptr) return 0;
    PRESCookie cookieDescriptor = {deferred.cookieKind, deferred.cookieLength, deferred.cookie};
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    params.instanceHandle = &handle;
    params.cookie = &cookieDescriptor;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const int32_t written = writeSample(writer, nullptr, &reason, nullptr, nullptr, data, &params, false, worker);
    if (service->returnDeferredData != nullptr) service->returnDeferredData(service->deferredDataParam, data);
    if (!written && (reason == PRES_RETURN_OUT_OF_RESOURCES || reason == PRES_RETURN_TIMEOUT)) {
        /* The writer is still full: try again after a growing, bounded
         * delay rather than at once, which would spin the event thread. */
        PRESPsService_deferredWriteBackoff(now, newSnooze, newTime, newSnooze);
        return 1;
    }
    return 0;
}

int32_t PRESPsService_filterRemoteReaders(PRESPsService *service, uint32_t writerObjectId, const void *sample,
                                          ORXCdrStream *serializedStream, const PRESFilterSampleInfo *filterSampleInfo,
                                          PRESPsServiceWriterRW *writerRW, VRAKWorker *worker) noexcept
{
    const FilterInput input = {sample, serializedStream, filterSampleInfo};
    return filterMatchedReaders(service, writerObjectId, input, writerRW, nullptr, worker);
}

bool zeph::pres::detail::acknowledgeFilteredSample(PRESWriterHistoryDriver *driver, const MIGRtpsGuid &writerGuid,
                                                   const VRAKSequenceNumber &sn, const MIGRtpsGuid *readerGuid,
                                                   int32_t session, const ORXNtpTime *now, const char *method,
                                                   VRAKWorker *worker) noexcept
{
    MIGRtpsAppAckInterval interval;
    memset(&interval, 0, sizeof(interval));
    interval.interval.firstSn = sn;
    interval.interval.lastSn = sn;
    MIGRtpsAppAckPerVirtualWriter perWriter;
    memset(&perWriter, 0, sizeof(perWriter));
    MIGRtpsAppAckPerVirtualWriter_initialize(&perWriter, &writerGuid, nullptr, &interval, 0);
    VRAKInlineList writers;
    VRAKInlineList_init(&writers);
    MIGRtpsAppAck appAck;
    memset(&appAck, 0, sizeof(appAck));
    MIGRtpsAppAck_setFromList(&appAck, &writers);
    (void)MIGRtpsAppAck_assertVirtualWriter(&appAck, &perWriter);
    uint32_t reason = 0;
    const bool acknowledged =
        PRESWriterHistoryDriver_assertAppAck(driver, &reason, &appAck, readerGuid, session, now, worker) != 0;
    if (!acknowledged) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                 "AppAck for sample that was writer-side filtered");
    }
    MIGRtpsAppAckPerVirtualWriter_removeFromParent(&perWriter);
    return acknowledged;
}
