/* Security encoding, listener hooks and data taint, driven
 * through the stand-in encoder of tests/support and read back with its
 * decoder. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mig/generator/Generator.h"
#include "mig/generator/GeneratorTestSupport.h"
#include "osapi/context/Context.h"
#include "support/SecurityStandIn.h"

using namespace gentest;
namespace si = securitystandin;

namespace {

const MIGRtpsGuid READER_A = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C7u};
const MIGRtpsGuid READER_B = {0x0A0B0C0Eu, 0x11121314u, 0x21222324u, 0x000001C7u};
const int REMOTES = 25;

Bytes heartbeat()
{
    Bytes b;
    putHeader(b, MIG_RTPS_HEARTBEAT, 0x01, 28, true);
    putBE32(b, 0x1C7);
    putBE32(b, WRITER_OID);
    putSn(b, 0, 1, true);
    putSn(b, 0, 5, true);
    put32(b, 3, true);
    return b;
}

size_t countOf(const std::string &what)
{
    size_t n = 0;
    for (const logtest::Captured &c : logtest::captured()) {
        if (c.line.find(what) != std::string::npos) ++n;
    }
    return n;
}

class GeneratorSecurityTest : public GeneratorFixture {
protected:
    si::StandIn standIn;
    MIGGeneratorSecurityProperty security;
    uint32_t submessageKeys[REMOTES];
    uint32_t messageKeys[REMOTES];
    MIGGeneratorSecurityNode submessageNodes[REMOTES];
    MIGGeneratorSecurityNode messageNodes[REMOTES];
    MIGGeneratorSecurityRemoteEndpoint remotes[REMOTES];
    ORXOsapiContext activity{};

    void SetUp() override
    {
        GeneratorFixture::SetUp();
        MIGGeneratorSecurityProperty_initialize(&security);
        std::memset(submessageNodes, 0, sizeof(submessageNodes));
        std::memset(messageNodes, 0, sizeof(messageNodes));
        std::memset(remotes, 0, sizeof(remotes));
        for (int i = 0; i < REMOTES; ++i) {
            submessageKeys[i] = 100u + static_cast<uint32_t>(i);
            messageKeys[i] = 200u + static_cast<uint32_t>(i);
            submessageNodes[i].handle = &submessageKeys[i];
            messageNodes[i].handle = &messageKeys[i];
            remotes[i].submessageNode = &submessageNodes[i];
            remotes[i].messageNode = &messageNodes[i];
        }
        worker->activityContext = &activity;
    }
    void TearDown() override
    {
        worker->activityContext = nullptr;
        GeneratorFixture::TearDown();
    }
    MIGGenerator *makeSecure(int32_t perReceiver = 0)
    {
        MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
        p.securityEncoder = &standIn.encoder;
        p.submessageProtectionEnabled = 1;
        p.messageProtectionEnabled = 1;
        p.submessageProtectionOverhead = 64;
        p.messageProtectionOverheadBase = 100;
        p.messageProtectionOverheadPerReceiver = perReceiver;
        p.messageProtectionOverhead = 80;
        return make(&p);
    }
    void assertRemotes(int n)
    {
        for (int i = 0; i < n; ++i) MIGGeneratorSecurityProperty_assertRemoteEndpoint(&security, &remotes[i]);
    }
    int32_t heartbeatTo(const MIGRtpsGuid &reader, MIGGeneratorSecurityRemoteEndpoint *remote)
    {
        return MIGGenerator_addHeartbeat(generator, &reader, WRITER_OID, remote,
                                         MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3)), worker);
    }
    std::vector<si::Call> submessageCalls() const
    {
        std::vector<si::Call> out;
        for (const si::Call &c : standIn.calls)
            if (!c.wholeMessage) out.push_back(c);
        return out;
    }
    std::vector<si::Call> messageCalls() const
    {
        std::vector<si::Call> out;
        for (const si::Call &c : standIn.calls)
            if (c.wholeMessage) out.push_back(c);
        return out;
    }
};

TEST_F(GeneratorSecurityTest, AssertTwiceListsOnceAndRemoveUnlists)
{
    MIGGeneratorSecurityProperty_assertRemoteEndpoint(&security, &remotes[0]);
    MIGGeneratorSecurityProperty_assertRemoteEndpoint(&security, &remotes[0]);
    EXPECT_EQ(VRAKInlineList_getSize(&security.submessageEndpoints), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&security.messageEndpoints), 1);
    MIGGeneratorSecurityNode noHandle{};
    MIGGeneratorSecurityRemoteEndpoint withoutHandle{};
    withoutHandle.submessageNode = &noHandle;
    MIGGeneratorSecurityProperty_assertRemoteEndpoint(&security, &withoutHandle);
    EXPECT_EQ(VRAKInlineList_getSize(&security.submessageEndpoints), 1) << "a node without handle is never listed";
    MIGGeneratorSecurityProperty_removeRemoteEndpoint(&security, &remotes[0]);
    EXPECT_EQ(VRAKInlineList_getSize(&security.submessageEndpoints), 0);
    EXPECT_EQ(submessageNodes[0].node.inlineList, nullptr);
    EXPECT_EQ(messageNodes[0].node.next, nullptr);
}

TEST_F(GeneratorSecurityTest, EachSubmessageForItsReaderAndTheMessageForBoth)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    security.protectMessageWithReceiverMacs = 1;
    assertRemotes(2);
    ASSERT_EQ(begin(-1, &security, 2), 1);
    ASSERT_EQ(heartbeatTo(READER_A, &remotes[0]), 1);
    ASSERT_EQ(heartbeatTo(READER_B, &remotes[1]), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);

    const std::vector<si::Call> sub = submessageCalls(), msg = messageCalls();
    ASSERT_EQ(sub.size(), 2u) << "INFO_DST is never encoded";
    EXPECT_EQ(sub[0].keys, std::vector<uint32_t>{100});
    EXPECT_EQ(sub[1].keys, std::vector<uint32_t>{101});
    EXPECT_EQ(sub[0].objectId, WRITER_OID);
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_EQ(msg[0].keys, (std::vector<uint32_t>{200, 201}));
    for (const si::Call &c : standIn.calls) EXPECT_TRUE(c.securityActivity) << "activity flag 0x2 while encoding";
    EXPECT_EQ(activity.categoryFlags, 0u) << "restored afterwards";

    ASSERT_EQ(port.messages.size(), 1u);
    Bytes outer, plain;
    std::vector<uint32_t> keys;
    ASSERT_TRUE(si::decodeMessage(port.messages[0], &outer, &keys));
    std::vector<std::vector<uint32_t>> perSubmessage;
    ASSERT_TRUE(si::decodeSubmessages(outer, 20, &plain, &perSubmessage));
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER_A, true));
    putBytes(expected, heartbeat());
    putBytes(expected, infoDst(READER_B, true));
    putBytes(expected, heartbeat());
    EXPECT_EQ(hex(plain), hex(expected));
    EXPECT_EQ(perSubmessage, (std::vector<std::vector<uint32_t>>{{100}, {101}}));
}

TEST_F(GeneratorSecurityTest, FirstInfoDstWithoutEndpointSendsToAll)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    security.protectMessageWithReceiverMacs = 1;
    assertRemotes(3);
    ASSERT_EQ(begin(-1, &security, 3), 1);
    ASSERT_EQ(heartbeatTo(READER_A, nullptr), 1);
    EXPECT_EQ(context()->securityState.sentToAll, 1);
    ASSERT_EQ(heartbeatTo(READER_B, &remotes[1]), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&security.directedMessageEndpoints), 0) << "no message nodes once sent to all";
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    const std::vector<si::Call> sub = submessageCalls(), msg = messageCalls();
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].keys, (std::vector<uint32_t>{100, 101, 102}));
    EXPECT_EQ(sub[1].keys, std::vector<uint32_t>{101});
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_EQ(msg[0].keys, (std::vector<uint32_t>{200, 201, 202}));
    EXPECT_EQ(VRAKInlineList_getSize(&security.directedSubmessageEndpoints), 0) << "emptied at the reset";
}

/* A protected message starts with the property's directed list empty,
 * though the message before it was sent unprotected and an abandoned
 * protected one before that left the list directed. */
TEST_F(GeneratorSecurityTest, ProtectedMessageAfterAPlainOneStartsUndirected)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    assertRemotes(2);
    ASSERT_EQ(begin(-1, &security, 2), 1);
    ASSERT_EQ(heartbeatTo(READER_A, &remotes[0]), 1);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(heartbeatTo(READER_B, nullptr), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    ASSERT_EQ(VRAKInlineList_getSize(&security.directedSubmessageEndpoints), 1) << "left by the abandoned message";
    ASSERT_EQ(begin(-1, &security, 2), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&security.directedSubmessageEndpoints), 0);
}

TEST_F(GeneratorSecurityTest, ReceiverMacsServedTenAtATime)
{
    ASSERT_NE(makeSecure(8), nullptr);
    standIn.receiversPerMessage = 10;
    security.protectMessageWithReceiverMacs = 1;
    assertRemotes(25);
    ASSERT_EQ(begin(-1, &security, 25), 1);
    EXPECT_EQ(context()->messageOverhead, 100 + 8 * 24);
    ASSERT_EQ(heartbeatTo(READER_A, nullptr), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    const std::vector<si::Call> msg = messageCalls();
    ASSERT_EQ(msg.size(), 3u);
    ASSERT_EQ(port.messages.size(), 3u) << "the same content, encoded for each range of receivers";
    EXPECT_EQ(msg[0].firstReceiver, 0);
    EXPECT_EQ(msg[1].firstReceiver, 10);
    EXPECT_EQ(msg[2].firstReceiver, 20);
    EXPECT_EQ(msg[2].keys.size(), 5u);
    EXPECT_EQ(msg[2].keys.front(), 220u);
    for (const Bytes &m : port.messages) {
        Bytes plain;
        std::vector<uint32_t> keys;
        ASSERT_TRUE(si::decodeMessage(m, &plain, &keys));
        Bytes expected = rtpsHeader();
        putBytes(expected, infoDst(READER_A, true));
        putBytes(expected, heartbeat());
        EXPECT_EQ(plain, expected);
    }
}

TEST_F(GeneratorSecurityTest, EncoderThatDoesNotAdvanceFailsTheFlush)
{
    ASSERT_NE(makeSecure(), nullptr);
    standIn.receiversPerMessage = 1;
    standIn.advanceIndex = false;
    security.protectMessageWithReceiverMacs = 1;
    assertRemotes(2);
    ASSERT_EQ(begin(-1, &security, 2), 1);
    ASSERT_EQ(heartbeatTo(READER_A, nullptr), 1);
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 0);
    EXPECT_EQ(port.messages.size(), 1u) << "nothing further is sent";
    EXPECT_TRUE(logtest::logged("New receiver_crypto_list_index 0 must be greater than old index 0."));
}

TEST_F(GeneratorSecurityTest, EncoderIsGivenTheRoomLeftAndMustNotPassIt)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    assertRemotes(1);
    ASSERT_EQ(begin(-1, &security), 1);
    ASSERT_EQ(heartbeatTo(READER_A, &remotes[0]), 1);
    ASSERT_EQ(heartbeatTo(READER_A, &remotes[0]), 1);
    const std::vector<si::Call> sub = submessageCalls();
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].capacity, MIG_GENERATOR_ENCODE_BUFFER_SIZE);
    const int32_t firstLength = context()->encodedSubmessageLength / 2;
    EXPECT_EQ(sub[1].capacity, MIG_GENERATOR_ENCODE_BUFFER_SIZE - firstLength);

    /* An encoder that claims more than the room it was given is refused,
     * and the submessage leaves the message: nothing goes out unprotected. */
    standIn.reportBeyondCapacity = true;
    EXPECT_EQ(heartbeatTo(READER_A, &remotes[0]), 0);
    EXPECT_TRUE(logtest::logged("encoding refused"));
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes plain;
    std::vector<std::vector<uint32_t>> keys;
    ASSERT_TRUE(si::decodeSubmessages(port.messages[0], 20, &plain, &keys));
    EXPECT_EQ(keys.size(), 2u) << "the two encoded HEARTBEATs, not the refused one";
    Bytes expected = rtpsHeader();
    putBytes(expected, infoDst(READER_A, true));
    putBytes(expected, heartbeat());
    putBytes(expected, heartbeat());
    EXPECT_EQ(hex(plain), hex(expected));
}

TEST_F(GeneratorSecurityTest, SubmessageEncoderFailureSendsNothingUnprotected)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    assertRemotes(1);
    standIn.failSubmessage = true;
    ASSERT_EQ(begin(-1, &security), 1);
    EXPECT_EQ(heartbeatTo(READER_A, &remotes[0]), 0);
    EXPECT_TRUE(logtest::logged("!encode_submessage"));
    EXPECT_TRUE(logtest::logged("!process current submessage buffers"));
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    for (const Bytes &m : port.messages) {
        for (size_t at = 20; at + 4 <= m.size();) {
            EXPECT_NE(m[at], MIG_RTPS_HEARTBEAT) << "a plain HEARTBEAT went out";
            at += 4 + (m[at + 2] | m[at + 3] << 8);
        }
    }
}

TEST_F(GeneratorSecurityTest, MessageEncoderFailures)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.messageProtectionKind = 1;
    standIn.failMessage = true;
    ASSERT_EQ(begin(-1, &security), 1);
    ASSERT_EQ(heartbeatTo(READER_A, nullptr), 1);
    EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 0);
    EXPECT_TRUE(logtest::logged("!encode_rtps_message"));
    EXPECT_TRUE(port.messages.empty());
}

TEST_F(GeneratorSecurityTest, ProtectionWithoutEncodeBuffersSendsNothing)
{
    ASSERT_NE(make(), nullptr); /* no encoder, no encode buffers */
    security.protectSubmessages = 1;
    ASSERT_EQ(begin(-1, &security), 1);
    EXPECT_EQ(heartbeatTo(READER_A, nullptr), 0);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_TRUE(port.messages.empty()) << "neither the INFO_DST nor the HEARTBEAT went out in the clear";
}

TEST_F(GeneratorSecurityTest, SubmessageHooks)
{
    ASSERT_NE(makeSecure(), nullptr);
    struct Seen {
        std::vector<int32_t> beforeIds, processedIds, processedCounts;
    } seen;
    MIGGeneratorListener l{};
    l.userData = &seen;
    l.onBeforeEncodeSubmessage = [](void *u, VRAKBuffer *, int32_t, int32_t id, const MIGRtpsGuid *) {
        static_cast<Seen *>(u)->beforeIds.push_back(id);
    };
    l.onSubmessageProcessed = [](void *u, VRAKBuffer *, int32_t n, int32_t id, const MIGRtpsGuid *) {
        static_cast<Seen *>(u)->processedIds.push_back(id);
        static_cast<Seen *>(u)->processedCounts.push_back(n);
    };
    MIGGenerator_setListener(generator, &l);
    security.protectSubmessages = 1;
    assertRemotes(1);
    ASSERT_EQ(begin(-1, &security), 1);
    ASSERT_EQ(heartbeatTo(READER_A, &remotes[0]), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    EXPECT_EQ(seen.beforeIds, std::vector<int32_t>{MIG_RTPS_HEARTBEAT});
    EXPECT_EQ(seen.processedIds, (std::vector<int32_t>{MIG_RTPS_INFO_DST, MIG_RTPS_HEARTBEAT}));
    EXPECT_EQ(seen.processedCounts, (std::vector<int32_t>{1, 1}));
}

TEST_F(GeneratorSecurityTest, ProcessedHookLengthsAreTakenBackForData)
{
    ASSERT_NE(make(), nullptr);
    MIGGeneratorListener l{};
    l.onSubmessageProcessed = [](void *, VRAKBuffer *buffers, int32_t n, int32_t id, const MIGRtpsGuid *) {
        if (id == MIG_RTPS_DATA && n == 2) buffers[1].length -= 4; /* drop the last four data octets */
    };
    MIGGenerator_setListener(generator, &l);
    const Bytes data = {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 3);
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &UNKNOWN, WRITER_OID, nullptr, &s, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_EQ(port.messages[0].size(), 20u + 24 + 8);
}

TEST_F(GeneratorSecurityTest, DataFragToAllReceiversReservesForEveryReceiver)
{
    ASSERT_NE(makeSecure(10), nullptr);
    security.protectMessageWithReceiverMacs = 1;
    assertRemotes(3);
    const Bytes data(300, 0x11);
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    setSample(&s, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 3);
    s.fragmentSize = 100;
    ASSERT_EQ(begin(-1, &security, 1), 1);
    EXPECT_EQ(context()->messageOverhead, 100);
    int32_t written = 0;
    ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER_A, WRITER_OID, nullptr,
                                       MIGGeneratorDataFrag_in({.sample = &s,
                                                                .fragmentCount = 3,
                                                                .firstFragmentNumber = 1,
                                                                .fragmentsWritten = &written,
                                                                .sampleFlagsAreFragFlags = 0,
                                                                .dataIndex = 0,
                                                                .longForm = 0}),
                                       worker),
              1);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(context()->messageOverhead, 100 + 10 * 2);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    ASSERT_EQ(messageCalls().size(), 1u);
    EXPECT_EQ(messageCalls()[0].keys.size(), 3u);
}

/* ---- Data taint ------------------------------------------------------------------------ */

class GeneratorTaintTest : public GeneratorSecurityTest {
protected:
    /* CDR little-endian encapsulation and 12 octets: with sn 7 the tainted
     * octet is data[4 + 7 % 12] = data[11]. */
    const Bytes data = {0x00, 0x01, 0x00, 0x00, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    static constexpr size_t TAINTED = 11;
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample sample;

    void SetUp() override
    {
        GeneratorSecurityTest::SetUp();
        MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
        setSample(&sample, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 7);
        security.taintData = 1;
    }
    Bytes plainMessage() const
    {
        Bytes m = rtpsHeader();
        putHeader(m, MIG_RTPS_DATA, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 36, true);
        put16(m, 0, false);
        put16(m, 16, true);
        putBE32(m, 0);
        putBE32(m, WRITER_OID);
        putSn(m, 0, 7, true);
        putBytes(m, data);
        return m;
    }
    int32_t sendData(const MIGRtpsGuid &reader = UNKNOWN)
    {
        if (begin(-1, &security) != 1) return 0;
        if (!MIGGenerator_addData(generator, nullptr, &reader, WRITER_OID, nullptr, &sample, 0, worker)) return 0;
        return MIGGenerator_finishMessage(generator, worker);
    }
};

TEST_F(GeneratorTaintTest, PlainDataHasOneOctetInvertedWhileSent)
{
    ASSERT_NE(make(), nullptr);
    const Bytes before = data;
    ASSERT_EQ(sendData(), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes expected = plainMessage();
    expected[20 + 24 + TAINTED] = static_cast<uint8_t>(~expected[20 + 24 + TAINTED]);
    EXPECT_EQ(hex(port.messages[0]), hex(expected));
    EXPECT_EQ(data, before) << "the caller's data is put back after the send";
    /* Only DATA to all readers is tainted. */
    ASSERT_EQ(sendData(READER_A), 1);
    EXPECT_EQ(Bytes(port.messages[1].end() - 16, port.messages[1].end()), data);
}

TEST_F(GeneratorTaintTest, WarningOncePerSwitchOn)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(sendData(), 1);
    ASSERT_EQ(sendData(), 1);
    EXPECT_EQ(countOf("taint_data"), 1u) << "one warning while it stays on";
    security.taintData = 0;
    ASSERT_EQ(sendData(), 1);
    EXPECT_EQ(Bytes(port.messages.back().end() - 16, port.messages.back().end()), data) << "off: untouched";
    security.taintData = 1;
    ASSERT_EQ(sendData(), 1);
    EXPECT_EQ(countOf("taint_data"), 2u) << "switched on again: warned again";
}

TEST_F(GeneratorTaintTest, ProtectedSubmessageIsTaintedInItsCiphertext)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.protectSubmessages = 1;
    assertRemotes(1);
    ASSERT_EQ(sendData(), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes plain;
    std::vector<std::vector<uint32_t>> keys;
    bool macOk = true;
    ASSERT_TRUE(si::decodeSubmessages(port.messages[0], 20, &plain, &keys, &macOk));
    EXPECT_FALSE(macOk) << "the receiver's check fails";
    Bytes expected = plainMessage();
    expected[20 + 24 + TAINTED] = static_cast<uint8_t>(~expected[20 + 24 + TAINTED]);
    EXPECT_EQ(hex(plain), hex(expected));
}

TEST_F(GeneratorTaintTest, ProtectedMessageIsTaintedInItsCiphertext)
{
    ASSERT_NE(makeSecure(), nullptr);
    security.messageProtectionKind = 1;
    ASSERT_EQ(sendData(), 1);
    ASSERT_EQ(port.messages.size(), 1u);
    Bytes plain;
    std::vector<uint32_t> keys;
    bool macOk = true;
    ASSERT_TRUE(si::decodeMessage(port.messages[0], &plain, &keys, &macOk));
    EXPECT_FALSE(macOk);
    Bytes expected = plainMessage();
    expected[20 + 24 + TAINTED] = static_cast<uint8_t>(~expected[20 + 24 + TAINTED]);
    EXPECT_EQ(hex(plain), hex(expected));
    /* Without taint the same message decodes with a good MAC. */
    security.taintData = 0;
    ASSERT_EQ(sendData(), 1);
    ASSERT_TRUE(si::decodeMessage(port.messages[1], &plain, &keys, &macOk));
    EXPECT_TRUE(macOk);
    EXPECT_EQ(plain, plainMessage());
}

} // namespace
