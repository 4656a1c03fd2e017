/* The generator's messages octet by octet: the edge cases
 * (INFO_DST with HEARTBEAT in both byte orders, INFO_TS
 * rules, DATA_FRAG fragments and padding, flush and retry, the vendor header,
 * the header extension's length) and the message lifecycle. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mig/generator/Generator.h"
#include "mig/generator/GeneratorTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

using namespace gentest;

namespace {


Bytes heartbeat(bool little, uint8_t flags = 0, uint32_t count = 3)
{
    Bytes b;
    putHeader(b, MIG_RTPS_HEARTBEAT, static_cast<uint8_t>((little ? 1 : 0) | flags), 28, little);
    putBE32(b, READER.objectId);
    putBE32(b, WRITER_OID);
    putSn(b, 0, 1, little);
    putSn(b, 0, 5, little);
    put32(b, count, little);
    return b;
}

class GeneratorTest : public GeneratorFixture {
protected:
    int32_t addHeartbeat(const MIGRtpsGuid &reader = READER, uint8_t flags = 0)
    {
        return MIGGenerator_addHeartbeat(generator, &reader, WRITER_OID, nullptr,
                                         MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3, flags)),
                                         worker);
    }
};

TEST_F(GeneratorTest, DefaultsReportOverhead40AndSendNoPrefix)
{
    ASSERT_NE(make(), nullptr);
    MIGGeneratorProperty p;
    MIGGenerator_getProperty(generator, &p);
    EXPECT_EQ(p.rtpsOverhead, 40);
    EXPECT_EQ(p.gatherBufferCountMax, 128);
    EXPECT_EQ(p.scratchBufferSize, 8192);
    EXPECT_EQ(p.checksumKind, 2);
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_TRUE(port.messages.empty()) << "an empty message is not sent";
}

TEST_F(GeneratorTest, OverheadOfTheChecksummedForms)
{
    struct Case {
        int32_t length, time, checksum, kind, overhead;
    } cases[] = {{1, 0, 0, 2, 48}, {0, 1, 0, 2, 52}, {0, 0, 1, 2, 48}, {0, 0, 1, 4, 60},
                 {1, 1, 1, 4, 72}, {0, 0, 1, 1, 52}, {0, 0, 1, 3, 52}};
    for (const Case &k : cases) {
        MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
        p.enableMessageLengthHeaderExtension = k.length;
        p.enableTimestampHeaderExtension = k.time;
        p.checksumEnabled = k.checksum;
        p.checksumKind = k.kind;
        ASSERT_NE(make(&p), nullptr);
        MIGGeneratorProperty out;
        MIGGenerator_getProperty(generator, &out);
        EXPECT_EQ(out.rtpsOverhead, k.overhead) << k.length << k.time << k.checksum << k.kind;
    }
}

TEST_F(GeneratorTest, VendorHeaderCarriesTheOwnVendorIdAndVersion)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    const Bytes &m = port.messages[0];
    ASSERT_GE(m.size(), 20u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 20), rtpsHeader());
    EXPECT_EQ(m[4], 2);
    EXPECT_EQ(m[5], 5);
    EXPECT_EQ(m[6], (MIG_RTPS_VENDOR_OWN >> 8) & 0xFF);
    EXPECT_EQ(m[7], MIG_RTPS_VENDOR_OWN & 0xFF);
    const Bytes prefix = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 20), prefix);
}

TEST_F(GeneratorTest, InfoDstWithHeartbeatLittleEndianIs68Octets)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    EXPECT_TRUE(port.messages.empty()) << "nothing goes out before finish";
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putBytes(expected, heartbeat(true));
    EXPECT_EQ(port.messages[0].size(), 68u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
    /* The literal octets of the two submessages. */
    const Bytes literal = {0x0e, 0x01, 0x0c, 0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x12, 0x13, 0x14,
                           0x21, 0x22, 0x23, 0x24, 0x07, 0x01, 0x1c, 0x00, 0x00, 0x00, 0x01, 0xc7,
                           0x00, 0x00, 0x01, 0xc2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(port.messages[0].begin() + 20, port.messages[0].end()), literal);
}

TEST_F(GeneratorTest, InfoDstWithHeartbeatBigEndian)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(MIG_GENERATOR_ENDIANNESS_BIG), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    const Bytes literal = {0x0e, 0x00, 0x00, 0x0c, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x12, 0x13, 0x14,
                           0x21, 0x22, 0x23, 0x24, 0x07, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x01, 0xc7,
                           0x00, 0x00, 0x01, 0xc2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03};
    EXPECT_EQ(Bytes(port.messages[0].begin() + 20, port.messages[0].end()), literal);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, false));
    putBytes(expected, heartbeat(false));
    EXPECT_EQ(port.messages[0], expected);
}

TEST_F(GeneratorTest, OneInfoDstPerDestinationChange)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(addHeartbeat(READER2), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putBytes(expected, heartbeat(true));
    putBytes(expected, heartbeat(true));
    putBytes(expected, infoDst(READER2, true));
    putBytes(expected, heartbeat(true));
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, HeartbeatThatDoesNotFitIsSentInAFreshMessage)
{
    port.messageSizeMax = 99; /* 68 octets hold, a second HEARTBEAT (32) does not */
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(port.messages.size(), 1u) << "the full message went out before the retry";
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 2u);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putBytes(expected, heartbeat(true));
    EXPECT_EQ(port.messages[0], expected);
    EXPECT_EQ(port.messages[1], expected) << "a fresh message starts with header and INFO_DST again";
    EXPECT_FALSE(logtest::logged("INSUFFICIENT SPACE")) << "the first, silent attempt is not logged";
}

TEST_F(GeneratorTest, SubmessageThatFitsNoMessageFailsAfterOneRetryWithALog)
{
    port.messageSizeMax = 60;
    ASSERT_NE(make(), nullptr);
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(addHeartbeat(), 0);
    EXPECT_TRUE(logtest::logged("Message size. New submessage size: 32. Current message size: 36"));
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    /* The INFO_DST alone went out with the retry's flush and with finish. */
    for (const Bytes &m : port.messages) EXPECT_EQ(m.size(), 36u);
}

TEST_F(GeneratorTest, DataThatFitsOnlyWithoutItsInfoTimestampIsRetriedWriterByWriter)
{
    /* After INFO_DST and HEARTBEAT (68 octets) an INFO_TS (12) fits the 100
     * octets and the DATA (32) after it does not: the INFO_TS stays in the
     * message that goes out, and the fresh one repeats it before the DATA. */
    port.messageSizeMax = 100;
    ASSERT_NE(make(), nullptr);
    const Bytes data = {0x00, 0x01, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    const ORXNtpTime ts = {100, 200};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 7, &ts);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    int32_t size = 0;
    ASSERT_EQ(MIGGenerator_addData(generator, &size, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    EXPECT_EQ(size, 32);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes infoTs;
    putHeader(infoTs, MIG_RTPS_INFO_TS, 0x01, 8, true);
    put32(infoTs, 100, true);
    put32(infoTs, 200, true);
    Bytes first = rtpsHeader();
    putBytes(first, infoDst(READER, true));
    putBytes(first, heartbeat(true));
    putBytes(first, infoTs);
    Bytes second = rtpsHeader();
    putBytes(second, infoDst(READER, true));
    putBytes(second, infoTs);
    putHeader(second, MIG_RTPS_DATA, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 28, true);
    put16(second, 0, false);
    put16(second, 16, true);
    putBE32(second, READER.objectId);
    putBE32(second, WRITER_OID);
    putSn(second, 0, 7, true);
    putBytes(second, data);
    ASSERT_EQ(port.messages.size(), 2u);
    EXPECT_EQ(hex(port.messages[0]), hex(first));
    EXPECT_EQ(hex(port.messages[1]), hex(second));
}

TEST_F(GeneratorTest, GatherLimitFlushesAndRetries)
{
    port.gatherBufferCount = 4; /* header, scratch, data, empty: one DATA per message */
    ASSERT_NE(make(), nullptr);
    const Bytes data = {0x00, 0x01, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 7);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 2u);
    EXPECT_EQ(port.messages[0].size(), 20u + 16 + 24 + 8);
    EXPECT_EQ(port.messages[1].size(), 20u + 16 + 24 + 8);
    EXPECT_EQ(port.bufferCounts[0], 3);
}

TEST_F(GeneratorTest, DataSubmessageByteOrderFollowsTheSample)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = {0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    const Bytes qos = {0x70, 0x00, 0x10, 0x00, 1,  2,  3,  4,  5,    6,    7,    8,
                       9,    10,   11,   12,   13, 14, 15, 16, 0x01, 0x00, 0x00, 0x00};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    const ORXNtpTime ts = {0x12345678, 0x9ABCDEF0u};
    setSample(&s, &entry, data, MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q, 0x0102, &ts, &qos);
    s.extraFlags = 0xA1B2;
    ASSERT_EQ(begin(), 1);
    int32_t size = 0;
    ASSERT_EQ(MIGGenerator_addData(generator, &size, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    EXPECT_EQ(size, 24 + 24 + 8);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putHeader(expected, MIG_RTPS_INFO_TS, 0x01, 8, true);
    put32(expected, 0x12345678, true);
    put32(expected, 0x9ABCDEF0u, true);
    putHeader(expected, MIG_RTPS_DATA, MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q, 52, false);
    put16(expected, 0xA1B2, false);
    put16(expected, 16, false);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    putSn(expected, 0, 0x0102, false);
    putBytes(expected, qos);
    putBytes(expected, data);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
    EXPECT_EQ(port.bufferCounts[0], 4) << "header, scratch, inline QoS and data: payloads are not copied";
}

TEST_F(GeneratorTest, InfoTimestampRules)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4};
    const ORXNtpTime ts = {100, 200};
    MIGGeneratorSerializedData e1, e2;
    MIGGeneratorSample withTs, withoutTs;
    setSample(&withTs, &e1, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 1, &ts);
    setSample(&withoutTs, &e2, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 4);
    ASSERT_EQ(begin(), 1);
    for (uint32_t i = 1; i <= 3; ++i) {
        withTs.sn.low = i;
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &withTs, 0, worker), 1);
    }
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &withoutTs, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &withoutTs, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    auto data32 = [&](uint32_t sn) {
        Bytes b;
        putHeader(b, MIG_RTPS_DATA, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 28, true);
        put16(b, 0, false);
        put16(b, 16, true);
        putBE32(b, READER.objectId);
        putBE32(b, WRITER_OID);
        putSn(b, 0, sn, true);
        putBytes(b, data);
        return b;
    };
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putHeader(expected, MIG_RTPS_INFO_TS, 0x01, 8, true);
    put32(expected, 100, true);
    put32(expected, 200, true);
    for (uint32_t i = 1; i <= 3; ++i) putBytes(expected, data32(i));
    putHeader(expected, MIG_RTPS_INFO_TS, 0x03, 0, true); /* I flag, no body */
    putBytes(expected, data32(4));
    putBytes(expected, data32(4)); /* still invalid: no second INFO_TS */
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, InfoTimestampTimeRule)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    MIGGeneratorContext *c = context();
    ASSERT_NE(c, nullptr);
    int32_t status = 0, size = 0;
    const ORXNtpTime huge = {INT64_C(0x100000000), 5}, minusOne = {-1, 0}, atMax = {INT64_C(0xFFFFFFFF), 7};
    ASSERT_EQ(
        MIGGeneratorContext_addInfoTimestamp(c, 0, &huge, MIGGeneratorSubmessageCall_in({&size, &status, 0, worker})),
        1);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(MIGGeneratorContext_needInfoTimestamp(c, 0, &huge), 0);
    ASSERT_EQ(MIGGeneratorContext_addInfoTimestamp(c, 0, &minusOne,
                                                   MIGGeneratorSubmessageCall_in({&size, &status, 0, worker})),
              1);
    ASSERT_EQ(
        MIGGeneratorContext_addInfoTimestamp(c, 0, &atMax, MIGGeneratorSubmessageCall_in({&size, &status, 0, worker})),
        1);
    EXPECT_EQ(MIGGeneratorContext_needInfoTimestamp(c, MIG_RTPS_INFO_TS_FLAG_INVALIDATE, nullptr), 1);
    ASSERT_EQ(MIGGeneratorContext_addInfoTimestamp(c, MIG_RTPS_INFO_TS_FLAG_INVALIDATE, nullptr,
                                                   MIGGeneratorSubmessageCall_in({&size, &status, 0, worker})),
              1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(MIGGeneratorContext_needInfoTimestamp(c, MIG_RTPS_INFO_TS_FLAG_INVALIDATE, nullptr), 0);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    const uint32_t values[3][2] = {{0xFFFFFFFFu, 0xFFFFFFFEu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFEu}};
    for (const auto &v : values) {
        putHeader(expected, MIG_RTPS_INFO_TS, 0x01, 8, true);
        put32(expected, v[0], true);
        put32(expected, v[1], true);
    }
    putHeader(expected, MIG_RTPS_INFO_TS, 0x03, 0, true);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

Bytes pattern(size_t n)
{
    Bytes b(n);
    b[0] = 0x00;
    b[1] = 0x01;
    for (size_t i = 2; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

TEST_F(GeneratorTest, DataFragOf1001OctetsIsPaddedWithTheFirstOctets)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(1001);
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 9);
    s.fragmentSize = 1024;
    ASSERT_EQ(begin(), 1);
    int32_t written = -1, size = 0;
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, &size, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 1,
                                                                .firstFragmentNumber = 1,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(size, 36 + 1001 + 3);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putHeader(expected, MIG_RTPS_DATA_FRAG, MIG_RTPS_FLAG_E, 36 + 1001 + 3 - 4, true);
    put16(expected, 0, false);
    put16(expected, 28, true);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    putSn(expected, 0, 9, true);
    put32(expected, 1, true);    /* fragmentStartingNum */
    put16(expected, 1, true);    /* fragmentsInSubmessage */
    put16(expected, 1001, true); /* fragmentSize: the sample is smaller than the fragment size */
    put32(expected, 1001, true); /* sampleSize */
    putBytes(expected, data);
    expected.insert(expected.end(), data.begin(), data.begin() + 3);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0], expected);
    EXPECT_EQ(port.messages[0].size() % 4, 0u);
}

TEST_F(GeneratorTest, DataFragPutsWhatFitsAndSendsAtOnce)
{
    /* Room for 3500 octets of fragments: 20 header + 16 INFO_DST + 36 fixed. */
    port.messageSizeMax = 72 + 3500;
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(9500);
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 11);
    s.fragmentSize = 1000;
    ASSERT_EQ(begin(), 1);
    int32_t written = 0;
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 10,
                                                                .firstFragmentNumber = 1,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    EXPECT_EQ(written, 3);
    ASSERT_EQ(port.messages.size(), 1u) << "a partial DATA_FRAG sends its message at once";
    const Bytes &m = port.messages[0];
    ASSERT_EQ(m.size(), 72u + 3000);
    EXPECT_EQ(m[36], MIG_RTPS_DATA_FRAG);
    EXPECT_EQ(m[36 + 24] | m[36 + 25] << 8, 1);    /* starting at fragment 1 */
    EXPECT_EQ(m[36 + 28] | m[36 + 29] << 8, 3);    /* three fragments */
    EXPECT_EQ(m[36 + 30] | m[36 + 31] << 8, 1000); /* of 1000 octets */
    EXPECT_EQ(Bytes(m.begin() + 72, m.end()), Bytes(data.begin(), data.begin() + 3000));

    /* From fragment 4 in the same room: three more. */
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 7,
                                                                .firstFragmentNumber = 4,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    EXPECT_EQ(written, 3);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);

    /* With room for the 6500 remaining octets they go in one submessage. */
    port.messageSizeMax = 8000;
    port.messages.clear();
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 7,
                                                                .firstFragmentNumber = 4,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    EXPECT_EQ(written, 7);
    EXPECT_TRUE(port.messages.empty());
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    const Bytes &last = port.messages[0];
    ASSERT_EQ(last.size(), 72u + 6500);
    EXPECT_EQ(last[36 + 24], 4);
    EXPECT_EQ(last[36 + 28], 7);
    EXPECT_EQ(Bytes(last.begin() + 72, last.end()), Bytes(data.begin() + 3000, data.end()));
}

TEST_F(GeneratorTest, DataFragSeveralSubmessagesWithPaddingInOneMessage)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(2503);
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 12);
    s.fragmentSize = 1001;
    ASSERT_EQ(begin(), 1);
    int32_t written = 0;
    for (int32_t first : {1, 2, 3}) {
        ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                           MIGGeneratorDataFrag_in({.sample = &s,
                                                                    .fragmentCount = 1,
                                                                    .firstFragmentNumber = first,
                                                                    .fragmentsWritten = &written,
                                                                    .sampleFlagsAreFragFlags = 0,
                                                                    .dataIndex = 0,
                                                                    .longForm = 0}),
                                           worker),
                  1);
        EXPECT_EQ(written, 1);
    }
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    const size_t lengths[] = {1001, 1001, 501};
    for (int i = 0; i < 3; ++i) {
        const size_t pad = (4 - lengths[i] % 4) % 4;
        putHeader(expected, MIG_RTPS_DATA_FRAG, MIG_RTPS_FLAG_E, static_cast<uint16_t>(32 + lengths[i] + pad), true);
        put16(expected, 0, false);
        put16(expected, 28, true);
        putBE32(expected, READER.objectId);
        putBE32(expected, WRITER_OID);
        putSn(expected, 0, 12, true);
        put32(expected, static_cast<uint32_t>(i + 1), true);
        put16(expected, 1, true);
        put16(expected, 1001, true);
        put32(expected, 2503, true);
        expected.insert(expected.end(), data.begin() + 1001 * i,
                        data.begin() + 1001 * i + static_cast<long>(lengths[i]));
        expected.insert(expected.end(), data.begin(), data.begin() + static_cast<long>(pad));
    }
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0], expected);
}

TEST_F(GeneratorTest, DataFragFromFragmentTwoDropsInlineQos)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(200);
    const Bytes qos = {0x01, 0x00, 0x00, 0x00};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q, 13, nullptr, &qos);
    s.fragmentSize = 100;
    ASSERT_EQ(begin(), 1);
    int32_t written = 0;
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 1,
                                                                .firstFragmentNumber = 1,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 1,
                                                                .firstFragmentNumber = 2,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    const Bytes &m = port.messages[0];
    const size_t first = 36, second = first + 36 + 4 + 100;
    EXPECT_EQ(m[first + 1], MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_Q) << "Q only with fragment 1 (D dropped, no K)";
    EXPECT_EQ(Bytes(m.begin() + first + 36, m.begin() + first + 40), qos);
    EXPECT_EQ(m[second + 1], MIG_RTPS_FLAG_E);
    EXPECT_EQ(m.size(), second + 36 + 100);
}

TEST_F(GeneratorTest, DataOf65537OctetsHasNoLengthAndIsSentAtOnce)
{
    port.messageSizeMax = 100000;
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(65537 - 24);
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 14);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u) << "sent right after the oversize submessage";
    const Bytes &m = port.messages[0];
    EXPECT_EQ(m[36], MIG_RTPS_DATA);
    EXPECT_EQ(m[38], 0);
    EXPECT_EQ(m[39], 0);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_EQ(port.messages.size(), 1u);
}

TEST_F(GeneratorTest, AckSizesAndKinds)
{
    ASSERT_NE(make(), nullptr);
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    const MIGRtpsGuid writer = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C2u};
    MIGRtpsBitmap none{}, wide{};
    none.base = {0, 4};
    wide.base = {0, 4};
    wide.bitCount = 33;
    wide.bits[0] = 0x80000001u;
    wide.bits[1] = 0x80000000u;
    ASSERT_EQ(begin(), 1);
    int32_t size = 0;
    ASSERT_EQ(
        MIGGenerator_addAck(
            generator, &size, 0x000001C7u, &writer, nullptr,
            MIGGeneratorAck_in({.flags = 0x02, .snState = &none, .count = 4, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
            worker),
        1);
    EXPECT_EQ(size, 28);
    ASSERT_EQ(MIGGenerator_addAck(
                  generator, &size, 0x000001C7u, &writer, nullptr,
                  MIGGeneratorAck_in({.flags = 0, .snState = &wide, .count = 5, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
                  worker),
              1);
    EXPECT_EQ(size, 36);
    EXPECT_EQ(MIGGenerator_addAck(generator, &size, 0x000001C7u, &writer, nullptr,
                                  MIGGeneratorAck_in({.flags = 0, .snState = &wide, .count = 5, .kind = 4}), worker),
              0);
    EXPECT_TRUE(logtest::logged("!precondition"));
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(writer, true));
    putHeader(expected, MIG_RTPS_ACK, 0x03, 24, true);
    putBE32(expected, 0x000001C7u);
    putBE32(expected, 0x000001C2u);
    putSn(expected, 0, 4, true);
    put32(expected, 0, true);
    put32(expected, 4, true);
    putHeader(expected, MIG_RTPS_ACK, 0x01, 32, true);
    putBE32(expected, 0x000001C7u);
    putBE32(expected, 0x000001C2u);
    putSn(expected, 0, 4, true);
    put32(expected, 33, true);
    put32(expected, 0x80000001u, true);
    put32(expected, 0x80000000u, true);
    put32(expected, 5, true);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected)) << "the failed kind wrote nothing";
}

/* A set based below 1 (a reader that has nothing yet, say) goes on the
 * wire based at 1, keeping the bits of numbers from 1 on: a base of 0 is
 * malformed for strict peers, and numbers below 1 name no sample. */
struct AckBaseCase {
    const char *name;
    VRAKSequenceNumber base;
    int32_t bitCount;
    std::vector<uint32_t> words;
    VRAKSequenceNumber wireBase;
    uint32_t wireBits;
    std::vector<uint32_t> wireWords;
};

TEST_F(GeneratorTest, AckSetsBasedBelowOneGoOutBasedAtOne)
{
    const AckBaseCase cases[] = {
        {"empty at 0", {0, 0}, 0, {}, {0, 1}, 0, {}},
        {"bits 1 and 2 from 0", {0, 0}, 3, {0x60000000u}, {0, 1}, 2, {0xC0000000u}},
        {"33 bits from 0 lose a word", {0, 0}, 33, {0x00000001u, 0x80000000u}, {0, 1}, 32, {0x00000003u}},
        {"from -1", {-1, 0xFFFFFFFFu}, 4, {0x30000000u}, {0, 1}, 2, {0xC0000000u}},
        {"far below 1", {INT32_MIN, 0}, 256, std::vector<uint32_t>(8, 0xFFFFFFFFu), {0, 1}, 0, {}},
        {"exactly 1 stays", {0, 1}, 2, {0x40000000u}, {0, 1}, 2, {0x40000000u}},
    };
    ASSERT_NE(make(), nullptr);
    for (const AckBaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        port.messages.clear();
        MIGRtpsBitmap set{};
        set.base = c.base;
        set.bitCount = c.bitCount;
        for (size_t w = 0; w < c.words.size(); ++w) set.bits[w] = c.words[w];
        const MIGRtpsBitmap before = set;
        const MIGRtpsGuid writer = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C2u};
        ASSERT_EQ(begin(), 1);
        int32_t size = 0;
        ASSERT_EQ(
            MIGGenerator_addAck(
                generator, &size, 0x000001C7u, &writer, nullptr,
                MIGGeneratorAck_in({.flags = 0, .snState = &set, .count = 7, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
                worker),
            1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        EXPECT_EQ(0, std::memcmp(&before, &set, sizeof set)) << "the caller's set is left as it was";
        EXPECT_EQ(size, 28 + 4 * (int32_t)c.wireWords.size());
        Bytes expected = rtpsHeader();
        putBytes(expected, infoDst(writer, true));
        putHeader(expected, MIG_RTPS_ACK, 0x01, (uint16_t)(24 + 4 * c.wireWords.size()), true);
        putBE32(expected, 0x000001C7u);
        putBE32(expected, 0x000001C2u);
        putSn(expected, c.wireBase.high, c.wireBase.low, true);
        put32(expected, c.wireBits, true);
        for (uint32_t w : c.wireWords) put32(expected, w, true);
        put32(expected, 7, true);
        ASSERT_EQ(port.messages.size(), 1u);
        EXPECT_EQ(hex(port.messages[0]), hex(expected));
    }
}

TEST_F(GeneratorTest, HeartbeatVirtualWithoutVirtualWritersIs16Octets)
{
    ASSERT_NE(make(), nullptr);
    VRAKInlineList infos;
    VRAKInlineList_init(&infos);
    MIGRtpsWriterInfoList list;
    std::memset(&list, 0, sizeof(list));
    MIGRtpsWriterInfoList_initFromInlineList(&list, &infos);
    MIGRtpsWriterInfo info;
    std::memset(&info, 0, sizeof(info));
    info.writerGuid = {1, 2, 3, WRITER_OID};
    ASSERT_EQ(MIGRtpsWriterInfoList_addWriterInfo(&list, &info), 1);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addHeartbeatVirtual(generator, 0, &READER, WRITER_OID, nullptr, &list, 9, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putHeader(expected, MIG_RTPS_HEARTBEAT_VIRTUAL, 0x09, 12, true);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    put32(expected, 9, true);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, GapWithDestinationAndZeroPrefixIsTheGapAlone)
{
    ASSERT_NE(make(), nullptr);
    MIGRtpsBitmap list{};
    list.base = {0, 10};
    const VRAKSequenceNumber start = {0, 3};
    const MIGRtpsGuidPrefix zero = {0, 0, 0}, some = {7, 8, 9};
    ASSERT_EQ(begin(), 1);
    MIGGeneratorContext *c = context();
    int32_t status = 0;
    ASSERT_EQ(MIGGeneratorContext_addGapWithDestination(
                  c, &zero, 0x1C7, WRITER_OID, MIGGeneratorGap_in({.flags = 0, .gapStartSn = &start, .gapList = &list}),
                  MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGeneratorContext_addGapWithDestination(
                  c, &some, 0x1C7, WRITER_OID, MIGGeneratorGap_in({.flags = 0, .gapStartSn = &start, .gapList = &list}),
                  MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    EXPECT_EQ(c->destinationGuidPrefix.hostId, 0u) << "the destination state is left as it was";
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes gap;
    putHeader(gap, MIG_RTPS_GAP, 0x01, 28, true);
    putBE32(gap, 0x1C7);
    putBE32(gap, WRITER_OID);
    putSn(gap, 0, 3, true);
    putSn(gap, 0, 10, true);
    put32(gap, 0, true);
    Bytes expected = rtpsHeader();
    putBytes(expected, gap);
    putBytes(expected, infoDst(MIGRtpsGuid{7, 8, 9, 0}, true));
    putBytes(expected, gap);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, NackFragDataSessionAndDataBatch)
{
    ASSERT_NE(make(), nullptr);
    const MIGRtpsGuid writer = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C2u};
    MIGRtpsBitmap frags{};
    frags.base = {0, 5};
    frags.bitCount = 2;
    frags.bits[0] = 0xC0000000u;
    const VRAKSequenceNumber wsn = {1, 2};
    ASSERT_EQ(begin(), 1);
    int32_t size = 0;
    EXPECT_EQ(MIGGenerator_addNackFrag(
                  generator, nullptr, 0x1C7, &writer, nullptr,
                  MIGGeneratorNackFrag_in({.flags = 0, .writerSn = &wsn, .fragmentState = &frags, .count = 1}), worker),
              0)
        << "NACK_FRAG needs outSize";
    ASSERT_EQ(MIGGenerator_addNackFrag(
                  generator, &size, 0x1C7, &writer, nullptr,
                  MIGGeneratorNackFrag_in({.flags = 0, .writerSn = &wsn, .fragmentState = &frags, .count = 1}), worker),
              1);
    EXPECT_EQ(size, 36);

    const Bytes data = {0x00, 0x01, 0x00, 0x00, 9, 9, 9, 9};
    const Bytes infos = {1, 2, 3, 4, 5, 6, 7, 8};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 20);
    s.secondSn = {0, 17};
    ASSERT_EQ(MIGGenerator_addDataSession(generator, &size, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    EXPECT_EQ(size, 40);
    s.batchSampleInfo = {static_cast<int32_t>(infos.size()),
                         const_cast<char *>(reinterpret_cast<const char *>(infos.data()))};
    s.batchSampleCount = 4;
    s.batchLastSnOffset = 3;
    s.extraFlags = 0x0102;
    ASSERT_EQ(MIGGenerator_addDataBatch(generator, &size, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    EXPECT_EQ(size, 56);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);

    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(writer, true));
    putHeader(expected, MIG_RTPS_NACK_FRAG, 0x01, 32, true);
    putBE32(expected, 0x1C7);
    putBE32(expected, 0x1C2);
    putSn(expected, 1, 2, true);
    put32(expected, 5, true);
    put32(expected, 2, true);
    put32(expected, 0xC0000000u, true);
    put32(expected, 1, true);
    putHeader(expected, MIG_RTPS_DATA_SESSION, 0x05, 36, true);
    put16(expected, 0, false);
    put16(expected, 24, true);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    putSn(expected, 0, 20, true);
    putSn(expected, 0, 17, true);
    putBytes(expected, data);
    putHeader(expected, MIG_RTPS_DATA_BATCH, 0x05, 52, true);
    put16(expected, 0x0102, true); /* submessage order, unlike DATA */
    put16(expected, 32, true);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    putSn(expected, 0, 20, true);
    putSn(expected, 0, 17, true);
    put32(expected, 3, true);
    put32(expected, 4, true);
    putBytes(expected, infos);
    putBytes(expected, data);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, InfoSourceAndReplyAreWrittenOnlyOnChange)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    MIGGeneratorContext *c = context();
    int32_t status = 0;
    uint8_t address[16] = {0};
    address[12] = 192;
    address[13] = 168;
    address[14] = 1;
    address[15] = 2;
    const MIGRtpsGuidPrefix source = {0x11, 0x22, 0x33};
    ASSERT_EQ(MIGGeneratorContext_addInfoSource(c, 0, address, 0x0205, 0x0101, &source,
                                                MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGeneratorContext_addInfoSource(c, 0, address, 0x0205, 0x0101, &source,
                                                MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGeneratorContext_addInfoReply(c, 0, address, 7400, nullptr, 0,
                                               MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGeneratorContext_addInfoReply(c, 0, address, 7400, nullptr, 0,
                                               MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putHeader(expected, MIG_RTPS_INFO_SRC, 0x01, 20, true);
    put32(expected, 0xC0A80102u, true);
    put16(expected, 0x0205, false);
    put16(expected, 0x0101, false);
    putBE32(expected, 0x11);
    putBE32(expected, 0x22);
    putBE32(expected, 0x33);
    putHeader(expected, MIG_RTPS_INFO_REPLY_IP4, 0x01, 8, true);
    put32(expected, 0xC0A80102u, true);
    put32(expected, 7400, true);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, AppAckAndConfirmation)
{
    ASSERT_NE(make(), nullptr);
    VRAKInlineList writers;
    VRAKInlineList_init(&writers);
    MIGRtpsAppAck appAck;
    std::memset(&appAck, 0, sizeof(appAck));
    MIGRtpsAppAck_setFromList(&appAck, &writers);
    MIGRtpsAppAckInterval interval;
    std::memset(&interval, 0, sizeof(interval));
    interval.interval.firstSn = {0, 1};
    interval.interval.lastSn = {0, 9};
    char response[] = {'a', 'b', 'c', 'd', 'e'};
    interval.interval.userData = {5, response};
    interval.hasResponseData = 1;
    MIGRtpsAppAckPerVirtualWriter vw;
    const MIGRtpsGuid vguid = {0xA, 0xB, 0xC, 0xD};
    MIGRtpsAppAckPerVirtualWriter_initialize(&vw, &vguid, nullptr, &interval, 42);
    ASSERT_EQ(MIGRtpsAppAck_assertVirtualWriter(&appAck, &vw), 1);
    const MIGRtpsGuid writer = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C2u};
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addAppAck(generator, 0, 0x1C7, &writer, nullptr, &appAck, worker), 1);
    ASSERT_EQ(MIGGenerator_addAppAckConf(generator, 0, &READER, WRITER_OID, nullptr, &appAck, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(writer, true));
    putHeader(expected, MIG_RTPS_APP_ACK, 0x01, 12 + 24 + 20 + 8, true);
    putBE32(expected, 0x1C7);
    putBE32(expected, 0x1C2);
    put32(expected, 1, true);
    putBE32(expected, 0xA);
    putBE32(expected, 0xB);
    putBE32(expected, 0xC);
    putBE32(expected, 0xD);
    put16(expected, 1, true);
    put16(expected, 20 + 8 + 4, true);
    putSn(expected, 0, 1, true);
    putSn(expected, 0, 9, true);
    put16(expected, 0, false);
    put16(expected, 5, true);
    putBytes(expected, Bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0});
    put32(expected, 42, true);
    putHeader(expected, MIG_RTPS_APP_ACK_CONF, 0x01, 32, true);
    putBE32(expected, READER.objectId);
    putBE32(expected, WRITER_OID);
    put32(expected, 1, true);
    putBE32(expected, 0xA);
    putBE32(expected, 0xB);
    putBE32(expected, 0xC);
    putBE32(expected, 0xD);
    put32(expected, 42, true);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
}

TEST_F(GeneratorTest, FinishExtSendsRtpxThenFinishSendsRtpsAgain)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishExtMessage(generator, worker), 1);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 2u);
    EXPECT_EQ(Bytes(port.messages[0].begin(), port.messages[0].begin() + 20), rtpsHeader("RTPX"));
    EXPECT_EQ(Bytes(port.messages[1].begin(), port.messages[1].begin() + 20), rtpsHeader("RTPS"));
}

TEST_F(GeneratorTest, SecondBeginDiscardsTheFirstMessage)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(READER2), 1);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0].size(), 68u);
    EXPECT_EQ(port.messages[0][27], 0x0D) << "the second message's INFO_DST";
}

/* A message after a sent one starts afresh in the byte order of its own
 * begin: its INFO_DST again (the receiver state of the message before does
 * not carry over) and every header in that order. */
TEST_F(GeneratorTest, EachMessageAfterASentOneTakesItsOwnByteOrder)
{
    ASSERT_NE(make(), nullptr);
    const bool orders[] = {true, false, false, true, true, false};
    for (size_t i = 0; i < sizeof(orders) / sizeof(orders[0]); ++i) {
        const bool little = orders[i];
        ASSERT_EQ(begin(little ? MIG_GENERATOR_ENDIANNESS_LITTLE : MIG_GENERATOR_ENDIANNESS_BIG), 1);
        ASSERT_EQ(addHeartbeat(), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        ASSERT_EQ(port.messages.size(), i + 1);
        Bytes expected = rtpsHeader();
        putBytes(expected, infoDst(READER, little));
        putBytes(expected, heartbeat(little));
        EXPECT_EQ(hex(port.messages[i]), hex(expected)) << "message " << i;
    }
}

/* What is added after a finish, outside any message, is discarded by the
 * next begin as an unfinished message is. */
TEST_F(GeneratorTest, BeginAfterASentMessageDiscardsWhatWasAddedSince)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(addHeartbeat(READER2), 1);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 2u);
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER, true));
    putBytes(expected, heartbeat(true));
    EXPECT_EQ(hex(port.messages[1]), hex(expected));
}

TEST_F(GeneratorTest, LengthHeaderExtensionIs8OctetsAndHoldsTheLength)
{
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.enableMessageLengthHeaderExtension = 1;
    ASSERT_NE(make(&p), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_TRUE(port.messages.empty()) << "header and header extension alone are not sent";
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes expected = rtpsHeader();
    putHeader(expected, MIG_RTPS_HEADER_EXTENSION, 0x03, 4, true);
    put32(expected, 76, true);
    putBytes(expected, infoDst(READER, true));
    putBytes(expected, heartbeat(true));
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
    EXPECT_EQ(port.messages[0].size(), 76u);
}

TEST_F(GeneratorTest, TimestampHeaderExtensionTakesTheClockAtSend)
{
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.enableTimestampHeaderExtension = 1;
    ASSERT_NE(make(&p), nullptr);
    clock.now = {0x5F000000, 0x40000000u};
    ASSERT_EQ(begin(MIG_GENERATOR_ENDIANNESS_BIG), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes extension;
    putHeader(extension, MIG_RTPS_HEADER_EXTENSION, 0x04, 8, false);
    put32(extension, 0x5F000000, false);
    put32(extension, 0x40000000u, false);
    EXPECT_EQ(Bytes(port.messages[0].begin() + 20, port.messages[0].begin() + 32), extension);

    /* A clock that fails: nothing is sent and flush reports failure. */
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    clock.fail = true;
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 0);
    EXPECT_EQ(port.messages.size(), 1u);
    EXPECT_TRUE(logtest::logged("!get Timestamp for RTPS Header Extension"));
}

TEST_F(GeneratorTest, CrcSubmessageWithHeaderExtensionFailsEveryContext)
{
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.enableMessageLengthHeaderExtension = 1;
    p.checksumEnabled = 1;
    p.checksumKind = MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE;
    ASSERT_NE(make(&p), nullptr);
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    EXPECT_EQ(begin(), 0);
    EXPECT_TRUE(logtest::logged("!get context"));
    EXPECT_EQ(addHeartbeat(), 0);
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 0);
}

TEST_F(GeneratorTest, EightOctetChecksumCannotBeComputed)
{
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.checksumEnabled = 1;
    p.checksumKind = MIG_GENERATOR_CHECKSUM_KIND_8_OCTETS;
    ASSERT_NE(make(&p), nullptr);
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    EXPECT_EQ(begin(), 0);
    EXPECT_TRUE(logtest::logged("hash stream for generator context."));
}

TEST_F(GeneratorTest, DestinationQueryAndSendFailures)
{
    ASSERT_NE(make(), nullptr);
    port.queryOk = false;
    EXPECT_EQ(begin(), 0);
    port.queryOk = true;
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    port.sendOk = false;
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 0);
    port.sendOk = true;
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 1) << "the lost message was reset";
    EXPECT_TRUE(port.messages.empty());
}

TEST_F(GeneratorTest, SecurityLimitsMessagesTo65536WithOneWarningPerBegin)
{
    port.messageSizeMax = 100000;
    ASSERT_NE(make(), nullptr);
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    MIGGeneratorSecurityProperty security;
    MIGGeneratorSecurityProperty_initialize(&security);
    security.messageProtectionKind = 0; /* protects nothing: no limit */
    ASSERT_EQ(begin(-1, &security), 1);
    EXPECT_EQ(context()->messageSizeMax, 100000);
    security.protectMessageWithReceiverMacs = 1;
    ASSERT_EQ(begin(-1, &security), 1);
    EXPECT_EQ(context()->messageSizeMax, 65536);
    ASSERT_EQ(begin(-1, &security), 1);
    size_t warnings = 0;
    for (const logtest::Captured &c : logtest::captured()) {
        if (c.line.find("changing message_size_max from 100000 to 65536") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(warnings, 2u);
}

TEST_F(GeneratorTest, SampleSetDefaultsAndPrecondition)
{
    MIGGeneratorSample s;
    std::memset(&s, 0x5A, sizeof(s));
    const VRAKSequenceNumber sn = {0, 3};
    const ORXNtpTime ts = {1, 2};
    ASSERT_EQ(MIGGeneratorSample_set(&s, &sn, nullptr, nullptr, 0, nullptr, &ts, nullptr, 0x05, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr),
              1);
    EXPECT_EQ(s.secondSn.high, -1);
    EXPECT_EQ(s.secondSn.low, 0xFFFFFFFFu);
    EXPECT_EQ(s.identity[0], 0xFF);
    EXPECT_EQ(s.keyHash.length, 16u);
    EXPECT_EQ(s.hasSourceTimestamp, 1);
    EXPECT_EQ(s.sourceTimestampCopy.frac, 2u);
    EXPECT_EQ(s.batchSampleInfos, &s.batchSampleInfo);
    EXPECT_EQ(s.inlineQosStream, nullptr);
    /* A refused set leaves the record as the last set left it. */
    MIGGeneratorSample before;
    std::memcpy(&before, &s, sizeof(s));
    const VRAKSequenceNumber other = {0, 9};
    const VRAKBuffer nullData = {4, nullptr};
    EXPECT_EQ(MIGGeneratorSample_set(&s, &other, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, &nullData,
                                     nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
    EXPECT_EQ(MIGGeneratorSample_set(&s, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
}

TEST_F(GeneratorTest, ListenerWithOnlySendHooksSeesTheGatherList)
{
    ASSERT_NE(make(), nullptr);
    struct Seen {
        std::vector<int32_t> before, after;
        uint32_t objectId = 0;
    } seen;
    MIGGeneratorListener l{};
    l.userData = &seen;
    l.onBeforeSend = [](void *u, VRAKBuffer *, int32_t n, const MIGRtpsGuid *info) {
        static_cast<Seen *>(u)->before.push_back(n);
        static_cast<Seen *>(u)->objectId = info->objectId;
    };
    l.onAfterSend = [](void *u, VRAKBuffer *, int32_t n, const MIGRtpsGuid *) {
        static_cast<Seen *>(u)->after.push_back(n);
    };
    MIGGenerator_setListener(generator, &l);
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(context()->processingOn, 0) << "no per-submessage processing for send hooks alone";
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(seen.before.size(), 1u);
    EXPECT_EQ(seen.before[0], 2);
    EXPECT_EQ(seen.after, seen.before);
    EXPECT_EQ(seen.objectId, WRITER_OID);
}

TEST_F(GeneratorTest, ListenerWithOnlyTheAfterSendHookSeesTheSenderGuid)
{
    ASSERT_NE(make(), nullptr);
    struct Seen {
        int calls = 0;
        MIGRtpsGuid info{};
    } seen;
    MIGGeneratorListener l{};
    l.userData = &seen;
    l.onAfterSend = [](void *u, VRAKBuffer *, int32_t, const MIGRtpsGuid *info) {
        ++static_cast<Seen *>(u)->calls;
        static_cast<Seen *>(u)->info = *info;
    };
    MIGGenerator_setListener(generator, &l);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(seen.calls, 1);
    MIGRtpsGuidPrefix prefix{};
    MIGGenerator_getGuidPrefix(generator, &prefix);
    EXPECT_EQ(seen.info.hostId, prefix.hostId);
    EXPECT_EQ(seen.info.appId, prefix.appId);
    EXPECT_EQ(seen.info.instanceId, prefix.instanceId);
    EXPECT_EQ(seen.info.objectId, WRITER_OID);
}

TEST_F(GeneratorTest, CaptureInfoIsFilledOnlyWhenCaptureRecordsSentTraffic)
{
    int manager = 0;
    ASSERT_NE(make(nullptr, &manager), nullptr);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    port.captures = true;
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(addHeartbeat(), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.captureInfos.size(), 2u);
    EXPECT_EQ(port.captureInfos[0].captureManager, nullptr);
    EXPECT_EQ(port.captureInfos[1].captureManager, &manager);
    EXPECT_EQ(port.captureInfos[1].sentCount, 2);
    EXPECT_EQ(port.captureInfos[1].plainCount, 0) << "the gather list is what is sent";
}

TEST_F(GeneratorTest, AllocationFailuresLeaveNothingBehind)
{
    struct Encoder {
        MIGGeneratorSecurityEncoder e{[](MIGGeneratorSecurityEncoder *, VRAKBuffer *out, int32_t, int32_t *,
                                         const VRAKBuffer *, int32_t, uint32_t, void *, VRAKInlineList *, int32_t,
                                         VRAKWorker *) noexcept {
                                          out->length = 0;
                                          return (int32_t)1;
                                      },
                                      nullptr};
    } encoder;
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.checksumEnabled = 1;
    p.checksumKind = MIG_GENERATOR_CHECKSUM_KIND_MD5;
    p.securityEncoder = &encoder.e;
    p.submessageProtectionEnabled = 1;
    p.messageProtectionEnabled = 1;
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "walk");
        if (w == nullptr) return false;
        MIGGenerator *g = MIGGenerator_new(&LOCAL_PREFIX, &port.port, &p, &clock.clock, nullptr, factory);
        bool built = false;
        if (g != nullptr) {
            static const int destination = 0;
            built = MIGGenerator_beginMessage(g, -1, nullptr, &destination, 1, 0, nullptr, w) == 1;
            MIGGenerator_finishMessage(g, w);
            MIGGenerator_delete(g, w);
        }
        VRAKWorkerFactory_destroyWorkerEx(factory, w, nullptr);
        return built;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace

namespace {

/* The data adders in their two forms: on the generator (a per-worker look-up
 * each call) and on the context that beginMessageContext answered. */
enum class DataKind { DATA, BATCH, SESSION, FRAG };

struct ContextFormCase {
    const char *name;
    DataKind kind;
};

class GeneratorContextFormTest : public GeneratorFixture, public ::testing::WithParamInterface<ContextFormCase> {
protected:
    /* One message with the sample, begun, added to and finished in either
     * form; the adder's size (and fragments written) go to the out values. */
    bool sendOne(bool contextForm, const MIGGeneratorSample *s, int32_t *size, int32_t *written)
    {
        static const int destination = 0;
        MIGGeneratorContext *c = nullptr;
        if (contextForm) {
            c = MIGGenerator_beginMessageContext(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1,
                                                 0, nullptr, nullptr, worker);
            if (c == nullptr) return false;
        } else if (!MIGGenerator_beginMessage(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1, 0,
                                              nullptr, worker)) {
            return false;
        }
        int32_t ok = 0;
        switch (GetParam().kind) {
        case DataKind::DATA:
            ok = contextForm ? MIGGeneratorContext_addDataForReader(c, size, &READER, WRITER_OID, nullptr, s, 0, worker)
                             : MIGGenerator_addData(generator, size, &READER, WRITER_OID, nullptr, s, 0, worker);
            break;
        case DataKind::BATCH:
            ok = contextForm
                     ? MIGGeneratorContext_addDataBatchForReader(c, size, &READER, WRITER_OID, nullptr, s, 0, worker)
                     : MIGGenerator_addDataBatch(generator, size, &READER, WRITER_OID, nullptr, s, 0, worker);
            break;
        case DataKind::SESSION:
            ok = contextForm
                     ? MIGGeneratorContext_addDataSessionForReader(c, size, &READER, WRITER_OID, nullptr, s, 0, worker)
                     : MIGGenerator_addDataSession(generator, size, &READER, WRITER_OID, nullptr, s, 0, worker);
            break;
        case DataKind::FRAG:
            ok = contextForm
                     ? MIGGeneratorContext_addDataFragForReader(c, size, &READER, WRITER_OID, nullptr,
                                                                MIGGeneratorDataFrag_in({.sample = s,
                                                                                         .fragmentCount = 3,
                                                                                         .firstFragmentNumber = 1,
                                                                                         .fragmentsWritten = written,
                                                                                         .sampleFlagsAreFragFlags = 0,
                                                                                         .dataIndex = 0,
                                                                                         .longForm = 0}),
                                                                worker)
                     : MIGGenerator_addDataFrag(generator, size, &READER, WRITER_OID, nullptr,
                                                MIGGeneratorDataFrag_in({.sample = s,
                                                                         .fragmentCount = 3,
                                                                         .firstFragmentNumber = 1,
                                                                         .fragmentsWritten = written,
                                                                         .sampleFlagsAreFragFlags = 0,
                                                                         .dataIndex = 0,
                                                                         .longForm = 0}),
                                                worker);
            break;
        }
        const int32_t finished =
            contextForm ? MIGGeneratorContext_finishMessage(c, worker) : MIGGenerator_finishMessage(generator, worker);
        return ok == 1 && finished == 1;
    }
};

/* The context form sends the very octets of the generator form, message by
 * message (a second message after a first checks the context's reuse), with
 * the same sizes. */
TEST_P(GeneratorContextFormTest, SendsTheOctetsOfTheGeneratorForm)
{
    ASSERT_NE(make(), nullptr);
    const Bytes data = pattern(2500);
    const ORXNtpTime ts = {0x12345678, 0x9ABCDEF0u};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 7, &ts);
    s.fragmentSize = 1024;
    for (const bool contextForm : {false, true}) {
        for (int message = 0; message < 2; ++message) {
            int32_t size = 0, written = 0;
            ASSERT_TRUE(sendOne(contextForm, &s, &size, &written)) << GetParam().name;
            EXPECT_GT(size, 0);
            EXPECT_EQ(written, GetParam().kind == DataKind::FRAG ? 3 : 0);
        }
    }
    ASSERT_EQ(port.messages.size(), 4u);
    EXPECT_EQ(hex(port.messages[2]), hex(port.messages[0])) << GetParam().name;
    EXPECT_EQ(hex(port.messages[3]), hex(port.messages[1])) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneratorContextFormTest,
                         ::testing::Values(ContextFormCase{"DATA", DataKind::DATA},
                                           ContextFormCase{"DATA_BATCH", DataKind::BATCH},
                                           ContextFormCase{"DATA_SESSION", DataKind::SESSION},
                                           ContextFormCase{"DATA_FRAG", DataKind::FRAG}),
                         [](const ::testing::TestParamInfo<ContextFormCase> &i) { return std::string(i.param.name); });

/* beginMessageContext answers the calling worker's context, and null, with
 * nothing sent, when the destinations' capability cannot be had. */
TEST_F(GeneratorTest, BeginMessageContextAnswersTheWorkersContextOrNull)
{
    ASSERT_NE(make(), nullptr);
    static const int destination = 0;
    MIGGeneratorContext *c = MIGGenerator_beginMessageContext(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr,
                                                              &destination, 1, 0, nullptr, nullptr, worker);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, context());
    EXPECT_EQ(MIGGeneratorContext_finishMessage(c, worker), 1);
    port.queryOk = false;
    EXPECT_EQ(MIGGenerator_beginMessageContext(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1, 0,
                                               nullptr, nullptr, worker),
              nullptr);
    EXPECT_TRUE(port.messages.empty());
}

} // namespace
