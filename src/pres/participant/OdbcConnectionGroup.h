/* The participant's ODBC database connections for durable reader state: one
 * open connection per data source name (DSN), shared by every reader that
 * names it and kept open until the group is deleted. Only SQLite data sources
 * are accepted. The ODBC driver manager is loaded at run time through the
 * ODBC driver layer (dl_driver/odbc); every ODBC call goes through the
 * function table of the connection.
 *
 * Credentials: a connection keeps the password only while it connects; once
 * the connection is open (or failed) the copy is wiped and its pointer
 * cleared. User names and passwords never reach a log line.
 *
 * No lock: the owner (the publication/subscription service) calls the group
 * under its exclusive area; ODBC calls are made on the caller's thread.
 */
#ifndef pres_participant_OdbcConnectionGroup_h
#define pres_participant_OdbcConnectionGroup_h

#include <stdint.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/Export.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/PersistentStorage.h"
#include "pres/readerQueue/ReaderStatePersistence.h" /* PRES_LOG_ODBC_ERROR_s */
#include "vrak/skiplist/Skiplist.h"

#define PRES_ODBC_DSN_MAX 512
#define PRES_ODBC_USER_NAME_MAX 100
#define PRES_ODBC_PASSWORD_MAX 100
#define PRES_ODBC_TABLE_NAME_MAX 100
/* Longest prefix getTableName accepts. */
#define PRES_ODBC_TABLE_PREFIX_MAX 127
/* DBMS kinds. */
#define PRES_ODBC_DBMS_OTHER 3
#define PRES_ODBC_DBMS_SQLITE 4
/* Kinds of PRESPersistentStorageSettings_getVirtualGuid. */
#define PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES 0
#define PRES_PERSISTENT_STORAGE_KIND_READER_STATE 1
/* The SQLite ODBC driver library getVirtualGuid connects through. */
#define PRES_ODBC_SQLITE_DRIVER_LIBRARY "liborxsqlite.so"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct PRESTypePluginAttributeList;

struct PRESOdbcDatabaseConnection {
    char dsn[PRES_ODBC_DSN_MAX + 1];
    char userNameBuffer[PRES_ODBC_USER_NAME_MAX + 1];
    char *userName; /* null: none given */
    char passwordBuffer[PRES_ODBC_PASSWORD_MAX + 1];
    char *password; /* null: none given, or wiped once connected */
    int32_t dbmsKind;
    DLDRIVERSqlHandle environment;
    DLDRIVERSqlHandle connection;
    int32_t connected;
    int32_t driverLoaded;
    struct DLDRIVEROdbc odbc;
};

struct PRESOdbcDatabaseConnectionGroup {
    struct VRAKSkiplistDescription listDescription;
    struct VRAKSkiplist connections; /* by DSN */
    int32_t allocatorMade;
    int32_t listMade;
    struct VRAKFastBufferPool *connectionPool;
};

/* The database settings of a reader, read from its properties. */
struct PRESReaderStateOdbcSettings {
    const char *dsn;      /* "dds.data_reader.state.odbc.dsn" */
    const char *userName; /* "dds.data_reader.state.odbc.username", or null */
    const char *password; /* "dds.data_reader.state.odbc.password", or null */
    const char *driver;   /* "dds.data_reader.state.odbc.driver", or null (the default driver manager) */
};

/* ---- The group ----------------------------------------------------------------------- */
ORXDllExport struct PRESOdbcDatabaseConnectionGroup *PRESOdbcDatabaseConnectionGroup_new(void) ORX_NOEXCEPT;
/* Closes every connection (a failure is logged and the deletion goes on).
 * Accepts null. */
ORXDllExport void PRESOdbcDatabaseConnectionGroup_delete(struct PRESOdbcDatabaseConnectionGroup *group) ORX_NOEXCEPT;
/* The open connection of dsn, opened when the group has none; null on
 * failure (logged, nothing kept). driver (may be null) is copied instead of
 * loading libraryName (null: the default driver manager). userName and
 * password may be null. */
ORXDllExport struct PRESOdbcDatabaseConnection *PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
    struct PRESOdbcDatabaseConnectionGroup *group, const char *dsn, const char *userName, const char *password,
    const struct DLDRIVEROdbc *driver, const char *libraryName) ORX_NOEXCEPT;
ORXDllExport int32_t
PRESOdbcDatabaseConnectionGroup_getConnectionCount(const struct PRESOdbcDatabaseConnectionGroup *group) ORX_NOEXCEPT;

/* ---- A connection ---------------------------------------------------------------------- */
/* Opens a closed (zeroed) record: 1, or 0 with the record closed again. A
 * DSN that names neither "Vacuum=" nor "SQLite" is refused as not supported
 * before anything is loaded. The password copy is wiped once SQLConnect
 * returned, whatever it answered. */
ORXDllExport int32_t PRESOdbcDatabaseConnection_open(struct PRESOdbcDatabaseConnection *connection, const char *dsn,
                                                     const char *userName, const char *password,
                                                     const struct DLDRIVEROdbc *driver,
                                                     const char *libraryName) ORX_NOEXCEPT;
/* Releases what the record holds, in order; an ODBC failure stops with 0,
 * the handles not yet released left set. */
ORXDllExport int32_t PRESOdbcDatabaseConnection_close(struct PRESOdbcDatabaseConnection *connection) ORX_NOEXCEPT;
/* The first table name, in name order, that begins with prefix, into name
 * (PRES_ODBC_TABLE_NAME_MAX + 1 bytes). The prefix is bound as a parameter
 * of the LIKE pattern with '%', '_' and the escape character '\' escaped, so
 * it matches only literally; a prefix longer than PRES_ODBC_TABLE_PREFIX_MAX
 * characters is refused. 1 found, 0 otherwise (logged). */
ORXDllExport int32_t PRESOdbcDatabaseConnection_getTableName(struct PRESOdbcDatabaseConnection *connection, char *name,
                                                             const char *prefix) ORX_NOEXCEPT;

/* Reads the virtual GUID from the first table name, in name order, that
 * begins with "RS" (kind 1, durable reader state) or "WS" (other kinds,
 * writer samples): the 28 characters after the prefix in base 32. 1 when
 * read. */
ORXDllExport int32_t PRESOdbcDatabaseConnection_getVirtualGuid(struct PRESOdbcDatabaseConnection *connection,
                                                               struct MIGRtpsGuid *guid, int32_t kind) ORX_NOEXCEPT;

/* ---- Settings ------------------------------------------------------------------------------ */
/* Reads the reader's database settings. 1 when a DSN is given; 0 when not,
 * or when "dds.data_reader.state.odbc.driver_ptr" is set: a driver table
 * given as an address in property text is refused (logged), since text
 * cannot safely name code to call. */
ORXDllExport int32_t PRESReaderStateOdbcSettings_fromProperties(
    struct PRESReaderStateOdbcSettings *settings, const struct PRESTypePluginAttributeList *properties) ORX_NOEXCEPT;

/* Reads the virtual GUID that a durable reader state (kind 1: a table "RS"
 * followed by the GUID in base 32) or a writer history (other kinds: "WS")
 * stored in the SQLite file of settings. libraryName: the SQLite ODBC
 * driver library to connect through (null: PRES_ODBC_SQLITE_DRIVER_LIBRARY);
 * it is loaded directly and given the settings as connection attributes
 * (SQLDriverConnect, see PRESPersistentStorageSettings_toDSN), so it must
 * offer SQLDriverConnect. 1 when read; 0 (logged) with guid unchanged. */
ORXDllExport int32_t PRESPersistentStorageSettings_getVirtualGuid(const struct PRESPersistentStorageSettings *settings,
                                                                  struct MIGRtpsGuid *guid, int32_t kind,
                                                                  const char *libraryName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_OdbcConnectionGroup_h */
