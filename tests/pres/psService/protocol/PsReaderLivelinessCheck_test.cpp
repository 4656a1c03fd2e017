/* The reader liveliness check on a stopped clock: a reader without key
 * matched with a remote writer (rows made as linking leaves them), the
 * service's reader liveliness event run by hand at chosen times. A writer
 * is NOT_ALIVE one fraction after its lease and alive again at its next
 * sample, each change reported once with the liveliness-changed counts; an
 * infinite lease never expires; matches that do not qualify are left
 * alone; the historical-data wait ends when its writer is lost; a stale
 * event walks and drops itself. */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pres/psService/PsReaderMatchRig.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/protocol/PsReaderLivelinessCheck.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/readerQueue/UnkeyedQueueReadFixture.h"
#include "support/ZephcStandIn.h"

namespace {

constexpr uint32_t RLC_READER = 0x304; /* kind 4: without key */
constexpr int32_t RLC_EVENT_RECORD = 3;
using RlcCookie = psreadertest::MatchCookie;

/* Postings the check makes (the purge event of keyed readers). */
struct RlcGenerator {
    ORXEventGenerator parent; /* first member */
    int32_t posted = 0;
    ORXNtpTime lastTime = {0, 0};
    ORXEventCookie lastCookie = {};
};

int32_t rlcCountPosting(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *) noexcept
{
    auto *g = reinterpret_cast<RlcGenerator *>(generator);
    ++g->posted;
    g->lastTime = *time;
    g->lastCookie = *cookie;
    return 1;
}

class PsReaderLivelinessCheck : public urqtest::UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        factory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader");
        ASSERT_NE(area_, nullptr);
        serviceArea_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 10, "service");
        ASSERT_NE(serviceArea_, nullptr);
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        PRESPsReader_initializeStatuses(&rw);
        rw.readerQueue = q;
        rw.maxSamplesPerRead = 8;
        rw.readerListener = &listeners_.reader;
        rw.readerListenerMask = PRES_PS_STATUS_DATA_AVAILABLE | PRES_PS_STATUS_READER_LIVELINESS_CHANGED |
                                PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED;
        ORXNtpTime_setInfinite(&rw.settings.deadline);
        rw.livelinessChangedStatus.alive_count = 1; /* the writer counted alive when it matched */
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, RLC_READER, rw));
        ASSERT_TRUE(matches_.start(rig_));
        PRESPsService &s = rig_.service;
        s.internalClock = &clock.parent;
        s.timestampClock = &clock.parent;
        s.core.enabled = 1;
        s.core.serviceExclusiveArea = serviceArea_;
        ORXNtpTime_setZero(&s.core.readerLivelinessCheckPeriod);
        s.core.readerLivelinessCheckPeriod.sec = 5;
        s.core.eventListeners[RLC_EVENT_RECORD].service = &s;
        generator_.parent.postEvent = rlcCountPosting;
        s.facadeEventGenerator = &generator_.parent;
    }
    void TearDown() override
    {
        matches_.finish();
        rig_.finish();
        if (semaphore_ != nullptr) ORXOsapiSemaphore_delete(semaphore_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, serviceArea_);
        VRAKWorkerFactory_delete(factory_);
        UnkeyedQueueRead::TearDown();
    }

    /* The queue's writer as a remote writer row with this liveliness, its
     * last sign of life at 100 s. */
    void addWriter(int32_t kind, ORXNtpTime lease, int32_t sessions = 1, int32_t valid = 1)
    {
        writerRef_ = matches_.addRemoteWriter(rwq->writerGuid, valid, sessions);
        ASSERT_TRUE(matches_.withWriter(writerRef_, [](PRESPsServiceRemoteWriterRW *w) {
            w->lastActivityTime = {100, 0};
        }));
        /* The read-only area is written once, at assertion: rewrite it. */
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteWriterCursor, &c, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &writerRef_));
        auto *ro = const_cast<PRESPsServiceRemoteWriterRO *>(
            static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c)));
        ASSERT_NE(ro, nullptr);
        ro->endpoint.livelinessQosPolicy.kind = kind;
        ro->endpoint.livelinessQosPolicy.leaseDuration = lease;
        VRAKCursor_finish(c);
    }

    void addMatch(RlcCookie &cookie, int32_t state = PRES_PS_MATCH_STATE_ALIVE, int32_t session = 0)
    {
        psreadertest::MatchRow m;
        m.writerGuid = rwq->writerGuid;
        m.state = state;
        m.session = session;
        m.queue = session == 0 ? rwq : nullptr;
        ASSERT_TRUE(matches_.addMatch(m, writerRef_, cookie));
    }

    int32_t matchState(const RlcCookie &cookie)
    {
        int32_t state = -1;
        EXPECT_TRUE(matches_.withMatch(cookie, [&](PRESPsServiceMatchingRW *m) { state = m->_state; }));
        return state;
    }

    PRESLivelinessChangedStatus liveliness()
    {
        PRESLivelinessChangedStatus s{};
        rig_.withRW([&](PRESPsServiceReaderRW *rw) { s = rw->livelinessChangedStatus; });
        return s;
    }

    /* Runs the event at now = {sec, frac}: its result, *next the re-arm. */
    int32_t runCheck(int32_t sec, uint32_t frac = 0, ORXNtpTime *next = nullptr, int32_t epoch = 0)
    {
        const ORXNtpTime now = {sec, frac};
        ORXNtpTime newTime = {0, 0};
        ORXNtpTime snooze = {0, 0};
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        const PRESPsServiceReaderLivelinessCookie stored = {epoch};
        memcpy(cookie.u.bytes, &stored, sizeof(stored));
        const ORXEventListener *l = &rig_.service.core.eventListeners[RLC_EVENT_RECORD].parent;
        const int32_t r =
            PRESPsService_onReaderLivelinessEvent(l, &newTime, &snooze, &now, &now, &snooze, &cookie, worker_);
        if (next != nullptr) *next = newTime;
        return r;
    }

    std::vector<std::string> slots() const { return listeners_.slots(); }
    long livelinessReports() const
    {
        const std::vector<std::string> called = slots();
        return std::count(called.begin(), called.end(), "onLivelinessChanged");
    }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *area_ = nullptr;
    VRAKExclusiveArea *serviceArea_ = nullptr;
    psreadertest::ReaderRig rig_;
    zephc_standin::Listeners listeners_;
    psreadertest::ReaderMatchRig matches_;
    VRAKWeakReference writerRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    RlcGenerator generator_{};
    ORXOsapiSemaphore *semaphore_ = nullptr;
};

/* A manual-by-topic writer whose last sample is exactly one lease old is
 * alive; one fraction later it is NOT_ALIVE, reported once; its next
 * sample makes it alive again, and the check then leaves it alive. */
TEST_F(PsReaderLivelinessCheck, aLeaseEndingAtNowIsAliveAndOneFractionLaterNot)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {10, 0});
    RlcCookie cookie;
    addMatch(cookie);
    ORXNtpTime next;
    ASSERT_EQ(runCheck(110, 0, &next), 1) << logtest::allLogged();
    EXPECT_EQ(next.sec, 110) << "the check waits for the end of the lease";
    EXPECT_EQ(next.frac, 1u);
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_TRUE(slots().empty());

    ASSERT_EQ(runCheck(110, 1), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_NOT_ALIVE);
    PRESLivelinessChangedStatus s = liveliness();
    EXPECT_EQ(s.alive_count, 0);
    EXPECT_EQ(s.not_alive_count, 1);
    /* The listener took the status: its change counters are consumed. */
    EXPECT_EQ(s.not_alive_count_change, 0);
    EXPECT_EQ(livelinessReports(), 1);

    /* Still lost: no second report. */
    const size_t reports = slots().size();
    ASSERT_EQ(runCheck(130), 1);
    EXPECT_EQ(slots().size(), reports);
    EXPECT_EQ(liveliness().not_alive_count, 1);

    /* The next sign of life: alive again, and the check agrees. */
    clock.now = {140, 0};
    const COMMENDReaderActivityListener &a = rig_.service.core.protocolListeners.readerActivity;
    ASSERT_EQ(a.onRemoteWriterActive(&a, cookie, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
    s = liveliness();
    EXPECT_EQ(s.alive_count, 1);
    EXPECT_EQ(s.not_alive_count, 0);
    ASSERT_EQ(runCheck(145), 1);
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
}

/* An infinite lease never expires, and a NOT_ALIVE match of such a writer
 * is alive again at the next check, which then lapses: nothing is left to
 * judge. */
TEST_F(PsReaderLivelinessCheck, anInfiniteLeaseNeverExpires)
{
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, infinite);
    RlcCookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_NOT_ALIVE);
    ASSERT_EQ(runCheck(1000000), 0) << logtest::allLogged();
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(liveliness().alive_count, 2);
    EXPECT_EQ(rig_.service.core.readerLivelinessLapsed, 1);
    ASSERT_EQ(runCheck(2000000), 0) << logtest::allLogged();
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
}

/* The check waits for the earliest end of an alive writer's finite lease,
 * and for a writer it has found not alive polls at the check period. */
TEST_F(PsReaderLivelinessCheck, theCheckWaitsForTheNextEndOfALease)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {30, 0});
    RlcCookie cookie;
    addMatch(cookie);
    ORXNtpTime next;
    ASSERT_EQ(runCheck(101, 0, &next), 1) << logtest::allLogged();
    EXPECT_EQ(next.sec, 130) << "last sign of life at 100 s, lease 30 s";
    ASSERT_EQ(runCheck(131, 0, &next), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_NOT_ALIVE);
    EXPECT_EQ(next.sec, 136) << "not alive: every check period";
}

/* A lapsed check is posted again, once, by the assertion of a writer of
 * finite lease (inside the service's area), at now + the check period; a
 * walk that began before such an assertion re-arms at that period instead
 * of lapsing or waiting for its own due time, as the writer may have
 * matched behind it. */
TEST_F(PsReaderLivelinessCheck, aLapsedCheckIsWokenByAWriterOfFiniteLease)
{
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    addWriter(PRES_PS_LIVELINESS_AUTOMATIC, infinite);
    RlcCookie cookie;
    addMatch(cookie);
    PRESPsService *s = &rig_.service;
    ASSERT_EQ(runCheck(200), 0) << logtest::allLogged();
    ASSERT_EQ(s->core.readerLivelinessLapsed, 1);
    clock.now = {300, 0};
    auto wake = [&] {
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, serviceArea_));
        EXPECT_EQ(PRESPsService_wakeReaderLiveliness(s, worker_), 1) << logtest::allLogged();
        ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, serviceArea_));
    };
    wake();
    wake();
    EXPECT_EQ(generator_.posted, 1) << "posted by the first wake alone";
    EXPECT_EQ(generator_.lastTime.sec, 305);
    EXPECT_EQ(s->core.readerLivelinessLapsed, 0);

    const ORXNtpTime now = {400, 0};
    const ORXNtpTime later = {450, 0};
    ORXNtpTime next = {0, 0};
    uint32_t before = PRESPsService_readerLivelinessGeneration(s);
    EXPECT_EQ(PRESPsService_rearmReaderLiveliness(s, before, &now, &later, &next, worker_), 1);
    EXPECT_EQ(next.sec, 450) << "the due time found";
    clock.now = now;
    wake();
    EXPECT_EQ(generator_.posted, 2) << "armed for later than a period ahead";
    EXPECT_EQ(generator_.lastTime.sec, 405);
    EXPECT_EQ(PRESPsService_rearmReaderLiveliness(s, before, &now, &infinite, &next, worker_), 1)
        << "a writer came during the walk";
    EXPECT_EQ(next.sec, 405);
    EXPECT_EQ(s->core.readerLivelinessLapsed, 0);
    before = PRESPsService_readerLivelinessGeneration(s);
    EXPECT_EQ(PRESPsService_rearmReaderLiveliness(s, before, &now, &infinite, &next, worker_), 0);
    EXPECT_EQ(s->core.readerLivelinessLapsed, 1);
}

/* Matches that do not qualify are left as they are: incompatible, not
 * linked, not yet in a protocol reader, or of a writer whose assertion is
 * not complete. */
TEST_F(PsReaderLivelinessCheck, matchesThatDoNotQualifyAreLeftAlone)
{
    struct Case {
        const char *name;
        int32_t valid;
        int32_t compatible;
        int32_t state;
        int32_t serviceMask;
    };
    const Case cases[] = {
        {"incompatible", 1, 0, PRES_PS_MATCH_STATE_ALIVE, PRES_PS_MATCH_SERVICE_BEST_EFFORT},
        {"not linked", 1, 1, PRES_PS_MATCH_STATE_NEVER_LINKED | PRES_PS_MATCH_STATE_ALIVE,
         PRES_PS_MATCH_SERVICE_BEST_EFFORT},
        {"no protocol reader", 1, 1, PRES_PS_MATCH_STATE_ALIVE, 0},
        {"writer not valid", 0, 1, PRES_PS_MATCH_STATE_ALIVE, PRES_PS_MATCH_SERVICE_BEST_EFFORT},
    };
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {1, 0});
    RlcCookie cookie;
    addMatch(cookie);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            matches_.withWriter(writerRef_, [&](PRESPsServiceRemoteWriterRW *w) { w->endpoint.state = c.valid; }));
        ASSERT_TRUE(matches_.withMatch(cookie, [&](PRESPsServiceMatchingRW *m) {
            m->_isCompatible = c.compatible;
            m->_state = c.state;
            m->serviceMask = c.serviceMask;
        }));
        ASSERT_EQ(runCheck(500), 1) << logtest::allLogged();
        EXPECT_EQ(matchState(cookie), c.state);
        EXPECT_EQ(liveliness().not_alive_count, 0);
    }
}

/* A writer with two session matches in the reader reports its loss once. */
TEST_F(PsReaderLivelinessCheck, aWriterWithSessionsReportsItsLossOnce)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {10, 0}, 2);
    RlcCookie first;
    RlcCookie second;
    addMatch(first);
    addMatch(second, PRES_PS_MATCH_STATE_ALIVE, 1);
    ASSERT_EQ(runCheck(200), 1) << logtest::allLogged();
    EXPECT_EQ(matchState(first), PRES_PS_MATCH_STATE_NOT_ALIVE);
    EXPECT_EQ(matchState(second), PRES_PS_MATCH_STATE_NOT_ALIVE);
    EXPECT_EQ(liveliness().not_alive_count, 1);
    EXPECT_EQ(livelinessReports(), 1);
}

/* A reader waiting for historical data from the writer it loses stops
 * waiting when that writer was the last one pending. */
TEST_F(PsReaderLivelinessCheck, losingTheLastPendingWriterEndsTheHistoricalWait)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {10, 0});
    RlcCookie cookie;
    addMatch(cookie);
    ASSERT_TRUE(matches_.withMatch(cookie, [](PRESPsServiceMatchingRW *m) { m->historicalWaitCounted = 1; }));
    semaphore_ = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(semaphore_, nullptr);
    rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        rw->historicalDataSemaphore = semaphore_;
        rw->pendingHistoricalWriterCount = 1;
    });
    ASSERT_EQ(runCheck(200), 1) << logtest::allLogged();
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->pendingHistoricalWriterCount, 0); });
    const ORXNtpTime none = {0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(semaphore_, &none), ORX_OSAPI_SEMAPHORE_STATUS_OK);
}

/* A stale event (its epoch behind the service's) still walks, then drops
 * itself; a disabled service does nothing. */
TEST_F(PsReaderLivelinessCheck, aStaleEventWalksAndDropsItself)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {10, 0});
    RlcCookie cookie;
    addMatch(cookie);
    rig_.service.core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER] = 4;
    EXPECT_EQ(runCheck(200, 0, nullptr, 3), 0);
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_NOT_ALIVE);
    ORXNtpTime next;
    EXPECT_EQ(runCheck(210, 0, &next, 4), 1);
    EXPECT_EQ(next.sec, 215);
    rig_.service.core.enabled = 0;
    EXPECT_EQ(runCheck(220, 0, nullptr, 4), 0);
}

/* Automatic and manual-by-participant writers need their participant's
 * liveliness times: without a participant record their matches are
 * skipped, logged, and the walk goes on. */
TEST_F(PsReaderLivelinessCheck, aParticipantWithoutTimesSkipsItsWritersOnly)
{
    addWriter(PRES_PS_LIVELINESS_AUTOMATIC, {10, 0});
    RlcCookie cookie;
    addMatch(cookie);
    ASSERT_EQ(runCheck(200), 1);
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_TRUE(logtest::logged("getLocalOrRemoteParticipantLivelinessTs"));
}

/* The reader's deadline through the service: linking arms it (one period
 * on from now), the event finds it missed at the exact time, counts it
 * with a nil handle (a reader without key is checked as a whole) and
 * re-arms one period on; a sample in time keeps it from being missed. */
TEST_F(PsReaderLivelinessCheck, theReaderDeadlineIsMissedAtTheExactTime)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {1000, 0});
    RlcCookie cookie;
    addMatch(cookie);
    int32_t updated = 0;
    rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        rw->settings.deadline = {2, 0};
        rw->subscriptionMatchStatus.current_count = 1;
        updated = PRESPsService_updateDeadline(&rig_.service, rw, PRES_PS_DEADLINE_ENDPOINT_READER, worker_);
    });
    ASSERT_EQ(updated, 1) << logtest::allLogged();
    ASSERT_EQ(generator_.posted, 1);
    EXPECT_EQ(generator_.lastTime.sec, 102);
    rig_.service.core.eventListeners[1].service = &rig_.service;
    auto runDeadline = [&](int32_t sec, ORXNtpTime *next) {
        const ORXNtpTime now = {sec, 0};
        ORXNtpTime snooze = {0, 0};
        return PRESPsService_onReaderDeadlineEvent(&rig_.service.core.eventListeners[1].parent, next, &snooze, &now,
                                                   &now, &snooze, &generator_.lastCookie, worker_);
    };
    ORXNtpTime next = {0, 0};
    ASSERT_EQ(runDeadline(102, &next), 1) << logtest::allLogged();
    EXPECT_EQ(next.sec, 104);
    PRESRequestedDeadlineMissedStatus missed{};
    rig_.withRW([&](PRESPsServiceReaderRW *rw) { missed = rw->requestedDeadlineMissedStatus; });
    EXPECT_EQ(missed.total_count, 1);
    const PRESInstanceHandle nil{};
    EXPECT_EQ(memcmp(missed.last_instance_handle.keyHash, nil.keyHash, sizeof(nil.keyHash)), 0);
    const std::vector<std::string> called = slots();
    EXPECT_EQ(std::count(called.begin(), called.end(), "onRequestedDeadlineMissed"), 1);

    /* A sample at 103 moves the deadline to 105: nothing missed at 104. */
    clock.now = {103, 0};
    offer(1, 11);
    ASSERT_EQ(runDeadline(104, &next), 1);
    rig_.withRW([&](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->requestedDeadlineMissedStatus.total_count, 1); });
    EXPECT_EQ(next.sec, 105);
}

/* A sample's sign of life is stamped on the clock the check judges by
 * (the facade's internal one) even when the reception time comes from
 * another clock: a writer that just wrote is not judged lost. */
TEST_F(PsReaderLivelinessCheck, aSamplesSignOfLifeIsOnTheChecksClock)
{
    addWriter(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, {10, 0});
    RlcCookie cookie;
    addMatch(cookie);
    urqtest::TestClock external = {};
    external.parent.getTime = urqtest::testClockGetTime;
    external.now = {5, 0};
    rig_.service.timestampClock = &external.parent;
    clock.now = {300, 0};
    urqtest::Message m;
    urqtest::makeData(m, true, 1, 11, rwq->writerGuid);
    const COMMENDReaderSampleListener &l = rig_.service.core.protocolListeners.readerSample;
    const ORXNtpTime reception = {5, 0};
    ASSERT_EQ(l.onNewData(&l, nullptr, nullptr, nullptr, m.record()->sample, -1, &reception, cookie, worker_), 1)
        << logtest::allLogged();
    ASSERT_TRUE(matches_.withWriter(writerRef_,
                                    [](PRESPsServiceRemoteWriterRW *w) { EXPECT_EQ(w->lastActivityTime.sec, 300); }));
    ASSERT_EQ(runCheck(305), 1);
    EXPECT_EQ(matchState(cookie), PRES_PS_MATCH_STATE_ALIVE);
    rig_.service.timestampClock = &clock.parent;
}

} // namespace
