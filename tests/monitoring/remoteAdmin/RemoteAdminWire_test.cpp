/* The bytes of remote-administration requests and replies: the command
 * labels, the fixtures of the request and reply layout under CDR_LE and
 * CDR_BE, the two-pass sizing, and the refusal of bodies that a peer may
 * send with lengths, strings or counts out of bounds. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "osapi/hash/Hash.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "support/LogFixture.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"
#include "monitoring/remoteAdmin/RemoteAdminTestSupport.h"

namespace {

using remoteadmintest::commands;
using remoteadmintest::LoanedOctets;
using remoteadmintest::ReplySample;
using remoteadmintest::RequestSample;

uint32_t md5Label(const char *name)
{
    ORXOsapiMD5State md5;
    uint8_t d[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5State_start(&md5);
    ORXOsapiMD5State_update(&md5, name, (uint32_t)strlen(name));
    ORXOsapiMD5State_finish(&md5, d);
    return (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24;
}

TEST(RemoteAdminLabels, AreTheFirstFourBytesOfTheMd5OfTheNames)
{
    /* The signed values as the command table lists them. */
    const std::vector<std::pair<const char *, int32_t>> listed = {
        {"set_metric_subscription_state", -185953285},
        {"update_metric_subscription_state", -1780742117},
        {"subscribe", -499218097},
        {"unsubscribe", -1905978464},
        {"request_event_subscription_snapshot", 1339601103},
        {"request_resource_registry", 519185278},
        {"request_logging_snapshot", -2111819366},
        {"request_snapshot", -54599766},
        {"set_logging_collection_level", -1660834020},
        {"set_logging_forwarding_level", -500546511},
        {"set_observable_subscription_state", 299445119},
        {"pause_subscription", -1734861679},
        {"resume_subscription", -91400867},
    };
    ASSERT_EQ(commands().size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].first);
        EXPECT_STREQ(commands()[i].name, listed[i].first);
        EXPECT_EQ(commands()[i].label, listed[i].second);
        EXPECT_EQ((uint32_t)commands()[i].label, md5Label(listed[i].first));
    }
    EXPECT_EQ((uint32_t)DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL, md5Label("MonitoringCommandError"));
    EXPECT_EQ(DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL, -993880232);
    EXPECT_EQ(DDS_Monitoring_MonitoringService_subscribe_Hash, -499218097);
}

TEST(RemoteAdminLabels, AreTheLabelsOfTheCallAndReturnBranches)
{
    const ORXCdrTypeCode *call = DDS_Monitoring_MonitoringService_Call_get_typecode();
    const ORXCdrTypeCode *ret = DDS_Monitoring_MonitoringService_Return_get_typecode();
    ASSERT_EQ(call->memberCount, 13u);
    ASSERT_EQ(ret->memberCount, 14u);
    EXPECT_STREQ(ret->members[0].name, "remoteEx");
    EXPECT_EQ(ret->members[0].label, 0);
    for (size_t i = 0; i < commands().size(); ++i) {
        SCOPED_TRACE(commands()[i].name);
        EXPECT_STREQ(call->members[i].name, commands()[i].name);
        EXPECT_EQ(call->members[i].labelCount, 1u);
        EXPECT_EQ(call->members[i].label, commands()[i].label);
        EXPECT_STREQ(ret->members[i + 1].name, commands()[i].name);
        EXPECT_EQ(ret->members[i + 1].label, commands()[i].label);
    }
    const ORXCdrTypeCode *result = DDS_Monitoring_MonitoringService_pause_subscription_Result_get_typecode();
    ASSERT_EQ(result->memberCount, 2u);
    EXPECT_EQ(result->members[0].label, 0);
    EXPECT_EQ(result->members[1].label, DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL);
}

/* ---- Byte fixtures ------------------------------------------------------ */

using Bytes = std::vector<uint8_t>;

struct Fixture {
    const char *name;
    std::function<Bytes()> encode;
    /* Octets after the 4-byte encapsulation header. */
    size_t bodySize;
    /* Expected octets at body offsets (the header is checked for every row). */
    std::vector<std::pair<size_t, Bytes>> at;
};

Bytes requestWith(int32_t label, const std::vector<const char *> &resources)
{
    RequestSample r;
    r.value.data._d = label;
    DDS_StringSeq &seq = r.value.data._u.pause_subscription.resources;
    DDS_StringSeq_ensure_length(&seq, (int32_t)resources.size(), (int32_t)resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        DDS_String_replace(DDS_StringSeq_get_reference(&seq, (int32_t)i), resources[i]);
    }
    return remoteadmintest::requestBytes(r.value);
}

Bytes replyWith(int32_t resultLabel, const char *message)
{
    ReplySample r;
    r.value.data._d = DDS_Monitoring_MonitoringService_pause_subscription_Hash;
    DDS_Monitoring_MonitoringService_pause_subscription_Result &result = r.value.data._u.pause_subscription;
    result._d = resultLabel;
    result._u.result.dummy = 0x5A;
    result._u.monitoringcommanderror_ex.ret_code = DDS_MONITORING_COMMAND_INTERNAL_ERROR;
    DDS_String_replace(&result._u.monitoringcommanderror_ex.error_message, message);
    return remoteadmintest::replyBytes(r.value);
}

const std::vector<Fixture> &fixtures()
{
    static const std::vector<Fixture> all = {
        {"set_metric_subscription_state, empty instance name",
         [] { return requestWith(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash, {}); },
         40,
         {{24, {0x01, 0, 0, 0, 0, 0, 0, 0}}, {32, {0xFB, 0x93, 0xEA, 0xF4}}, {36, {0, 0, 0, 0}}}},
        {"pause_subscription, the element count after the discriminator",
         [] {
             return requestWith(DDS_Monitoring_MonitoringService_pause_subscription_Hash, {"a", "bc"});
         },
         40 + 4 + 2 + 2 + 4 + 3,
         {{32, {0x91, 0x1C, 0x98, 0x98}},
          {36, {2, 0, 0, 0}},
          {40, {2, 0, 0, 0, 'a', 0}},
          {48, {3, 0, 0, 0, 'b', 'c', 0}}}},
        {"reply with the result of pause_subscription",
         [] { return replyWith(0, ""); },
         37,
         {{24, {0, 0, 0, 0}}, {28, {0x91, 0x1C, 0x98, 0x98}}, {32, {0, 0, 0, 0}}, {36, {0x5A}}}},
        {"reply with the error of pause_subscription, 5 characters",
         [] { return replyWith(DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL, "abcde"); },
         50,
         {{32, {0x58, 0x97, 0xC2, 0xC4}}, {36, {2, 0, 0, 0}}, {40, {6, 0, 0, 0}}, {44, {'a', 'b', 'c', 'd', 'e', 0}}}},
        {"reply with a remote exception",
         [] {
             ReplySample r;
             r.value.header.remoteEx = REMOTE_EX_UNKNOWN_OPERATION;
             r.value.data._u.remoteEx = -7;
             return remoteadmintest::replyBytes(r.value);
         },
         36,
         {{24, {4, 0, 0, 0}}, {28, {0, 0, 0, 0}}, {32, {0xF9, 0xFF, 0xFF, 0xFF}}}},
    };
    return all;
}

class RemoteAdminFixtures : public ::testing::TestWithParam<size_t> {};

TEST_P(RemoteAdminFixtures, EncodeUnderCdrLeToTheListedOctets)
{
    const Fixture &f = fixtures()[GetParam()];
    const Bytes bytes = f.encode();
    ASSERT_EQ(bytes.size(), 4 + f.bodySize);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
    for (const auto &[offset, expected] : f.at) {
        SCOPED_TRACE(offset);
        ASSERT_LE(4 + offset + expected.size(), bytes.size());
        EXPECT_EQ(Bytes(bytes.begin() + 4 + (long)offset, bytes.begin() + 4 + (long)(offset + expected.size())),
                  expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, RemoteAdminFixtures, ::testing::Range<size_t>(0, 5),
                         [](const ::testing::TestParamInfo<size_t> &i) { return "Row" + std::to_string(i.param); });

TEST(RemoteAdminSizing, NullBufferGivesTheExactSizeAndOneOctetLessFails)
{
    RequestSample r;
    r.value.data._d = DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash;
    ASSERT_TRUE(zephtest::fillSample(DDS_Monitoring_MonitoringService_set_metric_subscription_state_In_get_typecode(),
                                     &r.value.data._u.set_metric_subscription_state, 3));
    uint32_t size = 0;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer(nullptr, &size, &r.value));
    std::vector<char> buffer(size);
    uint32_t written = size;
    EXPECT_TRUE(
        DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer(buffer.data(), &written, &r.value));
    EXPECT_EQ(written, size);
    std::vector<char> shorter(size - 1);
    written = size - 1;
    EXPECT_FALSE(
        DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer(shorter.data(), &written, &r.value));
    EXPECT_FALSE(DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer(nullptr, nullptr, &r.value));

    DDS_UInt8Seq octets;
    DDS_UInt8Seq_initialize(&octets);
    ASSERT_TRUE(ORX_MonitoringCommandHelper_requestToOctetSeq(&r.value, &octets));
    EXPECT_EQ((uint32_t)DDS_UInt8Seq_get_length(&octets), size);
    EXPECT_EQ(memcmp(DDS_UInt8Seq_get_contiguous_buffer(&octets), buffer.data(), size), 0);
    DDS_UInt8Seq_finalize(&octets);
}

/* A request of set_metric_subscription_state under CDR_BE, written by hand:
 * an empty instance name and one metric selector. */
Bytes bigEndianRequest()
{
    Bytes b = {0x00, 0x00, 0x00, 0x00};
    for (uint8_t i = 0; i < 16; ++i) b.push_back((uint8_t)(0x10 + i));
    const Bytes rest = {0xFF, 0xFF, 0xFF, 0xFE,                         /* high -2 */
                        0x00, 0x00, 0x01, 0x02,                         /* low 258 */
                        0x00, 0x00, 0x00, 0x01, 0x00,                   /* "" */
                        0x00, 0x00, 0x00,                               /* padding */
                        0xF4, 0xEA, 0x93, 0xFB,                         /* the command's label */
                        0x00, 0x00, 0x00, 0x01,                         /* one selector */
                        0x00, 0x00, 0x00, 0x02, 'r',  0x00, 0x00, 0x00, /* resource_selector "r" */
                        0x00, 0x00, 0x00, 0x01,                         /* subscribe: one */
                        0x00, 0x00, 0x00, 0x03, 'm',  '1',  0x00, 0x00, /* "m1" */
                        0x00, 0x00, 0x00, 0x00};                        /* unsubscribe: none */
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST(RemoteAdminDecoding, ABigEndianRequestIsReadFollowingItsHeader)
{
    Bytes bytes = bigEndianRequest();
    EXPECT_EQ(Bytes(bytes.begin() + 4 + 32, bytes.begin() + 4 + 36), (Bytes{0xF4, 0xEA, 0x93, 0xFB}));
    LoanedOctets octets(bytes);
    RequestSample r;
    ASSERT_TRUE(ORX_MonitoringCommandHelper_octetSeqToRequest(&r.value, &octets.seq));
    EXPECT_EQ(r.value.header.requestId.writer_guid.guidPrefix[0], 0x10);
    EXPECT_EQ(r.value.header.requestId.writer_guid.entityId.entityKind, 0x1F);
    EXPECT_EQ(r.value.header.requestId.sequence_number.high, -2);
    EXPECT_EQ(r.value.header.requestId.sequence_number.low, 258u);
    EXPECT_STREQ(r.value.header.instanceName, "");
    ASSERT_EQ(r.value.data._d, DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
    DDS_Monitoring_MetricSelectorSeq &metrics = r.value.data._u.set_metric_subscription_state.metrics;
    ASSERT_EQ(DDS_Monitoring_MetricSelectorSeq_get_length(&metrics), 1);
    DDS_Monitoring_MetricSelector *m = DDS_Monitoring_MetricSelectorSeq_get_reference(&metrics, 0);
    EXPECT_STREQ(m->resource_selector, "r");
    ASSERT_EQ(DDS_StringSeq_get_length(&m->subscribe_metric_selector), 1);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&m->subscribe_metric_selector, 0), "m1");
    EXPECT_EQ(DDS_StringSeq_get_length(&m->unsubscribe_metric_selector), 0);

    /* Written under CDR_BE, the request is the bytes it was read from. */
    xtypestest::Programs programs(DDS_Monitoring_MonitoringService_Request_get_typecode());
    EXPECT_EQ(xtypestest::hex(programs.serialize(&r.value, ORX_CDR_ENCAPSULATION_ID_CDR_BE)),
              xtypestest::hex(bigEndianRequest()));

    /* Written with the automatic representation, the label is little-endian. */
    const Bytes again = remoteadmintest::requestBytes(r.value);
    ASSERT_GE(again.size(), 40u);
    EXPECT_EQ(Bytes(again.begin() + 36, again.begin() + 40), (Bytes{0xFB, 0x93, 0xEA, 0xF4}));
}

class RemoteAdminRefusal : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR);
    }
};

TEST_F(RemoteAdminRefusal, ThreeOctetsFailWithTheRequestMessage)
{
    Bytes bytes = {0x00, 0x01, 0x00};
    LoanedOctets octets(bytes);
    RequestSample r;
    EXPECT_FALSE(ORX_MonitoringCommandHelper_octetSeqToRequest(&r.value, &octets.seq));
    EXPECT_TRUE(logtest::logged("monitoring request sample.")) << logtest::allLogged();
    logtest::clearCaptured();
    ReplySample reply;
    EXPECT_FALSE(ORX_MonitoringCommandHelper_octetSeqToReply(&reply.value, &octets.seq));
    EXPECT_TRUE(logtest::logged("monitoring reply sample.")) << logtest::allLogged();
}

/* A request body with its instance name replaced by a length and n
 * characters (the rest as in the big-endian request). */
Bytes withInstanceName(uint32_t lengthField, size_t characters)
{
    Bytes b = bigEndianRequest();
    Bytes name = {(uint8_t)(lengthField >> 24), (uint8_t)(lengthField >> 16), (uint8_t)(lengthField >> 8),
                  (uint8_t)lengthField};
    name.insert(name.end(), characters, 'n');
    name.push_back(0);
    while (name.size() % 4 != 0) name.push_back(0);
    b.erase(b.begin() + 4 + 24, b.begin() + 4 + 32);
    b.insert(b.begin() + 4 + 24, name.begin(), name.end());
    return b;
}

/* The big-endian request with the 32-bit word at body offset `offset`
 * replaced. */
Bytes withWord(size_t offset, uint32_t word)
{
    Bytes b = bigEndianRequest();
    for (int i = 0; i < 4; ++i) b[4 + offset + (size_t)i] = (uint8_t)(word >> (24 - 8 * i));
    return b;
}

TEST_F(RemoteAdminRefusal, BodiesOutOfBoundsAreRefusedAndTheSampleStaysFinalizable)
{
    struct Case {
        const char *name;
        Bytes bytes;
    };
    Bytes oversized = bigEndianRequest();
    oversized.resize(PRES_SERVICE_REQUEST_BODY_MAX + 1, 0);
    const std::vector<Case> cases = {
        {"256-character instance name", withInstanceName(257, 256)},
        {"instance name length past the body", withInstanceName(0x7FFFFFF0u, 3)},
        {"instance name length 0xFFFFFFFF", withInstanceName(0xFFFFFFFFu, 3)},
        {"instance name without its terminator", withInstanceName(3, 3)},
        {"selector count 0x7FFFFFFF", withWord(36, 0x7FFFFFFFu)},
        {"selector count 0x80000000", withWord(36, 0x80000000u)},
        {"metric selector count past the body", withWord(48, 0x10000000u)},
        {"body longer than a service request holds", oversized},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        LoanedOctets octets(bytes);
        RequestSample r;
        EXPECT_FALSE(ORX_MonitoringCommandHelper_octetSeqToRequest(&r.value, &octets.seq));
    }
    /* A body that ends early reads as the shorter form of an appendable
     * type: the header alone is a request that selects no command. */
    Bytes headerAlone = {0, 0, 0, 0};
    LoanedOctets empty(headerAlone);
    RequestSample none;
    ASSERT_TRUE(ORX_MonitoringCommandHelper_octetSeqToRequest(&none.value, &empty.seq));
    EXPECT_EQ(none.value.data._d, 0);
    /* 255 characters are within the bound. */
    Bytes fits = withInstanceName(256, 255);
    LoanedOctets octets(fits);
    RequestSample r;
    ASSERT_TRUE(ORX_MonitoringCommandHelper_octetSeqToRequest(&r.value, &octets.seq));
    EXPECT_EQ(strlen(r.value.header.instanceName), 255u);
}

TEST_F(RemoteAdminRefusal, SequenceLengthsThatDoNotDescribeTheBufferAreRefused)
{
    Bytes bytes = bigEndianRequest();
    struct Shape {
        const char *name;
        uint32_t length;
        uint32_t maximum;
        bool buffer;
    };
    const std::vector<Shape> shapes = {
        {"negative length", 0x80000000u, 0x80000000u, true},
        {"length past the maximum", (uint32_t)bytes.size(), 8, true},
        {"length without a buffer", 8, 8, false},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        DDS_UInt8Seq octets;
        DDS_UInt8Seq_initialize(&octets);
        octets.contiguous_buffer = s.buffer ? bytes.data() : nullptr;
        octets.owned = 0;
        octets.length = s.length;
        octets.maximum = s.maximum;
        RequestSample r;
        EXPECT_FALSE(ORX_MonitoringCommandHelper_octetSeqToRequest(&r.value, &octets));
        ReplySample reply;
        EXPECT_FALSE(ORX_MonitoringCommandHelper_octetSeqToReply(&reply.value, &octets));
    }
    EXPECT_GE(logtest::countLogged("monitoring request sample."), 3);
}

TEST_F(RemoteAdminRefusal, ARequestLargerThanABodyIsNotEncoded)
{
    RequestSample r;
    r.value.data._d = DDS_Monitoring_MonitoringService_pause_subscription_Hash;
    const std::string big(PRES_SERVICE_REQUEST_BODY_MAX, 'x');
    DDS_StringSeq &seq = r.value.data._u.pause_subscription.resources;
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&seq, 1, 1));
    DDS_String_replace(DDS_StringSeq_get_reference(&seq, 0), big.c_str());
    DDS_UInt8Seq octets;
    DDS_UInt8Seq_initialize(&octets);
    EXPECT_FALSE(ORX_MonitoringCommandHelper_requestToOctetSeq(&r.value, &octets));
    EXPECT_TRUE(logtest::logged("for the serialized monitoring request")) << logtest::allLogged();

    /* Nor is an instance name past its bound. */
    DDS_StringSeq_set_length(&seq, 0);
    const std::string tooLong(DDS_RPC_INSTANCE_NAME_MAX + 1, 'n');
    char *bounded = r.value.header.instanceName;
    r.value.header.instanceName = const_cast<char *>(tooLong.c_str());
    EXPECT_FALSE(ORX_MonitoringCommandHelper_requestToOctetSeq(&r.value, &octets));
    r.value.header.instanceName = bounded;
    EXPECT_TRUE(ORX_MonitoringCommandHelper_requestToOctetSeq(&r.value, &octets));
    DDS_UInt8Seq_finalize(&octets);
}

/* Every command's request and reply read back from their octets. */
TEST(RemoteAdminRoundTrip, EveryCommandsRequestAndReplyReadBack)
{
    for (const remoteadmintest::Command &c : commands()) {
        SCOPED_TRACE(c.name);
        RequestSample request;
        request.value.data._d = c.label;
        ASSERT_TRUE(zephtest::fillSample(c.inTypeCode(), remoteadmintest::callBranch(request.value.data, c), 5));
        DDS_String_replace(&request.value.header.instanceName, "instance");
        request.value.header.requestId.sequence_number.low = 9;
        DDS_UInt8Seq octets;
        DDS_UInt8Seq_initialize(&octets);
        ASSERT_TRUE(ORX_MonitoringCommandHelper_requestToOctetSeq(&request.value, &octets));
        RequestSample back;
        ASSERT_TRUE(ORX_MonitoringCommandHelper_octetSeqToRequest(&back.value, &octets));
        EXPECT_EQ(remoteadmintest::requestBytes(back.value), remoteadmintest::requestBytes(request.value));
        EXPECT_STREQ(back.value.header.instanceName, "instance");

        ReplySample reply;
        reply.value.data._d = c.label;
        auto *result = static_cast<DDS_Monitoring_MonitoringService_pause_subscription_Result *>(
            remoteadmintest::returnBranch(reply.value.data, c));
        result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
        result->_u.monitoringcommanderror_ex.ret_code = DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR;
        DDS_String_replace(&result->_u.monitoringcommanderror_ex.error_message, c.name);
        ASSERT_TRUE(ORX_MonitoringCommandHelper_replyToOctetSeq(&reply.value, &octets));
        ReplySample replyBack;
        ASSERT_TRUE(ORX_MonitoringCommandHelper_octetSeqToReply(&replyBack.value, &octets));
        EXPECT_EQ(remoteadmintest::replyBytes(replyBack.value), remoteadmintest::replyBytes(reply.value));
        DDS_UInt8Seq_finalize(&octets);
    }
}

} // namespace
