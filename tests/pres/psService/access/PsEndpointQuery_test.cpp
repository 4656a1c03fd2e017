/* Instance lookup and durable-subscription information of a writer through
 * the real writer-history driver and in-memory history; related GUIDs, the
 * status-change mask, the historical-data wait (woken by another thread,
 * timed out, refused while another thread waits, ended by the reader's
 * destruction), the forced last received sequence number and the copy to a
 * sample array of a reader row of the same stand-in service. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "commend/facade/ProtocolService.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/PresLog.h"
#include "support/Poll.h"

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/access/PsEndpointQuery.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/RecordingWriterService.h"
#include "support/LogCapture.h"

namespace {

class PsEndpointQueryTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
    }
    void start(uint32_t objectId = 0x102)
    {
        psrig::WriterSettings s;
        s.objectId = objectId;
        s.keyKind = 2;
        ASSERT_TRUE(rig_.start(s));
        rig_.service.bestEffortWriterService = &recorder_.parent;
    }
    PRESInstanceHandle lookup(unsigned char key)
    {
        unsigned char sample[16] = {key};
        PRESInstanceHandle handle;
        memset(&handle, 0xCD, sizeof(handle));
        PRESPsWriter_lookupInstance(&rig_.writer, sample, &handle, rig_.worker);
        return handle;
    }
    static bool isNil(const PRESInstanceHandle &h)
    {
        static const uint8_t zero[16] = {};
        return memcmp(h.keyHash, zero, 16) == 0 && h.length == 16 && h.kind == PRES_INSTANCE_HANDLE_KIND_NONE;
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
};

TEST_F(PsEndpointQueryTest, writerLookupFindsOnlyRegisteredInstances)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);

    const PRESInstanceHandle found = lookup(9);
    EXPECT_EQ(memcmp(found.keyHash, registered.keyHash, 16), 0);
    EXPECT_EQ(found.length, 16);
    EXPECT_EQ(found.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_TRUE(isNil(lookup(8)));
}

/* Each writer status's change counters set alone give its bit, and reading
 * the mask changes nothing; a writer not enabled gives 0. */
TEST_F(PsEndpointQueryTest, writerStatusChangeShowsEachStatusWithChangesOnly)
{
    start();
    struct Case {
        const char *name;
        void (*set)(PRESPsServiceWriterRW *);
        uint32_t bit;
    };
    // clang-format off
    static const Case cases[] = {
        {"deadline", [](PRESPsServiceWriterRW *rw) { rw->offeredDeadlineMissedStatus.total_count_change = 1; }, 0x200},
        {"liveliness lost", [](PRESPsServiceWriterRW *rw) { rw->livelinessLostStatus.total_count_change = 2; }, 0x100},
        {"incompatible", [](PRESPsServiceWriterRW *rw) { rw->offeredIncompatibleQosStatus.total_count_change = 1; }, 0x400},
        {"liveliness alive", [](PRESPsServiceWriterRW *rw) { rw->livelinessChangedStatus.alive_count_change = -1; }, 0x800},
        {"liveliness not alive", [](PRESPsServiceWriterRW *rw) { rw->livelinessChangedStatus.not_alive_count_change = 1; }, 0x800},
        {"liveliness became alive", [](PRESPsServiceWriterRW *rw) { rw->livelinessChangedStatus.became_alive_count_change = 1; }, 0x800},
        {"liveliness became not alive", [](PRESPsServiceWriterRW *rw) { rw->livelinessChangedStatus.became_not_alive_count_change = 1; }, 0x800},
        {"matched total", [](PRESPsServiceWriterRW *rw) { rw->publicationMatchStatus.total_count_change = 1; }, 0x2000},
        {"matched current", [](PRESPsServiceWriterRW *rw) { rw->publicationMatchStatus.current_count_change = -1; }, 0x2000},
        {"request total", [](PRESPsServiceWriterRW *rw) { rw->serviceRequestAcceptedStatus.total_count_change = 1; }, 0x100000},
        {"request current", [](PRESPsServiceWriterRW *rw) { rw->serviceRequestAcceptedStatus.current_count_change = 1; }, 0x100000},
        {"queue empty", [](PRESPsServiceWriterRW *rw) { rw->reliableQueueStatus.empty_reliable_writer_cache_count.total_count_change = 1; }, 0x8000},
        {"queue full", [](PRESPsServiceWriterRW *rw) { rw->reliableQueueStatus.full_reliable_writer_cache_count.total_count_change = 1; }, 0x8000},
        {"queue low", [](PRESPsServiceWriterRW *rw) { rw->reliableQueueStatus.low_watermark_reliable_writer_cache_count.total_count_change = 1; }, 0x8000},
        {"queue high", [](PRESPsServiceWriterRW *rw) { rw->reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count_change = 1; }, 0x8000},
        {"queue counts without change", [](PRESPsServiceWriterRW *rw) { rw->reliableQueueStatus.unacknowledged_sample_count = 5; rw->reliableQueueStatus.full_reliable_writer_cache_count.total_count = 3; }, 0},
        {"totals without change", [](PRESPsServiceWriterRW *rw) { rw->publicationMatchStatus.total_count = 4; rw->offeredDeadlineMissedStatus.total_count = 2; }, 0},
    };
    // clang-format on
    const auto clear = [](PRESPsServiceWriterRW *rw) {
        memset(&rw->offeredDeadlineMissedStatus, 0, sizeof(rw->offeredDeadlineMissedStatus));
        memset(&rw->offeredIncompatibleQosStatus, 0, sizeof(rw->offeredIncompatibleQosStatus));
        memset(&rw->livelinessLostStatus, 0, sizeof(rw->livelinessLostStatus));
        memset(&rw->livelinessChangedStatus, 0, sizeof(rw->livelinessChangedStatus));
        memset(&rw->publicationMatchStatus, 0, sizeof(rw->publicationMatchStatus));
        memset(&rw->reliableQueueStatus, 0, sizeof(rw->reliableQueueStatus));
        memset(&rw->serviceRequestAcceptedStatus, 0, sizeof(rw->serviceRequestAcceptedStatus));
    };
    ASSERT_TRUE(rig_.withWriterRW(clear));
    EXPECT_EQ(PRESPsWriter_getStatusChange(&rig_.writer, rig_.worker), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            clear(rw);
            c.set(rw);
        }));
        EXPECT_EQ(PRESPsWriter_getStatusChange(&rig_.writer, rig_.worker), c.bit);
        EXPECT_EQ(PRESPsWriter_getStatusChange(&rig_.writer, rig_.worker), c.bit); // changes nothing
    }
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        rw->offeredDeadlineMissedStatus.total_count_change = 1;
        rw->publicationMatchStatus.current_count_change = 1;
    }));
    EXPECT_EQ(PRESPsWriter_getStatusChange(&rig_.writer, rig_.worker), 0x2200u);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsWriter_getStatusChange(&rig_.writer, rig_.worker), 0u);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsEndpointQueryTest, writerLookupByGuidKeyTakesTheSampleAsTheKey)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);
    rig_.sizes.keyKind = PRES_TYPEPLUGIN_GUID_KEY;
    // The GUID {0, 0, 0, 9} has the key hash of the registered instance.
    const MIGRtpsGuid key = {0, 0, 0, 9};
    PRESInstanceHandle handle{};
    PRESPsWriter_lookupInstance(&rig_.writer, &key, &handle, rig_.worker);
    EXPECT_EQ(memcmp(handle.keyHash, registered.keyHash, 16), 0);
    const MIGRtpsGuid other = {0, 0, 0, 8};
    PRESPsWriter_lookupInstance(&rig_.writer, &other, &handle, rig_.worker);
    EXPECT_TRUE(isNil(handle));
}

TEST_F(PsEndpointQueryTest, writerLookupGivesNilWithoutAKeyOrAnEnabledWriter)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);
    logtest::ScopedCapture capture;

    rig_.sizes.keyKind = 0;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_EQ(logtest::countLogged("keyKind"), 0);

    rig_.sizes.keyKind = 7;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_TRUE(logtest::logged("keyKind"));

    rig_.sizes.keyKind = PRES_TYPEPLUGIN_USER_KEY;
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    logtest::clearCaptured();
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_WRITER_TABLE));
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsEndpointQueryTest, writerOfAnUnkeyedKindNeverLooks)
{
    start(0x103);
    rig_.sizes.keyKind = 7; // would log if it were asked
    logtest::ScopedCapture capture;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_FALSE(logtest::logged("keyKind"));
}

TEST_F(PsEndpointQueryTest, durableSubscriptionInfoOfAnUnknownNameIsNone)
{
    start();
    void *info = reinterpret_cast<void *>(1);
    EXPECT_EQ(PRESPsWriter_getDurableSubscriptionInfo(&rig_.writer, &info, "nobody", rig_.worker), 1);
    EXPECT_EQ(info, nullptr);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsWriter_getDurableSubscriptionInfo(&rig_.writer, &info, "nobody", rig_.worker), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsEndpointQueryTest, durableSubscriptionInfoIsSetThroughTheHistoryOfALiveWriterOnly)
{
    start();
    // A history without durable subscriptions has nothing to update.
    EXPECT_EQ(PRESPsWriter_setDurableSubscriptionInfo(&rig_.writer, nullptr, rig_.worker), 1);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsWriter_setDurableSubscriptionInfo(&rig_.writer, nullptr, rig_.worker), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

// ---- Related GUIDs and reader queries -------------------------------------------

class PsEndpointQueryReaderTest : public PsEndpointQueryTest {
protected:
    void SetUp() override
    {
        PsEndpointQueryTest::SetUp();
        start();
    }
    /* Runs f on the reader row's read-write area inside its area. */
    template <typename F>
    bool withReaderRW(F f, VRAKWorker *by = nullptr)
    {
        if (by == nullptr) by = rig_.worker;
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &c, nullptr, by)) return false;
        auto *row = VRAKCursor_gotoWeakReference(c, nullptr, &rig_.reader.readerRef)
                        ? static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                        : nullptr;
        if (row != nullptr) f(row);
        VRAKCursor_finish(c);
        return row != nullptr;
    }
    /* Changes the match row of remote writer guid. */
    template <typename F>
    bool withMatch(const MIGRtpsGuid &guid, F f)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, rig_.worker))
            return false;
        const PRESPsServiceMatchingKey key = {guid, rig_.reader.guid.objectId};
        auto *row = VRAKCursor_gotoKeyEqual(c, nullptr, &key)
                        ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                        : nullptr;
        if (row != nullptr) f(row);
        VRAKCursor_finish(c);
        return row != nullptr;
    }
    /* A reliable TRANSIENT_LOCAL reader that tracks historical data. */
    void makeDurable(int32_t reliability = PRES_PS_RELIABILITY_RELIABLE, int32_t durability = 1, int32_t track = 1)
    {
        ASSERT_TRUE(withReaderRW([&](PRESPsServiceReaderRW *rw) {
            rw->reliabilityKind = reliability;
            rw->durabilityKind = durability;
            rw->trackHistoricalData = track;
        }));
    }
    /* A matched remote writer with its historical data pending (its last
     * historical sequence number 10, nothing committed). */
    void matchPending(uint32_t objectId)
    {
        const MIGRtpsGuid guid = {9, 9, 9, objectId};
        ASSERT_TRUE(rig_.matchWriter(guid, guid, 0, 0));
        ASSERT_TRUE(withMatch(guid, [](PRESPsServiceMatchingRW *m) {
            m->historicalLastSn = {0, 10};
            m->firstUncommittedSn = {0, 1};
        }));
    }
    int32_t pending()
    {
        int32_t n = -1;
        EXPECT_TRUE(withReaderRW([&](PRESPsServiceReaderRW *rw) { n = rw->pendingHistoricalWriterCount; }));
        return n;
    }
    ORXOsapiSemaphore *waitingSemaphore(VRAKWorker *by)
    {
        ORXOsapiSemaphore *s = nullptr;
        withReaderRW([&](PRESPsServiceReaderRW *rw) { s = rw->historicalDataSemaphore; }, by);
        return s;
    }
    /* What the service's sample listener does when a pending writer's
     * historical data is committed: one fewer, and at 0 the waiting
     * thread's semaphore is given. */
    void completeOne(VRAKWorker *by, bool destroy = false)
    {
        withReaderRW(
            [&](PRESPsServiceReaderRW *rw) {
                if (destroy) rw->entity->state = PRES_PS_ENTITY_STATE_DESTROYED;
                if (rw->pendingHistoricalWriterCount > 0) --rw->pendingHistoricalWriterCount;
                if ((rw->pendingHistoricalWriterCount == 0 || destroy) && rw->historicalDataSemaphore != nullptr) {
                    ORXOsapiSemaphore_give(rw->historicalDataSemaphore);
                }
            },
            by);
    }
    int32_t wait(PRESReturnCode_t *reason, int64_t millis, VRAKWorker *by = nullptr)
    {
        ORXNtpTime maxWait = {millis / 1000, (uint32_t)(((millis % 1000) << 32) / 1000)};
        return PRESPsReader_waitForHistoricalData(&rig_.reader, reason, &maxWait, by != nullptr ? by : rig_.worker);
    }
};

TEST_F(PsEndpointQueryReaderTest, relatedGuidsAreStoredLoggedAndCopiedOut)
{
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    logtest::ScopedCapture capture;
    const MIGRtpsGuid related = {5, 6, 7, 0x107};
    MIGRtpsGuid out = {1, 1, 1, 1};
    ASSERT_TRUE(PRESPsWriter_getRelatedReaderGuid(&rig_.writer, &out, rig_.worker));
    EXPECT_EQ(memcmp(&out, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0); // none yet
    ASSERT_TRUE(PRESPsWriter_setRelatedReaderGuid(&rig_.writer, &related, rig_.worker));
    ASSERT_TRUE(PRESPsWriter_getRelatedReaderGuid(&rig_.writer, &out, rig_.worker));
    EXPECT_EQ(memcmp(&out, &related, 16), 0);
    EXPECT_TRUE(logtest::logged("related reader (GUID: 0x00000005,0x00000006,0x00000007:0x00000107) on local "
                                "writer (GUID: 0x00000001,0x00000002,0x00000003:0x00000102)"));

    ASSERT_TRUE(PRESPsReader_setRelatedWriterGuid(&rig_.reader, &related, rig_.worker));
    out = {};
    ASSERT_TRUE(PRESPsReader_getRelatedWriterGuid(&rig_.reader, &out, rig_.worker));
    EXPECT_EQ(memcmp(&out, &related, 16), 0);
    EXPECT_TRUE(logtest::logged("related writer (GUID: 0x00000005,0x00000006,0x00000007:0x00000107) on local "
                                "reader (GUID: 0x00000001,0x00000002,0x00000003:0x00000207)"));

    // A destroyed endpoint keeps its value and refuses both.
    const MIGRtpsGuid other = {8, 8, 8, 8};
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_FALSE(PRESPsWriter_setRelatedReaderGuid(&rig_.writer, &other, rig_.worker));
    EXPECT_FALSE(PRESPsWriter_getRelatedReaderGuid(&rig_.writer, &out, rig_.worker));
    EXPECT_TRUE(logtest::logged("Writer has already been deleted"));
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_FALSE(PRESPsReader_setRelatedWriterGuid(&rig_.reader, &other, rig_.worker));
    EXPECT_TRUE(logtest::logged("Reader has already been deleted"));
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    ASSERT_TRUE(PRESPsWriter_getRelatedReaderGuid(&rig_.writer, &out, rig_.worker));
    EXPECT_EQ(memcmp(&out, &related, 16), 0);

    // A handle whose row is gone names the weak reference's failure.
    PRESPsReader stale = rig_.reader;
    memset(&stale.readerRef, 0, sizeof(stale.readerRef));
    EXPECT_FALSE(PRESPsReader_getRelatedWriterGuid(&stale, &out, rig_.worker));
    EXPECT_TRUE(logtest::logged("Reader weak reference (fail reason:"));
}

TEST_F(PsEndpointQueryReaderTest, statusChangeMaskShowsEveryChangeCounterAndNothingWhenNotEnabled)
{
    struct Case {
        const char *name;
        void (*set)(PRESPsServiceReaderRW *rw);
        uint32_t bit;
    };
    static const Case cases[] = {
        {"rejected", [](PRESPsServiceReaderRW *rw) { rw->sampleRejectedStatus.total_count_change = 1; }, 0x8},
        {"deadline", [](PRESPsServiceReaderRW *rw) { rw->requestedDeadlineMissedStatus.total_count_change = 2; }, 0x20},
        {"liveliness alive", [](PRESPsServiceReaderRW *rw) { rw->livelinessChangedStatus.alive_count_change = -1; },
         0x10},
        {"liveliness became not alive",
         [](PRESPsServiceReaderRW *rw) { rw->livelinessChangedStatus.became_not_alive_count_change = 1; }, 0x10},
        {"incompatible", [](PRESPsServiceReaderRW *rw) { rw->requestedIncompatibleQosStatus.total_count_change = 1; },
         0x40},
        {"lost", [](PRESPsServiceReaderRW *rw) { rw->sampleLostStatus.total_count_change = 3; }, 0x2},
        {"matched total", [](PRESPsServiceReaderRW *rw) { rw->subscriptionMatchStatus.total_count_change = 1; },
         0x4000},
        {"matched current", [](PRESPsServiceReaderRW *rw) { rw->subscriptionMatchStatus.current_count_change = -1; },
         0x4000},
        {"data available", [](PRESPsServiceReaderRW *rw) { rw->entity->dataAvailablePending = 1; }, 0x80},
    };
    EXPECT_EQ(PRESPsReader_getStatusChange(&rig_.reader, rig_.worker), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(withReaderRW([&](PRESPsServiceReaderRW *rw) {
            PRESPsReader *entity = rw->entity;
            const PRESPsServiceReaderRW copy = *rw;
            memset(&rw->sampleLostStatus, 0, sizeof(rw->sampleLostStatus));
            memset(&rw->sampleRejectedStatus, 0, sizeof(rw->sampleRejectedStatus));
            memset(&rw->requestedIncompatibleQosStatus, 0, sizeof(rw->requestedIncompatibleQosStatus));
            memset(&rw->requestedDeadlineMissedStatus, 0, sizeof(rw->requestedDeadlineMissedStatus));
            memset(&rw->livelinessChangedStatus, 0, sizeof(rw->livelinessChangedStatus));
            memset(&rw->subscriptionMatchStatus, 0, sizeof(rw->subscriptionMatchStatus));
            (void)copy;
            entity->dataAvailablePending = 0;
            c.set(rw);
        }));
        EXPECT_EQ(PRESPsReader_getStatusChange(&rig_.reader, rig_.worker), c.bit);
        EXPECT_EQ(PRESPsReader_getStatusChange(&rig_.reader, rig_.worker), c.bit); // changes nothing
    }
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsReader_getStatusChange(&rig_.reader, rig_.worker), 0u);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    rig_.reader.dataAvailablePending = 0;
}

TEST_F(PsEndpointQueryReaderTest, historicalWaitSucceedsAtOnceWithoutAnythingToWaitFor)
{
    struct Case {
        const char *name;
        int32_t reliability, durability, track;
        bool match;
    };
    // In this order: the first case has no match, the others keep the one
    // the second adds.
    static const Case cases[] = {
        {"no matched writer", PRES_PS_RELIABILITY_RELIABLE, 1, 1, false},
        {"best effort", 1, 1, 1, true},
        {"volatile", PRES_PS_RELIABILITY_RELIABLE, 0, 1, true},
        {"not tracked, nothing pending", PRES_PS_RELIABILITY_RELIABLE, 2, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeDurable(c.reliability, c.durability, c.track);
        if (c.match) matchPending(0x302);
        PRESReturnCode_t reason = 0;
        EXPECT_TRUE(wait(&reason, 10000));
        EXPECT_EQ(reason, PRES_RETURN_ERROR); // success leaves the error code
        EXPECT_EQ(waitingSemaphore(rig_.worker), nullptr);
        EXPECT_EQ(pending(), 0);
    }
}

TEST_F(PsEndpointQueryReaderTest, historicalWaitCountsEachTakingPartMatchOnceAndTimesOut)
{
    makeDurable();
    matchPending(0x302); // pending
    matchPending(0x402); // pending: last sequence number still unknown
    ASSERT_TRUE(withMatch({9, 9, 9, 0x402}, [](PRESPsServiceMatchingRW *m) {
        m->historicalLastSn = {-1, 0xFFFFFFFFu};
    }));
    matchPending(0x502); // done: everything up to its last committed
    ASSERT_TRUE(withMatch({9, 9, 9, 0x502}, [](PRESPsServiceMatchingRW *m) { m->firstUncommittedSn = {0, 11}; }));
    matchPending(0x602); // excluded by the match
    ASSERT_TRUE(withMatch({9, 9, 9, 0x602}, [](PRESPsServiceMatchingRW *m) { m->historicalWaitExcluded = 1; }));
    matchPending(0x702); // not an active match
    ASSERT_TRUE(
        withMatch({9, 9, 9, 0x702}, [](PRESPsServiceMatchingRW *m) { m->_state = PRES_PS_MATCH_STATE_NOT_ALIVE; }));

    PRESReturnCode_t reason = 0;
    EXPECT_FALSE(wait(&reason, 30));
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    EXPECT_EQ(pending(), 2);
    EXPECT_EQ(waitingSemaphore(rig_.worker), nullptr);
    // The next wait is not refused and counts no match twice.
    EXPECT_FALSE(wait(&reason, 10));
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    EXPECT_EQ(pending(), 2);
    // A give left over on the worker's semaphore does not end the next wait early.
    ORXOsapiSemaphore *semaphore =
        static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(rig_.worker, rig_.service.waitSemaphore));
    ASSERT_NE(semaphore, nullptr);
    ORXOsapiSemaphore_give(semaphore);
    completeOne(rig_.worker);
    EXPECT_FALSE(wait(&reason, 10));
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    completeOne(rig_.worker);
    EXPECT_TRUE(wait(&reason, 10));
}

TEST_F(PsEndpointQueryReaderTest, historicalWaitIsWokenWhenTheLastPendingWriterCompletes)
{
    makeDurable();
    matchPending(0x302);
    matchPending(0x402);
    VRAKWorker *other = rig_.newWorker("listener");
    ASSERT_NE(other, nullptr);
    std::thread listener([&] {
        ASSERT_TRUE(testsupport::pollUntil([&] { return waitingSemaphore(other) != nullptr; }));
        completeOne(other);
        completeOne(other);
    });
    PRESReturnCode_t reason = 0;
    EXPECT_TRUE(wait(&reason, 60000));
    listener.join();
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(waitingSemaphore(rig_.worker), nullptr);
}

TEST_F(PsEndpointQueryReaderTest, secondWaiterIsRefusedAtOnceAndADestroyedReaderEndsTheWait)
{
    makeDurable();
    matchPending(0x302);
    VRAKWorker *second = rig_.newWorker("second");
    VRAKWorker *listener = rig_.newWorker("listener");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(listener, nullptr);
    std::atomic<int32_t> secondResult{-1};
    std::atomic<PRESReturnCode_t> secondReason{0};
    std::atomic<bool> secondLogged{true};
    std::thread other([&] {
        ASSERT_TRUE(testsupport::pollUntil([&] { return waitingSemaphore(listener) != nullptr; }));
        logtest::ScopedCapture capture;
        PRESReturnCode_t r = 0;
        secondResult = wait(&r, 60000, second);
        secondReason = r;
        secondLogged = !logtest::loggedLines().empty();
        completeOne(listener, true);
    });
    PRESReturnCode_t reason = 0;
    EXPECT_FALSE(wait(&reason, 60000));
    other.join();
    EXPECT_EQ(reason, PRES_RETURN_NOT_ENABLED);
    EXPECT_EQ(secondResult.load(), 0);
    EXPECT_EQ(secondReason.load(), PRES_RETURN_ERROR);
    EXPECT_FALSE(secondLogged.load());
    EXPECT_EQ(waitingSemaphore(rig_.worker), nullptr);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* A reliable protocol reader that records the forced sequence number. */
struct LastSnService {
    COMMENDReaderService parent;
    int32_t result;
    int32_t reason;
    int32_t calls;
    uint32_t readerObjectId;
    MIGRtpsGuid writer;
    int32_t deferred; /* -1: no flag passed */
    VRAKSequenceNumber sn;
};

int32_t recordLastSn(COMMENDReaderService *service, int32_t *reasonOut, uint32_t readerObjectId,
                     const MIGRtpsGuid *writer, void *further, const VRAKSequenceNumber *sn, VRAKWorker *)
{
    auto *s = reinterpret_cast<LastSnService *>(service);
    ++s->calls;
    s->readerObjectId = readerObjectId;
    s->writer = *writer;
    s->deferred = further != nullptr ? *static_cast<const int32_t *>(further) : -1;
    s->sn = *sn;
    *reasonOut = s->reason;
    return s->result;
}

TEST_F(PsEndpointQueryReaderTest, lastReceivedSnGoesToTheReliableReaderAndMapsItsRefusals)
{
    LastSnService service;
    memset(&service, 0, sizeof(service));
    service.parent.setReaderLastReceivedSn = recordLastSn;
    rig_.service.reliableReaderService = &service.parent;
    const MIGRtpsGuid writer = {9, 9, 9, 0x302};
    const VRAKSequenceNumber sn = {0, 42};
    logtest::ScopedCapture capture;
    PRESReturnCode_t reason = 0;
    EXPECT_FALSE(PRESPsReader_setLastReceivedSn(&rig_.reader, &reason, &writer, 0, &sn, rig_.worker));
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET); // best effort
    EXPECT_TRUE(logtest::logged("reliable reader"));
    EXPECT_EQ(service.calls, 0);

    makeDurable();
    service.result = 1;
    service.reason = COMMEND_READER_SERVICE_REASON_OK;
    EXPECT_TRUE(PRESPsReader_setLastReceivedSn(&rig_.reader, &reason, &writer, 1, &sn, rig_.worker));
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(service.readerObjectId, rig_.reader.guid.objectId);
    EXPECT_EQ(memcmp(&service.writer, &writer, 16), 0);
    EXPECT_EQ(service.deferred, 1);
    EXPECT_EQ(service.sn.low, 42u);
    EXPECT_TRUE(PRESPsReader_setLastReceivedSn(&rig_.reader, nullptr, &writer, 0, &sn, rig_.worker));
    EXPECT_EQ(service.deferred, -1);

    struct Case {
        int32_t serviceReason;
        PRESReturnCode_t expected;
    };
    for (const Case &c : {Case{COMMEND_READER_SERVICE_REASON_NEGATIVE_SN, PRES_RETURN_PRECONDITION_NOT_MET},
                          Case{COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED, PRES_RETURN_ERROR}}) {
        service.result = 0;
        service.reason = c.serviceReason;
        logtest::clearCaptured();
        EXPECT_FALSE(PRESPsReader_setLastReceivedSn(&rig_.reader, &reason, &writer, 0, &sn, rig_.worker));
        EXPECT_EQ(reason, c.expected);
        EXPECT_TRUE(logtest::logged("set last received sequence number in reader"));
    }
    rig_.service.reliableReaderService = nullptr;
}

int32_t copyInt(PRESTypePluginEndpointData, void *destination, const void *source)
{
    if (*static_cast<const int32_t *>(source) < 0) return 0;
    memcpy(destination, source, sizeof(int32_t));
    return 1;
}

TEST_F(PsEndpointQueryReaderTest, copyToSampleArrayPacksTheSamplesWithValidData)
{
    PRESTypePlugin type;
    memset(&type, 0, sizeof(type));
    type.copySample = copyInt;
    ASSERT_TRUE(withReaderRW([&](PRESPsServiceReaderRW *rw) { rw->typePlugin = &type; }));
    int32_t values[4] = {11, 22, 33, -1};
    PRESLoanedSampleInfo infos[4];
    memset(infos, 0, sizeof(infos));
    infos[0].info.validData = 1;
    infos[2].info.validData = 1;
    void *data[4] = {&values[0], &values[1], &values[2], &values[3]};
    void *infoPointers[4] = {&infos[0], &infos[1], &infos[2], &infos[3]};
    int32_t out[4] = {0, 0, 0, 0};
    EXPECT_TRUE(PRESPsReader_copyToSampleArray(&rig_.reader, out, data, infoPointers, sizeof(int32_t), 3, rig_.worker));
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 33);
    EXPECT_EQ(out[2], 0);

    // A failing copy stops: what was copied before stays.
    infos[3].info.validData = 1;
    memset(out, 0, sizeof(out));
    EXPECT_FALSE(
        PRESPsReader_copyToSampleArray(&rig_.reader, out, data, infoPointers, sizeof(int32_t), 4, rig_.worker));
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 33);

    logtest::ScopedCapture capture;
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_FALSE(
        PRESPsReader_copyToSampleArray(&rig_.reader, out, data, infoPointers, sizeof(int32_t), 1, rig_.worker));
    EXPECT_TRUE(logtest::logged("endpoint not enabled"));
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    ASSERT_TRUE(withReaderRW([&](PRESPsServiceReaderRW *rw) { rw->typePlugin = nullptr; }));
}

} // namespace
