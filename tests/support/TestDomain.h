/* A DDS domain of its own for each test process that puts participants on
 * the well-known ports: an exclusive lock on a file per domain holds it,
 * so test programs that run at once (ctest -j) never meet in one domain,
 * as a domain taken from the process id alone now and then let them.
 * Each slot of a process holds a domain of its own, until the process
 * ends; peer processes take the domain of the test that spawned them from
 * their environment instead, and the test scripts take theirs through
 * zeph_with_test_domain. A domain whose ports fall inside the kernel's
 * ephemeral port range is never handed out: any socket of the host bound
 * to port 0 may hold one of them, and a participant would then fail to
 * bind its port. freeLoopbackPort hands out single ports the same way,
 * clear of both. */
#ifndef tests_support_TestDomain_h
#define tests_support_TestDomain_h

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace testsupport {

/* The environment variable in which zeph_with_test_domain
 * (WithTestDomain.cpp) hands a test script the domain it claimed. */
inline constexpr const char *TEST_DOMAIN_ENV = "ZEPH_TEST_DOMAIN";

/* The domains handed out: those of 1 .. TEST_DOMAINS whose ports stay clear
 * of the ephemeral range. */
inline constexpr int32_t TEST_DOMAINS = 200;

/* The kernel's ephemeral port range, first and last port (Linux's default
 * where it cannot be read). */
inline std::pair<long, long> ephemeralPortRange()
{
    static const std::pair<long, long> range = [] {
        long low = 32768, high = 60999;
        if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
            long l = 0, h = 0;
            if (fscanf(f, "%ld %ld", &l, &h) == 2 && l <= h) {
                low = l;
                high = h;
            }
            fclose(f);
        }
        return std::pair<long, long>(low, high);
    }();
    return range;
}

/* Whether the ports of domain, the block of 250 from 7400 + 250 * domain
 * (the well-known mapping of zephc::wellKnownPorts), stay clear of the
 * ephemeral port range. */
inline bool domainPortsClearOfEphemeral(int32_t domain)
{
    const std::pair<long, long> ephemeral = ephemeralPortRange();
    const long first = 7400L + 250L * domain, last = first + 249;
    return last < ephemeral.first || first > ephemeral.second;
}

/* Takes the lock file of domain, kept open (the lock lasts) for the rest
 * of the process; false when another process holds it or it cannot be
 * made. */
inline bool lockDomain(int32_t domain)
{
    const std::string path = "/tmp/zeph-test-domain-" + std::to_string(domain) + ".lock";
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    close(fd);
    return false;
}

/* The domain of slot for this process, claimed on first use, starting the
 * search at a domain that depends on the process id. Where no lock file
 * can be made, the domain from the process id alone. */
inline int32_t claimedDomain(int slot = 0)
{
    static std::mutex lock;
    static std::map<int, int32_t> held;
    std::lock_guard<std::mutex> guard(lock);
    const auto found = held.find(slot);
    if (found != held.end()) return found->second;
    const int32_t first = (int32_t)(getpid() % TEST_DOMAINS);
    for (int32_t k = 0; k < TEST_DOMAINS; ++k) {
        const int32_t domain = 1 + (first + k) % TEST_DOMAINS;
        bool mine = false;
        for (const auto &h : held) mine = mine || h.second == domain;
        if (mine || !domainPortsClearOfEphemeral(domain)) continue;
        if (lockDomain(domain)) {
            held[slot] = domain;
            return domain;
        }
    }
    return 1 + (first + slot) % TEST_DOMAINS;
}

/* A domain whose ports lie inside the ephemeral range, claimed (as
 * claimedDomain claims its own) for the rest of the process; -1 when none
 * could be. For tests of sockets that must stay off such ports. */
inline int32_t claimedEphemeralDomain()
{
    static const int32_t domain = [] {
        for (int32_t d = 1; d <= 232; ++d) {
            if (!domainPortsClearOfEphemeral(d) && lockDomain(d)) return d;
        }
        return (int32_t)-1;
    }();
    return domain;
}

/* Whether port lies in the well-known block of domain 0 or of a domain
 * claimedDomain may hand out. */
inline bool portOfATestDomain(uint32_t port)
{
    if (port < 7400u) return false;
    const int32_t domain = (int32_t)((port - 7400u) / 250u);
    return domain <= TEST_DOMAINS && domainPortsClearOfEphemeral(domain);
}

/* A loopback UDP port that was free a moment ago, for a test that hands
 * ports to its sides itself. It lies outside the kernel's ephemeral range
 * (any socket bound to port 0 may take one of those) and outside the
 * blocks of the test domains (a participant of another test program binds
 * those), and an exclusive lock on a file per port keeps the other test
 * programs that run at once from picking it too while this process uses
 * it. The locks of a process's last 64 ports are kept; 0 when no port is
 * found. */
inline uint32_t freeLoopbackPort()
{
    static std::mutex lock;
    static std::deque<int> heldLocks;
    std::lock_guard<std::mutex> guard(lock);
    const std::pair<long, long> ephemeral = ephemeralPortRange();
    std::mt19937 pick(std::random_device{}() ^ (uint32_t)getpid());
    std::uniform_int_distribution<uint32_t> anyPort(1024u, 65535u);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const uint32_t port = anyPort(pick);
        if (((long)port >= ephemeral.first && (long)port <= ephemeral.second) || portOfATestDomain(port)) continue;
        const std::string path = "/tmp/zeph-test-port-" + std::to_string(port) + ".lock";
        const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        if (probe >= 0) close(probe);
        if (!bound) {
            close(fd);
            continue;
        }
        heldLocks.push_back(fd);
        if (heldLocks.size() > 64) {
            close(heldLocks.front());
            heldLocks.pop_front();
        }
        return port;
    }
    return 0;
}

} // namespace testsupport

#endif /* tests_support_TestDomain_h */
