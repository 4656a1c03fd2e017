/* Batching writers of the public API library between two participants of
 * this process, matched by hand, on the examples' types (Message keyed,
 * PerfSample without key), reliable and best effort: the reader takes
 * every batched sample once and in order; a partial batch waits for the
 * flush delay, Writer::flush or the writer's deletion; a dispose keeps its
 * place among the batched samples; a writer without batching beside it
 * sends each sample at once; a sample larger than a batch goes alone, one
 * larger than a datagram fails its write; a reliable keep-all writer's
 * batch holds at most its share of the sample limit; and settings the
 * writer cannot honour fail creation. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ExampleTypes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;

/* Keyed samples: key = number mod KEYS. */
constexpr uint32_t KEYS = 4;
/* Payload bytes of a PerfSample written by the tests. */
constexpr uint32_t PAYLOAD = 16;

/* One sample of either type, numbered k (from 1). */
struct Sample {
    explicit Sample(bool isKeyed) : keyed(isKeyed), perf(new examples::PerfSample) {}
    bool keyed;
    examples::Message message;
    std::unique_ptr<examples::PerfSample> perf;

    const void *numbered(uint32_t k, uint32_t payload = PAYLOAD)
    {
        if (keyed) {
            message.id = (int32_t)(k % KEYS);
            message.count = k;
            snprintf(message.text, sizeof(message.text), "batched %u", k);
            return &message;
        }
        perf->seq = k;
        perf->stampNs = (int64_t)k * 3;
        perf->size = payload;
        memset(perf->payload, (int)(k & 0xFF), payload);
        return perf.get();
    }
};

/* What a reader took: each number's count, order per key, damage, and
 * the instances reported disposed. */
struct Received {
    std::mutex lock;
    std::map<uint32_t, int> count;
    std::map<uint32_t, uint32_t> lastOfKey;
    uint32_t outOfOrder = 0;
    uint32_t damaged = 0;
    uint32_t disposedAfter = 0; /* the number last taken when a dispose came; 0: none */

    void add(bool keyed, const zephc::SampleInfo &info, const void *data)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!info.validData || data == nullptr) {
            if (info.instanceState == zephc::InstanceState::Disposed) disposedAfter = lastTaken;
            return;
        }
        uint32_t k = 0, key = 0;
        bool intact = true;
        if (keyed) {
            const auto *m = static_cast<const examples::Message *>(data);
            k = m->count;
            key = (uint32_t)m->id;
            intact = key == k % KEYS && std::string(m->text) == "batched " + std::to_string(k);
        } else {
            const auto *p = static_cast<const examples::PerfSample *>(data);
            k = (uint32_t)p->seq;
            intact = p->stampNs == (int64_t)k * 3 && p->size >= PAYLOAD;
            for (uint32_t i = 0; intact && i < p->size; ++i) intact = p->payload[i] == (uint8_t)(k & 0xFF);
        }
        damaged += intact ? 0 : 1;
        ++count[k];
        if (lastOfKey.count(key) != 0 && lastOfKey[key] >= k) ++outOfOrder;
        lastOfKey[key] = k;
        lastTaken = k;
    }
    size_t distinct()
    {
        std::lock_guard<std::mutex> hold(lock);
        return count.size();
    }
    /* Numbers 1..n each taken once, nothing else, undamaged, in order. */
    bool exactly(uint32_t n)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (count.size() != n || damaged != 0 || outOfOrder != 0) return false;
        for (uint32_t k = 1; k <= n; ++k) {
            const auto found = count.find(k);
            if (found == count.end() || found->second != 1) return false;
        }
        return true;
    }
    uint32_t disposed()
    {
        std::lock_guard<std::mutex> hold(lock);
        return disposedAfter;
    }
    /* Forgets what was taken (the next writer numbers from 1 again). */
    void reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        count.clear();
        lastOfKey.clear();
        outOfOrder = damaged = disposedAfter = lastTaken = 0;
    }

private:
    uint32_t lastTaken = 0;
};

struct Case {
    const char *name;
    bool keyed;
    zephc::Reliability reliability;
};

zephc::EndpointQos qosOf(const Case &c)
{
    zephc::EndpointQos qos;
    qos.reliability = c.reliability;
    if (c.reliability == zephc::Reliability::Reliable) {
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = 1024;
        qos.maxSamplesPerInstance = 1024;
    } else {
        qos.history = zephc::HistoryKind::KeepLast;
        qos.historyDepth = 64;
    }
    return qos;
}

zephc::EndpointQos batchingQos(const Case &c, int32_t maxSamples, std::chrono::microseconds delay)
{
    zephc::EndpointQos qos = qosOf(c);
    qos.batch.enabled = true;
    qos.batch.maxSamples = maxSamples;
    qos.batch.maxDataBytes = 1024;
    qos.batch.maxFlushDelay = delay;
    return qos;
}

/* Two participants with the case's type and topic, and a reader on the
 * second that takes into received. */
class ZephcBatchTest : public ::testing::Test, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        pub = zephc::Participant::create(options);
        sub = zephc::Participant::create(options);
        ASSERT_NE(pub, nullptr);
        ASSERT_NE(sub, nullptr);
        const Case &c = GetParam();
        const char *type = c.keyed ? "Message" : "PerfSample";
        const PRESTypePlugin plugin = c.keyed ? examples::messagePlugin() : examples::perfSamplePlugin();
        ASSERT_TRUE(pub->registerType(type, plugin));
        ASSERT_TRUE(sub->registerType(type, plugin));
        pubTopic = pub->createTopic("Batched", type);
        subTopic = sub->createTopic("Batched", type);
        ASSERT_NE(pubTopic, nullptr);
        ASSERT_NE(subTopic, nullptr);
        ASSERT_EQ(pubTopic->keyed(), c.keyed);
        reader = sub->createReader(subTopic, qosOf(c), [this, keyed = c.keyed](zephc::Reader &r) {
            r.take([&](const zephc::SampleInfo &info, const void *data) { received.add(keyed, info, data); });
        });
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override
    {
        sub.reset();
        pub.reset();
    }

    /* A writer of qos on the first participant, matched with the reader
     * on both sides (a best-effort sample that comes before the reader
     * knows its writer is dropped). */
    zephc::Writer *matchedWriter(const zephc::EndpointQos &qos)
    {
        zephc::Writer *w = pub->createWriter(pubTopic, qos);
        if (w == nullptr || !sub->assertRemote(w->announcement()) || !pub->assertRemote(reader->announcement()) ||
            !w->waitForMatch(1, 10s) || !reader->waitForMatch(++writers, 10s)) {
            return nullptr;
        }
        return w;
    }

    /* Writes numbers first..last. */
    bool writeRange(zephc::Writer *w, uint32_t first, uint32_t last)
    {
        for (uint32_t k = first; k <= last; ++k) {
            if (!w->write(sample.numbered(k))) return false;
        }
        return true;
    }

    /* After waiting a while: the reader took no more than n samples (the
     * rest wait in the writer's batch). */
    bool stillAt(size_t n)
    {
        std::this_thread::sleep_for(100ms);
        return received.distinct() == n;
    }

    std::unique_ptr<zephc::Participant> pub, sub;
    zephc::Topic *pubTopic = nullptr;
    zephc::Topic *subTopic = nullptr;
    zephc::Reader *reader = nullptr;
    int32_t writers = 0; /* matched with the reader so far */
    Received received;
    Sample sample{GetParam().keyed};
};

const Case CASES[] = {
    {"KeyedReliable", true, zephc::Reliability::Reliable},
    {"KeyedBestEffort", true, zephc::Reliability::BestEffort},
    {"PlainReliable", false, zephc::Reliability::Reliable},
    {"PlainBestEffort", false, zephc::Reliability::BestEffort},
};

/* Full batches go at once and the partial one waits for the flush; a
 * dispose follows the samples batched before it; a writer without
 * batching beside it sends each sample alone; deleting the batching
 * writer sends what it still held. */
TEST_P(ZephcBatchTest, BatchedSamplesArriveOnceInOrder)
{
    const bool keyed = GetParam().keyed;
    zephc::Writer *batching = matchedWriter(batchingQos(GetParam(), 10, -1us));
    ASSERT_NE(batching, nullptr);

    ASSERT_TRUE(writeRange(batching, 1, 25));
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.distinct() == 20; }, 10s)) << received.distinct();
    EXPECT_TRUE(stillAt(20)) << "the partial batch went out unflushed: " << received.distinct();
    ASSERT_TRUE(batching->flush());
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(25); }, 10s)) << received.distinct();
    EXPECT_TRUE(batching->flush()); /* nothing in progress */

    if (keyed) {
        /* Sample 26 is of key 2; its dispose is batched after it. */
        ASSERT_TRUE(batching->write(sample.numbered(26)));
        ASSERT_TRUE(batching->dispose(sample.numbered(26)));
        ASSERT_TRUE(batching->flush());
    } else {
        ASSERT_TRUE(writeRange(batching, 26, 26));
        EXPECT_FALSE(batching->dispose(sample.numbered(26))); /* no instances */
        ASSERT_TRUE(batching->flush());
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(26); }, 10s)) << received.distinct();
    if (keyed) {
        ASSERT_TRUE(testsupport::pollUntil([&] { return received.disposed() != 0; }, 10s));
        EXPECT_EQ(received.disposed(), 26u);
    }

    /* A second writer, without batching: each write goes at once. */
    zephc::Writer *plain = matchedWriter(qosOf(GetParam()));
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(writeRange(plain, 27, 27));
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(27); }, 10s)) << received.distinct();

    /* Three samples held in a batch go out with the writer's deletion. */
    ASSERT_TRUE(writeRange(batching, 28, 30));
    EXPECT_TRUE(stillAt(27));
    ASSERT_TRUE(pub->deleteWriter(batching));
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(30); }, 10s)) << received.distinct();
}

/* With a flush delay a partial batch goes by itself, again for each new
 * batch. */
TEST_P(ZephcBatchTest, FlushDelaySendsAPartialBatch)
{
    zephc::Writer *w = matchedWriter(batchingQos(GetParam(), 100, 20ms));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(writeRange(w, 1, 7));
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(7); }, 10s)) << received.distinct();
    ASSERT_TRUE(writeRange(w, 8, 10));
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(10); }, 10s)) << received.distinct();
}

/* A sample larger than maxDataBytes goes in a batch of its own, between
 * the samples written before and after it, even one larger than the
 * intra-process transport's default message (the participant raises it);
 * one too large for a UDP datagram (a batch is not fragmented) fails its
 * write, and the writer goes on. */
class ZephcBatchPlainTest : public ZephcBatchTest {};

TEST_P(ZephcBatchPlainTest, OversizedSamples)
{
    zephc::Writer *w = matchedWriter(batchingQos(GetParam(), 10, -1us));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(writeRange(w, 1, 2));
    ASSERT_TRUE(w->write(sample.numbered(3, 20000)));
    EXPECT_FALSE(w->write(sample.numbered(4, examples::PERF_PAYLOAD_MAX)));
    ASSERT_TRUE(writeRange(w, 4, 4));
    ASSERT_TRUE(w->flush());
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(4); }, 10s)) << received.distinct();
}

/* A reliable keep-all writer's batch holds at most a thirty-second of its
 * smaller sample limit (at least one sample), below a larger or unlimited
 * maxSamples; without such a limit, or keeping last, only the batch's own
 * limits count. Each row: a batch of `batch` samples goes out by itself,
 * and the next one, a sample short, waits for the flush (0: 40 samples,
 * far below maxDataBytes, all wait for the flush). */
class ZephcBatchWindowTest : public ZephcBatchTest {};

TEST_P(ZephcBatchWindowTest, ReliableBatchesTakeAShareOfTheSampleLimit)
{
    struct Row {
        const char *name;
        zephc::HistoryKind history;
        int32_t maxSamples, maxSamplesPerInstance, batchMaxSamples;
        uint32_t batch;
    };
    const zephc::HistoryKind ALL = zephc::HistoryKind::KeepAll, LAST = zephc::HistoryKind::KeepLast;
    const Row rows[] = {
        {"share of maxSamples below unlimited", ALL, 256, -1, -1, 8},
        {"share below a larger maxSamples", ALL, 256, -1, 20, 8},
        {"smaller maxSamples of the batch wins", ALL, 256, -1, 3, 3},
        {"per-instance limit is the smaller", ALL, 1024, 64, -1, 2},
        {"limit below 32: one sample", ALL, 20, 20, -1, 1},
        {"unlimited history: no share", ALL, -1, -1, -1, 0},
        {"keep last: no share", LAST, 256, -1, -1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        received.reset();
        zephc::EndpointQos qos = batchingQos(GetParam(), row.batchMaxSamples, -1us);
        qos.history = row.history;
        qos.historyDepth = 64;
        qos.maxSamples = row.maxSamples;
        qos.maxSamplesPerInstance = row.maxSamplesPerInstance;
        qos.batch.maxDataBytes = 30000;
        zephc::Writer *w = matchedWriter(qos);
        ASSERT_NE(w, nullptr);
        const uint32_t first = row.batch != 0 ? row.batch : 40;
        ASSERT_TRUE(writeRange(w, 1, first));
        if (row.batch != 0) {
            ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(row.batch); }, 10s))
                << received.distinct();
            if (row.batch > 1) {
                ASSERT_TRUE(writeRange(w, row.batch + 1, 2 * row.batch - 1));
                EXPECT_TRUE(stillAt(row.batch)) << "a batch short of the share went out unflushed";
            }
        } else {
            EXPECT_TRUE(stillAt(0)) << "the batch went out before its flush";
        }
        ASSERT_TRUE(w->flush());
        const uint32_t total = row.batch > 1 ? 2 * row.batch - 1 : first;
        ASSERT_TRUE(testsupport::pollUntil([&] { return received.exactly(total); }, 10s)) << received.distinct();
    }
}

/* Reliable samples of 64 KiB (each sent as DATA_FRAGs) between two
 * participants over UDP on loopback, written as fast as the writer takes
 * them: the reader's socket buffer overflows and fragments are lost. The
 * writer keeps within the reader's receive window, so a loss costs only
 * what was lost: every sample arrives once and in order. (A writer
 * without a send window ran past the reader's window at the first loss;
 * the reader dropped everything beyond it, and that was then repaired one
 * sample per NACK, several times slower.) */
TEST(ZephcLargeReliable, FragmentedSamplesUnderSocketLossArriveOnceInOrder)
{
    constexpr uint32_t SAMPLES = 4000;
    constexpr uint32_t LARGE = examples::PERF_PAYLOAD_MAX;
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    options.transports = zephc::TRANSPORT_UDPV4;
    std::unique_ptr<zephc::Participant> pub = zephc::Participant::create(options);
    std::unique_ptr<zephc::Participant> sub = zephc::Participant::create(options);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(pub->registerType("PerfSample", examples::perfSamplePlugin()));
    ASSERT_TRUE(sub->registerType("PerfSample", examples::perfSamplePlugin()));
    zephc::Topic *pubTopic = pub->createTopic("Large", "PerfSample");
    zephc::Topic *subTopic = sub->createTopic("Large", "PerfSample");
    ASSERT_NE(pubTopic, nullptr);
    ASSERT_NE(subTopic, nullptr);
    const Case reliable = {"PlainReliable", false, zephc::Reliability::Reliable};
    Received received;
    zephc::Reader *reader = sub->createReader(subTopic, qosOf(reliable), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { received.add(false, info, data); });
    });
    ASSERT_NE(reader, nullptr);
    zephc::Writer *writer = pub->createWriter(pubTopic, qosOf(reliable));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(sub->assertRemote(writer->announcement()));
    ASSERT_TRUE(pub->assertRemote(reader->announcement()));
    ASSERT_TRUE(writer->waitForMatch(1, 10s));
    ASSERT_TRUE(reader->waitForMatch(1, 10s));

    Sample sample(false);
    for (uint32_t k = 1; k <= SAMPLES; ++k) ASSERT_TRUE(writer->write(sample.numbered(k, LARGE))) << k;
    EXPECT_TRUE(testsupport::pollUntil([&] { return received.exactly(SAMPLES); }, 60s)) << received.distinct();
    sub.reset();
    pub.reset();
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ZephcBatchTest, ::testing::ValuesIn(CASES), caseName);
/* The keyed type's samples are all small. */
INSTANTIATE_TEST_SUITE_P(Cases, ZephcBatchPlainTest, ::testing::Values(CASES[2], CASES[3]), caseName);
/* Only reliable writers have a share (the reader is of the case's kind). */
INSTANTIATE_TEST_SUITE_P(Cases, ZephcBatchWindowTest, ::testing::Values(CASES[0], CASES[2]), caseName);

TEST(ZephcBatchSettings, RefusesSettingsItCannotHonour)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    auto p = zephc::Participant::create(options);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->registerType("PerfSample", examples::perfSamplePlugin()));
    zephc::Topic *topic = p->createTopic("Batched", "PerfSample");
    ASSERT_NE(topic, nullptr);
    struct Bad {
        int32_t maxSamples, maxDataBytes;
    };
    for (const Bad &bad : {Bad{-1, -1}, Bad{0, 1024}, Bad{10, 0}, Bad{-2, 1024}, Bad{10, -5}}) {
        zephc::EndpointQos qos;
        qos.batch.enabled = true;
        qos.batch.maxSamples = bad.maxSamples;
        qos.batch.maxDataBytes = bad.maxDataBytes;
        EXPECT_EQ(p->createWriter(topic, qos), nullptr) << bad.maxSamples << "/" << bad.maxDataBytes;
        /* Without batching the same numbers mean nothing. */
        qos.batch.enabled = false;
        zephc::Writer *w = p->createWriter(topic, qos);
        EXPECT_NE(w, nullptr);
        if (w != nullptr) {
            EXPECT_TRUE(p->deleteWriter(w));
        }
    }
    /* The defaults with batching on: unlimited samples of at most 1024
     * bytes a batch. */
    zephc::EndpointQos qos;
    qos.batch.enabled = true;
    EXPECT_NE(p->createWriter(topic, qos), nullptr);
}

} // namespace
