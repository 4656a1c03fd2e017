/*
 * Tests that durable subscription state is written to a SQL table and restored from it, using an
 * SQLite database. An acknowledgement that completes the quorum writes the row of one subscription
 * and virtual writer, with the last protocol SN and the intervals as a blob; asserting a
 * subscription by name reads its rows back. The fixture creates the table and lends its connection
 * to the manager, so the manager must be deleted before the connection closes. Further tests cover
 * rows that do not fit or are malformed, and refused settings.
 */
#include "writer_history/common_plugin/DurableSubscriptionManager.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcSchema.h"
#include "DurableSubscriptionTestSupport.h"
#include "PluginTestSupport.h"

namespace durable_subscription_persistence_test {

namespace {

using plugintest::bits;
using plugintest::guid;
using plugintest::intervals;
using plugintest::Ranges;
using plugintest::sn;
using dstest::entry;

const MIGRtpsGuid kWriter = guid(0x5102);
const MIGRtpsGuid kOwn = guid(0x5102);
const MIGRtpsGuid kVirtual = guid(0x202, 0x0E0E0E0Eu);

// Builds an SQL blob literal, two upper-case digits per byte: the bytes 01 and AB give x'01AB'.
std::string hex(const void *bytes, size_t size)
{
    std::string out = "x'";
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(two, sizeof(two), "%02X", ((const unsigned char *)bytes)[i]);
        out += two;
    }
    return out + "'";
}

/* A GUID as the table holds it: its bytes as in memory. */
std::string guidBlob(const MIGRtpsGuid &g) { return hex(&g, sizeof(g)); }

/* Serialized intervals: first and last SN, each high then low word, in the
 * machine's byte order. */
std::string intervalBlob(const std::vector<uint64_t> &sns)
{
    // Each interval takes four words, or 16 bytes: {1, 2, 5, 6} is two intervals and becomes 32
    // bytes. The size tests rely on this.
    std::vector<uint32_t> words;
    for (uint64_t v : sns) {
        const VRAKSequenceNumber s = sn(v);
        words.push_back((uint32_t)s.high);
        words.push_back(s.low);
    }
    return hex(words.data(), words.size() * sizeof(uint32_t));
}

class DurableSubscriptionDbTest : public plugintest::PluginLogFixture {
protected:
    void SetUp() override
    {
        PluginLogFixture::SetUp();
        ASSERT_TRUE(table_.open(kWriter, false));
        ASSERT_TRUE(table_.exec("DROP TABLE IF EXISTS DS" + table_.suffix));
        /* The table as the durable history creates it. */
        struct WriterHistoryOdbcSettings settings = {};
        settings.maxIntervals = 800;
        char create[WRITER_HISTORY_ODBC_SQL_SIZE];
        ASSERT_EQ(WriterHistoryOdbcSchema_format(create, sizeof(create), WRITER_HISTORY_ODBC_SCHEMA_DS, &settings,
                                                 table_.suffix.c_str(), nullptr),
                  1);
        ASSERT_TRUE(table_.exec(create));
        ASSERT_TRUE(table_.commit());
    }
    void TearDown() override
    {
        // stop() deletes the manager while the connection it was given is still open; after that
        // the table can be dropped and the connection closed.
        stop();
        table_.exec("DROP TABLE IF EXISTS DS" + table_.suffix);
        table_.commit();
        table_.close();
        PluginLogFixture::TearDown();
    }
    // maxIntervals counts SNs, two per interval, so 2 allows one stored interval and the default
    // of 100 allows fifty. The list is made for 8 virtual writers whatever maxVirtualWriters says;
    // that limit goes to the manager only.
    void start(int32_t maxIntervals = 100, int32_t maxSamples = 64, int32_t maxVirtualWriters = 8,
               int32_t maxRemoteReaders = 16)
    {
        list_ = WriterHistoryVirtualWriterList_new(1, 0, &kWriter, &kOwn, nullptr, 64, 4, 2, 8, nullptr, nullptr, 0, 1,
                                                   nullptr);
        ASSERT_NE(list_, nullptr);
        const WriterHistoryDurableSubscriptionManagerProperty property = {maxVirtualWriters, maxSamples,
                                                                          maxRemoteReaders, maxIntervals, kOwn};
        manager_ = WriterHistoryDurableSubscriptionManager_new(&property, list_, table_.suffix.c_str(), &table_.odbc,
                                                               table_.connection);
        ASSERT_NE(manager_, nullptr);
    }
    /* The history's end: its transaction committed, the manager gone. */
    void stop()
    {
        // Without this commit the rows written since the last one would be lost with the
        // connection, and a restart would not find them.
        table_.commit();
        WriterHistoryDurableSubscriptionManager_delete(manager_);
        manager_ = nullptr;
        WriterHistoryVirtualWriterList_delete(list_);
        list_ = nullptr;
    }
    /* A real restart: a new connection to the same database file. */
    void restart()
    {
        stop();
        table_.close();
        ASSERT_TRUE(table_.open(kWriter, false));
        start();
    }
    WriterHistoryDurableSubscription *sub(const char *name, int32_t quorum = 1)
    {
        return WriterHistoryDurableSubscriptionManager_assertDurSub(manager_, name, quorum, nullptr);
    }
    int32_t appAck(const dstest::Reader &reader, const MIGRtpsGuid &vg, const Ranges &ranges)
    {
        return dstest::appAck(manager_, reader, vg, ranges);
    }
    int32_t protoAck(const dstest::Reader &reader, uint64_t first, uint64_t last, const MIGRtpsGuid &vg = kOwn)
    {
        return dstest::protoAck(manager_, reader, first, last, vg);
    }
    int64_t rows(const std::string &where = "1=1")
    {
        // Runs on the connection that the manager shares, so rows not yet committed are counted
        // too.
        return table_.queryInt("SELECT COUNT(*) FROM DS" + table_.suffix + " WHERE " + where);
    }
    bool insertRow(const std::string &values)
    {
        // The values come in column order: subscription name, virtual GUID, last protocol SN,
        // interval list. The commit is made only if the insert succeeded.
        return table_.exec("INSERT INTO DS" + table_.suffix + " VALUES (" + values + ")") && table_.commit();
    }

    plugintest::SqliteTable table_;
    WriterHistoryVirtualWriterList *list_ = nullptr;
    WriterHistoryDurableSubscriptionManager *manager_ = nullptr;
};

TEST_F(DurableSubscriptionDbTest, StatePersistsAcrossARestart)
{
    start();
    ASSERT_NE(sub("audit", 2), nullptr);
    const dstest::Reader a("audit"), b("audit");
    // Only SNs 5 to 10 reach the quorum of two and are stored, in the row of kVirtual; the
    // protocol acknowledgements make the second row, for kOwn.
    ASSERT_EQ(appAck(a, kVirtual, {{1, 10}}), 1);
    ASSERT_EQ(appAck(b, kVirtual, {{5, 15}}), 1);
    ASSERT_EQ(protoAck(a, 1, 20), 1);
    ASSERT_EQ(protoAck(b, 1, 20), 1);
    EXPECT_EQ(rows(), 2);

    restart();
    WriterHistoryDurableSubscription *s = sub("audit", 2);
    ASSERT_NE(s, nullptr);
    WriterHistoryDurableSubscriptionVirtualWriter *e = entry(s, kVirtual);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->persisted, 1);
    EXPECT_EQ(intervals(&e->ackIntervals), (Ranges{{5, 10}}));
    /* Levels below the top hold the restored SNs. */
    auto *level1 = (WriterHistoryDurableSubscriptionQuorum *)VRAKInlineList_getFirst(&e->quorumList);
    // Before the restart level 1 held 1 to 15. The table has no levels, so 1 to 4 and 11 to 15 are
    // forgotten and have to be acknowledged again.
    EXPECT_EQ(intervals(&level1->appAckLevelIntervals), (Ranges{{5, 10}}));
    ASSERT_NE(s->ownEntry, nullptr);
    EXPECT_EQ(bits(s->ownEntry->lastProtoAckSn), 20u);
    EXPECT_EQ(bits(s->ackSn), 20u);
    // The table keeps only the last SN for protocol acknowledgements; 20 is turned back into 1 to
    // 20 at each level.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->ownEntry->quorumList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        EXPECT_EQ(intervals(&((WriterHistoryDurableSubscriptionQuorum *)n)->protoAckIntervals), (Ranges{{1, 20}}));
    }
    /* A restored entry updates its row from the start. */
    ASSERT_EQ(appAck(a, kVirtual, {{11, 12}}), 1);
    // The second reader completes the quorum and causes the write. The count stays at 2, which
    // shows an update of the restored row and not a second insert.
    ASSERT_EQ(appAck(b, kVirtual, {{11, 12}}), 1);
    EXPECT_EQ(rows(), 2);
    /* A row deleted behind the history's back is written anew. */
    ASSERT_TRUE(table_.exec("DELETE FROM DS" + table_.suffix + " WHERE dw_virtual_guid = " + guidBlob(kVirtual)));
    ASSERT_EQ(rows(), 1);
    ASSERT_EQ(appAck(a, kVirtual, {{1, 1}}), 1);
    // The update finds no row to change, so the entry is inserted again with its whole list. That
    // is why 5 to 12 is back in the row along with 1 to 1 after the restart.
    ASSERT_EQ(appAck(b, kVirtual, {{1, 1}}), 1);
    EXPECT_EQ(rows(), 2);
    restart();
    s = sub("audit", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(intervals(&entry(s, kVirtual)->ackIntervals), (Ranges{{1, 1}, {5, 12}}));

    /* The recomputation sees the restored state. */
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_updateDurAckState(manager_, nullptr, nullptr), 1);
    EXPECT_EQ(intervals(&WriterHistoryVirtualWriterList_findVirtualWriter(list_, &kVirtual)->durAckIntervals),
              (Ranges{{1, 1}, {5, 12}}));
}

/* One prepared update and insert store each row's interval list whole as
 * it grows and shrinks (the driver would keep the first length). */
TEST_F(DurableSubscriptionDbTest, EachWriteStoresTheIntervalListWithItsOwnLength)
{
    start();
    ASSERT_NE(sub("audit", 1), nullptr);
    const dstest::Reader a("audit");
    const MIGRtpsGuid other = guid(0x203, 0x0E0E0E0Fu);
    struct Step {
        const MIGRtpsGuid *virtualGuid;
        Ranges ack;
        std::vector<uint64_t> stored; /* first and last SN of each interval */
    };
    // The fifth step closes both gaps: 1 to 2, 5 to 6 and 9 to 10 join with 3 to 4 and 7 to 8 into
    // 1 to 10, and the blob shrinks from 48 to 16 bytes. The steps for the other GUID make insert
    // and update take turns with different lengths.
    const Step steps[] = {
        {&kVirtual, {{1, 2}}, {1, 2}},
        {&kVirtual, {{5, 6}}, {1, 2, 5, 6}},
        {&kVirtual, {{9, 10}}, {1, 2, 5, 6, 9, 10}},
        {&other, {{4, 4}}, {4, 4}}, /* a new row: the insert */
        {&kVirtual, {{3, 4}, {7, 8}}, {1, 10}},
        {&other, {{6, 6}, {8, 8}}, {4, 4, 6, 6, 8, 8}},
    };
    for (const Step &step : steps) {
        ASSERT_EQ(appAck(a, *step.virtualGuid, step.ack), 1);
        // Blobs are equal only if their lengths are, so bytes left over from a longer list or a
        // list cut short would give a count of 0.
        EXPECT_EQ(rows("dw_virtual_guid = " + guidBlob(*step.virtualGuid) +
                       " AND ack_sn_interval_list = " + intervalBlob(step.stored)),
                  1)
            << intervalBlob(step.stored);
    }
}

/* A stored row that the SN interval pool, at its maximum, cannot hold is
 * refused as out of resources (5), not as a failure of the database. */
TEST_F(DurableSubscriptionDbTest, ARowThePoolCannotHoldFailsAsOutOfResources)
{
    start();
    ASSERT_NE(sub("audit"), nullptr);
    const dstest::Reader a("audit");
    Ranges scattered;
    // Forty single SNs, 1, 3 and so on to 79, with gaps that keep them from merging. They fit the
    // fifty intervals a row may have, but not the small pool made after the restart.
    for (uint64_t i = 1; i < 80; i += 2) scattered.push_back({i, i});
    ASSERT_EQ(appAck(a, kVirtual, scattered), 1);
    EXPECT_EQ(rows("dw_virtual_guid = " + guidBlob(kVirtual)), 1);

    stop();
    table_.close();
    ASSERT_TRUE(table_.open(kWriter, false));
    // The interval limit stays at 100, so the row still fits the read buffer; only the lower
    // sample, virtual writer and reader limits shrink the pool.
    start(100, 2, 2, 1);
    ASSERT_LT(manager_->intervalMaximum, (int32_t)scattered.size());
    WriterHistoryDurableSubscription *s = sub("audit");
    ASSERT_NE(s, nullptr) << "the subscription is restored without the entry it cannot hold";
    EXPECT_EQ(entry(s, kVirtual), nullptr);
    int32_t why = ZEPH_WRITERHISTORY_RETCODE_OK;
    // Asserting the entry again repeats the restore and reports the reason in why, since the null
    // result alone does not tell a full pool from a database error.
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(manager_, &why, s, &kVirtual, nullptr),
              nullptr);
    EXPECT_EQ(why, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(rows("dw_virtual_guid = " + guidBlob(kVirtual)), 1) << "the stored row stays";
}

TEST_F(DurableSubscriptionDbTest, EmptyIntervalsAreStoredAsNullAndZeroSnRestoresNothing)
{
    start();
    ASSERT_NE(sub("audit", 2), nullptr);
    const dstest::Reader a("audit"), b("audit");
    ASSERT_EQ(protoAck(a, 1, 7), 1);
    ASSERT_EQ(protoAck(b, 1, 7), 1);
    EXPECT_EQ(rows("ack_sn_interval_list IS NULL AND last_proto_ack_sn = 7"), 1);
    ASSERT_TRUE(insertRow("'quiet', " + guidBlob(kVirtual) + ", 0, NULL"));

    restart();
    WriterHistoryDurableSubscription *s = sub("audit", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(intervals(&s->ownEntry->ackIntervals).empty());
    EXPECT_EQ(bits(s->ackSn), 7u);
    WriterHistoryDurableSubscription *quiet = sub("quiet", 1);
    ASSERT_NE(quiet, nullptr);
    WriterHistoryDurableSubscriptionVirtualWriter *e = entry(quiet, kVirtual);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->persisted, 1);
    EXPECT_EQ(bits(e->lastProtoAckSn), 0u);
    auto *top = (WriterHistoryDurableSubscriptionQuorum *)VRAKInlineList_getFirst(&e->quorumList);
    // SN 0 means that nothing was acknowledged and must not become an interval ending at 0.
    EXPECT_TRUE(intervals(&top->protoAckIntervals).empty());
    /* No row for its own GUID: the entry is new, unpersisted. */
    EXPECT_EQ(quiet->ownEntry->persisted, 0);
}

TEST_F(DurableSubscriptionDbTest, SyncDeletesTheRowsOfNamesThatAreGone)
{
    start();
    ASSERT_NE(sub("kept"), nullptr);
    ASSERT_NE(sub("gone"), nullptr);
    const dstest::Reader kept("kept"), gone("gone");
    ASSERT_EQ(appAck(kept, kVirtual, {{1, 3}}), 1);
    ASSERT_EQ(appAck(gone, kVirtual, {{1, 3}}), 1);
    ASSERT_EQ(protoAck(gone, 1, 3), 1);
    EXPECT_EQ(rows("ds_name = 'gone'"), 2);

    WriterHistoryDurableSubscriptionManager_removeDurSub(manager_, "gone", nullptr);
    /* Removal leaves the rows to the sync. */
    EXPECT_EQ(rows("ds_name = 'gone'"), 2);
    WriterHistoryDurableSubscription *s = WriterHistoryDurableSubscriptionManager_findDurSub(manager_, "kept");
    const uint64_t before = s->ackUpdateCount;
    ASSERT_EQ(WriterHistoryDurableSubscriptionManager_syncDurSubWithDb(manager_), 1);
    EXPECT_EQ(rows("ds_name = 'gone'"), 0);
    EXPECT_EQ(rows("ds_name = 'kept'"), 1);
    // The sync counts as an update of the subscription that stays, although its acknowledgements
    // did not change.
    EXPECT_EQ(s->ackUpdateCount, before + 1);

    /* Gone for good once committed, as after a restart. */
    restart();
    WriterHistoryDurableSubscription *again = sub("gone");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(entry(again, kVirtual), nullptr);
}

TEST_F(DurableSubscriptionDbTest, AWriteThatDoesNotFitFailsAndStaysUnpersisted)
{
    start(2); /* 16 bytes: one interval */
    WriterHistoryDurableSubscription *s = sub("audit");
    ASSERT_NE(s, nullptr);
    const dstest::Reader a("audit");
    ASSERT_EQ(appAck(a, kVirtual, {{1, 3}}), 1);
    // 1 to 3 and 5 to 6 do not touch and would need 32 bytes. The write is refused as a whole, and
    // the row keeps the 16 bytes of 1 to 3.
    EXPECT_EQ(appAck(a, kVirtual, {{5, 6}}), 0);
    EXPECT_TRUE(logged("persist durable subscription"));
    EXPECT_EQ(rows("ds_name = 'audit' AND length(ack_sn_interval_list) = 16"), 1);
    // persisted says that the entry has a row, not that the row is current.
    EXPECT_EQ(entry(s, kVirtual)->persisted, 1);
    /* The change still reaches the next recomputation. */
    EXPECT_EQ(manager_->firstChangedDurSub, s);
}

/* ---- Rows that are not ours ------------------------------------------------------------- */

struct BadRow {
    const char *label;
    // The three strings are SQL literals that go into the INSERT unchanged, so a case can store
    // values the manager would not write itself.
    std::string guid;
    std::string sn;
    std::string intervals;
};

class BadRowTest : public DurableSubscriptionDbTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadRowTest, IsRefusedAndLeftInPlace)
{
    const BadRow &row = GetParam();
    start(4); /* 32 bytes: two intervals */
    ASSERT_TRUE(insertRow("'audit', " + row.guid + ", " + row.sn + ", " + row.intervals));
    // Rows are read when the name is asserted, so the bad one shows up here and not in start().
    // Unlike a full pool, which costs only the entry, it makes the whole subscription fail.
    EXPECT_EQ(sub("audit"), nullptr);
    EXPECT_EQ(WriterHistoryDurableSubscriptionManager_findDurSub(manager_, "audit"), nullptr);
    EXPECT_TRUE(logged("restore durable subscription state"));
    EXPECT_EQ(rows(), 1);
}

// The buffer set by start(4) takes 32 bytes. The first case has 12 bytes, no multiple of 16;
// LongerThanTheBuffer has three intervals, 48 bytes. In IntervalsOverlapping SN 5 is in both
// intervals, and in FirstAboveLast 9 to 2 runs backwards. The last two GUIDs have 15 and 17 bytes
// where 16 are needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRowTest,
    ::testing::Values(BadRow{"IntervalBytesNotWholeEntries", guidBlob(kVirtual), "1", "x'000000000000000100000000'"},
                      BadRow{"LongerThanTheBuffer", guidBlob(kVirtual), "1", intervalBlob({1, 2, 4, 5, 7, 8})},
                      BadRow{"IntervalsOutOfOrder", guidBlob(kVirtual), "1", intervalBlob({7, 8, 1, 2})},
                      BadRow{"IntervalsOverlapping", guidBlob(kVirtual), "1", intervalBlob({1, 5, 5, 8})},
                      BadRow{"FirstAboveLast", guidBlob(kVirtual), "1", intervalBlob({9, 2})},
                      BadRow{"NegativeSn", guidBlob(kVirtual), "-5", "NULL"},
                      BadRow{"GuidOfFifteenBytes", "x'0102030405060708090A0B0C0D0E0F'", "1", "NULL"},
                      BadRow{"GuidTooLong", "x'0102030405060708090A0B0C0D0E0F1011'", "1", "NULL"}),
    [](const ::testing::TestParamInfo<BadRow> &caseInfo) { return std::string(caseInfo.param.label); });

/* ---- Creation --------------------------------------------------------------------------- */

TEST_F(DurableSubscriptionDbTest, CreationRefusesWhatWouldNotBeSafe)
{
    // Only the list is made; manager_ stays null. start() is not used because it expects the
    // creation to succeed.
    list_ = WriterHistoryVirtualWriterList_new(1, 0, &kWriter, &kOwn, nullptr, 64, 4, 2, 8, nullptr, nullptr, 0, 1,
                                               nullptr);
    ASSERT_NE(list_, nullptr);
    struct Case {
        int32_t maxIntervals;
        const char *suffix;
        bool withDatabase;
    };
    // The suffix becomes part of the table name inside SQL text, so it has to be a GUID's text. A
    // positive interval limit asks for persistence, which needs a suffix and a database.
    const Case cases[] = {
        {4, "X; DROP TABLE WS", true}, /* not a GUID's text */
        {4, nullptr, false},           /* persistence without a database */
        {-1, nullptr, false},          /* negative */
        {WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT + 1, nullptr, false},
    };
    for (const Case &c : cases) {
        const WriterHistoryDurableSubscriptionManagerProperty property = {8, 64, 16, c.maxIntervals, kOwn};
        EXPECT_EQ(WriterHistoryDurableSubscriptionManager_new(&property, list_, c.suffix,
                                                              c.withDatabase ? &table_.odbc : nullptr,
                                                              c.withDatabase ? table_.connection : nullptr),
                  nullptr)
            << c.maxIntervals;
    }
}

} // namespace

} // namespace durable_subscription_persistence_test
