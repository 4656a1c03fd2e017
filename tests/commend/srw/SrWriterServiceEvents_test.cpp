/* The reliable writer's timed events on the stopped clock: periodic
 * heartbeats and what they decide about silent readers, the send window's
 * two rules, the acknowledgement-state event's keep duration, and the merge
 * of NACK sets. */
#include <gtest/gtest.h>

#include <vector>

#include "SrWriterServiceAckTestSupport.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "support/ParamName.h"

namespace {

using namespace srwacktest;

// Counts HEARTBEAT submessages (id 0x07), not messages: one message carrying two counts twice. The
// recorded messages accumulate through a test, so the result is a running total, and callers
// compare it with an earlier total or with the number of events so far.
int heartbeatsSent(const std::vector<reliabilitytest::SentMessage> &messages)
{
    int n = 0;
    for (const auto &m : messages) {
        for (const auto &s : reliabilitytest::submessagesOf(m.bytes)) n += s.id == 0x07 ? 1 : 0;
    }
    return n;
}

// Most tests here set up a writer and reader state, move the stopped clock one period at a time,
// and then read the recorded messages and the per-reader counters. Tests that need the listener's
// return value or the next time it asks for fire the heartbeat listener directly instead.
class HeartbeatTest : public SrWriterAckFixture {
protected:
    /* A writer of p (heartbeat period 30 s, late joiners every second)
     * that wrote 10..12, and a transient-local reader that joined late and
     * asked for the history from 3 on. */
    VRAKWeakReference lateJoinerAskingFrom3(COMMENDSrWriterServiceWriterProperty p)
    {
        // These two periods replace whatever the caller put in p. With the periodic heartbeat 30 s
        // away, a test that runs for a few seconds sees only the late-joiner event.
        p.heartbeatPeriod = {30, 0};
        p.lateJoinerHeartbeatPeriod = {1, 0};
        createWriter(p, 1, 12, 10);
        ReaderSpec spec;
        // The reader starts as if it were behind on 10..12 only; the ACKNACK below is what moves
        // its demand back to 3.
        spec.lowestUnackedSn = sn(10);
        spec.highestSnSent = 12;
        spec.durabilityKind = 1;
        const VRAKWeakReference r = addReader(spec);
        modifyReader(r,
                     [](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->lateJoinerTargetSn = sn(12); });
        AckNack ack;
        ack.flags = 0x02;
        // The base names the first number still missing, so this asks for everything from 3 and
        // makes the writer post its late-joiner event.
        ack.base = sn(3); /* it wants the history from 3 on */
        receiveAck(ack);
        return r;
    }
    /* A writer with a one-second heartbeat that wrote 1..5; without the
     * back-off of unanswered readers, so that each event sends one. */
    void writerWithRetries(int32_t retries)
    {
        // All three periods are equal, so whichever one is in force, advancing the clock by one
        // second makes exactly one event due.
        COMMENDSrWriterServiceWriterProperty p = defaults();
        p.heartbeatPeriod = p.fastHeartbeatPeriod = p.lateJoinerHeartbeatPeriod = {1, 0};
        p.maxHeartbeatRetries = retries;
        p.maxHeartbeatBackoff = {0, 0};
        createWriter(p, 1, 5, 1);
    }
    void oneEvent()
    {
        // The clock moves only when told to, so it must be advanced before the due events are
        // fired.
        advance({1, 0});
        fireDue();
    }

public:
    // Public because heartbeatSeconds() is a free function and cannot reach the fixture's
    // protected members.
    void tick() { oneEvent(); }
    std::vector<reliabilitytest::SentMessage> sentMessages() { return sent(); }
};

/* Never heard from since its assertion, the reader has every sample carry
 * a HEARTBEAT until the writer gives up on it: a matched reader that never
 * answers would otherwise cost every later sample its HEARTBEAT. */
TEST_F(HeartbeatTest, AReaderThatNeverAnswersBecomesInactiveAfterTheMaximumRetries)
{
    // The maximum is exceeded, not reached: events one to three raise the count to 1, 2 and 3 with
    // the reader still active, and the fourth gives up on it.
    writerWithRetries(3);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    // This is what puts the reader among those awaiting a first acknowledgement, which the
    // writer's count of 1 below confirms.
    spec.heardFrom = false;
    const VRAKWeakReference r = addReader(spec);
    for (int event = 1; event <= 3; ++event) {
        oneEvent();
        EXPECT_EQ(event, reader(r).heartbeatsWithoutProgress);
        EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) << "event " << event;
    }
    EXPECT_EQ(3, heartbeatsSent(sent()));
    EXPECT_EQ(1, writer().readersAwaitingFirstAck);
    oneEvent();
    EXPECT_FALSE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) << "the fourth event gives up";
    EXPECT_EQ(1, listener_.count("onRemoteReaderInactive"));
    EXPECT_EQ(0, writer().activeRemoteReaderCount);
    EXPECT_EQ(1, writer().inactiveRemoteReaderCount);
    EXPECT_EQ(0, reader(r).awaitingFirstAck) << "given up on: no longer awaited";
    EXPECT_EQ(0, writer().readersAwaitingFirstAck);
    // The event that gives up still sends its HEARTBEAT, so four events make four in both the
    // writer's and the reader's statistics.
    EXPECT_EQ(4, writer().writerStatistics.sent_heartbeat_count);
    EXPECT_EQ(4, reader(r).matchedStatistics.sent_heartbeat_count);

    /* The heartbeat a peer gets: first available to highest announced,
     * not final, one count per event. */
    const auto subs = reliabilitytest::submessagesOf(sent().back().bytes);
    const MIGRtpsGuid g = readerGuid(1);
    // The object ids are big-endian; the numbers follow in little-endian as high and low words:
    // first 1 as {0, 1}, last 5 as {0, 5}, then the count. That makes 4 + 4 + 16 + 4 = 28 bytes,
    // the length the submessage header must carry.
    const std::string body =
        be32(g.objectId) + be32(WRITER_OID) + le32({0, 1, 0, 5}) + le32({(uint32_t)writer().heartbeatCount});
    // Without this flag the loop would pass on a message that has no HEARTBEAT at all.
    bool found = false;
    for (const auto &s : subs) {
        if (s.id != 0x07) continue;
        found = true;
        // Flags 0x01 mean little-endian with the final bit clear, so the reader has to answer. The
        // length is two bytes, low byte first: 28 and 0.
        EXPECT_EQ(reliabilitytest::hex(std::string("\x07\x01", 2) + (char)body.size() + '\0' + body),
                  reliabilitytest::hex(s.bytes));
    }
    EXPECT_TRUE(found);

    /* Its acknowledgement makes it active again. */
    AckNack ack;
    ack.flags = 0x02;
    // Base 3 acknowledges only 1 and 2. The reader is still behind on 3..5, yet any answer is
    // enough to make it active and clear its count.
    ack.base = sn(3);
    receiveAck(ack);
    EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(0, reader(r).heartbeatsWithoutProgress);
    // The reader already left this count when the writer gave up on it; taking it off a second
    // time here would give -1.
    EXPECT_EQ(0, writer().readersAwaitingFirstAck) << "the answer leaves the count alone";
}

TEST_F(HeartbeatTest, ReadersWithoutPositiveAcknowledgementsAndCaughtUpReadersAreNeverInactivated)
{
    // With a maximum of 0 the first unanswered event would already be one too many for an ordinary
    // reader, so neither reader can survive by staying within the limit.
    writerWithRetries(0);
    ReaderSpec silent, done;
    silent.n = 1;
    silent.lowestUnackedSn = sn(1);
    silent.highestSnSent = 5;
    silent.noPositiveAcks = 1;
    done.n = 2;
    // One past the last written number, 5: nothing is outstanding for this reader.
    done.lowestUnackedSn = sn(6);
    done.highestSnSent = 5;
    const VRAKWeakReference rs = addReader(silent), rd = addReader(done);
    // A count far above the maximum shows that being caught up is looked at before the limit, and
    // that the count is cleared rather than merely left to stand.
    modifyReader(rd, [](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->heartbeatsWithoutProgress = 9; });
    oneEvent();
    oneEvent();
    EXPECT_TRUE(reader(rs).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(0, reader(rs).heartbeatsWithoutProgress);
    EXPECT_TRUE(reader(rd).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(0, reader(rd).heartbeatsWithoutProgress) << "acknowledged everything: the count starts again";
    EXPECT_EQ(0, listener_.count("onRemoteReaderInactive"));
}

TEST_F(HeartbeatTest, ANegativeMaximumNeverGivesUp)
{
    // Twelve unanswered events all count, but a negative maximum is never compared as a limit, so
    // the reader stays active.
    writerWithRetries(-1);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    const VRAKWeakReference r = addReader(spec);
    for (int i = 0; i < 12; ++i) oneEvent();
    EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    EXPECT_EQ(12, reader(r).heartbeatsWithoutProgress);
}

TEST_F(HeartbeatTest, WithNoActiveReaderTheFirstUnacknowledgedNumberJumpsPastTheLast)
{
    writerWithRetries(3);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    // An inactive reader holds nothing back, although its lowest unacknowledged number is still 1.
    spec.active = false;
    addReader(spec);
    oneEvent();
    // With nobody to wait for, the first unacknowledged number becomes last + 1: 5 + 1 = 6. The
    // listener must hear of it exactly once and with the same number.
    EXPECT_TRUE(sameSn(sn(6), writer().firstUnackedSn));
    ASSERT_EQ(1u, listener_.firstUnackedSns.size());
    EXPECT_TRUE(sameSn(sn(6), listener_.firstUnackedSns[0]));
}

/* Nothing written (the queue reported): nothing to announce, so the event
 * lapses instead of re-arming; the first write posts it again. */
TEST_F(HeartbeatTest, AWriterThatWroteNothingLapsesWhileItsQueueIsReported)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.heartbeatPeriod = {1, 0};
    // A last number of 0 with a first of 1 describes an empty history. The writer is created
    // directly here because these numbers have to be passed one by one.
    const VRAKSequenceNumber zero = {0, 0};
    VRAKSequenceNumber one = sn(1);
    // This has to be in place before the event fires. It returns 1 and leaves both sequence
    // numbers as they were handed in.
    listener_.mutableSample()->onQueueUpdate = [](const COMMENDWriterSampleListener *, VRAKSequenceNumber *,
                                                  VRAKSequenceNumber *, const void *, VRAKWorker *) { return 1; };
    ASSERT_EQ(1, COMMENDSrWriterService_createWriter(&service_->base, &writer_, WRITER_OID, listener_.sample(),
                                                     listener_.activity(), listener_.status(), cookie_, &p, &one, &zero,
                                                     &one, &zero, &one, writerEa_, worker_));
    ReaderSpec spec;
    spec.active = false;
    addReader(spec);
    // The event is recognised by the writer's epoch, so the cookie must be built after the writer
    // exists and from its current value.
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {writer_, writer().heartbeatEventEpoch};
    ORXNtpTime next = {0, 0};
    // A return of 0 means the event is not to be posted again, and heartbeatIdle records that in
    // the writer. Firing the listener directly makes this answer visible.
    EXPECT_EQ(0, fire(service_->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next));
    EXPECT_EQ(1, writer().heartbeatIdle);
    EXPECT_TRUE(sent().empty());
    // Unlike the writer with samples and no active reader, an empty one has no number to jump
    // past, so the listener hears nothing.
    EXPECT_EQ(0, listener_.count("onFirstUnackedSnChange"));
}

TEST_F(HeartbeatTest, AnEventOfAnEarlierLifeOfTheWriterIsNotRearmed)
{
    writerWithRetries(3);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    // Without a reader that is behind, the event would lapse for lack of work, and a 0 for the
    // stale cookie would prove nothing about the epoch.
    addReader(spec); /* behind: the event has work */
    ORXNtpTime next = {0, 0};
    const COMMENDSrWriterServiceHeartbeatCookie current = {writer_, writer().heartbeatEventEpoch};
    EXPECT_EQ(1, fire(service_->sendHeartbeatListener, &current, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next));
    EXPECT_EQ(now().sec + 1, next.sec);
    // Same writer and same pending work as the cookie that was just re-armed; only the epoch
    // differs, by one. So the 0 below comes from the epoch alone.
    const COMMENDSrWriterServiceHeartbeatCookie stale = {writer_, current.heartbeatEventEpoch - 1};
    EXPECT_EQ(0, fire(service_->sendHeartbeatListener, &stale, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next));
}

/* A periodic heartbeat runs only while there is something to announce:
 * one that finds every sample acknowledged lapses (no re-arm) and says so;
 * one that sent keeps its period. (The write that follows posts it again:
 * SrWriterServiceWrite_test.) */
TEST_F(HeartbeatTest, AHeartbeatWithNothingToAnnounceLapses)
{
    // The second field counts units of 2^-32 s: 0x83126F is 8589935, and 8589935 / 4294967296 is
    // 0.002 s.
    const ORXNtpTime period = {0, 0x83126F}; /* 2 ms */
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.heartbeatPeriod = p.fastHeartbeatPeriod = p.lateJoinerHeartbeatPeriod = period;
    createWriter(p, 1, 5, 1);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    const VRAKWeakReference r = addReader(spec);
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {writer_, writer().heartbeatEventEpoch};
    // Checks that the return value and heartbeatIdle always say opposite things, and that a
    // re-armed event asks for exactly now plus one period. A failing ASSERT in here leaves only
    // the lambda; the test itself goes on.
    auto fireAndExpect = [&](bool rearmed, const char *what) {
        ORXNtpTime next = {0, 0}, expected;
        ASSERT_EQ(rearmed ? 1 : 0,
                  fire(service_->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next))
            << what;
        EXPECT_EQ(rearmed ? 0 : 1, writer().heartbeatIdle) << what;
        if (!rearmed) return;
        const ORXNtpTime at = now();
        ORXNtpTime_add(&expected, &at, &period);
        EXPECT_EQ(0, ORXNtpTime_compare(&expected, &next)) << what;
    };
    fireAndExpect(true, "a reader is behind: a heartbeat went out");
    EXPECT_EQ(1, heartbeatsSent(sent()));

    AckNack ack;
    ack.flags = 0x02;
    // Base 6 is last + 1, so 1..5 are all acknowledged and the next event finds nothing to
    // announce.
    ack.base = sn(6);
    receiveAck(ack);
    ASSERT_EQ(0, reader(r).heartbeatsWithoutProgress);
    fireAndExpect(false, "everything acknowledged");
    // Firing a lapsed event again must leave heartbeatIdle set and send nothing, so an extra
    // posting does no harm.
    fireAndExpect(false, "an event posted again with still nothing to announce");
    EXPECT_EQ(1, heartbeatsSent(sent())) << "the lapsed events send nothing";
}

/* Liveliness does not wait for the periodic heartbeat: with the event
 * lapsed (everything acknowledged), asserting it still sends a final
 * HEARTBEAT with the liveliness flag at once. */
TEST_F(HeartbeatTest, LivelinessIsAssertedWhileThePeriodicHeartbeatHasLapsed)
{
    writerWithRetries(3);
    ReaderSpec spec;
    // The reader has everything from the start, so the periodic event lapses without ever sending
    // and each HEARTBEAT seen later comes from the liveliness call.
    spec.lowestUnackedSn = sn(6);
    spec.highestSnSent = 5;
    addReader(spec);
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {writer_, writer().heartbeatEventEpoch};
    ORXNtpTime next = {0, 0};
    (void)fire(service_->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next); /* settles */
    ASSERT_EQ(0, fire(service_->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, &next));
    ASSERT_EQ(1, writer().heartbeatIdle);
    ASSERT_EQ(0, heartbeatsSent(sent()));
    ASSERT_EQ(1, COMMENDSrWriterService_assertLiveliness(&service_->base, &writer_, worker_));
    int liveliness = 0;
    for (const auto &m : sent()) {
        for (const auto &sub : reliabilitytest::submessagesOf(m.bytes)) {
            // Final is 0x02 and liveliness 0x04, and both must be set. The mask drops the
            // endianness bit: flags 0x07 & 0x06 give 0x06 and count, while 0x03 & 0x06 give 0x02
            // and do not.
            if (sub.id == 0x07 && (sub.flags & 0x06) == 0x06) ++liveliness; /* final and liveliness */
        }
    }
    EXPECT_EQ(1, liveliness);
}

TEST_F(HeartbeatTest, ReadersSharingAMulticastDestinationGetOneHeartbeatThere)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.heartbeatPeriod = {1, 0};
    p.sendMulticastPeriodicHeartbeats = 1;
    p.maxHeartbeatBackoff = {0, 0}; /* one each event */
    createWriter(p, 1, 5, 1);
    // A single locator record, in slot 500, that all three readers refer to. Each reader still has
    // its own number, state and retry count.
    const VRAKWeakReference shared = addLocator(500, true, 5);
    std::vector<VRAKWeakReference> readers;
    for (uint32_t n = 1; n <= 3; ++n) {
        ReaderSpec spec;
        spec.n = n;
        spec.lowestUnackedSn = sn(1);
        spec.highestSnSent = 5;
        spec.multicastLocator = shared;
        spec.multicastDestination = 500;
        readers.push_back(addReader(spec));
    }
    oneEvent();
    // Three readers are behind, but the shared destination is served once per event: one message
    // with one destination, not three copies to the same slot.
    ASSERT_EQ(1u, sent().size()) << "one message for the three readers";
    ASSERT_EQ(1u, sent()[0].destinations.size());
    EXPECT_EQ(500u, sent()[0].destinations[0].slot);
    EXPECT_EQ(1, heartbeatsSent(sent()));
    // Sharing the message does not share the bookkeeping: each reader must run out of retries on
    // its own.
    for (const auto &r : readers) EXPECT_EQ(1, reader(r).heartbeatsWithoutProgress) << "each still counts the event";
    oneEvent();
    EXPECT_EQ(2, heartbeatsSent(sent())) << "and one again the next event";
}

/* Appends to *at the seconds, from the start, at which events fired once
 * a second sent a HEARTBEAT. */
void heartbeatSeconds(HeartbeatTest &t, int seconds, std::vector<int> *at)
{
    // Seconds are counted from this call, not from the start of the test, so a second run begins
    // at 1 again. A second with several HEARTBEATs is listed once.
    for (int s = 1; s <= seconds; ++s) {
        const int before = heartbeatsSent(t.sentMessages());
        t.tick();
        // The list is appended to, never cleared; a caller that wants a fresh run clears it first.
        if (heartbeatsSent(t.sentMessages()) > before) at->push_back(s);
    }
}

/* A reader that leaves the periodic HEARTBEATs unanswered gets them at
 * the period for four events without progress (a lossy link drops an
 * answer now and then), then each next one after twice the spacing of
 * the last, up to the writer's maxHeartbeatBackoff; it still counts every
 * event towards its retries. An ACKNACK brings it back to the period. */
TEST_F(HeartbeatTest, PeriodicHeartbeatsToASilentReaderBackOffAndAnAnswerBringsThemBack)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.heartbeatPeriod = p.fastHeartbeatPeriod = p.lateJoinerHeartbeatPeriod = {1, 0};
    // Without a limit the reader stays active through all 40 events, so the gaps come from the
    // back-off and not from giving up.
    p.maxHeartbeatRetries = -1;
    p.maxHeartbeatBackoff = {8, 0};
    createWriter(p, 1, 5, 1);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    const VRAKWeakReference r = addReader(spec);
    std::vector<int> at;
    heartbeatSeconds(*this, 40, &at);
    // The HEARTBEAT at 5 s is the last at the period. Then the spacing doubles: 5 + 2 = 7, 7 + 4 =
    // 11, 11 + 8 = 19. From there 8 s is the widest allowed, giving 27 and 35; the next would be
    // at 43, after the run.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 7, 11, 19, 27, 35}), at)
        << "at the period for four events, then 2 s, 4 s, then 8 s apart";
    EXPECT_EQ(40, reader(r).heartbeatsWithoutProgress) << "every event counts, sent or not";

    AckNack ack;
    ack.flags = 0x02;
    // Base 1 acknowledges nothing, so the reader remains behind and the writer still has something
    // to announce. Only the fact that it answered can end the back-off.
    ack.base = sn(1); /* heard from, still wanting everything */
    receiveAck(ack);
    at.clear();
    heartbeatSeconds(*this, 6, &at);
    // The sixth second is silent because the spacing has doubled again. This is the opening of the
    // first run, which shows the count restarted from zero.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), at) << "the answer brought back the period, and the count";
}

/* A reader without positive acknowledgements never answers by design and
 * learns what it missed from the periodic HEARTBEATs: it gets one each
 * period. */
TEST_F(HeartbeatTest, AReaderWithoutPositiveAcknowledgementsKeepsThePeriod)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.heartbeatPeriod = p.fastHeartbeatPeriod = p.lateJoinerHeartbeatPeriod = {1, 0};
    p.maxHeartbeatBackoff = {8, 0};
    createWriter(p, 1, 5, 1);
    ReaderSpec spec;
    spec.lowestUnackedSn = sn(1);
    spec.highestSnSent = 5;
    // The only difference from an ordinary silent reader; the 8 s back-off stays configured for
    // the writer.
    spec.noPositiveAcks = 1;
    addReader(spec);
    std::vector<int> at;
    // Six seconds is the shortest run that tells the two apart, as a reader under back-off first
    // misses its HEARTBEAT at second 6.
    heartbeatSeconds(*this, 6, &at);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), at);
}

/* The late-joiner event backs off the same way towards a late joiner that
 * stopped answering (after four events without progress), and still
 * counts each event towards its retries. */
TEST_F(HeartbeatTest, LateJoinerHeartbeatsToASilentReaderBackOff)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.maxHeartbeatRetries = 6;
    // The helper sets the periods but keeps these two values. Twice the 30 s period would be 60 s,
    // so the 4 s maximum decides: after the one at second 5, the next would come at second 9.
    p.maxHeartbeatBackoff = {4, 0};
    const VRAKWeakReference r = lateJoinerAskingFrom3(p);
    std::vector<int> at;
    heartbeatSeconds(*this, 6, &at);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), at)
        << "at the period for four events; then twice the 30 s period in force, so the widest, 4 s";
    // Five HEARTBEATs went out but six events ran, and it is the events that count. Six equals the
    // maximum, so the reader is still active; the seventh event exceeds it.
    EXPECT_EQ(6, reader(r).heartbeatsWithoutProgress);
    EXPECT_TRUE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE);
    heartbeatSeconds(*this, 1, &at);
    EXPECT_FALSE(reader(r).readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE)
        << "given up on after its retries, as without the back-off";
}

TEST_F(HeartbeatTest, ALateJoinerGetsHeartbeatsUntilItCaughtUp)
{
    const VRAKWeakReference r = lateJoinerAskingFrom3(defaults());
    ASSERT_EQ(1, writer().lateJoinerHeartbeatPending);

    // The reader stays silent in this loop, so the event must keep both sending and re-arming
    // itself.
    for (int event = 1; event <= 2; ++event) {
        advance({1, 0});
        fireDue();
        EXPECT_EQ(event, heartbeatsSent(sent())) << "one heartbeat per late-joiner event";
        EXPECT_EQ(1, writer().lateJoinerHeartbeatPending);
    }
    AckNack ack;
    ack.flags = 0x02;
    // This acknowledges the history 3..9. Numbers 10..12 are still unacknowledged, yet that is
    // enough to end the late-joiner HEARTBEATs.
    ack.base = sn(10);
    // An ACKNACK's count tells a new one from a repeated one, so the second must carry a higher
    // number than the first.
    ack.count = 2; /* after the first, the fixture's */
    receiveAck(ack);
    // The event that was already posted still runs once more. It finds the reader caught up, sends
    // nothing and clears the pending flag.
    advance({1, 0});
    fireDue();
    EXPECT_EQ(0, reader(r).lateJoinerHeartbeatNeeded) << "caught up with the writer";
    EXPECT_EQ(0, writer().lateJoinerHeartbeatPending) << "the event stopped";
    EXPECT_EQ(2, heartbeatsSent(sent()));
    advance({1, 0});
    fireDue();
    EXPECT_EQ(2, heartbeatsSent(sent())) << "not re-armed";
}

/* ---- Send window ----------------------------------------------------------- */

struct WindowStep {
    int64_t newNacks; /* NACKs received since the previous event */
    int32_t pushed;   /* data messages sent by writes */
    int32_t pulled;   /* repairs */
    int32_t expected; /* window after the event */
    // Left out in most rows of the table; a fifth value of 0 marks a step after which the event
    // lapses.
    int32_t rearmed = 1;
};

struct WindowCase {
    const char *name;
    int32_t rule; /* 1 NACKs, 0 push/pull ratio */
    int32_t readers;
    int32_t minimum, maximum, start;
    std::vector<WindowStep> steps;
};

// No reader records exist in this test. The number of active readers, the window and the traffic
// counts are written straight into the writer's record, and the listener is fired by hand once per
// step.
class SendWindow : public SrWriterAckFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SendWindow, FollowsItsRule)
{
    const WindowCase &c = GetParam();
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.minSendWindowSize = c.minimum;
    p.maxSendWindowSize = c.maximum;
    p.sendWindowUpdatePeriod = {1, 0};
    p.pushPullResizeRule = c.rule;
    createWriter(p, 1, 10, 1);
    changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
        // The window is kept in the record and mirrored in the statistics; both start from the
        // same value because each step compares both.
        w->sendWindowSize = c.start;
        w->statistics->send_window_size = c.start;
        w->activeRemoteReaderCount = c.readers;
    });
    int32_t reported = c.start;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const WindowStep &s = c.steps[i];
        changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
            // NACKs are added because the statistic is cumulative and the rule looks at its growth
            // past the mark. The two sample counts are assigned, since every event sets them back
            // to zero.
            w->statistics->received_nack_count += s.newNacks;
            w->pushedSampleSendCount = s.pushed;
            w->pulledSampleCount = s.pulled;
        });
        ORXNtpTime next = {0, 0};
        EXPECT_EQ(s.rearmed, fireWithWriter(service_->sendWindowListener, &next)) << "step " << i;
        const COMMENDSrWriterServiceWriterRW w = writer();
        EXPECT_EQ(s.rearmed, w.sendWindowEventPosted) << "step " << i;
        EXPECT_EQ(s.expected, w.sendWindowSize) << "step " << i;
        EXPECT_EQ(s.expected, w.writerStatistics.send_window_size) << "step " << i;
        // The mark belongs to the NACK rule with at least one active reader; in other cases it is
        // not checked.
        if (c.rule == 1 && c.readers > 0) {
            EXPECT_EQ(w.writerStatistics.received_nack_count, w.sendWindowStatisticsMark) << "the mark follows";
        }
        EXPECT_EQ(0, w.pushedSampleSendCount);
        EXPECT_EQ(0, w.pulledSampleCount);
        // Only a step that changes the window is looked up here; the total after the loop catches
        // a report made without a change.
        if (s.expected != reported) {
            ASSERT_FALSE(listener_.sendWindowSizes.empty());
            EXPECT_EQ(s.expected, listener_.sendWindowSizes.back()) << "step " << i;
        }
        reported = s.expected;
        advance({1, 0});
    }
    int changes = 0;
    // Each step is compared with the one before it, the first with the start. From 256 the steps
    // 128, 100, 100 make two changes, so the listener must have been told twice.
    for (size_t i = 0, prior = (size_t)c.start; i < c.steps.size(); prior = (size_t)c.steps[i++].expected) {
        changes += (size_t)c.steps[i].expected != prior ? 1 : 0;
    }
    EXPECT_EQ((size_t)changes, listener_.sendWindowSizes.size()) << "told once per change";
}

// Growth is 5 % rounded down, but at least one: 200 to 210 to 220 (220.5), and 1 to 2 to 3. A
// shrink halves and stops at the minimum: 256 to 128, then 64 is raised to 100. Under the ratio
// rule one push per repair is low and four are good. Three lows in a row shrink 220 to 110, the
// next two events hold the window whatever the ratio, and the third may grow it to 115.
const WindowCase kWindowCases[] = {
    {"NacksGrowOneByAtLeastOne", 1, 1, 1, 10, 1, {{0, 0, 0, 2}, {0, 0, 0, 3}}},
    {"NacksShrinkToTheMinimum", 1, 1, 100, 256, 256, {{1, 0, 0, 128}, {2, 0, 0, 100}, {1, 0, 0, 100}}},
    /* A review that finds nothing sent and the window where reviews
     * without sends leave it lapses (the next send posts it again); one
     * with sends, or a window still to grow or held by a shrink, goes on. */
    {"NacksAtTheMaximumStay", 1, 1, 100, 256, 256, {{0, 1, 0, 256}, {0, 0, 0, 256, 0}}},
    {"NacksWithoutReadersNeverChange", 1, 0, 100, 256, 100, {{0, 0, 0, 100, 0}, {3, 0, 0, 100, 0}}},
    {"NacksBelowTheMaximumGrowWithoutSends", 1, 1, 100, 256, 200, {{0, 0, 0, 210}, {0, 0, 0, 220}}},
    {"RatioAtTheMaximumLapses", 0, 1, 100, 256, 256, {{0, 0, 0, 256, 0}}},
    {"RatioHeldByAShrinkGoesOn", 0, 1, 100, 256, 220, {{0, 1, 1, 220}, {0, 1, 1, 220}, {0, 1, 1, 110}, {0, 0, 0, 110}}},
    {"RatioWithoutReadersJumpsToTheMaximum", 0, 0, 100, 256, 100, {{0, 1, 9, 256}}},
    {"RatioWithoutRepairsGrows", 0, 1, 100, 256, 100, {{0, 5, 0, 105}}},
    {"RatioTwoLowsThenGoodGrows", 0, 1, 100, 256, 200, {{0, 1, 1, 200}, {0, 1, 1, 200}, {0, 4, 1, 210}}},
    {"RatioThreeLowsShrinkOnceThenHold",
     0,
     1,
     100,
     256,
     220,
     {{0, 1, 1, 220}, {0, 1, 1, 220}, {0, 1, 1, 110}, {0, 9, 0, 110}, {0, 9, 0, 110}, {0, 9, 0, 115}}},
};
INSTANTIATE_TEST_SUITE_P(Rules, SendWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* Under either rule the window never holds more bytes of the largest
 * sample written since the previous event than the limit allows: a larger
 * window comes down to it at once, and growth stops at it. */
struct ByteStep {
    // 0 stands for no write since the previous event, and then no byte limit applies.
    int32_t largest;  /* bytes of the largest sample since the previous event */
    int32_t expected; /* window after the event */
};

struct ByteCase {
    const char *name;
    int32_t rule;
    std::vector<ByteStep> steps;
};

class SendWindowBytes : public SrWriterAckFixture, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(SendWindowBytes, HoldsTheBytesOfTheLargestSample)
{
    const ByteCase &c = GetParam();
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.minSendWindowSize = 64;
    p.maxSendWindowSize = 256;
    // The window doubles when it grows, so one step reaches the byte limit and the test can see it
    // stop there: 128 would become 256, but 64 KiB samples keep it at 128.
    p.sendWindowIncreaseFactor = 200;
    p.sendWindowUpdatePeriod = {1, 0};
    p.pushPullResizeRule = c.rule;
    createWriter(p, 1, 10, 1);
    changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
        w->sendWindowSize = 256;
        w->activeRemoteReaderCount = 1;
    });
    for (size_t i = 0; i < c.steps.size(); ++i) {
        changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
            w->largestSampleBytes = c.steps[i].largest;
            // Pushes without repairs or NACKs let the window grow under both rules, and having
            // sent something keeps the event re-armed even at the maximum.
            w->pushedSampleSendCount = 10;
        });
        ORXNtpTime next = {0, 0};
        EXPECT_EQ(1, fireWithWriter(service_->sendWindowListener, &next));
        const COMMENDSrWriterServiceWriterRW w = writer();
        // The expected sizes follow from a limit of 8 MiB: 8388608 / 131072 = 64 and 8388608 /
        // 65536 = 128. Samples of 64 bytes would allow far more than the maximum of 256, so the
        // maximum decides.
        EXPECT_EQ(c.steps[i].expected, w.sendWindowSize) << "step " << i;
        EXPECT_EQ(c.steps[i].expected, w.writerStatistics.send_window_size) << "step " << i;
        ASSERT_FALSE(listener_.sendWindowSizes.empty());
        // In the step that stays at 128 nothing new is reported, and the last report still holds
        // the same value.
        EXPECT_EQ(c.steps[i].expected, listener_.sendWindowSizes.back()) << "step " << i;
        // Starting again from zero keeps one large sample from holding the window down beyond the
        // next event.
        EXPECT_EQ(0, w.largestSampleBytes) << "counted again from the event";
        advance({1, 0});
    }
}

/* From 256: 128 KiB samples bring it to 64; 64 KiB let it double to 128
 * and no further; small ones let it reach 256 again. */
const ByteCase kByteCases[] = {
    {"RatioRule", 0, {{131072, 64}, {65536, 128}, {65536, 128}, {64, 256}}},
    {"NackRule", 1, {{131072, 64}, {65536, 128}, {65536, 128}, {64, 256}}},
    {"NoWriteLimitsNothing", 0, {{65536, 128}, {0, 256}}},
};
INSTANTIATE_TEST_SUITE_P(Limit, SendWindowBytes, ::testing::ValuesIn(kByteCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

TEST_F(SrWriterAckFixture, TheSendWindowEventStopsForAWriterBeingDestroyed)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    // With a minimum below the maximum the window can change, so creating the writer posts the
    // event; the assertion makes sure there is one to stop.
    p.minSendWindowSize = 10;
    p.maxSendWindowSize = 20;
    createWriter(p, 1, 10, 1);
    ASSERT_EQ(1, writer().sendWindowEventPosted);
    // A writer without a sample listener is treated as being destroyed: the event must neither
    // re-arm nor stay marked as posted.
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->sampleListener = nullptr; });
    ORXNtpTime next = {0, 0};
    EXPECT_EQ(0, fireWithWriter(service_->sendWindowListener, &next));
    EXPECT_EQ(0, writer().sendWindowEventPosted);
    // The listener goes back before the fixture's teardown, which runs after the test body. The
    // cast is needed because the accessor returns a pointer to const.
    changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
        w->sampleListener = const_cast<COMMENDWriterSampleListener *>(listener_.sample());
    });
}

/* ---- Keep duration and acknowledgement state ------------------------------- */

class AckStateTest : public SrWriterAckFixture {
protected:
    void SetUp() override
    {
        SrWriterAckFixture::SetUp();
        COMMENDSrWriterServiceWriterProperty p = defaults();
        createWriter(p, 1, 10, 4);
        changeWriter([](COMMENDSrWriterServiceWriterRW *w) {
            // The state is written by hand without a reader record. Both counts are 1, so every
            // active reader is one that sends no positive acknowledgements.
            w->noPositiveAckReaderCount = 1;
            w->activeRemoteReaderCount = 1;
            w->ackStateUpdateEventPosted = 1;
            w->sampleKeepDuration = {1, 0};
            w->firstNonElapsedSn = sn(4);
        });
    }
};

TEST_F(AckStateTest, TheKeepDurationShrinksByTheFactorAndElapsedSamplesCountAsAcknowledged)
{
    ORXNtpTime next = {0, 0};
    EXPECT_EQ(0, fireWithWriter(service_->ackDelayUpdateListener, &next)) << "every sample elapsed: the event stops";
    const COMMENDSrWriterServiceWriterRW w = writer();
    ORXNtpTime expected;
    const ORXNtpTime second = {1, 0};
    // The expected value is computed with the service's own scaling, so its rounding matches; the
    // check on the seconds field then confirms that it fell below one second.
    COMMENDSrWriterService_scaleDuration(&expected, &second, 95);
    EXPECT_EQ(0, ORXNtpTime_compare(&expected, &w.sampleKeepDuration)) << "95 % of a second";
    EXPECT_EQ(0, w.sampleKeepDuration.sec);
    EXPECT_EQ(1, listener_.count("onFirstNonElapsedSnUpdate"));
    EXPECT_TRUE(sameSn(sn(11), w.firstNonElapsedSn)) << "none left: last + 1";
    // Since no active reader acknowledges, elapsing takes the place of acknowledgement: the first
    // unacknowledged number follows the first one not elapsed, 10 + 1 = 11.
    EXPECT_TRUE(sameSn(sn(11), w.firstUnackedSn)) << "every active reader sends no positive acknowledgement";
    EXPECT_TRUE(sameSn(sn(11), w.writerStatistics.first_unelapsed_keep_duration_sample_sequence_number));
    EXPECT_EQ(0, listener_.count("onFirstUnackedSnChange")) << "no listener is told";
    EXPECT_EQ(0, w.ackStateUpdateEventPosted);
}

TEST_F(AckStateTest, ItFollowsTheNextElapseTimeAndNeverFiresInAnUnbrokenRow)
{
    // Reports 7 as the first sample not yet elapsed and three seconds from the given time as the
    // moment it will be. The event must come back at that moment.
    listener_.mutableSample()->onFirstNonElapsedSnUpdate = [](const COMMENDWriterSampleListener *, const void *,
                                                              VRAKSequenceNumber *first, ORXNtpTime *nextElapse,
                                                              const ORXNtpTime *, const ORXNtpTime *n, VRAKWorker *) {
        *first = VRAKSequenceNumber{0, 7};
        *nextElapse = ORXNtpTime{n->sec + 3, 0};
        return 1;
    };
    ORXNtpTime next = {0, 0};
    EXPECT_EQ(1, fireWithWriter(service_->ackDelayUpdateListener, &next));
    EXPECT_EQ(now().sec + 3, next.sec) << "when the next sample elapses";
    EXPECT_TRUE(sameSn(sn(7), writer().firstUnackedSn));

    listener_.mutableSample()->onFirstNonElapsedSnUpdate = [](const COMMENDWriterSampleListener *, const void *,
                                                              VRAKSequenceNumber *first, ORXNtpTime *nextElapse,
                                                              const ORXNtpTime *, const ORXNtpTime *, VRAKWorker *) {
        *first = VRAKSequenceNumber{0, 8};
        // An infinite time says that no elapse is coming, so the event has to choose its next time
        // by itself.
        ORXNtpTime_setInfinite(nextElapse);
        return 1;
    };
    // Clears the time left by the first firing, so that the next one cannot simply reuse it and
    // has a long-past value to cope with.
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->nextAckStateUpdateTime = {0, 0}; });
    EXPECT_EQ(1, fireWithWriter(service_->ackDelayUpdateListener, &next));
    ORXNtpTime expected;
    const ORXNtpTime t = now();
    const COMMENDSrWriterServiceWriterRW w = writer();
    // Adding after the event has fired is exact, because the clock stands still between the two.
    ORXNtpTime_add(&expected, &t, &w.minSampleKeepDuration);
    EXPECT_EQ(0, ORXNtpTime_compare(&expected, &next))
        << "nothing due: a minimum keep duration from now, never the past";
}

TEST_F(AckStateTest, WithoutReadersLackingPositiveAcknowledgementsTheEventStops)
{
    // One active reader remains, but none without positive acknowledgements. The event stops
    // before it asks the listener about elapsed samples, hence the count of 0 below.
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->noPositiveAckReaderCount = 0; });
    ORXNtpTime next = {0, 0};
    EXPECT_EQ(0, fireWithWriter(service_->ackDelayUpdateListener, &next));
    EXPECT_EQ(0, writer().ackStateUpdateEventPosted);
    EXPECT_EQ(0, listener_.count("onFirstNonElapsedSnUpdate"));
}

/* ---- Merging NACK sets ------------------------------------------------------ */

MIGRtpsBitmap setOf(uint32_t base, int32_t bits, std::vector<uint32_t> requested)
{
    MIGRtpsBitmap b;
    // Clears every bit, so only the numbers listed are requested.
    memset(&b, 0, sizeof b);
    b.base = sn(base);
    // The set covers base to base + bits - 1: setOf(10, 32, ...) spans 10..41. It is set before
    // the bits so that the set already has its range when they go in.
    b.bitCount = bits;
    for (uint32_t r : requested) {
        const VRAKSequenceNumber n = sn(r);
        MIGRtpsBitmap_setBit(&b, &n, 1);
    }
    return b;
}

// The first two sets are the input; the base, bit count and requested numbers describe the merged
// set.
struct MergeCase {
    const char *name;
    MIGRtpsBitmap stored, added;
    uint32_t base;
    int32_t bitCount;
    std::vector<uint32_t> requested;
};

class MergeSnSets : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeSnSets, KeepsEveryRequestThatFits)
{
    const MergeCase &c = GetParam();
    MIGRtpsBitmap result = c.stored;
    // The result is also the stored input, so the merge must work in place without losing stored
    // bits before it has read them.
    COMMENDSrWriterService_mergeSnSets(&result, &result, &c.added);
    EXPECT_TRUE(sameSn(sn(c.base), result.base));
    EXPECT_EQ(c.bitCount, result.bitCount);
    std::vector<uint32_t> requested;
    // Reads every position in the merged range, so a bit that should not be there fails the
    // comparison just as a lost one does.
    for (int32_t i = 0; i < result.bitCount; ++i) {
        const VRAKSequenceNumber n = sn(c.base + (uint32_t)i);
        int32_t v = 0;
        MIGRtpsBitmap_getBit(&result, &v, &n);
        if (v) requested.push_back(c.base + (uint32_t)i);
    }
    EXPECT_EQ(c.requested, requested);
}

// The lower base wins and its range is kept, so requests beyond it are dropped. Added 5..36 over
// stored 10..41 keeps 12 and loses 40; added from 20 into stored 10..41 keeps 21 and loses 45. A
// set that begins past the stored end replaces it, and 42 is the first such base, as the stored
// set ends at 41.
const MergeCase kMergeCases[] = {
    {"NewPastTheStoredEndAlone", setOf(10, 32, {12}), setOf(50, 8, {51}), 50, 8, {51}},
    {"NewBelowTakesBoth", setOf(10, 32, {12, 40}), setOf(5, 32, {6}), 5, 32, {6, 12}},
    {"NewInsideMergesIntoStored", setOf(10, 32, {12}), setOf(20, 32, {21, 45}), 10, 32, {12, 21}},
    {"NewAtTheStoredEndAlone", setOf(10, 32, {12}), setOf(42, 4, {43}), 42, 4, {43}},
};
INSTANTIATE_TEST_SUITE_P(Sets, MergeSnSets, ::testing::ValuesIn(kMergeCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

} // namespace
