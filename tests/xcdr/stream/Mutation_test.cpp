/* Seeded random mutations of valid XCDR1 parameter lists and XCDR2 mutable
 * objects, fed to the header readers, the member search and the skips.
 *
 * Each mutated sample lives in a heap block of exactly its size, so under
 * AddressSanitizer any read past the data is reported; the test itself
 * checks that every successful operation leaves the window and the cursor
 * inside the sample. The seed is fixed: a failure reproduces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "support/Mutation.h"
#include "xcdr/stream/Bulk.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int ITERATIONS = 3000;

/* The mutated sample in a block of its exact size, with the encapsulation id. */
struct Sample : mutation::ExactSample {
    Sample(const Bytes &bytes, uint16_t id) : ExactSample(bytes)
    {
        ORXXCdrStream_initWithBuffer(&s, data.get(), (uint32_t)size);
        s.encapsulationId = id;
        s.endianness = (id & 1u) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s.needByteSwap = (id & 1u) ? 0 : 1;
    }
};

Bytes mutate(const Bytes &bytes, std::mt19937 &rng) { return mutation::mutate(bytes, rng, 0x00); }

/* ---- XCDR1 parameter list ------------------------------------------------- */

Bytes validV1List(bool littleEndian)
{
    std::vector<char> buffer(128, 0);
    ORXCdrStream s{};
    ORXXCdrStream_initWithBuffer(&s, buffer.data(), (uint32_t)buffer.size());
    s.encapsulationId = littleEndian ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE;
    s.needByteSwap = littleEndian ? 0 : 1;
    ORXCdrStreamWindow w;
    const uint32_t values[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    /* short, 5 bytes */
    char *len = ORXXCdrStream_serializeV1ParameterHeader(&s, &w, 0, 5, 1);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, values, 0, 1, 1, 5));
    EXPECT_TRUE(ORXXCdrStream_serializeV1ParameterLength(&s, &w, 0, 1, len));
    /* extended, 12 bytes */
    len = ORXXCdrStream_serializeV1ParameterHeader(&s, &w, 1, 0x123456, 0);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, values, 1, 4, 4, 3));
    EXPECT_TRUE(ORXXCdrStream_serializeV1ParameterLength(&s, &w, 1, 1, len));
    /* short, empty */
    len = ORXXCdrStream_serializeV1ParameterHeader(&s, &w, 0, 7, 0);
    EXPECT_TRUE(ORXXCdrStream_serializeV1ParameterLength(&s, &w, 0, 1, len));
    /* sentinel */
    len = ORXXCdrStream_serializeV1ParameterHeader(&s, &w, 0, ORX_XCDR1_PID_LIST_END, 0);
    EXPECT_TRUE(ORXXCdrStream_serializeV1ParameterLength(&s, &w, 0, 1, len));
    const size_t used = (size_t)(s.cursor - buffer.data());
    return Bytes(buffer.begin(), buffer.begin() + used);
}

/* Walks a list with read + value copy + restore, as a reader of
 * parameters does; returns the number of parameters read. */
int walkV1(Sample &t)
{
    int parameters = 0;
    for (int guard = 0; guard < 64; ++guard) {
        ORXCdrStreamWindow w;
        uint32_t id = 0, length = 0;
        uint8_t extended = 0, mu = 0;
        if (!ORXXCdrStream_deserializeV1ParameterHeader(&t.s, &w, &id, &length, &extended, &mu)) {
            break;
        }
        EXPECT_TRUE(t.inside());
        EXPECT_EQ(length, t.s.length);
        ++parameters;
        /* Read the value through the narrowed window. */
        std::vector<char> value(length + 1);
        EXPECT_TRUE(ORXXCdrStream_deserializePrimitiveArray(&t.s, value.data(), 0, 1, 1, length));
        EXPECT_FALSE(ORXXCdrStream_deserializePrimitiveArray(&t.s, value.data(), 0, 1, 1, 1));
        t.s.bufferStart = w.bufferStart;
        t.s.length = w.length;
        EXPECT_TRUE(t.inside());
        if (id == ORX_XCDR1_PID_LIST_END) break;
    }
    return parameters;
}

TEST(XCdrMutation, V1ParameterListsStayInsideTheirBuffer)
{
    std::mt19937 rng(20261213u);
    const Bytes valid[2] = {validV1List(true), validV1List(false)};
    {
        Sample t(valid[0], ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE);
        EXPECT_EQ(4, walkV1(t)) << "the unmutated list reads whole";
    }
    for (int i = 0; i < ITERATIONS; ++i) {
        const bool le = (i & 1) == 0;
        const Bytes bytes = mutate(valid[le ? 0 : 1], rng);
        const uint16_t id = le ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE;
        Sample a(bytes, id);
        walkV1(a);

        Sample b(bytes, id);
        for (int guard = 0; guard < 64; ++guard) {
            uint8_t sentinel = 0;
            if (!ORXXCdrStream_skipV1ParameterHeader(&b.s, &sentinel)) break;
            ASSERT_TRUE(b.inside()) << "iteration " << i;
            if (sentinel) break;
        }
    }
}

/* ---- XCDR2 mutable object ------------------------------------------------- */

Bytes validV2Object(bool littleEndian)
{
    std::vector<char> buffer(160, 0);
    ORXCdrStream s{};
    ORXXCdrStream_initWithBuffer(&s, buffer.data(), (uint32_t)buffer.size());
    s.encapsulationId = littleEndian ? ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE;
    s.needByteSwap = littleEndian ? 0 : 1;
    uint8_t failed = 1;
    const uint32_t words[4] = {1, 2, 3, 4};
    char *dheader = ORXXCdrStream_serializeDHeader(&s);
    /* id 1: LC 2, one 32-bit value */
    ORXXCdrStream_serializeV2ParameterHeader(&s, &failed, 1, 0, 2);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, words, 1, 4, 4, 1));
    /* id 2: LC 4, a sequence of 3 longs with its NEXTINT patched */
    char *nextInt = ORXXCdrStream_serializeV2ParameterHeader(&s, &failed, 2, 1, 4);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveSequence(&s, words, 3, 10, 4, 4));
    EXPECT_TRUE(ORXXCdrStream_serializeDHeaderLength(&s, nextInt));
    /* id 3: LC 6, NEXTINT 2 (a sequence of 2 longs, the NEXTINT is its length) */
    ORXXCdrStream_serializeV2ParameterHeader(&s, &failed, 3, 0, 6);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveSequence(&s, words, 2, 10, 4, 4));
    /* id 4: LC 4, a wide string of 3 bytes (XCDR2 counts bytes) */
    nextInt = ORXXCdrStream_serializeV2ParameterHeader(&s, &failed, 4, 0, 4);
    const uint32_t wlen = 3;
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, &wlen, 1, 4, 4, 1));
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, "abc", 0, 1, 1, 3));
    EXPECT_TRUE(ORXXCdrStream_serializeDHeaderLength(&s, nextInt));
    /* id 5: LC 3, 8 bytes */
    ORXXCdrStream_serializeV2ParameterHeader(&s, &failed, 5, 0, 3);
    EXPECT_TRUE(ORXXCdrStream_serializePrimitiveArray(&s, words, 1, 4, 8, 1));
    EXPECT_TRUE(ORXXCdrStream_serializeDHeaderLength(&s, dheader));
    const size_t used = (size_t)(s.cursor - buffer.data());
    return Bytes(buffer.begin(), buffer.begin() + used);
}

/* Reads every member through its window, decoding the ones whose layout
 * the valid object fixes; returns the number of members read. */
int walkV2(Sample &t)
{
    ORXCdrStreamWindow object;
    uint8_t invalid = 0;
    uint32_t objectLength = 0;
    char *after = nullptr;
    if (!ORXXCdrStream_deserializeDHeader(&t.s, &invalid, &objectLength, &after, &object)) {
        return -1;
    }
    EXPECT_TRUE(t.inside());
    int members = 0;
    for (int guard = 0; guard < 64 && t.s.cursor < t.s.bufferStart + t.s.length; ++guard) {
        ORXCdrStreamWindow member;
        uint32_t id = 0, length = 0;
        uint8_t mu = 0;
        if (!ORXXCdrStream_deserializeV2ParameterHeader(&t.s, &member, &id, &length, &mu)) break;
        EXPECT_TRUE(t.inside());
        ++members;
        uint32_t words[8];
        uint32_t count = 0;
        switch (id) {
        case 2:
        case 3: ORXXCdrStream_deserializePrimitiveSequence(&t.s, words, &count, 8, 4, 4); break;
        case 4: ORXXCdrStream_skipWString(&t.s); break;
        default: ORXXCdrStream_skipPrimitiveArray(&t.s, 1, 4, 4, length / 4); break;
        }
        EXPECT_LE(count, 8u);
        EXPECT_TRUE(t.inside());
        t.s.cursor = t.s.bufferStart + length;
        t.s.bufferStart = member.bufferStart;
        t.s.length = member.length;
        EXPECT_TRUE(t.inside());
    }
    t.s.bufferStart = object.bufferStart;
    t.s.alignmentOrigin = object.alignmentOrigin;
    t.s.length = object.length;
    EXPECT_TRUE(t.inside());
    return members;
}

TEST(XCdrMutation, V2MutableObjectsStayInsideTheirBuffer)
{
    std::mt19937 rng(4103u);
    const Bytes valid[2] = {validV2Object(true), validV2Object(false)};
    {
        Sample t(valid[1], ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE);
        EXPECT_EQ(5, walkV2(t)) << "the unmutated object reads whole";
        Sample f(valid[0], ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
        uint32_t length = 0;
        EXPECT_TRUE(ORXXCdrStream_findV2MutableSampleMember(&f.s, 4, &length));
        EXPECT_EQ(7u, length);
    }
    for (int i = 0; i < ITERATIONS; ++i) {
        const bool le = (i & 1) == 0;
        const Bytes bytes = mutate(valid[le ? 0 : 1], rng);
        const uint16_t id = le ? ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE;
        Sample a(bytes, id);
        walkV2(a);

        for (uint32_t member = 1; member <= 6; ++member) {
            Sample f(bytes, id);
            uint32_t length = 0xDEAD;
            const uint8_t found = ORXXCdrStream_findV2MutableSampleMember(&f.s, member, &length);
            ASSERT_TRUE(f.inside()) << "iteration " << i;
            ASSERT_EQ(f.data.get(), f.s.bufferStart);
            ASSERT_EQ((uint32_t)f.size, f.s.length);
            if (found) {
                ASSERT_LE(length, (size_t)(f.s.bufferStart + f.s.length - f.s.cursor));
            } else {
                ASSERT_EQ(0u, length);
            }
        }

        Sample k(bytes, id);
        uint8_t invalid = 0;
        if (ORXXCdrStream_skipDHeader(&k.s, &invalid)) {
            ASSERT_TRUE(k.inside());
        }
        Sample q(bytes, id);
        uint32_t count = 0;
        ORXXCdrStream_skipWStringSequence(&q.s, &count);
        ASSERT_TRUE(q.inside());
        Sample r(bytes, id);
        ORXXCdrStream_skipPrimitiveSequence(&r.s, &count, 8, 8);
        ASSERT_TRUE(r.inside());
    }
}

} // namespace

namespace {

/* A cursor before bufferStart gives a huge unsigned offset: nothing fits,
 * nothing is read, the window is unchanged. */
TEST(XCdrMutation, CursorBeforeTheWindowReadsNothing)
{
    const Bytes bytes = {0x08, 0, 0, 0, 0x01, 0, 0, 0x20, 1, 2, 3, 4, 0x02, 0x3F, 0, 0};
    Sample t(bytes, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
    t.s.bufferStart += 8;
    t.s.length = 8;
    char *const start = t.s.cursor;
    uint32_t id = 0, length = 0;
    uint8_t mu = 0, invalid = 9, extended = 0;
    ORXCdrStreamWindow w;
    EXPECT_EQ(0, ORXXCdrStream_deserializeV2ParameterHeader(&t.s, &w, &id, &length, &mu));
    EXPECT_EQ(0, ORXXCdrStream_deserializeDHeader(&t.s, &invalid, &length, nullptr, &w));
    EXPECT_EQ(0, ORXXCdrStream_skipDHeader(&t.s, &invalid));
    EXPECT_EQ(0, ORXXCdrStream_findV2MutableSampleMember(&t.s, 1, &length));
    EXPECT_EQ(0, ORXXCdrStream_deserializeV1ParameterHeader(&t.s, &w, &id, &length, &extended, &mu));
    EXPECT_EQ(0, ORXXCdrStream_skipWString(&t.s));
    EXPECT_EQ(0, ORXXCdrStream_deserializeAndSetCdrEncapsulation(&t.s));
    EXPECT_EQ(start, t.s.cursor);
    EXPECT_EQ(t.data.get() + 8, t.s.bufferStart);
    EXPECT_EQ(8u, t.s.length);
}

TEST(XCdrMutation, NativeEncapsulationIdIsPlainLittleEndianCdr)
{
    EXPECT_EQ(ORX_CDR_ENCAPSULATION_ID_CDR_LE, ORXCdrEncapsulation_getNativeCdrEncapsulationId());
}

} // namespace
