/* The transaction bracket of a changing operation on a connection, the
 * checkpoint-volume commit, and the list of histories on a connection.
 *
 *     WriterHistoryOdbcPlugin_beginOperation(connection, method);   // checkpoint mode: SAVEPOINT
 *     ... statements; on failure WriterHistoryOdbcPlugin_rollbackTx(connection) ...
 *     WriterHistoryOdbcPlugin_endOperation(connection, method);     // RELEASE
 *     WriterHistoryOdbcPlugin_countCheckpointOperation(history, method);
 *
 * In per-operation mode every operation commits or rolls back its own
 * transaction, so the bracket does nothing. In checkpoint mode one
 * transaction spans many operations: without a savepoint a failed
 * operation's rows would stay in it and be committed with the next
 * checkpoint, while the operation had undone its memory. Each bracketed
 * operation therefore opens a savepoint, rolls back to it on failure and
 * releases it at its end.
 *
 * A checkpoint commit that fails for another reason than a busy database
 * leaves the database behind every history on the connection: all of them
 * are refused from then on. A busy database keeps the transaction open and
 * the operation count, so the next operation (or the timed commit) tries
 * again.
 *
 * Under the connection's exclusive area (the writer's); the history list
 * changes under the plug-in mutex too.
 */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr int32_t kSqlNullTerminated = -3;
/* SQLite's result codes for a database another connection holds. */
constexpr int32_t kSqliteBusy = 5;
constexpr int32_t kSqliteLocked = 6;

enum SavepointStatement { kSavepoint = 0, kRelease = 1, kRollbackTo = 2 };
constexpr const char *kSavepointTexts[3] = {"SAVEPOINT zeph_operation", "RELEASE zeph_operation",
                                            "ROLLBACK TO zeph_operation"};

bool checkpointMode(const struct WriterHistoryOdbcDatabaseConnection *c) noexcept
{
    return !c->perOperationCommit && c->transactionalHandle != nullptr;
}

/* Runs one savepoint statement, preparing it at first use. */
bool runSavepointStatement(struct WriterHistoryOdbcDatabaseConnection *c, SavepointStatement which,
                           const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &c->driver;
    DLDRIVERSqlHandle *stmt = &c->savepointStatements[which];
    if (*stmt == nullptr) {
        DLDRIVERSqlHandle made = nullptr;
        if (!WriterHistoryOdbcPlugin_handleODBCError(odbc->SQLAllocStmt(c->transactionalHandle, &made),
                                                     ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle, odbc,
                                                     0, 1, method, "allocate savepoint statement")) {
            return false;
        }
        if (!WriterHistoryOdbcPlugin_handleODBCError(
                odbc->SQLPrepare(made, (unsigned char *)kSavepointTexts[which], kSqlNullTerminated),
                ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, made, odbc, 0, 1, method, "prepare savepoint statement")) {
            (void)odbc->SQLFreeStmt(made, DLDRIVER_SQL_DROP);
            return false;
        }
        *stmt = made;
    }
    return WriterHistoryOdbcPlugin_handleODBCError(odbc->SQLExecute(*stmt), ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, *stmt,
                                                   odbc, 1, 1, method, kSavepointTexts[which]) != 0;
}

/* Whether the failed commit met a database another connection holds (the
 * failure is logged). */
bool commitFailedBusy(struct WriterHistoryOdbcDatabaseConnection *c, DLDRIVERSqlReturn rc, const char *method) noexcept
{
    char sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE] = {0};
    char message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE] = {0};
    int32_t nativeError = 0;
    if (!WriterHistoryOdbcPlugin_getODBCErrorInfo(sqlState, &nativeError, message, rc,
                                                  ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle,
                                                  &c->driver, method)) {
        return false;
    }
    (void)WriterHistoryOdbcPlugin_logAndCheckODBCError(rc, 0, method, sqlState, nativeError, message,
                                                       "commit transaction");
    return nativeError == kSqliteBusy || nativeError == kSqliteLocked;
}

void unlinkHistory(struct WriterHistoryOdbcDatabaseConnection *c, struct WriterHistoryOdbc *h) noexcept
{
    for (struct WriterHistoryOdbc **link = &c->histories; *link != nullptr; link = &(*link)->nextOnConnection) {
        if (*link == h) {
            *link = h->nextOnConnection;
            h->nextOnConnection = nullptr;
            return;
        }
    }
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_beginOperation(struct WriterHistoryOdbcDatabaseConnection *c,
                                               const char *method) ORX_NOEXCEPT
{
    if (!checkpointMode(c) || c->savepointOpen) return 1;
    if (!runSavepointStatement(c, kSavepoint, method)) return 0;
    c->savepointOpen = 1;
    return 1;
}

int32_t WriterHistoryOdbcPlugin_endOperation(struct WriterHistoryOdbcDatabaseConnection *c,
                                             const char *method) ORX_NOEXCEPT
{
    if (!c->savepointOpen) return 1;
    c->savepointOpen = 0;
    return runSavepointStatement(c, kRelease, method) ? 1 : 0;
}

int32_t WriterHistoryOdbcPlugin_keepOperationChanges(struct WriterHistoryOdbcDatabaseConnection *c,
                                                     const char *method) ORX_NOEXCEPT
{
    if (!c->savepointOpen) return 1;
    /* A failed RELEASE keeps the savepoint: the caller fails the step and
     * the rollback takes it back. */
    if (!runSavepointStatement(c, kRelease, method)) return 0;
    /* The step is kept either way; without a new savepoint the rest of the
     * operation can no longer be rolled back on its own. */
    c->savepointOpen = runSavepointStatement(c, kSavepoint, method) ? 1 : 0;
    return 1;
}

int32_t WriterHistoryOdbcPlugin_rollbackOperation(struct WriterHistoryOdbcDatabaseConnection *c) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_rollbackTx";
    if (!c->savepointOpen) return 1;
    c->savepointOpen = 0;
    /* ROLLBACK TO keeps the savepoint; RELEASE then ends it. */
    const bool ok = runSavepointStatement(c, kRollbackTo, METHOD_NAME);
    return runSavepointStatement(c, kRelease, METHOD_NAME) && ok ? 1 : 0;
}

void WriterHistoryOdbcPlugin_freeSavepointStatements(struct WriterHistoryOdbcDatabaseConnection *c) ORX_NOEXCEPT
{
    for (DLDRIVERSqlHandle &stmt : c->savepointStatements) {
        if (stmt != nullptr && c->driver.SQLFreeStmt != nullptr) (void)c->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        stmt = nullptr;
    }
    c->savepointOpen = 0;
}

int32_t WriterHistoryOdbcPlugin_commitCheckpoint(struct WriterHistoryOdbcDatabaseConnection *c,
                                                 const char *method) ORX_NOEXCEPT
{
    const DLDRIVERSqlReturn rc = c->driver.SQLTransact(nullptr, c->transactionalHandle, DLDRIVER_SQL_COMMIT);
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        c->operationsSinceCommit = 0;
        return 1;
    }
    if (commitFailedBusy(c, rc, method)) return 1; /* tried again by the next operation or the timed commit */
    WriterHistoryOdbcPlugin_refuseConnectionHistories(c);
    return 0;
}

int32_t WriterHistoryOdbcPlugin_countCheckpointOperation(struct WriterHistoryOdbc *h, const char *method) ORX_NOEXCEPT
{
    struct WriterHistoryOdbcDatabaseConnection *c = h->connection;
    if (c->checkpointVolume <= 1 || c->perOperationCommit) return 1;
    if (++c->operationsSinceCommit < c->checkpointVolume) return 1;
    return WriterHistoryOdbcPlugin_commitCheckpoint(c, method);
}

void WriterHistoryOdbcPlugin_refuseConnectionHistories(struct WriterHistoryOdbcDatabaseConnection *c) ORX_NOEXCEPT
{
    for (struct WriterHistoryOdbc *h = c->histories; h != nullptr; h = h->nextOnConnection) h->notAllowed = 1;
}

void WriterHistoryOdbcPlugin_attachHistory(struct WriterHistoryOdbcDatabaseConnection *c,
                                           struct WriterHistoryOdbc *h) ORX_NOEXCEPT
{
    h->nextOnConnection = c->histories;
    c->histories = h;
}

void WriterHistoryOdbcPlugin_detachHistory(struct WriterHistoryOdbcDatabaseConnection *c,
                                           struct WriterHistoryOdbc *h) ORX_NOEXCEPT
{
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        /* Unlinked all the same: the record is about to go. */
        logOdbcFailure(ORX_LOG_BIT_ERROR, "WriterHistoryOdbcPlugin_detachHistory", "take plugin mutex");
        unlinkHistory(c, h);
        return;
    }
    unlinkHistory(c, h);
    ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
}
