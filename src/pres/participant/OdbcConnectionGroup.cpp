/* The participant's ODBC connection group: connections shared by DSN, the
 * open and close of one connection, the table-name lookup and the virtual
 * GUID read from a stored table name. */
#include "pres/participant/OdbcConnectionGroup.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/library/Library.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

// The ## before __VA_ARGS__ drops the comma when no arguments follow, as in the precondition
// message of the open function. POCG_LOG fills the template's own arguments; POCG_TEXT passes a
// separate printf format for the free part of a template.
#define POCG_LOG(LEVEL, METHOD, TMPL, ...)                                                                             \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (METHOD), (TMPL), ##__VA_ARGS__)
#define POCG_TEXT(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                    \
    PRESLog_paramMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {
namespace {

// Helpers log under the public method they mostly serve. pocgLoadDriver and pocgConnect therefore
// report as the open function even when PRESPersistentStorageSettings_getVirtualGuid calls them.
constexpr const char *kPocgOpen = "PRESOdbcDatabaseConnection_open";
constexpr const char *kPocgClose = "PRESOdbcDatabaseConnection_close";
constexpr const char *kPocgTableName = "PRESOdbcDatabaseConnection_getTableName";
constexpr const char *kPocgAssert = "PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection";
constexpr const char *kPocgNew = "PRESOdbcDatabaseConnectionGroup_new";
constexpr const char *kPocgVirtualGuid = "PRESPersistentStorageSettings_getVirtualGuid";
/* SQL_NTS, SQL_C_CHAR, SQL_VARCHAR, SQL_PARAM_INPUT. */
constexpr int16_t kPocgNullTerminated = -3;
constexpr int16_t kPocgCharType = 1;
constexpr int16_t kPocgVarcharType = 12;
constexpr int16_t kPocgParamInput = 1;
// The size of each driver text buffer. pocgErrorText gets no length and writes up to this many
// bytes, so its callers must declare their buffers with this constant. It is passed to SQLError as
// an int16_t and has to stay within that range.
constexpr size_t kPocgErrorSize = 1024;
constexpr char kPocgEscape = '\\';

/* Overwrites a secret so that the store is not optimised away. */
void pocgWipe(char *secret, size_t size) noexcept
{
    volatile char *p = secret;
    for (size_t i = 0; i < size; ++i) p[i] = '\0';
}

int32_t pocgCopy(char *destination, size_t maxLength, const char *source) noexcept
{
    // maxLength does not count the terminator, so the destination needs maxLength + 1 bytes. With
    // maxLength 4, "abcd" is copied as 5 bytes, while "abcde" returns 0 and leaves the destination
    // as it was; nothing is ever cut short.
    const size_t length = strlen(source);
    if (length > maxLength) return 0;
    memcpy(destination, source, length + 1);
    return 1;
}

int32_t pocgSucceeded(DLDRIVERSqlReturn rc) noexcept
{
    // Success with a driver warning counts as success. DLDRIVER_SQL_NO_DATA does not, so the code
    // that fetches rows has to test for it before calling this.
    return rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO;
}

/* The driver's text for the last failure on the given handles. */
void pocgErrorText(const struct PRESOdbcDatabaseConnection *c, DLDRIVERSqlHandle statement, char *text) noexcept
{
    // The text is made empty first, so callers can log it on every path: without an SQLError
    // entry, or when that call fails too, the message is empty and not uninitialised memory.
    text[0] = '\0';
    if (c->odbc.SQLError == nullptr) return;
    // An SQLSTATE has five characters, and the sixth byte is for the terminator.
    unsigned char state[6] = {0};
    int32_t nativeError = 0;
    int16_t length = 0;
    const DLDRIVERSqlReturn rc =
        c->odbc.SQLError(c->environment, c->connection, statement, state, &nativeError,
                         reinterpret_cast<unsigned char *>(text), (int16_t)kPocgErrorSize, &length);
    if (!pocgSucceeded(rc)) {
        text[0] = '\0';
        return;
    }
    text[kPocgErrorSize - 1] = '\0';
}

void pocgLogOdbcError(const struct PRESOdbcDatabaseConnection *c, DLDRIVERSqlHandle statement,
                      const char *method) noexcept
{
    char text[kPocgErrorSize];
    pocgErrorText(c, statement, text);
    POCG_LOG(ORX_LOG_BIT_ERROR, method, PRES_LOG_ODBC_ERROR_s, text);
}

/* The library a name stands for: a known driver-manager name, or an
 * absolute path only root or this user can have placed; null otherwise. */
const char *pocgAcceptedLibrary(const char *name) noexcept
{
    // No name and the Windows name both map to the platform's default library, so a configuration
    // that names odbc32.dll also works elsewhere.
    if (name == nullptr || strcmp(name, "odbc32.dll") == 0 || strcmp(name, DLDRIVER_ODBC_DEFAULT_LIBRARY) == 0) {
        return DLDRIVER_ODBC_DEFAULT_LIBRARY;
    }
    // These bare names are returned unchanged, which leaves finding the file to the library
    // loader. A name outside this list has to pass the path test below; if it fails, null makes
    // pocgLoadDriver refuse it without trying to load.
    if (strcmp(name, "libodbc.so") == 0 || strcmp(name, "odbc") == 0 ||
        strcmp(name, PRES_ODBC_SQLITE_DRIVER_LIBRARY) == 0) {
        return name;
    }
    return ORXOsapiLibrary_isTrustedPath(name) ? name : nullptr;
}

int32_t pocgIsSqliteDsn(const char *dsn) noexcept
{
    // A case-sensitive search anywhere in the text: "MySQLiteStore" and "File=x;Vacuum=1" are
    // accepted, "sqlite3" is not. Only PRESOdbcDatabaseConnection_open applies this test.
    return strstr(dsn, "Vacuum=") != nullptr || strstr(dsn, "SQLite") != nullptr;
}

/* The copies of the DSN and credentials; 0 (logged) when one is too long. */
int32_t pocgCopyArguments(struct PRESOdbcDatabaseConnection *c, const char *dsn, const char *userName,
                          const char *password) noexcept
{
    if (!pocgCopy(c->dsn, PRES_ODBC_DSN_MAX, dsn)) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_ANY_s, "DSN too long");
        return 0;
    }
    if (userName != nullptr) {
        if (!pocgCopy(c->userNameBuffer, PRES_ODBC_USER_NAME_MAX, userName)) {
            POCG_LOG(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_ANY_s, "username too long");
            return 0;
        }
        // The pointer refers to the record's own buffer, so the record must stay at its address
        // while it is set. When the caller gives no name it stays null, which is how
        // pocgConnectToDataSource tells a missing name from an empty one.
        c->userName = c->userNameBuffer;
    }
    if (password != nullptr) {
        if (!pocgCopy(c->passwordBuffer, PRES_ODBC_PASSWORD_MAX, password)) {
            POCG_LOG(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_ANY_s, "password too long");
            return 0;
        }
        c->password = c->passwordBuffer;
    }
    return 1;
}

int32_t pocgLoadDriver(struct PRESOdbcDatabaseConnection *c, const struct DLDRIVEROdbc *driver,
                       const char *libraryName) noexcept
{
    if (driver != nullptr) {
        // The caller's function table is copied, so the record does not depend on the caller's
        // structure afterwards. driverLoaded stays 0 on this path, and with it the close function
        // skips the unload.
        c->odbc = *driver;
        c->odbc.libraryHandle = nullptr; /* not ours to unload */
        return 1;
    }
    const char *library = pocgAcceptedLibrary(libraryName);
    if (library == nullptr || !DLDRIVEROdbc_load(&c->odbc, library)) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_ANY_s, "error loading ODBC driver");
        return 0;
    }
    // Set only after a successful load; it makes this record the one that has to unload the
    // library.
    c->driverLoaded = 1;
    return 1;
}

int32_t pocgAllocateHandles(struct PRESOdbcDatabaseConnection *c) noexcept
{
    if (!pocgSucceeded(c->odbc.SQLAllocEnv(&c->environment))) {
        // A failed call may leave anything in the handle. Setting it back to null keeps the close
        // function from freeing it. With no environment there is nothing to ask SQLError about,
        // hence the fixed text.
        c->environment = nullptr;
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_ANY_s, "error creating ODBC env");
        return 0;
    }
    if (!pocgSucceeded(c->odbc.SQLAllocConnect(c->environment, &c->connection))) {
        // The environment is kept here and freed later by the close function, which every caller
        // of pocgConnect runs on failure.
        c->connection = nullptr;
        pocgLogOdbcError(c, nullptr, kPocgOpen);
        return 0;
    }
    return 1;
}

/* SQLConnect with the record's DSN and credentials. */
DLDRIVERSqlReturn pocgConnectToDataSource(struct PRESOdbcDatabaseConnection *c) noexcept
{
    unsigned char *user = reinterpret_cast<unsigned char *>(c->userName);
    unsigned char *password = reinterpret_cast<unsigned char *>(c->password);
    // The special length tells the driver to find the terminator itself. A missing name or
    // password goes in as a null pointer with length 0.
    const DLDRIVERSqlReturn rc = c->odbc.SQLConnect(
        c->connection, reinterpret_cast<unsigned char *>(c->dsn), kPocgNullTerminated, user,
        user != nullptr ? kPocgNullTerminated : 0, password, password != nullptr ? kPocgNullTerminated : 0);
    /* The driver has the password now: the record keeps no copy. */
    pocgWipe(c->passwordBuffer, sizeof(c->passwordBuffer));
    c->password = nullptr;
    return rc;
}

/* SQLDriverConnect with a string of attributes ("Key=value;..."), never
 * prompting. A driver library loaded directly reads only a data-source name
 * in SQLConnect (an attribute string there opens some other database), so
 * attributes go through this entry point. */
DLDRIVERSqlReturn pocgConnectWithAttributes(struct PRESOdbcDatabaseConnection *c, const char *attributes) noexcept
{
    // The entry point is fetched at the time of use, so a library without it still serves
    // connections made through SQLConnect.
    const DLDRIVEROdbcSQLDriverConnectFunction driverConnect = DLDRIVEROdbc_getDriverConnect(&c->odbc);
    if (driverConnect == nullptr) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                  "ODBC library without SQLDriverConnect");
        return DLDRIVER_SQL_ERROR;
    }
    // No window handle is given and no completed connection string is asked for, which is why the
    // output buffer, its size and its length are null and 0.
    return driverConnect(c->connection, nullptr, reinterpret_cast<unsigned char *>(const_cast<char *>(attributes)),
                         kPocgNullTerminated, nullptr, 0, nullptr, DLDRIVER_SQL_DRIVER_NOPROMPT);
}

/* Connects the record: to its DSN when attributes is null, else with the
 * attribute string; then reads the DBMS kind. */
int32_t pocgConnect(struct PRESOdbcDatabaseConnection *c, const char *attributes) noexcept
{
    if (!pocgAllocateHandles(c)) return 0;
    const DLDRIVERSqlReturn rc =
        attributes == nullptr ? pocgConnectToDataSource(c) : pocgConnectWithAttributes(c, attributes);
    if (!pocgSucceeded(rc)) {
        pocgLogOdbcError(c, nullptr, kPocgOpen);
        return 0;
    }
    // Set before the DBMS query, so that if SQLGetInfo fails the close function still disconnects
    // before it frees the handle.
    c->connected = 1;
    char name[DLDRIVER_ODBC_INFO_BUFFER_SIZE] = {0};
    int16_t length = 0;
    if (!pocgSucceeded(
            c->odbc.SQLGetInfo(c->connection, DLDRIVER_SQL_DBMS_NAME, name, (int16_t)sizeof(name), &length))) {
        pocgLogOdbcError(c, nullptr, kPocgOpen);
        return 0;
    }
    name[sizeof(name) - 1] = '\0';
    // An exact, case-sensitive comparison with the name the driver reports; the DSN text has no
    // say in the kind.
    c->dbmsKind = strcmp(name, "SQLite") == 0 ? PRES_ODBC_DBMS_SQLITE : PRES_ODBC_DBMS_OTHER;
    return 1;
}

int pocgCompareConnections(const void *left, const void *right) noexcept
{
    // The DSN alone orders and identifies connections. User name, password and driver are not
    // compared, so two requests that differ only in those meet the same record.
    return strcmp(static_cast<const struct PRESOdbcDatabaseConnection *>(left)->dsn,
                  static_cast<const struct PRESOdbcDatabaseConnection *>(right)->dsn);
}

/* The LIKE pattern of a literal prefix: '%', '_' and the escape character
 * escaped, then '%'. 0 when it does not fit (2 x 127 + 2 bytes always do). */
void pocgLikePattern(char *pattern, const char *prefix) noexcept
{
    // "a_b" becomes "a\_b%", so the underscore matches only itself and not any character. A prefix
    // of n characters needs at most 2n + 2 bytes. The function does no bounds check of its own:
    // the caller must have limited the prefix to PRES_ODBC_TABLE_PREFIX_MAX.
    size_t o = 0;
    for (const char *p = prefix; *p != '\0'; ++p) {
        if (*p == '%' || *p == '_' || *p == kPocgEscape) pattern[o++] = kPocgEscape;
        pattern[o++] = *p;
    }
    pattern[o++] = '%';
    pattern[o] = '\0';
}

// Gathers what the driver reads and writes through bound addresses. ODBC uses a bound parameter at
// execution and a bound column at fetch, not at the time of binding, so the pattern and both
// indicators must stay in place until the statement is dropped.
struct PocgTableQuery {
    struct PRESOdbcDatabaseConnection *c;
    DLDRIVERSqlHandle statement;
    char *name;
    const char *prefix;
    // Room for every prefix character escaped, the closing '%' and the terminator.
    char pattern[2 * PRES_ODBC_TABLE_PREFIX_MAX + 2];
    int64_t patternIndicator;
    int64_t nameIndicator;
};

// The C++ escape yields one backslash in the SQL, the same character as kPocgEscape; the two have
// to change together. The ordering makes the fetched row predictable when several names match: the
// lowest one wins.
const char kPocgTableSql[] = "SELECT name FROM sqlite_schema WHERE name LIKE ? ESCAPE '\\' ORDER BY name";

int32_t pocgRunTableQuery(struct PocgTableQuery *t) noexcept
{
    struct PRESOdbcDatabaseConnection *c = t->c;
    char error[kPocgErrorSize];
    t->patternIndicator = kPocgNullTerminated;
    // The column size leaves out the terminator while the buffer length includes it. The || stops
    // the execution when binding the parameter failed.
    if (!pocgSucceeded(c->odbc.SQLBindParameter(t->statement, 1, kPocgParamInput, kPocgCharType, kPocgVarcharType,
                                                sizeof(t->pattern) - 1, 0, t->pattern, sizeof(t->pattern),
                                                &t->patternIndicator)) ||
        !pocgSucceeded(c->odbc.SQLExecDirect(
            t->statement, reinterpret_cast<unsigned char *>(const_cast<char *>(kPocgTableSql)), kPocgNullTerminated))) {
        pocgErrorText(c, t->statement, error);
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_EXECUTE_TEMPLATE, "sql statement: %s", error);
        return 0;
    }
    // The driver may write PRES_ODBC_TABLE_NAME_MAX + 1 bytes, terminator included, so the
    // caller's name buffer must have at least that size.
    if (!pocgSucceeded(c->odbc.SQLBindCol(t->statement, 1, kPocgCharType, t->name, PRES_ODBC_TABLE_NAME_MAX + 1,
                                          &t->nameIndicator))) {
        pocgErrorText(c, t->statement, error);
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_BIND_TEMPLATE, "column name: %s", error);
        return 0;
    }
    const DLDRIVERSqlReturn rc = c->odbc.SQLFetch(t->statement);
    // Tested before the general check because an empty result is no driver error: the message
    // names the prefix and carries no driver text.
    if (rc == DLDRIVER_SQL_NO_DATA) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "table name with prefix '%s'",
                  t->prefix);
        return 0;
    }
    // The indicator holds the full length of the name. A negative value marks a null or unknown
    // length, and one above the limit means the driver had to cut the name, which is refused
    // because a shortened table name would refer to something else.
    if (!pocgSucceeded(rc) || t->nameIndicator < 0 || t->nameIndicator > PRES_ODBC_TABLE_NAME_MAX) {
        pocgErrorText(c, t->statement, error);
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                  "table name with prefix '%s' due to error: %s", t->prefix, error);
        return 0;
    }
    t->name[PRES_ODBC_TABLE_NAME_MAX] = '\0';
    return 1;
}

/* 28 characters of a GUID in base 32: four groups of seven, each a first
 * character '0' to '3' and six of 0-9, A-V. */
int32_t pocgIsBase32Guid(const char *text) noexcept
{
    // Seven base-32 characters would carry 35 bits, but a group stands for a 32-bit word: six
    // characters give 30 bits, leaving 2 for the first, hence '0' to '3' at positions 0, 7, 14 and
    // 21. A terminator fits neither range, so a short text ends the loop before anything behind it
    // is read. Lower case is refused.
    for (int32_t i = 0; i < 28; ++i) {
        const char ch = text[i];
        const int32_t digit = ch >= '0' && ch <= '9';
        if (i % 7 == 0 ? !(ch >= '0' && ch <= '3') : !(digit || (ch >= 'A' && ch <= 'V'))) return 0;
    }
    return 1;
}

void pocgDeleteGroupParts(struct PRESOdbcDatabaseConnectionGroup *g) noexcept
{
    // The flags let this run on a group that was only partly built. The list is finalized before
    // the allocator it was set up with is deleted. The group structure itself is left for the
    // caller to free.
    if (g->listMade) VRAKSkiplist_finalize(&g->connections);
    if (g->allocatorMade) VRAKSkiplist_deleteDefaultAllocator(&g->listDescription);
    if (g->connectionPool != nullptr) VRAKFastBufferPool_delete(g->connectionPool);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESOdbcDatabaseConnection_open(struct PRESOdbcDatabaseConnection *connection, const char *dsn,
                                        const char *userName, const char *password, const struct DLDRIVEROdbc *driver,
                                        const char *libraryName) noexcept
{
    struct PRESOdbcDatabaseConnection *c = connection;
    // The record must be zeroed or properly closed beforehand. Opening over live handles would
    // lose them, so this is logged as a precondition failure and the record stays untouched.
    if (c->environment != nullptr || c->connection != nullptr || c->connected || c->driverLoaded) {
        POCG_LOG(ORX_LOG_BIT_FATAL, kPocgOpen, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Refused before anything is copied or loaded, so there is nothing to undo on this path.
    if (dsn == nullptr || !pocgIsSqliteDsn(dsn)) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgOpen, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                  "Durable reader state support is temporarily disabled. A future feature release will resume "
                  "support for it. For help with durable reader state on another database, contact the support "
                  "address given in the product documentation.");
        return 0;
    }
    // The chain stops at the first step that fails. The null attributes argument selects the
    // SQLConnect path, which uses the DSN and credentials copied by the first step.
    const int32_t ok = pocgCopyArguments(c, dsn, userName, password) && pocgLoadDriver(c, driver, libraryName) &&
                       pocgConnect(c, nullptr);
    // pocgConnectToDataSource wipes the password itself, but the chain may have stopped before
    // reaching it, for example when the driver could not be loaded. This covers those paths too.
    pocgWipe(c->passwordBuffer, sizeof(c->passwordBuffer));
    c->password = nullptr;
    if (!ok) {
        (void)PRESOdbcDatabaseConnection_close(c);
        return 0;
    }
    return 1;
}

int32_t PRESOdbcDatabaseConnection_close(struct PRESOdbcDatabaseConnection *connection) noexcept
{
    struct PRESOdbcDatabaseConnection *c = connection;
    // The steps go in the reverse order of opening, and each field is cleared as soon as its step
    // succeeds. After a failure the record still describes what is open, and a second call carries
    // on from the failed step. A record in which nothing was opened passes straight through and
    // returns 1.
    if (c->connection != nullptr) {
        if (c->connected) {
            if (!pocgSucceeded(c->odbc.SQLDisconnect(c->connection))) {
                pocgLogOdbcError(c, nullptr, kPocgClose);
                return 0;
            }
            // Cleared on its own, so if SQLFreeConnect fails next, a repeated close does not
            // disconnect a second time.
            c->connected = 0;
        }
        if (!pocgSucceeded(c->odbc.SQLFreeConnect(c->connection))) {
            pocgLogOdbcError(c, nullptr, kPocgClose);
            return 0;
        }
        c->connection = nullptr;
    }
    if (c->environment != nullptr) {
        if (!pocgSucceeded(c->odbc.SQLFreeEnv(c->environment))) {
            pocgLogOdbcError(c, nullptr, kPocgClose);
            return 0;
        }
        c->environment = nullptr;
    }
    // The library goes only after all handles, because freeing them calls functions inside it.
    if (c->driverLoaded) {
        if (!DLDRIVEROdbc_unload(&c->odbc)) return 0;
        c->driverLoaded = 0;
    }
    // The function table is cleared at the very end, since the earlier steps and their error texts
    // still call through it. After this the record meets the precondition of the open function
    // again. The DSN stays in place.
    memset(&c->odbc, 0, sizeof(c->odbc));
    pocgWipe(c->passwordBuffer, sizeof(c->passwordBuffer));
    c->password = nullptr;
    return 1;
}

int32_t PRESOdbcDatabaseConnection_getTableName(struct PRESOdbcDatabaseConnection *connection, char *name,
                                                const char *prefix) noexcept
{
    // This limit is what makes the pattern buffer large enough for pocgLikePattern.
    if (strlen(prefix) > PRES_ODBC_TABLE_PREFIX_MAX) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, "%s",
                  "SQL query string too long");
        return 0;
    }
    struct PocgTableQuery t;
    memset(&t, 0, sizeof(t));
    t.c = connection;
    t.name = name;
    t.prefix = prefix;
    pocgLikePattern(t.pattern, prefix);
    if (!pocgSucceeded(connection->odbc.SQLAllocStmt(connection->connection, &t.statement))) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                  "get table name statement");
        return 0;
    }
    // The result is kept and not returned at once, so the statement is dropped whether or not the
    // query found a name.
    int32_t ok = pocgRunTableQuery(&t);
    if (!pocgSucceeded(connection->odbc.SQLFreeStmt(t.statement, DLDRIVER_SQL_DROP))) {
        char error[kPocgErrorSize];
        pocgErrorText(connection, nullptr, error);
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgTableName, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "sql statement: %s", error);
        // A statement that cannot be dropped turns a found name into a failure, so the caller may
        // use name only when 1 is returned, even though it may already have been written.
        ok = 0;
    }
    return ok;
}

struct PRESOdbcDatabaseConnectionGroup *PRESOdbcDatabaseConnectionGroup_new(void) noexcept
{
    struct PRESOdbcDatabaseConnectionGroup *g = nullptr;
    ORXOsapiHeap_allocateStructure(&g, struct PRESOdbcDatabaseConnectionGroup);
    if (g == nullptr) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgNew, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                 (int32_t)sizeof(struct PRESOdbcDatabaseConnectionGroup));
        return nullptr;
    }
    // The jump to fail can come from the first step on, and pocgDeleteGroupParts then relies on
    // the flags and the pool pointer being 0 for parts not yet made.
    memset(g, 0, sizeof(*g));
    if (!VRAKSkiplist_newDefaultAllocator(&g->listDescription, 16, 2)) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgNew, ORX_LOG_CREATION_FAILURE_s, "odbc connection list");
        goto fail;
    }
    g->allocatorMade = 1;
    if (!VRAKSkiplist_init(&g->connections, &g->listDescription, pocgCompareConnections, nullptr, 0, 0)) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgNew, ORX_LOG_INIT_FAILURE_s, "odbc connection list");
        goto fail;
    }
    // Each flag is set directly after its part exists, so the clean-up touches exactly the parts
    // that were created.
    g->listMade = 1;
    {
        // The braces around this variable are needed: C++ does not let the earlier jumps to fail
        // pass over an initialised variable that is still in scope at the label.
        struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth.initial = 2;
        property.growth.maximal = -1;
        property.growth.increment = 1;
        g->connectionPool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct PRESOdbcDatabaseConnection), 8, nullptr, nullptr,
                                             nullptr, nullptr, &property, "struct PRESOdbcDatabaseConnection", 0);
    }
    if (g->connectionPool == nullptr) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgNew, ORX_LOG_CREATION_FAILURE_s, "connection pool");
        goto fail;
    }
    return g;
fail:
    // Shared with the normal deletion. No connection can be in the list yet, so none has to be
    // closed here.
    pocgDeleteGroupParts(g);
    ORXOsapiHeap_freeStructure(g);
    return nullptr;
}

void PRESOdbcDatabaseConnectionGroup_delete(struct PRESOdbcDatabaseConnectionGroup *group) noexcept
{
    if (group == nullptr) return;
    if (group->listMade) {
        // Each pass takes the first record out, so the loop ends when the count reaches 0.
        // Pointers that PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection returned are no
        // longer usable after this.
        while (group->connections.nodeCount > 0) {
            auto *c = static_cast<struct PRESOdbcDatabaseConnection *>(group->connections.head->forward[0]->userData);
            // The node is removed while the record is still intact, because the list finds it by
            // comparing DSN texts. Giving the buffer back first would make the comparator read
            // memory that is no longer the record's.
            VRAKSkiplist_deleteNode(&group->connections, VRAKSkiplist_removeNodeEA(&group->connections, c));
            // A failed close is logged and the loop goes on, so one broken connection does not
            // keep the remaining ones open.
            if (!PRESOdbcDatabaseConnection_close(c)) {
                POCG_LOG(ORX_LOG_BIT_ERROR, "PRESOdbcDatabaseConnectionGroup_delete", ORX_LOG_ANY_s,
                         "error closing database connection");
            }
            VRAKFastBufferPool_returnBuffer(group->connectionPool, c);
        }
    }
    pocgDeleteGroupParts(group);
    ORXOsapiHeap_freeStructure(group);
}

struct PRESOdbcDatabaseConnection *PRESOdbcDatabaseConnectionGroup_assertDatabaseConnection(
    struct PRESOdbcDatabaseConnectionGroup *group, const char *dsn, const char *userName, const char *password,
    const struct DLDRIVEROdbc *driver, const char *libraryName) noexcept
{
    // The length is checked before the lookup, since the DSN is copied into a key of fixed size
    // just below.
    if (dsn == nullptr || strlen(dsn) > PRES_ODBC_DSN_MAX) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgAssert, ORX_LOG_ANY_s, "DSN too long");
        return nullptr;
    }
    // Only the DSN of this key is filled in. That is enough because pocgCompareConnections reads
    // nothing else; a comparator that used another field would need it set here as well.
    struct PRESOdbcDatabaseConnection key;
    memcpy(key.dsn, dsn, strlen(dsn) + 1);
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&group->connections, &key);
    // An existing connection is returned as it is, and the user name, password, driver and library
    // of this call are ignored. Two callers with the same DSN get the same pointer, and no use
    // count is kept, so neither may close it: the group does that when it is deleted.
    if (node != nullptr) return static_cast<struct PRESOdbcDatabaseConnection *>(node->userData);
    auto *c = static_cast<struct PRESOdbcDatabaseConnection *>(
        VRAKFastBufferPool_getBufferWithSize(group->connectionPool, -1));
    if (c == nullptr) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgAssert, ORX_LOG_GET_FAILURE_s, "connection");
        return nullptr;
    }
    // The open function checks that handles and flags are zero, and a buffer from the pool may
    // still hold the contents of an earlier connection.
    memset(c, 0, sizeof(*c));
    if (!PRESOdbcDatabaseConnection_open(c, dsn, userName, password, driver, libraryName)) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgAssert, ORX_LOG_ANY_s, "error opening database connection");
        VRAKFastBufferPool_returnBuffer(group->connectionPool, c);
        return nullptr;
    }
    int32_t existed = 0;
    // The record enters the list only once it is open, so a lookup does not find a half-opened
    // connection. A node already there under this DSN counts as a failure too, and the new
    // connection is closed and its buffer returned.
    if (VRAKSkiplist_assertNodeEA(&group->connections, &existed, c, 0, 0) == nullptr || existed) {
        POCG_LOG(ORX_LOG_BIT_ERROR, kPocgAssert, ORX_LOG_ADD_FAILURE_s, "virtual writer entry");
        (void)PRESOdbcDatabaseConnection_close(c);
        VRAKFastBufferPool_returnBuffer(group->connectionPool, c);
        return nullptr;
    }
    return c;
}

int32_t PRESOdbcDatabaseConnectionGroup_getConnectionCount(const struct PRESOdbcDatabaseConnectionGroup *group) noexcept
{
    return group->listMade ? group->connections.nodeCount : 0;
}

int32_t PRESReaderStateOdbcSettings_fromProperties(struct PRESReaderStateOdbcSettings *settings,
                                                   const struct PRESTypePluginAttributeList *properties) noexcept
{
    // Clearing first means that a caller who gets 0 for missing or refused properties finds null
    // pointers and not old values.
    memset(settings, 0, sizeof(*settings));
    if (properties == nullptr) return 0;
    // The mere presence of this property refuses the whole set, whatever its value and even if a
    // DSN is given.
    if (PRESTypePluginAttributeListHelper_getPropertyValue(properties, "dds.data_reader.state.odbc.driver_ptr") !=
        nullptr) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, "PRESReaderStateOdbcSettings_fromProperties", ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                  "dds.data_reader.state.odbc.driver_ptr: an ODBC driver table is never taken from property text");
        return 0;
    }
    settings->dsn = PRESTypePluginAttributeListHelper_getPropertyValue(properties, "dds.data_reader.state.odbc.dsn");
    settings->userName =
        PRESTypePluginAttributeListHelper_getPropertyValue(properties, "dds.data_reader.state.odbc.username");
    settings->password =
        PRESTypePluginAttributeListHelper_getPropertyValue(properties, "dds.data_reader.state.odbc.password");
    settings->driver =
        PRESTypePluginAttributeListHelper_getPropertyValue(properties, "dds.data_reader.state.odbc.driver");
    // The DSN decides the result. Without one the call returns 0, although user name, password or
    // driver may have been filled in.
    return settings->dsn != nullptr ? 1 : 0;
}

int32_t PRESOdbcDatabaseConnection_getVirtualGuid(struct PRESOdbcDatabaseConnection *connection,
                                                  struct MIGRtpsGuid *guid, int32_t kind) noexcept
{
    // Every kind other than the reader state is looked up under "WS".
    const char *prefix = kind == PRES_PERSISTENT_STORAGE_KIND_READER_STATE ? "RS" : "WS";
    char name[PRES_ODBC_TABLE_NAME_MAX + 1] = {0};
    // The order of the tests matters: name is filled by the first, its length is checked next, and
    // only then are the 28 characters behind the prefix examined. Only the first matching table
    // name is considered, so if that one does not carry a GUID the call fails without trying the
    // next.
    if (!PRESOdbcDatabaseConnection_getTableName(connection, name, prefix) || strlen(name) < 2 + 28 ||
        !pocgIsBase32Guid(name + 2)) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgVirtualGuid, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                  "Virtual GUID from table name");
        return 0;
    }
    // A table name may go on after the GUID. For "RS" + 28 characters + "_x" the text is cut at
    // index 30, so the conversion sees just the 28 characters.
    name[2 + 28] = '\0';
    MIGRtpsGuid_fromBase32(guid, name + 2);
    return 1;
}

int32_t PRESPersistentStorageSettings_getVirtualGuid(const struct PRESPersistentStorageSettings *settings,
                                                     struct MIGRtpsGuid *guid, int32_t kind,
                                                     const char *libraryName) noexcept
{
    // The string is owned by this function and freed on each way out. It must last until
    // pocgConnect returns, because it is handed to the driver without being copied into the
    // record.
    char *dsn = PRESPersistentStorageSettings_toDSN(settings);
    if (dsn == nullptr) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgVirtualGuid, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "DSN string");
        return 0;
    }
    struct PRESOdbcDatabaseConnection *c = nullptr;
    ORXOsapiHeap_allocateStructure(&c, struct PRESOdbcDatabaseConnection);
    int32_t ok = 0;
    if (c == nullptr) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgVirtualGuid, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "connection");
        ORXOsapiHeap_freeString(dsn);
        return 0;
    }
    // The close function below also runs when loading the driver failed, and it needs null handles
    // and zero flags to skip what was never opened.
    memset(c, 0, sizeof(*c));
    // This builds a private connection outside any group and does not use
    // PRESOdbcDatabaseConnection_open: the generated string holds attributes, which need the
    // SQLDriverConnect path. Without a library name the SQLite driver library is loaded directly.
    if (!pocgLoadDriver(c, nullptr, libraryName != nullptr ? libraryName : PRES_ODBC_SQLITE_DRIVER_LIBRARY) ||
        !pocgConnect(c, dsn)) {
        POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgVirtualGuid, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                  "Database connection to file: %s", settings->fileName);
        (void)PRESOdbcDatabaseConnection_close(c);
    } else {
        ok = PRESOdbcDatabaseConnection_getVirtualGuid(c, guid, kind);
        // A failed close makes the whole call fail, even though guid may already have been
        // written. Callers should use it only when 1 is returned.
        if (!PRESOdbcDatabaseConnection_close(c)) {
            POCG_TEXT(ORX_LOG_BIT_ERROR, kPocgVirtualGuid, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                      "DB connection to file: %s", settings->fileName);
            ok = 0;
        }
    }
    ORXOsapiHeap_freeStructure(c);
    ORXOsapiHeap_freeString(dsn);
    return ok;
}
