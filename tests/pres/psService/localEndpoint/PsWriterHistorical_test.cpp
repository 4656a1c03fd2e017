/* Historical writes answering a topic query, through the real
 * writer-history driver and in-memory history with a historical-data
 * session (PsServiceRig.h), into a writer service that records what it is
 * given. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterHistorical.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/table/Cursor.h"

namespace ps_writer_historical_test {

namespace {

// Each word has its own byte values, so a mix-up in byte order shows. The first test expects
// 0x01020304 as the bytes 1, 2, 3, 4 in the inline QoS, while the identity given to the writer
// services holds a plain memory copy of this struct.
const MIGRtpsGuid kQuery = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000000C1u};

// Kept at namespace scope because updateLiveliness is a plain function pointer with nothing to
// carry a counter in; SetUp and start() both set it back to zero.
int32_t g_livelinessUpdates = 0;
void countUpdate(PRESParticipant *, const ORXNtpTime *, VRAKWorker *) noexcept { ++g_livelinessUpdates; }

class PsWriterHistoricalTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        g_livelinessUpdates = 0;
        // Zeroing the whole table leaves write as the one callback this fixture fills in; a path
        // that used another one would find a null pointer.
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
    }
    void TearDown() override
    {
        rig_.finish();
        PresLogTest::TearDown();
    }
    // Leaves one live sample, sequence number 1, in the history for answer() to lend. A failing
    // ASSERT here leaves only this helper, not the test that called it.
    void start(psrig::WriterSettings settings = {})
    {
        // The settings come by value, so the session is forced on whatever the caller passed; the
        // tests expect the answers in session 1, beside live session 0.
        settings.topicQuerySession = true;
        ASSERT_TRUE(rig_.start(settings));
        // Both services share one recorder, so a sample handed to both would count as two writes.
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.service.reliableWriterService = &recorder_.parent;
        rig_.service.updateLiveliness = countUpdate;
        const unsigned char sample[6] = {9, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1);
        // The live write went through the same recorder and counter. Clearing them here lets the
        // tests count from zero and see the historical writes alone.
        recorder_.writes.clear();
        g_livelinessUpdates = 0;
    }
    /* Runs f inside the writer row's area with its cursor. */
    bool inRow(const std::function<void(VRAKCursor *, PRESPsServiceWriterRW *)> &f)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &cursor, nullptr, rig_.worker)) {
            return false;
        }
        // A failed goto and a refused area both end as a null rw, so one check below covers the
        // two cases.
        auto *rw = VRAKCursor_gotoWeakReference(cursor, nullptr, &rig_.writer.writerRef)
                       ? static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
                       : nullptr;
        if (rw != nullptr) {
            f(cursor, rw);
            // The area is finished only if it was obtained, and before its cursor; the cursor is
            // finished on both paths. An ASSERT inside f returns from f alone, so this cleanup
            // still runs.
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }
    /* Answers the topic query with the live sample of sequence number 1:
     * the result, with *reason, *session and *firstUnacked. */
    int32_t answer(PRESReturnCode_t *reason, int32_t *session, const uint8_t *identity = nullptr, int32_t last = 1)
    {
        // Stays -1 if the sample could not be borrowed, which tells that case from a refused write
        // (0) and a successful one (1).
        int32_t result = -1;
        EXPECT_TRUE(inRow([&](VRAKCursor *cursor, PRESPsServiceWriterRW *rw) {
            VRAKSequenceNumber first{}, firstWriter{}, lastSn{}, sendFrom{};
            const VRAKSequenceNumber one = {0, 1};
            const PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &lastSn, &sendFrom, nullptr,
                                                                0,      &one,         nullptr, nullptr,   nullptr};
            ZEPH_WriterHistory_Sample *stored = nullptr;
            int32_t found = 0;
            COMMENDFilterStatus status{};
            ASSERT_EQ(PRESWriterHistoryDriver_requestData(rw->writerHistoryDriver, &stored, &found, &request,
                                                          PRES_WHD_NO_FILTER_INDEX, &status, nullptr, rig_.worker),
                      1);
            // A failure here leaves the lambda before the write and before the finish below, as
            // there is no sample to give back.
            ASSERT_NE(stored, nullptr);
            int32_t sessionId = -1;
            VRAKSequenceNumber firstOut{}, writerSn{};
            PRESWriterHistoryDriverHistoricalSample historical{};
            // These are pointers to locals of this lambda, so the structure is good only for the
            // call made below.
            historical.valueA = &firstOut;
            historical.valueB = &sessionId;
            historical.valueC = &writerSn;
            historical.valueD = stored;
            result = PRESPsWriter_writeHistoricalWithCursor(&rig_.writer, reason, session, &firstUnacked_, rw, cursor,
                                                            identity, &kQuery, last, &historical, rig_.worker);
            // Gives the borrowed sample back whatever the write returned, which is why the result
            // is kept and not asserted on above. It has to happen inside the row's area, since the
            // driver is reached through rw.
            PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, stored, nullptr, rig_.worker);
        }));
        return result;
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
    VRAKSequenceNumber firstUnacked_{};
};

/* The answer goes out in the historical-data session with the topic
 * query on the wire and the caller's identity to the writer services;
 * the writer's bookkeeping records the write. */
TEST_F(PsWriterHistoricalTest, AnAnswerSampleGoesOutInTheHistoricalSessionWithTheTopicQuery)
{
    start();
    // start() has already written once, so the time is set back to zero; a later value above zero
    // can then come only from the answer.
    const ORXNtpTime before = {0, 0};
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->lastWriteTime = before; });
    uint8_t identity[48];
    memcpy(identity, &kQuery, sizeof(kQuery));
    // Bytes 0 to 15 hold the GUID, and bytes 16 to 47 run from 0x50 to 0x6F, so a cut or shifted
    // tail fails the comparison of all 48.
    for (int i = 16; i < 48; ++i) identity[i] = (uint8_t)(0x40 + i);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // No session has this index, so the 1 expected below must have been stored by the call.
    int32_t session = -7;
    ASSERT_EQ(answer(&reason, &session, identity), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(session, 1) << "the historical-data session";
    ASSERT_EQ(recorder_.writes.size(), 1u);
    const auto &w = recorder_.writes[0];
    EXPECT_EQ(w.sn.low, 1u) << "the first sample of the historical-data session";
    ASSERT_EQ(w.topicQueryInfo.size(), 48u);
    EXPECT_EQ(memcmp(w.topicQueryInfo.data(), identity, 48), 0);
    EXPECT_FALSE(w.withFilter) << "no filter status";
    const uint8_t *guid = psrig::inlineQosParameter(w.inlineQos, PRES_WHD_PID_TOPIC_QUERY_GUID);
    ASSERT_NE(guid, nullptr);
    // The GUID's four words with the high byte first; the last one, 0x000000C1, becomes 0, 0, 0,
    // 0xC1.
    const uint8_t onTheWire[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0xC1};
    EXPECT_EQ(memcmp(guid, onTheWire, 16), 0);
    EXPECT_EQ(g_livelinessUpdates, 1);
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_GT(ORXNtpTime_compare(&rw->lastWriteTime, &before), 0);
        // The index is the session: the answer moved session 1 from 0 to 1, while session 0 keeps
        // the 1 it got from the write in start().
        EXPECT_EQ(rw->lastSessionSn[1].low, 1u);
        EXPECT_EQ(rw->lastSessionSn[0].low, 1u) << "the live session is untouched";
        EXPECT_EQ(rw->writtenSamples[0], nullptr) << "the produced sample was finished";
    });

    /* Without an identity the writer services see the GUID and zeros. */
    ASSERT_EQ(answer(&reason, &session, nullptr), 1) << logtest::allLogged();
    ASSERT_EQ(recorder_.writes.size(), 2u);
    uint8_t expected[48] = {};
    memcpy(expected, &kQuery, sizeof(kQuery));
    ASSERT_EQ(recorder_.writes[1].topicQueryInfo.size(), 48u);
    EXPECT_EQ(memcmp(recorder_.writes[1].topicQueryInfo.data(), expected, 48), 0);
    // The same stored sample is sent again, yet it takes the next number of the historical
    // session, 2.
    EXPECT_EQ(recorder_.writes[1].sn.low, 2u);
}

/* A refused hand-off fails the write (logged) and leaves nothing held;
 * a writer that is not alive fails before anything is added. */
TEST_F(PsWriterHistoricalTest, ARefusedHandOffOrADestroyedWriterFails)
{
    start();
    recorder_.refuse = true;
    // Starts as OK so that the error expected below has to be written by the call.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t session = -1;
    EXPECT_EQ(answer(&reason, &session), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("write sample in Commend"));
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(rw->writtenSamples[0], nullptr);
        EXPECT_EQ(rw->lastSessionSn[1].low, 0u) << "nothing was sent";
    });

    recorder_.refuse = false;
    // Without this, messages of the first failure could satisfy the log check of the second.
    logtest::clearCaptured();
    // answer() still borrows the sample from the driver first, so the refusal checked here comes
    // from the write itself.
    rig_.writer.state = 2;
    EXPECT_EQ(answer(&reason, &session), 0);
    EXPECT_EQ(session, -1);
    EXPECT_TRUE(logged("pres psWriter"));
    EXPECT_TRUE(recorder_.writes.empty());
    // Put back before TearDown finishes the rig that owns this writer.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace

} // namespace ps_writer_historical_test
