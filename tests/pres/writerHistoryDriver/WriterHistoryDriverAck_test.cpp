/* Acknowledgement and reclamation in the writer-history driver over the
 * real in-memory history: the asynchronous first-unacknowledged rule, the
 * count selectors, the send window, unblock requests, application
 * acknowledgements, durable subscriptions and the plain settings. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "writer_history/session/SessionManager.h"

namespace writer_history_driver_ack_test {

namespace {

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::kGuid;
using whdtest::TypeSizes;

const ORXNtpTime kNow = {10, 0};

VRAKSequenceNumber sn(uint32_t low) { return {0, low}; }

class AckTest : public DriverTest {
protected:
    /* A keyless writer of 6-byte samples over the given sessions. */
    PRESWriterHistoryDriver *make(Creation &cr, int32_t sessions = 1)
    {
        cr.typePlugin.serialize = whdtest::serializeSix;
        cr.property.reliabilityKind = 2;
        cr.property.sessionCountForHistory = sessions;
        cr.sessionCount = sessions;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        if (d != nullptr) {
            int instanceData = 0;
            EXPECT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        return d;
    }
    /* One write; 1 or 0 with *reason. With returnLoans the samples it hands
     * out go back at once (the history keeps their serialized data while
     * they are on loan). */
    static int32_t write(PRESWriterHistoryDriver *d, uint32_t *reason = nullptr, int32_t skipWindow = 0,
                         bool returnLoans = false)
    {
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = 0;
        uint32_t localReason = 0;
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        const int32_t written = PRESWriterHistoryDriver_addWrite(
            d, reason != nullptr ? reason : &localReason, nullptr, firstSns, writerSns, samples, &count, sessions,
            nullptr, nullptr, nullptr, (void *)sample, nullptr, &kNow, &kNow, nullptr, nullptr, skipWindow, 0, 1,
            nullptr, nullptr);
        for (int32_t i = 0; written && returnLoans && i < count; ++i) {
            if (!whdtest::returnSampleLoan(d, samples[i], &kNow)) return 0;
        }
        return written;
    }
    static int32_t held(PRESWriterHistoryDriver *d, int32_t selector)
    {
        int32_t count = -7;
        PRESWriterHistoryDriver_getNonReclaimableCount(d, &count, 1, &selector, nullptr);
        return count;
    }
    static void destroy(PRESWriterHistoryDriver *d)
    {
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
};

/* An asynchronous reliable writer: samples become reclaimable only when
 * both acknowledged and sent, min(acknowledged, completed) + 1. */
TEST_F(AckTest, AsynchronousWriterReclaimsWhatIsAcknowledgedAndSent)
{
    Creation cr;
    cr.property.asynchronousPublication = 1;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(write(d), 1);
    EXPECT_EQ(held(d, 0), 12);
    /* Sent up to 7, nothing acknowledged yet: nothing reclaimable. */
    const VRAKSequenceNumber seven = sn(7);
    ASSERT_EQ(PRESWriterHistoryDriver_completeBeAsynchPubAndPrior(d, &seven, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 12);
    /* Acknowledged below 12: 1 to 7 go. */
    const VRAKSequenceNumber twelve = sn(12);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &twelve, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 5);
    VRAKSequenceNumber highest{};
    const int32_t session0 = 0;
    PRESWriterHistoryDriver_getHighestReclaimableSn(d, &highest, 1, &session0);
    EXPECT_EQ(highest.low, 7u);
    /* Sent up to 12: up to 11 (the acknowledged ones) go. */
    ASSERT_EQ(PRESWriterHistoryDriver_completeBeAsynchPub(d, &twelve, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 1);
    PRESWriterHistoryDriver_getHighestReclaimableSn(d, &highest, 1, &session0);
    EXPECT_EQ(highest.low, 11u);
    destroy(d);
}

/* Zero changes nothing; a number going backwards is logged and ignored;
 * application-level changes need application acknowledgement. */
TEST_F(AckTest, FirstUnackedSnEdgeCases)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(write(d), 1);
    const VRAKSequenceNumber zero = sn(0), four = sn(4), three = sn(3), six = sn(6);
    EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &zero, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 6);
    EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &four, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 3);
    EXPECT_EQ(d->firstNonReclaimableSn[0].low, 4u);
    EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &three, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_TRUE(logged("Unexpected firstUnackSn (0,3) for session 0. Last firstUnackSn was (0,4)"));
    EXPECT_EQ(d->firstNonReclaimableSn[0].low, 4u);
    EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &six, 0, nullptr, 1, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 3); /* application level ignored without application acknowledgement */
    destroy(d);
}

/* -1 is the plug-in's whole history, -2 the largest and -3 the sum of the
 * sessions; the selectors come back as given. The plug-in's count slot is
 * a stand-in that answers 10 x id + 1 per session and 100 for the whole
 * history, so that every aggregate is told apart. */
int32_t g_failCountOf = 0; /* a call of this many entries fails */

int32_t fakeCount(ZEPH_WriterHistory_Plugin *, int32_t *counts, void *, int32_t count, const int32_t *sessions)
{
    if (count == g_failCountOf) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    for (int32_t i = 0; i < count; ++i) counts[i] = sessions[i] < 0 ? 100 : sessions[i] * 10 + 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

TEST_F(AckTest, CountSelectors)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr, 3);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    stand.getNonReclaimableSamplesCount = whdtest::generic(fakeCount);
    stand.getAppAckNonReclaimableSamplesCount = whdtest::generic(fakeCount);
    d->plugin = &stand;
    g_failCountOf = 0;
    struct Case {
        std::vector<int32_t> selectors;
        std::vector<int32_t> counts;
    };
    const Case cases[] = {
        {{0, 1, -2, -3, 2}, {1, 11, 21, 33, 21}},
        {{-1, -2}, {100, 21}},
        {{-3}, {33}},
        {{2, 0}, {21, 1}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> selectors = c.selectors;
        std::vector<int32_t> counts(selectors.size(), -7);
        EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCount(d, counts.data(), (int32_t)counts.size(),
                                                                 selectors.data(), nullptr),
                  1);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(selectors, c.selectors);
        std::fill(counts.begin(), counts.end(), -7);
        EXPECT_EQ(PRESWriterHistoryDriver_getAppAckNonReclaimableCount(d, counts.data(), (int32_t)counts.size(),
                                                                       selectors.data(), nullptr),
                  1);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(selectors, c.selectors);
    }
    /* The all-sessions call fails: logged, and no aggregate is stored (the
     * -3 place keeps what the first call put there for it, session 0). */
    g_failCountOf = 3;
    std::vector<int32_t> selectors = {0, -3};
    std::vector<int32_t> counts = {-7, -7};
    EXPECT_EQ(PRESWriterHistoryDriver_getAppAckNonReclaimableCount(d, counts.data(), 2, selectors.data(), nullptr), 0);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(selectors, (std::vector<int32_t>{0, -3}));
    EXPECT_TRUE(logged("Number of application-acknowledged non-reclaimable samples"));
    /* Without stopping on it, the failure is still reported: the sum is
     * made of what the failed call left. */
    EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCount(d, counts.data(), 2, selectors.data(), nullptr), 0);
    g_failCountOf = 0;
    d->plugin = real;
    destroy(d);

    /* One session over the real history: -2 and -3 are session 0's count. */
    Creation single;
    d = make(single);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(write(d), 1);
    EXPECT_EQ(held(d, -2), 2);
    EXPECT_EQ(held(d, -3), 2);
    destroy(d);
}

/* The pair the service reads around every acknowledgement (the whole
 * history, the largest session) matches the general call with -1 and -2,
 * with one session (one plug-in call, session 0) and with several, and
 * reports a failing plug-in call (logged). Here the plug-in has no pair
 * slot; the in-memory history's pair slot follows. */
TEST_F(AckTest, CountOfHistoryAndLargestSession)
{
    struct Case {
        int32_t sessions;
        std::vector<int32_t> counts;
    };
    const Case cases[] = {{1, {100, 1}}, {3, {100, 21}}};
    for (const Case &c : cases) {
        Creation cr;
        PRESWriterHistoryDriver *d = make(cr, c.sessions);
        ASSERT_NE(d, nullptr);
        ZEPH_WriterHistory_Plugin *real = d->plugin;
        ZEPH_WriterHistory_Plugin stand = *real;
        stand.getNonReclaimableSamplesCount = whdtest::generic(fakeCount);
        stand.getNonReclaimableHistoryAndSessionCount = nullptr;
        d->plugin = &stand;
        g_failCountOf = 0;
        std::vector<int32_t> counts = {-7, -7};
        EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts.data(), nullptr), 1);
        EXPECT_EQ(counts, c.counts) << c.sessions << " sessions";
        std::vector<int32_t> selectors = {-1, -2}, general = {-7, -7};
        EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCount(d, general.data(), 2, selectors.data(), nullptr), 1);
        EXPECT_EQ(general, counts);
        g_failCountOf = 2; /* the call for the pair (-1 and session 0, or -1 and -2 resolved) */
        logtest::clearCaptured();
        EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts.data(), nullptr), 0);
        EXPECT_TRUE(logged("Number of non-reclaimable samples")) << c.sessions << " sessions";
        g_failCountOf = 0;
        d->plugin = real;
        destroy(d);
    }
}

/* With the in-memory history's pair slot, a writer of one session reads
 * the pair in one call, without the general count: the counts follow the
 * writes and acknowledgements as the general call gives them; a pair slot
 * that fails is reported (logged). */
int32_t failingPairCount(ZEPH_WriterHistory_Plugin *, int32_t *, void *, int32_t)
{
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

TEST_F(AckTest, OneSessionReadsThePairThroughThePairSlot)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->plugin->getNonReclaimableHistoryAndSessionCount, nullptr);
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    /* The general count would tell itself apart (100, 1). */
    stand.getNonReclaimableSamplesCount = whdtest::generic(fakeCount);
    d->plugin = &stand;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write(d), 1);
    int32_t counts[2] = {-7, -7};
    EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts, nullptr), 1);
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(counts[1], 4);
    const VRAKSequenceNumber below = sn(3);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &below, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts, nullptr), 1);
    EXPECT_EQ(counts[0], 2) << "samples 1 and 2 were acknowledged";
    EXPECT_EQ(counts[1], 2);
    stand.getNonReclaimableSamplesCount = real->getNonReclaimableSamplesCount;
    int32_t selectors[2] = {PRES_WHD_SESSION_WHOLE_HISTORY, PRES_WHD_SESSION_LARGEST};
    int32_t general[2] = {-7, -7};
    EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCount(d, general, 2, selectors, nullptr), 1);
    EXPECT_EQ(general[0], counts[0]);
    EXPECT_EQ(general[1], counts[1]);
    stand.getNonReclaimableHistoryAndSessionCount = whdtest::generic(failingPairCount);
    logtest::clearCaptured();
    EXPECT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts, nullptr), 0);
    EXPECT_TRUE(logged("Number of non-reclaimable samples"));
    d->plugin = real;
    destroy(d);
}

/* The counted change reports the counts getNonReclaimableCountAndLargest
 * reads just before and just after it: taken by the in-memory history
 * within the change (one session), or read around it (several sessions,
 * or a plug-in without the counted slot), also when the change reaches no
 * history (zero, backwards) or the plug-in fails. */
int32_t failingCountedChange(ZEPH_WriterHistory_Plugin *, int32_t *freed, VRAKSequenceNumber *, void *, int32_t,
                             const MIGRtpsGuid *, int32_t, const VRAKSequenceNumber *, const ORXNtpTime *, int32_t *,
                             VRAKWorker *)
{
    if (freed != nullptr) *freed = 0;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

TEST_F(AckTest, TheCountedChangeReportsTheCountsAroundIt)
{
    struct Case {
        const char *name;
        int32_t sessions;
        bool withoutCountedSlot;
        bool failing;
    };
    const Case cases[] = {{"one session", 1, false, false},
                          {"two sessions", 2, false, false},
                          {"no counted slot", 1, true, false},
                          {"failing plug-in", 1, false, true}};
    for (const Case &c : cases) {
        Creation cr;
        PRESWriterHistoryDriver *d = make(cr, c.sessions);
        ASSERT_NE(d, nullptr);
        ZEPH_WriterHistory_Plugin *real = d->plugin;
        ZEPH_WriterHistory_Plugin stand = *real;
        if (c.withoutCountedSlot) stand.changeFirstNonReclaimableSnCounted = nullptr;
        if (c.failing) stand.changeFirstNonReclaimableSnCounted = whdtest::generic(failingCountedChange);
        d->plugin = &stand;
        for (int i = 0; i < 6; ++i) ASSERT_EQ(write(d), 1);
        /* Below 3, zero, backwards, below 6, past the end. */
        for (uint32_t below : {3u, 0u, 2u, 6u, 9u}) {
            const VRAKSequenceNumber s = sn(below);
            int32_t expectedBefore[2] = {-7, -7};
            ASSERT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, expectedBefore, nullptr), 1);
            int32_t before[2] = {-7, -7}, after[2] = {-7, -7};
            const int32_t result = PRESWriterHistoryDriver_changeFirstUnackedSnCounted(d, nullptr, &s, 0, nullptr, 0,
                                                                                       &kNow, before, after, nullptr);
            EXPECT_EQ(result, c.failing && below != 0 && below != 2 ? 0 : 1) << c.name << " below " << below;
            int32_t expectedAfter[2] = {-7, -7};
            ASSERT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, expectedAfter, nullptr), 1);
            EXPECT_EQ(before[0], expectedBefore[0]) << c.name << " below " << below;
            EXPECT_EQ(before[1], expectedBefore[1]) << c.name << " below " << below;
            EXPECT_EQ(after[0], expectedAfter[0]) << c.name << " below " << below;
            EXPECT_EQ(after[1], expectedAfter[1]) << c.name << " below " << below;
        }
        if (!c.failing) {
            EXPECT_EQ(held(d, 0), 0) << c.name << ": the acknowledged session released every sample";
        }
        d->plugin = real;
        destroy(d);
    }
}

/* An acknowledgement reported without a time: the in-memory history is
 * handed none (it reads its clock when it needs the time); another plug-in
 * is handed the time of the driver's clock. */
struct TimeSeen {
    bool given;
    ORXNtpTime time;
};
TimeSeen g_timeSeen;

int32_t recordTime(ZEPH_WriterHistory_Plugin *, int32_t *freed, VRAKSequenceNumber *, void *, int32_t,
                   const MIGRtpsGuid *, int32_t, const VRAKSequenceNumber *, const ORXNtpTime *now, VRAKWorker *)
{
    if (freed != nullptr) *freed = 0;
    g_timeSeen.given = now != nullptr;
    if (now != nullptr) g_timeSeen.time = *now;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t stoppedClockTime(ORXClock *, ORXNtpTime *time) noexcept
{
    *time = {77, 5};
    return 1;
}

TEST_F(AckTest, AnAcknowledgementWithoutATimeGivesAnotherPlugInTheDriversClock)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ORXClock *realClock = d->clock;
    ORXClock clock = {stoppedClockTime, nullptr, nullptr};
    d->clock = &clock;
    const struct Case {
        int32_t classId;
        bool given;
    } cases[] = {{ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY, false}, {ZEPH_WRITER_HISTORY_CLASS_ID_ODBC, true}, {42, true}};
    uint32_t below = 2;
    for (const Case &c : cases) {
        ZEPH_WriterHistory_Plugin stand = *real;
        stand.classId = c.classId;
        stand.changeFirstNonReclaimableSn = whdtest::generic(recordTime);
        d->plugin = &stand;
        g_timeSeen = {!c.given, {0, 0}};
        const VRAKSequenceNumber first = sn(below++);
        EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &first, 0, nullptr, 0, nullptr, nullptr), 1);
        EXPECT_EQ(g_timeSeen.given, c.given) << "class " << c.classId;
        if (c.given) {
            EXPECT_EQ(g_timeSeen.time.sec, 77) << "class " << c.classId;
        }
        /* A given time goes through as it is. */
        const VRAKSequenceNumber next = sn(below++);
        EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &next, 0, nullptr, 0, &kNow, nullptr), 1);
        EXPECT_TRUE(g_timeSeen.given);
        EXPECT_EQ(g_timeSeen.time.sec, kNow.sec);
    }
    d->plugin = real;
    d->clock = realClock;
    destroy(d);
}

/* The send window refuses writes (reason 15) once a session holds that
 * many non-reclaimable samples; acknowledgements open it again. */
TEST_F(AckTest, SendWindowRefusesAndReopens)
{
    Creation cr;
    cr.property.sendWindowSize = 3;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sendWindowSize, 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(d), 1);
    uint32_t reason = 0;
    EXPECT_EQ(write(d, &reason), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL);
    EXPECT_EQ(d->virtualWriterInfo->sn.low, 4u); /* nothing taken */
    EXPECT_EQ(write(d, &reason, 1), 1);          /* the caller may skip the check */
    const VRAKSequenceNumber two = sn(2);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &two, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_checkSendWindow(d, &reason, nullptr), 0); /* 2, 3, 4 held */
    const VRAKSequenceNumber three = sn(3);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &three, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_checkSendWindow(d, &reason, nullptr), 1);
    EXPECT_EQ(write(d), 1);
    destroy(d);
}

/* A count the caller read decides the window without the history being
 * asked: the largest session's count as the writer reads it gives the
 * history's own verdict, full or not, and a given count below the window
 * lets a write through that the history's count would refuse. */
TEST_F(AckTest, SendWindowOnTheCallersCount)
{
    Creation cr;
    cr.property.sendWindowSize = 3;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int held = 0; held <= 3; ++held) {
        int32_t counts[2] = {-1, -1};
        ASSERT_EQ(PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts, nullptr), 1);
        uint32_t own = 0, given = 0;
        EXPECT_EQ(PRESWriterHistoryDriver_checkSendWindowHeld(d, &given, &counts[1], nullptr),
                  PRESWriterHistoryDriver_checkSendWindow(d, &own, nullptr))
            << held << " held";
        EXPECT_EQ(given, own) << held << " held";
        if (held < 3) {
            ASSERT_EQ(write(d), 1);
        }
    }
    uint32_t reason = 0;
    const int32_t below = 2, at = 3;
    EXPECT_EQ(PRESWriterHistoryDriver_checkSendWindowHeld(d, &reason, &below, nullptr), 1);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(PRESWriterHistoryDriver_checkSendWindowHeld(d, &reason, &at, nullptr), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL);
    destroy(d);
}

/* The effective window is the smallest limited one; a session set to
 * unlimited never lifts the others' limits. */
TEST_F(AckTest, SetSendWindowSizeKeepsTheOtherSessionsLimits)
{
    Creation cr;
    cr.property.sendWindowSize = 8;
    PRESWriterHistoryDriver *d = make(cr, 3);
    ASSERT_NE(d, nullptr);
    struct Step {
        int32_t session, size, effective;
    };
    const Step steps[] = {{0, 5, 5}, {1, 9, 5}, {0, -1, 8}, {2, -1, 9}, {1, -1, -1}, {1, 4, 4}};
    for (const Step &s : steps) {
        int32_t effective = 0;
        PRESWriterHistoryDriver_setSendWindowSize(d, &effective, s.size, s.session);
        EXPECT_EQ(effective, s.effective) << s.session << " " << s.size;
        EXPECT_EQ(d->sendWindowSize, s.effective);
    }
    destroy(d);
}

/* Unblock requests run newest first, once, when acknowledgements free
 * space. */
std::vector<int> g_unblocked;

void recordUnblock(PRESWriterHistoryDriverUnblockListener *, const uint8_t data[32], VRAKWorker *)
{
    int tag = 0;
    memcpy(&tag, data, sizeof(tag));
    g_unblocked.push_back(tag);
}

void addRequest(PRESWriterHistoryDriver *d, int tag)
{
    auto *r = (PRESWriterHistoryDriverUnblockRequest *)VRAKFastBufferPool_getBuffer(d->unblockRequestPool);
    ASSERT_NE(r, nullptr);
    memset(r, 0, sizeof(*r));
    r->listener.onUnblock = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordUnblock);
    memcpy(r->requestData, &tag, sizeof(tag));
    VRAKInlineList_addNodeToFrontEA(&d->unblockRequestList, &r->node);
}

TEST_F(AckTest, AcknowledgementsWakeBlockedWriters)
{
    g_unblocked.clear();
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(d), 1);
    addRequest(d, 1);
    addRequest(d, 2);
    const VRAKSequenceNumber three = sn(3);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &three, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(g_unblocked, (std::vector<int>{2, 1}));
    EXPECT_EQ(d->unblockRequestList.size, 0);
    /* A pending request still held at deletion goes back with the pool. */
    addRequest(d, 3);
    destroy(d);
    EXPECT_EQ(g_unblocked, (std::vector<int>{2, 1}));
}

/* Pruning that removed samples wakes blocked writers too. */
int32_t prunedSome(ZEPH_WriterHistory_Plugin *, int32_t *pruned, void *, const ORXNtpTime *, int32_t, VRAKWorker *)
{
    *pruned = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

TEST_F(AckTest, PruningWakesBlockedWriters)
{
    g_unblocked.clear();
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    addRequest(d, 4);
    EXPECT_EQ(PRESWriterHistoryDriver_pruneExpiredEntries(d, &kNow, 0, nullptr), 0); /* nothing expired */
    EXPECT_TRUE(g_unblocked.empty());
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    stand.pruneExpiredSamples = whdtest::generic(prunedSome);
    d->plugin = &stand;
    EXPECT_EQ(PRESWriterHistoryDriver_pruneExpiredEntries(d, &kNow, 0, nullptr), 1);
    EXPECT_EQ(g_unblocked, (std::vector<int>{4}));
    d->plugin = real;
    destroy(d);
}

/* The owner hears of acknowledgements with a response, or of every one
 * when the property asks; a failing owner makes the slot answer 2. */
struct AppAckOwner {
    std::vector<std::string> calls;
    int32_t answer = 1;
};
AppAckOwner *g_appAckOwner = nullptr;

int32_t recordAppAck(PRESWriterHistoryDriverListener *, const MIGRtpsGuid *, const VRAKSequenceNumber *virtualSn,
                     const VRAKBuffer *sample, const VRAKBuffer *response, int32_t flag, const MIGRtpsGuid *,
                     int32_t session, ZEPH_WriterHistory_Sample *, PRESWriterHistoryDriverListenerContext *,
                     VRAKWorker *)
{
    g_appAckOwner->calls.push_back(std::to_string(virtualSn->low) + " " + std::to_string(sample->length) + " " +
                                   std::to_string(response->length) + " " + std::to_string(flag) + " " +
                                   std::to_string(session));
    return g_appAckOwner->answer;
}

TEST_F(AckTest, ApplicationAcknowledgementsReachTheOwner)
{
    AppAckOwner owner;
    g_appAckOwner = &owner;
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->historyListener.onApplicationAcknowledgement, nullptr); /* the owner has none */
    PRESWriterHistoryDriverListener listener{};
    listener.onApplicationAcknowledgement = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordAppAck);
    PRESWriterHistoryDriver_setListener(d, &listener);
    EXPECT_NE(d->historyListener.onApplicationAcknowledgement, nullptr);
    char bytes[4] = {1, 2, 3, 4};
    const VRAKBuffer response = {4, bytes};
    const VRAKBuffer none = {0, nullptr};
    const VRAKSequenceNumber virtualSn = sn(5);
    ZEPH_WriterHistory_Sample sessionSample{};
    sessionSample.sessionId = 0;
    ZEPH_WriterHistory_Listener *l = &d->historyListener;
    EXPECT_EQ(PRESWriterHistoryDriver_onApplicationAcknowledgement(l, &kGuid, &virtualSn, nullptr, &response, &kGuid,
                                                                   &sessionSample, nullptr),
              0);
    EXPECT_EQ(PRESWriterHistoryDriver_onApplicationAcknowledgement(l, &kGuid, &virtualSn, nullptr, &none, &kGuid,
                                                                   &sessionSample, nullptr),
              0); /* no response: not told */
    d->property.notifyAllApplicationAcknowledgements = 1;
    EXPECT_EQ(PRESWriterHistoryDriver_onApplicationAcknowledgement(l, &kGuid, &virtualSn, &response, &none, &kGuid,
                                                                   &sessionSample, nullptr),
              0);
    owner.answer = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_onApplicationAcknowledgement(l, &kGuid, &virtualSn, nullptr, &response, &kGuid,
                                                                   &sessionSample, nullptr),
              2);
    EXPECT_TRUE(logged("Application-acknowledgement callback"));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"5 0 4 1 0", "5 4 0 0 0", "5 0 4 1 0"}));
    PRESWriterHistoryDriverListener without{};
    PRESWriterHistoryDriver_setListener(d, &without);
    EXPECT_EQ(d->historyListener.onApplicationAcknowledgement, nullptr);
    g_appAckOwner = nullptr;
    destroy(d);
}

/* Durable subscriptions given at creation reach the history (without
 * waking anyone); a malformed sequence is refused. */
TEST_F(AckTest, DurableSubscriptionsReachTheHistory)
{
    Creation cr;
    const PRESWriterHistoryDriverDurableSubscription subscriptions[] = {{"audit", 1}, {"archive", 2}};
    const PRESWriterHistoryDriverDurableSubscriptionSeq seq = {2, subscriptions};
    cr.durableSubscriptions = &seq;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hasDurableSubscriptions, 1);
    void *info = nullptr;
    EXPECT_EQ(PRESWriterHistoryDriver_getDurableSubscriptionInfo(d, &info, "archive"), 1);
    const PRESWriterHistoryDriverDurableSubscriptionSeq bad = {1, nullptr};
    EXPECT_EQ(PRESWriterHistoryDriver_setDurableSubscriptions(d, &bad, nullptr), 0);
    destroy(d);

    Creation none;
    d = make(none);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hasDurableSubscriptions, 0);
    destroy(d);
}

/* The set hands the record to the history's update as it is; the
 * history's refusal fails the call, logged. */
const void *g_setInfo = nullptr;
int32_t g_setInfoAnswer = ZEPH_WRITERHISTORY_RETCODE_OK;
int32_t recordSetInfo(ZEPH_WriterHistory_Plugin *, void *, const void *info, VRAKWorker *)
{
    g_setInfo = info;
    return g_setInfoAnswer;
}

TEST_F(AckTest, DurableSubscriptionInfoIsHandedToTheHistory)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    stand.setDurableSubscriptionInfo = whdtest::generic(recordSetInfo);
    d->plugin = &stand;
    const int record = 7;
    g_setInfoAnswer = ZEPH_WRITERHISTORY_RETCODE_OK;
    EXPECT_EQ(PRESWriterHistoryDriver_setDurableSubscriptionInfo(d, &record, nullptr), 1);
    EXPECT_EQ(g_setInfo, &record);
    EXPECT_FALSE(logged("set_durable_subscription_info"));
    g_setInfoAnswer = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    EXPECT_EQ(PRESWriterHistoryDriver_setDurableSubscriptionInfo(d, &record, nullptr), 0);
    EXPECT_TRUE(logged("set_durable_subscription_info"));
    d->plugin = real;
    destroy(d);
}

/* Remote readers and the plain settings reach the history. */
TEST_F(AckTest, RemoteReadersAndSettings)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const MIGRtpsGuid reader = {7, 7, 7, 0x107};
    EXPECT_EQ(PRESWriterHistoryDriver_assertRemoteReader(d, &reader, nullptr, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(PRESWriterHistoryDriver_removeRemoteReader(d, &reader, 1, 0, nullptr), 1);
    const ORXNtpTime period = {5, 0};
    PRESWriterHistoryDriver_setDeadlinePeriod(d, &period, nullptr);
    EXPECT_EQ(d->property.deadlinePeriod.sec, 5);
    PRESWriterHistoryDriver_setLifespan(d, &period, nullptr);
    EXPECT_EQ(d->property.lifespan.sec, 5);
    PRESWriterHistoryDriver_setAutopurgeInstanceOnUnregisterDelay(d, &period, nullptr);
    PRESWriterHistoryDriver_setAutopurgeInstanceOnDisposeDelay(d, &period, nullptr);
    int32_t missed = -1;
    MIGRtpsKeyHash keyHash{};
    ORXNtpTime next{};
    EXPECT_EQ(PRESWriterHistoryDriver_checkDeadline(d, &missed, &keyHash, &next, &kNow, nullptr), 1);
    EXPECT_GE(missed, 0);
    VRAKSequenceNumber firstSns[1] = {};
    ORXNtpTime nextKeep{};
    const int32_t session0 = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_checkSampleKeepDuration(d, firstSns, &nextKeep, &kNow, 1, &session0, nullptr), 1);
    VRAKSequenceNumber first[1] = {}, writer[1] = {};
    EXPECT_EQ(PRESWriterHistoryDriver_getFirstAvailableSn(d, first, writer, 1, &session0, nullptr), 1);
    EXPECT_FALSE(logged("FAILED"));
    destroy(d);
}

/* In keep-duration mode an acknowledged sample stays non-reclaimable until
 * its keep duration elapsed; the check then releases it and reports the
 * next time to look again. */
TEST_F(AckTest, KeepDurationHoldsAcknowledgedSamplesUntilItElapses)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const int32_t session0 = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_setSampleKeepDurationMode(d, 1, &session0, 1, 1, nullptr), 1);
    /* The range, then a duration within it (one outside is ignored). */
    const ORXNtpTime one = {1, 0}, five = {5, 0}, ten = {10, 0}, twenty = {20, 0};
    PRESWriterHistoryDriver_setSampleKeepDuration(d, &one, &ten, nullptr);
    PRESWriterHistoryDriver_scaleSampleKeepDuration(d, 0, &five, nullptr);
    PRESWriterHistoryDriver_scaleSampleKeepDuration(d, 0, &twenty, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(d), 1);
    const VRAKSequenceNumber four = sn(4);
    ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &four, 0, nullptr, 0, &kNow, nullptr), 1);
    EXPECT_EQ(held(d, 0), 3);
    VRAKSequenceNumber firstNotExpired[1] = {};
    ORXNtpTime next{};
    const ORXNtpTime early = {12, 0}, late = {16, 0};
    ASSERT_EQ(PRESWriterHistoryDriver_checkSampleKeepDuration(d, firstNotExpired, &next, &early, 1, &session0, nullptr),
              1);
    EXPECT_EQ(held(d, 0), 3);
    EXPECT_EQ(next.sec, 15);
    EXPECT_EQ(firstNotExpired[0].low, 1u);
    ASSERT_EQ(PRESWriterHistoryDriver_checkSampleKeepDuration(d, firstNotExpired, &next, &late, 1, &session0, nullptr),
              1);
    EXPECT_EQ(held(d, 0), 0);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
    destroy(d);
}

/* What the durability kind in force leaves in a keep-all history of 4
 * samples once all are acknowledged: a durable writer keeps them for late
 * joiners, a volatile one lets them go; either way a full history makes
 * room by dropping acknowledged samples, so writing goes on. */
TEST_F(AckTest, DurableWritersKeepAcknowledgedSamplesUntilRoomIsNeeded)
{
    const struct {
        const char *name;
        int32_t durabilityKind;
        int32_t keptAfterAck;
    } cases[] = {{"volatile", 0, 0}, {"transient local", 1, 4}, {"persistent", 3, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Creation cr;
        cr.property.durabilityKind = c.durabilityKind;
        cr.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        cr.property.maxSamples = 4;
        cr.property.maxSamplesPerInstance = 4;
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(write(d, nullptr, 0, true), 1);
        uint32_t reason = 0;
        EXPECT_EQ(write(d, &reason), 0) << "full of unacknowledged samples";
        const VRAKSequenceNumber five = sn(5);
        ASSERT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(d, nullptr, &five, 0, nullptr, 0, &kNow, nullptr), 1);
        ZEPH_WriterHistory_Statistics stats{};
        ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(d, &stats), 1);
        EXPECT_EQ(stats.sampleCount, c.keptAfterAck);
        EXPECT_EQ(held(d, 0), 0);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(write(d, nullptr, 0, true), 1) << logtest::allLogged();
        ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(d, &stats), 1);
        EXPECT_EQ(stats.sampleCount, c.keptAfterAck == 0 ? 2 : 4) << "acknowledged samples made room";
        destroy(d);
    }
}

} // namespace

} // namespace writer_history_driver_ack_test
