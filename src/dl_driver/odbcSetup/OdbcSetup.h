/* Set-up of SQLite data sources for an ODBC driver manager that reads its
 * configuration from the files named by ODBCINI and ODBCSYSINI.
 *
 *     DLDRIVEROdbcSetup_testSetup(NULL, NULL, "sqlite");   // files, variables, empty database folder
 *     ... durable writer histories with dsn "Linux_64_Generic_SQLite" ...
 *     DLDRIVEROdbcSetup_cleanupSQLite(NULL, 0);
 *
 * Every folder lives inside one private folder of the process (mode 0700,
 * owned by the user, random name; under $XDG_RUNTIME_DIR where set, else the
 * temporary folder), made on first use: "orx_sqlite_<pid>[_<suffix>]" holds
 * the database sqlite.db, "orx_odbc_<pid>[_<suffix>]" the data-source file
 * odbc.ini, "orx_odbcsetup_<pid>[_<suffix>]" the driver file
 * odbcinst_<pid>.ini. Files are created anew (never written through an
 * existing entry or a link). The DRIVER lines name the SQLite ODBC driver in
 * DLDRIVER_ODBC_SETUP_DRIVER_DIRECTORY.
 *
 * Meant for one thread at a time; the environment variables are never unset.
 */
#ifndef dl_driver_odbcSetup_OdbcSetup_h
#define dl_driver_odbcSetup_OdbcSetup_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Longest path the set-up builds, terminator included. */
#define DLDRIVER_ODBC_SETUP_PATH_MAX 1024

ORX_EXTERN_C_BEGIN

/* The "orx_sqlite" folder path into buffer; with create the folder is made
 * (an existing private folder of the user is kept). The process's private
 * folder is made when it does not exist yet, even without create. 1/0. */
ORXDllExport int32_t DLDRIVEROdbcSetup_getDatabasePathEx(char *buffer, size_t bufferSize, const char *suffix,
                                                         int32_t create) ORX_NOEXCEPT;
ORXDllExport int32_t DLDRIVEROdbcSetup_getDatabasePath(char *buffer, size_t bufferSize,
                                                       const char *suffix) ORX_NOEXCEPT;
/* Writes odbc.ini (at odbcIniPath when given, else in the "orx_odbc" folder)
 * and the driver file, and sets ODBCINI, ODBCSYSINI and ODBCINSTINI; with
 * dsn exactly "sqlite" the database folder is also emptied (its failure is
 * logged, not returned). 1/0. A caller-given odbcIniPath that exists is
 * replaced (removed, then created anew). */
ORXDllExport int32_t DLDRIVEROdbcSetup_testSetup(const char *suffix, const char *odbcIniPath,
                                                 const char *dsn) ORX_NOEXCEPT;
/* Removes the database folder, odbc.ini of the "orx_odbc" folder (unless
 * keepOdbcIni) and the driver-file folder. Nothing to remove (no set-up made
 * in this process) gives 1. 1/0. */
ORXDllExport int32_t DLDRIVEROdbcSetup_cleanupSQLite(const char *suffix, int32_t keepOdbcIni) ORX_NOEXCEPT;

/* The steps of testSetup. */
ORXDllExport int32_t DLDRIVEROdbcSetup_setupOdbcIni(const char *suffix, const char *odbcIniPath) ORX_NOEXCEPT;
ORXDllExport int32_t DLDRIVEROdbcSetup_setupObdcinst(const char *suffix, const char *driverDirectory) ORX_NOEXCEPT;
ORXDllExport int32_t DLDRIVEROdbcSetup_setupSQLite(const char *suffix) ORX_NOEXCEPT;

/* The folder the DRIVER lines name, without a trailing '/'. 1/0. */
ORXDllExport int32_t DLDRIVEROdbcSetup_getDriverDirectory(char *buffer, size_t bufferSize) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dl_driver_odbcSetup_OdbcSetup_h */
