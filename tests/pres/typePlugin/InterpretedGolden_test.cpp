/* Golden vectors of the interpreted type plug-in: appendable and mutable
 * structs, a union and a struct keyed through a nested struct, written in
 * both XCDR versions and byte orders and read back. Every vector was worked
 * out by hand from the encoding rules (noted beside each) and not taken
 * from the code under test. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/LogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/stream/Stream.h"

namespace interpreted_golden_test {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kKinds = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                            ORX_XCDR_PROGRAM_KIND_SKIP | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE;

/* One encapsulation asked for and the bytes expected for it. */
struct Vector {
    uint16_t askedId;
    Bytes bytes;
};

class InterpretedGoldenTest : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) {
            ORXXCdrInterpreterPrograms_delete(set);
        }
        LogFixture::TearDown();
    }
    PRESTypePluginInterpreterEndpoint endpoint(const ORXCdrTypeCode *tc, bool keyOnly = false,
                                               uint32_t complianceMask = 0)
    {
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        props.wantKeyOnly = keyOnly ? 1 : 0;
        props.complianceMask = complianceMask;
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(tc, &props, kKinds);
        EXPECT_NE(set, nullptr);
        sets_.push_back(set);
        PRESTypePluginInterpreterEndpoint ed{};
        ed.programs = set;
        ed.serializedSampleMaxSize = 1024;
        ed.programContext.logFailures = 1;
        return ed;
    }
    /* Writes the sample with its header and checks the bytes, the size
     * operation, skip and a read back (compared by the caller's check). */
    template <typename Sample, typename Check>
    void expectVectors(PRESTypePluginInterpreterEndpoint *ed, const Sample &in, const std::vector<Vector> &vectors,
                       const ORXCdrTypeCode *tc, Check check)
    {
        for (const Vector &v : vectors) {
            SCOPED_TRACE(v.askedId);
            Bytes buffer(256, 0xEE);
            ORXCdrStream stream;
            ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
            stream.zeroOnAlign = 1;
            ASSERT_EQ(PRESTypePluginInterpreterEndpoint_serialize(ed, &in, &stream, 1, v.askedId, 1, 0), 1)
                << logtest::allLogged();
            buffer.resize((size_t)(stream.cursor - stream.bufferStart));
            EXPECT_EQ(buffer, v.bytes);
            EXPECT_EQ(PRESTypePluginInterpreterEndpoint_getSerializedSize(ed, 1, v.askedId, &in),
                      (uint32_t)v.bytes.size());

            Bytes copy = v.bytes;
            ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(copy.data()), (uint32_t)copy.size());
            ASSERT_EQ(PRESTypePluginInterpreterEndpoint_skip(ed, &stream, 1, 1), 1);
            EXPECT_EQ((size_t)(stream.cursor - stream.bufferStart), copy.size());

            ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(copy.data()), (uint32_t)copy.size());
            Sample out{};
            ASSERT_EQ(PRESTypePluginInterpreterEndpoint_deserialize(ed, &out, &stream, 1, 1, 0), 1)
                << logtest::allLogged();
            check(out);
            sampletype::releaseSample(tc, &out);
        }
    }
    sampletype::Builder builder_;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

ORXCdrTypeCode *prim(ORXCdrTCKind kind) { return sampletype::Builder::prim(kind); }

struct Appendable {
    int32_t a;
    char *s;
};

TEST_F(InterpretedGoldenTest, AppendableStruct)
{
    ORXCdrTypeCode *tc = builder_.structType("Appendable", sizeof(Appendable), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                             {builder_.member("a", prim(ORX_CDR_TK_LONG), offsetof(Appendable, a)),
                                              builder_.member("s", builder_.string(16), offsetof(Appendable, s))});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    char text[] = "hi";
    const Appendable in{1, text};
    /* XCDR2: D_CDR2 header (8/9), a DHEADER with the 11 bytes that follow,
     * then a and the string (length 3 with its NUL). XCDR1 writes an
     * appendable struct as a final one. */
    const std::vector<Vector> vectors = {
        {7,
         {0x00, 0x09, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'h', 'i',
          0x00}},
        {6,
         {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 'h', 'i',
          0x00}},
        {1, {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'h', 'i', 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 'h', 'i', 0x00}},
    };
    expectVectors(&ed, in, vectors, tc, [](const Appendable &out) {
        EXPECT_EQ(out.a, 1);
        ASSERT_NE(out.s, nullptr);
        EXPECT_STREQ(out.s, "hi");
    });
}

struct Mutable {
    int32_t a;
    int64_t b;
    int32_t d;
};

TEST_F(InterpretedGoldenTest, MutableStructXcdr2)
{
    ORXCdrTypeCode *tc =
        builder_.structType("Mutable", sizeof(Mutable), ORX_CDR_EXTENSIBILITY_MUTABLE,
                            {builder_.member("a", prim(ORX_CDR_TK_LONG), offsetof(Mutable, a)).key(),
                             builder_.member("b", prim(ORX_CDR_TK_LONGLONG), offsetof(Mutable, b)),
                             builder_.member("d", prim(ORX_CDR_TK_LONG), offsetof(Mutable, d)).withId(7)});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    const Mutable in{1, 2, 5};
    /* PL_CDR2 header (10/11), a DHEADER of 28 bytes, then per member an
     * EMHEADER: the length code (2: 4 bytes, 3: 8 bytes) in bits 28-30 and
     * the member id (must-understand, bit 31, stays clear: the key sets it
     * only under the compliance mask's key bit, which these programs leave
     * off); 8-byte values are aligned to 4 in XCDR2. */
    const std::vector<Vector> vectors = {
        {11, {0x00, 0x0B, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00,                         /* header, DHEADER */
              0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00,                         /* a: LC 2, id 0 */
              0x01, 0x00, 0x00, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, /* b: LC 3, id 1 */
              0x07, 0x00, 0x00, 0x20, 0x05, 0x00, 0x00, 0x00}},                       /* d: LC 2, id 7 */
        {10,
         {0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x00,
          0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x20, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05}},
        /* Asked for final XCDR2: the mutable type's program writes PL_CDR2. */
        {7,
         {0x00, 0x0B, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
          0x00, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x20, 0x05, 0x00, 0x00, 0x00}},
    };
    const auto check = [](const Mutable &out) {
        EXPECT_EQ(out.a, 1);
        EXPECT_EQ(out.b, 2);
        EXPECT_EQ(out.d, 5);
    };
    expectVectors(&ed, in, vectors, tc, check);

    /* With the compliance mask's key bit (0x800) the key's EMHEADER carries
     * must-understand. */
    PRESTypePluginInterpreterEndpoint keyBit = endpoint(tc, false, 0x800);
    std::vector<Vector> withKeyBit = {vectors[0]};
    withKeyBit[0].bytes[11] = 0xA0;
    expectVectors(&keyBit, in, withKeyBit, tc, check);
}

struct MutableWords {
    int32_t a;
    int32_t d;
};

TEST_F(InterpretedGoldenTest, MutableStructXcdr1ParameterList)
{
    ORXCdrTypeCode *tc =
        builder_.structType("MutableWords", sizeof(MutableWords), ORX_CDR_EXTENSIBILITY_MUTABLE,
                            {builder_.member("a", prim(ORX_CDR_TK_LONG), offsetof(MutableWords, a)),
                             builder_.member("d", prim(ORX_CDR_TK_LONG), offsetof(MutableWords, d)).withId(7)});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    const MutableWords in{1, 5};
    /* PL_CDR header (2/3), each member a parameter with a 2-byte id and a
     * 2-byte length, the list closed by the sentinel 0x3F02 of length 0
     * with its must-understand bit (0x4000): 0x7F02. */
    const std::vector<Vector> vectors = {
        {3, {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
             0x07, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x7F, 0x00, 0x00}},
        {2, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,
             0x00, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x7F, 0x02, 0x00, 0x00}},
        /* Asked for CDR_LE: the mutable type's program writes PL_CDR_LE. */
        {1, {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
             0x07, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x7F, 0x00, 0x00}},
    };
    expectVectors(&ed, in, vectors, tc, [](const MutableWords &out) {
        EXPECT_EQ(out.a, 1);
        EXPECT_EQ(out.d, 5);
    });
}

struct Choice {
    int32_t discriminator;
    union {
        int32_t x;
        char *s;
    } value;
};

TEST_F(InterpretedGoldenTest, FinalUnion)
{
    ORXCdrTypeCode *tc = builder_.unionType(
        "Choice", sizeof(Choice), prim(ORX_CDR_TK_LONG), offsetof(Choice, discriminator), ORX_CDR_EXTENSIBILITY_FINAL,
        {builder_.member("x", prim(ORX_CDR_TK_LONG), offsetof(Choice, value)).caseLabels({1}),
         builder_.member("s", builder_.string(8), offsetof(Choice, value)).caseLabels({2})});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);

    char text[] = "ab";
    Choice withString{};
    withString.discriminator = 2;
    withString.value.s = text;
    /* The discriminator, then the selected member only. */
    expectVectors(&ed, withString,
                  {{7, {0x00, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00}},
                   {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 0x00}}},
                  tc, [](const Choice &out) {
                      EXPECT_EQ(out.discriminator, 2);
                      ASSERT_NE(out.value.s, nullptr);
                      EXPECT_STREQ(out.value.s, "ab");
                  });

    Choice withLong{};
    withLong.discriminator = 1;
    withLong.value.x = -2;
    expectVectors(&ed, withLong,
                  {{1, {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
                   {6, {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}}},
                  tc, [](const Choice &out) {
                      EXPECT_EQ(out.discriminator, 1);
                      EXPECT_EQ(out.value.x, -2);
                  });
}

struct Inner {
    int32_t k1;
    int32_t v;
};

struct Outer {
    Inner inner;
    int32_t k2;
    char *s;
};

std::string hex(const MIGRtpsKeyHash &hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < hash.length && i < 16; ++i) {
        out += digits[hash.value[i] >> 4];
        out += digits[hash.value[i] & 15];
    }
    return out;
}

TEST_F(InterpretedGoldenTest, KeyThroughANestedStruct)
{
    ORXCdrTypeCode *inner =
        builder_.structType("Inner", sizeof(Inner), ORX_CDR_EXTENSIBILITY_FINAL,
                            {builder_.member("k1", prim(ORX_CDR_TK_LONG), offsetof(Inner, k1)).key(),
                             builder_.member("v", prim(ORX_CDR_TK_LONG), offsetof(Inner, v))});
    ORXCdrTypeCode *tc = builder_.structType("Outer", sizeof(Outer), ORX_CDR_EXTENSIBILITY_FINAL,
                                             {builder_.member("inner", inner, offsetof(Outer, inner)).key(),
                                              builder_.member("k2", prim(ORX_CDR_TK_LONG), offsetof(Outer, k2)).key(),
                                              builder_.member("s", builder_.string(8), offsetof(Outer, s))});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc, true);
    std::vector<char> keyBuffer(64);
    ORXXCdrStream_initWithBuffer(&ed.keyHashStream, keyBuffer.data(), (uint32_t)keyBuffer.size());
    ed.serializedKeyMaxSizeV1 = 8;
    ed.serializedKeyMaxSizeV2 = 8;

    char text[] = "z";
    const Outer in{{0x01020304, 99}, 0x0A0B0C0D, text};
    /* The whole sample, then its key alone: the nested struct contributes
     * only its own key member. */
    expectVectors(&ed, in, {{7, {0x00, 0x07, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x63, 0x00, 0x00,
                                 0x00, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x00, 0x00, 0x00, 'z',  0x00}}},
                  tc, [](const Outer &out) {
                      EXPECT_EQ(out.inner.k1, 0x01020304);
                      EXPECT_EQ(out.inner.v, 99);
                      EXPECT_EQ(out.k2, 0x0A0B0C0D);
                  });

    Bytes buffer(64, 0xEE);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
    ASSERT_EQ(PRESTypePluginInterpreterEndpoint_serialize(&ed, &in, &stream, 1, 7, 1, 1), 1) << logtest::allLogged();
    buffer.resize((size_t)(stream.cursor - stream.bufferStart));
    EXPECT_EQ(buffer, (Bytes{0x00, 0x07, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));

    /* The key hash: the key members big-endian, padded to 16 bytes. */
    for (uint16_t id : {1, 7}) {
        MIGRtpsKeyHash hash{};
        ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&ed, &hash, &in, id), 1) << logtest::allLogged();
        EXPECT_EQ(hex(hash), "010203040a0b0c0d0000000000000000") << id;
    }
}

} // namespace

} // namespace interpreted_golden_test
