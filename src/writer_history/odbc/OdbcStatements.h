/* The prepared statements of a durable writer history: the 58 handles in
 * their preparation order, the builders that compose, bind and prepare
 * each, and the table that says under which settings each exists.
 *
 *     WriterHistoryOdbcPlugin_prepareStatements(history);  // at creation
 *     ... copy values into the row buffers, WriterHistoryOdbcPlugin_execute(history, history->statements.x) ...
 *     WriterHistoryOdbcPlugin_freeStatements(history);     // at teardown
 *
 * Every statement is bound once to the history's row buffers
 * (OdbcRecords.h). A VARBINARY parameter is also recorded, and
 * WriterHistoryOdbcPlugin_execute binds it again before each execution:
 * the SQLite driver keeps the length such a parameter had at the
 * statement's first execution, so a longer value later would be stored
 * cut short and a shorter one padded with stale bytes. A builder allocates its handle on the connection handle
 * of its kind, composes its text with WriterHistoryOdbc_formatStatement
 * (the table suffix is the only %s the format sees; the other pieces are
 * composed first), binds parameters and columns, prepares, and for the
 * statements marked so commits the transactional handle; a failed
 * preparation or commit then rolls that handle back. A builder that fails
 * logs the step and leaves its handle for freeStatements.
 *
 * Runs under the writer's exclusive area, as every history operation.
 */
#ifndef writer_history_odbc_OdbcStatements_h
#define writer_history_odbc_OdbcStatements_h

#include <stddef.h>
#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/Export.h"
#include "writer_history/odbc/OdbcRecords.h"

/* Preparation conditions of the handle table. */
#define WRITER_HISTORY_ODBC_WHEN_ALWAYS 0
#define WRITER_HISTORY_ODBC_WHEN_KEYED 1
#define WRITER_HISTORY_ODBC_WHEN_KEYED_SN 2 /* keyed and instance SNs tracked */
#define WRITER_HISTORY_ODBC_WHEN_ACK 3      /* app ack or durable subscriptions */
#define WRITER_HISTORY_ODBC_WHEN_APP_ACK 4
#define WRITER_HISTORY_ODBC_WHEN_DUR_SUB 5
/* Connection handle kinds. */
#define WRITER_HISTORY_ODBC_HANDLE_AUTOCOMMIT 0
#define WRITER_HISTORY_ODBC_HANDLE_TRANSACTIONAL 1
#define WRITER_HISTORY_ODBC_HANDLE_ITERATION 2

/* The handle table: X(handle, condition, kind, commitAfterPreparing), in
 * preparation order. updateInstanceKeyStmt is prepared for keyed writers
 * only: an unkeyed writer has no instance table and no key-data column, so
 * its text ("UPDATE WI... SET  WHERE ...") is refused by SQLite at
 * preparation, and only keyed writers replace an instance's key. */
#define WRITER_HISTORY_ODBC_STATEMENT_TABLE(X)                                                                         \
    X(selectInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                                        \
    X(selectInstanceIterationStmt, KEYED, ITERATION, 0)                                                                \
    X(selectInstanceIterationBySnStmt, KEYED_SN, ITERATION, 0)                                                         \
    X(selectUnregisteredInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                            \
    X(selectAliveOrDisposedInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                         \
    X(findInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                                          \
    X(getInstancesStmt, KEYED, AUTOCOMMIT, 0)                                                                          \
    X(insertInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                                        \
    X(updateInstanceAutoStmt, KEYED, AUTOCOMMIT, 0)                                                                    \
    X(updateInstanceManualStmt, KEYED, TRANSACTIONAL, 1)                                                               \
    X(deleteInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                                        \
    X(findDisposedInstancesStmt, KEYED, ITERATION, 0)                                                                  \
    X(findOldestDisposedInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                            \
    X(findOldestAliveInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                               \
    X(countInstanceNonReclaimableSamplesStmt, KEYED, AUTOCOMMIT, 0)                                                    \
    X(getSampleInstanceStmt, KEYED, AUTOCOMMIT, 0)                                                                     \
    X(deleteInstanceSamplesStmt, KEYED, AUTOCOMMIT, 0)                                                                 \
    X(selectSampleStmt, ALWAYS, AUTOCOMMIT, 0)                                                                         \
    X(selectNextRelevantStmt, ALWAYS, AUTOCOMMIT, 0)                                                                   \
    X(selectSampleIterationStmt, ALWAYS, ITERATION, 0)                                                                 \
    X(selectVirtualSampleIterationStmt, ALWAYS, ITERATION, 0)                                                          \
    X(findSampleStmt, ALWAYS, AUTOCOMMIT, 0)                                                                           \
    X(insertSampleStmt, ALWAYS, TRANSACTIONAL, 1)                                                                      \
    X(updateSampleStmt, ALWAYS, AUTOCOMMIT, 1)                                                                         \
    X(updateInstanceKeyStmt, KEYED, AUTOCOMMIT, 1)                                                                     \
    X(updateSamplePayloadStmt, ALWAYS, AUTOCOMMIT, 1)                                                                  \
    X(deleteSampleStmt, ALWAYS, TRANSACTIONAL, 1)                                                                      \
    X(countInstanceSamplesStmt, KEYED, AUTOCOMMIT, 0)                                                                  \
    X(findOldestInstanceSampleStmt, KEYED, AUTOCOMMIT, 0)                                                              \
    X(findOldestKeepIfPossibleSampleStmt, ALWAYS, AUTOCOMMIT, 0)                                                       \
    X(findOldestKeepIfPossibleInstanceSampleStmt, KEYED, AUTOCOMMIT, 0)                                                \
    X(pruneLifespanExpiredPerInstanceStmt, KEYED, TRANSACTIONAL, 1)                                                    \
    X(pruneLifespanExpiredStmt, ALWAYS, TRANSACTIONAL, 1)                                                              \
    X(setReclaimableStmt, ALWAYS, TRANSACTIONAL, 1)                                                                    \
    X(changeElapsedToPossibleForReclaimSnStmt, ALWAYS, TRANSACTIONAL, 1)                                               \
    X(changeElapsedToKeepIfPossibleIfAckStmt, ACK, TRANSACTIONAL, 1)                                                   \
    X(changeKeepToKeepIfPossibleIfAckStmt, ACK, TRANSACTIONAL, 1)                                                      \
    X(changeKeepToKeepIfPossibleForKeepDurationIfAckStmt, ACK, TRANSACTIONAL, 1)                                       \
    X(changeNotElapsedToKeepIfPossibleForKeepDurationIfAckStmt, ACK, TRANSACTIONAL, 1)                                 \
    X(changeAppAckStateIfAckStmt, APP_ACK, TRANSACTIONAL, 1)                                                           \
    X(changeAppAckStateStmt, APP_ACK, TRANSACTIONAL, 1)                                                                \
    X(changeDurAckStateIfAckStmt, DUR_SUB, TRANSACTIONAL, 1)                                                           \
    X(changeDurAckStateIfAckForProtocolStmt, DUR_SUB, TRANSACTIONAL, 1)                                                \
    X(changeDurAckStateStmt, DUR_SUB, TRANSACTIONAL, 1)                                                                \
    X(changeDurAckStateForProtocolStmt, DUR_SUB, TRANSACTIONAL, 1)                                                     \
    X(changeKeepToElapsedForKeepDurationStmt, ALWAYS, TRANSACTIONAL, 1)                                                \
    X(changeKeepToNotElapsedForReclaimSnStmt, ALWAYS, TRANSACTIONAL, 1)                                                \
    X(changeKeepToPossibleForKeepDurationStmt, ALWAYS, TRANSACTIONAL, 1)                                               \
    X(changeKeepToPossibleForReclaimSnStmt, ALWAYS, TRANSACTIONAL, 1)                                                  \
    X(changeNotElapsedToPossibleForKeepDurationStmt, ALWAYS, TRANSACTIONAL, 1)                                         \
    X(countNonReclaimableSamplesStmt, ALWAYS, AUTOCOMMIT, 0)                                                           \
    X(countProtocolUnackedSamplesStmt, ALWAYS, AUTOCOMMIT, 0)                                                          \
    X(updateNextDeadlineStmt, KEYED, AUTOCOMMIT, 0)                                                                    \
    X(updateWriterHistoryRowStmt, ALWAYS, TRANSACTIONAL, 1)                                                            \
    X(earliestDeadlineStmt, KEYED, AUTOCOMMIT, 0)                                                                      \
    X(lastInstanceDeadlineExpiredStmt, KEYED, AUTOCOMMIT, 0)                                                           \
    X(findOldestNonReclaimableSampleStmt, ALWAYS, AUTOCOMMIT, 0)                                                       \
    X(findOldestNonExpiredSampleStmt, ALWAYS, AUTOCOMMIT, 0)

#define WRITER_HISTORY_ODBC_STATEMENT_FIELD(NAME, WHEN, KIND, COMMIT) DLDRIVERSqlHandle NAME;
#define WRITER_HISTORY_ODBC_STATEMENT_COUNT_ONE(NAME, WHEN, KIND, COMMIT) +1
#define WRITER_HISTORY_ODBC_STATEMENT_COUNT                                                                            \
    (0 WRITER_HISTORY_ODBC_STATEMENT_TABLE(WRITER_HISTORY_ODBC_STATEMENT_COUNT_ONE))

ORX_EXTERN_C_BEGIN

struct WriterHistoryOdbc;

/* The statement handles of a history (null when absent). */
struct WriterHistoryOdbcStatements {
    WRITER_HISTORY_ODBC_STATEMENT_TABLE(WRITER_HISTORY_ODBC_STATEMENT_FIELD)
};

/* A VARBINARY parameter of a prepared statement, bound again before each
 * execution with the length its indicator then holds. */
struct WriterHistoryOdbcRebind {
    DLDRIVERSqlHandle statement;
    void *value;
    int64_t bufferLength; /* bytes at value */
    int64_t *indicator;   /* this execution's length, or NULL data */
    uint16_t number;      /* of the parameter, from 1 */
    int16_t cType;
    int16_t sqlType;
};
/* The statements with VARBINARY parameters (instance inserts and updates,
 * sample inserts and updates) have at most two per encapsulation each. */
#define WRITER_HISTORY_ODBC_REBIND_MAX (8 * WRITER_HISTORY_ODBC_ENCAPSULATION_MAX + 8)
/* The recorded parameters of a history's statements, those of one
 * statement next to each other (a builder binds all of its own). */
struct WriterHistoryOdbcRebinds {
    uint16_t count;
    struct WriterHistoryOdbcRebind parameter[WRITER_HISTORY_ODBC_REBIND_MAX];
};

/* One entry of the handle table. */
struct WriterHistoryOdbcStatementEntry {
    const char *handleName;
    size_t handleOffset; /* of the handle in struct WriterHistoryOdbcStatements */
    int32_t condition;   /* WRITER_HISTORY_ODBC_WHEN_* */
    int32_t handleKind;  /* WRITER_HISTORY_ODBC_HANDLE_* */
    int32_t commitAfterPreparing;
    int32_t (*build)(struct WriterHistoryOdbc *history);
    const char *failureMessage; /* logged by prepareStatements */
};

/* The handle table, WRITER_HISTORY_ODBC_STATEMENT_COUNT entries. */
ORXDllExport const struct WriterHistoryOdbcStatementEntry *WriterHistoryOdbcPlugin_getStatementTable(void) ORX_NOEXCEPT;
/* The entry's handle field in the history. */
ORXDllExport DLDRIVERSqlHandle *
WriterHistoryOdbcPlugin_getStatementHandle(struct WriterHistoryOdbc *history,
                                           const struct WriterHistoryOdbcStatementEntry *entry) ORX_NOEXCEPT;
/* Whether the entry's condition holds for the history's settings. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_isStatementPrepared(
    const struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcStatementEntry *entry) ORX_NOEXCEPT;
/* Prepares, in table order, every statement whose condition holds; stops
 * at the first failure (logged with the entry's message). 1 or 0. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_prepareStatements(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
/* Executes a prepared statement of the history (or one of its other
 * handles): binds its recorded VARBINARY parameters again, then
 * SQLExecute. The driver's result, or that of the first bind that failed.
 * No allocation. */
ORXDllExport DLDRIVERSqlReturn WriterHistoryOdbcPlugin_execute(struct WriterHistoryOdbc *history,
                                                               DLDRIVERSqlHandle statement) ORX_NOEXCEPT;
/* Frees every allocated handle (the error path of a failed preparation
 * included) and nulls it; forgets the recorded parameters. */
ORXDllExport void WriterHistoryOdbcPlugin_freeStatements(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;

/* Builders (1 prepared, 0 failed and logged). */
#define WRITER_HISTORY_ODBC_BUILDER(NAME)                                                                              \
    ORXDllExport int32_t WriterHistoryOdbcPlugin_create##NAME##Statement(struct WriterHistoryOdbc *history)            \
        ORX_NOEXCEPT;
WRITER_HISTORY_ODBC_BUILDER(SelectInstance)
WRITER_HISTORY_ODBC_BUILDER(SelectUnregisteredInstance)
WRITER_HISTORY_ODBC_BUILDER(SelectAliveOrDisposedInstances)
WRITER_HISTORY_ODBC_BUILDER(FindInstance)
WRITER_HISTORY_ODBC_BUILDER(GetInstances)
WRITER_HISTORY_ODBC_BUILDER(InsertInstance)
WRITER_HISTORY_ODBC_BUILDER(DeleteInstance)
WRITER_HISTORY_ODBC_BUILDER(FindDisposedInstances)
WRITER_HISTORY_ODBC_BUILDER(FindOldestDisposedInstance)
WRITER_HISTORY_ODBC_BUILDER(FindOldestAliveInstance)
WRITER_HISTORY_ODBC_BUILDER(DeleteInstanceSamples)
WRITER_HISTORY_ODBC_BUILDER(UpdateInstanceKey)
WRITER_HISTORY_ODBC_BUILDER(UpdateNextDeadline)
WRITER_HISTORY_ODBC_BUILDER(EarliestDeadline)
WRITER_HISTORY_ODBC_BUILDER(LastInstanceDeadlineExpired)
WRITER_HISTORY_ODBC_BUILDER(UpdateWriterHistoryRow)
WRITER_HISTORY_ODBC_BUILDER(SelectSample)
WRITER_HISTORY_ODBC_BUILDER(SelectNextRelevant)
WRITER_HISTORY_ODBC_BUILDER(GetSampleInstance)
WRITER_HISTORY_ODBC_BUILDER(InsertSample)
WRITER_HISTORY_ODBC_BUILDER(UpdateSample)
WRITER_HISTORY_ODBC_BUILDER(UpdateSamplePayload)
WRITER_HISTORY_ODBC_BUILDER(DeleteSample)
WRITER_HISTORY_ODBC_BUILDER(CountInstanceSamples)
WRITER_HISTORY_ODBC_BUILDER(FindOldestInstanceSample)
WRITER_HISTORY_ODBC_BUILDER(FindOldestKeepIfPossibleSample)
WRITER_HISTORY_ODBC_BUILDER(FindOldestKeepIfPossibleInstanceSample)
WRITER_HISTORY_ODBC_BUILDER(PruneLifespanExpiredPerInstance)
WRITER_HISTORY_ODBC_BUILDER(PruneLifespanExpired)
WRITER_HISTORY_ODBC_BUILDER(CountNonReclaimableSamples)
WRITER_HISTORY_ODBC_BUILDER(CountProtocolUnackedSamples)
WRITER_HISTORY_ODBC_BUILDER(CountInstanceNonReclaimableSamples)
WRITER_HISTORY_ODBC_BUILDER(FindOldestNonReclaimableSample)
WRITER_HISTORY_ODBC_BUILDER(FindOldestNonExpiredSample)
WRITER_HISTORY_ODBC_BUILDER(SetReclaimable)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromElapsedToPossibleForReclaimableSnUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToNotElapsedForReclaimableSnUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToPossibleForReclaimableSnUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToElapsedForKeepDurationUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToPossibleForKeepDurationUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromNotElapsedToPossibleForKeepDurationUpdate)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromElapsedToKeepIfPossibleIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToKeepIfPossibleIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromKeepToKeepIfPossibleForKeepDurationIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeFromNotElapsedToKeepIfPossibleForKeepDurationIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeAppAckStateIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeAppAckState)
WRITER_HISTORY_ODBC_BUILDER(ChangeDurAckStateIfAck)
WRITER_HISTORY_ODBC_BUILDER(ChangeDurAckStateIfAckForProtocol)
WRITER_HISTORY_ODBC_BUILDER(ChangeDurAckState)
WRITER_HISTORY_ODBC_BUILDER(ChangeDurAckStateForProtocol)
#undef WRITER_HISTORY_ODBC_BUILDER
/* byKeyHash 0 / bySn 1 */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement(struct WriterHistoryOdbc *history,
                                                                                    int32_t bySn) ORX_NOEXCEPT;
/* autocommit 1: updateInstanceAutoStmt; 0: updateInstanceManualStmt */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createUpdateInstanceStatement(struct WriterHistoryOdbc *history,
                                                                           int32_t autocommit) ORX_NOEXCEPT;
/* virtual 1: selectVirtualSampleIterationStmt; 0: selectSampleIterationStmt */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createSelectSampleIterationStatement(struct WriterHistoryOdbc *history,
                                                                                  int32_t isVirtual) ORX_NOEXCEPT;
/* exact 1: "sn = ?"; 0: the batch form "sn >= ? LIMIT read_batch" (one per
 * remote reader), allocated into *handle. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createFindSampleStatement(struct WriterHistoryOdbc *history,
                                                                       DLDRIVERSqlHandle *handle,
                                                                       int32_t exact) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcStatements_h */
