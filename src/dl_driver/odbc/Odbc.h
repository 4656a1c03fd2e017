/* The ODBC driver layer: an ODBC driver manager (or a driver library) loaded
 * at run time, its entry points resolved into a record of function pointers.
 *
 *     struct DLDRIVEROdbc odbc;
 *     if (DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY)) {
 *         odbc.SQLAllocEnv(&env); ...
 *         DLDRIVEROdbc_unload(&odbc);
 *     }
 *
 * Nothing links against the ODBC libraries: every ODBC call of the system goes
 * through such a record. The record owns its library handle; whoever loaded it
 * unloads it. Callers copy the record by value, so its 21 words keep their
 * order. Handle and value types follow the ODBC API as unixODBC defines it on
 * 64-bit Linux (SQLINTEGER is 32-bit, SQLLEN 64-bit).
 */
#ifndef dl_driver_odbc_Odbc_h
#define dl_driver_odbc_Odbc_h

#include <stdint.h>

#include "dl_driver/DlDriverLog.h"
#include "log/common/Log.h"
#include "log/Export.h"

/* The driver manager loaded when nothing else is named: unixODBC's. */
#define DLDRIVER_ODBC_DEFAULT_LIBRARY "libodbc.so.2"
/* A library whose name contains this text is the system's own SQLite ODBC
 * driver, which takes the system heap as its allocator (SQLSetAllocator). */
#define DLDRIVER_ODBC_SQLITE_DRIVER_MARK "orxsqlite"

/* ODBC return codes and the codes the callers pass. */
#define DLDRIVER_SQL_SUCCESS 0
#define DLDRIVER_SQL_SUCCESS_WITH_INFO 1
#define DLDRIVER_SQL_STILL_EXECUTING 2
#define DLDRIVER_SQL_NEED_DATA 99
#define DLDRIVER_SQL_NO_DATA 100
#define DLDRIVER_SQL_ERROR (-1)
#define DLDRIVER_SQL_INVALID_HANDLE (-2)
#define DLDRIVER_SQL_DBMS_NAME 17
#define DLDRIVER_SQL_DBMS_VER 18
#define DLDRIVER_SQL_ATTR_AUTOCOMMIT 102
#define DLDRIVER_SQL_AUTOCOMMIT_OFF 0
#define DLDRIVER_SQL_AUTOCOMMIT_ON 1
#define DLDRIVER_SQL_COMMIT 0
#define DLDRIVER_SQL_ROLLBACK 1
#define DLDRIVER_SQL_CLOSE 0
#define DLDRIVER_SQL_DROP 1
#define DLDRIVER_SQL_DRIVER_NOPROMPT 0
/* Size of the SQLGetInfo text buffers. */
#define DLDRIVER_ODBC_INFO_BUFFER_SIZE 256

ORX_EXTERN_C_BEGIN

typedef int16_t DLDRIVERSqlReturn;
typedef void *DLDRIVERSqlHandle; /* environment, connection or statement */

typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLAllocConnectFunction)(DLDRIVERSqlHandle env, DLDRIVERSqlHandle *dbc);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLAllocEnvFunction)(DLDRIVERSqlHandle *env);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLAllocStmtFunction)(DLDRIVERSqlHandle dbc, DLDRIVERSqlHandle *stmt);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLBindColFunction)(DLDRIVERSqlHandle stmt, uint16_t column, int16_t valueType,
                                                            void *value, int64_t bufferLength, int64_t *indicator);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLBindParameterFunction)(DLDRIVERSqlHandle stmt, uint16_t parameter,
                                                                  int16_t inputOutputType, int16_t valueType,
                                                                  int16_t parameterType, uint64_t columnSize,
                                                                  int16_t decimalDigits, void *value,
                                                                  int64_t bufferLength, int64_t *indicator);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLConnectFunction)(DLDRIVERSqlHandle dbc, unsigned char *dsn,
                                                            int16_t dsnLength, unsigned char *user, int16_t userLength,
                                                            unsigned char *authentication,
                                                            int16_t authenticationLength);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLDisconnectFunction)(DLDRIVERSqlHandle dbc);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLErrorFunction)(DLDRIVERSqlHandle env, DLDRIVERSqlHandle dbc,
                                                          DLDRIVERSqlHandle stmt, unsigned char *sqlState,
                                                          int32_t *nativeError, unsigned char *message,
                                                          int16_t messageSize, int16_t *messageLength);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLExecDirectFunction)(DLDRIVERSqlHandle stmt, unsigned char *text,
                                                               int32_t textLength);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLExecuteFunction)(DLDRIVERSqlHandle stmt);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLFetchFunction)(DLDRIVERSqlHandle stmt);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLFreeConnectFunction)(DLDRIVERSqlHandle dbc);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLFreeEnvFunction)(DLDRIVERSqlHandle env);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLFreeStmtFunction)(DLDRIVERSqlHandle stmt, uint16_t option);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLGetInfoFunction)(DLDRIVERSqlHandle dbc, uint16_t infoType, void *value,
                                                            int16_t bufferLength, int16_t *stringLength);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLPrepareFunction)(DLDRIVERSqlHandle stmt, unsigned char *text,
                                                            int32_t textLength);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLRowCountFunction)(DLDRIVERSqlHandle stmt, int64_t *rowCount);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLSetConnectAttrFunction)(DLDRIVERSqlHandle dbc, int32_t attribute,
                                                                   void *value, int32_t stringLength);
struct DLDRIVERSqlAllocator;
/* The SQLite driver copies the allocator record during the call. */
typedef int32_t (*DLDRIVEROdbcSQLSetAllocatorFunction)(const struct DLDRIVERSqlAllocator *allocator);
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLTransactFunction)(DLDRIVERSqlHandle env, DLDRIVERSqlHandle dbc,
                                                             uint16_t completionType);

/* SQLDriverConnect: connects with a connection string of attributes
 * ("Key=value;..."). Not part of the record (its layout is fixed); see
 * DLDRIVEROdbc_getDriverConnect. */
typedef DLDRIVERSqlReturn (*DLDRIVEROdbcSQLDriverConnectFunction)(DLDRIVERSqlHandle dbc, void *window,
                                                                  unsigned char *connectionIn, int16_t inLength,
                                                                  unsigned char *connectionOut, int16_t outMaximum,
                                                                  int16_t *outLength, uint16_t completion);
/* An opened ODBC library: its handle and its entry points, 21 words in this
 * order. All zero when empty. */
struct DLDRIVEROdbc {
    void *libraryHandle;
    DLDRIVEROdbcSQLAllocConnectFunction SQLAllocConnect;
    DLDRIVEROdbcSQLAllocEnvFunction SQLAllocEnv;
    DLDRIVEROdbcSQLAllocStmtFunction SQLAllocStmt;
    DLDRIVEROdbcSQLBindColFunction SQLBindCol;
    DLDRIVEROdbcSQLBindParameterFunction SQLBindParameter;
    DLDRIVEROdbcSQLConnectFunction SQLConnect;
    DLDRIVEROdbcSQLDisconnectFunction SQLDisconnect;
    DLDRIVEROdbcSQLErrorFunction SQLError;
    DLDRIVEROdbcSQLExecDirectFunction SQLExecDirect;
    DLDRIVEROdbcSQLExecuteFunction SQLExecute;
    DLDRIVEROdbcSQLFetchFunction SQLFetch;
    DLDRIVEROdbcSQLFreeConnectFunction SQLFreeConnect;
    DLDRIVEROdbcSQLFreeEnvFunction SQLFreeEnv;
    DLDRIVEROdbcSQLFreeStmtFunction SQLFreeStmt;
    DLDRIVEROdbcSQLGetInfoFunction SQLGetInfo;
    DLDRIVEROdbcSQLPrepareFunction SQLPrepare;
    DLDRIVEROdbcSQLRowCountFunction SQLRowCount;
    DLDRIVEROdbcSQLSetConnectAttrFunction SQLSetConnectAttr;
    DLDRIVEROdbcSQLSetAllocatorFunction SQLSetAllocator; /* the system's SQLite driver only */
    DLDRIVEROdbcSQLTransactFunction SQLTransact;
};

/* A memory allocator in the order of SQLite's allocator methods. */
struct DLDRIVERSqlAllocator {
    void *(*xMalloc)(int32_t size);
    void (*xFree)(void *pointer);
    void *(*xRealloc)(void *pointer, int32_t size);
    int32_t (*xSize)(void *pointer);
    int32_t (*xRoundup)(int32_t size);
    int32_t (*xInit)(void *appData);
    void (*xShutdown)(void *appData);
};

extern ORXDllVariable const struct ORXLogMessage DLDRIVER_LOG_FAILURE_LOAD_DRIVER_s[1];
extern ORXDllVariable const struct ORXLogMessage DLDRIVER_LOG_FAILURE_LOAD_DRIVER_SYMBOL_s[1];
extern ORXDllVariable const struct ORXLogMessage DLDRIVER_LOG_FAILURE_UNLOAD_DRIVER_s[1];

/* Zeroes odbc, opens libraryName (binding at once) and resolves the entry
 * points. 1 loaded; 0 failed, with odbc empty. A library whose name contains
 * DLDRIVER_ODBC_SQLITE_DRIVER_MARK must also offer SQLSetAllocator, which
 * then receives the system heap. */
ORXDllExport int32_t DLDRIVEROdbc_load(struct DLDRIVEROdbc *odbc, const char *libraryName) ORX_NOEXCEPT;
/* 1 when unloaded (or empty already: the record is then zeroed); 0 when the
 * loader refused, the record left as it was. */
ORXDllExport int32_t DLDRIVEROdbc_unload(struct DLDRIVEROdbc *odbc) ORX_NOEXCEPT;
/* The SQLDriverConnect entry point of the library odbc loaded, for a
 * connection named by attributes rather than by a data source (a driver
 * library loaded directly reads only a data-source name in SQLConnect).
 * Null when odbc holds no library handle (a copied record; no message) or
 * the library has no such entry point (the library layer logs the symbol). */
ORXDllExport DLDRIVEROdbcSQLDriverConnectFunction DLDRIVEROdbc_getDriverConnect(const struct DLDRIVEROdbc *odbc)
    ORX_NOEXCEPT;
/* Reads the DBMS version of an open connection into version[0] (major) and
 * version[1] (minor). 1 success; 0 when SQLGetInfo fails (version untouched). */
ORXDllExport int32_t DLDRIVEROdbcHelper_getDatabaseVersion(int32_t version[2], const struct DLDRIVEROdbc *odbc,
                                                           DLDRIVERSqlHandle connection) ORX_NOEXCEPT;
ORXDllExport void DLDRIVERSqlAllocator_initialize(struct DLDRIVERSqlAllocator *allocator) ORX_NOEXCEPT;

/* The allocator's functions (reached through the allocator record). Each
 * block carries an 8-byte header holding its usable size. */
ORXDllExport void *DLDRIVEROdbc_malloc(int32_t size) ORX_NOEXCEPT;
ORXDllExport void DLDRIVEROdbc_free(void *pointer) ORX_NOEXCEPT;
ORXDllExport void *DLDRIVEROdbc_realloc(void *pointer, int32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t DLDRIVEROdbc_size(void *pointer) ORX_NOEXCEPT;
ORXDllExport int32_t DLDRIVEROdbc_roundup(int32_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct DLDRIVEROdbc) == 21 * sizeof(void *), "21 words");
static_assert(sizeof(struct DLDRIVERSqlAllocator) == 7 * sizeof(void *), "7 methods");
#endif

#endif /* dl_driver_odbc_Odbc_h */
