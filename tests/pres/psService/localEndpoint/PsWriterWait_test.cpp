/* Acknowledgement waits of a reliable writer in the service rig: the
 * writer service records the samples and reports nothing acknowledged, so
 * they stay held until the test reports a new first unacknowledged
 * sequence number the way the reliable writer service does (through the
 * service core's firstUnackedSnChanged, on another thread). */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/access/PsEndpointData.h"
#include "mig/rtps/AppAck.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/psService/RecordingWriterService.h"
#include "support/Poll.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

namespace {

class PsWriterWaitTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&reliable_.parent, 0, sizeof(reliable_.parent));
        reliable_.parent.write = psrig::recordWrite;
    }
    void start(int32_t reliabilityKind)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = reliabilityKind;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &reliable_.parent;
        rig_.service.reliableWriterService = &reliable_.parent;
    }
    void write(unsigned char first)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1);
    }
    /* What the reliable writer service reports once a reader acknowledged
     * everything below firstUnacked. */
    bool acknowledgeBelow(uint32_t firstUnacked, VRAKWorker *by)
    {
        const VRAKSequenceNumber sn = {0, firstUnacked};
        int32_t ok = 0;
        const bool opened = rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) { ok = rig_.service.firstUnackedSnChanged(&rig_.service, rw, &sn, 0, by); },
            by);
        return opened && ok != 0;
    }
    size_t waiting()
    {
        size_t n = 0;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { n = (size_t)rw->waitForList.size; }, watcher_);
        return n;
    }
    void setProperties(PRESSequenceProperty *list)
    {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->properties = list; }));
    }

    psrig::Rig rig_;
    psrig::RecordingService reliable_;
    VRAKWorker *watcher_ = nullptr;
    static constexpr ORXNtpTime kShort = {0, 0x20000000u}; /* 1/8 s */
    static constexpr ORXNtpTime kLong = {60, 0};
    static constexpr ORXNtpTime kSecond = {1, 0};
};

TEST_F(PsWriterWaitTest, ReturnsOnceEverythingIsAcknowledgedAndTimesOutBefore)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    watcher_ = rig_.newWorker("acknowledger");
    ASSERT_NE(watcher_, nullptr);
    write(1);
    write(2);
    ASSERT_EQ(rig_.held(), 2);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(waiting(), 0u) << "the node leaves with its waiter";
    /* Half acknowledged: still waiting. */
    ASSERT_TRUE(acknowledgeBelow(2, watcher_));
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);

    std::atomic<bool> acknowledged{false};
    std::thread reader([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; })) << "the wait never registered";
        acknowledged = acknowledgeBelow(3, watcher_);
    });
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kLong, rig_.worker), PRES_RETURN_OK);
    reader.join();
    EXPECT_TRUE(acknowledged.load());
    EXPECT_EQ(rig_.held(), 0);
    EXPECT_EQ(waiting(), 0u);
    /* Nothing left to wait for: OK at once, and the semaphore carries no
     * stale give into the next timed wait. */
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_OK);
    write(3);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
}

TEST_F(PsWriterWaitTest, NothingToWaitForReturnsOkAtOnce)
{
    struct Case {
        const char *name;
        int32_t reliability;
        int32_t kind;
        bool written;
    };
    const Case cases[] = {
        {"best effort, acknowledgements", 1, PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS, true},
        {"synchronous, asynchronous publication", PRES_PS_RELIABILITY_RELIABLE, PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB,
         true},
        {"reliable, nothing written", PRES_PS_RELIABILITY_RELIABLE, PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.reliabilityKind = c.reliability;
        ASSERT_TRUE(rig.start(settings));
        rig.service.bestEffortWriterService = &reliable_.parent;
        rig.service.reliableWriterService = &reliable_.parent;
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        if (c.written) {
            ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample,
                                                 nullptr, rig.worker),
                      1);
        }
        EXPECT_EQ(PRESPsWriter_waitFor(&rig.writer, c.kind, nullptr, &kLong, rig.worker), PRES_RETURN_OK);
    }
}

TEST_F(PsWriterWaitTest, ASampleWaitOutsideAppAckModeIsRefusedAsUnsupported)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    write(1);
    PRESWriterHistoryDriverOriginalWriterInfo identity{};
    identity.guid = rig_.writer.guid;
    identity.sn = {0, 1};
    EXPECT_EQ(PRESPsWriter_waitForSampleAcknowledgment(&rig_.writer, &identity, &kLong, rig_.worker),
              PRES_RETURN_UNSUPPORTED);
    EXPECT_TRUE(logged("Value for 'dds.data_writer.ack_mode_in_wait_for_acknowledgments' property"));
    prestest::OwnedList fully{2, 128, {{PRES_PS_WRITER_ACK_MODE_PROPERTY, "FULLY_ACK"}}};
    setProperties(fully.list());
    EXPECT_EQ(PRESPsWriter_waitForSampleAcknowledgment(&rig_.writer, &identity, &kLong, rig_.worker),
              PRES_RETURN_UNSUPPORTED);
    setProperties(nullptr);
}

/* A delay that is no integer is logged and ends the wait at once with
 * success, for a writer wait and a publisher wait alike; the node goes
 * with it, and a later wait still waits. */
TEST_F(PsWriterWaitTest, ADelayThatIsNoIntegerEndsTheWaitWithoutWaiting)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    watcher_ = rig_.newWorker("watcher");
    ASSERT_NE(watcher_, nullptr);
    write(1);
    prestest::OwnedList bad{2, 128, {{PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY, "soon"}}};
    setProperties(bad.list());
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kSecond, rig_.worker), PRES_RETURN_OK);
    EXPECT_TRUE(logged(PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY));
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kSecond, rig_.worker), PRES_RETURN_OK);
    EXPECT_EQ(waiting(), 0u);
    setProperties(nullptr);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
}

TEST_F(PsWriterWaitTest, AForcedTriggerWakesTheWaitsThatAreNotForOneSample)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    watcher_ = rig_.newWorker("trigger");
    ASSERT_NE(watcher_, nullptr);
    write(1);
    PRESWriterHistoryDriverOriginalWriterInfo someSample{};
    someSample.guid = rig_.writer.guid;
    someSample.guid.objectId |= 1u; /* not zero even for a zero rig GUID */
    someSample.sn = {0, 1};
    std::thread trigger([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; }));
        /* One sample's identity does not wake a wait for everything. */
        EXPECT_EQ(PRESPsWriter_forceWaitForAcknowledgementsTrigger(&rig_.writer, &someSample, watcher_),
                  PRES_RETURN_OK);
        EXPECT_EQ(waiting(), 1u);
        EXPECT_EQ(PRESPsWriter_forceWaitForAcknowledgementsTrigger(&rig_.writer, nullptr, watcher_), PRES_RETURN_OK);
    });
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kLong, rig_.worker), PRES_RETURN_OK);
    trigger.join();
    EXPECT_EQ(rig_.held(), 1) << "a forced wake-up acknowledges nothing";
}

/* A history whose count of unacknowledged samples fails (for the
 * one-selector count a wait makes, while failCount is set). */
std::atomic<bool> g_failWaitCount{false};
PRESWriterHistoryDriverCountFunction g_realCount = nullptr;

int32_t failingWaitCount(ZEPH_WriterHistory_Plugin *plugin, int32_t *counts, void *history, int32_t count,
                         const int32_t *sessions)
{
    if (count == 1 && g_failWaitCount.load()) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    return g_realCount(plugin, counts, history, count, sessions);
}

TEST_F(PsWriterWaitTest, AFailingHistoryCountIsAnErrorAndNeverReleasesAWaiter)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    watcher_ = rig_.newWorker("acknowledger");
    ASSERT_NE(watcher_, nullptr);
    write(1);
    ZEPH_WriterHistory_Plugin *real = nullptr;
    ZEPH_WriterHistory_Plugin stand{};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        real = rw->writerHistoryDriver->plugin;
        stand = *real;
        g_realCount = reinterpret_cast<PRESWriterHistoryDriverCountFunction>(
            reinterpret_cast<void (*)(void)>(real->getNonReclaimableSamplesCount));
        stand.getNonReclaimableSamplesCount =
            reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(failingWaitCount));
        rw->writerHistoryDriver->plugin = &stand;
    }));

    /* Registration: the error, not "nothing to wait for", and no node. */
    g_failWaitCount = true;
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kLong, rig_.worker), PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("Counting the samples not yet acknowledged"));
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kLong, rig_.worker), PRES_RETURN_ERROR)
        << "a publisher wait stops at the writer it cannot count";
    EXPECT_EQ(waiting(), 0u);

    /* While blocked: an acknowledgement whose recount fails does not wake
     * the waiter as if everything were acknowledged. */
    g_failWaitCount = false;
    std::thread acknowledger([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; }));
        g_failWaitCount = true;
        EXPECT_TRUE(acknowledgeBelow(2, watcher_));
    });
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kSecond, rig_.worker), PRES_RETURN_TIMEOUT);
    acknowledger.join();
    g_failWaitCount = false;
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_OK)
        << "acknowledged once the history counts again";
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerHistoryDriver->plugin = real; }));
}

/* A publisher wait covers the publisher's writers: its one reliable writer
 * here, found through the writer rows keyed with the publisher's id. */
TEST_F(PsWriterWaitTest, APublisherWaitReturnsOnceItsWritersAreAcknowledged)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    watcher_ = rig_.newWorker("acknowledger");
    ASSERT_NE(watcher_, nullptr);
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kShort, rig_.worker), PRES_RETURN_OK)
        << "nothing written";
    write(1);
    write(2);
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
    EXPECT_EQ(waiting(), 0u) << "the writer's node leaves with the publisher wait";
    EXPECT_EQ(PRESPsWriterGroup_waitForAsynchPub(&rig_.group, &kLong, rig_.worker), PRES_RETURN_OK)
        << "no asynchronous writer";

    std::thread reader([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; })) << "the wait never registered";
        EXPECT_TRUE(acknowledgeBelow(3, watcher_));
    });
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kLong, rig_.worker), PRES_RETURN_OK);
    reader.join();
    EXPECT_EQ(waiting(), 0u);
    /* The give of that wait was consumed: a later writer wait still waits. */
    write(3);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
}

TEST_F(PsWriterWaitTest, APublisherWaitOfNoReliableWriterOrOfADisabledPublisher)
{
    start(1);
    write(1);
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kLong, rig_.worker), PRES_RETURN_OK);
    rig_.group.state = PRES_PS_ENTITY_STATE_ENABLED + 1;
    EXPECT_EQ(PRESPsWriterGroup_waitForAcknowledgments(&rig_.group, &kLong, rig_.worker), PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("pres psWriterGroup"));
    rig_.group.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* The service core removes a writer row while a thread waits on it: the
 * list is finalized first, which wakes the waiter; the waiter finds the
 * row gone and reports the error, and its node is freed by whichever of
 * the two lets go last (LeakSanitizer and AddressSanitizer judge). */
TEST_F(PsWriterWaitTest, AWriterRemovedDuringAWaitWakesTheWaiterWithAnError)
{
    for (const bool publisherWait : {false, true}) {
        SCOPED_TRACE(publisherWait ? "publisher wait" : "writer wait");
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        ASSERT_TRUE(rig.start(settings));
        rig.service.bestEffortWriterService = &reliable_.parent;
        rig.service.reliableWriterService = &reliable_.parent;
        VRAKWorker *remover = rig.newWorker("remover");
        ASSERT_NE(remover, nullptr);
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                             rig.worker),
                  1);
        std::thread removing([&] {
            EXPECT_TRUE(testsupport::pollUntil([&] {
                size_t n = 0;
                rig.withWriterRW([&](PRESPsServiceWriterRW *rw) { n = (size_t)rw->waitForList.size; }, remover);
                return n == 1;
            }));
            VRAKCursor *cursor = nullptr;
            ASSERT_TRUE(
                VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerCursor, &cursor, nullptr, remover));
            ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &rig.writer.writerRef));
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            ASSERT_NE(rw, nullptr);
            rig.writer.state = PRES_PS_ENTITY_STATE_ENABLED + 1;
            PRESPsWriter_finalizeWaitForList(&rig.service, rw, remover);
            EXPECT_EQ(rw->waitForList.size, 0);
            VRAKCursor_finishReadWriteArea(cursor);
            EXPECT_TRUE(VRAKCursor_removeRecord(cursor, nullptr, nullptr));
            VRAKCursor_finish(cursor);
        });
        const PRESReturnCode_t result = publisherWait
                                            ? PRESPsWriterGroup_waitForAcknowledgments(&rig.group, &kLong, rig.worker)
                                            : PRESPsWriter_waitForAcknowledgments(&rig.writer, &kLong, rig.worker);
        removing.join();
        if (publisherWait) {
            /* The writer's own count went to 0 when it was woken: the
             * publisher's wait is over and the publisher still enabled. */
            EXPECT_EQ(result, PRES_RETURN_OK);
        } else {
            EXPECT_EQ(result, PRES_RETURN_ERROR);
        }
    }
}

/* The history queries beside the waits, on a writer whose readers may
 * acknowledge by application (its history keeps virtual writers) and on
 * one whose readers may not. */
class PsWriterHistoryQueryTest : public PsWriterWaitTest {
protected:
    void startWith(int32_t acknowledgmentKind)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        settings.acknowledgmentKind = acknowledgmentKind;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &reliable_.parent;
        rig_.service.reliableWriterService = &reliable_.parent;
    }
};

TEST_F(PsWriterHistoryQueryTest, OriginalWriterInfoNamesTheWriterWithItsLastSequenceNumber)
{
    startWith(1);
    ZEPH_WriterHistory_OriginalWriterInfo *array = nullptr;
    int32_t count = -1;
    ASSERT_EQ(PRESPsWriter_getOriginalWriterInfoArray(&rig_.writer, &array, &count, rig_.worker), 1);
    EXPECT_EQ(count, 0) << "nothing written yet";
    EXPECT_EQ(array, nullptr);
    write(1);
    write(2);
    write(3);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED + 1; /* no state check */
    ASSERT_EQ(PRESPsWriter_getOriginalWriterInfoArray(&rig_.writer, &array, &count, rig_.worker), 1);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    ASSERT_EQ(count, 1);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(memcmp(&array[0].virtualGuid, &rig_.writer.guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(array[0].lastVirtualSn.high, 0);
    EXPECT_EQ(array[0].lastVirtualSn.low, 3u);
    ORXOsapiHeap_freeArray(array);

    PRESPsWriter stranger = rig_.writer;
    memset(&stranger.writerRef, 0, sizeof(stranger.writerRef));
    array = reinterpret_cast<ZEPH_WriterHistory_OriginalWriterInfo *>(&count);
    EXPECT_EQ(PRESPsWriter_getOriginalWriterInfoArray(&stranger, &array, &count, rig_.worker), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(logged("Writer weak reference (fail reason: "));
}

TEST_F(PsWriterHistoryQueryTest, AHistoryWithoutVirtualWritersHasNoOriginalWriterInfo)
{
    startWith(0);
    write(1);
    ZEPH_WriterHistory_OriginalWriterInfo *array = nullptr;
    int32_t count = -1;
    EXPECT_EQ(PRESPsWriter_getOriginalWriterInfoArray(&rig_.writer, &array, &count, rig_.worker), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(logtest::countLogged("original writer info array"), 2) << "the driver's line and the writer's";
}

TEST_F(PsWriterHistoryQueryTest, SampleAppAckAndSessionSampleCountOfAnEnabledWriter)
{
    startWith(1);
    write(1);
    write(2);
    PRESWriterHistoryDriverOriginalWriterInfo identity{};
    identity.guid = rig_.writer.guid;
    identity.sn = {0, 2};
    int32_t isAppAck = -1;
    EXPECT_EQ(PRESWriter_isSampleAppAck(&rig_.writer, &isAppAck, &identity, rig_.worker), PRES_RETURN_OK);
    EXPECT_EQ(isAppAck, 0) << "no reader acknowledged it";
    int32_t count = -1;
    EXPECT_EQ(PRESWriter_getSessionSampleCount(&rig_.writer, &count, 0, rig_.worker), PRES_RETURN_OK);
    EXPECT_EQ(count, 2);

    EXPECT_EQ(PRESWriter_getSessionSampleCount(&rig_.writer, &count, 7, rig_.worker), PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("Session 7 sample count"));
    EXPECT_TRUE(logged("getSessionSampleCount"));

    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED + 1;
    EXPECT_EQ(PRESWriter_isSampleAppAck(&rig_.writer, &isAppAck, &identity, rig_.worker), PRES_RETURN_ERROR);
    EXPECT_EQ(PRESWriter_getSessionSampleCount(&rig_.writer, &count, 0, rig_.worker), PRES_RETURN_ERROR);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsWriterHistoryQueryTest, SampleAppAckOfAWriterWithoutApplicationAcknowledgementFails)
{
    startWith(0);
    write(1);
    PRESWriterHistoryDriverOriginalWriterInfo identity{};
    identity.guid = rig_.writer.guid;
    identity.sn = {0, 1};
    int32_t isAppAck = -1;
    EXPECT_EQ(PRESWriter_isSampleAppAck(&rig_.writer, &isAppAck, &identity, rig_.worker), PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("isSampleAppAck"));
}

/* The wait for a matched remote reader's data to settle: the service core
 * sets propertyUpdateInProgress while it changes the data and, once done,
 * unblocks the writers waiting for that remote reader. */
class PsWriterMatchedDataWaitTest : public PsWriterWaitTest {
protected:
    void SetUp() override
    {
        PsWriterWaitTest::SetUp();
        start(PRES_PS_RELIABILITY_RELIABLE);
        ASSERT_TRUE(rig_.addRemoteReader(&remoteRef_, remoteGuid_, MIGRtpsGuid{}));
        watcher_ = rig_.newWorker("service core");
        ASSERT_NE(watcher_, nullptr);
    }
    /* Runs f on the remote reader's read-write area as worker by. */
    template <typename F>
    void withRemote(F f, VRAKWorker *by)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &cursor, nullptr, by));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &remoteRef_));
        auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        f(rw);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    void setUpdating(int32_t updating, VRAKWorker *by)
    {
        withRemote([&](PRESPsServiceRemoteReaderRW *rw) { rw->endpoint.propertyUpdateInProgress = updating; }, by);
    }
    /* What the service core does once it changed the remote reader's data
     * (still changing: the flag stays set). */
    void finishUpdate(bool settled)
    {
        if (settled) setUpdating(0, watcher_);
        ASSERT_TRUE(rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                PRESPsService_unblockWritersWaitingForMatchedSubscriptionData(&rig_.service, rw, &remoteGuid_,
                                                                              watcher_);
            },
            watcher_));
    }
    /* The wait as the service core calls it, as worker by, with a cursor
     * on the remote reader; the area is closed again after the wait. */
    PRESReturnCode_t waitForData(VRAKWorker *by, bool *areaOpen, int32_t *updatingSeen)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &cursor, nullptr, by) ||
            !VRAKCursor_gotoWeakReference(cursor, nullptr, &remoteRef_)) {
            return PRES_RETURN_ERROR;
        }
        PRESPsServiceRemoteReaderRW *rw = nullptr;
        const PRESReturnCode_t result = PRESPsWriter_waitForMatchedSubscriptionData(&rig_.writer, &rw, cursor, by);
        *areaOpen = rw != nullptr;
        if (rw != nullptr) {
            *updatingSeen = rw->endpoint.propertyUpdateInProgress;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return result;
    }

    VRAKWeakReference remoteRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    const MIGRtpsGuid remoteGuid_ = {0xA, 0xB, 0xC, 0x107};
};

TEST_F(PsWriterMatchedDataWaitTest, SettledDataIsReturnedAtOnceWithTheAreaOpen)
{
    bool open = false;
    int32_t updating = -1;
    EXPECT_EQ(waitForData(rig_.worker, &open, &updating), PRES_RETURN_OK);
    EXPECT_TRUE(open);
    EXPECT_EQ(updating, 0);
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(PsWriterMatchedDataWaitTest, ChangingDataIsWaitedForUntilTheServiceCoreIsDone)
{
    setUpdating(1, rig_.worker);
    std::thread core([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; })) << "the wait never registered";
        finishUpdate(true);
    });
    bool open = false;
    int32_t updating = -1;
    EXPECT_EQ(waitForData(rig_.worker, &open, &updating), PRES_RETURN_OK);
    core.join();
    EXPECT_TRUE(open);
    EXPECT_EQ(updating, 0);
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(PsWriterMatchedDataWaitTest, DataThatKeepsChangingGivesATimeOutAfterFivePasses)
{
    setUpdating(1, rig_.worker);
    std::atomic<int> unblocks{0};
    std::atomic<bool> done{false};
    std::thread core([&] {
        /* Each pass's node is unblocked once, the data still changing. */
        while (!done.load()) {
            bool fresh = false;
            (void)testsupport::pollUntil([&] {
                rig_.withWriterRW(
                    [&](PRESPsServiceWriterRW *rw) {
                        auto *node = reinterpret_cast<PRESPsWriterWaitForNode *>(rw->waitForList.sentinel.next);
                        fresh = node != nullptr && __atomic_load_n(&node->pendingCount, __ATOMIC_ACQUIRE) > 0;
                        if (fresh) {
                            PRESPsService_unblockWritersWaitingForMatchedSubscriptionData(&rig_.service, rw,
                                                                                          &remoteGuid_, watcher_);
                        }
                    },
                    watcher_);
                return fresh || done.load();
            });
            if (fresh) ++unblocks;
        }
    });
    bool open = false;
    int32_t updating = -1;
    EXPECT_EQ(waitForData(rig_.worker, &open, &updating), PRES_RETURN_TIMEOUT);
    done = true;
    core.join();
    EXPECT_EQ(unblocks.load(), 5);
    EXPECT_TRUE(open);
    EXPECT_EQ(updating, 1);
    EXPECT_TRUE(logged("frequently updated"));
}

TEST_F(PsWriterMatchedDataWaitTest, ReceiveThreadsAndGoneRemoteReadersDoNotWait)
{
    setUpdating(1, rig_.worker);
    VRAKWorker *receiver = rig_.newWorker("pRcv7400");
    ASSERT_NE(receiver, nullptr);
    bool open = false;
    int32_t updating = -1;
    EXPECT_EQ(waitForData(receiver, &open, &updating), PRES_RETURN_OK);
    EXPECT_TRUE(open);
    EXPECT_EQ(updating, 1) << "returned as it is";

    withRemote([](PRESPsServiceRemoteReaderRW *rw) { rw->endpoint.state = 0; }, rig_.worker);
    EXPECT_EQ(waitForData(rig_.worker, &open, &updating), PRES_RETURN_NOT_FOUND);
    EXPECT_TRUE(open);
    EXPECT_EQ(waiting(), 0u);
}

} // namespace

namespace {

/* A writer of two sessions (the second serves topic queries) whose one
 * reader acknowledges by application, waited on in APP_ACK mode; the
 * reader's AppAck reaches the writer through the service's writer sample
 * listener, as the reliable writer service hands it on. */
class PsWriterAppAckWaitTest : public PsWriterWaitTest {
protected:
    void SetUp() override
    {
        PsWriterWaitTest::SetUp();
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        settings.acknowledgmentKind = 1;
        settings.topicQuerySession = true;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &reliable_.parent;
        rig_.service.reliableWriterService = &reliable_.parent;
        memset(&listener_, 0, sizeof(listener_));
        listener_.userData = &rig_.service;
        zeph::pres::detail::fillWriterCookie(cookie_, rig_.writer.writerRef, 0, nullptr);
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            EXPECT_EQ(PRESWriterHistoryDriver_assertRemoteReader(rw->writerHistoryDriver, &kReader, nullptr, 1, 0, 0,
                                                                 rig_.worker),
                      1);
        }));
        setProperties(appAckMode_.list());
    }
    void TearDown() override
    {
        setProperties(nullptr);
        PsWriterWaitTest::TearDown();
    }
    /* The reader's AppAck of the writer's samples 1 to last, on worker. */
    int32_t appAck(uint32_t last, VRAKWorker *worker)
    {
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        MIGRtpsAppAck ack;
        memset(&ack, 0, sizeof(ack));
        MIGRtpsAppAck_setFromList(&ack, &list);
        MIGRtpsAppAckInterval interval;
        memset(&interval, 0, sizeof(interval));
        interval.interval.firstSn = {0, 1};
        interval.interval.lastSn = {0, last};
        MIGRtpsAppAckPerVirtualWriter entry;
        MIGRtpsAppAckPerVirtualWriter_initialize(&entry, &rig_.writer.guid, nullptr, &interval, 0);
        MIGRtpsAppAck_assertVirtualWriter(&ack, &entry);
        const ORXNtpTime now = {1, 0};
        return zeph::pres::detail::writerSampleListenerOnAppAck(&listener_, cookie_, &ack, &kReader, nullptr, &now,
                                                                worker);
    }

    static constexpr MIGRtpsGuid kReader = {0x0B0B0B0Bu, 0x0C0C0C0Cu, 0x0D0D0D0Du, 0x000001C7u};
    prestest::OwnedList appAckMode_{2, 128, {{PRES_PS_WRITER_ACK_MODE_PROPERTY, "APP_ACK"}}};
    COMMENDWriterSampleListener listener_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {};
};

/* The samples are counted over both sessions: the wait holds until the
 * AppAck of all of them arrives from another thread, and a part of them
 * does not release it. */
TEST_F(PsWriterAppAckWaitTest, AnAppAckReleasesAWriterBlockedOnAcknowledgements)
{
    watcher_ = rig_.newWorker("reader");
    ASSERT_NE(watcher_, nullptr);
    write(1);
    write(2);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
    ASSERT_EQ(appAck(1, watcher_), 1);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT)
        << "one sample is still not acknowledged";

    std::atomic<int32_t> answered{-1};
    std::thread reader([&] {
        EXPECT_TRUE(testsupport::pollUntil([&] { return waiting() == 1; })) << "the wait never registered";
        answered = appAck(2, watcher_);
    });
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kLong, rig_.worker), PRES_RETURN_OK);
    reader.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_OK)
        << "nothing is left to acknowledge";
}

int32_t refuseAppAck(ZEPH_WriterHistory_Plugin *, int32_t *, void *, MIGRtpsAppAck *, const MIGRtpsGuid *, int32_t,
                     const ORXNtpTime *, void *, VRAKWorker *)
{
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

/* An AppAck the history refuses fails towards the protocol writer and
 * releases no waiter; so does one for a writer that is gone. */
TEST_F(PsWriterAppAckWaitTest, ARefusedAppAckReturnsFailure)
{
    write(1);
    const ZEPH_WriterHistory_PluginOperation real = rig_.plugin->assertAppAck;
    rig_.plugin->assertAppAck =
        reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(refuseAppAck));
    EXPECT_EQ(appAck(1, rig_.worker), 0);
    EXPECT_TRUE(logged("assertAppAck"));
    rig_.plugin->assertAppAck = real;
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_TIMEOUT);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED + 1; /* the row's entity */
    EXPECT_EQ(appAck(1, rig_.worker), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_EQ(appAck(1, rig_.worker), 1);
    EXPECT_EQ(PRESPsWriter_waitForAcknowledgments(&rig_.writer, &kShort, rig_.worker), PRES_RETURN_OK);
}

} // namespace
