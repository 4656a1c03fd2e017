/* Keyed samples per second through the reader collator: 64-byte samples of
 * 64 instances from one reliable remote writer, each received as a plain
 * DATA (encapsulation header, then the 64-byte sample whose first four bytes
 * are the key) and taken in by the intake, which decodes the key, charges
 * the writer, stores, queues and commits it; then taken and the loans
 * finished; keep-last 1 (each instance written twice, the older sample
 * replaced) and keep-all (both kept). Against a std::unordered_map of
 * per-instance std::deque with the same operations in the same run: push
 * (dropping the oldest beyond the depth), then take every sample and give
 * it back. */
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "clock/Clock.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorRead.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"
#include "xcdr/stream/Stream.h"

namespace {

// Drives a reader collator and a hash-map baseline through the same rounds and reports items per
// second for both. CollatorRig owns everything one collator run needs: SampleStore lends the
// sample buffers, and the free functions below it become the plug-in's callbacks, which get the
// store as their endpoint data. Each round feeds 128 DATA in through receiveOne, then takeAll
// empties the collator, so the next round starts with room again. collatorRounds and mapRounds
// compare each round's sample count with the expected one and stop the run on a mismatch.
constexpr size_t kSampleSize = 64;
constexpr int32_t kInstances = 64;
constexpr int32_t kWritesPerInstance = 2; /* one round: 128 samples committed */

struct Sample64 {
    uint8_t bytes[kSampleSize];
};

/* The type's samples: 64-byte buffers from a free list, as a type plug-in's
 * sample pool hands them out. */
struct SampleStore {
    std::vector<Sample64 *> free;
    // The free list holds pointers into this vector, so it must keep its size once the constructor
    // has filled the list. 512 buffers are four times the 128 samples of a round.
    std::vector<Sample64> all = std::vector<Sample64>(512);
    SampleStore()
    {
        for (Sample64 &s : all) free.push_back(&s);
    }
};

void *storeGet(PRESTypePluginEndpointData ed, void **handle)
{
    auto *st = static_cast<SampleStore *>(ed);
    // An empty list gives null and leaves the handle untouched.
    if (st->free.empty()) return nullptr;
    // Last in, first out: the buffer returned most recently is handed out next, so a steady run
    // keeps reusing the same few buffers.
    Sample64 *s = st->free.back();
    st->free.pop_back();
    *handle = s;
    return s;
}
void storeReturn(PRESTypePluginEndpointData ed, void *sample, void *)
{
    // The handle is not needed here, because storeGet set it to the sample's own address.
    static_cast<SampleStore *>(ed)->free.push_back(static_cast<Sample64 *>(sample));
}
int32_t userKeyKind() { return PRES_TYPEPLUGIN_USER_KEY; }
uint32_t keyMaxSize(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) { return 4; }

/* The type's wire form: the optional 4-byte encapsulation header, then the
 * 64 bytes of the sample; the key is its first four bytes. */
int32_t readHeader(ORXCdrStream *stream, int32_t withHeader, size_t body)
{
    const char *end = stream->bufferStart + stream->length;
    // The header counts only when it is present: a whole sample needs 68 bytes with it and 64
    // without, a key alone 8 or 4. On too few bytes the cursor stays where it was.
    const size_t need = body + (withHeader ? 4 : 0);
    if (stream->cursor < stream->bufferStart || (size_t)(end - stream->cursor) < need) return 0;
    if (withHeader) {
        // The identifier is put together high byte first, whatever the host's byte order: wire
        // bytes 00 01 give 0x0001.
        stream->encapsulationId = (uint16_t)(((uint8_t)stream->cursor[0] << 8) | (uint8_t)stream->cursor[1]);
        stream->cursor += 4;
    }
    return 1;
}
int32_t deserializeSample(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                          int32_t withHeader, int32_t, void *)
{
    if (!readHeader(stream, withHeader, kSampleSize)) return 0;
    // The bytes are copied as they stand, with no byte swapping, so the identifier readHeader
    // stored has no effect on the result.
    memcpy(static_cast<Sample64 *>(*sample)->bytes, stream->cursor, kSampleSize);
    stream->cursor += kSampleSize;
    *drop = 0;
    return 1;
}
void keyHashOf(MIGRtpsKeyHash *keyHash, const uint8_t *key)
{
    // Clearing first makes the hash depend on the key alone: key bytes 05 00 00 00 give 05
    // followed by zeros, whatever the structure held before. Both hash callbacks go through here,
    // so a stored sample and its wire form give the same hash.
    memset(keyHash->value, 0, sizeof(keyHash->value));
    memcpy(keyHash->value, key, 4);
    keyHash->length = 16;
}
uint32_t keySize(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t, const void *) { return 4; }
int32_t serializeKey(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t, uint16_t, int32_t,
                     void *)
{
    // Writes the bare key without an encapsulation header, and fails before moving the cursor when
    // fewer than four bytes are left.
    if (stream->bufferStart + stream->length - stream->cursor < 4) return 0;
    memcpy(stream->cursor, static_cast<const Sample64 *>(sample)->bytes, 4);
    stream->cursor += 4;
    return 1;
}
int32_t instanceToKeyHash(PRESTypePluginEndpointData, MIGRtpsKeyHash *keyHash, const void *sample, uint16_t)
{
    keyHashOf(keyHash, static_cast<const Sample64 *>(sample)->bytes);
    return 1;
}
int32_t serializedToKeyHash(PRESTypePluginEndpointData, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                            int32_t withHeader, void *)
{
    if (!readHeader(stream, withHeader, 4)) return 0;
    keyHashOf(keyHash, reinterpret_cast<const uint8_t *>(stream->cursor));
    // Moves past the key only; the other 60 bytes of a sample stay unread.
    stream->cursor += 4;
    return 1;
}
int32_t benchClockTime(ORXClock *, ORXNtpTime *time) noexcept
{
    // Time stands still at 100 s, the same value receiveOne passes as reception and current time,
    // so all times the collator is given agree.
    time->sec = 100;
    time->frac = 0;
    return 1;
}

struct CollatorRig {
    SampleStore store;
    PRESTypePlugin plugin{};
    ORXClock clock{};
    PRESCstReaderCollator *c = nullptr;
    PRESCstReaderCollatorRemoteWriterQueue *writer = nullptr;
    // Runs on across rounds and is never set back, so each DATA carries a higher number than the
    // one before.
    uint32_t sn = 1;
    /* The received DATA: encapsulation CDR_LE, then the sample. */
    std::array<char, 4 + kSampleSize> wire{};
    MIGGeneratorSample sample{};
    PRESPsReaderQueueReceivedSample received{};
    PRESCstReaderCollatorIntakeResult result{};
    uint32_t filterChanges[PRES_CST_READER_COLLATOR_QUERY_FILTER_CHANGE_WORDS] = {};

    explicit CollatorRig(int32_t historyKind)
    {
        plugin.getSample = storeGet;
        plugin.returnSample = storeReturn;
        plugin.getKeyKind = userKeyKind;
        plugin.getSerializedKeyMaxSize = keyMaxSize;
        plugin.getSerializedSampleSize = keySize;
        plugin.serializeKey = serializeKey;
        plugin.deserialize = deserializeSample;
        plugin.deserializeKey = deserializeSample;
        plugin.instanceToKeyHash = instanceToKeyHash;
        plugin.serializedSampleToKeyHash = serializedToKeyHash;
        wire[1] = 0x01;
        clock.getTime = benchClockTime;
        PRESCstReaderCollatorProperty p;
        memset(&p, 0, sizeof(p));
        p.base.sampleBufferBound = -1;
        p.base.reliabilityKind = PRES_CST_READER_COLLATOR_RELIABLE;
        p.base.maxSerializedSampleSize = (int32_t)wire.size();
        p.remoteWriterCount = {1, 1, 1};
        PRESCstReaderCollatorChildProperty &k = p.childProperty;
        // 64 instances times 2 writes give 128, the most a round can hold under keep-all. Raising
        // either constant moves these limits along with it, but the bucket count below is a
        // literal.
        const int32_t samples = kInstances * kWritesPerInstance;
        k.sampleCount = {samples, samples, 1};
        k.maxSamplesPerRemoteWriter = samples;
        k.maxSamplesPerInstance = -1;
        k.instanceHashBuckets = 64;
        k.instanceCount = {kInstances, kInstances, 1};
        k.totalInstanceCount = {kInstances, kInstances, 1};
        k.remoteWritersPerInstanceCount = {1, -1, 1};
        k.remoteVirtualWritersPerInstanceCount = {1, -1, 1};
        k.infoCount = {samples, samples, 1};
        k.outstandingReadCount = {1, 1, 1};
        k.maxSamplesPerRead = samples;
        // Infinite periods never elapse, so no deadline or purge delay runs out in the middle of a
        // measurement.
        ORXNtpTime_setInfinite(&k.deadlinePeriod);
        ORXNtpTime_setInfinite(&k.autopurgeNoWriterSamplesDelay);
        ORXNtpTime_setInfinite(&k.autopurgeDisposedSamplesDelay);
        ORXNtpTime_setInfinite(&k.autopurgeDisposedInstancesDelay);
        ORXNtpTime_setInfinite(&k.autopurgeRemoteNotAliveWriterDelay);
        k.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR;
        k.historyKind = historyKind;
        k.historyDepth = historyKind == PRES_CST_READER_COLLATOR_KEEP_LAST ? 1 : samples;
        k.topicName = "Bench";
        k.typeName = "Sample64";
        PRESCstReaderCollatorResources r;
        memset(&r, 0, sizeof(r));
        r.typePlugin = &plugin;
        r.typePluginEndpointData = &store;
        r.clock = &clock;
        c = PRESCstReaderCollator_new(&p, &r, nullptr);
        // Leaves writer null too; collatorRounds tests both pointers before the first round, since
        // receiveOne dereferences the writer unchecked.
        if (c == nullptr) return;
        PRESCstReaderCollatorRemoteWriterProperty w{};
        w.writerGuid = MIGRtpsGuid{0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x102u};
        ORXNtpTime_setInfinite(&w.lifespan);
        writer = PRESCstReaderCollator_getRemoteWriterQueue(c, nullptr, nullptr, &w, nullptr);
    }

    ~CollatorRig()
    {
        // Copes with a constructor that stopped halfway. The writer's queue goes back while its
        // collator still exists, and the collator is deleted before the members it was given
        // pointers to: store, plugin and clock.
        if (c == nullptr) return;
        if (writer != nullptr) {
            const ORXNtpTime now = {100, 0};
            PRESCstReaderCollator_returnRemoteWriterQueue(c, writer, nullptr, nullptr, &now, &now, 0, nullptr);
        }
        PRESCstReaderCollator_delete(c, nullptr);
    }

    /* One DATA of the instance through the intake, committed at once (the
     * writer's first relevant number is the DATA's own). */
    bool receiveOne(uint8_t key, uint8_t counter)
    {
        // Offset 4 is the first key byte, just behind the header. Offsets 5 to 7 stay zero, so the
        // keys 1 to 64 differ in this byte alone. Offset 8 is the first byte after the key, so the
        // counter changes the content without changing the instance.
        wire[4] = (char)key;
        wire[8] = (char)counter;
        // Both structures are reset, so nothing from the previous DATA carries over; the link from
        // received to sample must therefore be set again each time.
        sample = MIGGeneratorSample{};
        received = PRESPsReaderQueueReceivedSample{};
        received.sample = &sample;
        sample.sn = VRAKSequenceNumber{0, sn++};
        received.firstSampleSn = sample.sn;
        received.coherentSetSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        received.groupCoherentSetSn = received.coherentSetSn;
        sample.flags = 0x04 | 0x01; /* data, little endian */
        sample.writerGuid = writer->writerGuid;
        received.data = {(int32_t)wire.size(), wire.data()};
        PRESCstReaderCollatorNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = writer;
        p.newFirstRelevantSn = &sample.sn;
        p.commitSn = &sample.sn;
        p.receivedSample = &received;
        p.protocolHeldSampleCount = -1;
        p.receptionTimestamp = ORXNtpTime{100, 0};
        p.currentTime = ORXNtpTime{100, 0};
        // A DATA that is accepted but does not make data available counts as a failure too, and
        // ends the round.
        return PRESCstReaderCollator_newData(c, &result, &p, filterChanges, nullptr) == 1 && result.dataAvailable;
    }

    /* Takes everything there is and finishes the loans; the samples taken. */
    int32_t takeAll()
    {
        void **data = nullptr;
        void **infos = nullptr;
        // Starting from zero, a take that leaves the counts alone makes this method return 0,
        // which no caller expects, so it is reported as lost samples.
        int32_t dataCount = 0, infoCount = 0;
        const PRESPsReaderQueueReadSelection all = {-1, -1, -1, -1, -1, nullptr, PRES_READ_INFO_ALL};
        PRESCstReaderCollator_take(c, nullptr, &data, &dataCount, &infos, &infoCount, &all, nullptr, nullptr, nullptr);
        // One byte of each sample is read while the loan still lasts. The order below matters as
        // well: finishing the loans needs the infos array, so the arrays go back last.
        for (int32_t i = 0; i < dataCount; ++i) benchmark::DoNotOptimize(static_cast<Sample64 *>(data[i])->bytes[0]);
        PRESCstReaderCollator_finish(c, infos, infoCount, nullptr, nullptr, nullptr);
        PRESCstReaderCollator_returnSampleArrays(c, &infos, &data);
        return dataCount;
    }

    /* One round: every instance written twice, then all taken. */
    int32_t round()
    {
        // Instances form the inner loop, so the two writes of one instance lie 64 DATA apart
        // instead of following each other directly.
        for (int32_t w = 0; w < kWritesPerInstance; ++w) {
            for (int32_t i = 0; i < kInstances; ++i) {
                // The key is i + 1, hence 1 to 64. The -1 can never equal an expected count, so
                // collatorRounds sees the failure.
                if (!receiveOne((uint8_t)(i + 1), (uint8_t)w)) return -1;
            }
        }
        return takeAll();
    }
};

void collatorRounds(benchmark::State &state, int32_t historyKind, int32_t expected)
{
    CollatorRig rig(historyKind);
    if (rig.c == nullptr || rig.writer == nullptr) {
        state.SkipWithError("no collator");
        return;
    }
    for (auto _ : state) {
        if (rig.round() != expected) {
            state.SkipWithError("samples lost");
            break;
        }
    }
    // Counts samples written, not taken: 128 per iteration even under keep-last, where only 64
    // come back. mapRounds counts the same way, which keeps the rates comparable.
    state.SetItemsProcessed(state.iterations() * kInstances * kWritesPerInstance);
}

void BM_CollatorNewDataTakeFinishKeepLast1(benchmark::State &state)
{
    collatorRounds(state, PRES_CST_READER_COLLATOR_KEEP_LAST, kInstances);
}
BENCHMARK(BM_CollatorNewDataTakeFinishKeepLast1);

void BM_CollatorNewDataTakeFinishKeepAll(benchmark::State &state)
{
    collatorRounds(state, PRES_CST_READER_COLLATOR_KEEP_ALL, kInstances * kWritesPerInstance);
}
BENCHMARK(BM_CollatorNewDataTakeFinishKeepAll);

/* The baseline: per-instance deques in a hash map, the same round. */
void mapRounds(benchmark::State &state, size_t depth, int32_t expected)
{
    // Lives across iterations: clearing a deque below keeps its map entry, so only the first round
    // inserts the 64 instances.
    std::unordered_map<uint32_t, std::deque<Sample64>> instances;
    std::vector<Sample64> taken;
    // Room for a full round up front; clear keeps the capacity, so taking never reallocates the
    // vector.
    taken.reserve(kInstances * kWritesPerInstance);
    Sample64 payload{};
    for (auto _ : state) {
        for (int32_t w = 0; w < kWritesPerInstance; ++w) {
            for (int32_t i = 0; i < kInstances; ++i) {
                ++payload.bytes[0];
                std::deque<Sample64> &q = instances[(uint32_t)(i + 1)];
                Sample64 s;
                zeph::bench::baselineCopy(&s, &payload, sizeof(s));
                q.push_back(s);
                // With depth 1 the second write makes the size 2 and drops the older sample,
                // leaving 64 in all. With depth 128 a deque never exceeds 2, so nothing is dropped
                // and 128 remain.
                if (q.size() > depth) q.pop_front();
            }
        }
        taken.clear();
        for (auto &entry : instances) {
            for (Sample64 &s : entry.second) taken.push_back(s);
            entry.second.clear();
        }
        for (const Sample64 &s : taken) benchmark::DoNotOptimize(s.bytes[0]);
        if ((int32_t)taken.size() != expected) {
            state.SkipWithError("samples lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kWritesPerInstance);
}

void BM_MapDequeCommitTakeKeepLast1(benchmark::State &state) { mapRounds(state, 1, kInstances); }
BENCHMARK(BM_MapDequeCommitTakeKeepLast1);

void BM_MapDequeCommitTakeKeepAll(benchmark::State &state)
{
    mapRounds(state, kInstances * kWritesPerInstance, kInstances * kWritesPerInstance);
}
BENCHMARK(BM_MapDequeCommitTakeKeepAll);

} // namespace
