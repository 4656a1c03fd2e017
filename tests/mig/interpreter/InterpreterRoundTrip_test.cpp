/* Generator output read back: every endpoint submessage kind the generator
 * writes reaches the listener with its body and the receiver state (source,
 * destination, timestamp, reply locators, byte order) of the message. */
#include <gtest/gtest.h>

#include <string>

#include "mig/interpreter/InterpreterTestSupport.h"
#include "mig/rtps/AppAck.h"
#include "mig/rtps/RtpsTestSupport.h"

using namespace interptest;
using gentest::LOCAL_PREFIX;

namespace {

const MIGRtpsGuid LOCAL_WRITER = {RECEIVER.hostId, RECEIVER.appId, RECEIVER.instanceId, WRITER_OID};

/* An endpoint submessage as a plain walk of the octets finds it. */
struct Expected {
    uint32_t id;
    uint8_t flags;
    Bytes body; /* after the entity ids */
};

std::vector<Expected> endpointSubmessages(const Bytes &m)
{
    std::vector<Expected> out;
    size_t at = MIG_RTPS_HEADER_SIZE;
    while (at + 4 <= m.size()) {
        const uint8_t id = m[at], flags = m[at + 1];
        const bool little = (flags & 1) != 0;
        size_t length = little ? (m[at + 2] | m[at + 3] << 8) : (m[at + 2] << 8 | m[at + 3]);
        if (length == 0) length = m.size() - at - 4;
        const bool dataKind =
            id == MIG_RTPS_DATA || id == MIG_RTPS_DATA_FRAG || id == MIG_RTPS_DATA_BATCH || id == MIG_RTPS_DATA_SESSION;
        const bool endpoint = dataKind || id == MIG_RTPS_ACK || id == MIG_RTPS_HEARTBEAT || id == MIG_RTPS_GAP ||
                              (id >= MIG_RTPS_NACK_FRAG && id <= MIG_RTPS_HEARTBEAT_VIRTUAL);
        if (endpoint) {
            const size_t skip = dataKind ? 12 : 8;
            out.push_back(Expected{
                id, flags,
                Bytes(m.begin() + static_cast<long>(at + 4 + skip), m.begin() + static_cast<long>(at + 4 + length))});
        }
        at += 4 + length;
    }
    return out;
}

class RoundTripTest : public InterpreterFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    gentest::Bytes payload, batchInfos, qos;
    MIGGeneratorSerializedData entry{};
    MIGGeneratorSample sample{};
    const ORXNtpTime sent{1700000000, 0x40000000u};

    /* One message with every endpoint submessage kind. */
    void generateAll(int32_t endianness)
    {
        const bool little = endianness == MIG_GENERATOR_ENDIANNESS_LITTLE;
        ASSERT_NE(make(), nullptr);
        payload = {0x00, 0x01, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
        qos = {0x70, 0x00, 0x10, 0x00};
        for (uint8_t i = 0; i < 16; ++i) qos.push_back(i);
        qos.insert(qos.end(), {0x01, 0x00, 0x00, 0x00});
        batchInfos = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t e = little ? MIG_RTPS_FLAG_E : 0;
        gentest::setSample(&sample, &entry, payload, e | MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q, 41, &sent, &qos);
        const VRAKSequenceNumber first = {0, 1}, last = {0, 5}, gapStart = {0, 3}, fragSn = {0, 9};
        const MIGRtpsBitmap set = rtpstest::bitmap({0, 6}, 33, {0x80000001u, 0x80000000u});
        const MIGRtpsBitmap fragments = rtpstest::bitmap({0, 2}, 2, {0xC0000000u});

        ASSERT_EQ(begin(endianness), 1);
        int32_t size = 0, written = 0;
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &sample, 0, worker), 1);
        sample.fragmentSize = 8;
        ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                           MIGGeneratorDataFrag_in({.sample = &sample,
                                                                    .fragmentCount = 1,
                                                                    .firstFragmentNumber = 1,
                                                                    .fragmentsWritten = &written,
                                                                    .sampleFlagsAreFragFlags = 0,
                                                                    .dataIndex = 0,
                                                                    .longForm = 0}),
                                           worker),
                  1);
        sample.secondSn = {0, 17};
        ASSERT_EQ(MIGGenerator_addDataSession(generator, &size, &READER, WRITER_OID, nullptr, &sample, 0, worker), 1);
        sample.batchSampleInfo = {static_cast<int32_t>(batchInfos.size()), reinterpret_cast<char *>(batchInfos.data())};
        sample.batchSampleCount = 4;
        sample.batchLastSnOffset = 3;
        sample.extraFlags = 0x0102;
        ASSERT_EQ(MIGGenerator_addDataBatch(generator, &size, &READER, WRITER_OID, nullptr, &sample, 0, worker), 1);
        for (int32_t kind : {MIG_GENERATOR_HEARTBEAT_KIND_NORMAL, MIG_GENERATOR_HEARTBEAT_KIND_BATCH,
                             MIG_GENERATOR_HEARTBEAT_KIND_SESSION}) {
            ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                                MIGGeneratorHeartbeat_in({.flags = MIG_RTPS_HEARTBEAT_FLAG_FINAL,
                                                                          .firstSn = &first,
                                                                          .lastSn = &last,
                                                                          .secondFirstSn = &first,
                                                                          .secondLastSn = &last,
                                                                          .count = 7,
                                                                          .kind = kind}),
                                                worker),
                      1)
                << kind;
        }
        ASSERT_EQ(MIGGenerator_addGap(generator, nullptr, &READER, WRITER_OID, nullptr,
                                      MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &set}),
                                      worker),
                  1);
        for (int32_t kind :
             {MIG_GENERATOR_ACK_KIND_NORMAL, MIG_GENERATOR_ACK_KIND_BATCH, MIG_GENERATOR_ACK_KIND_SESSION}) {
            ASSERT_EQ(MIGGenerator_addAck(
                          generator, &size, READER_OID, &LOCAL_WRITER, nullptr,
                          MIGGeneratorAck_in({.flags = 0x02, .snState = &set, .count = 4, .kind = kind}), worker),
                      1)
                << kind;
        }
        ASSERT_EQ(
            MIGGenerator_addNackFrag(
                generator, &size, READER_OID, &LOCAL_WRITER, nullptr,
                MIGGeneratorNackFrag_in({.flags = 0, .writerSn = &fragSn, .fragmentState = &fragments, .count = 2}),
                worker),
            1);
        VRAKInlineList writers;
        VRAKInlineList_init(&writers);
        MIGRtpsAppAck appAck;
        std::memset(&appAck, 0, sizeof(appAck));
        MIGRtpsAppAck_setFromList(&appAck, &writers);
        MIGRtpsAppAckInterval interval;
        std::memset(&interval, 0, sizeof(interval));
        interval.interval.firstSn = {0, 1};
        interval.interval.lastSn = {0, 9};
        MIGRtpsAppAckPerVirtualWriter vw;
        const MIGRtpsGuid vguid = {0xA, 0xB, 0xC, 0xD};
        MIGRtpsAppAckPerVirtualWriter_initialize(&vw, &vguid, nullptr, &interval, 42);
        ASSERT_EQ(MIGRtpsAppAck_assertVirtualWriter(&appAck, &vw), 1);
        ASSERT_EQ(MIGGenerator_addAppAck(generator, 0, READER_OID, &LOCAL_WRITER, nullptr, &appAck, worker), 1);
        ASSERT_EQ(MIGGenerator_addAppAckConf(generator, 0, &READER, WRITER_OID, nullptr, &appAck, worker), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        ASSERT_EQ(port.messages.size(), 1u);
    }
};

TEST_P(RoundTripTest, EveryEndpointKindReachesItsListener)
{
    const int32_t endianness = GetParam();
    const bool little = endianness == MIG_GENERATOR_ENDIANNESS_LITTLE;
    generateAll(endianness);
    if (HasFatalFailure()) return;
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID), 1)); /* writer to reader */
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, READER_OID, WRITER_OID), 2)); /* reader to writer */
    const Bytes &m = port.messages[0];
    parse(m);

    const std::vector<Expected> expected = endpointSubmessages(m);
    ASSERT_EQ(recorder.seen.size(), expected.size()) << gentest::hex(m);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Seen &s = recorder.seen[i];
        const Expected &x = expected[i];
        ids.push_back(s.id);
        SCOPED_TRACE(std::to_string(i) + ": id " + std::to_string(x.id));
        EXPECT_EQ(s.id, x.id);
        EXPECT_EQ(s.flags, x.flags);
        EXPECT_EQ(gentest::hex(s.body), gentest::hex(x.body));
        EXPECT_EQ(s.size, static_cast<int32_t>(x.body.size() + (s.id == MIG_RTPS_DATA || s.id == MIG_RTPS_DATA_FRAG ||
                                                                        s.id == MIG_RTPS_DATA_BATCH ||
                                                                        s.id == MIG_RTPS_DATA_SESSION
                                                                    ? 16
                                                                    : 12)));
        const bool readerToWriter = s.id == MIG_RTPS_ACK || s.id == MIG_RTPS_NACK_FRAG || s.id == MIG_RTPS_ACK_BATCH ||
                                    s.id == MIG_RTPS_ACK_SESSION || s.id == MIG_RTPS_APP_ACK;
        EXPECT_EQ(s.tag, readerToWriter ? 2 : 1);
        EXPECT_EQ(s.readerId, READER_OID);
        EXPECT_EQ(s.writerId, WRITER_OID);
        EXPECT_EQ(s.localEntityId, readerToWriter ? WRITER_OID : READER_OID);
        EXPECT_TRUE(samePrefix(s.source, LOCAL_PREFIX));
        EXPECT_TRUE(samePrefix(s.destination, RECEIVER));
        EXPECT_EQ(s.vendor, MIG_RTPS_VENDOR_OWN);
        EXPECT_EQ(s.version, 0x0205);
        EXPECT_EQ(s.reception.sec, reception.sec);
        EXPECT_EQ(s.insideDecoded, 0);
        if (s.id == MIG_RTPS_DATA) {
            EXPECT_EQ(s.flags & 1, little ? 1 : 0) << "the body's byte order";
            EXPECT_EQ(s.timestampValid, 1);
            EXPECT_EQ(s.timestamp.sec, sent.sec);
            EXPECT_EQ(s.timestamp.frac, sent.frac);
            EXPECT_EQ(s.octetsToInlineQos, 8) << "inline QoS right after the sequence number";
            EXPECT_EQ(gentest::hex(Bytes(s.body.begin() + 8, s.body.begin() + 8 + static_cast<long>(qos.size()))),
                      gentest::hex(qos));
        }
    }
    for (uint32_t id :
         {MIG_RTPS_DATA, MIG_RTPS_DATA_FRAG, MIG_RTPS_DATA_SESSION, MIG_RTPS_DATA_BATCH, MIG_RTPS_HEARTBEAT,
          MIG_RTPS_HEARTBEAT_BATCH, MIG_RTPS_HEARTBEAT_SESSION, MIG_RTPS_GAP, MIG_RTPS_ACK, MIG_RTPS_ACK_BATCH,
          MIG_RTPS_ACK_SESSION, MIG_RTPS_NACK_FRAG, MIG_RTPS_APP_ACK, MIG_RTPS_APP_ACK_CONF}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "kind " << id << " round-trips";
    }
    const MIGInterpreterStatistics st = stats();
    EXPECT_EQ(st.messageCount, 1u);
    EXPECT_EQ(st.malformedSubmessageCount, 0u);
    EXPECT_EQ(st.submessageCount[MIG_RTPS_INFO_DST], 1u);
    EXPECT_EQ(st.submessageCount[MIG_RTPS_HEARTBEAT], 1u);
    EXPECT_GE(st.submessageCount[MIG_RTPS_INFO_TS], 1u);
}

TEST_P(RoundTripTest, InfoSourceReplyAndTimestampReachTheContext)
{
    const int32_t endianness = GetParam();
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(begin(endianness), 1);
    MIGGeneratorContext *c = context();
    int32_t status = 0, size = 0;
    uint8_t unicast[16] = {0}, multicast[16] = {0};
    for (int i = 0; i < 16; ++i) unicast[i] = static_cast<uint8_t>(0xF0 + i);
    multicast[0] = 0xFF;
    multicast[15] = 0x01;
    const MIGRtpsGuidPrefix source = {0x11, 0x22, 0x33};
    ASSERT_EQ(MIGGeneratorContext_addInfoSource(c, 0, unicast, 0x0203, 0x0101, &source,
                                                MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    ASSERT_EQ(MIGGeneratorContext_addInfoReply(c, MIG_RTPS_INFO_REPLY_FLAG_MULTICAST, unicast, 7400, multicast, 7401,
                                               MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
              1);
    const ORXNtpTime ts = {12345, 0x10000000u};
    ASSERT_EQ(
        MIGGeneratorContext_addInfoTimestamp(c, 0, &ts, MIGGeneratorSubmessageCall_in({&size, &status, 0, worker})), 1);
    const VRAKSequenceNumber first = {0, 1}, last = {0, 5};
    ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                        MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&first, &last, 3)), worker),
              1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);

    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(source, WRITER_OID, READER_OID), 5));
    parse(port.messages[0]);
    ASSERT_EQ(recorder.seen.size(), 1u) << gentest::hex(port.messages[0]);
    const Seen &s = recorder.seen[0];
    EXPECT_EQ(s.tag, 5) << "looked up by the INFO_SRC prefix";
    EXPECT_TRUE(samePrefix(s.source, source));
    EXPECT_EQ(s.version, 0x0203);
    EXPECT_EQ(s.vendor, 0x0101);
    EXPECT_EQ(gentest::hex(Bytes(s.unicast, s.unicast + 16)), gentest::hex(Bytes(unicast, unicast + 16)));
    EXPECT_EQ(s.unicastPort, 7400u);
    EXPECT_EQ(gentest::hex(Bytes(s.multicast, s.multicast + 16)), gentest::hex(Bytes(multicast, multicast + 16)));
    EXPECT_EQ(s.multicastPort, 7401u);
    EXPECT_EQ(s.timestampValid, 1);
    EXPECT_EQ(s.timestamp.sec, ts.sec);
    EXPECT_EQ(s.timestamp.frac, ts.frac);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, RoundTripTest,
                         ::testing::Values(MIG_GENERATOR_ENDIANNESS_LITTLE, MIG_GENERATOR_ENDIANNESS_BIG),
                         [](const ::testing::TestParamInfo<int32_t> &i) {
                             return std::string(i.param == MIG_GENERATOR_ENDIANNESS_LITTLE ? "Little" : "Big");
                         });

} // namespace
