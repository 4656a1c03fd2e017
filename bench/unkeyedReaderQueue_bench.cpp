/* Samples per second through the unkeyed reader queue: a 64-byte DATA
 * message of one best-effort remote writer offered through newData
 * (stored, deserialized and committed), then taken and the loan finished,
 * keep-all history; against a std::deque push and pop of the same 64-byte
 * samples in the same run. */
#include <benchmark/benchmark.h>

#include <deque>

#include "BenchSupport.h"
#include "pres/readerQueue/UnkeyedQueueTestSupport.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"

namespace {

using namespace urqtest;

constexpr size_t kSampleSize = 64;

struct QueueRig {
    PRESPsReaderQueue *q = nullptr;
    PRESPsReaderQueueRemoteWriterQueue *rwq = nullptr;
    Message m;

    QueueRig()
    {
        const PRESPsReaderQueueProperty property = makeProperty();
        const PRESPsReaderQueueResources resources = makeResources();
        q = PRESPsReaderQueue_new(&property, &resources, nullptr);
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = {0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x102u};
        ORXNtpTime_setInfinite(&p.lifespan);
        PRESPsReaderQueueWriterReliability bestEffort = {1, {0}};
        p.reliability = &bestEffort;
        rwq = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
        makeData(m, true, 1, 7, p.writerGuid);
        m.data.resize(kSampleSize); /* encapsulation, value, then payload */
    }

    ~QueueRig() { PRESPsReaderQueue_delete(q, nullptr); }

    bool passOne(uint32_t sn)
    {
        m.sample.sn = {0, sn};
        m.rs.firstSampleSn = {0, sn};
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.receivedSample = m.record();
        p.reservedCount = -1;
        p.arrivalTime = {1, 0};
        PRESPsReaderQueueIntakeResult result = {};
        if (!PRESPsReaderQueue_newData(q, &result, &p, nullptr)) return false;
        void **data = nullptr;
        void **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        const PRESPsReaderQueueReadSelection all = {-1, -1, -1, -1, -1, nullptr, PRES_READ_INFO_ALL};
        uint32_t readState = 0;
        uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        PRESPsReaderQueue_take(q, nullptr, &data, &dataCount, &infos, &infoCount, &all, &readState, queryStates,
                               nullptr);
        benchmark::DoNotOptimize(data[0]);
        PRESPsReaderQueue_finish(q, infos, infoCount, &readState, queryStates, nullptr);
        PRESPsReaderQueue_returnSampleArrays(q, &infos, &data);
        return dataCount == 1;
    }
};

void BM_UnkeyedQueueNewDataTakeFinish(benchmark::State &state)
{
    QueueRig rig;
    uint32_t sn = 1;
    for (auto _ : state) {
        if (!rig.passOne(sn++)) {
            state.SkipWithError("sample lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnkeyedQueueNewDataTakeFinish);

struct Sample64 {
    char bytes[kSampleSize];
};

void BM_DequePushPop64(benchmark::State &state)
{
    std::deque<Sample64> queue;
    Sample64 in = {};
    for (auto _ : state) {
        Sample64 s;
        zeph::bench::baselineCopy(&s, &in, sizeof(s));
        queue.push_back(s);
        Sample64 out = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(out);
        ++in.bytes[0];
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DequePushPop64);

} // namespace
