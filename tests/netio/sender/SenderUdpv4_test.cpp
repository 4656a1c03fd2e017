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
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/sender/Sender.h"
#include "netio/sender/SenderPortTestSupport.h"
#include "transport/udpv4/Udpv4.h"

namespace {


class SenderUdpv4Test : public cfgtest::ConfiguratorFixture {};

TEST_F(SenderUdpv4Test, GeneratorMessageArrivesOnLoopback)
{
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)), 0);
    socklen_t length = sizeof(bound);
    ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr *>(&bound), &length), 0);

    ZEPH_Transport_Plugin *udp = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(udp, nullptr);
    VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &pluginWR, udp, "builtin.udpv4", nullptr,
                                                          worker_),
              1);
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    ORXNetioSender *sender = ORXNetioSender_new(nullptr, database_, nullptr, configurator_, nullptr, worker_);
    ASSERT_NE(sender, nullptr);

    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    info.locator.kind = 1;
    info.locator.address[12] = 127;
    info.locator.address[15] = 1;
    info.locator.port = ntohs(bound.sin_port);
    VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioSender_addDestination(sender, nullptr, nullptr, nullptr, 0, &destination, nullptr, &info, 1,
                                            worker_),
              1)
        << cfgtest::allLogged();

    sendertest::SenderPort port(sender);
    const MIGRtpsGuidPrefix prefix = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    MIGGenerator *generator = MIGGenerator_new(&prefix, &port.port, nullptr, nullptr, nullptr, factory_);
    ASSERT_NE(generator, nullptr);
    const MIGRtpsGuid reader = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C7u};
    const VRAKSequenceNumber first = {0, 1};
    const VRAKSequenceNumber last = {0, 5};
    ASSERT_EQ(MIGGenerator_beginMessage(generator, MIG_GENERATOR_ENDIANNESS_DEFAULT, nullptr, &destination, 1, 0,
                                        nullptr, worker_),
              1);
    ASSERT_EQ(MIGGenerator_addHeartbeat(generator, 0, &reader, 0x000001C2u, nullptr, &first, &last, nullptr,
                                        nullptr, 3, MIG_GENERATOR_HEARTBEAT_KIND_NORMAL, worker_),
              1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker_), 1) << cfgtest::allLogged();

    /* A new UDP send resource first pings its destination (16 octets);
     * the message follows. */
    unsigned char datagram[2048];
    ssize_t n = 0;
    for (int i = 0; i < 4 && n <= 16; ++i) {
        pollfd p{sock, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        n = recv(sock, datagram, sizeof(datagram), 0);
    }
    ASSERT_GE(n, 20 + 4 + 28) << std::string(reinterpret_cast<char *>(datagram), n > 0 ? (size_t)n : 0);
    EXPECT_EQ(memcmp(datagram, "RTPS", 4), 0);
    EXPECT_EQ(datagram[6], MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN));
    EXPECT_EQ(datagram[7], MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN));
    EXPECT_EQ(datagram[8], 0x01);
    EXPECT_EQ(datagram[19], 0x0C);
    bool heartbeat = false;
    for (ssize_t i = 20; i + 4 <= n;) {
        const uint8_t id = datagram[i];
        const bool little = (datagram[i + 1] & 1) != 0;
        const uint16_t next = little ? (uint16_t)(datagram[i + 2] | datagram[i + 3] << 8)
                                     : (uint16_t)(datagram[i + 2] << 8 | datagram[i + 3]);
        heartbeat = heartbeat || id == MIG_RTPS_HEARTBEAT;
        if (next == 0) {
            break;
        }
        i += 4 + next;
    }
    EXPECT_TRUE(heartbeat);

    MIGGenerator_delete(generator, worker_);
    ORXNetioSender_removeDestination(sender, nullptr, &destination, worker_);
    EXPECT_EQ(ORXNetioSender_shutdown(sender, worker_), 1);
    for (int i = 0; i < 10 && sender->tableCount != 0; ++i) {
        cleanup();
    }
    ORXNetioSender_delete(sender, worker_);
    ORXNetioConfigurator_removeDestinationRoutes(configurator_, &pluginWR, worker_);
    ORXNetioConfigurator_removeEntryportRoutes(configurator_, &pluginWR, worker_);
    ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &pluginWR, worker_);
    ZEPH_Transport_Plugin_delete(udp, nullptr);
    close(sock);
}

}  // namespace
