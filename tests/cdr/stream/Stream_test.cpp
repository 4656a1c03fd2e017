/*
 * Checks the CDR stream against hand-written bytes: alignment and cursor moves, parameter lists in
 * both byte orders, and decompression of zlib samples. Tests lay a stream over a Buffer, or over a
 * raw block through setUp, then compare return values, cursor and window with offsets worked out
 * by hand. Reading a parameter header narrows the window to the value and saves the outer window
 * in an ORXCdrStreamWindow; moving to the next header needs that saved window to restore the
 * stream. The decompression tests pass getBuffer with a BufferOwner, which supplies the output
 * storage and counts how often it was asked for. Failure cases also check that the cursor and
 * window stay where they were.
 */
#include "CdrTestSupport.h"

#include <zlib.h>

#include "osapi/compression/Compression.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"

using namespace cdrtest;

namespace {

class CdrStreamCore : public CdrTest {};

TEST_F(CdrStreamCore, NewInitialisesAndDeleteAcceptsNull)
{
    ORXCdrStream *s = ORXCdrStream_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->encapsulationId, ORX_CDR_ENCAPSULATION_ID_CDR_LE);
    EXPECT_EQ(s->endianness, 1);
    // Holds only on a little-endian host, as does the expectation that no swap is needed.
    EXPECT_EQ(s->nativeEndianness, 1);
    EXPECT_EQ(s->needByteSwap, 0);
    EXPECT_EQ(s->holdsUncompressedCopy, 0);
    ORXCdrStream_delete(s);
    ORXCdrStream_delete(nullptr);
}

TEST_F(CdrStreamCore, AlignPaddingMustFitAndZeroFillOnlyWhenAsked)
{
    Buffer b(8);
    b->cursor += 4;
    // Going from offset 4 to 8 takes 4 padding bytes, one more than the window has, so the call
    // must fail without moving the cursor.
    b->length = 7; // 3 bytes left after offset 4
    EXPECT_EQ(ORXCdrStream_align(b.get(), 8), 0);
    EXPECT_EQ(b.used(), 4u);
    b->length = 8;
    EXPECT_EQ(ORXCdrStream_align(b.get(), 8), 1);
    EXPECT_EQ(b.used(), 8u);
    EXPECT_EQ(b.bytes[4], 0xEE); // no zero fill by default

    Buffer z(8);
    z->cursor += 1;
    EXPECT_EQ(ORXCdrStream_align_ex(z.get(), 4, 1), 1);
    // The zero fill was requested for that one call; the stream's own flag must read 0 afterwards,
    // or later alignments would overwrite bytes too.
    EXPECT_EQ(z->zeroOnAlign, 0);
    EXPECT_EQ(z.used(), 4u);
    EXPECT_EQ((Bytes{z.bytes[1], z.bytes[2], z.bytes[3]}), (Bytes{0, 0, 0}));

    // With a window of no bytes, alignment still succeeds because no padding is needed.
    Buffer empty(0);
    EXPECT_EQ(ORXCdrStream_align(empty.get(), 1), 1);
    EXPECT_EQ(ORXCdrStream_align(empty.get(), 8), 1); // offset 0 is aligned
}

TEST_F(CdrStreamCore, AlignmentCountsFromTheOrigin)
{
    Buffer b(16);
    // The cursor is 1 byte past the origin, so 3 bytes of padding bring it to 4 past the origin,
    // which is offset 6. Counting from the buffer start would stop at 4.
    b->alignmentOrigin = b->bufferStart + 2;
    b->cursor = b->bufferStart + 3;
    ASSERT_EQ(ORXCdrStream_align(b.get(), 4), 1);
    EXPECT_EQ(b.used(), 6u);
}

TEST_F(CdrStreamCore, LookUnsignedLongNeverMovesTheCursor)
{
    Buffer le(Bytes{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    // From offset 1 the read aligns to 4 and takes bytes 4 to 7, giving 0x07060504; an unaligned
    // read would give 0x04030201. The cursor must still be at 1 afterwards.
    le->cursor += 1;
    uint32_t v = 0;
    ASSERT_EQ(ORXCdrStream_lookUnsignedLong(le.get(), &v), 1);
    EXPECT_EQ(v, 0x07060504u);
    EXPECT_EQ(le.used(), 1u);

    Buffer be(Bytes{0x01, 0x02, 0x03, 0x04}, true);
    ASSERT_EQ(ORXCdrStream_lookUnsignedLong(be.get(), &v), 1);
    EXPECT_EQ(v, 0x01020304u);

    Buffer shortBuf(Bytes{1, 2, 3});
    // The preset 99 shows that a failed read leaves the output variable alone.
    v = 99;
    EXPECT_EQ(ORXCdrStream_lookUnsignedLong(shortBuf.get(), &v), 0);
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(shortBuf.used(), 0u);
}

TEST_F(CdrStreamCore, PositioningStaysInsideTheWindow)
{
    Buffer b(8);
    // An offset equal to the length is valid, since it is the position after the last byte; 9 is
    // the first one refused.
    EXPECT_EQ(ORXCdrStream_setCurrentPositionOffset(b.get(), 8), 1);
    EXPECT_EQ(b.used(), 8u);
    EXPECT_EQ(ORXCdrStream_setCurrentPositionOffset(b.get(), 9), 0);
    EXPECT_EQ(b.used(), 8u);
    // With the origin at 4, offset 3 is inside the window but before the origin, and is refused. A
    // relative move is not bound by the origin: -8 from offset 8 reaches 0.
    b->alignmentOrigin = b->bufferStart + 4;
    EXPECT_EQ(ORXCdrStream_setCurrentPositionOffset(b.get(), 3), 0);
    EXPECT_EQ(ORXCdrStream_incrementCurrentPosition(b.get(), -8), 1);
    EXPECT_EQ(ORXCdrStream_incrementCurrentPosition(b.get(), -1), 0);
    EXPECT_EQ(ORXCdrStream_incrementCurrentPosition(b.get(), 9), 0);
    EXPECT_EQ(ORXCdrStream_incrementCurrentPosition(b.get(), INT32_MAX), 0);
    EXPECT_EQ(b.used(), 0u);

    // The reset covers three things: the whole window is zeroed, the cursor returns to the start,
    // and the origin moves back from 4 to 0.
    EXPECT_EQ(ORXCdrStream_clearAndReset(b.get()), b->bufferStart);
    EXPECT_EQ(b.bytes, Bytes(8, 0));
    EXPECT_EQ(b->alignmentOrigin, b->bufferStart);
}

TEST_F(CdrStreamCore, AppendChecksBothWindows)
{
    Buffer src(Bytes{1, 2, 3, 4});
    // What a stream holds is what lies before its cursor, here 1, 2, 3. The full append needs 3
    // bytes of room and fails; the append of 2 copies from the source's first byte, not from its
    // cursor.
    src->cursor += 3;
    Buffer dst(4);
    dst->cursor += 2;
    EXPECT_EQ(ORXCdrStream_appendFull(dst.get(), src.get()), 0); // 3 bytes, 2 left
    EXPECT_EQ(ORXCdrStream_append(dst.get(), src.get(), 2), 1);
    // The two bytes land at offset 2, so the failed append before it neither wrote anything nor
    // moved the destination cursor.
    EXPECT_EQ(dst.bytes, (Bytes{0xEE, 0xEE, 1, 2}));
    Buffer dst2(16);
    EXPECT_EQ(ORXCdrStream_append(dst2.get(), src.get(), 5), 0); // more than the source holds
    EXPECT_EQ(ORXCdrStream_append(dst2.get(), src.get(), -1), 0);
}

TEST_F(CdrStreamCore, PeekEncapsulationIdIsBigEndian)
{
    // The stream is set up as little-endian, yet the id is read most significant byte first:
    // 0x000B is 11, where a little-endian read would give 0x0B00.
    Buffer b(Bytes{0x00, 0x0B, 0x00, 0x02});
    uint16_t id = 0;
    ASSERT_EQ(ORXCdrStream_peekEncapsulationId(b.get(), &id), 1);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(b.used(), 0u);
    Buffer one(Bytes{0x00});
    EXPECT_EQ(ORXCdrStream_peekEncapsulationId(one.get(), &id), 0);
}

TEST_F(CdrStreamCore, Md5OfWhatTheStreamHolds)
{
    static const unsigned char emptyDigest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                                  0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    static const unsigned char abcDigest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    Buffer b(Bytes{'a', 'b', 'c', 'd'});
    uint8_t digest[16];
    ASSERT_EQ(ORXCdrStream_computeMD5(b.get(), digest), 1);
    EXPECT_EQ(std::memcmp(digest, emptyDigest, 16), 0);
    // The digest covers the bytes from the buffer start to the cursor. At cursor 0 that is the
    // empty input; at 3 it is "abc", and the 'd' after the cursor must not count.
    b->cursor += 3;
    ASSERT_EQ(ORXCdrStream_computeMD5(b.get(), digest), 1);
    EXPECT_EQ(std::memcmp(digest, abcDigest, 16), 0);
}

/* ---- Parameter lists ------------------------------------------------------ */

class CdrParameterList : public CdrTest {};

TEST_F(CdrParameterList, ShortHeaderInBothByteOrders)
{
    for (bool big : {false, true}) {
        // The 16-bit id is 0x4005: bit 0x4000 is a flag that comes out in mu, and the remainder is
        // id 5.
        Bytes data = big ? Bytes{0x40, 0x05, 0x00, 0x08} : Bytes{0x05, 0x40, 0x08, 0x00};
        for (int i = 0; i < 8; ++i) {
            data.push_back((unsigned char)i);
        }
        // Two bytes after the value make the outer window 14 long rather than 4 + 8 = 12, so a
        // restored window can be told from one that merely ends at the value.
        data.insert(data.end(), {0xAA, 0xBB});
        Buffer b(data, big);
        ORXCdrStreamWindow w{};
        uint32_t id = 0, length = 0;
        // Starting at -1 proves that both outputs are written, even when the result is 0.
        int32_t extended = -1, mu = -1;
        ASSERT_EQ(ORXCdrStream_deserializeParameterHeader(b.get(), &w, &id, &length, &extended, &mu), 1) << big;
        EXPECT_EQ(id, 5u);
        EXPECT_EQ(length, 8u);
        EXPECT_EQ(extended, 0);
        EXPECT_EQ(mu, 1);
        // The window now starts after the 4-byte header, and the origin moves with it, so
        // alignment inside the value counts from the value's first byte.
        EXPECT_EQ(b->bufferStart, (char *)b.bytes.data() + 4);
        EXPECT_EQ(b->alignmentOrigin, b->bufferStart);
        EXPECT_EQ(b->length, 8u);
        EXPECT_EQ(w.length, 14u);
        // The saved window puts the start and length back, and the cursor goes to 4 + 8 = 12,
        // whether or not the value was read.
        EXPECT_EQ(ORXCdrStream_moveToNextParameterHeader(b.get(), &w, length), (char *)b.bytes.data());
        EXPECT_EQ(b.used(), 12u);
        EXPECT_EQ(b->length, 14u);
    }
}

TEST_F(CdrParameterList, ExtendedHeaderAndItsFailures)
{
    struct Case {
        const char *name;
        Bytes data;
        bool ok;
        uint32_t id;
        uint32_t length;
        size_t valueAt;
    };
    // An extended header is a 16-bit id and length followed by a 32-bit id and length, so a value
    // normally starts at 12. The 16-bit length counts the 8 bytes of the long fields plus any
    // excess: 12 means 4 bytes to skip, and the value starts at 4 + 12 = 16. In the first case the
    // long id 0x40000009 yields 9, as its flag bit is removed.
    const Case cases[] = {
        {"plain extended", {0x01, 0x7F, 0x08, 0x00, 0x09, 0, 0, 0x40, 4, 0, 0, 0, 1, 2, 3, 4}, true, 9, 4, 12},
        {"16-bit length 12 skips 4",
         {0x01, 0x3F, 0x0C, 0x00, 0x09, 0, 0, 0x00, 4, 0, 0, 0, 9, 9, 9, 9, 1, 2, 3, 4},
         true,
         9,
         4,
         16},
        {"length 0x80000000", {0x01, 0x3F, 0x08, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0x80, 1, 2, 3, 4}, false, 0, 0, 0},
        {"length past the data", {0x01, 0x3F, 0x08, 0x00, 0x09, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4}, false, 0, 0, 0},
        {"excess past the data", {0x01, 0x3F, 0xFF, 0xFF, 0x09, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, false, 0, 0, 0},
        {"short length past the data", {0x05, 0x00, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Buffer b(c.data);
        ORXCdrStreamWindow w{};
        uint32_t id = 0, length = 0;
        int32_t extended = 0, mu = 0;
        const int32_t ok = ORXCdrStream_deserializeParameterHeader(b.get(), &w, &id, &length, &extended, &mu);
        EXPECT_EQ(ok == 1, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.name;
            EXPECT_EQ(length, c.length) << c.name;
            EXPECT_EQ(extended, 1) << c.name;
            EXPECT_EQ(b->bufferStart, (char *)b.bytes.data() + c.valueAt) << c.name;
        } else {
            EXPECT_EQ(b->bufferStart, (char *)b.bytes.data()) << c.name; // not narrowed
            EXPECT_EQ(b->length, c.data.size()) << c.name;
        }
    }
}

TEST_F(CdrParameterList, EveryTruncationOfAListFailsInsideTheWindow)
{
    // The short parameter takes bytes 0 to 7, the extended one 8 to 23 and the sentinel 24 to 27.
    const Bytes list = {0x05, 0x00, 0x04, 0x00, 1,    2, 3, 4,                         // short
                        0x01, 0x7F, 0x08, 0x00, 0x20, 0, 0, 0, 4, 0, 0, 0, 5, 6, 7, 8, // extended
                        0x02, 0x3F, 0x00, 0x00};                                       // sentinel
    for (size_t n = 0; n <= list.size(); ++n) {
        /* A copy of exactly n bytes on the heap, so ASan sees any read past it. */
        std::unique_ptr<unsigned char[]> copy(new unsigned char[n == 0 ? 1 : n]);
        std::memcpy(copy.get(), list.data(), n);
        ORXCdrStream s;
        setUp(&s, copy.get(), n);
        int parameters = 0;
        bool sentinel = false;
        for (;;) {
            ORXCdrStreamWindow w{};
            uint32_t id, length;
            int32_t extended;
            if (!ORXCdrStream_deserializeParameterHeader(&s, &w, &id, &length, &extended, nullptr)) {
                break;
            }
            if (id == ORX_CDR_PID_SENTINEL) {
                sentinel = true;
                break;
            }
            ++parameters;
            // A header is accepted only if its value fits in the window, so the step to the next
            // one must succeed even in a truncated list.
            ASSERT_NE(ORXCdrStream_moveToNextParameterHeader(&s, &w, length), nullptr);
        }
        EXPECT_EQ(sentinel, n == list.size()) << n;
        // A parameter counts only when its whole value is present: n = 23 gives 1 because the
        // extended value lacks its last byte, and n = 24 gives 2 with no sentinel.
        EXPECT_EQ(parameters, n >= 24 ? 2 : (n >= 8 ? 1 : 0)) << n;
    }
}

TEST_F(CdrParameterList, WriteThenPatchShortAndExtendedHeaders)
{
    for (bool big : {false, true}) {
        Buffer b(64, big);
        ORXCdrStreamWindow w{};
        // The value's size is not known yet, so the call returns the place of the length field, to
        // be patched once the value is written. The window shrinks by the 4-byte header, from 64
        // to 60.
        char *lengthAt = ORXCdrStream_serializeParameterHeader(b.get(), &w, 0, 0x0005, 1);
        ASSERT_NE(lengthAt, nullptr);
        EXPECT_EQ(b->length, 60u);
        // Six bytes are not a multiple of 4, so patching the length adds 2 padding bytes and
        // records 8. They must be zero although the buffer was filled with 0xEE.
        const unsigned char value[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), value, 6, ORX_CDR_PRIMITIVE_TYPE_OCTET), 1);
        ASSERT_EQ(ORXCdrStream_serializeParameterLength(b.get(), &w, 0, lengthAt), 1);
        EXPECT_EQ(b->length, 64u);
        EXPECT_EQ(b.used(), 12u);
        const Bytes expectShort = big ? Bytes{0x40, 0x05, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0, 0}
                                      : Bytes{0x05, 0x40, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 0, 0};
        EXPECT_EQ(b.written(), expectShort);

        // 0x12345 does not fit in 16 bits, so this id needs the extended form.
        lengthAt = ORXCdrStream_serializeParameterHeader(b.get(), &w, 1, 0x12345, 0);
        ASSERT_NE(lengthAt, nullptr);
        const uint32_t word = 7;
        ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), &word, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
        ASSERT_EQ(ORXCdrStream_serializeParameterLength(b.get(), &w, 1, lengthAt), 1);
        // No window is passed and no length is patched, as nothing is written after the sentinel.
        ASSERT_NE(ORXCdrStream_serializeParameterHeader(b.get(), nullptr, 0, ORX_CDR_PID_SENTINEL, 0), nullptr);

        /* Read it back. */
        ORXCdrStream r;
        // The reader's window ends at the last byte written, so it cannot run on into the unused
        // fill.
        setUp(&r, b.bytes.data(), b.used(), big);
        ORXCdrStreamWindow rw{};
        uint32_t id, length;
        int32_t extended, mu;
        ASSERT_EQ(ORXCdrStream_deserializeParameterHeader(&r, &rw, &id, &length, &extended, &mu), 1);
        ASSERT_NE(ORXCdrStream_moveToNextParameterHeader(&r, &rw, length), nullptr);
        ASSERT_EQ(ORXCdrStream_deserializeParameterHeader(&r, &rw, &id, &length, &extended, &mu), 1);
        EXPECT_EQ(id, 0x12345u);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(extended, 1);
        EXPECT_EQ(mu, 0);
        uint32_t got = 0;
        ASSERT_EQ(ORXCdrStream_deserializePrimitiveArray(&r, &got, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
        EXPECT_EQ(got, 7u);
        ASSERT_NE(ORXCdrStream_moveToNextParameterHeader(&r, &rw, length), nullptr);
        ASSERT_EQ(ORXCdrStream_deserializeParameterHeader(&r, &rw, &id, &length, &extended, &mu), 1);
        EXPECT_EQ(id, ORX_CDR_PID_SENTINEL);
    }
}

TEST_F(CdrParameterList, GoToPid)
{
    // Headers sit at offsets 0, 8, 12 and 20, with ids 1, 2, 3 and 1; the second and the last have
    // no value.
    const Bytes list = {0x01, 0x00, 0x04, 0x00, 1, 1, 1, 1,  0x02, 0x00, 0x00, 0x00,
                        0x03, 0x00, 0x04, 0x00, 7, 8, 9, 10, 0x01, 0x00, 0x00, 0x00};
    Buffer b(list);
    // The last argument chooses where the cursor stops after a match at 12: with 1 it passes the
    // length field and stops at the value, 16; with 0 it stops at the length field, 14.
    ASSERT_EQ(ORXCdrStream_goToPid(b.get(), 3, 9, 1), 1);
    EXPECT_EQ(b.used(), 16u);
    Buffer noLength(list);
    ASSERT_EQ(ORXCdrStream_goToPid(noLength.get(), 3, 9, 0), 1);
    EXPECT_EQ(noLength.used(), 14u);

    Buffer atSentinel(list);
    // The search begins at the cursor, here the header of id 2, and the next header has the id
    // given as sentinel.
    atSentinel->cursor += 8;
    EXPECT_EQ(ORXCdrStream_goToPid(atSentinel.get(), 7, 3, 1), 0);

    // The length 0x40 claims 64 bytes where 4 remain, so stepping over this parameter must fail.
    Buffer pastEnd(Bytes{0x01, 0x00, 0x40, 0x00, 1, 2, 3, 4});
    EXPECT_EQ(ORXCdrStream_goToPid(pastEnd.get(), 2, 9, 1), 0);

    // With neither the id nor a sentinel present, the end of the window ends the search as a
    // failure.
    Buffer noSentinel(Bytes{0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(ORXCdrStream_goToPid(noSentinel.get(), 5, 9, 1), 0);
}

/* ---- Uncompression -------------------------------------------------------- */

struct BufferOwner {
    // After a successful decompression the stream points into this vector, so it must stay alive
    // and keep its size while the stream is in use.
    Bytes storage;
    int calls = 0;
    bool fail = false;
};

int32_t getBuffer(void *owner, VRAKBuffer *output, uint32_t size, void *) noexcept
{
    BufferOwner *o = static_cast<BufferOwner *>(owner);
    // Counted before the failure check, so refused requests show up too.
    ++o->calls;
    if (o->fail) {
        return 0;
    }
    // The 0xCC fill makes any byte that decompression leaves unwritten stand out when the result
    // is compared.
    o->storage.assign(size, 0xCC);
    output->pointer = reinterpret_cast<char *>(o->storage.data());
    output->length = static_cast<int32_t>(size);
    return 1;
}

// Builds a sample with an 8-byte big-endian header before the zlib data. claimedLength is written
// as given, independent of the payload size, so that tests can make it disagree.
Bytes compressedSample(const Bytes &payload, uint16_t id, uint16_t compressionId, uint32_t claimedLength,
                       uint16_t uncompressedPadding = 0)
{
    // compressBound gives the worst-case size; compress2 then replaces it with the real one, and
    // the vector must be cut to that or stray bytes would follow the data.
    uLongf size = compressBound(payload.size());
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, payload.data(), payload.size(), 6), Z_OK);
    packed.resize(size);
    // The compression id occupies bits 2 to 4 and the padding count starts at bit 5: id 1 with
    // padding 2 gives 4 | 64 = 0x44. An id above 7 would spill into the padding bits.
    const uint16_t options = (uint16_t)((compressionId << 2) | (uncompressedPadding << 5));
    Bytes sample = {(unsigned char)(id >> 8),
                    (unsigned char)id,
                    (unsigned char)(options >> 8),
                    (unsigned char)options,
                    (unsigned char)(claimedLength >> 24),
                    (unsigned char)(claimedLength >> 16),
                    (unsigned char)(claimedLength >> 8),
                    (unsigned char)claimedLength};
    sample.insert(sample.end(), packed.begin(), packed.end());
    return sample;
}

class CdrUncompress : public CdrTest {};

TEST_F(CdrUncompress, UncompressedSampleIsLeftAsItIs)
{
    // Options 3 sets only the two low bits, leaving the compression id 0, so the sample is already
    // plain and no output buffer may be requested.
    Buffer b(Bytes{0x00, 0x01, 0x00, 0x03, 1, 2, 3, 4});
    BufferOwner owner;
    VRAKBuffer out{0, nullptr};
    ASSERT_EQ(ORXCdrStream_uncompress(b.get(), getBuffer, &owner, &out, 100, nullptr), 1);
    EXPECT_EQ(b->holdsUncompressedCopy, 0);
    EXPECT_EQ(b.used(), 0u);
    EXPECT_EQ(owner.calls, 0);
}

TEST_F(CdrUncompress, ZlibSampleIsDecompressedIntoTheCallersBuffer)
{
    Bytes payload;
    for (int i = 0; i < 200; ++i) {
        payload.push_back((unsigned char)(i % 7));
    }
    Buffer b(compressedSample(payload, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1, 200, 2));
    // Any non-null pointer serves here: it shows below that the switch to the new buffer clears
    // this state.
    b->stateWord0 = b.get();
    BufferOwner owner;
    VRAKBuffer out{0, nullptr};
    ASSERT_EQ(ORXCdrStream_uncompress(b.get(), getBuffer, &owner, &out, 1000, nullptr), 1);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(b->holdsUncompressedCopy, 1);
    EXPECT_EQ(b->bufferStart, (char *)owner.storage.data());
    EXPECT_EQ(b->cursor, b->bufferStart);
    // The output holds a 4-byte encapsulation header as well as the 200 bytes of payload.
    EXPECT_EQ(b->length, 204u);
    EXPECT_EQ(b->encapsulationOptions, 2);
    EXPECT_EQ(b->stateWord0, nullptr);
    // The header is rewritten for plain data: the compression id is gone and the padding count 2
    // has moved from bit 5 down to the low bits, so 0x44 becomes 0x02.
    EXPECT_EQ((Bytes(owner.storage.begin(), owner.storage.begin() + 4)), (Bytes{0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ((Bytes(owner.storage.begin() + 4, owner.storage.end())), payload);
}

TEST_F(CdrUncompress, FailuresLogAndLeaveTheCursorAtTheHeader)
{
    Bytes payload(64, 'x');
    struct Case {
        const char *name;
        Bytes sample;
        uint32_t maximum;
        const char *message;
        bool bufferTaken;
    };
    // Offsets 10 and 12 lie beyond the 8-byte sample header and the 2-byte zlib header, so the
    // damage falls in the compressed data itself.
    Bytes corrupt = compressedSample(payload, 1, 1, 64);
    corrupt[10] ^= 0x55;
    corrupt[12] ^= 0x55;
    // bufferTaken separates the two stages: a bad header is refused before the callback runs,
    // while a wrong length or corrupt data shows only during decompression. The claimed length
    // must match exactly, so 65 and 63 both fail for 64 bytes. 0xFFFFFFFF is refused even when the
    // maximum is equally large; adding the 4 header bytes would wrap it to 3 in 32 bits.
    const Case cases[] = {
        {"unknown plug-in", compressedSample(payload, 1, 5, 64), 1000, "compression plugin Id", false},
        {"above the maximum", compressedSample(payload, 1, 1, 64), 63, "larger than the maximum", false},
        {"huge claimed length", compressedSample(payload, 1, 1, 0xFFFFFFFFu), 0xFFFFFFFFu, "larger than the maximum",
         false},
        {"claims more than it holds", compressedSample(payload, 1, 1, 65), 1000, "uncompress sample", true},
        {"claims less than it holds", compressedSample(payload, 1, 1, 63), 1000, "uncompress sample", true},
        {"corrupt payload", corrupt, 1000, "uncompress sample", true},
        {"no payload", Bytes{0, 1, 0, 4, 0, 0, 0, 4}, 1000, "malformed compressed data", false},
        {"no length", Bytes{0, 1, 0, 4, 0, 0}, 1000, "compression header", false},
        {"no header", Bytes{0, 1, 0}, 1000, "encapsulation", false},
    };
    for (const Case &c : cases) {
        // Without this, a message logged by an earlier case could satisfy the check for this one.
        logtest::captured().clear();
        Buffer b(c.sample);
        BufferOwner owner;
        VRAKBuffer out{0, nullptr};
        EXPECT_EQ(ORXCdrStream_uncompress(b.get(), getBuffer, &owner, &out, c.maximum, nullptr), 0) << c.name;
        EXPECT_TRUE(logged(c.message)) << c.name;
        EXPECT_EQ(owner.calls, c.bufferTaken ? 1 : 0) << c.name;
        EXPECT_EQ(b.used(), 0u) << c.name;
        // Holds also for the cases where a buffer was taken: the stream may move to the new
        // storage only once decompression has succeeded.
        EXPECT_EQ(b->bufferStart, (char *)b.bytes.data()) << c.name;
        EXPECT_EQ(b->holdsUncompressedCopy, 0) << c.name;
    }
}

/* A peer sending garbage gets a bounded number of lines: the shared
 * malformed-input limiter admits 10 a second, whatever the sample rate. */
TEST_F(CdrUncompress, MalformedSampleLinesAreRateLimited)
{
    const uint64_t period = ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS;
    const uint64_t start = ORXOsapiUtility_gethrtime();
    for (int i = 0; i < 1000; ++i) {
        Buffer b(Bytes{0, 1, 0});
        BufferOwner owner;
        VRAKBuffer out{0, nullptr};
        ASSERT_EQ(ORXCdrStream_uncompress(b.get(), getBuffer, &owner, &out, 1000, nullptr), 0);
    }
    // Counts the clock periods the loop touched, including partial ones: with a period of 100,
    // running from 590 to 610 gives 6 - 5 + 1 = 2. A slow run is thus allowed more lines.
    const uint64_t windows = ORXOsapiUtility_gethrtime() / period - start / period + 1;
    EXPECT_GE(logCount(), (size_t)ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST);
    /* each window: its burst, plus one line counting what was left out */
    EXPECT_LE(logCount(), (size_t)(windows * (ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST + 1)));
}

/* A failure of the local side is logged even when received garbage has
 * spent the malformed-input budget. */
TEST_F(CdrUncompress, BufferFailureIsLogged)
{
    // Uses up the shared limiter's burst directly, so the line expected below cannot depend on
    // that budget.
    for (uint32_t i = 0; i < ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST; ++i) {
        ORXOsapiRateLimiter_admit(&ORXOsapiRateLimiter_g_malformedInput, nullptr);
    }
    Buffer b(compressedSample(Bytes(16, 'a'), 1, 1, 16));
    BufferOwner owner;
    // The sample is valid and its 16 bytes are under the maximum of 100, which leaves the refused
    // buffer as the only cause of failure.
    owner.fail = true;
    VRAKBuffer out{0, nullptr};
    EXPECT_EQ(ORXCdrStream_uncompress(b.get(), getBuffer, &owner, &out, 100, nullptr), 0);
    EXPECT_TRUE(logged("uncompressed sample buffer"));
}

} // namespace
