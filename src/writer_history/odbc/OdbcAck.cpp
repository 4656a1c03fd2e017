/* Acknowledgement in a durable history: moving the first non-reclaimable
 * SN, releasing single samples, and purging the disposed instances that no
 * longer hold a non-reclaimable sample; the refill of the disposed-instance
 * key cache.
 *
 * Both modes share one path. The stored rows move through the same
 * set-based state changes (a durable history keeps acknowledged rows in
 * state KEEP_IF_POSSIBLE, a volatile one deletes them); cached records
 * follow their rows; with the in-memory state the first non-reclaimable
 * SN by acknowledgement moves too and the sample infos of deleted rows
 * leave. The kept counts always equal a recount of the rows: a row counts
 * while it exists and is non-reclaimable by its state and acknowledgement
 * bytes, so a step that deletes or changes a row lowers them by what that
 * row counted.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#include <string.h>

#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

/* Disposed instances purged per pass (their keys are gathered with the
 * cursor open and purged after it closed). */
constexpr int32_t kPurgeBatch = 32;


// The sign carries the result: negative when a is below b, zero when equal, positive when above.
// The callers test it against 0 only.
int32_t compareSn(const struct VRAKSequenceNumber &a, const struct VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

// True when a sample needs more than the protocol acknowledgement before it is reclaimable. The
// range statements, their counting and the drop of sample infos all branch on this one test.
bool acksTracked(const struct WriterHistoryOdbc *h) noexcept
{
    return h->settings.appAck || h->settings.durableSubscriptions;
}

/* What a sample's row adds to the two counts (nothing without a row). */
struct RowCounts {
    int32_t nonReclaimable;
    int32_t protocolUnacked;
};

// Must be read before the row or its state changes, since the result is what that change takes
// away. The comparison relies on the states below KEEP_IF_POSSIBLE being the unacknowledged ones.
// With appAck on, a row in state KEEP gives {1, 1}; the same row in KEEP_IF_POSSIBLE with isAppAck
// still 0 gives {1, 0}, because only the application's acknowledgement is outstanding.
RowCounts rowCountsOf(const struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcSample *s) noexcept
{
    if (!s->rowExists) return {0, 0};
    const bool unacked = s->sampleState < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
    const bool waits =
        (h->settings.appAck && s->isAppAck == 0) || (h->settings.durableSubscriptions && s->isDurAck == 0);
    return {unacked || waits ? 1 : 0, unacked ? 1 : 0};
}

// Each count is lowered on its own, and only when it is at least as large as the amount, so none
// drops below zero: 2 lowered by 1 gives 1, while 0 lowered by 1 stays 0. Pass a null instance
// when the sample has none or when the instance was removed along with the sample.
void lowerBy(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, RowCounts c) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (s->nonReclaimableCount >= c.nonReclaimable) s->nonReclaimableCount -= c.nonReclaimable;
    if (s->protocolUnackedCount >= c.protocolUnacked) s->protocolUnackedCount -= c.protocolUnacked;
    if (i != nullptr && i->nonReclaimableCount >= c.nonReclaimable) i->nonReclaimableCount -= c.nonReclaimable;
}


/* ---- Moving the first non-reclaimable SN -------------------------------- */

/* Cached samples below newSn follow the acknowledgement in memory; a
 * volatile history removes the fully acknowledged ones with their rows. */
bool acknowledgeCachedSamples(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &newSn, int32_t *changed,
                              struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        auto *sample = static_cast<struct WriterHistoryOdbcSample *>(record);
        // The bound is exclusive and the walk ends at the first record that reaches it, so it
        // relies on the cache yielding records in ascending SN order. With newSn 8 and records 5,
        // 7 and 8, the first two are handled and 8 keeps its state.
        if (compareSn(sample->sn, newSn) >= 0) break;
        /* A byte that no acknowledgement of this writer sets counts as set. */
        if (sample->isDurAck == 0 && !h->settings.durableSubscriptions) sample->isDurAck = 1;
        if (sample->isAppAck == 0 && !h->settings.appAck) sample->isAppAck = 1;
        const uint8_t state = sample->sampleState;
        // An acknowledged sample whose keep duration is still in force is not reclaimable yet, so
        // it only moves on to NOT_ELAPSED. Its row makes the same move in acknowledgeStoredRows,
        // and neither step lowers a count.
        if (state == WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP && s->keepDurationEnabled) {
            sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED;
            continue;
        }
        // Already acknowledged and waiting for its duration; a further acknowledgement changes
        // nothing for it.
        if (state == WRITER_HISTORY_ODBC_SAMPLE_STATE_NOT_ELAPSED) continue;
        // Because untracked bytes were set to 1 above, this test waits only for the
        // acknowledgements that the settings really track.
        if (!h->settings.keepsReclaimable && sample->isAppAck && sample->isDurAck) {
            // The instance, the SN and the counts are taken before the removal call, after which
            // the record may no longer be read.
            struct WriterHistoryOdbcInstance *i = sample->instance;
            const struct VRAKSequenceNumber removedSn = sample->sn; /* the record may go */
            const RowCounts counted = rowCountsOf(h, sample);
            int32_t removed = 0;
            int32_t instanceRemoved = 0;
            if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, method, "check sample removal");
                return false;
            }
            // When the instance went with its last sample, i points to a removed record, so only
            // the history-wide counts are lowered.
            lowerBy(h, instanceRemoved ? nullptr : i, counted);
            // The removed sample may have been the first available one, so the remembered SN is
            // dropped instead of being left to name a row that is gone.
            if (counted.nonReclaimable) s->firstAvailableSn = kUnknownSn;
            if (removed) {
                *changed = 1;
                // The sample info is looked up by the copied SN, as the record itself may already
                // be gone here.
                if (h->settings.inMemoryState) WriterHistoryOdbc_removeSampleInfoBySn(h, &removedSn, worker);
            }
        } else if (state < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE) {
            /* The row follows through the range statements, which count it. */
            sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
        }
    }
    return true;
}

/* The range statements over [previous, newSn): rows acknowledged, and the
 * decreases of the two counts. */
bool acknowledgeStoredRows(struct WriterHistoryOdbc *h, int64_t *nonReclaimableDecrease,
                           int64_t *protocolUnackedDecrease, const char *method) noexcept
{
    struct WriterHistoryOdbcStatements *st = &h->statements;
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    const bool acks = acksTracked(h);
    int64_t rows = 0;
    *nonReclaimableDecrease = 0;
    *protocolUnackedDecrease = 0;
    // Runs one statement and books its affected rows. Each counted row leaves the protocol count,
    // but it leaves the non-reclaimable count only when the kind of statement matches the
    // settings. With acknowledgements tracked, 3 rows from an IfAck statement and 2 from the plain
    // one lower the protocol count by 5 and the non-reclaimable count by 3, as the other 2 still
    // wait. Without tracking, only the plain statements run and their rows lower both counts.
    const auto run = [&](DLDRIVERSqlHandle stmt, const char *action, bool counts, bool ifAck) {
        if (!executeCounted(h, stmt, &rows, method, action)) return false;
        if (!counts) return true;
        *protocolUnackedDecrease += rows;
        if (ifAck == acks) *nonReclaimableDecrease += rows;
        return true;
    };
    // A duration that was used but is no longer enabled holds nothing back, so KEEP rows go
    // straight to if_possible. While it is enabled they pass through NOT_ELAPSED instead, and that
    // step is not counted.
    if (s->keepDurationUsed && !s->keepDurationEnabled) {
        if (acks && !run(st->changeKeepToKeepIfPossibleIfAckStmt, "change sample states from elapsed to if_possible",
                         true, true)) {
            return false;
        }
        if (!run(st->changeKeepToPossibleForReclaimSnStmt,
                 "change sample states from keep to if_possible (or delete samples for volatile durability)", true,
                 false)) {
            return false;
        }
    } else if (s->keepDurationUsed && !run(st->changeKeepToNotElapsedForReclaimSnStmt,
                                           "change sample states from keep to not elapsed", false, false)) {
        return false;
    }
    // Rows whose duration has elapsed are handled in every configuration, after the KEEP rows. The
    // IfAck statement again runs before the plain one, and its rows are the ones that lower both
    // counts when acknowledgements are tracked.
    if (acks && !run(st->changeElapsedToKeepIfPossibleIfAckStmt, "change sample states from elapsed to if_possible",
                     true, true)) {
        return false;
    }
    return run(st->changeElapsedToPossibleForReclaimSnStmt, "change sample states from elapsed to if_possible", true,
               false);
}

// Works in a fixed order: cached records, stored rows, commit, and only then the history-wide
// counts and SNs that depend on the rows. The caller must have checked that newSn lies above the
// previous SN. On false some cached records may already have changed, so the caller rolls back and
// stops using the history.
bool changeFirstNonReclaimableSn(struct WriterHistoryOdbc *h, int32_t *changed, const struct VRAKSequenceNumber &newSn,
                                 struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!acknowledgeCachedSamples(h, newSn, changed, worker, method)) return false;
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "get first available sn");
    }
    // These two parameters bound the range statements, lower end included and upper end excluded:
    // a previous SN of 5 and a new SN of 8 cover rows 5, 6 and 7. They must be set before
    // acknowledgeStoredRows executes anything.
    h->rows.parameters.secondSn = WriterHistoryOdbc_snToBigint(&h->previousFirstNonReclaimableSn);
    h->rows.parameters.sn = WriterHistoryOdbc_snToBigint(&newSn);
    int64_t nonReclaimable = 0;
    int64_t protocolUnacked = 0;
    if (!acknowledgeStoredRows(h, &nonReclaimable, &protocolUnacked, method)) return false;
    /* A volatile history deleted the rows that became reclaimable. */
    const int64_t deleted = h->settings.keepsReclaimable ? 0 : nonReclaimable;
    // The deletion leaves no rows beyond those counted in deletedRowCount, so the last SN and
    // source timestamp are saved in the writer history row. With sampleCount 10, deletedRowCount 2
    // and 8 rows deleted, 10 - 8 equals 2 and the row is written. It happens ahead of the commit
    // so that it is committed together with the deletion.
    if (deleted > 0 && s->sampleCount - deleted == s->deletedRowCount) {
        h->rows.parameters.lastAvailableSn = WriterHistoryOdbc_snToBigint(&h->lastAvailableSn);
        h->rows.parameters.lastSourceTimestamp = WriterHistoryOdbc_timeToBigint(&h->lastSourceTimestamp);
        DLDRIVERSqlHandle stmt = h->statements.updateWriterHistoryRowStmt;
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "update writer history row")) {
            return false;
        }
    }
    // The history-wide counts and SNs below are touched only once the commit has succeeded, so a
    // failure leaves them as they were.
    if (!commitWhenConfigured(h, method)) return false;
    if (nonReclaimable > 0) {
        *changed = 1;
        // As in lowerBy, a decrease larger than the count is skipped, so the count cannot turn
        // negative. The cast is reached only when the value fits, since it is not above a 32-bit
        // count.
        if (s->nonReclaimableCount >= nonReclaimable) s->nonReclaimableCount -= (int32_t)nonReclaimable;
    }
    if (protocolUnacked > 0 && s->protocolUnackedCount >= protocolUnacked) {
        s->protocolUnackedCount -= (int32_t)protocolUnacked;
    }
    if (deleted > 0) {
        s->sampleCount -= (int32_t)deleted;
        // The rows at the low end are gone, so the remembered first available SN can no longer be
        // relied on.
        s->firstAvailableSn = kUnknownSn;
    }
    // Both markers move together: one serves the in-memory state, the other is the lower bound of
    // the next range and the SN reported to the caller.
    s->firstNonReclaimableSnByAck = newSn;
    h->previousFirstNonReclaimableSn = newSn;
    if (!WriterHistoryOdbc_dropReclaimedSampleInfos(h, &newSn, worker)) return false;
    // A history without keys has one instance, so every deleted row was its own and the number can
    // be subtracted directly, stopping at zero. With the in-memory state this is skipped, because
    // dropping the sample infos lowers the instance counts one by one.
    if (!h->settings.keyed && deleted > 0 && s->singleInstance != nullptr && !h->settings.inMemoryState) {
        struct WriterHistoryOdbcInstance *single = s->singleInstance;
        single->sampleCount = single->sampleCount > (uint32_t)deleted ? single->sampleCount - (uint32_t)deleted : 0;
    }
    // The range statements report a total but not which instances lost rows, so the cached
    // instances are recounted from the database first. Instances left unused are deleted after
    // that, when the counts are current again.
    if (h->settings.keyed && deleted > 0 && !h->settings.inMemoryState) {
        int32_t removed = 0;
        if (!WriterHistoryOdbc_recountCachedInstanceSamples(h, method)) return false;
        if (!WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, h, 0, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "delete unused instances");
            return false;
        }
    }
    return true;
}

/* ---- Releasing one sample ----------------------------------------------- */

/* A sample with a record in the cache. */
bool releaseCachedSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample, struct VRAKWorker *worker,
                         const char *method) noexcept
{
    // Already acknowledged at the protocol level, so there is nothing to change and a repeated
    // call succeeds without lowering any count twice.
    if (sample->sampleState >= WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE) return true;
    struct WriterHistoryOdbcInstance *i = sample->instance;
    // Taken while the record still holds its old state; after the change below it would no longer
    // show what the row counted.
    const RowCounts counted = rowCountsOf(h, sample);
    if (!h->settings.keepsReclaimable) {
        /* The row goes with the record, as for a sample that is not cached,
         * so that no acknowledged row outlives its sample in a volatile
         * history. */
        const struct VRAKSequenceNumber sn = sample->sn; /* the record may go */
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "check sample removal");
            return false;
        }
        // Reached only after a successful removal call; a null instance stands for one that went
        // with the sample.
        lowerBy(h, instanceRemoved ? nullptr : i, counted);
        if (removed && h->settings.inMemoryState) WriterHistoryOdbc_removeSampleInfoBySn(h, &sn, worker);
        return true;
    }
    int64_t rows = 0;
    h->rows.parameters.sn = WriterHistoryOdbc_snToBigint(&sample->sn);
    // The row is changed and committed before the record. If either step fails, the transaction is
    // rolled back and the record still has its old state and counts. A sample without a row skips
    // the statement, and its counts are {0, 0}, so lowerBy then changes nothing.
    if (sample->rowExists &&
        (!executeCounted(h, h->statements.setReclaimableStmt, &rows, method, "set sample to reclaimable") ||
         !commitWhenConfigured(h, method))) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    // Follows the committed row, so that cache and database agree; the counts are lowered by what
    // was noted before this assignment.
    sample->sampleState = WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE;
    lowerBy(h, i, counted);
    return true;
}

/* The instance of a sample that is not cached (null when it has none). */
bool instanceOfStoredSample(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &sn,
                            struct WriterHistoryOdbcInstance **instance, struct VRAKWorker *worker,
                            const char *method) noexcept
{
    *instance = nullptr;
    if (!h->settings.keyed) {
        *instance = h->state.singleInstance;
        return true;
    }
    if (h->settings.inMemoryState) {
        // With the in-memory state the sample info gives the instance without a query. A lookup
        // that returns a different SN is ignored, and the instance stays null without this being
        // an error.
        int32_t exact = 0;
        struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h, &sn, &exact);
        if (info != nullptr && exact) *instance = info->instance;
        return true;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.getSampleInstanceStmt;
    // The lookup uses targetSn, a parameter separate from the sn that the caller sets for its own
    // statement afterwards.
    h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(&sn);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "get sample instance")) return false;
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, "fetch instance");
    struct MIGRtpsKeyHash key;
    /* The statement fetches into the key-hash parameter. */
    const bool keyOk =
        verdict == WRITER_HISTORY_ODBC_ROW &&
        WriterHistoryOdbc_keyHashFromColumn(&key, &h->rows.parameters.keyHash, h->rows.lengths.keyHashFetch);
    // The close comes first in the condition so that it runs whatever the fetch gave; otherwise
    // the cursor would stay open on the shared statement. Only then do a refused fetch or an
    // unusable key turn into failure.
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED || (verdict == WRITER_HISTORY_ODBC_ROW && !keyOk)) {
        return false;
    }
    // No row for this SN is a normal outcome: the call succeeds and the instance stays null.
    if (verdict != WRITER_HISTORY_ODBC_ROW) return true;
    const int32_t found = WriterHistoryOdbcPlugin_instancePresent(instance, h, &key, worker);
    // An instance that cannot be found is accepted like a missing row. Any other return code fails
    // the release before a row is changed.
    if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "instance present");
        return false;
    }
    return true;
}

/* A sample known only by its row: set reclaimable (or deleted), then the
 * counts recounted, since the row's earlier state is not known here. */
bool releaseStoredSample(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &sn, int32_t *released,
                         struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcInstance *i = nullptr;
    // The instance is looked up before the statement below, because the lookup reads the sample's
    // row and that statement may delete it.
    if (!instanceOfStoredSample(h, sn, &i, worker, method)) return false;
    // Tells how to read the affected rows: only with this true do they count as deleted and lower
    // the sample counts. In a volatile history with appAck, the stored counts are left alone here.
    const bool deletes = !h->settings.keepsReclaimable && !h->settings.appAck;
    int64_t rows = 0;
    h->rows.parameters.sn = WriterHistoryOdbc_snToBigint(&sn);
    if (!executeCounted(h, h->statements.setReclaimableStmt, &rows, method, "set sample to reclaimable")) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // Same rule as when the first non-reclaimable SN moves: if the deletion leaves only the rows
    // in deletedRowCount, the last SN and timestamp are saved before the commit. With sampleCount
    // 3, deletedRowCount 2 and one row deleted, the condition holds.
    if (deletes && rows > 0 && s->sampleCount - rows == s->deletedRowCount) {
        h->rows.parameters.lastAvailableSn = WriterHistoryOdbc_snToBigint(&h->lastAvailableSn);
        h->rows.parameters.lastSourceTimestamp = WriterHistoryOdbc_timeToBigint(&h->lastSourceTimestamp);
        DLDRIVERSqlHandle stmt = h->statements.updateWriterHistoryRowStmt;
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "update writer history row")) {
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return false;
        }
    }
    if (!commitWhenConfigured(h, method)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    *released = rows > 0 ? 1 : 0;
    // Runs after the commit, so a rolled-back deletion never lowers the sample counts. With rows
    // 0, nothing was stored under this SN and the counts stay.
    if (deletes && rows > 0) {
        s->sampleCount -= (int32_t)rows;
        if (i != nullptr) {
            if (i->sampleCount > 0) --i->sampleCount;
            WriterHistoryOdbc_noteInstanceSampleCount(h, i);
        }
        if (h->settings.inMemoryState) WriterHistoryOdbc_removeSampleInfoBySn(h, &sn, worker);
    }
    // The recount comes last so that it sees the changed rows. By then the statement may be
    // committed and can't be taken back, so a failed recount marks the state inconsistent rather
    // than rolling back.
    if (!WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(h)) {
        s->inconsistentState = 1;
        return false;
    }
    return true;
}

/* ---- Purging disposed instances ----------------------------------------- */

struct ZEPH_WriterHistory_Plugin *pluginOf(struct WriterHistoryOdbc *h) noexcept
{
    // Gives purgeInstance the plugin in its general form, or null when the history has no plugin
    // attached.
    return h->plugin != nullptr ? &h->plugin->parent : nullptr;
}

/* The non-reclaimable test holds from an SN on: the instance holds a
 * non-reclaimable sample when its newest one is. */
bool holdsNonReclaimable(const struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcInstance *i) noexcept
{
    // An instance without any sample info holds no samples, so it counts as free to purge.
    return i->sampleInfoLast != nullptr && WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &i->sampleInfoLast->sn);
}

// Walks the list of disposed instances once and purges those whose newest sample is reclaimable.
// The database is not asked which ones qualify; the sample infos decide it.
bool purgeInMemory(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInMemory";
    struct WriterHistoryOdbcListLink *link = h->state.disposedList.first;
    while (link != nullptr) {
        // Read before the purge, since the link belongs to the instance and may go with it.
        struct WriterHistoryOdbcListLink *next = link->next;
        auto *i = static_cast<struct WriterHistoryOdbcInstance *>(link->owner);
        if (!holdsNonReclaimable(h, i)) {
            // A copy, because the key passed to the purge would otherwise lie inside the very
            // instance being removed.
            const struct MIGRtpsKeyHash key = i->keyHash;
            const int32_t rc = WriterHistoryOdbcPlugin_purgeInstance(pluginOf(h), h, &key, worker);
            // Only ERROR ends the walk. Any other code, such as for an instance that can't be
            // purged at the moment, leaves it in place and the walk goes on.
            if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "purge instance");
                return false;
            }
        }
        link = next;
    }
    return true;
}

/* The stored non-reclaimable samples of the instance key. */
bool countInstanceNonReclaimable(struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash &key, int32_t *count,
                                 const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.countInstanceNonReclaimableSamplesStmt;
    setKeyParameter(h, &key);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "count instance nonreclaimable samples"))
        return false;
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method,
                                                         "fetch count instance nonreclaimable samples");
    *count = h->rows.instance->nonReclaimableCount;
    // The count was copied out of the shared row buffer before this point. The cursor is closed
    // before the verdict is judged, so it doesn't stay open when the fetch brought no row; a
    // missing row then counts as failure, not as zero.
    return odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") &&
           verdict == WRITER_HISTORY_ODBC_ROW;
}

/* One pass: the keys of up to kPurgeBatch disposed instances without a
 * non-reclaimable sample; *more when the batch filled. */
bool gatherPurgeable(struct WriterHistoryOdbc *h, struct MIGRtpsKeyHash *keys, int32_t *keyCount, bool *more,
                     struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcDisposeInstanceIterator it;
    *keyCount = 0;
    *more = false;
    if (!WriterHistoryOdbcPlugin_beginDisposedInstanceIteration(h, &it, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "beginDisposedInstanceIteration");
        return false;
    }
    bool ok = true;
    int32_t hasNext = 0;
    struct MIGRtpsKeyHash key;
    // Stops at the size of the caller's array, which must hold kPurgeBatch keys.
    while (*keyCount < kPurgeBatch) {
        if (!WriterHistoryOdbcDisposeInstanceIterator_advance(&it, &key, &hasNext)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "advance iterator");
            return false; /* the cursor is closed */
        }
        if (!hasNext) break;
        int32_t count = 0;
        // Runs on its own statement while the iteration is still open. A failure leaves the loop
        // rather than returning, so that the cursor below is still closed.
        if (!countInstanceNonReclaimable(h, key, &count, method)) {
            ok = false;
            break;
        }
        if (count == 0) keys[(*keyCount)++] = key;
    }
    *more = ok && *keyCount == kPurgeBatch;
    // A negative position marks an iteration that reads through the database cursor, which then
    // has to be closed before the statement can run again. An iteration over cached keys has
    // nothing to close.
    if (it.position < 0) {
        DLDRIVERSqlHandle stmt = h->statements.findDisposedInstancesStmt;
        if (!odbcOk(h, stmt, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE),
                    "WriterHistoryOdbcDisposeInstanceIterator_endIteration", "close disposed-instance cursor")) {
            return false;
        }
    }
    return ok;
}

// Repeats gather and purge, with a fresh iteration for each pass. With 40 purgeable instances, the
// first pass takes 32 and fills the batch, and the second takes 8 and ends the walk. With exactly
// 32, a second pass finds none and ends it.
bool purgeInDatabase(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInDB";
    struct MIGRtpsKeyHash keys[kPurgeBatch];
    for (;;) {
        int32_t count = 0;
        bool more = false;
        if (!gatherPurgeable(h, keys, &count, &more, worker, METHOD_NAME)) return false;
        int32_t purged = 0;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t rc = WriterHistoryOdbcPlugin_purgeInstance(pluginOf(h), h, &keys[k], worker);
            if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "purge instance");
                return false;
            }
            // Only real removals count as progress; without this a full batch of instances that
            // can't be purged would be gathered again forever.
            if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) ++purged;
        }
        /* A full batch may hide more; a pass that purged nothing (all on
         * loan) ends the walk. */
        if (!more || purged == 0) return true;
    }
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn(
    struct ZEPH_WriterHistory_Plugin *, int32_t *changed, struct VRAKSequenceNumber *firstSn,
    struct WriterHistoryOdbc *h, int32_t, const struct MIGRtpsGuid *, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn";
    *changed = 0;
    // A history that fails the preamble is left untouched, and the caller gets that code with
    // *changed already 0.
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        WriterHistoryOdbc_setCurrentTime(h, now);
        /* The SN comes from a reader: it never moves back, and never past the
         * next SN (no sample beyond it exists to be acknowledged). */
        struct VRAKSequenceNumber target = *sn;
        // With nextSn 11, an incoming SN of 20 is treated as 11, which acknowledges everything up
        // to 10.
        if (compareSn(target, h->state.nextSn) > 0) target = h->state.nextSn;
        // The comparison is strict, so a repeated or older SN does no work. A call with
        // durableOnly set never moves the SN but still reports it and may purge.
        if (!durableOnly && compareSn(target, h->previousFirstNonReclaimableSn) > 0 &&
            !changeFirstNonReclaimableSn(h, changed, target, worker, METHOD_NAME)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "adjust first non reclaimable sn");
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            // The rollback takes back only database changes, while cached records may have changed
            // already, so the history is also marked as not allowed.
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // Reports the SN now in force, which differs from the requested one when the request was
        // older, cut down to nextSn or durableOnly.
        if (firstSn != nullptr) *firstSn = h->previousFirstNonReclaimableSn;
        // Purging here needs a delay of exactly zero, with both sec and frac 0. It is tried even
        // when the SN did not move.
        if (h->settings.keyed && h->property.autopurgeDisposedInstancesDelay.sec == 0 &&
            h->property.autopurgeDisposedInstancesDelay.frac == 0 &&
            !WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(h, nullptr, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "purge reclaimable disposed instances");
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_makeSampleReclaimable(struct ZEPH_WriterHistory_Plugin *, int32_t *released,
                                                      struct WriterHistoryOdbc *h,
                                                      struct ZEPH_WriterHistory_Sample *sample, int32_t,
                                                      const struct VRAKSequenceNumber *snRecord,
                                                      const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_makeSampleReclaimable";
    *released = 0;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        WriterHistoryOdbc_setCurrentTime(h, now);
        /* Only the SN is read from either argument: both records begin with it. */
        struct VRAKSequenceNumber sn;
        // The bytes are copied, so the SN stays valid after the record is gone. When sample is
        // null, snRecord must point to an SN.
        memcpy(&sn, sample != nullptr ? static_cast<const void *>(sample) : static_cast<const void *>(snRecord),
               sizeof(sn));
        struct WriterHistoryOdbcHistoryState *s = &h->state;
        void *cached = nullptr;
        bool ok = true;
        if (WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &sn)) {
            // The loan count is read before the release, which may remove the record. A sample on
            // loan is still acknowledged, but it is reported as not released.
            auto *record = static_cast<struct WriterHistoryOdbcSample *>(cached);
            *released = record->loanCount == 0 ? 1 : 0;
            ok = releaseCachedSample(h, record, worker, METHOD_NAME);
        } else {
            // Here *released follows the statement instead: 1 when it touched a row, 0 when no row
            // had this SN.
            ok = releaseStoredSample(h, sn, released, worker, METHOD_NAME);
        }
        if (!ok) {
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // Only a volatile history loses the row, and only the loss of the first available sample
        // moves that SN. A failure is logged but the call still returns OK, since the release
        // itself is done.
        if (!h->settings.keepsReclaimable && compareSn(sn, s->firstAvailableSn) == 0 &&
            !WriterHistoryOdbc_advanceFirstAvailableSn(h, worker)) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "advance first available sn");
        }
        // If the released sample was the first non-reclaimable one, the marker moves to the next
        // known sample. Whether the lookup was exact does not matter here: after releasing 5, when
        // the lookup for 6 returns the info of 7, the marker becomes 7. With no info returned it
        // becomes nextSn.
        if (h->settings.inMemoryState && compareSn(s->firstNonReclaimableSnByAck, sn) == 0) {
            int32_t exact = 0;
            const struct VRAKSequenceNumber after = nextOf(sn);
            struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h, &after, &exact);
            s->firstNonReclaimableSnByAck = info != nullptr ? info->sn : s->nextSn;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

// The in-memory state decides between walking the instance list and querying the database; the
// caller sees the same 1 for success and 0 for failure.
int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(struct WriterHistoryOdbc *h, void *,
                                                                  struct VRAKWorker *worker) noexcept
{
    return h->settings.inMemoryState ? WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInMemory(h, worker)
                                     : WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInDB(h, worker);
}

int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInMemory(struct WriterHistoryOdbc *h,
                                                                          struct VRAKWorker *worker) noexcept
{
    return purgeInMemory(h, worker) ? 1 : 0;
}

int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInDB(struct WriterHistoryOdbc *h,
                                                                      struct VRAKWorker *worker) noexcept
{
    return purgeInDatabase(h, worker) ? 1 : 0;
}

// Rebuilds the key cache from the database. disposedCount stays -1 until everything has succeeded,
// so after a failure the next iteration reads the database again instead of a half-filled cache.
int32_t WriterHistoryOdbcPlugin_restoreDisposedInstanceCache(struct WriterHistoryOdbc *h, void *,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_restoreDisposedInstanceCache";
    struct WriterHistoryOdbcDisposedInstanceCache *cache = &h->disposedInstances;
    cache->disposedCount = -1; /* the iteration reads the database */
    struct WriterHistoryOdbcDisposeInstanceIterator it;
    if (!WriterHistoryOdbcPlugin_beginDisposedInstanceIteration(h, &it, worker)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "beginDisposedInstanceIteration");
        return 0;
    }
    cache->count = 0;
    int32_t disposed = 0;
    int32_t hasNext = 0;
    struct MIGRtpsKeyHash key;
    for (;;) {
        if (!WriterHistoryOdbcDisposeInstanceIterator_advance(&it, &key, &hasNext)) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "advance iterator");
            // No close here, because a failed advance has already closed the cursor.
            return 0;
        }
        if (!hasNext) break;
        // Keys beyond the capacity are counted but not stored: with a capacity of 100 and 130
        // disposed instances, count ends at 100 and disposedCount at 130, which shows that the
        // cache is incomplete.
        if (cache->count < cache->capacity) cache->entries[cache->count++] = key;
        ++disposed;
    }
    DLDRIVERSqlHandle stmt = h->statements.findDisposedInstancesStmt;
    if (!odbcOk(h, stmt, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE),
                "WriterHistoryOdbcDisposeInstanceIterator_endIteration", "close disposed-instance cursor")) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "end iteration");
        return 0;
    }
    // Set last, since a non-negative value declares the cached keys valid.
    cache->disposedCount = disposed;
    return 1;
}

// Removes the info only on an exact match. Without that test, a lookup that lands on another SN
// would drop the info of a sample that still exists.
void WriterHistoryOdbc_removeSampleInfoBySn(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber *sn,
                                            struct VRAKWorker *worker) noexcept
{
    int32_t exact = 0;
    struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h, sn, &exact);
    if (info != nullptr && exact) WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
}

// The in-memory counterpart of the rows deleted by the range statements: infos below the bound
// leave and their instances lose one sample each. An instance left unused may be removed as well.
int32_t WriterHistoryOdbc_dropReclaimedSampleInfos(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber *bound,
                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_dropReclaimedSampleInfos";
    // Other configurations have nothing to drop here: there are no infos, the rows are kept, or
    // the SN alone does not tell whether a tracked acknowledgement is still missing. All of them
    // count as success.
    if (!h->settings.inMemoryState || h->settings.keepsReclaimable || acksTracked(h)) return 1;
    struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_getFirstSampleInfo(h);
    while (info != nullptr && compareSn(info->sn, *bound) < 0) {
        // The successor and, further down, the instance are read before the info is removed, as it
        // can't be used afterwards.
        struct WriterHistoryOdbcSampleInfo *next = WriterHistoryOdbc_getNextSampleInfo(h, info);
        void *cached = nullptr;
        // Two kinds stay: samples that are still non-reclaimable, and those whose record is still
        // in the cache and so still needs its info.
        if (WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &info->sn) ||
            WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &info->sn)) {
            info = next;
            continue;
        }
        struct WriterHistoryOdbcInstance *i = info->instance;
        WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
        if (i != nullptr) {
            if (i->sampleCount > 0) --i->sampleCount;
            WriterHistoryOdbc_noteInstanceSampleCount(h, i);
            int32_t removed = 0;
            // The sample count is lowered first so that the check sees the new value. The instance
            // may be gone afterwards, so i must not be used past this call.
            if (h->settings.keyed && !WriterHistoryOdbcPlugin_checkRemoveInstance(&removed, h, i, 1, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "check for instance removal");
                return 0;
            }
        }
        info = next;
    }
    return 1;
}

// Runs one count query for each cached instance. The first failure stops the walk, leaving earlier
// instances recounted and later ones with their old count.
int32_t WriterHistoryOdbc_recountCachedInstanceSamples(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.countInstanceSamplesStmt;
    struct WriterHistoryOdbcInstance *row = h->rows.instance;
    // The query fetches into the shared instance row, so its sampleCount is overwritten each time;
    // the old value is put back at the end, on failure too.
    const uint32_t saved = row->sampleCount;
    void *record = nullptr;
    bool ok = true;
    WriterHistoryOdbcCache_rewind(&h->instanceCache);
    while (ok && WriterHistoryOdbcCache_nextNode(&record, &h->instanceCache)) {
        auto *i = static_cast<struct WriterHistoryOdbcInstance *>(record);
        setKeyParameter(h, &i->keyHash);
        if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "count instance samples")) {
            ok = false;
            break;
        }
        const int32_t verdict =
            WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, "fetch instance sample count");
        const uint32_t rows = row->sampleCount;
        // The close is evaluated before the verdict, so the statement can be executed again for
        // the next instance even if the fetch brought no row.
        ok = odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") &&
             verdict == WRITER_HISTORY_ODBC_ROW;
        if (ok) {
            // The total includes the deleted rows: 4 counted rows and a deletedRowCount of 2 give
            // 6. A negative deletedRowCount adds nothing, which also keeps the unsigned conversion
            // from producing a huge number.
            i->sampleCount = rows + (uint32_t)(i->deletedRowCount > 0 ? i->deletedRowCount : 0);
            WriterHistoryOdbc_noteInstanceSampleCount(h, i);
        }
    }
    row->sampleCount = saved;
    return ok ? 1 : 0;
}
