/* The combined count reads of a writer and a reader against the full
 * status getters, end to end: a participant with its service on UDPv4 on
 * loopback has a writer and a reader of one topic, each announced to the
 * service as the other's remote endpoint. Once samples crossed (the
 * reader keeps only the last of them, so the others are replaced), the
 * combined read must give what the cache and protocol getters give, field
 * by field, through either way of opening the writer's row; an endpoint
 * that is not enabled fails it as it fails those getters. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsKeyedReaderPeer.h"
#include "PsServiceLoopbackFixture.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsWriter.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "vrak/worker/Worker.h"

namespace {
namespace endpointcounts {

constexpr int32_t SAMPLES = 5;

/* Both records a full getter pair fills, compared as bytes: every field,
 * padding included, as both sides zero their records first. */
struct WriterStatuses {
    PRESDataWriterCacheStatus cache;
    PRESDataWriterProtocolStatus protocol;
};
struct ReaderStatuses {
    PRESPsDataReaderCacheStatus cache;
    PRESDataReaderProtocolStatus protocol;
};

class PsEndpointCountsLoopback : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("EndpointCounts", psreaderpeer::takeAsSixBytes));
        pub_ = enabledGroup(0x08);
        sub_ = enabledGroup(0x09);
        ASSERT_NE(pub_, nullptr);
        ASSERT_NE(sub_, nullptr);
        writer_ = defaultWriterIn(pub_);
        reader_ = defaultReaderIn(sub_);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
    }
    void TearDown() override
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        for (PRESPsReader *r : {reader_, idleReader_}) {
            if (r == nullptr) continue;
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &r->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, r, worker_);
        }
        for (PRESPsWriter *w : {writer_, idleWriter_}) {
            if (w == nullptr) continue;
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &w->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, w, worker_);
        }
        PsServiceLoopbackTest::TearDown();
    }

    /* Writes SAMPLES samples and waits until the reader received them all. */
    void writeAndReceive()
    {
        ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
        for (int32_t i = 0; i < SAMPLES; ++i) {
            const unsigned char sample[6] = {0x11, 'c', 'n', 't', 's', (unsigned char)i};
            PRESReturnCode_t reason = PRES_RETURN_OK;
            ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                                 worker_),
                      1)
                << logtest::allLogged();
        }
        ASSERT_TRUE(testsupport::pollUntil([&] {
            PRESDataReaderProtocolStatus protocol;
            return PRESPsReader_getDataReaderProtocolStatus(reader_, &protocol, 0, worker_) == 1 &&
                   protocol.received_sample_count.total == SAMPLES;
        })) << logtest::allLogged();
    }

    /* The full getters' records, then the combined read's (result 1 each). */
    void writerStatusesBothWays(WriterStatuses *full, WriterStatuses *combined)
    {
        memset(full, 0xA5, sizeof(*full));
        memset(combined, 0x5A, sizeof(*combined));
        ASSERT_EQ(PRESPsWriter_getDataWriterCacheStatus(writer_, &full->cache, worker_), 1);
        ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(writer_, &full->protocol, 0, worker_), 1);
        ASSERT_EQ(PRESPsWriter_getDataWriterCounts(writer_, &combined->cache, &combined->protocol, worker_), 1)
            << logtest::allLogged();
    }
    void readerStatusesBothWays(ReaderStatuses *full, ReaderStatuses *combined)
    {
        memset(full, 0xA5, sizeof(*full));
        memset(combined, 0x5A, sizeof(*combined));
        ASSERT_EQ(PRESPsReader_getDataReaderCacheStatus(reader_, &full->cache, worker_), 1);
        ASSERT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &full->protocol, 0, worker_), 1);
        ASSERT_EQ(PRESPsReader_getDataReaderCounts(reader_, &combined->cache, &combined->protocol, worker_), 1)
            << logtest::allLogged();
    }

    void *pub_ = nullptr;
    void *sub_ = nullptr;
    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    PRESPsWriter *idleWriter_ = nullptr;
    PRESPsReader *idleReader_ = nullptr;
};

TEST_F(PsEndpointCountsLoopback, theCombinedReadsEqualTheFullGettersOfAWriterAndAReaderThatExchangedSamples)
{
    ASSERT_NO_FATAL_FAILURE(writeAndReceive());

    WriterStatuses full, combined;
    ASSERT_NO_FATAL_FAILURE(writerStatusesBothWays(&full, &combined));
    EXPECT_GT(full.cache.sample_count, 0);
    EXPECT_EQ(full.protocol.samplesPushedCount, SAMPLES);
    EXPECT_EQ(memcmp(&full, &combined, sizeof(full)), 0);
    EXPECT_EQ(combined.cache.sample_count, full.cache.sample_count);
    EXPECT_EQ(combined.protocol.samplesPushedCount, full.protocol.samplesPushedCount);

    ReaderStatuses rFull, rCombined;
    ASSERT_NO_FATAL_FAILURE(readerStatusesBothWays(&rFull, &rCombined));
    EXPECT_EQ(rFull.protocol.received_sample_count.total, SAMPLES);
    EXPECT_GT(rFull.protocol.received_sample_bytes.total, 0);
    EXPECT_GT(rFull.cache.sampleCount, 0);
    EXPECT_LT(rFull.cache.sampleCount, SAMPLES) << "the reader keeps the last sample only";
    EXPECT_EQ(memcmp(&rFull, &rCombined, sizeof(rFull)), 0);

    /* The combined reads reset nothing: the change counters the full
     * getters report are still there. */
    EXPECT_GT(rFull.protocol.received_sample_count.change, 0);
    ASSERT_NO_FATAL_FAILURE(readerStatusesBothWays(&rFull, &rCombined));
    EXPECT_EQ(rCombined.protocol.received_sample_count.change, rFull.protocol.received_sample_count.change);
    EXPECT_EQ(memcmp(&rFull, &rCombined, sizeof(rFull)), 0);

    /* After a take the reader's queue is empty for both. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void **data = nullptr, **infos = nullptr;
    int32_t dataCount = 0, infoCount = 0;
    ASSERT_EQ(PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 16, -1, -1, -1, worker_), 1);
    PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
    ASSERT_NO_FATAL_FAILURE(readerStatusesBothWays(&rFull, &rCombined));
    EXPECT_EQ(rCombined.cache.sampleCount, 0);
    EXPECT_EQ(memcmp(&rFull, &rCombined, sizeof(rFull)), 0);
}

/* A thread that holds the writer's area already (a listener of the writer
 * reading its counts) cannot take the write path's way in: the row is
 * opened by the cursor instead, with the same counts. */
TEST_F(PsEndpointCountsLoopback, aThreadHoldingTheWritersAreaReadsTheSameCountsThroughTheCursor)
{
    ASSERT_NO_FATAL_FAILURE(writeAndReceive());
    WriterStatuses full, combined;
    ASSERT_NO_FATAL_FAILURE(writerStatusesBothWays(&full, &combined));

    VRAKExclusiveArea *area = writer_->group->exclusiveArea;
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, area), 1);
    WriterStatuses held;
    memset(&held, 0x5A, sizeof(held));
    const int32_t result = PRESPsWriter_getDataWriterCounts(writer_, &held.cache, &held.protocol, worker_);
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area), 1);
    ASSERT_EQ(result, 1) << logtest::allLogged();
    EXPECT_EQ(memcmp(&full, &held, sizeof(full)), 0);
}

/* Endpoints that are not enabled: both ways fail, with zeroed records, and
 * log the writer (reader) table as the full getters do. */
TEST_F(PsEndpointCountsLoopback, anEndpointThatIsNotEnabledFailsAsTheFullGettersFail)
{
    idleWriter_ = defaultWriterIn(pub_, false);
    ASSERT_NE(idleWriter_, nullptr) << logtest::allLogged();
    PRESDataWriterCacheStatus cache;
    PRESDataWriterProtocolStatus protocol;
    EXPECT_EQ(PRESPsWriter_getDataWriterCacheStatus(idleWriter_, &cache, worker_), 0);
    EXPECT_EQ(PRESPsWriter_getDataWriterProtocolStatus(idleWriter_, &protocol, 0, worker_), 0);
    logtest::clearCaptured();
    memset(&cache, 0x5A, sizeof(cache));
    memset(&protocol, 0x5A, sizeof(protocol));
    EXPECT_EQ(PRESPsWriter_getDataWriterCounts(idleWriter_, &cache, &protocol, worker_), 0);
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_WRITER_TABLE)) << logtest::allLogged();
    EXPECT_EQ(cache.sample_count, 0);
    EXPECT_EQ(protocol.samplesPushedCount, 0);

    /* A destroyed reader (its entity stays until the service goes). */
    PRESPsReader *gone = reader_;
    reader_ = nullptr;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, gone, worker_), 1);
    PRESPsDataReaderCacheStatus readerCache;
    PRESDataReaderProtocolStatus readerProtocol;
    EXPECT_EQ(PRESPsReader_getDataReaderCacheStatus(gone, &readerCache, worker_), 0);
    EXPECT_EQ(PRESPsReader_getDataReaderProtocolStatus(gone, &readerProtocol, 0, worker_), 0);
    logtest::clearCaptured();
    memset(&readerCache, 0x5A, sizeof(readerCache));
    EXPECT_EQ(PRESPsReader_getDataReaderCounts(gone, &readerCache, &readerProtocol, worker_), 0);
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_READER_TABLE)) << logtest::allLogged();
    EXPECT_EQ(readerCache.sampleCount, 0);

    EXPECT_EQ(PRESPsWriter_getDataWriterCounts(nullptr, &cache, &protocol, worker_), 0);
    EXPECT_EQ(PRESPsWriter_getDataWriterCounts(writer_, nullptr, &protocol, worker_), 0);
    EXPECT_EQ(PRESPsReader_getDataReaderCounts(nullptr, &readerCache, &readerProtocol, worker_), 0);
}

} // namespace endpointcounts
} // namespace
