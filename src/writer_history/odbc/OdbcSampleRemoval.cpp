/* How a sample leaves a durable history: its row, then its record once no
 * loan holds it, with every count that depends on it; lifespan pruning;
 * keep-duration state changes; the first available SN; and the preamble
 * that refuses or repairs before every slot operation.
 *
 * A sample leaves in two stages: the row goes first (checkRemoveSample
 * deletes it, the history counts it in deletedRowCount), the record when
 * it is no longer on loan. Counts change only after the database step
 * they follow succeeded, so a failed step leaves the counts as they were;
 * a recount that fails after the database changed sets the
 * inconsistent-state flag, and the next preamble recounts.
 *
 * Both modes share each operation: lifespan pruning and the keep-duration
 * update walk the sample infos with the in-memory state and the sample
 * cache without it, then run the same set-based statements.
 *
 * Under the writer's exclusive area, on the history's transactional
 * connection; nothing locks.
 */
#include <string.h>

#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {

// Turns a driver return code into a plain verdict: a zero from the error handler means that the
// step failed, and the handler is given the method and action names for its report.
bool odbcOk(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, DLDRIVERSqlReturn rc, const char *method,
            const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt,
                                                   &h->connection->driver, 0, 1, method, action) != 0;
}

// Ends the unit of work that the caller's statements formed. True also means that there was
// nothing to end, so callers treat false alone as a reason to stop and leave their in-memory
// counts untouched.
bool commitWhenConfigured(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    struct WriterHistoryOdbcDatabaseConnection *c = h->connection;
    /* In checkpoint mode a finished step of an operation stays in the
     * transaction: a later failure of the operation rolls back only what
     * followed, as a per-operation connection keeps what it committed. */
    if (!c->perOperationCommit) return WriterHistoryOdbcPlugin_keepOperationChanges(c, method) != 0;
    // With one handle for both roles, autocommit has already made each statement permanent, so
    // there is no open transaction to end.
    if (c->transactionalHandle == c->autocommitHandle) return true;
    return WriterHistoryOdbcPlugin_handleODBCError(
               c->driver.SQLTransact(nullptr, c->transactionalHandle, DLDRIVER_SQL_COMMIT),
               ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle, &c->driver, 0, 1, method,
               "commit transaction") != 0;
}

// Sets the key hash and its length together, since a statement taking the key hash as a parameter
// needs both. prunePerInstance calls this again for each instance before it executes.
void setKeyParameter(struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash *keyHash) noexcept
{
    MIGRtpsKeyHash_htoncopy(&h->rows.parameters.keyHash, keyHash);
    h->rows.lengths.keyHashParameter = WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE;
}

// Runs a DELETE or UPDATE and reports the number of rows it touched. The row count is zero on each
// early return, so a caller may add or subtract it without a further check once the call
// succeeded.
bool executeCounted(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, int64_t *rows, const char *method,
                    const char *action) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    *rows = 0;
    // A null handle counts as a statement with nothing to do: the call succeeds with zero rows,
    // and callers need not test which statements exist in the current configuration.
    if (stmt == nullptr) return true;
    const DLDRIVERSqlReturn rc = WriterHistoryOdbcPlugin_execute(h, stmt);
    if (rc == DLDRIVER_SQL_NO_DATA) return true; /* a DELETE or UPDATE that touched no row */
    if (!odbcOk(h, stmt, rc, method, action)) return false;
    if (!odbcOk(h, stmt, odbc->SQLRowCount(stmt, rows), method, "rowCount")) return false;
    // ODBC drivers may report -1 when the row count is not known. Taken as it is, it would raise
    // the counts that callers lower by this number.
    if (*rows < 0) *rows = 0;
    return true;
}

// Copies the last SN and the last source timestamp from memory into the parameter area, then
// writes them. It does not commit, so the update stands or falls with the row deletes of the same
// transaction.
bool updateWriterHistoryRow(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    h->rows.parameters.lastAvailableSn = WriterHistoryOdbc_snToBigint(&h->lastAvailableSn);
    h->rows.parameters.lastSourceTimestamp = WriterHistoryOdbc_timeToBigint(&h->lastSourceTimestamp);
    DLDRIVERSqlHandle stmt = h->statements.updateWriterHistoryRowStmt;
    return odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "update writer history row");
}

namespace {


/* Rewrites the instance row when its last sample row goes (kept instance
 * state of a durable writer without deadline). */
bool rewriteInstanceRow(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, const char *method) noexcept
{
    // Having nothing to rewrite is success, not failure: unkeyed topics, a missing instance or
    // row, reclaimable samples that are not kept, or a finite deadline all let the caller go on to
    // commit.
    if (!h->settings.keyed || i == nullptr || !i->rowExists || !h->settings.keepsReclaimable ||
        !ORXNtpTime_isInfinite(&h->state.limits.deadlinePeriod)) {
        return true;
    }
    if (!WriterHistoryOdbcPlugin_copyToODBCInstance(h, i)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "copy instance");
        return false;
    }
    DLDRIVERSqlHandle stmt = h->statements.updateInstanceManualStmt;
    return odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "update instance");
}

/* After rows of the history (and of instance, when given) were deleted:
 * the instance and WH rows when those were their last rows. */
bool afterRowsDeleted(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, int64_t rows,
                      const char *method) noexcept
{
    // Must run before the counts are lowered. sampleCount still includes records whose rows went
    // earlier, and deletedRowCount is their number, so equality means that no row is left.
    // Example: sampleCount 5, deletedRowCount 2, rows 3 gives 5 - 3 == 2, and the instance row is
    // rewritten.
    if (i != nullptr && (int64_t)i->sampleCount - rows == i->deletedRowCount && !rewriteInstanceRow(h, i, method)) {
        return false;
    }
    // The same test over the whole history. Nothing is committed here, so a caller can still roll
    // back the deletes together with these updates when one of them fails.
    if ((int64_t)h->state.sampleCount - rows == h->state.deletedRowCount && !updateWriterHistoryRow(h, method)) {
        return false;
    }
    return true;
}

/* The counts a sample stands for before it goes. */
struct SampleCounts {
    // Both flags have to be read before the removal: checkRemoveSample marks the sample
    // reclaimable and acknowledged and may free its record, after which the answer is lost.
    bool nonReclaimable;
    bool protocolUnacked;
};

// With in-memory state both flags come out equal, because isSampleNonReclaimable then decides by
// SN and ignores its last argument. Without it they can differ, for a sample that waits only for
// an application or durable acknowledgment.
SampleCounts countsOf(const struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcSample *s) noexcept
{
    return {WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, s, 0) != 0,
            WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, s, 1) != 0};
}

// Callers pass a null instance when the removal has freed it, and then only the history's counts
// change.
void lowerCounts(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, SampleCounts c, int32_t by) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (c.nonReclaimable) {
        // The test keeps the count from going below zero when lowered by one, and leaves the
        // unknown value -1 as it is until a recount replaces it.
        if (s->nonReclaimableCount > 0) s->nonReclaimableCount -= by;
        if (i != nullptr) i->nonReclaimableCount -= by;
    }
    if (c.protocolUnacked && s->protocolUnackedCount > 0) s->protocolUnackedCount -= by;
}

/* Lowers the instance's and the history's sample counts by rows whose
 * records are gone too. */
void dropSamples(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, int32_t rows) noexcept
{
    // Does not touch deletedRowCount: that count is for records that outlive their row, and the
    // samples dropped here have neither any more.
    h->state.sampleCount -= rows;
    if (i != nullptr) {
        i->sampleCount -= (uint32_t)rows;
        // Has to follow the subtraction, because it looks for a sample count that has just reached
        // zero.
        WriterHistoryOdbc_noteInstanceSampleCount(h, i);
    }
}

/* The lifespan threshold (false: infinite lifespan, nothing expires). */
bool lifespanThreshold(struct WriterHistoryOdbc *h, struct ORXNtpTime *threshold) noexcept
{
    const struct ORXNtpTime *lifespan = &h->state.limits.lifespan;
    // Returning before the parameters are filled is fine here, because pruneLifespan then runs no
    // prune statement at all.
    if (ORXNtpTime_isInfinite(lifespan)) return false;
    // Example: with a current time of 100 s and a lifespan of 30 s the threshold is 70 s. By
    // writer timestamp a sample written at exactly 70 s has expired; by source timestamp it has
    // not, and one of 69 s has.
    ORXNtpTime_subtract(threshold, &h->state.currentTime, lifespan);
    // Fills the parameters for the prune statements from the same threshold that the walks use, so
    // memory and database agree on what has expired. A source-time threshold is one integer in the
    // first slot; a writer-time threshold takes two slots, seconds and fraction.
    struct WriterHistoryOdbcParameterArea *p = &h->rows.parameters;
    if (h->settings.lifespanBySourceTime) {
        p->lifespanThreshold[0] = WriterHistoryOdbc_timeToBigint(threshold);
    } else {
        p->lifespanThreshold[0] = threshold->sec;
        p->lifespanThreshold[1] = threshold->frac;
    }
    return true;
}

/* Whether a sample's lifespan ended by threshold, the same test as the
 * prune statements make of its row: a writer timestamp not later than the
 * threshold, a source timestamp earlier than it. */
bool expired(const struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold, const struct ORXNtpTime &source,
             int64_t writerSec, int64_t writerFrac) noexcept
{
    // The strict and the non-strict comparison must stay as they are in step with the statements.
    // Otherwise a sample exactly on the threshold would go in one place and stay in the other.
    if (h->settings.lifespanBySourceTime) return ORXNtpTime_compare(&source, &threshold) < 0;
    const struct ORXNtpTime written = {writerSec, (uint32_t)writerFrac};
    return ORXNtpTime_compare(&written, &threshold) <= 0;
}

/* ---- Lifespan, in-memory walk ------------------------------------------- */

/* Deletes the row of an expired sample that has no record in memory. */
bool pruneUncachedSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSampleInfo *info,
                         int32_t *instancesRemoved, struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcInstance *i = info->instance;
    // Decided before the delete, while the boundaries still describe this sample. When reclaimable
    // samples are not kept, a row that still exists counts as non-reclaimable without a look at
    // its SN.
    const bool nonReclaimable =
        !h->settings.keepsReclaimable || WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &info->sn);
    // A copy, because deleteDatabaseSample removes the info that holds the original.
    const struct VRAKSequenceNumber sn = info->sn;
    if (!WriterHistoryOdbcPlugin_deleteDatabaseSample(h, &sn, i, info, worker)) return false;
    // One value serves both counts, as it does for cached samples with in-memory state. This comes
    // before the instance check, which may remove the instance whose count is lowered here.
    lowerCounts(h, i, {nonReclaimable, nonReclaimable}, 1);
    if (h->settings.keyed && i != nullptr) {
        int32_t removed = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&removed, h, i, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "check for instance removal");
            return false;
        }
        *instancesRemoved += removed;
    }
    return true;
}

/* Removes an expired sample whose record is cached. */
bool pruneCachedSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                       struct WriterHistoryOdbcSampleInfo *info, int32_t *instancesRemoved, struct VRAKWorker *worker,
                       const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcInstance *i = info->instance;
    // Must come before the boundaries move below. With in-memory state the answer depends on them,
    // and a sample already behind the boundary would look reclaimable, so its counts would never
    // be lowered.
    const SampleCounts counts = countsOf(h, sample);
    // Kept so that a failed removal can put both boundaries back and the sample is non-reclaimable
    // again, as before the call.
    const struct VRAKSequenceNumber byAck = s->firstNonReclaimableSnByAck;
    const struct VRAKSequenceNumber byKeep = s->firstNonReclaimableSnByKeepDuration;
    const struct VRAKSequenceNumber sn = sample->sn;
    // If the oldest non-reclaimable sample is the one that expires, the boundary moves past it:
    // with a boundary of 7 and sample 7 it becomes 8. A boundary at another SN stays.
    if (VRAKSequenceNumber_compareValues(&byAck, &sn) == 0) s->firstNonReclaimableSnByAck = nextOf(sn);
    if (VRAKSequenceNumber_compareValues(&byKeep, &sn) == 0) s->firstNonReclaimableSnByKeepDuration = nextOf(sn);
    int32_t removed = 0;
    int32_t ignored = 0;
    // Both optional steps are switched off. The walk that called this sets the first available SN
    // itself, and the instance check has to wait until the counts below are lowered, since it may
    // free the instance.
    if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &ignored, h, sample, 0, 0, worker)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Sample\n");
        s->firstNonReclaimableSnByAck = byAck;
        s->firstNonReclaimableSnByKeepDuration = byKeep;
        return false;
    }
    lowerCounts(h, i, counts, 1);
    // The info goes even if a loan still holds the record. The row is deleted by now, and the
    // record leaves later, when checkRemoveSample runs again without a loan.
    WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
    // Equality means that no sample of the instance has a row any more. It holds with 0 and 0, and
    // also with 2 and 2, when two records on loan have outlived their rows.
    if (h->settings.keyed && i != nullptr && i->deletedRowCount == (int32_t)i->sampleCount) {
        int32_t gone = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&gone, h, i, 1, worker)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                          "Instance\n");
            return false;
        }
        *instancesRemoved += gone;
    }
    return true;
}

// Walks the sample infos from the first one and stops at the first write sample that has not
// expired. It therefore relies on infos being in timestamp order as well as in SN order.
bool pruneWithInMemoryState(struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold, int32_t *samplesRemoved,
                            int32_t *instancesRemoved, struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    bool otherKindFirst = false;
    bool metData = false;
    struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_getFirstSampleInfo(h);
    while (info != nullptr) {
        // Fetched before pruning, because pruning removes the current info and it could not be
        // followed afterwards.
        struct WriterHistoryOdbcSampleInfo *next = WriterHistoryOdbc_getNextSampleInfo(h, info);
        // Samples of other kinds do not expire. One that comes before every write sample also
        // stays the first available SN. Example: infos 5 (other), 6 and 7 (writes); pruning 6
        // leaves the first available SN at 5.
        if (info->kind != WRITER_HISTORY_ODBC_KIND_WRITE) {
            if (!metData && !otherKindFirst) {
                s->firstAvailableSn = info->sn;
                otherKindFirst = true;
            }
            info = next;
            continue;
        }
        metData = true;
        if (!expired(h, threshold, info->sourceTimestamp, info->writerTimestampSec, info->writerTimestampFrac)) break;
        void *cached = nullptr;
        // The cache lookup chooses the path. A cached record may be on loan and has to leave in
        // two stages; without a record the row can simply be deleted.
        const bool inCache = WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &info->sn) != 0;
        const bool ok = inCache ? pruneCachedSample(h, (struct WriterHistoryOdbcSample *)cached, info, instancesRemoved,
                                                    worker, method)
                                : pruneUncachedSample(h, info, instancesRemoved, worker, method);
        // Samples pruned before the failure stay pruned, and the caller's totals already include
        // them.
        if (!ok) return false;
        ++*samplesRemoved;
        // With no other kind in front, the first remaining info names the first available SN. When
        // none remains it is the next SN to be written, which stands for an empty history.
        if (!otherKindFirst) {
            struct WriterHistoryOdbcSampleInfo *first = WriterHistoryOdbc_getFirstSampleInfo(h);
            s->firstAvailableSn = first != nullptr ? first->sn : s->nextSn;
        }
        info = next;
    }
    return true;
}

/* ---- Lifespan, without in-memory state ---------------------------------- */

/* Recounts after set-based deletes; a failure marks the state
 * inconsistent. */
bool recountAfterDelete(struct WriterHistoryOdbc *h, const char *method, const char *what) noexcept
{
    // By now the deletes have been kept, so a failed recount cannot be undone by a rollback. The
    // flag makes WriterHistoryOdbc_preamble repeat the count before the next operation.
    if (WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(h)) return true;
    h->state.inconsistentState = 1;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
    return false;
}

// Handles expired samples that have a record in memory, each with its own row delete, so that row,
// record, instance and counts change together. Rows without a record are left for the set-based
// statements.
bool pruneCachedSamples(struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold, int32_t *samplesRemoved,
                        int32_t *instancesRemoved, struct VRAKWorker *worker, const char *method) noexcept
{
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    // checkRemoveSample may free the record just returned, so the cursor has to remain usable
    // after its current node is removed.
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        auto *sample = (struct WriterHistoryOdbcSample *)record;
        if (sample->kind != WRITER_HISTORY_ODBC_KIND_WRITE) continue;
        // As with the walk over infos, the first live write sample ends the search. This depends
        // on the cache returning records in timestamp order.
        if (!expired(h, threshold, sample->sourceTimestamp, sample->writerTimestampSec, sample->writerTimestampFrac))
            break;
        // The instance and the counts are read first, because the record may no longer exist after
        // the removal.
        struct WriterHistoryOdbcInstance *i = sample->instance;
        const SampleCounts counts = countsOf(h, sample);
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                          "Sample\n");
            return false;
        }
        /* checkRemoveSample leaves i alive unless it removed the instance;
         * its counts are lowered first. */
        lowerCounts(h, instanceRemoved ? nullptr : i, counts, 1);
        *samplesRemoved += 1;
        *instancesRemoved += instanceRemoved;
    }
    return true;
}

// Deletes expired rows one cached instance at a time, so that the number of deleted rows can be
// charged to that instance. One statement over all keys would give only a total.
bool prunePerInstance(struct WriterHistoryOdbc *h, int32_t *samplesRemoved, int32_t *instancesRemoved,
                      struct VRAKWorker *worker, const char *method) noexcept
{
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->instanceCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->instanceCache)) {
        auto *i = (struct WriterHistoryOdbcInstance *)record;
        setKeyParameter(h, &i->keyHash);
        int64_t rows = 0;
        // The delete, the instance and history rows that depend on it, and the commit form one
        // unit. If one of them fails, the rollback undoes the others, and no count in memory has
        // changed yet.
        if (!executeCounted(h, h->statements.pruneLifespanExpiredPerInstanceStmt, &rows, method,
                            "prune lifespan per instance") ||
            (rows > 0 && !afterRowsDeleted(h, i, rows, method)) || !commitWhenConfigured(h, method)) {
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return false;
        }
        if (rows == 0) continue;
        // The statement reports how many rows went but not which ones. The value is marked
        // unknown, and computeFirstAvailableSn asks the database when it is next needed.
        h->state.firstAvailableSn = kUnknownSn;
        dropSamples(h, i, (int32_t)rows);
        *samplesRemoved += (int32_t)rows;
        // Only this instance lost rows since the last count, so the change in the history's total
        // is also the instance's. Example: 10 before and 7 after the recount lowers the instance's
        // count by 3.
        const int32_t before = h->state.nonReclaimableCount;
        if (!recountAfterDelete(h, method, "Number of non-reclaimable unacknowledged samples\n")) return false;
        i->nonReclaimableCount += h->state.nonReclaimableCount - before;
        int32_t removed = 0;
        // Comes last because it may remove the instance, whose counts are still written just
        // above.
        if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&removed, h, i, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "check for instance removal");
            return false;
        }
        *instancesRemoved += removed;
    }
    return true;
}

// Deletes the expired rows that are left, whatever their key. For an unkeyed history this is the
// one set-based delete; for a keyed one it follows prunePerInstance and reaches rows whose
// instance is not in the instance cache.
bool pruneAllInstances(struct WriterHistoryOdbc *h, int32_t *samplesRemoved, const char *method) noexcept
{
    int64_t rows = 0;
    if (!executeCounted(h, h->statements.pruneLifespanExpiredStmt, &rows, method, "prune lifespan") ||
        (rows > 0 && !afterRowsDeleted(h, nullptr, rows, method)) || !commitWhenConfigured(h, method)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    if (rows == 0) return true;
    h->state.firstAvailableSn = kUnknownSn;
    // Unkeyed, every row belongs to the single instance, so its counts follow the history's.
    // Keyed, the owners of the rows are not known here, and only the history's counts change.
    struct WriterHistoryOdbcInstance *single = h->settings.keyed ? nullptr : h->state.singleInstance;
    // Taken before the recount overwrites it, as the difference is what the single instance has to
    // lose.
    const int32_t before = h->state.nonReclaimableCount;
    dropSamples(h, single, (int32_t)rows);
    *samplesRemoved += (int32_t)rows;
    if (!recountAfterDelete(h, method, "Number of non-reclaimable samples\n")) return false;
    if (single != nullptr) single->nonReclaimableCount += h->state.nonReclaimableCount - before;
    return true;
}

// The order matters. Cached samples go first, so that no record is left claiming a row that a
// set-based statement has deleted. Then come the cached instances, and last the rows that neither
// step could reach.
bool pruneWithoutInMemoryState(struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold, int32_t *samplesRemoved,
                               int32_t *instancesRemoved, struct VRAKWorker *worker, const char *method) noexcept
{
    if (!pruneCachedSamples(h, threshold, samplesRemoved, instancesRemoved, worker, method)) return false;
    if (h->settings.keyed && !prunePerInstance(h, samplesRemoved, instancesRemoved, worker, method)) return false;
    if (!pruneAllInstances(h, samplesRemoved, method)) return false;
    if (!h->settings.keyed) return true;
    int32_t removed = 0;
    // The last statement may have taken the final rows of instances that have no record in memory
    // and so were not checked for removal above.
    if (!WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, h, 0, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "delete unused instances");
        return false;
    }
    *instancesRemoved += removed;
    return true;
}

/* ---- Keep duration ------------------------------------------------------ */

/* The sample-cache walk: samples whose keep duration ended leave or become
 * reclaimable in memory as the database statements will make their rows. */
bool keepDurationCacheWalk(struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold, int32_t *changed,
                           struct VRAKWorker *worker, const char *method) noexcept
{
    // This walk runs before the set-based statements. Rows deleted here are lowered in the counts
    // here; rows that remain are counted by the statements, so no row is counted twice.
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        auto *sample = (struct WriterHistoryOdbcSample *)record;
        const struct ORXNtpTime written = {sample->writerTimestampSec, sample->writerTimestampFrac};
        // The walk stops at the first sample whose keep duration still runs. Example: at 100 s
        // with a keep duration of 10 s the threshold is 90 s; a sample written at 90 s has ended,
        // and one written at 91 s ends the walk.
        if (ORXNtpTime_compare(&written, &threshold) > 0) break;
        // Without durable subscriptions there is no durable acknowledgment to wait for. Setting
        // the flag lets the removal test further down depend on the application acknowledgment
        // alone.
        if (sample->isDurAck == 0 && !h->settings.durableSubscriptions) sample->isDurAck = 1;
        const uint8_t state = sample->sampleState;
        // In this mode an ended keep duration does not release a sample that is still in the keep
        // state. It is marked as elapsed, keeps its place in the counts, and is not removed by
        // this walk.
        if (state == WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP && s->keepDurationMode) {
            sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED;
            continue;
        }
        if (state == WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED) continue;
        // Taken from the state read before the removal, because checkRemoveSample overwrites the
        // state and may free the record.
        const bool wasUnacked = state < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        // When reclaimable samples are not kept, a fully acknowledged sample has no reason to stay
        // and leaves now. Otherwise it just changes state in memory, to match what the statements
        // do to its row.
        if (!h->settings.keepsReclaimable && sample->isAppAck && sample->isDurAck) {
            // Remembered because checkRemoveSample clears the flag once it has deleted the row.
            const bool hadRow = sample->rowExists != 0;
            const struct VRAKSequenceNumber sn = sample->sn; /* the record may go */
            if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) {
                WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                              "Sample\n");
                return false;
            }
            // Removal goes by SN, since checkRemoveSample may already have dropped the info while
            // advancing the first available SN. A record still on loan keeps its info.
            if (removed && h->settings.inMemoryState) WriterHistoryOdbc_removeSampleInfoBySn(h, &sn, worker);
            // A row deleted here is gone when the statements run and cannot appear in their
            // totals, so both counts are lowered now. Without a row here there is nothing to
            // lower.
            if (hadRow && wasUnacked) {
                if (s->nonReclaimableCount > 0) --s->nonReclaimableCount;
                if (s->protocolUnackedCount > 0) --s->protocolUnackedCount;
            }
            *changed |= removed;
        } else if (wasUnacked) {
            // No count changes here. The row gets its new state from the statements, and
            // updateSampleKeepDuration lowers the counts by the rows they report.
            sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
        }
    }
    return true;
}

/* The set-based state changes; rows that left the non-reclaimable states
 * in *left, every counted row in *counted. */
bool keepDurationStatements(struct WriterHistoryOdbc *h, int64_t *left, int64_t *counted, const char *method) noexcept
{
    struct WriterHistoryOdbcStatements *st = &h->statements;
    // Says whether an ended keep duration is enough to make a row reclaimable. With application or
    // durable acknowledgments a row can be done for the protocol and still be held.
    const bool acks = h->settings.appAck || h->settings.durableSubscriptions;
    int64_t rows = 0;
    *left = 0;
    *counted = 0;
    // Rows that merely move from keep to elapsed enter neither total, because they are still
    // unacknowledged and non-reclaimable.
    if (h->state.keepDurationMode) {
        if (!executeCounted(h, st->changeKeepToElapsedForKeepDurationStmt, &rows, method,
                            "change sample states from keep to elapsed")) {
            return false;
        }
    } else {
        if (acks) {
            // The acknowledged rows are changed first and add to both totals. The general
            // statement that follows then finds the rows that still wait for an acknowledgment,
            // which add to the counted total alone. Example: 3 and then 2 rows give left 3 and
            // counted 5.
            if (!executeCounted(h, st->changeKeepToKeepIfPossibleForKeepDurationIfAckStmt, &rows, method,
                                "change sample states from keep to if_possible")) {
                return false;
            }
            *left += rows;
            *counted += rows;
        }
        // Depending on the configuration this statement changes states or deletes the rows, as its
        // action text says. The caller tells the two apart by keepsReclaimable.
        if (!executeCounted(h, st->changeKeepToPossibleForKeepDurationStmt, &rows, method,
                            "change sample states from keep to if_possible (or delete samples for volatile "
                            "durability)")) {
            return false;
        }
        // Without acknowledgments to wait for, every row that leaves the unacknowledged state
        // becomes reclaimable at the same time, so both totals grow alike.
        if (!acks) *left += rows;
        *counted += rows;
    }
    if (acks) {
        if (!executeCounted(h, st->changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt, &rows, method,
                            "change sample states from elapsed to if_possible")) {
            return false;
        }
        *left += rows;
        *counted += rows;
    }
    // Runs last, on rows that the acknowledged variant above did not take, and follows the same
    // rule for the two totals.
    if (!executeCounted(h, st->changeNotElapsedToPossibleForKeepDurationStmt, &rows, method,
                        "change sample states from keep to elapsed")) {
        return false;
    }
    if (!acks) *left += rows;
    *counted += rows;
    return true;
}

/* The oldest sample still kept (no row: the next SN, never). */
int32_t findFirstKept(struct WriterHistoryOdbc *h, struct VRAKSequenceNumber *sn, struct ORXNtpTime *expiry,
                      const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.findOldestNonExpiredSampleStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method,
                "select oldest keep-duration non-elapsed sample")) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Tells three outcomes apart: a row, no row, and a refused fetch. No row is a valid answer
    // here, while a refused fetch becomes an error after the cursor is closed.
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method,
                                                         "fetch oldest keep-duration non-elapsed sample");
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        *sn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
        const struct ORXNtpTime written = {h->rows.fetch.writerTimestampSec,
                                           (uint32_t)h->rows.fetch.writerTimestampFrac};
        // The time at which this sample's keep duration ends. Example: written at 95 s with a keep
        // duration of 10 s, it expires at 105 s.
        ORXNtpTime_add(expiry, &written, &h->state.keepDuration);
    } else {
        *sn = h->state.nextSn;
        ORXNtpTime_setInfinite(expiry);
    }
    // The cursor is closed before the verdict is judged, so a refused fetch does not leave it
    // open. ODBC does not let a statement be executed again while its cursor is open.
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* In-memory state: the first non-reclaimable SN by keep duration moves
 * past every sample whose keep duration ended. */
void advanceKeepDurationSn(struct WriterHistoryOdbc *h, const struct ORXNtpTime &threshold) noexcept
{
    // Starts at the current boundary instead of the first info, so the boundary moves forward and
    // samples already passed are not examined again.
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    for (struct WriterHistoryOdbcSampleInfo *info =
             WriterHistoryOdbc_findSampleInfo(h, &s->firstNonReclaimableSnByKeepDuration, nullptr);
         info != nullptr; info = WriterHistoryOdbc_getNextSampleInfo(h, info)) {
        const struct ORXNtpTime written = {info->writerTimestampSec, (uint32_t)info->writerTimestampFrac};
        // The first sample written after the threshold becomes the new boundary. Example: samples
        // 4, 5 and 6 written at 80, 90 and 95 s with a threshold of 90 s put the boundary at 6,
        // and isSnNonReclaimable no longer holds 4 and 5 for their keep duration.
        if (ORXNtpTime_compare(&written, &threshold) > 0) {
            s->firstNonReclaimableSnByKeepDuration = info->sn;
            return;
        }
    }
    // No sample with a running keep duration was found, so the boundary waits at the SN of the
    // next sample to be written.
    s->firstNonReclaimableSnByKeepDuration = s->nextSn;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// True means that the caller has to stop, and the reason has been logged. The flag is set by a
// failed repair in restoreStateConsistency, and nothing in this code clears it.
bool zeph::writer_history::detail::refusedAsNotAllowed(const struct WriterHistoryOdbc *h, const char *method) noexcept
{
    if (!h->notAllowed) return false;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                  "Operations on the ODBC writer history are not allowed due to previous error\n");
    return true;
}

// Runs before an operation relies on the counts. The refusal is tested first, so a history whose
// repair has failed once does not try the recount again on every call.
int32_t WriterHistoryOdbc_preamble(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    if (refusedAsNotAllowed(h, method)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (h->state.inconsistentState && !WriterHistoryOdbc_restoreStateConsistency(h, nullptr)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                      "Repair inconsistent state\n");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Returns 1 once both counts have been read from the database again, and 0 otherwise. The worker
// argument is not used.
int32_t WriterHistoryOdbc_restoreStateConsistency(struct WriterHistoryOdbc *h, struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_restoreStateConsistency";
    /* A failed recount leaves what it could not count unknown. */
    h->state.nonReclaimableCount = -1;
    // A negative value marks a count as unknown. lowerCounts and updateSampleKeepDuration leave
    // such a history count alone instead of subtracting from it.
    h->state.protocolUnackedCount = -1;
    if (!WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(h)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "Number of non-reclaimable samples");
        // There is no second attempt: from here on refusedAsNotAllowed turns operations away,
        // because the counts they would depend on are not known.
        h->notAllowed = 1;
        return 0;
    }
    // Cleared only after both counts were read, so a failure leaves the inconsistent state marked.
    h->state.inconsistentState = 0;
    return 1;
}

// Runs both count statements, whose results arrive in the shared row area, and copies them to the
// state at the end. A failure in either leaves both state counts as they were.
int32_t WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(struct WriterHistoryOdbc *h) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI";
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmts[2] = {h->statements.countNonReclaimableSamplesStmt,
                                  h->statements.countProtocolUnackedSamplesStmt};
    for (DLDRIVERSqlHandle stmt : stmts) {
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "count samples")) return 0;
        const int32_t verdict =
            WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, METHOD_NAME, "fetch sample count");
        // The cursor is closed whatever the fetch gave, so that the statement can run again. A
        // count query yields one row, so a missing row is a failure here and not a zero.
        if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), METHOD_NAME, "close cursor") ||
            verdict != WRITER_HISTORY_ODBC_ROW) {
            return 0;
        }
    }
    // A negative count is refused, as it would be taken for the unknown value.
    if (h->rows.nonReclaimableCount < 0 || h->rows.protocolUnackedCount < 0) return 0;
    h->state.nonReclaimableCount = h->rows.nonReclaimableCount;
    h->state.protocolUnackedCount = h->rows.protocolUnackedCount;
    return 1;
}

// Compares an SN with the boundaries; at or above a boundary the sample is still held. Without a
// keep duration the acknowledgment decides, with one the keep duration decides, and in
// keepDurationMode a sample is released only when it is below both.
int32_t WriterHistoryOdbcPlugin_isSnNonReclaimable(const struct WriterHistoryOdbc *h,
                                                   const struct VRAKSequenceNumber *sn) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    const bool byAck = VRAKSequenceNumber_compareValues(sn, &s->firstNonReclaimableSnByAck) >= 0;
    if (!s->keepDurationEnabled) return byAck;
    const bool byKeep = VRAKSequenceNumber_compareValues(sn, &s->firstNonReclaimableSnByKeepDuration) >= 0;
    // Example: acknowledgment boundary 10, keep-duration boundary 7, SN 8. The sample is
    // acknowledged but its keep duration still runs, so it is non-reclaimable in both modes. With
    // the two boundaries swapped it is held in keepDurationMode alone.
    return s->keepDurationMode ? (byAck || byKeep) : byKeep;
}

int32_t WriterHistoryOdbcPlugin_isSampleNonReclaimable(const struct WriterHistoryOdbc *h,
                                                       const struct WriterHistoryOdbcSample *sample,
                                                       int32_t protocolOnly) noexcept
{
    // With in-memory state the boundaries are the authority, and protocolOnly makes no difference
    // to the result.
    if (h->settings.inMemoryState) return WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &sample->sn);
    // Relies on the order of the state values: those below KEEP_IF_POSSIBLE are the ones still
    // unacknowledged by the protocol. A new state has to be placed with this comparison in mind.
    const bool unacked = sample->sampleState < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
    if (protocolOnly) return unacked;
    // A sample the protocol has finished with is still held while an acknowledgment in use is
    // missing. Example: state KEEP_IF_POSSIBLE, appAck on and isAppAck 0 gives 1 here, but 0 when
    // protocolOnly is set.
    return unacked || (h->settings.appAck && sample->isAppAck == 0) ||
           (h->settings.durableSubscriptions && sample->isDurAck == 0);
}

// Answers from memory when the SN is known and asks the database only when it is unknown, as after
// a set-based delete. After a failed query it remains unknown, so the next call asks again.
int32_t WriterHistoryOdbcPlugin_computeFirstAvailableSn(struct VRAKSequenceNumber *out,
                                                        struct WriterHistoryOdbc *h) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_computeFirstAvailableSn";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (isUnknown(s->firstAvailableSn)) {
        struct DLDRIVEROdbc *odbc = &h->connection->driver;
        DLDRIVERSqlHandle stmt = h->statements.selectNextRelevantStmt;
        const struct VRAKSequenceNumber one = {0, 1};
        // The search starts at SN 1 to find the lowest relevant row. The parameter is shared with
        // the statement that deletes a sample, which is why the delete paths set it again right
        // before they execute.
        h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(&one);
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "select sample")) return 0;
        const int32_t verdict =
            WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, METHOD_NAME, "fetch sample");
        const struct VRAKSequenceNumber found = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
        if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), METHOD_NAME, "close cursor") ||
            verdict == WRITER_HISTORY_ODBC_REFUSED) {
            return 0;
        }
        // No row means an empty history, whose first available SN is the next one to be written.
        // The result is kept, so later calls need no query.
        s->firstAvailableSn = verdict == WRITER_HISTORY_ODBC_ROW ? found : s->nextSn;
    }
    *out = s->firstAvailableSn;
    return 1;
}

// Drops infos of samples that are no longer available. Example: with a first available SN of 5 and
// infos 3, 4 and 5, it removes 3 and 4. It stops at the first info not below that SN, which relies
// on SN order.
int32_t WriterHistoryOdbc_removeInvalidSampleInfo(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_removeInvalidSampleInfo";
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "First available sequence number\n");
        return 0;
    }
    struct WriterHistoryOdbcSampleInfo *info = nullptr;
    while ((info = WriterHistoryOdbc_getFirstSampleInfo(h)) != nullptr &&
           VRAKSequenceNumber_compareValues(&info->sn, &first) < 0) {
        WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
    }
    return 1;
}

// Called once the sample at the first available SN has lost its row, to find the SN that takes its
// place. Callers log a failure and carry on with their own work.
int32_t WriterHistoryOdbc_advanceFirstAvailableSn(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_advanceFirstAvailableSn";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // Without infos there is no cheap way to find the next existing sample, so the value moves by
    // one SN. It is then a lower bound, as that SN need not have a row.
    if (!h->settings.inMemoryState) {
        s->firstAvailableSn = nextOf(s->firstAvailableSn);
        return 1;
    }
    if (!WriterHistoryOdbc_removeInvalidSampleInfo(h, worker)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                      "Invalid sample info\n");
        return 0;
    }
    struct WriterHistoryOdbcSampleInfo *first = WriterHistoryOdbc_getFirstSampleInfo(h);
    // The departed sample's info is already gone, as after deleteDatabaseSample, so the first
    // remaining info is the answer. Example: first available 5 and first info 8 gives 8.
    if (first != nullptr && VRAKSequenceNumber_compareValues(&s->firstAvailableSn, &first->sn) < 0) {
        s->firstAvailableSn = first->sn;
        return 1;
    }
    // Lower infos were removed above, so this one belongs to the departed sample itself, as when
    // checkRemoveSample calls. Its successor is read before it is removed.
    if (first != nullptr) {
        struct WriterHistoryOdbcSampleInfo *next = WriterHistoryOdbc_getNextSampleInfo(h, first);
        WriterHistoryOdbc_removeSampleInfoByPtr(h, first, worker);
        s->firstAvailableSn = next != nullptr ? next->sn : s->nextSn;
        return 1;
    }
    s->firstAvailableSn = s->nextSn;
    return 1;
}

// Puts an instance without samples on a list of empty instances, where this is configured with
// in-memory state. dropSamples calls it after every change, so it returns at once while samples
// remain.
void WriterHistoryOdbc_noteInstanceSampleCount(struct WriterHistoryOdbc *h,
                                               struct WriterHistoryOdbcInstance *i) noexcept
{
    if (i->sampleCount != 0 || !h->settings.inMemoryState || !h->state.limits.emptyInstanceReplacement) return;
    struct WriterHistoryOdbcInstanceList *list = WriterHistoryOdbc_emptyList(h, i);
    // The link remembers its list, so an instance already on the right list is not appended a
    // second time.
    if (i->emptyLink.list != list) WriterHistoryOdbcInstanceList_append(list, &i->emptyLink);
}

// May be called twice for one sample: first while it is on loan, which deletes the row, and again
// when the loan has ended, which finds no row and frees the record. *removed tells whether the
// record is gone; the return value tells whether the steps succeeded.
int32_t WriterHistoryOdbcPlugin_checkRemoveSample(int32_t *removed, int32_t *instanceRemoved,
                                                  struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                                                  int32_t advanceFirstAvailable, int32_t checkInstance,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_checkRemoveSample";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // The instance and the SN are copied because the later steps need them after the record may
    // have been freed.
    struct WriterHistoryOdbcInstance *i = sample->instance;
    const struct VRAKSequenceNumber sn = sample->sn;
    *removed = 0;
    *instanceRemoved = 0;
    if (sample->rowExists) {
        h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(&sn);
        DLDRIVERSqlHandle stmt = h->statements.deleteSampleStmt;
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "delete sample") ||
            !afterRowsDeleted(h, i, 1, METHOD_NAME)) {
            // Undoes the delete together with the follow-up updates. The sample still has its flag
            // and counts, so the removal can be tried again.
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return 0;
        }
        if (!commitWhenConfigured(h, METHOD_NAME)) return 0;
        sample->rowExists = 0;
        // The marker must not go on pointing to this sample, whose record may be freed just below.
        if (s->lastCoherentSetMarker == sample) s->lastCoherentSetMarker = nullptr;
        // The sample still counts in sampleCount while its record exists. Example: 3 samples with
        // 0 deleted rows become 3 and 1 here, and 2 and 0 once the record is freed; the number of
        // rows is 2 in both cases.
        ++s->deletedRowCount;
        if (i != nullptr) ++i->deletedRowCount;
    }
    // Marks a record that stays on loan as done, so that later checks of its state and flags no
    // longer treat it as held.
    sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE;
    sample->isAppAck = 1;
    sample->isDurAck = 1;
    if (sample->loanCount == 0 && sample->inCache) {
        if (!WriterHistoryOdbcCache_removeNode(&h->sampleCache, sample, worker)) { /* frees the record */
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "remove sample from cache");
            return 0;
        }
        *removed = 1;
        // The record that outlived its row is gone, so it leaves both counts: deletedRowCount here
        // and sampleCount in dropSamples.
        --s->deletedRowCount;
        if (i != nullptr) {
            --i->deletedRowCount;
            if (i->cachedSampleCount > 0) --i->cachedSampleCount;
        }
        dropSamples(h, i, 1);
    }
    // Depends on the row and not on the record, so it also applies while a loan holds the record.
    // A failure is logged without failing the removal, which has already been carried out.
    if (advanceFirstAvailable && VRAKSequenceNumber_compareValues(&sn, &s->firstAvailableSn) == 0 &&
        !WriterHistoryOdbc_advanceFirstAvailableSn(h, worker)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                      "First available sequence number (%d, %u). Extra traffic could be generated.",
                                      sn.high, sn.low);
    }
    // Tried when no sample of the instance has a row left. The instance may be gone afterwards, so
    // a caller must look at *instanceRemoved before using its pointer.
    if (checkInstance && h->settings.keyed && i != nullptr && i->deletedRowCount == (int32_t)i->sampleCount &&
        !WriterHistoryOdbcPlugin_checkRemoveInstance(instanceRemoved, h, i, 0, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "check instance removal");
        return 0;
    }
    return 1;
}

// Removes a sample that has no record in memory. Row and sample end together, so deletedRowCount
// is not touched. The non-reclaimable counts are left to the caller, which has to judge the sample
// before this call.
int32_t WriterHistoryOdbcPlugin_deleteDatabaseSample(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber *sn,
                                                     struct WriterHistoryOdbcInstance *i,
                                                     struct WriterHistoryOdbcSampleInfo *info,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_deleteDatabaseSample";
    h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(sn);
    DLDRIVERSqlHandle stmt = h->statements.deleteSampleStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME,
                "delete oldest keepIfPossible instance sample") ||
        !afterRowsDeleted(h, i, 1, METHOD_NAME) || !commitWhenConfigured(h, METHOD_NAME)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return 0;
    }
    // Comes after the commit, so a failed delete returns with the counts unchanged.
    dropSamples(h, i, 1);
    const struct VRAKSequenceNumber deleted = *sn; /* sn may point into info */
    if (info != nullptr) WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
    // The info has been removed by now, so the advance finds the next sample at the front. A
    // failure is only logged, because the row is already deleted.
    if (VRAKSequenceNumber_compareValues(&deleted, &h->state.firstAvailableSn) == 0 &&
        !WriterHistoryOdbc_advanceFirstAvailableSn(h, worker)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "advance first available sn");
    }
    return 1;
}

int32_t WriterHistoryOdbcPlugin_pruneLifespan(int32_t *samplesRemoved, int32_t *instancesRemoved,
                                              struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_pruneLifespan";
    *samplesRemoved = 0;
    *instancesRemoved = 0;
    // Runs even with an infinite lifespan. It clears infos below the first available SN, so the
    // walk does not try to prune samples that have already left.
    if (h->settings.inMemoryState && !WriterHistoryOdbc_removeInvalidSampleInfo(h, worker)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                      "Invalid sample info\n");
        return 0;
    }
    struct ORXNtpTime threshold;
    if (!lifespanThreshold(h, &threshold)) return 1;
    return h->settings.inMemoryState
               ? pruneWithInMemoryState(h, threshold, samplesRemoved, instancesRemoved, worker, METHOD_NAME)
               : pruneWithoutInMemoryState(h, threshold, samplesRemoved, instancesRemoved, worker, METHOD_NAME);
}

// Ends keep durations up to now: first the boundary in memory, then the cached samples, then the
// rows by statement, and last the counts and unused instances. *changed is set when a record was
// freed or rows became reclaimable.
int32_t WriterHistoryOdbcPlugin_updateSampleKeepDuration(struct WriterHistoryOdbc *h, int32_t *changed,
                                                         struct VRAKSequenceNumber *firstKeptSn,
                                                         struct ORXNtpTime *firstKeptExpiry,
                                                         const struct ORXNtpTime *now,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_updateSampleKeepDuration";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    *changed = 0;
    // The two result arguments are not written on this path, so a caller must not read them when
    // no keep duration is in use.
    if (!s->keepDurationEnabled) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ORXNtpTime threshold;
    // The same threshold goes to the statements and to the walks, so a sample changes in memory
    // and in the database in the same call.
    ORXNtpTime_subtract(&threshold, now, &s->keepDuration);
    h->rows.parameters.keepDurationThresholdSec = threshold.sec;
    h->rows.parameters.keepDurationThresholdFrac = threshold.frac;
    if (h->settings.inMemoryState) advanceKeepDurationSn(h, threshold);
    if (!keepDurationCacheWalk(h, threshold, changed, worker, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    int64_t left = 0;
    int64_t counted = 0;
    // When reclaimable samples are not kept, the rows that left were deleted, so the instance and
    // history rows may need their update before the commit. Otherwise they only changed state and
    // remain.
    if (!keepDurationStatements(h, &left, &counted, METHOD_NAME) ||
        (!h->settings.keepsReclaimable && left > 0 && !afterRowsDeleted(h, nullptr, left, METHOD_NAME)) ||
        !commitWhenConfigured(h, METHOD_NAME)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Every counted row is done for the protocol, while only those in left became reclaimable.
    // Example: left 3 and counted 5 lowers the protocol count by 5 and the non-reclaimable count
    // by 3. An unknown count stays unknown.
    if (counted > 0 && s->protocolUnackedCount >= 0) s->protocolUnackedCount -= (int32_t)counted;
    if (left > 0) {
        *changed = 1;
        // Only deleted rows leave the sample count. Which SNs they had is not reported, so the
        // first available SN has to be looked up again.
        if (!h->settings.keepsReclaimable) {
            s->sampleCount -= (int32_t)left;
            s->firstAvailableSn = kUnknownSn;
        }
        if (s->nonReclaimableCount >= 0) s->nonReclaimableCount -= (int32_t)left;
    }
    if (h->settings.keyed) {
        int32_t removed = 0;
        if (!WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, h, 0, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "delete unused instances");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // A caller that passes no SN pointer saves the query. One that does must pass the expiry
    // pointer too, since findFirstKept writes both.
    if (firstKeptSn == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    return findFirstKept(h, firstKeptSn, firstKeptExpiry, METHOD_NAME);
}
