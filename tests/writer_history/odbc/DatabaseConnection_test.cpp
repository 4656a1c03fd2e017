/*
 * Checks how the ODBC plug-in opens, shares, commits on and closes its database connections, and
 * how it posts and withdraws a history's deferred events. The attribute and failure tests mostly
 * run against a fake driver table whose counters reveal leftover handles, while the SQLite tests
 * go through the real driver manager and look at committed rows from a second connection. Tests
 * built on the plug-in fixture call initialize() first, then set attributes, then pair a
 * successful open() with release(). Event states and the operation counter are shared with the
 * thread that runs the events, so tests with a live event read them atomically or inside the
 * exclusive area. The last two tests call the event handlers directly on hand-made records.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OdbcTestFixture.h"
#include "support/OdbcTestSupport.h"

namespace {

// Exists for the call in its initializer, which runs during static initialization, before main
// starts any test.
const bool registered = odbctest::registerRuntimeFolder();

using namespace std::chrono_literals;

/* ---- Attribute cases ----------------------------------------------------- */

struct AttributeCase {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and hold
    // only characters GoogleTest accepts in a name.
    const char *name;
    // Applied in this order through set(); an empty list leaves the data source name unset, which
    // is itself a case.
    std::vector<std::pair<const char *, std::string>> attributes;
    bool fakeDriver; /* the typed driver table instead of a library */
    bool opens;
    // Matched only when opens is false, so accepting cases leave it null.
    const char *logLine; /* expected in the log when the connection is refused */
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the struct's raw bytes.
void PrintTo(const AttributeCase &c, std::ostream *os) { *os << c.name; }

// Passes the data source check because it contains "SQLite" in exactly this case; the cases below
// show that "my_sqlite" is refused.
const std::string kSqliteDsn = "Linux_64_Generic_SQLite";

class ConnectionAttributeTest : public OdbcPluginFixture, public ::testing::WithParamInterface<AttributeCase> {};

// One body serves accepted and refused cases. Either way the connection record must be back in the
// pool at the end, so a refusal that keeps its record fails here even if the log line is right.
TEST_P(ConnectionAttributeTest, OpensOrRefuses)
{
    const AttributeCase &c = GetParam();
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    if (c.fakeDriver) {
        // Must come before open(), which picks the driver. Cases without it make the plug-in
        // resolve the "driver" attribute as a library name.
        useFakeDriver();
    }
    for (const auto &[name, value] : c.attributes) {
        set(name, value);
    }
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    if (c.opens) {
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(release(connection), 1);
    } else {
        EXPECT_EQ(connection, nullptr);
        EXPECT_TRUE(logged(c.logLine)) << c.logLine;
        // Attribute checks come before the driver is used: a refused case must not even have
        // allocated an environment handle.
        EXPECT_EQ(odbcfake::state().calls["SQLAllocEnv"], 0) << "refused before any ODBC call";
    }
    EXPECT_EQ(connectionsInUse(), 0);
}

// Exactly 511 characters, 6 from "SQLite" and 505 of padding, which is the longest name accepted;
// the next case appends one more and 512 is refused.
const std::string kDsn511 = "SQLite" + std::string(505, 'x');

// Limits are tested in pairs where both sides matter: a user name of 30 characters opens and one
// of 31 does not. "0x100000000" is 4294967296, above INT_MAX, so it must be refused rather than
// cut down to 32 bits, which would give 0. Both driver_ptr cases fail, the "0" one too, so it is
// the attribute's presence that is refused and not a particular value. "DSN=x;Vacuum=1" opens
// although it does not contain "SQLite".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionAttributeTest,
    ::testing::Values(
        AttributeCase{"DsnAtLimit", {{"dsn", kDsn511}}, true, true, nullptr},
        AttributeCase{"DsnTooLong", {{"dsn", kDsn511 + "x"}}, true, false, "DSN too long"},
        AttributeCase{"DsnMissing", {}, true, false, "dsn"},
        AttributeCase{"OtherDatabase",
                      {{"dsn", "Oracle_Production"}},
                      true,
                      false,
                      "Durable writer history support is temporarily disabled"},
        AttributeCase{"LowerCaseSqlite", {{"dsn", "my_sqlite"}}, true, false, "NOT SUPPORTED"},
        AttributeCase{"VacuumDsn", {{"dsn", "DSN=x;Vacuum=1"}}, true, true, nullptr},
        AttributeCase{"UserAtLimit", {{"dsn", kSqliteDsn}, {"username", std::string(30, 'u')}}, true, true, nullptr},
        AttributeCase{"UserTooLong", {{"dsn", kSqliteDsn}, {"username", std::string(31, 'u')}}, true, false, "UID"},
        AttributeCase{"PasswordTooLong",
                      {{"dsn", kSqliteDsn}, {"password", std::string(31, 'p')}},
                      true,
                      false,
                      "authorization string"},
        AttributeCase{"DriverNameTooLong",
                      {{"dsn", kSqliteDsn}, {"driver", std::string(256, 'd')}},
                      true,
                      false,
                      "ODBC library name"},
        AttributeCase{"VolumeZero",
                      {{"dsn", kSqliteDsn}, {"checkpoint_volume", "0"}},
                      true,
                      false,
                      "checkpoint_volume must be > 0 and <= INT_MAX"},
        AttributeCase{"VolumeNegative",
                      {{"dsn", kSqliteDsn}, {"checkpoint_volume", "-5"}},
                      true,
                      false,
                      "checkpoint_volume must be > 0 and <= INT_MAX"},
        AttributeCase{"VolumeOutOfRange",
                      {{"dsn", kSqliteDsn}, {"checkpoint_volume", "0x100000000"}},
                      true,
                      false,
                      "checkpoint_volume must be > 0 and <= INT_MAX"},
        AttributeCase{"VolumeNotANumber",
                      {{"dsn", kSqliteDsn}, {"checkpoint_volume", "ten"}},
                      true,
                      false,
                      "checkpoint_volume must be > 0 and <= INT_MAX"},
        AttributeCase{"PeriodNegative",
                      {{"dsn", kSqliteDsn}, {"checkpoint_period", "-1"}},
                      true,
                      false,
                      "checkpoint_period must be >= 0 and <= INT_MAX"},
        AttributeCase{
            "DriverPointerRefused", {{"dsn", kSqliteDsn}, {"driver_ptr", "0x7f0000001000"}}, true, false, "driver_ptr"},
        AttributeCase{
            "DriverPointerZeroRefused", {{"dsn", kSqliteDsn}, {"driver_ptr", "0"}}, true, false, "driver_ptr"},
        AttributeCase{"MissingDriver",
                      {{"dsn", kSqliteDsn}, {"driver", "/nonexistent/libodbc.so.2"}},
                      false,
                      false,
                      "ODBC library name /nonexistent/libodbc.so.2"},
        AttributeCase{"RelativeDriver",
                      {{"dsn", kSqliteDsn}, {"driver", "lib/libodbc.so.2"}},
                      false,
                      false,
                      "ODBC library name lib/libodbc.so.2"},
        AttributeCase{"UnknownDriverName",
                      {{"dsn", kSqliteDsn}, {"driver", "libmyodbc.so"}},
                      false,
                      false,
                      "ODBC library name libmyodbc.so"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// Uses the parameterized fixture through TEST_F, so there is no parameter here and GetParam() must
// not be called.
TEST_F(ConnectionAttributeTest, DriverInAFolderOthersCanWriteIsRefused)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    const std::string folder = odbctest::runtimeFolder()->folder() + "/open";
    std::filesystem::create_directories(folder);
    // The mode is set explicitly because the mode of a newly created directory is reduced by the
    // process's umask, which could take away the write permission this test depends on.
    chmod(folder.c_str(), 0777);
    const std::string library = folder + "/libodbc.so.2";
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libodbc.so.2", library,
                               std::filesystem::copy_options::overwrite_existing);
    set("dsn", kSqliteDsn);
    set("driver", library);
    // The library itself is a plain copy of the system's driver manager, so what is refused is its
    // folder's mode, as the log line confirms.
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(logged("only root or this user can write"));
    // Only the folder's mode changes between the two attempts; path and file stay the same, which
    // ties the different outcome to the permission check.
    chmod(folder.c_str(), 0700);
    ASSERT_TRUE(odbctest::setUpDataSources());
    (void)dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE); /* see registerRuntimeFolder */
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    ASSERT_NE(connection, nullptr) << "the same library from a private folder is accepted";
    EXPECT_EQ(release(connection), 1);
    std::filesystem::remove_all(folder);
}

/* ---- Failure paths through the fake driver table --------------------------- */

struct StepCase {
    const char *name;
    const char *step;
    // Counts from zero among the calls of the same function: 1 with "SQLConnect" fails the second
    // connect, which is the autocommit connection's.
    int occurrence;
    // The text the plug-in logs for the failed action; it is also the start of the full diagnostic
    // line that the test puts together.
    const char *action;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class ConnectionFailureTest : public OdbcPluginFixture, public ::testing::WithParamInterface<StepCase> {};

// Makes one chosen driver call fail during open() and checks that whatever was acquired before it
// is given back. A failure at the third SQLConnect, for example, comes with two connections
// already open and a third handle allocated, and all of them plus the environment must be gone
// afterwards.
TEST_P(ConnectionFailureTest, EveryStepUnwindsCompletely)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", kSqliteDsn);
    set("username", "alice_u");
    set("password", "hunter2");
    odbcfake::state().failStep = GetParam().step;
    odbcfake::state().failOccurrence = GetParam().occurrence;
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(logged(GetParam().action)) << GetParam().action;
    const std::string step = GetParam().step;
    if (step == "SQLAllocEnv") {
        /* No handle yet to ask for diagnostics. */
        EXPECT_TRUE(logged("allocate environment handle - ODBC: error:  0 no error information "
                           "available"));
    } else if (step != "SQLGetInfo" || GetParam().occurrence == 0) {
        // The diagnostic text comes from the fake driver, so finding it shows that the plug-in
        // asked for the error before freeing the handle. The second SQLGetInfo call is left out:
        // its failure is reported under a helper's name, and only that name is checked.
        EXPECT_TRUE(logged(std::string(GetParam().action) + " - ODBC: error: HY000 42 fake failure"));
    }
    // The connection count alone is not enough: an environment can leak with no connection left,
    // and the pool record is separate from both.
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
    EXPECT_EQ(odbcfake::state().liveEnvironments, 0);
    EXPECT_EQ(connectionsInUse(), 0);
    // Looks through every captured line, not just the expected one, since any message on the
    // failure path could include the connection attributes.
    for (const auto &c : logtest::captured()) {
        EXPECT_EQ(c.line.find("hunter2"), std::string::npos) << c.line;
        EXPECT_EQ(c.line.find("alice_u"), std::string::npos) << c.line;
    }
}

// Rows follow the order in which open() works: environment, then allocate, connect and set
// autocommit for the regular, autocommit and iteration connections in turn, then the two
// information queries. The second and third allocations log the same action text, so that text
// alone does not tell which of them failed. A new driver call in open() needs its own row, and an
// extra call to a function listed here shifts the occurrence numbers after it.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectionFailureTest,
    ::testing::Values(
        StepCase{"AllocEnv", "SQLAllocEnv", 0, "allocate environment handle"},
        StepCase{"AllocRegular", "SQLAllocConnect", 0, "allocate regular connection handle"},
        StepCase{"ConnectRegular", "SQLConnect", 0, "connect on regular connection handle"},
        StepCase{"AutocommitOff", "SQLSetConnectAttr", 0, "turn autocommit off for regular connection handle"},
        StepCase{"AllocAutocommit", "SQLAllocConnect", 1, "allocate autocommit iteration connection handle"},
        StepCase{"ConnectAutocommit", "SQLConnect", 1, "connect on autocommit connection handle"},
        StepCase{"AutocommitOn", "SQLSetConnectAttr", 1, "turn autocommit on for autocommit connection handle"},
        StepCase{"AllocIteration", "SQLAllocConnect", 2, "allocate autocommit iteration connection handle"},
        StepCase{"ConnectIteration", "SQLConnect", 2, "connect on autocommit iteration connection handle"},
        StepCase{"IterationAutocommitOn", "SQLSetConnectAttr", 2,
                 "turn autocommit on for internal iteration connection handle"},
        StepCase{"DbmsName", "SQLGetInfo", 0, "SQLGetInfo on DBMS name"},
        StepCase{"DbmsVersion", "SQLGetInfo", 1, "DLDRIVEROdbcHelper_getDatabaseVersion"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

class ConnectionTest : public OdbcPluginFixture {};

TEST_F(ConnectionTest, FakeDriverHandlesAndCredentials)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", kSqliteDsn);
    set("username", "alice_u");
    set("password", "hunter2");
    // Differs from the real name only in case, so the kind must come out as OTHER although the
    // data source name was accepted as SQLite.
    odbcfake::state().dbmsName = "sqlite";
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->dbmsKind, WRITER_HISTORY_ODBC_DBMS_OTHER) << "the name is compared exactly";
    EXPECT_EQ(connection->databaseVersion[0], 3);
    EXPECT_EQ(connection->databaseVersion[1], 40);
    // The driver table was supplied from outside, so closing the connection must not unload it;
    // the SQLite tests expect 1 for a library the plug-in loaded itself.
    EXPECT_EQ(connection->ownsDriver, 0);
    // One entry for each of the three connects, so the password has to stay readable until the
    // last of them is done. Only then may it be wiped, as checked below over the whole buffer and
    // not just its first byte.
    EXPECT_EQ(odbcfake::state().passwords, (std::vector<std::string>(3, "hunter2")));
    EXPECT_STREQ(connection->username, "alice_u");
    EXPECT_TRUE(std::all_of(std::begin(connection->password), std::end(connection->password), [](char c) {
        return c == '\0';
    })) << "the password is wiped once connected";
    EXPECT_EQ(odbcfake::state().liveConnections, 3);
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
    EXPECT_EQ(odbcfake::state().liveEnvironments, 0);
}

// The SQLGetInfo calls come after the timed commit has been posted, so failing one reaches the
// unwinding path that must withdraw a live event before the record is returned.
TEST_F(ConnectionTest, FailureAfterTheCommitEventWasPostedWithdrawsIt)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", kSqliteDsn);
    set("checkpoint_period", "50");
    odbcfake::state().failStep = "SQLGetInfo";
    EXPECT_EQ(open(), nullptr);
    /* The record went back to the pool: an event left behind would fire on
     * it (and on a reused record) after this point. */
    EXPECT_EQ(connectionsInUse(), 0);
    // Taken after open() has returned, so that a commit or rollback done while unwinding is not
    // counted. The 200 ms wait then covers four periods of 50 ms, enough for a leftover event to
    // show itself.
    const size_t commits = odbcfake::state().transactions.size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(odbcfake::state().transactions.size(), commits) << "no commit event fires any more";
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
}

// Plays two users of one connection by entering it in the plug-in's set and raising its reference
// count by hand. The first release only lowers the count; the second must close the three handles
// and take the connection out of the set, or a later lookup could find a closed one.
TEST_F(ConnectionTest, SharedConnectionClosesWithItsLastReference)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", kSqliteDsn);
    struct WriterHistoryOdbcDatabaseConnection *connection = open(1);
    ASSERT_NE(connection, nullptr);
    int32_t known = 0;
    ASSERT_NE(VRAKSkiplist_assertNodeEA(&plugin_->connectionSet, &known, connection, 0, 0), nullptr);
    connection->referenceCount = 2;
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(odbcfake::state().liveConnections, 3);
    EXPECT_NE(VRAKSkiplist_findNodeEA(&plugin_->connectionSet, connection), nullptr);
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
    // With nothing after the head on the lowest level, the skip list is empty. The check goes
    // through the list head because the connection was released and must not be used as a search
    // key any more.
    EXPECT_EQ(plugin_->connectionSet.head->forward[0], nullptr);
}

/* ---- Real SQLite data source through the driver manager --------------------- */

/* Runs one statement on a handle. */
bool execute(struct WriterHistoryOdbcDatabaseConnection *connection, DLDRIVERSqlHandle dbc, const char *sql,
             int64_t *count = nullptr)
{
    struct DLDRIVEROdbc *odbc = &connection->driver;
    DLDRIVERSqlHandle stmt = nullptr;
    if (odbc->SQLAllocStmt(dbc, &stmt) != DLDRIVER_SQL_SUCCESS) {
        return false;
    }
    // The length -3 is ODBC's SQL_NTS: the driver finds the end of the statement by its
    // terminating null.
    DLDRIVERSqlReturn rc = odbc->SQLExecDirect(stmt, (unsigned char *)sql, -3);
    bool ok = rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO;
    if (ok && count != nullptr) {
        int64_t value = -1;
        int64_t indicator = 0;
        // The column is bound before the fetch because the fetch is what writes into value. If
        // either call fails, the caller gets -1 in count together with a false result.
        ok = odbc->SQLBindCol(stmt, 1, -25 /* SQL_C_SBIGINT */, &value, sizeof(value), &indicator) ==
                 DLDRIVER_SQL_SUCCESS &&
             odbc->SQLFetch(stmt) == DLDRIVER_SQL_SUCCESS;
        *count = value;
    }
    // Runs after a failed statement too. Dropping the handle also closes its cursor, so a finished
    // SELECT does not keep a read lock on the database that would hinder other connections.
    odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_DROP);
    return ok;
}

class SqliteConnectionTest : public OdbcPluginFixture {
protected:
    void SetUp() override
    {
        OdbcPluginFixture::SetUp();
        ASSERT_TRUE(odbctest::setUpDataSources());
        ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
        set("dsn", odbctest::kDataSource);
    }
    /* Runs sql on a separate per-operation connection (count: the first
     * column of the first row, -1 when the statement fails). */
    bool elsewhere(const char *sql, int64_t *count = nullptr)
    {
        // open() works from the fixture's attributes_, so the sequence is swapped for one holding
        // just the data source name. The extra connection therefore runs in per-operation mode,
        // whatever checkpoint attributes the test has set. attributes_ is restored before plain is
        // finalized, so it never refers to a finalized sequence.
        struct ZEPH_WriterHistory_AttributeSeq saved = attributes_;
        struct ZEPH_WriterHistory_AttributeSeq plain = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
        ZEPH_WriterHistory_AttributeSeq_assert_attribute(&plain, 1, "dsn", odbctest::kDataSource);
        attributes_ = plain;
        struct WriterHistoryOdbcDatabaseConnection *other = open();
        attributes_ = saved;
        ZEPH_WriterHistory_AttributeSeq_finalize(&plain);
        if (other == nullptr) {
            return false;
        }
        const bool ok = execute(other, other->autocommitHandle, sql, count);
        EXPECT_EQ(release(other), 1);
        return ok;
    }
    /* Rows of a table as another connection sees them; -1: no such table. */
    int64_t rowsSeenElsewhere(const std::string &table)
    {
        // Stays -1 if the extra connection cannot be opened or the query fails, so -1 is different
        // from an existing but empty table, which gives 0.
        int64_t count = -1;
        elsewhere(("SELECT COUNT(*) FROM " + table).c_str(), &count);
        return count;
    }
};

// With no checkpoint attribute the connection commits per operation and needs separate handles,
// because autocommit is a setting of a whole ODBC connection. The row counts then show which
// handle commits by itself.
TEST_F(SqliteConnectionTest, PerOperationModeHasThreeConnections)
{
    set("password", "secret");
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->perOperationCommit, 1);
    EXPECT_EQ(connection->ownsDriver, 1);
    EXPECT_NE(connection->transactionalHandle, nullptr);
    EXPECT_NE(connection->autocommitHandle, connection->transactionalHandle);
    EXPECT_NE(connection->iterationHandle, connection->transactionalHandle);
    EXPECT_NE(connection->iterationHandle, connection->autocommitHandle);
    EXPECT_EQ(connection->dbmsKind, WRITER_HISTORY_ODBC_DBMS_SQLITE);
    EXPECT_EQ(connection->databaseVersion[0], 3);
    EXPECT_EQ(connection->password[0], '\0');
    EXPECT_EQ(connection->commitEventState, WRITER_HISTORY_ODBC_EVENT_NONE);
    /* Autocommit on the autocommit handle: another connection sees the row at once. */
    ASSERT_TRUE(execute(connection, connection->autocommitHandle, "DROP TABLE IF EXISTS t1"));
    ASSERT_TRUE(execute(connection, connection->autocommitHandle, "CREATE TABLE t1 (x INTEGER)"));
    ASSERT_TRUE(execute(connection, connection->autocommitHandle, "INSERT INTO t1 VALUES (1)"));
    EXPECT_EQ(rowsSeenElsewhere("t1"), 1);
    /* The transactional handle waits for its commit; a rollback drops the row. */
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "INSERT INTO t1 VALUES (2)"));
    // Still 1: row 2 exists only inside the open transaction, and the other connection sees
    // committed rows only.
    EXPECT_EQ(rowsSeenElsewhere("t1"), 1);
    WriterHistoryOdbcPlugin_rollbackTx(connection);
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "INSERT INTO t1 VALUES (3)"));
    // The null environment limits the commit to the one connection passed. Rows 1 and 3 are then
    // committed, which gives the count of 2 below.
    ASSERT_EQ(connection->driver.SQLTransact(nullptr, connection->transactionalHandle, DLDRIVER_SQL_COMMIT),
              DLDRIVER_SQL_SUCCESS);
    EXPECT_EQ(rowsSeenElsewhere("t1"), 2) << "the rolled-back row stays out";
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(connectionsInUse(), 0);
}

TEST_F(SqliteConnectionTest, KnownDriverManagerNames)
{
    // The Windows name is accepted on this platform as well, next to the bare library name and its
    // absolute path, whereas the attribute cases refuse a relative path and an unknown name.
    for (const char *name : {"odbc32.dll", "libodbc.so.2", "/usr/lib/x86_64-linux-gnu/libodbc.so.2"}) {
        set("driver", name);
        struct WriterHistoryOdbcDatabaseConnection *connection = open();
        ASSERT_NE(connection, nullptr) << name;
        EXPECT_EQ(release(connection), 1);
    }
}

TEST_F(SqliteConnectionTest, CheckpointVolumeUsesOneHandleWithoutTimedCommit)
{
    set("checkpoint_volume", "10");
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->perOperationCommit, 0);
    EXPECT_EQ(connection->checkpointVolume, 10);
    EXPECT_EQ(connection->autocommitHandle, connection->transactionalHandle);
    EXPECT_EQ(connection->iterationHandle, connection->transactionalHandle);
    EXPECT_EQ(connection->commitEventState, WRITER_HISTORY_ODBC_EVENT_NONE);
    // Done before the transaction below starts: SQLite allows one writer at a time, so a DROP from
    // another connection would be blocked while the CREATE is uncommitted.
    ASSERT_TRUE(elsewhere("DROP TABLE IF EXISTS t2"));
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "CREATE TABLE t2 (x INTEGER)"));
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "INSERT INTO t2 VALUES (1)"));
    // Creating a table is part of the transaction in SQLite, so the other connection does not even
    // find the table and gets -1 rather than 0.
    EXPECT_EQ(rowsSeenElsewhere("t2"), -1) << "not committed yet";
    /* The last release commits what is open. */
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(rowsSeenElsewhere("t2"), 1);
}

TEST_F(SqliteConnectionTest, CheckpointPeriodCommitsByEventUntilWithdrawn)
{
    /* The writer's exclusive area, which the commit handler enters too. */
    struct VRAKExclusiveArea *area = VRAKWorkerFactory_createExclusiveAreaEx(workerFactory_, 10, "writer");
    struct VRAKWorker *worker = VRAKWorkerFactory_createWorker(workerFactory_, "test");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(worker, nullptr);
    // The commit handler resets this counter on another thread while holding the area, so reading
    // it takes the area too.
    auto operationsSinceCommit = [&](struct WriterHistoryOdbcDatabaseConnection *c) {
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, area));
        const int32_t value = c->operationsSinceCommit;
        VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
        return value;
    };
    set("checkpoint_period", "1500");
    struct WriterHistoryOdbcDatabaseConnection *connection = open(0, area);
    ASSERT_NE(connection, nullptr);
    // The withdrawal further down is given only the history and has to reach the connection, and
    // with it the event's state, through this field.
    history_.connection = connection;
    EXPECT_EQ(connection->checkpointPeriod.sec, 1);
    // 1500 ms splits into 1 whole second and 500 ms. The fraction is counted in units of 1/2^32
    // second at 4294912 per millisecond, so it comes to 2147456000, slightly below an exact half.
    EXPECT_EQ(connection->checkpointPeriod.frac, 500u * 4294912u);
    EXPECT_EQ(connection->perOperationCommit, 0);
    EXPECT_EQ(__atomic_load_n(&connection->commitEventState, __ATOMIC_ACQUIRE), WRITER_HISTORY_ODBC_EVENT_POSTED);
    ASSERT_TRUE(elsewhere("DROP TABLE IF EXISTS t3"));
    // The event thread commits on this same handle, so the statements and the counter change are
    // made inside the area. Otherwise a commit could fall between the CREATE and the INSERT.
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, area));
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "CREATE TABLE t3 (x INTEGER)"));
    ASSERT_TRUE(execute(connection, connection->transactionalHandle, "INSERT INTO t3 VALUES (1)"));
    // execute() calls the driver directly and does not count operations, so a nonzero value is
    // planted here; finding 0 later shows that the handler reset it.
    connection->operationsSinceCommit = 3;
    VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
    // Relies on the steps since open() taking less than the 1.5 s period, because the first firing
    // would make the row visible.
    EXPECT_EQ(rowsSeenElsewhere("t3"), -1) << "not committed yet";
    /* The commit event makes the row visible elsewhere. */
    int64_t rows = -1;
    // Polls for at least 10 s before giving up, so a slow machine delays the test instead of
    // failing it, and stops as soon as the row is seen.
    for (int i = 0; i < 100 && rows != 1; ++i) {
        std::this_thread::sleep_for(100ms);
        rows = rowsSeenElsewhere("t3");
    }
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(operationsSinceCommit(connection), 0);
    /* Withdrawal waits for the handler to let go. */
    EXPECT_EQ(WriterHistoryOdbcPlugin_removeEvent(&history_, &plugin_->commitTransactionListener, nullptr), 1);
    EXPECT_EQ(__atomic_load_n(&connection->commitEventState, __ATOMIC_ACQUIRE), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(release(connection), 1);
    VRAKWorkerFactory_destroyWorkerEx(workerFactory_, worker, nullptr);
    VRAKWorkerFactory_destroyExclusiveArea(workerFactory_, area);
}

/* ---- Deferred events of a history ------------------------------------------ */

class HistoryEventTest : public OdbcPluginFixture {};

TEST_F(HistoryEventTest, PostAndWithdraw)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    /* Never posted: withdrawn at once. */
    EXPECT_EQ(WriterHistoryOdbcPlugin_removeEvent(&history_, &plugin_->ackListener, nullptr), 1);
    /* The handlers enter the connection's area (none here). */
    struct WriterHistoryOdbcDatabaseConnection connection = {};
    history_.connection = &connection;
    // An hour keeps the acknowledgement event pending for the whole test, while the refresh period
    // of 0x40000000/2^32, a quarter of a second, lets that event fire about twice during the 600
    // ms sleep. Withdrawal is thus tested on one event that has not fired and on one that has
    // re-armed itself.
    history_.ackPeriod = {3600, 0};
    history_.refreshVirtualWriterInfoPeriod = {0, 0x40000000u};
    ASSERT_EQ(WriterHistoryOdbcPlugin_addEvent(plugin_, &history_, nullptr, &plugin_->ackListener), 1);
    ASSERT_EQ(WriterHistoryOdbcPlugin_addEvent(plugin_, &history_, nullptr, &plugin_->refreshVirtualWriterInfoListener),
              1);
    EXPECT_EQ(__atomic_load_n(&history_.ackEventState, __ATOMIC_ACQUIRE), WRITER_HISTORY_ODBC_EVENT_POSTED);
    EXPECT_EQ(__atomic_load_n(&history_.refreshVirtualWriterInfoEventState, __ATOMIC_ACQUIRE),
              WRITER_HISTORY_ODBC_EVENT_POSTED);
    std::this_thread::sleep_for(600ms); /* the refresh event re-arms meanwhile */
    EXPECT_EQ(WriterHistoryOdbcPlugin_removeEvent(&history_, &plugin_->ackListener, nullptr), 1);
    EXPECT_EQ(__atomic_load_n(&history_.ackEventState, __ATOMIC_ACQUIRE), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(WriterHistoryOdbcPlugin_removeEvent(&history_, &plugin_->refreshVirtualWriterInfoListener, nullptr), 1);
    EXPECT_EQ(__atomic_load_n(&history_.refreshVirtualWriterInfoEventState, __ATOMIC_ACQUIRE),
              WRITER_HISTORY_ODBC_EVENT_NONE);
    // connection is a local variable, while history_ belongs to the fixture and outlives it, so
    // the pointer is cleared before teardown could follow it.
    history_.connection = nullptr;
}

TEST_F(HistoryEventTest, OtherListenersAreRefused)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Holds the acknowledgement handler's function but is a separate object, so the refusal shows
    // that listeners are recognized by address and not by the function they hold.
    struct ORXEventListener stranger = {HistoryOdbcPlugin_onAckEvent};
    EXPECT_EQ(WriterHistoryOdbcPlugin_addEvent(plugin_, &history_, nullptr, &stranger), 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_removeEvent(&history_, &stranger, nullptr), 0);
    EXPECT_TRUE(logged("eventListener"));
}

TEST(HistoryEventTime, FireTimeSaturates)
{
    /* The handlers re-arm one period on, never wrapping (the refresh
     * event of a history without virtual writers has no work). */
    struct WriterHistoryOdbcDatabaseConnection connection = {};
    struct WriterHistoryOdbc history = {};
    history.connection = &connection;
    history.refreshVirtualWriterInfoEventState = WRITER_HISTORY_ODBC_EVENT_POSTED;
    // The largest period in seconds; added to now = 100 it goes past the 32-bit seconds range, so
    // the new time must stop at the maximum in both fields instead of wrapping to an early time.
    history.refreshVirtualWriterInfoPeriod = {INT64_C(0xFFFFFFFF), 0};
    struct ORXEventCookie cookie = {};
    cookie.u.pointers[0] = &history;
    const struct ORXNtpTime now = {100, 0};
    struct ORXNtpTime newTime = {0, 0};
    struct ORXNtpTime snooze = {0, 0};
    EXPECT_EQ(HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent(nullptr, &newTime, &snooze, &now, &now, &snooze,
                                                                &cookie, nullptr),
              1);
    EXPECT_EQ(newTime.sec, INT64_C(0xFFFFFFFF));
    EXPECT_EQ(newTime.frac, 0xFFFFFFFFu);
    // The state a withdrawing thread leaves for the handler. The handler answers by storing NONE
    // and returning 0, which means do not re-arm; a handler that returned without storing NONE
    // would leave the withdrawal waiting.
    history.refreshVirtualWriterInfoEventState = WRITER_HISTORY_ODBC_EVENT_WITHDRAWING;
    EXPECT_EQ(HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent(nullptr, &newTime, &snooze, &now, &now, &snooze,
                                                                &cookie, nullptr),
              0);
    EXPECT_EQ(history.refreshVirtualWriterInfoEventState, WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(history.notAllowed, 0) << "a withdrawal is no failure";
}

TEST(HistoryEventTime, AnEventOnAHistoryInErrorIsDropped)
{
    struct WriterHistoryOdbcDatabaseConnection connection = {};
    struct WriterHistoryOdbc history = {};
    history.connection = &connection;
    history.notAllowed = 1;
    history.ackEventState = WRITER_HISTORY_ODBC_EVENT_POSTED;
    history.ackPeriod = {1, 0};
    struct ORXEventCookie cookie = {};
    cookie.u.pointers[0] = &history;
    const struct ORXNtpTime now = {100, 0};
    struct ORXNtpTime newTime = {0, 0};
    struct ORXNtpTime snooze = {0, 0};
    // Returns 0 although a valid period is set, so the event is not re-armed, and the state goes
    // back to NONE so that a later withdrawal finds nothing pending. The error mark stays as it
    // was.
    EXPECT_EQ(HistoryOdbcPlugin_onAckEvent(nullptr, &newTime, &snooze, &now, &now, &snooze, &cookie, nullptr), 0);
    EXPECT_EQ(history.ackEventState, WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(history.notAllowed, 1);
}

} // namespace
