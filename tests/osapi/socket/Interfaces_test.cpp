/*
 * Checks the enumeration of network interfaces against the ip command, against registered fake
 * interfaces, and against special interface states set up in a network namespace. The fixture
 * keeps one buffer, description array and count, which enumerate() passes in again on each call,
 * so storage is reused and the last count becomes the next capacity. Results needed later must
 * therefore be copied before the next call. TearDown switches the fakes off, unregisters them and
 * frees the storage.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "support/SocketTestSupport.h"
#include "osapi/socket/Interfaces.h"
#include "osapi/socket/Socket.h"

using sockettest::LogCaptureTest;
using sockettest::runCommand;

namespace {

// Its fields are both input and output of the enumeration. They start as null and zero, which asks
// the first call to provide the storage.
class InterfacesTest : public LogCaptureTest {
protected:
    void TearDown() override
    {
        // The fakes are switched off first, since clearing the registration is refused after all
        // of them were enabled. This runs after a failed ASSERT too, so no fake is left on for the
        // next test.
        ORXOsapiTestHelper_disableAllFakeInterfaces();
        ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
        ORXOsapiSocket_freeInterfaces(nullptr, buffer, nullptr, descriptions);
        LogCaptureTest::TearDown();
    }
    // Returns 1 on success and 0 on failure. On input count is the capacity of descriptions, on
    // output the number of records listed.
    int32_t enumerate(int32_t kind, uint32_t required)
    {
        return ORXOsapiSocket_getInterfaces(&buffer, &bufferSize, &descriptions, &count, kind, required, 0);
    }
    std::string describe(uint32_t i) const
    {
        const auto &d = descriptions[i];
        // The question mark stays if the address cannot be converted.
        char text[INET6_ADDRSTRLEN] = "?";
        const void *raw = d.address->sa_family == AF_INET
                              ? (const void *)&((const struct sockaddr_in *)d.address)->sin_addr
                              : (const void *)&((const struct sockaddr_in6 *)d.address)->sin6_addr;
        inet_ntop(d.address->sa_family, raw, text, sizeof(text));
        std::ostringstream out;
        out << (d.address->sa_family == AF_INET ? "inet " : "inet6 ") << d.name << " " << text << " "
            << ((d.flags & 0x01) ? 1 : 0) << ((d.flags & 0x20) ? 1 : 0) << ((d.flags & 0x04) ? 1 : 0)
            << ((d.flags & 0x10) ? 1 : 0) << ((d.flags & 0x02) ? 1 : 0);
        return out.str();
    }
    unsigned char *buffer = nullptr;
    uint32_t bufferSize = 0;
    struct ORXOsapiSocket_InterfaceDescription *descriptions = nullptr;
    uint32_t count = 0;
};

/* What `ip -j addr` says, in describe()'s form: up, running, loop-back,
 * multicast and not-loop-back bits. */
std::set<std::string> expectedFromIp(const char *family)
{
    std::string script =
        "python3 -c '\n"
        "import json, subprocess\n"
        "for l in json.loads(subprocess.check_output([\"ip\", \"-j\", \"addr\"])):\n"
        "    f = l.get(\"flags\", []); op = l.get(\"operstate\", \"\")\n"
        "    run = op == \"UP\" or (op == \"UNKNOWN\" and \"UP\" in f and \"LOWER_UP\" in f)\n"
        "    up = run or op == \"DORMANT\"\n"
        "    lb = \"LOOPBACK\" in f\n"
        "    mc = \"MULTICAST\" in f\n"
        "    tunnel = l.get(\"link_type\") in (\"sit\", \"tunnel\", \"tunnel6\", \"gre\", \"gre6\")\n"
        "    for a in l.get(\"addr_info\", []):\n"
        "        if a[\"family\"] != \"" +
        std::string(family) +
        "\" or a.get(\"local\") in (None, \"0.0.0.0\"): continue\n"
        "        if a[\"family\"] == \"inet6\" and tunnel: continue\n"
        "        print(a[\"family\"], l[\"ifname\"], a[\"local\"], \"%d%d%d%d%d\" % (up, run, lb, mc, not lb))\n"
        "'";
    // A set, because ip and the enumeration may list the addresses in different orders.
    std::set<std::string> out;
    std::istringstream lines(runCommand(script.c_str()));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            out.insert(line);
        }
    }
    return out;
}

TEST_F(InterfacesTest, AgreesWithIpCommand)
{
    // Runs both tools once, since without them the expected set would be empty and the comparison
    // would fail for the wrong reason.
    if (runCommand("ip -j addr >/dev/null 2>&1 && python3 -c 1 && echo ok") != "ok\n") {
        GTEST_SKIP() << "ip or python3 missing";
    }
    struct {
        int32_t kind;
        const char *family;
    } cases[] = {{ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, "inet"}, {ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6, "inet6"}};
    for (const auto &c : cases) {
        ASSERT_EQ(enumerate(c.kind, 0), 1);
        std::set<std::string> ours;
        for (uint32_t i = 0; i < count; ++i) {
            // The name must point into the record's own buffer, not into storage shared with
            // another record.
            EXPECT_EQ(descriptions[i].name, descriptions[i].nameBuffer);
            EXPECT_NE(descriptions[i].index, 0u);
            ours.insert(describe(i));
        }
        EXPECT_EQ(ours, expectedFromIp(c.family)) << c.family;
        // The set swallows repeated lines, so a size below count reveals a duplicate that the
        // comparison above cannot see.
        EXPECT_EQ(ours.size(), count) << "an address listed twice";
    }
}

TEST_F(InterfacesTest, RequiredFlagsFilterAndReuse)
{
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // Copied out, because the next call overwrites count.
    const uint32_t all = count;
    unsigned char *firstBuffer = buffer;
    // Holds text rather than records, as the second call writes into the same storage.
    std::set<std::string> first;
    for (uint32_t i = 0; i < count; ++i) {
        first.insert(describe(i));
    }
    /* Same storage, same records. */
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // An unchanged pointer shows that the buffer was large enough and was not replaced.
    EXPECT_EQ(buffer, firstBuffer);
    std::set<std::string> second;
    for (uint32_t i = 0; i < count; ++i) {
        second.insert(describe(i));
    }
    EXPECT_EQ(first, second);

    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0x21), 1);
    // Equal counts are fine: each interface of the host may already be up and running.
    EXPECT_LE(count, all);
    for (uint32_t i = 0; i < count; ++i) {
        // Both bits are needed. A record with 0x01 alone gives 0x01 under the mask and fails.
        EXPECT_EQ(descriptions[i].flags & 0x21u, 0x21u) << describe(i);
    }
}

TEST_F(InterfacesTest, ArgumentChecks)
{
    // A buffer that is given together with a size of 0 contradicts itself. Local variables are
    // used so that TearDown does not try to free this array.
    unsigned char dummy[8];
    unsigned char *b = dummy;
    uint32_t size = 0;
    struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(ORXOsapiSocket_getInterfaces(&b, &size, &d, &n, 1, 0, 0), 0);
    EXPECT_TRUE(logged("inconsistent buffer size"));
    // The address kinds in use here are 1 and 2, so 3 matches neither family.
    EXPECT_EQ(enumerate(3, 0), 0);
    EXPECT_TRUE(logged("family not supported"));
}

TEST_F(InterfacesTest, FakeInterfaceAppendedToIPv4Only)
{
    static struct sockaddr_in fakeAddress;
    memset(&fakeAddress, 0, sizeof(fakeAddress));
    fakeAddress.sin_family = AF_INET;
    fakeAddress.sin_addr.s_addr = htonl(0x0A580001); /* 10.88.0.1 */
    static struct ORXOsapiSocket_InterfaceDescription fakes[2];
    memset(fakes, 0, sizeof(fakes));
    fakes[0].address = (struct sockaddr *)&fakeAddress;
    fakes[0].flags = 0x33;
    fakes[0].index = 999;
    strcpy(fakes[0].nameBuffer, "fake0");
    fakes[0].name = fakes[0].nameBuffer;
    /* An enabled fake whose address is all zero is not listed. */
    static struct sockaddr_in zeroAddress;
    memset(&zeroAddress, 0, sizeof(zeroAddress));
    zeroAddress.sin_family = AF_INET;
    fakes[1] = fakes[0];
    fakes[1].address = (struct sockaddr *)&zeroAddress;

    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // The number of real interfaces is taken for both families before a fake is enabled, and the
    // later counts are measured against it.
    const uint32_t real = count;
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6, 0), 1);
    const uint32_t real6 = count;

    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 2), 1);
    EXPECT_EQ(ORXOsapiTestHelper_enableAllFakeInterfaces(), 1);
    // With the fakes enabled, an attempt to unregister them returns 0 and leaves them in place, as
    // the next enumeration shows.
    EXPECT_EQ(ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0), 0);

    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // Two fakes are on but just one is added. An ASSERT is needed, because the lines below read
    // the record at index real, which exists only if the count grew.
    ASSERT_EQ(count, real + 1);
    EXPECT_STREQ(descriptions[real].name, "fake0");
    // The listed record is a copy of the fake, so its name has to be pointed at the buffer of the
    // copy.
    EXPECT_EQ(descriptions[real].name, descriptions[real].nameBuffer);
    EXPECT_EQ(descriptions[real].index, 999u);
    EXPECT_EQ(descriptions[real].flags, 0x33u);
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6, 0), 1);
    // The fakes are still enabled here, but they hold IPv4 addresses and must not show up among
    // the IPv6 ones.
    EXPECT_EQ(count, real6);

    ORXOsapiTestHelper_disableFakeInterface(0);
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // Fake 1 is still enabled at this point. Its zero address keeps it out, so the count is back
    // to the real interfaces.
    EXPECT_EQ(count, real);
    EXPECT_EQ(ORXOsapiTestHelper_disableAllFakeInterfaces(), 0);
    // The same call that was refused above succeeds once the fakes are off. After it there is
    // nothing left to enable, hence the 0 below.
    EXPECT_EQ(ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0), 1);
    EXPECT_EQ(ORXOsapiTestHelper_enableAllFakeInterfaces(), 0);
}

/* The count given in is the array's capacity; the interface tracker relies on
 * the array still holding that many records afterwards. Growing the array for
 * fewer fakes than before must not shrink it (ASan reports the overrun). */
TEST_F(InterfacesTest, FakeInterfacesNeverShrinkTheGivenCapacity)
{
    static struct sockaddr_in addresses[8];
    static struct ORXOsapiSocket_InterfaceDescription fakes[8];
    memset(fakes, 0, sizeof(fakes));
    for (uint32_t i = 0; i < 8; ++i) {
        memset(&addresses[i], 0, sizeof(addresses[i]));
        addresses[i].sin_family = AF_INET;
        addresses[i].sin_addr.s_addr = htonl(0x0A590001 + i); /* 10.89.0.1 ... */
        fakes[i].address = (struct sockaddr *)&addresses[i];
        fakes[i].flags = 0x33;
        fakes[i].index = 900 + i;
        snprintf(fakes[i].nameBuffer, sizeof(fakes[i].nameBuffer), "fake%u", i);
        fakes[i].name = fakes[i].nameBuffer;
    }
    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 8), 1);
    ASSERT_EQ(ORXOsapiTestHelper_enableAllFakeInterfaces(), 1);
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // The array now has room for the real interfaces plus eight fakes. This is the size that must
    // survive the next call.
    const uint32_t capacity = count;
    ASSERT_GE(capacity, 8u);

    ORXOsapiTestHelper_disableAllFakeInterfaces();
    ORXOsapiTestHelper_enableFakeInterface(3);
    // The new list holds a single fake, so the coming enumeration needs seven records fewer than
    // the array has.
    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 1), 1);
    ORXOsapiTestHelper_enableFakeInterface(0);
    // States the capacity explicitly, as the value passed in is what the test is about.
    count = capacity;
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    // Eight fakes were listed before and one is now, and 8 - 1 is 7.
    EXPECT_EQ(count, capacity - 7);
    EXPECT_STREQ(descriptions[count - 1].name, "fake0");
    /* Every record of the capacity given in is still there to write. */
    memset((void *)descriptions, 0, capacity * sizeof(*descriptions));
    // The records were just zeroed, so the count no longer describes valid entries. TearDown frees
    // by pointer and does not need it.
    count = 0;
}

/* Interface states the host cannot be put in: a dormant interface (up, not
 * running) and an IPv6 address still in duplicate-address detection, inside
 * a network namespace with veth pairs. */
TEST_F(InterfacesTest, DormantInterfaceAndTentativeAddressInNamespace)
{
    std::string report;
    // The lambda runs in the child, so it reports through say() and its return code instead of the
    // test macros.
    const int rc = sockettest::runInNetworkNamespace(
        [](const std::function<void(const std::string &)> &say) -> int {
            /* zd0: dormant (link mode dormant, peer up); zp0: up and running,
             * its IPv6 addresses kept tentative by 50 detection probes. */
            if (system("ip link add zd0 type veth peer name zd1 && ip link set zd0 mode dormant &&"
                       " ip link set zd1 up && ip link set zd0 up &&"
                       " ip addr add 10.66.0.1/24 dev zd0 &&"
                       " ip link add zp0 type veth peer name zp1 &&"
                       " echo 50 > /proc/sys/net/ipv6/conf/zp0/dad_transmits &&"
                       " ip link set zp1 up && ip link set zp0 up &&"
                       " ip addr add 10.66.1.1/24 dev zp0 && ip addr add fd66::1/64 dev zp0") != 0) {
                say("cannot set up the veth pairs");
                // A host that cannot create the interfaces says nothing about the enumeration, so
                // the test is skipped and not failed.
                return sockettest::CHILD_SKIP;
            }
            // The state is confirmed through ip first. Otherwise a kernel that leaves zd0 in
            // another state would look like an error in the enumeration.
            if (runCommand("ip -j link show zd0").find("\"operstate\":\"DORMANT\"") == std::string::npos) {
                say("the kernel does not report zd0 as dormant");
                return sockettest::CHILD_SKIP;
            }
            // Adds one bit and keeps those already set. The change is made in the child and does
            // not reach the parent process.
            ORXOsapiLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
            /* (address kind, required flags, address text) -> listed, flags. */
            struct Case {
                // Kind 1 rows hold IPv4 text and kind 2 rows IPv6 text. The flags are compared
                // only for a listed address, so rows that expect none carry 0. The dormant 0x13
                // lacks just the running bit 0x20 of 0x33.
                int32_t kind;
                uint32_t required;
                const char *address;
                bool listed;
                uint32_t flags;
            } cases[] = {
                {1, 0x01, "10.66.0.1", true, 0x13}, /* dormant: up, not running */
                {1, 0x01, "10.66.1.1", true, 0x33},
                {1, 0x21, "10.66.0.1", false, 0}, /* dormant skipped when running required */
                {1, 0x21, "10.66.1.1", true, 0x33},
                {2, 0x01, "fd66::1", true, 0x33}, /* tentative kept when running not required */
                {2, 0x21, "fd66::1", false, 0},   /* ... and skipped when it is */
                {2, 0x21, "::1", true, 0x25},
            };
            int failures = 0;
            for (const Case &c : cases) {
                // Each case starts without storage and frees its own, so no result depends on the
                // case before it.
                unsigned char *list = nullptr;
                uint32_t size = 0;
                struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
                uint32_t n = 0;
                // Drops earlier log lines, so a skip message from a previous case cannot satisfy
                // the check for this one.
                clearLines();
                if (ORXOsapiSocket_getInterfaces(&list, &size, &d, &n, c.kind, c.required, 1) != 1) {
                    say(std::string("enumeration failed for ") + c.address);
                    return 1;
                }
                bool found = false;
                uint32_t flags = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    char text[INET6_ADDRSTRLEN] = "";
                    const void *raw = c.kind == 1
                                          ? (const void *)&((const struct sockaddr_in *)d[i].address)->sin_addr
                                          : (const void *)&((const struct sockaddr_in6 *)d[i].address)->sin6_addr;
                    inet_ntop(c.kind == 1 ? AF_INET : AF_INET6, raw, text, sizeof(text));
                    // The comparison is on text, so the table must spell IPv6 addresses in the
                    // short form that inet_ntop writes, such as fd66::1.
                    if (strcmp(text, c.address) == 0) {
                        found = true;
                        flags = d[i].flags;
                    }
                }
                ORXOsapiSocket_freeInterfaces(nullptr, list, nullptr, d);
                // A wrong flag value is looked at only when the address was found, since flags is
                // otherwise still 0.
                if (found != c.listed || (found && flags != c.flags)) {
                    say(std::string(c.address) + " with required " + std::to_string(c.required) + ": listed " +
                        std::to_string(found) + " flags " + std::to_string(flags));
                    ++failures;
                }
                // Applies to both IPv4 cases that require running. Each one enumerates all
                // interfaces and passes over zd0, whichever address it looks for.
                if (c.kind == 1 && c.required == 0x21 && !logged("skipped zd0")) {
                    say("skipping zd0 was not logged");
                    ++failures;
                }
            }
            // Failed cases do not stop the loop, so the report names each of them before the
            // result is reduced to 0 or 1.
            return failures == 0 ? 0 : 1;
        },
        &report);
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(rc, 0) << report;
}

} // namespace
