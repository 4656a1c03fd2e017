/* Batched writes through the real writer-history driver (batching over the
 * in-memory history) into a writer service that records what it is given:
 * one write per batch handed over. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commend/facade/ProtocolService.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/protocol/PsWriterSampleListener.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "support/Poll.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/worker/Worker.h"

namespace {

class PsWriterBatchTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
        flushListener_.onEvent = PRESPsWriter_onFlushBatch;
    }
    void TearDown() override
    {
        rig_.finish();
        if (generator_ != nullptr) ORXEventPassiveGenerator_delete(generator_);
        PresLogTest::TearDown();
    }
    void start(psrig::WriterSettings settings)
    {
        if (settings.batchMaxSamples == 0) settings.batchMaxSamples = 3;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &recorder_.parent;
        generator_ = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        rig_.group.eventGenerator = &generator_->parent;
        rig_.group.flushListener = &flushListener_;
    }
    int32_t write(unsigned char first, PRESReturnCode_t *reason, VRAKWorker *worker = nullptr,
                  PRESWriterHistoryDriver *driver = nullptr)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        return PRESPsWriter_writeBatchInternal(&rig_.writer, reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                               (void *)sample, driver, nullptr,
                                               worker != nullptr ? worker : rig_.worker);
    }
    int32_t fire() { return ORXEventPassiveGenerator_fireWithParams(generator_, 0, rig_.worker, nullptr); }
    bool batchInProgress()
    {
        bool open = false;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            open = PRESWriterHistoryDriver_getBatchInProgress(rw->writerHistoryDriver, nullptr) != nullptr;
        });
        return open;
    }

    /* The readers acknowledged every sample below sample 4 (the first
     * batch of three), on worker (null: the rig's). */
    void acknowledgeFirstBatch(VRAKWorker *worker = nullptr)
    {
        VRAKWorker *w = worker != nullptr ? worker : rig_.worker;
        const VRAKSequenceNumber four = {0, 4};
        ORXNtpTime now = {1, 0};
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(rw->writerHistoryDriver, nullptr, &four, 0,
                                                                       nullptr, 0, &now, w),
                          1);
            },
            w);
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
    ORXEventListener flushListener_{};
    ORXEventPassiveGenerator *generator_ = nullptr;
};

TEST_F(PsWriterBatchTest, AFullBatchGoesOutAsOneSampleAndTheApiFlushSendsTheRest)
{
    start(psrig::WriterSettings{});
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    for (unsigned char i = 1; i <= 3; ++i) {
        ASSERT_EQ(write(i, &reason), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
    }
    ASSERT_EQ(recorder_.writes.size(), 1u); /* the third sample filled the batch */
    EXPECT_FALSE(batchInProgress());
    ASSERT_EQ(write(4, &reason), 1);
    ASSERT_EQ(write(5, &reason), 1);
    EXPECT_EQ(recorder_.writes.size(), 1u);
    EXPECT_TRUE(batchInProgress());
    ASSERT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 1, rig_.worker), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    ASSERT_EQ(recorder_.writes.size(), 2u);
    EXPECT_FALSE(batchInProgress());
    /* Nothing in progress: a flush succeeds and sends nothing. */
    ASSERT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 1);
    EXPECT_EQ(recorder_.writes.size(), 2u);
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->writtenSamples[0], nullptr); });
}

TEST_F(PsWriterBatchTest, TheFlushEventSendsAnOpenBatchAndAnApiFlushDisarmsIt)
{
    psrig::WriterSettings settings;
    settings.maxFlushDelay = {0, 0}; /* due at once */
    start(settings);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_TRUE(recorder_.writes.empty());
    EXPECT_GE(fire(), 1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    EXPECT_FALSE(batchInProgress());
    /* Dormant now: firing again sends nothing. */
    (void)fire();
    EXPECT_EQ(recorder_.writes.size(), 1u);
    /* A new batch arms it again; the API flush moves it to never. */
    ASSERT_EQ(write(2, &reason), 1);
    ASSERT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 1);
    ASSERT_EQ(recorder_.writes.size(), 2u);
    ASSERT_EQ(write(3, &reason), 1);
    EXPECT_GE(fire(), 1);
    EXPECT_EQ(recorder_.writes.size(), 3u);
}

TEST_F(PsWriterBatchTest, AWriteWithoutAFlushTimerFailsWhenTheGroupHasNoGenerator)
{
    psrig::WriterSettings settings;
    settings.maxFlushDelay = {1, 0};
    start(settings);
    rig_.group.eventGenerator = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(1, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(recorder_.writes.empty());
}

/* A write that names the driver still waits for the writer's area: the
 * batch in progress is never changed beside another holder of the area. */
TEST_F(PsWriterBatchTest, AWriteThatNamesItsDriverWaitsForTheWritersArea)
{
    start(psrig::WriterSettings{});
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(write(1, &reason), 1); /* a batch is open, no flush pending */
    VRAKWorker *other = VRAKWorkerFactory_createWorker(rig_.factory, "batch holder");
    ASSERT_NE(other, nullptr);
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *) {
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                released = true;
            },
            other);
    });
    while (!holding) std::this_thread::yield();
    EXPECT_EQ(write(2, &reason, nullptr, rig_.driver), 1);
    EXPECT_TRUE(released.load());
    holder.join();
    VRAKWorkerFactory_destroyWorkerEx(rig_.factory, other, rig_.worker);
    ASSERT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 1);
    EXPECT_EQ(recorder_.writes.size(), 1u);
}

/* A write that names its driver goes into an open batch without the
 * writer's row: a handle whose row cannot be found still writes then, but
 * not without the driver, nor an unregister, nor a write that would open
 * the batch. */
TEST_F(PsWriterBatchTest, AWriteThatNamesItsDriverIntoAnOpenBatchNeedsNoRow)
{
    start(psrig::WriterSettings{});
    PRESPsWriter rowless{};
    rowless.state = PRES_PS_ENTITY_STATE_ENABLED;
    rowless.guid = rig_.writer.guid;
    rowless.group = rig_.writer.group;
    rowless.service = rig_.writer.service;
    const unsigned char sample[6] = {9, 2, 3, 4, 5, 6};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto writeRowless = [&](int32_t kind, PRESWriterHistoryDriver *driver) {
        return PRESPsWriter_writeBatchInternal(&rowless, &reason, kind, nullptr, nullptr, (void *)sample, driver,
                                               nullptr, rig_.worker);
    };
    auto batchSamples = [&] {
        int32_t n = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { n = rw->writerHistoryDriver->batchStatus[0].sampleCount; });
        return n;
    };
    EXPECT_EQ(writeRowless(PRES_PS_BATCH_CHANGE_WRITE, rig_.driver), 0) << "no batch is open";
    ASSERT_EQ(write(1, &reason), 1); /* opens the batch through the row */
    EXPECT_EQ(writeRowless(PRES_PS_BATCH_CHANGE_WRITE, nullptr), 0);
    EXPECT_EQ(writeRowless(PRES_PS_BATCH_CHANGE_UNREGISTER, rig_.driver), 0);
    EXPECT_EQ(batchSamples(), 1);
    reason = PRES_RETURN_ERROR;
    EXPECT_EQ(writeRowless(PRES_PS_BATCH_CHANGE_WRITE, rig_.driver), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(batchSamples(), 2);
    ASSERT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 1);
    EXPECT_EQ(recorder_.writes.size(), 1u);
}

TEST_F(PsWriterBatchTest, ADestroyedWriterNeitherWritesNorFlushes)
{
    start(psrig::WriterSettings{});
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(1, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 0);
    EXPECT_TRUE(recorder_.writes.empty());
}

/* A reliable history of three samples holds one unacknowledged batch. */
psrig::WriterSettings reliableOfOneBatch(ORXNtpTime maxBlocking, ORXNtpTime flushDelay)
{
    psrig::WriterSettings s;
    s.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
    s.maxSamples = 3;
    s.maxBlockingTime = maxBlocking;
    s.maxFlushDelay = flushDelay;
    return s;
}

/* A full batch that finds the history full stays for later (the write
 * succeeds); the next write must flush first and blocks until an
 * acknowledgement on another thread frees the history. */
TEST_F(PsWriterBatchTest, ABlockedBatchedWriterIsReleasedByAnAcknowledgement)
{
    start(reliableOfOneBatch({30, 0}, {0xFFFFFFFF, 0xFFFFFFFFu}));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    for (unsigned char i = 1; i <= 6; ++i) {
        ASSERT_EQ(write(i, &reason), 1) << (int)i;
        EXPECT_EQ(reason, PRES_RETURN_OK);
    }
    ASSERT_EQ(recorder_.writes.size(), 1u); /* the second batch waits for room */
    VRAKWorker *writerWorker = rig_.newWorker("blocked batch writer");
    VRAKWorker *ackWorker = rig_.newWorker("acknowledger");
    ASSERT_NE(writerWorker, nullptr);
    ASSERT_NE(ackWorker, nullptr);
    std::atomic<int32_t> result{-1};
    std::thread blocked([&] {
        PRESReturnCode_t r = PRES_RETURN_ERROR;
        result = write(7, &r, writerWorker);
    });
    const bool queued = testsupport::pollUntil([&] {
        int32_t pending = 0;
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                pending = VRAKInlineList_getSize(&rw->writerHistoryDriver->unblockRequestList);
            },
            ackWorker);
        return pending > 0;
    });
    EXPECT_TRUE(queued);
    std::thread acknowledger([&] { acknowledgeFirstBatch(ackWorker); });
    acknowledger.join();
    blocked.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(recorder_.writes.size(), 2u);
    EXPECT_TRUE(batchInProgress()); /* the seventh sample opened the next batch */
}

/* The flush event that finds the history full keeps the batch and re-arms
 * itself; once room is made, a later firing sends the batch. */
TEST_F(PsWriterBatchTest, AFlushEventOnAFullHistoryRearmsItself)
{
    start(reliableOfOneBatch({0, 0}, {0, 1u << 22})); /* about 1 ms */
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    for (unsigned char i = 1; i <= 4; ++i) ASSERT_EQ(write(i, &reason), 1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    /* Fires until the event ran at least once: the batch stays. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return fire() > 0; }));
    EXPECT_EQ(recorder_.writes.size(), 1u);
    EXPECT_TRUE(batchInProgress());
    acknowledgeFirstBatch();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        (void)fire();
        return recorder_.writes.size() == 2u;
    }));
    EXPECT_FALSE(batchInProgress());
}


/* Real flushes of a batching reliable writer: each flush leaves whether
 * it found the history full, with the flush before's, and the reliable
 * queue counts the queue full once for a run of full flushes. */
TEST_F(PsWriterBatchTest, FlushesThatFindTheHistoryFullSetTheBatchFullFlagsAndCountFullOnce)
{
    start(reliableOfOneBatch({0, 0}, {0xFFFFFFFF, 0xFFFFFFFFu}));
    PRESPsService_installWriterBookkeeping(&rig_.service);
    struct Flags {
        int32_t last, previous, fullCount;
    };
    const auto flags = [&] {
        Flags f{-1, -1, -1};
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            f = Flags{rw->batchFlushFull, rw->previousBatchFlushFull,
                      rw->reliableQueueStatus.full_reliable_writer_cache_count.total_count};
        });
        return f;
    };
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    for (unsigned char i = 1; i <= 3; ++i) ASSERT_EQ(write(i, &reason), 1) << (int)i;
    ASSERT_EQ(recorder_.writes.size(), 1u);
    Flags f = flags();
    EXPECT_EQ(f.last, 0);
    EXPECT_EQ(f.fullCount, 0);

    /* The second batch is full and finds no room: it stays, the write
     * succeeds. */
    for (unsigned char i = 4; i <= 6; ++i) ASSERT_EQ(write(i, &reason), 1) << (int)i;
    ASSERT_EQ(recorder_.writes.size(), 1u);
    f = flags();
    EXPECT_EQ(f.last, 1);
    EXPECT_EQ(f.previous, 0);
    EXPECT_EQ(f.fullCount, 1);

    /* Still no room: a second full flush is not counted again. */
    EXPECT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    f = flags();
    EXPECT_EQ(f.last, 1);
    EXPECT_EQ(f.previous, 1);
    EXPECT_EQ(f.fullCount, 1);

    /* The first batch acknowledged: the flush goes out and clears the flag. */
    acknowledgeFirstBatch();
    EXPECT_EQ(PRESPsWriter_flushBatchInternal(&rig_.writer, &reason, 0, rig_.worker), 1);
    EXPECT_EQ(recorder_.writes.size(), 2u);
    f = flags();
    EXPECT_EQ(f.last, 0);
    EXPECT_EQ(f.previous, 1);
    EXPECT_EQ(f.fullCount, 1);
}

} // namespace
