/* The fused form of plain struct programs against the ordinary executors.
 *
 * Each type is described twice: one program set keeps its fused programs,
 * the other has them taken away, so that every write and read is run by
 * both and must give the same bytes, the same sample, the same verdict and
 * the same stream position: for every extensibility, both encoding versions
 * and both byte orders, from every alignment phase of the stream, for every
 * buffer too short by some bytes and for every truncation of the data. A
 * hand-worked vector checks the mutable form and one of members that
 * follow each other without gaps, a reader's sample keeps its string block,
 * strings are measured within their own bytes, and content failures,
 * reordered and unknown mutable members, optional members (which keep a
 * struct off the fused form) and allocation failures while the programs are
 * built are covered on their own.
 */
#include "xcdr/interpreter/FusedProgram_impl.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/SequenceSampleAccess.h"

namespace fused_program_test {

namespace {

using sampletype::Builder;
using sampletype::setSequence;

const uint32_t SER_DESER = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE;

/* Members of every size next to each other, a string, sequences of 2-byte
 * and 8-byte elements and an array. */
struct Plain {
    uint8_t a;
    double b;
    int16_t c;
    int64_t d;
    uint8_t e;
    int32_t f;
    char *name;
    SampleSequence shorts;
    float g[3];
    SampleSequence doubles;
    uint16_t tail;
};

const uint32_t NAME_BOUND = 16;

/* A sequence TypeCode with the binding of the generated types, which
 * declares its record layout (the builder's own binding declares none). */
ORXCdrTypeCode *generatedSequence(Builder &b, ORXCdrTypeCode *element, uint32_t bound)
{
    ORXCdrTypeCode *tc = b.sequence(element, bound);
    tc->sampleAccessInfo = &ORXXCdr_g_sai_seq;
    return tc;
}

ORXCdrTypeCode *plainType(Builder &b, ORXCdrExtensibilityKind ext, bool generatedSequences = false)
{
    auto sequence = [&b, generatedSequences](ORXCdrTypeCode *element, uint32_t bound) {
        return generatedSequences ? generatedSequence(b, element, bound) : b.sequence(element, bound);
    };
    return b.structType("Plain", sizeof(Plain), ext,
                        {b.member("a", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Plain, a)),
                         b.member("b", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Plain, b)),
                         b.member("c", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Plain, c)),
                         b.member("d", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Plain, d)),
                         b.member("e", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Plain, e)),
                         b.member("f", Builder::prim(ORX_CDR_TK_LONG), offsetof(Plain, f)),
                         b.member("name", b.string(NAME_BOUND), offsetof(Plain, name)),
                         b.member("shorts", sequence(Builder::prim(ORX_CDR_TK_SHORT), 8), offsetof(Plain, shorts)),
                         b.member("g", b.array(Builder::prim(ORX_CDR_TK_FLOAT), {3}), offsetof(Plain, g)),
                         b.member("doubles", sequence(Builder::prim(ORX_CDR_TK_DOUBLE), 4), offsetof(Plain, doubles)),
                         b.member("tail", Builder::prim(ORX_CDR_TK_USHORT), offsetof(Plain, tail))});
}

/* A sample with distinct bytes everywhere, over the caller's buffers. */
struct PlainData {
    char text[2 * NAME_BOUND] = "fused";
    int16_t shorts[5] = {1, -2, 0x0304, 5, -6};
    double doubles[2] = {1.5, -2.25};
    Plain sample{};

    PlainData()
    {
        sample.a = 0x11;
        sample.b = 3.75;
        sample.c = 0x2233;
        sample.d = 0x0102030405060708LL;
        sample.e = 0x44;
        sample.f = 0x55667788;
        sample.name = text;
        setSequence(sample.shorts, shorts, 5);
        sample.g[0] = 1.0f;
        sample.g[1] = -0.5f;
        sample.g[2] = 8.0f;
        setSequence(sample.doubles, doubles, 2);
        sample.tail = 0x9abc;
    }
};

std::string sequenceBytes(const SampleSequence &s, uint32_t elementSize)
{
    return std::string((const char *)s.contiguous_buffer, (size_t)s.length * elementSize);
}

/* What a read left in a sample, comparable as a whole. */
std::string contentOf(const Plain &p)
{
    std::string out((const char *)&p.a, 1);
    out.append((const char *)&p.b, 8).append((const char *)&p.c, 2).append((const char *)&p.d, 8);
    out.append((const char *)&p.e, 1).append((const char *)&p.f, 4).append((const char *)p.g, 12);
    out.append((const char *)&p.tail, 2);
    out += "|" + (p.name != nullptr ? std::string(p.name) : std::string("(null)"));
    out += "|" + std::to_string(p.shorts.length) + ":" + sequenceBytes(p.shorts, 2);
    out += "|" + std::to_string(p.doubles.length) + ":" + sequenceBytes(p.doubles, 8);
    return out;
}

/* The verdict and traces of one write. */
struct Written {
    bool ok;
    uint8_t roomOnly;
    size_t cursor;
    std::vector<uint8_t> bytes;
    /* The bytes after the window kept their fill. */
    bool windowKept;
    /* The stream's byte order, swap flag and encapsulation id after it. */
    uint8_t endianness;
    int32_t needByteSwap;
    uint16_t encapsulationId;
    bool operator==(const Written &o) const
    {
        return ok == o.ok && roomOnly == o.roomOnly && cursor == o.cursor && bytes == o.bytes &&
               endianness == o.endianness && needByteSwap == o.needByteSwap && encapsulationId == o.encapsulationId;
    }
};

/* Writes with the header at phase bytes past the stream's origin into a
 * buffer of room bytes after that, filled with 0xee beforehand (so that
 * padding left unwritten shows), on a stream whose native byte order is
 * the host's unless given, and whose byte-order fields start out wrong.
 * originAfterHeader: alignment counts from the header's end instead, as
 * the entry points and the type plug-in set it (the only origin a leaf
 * program's own top write takes; phase then moves the cursor in memory
 * only). */
Written write(const ORXXCdrInterpreterPrograms *programs, const void *sample, uint16_t id, uint32_t phase,
              uint32_t room, uint8_t nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS, bool originAfterHeader = false)
{
    std::vector<char> buffer(phase + room + 16, (char)0xee);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), phase + room);
    stream.cursor = buffer.data() + phase;
    if (originAfterHeader) stream.alignmentOrigin = stream.cursor + 4;
    stream.nativeEndianness = nativeEndianness;
    stream.endianness = (id & 1u) != 0 ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = 7;
    stream.encapsulationId = 0xbeef;
    uint8_t roomOnly = 2;
    Written w;
    w.ok = ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, sample, &stream, id, &roomOnly) != 0;
    w.endianness = stream.endianness;
    w.needByteSwap = stream.needByteSwap;
    w.encapsulationId = stream.encapsulationId;
    w.roomOnly = w.ok ? 2 : roomOnly;
    w.cursor = (size_t)(stream.cursor - buffer.data());
    w.bytes.assign(buffer.begin() + phase, buffer.begin() + (w.ok ? (ptrdiff_t)w.cursor : (ptrdiff_t)(phase + room)));
    w.windowKept = std::all_of(buffer.begin() + phase + room, buffer.end(), [](char c) { return c == (char)0xee; });
    return w;
}

/* With alignment counted from the header's end and the cursor at phase
 * in memory, into every room up to past a sample of the given size: the
 * fused form writes as the ordinary executor, nothing past the window. */
void writesFromTheHeaderEnd(const ORXXCdrInterpreterPrograms *fused, const ORXXCdrInterpreterPrograms *ordinary,
                            const void *sample, uint16_t id, uint32_t phase, size_t size, const std::string &at)
{
    const uint8_t native = ORX_CDR_NATIVE_ENDIANNESS;
    for (uint32_t room = 0; room <= size + 5; ++room) {
        const Written f = write(fused, sample, id, phase, room, native, true);
        EXPECT_TRUE(f == write(ordinary, sample, id, phase, room, native, true))
            << at << " origin after header, room " << room;
        EXPECT_TRUE(f.windowKept) << at << " origin after header, room " << room;
    }
}

/* A reader's sample: a string block of the bound and sequences of their
 * bounds, filled by each read. */
struct ReaderData {
    char text[NAME_BOUND + 1] = {};
    int16_t shorts[8] = {};
    double doubles[4] = {};
    Plain sample{};

    ReaderData()
    {
        sample.name = text;
        setSequence(sample.shorts, shorts, 0);
        sample.shorts.maximum = 8;
        setSequence(sample.doubles, doubles, 0);
        sample.doubles.maximum = 4;
    }
};

/* Reads bytes placed phase bytes past the stream's origin, of which only
 * the first length are in the window, into sample; the verdict, and in
 * *end where the cursor was left (from the buffer's start). */
bool readPlaced(const ORXXCdrInterpreterPrograms *programs, const std::vector<uint8_t> &bytes, uint32_t phase,
                uint32_t length, void *sample, size_t *end)
{
    std::vector<char> buffer(phase + bytes.size(), 0);
    memcpy(buffer.data() + phase, bytes.data(), bytes.size());
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), phase + length);
    stream.cursor = buffer.data() + phase;
    const bool ok = ORXXCdrInterpreter_deserializeSampleWithEncapsulation(programs, sample, &stream, nullptr) != 0;
    *end = (size_t)(stream.cursor - buffer.data());
    return ok;
}

/* The verdict and traces of one read. */
struct Read {
    bool ok;
    size_t cursor;
    /* The string slot after the read. */
    const char *name;
    std::string content;
    /* The stream's byte order and swap flag after it (once the header was
     * there to give them). */
    uint8_t endianness;
    int32_t needByteSwap;
    bool operator==(const Read &o) const
    {
        return ok == o.ok && cursor == o.cursor && content == o.content && endianness == o.endianness &&
               needByteSwap == o.needByteSwap;
    }
};

/* Reads bytes placed phase bytes past the stream's origin, of which only
 * the first length are in the window, into a sample that first holds
 * `into` (a reader's sample with its buffers) or, when null, nothing; on
 * a stream whose native byte order is the host's unless given, and whose
 * byte-order fields start out wrong. */
Read read(const ORXXCdrInterpreterPrograms *programs, const std::vector<uint8_t> &bytes, uint32_t phase,
          uint32_t length, const ORXCdrTypeCode *tc, const Plain *into = nullptr,
          uint8_t nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS)
{
    std::vector<char> buffer(phase + bytes.size() + 8, 0);
    memcpy(buffer.data() + phase, bytes.data(), bytes.size());
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), phase + length);
    stream.cursor = buffer.data() + phase;
    stream.nativeEndianness = nativeEndianness;
    stream.endianness = 5;
    stream.needByteSwap = 7;
    Plain sample;
    memset(&sample, 0, sizeof(sample));
    if (into != nullptr) sample = *into;
    Read r;
    r.ok = ORXXCdrInterpreter_deserializeSampleWithEncapsulation(programs, &sample, &stream, nullptr) != 0;
    r.endianness = stream.endianness;
    r.needByteSwap = stream.needByteSwap;
    r.cursor = (size_t)(stream.cursor - buffer.data());
    r.content = contentOf(sample);
    r.name = sample.name;
    if (into == nullptr) sampletype::releaseSample(tc, &sample);
    return r;
}

/* The fused forms of a set taken away: what remains is the ordinary
 * executors. */
void stripFused(ORXXCdrInterpreterPrograms *set)
{
    for (ORXXCdrProgram *p : set->serialize) zeph::xcdr::detail::fusedProgramRelease(p);
    for (ORXXCdrProgram *p : set->deserialize) zeph::xcdr::detail::fusedProgramRelease(p);
}

class XCdrFusedProgram : public xcdrtest::ErrorLogFixture {
protected:
    void SetUp() override { ErrorLogFixture::SetUp(); }
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *s : sets_) ORXXCdrInterpreterPrograms_delete(s);
        ErrorLogFixture::TearDown();
    }

    /* The fused set and its twin without fused forms. */
    void twins(const ORXCdrTypeCode *tc)
    {
        const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        fused = ORXXCdrInterpreterPrograms_new(tc, &props, SER_DESER);
        ordinary = ORXXCdrInterpreterPrograms_new(tc, &props, SER_DESER);
        ASSERT_NE(nullptr, fused);
        ASSERT_NE(nullptr, ordinary);
        sets_.push_back(fused);
        sets_.push_back(ordinary);
        stripFused(ordinary);
    }

    size_t logLines() const { return logtest::captured().size(); }

    Builder b;
    ORXXCdrInterpreterPrograms *fused = nullptr;
    ORXXCdrInterpreterPrograms *ordinary = nullptr;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

/* ---- Every encoding, phase, short buffer and truncation ------------------- */

struct Encoding {
    ORXCdrExtensibilityKind ext;
    uint16_t id;
    bool fusedExpected;
    /* The sequences have the generated types' binding (records read and
     * sized in place), else the builder's. */
    bool generatedSequences = false;
};

class XCdrFusedEncodings : public XCdrFusedProgram, public ::testing::WithParamInterface<Encoding> {};

TEST_P(XCdrFusedEncodings, WritesAndReadsAsTheOrdinaryExecutors)
{
    const Encoding enc = GetParam();
    const ORXCdrTypeCode *tc = plainType(b, enc.ext, enc.generatedSequences);
    twins(tc);
    if (HasFatalFailure()) return;
    const bool le = (enc.id & 1u) != 0;
    const bool xcdr2 = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(enc.id);
    const int slot = 4 * (le ? 1 : 0) + 2 * (xcdr2 ? 1 : 0);
    ASSERT_NE(nullptr, fused->serialize[slot]);
    EXPECT_EQ(enc.fusedExpected, fused->serialize[slot]->fused != nullptr);
    EXPECT_EQ(enc.fusedExpected, fused->deserialize[slot]->fused != nullptr);
    EXPECT_EQ(nullptr, ordinary->serialize[slot]->fused);

    PlainData data;
    const Written reference = write(ordinary, &data.sample, enc.id, 0, 512);
    ASSERT_TRUE(reference.ok);
    const size_t full = reference.bytes.size();
    /* The stream's byte-order fields as the id and its native order give
     * them; a stream that counts the other order as native is written the
     * ordinary way (its bytes swapped as the ordinary executor swaps them). */
    EXPECT_EQ(le ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN, reference.endianness);
    EXPECT_EQ(le == (ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN) ? 0 : 1, reference.needByteSwap);
    EXPECT_EQ(fused->serialize[slot]->encapsulationId, reference.encapsulationId);
    const uint8_t foreign =
        ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    for (uint32_t phase = 0; phase < 8; phase += 3) {
        const Written f = write(fused, &data.sample, enc.id, phase, 512, foreign);
        EXPECT_TRUE(f == write(ordinary, &data.sample, enc.id, phase, 512, foreign)) << "phase " << phase;
        EXPECT_EQ(1 - reference.needByteSwap, f.needByteSwap) << "phase " << phase;
        const uint32_t n = (uint32_t)reference.bytes.size();
        const Read r = read(fused, reference.bytes, phase, n, tc, nullptr, foreign);
        EXPECT_TRUE(r == read(ordinary, reference.bytes, phase, n, tc, nullptr, foreign)) << "phase " << phase;
        EXPECT_EQ(reference.endianness, r.endianness) << "phase " << phase;
        EXPECT_EQ(1 - reference.needByteSwap, r.needByteSwap) << "phase " << phase;
    }
    for (uint32_t phase = 0; phase < 8; ++phase) {
        const Written ordinaryBytes = write(ordinary, &data.sample, enc.id, phase, 512);
        const Written fusedBytes = write(fused, &data.sample, enc.id, phase, 512);
        ASSERT_TRUE(fusedBytes.ok) << "phase " << phase;
        EXPECT_TRUE(fusedBytes == ordinaryBytes) << "phase " << phase;
        const Read back = read(fused, fusedBytes.bytes, phase, (uint32_t)fusedBytes.bytes.size(), tc);
        EXPECT_TRUE(back.ok) << "phase " << phase;
        EXPECT_EQ(reference.endianness, back.endianness) << "phase " << phase;
        EXPECT_EQ(reference.needByteSwap, back.needByteSwap) << "phase " << phase;
        EXPECT_EQ(contentOf(data.sample), back.content) << "phase " << phase;
        EXPECT_TRUE(back == read(ordinary, fusedBytes.bytes, phase, (uint32_t)fusedBytes.bytes.size(), tc))
            << "phase " << phase;
        /* A reader's sample, whose string slot holds a block of the bound:
         * the string goes into that block, as the ordinary reader puts it. */
        std::string contents[2];
        int k = 0;
        for (const ORXXCdrInterpreterPrograms *set : {fused, ordinary}) {
            ReaderData reader;
            const char *block = reader.sample.name;
            const Read r = read(set, fusedBytes.bytes, phase, (uint32_t)fusedBytes.bytes.size(), tc, &reader.sample);
            EXPECT_TRUE(r.ok) << "phase " << phase;
            EXPECT_EQ(block, r.name) << "phase " << phase << ": the slot's block kept";
            contents[k++] = r.content;
        }
        EXPECT_EQ(contentOf(data.sample), contents[0]) << "phase " << phase;
        EXPECT_EQ(contents[1], contents[0]) << "phase " << phase;
    }
    /* Buffers too short and data that ends early, at every length: the
     * same verdict, room flag, stream position and sample. */
    for (uint32_t room = 0; room < full; ++room) {
        const Written w = write(fused, &data.sample, enc.id, 4, room);
        EXPECT_TRUE(w == write(ordinary, &data.sample, enc.id, 4, room)) << "room " << room;
        EXPECT_TRUE(w.windowKept) << "room " << room;
        const Read f = read(fused, reference.bytes, 4, room, tc);
        const Read o = read(ordinary, reference.bytes, 4, room, tc);
        EXPECT_TRUE(f == o) << "length " << room << ": read " << f.ok << " at " << f.cursor << ", ordinary " << o.ok
                            << " at " << o.cursor;
    }
}

/* A sample with its string and sequences at their bounds, written into a
 * window of every room from too short to past the largest size the fused
 * program counts for its type (from which on it checks the room once for
 * the whole sample): that size is never less than what is written, and
 * every write is the ordinary executor's, nothing past the window. */
TEST_P(XCdrFusedEncodings, WriteTheLargestSamplesInsideTheRoomCountedForThem)
{
    const Encoding enc = GetParam();
    if (!enc.fusedExpected) return;
    const ORXCdrTypeCode *tc = plainType(b, enc.ext, enc.generatedSequences);
    twins(tc);
    if (HasFatalFailure()) return;
    const int slot = 4 * ((enc.id & 1u) != 0 ? 1 : 0) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(enc.id) ? 1 : 0);
    ASSERT_NE(nullptr, fused->serialize[slot]->fused);
    const uint64_t largest = fused->serialize[slot]->fused->largestTop;
    ASSERT_LT(largest, 1024u);
    PlainData data;
    char text[NAME_BOUND + 1];
    memset(text, 'z', NAME_BOUND);
    text[NAME_BOUND] = 0;
    int16_t shorts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double doubles[4] = {0.5, 1.5, 2.5, 3.5};
    data.sample.name = text;
    setSequence(data.sample.shorts, shorts, 8);
    setSequence(data.sample.doubles, doubles, 4);
    for (uint32_t phase = 0; phase < 8; ++phase) {
        for (uint32_t room = 0; room <= largest + 8; ++room) {
            const Written w = write(fused, &data.sample, enc.id, phase, room);
            EXPECT_TRUE(w == write(ordinary, &data.sample, enc.id, phase, room))
                << "phase " << phase << " room " << room;
            EXPECT_TRUE(w.windowKept) << "phase " << phase << " room " << room;
            if (w.ok) {
                EXPECT_LE(w.bytes.size(), largest) << "phase " << phase;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryExtensibilityVersionAndByteOrder, XCdrFusedEncodings,
    ::testing::Values(Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_LE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_BE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR_LE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true},
                      /* XCDR1 parameter lists keep the ordinary executor. */
                      Encoding{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR_LE, false},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_LE, true, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, true},
                      Encoding{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true, true}),
    [](const ::testing::TestParamInfo<Encoding> &caseInfo) {
        const char *ext = caseInfo.param.ext == ORX_CDR_EXTENSIBILITY_FINAL
                              ? "Final"
                              : (caseInfo.param.ext == ORX_CDR_EXTENSIBILITY_APPENDABLE ? "Appendable" : "Mutable");
        const char *version = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(caseInfo.param.id) ? "Xcdr2" : "Xcdr1";
        return std::string(ext) + version + ((caseInfo.param.id & 1u) != 0 ? "Le" : "Be") +
               (caseInfo.param.generatedSequences ? "GeneratedSequences" : "");
    });

/* ---- A final type that ends with its one sequence ----------------------------- */

/* Runs and a string, then the sequence last: in the host's order the
 * fused form runs without a call until that sequence's copy, and hands
 * every case it does not take (no room, data cut short, a string slot
 * without a block, a record that cannot hold the elements as it is) to
 * the general fused run. */
struct Ending {
    int32_t a, b, c, d;
    double x;
    char *name;
    SampleSequence values;
};

const uint32_t ENDING_BOUND = 6;

/* How the reader's sample holds the string and the sequence: a block of
 * the string's bound or none, and an element buffer of the given
 * maximum (or no record at all). */
struct EndingReader {
    const char *name;
    bool stringBlock;
    /* -1: no record (the reader sizes it); else the maximum, with
     * ENDING_BOUND + 1 standing for the bound and count for the count. */
    int maximum;
};

const int MAXIMUM_BOUND = (int)ENDING_BOUND + 1;
const int MAXIMUM_COUNT = 100;

struct EndingCase {
    const char *name;
    /* Of the sequence's elements: 4 (aligned to 4 in both versions) or 8
     * (aligned to 8 after the length word in XCDR1). */
    uint32_t elementSize;
};

class XCdrFusedEndings : public XCdrFusedProgram, public ::testing::WithParamInterface<EndingCase> {};

std::string endingContent(const Ending &e, uint32_t elementSize)
{
    std::string out((const char *)&e.a, 24);
    out += "|" + (e.name != nullptr ? std::string(e.name) : std::string("(null)"));
    out += "|" + std::to_string(e.values.length) + ":";
    if (e.values.contiguous_buffer != nullptr) {
        out.append((const char *)e.values.contiguous_buffer, (size_t)e.values.length * elementSize);
    }
    return out;
}

/* From every alignment phase, for an empty, a short and a full sequence
 * in both versions and byte orders: written into every room up to past
 * the sample as the ordinary executor writes it (alignment counted from
 * the window's start, or from the header's end), and read back from every
 * cut of it, into each kind of reader's sample, as the ordinary executor
 * reads it (verdict, cursor and every member). */
TEST_P(XCdrFusedEndings, WriteAndReadAsTheOrdinaryExecutorsAtEveryPhaseRoomAndCut)
{
    const uint32_t size = GetParam().elementSize;
    const ORXCdrTypeCode *tc = b.structType(
        "Ending", sizeof(Ending), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Ending, a)),
         b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Ending, b)),
         b.member("c", Builder::prim(ORX_CDR_TK_LONG), offsetof(Ending, c)),
         b.member("d", Builder::prim(ORX_CDR_TK_LONG), offsetof(Ending, d)),
         b.member("x", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Ending, x)),
         b.member("name", b.string(ENDING_BOUND), offsetof(Ending, name)),
         b.member("values",
                  generatedSequence(b, Builder::prim(size == 4 ? ORX_CDR_TK_LONG : ORX_CDR_TK_LONGLONG), ENDING_BOUND),
                  offsetof(Ending, values))});
    twins(tc);
    if (HasFatalFailure()) return;
    const EndingReader readers[] = {{"BuffersOfTheBounds", true, MAXIMUM_BOUND},
                                    {"BufferOfTheCount", true, MAXIMUM_COUNT},
                                    {"NoStringBlock", false, MAXIMUM_BOUND},
                                    {"BufferOfOneElement", true, 1},
                                    {"NoRecord", true, -1}};
    uint64_t elements[ENDING_BOUND];
    for (uint32_t i = 0; i < ENDING_BOUND; ++i) elements[i] = 0x1112131415161718ull + 0x0101010101010101ull * i;
    char text[] = "named";
    Ending in{};
    in.a = 1;
    in.b = -2;
    in.c = 0x03040506;
    in.d = 7;
    in.x = -8.5;
    in.name = text;
    for (const uint16_t id : {ORX_CDR_ENCAPSULATION_ID_CDR_LE, ORX_CDR_ENCAPSULATION_ID_CDR_BE,
                              ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE}) {
        for (const uint32_t count : {0u, 2u, ENDING_BOUND}) {
            setSequence(in.values, (uint8_t *)elements, count);
            for (uint32_t phase = 0; phase < 8; ++phase) {
                const std::string at = std::string(GetParam().name) + " id " + std::to_string(id) + " count " +
                                       std::to_string(count) + " phase " + std::to_string(phase);
                const Written w = write(fused, &in, id, phase, 256);
                ASSERT_TRUE(w.ok) << at;
                for (uint32_t room = 0; room <= w.bytes.size() + 1; ++room) {
                    const Written f = write(fused, &in, id, phase, room);
                    EXPECT_TRUE(f == write(ordinary, &in, id, phase, room)) << at << " room " << room;
                    EXPECT_TRUE(f.windowKept) << at << " room " << room;
                }
                writesFromTheHeaderEnd(fused, ordinary, &in, id, phase, w.bytes.size(), at);
                for (const EndingReader &reader : readers) {
                    for (uint32_t length = 0; length <= w.bytes.size(); ++length) {
                        bool ok[2];
                        size_t end[2];
                        std::string content[2];
                        for (int k = 0; k < 2; ++k) {
                            char block[ENDING_BOUND + 1];
                            memset(block, 0x5a, sizeof(block));
                            block[ENDING_BOUND] = '\0'; /* a read refused before the string leaves it whole */
                            uint64_t buffer[ENDING_BOUND + 1];
                            memset(buffer, 0x5a, sizeof(buffer));
                            Ending out;
                            memset(&out, 0, sizeof(out));
                            out.name = reader.stringBlock ? block : nullptr;
                            if (reader.maximum >= 0) {
                                setSequence(out.values, (uint8_t *)buffer, 0);
                                out.values.maximum = reader.maximum == MAXIMUM_COUNT ? count : reader.maximum;
                            }
                            ok[k] = readPlaced(k == 0 ? fused : ordinary, w.bytes, phase, length, &out, &end[k]);
                            content[k] = endingContent(out, size);
                            if (out.name == block) out.name = nullptr;
                            if (out.values.contiguous_buffer == (uint8_t *)buffer)
                                memset(&out.values, 0, sizeof(out.values));
                            sampletype::releaseSample(tc, &out);
                        }
                        const std::string cut = at + " " + reader.name + " length " + std::to_string(length);
                        EXPECT_EQ(ok[1], ok[0]) << cut;
                        EXPECT_EQ(end[1], end[0]) << cut;
                        EXPECT_EQ(content[1], content[0]) << cut;
                        if (length < w.bytes.size()) {
                            EXPECT_FALSE(ok[0]) << cut;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FourAndEightByteElements, XCdrFusedEndings,
                         ::testing::Values(EndingCase{"Longs", 4}, EndingCase{"LongLongs", 8}),
                         [](const ::testing::TestParamInfo<EndingCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A final type in the host's order whose one sequence is its last step,
 * or that has none, runs through the leaf form (so does an appendable one
 * in XCDR1, which has no DHEADER); a sequence before another member, a
 * record the binding does not declare, a DHEADER or the other byte order
 * keeps the general one, which gives the same bytes. */
TEST_F(XCdrFusedProgram, OnlyFinalTypesEndingWithADeclaredSequenceRunAsALeaf)
{
    struct Form {
        const char *name;
        ORXCdrExtensibilityKind ext;
        bool sequenceLast;
        bool declared;
        bool leafXcdr1;
        bool leafXcdr2;
    };
    const Form forms[] = {{"FinalEndingWithIt", ORX_CDR_EXTENSIBILITY_FINAL, true, true, true, true},
                          {"FinalNotEndingWithIt", ORX_CDR_EXTENSIBILITY_FINAL, false, true, false, false},
                          {"FinalUndeclared", ORX_CDR_EXTENSIBILITY_FINAL, true, false, false, false},
                          {"Appendable", ORX_CDR_EXTENSIBILITY_APPENDABLE, true, true, true, false}};
    for (const Form &form : forms) {
        ORXCdrTypeCode *seq = form.declared ? generatedSequence(b, Builder::prim(ORX_CDR_TK_LONG), ENDING_BOUND)
                                            : b.sequence(Builder::prim(ORX_CDR_TK_LONG), ENDING_BOUND);
        const auto values = b.member("values", seq, offsetof(Ending, values));
        const auto x = b.member("x", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Ending, x));
        const auto a = b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Ending, a));
        twins(form.sequenceLast ? b.structType("Ending", sizeof(Ending), form.ext, {a, x, values})
                                : b.structType("Ending", sizeof(Ending), form.ext, {a, values, x}));
        if (HasFatalFailure()) return;
        const bool hostLittle = ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN;
        for (const int slot : {0, 2, 4, 6}) {
            const bool leaf = (slot >= 4) == hostLittle && ((slot & 2) != 0 ? form.leafXcdr2 : form.leafXcdr1);
            ASSERT_NE(nullptr, fused->serialize[slot]->fused) << form.name;
            ASSERT_NE(nullptr, fused->deserialize[slot]->fused) << form.name;
            EXPECT_EQ(leaf, fused->serialize[slot]->fused->leaf != 0) << form.name << " " << slot;
            EXPECT_EQ(leaf, fused->deserialize[slot]->fused->leaf != 0) << form.name << " " << slot;
        }
        int32_t held[3] = {4, 5, 6};
        Ending in{};
        in.a = 9;
        in.x = 0.25;
        setSequence(in.values, held, 3);
        const uint16_t id = ORX_CDR_ENCAPSULATION_ID_CDR2_LE;
        EXPECT_TRUE(write(fused, &in, id, 1, 256) == write(ordinary, &in, id, 1, 256)) << form.name;
    }
}

/* ---- Leaf programs of one step, alone or before their sequence --------------- */

/* A lead of members (a block, a run of each size class, a string alone or
 * after a run) and then nothing, a sequence of longs or one of long longs
 * (padded after its length word in XCDR1): a leaf program of one step,
 * or of one step and its sequence, is written at the top by one run of
 * its own. */
struct Pair {
    int64_t ll;
    int32_t w[3];
    uint8_t o;
    char *text;
    SampleSequence values;
};

struct PairCase {
    const char *name;
    /* Of "ll", "w1", "w3", "o", "text", in this order. */
    std::vector<std::string> lead;
};

class XCdrFusedPairs : public XCdrFusedProgram, public ::testing::WithParamInterface<PairCase> {
protected:
    /* The members of a Pair read back, the sequence's elements of
     * elementSize bytes included. */
    static std::string content(const Pair &p, uint32_t elementSize)
    {
        std::string out((const char *)&p.ll, offsetof(Pair, text) - offsetof(Pair, ll));
        out += "|" + (p.text != nullptr ? std::string(p.text) : std::string("(null)"));
        out += "|" + std::to_string(p.values.length) + ":";
        if (p.values.contiguous_buffer != nullptr) {
            out.append((const char *)p.values.contiguous_buffer, (size_t)p.values.length * elementSize);
        }
        return out;
    }

    /* bytes read back, cut at every length, by both executors into a
     * reader's sample (a string block and an element buffer of the
     * bounds): the same verdict (true only uncut), end and members. */
    void readsBackAsTheOrdinaryExecutor(const std::vector<uint8_t> &bytes, uint32_t phase, uint32_t tail,
                                        const std::string &at)
    {
        for (uint32_t length = 0; length <= bytes.size(); ++length) {
            bool ok[2];
            size_t end[2];
            std::string members[2];
            for (int k = 0; k < 2; ++k) {
                char block[ENDING_BOUND + 1];
                memset(block, 0, sizeof(block));
                uint64_t buffer[ENDING_BOUND];
                memset(buffer, 0x5a, sizeof(buffer));
                Pair out;
                memset(&out, 0, sizeof(out));
                out.text = block;
                setSequence(out.values, (uint8_t *)buffer, 0);
                out.values.maximum = ENDING_BOUND;
                ok[k] = readPlaced(k == 0 ? fused : ordinary, bytes, phase, length, &out, &end[k]);
                members[k] = content(out, tail);
            }
            const std::string cut = at + " read length " + std::to_string(length);
            EXPECT_EQ(length == bytes.size(), ok[0]) << cut;
            EXPECT_EQ(ok[1], ok[0]) << cut;
            EXPECT_EQ(end[1], end[0]) << cut;
            EXPECT_EQ(members[1], members[0]) << cut;
        }
    }
};

/* In both versions and byte orders, from every alignment phase (counted
 * from the window's start, or from the header's end at every phase in
 * memory), into every room up to past the sample (short windows cut at
 * every byte, one that ends exactly at the sample's end), for an empty
 * and a full sequence and a string that reaches its bound or is null: the
 * same verdict, bytes and stream state as the ordinary executor, and
 * nothing written past the window; and what was written read back as the
 * ordinary executor reads it. */
TEST_P(XCdrFusedPairs, WriteAsTheOrdinaryExecutorsAtEveryPhaseAndRoom)
{
    const uint16_t ids[] = {ORX_CDR_ENCAPSULATION_ID_CDR_LE, ORX_CDR_ENCAPSULATION_ID_CDR_BE,
                            ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE};
    for (const uint32_t tail : {0u, 4u, 8u}) {
        std::vector<sampletype::MemberSpec> members;
        for (const std::string &m : GetParam().lead) {
            if (m == "ll") members.push_back(b.member("ll", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Pair, ll)));
            if (m == "w1") members.push_back(b.member("w", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, w)));
            if (m == "w3") {
                members.push_back(b.member("w", b.array(Builder::prim(ORX_CDR_TK_LONG), {3}), offsetof(Pair, w)));
            }
            if (m == "o") members.push_back(b.member("o", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Pair, o)));
            if (m == "text") members.push_back(b.member("text", b.string(ENDING_BOUND), offsetof(Pair, text)));
        }
        if (tail != 0) {
            members.push_back(b.member(
                "values",
                generatedSequence(b, Builder::prim(tail == 4 ? ORX_CDR_TK_LONG : ORX_CDR_TK_LONGLONG), ENDING_BOUND),
                offsetof(Pair, values)));
        }
        twins(b.structType("Pair", sizeof(Pair), ORX_CDR_EXTENSIBILITY_FINAL, members));
        if (HasFatalFailure()) return;
        uint64_t elements[ENDING_BOUND];
        for (uint32_t i = 0; i < ENDING_BOUND; ++i) elements[i] = 0x3132333435363738ull + 0x0101010101010101ull * i;
        Pair in{};
        in.ll = 0x0102030405060708LL;
        in.w[0] = 0x090a0b0c;
        in.w[1] = 0x0d0e0f10;
        in.w[2] = 0x11121314;
        in.o = 0x15;
        /* Within the bound of ENDING_BOUND with its terminator, one past,
         * and a null string (measured before anything is written). */
        for (const char *chars : {"", "named", "toolong", static_cast<const char *>(nullptr)}) {
            char text[8];
            strcpy(text, chars != nullptr ? chars : "");
            in.text = chars != nullptr ? text : nullptr;
            for (const uint32_t count : {0u, ENDING_BOUND}) {
                setSequence(in.values, (uint8_t *)elements, count);
                for (const uint16_t id : ids) {
                    for (uint32_t p = 0; p < 16; ++p) {
                        const uint32_t phase = p % 8;
                        const bool afterHeader = p >= 8;
                        const std::string at = std::string(GetParam().name) + " tail " + std::to_string(tail) +
                                               " text " + (chars != nullptr ? chars : "(null)") + " count " +
                                               std::to_string(count) + " id " + std::to_string(id) + " phase " +
                                               std::to_string(phase) + (afterHeader ? " origin after header" : "");
                        const uint8_t native = ORX_CDR_NATIVE_ENDIANNESS;
                        const Written w = write(ordinary, &in, id, phase, 256, native, afterHeader);
                        for (uint32_t room = 0; room <= w.bytes.size() + 1; ++room) {
                            const Written f = write(fused, &in, id, phase, room, native, afterHeader);
                            EXPECT_TRUE(f == write(ordinary, &in, id, phase, room, native, afterHeader))
                                << at << " room " << room;
                            EXPECT_TRUE(f.windowKept) << at << " room " << room;
                        }
                        if (w.ok && !afterHeader) readsBackAsTheOrdinaryExecutor(w.bytes, phase, tail, at);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneStepLeads, XCdrFusedPairs,
    ::testing::Values(PairCase{"Octet", {"o"}}, PairCase{"Long", {"w1"}}, PairCase{"LongLong", {"ll"}},
                      PairCase{"ThreeLongs", {"w3"}}, PairCase{"LongLongAndLongs", {"ll", "w3"}},
                      PairCase{"LongsAndOctet", {"w3", "o"}}, PairCase{"Text", {"text"}},
                      PairCase{"LongAndText", {"w1", "text"}}, PairCase{"LongLongAndText", {"ll", "text"}},
                      PairCase{"OctetAndText", {"o", "text"}}),
    [](const ::testing::TestParamInfo<PairCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* A string alone or before a sequence, with or without a long before it
 * on the wire (one step with it), whose pointer lies at each pointer place of the first
 * 64 bytes of the sample and one past them (the one-step top write is
 * compiled for each of the first and reads the place from the program
 * for the others); the other places hold another string, so that a wrong
 * place shows in the bytes. */
struct Places {
    char *text[9];
    int32_t lead;
    SampleSequence values;
};

TEST_F(XCdrFusedProgram, StringsAtEveryPlaceWriteAsTheOrdinaryExecutorIntoEveryRoom)
{
    const uint16_t ids[] = {ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE};
    char other[] = "other";
    char placed[] = "placed";
    uint32_t elements[ENDING_BOUND] = {0x01020304u, 0x05060708u, 0x090a0b0cu, 0x0d0e0f10u, 0x11121314u, 0x15161718u};
    for (uint32_t place = 0; place < 9; ++place) {
        for (const bool lead : {false, true}) {
            for (const bool sequence : {false, true}) {
                std::vector<sampletype::MemberSpec> members;
                if (lead) members.push_back(b.member("lead", Builder::prim(ORX_CDR_TK_LONG), offsetof(Places, lead)));
                members.push_back(
                    b.member("text", b.string(ENDING_BOUND + 1), offsetof(Places, text) + place * sizeof(char *)));
                if (sequence) {
                    members.push_back(b.member("values",
                                               generatedSequence(b, Builder::prim(ORX_CDR_TK_LONG), ENDING_BOUND),
                                               offsetof(Places, values)));
                }
                twins(b.structType("Places", sizeof(Places), ORX_CDR_EXTENSIBILITY_FINAL, members));
                if (HasFatalFailure()) return;
                ASSERT_NE(nullptr, fused->serialize[6]->fused) << "place " << place;
                Places in{};
                for (char *&t : in.text) t = other;
                in.lead = 0x5a5b5c5d;
                setSequence(in.values, (uint8_t *)elements, ENDING_BOUND);
                for (char *chars : {placed, static_cast<char *>(nullptr)}) {
                    in.text[place] = chars;
                    for (const uint16_t id : ids) {
                        const std::string at = "place " + std::to_string(place) + (lead ? " lead" : "") +
                                               (sequence ? " sequence" : "") + (chars != nullptr ? "" : " null") +
                                               " id " + std::to_string(id);
                        const Written w = write(ordinary, &in, id, 0, 256, ORX_CDR_NATIVE_ENDIANNESS, true);
                        EXPECT_TRUE(w.ok) << at;
                        /* Short rooms, and one past the largest sample, which the
                         * one-step write alone takes. */
                        for (uint32_t room = 0; room <= w.bytes.size() + 64; ++room) {
                            EXPECT_TRUE(write(fused, &in, id, 0, room, ORX_CDR_NATIVE_ENDIANNESS, true) ==
                                        write(ordinary, &in, id, 0, room, ORX_CDR_NATIVE_ENDIANNESS, true))
                                << at << " room " << room;
                        }
                    }
                }
            }
        }
    }
}

/* ---- The room counted for the largest sample of a type ------------------------ */

/* An octet or a long long (or none) before one string or sequence at its
 * bound; a long long in the host's order before a string shares its
 * step. */
struct Last {
    uint8_t lead;
    char *text;
    SampleSequence values;
    int64_t wide;
};

struct LastMember {
    const char *name;
    ORXCdrExtensibilityKind ext;
    uint16_t id;
    bool lead;
    /* 0: the string; else the size of the sequence's elements. */
    uint32_t elementSize;
    /* The lead is a long long (lead true). */
    bool wideLead = false;
};

class XCdrFusedLargest : public XCdrFusedProgram, public ::testing::WithParamInterface<LastMember> {};

/* From every alignment phase and into every room up to past the largest
 * size the fused program counts for the type (from which on it checks the
 * room once for the whole sample): what is written is the ordinary
 * executor's, nothing past the window, and never more than that size,
 * which some phase comes within a padding of. */
TEST_P(XCdrFusedLargest, SamplesAtTheirBoundsFitTheRoomCountedForThem)
{
    const LastMember m = GetParam();
    const uint32_t bound = 9;
    const ORXCdrTCKind kinds[9] = {ORX_CDR_TK_NULL, ORX_CDR_TK_OCTET, ORX_CDR_TK_SHORT,
                                   ORX_CDR_TK_NULL, ORX_CDR_TK_LONG,  ORX_CDR_TK_NULL,
                                   ORX_CDR_TK_NULL, ORX_CDR_TK_NULL,  ORX_CDR_TK_DOUBLE};
    const auto tail = m.elementSize == 0
                          ? b.member("text", b.string(bound), offsetof(Last, text))
                          : b.member("values", generatedSequence(b, Builder::prim(kinds[m.elementSize]), bound),
                                     offsetof(Last, values));
    const auto lead = m.wideLead ? b.member("wide", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Last, wide))
                                 : b.member("lead", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Last, lead));
    const ORXCdrTypeCode *tc = m.lead ? b.structType("Last", sizeof(Last), m.ext, {lead, tail})
                                      : b.structType("Last", sizeof(Last), m.ext, {tail});
    twins(tc);
    if (HasFatalFailure()) return;
    const int slot = 4 * ((m.id & 1u) != 0 ? 1 : 0) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(m.id) ? 1 : 0);
    ASSERT_NE(nullptr, fused->serialize[slot]->fused);
    const uint64_t largest = fused->serialize[slot]->fused->largestTop;
    ASSERT_LT(largest, 256u);
    char text[bound + 1];
    memset(text, 't', bound);
    text[bound] = 0;
    uint64_t elements[bound];
    for (uint32_t i = 0; i < bound; ++i) elements[i] = 0x0101010101010101ull * (i + 1);
    Last in{};
    in.lead = 0x5c;
    in.wide = 0x0102030405060708LL;
    in.text = text;
    setSequence(in.values, (uint8_t *)elements, bound);
    size_t most = 0;
    for (uint32_t phase = 0; phase < 8; ++phase) {
        for (uint32_t room = 0; room <= largest + 8; ++room) {
            const Written w = write(fused, &in, m.id, phase, room);
            EXPECT_TRUE(w == write(ordinary, &in, m.id, phase, room)) << "phase " << phase << " room " << room;
            EXPECT_TRUE(w.windowKept) << "phase " << phase << " room " << room;
            if (w.ok) most = std::max(most, w.bytes.size());
        }
    }
    /* Counted at its largest, padding that follows a DHEADER or a length
     * word (4-aligned already) is the only room never written. */
    EXPECT_LE(most, largest);
    EXPECT_LE(largest, most + (m.wideLead ? 7u : (m.lead ? 6u : 3u)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFrameAndByteOrder, XCdrFusedLargest,
    ::testing::Values(
        LastMember{"FinalString", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, 0},
        LastMember{"FinalStringBe", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, false, 0},
        LastMember{"FinalOctetString", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, 0},
        LastMember{"FinalLongLongString", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, 0, true},
        LastMember{"FinalLongLongStringXcdr1", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_LE, true, 0,
                   true},
        LastMember{"AppendableLongLongStringBe", ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE,
                   true, 0, true},
        LastMember{"AppendableLongLongString", ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true,
                   0, true},
        LastMember{"FinalShorts", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, 2},
        LastMember{"FinalDoublesXcdr1", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_LE, false, 8},
        LastMember{"FinalDoublesXcdr1Be", ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_BE, false, 8},
        LastMember{"AppendableOctets", ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, 1},
        LastMember{"AppendableOctetLongs", ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true, 4},
        LastMember{"MutableString", ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, 0},
        LastMember{"MutableShortsBe", ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, false, 2},
        LastMember{"MutableOctetDoubles", ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, 8}),
    [](const ::testing::TestParamInfo<LastMember> &caseInfo) { return std::string(caseInfo.param.name); });

std::vector<uint8_t> fromHex(const char *text)
{
    std::vector<uint8_t> out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

/* ---- Members that follow each other in memory and on the wire ----------------- */

/* No gaps in memory; on the wire x moves up to 4 bytes under XCDR2, and the
 * values of one size are reversed together in the other byte order. */
struct Packed {
    int32_t a;
    int32_t b;
    int16_t c;
    int16_t d;
    double x;
    uint8_t e;
    uint8_t f;
    uint16_t g;
    int32_t h;
};

/* The values of a Packed, without the padding in front of x. */
std::vector<uint8_t> valuesOf(const Packed &p)
{
    std::vector<uint8_t> out((const uint8_t *)&p, (const uint8_t *)&p + offsetof(Packed, d) + 2);
    out.insert(out.end(), (const uint8_t *)&p.x, (const uint8_t *)(&p + 1));
    return out;
}

TEST_F(XCdrFusedProgram, NeighbouringMembersWriteAndReadAsTheOrdinaryExecutors)
{
    const ORXCdrTypeCode *tc = b.structType("Packed", sizeof(Packed), ORX_CDR_EXTENSIBILITY_FINAL,
                                            {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Packed, a)),
                                             b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Packed, b)),
                                             b.member("c", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Packed, c)),
                                             b.member("d", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Packed, d)),
                                             b.member("x", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Packed, x)),
                                             b.member("e", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Packed, e)),
                                             b.member("f", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Packed, f)),
                                             b.member("g", Builder::prim(ORX_CDR_TK_USHORT), offsetof(Packed, g)),
                                             b.member("h", Builder::prim(ORX_CDR_TK_LONG), offsetof(Packed, h))});
    twins(tc);
    if (HasFatalFailure()) return;
    Packed in{};
    in.a = 0x01020304;
    in.b = 0x05060708;
    in.c = 0x090a;
    in.d = 0x0b0c;
    in.x = -1.25;
    in.e = 0x0d;
    in.f = 0x0e;
    in.g = 0x0f10;
    in.h = 0x11121314;
    /* XCDR1 little endian with the stream's origin at the header: x is
     * aligned to 8 where it stands, so no byte of padding. */
    const std::vector<uint8_t> cdrLe =
        fromHex("00010000 04030201 08070605 0a09 0c0b 000000000000f4bf 0d 0e 100f 14131211");
    const uint16_t ids[] = {ORX_CDR_ENCAPSULATION_ID_CDR_LE, ORX_CDR_ENCAPSULATION_ID_CDR_BE,
                            ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE};
    for (const uint16_t id : ids) {
        const int slot = 4 * ((id & 1u) != 0 ? 1 : 0) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
        EXPECT_NE(nullptr, fused->serialize[slot]->fused) << id;
        for (uint32_t phase = 0; phase < 8; ++phase) {
            const Written w = write(fused, &in, id, phase, 128);
            ASSERT_TRUE(w.ok) << id << " phase " << phase;
            EXPECT_TRUE(w == write(ordinary, &in, id, phase, 128)) << id << " phase " << phase;
            if (id == ORX_CDR_ENCAPSULATION_ID_CDR_LE && phase == 0) {
                EXPECT_EQ(cdrLe, w.bytes);
            }
            /* Read back by both, then with the data cut short at every
             * length: the same verdict, position and sample. */
            for (uint32_t length = (uint32_t)w.bytes.size() + 1; length-- > 0;) {
                Packed out[2];
                bool ok[2];
                size_t end[2];
                int k = 0;
                for (const ORXXCdrInterpreterPrograms *set : {fused, ordinary}) {
                    memset(&out[k], 0, sizeof(Packed));
                    ok[k] = readPlaced(set, w.bytes, phase, length, &out[k], &end[k]);
                    ++k;
                }
                EXPECT_EQ(length == w.bytes.size(), ok[0]) << id << " phase " << phase << " length " << length;
                EXPECT_EQ(ok[1], ok[0]) << id << " phase " << phase << " length " << length;
                EXPECT_EQ(end[1], end[0]) << id << " phase " << phase << " length " << length;
                EXPECT_EQ(valuesOf(out[1]), valuesOf(out[0])) << id << " phase " << phase << " length " << length;
                if (ok[0]) {
                    EXPECT_EQ(valuesOf(in), valuesOf(out[0])) << id << " phase " << phase;
                }
            }
        }
    }
}

/* ---- A string after the members before it ---------------------------------------- */

/* Members of fixed size before a string, then an octet and a long after
 * it: the string's length word starts 4-aligned wherever the sample lies
 * only when the block before it starts aligned to at least 4 and ends on
 * a multiple of 4, which the fused form relies on to leave out the
 * padding; the other leads end where padding may be due. A lead that is
 * one run of 4 to 64 bytes shares the string's step (its room, or its
 * bytes and the length word, checked as one; its copy chosen by its size
 * class), met inside each class, at its edges and just past them. */
struct Lead {
    int64_t ll;
    int32_t l;
    int16_t s1;
    int16_t s2;
    uint8_t o[4];
    int32_t w[17];
    char *text;
    uint8_t tail;
    int32_t after;
};

struct LeadCase {
    const char *name;
    /* Of "ll", "l", "s1", "s2", "o" (the four octets), "wN" (N longs), in
     * this order. */
    std::vector<std::string> lead;
};

class XCdrFusedStringLeads : public XCdrFusedProgram, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(XCdrFusedStringLeads, WriteAndReadAsTheOrdinaryExecutorsAtEveryPhaseAndCut)
{
    const uint16_t ids[] = {ORX_CDR_ENCAPSULATION_ID_CDR_LE, ORX_CDR_ENCAPSULATION_ID_CDR_BE,
                            ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE};
    for (const ORXCdrExtensibilityKind ext :
         {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
        std::vector<sampletype::MemberSpec> members;
        for (const std::string &m : GetParam().lead) {
            if (m == "ll") members.push_back(b.member("ll", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Lead, ll)));
            if (m == "l") members.push_back(b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Lead, l)));
            if (m == "s1") members.push_back(b.member("s1", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Lead, s1)));
            if (m == "s2") members.push_back(b.member("s2", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Lead, s2)));
            if (m == "o") {
                members.push_back(b.member("o", b.array(Builder::prim(ORX_CDR_TK_OCTET), {4}), offsetof(Lead, o)));
            }
            if (m[0] == 'w') {
                const uint32_t count = (uint32_t)std::stoul(m.substr(1));
                members.push_back(b.member("w", b.array(Builder::prim(ORX_CDR_TK_LONG), {count}), offsetof(Lead, w)));
            }
        }
        members.push_back(b.member("text", b.string(20), offsetof(Lead, text)));
        members.push_back(b.member("tail", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Lead, tail)));
        members.push_back(b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(Lead, after)));
        twins(b.structType("Lead", sizeof(Lead), ext, members));
        if (HasFatalFailure()) return;
        Lead in{};
        in.ll = 0x0102030405060708LL;
        in.l = 0x090a0b0c;
        in.s1 = 0x0d0e;
        in.s2 = 0x0f10;
        memcpy(in.o, "\x11\x12\x13\x14", 4);
        for (uint32_t i = 0; i < 17; ++i) in.w[i] = (int32_t)(0x20212223u + 0x01010101u * i);
        in.tail = 0x15;
        in.after = 0x16171819;
        /* Empty, short, and one below the bound of 20 with the terminator. */
        for (const char *chars : {"", "lead-in", "nineteen-characters"}) {
            char text[20];
            strcpy(text, chars);
            in.text = text;
            for (const uint16_t id : ids) {
                const bool xcdr2 = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id);
                const int slot = 4 * ((id & 1u) != 0 ? 1 : 0) + 2 * (xcdr2 ? 1 : 0);
                const std::string at =
                    std::string(GetParam().name) + " ext " + std::to_string(ext) + " id " + std::to_string(id);
                EXPECT_EQ(ext != ORX_CDR_EXTENSIBILITY_MUTABLE || xcdr2, fused->serialize[slot]->fused != nullptr)
                    << at;
                for (uint32_t phase = 0; phase < 8; ++phase) {
                    const Written w = write(fused, &in, id, phase, 256);
                    ASSERT_TRUE(w.ok) << at << " phase " << phase;
                    EXPECT_TRUE(w == write(ordinary, &in, id, phase, 256)) << at << " phase " << phase;
                    writesFromTheHeaderEnd(fused, ordinary, &in, id, phase, w.bytes.size(),
                                           at + " phase " + std::to_string(phase));
                    for (uint32_t length = (uint32_t)w.bytes.size() + 1; length-- > 0;) {
                        Lead out[2];
                        char blocks[2][21];
                        bool ok[2];
                        size_t end[2];
                        for (int k = 0; k < 2; ++k) {
                            memset(&out[k], 0, sizeof(Lead));
                            memset(blocks[k], 0, sizeof(blocks[k]));
                            out[k].text = blocks[k];
                            ok[k] = readPlaced(k == 0 ? fused : ordinary, w.bytes, phase, length, &out[k], &end[k]);
                        }
                        const std::string cut =
                            at + " phase " + std::to_string(phase) + " length " + std::to_string(length);
                        /* An XCDR1 appendable sample may end after any member. */
                        if (length == w.bytes.size() || ext == ORX_CDR_EXTENSIBILITY_FINAL) {
                            EXPECT_EQ(length == w.bytes.size(), ok[0]) << cut;
                        }
                        EXPECT_EQ(ok[1], ok[0]) << cut;
                        EXPECT_EQ(end[1], end[0]) << cut;
                        EXPECT_EQ(0, memcmp(&out[0], &out[1], offsetof(Lead, text))) << cut;
                        EXPECT_EQ(std::string(blocks[1]), std::string(blocks[0])) << cut;
                        EXPECT_EQ(out[1].tail, out[0].tail) << cut;
                        EXPECT_EQ(out[1].after, out[0].after) << cut;
                        if (ok[0] && length == w.bytes.size()) {
                            EXPECT_STREQ(text, blocks[0]) << cut;
                            EXPECT_EQ(in.after, out[0].after) << cut;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AlignedAndUnalignedEnds, XCdrFusedStringLeads,
    ::testing::Values(LeadCase{"Nothing", {}}, LeadCase{"Long", {"l"}}, LeadCase{"LongLong", {"ll"}},
                      LeadCase{"LongAndShort", {"l", "s1"}}, LeadCase{"TwoShorts", {"s1", "s2"}},
                      LeadCase{"FourOctets", {"o"}}, LeadCase{"LongLongLongShortShort", {"ll", "l", "s1", "s2"}},
                      LeadCase{"LongOctets", {"l", "o"}}, LeadCase{"ThreeLongsAfterALongLong", {"ll", "w3"}},
                      LeadCase{"TwoLongs", {"w2"}}, LeadCase{"ThreeLongs", {"w3"}}, LeadCase{"FourLongs", {"w4"}},
                      LeadCase{"FiveLongs", {"w5"}}, LeadCase{"SixLongs", {"w6"}}, LeadCase{"EightLongs", {"w8"}},
                      LeadCase{"NineLongs", {"w9"}}, LeadCase{"TwelveLongs", {"w12"}},
                      LeadCase{"SixteenLongs", {"w16"}}, LeadCase{"SeventeenLongs", {"w17"}}),
    [](const ::testing::TestParamInfo<LeadCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- Runs of every length ------------------------------------------------------ */

/* A run of lead + count octets and a string of count - 1 characters: the
 * runs a block and a string copy in line come in size classes (up to 4, 8,
 * 16, 32 and 64 bytes as overlapping moves, longer ones through the C
 * library), and each class is met at its edges. */
struct Runs {
    uint8_t lead;
    uint8_t octets[100];
    char *text;
};

class XCdrFusedRuns : public XCdrFusedProgram, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(XCdrFusedRuns, CopyEveryByteOfTheirRunsAndNothingAround)
{
    const uint32_t count = GetParam();
    const ORXCdrTypeCode *tc =
        b.structType("Runs", sizeof(Runs), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("lead", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Runs, lead)),
                      b.member("octets", b.array(Builder::prim(ORX_CDR_TK_OCTET), {count}), offsetof(Runs, octets)),
                      b.member("text", b.string(100), offsetof(Runs, text))});
    twins(tc);
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, fused->serialize[4 + 2]->fused);
    ASSERT_NE(nullptr, fused->deserialize[4 + 2]->fused);
    char text[101];
    for (uint32_t i = 0; i < count - 1; ++i) text[i] = (char)('a' + i % 26);
    text[count - 1] = 0;
    Runs in{};
    in.lead = 0xa5;
    for (uint32_t i = 0; i < sizeof(in.octets); ++i) in.octets[i] = (uint8_t)(i + 1);
    in.text = text;
    for (const uint16_t id : {ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE}) {
        for (uint32_t phase = 0; phase < 4; ++phase) {
            const Written w = write(fused, &in, id, phase, 256);
            ASSERT_TRUE(w.ok) << id << " phase " << phase;
            EXPECT_TRUE(w == write(ordinary, &in, id, phase, 256)) << id << " phase " << phase;
            /* Read into a sample filled with a marker: the octets past the
             * run and the bytes of the string's block past its terminator
             * keep it. */
            std::vector<char> bytes(phase + w.bytes.size());
            memcpy(bytes.data() + phase, w.bytes.data(), w.bytes.size());
            ORXCdrStream stream;
            ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
            stream.cursor = bytes.data() + phase;
            char block[120];
            memset(block, 0x5a, sizeof(block));
            Runs out;
            memset(&out, 0x5a, sizeof(out));
            out.text = block;
            ASSERT_TRUE(ORXXCdrInterpreter_deserializeSampleWithEncapsulation(fused, &out, &stream, nullptr))
                << id << " phase " << phase;
            EXPECT_EQ(bytes.data() + bytes.size(), stream.cursor) << id << " phase " << phase;
            EXPECT_EQ(in.lead, out.lead);
            EXPECT_EQ(0, memcmp(in.octets, out.octets, count)) << id << " phase " << phase;
            if (count < sizeof(out.octets)) {
                EXPECT_EQ(0x5a, out.octets[count]) << id << " phase " << phase;
            }
            EXPECT_EQ(block, out.text);
            EXPECT_STREQ(text, block) << id << " phase " << phase;
            EXPECT_EQ(0x5a, block[count]) << id << " phase " << phase;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SizeClassEdges, XCdrFusedRuns,
                         ::testing::Values(1u, 2u, 3u, 4u, 6u, 7u, 8u, 14u, 15u, 16u, 30u, 31u, 32u, 33u, 47u, 62u, 63u,
                                           64u, 65u, 100u));

/* ---- A string read into a slot that already holds a block ------------------- */

struct Texts {
    char *bounded;
    char *unbounded;
    int32_t n;
};

/* A bounded string goes into the block its slot holds; an unbounded one
 * gets a block of the received size, the old one freed, as the ordinary
 * reader does (a longer string read into the old short block would
 * overrun it). */
TEST_F(XCdrFusedProgram, StringsAreReadIntoTheBlocksTheOrdinaryReaderChooses)
{
    const ORXCdrTypeCode *tc = b.structType("Texts", sizeof(Texts), ORX_CDR_EXTENSIBILITY_FINAL,
                                            {b.member("bounded", b.string(NAME_BOUND), offsetof(Texts, bounded)),
                                             b.member("unbounded", b.string(), offsetof(Texts, unbounded)),
                                             b.member("n", Builder::prim(ORX_CDR_TK_LONG), offsetof(Texts, n))});
    twins(tc);
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, fused->deserialize[4 + 2]->fused);
    char shortText[] = "abc";
    char longText[] = "a string longer than the old block";
    Texts in{shortText, longText, 7};
    const Written w = write(fused, &in, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 256);
    ASSERT_TRUE(w.ok);
    for (const ORXXCdrInterpreterPrograms *set : {fused, ordinary}) {
        char boundedBlock[NAME_BOUND + 1] = "";
        Texts out{boundedBlock, (char *)ORXXCdrHeap_allocateWithAllocKind(4, ORX_OSAPI_ALLOC_KIND_STRING), 0};
        ASSERT_NE(nullptr, out.unbounded);
        std::vector<char> bytes(w.bytes.begin(), w.bytes.end());
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
        ASSERT_TRUE(ORXXCdrInterpreter_deserializeSampleWithEncapsulation(set, &out, &stream, nullptr));
        EXPECT_EQ(boundedBlock, out.bounded) << (set == fused ? "fused" : "ordinary");
        EXPECT_STREQ(shortText, out.bounded);
        EXPECT_STREQ(longText, out.unbounded);
        EXPECT_EQ(7, out.n);
        out.bounded = nullptr;
        sampletype::releaseSample(tc, &out);
    }
}

struct Named {
    char *name;
    int32_t n;
};

/* A string is measured without reading a byte past those its bound lets a
 * writer look at: each string ends on the last byte of a page whose next
 * page cannot be read, so that a scan past its terminator faults; one a
 * character too long is its bound's bytes and the terminator's place, all
 * characters, up to that end. Every length up to past the blocks the fused
 * writer scans itself puts the string at every address phase; the bounds
 * lie on either side of the blocks' edges, past them, and there is none. */
TEST_F(XCdrFusedProgram, StringsOfEveryLengthAndAddressAreMeasuredWithinTheirBytes)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    char *pages = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, (void *)pages);
    ASSERT_EQ(0, mprotect(pages + page, page, PROT_NONE));
    char *const end = pages + page;
    const uint32_t bounds[] = {15, 16, 31, 32, 33, 47, 48, 63, 64, 70, ORX_CDR_STRING_DEFAULT_BOUND};
    const uint16_t ids[] = {ORX_CDR_ENCAPSULATION_ID_CDR2_LE, ORX_CDR_ENCAPSULATION_ID_CDR_BE};
    for (const uint32_t bound : bounds) {
        const ORXCdrTypeCode *tc = b.structType("Named", sizeof(Named), ORX_CDR_EXTENSIBILITY_FINAL,
                                                {b.member("name", b.string(bound), offsetof(Named, name)),
                                                 b.member("n", Builder::prim(ORX_CDR_TK_LONG), offsetof(Named, n))});
        twins(tc);
        if (HasFatalFailure()) break;
        ASSERT_NE(nullptr, fused->serialize[4 + 2]->fused);
        /* length bound + 1: too long by one. */
        for (uint32_t length = 0; length <= 100 && length <= bound + 1; ++length) {
            memset(pages, 'x', page);
            if (length <= bound) end[-1] = 0;
            Named in{length <= bound ? end - 1 - length : end - length, 7};
            for (const uint16_t id : ids) {
                const Written f = write(fused, &in, id, 0, 256);
                const Written o = write(ordinary, &in, id, 0, 256);
                EXPECT_EQ(length <= bound, f.ok) << "bound " << bound << ", length " << length;
                EXPECT_TRUE(f == o) << "bound " << bound << ", length " << length << ", id " << id;
            }
        }
    }
    munmap(pages, 2 * page);
}

/* ---- Mutable: the bytes, and members found by id ------------------------------ */

struct Small {
    int16_t s;
    uint8_t o;
    int32_t l;
    SampleSequence shorts;
};

ORXCdrTypeCode *smallType(Builder &b)
{
    return b.structType("Small", sizeof(Small), ORX_CDR_EXTENSIBILITY_MUTABLE,
                        {b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Small, s)),
                         b.member("o", Builder::prim(ORX_CDR_TK_OCTET), offsetof(Small, o)),
                         b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Small, l)),
                         b.member("shorts", b.sequence(Builder::prim(ORX_CDR_TK_SHORT), 4), offsetof(Small, shorts))});
}

TEST_F(XCdrFusedProgram, MutableMembersCarryTheirHeadersAndANextIntForTwoByteSequences)
{
    const ORXCdrTypeCode *tc = smallType(b);
    twins(tc);
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, fused->serialize[4 + 2]->fused);
    int16_t shorts[3] = {0x0102, 0x0304, 0x0506};
    Small s{};
    s.s = 0x1122;
    s.o = 0x33;
    s.l = 0x44556677;
    setSequence(s.shorts, shorts, 3);
    /* Header PL_CDR2_LE; DHEADER 42; s: LC 1 id 0, 2 bytes, 2 of padding;
     * o: LC 0 id 1, 1 byte, 3 of padding; l: LC 2 id 2; shorts: LC 4 id 3,
     * NEXTINT 10 (length word and three values). */
    const std::vector<uint8_t> expected = fromHex("000b0000 2a000000"
                                                  " 00000010 2211 0000"
                                                  " 01000000 33 000000"
                                                  " 02000020 77665544"
                                                  " 03000040 0a000000 03000000 0201 0403 0605");
    for (const ORXXCdrInterpreterPrograms *set : {fused, ordinary}) {
        const Written w = write(set, &s, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE, 0, 256);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(expected, w.bytes);
    }
}

TEST_F(XCdrFusedProgram, MutableMembersAreFoundInAnyOrderAndUnknownOnesSkipped)
{
    const ORXCdrTypeCode *tc = smallType(b);
    twins(tc);
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, fused->deserialize[4 + 2]->fused);
    struct Case {
        const char *what;
        const char *hex;
        bool ok;
    };
    const Case cases[] = {
        {"reversed, with an unknown member of id 50",
         "000b0000 2e000000"
         " 03000040 06000000 01000000 0201 0000"
         " 32000020 ffffffff"
         " 02000020 77665544"
         " 01000000 33 000000"
         " 00000010 2211",
         true},
        {"an unknown member that must be understood", "000b0000 08000000 320000a0 ffffffff", false},
        {"a member longer than the DHEADER's window", "000b0000 06000000 02000020 77665544", false},
        {"data that ends inside the DHEADER's window", "000b0000 08000000 02000020 7766", false},
        {"only padding after the last member", "000b0000 08000000 00000010 2211 0000", true},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> bytes = fromHex(c.hex);
        Small results[2];
        bool oks[2];
        size_t ends[2];
        int k = 0;
        for (const ORXXCdrInterpreterPrograms *set : {fused, ordinary}) {
            Small &into = results[k];
            memset(&into, 0, sizeof(into));
            std::vector<char> buffer(bytes.begin(), bytes.end());
            ORXCdrStream stream;
            ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
            stream.alignmentOrigin = buffer.data() + 4;
            oks[k] = ORXXCdrInterpreter_deserializeSampleWithEncapsulation(set, &into, &stream, nullptr) != 0;
            ends[k] = (size_t)(stream.cursor - buffer.data());
            ++k;
        }
        EXPECT_EQ(c.ok, oks[0]) << c.what;
        EXPECT_EQ(oks[1], oks[0]) << c.what;
        EXPECT_EQ(ends[1], ends[0]) << c.what;
        EXPECT_EQ(results[1].s, results[0].s) << c.what;
        EXPECT_EQ(results[1].l, results[0].l) << c.what;
        EXPECT_EQ(results[1].shorts.length, results[0].shorts.length) << c.what;
        if (c.ok && strncmp(c.what, "reversed", 8) == 0) {
            EXPECT_EQ(0x1122, results[0].s);
            EXPECT_EQ(0x33, results[0].o);
            EXPECT_EQ(0x44556677, results[0].l);
            ASSERT_EQ(1u, results[0].shorts.length);
            EXPECT_EQ(0x0102, ((int16_t *)results[0].shorts.contiguous_buffer)[0]);
        }
        for (Small &r : results) sampletype::releaseSample(tc, &r);
    }
}

/* ---- Sequence records read and sized in place ------------------------------ */

struct Held {
    int32_t head;
    SampleSequence values;    /* bound 8 */
    SampleSequence unbounded; /* sized exactly on reading */
};

/* Calls of the counted binding's callbacks. */
int g_sequenceCalls = 0;

void countedGetBuffer(void *result, void *sample, uint32_t *length, uint32_t offset, uint32_t index,
                      const ORXCdrTypeCode *tc, const ORXCdrTypeCodeMember *member, uint8_t allocate, void *user)
{
    ++g_sequenceCalls;
    ORXXCdrSequence_getMemberBuffer(result, sample, length, offset, index, tc, member, allocate, user);
}

void countedSetLength(void *result, uint8_t *failed, void *sample, uint32_t count, uint32_t offset,
                      const ORXCdrTypeCode *tc, const ORXCdrTypeCodeMember *member, uint8_t allocate, uint8_t exact,
                      uint8_t initialize, void *user)
{
    ++g_sequenceCalls;
    ORXXCdrSequence_setMemberElementCount(result, failed, sample, count, offset, tc, member, allocate, exact,
                                          initialize, user);
}

/* The caller's element arrays the records point at. */
struct HeldStore {
    int32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t unbounded[4] = {-1, -2, -3, -4};
    int32_t *pointers[8] = {};
};

/* How a case sets up the sample it writes, or the reader's sample. */
using HeldSetup = void (*)(Held &, HeldStore &);

struct RecordCase {
    const char *name;
    HeldSetup setup;
    bool ok;
    /* With a declared layout, the fused form used no callback. */
    bool inPlace;
};

std::string heldContent(const Held &h)
{
    auto seq = [](const SampleSequence &s) {
        std::string out = std::to_string(s.length) + ":";
        for (uint32_t i = 0; i < s.length && s.contiguous_buffer != nullptr; ++i) {
            int32_t v;
            memcpy(&v, s.contiguous_buffer + 4u * i, 4);
            out += std::to_string(v) + ",";
        }
        return out;
    };
    return std::to_string(h.head) + "|" + seq(h.values) + "|" + seq(h.unbounded);
}

class XCdrFusedSequenceRecords : public XCdrFusedProgram {
protected:
    /* Held with the generated binding, its callbacks counted, its layout
     * declared or not. */
    const ORXCdrTypeCode *heldType(bool declared)
    {
        access_ = ORXXCdr_g_sai_seq;
        access_.getSequenceBuffer = countedGetBuffer;
        access_.setSequenceLength = countedSetLength;
        access_.sequenceRecord.declared = declared ? 1 : 0;
        ORXCdrTypeCode *values = b.sequence(Builder::prim(ORX_CDR_TK_LONG), 8);
        ORXCdrTypeCode *unbounded = b.sequence(Builder::prim(ORX_CDR_TK_LONG), ORX_XCDR_UNBOUNDED_SIZE_DEFAULT);
        values->sampleAccessInfo = &access_;
        unbounded->sampleAccessInfo = &access_;
        return b.structType("Held", sizeof(Held), ORX_CDR_EXTENSIBILITY_FINAL,
                            {b.member("head", Builder::prim(ORX_CDR_TK_LONG), offsetof(Held, head)),
                             b.member("values", values, offsetof(Held, values)),
                             b.member("unbounded", unbounded, offsetof(Held, unbounded))});
    }

    ORXXCdrSampleAccessInfo access_{};
};

/* The written sample: 3 values and 2 unbounded ones. */
void writerHeld(Held &h, HeldStore &store)
{
    h.head = 42;
    setSequence(h.values, store.values, 3);
    setSequence(h.unbounded, store.unbounded, 2);
}

TEST_F(XCdrFusedSequenceRecords, AreWrittenInPlaceOnlyInThePlainCase)
{
    const RecordCase cases[] = {
        {"initialised", writerHeld, true, true},
        {"never initialised (an empty sequence)",
         [](Held &h, HeldStore &s) {
             writerHeld(h, s);
             h.values.init_magic = 0;
         },
         true, false},
        {"elements loaned one by one",
         [](Held &h, HeldStore &s) {
             writerHeld(h, s);
             for (uint32_t i = 0; i < 3; ++i) s.pointers[i] = &s.values[7 - i];
             h.values.discontiguous_buffer = (uint8_t **)s.pointers;
         },
         true, false},
        {"longer than its bound",
         [](Held &h, HeldStore &s) {
             writerHeld(h, s);
             h.values.length = 9;
             h.values.maximum = 9;
         },
         false, false},
        {"no buffer",
         [](Held &h, HeldStore &s) {
             writerHeld(h, s);
             h.values.contiguous_buffer = nullptr;
         },
         false, false},
    };
    for (bool declared : {true, false}) {
        const ORXCdrTypeCode *tc = heldType(declared);
        twins(tc);
        if (HasFatalFailure()) return;
        ASSERT_NE(nullptr, fused->serialize[4 + 2]->fused);
        for (const RecordCase &c : cases) {
            HeldStore store;
            Held h{};
            c.setup(h, store);
            g_sequenceCalls = 0;
            const Written f = write(fused, &h, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 128);
            const int calls = g_sequenceCalls;
            const Written o = write(ordinary, &h, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 128);
            EXPECT_EQ(c.ok, f.ok) << c.name;
            EXPECT_TRUE(f == o) << c.name << (declared ? "" : " (layout not declared)");
            EXPECT_EQ(declared && c.inPlace, calls == 0) << c.name << (declared ? "" : " (layout not declared)");
        }
    }
}

TEST_F(XCdrFusedSequenceRecords, AreSizedInPlaceOnlyWhenTheBindingWouldKeepTheirBuffer)
{
    /* Reader's samples, the data holding 3 values and 2 unbounded ones. */
    const RecordCase cases[] = {
        {"loaned buffers of room enough",
         [](Held &h, HeldStore &s) {
             setSequence(h.values, s.values, 0);
             h.values.maximum = 8;
             setSequence(h.unbounded, s.unbounded, 0);
             h.unbounded.maximum = 2;
         },
         true, true},
        {"a buffer too small",
         [](Held &h, HeldStore &s) {
             setSequence(h.values, s.values, 0);
             h.values.maximum = 2;
             setSequence(h.unbounded, s.unbounded, 2);
         },
         false, false},
        {"an absolute maximum below the count",
         [](Held &h, HeldStore &s) {
             setSequence(h.values, s.values, 0);
             h.values.maximum = 8;
             h.values.absolute_maximum = 2;
             setSequence(h.unbounded, s.unbounded, 2);
         },
         false, false},
        {"an unbounded sequence of another size (sized exactly by the binding)",
         [](Held &h, HeldStore &s) {
             setSequence(h.values, s.values, 0);
             h.values.maximum = 8;
             setSequence(h.unbounded, s.unbounded, 4);
         },
         true, false},
        {"never initialised (the binding allocates)", [](Held &, HeldStore &) {}, true, false},
        {"elements loaned one by one",
         [](Held &h, HeldStore &s) {
             for (uint32_t i = 0; i < 8; ++i) s.pointers[i] = &s.values[7 - i];
             setSequence(h.values, s.values, 0);
             h.values.maximum = 8;
             h.values.contiguous_buffer = nullptr;
             h.values.discontiguous_buffer = (uint8_t **)s.pointers;
             setSequence(h.unbounded, s.unbounded, 2);
         },
         true, false},
    };
    for (bool declared : {true, false}) {
        const ORXCdrTypeCode *tc = heldType(declared);
        twins(tc);
        if (HasFatalFailure()) return;
        ASSERT_NE(nullptr, fused->deserialize[4 + 2]->fused);
        HeldStore source;
        Held written{};
        writerHeld(written, source);
        const Written w = write(ordinary, &written, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 128);
        ASSERT_TRUE(w.ok);
        for (const RecordCase &c : cases) {
            std::string content[2];
            bool ok[2];
            size_t cursor[2];
            int calls = 0;
            for (int k = 0; k < 2; ++k) {
                HeldStore store;
                Held h{};
                c.setup(h, store);
                std::vector<char> bytes(w.bytes.begin(), w.bytes.end());
                ORXCdrStream stream;
                ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
                g_sequenceCalls = 0;
                ok[k] = ORXXCdrInterpreter_deserializeSampleWithEncapsulation(k == 0 ? fused : ordinary, &h, &stream,
                                                                              nullptr) != 0;
                if (k == 0) calls = g_sequenceCalls;
                cursor[k] = (size_t)(stream.cursor - bytes.data());
                if (h.values.discontiguous_buffer != nullptr) {
                    /* Elements read through the pointers, back to front. */
                    content[k] = std::to_string(h.values.length) + ":" + std::to_string(store.values[7]) + "," +
                                 std::to_string(store.values[6]) + "," + std::to_string(store.values[5]);
                } else {
                    content[k] = heldContent(h);
                }
                sampletype::releaseSample(tc, &h);
            }
            const std::string where = std::string(c.name) + (declared ? "" : " (layout not declared)");
            EXPECT_EQ(c.ok, ok[0]) << where;
            EXPECT_EQ(ok[1], ok[0]) << where;
            EXPECT_EQ(cursor[1], cursor[0]) << where;
            EXPECT_EQ(content[1], content[0]) << where;
            if (c.ok && c.inPlace) {
                EXPECT_EQ(heldContent(written), content[0]) << where;
            }
            EXPECT_EQ(declared && c.inPlace, calls == 0) << where;
        }
    }
}

/* ---- Content failures, optional members, allocation failures ----------------- */

TEST_F(XCdrFusedProgram, ContentFailuresAreReportedAsTheOrdinaryExecutorReportsThem)
{
    const ORXCdrTypeCode *tc = plainType(b, ORX_CDR_EXTENSIBILITY_APPENDABLE);
    twins(tc);
    if (HasFatalFailure()) return;
    PlainData longName, nullName, longSequence;
    memset(longName.text, 'x', NAME_BOUND + 1);
    nullName.sample.name = nullptr;
    double many[5] = {1, 2, 3, 4, 5};
    setSequence(longSequence.sample.doubles, many, 5);
    const struct {
        const char *what;
        const Plain *sample;
        bool ok;
    } cases[] = {
        {"a string one over its bound", &longName.sample, false},
        /* A null string goes out as an empty string without terminator. */
        {"a null string", &nullName.sample, true},
        {"a sequence over its bound", &longSequence.sample, false},
    };
    for (const auto &c : cases) {
        const size_t before = logLines();
        const Written f = write(fused, c.sample, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 512);
        const size_t fusedLines = logLines() - before;
        const Written o = write(ordinary, c.sample, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 512);
        EXPECT_EQ(c.ok, f.ok) << c.what;
        EXPECT_TRUE(f == o) << c.what;
        EXPECT_EQ(logLines() - before - fusedLines, fusedLines) << c.what << ": logged as often";
        if (!c.ok) {
            EXPECT_EQ(0, f.roomOnly) << c.what;
            EXPECT_NE(0u, fusedLines) << c.what;
        }
    }
}

/* An optional member is held through a pointer. */
struct WithOptional {
    int16_t s;
    uint8_t *o;
    int32_t l;
};

TEST_F(XCdrFusedProgram, AnOptionalMemberKeepsTheStructOnTheOrdinaryExecutor)
{
    for (ORXCdrExtensibilityKind ext : {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
        const ORXCdrTypeCode *tc = b.structType(
            ext == ORX_CDR_EXTENSIBILITY_FINAL ? "OptionalFinal" : "OptionalMutable", sizeof(WithOptional), ext,
            {b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(WithOptional, s)),
             b.member("o", Builder::prim(ORX_CDR_TK_OCTET), offsetof(WithOptional, o)).optional(),
             b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(WithOptional, l))});
        const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(tc, &props, SER_DESER);
        ASSERT_NE(nullptr, set);
        sets_.push_back(set);
        EXPECT_EQ(nullptr, set->serialize[4 + 2]->fused) << ext;
        EXPECT_EQ(nullptr, set->deserialize[4 + 2]->fused) << ext;
        uint8_t octet = 0x33;
        for (bool present : {true, false}) {
            WithOptional in{0x1122, present ? &octet : nullptr, 0x44556677};
            const Written w = write(set, &in, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 128);
            ASSERT_TRUE(w.ok) << ext << " " << present;
            std::vector<char> bytes(w.bytes.begin(), w.bytes.end());
            ORXCdrStream stream;
            ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
            stream.alignmentOrigin = bytes.data() + 4;
            WithOptional out{};
            ASSERT_TRUE(ORXXCdrInterpreter_deserializeSampleWithEncapsulation(set, &out, &stream, nullptr));
            EXPECT_EQ(in.s, out.s);
            EXPECT_EQ(in.l, out.l);
            ASSERT_EQ(present, out.o != nullptr) << ext;
            if (present) {
                EXPECT_EQ(0x33, *out.o);
            }
            sampletype::releaseSample(tc, &out);
        }
    }
}

TEST_F(XCdrFusedProgram, AllocationFailuresWhileBuildingLeaveWorkingPrograms)
{
    const ORXCdrTypeCode *tc = plainType(b, ORX_CDR_EXTENSIBILITY_MUTABLE);
    PlainData data;
    const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *reference = ORXXCdrInterpreterPrograms_new(tc, &props, SER_DESER);
    ASSERT_NE(nullptr, reference);
    sets_.push_back(reference);
    const Written expected = write(reference, &data.sample, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 512);
    ASSERT_TRUE(expected.ok);
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(tc, &props, SER_DESER);
        if (set == nullptr) return false;
        const Written w = write(set, &data.sample, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 0, 512);
        EXPECT_TRUE(w == expected);
        ORXXCdrInterpreterPrograms_delete(set);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* ---- The entry points' choice of program and run ------------------------------ */

/* Every id picks the program of its byte order and version, the ids after
 * the last XCDR2 one included. */
TEST_F(XCdrFusedProgram, EveryEncapsulationIdPicksTheProgramOfItsByteOrderAndVersion)
{
    twins(plainType(b, ORX_CDR_EXTENSIBILITY_APPENDABLE));
    if (HasFatalFailure()) return;
    for (int slot = 0; slot < 8; slot += 2) {
        ASSERT_NE(nullptr, fused->serialize[slot]);
        ASSERT_NE(nullptr, fused->deserialize[slot]);
        for (int other = 0; other < slot; other += 2) ASSERT_NE(fused->serialize[other], fused->serialize[slot]);
    }
    for (uint32_t id = 0; id <= 0xffffu; ++id) {
        const int slot = 4 * ((id & 1u) != 0 ? 1 : 0) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
        ASSERT_EQ(fused->serialize[slot], ORXXCdrInterpreterPrograms_getSerializeProgram(fused, (uint16_t)id)) << id;
        ASSERT_EQ(fused->deserialize[slot], ORXXCdrInterpreterPrograms_getDeserializeProgram(fused, (uint16_t)id))
            << id;
    }
}

int g_pluginInitializations = 0;

int32_t countInitialization(void *, int32_t, int32_t) noexcept
{
    ++g_pluginInitializations;
    return 1;
}

struct PluginCase {
    ORXCdrExtensibilityKind ext;
    uint16_t id;
    bool plugin;
    /* The plug-in initializes the sample before it is read. */
    bool initializes;
};

class XCdrFusedPlugins : public XCdrFusedProgram, public ::testing::WithParamInterface<PluginCase> {};

/* A type with a plug-in keeps its fused form, but its read goes through
 * the entry point's long way, where the plug-in initializes a sample of a
 * type that is not final first; the read itself is the fused form's. One
 * without a plug-in reads straight through its fused form. Writing is the
 * same for both. */
TEST_P(XCdrFusedPlugins, ReadThroughTheirFusedFormAfterThePlugInsInitialization)
{
    const PluginCase pc = GetParam();
    ORXCdrTypeCode *tc = plainType(b, pc.ext);
    ORXXCdrTypePluginInfo info{};
    info.initializeEx = countInitialization;
    if (pc.plugin) tc->typePluginInfo = &info;
    twins(tc);
    if (HasFatalFailure()) return;
    const int slot = 4 * ((pc.id & 1u) != 0 ? 1 : 0) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(pc.id) ? 1 : 0);
    ASSERT_NE(nullptr, fused->deserialize[slot]->fused);
    EXPECT_EQ(!pc.plugin, fused->deserialize[slot]->topRead != nullptr);
    /* A program without a fused form has the ordinary top write, never null. */
    EXPECT_EQ(&zeph::xcdr::detail::serializeTopOrdinarily, ordinary->serialize[slot]->topWrite);
    EXPECT_NE(ordinary->serialize[slot]->topWrite, fused->serialize[slot]->topWrite);
    EXPECT_EQ(nullptr, ordinary->deserialize[slot]->topRead);

    PlainData data;
    const Written w = write(fused, &data.sample, pc.id, 0, 512);
    const Written reference = write(ordinary, &data.sample, pc.id, 0, 512);
    ASSERT_TRUE(w.ok);
    EXPECT_TRUE(w == reference);
    g_pluginInitializations = 0;
    const Read got = read(fused, w.bytes, 0, (uint32_t)w.bytes.size(), tc);
    EXPECT_EQ(pc.initializes ? 1 : 0, g_pluginInitializations);
    g_pluginInitializations = 0;
    const Read expected = read(ordinary, w.bytes, 0, (uint32_t)w.bytes.size(), tc);
    EXPECT_EQ(pc.initializes ? 1 : 0, g_pluginInitializations);
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(contentOf(data.sample), got.content);
}

INSTANTIATE_TEST_SUITE_P(
    FinalAndNotFinal, XCdrFusedPlugins,
    ::testing::Values(PluginCase{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, false},
                      PluginCase{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, false},
                      PluginCase{ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_ENCAPSULATION_ID_CDR_BE, true, false},
                      PluginCase{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, false, false},
                      PluginCase{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_BE, true, true},
                      PluginCase{ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_ENCAPSULATION_ID_CDR_LE, true, true},
                      PluginCase{ORX_CDR_EXTENSIBILITY_MUTABLE, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, true, true}));

} // namespace

} // namespace fused_program_test
