/* Crypto tokens of a durable writer history: the writer's crypto tokens and
 * key-revision crypto tokens kept in the token columns of its WH row.
 *
 * At restore the row's columns are read into the history's two buffers;
 * the writer-history driver borrows them (getCryptoTokens) while it
 * re-encodes what the database kept and gives them back
 * (returnCryptoTokens); the last return wipes and frees them, as the
 * tokens are of no further use once the stored data is re-encoded. New
 * key-revision state goes straight to the row
 * (storeKeyRevisionInterceptorState).
 *
 * The database file is outside input: the length columns are checked
 * against WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX and against what the token
 * columns really hold, and the history's buffers are replaced only once
 * both columns have been read whole. Token blocks hold key material: they
 * are wiped before they are freed. The row is named through its id, a
 * checked table suffix, and every value is a bound parameter.
 *
 * Runs under the history's exclusive area, as every history operation.
 */
#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace {

const char *const GET_METHOD = "WriterHistoryOdbcPlugin_getCryptoTokens";
const char *const RETURN_METHOD = "WriterHistoryOdbcPlugin_returnCryptoTokens";
const char *const STORE_METHOD = "WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState";
const char *const RESTORE_METHOD = "WriterHistoryOdbcRestore_restoreCryptoTokens";

constexpr size_t kStatementSize = 1024;
constexpr int16_t kSqlCLong = 4;   /* SQL_C_SLONG */
constexpr int16_t kSqlInteger = 4; /* SQL_INTEGER */
constexpr uint16_t kSqlUnbind = 2; /* SQL_UNBIND */

void wipeAndFree(struct VRAKBuffer *buffer) noexcept
{
    if (buffer->pointer != nullptr) {
        volatile char *p = buffer->pointer;
        for (int32_t i = 0; i < buffer->length; ++i) p[i] = 0;
        ORXOsapiHeap_freeArray(buffer->pointer);
    }
    buffer->pointer = nullptr;
    buffer->length = 0;
}

bool refused(const struct WriterHistoryOdbc *history, const char *method) noexcept
{
    if (history == nullptr || history->notAllowed) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                      "Operations on the ODBC writer history are not allowed due to previous error\n");
        return true;
    }
    return false;
}

bool ok(const struct WriterHistoryOdbc *history, DLDRIVERSqlReturn rc, const char *method, const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, history->directStatement,
                                                   &history->connection->driver, 0, 1, method, action) != 0;
}

/* The lengths of the row's two token columns, as the length columns give
 * them. */
struct TokenLengths {
    int32_t tokens;
    int32_t keyRevisionTokens;
};

/* Runs a one-row SELECT of the writer's row (format has one %s, the id)
 * with its columns bound by bindColumns; 1 with the row fetched, 0 logged. The
 * statement is closed and its columns unbound on every path. */
template <typename Bind>
bool selectRow(struct WriterHistoryOdbc *history, const char *format, const char *action, Bind bindColumns) noexcept
{
    struct DLDRIVEROdbc *odbc = &history->connection->driver;
    char sql[kStatementSize];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), format, history->writerIdText)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, RESTORE_METHOD, ORX_LOG_ANY_FAILURE_s, "sql string too long");
        return false;
    }
    bool done =
        ok(history, odbc->SQLExecDirect(history->directStatement, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS),
           RESTORE_METHOD, action) &&
        bindColumns(odbc) &&
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(history->directStatement), history->directStatement, odbc,
                                     RESTORE_METHOD, action) == WRITER_HISTORY_ODBC_ROW;
    /* The bound addresses are the caller's frame: close and unbind. */
    (void)odbc->SQLFreeStmt(history->directStatement, DLDRIVER_SQL_CLOSE);
    (void)odbc->SQLFreeStmt(history->directStatement, kSqlUnbind);
    return done;
}

/* A stored token length: 0 to WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX. */
bool isTokenLength(int32_t length) noexcept { return length >= 0 && length <= WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX; }

bool readLengths(struct WriterHistoryOdbc *history, TokenLengths *lengths) noexcept
{
    int64_t indicators[2] = {0, 0};
    const bool read = selectRow(
        history, "SELECT crypto_tokens_length, key_revision_crypto_tokens_length FROM WH WHERE id='%s'",
        "select crypto tokens length", [&](struct DLDRIVEROdbc *odbc) {
            return ok(history,
                      odbc->SQLBindCol(history->directStatement, 1, kSqlCLong, &lengths->tokens, 0, &indicators[0]),
                      RESTORE_METHOD, "bind crypto_tokens_length column") &&
                   ok(history,
                      odbc->SQLBindCol(history->directStatement, 2, kSqlCLong, &lengths->keyRevisionTokens, 0,
                                       &indicators[1]),
                      RESTORE_METHOD, "bind key_revision_crypto_tokens_length column");
        });
    if (!read) return false;
    if (indicators[0] < 0 || indicators[1] < 0 || !isTokenLength(lengths->tokens) ||
        !isTokenLength(lengths->keyRevisionTokens)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, RESTORE_METHOD, ORX_LOG_ANY_FAILURE_s,
                                "crypto token lengths out of range");
        return false;
    }
    return true;
}

/* Reads one token column of length bytes into a new block (*column); the
 * column must hold exactly length bytes. */
bool readColumn(struct WriterHistoryOdbc *history, const char *format, const char *action, int32_t length,
                struct VRAKBuffer *column) noexcept
{
    *column = {0, nullptr};
    if (!ORXOsapiHeap_allocateArray(&column->pointer, length, char)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, RESTORE_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd,
                                (int)length, 1);
        return false;
    }
    column->length = length;
    int64_t indicator = 0;
    int64_t fetched = 0;
    const bool read =
        selectRow(history, format, action,
                  [&](struct DLDRIVEROdbc *odbc) {
                      return ok(history,
                                odbc->SQLBindCol(history->directStatement, 1, WRITER_HISTORY_ODBC_SQL_C_BINARY,
                                                 column->pointer, length, &indicator),
                                RESTORE_METHOD, action);
                  }) &&
        WriterHistoryOdbc_checkColumnLength(indicator, length, &fetched) && fetched == length;
    if (!read) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, RESTORE_METHOD, ORX_LOG_ANY_FAILURE_s, action);
        wipeAndFree(column);
    }
    return read;
}

} // namespace

int32_t WriterHistoryOdbcPlugin_getCryptoTokens(struct ZEPH_WriterHistory_Plugin *, struct VRAKBuffer **tokens,
                                                struct VRAKBuffer **keyRevisionTokens,
                                                struct WriterHistoryOdbc *history) ORX_NOEXCEPT
{
    if (tokens != nullptr) *tokens = nullptr;
    if (keyRevisionTokens != nullptr) *keyRevisionTokens = nullptr;
    if (tokens == nullptr || refused(history, GET_METHOD)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    *tokens = &history->cryptoTokens;
    if (keyRevisionTokens != nullptr) *keyRevisionTokens = &history->keyRevisionCryptoTokens;
    ++history->cryptoTokenLoanCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_returnCryptoTokens(struct ZEPH_WriterHistory_Plugin *,
                                                   struct WriterHistoryOdbc *history, struct VRAKWorker *) ORX_NOEXCEPT
{
    if (refused(history, RETURN_METHOD)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (history->cryptoTokenLoanCount > 0 && --history->cryptoTokenLoanCount > 0) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    WriterHistoryOdbcPlugin_releaseCryptoTokens(history);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(struct ZEPH_WriterHistory_Plugin *,
                                                                 struct WriterHistoryOdbc *history,
                                                                 const struct VRAKBuffer *state,
                                                                 struct VRAKWorker *) ORX_NOEXCEPT
{
    if (refused(history, STORE_METHOD)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (state == nullptr || state->length < 0 || (state->length > 0 && state->pointer == nullptr) ||
        history->connection == nullptr || history->directStatement == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, STORE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    char sql[kStatementSize];
    if (!WriterHistoryOdbc_formatStatement(
            sql, sizeof(sql),
            "UPDATE WH SET key_revision_crypto_tokens_length=?, key_revision_crypto_tokens=? WHERE id='%s'",
            history->writerIdText)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, STORE_METHOD, ORX_LOG_ANY_FAILURE_s, "sql string too long");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct DLDRIVEROdbc *odbc = &history->connection->driver;
    int32_t length = state->length;
    int64_t indicator = state->pointer != nullptr ? state->length : WRITER_HISTORY_ODBC_SQL_NULL_DATA;
    const bool stored =
        ok(history,
           odbc->SQLBindParameter(history->directStatement, 1, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, kSqlCLong,
                                  kSqlInteger, 0, 0, &length, 0, nullptr),
           STORE_METHOD, "bind key_revision_crypto_token_length parameter") &&
        ok(history,
           odbc->SQLBindParameter(history->directStatement, 2, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT,
                                  WRITER_HISTORY_ODBC_SQL_C_BINARY, WRITER_HISTORY_ODBC_SQL_BINARY, 0, 0,
                                  state->pointer, state->length, &indicator),
           STORE_METHOD, "bind key_revision_crypto_tokens parameter") &&
        ok(history, odbc->SQLExecDirect(history->directStatement, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS),
           STORE_METHOD, "update writer history record");
    /* The bound addresses are this frame's: unbind before returning. */
    (void)odbc->SQLFreeStmt(history->directStatement, zeph::writer_history::detail::kSqlResetParams);
    return stored ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t WriterHistoryOdbcRestore_restoreCryptoTokens(struct WriterHistoryOdbc *history) ORX_NOEXCEPT
{
    if (history == nullptr || history->connection == nullptr || history->directStatement == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, RESTORE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    TokenLengths lengths = {0, 0};
    if (!readLengths(history, &lengths)) return 0;
    struct VRAKBuffer tokens = {0, nullptr};
    struct VRAKBuffer keyRevisionTokens = {0, nullptr};
    if (lengths.tokens > 0) {
        if (!readColumn(history, "SELECT crypto_tokens FROM WH WHERE id='%s'", "select crypto tokens", lengths.tokens,
                        &tokens)) {
            return 0;
        }
        /* Key-revision tokens only come with crypto tokens. */
        if (lengths.keyRevisionTokens > 0 &&
            !readColumn(history, "SELECT key_revision_crypto_tokens FROM WH WHERE id='%s'",
                        "select key revision crypto tokens", lengths.keyRevisionTokens, &keyRevisionTokens)) {
            wipeAndFree(&tokens);
            return 0;
        }
    }
    WriterHistoryOdbcPlugin_releaseCryptoTokens(history);
    history->cryptoTokens = tokens;
    history->keyRevisionCryptoTokens = keyRevisionTokens;
    return 1;
}

void WriterHistoryOdbcPlugin_releaseCryptoTokens(struct WriterHistoryOdbc *history) ORX_NOEXCEPT
{
    wipeAndFree(&history->keyRevisionCryptoTokens);
    wipeAndFree(&history->cryptoTokens);
}
