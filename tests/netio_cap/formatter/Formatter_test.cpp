/* The pcap formatter: the file (new and owner-only, exact header), the
 * RTPS frame layout, the loss record, and the strip transform over
 * well-formed and malformed messages. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <string>

#include "netio_cap/CaptureTestSupport.h"
#include "netio_cap/NetioCapLog.h"
#include "netio_cap/formatter/Formatter.h"
#include "osapi/utility/Time.h"
#include "support/LogFixture.h"
#include "transport/common/Transport.h"

namespace {

using captest::Bytes;
using captest::Gather;

constexpr uint32_t USER_WRITER = 0x00000102u;    /* kind 0x02: user writer with key */
constexpr uint32_t BUILTIN_WRITER = 0x000100C2u; /* participant announcements */

/* The log fixture with capture's warnings on. */
class CaptureLogFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXNetioCapLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }
};

class CaptureFileTest : public CaptureLogFixture {
protected:
    void SetUp() override
    {
        CaptureLogFixture::SetUp();
        char pattern[] = "/tmp/netiocapXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const char *name : {"/c.pcap", "/link.pcap", "/target"}) {
            unlink((dir_ + name).c_str());
        }
        rmdir(dir_.c_str());
        CaptureLogFixture::TearDown();
    }
    std::string dir_;
};

TEST_F(CaptureFileTest, NewFileIsOwnerOnlyWithTheExactHeader)
{
    FILE *file = nullptr;
    ASSERT_EQ(ORXNetioCapPcapFormatter_initializeFile(&file, (dir_ + "/c").c_str()), 1);
    ORXNetioCapPcapFormatter_closeFile(file);
    const Bytes expected = {0xa1, 0xb2, 0xc3, 0xd4, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0x00, 0x00, 0x00, 0xfc};
    EXPECT_EQ(captest::readFile(dir_ + "/c.pcap"), expected);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/c.pcap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CaptureFileTest, ExistingFileOrLinkIsRefusedAndLeftAlone)
{
    FILE *existing = fopen((dir_ + "/c.pcap").c_str(), "wb");
    ASSERT_NE(existing, nullptr);
    fputs("keep", existing);
    fclose(existing);
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), (dir_ + "/link.pcap").c_str()), 0);
    for (const char *prefix : {"/c", "/link"}) {
        FILE *file = reinterpret_cast<FILE *>(1);
        EXPECT_EQ(ORXNetioCapPcapFormatter_initializeFile(&file, (dir_ + prefix).c_str()), 0) << prefix;
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(captest::readFile(dir_ + "/c.pcap"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_NE(access((dir_ + "/target").c_str(), F_OK), 0) << "the link was followed";
    EXPECT_TRUE(logtest::logged("Failed to open file"));
}

TEST_F(CaptureFileTest, OverlongPrefixIsRefused)
{
    const std::string prefix = dir_ + "/" + std::string(ORX_NETIO_CAP_FILE_NAME_MAX, 'x');
    FILE *file = nullptr;
    EXPECT_EQ(ORXNetioCapPcapFormatter_initializeFile(&file, prefix.c_str()), 0);
    EXPECT_TRUE(logtest::logged("could not construct file name"));
}

/* Losses before frames 9 (after 5) and 10 (none): one record 6..8. */
TEST_F(CaptureFileTest, LossRecordCoversTheGap)
{
    FILE *file = nullptr;
    ASSERT_EQ(ORXNetioCapPcapFormatter_initializeFile(&file, (dir_ + "/c").c_str()), 1);
    int64_t expected = 5;
    EXPECT_EQ(ORXNetioCapPcapFormatter_writeLossInfoFrame(&expected, 5, file), 1);
    EXPECT_EQ(expected, 6);
    EXPECT_EQ(ORXNetioCapPcapFormatter_writeLossInfoFrame(&expected, 9, file), 1);
    EXPECT_EQ(expected, 10);
    EXPECT_EQ(ORXNetioCapPcapFormatter_writeLossInfoFrame(&expected, 10, file), 1);
    ORXNetioCapPcapFormatter_closeFile(file);
    std::vector<captest::Record> records;
    ASSERT_TRUE(captest::readPcap(captest::readFile(dir_ + "/c.pcap"), records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].seconds, 0u);
    ASSERT_EQ(records[0].packet.size(), (size_t)ORX_NETIO_CAP_LOSS_PACKET_SIZE);
    captest::Packet packet;
    ASSERT_TRUE(captest::parsePacket(records[0].packet, packet));
    EXPECT_EQ(packet.kind, 0x02);
    const Bytes range = {0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 8};
    ASSERT_NE(packet.param(0x0001), nullptr);
    EXPECT_EQ(*packet.param(0x0001), range);
    EXPECT_TRUE(logtest::logged("3 buffers were lost"));
}

class RtpsFrameTest : public CaptureLogFixture {
protected:
    void SetUp() override
    {
        CaptureLogFixture::SetUp();
        memset(&info_, 0, sizeof(info_));
        info_.transport_classid = 1;
        info_.source_address.network_ordered_value[12] = 127;
        info_.source_address.network_ordered_value[15] = 1;
        info_.destination_address.network_ordered_value[15] = 2;
        info_.source_port = 7400;
        info_.destination_port = 7411;
    }

    /* Formats message and parses the frame back. */
    bool frame(Bytes &message, int32_t kind, captest::Packet &packet, const ORXNetioCapGatherList *decoded = nullptr,
               const ORXNetioCapGatherList *submessages = nullptr, int32_t stripMode = 0)
    {
        Gather gather(message);
        frame_.assign(4096, 0xEE);
        const int64_t sequenceNumber = 42;
        memcpy(frame_.data(), &sequenceNumber, sizeof(sequenceNumber));
        const ORXNtpTime time = {1700000000, 0x80000000u};
        if (!ORXNetioCapPcapFormatter_getRtpsFrame(reinterpret_cast<char *>(frame_.data()), (int32_t)frame_.size(),
                                                   &gather.list, decoded, submessages, &time, &info_, PREFIX, stripMode,
                                                   kind)) {
            return false;
        }
        int32_t length;
        memcpy(&length, frame_.data() + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, sizeof(length));
        const uint8_t *record = frame_.data() + ORX_NETIO_CAP_FRAME_OFFSET_RECORD;
        EXPECT_EQ(captest::be32(record), 1700000000u);
        EXPECT_EQ(captest::be32(record + 4), 500000u);
        EXPECT_EQ(captest::be32(record + 8) + 16, (uint32_t)length);
        packet = captest::Packet{};
        return captest::parsePacket(Bytes(record + 16, record + length), packet);
    }

    static constexpr uint32_t PREFIX[3] = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    ZEPH_Transport_CaptureInfo info_;
    Bytes frame_;
};

TEST_F(RtpsFrameTest, OutboundFrameCarriesEveryField)
{
    Bytes message = captest::concat({captest::rtpsHeader(), captest::data(false, USER_WRITER, 0, 1, {1, 2, 3, 4})});
    captest::Packet packet;
    ASSERT_TRUE(frame(message, ORX_NETIO_CAP_FRAME_KIND_OUTBOUND, packet)) << logtest::allLogged();
    EXPECT_EQ(packet.kind, 0x01);
    const std::vector<uint16_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xC0};
    ASSERT_EQ(packet.params.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(packet.params[i].first, ids[i]);
    }
    EXPECT_EQ(*packet.param(1), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(*packet.param(2), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(*packet.param(3), (Bytes{0, 0, 0, 0, 0, 0, 0, 42}));
    EXPECT_EQ(packet.param(4)->at(12), 127);
    EXPECT_EQ(*packet.param(5), (Bytes{0, 0, 0x1C, 0xE8}));
    EXPECT_EQ(packet.param(7)->size(), 0u) << "extra port 0 gives an empty parameter";
    EXPECT_EQ(*packet.param(8), (Bytes{0, 0, 0x1C, 0xF3}));
    EXPECT_EQ(*packet.param(9), (Bytes{0}));
    EXPECT_EQ(*packet.param(0xC0), message);
    EXPECT_EQ(packet.trailer, Bytes(8, 0)) << "no decoded message, no submessages: eight zero octets";
}

TEST_F(RtpsFrameTest, InboundFrameWithExtraPortAndProcessedLists)
{
    info_.extra = 9;
    Bytes message = captest::concat({captest::rtpsHeader(), captest::data(true, USER_WRITER, 0, 1, {1, 2, 3, 4})});
    Bytes decoded = message;
    Gather decodedGather(decoded, {7});
    Bytes subs = captest::data(true, USER_WRITER, 0, 1, {5, 6, 7, 8});
    Gather subsGather(subs);
    captest::Packet packet;
    ASSERT_TRUE(frame(message, ORX_NETIO_CAP_FRAME_KIND_INBOUND, packet, &decodedGather.list, &subsGather.list));
    EXPECT_EQ(*packet.param(7), (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(*packet.param(9), (Bytes{1}));
    EXPECT_EQ(*packet.param(0xC1), decoded);
    EXPECT_EQ(*packet.param(0xC2), subs);
    EXPECT_TRUE(packet.trailer.empty());
}

TEST_F(RtpsFrameTest, OversizedAndUndersizedFramesFail)
{
    Bytes big(ORX_NETIO_CAP_FRAME_SIZE_MAX, 0);
    captest::Packet packet;
    EXPECT_FALSE(frame(big, ORX_NETIO_CAP_FRAME_KIND_OUTBOUND, packet));
    EXPECT_TRUE(logtest::logged("buffer to save is longer than expected maximum"));
    int32_t length;
    memcpy(&length, frame_.data() + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, sizeof(length));
    EXPECT_EQ(length, -1);
    /* A message that does not fit the frame it was given. */
    Bytes message(5000, 0x42);
    EXPECT_FALSE(frame(message, ORX_NETIO_CAP_FRAME_KIND_OUTBOUND, packet));
    EXPECT_TRUE(logtest::logged("RTPS message to RTPS frame"));
}

/* ---- Strip transform ------------------------------------------------------ */

struct StripCase {
    const char *name;
    Bytes message;
    int32_t stripMode;
    bool ok;
    Bytes expected; /* when ok */
    std::vector<size_t> cuts;
};

Bytes strippedData(bool little, uint32_t writerId, int32_t high, uint32_t low)
{
    Bytes body;
    captest::put16(body, 0, little);
    captest::put16(body, 16, little);
    captest::putId(body, 0);
    captest::putId(body, writerId);
    captest::put32(body, (uint32_t)high, little);
    captest::put32(body, low, little);
    captest::put32(body, 0, little);
    return captest::submessage(0x15, (uint8_t)((little ? 1 : 0) | 0x04), body);
}

std::vector<StripCase> stripCases()
{
    using captest::concat;
    using captest::data;
    using captest::rtpsHeader;
    using captest::submessage;
    const Bytes payload(40, 0xAB);
    const Bytes userBe = data(false, USER_WRITER, 0x01020304, 0x05060708u, payload);
    const Bytes userLe = data(true, USER_WRITER, 0x01020304, 0x05060708u, payload);
    const Bytes builtinBe = data(false, BUILTIN_WRITER, 0, 1, payload);
    const Bytes secBody = submessage(0x30, 0x00, Bytes(24, 0xCD));
    const Bytes secBodyStripped = submessage(0x30, 0x00, Bytes(4, 0));
    const Bytes heartbeat = submessage(0x07, 0x01, Bytes(28, 0x11));
    Bytes fragBody;
    captest::put16(fragBody, 0, false);
    captest::put16(fragBody, 28, false);
    captest::putId(fragBody, 0);
    captest::putId(fragBody, USER_WRITER);
    captest::put32(fragBody, 0, false);
    captest::put32(fragBody, 3, false);
    captest::put32(fragBody, 1, false);  /* fragmentStartingNum */
    captest::put16(fragBody, 1, false);  /* fragmentsInSubmessage */
    captest::put16(fragBody, 40, false); /* fragmentSize */
    captest::put32(fragBody, 80, false); /* sampleSize */
    Bytes fragStrippedBody = fragBody;
    fragBody.insert(fragBody.end(), payload.begin(), payload.end());
    const Bytes frag = submessage(0x16, 0x00, fragBody);
    const Bytes fragStripped = submessage(0x16, 0x00, fragStrippedBody);
    Bytes batchBody(52, 0);
    batchBody[3] = 32;    /* octetsToInlineQos */
    batchBody[11] = 0x02; /* writerId kind */
    batchBody[19] = 7;    /* batch sequence number */
    Bytes batchStripped = submessage(0x18, 0x00, batchBody);
    batchBody.insert(batchBody.end(), payload.begin(), payload.end());
    const Bytes batch = submessage(0x18, 0x00, batchBody);
    const Bytes padZero = submessage(0x01, 0x00, {}, 0);
    Bytes tooLong = concat({rtpsHeader(), submessage(0x07, 0x00, Bytes(8, 0), 200)});
    const Bytes message = concat({rtpsHeader(), heartbeat, userBe, secBody});
    return {
        {"ModeZeroCopiesWhole", message, 0, true, message, {3, 30}},
        {"UserDataBigEndianStrippedWithFullSequenceNumber",
         concat({rtpsHeader(), userBe}),
         1,
         true,
         concat({rtpsHeader(), strippedData(false, USER_WRITER, 0x01020304, 0x05060708u)}),
         {22, 41}},
        {"UserDataLittleEndianStripped",
         concat({rtpsHeader(), userLe}),
         1,
         true,
         concat({rtpsHeader(), strippedData(true, USER_WRITER, 0x01020304, 0x05060708u)}),
         {}},
        {"BuiltinWriterDataKeptWhole",
         concat({rtpsHeader(), builtinBe}),
         1,
         true,
         concat({rtpsHeader(), builtinBe}),
         {}},
        {"DataFragKeepsItsNumbering", concat({rtpsHeader(), frag}), 1, true, concat({rtpsHeader(), fragStripped}), {}},
        {"DataBatchStripped", concat({rtpsHeader(), batch}), 1, true, concat({rtpsHeader(), batchStripped}), {}},
        {"SecureBodyStrippedOnlyByItsBit",
         concat({rtpsHeader(), heartbeat, userBe, secBody}),
         2,
         true,
         concat({rtpsHeader(), heartbeat, userBe, secBodyStripped}),
         {}},
        {"BothBits",
         message,
         3,
         true,
         concat({rtpsHeader(), heartbeat, strippedData(false, USER_WRITER, 0x01020304, 0x05060708u), secBodyStripped}),
         {}},
        {"EmptyPadDoesNotSwallowTheRest",
         concat({rtpsHeader(), padZero, userBe}),
         1,
         true,
         concat({rtpsHeader(), padZero, strippedData(false, USER_WRITER, 0x01020304, 0x05060708u)}),
         {}},
        {"LengthPastTheInputFails", tooLong, 1, false, {}, {}},
        {"ZeroIdFails", concat({rtpsHeader(), submessage(0x00, 0x00, Bytes(4, 0))}), 1, false, {}, {}},
        {"TruncatedSubmessageHeaderFails", concat({rtpsHeader(), Bytes{0x07, 0x00}}), 1, false, {}, {}},
        {"ShortHeaderFails", Bytes{'R', 'T', 'P', 'S', 2, 5}, 1, false, {}, {}},
    };
}

class StripTest : public CaptureLogFixture, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripTest, Transforms)
{
    StripCase c = GetParam();
    Gather gather(c.message, c.cuts);
    Bytes out(c.message.size() + 16, 0xEE);
    int32_t length = -1;
    const int32_t ok = ORXNetioCapFormatterTransformations_stripUserDataAndCopy(
        reinterpret_cast<char *>(out.data()), (int32_t)out.size(), &length, c.stripMode, &gather.list);
    ASSERT_EQ(ok, c.ok ? 1 : 0) << logtest::allLogged();
    if (c.ok) {
        out.resize((size_t)length);
        EXPECT_EQ(out, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StripTest, ::testing::ValuesIn(stripCases()),
                         [](const ::testing::TestParamInfo<StripCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* The output never ends inside a submessage: one that does not fit the
 * room left ends the copy before it. */
TEST_F(RtpsFrameTest, StripStopsBeforeASubmessageThatDoesNotFit)
{
    Bytes message = captest::concat({captest::rtpsHeader(), captest::submessage(0x07, 0, Bytes(28, 1)),
                                     captest::data(false, USER_WRITER, 0, 1, Bytes(8, 0xAB))});
    Gather gather(message);
    Bytes out(20 + 32 + 10, 0xEE);
    int32_t length = -1;
    ASSERT_EQ(ORXNetioCapFormatterTransformations_stripUserDataAndCopy(reinterpret_cast<char *>(out.data()),
                                                                       (int32_t)out.size(), &length, 2, &gather.list),
              1);
    EXPECT_EQ(length, 52);
    EXPECT_EQ(out[52], 0xEE);
}

TEST(GatherCopyTest, CopiesAcrossBuffersAndRefusesRangesPastTheEnd)
{
    Bytes message = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Gather gather(message, {2, 2, 5});
    char out[9] = {0};
    ASSERT_EQ(ORXNetioCapFormatterTransformations_copyFromGatherBuffer(out, &gather.list, 1, 6), 1);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ORXNetioCapFormatterTransformations_copyFromGatherBuffer(out, &gather.list, 0, 0), 1);
    EXPECT_EQ(ORXNetioCapFormatterTransformations_copyFromGatherBuffer(out, &gather.list, 9, 1), 0);
    EXPECT_EQ(ORXNetioCapFormatterTransformations_copyFromGatherBuffer(out, &gather.list, 5, 5), 0);
    gather.buffers[2].pointer = nullptr;
    EXPECT_EQ(ORXNetioCapFormatterTransformations_copyFromGatherBuffer(out, &gather.list, 0, 9), 0);
}

} // namespace
