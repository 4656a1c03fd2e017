/* A writer answering topic queries from its history: active queries over
 * the real writer-history driver and in-memory history with a
 * historical-data session (PsServiceRig.h), publication passes with their
 * budget and per-pass limit, continuous queries, cancellation. */
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/protocol/PsWriterTopicQuery.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/table/Cursor.h"

namespace {

MIGRtpsGuid queryGuid(uint32_t reader, uint32_t n) { return {0x0A0B0C0Du, reader, 0x01020304u, 0xC1000000u + n}; }

void readerHandle(uint8_t out[24], uint32_t reader)
{
    memset(out, 0, 24);
    out[3] = (uint8_t)reader;
    out[16] = 16;
    out[20] = 1;
}

class PsWriterTopicQueryTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
    }
    void TearDown() override
    {
        if (started_) {
            rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
                PRESPsWriter_removeAllActiveTopicQueries(rw, rig_.worker);
                PRESPsServiceWriterRW_finalizeTopicQueryResources(rw);
            });
        }
        rig_.finish();
        PresLogTest::TearDown();
    }
    /* A writer with topic-query dispatch: samplesPerPeriod (< 0: no
     * budget), perPassLimit (<= 0: none), and `samples` samples written. */
    void start(int32_t samplesPerPeriod, int32_t perPassLimit, int samples, int32_t snapshotMax = 4)
    {
        psrig::WriterSettings settings;
        settings.topicQuerySession = true;
        settings.snapshotTopicQueryMax = snapshotMax;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.service.reliableWriterService = &recorder_.parent;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->topicQueryDispatchEnabled = 1;
            rw->settings.topicQueryDispatchQosPolicy.enable = 1;
            rw->settings.topicQueryDispatchQosPolicy.samplesPerPeriod = samplesPerPeriod;
            rw->settings.writerResourceLimits.initialActiveTopicQueries = 4;
            rw->settings.writerResourceLimits.activeTopicQueryIncrement = 4;
            rw->settings.writerResourceLimits.maxActiveTopicQueries = perPassLimit;
            ASSERT_EQ(PRESPsServiceWriterRW_initializeActiveTopicQueryPool(rw, -1), 1);
        }));
        started_ = true;
        write(samples);
    }
    void write(int samples)
    {
        for (int i = 0; i < samples; ++i) {
            const unsigned char sample[6] = {(unsigned char)(i + 1), 2, 3, 4, 5, 6};
            PRESReturnCode_t reason = PRES_RETURN_ERROR;
            ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)sample,
                                                 nullptr, rig_.worker),
                      1);
        }
        recorder_.writes.clear();
    }
    bool add(const MIGRtpsGuid &guid, int32_t kind, uint32_t reader = 1)
    {
        uint8_t handle[24];
        readerHandle(handle, reader);
        int32_t ok = 0;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            ok = PRESPsWriter_addTopicQuery(rw, &guid, nullptr, 0, kind, handle, rig_.worker);
        });
        return ok == 1;
    }
    /* One pass; *sent its samples. The pass's more flag. */
    int32_t pass(int32_t *sent = nullptr)
    {
        int32_t more = -1, count = 0;
        bool ran = false;
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &cursor, nullptr, rig_.worker));
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &rig_.writer.writerRef)) {
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                PRESReturnCode_t reason = PRES_RETURN_ERROR;
                EXPECT_EQ(PRESPsWriter_publishActiveTopicQueries(&rig_.service, cursor, rw, &reason, &more, &count,
                                                                 rig_.worker),
                          1)
                    << logtest::allLogged();
                EXPECT_EQ(reason, PRES_RETURN_OK);
                VRAKCursor_finishReadWriteArea(cursor);
                ran = true;
            }
        }
        VRAKCursor_finish(cursor);
        EXPECT_TRUE(ran);
        if (sent != nullptr) *sent = count;
        return more;
    }
    int32_t activeCount()
    {
        int32_t n = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { n = rw->activeTopicQueryCount; });
        return n;
    }
    /* The recorded answer samples per topic query (the GUID in front of
     * each sample's identity): the first payload byte of each, in order. */
    std::map<uint32_t, std::vector<int>> answersByQuery() const
    {
        std::map<uint32_t, std::vector<int>> out;
        for (const auto &w : recorder_.writes) {
            if (w.topicQueryInfo.size() < 16) continue;
            MIGRtpsGuid g;
            memcpy(&g, w.topicQueryInfo.data(), sizeof(g));
            out[g.objectId].push_back(w.data.size() > 4 ? (int)(unsigned char)w.data[4] : -1);
        }
        return out;
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
    bool started_ = false;
};

/* A snapshot query sends the history it found, in order, the last sample
 * marked with the answer's sample count; then it is gone. Samples written
 * after the query arrived are not part of its snapshot. */
TEST_F(PsWriterTopicQueryTest, ASnapshotSendsTheHistoryItFoundThenEnds)
{
    start(-1, 0, 5);
    ASSERT_TRUE(add(queryGuid(1, 1), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT)) << logtest::allLogged();
    write(2); /* after the query: outside its snapshot */
    int32_t sent = 0;
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 5);
    ASSERT_EQ(recorder_.writes.size(), 5u);
    const auto answers = answersByQuery();
    ASSERT_EQ(answers.size(), 1u);
    const std::vector<int> expected = {1, 2, 3, 4, 5};
    EXPECT_EQ(answers.begin()->second.size(), expected.size());
    for (size_t i = 0; i + 1 < recorder_.writes.size(); ++i) {
        EXPECT_EQ(psrig::inlineQosParameter(recorder_.writes[i].inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT),
                  nullptr)
            << "sample " << i;
    }
    const uint8_t *count =
        psrig::inlineQosParameter(recorder_.writes.back().inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT);
    ASSERT_NE(count, nullptr) << "the last answer sample carries the count";
    EXPECT_NE(psrig::inlineQosParameter(recorder_.writes.back().inlineQos, PRES_WHD_PID_TOPIC_QUERY_GUID), nullptr);
    EXPECT_EQ(activeCount(), 0) << "a completed snapshot leaves the list";
    recorder_.writes.clear();
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 0);
}

/* The budget is shared evenly and the remainder raised to one sample per
 * query: 10 samples per period over three queries of 20 samples gives
 * 3 + 3 + 3, then one more each: 12. Later passes resume where each
 * stopped, with no sample repeated or skipped. */
TEST_F(PsWriterTopicQueryTest, TheBudgetIsSharedAndEachQueryResumesWhereItStopped)
{
    start(10, 0, 20);
    for (uint32_t q = 1; q <= 3; ++q)
        ASSERT_TRUE(add(queryGuid(q, q), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT));
    int32_t sent = 0;
    EXPECT_EQ(pass(&sent), 1);
    EXPECT_EQ(sent, 12);
    for (const auto &[query, samples] : answersByQuery()) EXPECT_EQ(samples.size(), 4u) << "query " << query;
    int passes = 1;
    while (pass(&sent) == 1 && passes < 100) ++passes;
    EXPECT_LT(passes, 100);
    const auto answers = answersByQuery();
    ASSERT_EQ(answers.size(), 3u);
    for (const auto &[query, samples] : answers) {
        ASSERT_EQ(samples.size(), 20u) << "query " << query;
        for (int i = 0; i < 20; ++i) EXPECT_EQ(samples[i], i + 1) << "query " << query << " sample " << i;
    }
    EXPECT_EQ(activeCount(), 0);
}

/* 100 queries from 10 readers, a per-pass limit of 4: every query is
 * served in turn (none waits more than ceil(100 / 4) passes for its first
 * sample), each gets its whole answer, and no pass exceeds the budget by
 * more than one sample per query it served. */
TEST_F(PsWriterTopicQueryTest, AHundredQueriesWithAPerPassLimitAreAllServed)
{
    const int32_t budget = 6, limit = 4, history = 3;
    start(budget, limit, history, 100);
    for (uint32_t reader = 0; reader < 10; ++reader) {
        for (uint32_t n = 0; n < 10; ++n) {
            ASSERT_TRUE(
                add(queryGuid(reader, reader * 10 + n), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT, reader))
                << logtest::allLogged();
        }
    }
    std::map<uint32_t, int> firstServedAt;
    int passes = 0;
    int32_t more = 1;
    while (more == 1 && passes < 1000) {
        recorder_.writes.clear();
        int32_t sent = 0;
        more = pass(&sent);
        ++passes;
        const auto answers = answersByQuery();
        EXPECT_LE((int)answers.size(), limit) << "pass " << passes;
        EXPECT_LE(sent, budget + limit) << "pass " << passes;
        for (const auto &[query, samples] : answers) {
            firstServedAt.emplace(query, passes);
            EXPECT_LE((int)samples.size(), budget / limit + 1) << "a query's share, pass " << passes;
        }
    }
    EXPECT_EQ(more, 0);
    EXPECT_EQ(firstServedAt.size(), 100u) << "every query was served";
    for (const auto &[query, at] : firstServedAt) EXPECT_LE(at, 25) << "query " << query << " waited too long";
    EXPECT_EQ(activeCount(), 0);
}

/* A continuous query keeps delivering what is written after it, and stops
 * once removed (cancelled). */
TEST_F(PsWriterTopicQueryTest, AContinuousQueryDeliversNewSamplesUntilRemoved)
{
    start(-1, 0, 2);
    const MIGRtpsGuid guid = queryGuid(7, 7);
    ASSERT_TRUE(add(guid, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS));
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->continuousTopicQueryCount, 1); });
    int32_t sent = 0;
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(activeCount(), 1) << "a continuous query stays";
    for (const auto &w : recorder_.writes) {
        EXPECT_EQ(psrig::inlineQosParameter(w.inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT), nullptr)
            << "a continuous answer is never closed";
    }

    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 0) << "nothing new";
    write(3);
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 3) << "the new samples only";

    int32_t removed = 0;
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        removed = PRESPsWriter_removeActiveTopicQueryByGuid(rw, &guid, rig_.worker);
        EXPECT_EQ(rw->continuousTopicQueryCount, 0);
        EXPECT_EQ(PRESPsWriter_removeActiveTopicQueryByGuid(rw, &guid, rig_.worker), 0);
    });
    EXPECT_EQ(removed, 1);
    write(2);
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(activeCount(), 0);
}

/* A history that cannot take an answer sample now (the writer services
 * refuse) ends the query's turn; nothing is lost: the next pass resends
 * from the sample that failed. */
TEST_F(PsWriterTopicQueryTest, AFailedAnswerWriteIsRetriedFromTheSameSample)
{
    start(-1, 0, 3);
    ASSERT_TRUE(add(queryGuid(2, 2), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT));
    recorder_.refuse = true;
    int32_t sent = 0;
    EXPECT_EQ(pass(&sent), 1);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(activeCount(), 1);
    recorder_.refuse = false;
    recorder_.writes.clear();
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 3);
    const auto answers = answersByQuery();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.begin()->second, (std::vector<int>{1, 2, 3}));
}

/* The pool's and the history's limits: a query that cannot be made leaves
 * nothing behind. */
TEST_F(PsWriterTopicQueryTest, AQueryThatCannotBeAddedLeavesNothing)
{
    start(-1, 0, 1, 1);
    ASSERT_TRUE(add(queryGuid(1, 1), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT));
    EXPECT_FALSE(add(queryGuid(1, 2), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT))
        << "the history keeps one snapshot record";
    EXPECT_EQ(activeCount(), 1);
    int32_t sent = 0;
    EXPECT_EQ(pass(&sent), 0);
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(add(queryGuid(1, 3), PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT))
        << "the finished snapshot gave its record back";
}

} // namespace
