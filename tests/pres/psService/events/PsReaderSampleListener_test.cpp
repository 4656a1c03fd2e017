/* The service's reader-side protocol listeners on a reader without key:
 * a match row and a remote writer row in the reader's database, the
 * service's listener records, and the reader's queue. What the protocol
 * reader hands over reaches the queue and the reader's listeners in order
 * (BECAME_ACTIVE before the data of a writer whose match was not alive),
 * refusals leave the queue alone, the lost and rejected totals stop at
 * the 32-bit bound, the historical-data wait is released once every match
 * passed its target, and the activity listener, the queue listener and the
 * reader events do what they are asked. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "commend/facade/ReceiveBitmap.h"
#include "pres/psService/PsReaderMatchRig.h"
#include "mig/rtps/AppAck.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/PresLog.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedQueueReadFixture.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/ZephcStandIn.h"
#include "vrak/database/Database.h"
#include "vrak/table/Table.h"

namespace {

namespace detail = zeph::pres::detail;

constexpr uint32_t RSL_READER = 0x204; /* kind 4: without key */
using Cookie = psreadertest::MatchCookie;

/* What an event posting handed the generator. */
struct RslPosting {
    ORXNtpTime time;
    const ORXEventListener *listener;
    ORXEventCookie cookie;
    int32_t compared;
};

struct RslGenerator {
    ORXEventGenerator parent; /* first member */
    std::vector<RslPosting> postings;
    int32_t accept = 1;
};

int32_t rslRecordPosting(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *,
                         ORXEventListener *listener, const ORXEventCookie *cookie, int32_t compared,
                         const ORXEventActivityInfo *) noexcept
{
    auto *g = reinterpret_cast<RslGenerator *>(generator);
    if (!g->accept) return 0;
    g->postings.push_back(RslPosting{*time, listener, *cookie, compared});
    return 1;
}

/* The remote-writer-active calls (the eighth reader operation). */
std::vector<MIGRtpsGuid> &activeCalls()
{
    static std::vector<MIGRtpsGuid> calls;
    return calls;
}

class PsReaderSampleListener : public urqtest::UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        if (reliable_ || ownershipKind_ != 0) {
            PRESPsReaderQueueProperty p = urqtest::makeProperty();
            if (reliable_) p.base.reliabilityKind = 2;
            p.childProperty.ownershipKind = ownershipKind_;
            create(p);
        }
        factory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader");
        ASSERT_NE(area_, nullptr);
        activeCalls().clear();
        listeners_.reader.onReaderStatus7 = [](PRESPsReaderListener *, PRESPsReader *, const void *guid, VRAKWorker *) {
            activeCalls().push_back(*static_cast<const MIGRtpsGuid *>(guid));
        };
        startRig(PRES_PS_STATUS_DATA_AVAILABLE | PRES_PS_STATUS_SAMPLE_LOST | PRES_PS_STATUS_SAMPLE_REJECTED |
                 PRES_PS_STATUS_READER_LIVELINESS_CHANGED | PRES_PS_STATUS_REMOTE_WRITER_ACTIVE);
        ASSERT_TRUE(matches_.start(rig_));
        rig_.service.internalClock = &clock.parent;
        rig_.service.timestampClock = &clock.parent;
        rig_.service.readerAppAckSendListener.onEvent = PRESPsService_onReaderAppAckSendEvent;
        rig_.service.readerRetryCommitListener.onEvent = PRESPsService_onReaderRetryCommitEvent;
        generator_.parent.postEvent = rslRecordPosting;
        rig_.service.facadeEventGenerator = &generator_.parent;
        writerRef_ = matches_.addRemoteWriter(rwq->writerGuid, 1, writerSessions_, infiniteLease_, ownershipKind_);
    }
    void TearDown() override
    {
        matches_.finish();
        rig_.finish();
        if (semaphore_ != nullptr) ORXOsapiSemaphore_delete(semaphore_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        VRAKWorkerFactory_delete(factory_);
        UnkeyedQueueRead::TearDown();
    }

    void startRig(int32_t readerMask)
    {
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        PRESPsReader_initializeStatuses(&rw);
        rw.readerQueue = q;
        rw.maxSamplesPerRead = 8;
        rw.readerListener = &listeners_.reader;
        rw.readerListenerMask = readerMask;
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, RSL_READER, rw));
    }

    /* The queue's writer as a remote writer row (state 0: not valid). */
    VRAKWeakReference addRemoteWriter(int32_t state, int32_t sessions)
    {
        return matches_.addRemoteWriter(rwq->writerGuid, state, sessions);
    }

    /* A match of the reader with session `session` of the queue's writer,
     * feeding the queue unless `fed` is false. */
    void addMatch(Cookie &cookie, int32_t state, int32_t session = 0, bool fed = true)
    {
        psreadertest::MatchRow m;
        m.writerGuid = rwq->writerGuid;
        m.state = state;
        m.session = session;
        m.queue = fed ? rwq : nullptr;
        ASSERT_TRUE(matches_.addMatch(m, writerRef_, cookie));
    }

    template <typename F>
    void withMatch(const Cookie &cookie, F f)
    {
        ASSERT_TRUE(matches_.withMatch(cookie, f));
    }

    template <typename F>
    void withWriter(F f)
    {
        ASSERT_TRUE(matches_.withWriter(writerRef_, f));
    }

    const COMMENDReaderSampleListener &sampleListener() const
    {
        return rig_.service.core.protocolListeners.readerSample;
    }
    const COMMENDReaderActivityListener &activityListener() const
    {
        return rig_.service.core.protocolListeners.readerActivity;
    }

    /* A DATA as the protocol reader hands it over; a reliable one says
     * that everything up to it arrived. */
    /* Removes the match row of cookie (its clean-up left to the caller). */
    void removeMatch(const Cookie &cookie)
    {
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, worker_));
        VRAKWeakReference ref;
        memcpy(&ref, cookie, sizeof(ref));
        EXPECT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &ref) && VRAKCursor_removeRecord(c, nullptr, nullptr));
        VRAKCursor_finish(c);
    }
    int32_t newData(const Cookie &cookie, uint32_t sn)
    {
        urqtest::Message m;
        urqtest::makeData(m, true, sn, 10 + sn, rwq->writerGuid);
        const COMMENDReaderSampleListener &l = sampleListener();
        VRAKSequenceNumber commit = {0, sn};
        return l.onNewData(&l, nullptr, reliable_ ? &commit : nullptr, nullptr, m.record()->sample, -1, &reception_,
                           cookie, worker_);
    }

    /* A reliable match of the queue's writer and the receive window its
     * protocol reader keeps from sequence number 1: arrive(sn) marks sn
     * received and hands its DATA over with the window's first gap. */
    struct ReliableArrivals {
        PsReaderSampleListener *test;
        Cookie cookie;
        uint32_t words[1] = {0};
        COMMENDBitmap window;

        explicit ReliableArrivals(PsReaderSampleListener *t) : test(t)
        {
            psreadertest::MatchRow m;
            m.writerGuid = t->rwq->writerGuid;
            m.reliable = true;
            m.queue = t->rwq;
            EXPECT_TRUE(t->matches_.addMatch(m, t->writerRef_, cookie));
            memset(&window, 0, sizeof(window));
            window.words = words;
            window.capacityWords = 1;
            const VRAKSequenceNumber base = {0, 1};
            COMMENDBitmap_reset(&window, &base, 32);
        }
        void arrive(uint32_t sn)
        {
            const VRAKSequenceNumber at = {0, sn};
            ASSERT_EQ(COMMENDBitmap_setBit(&window, &at, 1), 1);
            VRAKSequenceNumber firstClear;
            (void)COMMENDBitmap_getFirstUnsetSn(&window, &firstClear, nullptr);
            urqtest::Message message;
            urqtest::makeData(message, true, sn, 10 + sn, test->rwq->writerGuid);
            const COMMENDReaderSampleListener &l = test->sampleListener();
            EXPECT_EQ(l.onNewData(&l, &window, &firstClear, nullptr, message.record()->sample, -1, &test->reception_,
                                  cookie, test->worker_),
                      1)
                << logtest::allLogged();
        }
    };

    std::vector<std::string> slots() const { return listeners_.slots(); }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *area_ = nullptr;
    psreadertest::ReaderRig rig_;
    zephc_standin::Listeners listeners_;
    psreadertest::ReaderMatchRig matches_;
    VRAKWeakReference writerRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    RslGenerator generator_{};
    ORXOsapiSemaphore *semaphore_ = nullptr;
    ORXNtpTime reception_ = {90, 0};
    bool reliable_ = false;
    bool infiniteLease_ = false; /* of the writer row SetUp adds */
    int32_t ownershipKind_ = 0;  /* of the queue and of that writer row (1: exclusive) */
    int32_t writerSessions_ = 1;

    static int32_t inUse(VRAKFastBufferPool *pool)
    {
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    }
};

/* The same with a reliable writer. */
class PsReaderSampleListenerReliable : public PsReaderSampleListener {
protected:
    void SetUp() override
    {
        reliable_ = true;
        PsReaderSampleListener::SetUp();
    }
};

/* A sample of an alive match reaches the queue and the data-available
 * listener; the remote writer's last activity is the reception time. */
TEST_F(PsReaderSampleListener, aSampleOfAnAliveMatchReachesTheQueueAndTheListener)
{
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(newData(cookie, 1), 1) << logtest::allLogged();
    EXPECT_EQ(newData(cookie, 2), 1);
    EXPECT_EQ(slots(), (std::vector<std::string>{"onDataAvailable", "onDataAvailable"}));
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    withWriter([&](PRESPsServiceRemoteWriterRW *w) {
        EXPECT_EQ(w->lastActivityTime.sec, reception_.sec);
        EXPECT_EQ(w->lastActivityTime.frac, reception_.frac);
    });
    EXPECT_EQ(logtest::allLogged(), "");
}

/* The data-available listener takes and finishes on the reader whose row
 * its call holds: it gets each sample, every loan goes back, and afterwards
 * a take outside any listener opens the row itself again. */
TEST_F(PsReaderSampleListener, aListenerTakesAndFinishesInsideTheRowItIsCalledIn)
{
    static VRAKFastBufferPool *infoPool;
    static std::vector<uint32_t> taken;
    static int32_t failedTakes;
    infoPool = q->infoPool;
    taken.clear();
    failedTakes = 0;
    listeners_.reader.onDataAvailable = [](PRESPsReaderListener *, PRESPsReader *reader, VRAKWorker *worker) {
        urqtest::Loan loan;
        if (!PRESPsReader_take(reader, &loan.failReason, &loan.data, &loan.dataCount, &loan.infos, &loan.infoCount, -1,
                               -1, -1, -1, worker)) {
            ++failedTakes;
            return;
        }
        for (int32_t i = 0; i < loan.dataCount; ++i) taken.push_back(loan.value(i));
        if (loan.infoCount > 0) PRESPsReader_finish(reader, loan.data, loan.infos, loan.infoCount, 0, worker);
        EXPECT_EQ(inUse(infoPool), 0) << "the finish gave every loan back";
    };
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(newData(cookie, 1), 1) << logtest::allLogged();
    EXPECT_EQ(newData(cookie, 2), 1);
    EXPECT_EQ(taken, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(failedTakes, 0);
    urqtest::Loan loan;
    ASSERT_EQ(PRESPsReader_take(&rig_.reader, &loan.failReason, &loan.data, &loan.dataCount, &loan.infos,
                                &loan.infoCount, -1, -1, -1, -1, worker_),
              1);
    EXPECT_EQ(loan.infoCount, 0) << "the listener took everything";
    if (loan.data != nullptr) PRESPsReader_finish(&rig_.reader, loan.data, loan.infos, loan.infoCount, 0, worker_);
    EXPECT_EQ(logtest::allLogged(), "");
}

/* A writer whose match was not alive is alive again: its liveliness change
 * (BECAME_ACTIVE, with its LOCAL line) reaches the listener before the
 * data that proved it. */
TEST_F(PsReaderSampleListener, aNotAliveMatchReportsBecameActiveBeforeItsData)
{
    PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL);
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_NOT_ALIVE);
    logtest::clearCaptured();
    EXPECT_EQ(newData(cookie, 1), 1) << logtest::allLogged();
    EXPECT_EQ(slots(), (std::vector<std::string>{"onLivelinessChanged", "onDataAvailable"}));
    EXPECT_TRUE(logtest::logged("local reader liveliness change to BECAME_ACTIVE in remote writer"))
        << logtest::allLogged();
    withMatch(cookie, [](PRESPsServiceMatchingRW *m) { EXPECT_EQ(m->_state, PRES_PS_MATCH_STATE_ALIVE); });
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->livelinessChangedStatus.alive_count, 1); });
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));
}

/* What refuses a sample leaves the queue and the listeners alone. */
TEST_F(PsReaderSampleListener, refusedSamplesLeaveTheQueueAlone)
{
    struct Case {
        const char *name;
        int32_t state;
        int32_t session;
        int32_t writerState;
        bool disableReader;
        const char *logged; /* null: nothing logged */
    };
    const Case cases[] = {
        {"unlinked match", PRES_PS_MATCH_STATE_NEVER_LINKED, 0, 1, false, "invalid pres psRemoteWriter"},
        {"destroyed match", PRES_PS_MATCH_STATE_DESTROYED, 0, 1, false, "invalid pres psRemoteWriter"},
        {"writer not valid yet", PRES_PS_MATCH_STATE_ALIVE, 0, 0, false, nullptr},
        {"session beyond the writer's", PRES_PS_MATCH_STATE_ALIVE, 1, 1, false,
         "Internal failure: invalid remote writer's session id"},
        {"disabled reader", PRES_PS_MATCH_STATE_ALIVE, 0, 1, true, "pres psReader already destroyed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        withWriter([&](PRESPsServiceRemoteWriterRW *w) { w->endpoint.state = c.writerState; });
        rig_.reader.state = c.disableReader ? PRES_PS_ENTITY_STATE_DESTROYED : PRES_PS_ENTITY_STATE_ENABLED;
        Cookie cookie;
        addMatch(cookie, c.state, c.session);
        logtest::clearCaptured();
        listeners_.calls.clear();
        EXPECT_EQ(newData(cookie, 1), 0);
        if (c.logged == nullptr) {
            EXPECT_EQ(logtest::allLogged(), "");
        } else {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
        EXPECT_TRUE(slots().empty());
        EXPECT_TRUE(takeAll().empty());
    }
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    /* A match removed while the sample was on its way. */
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, worker_));
    VRAKWeakReference ref;
    memcpy(&ref, cookie, sizeof(ref));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &ref) && VRAKCursor_removeRecord(c, nullptr, nullptr));
    VRAKCursor_finish(c);
    logtest::clearCaptured();
    EXPECT_EQ(newData(cookie, 1), 0);
    EXPECT_TRUE(logtest::logged("!goto WR pres reader matching remote writer")) << logtest::allLogged();
    EXPECT_TRUE(takeAll().empty());
}

/* The table operations a call asks the fault hook about, by name. */
std::vector<std::string> &tableOperations()
{
    static std::vector<std::string> names;
    return names;
}

int32_t countTableOperation(const char *operation) noexcept
{
    tableOperations().emplace_back(operation);
    return 0;
}

int32_t failReopen(const char *operation) noexcept
{
    countTableOperation(operation);
    return strcmp(operation, "reopenRecord") == 0 ? 1 : 0;
}

/* The match and reader rows of new data are reopened without a cursor
 * only when the caller holds their area (the reader row's) as its highest
 * one (as the protocol readers do); held otherwise, or refused by the
 * table, their cursors open them. With nothing held the match cursor
 * enters the row's area, under which the reader row is then reopened.
 * Either way the sample reaches the queue and the listener, a disabled
 * reader refuses it, and nothing stays open: the row can be entered again
 * and the next sample arrives. */
TEST_F(PsReaderSampleListener, theRowsAreReopenedUnderTheCallersAreaOrOpenedByTheirCursors)
{
    const auto rowCopiesWithoutWaiting = [&] {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &c, nullptr, worker_)) return false;
        PRESPsServiceReaderRW copy;
        const bool copied = VRAKCursor_gotoWeakReference(c, nullptr, &rig_.reader.readerRef) &&
                            VRAKCursor_copyReadWriteArea(c, nullptr, &copy, (int32_t)sizeof(copy), 0, 1);
        VRAKCursor_finish(c);
        return copied;
    };
    VRAKCursor *readers = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &readers, nullptr, worker_));
    rig_.service.readerTable = readers->table;
    VRAKCursor_finish(readers);
    VRAKExclusiveArea *higher = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 40, "higher");
    ASSERT_NE(higher, nullptr);
    struct Case {
        const char *name;
        bool holdRowArea;
        bool holdHigher; /* an area above the row's held as well */
        VRAKTableFaultHook hook;
        bool disableReader;
        int32_t reopens; /* reopen calls asked of the hook */
        int32_t starts;  /* cursors started: the writer row's, and the match's and the reader's when not reopened */
    };
    const Case cases[] = {
        {"row area held", true, false, countTableOperation, false, 2, 1},
        {"nothing held", false, false, countTableOperation, false, 1, 2},
        {"a higher area held", true, true, countTableOperation, false, 2, 3},
        {"reopen refused", true, false, failReopen, false, 2, 3},
        {"row area held, reader disabled", true, false, countTableOperation, true, 2, 1},
        {"nothing held, reader disabled", false, false, countTableOperation, true, 1, 2},
    };
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    ASSERT_EQ(newData(cookie, 1), 1) << logtest::allLogged();
    ASSERT_EQ(takeAll(), (std::vector<uint32_t>{11}));
    uint32_t sn = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++sn;
        rig_.reader.state = c.disableReader ? PRES_PS_ENTITY_STATE_DESTROYED : PRES_PS_ENTITY_STATE_ENABLED;
        listeners_.calls.clear();
        logtest::clearCaptured();
        tableOperations().clear();
        if (c.holdRowArea) {
            ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        }
        if (c.holdHigher) {
            ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, higher));
        }
        VRAKTable_setFaultHookTestOnly(c.hook);
        const int32_t accepted = newData(cookie, sn);
        VRAKTable_setFaultHookTestOnly(nullptr);
        if (c.holdHigher) {
            ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, higher));
        }
        if (c.holdRowArea) {
            ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        }
        const std::vector<std::string> &ops = tableOperations();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string("reopenRecord")), c.reopens);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string("startCursor")), c.starts);
        if (c.disableReader) {
            EXPECT_EQ(accepted, 0);
            EXPECT_TRUE(logtest::logged("pres psReader already destroyed")) << logtest::allLogged();
            EXPECT_TRUE(slots().empty());
            EXPECT_TRUE(takeAll().empty());
        } else {
            EXPECT_EQ(accepted, 1) << logtest::allLogged();
            EXPECT_EQ(slots(), (std::vector<std::string>{"onDataAvailable"}));
            EXPECT_EQ(takeAll(), (std::vector<uint32_t>{10 + sn}));
            EXPECT_EQ(logtest::allLogged(), "");
        }
        EXPECT_EQ(worker_->highestEa, nullptr) << "no area stays entered";
        EXPECT_TRUE(rowCopiesWithoutWaiting()) << "no change of the row stays open";
    }
    VRAKWorkerFactory_destroyExclusiveArea(factory_, higher);
}

/* Under the reader row's area (as the protocol readers call) the match is
 * reopened through the thread's kept record: a match removed, its record
 * freed, and asserted again between two samples is the new row, reached
 * afresh (its NOT_ALIVE state reported BECAME_ACTIVE and made ALIVE), while
 * the removed row's cookie reaches nothing. */
TEST_F(PsReaderSampleListener, aMatchAssertedAgainBetweenSamplesIsReachedAfresh)
{
    const auto underRowArea = [&](const Cookie &cookie, uint32_t sn) {
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        const int32_t accepted = newData(cookie, sn);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        return accepted;
    };
    Cookie removed;
    addMatch(removed, PRES_PS_MATCH_STATE_ALIVE);
    ASSERT_EQ(underRowArea(removed, 1), 1) << logtest::allLogged();
    ASSERT_EQ(underRowArea(removed, 2), 1) << logtest::allLogged();
    ASSERT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    removeMatch(removed);
    for (int i = 0; i < 4; ++i) {
        int32_t finished = 0;
        ASSERT_TRUE(VRAKDatabase_cleanup(rig_.database, &finished, worker_));
    }
    Cookie fresh;
    addMatch(fresh, PRES_PS_MATCH_STATE_NOT_ALIVE);
    ASSERT_NE(memcmp(removed, fresh, sizeof(VRAKWeakReference)), 0);
    logtest::clearCaptured();
    listeners_.calls.clear();
    EXPECT_EQ(underRowArea(removed, 3), 0);
    EXPECT_TRUE(logtest::logged("!goto WR pres reader matching remote writer")) << logtest::allLogged();
    EXPECT_TRUE(slots().empty());
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(underRowArea(fresh, 3), 1) << logtest::allLogged();
    EXPECT_EQ(slots(), (std::vector<std::string>{"onLivelinessChanged", "onDataAvailable"}));
    withMatch(fresh, [](PRESPsServiceMatchingRW *m) { EXPECT_EQ(m->_state, PRES_PS_MATCH_STATE_ALIVE); });
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{13}));
    EXPECT_EQ(underRowArea(fresh, 4), 1) << logtest::allLogged();
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{14}));
    EXPECT_EQ(worker_->highestEa, nullptr) << "no area stays entered";
}

/* A reader deleted while its match row waits for the table's clean-up:
 * the reader's owner gives its area back first, while the removed row,
 * which the worker's kept record still names, holds a use of it. The
 * clean-up still enters the area to free the row (it stays allocated
 * until then: sanitizers catch a use after free here), and the kept record
 * leads nowhere afterwards. (The area sits just below the reader row's,
 * which its reader cursor enters under it.) */
TEST_F(PsReaderSampleListener, aReaderDeletedBeforeItsMatchRowsCleanUpKeepsItsAreaUntilTheyAreFreed)
{
    VRAKExclusiveArea *readerArea = VRAKDatabase_createExclusiveAreaEx(rig_.database, 29, "deleted reader", worker_);
    ASSERT_NE(readerArea, nullptr);
    VRAKExclusiveArea *rowArea = rig_.area;
    rig_.area = readerArea; /* the match rows are asserted with it */
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    rig_.area = rowArea;
    const auto underReaderArea = [&](uint32_t sn) {
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, readerArea));
        const int32_t accepted = newData(cookie, sn);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, readerArea));
        return accepted;
    };
    ASSERT_EQ(underReaderArea(1), 1) << logtest::allLogged();
    ASSERT_EQ(underReaderArea(2), 1) << logtest::allLogged(); /* through the kept record */
    ASSERT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    removeMatch(cookie);
    VRAKDatabase_destroyExclusiveArea(rig_.database, readerArea); /* the owner's use */
    EXPECT_GT(std::atomic_ref<int32_t>(readerArea->refCount).load(), 0) << "the removed row's use is left";
    const VRAKTable *table = rig_.service.readerMatchingTable;
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 4 && table->deferredList != nullptr; ++i) {
        int32_t finished = 0;
        ASSERT_TRUE(VRAKDatabase_cleanup(rig_.database, &finished, worker_));
    }
    EXPECT_EQ(table->deferredList, nullptr) << "the clean-up passed the area and freed the row";
    logtest::clearCaptured();
    EXPECT_EQ(newData(cookie, 3), 0);
    EXPECT_TRUE(logtest::logged("!goto WR pres reader matching remote writer")) << logtest::allLogged();
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(worker_->highestEa, nullptr) << "no area stays entered";
}

/* New data of a writer whose lease is infinite takes the writer row's
 * strength and session count from the match's copy; every change or removal
 * of a writer row (noted on the service's count, as the assertion and the
 * removal note it) reaches the next sample all the same, and a finite lease
 * has each sample stamp the row. */
struct RslRowCase {
    const char *name;
    bool infiniteLease;
    void (*change)(PRESPsServiceRemoteWriterRW *w); /* null: the row is removed */
    bool noted;                                     /* the change moved the service's count */
    int32_t accepted;                               /* the second sample */
    int32_t strength;                               /* the newest queued sample's writer strength after it */
    int32_t stampSec;                               /* the row's last activity after it (removed: unread) */
};

class PsReaderSampleListenerRowCopy : public PsReaderSampleListener, public ::testing::WithParamInterface<RslRowCase> {
protected:
    void SetUp() override
    {
        infiniteLease_ = GetParam().infiniteLease;
        writerSessions_ = 2;
        PsReaderSampleListener::SetUp();
    }
    /* The writer strength the newest sample in the queue was stored with. */
    int32_t lastEntryStrength() const
    {
        int32_t strength = INT32_MIN;
        for (const PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
            strength = e->ownershipStrength;
        }
        return strength;
    }
};

TEST_P(PsReaderSampleListenerRowCopy, theNextSampleSeesWhatChangedInTheWriterRow)
{
    const RslRowCase &c = GetParam();
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE, 1);
    ASSERT_EQ(newData(cookie, 1), 1) << logtest::allLogged();
    EXPECT_EQ(lastEntryStrength(), 7);
    if (c.change != nullptr) {
        withWriter([&](PRESPsServiceRemoteWriterRW *w) { c.change(w); });
    } else {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteWriterCursor, &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &writerRef_) &&
                    VRAKCursor_removeRecord(cursor, nullptr, nullptr));
        VRAKCursor_finish(cursor);
    }
    if (c.noted) detail::noteRemoteWriterRowChange(&rig_.service);
    reception_ = {95, 0};
    logtest::clearCaptured();
    EXPECT_EQ(newData(cookie, 2), c.accepted) << logtest::allLogged();
    EXPECT_EQ(lastEntryStrength(), c.strength);
    EXPECT_EQ(takeAll(), c.accepted ? (std::vector<uint32_t>{11, 12}) : (std::vector<uint32_t>{11}));
    if (c.change != nullptr) {
        withWriter([&](PRESPsServiceRemoteWriterRW *w) { EXPECT_EQ(w->lastActivityTime.sec, c.stampSec); });
    }
}

void rslStrength9(PRESPsServiceRemoteWriterRW *w) { w->strength = 9; }
void rslOneSession(PRESPsServiceRemoteWriterRW *w) { w->sessionCount = 1; }
void rslNotValid(PRESPsServiceRemoteWriterRW *w) { w->endpoint.state = 0; }
void rslNothing(PRESPsServiceRemoteWriterRW *) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, PsReaderSampleListenerRowCopy,
    ::testing::Values(RslRowCase{"copyStandsWhileNothingChanged", true, rslNothing, false, 1, 7, 90},
                      RslRowCase{"strengthChange", true, rslStrength9, true, 1, 9, 95},
                      RslRowCase{"sessionsShrinkBelowTheMatchs", true, rslOneSession, true, 0, 7, 90},
                      RslRowCase{"writerNoLongerValid", true, rslNotValid, true, 0, 7, 90},
                      RslRowCase{"writerRemoved", true, nullptr, true, 0, 7, 0},
                      RslRowCase{"finiteLeaseStampsEverySample", false, rslNothing, false, 1, 7, 95},
                      RslRowCase{"finiteLeaseSeesAnUnnotedChange", false, rslStrength9, false, 1, 9, 95}),
    [](const ::testing::TestParamInfo<RslRowCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* A protocol loss that cannot be counted counts as 2147483647, and the
 * lost totals stay there; the rejected totals stop at the same bound. */
TEST_F(PsReaderSampleListener, lostAndRejectedTotalsStopAtTheBound)
{
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    const VRAKSequenceNumber at = {0, 5};
    const COMMENDReaderSampleListener &l = sampleListener();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.onLostData(&l, &at, -1, &reception_, -1, cookie, worker_), 1);
        rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->sampleLostStatus.total_count, INT32_MAX); });
    }
    EXPECT_EQ(slots(), (std::vector<std::string>{"onSampleLost", "onSampleLost"}));

    rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        rw->sampleRejectedStatus.total_count = INT32_MAX - 2;
        detail::IntakeOutcome notice;
        memset(&notice, 0, sizeof(notice));
        notice.rejectedCount = 5;
        notice.rejectedReason = 2;
        notice.rejectedInstance.length = 16;
        bool marked = false;
        detail::notifyReaderChange(rw, &notice, nullptr, reception_, reception_, false, false, &marked, worker_);
        EXPECT_FALSE(marked); /* no data, not forced: conditions untouched */
        EXPECT_EQ(rw->sampleRejectedStatus.total_count, INT32_MAX);
        EXPECT_EQ(rw->sampleRejectedStatus.last_reason, 2);
    });
    EXPECT_EQ(slots().back(), "onSampleRejected");
}

/* The free count: the queue's for a fed match, unbounded for a match
 * without queue, none for a match not linked. */
TEST_F(PsReaderSampleListener, theFreeCountIsTheQueuesOwn)
{
    const COMMENDReaderSampleListener &l = sampleListener();
    withWriter([](PRESPsServiceRemoteWriterRW *w) { w->sessionCount = 3; });
    Cookie fed, unfed, unlinked;
    addMatch(fed, PRES_PS_MATCH_STATE_ALIVE);
    addMatch(unfed, PRES_PS_MATCH_STATE_ALIVE, 1, false);
    addMatch(unlinked, PRES_PS_MATCH_STATE_NEVER_LINKED, 2);
    EXPECT_EQ(l.onGetFreeCount(&l, fed, worker_), PRESPsReaderQueue_getFreeCount(q, rwq));
    EXPECT_EQ(l.onGetFreeCount(&l, unfed, worker_), 2147483647);
    EXPECT_EQ(l.onGetFreeCount(&l, unlinked, worker_), 0);
}

/* Application acknowledgements: a match not alive or not linked gives an
 * empty one, a queue without acknowledgement state adds nothing; the
 * confirmation of a match not linked is taken without touching the
 * queue. */
TEST_F(PsReaderSampleListener, applicationAcknowledgementsOfMatchesWithoutState)
{
    const COMMENDReaderSampleListener &l = sampleListener();
    withWriter([](PRESPsServiceRemoteWriterRW *w) { w->sessionCount = 2; });
    Cookie alive, notAlive;
    addMatch(alive, PRES_PS_MATCH_STATE_ALIVE);
    addMatch(notAlive, PRES_PS_MATCH_STATE_NOT_ALIVE, 1);
    for (const uint8_t *cookie : {alive, notAlive}) {
        VRAKInlineList entries;
        VRAKInlineList_init(&entries);
        MIGRtpsAppAck appAck;
        memset(&appAck, 0, sizeof(appAck));
        MIGRtpsAppAck_setFromList(&appAck, &entries);
        EXPECT_EQ(l.onGetAppAck(&l, cookie, &appAck, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(MIGRtpsAppAck_getVirtualWriterCount(&appAck), 0u);
    }
    Cookie unlinked;
    addMatch(unlinked, PRES_PS_MATCH_STATE_NEVER_LINKED);
    VRAKInlineList none;
    VRAKInlineList_init(&none);
    MIGRtpsAppAck confirmation;
    memset(&confirmation, 0, sizeof(confirmation));
    MIGRtpsAppAck_setFromList(&confirmation, &none);
    EXPECT_EQ(l.onAppAckConf(&l, unlinked, &confirmation, &reception_, worker_), 1);
}

/* The wait for historical data: the first heartbeat sets the target once;
 * the match stops being awaited once its samples passed it, and the
 * waiting thread's semaphore is given. */
TEST_F(PsReaderSampleListenerReliable, theHistoricalWaitEndsWhenTheTargetIsPassed)
{
    semaphore_ = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(semaphore_, nullptr);
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    withMatch(cookie, [](PRESPsServiceMatchingRW *m) { m->historicalWaitCounted = 1; });
    rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        rw->pendingHistoricalWriterCount = 1;
        rw->historicalDataSemaphore = semaphore_;
    });
    const COMMENDReaderActivityListener &a = activityListener();
    const VRAKSequenceNumber two = {0, 2}, nine = {0, 9};
    EXPECT_EQ(a.onFirstHeartbeat(&a, cookie, &two, worker_), 1);
    EXPECT_EQ(a.onFirstHeartbeat(&a, cookie, &nine, worker_), 1);
    withMatch(cookie, [](PRESPsServiceMatchingRW *m) { EXPECT_EQ(m->historicalLastSn.low, 2u); });
    EXPECT_EQ(newData(cookie, 1), 1);
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->pendingHistoricalWriterCount, 1); });
    EXPECT_EQ(newData(cookie, 2), 1);
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->pendingHistoricalWriterCount, 0); });
    const ORXNtpTime none = {0, 0};
    EXPECT_EQ(ORXOsapiSemaphore_take(semaphore_, &none), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(newData(cookie, 3), 1); /* passed once: no second release */
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->pendingHistoricalWriterCount, 0); });
    EXPECT_EQ(ORXOsapiSemaphore_take(semaphore_, &none), ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
}

/* A reliable protocol reader hands a DATA with its receive window (the
 * sample itself already marked): a sample that arrives behind a gap waits
 * in the queue until the gap's repair, and both are then taken in order. */
TEST_F(PsReaderSampleListenerReliable, aSampleBehindAGapWaitsForItsRepair)
{
    ReliableArrivals arrivals(this);
    auto arrive = [&](uint32_t sn) { arrivals.arrive(sn); };
    arrive(1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));
    arrive(3);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{})) << "3 waits for 2";
    arrive(2);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{12, 13}));
}

/* Under exclusive ownership the strength a sample is judged with is the
 * one its writer had when it sent it. Samples 1 and 3 arrive at strength
 * 7; the writer's assertion then raises its strength to 9 (the row's
 * update as the assertion makes it), so 2, repaired after the change, was
 * sent before it and keeps 7, while 4, the first sample above anything
 * received at the change, takes 9. An unchanged re-announcement leaves
 * the change's record alone: 3 sent again still counts as sent before.
 * The writer's lease is infinite, so the sample path may not skip the row
 * that dates the change. */
class PsReaderSampleListenerExclusive : public PsReaderSampleListener {
protected:
    void SetUp() override
    {
        reliable_ = true;
        infiniteLease_ = true;
        ownershipKind_ = 1;
        PsReaderSampleListener::SetUp();
    }
    /* The assertion's update of the writer row with the announced
     * strength. */
    void announce(int32_t strength, bool newRow)
    {
        PRESPsRemoteWriterParameter p;
        memset(&p, 0, sizeof(p));
        p.strength = strength;
        p.sessionCount = 1;
        withWriter([&](PRESPsServiceRemoteWriterRW *w) {
            EXPECT_TRUE(detail::refreshRemoteWriterRW(&rig_.service, w, p, newRow, worker_)) << logtest::allLogged();
        });
        detail::noteRemoteWriterRowChange(&rig_.service);
    }
    /* (sample value, strength) of every committed entry, in order. */
    std::vector<std::pair<uint32_t, int32_t>> committed() const
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
            out.emplace_back(e->writerSn.low, e->ownershipStrength);
        }
        return out;
    }
};

TEST_F(PsReaderSampleListenerExclusive, aSampleSentBeforeAStrengthChangeIsJudgedWithTheOldStrength)
{
    announce(7, true);
    ReliableArrivals arrivals(this);
    auto arrive = [&](uint32_t sn) { arrivals.arrive(sn); };
    arrive(1);
    arrive(3);
    announce(9, false);
    announce(9, false);
    arrive(2);
    arrive(4);
    using Entries = std::vector<std::pair<uint32_t, int32_t>>;
    EXPECT_EQ(committed(), (Entries{{1, 7}, {2, 7}, {3, 7}, {4, 9}}));
    withWriter([](PRESPsServiceRemoteWriterRW *w) {
        EXPECT_EQ(w->receivedSessionSns[0].low, 4u) << "the session's highest received";
        EXPECT_EQ(w->strengthChangeSns[0].low, 3u) << "the highest received at the change";
        EXPECT_EQ(w->previousStrength, 7);
    });
}

/* Signs of life: a not-alive match comes back (liveliness change first),
 * and the remote-writer-active status carries the session writer. */
TEST_F(PsReaderSampleListener, aRemoteWriterShowingActivityIsAliveAgain)
{
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_NOT_ALIVE);
    clock.now = {120, 0};
    const COMMENDReaderActivityListener &a = activityListener();
    EXPECT_EQ(a.onRemoteWriterActive(&a, cookie, worker_), 1) << logtest::allLogged();
    withMatch(cookie, [](PRESPsServiceMatchingRW *m) { EXPECT_EQ(m->_state, PRES_PS_MATCH_STATE_ALIVE); });
    EXPECT_EQ(slots(), (std::vector<std::string>{"onLivelinessChanged"}));
    ASSERT_EQ(activeCalls().size(), 1u);
    EXPECT_EQ(memcmp(&activeCalls()[0], &rwq->writerGuid, sizeof(MIGRtpsGuid)), 0);
    withWriter([](PRESPsServiceRemoteWriterRW *w) { EXPECT_EQ(w->lastActivityTime.sec, 120); });
    rig_.withRW([](PRESPsServiceReaderRW *rw) { EXPECT_EQ(rw->livelinessChangedStatus.alive_count, 1); });
    /* Alive already: only the status. */
    EXPECT_EQ(a.onRemoteWriterActive(&a, cookie, worker_), 1);
    EXPECT_EQ(slots().size(), 1u);
    EXPECT_EQ(activeCalls().size(), 2u);
    logtest::clearCaptured();
    EXPECT_EQ(a.onRemoteWriterInactive(&a, cookie, worker_), 0);
    EXPECT_TRUE(logtest::logged("shouldn't called"));
}

/* The response delay: none without a delay range, within the range
 * after the base time, infinite after an infinite base. */
TEST_F(PsReaderSampleListener, theResponseDelayLiesInTheReadersRange)
{
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    const COMMENDReaderActivityListener &a = activityListener();
    const ORXNtpTime base = {50, 0};
    ORXNtpTime fire = {1, 1}, snooze = {2, 2};
    EXPECT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, cookie, worker_), 0);
    EXPECT_EQ(fire.sec, 1);
    EXPECT_EQ(snooze.sec, 2);
    rig_.withRW([](PRESPsServiceReaderRW *rw) { rw->maxResponseDelay = {0, 0x80000000u}; });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, cookie, worker_), 1);
        EXPECT_EQ(fire.sec, 50);
        EXPECT_LE(fire.frac, 0x80000000u);
        EXPECT_EQ(snooze.sec, 0);
        EXPECT_EQ(snooze.frac, 0u);
    }
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    ASSERT_EQ(a.onStateRequest(&a, &fire, &snooze, &infinite, cookie, worker_), 1);
    EXPECT_EQ(fire.sec, infinite.sec);
    EXPECT_EQ(fire.frac, 0xFFFFFFFFu);
}

/* The response delay range the link puts in the activity information is
 * used as it stands (the reader row's range is not read); a range that
 * does not fit there is read from the reader row. */
TEST_F(PsReaderSampleListener, theResponseDelayComesFromTheActivityInformationWhenItHoldsIt)
{
    Cookie cookie;
    addMatch(cookie, PRES_PS_MATCH_STATE_ALIVE);
    VRAKWeakReference matchRef;
    memcpy(&matchRef, cookie, sizeof(matchRef));
    const COMMENDReaderActivityListener &a = activityListener();
    const ORXNtpTime base = {50, 0};
    ORXNtpTime fire = {0, 0}, snooze = {2, 2};
    uint8_t info[COMMEND_ACTIVITY_INFO_SIZE];
    /* Held: 3 s to 3.25 s, while the row says answer at once. */
    zeph::pres::detail::fillReaderActivityInfo(info, matchRef, {3, 0}, {3, 0x40000000u});
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, info, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(fire.sec, 53);
        EXPECT_LE(fire.frac, 0x40000000u);
        EXPECT_EQ(snooze.sec, 0);
    }
    /* Held as zero: at once, without the row's range. */
    rig_.withRW([](PRESPsServiceReaderRW *rw) { rw->maxResponseDelay = {1, 0}; });
    zeph::pres::detail::fillReaderActivityInfo(info, matchRef, {0, 0}, {0, 0});
    EXPECT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, info, worker_), 0);
    /* Too long to hold: the row's range (0 to 1 s). */
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    zeph::pres::detail::fillReaderActivityInfo(info, matchRef, {0, 0}, infinite);
    EXPECT_EQ(memcmp(info, cookie, sizeof(matchRef)), 0);
    ASSERT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, info, worker_), 1);
    EXPECT_TRUE(fire.sec == 50 || (fire.sec == 51 && fire.frac == 0)) << fire.sec;
    /* A negative delay is not held either. */
    zeph::pres::detail::fillReaderActivityInfo(info, matchRef, {-1, 0}, {0, 0});
    ASSERT_EQ(a.onStateRequest(&a, &fire, &snooze, &base, info, worker_), 1);
}

/* The queue listener: the acknowledgement send event is posted at once on
 * the reader's reference; an availability wait without a handler for its
 * time-out stops at once, and with one is posted at now plus the timeout,
 * once per list. */
TEST_F(PsReaderSampleListener, theQueueListenerPostsTheReadersEvents)
{
    const PRESReaderQueueListener *l = PRESPsService_getReaderQueueListener();
    PRESReaderQueueListenerContext context = {0, &rig_.service, &rig_.reader.readerRef,
                                              PRES_READER_QUEUE_LISTENER_KIND_QUEUE, &rig_.reader.readerRef};
    ASSERT_EQ(l->onSendAppAck(l, &context, nullptr), 1);
    ASSERT_EQ(generator_.postings.size(), 1u);
    EXPECT_EQ(generator_.postings[0].listener, &rig_.service.readerAppAckSendListener);
    EXPECT_EQ(generator_.postings[0].compared, 16);
    EXPECT_EQ(generator_.postings[0].time.sec, 0);
    EXPECT_EQ(memcmp(generator_.postings[0].cookie.u.bytes, &rig_.reader.readerRef, 16), 0);
    generator_.accept = 0;
    logtest::clearCaptured();
    EXPECT_EQ(l->onSendAppAck(l, &context, nullptr), 0);
    EXPECT_TRUE(logtest::logged("post app ack event"));
    generator_.accept = 1;

    PRESReaderQueueVirtualWriterList list;
    memset(&list, 0, sizeof(list));
    VRAKInlineList_init(&list.endpointAvailabilityList);
    list.property.endpointAvailabilityTimeout = {3, 0};
    PRESReaderQueueVirtualWriter first, second;
    memset(&first, 0, sizeof(first));
    memset(&second, 0, sizeof(second));
    first.list = second.list = &list;
    VRAKInlineList_addNodeToBackEA(&list.endpointAvailabilityList, &first.node);
    VRAKInlineList_addNodeToBackEA(&list.endpointAvailabilityList, &second.node);
    EXPECT_EQ(l->onLostRequiredMatchedEndpointGroups(l, &context, &first), 0); /* no handler */
    rig_.service.availabilityTimeoutListeners[0].onEvent =
        [](const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
           const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *) -> int32_t { return 0; };
    EXPECT_EQ(l->onLostRequiredMatchedEndpointGroups(l, &context, &first), 1);
    EXPECT_EQ(l->onLostRequiredMatchedEndpointGroups(l, &context, &second), 1); /* not first: nothing */
    first.endpointsReady = 1;
    EXPECT_EQ(l->onLostRequiredMatchedEndpointGroups(l, &context, &first), 1); /* flag set: nothing */
    ASSERT_EQ(generator_.postings.size(), 2u);
    EXPECT_EQ(generator_.postings[1].time.sec, clock.now.sec + 3);
    EXPECT_EQ(generator_.postings[1].listener, &rig_.service.availabilityTimeoutListeners[0]);
    VRAKInlineList_removeNodeEA(&list.endpointAvailabilityList, &first.node);
    VRAKInlineList_removeNodeEA(&list.endpointAvailabilityList, &second.node);
}

/* The reader events: the send event does nothing on a disabled service and
 * refuses a reader acknowledging at protocol level; the retry event of a
 * topic query that is gone warns and changes nothing. */
TEST_F(PsReaderSampleListener, theReaderEventsCheckWhatTheyServe)
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &rig_.reader.readerRef, sizeof(VRAKWeakReference));
    ORXNtpTime t = {100, 0}, n = {0, 0}, s = {0, 0};
    logtest::clearCaptured();
    rig_.service.core.enabled = 0;
    EXPECT_EQ(PRESPsService_onReaderAppAckSendEvent(&rig_.service.readerAppAckSendListener, &n, &s, &t, &t, &s, &cookie,
                                                    worker_),
              0);
    EXPECT_EQ(logtest::allLogged(), "");
    rig_.service.core.enabled = 1;
    EXPECT_EQ(PRESPsService_onReaderAppAckSendEvent(&rig_.service.readerAppAckSendListener, &n, &s, &t, &t, &s, &cookie,
                                                    worker_),
              0);
    EXPECT_TRUE(logtest::logged("acknowledgment mode is protocol"));

    cookie.u.bytes[31] = 0x42; /* a topic query the reader does not have */
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_onReaderRetryCommitEvent(&rig_.service.readerRetryCommitListener, &n, &s, &t, &t, &s,
                                                     &cookie, worker_),
              0);
    EXPECT_TRUE(logtest::logged("TopicQuery already destroyed")) << logtest::allLogged();
}

} // namespace
