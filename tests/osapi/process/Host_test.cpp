#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "support/SocketTestSupport.h"
#include "log/common/Log.h"
#include "osapi/process/Host.h"

namespace {

using texttest::runCommand;

void fixedHWAddress(uint8_t address[8], uint64_t, uint64_t, uint64_t)
{
    const uint8_t mac[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00};
    memcpy(address, mac, 8);
}

TEST(HostTest, UniqueIdFromTestHardwareAddress)
{
    ORXOsapiHost_setTestHWAddressFunction(fixedHWAddress);
    uint8_t id[16];
    ORXOsapiHost_getUniqueId(id, 1, 2, 3);
    ORXOsapiHost_setTestHWAddressFunction(nullptr);
    /* MD5 of 00 11 22 33 44 55 00 00 (python3 hashlib). */
    const uint8_t expected[16] = {0x74, 0x47, 0x79, 0x5c, 0x11, 0xe7, 0xf8, 0x00,
                                  0x52, 0x89, 0xc4, 0x16, 0x6f, 0x8f, 0xda, 0xd4};
    EXPECT_EQ(memcmp(id, expected, 16), 0);
    EXPECT_EQ(ORXOsapiHost_isUnknown(id), 0);
    const uint8_t zero[16] = {0};
    EXPECT_EQ(ORXOsapiHost_isUnknown(zero), 1);
}

TEST(HostTest, HardwareAddressMatchesSysfs)
{
    uint8_t mac[8];
    ORXOsapiHost_getHWAddressEx(mac, 0);
    EXPECT_EQ(mac[6], 0);
    EXPECT_EQ(mac[7], 0);
    const uint8_t zero[6] = {0};
    if (memcmp(mac, zero, 6) == 0) {
        GTEST_SKIP() << "no Ethernet or Wi-Fi interface with an address";
    }
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    EXPECT_NE(runCommand("cat /sys/class/net/*/address").find(text), std::string::npos) << text;
}

TEST(HostTest, HostIdIsFirstNonLoopbackAddress)
{
    std::set<uint32_t> candidates;
    struct ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    bool anyV4 = false;
    for (struct ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) {
            continue;
        }
        if (a->ifa_addr->sa_family == AF_INET) {
            uint32_t v = ntohl(((struct sockaddr_in *)a->ifa_addr)->sin_addr.s_addr);
            if ((v >> 24) != 127 && v != 0xC0A83765u) {
                candidates.insert(v);
                anyV4 = true;
            }
        }
    }
    for (struct ifaddrs *a = list; a != nullptr && !anyV4; a = a->ifa_next) {
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET6) {
            const struct in6_addr *in6 = &((struct sockaddr_in6 *)a->ifa_addr)->sin6_addr;
            uint32_t v;
            memcpy(&v, &in6->s6_addr[12], 4);
            if (!IN6_IS_ADDR_LOOPBACK(in6)) {
                candidates.insert(v);
            }
        }
    }
    freeifaddrs(list);
    const uint32_t id = ORXOsapiHost_getId();
    if (candidates.empty()) {
        EXPECT_EQ(id, 0x7F000001u);
    } else {
        EXPECT_EQ(candidates.count(id), 1u) << std::hex << id;
    }
}

/* The host id from a controlled set of addresses, inside a network
 * namespace: loop-back addresses (127/8, 192.168.55.101, ::1, fe80::1) never
 * give it; the first other IPv4 address does; without one, the last four
 * bytes of the first other IPv6 address, in memory order. */
TEST(HostTest, HostIdInNamespace)
{
    std::string report;
    const int rc = sockettest::runInNetworkNamespace(
        [](const std::function<void(const std::string &)> &say) -> int {
            /* zh0 makes no link-local address of its own, and its peer stays
             * down, so the namespace holds only the addresses added here. */
            if (system("ip link add zh0 type veth peer name zh1 &&"
                       " ip link set zh0 addrgenmode none && ip link set zh0 up") != 0) {
                say("cannot create a veth pair");
                return sockettest::CHILD_SKIP;
            }
            struct {
                const char *command;
                uint32_t id;
            } cases[] = {
                {"true", 0x7F000001u},
                {"ip addr add 192.168.55.101/24 dev zh0 &&"
                 " ip addr add fe80::1/64 dev zh0 nodad",
                 0x7F000001u},
                {"ip addr add fd55::1:2:3:4/64 dev zh0 nodad", 0x04000300u},
                {"ip addr add 10.55.0.7/24 dev zh0", 0x0A370007u},
            };
            int failures = 0;
            for (const auto &c : cases) {
                if (system(c.command) != 0) {
                    say(std::string("failed: ") + c.command);
                    return 1;
                }
                const uint32_t id = ORXOsapiHost_getId();
                if (id != c.id) {
                    char line[160];
                    snprintf(line, sizeof(line), "after %s: host id %#x, expected %#x", c.command, (unsigned)id,
                             (unsigned)c.id);
                    say(line);
                    ++failures;
                }
            }
            return failures == 0 ? 0 : 1;
        },
        &report);
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(rc, 0) << report;
}

TEST(HostTest, HostNameAgreesWithHostnameCommand)
{
    char name[256];
    ASSERT_EQ(ORXOsapiHost_getHostName(name, sizeof(name)), 0);
    std::string expected = runCommand("hostname");
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' ')) {
        expected.pop_back();
    }
    EXPECT_EQ(std::string(name), expected);
    /* A buffer too small is cut and terminated, never overrun. */
    char small[2] = {'x', 'x'};
    const uint32_t savedMask = ORXOsapiLog_g_instrumentationMask;
    ORXOsapiLog_g_instrumentationMask = 0;
    EXPECT_EQ(ORXOsapiHost_getHostName(small, sizeof(small)), expected.size() < 2 ? 0 : -1);
    ORXOsapiLog_g_instrumentationMask = savedMask;
    EXPECT_EQ(small[1], '\0');
}

TEST(HostTest, UuidsDiffer)
{
    uint8_t a[12];
    uint8_t b[12];
    uint32_t lastA = ORXOsapiHost_generate_uuid(a);
    ORXOsapiHost_generate_uuid(b);
    EXPECT_NE(memcmp(a, b, 12), 0);
    uint32_t tail;
    memcpy(&tail, a + 8, 4);
    EXPECT_EQ(lastA, tail);
}

TEST(HostTest, RandomTimeWithinBounds)
{
    struct ORXNtpTime lower = {10, 0};
    struct ORXNtpTime upper = {12, 0};
    for (int i = 0; i < 200; ++i) {
        struct ORXNtpTime out;
        ORXOsapiHost_generateRandomTime(&out, &lower, &upper);
        const double s = (double)out.sec + out.frac / 4294967296.0;
        EXPECT_GT(s, 10.0);
        EXPECT_LE(s, 12.0);
    }
    struct ORXNtpTime same = {5, 0x80000000u};
    struct ORXNtpTime out;
    ORXOsapiHost_generateRandomTime(&out, &same, &same);
    EXPECT_EQ(out.sec, 5);
    EXPECT_EQ(out.frac, 0x80000000u);
}

TEST(ProcessTest, IdAndLiveness)
{
    EXPECT_EQ(ORXOsapiProcess_getId(), (uint32_t)getpid());
    EXPECT_EQ(ORXOsapiProcess_isAlive(0), 0);
    EXPECT_EQ(ORXOsapiProcess_isAlive(ORXOsapiProcess_getId()), 1);
    EXPECT_EQ(ORXOsapiProcess_isAlive(1), 1); /* alive even where we may not signal it */
    /* The id is kept once read: a forked child (and its own child) reads
     * its own, not its parent's. */
    const uint32_t parent = ORXOsapiProcess_getId();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool own = ORXOsapiProcess_getId() == (uint32_t)getpid() && ORXOsapiProcess_getId() != parent;
        const pid_t grandchild = fork();
        if (grandchild == 0) _exit(ORXOsapiProcess_getId() == (uint32_t)getpid() ? 0 : 1);
        int grandStatus = 0;
        const bool grandOwn = grandchild > 0 && waitpid(grandchild, &grandStatus, 0) == grandchild &&
                              WIFEXITED(grandStatus) && WEXITSTATUS(grandStatus) == 0;
        _exit(own && grandOwn ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read its parent's id";
    EXPECT_EQ(ORXOsapiProcess_getId(), parent);
    EXPECT_EQ(ORXOsapiProcess_isAlive((uint32_t)child), 0) << "a reaped child is gone";
}

TEST(ProcessTest, MemoryAndCpu)
{
    struct ORXOsapiProcessMemoryInfo memory;
    ASSERT_EQ(ORXOsapiProcess_getMemoryInfo(&memory), 1);
    EXPECT_GT(memory.physicalBytes, 0u);
    EXPECT_GE(memory.virtualBytes, memory.physicalBytes);

    struct ORXOsapiProcessCpuInfo before;
    ASSERT_EQ(ORXOsapiProcess_getCpuInfo(&before), 1);
    volatile uint64_t sink = 0;
    for (uint64_t i = 0; i < 30000000; ++i) {
        sink = sink + i;
    }
    struct ORXOsapiProcessCpuInfo after;
    ASSERT_EQ(ORXOsapiProcess_getCpuInfo(&after), 1);
    const double b = before.userTime.sec + before.userTime.frac / 4294967296.0;
    const double a = after.userTime.sec + after.userTime.frac / 4294967296.0;
    EXPECT_GT(a, b);
    EXPECT_LT(a - b, 30.0);
}

} // namespace
