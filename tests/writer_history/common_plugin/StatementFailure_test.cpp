/* The prepared statements of the virtual writer list and the remote reader
 * manager over a fake driver whose steps fail on demand: a failing step
 * fails creation, and every statement made on the way is dropped. Also the
 * verdicts on fetch results. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <ostream>
#include <string>

#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "PluginTestSupport.h"

namespace statement_failure_test {

namespace {

// State shared by the fake driver functions. It is global because ODBC functions are plain
// function pointers with no argument for a test's own context.
struct FakeDriver {
    // Calls so far for each step name, counted across all statements and across both the list and
    // the manager.
    std::map<std::string, int> calls;
    std::string failStep;
    // Counted from 0, so 3 means the fourth call of the step.
    int failOccurrence = 0;
    // Allocations less drops; 0 at the end means that no statement was left behind.
    int liveStatements = 0;
    std::string sqlState = "01004";
};
FakeDriver g_fake;

// The count advances on every call, whether or not that step is to fail. With SQLPrepare and
// occurrence 3, the first three calls succeed, the fourth fails and later ones succeed again.
bool failNow(const char *step)
{
    const int n = g_fake.calls[step]++;
    return g_fake.failStep == step && g_fake.failOccurrence == n;
}

DLDRIVERSqlReturn allocStmt(DLDRIVERSqlHandle, DLDRIVERSqlHandle *stmt)
{
    // A failed allocation hands out no handle and is not counted as live.
    if (failNow("SQLAllocStmt")) {
        return DLDRIVER_SQL_ERROR;
    }
    *stmt = new int(3);
    // Each handle is its own heap object, so a memory checker can also notice one that is dropped
    // twice or never.
    ++g_fake.liveStatements;
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn freeStmt(DLDRIVERSqlHandle stmt, uint16_t option)
{
    // Only the drop option ends a statement's life. Other options leave the handle usable, so they
    // must not touch the count.
    if (option == DLDRIVER_SQL_DROP) {
        delete (int *)stmt;
        --g_fake.liveStatements;
    }
    return DLDRIVER_SQL_SUCCESS;
}
// Nothing is ever executed, so the bound addresses are ignored and only the step's outcome
// matters.
DLDRIVERSqlReturn bindParameter(DLDRIVERSqlHandle, uint16_t, int16_t, int16_t, int16_t, uint64_t, int16_t, void *,
                                int64_t, int64_t *)
{
    return failNow("SQLBindParameter") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn bindCol(DLDRIVERSqlHandle, uint16_t, int16_t, void *, int64_t, int64_t *)
{
    return failNow("SQLBindCol") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn prepare(DLDRIVERSqlHandle, unsigned char *, int32_t)
{
    return failNow("SQLPrepare") ? DLDRIVER_SQL_ERROR : DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn error(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *sqlState,
                        int32_t *native, unsigned char *message, int16_t size, int16_t *length)
{
    // An SQLSTATE is five characters, six with the terminator.
    snprintf((char *)sqlState, 6, "%s", g_fake.sqlState.c_str());
    *native = 1;
    snprintf((char *)message, (size_t)size, "fake");
    *length = 4;
    return DLDRIVER_SQL_SUCCESS;
}

// Functions not set here stay null. If creation starts to call another ODBC function, it needs a
// fake here too, or the test will call through a null pointer.
DLDRIVEROdbc fakeTable()
{
    DLDRIVEROdbc odbc = {};
    odbc.SQLAllocStmt = allocStmt;
    odbc.SQLFreeStmt = freeStmt;
    odbc.SQLBindParameter = bindParameter;
    odbc.SQLBindCol = bindCol;
    odbc.SQLPrepare = prepare;
    odbc.SQLError = error;
    return odbc;
}

struct StepCase {
    const char *step;
    int occurrence;
};

// GoogleTest finds this by argument lookup and prints a failing case as SQLPrepare_3 instead of
// raw bytes.
void PrintTo(const StepCase &c, std::ostream *os) { *os << c.step << "_" << c.occurrence; }

const MIGRtpsGuid kWriter = plugintest::guid(0x102);

class StatementFailureTest : public plugintest::PluginLogFixture, public ::testing::WithParamInterface<StepCase> {
protected:
    void SetUp() override
    {
        PluginLogFixture::SetUp();
        // The state outlives a test, so it is reset here. Counts left from an earlier case would
        // shift which call fails.
        g_fake = FakeDriver();
        char text[MIG_RTPS_GUID_BASE32_LENGTH + 1] = {};
        MIGRtpsGuid_toBase32(&kWriter, text);
        suffix_ = text;
        odbc_ = fakeTable();
    }
    std::string suffix_;
    DLDRIVEROdbc odbc_ = {};
    // Only its address is used, as a connection handle that is not null; the fake driver never
    // looks at it.
    int connection_ = 2;
};

TEST_P(StatementFailureTest, CreationFailsAndDropsWhatItMade)
{
    /* The list makes four statements; the manager one (occurrences past
     * the list's steps fail in the manager). */
    g_fake.failStep = GetParam().step;
    g_fake.failOccurrence = GetParam().occurrence;
    WriterHistoryVirtualWriterList *list = WriterHistoryVirtualWriterList_new(
        0, 0, &kWriter, &kWriter, suffix_.c_str(), 8, 1, 1, 4, &odbc_, &connection_, 1, 0, nullptr);
    WriterHistoryRemoteReaderManager *manager = nullptr;
    // A null list means that the step failed while the list was being made. Otherwise the failure
    // is still to come and must hit the manager.
    if (list != nullptr) {
        const WriterHistoryRemoteReaderManagerProperty property = {1, 2, 2, 2, 8};
        const VRAKSequenceNumber next = {0, 1};
        manager = WriterHistoryRemoteReaderManager_new(&property, list, suffix_.c_str(), &kWriter, &odbc_, &connection_,
                                                       &next);
        EXPECT_EQ(manager, nullptr);
        // The manager has already dropped its own statement, so the four left belong to the list.
        EXPECT_EQ(g_fake.liveStatements, 4);
        WriterHistoryVirtualWriterList_delete(list);
    }
    EXPECT_TRUE(logged("ODBC"));
    // Holds on both paths: after a failed list creation, and after the deletion of a complete
    // list.
    EXPECT_EQ(g_fake.liveStatements, 0);
}

// Allocation 0 fails before any statement exists, 3 fails the list's last one with three to drop,
// and 4 is the manager's. Prepare 0, 3 and 4 fail at the same places, but with the statement
// itself already allocated.
INSTANTIATE_TEST_SUITE_P(Steps, StatementFailureTest,
                         ::testing::Values(StepCase{"SQLAllocStmt", 0}, StepCase{"SQLAllocStmt", 3},
                                           StepCase{"SQLAllocStmt", 4}, StepCase{"SQLBindParameter", 0},
                                           StepCase{"SQLBindParameter", 1}, StepCase{"SQLBindParameter", 2},
                                           StepCase{"SQLBindParameter", 3}, StepCase{"SQLBindCol", 2},
                                           StepCase{"SQLBindCol", 4}, StepCase{"SQLPrepare", 0},
                                           StepCase{"SQLPrepare", 3}, StepCase{"SQLPrepare", 4}),
                         [](const ::testing::TestParamInfo<StepCase> &caseInfo) {
                             // Step and occurrence together make each name unique, which
                             // GoogleTest requires within a suite.
                             return std::string(caseInfo.param.step) + "_" + std::to_string(caseInfo.param.occurrence);
                         });

// Shares the fixture for its fake driver but runs without a parameter, so GetParam() must not be
// called here.
TEST_F(StatementFailureTest, FetchVerdicts)
{
    int stmt = 3;
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_SUCCESS, &stmt, &odbc_, "m", "fetch"), WRITER_HISTORY_ODBC_ROW);
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_NO_DATA, &stmt, &odbc_, "m", "fetch"),
              WRITER_HISTORY_ODBC_NO_ROW);
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_ERROR, &stmt, &odbc_, "m", "fetch"),
              WRITER_HISTORY_ODBC_REFUSED);
    // A return code that is neither a success nor the end of the data is refused, even if it is
    // not an error as such.
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_STILL_EXECUTING, &stmt, &odbc_, "m", "fetch"),
              WRITER_HISTORY_ODBC_REFUSED);
    /* A value cut to its buffer is an error, other warnings are a row. */
    g_fake.sqlState = "01004";
    // The return code alone does not settle this case; the verdict depends on the SQLSTATE read
    // back through SQLError.
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_SUCCESS_WITH_INFO, &stmt, &odbc_, "m", "fetch dur"),
              WRITER_HISTORY_ODBC_REFUSED);
    EXPECT_TRUE(logged("fetch dur - ODBC: error: 01004"));
    g_fake.sqlState = "01000";
    EXPECT_EQ(WriterHistoryOdbc_checkFetch(DLDRIVER_SQL_SUCCESS_WITH_INFO, &stmt, &odbc_, "m", "fetch"),
              WRITER_HISTORY_ODBC_ROW);
}

} // namespace

} // namespace statement_failure_test
