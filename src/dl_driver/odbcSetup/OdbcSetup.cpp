/* Set-up of SQLite data sources: the data-source file, the driver file, the
 * database folder and the environment variables that point the driver
 * manager at them.
 *
 * State: the process's private folder (path and the process id it was made
 * for), made on first use and kept for the life of the process; read and
 * written under the OS layer's global lock. A child process after fork makes
 * its own. The folders inside it carry fixed names: nobody else can enter
 * the private folder, so the names need not be secret.
 */
#include "dl_driver/odbcSetup/OdbcSetup.h"

#include <stdio.h>
#include <string.h>

#include "dl_driver/odbc/Odbc.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/File.h"

#ifndef DLDRIVER_ODBC_SETUP_DRIVER_DIRECTORY
/* Empty: the executable's folder. */
#define DLDRIVER_ODBC_SETUP_DRIVER_DIRECTORY ""
#endif

// Every message goes out at error level under METHOD, which the caller passes in, so helpers such
// as writeFile and setVariable log under the name of the set-up step that called them. The ##
// before __VA_ARGS__ drops the comma when FORMAT has no arguments. The macro only logs: each
// caller still has to return its own result.
#define SETUP_LOG(METHOD, TMPL, FORMAT, ...)                                                                           \
    ORXLog_paramMsg(DLDRIVERLog, ORX_LOG_MODULE_DLDRIVER, ORX_LOG_BIT_ERROR,                                           \
                    DLDRIVER_SUBMODULE_MASK_SETUP | DLDRIVER_SUBMODULE_MASK_ODBC, nullptr, (METHOD), (TMPL), FORMAT,   \
                    ##__VA_ARGS__)

namespace {

// The prefixes keep the three folders of one suffix apart inside the private folder. Set-up and
// clean-up both rebuild a path from prefix, process id and suffix instead of storing it, so both
// must use the same constant or clean-up would look for a folder that was never made.
constexpr const char kSqlitePrefix[] = "orx_sqlite";
constexpr const char kOdbcPrefix[] = "orx_odbc";
constexpr const char kOdbcSetupPrefix[] = "orx_odbcsetup";
constexpr const char kPrivateFolderName[] = "orx_dsn";

/* Section bodies; the arguments are the driver folder, the library-name
 * suffix and the database folder. */
constexpr const char kWindowsBody[] = "DRIVER=%1$s\\orxsqlite%2$s.dll\n"
                                      "Database=%3$s\\sqlite.db\n"
                                      "FKSupport=0\n"
                                      "JDConv=0\n"
                                      "LoadExt=\n"
                                      "LongNames=0\n"
                                      "NoCreat=0\n"
                                      "NoTXN=0\n"
                                      "NoWCHAR=0\n"
                                      "OEMCP=0\n"
                                      "PWD=\n"
                                      "ShortNames=0\n"
                                      "StepAPI=0\n"
                                      "SyncPragma=OFF\n"
                                      "Timeout=20000\n";
// The bodies are printf formats with numbered arguments, so a literal percent sign would have to
// be doubled. With the database folder /run/p/orx_sqlite_42 the second line becomes
// Database=/run/p/orx_sqlite_42/sqlite.db.
constexpr const char kSharedObjectBody[] = "DRIVER=%1$s/libsqlite3odbc%2$s.so\n"
                                           "Database=%3$s/sqlite.db\n"
                                           "Timeout=20000\n"
                                           "SyncPragma=OFF\n";
constexpr const char kDarwinBody[] = "DRIVER=%1$s/liborxsqlite%2$s.dylib\n"
                                     "Database=%3$s/sqlite.db\n"
                                     "Timeout=20000\n"
                                     "SyncPragma=OFF\n";
// Differs from kSharedObjectBody only in SyncPragma, which is NORMAL here and OFF there.
constexpr const char kNormalSyncBody[] = "DRIVER=%1$s/libsqlite3odbc%2$s.so\n"
                                         "Database=%3$s/sqlite.db\n"
                                         "Timeout=20000\n"
                                         "SyncPragma=NORMAL\n";

// One section of the data-source file. Both pointers refer to string constants, so nothing is
// owned or freed. The compiler cannot check body against its arguments because it is not a literal
// at the call; a new body must take the same three strings.
struct DataSource {
    const char *name;
    const char *body;
};

// Every entry is written on every platform, in this order, and the application picks one by its
// section name. All sections of one file get the same driver folder and database folder, so
// choosing another name of the same body leads to the same database file.
constexpr DataSource kDataSources[] = {
    {"Win64_SQLite_2012", kWindowsBody},
    {"Win64_SQLite_2013", kWindowsBody},
    {"Win64_SQLite_2015", kWindowsBody},
    {"Win64_SQLite_2017", kWindowsBody},
    {"Win32_SQLite_2012", kWindowsBody},
    {"Win32_SQLite_2013", kWindowsBody},
    {"Win32_SQLite_2015", kWindowsBody},
    {"Win32_SQLite_2017", kWindowsBody},
    {"Win64_MinGW_SQLite", kWindowsBody},
    {"Win64_Generic_SQLite", kWindowsBody},
    {"Win64_Arm64_SQLite", kWindowsBody},
    {"Linux2.6_32_SQLite", kSharedObjectBody},
    {"Linux2.6_32_RH5_SQLite", kSharedObjectBody},
    {"Linux2.6_32_Ubuntu_SQLite", kSharedObjectBody},
    {"ARM_Linux2.6_SQLite", kSharedObjectBody},
    {"Linux2.6_64_SQLite", kSharedObjectBody},
    {"Linux2.6_64_RH5_SQLite", kSharedObjectBody},
    {"Linux2.6_64_Ubuntu_SQLite", kSharedObjectBody},
    {"Sol2.10_32_SQLite", kSharedObjectBody},
    {"Sol2.10_64_SQLite", kSharedObjectBody},
    {"AIX5.3_32_SQLite", kSharedObjectBody},
    {"AIX5.3_64_SQLite", kSharedObjectBody},
    {"AIX7.1_64_SQLite", kSharedObjectBody},
    {"Linux2.6_64_RH6_SQLite", kSharedObjectBody},
    {"Linux2.6_32_RH6_SQLite", kSharedObjectBody},
    {"Darwin12_64_SQLite", kDarwinBody},
    {"Darwin14_64_SQLite", kDarwinBody},
    {"Darwin15_64_SQLite", kDarwinBody},
    {"Darwin16_64_SQLite", kDarwinBody},
    {"Darwin17_64_SQLite", kDarwinBody},
    {"Darwin20_64_SQLite", kDarwinBody},
    {"Darwin20_arm64_SQLite", kDarwinBody},
    {"Darwin_64_Generic_SQLite", kDarwinBody},
    {"Linux3_64_RH7_SQLite", kSharedObjectBody},
    {"Linux3_32_RH7_SQLite", kSharedObjectBody},
    {"Linux2.6_64_SUSE11_SQLite", kSharedObjectBody},
    {"Linux3_32_SUSE11_SQLite", kSharedObjectBody},
    {"Linux3_32_Ubuntu1604_SQLite", kSharedObjectBody},
    {"Linux3_64_Ubuntu1604_SQLite", kSharedObjectBody},
    {"Linux4_64_Ubuntu1804_SQLite", kSharedObjectBody},
    {"Linux4_64_RockyLinux8_SQLite", kSharedObjectBody},
    {"Linux5_64_Ubuntu2204_SQLite", kSharedObjectBody},
    {"Linux_64_Generic_SQLite", kSharedObjectBody},
    {"Linux_64_SUSE15_SQLite", kNormalSyncBody},
    {"Linux4_32_ArmUbuntu1804_SQLite", kNormalSyncBody},
    {"Linux4_64_ArmUbuntu1804_SQLite", kNormalSyncBody},
    {"Linux4_64_ArmRockyLinux8_SQLite", kNormalSyncBody},
};
// The array takes its size from the initialiser, so an entry added or lost by accident would
// otherwise go unnoticed. Change the number together with the table.
static_assert(sizeof(kDataSources) / sizeof(kDataSources[0]) == 47, "47 data sources");

/* The driver file; the arguments are the driver folder and the suffix. */
constexpr const char kDriverFile[] = "[SQLite]\n"
                                     "DRIVER=%1$s/libsqlite3odbc%2$s.so\n"
                                     "Threading=2\n"
                                     "\n"
                                     "[SQLite_Windows]\n"
                                     "DRIVER=%1$s\\orxsqlite%2$s.dll\n"
                                     "Threading=2\n"
                                     "\n"
                                     "[SQLite_Darwin]\n"
                                     "DRIVER=%1$s/liborxsqlite%2$s.dylib\n"
                                     "Threading=2\n"
                                     "\n";

/* The library-name suffix of this build. */
constexpr const char kLibrarySuffix[] = "";

// The two fields belong together: path counts only while processId equals the id of the running
// process.
struct PrivateFolder {
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    uint32_t processId; /* 0: none made yet */
};
// Static storage starts out zeroed, which is the "none made yet" state. Only privateFolder touches
// this object; the other functions work on copies of the path.
PrivateFolder g_privateFolder;

/* The private folder of this process into buffer; made when create is set
 * and there is none (or the one known is gone or no longer private). */
bool privateFolder(char *buffer, size_t size, bool create) noexcept
{
    // Comparing ids on each call is what detects a fork. If process 100 made the folder and forks
    // 101, the child inherits a record saying 100, finds that it does not match, and either makes
    // its own folder or, with create clear, reports that there is none.
    const uint32_t pid = ORXOsapiProcess_getId();
    bool ok = false;
    ORXOsapi_global_lock();
    // The folder is tested again on each call, since it may have been deleted or changed after it
    // was made. The id is compared first, so a path inherited from a parent is not even looked at.
    if (g_privateFolder.processId == pid && ORXOsapiFile_isPrivateDirectory(g_privateFolder.path)) {
        ok = true;
    } else if (create) {
        // 64 bytes are ample: "orx_dsn_" takes 8 characters and a 64-bit number at most 20 digits.
        char name[64];
        snprintf(name, sizeof(name), "%s_%lu", kPrivateFolderName, (unsigned long)pid);
        // The new path is written straight into the shared record, overwriting the old one. The id
        // is therefore set only after success.
        if (ORXOsapiFile_createPrivateDirectory(g_privateFolder.path, sizeof(g_privateFolder.path), name)) {
            g_privateFolder.processId = pid;
            ok = true;
        } else {
            // A failed attempt may have disturbed path, so the record is marked as empty and the
            // next call with create starts afresh.
            g_privateFolder.processId = 0;
        }
    }
    if (ok) {
        // The copy is taken while the lock is still held, so another thread cannot replace the
        // path halfway through it. Do not add a return between lock and unlock, or the global lock
        // would stay taken.
        const int written = snprintf(buffer, size, "%s", g_privateFolder.path);
        // snprintf returns the length the full text needs without its terminator. A result equal
        // to size already means that the last character was cut off.
        ok = written >= 0 && (size_t)written < size;
    }
    ORXOsapi_global_unlock();
    return ok;
}

/* <private folder>/<prefix>_<pid>[_<suffix>]; 1 formed, 0 too long or bad
 * suffix, -1 no private folder (only when makePrivate is clear). The folder
 * itself is made when create is set. */
int folderPath(char *buffer, size_t size, const char *prefix, const char *suffix, bool makePrivate,
               bool create) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // From here on a failure to form the path leaves an empty string and not old contents.
    buffer[0] = '\0';
    // Without a slash the suffix stays part of a single folder name. Even ".." is harmless to the
    // structure: it gives orx_sqlite_42_.. inside the private folder, because prefix and id stand
    // before it.
    if (suffix != nullptr && strchr(suffix, '/') != nullptr) {
        return 0;
    }
    char root[DLDRIVER_ODBC_SETUP_PATH_MAX];
    if (!privateFolder(root, sizeof(root), makePrivate)) {
        // When makePrivate is clear, -1 covers a folder never made, one made by the parent before
        // a fork, and one that is gone or no longer private. When it is set, the same failure
        // means that making the folder failed, which is a plain error.
        return makePrivate ? 0 : -1;
    }
    const unsigned long pid = (unsigned long)ORXOsapiProcess_getId();
    // A null suffix and an empty one give different folders: for process 42, orx_sqlite_42 and
    // orx_sqlite_42_ with a trailing underscore. Callers must use the same form for set-up and
    // clean-up.
    const int written = suffix != nullptr ? snprintf(buffer, size, "%s/%s_%lu_%s", root, prefix, pid, suffix)
                                          : snprintf(buffer, size, "%s/%s_%lu", root, prefix, pid);
    // A truncated path could name some other entry, so it is wiped before returning.
    if (written < 0 || (size_t)written >= size) {
        buffer[0] = '\0';
        return 0;
    }
    // The private folder above already exists here, so only the last component has to be made. If
    // that fails the buffer still holds the path; callers must go by the result, not by the
    // buffer.
    if (create && !ORXOsapiFile_createPrivateSubdirectory(buffer)) {
        return 0;
    }
    return 1;
}

/* Writes text into a new file at path (an existing entry is removed first:
 * the folder is ours). Logs as the set-up steps do. */
bool writeFile(const char *method, const char *path, const char *text) noexcept
{
    (void)ORXOsapiFile_remove(path);
    // Preset so that the switch below has a defined value to test on failure.
    int32_t step = ORX_OSAPI_FILE_WRITE_STEP_NONE;
    // The length leaves out the terminator, so the file holds just the text.
    if (ORXOsapiFile_writeNewFile(path, text, strlen(text), &step)) {
        return true;
    }
    switch (step) {
    case ORX_OSAPI_FILE_WRITE_STEP_OPEN:
        ORXOsapiUtility_reportFileErrnoI(method, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0], path);
        SETUP_LOG(method, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, "%s", path);
        break;
    case ORX_OSAPI_FILE_WRITE_STEP_CLOSE:
        ORXOsapiUtility_reportFileErrnoI(method, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0], path);
        SETUP_LOG(method, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "%s", path);
        break;
    // Takes write failures and any step not listed above.
    default: SETUP_LOG(method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Write into %s file", path); break;
    }
    return false;
}

/* The data-source file's text as a heap string (free with
 * ORXOsapiHeap_freeString), or null. */
char *dataSourceText(const char *driverDirectory, const char *databaseDirectory) noexcept
{
    // Two passes: the first only measures, the second writes into a buffer of that size. Both must
    // format the same pieces with the same arguments, so a change to one loop needs the same
    // change in the other. The initial 1 is room for the terminator.
    size_t total = 1;
    for (const DataSource &source : kDataSources) {
        // With a null buffer and size 0, snprintf writes nothing and returns the length needed.
        // For Win64_SQLite_2012, 17 characters, the header counts 20: two brackets and a newline
        // are added.
        const int header = snprintf(nullptr, 0, "[%s]\n", source.name);
        const int body = snprintf(nullptr, 0, source.body, driverDirectory, kLibrarySuffix, databaseDirectory);
        // A negative result cast to size_t would become a huge number and spoil the sum, so it is
        // caught before the addition.
        if (header < 0 || body < 0) {
            return nullptr;
        }
        // The extra 1 is the newline that the second pass puts after each section as a blank line.
        total += (size_t)header + (size_t)body + 1;
    }
    char *text = nullptr;
    if (!ORXOsapiHeap_allocateString(&text, total)) {
        return nullptr;
    }
    size_t used = 0;
    // Each piece starts on the terminator of the one before and overwrites it. After the last
    // section used equals total - 1, with the final terminator in the one byte left.
    for (const DataSource &source : kDataSources) {
        used += (size_t)snprintf(text + used, total - used, "[%s]\n", source.name);
        used += (size_t)snprintf(text + used, total - used, source.body, driverDirectory, kLibrarySuffix,
                                 databaseDirectory);
        used += (size_t)snprintf(text + used, total - used, "\n");
    }
    return text;
}

/* "NAME=value" composed and set. */
bool setVariable(const char *method, const char *name, const char *value) noexcept
{
    // The buffer holds name, equals sign and value together, so the longest value is shorter than
    // the longest path. "ODBCINI=" takes 8 characters, which leaves 1015 for the path and 1 for
    // the terminator; a path of 1016 fits its own buffer but is refused here.
    char assignment[DLDRIVER_ODBC_SETUP_PATH_MAX];
    const int written = snprintf(assignment, sizeof(assignment), "%s=%s", name, value);
    if (written < 0 || (size_t)written >= sizeof(assignment)) {
        SETUP_LOG(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s environment variable. String too long", name);
        return false;
    }
    if (!ORXOsapi_envVarSet(assignment)) {
        SETUP_LOG(method, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s environment variable", name);
        return false;
    }
    return true;
}

/* Removes a tree; a missing one counts as removed. */
bool removeTree(const char *path) noexcept { return ORXOsapiFile_removeFileOrDirectory(path) != 0; }

} // namespace

int32_t DLDRIVEROdbcSetup_getDriverDirectory(char *buffer, size_t bufferSize) ORX_NOEXCEPT
{
    if (buffer == nullptr || bufferSize == 0) {
        return 0;
    }
    // A folder configured at build time takes precedence; the executable's folder is looked up
    // only when none is given.
    if (DLDRIVER_ODBC_SETUP_DRIVER_DIRECTORY[0] != '\0') {
        const int written = snprintf(buffer, bufferSize, "%s", DLDRIVER_ODBC_SETUP_DRIVER_DIRECTORY);
        return written >= 0 && (size_t)written < bufferSize ? 1 : 0;
    }
    if (!ORXOsapiUtility_getSelfDirectoryPath(buffer, bufferSize)) {
        return 0;
    }
    // The file bodies add their own separator after the folder, so "/opt/bin/" is cut to
    // "/opt/bin" to avoid a double slash. The test for length > 1 keeps the root folder "/" from
    // becoming an empty string.
    const size_t length = strlen(buffer);
    if (length > 1 && buffer[length - 1] == '/') {
        buffer[length - 1] = '\0';
    }
    return 1;
}

// The one log message stands for every reason folderPath can fail: a null or small buffer, a slash
// in the suffix, or a folder that could not be made. Since makePrivate is set, -1 does not occur
// here.
int32_t DLDRIVEROdbcSetup_getDatabasePathEx(char *buffer, size_t bufferSize, const char *suffix,
                                            int32_t create) ORX_NOEXCEPT
{
    if (folderPath(buffer, bufferSize, kSqlitePrefix, suffix, true, create != 0) != 1) {
        SETUP_LOG("DLDRIVEROdbcSetup_getDatabasePathEx", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                  "Temporary directory (database path)");
        return 0;
    }
    return 1;
}

// Forms the path only; success does not mean that the database folder exists.
int32_t DLDRIVEROdbcSetup_getDatabasePath(char *buffer, size_t bufferSize, const char *suffix) ORX_NOEXCEPT
{
    return DLDRIVEROdbcSetup_getDatabasePathEx(buffer, bufferSize, suffix, 0);
}

// The configuration files come first and their failure ends the call. Both steps get the same
// suffix, so the folder that setupSQLite empties is the one the Database lines name.
int32_t DLDRIVEROdbcSetup_testSetup(const char *suffix, const char *odbcIniPath, const char *dsn) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbcSetup_testSetup";
    if (!DLDRIVEROdbcSetup_setupOdbcIni(suffix, odbcIniPath)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "ODBC ini file");
        return 0;
    }
    // The comparison is case-sensitive, so "SQLite" or a section name such as
    // Linux_64_Generic_SQLite does not empty the database folder, nor does null.
    if (dsn != nullptr && strcmp(dsn, "sqlite") == 0 && !DLDRIVEROdbcSetup_setupSQLite(suffix)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "SQLite database");
    }
    return 1;
}

// Gathers the driver folder, the database folder and the ini path, writes the file, points ODBCINI
// at it, then has setupObdcinst do the driver file. The first failure ends it, and files or
// variables from earlier steps stay as they are.
int32_t DLDRIVEROdbcSetup_setupOdbcIni(const char *suffix, const char *odbcIniPath) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbcSetup_setupOdbcIni";
    char driverDirectory[DLDRIVER_ODBC_SETUP_PATH_MAX];
    if (!DLDRIVEROdbcSetup_getDriverDirectory(driverDirectory, sizeof(driverDirectory))) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Full path");
        return 0;
    }
    char databaseDirectory[DLDRIVER_ODBC_SETUP_PATH_MAX];
    // Only the path is needed for the Database lines, so the folder is not made here. setupSQLite
    // makes it, or a caller of getDatabasePathEx with create set.
    if (!DLDRIVEROdbcSetup_getDatabasePathEx(databaseDirectory, sizeof(databaseDirectory), suffix, 0)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Database folder path too long");
        return 0;
    }
    char iniPath[DLDRIVER_ODBC_SETUP_PATH_MAX];
    // A given path is used as it stands: no folder is made for it, and cleanupSQLite does not
    // remove the file, as it looks only in the "orx_odbc" folder.
    if (odbcIniPath != nullptr) {
        const int written = snprintf(iniPath, sizeof(iniPath), "%s", odbcIniPath);
        if (written < 0 || (size_t)written >= sizeof(iniPath)) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "ODBC ini path too long (cannot append 'odbc.ini' name)");
            return 0;
        }
    } else {
        // Unlike the database folder, this one must exist now, because the file is written into it
        // below.
        if (folderPath(iniPath, sizeof(iniPath), kOdbcPrefix, suffix, true, true) != 1) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Temporary directory (ODBC ini path)");
            return 0;
        }
        const size_t length = strlen(iniPath);
        if (length + 1 >= sizeof(iniPath)) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "ODBC ini path too long (cannot append path separator)");
            return 0;
        }
        iniPath[length] = '/';
        iniPath[length + 1] = '\0';
        // The separator and the 8 characters of "odbc.ini" must fit along with the terminator. The
        // longest folder path that passes is 1014 characters: 1014 + 1 + 8 is 1023, leaving one
        // byte of 1024. This check is what keeps the strcat below inside the array.
        if (length + 1 + strlen("odbc.ini") >= sizeof(iniPath)) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "ODBC ini path too long (cannot append 'odbc.ini' name)");
            return 0;
        }
        strcat(iniPath, "odbc.ini");
    }
    char *text = dataSourceText(driverDirectory, databaseDirectory);
    if (text == nullptr) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Write into %s file", iniPath);
        return 0;
    }
    const bool written = writeFile(METHOD_NAME, iniPath, text);
    // Freed before the result is looked at, so success and failure share one release.
    ORXOsapiHeap_freeString(text);
    // The variable is set only once the file is written, so a failed write does not redirect the
    // driver manager. Both helpers have logged their own failure, hence no message here.
    if (!written || !setVariable(METHOD_NAME, "ODBCINI", iniPath)) {
        return 0;
    }
    // Passing on the same driver folder makes both files name the driver library in the same
    // place.
    if (!DLDRIVEROdbcSetup_setupObdcinst(suffix, driverDirectory)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "driver specific settings (ODBC)");
        return 0;
    }
    return 1;
}

// The driver manager finds the driver file through two variables: ODBCSYSINI gives the folder and
// ODBCINSTINI the file's name within it. That is why folder and fileName are kept apart and joined
// only in path, for writing.
int32_t DLDRIVEROdbcSetup_setupObdcinst(const char *suffix, const char *driverDirectory) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbcSetup_setupObdcinst";
    char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
    // The null test comes first, so a bad call makes no folder.
    if (driverDirectory == nullptr || folderPath(folder, sizeof(folder), kOdbcSetupPrefix, suffix, true, true) != 1) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Temporary directory (odbcinst path)");
        return 0;
    }
    char fileName[64];
    snprintf(fileName, sizeof(fileName), "odbcinst_%llu.ini", (unsigned long long)ORXOsapiProcess_getId());
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    const int written = snprintf(path, sizeof(path), "%s/%s", folder, fileName);
    if (written < 0 || (size_t)written >= sizeof(path)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "ini file path too long");
        return 0;
    }
    // kDriverFile contains the driver folder three times, hence three path lengths; sizeof covers
    // the fixed text and the terminator. The caller may pass a folder of any length, so the result
    // is still checked for truncation.
    char text[3 * DLDRIVER_ODBC_SETUP_PATH_MAX + sizeof(kDriverFile)];
    const int textLength = snprintf(text, sizeof(text), kDriverFile, driverDirectory, kLibrarySuffix);
    if (textLength < 0 || (size_t)textLength >= sizeof(text)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Write into %s file", path);
        return 0;
    }
    // Evaluated left to right and stopped at the first failure: the file exists before either
    // variable points at it.
    if (!writeFile(METHOD_NAME, path, text) || !setVariable(METHOD_NAME, "ODBCSYSINI", folder) ||
        !setVariable(METHOD_NAME, "ODBCINSTINI", fileName)) {
        return 0;
    }
    return 1;
}

int32_t DLDRIVEROdbcSetup_setupSQLite(const char *suffix) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbcSetup_setupSQLite";
    char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
    if (!DLDRIVEROdbcSetup_getDatabasePathEx(folder, sizeof(folder), suffix, 0)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "SQLite database folder path too long");
        return 0;
    }
    // Removal has to come before creation. Creating alone would accept an existing folder and keep
    // the old database in it. Anything that has the database open should be closed before this
    // call.
    if (!removeTree(folder)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SQLite database");
        return 0;
    }
    if (!ORXOsapiFile_createPrivateSubdirectory(folder)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", folder);
        return 0;
    }
    return 1;
}

// Works from the same prefixes and suffix as set-up, so it removes only what was made under that
// suffix. The private folder itself stays and is used again by a later set-up in this process.
int32_t DLDRIVEROdbcSetup_cleanupSQLite(const char *suffix, int32_t keepOdbcIni) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbcSetup_cleanupSQLite";
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    // makePrivate is clear so that clean-up does not make a private folder just to find it empty.
    // In a forked child that has set up nothing, the result is -1 and the parent's folders are
    // left alone.
    int formed = folderPath(path, sizeof(path), kSqlitePrefix, suffix, false, false);
    if (formed < 0) {
        return 1; /* no set-up in this process: nothing of ours to remove */
    }
    if (formed == 0) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Database folder path too long");
        return 0;
    }
    if (!removeTree(path)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "SQLite database (path = %s)", path);
        return 0;
    }
    if (!keepOdbcIni) {
        // Past the first check a private folder was there, so here -1 would mean that it vanished
        // in between; it counts as a failure along with 0.
        if (folderPath(path, sizeof(path), kOdbcPrefix, suffix, false, false) != 1) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Temporary directory (ODBC ini path)");
            return 0;
        }
        const size_t length = strlen(path);
        // One check covers both the slash and the name appended below.
        if (length + 1 + strlen("odbc.ini") >= sizeof(path)) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                      "ODBC ini path too long (cannot append 'odbc.ini' name)");
            return 0;
        }
        strcat(path, "/odbc.ini");
        // Only the file goes; the "orx_odbc" folder around it remains. If set-up wrote to a
        // caller's path there is no file here, and that still counts as removed.
        if (!removeTree(path)) {
            SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "ODBC ini file (path = %s)", path);
            return 0;
        }
    }
    // Done whether or not odbc.ini is kept. The whole folder goes, including the odbcinst file in
    // it, so its name need not be rebuilt. The variables still name the removed files until the
    // next set-up.
    if (folderPath(path, sizeof(path), kOdbcSetupPrefix, suffix, false, false) != 1) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Temporary directory (odbcinst path)");
        return 0;
    }
    if (!removeTree(path)) {
        SETUP_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                  "ODBC driver specific settings ini file folder (path = %s)", path);
        return 0;
    }
    return 1;
}
