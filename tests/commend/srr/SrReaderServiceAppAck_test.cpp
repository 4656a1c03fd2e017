/* The reliable reader's application acknowledgements (the AppAck flush
 * event and sendAppAck) and its statistics operations. */
#include <gtest/gtest.h>

#include <string.h>

#include <list>
#include <string>
#include <vector>

#include "mig/rtps/AppAck.h"
#include "support/LogCapture.h"
#include "support/ParamName.h"

#include "SrReaderServiceTestSupport.h"

namespace {

using namespace srrtest;

constexpr uint8_t APP_ACK_ID = 0x1C;

/* What the presentation layer answers for one writer's AppAck. */
enum class Answer { Fail, Empty, Filled };

/* AppAcks of one virtual writer acknowledging SNs 1 to 5; each fill adds
 * a fresh entry (an entry belongs to one AppAck's list). */
class FilledAppAck {
public:
    void fill(MIGRtpsAppAck *appAck)
    {
        Entry &e = entries_.emplace_back();
        memset(&e.interval, 0, sizeof(e.interval));
        e.interval.interval.firstSn = {0, 1};
        e.interval.interval.lastSn = {0, 5};
        const MIGRtpsGuid virtualGuid = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
        MIGRtpsAppAckPerVirtualWriter_initialize(&e.entry, &virtualGuid, nullptr, &e.interval, 7);
        MIGRtpsAppAck_assertVirtualWriter(appAck, &e.entry);
    }

private:
    struct Entry {
        MIGRtpsAppAckInterval interval;
        MIGRtpsAppAckPerVirtualWriter entry;
    };
    std::list<Entry> entries_;
};

class SrReaderAppAckTest : public SrReaderServiceTest {
protected:
    /* A reader with an AppAck period of 1 s and the given writers. */
    void matchWriters(uint32_t writers)
    {
        COMMENDSrReaderServiceReaderProperty p = readerProperty();
        p.disablePreemptiveNack = 1;
        p.appAckSamplesThreshold = 1;
        p.appAckPeriod = {1, 0};
        ASSERT_EQ(createReader(p), 1);
        for (uint32_t n = 1; n <= writers; ++n) ASSERT_EQ(assertWriter(n, writerProperty()), 1);
        sent().clear();
    }

    /* Answers per writer, in the order the writers are visited (by GUID). */
    void answerWith(std::vector<Answer> answers)
    {
        answers_ = answers;
        listener_.onGetAppAck = [this](const void *, MIGRtpsAppAck *out, VRAKWorker *) -> int32_t {
            const size_t i = (size_t)listener_.count("onGetAppAck") - 1;
            const Answer a = i < answers_.size() ? answers_[i] : Answer::Empty;
            if (a == Answer::Filled) filled_.fill(out);
            return a == Answer::Fail ? 0 : 1;
        };
    }

    /* Runs the reader's flush event as the generator would at now. */
    int32_t flush(ORXNtpTime *newTime)
    {
        const PostedEvent *event = nullptr;
        for (const auto &p : posted()) {
            if (p.listener == &service_->appAckFlushEventListener.parent) event = &p;
        }
        EXPECT_NE(event, nullptr);
        if (event == nullptr) return -1;
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, event->cookie.data(), event->cookie.size());
        const ORXNtpTime t = now(), snooze = {0, 0};
        ORXNtpTime newSnooze = {9, 9};
        return COMMENDSrReaderService_onAppAckFlushPeriodicEvent(&service_->appAckFlushEventListener.parent, newTime,
                                                                 &newSnooze, &t, &t, &snooze, &cookie, worker_);
    }

    int appAcksSent()
    {
        int n = 0;
        for (const auto &m : sent()) {
            for (const auto &s : reliabilitytest::submessagesOf(m.bytes)) n += s.id == APP_ACK_ID ? 1 : 0;
        }
        return n;
    }

    int32_t flushPosted()
    {
        COMMENDSrReaderServiceReaderRW rw;
        EXPECT_TRUE(readerArea(&rw));
        return rw.appAckFlushEventPosted;
    }

    using PostedEvent = reliabilitytest::PostedEvent;
    std::vector<Answer> answers_;
    FilledAppAck filled_;
};

/* ---- The flush event ------------------------------------------------------------------ */

struct FlushCase {
    const char *name;
    std::vector<Answer> answers; /* one per writer */
    bool failSends;
    bool rearms;
    int appAcks;
};

void PrintTo(const FlushCase &c, std::ostream *os) { *os << c.name; }

class SrReaderFlushTest : public SrReaderAppAckTest, public ::testing::WithParamInterface<FlushCase> {};

/* The event re-arms one period later while some writer was served (sent,
 * or nothing to send); otherwise it clears the reader's flag and stops. */
TEST_P(SrReaderFlushTest, FlushRearmsWhileSomeWriterIsServed)
{
    const FlushCase &c = GetParam();
    matchWriters((uint32_t)c.answers.size());
    ASSERT_EQ(flushPosted(), 1);
    answerWith(c.answers);
    sendPort().failSends(c.failSends);
    ORXNtpTime newTime = {0, 0};
    int32_t rearm = 0;
    {
        logtest::ScopedSilence quiet;
        rearm = flush(&newTime);
    }
    sendPort().failSends(false);
    EXPECT_EQ(rearm, c.rearms ? 1 : 0);
    EXPECT_EQ(listener_.count("onGetAppAck"), (int)c.answers.size()) << "every writer is asked";
    EXPECT_EQ(appAcksSent(), c.appAcks);
    EXPECT_EQ(flushPosted(), c.rearms ? 1 : 0);
    if (c.rearms) {
        const ORXNtpTime expected = {now().sec + 1, now().frac};
        EXPECT_EQ(newTime.sec, expected.sec);
        EXPECT_EQ(newTime.frac, expected.frac);
    }
}

const FlushCase FLUSH_CASES[] = {
    {"EmptyAppAcksRearmWithoutSending", {Answer::Empty, Answer::Empty}, false, true, 0},
    {"FilledAppAcksAreSent", {Answer::Filled, Answer::Filled}, false, true, 2},
    {"OneServedWriterIsEnough", {Answer::Fail, Answer::Filled}, false, true, 1},
    {"FailedRequestsStop", {Answer::Fail, Answer::Fail}, false, false, 0},
    {"FailedSendsStop", {Answer::Filled}, true, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderFlushTest, ::testing::ValuesIn(FLUSH_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

TEST_F(SrReaderAppAckTest, NoFlushEventWithoutSamplesThreshold)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    p.disablePreemptiveNack = 1;
    p.appAckSamplesThreshold = 0;
    p.appAckPeriod = {1, 0};
    ASSERT_EQ(createReader(p), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    for (const auto &event : posted()) EXPECT_NE(event.listener, &service_->appAckFlushEventListener.parent);
}

/* ---- sendAppAck ------------------------------------------------------------------------ */

struct SendCase {
    const char *name;
    Answer appAck; /* Fail: not used */
    uint32_t writer;
    bool failSends;
    bool staleReader;
    int32_t result;
    int32_t failure;
    int appAcks;
};

void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

class SrReaderSendAppAckTest : public SrReaderAppAckTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SrReaderSendAppAckTest, FailureCodeSaysWhetherItWasSent)
{
    const SendCase &c = GetParam();
    matchWriters(1);
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    MIGRtpsAppAck appAck;
    memset(&appAck, 0, sizeof(appAck));
    MIGRtpsAppAck_setFromList(&appAck, &list);
    if (c.appAck == Answer::Filled) filled_.fill(&appAck);
    if (c.staleReader) {
        ASSERT_EQ(service_->parent.destroyReader(&service_->parent, READER_ID, worker_), 1);
    }
    sendPort().failSends(c.failSends);
    MIGRtpsGuid guid = writerGuid(c.writer);
    int32_t failure = -1;
    int32_t result = 0;
    {
        logtest::ScopedSilence quiet;
        result = service_->parent.sendAppAck(&service_->parent, &failure, &readerWR_, &guid, &appAck, worker_);
    }
    sendPort().failSends(false);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(appAcksSent(), c.appAcks);
}

const SendCase SEND_CASES[] = {
    {"Sent", Answer::Filled, 1, false, false, 1, 0, 1},
    {"EmptyAppAckSendsNothing", Answer::Empty, 1, false, false, 1, 0, 0},
    {"UnknownWriter", Answer::Filled, 2, false, false, 0, 1, 0},
    {"SendFails", Answer::Filled, 1, true, false, 0, 1, 0},
    {"StaleReaderReference", Answer::Filled, 1, false, true, 0, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SrReaderSendAppAckTest, ::testing::ValuesIn(SEND_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* The APP_ACK on the wire carries the writer, the virtual writer and the
 * interval the presentation layer gave. */
TEST_F(SrReaderAppAckTest, AppAckCarriesTheAcknowledgedInterval)
{
    matchWriters(1);
    answerWith({Answer::Filled});
    ORXNtpTime newTime;
    ASSERT_EQ(flush(&newTime), 1);
    ASSERT_EQ(sent().size(), 1u);
    std::string body;
    for (const auto &s : reliabilitytest::submessagesOf(sent()[0].bytes)) {
        if (s.id == APP_ACK_ID) body = s.bytes.substr(4);
    }
    ASSERT_GE(body.size(), 56u) << "ids, count, one entry of one interval";
    EXPECT_EQ(body.substr(0, 4), reliabilitytest::be32(READER_ID));
    EXPECT_EQ(body.substr(4, 4), reliabilitytest::be32(writerGuid(1).objectId));
    EXPECT_NE(body.find(reliabilitytest::be32(0x44444444u)), std::string::npos) << "the virtual writer";
    EXPECT_NE(body.find(reliabilitytest::le32({0, 1, 0, 5})), std::string::npos) << "SNs 1 to 5";
}

/* ---- Statistics ------------------------------------------------------------------------- */

class SrReaderStatisticsTest : public SrReaderServiceTest {
protected:
    void SetUp() override
    {
        SrReaderServiceTest::SetUp();
        ASSERT_EQ(createReader(readerProperty()), 1);
        ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    }
};

/* Reading with clear keeps the totals and zeroes every change; a second
 * read sees zero changes. */
TEST_F(SrReaderStatisticsTest, LocalReaderClearZeroesTheChangesOnly)
{
    COMMENDLocalReaderStatistics in;
    int64_t *words = reinterpret_cast<int64_t *>(&in);
    for (size_t i = 0; i < sizeof(in) / sizeof(int64_t); ++i) words[i] = (int64_t)(i + 1);
    COMMENDReaderService *s = &service_->parent;
    ASSERT_EQ(s->setLocalReaderStatistics(s, &in, &readerWR_, worker_), 1);

    COMMENDLocalReaderStatistics first, second;
    ASSERT_EQ(s->getLocalReaderStatistics(s, &first, &readerWR_, 1, worker_), 1);
    EXPECT_EQ(memcmp(&first, &in, sizeof(in)), 0) << "the record as it was set";
    ASSERT_EQ(s->getLocalReaderStatistics(s, &second, &readerWR_, 0, worker_), 1);
    const COMMENDStatisticsCounterPair *pairs = &second.received_sample_count;
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(pairs[i].total, 2 * i + 1) << "pair " << i;
        EXPECT_EQ(pairs[i].change, 0) << "pair " << i;
    }
    EXPECT_EQ(second.sent_nack_fragment_bytes, in.sent_nack_fragment_bytes) << "single counters stay";
}

TEST_F(SrReaderStatisticsTest, MatchedPublicationClearZeroesTheChangesOnly)
{
    COMMENDMatchedPublicationStatistics in;
    memset(&in, 0, sizeof(in));
    COMMENDStatisticsCounterPair *pairs = &in.received_sample_count;
    for (int i = 0; i < 13; ++i) pairs[i] = {100 + i, 1 + i};
    in.last_available_sample_sequence_number = {0, 42};
    in.sent_nack_fragment_count = 9;
    COMMENDReaderService *s = &service_->parent;
    const MIGRtpsGuid guid = writerGuid(1);
    ASSERT_EQ(s->setMatchedPublicationStatistics(s, &in, &guid, &readerWR_, worker_), 1);

    COMMENDMatchedPublicationStatistics first, second;
    ASSERT_EQ(s->getMatchedPublicationStatistics(s, &first, &guid, &readerWR_, 1, worker_), 1);
    EXPECT_EQ(memcmp(&first, &in, sizeof(in)), 0);
    ASSERT_EQ(s->getMatchedPublicationStatistics(s, &second, &guid, &readerWR_, 0, worker_), 1);
    const COMMENDStatisticsCounterPair *after = &second.received_sample_count;
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(after[i].total, 100 + i);
        EXPECT_EQ(after[i].change, 0);
    }
    EXPECT_EQ(second.last_available_sample_sequence_number.low, 42u);
    EXPECT_EQ(second.sent_nack_fragment_count, 9);
}

TEST_F(SrReaderStatisticsTest, UnmatchedWriterSucceedsWithoutOutput)
{
    COMMENDMatchedPublicationStatistics out;
    memset(&out, 0xAB, sizeof(out));
    const COMMENDMatchedPublicationStatistics untouched = out;
    const MIGRtpsGuid other = writerGuid(7);
    COMMENDReaderService *s = &service_->parent;
    EXPECT_EQ(s->getMatchedPublicationStatistics(s, &out, &other, &readerWR_, 1, worker_), 1);
    EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0);
    EXPECT_EQ(s->setMatchedPublicationStatistics(s, &out, &other, &readerWR_, worker_), 1);
}

TEST_F(SrReaderStatisticsTest, ReassertedWriterStartsAtZero)
{
    COMMENDMatchedPublicationStatistics in;
    memset(&in, 0, sizeof(in));
    in.sent_ack_count = {5, 5};
    COMMENDReaderService *s = &service_->parent;
    const MIGRtpsGuid guid = writerGuid(1);
    ASSERT_EQ(s->setMatchedPublicationStatistics(s, &in, &guid, &readerWR_, worker_), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    COMMENDMatchedPublicationStatistics out;
    ASSERT_EQ(s->getMatchedPublicationStatistics(s, &out, &guid, &readerWR_, 0, worker_), 1);
    EXPECT_EQ(out.sent_ack_count.total, 0);
}

TEST_F(SrReaderStatisticsTest, StaleReaderReferenceFails)
{
    COMMENDReaderService *s = &service_->parent;
    ASSERT_EQ(s->destroyReader(s, READER_ID, worker_), 1);
    COMMENDLocalReaderStatistics local;
    COMMENDMatchedPublicationStatistics matched;
    const MIGRtpsGuid guid = writerGuid(1);
    logtest::ScopedSilence quiet;
    EXPECT_EQ(s->getLocalReaderStatistics(s, &local, &readerWR_, 0, worker_), 0);
    EXPECT_EQ(s->setLocalReaderStatistics(s, &local, &readerWR_, worker_), 0);
    EXPECT_EQ(s->getMatchedPublicationStatistics(s, &matched, &guid, &readerWR_, 0, worker_), 0);
}

} // namespace
