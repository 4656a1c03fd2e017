/*
 * Tests the record of ODBC entry points, the database version reader and the heap allocator handed
 * to SQLite drivers. Load tests fill the record from the real driver manager or from a fake
 * library, then check that unloading or a failed load leaves it all zero. Version tests put a fake
 * SQLGetInfo into an otherwise empty record and steer it through file-level variables, which each
 * such test sets before its call; one more test asks a real SQLite data source. The allocator
 * tests call the same functions that the loader passes to SQLSetAllocator.
 */
#include "dl_driver/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <string.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"

namespace {

// Initialised for its side effect: the call runs during static initialisation, before main starts
// the tests.
const bool registered = odbctest::registerRuntimeFolder();

/* The record's entry-point types are those of the driver manager's own
 * declarations. */
static_assert(std::is_same_v<decltype(&::SQLAllocConnect), DLDRIVEROdbcSQLAllocConnectFunction>);
// Entry points found with dlsym carry no type of their own, so the compiler cannot notice a wrong
// signature at the call. Comparing with the declarations in sql.h turns such a mismatch into a
// build error.
static_assert(std::is_same_v<decltype(&::SQLAllocEnv), DLDRIVEROdbcSQLAllocEnvFunction>);
static_assert(std::is_same_v<decltype(&::SQLAllocStmt), DLDRIVEROdbcSQLAllocStmtFunction>);
static_assert(std::is_same_v<decltype(&::SQLBindCol), DLDRIVEROdbcSQLBindColFunction>);
static_assert(std::is_same_v<decltype(&::SQLBindParameter), DLDRIVEROdbcSQLBindParameterFunction>);
static_assert(std::is_same_v<decltype(&::SQLConnect), DLDRIVEROdbcSQLConnectFunction>);
static_assert(std::is_same_v<decltype(&::SQLDisconnect), DLDRIVEROdbcSQLDisconnectFunction>);
static_assert(std::is_same_v<decltype(&::SQLError), DLDRIVEROdbcSQLErrorFunction>);
static_assert(std::is_same_v<decltype(&::SQLExecDirect), DLDRIVEROdbcSQLExecDirectFunction>);
static_assert(std::is_same_v<decltype(&::SQLExecute), DLDRIVEROdbcSQLExecuteFunction>);
static_assert(std::is_same_v<decltype(&::SQLFetch), DLDRIVEROdbcSQLFetchFunction>);
static_assert(std::is_same_v<decltype(&::SQLFreeConnect), DLDRIVEROdbcSQLFreeConnectFunction>);
static_assert(std::is_same_v<decltype(&::SQLFreeEnv), DLDRIVEROdbcSQLFreeEnvFunction>);
static_assert(std::is_same_v<decltype(&::SQLFreeStmt), DLDRIVEROdbcSQLFreeStmtFunction>);
static_assert(std::is_same_v<decltype(&::SQLGetInfo), DLDRIVEROdbcSQLGetInfoFunction>);
static_assert(std::is_same_v<decltype(&::SQLPrepare), DLDRIVEROdbcSQLPrepareFunction>);
static_assert(std::is_same_v<decltype(&::SQLRowCount), DLDRIVEROdbcSQLRowCountFunction>);
static_assert(std::is_same_v<decltype(&::SQLSetConnectAttr), DLDRIVEROdbcSQLSetConnectAttrFunction>);
static_assert(std::is_same_v<decltype(&::SQLTransact), DLDRIVEROdbcSQLTransactFunction>);
// This entry point is fetched separately, through DLDRIVEROdbc_getDriverConnect, but its type is
// held to the same rule.
static_assert(std::is_same_v<decltype(&::SQLDriverConnect), DLDRIVEROdbcSQLDriverConnectFunction>);
static_assert(SQL_DRIVER_NOPROMPT == DLDRIVER_SQL_DRIVER_NOPROMPT);
// The library's own copies of the ODBC constants must equal those of the system headers, since
// they are passed to and compared with results of a real driver.
static_assert(SQL_DBMS_NAME == DLDRIVER_SQL_DBMS_NAME && SQL_DBMS_VER == DLDRIVER_SQL_DBMS_VER &&
              SQL_ATTR_AUTOCOMMIT == DLDRIVER_SQL_ATTR_AUTOCOMMIT && SQL_NO_DATA == DLDRIVER_SQL_NO_DATA &&
              SQL_NEED_DATA == DLDRIVER_SQL_NEED_DATA && SQL_ROLLBACK == DLDRIVER_SQL_ROLLBACK);

// Compares the whole record byte by byte, so one pointer left behind after an unload or a failed
// load is enough to make it false.
bool isEmpty(const struct DLDRIVEROdbc &odbc)
{
    static const struct DLDRIVEROdbc zero = {};
    return memcmp(&odbc, &zero, sizeof(odbc)) == 0;
}

class OdbcLoadTest : public logtest::LogFixture {
protected:
    static bool logged(const std::string &fragment) { return logtest::logged(fragment); }
};

// Walks the record as an array of 21 pointers, the library handle and the entry points. This
// depends on every member being pointer-sized with no gaps, and on the member order: index 19 must
// stay SQLSetAllocator.
TEST_F(OdbcLoadTest, DriverManagerLoadsEveryEntryPointAndUnloads)
{
    struct DLDRIVEROdbc odbc;
    // The garbage fill proves that the loader itself writes null into word 19; with a zeroed
    // record the check would pass even if the loader never touched it.
    memset(&odbc, 0xA5, sizeof(odbc));
    ASSERT_EQ(DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY), 1);
    EXPECT_NE(odbc.libraryHandle, nullptr);
    void *const *words = (void *const *)&odbc;
    for (int i = 0; i < 21; ++i) {
        if (i == 19) {
            EXPECT_EQ(words[i], nullptr) << "SQLSetAllocator belongs to the SQLite driver only";
        } else {
            EXPECT_NE(words[i], nullptr) << "word " << i;
        }
    }
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
    EXPECT_TRUE(isEmpty(odbc));
    /* Unloading an empty record succeeds without the loader. */
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
}

TEST_F(OdbcLoadTest, DriverConnectComesFromTheLoadedLibraryOnly)
{
    struct DLDRIVEROdbc odbc;
    ASSERT_EQ(DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY), 1);
    // Asking dlsym on the record's own handle shows that the pointer comes from the library that
    // was loaded, not from another one in the process.
    EXPECT_EQ((void *)DLDRIVEROdbc_getDriverConnect(&odbc), dlsym(odbc.libraryHandle, "SQLDriverConnect"));
    EXPECT_NE(DLDRIVEROdbc_getDriverConnect(&odbc), nullptr);
    /* A copy that does not own the library handle has no way to it. */
    struct DLDRIVEROdbc copy = odbc;
    // The copy still has all its entry points; only the handle is gone, and that alone makes the
    // lookup return null.
    copy.libraryHandle = nullptr;
    EXPECT_EQ(DLDRIVEROdbc_getDriverConnect(&copy), nullptr);
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
    EXPECT_EQ(DLDRIVEROdbc_getDriverConnect(&odbc), nullptr);
    EXPECT_EQ(DLDRIVEROdbc_getDriverConnect(nullptr), nullptr);
    // Up to here nothing may have been logged: a missing handle or a null record is answered
    // quietly. A loaded library that lacks the symbol, as below, returns null too but logs the
    // symbol's name.
    EXPECT_TRUE(logtest::captured().empty()) << logtest::allLogged();
    /* A library without the entry point. */
    ASSERT_EQ(DLDRIVEROdbc_load(&odbc, FAKE_ODBC_FULL), 1);
    EXPECT_EQ(DLDRIVEROdbc_getDriverConnect(&odbc), nullptr);
    EXPECT_TRUE(logged("SQLDriverConnect")) << logtest::allLogged();
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
}

TEST_F(OdbcLoadTest, MissingLibraryFailsWithEmptyRecord)
{
    struct DLDRIVEROdbc odbc;
    // With garbage in the record beforehand, an all-zero result can only come from the failed load
    // clearing it.
    memset(&odbc, 0xA5, sizeof(odbc));
    EXPECT_EQ(DLDRIVEROdbc_load(&odbc, "libzeph_no_such_odbc.so.9"), 0);
    EXPECT_TRUE(isEmpty(odbc));
    EXPECT_TRUE(logged("Error loading ODBC driver"));
}

// The record is passed in uninitialised, as pure output. The closing dlopen uses RTLD_NOLOAD,
// which yields a handle only for a library still resident in the process, so null shows that the
// failed load closed what it had opened.
TEST_F(OdbcLoadTest, MissingSymbolFailsNamingItAndLeavesEmptyRecord)
{
    struct DLDRIVEROdbc odbc;
    EXPECT_EQ(DLDRIVEROdbc_load(&odbc, FAKE_ODBC_NO_TRANSACT), 0);
    EXPECT_TRUE(isEmpty(odbc));
    EXPECT_TRUE(logged("Error loading symbol SQLTransact"));
    /* The library went away with the failed load. */
    EXPECT_EQ(dlopen(FAKE_ODBC_NO_TRANSACT, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Whether SQLSetAllocator is required depends on the library. The driver manager loads with that
// word null, while this library is refused for lacking it, although its other entry points are
// present.
TEST_F(OdbcLoadTest, SqliteDriverMarkAnywhereInTheNameNeedsSetAllocator)
{
    struct DLDRIVEROdbc odbc;
    EXPECT_EQ(DLDRIVEROdbc_load(&odbc, FAKE_ODBC_NO_ALLOCATOR), 0);
    EXPECT_TRUE(isEmpty(odbc));
    EXPECT_TRUE(logged("Error loading symbol SQLSetAllocator"));
}

TEST_F(OdbcLoadTest, SqliteDriverReceivesTheHeapAllocator)
{
    struct DLDRIVEROdbc odbc;
    ASSERT_EQ(DLDRIVEROdbc_load(&odbc, FAKE_ODBC_FULL), 1);
    ASSERT_NE(odbc.SQLSetAllocator, nullptr);
    auto getAllocator = (int (*)(void **))dlsym(odbc.libraryHandle, "fakeOdbc_getAllocator");
    ASSERT_NE(getAllocator, nullptr);
    void *methods[7];
    // The counter lives inside the fake library and starts at zero each time it is mapped. A count
    // of 1 therefore means one call in this load, and also that an earlier test's unload really
    // dropped the library.
    EXPECT_EQ(getAllocator(methods), 1);
    struct DLDRIVERSqlAllocator expected;
    DLDRIVERSqlAllocator_initialize(&expected);
    // Compares all seven pointers with a freshly initialised allocator; the two checks below pin
    // the slots of malloc and roundup by position, because the driver side sees only the layout.
    EXPECT_EQ(memcmp(methods, &expected, sizeof(methods)), 0);
    EXPECT_EQ(methods[0], (void *)DLDRIVEROdbc_malloc);
    EXPECT_EQ(methods[4], (void *)DLDRIVEROdbc_roundup);
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
}

/* ---- Database version through a fake SQLGetInfo --------------------------- */

const char *g_versionText = "";
// Together with g_versionText this is the fake's input; g_infoType and g_bufferLength record what
// the reader asked for. The values persist between tests, so a test must set the inputs it depends
// on.
DLDRIVERSqlReturn g_versionResult = DLDRIVER_SQL_SUCCESS;
uint16_t g_infoType = 0;
int16_t g_bufferLength = 0;

// Writes the text even when the configured result is an error, which lets a test check that the
// reader goes by the return code and not by the buffer.
DLDRIVERSqlReturn fakeGetInfo(DLDRIVERSqlHandle, uint16_t infoType, void *value, int16_t length, int16_t *)
{
    g_infoType = infoType;
    g_bufferLength = length;
    snprintf((char *)value, (size_t)length, "%s", g_versionText);
    return g_versionResult;
}

struct VersionCase {
    const char *name;
    const char *text;
    int32_t major;
    int32_t minor;
};

// googletest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class DatabaseVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DatabaseVersionTest, SplitsAtDots)
{
    struct DLDRIVEROdbc odbc = {};
    odbc.SQLGetInfo = fakeGetInfo;
    g_versionText = GetParam().text;
    // Success with info has to count as success, so all the texts are read under that result.
    g_versionResult = DLDRIVER_SQL_SUCCESS_WITH_INFO;
    // -1 occurs in none of the expected results, so a field the reader leaves unwritten shows up.
    int32_t version[2] = {-1, -1};
    ASSERT_EQ(DLDRIVEROdbcHelper_getDatabaseVersion(version, &odbc, nullptr), 1);
    EXPECT_EQ(version[0], GetParam().major);
    EXPECT_EQ(version[1], GetParam().minor);
    EXPECT_EQ(g_infoType, DLDRIVER_SQL_DBMS_VER);
    EXPECT_EQ(g_bufferLength, 256);
}

// Fields are read in base 10 and runs of dots count as one separator: "03.08.0000" gives 3 and 8,
// "..7..2" gives 7 and 2. In " 4.-2x" the blank is skipped, the sign is kept and reading stops at
// the x, giving 4 and -2. A missing field is 0. The case names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, DatabaseVersionTest,
                         ::testing::Values(VersionCase{"ThreeFields", "3.45.1", 3, 45},
                                           VersionCase{"LeadingZeros", "03.08.0000", 3, 8},
                                           VersionCase{"MajorOnly", "12", 12, 0}, VersionCase{"SingleDigit", "3", 3, 0},
                                           VersionCase{"RunsOfDots", "..7..2", 7, 2}, VersionCase{"Empty", "", 0, 0},
                                           VersionCase{"BlanksAndSign", " 4.-2x", 4, -2}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(DatabaseVersion, FailedGetInfoLeavesVersionUntouched)
{
    struct DLDRIVEROdbc odbc = {};
    odbc.SQLGetInfo = fakeGetInfo;
    g_versionText = "9.9";
    // The fake still delivers "9.9", so values of 9 here would mean that the error was ignored.
    g_versionResult = DLDRIVER_SQL_ERROR;
    int32_t version[2] = {-7, -8};
    EXPECT_EQ(DLDRIVEROdbcHelper_getDatabaseVersion(version, &odbc, nullptr), 0);
    EXPECT_EQ(version[0], -7);
    EXPECT_EQ(version[1], -8);
}

/* A real SQLite data source through the driver manager. */
TEST(DatabaseVersion, RealSqliteDataSource)
{
    // The data source must be in place before the driver manager is asked to connect to it by
    // name.
    ASSERT_TRUE(odbctest::setUpDataSources());
    struct DLDRIVEROdbc odbc;
    ASSERT_EQ(DLDRIVEROdbc_load(&odbc, DLDRIVER_ODBC_DEFAULT_LIBRARY), 1);
    DLDRIVERSqlHandle env = nullptr;
    DLDRIVERSqlHandle dbc = nullptr;
    ASSERT_EQ(odbc.SQLAllocEnv(&env), DLDRIVER_SQL_SUCCESS);
    ASSERT_EQ(odbc.SQLAllocConnect(env, &dbc), DLDRIVER_SQL_SUCCESS);
    const DLDRIVERSqlReturn rc = odbc.SQLConnect(dbc, (unsigned char *)odbctest::kDataSource, -3, (unsigned char *)"",
                                                 -3, (unsigned char *)"", -3);
    ASSERT_TRUE(rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) << rc;
    int32_t version[2] = {0, 0};
    EXPECT_EQ(DLDRIVEROdbcHelper_getDatabaseVersion(version, &odbc, dbc), 1);
    EXPECT_EQ(version[0], 3); /* SQLite 3.x */
    EXPECT_GT(version[1], 0);
    // Handles are released in the reverse order of their creation, and before the unload, which
    // clears the very pointers used here.
    odbc.SQLDisconnect(dbc);
    odbc.SQLFreeConnect(dbc);
    odbc.SQLFreeEnv(env);
    EXPECT_EQ(DLDRIVEROdbc_unload(&odbc), 1);
}

/* ---- The allocator --------------------------------------------------------- */

class SqlAllocatorTest : public OdbcLoadTest {};

// A block reports the size asked for, 10, not a rounded one. Resizing takes only multiples of 8:
// 12 is refused and leaves the old block in use, 16 succeeds and keeps the old bytes, checked at
// index 9, the last of the ten. The resize takes over the old block, so only the new one is freed.
TEST_F(SqlAllocatorTest, BlocksCarryTheirSizeAndResizeInSteps)
{
    void *block = DLDRIVEROdbc_malloc(10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(DLDRIVEROdbc_size(block), 10);
    memset(block, 0x5A, 10);
    EXPECT_EQ(DLDRIVEROdbc_realloc(block, 12), nullptr) << "not a multiple of 8";
    EXPECT_EQ(DLDRIVEROdbc_size(block), 10) << "the old block stays valid";
    void *grown = DLDRIVEROdbc_realloc(block, 16);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(DLDRIVEROdbc_size(grown), 16);
    EXPECT_EQ(((unsigned char *)grown)[9], 0x5A);
    DLDRIVEROdbc_free(grown);
}

TEST_F(SqlAllocatorTest, RefusalsAreLogged)
{
    // Both masks are opened fully, because the test reads the refusals back from the log.
    ORXLog_setPrintMask(0xFFFFFFFFu);
    DLDRIVERLog_g_instrumentationMask = 0xFF;
    EXPECT_EQ(DLDRIVEROdbc_malloc(0), nullptr);
    EXPECT_EQ(DLDRIVEROdbc_malloc(-4), nullptr);
    EXPECT_TRUE(logged("size <= 0"));
    EXPECT_EQ(DLDRIVEROdbc_size(nullptr), -1);
    DLDRIVEROdbc_free(nullptr);
    EXPECT_TRUE(logged("ptr == NULL"));
    void *block = DLDRIVEROdbc_malloc(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(DLDRIVEROdbc_realloc(nullptr, 8), nullptr);
    EXPECT_TRUE(logged("ptr == NULL."));
    // 0x7FFFFFF8 is a multiple of 8 but one more than the limit, ORX_INT32_MAX - 8, which is
    // 0x7FFFFFF7. It is thus refused for its size, not for its alignment.
    EXPECT_EQ(DLDRIVEROdbc_realloc(block, 0x7FFFFFF8), nullptr);
    EXPECT_EQ(DLDRIVEROdbc_realloc(block, 0), nullptr);
    EXPECT_TRUE(logged("size <= 0 ||  size > ORX_INT32_MAX - 8 || size != INT32_ROUND8(size)."));
    // The refused resizes left the block with its owner, so it still has to be freed here.
    DLDRIVEROdbc_free(block);
}

// Rounds up to the next multiple of 8, except at the top: 0x7FFFFFF9 would become 0x80000000,
// which does not fit in 32 signed bits, so the result stays at 0x7FFFFFF8, the largest multiple
// that fits.
TEST(SqlAllocator, RoundUp)
{
    EXPECT_EQ(DLDRIVEROdbc_roundup(1), 8);
    EXPECT_EQ(DLDRIVEROdbc_roundup(8), 8);
    EXPECT_EQ(DLDRIVEROdbc_roundup(9), 16);
    EXPECT_EQ(DLDRIVEROdbc_roundup(0), 0);
    EXPECT_EQ(DLDRIVEROdbc_roundup(0x7FFFFFF8), 0x7FFFFFF8);
    EXPECT_EQ(DLDRIVEROdbc_roundup(0x7FFFFFF9), 0x7FFFFFF8);
    EXPECT_EQ(DLDRIVEROdbc_roundup(0x7FFFFFFF), 0x7FFFFFF8);
}

// Checks the slots by member name, then calls xInit and xShutdown with the allocator itself as
// argument; xInit reports success as 0.
TEST(SqlAllocator, InitializeFillsSevenMethods)
{
    struct DLDRIVERSqlAllocator allocator;
    memset(&allocator, 0, sizeof(allocator));
    DLDRIVERSqlAllocator_initialize(&allocator);
    EXPECT_EQ(allocator.xMalloc, DLDRIVEROdbc_malloc);
    EXPECT_EQ(allocator.xFree, DLDRIVEROdbc_free);
    EXPECT_EQ(allocator.xRealloc, DLDRIVEROdbc_realloc);
    EXPECT_EQ(allocator.xSize, DLDRIVEROdbc_size);
    EXPECT_EQ(allocator.xRoundup, DLDRIVEROdbc_roundup);
    ASSERT_NE(allocator.xInit, nullptr);
    ASSERT_NE(allocator.xShutdown, nullptr);
    EXPECT_EQ(allocator.xInit(&allocator), 0);
    allocator.xShutdown(&allocator);
}

} // namespace
