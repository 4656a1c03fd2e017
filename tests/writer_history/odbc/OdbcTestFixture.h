/* Shared by the durable writer-history tests: a fake ODBC driver table (a
 * small function table whose steps can be made to fail), and a fixture that
 * creates and initialises the plug-in with an event thread. */
#ifndef tests_writer_history_odbc_OdbcTestFixture_h
#define tests_writer_history_odbc_OdbcTestFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "dl_driver/odbc/Odbc.h"
#include "osapi/concurrency/Semaphore.h"
#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/odbc/OdbcPlugin.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace odbcfake {

/* What the fake driver has seen, and where it is told to fail. */
struct State {
    // Calls are counted whether or not they fail. SQLError is the one fake that leaves no count.
    std::map<std::string, int> calls;                     /* by entry point */
    std::string failStep;                                 /* entry point to fail ... */
    // The index counts from the last reset of the state: with failStep "SQLPrepare" and 1 here,
    // the first prepare succeeds, the second fails and the third succeeds again.
    int failOccurrence = 0;                               /* ... at its n-th call (0 first) */
    DLDRIVERSqlReturn errorResult = DLDRIVER_SQL_SUCCESS; /* what SQLError returns */
    /* The diagnostics SQLError reports. */
    std::string errorSqlState = "HY000";
    int32_t errorNative = 42;
    std::string errorMessage = "fake failure";
    /* More failing calls, by entry point and occurrence, and diagnostics
     * SQLError reports first, one per call (then the ones above). */
    std::map<std::string, std::set<int>> moreFailures;
    std::deque<std::pair<std::string, std::string>> diagnostics; /* SQLSTATE, message */
    // Rises with each statement allocated and falls only when one is dropped, so a value above 0
    // after clean-up means a leaked statement.
    int liveStatements = 0;
    // A text is stored before the outcome is decided, so statements that were made to fail are
    // listed too.
    std::vector<std::string> texts; /* given to SQLExecDirect and SQLPrepare, in order */
    DLDRIVERSqlReturn transactResult = DLDRIVER_SQL_SUCCESS;
    std::string dbmsName = "SQLite";
    int liveEnvironments = 0;
    int liveConnections = 0;
    std::vector<std::string> passwords; /* as given to SQLConnect */
    std::vector<uint16_t> transactions;
};

// The driver entry points are plain functions with no context argument, so they reach their shared
// state through this function. Being an inline function's static, it is one object for all the
// source files of a test program.
inline State &state()
{
    static State s;
    return s;
}

inline bool failNow(const char *step)
{
    // The counter moves on each call, so a fake must ask exactly once per driver call; asking
    // twice would shift every later occurrence number.
    const int n = state().calls[step]++;
    return (state().failStep == step && state().failOccurrence == n) || state().moreFailures[step].count(n) > 0;
}

// A handle is a small heap block whose content is not read. A failed allocation leaves the
// caller's handle as it was and the live count unchanged.
inline DLDRIVERSqlReturn allocEnv(DLDRIVERSqlHandle *env)
{
    if (failNow("SQLAllocEnv")) {
        return DLDRIVER_SQL_ERROR;
    }
    *env = new int(1);
    ++state().liveEnvironments;
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn allocConnect(DLDRIVERSqlHandle, DLDRIVERSqlHandle *dbc)
{
    if (failNow("SQLAllocConnect")) {
        return DLDRIVER_SQL_ERROR;
    }
    *dbc = new int(2);
    ++state().liveConnections;
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn connect(DLDRIVERSqlHandle, unsigned char *, int16_t, unsigned char *, int16_t,
                                 unsigned char *password, int16_t)
{
    // Recorded before the outcome, so a refused connection leaves its password here as well. The
    // length argument is ignored, so the text must end in a null character.
    state().passwords.push_back((const char *)password);
    return failNow("SQLConnect") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn setConnectAttr(DLDRIVERSqlHandle, int32_t, void *, int32_t)
{
    return failNow("SQLSetConnectAttr") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn getInfo(DLDRIVERSqlHandle, uint16_t type, void *value, int16_t length, int16_t *)
{
    if (failNow("SQLGetInfo")) {
        return DLDRIVER_SQL_ERROR;
    }
    // Every information type other than the DBMS name gets the same version text. The
    // returned-length argument is not written.
    snprintf((char *)value, (size_t)length, "%s", type == DLDRIVER_SQL_DBMS_NAME ? state().dbmsName.c_str() : "3.40.1");
    return DLDRIVER_SQL_SUCCESS;
}
// Disconnecting does not release the handle; the connection counts as live until SQLFreeConnect.
inline DLDRIVERSqlReturn disconnect(DLDRIVERSqlHandle)
{
    return failNow("SQLDisconnect") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn freeConnect(DLDRIVERSqlHandle dbc)
{
    // Counted directly rather than through failNow, so naming this step in failStep has no effect.
    // The same holds for SQLFreeEnv and SQLFreeStmt.
    ++state().calls["SQLFreeConnect"];
    delete (int *)dbc;
    --state().liveConnections;
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn freeEnv(DLDRIVERSqlHandle env)
{
    ++state().calls["SQLFreeEnv"];
    delete (int *)env;
    --state().liveEnvironments;
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn transact(DLDRIVERSqlHandle, DLDRIVERSqlHandle, uint16_t type)
{
    // Stored before the result is chosen, so a commit or rollback that fails is listed too.
    state().transactions.push_back(type);
    // A failure planned by occurrence gives a plain error; otherwise transactResult decides, which
    // lets a test answer all transactions with another return code.
    return failNow("SQLTransact") ? DLDRIVER_SQL_ERROR : state().transactResult;
}
inline DLDRIVERSqlReturn allocStmt(DLDRIVERSqlHandle, DLDRIVERSqlHandle *stmt)
{
    if (failNow("SQLAllocStmt")) {
        return DLDRIVER_SQL_ERROR;
    }
    *stmt = new int(3);
    ++state().liveStatements;
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn freeStmt(DLDRIVERSqlHandle stmt, uint16_t option)
{
    ++state().calls["SQLFreeStmt"];
    // Only the drop option ends the statement's life. The other options are counted and leave the
    // handle valid, so deleting it for them would break its next use.
    if (option == DLDRIVER_SQL_DROP) {
        delete (int *)stmt;
        --state().liveStatements;
    }
    return DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn bindParameter(DLDRIVERSqlHandle, uint16_t, int16_t, int16_t, int16_t, uint64_t, int16_t,
                                       void *, int64_t, int64_t *)
{
    return failNow("SQLBindParameter") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn bindCol(DLDRIVERSqlHandle, uint16_t, int16_t, void *, int64_t, int64_t *)
{
    return failNow("SQLBindCol") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn prepare(DLDRIVERSqlHandle, unsigned char *text, int32_t)
{
    state().texts.push_back((const char *)text);
    return failNow("SQLPrepare") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
inline DLDRIVERSqlReturn execDirect(DLDRIVERSqlHandle, unsigned char *text, int32_t)
{
    state().texts.push_back((const char *)text);
    return failNow("SQLExecDirect") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
// The length reported is that of the whole text even when the message is cut to fit: with size 5,
// "fake failure" is written as "fake" and reported as 12. errorResult is returned on each call,
// also once the queue is empty.
inline DLDRIVERSqlReturn error(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *sqlState,
                               int32_t *native, unsigned char *message, int16_t size, int16_t *length)
{
    std::string code = state().errorSqlState;
    std::string text = state().errorMessage;
    // With two queued diagnostics, the first two calls report them in order and the third falls
    // back to errorSqlState and errorMessage. The native code is errorNative for all of them.
    if (!state().diagnostics.empty()) {
        code = state().diagnostics.front().first;
        text = state().diagnostics.front().second;
        state().diagnostics.pop_front();
    }
    // Six bytes hold the five characters of an SQLSTATE and the terminating null.
    snprintf((char *)sqlState, 6, "%s", code.c_str());
    *native = state().errorNative;
    *length = (int16_t)snprintf((char *)message, (size_t)size, "%s", text.c_str());
    return state().errorResult;
}

inline struct DLDRIVEROdbc table()
{
    // Entries not assigned below stay null, so code under test that starts to call another driver
    // function needs a fake for it here first.
    struct DLDRIVEROdbc odbc = {};
    odbc.SQLAllocConnect = allocConnect;
    odbc.SQLAllocEnv = allocEnv;
    odbc.SQLConnect = connect;
    odbc.SQLDisconnect = disconnect;
    odbc.SQLError = error;
    odbc.SQLFreeConnect = freeConnect;
    odbc.SQLFreeEnv = freeEnv;
    odbc.SQLGetInfo = getInfo;
    odbc.SQLSetConnectAttr = setConnectAttr;
    odbc.SQLTransact = transact;
    odbc.SQLAllocStmt = allocStmt;
    odbc.SQLFreeStmt = freeStmt;
    odbc.SQLBindParameter = bindParameter;
    odbc.SQLBindCol = bindCol;
    odbc.SQLPrepare = prepare;
    odbc.SQLExecDirect = execDirect;
    return odbc;
}

} // namespace odbcfake

/* A plug-in with its event thread, and attribute helpers. */
class OdbcPluginFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORXLog_setPrintMask(ORX_LOG_PRINT_TEXT);
        // The state outlives a test, so it is reset here, before the plug-in exists; otherwise
        // call counts and planned failures would carry over from the previous test.
        odbcfake::state() = odbcfake::State();
        clock_ = ORXMonotonicClock_new();
        ASSERT_NE(clock_, nullptr);
        workerFactory_ = VRAKWorkerFactory_new(16);
        ASSERT_NE(workerFactory_, nullptr);
        ASSERT_EQ(ZEPH_WriterHistory_OdbcPlugin_create(&base_), ZEPH_WRITERHISTORY_RETCODE_OK);
        // Both pointers name one object; it is destroyed once, through base_.
        plugin_ = (struct WriterHistoryOdbcPlugin *)base_;
        history_.plugin = plugin_;
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then there may be no plug-in.
        // The plug-in goes first because initialize may have handed it the clock and the worker
        // factory deleted below.
        if (base_ != nullptr) {
            EXPECT_EQ(base_->destroy(base_), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        ZEPH_WriterHistory_AttributeSeq_finalize(&attributes_);
        VRAKWorkerFactory_delete(workerFactory_);
        ORXMonotonicClock_delete(clock_);
        logtest::LogFixture::TearDown();
    }
    // Attributes meant for initialization must be set before this call. Without events the plug-in
    // gets a null parameter block.
    int32_t initialize(bool withEvents = true)
    {
        eventParameters_.workerFactory = workerFactory_;
        eventParameters_.clock = clock_;
        eventParameters_.threadProperty = nullptr;
        return base_->initialize(base_, &attributes_, withEvents ? &eventParameters_ : nullptr);
    }
    void useFakeDriver()
    {
        const struct DLDRIVEROdbc fake = odbcfake::table();
        ASSERT_EQ(ZEPH_WriterHistory_OdbcPlugin_setDriver(base_, &fake), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    // A failed assertion here leaves only this helper, and the calling test goes on; the same is
    // true of useFakeDriver and openSqliteHistory.
    void set(const char *name, const std::string &value)
    {
        ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&attributes_, 1, name, value.c_str()), 1);
    }
    /* Opens a connection as history creation does (plug-in mutex held). */
    struct WriterHistoryOdbcDatabaseConnection *open(int32_t shared = 0, struct VRAKExclusiveArea *area = nullptr)
    {
        // A non-null marker that is never dereferenced: it shows whether a failing creation really
        // sets the pointer to null.
        struct WriterHistoryOdbcDatabaseConnection *connection = (struct WriterHistoryOdbcDatabaseConnection *)1;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(ORXOsapiSemaphore_take(plugin_->mutex, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);
        const int32_t ok = WriterHistoryOdbcPlugin_createDatabaseConnection(&connection, plugin_, &history_, shared,
                                                                            area, &attributes_);
        ORXOsapiSemaphore_give(plugin_->mutex);
        // Success must come with a connection and failure with null. A failure that left the
        // marker in place would compare false with true and be reported.
        EXPECT_EQ(ok != 0, connection != nullptr);
        return connection;
    }
    // Unlike open, this does not take the plug-in mutex itself.
    int32_t release(struct WriterHistoryOdbcDatabaseConnection *connection)
    {
        return WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin_, connection, 0, 0);
    }
    /* The tests on real database files: the plug-in without events, a
     * connection to the SQLite data source of the tests (*connection) as
     * history creation opens it, and the history's direct statement. */
    void openSqliteHistory(struct WriterHistoryOdbcDatabaseConnection **connection)
    {
        ASSERT_TRUE(odbctest::setUpDataSources());
        ASSERT_EQ(initialize(false), ZEPH_WRITERHISTORY_RETCODE_OK);
        set("dsn", odbctest::kDataSource);
        *connection = open();
        // Stops before the null pointer would be dereferenced for the statement below.
        ASSERT_NE(*connection, nullptr);
        history_.connection = *connection;
        ASSERT_EQ((*connection)->driver.SQLAllocStmt((*connection)->autocommitHandle, &history_.directStatement),
                  DLDRIVER_SQL_SUCCESS);
    }
    // Read from the pool's own counters, so comparing it before and after a failed open shows
    // whether the connection's buffer went back.
    int32_t connectionsInUse()
    {
        struct VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(plugin_->connectionPool, &info);
        return info.buffersInUse;
    }
    static bool logged(const std::string &fragment) { return logtest::logged(fragment); }

    struct ORXClock *clock_ = nullptr;
    struct VRAKWorkerFactory *workerFactory_ = nullptr;
    struct ZEPH_WriterHistory_Plugin *base_ = nullptr;
    struct WriterHistoryOdbcPlugin *plugin_ = nullptr;
    // A member rather than a local, so that the address passed to initialize stays valid until the
    // plug-in has been destroyed.
    struct ZEPH_WriterHistory_EventParameters eventParameters_ = {};
    struct ZEPH_WriterHistory_AttributeSeq attributes_ = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
    // Filled in by hand, not made by the plug-in: SetUp sets the plug-in, openSqliteHistory the
    // connection and direct statement, and the rest starts as zero.
    struct WriterHistoryOdbc history_ = {};
};

#endif /* tests_writer_history_odbc_OdbcTestFixture_h */
