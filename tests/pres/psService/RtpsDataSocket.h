/* A UDP socket on loopback standing for a remote reader in tests that
 * check what a writer sends: it counts the DATA and DATA_FRAG submessages
 * of the RTPS messages it receives. */
#ifndef tests_pres_psService_RtpsDataSocket_h
#define tests_pres_psService_RtpsDataSocket_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace rtpssocket {

constexpr uint8_t RTPS_SOCKET_DATA = 0x15;
constexpr uint8_t RTPS_SOCKET_DATA_FRAG = 0x16;

class ReaderSocket {
public:
    ReaderSocket()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd_, (sockaddr *)&a, &len) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~ReaderSocket()
    {
        if (fd_ >= 0) close(fd_);
    }
    ReaderSocket(const ReaderSocket &) = delete;
    ReaderSocket &operator=(const ReaderSocket &) = delete;

    uint32_t port() const { return port_; }

    /* Reads what has arrived (without waiting) and returns the DATA count
     * so far. */
    uint32_t drain()
    {
        unsigned char buffer[65536];
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data_ += countData(buffer, (size_t)n);
        }
        return data_;
    }

private:
    /* DATA and DATA_FRAG submessages of one message; a malformed message
     * counts what precedes the fault. */
    static uint32_t countData(const unsigned char *m, size_t n)
    {
        if (n < 20 || memcmp(m, "RTPS", 4) != 0) return 0;
        uint32_t count = 0;
        size_t at = 20;
        while (at + 4 <= n) {
            const uint8_t id = m[at];
            const bool little = (m[at + 1] & 1) != 0;
            const size_t length = little ? (size_t)(m[at + 2] | m[at + 3] << 8) : (size_t)(m[at + 2] << 8 | m[at + 3]);
            if (id == RTPS_SOCKET_DATA || id == RTPS_SOCKET_DATA_FRAG) ++count;
            if (length == 0) break; /* the last submessage runs to the end */
            at += 4 + length;
        }
        return count;
    }
    int fd_ = -1;
    uint32_t port_ = 0;
    uint32_t data_ = 0;
};

} // namespace rtpssocket

#endif /* tests_pres_psService_RtpsDataSocket_h */
