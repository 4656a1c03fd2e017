/* The tables of the durable writer history: their schema texts, and the
 * operations that create, reuse and drop them at history creation and
 * teardown. State: none beyond the history's effective restore flag
 * (restoreFromTables), which the creations set when they find the writer's
 * row or instance table with "restore" 1 and clear when they reset or
 * re-create them.
 *
 * A failed CREATE is told apart from an existing object by its SQLSTATE
 * (S0001/42S01 tables, S0011/42S11 indexes) and, on SQLite, S1000: with
 * "already exists" in the message for WH, WS and DS, whatever the message
 * for WI and indexes. An existing WH row is SQLSTATE 23000, or on SQLite
 * S1000 with native error 19. Nothing is rolled back: a table created
 * before a later failure stays, and history creation cleans up.
 */
#include "writer_history/odbc/OdbcSchema.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

// The id text is used both as the WH key and as the suffix of the per-writer table names, and
// setWriterId writes the base-32 GUID straight into it. A size mismatch would cut the id or put
// its terminator in the wrong place, so the build stops here instead.
static_assert(WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE == MIG_RTPS_GUID_BASE32_LENGTH, "the id is the GUID's text");

namespace zeph::writer_history::detail {
namespace {

constexpr int16_t kSqlCSLong = -16; /* SQL_C_SLONG */
constexpr int16_t kSqlInteger = 4;  /* SQL_INTEGER */
// SQLite's primary result code for a violated constraint, as a duplicate primary key gives. An
// extended code such as 1555 (19 + 6 * 256) does not compare equal to it.
constexpr int32_t kSqliteConstraint = 19;
constexpr int32_t kDsNameSize = 256;

/* How a CREATE ended. */
enum class Created { kNew, kExisting, kAccepted, kFailed };

/* Which SQLSTATEs tell an existing object. */
enum class ObjectKind { kTable, kTableAnyS1000, kIndex };

/* Composes a text whose pieces printf takes; the format's %%s is the
 * suffix, put in by WriterHistoryOdbc_formatStatement. */
__attribute__((format(printf, 4, 5))) bool compose(char *sql, size_t size, const char *suffix, const char *format,
                                                   ...) noexcept
{
    // Holds the text after the printf pass and before the suffix pass. A literal percent-s that
    // reaches this buffer, whether from a doubled percent sign or from inside an argument, is a
    // slot for the suffix.
    char pattern[WRITER_HISTORY_ODBC_SQL_SIZE];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(pattern, sizeof(pattern), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, without the terminator. A result
    // equal to the buffer size therefore already means a lost character: a 10-character text in a
    // 10-byte buffer gives n = 10 and is refused.
    if (n < 0 || (size_t)n >= sizeof(pattern)) return false;
    return WriterHistoryOdbc_formatStatement(sql, size, pattern, suffix) != 0;
}

/* Appends one piece to a column list. */
__attribute__((format(printf, 3, 4))) bool appendPiece(char *list, size_t size, const char *format, ...) noexcept
{
    // The list must already be a terminated string, so the column builders store an empty string
    // before their first append. Each piece then overwrites the previous terminator.
    const size_t used = strlen(list);
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(list + used, size - used, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= size - used) {
        // Cuts off the partly written piece, so after a failure the list again holds the complete
        // pieces appended before it.
        list[used] = '\0';
        return false;
    }
    return true;
}

// Reads the kind of DBMS from the connection, so the connection must be set before a statement is
// judged. The answer widens which errors count as an existing table, index, row or missing column.
bool isSqlite(const struct WriterHistoryOdbc *history) noexcept
{
    return history->connection->dbmsKind == WRITER_HISTORY_ODBC_DBMS_SQLITE;
}

// Sends a complete, terminated text on the history's direct handle. That one handle serves the
// statements of this schema code, so parameters bound to it or a cursor left open on it carry over
// to the next call. The cast drops const because ODBC declares the text parameter as non-const.
DLDRIVERSqlReturn execute(struct WriterHistoryOdbc *history, const char *sql) noexcept
{
    return history->connection->driver.SQLExecDirect(history->directStatement, (unsigned char *)sql,
                                                     WRITER_HISTORY_ODBC_SQL_NTS);
}

/* The diagnostics of a failed statement on the direct handle. */
struct Diagnostics {
    char sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE];
    int32_t nativeError;
    char message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE];
};

// Fills the diagnostics for the two return codes that carry records. For another code it succeeds
// with empty strings and a zero native error, so the SQLSTATE comparisons that follow match
// nothing and the code itself is left to logAndCheckODBCError. False means that the lookup failed
// and has been logged.
bool readDiagnostics(struct WriterHistoryOdbc *history, DLDRIVERSqlReturn rc, const char *method,
                     Diagnostics *diagnostics) noexcept
{
    *diagnostics = {};
    if (rc != DLDRIVER_SQL_ERROR && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) return true;
    if (!WriterHistoryOdbcPlugin_getODBCErrorInfo(diagnostics->sqlState, &diagnostics->nativeError,
                                                  diagnostics->message, rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT,
                                                  history->directStatement, &history->connection->driver, method)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "get ODBC error");
        return false;
    }
    return true;
}

// Tests the portable SQLSTATEs for the kind first, then the SQLite fallback. For example, S1000
// with the message "table WS... already exists" matches kTable, while S1000 with another message
// matches kTableAnyS1000 and kIndex but not kTable.
bool isExisting(const struct WriterHistoryOdbc *history, ObjectKind kind, const Diagnostics &d) noexcept
{
    if (kind == ObjectKind::kIndex) {
        if (strcmp(d.sqlState, "S0011") == 0 || strcmp(d.sqlState, "42S11") == 0) return true;
    } else if (strcmp(d.sqlState, "S0001") == 0 || strcmp(d.sqlState, "42S01") == 0) {
        return true;
    }
    if (!isSqlite(history) || strcmp(d.sqlState, "S1000") != 0) return false;
    // S1000 is ODBC's general error, so for kTable the message has to confirm what happened. The
    // other two kinds skip the message test.
    return kind != ObjectKind::kTable || strstr(d.message, "already exists") != nullptr;
}

/* Runs a CREATE text and says how it ended; kFailed is logged. */
Created create(struct WriterHistoryOdbc *history, const char *sql, ObjectKind kind, const char *method,
               const char *action) noexcept
{
    // The statement is run directly rather than through executeChecked, because an "already
    // exists" error has to be recognised before the common error handling sees it.
    const DLDRIVERSqlReturn rc = execute(history, sql);
    if (rc == DLDRIVER_SQL_SUCCESS) return Created::kNew;
    Diagnostics d;
    if (!readDiagnostics(history, rc, method, &d)) return Created::kFailed;
    // A success with info is not taken for an existing object, even if its SQLSTATE would match.
    // It goes on to the common check and may end as kAccepted, which the callers treat like a
    // newly created object.
    if (rc == DLDRIVER_SQL_ERROR && isExisting(history, kind, d)) return Created::kExisting;
    if (WriterHistoryOdbcPlugin_logAndCheckODBCError(rc, 0, method, d.sqlState, d.nativeError, d.message, action)) {
        return Created::kAccepted;
    }
    return Created::kFailed;
}

// Runs a statement for which no error has a special meaning and leaves the verdict to the common
// handler. The value of check is passed through unchanged; dropTable uses it to carry the inverse
// of ignoreErrors.
bool executeChecked(struct WriterHistoryOdbc *history, const char *sql, int32_t check, const char *method,
                    const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(execute(history, sql), ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT,
                                                   history->directStatement, &history->connection->driver, 0, check,
                                                   method, action) != 0;
}

/* "key_data_%d VARBINARY(%u)," per encapsulation with a key size. */
bool keyDataColumns(const struct WriterHistoryOdbcSettings *s, char *list, size_t size) noexcept
{
    // An empty list is a valid result: it is spliced into the CREATE text as nothing, and the
    // columns around it still join up.
    list[0] = '\0';
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        // Each piece ends with a comma because the list is spliced in front of another column.
        // Encapsulation id 1 with a key size of 16 gives "key_data_1 VARBINARY(16),". The id
        // becomes part of the column name, so ids with a size must be distinct within one table.
        if (s->keyDataSize[i] != 0 && !appendPiece(list, size, "key_data_%d VARBINARY(%u),",
                                                   (int)s->encapsulationIds[i], (unsigned)s->keyDataSize[i])) {
            return false;
        }
    }
    return true;
}

// Builds the payload columns the way keyDataColumns builds the key columns, from the sample sizes.
// An encapsulation with size 0 gets no column: sizes 0 and 1024 for ids 0 and 1 leave just
// "user_data_1 VARBINARY(1024),".
bool userDataColumns(const struct WriterHistoryOdbcSettings *s, char *list, size_t size) noexcept
{
    list[0] = '\0';
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->sampleDataSize[i] != 0 && !appendPiece(list, size, "user_data_%d VARBINARY(%u),",
                                                      (int)s->encapsulationIds[i], (unsigned)s->sampleDataSize[i])) {
            return false;
        }
    }
    return true;
}

// The column order here is a contract with createWriterHistoryRow, whose INSERT names no columns.
// The nine columns are matched by position: the id, two zeros, then the six bound parameters.
// Adding or moving a column means changing that INSERT and bindRowValues as well.
bool formatWriterHistoryTable(char *sql, size_t size, const char **failure) noexcept
{
    char tokens[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    char keyRevisionTokens[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    // Each token piece carries its own trailing comma, so the text around it needs none at the
    // point where it is spliced in.
    if (snprintf(tokens, sizeof(tokens), "%s", "crypto_tokens BLOB,") >= (int)sizeof(tokens)) {
        *failure = "crypto_tokens string too long";
        return false;
    }
    if (snprintf(keyRevisionTokens, sizeof(keyRevisionTokens), "%s", "key_revision_crypto_tokens BLOB,") >=
        (int)sizeof(keyRevisionTokens)) {
        *failure = "key_revision_crypto_tokens string too long";
        return false;
    }
    /* The one table without suffix. */
    const int n = snprintf(sql, size,
                           "CREATE TABLE WH (id CHAR(%d),last_available_sn BIGINT NOT NULL,last_source_timestamp "
                           "BIGINT NOT NULL,crypto_tokens_length INT NOT NULL, %skey_revision_crypto_tokens_length "
                           "INT NOT NULL, %ssource_dst_order_kind INT NOT NULL,source_dst_order_scope INT NOT "
                           "NULL,primary key (id))",
                           WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE, tokens, keyRevisionTokens);
    if (n < 0 || (size_t)n >= size) {
        *failure = "sql string too long";
        return false;
    }
    return true;
}

// Composes the WI text in two passes: the key hash type, its size and the key columns go in first,
// then the suffix goes into the table name. On failure, *failure names the step that did not fit.
bool formatInstanceTable(char *sql, size_t size, const struct WriterHistoryOdbcSettings *s, const char *suffix,
                         const char **failure) noexcept
{
    char keyData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    char keyHashType[32];
    if (!keyDataColumns(s, keyData, sizeof(keyData))) {
        *failure = "key_data string too long";
        return false;
    }
    if (snprintf(keyHashType, sizeof(keyHashType), "%s", "BINARY") >= (int)sizeof(keyHashType)) {
        *failure = "sqlKeyHashType string too long";
        return false;
    }
    *failure = "sql string too long";
    // The error text is set before this call, so a plain false is enough to report it. After a
    // success *failure still holds that text, which means it may be read just when the result is
    // 0.
    return compose(sql, size, suffix,
                   "CREATE TABLE WI%%s (instance_key_hash %s(%u) NOT NULL,registered INT NOT NULL,disposed INT NOT "
                   "NULL,%snext_deadline_sec BIGINT NOT NULL,next_deadline_frac BIGINT NOT NULL,dispose BIGINT NOT "
                   "NULL,alive BIGINT NOT NULL,lastSourceTimestamp BIGINT NOT NULL,sn BIGINT,primary key "
                   "(instance_key_hash)) %s",
                   keyHashType, (unsigned)WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE, keyData, "");
}

// Composes the WS text. Two parts depend on the settings: the key hash column, present for a keyed
// writer, and one payload column for each encapsulation with a sample size. checkStoredSampleTable
// later uses the presence of the key hash column to tell which kind of table is stored.
bool formatSampleTable(char *sql, size_t size, const struct WriterHistoryOdbcSettings *s, const char *suffix,
                       const char **failure) noexcept
{
    char keyHash[256] = "";
    char userData[WRITER_HISTORY_ODBC_COLUMN_LIST_SIZE];
    // For an unkeyed writer the snprintf is skipped and keyHash stays empty, so the table gets no
    // instance_key_hash column. Index I2 names that column, which is why hasIndex asks for I2 with
    // keyed writers alone.
    if (s->keyed && snprintf(keyHash, sizeof(keyHash), "instance_key_hash BINARY(%u) NOT NULL,",
                             (unsigned)WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE) >= (int)sizeof(keyHash)) {
        *failure = "sqlInstanceGuid string too long";
        return false;
    }
    if (!userDataColumns(s, userData, sizeof(userData))) {
        *failure = "user_data string too long";
        return false;
    }
    *failure = "sql string too long";
    // The guid size is printed with both %u and %d below. The format attribute on compose lets the
    // compiler check the arguments, so a change to the column list must keep their number, types
    // and order in step.
    const int guid = WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE;
    return compose(sql, size, suffix,
                   "CREATE TABLE WS%%s (sn BIGINT NOT NULL,set_first_sn BIGINT NOT NULL,group_set_first_sn BIGINT NOT "
                   "NULL,coherent_set_sample_count INT NOT NULL,virtual_sn BIGINT NOT NULL,virtual_guid "
                   "BINARY(%u),%ssource_timestamp BIGINT NOT NULL,writer_timestamp_sec BIGINT NOT "
                   "NULL,writer_timestamp_frac BIGINT NOT NULL,deadline BIGINT NOT NULL,flags TINYINT NOT "
                   "NULL,%sprotocol_parameters VARBINARY(%u),bitmap INT NOT NULL,kind TINYINT NOT NULL,sample_state "
                   "TINYINT NOT NULL, priority INT NOT NULL, status_info_flags INT NOT NULL,source_guid "
                   "BINARY(%d),related_source_guid BINARY(%d),related_reader_guid BINARY(%d),is_appack TINYINT NOT "
                   "NULL,is_durack TINYINT NOT NULL,primary key (sn)) %s",
                   (unsigned)guid, keyHash, userData, (unsigned)s->inlineQosSize, guid, guid, guid, "");
}

// Composes the text of one index without checking that the settings call for it; createIndexes
// asks hasIndex first. The suffix goes into both the index name and the table name, which keeps
// the index names of different writers apart.
bool formatIndex(char *sql, size_t size, int32_t object, const struct WriterHistoryOdbcSettings *s,
                 const char *suffix) noexcept
{
    switch (object) {
    case WRITER_HISTORY_ODBC_SCHEMA_I1:
        // The text is passed as an argument to a "%s" format, so its own percent-s slots survive
        // the printf pass and are filled with the suffix in the second pass. Used directly as the
        // format, they would consume arguments that are not there.
        return compose(sql, size, suffix, "%s", "CREATE INDEX I1%s ON WS%s (sample_state ASC)");
    case WRITER_HISTORY_ODBC_SCHEMA_I2:
        return compose(sql, size, suffix, "%s", "CREATE INDEX I2%s ON WS%s (instance_key_hash) ");
    case WRITER_HISTORY_ODBC_SCHEMA_I3:
        return compose(sql, size, suffix, "%s", "CREATE INDEX I3%s ON WI%s (registered) ");
    case WRITER_HISTORY_ODBC_SCHEMA_I4:
        return compose(sql, size, suffix, "%s", "CREATE INDEX I4%s ON WS%s (virtual_guid, virtual_sn ASC) ");
    case WRITER_HISTORY_ODBC_SCHEMA_I6: {
        // The acknowledgement columns follow the features in use. With appAck set and
        // durableSubscriptions clear the index is on (is_appack,sample_state); with both set it is
        // on (is_appack,is_durack,sample_state). The last branch assumes durable subscriptions,
        // since hasIndex rules out the case where neither is set.
        const char *columns = s->appAck && s->durableSubscriptions ? "is_appack,is_durack"
                              : s->appAck                          ? "is_appack"
                                                                   : "is_durack";
        return compose(sql, size, suffix, "CREATE INDEX I6%%s ON WS%%s (%s,sample_state) ", columns);
    }
    default: return false;
    }
}

/* Binds the six values of a new or reset WH row on the direct handle. */
struct RowValues {
    // These fields are bound by address and read when the statement executes, not when it is
    // bound. The struct must therefore stay alive and unmoved from bindRowValues until the
    // execution is over.
    int32_t tokensLength;
    int32_t keyRevisionTokensLength;
    int32_t orderKind;
    int32_t orderScope;
    // The indicators are separate from the lengths because they also express NULL: they hold
    // either a byte count or the SQL_NULL_DATA mark, while the length columns are NOT NULL and get
    // 0 in that case.
    int64_t tokensIndicator;
    int64_t keyRevisionTokensIndicator;
};

void tokenValue(const struct VRAKBuffer &tokens, int32_t *length, int64_t *indicator) noexcept
{
    // A null pointer and a length of zero or less both count as no tokens. A 40-byte token gives
    // length 40 and indicator 40; an absent one gives length 0 and the NULL mark, so the blob
    // column becomes NULL.
    const bool present = tokens.pointer != nullptr && tokens.length > 0;
    *length = present ? tokens.length : 0;
    *indicator = present ? tokens.length : WRITER_HISTORY_ODBC_SQL_NULL_DATA;
}

// Fills v from the settings and binds its fields as parameters 1 to 6. The INSERT and the UPDATE
// of the WH row both list their placeholders in this order, so one function serves both. A false
// result may leave some parameters bound; createWriterHistoryRow releases them on its way out.
bool bindRowValues(struct WriterHistoryOdbc *history, RowValues *v, const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &history->connection->driver;
    const struct WriterHistoryOdbcSettings *s = &history->settings;
    // The indicators must be computed before the binds below, because bindBlob reads them to
    // derive the buffer length.
    tokenValue(s->writerCryptoTokens, &v->tokensLength, &v->tokensIndicator);
    tokenValue(s->writerKeyRevisionCryptoTokens, &v->keyRevisionTokensLength, &v->keyRevisionTokensIndicator);
    v->orderKind = s->destinationOrderKind;
    v->orderScope = s->destinationOrderScope;
    DLDRIVERSqlHandle stmt = history->directStatement;
    // The null indicator tells ODBC that the value is present and not NULL. The buffer length of 0
    // does no harm, since ODBC ignores it for a fixed-length C type.
    auto bindInt = [&](uint16_t n, int32_t *value, const char *action) {
        return WriterHistoryOdbcPlugin_handleODBCError(
                   odbc->SQLBindParameter(stmt, n, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, kSqlCSLong, kSqlInteger, 0, 0,
                                          value, 0, nullptr),
                   ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0, 1, method, action) != 0;
    };
    // The buffer length must not be negative, so the NULL mark becomes 0 here. The indicator
    // itself is passed by address with the mark intact, and this is what makes the driver store
    // NULL.
    auto bindBlob = [&](uint16_t n, const struct VRAKBuffer &tokens, int64_t *indicator, const char *action) {
        return WriterHistoryOdbcPlugin_handleODBCError(
                   odbc->SQLBindParameter(stmt, n, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT,
                                          WRITER_HISTORY_ODBC_SQL_C_BINARY, WRITER_HISTORY_ODBC_SQL_BINARY, 0, 0,
                                          tokens.pointer, *indicator < 0 ? 0 : *indicator, indicator),
                   ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0, 1, method, action) != 0;
    };
    // The chain stops at the first failed bind, and the handler is given the action text of that
    // parameter.
    return bindInt(1, &v->tokensLength, "bind crypto_token_length parameter") &&
           bindBlob(2, s->writerCryptoTokens, &v->tokensIndicator, "bind crypto_token parameter") &&
           bindInt(3, &v->keyRevisionTokensLength, "bind key_revision_crypto_tokens_length parameter") &&
           bindBlob(4, s->writerKeyRevisionCryptoTokens, &v->keyRevisionTokensIndicator,
                    "bind key_revision_crypto_tokens parameter") &&
           bindInt(5, &v->orderKind, "bind source_dst_order_kind parameter") &&
           bindInt(6, &v->orderScope, "bind source_dst_order_scope parameter");
}

// Recognises an INSERT refused because of a constraint. The values for the NOT NULL columns are
// supplied by the INSERT, so the constraint expected to fail is the primary key on id, meaning
// that this writer already has a row.
bool isExistingRow(const struct WriterHistoryOdbc *history, const Diagnostics &d) noexcept
{
    if (strcmp(d.sqlState, "23000") == 0) return true;
    return isSqlite(history) && strcmp(d.sqlState, "S1000") == 0 && d.nativeError == kSqliteConstraint;
}

/* The WH row exists: keep it (restore) or reset it. */
bool resetOrKeepRow(struct WriterHistoryOdbc *history, const char *method) noexcept
{
    // With restore set the stored row stays untouched, including its sequence number, its
    // timestamp and its tokens. The settings' tokens and destination order are not written to it.
    if (history->settings.restore) {
        history->restoreFromTables = 1;
        return true;
    }
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql),
                                           "UPDATE WH SET last_available_sn=0,last_source_timestamp=0,crypto_tokens_"
                                           "length=?,crypto_tokens=?,key_revision_crypto_tokens_length=?,key_revision_"
                                           "crypto_tokens=?,source_dst_order_kind=?,source_dst_order_scope=? WHERE "
                                           "id='%s'",
                                           history->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, method, "sql string too long");
        return false;
    }
    // A fresh set of values is bound, since the caller has just released the parameters of the
    // INSERT. They live in this frame and remain bound after the return; the caller resets them
    // before the handle is used again.
    RowValues values;
    if (!bindRowValues(history, &values, method) ||
        !executeChecked(history, sql, 1, method, "update writer history record")) {
        return false;
    }
    // Cleared after the UPDATE has succeeded, so a failed reset leaves the flag as it was.
    history->restoreFromTables = 0;
    return true;
}

/* Drops a per-writer table (format "DROP TABLE XX%s"). */
int32_t dropTable(struct WriterHistoryOdbc *history, const char *format, int32_t ignoreErrors, const char *method,
                  const char *action) noexcept
{
    // A separate buffer matters here: the creation functions keep their CREATE text in their own
    // buffer across the drop and run it again afterwards.
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, history->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, method, "sql string too long");
        return 0;
    }
    // With ignoreErrors set, check is 0 and the handler decides leniently. A text that does not
    // fit still gives 0 above, whatever ignoreErrors says. deleteWriterHistoryRow uses the same
    // path with a DELETE.
    return executeChecked(history, sql, !ignoreErrors, method, action) ? 1 : 0;
}

/* Creates the indexes of the list in order, when the settings ask for them. */
bool createIndexes(struct WriterHistoryOdbc *history, const int32_t *objects, int32_t count,
                   const char *method) noexcept
{
    // Having no indexes is a valid configuration and counts as success.
    if (!history->settings.createIndexes) return true;
    for (int32_t i = 0; i < count; ++i) {
        // Objects that do not apply to these settings are skipped, so callers can pass the full
        // list for their table. An unkeyed writer passes I2 in the list, for example, and it is
        // left out here.
        if (!WriterHistoryOdbcSchema_hasIndex(objects[i], &history->settings)) continue;
        char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
        if (!formatIndex(sql, sizeof(sql), objects[i], &history->settings, history->writerIdText)) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, method, "sql string too long");
            return false;
        }
        // On a table kept for restore the index is usually there already, and createIndex counts
        // that as success. The first real failure ends the loop, and the indexes made before it
        // stay.
        if (!WriterHistoryOdbcPlugin_createIndex(history, sql)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "error creating index");
            return false;
        }
    }
    return true;
}

/* The table exists with restore 1: is its key column what the writer
 * needs? */
bool checkStoredSampleTable(struct WriterHistoryOdbc *history, const char *method) noexcept
{
    // The SELECT is a probe for the column: whether it is accepted matters, not what it returns.
    // An empty table gives the same answer as a full one, and no row is fetched.
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), "SELECT instance_key_hash FROM WS%s LIMIT 1",
                                           history->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, method, "sql string too long");
        return false;
    }
    struct DLDRIVEROdbc *odbc = &history->connection->driver;
    const DLDRIVERSqlReturn rc = execute(history, sql);
    bool storedKeyed = false;
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        // A successful SELECT leaves a cursor open on the shared direct handle. It must be closed
        // before the CREATE INDEX statements run on that handle, or they could fail with an
        // invalid cursor state.
        if (!WriterHistoryOdbcPlugin_handleODBCError(odbc->SQLFreeStmt(history->directStatement, DLDRIVER_SQL_CLOSE),
                                                     ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, history->directStatement,
                                                     odbc, 0, 1, method, "close cursor")) {
            return false;
        }
        storedKeyed = true;
    } else {
        Diagnostics d;
        if (!readDiagnostics(history, rc, method, &d)) return false;
        // A missing column is an expected answer here and not a failure: it shows that the stored
        // table was made for an unkeyed writer. SQLite reports it as a general error, so the
        // message text decides there.
        const bool noColumn =
            strcmp(d.sqlState, "S0022") == 0 || strcmp(d.sqlState, "42S22") == 0 ||
            (isSqlite(history) && strcmp(d.sqlState, "S1000") == 0 && strstr(d.message, "no such column") != nullptr);
        if (!noColumn) {
            if (!WriterHistoryOdbcPlugin_logAndCheckODBCError(rc, 0, method, d.sqlState, d.nativeError, d.message,
                                                              "create sample table")) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, method, "log and check ODBC error");
                return false;
            }
            // The common check accepted the error, so there is no answer about the column and the
            // comparison below is skipped.
            return true;
        }
    }
    // The mismatch is refused in both directions. A stored table with the column and an unkeyed
    // writer fails, as does one without the column and a keyed writer. The stored table is left in
    // place.
    if (storedKeyed != (history->settings.keyed != 0)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "attempt to restore on a keyed topic with an unkeyed topic");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Must run before the schema operations, since their table names and the WH row id are built from
// writerIdText. The terminator goes at index WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE, so the array
// needs one element more than that size.
void WriterHistoryOdbcPlugin_setWriterId(struct WriterHistoryOdbc *history, const struct MIGRtpsGuid *guid) noexcept
{
    history->writerGuid = *guid;
    MIGRtpsGuid_toBase32(guid, history->writerIdText);
    history->writerIdText[WRITER_HISTORY_ODBC_WRITER_ID_TEXT_SIZE] = '\0';
}

// Decides from the settings alone whether an index applies; settings.createIndexes is a separate
// switch that createIndexes tests. An object that is not an index gives 0.
int32_t WriterHistoryOdbcSchema_hasIndex(int32_t object, const struct WriterHistoryOdbcSettings *s) noexcept
{
    const bool ack = s->appAck || s->durableSubscriptions;
    switch (object) {
    case WRITER_HISTORY_ODBC_SCHEMA_I1: return 1;
    case WRITER_HISTORY_ODBC_SCHEMA_I2:
    case WRITER_HISTORY_ODBC_SCHEMA_I3: return s->keyed ? 1 : 0;
    // The conditional operator binds last, so the whole expression is the condition. Without
    // acknowledgements, I4 is still needed when the state is not held in memory and the virtual
    // writer list is kept: inMemoryState 0 and keepsVirtualWriterList 1 give 1.
    case WRITER_HISTORY_ODBC_SCHEMA_I4: return ack || (!s->inMemoryState && s->keepsVirtualWriterList) ? 1 : 0;
    case WRITER_HISTORY_ODBC_SCHEMA_I6: return ack ? 1 : 0;
    default: return 0;
    }
}

// Composes the text of one object into the caller's buffer without touching the database. The
// suffix is not used for WH, which the writers share. The text in buffer is to be used only when
// the result is 1.
int32_t WriterHistoryOdbcSchema_format(char *buffer, size_t size, int32_t object,
                                       const struct WriterHistoryOdbcSettings *settings, const char *suffix,
                                       const char **failure) noexcept
{
    const char *ignored = nullptr;
    // Redirects a null failure pointer to a local, so the formatters can store their reason
    // without testing for null.
    if (failure == nullptr) failure = &ignored;
    *failure = "sql string too long";
    switch (object) {
    case WRITER_HISTORY_ODBC_SCHEMA_WH: return formatWriterHistoryTable(buffer, size, failure) ? 1 : 0;
    case WRITER_HISTORY_ODBC_SCHEMA_WI: return formatInstanceTable(buffer, size, settings, suffix, failure) ? 1 : 0;
    case WRITER_HISTORY_ODBC_SCHEMA_WS: return formatSampleTable(buffer, size, settings, suffix, failure) ? 1 : 0;
    case WRITER_HISTORY_ODBC_SCHEMA_DS:
        // The key is the pair of ds_name and dw_virtual_guid, so one subscription name can have a
        // row for each virtual writer. The interval list column is sized by maxIntervals, which is
        // used directly as a byte count: 512 gives VARBINARY(512).
        return compose(buffer, size, suffix,
                       "CREATE TABLE DS%%s (ds_name VARCHAR(%d),dw_virtual_guid BINARY(%u),last_proto_ack_sn "
                       "BIGINT,ack_sn_interval_list VARBINARY(%u),primary key (ds_name, dw_virtual_guid))",
                       kDsNameSize, (unsigned)WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE, (unsigned)settings->maxIntervals)
                   ? 1
                   : 0;
    default: return formatIndex(buffer, size, object, settings, suffix) ? 1 : 0;
    }
}

// Must succeed before createWriterHistoryRow, which inserts into this table. The restore flag is
// not touched, because the existence of WH says nothing about this particular writer.
int32_t WriterHistoryOdbcPlugin_createWriterHistoryTable(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createWriterHistoryTable";
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *failure = nullptr;
    if (!WriterHistoryOdbcSchema_format(sql, sizeof(sql), WRITER_HISTORY_ODBC_SCHEMA_WH, &history->settings,
                                        history->writerIdText, &failure)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, failure);
        return 0;
    }
    /* An existing WH is always kept: other writers' rows live in it. */
    if (create(history, sql, ObjectKind::kTable, METHOD_NAME, "create writer history table") == Created::kFailed) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "create writer history table");
        return 0;
    }
    return 1;
}

// Tries the INSERT first and lets the primary key report an existing row, so no prior SELECT is
// needed. A new row starts with sequence number and timestamp 0; an existing one is handed to
// resetOrKeepRow, which keeps it or resets it according to settings.restore.
int32_t WriterHistoryOdbcPlugin_createWriterHistoryRow(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createWriterHistoryRow";
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), "INSERT INTO WH VALUES ('%s',0,0,?,?,?,?,?,?)",
                                           history->writerIdText)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "sql string too long");
        return 0;
    }
    RowValues values;
    // The result is carried in done instead of returning early, so every path after the first bind
    // reaches the parameter reset at the end.
    bool done = bindRowValues(history, &values, METHOD_NAME);
    if (done) {
        const DLDRIVERSqlReturn rc = execute(history, sql);
        if (rc != DLDRIVER_SQL_SUCCESS) {
            Diagnostics d;
            done = readDiagnostics(history, rc, METHOD_NAME, &d);
            if (done && rc == DLDRIVER_SQL_ERROR && isExistingRow(history, d)) {
                (void)history->connection->driver.SQLFreeStmt(history->directStatement, kSqlResetParams);
                // The parameters of the INSERT are released just before this, because the UPDATE
                // binds its own set to the same handle.
                done = resetOrKeepRow(history, METHOD_NAME);
            } else if (done && !WriterHistoryOdbcPlugin_logAndCheckODBCError(
                                   rc, 0, METHOD_NAME, d.sqlState, d.nativeError, d.message, "insert wh row")) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "insert wh row");
                done = false;
            }
        }
    }
    /* The bound addresses are this frame's. */
    (void)history->connection->driver.SQLFreeStmt(history->directStatement, kSqlResetParams);
    return done ? 1 : 0;
}

// Removes this writer's row and leaves the shared WH table, with the rows of other writers, in
// place.
int32_t WriterHistoryOdbcPlugin_deleteWriterHistoryRow(struct WriterHistoryOdbc *history, int32_t ignoreErrors) noexcept
{
    return dropTable(history, "DELETE FROM WH WHERE id='%s'", ignoreErrors,
                     "WriterHistoryOdbcPlugin_deleteWriterHistoryRow", "delete writer history row");
}

int32_t WriterHistoryOdbcPlugin_createInstanceTable(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createInstanceTable";
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *failure = nullptr;
    if (!WriterHistoryOdbcSchema_format(sql, sizeof(sql), WRITER_HISTORY_ODBC_SCHEMA_WI, &history->settings,
                                        history->writerIdText, &failure)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, failure);
        return 0;
    }
    // Any S1000 on SQLite counts as an existing table here, whereas WS and DS also need the
    // message. If the text of the CREATE is changed, a SQLite error in it will therefore first
    // show up in the branch for an existing table.
    const Created created = create(history, sql, ObjectKind::kTableAnyS1000, METHOD_NAME, "create instance table");
    if (created == Created::kFailed) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "create instance table");
        return 0;
    }
    if (created == Created::kExisting) {
        if (history->settings.restore) {
            // A newly created table leaves the flag alone, so a value set earlier by the WH row
            // stays in force.
            history->restoreFromTables = 1;
        } else {
            // Errors are not ignored for this drop: if the old table cannot be removed, creation
            // ends here and the CREATE is not repeated.
            if (!WriterHistoryOdbcPlugin_dropInstanceTable(history, 0)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "drop instance table");
                return 0;
            }
            // The second CREATE goes through the ordinary error check. The old table has just been
            // dropped, so an "already exists" error would no longer be an expected outcome, and it
            // is not mapped to kExisting.
            if (!executeChecked(history, sql, 1, METHOD_NAME, "create instance table")) return 0;
            history->restoreFromTables = 0;
        }
    }
    static const int32_t kIndexes[] = {WRITER_HISTORY_ODBC_SCHEMA_I3};
    // Runs for new, re-created and kept tables alike. I3 is the index on WI, and it is skipped for
    // an unkeyed writer.
    return createIndexes(history, kIndexes, 1, METHOD_NAME) ? 1 : 0;
}

int32_t WriterHistoryOdbcPlugin_dropInstanceTable(struct WriterHistoryOdbc *history, int32_t ignoreErrors) noexcept
{
    return dropTable(history, "DROP TABLE WI%s", ignoreErrors, "WriterHistoryOdbcPlugin_dropInstanceTable",
                     "drop instance table");
}

// Creates WS, or deals with an existing one: restore keeps it after checking its key column,
// otherwise it is dropped and made again empty. The restore flag is not changed here; it follows
// the WH row and the WI table.
int32_t WriterHistoryOdbcPlugin_createSampleTable(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createSampleTable";
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *failure = nullptr;
    if (!WriterHistoryOdbcSchema_format(sql, sizeof(sql), WRITER_HISTORY_ODBC_SCHEMA_WS, &history->settings,
                                        history->writerIdText, &failure)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, failure);
        return 0;
    }
    const Created created = create(history, sql, ObjectKind::kTable, METHOD_NAME, "create sample table");
    if (created == Created::kFailed) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "log and check ODBC error");
        return 0;
    }
    if (created == Created::kExisting) {
        if (history->settings.restore) {
            if (!checkStoredSampleTable(history, METHOD_NAME)) return 0;
        } else {
            if (!WriterHistoryOdbcPlugin_dropSampleTable(history, 0)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "drop sample table");
                return 0;
            }
            if (!executeChecked(history, sql, 1, METHOD_NAME, "create sample table")) return 0;
        }
    }
    // These are the indexes on WS; I3 is on WI and is created with that table. The count passed
    // below must match the length of this list.
    static const int32_t kIndexes[] = {WRITER_HISTORY_ODBC_SCHEMA_I1, WRITER_HISTORY_ODBC_SCHEMA_I2,
                                       WRITER_HISTORY_ODBC_SCHEMA_I4, WRITER_HISTORY_ODBC_SCHEMA_I6};
    return createIndexes(history, kIndexes, 4, METHOD_NAME) ? 1 : 0;
}

int32_t WriterHistoryOdbcPlugin_dropSampleTable(struct WriterHistoryOdbc *history, int32_t ignoreErrors) noexcept
{
    return dropTable(history, "DROP TABLE WS%s", ignoreErrors, "WriterHistoryOdbcPlugin_dropSampleTable",
                     "drop sample table");
}

// Creates DS, which has no extra indexes beyond its primary key. An existing table is kept with
// its acknowledgement state when restore is set, without a check of its columns, and is otherwise
// dropped and created again.
int32_t WriterHistoryOdbcPlugin_createDurSubTable(struct WriterHistoryOdbc *history) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createDurSubTable";
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    const char *failure = nullptr;
    if (!WriterHistoryOdbcSchema_format(sql, sizeof(sql), WRITER_HISTORY_ODBC_SCHEMA_DS, &history->settings,
                                        history->writerIdText, &failure)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, failure);
        return 0;
    }
    const Created created = create(history, sql, ObjectKind::kTable, METHOD_NAME, "create durable subscription table");
    if (created == Created::kFailed) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "create durable subscription table");
        return 0;
    }
    // kNew, kAccepted and an existing table under restore all skip this block and count as
    // success.
    if (created == Created::kExisting && !history->settings.restore) {
        if (!WriterHistoryOdbcPlugin_dropDurSubTable(history, 0)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "drop durable subscription table");
            return 0;
        }
        if (!executeChecked(history, sql, 1, METHOD_NAME, "create durable subscription table")) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "create durable subscription table");
            return 0;
        }
    }
    return 1;
}

int32_t WriterHistoryOdbcPlugin_dropDurSubTable(struct WriterHistoryOdbc *history, int32_t ignoreErrors) noexcept
{
    return dropTable(history, "DROP TABLE DS%s", ignoreErrors, "WriterHistoryOdbcPlugin_dropDurSubTable",
                     "drop durable subscription table");
}

// Expects a complete CREATE INDEX text with the suffix already filled in. An index that exists
// counts as success, so calling it again for the same index is harmless; the definition of the
// existing index is not compared with the text.
int32_t WriterHistoryOdbcPlugin_createIndex(struct WriterHistoryOdbc *history, const char *sql) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createIndex";
    if (create(history, sql, ObjectKind::kIndex, METHOD_NAME, "create index") == Created::kFailed) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "create index");
        return 0;
    }
    return 1;
}
