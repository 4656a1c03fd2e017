/* Orders and answers between a test and the peer process it starts
 * (PeerProcess.h): the peer learns its role, the test's domain and the
 * pipes from its environment, answers in lines on one pipe and may take
 * the closing of a second pipe as its order to finish. */
#ifndef tests_support_PeerPipes_h
#define tests_support_PeerPipes_h

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace peerprocess {

inline constexpr const char *ROLE_ENV = "ZEPHC_TEST_ROLE";
inline constexpr const char *DOMAIN_ENV = "ZEPHC_TEST_DOMAIN";
inline constexpr const char *ANSWER_FD_ENV = "ZEPHC_TEST_ANSWER_FD";
inline constexpr const char *ORDER_FD_ENV = "ZEPHC_TEST_ORDER_FD";

/* One line from fd, polled to a deadline; empty when none came. */
inline std::string readLine(int fd, std::chrono::seconds limit)
{
    std::string line;
    pollfd p = {fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) != 1) continue;
        char buffer[128];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        line.append(buffer, (size_t)n);
    }
    return line.substr(0, line.find('\n'));
}

/* This program again running test (as role, in domain, behind wrapper),
 * answering on the pipe whose read end is *answerFd (closed on exec
 * here). With orderFd, the peer also gets the read end of a second pipe,
 * whose write end *orderFd stays here: closing it is the peer's order.
 * SIGPIPE is ignored from then on, so that an order to a peer that has
 * ended fails (answerLine is false) and the test reports it, instead of
 * the signal ending the test program before it says anything. */
inline pid_t spawnPeer(const char *test, const char *role, int32_t domain, int *answerFd, int *orderFd = nullptr,
                       const std::vector<std::string> &wrapper = {})
{
    signal(SIGPIPE, SIG_IGN);
    int answerPipe[2], orderPipe[2] = {-1, -1};
    if (pipe(answerPipe) != 0) return -1;
    if (orderFd != nullptr && pipe(orderPipe) != 0) {
        close(answerPipe[0]);
        close(answerPipe[1]);
        return -1;
    }
    fcntl(answerPipe[0], F_SETFD, FD_CLOEXEC);
    if (orderFd != nullptr) fcntl(orderPipe[1], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env = {std::string(ROLE_ENV) + "=" + role,
                                    std::string(DOMAIN_ENV) + "=" + std::to_string(domain),
                                    std::string(ANSWER_FD_ENV) + "=" + std::to_string(answerPipe[1])};
    if (orderFd != nullptr) env.push_back(std::string(ORDER_FD_ENV) + "=" + std::to_string(orderPipe[0]));
    const pid_t peer = spawnSelf(test, env, wrapper);
    close(answerPipe[1]);
    *answerFd = answerPipe[0];
    if (orderFd != nullptr) {
        close(orderPipe[0]);
        *orderFd = orderPipe[1];
    }
    return peer;
}

/* Whether this process is the peer playing role. */
inline bool playsRole(const char *role)
{
    const char *mine = getenv(ROLE_ENV);
    return mine != nullptr && strcmp(mine, role) == 0;
}

/* Whether this process is a peer at all. */
inline bool isPeer() { return getenv(ROLE_ENV) != nullptr; }

/* In a peer: its answer pipe, the test's domain, its order pipe (-1 when
 * it was given none). */
inline int answerFd() { return atoi(getenv(ANSWER_FD_ENV)); }
inline int32_t peerDomain() { return atoi(getenv(DOMAIN_ENV)); }
inline int orderFd()
{
    const char *fd = getenv(ORDER_FD_ENV);
    return fd != nullptr ? atoi(fd) : -1;
}

/* Writes line and a newline to fd; false when it did not go whole. */
inline bool answerLine(int fd, const std::string &line)
{
    const std::string text = line + "\n";
    return write(fd, text.data(), text.size()) == (ssize_t)text.size();
}

/* In a peer: blocks until the test closes its end of the order pipe. */
inline void awaitOrder(int fd)
{
    char byte;
    while (read(fd, &byte, 1) > 0) {}
}

/* In a peer: whether the test has closed its end of the order pipe,
 * waiting up to wait for it (a peer that acts until told to stop). */
inline bool orderGiven(int fd, std::chrono::milliseconds wait)
{
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, (int)wait.count()) != 1) return false;
    char byte;
    return read(fd, &byte, 1) <= 0;
}

} // namespace peerprocess

#endif /* tests_support_PeerPipes_h */
