/* Fuzz target: serialized samples from peers, read by the interpreter.
 * The first byte picks one of the sample types below, the rest is the
 * sample with its encapsulation header. Whatever reads must also skip
 * without failing, and a sample read must serialize again; nothing may read
 * outside the input, and everything read is released. A sample read that
 * serializes again takes exactly the size computed for it, which is no
 * more than the type's maximum size (and, for the final type, whose every
 * member was read, no less than its minimum: members that shorter data of
 * the other types leave unset, null strings, are below it).
 *
 * The last two types hold plain members only, so that their programs run
 * in the fused form; their "shorts" sequence has the generated types'
 * binding, whose records that form reads and sizes in place. Data of these
 * types is also read into a reader's sample whose "shorts" holds a buffer
 * of its bound: the verdict and the elements must be those of the read
 * into an empty sample.
 *
 * Seeds: with ZEPH_XCDR_FUZZ_WRITE_SEEDS=<dir> in the environment the
 * target writes samples of every type in every encapsulation there (the
 * checked-in corpus was made so). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/Fuzz.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/Sequence.h"

namespace {

using sampletype::Builder;

struct Flat {
    int32_t a;
    double d;
    char *s;
    ORXXCdrWchar *w;
    SampleSequence floats;
    int32_t *opt;
    int32_t *ext;
    int16_t arr[3];
    int32_t e;
};

struct Choice {
    int32_t d;
    int32_t l;
    char *s;
    Flat f;
};

struct Node {
    int32_t v;
    SampleSequence children;
};

struct Lists {
    SampleSequence strings;
    SampleSequence wides;
    char *names[2];
    SampleSequence nodes;
    uint8_t flag;
};

/* Only plain members: read by the fused form of the programs. */
struct Plain {
    int32_t a;
    double d;
    char *s;
    SampleSequence floats;
    int16_t arr[3];
    uint8_t flag;
    SampleSequence shorts;
};

struct Types {
    Builder b;
    std::vector<ORXCdrTypeCode *> types;
    std::vector<ORXXCdrInterpreterPrograms *> sets;

    ORXCdrTypeCode *flat(const char *name, ORXCdrExtensibilityKind ext)
    {
        return b.structType(
            name, sizeof(Flat), ext,
            {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Flat, a)),
             b.member("d", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Flat, d)),
             b.member("s", b.string(32), offsetof(Flat, s)), b.member("w", b.wstring(), offsetof(Flat, w)),
             b.member("floats", b.sequence(Builder::prim(ORX_CDR_TK_FLOAT), 100), offsetof(Flat, floats)),
             b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(Flat, opt)).optional(),
             b.member("ext", Builder::prim(ORX_CDR_TK_LONG), offsetof(Flat, ext)).externalMember(),
             b.member("arr", b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), offsetof(Flat, arr)),
             b.member("e", b.enumeration("E", {0, 1, 2, 3}), offsetof(Flat, e))});
    }

    ORXCdrTypeCode *plain(const char *name, ORXCdrExtensibilityKind ext)
    {
        ORXCdrTypeCode *shorts = b.sequence(Builder::prim(ORX_CDR_TK_SHORT), 8);
        shorts->sampleAccessInfo = &ORXXCdr_g_sai_seq;
        return b.structType(
            name, sizeof(Plain), ext,
            {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Plain, a)),
             b.member("d", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Plain, d)),
             b.member("s", b.string(32), offsetof(Plain, s)),
             b.member("floats", b.sequence(Builder::prim(ORX_CDR_TK_FLOAT), 100), offsetof(Plain, floats)),
             b.member("arr", b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), offsetof(Plain, arr)),
             b.member("flag", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Plain, flag)),
             b.member("shorts", shorts, offsetof(Plain, shorts))});
    }

    ~Types()
    {
        for (ORXXCdrInterpreterPrograms *set : sets) ORXXCdrInterpreterPrograms_delete(set);
    }

    Types()
    {
        types.push_back(flat("FlatFinal", ORX_CDR_EXTENSIBILITY_FINAL));
        types.push_back(flat("FlatAppendable", ORX_CDR_EXTENSIBILITY_APPENDABLE));
        types.push_back(flat("FlatMutable", ORX_CDR_EXTENSIBILITY_MUTABLE));
        types.push_back(b.unionType("Choice", sizeof(Choice), Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, d),
                                    ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                    {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Choice, l)).caseLabels({1}),
                                     b.member("s", b.string(16), offsetof(Choice, s)).caseLabels({2, 3}),
                                     b.member("f", types[0], offsetof(Choice, f)).caseLabels({4})}));
        ORXCdrTypeCode *node = b.declareStruct("Node", sizeof(Node), ORX_CDR_EXTENSIBILITY_APPENDABLE);
        b.setMembers(node, {b.member("v", Builder::prim(ORX_CDR_TK_LONG), offsetof(Node, v)),
                            b.member("children", b.sequence(node), offsetof(Node, children))});
        types.push_back(node);
        types.push_back(b.structType("Lists", sizeof(Lists), ORX_CDR_EXTENSIBILITY_MUTABLE,
                                     {b.member("strings", b.sequence(b.string(), 10), offsetof(Lists, strings)),
                                      b.member("wides", b.sequence(b.wstring(8), 10), offsetof(Lists, wides)),
                                      b.member("names", b.array(b.string(8), {2}), offsetof(Lists, names)),
                                      b.member("nodes", b.sequence(node, 4), offsetof(Lists, nodes)),
                                      b.member("flag", Builder::prim(ORX_CDR_TK_BOOLEAN), offsetof(Lists, flag))}));
        types.push_back(plain("PlainFinal", ORX_CDR_EXTENSIBILITY_FINAL));
        types.push_back(plain("PlainMutable", ORX_CDR_EXTENSIBILITY_MUTABLE));
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        for (ORXCdrTypeCode *tc : types) {
            sets.push_back(ORXXCdrInterpreterPrograms_new(
                tc, &props,
                ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
                    ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                    ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE));
            if (sets.back() == nullptr) abort();
        }
    }
};

Types &types()
{
    static Types t;
    return t;
}

void writeSeeds(const char *dir)
{
    Types &t = types();
    float floats[3] = {1.5f, -2.0f, 3.25f};
    int32_t seven = 7, nine = 9;
    ORXXCdrWchar wide[] = {0x41, 0x3a9, 0};
    char text[] = "hello";
    Flat flat = {};
    flat.a = 42;
    flat.d = 0.5;
    flat.s = text;
    flat.w = wide;
    sampletype::setSequence(flat.floats, floats, 3);
    flat.opt = &seven;
    flat.ext = &nine;
    flat.arr[1] = -3;
    flat.e = 2;
    Choice choice = {};
    choice.d = 4;
    choice.f = flat;
    Node leaves[2] = {};
    leaves[0].v = 1;
    leaves[1].v = 2;
    Node root = {};
    root.v = 9;
    sampletype::setSequence(root.children, leaves, 2);
    char *strings[2] = {text, text};
    ORXXCdrWchar *wides[1] = {wide};
    Lists lists = {};
    sampletype::setSequence(lists.strings, strings, 2);
    sampletype::setSequence(lists.wides, wides, 1);
    lists.names[0] = text;
    lists.names[1] = text;
    sampletype::setSequence(lists.nodes, &root, 1);
    lists.flag = 1;
    Plain plainSample = {};
    plainSample.a = -5;
    plainSample.d = 2.5;
    plainSample.s = text;
    sampletype::setSequence(plainSample.floats, floats, 3);
    plainSample.arr[2] = 4;
    plainSample.flag = 1;
    int16_t shorts[2] = {3, -4};
    sampletype::setSequence(plainSample.shorts, shorts, 2);
    const void *samples[] = {&flat, &flat, &flat, &choice, &root, &lists, &plainSample, &plainSample};
    for (size_t k = 0; k < t.sets.size(); ++k) {
        for (uint16_t id : {0, 1, 6, 7}) {
            /* The exact length: the smallest buffer the sample fits in. */
            std::vector<char> out(2049, 0);
            out[0] = (char)k;
            size_t n = 0;
            for (uint32_t length = 4; length < 2048 && n == 0; ++length) {
                uint32_t l = length;
                if (ORXXCdrInterpreter_serializeSampleToCdrBuffer(out.data() + 1, &l, t.sets[k], samples[k], id)) {
                    n = 1 + length;
                }
            }
            if (n == 0) continue;
            const std::string path = std::string(dir) + "/seed-" + std::to_string(k) + "-" + std::to_string(id);
            FILE *f = fopen(path.c_str(), "wb");
            if (f == nullptr) continue;
            fwrite(out.data(), 1, n, f);
            fclose(f);
        }
    }
}

/* Reads the data into a reader's sample of a plain type (see the top)
 * and checks it against the read into an empty sample. */
void readIntoReaderSample(const ORXXCdrInterpreterPrograms *set, const ORXCdrTypeCode *tc,
                          const std::vector<char> &bytes, bool expected, const Plain &first)
{
    int16_t buffer[8] = {};
    Plain reader = {};
    sampletype::setSequence(reader.shorts, buffer, 0);
    reader.shorts.maximum = 8;
    const bool ok =
        ORXXCdrInterpreter_deserializeFromCdrBuffer(set, &reader, bytes.data(), (uint32_t)bytes.size()) != 0;
    if (ok != expected) abort();
    if (ok &&
        (reader.shorts.length != first.shorts.length ||
         (first.shorts.length != 0 && memcmp(buffer, first.shorts.contiguous_buffer, 2u * first.shorts.length) != 0))) {
        abort();
    }
    sampletype::releaseSample(tc, &reader);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    ORXXCdrLog_g_instrumentationMask = 0;
    ORXXCdrLog_g_submoduleMask = 0;
    const char *dir = getenv("ZEPH_XCDR_FUZZ_WRITE_SEEDS");
    if (dir != nullptr) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    Types &t = types();
    const size_t k = data[0] % t.sets.size();
    const ORXXCdrInterpreterPrograms *set = t.sets[k];
    const ORXCdrTypeCode *tc = t.types[k];
    /* A copy of exactly the input: a read past it is caught. */
    std::vector<char> bytes(data + 1, data + size);
    std::vector<uint64_t> sample(sampletype::memorySizeOf(tc) / 8 + 2, 0);
    const uint32_t length = (uint32_t)bytes.size();
    const uint8_t read = ORXXCdrInterpreter_deserializeFromCdrBuffer(set, sample.data(), bytes.data(), length);
    if (read) {
        std::vector<char> out(4 * (size_t)length + 4096);
        const uint16_t id = (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]);
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, out.data(), (uint32_t)out.size());
        s.alignmentOrigin = out.data() + 4;
        s.zeroOnAlign = 0;
        const bool written = ORXXCdrInterpreter_serializeSampleWithEncapsulation(set, sample.data(), &s, id) != 0;
        uint32_t measured = 0;
        const bool sized = ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(&measured, sample.data(), set, id) != 0;
        if (written && sized) {
            const uint32_t bytesWritten = (uint32_t)(s.cursor - out.data());
            if (measured != bytesWritten) abort();
            uint32_t max = 0;
            if (!ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&max, set, id) || bytesWritten > max) abort();
            ORXXCdrProgram *minimum = set->getMinSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0];
            ORXXCdrProgramContext ctx;
            memset(&ctx, 0, sizeof(ctx));
            uint32_t min = 4;
            if (!ORXXCdrInterpreter_getSerSampleMinSize(&min, minimum->typeCode, minimum, &ctx)) abort();
            if (k == 0 && bytesWritten < min) abort();
        }
    }
    if (k + 2 >= t.sets.size()) readIntoReaderSample(set, tc, bytes, read != 0, *(const Plain *)sample.data());
    sampletype::releaseSample(tc, sample.data());
    if (length >= 4) {
        const uint16_t id = (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]);
        const int slot = 4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
        ORXXCdrProgram *skip = set->skip[slot];
        if (skip != nullptr) {
            ORXCdrStream s;
            ORXXCdrStream_initWithBuffer(&s, bytes.data(), length);
            s.alignmentOrigin = s.cursor = bytes.data() + 4;
            s.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
            s.needByteSwap = (id & 1) ? 0 : 1;
            s.encapsulationId = id;
            ORXXCdrProgramContext ctx;
            memset(&ctx, 0, sizeof(ctx));
            ORXXCdrInterpreter_skipSample(&s, skip->typeCode, skip, &ctx);
            if ((size_t)(s.cursor - bytes.data()) > length) abort();
        }
    }
    return 0;
}
