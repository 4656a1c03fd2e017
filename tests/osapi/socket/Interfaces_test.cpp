#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <set>
#include <sstream>
#include <string>

#include "SocketTestSupport.h"
#include "osapi/socket/Interfaces.h"
#include "osapi/socket/Socket.h"

using sockettest::LogCaptureTest;
using sockettest::runCommand;

namespace {

class InterfacesTest : public LogCaptureTest {
protected:
    void TearDown() override
    {
        ORXOsapiTestHelper_disableAllFakeInterfaces();
        ORXOsapiTestHelper_setFakeInterfaces(NULL, 0);
        ORXOsapiSocket_freeInterfaces(NULL, buffer, NULL, descriptions);
        LogCaptureTest::TearDown();
    }
    int32_t enumerate(int32_t kind, uint32_t required)
    {
        return ORXOsapiSocket_getInterfaces(&buffer, &bufferSize, &descriptions, &count, kind,
                                            required, 0);
    }
    std::string describe(uint32_t i) const
    {
        const auto &d = descriptions[i];
        char text[INET6_ADDRSTRLEN] = "?";
        const void *raw = d.address->sa_family == AF_INET
                              ? (const void *)&((const struct sockaddr_in *)d.address)->sin_addr
                              : (const void *)&((const struct sockaddr_in6 *)d.address)->sin6_addr;
        inet_ntop(d.address->sa_family, raw, text, sizeof(text));
        std::ostringstream out;
        out << (d.address->sa_family == AF_INET ? "inet " : "inet6 ") << d.name << " " << text
            << " " << ((d.flags & 0x01) ? 1 : 0) << ((d.flags & 0x20) ? 1 : 0)
            << ((d.flags & 0x04) ? 1 : 0) << ((d.flags & 0x10) ? 1 : 0)
            << ((d.flags & 0x02) ? 1 : 0);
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
        "    mc = \"MULTICAST\" in f and not lb\n"
        "    tunnel = l.get(\"link_type\") in (\"sit\", \"tunnel\", \"tunnel6\", \"gre\", \"gre6\")\n"
        "    for a in l.get(\"addr_info\", []):\n"
        "        if a[\"family\"] != \"" +
        std::string(family) +
        "\" or a.get(\"local\") in (None, \"0.0.0.0\"): continue\n"
        "        if a[\"family\"] == \"inet6\" and tunnel: continue\n"
        "        print(a[\"family\"], l[\"ifname\"], a[\"local\"], \"%d%d%d%d%d\" % (up, run, lb, mc, not lb))\n"
        "'";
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
            EXPECT_EQ(descriptions[i].name, descriptions[i].nameBuffer);
            EXPECT_NE(descriptions[i].index, 0u);
            ours.insert(describe(i));
        }
        EXPECT_EQ(ours, expectedFromIp(c.family)) << c.family;
        EXPECT_EQ(ours.size(), count) << "an address listed twice";
    }
}

TEST_F(InterfacesTest, RequiredFlagsFilterAndReuse)
{
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    const uint32_t all = count;
    unsigned char *firstBuffer = buffer;
    std::set<std::string> first;
    for (uint32_t i = 0; i < count; ++i) {
        first.insert(describe(i));
    }
    /* Same storage, same records. */
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    EXPECT_EQ(buffer, firstBuffer);
    std::set<std::string> second;
    for (uint32_t i = 0; i < count; ++i) {
        second.insert(describe(i));
    }
    EXPECT_EQ(first, second);

    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0x21), 1);
    EXPECT_LE(count, all);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(descriptions[i].flags & 0x21u, 0x21u) << describe(i);
    }
}

TEST_F(InterfacesTest, ArgumentChecks)
{
    unsigned char dummy[8];
    unsigned char *b = dummy;
    uint32_t size = 0;
    struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(ORXOsapiSocket_getInterfaces(&b, &size, &d, &n, 1, 0, 0), 0);
    EXPECT_TRUE(logged("inconsistent buffer size"));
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
    const uint32_t real = count;
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6, 0), 1);
    const uint32_t real6 = count;

    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 2), 1);
    EXPECT_EQ(ORXOsapiTestHelper_enableAllFakeInterfaces(), 1);
    EXPECT_EQ(ORXOsapiTestHelper_setFakeInterfaces(NULL, 0), 0);

    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    ASSERT_EQ(count, real + 1);
    EXPECT_STREQ(descriptions[real].name, "fake0");
    EXPECT_EQ(descriptions[real].name, descriptions[real].nameBuffer);
    EXPECT_EQ(descriptions[real].index, 999u);
    EXPECT_EQ(descriptions[real].flags, 0x33u);
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6, 0), 1);
    EXPECT_EQ(count, real6);

    ORXOsapiTestHelper_disableFakeInterface(0);
    ASSERT_EQ(enumerate(ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4, 0), 1);
    EXPECT_EQ(count, real);
    EXPECT_EQ(ORXOsapiTestHelper_disableAllFakeInterfaces(), 0);
    EXPECT_EQ(ORXOsapiTestHelper_setFakeInterfaces(NULL, 0), 1);
    EXPECT_EQ(ORXOsapiTestHelper_enableAllFakeInterfaces(), 0);
}

}  // namespace
