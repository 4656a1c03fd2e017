#include "pres/common/PersistentStorage.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "osapi/memory/Heap.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/common/QosPolicy.h"
#include "support/OdbcTestSupport.h"

namespace {

// Initialised as a namespace-scope constant, so the registration runs without any test calling it;
// the SQLite test below takes its folder from the same support code.
const bool registered = odbctest::registerRuntimeFolder();

class StorageTest : public prestest::PresLogTest {
protected:
    // Copies the DSN and releases the heap string, so callers own nothing. A null result becomes
    // "<null>", which lets a refusal be compared like any other text.
    static std::string dsnOf(const struct PRESPersistentStorageSettings &s)
    {
        char *dsn = PRESPersistentStorageSettings_toDSN(&s);
        if (dsn == nullptr) {
            return "<null>";
        }
        std::string text = dsn;
        ORXOsapiHeap_freeString(dsn);
        return text;
    }
    // The names are borrowed, not copied: the caller's strings must outlive the settings, and the
    // result must not be passed to a finalize function, which would free memory it does not own.
    static struct PRESPersistentStorageSettings settings(const char *file, const char *trace, int32_t journal,
                                                         int32_t sync, int32_t vacuum)
    {
        struct PRESPersistentStorageSettings s = {};
        s.enable = 1;
        s.fileName = (char *)file;
        s.traceFileName = (char *)trace;
        s.journalKind = journal;
        s.synchronizationKind = sync;
        s.vacuum = vacuum;
        return s;
    }
};

TEST(StorageKinds, NamesOfJournalAndSynchronizationKinds)
{
    const char *const journals[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF", "OFF", "OFF"};
    // Kinds 0 to 4 have names of their own; 5, 6 and the negative value below all give OFF.
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_STREQ(PRESPersistentJournalKind_toStr(k), journals[k]) << k;
    }
    EXPECT_STREQ(PRESPersistentJournalKind_toStr(-1), "OFF");
    EXPECT_STREQ(PRESPersistentSynchronizationKind_toStr(0), "NORMAL");
    EXPECT_STREQ(PRESPersistentSynchronizationKind_toStr(1), "FULL");
    EXPECT_STREQ(PRESPersistentSynchronizationKind_toStr(2), "OFF");
}

TEST_F(StorageTest, DsnTextCarriesTheSettings)
{
    // Whole texts are compared, so the order of the attributes counts as well as their values.
    // Journal kind 4 gives WAL, synchronization kind 1 gives FULL and vacuum 1 gives FULL.
    const std::string head = "StepAPI=0;Timeout=60000;SyncPragma=FULL;Vacuum=FULL;NoTXN=0;ShortNames=0;LongNames=0;"
                             "NoCreat=0;JournalMode=WAL;NoWCHAR=0;NoWCHAR=0;Database=";
    EXPECT_EQ(dsnOf(settings("a.db", nullptr, 4, 1, 1)), head + "a.db");
    EXPECT_EQ(dsnOf(settings("a.db", "t.log", 4, 1, 1)), head + "a.db;Tracefile=t.log");
    // Journal kind 7 has no name of its own and falls back to OFF instead of being refused.
    const std::string other = dsnOf(settings("b.db", nullptr, 7, 2, 0));
    EXPECT_NE(other.find("SyncPragma=OFF;Vacuum=NONE;"), std::string::npos);
    EXPECT_NE(other.find("JournalMode=OFF;"), std::string::npos);
}

TEST_F(StorageTest, DsnRefusesNamesThatWouldAddDriverAttributes)
{
    // A semicolon ends an attribute in a connection string, so the first name would otherwise add
    // a LoadExt attribute. Each name is tried as the database file and as the trace file, since
    // both end up in the text.
    const char *const bad[] = {"a.db;LoadExt=/tmp/x.so", "a{b}.db", "a=b.db", "a\nb.db", "a\x7f"};
    for (const char *name : bad) {
        EXPECT_EQ(dsnOf(settings(name, nullptr, 0, 0, 0)), "<null>") << name;
        EXPECT_EQ(dsnOf(settings("ok.db", name, 0, 0, 0)), "<null>") << name;
    }
    EXPECT_EQ(dsnOf(settings(nullptr, nullptr, 0, 0, 0)), "<null>");
    EXPECT_TRUE(logged("control character"));
    // Spaces and non-ASCII bytes are legal in a path and must still pass. The cast to unsigned
    // matters for such a check, because the bytes of ü are negative where char is signed.
    EXPECT_NE(dsnOf(settings("/tmp/dir with space/ü.db", nullptr, 0, 0, 0)), "<null>");
}

TEST_F(StorageTest, DeepCopyLimitsAndOwnership)
{
    // 255 characters is the longest name accepted; the 256 used further down are refused.
    std::string longest(255, 'f');
    struct PRESDurabilityQosPolicy src = {};
    src.kind = 2;
    src.storageSettings = settings(longest.c_str(), "t.log", 4, 1, 0);
    src.storageSettings.furtherSettings[8] = 42;
    struct PRESDurabilityQosPolicy dst = {};
    ASSERT_EQ(PRESDurabilityQosPolicy_copy(&dst, &src, 0, 1, 1), 1);
    // Comparing with a std::string checks the characters, while the next line compares two
    // pointers and so proves that dst has its own copy.
    EXPECT_EQ(dst.storageSettings.fileName, std::string(longest));
    EXPECT_NE(dst.storageSettings.fileName, src.storageSettings.fileName);
    EXPECT_STREQ(dst.storageSettings.traceFileName, "t.log");
    EXPECT_EQ(dst.storageSettings.furtherSettings[8], 42);
    EXPECT_EQ(PRESDurabilityQosPolicy_compare(&dst, &src), 0);

    std::string tooLong(256, 'g');
    src.storageSettings.fileName = (char *)tooLong.c_str();
    EXPECT_EQ(PRESDurabilityQosPolicy_copy(&dst, &src, 0, 1, 1), 0);
    EXPECT_TRUE(logged("storageSettings."));
    /* A source without a trace file frees dst's with free-old. */
    src.storageSettings.fileName = (char *)"x.db";
    src.storageSettings.traceFileName = nullptr;
    // dst is reused after the refused copy above, so a refusal has to leave it in a state that can
    // be copied into again.
    ASSERT_EQ(PRESDurabilityQosPolicy_copy(&dst, &src, 0, 1, 1), 1);
    EXPECT_EQ(dst.storageSettings.traceFileName, nullptr);
    PRESDurabilityQosPolicy_finalize(&dst);
    EXPECT_EQ(dst.storageSettings.fileName, nullptr);

    /* Without allocate and without buffers nothing is copied, successfully. */
    struct PRESPersistentStorageSettings none = {};
    EXPECT_EQ(PRESPersistentStorageSettings_copy(&none, &src.storageSettings, 0, 0, 0), 1);
    EXPECT_EQ(none.fileName, nullptr);
    // Plain values are copied even when the strings are not.
    EXPECT_EQ(none.journalKind, 4);
    /* Shallow: the pointers are shared. */
    EXPECT_EQ(PRESPersistentStorageSettings_copy(&none, &src.storageSettings, 1, 0, 0), 1);
    // none now shares src's pointer, here to a string literal, so it is left without a finalize.
    EXPECT_EQ(none.fileName, src.storageSettings.fileName);
}

TEST_F(StorageTest, CompareOrdersFlagsThenNamesWithNullFirst)
{
    // Each step leaves at most one field different, so the sign of the result comes from that
    // field alone. A missing trace name sorts before a present one, which makes a greater than b
    // here.
    struct PRESPersistentStorageSettings a = settings("a.db", "t.log", 0, 0, 0);
    struct PRESPersistentStorageSettings b = settings("a.db", nullptr, 0, 0, 0);
    EXPECT_EQ(PRESPersistentStorageSettings_compare(&a, &b), 1);
    EXPECT_EQ(PRESPersistentStorageSettings_compare(&b, &a), -1);
    b.traceFileName = (char *)"t.log";
    EXPECT_EQ(PRESPersistentStorageSettings_compare(&a, &b), 0);
    b.journalKind = 1;
    EXPECT_EQ(PRESPersistentStorageSettings_compare(&a, &b), -1);
    b.journalKind = 0;
    b.fileName = (char *)"b.db";
    EXPECT_EQ(PRESPersistentStorageSettings_compare(&a, &b), -1);
}

/* ---- The DSN against the real SQLite ODBC driver ------------------------ */

class SqliteDsnTest : public StorageTest, public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {
protected:
    /* The first column of the first row of a query, as text. */
    static std::string queryText(SQLHDBC dbc, const char *sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            return "<no statement>";
        }
        std::string text = "<no row>";
        char value[64] = "";
        SQLLEN indicator = 0;
        // The order is needed: data can only be read from a fetched row. If any step fails, text
        // keeps its marker and the caller's comparison fails with a readable value. The statement
        // is released on both outcomes, before the caller disconnects.
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(stmt)) &&
            SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &indicator))) {
            text = value;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return text;
    }
};

TEST_P(SqliteDsnTest, PragmasReadBackWhatTheSettingsAsked)
{
    const int32_t journal = GetParam().first;
    const int32_t sync = GetParam().second;
    char driverDirectory[DLDRIVER_ODBC_SETUP_PATH_MAX];
    ASSERT_EQ(DLDRIVEROdbcSetup_getDriverDirectory(driverDirectory, sizeof(driverDirectory)), 1);
    const std::string folder = odbctest::runtimeFolder()->folder();
    // Both kinds are part of the name, so each parameter pair gets a database of its own and no
    // journal mode stored in a file carries over to another case.
    const std::string file = folder + "/storage_" + std::to_string(journal) + "_" + std::to_string(sync) + ".db";
    struct PRESPersistentStorageSettings s = settings(file.c_str(), nullptr, journal, sync, 0);
    const std::string dsn = dsnOf(s);
    ASSERT_NE(dsn, "<null>");
    // The driver is given by the path of its library, so the connection does not depend on a
    // configured data source name.
    const std::string connection = "DRIVER=" + std::string(driverDirectory) + "/libsqlite3odbc.so;" + dsn;

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connection.c_str(), SQL_NTS, out, sizeof(out),
                                          &outLength, SQL_DRIVER_NOPROMPT);
    // A non-fatal check, so that a failed connection still reaches the handle releases at the end.
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << connection;
    if (SQL_SUCCEEDED(rc)) {
        // SQLite reports the mode in lower case, such as "wal", while the kind's name is "WAL".
        std::string mode = queryText(dbc, "PRAGMA journal_mode");
        for (char &c : mode) {
            c = (char)toupper((unsigned char)c);
        }
        EXPECT_EQ(mode, PRESPersistentJournalKind_toStr(journal));
        const char *const syncValues[] = {"1", "2", "0"}; /* NORMAL, FULL, OFF */
        EXPECT_EQ(queryText(dbc, "PRAGMA synchronous"), syncValues[sync]);
        SQLDisconnect(dbc);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// Journal kinds 0 to 5 each appear once and the three synchronization kinds twice each; the other
// combinations are not run.
INSTANTIATE_TEST_SUITE_P(Modes, SqliteDsnTest,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(1, 1), std::make_pair(2, 2),
                                           std::make_pair(3, 0), std::make_pair(4, 1), std::make_pair(5, 2)));

} // namespace
