/* Parameter values of a DATA(p) sent by an Eclipse Cyclone DDS participant
 * (a test peer only): the captured message of CycloneDataP.h, and one
 * received live from ddsperf on loopback (skipped when ddsperf is absent).
 * The parameter list is walked here; the value readers of this module read
 * the user data, the property list, the protocol version, the vendor id and
 * the builtin endpoint set, and parameters this module has no reader for
 * (the peer's vendor parameters among them) are skipped. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/CycloneDataP.h"
#include "disc/builtin/PropertyParameters.h"
#include "disc/builtin/QosParameters.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"

// Takes an RTPS message from a Cyclone DDS participant, finds its first DATA submessage, splits
// the payload into parameters and feeds selected values to this module's readers. The captured
// message and the live one go through the same walker and the same checks; the captured test then
// adds checks on fixed values. The live test starts ddsperf with a changed copy of this
// environment, which POSIX leaves to the program to declare, and points its discovery at a local
// socket.
extern char **environ;

using namespace disctest;

namespace {

/* The parameters of the first DATA submessage of an RTPS message: id to
 * value bytes, and whether the payload was little-endian. */
struct ParameterList {
    // Becomes true only when the walk reaches the sentinel, so a list that is cut short or
    // overruns its payload stays marked as not found even though some values were stored.
    bool found = false;
    bool littleEndian = true;
    std::map<uint16_t, Bytes> values;
    std::vector<uint16_t> order;
};

// Assembling the value from single bytes avoids alignment demands on the message and does not
// depend on the byte order of the host.
uint16_t load16(const uint8_t *p, bool le) { return le ? (uint16_t)(p[0] | p[1] << 8) : (uint16_t)(p[0] << 8 | p[1]); }

void readParameters(const uint8_t *payload, size_t size, ParameterList *out)
{
    // The first four bytes are the encapsulation header, whose second byte selects the byte order
    // for the ids and lengths that follow.
    if (size < 4) return;
    out->littleEndian = payload[1] == 0x03; /* PL_CDR_LE */
    for (size_t at = 4; at + 4 <= size;) {
        const uint16_t id = load16(payload + at, out->littleEndian);
        const uint16_t length = load16(payload + at + 2, out->littleEndian);
        // The sentinel is tested before its length matters, so that length is not checked against
        // the payload. For another id, a length running past the end stops the walk with found
        // still false.
        if (id == 0x0001 || at + 4 + length > size) {
            out->found = id == 0x0001;
            return;
        }
        // A repeated id replaces the earlier value, so the map holds the last occurrence.
        out->values[id] = Bytes(payload + at + 4, payload + at + 4 + length);
        out->order.push_back(id);
        at += 4 + (size_t)length;
    }
}

// Submessages are walked from offset 20, after the RTPS header, and those before the first DATA
// are stepped over by their length. The first DATA of sufficient length ends the search, whether
// or not its parameter list is complete.
ParameterList dataParameters(const uint8_t *message, size_t size)
{
    ParameterList list;
    if (size < 20 || std::memcmp(message, "RTPS", 4) != 0) return list;
    for (size_t at = 20; at + 4 <= size;) {
        const uint8_t kind = message[at];
        // Bit 0 of the flags gives the byte order of this submessage's own fields; the payload
        // states its order separately.
        const bool le = (message[at + 1] & 1) != 0;
        const uint16_t length = load16(message + at + 2, le);
        const uint8_t *body = message + at + 4;
        if (at + 4 + length > size) break;
        if (kind == 0x15 && length >= 20) {
            // The offset field counts from the byte after itself, which is 4 bytes into the body.
            // The usual value 16 puts the payload at 20, just past the sequence number. This
            // relies on a DATA without inline QoS, where nothing stands between that point and the
            // payload.
            const size_t payloadAt = 4 + (size_t)load16(body + 2, le);
            if (payloadAt <= length) readParameters(body + payloadAt, length - payloadAt, &list);
            return list;
        }
        at += 4 + (size_t)length;
    }
    return list;
}

class CycloneDataP : public logtest::LogFixture {
protected:
    /* Checks what this module reads of a Cyclone DDS DATA(p). */
    void checkParameters(const ParameterList &list)
    {
        ASSERT_TRUE(list.found) << "a parameter list ending in PID_SENTINEL";
        // The presence checks are fatal because at() throws for a missing id. A fatal failure in
        // this helper ends the helper but not the test that called it.
        ASSERT_EQ(list.values.count(0x0015), 1u);
        EXPECT_EQ(list.values.at(0x0015)[0], 2) << "protocol major";
        ASSERT_EQ(list.values.count(0x0016), 1u);
        ASSERT_GE(list.values.at(0x0016).size(), 2u);
        // Parameter values are padded to a multiple of 4 bytes, so only the two bytes of the id
        // are compared.
        EXPECT_EQ(Bytes(list.values.at(0x0016).begin(), list.values.at(0x0016).begin() + 2), (Bytes{0x01, 0x10}))
            << "the vendor id of Cyclone DDS";
        ASSERT_EQ(list.values.count(0x0050), 1u);
        EXPECT_EQ(list.values.at(0x0050).size(), 16u) << "participant GUID";

        ASSERT_EQ(list.values.count(0x0058), 1u);
        StreamOver set(list.values.at(0x0058), list.littleEndian);
        int32_t endpoints = 0;
        // The endpoint set is a plain 32-bit word, so the reader for policy kinds serves for it,
        // and it handles the byte order.
        ASSERT_EQ(DISCBuiltin_deserializeQosPolicyKind(&endpoints, &set.stream), 1);
        EXPECT_EQ(endpoints & 0x3, 0x3) << "participant announcer and detector";

        ASSERT_EQ(list.values.count(0x002C), 1u);
        Pool octets(256);
        StreamOver userData(list.values.at(0x002C), list.littleEndian);
        PRESSequenceOctet data{};
        ASSERT_EQ(DISCBuiltin_deserializeUserDataQosPolicy(octets, &data, &userData.stream), 1);
        // Only the prefix is compared, because the rest of the user data can differ from one peer
        // process to another.
        EXPECT_EQ(std::string((const char *)data.buffer, 8), "DDSPerf:");
        VRAKFastBufferPool_returnBuffer(octets, data.buffer);

        ASSERT_EQ(list.values.count(0x0059), 1u);
        Pool properties(4096);
        StreamOver propertyList(list.values.at(0x0059), list.littleEndian);
        PRESSequenceProperty p{};
        ASSERT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&propertyList.stream, &p, properties, 16, 1024, 1, "peer"),
                  1);
        ASSERT_GE(p.length, 1u);
        bool processName = false;
        for (uint32_t i = 0; i < p.length; ++i) {
            processName = processName || std::strcmp(p.items[i].name, "__ProcessName") == 0;
        }
        EXPECT_TRUE(processName);
        // The items array is the start of the pool buffer, so returning it gives back the whole
        // property list. The names must not be used after this.
        VRAKFastBufferPool_returnBuffer(properties, p.items);
        EXPECT_EQ(octets.inUse() + properties.inUse(), 0);
    }
};

TEST_F(CycloneDataP, CapturedParametersAreReadAndVendorParametersSkipped)
{
    const ParameterList list = dataParameters(kCycloneDataP, sizeof(kCycloneDataP));
    checkParameters(list);
    EXPECT_EQ(list.values.count(0x8007), 1u) << "a vendor parameter, walked over";
    const std::vector<uint16_t> locators = {0x0031, 0x0032};
    for (uint16_t id : locators) {
        ASSERT_EQ(list.values.count(id), 1u);
        const Bytes &l = list.values.at(id);
        ASSERT_EQ(l.size(), 24u);
        // A locator is a 4-byte kind, a 4-byte port and a 16-byte address, with an IPv4 address in
        // the last four bytes.
        EXPECT_EQ(Bytes(l.end() - 4, l.end()), (Bytes{127, 0, 0, 1})) << "a loopback UDPv4 locator";
    }
    ASSERT_EQ(list.values.count(0x0002), 1u);
    // The first byte is the low byte of the seconds, which holds because the captured payload is
    // little-endian.
    EXPECT_EQ(list.values.at(0x0002)[0], 10) << "a lease of 10 s";
}

/* ---- Live: ddsperf on loopback, its discovery peer our port-0 socket ---- */

TEST_F(CycloneDataP, LiveDataPFromDdsperfIsReadTheSameWay)
{
    // The skip comes before the socket and the child process exist, so nothing has to be released.
    if (!peerprocess::programOnPath("ddsperf")) GTEST_SKIP() << "ddsperf (cyclonedds-tools) is not installed";
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0 here, so the system picks a free one; getsockname then reports it for
    // the peer address in the configuration.
    ASSERT_EQ(bind(s, (sockaddr *)&address, sizeof(address)), 0);
    ASSERT_EQ(getsockname(s, (sockaddr *)&address, &length), 0);
    // The receive timeout of 0.2 s lets the loop below look at its deadline even when no packet
    // arrives.
    timeval step{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof(step));

    char config[1024];
    std::snprintf(config, sizeof(config),
                  "CYCLONEDDS_URI=<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface "
                  "address=\"127.0.0.1\"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
                  "<ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\"127.0.0.1:%u\"/></Peers>"
                  "</Discovery></Domain></CycloneDDS>",
                  (unsigned)ntohs(address.sin_port));
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        // An inherited setting is dropped, since two entries of the same name would leave it open
        // which one ddsperf reads. The prefix is 15 characters including the equals sign.
        if (std::strncmp(*e, "CYCLONEDDS_URI=", 15) != 0) env.push_back(*e);
    }
    env.push_back(config);
    // The pointers refer to the strings in env, so they are collected after its last push_back,
    // which could move them. The array must end in a null pointer.
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = "ddsperf", duration[] = "-D", seconds[] = "10", mode[] = "sub";
    char *argv[] = {program, duration, seconds, mode, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports failure through its return value rather than through errno.
    ASSERT_EQ(rc, 0);

    std::vector<uint8_t> message(65536);
    ssize_t received = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        received = recv(s, message.data(), message.size(), 0);
        if (received > 0 && dataParameters(message.data(), (size_t)received).found) break;
        // Resetting the value keeps a packet without a complete DATA parameter list from passing
        // as a result once the deadline ends the loop.
        received = -1;
    }
    // The child is stopped and reaped and the socket closed before the next fatal check, so a test
    // that received nothing does not leave them behind.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(s);
    ASSERT_GT(received, 0) << "no DATA(p) from ddsperf within 10 s";
    checkParameters(dataParameters(message.data(), (size_t)received));
}

} // namespace
