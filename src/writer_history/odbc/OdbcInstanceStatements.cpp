/* The prepared statements on the instance table WI<suffix> (keyed writers),
 * the one that deletes an instance's samples, and the update of the
 * writer's WH row. Each builder composes its text, binds it to the
 * history's row buffers and prepares it (OdbcStatements_impl.h).
 */
#include <stdio.h>

#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kKeyDataTooLong = "key_data string too long";

/* The columns of a whole instance row, with the key-data list. */
#define INSTANCE_COLUMNS                                                                                               \
    "instance_key_hash,registered,disposed,%snext_deadline_sec,next_deadline_frac,dispose,alive,lastSourceTimestamp"

/* A statement that reads whole instance rows: INSTANCE_COLUMNS, then tail
 * (FROM ...), with keyHashParameter when the tail has a '?'. */
int32_t buildInstanceRowSelect(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method,
                               const char *tail, bool keyHashParameter) noexcept
{
    StatementBuilder b(h, handle, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false, method);
    char keyData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (!keyDataList(h, keyData, sizeof(keyData))) b.fail(kKeyDataTooLong);
    b.compose(kTooLong, "SELECT " INSTANCE_COLUMNS "%s", keyData, tail);
    if (keyHashParameter) b.keyHashParameter();
    bindInstanceColumns(&b);
    return b.finish();
}

/* A statement with only the key-hash parameter (and no column). */
int32_t buildKeyHashStatement(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, const char *method,
                              const char *format) noexcept
{
    StatementBuilder b(h, handle, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false, method);
    b.compose(kTooLong, "%s", format);
    b.keyHashParameter();
    return b.finish();
}

/* A statement whose only column is the row buffer's key hash (and an
 * optional second, 64-bit one). */
int32_t buildKeyHashSelect(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle *handle, int32_t handleKind,
                           const char *method, const char *format, int64_t *second, const char *secondAction) noexcept
{
    StatementBuilder b(h, handle, handleKind, false, method);
    b.compose(kTooLong, "%s", format);
    b.column(kCBinary, &h->rows.instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
             &h->rows.lengths.keyHashFetch, "bind instance_key_hash column");
    if (second != nullptr) b.bigintColumn(second, secondAction);
    return b.finish();
}

/* The three current-time parameters of the deadline statements. */
void bindNow(StatementBuilder *b) noexcept
{
    struct WriterHistoryOdbcParameterArea *p = &b->history()->rows.parameters;
    b->bigintParameter(&p->nowSec, "bind now sec parameter");
    b->bigintParameter(&p->nowSec, "bind now sec parameter");
    b->bigintParameter(&p->nowFrac, "bind now frac parameter");
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_createSelectInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildInstanceRowSelect(h, &h->statements.selectInstanceStmt,
                                  "WriterHistoryOdbcPlugin_createSelectInstanceStatement",
                                  " FROM WI%s ORDER BY instance_key_hash", false);
}

int32_t WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement(struct WriterHistoryOdbc *h,
                                                                       int32_t bySn) noexcept
{
    StatementBuilder b(
        h, bySn ? &h->statements.selectInstanceIterationBySnStmt : &h->statements.selectInstanceIterationStmt,
        WRITER_HISTORY_ODBC_HANDLE_ITERATION, false, "WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement");
    char keyData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (!keyDataList(h, keyData, sizeof(keyData))) b.fail(kKeyDataTooLong);
    b.compose(kTooLong, "SELECT " INSTANCE_COLUMNS "%s FROM WI%%s WHERE %s", keyData, bySn ? ",sn" : "",
              bySn ? "sn >= ? ORDER BY sn ASC" : "instance_key_hash >= ? ORDER BY instance_key_hash");
    if (bySn) {
        b.bigintParameter(&h->rows.parameters.targetSn, "bind sn parameter");
    } else {
        b.keyHashParameter();
    }
    bindInstanceColumns(&b);
    if (bySn) b.bigintColumn(&h->rows.fetch.sn, "bind sn column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createSelectUnregisteredInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.selectUnregisteredInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createSelectUnregisteredInstanceStatement");
    b.compose(kTooLong, "SELECT instance_key_hash,registered FROM WI%%s WHERE registered=%d ORDER BY instance_key_hash",
              0);
    b.column(kCBinary, &h->rows.instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
             &h->rows.lengths.keyHashFetch, "bind instance_key_hash column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createSelectAliveOrDisposedInstancesStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashSelect(
        h, &h->statements.selectAliveOrDisposedInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT,
        "WriterHistoryOdbcPlugin_createSelectAliveOrDisposedInstancesStatement",
        "SELECT instance_key_hash FROM WI%s WHERE registered=1 OR disposed=1 ORDER BY instance_key_hash", nullptr,
        nullptr);
}

int32_t WriterHistoryOdbcPlugin_createFindInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildInstanceRowSelect(h, &h->statements.findInstanceStmt,
                                  "WriterHistoryOdbcPlugin_createFindInstanceStatement",
                                  " FROM WI%s WHERE instance_key_hash = ? ", true);
}

int32_t WriterHistoryOdbcPlugin_createGetInstancesStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildInstanceRowSelect(h, &h->statements.getInstancesStmt,
                                  "WriterHistoryOdbcPlugin_createGetInstancesStatement", " FROM WI%s", false);
}

int32_t WriterHistoryOdbcPlugin_createInsertInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.insertInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createInsertInstanceStatement");
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    char keyData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    char marks[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (!keyDataList(h, keyData, sizeof(keyData)) || !keyDataMarks(h, marks, sizeof(marks))) {
        b.fail(kKeyDataTooLong);
    }
    const bool sn = s->instanceSnTracked != 0;
    b.compose(kTooLong, "INSERT INTO WI%%s (" INSTANCE_COLUMNS "%s) VALUES (?,?,?,%s?,?,?,?,?%s)", keyData,
              sn ? ",sn" : "", marks, sn ? ",?" : "");
    b.parameter(kCBinary, kSqlBinary, &rows->instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
                &rows->lengths.keyHashParameter, "bind instance_key_hash parameter");
    b.parameter(kCSLong, kSqlInteger, &rows->instance->registered, 0, nullptr, "bind registered parameter");
    b.parameter(kCSLong, kSqlInteger, &rows->instance->disposed, 0, nullptr, "bind disposed parameter");
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->keyDataSize[i] == 0) continue;
        b.parameter(kCBinary, kSqlVarbinary, rows->instance->keyData[i].pointer, s->keyDataSize[i],
                    &rows->lengths.keyData[i], "bind key_data parameter");
    }
    b.bigintParameter(&rows->parameters.nextDeadlineSec, "bind next_deadline_sec parameter");
    b.bigintParameter(&rows->parameters.nextDeadlineFrac, "bind next_deadline_frac parameter");
    b.bigintParameter(&rows->instanceValues.dispose, "bind dispose parameter");
    b.bigintParameter(&rows->instanceValues.alive, "bind alive parameter");
    b.bigintParameter(&rows->instanceValues.lastSourceTimestamp, "bind lastSourceTimestamp parameter");
    if (sn) b.bigintParameter(&rows->parameters.targetSn, "bind sn parameter");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createUpdateInstanceStatement(struct WriterHistoryOdbc *h, int32_t autocommit) noexcept
{
    StatementBuilder b(h, autocommit ? &h->statements.updateInstanceAutoStmt : &h->statements.updateInstanceManualStmt,
                       autocommit ? WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT : WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL,
                       autocommit == 0, "WriterHistoryOdbcPlugin_createUpdateInstanceStatement");
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    b.compose(kTooLong, "%s",
              "UPDATE WI%s SET registered = ?,disposed = ?,next_deadline_sec = ?,next_deadline_frac = ?,dispose = "
              "?,alive = ?,lastSourceTimestamp = ? WHERE instance_key_hash = ?");
    b.parameter(kCSLong, kSqlInteger, &rows->instance->registered, 0, nullptr, "bind registered parameter");
    b.parameter(kCSLong, kSqlInteger, &rows->instance->disposed, 0, nullptr, "bind disposed parameter");
    b.bigintParameter(&rows->parameters.nextDeadlineSec, "bind next_deadline_sec parameter");
    b.bigintParameter(&rows->parameters.nextDeadlineFrac, "bind next_deadline_frac parameter");
    b.bigintParameter(&rows->instanceValues.dispose, "bind dispose parameter");
    b.bigintParameter(&rows->instanceValues.alive, "bind alive parameter");
    b.bigintParameter(&rows->instanceValues.lastSourceTimestamp, "bind lastSourceTimestamp parameter");
    b.parameter(kCBinary, kSqlBinary, &rows->instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
                &rows->lengths.keyHashParameter, "bind instance_key_hash parameter");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createUpdateInstanceKeyStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.updateInstanceKeyStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, true,
                       "WriterHistoryOdbcPlugin_createUpdateInstanceKeyStatement");
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    char assignments[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (!keyDataAssignments(h, assignments, sizeof(assignments))) b.fail(kKeyDataTooLong);
    b.compose(kTooLong, "UPDATE WI%%s SET %s WHERE instance_key_hash = ?", assignments);
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->keyDataSize[i] == 0) continue;
        b.parameter(kCBinary, kSqlVarbinary, rows->instance->keyData[i].pointer, s->keyDataSize[i],
                    &rows->lengths.keyData[i], "bind key_data parameter");
    }
    b.parameter(kCBinary, kSqlBinary, &rows->instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
                &rows->lengths.keyHashParameter, "bind instance_key_hash parameter");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createDeleteInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashStatement(h, &h->statements.deleteInstanceStmt,
                                 "WriterHistoryOdbcPlugin_createDeleteInstanceStatement",
                                 "DELETE FROM WI%s WHERE instance_key_hash = ?");
}

int32_t WriterHistoryOdbcPlugin_createDeleteInstanceSamplesStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashStatement(h, &h->statements.deleteInstanceSamplesStmt,
                                 "WriterHistoryOdbcPlugin_createDeleteInstanceSamplesStatement",
                                 "DELETE FROM WS%s WHERE instance_key_hash = ?");
}

int32_t WriterHistoryOdbcPlugin_createFindDisposedInstancesStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashSelect(h, &h->statements.findDisposedInstancesStmt, WRITER_HISTORY_ODBC_HANDLE_ITERATION,
                              "WriterHistoryOdbcPlugin_createFindDisposedInstancesStatement",
                              "SELECT instance_key_hash FROM WI%s WHERE disposed=1", nullptr, nullptr);
}

int32_t WriterHistoryOdbcPlugin_createFindOldestDisposedInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashSelect(h, &h->statements.findOldestDisposedInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT,
                              "WriterHistoryOdbcPlugin_createFindOldestDisposedInstanceStatement",
                              "SELECT instance_key_hash, dispose FROM WI%s WHERE disposed=1 ORDER BY dispose ASC",
                              &h->rows.instanceValues.dispose, "bind dispose column");
}

int32_t WriterHistoryOdbcPlugin_createFindOldestAliveInstanceStatement(struct WriterHistoryOdbc *h) noexcept
{
    return buildKeyHashSelect(
        h, &h->statements.findOldestAliveInstanceStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT,
        "WriterHistoryOdbcPlugin_createFindOldestAliveInstanceStatement",
        "SELECT instance_key_hash, alive FROM WI%s WHERE registered=1 AND disposed=0 ORDER BY alive ASC",
        &h->rows.instanceValues.alive, "bind alive column");
}

int32_t WriterHistoryOdbcPlugin_createUpdateNextDeadlineStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.updateNextDeadlineStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createUpdateNextDeadlineStatement");
    b.compose(kTooLong, "%s",
              "UPDATE WI%s SET next_deadline_sec = ?,next_deadline_frac = ? WHERE registered = 1 AND disposed = 0 "
              "AND (next_deadline_sec < ? OR (next_deadline_sec = ? AND next_deadline_frac <= ?))");
    b.bigintParameter(&h->rows.parameters.nextDeadlineSec, "bind next_deadline_sec parameter");
    b.bigintParameter(&h->rows.parameters.nextDeadlineFrac, "bind next_deadline_frac parameter");
    bindNow(&b);
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createEarliestDeadlineStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.earliestDeadlineStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createEarliestDeadlineStatement");
    b.compose(kTooLong, "%s",
              "SELECT next_deadline_sec,next_deadline_frac FROM WI%s WHERE registered = 1 AND disposed = 0 ORDER BY "
              "next_deadline_sec ASC, next_deadline_frac ASC");
    b.bigintColumn(&h->rows.fetch.nextDeadlineSec, "bind next_deadline_sec column");
    b.bigintColumn(&h->rows.fetch.nextDeadlineFrac, "bind next_deadline_frac column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createLastInstanceDeadlineExpiredStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.lastInstanceDeadlineExpiredStmt, WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT, false,
                       "WriterHistoryOdbcPlugin_createLastInstanceDeadlineExpiredStatement");
    b.compose(kTooLong, "%s",
              "SELECT instance_key_hash FROM WI%s WHERE registered = 1 AND disposed = 0 AND (next_deadline_sec < ? OR "
              "(next_deadline_sec = ? AND next_deadline_frac <= ?))ORDER BY instance_key_hash DESC");
    bindNow(&b);
    b.column(kCBinary, &h->rows.instance->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
             &h->rows.lengths.keyHashFetch, "bind instance_key_hash column");
    return b.finish();
}

int32_t WriterHistoryOdbcPlugin_createUpdateWriterHistoryRowStatement(struct WriterHistoryOdbc *h) noexcept
{
    StatementBuilder b(h, &h->statements.updateWriterHistoryRowStmt, WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL, true,
                       "WriterHistoryOdbcPlugin_createUpdateWriterHistoryRowStatement");
    b.compose(kTooLong, "%s", "UPDATE WH SET last_available_sn=?,last_source_timestamp=? WHERE id='%s'");
    b.bigintParameter(&h->rows.parameters.lastAvailableSn, "bind last_available_sn parameter");
    b.bigintParameter(&h->rows.parameters.lastSourceTimestamp, "bind last_source_timestamp parameter");
    return b.finish();
}
