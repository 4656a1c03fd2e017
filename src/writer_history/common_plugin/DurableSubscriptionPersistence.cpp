/* The durable subscriptions' rows in the table "DS<suffix>": six prepared
 * statements sharing the manager's name, GUID, SN and interval buffers.
 *
 * The table is outside input: a row read back is checked (fetch not
 * truncated, length indicators within their buffers, the serialized
 * intervals whole and ordered, the SN not negative) before anything is
 * taken from it.
 *
 * Every call runs under the owning history's serialisation; nothing locks.
 */
#include <stddef.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/CommonPlugin_impl.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/DurableSubscription_impl.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

namespace {

using RowManager = WriterHistoryDurableSubscriptionManager;
using RowSubscription = WriterHistoryDurableSubscription;
using RowEntry = WriterHistoryDurableSubscriptionVirtualWriter;
using RowQuorum = WriterHistoryDurableSubscriptionQuorum;

/* What a statement binds, as parameter or as result column. */
enum class Bound { Name, Guid, Sn, Intervals };

// A constant description of one prepared statement. The handle is named by a pointer to member, so
// the same constant plan serves every manager, and createStatement and executePlan need no code
// per statement. The arrays are sized for the largest plans: four parameters for insert and
// update, three result columns for select by name.
struct StatementPlan {
    DLDRIVERSqlHandle RowManager::*stmt;
    // The single %s takes the manager's table suffix when the statement is prepared.
    const char *sql;
    // Must list the buffers in the order of the question marks in sql, since binding goes by
    // position.
    Bound parameters[4];
    int parameterCount;
    // Must follow the order of the select list. The plans without a result set leave it empty with
    // columnCount 0.
    Bound columns[3];
    int columnCount;
    const char *method;
};

const StatementPlan kInsertPlan = {&RowManager::insertStmt,
                                   "INSERT INTO DS%s (ds_name,dw_virtual_guid,last_proto_ack_sn,ack_sn_interval_list) "
                                   "VALUES (?,?,?,?)",
                                   {Bound::Name, Bound::Guid, Bound::Sn, Bound::Intervals},
                                   4,
                                   {},
                                   0,
                                   "WriterHistoryDurableSubscriptionManager_createInsertDurSubStatement"};
// The SET values come before the WHERE keys in the text, so the parameter order is SN, intervals,
// name, GUID and not that of the insert.
const StatementPlan kUpdatePlan = {
    &RowManager::updateStmt,
    "UPDATE DS%s SET last_proto_ack_sn = ?,ack_sn_interval_list = ? WHERE ds_name = ? AND "
    "dw_virtual_guid = ?",
    {Bound::Sn, Bound::Intervals, Bound::Name, Bound::Guid},
    4,
    {},
    0,
    "WriterHistoryDurableSubscriptionManager_createUpdateDurSubStatement"};
// Name and GUID go in as keys, and only the SN and the intervals come back. The double space in
// the text has no effect on the statement.
const StatementPlan kSelectOnePlan = {
    &RowManager::selectOneStmt,
    "SELECT last_proto_ack_sn, ack_sn_interval_list  FROM DS%s WHERE ds_name = ? AND "
    "dw_virtual_guid = ?",
    {Bound::Name, Bound::Guid},
    2,
    {Bound::Sn, Bound::Intervals},
    2,
    "WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement"};
// The GUID arrives in the same guidBuffer that other statements use as a parameter.
// restoreDurSubState takes just the GUID from each row, because the state itself is read through
// select one when the entry is asserted.
const StatementPlan kSelectByNamePlan = {
    &RowManager::selectByNameStmt,
    "SELECT last_proto_ack_sn, ack_sn_interval_list ,dw_virtual_guid FROM DS%s WHERE ds_name = ? ",
    {Bound::Name},
    1,
    {Bound::Sn, Bound::Intervals, Bound::Guid},
    3,
    "WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement"};
// Keyed by name alone, so one execution removes the rows of all virtual writers of that
// subscription.
const StatementPlan kDeletePlan = {&RowManager::deleteStmt,
                                   "DELETE FROM DS%s WHERE ds_name = ?",
                                   {Bound::Name},
                                   1,
                                   {},
                                   0,
                                   "WriterHistoryDurableSubscriptionManager_createDeleteDurSubStatement"};
// The table has one row per virtual writer, so DISTINCT is needed for a name to appear once.
// Without it a subscription with three rows would have its ackUpdateCount raised three times in
// one sweep.
const StatementPlan kSelectNamesPlan = {&RowManager::selectNamesStmt,
                                        "SELECT DISTINCT ds_name FROM DS%s ",
                                        {},
                                        0,
                                        {Bound::Name},
                                        1,
                                        "WriterHistoryDurableSubscriptionManager_createSelectAllDurSubStatement"};

// True when the return code counts as success. Pass allowNoData 1 for an UPDATE or DELETE, where
// ODBC reports SQL_NO_DATA if no row matched and that is a normal outcome here.
bool checkStmt(DLDRIVERSqlReturn rc, RowManager *manager, DLDRIVERSqlHandle stmt, const char *method,
               const char *action, int32_t allowNoData = 0)
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, manager->odbc,
                                                   allowNoData, 1, method, action) != 0;
}

using zeph::writer_history::detail::BoundBuffer;

// Describes a parameter by addresses inside the manager. ODBC reads such buffers when the
// statement executes and not when they are bound, so a caller fills nameBuffer, guidBuffer,
// snValue or intervalBuffer first and executes afterwards.
BoundBuffer parameterOf(RowManager *manager, Bound what)
{
    switch (what) {
    case Bound::Name:
        /* Passed NUL-terminated, without length indicator. */
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_CHAR,
                           WRITER_HISTORY_ODBC_SQL_VARCHAR,
                           manager->nameBuffer,
                           (int64_t)sizeof(manager->nameBuffer),
                           nullptr,
                           "bind ds_name"};
    case Bound::Guid:
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_BINARY, WRITER_HISTORY_ODBC_SQL_BINARY,  &manager->guidBuffer, 16,
                           &manager->guidParameterLength,    "bind dw_virtual_guid parameter"};
    case Bound::Sn:
        return BoundBuffer{
            WRITER_HISTORY_ODBC_SQL_C_SBIGINT, WRITER_HISTORY_ODBC_SQL_BIGINT, &manager->snValue, 0, nullptr,
            "bind last_proto_ack_sn parameter"};
    // The length field carries either the byte count or the SQL NULL marker; persistDurSubState
    // sets it before each write.
    case Bound::Intervals:
    default:
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_BINARY,  WRITER_HISTORY_ODBC_SQL_VARBINARY,
                           manager->intervalBuffer,           manager->intervalBufferSize,
                           &manager->intervalParameterLength, "bind ack_sn_interval_list parameter"};
    }
}

// The result side of parameterOf. Values share the manager's buffers with the parameters, but the
// lengths have fields of their own: a fetch that stores a GUID length must not overwrite
// guidParameterLength, which later writes rely on being 16.
BoundBuffer columnOf(RowManager *manager, Bound what)
{
    switch (what) {
    case Bound::Sn:
        /* With an indicator, so that SQL NULL and odd lengths are seen. */
        return zeph::writer_history::detail::snColumn(&manager->snValue, &manager->snColumnLength,
                                                      "bind last_proto_ack_sn column");
    // Fetches into the same intervalBuffer that writes are serialized into, so a fetched list has
    // to be consumed before the next persistDurSubState.
    case Bound::Intervals:
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_BINARY, 0,
                           manager->intervalBuffer,          manager->intervalBufferSize,
                           &manager->intervalColumnLength,   "bind ack_sn_interval_list column"};
    case Bound::Guid:
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_BINARY, 0, &manager->guidBuffer, 16, &manager->guidColumnLength,
                           "dw_virtual_guid column"};
    case Bound::Name:
    default:
        return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_CHAR,
                           0,
                           manager->nameBuffer,
                           (int64_t)sizeof(manager->nameBuffer),
                           &manager->nameColumnLength,
                           "bind ds_name column"};
    }
}

// Ends the connection's transaction and returns true only if ok was true and the commit succeeded.
// A failed commit falls through to the rollback, so the connection is not left in a half-finished
// transaction. As the connection is the history's regular one, any rows written on it but not yet
// committed are committed or rolled back along with the preparation.
bool commitOrRollBack(RowManager *manager, bool ok, const char *method)
{
    const DLDRIVEROdbc *odbc = manager->odbc;
    if (ok) {
        const DLDRIVERSqlReturn rc = odbc->SQLTransact(nullptr, manager->connection, DLDRIVER_SQL_COMMIT);
        if (WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, manager->connection, odbc,
                                                    0, 1, method, "commit transaction")) {
            return true;
        }
    }
    /* The rollback's own diagnostics are fetched and dropped. */
    const DLDRIVERSqlReturn rc = odbc->SQLTransact(nullptr, manager->connection, DLDRIVER_SQL_ROLLBACK);
    (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, manager->connection, odbc, 0,
                                                  0, method, "rollback transaction");
    return false;
}

// Turns a plan into bound buffers, prepares it and stores the handle straight into the manager's
// field named by the plan. The local arrays may go out of scope afterwards because they merely
// hold addresses of manager fields, which stay valid as long as the manager does.
int32_t createStatement(RowManager *manager, const StatementPlan &plan)
{
    using namespace zeph::writer_history::detail;
    BoundBuffer parameters[4];
    BoundBuffer columns[3];
    for (int i = 0; i < plan.parameterCount; ++i) {
        parameters[i] = parameterOf(manager, plan.parameters[i]);
    }
    for (int i = 0; i < plan.columnCount; ++i) {
        columns[i] = columnOf(manager, plan.columns[i]);
    }
    const StatementPreparation statement = {&(manager->*plan.stmt), plan.sql, parameters,
                                            plan.parameterCount,    columns,  plan.columnCount};
    const Prepared prepared =
        prepareStatement(manager->odbc, manager->connection, manager->tableSuffix, statement, plan.method);
    if (prepared == Prepared::TOO_LONG) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, plan.method, ORX_LOG_ANY_FAILURE_s, "sql string too long");
    }
    // A failed preparation takes the rollback path, and a failed commit makes the call return 0
    // even though the statement was prepared.
    return commitOrRollBack(manager, prepared == Prepared::OK, plan.method) ? 1 : 0;
}

/* Executes the plan's prepared statement with its parameters bound again
 * (the ack interval list changes length between executions). */
DLDRIVERSqlReturn executePlan(RowManager *manager, const StatementPlan &plan)
{
    using namespace zeph::writer_history::detail;
    BoundBuffer parameters[4];
    for (int i = 0; i < plan.parameterCount; ++i) {
        parameters[i] = parameterOf(manager, plan.parameters[i]);
    }
    // The raw return code is passed on unchecked, because persistDurSubState has to tell
    // SQL_NO_DATA from success. The selects and the delete bypass this function: their parameters
    // keep the same address and length form between executions.
    return executeRebound(manager->odbc, manager->*plan.stmt, parameters, plan.parameterCount);
}

// SQL_CLOSE discards the remaining rows but keeps the prepared statement and its bindings, so the
// statement can be executed again. A failure here is reported and does not change the caller's
// result.
void closeCursor(RowManager *manager, DLDRIVERSqlHandle stmt, const char *method)
{
    const DLDRIVERSqlReturn rc = manager->odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    (void)checkStmt(rc, manager, stmt, method, "close SELECT stmt");
}

/* The fetched last_proto_ack_sn: SQL NULL reads as 0; a negative value
 * or an indicator that is not a 64-bit integer's is refused. */
bool readStoredSn(const RowManager *manager, VRAKSequenceNumber *sn)
{
    // Zero is an ordinary stored value, written for an entry whose quorum has no protocol
    // acknowledgement yet. It is accepted here with any indicator from 0 to 8 bytes, before the
    // shared check is asked about other values.
    if (manager->snColumnLength != WRITER_HISTORY_ODBC_SQL_NULL_DATA && manager->snValue == 0 &&
        manager->snColumnLength >= 0 && manager->snColumnLength <= (int64_t)sizeof(int64_t)) {
        *sn = VRAKSequenceNumber{0, 0};
        return true;
    }
    const int32_t verdict = WriterHistoryOdbc_getSnColumn(manager->snValue, manager->snColumnLength, sn);
    // For a column this verdict means SQL NULL, not a missing row.
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) {
        *sn = VRAKSequenceNumber{0, 0};
    }
    return verdict != WRITER_HISTORY_ODBC_REFUSED;
}

// The statement's parameters must already be in the manager's buffers. On true the cursor is open
// and the caller has to close it; on false it has been closed here, so the next execution does not
// meet an open cursor.
bool executeSelect(RowManager *manager, DLDRIVERSqlHandle stmt, const char *method)
{
    if (checkStmt(manager->odbc->SQLExecute(stmt), manager, stmt, method, "execute SELECT stmt")) {
        return true;
    }
    (void)manager->odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    return false;
}

/* Sets the entry's state from the row fetched into the manager's buffers. */
bool takeRow(RowManager *manager, RowEntry *entry, const char *method)
{
    VRAKSequenceNumber last;
    // The SN is validated into a local first. The entry's lastProtoAckSn is assigned further down,
    // once the interval list has been accepted as well.
    if (!readStoredSn(manager, &last)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "restore dur sub state");
        return false;
    }
    if (!WriterHistoryOdbc_readIntervalList(&entry->ackIntervals, manager->intervalBuffer,
                                            manager->intervalColumnLength, manager->intervalBufferSize, method)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "restore dur sub state");
        return false;
    }
    // Recomputed from the parsed list, so the length describes the intervals now held and not the
    // previous write.
    manager->intervalBufferLength = (int32_t)VRAKSequenceNumberIntervalList_getIntervalCount(&entry->ackIntervals) *
                                    VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE;
    /* Below the top level the target is appAckLevelIntervals; the top
     * level's is ackIntervals itself. */
    const RowQuorum *top = (const RowQuorum *)VRAKInlineList_getLast(&entry->quorumList);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&entry->quorumList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        RowQuorum *q = (RowQuorum *)n;
        // Whatever the full quorum acknowledged was also acknowledged by any smaller number of
        // readers, so each lower level receives the same intervals. The top level is skipped
        // because its target is the list just read. Partial progress is not in the row: with
        // quorum 2, an SN acknowledged by one reader before the restart has to be acknowledged
        // again.
        if (q != top &&
            !VRAKSequenceNumberIntervalList_merge(&q->appAckLevelIntervals, nullptr, &entry->ackIntervals)) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "update dur sub quorum");
            return false;
        }
    }
    entry->lastProtoAckSn = last;
    // An SN of 0 means nothing was acknowledged and would give the empty range 1..0. With a stored
    // value of 7, the range 1..7 is applied to all levels.
    if (VRAKSequenceNumber_toBits(&last) >= 1) {
        VRAKSequenceNumberInterval acknowledged;
        memset(&acknowledged, 0, sizeof(acknowledged));
        acknowledged.firstSn = VRAKSequenceNumber{0, 1};
        acknowledged.lastSn = last;
        // Compared with 1 because the function has two failure results, 0 and the out-of-resources
        // code. The caller sees just false and finds out which it was by asking whether the pool
        // is full.
        if (WriterHistoryDurableSubscriptionManager_updateDurSubQuorumState(manager, nullptr, entry, 1, &acknowledged,
                                                                            nullptr) != 1) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "update dur sub quorum");
            return false;
        }
    }
    return true;
}

/* Whether the interval pool, bounded, can take the fetched row: its
 * intervals at every quorum level and one protocol interval per level. A
 * length that is no interval count is left to takeRow to refuse. */
bool poolHoldsRow(const RowManager *manager, const RowEntry *entry)
{
    // A pool without limit always fits, and a length of zero or less, which includes SQL NULL,
    // brings no intervals to store.
    if (manager->intervalMaximum < 0 || manager->intervalColumnLength <= 0 ||
        manager->intervalColumnLength > manager->intervalBufferSize) {
        return true;
    }
    VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(manager->intervalPool, &info);
    // One more than the number of quorum levels, so the estimate leaves room for an extra copy of
    // the list.
    const int64_t levels = (int64_t)VRAKInlineList_getSize(&entry->quorumList) + 1;
    const int64_t intervals = manager->intervalColumnLength / VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE;
    // The pool is shared by all subscriptions, so buffers already in use count too. With quorum 2,
    // 10 buffers in use and 5 stored intervals, the need is 10 + 5 x 3 + 3 = 28, which must not
    // exceed intervalMaximum. The sum is done in 64 bits so that large limits do not overflow.
    return (int64_t)info.buffersInUse + intervals * levels + levels <= (int64_t)manager->intervalMaximum;
}

// sweepNode is not the first member, so the node pointer has to be moved back by its offset; a
// plain cast would point into the middle of the subscription.
RowSubscription *subscriptionOfSweepNode(VRAKInlineListNode *node)
{
    return (RowSubscription *)((char *)node - offsetof(RowSubscription, sweepNode));
}

} // namespace

int32_t WriterHistoryDurableSubscriptionManager_createInsertDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    return createStatement(manager, kInsertPlan);
}

int32_t WriterHistoryDurableSubscriptionManager_createUpdateDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    return createStatement(manager, kUpdatePlan);
}

// Any nonzero byName picks the select by name. The two plans fill different manager fields, so
// both statements can exist at once, which restoreDurSubState depends on.
int32_t WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t byName) noexcept
{
    return createStatement(manager, byName ? kSelectByNamePlan : kSelectOnePlan);
}

int32_t WriterHistoryDurableSubscriptionManager_createDeleteDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    return createStatement(manager, kDeletePlan);
}

int32_t WriterHistoryDurableSubscriptionManager_createSelectAllDurSubStatement(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    return createStatement(manager, kSelectNamesPlan);
}

// Accepts a manager whose statements were created in part or not at all, since null handles are
// skipped. It has to run while the connection is still open.
void WriterHistoryDurableSubscriptionManager_freeStatements(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_delete";
    DLDRIVERSqlHandle RowManager::*const statements[6] = {&RowManager::insertStmt,    &RowManager::updateStmt,
                                                          &RowManager::selectOneStmt, &RowManager::selectByNameStmt,
                                                          &RowManager::deleteStmt,    &RowManager::selectNamesStmt};
    for (DLDRIVERSqlHandle RowManager::*member : statements) {
        DLDRIVERSqlHandle stmt = manager->*member;
        if (stmt == nullptr || manager->odbc == nullptr) {
            continue;
        }
        const DLDRIVERSqlReturn rc = manager->odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
        (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, manager->odbc, 0,
                                                      0, METHOD_NAME, "free statement");
        // Cleared so that a second call does not drop the same handle twice.
        manager->*member = nullptr;
    }
}

// Fills the shared buffers from the entry, then updates or inserts its row. Nothing is committed
// here: the write belongs to the history's open transaction.
int32_t WriterHistoryDurableSubscriptionManager_persistDurSubState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_persistDurSubState";
    if (!zeph::writer_history::detail::copyDurSubName(manager->nameBuffer, subscription->name, METHOD_NAME)) {
        return 0;
    }
    manager->guidBuffer = entry->virtualGuid;
    VRAKBuffer buffer = {0, manager->intervalBuffer};
    // The size limit is enforced during serialization, before any statement runs. With
    // maxIntervals 4 the buffer has 32 bytes, and a list that needs more returns 0 with the stored
    // row untouched.
    if (!VRAKSequenceNumberIntervalList_toBuffer(&entry->ackIntervals, &buffer, manager->intervalBufferSize, 0, 0)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "persist durable subscription");
        return 0;
    }
    manager->intervalBufferLength = buffer.length;
    // An empty list is stored as SQL NULL and not as a zero-length binary; poolHoldsRow treats
    // both as no intervals.
    manager->intervalParameterLength = buffer.length == 0 ? WRITER_HISTORY_ODBC_SQL_NULL_DATA : (int64_t)buffer.length;
    manager->snValue = (int64_t)VRAKSequenceNumber_toBits(&entry->lastProtoAckSn);
    if (entry->persisted) {
        const DLDRIVERSqlReturn rc = executePlan(manager, kUpdatePlan);
        if (!checkStmt(rc, manager, manager->updateStmt, METHOD_NAME, "execute UPDATE stmt", 1)) {
            return 0;
        }
        // The insert is reached only on SQL_NO_DATA or a row count of exactly 0. If the driver has
        // no SQLRowCount, the call fails, or it reports -1 for unknown, the update is taken as
        // done, because inserting on a mere doubt could create a second row for the same key.
        int64_t updated = 1;
        if (rc != DLDRIVER_SQL_NO_DATA &&
            (manager->odbc->SQLRowCount == nullptr ||
             manager->odbc->SQLRowCount(manager->updateStmt, &updated) != DLDRIVER_SQL_SUCCESS || updated != 0)) {
            return 1;
        }
        /* The row is gone (deleted behind the history's back): write it
         * anew rather than lose the state. */
    }
    if (!checkStmt(executePlan(manager, kInsertPlan), manager, manager->insertStmt, METHOD_NAME,
                   "execute INSERT stmt")) {
        return 0;
    }
    // Set only after a successful insert, so a failed first write is tried as an insert again next
    // time.
    entry->persisted = 1;
    return 1;
}

// Loads one entry's row through select one, replacing the contents of all the shared buffers. If
// there is no row the result is 1 and persisted is left alone, so for a new entry the first write
// becomes an insert.
int32_t WriterHistoryDurableSubscriptionManager_restoreDurSubVirtualWriterState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_restoreDurSubVirtualWriterState";
    if (!zeph::writer_history::detail::copyDurSubName(manager->nameBuffer, subscription->name, METHOD_NAME)) {
        return 0;
    }
    DLDRIVERSqlHandle stmt = manager->selectOneStmt;
    manager->guidBuffer = entry->virtualGuid;
    if (!executeSelect(manager, stmt, METHOD_NAME)) {
        return 0;
    }
    // Preset to SQL NULL so that lengths left over from an earlier fetch cannot be taken for this
    // row's.
    manager->snValue = 0;
    manager->snColumnLength = WRITER_HISTORY_ODBC_SQL_NULL_DATA;
    manager->intervalColumnLength = WRITER_HISTORY_ODBC_SQL_NULL_DATA;
    const int32_t verdict = WriterHistoryOdbc_checkFetch(manager->odbc->SQLFetch(stmt), stmt, manager->odbc,
                                                         METHOD_NAME, "fetch dur sub state");
    bool ok = verdict != WRITER_HISTORY_ODBC_REFUSED;
    // Decided before takeRow touches the entry, so a row too large for the pool leaves the entry
    // as it was.
    if (verdict == WRITER_HISTORY_ODBC_ROW && !poolHoldsRow(manager, entry)) {
        DSM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                "restore dur sub state: the stored intervals exceed the interval pool");
        closeCursor(manager, stmt, METHOD_NAME);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        ok = takeRow(manager, entry, METHOD_NAME);
        if (ok) {
            // The row exists, so the next persistDurSubState must update it instead of inserting a
            // duplicate.
            entry->persisted = 1;
            /* The restored state counts from the next recomputation of
             * every changed virtual writer on. */
            zeph::writer_history::detail::markDurAckChanged(manager->virtualWriterList, entry->virtualWriter);
        }
    }
    closeCursor(manager, stmt, METHOD_NAME);
    // takeRow returns a plain bool, so the state of the pool decides whether the failure is
    // reported as out of resources or as a general error.
    if (!ok && zeph::writer_history::detail::isDurSubIntervalPoolFull(manager)) {
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    return ok ? 1 : 0;
}

// Walks the subscription's rows and asserts an entry for each GUID. The by-name cursor stays open
// while select one runs on its own handle, and both use the same manager buffers, so what the loop
// needs is copied out before the nested call and the name is put back after it.
int32_t
WriterHistoryDurableSubscriptionManager_restoreDurSubState(struct WriterHistoryDurableSubscriptionManager *manager,
                                                           struct WriterHistoryDurableSubscription *subscription,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_restoreDurSubState";
    if (!zeph::writer_history::detail::copyDurSubName(manager->nameBuffer, subscription->name, METHOD_NAME)) {
        return 0;
    }
    DLDRIVERSqlHandle stmt = manager->selectByNameStmt;
    if (!executeSelect(manager, stmt, METHOD_NAME)) {
        return 0;
    }
    bool ok = true;
    for (;;) {
        // Reset for each row, otherwise a 16 left from the previous row could hide a length that
        // was not delivered.
        manager->guidColumnLength = 0;
        const int32_t verdict = WriterHistoryOdbc_checkFetch(manager->odbc->SQLFetch(stmt), stmt, manager->odbc,
                                                             METHOD_NAME, "fetch virtual writer state");
        if (verdict != WRITER_HISTORY_ODBC_ROW) {
            ok = verdict == WRITER_HISTORY_ODBC_NO_ROW;
            break;
        }
        if (manager->guidColumnLength != 16) {
            DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "restore dur sub state: dw_virtual_guid is not 16 bytes");
            ok = false;
            break;
        }
        /* Select one reuses the shared buffers for this row's entry. */
        const MIGRtpsGuid virtualGuid = manager->guidBuffer;
        // Starts as a general error, so a failure that sets no reason ends the restore.
        int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        if (WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(manager, &failReason, subscription,
                                                                              &virtualGuid, worker) == nullptr) {
            const bool outOfResources = failReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
            DSM_LOG(outOfResources ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_FATAL, worker, METHOD_NAME,
                    ORX_LOG_ASSERT_FAILURE_s, "durable subscription virtual writer");
            // Running out of resources skips this row and goes on with the next one, and the call
            // can still return 1. The subscription may then have fewer entries than rows; the
            // skipped row stays in the table.
            if (!outOfResources) {
                ok = false;
                break;
            }
        }
        /* The name buffer is the parameter of the open select. */
        memcpy(manager->nameBuffer, subscription->name, sizeof(manager->nameBuffer));
    }
    closeCursor(manager, stmt, METHOD_NAME);
    return ok ? 1 : 0;
}

// Works in two passes: it first collects the names without a subscription, then closes the cursor
// and deletes their rows. The passes cannot be merged, because nameBuffer is both the column being
// fetched and the parameter of the delete. The deletes are left for the history to commit.
int32_t WriterHistoryDurableSubscriptionManager_syncDurSubWithDb(
    struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_syncDurSubWithDb";
    DLDRIVERSqlHandle stmt = manager->selectNamesStmt;
    if (!executeSelect(manager, stmt, METHOD_NAME)) {
        return 0;
    }
    // The list is built from buffers borrowed from the subscription pool. They are mere name
    // holders: only name and sweepNode are used, and they never enter the subscriptions skiplist.
    VRAKInlineList stale;
    VRAKInlineList_init(&stale);
    bool ok = true;
    for (;;) {
        manager->nameColumnLength = 0;
        const int32_t verdict = WriterHistoryOdbc_checkFetch(manager->odbc->SQLFetch(stmt), stmt, manager->odbc,
                                                             METHOD_NAME, "fetch dur sub");
        if (verdict != WRITER_HISTORY_ODBC_ROW) {
            ok = verdict == WRITER_HISTORY_ODBC_NO_ROW;
            break;
        }
        int64_t length = 0;
        // The limit is one below the size of nameBuffer, so the terminator written next fits even
        // after a name of maximum length.
        if (!WriterHistoryOdbc_checkColumnLength(manager->nameColumnLength,
                                                 WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX, &length)) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "ds_name length out of range");
            ok = false;
            break;
        }
        manager->nameBuffer[length] = '\0';
        if (strlen(manager->nameBuffer) != (size_t)length) {
            /* A name with a NUL inside: no subscription can have it, and a
             * delete by its cut form would hit another name's rows. */
            DSM_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "ds_name with an embedded NUL left in place");
            continue;
        }
        // A name that still has a subscription keeps its rows.
        VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&manager->subscriptions, manager->nameBuffer);
        if (node != nullptr) {
            ++((RowSubscription *)node->userData)->ackUpdateCount;
            continue;
        }
        // If the pool has no buffer left, the sweep fails and deletes nothing, not even the names
        // already collected.
        RowSubscription *gone = (RowSubscription *)VRAKFastBufferPool_getBufferWithSize(manager->subscriptionPool, -1);
        if (gone == nullptr) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "durable subscription");
            ok = false;
            break;
        }
        memset(gone, 0, sizeof(*gone));
        memcpy(gone->name, manager->nameBuffer, sizeof(gone->name));
        VRAKInlineList_addNodeToBackEA(&stale, &gone->sweepNode);
    }
    (void)manager->odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    // Testing ok first means that an incomplete collection deletes nothing and that the first
    // failed delete ends the loop. Names not reached keep their rows and are found again by a
    // later sweep.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&stale); ok && n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The delete was bound to the address of nameBuffer when it was prepared, so changing the
        // contents is enough and no rebinding is needed.
        memcpy(manager->nameBuffer, subscriptionOfSweepNode(n)->name, sizeof(manager->nameBuffer));
        ok = checkStmt(manager->odbc->SQLExecute(manager->deleteStmt), manager, manager->deleteStmt, METHOD_NAME,
                       "execute DELETE stmt", 1);
    }
    VRAKInlineListNode *n;
    // Runs after failures too, so that the borrowed buffers return to the pool. Each node is
    // unlinked before its buffer is returned, because the node lives inside that buffer.
    while ((n = VRAKInlineList_getFirst(&stale)) != nullptr) {
        VRAKInlineList_removeNodeEA(&stale, n);
        VRAKFastBufferPool_returnBuffer(manager->subscriptionPool, subscriptionOfSweepNode(n));
    }
    return ok ? 1 : 0;
}
