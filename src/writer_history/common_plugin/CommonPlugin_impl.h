/* What the shared writer-history parts' own files share. */
#ifndef writer_history_common_plugin_CommonPlugin_impl_h
#define writer_history_common_plugin_CommonPlugin_impl_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Math.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

namespace zeph::writer_history::detail {

/* A pool of size-byte records aligned to 8, without a lock of its own
 * (the owning history serialises every call): initial records (clamped to
 * 0..maximal), maximal negative for no limit, doubling growth. */
inline VRAKFastBufferPool *newPool(int32_t size, const char *typeName, int32_t initial, int32_t maximal,
                                   int32_t zeroFill)
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    if (initial < 0) {
        initial = 0;
    }
    if (maximal >= 0 && initial > maximal) {
        initial = maximal;
    }
    property.growth.initial = initial;
    property.growth.maximal = maximal < 0 ? VRAK_FAST_BUFFER_POOL_UNLIMITED : maximal;
    property.growth.increment = VRAK_FAST_BUFFER_POOL_GROWTH_DOUBLE;
    property.zeroBufferContent = zeroFill;
    return VRAKFastBufferPool_newWithParams(size, 8, NULL, NULL, NULL, NULL, &property, typeName, 0);
}

/* The node level bound for a skiplist expecting m records under a cap k
 * (a power of two): log2(k) when m, read unsigned, exceeds k (every
 * negative "no limit" m among them); 1 for m = 1; log2(m) for 1 < m <= k;
 * the level limit for m = 0. */
inline uint8_t nodeLevelBound(int32_t m, uint32_t k)
{
    if ((uint32_t)m > k) {
        return (uint8_t)ORXOsapiUtility_log2(k, 0);
    }
    if (m == 0) {
        return VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    if (m == 1) {
        return 1;
    }
    const uint32_t level = ORXOsapiUtility_log2((uint32_t)m, 0);
    return (uint8_t)(level > VRAK_SKIPLIST_LEVEL_LIMIT ? VRAK_SKIPLIST_LEVEL_LIMIT : level);
}

inline bool isIntervalListReady(const VRAKSequenceNumberIntervalList *list)
{
    return list->magic == VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_MAGIC;
}

/* target := source, interval by interval; false when the target's pool
 * ran out (the caller logs). */
inline bool copyIntervalList(VRAKSequenceNumberIntervalList *target, const VRAKSequenceNumberIntervalList *source)
{
    VRAKSequenceNumberIntervalList_clear(target);
    return VRAKSequenceNumberIntervalList_merge(target, NULL, source) != 0;
}

/* The record that restarts a prefix recomputation when the record of node
 * leaves its list: the successor, whose caches counted the leaving record,
 * or without one the predecessor, so that the intersection over the
 * remaining records is still recomputed (null when none remains). */
inline void *recordTakingOverFrom(const VRAKSkiplistNode *node)
{
    const VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(node);
    if (next == NULL) {
        next = VRAKSkiplistNode_getPrev(node);
    }
    return next == NULL ? NULL : next->userData;
}

/* One buffer a prepared statement binds: an input parameter (sqlType set)
 * or a result column. capacity is the buffer's bytes (0 for a fixed-size
 * value); length is its indicator (null for none). action names the bind
 * in a failure line. */
struct BoundBuffer {
    int16_t cType;
    int16_t sqlType;
    void *value;
    int64_t capacity;
    int64_t *length;
    const char *action;
};

/* One statement of a manager: where the handle goes, the SQL with one %s
 * for the table suffix, the parameters (numbered from 1 in order) and the
 * result columns (likewise). */
struct StatementPreparation {
    DLDRIVERSqlHandle *stmt;
    const char *format;
    const BoundBuffer *parameters;
    int parameterCount;
    const BoundBuffer *columns;
    int columnCount;
};

/* How preparing a statement ends; TOO_LONG is the caller's to log (the
 * table suffix makes the SQL longer than a statement may be), FAILED was
 * logged through the ODBC diagnostics. */
enum class Prepared { OK, TOO_LONG, FAILED };

inline bool statementSucceeded(const DLDRIVEROdbc *odbc, DLDRIVERSqlHandle stmt, DLDRIVERSqlReturn rc,
                               const char *method, const char *action)
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0, 1, method,
                                                   action) != 0;
}

/* Allocates the statement on connection, formats its SQL, binds its
 * parameters and columns, and prepares it. On failure *p.stmt is the
 * caller's to free (null when allocation failed). */
inline Prepared prepareStatement(const DLDRIVEROdbc *odbc, DLDRIVERSqlHandle connection, const char *tableSuffix,
                                 const StatementPreparation &p, const char *method)
{
    DLDRIVERSqlReturn rc = odbc->SQLAllocStmt(connection, p.stmt);
    if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, connection, odbc, 0, 1,
                                                 method, "allocate statement")) {
        *p.stmt = NULL;
        return Prepared::FAILED;
    }
    char sql[WRITER_HISTORY_SQL_STATEMENT_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), p.format, tableSuffix)) {
        return Prepared::TOO_LONG;
    }
    for (int i = 0; i < p.parameterCount; ++i) {
        const BoundBuffer &b = p.parameters[i];
        rc = odbc->SQLBindParameter(*p.stmt, (uint16_t)(i + 1), WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, b.cType, b.sqlType,
                                    0, 0, b.value, b.capacity, b.length);
        if (!statementSucceeded(odbc, *p.stmt, rc, method, b.action)) {
            return Prepared::FAILED;
        }
    }
    for (int i = 0; i < p.columnCount; ++i) {
        const BoundBuffer &b = p.columns[i];
        rc = odbc->SQLBindCol(*p.stmt, (uint16_t)(i + 1), b.cType, b.value, b.capacity, b.length);
        if (!statementSucceeded(odbc, *p.stmt, rc, method, b.action)) {
            return Prepared::FAILED;
        }
    }
    rc = odbc->SQLPrepare(*p.stmt, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS);
    return statementSucceeded(odbc, *p.stmt, rc, method, "prepare statement") ? Prepared::OK : Prepared::FAILED;
}

/* Binds the VARBINARY and VARCHAR parameters of a prepared statement
 * again, then executes it: the SQLite driver keeps the length such a
 * parameter had at the statement's first execution, so a longer value
 * later would be stored cut short. The driver's result, or that of the
 * first bind that failed. */
inline DLDRIVERSqlReturn executeRebound(const DLDRIVEROdbc *odbc, DLDRIVERSqlHandle stmt, const BoundBuffer *parameters,
                                        int count)
{
    for (int i = 0; i < count; ++i) {
        const BoundBuffer &b = parameters[i];
        if (b.sqlType != WRITER_HISTORY_ODBC_SQL_VARBINARY && b.sqlType != WRITER_HISTORY_ODBC_SQL_VARCHAR) continue;
        const DLDRIVERSqlReturn rc =
            odbc->SQLBindParameter(stmt, (uint16_t)(i + 1), WRITER_HISTORY_ODBC_SQL_PARAM_INPUT, b.cType, b.sqlType, 0,
                                   0, b.value, b.capacity, b.length);
        if (rc != DLDRIVER_SQL_SUCCESS && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) return rc;
    }
    return odbc->SQLExecute(stmt);
}

/* The virtual GUID as a 16-byte binary parameter. */
inline BoundBuffer guidParameter(MIGRtpsGuid *guid, int64_t *length)
{
    return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_BINARY, WRITER_HISTORY_ODBC_SQL_BINARY, guid, 16, length,
                       "bind virtual_guid parameter"};
}

/* A 64-bit result column with its indicator, so that SQL NULL and odd
 * lengths are seen. */
inline BoundBuffer snColumn(int64_t *value, int64_t *indicator, const char *action)
{
    return BoundBuffer{WRITER_HISTORY_ODBC_SQL_C_SBIGINT, 0, value, 0, indicator, action};
}

} // namespace zeph::writer_history::detail

#endif /* writer_history_common_plugin_CommonPlugin_impl_h */
