/* Handing captured UDP payloads to tshark: a plain UDP socket on loopback
 * that collects what a transport sends it, a pcap file of raw IPv4 UDP
 * datagrams on loopback (link type 228), and running a command for its
 * output. */
#ifndef tests_support_PcapTestSupport_h
#define tests_support_PcapTestSupport_h

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcaptest {

/* A plain UDP socket bound to an ephemeral port of 127.0.0.1 with a large
 * receive buffer; closed when it goes. */
class LoopbackSink {
public:
    LoopbackSink() = default;
    LoopbackSink(const LoopbackSink &) = delete;
    LoopbackSink &operator=(const LoopbackSink &) = delete;
    ~LoopbackSink()
    {
        if (fd_ >= 0) close(fd_);
    }

    /* Use with ASSERT_NO_FATAL_FAILURE. */
    void open()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)), 0);
        socklen_t length = sizeof(bound);
        ASSERT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&bound), &length), 0);
        port_ = ntohs(bound.sin_port);
        const int size = 1 << 21;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    int fd() const { return fd_; }
    uint32_t port() const { return port_; }

    /* The datagrams that arrive until the socket stays quiet for quietMs
     * (datagrams shorter than an RTPS header, such as a transport's ping,
     * left out). */
    std::vector<std::string> receiveAll(int quietMs = 1000)
    {
        std::vector<std::string> all;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0) break;
            std::string b(65536, '\0');
            const ssize_t n = recv(fd_, &b[0], b.size(), 0);
            if (n < 0) break;
            b.resize((size_t)n);
            if (n >= 20) all.push_back(b);
        }
        return all;
    }

private:
    int fd_ = -1;
    uint32_t port_ = 0;
};

inline bool haveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

inline std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    pclose(p);
    return out;
}

inline size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

/* Whether a verbose dissection holds an expert note, leaving out the UDP
 * dissector's "Possible traceroute" note, which any datagram to a port of
 * the traceroute range (33434 to 33534, where a free port may fall) draws
 * whatever its payload. */
inline bool hasExpertInfo(const std::string &verbose)
{
    const std::string note = "[Expert Info (";
    const std::string traceroute = "Chat/Sequence): Possible traceroute";
    for (size_t at = verbose.find(note); at != std::string::npos; at = verbose.find(note, at + 1)) {
        if (verbose.compare(at + note.size(), traceroute.size(), traceroute) != 0) return true;
    }
    return false;
}

/* A row of tshark's field output with the "Possible traceroute" note of
 * hasExpertInfo taken out of its expert column (with the comma that joins
 * it to another note). */
inline std::string withoutTracerouteNote(std::string row)
{
    const std::string note = "Expert Info (Chat/Sequence): Possible traceroute";
    const size_t at = row.find(note);
    if (at == std::string::npos) return row;
    const std::string attempt = "attempt #";
    size_t end = row.find(attempt, at);
    end = end == std::string::npos ? row.size() : end + attempt.size();
    while (end < row.size() && row[end] >= '0' && row[end] <= '9') ++end;
    size_t begin = at;
    if (begin > 0 && row[begin - 1] == ',') {
        --begin;
    } else if (end < row.size() && row[end] == ',') {
        ++end;
    }
    row.erase(begin, end - begin);
    return row;
}

/* When a captured datagram arrived: seconds and microseconds of the epoch. */
struct ArrivalTime {
    uint32_t seconds;
    uint32_t microseconds;
};

/* A capture file of the payloads as IPv4 UDP datagrams from 127.0.0.1
 * sourcePort to 127.0.0.1 destinationPort; its path (the caller unlinks).
 * Each record is stamped with its arrival time when arrivals (one per
 * payload) is given, else one second after the one before. */
inline std::string writeUdpCapture(const std::vector<std::string> &payloads, uint16_t sourcePort,
                                   uint16_t destinationPort, const std::vector<ArrivalTime> *arrivals = nullptr)
{
    std::string file;
    auto le32 = [&file](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back((char)(v >> (8 * i)));
    };
    auto le16 = [&file](uint16_t v) {
        file.push_back((char)v);
        file.push_back((char)(v >> 8));
    };
    le32(0xA1B2C3D4u);
    le16(2);
    le16(4);
    le32(0);
    le32(0);
    le32(262144);
    le32(228);
    uint32_t second = 1;
    size_t index = 0;
    for (const std::string &payload : payloads) {
        std::string ip;
        auto be16 = [&ip](uint16_t v) {
            ip.push_back((char)(v >> 8));
            ip.push_back((char)v);
        };
        ip.push_back(0x45);
        ip.push_back(0);
        be16((uint16_t)(28 + payload.size()));
        const uint8_t rest[] = {0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
        ip.append(reinterpret_cast<const char *>(rest), sizeof rest);
        be16(sourcePort);
        be16(destinationPort);
        be16((uint16_t)(8 + payload.size()));
        be16(0);
        ip += payload;
        const bool stamped = arrivals != nullptr && index < arrivals->size();
        le32(stamped ? (*arrivals)[index].seconds : second);
        le32(stamped ? (*arrivals)[index].microseconds : 0);
        ++second;
        ++index;
        le32((uint32_t)ip.size());
        le32((uint32_t)ip.size());
        file += ip;
    }
    char path[] = "/tmp/pcaptest_capture_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    return path;
}

/* tshark's verbose dissection, as RTPS over UDP, of the payloads sent from
 * port 40000 to destinationPort (the capture file goes with the call).
 * UDP tries its heuristic dissectors first: a free port taken at random
 * may be one a port-based dissector claims (54328 reads as
 * Elasticsearch). */
inline std::string dissectRtps(const std::vector<std::string> &payloads, uint16_t destinationPort)
{
    const std::string path = writeUdpCapture(payloads, 40000, destinationPort);
    const std::string verbose =
        run("tshark -r " + path + " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -V 2>&1");
    unlink(path.c_str());
    return verbose;
}

} // namespace pcaptest

#endif /* tests_support_PcapTestSupport_h */
