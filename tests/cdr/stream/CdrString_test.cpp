/*
 * Runs the string, wide string and string collection functions through write, read, skip, copy and
 * release, and does the same for sequences of callback-driven elements, booleans of several widths
 * and deserialization buffers. Most tests write into a Buffer, compare the exact bytes, then point
 * a second stream at those bytes with setUp to read them back. That stream is set up again before
 * each further pass, because reading moves its cursor. Hand-made byte lists stand for received
 * data with wrong lengths, missing terminators or impossible counts. Strings that the library
 * allocates are handed back through the matching free or finalize function.
 */
#include "CdrTestSupport.h"

#include "osapi/memory/Heap.h"
#include "vrak/inlineMemory/InlineMemory.h"

using namespace cdrtest;

namespace {

class CdrString : public CdrTest {};

TEST_F(CdrString, NarrowStringWireFormAndBound)
{
    Buffer le(16), be(16, true);
    // The length word and the bound both count the terminator, so "abc" needs 4 and the bound of 3
    // further down is refused.
    ASSERT_EQ(ORXCdrStream_serializeString(le.get(), "abc", 4), 1);
    EXPECT_EQ(le.written(), (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
    ASSERT_EQ(ORXCdrStream_serializeString(be.get(), "abc", 4), 1);
    EXPECT_EQ(be.written(), (Bytes{0, 0, 0, 4, 'a', 'b', 'c', 0}));
    Buffer tooLong(16);
    EXPECT_EQ(ORXCdrStream_serializeString(tooLong.get(), "abc", 3), 0);
    EXPECT_TRUE(logged("Increase the bound of the string field."));
    // The bound is checked before anything is written, so a refused string leaves the cursor where
    // it was.
    EXPECT_EQ(tooLong.used(), 0u);

    Buffer null(8);
    // A null string goes out as length 0 with no terminator and comes back as an empty string, so
    // the difference between null and empty is lost on the wire.
    ASSERT_EQ(ORXCdrStream_serializeString(null.get(), nullptr, 4), 1);
    EXPECT_EQ(null.written(), (Bytes{0, 0, 0, 0}));
    // Rewinding the cursor lets the same stream read what it has just written.
    null->cursor = null->bufferStart;
    char out[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(ORXCdrStream_deserializeString(null.get(), out, 4), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(CdrString, ReceivedStringsAreChecked)
{
    struct Case {
        const char *name;
        Bytes wire;
        uint32_t maxSize;
        bool ok;
    };
    // The huge length comes with an equally huge bound, so only the check against the remaining
    // data can refuse it.
    const Case cases[] = {
        {"good", {3, 0, 0, 0, 'h', 'i', 0}, 8, true},
        {"no terminator", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, 8, false},
        {"above bound", {3, 0, 0, 0, 'h', 'i', 0}, 2, false},
        {"past the data", {9, 0, 0, 0, 'h', 'i', 0}, 16, false},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'h', 'i', 0}, 0xFFFFFFFFu, false},
        {"no length word", {3, 0}, 8, false},
    };
    for (const Case &c : cases) {
        // The block is exactly as long as the wire data, so a read past the end leaves the
        // allocation instead of landing in spare room.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[c.wire.size()]);
        std::memcpy(copy.get(), c.wire.data(), c.wire.size());
        ORXCdrStream s;
        char out[16] = {};
        setUp(&s, copy.get(), c.wire.size());
        EXPECT_EQ(ORXCdrStream_deserializeString(&s, out, c.maxSize) == 1, c.ok) << c.name;
        setUp(&s, copy.get(), c.wire.size());
        // Skipping checks the length against the bound and the data but does not look for the
        // terminator, so this one case passes here and fails when deserialized.
        EXPECT_EQ(ORXCdrStream_skipString(&s, c.maxSize) == 1, c.ok || std::string(c.name) == "no terminator")
            << c.name;
        /* Reallocating form: a bad length takes no memory. */
        setUp(&s, copy.get(), c.wire.size());
        char *heap = nullptr;
        EXPECT_EQ(ORXCdrStream_deserializeStringEx(&s, &heap, c.maxSize, 1) == 1, c.ok) << c.name;
        if (c.ok) {
            EXPECT_STREQ(heap, "hi");
        }
        ORXOsapiHeap_freeString(heap);
    }
    Buffer zero(Bytes{0, 0, 0, 0});
    uint32_t length = 0;
    // A length of 0 is reported as 1, the size of the empty string with its terminator, which is
    // what a caller has to reserve.
    ASSERT_EQ(ORXCdrStream_skipStringAndGetLength(zero.get(), 1, &length), 1);
    EXPECT_EQ(length, 1u);
}

TEST_F(CdrString, WideStrings)
{
    const ORXCdrWchar hi[3] = {'h', 'i', 0};
    for (bool big : {false, true}) {
        Buffer b(32, big);
        ASSERT_EQ(ORXCdrStream_serializeWstring(b.get(), hi, 3), 1);
        // 4 bytes of length and 3 characters of 4 bytes each, the terminator included.
        EXPECT_EQ(b.used(), 16u);
        if (!big) {
            EXPECT_EQ(b.written(), (Bytes{3, 0, 0, 0, 'h', 0, 0, 0, 'i', 0, 0, 0, 0, 0, 0, 0}));
        }
        ORXCdrStream r;
        setUp(&r, b.bytes.data(), b.used(), big);
        ORXCdrWchar *heap = nullptr;
        ASSERT_EQ(ORXCdrStream_deserializeWstringEx(&r, &heap, 3, 1), 1);
        EXPECT_EQ(heap[0], 'h');
        EXPECT_EQ(heap[2], 0);
        ORXOsapiHeap_freeArray(heap);
        setUp(&r, b.bytes.data(), b.used(), big);
        ORXCdrWchar small[2];
        // Three characters do not fit the bound of 2, which is also all that the array can hold.
        EXPECT_EQ(ORXCdrStream_deserializeWstring(&r, small, 2), 0);
    }
    Buffer bound(32);
    EXPECT_EQ(ORXCdrStream_serializeWstring(bound.get(), hi, 2), 0);
    EXPECT_TRUE(logged("sequence length (3) exceeds maximum (2)"));

    /* Unterminated and oversized wide strings. */
    Buffer noTerm(Bytes{1, 0, 0, 0, 'a', 0, 0, 0});
    ORXCdrWchar out[4];
    EXPECT_EQ(ORXCdrStream_deserializeWstring(noTerm.get(), out, 4), 0);
    // 0x7FFFFFFF characters of 4 bytes would pass 32 bits, and the bound lets the count through.
    // The call has to fail with the pointer still null, so nothing is allocated for it.
    Buffer huge(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
    ORXCdrWchar *heap = nullptr;
    EXPECT_EQ(ORXCdrStream_deserializeWstringEx(huge.get(), &heap, 0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(heap, nullptr);

    // Two encodings count as the empty wide string: length 0, and length 1 with only a terminator.
    Buffer z0(Bytes{0, 0, 0, 0}), z1(Bytes{1, 0, 0, 0, 0, 0, 0, 0}), za(Bytes{2, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ORXCdrStream_equalZeroWstring(z0.get()), 1);
    EXPECT_EQ(ORXCdrStream_equalZeroWstring(z1.get()), 1);
    EXPECT_EQ(ORXCdrStream_equalZeroWstring(za.get()), 0);
    // A failed comparison leaves the cursor alone, and the skip below relies on this to read the
    // same string from its length word.
    EXPECT_EQ(za.used(), 0u);
    uint32_t bytes = 0;
    ASSERT_EQ(ORXCdrStream_skipWstringAndGetLength(za.get(), &bytes), 1);
    // The length comes back in bytes, not characters: 2 characters of 4 bytes.
    EXPECT_EQ(bytes, 8u);
}

TEST_F(CdrString, StringSequencesRoundTrip)
{
    // One body serves both kinds. The narrow list has a null entry in the middle and the wide list
    // an empty string.
    for (int32_t kind : {ORX_CDR_STRING_KIND_NARROW, ORX_CDR_STRING_KIND_WIDE}) {
        const char *narrow[3] = {"one", nullptr, "three"};
        const ORXCdrWchar w1[2] = {'x', 0}, w2[1] = {0}, w3[3] = {'y', 'z', 0};
        const ORXCdrWchar *wide[3] = {w1, w2, w3};
        const void *strings = kind == ORX_CDR_STRING_KIND_WIDE ? (const void *)wide : (const void *)narrow;
        Buffer b(128, true);
        ASSERT_EQ(ORXCdrStream_serializeStringSequence(b.get(), strings, 3, 3, 8, kind), 1) << kind;
        // Three strings exceed the maximum of 2. The refusal must add nothing to the buffer, since
        // the passes below take b.used() as the end of the good data.
        EXPECT_EQ(ORXCdrStream_serializeStringSequence(b.get(), strings, 3, 2, 8, kind), 0);

        ORXCdrStream r;
        setUp(&r, b.bytes.data(), b.used(), true);
        void *out[3] = {};
        uint32_t length = 0;
        ASSERT_EQ(ORXCdrStream_deserializeStringSequenceEx(&r, out, &length, 3, 8, kind, 1), 1) << kind;
        EXPECT_EQ(length, 3u);
        if (kind == ORX_CDR_STRING_KIND_NARROW) {
            EXPECT_STREQ((char *)out[0], "one");
            // The null entry was sent as length 0 and so returns as an allocated empty string.
            EXPECT_STREQ((char *)out[1], "");
            EXPECT_STREQ((char *)out[2], "three");
        } else {
            EXPECT_EQ(((ORXCdrWchar *)out[2])[1], 'z');
        }
        setUp(&r, b.bytes.data(), b.used(), true);
        uint32_t bytes = 0;
        ASSERT_EQ(ORXCdrStream_skipStringSequenceAndGetLength(&r, &length, 8, kind, &bytes), 1);
        // Skipping must end exactly where the writer stopped, padding between the strings
        // included.
        EXPECT_EQ(r.cursor, r.bufferStart + b.used());
        setUp(&r, b.bytes.data(), b.used(), true);
        EXPECT_EQ(ORXCdrStream_deserializeStringSequenceEx(&r, out, &length, 2, 8, kind, 1), 0);
        // The received count is reported even though the call fails, so the caller can tell how
        // much room would have been needed.
        EXPECT_EQ(length, 3u);
        // Releases each string and sets its slot to null.
        ORXCdrType_finalizeStringArray(out, 3, kind);
        EXPECT_EQ(out[0], nullptr);
    }
    /* A count no data can back is refused before the elements are walked. */
    Buffer lie(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    EXPECT_EQ(ORXCdrStream_skipStringSequence(lie.get(), nullptr, 8, 0), 0);
}

TEST_F(CdrString, StringArrayMemory)
{
    char *strings[3] = {};
    ASSERT_EQ(ORXCdrType_initStringArray(strings, 3, 10, ORX_CDR_STRING_KIND_NARROW), 1);
    for (char *s : strings) {
        ASSERT_NE(s, nullptr);
        // All 10 bytes of the bound are zero, not just the first one.
        EXPECT_EQ(std::memcmp(s, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
    }
    Buffer b(64);
    const char *src[3] = {"a", "bb", "ccc"};
    ASSERT_EQ(ORXCdrStream_serializeStringArray(b.get(), src, 3, 10, 0), 1);
    ORXCdrStream r;
    setUp(&r, b.bytes.data(), b.used());
    // This form reads into the blocks that initStringArray made, so its bound must not exceed the
    // 10 they were made with.
    ASSERT_EQ(ORXCdrStream_deserializeStringArray(&r, strings, 3, 10, 0), 1);
    EXPECT_STREQ(strings[2], "ccc");

    char *copies[3] = {};
    // The slots start out null and the copy allocates a block for each one. Both arrays then own
    // their strings and are finalized separately.
    ASSERT_EQ(ORXCdrType_copyStringArrayEx(copies, strings, 3, 10, 0, 1), 1);
    EXPECT_STREQ(copies[1], "bb");
    ORXCdrType_finalizeStringArray(copies, 3, ORX_CDR_STRING_KIND_NARROW);
    ORXCdrType_finalizeStringArray(strings, 3, ORX_CDR_STRING_KIND_NARROW);
}

TEST_F(CdrString, StringArraysInInlineMemory)
{
    VRAKInlineMemoryProperty property{};
    property.size = 1024;
    property.maximal = 1024;
    VRAKInlineMemory *memory = VRAKInlineMemory_new(&property);
    ASSERT_NE(memory, nullptr);
    char *entries[3] = {};
    // Each entry gets a block for 10 characters, which is too small for the 13 bytes of "a longer
    // one" copied below.
    ASSERT_EQ(ORXCdrType_initStringArrayWMemoryManager(entries, memory, 3, 10, 0), 1);
    EXPECT_EQ(std::memcmp(entries[1], "\0\0\0\0\0\0\0\0\0\0", 10), 0);
    const char *src[3] = {"x", nullptr, "a longer one"};
    /* Reallocating copies give each string a block of its own size. */
    EXPECT_EQ(ORXCdrType_copyStringArrayExWMemoryManager(entries, memory, src, 3, 16, 0, 1), 1);
    EXPECT_STREQ(entries[0], "x");
    // A null source leaves a null entry, and the block it had goes back to the memory, as the
    // final check requires.
    EXPECT_EQ(entries[1], nullptr);
    EXPECT_STREQ(entries[2], "a longer one");
    // 15 characters and a terminator exceed the bound of 8. Entry 2 is still finalized below with
    // the others.
    EXPECT_EQ(ORXCdrType_copyStringExWMemoryManager(&entries[2], memory, "too long for it", 8, 0), 0);
    const ORXCdrWchar wide[3] = {'o', 'k', 0};
    ORXCdrWchar *w = nullptr;
    ASSERT_EQ(ORXCdrType_copyWstringExWMemoryManager(&w, memory, wide, 3, 1), 1);
    EXPECT_EQ(w[1], 'k');
    // A single wide string is released as an array of one, with the kind set to wide.
    ORXCdrType_finalizeStringArrayWMemoryManager(&w, 1, 1);
    ORXCdrType_finalizeStringArrayWMemoryManager(entries, 3, 0);
    EXPECT_EQ(entries[2], nullptr);
    // Must hold before the memory is deleted: a block that some copy replaced without returning it
    // would show up here.
    EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(memory), 1);
    VRAKInlineMemory_delete(memory);
}

/* ---- Complex collections ---------------------------------------------------- */

struct Pair {
    int16_t a;
    int32_t b;
};

// Writes the two members one after the other and stops at the first failure. Alignment puts 2
// bytes of padding between them, as the 4-byte member needs an offset divisible by 4.
int32_t serializePair(void *, const void *element, ORXCdrStream *s, int32_t, uint16_t, int32_t, void *) noexcept
{
    const Pair *p = static_cast<const Pair *>(element);
    return ORXCdrStream_serializePrimitiveArray(s, &p->a, 1, ORX_CDR_PRIMITIVE_TYPE_SHORT) &&
           ORXCdrStream_serializePrimitiveArray(s, &p->b, 1, ORX_CDR_PRIMITIVE_TYPE_LONG);
}

// Counts runs of the read and skip callbacks, so a test can show that a bad count was refused
// before any element was touched.
int calls = 0;

int32_t deserializePair(void *, void *element, ORXCdrStream *s, int32_t, int32_t, void *) noexcept
{
    ++calls;
    Pair *p = static_cast<Pair *>(element);
    return ORXCdrStream_deserializePrimitiveArray(s, &p->a, 1, ORX_CDR_PRIMITIVE_TYPE_SHORT) &&
           ORXCdrStream_deserializePrimitiveArray(s, &p->b, 1, ORX_CDR_PRIMITIVE_TYPE_LONG);
}

// Has to step over the same members in the same order as deserializePair, or the next element
// would start at the wrong place.
int32_t skipPair(void *, ORXCdrStream *s, int32_t, int32_t, void *) noexcept
{
    ++calls;
    return ORXCdrStream_skipPrimitiveArray(s, 1, ORX_CDR_PRIMITIVE_TYPE_SHORT) &&
           ORXCdrStream_skipPrimitiveArray(s, 1, ORX_CDR_PRIMITIVE_TYPE_LONG);
}

TEST_F(CdrString, ComplexSequences)
{
    const Pair pairs[2] = {{1, 2}, {-3, 4}};
    Buffer b(64, true);
    ASSERT_EQ(ORXCdrStream_serializeNonPrimitiveSequence(b.get(), pairs, 2, 2, sizeof(Pair), serializePair, 0, 0, 1,
                                                         nullptr, nullptr),
              1);
    // The length word is followed by two elements of 8 bytes. The 0xEE bytes are padding that the
    // writer passes over without setting, and 0xFF 0xFD is -3 in big-endian order.
    EXPECT_EQ(b.written(), (Bytes{0, 0, 0, 2, 0, 1, 0xEE, 0xEE, 0, 0, 0, 2, 0xFF, 0xFD, 0xEE, 0xEE, 0, 0, 0, 4}));
    Buffer over(64);
    EXPECT_EQ(ORXCdrStream_serializeNonPrimitiveSequence(over.get(), pairs, 2, 1, sizeof(Pair), serializePair, 0, 0, 1,
                                                         nullptr, nullptr),
              0);
    EXPECT_EQ(over.used(), 0u);
    EXPECT_TRUE(logged("sequence length (2) exceeds maximum (1)"));

    ORXCdrStream r;
    setUp(&r, b.bytes.data(), b.used(), true);
    Pair out[2] = {};
    uint32_t length = 0;
    ASSERT_EQ(ORXCdrStream_deserializeNonPrimitiveSequence(&r, out, &length, 2, sizeof(Pair), deserializePair, 0, 1,
                                                           nullptr, nullptr),
              1);
    EXPECT_EQ(out[1].a, -3);
    EXPECT_EQ(out[1].b, 4);

    calls = 0;
    setUp(&r, b.bytes.data(), b.used(), true);
    // The count of 2 is compared with the maximum of 1 before the first element is read, so length
    // says 2 while the callback never runs.
    EXPECT_EQ(ORXCdrStream_deserializeNonPrimitiveSequence(&r, out, &length, 1, sizeof(Pair), deserializePair, 0, 1,
                                                           nullptr, nullptr),
              0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(calls, 0);

    // The count claims 0xFFFFFFFF elements, but only 8 bytes follow, enough for one Pair.
    Buffer lie(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 2});
    calls = 0;
    EXPECT_EQ(ORXCdrStream_skipNonPrimitiveSequence(lie.get(), &length, skipPair, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    // At most one element succeeds and the next one fails for lack of data, so the loop must stop
    // there and not run on to the claimed count.
    EXPECT_LE(calls, 2);
}

TEST_F(CdrString, VariableSizedBooleans)
{
    // 0x100 and 0x8000 have a low byte of 0, so a conversion that kept only that byte would turn
    // true into false.
    const uint32_t four[3] = {0, 0x100, 1};
    const uint16_t two[3] = {1, 0, 0x8000};
    Buffer b(32);
    ASSERT_EQ(ORXCdrStream_serializeVariableSizedBooleanArray(b.get(), four, 3, 4), 1);
    ASSERT_EQ(ORXCdrStream_serializeVariableSizedBooleanSequence(b.get(), two, 3, 3, 2), 1);
    // Each boolean takes one byte whatever its width in memory. After three of them, one byte of
    // padding brings the length word to offset 4.
    EXPECT_EQ(b.written(), (Bytes{0, 1, 1, 0xEE, 3, 0, 0, 0, 1, 0, 1}));
    // An element size of 3 is refused.
    EXPECT_EQ(ORXCdrStream_serializeVariableSizedBooleanArray(b.get(), four, 1, 3), 0);
    ORXCdrStream r;
    setUp(&r, b.bytes.data(), b.used());
    uint32_t fourOut[3];
    uint16_t twoOut[3];
    uint32_t length = 0;
    ASSERT_EQ(ORXCdrStream_deserializeVariableSizedBooleanArray(&r, fourOut, 3, 4), 1);
    ASSERT_EQ(ORXCdrStream_deserializeVariableSizedBooleanSequence(&r, twoOut, &length, 3, 2), 1);
    // Reading gives 1, not the original 0x100: only the truth value survives the round trip.
    EXPECT_EQ(fourOut[1], 1u);
    EXPECT_EQ(twoOut[2], 1u);
    setUp(&r, b.bytes.data(), b.used());
    // Steps over the three booleans and the padding byte to the sequence's length word; its 3
    // elements then exceed the maximum of 2.
    r.cursor += 4;
    EXPECT_EQ(ORXCdrStream_deserializeVariableSizedBooleanSequence(&r, twoOut, &length, 2, 2), 0);
}

TEST_F(CdrString, VariableSizedBooleansAreOneOrZeroInBothByteOrders)
{
    const uint8_t one[3] = {0, 2, 0xFF};
    // One value has only its highest byte set and the other only its lowest, so looking at a
    // single byte would miss one of them in either byte order.
    const uint32_t four[2] = {0x01000000, 0x80};
    for (int32_t swap = 0; swap < 2; ++swap) {
        Buffer b(16, swap != 0);
        ASSERT_EQ(ORXCdrStream_serializeVariableSizedBooleanArray(b.get(), one, 3, 1), 1);
        ASSERT_EQ(ORXCdrStream_serializeVariableSizedBooleanArray(b.get(), four, 2, 4), 1);
        EXPECT_EQ(b.written(), (Bytes{0, 1, 1, 1, 1})) << "swap " << swap;
    }
    Buffer wire(Bytes{0, 7, 0xFF});
    // Starting from 9 shows that each element is really written, the false one included.
    uint8_t back[3] = {9, 9, 9};
    ASSERT_EQ(ORXCdrStream_deserializeVariableSizedBooleanArray(wire.get(), back, 3, 1), 1);
    EXPECT_EQ(0, back[0]);
    EXPECT_EQ(1, back[1]);
    EXPECT_EQ(1, back[2]);
}

/* ---- Deserialization buffers ------------------------------------------------- */

int32_t initFromStream(void *, void *element, int32_t, int32_t, ORXCdrDeserializationBuffer *, ORXCdrStream *,
                       void *) noexcept
{
    // Fills exactly the 12 bytes passed below as the element size, so the test can see how far the
    // elements reach.
    std::memset(element, 0xAB, 12);
    return 1;
}

int32_t sizeOfElement(void *, uint32_t *sizeOut, int32_t, int32_t, uint32_t, int32_t, ORXCdrStream *, void *) noexcept
{
    *sizeOut = 5;
    return 1;
}

TEST_F(CdrString, DeserializationBufferStorage)
{
    alignas(8) char storage[64] = {};
    // The next free position starts at 20, off an 8-byte boundary, to make the rounding visible.
    ORXCdrDeserializationBuffer buffer{64, storage, storage + 20, 0};
    Buffer b(Bytes{3, 0, 0, 0});
    void *elements = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ORXCdrStream_initializeDesBufferPointersFromStreamInNonPrimitiveSeq(
                  nullptr, &elements, &length, initFromStream, 12, &buffer, b.get(), nullptr),
              1);
    // 20 is rounded up to 24, and 3 elements of 12 bytes end at 60, so byte 59 is the last one the
    // callback filled.
    EXPECT_EQ(elements, storage + 24);
    EXPECT_EQ(buffer.nextFree, storage + 60);
    EXPECT_EQ((unsigned char)storage[59], 0xAB);

    // Only 4 bytes of the storage are left, so the 36 needed do not fit; the call fails and the
    // overflow is counted.
    Buffer again(Bytes{3, 0, 0, 0});
    EXPECT_EQ(ORXCdrStream_initializeDesBufferPointersFromStreamInNonPrimitiveSeq(
                  nullptr, &elements, &length, initFromStream, 12, &buffer, again.get(), nullptr),
              0);
    EXPECT_EQ(buffer.overflowCount, 1);

    Buffer huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(ORXCdrStream_initializeDesBufferPointersFromStreamInNonPrimitiveSeq(
                  nullptr, &elements, &length, initFromStream, 12, &buffer, huge.get(), nullptr),
              0);

    Buffer sized(Bytes{2, 0, 0, 0});
    uint32_t size = 0;
    ASSERT_EQ(ORXCdrStream_getNonPrimitiveSequenceDeserializedSize(nullptr, &size, sizeOfElement, 12, 5, sized.get(),
                                                                   nullptr),
              1);
    // Starting from 5, rounding up to 8 and adding 2 elements of 12 bytes and 2 callback results
    // of 5 gives 42. The start is taken off again, so the result is the 37 bytes added.
    EXPECT_EQ(size, 24u + 8u + 10u - 5u);
}

} // namespace
