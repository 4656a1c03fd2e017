/* Tests of the data holder value: golden bytes in both byte orders, the
 * propagate filter and the sizes, read back into a pool or heap buffer, and
 * a table of malformed values refused with no buffer taken. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/DataHolderParameters.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

/* A data holder over strings and bytes kept alive by the test. */
struct Holder {
    // The raw pointers in holder refer to the storage of these two vectors. Moving a Holder keeps
    // them valid, because a vector hands its storage over, but a copy would still point into the
    // vectors of its source.
    std::vector<DISCBuiltinProperty> props;
    std::vector<DISCBuiltinBinaryProperty> binary;
    DISCBuiltinDataHolder holder{};
    Holder(const char *classId, std::vector<DISCBuiltinProperty> p, std::vector<DISCBuiltinBinaryProperty> b)
        : props(std::move(p)), binary(std::move(b))
    {
        // Initialization comes first so that fields not assigned below have their initial values.
        // Each sequence then gets equal length and maximum, as the writer refuses a binary value
        // whose length exceeds its maximum.
        DISCBuiltinDataHolder_initialize(&holder);
        holder.classId = const_cast<char *>(classId);
        holder.properties.contiguous_buffer = props.data();
        holder.properties.maximum = holder.properties.length = (uint32_t)props.size();
        holder.binaryProperties.contiguous_buffer = binary.data();
        holder.binaryProperties.maximum = holder.binaryProperties.length = (uint32_t)binary.size();
    }
};

// Builds an entry that borrows its name and its bytes. The vector must outlive the entry and must
// not be resized while the entry is in use.
DISCBuiltinBinaryProperty binaryProperty(const char *name, std::vector<uint8_t> &bytes, bool propagate)
{
    DISCBuiltinBinaryProperty p{};
    p.name = const_cast<char *>(name);
    // An empty vector may still return a non-null data pointer, so a zero-length value gets null
    // explicitly.
    p.value.contiguous_buffer = bytes.empty() ? nullptr : bytes.data();
    p.value.maximum = p.value.length = (uint32_t)bytes.size();
    p.propagate = propagate ? 1 : 0;
    return p;
}

// Builds the expected encoding by hand, independently of the serializer: class id, property count
// and strings, then the binary count with its names and values. Just the propagated entries
// appear, so "local" and "secret" are absent.
Bytes goldenToken(bool le)
{
    Bytes b;
    appendString(b, "DDS:Auth:PKI-DH:1.0", le);
    // The count covers what is written, not what is held: the test's holder has two properties and
    // one of them propagates.
    append32(b, 1, le);
    appendString(b, "dds.cert.sn", le);
    appendString(b, "CN=alpha", le);
    // "CN=alpha" with its NUL fills the nine bytes from offset 48 to 56, so three pad bytes bring
    // the binary count to offset 60.
    pad4(b);
    append32(b, 2, le);
    appendString(b, "hash_c1", le);
    pad4(b);
    append32(b, 3, le);
    // Binary values are raw bytes behind their length, with no NUL counted or written.
    b.insert(b.end(), {0xAA, 0xBB, 0xCC});
    appendString(b, "empty", le);
    pad4(b);
    append32(b, 0, le);
    return b;
}

class DataHolder : public logtest::LogFixture {};

TEST_F(DataHolder, WritesGoldenBytesAndReadsThemBackInBothByteOrders)
{
    std::vector<uint8_t> hash = {0xAA, 0xBB, 0xCC};
    std::vector<uint8_t> none;
    std::vector<uint8_t> secret = {1, 2};
    Holder h("DDS:Auth:PKI-DH:1.0", {{(char *)"dds.cert.sn", (char *)"CN=alpha", 1}, {(char *)"local", (char *)"x", 0}},
             {binaryProperty("hash_c1", hash, true), binaryProperty("secret", secret, false),
              binaryProperty("empty", none, true)});
    for (bool le : {true, false}) {
        const Bytes want = goldenToken(le);
        // The size function takes no byte order, so one result must match both encodings.
        EXPECT_EQ(DISCBuiltinDataHolder_getSerializedSize(&h.holder), want.size());
        StreamOver out(512, le, 0);
        ASSERT_EQ(DISCBuiltin_serializeDataHolder(nullptr, &h.holder, &out.stream, 0, 0, 1, nullptr), 1);
        EXPECT_EQ(out.written(), want) << (le ? "LE" : "BE");

        // The pool's buffer size decides where the value is stored: it fits into 1024 bytes and
        // comes from the pool, while with 64 the reader is expected to fall back to the heap.
        for (int32_t poolSize : {1024, 64}) {
            Pool pool(poolSize);
            StreamOver in(want, le);
            DISCBuiltinDataHolder got;
            DISCBuiltinDataHolder_initialize(&got);
            ASSERT_EQ(DISCBuiltin_deserializeDataHolder(&got, pool, &in.stream), 1);
            EXPECT_EQ(in.offset(), want.size());
            EXPECT_STREQ(got.classId, "DDS:Auth:PKI-DH:1.0");
            uint32_t kind = 9;
            // The reader keeps the allocation kind in the four bytes just before the class id.
            // Deletion depends on that word, so got.classId must keep pointing where the reader
            // put it.
            std::memcpy(&kind, got.classId - 4, 4);
            EXPECT_EQ(kind,
                      poolSize == 1024 ? DISC_BUILTIN_DATA_HOLDER_ALLOC_POOL : DISC_BUILTIN_DATA_HOLDER_ALLOC_HEAP);
            // One buffer holds the whole value, so the pool count is 1 however many entries were
            // read, and 0 when the heap was used.
            EXPECT_EQ(pool.inUse(), poolSize == 1024 ? 1 : 0);
            ASSERT_EQ(got.properties.length, 1u);
            EXPECT_STREQ(got.properties.contiguous_buffer[0].name, "dds.cert.sn");
            EXPECT_STREQ(got.properties.contiguous_buffer[0].value, "CN=alpha");
            EXPECT_EQ(got.properties.contiguous_buffer[0].propagate, 1);
            // The elements lie inside the holder's single buffer, so the sequence must not claim
            // them as its own storage.
            EXPECT_EQ(got.properties.owned, 0);
            ASSERT_EQ(got.binaryProperties.length, 2u);
            const DISCBuiltinBinaryProperty &b0 = got.binaryProperties.contiguous_buffer[0];
            EXPECT_STREQ(b0.name, "hash_c1");
            ASSERT_EQ(b0.value.length, 3u);
            EXPECT_EQ(b0.value.maximum, 3u);
            EXPECT_EQ(std::vector<uint8_t>(b0.value.contiguous_buffer, b0.value.contiguous_buffer + 3), hash);
            EXPECT_EQ(got.binaryProperties.contiguous_buffer[1].value.length, 0u);
            // A zero-length value reads back as null, not as a pointer to whatever follows in the
            // buffer.
            EXPECT_EQ(got.binaryProperties.contiguous_buffer[1].value.contiguous_buffer, nullptr);

            /* Written again, the read holder gives the same bytes. */
            StreamOver again(512, le, 0);
            // This also shows that the reader marks its entries as propagated: otherwise the
            // writer's filter would drop them and the bytes would come out shorter.
            ASSERT_EQ(DISCBuiltin_serializeDataHolder(nullptr, &got, &again.stream, 0, 0, 1, nullptr), 1);
            EXPECT_EQ(again.written(), want);

            /* A second occurrence is refused and changes nothing. */
            StreamOver twice(want, le);
            char *classId = got.classId;
            EXPECT_EQ(DISCBuiltin_deserializeDataHolder(&got, pool, &twice.stream), 0);
            EXPECT_EQ(got.classId, classId);

            ASSERT_EQ(DISCBuiltin_deleteDataHolder(pool, &got), 1);
            EXPECT_EQ(got.classId, nullptr);
            EXPECT_EQ(got.properties.length, 0u);
            EXPECT_EQ(got.binaryProperties.contiguous_buffer, nullptr);
            EXPECT_EQ(pool.inUse(), 0);
            EXPECT_EQ(DISCBuiltin_deleteDataHolder(pool, &got), 1) << "an empty data holder is left alone";
        }
    }
}

TEST_F(DataHolder, EmptyClassIdAndNoPropertiesRoundTripAndSizesMatch)
{
    Holder h("", {}, {});
    // The empty class id has length 1 for its NUL, then three pad bytes; the two zero counts
    // complete the 16 bytes.
    const Bytes want = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    StreamOver out(64, true, 0);
    ASSERT_EQ(DISCBuiltin_serializeDataHolder(nullptr, &h.holder, &out.stream, 0, 0, 1, nullptr), 1);
    EXPECT_EQ(out.written(), want);
    Pool pool(512);
    StreamOver in(want, true);
    uint32_t size = 0;
    ASSERT_EQ(DISCBuiltin_getDataHolderDeserializedSize(&in.stream, &size), 1);
    // The four-byte kind word and the lone NUL need 5 bytes, and the expected size is 8.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(in.offset(), 0u) << "the size pass does not move the stream";
    DISCBuiltinDataHolder got;
    DISCBuiltinDataHolder_initialize(&got);
    ASSERT_EQ(DISCBuiltin_deserializeDataHolder(&got, pool, &in.stream), 1);
    EXPECT_STREQ(got.classId, "");
    EXPECT_EQ(pool.inUse(), 1);
    EXPECT_EQ(DISCBuiltin_deleteDataHolder(pool, &got), 1);
    EXPECT_EQ(pool.inUse(), 0);

    /* Binary sequence sizes from an unaligned offset. */
    std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    Holder b("c", {}, {binaryProperty("n", five, true)});
    // From offset 2: 2 pad bytes, 4 for the count, 6 for the name length and "n" with its NUL, 2
    // pad bytes, 4 for the value length and 5 value bytes, 23 in all. The pads count as part of
    // the size.
    EXPECT_EQ(DISCBuiltin_getBinaryPropertySeqSerializedSizeI(2, &b.holder.binaryProperties), 2u + 4 + 6 + 2 + 4 + 5);
    EXPECT_EQ(DISCBuiltin_getBinaryPropertySeqSerializedSize(&b.holder.binaryProperties), 4u + 6 + 2 + 4 + 5);
}

TEST_F(DataHolder, WriterRefusesIncompleteEntries)
{
    std::vector<uint8_t> bytes = {1, 2, 3};
    DISCBuiltinBinaryProperty tooLong = binaryProperty("n", bytes, true);
    // The length stays 3, so the entry claims more bytes than its capacity.
    tooLong.value.maximum = 2;
    struct Case {
        const char *name;
        Holder holder;
    } cases[] = {
        {"no class id", Holder(nullptr, {}, {})},
        {"propagated property without value", Holder("c", {{(char *)"n", nullptr, 1}}, {})},
        {"binary value longer than its maximum", Holder("c", {}, {tooLong})},
    };
    for (Case &c : cases) {
        StreamOver out(256, true, 0);
        EXPECT_EQ(DISCBuiltin_serializeDataHolder(nullptr, &c.holder.holder, &out.stream, 0, 0, 1, nullptr), 0)
            << c.name;
    }
    /* An unpropagated entry is never looked at. */
    Holder skipped("c", {{(char *)"n", nullptr, 0}}, {});
    StreamOver out(256, true, 0);
    // The same null value was refused above with propagate set to 1; with 0 the filter drops the
    // entry before its value is checked.
    EXPECT_EQ(DISCBuiltin_serializeDataHolder(nullptr, &skipped.holder, &out.stream, 0, 0, 1, nullptr), 1);
}

TEST_F(DataHolder, MalformedValuesAreRefusedWithNoBufferTaken)
{
    const Bytes good = goldenToken(true);
    // Overwrites one 32-bit word of a valid value, lowest byte first to match the little-endian
    // golden bytes. The offset must leave four bytes before the end.
    auto withWord = [&](size_t at, uint32_t v) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
        return b;
    };
    /* Offsets in the golden value: class id length 0, property count 24,
     * binary count 60, its first value length 76. */
    struct Case {
        const char *name;
        // Each case breaks one rule. A class id length of 19, for example, covers the 19
        // characters but stops before the NUL, and a binary count of 3 asks for an entry after the
        // two that exist.
        Bytes bytes;
    } cases[] = {
        {"empty parameter", Bytes{}},
        {"class id cut short", Bytes(good.begin(), good.begin() + 10)},
        {"class id length beyond the parameter", withWord(0, 0x7FFFFFF0u)},
        {"class id without its NUL", withWord(0, 19)},
        {"property count beyond the parameter", withWord(24, 0x20000000u)},
        {"property count overflowing the element size", withWord(24, 0xFFFFFFFFu)},
        {"binary count beyond the parameter", withWord(60, 3)},
        {"binary value cut short by the parameter's end", withWord(76, 0x1000u)},
        {"binary value length overflowing", withWord(76, 0xFFFFFFFFu)},
        {"no binary count", Bytes(good.begin(), good.begin() + 60)},
    };
    for (Case &c : cases) {
        // Both storage paths must refuse the value, the 16-byte pool standing for the one where
        // the value does not fit a pool buffer.
        for (int32_t poolSize : {1024, 16}) {
            Pool pool(poolSize);
            StreamOver in(c.bytes, true);
            DISCBuiltinDataHolder got;
            DISCBuiltinDataHolder_initialize(&got);
            EXPECT_EQ(DISCBuiltin_deserializeDataHolder(&got, pool, &in.stream), 0) << c.name;
            EXPECT_EQ(got.classId, nullptr) << c.name;
            EXPECT_EQ(got.properties.length, 0u) << c.name;
            EXPECT_EQ(got.binaryProperties.length, 0u) << c.name;
            // A refused value leaves the stream where it started, so the position does not depend
            // on how far parsing got.
            EXPECT_EQ(in.offset(), 0u) << c.name;
            EXPECT_EQ(pool.inUse(), 0) << c.name;
        }
    }
}

TEST_F(DataHolder, ExhaustedPoolAndUnknownAllocationKindFail)
{
    const Bytes good = goldenToken(false);
    // The pool has a single buffer, which the first holder takes.
    Pool pool(1024, 1);
    DISCBuiltinDataHolder first, second;
    DISCBuiltinDataHolder_initialize(&first);
    DISCBuiltinDataHolder_initialize(&second);
    StreamOver a(good, false), b(good, false);
    ASSERT_EQ(DISCBuiltin_deserializeDataHolder(&first, pool, &a.stream), 1);
    // The value would fit a pool buffer, so an exhausted pool is a failure; the heap is used for
    // size, not for shortage.
    EXPECT_EQ(DISCBuiltin_deserializeDataHolder(&second, pool, &b.stream), 0);
    EXPECT_EQ(second.classId, nullptr);

    /* A damaged allocation-kind word: refused, the data holder unchanged. */
    uint32_t kind = 7;
    std::memcpy(first.classId - 4, &kind, 4);
    char *classId = first.classId;
    EXPECT_EQ(DISCBuiltin_deleteDataHolder(pool, &first), 0);
    // A refused deletion keeps the pointer, which is what lets the test restore the kind word and
    // release the buffer afterwards.
    EXPECT_EQ(first.classId, classId);
    kind = DISC_BUILTIN_DATA_HOLDER_ALLOC_POOL;
    std::memcpy(first.classId - 4, &kind, 4);
    EXPECT_EQ(DISCBuiltin_deleteDataHolder(nullptr, &first), 0) << "a pool buffer needs its pool";
    EXPECT_EQ(DISCBuiltin_deleteDataHolder(pool, &first), 1);
    EXPECT_EQ(pool.inUse(), 0);
}

} // namespace
