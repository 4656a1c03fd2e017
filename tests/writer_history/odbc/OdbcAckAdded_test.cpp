// Acknowledgement of samples added through the add slot of histories made
// by createHistory, in both modes (in-memory state or not), both commit
// modes and for durable and volatile writers: after every step the kept
// counts equal a recount of the rows that the sqlite3 tool reads, durable
// histories keep acknowledged rows in state 4 and volatile ones delete
// them, and a zero autopurge delay purges a disposed instance at its last
// acknowledgement.
#include <gtest/gtest.h>

#include <string>

#include "OdbcAddFixture.h"

namespace {

using odbcadd::AddFixture;
using odbcadd::HistoryMode;

struct AckedCase {
    HistoryMode mode;
    int32_t durable;
};
void PrintTo(const AckedCase &c, std::ostream *os) { *os << c.mode.name << (c.durable ? "Durable" : "Volatile"); }

constexpr int32_t kWrite = WRITER_HISTORY_ODBC_KIND_WRITE;
constexpr int32_t kDispose = WRITER_HISTORY_ODBC_KIND_DISPOSE;

class OdbcAckAddedTest : public AddFixture, public ::testing::WithParamInterface<AckedCase> {
protected:
    void make(uint32_t object)
    {
        property_.keepAcknowledgedSamples = GetParam().durable;
        const uint32_t variant = (uint32_t)(GetParam().mode.inMemoryState * 2 + GetParam().durable) * 2 +
                                 (GetParam().mode.checkpointVolume > 1 ? 1u : 0u);
        makeHistory(object + variant, odbcadd::kKeepAll, GetParam().mode);
    }
    bool durable() const { return GetParam().durable != 0; }
    int64_t rows(const std::string &where = "")
    {
        return std::stoll(query("SELECT COUNT(*) FROM WS" + suffix() + (where.empty() ? "" : " WHERE " + where)));
    }
    /* The kept counts against the rows. */
    void expectCountsMatchRows(const std::string &step)
    {
        const struct WriterHistoryOdbcHistoryState &s = h_->state;
        EXPECT_EQ(s.nonReclaimableCount, rows("sample_state < 4")) << step;
        EXPECT_EQ(s.protocolUnackedCount, rows("sample_state < 4")) << step;
        EXPECT_EQ(s.sampleCount - s.deletedRowCount, rows()) << step;
        EXPECT_EQ(h_->notAllowed, 0) << step;
    }
    int32_t release(uint32_t snLow)
    {
        int32_t released = 0;
        const struct VRAKSequenceNumber sn = {0, snLow};
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        const int32_t rc =
            WriterHistoryOdbcPlugin_makeSampleReclaimable(base_, &released, h_, nullptr, 0, &sn, &now_, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        return rc;
    }
    uint32_t firstNonReclaimable()
    {
        struct VRAKSequenceNumber sn = {};
        struct ORXNtpTime time = {};
        EXPECT_EQ(WriterHistoryOdbcPlugin_getFirstNonReclaimableSn(base_, &sn, &time, h_, 1, nullptr), 0);
        return sn.low;
    }
};

TEST_P(OdbcAckAddedTest, AcknowledgementKeepsOrDeletesTheAddedRows)
{
    make(0xA00u);
    for (uint8_t k = 1; k <= 6; ++k) ASSERT_EQ(add(kWrite, (uint8_t)(k % 3 + 1)), 0) << logtest::allLogged();
    expectCountsMatchRows("added");
    EXPECT_EQ(firstNonReclaimable(), 1u);

    ASSERT_EQ(acknowledge(4), 0) << logtest::allLogged();
    expectCountsMatchRows("acknowledged below 4");
    EXPECT_EQ(firstNonReclaimable(), 4u);
    EXPECT_EQ(sampleRows(), durable() ? "1|0|4\n2|0|4\n3|0|4\n4|0|2\n5|0|2\n6|0|2\n" : "4|0|2\n5|0|2\n6|0|2\n");

    ASSERT_EQ(release(5), 0) << logtest::allLogged();
    expectCountsMatchRows("released 5");
    EXPECT_EQ(sampleRows(), durable() ? "1|0|4\n2|0|4\n3|0|4\n4|0|2\n5|0|4\n6|0|2\n" : "4|0|2\n6|0|2\n");

    ASSERT_EQ(acknowledge(7), 0) << logtest::allLogged();
    expectCountsMatchRows("all acknowledged");
    EXPECT_EQ(firstNonReclaimable(), 7u);
    EXPECT_EQ(rows("sample_state < 4"), 0);
    EXPECT_EQ(rows(), durable() ? 6 : 0);

    /* Later samples are counted and acknowledged the same way. */
    ASSERT_EQ(add(kWrite, 1), 0);
    expectCountsMatchRows("added after");
    EXPECT_EQ(firstNonReclaimable(), 7u);
    ASSERT_EQ(acknowledge(8), 0);
    expectCountsMatchRows("acknowledged after");
}

TEST_P(OdbcAckAddedTest, AZeroAutopurgeDelayPurgesADisposedInstanceAtItsLastAcknowledgement)
{
    property_.autopurgeDisposedInstancesDelay = {0, 0};
    make(0xA10u);
    ASSERT_EQ(add(kWrite, 1), 0);
    ASSERT_EQ(add(kWrite, 2), 0);
    ASSERT_EQ(add(kDispose, 1), 0) << logtest::allLogged();
    ASSERT_EQ(instanceRows(), "01|1|1\n02|1|0\n");
    ASSERT_EQ(acknowledge(3), 0) << logtest::allLogged();
    EXPECT_EQ(instanceRows(), "01|1|1\n02|1|0\n") << "its dispose sample still waits";
    expectCountsMatchRows("before the last acknowledgement");
    ASSERT_EQ(acknowledge(4), 0) << logtest::allLogged();
    EXPECT_EQ(instanceRows(), "02|1|0\n") << "purged at its last acknowledgement";
    EXPECT_EQ(rows("substr(hex(instance_key_hash), 1, 2) = '01'"), 0);
    EXPECT_EQ(h_->state.instanceCount, 1);
    expectCountsMatchRows("purged");
}

/* SQLExecute of the real driver, failing the n-th call from now. */
DLDRIVEROdbcSQLExecuteFunction ackedRealExecute = nullptr;
int ackedExecutesLeft = -1;
DLDRIVERSqlReturn ackedFailingExecute(DLDRIVERSqlHandle stmt)
{
    if (ackedExecutesLeft-- == 0) return DLDRIVER_SQL_ERROR;
    return ackedRealExecute(stmt);
}

/* Each statement of an acknowledgement in turn fails: a failure that
 * changed rows rolls its step back and refuses the history (the steps
 * before it stay, with their counts); one that changed nothing (the first
 * available SN, the release of the savepoint) is only logged. Either way
 * the kept counts equal the rows. */
TEST_P(OdbcAckAddedTest, AFailedStatementOfAnAcknowledgementLeavesCountsEqualToTheRows)
{
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        make(0xA20u + (uint32_t)failAt * 16u);
        for (uint8_t k = 1; k <= 4; ++k) ASSERT_EQ(add(kWrite, (uint8_t)(k % 2 + 1)), 0);
        struct DLDRIVEROdbc *odbc = &h_->connection->driver;
        ackedRealExecute = odbc->SQLExecute;
        odbc->SQLExecute = ackedFailingExecute;
        ackedExecutesLeft = failAt;
        const int32_t rc = acknowledge(5);
        odbc->SQLExecute = ackedRealExecute;
        const bool failed = ackedExecutesLeft < 0;
        ackedExecutesLeft = -1;
        const struct WriterHistoryOdbcHistoryState &s = h_->state;
        EXPECT_EQ(s.nonReclaimableCount, rows("sample_state < 4"));
        EXPECT_EQ(s.protocolUnackedCount, rows("sample_state < 4"));
        EXPECT_EQ(s.sampleCount - s.deletedRowCount, rows());
        if (!failed) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(rows("sample_state < 4"), 0);
            break;
        }
        if (rc != 0) {
            EXPECT_EQ(rc, ZEPH_WRITERHISTORY_RETCODE_ERROR);
            EXPECT_EQ(h_->notAllowed, 1);
            EXPECT_EQ(acknowledge(5), ZEPH_WRITERHISTORY_RETCODE_ERROR) << "refused";
        } else {
            EXPECT_EQ(h_->notAllowed, 0);
            EXPECT_EQ(rows("sample_state < 4"), 0) << "acknowledged all the same";
        }
        destroy(h_);
        h_ = nullptr;
        ASSERT_LT(failAt, 40);
    }
}

const AckedCase kAckedCases[] = {
    {{"Database", 0, 1}, 1},
    {{"Database", 0, 1}, 0},
    {{"DatabaseCheckpoint", 0, 4}, 1},
    {{"DatabaseCheckpoint", 0, 4}, 0},
    {{"InMemoryState", 1, 1}, 1},
    {{"InMemoryState", 1, 1}, 0},
    {{"InMemoryStateCheckpoint", 1, 4}, 1},
    {{"InMemoryStateCheckpoint", 1, 4}, 0},
};

INSTANTIATE_TEST_SUITE_P(Modes, OdbcAckAddedTest, ::testing::ValuesIn(kAckedCases),
                         [](const ::testing::TestParamInfo<AckedCase> &caseInfo) {
                             return std::string(caseInfo.param.mode.name) +
                                    (caseInfo.param.durable ? "Durable" : "Volatile");
                         });

} // namespace
