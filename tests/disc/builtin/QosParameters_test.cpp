/* Tests of the parameter values of QoS policies, strings, octet and string
 * sequences, locator filters and transport info: golden bytes in both byte
 * orders, limits at and past their maximum, malformed input refused without
 * losing a pool buffer. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disc/builtin/LocatorParameters.h"
#include "disc/builtin/QosParameters.h"
#include "support/LogFixture.h"
#include "support/ParamName.h"
#include "disc/builtin/BuiltinTestSupport.h"

using namespace disctest;

namespace {

// Runs the writers and readers of QoS parameter values against byte strings built by hand. A
// golden case pairs such bytes with a writer and, for many values, a reader that checks the
// result; a malformed case pairs bytes with a reader that must fail. Both tables are doubled into
// a little-endian and a big-endian parameter and fed to one test body, which holds the common
// checks on size, offset and pool buffers. A value that took a pool buffer holds it until the test
// returns it to the same pool. The last tests cover shortened or oversized input and the exact
// limits.
typedef int32_t (*Writer)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);

// The value is passed untyped, so the compiler cannot check that it matches the writer: each
// caller has to pair the right struct with the right function. The other arguments are the same
// for all golden cases.
int32_t callWriter(Writer w, const void *value, ORXCdrStream *s) { return w(nullptr, value, s, 0, 0, 1, nullptr); }

/* ---- Golden bytes, both byte orders ------------------------------------------- */

struct GoldenCase {
    std::string name;
    // Takes the byte order as an argument, so that one entry in the table serves both parameters
    // made from it.
    std::function<Bytes(bool le)> golden;
    // The cases build their value inside this function. Nothing is shared between runs, so a case
    // can be copied freely and run more than once.
    std::function<int32_t(ORXCdrStream *)> write;
    /* Reads the golden bytes and checks the value; empty for write-only values. */
    std::function<void(ORXCdrStream *, size_t length)> readBack;
};

// Used by the writer and by the check of the reader, so both sides speak of the same value. The
// golden bytes expect the ids 2 and 0 and a mask of 5.
PRESDataRepresentationQosPolicy dataRepresentation()
{
    PRESDataRepresentationQosPolicy p{};
    p.maximum = PRES_DATA_REPRESENTATION_MAX;
    p.length = 2;
    p.value[0] = PRES_DATA_REPRESENTATION_XCDR2;
    p.value[1] = PRES_DATA_REPRESENTATION_XCDR;
    p.compressionIds = PRES_COMPRESSION_ID_ZLIB | PRES_COMPRESSION_ID_LZ4;
    return p;
}

// The unlimited maxSamples of -1 is there on purpose: it must travel as 0xFFFFFFFF and come back
// as a negative number.
PRESDurabilityServiceQosPolicy durabilityService()
{
    PRESDurabilityServiceQosPolicy p{};
    p.serviceCleanupDelay = {5, 0x80000000u};
    p.historyKind = 1;
    p.historyDepth = 7;
    p.resourceLimits.maxSamples = -1;
    p.resourceLimits.maxInstances = 100;
    p.resourceLimits.maxSamplesPerInstance = 3;
    return p;
}

/* Policies of a fixed layout. */
void addFixedLayoutGoldenCases(std::vector<GoldenCase> &cases)
{
    // The four bytes of 0x01020304 all differ, so a wrong byte order cannot go unnoticed. The
    // bytes are read with the general kind reader, because the service reader turns kinds it does
    // not keep, such as 10, into 0.
    cases.push_back({"serviceKind",
                     [](bool le) {
                         Bytes b;
                         append32(b, 0x01020304, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         int32_t v = 0x01020304;
                         return callWriter(DISCBuiltin_serializeServiceQosPolicy, &v, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         int32_t v = 0;
                         ASSERT_EQ(DISCBuiltin_deserializeQosPolicyKind(&v, s), 1);
                         EXPECT_EQ(v, 0x01020304);
                     }});
    // The count is a 32-bit word and the ids are 16 bits each. With two ids the mask starts at 4 +
    // 2 * 2 = 8, already a multiple of 4, so no padding appears; an odd number of ids would need
    // two bytes of it.
    cases.push_back({"dataRepresentation",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         append16(b, 2, le);
                         append16(b, 0, le);
                         append32(b, 5, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         auto p = dataRepresentation();
                         return callWriter(DISCBuiltin_serializeDataRepresentationQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESDataRepresentationQosPolicy p{};
                         ASSERT_EQ(DISCBuiltin_deserializeDataRepresentationQosPolicy(&p, s), 1);
                         auto want = dataRepresentation();
                         // The value passed in is zeroed, so this maximum is set by the reader.
                         EXPECT_EQ(p.maximum, 4u);
                         EXPECT_EQ(p.length, 2u);
                         EXPECT_EQ(p.value[0], want.value[0]);
                         EXPECT_EQ(p.value[1], want.value[1]);
                         EXPECT_EQ(p.compressionIds, want.compressionIds);
                     }});
    // The order on the wire differs from the struct: the kind goes first and the lease duration
    // after it.
    cases.push_back({"liveliness",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         append32(b, 10, le);
                         append32(b, 0x40000000u, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         // The 99 is the number of assertions per lease duration. It is not sent:
                         // the 12 golden bytes are the kind and the two words of the duration.
                         PRESLivelinessQosPolicy p{{10, 0x40000000u}, 2, 99};
                         return callWriter(DISCBuiltin_serializeLivelinessQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESLivelinessQosPolicy p{};
                         // Set to a value of its own to show that the reader leaves alone the
                         // field that does not travel.
                         p.assertionsPerLeaseDuration = 77;
                         ASSERT_EQ(DISCBuiltin_deserializeLivelinessQosPolicy(&p, s), 1);
                         EXPECT_EQ(p.kind, 2);
                         EXPECT_EQ(p.leaseDuration.sec, 10);
                         EXPECT_EQ(p.leaseDuration.frac, 0x40000000u);
                         EXPECT_EQ(p.assertionsPerLeaseDuration, 77);
                     }});
    cases.push_back({"durabilityService",
                     [](bool le) {
                         Bytes b;
                         // Seven words, 28 bytes: two for the cleanup delay, then history kind and
                         // depth, then the three resource limits.
                         for (uint32_t w : {5u, 0x80000000u, 1u, 7u, 0xFFFFFFFFu, 100u, 3u}) append32(b, w, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         auto p = durabilityService();
                         return callWriter(DISCBuiltin_serializeDurabilityServiceQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESDurabilityServiceQosPolicy p{};
                         ASSERT_EQ(DISCBuiltin_deserializeDurabilityServiceQosPolicy(&p, s), 1);
                         auto want = durabilityService();
                         EXPECT_EQ(p.serviceCleanupDelay.sec, want.serviceCleanupDelay.sec);
                         EXPECT_EQ(p.serviceCleanupDelay.frac, want.serviceCleanupDelay.frac);
                         EXPECT_EQ(p.historyKind, 1);
                         EXPECT_EQ(p.historyDepth, 7);
                         EXPECT_EQ(p.resourceLimits.maxSamples, -1);
                         EXPECT_EQ(p.resourceLimits.maxInstances, 100);
                         EXPECT_EQ(p.resourceLimits.maxSamplesPerInstance, 3);
                     }});
    cases.push_back({"presentation",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         b.push_back(1);
                         b.push_back(0);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         // The two access flags travel as one byte each. The 5 in orderedAccess
                         // goes out as 0 and so reads back as 0; the direct communication case
                         // below sends its 7 as 1.
                         PRESPresentationQosPolicy p{2, 1, 5};
                         return callWriter(DISCBuiltin_serializePresentationQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESPresentationQosPolicy p{};
                         ASSERT_EQ(DISCBuiltin_deserializePresentationQosPolicy(&p, s), 1);
                         EXPECT_EQ(p.accessScope, 2);
                         EXPECT_EQ(p.coherentAccess, 1);
                         EXPECT_EQ(p.orderedAccess, 0);
                     }});
    // An access scope of 3 goes out as 0, so reading the bytes back could not give the value that
    // was written. For that reason the case has no reader.
    cases.push_back({"presentationHighestOfferedAsInstance",
                     [](bool le) {
                         Bytes b;
                         append32(b, 0, le);
                         b.push_back(0);
                         b.push_back(1);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         PRESPresentationQosPolicy p{3, 0, 1};
                         return callWriter(DISCBuiltin_serializePresentationQosPolicy, &p, s);
                     },
                     nullptr});
    // The kind takes 16 bits and the six flags one byte each, 8 bytes in all. The mix of zeros and
    // ones shows a flag stored in the wrong field.
    cases.push_back({"typeConsistency",
                     [](bool le) {
                         Bytes b;
                         append16(b, 2, le);
                         for (uint8_t f : {0, 1, 1, 0, 1, 1}) b.push_back(f);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         PRESTypeConsistencyEnforcementQosPolicy p{2, 0, 1, 1, 0, 1, 1};
                         return callWriter(DISCBuiltin_serializeTypeConsistencyEnforcementQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t length) {
                         PRESTypeConsistencyEnforcementQosPolicy p{};
                         // This reader is told the length of the parameter, because shorter forms
                         // are accepted too; ShortFormsKeepDefaultsAndEarlierValues reads one of 4
                         // bytes.
                         ASSERT_EQ(DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(&p, s, (uint32_t)length),
                                   1);
                         EXPECT_EQ(p.kind, 2);
                         EXPECT_EQ(p.ignoreSequenceBounds, 0);
                         EXPECT_EQ(p.ignoreStringBounds, 1);
                         EXPECT_EQ(p.ignoreMemberNames, 1);
                         EXPECT_EQ(p.preventTypeWidening, 0);
                         EXPECT_EQ(p.forceTypeValidation, 1);
                         EXPECT_EQ(p.ignoreEnumLiteralNames, 1);
                     }});
    // Four single bytes have no byte order, so the golden bytes ignore the argument and must be
    // the same for both streams.
    cases.push_back({"productVersion",
                     [](bool) {
                         return Bytes{7, 1, 2, 3};
                     },
                     [](ORXCdrStream *s) {
                         PRESProductVersion v{7, 1, 2, 3};
                         return callWriter(DISCBuiltin_serializeProductVersion, &v, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESProductVersion v{};
                         ASSERT_EQ(DISCBuiltin_deserializeProductVersion(&v, s), 1);
                         EXPECT_EQ(v.major, 7);
                         EXPECT_EQ(v.revision, 3);
                     }});
    // The id 0x1C8 goes out as 00 00 01 C8 in both byte orders. A writer that used the byte order
    // of the stream, as the other 32-bit values do, would fail the little-endian run.
    cases.push_back({"groupEntityIdMostSignificantFirst",
                     [](bool) {
                         return Bytes{0x00, 0x00, 0x01, 0xC8};
                     },
                     [](ORXCdrStream *s) {
                         uint32_t id = 0x1C8;
                         return callWriter(DISCBuiltin_serializeGroupEntityId, &id, s);
                     },
                     nullptr});
    // The flag is one byte, sent as 1 for the nonzero 5, and the three zero bytes after it bring
    // the next word to offset 4.
    cases.push_back({"topicQueryPublication",
                     [](bool le) {
                         Bytes b{1, 0, 0, 0};
                         append32(b, 9, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         PRESTopicQueryPublicationProperty p{5, 9};
                         return callWriter(DISCBuiltin_serializeTopicQueryPublicationProperty, &p, s);
                     },
                     nullptr});
    cases.push_back({"flags", [](bool) { return Bytes{1}; },
                     [](ORXCdrStream *s) {
                         int32_t v = 7;
                         return callWriter(DISCBuiltin_serializeDirectCommunication, &v, s);
                     },
                     nullptr});
}

/* Policies holding sequences, strings and locators. */
void addVariableLengthGoldenCases(std::vector<GoldenCase> &cases)
{
    // The three octets end the value without padding, so the golden size is 4 + 3 = 7 bytes.
    cases.push_back({"userData",
                     [](bool le) {
                         Bytes b;
                         append32(b, 3, le);
                         b.insert(b.end(), {0xAA, 0xBB, 0xCC});
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         uint8_t data[3] = {0xAA, 0xBB, 0xCC};
                         PRESSequenceOctet p{3, 3, data};
                         return callWriter(DISCBuiltin_serializeUserDataQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(16);
                         PRESSequenceOctet p{};
                         // The user data bytes are read with the topic data reader: octet
                         // sequences of both policies share one layout.
                         ASSERT_EQ(DISCBuiltin_deserializeTopicDataQosPolicy(pool, &p, s), 1);
                         // The capacity comes from the size of the pool's buffers, not from the
                         // wire.
                         EXPECT_EQ(p.maximum, 16u);
                         ASSERT_EQ(p.length, 3u);
                         EXPECT_EQ(p.buffer[2], 0xCC);
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    // In memory the names form one text separated by commas; on the wire each name is a string of
    // its own after the count. The writer splits the text and the reader joins the names again.
    cases.push_back({"partition",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         appendString(b, "ab", le);
                         appendString(b, "c", le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         char text[] = "ab,c";
                         // The length counts the final NUL: "ab,c" has 4 characters, which gives
                         // 5, the same as sizeof(text).
                         PRESSequenceString p{sizeof(text), 5, text};
                         return callWriter(DISCBuiltin_serializePartitionQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESSequenceString p{};
                         ASSERT_EQ(DISCBuiltin_deserializePartitionQosPolicy(pool, &p, s), 1);
                         EXPECT_EQ(p.length, 5u) << "the final NUL counted";
                         EXPECT_STREQ(p.buffer, "ab,c");
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    // Like the partition, but with a NUL between the names instead of a comma.
    cases.push_back({"aliasNames",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         appendString(b, "a", le);
                         appendString(b, "b", le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         // The array holds 4 bytes: a, NUL, b and the NUL that ends the literal.
                         // That last NUL is part of the length passed below.
                         char text[] = "a\0b";
                         PRESSequenceString p{sizeof(text), 4, text};
                         return callWriter(DISCBuiltin_serializeNullDelimitedStringSequence, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESSequenceString p{};
                         ASSERT_EQ(DISCBuiltin_deserializeNullDelimitedStringSequence(pool, &p, s), 1);
                         ASSERT_EQ(p.length, 4u);
                         // Compared as raw bytes, because a string comparison would stop at the
                         // NUL between the two names.
                         EXPECT_EQ(std::memcmp(p.buffer, "a\0b\0", 4), 0);
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    cases.push_back({"entityName",
                     [](bool le) {
                         Bytes b;
                         appendString(b, "writer1", le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         char name[] = "writer1";
                         PRESEntityNameQosPolicy p{name, nullptr};
                         return callWriter(DISCBuiltin_serializeEntityNameQosPolicyName, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(256);
                         PRESEntityNameQosPolicy p{};
                         // Written as the entity name and read as the role name: the two have the
                         // same layout and differ only in the field they fill.
                         ASSERT_EQ(DISCBuiltin_deserializeEntityNameQosPolicyRole(pool, &p, s), 1);
                         EXPECT_STREQ(p.roleName, "writer1");
                         VRAKFastBufferPool_returnBuffer(pool, p.roleName);
                     }});
    cases.push_back({"transportInfo",
                     [](bool le) {
                         Bytes b;
                         append32(b, 2, le);
                         for (uint32_t w : {1u, 65507u, 2u, 9216u}) append32(b, w, le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         PRESTransportInfo items[2] = {{1, 65507}, {2, 9216}};
                         PRESTransportInfoSeq p{2, 2, items};
                         return callWriter(DISCBuiltin_serializeTransportInfoSeq, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESTransportInfoSeq p{};
                         ASSERT_EQ(DISCBuiltin_deserializeTransportInfoSeq(pool, &p, s), 1);
                         // An element takes 8 bytes, so a buffer of 64 has room for 8 of them,
                         // whatever count was received.
                         EXPECT_EQ(p.maximum, 8u);
                         ASSERT_EQ(p.length, 2u);
                         EXPECT_EQ(p.items[1].classId, 2);
                         EXPECT_EQ(p.items[1].messageSizeMax, 9216);
                         VRAKFastBufferPool_returnBuffer(pool, p.items);
                     }});
    // The layout is the number of filters, the filter name, and for each filter its locator count,
    // the locators and the expression. A locator takes 24 bytes: 4 for the kind, 16 for the
    // address, 4 for the port.
    cases.push_back({"locatorFilter",
                     [](bool le) {
                         Bytes b;
                         append32(b, 1, le);
                         appendString(b, "f", le);
                         // The name "f" ends off a 4-byte boundary, and the locator count after it
                         // needs one.
                         pad4(b);
                         append32(b, 1, le);
                         append32(b, 1, le);
                         for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(i));
                         append32(b, 7400, le);
                         appendString(b, "x>1", le);
                         return b;
                     },
                     [](ORXCdrStream *s) {
                         PRESLocatorFilter filter{};
                         filter.locatorCount = 1;
                         filter.locators[0].kind = 1;
                         for (int i = 0; i < 16; ++i) filter.locators[0].address[i] = static_cast<uint8_t>(i);
                         filter.locators[0].port = 7400;
                         char expression[] = "x>1";
                         filter.filterExpression = expression;
                         // The length given to the writer leaves out the NUL, 3 for "x>1". The
                         // reader below reports 4 for the same text, with the NUL counted.
                         filter.expressionLength = 3;
                         char name[] = "f";
                         PRESSequenceLocatorFilterProperty p{};
                         p.maximum = p.length = 1;
                         p.filters = &filter;
                         p.filterName = name;
                         return callWriter(DISCBuiltin_serializeLocatorFilterQosProperty, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(4096);
                         PRESSequenceLocatorFilterProperty p{};
                         ASSERT_EQ(DISCBuiltin_deserializeLocatorFilterQosProperty(pool, &p, s), 1);
                         ASSERT_EQ(p.length, 1u);
                         EXPECT_STREQ(p.filterName, "f");
                         EXPECT_EQ(p.filters[0].locatorCount, 1);
                         EXPECT_EQ(p.filters[0].locators[0].kind, 1);
                         EXPECT_EQ(p.filters[0].locators[0].address[15], 15);
                         EXPECT_EQ(p.filters[0].locators[0].port, 7400u);
                         // The host name does not travel, so the reader has to give it a defined
                         // value.
                         EXPECT_EQ(p.filters[0].locators[0].hostname, nullptr);
                         EXPECT_STREQ(p.filters[0].filterExpression, "x>1");
                         EXPECT_EQ(p.filters[0].expressionLength, 4u);
                         // One buffer holds the filters, the filter name and the expressions.
                         // Returning it ends the life of all of them, so the checks come first.
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    addFixedLayoutGoldenCases(cases);
    addVariableLengthGoldenCases(cases);
    return cases;
}

struct GoldenParam {
    GoldenCase c;
    bool le;
};

class GoldenTest : public logtest::LogFixture, public ::testing::WithParamInterface<GoldenParam> {};

TEST_P(GoldenTest, WritesGoldenBytesAndReadsThemBack)
{
    const GoldenParam &p = GetParam();
    const Bytes golden = p.c.golden(p.le);
    // The stream is exactly as large as the golden bytes: a writer that asks for more room than it
    // uses fails here.
    StreamOver out(golden.size(), p.le, 0);
    ASSERT_EQ(p.c.write(&out.stream), 1);
    EXPECT_EQ(out.written(), golden);
    /* One byte short: the writer refuses. */
    StreamOver small(golden.size() - 1, p.le, 0);
    EXPECT_EQ(p.c.write(&small.stream), 0);
    // A case given nullptr has an empty function, which tests false: such a value is only written.
    if (p.c.readBack) {
        StreamOver in(golden, p.le);
        p.c.readBack(&in.stream, golden.size());
        // The reader must stop exactly at the end. A wrong offset would shift whatever parameter
        // follows in a list.
        EXPECT_EQ(in.offset(), golden.size());
    }
}

std::vector<GoldenParam> goldenParams()
{
    std::vector<GoldenParam> params;
    // Each case is copied into its two parameters, so nothing refers to the table after this
    // function returns.
    for (const GoldenCase &c : goldenCases()) {
        params.push_back({c, true});
        params.push_back({c, false});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Values, GoldenTest, ::testing::ValuesIn(goldenParams()), [](const auto &caseInfo) {
    // GoogleTest requires the names in a suite to be unique, and the suffix keeps the two runs of
    // one case apart.
    return testsupport::paramName(caseInfo.param.c.name + (caseInfo.param.le ? "LE" : "BE"));
});

/* ---- Malformed input: refused, no pool buffer lost ------------------------------------ */

struct MalformedCase {
    std::string name;
    // Size in bytes of one pool buffer. Several cases choose it so that their input is just over
    // the room.
    int32_t poolSize;
    std::function<Bytes(bool le)> bytes;
    /* Runs the reader; *held receives the pool buffers the value still
     * holds afterwards (the owner would return them). */
    std::function<int32_t(VRAKFastBufferPool *, ORXCdrStream *, int32_t *held)> read;
};

// Runs an octet reader on an empty value or, for a duplicate, on a value that already holds a
// buffer. The duplicate must keep that first buffer; otherwise the length must stay 0, while a
// buffer the reader has already attached may remain, and held reports it.
int32_t readOctets(int32_t (*reader)(VRAKFastBufferPool *, PRESSequenceOctet *, ORXCdrStream *), bool duplicate,
                   VRAKFastBufferPool *pool, ORXCdrStream *s, int32_t *held)
{
    PRESSequenceOctet v{};
    if (duplicate) {
        // Taken from the pool under test, so it can be returned there below and counts in the
        // final check. The capacity of 16 is the pool size of the cases that use this.
        v.buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBufferNoMalloc(pool));
        v.maximum = 16;
    }
    uint8_t *first = v.buffer;
    const int32_t rc = reader(pool, &v, s);
    if (duplicate) {
        EXPECT_EQ(v.buffer, first);
    } else {
        EXPECT_EQ(v.length, 0u);
    }
    *held = v.buffer != nullptr ? 1 : 0;
    // Returning what the value still holds leaves in the pool's count only the buffers the reader
    // took and lost.
    if (v.buffer != nullptr) VRAKFastBufferPool_returnBuffer(pool, v.buffer);
    return rc;
}

int32_t readNames(int32_t (*reader)(VRAKFastBufferPool *, PRESSequenceString *, ORXCdrStream *),
                  VRAKFastBufferPool *pool, ORXCdrStream *s, int32_t *held)
{
    PRESSequenceString v{};
    const int32_t rc = reader(pool, &v, s);
    // Stricter than readOctets: after a failure the value must hold no buffer at all, so the
    // reader itself has to give back what it took.
    if (rc == 0) {
        EXPECT_EQ(v.buffer, nullptr);
        EXPECT_EQ(v.length, 0u);
    }
    *held = v.buffer != nullptr ? 1 : 0;
    if (v.buffer != nullptr) VRAKFastBufferPool_returnBuffer(pool, v.buffer);
    return rc;
}

// Has the signature of MalformedCase::read, so the locator filter cases name it directly. A failed
// read must leave neither a buffer nor a length behind.
int32_t readFilter(VRAKFastBufferPool *pool, ORXCdrStream *s, int32_t *held)
{
    PRESSequenceLocatorFilterProperty v{};
    const int32_t rc = DISCBuiltin_deserializeLocatorFilterQosProperty(pool, &v, s);
    if (rc == 0) {
        EXPECT_EQ(v.buffer, nullptr);
        EXPECT_EQ(v.length, 0u);
    }
    *held = v.buffer != nullptr ? 1 : 0;
    if (v.buffer != nullptr) VRAKFastBufferPool_returnBuffer(pool, v.buffer);
    return rc;
}

// The count is separate from the names so that a case can announce more names than it sends. The
// names are raw bytes without an added NUL, which allows unterminated and empty elements.
Bytes partitionOf(const std::vector<Bytes> &names, uint32_t count, bool le)
{
    Bytes b;
    append32(b, count, le);
    for (const Bytes &n : names) {
        // A length word starts on a 4-byte boundary, and the name before it may have ended
        // anywhere.
        pad4(b);
        append32(b, static_cast<uint32_t>(n.size()), le);
        b.insert(b.end(), n.begin(), n.end());
    }
    return b;
}

/* n letters and the NUL. */
Bytes nameOf(size_t n, char letter)
{
    // The result is n + 1 bytes long, which is the number the length word of a string carries:
    // nameOf(3, 'a') gives a length of 4.
    Bytes b(n, static_cast<uint8_t>(letter));
    b.push_back(0);
    return b;
}

// The start shared by most locator filter cases: the count and the name "f", padded so that the
// caller can append the first locator count directly.
Bytes filterHeader(uint32_t filters, bool le)
{
    Bytes b;
    append32(b, filters, le);
    appendString(b, "f", le);
    pad4(b);
    return b;
}

/* Representation, liveliness, octet sequences and partitions. */
void addSequenceMalformedCases(std::vector<MalformedCase> &c)
{
    // Five ids where the value has room for four. All the bytes are present, so only the count can
    // be the reason for the failure.
    c.push_back({"dataRepresentationFiveIds", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 5, le);
                     for (int i = 0; i < 5; ++i) append16(b, 0, le);
                     pad4(b);
                     append32(b, 0, le);
                     return b;
                 },
                 [](VRAKFastBufferPool *, ORXCdrStream *s, int32_t *held) {
                     PRESDataRepresentationQosPolicy v{};
                     // Set beforehand to show that a failed read resets the length, so that
                     // earlier ids are not taken for received ones.
                     v.length = 3;
                     *held = 0;
                     const int32_t rc = DISCBuiltin_deserializeDataRepresentationQosPolicy(&v, s);
                     EXPECT_EQ(v.length, 0u);
                     return rc;
                 }});
    // Two ids need 4 bytes after the count and only 3 are there.
    c.push_back({"dataRepresentationIdsCut", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 2, le);
                     append16(b, 2, le);
                     b.push_back(0);
                     return b;
                 },
                 [](VRAKFastBufferPool *, ORXCdrStream *s, int32_t *held) {
                     PRESDataRepresentationQosPolicy v{};
                     *held = 0;
                     return DISCBuiltin_deserializeDataRepresentationQosPolicy(&v, s);
                 }});
    // The id ends at offset 6 and two bytes of padding lead to 8, where 3 bytes remain for a mask
    // of 4. A mask that is missing altogether is accepted, as the short form test shows, but one
    // that is cut is not.
    c.push_back({"dataRepresentationMaskCutWithBytesLeft", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 1, le);
                     append16(b, 2, le);
                     b.insert(b.end(), {0, 0, 1, 2, 3});
                     return b;
                 },
                 [](VRAKFastBufferPool *, ORXCdrStream *s, int32_t *held) {
                     PRESDataRepresentationQosPolicy v{};
                     *held = 0;
                     return DISCBuiltin_deserializeDataRepresentationQosPolicy(&v, s);
                 }});
    // The kind is complete but only 4 of the 8 bytes of the duration follow.
    c.push_back({"livelinessCut", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 1, le);
                     append32(b, 1, le);
                     return b;
                 },
                 [](VRAKFastBufferPool *, ORXCdrStream *s, int32_t *held) {
                     PRESLivelinessQosPolicy v{{3, 4}, 5, 6};
                     *held = 0;
                     const int32_t rc = DISCBuiltin_deserializeLivelinessQosPolicy(&v, s);
                     // The kind could be read from these bytes, yet the value must not change: a
                     // failed read must not leave a new kind beside an old duration.
                     EXPECT_EQ(v.kind, 5); /* untouched */
                     return rc;
                 }});
    // All 17 octets are present, so the failure comes from the buffer size of 16.
    c.push_back({"userDataOverPoolSize", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 17, le);
                     b.resize(4 + 17, 1);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     return readOctets(DISCBuiltin_deserializeUserDataQosPolicy, false, p, s, held);
                 }});
    // The reverse of the case before: 8 octets would fit the buffer, but the stream holds only 7.
    c.push_back({"userDataBytesCut", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 8, le);
                     b.resize(4 + 7, 1);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     return readOctets(DISCBuiltin_deserializeUserDataQosPolicy, false, p, s, held);
                 }});
    // Adding the 4 bytes of the length word to this length wraps to 3 in 32 bits, so a check made
    // on such a sum would pass. The length has to be compared with what is left.
    c.push_back({"userDataLengthHuge", 16,
                 [](bool le) {
                     Bytes b;
                     append32(b, 0xFFFFFFFFu, le);
                     b.resize(12, 1);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     return readOctets(DISCBuiltin_deserializeUserDataQosPolicy, false, p, s, held);
                 }});
    // Three policies share this input, a valid sequence of one octet. Only the buffer already held
    // makes the read fail.
    for (auto [name, reader] :
         std::vector<std::pair<std::string, int32_t (*)(VRAKFastBufferPool *, PRESSequenceOctet *, ORXCdrStream *)>>{
             {"userDataTwice", DISCBuiltin_deserializeUserDataQosPolicy},
             {"groupDataTwice", DISCBuiltin_deserializeGroupDataQosPolicy},
             {"topicDataTwice", DISCBuiltin_deserializeTopicDataQosPolicy}}) {
        c.push_back({name, 16,
                     [](bool le) {
                         Bytes b;
                         append32(b, 1, le);
                         b.push_back(9);
                         return b;
                     },
                     [reader](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                         return readOctets(reader, true, p, s, held);
                     }});
    }
    // Builds one case from the names, the announced count, the pool size and the reader. The inner
    // functions capture these by value because they run long after this function has returned.
    auto partition = [&c](std::string name, std::vector<Bytes> names, uint32_t count, int32_t poolSize,
                          int32_t (*reader)(VRAKFastBufferPool *, PRESSequenceString *, ORXCdrStream *)) {
        c.push_back({name, poolSize, [names, count](bool le) { return partitionOf(names, count, le); },
                     [reader](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                         return readNames(reader, p, s, held);
                     }});
    };
    // The second name has length 0, without even a NUL. An empty name has length 1 and is valid.
    partition("partitionEmptyElement", {{'a', 0}, {}}, 2, 64, DISCBuiltin_deserializePartitionQosPolicy);
    // Joined into the comma-separated text, this one name would turn into the two partitions a and
    // b.
    partition("partitionNameWithComma", {{'a', ',', 'b', 0}}, 1, 64, DISCBuiltin_deserializePartitionQosPolicy);
    // The text would end at the inner NUL while the length still counted the bytes after it.
    partition("partitionNameWithInnerNul", {{'a', 0, 'b', 0}}, 1, 64, DISCBuiltin_deserializePartitionQosPolicy);
    partition("partitionNameUnterminated", {{'a', 'b'}}, 1, 64, DISCBuiltin_deserializePartitionQosPolicy);
    // One name is sent where the count announces the largest possible number. The reader must stop
    // when the bytes run out and give back the buffer it was filling.
    partition("partitionCountOverNames", {{'a', 0}}, 0xFFFFFFFFu, 64, DISCBuiltin_deserializePartitionQosPolicy);
    // With their separator or NUL the names take 9 + 8 = 17 bytes, one more than the buffer holds.
    partition("partitionOverBuffer", {nameOf(8, 'a'), nameOf(7, 'b')}, 2, 16,
              DISCBuiltin_deserializePartitionQosPolicy);
    // For this sequence the NUL is the separator, so a NUL inside a name would make two names out
    // of one.
    partition("aliasNameWithInnerNul", {{'a', 0, 'b', 0}}, 1, 64, DISCBuiltin_deserializeNullDelimitedStringSequence);
    c.push_back({"partitionTwice", 64,
                 [](bool le) {
                     return partitionOf({{'a', 0}}, 1, le);
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     PRESSequenceString v{};
                     EXPECT_EQ(DISCBuiltin_deserializePartitionQosPolicy(p, &v, s), 1);
                     // Rewinds the stream so that the second read sees the same valid bytes. What
                     // differs is only that the value now holds a buffer.
                     s->cursor = s->bufferStart;
                     char *first = v.buffer;
                     const int32_t rc = DISCBuiltin_deserializePartitionQosPolicy(p, &v, s);
                     // The refused read must not replace the buffer: the first one would then be
                     // lost to the pool.
                     EXPECT_EQ(v.buffer, first);
                     *held = 1;
                     VRAKFastBufferPool_returnBuffer(p, v.buffer);
                     return rc;
                 }});
}

/* Entity names, locator filters and transport information. */
void addNameAndLocatorMalformedCases(std::vector<MalformedCase> &c)
{
    // The name takes 256 letters and a NUL, 257 bytes. The pool buffer of 512 would hold it, so
    // the failure shows a bound on the name itself.
    c.push_back({"entityNameOverBound", 512,
                 [](bool le) {
                     Bytes b;
                     appendString(b, std::string(256, 'n'), le);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     PRESEntityNameQosPolicy v{};
                     const int32_t rc = DISCBuiltin_deserializeEntityNameQosPolicyName(p, &v, s);
                     // After the failure the name is an empty string and not null, so a buffer
                     // stays attached and is returned here.
                     EXPECT_STREQ(v.name, "");
                     *held = v.name != nullptr ? 1 : 0;
                     if (v.name != nullptr) VRAKFastBufferPool_returnBuffer(p, v.name);
                     return rc;
                 }});
    /* A count whose 32-bit product with the element size wraps to a small
     * number must not pass the room check. */
    c.push_back({"locatorFilterCountWraps", 4096,
                 [](bool le) {
                     // With S for the struct size plus one, this is the smallest count whose
                     // product with S passes 2^32; in 32 bits the product leaves at most S. If S
                     // were 100, the count would be 42949673 and the product 4294967300, which
                     // wraps to 4.
                     const uint32_t wrap =
                         static_cast<uint32_t>((UINT64_C(1) << 32) / (sizeof(PRESLocatorFilter) + 1) + 1);
                     return filterHeader(wrap, le);
                 },
                 readFilter});
    // One filter more than the number of structs that fit in 4096 bytes, a plain excess without
    // any wrapping.
    c.push_back({"locatorFilterCountOverRoom", 4096,
                 [](bool le) { return filterHeader(4096 / sizeof(PRESLocatorFilter) + 1, le); }, readFilter});
    // Read as a signed number, this locator count is -1. A check against the upper limit alone
    // would let it through.
    c.push_back({"locatorFilterNegativeLocators", 4096,
                 [](bool le) {
                     Bytes b = filterHeader(1, le);
                     append32(b, 0xFFFFFFFFu, le);
                     appendString(b, "", le);
                     return b;
                 },
                 readFilter});
    // One locator is announced. After its kind only 10 of the remaining 20 bytes of address and
    // port are present.
    c.push_back({"locatorFilterLocatorCut", 4096,
                 [](bool le) {
                     Bytes b = filterHeader(1, le);
                     append32(b, 1, le);
                     append32(b, 1, le);
                     b.resize(b.size() + 10);
                     return b;
                 },
                 readFilter});
    // There are bytes for 17 locators of 24 bytes: the 16 a filter can keep and one to skip. The
    // huge count then runs past the end, so the reader must check the stream while skipping as
    // well.
    c.push_back({"locatorFilterSkippedLocatorsCut", 4096,
                 [](bool le) {
                     Bytes b = filterHeader(1, le);
                     append32(b, 0x7FFFFFFF, le);
                     b.resize(b.size() + 16 * 24 + 24);
                     return b;
                 },
                 readFilter});
    // After one struct and 256 bytes for the name, the buffer has the struct size plus 8 left, and
    // the expression with its NUL needs the struct size plus 17. It would fit into the space the
    // short name leaves unused, so the failure shows that this space is not lent to expressions.
    c.push_back({"locatorFilterExpressionOverShare", 2 * sizeof(PRESLocatorFilter) + 256 + 8,
                 [](bool le) {
                     Bytes b = filterHeader(1, le);
                     append32(b, 0, le);
                     appendString(b, std::string(sizeof(PRESLocatorFilter) + 16, 'e'), le);
                     return b;
                 },
                 readFilter});
    // Built without filterHeader, which always uses a short name. The 257 bytes with the NUL are
    // over the bound of the name, though the buffer of 4096 has room for them.
    c.push_back({"locatorFilterNameOverBound", 4096,
                 [](bool le) {
                     Bytes b;
                     append32(b, 1, le);
                     appendString(b, std::string(256, 'n'), le);
                     return b;
                 },
                 readFilter});
    // Two elements need four words and three are present, so the second element is cut in its
    // middle.
    c.push_back({"transportInfoCut", 64,
                 [](bool le) {
                     Bytes b;
                     append32(b, 2, le);
                     append32(b, 1, le);
                     append32(b, 2, le);
                     append32(b, 3, le);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     PRESTransportInfoSeq v{};
                     const int32_t rc = DISCBuiltin_deserializeTransportInfoSeq(p, &v, s);
                     // The first element was complete, but a list that failed part way must not
                     // show it.
                     EXPECT_EQ(v.length, 0u);
                     *held = v.items != nullptr ? 1 : 0;
                     if (v.items != nullptr) VRAKFastBufferPool_returnBuffer(p, v.items);
                     return rc;
                 }});
    // Even a list of no elements takes a buffer, which is why reading it a second time is refused.
    // The locator filter reader differs: without filters it holds none.
    c.push_back({"transportInfoTwice", 64,
                 [](bool le) {
                     Bytes b;
                     append32(b, 0, le);
                     return b;
                 },
                 [](VRAKFastBufferPool *p, ORXCdrStream *s, int32_t *held) {
                     PRESTransportInfoSeq v{};
                     EXPECT_EQ(DISCBuiltin_deserializeTransportInfoSeq(p, &v, s), 1);
                     // The same bytes are read again, now into a value that holds a buffer from
                     // the first read.
                     s->cursor = s->bufferStart;
                     const int32_t rc = DISCBuiltin_deserializeTransportInfoSeq(p, &v, s);
                     *held = 1;
                     VRAKFastBufferPool_returnBuffer(p, v.items);
                     return rc;
                 }});
}

std::vector<MalformedCase> malformedCases()
{
    std::vector<MalformedCase> c;
    addSequenceMalformedCases(c);
    addNameAndLocatorMalformedCases(c);
    return c;
}

struct MalformedParam {
    MalformedCase c;
    bool le;
};

class MalformedTest : public logtest::LogFixture, public ::testing::WithParamInterface<MalformedParam> {};

TEST_P(MalformedTest, IsRefusedAndEveryPoolBufferIsAccountedFor)
{
    const MalformedParam &p = GetParam();
    Pool pool(p.c.poolSize);
    StreamOver in(p.c.bytes(p.le), p.le);
    // Starts at -1, so the check below fails for a case that forgets to report what its value
    // held.
    int32_t held = -1;
    EXPECT_EQ(p.c.read(pool, &in.stream, &held), 0);
    EXPECT_GE(held, 0);
    // The case has already returned the buffer its value held. Anything still in use was taken by
    // the reader and dropped on its failure path.
    EXPECT_EQ(pool.inUse(), 0);
}

std::vector<MalformedParam> malformedParams()
{
    std::vector<MalformedParam> params;
    for (const MalformedCase &c : malformedCases()) {
        params.push_back({c, true});
        params.push_back({c, false});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Values, MalformedTest, ::testing::ValuesIn(malformedParams()), [](const auto &caseInfo) {
    // As for the golden cases, the suffix keeps the names of the two runs distinct.
    return testsupport::paramName(caseInfo.param.c.name + (caseInfo.param.le ? "LE" : "BE"));
});

/* ---- Limits and lenient cases ----------------------------------------------------------- */

class QosParameterLimits : public logtest::LogFixture {};

TEST_F(QosParameterLimits, ShortFormsKeepDefaultsAndEarlierValues)
{
    /* Data representation without its mask: accepted, mask kept. */
    Bytes b;
    append32(b, 2, true);
    append16(b, 1, true);
    append16(b, 2, true);
    StreamOver rep(b, true);
    PRESDataRepresentationQosPolicy p{};
    // Preset so that a reader which cleared the mask would be noticed. The stream ends right after
    // the ids, at 4 + 2 * 2 = 8 bytes.
    p.compressionIds = 0x7;
    ASSERT_EQ(DISCBuiltin_deserializeDataRepresentationQosPolicy(&p, &rep.stream), 1);
    EXPECT_EQ(p.length, 2u);
    EXPECT_EQ(p.value[1], 2);
    EXPECT_EQ(p.compressionIds, 0x7u);

    /* Type consistency of 4 bytes: the kind and the defaults. */
    StreamOver tce(Bytes{0, 3, 0, 0}, false);
    PRESTypeConsistencyEnforcementQosPolicy t{};
    // Filled with a pattern, not zeroed, so that a field the reader forgets to set differs from
    // both 0 and 1.
    std::memset(&t, 0x55, sizeof(t));
    // The bytes 0, 3 are the kind in big-endian order. The two bytes after it are zero and yet
    // both ignore-bounds flags become 1: in this short form they do not count as flags.
    ASSERT_EQ(DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(&t, &tce.stream, 4), 1);
    EXPECT_EQ(t.kind, 3);
    EXPECT_EQ(t.ignoreSequenceBounds, 1);
    EXPECT_EQ(t.ignoreStringBounds, 1);
    EXPECT_EQ(t.ignoreMemberNames, 0);
    EXPECT_EQ(t.preventTypeWidening, 0);
    EXPECT_EQ(t.forceTypeValidation, 0);
    EXPECT_EQ(t.ignoreEnumLiteralNames, 0);

    /* Service kinds: 9 is kept, 10 and "negative" read as none. */
    for (auto [wire, want] : std::vector<std::pair<uint32_t, int32_t>>{{9, 9}, {10, 0}, {0x80000000u, 0}}) {
        Bytes w;
        append32(w, wire, true);
        StreamOver s(w, true);
        // Starts at -5, which is none of the expected results, so a reader that leaves the value
        // alone is noticed.
        PRESServiceQosPolicy kind{-5};
        ASSERT_EQ(DISCBuiltin_deserializeServiceQosPolicy(&kind, &s.stream), 1);
        EXPECT_EQ(kind.kind, want) << wire;
    }
}

// An empty names list stands for a text the writer must refuse. It differs from a list holding one
// empty string, which stands for one empty name sent.
struct PartitionWriteCase {
    std::string text;
    std::vector<std::string> names; /* empty: refused */
};

TEST_F(QosParameterLimits, PartitionWriterSplitsAndStopsAtAnEmptyName)
{
    // An empty name between two others ends the list, so "A,,B" sends only A, while an empty name
    // at the very end is sent, so "A," gives two names. A name may have 255 letters, 256 bytes
    // with its NUL; one letter more is refused.
    const std::vector<PartitionWriteCase> cases = {
        {"A,B", {"A", "B"}},
        {"A,,B", {"A"}},
        {"A,", {"A", ""}},
        {"", {""}},
        {std::string(255, 'p'), {std::string(255, 'p')}},
        {std::string(256, 'p'), {}},
    };
    for (const PartitionWriteCase &c : cases) {
        std::string text = c.text;
        // The length includes the final NUL, as in received values: "A,B" is passed with 4.
        PRESSequenceString value{static_cast<uint32_t>(text.size() + 1), static_cast<uint32_t>(text.size() + 1),
                                 text.data()};
        StreamOver out(1024, false, 0);
        const int32_t rc = DISCBuiltin_serializePartitionQosPolicy(nullptr, &value, &out.stream, 0, 0, 1, nullptr);
        if (c.names.empty()) {
            EXPECT_EQ(rc, 0) << c.text.size();
            continue;
        }
        ASSERT_EQ(rc, 1) << c.text;
        Bytes want;
        // The count must match the names really sent, 1 for "A,,B". The writer cannot simply count
        // the commas.
        append32(want, static_cast<uint32_t>(c.names.size()), false);
        for (const std::string &n : c.names) appendString(want, n, false);
        EXPECT_EQ(out.written(), want) << c.text;
    }
    /* A length of 0 holds no text and sends one empty name; a value whose
     * last byte in use is not its NUL is refused. */
    char text[] = "AB";
    PRESSequenceString none{3, 0, text};
    StreamOver out(64, true, 0);
    ASSERT_EQ(DISCBuiltin_serializePartitionQosPolicy(nullptr, &none, &out.stream, 0, 0, 1, nullptr), 1);
    Bytes empty;
    append32(empty, 1, true);
    appendString(empty, "", true);
    EXPECT_EQ(out.written(), empty);
    // A length of 2 ends at the letter B, since the NUL at index 2 is outside it. The capacity of
    // 3 does not make up for that.
    PRESSequenceString unterminated{3, 2, text};
    StreamOver bad(64, true, 0);
    EXPECT_EQ(DISCBuiltin_serializePartitionQosPolicy(nullptr, &unterminated, &bad.stream, 0, 0, 1, nullptr), 0);
}

TEST_F(QosParameterLimits, ReceivedPartitionsGoToThePartitionMatcherAsTheyAre)
{
    /* The reader's sequences keep the convention of every PRESSequenceString
     * (final NUL counted), so the matcher takes them without conversion. */
    Pool pool(64);
    // Two names of one letter become the text "A,B" with a length of 4, which is what the matcher
    // splits at the comma.
    StreamOver in(partitionOf({nameOf(1, 'A'), nameOf(1, 'B')}, 2, true), true);
    PRESSequenceString received{};
    ASSERT_EQ(DISCBuiltin_deserializePartitionQosPolicy(pool, &received, &in.stream), 1);
    EXPECT_EQ(PRESSequenceString_isWellFormed(&received), 1);
    char mine[] = "B";
    char other[] = "C";
    PRESSequenceString local{}, unrelated{};
    PRESSequenceString_initializeFromString(&local, sizeof(mine), mine);
    PRESSequenceString_initializeFromString(&unrelated, sizeof(other), other);
    // The received "A,B" shares B with the first local value and nothing with "C". The second
    // check shows that the first match was not given for just any input.
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&received, &local, ',', 1, 0), 1);
    EXPECT_EQ(PRESPartitionQosPolicy_hasMatchingElement(&received, &unrelated, ',', 1, 0), 0);

    /* Written back, the received value gives the same bytes. */
    StreamOver out(64, true, 0);
    ASSERT_EQ(DISCBuiltin_serializePartitionQosPolicy(nullptr, &received, &out.stream, 0, 0, 1, nullptr), 1);
    // The round trip holds because reader and writer both count the final NUL. If one of them did
    // not, the last name would lose a letter or be refused.
    EXPECT_EQ(out.written(), partitionOf({nameOf(1, 'A'), nameOf(1, 'B')}, 2, true));
    VRAKFastBufferPool_returnBuffer(pool, received.buffer);
}

TEST_F(QosParameterLimits, StringSequenceFillsTheBufferExactly)
{
    Pool pool(8);
    for (auto [names, ok] : std::vector<std::pair<std::vector<Bytes>, bool>>{
             {{nameOf(3, 'a'), nameOf(3, 'b')}, true},     /* 4 + 4 bytes: fits */
             {{nameOf(3, 'a'), nameOf(4, 'b')}, false}}) { /* 4 + 5 bytes: one over */
        StreamOver in(partitionOf(names, 2, true), true);
        PRESSequenceString v{};
        // The last NUL needs room too: "aaa,bbb" has 7 characters and fills the 8 bytes, so one
        // more letter has to be refused and not cut off.
        ASSERT_EQ(DISCBuiltin_deserializePartitionQosPolicy(pool, &v, &in.stream), ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(v.length, 8u);
            EXPECT_STREQ(v.buffer, "aaa,bbb");
            VRAKFastBufferPool_returnBuffer(pool, v.buffer);
        }
        // Checked in both runs: the accepted value has been returned above, and the refused one
        // must have given its buffer back itself.
        EXPECT_EQ(pool.inUse(), 0);
    }
}

TEST_F(QosParameterLimits, LocatorFilterKeepsSixteenLocatorsAndReadsTheExpressionAfter)
{
    Pool pool(8192);
    Bytes b = filterHeader(1, true);
    // The filter keeps 16 of the 20 locators. The other four must still be read past, 4 * 24 = 96
    // bytes, or the expression would be looked for inside them.
    append32(b, 20, true);
    for (uint32_t i = 0; i < 20; ++i) {
        append32(b, 1, true);
        b.insert(b.end(), 16, static_cast<uint8_t>(i));
        append32(b, 7400 + i, true);
    }
    appendString(b, "last", true);
    StreamOver in(b, true);
    PRESSequenceLocatorFilterProperty v{};
    ASSERT_EQ(DISCBuiltin_deserializeLocatorFilterQosProperty(pool, &v, &in.stream), 1);
    EXPECT_EQ(v.filters[0].locatorCount, 16);
    // The last locator kept is number 15, with port 7400 + 15 = 7415: the first sixteen are kept,
    // not the last.
    EXPECT_EQ(v.filters[0].locators[15].port, 7415u);
    EXPECT_STREQ(v.filters[0].filterExpression, "last");
    // The offset shows that the locators left out were consumed together with the rest.
    EXPECT_EQ(in.offset(), b.size());
    VRAKFastBufferPool_returnBuffer(pool, v.buffer);

    /* No filters: four bytes each way, and no buffer held. */
    PRESSequenceLocatorFilterProperty empty{};
    StreamOver out(16, true, 0);
    // Without filters only the count is written, and no filter name follows it.
    ASSERT_EQ(DISCBuiltin_serializeLocatorFilterQosProperty(nullptr, &empty, &out.stream, 0, 0, 1, nullptr), 1);
    EXPECT_EQ(out.offset(), 4u);
    StreamOver back(out.written(), true);
    // The result has no buffer, so there is nothing to return and the pool must be unused at once.
    ASSERT_EQ(DISCBuiltin_deserializeLocatorFilterQosProperty(pool, &empty, &back.stream), 1);
    EXPECT_EQ(empty.buffer, nullptr);
    EXPECT_EQ(pool.inUse(), 0);
}

TEST_F(QosParameterLimits, TransportInfoOverCapacityKeepsTheFirst)
{
    Pool pool(16); /* two elements */
    Bytes b;
    append32(b, 3, true);
    for (uint32_t w : {1u, 10u, 2u, 20u, 3u, 30u}) append32(b, w, true);
    StreamOver in(b, true);
    PRESTransportInfoSeq v{};
    // A third element does not fit in the buffer, yet the read succeeds with the first two.
    // Compare locatorFilterCountOverRoom, where too many filters make the read fail.
    ASSERT_EQ(DISCBuiltin_deserializeTransportInfoSeq(pool, &v, &in.stream), 1);
    EXPECT_EQ(v.maximum, 2u);
    ASSERT_EQ(v.length, 2u);
    EXPECT_EQ(v.items[1].messageSizeMax, 20);
    VRAKFastBufferPool_returnBuffer(pool, v.items);
    // From offset 6, two bytes of padding lead to 8 and the two 32-bit fields take 8 more: 2 + 8 =
    // 10.
    EXPECT_EQ(DISCBuiltin_getTransportInfoSerializedSize(nullptr, 0, 0, 6, nullptr), 10u);
}

} // namespace
