/* An outside judge of the wire forms: a message built from this module's
 * primitives (header, entity ids, sequence numbers, sequence-number and
 * fragment-number sets, in both byte orders) is written to a capture file
 * and read back by tshark's RTPS dissector. Skipped where tshark is not
 * installed (scripts/setup.sh installs it). */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/RtpsTestSupport.h"

using rtpstest::Bytes;

namespace {

// Builds one RTPS message, wraps it in a capture file, lets tshark decode it and searches the
// decoded text. The message holds the same three submessages in little-endian and then big-endian
// order, so the expected counts are multiples of two. The helpers append to a growing byte vector,
// and the submessage sizes are given by hand, so the header must agree with what is appended after
// it. Looking for the tool comes first, because without it the decoded text would simply be empty.
bool haveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

/* Appends through a stream of the given order over the tail of `out`. */
template <typename Write>
void put(Bytes &out, size_t size, bool little, Write write)
{
    // The stream has exactly the expected size and the offset is checked too, so a writer that
    // emits fewer octets is noticed. A failed ASSERT leaves only this function; the caller goes on
    // with a message that lacks this piece.
    rtpstest::StreamOver s(size, little, 0);
    ASSERT_EQ(write(&s.stream), 1);
    ASSERT_EQ(s.offset(), size);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
}

void entityIds(Bytes &out, bool little)
{
    const MIGRtpsHostId reader = 0x000001C7, writer = 0x000001C2;
    put(out, 4, little, [&](ORXCdrStream *s) { return MIGRtpsHostId_serialize(&reader, s); });
    put(out, 4, little, [&](ORXCdrStream *s) { return MIGRtpsHostId_serialize(&writer, s); });
}

void submessageHeader(Bytes &out, uint8_t id, bool little, uint32_t size)
{
    out.push_back(id);
    out.push_back(little ? MIG_RTPS_FLAG_E : 0);
    // size includes the header, but the length field counts only what follows it, so the header
    // size is taken off.
    rtpstest::append16(out, static_cast<uint16_t>(size - MIG_RTPS_SUBMESSAGE_HEADER_SIZE), little);
}

void set(Bytes &out, const MIGRtpsBitmap &b, bool little, bool fragment)
{
    char wire[64];
    // The last argument is a big-endian flag, the reverse of little. The result is the number of
    // octets written, and only those are appended.
    const uint32_t n = fragment ? MIGRtpsFragmentBitmap_serialize(&b, wire, sizeof wire, little ? 0 : 1)
                                : MIGRtpsBitmap_serialize(&b, wire, sizeof wire, little ? 0 : 1);
    ASSERT_GT(n, 0u);
    out.insert(out.end(), wire, wire + n);
}

Bytes message()
{
    Bytes m = {'R',
               'T',
               'P',
               'S',
               MIG_RTPS_PROTOCOL_VERSION_MAJOR,
               MIG_RTPS_PROTOCOL_VERSION_MINOR,
               MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN),
               MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN)};
    const MIGRtpsHostId prefix[3] = {0x01020304, 0x05060708, 0x090A0B0C};
    // The order passed here makes no difference, since host ids are big-endian in either kind of
    // stream.
    for (const MIGRtpsHostId &w : prefix)
        put(m, 4, true, [&](ORXCdrStream *s) { return MIGRtpsHostId_serialize(&w, s); });

    // 33 bits need two words. Bits count from the high end, so 0x80000001 sets the 1st and 32nd
    // and 0x80000000 the 33rd, which prints as 1, thirty zeros and 11.
    const MIGRtpsBitmap acked = rtpstest::bitmap({0, 5}, 33, {0x80000001u, 0x80000000u});
    const MIGRtpsBitmap fragments = rtpstest::bitmap({0, 5}, 2, {0xC0000000u});
    const MIGRtpsBitmap gapList = rtpstest::bitmap({0, 10}, 0, {});
    // High half 1 and low half 2 make 2^32 + 2 = 4294967298, the value expected in the text, so
    // swapped halves would show.
    const VRAKSequenceNumber writerSn = {1, 2}, gapStart = {0, 3};
    for (bool little : {true, false}) {
        // The base size leaves out the bitmap words: two words add 8 here, one adds 4 for
        // NACK_FRAG, and the empty GAP set adds none.
        submessageHeader(m, MIG_RTPS_ACK, little, MIG_RTPS_ACKNACK_BASE_SIZE + 8);
        entityIds(m, little);
        set(m, acked, little, false);
        rtpstest::append32(m, 7, little);

        submessageHeader(m, MIG_RTPS_NACK_FRAG, little, MIG_RTPS_NACK_FRAG_BASE_SIZE + 4);
        entityIds(m, little);
        put(m, 8, little, [&](ORXCdrStream *s) { return MIGRtps_serializeSequenceNumber(nullptr, &writerSn, s); });
        set(m, fragments, little, true);
        rtpstest::append32(m, 9, little);

        submessageHeader(m, MIG_RTPS_GAP, little, MIG_RTPS_GAP_BASE_SIZE);
        entityIds(m, little);
        put(m, 8, little, [&](ORXCdrStream *s) { return MIGRtps_serializeSequenceNumber(nullptr, &gapStart, s); });
        set(m, gapList, little, false);
    }
    return m;
}

/* A capture of one IPv4 UDP datagram (link type 228: raw IPv4). */
std::string writeCapture(const Bytes &payload)
{
    Bytes file;
    // The file and record headers are little-endian, which a reader learns from this first word.
    // The IP and UDP headers inside the packet are big-endian whatever the file uses.
    rtpstest::append32(file, 0xA1B2C3D4u, true);
    rtpstest::append16(file, 2, true);
    rtpstest::append16(file, 4, true);
    rtpstest::append32(file, 0, true);
    rtpstest::append32(file, 0, true);
    rtpstest::append32(file, 65535, true);
    rtpstest::append32(file, 228, true);
    Bytes ip = {0x45, 0};
    // 28 is 20 octets of IPv4 header plus 8 of UDP. The UDP length further down leaves out the
    // IPv4 part, so it adds only 8.
    rtpstest::append16(ip, static_cast<uint16_t>(28 + payload.size()), false);
    const uint8_t rest[] = {0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    ip.insert(ip.end(), rest, rest + sizeof rest);
    rtpstest::append16(ip, 7411, false);
    rtpstest::append16(ip, 7410, false);
    rtpstest::append16(ip, static_cast<uint16_t>(8 + payload.size()), false);
    // A UDP checksum of zero means none was computed, which IPv4 allows.
    rtpstest::append16(ip, 0, false);
    ip.insert(ip.end(), payload.begin(), payload.end());
    // The record header is two zero time words and then the captured and original lengths, which
    // are equal because nothing was cut off.
    for (int i = 0; i < 2; ++i) rtpstest::append32(file, 0, true);
    rtpstest::append32(file, static_cast<uint32_t>(ip.size()), true);
    rtpstest::append32(file, static_cast<uint32_t>(ip.size()), true);
    file.insert(file.end(), ip.begin(), ip.end());

    // mkstemp writes the unique name into this array, so it has to be writable. The file stays on
    // disk until the caller unlinks it.
    char path[] = "/tmp/rtps_wire_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    return path;
}

std::string dissect(const std::string &path)
{
    std::string out;
    // Error output is dropped so that only the decoded text is searched. If the tool cannot read
    // the file, the text lacks the protocol name and the first assertion of the test fails.
    FILE *p = popen(("tshark -r " + path + " -V 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    pclose(p);
    return out;
}

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RtpsWireDissector, SetsAndEntityIdsInBothOrders)
{
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeCapture(message());
    const std::string text = dissect(path);
    // The file is removed before the first assertion, so a failure does not leave it behind.
    unlink(path.c_str());
    ASSERT_NE(text.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << text;
    // tshark prints the vendor octets in decimal, and 197 is 0xC5.
    EXPECT_NE(text.find("vendorId: 01.197"), std::string::npos) << text;
    EXPECT_NE(text.find("guidPrefix: 0102030405060708090a0b0c"), std::string::npos);
    /* Each submessage twice, once per byte order, read the same. */
    EXPECT_EQ(countOf(text, "bitmap: 100000000000000000000000000000011\n"), 2u) << text;
    EXPECT_EQ(countOf(text, "numBits: 33\n"), 2u);
    // The reader id appears in three submessages for each of two byte orders, which makes six.
    EXPECT_EQ(countOf(text, "(0x000001c7)"), 6u) << "entity ids are big-endian in either order";
    EXPECT_EQ(countOf(text, "writerSN: 4294967298\n"), 2u);
    EXPECT_EQ(countOf(text, "submessageId: NACK_FRAG (0x12)"), 2u);
    EXPECT_EQ(countOf(text, "submessageId: GAP (0x08)"), 2u);
    EXPECT_EQ(countOf(text, "gapStart: 3\n"), 2u) << text;
    // Any complaint by the dissector fails the test, even when the values searched above were
    // found.
    EXPECT_EQ(text.find("Expert Info"), std::string::npos) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
}

} // namespace
