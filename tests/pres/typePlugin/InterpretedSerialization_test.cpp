/* Serialization through the interpreted type plug-in operations: the
 * encapsulation header, the program each id selects, round trips in every
 * byte order and version, agreement with the interpreter's own entry points
 * and hand-computed vectors. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "pres/typePlugin/ParameterList.h"
#include "support/LogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/Sequence.h"

namespace {

// Native layout that the type codes below describe through offsetof. In the input samples the
// pointers refer to storage of the test. In samples that were read they refer to memory the
// deserialization allocated, which releaseSample frees. A null extra means the optional member is
// absent.
struct Sample {
    int32_t id;
    char *label;
    SampleSequence values;
    int64_t *extra; /* optional */
};

// Each operation run by the tests needs its own program in the set, so a test that uses a further
// operation must add its kind here.
constexpr uint32_t kKinds = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                            ORX_XCDR_PROGRAM_KIND_SKIP | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                            ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE;
// An odd id asks for little-endian and an id from 6 up for the second encoding version. 4 and 5
// are left out because no program exists for them; other tests use them as the unknown ids.
const uint16_t kAllIds[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11};

class InterpretedSerializationTest : public logtest::LogFixture {
protected:
    // The masks are set after the base SetUp and open errors and fatals of every submodule, since
    // several tests count the logged lines.
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_ERROR | ORX_LOG_BIT_FATAL;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }
    // The program sets are freed here while builder_, a member destroyed only with the fixture,
    // still holds the type codes they were made from.
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) {
            ORXXCdrInterpreterPrograms_delete(set);
        }
        LogFixture::TearDown();
    }
    // Both variants keep id, label and values at the same offsets of Sample, so one native struct
    // serves either. Without the optional member no member has an alignment above 4, which the
    // hand-computed vectors rely on.
    ORXCdrTypeCode *type(ORXCdrExtensibilityKind extensibility, bool withOptional = true)
    {
        if (!withOptional) {
            return builder_.structType(
                "Plain", sizeof(Sample), extensibility,
                {builder_.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Sample, id)).key(),
                 builder_.member("label", builder_.string(32), offsetof(Sample, label)),
                 builder_.member("values", builder_.sequence(sampletype::Builder::prim(ORX_CDR_TK_FLOAT), 8),
                                 offsetof(Sample, values))});
        }
        return builder_.structType(
            "Sample", sizeof(Sample), extensibility,
            {builder_.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Sample, id)).key(),
             builder_.member("label", builder_.string(32), offsetof(Sample, label)),
             builder_.member("values", builder_.sequence(sampletype::Builder::prim(ORX_CDR_TK_FLOAT), 8),
                             offsetof(Sample, values)),
             builder_.member("extra", sampletype::Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Sample, extra))
                 .optional()});
    }
    // The endpoint only borrows its program set; the fixture keeps it in sets_ until TearDown. So
    // the endpoint can be returned by value and must not be used after the test body.
    PRESTypePluginInterpreterEndpoint endpoint(const ORXCdrTypeCode *tc)
    {
        const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(tc, &props, kKinds);
        // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_NE(set, nullptr);
        sets_.push_back(set);
        PRESTypePluginInterpreterEndpoint ed{};
        ed.programs = set;
        // Small enough that the extended-parameter flag stays 0; the flag test raises it to
        // 0x10000 on its own endpoint.
        ed.serializedSampleMaxSize = 1024;
        ed.programContext.logFailures = 1;
        return ed;
    }
    sampletype::Builder builder_;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

// Serializes header and sample into a fresh 256-byte buffer and returns only the bytes up to the
// cursor. The verdict goes to ok, so callers must check it before they trust the bytes.
std::vector<uint8_t> serialize(PRESTypePluginInterpreterEndpoint *ed, const Sample &sample, uint16_t id, int32_t *ok)
{
    // The 0xEE fill makes a byte that was stepped over but not written differ from the zeros the
    // comparisons expect.
    std::vector<uint8_t> buffer(256, 0xEE);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
    // Padding must be written as zeros, or the fill would show through and byte-for-byte
    // comparison with the vectors would fail.
    stream.zeroOnAlign = 1;
    *ok = PRESTypePluginInterpreterEndpoint_serialize(ed, &sample, &stream, 1, id, 1, 0);
    // While the sample is written alignment counts from after the header; the plug-in has to put
    // the origin back to what it was before the call.
    EXPECT_EQ(stream.alignmentOrigin, stream.bufferStart);
    buffer.resize((size_t)(stream.cursor - stream.bufferStart));
    return buffer;
}

// Reference output from the interpreter's own entry point. Unlike the plug-in operation, which
// moves the origin itself, this one is given a stream whose origin the caller has already set.
std::vector<uint8_t> interpreterBytes(const ORXXCdrInterpreterPrograms *set, const Sample &sample, uint16_t id)
{
    std::vector<uint8_t> buffer(256, 0xEE);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
    stream.zeroOnAlign = 1;
    /* Alignment counts from the byte after the header. */
    stream.alignmentOrigin = stream.bufferStart + 4;
    EXPECT_EQ(ORXXCdrInterpreter_serializeSampleWithEncapsulation(set, &sample, &stream, id), 1);
    buffer.resize((size_t)(stream.cursor - stream.bufferStart));
    return buffer;
}

// The id that ends up in the header. The requested id gives just the version and the byte order;
// the extensibility gives the format. For example, final asked for 3 gives 0 + 1 = 1, appendable
// asked for 10 gives 8 + 0 = 8, and mutable asked for 7 gives 10 + 1 = 11.
uint16_t expectedHeaderId(ORXCdrExtensibilityKind extensibility, uint16_t id)
{
    const bool little = (id & 1u) != 0;
    const bool v2 = id >= 6;
    // Rows are indexed by the extensibility kind, so its values must be 0, 1 and 2 in the order
    // final, appendable, mutable. Columns are the first and second version, each entry the
    // big-endian id.
    static const uint16_t table[3][2] = {{0, 6}, {0, 8}, {2, 10}};
    return (uint16_t)(table[extensibility][v2 ? 1 : 0] + (little ? 1 : 0));
}

// Each pass writes one sample, checks header, sizes and interpreter agreement on the bytes, then
// feeds copies of the same bytes to skip and deserialize. Those two are given no id and must find
// the program from the header alone.
TEST_F(InterpretedSerializationTest, RoundTripsInEveryEncapsulationWithTheProgramsHeader)
{
    float values[2] = {1.5f, -2.25f};
    int64_t extra = 0x1122334455667788LL;
    char label[] = "hello";
    for (ORXCdrExtensibilityKind ext :
         {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
        ORXCdrTypeCode *tc = type(ext);
        // One endpoint serves all ids and both optional states, so state left in its context by
        // one operation would disturb the next.
        PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
        for (bool withOptional : {false, true}) {
            Sample in{};
            in.id = 0x01020304;
            in.label = label;
            sampletype::setSequence(in.values, values, 2);
            in.extra = withOptional ? &extra : nullptr;
            for (uint16_t id : kAllIds) {
                SCOPED_TRACE(testing::Message()
                             << "extensibility " << ext << " id " << id << " optional " << withOptional);
                int32_t ok = 0;
                const std::vector<uint8_t> bytes = serialize(&ed, in, id, &ok);
                ASSERT_EQ(ok, 1) << logtest::allLogged();
                ASSERT_GE(bytes.size(), 4u);
                EXPECT_EQ(bytes[0], 0);
                EXPECT_EQ(bytes[1], expectedHeaderId(ext, id));
                EXPECT_EQ(bytes[2], 0);
                EXPECT_EQ(bytes[3], 0);
                // Covers the payload as well, which the header checks above leave open.
                EXPECT_EQ(bytes, interpreterBytes(ed.programs, in, id));
                /* Sizes: exact equals the bytes written, and lies between
                 * the minimum and the maximum; without the header, 4 less. */
                const uint32_t exact = PRESTypePluginInterpreterEndpoint_getSerializedSize(&ed, 1, id, &in);
                EXPECT_EQ(exact, bytes.size());
                EXPECT_EQ(PRESTypePluginInterpreterEndpoint_getSerializedSize(&ed, 0, id, &in), exact - 4);
                // Starts at neither 0 nor 1, so the check below proves that the call stores a
                // result.
                int32_t overflow = 7;
                const uint32_t maximum =
                    PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(&ed, &overflow, 1, id, 0);
                EXPECT_EQ(overflow, 0);
                EXPECT_GE(maximum, exact);
                uint32_t interpreterMax = 0;
                ASSERT_EQ(ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&interpreterMax, ed.programs, id), 1);
                EXPECT_EQ(maximum, interpreterMax);
                const uint32_t minimum = PRESTypePluginInterpreterEndpoint_getSerializedMinSize(&ed, 1, id);
                // More than 4 means that the minimum counts members and not just the header.
                EXPECT_GT(minimum, 4u);
                EXPECT_LE(minimum, exact);
                EXPECT_EQ(ed.programContext.program, nullptr);
                EXPECT_EQ(ed.programContext.program, nullptr); /* cleared after the operation */

                {
                    /* Skip moves exactly past the sample (a trailing byte stays). */
                    std::vector<uint8_t> skipCopy = bytes;
                    // With a byte after the sample, a skip that ran to the end of the stream
                    // instead of the end of the sample would be noticed.
                    skipCopy.push_back(0x99);
                    ORXCdrStream skipStream;
                    ORXXCdrStream_initWithBuffer(&skipStream, reinterpret_cast<char *>(skipCopy.data()),
                                                 (uint32_t)skipCopy.size());
                    ASSERT_EQ(PRESTypePluginInterpreterEndpoint_skip(&ed, &skipStream, 1, 1), 1);
                    EXPECT_EQ((size_t)(skipStream.cursor - skipStream.bufferStart), bytes.size());
                }
                std::vector<uint8_t> copy = bytes;
                ORXCdrStream stream;
                ORXXCdrStream_initWithBuffer(&stream, reinterpret_cast<char *>(copy.data()), (uint32_t)copy.size());
                // Zeroed first, so a non-null label or extra afterwards can only come from the
                // deserialization, and an absent optional is seen as null.
                Sample out{};
                ASSERT_EQ(PRESTypePluginInterpreterEndpoint_deserialize(&ed, &out, &stream, 1, 1, 0), 1)
                    << logtest::allLogged();
                EXPECT_EQ(stream.encapsulationId, expectedHeaderId(ext, id));
                EXPECT_EQ(stream.alignmentOrigin, stream.bufferStart);
                EXPECT_EQ(out.id, in.id);
                ASSERT_NE(out.label, nullptr);
                EXPECT_STREQ(out.label, "hello");
                ASSERT_EQ(out.values.length, 2u);
                float got[2];
                // Copied out bytewise, so the check does not depend on the element type the
                // generic sequence declares for its buffer.
                std::memcpy(got, out.values.contiguous_buffer, sizeof(got));
                EXPECT_EQ(got[0], 1.5f);
                EXPECT_EQ(got[1], -2.25f);
                if (withOptional) {
                    ASSERT_NE(out.extra, nullptr);
                    EXPECT_EQ(*out.extra, extra);
                } else {
                    EXPECT_EQ(out.extra, nullptr);
                }
                // Frees what deserialization allocated. The input sample must not be released this
                // way, as its pointers refer to locals.
                sampletype::releaseSample(tc, &out);
            }
        }
    }
}

/* What one write with the header left: the verdict, the bytes up to the
 * cursor (or the whole window on failure), the context's roomFailureOnly
 * on failure, and whether the stream's window and origin were put back and
 * nothing was written past the window. */
struct HeaderWrite {
    int32_t ok;
    size_t cursor;
    std::vector<uint8_t> bytes;
    uint8_t roomFailureOnly;
    bool restored;
    bool windowKept;
    // The comparison is over the normalized outcome: cursor is 0 after a failure and
    // roomFailureOnly is 0 after a success, so values with no meaning for that verdict cannot make
    // two writes differ.
    bool operator==(const HeaderWrite &o) const
    {
        return ok == o.ok && cursor == o.cursor && bytes == o.bytes && roomFailureOnly == o.roomFailureOnly &&
               restored == o.restored && windowKept == o.windowKept;
    }
};

/* The sample written with its header at phase bytes into a window of room
 * bytes after that, by the plug-in's serialize with the header (byHeader)
 * or, as a reference, by the header written by hand and the plug-in's
 * serialize of the sample alone, alignment counted from after the header. */
HeaderWrite writeWithHeader(PRESTypePluginInterpreterEndpoint *ed, ORXCdrExtensibilityKind ext, const Sample &sample,
                            uint16_t id, uint32_t phase, uint32_t room, bool byHeader)
{
    // 16 bytes beyond the window stay outside the stream's length and keep the 0xEE fill, so a
    // write past the window shows up in windowKept.
    std::vector<uint8_t> buffer(phase + room + 16, 0xEE);
    char *const start = reinterpret_cast<char *>(buffer.data());
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, start, phase + room);
    // The write starts phase bytes into the stream while the origin stays at its start, so the
    // header itself may begin at an unaligned position.
    stream.cursor = start + phase;
    stream.alignmentOrigin = start;
    // A value neither outcome uses, which reveals whether the operation touched the flag. With
    // room below 4 the by-hand branch never calls the plug-in and leaves 7, so the plug-in must
    // leave it alone too when the header does not fit.
    ed->programContext.roomFailureOnly = 7;
    HeaderWrite w{};
    if (byHeader) {
        w.ok = PRESTypePluginInterpreterEndpoint_serialize(ed, &sample, &stream, 1, id, 1, 0);
    } else if (room >= 4) {
        const uint16_t own = expectedHeaderId(ext, id);
        // The id goes out high byte first whatever the sample's byte order, so 11 becomes 0x00
        // 0x0B. The two option bytes after it are zero.
        stream.cursor[0] = (char)(own >> 8);
        stream.cursor[1] = (char)(own & 0xffu);
        stream.cursor[2] = 0;
        stream.cursor[3] = 0;
        stream.cursor += 4;
        // Without the header flag the plug-in takes id, byte order and swap state as the stream
        // has them, so they are set here by hand to match the header just written.
        stream.encapsulationId = own;
        stream.endianness = ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(own) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
        stream.alignmentOrigin = stream.cursor;
        // The header flag is 0 and the id is the one in the header, not the one asked for, so the
        // program chosen fits the header bytes.
        w.ok = PRESTypePluginInterpreterEndpoint_serialize(ed, &sample, &stream, 0, own, 1, 0);
        // The origin was moved by this function, so it is put back here; otherwise restored would
        // be false for the reference alone.
        stream.alignmentOrigin = start;
    }
    w.cursor = w.ok ? (size_t)(stream.cursor - start) : 0;
    // After a failure the whole window is kept, so the bytes of a partly written sample must agree
    // as well, not just the verdict.
    w.bytes.assign(buffer.begin() + phase, w.ok ? buffer.begin() + (ptrdiff_t)w.cursor : buffer.begin() + phase + room);
    w.roomFailureOnly = w.ok ? 0 : ed->programContext.roomFailureOnly;
    // The cursor is no part of this: after a failure its position is not compared.
    w.restored = stream.bufferStart == start && stream.length == phase + room && stream.alignmentOrigin == start;
    w.windowKept = std::all_of(buffer.begin() + phase + room, buffer.end(), [](uint8_t c) { return c == 0xEE; });
    return w;
}

/* A plain type (a leaf one, whose sequence record is declared, and one
 * whose binding declares none, in every extensibility) written with its
 * header by the plug-in's serialize, which takes the interpreter's top
 * write: in every encapsulation, from every alignment phase, into every
 * window up to past the sample (cut at every byte, ending exactly at the
 * sample's end), the same verdict, bytes, room verdict and stream as the
 * header written by hand and the sample by the plug-in alone. */
TEST_F(InterpretedSerializationTest, WithTheHeaderWritesAsTheHeaderAndTheSampleApart)
{
    float values[8] = {1.5f, -2.25f, 3.0f, 4.5f, 5.0f, 6.5f, 7.0f, 8.5f};
    for (const bool declared : {true, false}) {
        for (ORXCdrExtensibilityKind ext :
             {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE}) {
            // The declared record is tried with the final type alone; the undeclared binding
            // covers all three kinds.
            if (declared && ext != ORX_CDR_EXTENSIBILITY_FINAL) continue;
            ORXCdrTypeCode *tc = type(ext, false);
            // Index 2 is the values member. The record has to be in the type code before endpoint
            // builds the programs from it.
            if (declared) tc->members[2].type->sampleAccessInfo = &ORXXCdr_g_sai_seq;
            PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
            /* Within the bound of 32 with the terminator, at it, and one past. */
            for (const char *chars :
                 {"", "hello", "a label thirty-one characters..", "a label of thirty-two characters"}) {
                char label[40];
                strcpy(label, chars);
                // An empty sequence and one filled to its bound of 8.
                for (const uint32_t count : {0u, 8u}) {
                    Sample in{};
                    in.id = 0x01020304;
                    in.label = label;
                    sampletype::setSequence(in.values, values, count);
                    for (uint16_t id : kAllIds) {
                        for (uint32_t phase = 0; phase < 8; ++phase) {
                            const HeaderWrite whole = writeWithHeader(&ed, ext, in, id, phase, 256, false);
                            // The bound of 32 counts characters without the terminator: the label
                            // of 32 characters, 33 bytes with its terminator, is expected to be
                            // written too.
                            EXPECT_EQ(whole.ok, strlen(chars) <= 32 ? 1 : 0);
                            const size_t last = whole.ok ? whole.bytes.size() + 1 : 80;
                            for (uint32_t room = 0; room <= last; ++room) {
                                // Compared as a plain truth value, so the message has to carry the
                                // whole case needed to repeat a failure.
                                EXPECT_TRUE(writeWithHeader(&ed, ext, in, id, phase, room, true) ==
                                            writeWithHeader(&ed, ext, in, id, phase, room, false))
                                    << "declared " << declared << " ext " << ext << " label " << chars << " count "
                                    << count << " id " << id << " phase " << phase << " room " << room;
                            }
                        }
                    }
                }
            }
        }
    }
}

// These vectors are independent of the interpreter, whose own output serves as the reference in
// the round-trip test and so could not reveal an error common to both paths.
TEST_F(InterpretedSerializationTest, HandComputedVectors)
{
    ORXCdrTypeCode *tc = type(ORX_CDR_EXTENSIBILITY_FINAL, false);
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    float values[1] = {1.5f};
    char label[] = "hi";
    Sample in{};
    in.id = 0x01020304;
    in.label = label;
    sampletype::setSequence(in.values, values, 1);
    // id takes 4 bytes, then the string length 3, which counts the terminator, then h, i, zero and
    // one padding byte to reach a multiple of 4. The element count 1 and 1.5f, which is
    // 0x3FC00000, follow, 20 bytes in all.
    const std::vector<uint8_t> payloadLe = {0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 'h',  'i',
                                            0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F};
    // Same layout and padding; just the bytes within each number are turned round, and the
    // characters stay in order.
    const std::vector<uint8_t> payloadBe = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x03, 'h',  'i',
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xC0, 0x00, 0x00};
    struct Case {
        uint16_t id;
        std::vector<uint8_t> header;
        const std::vector<uint8_t> *payload;
    };
    // Both versions share a payload per byte order because no member here aligns to more than 4
    // bytes and a final type adds no header of its own. Only the second header byte differs.
    const Case cases[] = {{1, {0x00, 0x01, 0x00, 0x00}, &payloadLe},
                          {3, {0x00, 0x01, 0x00, 0x00}, &payloadLe}, /* final asked for PL_CDR_LE */
                          {0, {0x00, 0x00, 0x00, 0x00}, &payloadBe},
                          {7, {0x00, 0x07, 0x00, 0x00}, &payloadLe},
                          {6, {0x00, 0x06, 0x00, 0x00}, &payloadBe}};
    for (const Case &c : cases) {
        int32_t ok = 0;
        std::vector<uint8_t> expected = c.header;
        expected.insert(expected.end(), c.payload->begin(), c.payload->end());
        EXPECT_EQ(serialize(&ed, in, c.id, &ok), expected) << c.id;
        EXPECT_EQ(ok, 1);
    }
}

// The sentinel must come back exactly even though the header is asked for: adding its 4 bytes
// would yield a different number that callers could not recognize as unbounded.
TEST_F(InterpretedSerializationTest, UnboundedMaximumReportsOverflowWithoutHeaderBytes)
{
    struct Text {
        char *text;
    };
    ORXCdrTypeCode *tc =
        builder_.structType("Text", sizeof(Text), ORX_CDR_EXTENSIBILITY_FINAL,
                            {builder_.member("text", builder_.string(0x7fffffffu), offsetof(Text, text))});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    for (uint16_t id : {1, 7}) {
        int32_t overflow = 0;
        EXPECT_EQ(PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(&ed, &overflow, 1, id, 0),
                  PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE);
        EXPECT_EQ(overflow, 1);
        // The overflow pointer may be null; the returned sentinel alone then tells that the size
        // is unbounded.
        EXPECT_EQ(PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(&ed, nullptr, 1, id, 0),
                  PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE);
    }
    logtest::clearCaptured();
    // An id without a program yields the size 0, not even the 4 header bytes, and exactly one log
    // line.
    EXPECT_EQ(PRESTypePluginInterpreterEndpoint_getSerializedMinSize(&ed, 1, 5), 0u);
    EXPECT_EQ(logtest::countLogged("There is no min serialized size program for the sample encapsulation Unknown "
                                   "Encapsulation ID"),
              1)
        << logtest::allLogged();
}

// What the parameter callback needs and the list reader does not know. It travels through the
// untyped user pointer and must outlive the deserialize call.
struct DiscoveryRead {
    ORXXCdrInterpreterPrograms *programs;
    uint16_t id;
};

// Called by the list reader for a parameter it has found. The return value stays 1 even if the
// value cannot be read; that verdict goes through accepted. An id other than 0x70 is accepted
// without touching stream or sample, which the leading 0x10 parameter exercises.
int32_t readDiscoveryParameter(void *userData, int32_t *accepted, void *sample, ORXCdrStream *stream,
                               uint32_t parameterId, uint32_t, int32_t, int32_t, void *)
{
    const DiscoveryRead *read = static_cast<const DiscoveryRead *>(userData);
    if (parameterId != 0x70) {
        *accepted = 1; /* ignored */
        return 1;
    }
    *accepted = PRESTypePlugin_interpretedDeserializeDiscoveryParameter(sample, stream, read->programs, read->id, 1);
    return 1;
}

// Reports success and leaves the sample as it is, so the caller has to pass one that is already
// zeroed.
int32_t noDefaults(void *, void *) { return 1; }

// Writes a list of a primitive parameter, an interpreted one and the end marker, checks the header
// of the second, then reads the list back through the callback.
TEST_F(InterpretedSerializationTest, DiscoveryParametersRoundTripInAList)
{
    ORXCdrTypeCode *tc = builder_.structType(
        "Big", sizeof(Sample), ORX_CDR_EXTENSIBILITY_FINAL,
        {builder_.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Sample, id)),
         builder_.member("label", builder_.string(32), offsetof(Sample, label)),
         builder_.member("values", builder_.sequence(sampletype::Builder::prim(ORX_CDR_TK_FLOAT), 30000),
                         offsetof(Sample, values))});
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    char label[] = "discovery";
    // 3 floats give a value of 36 bytes, which a 16-bit length can hold. 20000 give 80024, above
    // 65535, so the long form is needed.
    for (uint32_t count : {3u, 20000u}) {
        SCOPED_TRACE(count);
        std::vector<float> values(count, 0.5f);
        Sample in{};
        in.id = 77;
        in.label = label;
        sampletype::setSequence(in.values, values.data(), count);
        std::vector<char> buffer(count * 4 + 256);
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
        stream.zeroOnAlign = 1;
        // A parameter written alone has no encapsulation header to set these, so the test fills
        // them in. No byte swap for little-endian assumes a little-endian host.
        stream.encapsulationId = ORX_CDR_ENCAPSULATION_ID_CDR_LE;
        stream.endianness = ORX_CDR_LITTLE_ENDIAN;
        stream.needByteSwap = 0;
        const int32_t text = 0x0F;
        ASSERT_EQ(PRESTypePlugin_serializePrimitiveParameter(&stream, &text, ORX_CDR_PRIMITIVE_TYPE_LONG, 0x10), 1);
        ASSERT_EQ(PRESTypePlugin_interpretedSerializeDiscoveryParameter(&in, &stream, ed.programs, 0x70, 0, 1), 1)
            << logtest::allLogged();
        ASSERT_EQ(PRESTypePlugin_serializeParameterSequenceEnd(&stream), 1);
        // The primitive parameter before it takes 4 bytes of header and 4 of value, so the header
        // under test starts at offset 8.
        const uint8_t *header = reinterpret_cast<const uint8_t *>(buffer.data()) + 8;
        const uint32_t valueBytes = 4 + 4 + 10 + 2 + 4 + count * 4; /* id, label, padding, length, floats */
        if (count > 1000) {
            // In the long form the short header holds 0x3F01 and the length 8, and the true length
            // of the value is a 32-bit number at offset 8.
            EXPECT_EQ(header[0], 0x01);
            EXPECT_EQ(header[1], 0x3F);
            EXPECT_EQ(header[2], 8);
            uint32_t length = 0;
            std::memcpy(&length, header + 8, 4);
            EXPECT_EQ(length, valueBytes);
        } else {
            EXPECT_EQ(header[0], 0x70);
            EXPECT_EQ(header[2] | (header[3] << 8), (int)valueBytes);
        }
        ORXCdrStream reader;
        // The reader's window ends where writing stopped, so the end marker is the last thing it
        // can find.
        ORXXCdrStream_initWithBuffer(&reader, buffer.data(), (uint32_t)(stream.cursor - stream.bufferStart));
        // Differs from the id 1 that the callback deserializes with, so finding 9 again afterwards
        // shows that the operation restored it and did not merely leave an equal value.
        reader.encapsulationId = 9;
        reader.endianness = ORX_CDR_LITTLE_ENDIAN;
        reader.needByteSwap = 0;
        DiscoveryRead read{ed.programs, 1};
        Sample out{};
        ASSERT_EQ(PRESTypePlugin_deserializeParameterSequence(&out, &reader, noDefaults, readDiscoveryParameter, 0, 1,
                                                              &read, nullptr),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(reader.encapsulationId, 9); /* put back */
        EXPECT_EQ(out.id, 77);
        ASSERT_NE(out.label, nullptr);
        EXPECT_STREQ(out.label, "discovery");
        ASSERT_EQ(out.values.length, count);
        sampletype::releaseSample(tc, &out);
    }
    /* A stream too short for the value: nothing is left behind. */
    float values[3] = {1, 2, 3};
    Sample in{};
    in.label = label;
    sampletype::setSequence(in.values, values, 3);
    // The same label and 3 floats need 36 bytes of value besides the parameter header, so 20 bytes
    // run out inside the sample and the cursor has to return to the start.
    std::vector<char> buffer(20);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePlugin_interpretedSerializeDiscoveryParameter(&in, &stream, ed.programs, 0x70, 0, 1), 0);
    EXPECT_EQ(stream.cursor, buffer.data());
    EXPECT_EQ(stream.bufferStart, buffer.data());
    EXPECT_EQ(stream.length, 20u);
    // One line and no more: the failure must not be logged again on its way out.
    EXPECT_EQ(logtest::countLogged("interpreted sample"), 1) << logtest::allLogged();
    /* Programs never made (a type whose codec was not set up): refused,
     * the stream untouched. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePlugin_interpretedSerializeDiscoveryParameter(&in, &stream, nullptr, 0x70, 0, 1), 0);
    EXPECT_EQ(stream.cursor, buffer.data());
    EXPECT_TRUE(logtest::logged("interpreter programs")) << logtest::allLogged();
}

/* The interpreter context's extended-parameter flag follows the endpoint's
 * largest sample size for XCDR1 and is left alone for XCDR2. */
TEST_F(InterpretedSerializationTest, Xcdr1ExtendedParameterFlagFollowsTheMaximumSize)
{
    ORXCdrTypeCode *tc = type(ORX_CDR_EXTENSIBILITY_MUTABLE, false);
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    char label[] = "x";
    Sample in{};
    in.label = label;
    int32_t ok = 0;
    std::vector<uint8_t> bytes = serialize(&ed, in, 3, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(ed.programContext.extendedParameterHeaders, 0);
    // One more than the largest 16-bit length, where 1024 before was well below it. The test does
    // not pin the exact point of change between the two.
    ed.serializedSampleMaxSize = 0x10000;
    bytes = serialize(&ed, in, 3, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(ed.programContext.extendedParameterHeaders, 1);
    bytes = serialize(&ed, in, 11, &ok); /* XCDR2 leaves the flag alone */
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(bytes[1], 11);
    EXPECT_EQ(ed.programContext.extendedParameterHeaders, 1);
}

// Writing is tried with windows that are too small and with an unknown id, then reading with a cut
// header and an unknown id. In each case the stream's origin must be as it was.
TEST_F(InterpretedSerializationTest, FailuresRestoreTheStream)
{
    ORXCdrTypeCode *tc = type(ORX_CDR_EXTENSIBILITY_MUTABLE);
    PRESTypePluginInterpreterEndpoint ed = endpoint(tc);
    char label[] = "hello";
    Sample in{};
    in.label = label;
    // 0 and 3 bytes cannot hold the header, 4 hold nothing but the header, and 10 end within the
    // sample, so both the failure before and after the origin is moved are covered.
    for (uint32_t size : {0u, 3u, 4u, 10u}) {
        // The extra byte keeps data() a real address for size 0; the stream is still told the size
        // without it.
        std::vector<char> buffer(size + 1);
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer.data(), size);
        EXPECT_EQ(PRESTypePluginInterpreterEndpoint_serialize(&ed, &in, &stream, 1, 7, 1, 0), 0) << size;
        EXPECT_EQ(stream.bufferStart, buffer.data());
        EXPECT_EQ(stream.alignmentOrigin, buffer.data());
        EXPECT_EQ(stream.length, size);
        // Failing paths must release the program just as a successful one does, because the
        // context is used again in the next pass.
        EXPECT_EQ(ed.programContext.program, nullptr);
    }
    /* Unknown ids have no program. */
    std::vector<char> buffer(64);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), 64);
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginInterpreterEndpoint_serialize(&ed, &in, &stream, 1, 4, 1, 0), 0);
    EXPECT_EQ(logtest::countLogged("There is no serialize program for the sample encapsulation Unknown "
                                   "Encapsulation ID"),
              1)
        << logtest::allLogged();
    // The id is refused before any header byte is written, so the cursor has not moved.
    EXPECT_EQ(stream.cursor, buffer.data());

    /* Reading: a short header fails silently; an unknown id is logged. */
    for (const std::vector<char> &data : {std::vector<char>{0x00, 0x07, 0x00}, std::vector<char>{0x00, 0x05, 0, 0}}) {
        logtest::clearCaptured();
        std::vector<char> copy = data;
        ORXCdrStream in2;
        ORXXCdrStream_initWithBuffer(&in2, copy.data(), (uint32_t)copy.size());
        Sample out{};
        EXPECT_EQ(PRESTypePluginInterpreterEndpoint_deserialize(&ed, &out, &in2, 1, 1, 0), 0);
        EXPECT_EQ(in2.alignmentOrigin, copy.data());
        // The size tells the two inputs apart: the 4-byte one must log exactly once, the 3-byte
        // one not at all.
        EXPECT_EQ(logtest::countLogged("There is no deserialization program"), data.size() == 4 ? 1 : 0);
        // Called after a failed read as well, so whatever such a read may have allocated is not
        // lost.
        sampletype::releaseSample(tc, &out);
    }
}

} // namespace
