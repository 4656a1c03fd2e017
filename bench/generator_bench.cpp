/* RTPS message generation: DATA messages with a 64-octet and a 1 KiB
 * payload built by the generator (begin, INFO_DST + INFO_TS + DATA, finish)
 * and handed to a send port that gathers the message into one buffer, as a
 * transport's send copies it out; against a memcpy of the same octets (the
 * finished message) into the same buffer. Messages per second and bytes per
 * second of whole messages; the ratio is the generator's cost over the copy
 * that any send pays anyway. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "GatherPort.h"
#include "mig/generator/Generator.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::bench::GatherPort;

const MIGRtpsGuidPrefix PREFIX = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
const MIGRtpsGuid READER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C7u};

struct Setup {
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "bench");
    GatherPort port;
    MIGGenerator *generator = MIGGenerator_new(&PREFIX, &port.port, nullptr, nullptr, nullptr, factory);
    std::vector<uint8_t> payload;
    MIGGeneratorSerializedData entry{};
    MIGGeneratorSample sample{};
    explicit Setup(size_t size) : payload(size, 0x5A)
    {
        payload[0] = 0x00;
        payload[1] = 0x01;
        payload[2] = payload[3] = 0;
        entry.buffer = {static_cast<int32_t>(size), reinterpret_cast<char *>(payload.data())};
        const VRAKSequenceNumber sn = {0, 1};
        const ORXNtpTime ts = {1700000000, 0};
        MIGGeneratorSample_set(&sample, &sn, nullptr, nullptr, 0, nullptr, &ts, nullptr,
                               MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 0, 0, nullptr, nullptr, nullptr, &entry);
    }
    ~Setup()
    {
        MIGGenerator_delete(generator, worker);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
        VRAKWorkerFactory_delete(factory);
    }
    void one()
    {
        static const int destination = 0;
        MIGGenerator_beginMessage(generator, -1, nullptr, &destination, 1, 0, nullptr, worker);
        MIGGenerator_addData(generator, nullptr, &READER, 0x000001C2u, nullptr, &sample, 0, worker);
        MIGGenerator_finishMessage(generator, worker);
        ++sample.sn.low;
    }
};

void BM_GenerateData(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    s.one();
    if (s.port.last != 20 + 16 + 12 + 24 + static_cast<size_t>(state.range(0))) state.SkipWithError("wrong message");
    for (auto _ : state) {
        s.one();
        benchmark::DoNotOptimize(s.port.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.port.last));
}

void BM_MemcpyMessage(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    s.one();
    const std::vector<char> message(s.port.out.begin(), s.port.out.begin() + static_cast<long>(s.port.last));
    for (auto _ : state) {
        std::memcpy(s.port.out.data(), message.data(), message.size());
        benchmark::DoNotOptimize(s.port.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

BENCHMARK(BM_GenerateData)->Arg(64)->Arg(1024);
BENCHMARK(BM_MemcpyMessage)->Arg(64)->Arg(1024);

} // namespace
