/* The writer activity listener and the writer status report in the
 * service rig: a matched remote reader going inactive and active again
 * moves the writer's liveliness-changed counts (once per change), the
 * acknowledgement-mode report switches the writer's keep-duration mode,
 * and the REMOTE-level report prints the writer's and the reader's lines
 * with the reader's announced name escaped. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "commend/srw/SrWriterServiceStatistics.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/protocol/PsWriterHistoryListener.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/localEndpoint/PsWriterStatusReport.h"
#include "pres/psService/RecordingGenerator.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/psService/localEndpoint/PsTopicQueryDispatch.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "support/LogCapture.h"

namespace {

namespace detail = zeph::pres::detail;

// The reader that SetUp matches with the writer. Cookies and matching keys built from it must
// carry exactly these four words, because the match row is looked up by the whole GUID together
// with the writer's object id.
const MIGRtpsGuid READER = {0x0A0B0C0Du, 2, 3, 0x107};

/* The reliable writer service's statistics of the reader: its lowest
 * unacknowledged sequence number is 5. */
int32_t statisticsOfReader(COMMENDWriterService *, COMMENDWriterServiceMatchedSubscriptionStatistics *out,
                           const MIGRtpsGuid *, const VRAKWeakReference *, int32_t, VRAKWorker *) noexcept
{
    // The out record is handled as the reliable writer service's own statistics type, so this stub
    // suits only callers that pass a record of that type.
    auto *s = reinterpret_cast<COMMENDSrWriterServiceMatchedSubscriptionStatistics *>(out);
    s->first_unacknowledged_sample_sequence_number = {0, 5};
    return 1;
}

// Calls the listener's functions directly, as the reliable writer service would, against a rig
// holding one reliable writer matched with READER. The effects are then read back from the
// writer's read-write area and from the match row, not from the listener itself.
class PsWriterActivityTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // Zeroed first so that each callback not set below stays null; only the write and
        // statistics callbacks are provided.
        memset(&reliable_.parent, 0, sizeof(reliable_.parent));
        reliable_.parent.write = psrig::recordWrite;
        reliable_.parent.getMatchedSubscriptionStatistics = statisticsOfReader;
        memset(&activity_, 0, sizeof(activity_));
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        ASSERT_TRUE(rig_.start(settings));
        // The listener functions receive only the activity listener, the cookie and the worker, so
        // userData is their way to the service. It must be set before any of them is called.
        activity_.userData = &rig_.service;
        rig_.service.reliableWriterService = &reliable_.parent;
        ASSERT_TRUE(rig_.matchReader(READER));
        // The pointer is kept after the area is released. It stays useful because the settings are
        // changed in place: the cookie filled below leads to the same settings, so later changes
        // show through it.
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { protocol_ = &rw->settings.reliableProtocol; }));
        detail::fillWriterMatchCookie(cookie_, READER, settings.objectId, 0, protocol_);
    }
    /* The writer's NACK response delays, as a property change leaves them
     * (in place, holding the writer's area). */
    void setNackResponseDelays(const ORXNtpTime &min, const ORXNtpTime &max)
    {
        // ASSERT_TRUE leaves only this helper, not the test that called it, so a failure here is
        // recorded while the test goes on.
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.reliableProtocol.minNackResponseDelay = min;
            rw->settings.reliableProtocol.maxNackResponseDelay = max;
        }));
    }
    // Returns 1 when the answer is to be delayed, with the absolute time in fire, and 0 when it is
    // to be sent at once.
    int32_t stateRequest(const uint8_t *cookie, ORXNtpTime *fire, ORXNtpTime *snooze, const ORXNtpTime &now)
    {
        return detail::writerActivityListenerOnStateRequest(&activity_, fire, snooze, &now, cookie, rig_.worker);
    }
    PRESLivelinessChangedStatus liveliness()
    {
        PRESLivelinessChangedStatus s{};
        // The status is copied while the area is held, so the caller gets a snapshot that later
        // calls don't change. EXPECT is used because gtest's fatal assertions can't be used in a
        // function that returns a value.
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { s = rw->livelinessChangedStatus; }));
        return s;
    }
    int32_t matchState()
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &cursor, nullptr,
                                                                rig_.worker));
        // A match row is keyed by the remote reader's GUID and the local writer's object id, the
        // same pair the match cookie is filled with.
        const PRESPsServiceMatchingKey key = {READER, rig_.writer.guid.objectId};
        // Stays -1 when the row doesn't exist or its read-write area can't be had, so a missing
        // match can't be taken for one of the expected states.
        int32_t state = -1;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            auto *rw = static_cast<const PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) state = rw->_state;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        // The cursor is finished on both paths, found or not, and only after the read-write area
        // has been finished.
        VRAKCursor_finish(cursor);
        return state;
    }
    int32_t inactive()
    {
        // Returns 1 when the match is not alive afterwards, including when it already was, and 0
        // when there is no linked match to change.
        return detail::writerActivityListenerOnRemoteReaderInactive(&activity_, cookie_, rig_.worker);
    }
    int32_t active() { return detail::writerActivityListenerOnRemoteReaderActive(&activity_, cookie_, rig_.worker); }
    /* The report's lines, joined. */
    std::string report(const MIGRtpsGuid &reader, int32_t reason)
    {
        // Drops what was captured earlier, so the returned text holds only what this one report
        // logs, errors included.
        logtest::clearCaptured();
        // The report prints at the REMOTE level, so the bit is switched on just for this call. The
        // mask is global; taking the bit away again afterwards keeps later calls from logging at
        // that level.
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // Runs inside withWriterRW because the report works on the writer's read-write area,
            // which is held for the whole call.
            PRESPsService_logWriterStatusInfo(&rig_.service, rw, &reader, reason, rig_.worker);
        }));
        PRESLog_g_instrumentationMask &= ~ORX_LOG_BIT_REMOTE;
        std::string all;
        std::lock_guard<std::mutex> guard(logtest::capturedMutex());
        // No separator is added: each logged piece brings its own line end. Tests can therefore
        // compare the result byte for byte, including a last line that has none.
        for (const auto &c : logtest::captured()) all += c.line;
        return all;
    }

    psrig::Rig rig_;
    psrig::RecordingService reliable_;
    COMMENDWriterActivityListener activity_;
    uint8_t cookie_[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    // Points into the writer's read-write area and is not owned here. It is null until SetUp has
    // read it.
    const PRESPsWriterProtocolSettings *protocol_ = nullptr;
};

TEST_F(PsWriterActivityTest, InactiveAndActiveAgainMoveTheLivelinessCountsOncePerChange)
{
    // The counts are compared with this baseline rather than with fixed numbers, so the test
    // doesn't depend on what matching in SetUp has already added.
    const PRESLivelinessChangedStatus before = liveliness();
    ASSERT_EQ(inactive(), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(), PRES_PS_MATCH_STATE_NOT_ALIVE);
    PRESLivelinessChangedStatus s = liveliness();
    EXPECT_EQ(s.not_alive_count, before.not_alive_count + 1);
    // One reader moves from one count to the other: with 1 alive and 0 not alive before, the
    // result is 0 and 1.
    EXPECT_EQ(s.alive_count, before.alive_count - 1);

    /* Inactive again: no change, still true. */
    EXPECT_EQ(inactive(), 1);
    EXPECT_EQ(liveliness().not_alive_count, s.not_alive_count);

    ASSERT_EQ(active(), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(), PRES_PS_MATCH_STATE_ALIVE);
    s = liveliness();
    // Both counts return to the baseline, the not-alive count included. They say how many readers
    // are in each state now and are not running totals of changes.
    EXPECT_EQ(s.alive_count, before.alive_count);
    EXPECT_EQ(s.not_alive_count, before.not_alive_count);
    /* Active for an alive match: nothing. */
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(liveliness().alive_count, s.alive_count);
    EXPECT_EQ(logtest::allLogged(), "");
}

// Covers the two ways a report can find nothing to change: no row for the match, and a row in the
// never-linked state. Both return 0, unlike a repeated report for a linked match, which returns 1.
TEST_F(PsWriterActivityTest, AMatchThatIsNotLinkedIsLeftAlone)
{
    const MIGRtpsGuid other = {0x0A0B0C0Du, 2, 3, 0x207};
    uint8_t cookie[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    detail::fillWriterMatchCookie(cookie, other, rig_.writer.guid.objectId, 0, protocol_);
    EXPECT_EQ(detail::writerActivityListenerOnRemoteReaderInactive(&activity_, cookie, rig_.worker), 0)
        << "no such match";
    ASSERT_TRUE(rig_.matchReader(other));
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &cursor, nullptr, rig_.worker));
    const PRESPsServiceMatchingKey key = {other, rig_.writer.guid.objectId};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
    // The state is written straight into the row, so that the match exists but counts as never
    // linked.
    static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))->_state =
        PRES_PS_MATCH_STATE_NEVER_LINKED;
    // The area and the cursor are given up before the listener is called, since the listener has
    // to reach the same row.
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    // Read after the second reader was matched, so that whatever the matching did to the counts is
    // not mistaken for an effect of the listener.
    const PRESLivelinessChangedStatus before = liveliness();
    EXPECT_EQ(detail::writerActivityListenerOnRemoteReaderInactive(&activity_, cookie, rig_.worker), 0);
    EXPECT_EQ(detail::writerActivityListenerOnRemoteReaderActive(&activity_, cookie, rig_.worker), 0);
    EXPECT_EQ(liveliness().not_alive_count, before.not_alive_count);
}

/* The NACK answer draws its delay from the writer's settings as they are
 * now (a change after linking counts at the next NACK). */
TEST_F(PsWriterActivityTest, TheNackAnswerFollowsTheWritersCurrentResponseDelays)
{
    const ORXNtpTime now = {100, 0};
    // The snooze starts at a value other than zero, so the zero checked further down must have
    // been written by the listener.
    ORXNtpTime fire = {0, 0}, snooze = {7, 7};
    setNackResponseDelays({0, 0}, {0, 0});
    EXPECT_EQ(stateRequest(cookie_, &fire, &snooze, now), 0) << "no delay: answer at once";

    // The fraction counts units of 1/2^32 second, so 0x40000000 is a quarter of a second. With
    // minimum and maximum equal there is nothing to choose between, and the answer is due exactly
    // at 100 + 0.25 seconds.
    const ORXNtpTime fixed = {0, 0x40000000u};
    setNackResponseDelays(fixed, fixed);
    ASSERT_EQ(stateRequest(cookie_, &fire, &snooze, now), 1);
    EXPECT_EQ(fire.sec, 100);
    EXPECT_EQ(fire.frac, 0x40000000u);
    EXPECT_EQ(snooze.sec, 0);
    EXPECT_EQ(snooze.frac, 0u);

    // The range is now 1/16 second to 1 second, so with now at 100 the answer must fall between
    // 100.0625 and 101, both ends included.
    const ORXNtpTime low = {0, 0x10000000u}, high = {1, 0};
    setNackResponseDelays(low, high);
    /* The answer reads no row: a cookie whose match row is gone answers
     * the same. */
    uint8_t unmatched[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    detail::fillWriterMatchCookie(unmatched, MIGRtpsGuid{0x0A0B0C0Du, 2, 3, 0x907}, rig_.writer.guid.objectId, 0,
                                  protocol_);
    // The delay may differ at each request, so a single draw would say little about the bounds.
    // Even rounds use the matched cookie and odd rounds the one without a row, and both must keep
    // to the same range.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(stateRequest(i % 2 == 0 ? cookie_ : unmatched, &fire, &snooze, now), 1);
        const ORXNtpTime earliest = {100, 0x10000000u}, latest = {101, 0};
        EXPECT_GE(ORXNtpTime_compare(&fire, &earliest), 0);
        EXPECT_LE(ORXNtpTime_compare(&fire, &latest), 0);
    }

    uint8_t unknown[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    // The writer's own delays are still 1/16 to 1 second here, yet the answer is immediate: the
    // delays are reached through the settings pointer in the cookie and not by looking up the
    // writer.
    detail::fillWriterMatchCookie(unknown, READER, rig_.writer.guid.objectId, 0, nullptr);
    EXPECT_EQ(stateRequest(unknown, &fire, &snooze, now), 0) << "a cookie without settings: answer at once";
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(PsWriterActivityTest, TheAcknowledgementModeReportSetsTheKeepDurationMode)
{
    // Unlike the match cookie, this one names the writer alone: it begins with the weak reference
    // to the writer, and the remaining bytes stay zero.
    uint8_t writerCookie[COMMEND_WRITER_COOKIE_SIZE] = {};
    memcpy(writerCookie, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    EXPECT_EQ(detail::writerActivityListenerOnRemoteReaderAckModeChanged(&activity_, writerCookie, 1, 1, rig_.worker),
              1)
        << logtest::allLogged();
    // Starts at a value that is neither mode, so the comparison passes only if the writer's field
    // was really read.
    int32_t mode = -1;
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { mode = rw->keepDurationMode; }));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(detail::writerActivityListenerOnRemoteReaderAckModeChanged(&activity_, writerCookie, 1, 0, rig_.worker),
              1);
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { mode = rw->keepDurationMode; }));
    EXPECT_EQ(mode, 0);
}

/* Entering the keep-duration mode starts the auto-acknowledgement delay
 * event once, one keep duration from now; the event then runs the check
 * and re-arms until the mode is left. */
TEST_F(PsWriterActivityTest, EnteringTheKeepDurationModeStartsTheAutoAckDelayEventOnce)
{
    // A passive generator runs events only when it is told to fire, so the test decides when the
    // delay event may run and can count the pending ones in between.
    ORXEventPassiveGenerator *events = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
    ASSERT_NE(events, nullptr);
    rig_.service.facadeEventGenerator = &events->parent;
    // This fixture doesn't fill the service's listener table, so the one record that the event
    // needs gets its callback and its service by hand, before the mode change that posts the
    // event.
    rig_.service.core.eventListeners[PRES_PS_SERVICE_WRITER_AUTO_ACK_DELAY_RECORD].parent.onEvent =
        PRESPsService_onWriterAutoAckDelayUpdateEvent;
    rig_.service.core.eventListeners[PRES_PS_SERVICE_WRITER_AUTO_ACK_DELAY_RECORD].service = &rig_.service;
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // One sixteenth of a second: long enough to see the event pending after each mode change,
        // and short enough to wait for in a test.
        rw->settings.reliableProtocol.minSampleKeepDuration = ORXNtpTime{0, 0x10000000u};
    }));
    uint8_t writerCookie[COMMEND_WRITER_COOKIE_SIZE] = {};
    memcpy(writerCookie, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    // The last argument is the one that chooses the keep-duration mode. The one before it is
    // varied separately, to show that it starts no event of its own.
    const auto modeChanged = [&](int32_t positive, int32_t keep) {
        return detail::writerActivityListenerOnRemoteReaderAckModeChanged(&activity_, writerCookie, positive, keep,
                                                                          rig_.worker);
    };
    EXPECT_EQ(modeChanged(1, 1), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&events->pendingList), 1);
    EXPECT_EQ(modeChanged(0, 1), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&events->pendingList), 1) << "already in the mode: no second event";
    /* Fired once its time has come, it re-arms while the mode lasts. */
    const ORXNtpTime deadline = [&] {
        ORXNtpTime now{};
        rig_.clock->getTime(rig_.clock, &now);
        // An upper bound on the wait below: five seconds against a keep duration of 1/16 second,
        // so a generator that never fires ends the loop instead of hanging the test.
        now.sec += 5;
        return now;
    }();
    // A return of 0 means that nothing was fired yet, so this polls until the event's time has
    // come.
    while (ORXEventPassiveGenerator_fireWithParams(events, -1, rig_.worker, nullptr) == 0) {
        ORXNtpTime now{};
        rig_.clock->getTime(rig_.clock, &now);
        if (ORXNtpTime_compare(&now, &deadline) > 0) break;
    }
    EXPECT_EQ(VRAKInlineList_getSize(&events->pendingList), 1) << "re-armed";
    EXPECT_EQ(modeChanged(1, 0), 1);
    (void)ORXEventPassiveGenerator_fireWithParams(events, -1, rig_.worker, nullptr);
    // The service must let go of the generator before it is deleted; otherwise it would keep a
    // pointer to freed memory while the rig is torn down.
    rig_.service.facadeEventGenerator = nullptr;
    ORXEventPassiveGenerator_delete(events);
    EXPECT_FALSE(logtest::logged("checkSampleKeepDuration")) << logtest::allLogged();
}

// An all-zero GUID means that the reader is not known. On a timeout the report then explains this
// in its header and leaves out the reader's lines.
TEST_F(PsWriterActivityTest, AnUnknownReaderOnATimeoutPrintsTheMultiChannelHeaderAndTheWriterLinesOnly)
{
    const std::string all = report(MIGRtpsGuid{0, 0, 0, 0}, PRES_PS_WRITER_STATUS_REASON_TIMEOUT);
    EXPECT_NE(all.find("Timeout, unable to determine due to which remote reader when using multi-channel."),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\tLocal writer: (0x00000001,0x00000002,0x00000003,0x00000102)\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\tWriter's first available sequence number: "), std::string::npos);
    EXPECT_NE(all.find("\tWriter's unacknowledged sample count: 0\n"), std::string::npos);
    // The search is case-sensitive. The header does contain "remote reader" in lower case, so only
    // the capitalised start of the reader's own line is ruled out.
    EXPECT_EQ(all.find("Remote reader"), std::string::npos);
}

TEST_F(PsWriterActivityTest, AKnownReaderIsReportedWithItsNameEscapedAndItsLocators)
{
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A line feed, the start of a terminal escape sequence and a backslash. Written out raw, the
    // first would break the report's line and the second would reach the terminal.
    static const char name[] = "dr\n\x1b[2Jx\\";
    ASSERT_TRUE(rig_.addRemoteReader(&ref, READER, MIGRtpsGuid{}, name));
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &cursor, nullptr, rig_.worker));
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &READER));
    auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(rw, nullptr);
    // Two locators cover both ways of printing: a kind with a name and an IPv4 form, and a kind
    // without a name.
    rw->endpoint.unicastLocator.count = 2;
    ORXNetioLocator &v4 = rw->endpoint.unicastLocator.locators[0];
    v4.kind = 1;
    // An IPv4 address sits in the last four of the sixteen bytes. Bytes 13 and 14 are left alone
    // and are expected to be zero, which gives 10.0.0.5.
    v4.address[12] = 10;
    v4.address[15] = 5;
    v4.port = 7410;
    ORXNetioLocator &other = rw->endpoint.unicastLocator.locators[1];
    other.kind = 5;
    other.address[15] = 1;
    other.port = 9;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);

    const std::string all = report(READER, PRES_PS_WRITER_STATUS_REASON_DEACTIVATED);
    EXPECT_NE(all.find("PRESPsService_logWriterStatusInfo:Deactivating remote reader\n"), std::string::npos) << all;
    // The line feed becomes \x0A and the escape byte \x1B, while [2J is printable and stays. The
    // backslash is doubled. The C++ literal doubles each backslash once more.
    EXPECT_NE(all.find("\tRemote reader: \"dr\\x0A\\x1B[2Jx\\\\\" "), std::string::npos) << all;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << "no control character reaches the log";
    EXPECT_NE(all.find("(0x0A0B0C0D,0x00000002,0x00000003,0x00000107)\n"
                       "\tReader's lowest unacknowledged sequence number: 5\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("udpv4://10.0.0.5:7410, "), std::string::npos) << all;
    // Kind 5 is printed as its number, and the address as eight groups of two bytes. The first
    // locator is followed by a comma and a space, the last one by the line end.
    EXPECT_NE(all.find("5://0000:0000:0000:0000:0000:0000:0000:0001:9\n"), std::string::npos) << all;
}

/* The statistics of a writer with several sessions: session i's reader
 * stands at 10 + i. */
int32_t g_statisticsCalls = 0;
int32_t statisticsPerSession(COMMENDWriterService *, COMMENDWriterServiceMatchedSubscriptionStatistics *out,
                             const MIGRtpsGuid *, const VRAKWeakReference *, int32_t, VRAKWorker *) noexcept
{
    auto *s = reinterpret_cast<COMMENDSrWriterServiceMatchedSubscriptionStatistics *>(out);
    // The session is not taken from the arguments: the value depends only on how many calls came
    // before. The calls must therefore arrive in session order, and the counter must be reset
    // before each report.
    s->first_unacknowledged_sample_sequence_number = {0, (uint32_t)(10 + g_statisticsCalls++)};
    return 1;
}

TEST_F(PsWriterActivityTest, AWriterWithThreeSessionsListsThreeValuesPerLine)
{
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(rig_.addRemoteReader(&ref, READER, MIGRtpsGuid{}, "three"));
    reliable_.parent.getMatchedSubscriptionStatistics = statisticsPerSession;
    g_statisticsCalls = 0;
    // The array lives on this function's stack, so the writer may point to it only until its own
    // references are put back.
    PRESPsServiceCommendWriterRef refs[3];
    memset(refs, 0, sizeof(refs));
    PRESWriterHistoryDriver *driver = nullptr;
    int32_t count = 0;
    PRESPsServiceCommendWriterRef *saved = nullptr;
    /* Three sessions, none of which the history holds a sample of. */
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        // The writer's real driver, count and references are remembered, because they must be in
        // place again before the rig uses or tears down the writer.
        driver = rw->writerHistoryDriver;
        count = rw->commendWriterRefCount;
        saved = rw->commendWriterRefs;
        // Without a history driver the first available number prints as 0 for each session,
        // whereas the empty history of the one-session test gives 1.
        rw->writerHistoryDriver = nullptr;
        rw->commendWriterRefCount = 3;
        rw->commendWriterRefs = refs;
    }));
    const std::string all = report(READER, PRES_PS_WRITER_STATUS_REASON_TIMEOUT);
    // Put back before the results are compared, so that a failing comparison can't leave the
    // writer with the borrowed array.
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->writerHistoryDriver = driver;
        rw->commendWriterRefCount = count;
        rw->commendWriterRefs = saved;
    }));
    // One statistics call per session. The same counter supplies the values 10, 11 and 12 in the
    // expected text.
    EXPECT_EQ(g_statisticsCalls, 3);
    /* The whole report: one comma-separated list per line, each ending the
     * line; no participant name is known in the rig. */
    EXPECT_EQ(all, "PRESPsService_logWriterStatusInfo:Timeout due to remote reader\n"
                   "\tLocal writer: (0x00000001,0x00000002,0x00000003,0x00000102)\n"
                   "\tWriter's first available sequence number: 0, 0, 0\n"
                   "\tWriter's unacknowledged sample count: 0\n"
                   "\tRemote reader: \"three\" (0x0A0B0C0D,0x00000002,0x00000003,0x00000107)\n"
                   "\tReader's lowest unacknowledged sequence number: 10, 11, 12\n"
                   "\tReader's max samples: -1\n"
                   "\tReader's locators: ");
}

/* The statistics of a reader the reliable writer service does not hold:
 * the record is left as the report set it up. */
int32_t statisticsUntouched(COMMENDWriterService *, COMMENDWriterServiceMatchedSubscriptionStatistics *,
                            const MIGRtpsGuid *, const VRAKWeakReference *, int32_t, VRAKWorker *) noexcept
{
    // Success with nothing written: the report then prints the value it put into the record
    // beforehand, which shows as -1.
    return 1;
}

/* The whole report of a one-session writer, line by line, as the reason,
 * the reader's announced name and the writer service's statistics vary;
 * nothing else (no error) is logged. */
TEST_F(PsWriterActivityTest, AOneSessionReportPrintsExactlyItsLines)
{
    struct Case {
        const char *label;
        // Only the deactivated and timeout reasons have a header. Other values, such as 7 and -1
        // in the table, start the report at the local writer's line.
        int32_t reason;
        // Null means that no name was announced: the line then goes straight to the GUID, without
        // empty quotes.
        const char *readerName;
        bool statisticsHeld;
        const char *header;
        const char *readerNameLine;
        const char *lowestUnacked;
    };
    const Case cases[] = {
        {"deactivated", PRES_PS_WRITER_STATUS_REASON_DEACTIVATED, "dr", true,
         "PRESPsService_logWriterStatusInfo:Deactivating remote reader\n", "\tRemote reader: \"dr\" ", "5"},
        {"other reason: no header", 7, "dr", true, "", "\tRemote reader: \"dr\" ", "5"},
        {"reader without a name", PRES_PS_WRITER_STATUS_REASON_DEACTIVATED, nullptr, true,
         "PRESPsService_logWriterStatusInfo:Deactivating remote reader\n", "\tRemote reader: ", "5"},
        {"reader unknown to the writer service", -1, "x", false, "", "\tRemote reader: \"x\" ", "-1"},
        {"timeout without a participant name", PRES_PS_WRITER_STATUS_REASON_TIMEOUT, "a\r\nb", true,
         "PRESPsService_logWriterStatusInfo:Timeout due to remote reader\n", "\tRemote reader: \"a\\x0D\\x0Ab\" ", "5"},
    };
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    MIGRtpsGuid reader = READER;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ++reader.objectId; /* a fresh remote reader row per case */
        // These readers only get a remote reader row and are never matched with the writer, so the
        // report doesn't depend on a match.
        ASSERT_TRUE(rig_.addRemoteReader(&ref, reader, MIGRtpsGuid{}, c.readerName));
        reliable_.parent.getMatchedSubscriptionStatistics = c.statisticsHeld ? statisticsOfReader : statisticsUntouched;
        const std::string all = report(reader, c.reason);
        // The text takes four words of 10 characters, three commas, two brackets and a line end:
        // 46 characters, or 47 with the terminator.
        char guid[64];
        snprintf(guid, sizeof(guid), "(0x%08X,0x%08X,0x%08X,0x%08X)\n", reader.hostId, reader.appId, reader.instanceId,
                 reader.objectId);
        const std::string expected = std::string(c.header) +
                                     "\tLocal writer: (0x00000001,0x00000002,0x00000003,0x00000102)\n"
                                     "\tWriter's first available sequence number: 1\n" /* the empty history's next */
                                     "\tWriter's unacknowledged sample count: 0\n" +
                                     c.readerNameLine + guid +
                                     "\tReader's lowest unacknowledged sequence number: " + c.lowestUnacked +
                                     "\n"
                                     "\tReader's max samples: -1\n"
                                     "\tReader's locators: ";
        EXPECT_EQ(all, expected);
    }
}

/* A failing statistics call ends the report before any line. */
int32_t statisticsFail(COMMENDWriterService *, COMMENDWriterServiceMatchedSubscriptionStatistics *, const MIGRtpsGuid *,
                       const VRAKWeakReference *, int32_t, VRAKWorker *) noexcept
{
    return 0;
}

// The statistics are fetched before anything is printed, so a failure gives no header and no
// partial report, just the error that names the failed call.
TEST_F(PsWriterActivityTest, StatisticsThatCannotBeHadPrintNoReportButTheError)
{
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(rig_.addRemoteReader(&ref, READER, MIGRtpsGuid{}, "dr"));
    reliable_.parent.getMatchedSubscriptionStatistics = statisticsFail;
    const std::string all = report(READER, PRES_PS_WRITER_STATUS_REASON_TIMEOUT);
    EXPECT_EQ(all.find("Local writer"), std::string::npos) << all;
    EXPECT_EQ(all.find("Timeout"), std::string::npos) << all;
    EXPECT_NE(all.find("srw getMatchedSubscriptionStatistics"), std::string::npos) << all;
}

/* Announced names as the report prints them: printable ASCII stays, a
 * backslash doubles, every control byte, DEL and byte above 0x7E becomes
 * \xNN, and an escape that does not fit whole is left out. */
TEST(PsWriterStatusReportEscape, AnnouncedNamesAreEscapedByteByByte)
{
    struct Case {
        const char *label;
        const char *text;
        // The room in the output including the terminator, so a size of 4 holds at most three
        // characters.
        size_t size;
        const char *expected;
    };
    // The size cases turn on whole escapes: "ab" and one control byte need 2 + 4 + 1 = 7 bytes, so
    // 7 prints the escape and 6 stops after "ab". A doubled backslash after "ab" needs 5 and is
    // dropped at 4.
    const Case cases[] = {
        {"plain", "plain", 32, "plain"},
        {"spaces, quotes and punctuation stay", " \"a:b\" ~", 32, " \"a:b\" ~"},
        {"null text", nullptr, 32, ""},
        {"empty text", "", 32, ""},
        {"tab", "a\tb", 32, "a\\x09b"},
        {"line feed and carriage return", "x\r\ny", 32, "x\\x0D\\x0Ay"},
        {"terminal escape sequence", "\x1b[2J", 32, "\\x1B[2J"},
        {"first control byte", "\x01", 32, "\\x01"},
        {"last control byte", "\x1f", 32, "\\x1F"},
        {"DEL", "\x7f", 32, "\\x7F"},
        {"UTF-8 bytes", "\xc3\xa9", 32, "\\xC3\\xA9"},
        {"highest byte", "\xff", 32, "\\xFF"},
        {"backslash", "a\\b", 32, "a\\\\b"},
        {"exact fit", "abc", 4, "abc"},
        {"cut text", "abcdef", 4, "abc"},
        {"escape that does not fit whole", "ab\x01", 6, "ab"},
        {"escape that just fits", "ab\x01", 7, "ab\\x01"},
        {"doubled backslash that does not fit", "ab\\", 4, "ab"},
        {"room for the terminator only", "abc", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        char out[32];
        // The filler makes stray writes visible: the bytes from the given size onwards must still
        // be '#' afterwards.
        memset(out, '#', sizeof(out));
        const size_t used = PRESPsService_escapeAnnouncedName(out, c.size, c.text);
        EXPECT_STREQ(out, c.expected);
        // The return value is the length written without the terminator. For cut text it is the
        // shortened length, not the length the full name would have had.
        EXPECT_EQ(used, strlen(c.expected));
        for (size_t i = c.size; i < sizeof(out); ++i) {
            ASSERT_EQ(out[i], '#') << "nothing is written past the given size, byte " << i;
        }
    }
    // A single byte is enough here, because with a size of zero not even a terminator may be
    // written.
    char untouched = '#';
    EXPECT_EQ(PRESPsService_escapeAnnouncedName(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#') << "a size of zero writes nothing";
}

/* ---- Topic-query dispatch when a reader is active again ---- */
const MIGRtpsGuid TQD_READER = {0x0A0B0C0Du, 2, 3, 0x207};

// What one call to the topic-query code was given, copied out so that it can be checked after the
// call has returned.
struct TqdCall {
    MIGRtpsGuid reader;
    int64_t stamp;
    int32_t kind;
    uint32_t writerObjectId;
};
// Global because the service takes a plain function pointer, which can carry no test state. SetUp
// empties it, so calls from an earlier test are not counted.
std::vector<TqdCall> g_tqdCalls;

void tqdRecord(PRESPsService *, VRAKCursor *writerCursor, PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid *reader,
               int64_t stamp, int32_t kind, VRAKWorker *)
{
    EXPECT_NE(writerCursor, nullptr);
    // The reader's GUID is copied by value, so the record doesn't rely on the caller's pointer
    // afterwards. The object id comes from the writer's entity and shows which writer was handed
    // over.
    g_tqdCalls.push_back({*reader, stamp, kind, writerRW->entity->guid.objectId});
}

// Adds a second matched reader with a dispatch stamp, and a generator that records posts instead
// of running them. A test first makes the reader active again, then looks at the post, and then
// fires it by hand.
class PsTopicQueryDispatchTest : public PsWriterActivityTest {
protected:
    void SetUp() override
    {
        PsWriterActivityTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check,
        // the set-up here would go on with a rig that is only partly built.
        if (HasFatalFailure()) return;
        g_tqdCalls.clear();
        // Fills the listener table that fire() calls through, so it must come before any event is
        // fired.
        PRESPsService_fillListeners(&rig_.service);
        rig_.service.eventGenerator = &generator_.parent;
        rig_.service.core.enabled = 1;
        rig_.service.dispatchMatchingTopicQueries = tqdRecord;
        VRAKWeakReference remote = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The remote reader's row comes first, since the stamp is stored in it and the match is
        // then made with a reference to it.
        ASSERT_TRUE(rig_.addRemoteReader(&remote, TQD_READER, MIGRtpsGuid{}));
        setStamp(remote, 0x1122334455667788LL);
        ASSERT_TRUE(rig_.matchReader(TQD_READER, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &remote));
        detail::fillWriterMatchCookie(tqdCookie_, TQD_READER, rig_.writer.guid.objectId, 0, protocol_);
    }
    void setStamp(const VRAKWeakReference &remote, int64_t stamp)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &cursor, nullptr,
                                                                rig_.worker));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &remote));
        auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        rw->dispatchStamp = stamp;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    // Plays back post i as the generator would, with the recorded listener, time and cookie. The
    // index must be below the number of posts. The result tells whether the event wants to be
    // re-armed, and 0 means no.
    int32_t fire(size_t i)
    {
        ORXNtpTime newTime{}, newSnooze{};
        const ORXNtpTime now = generator_.posts[i].time;
        return rig_.service.core.eventListeners[PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD].parent.onEvent(
            generator_.posts[i].listener, &newTime, &newSnooze, &now, &now, &now, &generator_.posts[i].raw,
            rig_.worker);
    }
    int32_t inactive2()
    {
        // Uses the second reader's cookie; the base class's inactive() would report on READER
        // instead.
        return detail::writerActivityListenerOnRemoteReaderInactive(&activity_, tqdCookie_, rig_.worker);
    }
    int32_t active2()
    {
        return detail::writerActivityListenerOnRemoteReaderActive(&activity_, tqdCookie_, rig_.worker);
    }

    psrig::RecordingGenerator<PRESPsServiceTopicQueryDispatchCookie> generator_{};
    uint8_t tqdCookie_[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
};

/* The reader's return posts one event, keyed by the match, with the
 * reader's stamp; firing it hands the reader, the stamp and kind 1 to the
 * topic-query code, once (the event does not re-arm). */
TEST_F(PsTopicQueryDispatchTest, AReaderActiveAgainHasItsTopicQueriesDispatchedToTheWriterOnce)
{
    // The reader has to go inactive first: being reported active while already alive changes
    // nothing, so there would be no return to dispatch for.
    ASSERT_EQ(inactive2(), 1);
    EXPECT_TRUE(generator_.posts.empty()) << "going inactive dispatches nothing";
    ASSERT_EQ(active2(), 1) << logtest::allLogged();
    ASSERT_EQ(generator_.posts.size(), 1u);
    const auto &p = generator_.posts[0];
    EXPECT_EQ(p.listener, &rig_.service.core.eventListeners[PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD].parent);
    EXPECT_EQ(p.matching, PRES_PS_TOPIC_QUERY_DISPATCH_POST_KEY_LENGTH) << "a second post re-times the first";
    EXPECT_EQ(memcmp(&p.cookie.matchKey.remoteGuid, &TQD_READER, sizeof(TQD_READER)), 0);
    // The stamp set in the reader's row during SetUp travels in the event's cookie and reaches the
    // topic-query code unchanged below.
    EXPECT_EQ(p.cookie.dispatchStamp, 0x1122334455667788LL);
    EXPECT_TRUE(g_tqdCalls.empty()) << "nothing before the event fires";
    EXPECT_EQ(fire(0), 0) << "never re-armed";
    ASSERT_EQ(g_tqdCalls.size(), 1u);
    EXPECT_EQ(memcmp(&g_tqdCalls[0].reader, &TQD_READER, sizeof(TQD_READER)), 0);
    EXPECT_EQ(g_tqdCalls[0].stamp, 0x1122334455667788LL);
    EXPECT_EQ(g_tqdCalls[0].kind, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH);
    EXPECT_EQ(g_tqdCalls[0].writerObjectId, rig_.writer.guid.objectId);
}

/* The event dispatches only for a match that is still alive and an
 * enabled writer; without the topic-query code nothing is posted. */
TEST_F(PsTopicQueryDispatchTest, NothingIsDispatchedForAMatchNoLongerAliveADisabledWriterOrWithoutTopicQueries)
{
    ASSERT_EQ(inactive2(), 1);
    ASSERT_EQ(active2(), 1);
    // The match's state is looked at when the event fires, not when it was posted, so the post
    // already made comes to nothing.
    ASSERT_EQ(inactive2(), 1) << "not alive again before the event fires";
    EXPECT_EQ(fire(0), 0);
    EXPECT_TRUE(g_tqdCalls.empty());

    ASSERT_EQ(active2(), 1);
    // The recorder keeps the first post in its list, so the new one is at index 1.
    ASSERT_EQ(generator_.posts.size(), 2u);
    // Any state other than enabled serves here. It is set back right after the firing, so the
    // remaining steps run with an enabled writer.
    rig_.writer.state = 2;
    EXPECT_EQ(fire(1), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_TRUE(g_tqdCalls.empty());
    // Forgets what the steps so far have logged, so the check for the error at the end can't be
    // met by an older line.
    logtest::clearCaptured();

    ASSERT_EQ(inactive2(), 1);
    rig_.service.dispatchMatchingTopicQueries = nullptr;
    ASSERT_EQ(active2(), 1);
    // The reader did become active again, and the report still succeeds: having nowhere to
    // dispatch to is not an error.
    EXPECT_EQ(generator_.posts.size(), 2u) << "no topic-query code: no event";
    rig_.service.dispatchMatchingTopicQueries = tqdRecord;
    // From here on the generator turns posts away. The topic-query function is back in place, so
    // the next return to active does try to post and fails.
    generator_.refuseFrom = 0;
    ASSERT_EQ(inactive2(), 1);
    EXPECT_EQ(active2(), 0) << "an event that cannot be posted fails the report";
    EXPECT_TRUE(logged("event"));
}

} // namespace
