/* ODBC diagnostics of the database-backed writer-history parts: one verdict
 * (go on, or fail) for the return code of every ODBC call, with one log line
 * carrying the SQLSTATE, the native error and the driver's message.
 *
 *     rc = odbc->SQLExecute(stmt);
 *     if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt,
 *                                                  odbc, 0, 1, METHOD_NAME, "execute SELECT stmt")) {
 *         ... fail ...
 *     }
 *
 * Only the caller's arguments and stack buffers are used; any thread.
 */
#ifndef writer_history_common_OdbcDiagnostics_h
#define writer_history_common_OdbcDiagnostics_h

#include <stdint.h>

#include "log/Export.h"

/* Handle kinds. */
#define ZEPH_WRITER_HISTORY_ODBC_HANDLE_NONE 0
#define ZEPH_WRITER_HISTORY_ODBC_HANDLE_ENV 1
#define ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC 2
#define ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT 3

/* Diagnostic buffers: SQLSTATE (5 characters), message (512 characters). */
#define ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE 6
#define ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE 513
/* Longest classified text and log line, terminator included. */
#define ZEPH_WRITER_HISTORY_ODBC_TEXT_SIZE 1024

ORX_EXTERN_C_BEGIN

struct DLDRIVEROdbc;

/* Fetches the diagnostics of rc (only for SQL_ERROR and
 * SQL_SUCCESS_WITH_INFO; other codes leave the outputs alone). sqlState
 * holds 6 bytes, message 513. 1 success, 0 failure (logged). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_getODBCErrorInfo(char *sqlState, int32_t *nativeError, char *message,
                                                              int16_t rc, int32_t handleKind, void *handle,
                                                              const struct DLDRIVEROdbc *odbc,
                                                              const char *methodName) ORX_NOEXCEPT;
/* 1: the caller goes on; 0: the caller fails. With check 0 only a failure to
 * fetch the diagnostics gives 0. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_handleODBCError(int16_t rc, int32_t handleKind, void *handle,
                                                             const struct DLDRIVEROdbc *odbc, int32_t allowNoData,
                                                             int32_t check, const char *methodName,
                                                             const char *action) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_logAndCheckODBCError(int16_t rc, int32_t allowNoData,
                                                                  const char *methodName, const char *sqlState,
                                                                  int32_t nativeError, const char *message,
                                                                  const char *action) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_OdbcDiagnostics_h */
