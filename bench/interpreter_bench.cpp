/* Serialization by interpretation against hand-written serialization of the
 * same C struct into the same buffer:
 *
 *     struct Sample { int32_t a, b, c, d; double x; char *name;   // 32 characters
 *                     SampleSequence values; };                   // 100 floats
 *
 * (values is the generated types' typed sequence record, with their
 * binding ORXXCdr_g_sai_seq and a buffer loaned by the caller), declared
 * final and declared mutable, written as XCDR2 little endian with
 * the encapsulation header (the interpreter through
 * ORXXCdrInterpreter_serializeSampleWithEncapsulation, which runs the
 * program's top write, the one the type plug-in's serialize runs for a
 * sample with its header, on a stream whose alignment counts from the
 * header's end as the plug-in sets it; the hand-written code as generated type support
 * would write it, with the same room checks). The
 * two outputs are compared once before timing. Each benchmark reports the
 * time per sample; the ratio is interpreter time / hand-written time.
 *
 * Deserialization the same way: the bytes written above read back into a
 * sample whose string and sequence buffers are already sized to their
 * bounds (as a reader's samples are), by the interpreter through
 * ORXXCdrInterpreter_deserializeSampleWithEncapsulation and by hand-written
 * code with the same checks of lengths against bounds and bytes left (and,
 * for the mutable type, members found by id and unknown ones skipped). The
 * samples read are compared once before timing.
 *
 * The hand-written code copies through the C library's memcpy
 * (baselineCopy), as generated code does: no inline `rep movsq` expansion.
 *
 * The benchmarks ending in OverHandWritten run both ways in one benchmark,
 * in alternated batches at stack positions spread over a page
 * (AlternatedBatches.h), the buffer moved with the stack (PLACES_BYTES
 * below): their counters are medians over rounds of the
 * interpreter's time per sample (interpreter_ns), the hand-written code's
 * (hand_ns) and their ratio (ratio), which the machine's load moves far
 * less than the separate benchmarks' times.
 */
#include <benchmark/benchmark.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "AlternatedBatches.h"
#include "BenchSupport.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"

namespace {

constexpr uint32_t FLOAT_COUNT = 100;
constexpr uint32_t NAME_BOUND = 32;

/* The typed sequence record, as generated code holds a sequence. */
ORX_XCDR_SEQUENCE_RECORD(SampleSequence, float)

/* A record of the caller's buffer of FLOAT_COUNT elements, loaned to it
 * (as a reader's preallocated samples are), holding count of them. */
void loanFloats(SampleSequence &seq, float *buffer, uint32_t count)
{
    memset(&seq, 0, sizeof(seq));
    seq.contiguous_buffer = buffer;
    seq.maximum = FLOAT_COUNT;
    seq.length = count;
    seq.init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    seq.owned = 0;
    seq.absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
}

struct Sample {
    int32_t a, b, c, d;
    double x;
    char *name;
    SampleSequence values;
};


/* The TypeCodes and access infos as generated code would define them. */
struct SampleType {
    ORXCdrTypeCode name{};
    ORXCdrTypeCode values{};
    ORXCdrTypeCode type{};
    ORXCdrTypeCodeMember members[7]{};
    ORXXCdrMemberAccessInfo access[7]{};
    ORXXCdrSampleAccessInfo sai{};
    ORXXCdrInterpreterPrograms *programs = nullptr;

    explicit SampleType(uint32_t extensibilityFlag)
    {
        name.kind = ORX_CDR_TK_STRING;
        name.length = NAME_BOUND;
        name.defaultIndex = -1;
        ORXXCdrTypeCodeAnnotations_initialize(&name.annotations);
        values.kind = ORX_CDR_TK_SEQUENCE;
        values.length = FLOAT_COUNT;
        values.defaultIndex = -1;
        values.contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_float);
        ORXXCdrTypeCodeAnnotations_initialize(&values.annotations);
        values.sampleAccessInfo = &ORXXCdr_g_sai_seq;

        const struct {
            const char *n;
            const ORXCdrTypeCode *t;
            uint32_t offset;
        } spec[7] = {
            {"a", &ORXCdr_g_tc_long, offsetof(Sample, a)},   {"b", &ORXCdr_g_tc_long, offsetof(Sample, b)},
            {"c", &ORXCdr_g_tc_long, offsetof(Sample, c)},   {"d", &ORXCdr_g_tc_long, offsetof(Sample, d)},
            {"x", &ORXCdr_g_tc_double, offsetof(Sample, x)}, {"name", &name, offsetof(Sample, name)},
            {"values", &values, offsetof(Sample, values)},
        };
        for (uint32_t i = 0; i < 7; ++i) {
            members[i].name = const_cast<char *>(spec[i].n);
            members[i].id = i;
            members[i].bits = -1;
            members[i].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
            members[i].type = const_cast<ORXCdrTypeCode *>(spec[i].t);
            ORXXCdrTypeCodeAnnotations_initialize(&members[i].annotations);
            access[i].offsets[0] = spec[i].offset;
        }
        sai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
        sai.typeSizes[0] = sizeof(Sample);
        sai.memberAccessInfos = access;
        type.kind = ORX_CDR_TK_STRUCT | extensibilityFlag;
        type.name = const_cast<char *>("Sample");
        type.defaultIndex = -1;
        type.memberCount = 7;
        type.members = members;
        type.sampleAccessInfo = &sai;
        ORXXCdrTypeCodeAnnotations_initialize(&type.annotations);

        ORXXCdrInterpreterProgramsGenProperty props{};
        props.wantXcdr2 = 1;
        props.wantLittleEndian = 1;
        props.wantFullSample = 1;
        props.resolveAliases = 1;
        props.enumsAsPrimitives = 1;
        props.flattenPlainTypes = 1;
        props.flattenInSequences = 1;
        props.pointerStride = 8;
        props.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
        programs = ORXXCdrInterpreterPrograms_new(&type, &props,
                                                  ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
    }
    ~SampleType() { ORXXCdrInterpreterPrograms_delete(programs); }
};

struct Data {
    float floats[FLOAT_COUNT];
    char text[NAME_BOUND + 1];
    Sample sample{};

    Data()
    {
        for (uint32_t i = 0; i < FLOAT_COUNT; ++i) floats[i] = (float)i * 0.5f;
        memset(text, 'n', NAME_BOUND);
        text[NAME_BOUND] = 0;
        sample.a = 1;
        sample.b = 2;
        sample.c = 3;
        sample.d = 4;
        sample.x = 2.5;
        sample.name = text;
        loanFloats(sample.values, floats, FLOAT_COUNT);
    }
};

/* ---- Hand-written serialization, as generated code writes it ------------ */

struct Writer {
    char *start;
    char *origin;
    char *cursor;
    uint32_t length;

    bool fits(uint32_t n) const { return (uint32_t)(cursor - start) + (uint64_t)n <= length; }
    bool align(uint32_t a)
    {
        const uint32_t pad = (0u - (uint32_t)(cursor - origin)) & (a - 1u);
        if (!fits(pad)) return false;
        cursor += pad;
        return true;
    }
    bool put(const void *p, uint32_t n)
    {
        if (!fits(n)) return false;
        zeph::bench::baselineCopy(cursor, p, n);
        cursor += n;
        return true;
    }
    bool put32(uint32_t v) { return align(4) && put(&v, 4); }
};

bool handWrittenFinal(const Sample &s, char *buffer, uint32_t length, uint32_t *written)
{
    Writer w{buffer, buffer + 4, buffer, length};
    static const char header[4] = {0, 7, 0, 0};
    if (!w.put(header, 4) || !w.put(&s.a, 16) || !w.align(4) || !w.put(&s.x, 8)) return false;
    const uint32_t n = (uint32_t)strnlen(s.name, NAME_BOUND + 1) + 1u;
    if (n > NAME_BOUND + 1 || !w.put32(n) || !w.put(s.name, n)) return false;
    if (s.values.length > FLOAT_COUNT || !w.put32(s.values.length) ||
        !w.put(s.values.contiguous_buffer, s.values.length * 4u)) {
        return false;
    }
    *written = (uint32_t)(w.cursor - buffer);
    return true;
}

bool handWrittenMutable(const Sample &s, char *buffer, uint32_t length, uint32_t *written)
{
    Writer w{buffer, buffer + 4, buffer, length};
    static const char header[4] = {0, 11, 0, 0};
    if (!w.put(header, 4) || !w.put32(0)) return false;
    char *dheader = w.cursor - 4;
    const int32_t *longs = &s.a;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!w.put32(0x20000000u | i) || !w.put(&longs[i], 4)) return false;
    }
    if (!w.put32(0x30000004u) || !w.put(&s.x, 8)) return false;
    const uint32_t n = (uint32_t)strnlen(s.name, NAME_BOUND + 1) + 1u;
    /* LC 5 and 6: the NEXTINT is the member's own length word. */
    if (n > NAME_BOUND + 1 || !w.put32(0x50000005u) || !w.put32(n) || !w.put(s.name, n)) return false;
    if (s.values.length > FLOAT_COUNT || !w.put32(0x60000006u) || !w.put32(s.values.length) ||
        !w.put(s.values.contiguous_buffer, s.values.length * 4u)) {
        return false;
    }
    const uint32_t total = (uint32_t)(w.cursor - dheader) - 4u;
    memcpy(dheader, &total, 4);
    *written = (uint32_t)(w.cursor - buffer);
    return true;
}

/* The stream is set up once by its owner and rewound per sample, as a
 * writer reuses its stream. */
bool interpreted(const ORXXCdrInterpreterPrograms *programs, const Sample &s, ORXCdrStream *stream, char *buffer,
                 uint32_t *written)
{
    stream->cursor = buffer;
    if (!ORXXCdrInterpreter_serializeSampleWithEncapsulation(programs, &s, stream, 7)) return false;
    *written = (uint32_t)(stream->cursor - buffer);
    return true;
}

void setUpStream(ORXCdrStream *stream, char *buffer, uint32_t length)
{
    ORXXCdrStream_initWithBuffer(stream, buffer, length);
    stream->alignmentOrigin = buffer + 4;
}

/* Both ways must give the same bytes before anything is timed. */
bool sameBytes(bool mutableType, const ORXXCdrInterpreterPrograms *programs, const Sample &s)
{
    char a[1024], b[1024];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    uint32_t na = 0, nb = 0;
    const bool okA = mutableType ? handWrittenMutable(s, a, sizeof(a), &na) : handWrittenFinal(s, a, sizeof(a), &na);
    ORXCdrStream stream;
    setUpStream(&stream, b, sizeof(b));
    const bool okB = interpreted(programs, s, &stream, b, &nb);
    return okA && okB && na == nb && memcmp(a, b, na) == 0;
}

constexpr uint32_t BUFFER_BYTES = 1024;
/* The alternated benchmarks move the buffer, both sides' alike, to each
 * stack position's offset in turn (STACK_STEP octets apart, over a whole
 * page): where the buffer lies within a page, against the sample, the
 * program and the stack, moves the time of each side (at a few offsets
 * both take up to twice as long), and the stack's place, and so the
 * buffer's, differs from one process to the next. */
constexpr size_t PLACES_BYTES = zeph::bench::STACK_POSITIONS * zeph::bench::STACK_STEP;

/* What a write and a read benchmark set up alike: the type (final or
 * mutable), the sample written, the buffer and its stream. */
struct Rig {
    bool mutableType;
    SampleType type;
    Data data;
    alignas(64) char area[BUFFER_BYTES + PLACES_BYTES];
    char *buffer = area;
    uint32_t written = 0;
    ORXCdrStream stream;
    /* The buffer's length as the hand-written writes are given it: read
     * from memory at each call, as the interpreter reads its stream's
     * window, so that the optimiser cannot fold their room checks into
     * the constant BUFFER_BYTES. */
    uint32_t bufferBytes = BUFFER_BYTES;

    explicit Rig(bool mutable_)
        : mutableType(mutable_), type(mutable_ ? ORX_CDR_TYPE_FLAG_MUTABLE : ORX_CDR_TYPE_FLAG_FINAL)
    {}
};

/* A write benchmark's set-up, with both ways checked to give the same
 * bytes. */
struct WriteRig : Rig {
    explicit WriteRig(bool mutable_) : Rig(mutable_) { setUpStream(&stream, buffer, BUFFER_BYTES); }
    /* The buffer moved to the given position (see PLACES_BYTES). */
    void place(size_t position)
    {
        buffer = area + position * zeph::bench::STACK_STEP;
        setUpStream(&stream, buffer, BUFFER_BYTES);
    }
    bool ready() const { return type.programs != nullptr && sameBytes(mutableType, type.programs, data.sample); }
    void interpreter()
    {
        bool ok = interpreted(type.programs, data.sample, &stream, buffer, &written);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    void handWritten()
    {
        bool ok = mutableType ? handWrittenMutable(data.sample, buffer, bufferBytes, &written)
                              : handWrittenFinal(data.sample, buffer, bufferBytes, &written);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
};

void run(benchmark::State &state, bool mutableType, bool useInterpreter)
{
    WriteRig rig(mutableType);
    if (!rig.ready()) {
        state.SkipWithError("the interpreter and the hand-written code disagree");
        return;
    }
    for (auto _ : state) {
        if (useInterpreter) {
            rig.interpreter();
        } else {
            rig.handWritten();
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * rig.written);
}

/* Both ways in alternated batches (AlternatedBatches.h): counters
 * interpreter_ns, hand_ns and ratio. */
void runAlternatedWrite(benchmark::State &state, bool mutableType)
{
    WriteRig rig(mutableType);
    if (!rig.ready()) {
        state.SkipWithError("the interpreter and the hand-written code disagree");
        return;
    }
    zeph::bench::runAlternated(
        state, [&] { rig.interpreter(); }, [&] { rig.handWritten(); }, "interpreter_ns", "hand_ns",
        [&](size_t position) { rig.place(position); });
    state.SetBytesProcessed((int64_t)state.iterations() * rig.written);
}

void BM_FinalHandWritten(benchmark::State &state) { run(state, false, false); }
void BM_FinalInterpreter(benchmark::State &state) { run(state, false, true); }
void BM_MutableHandWritten(benchmark::State &state) { run(state, true, false); }
void BM_MutableInterpreter(benchmark::State &state) { run(state, true, true); }
void BM_FinalInterpreterOverHandWritten(benchmark::State &state) { runAlternatedWrite(state, false); }
void BM_MutableInterpreterOverHandWritten(benchmark::State &state) { runAlternatedWrite(state, true); }

BENCHMARK(BM_FinalHandWritten);
BENCHMARK(BM_FinalInterpreter);
BENCHMARK(BM_MutableHandWritten);
BENCHMARK(BM_MutableInterpreter);
BENCHMARK(BM_FinalInterpreterOverHandWritten)->UseManualTime();
BENCHMARK(BM_MutableInterpreterOverHandWritten)->UseManualTime();

/* ---- Deserialization ------------------------------------------------------ */

/* A reader's sample: buffers of the bounds, filled by each read. */
struct ReaderSample {
    float floats[FLOAT_COUNT];
    char text[NAME_BOUND + 1];
    Sample sample{};
    ReaderSample()
    {
        memset(floats, 0, sizeof(floats));
        memset(text, 0, sizeof(text));
        sample.name = text;
        loanFloats(sample.values, floats, 0);
    }
};

struct Reader {
    const char *start;
    const char *origin;
    const char *cursor;
    uint32_t length;
    uint32_t left() const { return length - (uint32_t)(cursor - start); }
    bool align(uint32_t a)
    {
        const uint32_t pad = (0u - (uint32_t)(cursor - origin)) & (a - 1u);
        if (pad > left()) return false;
        cursor += pad;
        return true;
    }
    bool get(void *p, uint32_t n)
    {
        if (n > left()) return false;
        zeph::bench::baselineCopy(p, cursor, n);
        cursor += n;
        return true;
    }
    bool get32(uint32_t *v) { return align(4) && get(v, 4); }
};

bool readString(Reader &r, char *to)
{
    uint32_t n;
    if (!r.get32(&n) || n == 0 || n > NAME_BOUND + 1 || n > r.left() || r.cursor[n - 1] != 0) return false;
    return r.get(to, n);
}

bool readFloats(Reader &r, SampleSequence &seq)
{
    uint32_t n;
    if (!r.get32(&n) || n > FLOAT_COUNT || (uint64_t)n * 4u > r.left()) return false;
    seq.length = n;
    return r.get(seq.contiguous_buffer, n * 4u);
}

bool handReadFinal(Sample &s, const char *buffer, uint32_t length)
{
    Reader r{buffer, buffer + 4, buffer, length};
    char header[4];
    if (!r.get(header, 4) || header[1] != 7) return false;
    return r.get(&s.a, 16) && r.align(4) && r.get(&s.x, 8) && readString(r, s.name) && readFloats(r, s.values);
}

bool handReadMutable(Sample &s, const char *buffer, uint32_t length)
{
    Reader r{buffer, buffer + 4, buffer, length};
    char header[4];
    uint32_t total;
    if (!r.get(header, 4) || header[1] != 11 || !r.get32(&total) || total > r.left()) return false;
    r.length = (uint32_t)(r.cursor - r.start) + total;
    int32_t *longs = &s.a;
    while (r.left() >= 4) {
        uint32_t word;
        if (!r.get32(&word)) return false;
        const uint32_t id = word & 0x0fffffffu;
        const uint32_t lc = (word >> 28) & 7u;
        const char *member = r.cursor;
        uint32_t size;
        if (lc < 4) {
            size = 1u << lc;
        } else {
            uint32_t next;
            if (r.left() < 4) return false;
            memcpy(&next, r.cursor, 4);
            if (lc == 4) {
                r.cursor += 4;
                member = r.cursor;
                size = next;
            } else {
                const uint64_t bytes = 4u + (uint64_t)next * (lc == 5 ? 1u : (lc == 6 ? 4u : 8u));
                if (bytes > 0xffffffffu) return false;
                size = (uint32_t)bytes;
            }
        }
        if (size > r.left()) return false;
        Reader m{member, member, member, size};
        bool ok = true;
        switch (id) {
        case 0:
        case 1:
        case 2:
        case 3: ok = m.get(&longs[id], 4); break;
        case 4: ok = m.get(&s.x, 8); break;
        case 5: ok = readString(m, s.name); break;
        case 6: ok = readFloats(m, s.values); break;
        default: break; /* unknown members are skipped */
        }
        if (!ok) return false;
        r.cursor = member + size;
    }
    return true;
}

bool interpretedRead(const ORXXCdrInterpreterPrograms *programs, Sample &s, ORXCdrStream *stream, char *buffer)
{
    stream->cursor = buffer;
    return ORXXCdrInterpreter_deserializeSampleWithEncapsulation(programs, &s, stream, nullptr) != 0;
}

bool sameSample(const Sample &a, const Sample &b)
{
    return memcmp(&a.a, &b.a, 16) == 0 && a.x == b.x && strcmp(a.name, b.name) == 0 &&
           a.values.length == b.values.length &&
           memcmp(a.values.contiguous_buffer, b.values.contiguous_buffer, a.values.length * 4u) == 0;
}

/* A read benchmark's set-up: the bytes written by hand and a reader's
 * sample, with both ways checked to read the sample written. */
struct ReadRig : Rig {
    ReaderSample reader;

    explicit ReadRig(bool mutable_) : Rig(mutable_) {}
    /* Null when ready, else what went wrong. */
    const char *prepare()
    {
        if (type.programs == nullptr ||
            !(mutableType ? handWrittenMutable(data.sample, buffer, BUFFER_BYTES, &written)
                          : handWrittenFinal(data.sample, buffer, BUFFER_BYTES, &written))) {
            return "the sample was not written";
        }
        setUpReading();
        ReaderSample byHand, byInterpreter;
        const bool handOk = mutableType ? handReadMutable(byHand.sample, buffer, written)
                                        : handReadFinal(byHand.sample, buffer, written);
        if (!handOk || !interpretedRead(type.programs, byInterpreter.sample, &stream, buffer) ||
            !sameSample(byHand.sample, data.sample) || !sameSample(byInterpreter.sample, data.sample)) {
            return "the interpreter and the hand-written code disagree";
        }
        return nullptr;
    }
    void setUpReading()
    {
        ORXXCdrStream_initWithBuffer(&stream, buffer, written);
        stream.alignmentOrigin = buffer + 4;
    }
    /* The bytes moved to the given position (see PLACES_BYTES). */
    void place(size_t position)
    {
        char *to = area + position * zeph::bench::STACK_STEP;
        memmove(to, buffer, written);
        buffer = to;
        setUpReading();
    }
    void interpreter()
    {
        bool ok = interpretedRead(type.programs, reader.sample, &stream, buffer);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    void handWritten()
    {
        bool ok = mutableType ? handReadMutable(reader.sample, buffer, written)
                              : handReadFinal(reader.sample, buffer, written);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
};

void runRead(benchmark::State &state, bool mutableType, bool useInterpreter)
{
    ReadRig rig(mutableType);
    if (const char *error = rig.prepare()) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        if (useInterpreter) {
            rig.interpreter();
        } else {
            rig.handWritten();
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * rig.written);
}

/* Both ways in alternated batches (AlternatedBatches.h): counters
 * interpreter_ns, hand_ns and ratio. */
void runAlternatedRead(benchmark::State &state, bool mutableType)
{
    ReadRig rig(mutableType);
    if (const char *error = rig.prepare()) {
        state.SkipWithError(error);
        return;
    }
    zeph::bench::runAlternated(
        state, [&] { rig.interpreter(); }, [&] { rig.handWritten(); }, "interpreter_ns", "hand_ns",
        [&](size_t position) { rig.place(position); });
    state.SetBytesProcessed((int64_t)state.iterations() * rig.written);
}

void BM_ReadFinalHandWritten(benchmark::State &state) { runRead(state, false, false); }
void BM_ReadFinalInterpreter(benchmark::State &state) { runRead(state, false, true); }
void BM_ReadMutableHandWritten(benchmark::State &state) { runRead(state, true, false); }
void BM_ReadMutableInterpreter(benchmark::State &state) { runRead(state, true, true); }
void BM_ReadFinalInterpreterOverHandWritten(benchmark::State &state) { runAlternatedRead(state, false); }
void BM_ReadMutableInterpreterOverHandWritten(benchmark::State &state) { runAlternatedRead(state, true); }
BENCHMARK(BM_ReadFinalHandWritten);
BENCHMARK(BM_ReadFinalInterpreter);
BENCHMARK(BM_ReadMutableHandWritten);
BENCHMARK(BM_ReadMutableInterpreter);
BENCHMARK(BM_ReadFinalInterpreterOverHandWritten)->UseManualTime();
BENCHMARK(BM_ReadMutableInterpreterOverHandWritten)->UseManualTime();

} // namespace
