/* RTPS message interpretation: a 1 KiB DATA message as the generator writes
 * it (header, INFO_DST, INFO_TS, DATA) parsed by the interpreter with a
 * listener that does nothing (context fetched and reset per message, as a
 * receive thread does per buffer); against a hand-written walk of the same
 * octets that makes the same header, alignment and length checks, applies
 * INFO_DST (skipping what is meant for another participant) and INFO_TS,
 * checks DATA's inline QoS offset, looks the listener up in a
 * std::unordered_map on the same five key words and calls it through a
 * function pointer. Messages per second;
 * the ratio is the interpreter's cost over that plain walk.
 *
 * Each benchmark runs its iterations in batches at stack positions spread
 * over a page (AlternatedBatches.h), the same for all three. The plain
 * walk's state is made afresh in the lowered frame per message, as the
 * interpreter's walk state is, so that both sides' per-message stores move
 * with the stack. BM_InterpretDataOverPlainWalk runs both sides in one
 * benchmark in alternated batches (AlternatedBatches.h): its counters are
 * medians over rounds of the interpreter's time per message
 * (interpreter_ns), the walk's (plain_ns) and their ratio (ratio).
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "AlternatedBatches.h"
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
using zeph::bench::runAlternated;
using zeph::bench::runAtStackPositions;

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
    runAtStackPositions(state, [&] {
        MIGInterpreterContext *c = MIGInterpreter_getContext(s.interpreter, 1, s.worker);
        MIGInterpreter_parse(s.interpreter, c, &s.message, &reception, nullptr, s.worker);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.message.length);
}

/* The same message from two writers of the sender in turn, each with a
 * listener: no message finds the row of the one before, so every DATA
 * searches the listener table (what the stream above pays once). */
void BM_InterpretDataTwoWriters(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    const uint32_t otherWriter = WRITER_OID + 0x100u;
    const MIGInterpreterListenerKey key = {
        {SENDER.hostId, SENDER.appId, SENDER.instanceId, otherWriter, READER.objectId}};
    MIGInterpreterListenerStorage storage{};
    MIGInterpreter_assertListener(s.interpreter, &key, &s.listener, &storage, s.worker);
    std::vector<uint32_t> copy(static_cast<size_t>(s.message.length) / 4 + 1);
    std::memcpy(copy.data(), s.message.pointer, static_cast<size_t>(s.message.length));
    uint8_t *m = reinterpret_cast<uint8_t *>(copy.data());
    for (int32_t pos = 20; pos + 4 <= s.message.length;) {
        const bool little = (m[pos + 1] & 1) != 0;
        const int32_t length = little ? (m[pos + 2] | m[pos + 3] << 8) : (m[pos + 2] << 8 | m[pos + 3]);
        if (m[pos] == MIG_RTPS_DATA) {
            const uint32_t be = __builtin_bswap32(otherWriter);
            std::memcpy(m + pos + 4 + 8, &be, 4);
            break;
        }
        pos += 4 + length;
    }
    const VRAKBuffer messages[2] = {s.message, {s.message.length, reinterpret_cast<char *>(m)}};
    const ORXNtpTime reception = {1, 0};
    g_calls = 0;
    for (const VRAKBuffer &b : messages) {
        MIGInterpreter_parse(s.interpreter, MIGInterpreter_getContext(s.interpreter, 1, s.worker), &b, &reception,
                             nullptr, s.worker);
    }
    if (g_calls != 2) state.SkipWithError("a listener was not called");
    size_t i = 0;
    runAtStackPositions(state, [&] {
        MIGInterpreterContext *c = MIGInterpreter_getContext(s.interpreter, 1, s.worker);
        MIGInterpreter_parse(s.interpreter, c, &messages[i++ & 1], &reception, nullptr, s.worker);
        benchmark::ClobberMemory();
    });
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
    uint16_t vendor;
    bool forMe;
    uint32_t seconds, fraction;
    bool timestampValid;
    const uint8_t *body;
    int32_t length;
    uint16_t inlineQos;
};
typedef void (*PlainListener)(PlainState *);
void plainNothing(PlainState *) { ++g_calls; }

using PlainTable = std::unordered_map<Key, PlainListener, KeyHash>;

/* The plain walk's listener table: the bench's one writer-reader pair. */
PlainTable plainTable()
{
    PlainTable table;
    table[Key{{SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITER_OID, READER.objectId}}] = plainNothing;
    return table;
}

inline uint32_t rd32(const uint8_t *p, bool little)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return little ? v : __builtin_bswap32(v);
}

inline bool rtpsMagic(const uint8_t *p) { return std::memcmp(p, "RTPS", 4) == 0 || std::memcmp(p, "RTPX", 4) == 0; }

/* The checks the interpreter makes on this message: header (magic, version
 * 2.1 or later, 4-octet alignment), each submessage at a 4-octet boundary
 * and not another header, its length within the message, vendor-specific
 * ids from foreign vendors skipped, INFO_DST against the local prefix (zero
 * words standing for the local ones) with the rest skipped when it names
 * another participant, INFO_TS with its invalidate flag, DATA's minimum
 * length and its octetsToInlineQos aligned and within the body. */
void plainWalk(const uint8_t *m, uint32_t len, const PlainTable &table, PlainState &st)
{
    if (len < 20 || (reinterpret_cast<uintptr_t>(m) & 3u) != 0 || !rtpsMagic(m) || m[4] != 2 || m[5] < 1) return;
    st.vendor = (uint16_t)(m[6] << 8 | m[7]);
    for (int i = 0; i < 3; ++i) st.source[i] = rd32(m + 8 + 4 * i, false);
    const uint32_t local[3] = {RECEIVER.hostId, RECEIVER.appId, RECEIVER.instanceId};
    st.forMe = true;
    uint32_t pos = 20;
    while (pos < len) {
        if ((pos & 3u) != 0 || len - pos < 4 || rtpsMagic(m + pos)) return;
        const uint8_t id = m[pos];
        const uint8_t flags = m[pos + 1];
        const bool little = (flags & 1) != 0;
        uint32_t length = little ? (uint32_t)(m[pos + 2] | m[pos + 3] << 8) : (uint32_t)(m[pos + 2] << 8 | m[pos + 3]);
        if (length == 0) length = id == MIG_RTPS_INFO_TS || id == MIG_RTPS_PAD ? 0 : len - pos - 4;
        if (length > len - pos - 4) return;
        const uint8_t *b = m + pos + 4;
        pos += 4 + length;
        if (id >= MIG_RTPS_CRC32 && st.vendor != MIG_RTPS_VENDOR_OWN && st.vendor != MIG_RTPS_VENDOR_TAMRI) continue;
        if (!st.forMe && id != MIG_RTPS_INFO_DST) continue;
        if (id == MIG_RTPS_INFO_DST) {
            if (length < 12) return;
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                const uint32_t word = rd32(b + 4 * i, false);
                st.destination[i] = word != 0 ? word : local[i];
                same = same && st.destination[i] == local[i];
            }
            st.forMe = same;
        } else if (id == MIG_RTPS_INFO_TS) {
            if ((flags & MIG_RTPS_INFO_TS_FLAG_INVALIDATE) != 0) {
                st.timestampValid = false;
                continue;
            }
            if (length < 8) return;
            st.seconds = rd32(b, little);
            st.fraction = rd32(b + 4, little);
            st.timestampValid = true;
        } else if (id == MIG_RTPS_DATA) {
            if (length < 20) return;
            const uint32_t inlineQos = little ? (uint32_t)(b[2] | b[3] << 8) : (uint32_t)(b[2] << 8 | b[3]);
            if ((inlineQos & 3u) != 0) return;
            if (inlineQos < 16 || inlineQos > length - 4) continue;
            const Key k = {{st.source[0], st.source[1], st.source[2], rd32(b + 8, false), rd32(b + 4, false)}};
            const auto it = table.find(k);
            if (it != table.end()) {
                st.body = b + 12;
                st.length = (int32_t)length - 12;
                st.inlineQos = (uint16_t)(inlineQos - 8);
                it->second(&st);
            }
        }
    }
}

void BM_PlainWalk(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    const PlainTable table = plainTable();
    const uint8_t *m = reinterpret_cast<const uint8_t *>(s.message.pointer);
    PlainState st{};
    g_calls = 0;
    plainWalk(m, static_cast<uint32_t>(s.message.length), table, st);
    if (g_calls != 1) state.SkipWithError("the listener was not called");
    runAtStackPositions(state, [&] {
        PlainState fresh{};
        plainWalk(m, static_cast<uint32_t>(s.message.length), table, fresh);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.message.length);
}

void BM_InterpretDataOverPlainWalk(benchmark::State &state)
{
    Setup s(static_cast<size_t>(state.range(0)));
    const PlainTable table = plainTable();
    const uint8_t *m = reinterpret_cast<const uint8_t *>(s.message.pointer);
    const uint32_t length = static_cast<uint32_t>(s.message.length);
    const ORXNtpTime reception = {1, 0};
    auto interpret = [&] {
        MIGInterpreterContext *c = MIGInterpreter_getContext(s.interpreter, 1, s.worker);
        MIGInterpreter_parse(s.interpreter, c, &s.message, &reception, nullptr, s.worker);
        benchmark::ClobberMemory();
    };
    auto walk = [&] {
        PlainState fresh{};
        plainWalk(m, length, table, fresh);
        benchmark::ClobberMemory();
    };
    g_calls = 0;
    interpret();
    walk();
    if (g_calls != 2) state.SkipWithError("a listener was not called");
    runAlternated(state, interpret, walk, "interpreter_ns", "plain_ns");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InterpretData)->Arg(1024);
BENCHMARK(BM_InterpretDataTwoWriters)->Arg(1024);
BENCHMARK(BM_PlainWalk)->Arg(1024);
BENCHMARK(BM_InterpretDataOverPlainWalk)->Arg(1024)->UseManualTime();

} // namespace
