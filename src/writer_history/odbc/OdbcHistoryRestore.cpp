/* Restore of a stored history at creation: the instance counts and times,
 * the SNs, the unfinished coherent set, the virtual writers and the
 * writer's limits applied to what the tables hold.
 *
 * Runs once inside createHistory, under the writer's exclusive area, before
 * the history serves any operation. Every value read back is checked
 * before it is used: a count below 0, an SN that is not one, a stored
 * instance count above max_instances fail the restore (and the creation).
 * It leaves the non-reclaimable counts to the first operation, which
 * recounts them (the inconsistent-state flag is set).
 *
 * The initial virtual SN (the property's firstSn) is taken only above what
 * the tables hold: SN is the sample table's key, so continuing at or below
 * a stored SN would make later inserts fail. Below it the history
 * continues from the stored SN + 1 and logs, with samples as without.
 *
 * With the in-memory state the instance records, their lists and the
 * sample infos are rebuilt from the rows that are left, last
 * (OdbcRestoreMemory.cpp).
 */
#include <stdio.h>
#include <string.h>

#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"
#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kRestoreInstances = "WriterHistoryOdbcRestore_restoreInstances";
constexpr const char *kRestoreSamples = "WriterHistoryOdbcRestore_restoreSamples";
constexpr int32_t kMaxColumns = 6;
constexpr uint16_t kUnbindColumns = 2; /* SQL_UNBIND */

/* One ad hoc query on the direct-execution handle: up to six 64-bit
 * columns of its first row. *found 0 without a row. The cursor is closed
 * and the columns unbound on every path. */
struct Query {
    int64_t values[kMaxColumns];
    int64_t indicators[kMaxColumns];
    bool found;
};

bool runQuery(struct WriterHistoryOdbc *h, Query *q, const char *format, int32_t columns, const char *method,
              const char *action) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->directStatement;
    memset(q, 0, sizeof(*q));
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, h->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "sql string too long");
        return false;
    }
    bool ok =
        odbcOk(h, stmt, odbc->SQLExecDirect(stmt, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS), method, action);
    for (int32_t c = 0; ok && c < columns; ++c) {
        ok = odbcOk(h, stmt, odbc->SQLBindCol(stmt, (uint16_t)(c + 1), kCSBigint, &q->values[c], 0, &q->indicators[c]),
                    method, "bind column");
    }
    if (ok) {
        const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, action);
        ok = verdict != WRITER_HISTORY_ODBC_REFUSED;
        q->found = verdict == WRITER_HISTORY_ODBC_ROW;
    }
    (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    (void)odbc->SQLFreeStmt(stmt, kUnbindColumns);
    return ok;
}

/* A count column: 0 .. INT32_MAX, NULL as 0. */
bool countOf(const Query &q, int32_t column, int32_t *count) noexcept
{
    if (!q.found || q.indicators[column] < 0) {
        *count = 0;
        return true;
    }
    if (q.values[column] < 0 || q.values[column] > INT32_MAX) return false;
    *count = (int32_t)q.values[column];
    return true;
}

/* An SN column: 1 or more. */
bool snOf(const Query &q, int32_t column, struct VRAKSequenceNumber *sn) noexcept
{
    if (!q.found || q.indicators[column] < 0 || q.values[column] < 1) return false;
    *sn = WriterHistoryOdbc_bigintToSn(q.values[column]);
    return true;
}

bool execute(struct WriterHistoryOdbc *h, const char *format, const char *method, const char *action) noexcept
{
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, h->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "sql string too long");
        return false;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    const DLDRIVERSqlReturn rc =
        odbc->SQLExecDirect(h->directStatement, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS);
    const bool ok = rc == DLDRIVER_SQL_NO_DATA || odbcOk(h, h->directStatement, rc, method, action);
    (void)odbc->SQLFreeStmt(h->directStatement, DLDRIVER_SQL_CLOSE);
    return ok;
}

bool restoreInstanceStatistics(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    Query q;
    int32_t all = 0, disposed = 0, unregistered = 0;
    if (!runQuery(h, &q, "SELECT COUNT(*) FROM WI%s", 1, kRestoreInstances, "count number of instances") ||
        !countOf(q, 0, &all) ||
        !runQuery(h, &q, "SELECT COUNT(*) FROM WI%s where disposed = 1 and registered = 1", 1, kRestoreInstances,
                  "count number of disposed instances") ||
        !countOf(q, 0, &disposed) ||
        !runQuery(h, &q, "SELECT COUNT(*) FROM WI%s where registered = 0", 1, kRestoreInstances,
                  "count number of unregistered instances") ||
        !countOf(q, 0, &unregistered) || disposed + unregistered > all) {
        return false;
    }
    s->instanceCount = all;
    s->registeredInstanceCount = all - unregistered;
    s->disposedInstances = s->disposedPeak = disposed;
    s->unregisteredInstances = s->unregisteredPeak = unregistered;
    s->aliveInstances = s->alivePeak = all - disposed - unregistered;
    return true;
}

/* Deletes the sample row of SN bits sn (committed as configured). A row
 * found by its SN that the delete by that SN does not remove (a table
 * whose sn column holds what no BIGINT equals) fails, logged: the loop
 * below would otherwise select it again for ever. */
bool deleteNewestSample(struct WriterHistoryOdbc *h, int64_t sn) noexcept
{
    h->rows.parameters.targetSn = sn;
    DLDRIVERSqlHandle stmt = h->statements.deleteSampleStmt;
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    int64_t removed = 0;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRestoreSamples,
                "delete last sample (unfinished coherent change)") ||
        !odbcOk(h, stmt, odbc->SQLRowCount(stmt, &removed), kRestoreSamples, "rowcount") ||
        !commitWhenConfigured(h, kRestoreSamples)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    if (removed < 1) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples, "delete last sample (unfinished coherent change): no row");
        return false;
    }
    return true;
}

/* Deletes the newest samples while they belong to a coherent set that
 * has no end marker. */
bool dropUnfinishedCoherentSet(struct WriterHistoryOdbc *h) noexcept
{
    for (;;) {
        Query q;
        if (!runQuery(h, &q, "SELECT sn, kind, set_first_sn FROM WS%s ORDER BY sn DESC LIMIT 1", 3, kRestoreSamples,
                      "select last samples")) {
            return false;
        }
        if (!q.found || q.values[1] == WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET || q.indicators[2] < 0) return true;
        const struct VRAKSequenceNumber setFirst = WriterHistoryOdbc_bigintToSn(q.values[2]);
        if (isUnknown(setFirst) || q.values[2] <= 0) return true;
        if (!deleteNewestSample(h, q.values[0])) return false;
        if (h->state.sampleCount > 0) --h->state.sampleCount;
    }
}

/* Deletes the oldest samples beyond limit (state KEEP_IF_POSSIBLE ones
 * first). */
bool pruneToLimit(struct WriterHistoryOdbc *h, int32_t limit) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (limit < 0 || s->sampleCount <= limit) return true;
    WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_WARNING, kRestoreSamples, ORX_LOG_ANY_s,
                            "pruning samples to fit maximum number of samples");
    const char *const formats[2] = {"SELECT sn FROM WS%s WHERE sample_state = 4 ORDER BY sn ASC LIMIT 1",
                                    "SELECT sn FROM WS%s ORDER BY sn ASC LIMIT 1"};
    for (const char *format : formats) {
        while (s->sampleCount > limit) {
            Query q;
            if (!runQuery(h, &q, format, 1, kRestoreSamples, "select oldest samples")) return false;
            if (!q.found) break;
            h->rows.parameters.targetSn = q.values[0];
            DLDRIVERSqlHandle stmt = h->statements.deleteSampleStmt;
            if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRestoreSamples, "delete sample") ||
                !commitWhenConfigured(h, kRestoreSamples)) {
                WriterHistoryOdbcPlugin_rollbackTx(h->connection);
                return false;
            }
            --s->sampleCount;
        }
    }
    return true;
}

/* Deletes, per instance, the oldest samples beyond limit (end markers
 * aside) in one statement (a window function: SQLite 3.25 or later); a
 * writer without key over the whole table. Every restored sample is
 * KEEP_IF_POSSIBLE by now, so keeping those of other states first changes
 * nothing: the oldest go. */
bool pruneInstancesToLimit(struct WriterHistoryOdbc *h, int32_t limit) noexcept
{
    if (limit < 0) return true;
    if (!h->settings.keyed) return pruneToLimit(h, limit);
    char format[WRITER_HISTORY_ODBC_SQL_SIZE];
    const int n =
        snprintf(format, sizeof(format),
                 "DELETE FROM WS%%s WHERE sn IN (SELECT sn FROM (SELECT sn, ROW_NUMBER() OVER (PARTITION BY "
                 "instance_key_hash ORDER BY sn DESC) AS newer FROM WS%%s WHERE kind != %d) WHERE newer > %d)",
                 WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET, (int)limit);
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (n < 0 || (size_t)n >= sizeof(format) ||
        !WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, h->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples, "sql string too long");
        return false;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->directStatement;
    const DLDRIVERSqlReturn rc = odbc->SQLExecDirect(stmt, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS);
    int64_t removed = 0;
    bool ok =
        rc == DLDRIVER_SQL_NO_DATA || (odbcOk(h, stmt, rc, kRestoreSamples, "delete oldest instance samples") &&
                                       odbcOk(h, stmt, odbc->SQLRowCount(stmt, &removed), kRestoreSamples, "rowcount"));
    (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    ok = ok && removed >= 0 && removed <= h->state.sampleCount && commitWhenConfigured(h, kRestoreSamples);
    if (!ok) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    if (removed > 0) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_WARNING, kRestoreSamples, ORX_LOG_ANY_s,
                                "pruning samples to fit history depth and maximum number of samples per instance");
        h->state.sampleCount -= (int32_t)removed;
    }
    return true;
}

/* The writer's limits on what the tables hold, in order: the depth kept
 * per instance, the samples per instance, the samples. */
bool pruneToLimits(struct WriterHistoryOdbc *h) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    if (p->historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST || h->tracksDurabilityDepth) {
        const int32_t depth = h->tracksDurabilityDepth ? p->durabilityWriterDepth : p->historyDepth;
        if (!pruneInstancesToLimit(h, depth)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples, "prune instance samples to fit history depth");
            return false;
        }
    }
    if (!pruneInstancesToLimit(h, p->maxSamplesPerInstance)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples,
                       "prune instance samples to fit maximum number of samples per instance");
        return false;
    }
    if (!pruneToLimit(h, h->state.limits.maxSamples)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreSamples, "prune samples");
        return false;
    }
    return true;
}

/* The next SN from the last stored SN and the initial virtual SN. */
void chooseNextSn(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &last) noexcept
{
    const struct VRAKSequenceNumber initial = h->property.firstSn;
    const struct VRAKSequenceNumber after = nextOf(last);
    h->state.nextSn = after;
    if (isUnknown(initial)) return;
    if (VRAKSequenceNumber_compareValues(&initial, &after) >= 0) {
        h->state.nextSn = initial;
        return;
    }
    WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_WARNING, kRestoreSamples, ORX_LOG_ANY_s,
                            "initial_virtual_sequence_number QoS setting cannot be set. Samples having greater or "
                            "equal sequence number have been restored.");
}

/* The virtual writers of the stored samples (database mode). */
bool restoreVirtualWriters(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    if (list == nullptr) return true;
    Query q;
    struct VRAKSequenceNumber first = {0, 0}, last = {0, 0};
    if (!runQuery(h, &q, "SELECT MIN(sn), MAX(sn) FROM WS%s ", 2, kRestoreSamples, "select virtual writer info") ||
        !snOf(q, 0, &first) || !snOf(q, 1, &last)) {
        return false;
    }
    int32_t reason = 0;
    if (WriterHistoryVirtualWriterList_assertVirtualWriter(list, &reason, nullptr, &h->virtualGuid,
                                                           h->state.sampleCount, &first, &last, &first, &last,
                                                           worker) == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, kRestoreSamples, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
        return false;
    }
    if (h->remoteReaderManager != nullptr) h->skipOwnWriterAck = 0;
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcRestore_restoreInstances(struct WriterHistoryOdbc *h) noexcept
{
    Query q;
    if (!runQuery(h, &q, "SELECT source_dst_order_kind,source_dst_order_scope FROM WH WHERE id='%s'", 2,
                  kRestoreInstances, "fetch destination order qos")) {
        return 0;
    }
    const bool storedPerInstance = q.found && q.values[0] == 1 && q.values[1] == 0;
    if (storedPerInstance && h->settings.destinationOrderKind == 1 && h->settings.destinationOrderScope == 1) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kRestoreInstances,
                       "Inconsistent Destination Order QoS policy. Attempt to restore persisted data using source "
                       "timestamp kind and instance scope destination order with source timestamp kind and topic "
                       "scope destination order.");
        return 0;
    }
    if (!restoreInstanceStatistics(h)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kRestoreInstances, "Failed to obtain the instance statistics from database");
        return 0;
    }
    const int32_t maxInstances = h->state.limits.maxInstances;
    if (maxInstances != -1 && h->state.instanceCount > maxInstances) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRestoreInstances,
                       "more instances present than allowed by maxInstances on restore");
        return 0;
    }
    /* The stored instances start their dispose and alive times anew. */
    if (!execute(h, "UPDATE WI%s SET dispose = 0, alive = 0", kRestoreInstances, "select last instance sample") ||
        !commitWhenConfigured(h, kRestoreInstances)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return 0;
    }
    return 1;
}

int32_t WriterHistoryOdbcRestore_restoreSamples(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    Query q;
    int32_t count = 0;
    if (!runQuery(h, &q, "SELECT COUNT(*) FROM WS%s", 1, kRestoreSamples, "count number of samples") ||
        !countOf(q, 0, &count)) {
        return 0;
    }
    s->sampleCount = count;
    s->deletedRowCount = 0;
    if (count == 0) {
        if (!runQuery(h, &q, "SELECT last_available_sn,last_source_timestamp FROM WH WHERE id='%s'", 2, kRestoreSamples,
                      "fetch the last available sn")) {
            return 0;
        }
        const struct VRAKSequenceNumber last =
            q.found && q.values[0] > 0 ? WriterHistoryOdbc_bigintToSn(q.values[0]) : VRAKSequenceNumber{0, 0};
        if (q.found && q.indicators[1] >= 0) h->lastSourceTimestamp = WriterHistoryOdbc_bigintToTime(q.values[1]);
        chooseNextSn(h, last);
        h->lastAvailableSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&s->nextSn) - 1u);
        s->firstAvailableSn = s->nextSn;
    } else {
        if (!execute(h, "UPDATE WS%s SET sample_state=4, is_appack=1 WHERE sample_state!=4 or is_appack=0",
                     kRestoreSamples, "reset samplestate") ||
            !commitWhenConfigured(h, kRestoreSamples) || !dropUnfinishedCoherentSet(h)) {
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return 0;
        }
        struct VRAKSequenceNumber last = {0, 0};
        if (!runQuery(h, &q, "SELECT sn,source_timestamp FROM WS%s ORDER BY sn DESC LIMIT 1", 2, kRestoreSamples,
                      "select last sn and timestamp") ||
            (q.found && !snOf(q, 0, &last))) {
            return 0;
        }
        if (q.found && q.indicators[1] >= 0) h->lastSourceTimestamp = WriterHistoryOdbc_bigintToTime(q.values[1]);
        if (!q.found) {
            /* The whole table was an unfinished set: the WH row knows the SN. */
            Query row;
            if (runQuery(h, &row, "SELECT last_available_sn FROM WH WHERE id='%s'", 1, kRestoreSamples,
                         "fetch the last available sn") &&
                row.found && row.values[0] > 0) {
                last = WriterHistoryOdbc_bigintToSn(row.values[0]);
            }
        }
        const bool sampleLeft = q.found;
        chooseNextSn(h, last);
        h->lastAvailableSn =
            sampleLeft ? last : VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&s->nextSn) - 1u);
        if (!pruneToLimits(h)) return 0;
        s->firstAvailableSn = kUnknownSn;
        s->inconsistentState = 1;
        if (!h->settings.inMemoryState && s->sampleCount > 0 && !restoreVirtualWriters(h, worker)) return 0;
    }
    if (h->settings.inMemoryState && !WriterHistoryOdbcRestore_restoreInMemoryState(h, worker)) return 0;
    s->firstNonReclaimableSnByAck = s->nextSn;
    s->firstNonReclaimableSnByKeepDuration = s->nextSn;
    h->statistics.sampleCount = s->sampleCount;
    return 1;
}
