// Finding, loaning and iterating the samples of histories made by
// createHistory: served from the cache or rebuilt from the rows, the SN to
// go on from when one is not served, the per-reader batch cursor across
// the read_batch edges, a returned loan's changed fields in its row, and
// an iteration in SN order.
#include <gtest/gtest.h>

#include <string>

#include "OdbcAddFixture.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"

namespace {

using odbcadd::AddFixture;

constexpr odbcadd::HistoryMode kFindDatabaseMode = {"Database", 0, 1};

class OdbcFindSampleTest : public AddFixture {
protected:
    void makeFind(uint32_t object, int32_t sampleCacheMax, const char *readBatch = "3")
    {
        set("sample_cache_max_size", std::to_string(sampleCacheMax));
        set("sample_cache_init_size", "1");
        set("read_batch", readBatch);
        makeHistory(object, odbcadd::kKeepAll, kFindDatabaseMode);
    }
    void addWrites(int count)
    {
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, (uint8_t)(k % 3 + 1)), 0) << logtest::allLogged();
        }
    }
};

TEST_F(OdbcFindSampleTest, SamplesAreRebuiltFromTheirRowsAndLentOnce)
{
    makeFind(0xC00u, 1);
    addWrites(5);
    for (uint32_t sn = 1; sn <= 5; ++sn) {
        Found f = find(sn);
        ASSERT_EQ(f.rc, 0) << sn << logtest::allLogged();
        ASSERT_NE(f.sample, nullptr);
        EXPECT_EQ(f.sample->sn.low, sn);
        EXPECT_EQ(f.sample->loanCount, 1);
        EXPECT_EQ(f.next, sn + 1) << "the next stored SN";
        EXPECT_EQ(f.first, 1u);
        giveBackLoan(f.sample);
    }
    Found beyond = find(9);
    EXPECT_EQ(beyond.rc, ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(beyond.sample, nullptr);
    EXPECT_EQ(beyond.next, 6u) << "the history's next SN";
    EXPECT_EQ(h_->notAllowed, 0);
}

TEST_F(OdbcFindSampleTest, AGapIsSkippedToTheNextStoredSn)
{
    makeFind(0xC10u, 1);
    addWrites(5);
    ASSERT_EQ(query("DELETE FROM WS" + suffix() + " WHERE sn IN (2, 3)"), "");
    Found f = find(2);
    EXPECT_EQ(f.rc, ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(f.next, 4u);
}

TEST_F(OdbcFindSampleTest, AReturnedLoansChangedFieldsReachTheRow)
{
    makeFind(0xC20u, 1);
    addWrites(2);
    Found f = find(2);
    ASSERT_EQ(f.rc, 0) << logtest::allLogged();
    f.sample->flags = 0x11;
    f.sample->bitmap = 0x7;
    giveBackLoan(f.sample);
    EXPECT_EQ(query("SELECT flags || '|' || bitmap FROM WS" + suffix() + " WHERE sn = 2"), "17|7\n");
    EXPECT_EQ(query("SELECT flags || '|' || bitmap FROM WS" + suffix() + " WHERE sn = 1"), "0|0\n");
}

TEST_F(OdbcFindSampleTest, AReaderFarBehindReadsThroughItsBatchCursor)
{
    property_.appAckEnabled = 1; /* readers are tracked */
    makeFind(0xC30u, 1, "3");
    /* Far enough behind the next SN that the reader's cursor is used. */
    addWrites(1010);
    const struct MIGRtpsGuid readerGuid = {0x0D0D0D0Du, 0x3u, 0x4u, 0x107u};
    int32_t changed = 0;
    /* A reader of a durable subscription acknowledging by protocol: tracked,
     * and served from wherever it asks. */
    ASSERT_EQ(WriterHistoryOdbcPlugin_assertRemoteReader(base_, &changed, h_, &readerGuid, "sub", 0, 0, 1, worker_), 0)
        << logtest::allLogged();
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(h_->remoteReaderManager, &readerGuid, 0);
    ASSERT_NE(reader, nullptr);
    /* Consecutive SNs across the read_batch edges (3, 6, ...). */
    for (uint32_t sn = 1; sn <= 8; ++sn) {
        Found f = find(sn, &readerGuid);
        ASSERT_EQ(f.rc, 0) << sn << logtest::allLogged();
        EXPECT_EQ(f.sample->sn.low, sn);
        giveBackLoan(f.sample);
        EXPECT_EQ(reader->selectSampleStmtState, 1) << "the cursor stays open at " << sn;
    }
    /* A write commits on the transactional handle while the reader's
     * cursor stays open on the autocommit handle of the same file. */
    ASSERT_EQ(reader->selectSampleStmtState, 1);
    ASSERT_EQ(add(WRITER_HISTORY_ODBC_KIND_WRITE, 1), 0) << logtest::allLogged();
    EXPECT_EQ(query("SELECT COUNT(*) FROM WS" + suffix()), "1011\n") << "committed, seen by another process";
    /* Going backwards takes the plain selection. */
    Found back = find(2, &readerGuid);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.sample->sn.low, 2u);
    giveBackLoan(back.sample);
}

TEST_F(OdbcFindSampleTest, TheIterationWalksTheRowsInSnOrder)
{
    makeFind(0xC40u, -1);
    addWrites(4);
    EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
    const struct VRAKSequenceNumber start = {0, 2};
    ASSERT_EQ(WriterHistoryOdbcPlugin_beginSampleIteration(base_, h_, 0, &start, nullptr, worker_), 0)
        << logtest::allLogged();
    std::string seen;
    struct WriterHistoryOdbcSample *sample = nullptr;
    for (;;) {
        ASSERT_EQ(WriterHistoryOdbcPlugin_nextSample(base_, &sample, h_, 0), 0) << logtest::allLogged();
        if (sample == nullptr) break;
        seen += std::to_string(sample->sn.low) + ",";
        EXPECT_EQ(sample->loanCount, 1) << "the previous one went back";
    }
    EXPECT_EQ(WriterHistoryOdbcPlugin_endSampleIteration(base_, h_, 0), 0);
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(seen, "2,3,4,");
    EXPECT_EQ(h_->state.sampleIterationOpen, 0);
}

/* The owner's re-encoding: every byte + 1; fails while failRetransform. */
bool failRetransform = false;
int retransformCalls = 0;
int32_t addOneToEachByte(struct ZEPH_WriterHistory_Listener *, struct VRAKBuffer *buffer, uint16_t, void *)
{
    ++retransformCalls;
    if (failRetransform) return 2;
    for (int32_t k = 0; k < (int32_t)buffer->length; ++k) ++buffer->pointer[k];
    return 0;
}

TEST_F(OdbcFindSampleTest, RetransformationWritesTheReencodedPayloadAndLeavesTheTokenLoans)
{
    listener_.retransformSerializedData =
        reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(addOneToEachByte));
    makeFind(0xC50u, 1);
    addWrites(2);
    ASSERT_EQ(query("UPDATE WS" + suffix() + " SET user_data_0 = x'0102' WHERE sn = 1"), "");
    Found f = find(1);
    ASSERT_EQ(f.rc, 0) << logtest::allLogged();
    ASSERT_EQ((int)f.sample->serializedData[0].buffer.length, 2);
    failRetransform = false;
    retransformCalls = 0;
    EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(WriterHistoryOdbcPlugin_retransformSample(base_, f.sample, h_, worker_), 0) << logtest::allLogged();
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(retransformCalls, 1) << "one encapsulation, one call";
    EXPECT_EQ(query("SELECT hex(user_data_0) FROM WS" + suffix() + " WHERE sn = 1"), "0203\n");

    /* A failing owner: the history in error, the token loan still held. */
    struct VRAKBuffer *tokens = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_getCryptoTokens(base_, &tokens, nullptr, h_), 0);
    failRetransform = true;
    EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(WriterHistoryOdbcPlugin_retransformSample(base_, f.sample, h_, worker_), 2);
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(h_->notAllowed, 1);
    EXPECT_EQ(h_->cryptoTokenLoanCount, 1) << "the loan stays with its holder";
    EXPECT_EQ(query("SELECT hex(user_data_0) FROM WS" + suffix() + " WHERE sn = 1"), "0203\n");
    h_->notAllowed = 0;
    giveBackLoan(f.sample);
    EXPECT_EQ(WriterHistoryOdbcPlugin_returnCryptoTokens(base_, h_, worker_), 0);
    failRetransform = false;
}

} // namespace
