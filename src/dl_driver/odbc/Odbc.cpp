/* The ODBC driver layer: loading an ODBC library into a DLDRIVEROdbc record,
 * the database-version helper and the heap allocator handed to the system's
 * SQLite ODBC driver.
 *
 * No state of its own: a record belongs to whoever loaded it, and loading,
 * unloading and the helper may run on any thread for different records. The
 * allocator functions are called by the SQLite driver on its callers'
 * threads; they use only the system heap.
 */
#include "dl_driver/odbc/Odbc.h"

#include <stddef.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/library/Library.h"
#include "osapi/memory/Heap.h"

// Each of the three templates takes one string. For the load and unload messages the callers pass
// the fixed label "ODBC", not the library's name.
const struct ORXLogMessage DLDRIVER_LOG_FAILURE_LOAD_DRIVER_s[1] = {{0x2151000u, "Error loading %s driver\n"}};
const struct ORXLogMessage DLDRIVER_LOG_FAILURE_LOAD_DRIVER_SYMBOL_s[1] = {{0x2151001u, "Error loading symbol %s\n"}};
const struct ORXLogMessage DLDRIVER_LOG_FAILURE_UNLOAD_DRIVER_s[1] = {{0x2151002u, "Error unloading %s driver\n"}};

// The ## before __VA_ARGS__ drops the preceding comma when a template has no arguments.
#define ODBC_LOG(LEVEL, METHOD, TMPL, ...)                                                                             \
    ORXLog_msg(DLDRIVERLog, ORX_LOG_MODULE_DLDRIVER, (LEVEL), DLDRIVER_SUBMODULE_MASK_ODBC, nullptr, (METHOD), (TMPL), \
               ##__VA_ARGS__)
#define ODBC_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                               \
    ORXLog_paramMsg(DLDRIVERLog, ORX_LOG_MODULE_DLDRIVER, (LEVEL), DLDRIVER_SUBMODULE_MASK_ODBC, nullptr, (METHOD),    \
                    (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

/* The standard entry points in resolution order, with where each goes. */
struct EntryPoint {
    const char *name;
    size_t offset;
};

// The text looked up and the offset stored to come from the same token, so a name cannot end up in
// another function's field.
#define DLDRIVER_ENTRY(NAME)                                                                                           \
    {                                                                                                                  \
#NAME, offsetof(struct DLDRIVEROdbc, NAME)                                                                     \
    }
// All 19 are required: one missing symbol fails the load. SQLSetAllocator is absent because only
// the SQLite driver has to offer it; DLDRIVEROdbc_load resolves it separately. The offsets decide
// where an address goes, so the order here need not follow the record.
constexpr EntryPoint kEntryPoints[] = {
    DLDRIVER_ENTRY(SQLAllocConnect), DLDRIVER_ENTRY(SQLAllocEnv),      DLDRIVER_ENTRY(SQLAllocStmt),
    DLDRIVER_ENTRY(SQLBindCol),      DLDRIVER_ENTRY(SQLBindParameter), DLDRIVER_ENTRY(SQLConnect),
    DLDRIVER_ENTRY(SQLDisconnect),   DLDRIVER_ENTRY(SQLError),         DLDRIVER_ENTRY(SQLExecDirect),
    DLDRIVER_ENTRY(SQLExecute),      DLDRIVER_ENTRY(SQLFetch),         DLDRIVER_ENTRY(SQLFreeConnect),
    DLDRIVER_ENTRY(SQLFreeEnv),      DLDRIVER_ENTRY(SQLFreeStmt),      DLDRIVER_ENTRY(SQLGetInfo),
    DLDRIVER_ENTRY(SQLPrepare),      DLDRIVER_ENTRY(SQLRowCount),      DLDRIVER_ENTRY(SQLSetConnectAttr),
    DLDRIVER_ENTRY(SQLTransact),
};
#undef DLDRIVER_ENTRY

// Must stay the size of one int64_t: the allocator functions step over the header with int64_t
// pointer arithmetic, not with this constant.
constexpr int32_t kHeaderSize = 8;
// INT32_MAX - 8, so size plus header still fits in 32 bits. As sizes must also be multiples of 8,
// the largest one accepted is 0x7FFFFFF0.
constexpr int32_t kLargestRealloc = 0x7FFFFFF7;

/* A resolved symbol stored into its word of the record (data and function
 * pointers have one size on this platform). */
void storeEntry(struct DLDRIVEROdbc *odbc, size_t offset, void *address) noexcept
{
    // Copying the bytes avoids a cast between data and function pointers and lets one routine fill
    // fields of different function types.
    memcpy((char *)odbc + offset, &address, sizeof(address));
}

// Looks up one symbol and stores it. On failure it unloads the library itself, so the caller only
// has to return 0.
bool resolve(struct DLDRIVEROdbc *odbc, const char *name, size_t offset) noexcept
{
    // Names the public function, so the log shows the call the user made rather than this helper.
    static const char *const METHOD_NAME = "DLDRIVEROdbc_load";
    void *address = ORXOsapiLibrary_getSymbolAddress(odbc->libraryHandle, name);
    if (address == nullptr) {
        ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, DLDRIVER_LOG_FAILURE_LOAD_DRIVER_SYMBOL_s, name);
        DLDRIVEROdbc_unload(odbc);
        return false;
    }
    storeEntry(odbc, offset, address);
    return true;
}

// The system heap needs no setup or teardown, so both hooks do nothing; 0 is SQLite's success
// code.
int32_t ignoreInitialize(void *) noexcept { return 0; }

void ignoreShutdown(void *) noexcept {}

/* Reads one decimal field as strtol would (blanks, sign, digits) without
 * running past its end. */
int32_t readField(const char *field, size_t length) noexcept
{
    size_t i = 0;
    while (i < length && (field[i] == ' ' || field[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < length && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < length && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > INT32_MAX) {
            // Pinning to 2147483648 keeps a long run of digits from overflowing int64_t. It is one
            // above INT32_MAX, so "-2147483648" still gives exactly INT32_MIN, while the positive
            // form is cut to INT32_MAX.
            value = (int64_t)INT32_MAX + 1; /* keeps growing out of the way; clamped below */
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

} // namespace

int32_t DLDRIVEROdbc_load(struct DLDRIVEROdbc *odbc, const char *libraryName) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_load";
    if (odbc == nullptr) {
        return 0;
    }
    // Clears whatever the record held without closing it, so a loaded record must be unloaded
    // before it is loaded again. A failed open leaves it all zero.
    memset(odbc, 0, sizeof(*odbc));
    odbc->libraryHandle = ORXOsapiLibrary_openEx(libraryName, ORX_OSAPI_LIBRARY_RTLD_NOW, 0, 1);
    if (odbc->libraryHandle == nullptr) {
        ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, DLDRIVER_LOG_FAILURE_LOAD_DRIVER_s, "ODBC");
        return 0;
    }
    for (const EntryPoint &entry : kEntryPoints) {
        if (!resolve(odbc, entry.name, entry.offset)) {
            return 0;
        }
    }
    // The whole name is searched, directories included. For other libraries SQLSetAllocator stays
    // null from the memset.
    if (strstr(libraryName, DLDRIVER_ODBC_SQLITE_DRIVER_MARK) == nullptr) {
        return 1;
    }
    if (!resolve(odbc, "SQLSetAllocator", offsetof(struct DLDRIVEROdbc, SQLSetAllocator))) {
        return 0;
    }
    struct DLDRIVERSqlAllocator allocator;
    DLDRIVERSqlAllocator_initialize(&allocator);
    (void)odbc->SQLSetAllocator(&allocator); /* the driver copies the record */
    return 1;
}

// Copies of the record are not cleared: their function pointers must not be used after the library
// is closed.
int32_t DLDRIVEROdbc_unload(struct DLDRIVEROdbc *odbc) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_unload";
    if (odbc == nullptr) {
        return 0;
    }
    if (odbc->libraryHandle == nullptr) {
        return 1;
    }
    // Nonzero means the close was refused. The handle is kept, so the caller can try again.
    if (ORXOsapiLibrary_close(odbc->libraryHandle) != 0) {
        ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, DLDRIVER_LOG_FAILURE_UNLOAD_DRIVER_s, "ODBC");
        return 0;
    }
    memset(odbc, 0, sizeof(*odbc));
    return 1;
}

// Looks the symbol up on each call and stores nothing in the record. The pointer is usable only
// while the library stays loaded.
DLDRIVEROdbcSQLDriverConnectFunction DLDRIVEROdbc_getDriverConnect(const struct DLDRIVEROdbc *odbc) ORX_NOEXCEPT
{
    if (odbc == nullptr || odbc->libraryHandle == nullptr) {
        return nullptr;
    }
    void *address = ORXOsapiLibrary_getSymbolAddress(odbc->libraryHandle, "SQLDriverConnect");
    DLDRIVEROdbcSQLDriverConnectFunction function = nullptr;
    memcpy(&function, &address, sizeof(function));
    return function;
}

int32_t DLDRIVEROdbcHelper_getDatabaseVersion(int32_t version[2], const struct DLDRIVEROdbc *odbc,
                                              DLDRIVERSqlHandle connection) ORX_NOEXCEPT
{
    if (version == nullptr || odbc == nullptr || odbc->SQLGetInfo == nullptr) {
        return 0;
    }
    char text[DLDRIVER_ODBC_INFO_BUFFER_SIZE];
    memset(text, 0, sizeof(text));
    int16_t length = 0;
    const DLDRIVERSqlReturn rc =
        odbc->SQLGetInfo(connection, DLDRIVER_SQL_DBMS_VER, text, (int16_t)sizeof(text), &length);
    // SQL_SUCCESS_WITH_INFO is also how ODBC reports a truncated text; the version numbers stand
    // at its start, so it is still usable.
    if (rc != DLDRIVER_SQL_SUCCESS && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        return 0;
    }
    /* A driver may fill the whole buffer: never read past it. */
    text[sizeof(text) - 1] = '\0';
    // Missing fields stay 0. "08.03.0100" gives 8 and 3, "12" gives 12 and 0, and an empty text
    // gives 0 and 0 with a return of 1.
    int32_t fields[2] = {0, 0};
    const char *p = text;
    for (int i = 0; i < 2; ++i) {
        // Skips runs of dots as well as the single separator left by the previous round, so "3..7"
        // reads as 3 and 7.
        while (*p == '.') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const char *end = strchr(p, '.');
        const size_t fieldLength = end != nullptr ? (size_t)(end - p) : strlen(p);
        fields[i] = readField(p, fieldLength);
        p += fieldLength;
    }
    version[0] = fields[0];
    version[1] = fields[1];
    return 1;
}

void DLDRIVERSqlAllocator_initialize(struct DLDRIVERSqlAllocator *allocator) ORX_NOEXCEPT
{
    if (allocator == nullptr) {
        return;
    }
    allocator->xMalloc = DLDRIVEROdbc_malloc;
    allocator->xFree = DLDRIVEROdbc_free;
    allocator->xRealloc = DLDRIVEROdbc_realloc;
    allocator->xSize = DLDRIVEROdbc_size;
    allocator->xRoundup = DLDRIVEROdbc_roundup;
    allocator->xInit = ignoreInitialize;
    allocator->xShutdown = ignoreShutdown;
}

// Returns the address just past the header, which the heap does not know: such a block must be
// released through DLDRIVEROdbc_free, not the heap directly. Unlike DLDRIVEROdbc_realloc, it takes
// sizes that are not multiples of 8.
void *DLDRIVEROdbc_malloc(int32_t size) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_malloc";
    if (size <= 0) {
        ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "size <= 0");
        return nullptr;
    }
    int64_t *block = (int64_t *)ORXOsapiHeap_malloc((size_t)size + kHeaderSize);
    if (block == nullptr) {
        ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "allocate bytes");
        return nullptr;
    }
    block[0] = (int64_t)size;
    return block + 1;
}

void DLDRIVEROdbc_free(void *pointer) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_free";
    if (pointer == nullptr) {
        ODBC_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "ptr == NULL");
        return;
    }
    ORXOsapiHeap_free((int64_t *)pointer - 1);
}

int32_t DLDRIVEROdbc_size(void *pointer) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_size";
    if (pointer == nullptr) {
        ODBC_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "ptr == NULL");
        return -1;
    }
    // The header was written from a positive int32_t, so its low 32 bits are the size exactly as
    // requested, without the header.
    return (int32_t)(uint32_t)(uint64_t)((int64_t *)pointer)[-1];
}

// Narrower than the C realloc: a null pointer does not allocate and size 0 does not free; both are
// logged and give null.
void *DLDRIVEROdbc_realloc(void *pointer, int32_t size) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "DLDRIVEROdbc_realloc";
    if (pointer == nullptr) {
        ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s", "ptr == NULL.");
        return nullptr;
    }
    // The size must already be rounded, as DLDRIVEROdbc_roundup does: 24 passes, 20 is refused
    // because it rounds to 24.
    if (size <= 0 || size > kLargestRealloc || size != (int32_t)(((uint32_t)size + 7u) & ~7u)) {
        ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                       "size <= 0 ||  size > ORX_INT32_MAX - 8 || size != INT32_ROUND8(size).");
        return nullptr;
    }
    void *resized = ORXOsapiHeap_realloc((int64_t *)pointer - 1, (size_t)size + kHeaderSize);
    if (resized == nullptr) {
        ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "Memory resize.");
        return nullptr;
    }
    int64_t *block = (int64_t *)resized;
    // The old size came along with the moved header; without this line DLDRIVEROdbc_size would go
    // on reporting it.
    block[0] = (int64_t)size;
    return block + 1;
}

int32_t DLDRIVEROdbc_roundup(int32_t size) ORX_NOEXCEPT
{
    // Above this limit adding 7 would reach 0x80000000, which is negative as int32_t, so the
    // result is capped at the largest multiple of 8. Below it, 13 becomes 20 and, with the low
    // three bits cleared, 16.
    if (size > 0x7FFFFFF8) {
        return 0x7FFFFFF8;
    }
    return (int32_t)(((uint32_t)size + 7u) & ~7u);
}
