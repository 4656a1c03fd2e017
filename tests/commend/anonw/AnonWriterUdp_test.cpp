/* End to end over the real UDPv4 transport: an anonymous writer's write,
 * directed write, liveliness assertion, periodic announcement and domain
 * broadcast reach a receiver in another process on loopback. The receiver
 * (a child process with two plain sockets) reports what it read through a
 * pipe. */
#include "commend/anonw/AnonWriterTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace anonwtest {
namespace {

class UdpTest : public AnonWriterFixture {
protected:
    UdpTest() { withUdpv4_ = true; }

    static int boundSocket(uint16_t *port)
    {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
            return -1;
        }
        socklen_t length = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
        *port = ntohs(a.sin_port);
        return s;
    }

    /* The child: reads datagrams on both sockets until `expected` arrived or
     * five quiet seconds passed; one line per datagram: socket index,
     * protocol, then the submessage ids and flags in hex. */
    [[noreturn]] static void receive(int group, int domain, int out, int expected)
    {
        pollfd fds[2] = {{group, POLLIN, 0}, {domain, POLLIN, 0}};
        std::string report;
        for (int got = 0; got < expected && poll(fds, 2, 5000) > 0;) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN)) {
                    continue;
                }
                char buffer[65536];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (n < 20) {
                    continue;
                }
                ++got;
                report += std::to_string(i) + " " + std::string(buffer, 4);
                for (size_t at = 20; at + 4 <= (size_t)n;) {
                    const uint8_t id = (uint8_t)buffer[at], flags = (uint8_t)buffer[at + 1];
                    uint16_t length = 0;
                    memcpy(&length, buffer + at + 2, 2);
                    length = (flags & 1) ? length : __builtin_bswap16(length);
                    char item[16];
                    snprintf(item, sizeof(item), " %02x/%02x", id, flags);
                    report += item;
                    at += 4 + length;
                }
                report += "\n";
            }
        }
        (void)!::write(out, report.data(), report.size());
        _exit(0);
    }
};

TEST_F(UdpTest, EverythingTheWriterSendsReachesAReceiverInAnotherProcess)
{
    uint16_t groupPort = 0, domainPort = 0;
    const int group = boundSocket(&groupPort);
    const int domain = boundSocket(&domainPort);
    ASSERT_GE(group, 0);
    ASSERT_GE(domain, 0);
    constexpr int EXPECTED = 5;
    ReportingChild child;
    ASSERT_TRUE(child.start([&](int out) { receive(group, domain, out, EXPECTED); }));
    close(group);
    close(domain);

    COMMENDAnonWriterServiceWriterProperty p;
    const VRAKWeakReference writer = loopbackAnnouncer(groupPort, domainPort, readerGuid(1), &p);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(write(writer), 1); // 1: DATA
    sample_.directedReaderGuid = readerGuid(1);
    EXPECT_EQ(write(writer), 1);                                                          // 2: INFO_DST, DATA
    EXPECT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 1); // 3: HEARTBEAT
    fireAfter(5); // 4: the periodic announcement, 5: the domain broadcast

    int status = -1;
    const std::string report = child.finish(&status);
    ASSERT_EQ(status, 0);

    std::istringstream lines(report);
    std::string line;
    int plainData = 0, directed = 0, liveliness = 0, extended = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("1 RTPX", 0) == 0 && line.find(" 15/") != std::string::npos) {
            ++extended;
        } else if (line.rfind("0 RTPS", 0) == 0 && line.find(" 0e/") != std::string::npos) {
            ++directed;
        } else if (line.rfind("0 RTPS", 0) == 0 && line.find(" 07/07") != std::string::npos) {
            ++liveliness;
        } else if (line.rfind("0 RTPS", 0) == 0 && line.find(" 15/") != std::string::npos) {
            ++plainData;
        }
    }
    EXPECT_EQ(plainData, 2) << report; // the write and the periodic announcement
    EXPECT_EQ(directed, 1) << report;
    EXPECT_EQ(liveliness, 1) << report;
    EXPECT_EQ(extended, 1) << report;
}

} // namespace
} // namespace anonwtest
