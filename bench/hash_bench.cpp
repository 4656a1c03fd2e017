// Throughput of the OS layer's MD5, SHA-256 and CRC-32C against coreutils'
// md5sum and sha256sum on the same 256 MB input, in one run.
//
// The input is made once, kept in memory for our functions and written to a
// temporary file for the tools; each tool is timed from here through popen
// (process start and file reading included; the file sits in the page
// cache after the first read). Our benchmarks carry a counter
// "vs_tool" = our MB/s / the tool's MB/s (CRC-32C is compared with md5sum,
// the fastest tool at hand). SHA-256 and CRC-32C run twice: with the
// instructions this CPU has (SHA extensions, SSE4.2) and with the portable
// code forced, so the gain of each stands in the same run.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "osapi/hash/Hash.h"
#include "osapi/hash/Hash_impl.h"

namespace {

constexpr size_t INPUT_SIZE = 256u << 20;

struct Input {
    std::vector<unsigned char> bytes;
    std::string path;

    Input() : bytes(INPUT_SIZE)
    {
        std::mt19937_64 rng(20240601);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&bytes[i], &v, 8);
        }
        char name[] = "/tmp/zeph_hash_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += (size_t)n;
        }
        close(fd);
        path = name;
    }
    ~Input() { unlink(path.c_str()); }
};

Input &input()
{
    static Input in;
    return in;
}

/* Seconds one run of TOOL over the input takes, -1 on failure. */
double timeTool(const char *tool)
{
    const std::string command = std::string(tool) + " '" + input().path + "'";
    const auto start = std::chrono::steady_clock::now();
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char line[256];
    while (std::fgets(line, sizeof(line), p) != nullptr) {}
    if (pclose(p) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* The tool's throughput in MB/s: best of three, after one warm-up run that
 * brings the file into the page cache. */
double toolMBps(const char *tool)
{
    timeTool(tool);
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const double s = timeTool(tool);
        if (s > 0 && s < best) {
            best = s;
        }
    }
    return best < 1e30 ? (double)INPUT_SIZE / 1e6 / best : 0.0;
}

double md5sumMBps()
{
    static const double v = toolMBps("md5sum");
    return v;
}

double sha256sumMBps()
{
    static const double v = toolMBps("sha256sum");
    return v;
}

void reportRatio(benchmark::State &state, double toolRate)
{
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_SIZE);
    state.counters["tool_MBps"] = toolRate;
    /* A rate counter is divided by the elapsed time, so this is our MB/s
     * divided by the tool's. */
    state.counters["vs_tool"] =
        benchmark::Counter((double)state.iterations() * (double)INPUT_SIZE / 1e6 / (toolRate > 0 ? toolRate : 1),
                           benchmark::Counter::kIsRate);
}

void BM_Md5(benchmark::State &state)
{
    const auto &in = input();
    const double tool = md5sumMBps();
    uint8_t digest[16];
    for (auto _ : state) {
        ORXOsapiMD5_computeMD5(digest, in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    reportRatio(state, tool);
}

/* Argument 1: the portable code forced. */
void BM_Sha256(benchmark::State &state)
{
    zeph::osapi::detail::forceSoftware(state.range(0) != 0);
    const auto &in = input();
    const double tool = sha256sumMBps();
    uint8_t digest[32];
    for (auto _ : state) {
        ORXOsapiSHA256_computeSHA256(digest, in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    reportRatio(state, tool);
    zeph::osapi::detail::forceSoftware(false);
}

void BM_Crc32c(benchmark::State &state)
{
    zeph::osapi::detail::forceSoftware(state.range(0) != 0);
    const auto &in = input();
    const double tool = md5sumMBps();
    ORXOsapiHashStream stream = {};
    if (!ORXOsapiHashStream_initialize(&stream, ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C)) {
        state.SkipWithError("hash stream");
        return;
    }
    for (auto _ : state) {
        ORXOsapiHashStream_hashStart(&stream);
        ORXOsapiHashStream_hashUpdate(&stream, in.bytes.data(), in.bytes.size());
        ORXOsapiHashStream_hashFinish(&stream);
        benchmark::DoNotOptimize(stream.value);
    }
    ORXOsapiHashStream_finalize(&stream);
    reportRatio(state, tool);
    zeph::osapi::detail::forceSoftware(false);
}

/* The tools themselves, so their MB/s stands in the same table. */
void BM_ToolMd5sum(benchmark::State &state)
{
    input();
    for (auto _ : state) {
        const double s = timeTool("md5sum");
        if (s < 0) {
            state.SkipWithError("md5sum failed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_SIZE);
}

void BM_ToolSha256sum(benchmark::State &state)
{
    input();
    for (auto _ : state) {
        const double s = timeTool("sha256sum");
        if (s < 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_SIZE);
}

} // namespace

BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sha256)->Arg(0)->Arg(1)->ArgName("software")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Crc32c)->Arg(0)->Arg(1)->ArgName("software")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ToolMd5sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ToolSha256sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
