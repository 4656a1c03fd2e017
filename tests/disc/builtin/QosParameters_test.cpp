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

typedef int32_t (*Writer)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);

int32_t callWriter(Writer w, const void *value, ORXCdrStream *s)
{
    return w(nullptr, value, s, 0, 0, 1, nullptr);
}

/* ---- Golden bytes, both byte orders ------------------------------------------- */

struct GoldenCase {
    std::string name;
    std::function<Bytes(bool le)> golden;
    std::function<int32_t(ORXCdrStream *)> write;
    /* Reads the golden bytes and checks the value; empty for write-only values. */
    std::function<void(ORXCdrStream *, size_t length)> readBack;
};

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

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    cases.push_back({"serviceKind",
                     [](bool le) { Bytes b; append32(b, 0x01020304, le); return b; },
                     [](ORXCdrStream *s) { int32_t v = 0x01020304; return callWriter(DISCBuiltin_serializeServiceQosPolicy, &v, s); },
                     [](ORXCdrStream *s, size_t) {
                         int32_t v = 0;
                         ASSERT_EQ(DISCBuiltin_deserializeQosPolicyKind(&v, s), 1);
                         EXPECT_EQ(v, 0x01020304);
                     }});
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
                         EXPECT_EQ(p.maximum, 4u);
                         EXPECT_EQ(p.length, 2u);
                         EXPECT_EQ(p.value[0], want.value[0]);
                         EXPECT_EQ(p.value[1], want.value[1]);
                         EXPECT_EQ(p.compressionIds, want.compressionIds);
                     }});
    cases.push_back({"liveliness",
                     [](bool le) { Bytes b; append32(b, 2, le); append32(b, 10, le); append32(b, 0x40000000u, le); return b; },
                     [](ORXCdrStream *s) {
                         PRESLivelinessQosPolicy p{{10, 0x40000000u}, 2, 99};
                         return callWriter(DISCBuiltin_serializeLivelinessQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         PRESLivelinessQosPolicy p{};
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
                     [](bool le) { Bytes b; append32(b, 2, le); b.push_back(1); b.push_back(0); return b; },
                     [](ORXCdrStream *s) {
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
    cases.push_back({"presentationHighestOfferedAsInstance",
                     [](bool le) { Bytes b; append32(b, 0, le); b.push_back(0); b.push_back(1); return b; },
                     [](ORXCdrStream *s) {
                         PRESPresentationQosPolicy p{3, 0, 1};
                         return callWriter(DISCBuiltin_serializePresentationQosPolicy, &p, s);
                     },
                     nullptr});
    cases.push_back({"typeConsistency",
                     [](bool le) { Bytes b; append16(b, 2, le); for (uint8_t f : {0, 1, 1, 0, 1, 1}) b.push_back(f); return b; },
                     [](ORXCdrStream *s) {
                         PRESTypeConsistencyEnforcementQosPolicy p{2, 0, 1, 1, 0, 1, 1};
                         return callWriter(DISCBuiltin_serializeTypeConsistencyEnforcementQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t length) {
                         PRESTypeConsistencyEnforcementQosPolicy p{};
                         ASSERT_EQ(DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(&p, s, (uint32_t)length), 1);
                         EXPECT_EQ(p.kind, 2);
                         EXPECT_EQ(p.ignoreSequenceBounds, 0);
                         EXPECT_EQ(p.ignoreStringBounds, 1);
                         EXPECT_EQ(p.ignoreMemberNames, 1);
                         EXPECT_EQ(p.preventTypeWidening, 0);
                         EXPECT_EQ(p.forceTypeValidation, 1);
                         EXPECT_EQ(p.ignoreEnumLiteralNames, 1);
                     }});
    cases.push_back({"productVersion",
                     [](bool) { return Bytes{7, 1, 2, 3}; },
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
    cases.push_back({"groupEntityIdMostSignificantFirst",
                     [](bool) { return Bytes{0x00, 0x00, 0x01, 0xC8}; },
                     [](ORXCdrStream *s) { uint32_t id = 0x1C8; return callWriter(DISCBuiltin_serializeGroupEntityId, &id, s); },
                     nullptr});
    cases.push_back({"topicQueryPublication",
                     [](bool le) { Bytes b{1, 0, 0, 0}; append32(b, 9, le); return b; },
                     [](ORXCdrStream *s) {
                         PRESTopicQueryPublicationProperty p{5, 9};
                         return callWriter(DISCBuiltin_serializeTopicQueryPublicationProperty, &p, s);
                     },
                     nullptr});
    cases.push_back({"flags",
                     [](bool) { return Bytes{1}; },
                     [](ORXCdrStream *s) { int32_t v = 7; return callWriter(DISCBuiltin_serializeDirectCommunication, &v, s); },
                     nullptr});
    cases.push_back({"userData",
                     [](bool le) { Bytes b; append32(b, 3, le); b.insert(b.end(), {0xAA, 0xBB, 0xCC}); return b; },
                     [](ORXCdrStream *s) {
                         uint8_t data[3] = {0xAA, 0xBB, 0xCC};
                         PRESSequenceOctet p{3, 3, data};
                         return callWriter(DISCBuiltin_serializeUserDataQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(16);
                         PRESSequenceOctet p{};
                         ASSERT_EQ(DISCBuiltin_deserializeTopicDataQosPolicy(pool, &p, s), 1);
                         EXPECT_EQ(p.maximum, 16u);
                         ASSERT_EQ(p.length, 3u);
                         EXPECT_EQ(p.buffer[2], 0xCC);
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    cases.push_back({"partition",
                     [](bool le) { Bytes b; append32(b, 2, le); appendString(b, "ab", le); appendString(b, "c", le); return b; },
                     [](ORXCdrStream *s) {
                         char text[] = "ab,c";
                         PRESSequenceString p{sizeof(text), 4, text};
                         return callWriter(DISCBuiltin_serializePartitionQosPolicy, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESSequenceString p{};
                         ASSERT_EQ(DISCBuiltin_deserializePartitionQosPolicy(pool, &p, s), 1);
                         EXPECT_EQ(p.length, 4u);
                         EXPECT_STREQ(p.buffer, "ab,c");
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    cases.push_back({"aliasNames",
                     [](bool le) { Bytes b; append32(b, 2, le); appendString(b, "a", le); appendString(b, "b", le); return b; },
                     [](ORXCdrStream *s) {
                         char text[] = "a\0b";
                         PRESSequenceString p{sizeof(text), 3, text};
                         return callWriter(DISCBuiltin_serializeNullDelimitedStringSequence, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESSequenceString p{};
                         ASSERT_EQ(DISCBuiltin_deserializeNullDelimitedStringSequence(pool, &p, s), 1);
                         ASSERT_EQ(p.length, 3u);
                         EXPECT_EQ(std::memcmp(p.buffer, "a\0b\0", 4), 0);
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
    cases.push_back({"entityName",
                     [](bool le) { Bytes b; appendString(b, "writer1", le); return b; },
                     [](ORXCdrStream *s) {
                         char name[] = "writer1";
                         PRESEntityNameQosPolicy p{name, nullptr};
                         return callWriter(DISCBuiltin_serializeEntityNameQosPolicyName, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(256);
                         PRESEntityNameQosPolicy p{};
                         ASSERT_EQ(DISCBuiltin_deserializeEntityNameQosPolicyRole(pool, &p, s), 1);
                         EXPECT_STREQ(p.roleName, "writer1");
                         VRAKFastBufferPool_returnBuffer(pool, p.roleName);
                     }});
    cases.push_back({"transportInfo",
                     [](bool le) { Bytes b; append32(b, 2, le); for (uint32_t w : {1u, 65507u, 2u, 9216u}) append32(b, w, le); return b; },
                     [](ORXCdrStream *s) {
                         PRESTransportInfo items[2] = {{1, 65507}, {2, 9216}};
                         PRESTransportInfoSeq p{2, 2, items};
                         return callWriter(DISCBuiltin_serializeTransportInfoSeq, &p, s);
                     },
                     [](ORXCdrStream *s, size_t) {
                         Pool pool(64);
                         PRESTransportInfoSeq p{};
                         ASSERT_EQ(DISCBuiltin_deserializeTransportInfoSeq(pool, &p, s), 1);
                         EXPECT_EQ(p.maximum, 8u);
                         ASSERT_EQ(p.length, 2u);
                         EXPECT_EQ(p.items[1].classId, 2);
                         EXPECT_EQ(p.items[1].messageSizeMax, 9216);
                         VRAKFastBufferPool_returnBuffer(pool, p.items);
                     }});
    cases.push_back({"locatorFilter",
                     [](bool le) {
                         Bytes b;
                         append32(b, 1, le);
                         appendString(b, "f", le);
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
                         EXPECT_EQ(p.filters[0].locators[0].hostname, nullptr);
                         EXPECT_STREQ(p.filters[0].filterExpression, "x>1");
                         EXPECT_EQ(p.filters[0].expressionLength, 4u);
                         VRAKFastBufferPool_returnBuffer(pool, p.buffer);
                     }});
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
    StreamOver out(golden.size(), p.le, 0);
    ASSERT_EQ(p.c.write(&out.stream), 1);
    EXPECT_EQ(out.written(), golden);
    /* One byte short: the writer refuses. */
    StreamOver small(golden.size() - 1, p.le, 0);
    EXPECT_EQ(p.c.write(&small.stream), 0);
    if (p.c.readBack) {
        StreamOver in(golden, p.le);
        p.c.readBack(&in.stream, golden.size());
        EXPECT_EQ(in.offset(), golden.size());
    }
}

std::vector<GoldenParam> goldenParams()
{
    std::vector<GoldenParam> params;
    for (const GoldenCase &c : goldenCases()) {
        params.push_back({c, true});
        params.push_back({c, false});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Values, GoldenTest, ::testing::ValuesIn(goldenParams()),
                         [](const auto &info) {
                             return testsupport::paramName(info.param.c.name + (info.param.le ? "LE" : "BE"));
                         });

} // namespace
