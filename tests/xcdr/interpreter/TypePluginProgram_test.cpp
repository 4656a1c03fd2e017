/* Program generation, serialization by interpretation, program sets with
 * the compliance mask, and the entry points with the encapsulation header,
 * on hand-written C structs described with the sample type builder.
 *
 * The expected bytes were worked out by hand from the encoding rules
 * (alignment counted from the first byte after the encapsulation header;
 * XCDR1 aligns 8-byte values to 8, XCDR2 to 4; DHEADER and EMHEADER words;
 * XCDR1 parameter headers with member lengths padded to 4 and the list-end
 * sentinel). */
#include "xcdr/interpreter/TypePluginProgram.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/stream/Stream.h"

namespace {

using sampletype::Builder;
using sampletype::setSequence;

const uint32_t SER = ORX_XCDR_PROGRAM_KIND_SERIALIZE;
/* What the vectors are checked with: written, read back and skipped, their
 * size computed and bracketed by the type's maximum and minimum sizes. */
const uint32_t ALL = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
                     ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                     ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE;

std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ' || *p == '|') {
            ++p;
            continue;
        }
        out.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

std::string toHex(const uint8_t *bytes, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%02x", bytes[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

class XCdrTypePluginProgram : public xcdrtest::ErrorLogFixture {
protected:
    void SetUp() override { ErrorLogFixture::SetUp(); }
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_MASK_DEFAULT);
        ORXXCdrInterpreter_setUnboundedSize(ORX_XCDR_UNBOUNDED_SIZE_DEFAULT);
        ErrorLogFixture::TearDown();
    }

    ORXXCdrInterpreterPrograms *set(const ORXCdrTypeCode *tc, uint32_t kinds = ALL,
                                    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties())
    {
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(tc, &props, kinds);
        if (s != nullptr) sets_.push_back(s);
        return s;
    }

    /* Serializes through the buffer entry point and returns the bytes
     * (empty on failure). */
    std::string serialize(const ORXXCdrInterpreterPrograms *programs, const void *sample, uint16_t id)
    {
        uint8_t buffer[512];
        memset(buffer, 0, sizeof(buffer));
        uint32_t length = sizeof(buffer);
        if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &length, programs, sample, id)) {
            return "failed";
        }
        /* The bytes written end at the last non-padding byte the encoding
         * produced: the test vectors carry their own length. */
        return toHex(buffer, sizeof(buffer));
    }

    bool logged(const char *text) const
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    Builder b;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

/* The vector read back: it deserializes into a fresh sample that
 * serializes to the same bytes, reading every byte of it, and skipping it
 * ends exactly where reading it ends. */
::testing::AssertionResult readsBack(const ORXXCdrInterpreterPrograms *programs, uint16_t id,
                                     const std::vector<uint8_t> &expected)
{
    const int slot = 4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
    if (programs->deserialize[slot] == nullptr) return ::testing::AssertionSuccess();
    const ORXCdrTypeCode *tc = programs->typeCode;
    std::vector<uint64_t> fresh(sampletype::memorySizeOf(tc) / 8 + 2, 0);
    std::vector<char> bytes(expected.begin(), expected.end());
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
    stream.alignmentOrigin = bytes.data() + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    const bool read =
        ORXXCdrInterpreter_deserializeSampleWithEncapsulation(programs, fresh.data(), &stream, nullptr) != 0;
    const size_t readEnd = (size_t)(stream.cursor - bytes.data());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    uint8_t again[512];
    memset(again, 0, sizeof(again));
    uint32_t n = sizeof(again);
    if (!read) {
        result = ::testing::AssertionFailure() << "does not deserialize";
    } else if (readEnd != expected.size()) {
        result = ::testing::AssertionFailure() << "deserializing ends at " << readEnd << " of " << expected.size();
    } else if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)again, &n, programs, fresh.data(), id) ||
               memcmp(again, expected.data(), expected.size()) != 0) {
        result = ::testing::AssertionFailure() << "read back as\n  " << toHex(again, expected.size());
    } else if (programs->skip[slot] != nullptr) {
        ORXCdrStream skip;
        ORXXCdrStream_initWithBuffer(&skip, bytes.data(), (uint32_t)bytes.size());
        skip.alignmentOrigin = skip.cursor = bytes.data() + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
        skip.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        skip.needByteSwap = (id & 1) ? 0 : 1;
        skip.encapsulationId = id;
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        ctx.logFailures = 1;
        ORXXCdrProgram *program = programs->skip[slot];
        if (!ORXXCdrInterpreter_skipSample(&skip, program->typeCode, program, &ctx)) {
            result = ::testing::AssertionFailure() << "skipping fails";
        } else if ((size_t)(skip.cursor - bytes.data()) != readEnd) {
            result = ::testing::AssertionFailure()
                     << "skipping ends at " << (skip.cursor - bytes.data()) << ", reading at " << readEnd;
        }
    }
    sampletype::releaseSample(tc, fresh.data());
    return result;
}

/* The type's maximum and minimum serialized sizes with the header for an
 * id (ORX_XCDR_MAX_SERIALIZED_SIZE when they saturate). */
uint32_t maxSizeOf(const ORXXCdrInterpreterPrograms *programs, uint16_t id)
{
    uint32_t max = 0;
    EXPECT_TRUE(ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&max, programs, id));
    return max;
}

uint32_t minSizeOf(const ORXXCdrInterpreterPrograms *programs, uint16_t id)
{
    ORXXCdrProgram *program = programs->getMinSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0];
    EXPECT_NE(nullptr, program);
    if (program == nullptr) return 0;
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.logFailures = 1;
    ctx.encapsulationId = id;
    uint32_t min = 0;
    EXPECT_TRUE(ORXXCdrInterpreter_getSerSampleMinSize(&min, program->typeCode, program, &ctx));
    return ctx.sizeOverflow ? ORX_XCDR_MAX_SERIALIZED_SIZE : min + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
}

/* Serializes into a zeroed buffer and compares the first bytes with the
 * expected ones; the bytes after them must still be zero. The bytes lie
 * between the type's minimum and maximum sizes (a vector that does not
 * read back holds a null string, which is below the smallest sample that
 * reads back: only its maximum is checked). */
::testing::AssertionResult bytesAre(const ORXXCdrInterpreterPrograms *programs, const void *sample, uint16_t id,
                                    const char *expectedHex, bool readBack = true)
{
    const std::vector<uint8_t> expected = hex(expectedHex);
    uint8_t buffer[512];
    memset(buffer, 0, sizeof(buffer));
    uint32_t length = sizeof(buffer);
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &length, programs, sample, id)) {
        return ::testing::AssertionFailure() << "serialization failed";
    }
    /* The exact length: serializing again into a buffer one byte short
     * must fail, and into the exact size must succeed. */
    uint8_t exact[512];
    uint32_t n = (uint32_t)expected.size();
    memset(exact, 0, sizeof(exact));
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)exact, &n, programs, sample, id)) {
        return ::testing::AssertionFailure() << "does not fit in the expected " << expected.size()
                                             << " bytes: " << toHex(buffer, expected.size() + 8);
    }
    n = (uint32_t)expected.size() - 1;
    if (ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)exact, &n, programs, sample, id)) {
        return ::testing::AssertionFailure() << "fits in fewer bytes than expected: " << toHex(buffer, expected.size());
    }
    if (memcmp(buffer, expected.data(), expected.size()) != 0) {
        return ::testing::AssertionFailure() << "\n  got      " << toHex(buffer, expected.size()) << "\n  expected "
                                             << toHex(expected.data(), expected.size());
    }
    if (programs->getSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0] != nullptr) {
        /* The size computed for the sample is the bytes written. */
        uint32_t needed = 0;
        if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &needed, programs, sample, id) ||
            needed != expected.size()) {
            return ::testing::AssertionFailure() << "computed size " << needed << ", written " << expected.size();
        }
    }
    if (programs->getMaxSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0] != nullptr) {
        const uint32_t max = maxSizeOf(programs, id);
        const uint32_t min = readBack ? minSizeOf(programs, id) : 0u;
        if (expected.size() > max || expected.size() < min) {
            return ::testing::AssertionFailure() << "written " << expected.size() << " bytes, outside the minimum "
                                                 << min << " and the maximum " << max;
        }
    }
    return readBack ? readsBack(programs, id, expected) : ::testing::AssertionSuccess();
}

std::string printed(const ORXXCdrProgram *program, const char *name)
{
    ::testing::internal::CaptureStdout();
    ORXXCdrProgram_print(program, name);
    return ::testing::internal::GetCapturedStdout();
}

/* ---- Sample types ---------------------------------------------------------- */

struct FourLongs {
    int32_t a, b, c, d;
};

ORXCdrTypeCode *fourLongs(Builder &b, ORXCdrExtensibilityKind ext)
{
    return b.structType("FourLongs", sizeof(FourLongs), ext,
                        {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(FourLongs, a)),
                         b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(FourLongs, b)),
                         b.member("c", Builder::prim(ORX_CDR_TK_LONG), offsetof(FourLongs, c)),
                         b.member("d", Builder::prim(ORX_CDR_TK_LONG), offsetof(FourLongs, d))});
}

struct Mixed {
    int32_t a;
    double c;
    int16_t b;
};

ORXCdrTypeCode *mixed(Builder &b, ORXCdrExtensibilityKind ext, const char *name = "Mixed")
{
    return b.structType(name, sizeof(Mixed), ext,
                        {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Mixed, a)),
                         b.member("c", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Mixed, c)),
                         b.member("b", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Mixed, b))});
}

const Mixed MIXED = {0x01020304, 1.0, 0x0506};

/* ---- Program printing and generation ------------------------------------------ */

TEST_F(XCdrTypePluginProgram, FourLongsBecomeOneSixteenByteCopy)
{
    ORXXCdrInterpreterPrograms *s = set(fourLongs(b, ORX_CDR_EXTENSIBILITY_FINAL));
    ASSERT_NE(nullptr, s);
    const ORXXCdrProgram *le = s->serialize[4 + 2];
    ASSERT_NE(nullptr, le);
    EXPECT_EQ("P:\n"
              "\tSER_PRIMITIVE:\n"
              "\t\tMemberAccessInfo: 0 0\n"
              "\t\tArrayElementCount: 16\n"
              "\t\tPrimitiveSize: 1\n"
              "\t\tOrigPrimitiveSize: 4\n"
              "\t\tPrimitiveAlignment: 4\n"
              "\t\tMustAlign: 1\n"
              "\t\tCheckEnum: 0\n",
              printed(le, "P"));
    EXPECT_TRUE(le->fastPathOk);

    /* The other byte order swaps each value: four instructions. */
    const ORXXCdrProgram *be = s->serialize[2];
    ASSERT_NE(nullptr, be);
    ASSERT_EQ(4u, be->instructionCount);
    const std::string text = printed(be, nullptr);
    EXPECT_EQ(0u, text.find("SER_PRIMITIVE:\n\tMemberAccessInfo: 0 0\n\tArrayElementCount: 1\n"
                            "\tPrimitiveSize: 4\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("MemberAccessInfo: 12 0\n\tArrayElementCount: 1\n"));
}

TEST_F(XCdrTypePluginProgram, MutableXcdr1HasMemberHeadersAndTheSentinel)
{
    ORXXCdrInterpreterPrograms *s =
        set(fourLongs(b, ORX_CDR_EXTENSIBILITY_MUTABLE), SER | ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
    ASSERT_NE(nullptr, s);
    const ORXXCdrProgram *p = s->serialize[4];
    ASSERT_NE(nullptr, p);
    const std::string text = printed(p, nullptr);
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        char member[200];
        snprintf(member, sizeof(member),
                 "SER_MEMBER_HEADER:\nSER_PRIMITIVE:\n\tMemberAccessInfo: %d 0\n"
                 "\tArrayElementCount: 4\n\tPrimitiveSize: 1\n\tOrigPrimitiveSize: 4\n"
                 "\tPrimitiveAlignment: 4\n\tMustAlign: 1\n\tCheckEnum: 0\n",
                 4 * i);
        expected += member;
    }
    expected += "SER_SENTINEL_HEADER:\n";
    EXPECT_EQ(expected, text);
    EXPECT_FALSE(p->fastPathOk);
    /* The deserialize program has neither and finds members by id. */
    const ORXXCdrProgram *d = s->deserialize[4];
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(4u, d->instructionCount);
    ASSERT_NE(nullptr, d->memberIdIndex);
    EXPECT_EQ(4u, d->memberIdIndex->count);
}

TEST_F(XCdrTypePluginProgram, AppendableXcdr2StartsWithADheaderAndKeyHashOrderHasNone)
{
    struct K {
        int32_t id;
        int32_t x;
        int16_t k2;
    };
    ORXCdrTypeCode *tc =
        b.structType("K", sizeof(K), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                     {b.member("id", Builder::prim(ORX_CDR_TK_LONG), offsetof(K, id)).key().withId(5),
                      b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(K, x)).withId(3),
                      b.member("k2", Builder::prim(ORX_CDR_TK_SHORT), offsetof(K, k2)).key().withId(1)});
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    props.wantKeyOnly = 1;
    ORXXCdrInterpreterPrograms *s = set(tc, SER, props);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(ORX_XCDR_OP_SER_DHEADER, s->serialize[4 + 2]->instructions[0].opcode);
    const ORXXCdrProgram *kh = s->keyHashSerialize;
    ASSERT_NE(nullptr, kh);
    EXPECT_TRUE(kh->keyOnly);
    ASSERT_EQ(2u, kh->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_SER_PRIMITIVE, kh->instructions[0].opcode);
    EXPECT_EQ(1u, kh->instructions[0].member->id);
    EXPECT_EQ(5u, kh->instructions[1].member->id);

    /* Key hash: big endian, member-id order, no DHEADER. */
    const K sample = {0x0a0b0c0d, 99, 0x0102};
    char buffer[16];
    memset(buffer, 0, sizeof(buffer));
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    stream.endianness = ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = 1;
    ORXXCdrProgramContext ctx = {};
    ctx.logFailures = 1;
    ASSERT_TRUE(ORXXCdrInterpreter_fullSerializeSample(&stream, &sample, tc, s->keyHashSerialize, &ctx));
    EXPECT_EQ(8, stream.cursor - buffer);
    EXPECT_EQ(toHex(hex("01 02 00 00 0a 0b 0c 0d").data(), 8), toHex((uint8_t *)buffer, 8));

    /* Key-only XCDR2 little endian: the keys in declaration order. */
    EXPECT_TRUE(bytesAre(s, &sample, 0, "00 00 00 00 | 0a 0b 0c 0d 00 00 00 63 01 02"));
    ORXXCdrInterpreterPrograms keyOnly = *s;
    keyOnly.serialize[4 + 2] = s->serialize[4 + 2 + 1];
    keyOnly.owner = nullptr;
    EXPECT_TRUE(bytesAre(&keyOnly, &sample, 9, "00 09 00 00 | 06 00 00 00 | 0d 0c 0b 0a 02 01"));
}

TEST_F(XCdrTypePluginProgram, RecursiveTypeGeneratesAndTerminates)
{
    struct Node {
        int32_t value;
        SampleSequence children;
    };
    ORXCdrTypeCode *node = b.declareStruct("Node", sizeof(Node), ORX_CDR_EXTENSIBILITY_FINAL);
    ORXCdrTypeCode *children = b.sequence(node);
    b.setMembers(node, {b.member("value", Builder::prim(ORX_CDR_TK_LONG), offsetof(Node, value)),
                        b.member("children", children, offsetof(Node, children))});
    ORXXCdrInterpreterPrograms *s = set(node);
    ASSERT_NE(nullptr, s);
    const ORXXCdrProgram *p = s->serialize[4 + 2];
    ASSERT_EQ(2u, p->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_SER_COMPLEX_SEQ, p->instructions[1].opcode);
    EXPECT_EQ(p, p->instructions[1].u.complex.program);

    Node leaf = {2, {}};
    setSequence(leaf.children, (Node *)nullptr, 0);
    Node root = {1, {}};
    setSequence(root.children, &leaf, 1);
    EXPECT_TRUE(bytesAre(s, &root, 7, "00 07 00 00 | 01 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00"));
}

/* Padding goes out as zeros, whatever the buffer held before (buffers come
 * from pools): a buffer full of old bytes gets the same bytes as a zeroed
 * one, for every encoding and extensibility. */
TEST_F(XCdrTypePluginProgram, PaddingIsWrittenAsZeros)
{
    struct T {
        int8_t small;
        char *text;
        double d;
        SampleSequence shorts;
        int16_t last;
    };
    for (ORXCdrExtensibilityKind ext :
         {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
        ORXCdrTypeCode *tc =
            b.structType("T", sizeof(T), ext,
                         {b.member("small", Builder::prim(ORX_CDR_TK_INT8), offsetof(T, small)),
                          b.member("text", b.string(), offsetof(T, text)),
                          b.member("d", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(T, d)),
                          b.member("shorts", b.sequence(Builder::prim(ORX_CDR_TK_SHORT)), offsetof(T, shorts)),
                          b.member("last", Builder::prim(ORX_CDR_TK_SHORT), offsetof(T, last))});
        ORXXCdrInterpreterPrograms *s = set(tc);
        ASSERT_NE(nullptr, s);
        char ab[] = "ab";
        int16_t values[3] = {1, 2, 3};
        T t = {};
        t.small = 7;
        t.text = ab;
        t.d = 1.5;
        setSequence(t.shorts, values, 3);
        t.last = 9;
        for (uint16_t id : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) {
            SCOPED_TRACE(id);
            uint8_t zeroed[256], reused[256];
            memset(zeroed, 0, sizeof(zeroed));
            memset(reused, 0xEE, sizeof(reused));
            uint32_t n1 = sizeof(zeroed), n2 = sizeof(reused);
            const bool ok1 = ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)zeroed, &n1, s, &t, id) != 0;
            const bool ok2 = ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)reused, &n2, s, &t, id) != 0;
            EXPECT_EQ(n1, n2);
            if (!ok1 && !ok2) continue; /* an encoding the extensibility has no program for */
            ASSERT_TRUE(ok1 && ok2);
            uint32_t size = 0;
            ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size, s, &t, id));
            ASSERT_LE(size, sizeof(zeroed));
            EXPECT_EQ(toHex(zeroed, size), toHex(reused, size));
        }
    }
}

TEST_F(XCdrTypePluginProgram, StringBoundsAndTooManyArrayElements)
{
    struct S {
        char *bounded;
        char *unbounded;
    };
    ORXCdrTypeCode *tc = b.structType("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("bounded", b.string(10), offsetof(S, bounded)),
                                       b.member("unbounded", b.string(), offsetof(S, unbounded))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    const ORXXCdrProgram *p = s->serialize[6];
    ASSERT_EQ(2u, p->instructionCount) << "strings of different bounds are not merged";
    EXPECT_EQ(11u, p->instructions[0].u.string.charMaxCount);
    EXPECT_EQ(0x7fffffffu, p->instructions[1].u.string.charMaxCount);

    /* An array whose counts multiply to 2^31 is refused with its own
     * message, never taken as an empty array. */
    struct Huge {
        uint8_t bytes[1];
    };
    ORXCdrTypeCode *huge =
        b.structType("Huge", sizeof(Huge), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("bytes", b.array(Builder::prim(ORX_CDR_TK_OCTET), {0x10000u, 0x8000u}), 0)});
    EXPECT_EQ(nullptr, set(huge));
    EXPECT_TRUE(logged("failure generating serialize program for type Huge: too many elements"));
}

/* ---- Golden byte vectors ------------------------------------------------------- */

TEST_F(XCdrTypePluginProgram, FinalAppendableAndMutableStructsInEveryEncoding)
{
    ORXXCdrInterpreterPrograms *fin = set(mixed(b, ORX_CDR_EXTENSIBILITY_FINAL));
    ASSERT_NE(nullptr, fin);
    EXPECT_TRUE(bytesAre(fin, &MIXED, 1, "00 01 00 00 | 04 03 02 01 00 00 00 00 | 00 00 00 00 00 00 f0 3f | 06 05"));
    EXPECT_TRUE(bytesAre(fin, &MIXED, 0, "00 00 00 00 | 01 02 03 04 00 00 00 00 | 3f f0 00 00 00 00 00 00 | 05 06"));
    EXPECT_TRUE(bytesAre(fin, &MIXED, 7, "00 07 00 00 | 04 03 02 01 | 00 00 00 00 00 00 f0 3f | 06 05"));
    EXPECT_TRUE(bytesAre(fin, &MIXED, 6, "00 06 00 00 | 01 02 03 04 | 3f f0 00 00 00 00 00 00 | 05 06"));

    ORXXCdrInterpreterPrograms *app = set(mixed(b, ORX_CDR_EXTENSIBILITY_APPENDABLE));
    ASSERT_NE(nullptr, app);
    EXPECT_TRUE(bytesAre(app, &MIXED, 1, "00 01 00 00 | 04 03 02 01 00 00 00 00 | 00 00 00 00 00 00 f0 3f | 06 05"));
    EXPECT_TRUE(bytesAre(app, &MIXED, 7, "00 09 00 00 | 0e 00 00 00 | 04 03 02 01 | 00 00 00 00 00 00 f0 3f | 06 05"));
    EXPECT_TRUE(bytesAre(app, &MIXED, 6, "00 08 00 00 | 00 00 00 0e | 01 02 03 04 | 3f f0 00 00 00 00 00 00 | 05 06"));

    ORXXCdrInterpreterPrograms *mut = set(mixed(b, ORX_CDR_EXTENSIBILITY_MUTABLE));
    ASSERT_NE(nullptr, mut);
    /* Asking for CDR2_LE gives PL_CDR2_LE for a mutable type. */
    EXPECT_TRUE(bytesAre(mut, &MIXED, 7,
                         "00 0b 00 00 | 1a 00 00 00 | 00 00 00 20 04 03 02 01 | 01 00 00 30 "
                         "00 00 00 00 00 00 f0 3f | 02 00 00 10 06 05"));
    EXPECT_TRUE(bytesAre(mut, &MIXED, 6,
                         "00 0a 00 00 | 00 00 00 1a | 20 00 00 00 01 02 03 04 | 30 00 00 01 "
                         "3f f0 00 00 00 00 00 00 | 10 00 00 02 05 06"));
    EXPECT_TRUE(bytesAre(mut, &MIXED, 1,
                         "00 03 00 00 | 00 00 04 00 04 03 02 01 | 01 00 08 00 00 00 00 00 00 00 f0 3f "
                         "| 02 00 04 00 06 05 00 00 | 02 7f 00 00"));
    EXPECT_TRUE(bytesAre(mut, &MIXED, 0,
                         "00 02 00 00 | 00 00 00 04 01 02 03 04 | 00 01 00 08 3f f0 00 00 00 00 00 00 "
                         "| 00 02 00 04 05 06 00 00 | 7f 02 00 00"));
}

TEST_F(XCdrTypePluginProgram, StringsAndWideStrings)
{
    struct S {
        char *name;
        ORXXCdrWchar *wide;
    };
    ORXCdrTypeCode *tc = b.structType(
        "S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("name", b.string(5), offsetof(S, name)), b.member("wide", b.wstring(), offsetof(S, wide))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    ORXXCdrWchar ab[] = {0x61, 0x62, 0};
    char hi[] = "hi";
    S sample = {hi, ab};
    EXPECT_TRUE(bytesAre(s, &sample, 7, "00 07 00 00 | 03 00 00 00 68 69 00 00 | 04 00 00 00 61 00 62 00"));
    EXPECT_TRUE(bytesAre(s, &sample, 6, "00 06 00 00 | 00 00 00 03 68 69 00 00 | 00 00 00 04 00 61 00 62"));
    EXPECT_TRUE(bytesAre(s, &sample, 1,
                         "00 01 00 00 | 03 00 00 00 68 69 00 00 | 03 00 00 00 61 00 00 00 62 00 00 00 "
                         "00 00 00 00"));
    EXPECT_TRUE(bytesAre(s, &sample, 0,
                         "00 00 00 00 | 00 00 00 03 68 69 00 00 | 00 00 00 03 00 00 00 61 00 00 00 62 "
                         "00 00 00 00"));

    /* A null string is a length 0; an empty one a length 1 and its
     * terminator (XCDR1 wide: one zero word; XCDR2 wide: length 0). */
    ORXXCdrWchar empty[] = {0};
    S nulls = {nullptr, empty};
    EXPECT_TRUE(bytesAre(s, &nulls, 7, "00 07 00 00 | 00 00 00 00 00 00 00 00", false));
    EXPECT_TRUE(bytesAre(s, &nulls, 1, "00 01 00 00 | 00 00 00 00 01 00 00 00 00 00 00 00", false));
    /* Read back, a length 0 is an empty string. */
    for (uint16_t id : {1, 7}) {
        const std::vector<uint8_t> in = id == 7 ? hex("00 07 00 00 | 00 00 00 00 00 00 00 00")
                                                : hex("00 01 00 00 | 00 00 00 00 01 00 00 00 00 00 00 00");
        S back = {nullptr, nullptr};
        ASSERT_TRUE(
            ORXXCdrInterpreter_deserializeFromCdrBuffer(s, &back, (const char *)in.data(), (uint32_t)in.size()));
        ASSERT_NE(nullptr, back.name);
        ASSERT_NE(nullptr, back.wide);
        EXPECT_EQ('\0', back.name[0]);
        EXPECT_EQ(0, back.wide[0]);
        sampletype::releaseSample(tc, &back);
    }
    char blank[] = "";
    S blanks = {blank, nullptr};
    EXPECT_TRUE(bytesAre(s, &blanks, 7, "00 07 00 00 | 01 00 00 00 00 00 00 00 00 00 00 00"));

    /* Bound 5: five characters pass, six fail with the out-of-bounds
     * message reporting 6 and 5, and the sample is invalid. */
    char five[] = "abcde";
    char six[] = "abcdef";
    S ok = {five, ab};
    EXPECT_TRUE(bytesAre(s, &ok, 7, "00 07 00 00 | 06 00 00 00 61 62 63 64 65 00 00 00 | 04 00 00 00 61 00 62 00"));
    S bad = {six, ab};
    char buffer[64];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint8_t roomOnly = 1;
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(s, &bad, &stream, 7, &roomOnly));
    EXPECT_EQ(0, roomOnly);
    EXPECT_TRUE(logged("S:name serialization error. String length (at least 6) is larger than maximum 5"));
}

TEST_F(XCdrTypePluginProgram, SequencesAndArrays)
{
    struct Q {
        int16_t triple[3];
        SampleSequence longs;
        SampleSequence doubles;
    };
    ORXCdrTypeCode *tc =
        b.structType("Q", sizeof(Q), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("triple", b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), offsetof(Q, triple)),
                      b.member("longs", b.sequence(Builder::prim(ORX_CDR_TK_LONG), 4), offsetof(Q, longs)),
                      b.member("doubles", b.sequence(Builder::prim(ORX_CDR_TK_DOUBLE)), offsetof(Q, doubles))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    int32_t longs[] = {7};
    double doubles[] = {1.0};
    Q q = {{1, 2, 3}, {}, {}};
    setSequence(q.longs, longs, 1);
    setSequence(q.doubles, doubles, 1);
    /* XCDR1 pads the doubles to 8 after their length (only when there are
     * any); XCDR2 does not. */
    EXPECT_TRUE(bytesAre(s, &q, 1,
                         "00 01 00 00 | 01 00 02 00 03 00 00 00 | 01 00 00 00 07 00 00 00 "
                         "| 01 00 00 00 | 00 00 00 00 | 00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(bytesAre(s, &q, 7,
                         "00 07 00 00 | 01 00 02 00 03 00 00 00 | 01 00 00 00 07 00 00 00 "
                         "| 01 00 00 00 | 00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(bytesAre(s, &q, 0,
                         "00 00 00 00 | 00 01 00 02 00 03 00 00 | 00 00 00 01 00 00 00 07 "
                         "| 00 00 00 01 | 00 00 00 00 | 3f f0 00 00 00 00 00 00"));
    setSequence(q.doubles, doubles, 0);
    EXPECT_TRUE(bytesAre(s, &q, 1,
                         "00 01 00 00 | 01 00 02 00 03 00 00 00 | 01 00 00 00 07 00 00 00 "
                         "| 00 00 00 00"));

    /* Above the bound: the sample is invalid. */
    int32_t five[] = {1, 2, 3, 4, 5};
    setSequence(q.longs, five, 5);
    char buffer[128];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint8_t roomOnly = 1;
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(s, &q, &stream, 7, &roomOnly));
    EXPECT_EQ(0, roomOnly);
    EXPECT_TRUE(logged("Q:longs serialization error. Sequence length 5 is larger than maximum 4"));
}

TEST_F(XCdrTypePluginProgram, UnionsSelectTheirBranch)
{
    struct U {
        int32_t d;
        union {
            int32_t x;
            double y;
        } u;
    };
    const ORXCdrExtensibilityKind kinds[] = {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_MUTABLE};
    ORXXCdrInterpreterPrograms *sets[2];
    for (int i = 0; i < 2; ++i) {
        ORXCdrTypeCode *tc =
            b.unionType(i == 0 ? "U" : "MU", sizeof(U), Builder::prim(ORX_CDR_TK_LONG), offsetof(U, d), kinds[i],
                        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(U, u)).caseLabels({1}),
                         b.member("y", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(U, u)).caseLabels({2, 3})});
        sets[i] = set(tc);
        ASSERT_NE(nullptr, sets[i]);
    }
    U y = {2, {}};
    y.u.y = 1.0;
    U x = {1, {}};
    x.u.x = 5;
    U none = {9, {}};
    EXPECT_TRUE(bytesAre(sets[0], &y, 1, "00 01 00 00 | 02 00 00 00 00 00 00 00 | 00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(bytesAre(sets[0], &y, 7, "00 07 00 00 | 02 00 00 00 00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(bytesAre(sets[0], &x, 6, "00 06 00 00 | 00 00 00 01 00 00 00 05"));
    EXPECT_TRUE(bytesAre(sets[0], &none, 7, "00 07 00 00 | 09 00 00 00"));
    /* Mutable: discriminator id 0, members from 1. */
    EXPECT_TRUE(bytesAre(sets[1], &y, 7,
                         "00 0b 00 00 | 14 00 00 00 | 00 00 00 20 02 00 00 00 | 02 00 00 30 "
                         "00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(
        bytesAre(sets[1], &x, 1, "00 03 00 00 | 00 00 04 00 01 00 00 00 | 01 00 04 00 05 00 00 00 | 02 7f 00 00"));
    /* No branch: the discriminator inside its header, and the sentinel
     * (compliance bit 0x80 is set by default). */
    EXPECT_TRUE(bytesAre(sets[1], &none, 1, "00 03 00 00 | 00 00 04 00 09 00 00 00 | 02 7f 00 00"));
    EXPECT_TRUE(bytesAre(sets[1], &none, 7, "00 0b 00 00 | 08 00 00 00 | 00 00 00 20 09 00 00 00"));
}

TEST_F(XCdrTypePluginProgram, OptionalAndExternalMembers)
{
    struct O {
        int32_t a;
        int32_t *opt;
        int32_t *ext;
    };
    ORXCdrTypeCode *tc =
        b.structType("O", sizeof(O), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(O, a)),
                      b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(O, opt)).optional(),
                      b.member("ext", Builder::prim(ORX_CDR_TK_LONG), offsetof(O, ext)).externalMember()});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    int32_t seven = 7, nine = 9;
    O present = {1, &seven, &nine};
    O absent = {1, nullptr, &nine};
    EXPECT_TRUE(bytesAre(s, &present, 7, "00 07 00 00 | 01 00 00 00 | 01 00 00 00 07 00 00 00 | 09 00 00 00"));
    EXPECT_TRUE(bytesAre(s, &absent, 7, "00 07 00 00 | 01 00 00 00 | 00 00 00 00 | 09 00 00 00"));
    EXPECT_TRUE(bytesAre(s, &present, 1, "00 01 00 00 | 01 00 00 00 | 01 00 04 00 07 00 00 00 | 09 00 00 00"));
    EXPECT_TRUE(bytesAre(s, &absent, 1, "00 01 00 00 | 01 00 00 00 | 01 00 00 00 | 09 00 00 00"));
    EXPECT_TRUE(bytesAre(s, &present, 0, "00 00 00 00 | 00 00 00 01 | 00 01 00 04 00 00 00 07 | 00 00 00 09"));

    /* A null external member makes the sample invalid. */
    O broken = {1, nullptr, nullptr};
    char buffer[64];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint8_t roomOnly = 1;
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(s, &broken, &stream, 7, &roomOnly));
    EXPECT_EQ(0, roomOnly);
    EXPECT_TRUE(logged("O:ext Unexpected NULL value"));
}

TEST_F(XCdrTypePluginProgram, MutableXcdr1HeaderFormFollowsTheMaximumSize)
{
    struct M {
        int32_t a;
        char *name;
    };
    ORXXCdrInterpreterPrograms *sets[2];
    for (int i = 0; i < 2; ++i) {
        ORXCdrTypeCode *tc = b.structType("M", sizeof(M), ORX_CDR_EXTENSIBILITY_MUTABLE,
                                          {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(M, a)),
                                           b.member("name", i == 0 ? b.string(10) : b.string(), offsetof(M, name))});
        sets[i] = set(tc);
        ASSERT_NE(nullptr, sets[i]);
    }
    char hi[] = "hi";
    M m = {1, hi};
    /* Bounded: the whole type stays far below 64 KiB, short headers. */
    EXPECT_TRUE(bytesAre(sets[0], &m, 1,
                         "00 03 00 00 | 00 00 04 00 01 00 00 00 | 01 00 08 00 03 00 00 00 68 69 00 00 "
                         "| 02 7f 00 00"));
    /* Unbounded: the string's header takes the extended form (the primitive
     * keeps the short one). */
    EXPECT_TRUE(bytesAre(sets[1], &m, 1,
                         "00 03 00 00 | 00 00 04 00 01 00 00 00 | 01 7f 08 00 01 00 00 00 08 00 00 00 "
                         "03 00 00 00 68 69 00 00 | 02 7f 00 00"));
    /* XCDR2: the string's EMHEADER uses its own length word (LC 5). */
    EXPECT_TRUE(bytesAre(sets[1], &m, 7,
                         "00 0b 00 00 | 13 00 00 00 | 00 00 00 20 01 00 00 00 | 01 00 00 50 "
                         "03 00 00 00 68 69 00"));
}

TEST_F(XCdrTypePluginProgram, BaseTypesAndArraysOfStrings)
{
    struct Base {
        int32_t a;
    };
    struct Derived {
        Base base;
        int32_t b;
        char *names[2];
    };
    ORXCdrTypeCode *base = b.valueType("Base", sizeof(Base), nullptr, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                       {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Base, a))});
    ORXCdrTypeCode *derived = b.valueType("Derived", sizeof(Derived), base, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                          {b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Derived, b)),
                                           b.member("names", b.array(b.string(8), {2}), offsetof(Derived, names))});
    ORXXCdrInterpreterPrograms *s = set(derived);
    ASSERT_NE(nullptr, s);
    const ORXXCdrProgram *p = s->serialize[6];
    ASSERT_EQ(4u, p->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_SER_COMPLEX, p->instructions[1].opcode);
    EXPECT_EQ(1, p->instructions[1].u.complex.baseMember);
    EXPECT_EQ(ORX_XCDR_OP_SER_STRING, p->instructions[3].opcode);
    EXPECT_EQ(2u, p->instructions[3].elementCount);
    char x[] = "x", yz[] = "yz";
    Derived d = {{7}, 8, {x, yz}};
    /* One DHEADER: the base part is written inline without its own. */
    EXPECT_TRUE(bytesAre(s, &d, 7,
                         "00 09 00 00 | 17 00 00 00 | 07 00 00 00 08 00 00 00 | 02 00 00 00 78 00 00 00 "
                         "| 03 00 00 00 79 7a 00"));
    EXPECT_TRUE(
        bytesAre(s, &d, 0, "00 00 00 00 | 00 00 00 07 00 00 00 08 | 00 00 00 02 78 00 00 00 | 00 00 00 03 79 7a 00"));
}

TEST_F(XCdrTypePluginProgram, WideCharsStringSequencesAbsentMutableMembersAndDefaultBranches)
{
    /* A wide character: 4 bytes in XCDR1, 2 in XCDR2. */
    struct WC {
        ORXXCdrWchar wc;
    };
    ORXXCdrInterpreterPrograms *wide = set(b.structType("WC", sizeof(WC), ORX_CDR_EXTENSIBILITY_FINAL,
                                                        {b.member("wc", Builder::prim(ORX_CDR_TK_WCHAR), 0)}));
    ASSERT_NE(nullptr, wide);
    const WC wc = {0x41};
    EXPECT_TRUE(bytesAre(wide, &wc, 7, "00 07 00 00 | 41 00"));
    EXPECT_TRUE(bytesAre(wide, &wc, 1, "00 01 00 00 | 41 00 00 00"));
    EXPECT_TRUE(bytesAre(wide, &wc, 0, "00 00 00 00 | 00 00 00 41"));

    /* A sequence of strings, held as an array of char pointers. */
    struct SS {
        SampleSequence names;
    };
    ORXXCdrInterpreterPrograms *strings = set(b.structType("SS", sizeof(SS), ORX_CDR_EXTENSIBILITY_FINAL,
                                                           {b.member("names", b.sequence(b.string(8), 4), 0)}));
    ASSERT_NE(nullptr, strings);
    char a[] = "a", bc[] = "bc";
    char *names[] = {a, bc};
    SS ss = {};
    setSequence(ss.names, names, 2);
    EXPECT_TRUE(
        bytesAre(strings, &ss, 7, "00 07 00 00 | 02 00 00 00 | 02 00 00 00 61 00 00 00 | 03 00 00 00 62 63 00"));

    /* An absent optional member of a mutable type: nothing at all. */
    struct MO {
        int32_t a;
        int32_t *opt;
    };
    ORXXCdrInterpreterPrograms *mutableOpt =
        set(b.structType("MO", sizeof(MO), ORX_CDR_EXTENSIBILITY_MUTABLE,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(MO, a)),
                          b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(MO, opt)).optional()}));
    ASSERT_NE(nullptr, mutableOpt);
    const MO absent = {1, nullptr};
    EXPECT_TRUE(bytesAre(mutableOpt, &absent, 7, "00 0b 00 00 | 08 00 00 00 | 00 00 00 20 01 00 00 00"));
    EXPECT_TRUE(bytesAre(mutableOpt, &absent, 1, "00 03 00 00 | 00 00 04 00 01 00 00 00 | 02 7f 00 00"));
    int32_t three = 3;
    const MO present = {1, &three};
    EXPECT_TRUE(bytesAre(mutableOpt, &present, 7,
                         "00 0b 00 00 | 10 00 00 00 | 00 00 00 20 01 00 00 00 | 01 00 00 20 03 00 00 00"));

    /* A discriminator no label names selects the default member. */
    struct DU {
        int32_t d;
        union {
            int32_t x;
            int16_t z;
        } u;
    };
    ORXCdrTypeCode *du = b.unionType(
        "DU", sizeof(DU), Builder::prim(ORX_CDR_TK_LONG), offsetof(DU, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(DU, u)).caseLabels({1}),
         b.member("z", Builder::prim(ORX_CDR_TK_SHORT), offsetof(DU, u)).caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})});
    ORXXCdrInterpreterPrograms *defaults = set(du);
    ASSERT_NE(nullptr, defaults);
    const ORXXCdrProgram *p = defaults->serialize[6];
    ASSERT_NE(nullptr, p->labelIndex);
    EXPECT_EQ(2u, p->labelIndex->defaultIndex);
    DU seven = {7, {}};
    seven.u.z = 5;
    EXPECT_TRUE(bytesAre(defaults, &seven, 7, "00 07 00 00 | 07 00 00 00 05 00"));
}

/* ---- Failures -------------------------------------------------------------------- */

TEST_F(XCdrTypePluginProgram, NestedFailureLogsTheChainOfMembers)
{
    struct Inner {
        int32_t v;
    };
    struct Outer {
        int32_t n;
        Inner in;
    };
    ORXCdrTypeCode *inner = b.structType("Inner", sizeof(Inner), ORX_CDR_EXTENSIBILITY_FINAL,
                                         {b.member("v", Builder::prim(ORX_CDR_TK_LONG), 0)});
    ORXCdrTypeCodeMember *v = &inner->members[0];
    v->annotations.minValue.kind = ORX_CDR_TK_LONG;
    v->annotations.minValue.value.longValue = 0;
    v->annotations.maxValue.kind = ORX_CDR_TK_LONG;
    v->annotations.maxValue.value.longValue = 10;
    ORXCdrTypeCode *outer = b.structType("Outer", sizeof(Outer), ORX_CDR_EXTENSIBILITY_FINAL,
                                         {b.member("n", Builder::prim(ORX_CDR_TK_LONG), offsetof(Outer, n)),
                                          b.member("in", inner, offsetof(Outer, in))});
    ORXXCdrInterpreterPrograms *s = set(outer);
    ASSERT_NE(nullptr, s);
    Outer good = {1, {10}};
    EXPECT_TRUE(bytesAre(s, &good, 7, "00 07 00 00 | 01 00 00 00 0a 00 00 00"));
    Outer bad = {1, {11}};
    logtest::captured().clear();
    char buffer[64];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    uint8_t roomOnly = 1;
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(s, &bad, &stream, 7, &roomOnly));
    EXPECT_EQ(0, roomOnly);
    const auto &lines = logtest::captured();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].line.find("Inner:v serialization error. Primitive value 11 outside valid range [0, 10]"))
        << lines[0].line;
    EXPECT_NE(std::string::npos, lines[1].line.find("Inner:v serialization error")) << lines[1].line;
    EXPECT_NE(std::string::npos, lines[2].line.find("Outer:in serialization error")) << lines[2].line;

    /* Lack of room fails quietly and says so. */
    logtest::captured().clear();
    ORXXCdrStream_initWithBuffer(&stream, buffer, 6);
    roomOnly = 0;
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(s, &good, &stream, 7, &roomOnly));
    EXPECT_EQ(1, roomOnly);
    EXPECT_TRUE(logtest::captured().empty());
    /* Fewer than 4 bytes: not even the header. */
    ORXXCdrStream_initWithBuffer(&stream, buffer, 3);
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(s, &good, &stream, 7));
    EXPECT_EQ(buffer, stream.cursor);
}

TEST_F(XCdrTypePluginProgram, InvalidEnumeratorIsRefusedAfterItsBytes)
{
    struct E {
        int32_t color;
    };
    ORXCdrTypeCode *color = b.enumeration("Color", {0, 1, 5});
    ORXCdrTypeCode *tc = b.structType("E", sizeof(E), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("color", color, 0)});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    E five = {5};
    EXPECT_TRUE(bytesAre(s, &five, 7, "00 07 00 00 | 05 00 00 00"));
    E two = {2};
    char buffer[16];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(s, &two, &stream, 7));
    EXPECT_EQ(8, stream.cursor - buffer);
    /* The enumeration's own program checks it and the member reports it. */
    EXPECT_TRUE(logged("Color:unknown serialization error. Invalid enumerator value 2"));
    EXPECT_TRUE(logged("E:color serialization error\n"));
    /* Enumerations taken as primitives are checked in place. */
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    props.enumsAsPrimitives = 1;
    ORXXCdrInterpreterPrograms *flat = set(tc, SER, props);
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(ORX_XCDR_OP_SER_PRIMITIVE, flat->serialize[6]->instructions[0].opcode);
    EXPECT_EQ(color, flat->serialize[6]->instructions[0].u.primitive.enumType);
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(flat, &two, &stream, 7));
    EXPECT_TRUE(logged("E:color serialization error. Invalid enumerator value 2"));
}

/* ---- Program sets and the compliance mask ------------------------------------------- */

TEST_F(XCdrTypePluginProgram, ProgramSetFillsTheSlotsAsked)
{
    ORXCdrTypeCode *tc = mixed(b, ORX_CDR_EXTENSIBILITY_FINAL);
    ORXXCdrInterpreterProgramsGenProperty props = {};
    props.wantXcdr2 = 1;
    props.wantLittleEndian = 1;
    props.wantFullSample = 1;
    props.pointerStride = 8;
    props.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
    ORXXCdrInterpreterPrograms *s = set(tc, SER | ORX_XCDR_PROGRAM_KIND_DESERIALIZE, props);
    ASSERT_NE(nullptr, s);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(i == 6, s->serialize[i] != nullptr) << i;
        EXPECT_EQ(i == 6, s->deserialize[i] != nullptr) << i;
        EXPECT_EQ(nullptr, s->skip[i]);
    }
    EXPECT_EQ(nullptr, s->keyHashSerialize);
    EXPECT_EQ(s, s->owner);
    EXPECT_EQ(SER | ORX_XCDR_PROGRAM_KIND_DESERIALIZE, s->kindsGenerated);
    EXPECT_EQ(ORX_XCDR_COMPLIANCE_MASK_DEFAULT, s->complianceMask);
    /* Already there: nothing generated again. */
    ORXXCdrProgram *before = s->serialize[6];
    EXPECT_TRUE(ORXXCdrInterpreterPrograms_assertPrograms(s, SER));
    EXPECT_EQ(before, s->serialize[6]);
    /* An id the set has no program for. */
    char buffer[64];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(s, &MIXED, &stream, 1));
    EXPECT_TRUE(logged("failure getting serialization program"));

    /* A sequence of longs asked for serialize: nothing to generate. */
    ORXXCdrInterpreterPrograms *seq = set(b.sequence(Builder::prim(ORX_CDR_TK_LONG)), SER, props);
    ASSERT_NE(nullptr, seq);
    EXPECT_EQ(nullptr, seq->serialize[6]);
    /* A sequence of structs gets the struct's programs. */
    ORXXCdrInterpreterPrograms *seqs = set(b.sequence(tc), SER, props);
    ASSERT_NE(nullptr, seqs);
    ASSERT_NE(nullptr, seqs->serialize[6]);
    EXPECT_EQ(tc, seqs->serialize[6]->typeCode);

    /* A set borrowing from a containing type's set. */
    struct Outer {
        Mixed inner;
    };
    ORXCdrTypeCode *outer =
        b.structType("Outer", sizeof(Outer), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("inner", tc, 0)});
    ORXXCdrInterpreterPrograms *owner = set(outer, SER, props);
    ASSERT_NE(nullptr, owner);
    ORXXCdrInterpreterPrograms borrowed;
    ASSERT_TRUE(ORXXCdrInterpreterPrograms_initializeFromPrograms(&borrowed, tc, owner, SER));
    EXPECT_EQ(owner, borrowed.owner);
    EXPECT_EQ(owner->serialize[6]->instructions[0].u.complex.program, borrowed.serialize[6]);
    ORXXCdrInterpreterPrograms_finalize(&borrowed);
}

TEST_F(XCdrTypePluginProgram, PropertyComparisonIgnoresUnboundedSize)
{
    ORXXCdrInterpreterProgramsGenProperty a = sampletype::defaultProperties();
    ORXXCdrInterpreterProgramsGenProperty c = a;
    c.unboundedSize = 100;
    c.sentinelOption = 1;
    EXPECT_EQ(0, ORXXCdrInterpreterProgramsGenProperty_compare(&a, &c));
    c.wantKeyOnly = 1;
    EXPECT_LT(ORXXCdrInterpreterProgramsGenProperty_compare(&a, &c), 0);
    c = a;
    c.complianceMask = 3;
    EXPECT_EQ(-3, ORXXCdrInterpreterProgramsGenProperty_compare(&a, &c));
}

TEST_F(XCdrTypePluginProgram, ComplianceMaskLoadsFromTheEnvironmentAndVerifies)
{
    EXPECT_EQ(ORX_XCDR_COMPLIANCE_MASK_DEFAULT, ORXXCdrInterpreter_getGlobalXtypeComplianceMask());
    unsetenv(ORX_XCDR_COMPLIANCE_MASK_ENV);
    EXPECT_TRUE(ORXXCdrInterpreter_loadGlobalXTypeComplianceMask());
    EXPECT_EQ(0x18cu, ORXXCdrInterpreter_getGlobalXtypeComplianceMask());
    const struct {
        const char *text;
        bool ok;
        uint32_t mask;
    } cases[] = {{"0x80", true, 0x80}, {"zz", false, 0x80},    {"384", true, 384},
                 {"0400", true, 0400}, {"12abc", false, 0400}, {"-1", false, 0400}};
    for (const auto &c : cases) {
        setenv(ORX_XCDR_COMPLIANCE_MASK_ENV, c.text, 1);
        EXPECT_EQ(c.ok, ORXXCdrInterpreter_loadGlobalXTypeComplianceMask() != 0) << c.text;
        EXPECT_EQ(c.mask, ORXXCdrInterpreter_getGlobalXtypeComplianceMask()) << c.text;
    }
    unsetenv(ORX_XCDR_COMPLIANCE_MASK_ENV);

    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(0x18c);
    EXPECT_TRUE(ORXXCdrXTypesComplianceMask_verifyGeneratedXTypesMask(0x100));
    EXPECT_TRUE(ORXXCdrXTypesComplianceMask_verifyGeneratedXTypesMask(0x1ff));
    EXPECT_FALSE(ORXXCdrXTypesComplianceMask_verifyGeneratedXTypesMask(0x8c));
    EXPECT_TRUE(logged("Inconsistent XTypes Compliance options for this type."));
}

TEST_F(XCdrTypePluginProgram, CollectionDheadersFollowTheComplianceMask)
{
    struct Inner {
        int32_t v;
    };
    struct W {
        SampleSequence items;
    };
    ORXCdrTypeCode *inner = b.structType("Inner", sizeof(Inner), ORX_CDR_EXTENSIBILITY_FINAL,
                                         {b.member("v", Builder::prim(ORX_CDR_TK_LONG), 0)});
    ORXCdrTypeCode *tc =
        b.structType("W", sizeof(W), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("items", b.sequence(inner), 0)});
    Inner items[] = {{3}, {4}};
    W w = {};
    setSequence(w.items, items, 2);
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    props.complianceMask = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;
    ORXXCdrInterpreterPrograms *with = set(tc, ALL, props);
    ASSERT_NE(nullptr, with);
    EXPECT_TRUE(bytesAre(with, &w, 7, "00 07 00 00 | 0c 00 00 00 | 02 00 00 00 03 00 00 00 04 00 00 00"));
    /* XCDR1 has no DHEADERs at all. */
    EXPECT_TRUE(bytesAre(with, &w, 1, "00 01 00 00 | 02 00 00 00 03 00 00 00 04 00 00 00"));
    ORXXCdrInterpreterPrograms *without = set(tc);
    ASSERT_NE(nullptr, without);
    EXPECT_TRUE(bytesAre(without, &w, 7, "00 07 00 00 | 02 00 00 00 03 00 00 00 04 00 00 00"));
}

TEST_F(XCdrTypePluginProgram, StreamEntryPointLeavesTheOriginToTheCaller)
{
    ORXXCdrInterpreterPrograms *s = set(mixed(b, ORX_CDR_EXTENSIBILITY_FINAL));
    ASSERT_NE(nullptr, s);
    char buffer[64];
    memset(buffer, 0, sizeof(buffer));
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    /* Origin at the header: the double lands 8 bytes from there. */
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(s, &MIXED, &stream, 1));
    EXPECT_EQ(4 + 4 + 8 + 2, stream.cursor - buffer);
    EXPECT_EQ(1, stream.encapsulationId);
    EXPECT_EQ(0, stream.needByteSwap);
    ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleWithEncapsulation(s, &MIXED, &stream, 0));
    EXPECT_EQ(1, stream.needByteSwap);
    EXPECT_EQ(ORX_CDR_BIG_ENDIAN, stream.endianness);
}

TEST_F(XCdrTypePluginProgram, NullBufferGivesTheSizeNeeded)
{
    ORXXCdrInterpreterPrograms *s = set(mixed(b, ORX_CDR_EXTENSIBILITY_FINAL));
    ASSERT_NE(nullptr, s);
    uint32_t length = 0;
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, s, &MIXED, 1));
    EXPECT_EQ(4u + 4 + 4 + 8 + 2, length);
    ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, s, &MIXED, 7));
    EXPECT_EQ(4u + 4 + 8 + 2, length);
    /* Without size programs the set cannot answer. */
    ORXXCdrInterpreterPrograms *serializeOnly = set(mixed(b, ORX_CDR_EXTENSIBILITY_FINAL, "M2"), SER);
    ASSERT_NE(nullptr, serializeOnly);
    EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, serializeOnly, &MIXED, 1));
    EXPECT_TRUE(logged("serialize size program"));
}

/* ---- Deserialization ----------------------------------------------------------- */

/* Reads a sample with its header from hex bytes (a copy of exactly them). */
bool readHex(const ORXXCdrInterpreterPrograms *programs, void *sample, const char *bytesHex)
{
    const std::vector<uint8_t> in = hex(bytesHex);
    std::vector<char> copy(in.begin(), in.end());
    return ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, sample, copy.data(), (uint32_t)copy.size()) != 0;
}

struct Pair {
    int32_t a;
    int32_t b;
    int32_t c;
};

TEST_F(XCdrTypePluginProgram, UnknownMutableMembersAreSkippedUnlessTheyMustBeUnderstood)
{
    ORXCdrTypeCode *reader = b.structType("R", sizeof(Pair), ORX_CDR_EXTENSIBILITY_MUTABLE,
                                          {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, a)),
                                           b.member("c", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, c)).withId(2)});
    ORXXCdrInterpreterPrograms *s = set(reader);
    ASSERT_NE(nullptr, s);
    for (uint16_t id : {1, 7}) {
        /* Members 0, 1 (unknown here) and 2, in XCDR2 and XCDR1. */
        const char *bytes = id == 7 ? "00 0b 00 00 | 18 00 00 00 | 00 00 00 20 05 00 00 00 | 01 00 00 20 06 00 00 00 | "
                                      "02 00 00 20 07 00 00 00"
                                    : "00 03 00 00 | 00 00 04 00 05 00 00 00 | 01 00 04 00 06 00 00 00 | "
                                      "02 00 04 00 07 00 00 00 | 02 3f 00 00";
        Pair p = {0, 0, 0};
        EXPECT_TRUE(readHex(s, &p, bytes)) << id;
        EXPECT_EQ(5, p.a);
        EXPECT_EQ(7, p.c);
    }
    /* The unknown member with the must-understand flag. */
    Pair p = {0, 0, 0};
    EXPECT_FALSE(readHex(s, &p, "00 0b 00 00 | 10 00 00 00 | 00 00 00 20 05 00 00 00 | 01 00 00 a0 06 00 00 00"));
    EXPECT_TRUE(logged("R deserialization error. Received unknown parameter ID 1 marked as MUST_UNDERSTAND"));
    /* Members in another order, and a member missing: it keeps its value. */
    Pair q = {0, 0, 9};
    EXPECT_TRUE(readHex(s, &q, "00 0b 00 00 | 08 00 00 00 | 00 00 00 20 05 00 00 00"));
    EXPECT_EQ(5, q.a);
    EXPECT_EQ(9, q.c);
}

TEST_F(XCdrTypePluginProgram, AppendableDataLongerOrShorterThanTheReadersType)
{
    ORXCdrTypeCode *tc = b.structType("A", sizeof(Pair), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                      {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, a)),
                                       b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, b)),
                                       b.member("c", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, c))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    /* Two members more than the type: skipped through the DHEADER. */
    Pair p = {0, 0, 0};
    EXPECT_TRUE(readHex(s, &p,
                        "00 09 00 00 | 14 00 00 00 | 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 "
                        "05 00 00 00"));
    EXPECT_EQ(3, p.c);
    /* A member fewer: the last keeps its value. */
    Pair q = {0, 0, 9};
    EXPECT_TRUE(readHex(s, &q, "00 09 00 00 | 08 00 00 00 | 01 00 00 00 02 00 00 00"));
    EXPECT_EQ(2, q.b);
    EXPECT_EQ(9, q.c);
    /* No bytes at all after the header. */
    EXPECT_TRUE(readHex(s, &q, "00 01 00 00"));
    /* A DHEADER announcing more than there is: bad data. */
    EXPECT_FALSE(readHex(s, &q, "00 09 00 00 | 10 00 00 00 | 01 00 00 00"));
    /* A final type whose data ends early fails. */
    ORXXCdrInterpreterPrograms *f =
        set(b.structType("F", sizeof(Pair), ORX_CDR_EXTENSIBILITY_FINAL,
                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, a)),
                          b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, b))}));
    ASSERT_NE(nullptr, f);
    EXPECT_FALSE(readHex(f, &q, "00 01 00 00 | 01 00 00 00"));
    EXPECT_FALSE(readHex(f, &q, "00 01 00"));
}

TEST_F(XCdrTypePluginProgram, AbsentOptionalMembersLeaveTheSampleAsItWas)
{
    struct O {
        int32_t a;
        int32_t *opt;
    };
    ORXCdrTypeCode *tc = b.structType("O", sizeof(O), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(O, a)),
                                       b.member("opt", Builder::prim(ORX_CDR_TK_LONG), offsetof(O, opt)).optional()});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    int32_t kept = 3;
    O o = {0, &kept};
    EXPECT_TRUE(readHex(s, &o, "00 07 00 00 | 01 00 00 00 | 00"));
    EXPECT_EQ(&kept, o.opt);
    EXPECT_TRUE(readHex(s, &o, "00 01 00 00 | 01 00 00 00 | 01 00 00 00"));
    EXPECT_EQ(&kept, o.opt);
    EXPECT_EQ(3, kept);
    /* Present into a null pointer: allocated. */
    O fresh = {0, nullptr};
    EXPECT_TRUE(readHex(s, &fresh, "00 07 00 00 | 01 00 00 00 | 01 00 00 00 08 00 00 00"));
    ASSERT_NE(nullptr, fresh.opt);
    EXPECT_EQ(8, *fresh.opt);
    sampletype::releaseSample(tc, &fresh);
}

struct Texts {
    char *name;
    ORXXCdrWchar *wide;
};

TEST_F(XCdrTypePluginProgram, ReceivedStringsAreCheckedBeforeTheyAreStored)
{
    ORXCdrTypeCode *tc = b.structType(
        "T", sizeof(Texts), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("name", b.string(5), offsetof(Texts, name)), b.member("wide", b.wstring(), offsetof(Texts, wide))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    Texts t = {nullptr, nullptr};
    /* Longer than the bound. */
    EXPECT_FALSE(readHex(s, &t, "00 07 00 00 | 0b 00 00 00 61 62 63 64 65 66 67 68 69 6a 00"));
    EXPECT_TRUE(logged("T:name deserialization error. Received string length 10 is larger than maximum 5"));
    EXPECT_EQ(nullptr, t.name);
    /* Without its terminator. */
    EXPECT_FALSE(readHex(s, &t, "00 07 00 00 | 03 00 00 00 61 62 63 00 | 00 00 00 00"));
    EXPECT_TRUE(logged("T:name deserialization error. Not Null-terminated string"));
    sampletype::releaseSample(tc, &t);
    /* An XCDR1 wide string whose last word is not 0. */
    EXPECT_FALSE(readHex(s, &t, "00 01 00 00 | 01 00 00 00 00 00 00 00 | 02 00 00 00 61 00 00 00 62 00 00 00"));
    EXPECT_TRUE(logged("T:wide deserialization error. Not Null-terminated string"));
    sampletype::releaseSample(tc, &t);
    /* An XCDR1 wide string announcing 4 x n bytes that are not there:
     * refused before anything is allocated for it. */
    EXPECT_FALSE(readHex(s, &t, "00 01 00 00 | 01 00 00 00 00 00 00 00 | 00 00 00 40 61 00 00 00"));
    EXPECT_TRUE(logged("T:wide deserialization error due to potential data corruption"));
    EXPECT_EQ(nullptr, t.wide);
    sampletype::releaseSample(tc, &t);

    /* A bounded string read into a null slot gets a block of its bound: a
     * later, longer string within the bound never writes past it. */
    ASSERT_TRUE(readHex(s, &t, "00 07 00 00 | 02 00 00 00 61 00 00 00 | 00 00 00 00"));
    char *first = t.name;
    ASSERT_TRUE(readHex(s, &t, "00 07 00 00 | 06 00 00 00 61 62 63 64 65 00 00 00 | 00 00 00 00"));
    EXPECT_EQ(first, t.name);
    EXPECT_STREQ("abcde", t.name);
    /* An unbounded one is replaced by a block of the received size. */
    ASSERT_TRUE(readHex(s, &t, "00 07 00 00 | 01 00 00 00 00 00 00 00 | 06 00 00 00 61 00 62 00 63 00"));
    EXPECT_EQ(0x63, t.wide[2]);
    EXPECT_EQ(0, t.wide[3]);
    sampletype::releaseSample(tc, &t);
}

/* ---- Strings held through the binding's callbacks ---------------------------------
 * String types whose sample access info has setSequenceLength: the
 * binding hands out each received string's storage. The binding here
 * records every call, and can refuse (failure flag) or hand out no
 * buffer for one chosen string type; with setSequenceElement it keeps
 * the units itself, keyed by slot and index. */

struct StringCall {
    void *slot;
    uint32_t length;
    uint32_t offset;
    const ORXCdrTypeCode *type;
    const ORXCdrTypeCodeMember *member;
    uint8_t allocateIfNull;
    uint8_t exactLength;
    uint8_t initializeElements;
    void *userContext;
};

enum class Refusal { None, FailureFlag, NoBuffer };

struct StringBinding {
    std::vector<StringCall> calls;
    std::vector<const ORXCdrTypeCode *> wide;
    const ORXCdrTypeCode *refusing = nullptr;
    Refusal refusal = Refusal::None;
    /* setSequenceElement: (slot, index) -> unit, and the sizes handed. */
    std::map<std::pair<void *, uint32_t>, uint16_t> units;
    std::vector<uint32_t> unitSizes;

    bool isWide(const ORXCdrTypeCode *t) const { return std::find(wide.begin(), wide.end(), t) != wide.end(); }
    std::vector<uint16_t> unitsOf(void *slot) const
    {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; units.count({slot, i}) != 0; ++i) out.push_back(units.at({slot, i}));
        return out;
    }
};

StringBinding *g_strings = nullptr;

void bindingStringLength(void *resultOut, uint8_t *failed, void *slot, uint32_t length, uint32_t offset,
                         const ORXCdrTypeCode *type, const ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                         uint8_t exactLength, uint8_t initializeElements, void *userContext)
{
    g_strings->calls.push_back(
        {slot, length, offset, type, member, allocateIfNull, exactLength, initializeElements, userContext});
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    memset(result, 0, sizeof(*result));
    *failed = 0;
    if (type == g_strings->refusing && g_strings->refusal == Refusal::FailureFlag) {
        *failed = 1;
        return;
    }
    if (type == g_strings->refusing && g_strings->refusal == Refusal::NoBuffer) return;
    const bool wide = g_strings->isWide(type);
    const int32_t kind = wide ? ORX_OSAPI_ALLOC_KIND_ARRAY : ORX_OSAPI_ALLOC_KIND_STRING;
    void **at = (void **)((char *)slot + offset);
    if (*at != nullptr) {
        ORXOsapiHeap_freeMemoryInternal(*at, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXXCdrHeap_free", kind, 0);
    }
    *at = ORXXCdrHeap_allocateWithAllocKind(length * (wide ? 2u : 1u), kind);
    if (*at == nullptr) *failed = 1;
    result->data.buffer = *at;
}

/* Keeps the units itself and hands out no buffer. */
void bindingElementLength(void *resultOut, uint8_t *failed, void *slot, uint32_t length, uint32_t offset,
                          const ORXCdrTypeCode *type, const ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                          uint8_t exactLength, uint8_t initializeElements, void *userContext)
{
    g_strings->calls.push_back(
        {slot, length, offset, type, member, allocateIfNull, exactLength, initializeElements, userContext});
    memset(resultOut, 0, sizeof(ORXXCdrSequenceBufferResult));
    *failed = 0;
}

uint8_t bindingSetUnit(void *slot, uint32_t offset, uint32_t index, const void *valueRecord, const ORXCdrTypeCode *,
                       const ORXCdrTypeCodeMember *, uint32_t size, void *)
{
    const ORXXCdrSequenceElementValue *v = (const ORXXCdrSequenceElementValue *)valueRecord;
    uint16_t unit = 0;
    memcpy(&unit, v->value.bytes, size == 2 ? 2 : 1);
    g_strings->units[{(char *)slot + offset, index}] = unit;
    g_strings->unitSizes.push_back(size);
    return 1;
}

ORXXCdrSampleAccessInfo stringAccess(bool elementAccess)
{
    ORXXCdrSampleAccessInfo sai;
    memset(&sai, 0, sizeof(sai));
    sai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
    sai.typeSizes[0] = sai.typeSizes[1] = sai.typeSizes[2] = sai.typeSizes[3] = sizeof(void *);
    sai.setSequenceLength = elementAccess ? bindingElementLength : bindingStringLength;
    sai.setSequenceElement = elementAccess ? bindingSetUnit : nullptr;
    return sai;
}

/* Serializes a sample with the header of id, then reads the bytes into
 * another with a context of our own (its user context handed to the
 * callbacks); the context is left for the caller to inspect. */
bool roundTrip(const ORXXCdrInterpreterPrograms *programs, const void *source, void *target, uint16_t id,
               void *userContext, ORXXCdrProgramContext *ctx)
{
    char bytes[512];
    uint32_t length = sizeof(bytes);
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(bytes, &length, programs, source, id)) return false;
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, bytes + ORX_CDR_ENCAPSULATION_HEADER_SIZE,
                                 length - ORX_CDR_ENCAPSULATION_HEADER_SIZE);
    stream.alignmentOrigin = stream.cursor;
    stream.encapsulationId = id;
    stream.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, ORX_CDR_NATIVE_ENDIANNESS);
    ORXXCdrProgram *program = ORXXCdrInterpreterPrograms_getDeserializeProgram(programs, id);
    if (program == nullptr) return false;
    memset(ctx, 0, sizeof(*ctx));
    ctx->logFailures = 1;
    ctx->roomFailureOnly = 1;
    ctx->program = program;
    ctx->typeCode = program->typeCode;
    ctx->encapsulationId = id;
    ctx->userContext = userContext;
    return ORXXCdrInterpreter_fullDeserializeSample(target, &stream, program->typeCode, program, nullptr, ctx) != 0;
}

struct Held {
    char *name;           /* string<8> through the binding */
    ORXXCdrWchar *wide;   /* unbounded wstring through the binding */
    char **note;          /* optional string<8> */
    SampleSequence names; /* sequence<string<4>> */
};

const uint16_t EVERY_FINAL_ID[] = {0, 1, 6, 7};

TEST_F(XCdrTypePluginProgram, StringsHeldThroughTheBindingGetTheirStorageFromIt)
{
    StringBinding binding;
    g_strings = &binding;
    ORXXCdrSampleAccessInfo access = stringAccess(false);
    ORXCdrTypeCode *name = b.string(8);
    ORXCdrTypeCode *wide = b.wstring();
    ORXCdrTypeCode *element = b.string(4);
    for (ORXCdrTypeCode *t : {name, wide, element}) t->sampleAccessInfo = &access;
    binding.wide = {wide};
    ORXCdrTypeCode *tc =
        b.structType("H", sizeof(Held), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("name", name, offsetof(Held, name)), b.member("wide", wide, offsetof(Held, wide)),
                      b.member("note", name, offsetof(Held, note)).optional(),
                      b.member("names", b.sequence(element, 3), offsetof(Held, names))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    char abc[] = "abc";
    ORXXCdrWchar hi[] = {'h', 0x00e9, 'i', 0};
    char remark[] = "";
    char *notePtr = remark;
    char x[] = "x";
    char yz[] = "yz";
    char *names[] = {x, yz};
    Held src = {abc, hi, &notePtr, {}};
    setSequence(src.names, names, 2);
    int tag = 0;

    for (uint16_t id : EVERY_FINAL_ID) {
        SCOPED_TRACE(id);
        binding.calls.clear();
        Held h = {};
        ORXXCdrProgramContext ctx;
        ASSERT_TRUE(roundTrip(s, &src, &h, id, &tag, &ctx));
        EXPECT_STREQ("abc", h.name);
        EXPECT_EQ(std::vector<uint16_t>({'h', 0x00e9, 'i', 0}), std::vector<uint16_t>(h.wide, h.wide + 4));
        ASSERT_NE(nullptr, h.note);
        EXPECT_STREQ("", *h.note);
        ASSERT_EQ(2u, h.names.length);
        char **got = (char **)h.names.contiguous_buffer;
        EXPECT_STREQ("x", got[0]);
        EXPECT_STREQ("yz", got[1]);

        /* slot, n, string type, member record (none for the strings of a
         * sequence), exact length only for the unbounded and the optional
         * one; always offset 0, allocate-if-null, no initialisation and
         * the caller's user context. */
        struct Expected {
            void *slot;
            uint32_t length;
            const ORXCdrTypeCode *type;
            const char *member;
            uint8_t exact;
        };
        const Expected expected[] = {
            {&h.name, 4, name, "name", 0},     {&h.wide, 4, wide, "wide", 1},     {h.note, 1, name, "note", 1},
            {&got[0], 2, element, nullptr, 0}, {&got[1], 3, element, nullptr, 0},
        };
        ASSERT_EQ(std::size(expected), binding.calls.size());
        for (size_t i = 0; i < binding.calls.size(); ++i) {
            SCOPED_TRACE(i);
            const StringCall &c = binding.calls[i];
            EXPECT_EQ(expected[i].slot, c.slot);
            EXPECT_EQ(expected[i].length, c.length);
            EXPECT_EQ(0u, c.offset);
            EXPECT_EQ(expected[i].type, c.type);
            if (expected[i].member == nullptr) {
                EXPECT_EQ(nullptr, c.member);
            } else {
                ASSERT_NE(nullptr, c.member);
                EXPECT_STREQ(expected[i].member, c.member->name);
            }
            EXPECT_EQ(1, c.allocateIfNull);
            EXPECT_EQ(expected[i].exact, c.exactLength);
            EXPECT_EQ(0, c.initializeElements);
            EXPECT_EQ(&tag, c.userContext);
        }
        sampletype::releaseSample(tc, &h);
    }

    /* A refusal by the binding, through its failure flag or by handing out
     * no buffer, fails the read as bad data, whichever string it is for. */
    const struct {
        const ORXCdrTypeCode *type;
        Refusal refusal;
        const char *member;
    } refusals[] = {
        {name, Refusal::FailureFlag, "H:name"},     {name, Refusal::NoBuffer, "H:name"},
        {wide, Refusal::FailureFlag, "H:wide"},     {wide, Refusal::NoBuffer, "H:wide"},
        {element, Refusal::FailureFlag, "H:names"}, {element, Refusal::NoBuffer, "H:names"},
    };
    for (const auto &row : refusals) {
        for (uint16_t id : {(uint16_t)1, (uint16_t)6}) {
            SCOPED_TRACE(std::string(row.member) + (row.refusal == Refusal::NoBuffer ? " no buffer" : " flag") +
                         " id " + std::to_string(id));
            binding.refusing = row.type;
            binding.refusal = row.refusal;
            logtest::captured().clear();
            Held h = {};
            ORXXCdrProgramContext ctx;
            EXPECT_FALSE(roundTrip(s, &src, &h, id, &tag, &ctx));
            EXPECT_EQ(0, ctx.roomFailureOnly);
            EXPECT_TRUE(logged((std::string(row.member) + " deserialization error").c_str()));
            sampletype::releaseSample(tc, &h);
        }
    }
    binding.refusing = nullptr;
    g_strings = nullptr;
}

struct Units {
    ORXXCdrWchar *wide;  /* wstring<8> kept by the binding */
    ORXXCdrWchar *empty; /* the same, received empty */
    char *text;          /* string<8> kept by the binding */
};

TEST_F(XCdrTypePluginProgram, WideStringUnitsGoThroughSetSequenceElement)
{
    StringBinding binding;
    g_strings = &binding;
    ORXXCdrSampleAccessInfo access = stringAccess(true);
    ORXCdrTypeCode *wide = b.wstring(8);
    ORXCdrTypeCode *text = b.string(8);
    wide->sampleAccessInfo = &access;
    text->sampleAccessInfo = &access;
    ORXCdrTypeCode *tc =
        b.structType("U", sizeof(Units), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("wide", wide, offsetof(Units, wide)), b.member("empty", wide, offsetof(Units, empty)),
                      b.member("text", text, offsetof(Units, text))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    ORXXCdrWchar hey[] = {'h', 0x20ac, 'y', 0};
    ORXXCdrWchar none[] = {0};
    char empty[] = "";
    Units src = {hey, none, empty};
    /* XCDR1 (32-bit words, terminator on the wire) and XCDR2 (16-bit units,
     * terminator ours), each with and without a byte swap: the units and
     * the terminator reach the binding, 2 bytes each; the sample's slots
     * stay untouched. */
    for (uint16_t id : EVERY_FINAL_ID) {
        SCOPED_TRACE(id);
        binding.units.clear();
        binding.unitSizes.clear();
        Units u = {};
        ORXXCdrProgramContext ctx;
        ASSERT_TRUE(roundTrip(s, &src, &u, id, nullptr, &ctx));
        EXPECT_EQ(std::vector<uint16_t>({'h', 0x20ac, 'y', 0}), binding.unitsOf(&u.wide));
        EXPECT_EQ(std::vector<uint16_t>({0}), binding.unitsOf(&u.empty));
        EXPECT_EQ(std::vector<uint16_t>({0}), binding.unitsOf(&u.text));
        EXPECT_EQ(std::vector<uint32_t>({2, 2, 2, 2, 2, 1}), binding.unitSizes);
        EXPECT_EQ(nullptr, u.wide);
        EXPECT_EQ(nullptr, u.text);
    }
    /* A narrow string with characters needs a buffer to copy them into:
     * one the binding does not hand out fails the read. */
    char abc[] = "abc";
    src.text = abc;
    Units u = {};
    ORXXCdrProgramContext ctx;
    EXPECT_FALSE(roundTrip(s, &src, &u, 7, nullptr, &ctx));
    EXPECT_EQ(0, ctx.roomFailureOnly);
    EXPECT_TRUE(logged("U:text deserialization error"));
    g_strings = nullptr;
}

/* A binding that holds strings in a table of its own, keyed by slot, and
 * hands them out through getSequenceBuffer: the count with the terminator
 * and the buffer, or, with setSequenceElement (element access), each unit
 * by its index. A slot without an entry is a null string. */
struct HeldStrings {
    std::map<const void *, std::string> narrow;
    std::map<const void *, std::u16string> wide;
    int32_t countAdjustment = 0; /* added to the count handed out */
    int calls = 0;
};

HeldStrings *g_held = nullptr;

void heldGetBuffer(void *resultOut, void *slot, uint32_t *length, uint32_t offset, uint32_t index,
                   const ORXCdrTypeCode *type, const ORXCdrTypeCodeMember *, uint8_t, void *)
{
    ++g_held->calls;
    ORXXCdrSequenceBufferResult *r = (ORXXCdrSequenceBufferResult *)resultOut;
    const void *key = (const char *)slot + offset;
    const bool isWide = ORXXCdrTypeCode_kindOf(type) == ORX_CDR_TK_WSTRING;
    const bool present = isWide ? g_held->wide.count(key) != 0 : g_held->narrow.count(key) != 0;
    if (!present) {
        r->isNull = 1;
        return;
    }
    const size_t units = isWide ? g_held->wide[key].size() : g_held->narrow[key].size();
    if (length != nullptr) {
        *length = (uint32_t)((int32_t)units + 1 + g_held->countAdjustment);
        r->data.buffer = isWide ? (void *)g_held->wide[key].data() : (void *)g_held->narrow[key].data();
        return;
    }
    if (isWide) {
        const uint16_t u = index < units ? (uint16_t)g_held->wide[key][index] : 0;
        memcpy(r->data.value, &u, 2);
    } else {
        r->data.value[0] = index < units ? (uint8_t)g_held->narrow[key][index] : 0;
    }
}

uint8_t heldSetUnit(void *, uint32_t, uint32_t, const void *, const ORXCdrTypeCode *, const ORXCdrTypeCodeMember *,
                    uint32_t, void *)
{
    return 1;
}

/* Strings reached through their own type's callbacks are written and sized
 * exactly as the same strings held as plain pointers, with the buffer or
 * unit by unit; a count the binding gives beyond the bound, or one at the
 * bound whose last unit is not the terminator, fails the write. */
TEST_F(XCdrTypePluginProgram, StringsGivenByTheirOwnCallbacksAreWrittenAndSized)
{
    struct S {
        char *text;
        ORXXCdrWchar *wide;
        SampleSequence names;
    };
    auto makeType = [&](ORXXCdrSampleAccessInfo *access) {
        ORXCdrTypeCode *text = b.string(5);
        ORXCdrTypeCode *wide = b.wstring(6);
        ORXCdrTypeCode *element = b.string(3);
        for (ORXCdrTypeCode *t : {text, wide, element}) t->sampleAccessInfo = access;
        return b.structType("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
                            {b.member("text", text, offsetof(S, text)), b.member("wide", wide, offsetof(S, wide)),
                             b.member("names", b.sequence(element, 4), offsetof(S, names))});
    };
    ORXXCdrInterpreterPrograms *plain = set(makeType(nullptr));
    ASSERT_NE(nullptr, plain);
    char hello[] = "hello";
    ORXXCdrWchar wide[] = {'w', 0x20ac, 'x', 0};
    char a[] = "a", bc[] = "bc";
    char *names[] = {a, bc};
    S source = {hello, wide, {}};
    setSequence(source.names, names, 2);

    for (bool elementAccess : {false, true}) {
        SCOPED_TRACE(elementAccess ? "element access" : "buffer");
        ORXXCdrSampleAccessInfo access;
        memset(&access, 0, sizeof(access));
        access.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
        access.typeSizes[0] = access.typeSizes[1] = access.typeSizes[2] = access.typeSizes[3] = sizeof(void *);
        access.getSequenceBuffer = heldGetBuffer;
        access.setSequenceElement = elementAccess ? heldSetUnit : nullptr;
        ORXXCdrInterpreterPrograms *held = set(makeType(&access));
        ASSERT_NE(nullptr, held);
        /* The held sample's slots hold nothing: the table has the strings. */
        char *slots[2] = {nullptr, nullptr};
        S sample = {nullptr, nullptr, {}};
        setSequence(sample.names, slots, 2);
        HeldStrings table;
        g_held = &table;
        table.narrow[&sample.text] = "hello";
        table.wide[&sample.wide] = u"w\u20acx";
        table.narrow[&slots[0]] = "a";
        table.narrow[&slots[1]] = "bc";
        for (uint16_t id : EVERY_FINAL_ID) {
            SCOPED_TRACE(id);
            uint8_t expected[256], got[256];
            memset(expected, 0, sizeof(expected));
            memset(got, 0, sizeof(got));
            uint32_t n1 = sizeof(expected), n2 = sizeof(got);
            ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)expected, &n1, plain, &source, id));
            ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)got, &n2, held, &sample, id));
            uint32_t size1 = 0, size2 = 0;
            ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size1, plain, &source, id));
            ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size2, held, &sample, id));
            EXPECT_EQ(size1, size2);
            EXPECT_EQ(toHex(expected, sizeof(expected)), toHex(got, sizeof(got)));
        }
        /* The string instruction of the size program on its own: the
         * length word and "hello" with its terminator. */
        const ORXXCdrProgram *sizeProgram = nullptr;
        for (const ORXXCdrProgram *candidate : held->getSerializedSize) {
            if (sizeProgram == nullptr) sizeProgram = candidate;
        }
        ASSERT_NE(nullptr, sizeProgram);
        const ORXXCdrInstruction *first = &sizeProgram->instructions[0];
        char room[64];
        ORXCdrStream counting;
        ORXXCdrStream_initWithBuffer(&counting, room, sizeof(room));
        const int before = table.calls;
        EXPECT_EQ(1, ORXXCdrInterpreter_skipStringFromSample(&counting, sizeProgram, first, &sample,
                                                             sizeProgram->typeCode, nullptr));
        EXPECT_EQ(4 + 6, counting.cursor - room);
        EXPECT_GT(table.calls, before) << "the count came from the binding";

        /* Counts the binding gives beyond what the bound allows: one at
         * the bound whose last unit is a character, one past the bound. */
        const std::pair<const char *, int32_t> refused[] = {{"hellox", -1}, {"hell", 2}};
        for (const auto &row : refused) {
            SCOPED_TRACE(row.first);
            table.narrow[&sample.text] = row.first;
            table.countAdjustment = row.second;
            uint8_t out[256];
            uint32_t n = sizeof(out);
            logtest::clearCaptured();
            EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)out, &n, held, &sample, 7));
            EXPECT_TRUE(logged("S:text serialization error")) << logtest::allLogged();
        }
        g_held = nullptr;
    }
}

/* A bounded string's buffer holds its bound and the terminator: a received
 * string one character longer fails before a byte is written past it. */
TEST_F(XCdrTypePluginProgram, ReceivedStringOneOverItsBoundFailsWithoutWritingPastItsBuffer)
{
    struct N {
        char *name;
    };
    struct W {
        ORXXCdrWchar *wide;
    };
    ORXXCdrInterpreterPrograms *narrow =
        set(b.structType("N", sizeof(N), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("name", b.string(5), 0)}));
    ORXXCdrInterpreterPrograms *wide =
        set(b.structType("W", sizeof(W), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("wide", b.wstring(3), 0)}));
    ASSERT_TRUE(narrow != nullptr && wide != nullptr);
    struct Case {
        bool wide;
        const char *bytes;
        bool read;
    } cases[] = {
        {false, "00 07 00 00 | 06 00 00 00 61 62 63 64 65 00", true},
        {false, "00 07 00 00 | 07 00 00 00 61 62 63 64 65 66 00", false},
        {false, "00 01 00 00 | 07 00 00 00 61 62 63 64 65 66 00", false},
        {true, "00 07 00 00 | 06 00 00 00 61 00 62 00 63 00", true},
        {true, "00 07 00 00 | 08 00 00 00 61 00 62 00 63 00 64 00", false},
        {true, "00 01 00 00 | 05 00 00 00 61 00 00 00 62 00 00 00 63 00 00 00 64 00 00 00 00 00 00 00", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        /* Room for the bound and the terminator, then guard units. */
        char chars[6 + 10];
        ORXXCdrWchar units[4 + 10];
        memset(chars, 'Z', sizeof(chars));
        for (ORXXCdrWchar &u : units) u = 0x5a5a;
        N n = {chars};
        W w = {units};
        EXPECT_EQ(c.read, readHex(c.wide ? wide : narrow, c.wide ? (void *)&w : (void *)&n, c.bytes));
        for (size_t i = 6; i < sizeof(chars); ++i) EXPECT_EQ('Z', chars[i]) << i;
        for (size_t i = 4; i < sizeof(units) / sizeof(units[0]); ++i) EXPECT_EQ(0x5a5a, units[i]) << i;
        EXPECT_EQ(c.wide ? (void *)units : (void *)chars, c.wide ? (void *)w.wide : (void *)n.name)
            << "the bounded buffer is kept";
        if (c.read && !c.wide) {
            EXPECT_STREQ("abcde", n.name);
        }
    }
}

TEST_F(XCdrTypePluginProgram, SequenceCountsAreCheckedAgainstTheBytesLeft)
{
    struct Q {
        SampleSequence values;
    };
    ORXCdrTypeCode *tc = b.structType("Q", sizeof(Q), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("values", b.sequence(Builder::prim(ORX_CDR_TK_DOUBLE)), 0)});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    Q q = {};
    /* 1000000 doubles announced, 8 bytes there. */
    EXPECT_FALSE(readHex(s, &q, "00 07 00 00 | 40 42 0f 00 00 00 00 00 00 00 f0 3f"));
    EXPECT_TRUE(logged("Q:values deserialization error due to potential data corruption. Received sequence "
                       "length 1000000 which does not fit into space left in stream 8 bytes"));
    EXPECT_EQ(nullptr, q.values.contiguous_buffer);
    /* 0x20000001 doubles: 8 x n wraps to 8 in 32 bits, exactly the bytes
     * there. Reading and skipping both refuse it. */
    const char *wrapping = "00 07 00 00 | 01 00 00 20 00 00 00 00 00 00 f0 3f";
    EXPECT_FALSE(readHex(s, &q, wrapping));
    EXPECT_EQ(nullptr, q.values.contiguous_buffer);
    std::vector<uint8_t> bytes = hex(wrapping);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, (char *)bytes.data() + 4, (uint32_t)bytes.size() - 4);
    stream.encapsulationId = 7;
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    EXPECT_FALSE(ORXXCdrInterpreter_skipSample(&stream, tc, s->skip[4 + 2], &ctx));
}

/* Skips a sample with its header from hex bytes; the cursor's offset
 * from the first byte after the header is left in *end. */
bool skipHex(const ORXXCdrInterpreterPrograms *programs, const char *bytesHex, size_t *end)
{
    std::vector<uint8_t> bytes = hex(bytesHex);
    const uint16_t id = (uint16_t)(bytes[0] << 8 | bytes[1]);
    ORXXCdrProgram *program = programs->skip[4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0)];
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, (char *)bytes.data() + 4, (uint32_t)bytes.size() - 4);
    stream.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = (id & 1) ? 0 : 1;
    stream.encapsulationId = id;
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.logFailures = 1;
    const bool ok = ORXXCdrInterpreter_skipSample(&stream, program->typeCode, program, &ctx) != 0;
    *end = (size_t)(stream.cursor - ((char *)bytes.data() + 4));
    return ok;
}

TEST_F(XCdrTypePluginProgram, SkippingShorterDataOfExtensibleTypesSucceedsWithStrayBytesLeft)
{
    struct Case {
        ORXCdrExtensibilityKind ext;
        const char *bytes;
        bool skipped;
    } cases[] = {
        /* A DHEADER that is not all there: one stray byte. */
        {ORX_CDR_EXTENSIBILITY_APPENDABLE, "00 09 00 00 | 20", true},
        /* The second member has only one to three of its bytes. */
        {ORX_CDR_EXTENSIBILITY_APPENDABLE, "00 01 00 00 | 01 00 00 00 20", true},
        {ORX_CDR_EXTENSIBILITY_APPENDABLE, "00 01 00 00 | 01 00 00 00 20 21 22", true},
        {ORX_CDR_EXTENSIBILITY_APPENDABLE, "00 07 00 00 | 01 00 00 00 20 21", true},
        {ORX_CDR_EXTENSIBILITY_MUTABLE, "00 03 00 00 | 01 00 04 00 01 00 00 00 20", true},
        /* Final types have no shorter form. */
        {ORX_CDR_EXTENSIBILITY_FINAL, "00 01 00 00 | 01 00 00 00 20", false},
        {ORX_CDR_EXTENSIBILITY_FINAL, "00 07 00 00 | 01 00 00 00", false},
        /* A delimited length beyond the data is malformed. */
        {ORX_CDR_EXTENSIBILITY_APPENDABLE, "00 09 00 00 | 10 00 00 00 01 00 00 00", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        logtest::clearCaptured();
        ORXCdrTypeCode *tc = b.structType("P", sizeof(Pair), c.ext,
                                          {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, a)),
                                           b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pair, b))});
        ORXXCdrInterpreterPrograms *s = set(tc);
        ASSERT_NE(nullptr, s);
        size_t end = 99;
        EXPECT_EQ(c.skipped, skipHex(s, c.bytes, &end));
        EXPECT_LE(end, hex(c.bytes).size() - 4);
        EXPECT_EQ(!c.skipped, logged("skip error"));
        EXPECT_FALSE(logged("deserialization error"));
    }
}

TEST_F(XCdrTypePluginProgram, NestingDrivenByTheDataIsBounded)
{
    struct Node {
        int32_t v;
        SampleSequence children;
    };
    ORXCdrTypeCode *node = b.declareStruct("Node", sizeof(Node), ORX_CDR_EXTENSIBILITY_FINAL);
    b.setMembers(node, {b.member("v", Builder::prim(ORX_CDR_TK_LONG), offsetof(Node, v)),
                        b.member("children", b.sequence(node), offsetof(Node, children))});
    ORXXCdrInterpreterPrograms *s = set(node);
    ASSERT_NE(nullptr, s);
    /* depth nodes, each the only child of the one before. */
    auto chain = [](uint32_t depth) {
        std::vector<char> out = {0, 1, 0, 0};
        for (uint32_t i = 0; i < depth; ++i) {
            const char v[8] = {(char)i, 0, 0, 0, (char)(i + 1 < depth ? 1 : 0), 0, 0, 0};
            out.insert(out.end(), v, v + 8);
        }
        return out;
    };
    for (uint32_t depth : {50u, 100u, 5000u}) {
        std::vector<char> in = chain(depth);
        Node root = {};
        const bool ok = ORXXCdrInterpreter_deserializeFromCdrBuffer(s, &root, in.data(), (uint32_t)in.size()) != 0;
        EXPECT_EQ(depth <= ORX_XCDR_MAX_DATA_DEPTH, ok) << depth;
        sampletype::releaseSample(node, &root);
    }
    EXPECT_TRUE(logged("Node:children deserialization error"));
}

TEST_F(XCdrTypePluginProgram, UnknownDiscriminatorsFollowTheComplianceMask)
{
    struct U {
        int32_t d;
        int32_t l;
    };
    ORXCdrTypeCode *tc =
        b.unionType("U", sizeof(U), Builder::prim(ORX_CDR_TK_LONG), offsetof(U, d), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                    {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(U, l)).caseLabels({1})});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    /* Discriminator 5 with a member the reader does not know. */
    const char *bytes = "00 09 00 00 | 08 00 00 00 | 05 00 00 00 07 00 00 00";
    U u = {0, 0};
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(0);
    EXPECT_FALSE(readHex(s, &u, bytes));
    EXPECT_TRUE(logged("U:disc deserialization error. Unknown union discriminator value 5"));
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION);
    EXPECT_TRUE(readHex(s, &u, bytes));
    EXPECT_EQ(5, u.d);
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION |
                                                    ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_USE_DEFAULT);
    EXPECT_TRUE(readHex(s, &u, bytes));
    EXPECT_EQ(s->deserialize[4 + 2]->defaultDiscriminator, u.d);
}

/* A mutable value type with a mutable base: the base's members are
 * written inline (no DHEADER or sentinel of their own) among the derived
 * ones, and reading goes over the member list twice: the base pass (the
 * base program with the derived index injected) takes the base's members
 * and passes over the derived ones, then the derived program passes over
 * the base's and takes its own. */
TEST_F(XCdrTypePluginProgram, MutableValueTypeReadsItsBaseInABasePass)
{
    struct Base {
        int32_t a;
    };
    struct Derived {
        Base base;
        int32_t b;
        int16_t c;
    };
    ORXCdrTypeCode *base = b.valueType("MBase", sizeof(Base), nullptr, ORX_CDR_EXTENSIBILITY_MUTABLE,
                                       {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Base, a))});
    ORXCdrTypeCode *derived =
        b.valueType("MDerived", sizeof(Derived), base, ORX_CDR_EXTENSIBILITY_MUTABLE,
                    {b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(Derived, b)).withId(1),
                     b.member("c", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Derived, c)).withId(2)});
    ORXXCdrInterpreterPrograms *s = set(derived);
    ASSERT_NE(nullptr, s);
    /* The derived deserialize program knows the base's member too. */
    const ORXXCdrProgram *reader = s->deserialize[4 + 2];
    ASSERT_NE(nullptr, reader->memberIdIndex);
    EXPECT_EQ(3u, reader->memberIdIndex->count);
    const Derived d = {{7}, 8, 9};
    EXPECT_TRUE(bytesAre(s, &d, 7,
                         "00 0b 00 00 | 16 00 00 00 | 00 00 00 20 07 00 00 00 | 01 00 00 20 08 00 00 00 "
                         "| 02 00 00 10 09 00"));
    EXPECT_TRUE(bytesAre(s, &d, 6,
                         "00 0a 00 00 | 00 00 00 16 | 20 00 00 00 00 00 00 07 | 20 00 00 01 00 00 00 08 "
                         "| 10 00 00 02 00 09"));
    EXPECT_TRUE(bytesAre(s, &d, 1,
                         "00 03 00 00 | 00 00 04 00 07 00 00 00 | 01 00 04 00 08 00 00 00 | 02 00 04 00 09 00 "
                         "00 00 | 02 7f 00 00"));
    /* Members in another order (the derived ones first, the base's last):
     * each pass still finds its own. */
    Derived back = {{0}, 0, 0};
    EXPECT_TRUE(readHex(s, &back,
                        "00 0b 00 00 | 18 00 00 00 | 02 00 00 10 09 00 00 00 | 01 00 00 20 08 00 00 00 "
                        "| 00 00 00 20 07 00 00 00"));
    EXPECT_EQ(7, back.base.a);
    EXPECT_EQ(8, back.b);
    EXPECT_EQ(9, back.c);
    /* A member neither type knows is passed over by both passes. */
    Derived more = {{0}, 0, 0};
    EXPECT_TRUE(readHex(s, &more,
                        "00 03 00 00 | 05 00 04 00 63 00 00 00 | 01 00 04 00 08 00 00 00 "
                        "| 00 00 04 00 07 00 00 00 | 02 7f 00 00"));
    EXPECT_EQ(7, more.base.a);
    EXPECT_EQ(8, more.b);
    EXPECT_EQ(0, more.c);
}


/* ---- Faults that fuzzing found --------------------------------------------- */

const uint16_t EVERY_ID[] = {0, 1, 6, 7};

/* Serializes the sample with an id, reads it back into a zeroed sample and
 * serializes that again: the same bytes; the computed size is the bytes
 * written and lies between the type's minimum and maximum. into receives
 * the sample read (the caller releases it). */
::testing::AssertionResult roundTrips(const ORXXCdrInterpreterPrograms *programs, const void *sample, uint16_t id,
                                      void *into)
{
    uint32_t length = 0;
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, programs, sample, id) || length > 512) {
        return ::testing::AssertionFailure() << "no size computed";
    }
    /* The computed size is the bytes written: they fit in it, not in one
     * byte less. */
    uint8_t buffer[512];
    memset(buffer, 0, sizeof(buffer));
    uint32_t shorter = length - 1;
    if (ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &shorter, programs, sample, id) ||
        !ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &length, programs, sample, id)) {
        return ::testing::AssertionFailure() << "the computed size " << length << " is not the size written";
    }
    const uint32_t max = maxSizeOf(programs, id);
    const uint32_t min = minSizeOf(programs, id);
    if (length > max || length < min) {
        return ::testing::AssertionFailure()
               << "written " << length << " bytes, outside the minimum " << min << " and the maximum " << max;
    }
    if (!ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, into, (const char *)buffer, length)) {
        return ::testing::AssertionFailure() << "does not deserialize";
    }
    uint8_t again[512];
    memset(again, 0, sizeof(again));
    uint32_t n = length;
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)again, &n, programs, into, id) ||
        memcmp(again, buffer, length) != 0) {
        return ::testing::AssertionFailure()
               << "written\n  " << toHex(buffer, length) << "\nread back as\n  " << toHex(again, n);
    }
    return readsBack(programs, id, std::vector<uint8_t>(buffer, buffer + length));
}

TEST_F(XCdrTypePluginProgram, SequencesOfEnumsAndOfArraysStepByTheElementSize)
{
    struct S {
        SampleSequence enums;
        SampleSequence arrays;
        int32_t after;
    };
    ORXCdrTypeCode *e = b.enumeration("E", {0, 1, 2, 3});
    ORXCdrTypeCode *tc = b.structType(
        "S", sizeof(S), ORX_CDR_EXTENSIBILITY_APPENDABLE,
        {b.member("enums", b.sequence(e, 10), offsetof(S, enums)),
         b.member("arrays", b.sequence(b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), 10), offsetof(S, arrays)),
         b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, after))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    int32_t enums[3] = {3, 1, 2};
    int16_t arrays[2][3] = {{1, 2, 3}, {-4, -5, -6}};
    S sample = {};
    setSequence(sample.enums, enums, 3);
    setSequence(sample.arrays, &arrays[0][0], 2);
    sample.after = 0x11223344;
    for (uint16_t id : EVERY_ID) {
        SCOPED_TRACE(id);
        S read = {};
        EXPECT_TRUE(roundTrips(s, &sample, id, &read));
        ASSERT_EQ(3u, read.enums.length);
        EXPECT_EQ(0, memcmp(read.enums.contiguous_buffer, enums, sizeof(enums)));
        ASSERT_EQ(2u, read.arrays.length);
        EXPECT_EQ(0, memcmp(read.arrays.contiguous_buffer, arrays, sizeof(arrays)));
        EXPECT_EQ(0x11223344, read.after);
        sampletype::releaseSample(tc, &read);
    }
}

TEST_F(XCdrTypePluginProgram, OptionalAndExternalEnumsAreRead)
{
    struct S {
        int32_t *opt;
        int32_t *ext;
        int32_t after;
    };
    ORXCdrTypeCode *e = b.enumeration("E", {0, 1, 2, 3});
    for (ORXCdrExtensibilityKind kind :
         {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
        ORXCdrTypeCode *tc = b.structType("S", sizeof(S), kind,
                                          {b.member("opt", e, offsetof(S, opt)).optional(),
                                           b.member("ext", e, offsetof(S, ext)).externalMember(),
                                           b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, after))});
        ORXXCdrInterpreterPrograms *s = set(tc);
        ASSERT_NE(nullptr, s);
        int32_t two = 2, three = 3;
        S sample = {&two, &three, 0x11223344};
        for (uint16_t id : EVERY_ID) {
            SCOPED_TRACE(::testing::Message() << "extensibility " << kind << ", id " << id);
            S read = {};
            EXPECT_TRUE(roundTrips(s, &sample, id, &read));
            ASSERT_NE(nullptr, read.opt);
            EXPECT_EQ(2, *read.opt);
            ASSERT_NE(nullptr, read.ext);
            EXPECT_EQ(3, *read.ext);
            EXPECT_EQ(0x11223344, read.after);
            sampletype::releaseSample(tc, &read);
        }
    }
}

TEST_F(XCdrTypePluginProgram, UnionWhoseOnlyMemberIsTheDefaultKeepsIt)
{
    struct U {
        int32_t d;
        int32_t x;
    };
    struct S {
        U u;
        int32_t after;
    };
    ORXCdrTypeCode *u = b.unionType(
        "U", sizeof(U), Builder::prim(ORX_CDR_TK_LONG), offsetof(U, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(U, x)).caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})});
    ORXCdrTypeCode *tc = b.structType(
        "S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("u", u, offsetof(S, u)), b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, after))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    S sample = {{7, 0x55667788}, 0x11223344};
    EXPECT_TRUE(bytesAre(s, &sample, 1, "00 01 00 00 | 07 00 00 00 | 88 77 66 55 | 44 33 22 11"));
    for (uint16_t id : EVERY_ID) {
        SCOPED_TRACE(id);
        S read = {};
        EXPECT_TRUE(roundTrips(s, &sample, id, &read));
        EXPECT_EQ(7, read.u.d);
        EXPECT_EQ(0x55667788, read.u.x);
        EXPECT_EQ(0x11223344, read.after);
    }
}

TEST_F(XCdrTypePluginProgram, NullExternalStringsAndSequencesGetStorageWhenRead)
{
    struct S {
        char **text;
        SampleSequence *values;
        int32_t after;
    };
    ORXCdrTypeCode *tc = b.structType(
        "S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("text", b.string(16), offsetof(S, text)).externalMember(),
         b.member("values", b.sequence(Builder::prim(ORX_CDR_TK_LONG), 4), offsetof(S, values)).externalMember(),
         b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, after))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    char hello[] = "hello";
    char *text = hello;
    int32_t values[2] = {5, -6};
    SampleSequence seq = {};
    setSequence(seq, values, 2);
    S sample = {&text, &seq, 0x11223344};
    for (uint16_t id : EVERY_ID) {
        SCOPED_TRACE(id);
        S read = {};
        EXPECT_TRUE(roundTrips(s, &sample, id, &read));
        ASSERT_NE(nullptr, read.text);
        ASSERT_NE(nullptr, *read.text);
        EXPECT_STREQ("hello", *read.text);
        ASSERT_NE(nullptr, read.values);
        ASSERT_EQ(2u, read.values->length);
        EXPECT_EQ(0, memcmp(read.values->contiguous_buffer, values, sizeof(values)));
        EXPECT_EQ(0x11223344, read.after);
        sampletype::releaseSample(tc, &read);
    }
}

TEST_F(XCdrTypePluginProgram, Xcdr1MinimumOfArraysOfMutableStructsIsTheSmallestSample)
{
    struct M {
        int32_t a;
        int16_t b;
    };
    struct S {
        uint8_t flag;
        M items[3];
        double after;
    };
    ORXCdrTypeCode *m = b.structType("M", sizeof(M), ORX_CDR_EXTENSIBILITY_MUTABLE,
                                     {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(M, a)),
                                      b.member("b", Builder::prim(ORX_CDR_TK_SHORT), offsetof(M, b))});
    /* The XCDR1 sentinel of each element moves the alignment origin: the
     * double after the elements is aligned from the last one's end. */
    ORXCdrTypeCode *tc = b.structType("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("flag", Builder::prim(ORX_CDR_TK_OCTET), offsetof(S, flag)),
                                       b.member("items", b.array(m, {3}), offsetof(S, items)),
                                       b.member("after", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(S, after))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    S sample = {};
    for (uint16_t id : EVERY_ID) {
        SCOPED_TRACE(id);
        uint32_t written = 0;
        ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &written, s, &sample, id));
        /* Every member is required and of fixed size: every sample has the
         * smallest size. */
        EXPECT_EQ(written, minSizeOf(s, id));
        S read = {};
        EXPECT_TRUE(roundTrips(s, &sample, id, &read));
    }
}

TEST_F(XCdrTypePluginProgram, OptionalArrayOfStructsIsReadIntoOneBlockForAllItsElements)
{
    struct Inner {
        int32_t a;
        char *s;
    };
    struct S {
        Inner *items; /* optional Inner[3] */
        int32_t after;
    };
    ORXCdrTypeCode *inner = b.structType("Inner", sizeof(Inner), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                         {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(Inner, a)),
                                          b.member("s", b.string(8), offsetof(Inner, s))});
    ORXCdrTypeCode *tc = b.structType("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("items", b.array(inner, {3}), offsetof(S, items)).optional(),
                                       b.member("after", Builder::prim(ORX_CDR_TK_LONG), offsetof(S, after))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    char x[] = "x", y[] = "yy", z[] = "zzz";
    Inner items[3] = {{1, x}, {2, y}, {3, z}};
    S sample = {items, 0x11223344};
    for (uint16_t id : EVERY_ID) {
        SCOPED_TRACE(id);
        S read = {};
        EXPECT_TRUE(roundTrips(s, &sample, id, &read));
        ASSERT_NE(nullptr, read.items);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items[i].a, read.items[i].a);
            ASSERT_NE(nullptr, read.items[i].s);
            EXPECT_STREQ(items[i].s, read.items[i].s);
        }
        EXPECT_EQ(0x11223344, read.after);
        sampletype::releaseSample(tc, &read);
    }
}

} // namespace
