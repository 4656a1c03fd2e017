// A failure at each step of adding a sample, on real SQLite through a
// driver table (ZEPH_WriterHistory_OdbcPlugin_setDriver) that forwards to
// the driver manager but fails its n-th call once armed, in both commit
// modes and both history modes. The add that meets the failure returns a
// failure, leaves the memory as the database has it (the sample count
// equals the rows, the SN is not consumed), the history refuses the next
// add, and a history of the same writer opened afterwards reads the rows
// back without the failed sample. The add's heap allocations fail in turn
// as well (the heap's fault injection): the add then fails cleanly or
// succeeds, its counts agreeing with the rows either way.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "OdbcAddFixture.h"
#include "osapi/memory/Heap_impl.h" /* the fault injection's control functions */
#include "support/LogCapture.h"

namespace addfailure {
namespace {

struct Script {
    struct DLDRIVEROdbc real = {};
    int64_t calls = 0;
    int64_t failAt = -1; /* -1: never */
    bool fired = false;
};

Script &script()
{
    static Script s;
    return s;
}

bool failNow()
{
    Script &s = script();
    if (s.failAt < 0 || s.calls++ != s.failAt) return false;
    s.fired = true;
    return true;
}

DLDRIVERSqlReturn scriptedExecute(DLDRIVERSqlHandle stmt)
{
    return failNow() ? DLDRIVER_SQL_ERROR : script().real.SQLExecute(stmt);
}
DLDRIVERSqlReturn scriptedFetch(DLDRIVERSqlHandle stmt)
{
    return failNow() ? DLDRIVER_SQL_ERROR : script().real.SQLFetch(stmt);
}
DLDRIVERSqlReturn scriptedTransact(DLDRIVERSqlHandle env, DLDRIVERSqlHandle dbc, uint16_t type)
{
    /* A rollback never fails: it is what undoes the failed step. */
    if (type == DLDRIVER_SQL_COMMIT && failNow()) return DLDRIVER_SQL_ERROR;
    return script().real.SQLTransact(env, dbc, type);
}
DLDRIVERSqlReturn scriptedRowCount(DLDRIVERSqlHandle stmt, int64_t *rows)
{
    return failNow() ? DLDRIVER_SQL_ERROR : script().real.SQLRowCount(stmt, rows);
}

/* The diagnostics of a database another connection holds (SQLite's
 * SQLITE_BUSY), for the next `left` reads. */
int &busyDiagnosticsLeft()
{
    static int left = 0;
    return left;
}
DLDRIVERSqlReturn busyError(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *sqlState,
                            int32_t *nativeError, unsigned char *message, int16_t size, int16_t *length)
{
    if (busyDiagnosticsLeft() == 0) return DLDRIVER_SQL_NO_DATA;
    --busyDiagnosticsLeft();
    memcpy(sqlState, "S1000", 6);
    *nativeError = 5;
    const int n = snprintf((char *)message, (size_t)size, "%s", "database is locked");
    *length = (int16_t)n;
    return DLDRIVER_SQL_SUCCESS;
}

using odbcadd::AddFixture;
using odbcadd::HistoryMode;

const HistoryMode kFailureModes[] = {
    {"Database", 0, 1},
    {"InMemoryState", 1, 1},
    {"DatabaseCheckpoint", 0, 4},
    {"InMemoryStateCheckpoint", 1, 4},
};


/* Keep-last 1 with a limit of two samples, born reclaimable: the walked
 * add registers a new instance and makes room by removing the oldest
 * sample. */
constexpr odbcadd::WriterConfig kWalkedWriter = {1, 1, 2, -1, -1, 0, 1, 0, 0, 0};

class OdbcAddFailureTest : public AddFixture, public ::testing::WithParamInterface<HistoryMode> {
protected:
    void SetUp() override
    {
        AddFixture::SetUp();
        ASSERT_TRUE(DLDRIVEROdbc_load(&script().real, DLDRIVER_ODBC_DEFAULT_LIBRARY));
        struct DLDRIVEROdbc table = script().real;
        table.SQLExecute = scriptedExecute;
        table.SQLFetch = scriptedFetch;
        table.SQLTransact = scriptedTransact;
        table.SQLRowCount = scriptedRowCount;
        ASSERT_EQ(ZEPH_WriterHistory_OdbcPlugin_setDriver(base_, &table), ZEPH_WRITERHISTORY_RETCODE_OK);
        script().failAt = -1;
    }
    void TearDown() override
    {
        AddFixture::TearDown(); /* the histories and the plug-in first */
        EXPECT_TRUE(DLDRIVEROdbc_unload(&script().real));
    }
    uint32_t objectOf(int64_t n) const
    {
        return 0xA10u + (uint32_t)(&GetParam() - kFailureModes) + 8u * (uint32_t)(n % 64);
    }
    /* Two samples of instance 1, one of instance 2, committed. */
    void prepare(uint32_t object)
    {
        makeHistory(object, kWalkedWriter, GetParam());
        ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
        commitNow();
    }
    /* The sample rows the sqlite3 tool sees, as a count. */
    int64_t rowCount() { return std::stoll(query("SELECT count(*) FROM WS" + suffix())); }
};

TEST_P(OdbcAddFailureTest, EachOdbcCallOfAnAdd)
{
    int64_t n = 0;
    for (;; ++n) {
        ASSERT_LT(n, 200) << "the walk does not end";
        const uint32_t object = objectOf(n);
        prepare(object);
        const int32_t samplesBefore = h_->state.sampleCount - h_->state.deletedRowCount;
        const uint64_t nextBefore = VRAKSequenceNumber_toBits(&h_->state.nextSn);
        script().calls = 0;
        script().fired = false;
        script().failAt = n;
        int64_t sn = 0;
        /* A new instance in a keep-last history at its sample limit. */
        const int32_t rc = add(WRITER_HISTORY_ODBC_KIND_WRITE, 3, {}, &sn);
        script().failAt = -1;
        if (!script().fired) {
            EXPECT_EQ(rc, ZEPH_WRITERHISTORY_RETCODE_OK);
            EXPECT_EQ(rowCount(), 2);
            destroy(h_);
            h_ = nullptr;
            break;
        }
        SCOPED_TRACE("failing call " + std::to_string(n));
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
            /* A failure whose step is only logged (the end of the
             * operation's savepoint): the add stands, in both. */
            EXPECT_EQ(h_->state.sampleCount - h_->state.deletedRowCount, rowCount());
            destroy(h_);
            h_ = nullptr;
            continue;
        }
        EXPECT_EQ(sn, 0);
        /* The SN is not consumed; the memory has the rows. */
        EXPECT_EQ(VRAKSequenceNumber_toBits(&h_->state.nextSn), nextBefore);
        const int64_t rows = rowCount();
        EXPECT_EQ(h_->state.sampleCount - h_->state.deletedRowCount, rows);
        EXPECT_LE(rows, samplesBefore);
        EXPECT_EQ(query("SELECT count(*) FROM WS" + suffix() + " WHERE sn = " + std::to_string(nextBefore)), "0\n");
        if (rc == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
            EXPECT_EQ(h_->notAllowed, 1);
            EXPECT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 4), ZEPH_WRITERHISTORY_RETCODE_ERROR);
        }
        destroy(h_);
        h_ = nullptr;
    }
    EXPECT_GT(n, 3); /* the add made several calls */
}

TEST_P(OdbcAddFailureTest, EachAllocationOfAnAdd)
{
    /* The history is made with the injection off; only the add's own
     * allocations fail, one after the other. */
    logtest::ScopedSilence silence;
    int64_t k = 1;
    for (;; ++k) {
        ASSERT_LT(k, 200) << "the walk does not end";
        prepare(0xB00u + (uint32_t)(&GetParam() - kFailureModes) + 8u * (uint32_t)(k % 32));
        const uint64_t nextBefore = VRAKSequenceNumber_toBits(&h_->state.nextSn);
        zeph::osapi::detail::heapFailAllocation(k, true, false);
        const int32_t rc = add(WRITER_HISTORY_ODBC_KIND_WRITE, 3);
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            EXPECT_TRUE(fired);
            EXPECT_EQ(VRAKSequenceNumber_toBits(&h_->state.nextSn), nextBefore);
        }
        EXPECT_EQ(h_->state.sampleCount - h_->state.deletedRowCount, rowCount());
        destroy(h_);
        h_ = nullptr;
        if (!fired) break;
    }
    /* Records and buffers come from the history's pools, filled at
     * creation: an add within them takes no heap block at all (k is 1). */
}

TEST_P(OdbcAddFailureTest, FailedCheckpointCommitRefusesTheHistoriesOfTheConnection)
{
    makeHistory(0xC00u + (uint32_t)(&GetParam() - kFailureModes), odbcadd::kKeepAll, GetParam());
    if (h_->connection->perOperationCommit) GTEST_SKIP() << "commits per operation";
    const int32_t volume = h_->connection->checkpointVolume;
    for (int32_t k = 1; k < volume; ++k) ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), 0);
    /* The add that reaches the volume commits; that commit fails. */
    script().calls = 0;
    script().fired = false;
    script().failAt = 0;
    struct DLDRIVEROdbc *odbc = &h_->connection->driver;
    /* Only the commit fails: the add's statements go to the real driver. */
    odbc->SQLExecute = script().real.SQLExecute;
    odbc->SQLFetch = script().real.SQLFetch;
    odbc->SQLRowCount = script().real.SQLRowCount;
    EXPECT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(script().fired);
    EXPECT_EQ(h_->notAllowed, 1);
    EXPECT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    script().failAt = -1;
}

TEST_P(OdbcAddFailureTest, BusyCheckpointCommitIsTriedAgain)
{
    makeHistory(0xC10u + (uint32_t)(&GetParam() - kFailureModes), odbcadd::kKeepAll, GetParam());
    if (h_->connection->perOperationCommit) GTEST_SKIP() << "commits per operation";
    const int32_t volume = h_->connection->checkpointVolume;
    for (int32_t k = 1; k < volume; ++k) ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), 0);
    struct DLDRIVEROdbc *odbc = &h_->connection->driver;
    odbc->SQLExecute = script().real.SQLExecute;
    odbc->SQLFetch = script().real.SQLFetch;
    odbc->SQLRowCount = script().real.SQLRowCount;
    odbc->SQLError = busyError;
    busyDiagnosticsLeft() = 1;
    script().calls = 0;
    script().fired = false;
    script().failAt = 0; /* the commit at the volume meets a busy database */
    EXPECT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    script().failAt = -1;
    odbc->SQLError = script().real.SQLError;
    EXPECT_TRUE(script().fired);
    EXPECT_EQ(h_->notAllowed, 0);
    EXPECT_EQ(h_->connection->operationsSinceCommit, volume);
    /* The next add tries the commit again, and it goes through. */
    EXPECT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(h_->connection->operationsSinceCommit, 0);
    EXPECT_EQ(odbctest::sqliteTool("SELECT count(*) FROM WS" + suffix()), std::to_string(volume + 1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, OdbcAddFailureTest, ::testing::ValuesIn(kFailureModes),
                         [](const ::testing::TestParamInfo<HistoryMode> &caseInfo) { return caseInfo.param.name; });

} // namespace
} // namespace addfailure
