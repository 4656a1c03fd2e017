/* Participants of one host and of one process talk without UDP: the
 * shared-memory and intra-process locators each participant announces are
 * preferred to its UDP ones by peers of this system on the same host (in
 * the same process). Two participants of this process with one transport
 * each (shared memory alone, intra-process alone) or all of them find each
 * other and deliver reliable samples; a participant in a second process
 * (this program again) is reached over shared memory and no UDP datagram
 * of the user traffic is sent; and the send sockets of a participant of a
 * domain whose ports lie in the ephemeral range stay off those ports. Forty
 * writers writing at once to forty readers over the intra-process
 * transport, in another participant or their own, lose nothing to its full
 * queue. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "pres/psService/access/PsMatchedDestinations.h"
#include "transport/common/Transport.h"
#include "transport/udp/Udp.h"
#include "zephc/Runtime.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;
using peerprocess::ANSWER_FD_ENV;
using peerprocess::DOMAIN_ENV;
using peerprocess::ROLE_ENV;

constexpr uint32_t LOCAL_TRANSPORT_SAMPLES = 300;

/* Production discovery on this host: the loopback peer, no multicast
 * group (other test programs share the machine). */
zephc::ParticipantOptions localOptions(int32_t domain, uint32_t transports)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.transports = transports;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    return options;
}

struct LocalSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start(const zephc::ParticipantOptions &options)
    {
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("Squares", "Six");
        return topic != nullptr;
    }
};

bool writeAll(zephc::Writer *writer, uint32_t count)
{
    for (uint32_t k = 1; k <= count; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        if (!writer->write(sample)) return false;
    }
    return true;
}

/* The kinds of the destinations writer sends to, in its order. */
std::vector<int32_t> destinationKinds(zephc::Participant &participant, const zephc::Writer &writer)
{
    auto *core = static_cast<PRESPsWriter *>(zephc::EndpointRecords::coreOf(writer));
    ORXNetioLocator locators[32];
    const int32_t n = PRESPsWriter_getMatchedDestinations(core, locators, 32, participant.worker());
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < n && i < 32; ++i) kinds.push_back(locators[i].kind);
    return kinds;
}

/* The user-traffic datagrams (those of odd ports) participant's UDPv4
 * transport sent and received: 0 when the samples and their
 * acknowledgements went another way. */
uint64_t udpUserPackets(zephc::Participant &participant)
{
    uint64_t packets = 0;
    for (const zephc::InstalledTransport &t : zephc::EndpointRecords::runtimeOf(participant).transports) {
        if (t.plugin->property->classid != ZEPH_TRANSPORT_CLASSID_UDPv4) continue;
        ZEPH_Transport_UDP_Statistics s;
        ZEPH_Transport_UDP_get_statistics(t.plugin, &s);
        packets += s.user_packets_sent + s.user_packets_received;
    }
    return packets;
}

struct TransportCase {
    const char *name;
    uint32_t transports;
    int32_t destinationKind; /* the one kind the writer sends to */
};

class ZephcLocalTransports : public logtest::LogFixture, public ::testing::WithParamInterface<TransportCase> {
protected:
    void TearDown() override
    {
        reader_.participant.reset();
        writer_.participant.reset();
        logtest::LogFixture::TearDown();
    }
    Taken taken_;
    LocalSide writer_, reader_;
};

/* Two participants of this process, with the transports of the case alone:
 * they discover each other and every sample arrives once, in order. */
TEST_P(ZephcLocalTransports, TwoParticipantsOfThisProcessMatchAndDeliver)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    const zephc::ParticipantOptions options = localOptions(testsupport::claimedDomain(), GetParam().transports);
    ASSERT_TRUE(writer_.start(options)) << logtest::allLogged();
    ASSERT_TRUE(reader_.start(options)) << logtest::allLogged();
    zephc::Writer *writer = writer_.participant->createWriter(writer_.topic, reliableKeepAll());
    zephc::Reader *reader =
        reader_.participant->createReader(reader_.topic, reliableKeepAll(), [this](zephc::Reader &r) {
            r.take([this](const zephc::SampleInfo &i, const void *d) { taken_.add(i, d); });
        });
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 30s)) << logtest::allLogged();
    /* The closest transport alone: never UDP as well. */
    EXPECT_EQ(destinationKinds(*writer_.participant, *writer), std::vector<int32_t>{GetParam().destinationKind});
    ASSERT_TRUE(writeAll(writer, LOCAL_TRANSPORT_SAMPLES));
    EXPECT_TRUE(testsupport::pollUntil([&] { return taken_.hasAll(LOCAL_TRANSPORT_SAMPLES); }, 60s))
        << taken_.distinct();
    EXPECT_TRUE(taken_.eachOnce());
    EXPECT_EQ(taken_.outOfOrderCount(), 0u);
    EXPECT_EQ(taken_.damagedCount(), 0u);
    EXPECT_EQ(udpUserPackets(*writer_.participant), 0u);
    EXPECT_EQ(udpUserPackets(*reader_.participant), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, ZephcLocalTransports,
    ::testing::Values(
        TransportCase{"intra", zephc::TRANSPORT_INTRA, ZEPH_TRANSPORT_CLASSID_INTRA},
        TransportCase{"shmem", zephc::TRANSPORT_SHMEM, ZEPH_TRANSPORT_CLASSID_SHMEM},
        TransportCase{"intraAndShmem", zephc::TRANSPORT_INTRA | zephc::TRANSPORT_SHMEM, ZEPH_TRANSPORT_CLASSID_INTRA},
        TransportCase{"all", zephc::TRANSPORT_ALL, ZEPH_TRANSPORT_CLASSID_INTRA},
        TransportCase{"udpv4AndShmem", zephc::TRANSPORT_UDPV4 | zephc::TRANSPORT_SHMEM, ZEPH_TRANSPORT_CLASSID_SHMEM}),
    [](const ::testing::TestParamInfo<TransportCase> &i) { return std::string(i.param.name); });

class ZephcLocalPeers : public logtest::LogFixture {};

/* The reader in a second process, with the default transports: answers
 * "taken" and the UDP user datagrams it saw once every sample arrived,
 * then waits for the order to finish. */
TEST_F(ZephcLocalPeers, ShmemReaderPeer)
{
    if (!peerprocess::playsRole("shmemReader")) GTEST_SKIP();
    const int answer = peerprocess::answerFd();
    Taken taken;
    LocalSide side;
    if (!side.start(localOptions(peerprocess::peerDomain(), zephc::TRANSPORT_ALL))) _exit(3);
    zephc::Reader *reader = side.participant->createReader(side.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &i, const void *d) { taken.add(i, d); });
    });
    if (reader == nullptr) _exit(4);
    if (!testsupport::pollUntil([&] { return taken.hasAll(LOCAL_TRANSPORT_SAMPLES); }, 120s)) _exit(5);
    const bool whole = taken.eachOnce() && taken.outOfOrderCount() == 0 && taken.damagedCount() == 0;
    const std::string line =
        std::string(whole ? "taken" : "damaged") + " " + std::to_string(udpUserPackets(*side.participant));
    if (!peerprocess::answerLine(answer, line)) _exit(6);
    peerprocess::awaitOrder(peerprocess::orderFd());
    side.participant.reset();
    _exit(0);
}

/* A participant in another process of this host, both with every
 * transport: the writer sends to the reader's shared-memory locator alone,
 * and no user datagram goes over UDP on either side. */
TEST_F(ZephcLocalPeers, AReaderInAnotherProcessIsReachedOverSharedMemory)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    int answer = -1, order = -1;
    const pid_t peer =
        peerprocess::spawnPeer("ZephcLocalPeers.ShmemReaderPeer", "shmemReader", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard(peer);
    LocalSide side;
    ASSERT_TRUE(side.start(localOptions(domain, zephc::TRANSPORT_ALL))) << logtest::allLogged();
    zephc::Writer *writer = side.participant->createWriter(side.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 60s)) << logtest::allLogged();
    EXPECT_EQ(destinationKinds(*side.participant, *writer), std::vector<int32_t>{ZEPH_TRANSPORT_CLASSID_SHMEM});
    ASSERT_TRUE(writeAll(writer, LOCAL_TRANSPORT_SAMPLES));
    EXPECT_EQ(peerprocess::readLine(answer, 120s), "taken 0");
    EXPECT_EQ(udpUserPackets(*side.participant), 0u);
    close(order);
    close(answer);
    EXPECT_EQ(guard.wait(60s), 0);
}

/* The UDP sockets of this process, as their local ports. */
std::vector<uint32_t> udpSocketPorts()
{
    std::vector<uint32_t> ports;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return ports;
    while (const dirent *e = readdir(dir)) {
        const int fd = atoi(e->d_name);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (fd <= 2 || fd == dirfd(dir) || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_DGRAM || getsockname(fd, (sockaddr *)&address, &length) != 0 ||
            address.sin_family != AF_INET) {
            continue;
        }
        ports.push_back(ntohs(address.sin_port));
    }
    closedir(dir);
    return ports;
}

/* In a domain whose ports lie in the ephemeral range, two participants
 * that exchange samples over UDP (one send socket per destination) hold no
 * socket on a port of the domain's block but their own receive ports. */
TEST_F(ZephcLocalPeers, SendSocketsStayOffTheDomainsPortsInTheEphemeralRange)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedEphemeralDomain();
    if (domain < 0) GTEST_SKIP() << "no domain inside the ephemeral port range could be claimed";
    const zephc::ParticipantOptions options = localOptions(domain, zephc::TRANSPORT_UDPV4);
    LocalSide a, b;
    ASSERT_TRUE(a.start(options)) << logtest::allLogged();
    ASSERT_TRUE(b.start(options)) << logtest::allLogged();
    Taken taken;
    zephc::Writer *writer = a.participant->createWriter(a.topic, reliableKeepAll());
    zephc::Reader *reader = b.participant->createReader(b.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &i, const void *d) { taken.add(i, d); });
    });
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 60s)) << logtest::allLogged();
    ASSERT_TRUE(writeAll(writer, LOCAL_TRANSPORT_SAMPLES));
    ASSERT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(LOCAL_TRANSPORT_SAMPLES); }, 60s)) << taken.distinct();

    const uint32_t first = zephc::wellKnownPorts(domain, 0).metatrafficMulticast;
    std::set<uint32_t> own = {first, zephc::wellKnownPorts(domain, 0).userMulticast};
    for (const LocalSide *side : {&a, &b}) {
        const zephc::WellKnownPorts p = zephc::wellKnownPorts(domain, side->participant->participantId());
        own.insert(p.metatrafficUnicast);
        own.insert(p.userUnicast);
    }
    const std::vector<uint32_t> ports = udpSocketPorts();
    EXPECT_GT(ports.size(), own.size() - 2); /* the sockets were seen */
    for (const uint32_t port : ports) {
        if (port < first || port >= first + 250) continue;
        EXPECT_EQ(own.count(port), 1u) << "a socket holds port " << port << " of domain " << domain;
    }
}


constexpr int LOCAL_PAIRS = 40;

struct PairsCase {
    const char *name;
    bool oneParticipant; /* the readers in the writers' participant */
};

class ZephcLocalPairs : public logtest::LogFixture, public ::testing::WithParamInterface<PairsCase> {};

/* Forty writers and forty readers, one pair a topic, over the
 * intra-process transport alone, every writer on a thread of its own at
 * once: the readers' participant's one queue is full again and again (with
 * one participant it takes the readers' ACKNACKs too), and what it refused
 * is repaired, so every sample arrives once and in order. */
TEST_P(ZephcLocalPairs, FortyPairsOverTheIntraProcessTransportLoseNothing)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const zephc::ParticipantOptions options = localOptions(testsupport::claimedDomain(), zephc::TRANSPORT_INTRA);
    auto a = zephc::Participant::create(options);
    auto b = GetParam().oneParticipant ? nullptr : zephc::Participant::create(options);
    zephc::Participant *readerSide = GetParam().oneParticipant ? a.get() : b.get();
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    ASSERT_NE(readerSide, nullptr) << logtest::allLogged();
    ASSERT_TRUE(a->registerType("Six", sixPlugin()));
    if (readerSide != a.get()) {
        ASSERT_TRUE(readerSide->registerType("Six", sixPlugin()));
    }
    std::vector<std::unique_ptr<Taken>> taken;
    std::vector<zephc::Writer *> writers;
    std::vector<zephc::Reader *> readers;
    for (int k = 0; k < LOCAL_PAIRS; ++k) {
        const std::string name = "Pair" + std::to_string(k);
        taken.push_back(std::make_unique<Taken>());
        Taken *mine = taken.back().get();
        zephc::Topic *writerTopic = a->createTopic(name, "Six");
        zephc::Topic *readerTopic = readerSide == a.get() ? writerTopic : readerSide->createTopic(name, "Six");
        ASSERT_NE(writerTopic, nullptr) << logtest::allLogged();
        ASSERT_NE(readerTopic, nullptr) << logtest::allLogged();
        writers.push_back(a->createWriter(writerTopic, reliableKeepAll()));
        readers.push_back(readerSide->createReader(readerTopic, reliableKeepAll(), [mine](zephc::Reader &r) {
            r.take([mine](const zephc::SampleInfo &i, const void *d) { mine->add(i, d); });
        }));
        ASSERT_NE(writers.back(), nullptr) << logtest::allLogged();
        ASSERT_NE(readers.back(), nullptr) << logtest::allLogged();
    }
    for (int k = 0; k < LOCAL_PAIRS; ++k) {
        ASSERT_TRUE(writers[k]->waitForMatch(1, 60s)) << k;
        ASSERT_TRUE(readers[k]->waitForMatch(1, 60s)) << k;
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < LOCAL_PAIRS; ++k) {
        threads.emplace_back([&, k] { EXPECT_TRUE(writeAll(writers[k], LOCAL_TRANSPORT_SAMPLES)); });
    }
    for (std::thread &t : threads) t.join();
    for (int k = 0; k < LOCAL_PAIRS; ++k) {
        EXPECT_TRUE(testsupport::pollUntil([&] { return taken[k]->hasAll(LOCAL_TRANSPORT_SAMPLES); }, 120s))
            << "pair " << k << ": " << taken[k]->distinct();
        EXPECT_TRUE(taken[k]->eachOnce()) << k;
        EXPECT_EQ(taken[k]->outOfOrderCount(), 0u) << k;
    }
    readers.clear();
    writers.clear();
    b.reset();
    a.reset();
}

INSTANTIATE_TEST_SUITE_P(Participants, ZephcLocalPairs,
                         ::testing::Values(PairsCase{"twoParticipants", false}, PairsCase{"oneParticipant", true}),
                         [](const ::testing::TestParamInfo<PairsCase> &i) { return std::string(i.param.name); });

} // namespace
