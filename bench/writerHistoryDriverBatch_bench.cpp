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
 * One iteration is one sample; the flush of a batch is shared by its 32
 * samples. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>

#include "BenchSupport.h"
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

    explicit Writer(bool batching)
    {
        typePlugin = whdtest::makeTypePlugin(&sizes);
        typePlugin.serialize = serializeBytes;
        property.historyKind = 0;
        property.historyDepth = 64;
        property.batchEnabled = batching ? 1 : 0;
        property.batchMaxSamples = kBatchSamples;
        property.batchMaxDataBytes = -1;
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

void BM_WriterHistoryDriverBatchedWrite(benchmark::State &state)
{
    Writer w(true);
    if (w.driver == nullptr) {
        state.SkipWithError("driver not created");
        return;
    }
    char sample[kSampleBytes];
    memset(sample, 0x5A, sizeof(sample));
    PRESWriterHistoryDriverBatchWrite write;
    memset(&write, 0, sizeof(write));
    write.kind = PRES_WHD_BATCH_KIND_WRITE;
    write.sample = sample;
    const ORXNtpTime now = {1, 0};
    write.sourceTimestamp = &now;
    VRAKSequenceNumber firstSns[1], writerSns[1];
    ZEPH_WriterHistory_Sample *batches[1];
    int32_t ids[1];
    for (auto _ : state) {
        uint32_t reason = 0;
        int32_t flushNeeded = 0;
        if (!PRESWriterHistoryDriver_serializeSampleInBatch(w.driver, &reason, nullptr, &flushNeeded, &write,
                                                            nullptr)) {
            state.SkipWithError(("serializeSampleInBatch failed, reason " + std::to_string(reason)).c_str());
            break;
        }
        if (flushNeeded) {
            int32_t count = 0;
            if (!PRESWriterHistoryDriver_flush(w.driver, &reason, firstSns, writerSns, batches, &count, ids, &now, 1,
                                               nullptr)) {
                state.SkipWithError("flush failed");
                break;
            }
            for (int32_t i = 0; i < count; ++i) {
                int32_t freed = 0;
                if (batches[i] != nullptr) w.returnLoan(w.plugin, &freed, w.driver->_whHnd, batches[i], &now, nullptr);
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriterHistoryDriverBatchedWrite);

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
