/* Acknowledgements of the in-memory history through its plug-in slots:
 * protocol acknowledgements per session (also while a sample iteration is
 * open), the keep-duration mode, application acknowledgements with the
 * owner's callback, readers coming and going, and durable subscriptions.
 * Samples are written the way the add operation writes them (the
 * entries fixture); everything else goes through the slots the reliable
 * writer's driver calls. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "clock/Clock.h"
#include "mig/rtps/AppAck.h"
#include "support/MemoryHistoryDriver.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryEntryFixture.h"

namespace {

using memtest::at;
using memtest::inUse;
using memtest::sn;

const struct MIGRtpsGuid kReaderA = {0x01010101u, 0x02020202u, 0x03030303u, 0x00000107u};
const struct MIGRtpsGuid kReaderB = {0x01010101u, 0x02020202u, 0x03030303u, 0x00000207u};

struct AppAckCall {
    uint32_t virtualSn;
    std::vector<char> response;
    struct MIGRtpsGuid reader;
};
std::vector<AppAckCall> g_appAcks;

int32_t onAppAck(struct ZEPH_WriterHistory_Listener *, const struct MIGRtpsGuid *, const struct VRAKSequenceNumber *vsn,
                 const struct VRAKBuffer *, const struct VRAKBuffer *response, const struct MIGRtpsGuid *reader,
                 struct ZEPH_WriterHistory_Sample *sample, void *) noexcept
{
    AppAckCall call;
    call.virtualSn = vsn->low;
    if (response != nullptr && response->pointer != nullptr) {
        call.response.assign(response->pointer, response->pointer + response->length);
    }
    call.reader = *reader;
    EXPECT_NE(sample, nullptr);
    g_appAcks.push_back(call);
    return 0;
}

class MemoryAckTest : public memtest::MemoryEntriesTest {
protected:
    void SetUp() override
    {
        MemoryEntriesTest::SetUp();
        g_appAcks.clear();
    }
    /* Writes n data samples to instance 1. */
    void writeSamples(int n)
    {
        for (int i = 0; i < n; ++i) ASSERT_NE(write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    }
    int32_t ackUpTo(int32_t sessionId, uint32_t below, const struct MIGRtpsGuid *reader = nullptr,
                    int32_t durableOnly = 0)
    {
        const struct VRAKSequenceNumber s = sn(below);
        const struct ORXNtpTime now = at(100);
        freed_ = 0;
        return WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin_, &freed_, &next_, history_, sessionId,
                                                                     reader, durableOnly, &s, &now, nullptr);
    }
    /* Both sessions acknowledged below `below`; *freed_ tells whether
     * either call freed something. */
    int32_t ackAll(uint32_t below)
    {
        const int32_t first = ackUpTo(0, below);
        const int32_t freedFirst = freed_;
        const int32_t second = ackUpTo(1, below);
        freed_ |= freedFirst;
        return first != ZEPH_WRITERHISTORY_RETCODE_OK ? first : second;
    }
    /* A session's count (-1: the whole history's); the pair slot gives the
     * same session count with the history's, or refuses a session that
     * does not exist without writing. */
    int32_t nonReclaimable(int32_t sessionId)
    {
        int32_t count = -99;
        EXPECT_EQ(WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(plugin_, &count, history_, 1, &sessionId),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        if (sessionId >= 0) {
            int32_t whole = -99;
            const int32_t all = -1;
            EXPECT_EQ(WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(plugin_, &whole, history_, 1, &all),
                      ZEPH_WRITERHISTORY_RETCODE_OK);
            int32_t pair[2] = {-7, -7};
            EXPECT_EQ(
                WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount(plugin_, pair, history_, sessionId),
                ZEPH_WRITERHISTORY_RETCODE_OK);
            EXPECT_EQ(pair[0], whole);
            EXPECT_EQ(pair[1], count);
            int32_t none[2] = {-7, -7};
            EXPECT_EQ(WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount(plugin_, none, history_, 9),
                      ZEPH_WRITERHISTORY_RETCODE_PRECONDITION);
            EXPECT_EQ(none[0], -7);
        }
        return count;
    }
    uint32_t firstNonReclaimable(int32_t sessionId)
    {
        struct VRAKSequenceNumber first = {0, 0};
        uint8_t value[16];
        EXPECT_EQ(WriterHistoryMemoryPlugin_getFirstNonReclaimableSn(plugin_, &first, value, history_, 1, &sessionId),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        return first.low;
    }
    /* An APP_ACK of one interval of the writer's own samples. */
    int32_t appAck(const struct MIGRtpsGuid &reader, uint32_t first, uint32_t last, const char *response = nullptr,
                   void *responseBuffer = nullptr)
    {
        whdriver::IntervalAppAck ack(memtest::kOwnGuid, sn(first), sn(last), response);
        EXPECT_TRUE(ack.asserted);
        freed_ = 0;
        const struct ORXNtpTime now = at(100);
        return WriterHistoryMemoryPlugin_assertAppAck(plugin_, &freed_, history_, &ack.message, &reader, 0, &now,
                                                      responseBuffer, nullptr);
    }
    int32_t matchReader(const struct MIGRtpsGuid &reader, int32_t appAck, const char *subscription = nullptr,
                        int32_t assertIt = 1)
    {
        freed_ = 0;
        return WriterHistoryMemoryPlugin_assertRemoteReader(plugin_, &freed_, history_, &reader, subscription, appAck,
                                                            0, assertIt, nullptr);
    }

    int32_t freed_ = 0;
    struct VRAKSequenceNumber next_ = {0, 0};
};

/* A protocol acknowledgement releases the samples below its SN in its
 * session; an entry leaves the history once every session released it. */
TEST_F(MemoryAckTest, ProtocolAcknowledgementReleasesSamplesOnceEverySessionHas)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    writeSamples(3);
    ASSERT_EQ(history_->entryCount, 3);
    EXPECT_EQ(nonReclaimable(-1), 3);

    ASSERT_EQ(ackUpTo(0, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(next_.low, 3u) << "the writer SN of the first sample at or above the acknowledged SN";
    EXPECT_EQ(freed_, 0) << "session 1 still holds every entry";
    EXPECT_EQ(nonReclaimable(0), 1);
    EXPECT_EQ(nonReclaimable(1), 3);
    EXPECT_EQ(history_->entryCount, 3);
    EXPECT_EQ(firstNonReclaimable(0), 3u);
    EXPECT_EQ(firstNonReclaimable(-1), 1u);

    ASSERT_EQ(ackUpTo(1, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 2);
    EXPECT_EQ(nonReclaimable(-1), 2);
    EXPECT_EQ(firstNonReclaimable(-1), 2u);

    /* An older acknowledgement changes nothing; acknowledging past the
     * last sample releases the rest. */
    ASSERT_EQ(ackUpTo(1, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
    ASSERT_EQ(ackUpTo(0, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(ackUpTo(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(next_.low, history_->nextSn.low) << "nothing at or above: the history's next SN";
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(nonReclaimable(-1), 0);
    EXPECT_EQ(nonReclaimable(0), 0);
    EXPECT_EQ(nonReclaimable(1), 0);
    EXPECT_EQ(firstNonReclaimable(-1), history_->nextSn.low);
    expectBackAtStart();
}

/* An acknowledged sample that nobody has on loan goes back at once with
 * its entry; one on loan (a repair in flight) leaves its session and the
 * history's counts at once, but it and its entry wait for the loan to
 * come back. Run under ASan, this catches a sample given back under the
 * loan or read after it went. */
struct LoanCase {
    const char *name;
    bool loaned;
};

void PrintTo(const LoanCase &c, std::ostream *os) { *os << c.name; }

class MemoryAckLoanTest : public MemoryAckTest, public ::testing::WithParamInterface<LoanCase> {};

TEST_P(MemoryAckLoanTest, AnAcknowledgedSampleGoesBackWithItsLastLoan)
{
    create(1);
    ASSERT_NE(history_, nullptr);
    const int32_t samplesAtStart = inUse(history_->sessionManager->samplePool);
    struct WriterHistoryMemoryEntry *first = write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(first, nullptr);
    writeSamples(1);
    struct ZEPH_WriterHistory_Sample *held = firstSessionSample(first);
    ASSERT_NE(held, nullptr);
    if (GetParam().loaned) ++held->loanCount;

    ASSERT_EQ(ackUpTo(0, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(nonReclaimable(-1), 0);
    EXPECT_EQ(nonReclaimable(0), 0);
    EXPECT_EQ(session(0)->sampleCount, 0);
    if (!GetParam().loaned) {
        EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->detachedEntries), nullptr);
        EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesAtStart);
        expectBackAtStart();
        return;
    }
    EXPECT_EQ(WriterHistorySessionSample_entries(held)[0], first) << "the loaned sample still refers to its entry";
    EXPECT_EQ(first->isDetached, 1);
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesAtStart + 1);

    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, held, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->detachedEntries), nullptr);
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesAtStart);
    expectBackAtStart();
}

INSTANTIATE_TEST_SUITE_P(Loans, MemoryAckLoanTest,
                         ::testing::Values(LoanCase{"notLoaned", false}, LoanCase{"loaned", true}),
                         [](const ::testing::TestParamInfo<LoanCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* The release of an acknowledged entry has a direct way for the common
 * shape (one session, one sample, not loaned, nothing to expire) and the
 * generic one for every other. Each shape of the table is run twice: as
 * it is, and with a long finite lifespan, under which no sample expires
 * but every release takes the generic way. Both runs must leave the same
 * counts, lists and pools after each step; a plain shape that left the
 * history differently on the direct way shows here, as does a shape that
 * wrongly took it. */
struct ReleaseShape {
    const char *name;
    int32_t sessions;
    bool loaned;  /* the first sample is on loan while acknowledged */
    bool related; /* the samples name a related writer's sample */
};

void PrintTo(const ReleaseShape &c, std::ostream *os) { *os << c.name; }

class MemoryAckReleaseShapeTest : public MemoryAckTest, public ::testing::WithParamInterface<ReleaseShape> {
protected:
    struct State {
        Counters counters;
        int32_t samplesOut, linksOut, relatedOut, listed, detached, instanceSamples, freed, notified;
        uint32_t nextLow;
        bool operator==(const State &o) const
        {
            return counters == o.counters && samplesOut == o.samplesOut && linksOut == o.linksOut &&
                   relatedOut == o.relatedOut && listed == o.listed && detached == o.detached &&
                   instanceSamples == o.instanceSamples && freed == o.freed && notified == o.notified &&
                   nextLow == o.nextLow;
        }
    };
    static int32_t length(struct WriterHistoryMemoryLinkList *list)
    {
        int32_t n = 0;
        for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(list); node != nullptr;
             node = WriterHistoryMemoryLink_next(node)) {
            ++n;
        }
        return n;
    }
    State state()
    {
        State s{};
        s.counters = snapshot();
        s.samplesOut = inUse(history_->sessionManager->samplePool);
        s.linksOut = inUse(history_->sessionSampleInfoPool);
        s.relatedOut = inUse(history_->relatedWriterInfoPool);
        s.listed = length(&history_->entryList);
        s.detached = length(&history_->detachedEntries);
        s.instanceSamples = instance(1)->sampleCount;
        s.freed = freed_;
        s.notified = memtest::g_removedNotified;
        s.nextLow = next_.low;
        return s;
    }
    /* Three samples written, acknowledged in two steps in every session,
     * then the loan (if any) given back: the state after each step. */
    std::vector<State> run(bool finiteLifespan)
    {
        std::vector<State> states;
        const ReleaseShape &shape = GetParam();
        create(shape.sessions);
        if (history_ == nullptr) return states;
        memtest::g_removedNotified = 0;
        struct WriterHistoryMemoryOriginalWriterInfo related;
        memset(&related, 0, sizeof(related));
        related.guid = memtest::kOtherGuid;
        related.sn = sn(7);
        struct WriterHistoryMemoryEntry *first =
            write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 10, shape.related ? &related : nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 10,
                            shape.related ? &related : nullptr),
                      nullptr);
        }
        if (first == nullptr) return states;
        struct ZEPH_WriterHistory_Sample *held = firstSessionSample(first);
        if (shape.loaned) ++held->loanCount;
        if (finiteLifespan) history_->property.lifespan = at(1000000);
        for (uint32_t below : {2u, 4u}) {
            int32_t freedAny = 0;
            for (int32_t i = 0; i < shape.sessions; ++i) {
                EXPECT_EQ(ackUpTo(i, below), ZEPH_WRITERHISTORY_RETCODE_OK);
                freedAny |= freed_;
            }
            freed_ = freedAny;
            states.push_back(state());
        }
        if (shape.loaned) {
            freed_ = 0;
            EXPECT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed_, history_, held, nullptr, nullptr),
                      ZEPH_WRITERHISTORY_RETCODE_OK);
            states.push_back(state());
        }
        expectBackAtStart();
        destroyHistory();
        return states;
    }
};

TEST_P(MemoryAckReleaseShapeTest, TheDirectAndTheGenericReleaseLeaveTheSameHistory)
{
    const std::vector<State> direct = run(false);
    const std::vector<State> generic = run(true);
    ASSERT_EQ(direct.size(), GetParam().loaned ? 3u : 2u);
    ASSERT_EQ(direct.size(), generic.size());
    for (size_t i = 0; i < direct.size(); ++i) {
        const State &d = direct[i];
        const State &g = generic[i];
        EXPECT_TRUE(d == g) << "step " << i << ": entries " << d.counters.entries << "/" << g.counters.entries
                            << " samples out " << d.samplesOut << "/" << g.samplesOut << " links out " << d.linksOut
                            << "/" << g.linksOut << " related out " << d.relatedOut << "/" << g.relatedOut << " listed "
                            << d.listed << "/" << g.listed << " detached " << d.detached << "/" << g.detached
                            << " notified " << d.notified << "/" << g.notified;
    }
    EXPECT_EQ(direct[0].counters.entries, 2) << "the first acknowledgement released one entry";
    EXPECT_EQ(direct[0].notified, 1) << "the owner heard of the removed data sample";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MemoryAckReleaseShapeTest,
    ::testing::Values(ReleaseShape{"plain", 1, false, false}, ReleaseShape{"severalSessions", 2, false, false},
                      ReleaseShape{"loaned", 1, true, false}, ReleaseShape{"relatedWriter", 1, false, true}),
    [](const ::testing::TestParamInfo<ReleaseShape> &caseInfo) { return std::string(caseInfo.param.name); });

/* While a sample iteration is open an acknowledgement changes nothing; the
 * highest one is applied when the last iteration ends, since the reliable
 * writer reports a position only when it moves and would not repeat it. */
TEST_F(MemoryAckTest, AcknowledgementDuringIterationIsAppliedWhenTheLastIterationEnds)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    writeSamples(4);
    history_->sampleIterationCount = 2;
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(ackAll(2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 0);
    EXPECT_EQ(history_->entryCount, 4);
    EXPECT_EQ(nonReclaimable(0), 4);

    history_->sampleIterationCount = 1;
    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, &freed, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 4) << "an iteration is still open";

    history_->sampleIterationCount = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, &freed, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 2) << "the highest pending acknowledgement (below 3) applied";
    EXPECT_EQ(nonReclaimable(0), 2);
    EXPECT_EQ(session(0)->hasPendingAck, 0);

    /* Applied once: a second call has nothing left to do. */
    freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, &freed, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0);
}

/* In keep-duration mode an acknowledgement does not release a sample; the
 * keep duration's expiry does, and switching the mode off releases what
 * waited only for it. */
TEST_F(MemoryAckTest, KeepDurationHoldsAcknowledgedSamplesUntilItElapses)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    const struct ORXNtpTime five = at(5);
    const int32_t ids[2] = {0, 1};
    for (int32_t id : ids) {
        ASSERT_EQ(WriterHistorySessionManager_setSampleKeepDuration(history_->sessionManager, id, &five), 0);
    }
    ASSERT_EQ(WriterHistoryMemoryPlugin_setSampleKeepDurationMode(plugin_, history_, 2, ids, 1, 1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(3);
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 0);
    EXPECT_EQ(history_->entryCount, 3);
    EXPECT_EQ(nonReclaimable(0), 3);
    EXPECT_EQ(firstNonReclaimable(0), 1u) << "acknowledged but not reclaimable yet";

    /* Not yet: each sample's time (0) plus 5 s is after now. */
    struct VRAKSequenceNumber waiting[2] = {{0, 0}, {0, 0}};
    struct ORXNtpTime until[2] = {{0, 0}, {0, 0}};
    int32_t freed = 0;
    const struct ORXNtpTime early = at(3);
    ASSERT_EQ(WriterHistoryMemoryPlugin_checkSampleKeepDuration(plugin_, &freed, waiting, until, history_, 2, ids,
                                                                &early, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(waiting[0].low, 1u);
    EXPECT_EQ(until[1].sec, 5);
    EXPECT_EQ(history_->entryCount, 3);

    /* Elapsed: the two acknowledged samples go; the third was not
     * acknowledged and now waits for its acknowledgement only. */
    const struct ORXNtpTime late = at(6);
    ASSERT_EQ(WriterHistoryMemoryPlugin_checkSampleKeepDuration(plugin_, &freed, waiting, until, history_, 2, ids,
                                                                &late, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 1);
    EXPECT_EQ(waiting[0].high, 0x7FFFFFFF) << "nothing left waiting for its keep duration";
    EXPECT_EQ(nonReclaimable(0), 1);
    ASSERT_EQ(ackAll(4), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
    expectBackAtStart();
}

TEST_F(MemoryAckTest, SwitchingKeepDurationOffReleasesWhatWaitedForIt)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    const int32_t ids[2] = {0, 1};
    ASSERT_EQ(WriterHistoryMemoryPlugin_setSampleKeepDurationMode(plugin_, history_, 2, ids, 0, 1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(2);
    EXPECT_EQ(session(0)->protocolAckRequired, 0);
    ASSERT_EQ(ackAll(2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);

    ASSERT_EQ(WriterHistoryMemoryPlugin_setSampleKeepDurationMode(plugin_, history_, 2, ids, 0, 0, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(session(0)->keepDurationMode, 0);
    EXPECT_EQ(session(1)->protocolAckRequired, 1) << "back to protocol acknowledgements";
    /* The first waited for its keep duration only; the second was not
     * protocol-acknowledged, but the sessions did not require it. */
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(nonReclaimable(0), 0);
    EXPECT_EQ(nonReclaimable(1), 0);
}

/* Lookups and their refusals, one table. */
TEST_F(MemoryAckTest, CountsAndLookupsAnswerAsTheDriverExpects)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    writeSamples(1);
    int32_t counts[2] = {-5, -5};
    const int32_t whole[2] = {0, -1};
    EXPECT_EQ(WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount(plugin_, counts, history_, 2, whole),
              ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], -5) << "nothing written for the history as a whole";
    const struct VRAKSequenceNumber missing = sn(9);
    int32_t freed = 0;
    EXPECT_EQ(WriterHistoryMemoryPlugin_makeSampleReclaimable(plugin_, &freed, history_, nullptr, 0, &missing, nullptr,
                                                              nullptr),
              ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    const struct VRAKSequenceNumber one = sn(1);
    EXPECT_EQ(
        WriterHistoryMemoryPlugin_makeSampleReclaimable(plugin_, &freed, history_, nullptr, 0, &one, nullptr, nullptr),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0) << "session 1 still holds it";
    EXPECT_EQ(
        WriterHistoryMemoryPlugin_makeSampleReclaimable(plugin_, &freed, history_, nullptr, 1, &one, nullptr, nullptr),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 0);
    struct WriterHistoryMemoryOriginalWriterInfo identity;
    identity.guid = memtest::kOwnGuid;
    identity.sn = one;
    int32_t flag = -1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_isSampleAppAck(plugin_, &flag, history_, &identity, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_PRECONDITION)
        << "application acknowledgement is off";
    int32_t sessionSamples = -1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_getSessionSampleCount(plugin_, &sessionSamples, history_, 0),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(sessionSamples, 0);
    void *info = nullptr;
    EXPECT_EQ(WriterHistoryMemoryPlugin_getWriterInfo(plugin_, &info, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(info, &session(0)->writerInfo);
}

class MemoryAppAckTest : public MemoryAckTest {
protected:
    void createAppAck()
    {
        holder_.property.appAckEnabled = 1;
        create(2);
        ASSERT_NE(history_, nullptr);
        history_->listener.onApplicationAcknowledgement =
            reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(onAppAck));
    }
};

/* Samples wait for the application acknowledgement of every
 * application-acknowledging reader; the owner hears of each sample an
 * APP_ACK acknowledged, with the interval's response data. */
TEST_F(MemoryAppAckTest, ApplicationAcknowledgementReleasesSamplesAndCallsTheOwner)
{
    createAppAck();
    ASSERT_EQ(matchReader(kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(3);
    int32_t pending = -1;
    const int32_t zero = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount(plugin_, &pending, history_, 1, &zero),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(pending, 3);
    ASSERT_EQ(ackAll(4), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 3) << "protocol acknowledgement alone is not enough";
    EXPECT_EQ(nonReclaimable(-1), 3);

    char responseBuffer[8];
    ASSERT_EQ(appAck(kReaderA, 1, 2, "ok", responseBuffer), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 1);
    EXPECT_EQ(nonReclaimable(-1), 1);
    ASSERT_EQ(WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount(plugin_, &pending, history_, 1, &zero),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(pending, 1);
    ASSERT_EQ(g_appAcks.size(), 2u);
    EXPECT_EQ(g_appAcks[0].virtualSn, 1u);
    EXPECT_EQ(g_appAcks[1].virtualSn, 2u);
    EXPECT_EQ(std::string(g_appAcks[0].response.begin(), g_appAcks[0].response.end()), "ok");
    EXPECT_EQ(memcmp(&g_appAcks[0].reader, &kReaderA, sizeof(kReaderA)), 0);

    struct WriterHistoryMemoryOriginalWriterInfo identity;
    identity.guid = memtest::kOwnGuid;
    int32_t flag = -1;
    identity.sn = sn(3);
    ASSERT_EQ(WriterHistoryMemoryPlugin_isSampleAppAck(plugin_, &flag, history_, &identity, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(flag, 0);

    /* A repeat acknowledges nothing new: no callback, nothing freed. */
    g_appAcks.clear();
    ASSERT_EQ(appAck(kReaderA, 1, 2, "ok", responseBuffer), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(g_appAcks.empty());
    EXPECT_EQ(freed_, 0);

    /* Without a response buffer the owner is not called. */
    ASSERT_EQ(appAck(kReaderA, 3, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(g_appAcks.empty());
    EXPECT_EQ(history_->entryCount, 0);
    expectBackAtStart();
}

/* With two readers a sample waits for both; an APP_ACK from an unknown
 * reader changes nothing; removing a reader that never acknowledged
 * releases what waited for it. */
TEST_F(MemoryAppAckTest, SamplesWaitForEveryReaderAndARemovedReaderStopsHoldingThem)
{
    createAppAck();
    ASSERT_EQ(matchReader(kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderB, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(2);
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);

    const struct MIGRtpsGuid stranger = {9, 9, 9, 9};
    EXPECT_EQ(appAck(stranger, 1, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);

    ASSERT_EQ(appAck(kReaderA, 1, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2) << "reader B has not acknowledged";

    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_removeRemoteReader(plugin_, &freed, history_, &kReaderB, nullptr, 0, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(nonReclaimable(-1), 0);
}

TEST_F(MemoryAppAckTest, RemovingTheLastReaderReleasesTheSamplesThatWaitedForIt)
{
    createAppAck();
    ASSERT_EQ(matchReader(kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(2);
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
    /* Unmatching through assertRemoteReader with the assert flag clear. */
    ASSERT_EQ(matchReader(kReaderA, 1, nullptr, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(history_->remoteReaderManager->appAckRemoteReaderList.nodeCount, 0);
    /* A reader that neither acknowledges by application nor belongs to a
     * durable subscription is not recorded at all. */
    ASSERT_EQ(matchReader(kReaderB, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(history_->remoteReaderManager, &kReaderB, 0), nullptr);
}

class MemoryDurableSubscriptionTest : public MemoryAckTest {
protected:
    void createDurable()
    {
        holder_.property.durableSubscriptionsEnabled = 1;
        create(2);
        ASSERT_NE(history_, nullptr);
        ASSERT_NE(history_->durableSubscriptionManager, nullptr);
    }
    int32_t subscribe(std::vector<struct ZEPH_WriterHistory_DurableSubscriptionRequest> requests)
    {
        freed_ = 0;
        return WriterHistoryMemoryPlugin_setDurableSubscriptions(plugin_, &freed_, history_, requests.data(),
                                                                 (int32_t)requests.size(), nullptr);
    }
};

/* A sample written while a durable subscription exists stays until the
 * subscription's quorum acknowledged it, even once every session has. */
TEST_F(MemoryDurableSubscriptionTest, SamplesStayUntilTheSubscriptionAcknowledged)
{
    createDurable();
    ASSERT_EQ(subscribe({{"audit", 1}}), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderA, 0, "audit"), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(3);
    ASSERT_EQ(ackAll(4), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 3) << "no subscription reader acknowledged yet";
    EXPECT_EQ(nonReclaimable(-1), 3);

    /* The subscription's reader acknowledges below 3 (durable part only). */
    ASSERT_EQ(ackUpTo(0, 3, &kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 1);
    void *info = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getDurableSubscriptionInfo(plugin_, &info, history_, "audit"),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(((const struct WriterHistoryDurableSubscription *)info)->name, "audit");
    ASSERT_EQ(WriterHistoryMemoryPlugin_getDurableSubscriptionInfo(plugin_, &info, history_, "nobody"),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(info, nullptr);

    /* The same names again change nothing. */
    ASSERT_EQ(subscribe({{"audit", 1}}), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 0);
    EXPECT_EQ(history_->entryCount, 1);
    /* Removing the last subscription releases what waited for it alone. */
    ASSERT_EQ(subscribe({}), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(history_->durableSubscriptionManager->subscriptions.nodeCount, 0);
}

/* The durable part of an acknowledgement that arrived during an iteration
 * is kept for its reader and applied at the end too. */
TEST_F(MemoryDurableSubscriptionTest, DurableAcknowledgementDuringIterationIsKeptForItsReader)
{
    createDurable();
    ASSERT_EQ(subscribe({{"audit", 1}}), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderA, 0, "audit"), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(2);
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    history_->sampleIterationCount = 1;
    ASSERT_EQ(ackUpTo(0, 3, &kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
    history_->sampleIterationCount = 0;
    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, &freed, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(history_->entryCount, 0);
}

/* A subscription's reader that acknowledges by application acknowledges
 * durably with the same APP_ACK. */
TEST_F(MemoryDurableSubscriptionTest, AnApplicationAcknowledgingSubscriptionReaderReleasesBothWays)
{
    holder_.property.appAckEnabled = 1;
    createDurable();
    ASSERT_EQ(subscribe({{"audit", 1}}), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderA, 1, "audit"), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(3);
    ASSERT_EQ(ackAll(4), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 3);
    ASSERT_EQ(appAck(kReaderA, 1, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed_, 1);
    EXPECT_EQ(history_->entryCount, 1);
    EXPECT_EQ(nonReclaimable(-1), 1);
    /* Unmatched, the reader still belongs to its subscription: what it did
     * not acknowledge stays until the subscription goes. */
    int32_t freed = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_removeRemoteReader(plugin_, &freed, history_, &kReaderA, nullptr, 0, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 1);
    ASSERT_EQ(subscribe({}), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
}

TEST_F(MemoryDurableSubscriptionTest, AQuorumOfTwoWaitsForTwoReaders)
{
    createDurable();
    ASSERT_EQ(subscribe({{"audit", 2}}), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderA, 0, "audit"), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(matchReader(kReaderB, 0, "audit"), ZEPH_WRITERHISTORY_RETCODE_OK);
    writeSamples(2);
    ASSERT_EQ(ackAll(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(ackUpTo(0, 3, &kReaderA, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2) << "one reader of a quorum of two";
    ASSERT_EQ(ackUpTo(0, 2, &kReaderB, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 1) << "both acknowledged the first sample only";
    ASSERT_EQ(ackUpTo(0, 3, &kReaderB, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
}

} // namespace

namespace {

class MemoryInstanceStateTest : public MemoryAckTest {
protected:
    void createWithStateData()
    {
        holder_.property.instanceStateDataEnabled = 1;
        create(2);
        ASSERT_NE(history_, nullptr);
    }
    /* Instance k written with `kind`, its last state change in session 0
     * at update SN `changedAt`. */
    void change(uint8_t k, uint32_t kind, uint32_t changedAt)
    {
        struct WriterHistoryMemoryKeyedEntry *inst = instance(k);
        ASSERT_NE(write(inst, kind), nullptr);
        ASSERT_NE(inst->updateData, nullptr);
        inst->updateData[0].sn = sn(changedAt);
        inst->lastUpdateTime = at(changedAt);
    }
    std::vector<uint32_t> listed(ZEPH_WriterHistory_InstanceUpdateDataSeq *sequence)
    {
        std::vector<uint32_t> sns;
        if (sequence == nullptr) return sns;
        for (int32_t i = 0; i < ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(sequence); ++i) {
            const ZEPH_WriterHistory_InstanceUpdateData *data =
                ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(sequence, i);
            EXPECT_NE(data->keyHash, nullptr);
            sns.push_back(data->snLow);
        }
        return sns;
    }
    ZEPH_WriterHistory_InstanceStateDataResponse *request(uint32_t from, int32_t expected = 0)
    {
        ZEPH_WriterHistory_InstanceStateDataResponse *response = nullptr;
        const struct VRAKSequenceNumber s = sn(from);
        EXPECT_EQ(
            WriterHistoryMemoryPlugin_createInstanceStateResponseSample(plugin_, history_, &response, &s, 0, nullptr),
            expected);
        return response;
    }
};

/* A response lists, per state, the instances that changed after the SN, in
 * the order of their changes; an empty state leaves its sequence absent. */
TEST_F(MemoryInstanceStateTest, ResponseListsInstancesChangedAfterTheRequestedSn)
{
    createWithStateData();
    change(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1);
    change(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 2);
    change(3, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, 3);
    change(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 4); /* alive again: now the most recent */

    ZEPH_WriterHistory_InstanceStateDataResponse *response = request(1);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(listed(response->aliveInstances), (std::vector<uint32_t>{4}));
    EXPECT_EQ(listed(response->disposedInstances), (std::vector<uint32_t>{3}));
    EXPECT_EQ(response->unregisteredInstances, nullptr);
    EXPECT_EQ(response->fullResponse, 0);
    const ZEPH_WriterHistory_InstanceUpdateData *alive =
        ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(response->aliveInstances, 0);
    EXPECT_EQ(alive->keyHash->value[0], 2);
    EXPECT_EQ(alive->timeSeconds, 4);
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(plugin_, history_, response, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);

    /* From 0 everything with an update is listed, oldest change first. */
    response = request(0);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(listed(response->aliveInstances), (std::vector<uint32_t>{1, 4}));
    WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(plugin_, history_, response, nullptr);
}

/* Below the session's oldest recorded transition the response is a full
 * one; a request above the session's highest SN is refused. */
TEST_F(MemoryInstanceStateTest, OldRequestsGetAFullResponseAndFutureOnesAreRefused)
{
    createWithStateData();
    change(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1);
    change(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 2);
    session(0)->oldestTransitionSn = sn(2);
    ZEPH_WriterHistory_InstanceStateDataResponse *response = request(1);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->fullResponse, 1);
    EXPECT_EQ(listed(response->aliveInstances), (std::vector<uint32_t>{1}));
    EXPECT_EQ(listed(response->unregisteredInstances), (std::vector<uint32_t>{2}));
    WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(plugin_, history_, response, nullptr);

    EXPECT_EQ(request(3, ZEPH_WRITERHISTORY_RETCODE_ERROR), nullptr) << "session 0 has assigned SNs 1 and 2 only";
}

/* Time conversions of the response, one table. */
TEST_F(MemoryInstanceStateTest, UpdateTimesTakeTheResponsesThirtyTwoBitForm)
{
    createWithStateData();
    change(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1);
    struct Case {
        int64_t sec;
        uint32_t frac;
        int32_t wantSec;
        uint32_t wantFrac;
    };
    const Case cases[] = {
        {0xFFFFFFFFll, 0, -1, 0xFFFFFFFEu},
        {0x1FFFFFFFFll, 5, -1, 0xFFFFFFFEu},
        {-1, 0, -1, 0xFFFFFFFFu},
        {-1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu},
        {-1, 7, -1, 7u},
        {12, 34, 12, 34u},
    };
    struct WriterHistoryMemoryKeyedEntry *inst = instance(1);
    for (const Case &c : cases) {
        inst->lastUpdateTime.sec = c.sec;
        inst->lastUpdateTime.frac = c.frac;
        ZEPH_WriterHistory_InstanceStateDataResponse *response = request(0);
        ASSERT_NE(response, nullptr);
        const ZEPH_WriterHistory_InstanceUpdateData *data =
            ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(response->aliveInstances, 0);
        EXPECT_EQ(data->timeSeconds, c.wantSec) << c.sec;
        EXPECT_EQ(data->timeFraction, c.wantFrac) << c.sec;
        WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(plugin_, history_, response, nullptr);
    }
}

} // namespace

namespace {

/* The calls a reliable writer's driver makes, scripted as a lossy run
 * would make them: samples written in two sessions, each session's
 * acknowledged position reported only when it moves (never repeated),
 * often while a repair or heartbeat iteration is open. Whatever the
 * interleaving, once every position has passed the last sample the
 * history holds nothing and every count is back to zero. */
TEST_F(MemoryAckTest, ScriptedLossyRunEndsWithNothingHeld)
{
    holder_.property.maxSamplesPerInstance = 64;
    create(2);
    ASSERT_NE(history_, nullptr);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    uint32_t written = 0;
    uint32_t position[2] = {1, 1};
    int32_t openIterations = 0;
    for (int step = 0; step < 400; ++step) {
        switch (next(4)) {
        case 0:
            if (written < 40) {
                ASSERT_NE(write(instance((uint8_t)(1 + next(3))), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
                ++written;
            }
            break;
        case 1:
            if (openIterations < 2) {
                ++openIterations;
                ++history_->sampleIterationCount;
            }
            break;
        case 2:
            if (openIterations > 0) {
                --openIterations;
                if (--history_->sampleIterationCount == 0) {
                    ASSERT_EQ(
                        WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, nullptr, history_, nullptr),
                        ZEPH_WRITERHISTORY_RETCODE_OK);
                }
            }
            break;
        default: {
            const int32_t s = (int32_t)next(2);
            if (position[s] <= written) {
                position[s] += 1 + next(3);
                if (position[s] > written + 1) position[s] = written + 1;
                ASSERT_EQ(ackUpTo(s, position[s]), ZEPH_WRITERHISTORY_RETCODE_OK);
            }
            break;
        }
        }
        ASSERT_GE(nonReclaimable(-1), 0);
        ASSERT_LE(nonReclaimable(-1), history_->entryCount);
    }
    while (openIterations-- > 0) --history_->sampleIterationCount;
    ASSERT_EQ(WriterHistoryMemoryPlugin_applyPendingAcknowledgements(plugin_, nullptr, history_, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    for (int32_t s = 0; s < 2; ++s) {
        if (position[s] <= written) {
            ASSERT_EQ(ackUpTo(s, written + 1), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
    }
    EXPECT_GT(written, 20u);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(nonReclaimable(-1), 0);
    EXPECT_EQ(nonReclaimable(0), 0);
    EXPECT_EQ(nonReclaimable(1), 0);
    expectBackAtStart();
}

} // namespace

namespace {

std::vector<uint16_t> g_retransformed;
int g_retransformFailAt = -1;
int32_t retransform(struct ZEPH_WriterHistory_Listener *, struct VRAKBuffer *buffer, uint16_t encapsulationId,
                    void *) noexcept
{
    EXPECT_NE(buffer, nullptr);
    g_retransformed.push_back(encapsulationId);
    return (int)g_retransformed.size() == g_retransformFailAt ? 1 : 0;
}

/* The owner re-encodes an instance's keys and a sample's data once per
 * encapsulation, in order; its first refusal ends the walk with 2. */
TEST_F(MemoryAckTest, RetransformationVisitsEveryEncapsulationUntilTheOwnerRefuses)
{
    holder_.property.encapsulationCount = 2;
    create(2);
    ASSERT_NE(history_, nullptr);
    history_->listener.retransformSerializedData =
        reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(retransform));
    /* An instance with serialized keys: made for a sample. */
    struct MIGRtpsKeyHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.value[0] = 9;
    hash.length = 16;
    struct WriterHistoryMemoryKeyedEntry *keyed = nullptr;
    const int written = 0;
    const struct ORXNtpTime now = at(1);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addInstance(plugin_, &keyed, history_, &hash, &written, nullptr, &now, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(keyed->keyData, nullptr);
    struct WriterHistoryMemoryEntry *e = write(keyed, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e, nullptr);
    struct Case {
        bool instance;
        int failAt;
        int32_t result;
        std::vector<uint16_t> visited;
    };
    const Case cases[] = {
        {true, -1, ZEPH_WRITERHISTORY_RETCODE_OK, {1, 7}},
        {false, -1, ZEPH_WRITERHISTORY_RETCODE_OK, {1, 7}},
        {true, 1, ZEPH_WRITERHISTORY_RETCODE_ERROR, {1}},
        {false, 2, ZEPH_WRITERHISTORY_RETCODE_ERROR, {1, 7}},
    };
    for (const Case &c : cases) {
        g_retransformed.clear();
        g_retransformFailAt = c.failAt;
        const int32_t rc =
            c.instance ? WriterHistoryMemoryPlugin_retransformInstance(plugin_, keyed, history_, nullptr)
                       : WriterHistoryMemoryPlugin_retransformSample(plugin_, firstSessionSample(e), history_, nullptr);
        EXPECT_EQ(rc, c.result) << (c.instance ? "instance" : "sample") << " fail at " << c.failAt;
        EXPECT_EQ(g_retransformed, c.visited) << (c.instance ? "instance" : "sample") << " fail at " << c.failAt;
    }
}

} // namespace

namespace {

/* A history that keeps acknowledged samples for late joiners keeps only
 * the durability writer depth of each instance once they are
 * acknowledged; volatile histories keep none. */
TEST_F(MemoryAckTest, AcknowledgedSamplesBeyondTheDurabilityDepthGo)
{
    struct Case {
        int32_t keepAcknowledged;
        int32_t depth;
        int32_t kept;
    };
    const Case cases[] = {{1, 2, 2}, {1, 0, 4}, {0, 2, 0}};
    for (const Case &c : cases) {
        holder_.property.keepAcknowledgedSamples = c.keepAcknowledged;
        holder_.property.durabilityWriterDepth = c.depth;
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        create(2);
        ASSERT_NE(history_, nullptr);
        writeSamples(4);
        ASSERT_EQ(ackAll(5), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(history_->entryCount, c.kept) << "keep " << c.keepAcknowledged << " depth " << c.depth;
        EXPECT_EQ(nonReclaimable(-1), 0);
        /* A later acknowledgement keeps the window where it is. */
        ASSERT_EQ(ackAll(9), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(history_->entryCount, c.kept);
        destroyHistory();
        EXPECT_EQ(owner_.buffersOut, 0);
    }
}

/* A clock that counts its readings. */
struct CountingClock {
    struct ORXClock parent;
    struct ORXNtpTime time;
    int32_t reads;
};

int32_t countingGetTime(struct ORXClock *clock, struct ORXNtpTime *time) noexcept
{
    auto *c = reinterpret_cast<CountingClock *>(clock);
    ++c->reads;
    *time = c->time;
    return 1;
}

/* An acknowledgement reported without a time: the history reads its clock
 * only when a finite lifespan asks for the time, once however many samples
 * go, and what it reads decides as a given time would: an expired sample
 * goes even from a history that keeps acknowledged samples. */
TEST_F(MemoryAckTest, AnAcknowledgementWithoutATimeReadsTheClockOnlyWhenALifespanAsksForIt)
{
    struct Case {
        const char *name;
        int64_t lifespanSec; /* < 0: infinite; finite ones keep acknowledged samples */
        int64_t clockSec;    /* the samples are written at 10 */
        int32_t reads;
        int32_t entriesLeft;
    };
    const Case cases[] = {
        {"no lifespan", -1, 100, 0, 0},
        {"lifespan elapsed", 5, 100, 1, 0},
        {"lifespan not elapsed", 5, 12, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lifespanSec < 0) {
            ORXNtpTime_setInfinite(&holder_.property.lifespan);
        } else {
            holder_.property.lifespan = at(c.lifespanSec);
        }
        holder_.property.keepAcknowledgedSamples = c.lifespanSec < 0 ? 0 : 1;
        create(1);
        ASSERT_NE(history_, nullptr);
        CountingClock clock = {{countingGetTime, nullptr, nullptr}, at(c.clockSec), 0};
        history_->clock = &clock.parent;
        writeSamples(3);

        const struct VRAKSequenceNumber below = sn(10);
        ASSERT_EQ(WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin_, &freed_, &next_, history_, 0, nullptr,
                                                                        0, &below, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(clock.reads, c.reads);
        EXPECT_EQ(history_->entryCount, c.entriesLeft);
        EXPECT_EQ(nonReclaimable(0), 0);
        destroyHistory();
        EXPECT_EQ(owner_.buffersOut, 0);
    }
}

} // namespace
