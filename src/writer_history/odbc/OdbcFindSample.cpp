/* Samples of a durable history on loan: finding one by SN (repairs, late
 * joiners), iterating the sample table in SN or virtual-SN order, and the
 * return of a loan.
 *
 * A sample is served from the sample cache when it is there, else rebuilt
 * from its row: into the cache by the iteration, outside it by find (such a
 * record lives only during its loan). The return writes the changeable
 * fields (flags, bitmap, protocol parameters) back to the row when they
 * changed while the sample was out.
 *
 * A remote reader that the history tracks owns a batch statement ("sn >=
 * ? LIMIT read_batch"): consecutive finds for that reader far behind the
 * next SN read through its one open cursor instead of one query each.
 *
 * A find may carry a reader's filter record whose SQL text a remote peer
 * supplied: it is never executed. Every stored sample is served, and the
 * writer evaluates the reader's content filter on it in process.
 *
 * Under the writer's exclusive area; nothing locks. The batch cursors and
 * the iteration cursor stay open between calls.
 */
#include <string.h>

#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/odbc/OdbcCache.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"
#include "writer_history/odbc/OdbcRecordPools.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kFindSample = "WriterHistoryOdbcPlugin_findSample";
constexpr const char *kNextSample = "WriterHistoryOdbcPlugin_nextSampleI";
constexpr const char *kReturnLoan = "WriterHistoryOdbcPlugin_returnSampleLoanI";
/* A reader this far behind the next SN reads through its batch cursor. */
constexpr int64_t kBatchDistance = 1001;

// The signed 64-bit form allows SN distances to be computed with plain subtraction, and it is the
// form bound to the targetSn parameter.
int64_t bitsOf(const struct VRAKSequenceNumber &sn) noexcept { return (int64_t)VRAKSequenceNumber_toBits(&sn); }

/* The verdict of a failure after the preamble: logged, the history in
 * error for good. */
int32_t fail(struct WriterHistoryOdbc *h, const char *method, const char *text) noexcept
{
    logOdbcFailure(ORX_LOG_BIT_FATAL, method, text);
    // The flag is set here and nothing in these functions clears it, so one failed step ends the
    // use of the history and not just the current call.
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

void closeCursor(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const char *method) noexcept
{
    (void)odbcOk(h, stmt, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor");
}

/* Fetches the next row of stmt into the sample row buffer: 1 a row, 0 no
 * more rows, -1 a failure (logged). */
int32_t fetchRow(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const char *method) noexcept
{
    const DLDRIVERSqlReturn rc = h->connection->driver.SQLFetch(stmt);
    // Tested before odbcOk, so reaching the end of the rows is reported as 0 and does not take the
    // failure path.
    if (rc == DLDRIVER_SQL_NO_DATA) return 0;
    if (!odbcOk(h, stmt, rc, method, "fetch sample")) return -1;
    if (!WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "copy sample bigints");
        return -1;
    }
    return 1;
}

void lend(struct WriterHistoryOdbcSample *sample) noexcept
{
    // The instance counts its samples that are on loan, not the loans. Two finds of the same
    // cached sample raise loanCount to 2 but sampleLoanCount by 1 only.
    if (++sample->loanCount == 1 && sample->instance != nullptr) ++sample->instance->sampleLoanCount;
}

void takeBackLoan(struct WriterHistoryOdbcSample *sample) noexcept
{
    // Mirror of lend: the instance count drops only when the last loan of the sample ends. With
    // loanCount 2 the first return leaves 1 and does not touch the instance; the second reaches 0
    // and lowers it. The guards keep both counts from going below zero.
    if (sample->loanCount > 0 && --sample->loanCount == 0 && sample->instance != nullptr &&
        sample->instance->sampleLoanCount > 0) {
        --sample->instance->sampleLoanCount;
    }
}

/* A record of the row in the sample row buffer, checked whole before it is
 * taken (a refused row leaves nothing). intoCache: the record enters the
 * sample cache. 1, or 0 (logged). */
bool rebuildSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample **out, bool intoCache,
                   const char *method, struct VRAKWorker *worker) noexcept
{
    *out = nullptr;
    // The kind is read from the row buffer before the record exists because the allocation needs
    // it. The buffer must still hold the row just fetched, so no other sample fetch may come
    // between fetchRow and this call.
    const int32_t kind = h->rows.sample->kind;
    struct WriterHistoryOdbcSample *sample = nullptr;
    /* No payload buffers yet: the row copy takes them from the owner at their lengths. */
    if (!WriterHistoryOdbcPlugin_allocateSample(&sample, h, 0, nullptr, kind, 1, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "add sample to cache");
        return false;
    }
    bool ok = WriterHistoryOdbcPlugin_copyFromODBCSample(h, sample, worker) != 0;
    // A record that ends a coherent set gets no instance here, which is why lend, takeBackLoan and
    // the cache accounting below all test instance for null.
    if (ok && kind != WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) {
        // An unkeyed history has one instance shared by all its samples. A keyed one looks the
        // instance up by the key hash that the row copy has just filled in, so the copy has to
        // come first.
        if (!h->settings.keyed) {
            sample->instance = h->state.singleInstance;
        } else if (WriterHistoryOdbcPlugin_instancePresent(&sample->instance, h, &sample->keyHash, worker) !=
                   ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "find instance");
            ok = false;
        }
    }
    // Marks that a row backs this record; writeBackChangedFields skips the update for records
    // without one.
    sample->rowExists = 1;
    // Takes the snapshot of flags, bitmap and protocol parameters that the return of the loan
    // compares against. It must follow the row copy, or an unchanged sample would look changed and
    // be written back.
    ok = ok && WriterHistoryOdbcPlugin_storeChangeableSampleFields(sample) != 0;
    // Entering the cache is the last step that can fail, so the failure path below frees a record
    // that the cache does not hold. inCache and the instance's cached count change only after the
    // node is in.
    if (ok && intoCache) {
        ok = WriterHistoryOdbcCache_addNode(&h->sampleCache, sample, worker) != 0;
        if (ok) {
            sample->inCache = 1;
            if (sample->instance != nullptr) ++sample->instance->cachedSampleCount;
        } else {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "add sample to cache");
        }
    }
    if (!ok) {
        (void)WriterHistoryOdbcPlugin_freeSample(h, sample);
        return false;
    }
    *out = sample;
    return true;
}

/* The search of one find. */
struct FindContext {
    struct WriterHistoryOdbc *h;
    struct VRAKSequenceNumber sn;
    // Lowest SN the history can still offer; recomputed when the find shows that this very SN has
    // no sample.
    struct VRAKSequenceNumber firstAvailable;
    struct VRAKSequenceNumber next; /* unknown until decided */
    // Null when the caller gave no reader or the history has no reader manager; the find then uses
    // the plain selection and applies no reader position.
    struct WriterHistoryRemoteReader *reader;
    struct WriterHistoryOdbcSample *sample;
    // Tells who owns sample before it is lent: a cached record stays with the cache, while a
    // rebuilt one must be freed by the find if it is dropped.
    bool sampleFromCache;
    struct VRAKWorker *worker;
};

void advanceFirstAvailable(FindContext *c) noexcept
{
    // Only a miss at the very front moves the front. With firstAvailable 10, a miss at 10 advances
    // it, while a miss at 12 is just a gap and leaves it alone. A failure to advance is logged but
    // does not fail the find.
    if (VRAKSequenceNumber_compareValues(&c->sn, &c->firstAvailable) != 0) return;
    if (!WriterHistoryOdbc_advanceFirstAvailableSn(c->h, c->worker)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kFindSample, "advance first available sn");
    }
    (void)WriterHistoryOdbcPlugin_computeFirstAvailableSn(&c->firstAvailable, c->h);
}

/* The plain selection of one SN. 1 found or not, 0 a failure. */
bool findInDatabase(FindContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    DLDRIVERSqlHandle stmt = h->statements.findSampleStmt;
    h->rows.parameters.targetSn = bitsOf(c->sn);
    // One query per find on a statement shared by all readers, so its cursor is closed again
    // before this function returns from a fetch.
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kFindSample, "select sample")) return false;
    const int32_t row = fetchRow(h, stmt, kFindSample);
    bool ok = row >= 0;
    // The record is built outside the cache, so it belongs to this one find and is freed when its
    // loan is returned.
    if (row == 1) ok = rebuildSample(h, &c->sample, false, kFindSample, c->worker);
    // Closed only after the rebuild has finished with the current row.
    closeCursor(h, stmt, kFindSample);
    if (ok && row == 0) advanceFirstAvailable(c);
    return ok;
}

/* Through the reader's batch cursor. 1 decided (sample or not), 0 a
 * failure. */
bool findThroughBatch(FindContext *c, struct WriterHistoryRemoteReader *r) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    DLDRIVERSqlHandle stmt = r->selectSampleStmt;
    // Remembers the highest SN asked of this cursor. The cursor only moves forward, so usesBatch
    // sends a repeated or lower SN to the plain selection instead.
    r->selectSampleStmtSn = c->sn;
    bool executedNow = false;
    // Positions the cursor at the requested SN. executedNow records that the rows now start there,
    // which gives the end of the rows a different meaning below.
    const auto execute = [&]() {
        h->rows.parameters.targetSn = bitsOf(c->sn);
        executedNow = true;
        r->selectSampleStmtState = 1;
        return odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kFindSample, "select sample");
    };
    // A cursor left open by an earlier find is read on without a query. With finds for 100, 101
    // and 102, the first executes with targetSn 100 and the other two only fetch the next row.
    if (r->selectSampleStmtState == 0 && !execute()) return false;
    for (;;) {
        const int32_t row = fetchRow(h, stmt, kFindSample);
        if (row < 0) return false;
        if (row == 0) {
            closeCursor(h, stmt, kFindSample);
            r->selectSampleStmtState = 0;
            // No rows right after an execution means that nothing is stored at or above the
            // requested SN. If the cursor was left from an earlier find, only its batch has run
            // out, so the statement is executed once more from the requested SN before deciding.
            if (executedNow) {
                advanceFirstAvailable(c);
                return true;
            }
            if (!execute()) return false;
            continue;
        }
        const struct VRAKSequenceNumber rowSn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
        const int32_t order = VRAKSequenceNumber_compareValues(&rowSn, &c->sn);
        // The cursor stays open behind this row, ready for the find of the following SN.
        if (order == 0) return rebuildSample(h, &c->sample, false, kFindSample, c->worker);
        // The rows passed over the requested SN, so it is not stored, and this row already answers
        // which SN comes next. Its row has been consumed, though: the cursor is closed so that a
        // later find for rowSn executes again instead of reading past it.
        if (order > 0) {
            closeCursor(h, stmt, kFindSample);
            r->selectSampleStmtState = 0;
            advanceFirstAvailable(c);
            c->next = rowSn;
            return true;
        }
        // Rows below the requested SN, such as those served from the cache meanwhile, are skipped
        // by fetching on. When the gap is large a new query is cheaper: for SN 1010 a row at 10
        // gives 1001 > 1000 and the cursor is repositioned, while for SN 1009 it gives 1000 and
        // the loop fetches on.
        if (bitsOf(c->sn) - bitsOf(rowSn) + 1 > kBatchDistance - 1) {
            closeCursor(h, stmt, kFindSample);
            r->selectSampleStmtState = 0;
            if (!execute()) return false;
        }
    }
}

bool usesBatch(const FindContext *c) noexcept
{
    const struct WriterHistoryRemoteReader *r = c->reader;
    if (r == nullptr || r->selectSampleStmt == nullptr) return false;
    // Strictly greater, because the row of the last requested SN has already been consumed from
    // the forward cursor.
    if (VRAKSequenceNumber_compareValues(&c->sn, &r->selectSampleStmtSn) <= 0) return false;
    // An open cursor is used up even when the reader has come close to the next SN. A new one is
    // opened only at a distance: with nextSn 2000, SN 1000 gives 1001 and reads in batches, SN
    // 1001 gives 1000 and takes the plain selection.
    return r->selectSampleStmtState != 0 || bitsOf(c->h->state.nextSn) - bitsOf(c->sn) + 1 >= kBatchDistance;
}

/* The first stored SN after the requested one that is not reclaimable. */
bool decideNextSn(FindContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct VRAKSequenceNumber after = nextOf(c->sn);
    void *record = nullptr;
    // Walks the cache for as long as it holds consecutive SNs, which saves the query in the common
    // case. After SN 5, with 6 reclaimable and 7 live in the cache, next is 7. If 7 is not cached,
    // the walk stops and the query starts from 7.
    while (VRAKSequenceNumber_compareValues(&after, &h->state.nextSn) < 0 &&
           WriterHistoryOdbcCache_findNode(&record, &h->sampleCache, &after)) {
        if (static_cast<struct WriterHistoryOdbcSample *>(record)->sampleState !=
            WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE) {
            c->next = after;
            return true;
        }
        after = nextOf(after);
    }
    DLDRIVERSqlHandle stmt = h->statements.selectNextRelevantStmt;
    h->rows.parameters.targetSn = bitsOf(after);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kFindSample, "select next sample")) return false;
    // Cleared so that an SN left by an earlier fetch cannot be taken for the result of this one.
    h->rows.fetch.sn = 0;
    const DLDRIVERSqlReturn rc = h->connection->driver.SQLFetch(stmt);
    const bool row = rc != DLDRIVER_SQL_NO_DATA;
    const bool ok = !row || odbcOk(h, stmt, rc, kFindSample, "fetch next sample");
    closeCursor(h, stmt, kFindSample);
    if (!ok) return false;
    const struct VRAKSequenceNumber fetched = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    // Without a usable row nothing relevant is stored further on, and the next SN is the one the
    // writer will assign next.
    c->next = row && h->rows.fetch.sn > 0 ? fetched : h->state.nextSn;
    return true;
}

/* A tracked reader that acknowledged beyond the requested SN continues
 * from its first unacknowledged SN; nothing below it is served. */
void applyReaderPosition(FindContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    struct WriterHistoryRemoteReader *r = c->reader;
    // Readers without application acknowledgment keep the result as found.
    if (r == nullptr || !r->isAppAckReader) return;
    // A failed refresh is only logged; the position already held in the reader record is then
    // used.
    if (!WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(h->remoteReaderManager, r)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kFindSample, "refresh remote reader info from database");
    }
    struct VRAKSequenceNumber from = r->firstNonAppAckSn;
    // An acknowledged position that does not lie beyond next changes nothing. For SN 10 with next
    // 11 and a first unacknowledged SN of 15, next becomes 15 and sample 10 is dropped.
    if (VRAKSequenceNumber_compareValues(&from, &c->next) <= 0) return;
    // The position is kept between the first available SN and the next SN, so the reader is not
    // sent to SNs not yet written or already gone. The lower bound is applied last and wins.
    if (VRAKSequenceNumber_compareValues(&from, &h->state.nextSn) > 0) from = h->state.nextSn;
    if (VRAKSequenceNumber_compareValues(&from, &c->firstAvailable) < 0) from = c->firstAvailable;
    c->next = from;
    if (c->sample != nullptr && VRAKSequenceNumber_compareValues(&c->sample->sn, &from) < 0) {
        // Not lent yet, so no loan count has to be undone; only a record built outside the cache
        // needs freeing.
        if (!c->sampleFromCache) (void)WriterHistoryOdbcPlugin_freeSample(h, c->sample);
        c->sample = nullptr;
    }
}

/* Steps of a find after the preamble: 0, 2 or 7. */
int32_t find(FindContext *c) noexcept
{
    struct WriterHistoryOdbc *h = c->h;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&c->firstAvailable, h)) {
        return fail(h, kFindSample, "compute first available sn");
    }
    void *record = nullptr;
    // The cache is asked first because its record may carry changes not yet written to the row.
    if (WriterHistoryOdbcCache_findNode(&record, &h->sampleCache, &c->sn)) {
        auto *cached = static_cast<struct WriterHistoryOdbcSample *>(record);
        // A reclaimable sample counts as missing and the database is not asked, although its
        // record is still in the cache.
        if (cached->sampleState == WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE) {
            advanceFirstAvailable(c);
        } else {
            c->sample = cached;
            c->sampleFromCache = true;
        }
    } else if (!(usesBatch(c) ? findThroughBatch(c, c->reader) : findInDatabase(c))) {
        return fail(h, kFindSample, "select sample");
    }
    // The batch cursor may already have found the next SN; it is worked out here only if it is
    // still unknown.
    if (isUnknown(c->next) && !decideNextSn(c)) return fail(h, kFindSample, "select next sample");
    // Has to follow the decision on next, which it compares with and may raise, and precede lend,
    // since it may free the sample.
    applyReaderPosition(c);
    if (c->sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND;
    lend(c->sample);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Writes the changeable fields back when they changed. 1, or 0 (logged). */
bool writeBackChangedFields(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *s) noexcept
{
    WriterHistoryOdbcSample_takeInlineQos(s); /* what the driver wrote through the header */
    // Compares with the snapshot taken at the rebuild or the last update. Lengths are compared
    // before the bytes, and memcmp runs only for a positive length with both buffers present; a
    // missing buffer counts as a change.
    const bool same =
        s->flags == s->storedFlags && s->bitmap == s->storedBitmap &&
        s->protocolParametersLength == s->storedProtocolParametersLength &&
        (s->protocolParametersLength <= 0 ||
         (s->protocolParameters != nullptr && s->storedProtocolParameters != nullptr &&
          memcmp(s->protocolParameters, s->storedProtocolParameters, (size_t)s->protocolParametersLength) == 0));
    if (same || !s->rowExists) return true;
    if (!WriterHistoryOdbcPlugin_copyToODBCSampleForUpdate(h, s)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kReturnLoan, "copy to ODBC sample for update");
        return false;
    }
    DLDRIVERSqlHandle stmt = h->statements.updateSampleStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kReturnLoan, "update sample")) return false;
    // Renews the snapshot after the update succeeded, so returning the sample again without
    // further changes executes nothing.
    if (!WriterHistoryOdbcPlugin_storeChangeableSampleFields(s)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kReturnLoan, "store changeable sample fields");
        return false;
    }
    return commitWhenConfigured(h, kReturnLoan);
}

int32_t beginIteration(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const struct VRAKSequenceNumber *start,
                       bool closeOpen, const char *method) noexcept
{
    if (h->state.sampleIterationOpen && closeOpen && h->sampleIterationStmt != nullptr) {
        closeCursor(h, h->sampleIterationStmt, method);
    }
    // Without a start the iteration begins from SN 0.
    const struct VRAKSequenceNumber from = start != nullptr ? *start : VRAKSequenceNumber{0, 0};
    h->rows.parameters.targetSn = bitsOf(from);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "execute select samples statement")) {
        return fail(h, method, "execute select samples statement");
    }
    // Both kinds of iteration share this one slot. nextSampleI and endSampleIterationI work on
    // whichever statement was started last, so a history runs one iteration at a time.
    h->sampleIterationStmt = stmt;
    h->iterationSample = nullptr;
    h->state.sampleIterationOpen = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_findSample(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbcSample **sample,
                                           struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *nextSn,
                                           struct VRAKSequenceNumber *firstSnCopy,
                                           struct VRAKSequenceNumber *nextSnCopy, void *, struct WriterHistoryOdbc *h,
                                           int32_t, const struct VRAKSequenceNumber *sn, const void *,
                                           const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *,
                                           struct VRAKWorker *worker) noexcept
{
    // Cleared before the preamble can refuse the call, so a caller that ignores the error sees no
    // sample and an unknown next SN.
    if (sample != nullptr) *sample = nullptr;
    if (nextSn != nullptr) *nextSn = kUnknownSn;
    if (WriterHistoryOdbc_preamble(h, kFindSample) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (sn == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    FindContext c;
    memset(&c, 0, sizeof(c));
    c.h = h;
    c.sn = *sn;
    // Set after the memset because find tests next with isUnknown to see whether it still has to
    // be decided.
    c.next = kUnknownSn;
    c.worker = worker;
    if (readerGuid != nullptr && h->remoteReaderManager != nullptr) {
        c.reader = WriterHistoryRemoteReaderManager_findRemoteReader(h->remoteReaderManager, readerGuid, 0);
    }
    const int32_t rc = find(&c);
    // The SN outputs are filled for a missing sample too, since the caller needs next to skip the
    // gap. On an error they are left as they were, apart from the two cleared at the start.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) return rc;
    if (firstSn != nullptr) *firstSn = c.firstAvailable;
    if (firstSnCopy != nullptr) *firstSnCopy = c.firstAvailable;
    if (nextSn != nullptr) *nextSn = c.next;
    if (nextSnCopy != nullptr) *nextSnCopy = c.next;
    if (sample != nullptr) *sample = c.sample;
    return rc;
}

int32_t WriterHistoryOdbcPlugin_returnSampleLoanI(struct WriterHistoryOdbc *h, int32_t *removed,
                                                  struct WriterHistoryOdbcSample *sample, const struct ORXNtpTime *,
                                                  struct VRAKWorker *worker) noexcept
{
    if (removed != nullptr) *removed = 0;
    if (WriterHistoryOdbc_preamble(h, kReturnLoan) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // The loan is taken back first, because both the removal and the freeing below depend on
    // whether it was the last one.
    takeBackLoan(sample);
    // A sample that became reclaimable while on loan can be removed now that nobody holds it.
    if (sample->inCache && sample->loanCount == 0 &&
        sample->sampleState == WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE) {
        int32_t gone = 0;
        int32_t instanceGone = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveSample(&gone, &instanceGone, h, sample, 1, 1, worker)) {
            return fail(h, kReturnLoan, "check sample removal");
        }
        // The record no longer exists, so neither the write-back nor the free below may touch it.
        if (gone) {
            if (removed != nullptr) *removed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
    }
    if (!writeBackChangedFields(h, sample)) {
        // The failing step has logged already, so the history is only marked here instead of going
        // through fail.
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Comes after the write-back, which still reads the record. A sample that find rebuilt ends
    // here and its pointer must not be used after the return; a cached one stays with the cache. A
    // failure to free is logged but the return still succeeds.
    if (!sample->inCache && sample->loanCount == 0 && !WriterHistoryOdbcPlugin_freeSample(h, sample)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kReturnLoan, "free ODBC sample");
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_returnSampleLoan(struct ZEPH_WriterHistory_Plugin *, int32_t *removed,
                                                 struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                                                 const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    return WriterHistoryOdbcPlugin_returnSampleLoanI(h, removed, sample, now, worker);
}

int32_t WriterHistoryOdbcPlugin_beginSampleIteration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                     int32_t, const struct VRAKSequenceNumber *start, void *closeOpen,
                                                     struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_beginSampleIteration";
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // closeOpen is tested only for null; what it points to is not read.
    return beginIteration(h, h->statements.selectSampleIterationStmt, start, closeOpen != nullptr, METHOD_NAME);
}

int32_t WriterHistoryOdbcPlugin_beginVirtualSampleIteration(struct WriterHistoryOdbc *h,
                                                            const struct VRAKSequenceNumber *start,
                                                            struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_beginVirtualSampleIteration";
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return beginIteration(h, h->statements.selectVirtualSampleIterationStmt, start, true, METHOD_NAME);
}

int32_t WriterHistoryOdbcPlugin_nextSampleI(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample **out,
                                            struct VRAKWorker *worker) noexcept
{
    if (out != nullptr) *out = nullptr;
    if (WriterHistoryOdbc_preamble(h, kNextSample) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!h->state.sampleIterationOpen || h->sampleIterationStmt == nullptr) return fail(h, kNextSample, "fetch sample");
    if (h->iterationSample != nullptr) {
        struct WriterHistoryOdbcSample *previous = h->iterationSample;
        // Cleared before the return, so a failure cannot lead to the same loan being returned a
        // second time.
        h->iterationSample = nullptr;
        // The iteration keeps one sample on loan at a time. Asking for the next one ends the
        // previous loan, so the caller must be done with that sample by then.
        if (WriterHistoryOdbcPlugin_returnSampleLoanI(h, nullptr, previous, nullptr, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            return fail(h, kNextSample, "return sample loan");
        }
    }
    const int32_t row = fetchRow(h, h->sampleIterationStmt, kNextSample);
    if (row < 0) {
        closeCursor(h, h->sampleIterationStmt, kNextSample);
        return fail(h, kNextSample, "fetch sample");
    }
    // The end of the iteration is OK with a null sample. The iteration stays open until
    // endSampleIterationI closes it.
    if (row == 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct VRAKSequenceNumber sn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    void *record = nullptr;
    struct WriterHistoryOdbcSample *sample = nullptr;
    // A record already in the cache is preferred to the row, so that an SN keeps a single cached
    // record with its loan count and changes. Its state is not tested: a reclaimable sample is
    // handed out too, and its removal is tried when the loan is returned.
    if (WriterHistoryOdbcCache_findNode(&record, &h->sampleCache, &sn)) {
        sample = static_cast<struct WriterHistoryOdbcSample *>(record);
    } else if (!rebuildSample(h, &sample, true, kNextSample, worker)) {
        return fail(h, kNextSample, "add sample to cache");
    }
    lend(sample);
    // Remembered so that the next step or the end of the iteration can return the loan on the
    // caller's behalf.
    h->iterationSample = sample;
    if (out != nullptr) *out = sample;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_nextSample(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbcSample **out,
                                           struct WriterHistoryOdbc *h, int32_t) noexcept
{
    return WriterHistoryOdbcPlugin_nextSampleI(h, out, nullptr);
}

int32_t WriterHistoryOdbcPlugin_endSampleIterationI(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_endSampleIterationI";
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The last sample handed out is still on loan, also when the caller stops before the end of
    // the rows.
    if (h->iterationSample != nullptr) {
        struct WriterHistoryOdbcSample *previous = h->iterationSample;
        h->iterationSample = nullptr;
        if (WriterHistoryOdbcPlugin_returnSampleLoanI(h, nullptr, previous, nullptr, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            return fail(h, METHOD_NAME, "return sample loan");
        }
    }
    if (h->state.sampleIterationOpen && h->sampleIterationStmt != nullptr) {
        closeCursor(h, h->sampleIterationStmt, METHOD_NAME);
    }
    // Clearing both fields makes a further call to end harmless and makes nextSampleI fail until a
    // new iteration begins.
    h->sampleIterationStmt = nullptr;
    h->state.sampleIterationOpen = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_endSampleIteration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                   int32_t) noexcept
{
    return WriterHistoryOdbcPlugin_endSampleIterationI(h, nullptr);
}
