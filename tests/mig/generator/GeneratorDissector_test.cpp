/* An outside judge of the generator's messages: messages built by the
 * generator are sent over loopback with a plain UDP socket (gathered, as a
 * sender sends them) and handed to tshark's RTPS dissector, which must find
 * no malformed packet and no expert information, and must read back the
 * submessage ids, writer entity ids and sequence numbers that were written.
 *
 * Two ways in: the datagrams the receiving socket got are written to a
 * capture file and read with `tshark -r` (always, where tshark is
 * installed); and a live capture on the loopback interface with
 * `tshark -i lo`, skipped with the reason logged when this machine does not
 * let tshark capture. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mig/generator/Generator.h"
#include "mig/generator/GeneratorTestSupport.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "support/PcapTestSupport.h"

using namespace gentest;

namespace {

// The writer that the ACKNACK and NACK_FRAG are addressed to. Its prefix has to match READER's,
// since checkDissection() expects a single INFO_DST (0x0e) for all four submessages of the first
// message. Its entity id is the 0x000001c2 expected there too.
const MIGRtpsGuid WRITER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C2u};

using pcaptest::countOf;
using pcaptest::haveTshark;
using pcaptest::run;

/* A capture file of IPv4 UDP datagrams (link type 228: raw IPv4). */
std::string writeCapture(const std::vector<Bytes> &payloads, uint16_t sourcePort, uint16_t destinationPort)
{
    // The last argument of put16 and put32 selects little-endian. The capture file's own fields
    // use it throughout, led by the magic number from which a reader learns the byte order, while
    // the IP and UDP fields below are in network order.
    Bytes file;
    put32(file, 0xA1B2C3D4u, true);
    put16(file, 2, true);
    put16(file, 4, true);
    put32(file, 0, true);
    put32(file, 0, true);
    put32(file, 262144, true);
    put32(file, 228, true);
    // Each packet gets its own second as timestamp, which keeps the capture in sending order
    // without reading a clock.
    uint32_t second = 1;
    for (const Bytes &payload : payloads) {
        Bytes ip = {0x45, 0};
        // IPv4 total length: 20 of IP header, 8 of UDP header and the payload. The field has 16
        // bits, so a payload may have at most 65507 octets; SetUp() limits the messages to 8192.
        put16(ip, static_cast<uint16_t>(28 + payload.size()), false);
        const uint8_t rest[] = {0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
        ip.insert(ip.end(), rest, rest + sizeof rest);
        put16(ip, sourcePort, false);
        put16(ip, destinationPort, false);
        put16(ip, static_cast<uint16_t>(8 + payload.size()), false);
        // A UDP checksum of 0 means, over IPv4, that none was computed.
        put16(ip, 0, false);
        ip.insert(ip.end(), payload.begin(), payload.end());
        put32(file, second++, true);
        put32(file, 0, true);
        // Captured and original length are equal, as no packet is cut short.
        put32(file, static_cast<uint32_t>(ip.size()), true);
        put32(file, static_cast<uint32_t>(ip.size()), true);
        file.insert(file.end(), ip.begin(), ip.end());
    }
    char path[] = "/tmp/generator_capture_XXXXXX";
    // mkstemp creates the file and replaces the X's in path with a unique name. The caller owns
    // the file and must unlink it.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    return path;
}

// Connects the fixture's port to a real UDP socket, so that each message the generator finishes is
// both recorded in port.messages and sent over loopback to receiver. generate() produces four
// messages, receiveAll() collects datagrams, and checkDissection() compares tshark's reading with
// the values written. Both tests share that last check and differ in how the capture file comes
// about.
class GeneratorDissectorTest : public GeneratorFixture {
protected:
    // Stays -1 until the socket exists, so TearDown() closes nothing when SetUp() stops early.
    int receiver = -1;
    uint16_t receiverPort = 0;
    uint16_t senderPort = 0;

    void SetUp() override
    {
        GeneratorFixture::SetUp();
        receiver = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(receiver, 0);
        // Asks for 4 MiB, because generate() sends everything before anyone reads and the
        // datagrams wait in the kernel until then.
        const int size = 1 << 22;
        setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is 0, so the kernel picks a free one and getsockname reads it
        // back. Parallel runs therefore do not collide.
        ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr *>(&a), &length), 0);
        receiverPort = ntohs(a.sin_port);
        port.socket = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(port.socket, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The sender is bound as well, so that its source port is known and writeCapture() can put
        // it in the rebuilt UDP header.
        ASSERT_EQ(bind(port.socket, reinterpret_cast<sockaddr *>(&s), sizeof s), 0);
        // getsockname overwrites the length it is given, so it is set again before the second
        // call.
        length = sizeof s;
        ASSERT_EQ(getsockname(port.socket, reinterpret_cast<sockaddr *>(&s), &length), 0);
        senderPort = ntohs(s.sin_port);
        // Copied only after getsockname has filled in the chosen port; before that the destination
        // port would be 0.
        port.dest = a;
        // Large enough for the 2503-octet sample's three fragments and two DATA submessages to
        // share one datagram. With a smaller limit the count of four messages could change.
        port.messageSizeMax = 8192;
    }
    void TearDown() override
    {
        if (port.socket >= 0) close(port.socket);
        if (receiver >= 0) close(receiver);
        GeneratorFixture::TearDown();
    }

    /* The generator's messages: every standard submessage it writes, in both
     * byte orders, DATA with inline QoS, DATA_FRAG in several fragments with
     * padding. */
    void generate()
    {
        ASSERT_NE(make(), nullptr);
        const VRAKSequenceNumber first = {0, 1}, last = {0, 5}, gapStart = {0, 3};
        // 33 bits are one more than a 32-bit word holds, so the bitmap needs two words. The most
        // significant bit comes first: from base 6, the set bits stand for 6, 37 and 38.
        const MIGRtpsBitmap set = rtpstest::bitmap({0, 6}, 33, {0x80000001u, 0x80000000u});
        // Base 2 with two bits set stands for fragments 2 and 3.
        const MIGRtpsBitmap fragments = rtpstest::bitmap({0, 2}, 2, {0xC0000000u});
        // The same submessages go out once in each byte order, so the dissector has to read two
        // identical rows from differently encoded octets.
        for (int32_t endianness : {MIG_GENERATOR_ENDIANNESS_LITTLE, MIG_GENERATOR_ENDIANNESS_BIG}) {
            ASSERT_EQ(begin(endianness), 1);
            ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                                MIGGeneratorHeartbeat_in(gentest::normalHeartbeat(
                                                    &first, &last, 7, MIG_RTPS_HEARTBEAT_FLAG_FINAL)),
                                                worker),
                      1);
            ASSERT_EQ(MIGGenerator_addGap(generator, nullptr, &READER, WRITER_OID, nullptr,
                                          MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &set}),
                                          worker),
                      1);
            int32_t size = 0;
            ASSERT_EQ(MIGGenerator_addAck(
                          generator, &size, 0x000001C7u, &WRITER, nullptr,
                          MIGGeneratorAck_in(
                              {.flags = 0x02, .snState = &set, .count = 4, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
                          worker),
                      1);
            const VRAKSequenceNumber fragSn = {0, 9};
            ASSERT_EQ(
                MIGGenerator_addNackFrag(
                    generator, &size, 0x000001C7u, &WRITER, nullptr,
                    MIGGeneratorNackFrag_in({.flags = 0, .writerSn = &fragSn, .fragmentState = &fragments, .count = 2}),
                    worker),
                1);
            ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        }

        /* DATA with a timestamp and inline QoS (a key hash and the sentinel). */
        Bytes qos = {0x70, 0x00, 0x10, 0x00};
        for (uint8_t i = 0; i < 16; ++i) qos.push_back(i);
        qos.insert(qos.end(), {0x01, 0x00, 0x00, 0x00});
        static Bytes data = {0x00, 0x01, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
        static Bytes big;
        // 2503 octets with a fragment size of 1001 give fragments of 1001, 1001 and 501 octets.
        // Each leaves a remainder of 1 when divided by 4, so each needs 3 octets of padding.
        big.assign(2503, 0);
        // Octets 0 to 3 are the encapsulation header, here 00 01 for little-endian CDR. The loop
        // starts at 4 to leave it intact.
        big[1] = 0x01;
        for (size_t i = 4; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
        MIGGeneratorSerializedData entry, bigEntry;
        MIGGeneratorSample sample, bigSample;
        const ORXNtpTime ts = {1700000000, 0x40000000u};
        setSample(&sample, &entry, data, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q, 41, &ts, &qos);
        setSample(&bigSample, &bigEntry, big, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 42, &ts);
        bigSample.fragmentSize = 1001;
        ASSERT_EQ(begin(), 1);
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &sample, 0, worker), 1);
        // The large sample has number 42, so the second DATA takes 43 to stay distinguishable in
        // the dissected row. It goes to UNKNOWN, which makes the generator write a new INFO_DST,
        // and another when the fragments return to READER.
        sample.sn.low = 43;
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &UNKNOWN, WRITER_OID, nullptr, &sample, 0, worker), 1);
        int32_t written = 0;
        // Fragment numbers start at 1. One fragment per call gives three separate DATA_FRAG
        // submessages.
        for (int32_t f = 1; f <= 3; ++f) {
            ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                               MIGGeneratorDataFrag_in({.sample = &bigSample,
                                                                        .fragmentCount = 1,
                                                                        .firstFragmentNumber = f,
                                                                        .fragmentsWritten = &written,
                                                                        .sampleFlagsAreFragFlags = 0,
                                                                        .dataIndex = 0,
                                                                        .longForm = 0}),
                                               worker),
                      1);
        }
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        /* A big-endian DATA in a little-endian message, and INFO_SRC. */
        ASSERT_EQ(begin(), 1);
        uint8_t address[16] = {0};
        // An IPv4 address sits in the last 4 of the 16 octets with zeros before it, here
        // 127.0.0.1.
        address[12] = 127;
        address[15] = 1;
        const MIGRtpsGuidPrefix source = {0x01020304u, 0x05060708u, 0x090A0B0Du};
        int32_t status = 0;
        ASSERT_EQ(MIGGeneratorContext_addInfoSource(context(), 0, address, 0x0205, MIG_RTPS_VENDOR_OWN, &source,
                                                    MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})),
                  1);
        // Without the E flag this DATA is big-endian although the message was begun little-endian,
        // and without the Q flag it carries no inline QoS.
        sample.flags = MIG_RTPS_DATA_FLAG_D;
        sample.sn.low = 44;
        // The encapsulation header 00 00 marks big-endian CDR, matching the flags, and the value
        // 42 follows with its low octet last.
        static Bytes beData = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A};
        entry.buffer = {static_cast<int32_t>(beData.size()), reinterpret_cast<char *>(beData.data())};
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &sample, 0, worker), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        // One message per byte order, one with DATA and DATA_FRAG, one with INFO_SRC.
        // checkDissection() relies on this number and order.
        ASSERT_EQ(port.messages.size(), 4u);
    }

    // Returns the datagrams in order of arrival. It gives up after 2 s without one, or on an
    // error, and returns what it has, so the result may be shorter than expected.
    std::vector<Bytes> receiveAll(size_t expected)
    {
        std::vector<Bytes> out;
        while (out.size() < expected) {
            pollfd p{receiver, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            // Larger than any UDP payload over IPv4, so recv cannot truncate a datagram.
            Bytes b(65536);
            const ssize_t n = recv(receiver, b.data(), b.size(), 0);
            if (n < 0) break;
            b.resize(static_cast<size_t>(n));
            out.push_back(b);
        }
        return out;
    }

    /* The checks on tshark's reading of the generator's four messages. */
    void checkDissection(const std::string &capture, const std::string &decodeAs)
    {
        const std::string verbose = run("tshark -r " + capture + " " + decodeAs + " -V 2>&1");
        // Has to come first: if tshark had not recognised RTPS at all, the searches for malformed
        // packets and expert information would find nothing and pass without meaning.
        ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
        EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
        EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
        EXPECT_EQ(countOf(verbose, "vendorId: 01.197"), 5u) << "four headers and the INFO_SRC";

        // A second run prints one line per packet, with semicolons between columns and commas
        // between repeated values in a column. Error output is merged in, so a failing tshark
        // shows up in the assertion text.
        const std::string fields = run("tshark -r " + capture + " " + decodeAs +
                                       " -T fields -E 'separator=;' -e rtps.sm.id -e rtps.sm.wrEntityId"
                                       " -e rtps.sm.seqNumber -e _ws.expert 2>&1");
        std::istringstream lines(fields);
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) {
            // When run as root, tshark prints a warning with these words, which would otherwise
            // count as a row.
            if (line.find("Running as user") == std::string::npos)
                rows.push_back(pcaptest::withoutTracerouteNote(line));
        }
        ASSERT_EQ(rows.size(), 4u) << fields;
        /* Per message: the submessage ids in order, the writer entity ids, the
         * sequence numbers (HEARTBEAT first and last, gapStart, gapList and
         * ACKNACK bases, NACK_FRAG writerSN; the DATA and DATA_FRAG numbers),
         * and an empty expert column. */
        const std::string writers4 = "0x000001c2,0x000001c2,0x000001c2,0x000001c2";
        EXPECT_EQ(rows[0], "0x0e,0x07,0x08,0x06,0x12;" + writers4 + ";1,5,3,6,6,9;");
        EXPECT_EQ(rows[1], rows[0]) << "the big-endian message reads the same";
        // INFO_TS (0x09) appears once because the samples share one timestamp, while INFO_DST
        // (0x0e) returns with each change of destination. The five writer ids belong to two DATA
        // and three DATA_FRAG.
        EXPECT_EQ(rows[2], "0x0e,0x09,0x15,0x0e,0x15,0x0e,0x16,0x16,0x16;" + writers4 + ",0x000001c2;41,43,42,42,42;");
        // A new message starts without a destination or timestamp, so both are written again after
        // INFO_SRC (0x0c).
        EXPECT_EQ(rows[3], "0x0c,0x0e,0x09,0x15;0x000001c2;44;");

        /* Sequence numbers, the count, gapStart, the bitmaps, the fragments. */
        EXPECT_EQ(countOf(verbose, "firstAvailableSeqNumber: 1\n"), 2u) << verbose;
        EXPECT_EQ(countOf(verbose, "lastSeqNumber: 5\n"), 2u);
        EXPECT_EQ(countOf(verbose, "gapStart: 3\n"), 2u);
        // GAP and ACKNACK carry the same set, once in each byte order: 2 x 2 = 4.
        EXPECT_EQ(countOf(verbose, "numBits: 33\n"), 4u);
        EXPECT_EQ(countOf(verbose, "writerSN: 9\n"), 2u);
        EXPECT_EQ(countOf(verbose, "fragmentStartingNum: "), 3u);
        // Each DATA_FRAG repeats the size of the whole sample, not of its fragment.
        EXPECT_EQ(countOf(verbose, "sampleSize: 2503\n"), 3u) << verbose;
        // Four in each of the first two messages, four in the third (the DATA sent to UNKNOWN does
        // not count) and one in the last: 8 + 4 + 1 = 13.
        EXPECT_EQ(countOf(verbose, "(0x000001c7)"), 13u) << "reader ids, big-endian in either order";
    }
};

TEST_F(GeneratorDissectorTest, LoopbackDatagramsReadByTheRtpsDissector)
{
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    generate();
    const std::vector<Bytes> received = receiveAll(port.messages.size());
    // Compared before the capture is written, so that later findings concern the generator's
    // octets and not a lost or altered datagram.
    ASSERT_EQ(received, port.messages) << "what went over loopback is what the generator built";
    const std::string path = writeCapture(received, senderPort, receiverPort);
    checkDissection(path, "--enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE");
    unlink(path.c_str());
}

TEST_F(GeneratorDissectorTest, LiveCaptureOnLoopback)
{
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    char path[] = "/tmp/generator_live_XXXXXX";
    // Only reserves a unique name. The descriptor is closed because tshark opens the file itself
    // through -w.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string log = std::string(path) + ".log";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both output streams go to the log, the only channel through which the parent learns
        // about the capture's progress and errors.
        dup2(out, 1);
        dup2(out, 2);
        // Limits the capture to this test's receiver, so other loopback traffic cannot disturb the
        // counts.
        const std::string filter = "udp and dst port " + std::to_string(receiverPort);
        /* Heuristics first: on an ephemeral port another dissector may
         * otherwise claim the datagrams by port number. */
        execlp("tshark", "tshark", "-i", "lo", "-f", filter.c_str(), "-l", "-P", "-w", path, "-a", "duration:150",
               "--enable-heuristic", "rtps_udp", "-o", "udp.try_heuristic_first:TRUE", static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit avoids running the parent's exit handlers and
        // flushing its copied buffers in the child.
        _exit(127);
    }
    // Reads the whole log anew on each call and yields an empty string while the child has not
    // created it yet.
    auto readLog = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto stop = [&] {
        // SIGINT lets tshark end the capture in order and complete the file. It gets 100 x 100 ms
        // = 10 s before SIGKILL, and the waitpid calls reap it so no zombie remains.
        kill(child, SIGINT);
        int ws = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(child, &ws, WNOHANG) == child) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(child, SIGKILL);
        waitpid(child, &ws, 0);
    };
    // Cleans up and reports only. GTEST_SKIP returns from the function it stands in, so it must be
    // in the test body and not in this lambda.
    auto skip = [&](const std::string &why) {
        stop();
        unlink(path);
        unlink(log.c_str());
        std::fprintf(stderr, "live capture skipped: %s\n", why.c_str());
    };
    /* The capture runs once a probe datagram (not RTPS) shows in tshark's
     * packet lines: tshark and its capture child start slowly on a loaded
     * machine, and "Capturing on" comes before packets are taken. */
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    std::string status;
    bool capturing = false;
    for (int i = 0; i < 600 && !capturing; ++i) {
        int ws = 0;
        // waitpid returns 0 while the child runs. Its pid means tshark has ended, so no packet
        // line can come any more and waiting is pointless.
        if (waitpid(child, &ws, WNOHANG) == child) break;
        if (readLog().find("Capturing on") != std::string::npos) {
            // Sent again in each round, since a probe that goes out before packets are taken is
            // lost to the capture. Its four octets give the "Len=4" searched for below.
            sendto(probe, "ZEPH", 4, 0, reinterpret_cast<const sockaddr *>(&port.dest), sizeof port.dest);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = readLog();
        capturing = status.find("Len=4") != std::string::npos;
    }
    close(probe);
    if (!capturing) {
        skip("tshark could not capture on lo: " + status);
        GTEST_SKIP() << "tshark could not capture on lo: " << status;
    }
    generate();
    // Waits up to 30 s for the four packet lines, because stopping earlier could cut off packets
    // that tshark has not processed yet.
    for (int i = 0; i < 300 && countOf(readLog(), " RTPS ") < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Must precede checkDissection(), which reads the capture file and needs it complete.
    stop();
    // Takes datagrams off the receiver's queue and ignores them: probes may be among them, and
    // this test judges the capture instead.
    receiveAll(port.messages.size());
    EXPECT_EQ(countOf(readLog(), " RTPS "), 4u) << readLog();
    // The probes are in the capture file too. The display filter drops them, so that exactly four
    // rows remain.
    checkDissection(path, "--enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -Y rtps");
    unlink(path);
    unlink(log.c_str());
}

} // namespace
