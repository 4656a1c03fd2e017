/*
 * Checks how runs of primitive values are written to, read from, compared between and skipped on
 * CDR streams, by looking at return codes (1 success, 0 failure), wire bytes and cursor positions.
 * A Buffer built with true as its last argument holds data most significant byte first, and one
 * built without it least significant first; the literal byte lists assume a little-endian host.
 * Calls on one stream continue from the cursor the previous call left, so their order inside a
 * test matters, and several steps rewind the cursor by hand before reusing a stream. Some
 * expectations pin what a failing call leaves behind: the cursor, the reported length and elements
 * already written.
 */
#include "CdrTestSupport.h"

using namespace cdrtest;

namespace {

class CdrArray : public CdrTest {};

TEST_F(CdrArray, ShortsOnASwappingStreamAreAlignedAndMostSignificantFirst)
{
    Buffer b(16, true);
    // Starting at offset 1 forces one padding byte before the first short. Padding is skipped, not
    // written, so offsets 0 and 1 both still show the buffer's 0xEE fill in the expected bytes.
    b->cursor += 1;
    const uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), values, 3, ORX_CDR_PRIMITIVE_TYPE_SHORT), 1);
    EXPECT_EQ(b.written(), (Bytes{0xEE, 0xEE, 1, 2, 3, 4, 5, 6}));
}

TEST_F(CdrArray, WideCharactersTakeFourBytes)
{
    Buffer b(16);
    // Each 16-bit unit in memory widens to 4 bytes on the wire, so two characters fill 8 bytes,
    // not 4.
    const uint16_t chars[2] = {'A', 'B'};
    ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), chars, 2, ORX_CDR_PRIMITIVE_TYPE_WCHAR), 1);
    EXPECT_EQ(b.written(), (Bytes{0x41, 0, 0, 0, 0x42, 0, 0, 0}));
}

/* Every element type, both byte orders, arrays and sequences, from an odd
 * starting offset. */
TEST_F(CdrArray, RoundTripOfEveryCodeInBothByteOrders)
{
    // Indexed by type code, giving the element size in memory, which can differ from the wire
    // size: a wide character is 2 bytes here but 4 on the wire. A wrong entry would size source
    // and the output arrays wrongly.
    const uint32_t memorySize[16] = {1, 2, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 1, 4};
    for (bool big : {false, true}) {
        for (uint32_t code = 0; code < 16; ++code) {
            Bytes source(memorySize[code] * 5);
            for (size_t i = 0; i < source.size(); ++i) {
                // The factor 37 is odd, so the values do not repeat within the longest run of 80
                // bytes (5 elements of 16). A byte that lands in the wrong place therefore breaks
                // the comparison.
                source[i] = (unsigned char)(i * 37 + code + 1);
            }
            if (code == ORX_CDR_PRIMITIVE_TYPE_WCHAR) {
                /* only 16-bit units exist in memory; nothing to lose */
            }
            Buffer b(256, big);
            b->cursor += 1;
            ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), source.data(), 5, code), 1) << code;
            ASSERT_EQ(ORXCdrStream_serializePrimitiveSequence(b.get(), source.data(), 5, 5, code), 1) << code;
            ORXCdrStream r;
            setUp(&r, b.bytes.data(), b.used(), big);
            // The reader has to start at the same odd offset as the writer, or it would compute
            // different padding and read from the wrong positions.
            r.cursor += 1;
            Bytes array(source.size()), sequence(source.size());
            uint32_t length = 0;
            ASSERT_EQ(ORXCdrStream_deserializePrimitiveArray(&r, array.data(), 5, code), 1) << code;
            ASSERT_EQ(ORXCdrStream_deserializePrimitiveSequence(&r, sequence.data(), &length, 5, code), 1) << code;
            EXPECT_EQ(length, 5u);
            EXPECT_EQ(array, source) << code << " big " << big;
            EXPECT_EQ(sequence, source) << code << " big " << big;
            // The reader must end exactly where the writer stopped, which also catches padding or
            // length errors that leave the values intact.
            EXPECT_EQ(r.cursor, r.bufferStart + r.length) << code;
        }
    }
}

/* On a swapping stream every element of 2, 4, 8 or 16 bytes appears on the
 * wire with all its bytes reversed (a round trip alone would also pass with,
 * say, the halves of a long double left in place). */
TEST_F(CdrArray, SwappedRunsReverseEveryElementWhole)
{
    struct Case {
        ORXCdrPrimitiveType code;
        size_t size;
    };
    const Case cases[] = {{ORX_CDR_PRIMITIVE_TYPE_SHORT, 2},
                          {ORX_CDR_PRIMITIVE_TYPE_LONG, 4},
                          {ORX_CDR_PRIMITIVE_TYPE_DOUBLE, 8},
                          {ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE, 16}};
    for (const Case &c : cases) {
        Bytes source(c.size * 3);
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = (unsigned char)(i + 1);
        }
        Bytes expected;
        for (size_t e = 0; e < 3; ++e) {
            // Walks the source backwards to reverse one element at a time while keeping element
            // order. With size 2 and source 1 to 6, e = 0 takes reverse positions 4 to 6, giving
            // 2, 1; the full result is 2, 1, 4, 3, 6, 5.
            expected.insert(expected.end(), source.rbegin() + (2 - e) * c.size, source.rbegin() + (3 - e) * c.size);
        }
        Buffer b(64, true);
        ASSERT_EQ(ORXCdrStream_serializePrimitiveArray(b.get(), source.data(), 3, c.code), 1) << c.size;
        EXPECT_EQ(b.written(), expected) << c.size;
        ORXCdrStream r;
        setUp(&r, b.bytes.data(), b.used(), true);
        Bytes back(source.size());
        ASSERT_EQ(ORXCdrStream_deserializePrimitiveArray(&r, back.data(), 3, c.code), 1) << c.size;
        EXPECT_EQ(back, source) << c.size;
    }
}

TEST_F(CdrArray, SequencePaddingOnlyForEightByteElements)
{
    Buffer d(32);
    const double doubles[2] = {1.5, -2.0};
    ASSERT_EQ(ORXCdrStream_serializePrimitiveSequence(d.get(), doubles, 2, 2, ORX_CDR_PRIMITIVE_TYPE_DOUBLE), 1);
    // 4 bytes of length, 4 of padding to reach an 8-byte boundary, then 2 * 8 bytes of data make
    // 24. The longs below follow their length directly, for 12 bytes.
    EXPECT_EQ(d.used(), 24u);
    double first;
    std::memcpy(&first, d.bytes.data() + 8, 8);
    EXPECT_EQ(first, 1.5);

    Buffer l(32);
    const int32_t longs[2] = {1, 2};
    ASSERT_EQ(ORXCdrStream_serializePrimitiveSequence(l.get(), longs, 2, 2, ORX_CDR_PRIMITIVE_TYPE_LONG), 1);
    EXPECT_EQ(l.written(), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    Buffer e(8);
    // A null element pointer is accepted when the length is 0; only the length word goes out.
    ASSERT_EQ(ORXCdrStream_serializePrimitiveSequence(e.get(), nullptr, 0, 0, ORX_CDR_PRIMITIVE_TYPE_LONG), 1);
    EXPECT_EQ(e.written(), (Bytes{0, 0, 0, 0}));
}

TEST_F(CdrArray, SequenceAboveItsMaximum)
{
    Buffer b(64);
    const int32_t values[11] = {};
    EXPECT_EQ(ORXCdrStream_serializePrimitiveSequence(b.get(), values, 11, 10, ORX_CDR_PRIMITIVE_TYPE_LONG), 0);
    // The maximum is checked before anything is written, so not even the length word is left in
    // the stream.
    EXPECT_EQ(b.used(), 0u);
    EXPECT_TRUE(logged("sequence length (11) exceeds maximum (10)"));
    EXPECT_TRUE(logged("ORXCdrStream_serializePrimitiveSequence"));

    const Bytes wire = {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    int32_t out[3] = {};
    // A nonzero start value makes it visible that the failing call stores 0. The fast and pointer
    // variants differ: they report the length found on the wire, 3, although they fail too.
    uint32_t length = 77;
    Buffer plain(wire);
    EXPECT_EQ(ORXCdrStream_deserializePrimitiveSequence(plain.get(), out, &length, 2, ORX_CDR_PRIMITIVE_TYPE_LONG), 0);
    EXPECT_EQ(length, 0u);
    Buffer fast(wire);
    EXPECT_EQ(ORXCdrStream_deserializePrimitiveSequenceFast(fast.get(), out, &length, 2, ORX_CDR_PRIMITIVE_TYPE_LONG),
              0);
    EXPECT_EQ(length, 3u);
    Buffer pointers(wire);
    void *slots[3] = {&out[0], &out[1], &out[2]};
    EXPECT_EQ(ORXCdrStream_deserializePrimitivePointerSequence(pointers.get(), slots, &length, 2,
                                                               ORX_CDR_PRIMITIVE_TYPE_LONG),
              0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(out[0], 0); // nothing was read
}

TEST_F(CdrArray, LengthsBeyondTheDataFailWithoutReadingPastIt)
{
    struct Case {
        const char *name;
        Bytes wire;
        uint32_t code;
    };
    // The first length is 0x3FFFFFFF, and times 4 that is 0xFFFFFFFC, which still fits 32 bits but
    // wraps once an offset of 4 is added. The second, 0xFFFFFFFF * 16, does not fit 32 bits at
    // all. Code 16 is one past the last code used in the round trip.
    const Case cases[] = {
        {"longs", {0xFF, 0xFF, 0xFF, 0x3F, 1, 2, 3, 4}, ORX_CDR_PRIMITIVE_TYPE_LONG},
        {"run above 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE},
        {"one byte short", {3, 0, 0, 0, 1, 2}, ORX_CDR_PRIMITIVE_TYPE_OCTET},
        {"truncated length", {3, 0, 0}, ORX_CDR_PRIMITIVE_TYPE_OCTET},
        {"invalid code", {1, 0, 0, 0, 1}, 16},
    };
    for (const Case &c : cases) {
        // A heap block of exactly the wire size puts the first byte past the data outside the
        // allocation, where a memory checker can report a read.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[c.wire.size()]);
        std::memcpy(copy.get(), c.wire.data(), c.wire.size());
        unsigned char out[64] = {};
        uint32_t length = 0, bytes = 0;
        ORXCdrStream s;
        setUp(&s, copy.get(), c.wire.size());
        // The largest possible maximum keeps the maximum check from rejecting the length, so the
        // failure has to come from the data bounds or the type code.
        EXPECT_EQ(ORXCdrStream_deserializePrimitiveSequence(&s, out, &length, 0xFFFFFFFFu, c.code), 0) << c.name;
        setUp(&s, copy.get(), c.wire.size());
        EXPECT_EQ(ORXCdrStream_skipPrimitiveSequenceAndGetLength(&s, &length, c.code, &bytes), 0) << c.name;
        // Read in the other byte order the lengths change, for instance 3 becomes 0x03000000, but
        // they still exceed the data.
        setUp(&s, copy.get(), c.wire.size(), true);
        EXPECT_EQ(ORXCdrStream_deserializePrimitiveSequence(&s, out, &length, 0xFFFFFFFFu, c.code), 0) << c.name;
    }
}

TEST_F(CdrArray, CopyAndCompareBetweenByteOrders)
{
    Buffer be(Bytes{0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04}, true);
    be->cursor += 1;
    Buffer le(8);
    ASSERT_EQ(ORXCdrStream_serializePrimitiveArrayFromStream(le.get(), be.get(), 2, ORX_CDR_PRIMITIVE_TYPE_SHORT), 1);
    EXPECT_EQ(le.written(), (Bytes{0x02, 0x01, 0x04, 0x03}));
    EXPECT_EQ(be.used(), 6u);

    // The copy consumed both streams, so they are rewound before comparing; be returns to its
    // unaligned start so that the comparison has to align again.
    be->cursor = be->bufferStart + 1;
    le->cursor = le->bufferStart;
    EXPECT_EQ(ORXCdrStream_equalPrimitiveArrayFromStream(le.get(), be.get(), 2, ORX_CDR_PRIMITIVE_TYPE_SHORT), 1);
    EXPECT_EQ(be.used(), 2u); // at the aligned start of the run
    EXPECT_EQ(le.used(), 0u);
    // Changes the high byte of the second element in le, 0x0304 becoming 0x0904, so the first
    // element still matches and the difference lies in the last byte.
    le.bytes[3] = 0x09;
    EXPECT_EQ(ORXCdrStream_equalPrimitiveArrayFromStream(le.get(), be.get(), 2, ORX_CDR_PRIMITIVE_TYPE_SHORT), 0);
    // Zero elements compare equal even though the contents now differ.
    EXPECT_EQ(ORXCdrStream_equalPrimitiveArrayFromStream(le.get(), be.get(), 0, ORX_CDR_PRIMITIVE_TYPE_SHORT), 1);

    /* Sequences: same content, both cursors put back. */
    Buffer a(Bytes{2, 0, 0, 0, 5, 0, 6, 0});
    Buffer b(Bytes{0, 0, 0, 2, 0, 5, 0, 6}, true);
    uint32_t length = 0;
    EXPECT_EQ(ORXCdrStream_equalPrimitiveSequenceFromStream(a.get(), b.get(), &length, 2, ORX_CDR_PRIMITIVE_TYPE_SHORT),
              1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(a.used(), 0u);
    EXPECT_EQ(b.used(), 0u);
    // The contents still match, but the length 2 exceeds the maximum of 1, and that alone makes
    // the result 0.
    EXPECT_EQ(ORXCdrStream_equalPrimitiveSequenceFromStream(a.get(), b.get(), &length, 1, ORX_CDR_PRIMITIVE_TYPE_SHORT),
              0);

    Buffer copy(16, true);
    ASSERT_EQ(ORXCdrStream_serializePrimitiveSequenceFromStream(copy.get(), a.get(), &length, 2,
                                                                ORX_CDR_PRIMITIVE_TYPE_SHORT),
              1);
    EXPECT_EQ(copy.written(), b.bytes);
    a->cursor = a->bufferStart;
    Buffer tooSmall(16);
    EXPECT_EQ(ORXCdrStream_serializePrimitiveSequenceFromStream(tooSmall.get(), a.get(), &length, 1,
                                                                ORX_CDR_PRIMITIVE_TYPE_SHORT),
              0);
    EXPECT_EQ(length, 2u);
}

TEST_F(CdrArray, PointerArraysZerosAndSkips)
{
    const int32_t one = 1, two = 2;
    const void *pointers[3] = {&one, &two, nullptr};
    Buffer b(16);
    // Three longs would fit in 16 bytes, so the null third pointer is what fails the call. The
    // first two elements stay in the stream; there is no rollback.
    EXPECT_EQ(ORXCdrStream_serializePrimitivePointerArray(b.get(), pointers, 3, ORX_CDR_PRIMITIVE_TYPE_LONG), 0);
    EXPECT_EQ(b.written(), (Bytes{1, 0, 0, 0, 2, 0, 0, 0}));

    Buffer z(Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0});
    z->cursor += 1;
    EXPECT_EQ(ORXCdrStream_equalZeroPrimitiveArray(z.get(), 2, ORX_CDR_PRIMITIVE_TYPE_SHORT), 1);
    EXPECT_EQ(z.used(), 2u);
    // From offset 2, four shorts need bytes up to 10, but the buffer holds 9.
    EXPECT_EQ(ORXCdrStream_equalZeroPrimitiveArray(z.get(), 4, ORX_CDR_PRIMITIVE_TYPE_SHORT), 0); // no room

    uint32_t bytes = 0;
    z->cursor = z->bufferStart + 1;
    EXPECT_EQ(ORXCdrStream_skipPrimitiveArrayAndGetLength(z.get(), 1, ORX_CDR_PRIMITIVE_TYPE_LONG, &bytes), 1);
    // The count covers the data only: the cursor moves from 1 to 8, of which 3 bytes are padding.
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(z.used(), 8u);
}

TEST_F(CdrArray, CorbaWideCharacters)
{
    Buffer b(64);
    // 0x40000000 elements of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic and would
    // pass for an empty run. The call must fail and write nothing.
    EXPECT_EQ(ORXCdrStream_serializeCORBAWCharArray(b.get(), nullptr, 0x40000000u, ORX_CDR_PRIMITIVE_TYPE_USHORT), 0);
    EXPECT_EQ(b.used(), 0u);
    // 0xFFFF shows that narrow units are zero-extended, FF FF 00 00 on the wire, and 0x1F600 needs
    // more than 16 bits, so a cut to one unit would show.
    const uint16_t narrow[2] = {0x41, 0xFFFF};
    const uint32_t wide[2] = {0x1F600, 0x42};
    ASSERT_EQ(ORXCdrStream_serializeCORBAWCharSequence(b.get(), narrow, 2, 2, ORX_CDR_PRIMITIVE_TYPE_USHORT), 1);
    ASSERT_EQ(ORXCdrStream_serializeCORBAWCharArray(b.get(), wide, 2, ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
    ASSERT_EQ(ORXCdrStream_serializeCORBAWChar(b.get(), &wide[0], ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
    EXPECT_EQ(b.written(), (Bytes{2,    0,    0,    0, 0x41, 0, 0, 0, 0xFF, 0xFF, 0,    0,
                                  0x00, 0xF6, 0x01, 0, 0x42, 0, 0, 0, 0x00, 0xF6, 0x01, 0}));
    ORXCdrStream r;
    setUp(&r, b.bytes.data(), b.used());
    uint16_t narrowOut[2];
    uint32_t wideOut[2], single = 0, length = 0;
    ASSERT_EQ(ORXCdrStream_deserializeCORBAWCharSequence(&r, narrowOut, &length, 2, ORX_CDR_PRIMITIVE_TYPE_USHORT), 1);
    ASSERT_EQ(ORXCdrStream_deserializeCORBAWCharArray(&r, wideOut, 2, ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
    ASSERT_EQ(ORXCdrStream_deserializeCORBAWChar(&r, &single, ORX_CDR_PRIMITIVE_TYPE_ULONG), 1);
    EXPECT_EQ(narrowOut[1], 0xFFFF);
    EXPECT_EQ(wideOut[0], 0x1F600u);
    EXPECT_EQ(single, 0x1F600u);

    const uint16_t empty16[1] = {0};
    const uint32_t abc32[4] = {'a', 'b', 'c', 0};
    // Lengths are counted in characters and leave out the terminator.
    EXPECT_EQ(ORXCdrType_getCORBAWstringLength(empty16, ORX_CDR_PRIMITIVE_TYPE_USHORT), 0u);
    EXPECT_EQ(ORXCdrType_getCORBAWstringLength(abc32, ORX_CDR_PRIMITIVE_TYPE_ULONG), 3u);
}

TEST_F(CdrArray, FastSingleValuesRespectTheWindow)
{
    // 12 bytes hold exactly one double and one 4-byte wide character, so the next write finds the
    // window full.
    Buffer b(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true);
    const double value = 2.5;
    ORXCdrStream_serializeDoubleFast(b.get(), &value);
    EXPECT_EQ(b.bytes[0], 0x40); // big-endian sign/exponent byte first
    ORXCdrStream_serializeWcharFast(b.get(), 0x1234);
    EXPECT_EQ(b.used(), 12u);
    ORXCdrStream_serializeWcharFast(b.get(), 0x1234); // no room: nothing happens
    EXPECT_EQ(b.used(), 12u);
    b->cursor = b->bufferStart;
    double back = 0;
    ORXCdrStream_deserializeDoubleFast(b.get(), &back);
    EXPECT_EQ(back, 2.5);
    uint16_t unit = 0;
    EXPECT_EQ(ORXCdrStream_deserializeWcharFast(b.get(), &unit), 0x1234);
    // With the window used up, the read returns 0 instead of a character.
    EXPECT_EQ(ORXCdrStream_deserializeWcharFast(b.get(), &unit), 0);
}

} // namespace
