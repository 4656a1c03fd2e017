/* Remote topic queries: the table kept in the sender's name only (a third
 * participant can neither plant nor cancel a query of another reader), a
 * failed store leaving nothing behind, and the publication passes that
 * serve every query under the per-pass limit within the budget. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/psService/PsServiceFixture.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/table/Cursor.h"

namespace {

/* ---- The table ---- */

class RemoteTopicQueryTableTest : public PsServiceTest {
protected:
    // selection_ points at the fixture's own expression_ buffer, so a test can overwrite the text
    // after storing and see whether the record kept a copy. newService() has to succeed first,
    // since the helpers below go through service_.
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        PRESTopicQuerySelection_initialize(&selection_);
        selection_.filterExpression = expression_;
    }

    // Stores under a fixed handle and the stamp 7, which a test can look for in the record. The
    // reason is dropped here, so a test that needs it calls the service function itself, as the
    // one on the maximum does.
    int32_t store(const MIGRtpsGuid &query, const MIGRtpsGuid &reader, int32_t *existed = nullptr)
    {
        const uint8_t handle[24] = {1, 2, 3};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_assertRemoteTopicQuery(service_, &reason, nullptr, existed, &selection_, &query, &reader,
                                                    handle, 7, worker_);
    }

    /* The stored record's RW area copied out; false when there is none. */
    bool lookup(const MIGRtpsGuid &query, PRESPsServiceRemoteTopicQueryRW *out, MIGRtpsGuid *reader = nullptr)
    {
        VRAKCursor *c = nullptr;
        VRAKCursorPerWorker *pw = service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY][0];
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(pw, &c, nullptr, worker_)) return false;
        bool found = VRAKCursor_gotoKeyEqual(c, nullptr, &query) != 0;
        if (found) {
            auto *rw = static_cast<PRESPsServiceRemoteTopicQueryRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            const auto *ro = static_cast<const PRESPsServiceRemoteTopicQueryRO *>(VRAKCursor_getReadOnlyAreaFnc(c));
            found = rw != nullptr && ro != nullptr;
            // The copy in out is shallow: its filterExpression still points at the record's
            // memory, so it may be read after the cursor is finished only while the record stays
            // in the table.
            if (found) {
                *out = *rw;
                if (reader != nullptr) *reader = ro->readerGuid;
            }
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(c);
        }
        VRAKCursor_finish(c);
        return found;
    }

    // Returns -1 when no cursor can be started, so that failure is not taken for an empty table,
    // which gives 0.
    int32_t records()
    {
        VRAKCursor *c = nullptr;
        VRAKCursorPerWorker *pw = service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY][0];
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(pw, &c, nullptr, worker_)) return -1;
        const int32_t n = VRAKCursor_getTableRecordCountFnc(c);
        VRAKCursor_finish(c);
        return n;
    }

    char expression_[16] = "x > 1";
    PRESTopicQuerySelection selection_{};
    // The first three words equal prefixA_ and the last is the object id, so participant A owns
    // readerA_ while prefixC_ owns neither reader. The ownership tests rest on this match.
    const MIGRtpsGuid readerA_ = {0xA1, 0xA2, 0xA3, 0x107};
    const MIGRtpsGuid readerB_ = {0xB1, 0xB2, 0xB3, 0x107};
    const MIGRtpsGuidPrefix prefixA_ = {0xA1, 0xA2, 0xA3};
    const MIGRtpsGuidPrefix prefixB_ = {0xB1, 0xB2, 0xB3};
    const MIGRtpsGuidPrefix prefixC_ = {0xC1, 0xC2, 0xC3};
};

TEST_F(RemoteTopicQueryTableTest, StoresAQueryOnceAndKeepsTheFirstOnAGuidSeenAgain)
{
    const MIGRtpsGuid query = {0xA1, 0xA2, 0xA3, 0x1C1};
    int32_t existed = -1;
    ASSERT_EQ(store(query, readerA_, &existed), 1) << logtest::allLogged();
    EXPECT_EQ(existed, 0);
    PRESPsServiceRemoteTopicQueryRW rw{};
    MIGRtpsGuid reader{};
    ASSERT_TRUE(lookup(query, &rw, &reader));
    EXPECT_STREQ(rw.selection.filterExpression, "x > 1");
    EXPECT_NE(rw.selection.filterExpression, expression_);
    EXPECT_EQ(rw.dispatchStamp, 7);
    EXPECT_EQ(rw.state, PRES_REMOTE_TOPIC_QUERY_STATE_NOT_DISPATCHED);
    EXPECT_EQ(memcmp(&reader, &readerA_, sizeof(reader)), 0);

    // The second store differs in both the text and the reader, so either one leaking into the
    // kept record would show below. Overwriting the caller's buffer also proves that the first
    // text is not read through it any more.
    strcpy(expression_, "y < 0");
    ASSERT_EQ(store(query, readerB_, &existed), 1);
    EXPECT_EQ(existed, 1);
    ASSERT_TRUE(lookup(query, &rw, &reader));
    EXPECT_STREQ(rw.selection.filterExpression, "x > 1");
    EXPECT_EQ(memcmp(&reader, &readerA_, sizeof(reader)), 0);
}

TEST_F(RemoteTopicQueryTableTest, RefusesPastTheMaximumWithOutOfResources)
{
    const int32_t maximal = service_->core.property.remoteTopicQuery.maximal;
    ASSERT_GT(maximal, 0);
    for (int32_t i = 0; i < maximal; ++i) {
        ASSERT_EQ(store({0xA1, 0xA2, 0xA3, 0x1000u + (uint32_t)i}, readerA_), 1) << i;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const uint8_t handle[24] = {};
    // The loop uses object ids from 0x1000 up to 0x1000 + maximal - 1, so 0x9999 is a new GUID as
    // long as maximal is at most 0x8999. A GUID already stored would be recognised instead of
    // refused.
    const MIGRtpsGuid extra = {0xA1, 0xA2, 0xA3, 0x9999};
    EXPECT_EQ(PRESPsService_assertRemoteTopicQuery(service_, &reason, nullptr, nullptr, &selection_, &extra, &readerA_,
                                                   handle, 0, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(records(), maximal);
    /* A query already stored is still recognised at the maximum. */
    int32_t existed = 0;
    EXPECT_EQ(store({0xA1, 0xA2, 0xA3, 0x1000u}, readerA_, &existed), 1);
    EXPECT_EQ(existed, 1);
}

TEST_F(RemoteTopicQueryTableTest, ASelectionThatCannotBeCopiedLeavesNoRecord)
{
    char parameters[] = {'1', '\0', 'x'}; /* no final NUL: refused by the copy */
    // Maximum and length are both 3, so the sequence is consistent in size and what fails is the
    // last byte, 'x' where a NUL must stand. The failure comes in the copy, and the two checks
    // after it show that neither the GUID nor a slot stays taken.
    selection_.filterParameters = {sizeof(parameters), sizeof(parameters), parameters};
    const MIGRtpsGuid query = {0xA1, 0xA2, 0xA3, 0x1C1};
    EXPECT_EQ(store(query, readerA_), 0);
    PRESPsServiceRemoteTopicQueryRW rw{};
    EXPECT_FALSE(lookup(query, &rw));
    EXPECT_EQ(records(), 0);
}

TEST_F(RemoteTopicQueryTableTest, OnlyTheReadersOwnParticipantCancels)
{
    const MIGRtpsGuid query = {0xA1, 0xA2, 0xA3, 0x1C1};
    ASSERT_EQ(store(query, readerA_), 1);
    int32_t found = -1;
    /* A third participant naming the query: refused, the query stays. */
    ASSERT_EQ(PRESPsService_removeRemoteTopicQuery(service_, &found, &query, &prefixC_, worker_), 1);
    // A refusal and an unknown GUID both return 1 with found at 0; a caller learns whether a query
    // went away from found, not from the return value.
    EXPECT_EQ(found, 0);
    PRESPsServiceRemoteTopicQueryRW rw{};
    EXPECT_TRUE(lookup(query, &rw));
    /* The reader's participant cancels it. */
    ASSERT_EQ(PRESPsService_removeRemoteTopicQuery(service_, &found, &query, &prefixA_, worker_), 1);
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(lookup(query, &rw));
    /* An unknown GUID: nothing found, not a failure. */
    ASSERT_EQ(PRESPsService_removeRemoteTopicQuery(service_, &found, &query, &prefixA_, worker_), 1);
    EXPECT_EQ(found, 0);
}

TEST_F(RemoteTopicQueryTableTest, ARequestNamingAnotherParticipantsReaderIsRefusedBeforeStoring)
{
    PRESTopicQueryRequest request{};
    PRESTopicQuerySelection_initialize(&request.selection);
    // The query GUID carries B's prefix and the reader GUID A's. B is refused and A accepted, so
    // it is the reader's prefix that is compared with the sender's, not the query's.
    request.topicQueryGuid = {0xB1, 0xB2, 0xB3, 0x1C1};
    request.readerGuid = readerA_;
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixB_), PRES_TOPIC_QUERY_REQUEST_IMPERSONATED);
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixA_), PRES_TOPIC_QUERY_REQUEST_ACCEPTED);
    request.selection.kind = 2;
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixA_), PRES_TOPIC_QUERY_REQUEST_MALFORMED);
    request.selection.kind = PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;
    // The array is 3 bytes: 'a', 'b' and the NUL. A maximum of 2 with a length of 3 is malformed,
    // while 3 and 3 ends on the NUL and passes.
    char parameters[] = "ab";
    request.selection.filterParameters = {2, 3, parameters}; /* used length past the maximum */
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixA_), PRES_TOPIC_QUERY_REQUEST_MALFORMED);
    request.selection.filterParameters = {3, 3, parameters};
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixA_), PRES_TOPIC_QUERY_REQUEST_ACCEPTED);
    request.topicQueryGuid = {};
    EXPECT_EQ(PRESTopicQueryRequest_check(&request, &prefixA_), PRES_TOPIC_QUERY_REQUEST_MALFORMED);
}

/* ---- Publication passes ---- */

/* A query with samples still to send; the fake stops at the share, or at
 * its window (samples it can take per pass, -1: any). */
struct FakeQuery {
    // Must stay the first member: the pass hands the callbacks a pointer to the entry, and they
    // cast it back to the FakeQuery around it.
    PRESTopicQueryPassEntry entry; /* first */
    int32_t id;
    int32_t remaining;
    int32_t window;
    int32_t servedPasses;
    int32_t firstPass; /* -1: never served */
    bool removed;
};

struct FakeWriter {
    int32_t pass = 0;
    int32_t failOn = -1; /* the id whose publish fails */
    std::vector<int32_t> removedOrder;
};

// Sends the smallest of what remains, the share and the window, where a negative share or window
// sets no bound. With 10 remaining, a share of 4 and a window of 2 it publishes 2, leaves 8 and
// reports more.
int32_t fakePublish(void *context, PRESTopicQueryPassEntry *entry, int32_t share, int32_t *published, int32_t *more)
{
    auto *w = static_cast<FakeWriter *>(context);
    auto *q = reinterpret_cast<FakeQuery *>(entry);
    if (q->id == w->failOn) return 0;
    int32_t n = q->remaining;
    if (share >= 0) n = std::min(n, share);
    if (q->window >= 0) n = std::min(n, q->window);
    q->remaining -= n;
    *published = n;
    *more = q->remaining > 0 ? 1 : 0;
    if (q->firstPass < 0) q->firstPass = w->pass;
    return 1;
}

void fakeRemove(void *context, PRESTopicQueryPassEntry *entry)
{
    auto *q = reinterpret_cast<FakeQuery *>(entry);
    q->removed = true;
    static_cast<FakeWriter *>(context)->removedOrder.push_back(q->id);
}

class TopicQueryPassTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        VRAKInlineList_init(&list_);
    }

    void add(int32_t count, int32_t samples, int32_t continuous = 0, int32_t window = -1)
    {
        for (int32_t i = 0; i < count; ++i) {
            // Each query has its own heap block because the list links through the node inside it.
            // Growing queries_ moves the pointers, not the nodes.
            auto q = std::make_unique<FakeQuery>();
            memset(q.get(), 0, sizeof(FakeQuery));
            q->id = (int32_t)queries_.size();
            q->remaining = samples;
            q->window = window;
            q->firstPass = -1;
            q->entry.continuous = continuous;
            VRAKInlineList_addNodeToBackEA(&list_, &q->entry.node);
            queries_.push_back(std::move(q));
        }
    }

    PRESTopicQueryPass pass(int32_t budget, int32_t limit)
    {
        return PRESTopicQueryPass{&list_, budget, limit, fakePublish, fakeRemove, &writer_};
    }

    VRAKInlineList list_{};
    FakeWriter writer_;
    std::vector<std::unique_ptr<FakeQuery>> queries_;
};

TEST_F(TopicQueryPassTest, TheBudgetIsSharedEvenlyAndEachShareIsAtLeastOneSample)
{
    add(3, 20);
    const PRESTopicQueryPass p = pass(10, 0);
    int32_t more = 0, sent = 0;
    ASSERT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 1);
    /* 3 each (10 / 3), then the remaining 1 / 3 is raised to 1 each. */
    EXPECT_EQ(sent, 12);
    EXPECT_EQ(more, 1);
    for (const auto &q : queries_) EXPECT_EQ(q->remaining, 16);
}

TEST_F(TopicQueryPassTest, HundredQueriesUnderAPerPassLimitAreAllServedNoneStarved)
{
    add(100, 3); /* history snapshots of 3 samples each (10 readers x 10 queries) */
    const int32_t budget = 6, limit = 4;
    const PRESTopicQueryPass p = pass(budget, limit);
    int32_t more = 1;
    int32_t passes = 0;
    // The bound of 1000 passes keeps a pass that makes no progress from hanging the test; more
    // would then still be set and fail the check after the loop.
    while (more && passes < 1000) {
        writer_.pass = passes;
        int32_t sent = 0;
        ASSERT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 1);
        EXPECT_LE(sent, budget + limit) << "pass " << passes; /* within one sample per query of the pass */
        ++passes;
    }
    EXPECT_EQ(more, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    // 100 queries at 4 per pass take 25 passes, numbered 0 to 24, if a served query goes behind
    // those still waiting. A query first served later than that was overtaken by one already
    // served.
    for (const auto &q : queries_) {
        EXPECT_TRUE(q->removed) << q->id;
        /* Served in turn: the first 25 passes reach every query once. */
        EXPECT_LT(q->firstPass, 25) << q->id;
    }
}

TEST_F(TopicQueryPassTest, ContinuousQueriesStayIdleAndSnapshotsEnd)
{
    add(1, 2, /*continuous=*/1);
    add(1, 2, /*continuous=*/0);
    const PRESTopicQueryPass p = pass(-1, 0);
    int32_t more = 1, sent = 0;
    ASSERT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 1);
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(more, 0);
    ASSERT_EQ(VRAKInlineList_getSize(&list_), 1);
    // The cast from the node holds because node is at the start of the entry and the entry at the
    // start of FakeQuery.
    EXPECT_EQ(reinterpret_cast<FakeQuery *>(VRAKInlineList_getFirst(&list_))->id, 0);
    EXPECT_EQ(writer_.removedOrder, std::vector<int32_t>{1});
}

TEST_F(TopicQueryPassTest, AQueryStoppedShortOfItsShareWaitsForTheNextPass)
{
    add(1, 10, 0, /*window=*/2);
    add(1, 10);
    const PRESTopicQueryPass p = pass(8, 0);
    int32_t more = 0, sent = 0;
    ASSERT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 1);
    // The fake applies its window on each call, so a second call in this pass would have left
    // fewer than 8.
    EXPECT_EQ(queries_[0]->remaining, 8); /* 2 of its share of 4, then no more in this pass */
    EXPECT_EQ(queries_[1]->remaining, 4); /* 4, then the 2 left of the budget */
    EXPECT_EQ(more, 1);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 2);
}

TEST_F(TopicQueryPassTest, AFailedPublicationKeepsEveryQueryForTheNextPass)
{
    add(3, 5);
    writer_.failOn = 1;
    const PRESTopicQueryPass p = pass(9, 0);
    int32_t more = 0, sent = 0;
    // The pass returns 0 on a failure, yet sets more to 1 and unlinks nothing, so a caller can run
    // it again with the same list.
    EXPECT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 3);
    EXPECT_EQ(more, 1);
    EXPECT_TRUE(writer_.removedOrder.empty());
}

TEST_F(TopicQueryPassTest, AnEmptyListIsAPassWithNothingToDo)
{
    const PRESTopicQueryPass p = pass(5, 4);
    // The odd starting values show which outputs an empty pass writes: sent becomes 0 and more is
    // not touched, so a caller has to give more a value first.
    int32_t more = 7, sent = 3;
    EXPECT_EQ(PRESPsWriter_runTopicQueryPass(&p, &more, &sent), 1);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(more, 7); /* left as it was */
}

} // namespace
