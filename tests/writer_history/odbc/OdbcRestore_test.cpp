// Restore of histories made by createHistory from what an earlier history
// of the same writer stored, in both modes (the results must agree): the
// SNs go on after the stored ones (or from the writer history row when no
// sample row is left), an unfinished coherent set is dropped, the initial
// virtual SN is taken only above what is stored, the writer's limits apply
// to what the tables hold, and the restored samples and instances are
// found, acknowledged, replaced and purged as samples added in this run.
// With the in-memory state the instance lists and sample infos are rebuilt
// from the rows, and a row that is no sample refuses the restore.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "OdbcAddFixture.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

namespace {

using odbcadd::AddFixture;
using odbcadd::HistoryMode;

constexpr HistoryMode kRestoreModes[] = {{"Database", 0, 1}, {"InMemoryState", 1, 1}};
constexpr int32_t kRestoreWrite = WRITER_HISTORY_ODBC_KIND_WRITE;

class OdbcRestoreTest : public AddFixture {
protected:
    /* The writer's first history in mode; object numbers differ by mode so
     * that cases run side by side. */
    void makeStored(uint32_t object, const HistoryMode &mode)
    {
        mode_ = mode;
        makeHistory(object + (uint32_t)mode.inMemoryState, odbcadd::kKeepAll, mode);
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
    bool inMemory() const { return mode_.inMemoryState != 0; }
    HistoryMode mode_ = {};
};

class OdbcRestoreModeTest : public OdbcRestoreTest, public ::testing::WithParamInterface<HistoryMode> {
protected:
    void makeStored(uint32_t object) { OdbcRestoreTest::makeStored(object, GetParam()); }
};

TEST_P(OdbcRestoreModeTest, TheSnsGoOnAfterTheStoredSamples)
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

TEST_P(OdbcRestoreModeTest, AnUnfinishedCoherentSetIsDropped)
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
TEST_P(OdbcRestoreModeTest, AnUnfinishedSetRowThatNoDeleteMatchesFailsTheCreation)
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

TEST_P(OdbcRestoreModeTest, WithoutSampleRowsTheWriterHistoryRowGivesTheSn)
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

class OdbcRestoreInitialSnTest : public OdbcRestoreTest,
                                 public ::testing::WithParamInterface<std::tuple<InitialSnCase, HistoryMode>> {};

TEST_P(OdbcRestoreInitialSnTest, TheInitialVirtualSnIsTakenOnlyAboveTheStoredOnes)
{
    const InitialSnCase c = std::get<0>(GetParam());
    makeStored(0xD30u + c.initial * 2, std::get<1>(GetParam()));
    addWrites(5);
    property_.firstSn = {0, c.initial};
    ZEPH_WriterHistory_Log_g_instrumentationMask = 0xFF; /* warnings too (the fixture puts the mask back) */
    logtest::clearCaptured();
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(nextSn(), c.expectedNext);
    EXPECT_EQ(logtest::logged("initial_virtual_sequence_number"), c.logged) << logtest::allLogged();
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged() << "no SN is used twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcRestoreInitialSnTest,
                         ::testing::Combine(::testing::Values(InitialSnCase{"Below", 3, 6, true},
                                                              InitialSnCase{"Next", 6, 6, false},
                                                              InitialSnCase{"Above", 20, 20, false}),
                                            ::testing::ValuesIn(kRestoreModes)),
                         [](const auto &caseInfo) {
                             return std::string(std::get<0>(caseInfo.param).name) + std::get<1>(caseInfo.param).name;
                         });

TEST_P(OdbcRestoreModeTest, TheMaximumOfSamplesPrunesTheOldestFirst)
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

TEST_P(OdbcRestoreModeTest, MoreStoredInstancesThanAllowedFailTheCreation)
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

/* The history depth of a KEEP_LAST writer, then the samples per instance,
 * limit what each instance keeps across a restart (the oldest go). */
TEST_P(OdbcRestoreModeTest, TheDepthAndTheSamplesPerInstanceLimitEachInstance)
{
    makeStored(0xDD0u);
    addWrites(9); /* keys 1, 2, 3, 1, ...: three samples each */
    property_.historyKind = ZEPH_WRITER_HISTORY_KEEP_LAST;
    property_.historyDepth = 2;
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "4,5,6,7,8,9\n");
    EXPECT_EQ(h_->state.sampleCount, 6);
    EXPECT_EQ(nextSn(), 10u);
    h_->attributes.cleanupOnDestroy = 0; /* kept for the next restart */
    property_.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
    property_.maxSamplesPerInstance = 1;
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "7,8,9\n");
    EXPECT_EQ(h_->state.sampleCount, 3);
    if (inMemory()) {
        for (uint32_t sn = 7; sn <= 9; ++sn) {
            int32_t exact = 0;
            const struct VRAKSequenceNumber wanted = {0, sn};
            struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_findSampleInfo(h_, &wanted, &exact);
            ASSERT_TRUE(info != nullptr && exact) << sn;
            EXPECT_EQ(info->instance->sampleInfoCount, 1);
        }
    }
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "8,9,10\n");
    EXPECT_EQ(h_->notAllowed, 0);
}

/* Finding serves the restored samples; acknowledging them changes
 * nothing (nothing restored is held); a full history replaces the oldest
 * restored sample as it would one added in this run. */
TEST_P(OdbcRestoreModeTest, RestoredSamplesAreFoundAcknowledgedAndReplacedAsAddedOnes)
{
    makeStored(0xD60u);
    addWrites(6);
    property_.maxSamples = 6;
    property_.initialSamples = 6;
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    for (uint32_t sn = 1; sn <= 6; ++sn) {
        Found f = find(sn);
        ASSERT_EQ(f.rc, 0) << sn << logtest::allLogged();
        ASSERT_NE(f.sample, nullptr);
        EXPECT_EQ(f.sample->sn.low, sn);
        ASSERT_NE(f.sample->instance, nullptr);
        EXPECT_EQ(f.sample->instance->keyHash.value[0], (uint8_t)((sn - 1) % 3 + 1)) << sn;
        EXPECT_EQ(f.next, sn + 1);
        EXPECT_EQ(f.first, 1u);
        giveBackLoan(f.sample);
    }
    ASSERT_EQ(acknowledge(7), 0) << logtest::allLogged();
    EXPECT_EQ(h_->state.nonReclaimableCount, 0);
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "2,3,4,5,6,7\n");
    EXPECT_EQ(h_->state.sampleCount, 6);
    EXPECT_EQ(find(1).rc, ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    Found second = find(2);
    ASSERT_EQ(second.rc, 0) << logtest::allLogged();
    EXPECT_EQ(second.first, 2u);
    giveBackLoan(second.sample);
    EXPECT_EQ(h_->notAllowed, 0);
}

/* Alive, disposed and unregistered instances come back with their
 * samples; with the in-memory state each is on the list of its state and
 * holds the infos of its samples. */
TEST_P(OdbcRestoreModeTest, InstanceStatesComeBackFromTheRows)
{
    makeStored(0xD70u);
    addWrites(3);
    ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_DISPOSE, 2), 0) << logtest::allLogged();
    ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_UNREGISTER, 3), 0) << logtest::allLogged();
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    const struct WriterHistoryOdbcHistoryState &s = h_->state;
    EXPECT_EQ(s.instanceCount, 3);
    EXPECT_EQ(s.aliveInstances, 1);
    EXPECT_EQ(s.disposedInstances, 1);
    EXPECT_EQ(s.unregisteredInstances, 1);
    EXPECT_EQ(s.sampleCount, 5);
    if (inMemory()) {
        EXPECT_EQ(s.aliveList.count, 1);
        EXPECT_EQ(s.disposedList.count, 1);
        EXPECT_EQ(s.unregisteredList.count, 1);
        std::string order;
        for (struct WriterHistoryOdbcSampleInfo *info = WriterHistoryOdbc_getFirstSampleInfo(h_); info != nullptr;
             info = WriterHistoryOdbc_getNextSampleInfo(h_, info)) {
            ASSERT_NE(info->instance, nullptr);
            order += std::to_string(info->sn.low) + ":" + std::to_string(info->instance->keyHash.value[0]) + "/" +
                     std::to_string(info->kind) + " ";
            EXPECT_EQ(info->instance->sampleInfoCount, (int32_t)info->instance->sampleCount);
        }
        EXPECT_EQ(order, "1:1/0 2:2/0 3:3/0 4:2/2 5:3/1 ");
        EXPECT_EQ(s.firstAvailableSn.low, 1u);
    }
    /* A write revives the disposed instance, as in the run that stored it. */
    ASSERT_EQ(add(kRestoreWrite, 2), 0) << logtest::allLogged();
    EXPECT_EQ(s.aliveInstances, 2);
    EXPECT_EQ(s.disposedInstances, 0);
    if (inMemory()) {
        EXPECT_EQ(s.aliveList.count, 2);
    }
    EXPECT_EQ(instanceRows(), "01|1|0\n02|1|0\n03|0|0\n");
    EXPECT_EQ(h_->notAllowed, 0);
}

/* With a zero autopurge delay a restored disposed instance, whose samples
 * nothing holds, goes at once with its samples. */
TEST_P(OdbcRestoreModeTest, ADisposedInstanceWithAZeroAutopurgeDelayGoesAtRestore)
{
    makeStored(0xD80u);
    addWrites(2);
    ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_DISPOSE, 2), 0) << logtest::allLogged();
    property_.autopurgeDisposedInstancesDelay = {0, 0};
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(instanceRows(), "01|1|0\n");
    EXPECT_EQ(sns(), "1\n");
    EXPECT_EQ(h_->state.instanceCount, 1);
    EXPECT_EQ(h_->state.sampleCount, 1);
    EXPECT_EQ(h_->state.disposedInstances, 0);
    if (inMemory()) {
        EXPECT_EQ(h_->state.disposedList.count, 0);
    }
    ASSERT_EQ(add(kRestoreWrite, 2), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "1,4\n");
}

/* A writer without key: its samples come back under its one instance,
 * and a full history replaces the oldest of them. */
TEST_P(OdbcRestoreModeTest, AWriterWithoutKeyGoesOnUnderItsOneInstance)
{
    property_.keyless = 1;
    makeStored(0xDA0u);
    addWrites(4);
    property_.maxSamples = 4;
    property_.initialSamples = 4;
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    EXPECT_EQ(nextSn(), 5u);
    EXPECT_EQ(h_->state.sampleCount, 4);
    Found f = find(3);
    ASSERT_EQ(f.rc, 0) << logtest::allLogged();
    EXPECT_EQ(f.sample->sn.low, 3u);
    giveBackLoan(f.sample);
    if (inMemory()) {
        ASSERT_NE(h_->state.singleInstance, nullptr);
        EXPECT_EQ(h_->state.instanceCount, 1);
        EXPECT_EQ(h_->state.singleInstance->sampleCount, 4u);
        EXPECT_EQ(h_->state.singleInstance->sampleInfoCount, 4);
    }
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(sns(), "2,3,4,5\n");
    EXPECT_EQ(h_->state.sampleCount, 4);
    EXPECT_EQ(h_->notAllowed, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, OdbcRestoreModeTest, ::testing::ValuesIn(kRestoreModes),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* With the in-memory state the virtual writers come back sample by
 * sample: every sample under the writer's own GUID, and a sample stored
 * for another writer also under that writer's GUID and virtual SN. */
TEST_F(OdbcRestoreTest, TheVirtualSamplesComeBackIntoMemory)
{
    property_.virtualWriterListEnabled = 1;
    makeStored(0xDB0u, kRestoreModes[1]);
    addWrites(3);
    ASSERT_EQ(query("UPDATE WS" + suffix() +
                    " SET virtual_guid = X'00000001000000020000000300000004', virtual_sn = 40 WHERE sn = 2"),
              "");
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    ASSERT_NE(h_->virtualWriterList, nullptr);
    struct WriterHistoryVirtualWriter *own =
        WriterHistoryVirtualWriterList_findVirtualWriter(h_->virtualWriterList, &h_->virtualGuid);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sampleCount, 3);
    const struct MIGRtpsGuid otherGuid = {1, 2, 3, 4};
    struct WriterHistoryVirtualWriter *other =
        WriterHistoryVirtualWriterList_findVirtualWriter(h_->virtualWriterList, &otherGuid);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sampleCount, 1);
    int32_t found = 0;
    const struct VRAKSequenceNumber virtualSn = {0, 40};
    (void)WriterHistoryVirtualWriter_findVirtualSample(other, 0, 0, &virtualSn, &found);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(own->sampleCount, 4);
}

/* With the in-memory state and a durability depth, the restore keeps
 * that many samples per instance, each instance's window holds them, and
 * it moves on with the next write. */
TEST_F(OdbcRestoreTest, TheDurabilityWindowHoldsTheNewestRestoredSamples)
{
    property_.durabilityWriterDepth = 2;
    makeStored(0xDC0u, kRestoreModes[1]);
    for (int k = 0; k < 5; ++k) ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    ASSERT_EQ(restart(), 0) << logtest::allLogged();
    ASSERT_EQ(h_->tracksDurabilityDepth, 1);
    EXPECT_EQ(sns(), "4,5\n");
    Found f = find(4);
    ASSERT_EQ(f.rc, 0) << logtest::allLogged();
    struct WriterHistoryOdbcInstance *i = f.sample->instance;
    giveBackLoan(f.sample);
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->durabilityDepthStart, nullptr);
    EXPECT_EQ(i->durabilityDepthCount, 2);
    EXPECT_EQ(i->durabilityDepthStart->sn.low, 4u);
    ASSERT_EQ(add(kRestoreWrite, 1), 0) << logtest::allLogged();
    EXPECT_EQ(i->durabilityDepthCount, 2);
    EXPECT_EQ(i->durabilityDepthStart->sn.low, 5u);
}

/* A row that is no sample of this writer refuses the restore into the
 * in-memory state, and the creation fails cleanly. */
struct TamperCase {
    const char *name;
    const char *sql; /* %s: the writer's table suffix */
    const char *logged;
};

class OdbcRestoreTamperTest : public OdbcRestoreTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(OdbcRestoreTamperTest, ARowThatIsNoSampleRefusesTheRestore)
{
    makeStored(0xD90u, kRestoreModes[1]);
    addWrites(3);
    std::string sql = GetParam().sql;
    for (size_t at = sql.find("%s"); at != std::string::npos; at = sql.find("%s")) sql.replace(at, 2, suffix());
    ASSERT_EQ(query(sql), "");
    destroy(h_);
    h_ = nullptr;
    struct WriterHistoryOdbc *refused = nullptr;
    EXPECT_EQ(create(&refused, object_), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logtest::logged(GetParam().logged)) << logtest::allLogged();
    dropWriter(object_);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OdbcRestoreTamperTest,
    ::testing::Values(
        TamperCase{"Kind", "UPDATE WS%s SET kind = 9 WHERE sn = 2", "sample row: kind"},
        TamperCase{"ShortKeyHash", "UPDATE WS%s SET instance_key_hash = X'01' WHERE sn = 2", "!add instance"},
        TamperCase{"NoInstanceRow",
                   "DELETE FROM WI%s WHERE instance_key_hash = "
                   "(SELECT instance_key_hash FROM WS%s WHERE sn = 2)",
                   "!add instance"},
        TamperCase{"WriterTime", "UPDATE WS%s SET writer_timestamp_frac = -1 WHERE sn = 2",
                   "sample row: writer timestamp"},
        TamperCase{"VirtualGuid", "UPDATE WS%s SET virtual_guid = X'0102' WHERE sn = 2", "sample row: virtual_guid"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
