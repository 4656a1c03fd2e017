/* Queries of local endpoints (see PsEndpointQuery.h).
 *
 * Every operation works inside the endpoint row's exclusive area, entered
 * through the calling worker's cursor. The historical-data wait is the one
 * that leaves the area while it blocks: it keeps its cursor positioned,
 * publishes the worker's wait semaphore in the row's
 * historicalDataSemaphore, and re-enters the area to clear it again before
 * it returns, whatever the outcome. The matching-table walk of the wait
 * runs with the matching table's cursor while the row's area is held, so
 * the match rows' areas lie above the reader row's.
 */
#include "pres/psService/access/PsEndpointQuery.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/psService/records/PsReaderMatchWalk.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"

using namespace zeph::pres::detail;

namespace {

void queryNilHandle(struct PRESInstanceHandle *handle) noexcept
{
    memset(handle, 0, sizeof(*handle));
    handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle->kind = PRES_INSTANCE_HANDLE_KIND_NONE;
}

/* The entity kinds whose instances have a key. */
bool queryKindIsKeyed(uint32_t objectId) noexcept
{
    switch (objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 2:
    case 7:
    case 11:
    case 14:
    case 61: return true;
    default: return false;
    }
}

#define PSQ_PLOG(LEVEL, MASK, WORKER, METHOD, TMPL, FORMAT, ...)                                                       \
    PRESLog_workerParamMsg((LEVEL), (MASK), (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* Which endpoint row a related-GUID operation opens, and the words of its
 * log lines. */
struct QueryRowSpec {
    VRAKCursorPerWorker *perWorker;
    const VRAKWeakReference *ref;
    const char *table;
    const char *who; /* "Writer" or "Reader" */
    uint32_t mask;   /* the log submodule */
};

/* Opens the row for modification with the related-GUID operations' own
 * failure texts; the read-write area or null (everything closed again). */
void *queryOpenRow(const QueryRowSpec &spec, VRAKCursor **cursor, const char *method, VRAKWorker *worker) noexcept
{
    if (spec.perWorker == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(spec.perWorker, cursor, nullptr, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, spec.mask, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, spec.table);
        *cursor = nullptr;
        return nullptr;
    }
    int32_t reason = 0;
    if (!VRAKCursor_gotoWeakReference(*cursor, &reason, spec.ref)) {
        PSQ_PLOG(ORX_LOG_BIT_ERROR, spec.mask, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                 "%s weak reference (fail reason: %d)", spec.who, reason);
        VRAKCursor_finish(*cursor);
        return nullptr;
    }
    reason = 0;
    void *rw = VRAKCursor_modifyReadWriteArea(*cursor, &reason);
    if (rw == nullptr) {
        PSQ_PLOG(ORX_LOG_BIT_ERROR, spec.mask, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                 "%s record (fail reason: %d)", spec.who, reason);
        VRAKCursor_finish(*cursor);
    }
    return rw;
}

void queryCloseRow(VRAKCursor *cursor) noexcept
{
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

bool queryEntityAlive(const QueryRowSpec &spec, int32_t state, const char *method, VRAKWorker *worker) noexcept
{
    if (state == PRES_PS_ENTITY_STATE_ENABLED) return true;
    PSQ_PLOG(ORX_LOG_BIT_ERROR, spec.mask, worker, method, ORX_LOG_PRECONDITION_TEMPLATE, "%s has already been deleted",
             spec.who);
    return false;
}

QueryRowSpec queryWriterRow(const PRESPsWriter *w) noexcept
{
    return {w->service != nullptr ? w->service->writerCursor : nullptr, &w->writerRef, PRES_PS_SERVICE_WRITER_TABLE,
            "Writer", PRES_SUBMODULE_MASK_PS_WRITER};
}

QueryRowSpec queryReaderRow(const PRESPsReader *r) noexcept
{
    return {r->service != nullptr ? r->service->readerCursor : nullptr, &r->readerRef, PRES_PS_SERVICE_READER_TABLE,
            "Reader", PRES_SUBMODULE_MASK_PS_READER};
}

/* The setting line: the new GUID's words, then the endpoint's own. */
void queryLogRelated(const QueryRowSpec &spec, const char *format, const MIGRtpsGuid &related, const MIGRtpsGuid &own,
                     const char *method, VRAKWorker *worker) noexcept
{
    PSQ_PLOG(ORX_LOG_BIT_LOCAL, spec.mask, worker, method, ORX_LOG_SETTING_TEMPLATE, format, related.hostId,
             related.appId, related.instanceId, related.objectId, own.hostId, own.appId, own.instanceId, own.objectId);
}

/* One queue's lookup by key kind; the handle tells whether it found one. */
void queryLookupInCollator(PRESCstReaderCollator *collator, int32_t keyKind, const void *sample,
                           PRESInstanceHandle *handle) noexcept
{
    if (keyKind == PRES_TYPEPLUGIN_GUID_KEY) {
        uint32_t keyHash[4];
        memcpy(keyHash, sample, sizeof(keyHash));
        PRESCstReaderCollator_lookupInstanceX(collator, keyHash, handle);
    } else if (keyKind == PRES_TYPEPLUGIN_USER_KEY) {
        PRESCstReaderCollator_lookupInstance(collator, sample, handle);
    }
}

/* ---- Historical-data wait ------------------------------------------------------ */

inline bool querySnUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

inline bool querySnGreater(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return a.high != b.high ? a.high > b.high : a.low > b.low;
}

/* Counts every match of the reader that takes part in the wait and still
 * has historical data pending, once per match; false on a table failure
 * (logged). Runs inside the reader row's area. */
bool queryCountPendingWriters(PRESPsService *service, PRESPsServiceReaderRW *rw, uint32_t readerObjectId,
                              const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (service->readerMatchingCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerMatchingCursor, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return false;
    }
    const ReaderMatchWalk walk = walkReaderMatches(
        cursor, readerObjectId, true, [](const PRESPsServiceMatchingRO &ro) { return !ro.excludedFromHistoricalWait; },
        [rw](const PRESPsServiceMatchingKey &, const PRESPsServiceMatchingRO &, PRESPsServiceMatchingRW *match) {
            if (match->historicalWaitExcluded) return;
            if (!match->historicalWaitCounted && match->_state == PRES_PS_MATCH_STATE_ALIVE &&
                (querySnUnknown(match->historicalLastSn) ||
                 !querySnGreater(match->firstUncommittedSn, match->historicalLastSn))) {
                ++rw->pendingHistoricalWriterCount;
            }
            match->historicalWaitCounted = 1;
        });
    const char *table = PRES_PS_SERVICE_READER_MATCHING_TABLE;
    switch (walk) {
    case ReaderMatchWalk::NO_KEY: PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "key"); break;
    case ReaderMatchWalk::NO_READ_ONLY_AREA:
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
        break;
    case ReaderMatchWalk::NO_READ_WRITE_AREA:
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        break;
    case ReaderMatchWalk::DONE: break;
    }
    const bool ok = walk == ReaderMatchWalk::DONE;
    VRAKCursor_finish(cursor);
    return ok;
}

/* Where a historical-data wait stands. */
struct HistoricalWait {
    PRESPsReader *reader;
    ReaderAccess access;
    ORXOsapiSemaphore *semaphore = nullptr;
    const char *method;
    VRAKWorker *worker;
};

/* Re-enters the reader's row after the wait, on the kept cursor or, when
 * that fails, on a fresh one; the row's area or null (logged). */
PRESPsServiceReaderRW *queryReenter(HistoricalWait &w) noexcept
{
    w.access.rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(w.access.cursor, nullptr));
    if (w.access.rw != nullptr) return w.access.rw;
    PSR_LOG(ORX_LOG_BIT_ERROR, w.worker, w.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
    w.access.release();
    (void)w.access.enter(w.reader, false, w.method, w.worker);
    return w.access.rw;
}

/* Blocks on the worker's semaphore outside the row's area and comes back
 * into it; the semaphore's take status (ORX_OSAPI_SEMAPHORE_STATUS_*), or
 * 0 when the row could not be re-entered. historicalDataSemaphore is
 * cleared in every case where the row can be reached. */
int32_t queryBlock(HistoricalWait &w, const ORXNtpTime *maxWait) noexcept
{
    /* The worker's semaphore also serves its other waits: a give left over
     * from one of them must not end this wait early. Nobody can give it for
     * this wait before it is published below. */
    (void)ORXOsapiSemaphore_tryTake(w.semaphore);
    w.access.rw->historicalDataSemaphore = w.semaphore;
    VRAKCursor_finishReadWriteArea(w.access.cursor);
    w.access.rw = nullptr;
    const int32_t status = ORXOsapiSemaphore_take(w.semaphore, maxWait);
    PRESPsServiceReaderRW *rw = queryReenter(w);
    if (rw == nullptr) return 0;
    /* A give that came after a time-out must not end this worker's next
     * wait early. */
    (void)ORXOsapiSemaphore_tryTake(w.semaphore);
    if (rw->historicalDataSemaphore == w.semaphore) rw->historicalDataSemaphore = nullptr;
    return status;
}

const char *const kRelatedReaderText =
    "related reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) on local writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)";
const char *const kRelatedWriterText =
    "related writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) on local reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)";

/* Sets (in not null: stores *in and logs logText) or gets (into *out) the
 * related GUID `member` of an endpoint's row, while its entity is alive. */
template <typename RW>
int32_t accessRelatedGuid(const QueryRowSpec &spec, MIGRtpsGuid RW::*member, const MIGRtpsGuid *in, MIGRtpsGuid *out,
                          const char *logText, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    auto *rw = static_cast<RW *>(queryOpenRow(spec, &cursor, method, worker));
    if (rw == nullptr) return 0;
    int32_t ok = 0;
    if (rw->entity != nullptr && queryEntityAlive(spec, rw->entity->state, method, worker)) {
        if (in != nullptr) {
            rw->*member = *in;
            queryLogRelated(spec, logText, *in, rw->entity->guid, method, worker);
        } else {
            *out = rw->*member;
        }
        ok = 1;
    }
    queryCloseRow(cursor);
    return ok;
}

} // namespace

extern "C" {

void PRESPsWriter_lookupInstance(struct PRESPsWriter *writer, const void *sample, struct PRESInstanceHandle *handle,
                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_lookupInstance";
    queryNilHandle(handle);
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return;
    if (!queryKindIsKeyed(access.ro->guid.objectId)) return;
    const struct PRESTypePlugin *type = access.rw->typePlugin;
    const int32_t keyKind = type != nullptr && type->getKeyKind != nullptr ? type->getKeyKind() : 0;
    struct MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    keyHash.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    switch (keyKind) {
    case 0: return;
    case PRES_TYPEPLUGIN_GUID_KEY: {
        struct MIGRtpsGuid key;
        memcpy(&key, sample, sizeof(key));
        PRESWriterHistoryDriver_lookupInstanceX(access.rw->writerHistoryDriver, &key, &keyHash, worker);
        break;
    }
    case PRES_TYPEPLUGIN_USER_KEY:
        PRESWriterHistoryDriver_lookupInstance(access.rw->writerHistoryDriver, sample, &keyHash, worker);
        break;
    default: PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INVALID_s, "keyKind"); return;
    }
    static const uint8_t kNil[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH] = {};
    if (memcmp(keyHash.value, kNil, sizeof(kNil)) == 0) return;
    memcpy(handle->keyHash, keyHash.value, sizeof(handle->keyHash));
    handle->kind = PRESWriterHistoryDriver_getKeyHashKind(access.rw->writerHistoryDriver);
}

int32_t PRESPsWriter_getDurableSubscriptionInfo(struct PRESPsWriter *writer, void **info, const char *name,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getDurableSubscriptionInfo";
    *info = nullptr;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    if (!PRESWriterHistoryDriver_getDurableSubscriptionInfo(access.rw->writerHistoryDriver, info, name)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "durable subscription info");
        return 0;
    }
    return 1;
}

int32_t PRESPsWriter_setDurableSubscriptionInfo(struct PRESPsWriter *writer, const void *info,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_setDurableSubscriptionInfo";
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    if (!PRESWriterHistoryDriver_setDurableSubscriptionInfo(access.rw->writerHistoryDriver, info, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "set durable subscription info");
        return 0;
    }
    return 1;
}

uint32_t PRESPsWriter_getStatusChange(struct PRESPsWriter *writer, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getStatusChange";
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, false, METHOD_NAME, worker)) return 0;
    const PRESPsServiceWriterRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    const PRESLivelinessChangedStatus &l = rw->livelinessChangedStatus;
    const PRESReliableQueueStatus &q = rw->reliableQueueStatus;
    uint32_t mask = 0;
    if (rw->offeredDeadlineMissedStatus.total_count_change != 0) mask |= PRES_PS_STATUS_OFFERED_DEADLINE_MISSED;
    if (rw->livelinessLostStatus.total_count_change != 0) mask |= PRES_PS_STATUS_LIVELINESS_LOST;
    if (rw->offeredIncompatibleQosStatus.total_count_change != 0) mask |= PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS;
    if (l.alive_count_change != 0 || l.not_alive_count_change != 0 || l.became_alive_count_change != 0 ||
        l.became_not_alive_count_change != 0) {
        mask |= PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED;
    }
    if (rw->publicationMatchStatus.total_count_change != 0 || rw->publicationMatchStatus.current_count_change != 0) {
        mask |= PRES_PS_STATUS_PUBLICATION_MATCHED;
    }
    if (rw->serviceRequestAcceptedStatus.total_count_change != 0 ||
        rw->serviceRequestAcceptedStatus.current_count_change != 0) {
        mask |= PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED;
    }
    if (q.empty_reliable_writer_cache_count.total_count_change != 0 ||
        q.full_reliable_writer_cache_count.total_count_change != 0 ||
        q.low_watermark_reliable_writer_cache_count.total_count_change != 0 ||
        q.high_watermark_reliable_writer_cache_count.total_count_change != 0) {
        mask |= PRES_PS_STATUS_RELIABLE_QUEUE;
    }
    return mask;
}

int32_t PRESPsWriter_setRelatedReaderGuid(struct PRESPsWriter *writer, const struct MIGRtpsGuid *guid,
                                          struct VRAKWorker *worker) noexcept
{
    return accessRelatedGuid<PRESPsServiceWriterRW>(queryWriterRow(writer), &PRESPsServiceWriterRW::relatedReaderGuid,
                                                    guid, nullptr, kRelatedReaderText,
                                                    "PRESPsWriter_setRelatedReaderGuid", worker);
}

int32_t PRESPsWriter_getRelatedReaderGuid(struct PRESPsWriter *writer, struct MIGRtpsGuid *guid,
                                          struct VRAKWorker *worker) noexcept
{
    return accessRelatedGuid<PRESPsServiceWriterRW>(queryWriterRow(writer), &PRESPsServiceWriterRW::relatedReaderGuid,
                                                    nullptr, guid, nullptr, "PRESPsWriter_getRelatedReaderGuid",
                                                    worker);
}

int32_t PRESPsReader_setRelatedWriterGuid(struct PRESPsReader *reader, const struct MIGRtpsGuid *guid,
                                          struct VRAKWorker *worker) noexcept
{
    return accessRelatedGuid<PRESPsServiceReaderRW>(queryReaderRow(reader), &PRESPsServiceReaderRW::relatedWriterGuid,
                                                    guid, nullptr, kRelatedWriterText,
                                                    "PRESPsReader_setRelatedWriterGuid", worker);
}

int32_t PRESPsReader_getRelatedWriterGuid(struct PRESPsReader *reader, struct MIGRtpsGuid *guid,
                                          struct VRAKWorker *worker) noexcept
{
    return accessRelatedGuid<PRESPsServiceReaderRW>(queryReaderRow(reader), &PRESPsServiceReaderRW::relatedWriterGuid,
                                                    nullptr, guid, nullptr, "PRESPsReader_getRelatedWriterGuid",
                                                    worker);
}

void PRESPsReader_lookupInstance(struct PRESPsReader *reader, const void *sample, struct PRESInstanceHandle *handle,
                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_lookupInstance";
    queryNilHandle(handle);
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD_NAME, worker)) return;
    PRESPsServiceReaderRW *rw = access.rw;
    if (!queryKindIsKeyed(rw->entity->guid.objectId)) return;
    const PRESTypePlugin *type = rw->typePlugin;
    const int32_t keyKind = type != nullptr && type->getKeyKind != nullptr ? type->getKeyKind() : 0;
    if (keyKind != PRES_TYPEPLUGIN_GUID_KEY && keyKind != PRES_TYPEPLUGIN_USER_KEY) return;
    if (rw->collator != nullptr) queryLookupInCollator(rw->collator, keyKind, sample, handle);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList);
         n != nullptr && handle->kind == PRES_INSTANCE_HANDLE_KIND_NONE; n = VRAKInlineListNode_getNext(n)) {
        auto *tq = reinterpret_cast<PRESTopicQuery *>(n);
        if (tq->collator == nullptr) break; /* a keyed reader's topic queries have collators */
        queryLookupInCollator(tq->collator, keyKind, sample, handle);
    }
}

uint32_t PRESPsReader_getStatusChange(struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getStatusChange";
    ReaderAccess access;
    if (!access.enter(reader, false, METHOD_NAME, worker)) return 0;
    const PRESPsServiceReaderRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    const PRESLivelinessChangedStatus &l = rw->livelinessChangedStatus;
    uint32_t mask = 0;
    if (rw->sampleRejectedStatus.total_count_change != 0) mask |= PRES_PS_STATUS_SAMPLE_REJECTED;
    if (rw->requestedDeadlineMissedStatus.total_count_change != 0) mask |= PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED;
    if (l.alive_count_change != 0 || l.not_alive_count_change != 0 || l.became_alive_count_change != 0 ||
        l.became_not_alive_count_change != 0) {
        mask |= PRES_PS_STATUS_READER_LIVELINESS_CHANGED;
    }
    if (rw->requestedIncompatibleQosStatus.total_count_change != 0) mask |= PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS;
    if (rw->sampleLostStatus.total_count_change != 0) mask |= PRES_PS_STATUS_SAMPLE_LOST;
    if (rw->subscriptionMatchStatus.total_count_change != 0 || rw->subscriptionMatchStatus.current_count_change != 0) {
        mask |= PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    }
    if (__atomic_load_n(&rw->entity->dataAvailablePending, __ATOMIC_RELAXED) != 0)
        mask |= PRES_PS_STATUS_DATA_AVAILABLE;
    return mask;
}

int32_t PRESPsReader_waitForHistoricalData(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                           const struct ORXNtpTime *maxWait, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_waitForHistoricalData";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    HistoricalWait w{reader, {}, nullptr, METHOD_NAME, worker};
    if (!w.access.enter(reader, false, METHOD_NAME, worker)) return 0;
    PRESPsServiceReaderRW *rw = w.access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED ||
        rw->historicalDataSemaphore != nullptr) {
        return 0;
    }
    if (rw->reliabilityKind != PRES_PS_RELIABILITY_RELIABLE || rw->durabilityKind == 0) return 1;
    if (rw->trackHistoricalData &&
        !queryCountPendingWriters(reader->service, rw, rw->entity->guid.objectId, METHOD_NAME, worker)) {
        return 0;
    }
    if (rw->pendingHistoricalWriterCount == 0) return 1;
    w.semaphore =
        reader->service->waitSemaphore != nullptr
            ? static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(worker, reader->service->waitSemaphore))
            : nullptr;
    if (w.semaphore == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return 0;
    }
    const int32_t status = queryBlock(w, maxWait);
    rw = w.access.rw;
    if (rw == nullptr) return 0;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        if (failReason != nullptr) *failReason = PRES_RETURN_NOT_ENABLED;
        return 0;
    }
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
        if (failReason != nullptr) *failReason = PRES_RETURN_TIMEOUT;
        return 0;
    }
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    return 1;
}

int32_t PRESPsReader_setLastReceivedSn(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                       const struct MIGRtpsGuid *remoteWriterGuid, int32_t deferred,
                                       const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_setLastReceivedSn";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD_NAME, worker)) {
        if (failReason != nullptr) *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
        return 0;
    }
    COMMENDReaderService *service = reader->service->reliableReaderService;
    if (access.rw->reliabilityKind != PRES_PS_RELIABILITY_RELIABLE || service == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "reliable reader");
        if (failReason != nullptr) *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
        return 0;
    }
    int32_t reason = 0;
    if (COMMENDReaderService_setReaderLastReceivedSn(service, &reason, access.rw->entity->guid.objectId,
                                                     remoteWriterGuid, deferred != 0 ? &deferred : nullptr, sn,
                                                     worker)) {
        return 1;
    }
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
            "set last received sequence number in reader");
    if (failReason != nullptr) {
        *failReason =
            reason == COMMEND_READER_SERVICE_REASON_NEGATIVE_SN ? PRES_RETURN_PRECONDITION_NOT_MET : PRES_RETURN_ERROR;
    }
    return 0;
}

int32_t PRESPsReader_copyToSampleArray(struct PRESPsReader *reader, void *destination, void *const *dataArray,
                                       void *const *infoArray, int32_t elementSize, int32_t count,
                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_copyToSampleArray";
    ReaderAccess access;
    if (!access.enter(reader, false, METHOD_NAME, worker)) return 0;
    const PRESPsServiceReaderRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "endpoint not enabled");
        return 0;
    }
    const PRESTypePlugin *type = rw->typePlugin;
    char *next = static_cast<char *>(destination);
    for (int32_t i = 0; i < count; ++i) {
        if (!static_cast<const PRESSampleInfo *>(infoArray[i])->validData) continue;
        if (type == nullptr || type->copySample == nullptr ||
            !type->copySample(rw->typePluginEndpointData, next, dataArray[i])) {
            return 0;
        }
        next += elementSize;
    }
    return 1;
}

} // extern "C"
