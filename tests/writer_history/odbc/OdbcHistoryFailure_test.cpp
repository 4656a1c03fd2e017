// Every failure of a history creation, on real SQLite: each heap
// allocation in turn (AllocFailureWalk), and each ODBC call in turn through
// a driver table that forwards to the real driver manager but fails the
// n-th call. A failed creation returns 2, leaves no heap block, statement
// or connection handle behind, drops the tables it made, and never
// touches the tables and row of a history stored by an earlier run.
#include <gtest/gtest.h>

#include <string>

#include "OdbcCreationFixture.h"
#include "support/AllocFailureWalk.h"

namespace {

using odbccreate::CreationFixture;

/* ---- A driver table that fails its n-th call ------------------------------ */

struct Script {
    struct DLDRIVEROdbc real = {};
    int64_t calls = 0;
    int64_t failAt = -1; /* -1: never */
    bool fired = false;
    int liveStatements = 0;
    int liveConnections = 0;
};

Script &script()
{
    static Script s;
    return s;
}

/* Whether this call is the one to fail (the release calls never are: a
 * failing release leaks by definition, and the cleanups ignore it). */
bool failHere()
{
    Script &s = script();
    if (s.calls++ != s.failAt) return false;
    s.fired = true;
    return true;
}

#define FORWARD(NAME, ...) failHere() ? DLDRIVER_SQL_ERROR : script().real.NAME(__VA_ARGS__)

DLDRIVERSqlReturn allocEnv(DLDRIVERSqlHandle *env) { return FORWARD(SQLAllocEnv, env); }
DLDRIVERSqlReturn allocConnect(DLDRIVERSqlHandle env, DLDRIVERSqlHandle *dbc)
{
    const DLDRIVERSqlReturn rc = FORWARD(SQLAllocConnect, env, dbc);
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) ++script().liveConnections;
    return rc;
}
DLDRIVERSqlReturn connect(DLDRIVERSqlHandle dbc, unsigned char *dsn, int16_t a, unsigned char *user, int16_t b,
                          unsigned char *password, int16_t c)
{
    return FORWARD(SQLConnect, dbc, dsn, a, user, b, password, c);
}
DLDRIVERSqlReturn setConnectAttr(DLDRIVERSqlHandle dbc, int32_t attribute, void *value, int32_t length)
{
    return FORWARD(SQLSetConnectAttr, dbc, attribute, value, length);
}
DLDRIVERSqlReturn getInfo(DLDRIVERSqlHandle dbc, uint16_t type, void *value, int16_t length, int16_t *out)
{
    return FORWARD(SQLGetInfo, dbc, type, value, length, out);
}
DLDRIVERSqlReturn transact(DLDRIVERSqlHandle env, DLDRIVERSqlHandle dbc, uint16_t type)
{
    return FORWARD(SQLTransact, env, dbc, type);
}
DLDRIVERSqlReturn allocStmt(DLDRIVERSqlHandle dbc, DLDRIVERSqlHandle *stmt)
{
    const DLDRIVERSqlReturn rc = FORWARD(SQLAllocStmt, dbc, stmt);
    if (rc == DLDRIVER_SQL_SUCCESS || rc == DLDRIVER_SQL_SUCCESS_WITH_INFO) ++script().liveStatements;
    return rc;
}
DLDRIVERSqlReturn bindParameter(DLDRIVERSqlHandle stmt, uint16_t n, int16_t io, int16_t cType, int16_t sqlType,
                                uint64_t size, int16_t digits, void *value, int64_t length, int64_t *indicator)
{
    return FORWARD(SQLBindParameter, stmt, n, io, cType, sqlType, size, digits, value, length, indicator);
}
DLDRIVERSqlReturn bindCol(DLDRIVERSqlHandle stmt, uint16_t n, int16_t type, void *value, int64_t length,
                          int64_t *indicator)
{
    return FORWARD(SQLBindCol, stmt, n, type, value, length, indicator);
}
DLDRIVERSqlReturn prepare(DLDRIVERSqlHandle stmt, unsigned char *text, int32_t length)
{
    return FORWARD(SQLPrepare, stmt, text, length);
}
DLDRIVERSqlReturn execDirect(DLDRIVERSqlHandle stmt, unsigned char *text, int32_t length)
{
    return FORWARD(SQLExecDirect, stmt, text, length);
}
DLDRIVERSqlReturn execute(DLDRIVERSqlHandle stmt) { return FORWARD(SQLExecute, stmt); }
DLDRIVERSqlReturn fetch(DLDRIVERSqlHandle stmt) { return FORWARD(SQLFetch, stmt); }
DLDRIVERSqlReturn rowCount(DLDRIVERSqlHandle stmt, int64_t *count) { return FORWARD(SQLRowCount, stmt, count); }
#undef FORWARD
DLDRIVERSqlReturn freeStmt(DLDRIVERSqlHandle stmt, uint16_t option)
{
    const DLDRIVERSqlReturn rc = script().real.SQLFreeStmt(stmt, option);
    if (option == DLDRIVER_SQL_DROP && rc == DLDRIVER_SQL_SUCCESS) --script().liveStatements;
    return rc;
}
DLDRIVERSqlReturn freeConnect(DLDRIVERSqlHandle dbc)
{
    const DLDRIVERSqlReturn rc = script().real.SQLFreeConnect(dbc);
    if (rc == DLDRIVER_SQL_SUCCESS) --script().liveConnections;
    return rc;
}

struct DLDRIVEROdbc scriptedTable()
{
    struct DLDRIVEROdbc t = script().real;
    t.libraryHandle = nullptr;
    t.SQLAllocEnv = allocEnv;
    t.SQLAllocConnect = allocConnect;
    t.SQLConnect = connect;
    t.SQLSetConnectAttr = setConnectAttr;
    t.SQLGetInfo = getInfo;
    t.SQLTransact = transact;
    t.SQLAllocStmt = allocStmt;
    t.SQLBindParameter = bindParameter;
    t.SQLBindCol = bindCol;
    t.SQLPrepare = prepare;
    t.SQLExecDirect = execDirect;
    t.SQLExecute = execute;
    t.SQLFetch = fetch;
    t.SQLRowCount = rowCount;
    t.SQLFreeStmt = freeStmt;
    t.SQLFreeConnect = freeConnect;
    return t;
}

/* ---- The walks ------------------------------------------------------------ */

/* A stored history (tables and row left by an earlier run) or none. */
enum class Start { kFresh, kStored };

class CreationFailureTest : public CreationFixture, public ::testing::WithParamInterface<Start> {
protected:
    void SetUp() override
    {
        CreationFixture::SetUp();
        property_.durableSubscriptionsEnabled = 1; /* every table */
        object_ = GetParam() == Start::kFresh ? 0x700 : 0x701;
        dropWriter(object_);
        const std::string id = odbccreate::idOf(guidOf(object_));
        allTables_ = "DS" + id + "\nWI" + id + "\nWS" + id + "\n";
    }
    void TearDown() override
    {
        dropWriter(object_);
        CreationFixture::TearDown();
    }
    /* What a failed creation must leave of the writer. */
    void expectUntouched()
    {
        EXPECT_EQ(historiesInUse(), 0);
        EXPECT_EQ(connectionsInUse(), 0);
        if (GetParam() == Start::kStored) {
            EXPECT_EQ(tablesOf(object_), allTables_);
            EXPECT_EQ(rowsOf(object_), "1\n");
        } else {
            EXPECT_EQ(tablesOf(object_), "");
            EXPECT_EQ(rowsOf(object_), "0\n");
        }
    }
    /* The attributes of the attempts, and the stored history. */
    void prepareStart()
    {
        if (GetParam() != Start::kStored) {
            set("cleanup_on_destroy", "1");
            return;
        }
        set("cleanup_on_destroy", "0");
        struct WriterHistoryOdbc *h = nullptr;
        ASSERT_EQ(create(&h, object_), 0);
        destroy(h);
        ASSERT_EQ(tablesOf(object_), allTables_);
    }
    /* One creation; true when it succeeded (then destroyed), false after
     * checking what the failure left. */
    bool attempt()
    {
        struct WriterHistoryOdbc *h = nullptr;
        const int32_t rc = create(&h, object_);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            EXPECT_EQ(rc, ZEPH_WRITERHISTORY_RETCODE_ERROR);
            expectUntouched();
            return false;
        }
        (void)base_->preDestroyHistory(base_, h, worker_);
        (void)base_->destroyHistory(base_, h, worker_);
        /* A failure injected into the destruction may have kept them. */
        if (GetParam() == Start::kFresh) dropWriter(object_);
        return true;
    }

    uint32_t object_ = 0;
    std::string allTables_;
};

TEST_P(CreationFailureTest, EveryAllocation)
{
    prepareStart();
    allocwalk::Options options;
    options.callingThreadOnly = true;
    const allocwalk::Result r = allocwalk::walk([&] { return attempt(); }, options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 10);
}

TEST_P(CreationFailureTest, EveryOdbcCall)
{
    ASSERT_TRUE(DLDRIVEROdbc_load(&script().real, DLDRIVER_ODBC_DEFAULT_LIBRARY));
    const struct DLDRIVEROdbc table = scriptedTable();
    ASSERT_EQ(ZEPH_WriterHistory_OdbcPlugin_setDriver(base_, &table), ZEPH_WRITERHISTORY_RETCODE_OK);
    prepareStart();
    bool completed = false;
    int64_t n = 0;
    {
        logtest::ScopedSilence silence;
        for (; n < 5000 && !completed; ++n) {
            script().calls = 0;
            script().failAt = n;
            script().fired = false;
            const bool built = attempt();
            script().failAt = -1;
            EXPECT_EQ(script().liveStatements, 0) << "statement handles left when ODBC call " << n << " failed";
            EXPECT_EQ(script().liveConnections, 0) << "connection handles left when ODBC call " << n << " failed";
            script().liveStatements = 0;
            script().liveConnections = 0;
            if (!script().fired) {
                EXPECT_TRUE(built);
                completed = true;
            }
            if (HasFailure()) break;
        }
    }
    EXPECT_TRUE(completed) << "stopped at ODBC call " << n;
    RecordProperty("odbcCalls", (int)n);
    EXPECT_GT(n, 60) << "every statement preparation is a call";
    ASSERT_EQ(ZEPH_WriterHistory_OdbcPlugin_setDriver(base_, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(DLDRIVEROdbc_unload(&script().real));
}

INSTANTIATE_TEST_SUITE_P(Starts, CreationFailureTest, ::testing::Values(Start::kFresh, Start::kStored),
                         [](const auto &caseInfo) {
                             return std::string(caseInfo.param == Start::kFresh ? "Fresh" : "Stored");
                         });

} // namespace
