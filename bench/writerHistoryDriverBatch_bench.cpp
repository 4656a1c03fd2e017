/* Samples written through the writer-history driver into the in-memory
 * history, batched against one at a time, in the same run.
 *
 * Both writers are keyless, keep last 64, best effort, one session, one
 * plain-CDR encapsulation; a sample is 64 bytes of serialized data.
 *
 * Batched (BM_WriterHistoryDriverBatchedWrite): each sample is added to
 * the batch in progress (PRESWriterHistoryDriver_serializeSampleInBatch);
 * when a batch holds 32 samples it is flushed into the history and the
 * batch's loan given back, as a writer does after sending it.
 *
 * Unbatched (BM_WriterHistoryDriverUnbatchedWrite): each sample is added
 * with PRESWriterHistoryDriver_addWrite and its session sample's loan
 * given back at once.
 *
 * Compressed (BM_WriterHistoryDriverCompressedBatchedWrite/plugin:N): the
 * batched writer with its batches compressed by plug-in N (1 zlib, 2
 * bzip2, 3 LZ4) at the default level; each sample's bytes go into the
 * batch's compression stream and the stream is flushed with the batch.
 * The samples are text-like (a counter and a repeated phrase), so they
 * compress as typical payloads do rather than as one repeated byte.
 *
 * One iteration is one sample; the flush of a batch is shared by its 32
 * samples. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>

#include "BenchSupport.h"
#include "osapi/compression/Compression.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr uint32_t kSampleBytes = 64;
constexpr int32_t kBatchSamples = 32;

const MIGRtpsGuid kWriterGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};

/* The sample's 64 bytes, behind the encapsulation header when asked for. */
int32_t serializeBytes(void *, const void *sample, ORXCdrStream *stream, int32_t withHeader, uint16_t id, int32_t,
                       void *)
{
    const uint32_t room = stream->length - (uint32_t)(stream->cursor - stream->bufferStart);
    if (room < kSampleBytes + (withHeader ? 4u : 0u)) return 0;
    if (withHeader) {
        const char header[4] = {(char)(id >> 8), (char)id, 0, 0};
        memcpy(stream->cursor, header, sizeof(header));
        stream->cursor += sizeof(header);
    }
    memcpy(stream->cursor, sample, kSampleBytes);
    stream->cursor += kSampleBytes;
    return 1;
}

using ReturnLoanFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, void *history,
                                       ZEPH_WriterHistory_Sample *sample, const ORXNtpTime *now, VRAKWorker *worker);

struct Writer {
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    PRESWriterHistoryDriver *driver = nullptr;
    whdtest::TypeSizes sizes{0, kSampleBytes, kSampleBytes, 0};
    PRESTypePlugin typePlugin;
    PRESWriterHistoryDriverProperty property = whdtest::makeProperty();
    ReturnLoanFunction returnLoan = nullptr;

    explicit Writer(bool batching, const ORXOsapiCompressionPlugin *compression = nullptr)
    {
        typePlugin = whdtest::makeTypePlugin(&sizes);
        typePlugin.serialize = serializeBytes;
        property.historyKind = 0;
        property.historyDepth = 64;
        property.batchEnabled = batching ? 1 : 0;
        property.batchMaxSamples = kBatchSamples;
        property.batchMaxDataBytes = -1;
        property.compressionPlugin = compression;
        property.compressionLevel = ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT;
        ZEPH_WriterHistory_MemoryPlugin_create(&plugin);
        returnLoan = reinterpret_cast<ReturnLoanFunction>(reinterpret_cast<void (*)(void)>(plugin->returnSampleLoan));
        const ORXEncapsulationInfo encapsulation = {1, 0, 0, 0};
        int32_t sessionArray[8];
        VRAKSequenceNumber first{}, last{}, nonReclaimable[8]{};
        PRESWriterHistoryDriverListener listener{};
        PRESWriterHistoryDriverListenerContext context{};
        driver = PRESWriterHistoryDriver_new(&first, &last, nonReclaimable, &property, &kWriterGuid, &kWriterGuid,
                                             nullptr, nullptr, nullptr, nullptr, &typePlugin, &sizes, nullptr, plugin,
                                             1, sessionArray, nullptr, nullptr, 1, &encapsulation, &listener, &context,
                                             nullptr, nullptr, nullptr, nullptr);
        static int instanceData = 0;
        if (driver != nullptr) PRESWriterHistoryDriver_enable(driver, &instanceData, nullptr);
    }
    ~Writer()
    {
        if (driver != nullptr) PRESWriterHistoryDriver_delete(driver, nullptr);
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
};

/* Flushes w's batch into the history and gives its loan back, as a
 * writer does after sending it. */
bool flushBatch(Writer &w, const ORXNtpTime &now)
{
    VRAKSequenceNumber firstSns[1], writerSns[1];
    ZEPH_WriterHistory_Sample *batches[1];
    int32_t ids[1];
    int32_t count = 0;
    uint32_t reason = 0;
    if (!PRESWriterHistoryDriver_flush(w.driver, &reason, firstSns, writerSns, batches, &count, ids, &now, 1,
                                       nullptr)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t freed = 0;
        if (batches[i] != nullptr) w.returnLoan(w.plugin, &freed, w.driver->_whHnd, batches[i], &now, nullptr);
    }
    return true;
}

/* Writes samples through the batching path of w, flushing each full batch
 * and giving its loan back; textLike: a counter and a phrase instead of one
 * repeated byte. */
void runBatchedWrites(benchmark::State &state, Writer &w, bool textLike)
{
    if (w.driver == nullptr) {
        state.SkipWithError("driver not created");
        return;
    }
    char sample[kSampleBytes];
    memset(sample, 0x5A, sizeof(sample));
    static const char phrase[] = "temperature=21.5;sensor=north-7;";
    if (textLike) {
        for (uint32_t i = 0; i < kSampleBytes; ++i) sample[i] = phrase[i % (sizeof(phrase) - 1)];
    }
    uint32_t counter = 0;
    PRESWriterHistoryDriverBatchWrite write;
    memset(&write, 0, sizeof(write));
    write.kind = PRES_WHD_BATCH_KIND_WRITE;
    write.sample = sample;
    const ORXNtpTime now = {1, 0};
    write.sourceTimestamp = &now;
    for (auto _ : state) {
        if (textLike) {
            ++counter;
            memcpy(sample, &counter, sizeof(counter));
        }
        uint32_t reason = 0;
        int32_t flushNeeded = 0;
        int32_t added =
            PRESWriterHistoryDriver_serializeSampleInBatch(w.driver, &reason, nullptr, &flushNeeded, &write, nullptr);
        /* A sample that does not fit the batch (a compressor's worst case
         * can fill it before 32 samples): flush, then add it again. */
        if (!added && flushNeeded) {
            if (!flushBatch(w, now)) {
                state.SkipWithError("flush failed");
                break;
            }
            flushNeeded = 0;
            added = PRESWriterHistoryDriver_serializeSampleInBatch(w.driver, &reason, nullptr, &flushNeeded, &write,
                                                                   nullptr);
        }
        if (!added) {
            state.SkipWithError(("serializeSampleInBatch failed, reason " + std::to_string(reason)).c_str());
            break;
        }
        if (flushNeeded && !flushBatch(w, now)) {
            state.SkipWithError("flush failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WriterHistoryDriverBatchedWrite(benchmark::State &state)
{
    Writer w(true);
    runBatchedWrites(state, w, false);
}
BENCHMARK(BM_WriterHistoryDriverBatchedWrite);

void BM_WriterHistoryDriverCompressedBatchedWrite(benchmark::State &state)
{
    const ORXOsapiCompressionPlugin *compression = nullptr;
    ORXOsapiCompression_getCompressionPlugin((int32_t)state.range(0), &compression);
    Writer w(true, compression);
    if (w.driver != nullptr && w.driver->compressionStream == nullptr) {
        state.SkipWithError("no compression streams");
        return;
    }
    runBatchedWrites(state, w, true);
}
BENCHMARK(BM_WriterHistoryDriverCompressedBatchedWrite)
    ->ArgName("plugin")
    ->Arg(ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB)
    ->Arg(ORX_OSAPI_COMPRESSION_PLUGIN_ID_BZIP2)
    ->Arg(ORX_OSAPI_COMPRESSION_PLUGIN_ID_LZ4);

/* The uncompressed batching path with the same text-like samples, the
 * baseline of the compressed rows. */
void BM_WriterHistoryDriverTextBatchedWrite(benchmark::State &state)
{
    Writer w(true);
    runBatchedWrites(state, w, true);
}
BENCHMARK(BM_WriterHistoryDriverTextBatchedWrite);

void BM_WriterHistoryDriverUnbatchedWrite(benchmark::State &state)
{
    Writer w(false);
    if (w.driver == nullptr) {
        state.SkipWithError("driver not created");
        return;
    }
    char sample[kSampleBytes];
    memset(sample, 0x5A, sizeof(sample));
    const ORXNtpTime now = {1, 0};
    VRAKSequenceNumber firstSns[1], writerSns[1];
    ZEPH_WriterHistory_Sample *samples[1];
    int32_t ids[1];
    for (auto _ : state) {
        uint32_t reason = 0;
        int32_t count = 0;
        if (!PRESWriterHistoryDriver_addWrite(w.driver, &reason, nullptr, firstSns, writerSns, samples, &count, ids,
                                              &kWriterGuid, nullptr, nullptr, sample, nullptr, &now, &now, nullptr,
                                              nullptr, 1, 0, 1, nullptr, nullptr)) {
            state.SkipWithError("addWrite failed");
            break;
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t freed = 0;
            w.returnLoan(w.plugin, &freed, w.driver->_whHnd, samples[i], &now, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriterHistoryDriverUnbatchedWrite);

} // namespace
