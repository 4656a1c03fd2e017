/* When entries of the in-memory history become reclaimable: the counts of
 * the history and its instance over scripted sequences of writes and state
 * changes (an invariant after every step), pending state entries and their
 * release, and the links from entries to session samples. */
#include <gtest/gtest.h>

#include <deque>
#include <string.h>
#include <vector>

#include "writer_history/memory/MemoryTestHistory.h"

namespace {

const struct MIGRtpsGuid kGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};

/* A history with one hand-made instance whose entries the test builds and
 * links itself, so that each step sets exactly the acknowledgement state it
 * is about. */
class MemoryReclaimTest : public memtest::HistoryFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        holder_.property.sessionCount = 2;
        holder_.property.historicalSessionEnabled = 1;
        createHistory(kGuid);
    }
    void TearDown() override
    {
        for (auto &e : entries_) {
            if (!WriterHistoryMemoryPendingLink_isFree(&e.entry.pendingNode)) {
                WriterHistoryMemoryPendingList_remove(&instance_.pendingList, &e.entry.pendingNode);
            }
            WriterHistoryMemoryEntry_returnSessionSampleInfos(history_, &e.entry);
        }
        destroyHistory();
        LogFixture::TearDown();
    }

    struct Made {
        struct WriterHistoryMemoryEntry entry;
        struct WriterHistoryMemoryPooledVirtualSampleInfo samples[4]; /* records of their own */
    };

    /* An entry of `samples` samples, held by one session, added and counted. */
    struct WriterHistoryMemoryEntry *write(uint32_t kind, int32_t samples = 1)
    {
        Made &m = entries_.emplace_back();
        memset(&m, 0, sizeof(m));
        struct WriterHistoryMemoryEntry *e = &m.entry;
        e->kind = kind;
        e->sn.low = ++lastSn_;
        e->sampleCount = samples;
        e->unackedSessionCount = 1;
        e->instance = &instance_;
        WriterHistoryMemoryLinkList_init(&e->virtualSampleInfoList);
        WriterHistoryMemoryLinkList_init(&e->sessionSampleInfoList);
        for (int32_t i = 0; i < samples; ++i) {
            m.samples[i].info.isAppAcked = 1;
            m.samples[i].info.isDurAcked = 1;
            WriterHistoryMemoryVirtualSampleInfo_setEntry(&m.samples[i].info, e);
            WriterHistoryMemoryEntry_linkVirtualSampleInfo(e, &m.samples[i].info);
        }
        WriterHistoryMemoryLinkList_addToBack(&instance_.entryList, &e->instanceNode);
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, &instance_, samples);
        return e;
    }
    /* The session acknowledges the entry. */
    void ack(struct WriterHistoryMemoryEntry *e)
    {
        e->unackedSessionCount = 0;
        WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, e, -1);
    }
    bool pending(const struct WriterHistoryMemoryEntry *e) const
    {
        return !WriterHistoryMemoryPendingLink_isFree(&e->pendingNode);
    }

    /* History and instance agree, and never go below zero. */
    void expectCounts(int32_t expected)
    {
        EXPECT_EQ(history_->nonReclaimableCount, expected);
        EXPECT_EQ(instance_.nonReclaimableCount, expected);
    }

    std::deque<Made> entries_;
    uint32_t lastSn_ = 0;
};

constexpr uint32_t W = WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE;
constexpr uint32_t U = WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
constexpr uint32_t D = WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE;

TEST_F(MemoryReclaimTest, StateEntryWaitsForItsUnacknowledgedPredecessors)
{
    struct WriterHistoryMemoryEntry *w1 = write(W);
    struct WriterHistoryMemoryEntry *w2 = write(W, 2);
    struct WriterHistoryMemoryEntry *u3 = write(U);
    expectCounts(4);

    /* Its own acknowledgement does not free the unregister: the three
     * samples before it still wait. */
    ack(u3);
    EXPECT_TRUE(pending(u3));
    EXPECT_EQ(u3->pendingPredecessorCount, 3);
    EXPECT_EQ(WriterHistoryMemoryPlugin_checkEntryPredecessors(u3), 0) << "pending stays pending";
    expectCounts(4);

    ack(w2);
    expectCounts(2);
    EXPECT_EQ(u3->pendingPredecessorCount, 1);
    EXPECT_TRUE(pending(u3));

    /* The last predecessor releases it. */
    ack(w1);
    EXPECT_FALSE(pending(u3));
    EXPECT_EQ(WriterHistoryMemoryPendingList_first(&instance_.pendingList), nullptr);
    expectCounts(0);
}

TEST_F(MemoryReclaimTest, ReleaseRunsDownAChainOfPendingEntries)
{
    /* w1 holds d2 and u3; d2, once released, must not be counted twice and
     * u3 must be released by the same acknowledgement of w1. */
    struct WriterHistoryMemoryEntry *w1 = write(W);
    struct WriterHistoryMemoryEntry *d2 = write(D);
    struct WriterHistoryMemoryEntry *u3 = write(U);
    struct WriterHistoryMemoryEntry *d4 = write(D);
    ack(d2);
    ack(u3);
    ack(d4);
    EXPECT_TRUE(pending(d2));
    EXPECT_TRUE(pending(u3));
    EXPECT_TRUE(pending(d4));
    expectCounts(4);

    ack(w1);
    for (auto *e : {d2, u3, d4}) EXPECT_FALSE(pending(e));
    expectCounts(0);
}

/* The chain of pending entries through one link each: taking out its
 * first, a middle or its last link leaves the others in order and ends the
 * chain at the new last, so that a link appended afterwards follows it; a
 * link the chain does not hold is left as it is. */
TEST(MemoryPendingChain, RemovalAnywhereKeepsTheOrderAndTheEnd)
{
    for (size_t removed = 0; removed < 3; ++removed) {
        SCOPED_TRACE(testing::Message() << "removed link " << removed);
        struct WriterHistoryMemoryPendingList list;
        WriterHistoryMemoryPendingList_init(&list);
        struct WriterHistoryMemoryPendingLink links[4] = {};
        for (size_t i = 0; i < 3; ++i) WriterHistoryMemoryPendingList_addToBack(&list, &links[i]);
        WriterHistoryMemoryPendingList_remove(&list, &links[removed]);
        EXPECT_TRUE(WriterHistoryMemoryPendingLink_isFree(&links[removed]));
        WriterHistoryMemoryPendingList_remove(&list, &links[3]);
        EXPECT_TRUE(WriterHistoryMemoryPendingLink_isFree(&links[3])) << "not in the chain: untouched";
        WriterHistoryMemoryPendingList_addToBack(&list, &links[3]);
        std::vector<const struct WriterHistoryMemoryPendingLink *> walked;
        for (const struct WriterHistoryMemoryPendingLink *at = WriterHistoryMemoryPendingList_first(&list);
             at != nullptr; at = WriterHistoryMemoryPendingLink_next(at)) {
            EXPECT_FALSE(WriterHistoryMemoryPendingLink_isFree(at));
            walked.push_back(at);
        }
        std::vector<const struct WriterHistoryMemoryPendingLink *> expected;
        for (size_t i = 0; i < 4; ++i) {
            if (i != removed) expected.push_back(&links[i]);
        }
        EXPECT_EQ(walked, expected);
        for (size_t i = 0; i < 4; ++i) {
            if (i != removed) WriterHistoryMemoryPendingList_remove(&list, &links[i]);
        }
        EXPECT_EQ(WriterHistoryMemoryPendingList_first(&list), nullptr);
    }
}

TEST_F(MemoryReclaimTest, WriteAndEndOfSetEntriesNeedOnlyTheirOwnCounts)
{
    struct WriterHistoryMemoryEntry *w1 = write(W);
    struct WriterHistoryMemoryEntry *w2 = write(W);
    ack(w2); /* a data sample is never held by its predecessors */
    EXPECT_FALSE(pending(w2));
    expectCounts(1);
    ack(w1);
    expectCounts(0);
    EXPECT_EQ(WriterHistoryMemoryPlugin_checkEntryPredecessors(&history_->endCoherentSetEntry), 1)
        << "an entry without instance has no predecessors";
}

TEST_F(MemoryReclaimTest, PartlyAcknowledgedPredecessorsCountOnlyTheirOpenSamples)
{
    /* A batch entry with three samples, one of which still awaits
     * application acknowledgement: a later unregister waits for that one
     * sample only. */
    struct WriterHistoryMemoryEntry *group = write(W, 3);
    Made &made = entries_.front();
    group->unackedSessionCount = 0;
    group->notAppAckedCount = 1;
    made.samples[1].info.isAppAcked = 0;
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, group, -1);
    expectCounts(1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_countUnackedVirtualSamples(group), 1);

    struct WriterHistoryMemoryEntry *u2 = write(U);
    ack(u2);
    EXPECT_TRUE(pending(u2));
    EXPECT_EQ(u2->pendingPredecessorCount, 1);

    /* The outstanding sample is acknowledged. */
    made.samples[1].info.isAppAcked = 1;
    group->notAppAckedCount = 0;
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, group, 1);
    EXPECT_FALSE(pending(u2));
    expectCounts(0);
}

TEST_F(MemoryReclaimTest, NotYetReclaimableSamplesAreCountedForRemoval)
{
    /* n below -1 names what the entry still holds: all of it while a
     * session has not acknowledged, else its unacknowledged samples. */
    struct WriterHistoryMemoryEntry *w1 = write(W, 2);
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, w1, -2);
    expectCounts(0);

    struct WriterHistoryMemoryEntry *w2 = write(W, 3);
    Made &made = entries_.back();
    w2->unackedSessionCount = 0;
    w2->notDurAckedCount = 1;
    made.samples[2].info.isDurAcked = 0;
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, w2, -1);
    expectCounts(1);
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, w2, -2);
    expectCounts(0);
}

TEST_F(MemoryReclaimTest, SessionLinksCountApplicationAcknowledgementOutsideTheHistoricalSession)
{
    ASSERT_EQ(history_->historicalSessionId, 1);
    struct ZEPH_WriterHistory_Sample live;
    struct ZEPH_WriterHistory_Sample historical;
    memset(&live, 0, sizeof(live));
    memset(&historical, 0, sizeof(historical));
    live.sessionId = 0;
    struct ZEPH_WriterHistory_SampleEntryArray threeEntries = {3, 3}; /* a batch holding three entries */
    live.entryArray = &threeEntries;
    live.hasEntryArray = 1;
    historical.sessionId = 1;

    struct WriterHistoryMemoryEntry *e = write(W, 2);
    e->notAppAckedCount = 2;
    struct WriterHistoryMemorySessionSampleInfo *a =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, e, &live, nullptr);
    struct WriterHistoryMemorySessionSampleInfo *b =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, e, &historical, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(WriterHistoryMemorySessionSampleInfo_entryIndex(e, a), 3);
    EXPECT_EQ(memtest::sessionLinkCount(e), 2);

    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, &instance_, 2);
    EXPECT_EQ(live.appAckPendingCount, 2);
    EXPECT_EQ(WriterHistorySessionManager_getSession(history_->sessionManager, 0)->appAckPendingCount, 2);
    EXPECT_EQ(historical.appAckPendingCount, 0);
    EXPECT_EQ(WriterHistorySessionManager_getSession(history_->sessionManager, 1)->appAckPendingCount, 0);
    expectCounts(4);
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, e, -2);
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, e, -2);
    expectCounts(0);
    WriterHistorySessionManager_getSession(history_->sessionManager, 0)->appAckPendingCount = 0;
}

TEST_F(MemoryReclaimTest, EndOfSetMarkerReusesItsFreeSessionLinks)
{
    struct ZEPH_WriterHistory_Sample first;
    struct ZEPH_WriterHistory_Sample second;
    memset(&first, 0, sizeof(first));
    memset(&second, 0, sizeof(second));
    struct WriterHistoryMemoryEntry *marker = &history_->endCoherentSetEntry;
    struct WriterHistoryMemorySessionSampleInfo *a =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, marker, &first, nullptr);
    ASSERT_NE(a, nullptr);
    a->sessionSample = nullptr; /* freed when the marker left its session */
    struct WriterHistoryMemorySessionSampleInfo *b =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, marker, &second, nullptr);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->sessionSample, &second);
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(marker), a);
    EXPECT_EQ(WriterHistoryMemoryEntry_nextSessionSampleInfo(marker, a), nullptr);

    /* A free node of the marker's own serves only a sample of one entry:
     * a batch (entry index, batch sample info) gets a pooled link. */
    ASSERT_EQ(WriterHistoryMemorySessionSampleInfo_pooled(marker, a), nullptr);
    b->sessionSample = nullptr;
    struct ZEPH_WriterHistory_Sample batch;
    memset(&batch, 0, sizeof(batch));
    struct ZEPH_WriterHistory_SampleEntryArray twoEntries = {2, 2};
    batch.hasEntryArray = 1;
    batch.entryArray = &twoEntries;
    struct WriterHistoryMemorySessionSampleInfo *inBatch =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, marker, &batch, nullptr);
    ASSERT_NE(inBatch, nullptr);
    EXPECT_NE(inBatch, a);
    EXPECT_EQ(a->sessionSample, nullptr);
    ASSERT_NE(WriterHistoryMemorySessionSampleInfo_pooled(marker, inBatch), nullptr);
    EXPECT_EQ(WriterHistoryMemorySessionSampleInfo_entryIndex(marker, inBatch), 2);
    /* Freed, that pooled node serves the next batch again. */
    inBatch->sessionSample = nullptr;
    EXPECT_EQ(WriterHistoryMemoryEntry_addSessionSampleInfo(history_, marker, &batch, nullptr), inBatch);
    inBatch->sessionSample = nullptr;

    /* An ordinary entry always takes a new node. */
    struct WriterHistoryMemoryEntry *e = write(W);
    struct WriterHistoryMemorySessionSampleInfo *c =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history_, e, &first, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    ack(e);
}

/* Session samples made by the session manager and linked to an entry as the
 * add operations do. */
int g_finalized = 0;
int g_finalizeResult = 0;
int32_t countFinalize(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *, void *) noexcept
{
    ++g_finalized;
    return g_finalizeResult;
}

class MemorySessionLinkTest : public MemoryReclaimTest {
protected:
    void SetUp() override
    {
        MemoryReclaimTest::SetUp();
        g_finalized = 0;
        g_finalizeResult = 0;
        history_->listener.finalizeSample = countFinalize;
    }
    struct ZEPH_WriterHistory_Sample *link(struct WriterHistoryMemoryEntry *e, int32_t sessionId)
    {
        return linkSessionSample(e, sessionId, 0);
    }
};

TEST_F(MemorySessionLinkTest, LastEntryLeavingGivesTheSampleBackAndTheSessionForgetsIt)
{
    struct WriterHistoryMemoryEntry *e = write(W);
    ASSERT_NE(link(e, 0), nullptr);
    ASSERT_NE(link(e, 1), nullptr);
    EXPECT_EQ(session(0)->nonReclaimableCount, 1);
    EXPECT_EQ(session(0)->sampleCount, 1);

    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, e, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalized, 2);
    EXPECT_EQ(session(0)->nonReclaimableCount, 0);
    EXPECT_EQ(session(0)->sampleCount, 0);
    EXPECT_EQ(session(1)->sampleCount, 0);
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(e), nullptr);
    ack(e);
}

TEST_F(MemorySessionLinkTest, LoanedOrStillReferencedSamplesStay)
{
    struct WriterHistoryMemoryEntry *a = write(W);
    struct WriterHistoryMemoryEntry *b = write(W);
    struct ZEPH_WriterHistory_Sample *shared = link(a, 0);
    ASSERT_NE(shared, nullptr);
    /* b rides on the same session sample, as in a batch: the sample's
     * entries become an array of the two. */
    ASSERT_NE(WriterHistoryMemoryEntry_addSessionSampleInfo(history_, b, shared, nullptr), nullptr);
    struct {
        struct ZEPH_WriterHistory_SampleEntryArray counts;
        void *entries[2];
    } both = {{2, 2}, {a, b}};
    shared->entryArray = &both.counts;
    shared->hasEntryArray = 1;

    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, a, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalized, 0) << "b still refers to it";
    EXPECT_EQ(session(0)->sampleCount, 1);

    /* Loaned: it leaves the session but is given back by the loan's return. */
    shared->loanCount = 1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, b, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalized, 0);
    EXPECT_EQ(session(0)->sampleCount, 0);
    EXPECT_EQ(session(0)->nonReclaimableCount, 0);
    shared->loanCount = 0;
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(shared), 0);
    shared->hasEntryArray = 0; /* the array is the test's, not the manager's */
    shared->singleEntry = nullptr;
    WriterHistorySessionManager_returnSample(history_->sessionManager, shared);
    ack(a);
    ack(b);
}

TEST_F(MemorySessionLinkTest, AFailingFinalizerStillUndoesEveryLink)
{
    struct WriterHistoryMemoryEntry *e = write(W);
    ASSERT_NE(link(e, 0), nullptr);
    ASSERT_NE(link(e, 1), nullptr);
    g_finalizeResult = 1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, e, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(g_finalized, 2) << "the second link is undone after the first failed";
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(e), nullptr);
    EXPECT_EQ(session(0)->sampleCount + session(1)->sampleCount, 0);
    EXPECT_GT(logtest::countLogged("Entry from session with id 0"), 0) << logtest::allLogged();
    ack(e);
}

TEST_F(MemorySessionLinkTest, EndOfSetMarkerKeepsItsNodesFree)
{
    struct WriterHistoryMemoryEntry *marker = &history_->endCoherentSetEntry;
    marker->kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET;
    ASSERT_NE(link(marker, 0), nullptr);
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, marker, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(marker->firstSessionSampleInfo.sessionSample, nullptr) << "its own link is free again";
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(marker), nullptr);
    EXPECT_EQ(session(0)->nonReclaimableCount, 0) << "the marker is never counted";
}

/* The walk over an entry's links visits its own link (a sample of one
 * entry) first and then the pooled ones, whichever sessions carry the
 * sample; undoing the first while others remain leaves the others walked
 * and a later sample of one entry takes the own link again. */
TEST_F(MemorySessionLinkTest, TheWalkVisitsTheOwnLinkFirstThenThePooledOnes)
{
    struct Case {
        const char *name;
        std::vector<int32_t> sessions;
    };
    const Case cases[] = {
        {"first session only", {0}},
        {"later session only", {1}},
        {"both sessions", {0, 1}},
        {"both, later first", {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct WriterHistoryMemoryEntry *e = write(W);
        std::vector<struct ZEPH_WriterHistory_Sample *> linked;
        for (int32_t id : c.sessions) {
            linked.push_back(link(e, id));
            ASSERT_NE(linked.back(), nullptr);
        }
        EXPECT_EQ(e->firstSessionSampleInfo.sessionSample, linked[0]) << "the first sample takes the own link";
        std::vector<struct ZEPH_WriterHistory_Sample *> walked;
        for (const struct WriterHistoryMemorySessionSampleInfo *l = WriterHistoryMemoryEntry_firstSessionSampleInfo(e);
             l != nullptr; l = WriterHistoryMemoryEntry_nextSessionSampleInfo(e, l)) {
            walked.push_back(l->sessionSample);
        }
        EXPECT_EQ(walked, linked);
        for (struct ZEPH_WriterHistory_Sample *s : linked) {
            EXPECT_NE(WriterHistoryMemoryEntry_findSessionSampleInfo(e, s), nullptr);
        }
        EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, e, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(g_finalized, (int)linked.size());
        EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(e), nullptr);
        EXPECT_EQ(session(0)->sampleCount + session(1)->sampleCount, 0);
        g_finalized = 0;
        ack(e);
    }
}

TEST_F(MemorySessionLinkTest, UndoingTheOwnLinkLeavesTheOthersAndFreesItForTheNext)
{
    struct WriterHistoryMemoryEntry *e = write(W);
    struct ZEPH_WriterHistory_Sample *first = link(e, 0);
    struct ZEPH_WriterHistory_Sample *second = link(e, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct WriterHistoryMemorySessionSampleInfo *own = WriterHistoryMemoryEntry_findSessionSampleInfo(e, first);
    ASSERT_EQ(own, &e->firstSessionSampleInfo);
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessionI(history_, e, own, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalized, 1) << "the first sample had no other entry";
    EXPECT_EQ(session(0)->sampleCount, 0);
    struct WriterHistoryMemorySessionSampleInfo *rest = WriterHistoryMemoryEntry_firstSessionSampleInfo(e);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->sessionSample, second);
    EXPECT_EQ(WriterHistoryMemoryEntry_nextSessionSampleInfo(e, rest), nullptr);
    EXPECT_EQ(WriterHistoryMemoryEntry_findSessionSampleInfo(e, first), nullptr);
    /* The next sample of one entry takes the freed own link and is walked
     * first again. */
    struct ZEPH_WriterHistory_Sample *third = link(e, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(e->firstSessionSampleInfo.sessionSample, third);
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(e), &e->firstSessionSampleInfo);
    EXPECT_EQ(WriterHistoryMemoryEntry_nextSessionSampleInfo(e, &e->firstSessionSampleInfo), rest);
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntryFromSessions(history_, e, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalized, 3);
    EXPECT_EQ(WriterHistoryMemoryEntry_firstSessionSampleInfo(e), nullptr);
    EXPECT_EQ(session(0)->sampleCount + session(1)->sampleCount, 0);
    ack(e);
}

} // namespace

namespace {

/* The per-instance limit counts samples, so a batch entry that would carry
 * the instance past it is refused whole; the log names the key hash in at
 * most its 16 octets. */
TEST_F(MemoryReclaimTest, InstanceRefusesEntriesPastItsSampleLimit)
{
    history_->property.maxSamplesPerInstance = 3;
    ZEPH_WriterHistory_Log_g_instrumentationMask = 0xFF; /* the refusal is a warning */
    memset(instance_.keyHash.value, 0xAB, sizeof(instance_.keyHash.value));
    instance_.keyHash.length = 200; /* as a corrupted length would read */
    struct {
        int32_t samples;
        int32_t expected;
    } const cases[] = {
        {2, ZEPH_WRITERHISTORY_RETCODE_OK},
        {2, WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY},
        {1, ZEPH_WRITERHISTORY_RETCODE_OK},
        {1, WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY},
    };
    for (const auto &c : cases) {
        struct WriterHistoryMemoryEntry e;
        memset(&e, 0, sizeof(e));
        e.instance = &instance_;
        e.sampleCount = c.samples;
        const int32_t rc = WriterHistoryMemoryPlugin_addEntryToInstance(history_, &e, nullptr);
        EXPECT_EQ(rc, c.expected) << c.samples << " more on " << instance_.sampleCount;
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
            instance_.sampleCount += c.samples;
            EXPECT_EQ(WriterHistoryMemoryLinkList_last(&instance_.entryList), &e.instanceNode);
            WriterHistoryMemoryLinkList_remove(&instance_.entryList, &e.instanceNode);
        } else {
            EXPECT_TRUE(WriterHistoryMemoryLink_isFree(&e.instanceNode));
        }
    }
    EXPECT_GT(logtest::countLogged("instance with key hash (16)abababababababababababababababab"), 0)
        << logtest::allLogged();
    history_->property.maxSamplesPerInstance = -1;
    struct WriterHistoryMemoryEntry big;
    memset(&big, 0, sizeof(big));
    big.instance = &instance_;
    big.sampleCount = 1000;
    EXPECT_EQ(WriterHistoryMemoryPlugin_addEntryToInstance(history_, &big, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK)
        << "-1 is no limit";
    WriterHistoryMemoryLinkList_remove(&instance_.entryList, &big.instanceNode);
}

TEST_F(MemoryReclaimTest, BeginningACoherentSetForgetsThePreviousOne)
{
    history_->coherentSetSampleCount = 7;
    history_->coherentSetStartSn.low = 12;
    const struct VRAKSequenceNumber setSn = {0, 40};
    EXPECT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(plugin_, history_, &setSn), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->inCoherentChanges, 1);
    EXPECT_EQ(history_->coherentSetSampleCount, 0);
    EXPECT_EQ(history_->coherentSetStartSn.high, -1);
    EXPECT_EQ(history_->coherentSetStartSn.low, 0xFFFFFFFFu);
    EXPECT_EQ(history_->coherentSetSn.low, 40u);
}

} // namespace
