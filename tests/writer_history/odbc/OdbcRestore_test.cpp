// Restore of histories made by createHistory from what an earlier history
// of the same writer stored: the SNs go on after the stored ones (or from
// the writer history row when no sample row is left), an unfinished
// coherent set is dropped, the initial virtual SN is taken only above what
// is stored, and the writer's limits apply to what the tables hold.
#include <gtest/gtest.h>

#include <string>

#include "OdbcAddFixture.h"

namespace {

using odbcadd::AddFixture;

constexpr odbcadd::HistoryMode kRestoreDatabaseMode = {"Database", 0, 1};
constexpr int32_t kRestoreWrite = WRITER_HISTORY_ODBC_KIND_WRITE;

class OdbcRestoreTest : public AddFixture {
protected:
    void makeStored(uint32_t object)
    {
        makeHistory(object, odbcadd::kKeepAll, kRestoreDatabaseMode);
        /* The first history keeps its tables; the later ones drop them. */
        h_->attributes.cleanupOnDestroy = 0;
        set("restore", "1");
    }
    /* The same writer again, as after a restart: 0 or the creation's
     * result. */
    int32_t restart()
    {
        destroy(h_);
        h_ = nullptr;
        return create(&h_, object_);
    }
    void addWrites(int count)
    {
        for (int k = 0; k < count; ++k) ASSERT_EQ(add(kRestoreWrite, (uint8_t)(k % 3 + 1)), 0) << logtest::allLogged();
    }
    uint32_t nextSn()
    {
        struct VRAKSequenceNumber sn = {};
        EXPECT_EQ(WriterHistoryOdbcPlugin_getNextSn(base_, &sn, h_, 1, nullptr), 0);
        return sn.low;
    }
    std::string sns() { return query("SELECT group_concat(sn) FROM (SELECT sn FROM WS" + suffix() + " ORDER BY sn)"); }
};

TEST_F(OdbcRestoreTest, TheSnsGoOnAfterTheStoredSamples)
{
    makeStored(0xD00u);
    addWrites(5);
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(h_->restoreFromTables, 1);
    EXPECT_EQ(nextSn(), 6u);
    EXPECT_EQ(h_->lastAvailableSn.low, 5u);
    EXPECT_EQ(h_->state.sampleCount, 5);
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "1,2,3,4,5,6\n");
    EXPECT_EQ(h_->notAllowed, 0);
}

TEST_F(OdbcRestoreTest, AnUnfinishedCoherentSetIsDropped)
{
    makeStored(0xD10u);
    addWrites(3);
    beginCoherentSet();
    addWrites(2);
    ASSERT_EQ(sns(), "1,2,3,4,5\n");
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "1,2,3\n") << "the set had no end";
    EXPECT_EQ(nextSn(), 4u);
    EXPECT_EQ(h_->state.sampleCount, 3);
}

/* A tampered file: the newest row of an unfinished set holds an SN that
 * no delete by SN matches. The creation fails instead of selecting the
 * row again for ever. */
TEST_F(OdbcRestoreTest, AnUnfinishedSetRowThatNoDeleteMatchesFailsTheCreation)
{
    makeStored(0xD18u);
    addWrites(2);
    beginCoherentSet();
    addWrites(2);
    ASSERT_EQ(query("UPDATE WS" + suffix() + " SET sn = '4x' WHERE sn = 4"), "");
    destroy(h_);
    h_ = nullptr;
    struct WriterHistoryOdbc *refused = nullptr;
    EXPECT_EQ(create(&refused, object_), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logtest::logged("unfinished coherent change): no row")) << logtest::allLogged();
    dropWriter(object_);
}

TEST_F(OdbcRestoreTest, WithoutSampleRowsTheWriterHistoryRowGivesTheSn)
{
    makeStored(0xD20u);
    addWrites(4);
    ASSERT_EQ(
        query("DELETE FROM WS" + suffix() + "; UPDATE WH SET last_available_sn = 4 WHERE id = '" + suffix() + "'"), "");
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(nextSn(), 5u);
    EXPECT_EQ(h_->state.sampleCount, 0);
}

struct InitialSnCase {
    const char *name;
    uint32_t initial;
    uint32_t expectedNext;
    bool logged;
};

class OdbcRestoreInitialSnTest : public OdbcRestoreTest, public ::testing::WithParamInterface<InitialSnCase> {};

TEST_P(OdbcRestoreInitialSnTest, TheInitialVirtualSnIsTakenOnlyAboveTheStoredOnes)
{
    makeStored(0xD30u + GetParam().initial);
    addWrites(5);
    property_.firstSn = {0, GetParam().initial};
    ZEPH_WriterHistory_Log_g_instrumentationMask = 0xFF; /* warnings too (the fixture puts the mask back) */
    logtest::clearCaptured();
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(nextSn(), GetParam().expectedNext);
    EXPECT_EQ(logtest::logged("initial_virtual_sequence_number"), GetParam().logged) << logtest::allLogged();
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged() << "no SN is used twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcRestoreInitialSnTest,
                         ::testing::Values(InitialSnCase{"Below", 3, 6, true}, InitialSnCase{"Next", 6, 6, false},
                                           InitialSnCase{"Above", 20, 20, false}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(OdbcRestoreTest, TheMaximumOfSamplesPrunesTheOldestFirst)
{
    makeStored(0xD40u);
    addWrites(6);
    property_.maxSamples = 4;
    property_.initialSamples = 4;
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "3,4,5,6\n");
    EXPECT_EQ(h_->state.sampleCount, 4);
    EXPECT_EQ(nextSn(), 7u);
}

TEST_F(OdbcRestoreTest, MoreStoredInstancesThanAllowedFailTheCreation)
{
    makeStored(0xD50u);
    addWrites(3); /* three instances */
    property_.maxInstances = 2;
    property_.initialInstances = 2;
    destroy(h_);
    h_ = nullptr;
    struct WriterHistoryOdbc *refused = nullptr;
    EXPECT_EQ(create(&refused, object_), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logtest::logged("more instances present than allowed"));
    dropWriter(object_);
}

} // namespace
