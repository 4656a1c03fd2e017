/* RTPS message interpretation: a 1 KiB DATA message as the generator writes
 * it (header, INFO_DST, INFO_TS, DATA) parsed by the interpreter with a
 * listener that does nothing (context fetched and reset per message, as a
 * receive thread does per buffer); against a hand-written walk of the same
 * octets that makes the same header and length checks, applies INFO_DST and
 * INFO_TS, looks the listener up in a std::unordered_map on the same five
 * key words and calls it through a function pointer. Messages per second;
 * the ratio is the interpreter's cost over that plain walk. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "GatherPort.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

const MIGRtpsGuidPrefix SENDER = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const MIGRtpsGuid READER = {RECEIVER.hostId, RECEIVER.appId, RECEIVER.instanceId, 0x000001C7u};
const uint32_t WRITER_OID = 0x000001C2u;

int32_t g_calls;

int32_t doNothing(MIGInterpreterListener *, MIGInterpreterContext *, const ORXNtpTime *,
                  const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
{
    ++g_calls;
    return 1;
}

using zeph::bench::GatherPort;

struct Setup {
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(32);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "bench");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
    VRAKDatabase *database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "interpreter", worker);
    MIGInterpreter *interpreter =
        MIGInterpreter_new(database, tableEa, &RECEIVER, nullptr, nullptr, nullptr, nullptr, worker);
    MIGInterpreterListener listener = {doNothing};
    GatherPort port;
    VRAKBuffer message{};

    explicit Setup(size_t size)
    {
        MIGGenerator *generator = MIGGenerator_new(&SENDER, &port.port, nullptr, nullptr, nullptr, factory);
        std::vector<uint8_t> payload(size, 0x5A);
        payload[0] = 0x00;
        payload[1] = 0x01;
        payload[2] = payload[3] = 0;
        MIGGeneratorSerializedData entry{};
        entry.buffer = {static_cast<int32_t>(size), reinterpret_cast<char *>(payload.data())};
        MIGGeneratorSample sample{};
        const VRAKSequenceNumber sn = {0, 1};
        const ORXNtpTime ts = {1700000000, 0};
        MIGGeneratorSample_set(&sample, &sn, nullptr, nullptr, 0, nullptr, &ts, nullptr,
                               MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 0, 0, nullptr, nullptr, nullptr, &entry);
        static const int destination = 0;
        MIGGenerator_beginMessage(generator, -1, nullptr, &destination, 1, 0, nullptr, worker);
        MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &sample, 0, worker);
        MIGGenerator_finishMessage(generator, worker);
        MIGGenerator_delete(generator, worker);
        message = {static_cast<int32_t>(port.last), port.out.data()};
        const MIGInterpreterListenerKey key = {
            {SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITER_OID, READER.objectId}};
        MIGInterpreterListenerStorage storage{};
        MIGInterpreter_assertListener(interpreter, &key, &listener, &storage, worker);
    }
    ~Setup()
    {
        MIGInterpreter_shutdown(interpreter, worker);
        int32_t finished = 0;
        for (int i = 0; i < 10; ++i) VRAKDatabase_cleanup(database, &finished, worker);
        MIGInterpreter_delete(interpreter, worker);
        VRAKDatabase_destroyExclusiveArea(database, tableEa);
        VRAKDatabase_delete(database, worker);
        VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
        VRAKWorkerFactory_delete(factory);
    }
};

void BM_InterpretData(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    const ORXNtpTime reception = {1, 0};
    g_calls = 0;
    MIGInterpreter_parse(s.interpreter, MIGInterpreter_getContext(s.interpreter, 1, s.worker), &s.message, &reception,
                         nullptr, s.worker);
    if (g_calls != 1) state.SkipWithError("the listener was not called");
    for (auto _ : state) {
        MIGInterpreterContext *c = MIGInterpreter_getContext(s.interpreter, 1, s.worker);
        MIGInterpreter_parse(s.interpreter, c, &s.message, &reception, nullptr, s.worker);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.message.length);
}

/* ---- The plain walk --------------------------------------------------------------- */

struct Key {
    uint32_t w[5];
    bool operator==(const Key &o) const { return std::memcmp(w, o.w, sizeof(w)) == 0; }
};
struct KeyHash {
    size_t operator()(const Key &k) const
    {
        size_t h = 0;
        for (uint32_t v : k.w) h = h * 1000003u ^ v;
        return h;
    }
};
struct PlainState {
    uint32_t source[3], destination[3];
    uint32_t seconds, fraction;
    bool timestampValid;
    const uint8_t *body;
    int32_t length;
};
typedef void (*PlainListener)(PlainState *);
void plainNothing(PlainState *) { ++g_calls; }

inline uint32_t rd32(const uint8_t *p, bool little)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return little ? v : __builtin_bswap32(v);
}

void plainWalk(const uint8_t *m, uint32_t len, const std::unordered_map<Key, PlainListener, KeyHash> &table,
               PlainState &st)
{
    if (len < 20 || std::memcmp(m, "RTPS", 4) != 0 || m[4] != 2) return;
    for (int i = 0; i < 3; ++i) st.source[i] = rd32(m + 8 + 4 * i, false);
    uint32_t pos = 20;
    while (pos + 4 <= len) {
        const uint8_t id = m[pos];
        const bool little = (m[pos + 1] & 1) != 0;
        uint32_t length = little ? (uint32_t)(m[pos + 2] | m[pos + 3] << 8) : (uint32_t)(m[pos + 2] << 8 | m[pos + 3]);
        if (length == 0) length = len - pos - 4;
        if (length > len - pos - 4) return;
        const uint8_t *b = m + pos + 4;
        if (id == MIG_RTPS_INFO_DST && length >= 12) {
            for (int i = 0; i < 3; ++i) st.destination[i] = rd32(b + 4 * i, false);
        } else if (id == MIG_RTPS_INFO_TS && length >= 8) {
            st.seconds = rd32(b, little);
            st.fraction = rd32(b + 4, little);
            st.timestampValid = true;
        } else if (id == MIG_RTPS_DATA && length >= 20) {
            const Key k = {{st.source[0], st.source[1], st.source[2], rd32(b + 8, false), rd32(b + 4, false)}};
            const auto it = table.find(k);
            if (it != table.end()) {
                st.body = b + 12;
                st.length = (int32_t)length - 12;
                it->second(&st);
            }
        }
        pos += 4 + length;
    }
}

void BM_PlainWalk(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    std::unordered_map<Key, PlainListener, KeyHash> table;
    table[Key{{SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITER_OID, READER.objectId}}] = plainNothing;
    const uint8_t *m = reinterpret_cast<const uint8_t *>(s.message.pointer);
    PlainState st{};
    g_calls = 0;
    plainWalk(m, static_cast<uint32_t>(s.message.length), table, st);
    if (g_calls != 1) state.SkipWithError("the listener was not called");
    for (auto _ : state) {
        std::memset(&st, 0, sizeof(st));
        plainWalk(m, static_cast<uint32_t>(s.message.length), table, st);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.message.length);
}

BENCHMARK(BM_InterpretData)->Arg(1024);
BENCHMARK(BM_PlainWalk)->Arg(1024);

} // namespace
