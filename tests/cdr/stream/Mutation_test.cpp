/* Seeded random mutations of valid CDR data fed to the readers: parameter
 * lists (header read, step to the next, search by id), strings, wide
 * strings and sequences read with reallocation, and compressed samples.
 *
 * Each mutated sample sits in a heap block of exactly its size, so that
 * AddressSanitizer reports any read past it; the test checks that every
 * successful operation keeps the window and the cursor inside the sample.
 */
#include <zlib.h>

#include <memory>
#include <random>

#include "CdrTestSupport.h"
#include "support/Mutation.h"
#include "osapi/memory/Heap.h"
#include "vrak/buffer/Buffer.h"

using namespace cdrtest;

namespace {

constexpr int ITERATIONS = 3000;

/* A mutated sample in a block of its exact size, read big- or little-endian. */
struct Sample : mutation::ExactSample {
    Sample(const Bytes &bytes, bool bigEndian) : ExactSample(bytes) { setUp(&s, data.get(), size, bigEndian); }
};

Bytes mutate(const Bytes &bytes, std::mt19937 &rng) { return mutation::mutate(bytes, rng, 0x7F); }

/* A parameter list as the builtin topic data writes it: a short parameter
 * holding a string, an extended one holding a sequence of longs, a short
 * one holding a wide string, then the sentinel. */
Bytes validList(bool bigEndian)
{
    Buffer b(256, bigEndian, 0);
    ORXCdrStreamWindow w;
    const int32_t longs[3] = {7, 8, 9};
    const ORXCdrWchar wide[] = {'h', 'i', 0};
    char *len = ORXCdrStream_serializeParameterHeader(b.get(), &w, 0, 0x0005, 1);
    EXPECT_TRUE(ORXCdrStream_serializeString(b.get(), "topic", 64));
    EXPECT_TRUE(ORXCdrStream_serializeParameterLength(b.get(), &w, 0, len));
    len = ORXCdrStream_serializeParameterHeader(b.get(), &w, 1, 0x0102, 0);
    EXPECT_TRUE(ORXCdrStream_serializePrimitiveSequence(b.get(), longs, 3, 10, ORX_CDR_PRIMITIVE_TYPE_LONG));
    EXPECT_TRUE(ORXCdrStream_serializeParameterLength(b.get(), &w, 1, len));
    len = ORXCdrStream_serializeParameterHeader(b.get(), &w, 0, 0x0007, 0);
    EXPECT_TRUE(ORXCdrStream_serializeWstring(b.get(), wide, 8));
    EXPECT_TRUE(ORXCdrStream_serializeParameterLength(b.get(), &w, 0, len));
    len = ORXCdrStream_serializeParameterHeader(b.get(), &w, 0, ORX_CDR_PID_SENTINEL, 0);
    EXPECT_TRUE(ORXCdrStream_serializeParameterLength(b.get(), &w, 0, len));
    return b.written();
}

/* Reads the list as a builtin-topic reader does; returns the parameters read. */
int readList(Sample &t)
{
    int parameters = 0;
    for (int guard = 0; guard < 64; ++guard) {
        ORXCdrStreamWindow w;
        uint32_t id = 0, length = 0;
        int32_t extended = 0, mu = 0;
        if (!ORXCdrStream_deserializeParameterHeader(&t.s, &w, &id, &length, &extended, &mu)) break;
        EXPECT_TRUE(t.inside());
        EXPECT_EQ(length, t.s.length);
        ++parameters;
        if (id == ORX_CDR_PID_SENTINEL) break;
        if (id == 0x0005) {
            char *string = nullptr;
            ORXCdrStream_deserializeStringEx(&t.s, &string, 64, 1);
            if (string != nullptr) {
                EXPECT_LT(std::strlen(string), 64u);
                ORXOsapiHeap_freeString(string);
            }
        } else if (id == 0x0102) {
            int32_t longs[10];
            uint32_t n = 0;
            ORXCdrStream_deserializePrimitiveSequence(&t.s, longs, &n, 10, ORX_CDR_PRIMITIVE_TYPE_LONG);
            EXPECT_LE(n, 10u);
        } else if (id == 0x0007) {
            ORXCdrWchar *wide = nullptr;
            ORXCdrStream_deserializeWstringEx(&t.s, &wide, 8, 1);
            ORXOsapiHeap_freeArray(wide);
        } else {
            uint32_t count = 0;
            ORXCdrStream_skipStringSequence(&t.s, &count, 0xFFFFFFFFu, 0);
        }
        EXPECT_TRUE(t.inside());
        EXPECT_NE(nullptr, ORXCdrStream_moveToNextParameterHeader(&t.s, &w, length));
        EXPECT_TRUE(t.inside());
    }
    return parameters;
}

class CdrMutation : public CdrTest {};

TEST_F(CdrMutation, ParameterListsStayInsideTheirBuffer)
{
    std::mt19937 rng(5101u);
    const Bytes valid[2] = {validList(false), validList(true)};
    for (int order = 0; order < 2; ++order) {
        Sample t(valid[order], order == 1);
        EXPECT_EQ(4, readList(t)) << "the unmutated list reads whole";
    }
    for (int i = 0; i < ITERATIONS; ++i) {
        const bool big = (i & 1) != 0;
        const Bytes bytes = mutate(valid[big ? 1 : 0], rng);
        Sample a(bytes, big);
        readList(a);

        for (uint16_t pid : {(uint16_t)0x4005, (uint16_t)0x0007, (uint16_t)0x7F01, (uint16_t)0x1234}) {
            Sample g(bytes, big);
            if (ORXCdrStream_goToPid(&g.s, pid, ORX_CDR_PID_SENTINEL, 1)) {
                ASSERT_TRUE(g.inside()) << "iteration " << i;
            }
            ASSERT_TRUE(g.inside()) << "iteration " << i;
        }

        Sample k(bytes, big);
        uint32_t n = 0, skipped = 0;
        ORXCdrStream_skipStringSequenceAndGetLength(&k.s, &n, 0xFFFFFFFFu, 1, &skipped);
        ASSERT_TRUE(k.inside());
        Sample m(bytes, big);
        ORXCdrStream_skipPrimitiveSequenceAndGetLength(&m.s, &n, ORX_CDR_PRIMITIVE_TYPE_LONGLONG, &skipped);
        ASSERT_TRUE(m.inside());
    }
}

/* ---- Compressed samples ----------------------------------------------------- */

struct Owner {
    Bytes storage;
};

int32_t exactBuffer(void *owner, VRAKBuffer *output, uint32_t size, void *) noexcept
{
    Owner *o = static_cast<Owner *>(owner);
    o->storage.assign(size, 0xCC);
    output->pointer = reinterpret_cast<char *>(o->storage.data());
    output->length = static_cast<int32_t>(size);
    return 1;
}

TEST_F(CdrMutation, CompressedSamplesNeverWritePastTheirBuffer)
{
    Bytes payload;
    for (int i = 0; i < 300; ++i) payload.push_back((unsigned char)(i * 13 % 11));
    uLongf packedSize = compressBound(payload.size());
    Bytes packed(packedSize);
    ASSERT_EQ(Z_OK, compress2(packed.data(), &packedSize, payload.data(), payload.size(), 6));
    packed.resize(packedSize);
    const Bytes header = {0x00, 0x01, 0x00, 0x04 /* zlib */, 0x00, 0x00, 0x01, 0x2C /* 300 */};
    Bytes valid = header;
    valid.insert(valid.end(), packed.begin(), packed.end());

    std::mt19937 rng(5102u);
    for (int i = 0; i < ITERATIONS / 3; ++i) {
        Bytes bytes = mutate(valid, rng);
        if (bytes.size() >= 4 && (i % 4) == 1) {
            bytes[3] = (unsigned char)((bytes[3] & ~0x1Cu) | (2u << 2)); /* as bzip2 */
        } else if (bytes.size() >= 4 && (i % 4) == 2) {
            bytes[3] = (unsigned char)((bytes[3] & ~0x1Cu) | (3u << 2)); /* as lz4 */
        }
        Sample t(bytes, false);
        Owner owner;
        VRAKBuffer out{0, nullptr};
        if (ORXCdrStream_uncompress(&t.s, exactBuffer, &owner, &out, 4096, nullptr) && t.s.holdsUncompressedCopy) {
            ASSERT_EQ(reinterpret_cast<char *>(owner.storage.data()), t.s.bufferStart);
            ASSERT_EQ(owner.storage.size(), (size_t)t.s.length);
        }
    }
}

} // namespace

namespace {

/* ---- Windows the CDR rule must refuse ----------------------------------------- */

/* A cursor before bufferStart (a caller that moved bufferStart past it) or a
 * window of 2 GiB or more (negative as a signed 32-bit length) holds nothing
 * that can be read: every reader fails without touching the buffer. */
TEST_F(CdrMutation, CursorBeforeTheWindowOrWindowBeyondTwoGigabytesReadsNothing)
{
    for (int variant = 0; variant < 2; ++variant) {
        Bytes bytes = {0x08, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0, 0x05, 0x00, 0x04, 0x00};
        Sample t(bytes, false);
        if (variant == 0) {
            t.s.bufferStart += 8;
            t.s.length = 8;
            t.s.alignmentOrigin = t.s.cursor; /* cursor = bufferStart - 8 */
        } else {
            t.s.length = 0x80000000u;
        }
        char *const start = t.s.cursor;
        uint32_t value = 0;
        EXPECT_EQ(0, ORXCdrStream_lookUnsignedLong(&t.s, &value));
        char text[16];
        EXPECT_EQ(0, ORXCdrStream_deserializeString(&t.s, text, sizeof text));
        EXPECT_EQ(start, t.s.cursor);
        EXPECT_EQ(0, ORXCdrStream_skipString(&t.s, 100));
        uint32_t n = 0;
        EXPECT_EQ(0, ORXCdrStream_deserializePrimitiveSequence(&t.s, text, &n, 16, ORX_CDR_PRIMITIVE_TYPE_OCTET));
        t.s.cursor = start;
        ORXCdrStreamWindow w;
        uint32_t id = 0, length = 0;
        int32_t extended = 0;
        EXPECT_EQ(0, ORXCdrStream_deserializeParameterHeader(&t.s, &w, &id, &length, &extended, nullptr));
        t.s.cursor = start;
        EXPECT_EQ(0, ORXCdrStream_goToPid(&t.s, 5, 1, 1));
        t.s.cursor = start;
        EXPECT_EQ(0, ORXCdrStream_incrementCurrentPosition(&t.s, 1 - variant));
        EXPECT_EQ(start, t.s.cursor);
    }
}

/* Offsets and lengths at the signed and unsigned 32-bit limits. */
TEST_F(CdrMutation, PositionsAndLengthsAtThe32BitLimits)
{
    Buffer b(16, false, 0);
    EXPECT_EQ(0, ORXCdrStream_setCurrentPositionOffset(b.get(), -1));
    EXPECT_EQ(0, ORXCdrStream_setCurrentPositionOffset(b.get(), INT32_MIN));
    EXPECT_EQ(0, ORXCdrStream_setCurrentPositionOffset(b.get(), INT32_MAX));
    EXPECT_EQ(0, ORXCdrStream_incrementCurrentPosition(b.get(), INT32_MAX));
    EXPECT_EQ(0, ORXCdrStream_incrementCurrentPosition(b.get(), INT32_MIN));
    EXPECT_EQ(0u, b.used());

    /* An extended parameter of length 0x7FFFFFFF, and of 0xFFFFFFFF, with 4 bytes left. */
    for (uint32_t claimed : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u}) {
        Bytes header = {0x01,
                        0x7F,
                        0x08,
                        0x00,
                        0x09,
                        0,
                        0,
                        0,
                        (unsigned char)claimed,
                        (unsigned char)(claimed >> 8),
                        (unsigned char)(claimed >> 16),
                        (unsigned char)(claimed >> 24),
                        1,
                        2,
                        3,
                        4};
        Sample t(header, false);
        ORXCdrStreamWindow w;
        uint32_t id = 0, length = 0;
        int32_t extended = 0;
        EXPECT_EQ(0, ORXCdrStream_deserializeParameterHeader(&t.s, &w, &id, &length, &extended, nullptr));
        EXPECT_EQ(t.data.get(), t.s.bufferStart);
        EXPECT_EQ(16u, t.s.length);
    }

    /* Sequence and string lengths near 2^32: the run size must not wrap. */
    for (uint32_t claimed : {0x40000000u, 0x40000001u, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes bytes = {(unsigned char)claimed,
                       (unsigned char)(claimed >> 8),
                       (unsigned char)(claimed >> 16),
                       (unsigned char)(claimed >> 24),
                       0,
                       0,
                       0,
                       0};
        uint32_t n = 0, skipped = 0;
        Sample a(bytes, false);
        EXPECT_EQ(0, ORXCdrStream_skipPrimitiveSequenceAndGetLength(&a.s, &n, ORX_CDR_PRIMITIVE_TYPE_ULONG, &skipped));
        Sample c(bytes, false);
        EXPECT_EQ(0, ORXCdrStream_skipWstring(&c.s));
        Sample d(bytes, false);
        ORXCdrWchar *wide = nullptr;
        EXPECT_EQ(0, ORXCdrStream_deserializeWstringEx(&d.s, &wide, 0xFFFFFFFFu, 1));
        EXPECT_EQ(nullptr, wide);
        Sample e(bytes, false);
        char *string = nullptr;
        EXPECT_EQ(0, ORXCdrStream_deserializeStringEx(&e.s, &string, 0xFFFFFFFFu, 1));
        EXPECT_EQ(nullptr, string);
        Sample f(bytes, false);
        EXPECT_EQ(0, ORXCdrStream_skipStringSequence(&f.s, &n, 0xFFFFFFFFu, 1));
    }
}

} // namespace

namespace {

/* A received string whose last byte is not 0 fails without leaving
 * unterminated text behind: with reallocation the new buffer is exactly as
 * long as the claimed length, so unterminated bytes in it would be read
 * past its end by the next strlen. */
TEST_F(CdrMutation, UnterminatedStringLeavesNoUnterminatedText)
{
    const Bytes bytes = {0x04, 0, 0, 0, 'a', 'b', 'c', 'd'};
    Sample t(bytes, false);
    char *string = nullptr;
    EXPECT_EQ(0, ORXCdrStream_deserializeStringEx(&t.s, &string, 16, 1));
    ASSERT_NE(nullptr, string);
    EXPECT_STREQ("", string); /* under ASan an unterminated copy fails here */
    ORXOsapiHeap_freeString(string);

    Sample u(bytes, false);
    char buffer[8] = "xyz";
    EXPECT_EQ(0, ORXCdrStream_deserializeString(&u.s, buffer, sizeof buffer));
    EXPECT_STREQ("xyz", buffer);
    EXPECT_EQ(4u, (size_t)(u.s.cursor - u.s.bufferStart)) << "the cursor stays after the length word";
}

} // namespace

namespace {

/* A parameter header without room for all of it writes none of it. */
TEST_F(CdrMutation, ParameterHeaderWithoutRoomWritesNothing)
{
    for (int extended = 0; extended < 2; ++extended) {
        const size_t room = extended ? 11 : 3;
        Buffer b(room, false, 0xEE);
        ORXCdrStreamWindow w{};
        EXPECT_EQ(nullptr, ORXCdrStream_serializeParameterHeader(b.get(), &w, extended, 0x22, 1));
        EXPECT_EQ(Bytes(room, 0xEE), b.bytes);
        EXPECT_EQ(0u, b.used());
    }
}

} // namespace
