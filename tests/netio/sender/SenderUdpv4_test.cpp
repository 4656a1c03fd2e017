/* The generator sends through the sender and the real UDPv4 transport to a
 * socket on loopback: the datagram that arrives is the RTPS message the
 * generator built, gathered buffers and all. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include <string>

#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "netio/sender/Sender.h"
#include "netio/sender/SenderPortTestSupport.h"
#include "transport/udpv4/Udpv4.h"

namespace {


// Sends over a real loopback socket, so the checks cover the octets that arrive and a transport
// that leaves an optional slot empty. Both tests first open the fixture's sender, which binds the
// socket and adds one referenced destination, and close it last. The first puts a generator in
// front of the sender through a send port and parses the received datagram. The second calls the
// sender directly with two destinations.
class SenderUdpv4Test : public sendertest::UdpLoopbackFixture {};

TEST_F(SenderUdpv4Test, GeneratorMessageArrivesOnLoopback)
{
    ASSERT_NO_FATAL_FAILURE(openUdpSender());
    const int sock = sock_;
    ORXNetioSender *sender = sender_;
    VRAKWeakReference &destination = destination_;

    // The generator is given the address of `port.port`, whose user data points back to this
    // object, so it must stay in place until the generator is deleted.
    sendertest::SenderPort port(sender);
    // The twelve octets run from 01 to 0C, all different, so a swapped or shifted prefix shows up
    // in the header checks below.
    const MIGRtpsGuidPrefix prefix = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    MIGGenerator *generator = MIGGenerator_new(&prefix, &port.port, nullptr, nullptr, nullptr, factory_);
    ASSERT_NE(generator, nullptr);
    const MIGRtpsGuid reader = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C7u};
    const VRAKSequenceNumber first = {0, 1};
    const VRAKSequenceNumber last = {0, 5};
    ASSERT_EQ(MIGGenerator_beginMessage(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1, 0,
                                        nullptr, worker_),
              1);
    ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &reader, 0x000001C2u, nullptr,
                                        MIGGeneratorHeartbeat_in({.flags = 0,
                                                                  .firstSn = &first,
                                                                  .lastSn = &last,
                                                                  .secondFirstSn = nullptr,
                                                                  .secondLastSn = nullptr,
                                                                  .count = 3,
                                                                  .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL}),
                                        worker_),
              1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker_), 1) << cfgtest::allLogged();

    /* A new UDP send resource first pings its destination (16 octets);
     * the message follows. */
    unsigned char datagram[2048];
    // Zero lets the loop start. A 16-octet ping keeps it going and the longer message ends it;
    // four passes and a 5 s poll keep a lost datagram from hanging the test.
    ssize_t n = 0;
    for (int i = 0; i < 4 && n <= 16; ++i) {
        pollfd p{sock, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        n = recv(sock, datagram, sizeof(datagram), 0);
    }
    // The least size is 52: a 20-octet RTPS header, a 4-octet submessage header and a 28-octet
    // heartbeat body.
    ASSERT_GE(n, 20 + 4 + 28) << std::string(reinterpret_cast<char *>(datagram), n > 0 ? (size_t)n : 0);
    EXPECT_EQ(memcmp(datagram, "RTPS", 4), 0);
    EXPECT_EQ(datagram[6], MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN));
    EXPECT_EQ(datagram[7], MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN));
    // The GUID prefix fills octets 8 to 19 in network order, so its first octet is 01 and its last
    // 0C whatever the host's byte order.
    EXPECT_EQ(datagram[8], 0x01);
    EXPECT_EQ(datagram[19], 0x0C);
    bool heartbeat = false;
    // Walks the submessages from the end of the header. The condition keeps the four octets of a
    // submessage header inside the datagram before they are read.
    for (ssize_t i = 20; i + 4 <= n;) {
        const uint8_t id = datagram[i];
        // The lowest flag bit gives the byte order of the length that follows: 28 is 1C 00 when
        // the bit is set and 00 1C when it is clear.
        const bool little = (datagram[i + 1] & 1) != 0;
        const uint16_t next = little ? (uint16_t)(datagram[i + 2] | datagram[i + 3] << 8)
                                     : (uint16_t)(datagram[i + 2] << 8 | datagram[i + 3]);
        heartbeat = heartbeat || id == MIG_RTPS_HEARTBEAT;
        // In RTPS a last submessage may give length zero to mean that it runs to the end of the
        // message, so there is no next header to step to.
        if (next == 0) {
            break;
        }
        // The length leaves out the submessage header: one at 20 with length 28 is followed by the
        // next at 52.
        i += 4 + next;
    }
    EXPECT_TRUE(heartbeat);

    MIGGenerator_delete(generator, worker_);
    closeUdpSender();
}

/* Two destinations share one UDP send resource; the UDP transport has no
 * unshare slot, so dropping one must go through the slot's default rather
 * than call the empty slot. */
TEST_F(SenderUdpv4Test, RemovingOneOfTwoDestinationsSharingASendResource)
{
    ASSERT_NO_FATAL_FAILURE(openUdpSender());
    // The next port makes this a different destination. Nothing needs to listen there, as no data
    // is sent to it.
    const ORXNetioLocatorInfo second = netiotest::loopbackLocatorInfo(ntohs(bound_.sin_port) + 1u);
    VRAKWeakReference secondWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(
        ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &secondWR, nullptr, &second, 1, worker_),
        1);
    ORXNetioSender_removeDestination(sender_, nullptr, &secondWR, worker_);
    VRAKWeakReference found = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The second destination is really gone, while the send below still goes through the resource
    // that the two had shared.
    EXPECT_EQ(ORXNetioSender_getWRFromLocatorInfo(sender_, &found, &second, worker_), 0);
    const char payload[24] = "RTPS still sendable";
    const VRAKBuffer buffer = {(int32_t)sizeof(payload), const_cast<char *>(payload)};
    EXPECT_EQ(ORXNetioSender_send(sender_, nullptr, &destination_, 1, &buffer, 1, 0, nullptr, worker_), 1);
    closeUdpSender();
}

} // namespace
