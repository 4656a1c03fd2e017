/* A capture written during a real exchange: the generator sends through the
 * sender and the UDPv4 transport to a socket on loopback; the sender
 * captures every message sent, the receiving side every message received,
 * and the checkpoint thread is held for a while so frames are lost. The
 * file must account for every frame number and open in tshark with every
 * record shown and none malformed. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <string>

#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/sender/Sender.h"
#include "netio/sender/SenderPortTestSupport.h"
#include "netio_cap/manager/ManagerTestSupport.h"
#include "transport/udpv4/Udpv4.h"

namespace {

using captest::Bytes;

// The generator and the sender declare the capture record separately, and one reads what the other
// wrote. Comparing the total size and the offsets of the shared fields stops the build when a
// field moves in one struct but not in the other. Offsets inside the nested gather list are the
// list's own offset plus the member's.
static_assert(sizeof(MIGGeneratorCaptureInfo) == sizeof(ORXNetioSenderCaptureInfo) &&
                  offsetof(MIGGeneratorCaptureInfo, sentCount) ==
                      offsetof(ORXNetioSenderCaptureInfo, message) + offsetof(ORXNetioCapGatherList, count) &&
                  offsetof(MIGGeneratorCaptureInfo, sent) ==
                      offsetof(ORXNetioSenderCaptureInfo, message) + offsetof(ORXNetioCapGatherList, buffers) &&
                  offsetof(MIGGeneratorCaptureInfo, encodedCount) ==
                      offsetof(ORXNetioSenderCaptureInfo, decodedMessage) &&
                  offsetof(MIGGeneratorCaptureInfo, plainCount) == offsetof(ORXNetioSenderCaptureInfo, submessages),
              "the generator's capture record is the one the sender reads");


/* Runs a command, returning its standard output; exit status in *status. */
std::string run(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    // popen fails here when the pipe or the process cannot be made. A command the shell cannot
    // find still yields a stream, and shows up as exit status 127 from pclose.
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char chunk[4096];
    size_t n;
    // Reading to the end before pclose keeps the child from blocking on a full pipe. The chunk is
    // not null-terminated, so the append goes by n.
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0) {
        out.append(chunk, n);
    }
    // pclose returns a wait status, not an exit code: on Linux an exit with 2 arrives as 512 and
    // is unpacked to 2. A command killed by a signal is reported as -1.
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Counts newline characters, so "a\nb\n" gives 2 but "a\nb" gives 1, and empty text gives 0.
size_t countLines(const std::string &text)
{
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

class CaptureLoopbackTest : public sendertest::UdpLoopbackFixture {
protected:
    void SetUp() override
    {
        sendertest::UdpLoopbackFixture::SetUp();
        char pattern[] = "/tmp/netiocaplXXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and is copied into dir_ afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(ORXNetioCap_enableNetworkCapture(), 1);
        const uint32_t prefix[3] = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
        manager_ = ORXNetioCapManager_new("loop", prefix, nullptr);
        ASSERT_NE(manager_, nullptr);
        // Swapped in before the test starts the manager, so that frame writes pass through
        // writeGate() and can be held.
        manager_->createFormatter = captest::gatedFormatter;
        captest::writeGate().open();
    }
    void TearDown() override
    {
        // Opened first, because a test that failed with the gate closed may have left a thread
        // waiting in it while the manager is being deleted.
        captest::writeGate().open();
        ORXNetioCapManager_delete(manager_);
        ORXNetioCap_disableNetworkCapture();
        // rmdir removes an empty directory only, so the capture file has to go first.
        unlink((dir_ + "/loop.pcap").c_str());
        rmdir(dir_.c_str());
        // The test closes the sender itself when it runs through; this call covers a return at a
        // failed assertion.
        closeUdpSender();
        sendertest::UdpLoopbackFixture::TearDown();
    }
    std::string dir_;
    ORXNetioCapManager *manager_ = nullptr;
};

TEST_F(CaptureLoopbackTest, CaptureOfAnExchangeOpensInTshark)
{
    ORXNetioCapManagerParams params;
    ASSERT_EQ(ORXNetioCapManager_getDefaultParams(&params), 1);
    // The queue must overflow while the writer is held. This size and the 2498 heartbeats sent
    // behind the closed gate belong together: a larger queue or fewer messages may leave no loss
    // record to find.
    params.queueSize = 512 * 1024;
    ASSERT_EQ(ORXNetioCapManager_start(manager_, (dir_ + "/loop").c_str(), &params), 1);

    // A fatal assertion inside a helper returns from the helper alone; this wrapper ends the test
    // too.
    ASSERT_NO_FATAL_FAILURE(openUdpSender());
    const int sock = sock_;
    const sockaddr_in bound = bound_;
    ORXNetioSender *sender = sender_;
    VRAKWeakReference &destination = destination_;
    sendertest::SenderPort port(sender);
    const MIGRtpsGuidPrefix prefix = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    // The generator gets the manager, so sent messages are captured on their way out, while
    // received ones are enqueued by the test in receiveAll. The prefix has the same three words as
    // the manager's.
    MIGGenerator *generator = MIGGenerator_new(&prefix, &port.port, nullptr, nullptr, manager_, factory_);
    ASSERT_NE(generator, nullptr);

    const MIGRtpsGuid reader = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C7u};
    // Sends one message holding one heartbeat. n is both the last sequence number and the
    // heartbeat count, so n = 5 announces 1 to 5 with count 5. A failed assertion in here leaves
    // the lambda, not the test.
    auto sendHeartbeat = [&](int32_t n) {
        const VRAKSequenceNumber first = {0, 1};
        const VRAKSequenceNumber last = {0, (uint32_t)n};
        ASSERT_EQ(MIGGenerator_beginMessage(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1, 0,
                                            nullptr, worker_),
                  1);
        ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &reader, 0x000001C2u, nullptr,
                                            MIGGeneratorHeartbeat_in({.flags = 0,
                                                                      .firstSn = &first,
                                                                      .lastSn = &last,
                                                                      .secondFirstSn = nullptr,
                                                                      .secondLastSn = nullptr,
                                                                      .count = n,
                                                                      .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL}),
                                            worker_),
                  1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker_), 1);
    };
    /* Received datagrams go to capture as inbound frames. */
    int received = 0;
    // Drains the socket until nothing has arrived for 100 ms, so a normal call lasts at least that
    // long.
    auto receiveAll = [&] {
        unsigned char datagram[65536];
        pollfd p{sock, POLLIN, 0};
        while (poll(&p, 1, 100) == 1) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n =
                recvfrom(sock, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            // An RTPS header takes 20 octets. The length test comes first, so a failed recvfrom
            // (-1) or a short datagram is dropped before its content is compared.
            if (n < 20 || memcmp(datagram, "RTPS", 4) != 0) {
                continue; /* the transport's first ping to a new destination */
            }
            ZEPH_Transport_CaptureInfo in;
            memset(&in, 0, sizeof(in));
            in.transport_classid = 1;
            // The IPv4 address fills octets 12 to 15 of the address field, the others staying zero
            // from the memset. It is already in network order and is copied as it is, whereas the
            // ports are turned into host order.
            memcpy(&in.source_address.network_ordered_value[12], &from.sin_addr, 4);
            memcpy(&in.destination_address.network_ordered_value[12], &bound.sin_addr, 4);
            in.source_port = ntohs(from.sin_port);
            in.destination_port = ntohs(bound.sin_port);
            VRAKBuffer buffer = {(int32_t)n, reinterpret_cast<char *>(datagram)};
            const ORXNetioCapGatherList list = {1, &buffer};
            const ORXNtpTime now = {1700000000, 0};
            ORXNetioCapManager_enqueueRtpsFrame(manager_, &list, nullptr, nullptr, &now, &in,
                                                ORX_NETIO_CAP_FRAME_KIND_INBOUND);
            ++received;
        }
    };

    // One exchange with the gate still open offers frames in both directions before the queue
    // fills.
    sendHeartbeat(1);
    receiveAll();
    /* A checkpoint thread held on one frame: the queue fills and frames
     * are lost; after it goes on, later frames follow a loss record. */
    captest::writeGate().close();
    // Draining at 200, 400 and so on up to 2400 keeps datagrams from piling up in the socket's
    // receive buffer.
    for (int32_t i = 2; i < 2500; ++i) {
        sendHeartbeat(i);
        if (i % 200 == 0) {
            receiveAll();
        }
    }
    captest::writeGate().open();
    // The condition also drains the socket, so inbound frames are still offered while the manager
    // returns to the running state.
    ASSERT_TRUE(captest::pollUntil([&] {
        receiveAll();
        return ORXNetioCapManager_getStatus(manager_) == ORX_NETIO_CAP_STATUS_RUNNING;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int32_t i = 2500; i < 2510; ++i) {
        sendHeartbeat(i);
    }
    receiveAll();
    // Capture stops before the file is read back below.
    ORXNetioCapManager_stop(manager_);
    EXPECT_GT(received, 0);

    // The generator was built on the sender's port, so it is deleted before the sender is closed.
    MIGGenerator_delete(generator, worker_);
    closeUdpSender();

    const std::string file = dir_ + "/loop.pcap";
    std::vector<captest::Record> records;
    ASSERT_TRUE(captest::readPcap(captest::readFile(file), records));
    size_t losses = 0;
    size_t inbound = 0;
    for (const captest::Record &r : records) {
        captest::Packet p;
        ASSERT_TRUE(captest::parsePacket(r.packet, p));
        // Kind 2 is a loss record. One record can stand for a whole range of frames, so this
        // counts records and not lost frames.
        losses += p.kind == 2 ? 1 : 0;
        inbound += p.kind == 1 && p.param(9) != nullptr && p.param(9)->at(0) == 1 ? 1 : 0;
    }
    EXPECT_GE(losses, 1u);
    EXPECT_GE(inbound, 1u);

    int status = 0;
    // Asked after the test's own reader has finished, so without tshark the checks above still
    // count.
    if (run("command -v tshark", &status).empty() || status != 0) {
        GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it): the file was checked by the "
                        "test's own reader only";
    }
    const std::string quiet = " 2>/dev/null";
    const std::string all =
        run("tshark -r '" + file + "' -T fields -e frame.number -e frame.protocols" + quiet, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(countLines(all), records.size()) << "tshark shows every record";
    const std::string rtps = run("tshark -r '" + file + "' -Y rtps" + quiet, &status);
    // Loss records hold no RTPS message: 1000 records with 3 losses among them must give 997
    // lines.
    EXPECT_EQ(countLines(rtps), records.size() - losses) << "every RTPS frame is dissected as RTPS";
    const std::string malformed =
        run("tshark -r '" + file + "' -Y '_ws.malformed || _ws.expert.severity >= error'" + quiet, &status);
    // Comparing the text instead of a line count prints the offending frames when the check fails.
    EXPECT_EQ(malformed, "") << "malformed or erroneous frames";
}

} // namespace
