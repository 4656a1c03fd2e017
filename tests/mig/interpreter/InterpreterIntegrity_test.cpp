/* Message integrity and protected content: the checksums the generator
 * writes are verified (and wrong ones counted), protected submessages and
 * messages decode through the security stand-in's decoder, and protected
 * sources cannot be changed by INFO_SRC. */
#include <gtest/gtest.h>

#include <string>

#include "mig/interpreter/InterpreterTestSupport.h"
#include "support/SecurityStandIn.h"

using namespace interptest;
using gentest::LOCAL_PREFIX;
namespace si = securitystandin;

namespace {

const VRAKSequenceNumber SN1 = {0, 1}, SN5 = {0, 5};

void enableWarnings()
{
    ORXLog_printMask[ORX_LOG_INDEX_WARNING] = ORX_LOG_FORMAT_MASK_ALL;
    ORXLog_printMask[ORX_LOG_INDEX_REMOTE] = ORX_LOG_FORMAT_MASK_ALL;
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING | ORX_LOG_BIT_REMOTE;
    MIGLog_g_submoduleMask = 0xFFFFFFFFu;
}

/* ---- Checksums --------------------------------------------------------------------------- */

struct ChecksumCase {
    const char *name;
    int32_t kind;
    int32_t endianness;
    int32_t withLength;
};

class ChecksumTest : public InterpreterFixture, public ::testing::WithParamInterface<ChecksumCase> {
protected:
    Bytes generateHeartbeats()
    {
        MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
        p.checksumEnabled = 1;
        p.checksumKind = GetParam().kind;
        p.enableMessageLengthHeaderExtension = GetParam().withLength;
        EXPECT_NE(make(&p), nullptr);
        EXPECT_EQ(begin(GetParam().endianness), 1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                                MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3 + i)),
                                                worker),
                      1);
        }
        EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        return port.messages.empty() ? Bytes{} : port.messages.back();
    }

    void makeVerifying(int32_t verify)
    {
        MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
        p.checksumVerificationEnabled = verify;
        ASSERT_NE(makeInterpreter(&p), nullptr);
        ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    }
};

TEST_P(ChecksumTest, GoodPassesWrongIsCountedAndDropsTheMessage)
{
    const Bytes good = generateHeartbeats();
    ASSERT_FALSE(good.empty());
    makeVerifying(1);
    parse(good);
    EXPECT_EQ(recorder.seen.size(), 2u) << gentest::hex(good);
    MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.checksumErrorCount, 0u);
    EXPECT_EQ(s.messageCount, 1u);

    Bytes wrong = good;
    wrong.back() ^= 0x40; /* the last heartbeat's count */
    recorder.seen.clear();
    interpreterClock.now = ORXNtpTime{6000, 0x1234u};
    parse(wrong);
    s = stats(1);
    EXPECT_EQ(s.checksumErrorCount, 1u);
    EXPECT_EQ(s.checksumErrorCountChange, 1u);
    EXPECT_EQ(s.lastChecksumErrorTime.sec, 6000);
    EXPECT_EQ(s.lastChecksumErrorTime.frac, 0x1234u);
    EXPECT_EQ(s.messageCount, 1u) << "a dropped message is not counted";
    EXPECT_TRUE(recorder.seen.empty()) << "nothing after the checksum is dispatched";
    s = stats();
    EXPECT_EQ(s.checksumErrorCountChange, 0u) << "cleared by the read with reset";
    EXPECT_EQ(s.checksumErrorCount, 1u);

    makeVerifying(0);
    recorder.seen.clear();
    parse(wrong);
    EXPECT_EQ(recorder.seen.size(), 2u) << "without verification the message is interpreted in full";
    EXPECT_EQ(stats().checksumErrorCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChecksumTest,
    ::testing::Values(ChecksumCase{"Crc32cLittle", MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 1, 0},
                      ChecksumCase{"Crc32cBig", MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 0, 0},
                      ChecksumCase{"Crc32cWithLength", MIG_GENERATOR_CHECKSUM_KIND_CRC32C, 1, 1},
                      ChecksumCase{"Md5Little", MIG_GENERATOR_CHECKSUM_KIND_MD5, 1, 0},
                      ChecksumCase{"Md5BigWithLength", MIG_GENERATOR_CHECKSUM_KIND_MD5, 0, 1},
                      ChecksumCase{"Crc32SubmessageLittle", MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE, 1, 0},
                      ChecksumCase{"Crc32SubmessageBig", MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE, 0, 0}),
    [](const ::testing::TestParamInfo<ChecksumCase> &i) { return std::string(i.param.name); });

class IntegrityTest : public InterpreterFixture {};

TEST_F(IntegrityTest, MessageLengthNotPastTheChecksumIsALengthFailure)
{
    MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
    p.checksumVerificationEnabled = 1;
    ASSERT_NE(makeInterpreter(&p), nullptr);
    /* Header extension with message length 32 and a CRC-32C field ending at 32. */
    Bytes m = header();
    gentest::putHeader(m, MIG_RTPS_HEADER_EXTENSION, 0x23, 8, true);
    gentest::put32(m, 32, true);
    gentest::put32(m, 0, true);
    parse(m);
    const MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.invalidMessageLengthCount, 1u);
    EXPECT_EQ(s.checksumErrorCount, 0u);
    EXPECT_EQ(s.messageCount, 0u);

    /* The CRC32 submessage's length field beyond the message. */
    Bytes crc = header();
    gentest::putHeader(crc, MIG_RTPS_CRC32, 1, 8, true);
    gentest::put32(crc, 1000, true);
    gentest::put32(crc, 0, true);
    parse(crc);
    EXPECT_EQ(stats().malformedSubmessageCount, 1u);
    EXPECT_EQ(stats().checksumErrorCount, 0u);
}

/* ---- Protected content --------------------------------------------------------------------- */

class SecureTest : public InterpreterFixture {
protected:
    si::StandIn standIn;
    si::Decoder decoder;
    MIGGeneratorSecurityProperty security;
    uint32_t submessageKey = 100, messageKey = 200;
    MIGGeneratorSecurityNode submessageNode{}, messageNode{};
    MIGGeneratorSecurityRemoteEndpoint remote{};

    void SetUp() override
    {
        InterpreterFixture::SetUp();
        enableWarnings();
        MIGGeneratorSecurityProperty_initialize(&security);
        submessageNode.handle = &submessageKey;
        messageNode.handle = &messageKey;
        remote.submessageNode = &submessageNode;
        remote.messageNode = &messageNode;
        MIGGeneratorSecurityProperty_assertRemoteEndpoint(&security, &remote);
    }

    Bytes generateProtected(bool submessages, bool message)
    {
        MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
        p.securityEncoder = &standIn.encoder;
        p.submessageProtectionEnabled = 1;
        p.messageProtectionEnabled = 1;
        p.submessageProtectionOverhead = 64;
        p.messageProtectionOverheadBase = 100;
        p.messageProtectionOverhead = 80;
        EXPECT_NE(make(&p), nullptr);
        security.protectSubmessages = submessages ? 1 : 0;
        security.protectMessageWithReceiverMacs = message ? 1 : 0;
        security.messageProtectionKind = message ? 1 : 0;
        EXPECT_EQ(begin(-1, &security, 1), 1);
        EXPECT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, &remote,
                                            MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3)), worker),
                  1);
        EXPECT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        return port.messages.empty() ? Bytes{} : port.messages.back();
    }

    void makeSecure(int32_t axk = 0, int32_t psk = 0)
    {
        MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
        p.securityEnabled = 1;
        p.securityDecoder = &decoder.decoder;
        p.isRtpsAxkProtected = axk;
        p.isRtpsPskProtected = psk;
        ASSERT_NE(makeInterpreter(&p), nullptr);
        ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    }

    /* A whole message protected the way the stand-in protects one, around
     * the plain submessages given. */
    static Bytes protectWhole(const Bytes &plainSubmessages)
    {
        std::vector<uint32_t> area(8192);
        Bytes head = header();
        std::memcpy(area.data(), head.data(), head.size());
        VRAKBuffer out = {static_cast<int32_t>(head.size()), reinterpret_cast<char *>(area.data())};
        Bytes prefixBody;
        gentest::put32(prefixBody, static_cast<uint32_t>(plainSubmessages.size()), true);
        gentest::put32(prefixBody, 0, true);
        EXPECT_TRUE(si::StandIn::put(&out, 32768, MIG_RTPS_SECURE_RTPS_PREFIX, prefixBody, plainSubmessages,
                                     si::MESSAGE_KEY, si::fnv(plainSubmessages, {}), true));
        const uint8_t *b = reinterpret_cast<const uint8_t *>(area.data());
        return Bytes(b, b + out.length);
    }
};

TEST_F(SecureTest, ProtectedSubmessageDecodesThroughTheDecoder)
{
    const Bytes m = generateProtected(true, false);
    ASSERT_FALSE(m.empty());
    makeSecure();
    parse(m);
    ASSERT_EQ(recorder.seen.size(), 1u) << gentest::hex(m);
    EXPECT_EQ(recorder.seen[0].id, MIG_RTPS_HEARTBEAT);
    EXPECT_EQ(recorder.seen[0].insideDecoded, 1);
    EXPECT_EQ(recorder.seen[0].body.size(), 20u);
    ASSERT_EQ(decoder.calls.size(), 1u);
    EXPECT_FALSE(decoder.calls[0].wholeMessage);
    EXPECT_EQ(decoder.calls[0].capacity, MIG_INTERPRETER_DECODE_BUFFER_SIZE);
    EXPECT_TRUE(samePrefix(decoder.calls[0].source, LOCAL_PREFIX));
    const MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.messageCount, 1u);
    EXPECT_EQ(s.secureSubmessageCount[MIG_RTPS_SECURE_PREFIX - MIG_RTPS_SECURE_BODY], 1u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_HEARTBEAT], 1u) << "the decoded submessage is counted";
}

TEST_F(SecureTest, ProtectedMessageAndSubmessageDecodeInTurn)
{
    const Bytes m = generateProtected(true, true);
    ASSERT_FALSE(m.empty());
    makeSecure(1, 1);
    parse(m);
    ASSERT_EQ(recorder.seen.size(), 1u) << gentest::hex(m);
    EXPECT_EQ(recorder.seen[0].insideDecoded, 1);
    ASSERT_EQ(decoder.calls.size(), 2u);
    EXPECT_TRUE(decoder.calls[0].wholeMessage);
    EXPECT_EQ(decoder.calls[0].inLength, static_cast<int32_t>(m.size()));
    EXPECT_FALSE(decoder.calls[1].wholeMessage);
    EXPECT_EQ(stats().messageCount, 1u);
}

TEST_F(SecureTest, SecondDecodedSubmessageGetsTheRemainingCapacity)
{
    MIGGeneratorProperty p = MIG_GENERATOR_PROPERTY_DEFAULT;
    p.securityEncoder = &standIn.encoder;
    p.submessageProtectionEnabled = 1;
    p.submessageProtectionOverhead = 64;
    ASSERT_NE(make(&p), nullptr);
    security.protectSubmessages = 1;
    ASSERT_EQ(begin(-1, &security, 1), 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, &remote,
                                            MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(&SN1, &SN5, 3 + i)),
                                            worker),
                  1);
    }
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    makeSecure();
    parse(port.messages.back());
    ASSERT_EQ(recorder.seen.size(), 2u);
    ASSERT_EQ(decoder.calls.size(), 2u);
    EXPECT_EQ(decoder.calls[1].capacity, MIG_INTERPRETER_DECODE_BUFFER_SIZE - 32) << "after one 32-octet HEARTBEAT";
}

TEST_F(SecureTest, DecoderFailuresDropTheMessage)
{
    const Bytes sub = generateProtected(true, false);
    const Bytes whole = generateProtected(false, true);
    ASSERT_FALSE(sub.empty());
    ASSERT_FALSE(whole.empty());
    makeSecure();
    decoder.fail = true;
    parse(sub);
    EXPECT_TRUE(logtest::logged("decode_submessage failure"));
    parse(whole);
    EXPECT_TRUE(logtest::logged("decode_rtps_message failure"));
    decoder.fail = false;
    decoder.reportBeyondCapacity = true;
    parse(sub);
    parse(whole);
    EXPECT_TRUE(recorder.seen.empty()) << "a result beyond the capacity is a failure";
    const MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.messageCount, 0u);
    EXPECT_EQ(s.malformedSubmessageCount, 0u) << "decoder failures count nothing";
}

TEST_F(SecureTest, ProtectedContentWithoutSecurityIsUnexpected)
{
    const Bytes sub = generateProtected(true, false);
    const Bytes whole = generateProtected(false, true);
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    parse(whole);
    EXPECT_TRUE(logtest::logged("received unexpected encoded rtps message"));
    parse(sub);
    EXPECT_TRUE(logtest::logged("received unexpected encoded submessage"));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(stats().messageCount, 0u);
}

TEST_F(SecureTest, MalformedGroups)
{
    makeSecure();
    struct Case {
        const char *name;
        Bytes message;
    };
    Bytes prefixOnly = cat({header(), Bytes{MIG_RTPS_SECURE_PREFIX, 1, 8, 0}, Bytes(8, 0)});
    Bytes bodyPastEnd = cat({prefixOnly, Bytes{MIG_RTPS_SECURE_BODY, 1, 64, 0}, Bytes(8, 0)});
    Bytes postfixPastEnd =
        cat({prefixOnly, Bytes{MIG_RTPS_SECURE_BODY, 1, 4, 0}, Bytes(4, 0), Bytes{MIG_RTPS_SECURE_POSTFIX, 1, 9, 0}});
    Bytes postfixHeaderCut =
        cat({prefixOnly, Bytes{MIG_RTPS_SECURE_BODY, 1, 4, 0}, Bytes(4, 0), Bytes{MIG_RTPS_SECURE_POSTFIX, 1}});
    for (const Case &c : {Case{"PrefixOnly", prefixOnly}, Case{"BodyPastEnd", bodyPastEnd},
                          Case{"PostfixPastEnd", postfixPastEnd}, Case{"PostfixHeaderCut", postfixHeaderCut}}) {
        logtest::captured().clear();
        parse(c.message);
        EXPECT_TRUE(logtest::logged("malformed secure submessage")) << c.name;
    }
    EXPECT_TRUE(decoder.calls.empty());
    EXPECT_EQ(stats().messageCount, 0u);
}

TEST_F(SecureTest, InfoSourceCannotChangeAProtectedSource)
{
    const MIGRtpsGuidPrefix other = {0x99, 0x98, 0x97};
    ASSERT_NE(makeInterpreter(), nullptr);
    /* Unprotected: INFO_SRC changes the source. */
    ASSERT_TRUE(listen(key(other, WRITER_OID, READER_OID), 4));
    parse(cat({header(), infoSrc(other), data(READER_OID, WRITER_OID)}));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(samePrefix(recorder.seen[0].source, other));

    /* In a decoded message it may only repeat the header's prefix. */
    makeSecure();
    ASSERT_TRUE(listen(key(other, WRITER_OID, READER_OID), 4));
    recorder.seen.clear();
    parse(protectWhole(cat({infoSrc(other), data(READER_OID, WRITER_OID)})));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(logtest::logged("Incorrect INFO_SRC GUID prefix"));
    EXPECT_EQ(stats().messageCount, 0u);
    parse(protectWhole(cat({infoSrc(LOCAL_PREFIX), data(READER_OID, WRITER_OID)})));
    ASSERT_EQ(recorder.seen.size(), 1u) << "the header's own prefix is accepted";
    EXPECT_EQ(recorder.seen[0].tag, 0);

    /* Where the property requires protection, an unprotected INFO_SRC may
     * not change it either. */
    makeSecure(1, 0);
    ASSERT_TRUE(listen(key(other, 0x000100C2u, 0x000100C7u), 4));
    recorder.seen.clear();
    parse(cat({header(), infoSrc(other), data(0x000100C7u, 0x000100C2u)}));
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(SecureTest, ProtectionRequiredRefusesUnencodedContent)
{
    makeSecure(1, 0);
    parse(cat({header(), data(READER_OID, WRITER_OID)}));
    EXPECT_TRUE(recorder.seen.empty()) << "axk: endpoint submessages only from a decoded message";
    EXPECT_TRUE(logtest::logged("is_rtps_axk_protected"));
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, 0x000100C2u, 0)));
    parse(cat({header(), data(0, 0x000100C2u)}));
    EXPECT_EQ(recorder.seen.size(), 1u) << "participant discovery stays readable";

    makeSecure(0, 1);
    recorder.seen.clear();
    parse(cat({header(), data(READER_OID, WRITER_OID)}));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(logtest::logged("is_rtps_psk_protected"));
    parse(protectWhole(data(READER_OID, WRITER_OID)));
    EXPECT_EQ(recorder.seen.size(), 1u) << "a decoded message passes";
}

} // namespace
