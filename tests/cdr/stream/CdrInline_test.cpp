/* The header-inline fast paths against the exported functions, case by case:
 * every operation that has a fast path, over element codes of each size,
 * start offsets 0-7 from the alignment origin, windows one byte short of,
 * exactly and one byte above what the operation needs, both byte orders,
 * with and without zeroed padding, counts 0, 1 and 3 and bounds on either
 * side of them. Where a fast path does the operation it must leave the same
 * result, bytes, cursor and length as the exported function; where it
 * declines, it must have changed nothing. */
#include "CdrTestSupport.h"

using namespace cdrtest;

/* The exported functions themselves, past any inline wrapper. */
extern "C" {
int32_t exportedSerializePrimitiveArray(ORXCdrStream *, const void *, uint32_t, ORXCdrPrimitiveType) noexcept
    __asm__("ORXCdrStream_serializePrimitiveArray");
int32_t exportedDeserializePrimitiveArray(ORXCdrStream *, void *, uint32_t, ORXCdrPrimitiveType) noexcept
    __asm__("ORXCdrStream_deserializePrimitiveArray");
int32_t exportedSerializePrimitiveSequence(ORXCdrStream *, const void *, uint32_t, uint32_t,
                                           ORXCdrPrimitiveType) noexcept
    __asm__("ORXCdrStream_serializePrimitiveSequence");
int32_t exportedDeserializePrimitiveSequence(ORXCdrStream *, void *, uint32_t *, uint32_t, ORXCdrPrimitiveType) noexcept
    __asm__("ORXCdrStream_deserializePrimitiveSequence");
int32_t exportedSerializeString(ORXCdrStream *, const char *, uint32_t) noexcept
    __asm__("ORXCdrStream_serializeString");
int32_t exportedDeserializeString(ORXCdrStream *, char *, uint32_t) noexcept __asm__("ORXCdrStream_deserializeString");
}

namespace {

class CdrInline : public CdrTest {};

enum class Op {
    SerializeArray,
    DeserializeArray,
    SerializeSequence,
    DeserializeSequence,
    SerializeString,
    DeserializeString
};

/* Room for the longest case: 33 long doubles (528 bytes) after a length,
 * padding and an offset of up to 7. */
constexpr size_t BUFFER_SIZE = 576;
constexpr size_t OUTPUT_SIZE = 544;

struct Setting {
    Op op;
    ORXCdrPrimitiveType code;
    uint32_t offset; /* cursor - alignmentOrigin at the start */
    uint32_t window; /* stream length */
    bool swap;
    bool zeroPadding;
    uint32_t count;   /* elements (string: characters) */
    uint32_t maximum; /* sequence maximum / string bound */
};

std::string describe(const Setting &s)
{
    return "op " + std::to_string((int)s.op) + " code " + std::to_string(s.code) + " offset " +
           std::to_string(s.offset) + " window " + std::to_string(s.window) + " swap " + std::to_string(s.swap) +
           " zero " + std::to_string(s.zeroPadding) + " count " + std::to_string(s.count) + " max " +
           std::to_string(s.maximum);
}

/* One side of the comparison: a stream over its own buffer, and the memory
 * the operation reads from or writes to. */
struct Side {
    Bytes buffer = Bytes(BUFFER_SIZE, 0xEE);
    Bytes memory = Bytes(OUTPUT_SIZE, 0x5A);
    std::string text;
    ORXCdrStream stream{};
    uint32_t lengthOut = 0xDEADu;

    Side(const Setting &s, const Bytes &input)
    {
        std::copy(input.begin(), input.end(), buffer.begin());
        setUp(&stream, buffer.data(), s.window, s.swap);
        stream.zeroOnAlign = s.zeroPadding ? 1 : 0;
        stream.cursor += s.offset;
        for (size_t i = 0; i < memory.size(); ++i) {
            memory[i] = (unsigned char)(i * 29 + 7);
        }
        text.assign(s.count, 'q');
    }
};

int32_t runFast(const Setting &s, Side &side)
{
    ORXCdrStream *st = &side.stream;
    switch (s.op) {
    case Op::SerializeArray: return ORXCdrStream_fastSerializePrimitiveArray(st, side.memory.data(), s.count, s.code);
    case Op::DeserializeArray:
        return ORXCdrStream_fastDeserializePrimitiveArray(st, side.memory.data(), s.count, s.code);
    case Op::SerializeSequence:
        return ORXCdrStream_fastSerializePrimitiveSequence(st, side.memory.data(), s.count, s.maximum, s.code);
    case Op::DeserializeSequence:
        return ORXCdrStream_fastDeserializePrimitiveSequence(st, side.memory.data(), &side.lengthOut, s.maximum,
                                                             s.code);
    case Op::SerializeString: return ORXCdrStream_fastSerializeString(st, side.text.c_str(), s.maximum);
    case Op::DeserializeString: return ORXCdrStream_fastDeserializeString(st, (char *)side.memory.data(), s.maximum);
    }
    return -1;
}

int32_t runExported(const Setting &s, Side &side)
{
    ORXCdrStream *st = &side.stream;
    switch (s.op) {
    case Op::SerializeArray: return exportedSerializePrimitiveArray(st, side.memory.data(), s.count, s.code);
    case Op::DeserializeArray: return exportedDeserializePrimitiveArray(st, side.memory.data(), s.count, s.code);
    case Op::SerializeSequence:
        return exportedSerializePrimitiveSequence(st, side.memory.data(), s.count, s.maximum, s.code);
    case Op::DeserializeSequence:
        return exportedDeserializePrimitiveSequence(st, side.memory.data(), &side.lengthOut, s.maximum, s.code);
    case Op::SerializeString: return exportedSerializeString(st, side.text.c_str(), s.maximum);
    case Op::DeserializeString: return exportedDeserializeString(st, (char *)side.memory.data(), s.maximum);
    }
    return -1;
}

/* What a deserializing case reads: the matching serialized data, written by
 * the exported function at the same offset in a roomy window. */
Bytes inputFor(const Setting &s)
{
    Setting writer = s;
    writer.window = BUFFER_SIZE;
    writer.zeroPadding = false;
    writer.maximum = 0xFFFFFFFFu;
    switch (s.op) {
    case Op::DeserializeArray: writer.op = Op::SerializeArray; break;
    case Op::DeserializeSequence: writer.op = Op::SerializeSequence; break;
    case Op::DeserializeString: writer.op = Op::SerializeString; break;
    default: return Bytes(BUFFER_SIZE, 0xEE);
    }
    Side side(writer, Bytes());
    if (runExported(writer, side) != 1) {
        ADD_FAILURE() << "writing the input of " << describe(s);
    }
    return side.buffer;
}

/* Bytes the exported function needs for the whole operation at offset 0..7
 * with no room check: found by running it in a roomy window. */
uint32_t needed(const Setting &s, const Bytes &input)
{
    Setting roomy = s;
    roomy.window = BUFFER_SIZE;
    Side side(roomy, input);
    if (runExported(roomy, side) != 1) {
        return 0;
    }
    return (uint32_t)(side.stream.cursor - side.stream.bufferStart);
}

TEST_F(CdrInline, FastPathsMatchTheExportedFunctions)
{
    const ORXCdrPrimitiveType codes[] = {ORX_CDR_PRIMITIVE_TYPE_OCTET,      ORX_CDR_PRIMITIVE_TYPE_SHORT,
                                         ORX_CDR_PRIMITIVE_TYPE_LONG,       ORX_CDR_PRIMITIVE_TYPE_DOUBLE,
                                         ORX_CDR_PRIMITIVE_TYPE_LONGDOUBLE, ORX_CDR_PRIMITIVE_TYPE_WCHAR};
    const Op ops[] = {Op::SerializeArray,      Op::DeserializeArray, Op::SerializeSequence,
                      Op::DeserializeSequence, Op::SerializeString,  Op::DeserializeString};
    int taken = 0;
    int declined = 0;
    for (Op op : ops) {
        const bool isString = op == Op::SerializeString || op == Op::DeserializeString;
        for (ORXCdrPrimitiveType code : codes) {
            if (isString && code != ORX_CDR_PRIMITIVE_TYPE_OCTET) {
                continue;
            }
            /* 17 and 33 elements reach the 16- and 32-byte moves with
             * overlapping halves and the library copy of long runs */
            for (uint32_t count : {0u, 1u, 3u, 17u, 33u}) {
                for (uint32_t offset = 0; offset < 8; ++offset) {
                    for (bool swap : {false, true}) {
                        for (bool zero : {false, true}) {
                            /* bounds: below, at and above what the data holds
                             * (strings count the terminator) */
                            const uint32_t held = isString ? count + 1 : count;
                            for (uint32_t maximum : {held == 0 ? 0u : held - 1, held, held + 1}) {
                                Setting s = {op, code, offset, 0, swap, zero, count, maximum};
                                const Bytes input = inputFor(s);
                                const uint32_t need = needed(s, input);
                                for (uint32_t window : {need == 0 ? 0u : need - 1, need, need + 1, offset}) {
                                    s.window = window;
                                    SCOPED_TRACE(describe(s));
                                    Side fast(s, input), exported(s, input);
                                    const Side pristine(s, input);
                                    const int32_t fastResult = runFast(s, fast);
                                    if (fastResult == 0) {
                                        ++declined;
                                        ASSERT_EQ(fast.buffer, pristine.buffer);
                                        ASSERT_EQ(fast.memory, pristine.memory);
                                        ASSERT_EQ(fast.stream.cursor - fast.stream.bufferStart, (ptrdiff_t)offset);
                                        ASSERT_EQ(fast.lengthOut, 0xDEADu);
                                        continue;
                                    }
                                    ++taken;
                                    ASSERT_EQ(fastResult, 1);
                                    ASSERT_EQ(runExported(s, exported), 1);
                                    ASSERT_EQ(fast.buffer, exported.buffer);
                                    ASSERT_EQ(fast.memory, exported.memory);
                                    ASSERT_EQ(fast.stream.cursor - fast.stream.bufferStart,
                                              exported.stream.cursor - exported.stream.bufferStart);
                                    ASSERT_EQ(fast.stream.length, exported.stream.length);
                                    ASSERT_EQ(fast.lengthOut, exported.lengthOut);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    /* Both sides of every rule were reached. */
    EXPECT_GT(taken, 1000);
    EXPECT_GT(declined, 1000);
}

/* The wrappers (the names callers use) give the exported functions' results
 * on the failure paths too: a bound exceeded logs once and fails. */
TEST_F(CdrInline, WrappersKeepTheFailurePaths)
{
    Buffer b(64);
    const float values[3] = {1, 2, 3};
    EXPECT_EQ(ORXCdrStream_serializePrimitiveSequence(b.get(), values, 3, 2, ORX_CDR_PRIMITIVE_TYPE_FLOAT), 0);
    EXPECT_TRUE(logged("sequence length (3) exceeds maximum (2)"));
    EXPECT_EQ(b.used(), 0u);
    EXPECT_EQ(ORXCdrStream_serializeString(b.get(), "toolong", 4), 0);
    EXPECT_TRUE(logged("Increase the bound of the string field."));
    ASSERT_EQ(ORXCdrStream_serializeString(b.get(), "ok", 3), 1);
    EXPECT_EQ(b.written(), (Bytes{3, 0, 0, 0, 'o', 'k', 0}));
}

} // namespace
