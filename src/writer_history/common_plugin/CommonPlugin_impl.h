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

namespace writer_history_common_plugin {

/* A pool of size-byte records aligned to 8, without a lock of its own
 * (the owning history serialises every call): initial records (clamped to
 * 0..maximal), maximal negative for no limit, doubling growth. */
inline VRAKFastBufferPool *newPool(int32_t size, const char *typeName, int32_t initial,
                                   int32_t maximal, int32_t zeroFill)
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
    return VRAKFastBufferPool_newWithParams(size, 8, NULL, NULL, NULL, NULL, &property, typeName,
                                            0);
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
inline bool copyIntervalList(VRAKSequenceNumberIntervalList *target,
                             const VRAKSequenceNumberIntervalList *source)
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

/* Allocates *stmt on connection and, when guidParameter is given, binds it
 * as input parameter 1 (16 bytes, binary). false after a failing step
 * (logged through the ODBC diagnostics); *stmt is then the caller's to
 * free (null when allocation failed). */
inline bool allocateStatement(const DLDRIVEROdbc *odbc, DLDRIVERSqlHandle connection,
                              DLDRIVERSqlHandle *stmt, MIGRtpsGuid *guidParameter,
                              int64_t *guidParameterLength, const char *method)
{
    DLDRIVERSqlReturn rc = odbc->SQLAllocStmt(connection, stmt);
    if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, connection,
                                                 odbc, 0, 1, method, "allocate statement")) {
        *stmt = NULL;
        return false;
    }
    if (guidParameter == NULL) {
        return true;
    }
    rc = odbc->SQLBindParameter(*stmt, 1, WRITER_HISTORY_ODBC_SQL_PARAM_INPUT,
                                WRITER_HISTORY_ODBC_SQL_C_BINARY, WRITER_HISTORY_ODBC_SQL_BINARY, 0, 0,
                                guidParameter, 16, guidParameterLength);
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, *stmt, odbc,
                                                   0, 1, method, "bind virtual_guid parameter") != 0;
}

/* Binds result column 1 as a 64-bit integer with its indicator (so that
 * SQL NULL and odd lengths are seen), then prepares sql. */
inline bool bindSnColumnAndPrepare(const DLDRIVEROdbc *odbc, DLDRIVERSqlHandle stmt, int64_t *value,
                                   int64_t *indicator, const char *bindAction, const char *sql,
                                   const char *method)
{
    DLDRIVERSqlReturn rc =
        odbc->SQLBindCol(stmt, 1, WRITER_HISTORY_ODBC_SQL_C_SBIGINT, value, 0, indicator);
    if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0,
                                                 1, method, bindAction)) {
        return false;
    }
    rc = odbc->SQLPrepare(stmt, (unsigned char *)sql, WRITER_HISTORY_ODBC_SQL_NTS);
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc,
                                                   0, 1, method, "prepare statement") != 0;
}

} // namespace writer_history_common_plugin

#endif /* writer_history_common_plugin_CommonPlugin_impl_h */
