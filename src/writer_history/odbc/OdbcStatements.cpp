/* The statement table of the durable writer history and its preparation:
 * the builder steps every statement shares, the handle table in
 * preparation order (from WRITER_HISTORY_ODBC_STATEMENT_TABLE, with each
 * handle's builder and creation message below), and the freeing of the
 * handles. The statements themselves are composed in
 * OdbcInstanceStatements.cpp, OdbcSampleStatements.cpp and
 * OdbcStateStatements.cpp.
 */
#include "writer_history/odbc/OdbcStatements.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcStatements_impl.h"

namespace zeph::writer_history::detail {

// Allocation happens here, and a failure is kept in ok_ instead of being reported to the caller.
// The later steps test ok_ and do nothing once it is false, so a builder can chain its calls and
// look only at what finish returns. The handle is written straight into the caller's field, where
// freeStatements can find it even if a later step fails.
StatementBuilder::StatementBuilder(struct WriterHistoryOdbc *history, DLDRIVERSqlHandle *handle, int32_t handleKind,
                                   bool commitAfterPreparing, const char *method) noexcept
    : history_(history), handle_(handle), commit_(commitAfterPreparing), method_(method), ok_(true)
{
    sql_[0] = '\0';
    struct WriterHistoryOdbcDatabaseConnection *c = history->connection;
    // A kind that is neither TRANSACTIONAL nor ITERATION falls through to the autocommit handle.
    DLDRIVERSqlHandle dbc = handleKind == WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL ? c->transactionalHandle
                            : handleKind == WRITER_HISTORY_ODBC_HANDLE_ITERATION   ? c->iterationHandle
                                                                                   : c->autocommitHandle;
    // Errors are read from the connection handle here because there is no statement handle yet to
    // carry them; check reads them from the statement.
    ok_ = WriterHistoryOdbcPlugin_handleODBCError(c->driver.SQLAllocStmt(dbc, handle_),
                                                  ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, dbc, &c->driver, 0, 1, method_,
                                                  "allocate statement") != 0;
}

// The result is always false, so a caller can return it directly.
bool StatementBuilder::fail(const char *failureText) noexcept
{
    // Only the first failure is logged. If ok_ is already false, the step that cleared it has been
    // reported, and a second message would hide the cause.
    if (ok_) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, method_, ORX_LOG_ANY_FAILURE_s, failureText);
    }
    ok_ = false;
    return false;
}

// The text is formatted twice: first the pieces in the variable arguments, then the writer's table
// suffix. A %s meant for the second pass must therefore be written %%s in format: "UPDATE WI%%s
// SET %s" with the argument "a = ?" becomes "UPDATE WI%s SET a = ?", and the suffix fills the %s
// that is left.
bool StatementBuilder::compose(const char *failureText, const char *format, ...) noexcept
{
    if (!ok_) return false;
    char pattern[WRITER_HISTORY_ODBC_SQL_SIZE];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(pattern, sizeof(pattern), format, args);
    va_end(args);
    // vsnprintf returns the length without the terminator, so n equal to the buffer size already
    // means one character was lost. Cut text is refused here rather than handed to the driver.
    if (n < 0 || (size_t)n >= sizeof(pattern) ||
        !WriterHistoryOdbc_formatStatement(sql_, sizeof(sql_), pattern, history_->writerIdText)) {
        return fail(failureText);
    }
    return true;
}

// Turns a driver result into the builder's state, with diagnostics taken from the statement
// handle. The driver call sits in the argument and so runs before this body; that is why
// parameter, column and finish test ok_ themselves before they touch the handle.
bool StatementBuilder::check(DLDRIVERSqlReturn rc, const char *action) noexcept
{
    if (!ok_) return false;
    ok_ = WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, *handle_,
                                                  &history_->connection->driver, 0, 1, method_, action) != 0;
    return ok_;
}

// Binds the next ? of the statement. The driver keeps the addresses of value and indicator and
// reads them at execution, so both must outlive the statement; the row buffers of the history do.
void StatementBuilder::parameter(int16_t cType, int16_t sqlType, void *value, int64_t bufferLength, int64_t *indicator,
                                 const char *action) noexcept
{
    if (!ok_) return;
    // Numbers start at 1 and follow the order of the calls, so a builder must bind in the order in
    // which the ? marks stand in its text.
    const uint16_t n = ++parameters_;
    // Every type other than kSqlVarbinary is finished after this one bind. Only a VARBINARY
    // parameter that was bound successfully goes on to be recorded for execute.
    if (!check(history_->connection->driver.SQLBindParameter(*handle_, n, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, cType,
                                                             sqlType, 0, 0, value, bufferLength, indicator),
               action) ||
        sqlType != kSqlVarbinary) {
        return;
    }
    struct WriterHistoryOdbcRebinds *r = &history_->rebinds;
    // A parameter that cannot be recorded would miss its new bind before execution, so a full
    // table fails the whole builder.
    if (r->count == WRITER_HISTORY_ODBC_REBIND_MAX) {
        (void)fail("too many VARBINARY parameters");
        return;
    }
    // The record holds the handle's value, not the address of its field, because execute compares
    // it with the handle it is given. The remaining members repeat the arguments of the bind
    // above, so that execute can issue the same call.
    r->parameter[r->count++] = {*handle_, value, bufferLength, indicator, n, cType, sqlType};
}

// Binds the next result column. As with parameters, the position comes from the order of calls, so
// the calls must follow the select list exactly; one call too many or too few shifts all later
// columns into the wrong fields.
void StatementBuilder::column(int16_t cType, void *value, int64_t bufferLength, int64_t *indicator,
                              const char *action) noexcept
{
    if (!ok_) return;
    const uint16_t n = ++columns_;
    (void)check(history_->connection->driver.SQLBindCol(*handle_, n, cType, value, bufferLength, indicator), action);
}

// A length of 0 is enough because the C type fixes the size. With no indicator the parameter
// cannot be sent as NULL.
void StatementBuilder::bigintParameter(int64_t *value, const char *action) noexcept
{
    parameter(kCSBigint, kSqlBigint, value, 0, nullptr, action);
}

// With no indicator there is nowhere to report NULL, and ODBC makes fetching a NULL into such a
// column an error. Use it for columns that always hold a value.
void StatementBuilder::bigintColumn(int64_t *value, const char *action) noexcept
{
    column(kCSBigint, value, 0, nullptr, action);
}

// The type is BINARY, not VARBINARY, so this parameter is not recorded and is bound only once. Its
// length lives in keyHashParameter, apart from the keyHashFetch that the column binds use, so a
// fetch does not overwrite it.
void StatementBuilder::keyHashParameter(const char *action) noexcept
{
    struct WriterHistoryOdbcRowBuffers *rows = &history_->rows;
    parameter(kCBinary, kSqlBinary, &rows->parameters.keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE,
              &rows->lengths.keyHashParameter, action);
}

// Acts on the transactional handle whatever handle the statement was allocated on. The result is
// dropped because finish has already settled on failure.
void StatementBuilder::rollback() noexcept
{
    struct WriterHistoryOdbcDatabaseConnection *c = history_->connection;
    (void)WriterHistoryOdbcPlugin_handleODBCError(
        c->driver.SQLTransact(c->environmentHandle, c->transactionalHandle, DLDRIVER_SQL_ROLLBACK),
        ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle, &c->driver, 0, 1, method_,
        "failed to rollback transaction");
}

// The last step of a builder: prepares the composed text and, if asked, commits. Parameters and
// columns are already bound by then, which ODBC allows before SQLPrepare.
int32_t StatementBuilder::finish() noexcept
{
    // If allocation, composing or binding failed, nothing is prepared, committed or rolled back
    // here.
    if (!ok_) return 0;
    struct WriterHistoryOdbcDatabaseConnection *c = history_->connection;
    const bool prepared =
        check(c->driver.SQLPrepare(*handle_, (unsigned char *)sql_, WRITER_HISTORY_ODBC_SQL_NTS), "prepare statement");
    // Without commit_ the outcome is simply that of the preparation. With it, a failed preparation
    // leaves committed false, which skips the commit and leads to the rollback below.
    bool committed = prepared;
    if (prepared && commit_) {
        // The commit, like the rollback, goes to the transactional handle, even for a statement
        // allocated on another one. Its errors are read from that connection, so check, which
        // reads the statement, does not fit here.
        committed = WriterHistoryOdbcPlugin_handleODBCError(
                        c->driver.SQLTransact(c->environmentHandle, c->transactionalHandle, DLDRIVER_SQL_COMMIT),
                        ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle, &c->driver, 0, 1, method_,
                        "failed to commit transaction") != 0;
    }
    if (commit_ && !committed) rollback();
    ok_ = committed;
    return committed ? 1 : 0;
}

// In SQLite a unary + before a column leaves its value unchanged but keeps that term from being
// served by an index, which steers the planner to another one. The result is meant to be placed
// directly before a column name in the statement text.
const char *indexHint(const struct WriterHistoryOdbc *history) noexcept
{
    return history->connection->dbmsKind == WRITER_HISTORY_ODBC_DBMS_SQLITE ? "+" : "";
}

namespace {

/* One "<name>_<id><after>" per encapsulation whose size is not 0, in
 * encapsulation order, with between before every piece but the first. */
bool encapsulationList(const struct WriterHistoryOdbc *history, const int32_t *sizes, char *list, size_t size,
                       const char *name, const char *after, const char *between) noexcept
{
    const struct WriterHistoryOdbcSettings *s = &history->settings;
    size_t used = 0;
    list[0] = '\0';
    // Sizes and ids are both indexed by position, but the column name carries the id. With ids 5,
    // 7, 9 and sizes 0, 16, 32, the name key_data, the ending " = ?" and the separator ",", the
    // list is "key_data_7 = ?,key_data_9 = ?".
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (sizes[i] == 0) continue;
        // The separator depends on used and not on i, so skipping the first encapsulation does not
        // leave a separator at the front.
        const int n = snprintf(list + used, size - used, "%s%s_%d%s", used > 0 ? between : "", name,
                               (int)s->encapsulationIds[i], after);
        // The room left includes the terminator, so a piece of exactly that length does not fit.
        // The cut piece is then removed, and the list ends after the last whole one.
        if (n < 0 || (size_t)n >= size - used) {
            list[used] = '\0';
            return false;
        }
        used += (size_t)n;
    }
    return true;
}

} // namespace

// Each name ends with its own comma, so the list can be put in front of another column, and an
// empty list leaves no stray comma behind.
bool keyDataList(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return encapsulationList(history, history->settings.keyDataSize, list, size, "key_data", ",", "");
}

// Same form as keyDataList, but selected by the sample data sizes. sampleColumnSet relies on the
// trailing comma.
bool userDataList(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return encapsulationList(history, history->settings.sampleDataSize, list, size, "user_data", ",", "");
}

namespace {

/* "?," per encapsulation whose size is not 0. */
bool columnMarks(const struct WriterHistoryOdbc *history, const int32_t *sizes, char *list, size_t size) noexcept
{
    size_t used = 0;
    list[0] = '\0';
    for (int32_t i = 0; i < history->settings.encapsulationCount; ++i) {
        if (sizes[i] == 0) continue;
        // Three bytes are one mark, its comma and the terminator. A buffer of 6 takes two marks: 6
        // and then 4 bytes are free, and at the third only 2 remain, so it fails with the list
        // still terminated.
        if (size - used < 3) return false;
        // The copy includes the terminator but used advances by 2 only, so the next mark
        // overwrites it and the list is a valid string after each round.
        memcpy(list + used, "?,", 3);
        used += 2;
    }
    return true;
}

} // namespace

// Skips the same encapsulations as keyDataList, so an insert gets as many marks as it has key
// columns, in the same order.
bool keyDataMarks(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return columnMarks(history, history->settings.keyDataSize, list, size);
}

// The counterpart of userDataList; both must keep the same size test, or the columns and marks of
// an insert no longer agree.
bool userDataMarks(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return columnMarks(history, history->settings.sampleDataSize, list, size);
}

// Commas stand only between the assignments, so the list can end a SET clause. If every size is 0
// it is empty and the result is still true.
bool keyDataAssignments(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return encapsulationList(history, history->settings.keyDataSize, list, size, "key_data", " = ?", ",");
}

// Has no trailing comma, unlike userDataList, so a caller that adds further assignments must
// supply the comma itself.
bool userDataAssignments(const struct WriterHistoryOdbc *history, char *list, size_t size) noexcept
{
    return encapsulationList(history, history->settings.sampleDataSize, list, size, "user_data", " = ?", ",");
}

// The select list of a statement that uses this must name its columns in this order: key hash,
// registered, disposed, the key data columns, the two deadline parts, dispose, alive and the last
// source timestamp.
void bindInstanceColumns(StatementBuilder *b) noexcept
{
    struct WriterHistoryOdbc *h = b->history();
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    // The pointer is read once, here, and addresses inside the row are given to the driver. The
    // row must stay where it is for as long as the statements are used.
    struct WriterHistoryOdbcInstance *row = rows->instance;
    b->column(kCBinary, &row->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE, &rows->lengths.keyHashFetch,
              "bind instance_key_hash column");
    b->column(kCSLong, &row->registered, 0, nullptr, "bind registered column");
    b->column(kCSLong, &row->disposed, 0, nullptr, "bind disposed column");
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        // Must match the test in encapsulationList: a column left out of the text but bound here
        // would shift all that follow.
        if (h->settings.keyDataSize[i] == 0) continue;
        b->column(kCBinary, row->keyData[i].pointer, h->settings.keyDataSize[i], &rows->lengths.keyData[i],
                  "bind key_data column");
    }
    // From here on the 64-bit values land in the fetch and instanceValues buffers, not in the row,
    // so the code that fetches has to take them from there.
    b->bigintColumn(&rows->fetch.nextDeadlineSec, "bind next_deadline_sec column");
    b->bigintColumn(&rows->fetch.nextDeadlineFrac, "bind next_deadline_frac column");
    b->bigintColumn(&rows->instanceValues.dispose, "bind dispose column");
    b->bigintColumn(&rows->instanceValues.alive, "bind alive column");
    b->bigintColumn(&rows->instanceValues.lastSourceTimestamp, "bind lastSourceTimestamp column");
}

// Writes the select list that bindSampleColumns binds, so a change to one needs the same change in
// the other. On failure it returns false and points *failure at a constant message, which the
// caller can pass on to fail; on success *failure is left alone.
bool sampleColumnSet(const struct WriterHistoryOdbc *history, char *list, size_t size, const char **failure) noexcept
{
    char keyHash[256] = "";
    char userData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    if (history->settings.keyed && snprintf(keyHash, sizeof(keyHash), "%s", "instance_key_hash,") >= 256) {
        *failure = "sqlInstanceGuid string too long";
        return false;
    }
    if (!userDataList(history, userData, sizeof(userData))) {
        *failure = "user_data string too long";
        return false;
    }
    // No comma follows the two %s because each piece brings its own. An unkeyed writer with one
    // payload of id 0 gets "virtual_guid,source_timestamp" and
    // "flags,user_data_0,protocol_parameters".
    const int n = snprintf(list, size,
                           "sn,set_first_sn,group_set_first_sn,coherent_set_sample_count,virtual_sn,virtual_guid,"
                           "%ssource_timestamp,writer_timestamp_sec,writer_timestamp_frac,deadline,flags,"
                           "%sprotocol_parameters,bitmap,kind,sample_state,priority,status_info_flags,source_guid,"
                           "related_source_guid,related_reader_guid,is_appack,is_durack",
                           keyHash, userData);
    if (n < 0 || (size_t)n >= size) {
        *failure = kTooLong;
        return false;
    }
    return true;
}

// Binds the columns in the order sampleColumnSet lists them: 22 fixed ones, the key hash if keyed,
// and one per payload column. For a keyed writer the first payload is column 13, after 6 columns,
// the key hash and 5 more; for an unkeyed writer it is column 12.
void bindSampleColumns(StatementBuilder *b) noexcept
{
    struct WriterHistoryOdbc *h = b->history();
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    struct WriterHistoryOdbcSample *row = rows->sample;
    struct WriterHistoryOdbcLengths *len = &rows->lengths;
    b->bigintColumn(&rows->fetch.sn, "bind sn column");
    b->bigintColumn(&rows->fetch.setFirstSn, "bind set_first_sn column");
    b->bigintColumn(&rows->fetch.groupSetFirstSn, "bind group_set_first_sn column");
    b->column(kCSLong, &row->coherentSetSampleCount, 0, nullptr, "bind coherent_set_sample_count column");
    b->bigintColumn(&rows->fetch.virtualSn, "bind virtualSn column");
    // Each of the four GUID columns has its own length slot, so one fetch can report a different
    // length, or NULL, for each.
    b->column(kCBinary, &row->virtualGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
              &len->guidFetch[WRITER_HISTORY_ODBC_GUID_VIRTUAL], "bind virtual_guid column");
    // The same setting decides whether sampleColumnSet names this column; both tests must agree.
    if (h->settings.keyed) {
        b->column(kCBinary, &row->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE, &len->keyHashFetch,
                  "bind instance_key_hash column");
    }
    b->bigintColumn(&rows->fetch.sourceTimestamp, "bind source_timestamp column");
    b->bigintColumn(&rows->fetch.writerTimestampSec, "bind writer_timestamp_sec column");
    b->bigintColumn(&rows->fetch.writerTimestampFrac, "bind writer_timestamp_frac column");
    b->bigintColumn(&rows->fetch.deadline, "bind deadline column");
    b->column(kCTinyint, &row->flags, 0, nullptr, "bind flags column");
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        // Skipped encapsulations have no column, but i still counts them, so buffer and length
        // slot stay at the encapsulation's own position.
        if (h->settings.sampleDataSize[i] == 0) continue;
        b->column(kCBinary, row->serializedData[i].buffer.pointer, h->settings.sampleDataSize[i], &len->payload[i],
                  "bind user_data column");
    }
    // The buffer length comes from the settings, so row->protocolParameters must have room for
    // inlineQosSize bytes.
    b->column(kCBinary, row->protocolParameters, h->settings.inlineQosSize, &len->protocolParameters,
              "bind protocol_parameters column");
    b->column(kCSLong, &row->bitmap, 0, nullptr, "bind bitmap column");
    b->column(kCSLong, &row->kind, 0, nullptr, "bind kind column");
    b->column(kCUTinyint, &row->sampleState, 0, nullptr, "bind sample_state column");
    b->column(kCSLong, &row->priority, 0, nullptr, "bind priority column");
    b->column(kCSLong, &row->statusInfoFlags, 0, nullptr, "bind status_info_flags column");
    b->column(kCBinary, &row->sourceGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
              &len->guidFetch[WRITER_HISTORY_ODBC_GUID_SOURCE], "bind source_guid column");
    b->column(kCBinary, &row->relatedSourceGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
              &len->guidFetch[WRITER_HISTORY_ODBC_GUID_RELATED_SOURCE], "bind related_source_guid column");
    b->column(kCBinary, &row->relatedReaderGuid, WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE,
              &len->guidFetch[WRITER_HISTORY_ODBC_GUID_RELATED_READER], "bind related_reader_guid column");
    b->column(kCUTinyint, &row->isAppAck, 0, nullptr, "bind is_appack column");
    b->column(kCUTinyint, &row->isDurAck, 0, nullptr, "bind is_durack column");
}

namespace {

/* Builders of the handles whose builder takes a variant argument. */
int32_t buildSelectInstanceIterationByKeyHash(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement(h, 0);
}
int32_t buildSelectInstanceIterationBySn(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement(h, 1);
}
int32_t buildUpdateInstanceAuto(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createUpdateInstanceStatement(h, 1);
}
int32_t buildUpdateInstanceManual(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createUpdateInstanceStatement(h, 0);
}
int32_t buildSelectSampleIteration(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createSelectSampleIterationStatement(h, 0);
}
int32_t buildSelectVirtualSampleIteration(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createSelectSampleIterationStatement(h, 1);
}
// Passes the address of the table's own handle and asks for the exact form. Handles for the batch
// form are supplied by other callers and are not part of the table.
int32_t buildFindSample(struct WriterHistoryOdbc *h) noexcept
{
    return WriterHistoryOdbcPlugin_createFindSampleStatement(h, &h->statements.findSampleStmt, 1);
}

// Pairs what prepareStatements calls with what it logs if the call returns 0.
struct Builder {
    int32_t (*build)(struct WriterHistoryOdbc *);
    const char *message;
};

/* Each handle's builder and creation message, by handle name. */
#define B(NAME, MESSAGE) constexpr Builder kBuilder_##NAME = {WriterHistoryOdbcPlugin_create##NAME##Statement, MESSAGE}
// Names its constant after the handle directly, which is what ENTRY looks up. Constants made by B
// are named after the builder and need a FOR line further down to reach their handle.
#define V(HANDLE, FUNCTION, MESSAGE) constexpr Builder kBuilderFor_##HANDLE = {FUNCTION, MESSAGE}
// The name is pasted into the function name: SelectInstance yields kBuilder_SelectInstance, which
// points to WriterHistoryOdbcPlugin_createSelectInstanceStatement.
B(SelectInstance, "create select instance statement");
V(selectInstanceIterationStmt, buildSelectInstanceIterationByKeyHash,
  "create select instance iteration by keyhash statement");
V(selectInstanceIterationBySnStmt, buildSelectInstanceIterationBySn,
  "create select instance iteration by sn statement");
B(SelectUnregisteredInstance, "create select unregistered instance statement");
B(SelectAliveOrDisposedInstances, "create select alive or disposed instances statement");
B(FindInstance, "create find instance statement");
B(GetInstances, "create get instances statement");
B(InsertInstance, "create insert instance statement");
V(updateInstanceAutoStmt, buildUpdateInstanceAuto, "create update instance statement (autocommit handle)");
V(updateInstanceManualStmt, buildUpdateInstanceManual, "create update instance statement (manual commit handle)");
B(DeleteInstance, "create delete instance statement");
B(FindDisposedInstances, "create find disposed instances statement");
B(FindOldestDisposedInstance, "create find oldest disposed instance statement");
// The logged text says "written" where the handle and builder say alive, which helps when
// searching the log for this statement.
B(FindOldestAliveInstance, "create find oldest written instance statement");
B(CountInstanceNonReclaimableSamples, "create count instance nonreclaimable samples statement");
B(GetSampleInstance, "create get sample instance statement");
B(DeleteInstanceSamples, "create delete instance samples statement");
B(SelectSample, "create select sample statement");
B(SelectNextRelevant, "create select next relevant statement");
V(selectSampleIterationStmt, buildSelectSampleIteration, "create select sample iteration statement");
V(selectVirtualSampleIterationStmt, buildSelectVirtualSampleIteration,
  "create select virtual sample iteration statement");
V(findSampleStmt, buildFindSample, "create find sample statement");
B(InsertSample, "create insert sample statement");
B(UpdateSample, "create update sample statement");
B(UpdateInstanceKey, "create update instance key statement");
B(UpdateSamplePayload, "create update sample payload statement");
B(DeleteSample, "create delete sample statement");
B(CountInstanceSamples, "create statement to count instance samples");
B(FindOldestInstanceSample, "create statement to find the oldest instance sample");
B(FindOldestKeepIfPossibleSample, "create statement to find the oldest keepIfPossible sample");
B(FindOldestKeepIfPossibleInstanceSample, "create statement to find the oldest keepIfPossible instance sample");
B(PruneLifespanExpiredPerInstance, "create prune lifespan expired per instance statement");
B(PruneLifespanExpired, "create prune lifespan expired statement");
B(SetReclaimable, "create set reclaimable statement");
B(ChangeFromElapsedToPossibleForReclaimableSnUpdate,
  "create change from elapsed to possible for reclaimable sn update statement");
B(ChangeFromElapsedToKeepIfPossibleIfAck, "create change from elapsed to keep if possible if app ack update statement");
B(ChangeFromKeepToKeepIfPossibleIfAck, "create change from keep to keep if possible if app ack update statement");
B(ChangeFromKeepToKeepIfPossibleForKeepDurationIfAck,
  "create change from keep to keep if possible with timestamp if app ack update statement");
B(ChangeFromNotElapsedToKeepIfPossibleForKeepDurationIfAck,
  "create change from keep to keep if possible with timestamp if app ack update statement");
B(ChangeAppAckStateIfAck, "create change app ack state if ack statement");
B(ChangeAppAckState, "create change app ack state statement");
B(ChangeDurAckStateIfAck, "create change dur ack state if ack statement");
B(ChangeDurAckStateIfAckForProtocol, "create change dur ack state if ack statement");
B(ChangeDurAckState, "create change dur ack state statement");
B(ChangeDurAckStateForProtocol, "create change dur ack state statement");
B(ChangeFromKeepToElapsedForKeepDurationUpdate,
  "create change from keep to elapsed for keep duration update statement");
B(ChangeFromKeepToNotElapsedForReclaimableSnUpdate,
  "create change from keep to not elapsed for reclaimable sn update statement");
B(ChangeFromKeepToPossibleForKeepDurationUpdate,
  "create change from keep to possible for keep duration update statement");
B(ChangeFromKeepToPossibleForReclaimableSnUpdate,
  "create change from keep to possible for reclaimable sn update statement");
B(ChangeFromNotElapsedToPossibleForKeepDurationUpdate,
  "create change from not elapsed to possible for keep duration update statement");
B(CountNonReclaimableSamples, "create count nonreclaimable samples statement");
B(CountProtocolUnackedSamples, "create count protocol unacked samples statement");
B(UpdateNextDeadline, "create statement to update the next deadline");
B(UpdateWriterHistoryRow, "create statement to update the writer history row");
B(EarliestDeadline, "create statement to find the earliest deadline");
B(LastInstanceDeadlineExpired, "create statement to find the last instance whose deadline has expired");
B(FindOldestNonReclaimableSample, "create statement to find the oldest nonreclaimable sample");
B(FindOldestNonExpiredSample, "create statement to find the oldest nonexpired sample");
#undef B
#undef V

/* Handle name to builder: the builder text of the handle table. */
#define FOR(HANDLE, NAME) constexpr const Builder &kBuilderFor_##HANDLE = kBuilder_##NAME
// Each line gives a builder's constant a second name made from the handle. A handle in the table
// with neither a FOR nor a V line does not compile, because ENTRY then refers to an undeclared
// name.
FOR(selectInstanceStmt, SelectInstance);
FOR(selectUnregisteredInstanceStmt, SelectUnregisteredInstance);
FOR(selectAliveOrDisposedInstanceStmt, SelectAliveOrDisposedInstances);
FOR(findInstanceStmt, FindInstance);
FOR(getInstancesStmt, GetInstances);
FOR(insertInstanceStmt, InsertInstance);
FOR(deleteInstanceStmt, DeleteInstance);
FOR(findDisposedInstancesStmt, FindDisposedInstances);
FOR(findOldestDisposedInstanceStmt, FindOldestDisposedInstance);
FOR(findOldestAliveInstanceStmt, FindOldestAliveInstance);
FOR(countInstanceNonReclaimableSamplesStmt, CountInstanceNonReclaimableSamples);
FOR(getSampleInstanceStmt, GetSampleInstance);
FOR(deleteInstanceSamplesStmt, DeleteInstanceSamples);
FOR(selectSampleStmt, SelectSample);
FOR(selectNextRelevantStmt, SelectNextRelevant);
FOR(insertSampleStmt, InsertSample);
FOR(updateSampleStmt, UpdateSample);
FOR(updateInstanceKeyStmt, UpdateInstanceKey);
FOR(updateSamplePayloadStmt, UpdateSamplePayload);
FOR(deleteSampleStmt, DeleteSample);
FOR(countInstanceSamplesStmt, CountInstanceSamples);
FOR(findOldestInstanceSampleStmt, FindOldestInstanceSample);
FOR(findOldestKeepIfPossibleSampleStmt, FindOldestKeepIfPossibleSample);
FOR(findOldestKeepIfPossibleInstanceSampleStmt, FindOldestKeepIfPossibleInstanceSample);
FOR(pruneLifespanExpiredPerInstanceStmt, PruneLifespanExpiredPerInstance);
FOR(pruneLifespanExpiredStmt, PruneLifespanExpired);
FOR(setReclaimableStmt, SetReclaimable);
// Handle and builder names differ by more than a prefix here (ReclaimSn against
// ReclaimableSnUpdate), so neither can be derived from the other and the pair has to be written
// out.
FOR(changeElapsedToPossibleForReclaimSnStmt, ChangeFromElapsedToPossibleForReclaimableSnUpdate);
FOR(changeElapsedToKeepIfPossibleIfAckStmt, ChangeFromElapsedToKeepIfPossibleIfAck);
FOR(changeKeepToKeepIfPossibleIfAckStmt, ChangeFromKeepToKeepIfPossibleIfAck);
FOR(changeKeepToKeepIfPossibleForKeepDurationIfAckStmt, ChangeFromKeepToKeepIfPossibleForKeepDurationIfAck);
FOR(changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt, ChangeFromNotElapsedToKeepIfPossibleForKeepDurationIfAck);
FOR(changeAppAckStateIfAckStmt, ChangeAppAckStateIfAck);
FOR(changeAppAckStateStmt, ChangeAppAckState);
FOR(changeDurAckStateIfAckStmt, ChangeDurAckStateIfAck);
FOR(changeDurAckStateIfAckForProtocolStmt, ChangeDurAckStateIfAckForProtocol);
FOR(changeDurAckStateStmt, ChangeDurAckState);
FOR(changeDurAckStateForProtocolStmt, ChangeDurAckStateForProtocol);
FOR(changeKeepToElapsedForKeepDurationStmt, ChangeFromKeepToElapsedForKeepDurationUpdate);
FOR(changeKeepToNotElapsedForReclaimSnStmt, ChangeFromKeepToNotElapsedForReclaimableSnUpdate);
FOR(changeKeepToPossibleForKeepDurationStmt, ChangeFromKeepToPossibleForKeepDurationUpdate);
FOR(changeKeepToPossibleForReclaimSnStmt, ChangeFromKeepToPossibleForReclaimableSnUpdate);
FOR(changeNotElapsedToPossibleForKeepDurationStmt, ChangeFromNotElapsedToPossibleForKeepDurationUpdate);
FOR(countNonReclaimableSamplesStmt, CountNonReclaimableSamples);
FOR(countProtocolUnackedSamplesStmt, CountProtocolUnackedSamples);
FOR(updateNextDeadlineStmt, UpdateNextDeadline);
FOR(updateWriterHistoryRowStmt, UpdateWriterHistoryRow);
FOR(earliestDeadlineStmt, EarliestDeadline);
FOR(lastInstanceDeadlineExpiredStmt, LastInstanceDeadlineExpired);
FOR(findOldestNonReclaimableSampleStmt, FindOldestNonReclaimableSample);
FOR(findOldestNonExpiredSampleStmt, FindOldestNonExpiredSample);
#undef FOR

// Turns one table line into one entry. insertSampleStmt with ALWAYS, TRANSACTIONAL, 1 becomes its
// name as a string, its offset, condition 0, kind 1, commit 1, and the function and message of
// kBuilderFor_insertSampleStmt.
#define ENTRY(NAME, WHEN, KIND, COMMIT)                                                                                \
    {#NAME,                                                                                                            \
     offsetof(struct WriterHistoryOdbcStatements, NAME),                                                               \
     WRITER_HISTORY_ODBC_WHEN_##WHEN,                                                                                  \
     WRITER_HISTORY_ODBC_HANDLE_##KIND,                                                                                \
     COMMIT,                                                                                                           \
     kBuilderFor_##NAME.build,                                                                                         \
     kBuilderFor_##NAME.message},
// The same macro also declares the fields of the handle struct, so entries and fields share one
// order. Moving a line in it changes the order of preparation as well.
const struct WriterHistoryOdbcStatementEntry kStatementTable[] = {WRITER_HISTORY_ODBC_STATEMENT_TABLE(ENTRY)};
#undef ENTRY
static_assert(sizeof(kStatementTable) / sizeof(kStatementTable[0]) == WRITER_HISTORY_ODBC_STATEMENT_COUNT,
              "one entry per handle");
// The number is written out on purpose as a second count: adding or removing a handle stops the
// build until it is changed too.
static_assert(WRITER_HISTORY_ODBC_STATEMENT_COUNT == 58, "the history's 58 statements");

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// The array has no end marker; callers must stop after WRITER_HISTORY_ODBC_STATEMENT_COUNT
// entries.
const struct WriterHistoryOdbcStatementEntry *WriterHistoryOdbcPlugin_getStatementTable(void) noexcept
{
    return kStatementTable;
}

// One constant table serves all histories, so an entry stores an offset instead of a pointer, and
// the history supplies the base. The cast holds because every field of the struct is a
// DLDRIVERSqlHandle.
DLDRIVERSqlHandle *
WriterHistoryOdbcPlugin_getStatementHandle(struct WriterHistoryOdbc *history,
                                           const struct WriterHistoryOdbcStatementEntry *entry) noexcept
{
    return (DLDRIVERSqlHandle *)((char *)&history->statements + entry->handleOffset);
}

// With durable subscriptions on and application acknowledgment off, the ACK and DUR_SUB entries
// are prepared and the APP_ACK ones are not. Code that executes a conditional statement must run
// under the same settings, since its handle is otherwise absent.
int32_t WriterHistoryOdbcPlugin_isStatementPrepared(const struct WriterHistoryOdbc *history,
                                                    const struct WriterHistoryOdbcStatementEntry *entry) noexcept
{
    const struct WriterHistoryOdbcSettings *s = &history->settings;
    switch (entry->condition) {
    case WRITER_HISTORY_ODBC_WHEN_KEYED: return s->keyed ? 1 : 0;
    case WRITER_HISTORY_ODBC_WHEN_KEYED_SN: return s->keyed && s->instanceSnTracked ? 1 : 0;
    case WRITER_HISTORY_ODBC_WHEN_ACK: return s->appAck || s->durableSubscriptions ? 1 : 0;
    case WRITER_HISTORY_ODBC_WHEN_APP_ACK: return s->appAck ? 1 : 0;
    case WRITER_HISTORY_ODBC_WHEN_DUR_SUB: return s->durableSubscriptions ? 1 : 0;
    // Covers ALWAYS, and also any value not listed above, so a new condition needs its own case or
    // its statements are prepared for every history.
    default: return 1;
    }
}

// Handles prepared before a failure stay allocated, so the caller has to run freeStatements
// afterwards. It must also run before preparing the same history again, because the builders store
// over the handle fields and append to the recorded parameters.
int32_t WriterHistoryOdbcPlugin_prepareStatements(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_prepareStatements";
    for (const struct WriterHistoryOdbcStatementEntry &entry : kStatementTable) {
        // A skipped entry's field is not written, so it must already be null for freeStatements to
        // pass over it.
        if (!WriterHistoryOdbcPlugin_isStatementPrepared(history, &entry)) continue;
        if (!entry.build(history)) {
            // Names the statement that failed; the failing step inside the builder is logged
            // separately, at error level.
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, entry.failureMessage);
            return 0;
        }
    }
    return 1;
}

DLDRIVERSqlReturn WriterHistoryOdbcPlugin_execute(struct WriterHistoryOdbc *history,
                                                  DLDRIVERSqlHandle statement) noexcept
{
    struct DLDRIVEROdbc *odbc = &history->connection->driver;
    const struct WriterHistoryOdbcRebinds *r = &history->rebinds;
    // The whole list is searched because it holds the records of all statements together. A
    // statement with no records falls through to SQLExecute.
    for (uint16_t i = 0; i < r->count; ++i) {
        const struct WriterHistoryOdbcRebind &p = r->parameter[i];
        if (p.statement != statement) continue;
        // Sends the same addresses as the first bind. The values and the lengths behind the
        // indicators must therefore be in place before execute is called.
        const DLDRIVERSqlReturn rc =
            odbc->SQLBindParameter(statement, p.number, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, p.cType, p.sqlType, 0, 0,
                                   p.value, p.bufferLength, p.indicator);
        // SUCCESS_WITH_INFO counts as success. Any other result returns before SQLExecute, so the
        // statement does not run with only part of its parameters bound again. Nothing is logged
        // here; the caller handles the result.
        if (rc != DLDRIVER_SQL_SUCCESS && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) return rc;
    }
    return odbc->SQLExecute(statement);
}

// Needs the connection's driver table, so it must run while history->connection is still valid. It
// frees the handles of the table only; a handle passed to createFindSampleStatement from elsewhere
// remains its owner's to free.
void WriterHistoryOdbcPlugin_freeStatements(struct WriterHistoryOdbc *history) noexcept
{
    // The records name handles that are about to be dropped. If they were kept, a later statement
    // given the same handle value would have old parameters bound to it.
    history->rebinds.count = 0;
    for (const struct WriterHistoryOdbcStatementEntry &entry : kStatementTable) {
        // A reference to the field, not a copy, so that setting it to null below changes the
        // history itself.
        DLDRIVERSqlHandle &handle = *WriterHistoryOdbcPlugin_getStatementHandle(history, &entry);
        // Null marks a statement that was skipped, never reached or already freed, so a second
        // call finds nothing to drop.
        if (handle != nullptr) {
            (void)history->connection->driver.SQLFreeStmt(handle, DLDRIVER_SQL_DROP);
            handle = nullptr;
        }
    }
}
