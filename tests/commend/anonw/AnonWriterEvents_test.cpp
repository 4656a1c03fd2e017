/* The periodic events of anonymous writers on a passive event generator and
 * a stopped mock clock: what each fires, when it is posted again, and how
 * property changes and destruction end the events posted before. */
#include "commend/anonw/AnonWriterTestSupport.h"
#include "log/common/Log.h"
#include "osapi/context/Context.h"

namespace anonwtest {
namespace {

using EventsTest = AnonWriterFixture;

std::vector<Submessage> heartbeats(const std::vector<faketransport::SentMessage> &sent)
{
    std::vector<Submessage> out;
    for (const auto &m : sent) {
        for (const Submessage &s : parse(m.bytes).all(MIG_RTPS_HEARTBEAT)) {
            out.push_back(s);
        }
    }
    return out;
}

TEST_F(EventsTest, BroadcastSendsTheNewestSampleOnceThereIsOneAndStopsWhenTheHistoryHasNone)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults(); // 30 s, newest sample
    const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
    EXPECT_EQ(pendingEvents(), 1); // the broadcast only: no liveliness, no domain broadcast

    fireAfter(30); // no reader yet: nothing to send, re-armed
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(pendingEvents(), 1);

    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);
    fireAfter(30); // nothing written yet (lastSn below firstSn)
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(loans_, 0);
    EXPECT_EQ(pendingEvents(), 1);

    const VRAKSequenceNumber first = {0, 1}, last = {0, 1};
    ASSERT_EQ(service_->parent.stateChanged(&service_->parent, &writer, &first, &last, &first, &last, worker_), 1);
    fireAfter(29);
    EXPECT_TRUE(takeSent().empty());
    fireAfter(1);
    std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u) << cfgtest::allLogged();
    const std::vector<Submessage> data = parse(sent[0].bytes).all(MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].objectIdAt(4), 0u);        // no reader id: periodic sends are undirected
    EXPECT_EQ(data[0].objectIdAt(8), ANNOUNCER); // writer id
    EXPECT_EQ(data[0].word(16), 1u);             // sequence number, low
    EXPECT_EQ(loans_, 1);
    EXPECT_EQ(returns_, 1);
    EXPECT_EQ(pendingEvents(), 1);

    historyEmpty_ = true;
    fireAfter(30);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(pendingEvents(), 0);
}

/* A listener that leaves the sequence numbers as given when nothing newer
 * is stored (the presentation layer's) keeps the writer's last sequence
 * number: the newest sample goes out at every period, and the liveliness
 * HEARTBEAT still names it. */
TEST_F(EventsTest, BroadcastRepeatsWhenTheListenerLeavesTheSequenceNumbersAsGiven)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.livelinessPeriod = {100, 0};
    const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);
    setSample(3, "announcement");
    snLeftAsGiven_ = true;
    const VRAKSequenceNumber first = {0, 1}, last = {0, 3};
    ASSERT_EQ(service_->parent.stateChanged(&service_->parent, &writer, &first, &last, &first, &last, worker_), 1);
    for (int period = 1; period <= 3; ++period) {
        fireAfter(30);
        const std::vector<faketransport::SentMessage> sent = takeSent();
        ASSERT_EQ(sent.size(), 1u) << "period " << period << "\n" << cfgtest::allLogged();
        const std::vector<Submessage> data = parse(sent[0].bytes).all(MIG_RTPS_DATA);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].word(16), 3u); // sequence number, low
        EXPECT_EQ(pendingEvents(), 2);   // broadcast and liveliness
    }
    EXPECT_EQ(loans_, 3);
    EXPECT_EQ(returns_, 3);
    fireAfter(10); // the liveliness event at 100 s
    const std::vector<Submessage> hb = heartbeats(takeSent());
    ASSERT_EQ(hb.size(), 1u) << cfgtest::allLogged();
    EXPECT_EQ(hb[0].word(12), 1u); // first sequence number, low
    EXPECT_EQ(hb[0].word(20), 3u); // last sequence number, low
}

TEST_F(EventsTest, HeartbeatBroadcastCountsUpAndLivelinessCarriesTheLivelinessFlag)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.sendsDataPeriodically = 0;
    p.broadcastPeriod = {10, 0};
    p.livelinessPeriod = {4, 0};
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);

    /* 0..20 s: liveliness at 4, 8, 12, 16, 20; broadcast at 10 and 20. */
    std::vector<Submessage> all;
    for (int i = 0; i < 20; ++i) {
        fireAfter(1);
        for (const Submessage &s : heartbeats(takeSent())) {
            all.push_back(s);
        }
    }
    int liveliness = 0, broadcast = 0;
    uint32_t lastCount = 0;
    for (const Submessage &s : all) {
        (s.flags & 0x04) ? ++liveliness : ++broadcast;
        EXPECT_EQ(s.flags & 0x02, 0x02);  // final
        EXPECT_GT(s.word(24), lastCount); // one count for both kinds, always growing
        lastCount = s.word(24);
    }
    EXPECT_EQ(liveliness, 5);
    EXPECT_EQ(broadcast, 2);
    EXPECT_EQ(loans_, 0);
}

TEST_F(EventsTest, ZeroPeriodsPostNoEvent)
{
    /* A zero broadcast period disables every periodic event for good. */
    COMMENDAnonWriterServiceWriterProperty off = defaults();
    off.broadcastPeriod = {0, 0};
    off.livelinessPeriod = {1, 0};
    const VRAKWeakReference quiet = createWriter(USER_WRITER, &off);
    EXPECT_EQ(pendingEvents(), 0);
    COMMENDAnonWriterServiceWriterProperty later = defaults();
    later.livelinessPeriod = {2, 0};
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &quiet, &later, worker_), 1);
    EXPECT_EQ(pendingEvents(), 0);
    EXPECT_EQ(service_->parent.assertLiveliness(&service_->parent, &quiet, worker_), 1);
    EXPECT_TRUE(takeSent().empty());

    /* A zero liveliness period is no liveliness event (it would re-arm at
     * the instant it fires, for ever), at creation and when set later. */
    COMMENDAnonWriterServiceWriterProperty zeroLiveliness = defaults();
    zeroLiveliness.livelinessPeriod = {0, 0};
    const VRAKWeakReference w = createWriter(0x00000202u, &zeroLiveliness);
    EXPECT_EQ(pendingEvents(), 1); // its broadcast
    COMMENDAnonWriterServiceWriterProperty withLiveliness = zeroLiveliness;
    withLiveliness.livelinessPeriod = {3, 0};
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &w, &withLiveliness, worker_), 1);
    EXPECT_EQ(pendingEvents(), 2);
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &w, &zeroLiveliness, worker_), 1);
    fireAfter(3); // the old liveliness event finds a newer generation and ends
    EXPECT_EQ(pendingEvents(), 1);
    fireAfter(0);
    EXPECT_EQ(pendingEvents(), 1);
}

TEST_F(EventsTest, SettingTheSamePropertyTwicePostsNothingTheSecondTime)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    p.broadcastPeriod = {5, 0};
    p.livelinessPeriod = {7, 0};
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &writer, &p, worker_), 1);
    const int32_t after = pendingEvents();
    EXPECT_EQ(after, 3); // the first broadcast event, the new one and liveliness
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &writer, &p, worker_), 1);
    EXPECT_EQ(pendingEvents(), after);
    fireAfter(30); // the first broadcast event is of an old generation: dropped
    fireAfter(30);
    EXPECT_EQ(pendingEvents(), 2);
}

TEST_F(EventsTest, ChangingTheDomainBroadcastLocatorMovesTheDestinationAndSendsAtOnce)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.domainBroadcastPeriod = {10, 0};
    p.domainBroadcastLocator = fakeLocator(7600, "239.255.0.1");
    const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
    EXPECT_TRUE(senderHas(p.domainBroadcastLocator));
    EXPECT_EQ(pendingEvents(), 2);
    const VRAKSequenceNumber first = {0, 1};
    ASSERT_EQ(service_->parent.stateChanged(&service_->parent, &writer, &first, &first, &first, &first, worker_), 1);

    fireAfter(10);
    std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u) << cfgtest::allLogged();
    EXPECT_EQ(sent[0].port, 7600u);
    EXPECT_EQ(parse(sent[0].bytes).protocol, "RTPX");

    COMMENDAnonWriterServiceWriterProperty moved = p;
    moved.domainBroadcastLocator = fakeLocator(7601, "239.255.0.2");
    ASSERT_EQ(service_->parent.setWriterProperty(&service_->parent, &writer, &moved, worker_), 1);
    EXPECT_FALSE(senderHas(p.domainBroadcastLocator));
    EXPECT_TRUE(senderHas(moved.domainBroadcastLocator));
    fireAfter(0);
    sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].port, 7601u);
    fireAfter(10); // the event on the old locator ended; the new one re-armed
    sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].port, 7601u);
    EXPECT_EQ(loans_, returns_);
}

TEST_F(EventsTest, DestroyingAWriterEndsItsEventsAndGivesBackItsDestinations)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.livelinessPeriod = {5, 0};
    p.domainBroadcastPeriod = {5, 0};
    p.domainBroadcastLocator = fakeLocator(7600, "239.255.0.1");
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);
    EXPECT_EQ(pendingEvents(), 3);

    ASSERT_EQ(service_->parent.destroyWriter(&service_->parent, USER_WRITER, worker_), 1);
    writers_.clear();
    EXPECT_FALSE(senderHas(fakeLocator(7401)));
    EXPECT_FALSE(senderHas(p.domainBroadcastLocator));
    logtest::clearCaptured();
    fireAfter(30);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(pendingEvents(), 0);
    EXPECT_EQ(cfgtest::countLogged("!goto WR"), 0); // a gone writer's events end silently
}

} // namespace
} // namespace anonwtest

namespace anonwtest {
namespace {

/* The writer sample listener as the fixture has it, which also notes the
 * category flags of the worker's logging context each time the writer asks
 * for its newest sample (that is, while the broadcast runs). */
class CategoryTest : public AnonWriterFixture {
protected:
    void SetUp() override
    {
        AnonWriterFixture::SetUp();
        listener_.onDataRequest = spyingDataRequest;
        savedContext_ = worker_->activityContext;
        worker_->activityContext = &context_;
    }
    void TearDown() override
    {
        worker_->activityContext = savedContext_;
        AnonWriterFixture::TearDown();
    }

    static int32_t spyingDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                     int32_t *foundOut, const VRAKSequenceNumber *a, VRAKSequenceNumber *snInOut,
                                     const VRAKSequenceNumber *b, VRAKSequenceNumber *secondSnInOut, void *c,
                                     const void *d, const VRAKSequenceNumber *e, const MIGRtpsGuid *f, int32_t g,
                                     void *h, void *i, int32_t j, VRAKWorker *worker)
    {
        auto *self = static_cast<CategoryTest *>(l->userData);
        self->seenFlags_.push_back(worker->activityContext->categoryFlags);
        return onDataRequest(l, sampleOut, foundOut, a, snInOut, b, secondSnInOut, c, d, e, f, g, h, i, j, worker);
    }

    ORXOsapiContext context_{};
    ORXOsapiContext *savedContext_ = nullptr;
    std::vector<uint32_t> seenFlags_;
};

TEST_F(CategoryTest, TheParticipantAnnouncementBroadcastRunsInTheDiscoveryCategoryAndRestoresTheFlags)
{
    const struct {
        const char *name;
        uint32_t objectId;
        bool discovery;
    } cases[] = {
        {"participant announcer", COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER, true},
        {"secure participant announcer", COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER_SECURE, true},
        {"stateless message writer", COMMEND_ANON_WRITER_OBJECT_ID_STATELESS_MESSAGE, false},
        {"user writer", USER_WRITER, false},
    };
    uint32_t reader = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        COMMENDAnonWriterServiceWriterProperty p = defaults();
        p.broadcastPeriod = {10, 0};
        const VRAKWeakReference writer = createWriter(c.objectId, &p);
        LocatorList one;
        one.add(fakeLocator(7400 + reader));
        ASSERT_EQ(assertReader(writer, readerGuid(reader++), one.full()), 1);
        ASSERT_EQ(write(writer), 1);
        takeSent();

        /* A category set before stays; the discovery bit is there only
         * while the handler runs. */
        context_.categoryFlags = ORX_LOG_CATEGORY_USER;
        seenFlags_.clear();
        fireAfter(10);
        EXPECT_FALSE(takeSent().empty());
        ASSERT_FALSE(seenFlags_.empty());
        for (uint32_t flags : seenFlags_) {
            EXPECT_EQ(flags, ORX_LOG_CATEGORY_USER | (c.discovery ? ORX_LOG_CATEGORY_DISCOVERY : 0u));
        }
        EXPECT_EQ(context_.categoryFlags, ORX_LOG_CATEGORY_USER);
        COMMENDAnonWriterService_destroyWriter(&service_->parent, c.objectId, worker_);
        writers_.clear();
        cleanup();
    }
}

} // namespace
} // namespace anonwtest
