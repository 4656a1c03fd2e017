/* The public API library end to end: two participants in this process,
 * then a participant in a second process (this program again), each
 * matched with the other by hand (the announcement of each endpoint
 * asserted on the other side), exchanging keyed reliable samples of the
 * six-byte type keyed by its first byte: write, take with sample info,
 * the data-available callback, matched counts, waiting for a match,
 * dispose, removal of the peer, and deletion leaving no thread behind. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commend/facade/ReliabilityDefaults.h"
#include "pres/PresLog.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/Participant.h"
#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "pres/psService/PsSixByteType.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/LossyVethPair.h"
#include "support/PeerPipes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "vrak/table/Cursor.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "zephc/ZephcSupport.h"
#include "ZephcSixTopic.h"

namespace {

/* Test programs run side by side: each process takes its participants in a
 * domain of its own, so their well-known ports do not meet (a port probed
 * free may be bound by another process before its endpoint binds it). */
zephc::ParticipantOptions testOptions()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    return options;
}

using namespace std::chrono_literals;
using peerprocess::ANSWER_FD_ENV;
using peerprocess::answerLine;
using peerprocess::DOMAIN_ENV;
using peerprocess::playsRole;
using peerprocess::readLine;
using peerprocess::ROLE_ENV;
using peerprocess::spawnPeer;

constexpr const char *WRITER_ENV = "ZEPHC_TEST_WRITER";
constexpr uint32_t SAMPLES = 200;

/* The threads of this process now. */
int threadCount()
{
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent *entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return count;
}

/* The open descriptors of this process now (sockets among them). */
int descriptorCount()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (const dirent *entry = readdir(fds)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(fds);
    return count;
}

/* A participant with the type and the topic. */
struct Side {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start(const char *topicName = "Squares", const zephc::ParticipantOptions &options = testOptions())
    {
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic(topicName, "Six");
        return topic != nullptr;
    }
};

class ZephcTest : public logtest::LogFixture {};

/* ---- Ports and announcements ---------------------------------------------------- */

TEST(ZephcPorts, WellKnownPortMapping)
{
    struct Case {
        int32_t domain, participant;
        uint32_t metaUnicast, userUnicast, metaMulticast, userMulticast;
    };
    const Case cases[] = {
        {0, 0, 7410, 7411, 7400, 7401},
        {0, 1, 7412, 7413, 7400, 7401},
        {1, 0, 7660, 7661, 7650, 7651},
    };
    for (const Case &c : cases) {
        const zephc::WellKnownPorts p = zephc::wellKnownPorts(c.domain, c.participant);
        EXPECT_EQ(p.metatrafficUnicast, c.metaUnicast) << c.domain << "/" << c.participant;
        EXPECT_EQ(p.userUnicast, c.userUnicast);
        EXPECT_EQ(p.metatrafficMulticast, c.metaMulticast);
        EXPECT_EQ(p.userMulticast, c.userMulticast);
    }
    /* The last domain leaves room for the first 62 participants only. */
    EXPECT_EQ(zephc::wellKnownPorts(232, 0).userUnicast, 65411u);
    EXPECT_EQ(zephc::wellKnownPorts(232, 62).userUnicast, 65535u);
    for (auto [d, p] : {std::pair{232, 63}, std::pair{233, 0}, std::pair{0, 120}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_EQ(zephc::wellKnownPorts(d, p).userUnicast, 0u) << d << "/" << p;
    }
}

/* A test's domain keeps every port of its participants out of the range
 * the kernel hands out to sockets bound to port 0, where another socket
 * of the host could take one; the domains it refuses reach into it. */
TEST(ZephcPorts, TestDomainsKeepClearOfTheEphemeralRange)
{
    const std::pair<long, long> ephemeral = testsupport::ephemeralPortRange();
    const auto inside = [&](uint32_t port) { return port >= ephemeral.first && port <= ephemeral.second; };
    int32_t handedOut = 0;
    for (int32_t d = 1; d <= testsupport::TEST_DOMAINS; ++d) {
        bool anyInside = false;
        for (int32_t participant = 0; participant <= 119; ++participant) {
            const zephc::WellKnownPorts p = zephc::wellKnownPorts(d, participant);
            if (p.userUnicast == 0) continue;
            anyInside = anyInside || inside(p.metatrafficMulticast) || inside(p.metatrafficUnicast) ||
                        inside(p.userMulticast) || inside(p.userUnicast);
        }
        EXPECT_EQ(testsupport::domainPortsClearOfEphemeral(d), !anyInside) << "domain " << d;
        handedOut += anyInside ? 0 : 1;
    }
    EXPECT_GT(handedOut, 0) << "no domain left for tests";
    const int32_t mine = testsupport::claimedDomain();
    EXPECT_TRUE(testsupport::domainPortsClearOfEphemeral(mine)) << "domain " << mine;
}

TEST(ZephcAnnouncement, TextRoundTripAndRefusals)
{
    zephc::Announcement a;
    a.isWriter = true;
    a.guid = {0x01020304u, 5, 6, 0x80000002u};
    a.topic = "Squares";
    a.type = "Six";
    a.reliability = zephc::Reliability::BestEffort;
    a.durability = zephc::Durability::TransientLocal;
    a.partition = "a,b";
    a.address = "127.0.0.1";
    a.port = 7411;
    zephc::Announcement back;
    ASSERT_TRUE(zephc::Announcement::fromText(a.toText(), &back)) << a.toText();
    EXPECT_EQ(back.toText(), a.toText());
    EXPECT_EQ(back.guid.objectId, a.guid.objectId);
    EXPECT_EQ(back.partition, "a,b");
    EXPECT_TRUE(back.dataRepresentation.empty());
    const std::string good = a.toText();
    /* The representations, a last field when there are any. */
    a.dataRepresentation = {zephc::DataRepresentation::Xcdr2, zephc::DataRepresentation::Xcdr1};
    EXPECT_EQ(a.toText(), good + " xcdr2,xcdr1");
    ASSERT_TRUE(zephc::Announcement::fromText(a.toText(), &back)) << a.toText();
    EXPECT_EQ(back.dataRepresentation, a.dataRepresentation);
    for (const std::string &bad :
         {std::string(""), std::string("X") + good.substr(1), good + " extra", good + " xcdr3", good + " xcdr2,",
          good + " xcdr2,xcdr2", good + " xcdr2 extra",
          std::string("W 1.2.3 Squares Six reliable volatile 127.0.0.1 7411 -"),
          std::string("W 01020304.00000005.00000006.80000002 T Six sure volatile 127.0.0.1 1 -"),
          std::string("R 01020304.00000005.00000006.80000002 T Six reliable volatile host 1 -"),
          std::string("R 01020304.00000005.00000006.80000002 T Six reliable volatile "
                      "127.0.0.1 70000 -")}) {
        zephc::Announcement untouched;
        untouched.topic = "kept";
        EXPECT_FALSE(zephc::Announcement::fromText(bad, &untouched)) << bad;
        EXPECT_EQ(untouched.topic, "kept");
    }
}

/* ---- Two participants in one process --------------------------------------------- */

TEST_F(ZephcTest, KeyedReliableSamplesBetweenTwoParticipants)
{
    /* A participant made and deleted first: what the process starts once
     * (a sanitizer's own thread, for one) is in the baseline. */
    ASSERT_NE(zephc::Participant::create(testOptions()), nullptr);
    const int threadsBefore = threadCount();
    const int descriptorsBefore = descriptorCount();
    {
        Side pub, sub;
        ASSERT_TRUE(pub.start()) << logtest::allLogged();
        ASSERT_TRUE(sub.start()) << logtest::allLogged();
        EXPECT_NE(pub.participant->userUnicastPort(), sub.participant->userUnicastPort());

        Taken taken;
        std::atomic<int> notified{0};
        zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&](zephc::Reader &r) {
            notified.fetch_add(1);
            /* A take inside the callback, on the receive thread. */
            r.take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        });
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        EXPECT_EQ(writer->publicationMatched().current, 0);

        ASSERT_TRUE(sub.participant->assertRemote(writer->announcement())) << logtest::allLogged();
        ASSERT_TRUE(pub.participant->assertRemote(reader->announcement())) << logtest::allLogged();
        ASSERT_TRUE(writer->waitForMatch(1, 10s)) << logtest::allLogged();
        ASSERT_TRUE(reader->waitForMatch(1, 10s)) << logtest::allLogged();
        EXPECT_EQ(writer->publicationMatched().current, 1);
        EXPECT_EQ(reader->subscriptionMatched().total, 1);

        for (uint32_t k = 1; k <= SAMPLES; ++k) {
            unsigned char sample[6];
            sampleOf(k, sample);
            ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
        }
        ASSERT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 30s))
            << taken.count.size() << logtest::allLogged();
        EXPECT_TRUE(taken.eachOnce());
        EXPECT_EQ(taken.outOfOrder, 0u);
        EXPECT_GT(notified.load(), 0);

        /* Dispose of key 1: the reader sees its instance disposed. */
        unsigned char first[6];
        sampleOf(1, first);
        ASSERT_TRUE(writer->dispose(first)) << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] {
            std::lock_guard<std::mutex> hold(taken.lock);
            return taken.disposed == 1;
        }));

        /* The publisher's participant goes away: the subscriber removes it
         * and its reader's matched count drops. */
        ASSERT_TRUE(sub.participant->removeRemoteParticipant(pub.participant->guidPrefix())) << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }));
        EXPECT_EQ(reader->subscriptionMatched().total, 1);
    }
    /* Deletion in order leaves no thread of either participant. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    /* ... and no socket or other descriptor. */
    EXPECT_LE(descriptorCount(), descriptorsBefore);
}

/* A write given a source time: the reader sees that time (rounded up to
 * the wire's 2^-32 s and read back rounded up: one nanosecond more at
 * most), not the clock's; a negative time is refused. */
TEST_F(ZephcTest, AWriteGivenASourceTimeCarriesIt)
{
    Side pub, sub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    ASSERT_TRUE(sub.start()) << logtest::allLogged();
    std::mutex lock;
    std::vector<int64_t> stamps;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *) {
            std::lock_guard<std::mutex> hold(lock);
            if (info.validData) stamps.push_back(info.sourceTimestampNs);
        });
    });
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(sub.participant->assertRemote(writer->announcement())) << logtest::allLogged();
    ASSERT_TRUE(pub.participant->assertRemote(reader->announcement())) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 10s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 10s)) << logtest::allLogged();

    /* Whole seconds (exact on the wire), and nanoseconds that are not. */
    const std::vector<int64_t> given = {1000000000LL, 1700000000497846631LL, 1700000000999999999LL};
    for (size_t i = 0; i < given.size(); ++i) {
        unsigned char sample[6];
        sampleOf((uint32_t)i + 1, sample);
        ASSERT_TRUE(writer->write(sample, given[i])) << i << logtest::allLogged();
    }
    unsigned char last[6];
    sampleOf(9, last);
    EXPECT_FALSE(writer->write(last, -1));
    ASSERT_TRUE(testsupport::pollUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return stamps.size() == given.size();
    })) << logtest::allLogged();
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < given.size(); ++i) {
        EXPECT_GE(stamps[i], given[i]) << i;
        EXPECT_LE(stamps[i], given[i] + 1) << i;
    }
    EXPECT_EQ(stamps[0], given[0]) << "exact on the wire";
}

/* Unregister with autodispose (the default) disposes the reader's
 * instance; without, it leaves the instance without writers, never
 * disposed. */
TEST_F(ZephcTest, UnregisterDisposesOnlyWithAutodispose)
{
    for (const bool autodispose : {true, false}) {
        SCOPED_TRACE(autodispose ? "autodispose" : "no autodispose");
        Side pub, sub;
        ASSERT_TRUE(pub.start()) << logtest::allLogged();
        ASSERT_TRUE(sub.start()) << logtest::allLogged();
        zephc::EndpointQos offered = reliableKeepAll();
        EXPECT_TRUE(offered.autodisposeUnregisteredInstances) << "on by default";
        offered.autodisposeUnregisteredInstances = autodispose;
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, offered);
        zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_TRUE(sub.participant->assertRemote(writer->announcement()));
        ASSERT_TRUE(pub.participant->assertRemote(reader->announcement()));
        ASSERT_TRUE(writer->waitForMatch(1, 10s)) << logtest::allLogged();
        unsigned char sample[6];
        sampleOf(1, sample);
        ASSERT_TRUE(writer->write(sample));
        ASSERT_TRUE(writer->unregister(sample)) << logtest::allLogged();
        const zephc::InstanceState expected =
            autodispose ? zephc::InstanceState::Disposed : zephc::InstanceState::NoWriters;
        std::vector<zephc::InstanceState> states;
        ASSERT_TRUE(testsupport::pollUntil([&] {
            reader->take([&](const zephc::SampleInfo &info, const void *) { states.push_back(info.instanceState); });
            return !states.empty() && states.back() == expected;
        })) << states.size();
        const bool disposed = std::count(states.begin(), states.end(), zephc::InstanceState::Disposed) > 0;
        EXPECT_EQ(disposed, autodispose);
    }
}

/* A reader that requests more than a writer offers matches neither way;
 * both report the policy: reliability against a best-effort writer,
 * durability against a volatile one. */
TEST_F(ZephcTest, IncompatibleQosIsReportedWithItsPolicy)
{
    struct Case {
        zephc::Reliability writerReliability;
        zephc::Durability readerDurability;
        int32_t policyId;
    };
    for (const Case &c : {Case{zephc::Reliability::BestEffort, zephc::Durability::Volatile, 11},
                          Case{zephc::Reliability::Reliable, zephc::Durability::TransientLocal, 2}}) {
        Side pub, sub;
        ASSERT_TRUE(pub.start()) << logtest::allLogged();
        ASSERT_TRUE(sub.start()) << logtest::allLogged();
        zephc::EndpointQos offered = reliableKeepAll(), requested = reliableKeepAll();
        offered.reliability = c.writerReliability;
        requested.durability = c.readerDurability;
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, offered);
        zephc::Reader *reader = sub.participant->createReader(sub.topic, requested);
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        EXPECT_EQ(reader->requestedIncompatibleQos().total, 0);
        ASSERT_TRUE(sub.participant->assertRemote(writer->announcement()));
        ASSERT_TRUE(pub.participant->assertRemote(reader->announcement()));
        EXPECT_TRUE(testsupport::pollUntil([&] {
            return reader->requestedIncompatibleQos().total == 1 && writer->offeredIncompatibleQos().total == 1;
        })) << c.policyId;
        EXPECT_EQ(reader->requestedIncompatibleQos().lastPolicyId, c.policyId);
        EXPECT_EQ(writer->offeredIncompatibleQos().lastPolicyId, c.policyId);
        EXPECT_EQ(reader->subscriptionMatched().total, 0);
        EXPECT_EQ(writer->publicationMatched().total, 0);
    }
}

TEST_F(ZephcTest, PartitionsDecideTheMatchAndEntitiesDeleteInOrder)
{
    Side a, b;
    ASSERT_TRUE(a.start()) << logtest::allLogged();
    ASSERT_TRUE(b.start()) << logtest::allLogged();
    zephc::EndpointQos inRed = reliableKeepAll();
    inRed.partition = {"red"};
    zephc::EndpointQos inBlue = reliableKeepAll();
    inBlue.partition = {"blue"};
    zephc::Writer *red = a.participant->createWriter(a.topic, inRed);
    zephc::Reader *blue = b.participant->createReader(b.topic, inBlue);
    zephc::Reader *alsoRed = b.participant->createReader(b.topic, inRed);
    ASSERT_NE(red, nullptr) << logtest::allLogged();
    ASSERT_NE(blue, nullptr) << logtest::allLogged();
    ASSERT_NE(alsoRed, nullptr) << logtest::allLogged();
    ASSERT_TRUE(b.participant->assertRemote(red->announcement()));
    ASSERT_TRUE(a.participant->assertRemote(blue->announcement()));
    ASSERT_TRUE(a.participant->assertRemote(alsoRed->announcement()));
    ASSERT_TRUE(alsoRed->waitForMatch(1, 10s)) << logtest::allLogged();
    ASSERT_TRUE(red->waitForMatch(1, 10s));
    /* The blue reader had as long as the red one and never matched. */
    EXPECT_EQ(blue->subscriptionMatched().total, 0);
    EXPECT_EQ(red->publicationMatched().total, 1);

    /* A topic in use, or a type with a topic, is refused; in order they go. */
    EXPECT_FALSE(b.participant->deleteTopic(b.topic));
    EXPECT_FALSE(b.participant->unregisterType("Six"));
    EXPECT_TRUE(b.participant->deleteReader(blue));
    EXPECT_FALSE(b.participant->deleteReader(blue)) << "deleted already";
    EXPECT_TRUE(b.participant->deleteReader(alsoRed));
    EXPECT_TRUE(b.participant->deleteTopic(b.topic));
    EXPECT_TRUE(b.participant->unregisterType("Six"));
    EXPECT_EQ(b.participant->createTopic("Squares", "Six"), nullptr) << "the type is gone";
}

/* A transient-local writer keeps its last samples per key for a reader
 * that matches later; the reader here has no callback and takes from the
 * test thread. Disabled: once the late reader matches, the writer's row
 * area is never left again (the writer's receive thread and the status
 * getter wait on it for good), a fault below this library. */
TEST_F(ZephcTest, LateReaderGetsTransientLocalHistory)
{
    Side pub, sub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    ASSERT_TRUE(sub.start()) << logtest::allLogged();
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.durability = zephc::Durability::TransientLocal;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = 1;
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, qos);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    for (uint32_t k = 1; k <= 3 * KEYS; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample));
    }
    zephc::Reader *reader = sub.participant->createReader(sub.topic, qos);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(sub.participant->assertRemote(writer->announcement()));
    ASSERT_TRUE(pub.participant->assertRemote(reader->announcement()));
    ASSERT_TRUE(reader->waitForMatch(1, 10s));
    ASSERT_TRUE(writer->waitForMatch(1, 10s));
    Taken taken;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        return taken.hasAll(KEYS);
    })) << taken.count.size()
        << logtest::allLogged();
    /* The last sample of each key, and nothing older. */
    for (uint32_t k = 2 * KEYS + 1; k <= 3 * KEYS; ++k) EXPECT_EQ(taken.count[k], 1) << k;
}

/* Takes one sample at a time until none is left; the visitor throws at
 * every fourth sample number. The throw leaves take, the samples it was
 * visiting are gone all the same, and their loans are back. */
void takeThrowingAtEveryFourth(zephc::Reader &r, Taken &taken, std::atomic<int> &thrown)
{
    for (;;) {
        try {
            const int32_t n = r.take(
                [&](const zephc::SampleInfo &info, const void *data) {
                    if (data != nullptr &&
                        numberOf(static_cast<const psreaderpeer::ReaderSample *>(data)->bytes) % 4 == 0) {
                        throw std::runtime_error("visitor refuses");
                    }
                    taken.add(info, data);
                },
                1);
            if (n <= 0) return;
        } catch (const std::runtime_error &) {
            thrown.fetch_add(1);
        }
    }
}

/* Where the take runs: in the data-available callback on the receive thread
 * (the reader's area held around it) or on the test's thread. */
class ZephcThrowingTakeTest : public ZephcTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ZephcThrowingTakeTest, AVisitorsThrowHandsTheLoansBack)
{
    const bool inCallback = GetParam();
    Side pub, sub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    ASSERT_TRUE(sub.start()) << logtest::allLogged();
    /* Room for eight samples: loans kept by each throw would fill it
     * before the writer is done, and the reliable writer would stall. */
    zephc::EndpointQos qos = reliableKeepAll();
    qos.maxSamples = 8;
    qos.maxSamplesPerInstance = 8;
    Taken taken;
    std::atomic<int> thrown{0};
    zephc::Reader *reader =
        inCallback ? sub.participant->createReader(
                         sub.topic, qos, [&](zephc::Reader &r) { takeThrowingAtEveryFourth(r, taken, thrown); })
                   : sub.participant->createReader(sub.topic, qos);
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(sub.participant->assertRemote(writer->announcement())) << logtest::allLogged();
    ASSERT_TRUE(pub.participant->assertRemote(reader->announcement())) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 10s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 10s)) << logtest::allLogged();

    constexpr uint32_t written = 40;
    for (uint32_t k = 1; k <= written; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
    }
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            if (!inCallback) takeThrowingAtEveryFourth(*reader, taken, thrown);
            return taken.distinct() == written * 3 / 4 && thrown.load() == (int)written / 4;
        },
        30s))
        << taken.distinct() << " taken, " << thrown.load() << " thrown" << logtest::allLogged();
    std::lock_guard<std::mutex> hold(taken.lock);
    for (const auto &[k, n] : taken.count) {
        EXPECT_NE(k % 4, 0u) << k;
        EXPECT_EQ(n, 1) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Where, ZephcThrowingTakeTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &p) {
    return p.param ? "InCallback" : "OnAppThread";
});

TEST_F(ZephcTest, RefusesWhatItCannotMake)
{
    zephc::ParticipantOptions bad;
    bad.domainId = 233;
    EXPECT_EQ(zephc::Participant::create(bad), nullptr);
    zephc::ParticipantOptions longUserData = testOptions();
    longUserData.userData.assign(257, 'u');
    EXPECT_EQ(zephc::Participant::create(longUserData), nullptr) << "user data beyond 256 octets";
    longUserData.userData.resize(256);
    EXPECT_NE(zephc::Participant::create(longUserData), nullptr) << logtest::allLogged();
    Side s;
    ASSERT_TRUE(s.start());
    EXPECT_FALSE(s.participant->registerType("Six", sixPlugin())) << "registered already";
    EXPECT_EQ(s.participant->createTopic("T", "Unknown"), nullptr);
    zephc::EndpointQos longPartition;
    longPartition.partition = {std::string(300, 'p')};
    EXPECT_EQ(s.participant->createWriter(s.topic, longPartition), nullptr);
    zephc::Announcement remote;
    remote.topic = "Squares";
    remote.type = "Six";
    remote.address = "not an address";
    remote.port = 7411;
    EXPECT_FALSE(s.participant->assertRemote(remote));
}

/* ---- Two processes ---------------------------------------------------------------- */

/* The reader process: asserts the writer it was given, answers with its
 * reader's announcement, and takes every sample. Exit 0 when all came once
 * and in order per key, with the disposal. */
TEST_F(ZephcTest, TwoProcessReaderPeer)
{
    const char *role = getenv(ROLE_ENV);
    if (role == nullptr || strcmp(role, "reader") != 0) GTEST_SKIP() << "the peer of TwoProcessKeyedReliable";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    zephc::Announcement writer;
    if (!zephc::Announcement::fromText(getenv(WRITER_ENV), &writer)) _exit(3);
    Side sub;
    if (!sub.start()) _exit(4);
    Taken taken;
    std::atomic<int> notified{0};
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&](zephc::Reader &r) {
        notified.fetch_add(1);
        r.take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    if (reader == nullptr || !sub.participant->assertRemote(writer)) _exit(5);
    const std::string line = reader->announcement().toText() + "\n";
    if (write(answer, line.data(), line.size()) != (ssize_t)line.size()) _exit(6);
    close(answer);
    if (!reader->waitForMatch(1, 30s)) _exit(7);
    const bool all = testsupport::pollUntil(
        [&] {
            std::lock_guard<std::mutex> hold(taken.lock);
            return taken.count.size() == SAMPLES && taken.disposed == 1;
        },
        60s);
    if (!all) _exit(8);
    if (!taken.eachOnce() || taken.outOfOrder != 0 || notified.load() == 0) _exit(9);
    sub.participant.reset();
    _exit(0);
}

TEST_F(ZephcTest, TwoProcessKeyedReliable)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    Side pub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    const pid_t peer = peerprocess::spawnSelf("ZephcTest.TwoProcessReaderPeer",
                                              {std::string(ROLE_ENV) + "=reader",
                                               std::string(WRITER_ENV) + "=" + writer->announcement().toText(),
                                               std::string(ANSWER_FD_ENV) + "=" + std::to_string(pipeFds[1])});
    close(pipeFds[1]);
    ASSERT_GT(peer, 0);
    /* The reader's announcement, one line. */
    std::string line;
    pollfd p = {pipeFds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) != 1) continue;
        char buffer[512];
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        line.append(buffer, (size_t)n);
    }
    close(pipeFds[0]);
    zephc::Announcement reader;
    ASSERT_TRUE(zephc::Announcement::fromText(line.substr(0, line.find('\n')), &reader)) << line;
    ASSERT_TRUE(pub.participant->assertRemote(reader)) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    for (uint32_t k = 1; k <= SAMPLES; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k;
    }
    unsigned char first[6];
    sampleOf(1, first);
    ASSERT_TRUE(writer->dispose(first));
    EXPECT_EQ(peerprocess::waitFor(peer, 120s), 0);
}

/* ---- Discovery ---------------------------------------------------------------------- */

/* Simple discovery among this process's participants: unicast to the
 * participants of the test's domain on loopback. */
zephc::ParticipantOptions discoveryOptions(bool multicast = false)
{
    zephc::ParticipantOptions options = testOptions();
    options.discovery = zephc::DiscoveryMode::Simple;
    options.initialPeers = {"127.0.0.1"};
    if (!multicast) options.multicastAddress.clear();
    return options;
}

/* The library's forwarder makes and converts the instance-state requests
 * of "DDSServiceRequest" as well as the reachability reports: the request
 * the service fills comes back whole from the sample, its reader the
 * sample's instance; other service ids stay refused. */
TEST(ZephcServiceRequestForwarder, InstanceStateRequestsGoBothWays)
{
    const PRESPsServiceBuiltinChannelForwarder f = zephc::detail::serviceRequestForwarder(nullptr);
    const MIGRtpsGuidPrefix prefix = {1, 2, 3};
    void *sample =
        f.createSample(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, &prefix, nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(
        f.createSample(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, &prefix, nullptr),
        nullptr);
    const MIGRtpsGuid reader = {1, 2, 3, 0x207};
    PRESInstanceStateRequest request{};
    request.sequenceNumber = {0, 42};
    request.writerGuid = {7, 8, 9, 0x102};
    request.writerGroupId = 0x1C8;
    request.readerGroupId = 0x2C9;
    request.session = 1;
    ASSERT_EQ(f.transformSampleFromPres(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
                                        &reader, sample, &request),
              1);
    PRESInstanceStateRequest got{};
    ASSERT_EQ(f.transformSampleToPres(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
                                      nullptr, &got, sample),
              1);
    request.readerGuid = reader;
    EXPECT_EQ(memcmp(&got, &request, sizeof(got)), 0);
    EXPECT_EQ(f.returnPresSampleLoan(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
                                     nullptr, &got),
              1);
    EXPECT_EQ(f.transformSampleToPres(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, nullptr,
                                      &got, sample),
              0);
    EXPECT_EQ(f.transformSampleFromPres(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
                                        nullptr, sample, &request),
              0)
        << "a request names its reader";
    f.deleteSample(&f, PRES_PS_SERVICE_REQUEST_CHANNEL, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, sample,
                   nullptr);
}

TEST(ZephcPeers, InitialPeersBecomeMetatrafficLocators)
{
    const zephc::WellKnownPorts d3p0 = zephc::wellKnownPorts(3, 0);
    const zephc::WellKnownPorts d3p7 = zephc::wellKnownPorts(3, 7);
    std::vector<ORXNetioLocator> out;
    ASSERT_TRUE(zephc::detail::peerLocators({"127.0.0.1"}, 3, zephc::TRANSPORT_ALL, nullptr, &out));
    ASSERT_EQ(out.size(), 5u) << "an address alone: participants 0..4";
    EXPECT_EQ(out[0].port, d3p0.metatrafficUnicast);
    EXPECT_EQ(out[4].port, zephc::wellKnownPorts(3, 4).metatrafficUnicast);
    ASSERT_TRUE(zephc::detail::peerLocators({"10.1.2.3:7", "239.255.0.1"}, 3, zephc::TRANSPORT_ALL, nullptr, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].port, d3p7.metatrafficUnicast);
    EXPECT_EQ(out[0].address[12], 10);
    EXPECT_EQ(out[1].port, d3p0.metatrafficMulticast);
    for (const char *bad : {"", "host.example", "127.0.0.1:", "127.0.0.1:120", "127.0.0.1:-1", "127.0.0.1:3x",
                            "239.255.0.1:2", "1.2.3.4.5"}) {
        EXPECT_FALSE(zephc::detail::peerLocators({bad}, 3, zephc::TRANSPORT_ALL, nullptr, &out)) << bad;
    }
    /* A participant refuses a peer it cannot read, leaving nothing behind. */
    zephc::ParticipantOptions options = discoveryOptions();
    options.initialPeers = {"not an address"};
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    /* Nor does it announce a lease that would end at once. */
    options = discoveryOptions();
    options.leaseSeconds = 0;
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    /* Nor without its first announcement. */
    options = discoveryOptions();
    options.initialAnnouncements = 0;
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
}

/* Two participants find each other and their endpoints with no help, by
 * either participant discovery (endpoints by endpoint discovery in both):
 * samples flow, and the publisher's participant going drops the reader's
 * matched count (its announcement is disposed). */
class ZephcDiscoveryModeTest : public ZephcTest, public ::testing::WithParamInterface<zephc::DiscoveryMode> {
protected:
    zephc::ParticipantOptions modeOptions() const
    {
        zephc::ParticipantOptions options = discoveryOptions();
        options.discovery = GetParam();
        return options;
    }
};

TEST_P(ZephcDiscoveryModeTest, MatchesEndpointsAndNoticesAParticipantLeaving)
{
    Side sub;
    ASSERT_TRUE(sub.start("Squares", modeOptions())) << logtest::allLogged();
    Taken taken;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    {
        /* The publisher starts second and writes once matched. */
        Side pub;
        ASSERT_TRUE(pub.start("Squares", modeOptions())) << logtest::allLogged();
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
        ASSERT_TRUE(reader->waitForMatch(1, 20s)) << logtest::allLogged();
        for (uint32_t k = 1; k <= SAMPLES; ++k) {
            unsigned char sample[6];
            sampleOf(k, sample);
            ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
        }
        ASSERT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 30s))
            << taken.count.size() << logtest::allLogged();
        EXPECT_TRUE(taken.eachOnce());
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 20s))
        << logtest::allLogged();
}

/* Endpoints that exist before the participants meet are announced
 * together and reach the peer's discovery readers in one burst, more of
 * them than the default endpoint limits' four instances: every one is
 * discovered and matches. */
TEST_P(ZephcDiscoveryModeTest, EndpointsAnnouncedInOneBurstAllMatch)
{
    constexpr int TOPICS = 12;
    auto topicOf = [](Side &side, int t) {
        return t == 0 ? side.topic : side.participant->createTopic("Burst" + std::to_string(t), "Six");
    };
    /* The writers exist before the subscriber's participant does. */
    Side pub;
    ASSERT_TRUE(pub.start("Burst0", modeOptions())) << logtest::allLogged();
    std::vector<zephc::Writer *> writers;
    for (int t = 0; t < TOPICS; ++t) {
        zephc::Topic *topic = topicOf(pub, t);
        ASSERT_NE(topic, nullptr) << t << logtest::allLogged();
        writers.push_back(pub.participant->createWriter(topic, reliableKeepAll()));
        ASSERT_NE(writers.back(), nullptr) << t << logtest::allLogged();
    }
    Side sub;
    ASSERT_TRUE(sub.start("Burst0", modeOptions())) << logtest::allLogged();
    std::vector<zephc::Reader *> readers;
    for (int t = 0; t < TOPICS; ++t) {
        zephc::Topic *topic = topicOf(sub, t);
        ASSERT_NE(topic, nullptr) << t << logtest::allLogged();
        readers.push_back(sub.participant->createReader(topic, reliableKeepAll()));
        ASSERT_NE(readers.back(), nullptr) << t << logtest::allLogged();
    }
    for (int t = 0; t < TOPICS; ++t) {
        EXPECT_TRUE(readers[t]->waitForMatch(1, 20s)) << "topic " << t << logtest::allLogged();
        EXPECT_TRUE(writers[t]->waitForMatch(1, 20s)) << "topic " << t << logtest::allLogged();
    }
    /* A deleted writer's announcement is disposed through the announcer
     * inside the deletion: the peer's reader unmatches, and the
     * announcer's protocol call-backs nested in it find their row. */
    ASSERT_TRUE(pub.participant->deleteWriter(writers[0])) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return readers[0]->subscriptionMatched().current == 0; }, 20s))
        << logtest::allLogged();
    EXPECT_EQ(logtest::allLogged().find("cursor already open"), std::string::npos) << logtest::allLogged();
}

/* A peer announcing more writers than its share of this participant's
 * remote writers matches as many as the share and no more; a writer of
 * another peer, announced after, matches at once, and the first peer's
 * share is free again once its writers are gone. */
TEST_F(ZephcTest, APeerBeyondItsShareOfRemoteWritersLeavesAnotherPeersWriterFreeToMatch)
{
    constexpr int SHARE = 3;
    constexpr int FLOOD = 8;
    /* The service's refusal line (the fixture puts the masks back). */
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    PRESLog_g_submoduleMask |= PRES_SUBMODULE_MASK_PS_SERVICE;
    zephc::ParticipantOptions subOptions = discoveryOptions();
    subOptions.remoteEndpointShare = SHARE;
    Side sub;
    ASSERT_TRUE(sub.start("Squares", subOptions)) << logtest::allLogged();
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    Side flooder;
    ASSERT_TRUE(flooder.start("Squares", discoveryOptions())) << logtest::allLogged();
    std::vector<zephc::Writer *> flood;
    for (int k = 0; k < FLOOD; ++k) {
        flood.push_back(flooder.participant->createWriter(flooder.topic, reliableKeepAll()));
        ASSERT_NE(flood.back(), nullptr) << k << logtest::allLogged();
    }
    ASSERT_TRUE(reader->waitForMatch(SHARE, 20s)) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("its participant's share is full"); }, 20s))
        << logtest::allLogged();

    Side honest;
    ASSERT_TRUE(honest.start("Squares", discoveryOptions())) << logtest::allLogged();
    zephc::Writer *writer = honest.participant->createWriter(honest.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(SHARE + 1, 20s)) << logtest::allLogged();
    EXPECT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    EXPECT_EQ(reader->subscriptionMatched().current, SHARE + 1) << "the flooder's writers beyond its share stay out";

    /* The flooder's writers gone, its share is free for new ones. (Its
     * writers cannot tell which of them were refused: each matches the
     * reader on its own side.) */
    for (zephc::Writer *w : flood) ASSERT_TRUE(flooder.participant->deleteWriter(w)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 1; }, 20s))
        << logtest::allLogged();
    for (int k = 0; k < SHARE; ++k) {
        ASSERT_NE(flooder.participant->createWriter(flooder.topic, reliableKeepAll()), nullptr) << logtest::allLogged();
    }
    EXPECT_TRUE(reader->waitForMatch(SHARE + 1, 20s)) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Modes, ZephcDiscoveryModeTest,
                         ::testing::Values(zephc::DiscoveryMode::Simple, zephc::DiscoveryMode::Simple2),
                         [](const ::testing::TestParamInfo<zephc::DiscoveryMode> &i) {
                             return std::string(i.param == zephc::DiscoveryMode::Simple ? "Simple" : "Simple2");
                         });

/* A participant running the bootstrap participant discovery and one
 * running the simple one do not match: each refuses the other's
 * announcement, and their endpoints stay unmatched. */
TEST_F(ZephcTest, SimpleAndSimple2ParticipantsDoNotMatch)
{
    zephc::ParticipantOptions simple2 = discoveryOptions();
    simple2.discovery = zephc::DiscoveryMode::Simple2;
    Side sub;
    ASSERT_TRUE(sub.start("Squares", simple2)) << logtest::allLogged();
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [](zephc::Reader &) {});
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    zephc::ParticipantOptions simple = discoveryOptions();
    simple.discovery = zephc::DiscoveryMode::Simple;
    Side pub;
    ASSERT_TRUE(pub.start("Squares", simple)) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    /* Start-up announcements go out at most 20 ms apart; a match would
     * follow the first that is taken. */
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(reader->subscriptionMatched().current, 0);
    EXPECT_EQ(writer->publicationMatched().current, 0);
}

/* A participant with the domain's multicast group as its only peer. */
TEST_F(ZephcTest, DiscoveryStartsWithTheMulticastGroup)
{
    zephc::ParticipantOptions options = discoveryOptions(true);
    options.initialPeers = {"239.255.0.1"};
    Side side;
    ASSERT_TRUE(side.start("Squares", options)) << logtest::allLogged();
}

/* A participant announcing to the multicast group and to its unicast
 * peers disposes itself both ways when it goes, and the copy that comes
 * second may be taken after the first removed the participant and its
 * instance: it finds nothing left to remove, which is no error. A later
 * participant is discovered as before. */
TEST_F(ZephcTest, AParticipantDisposedTwiceOverLeavesQuietly)
{
    zephc::ParticipantOptions options = discoveryOptions(true);
    Side sub;
    ASSERT_TRUE(sub.start("Squares", options)) << logtest::allLogged();
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [](zephc::Reader &) {});
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    for (int round = 0; round < 8; ++round) {
        Side pub;
        ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_TRUE(reader->waitForMatch(1, 20s)) << round << logtest::allLogged();
        pub.participant.reset();
        ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 20s))
            << round << logtest::allLogged();
        /* The second copy's take runs on the event thread after the first. */
        std::this_thread::sleep_for(200ms);
        for (const char *error : {"!get key", "!remove remote participant", "!remove remote endpoint"}) {
            ASSERT_EQ(logtest::allLogged().find(error), std::string::npos) << round << logtest::allLogged();
        }
    }
}

/* In a peer: a participant of options (in the test's domain) with a
 * reader of qos whose callback takes every sample into taken; the peer
 * exits 4 (participant) or 5 (reader) when either cannot be made. */
zephc::Reader *peerReader(Side *side, Taken *taken, zephc::ParticipantOptions options, const zephc::EndpointQos &qos)
{
    options.domainId = atoi(getenv(DOMAIN_ENV));
    if (!side->start("Squares", options)) _exit(4);
    zephc::Reader *reader = side->participant->createReader(side->topic, qos, [taken](zephc::Reader &r) {
        r.take([taken](const zephc::SampleInfo &info, const void *data) { taken->add(info, data); });
    });
    if (reader == nullptr) _exit(5);
    return reader;
}

/* The second process of DiscoveryBetweenTwoProcesses: a reader found by
 * discovery alone. It says "all" once every sample came once, then
 * "unmatched" once the publisher's second writer matched and the deletion
 * of its first one dropped the matched count. */
TEST_F(ZephcTest, DiscoveryReaderPeer)
{
    if (!playsRole("discoveryReader")) GTEST_SKIP() << "the peer of DiscoveryBetween...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    Side sub;
    Taken taken;
    zephc::Reader *reader = peerReader(&sub, &taken, discoveryOptions(), reliableKeepAll());
    if (!reader->waitForMatch(1, 30s)) _exit(7);
    if (!testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 60s)) _exit(8);
    if (!taken.eachOnce() || taken.outOfOrder != 0) _exit(9);
    if (write(answer, "all\n", 4) != 4) _exit(6);
    /* The publisher's second writer matched and its first one gone. */
    const auto secondOnly = [&] {
        const zephc::MatchedStatus m = reader->subscriptionMatched();
        return m.total == 2 && m.current == 1;
    };
    if (!testsupport::pollUntil(secondOnly, 60s)) _exit(10);
    if (write(answer, "unmatched\n", 10) != 10) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* Two processes find each other by discovery alone: samples cross,
 * deleting the writer disposes its announcement and the peer's matched
 * count drops, and the peer's participant leaving drops the writer's. */
TEST_F(ZephcTest, DiscoveryBetweenTwoProcesses)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    zephc::ParticipantOptions options = discoveryOptions();
    Side pub;
    ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
    int answer = -1;
    const pid_t peer = spawnPeer("ZephcTest.DiscoveryReaderPeer", "discoveryReader", options.domainId, &answer);
    ASSERT_GT(peer, 0);
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    for (uint32_t k = 1; k <= SAMPLES; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k;
    }
    EXPECT_EQ(readLine(answer, 60s), "all");
    /* A second writer stays to see the peer's participant go. */
    zephc::Writer *staying = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(staying, nullptr) << logtest::allLogged();
    ASSERT_TRUE(staying->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(pub.participant->deleteWriter(writer)) << logtest::allLogged();
    EXPECT_EQ(readLine(answer, 60s), "unmatched");
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 120s), 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return staying->publicationMatched().current == 0; }, 30s))
        << logtest::allLogged();
}

/* The second process of DiscoveryNoticesAKilledPeer: a reader found by
 * discovery, which says "matched" and then waits to be killed. */
TEST_F(ZephcTest, DiscoveryKilledPeer)
{
    if (!playsRole("killedReader")) GTEST_SKIP() << "the peer of DiscoveryNotices...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    zephc::ParticipantOptions options = discoveryOptions();
    options.domainId = atoi(getenv(DOMAIN_ENV));
    options.leaseSeconds = 3;
    Side sub;
    if (!sub.start("Squares", options)) _exit(4);
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
    if (reader == nullptr || !reader->waitForMatch(1, 30s)) _exit(5);
    if (write(answer, "matched\n", 8) != 8) _exit(6);
    for (;;) pause();
}

/* A peer killed without a word is removed when its lease runs out: the
 * writer's matched count drops. */
TEST_F(ZephcTest, DiscoveryNoticesAKilledPeer)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    zephc::ParticipantOptions options = discoveryOptions();
    Side pub;
    ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1;
    const pid_t peer = spawnPeer("ZephcTest.DiscoveryKilledPeer", "killedReader", options.domainId, &answer);
    ASSERT_GT(peer, 0);
    const std::string line = readLine(answer, 60s);
    close(answer);
    ASSERT_EQ(line, "matched");
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ::kill(peer, SIGKILL);
    (void)peerprocess::waitFor(peer, 30s);
    EXPECT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 30s))
        << logtest::allLogged();
}

/* ---- A dead or stuck reader of a keep-all writer -------------------------------- */

constexpr const char *READER_LEASE_ENV = "ZEPHC_TEST_READER_LEASE";
/* More than the slow reader's history holds. */
constexpr uint32_t SLOW_READER_SAMPLES = 3000;

/* A keep-all writer writing as fast as its readers let it, on a thread of
 * its own, and a live reader in another participant counting what it
 * takes. A write that times out on a full history is simply tried again. */
struct KeepAllStream {
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> stop{false};
    std::thread writing;

    void start(zephc::Writer *writer)
    {
        writing = std::thread([this, writer] {
            for (uint32_t k = 1; !stop.load(); ++k) {
                unsigned char sample[6];
                sampleOf(k, sample);
                (void)writer->write(sample);
            }
        });
    }
    /* Before the writer goes. */
    void finish()
    {
        stop = true;
        if (writing.joinable()) writing.join();
    }
    ~KeepAllStream() { finish(); }
    /* Samples the live reader takes in window. */
    uint64_t takenWithin(std::chrono::milliseconds window)
    {
        const uint64_t before = taken.load();
        std::this_thread::sleep_for(window);
        return taken.load() - before;
    }
};

/* Whether the live reader takes at least 1/share of normal (samples per
 * window) in one window before limit has passed. The first second is left
 * out: the writer fills its window for the dead reader in it, still at
 * the normal rate. */
bool rateComesBack(KeepAllStream &stream, uint64_t normal, uint64_t share, std::chrono::milliseconds window,
                   std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::this_thread::sleep_for(1s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stream.takenWithin(window) * share >= normal) return true;
    }
    return false;
}

/* The second process of the dead-reader tests: a reliable keep-all reader
 * found by discovery, with the default lease unless READER_LEASE_ENV gives
 * one, taking what comes; it says "matched", then "flowing" once samples
 * still come after its order, and waits to be killed. */
TEST_F(ZephcTest, DeadReaderPeer)
{
    if (!playsRole("deadReader")) GTEST_SKIP() << "the peer of the dead-reader tests";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    zephc::ParticipantOptions options = discoveryOptions();
    if (const char *lease = getenv(READER_LEASE_ENV)) options.leaseSeconds = atoi(lease);
    Side sub;
    Taken taken;
    zephc::Reader *reader = peerReader(&sub, &taken, options, reliableKeepAll());
    if (!reader->waitForMatch(1, 30s)) _exit(7);
    if (write(answer, "matched\n", 8) != 8) _exit(6);
    /* Let go on: the test's closing of the order pipe asks whether samples
     * still come (they come again once the writer hears from us). */
    char order;
    while (read(peerprocess::orderFd(), &order, 1) > 0) {}
    const size_t before = taken.distinct();
    if (!testsupport::pollUntil([&] { return taken.distinct() > before + 1000; }, 60s)) _exit(8);
    if (write(answer, "flowing\n", 8) != 8) _exit(6);
    close(answer);
    for (;;) pause();
}

/* A publisher with a keep-all writer, a live reader in a second
 * participant of this process and the dead-reader peer (with readerLease
 * seconds of lease, 0: the default), all matched and samples flowing;
 * normal is the live reader's samples per window before anything happens
 * to the peer. */
struct DeadReaderRig {
    static constexpr std::chrono::milliseconds WINDOW{500};
    KeepAllStream stream; /* outlives the live reader, which counts into it */
    Side pub, sub;
    zephc::Writer *writer = nullptr;
    pid_t peer = -1;
    int answer = -1, order = -1;
    uint64_t normal = 0;

    ~DeadReaderRig()
    {
        stream.finish();
        if (answer >= 0) close(answer);
        if (order >= 0) close(order);
        if (peer > 0) {
            kill(peer, SIGCONT);
            (void)peerprocess::waitFor(peer, 0s);
        }
    }
    /* Fails the test (ADD_FAILURE) and returns false when a step fails. */
    bool start(int32_t readerLease)
    {
        const zephc::ParticipantOptions options = discoveryOptions();
        if (!pub.start("Squares", options) || !sub.start("Squares", options)) return fail("participants");
        writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
        zephc::Reader *live = sub.participant->createReader(sub.topic, reliableKeepAll(), [this](zephc::Reader &r) {
            r.take([this](const zephc::SampleInfo &info, const void *) { stream.taken += info.validData ? 1 : 0; });
        });
        if (writer == nullptr || live == nullptr) return fail("endpoints");
        if (readerLease > 0) setenv(READER_LEASE_ENV, std::to_string(readerLease).c_str(), 1);
        peer = spawnPeer("ZephcTest.DeadReaderPeer", "deadReader", options.domainId, &answer, &order);
        unsetenv(READER_LEASE_ENV);
        if (peer <= 0) return fail("spawn");
        const std::string line = readLine(answer, 60s);
        if (line != "matched") return fail("peer: " + peerprocess::howItEnded(peer));
        if (!writer->waitForMatch(2, 30s)) return fail("the writer's matches");
        stream.start(writer);
        if (!testsupport::pollUntil([&] { return stream.taken.load() > 0; }, 30s)) return fail("no sample");
        normal = stream.takenWithin(WINDOW);
        return normal > 0 || fail("no rate");
    }
    bool fail(const std::string &what)
    {
        ADD_FAILURE() << what << "\n" << logtest::allLogged();
        return false;
    }
};

/* A writer gives up on a silent reader after the production count unless
 * its qos asks for another (negative: never); readers have no such
 * setting to take. */
TEST(ZephcWriterProperty, HeartbeatRetriesComeFromTheQosOrTheProductionDefault)
{
    COMMENDReliabilityDefaults defaults;
    COMMENDReliabilityDefaults_get(&defaults);
    const std::pair<std::optional<int32_t>, int32_t> cases[] = {
        {std::nullopt, defaults.maxHeartbeatRetries}, {0, 0}, {-1, -1}, {50, 50}};
    for (const auto &[asked, expected] : cases) {
        zephc::EndpointQos qos = reliableKeepAll();
        qos.maxHeartbeatRetries = asked;
        EXPECT_EQ(zephc::detail::writerProperty(qos).writerProtocol.maxHeartbeatRetries, expected)
            << (asked ? std::to_string(*asked) : "unset");
    }
}

/* A reader peer killed without a word while a keep-all writer streams to
 * it and to a live reader: at the default lease its match ends within
 * 15 s, and the live reader gets its normal rate back within that time
 * (before, the dead reader held the writer's window until its lease ended,
 * the live reader getting one sample per blocking time). */
TEST_F(ZephcTest, AKilledReaderGoesAndStopsHoldingAKeepAllWriter)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    DeadReaderRig rig;
    ASSERT_TRUE(rig.start(0));
    ASSERT_EQ(kill(rig.peer, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(rateComesBack(rig.stream, rig.normal, 4, rig.WINDOW, 15s)) << "normal " << rig.normal << " per window\n"
                                                                           << logtest::allLogged();
    const auto left = 15s - (std::chrono::steady_clock::now() - killed);
    EXPECT_TRUE(testsupport::pollUntil([&] { return rig.writer->publicationMatched().current == 1; },
                                       std::chrono::duration_cast<std::chrono::milliseconds>(left)))
        << logtest::allLogged();
}

/* A reader peer stopped (SIGSTOP) whose lease runs far beyond the test
 * stays matched but stops holding the keep-all writer's window within a
 * few seconds: the live reader gets its normal rate back while the
 * stopped one is still matched. Let go on, the stopped reader is given up
 * on no longer: samples reach it again. */
TEST_F(ZephcTest, AStuckReaderStopsHoldingAKeepAllWriterUntilItAnswers)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    DeadReaderRig rig;
    ASSERT_TRUE(rig.start(600));
    ASSERT_EQ(kill(rig.peer, SIGSTOP), 0);
    EXPECT_TRUE(rateComesBack(rig.stream, rig.normal, 4, rig.WINDOW, 15s)) << "normal " << rig.normal << " per window\n"
                                                                           << logtest::allLogged();
    EXPECT_EQ(rig.writer->publicationMatched().current, 2);
    ASSERT_EQ(kill(rig.peer, SIGCONT), 0);
    close(rig.order);
    rig.order = -1;
    EXPECT_EQ(readLine(rig.answer, 60s), "flowing") << peerprocess::howItEnded(rig.peer);
    EXPECT_EQ(rig.writer->publicationMatched().current, 2);
}

/* The second process of ASlowReaderKeepsEverySample: a reliable keep-all
 * reader of 1024 samples that takes nothing for five seconds after it
 * said "matched" (its history fills and its acknowledgements stop going
 * forward, though it still answers every HEARTBEAT), then takes what
 * comes; it says "all" once every sample came once and in order. */
TEST_F(ZephcTest, SlowReaderPeer)
{
    if (!playsRole("slowReader")) GTEST_SKIP() << "the peer of ASlowReaderKeepsEverySample";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    zephc::ParticipantOptions options = discoveryOptions();
    options.domainId = atoi(getenv(DOMAIN_ENV));
    Side sub;
    if (!sub.start("Squares", options)) _exit(4);
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
    if (reader == nullptr || !reader->waitForMatch(1, 30s)) _exit(5);
    if (write(answer, "matched\n", 8) != 8) _exit(6);
    std::this_thread::sleep_for(5s);
    Taken taken;
    const auto all = [&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        return taken.hasAll(SLOW_READER_SAMPLES);
    };
    if (!testsupport::pollUntil(all, 60s)) _exit(7);
    if (!taken.eachOnce() || taken.outOfOrder != 0 || taken.damaged != 0) _exit(8);
    if (write(answer, "all\n", 4) != 4) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* A reader that stops taking for longer than a writer waits for a silent
 * one is not given up on while it still answers: the keep-all writer waits
 * for it, and once it takes again it gets every sample, those written
 * while its history was full too. */
TEST_F(ZephcTest, ASlowReaderKeepsEverySample)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    const zephc::ParticipantOptions options = discoveryOptions();
    Side pub;
    ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1;
    const pid_t peer = spawnPeer("ZephcTest.SlowReaderPeer", "slowReader", options.domainId, &answer);
    ASSERT_GT(peer, 0);
    ASSERT_EQ(readLine(answer, 60s), "matched") << peerprocess::howItEnded(peer);
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    /* Each write that times out on the full history is tried again. */
    for (uint32_t k = 1; k <= SLOW_READER_SAMPLES; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(testsupport::pollUntil([&] { return writer->write(sample); }, 60s)) << k;
    }
    EXPECT_EQ(readLine(answer, 90s), "all") << peerprocess::howItEnded(peer);
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
}

/* ---- Discovery inside a network namespace ---------------------------------------- */

/* "multicast" or "unicast": how the two processes in the namespace find
 * each other (set for the run inside it). */
constexpr const char *NETNS_ENV = "ZEPHC_TEST_NETNS";
constexpr const char *GROUP = "239.255.0.1";

/* Either process in the namespace: by multicast, the domain's group is its
 * only initial peer and the group it reads; by unicast, loopback alone and
 * no group. UDPv4 only, so that everything crosses the captured loopback. */
zephc::ParticipantOptions namespaceOptions(bool multicast)
{
    zephc::ParticipantOptions options = discoveryOptions(multicast);
    options.transports = zephc::TRANSPORT_UDPV4;
    if (multicast) options.initialPeers = {GROUP};
    return options;
}

bool namespaceMulticast() { return strcmp(getenv(NETNS_ENV), "multicast") == 0; }

/* What tshark reads in the capture of the run: every DATA(p) read whole
 * (the participant GUID of an announcement, the status of a dispose), ours
 * among them, nothing malformed; by multicast the announcements went to
 * the group, by unicast nothing did. (The peer's side is checked by the
 * match, the samples and the dispose the run waits for.) */
void checkNamespaceCapture(const std::string &capture, bool multicast, const MIGRtpsGuidPrefix &own)
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture, &detail), 0u) << detail;
    const std::string dataP = "!icmp && rtps.sm.id == 0x15 && rtps.sm.wrEntityId == 0x000100c2";
    const size_t announcements = pcaptest::packetsMatching(capture, dataP);
    EXPECT_GT(announcements, 0u);
    EXPECT_EQ(pcaptest::packetsMatching(capture, dataP + " && !rtps.param.participant_guid && "
                                                         "!rtps.param.status_info"),
              0u)
        << "a DATA(p) tshark did not read whole";
    const std::string ownPrefix = pcaptest::sourcePrefixFilter(own.hostId, own.appId, own.instanceId);
    EXPECT_GT(pcaptest::packetsMatching(capture, dataP + " && " + ownPrefix), 0u) << "ours";
    const size_t toGroups = pcaptest::packetsMatching(capture, dataP + " && ip.dst == 224.0.0.0/4");
    if (multicast) {
        EXPECT_GT(toGroups, 0u);
    } else {
        EXPECT_EQ(toGroups, 0u);
    }
}

/* ---- A partition change between two processes ---------------------------------- */

/* The writer writes samples first + 1 .. first + count. */
bool writeRange(zephc::Writer *writer, uint32_t first, uint32_t count)
{
    for (uint32_t k = first + 1; k <= first + count; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        if (!writer->write(sample)) return false;
    }
    return true;
}

/* Whether taken holds any sample of first + 1 .. first + count. */
bool tookAnyOf(Taken &taken, uint32_t first, uint32_t count)
{
    std::lock_guard<std::mutex> hold(taken.lock);
    const auto it = taken.count.upper_bound(first);
    return it != taken.count.end() && it->first <= first + count;
}

/* The second process in the namespace: a reader found by discovery alone.
 * It says "all" once every sample came once, then deletes its participant
 * and ends. */
TEST_F(ZephcTest, DiscoveryInANamespacePeer)
{
    const char *role = getenv(ROLE_ENV);
    if (role == nullptr || strcmp(role, "namespaceReader") != 0) GTEST_SKIP() << "the peer of ...InANamespace";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    zephc::ParticipantOptions options = namespaceOptions(namespaceMulticast());
    options.domainId = atoi(getenv(DOMAIN_ENV));
    Side sub;
    if (!sub.start("Squares", options)) _exit(4);
    Taken taken;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    if (reader == nullptr) _exit(5);
    if (!reader->waitForMatch(1, 30s)) _exit(7);
    if (!testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 60s)) _exit(8);
    if (!taken.eachOnce() || taken.outOfOrder != 0) _exit(9);
    if (write(answer, "all\n", 4) != 4) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* The second process of PartitionChangeIsAnnouncedAndReevaluated: a
 * reader in partition "A". It says "first" once the first batch came,
 * "unmatched" once the writer's move to "B" dropped its matched count,
 * and "second" once the writer is back and the third batch came, none
 * of the second batch (written in "B") among what it took. */
TEST_F(ZephcTest, PartitionReaderPeer)
{
    if (!playsRole("partitionReader")) GTEST_SKIP() << "the peer of PartitionChange...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    Side sub;
    Taken taken;
    zephc::EndpointQos qos = reliableKeepAll();
    qos.partition = {"A"};
    zephc::Reader *reader = peerReader(&sub, &taken, discoveryOptions(), qos);
    if (!reader->waitForMatch(1, 30s)) _exit(5);
    if (!testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 60s)) _exit(7);
    if (!answerLine(answer, "first")) _exit(6);
    if (!testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 60s)) _exit(8);
    if (!answerLine(answer, "unmatched")) _exit(6);
    const auto back = [&] {
        const zephc::MatchedStatus m = reader->subscriptionMatched();
        return m.current == 1 && m.total == 2;
    };
    if (!testsupport::pollUntil(back, 60s)) _exit(9);
    if (!testsupport::pollUntil([&] { return taken.hasAll(2 * SAMPLES); }, 60s)) _exit(10);
    if (tookAnyOf(taken, SAMPLES, SAMPLES) || !taken.eachOnce() || taken.outOfOrder != 0) _exit(11);
    if (!answerLine(answer, "second")) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* Runs inside the namespace: a writer here and a reader in a second
 * process find each other, samples cross, the reader's participant
 * deleted is disposed here at once; tshark reads the capture of it all. */
TEST_F(ZephcTest, DiscoveryInANamespaceInner)
{
    if (getenv(NETNS_ENV) == nullptr || getenv(ROLE_ENV) != nullptr) GTEST_SKIP() << "run by ...InANamespace";
    const bool multicast = namespaceMulticast();
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start();
    zephc::ParticipantOptions options = namespaceOptions(multicast);
    /* A lease far beyond the test: only the disposal can end the match. */
    options.leaseSeconds = 600;
    Side pub;
    ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1;
    const pid_t peer = spawnPeer("ZephcTest.DiscoveryInANamespacePeer", "namespaceReader", options.domainId, &answer);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    for (uint32_t k = 1; k <= SAMPLES; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k;
    }
    EXPECT_EQ(readLine(answer, 60s), "all");
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 30s))
        << logtest::allLogged();
    const MIGRtpsGuidPrefix own = zephc::toCore(pub.participant->guidPrefix());
    pub.participant.reset();
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    checkNamespaceCapture(capture.file, multicast, own);
}

/* A network namespace of the test's own, its loopback up; by multicast
 * the loopback (which comes without the multicast flag) gets it and the
 * multicast range is routed to it. The run inside it is
 * DiscoveryInANamespaceInner. */
class ZephcNamespaceTest : public ::testing::TestWithParam<const char *> {};

TEST_P(ZephcNamespaceTest, DiscoveryInANamespace)
{
    if (getenv(ROLE_ENV) != nullptr || getenv(NETNS_ENV) != nullptr) GTEST_SKIP() << "the outer run only";
    const bool multicast = strcmp(GetParam(), "multicast") == 0;
    const std::string setUp = std::string("ip link set lo up && ") +
                              (multicast ? "ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && " : "") +
                              "echo ZEPH_NETNS_READY && ";
    const std::string command = "unshare -n -- sh -c '" + setUp + NETNS_ENV + "=" + GetParam() + " " +
                                peerprocess::selfPath() + " --gtest_filter=ZephcTest.DiscoveryInANamespaceInner' 2>&1";
    const std::string out = pcaptest::run(command);
    if (out.find("ZEPH_NETNS_READY") == std::string::npos) {
        GTEST_SKIP() << "network namespaces are not available here: " << out;
    }
    pcaptest::expectInnerRunPassed(out);
}

INSTANTIATE_TEST_SUITE_P(Ways, ZephcNamespaceTest, ::testing::Values("multicast", "unicast"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

/* A writer's partition change is announced again and both sides match
 * anew: the peer's matched count drops when the partitions differ, no
 * sample crosses meanwhile, and the match comes back with the partition. */
TEST_F(ZephcTest, PartitionChangeIsAnnouncedAndReevaluated)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    zephc::ParticipantOptions options = discoveryOptions();
    Side pub;
    ASSERT_TRUE(pub.start("Squares", options)) << logtest::allLogged();
    zephc::EndpointQos qos = reliableKeepAll();
    qos.partition = {"A"};
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, qos);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1;
    const pid_t peer = spawnPeer("ZephcTest.PartitionReaderPeer", "partitionReader", options.domainId, &answer);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(writeRange(writer, 0, SAMPLES)) << logtest::allLogged();
    EXPECT_EQ(readLine(answer, 60s), "first");

    ASSERT_TRUE(writer->setPartition({"B"})) << logtest::allLogged();
    EXPECT_EQ(writer->announcement().partition, "B");
    EXPECT_EQ(readLine(answer, 60s), "unmatched");
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 30s));
    ASSERT_TRUE(writeRange(writer, SAMPLES, SAMPLES)) << logtest::allLogged();

    ASSERT_TRUE(writer->setPartition({"A"})) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(writeRange(writer, 2 * SAMPLES, SAMPLES)) << logtest::allLogged();
    EXPECT_EQ(readLine(answer, 60s), "second");
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 120s), 0);
}

/* A reader's partition change likewise, in one process; a partition too
 * long for the announcement is refused and changes nothing. */
TEST_F(ZephcTest, ReaderPartitionChangeUnmatchesAndMatchesAgain)
{
    Side sub, pub;
    ASSERT_TRUE(sub.start("Squares", discoveryOptions())) << logtest::allLogged();
    ASSERT_TRUE(pub.start("Squares", discoveryOptions())) << logtest::allLogged();
    zephc::EndpointQos red = reliableKeepAll();
    red.partition = {"red"};
    Taken taken;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, red, [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, red);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 30s)) << logtest::allLogged();

    ASSERT_TRUE(reader->setPartition({"blue", "green"})) << logtest::allLogged();
    EXPECT_EQ(reader->announcement().partition, "blue,green");
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 30s))
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 30s));
    ASSERT_TRUE(writeRange(writer, 0, SAMPLES)) << logtest::allLogged();

    EXPECT_FALSE(reader->setPartition({std::string(300, 'x')}));
    EXPECT_EQ(reader->announcement().partition, "blue,green") << "a refused change keeps the partition";

    ASSERT_TRUE(reader->setPartition({"red"})) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 30s)) << logtest::allLogged();
    ASSERT_TRUE(writeRange(writer, SAMPLES, SAMPLES)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(SAMPLES); }, 30s)) << logtest::allLogged();
    EXPECT_FALSE(tookAnyOf(taken, 0, SAMPLES)) << "written while the partitions differed";
    EXPECT_TRUE(taken.eachOnce());
}

/* A participant whose peer did not yet listen when it first announced
 * itself is found within its first announcements, not a period later: the
 * subscriber starts after the publisher's participant has announced
 * itself, knows no peer and learns of the publisher only from its
 * announcements (the period is 30 s here; two participants started
 * together, each announcing before the other bound its port, met so).
 * The start-up announcements come at most 20 ms apart, five of them by
 * default; the publisher sends 250, so that a subscriber slow to start
 * (a loaded machine, a sanitizer) still starts while they go out. */
TEST_F(ZephcTest, ALateListenerFindsTheParticipantByItsFirstAnnouncements)
{
    zephc::ParticipantOptions announcing = discoveryOptions();
    announcing.leaseSeconds = 90;
    announcing.initialAnnouncements = 250;
    Side pub;
    ASSERT_TRUE(pub.start("Squares", announcing)) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    zephc::ParticipantOptions listening = announcing;
    listening.initialPeers.clear();
    Side sub;
    ASSERT_TRUE(sub.start("Squares", listening)) << logtest::allLogged();
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_TRUE(reader->waitForMatch(1, 20s)) << "no match before the next periodic announcement\n"
                                              << logtest::allLogged();
    EXPECT_TRUE(writer->waitForMatch(1, 20s));
}

/* ---- Many reliable samples over a lossy link -------------------------------------- */

constexpr const char *LOSSY_FULL_ENV = "ZEPHC_TEST_LOSSY_FULL";
/* The domain of the lossy run: the namespaces are the run's own, so its
 * ports meet nobody else's. */
constexpr int32_t LOSSY_DOMAIN = 7;

/* The samples of the lossy run: the full 100,000 with LOSSY_FULL_ENV set,
 * else fewer for the suite (fewer still under a sanitizer). */
uint32_t lossySamples()
{
    if (getenv(LOSSY_FULL_ENV) != nullptr) return 100000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 1000;
#else
    return 5000;
#endif
}

/* A participant of the lossy run at address, finding its peer only by
 * the unicast initial peer peerAddress. */
zephc::ParticipantOptions lossyOptions(const char *address, const char *peerAddress)
{
    zephc::ParticipantOptions options;
    options.domainId = LOSSY_DOMAIN;
    options.address = address;
    options.initialPeers = {peerAddress};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* Writes to standard error what a lossy peer that saw no match knows of
 * its peer, and what it logged. */
void tellNoMatch(const char *side, zephc::Participant &participant)
{
    fprintf(stderr, "%s: no match; remote writers %d readers %d\n%s\n", side,
            testsupport::remoteUserEndpointsOf(participant, true),
            testsupport::remoteUserEndpointsOf(participant, false), logtest::allLogged().c_str());
}

/* Blocks until the order pipe of this peer is closed. */
void awaitOrder()
{
    const int order = peerprocess::orderFd();
    peerprocess::awaitOrder(order);
    close(order);
}

/* The writing side of ReliableSamplesOverALossyLinkThroughDiscovery, in
 * side A: writes every sample once matched, then stays (repairing) until
 * ordered to go. */
TEST_F(ZephcTest, LossyWriterPeer)
{
    if (!playsRole("lossyWriter")) GTEST_SKIP() << "the peer of ReliableSamplesOver...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    Side pub;
    if (!pub.start("Squares",
                   lossyOptions(testsupport::LossyVethPair::ADDRESS_A, testsupport::LossyVethPair::ADDRESS_B))) {
        _exit(4);
    }
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    if (writer == nullptr) _exit(5);
    if (!writer->waitForMatch(1, 60s)) {
        tellNoMatch("lossy writer", *pub.participant);
        _exit(5);
    }
    if (!writeRange(writer, 0, lossySamples())) _exit(7);
    if (!answerLine(answer, "written")) _exit(6);
    close(answer);
    awaitOrder();
    pub.participant.reset();
    _exit(0);
}

/* The reading side, in side B: says "all" once every sample came once
 * and in order. */
TEST_F(ZephcTest, LossyReaderPeer)
{
    if (!playsRole("lossyReader")) GTEST_SKIP() << "the peer of ReliableSamplesOver...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    Side sub;
    Taken taken;
    zephc::Reader *reader = peerReader(
        &sub, &taken, lossyOptions(testsupport::LossyVethPair::ADDRESS_B, testsupport::LossyVethPair::ADDRESS_A),
        reliableKeepAll());
    if (!reader->waitForMatch(1, 60s)) {
        tellNoMatch("lossy reader", *sub.participant);
        _exit(5);
    }
    /* No wall-clock bound on the whole run: it may take long under load,
     * but it gives up once nothing new came for a minute. */
    size_t had = 0;
    while (!taken.hasAll(lossySamples())) {
        if (!testsupport::pollUntil([&] { return taken.hasAll(lossySamples()) || taken.distinct() > had; }, 60s)) {
            const zephc::MatchedStatus m = reader->subscriptionMatched();
            (void)answerLine(answer, "stalled at " + std::to_string(had) + " matched " + std::to_string(m.current) +
                                         "/" + std::to_string(m.total));
            fprintf(stderr, "%s\n", logtest::allLogged().c_str());
            _exit(7);
        }
        had = taken.distinct();
    }
    if (!taken.eachOnce() || taken.outOfOrderCount() != 0) _exit(8);
    if (!answerLine(answer, "all")) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* Two processes in two network namespaces joined by a veth pair whose
 * input hooks drop a fifth of the discovery and user datagrams: they find
 * each other by unicast initial peers alone, and every reliable sample
 * arrives once and in order. ZEPHC_TEST_LOSSY_FULL=1 runs 100,000. A lost
 * announcement right after discovery must not end the match: the
 * announcers' liveliness counts from discovery until their first sample;
 * and the two, started together, each announcing itself before the other
 * bound its port, must not wait a whole announcement period for the next
 * (the first announcements are a burst). */
TEST_F(ZephcTest, ReliableSamplesOverALossyLinkThroughDiscovery)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    const std::vector<unsigned> ports = twoParticipantPorts(LOSSY_DOMAIN);
    testsupport::LossyVethPair link;
    if (!link.make(ports, 20)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    const auto started = std::chrono::steady_clock::now();
    int readerAnswer = -1, writerAnswer = -1, writerOrder = -1;
    const pid_t reader =
        spawnPeer("ZephcTest.LossyReaderPeer", "lossyReader", LOSSY_DOMAIN, &readerAnswer, nullptr, link.wrapperB());
    ASSERT_GT(reader, 0);
    const pid_t writer = spawnPeer("ZephcTest.LossyWriterPeer", "lossyWriter", LOSSY_DOMAIN, &writerAnswer,
                                   &writerOrder, link.wrapperA());
    ASSERT_GT(writer, 0);
    /* The reader gives up on its own when the run stalls. */
    const std::string readerSaid = readLine(readerAnswer, std::chrono::seconds(3600));
    close(writerOrder);
    EXPECT_EQ(readerSaid, "all");
    EXPECT_EQ(readLine(writerAnswer, 10s), "written");
    close(readerAnswer);
    close(writerAnswer);
    EXPECT_EQ(peerprocess::waitFor(reader, 120s), 0);
    EXPECT_EQ(peerprocess::waitFor(writer, 120s), 0);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("samples", std::to_string(lossySamples()));
    RecordProperty("seconds", std::to_string(seconds.count()));
    RecordProperty("nftables", link.ruleListing());
}

/* ---- Automatic participant ids -------------------------------------------------- */

/* A peer of ParticipantsStartedAtOnceTakeDistinctIds: makes a participant
 * with an automatic id when the test writes its start byte, answers the id
 * and keeps the participant until its order pipe closes. */
TEST_F(ZephcTest, IdTakerPeer)
{
    if (!playsRole("idTaker")) GTEST_SKIP() << "the peer of ParticipantsStartedAtOnce...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    const int order = peerprocess::orderFd();
    char start;
    if (read(order, &start, 1) != 1) _exit(3);
    zephc::ParticipantOptions options = testOptions();
    options.domainId = atoi(getenv(DOMAIN_ENV));
    std::unique_ptr<zephc::Participant> participant = zephc::Participant::create(options);
    if (participant == nullptr) _exit(4);
    if (!answerLine(answer, std::to_string(participant->participantId()))) _exit(6);
    close(answer);
    char byte;
    while (read(order, &byte, 1) > 0) {}
    participant.reset();
    _exit(0);
}

/* Participants of several processes started at the same moment take
 * distinct ids (and so distinct ports), also where nothing binds a port
 * before the first endpoint (no discovery). */
TEST_F(ZephcTest, ParticipantsStartedAtOnceTakeDistinctIds)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    constexpr int PEERS = 4;
    const int32_t domain = testOptions().domainId;
    pid_t peers[PEERS];
    int answers[PEERS], orders[PEERS];
    for (int i = 0; i < PEERS; ++i) {
        peers[i] = spawnPeer("ZephcTest.IdTakerPeer", "idTaker", domain, &answers[i], &orders[i]);
        ASSERT_GT(peers[i], 0);
    }
    for (int i = 0; i < PEERS; ++i) EXPECT_EQ(write(orders[i], "s", 1), 1);
    std::set<std::string> ids;
    for (int i = 0; i < PEERS; ++i) {
        const std::string id = readLine(answers[i], 60s);
        EXPECT_FALSE(id.empty()) << "peer " << i;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), (size_t)PEERS) << "two processes took one id";
    for (int i = 0; i < PEERS; ++i) {
        close(orders[i]);
        close(answers[i]);
        EXPECT_EQ(peerprocess::waitFor(peers[i], 60s), 0);
    }
}

/* ---- Builtin channels and locator reachability -------------------------------------- */

/* A participant's locator ping records of one remote participant: the
 * port of each local locator and its state (1 reachable, 2 not). */
struct PingRecord {
    uint32_t port;
    int32_t state;
};

std::vector<PingRecord> pingRecordsOf(zephc::Participant &p, const MIGRtpsGuidPrefix &remote)
{
    std::vector<PingRecord> records;
    PRESLocatorPingIterator it{};
    if (!PRESLocatorParticipantTable_getIterator(p.coreParticipant(), &it, p.worker())) return records;
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
        const MIGRtpsGuidPrefix &k = it.key->prefix;
        if (k.hostId == remote.hostId && k.appId == remote.appId && k.instanceId == remote.instanceId)
            records.push_back({it.readWrite->locator.port, it.readWrite->state});
    }
    VRAKCursor_finish(it.cursor);
    return records;
}

bool allReachable(const std::vector<PingRecord> &records)
{
    if (records.empty()) return false;
    for (const PingRecord &r : records) {
        if (r.state != PRES_LOCATOR_PING_STATE_ASSERTED) return false;
    }
    return true;
}

/* Simple discovery with a short reachability lease (three seconds;
 * longer in the slow sanitizer builds: an event thread held up under load
 * may miss that long of pings, and a locator reported lost gets no traffic
 * until the next report), pinging and checking often. */
zephc::ParticipantOptions reachabilityOptions()
{
    zephc::ParticipantOptions options = discoveryOptions();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    options.locatorReachability.leaseMilliseconds = 10000;
#else
    options.locatorReachability.leaseMilliseconds = 3000;
#endif
    options.locatorReachability.pingPeriodMilliseconds = 100;
    options.locatorReachability.checkPeriodMilliseconds = 100;
    return options;
}

/* A keep-all writer that never gives up on a reader: the reachability
 * runs stop its traffic to the reader for seconds (the reader's locator
 * marked lost), during which no HEARTBEAT reaches the reader and nothing
 * answers; the samples written meanwhile are to be repaired afterwards,
 * not dropped as they would be for a reader given up on. */
zephc::EndpointQos reliableWaitingForEveryReader()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.maxHeartbeatRetries = -1;
    return qos;
}

constexpr uint32_t CHANNEL_BITS = PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER |
                                  PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER | PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER |
                                  PRES_LOCATOR_PING_VENDOR_BUILTIN_READER;

/* A participant runs the service request and locator ping channels
 * unless told not to, and announces them. */
TEST_F(ZephcTest, BuiltinChannelsRunByDefaultAndCanBeLeftOut)
{
    auto p = zephc::Participant::create(testOptions());
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    EXPECT_NE(p->coreParticipant()->participantChannels[1], nullptr);
    EXPECT_EQ(p->coreParticipant()->property.vendorBuiltinEndpointMask & CHANNEL_BITS, CHANNEL_BITS);
    p.reset();
    zephc::ParticipantOptions without = testOptions();
    without.serviceRequestChannel = false;
    p = zephc::Participant::create(without);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    EXPECT_EQ(p->coreParticipant()->participantChannels[1], nullptr);
    EXPECT_EQ(p->coreParticipant()->property.vendorBuiltinEndpointMask & CHANNEL_BITS, 0u);
}

/* Two participants that find each other ping each other's locators: each
 * has a record of every locator of its own for the other (its user port
 * among them), and with a short lease they stay reachable while samples
 * flow. */
TEST_F(ZephcTest, DiscoveredParticipantsPingEachOtherAndStayReachable)
{
    Side a, b;
    ASSERT_TRUE(a.start("Squares", reachabilityOptions())) << logtest::allLogged();
    ASSERT_TRUE(b.start("Squares", reachabilityOptions())) << logtest::allLogged();
    zephc::Writer *writer = a.participant->createWriter(a.topic, reliableKeepAll());
    Taken taken;
    zephc::Reader *reader = b.participant->createReader(b.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    const MIGRtpsGuidPrefix pa = zephc::toCore(a.participant->guidPrefix());
    const MIGRtpsGuidPrefix pb = zephc::toCore(b.participant->guidPrefix());
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return allReachable(pingRecordsOf(*a.participant, pb)) && allReachable(pingRecordsOf(*b.participant, pa));
    })) << logtest::allLogged();
    /* Several leases later, nothing ran out. */
    for (uint32_t k = 1; k <= 50; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample));
        std::this_thread::sleep_for(100ms);
    }
    /* A locator no ping reaches would stay unreachable (a delay under
     * load only makes one run out for a moment). */
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return allReachable(pingRecordsOf(*a.participant, pb)) && allReachable(pingRecordsOf(*b.participant, pa));
    })) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(50); })) << logtest::allLogged();
}

/* ---- The UDPv4 WAN transport ---------------------------------------------------------- */

/* The WAN initial peer of participant peerId of domain at address: its
 * metatraffic unicast port as the WAN transport receives it. */
std::string wanPeer(const std::string &address, int32_t domain, int32_t peerId)
{
    const uint32_t port = zephc::wellKnownPorts(domain, peerId).metatrafficUnicast + zephc::WAN_PORT_OFFSET;
    return "udpv4_wan://" + address + ":" + std::to_string(port);
}

/* Participant id of domain at address over the WAN transport alone,
 * finding participant peerId at peerAddress by its WAN initial peer, with
 * the reachability timing of reachabilityOptions. */
zephc::ParticipantOptions wanOptions(int32_t domain, int32_t id, const std::string &address, int32_t peerId,
                                     const std::string &peerAddress)
{
    zephc::ParticipantOptions options = reachabilityOptions();
    options.domainId = domain;
    options.participantId = id;
    options.address = address;
    options.transports = zephc::TRANSPORT_UDPV4_WAN;
    options.wan.bindingPingPeriodMilliseconds = 200;
    options.initialPeers = {wanPeer(peerAddress, domain, peerId)};
    return options;
}

/* Each locator of a list: its kind, its first byte (the WAN flags) and
 * the last byte of its address (of the public address in a WAN one). */
std::vector<std::tuple<int32_t, int, int>> wanForms(const PRESLocatorQosPolicy &list)
{
    std::vector<std::tuple<int32_t, int, int>> out;
    for (int32_t i = 0; i < list.count; ++i) {
        const ORXNetioLocator &l = list.locators[i];
        out.emplace_back(l.kind, l.address[0], l.address[15]);
    }
    return out;
}

/* Which initial peers a participant takes with which transports: a WAN
 * peer needs the WAN transport and a port, a plain one plain UDPv4; a
 * refused peer fails creation, as do a public address that is not one and
 * a binding-ping period that never comes. Without plain UDPv4 manual
 * matching is refused. */
TEST_F(ZephcTest, WanOptionsAndPeersAreCheckedAtCreation)
{
    const int32_t domain = testOptions().domainId;
    struct Case {
        uint32_t transports;
        std::string peer;
        bool created;
    };
    const std::string good = wanPeer("127.0.0.1", domain, 1);
    const Case cases[] = {
        {zephc::TRANSPORT_UDPV4_WAN, good, true},
        {zephc::TRANSPORT_UDPV4 | zephc::TRANSPORT_UDPV4_WAN, good, true},
        {zephc::TRANSPORT_UDPV4 | zephc::TRANSPORT_UDPV4_WAN, "127.0.0.1", true},
        {zephc::TRANSPORT_UDPV4, good, false},            /* no WAN transport to read it */
        {zephc::TRANSPORT_UDPV4_WAN, "127.0.0.1", false}, /* no plain UDPv4 to reach it */
        {zephc::TRANSPORT_UDPV4_WAN, "udpv4_wan://127.0.0.1", false},
        {zephc::TRANSPORT_UDPV4_WAN, "udpv4_wan://127.0.0.1:70000", false},
        {zephc::TRANSPORT_UDPV4_WAN, "udpv4_wan://127.0.0.1:0", false},
        {zephc::TRANSPORT_UDPV4_WAN, "udpv4_wan://a/b:7400", false},
        {zephc::TRANSPORT_UDPV4_WAN, "tcpv4_wan://127.0.0.1:7400", false},
    };
    for (const Case &c : cases) {
        zephc::ParticipantOptions options = wanOptions(domain, 0, "127.0.0.1", 1, "127.0.0.1");
        options.transports = c.transports;
        options.initialPeers = {c.peer};
        auto p = zephc::Participant::create(options);
        EXPECT_EQ(p != nullptr, c.created) << c.peer << " with transports " << c.transports;
    }
    zephc::ParticipantOptions options = wanOptions(domain, 0, "127.0.0.1", 1, "127.0.0.1");
    options.wan.publicAddress = "gateway.example";
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    options.wan.publicAddress.clear();
    options.wan.bindingPingPeriodMilliseconds = 0;
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    options.wan.bindingPingPeriodMilliseconds = 200;
    options.discovery = zephc::DiscoveryMode::Manual;
    auto manual = zephc::Participant::create(options);
    ASSERT_NE(manual, nullptr) << logtest::allLogged();
    ASSERT_TRUE(manual->registerType("Six", sixPlugin()));
    zephc::Topic *topic = manual->createTopic("Squares", "Six");
    zephc::Writer *writer = topic != nullptr ? manual->createWriter(topic, reliableKeepAll()) : nullptr;
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    zephc::Announcement remote = writer->announcement();
    remote.guid.hostId ^= 1;
    remote.isWriter = false;
    EXPECT_FALSE(manual->assertRemote(remote));
}

/* Two participants over the WAN transport alone, each given the other as
 * a WAN initial peer: they announce WAN locators (UUID, public address,
 * bidirectional: pinged), the public address their address unless one is
 * set, and no multicast; they find each other, match, ping each other's
 * locators, and samples flow. B's public address is another loopback
 * address than the one its transport uses: A reaches it only by that. */
TEST_F(ZephcTest, WanParticipantsFindEachOtherThroughWanInitialPeers)
{
    const int32_t domain = testOptions().domainId;
    zephc::ParticipantOptions oa = wanOptions(domain, 0, "127.0.0.1", 1, "127.0.0.2");
    zephc::ParticipantOptions ob = wanOptions(domain, 1, "127.0.0.1", 0, "127.0.0.1");
    ob.wan.publicAddress = "127.0.0.2";
    Taken taken; /* outlives the participants, whose receive threads add to it */
    Side a, b;
    ASSERT_TRUE(a.start("Squares", oa)) << logtest::allLogged();
    ASSERT_TRUE(b.start("Squares", ob)) << logtest::allLogged();
    const PRESParticipantProperty &pa = a.participant->coreParticipant()->property;
    const PRESParticipantProperty &pb = b.participant->coreParticipant()->property;
    using Locators = std::vector<std::tuple<int32_t, int, int>>;
    constexpr int32_t WAN = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    EXPECT_EQ(wanForms(pa.builtinUnicastLocators), (Locators{{WAN, 0x07, 1}}));
    EXPECT_EQ(wanForms(pa.defaultUnicastLocators), (Locators{{WAN, 0x07, 1}}));
    EXPECT_EQ(wanForms(pb.defaultUnicastLocators), (Locators{{WAN, 0x07, 2}}));
    EXPECT_EQ(pa.builtinMulticastLocators.count, 0);
    zephc::Writer *writer = a.participant->createWriter(a.topic, reliableKeepAll());
    zephc::Reader *reader = b.participant->createReader(b.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 30s)) << logtest::allLogged();
    for (uint32_t k = 1; k <= 20; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample));
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return taken.hasAll(20); })) << logtest::allLogged();
    EXPECT_TRUE(taken.eachOnce());
    const MIGRtpsGuidPrefix prefixA = zephc::toCore(a.participant->guidPrefix());
    const MIGRtpsGuidPrefix prefixB = zephc::toCore(b.participant->guidPrefix());
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return allReachable(pingRecordsOf(*a.participant, prefixB)) &&
               allReachable(pingRecordsOf(*b.participant, prefixA));
    })) << logtest::allLogged();
}

/* Orders on a pipe, one per line, looked for without blocking long. */
struct OrderLines {
    int fd = -1;
    std::string pending;

    /* The next whole line (empty: none yet); "end" once the pipe closed. */
    std::string next()
    {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) {
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n <= 0) return "end";
            pending.append(buffer, (size_t)n);
        }
        const size_t eol = pending.find('\n');
        if (eol == std::string::npos) return std::string();
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        return line;
    }
};

/* The WAN run between two namespaces: the writer's participant (id 0) in
 * side A, the reader's (id 1) in side B, each the other's WAN initial
 * peer. */
zephc::ParticipantOptions wanRunOptions(bool writerSide)
{
    const char *a = testsupport::LossyVethPair::ADDRESS_A;
    const char *b = testsupport::LossyVethPair::ADDRESS_B;
    const int32_t domain = peerprocess::peerDomain();
    zephc::ParticipantOptions options = writerSide ? wanOptions(domain, 0, a, 1, b) : wanOptions(domain, 1, b, 0, a);
    /* The writer's process stays stopped while its pings age out and a
     * while after (over 10 s under a sanitizer): a lease far beyond that
     * keeps its participant, so that only the reachability reports decide
     * where samples go. */
    options.leaseSeconds = 100;
    return options;
}

/* "reachable" when every locator ping record of the participant's
 * (whoever the remote participant) is reached, "lost" when one is not,
 * "none" without records. */
std::string pingState(zephc::Participant &p)
{
    PRESLocatorPingIterator it{};
    if (!PRESLocatorParticipantTable_getIterator(p.coreParticipant(), &it, p.worker())) return "?";
    std::string state = "none";
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
        if (it.readWrite->state != PRES_LOCATOR_PING_STATE_ASSERTED) {
            state = "lost";
        } else if (state == "none") {
            state = "reachable";
        }
    }
    VRAKCursor_finish(it.cursor);
    return state;
}

/* The loss marks its writer gave its remote reader's locators, each
 * change once, in order, with the time it was seen and the time the mark
 * before it was last read (seconds since the epoch; the change fell
 * between the two): "0.0@1766000000.125/1766000000.121,1.0@...". Noted
 * by a thread of its own every few milliseconds; that thread can be held
 * up under load, so a change can be seen well after it was made. */
class MarkHistory {
public:
    explicit MarkHistory(zephc::Participant &p) : thread_([this, &p] { watch(p); }) {}
    ~MarkHistory()
    {
        stop_ = true;
        thread_.join();
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

private:
    void watch(zephc::Participant &p)
    {
        const auto clock = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
        std::string last;
        double lastRead = 0;
        while (!stop_) {
            const double reading = clock();
            const std::string now = testsupport::remoteUserReaderLossProbabilities(p);
            if (!now.empty() && now != last) {
                char at[64];
                snprintf(at, sizeof(at), "@%.3f/%.3f", clock(), lastRead);
                std::lock_guard<std::mutex> hold(lock_);
                text_ += (text_.empty() ? "" : ",") + now + at;
                last = now;
            }
            if (!now.empty()) lastRead = reading;
            std::this_thread::sleep_for(2ms);
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string text_;
    std::thread thread_;
};

/* One change of a MarkHistory: the mark, when it was seen, and when the
 * mark before it was last read. */
struct MarkChange {
    std::string mark;
    double seen = 0;
    double beforeLastRead = 0;
};

/* A MarkHistory's text as its changes. */
std::vector<MarkChange> markChanges(const std::string &text)
{
    std::vector<MarkChange> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t at = item.find('@');
        const size_t slash = item.find('/', at);
        if (at == std::string::npos || slash == std::string::npos) continue;
        out.push_back({item.substr(0, at), atof(item.c_str() + at + 1), atof(item.c_str() + slash + 1)});
    }
    return out;
}

/* The last time the marks went to 1.0 and came back to 0.0 right after,
 * false when they never did: lost is when the 1.0 was seen, back the last
 * time it was still read, so that the mark surely stood from lost to back
 * however late the watcher saw either change. */
bool lostAndBack(const std::vector<MarkChange> &changes, double *lost, double *back)
{
    for (size_t i = changes.size(); i >= 2; --i) {
        if (changes[i - 2].mark == "1.0" && changes[i - 1].mark == "0.0") {
            *lost = changes[i - 2].seen;
            *back = changes[i - 1].beforeLastRead;
            return i == changes.size();
        }
    }
    return false;
}

/* The writing side of WanPeersInTwoNamespacesReportAStoppedPeer, in side
 * A: writes a sample every 20 ms or so once matched until "end", suspends
 * or resumes its pings as ordered ("suspend", "resume"), and answers
 * "marks" with its MarkHistory. */
TEST_F(ZephcTest, WanWriterPeer)
{
    if (!playsRole("wanWriter")) GTEST_SKIP() << "the peer of WanPeersInTwoNamespaces...";
    const int answer = peerprocess::answerFd();
    Side pub;
    if (!pub.start("Squares", wanRunOptions(true))) {
        fprintf(stderr, "%s\n", logtest::allLogged().c_str());
        _exit(4);
    }
    auto *ping = static_cast<PRESLocatorPingChannel *>(pub.participant->coreParticipant()->participantChannels[1]);
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableWaitingForEveryReader());
    if (ping == nullptr || writer == nullptr || !writer->waitForMatch(1, 60s)) {
        tellNoMatch("wan writer", *pub.participant);
        _exit(5);
    }
    {
        MarkHistory marks(*pub.participant);
        OrderLines orders{peerprocess::orderFd(), {}};
        uint32_t k = 1;
        for (std::string order; order != "end"; order = orders.next()) {
            if (order == "suspend") (void)PRESLocatorPingChannel_suspendPingI(ping);
            if (order == "resume") (void)PRESLocatorPingChannel_resumePingI(ping);
            if (order == "marks" && !answerLine(answer, "marks " + marks.text())) _exit(6);
            unsigned char sample[6];
            sampleOf(k, sample);
            if (writer->write(sample)) ++k;
        }
        close(orders.fd);
    }
    close(answer);
    pub.participant.reset();
    _exit(0);
}

/* The reading side, in side B: answers "count" with the samples taken,
 * "pings" with its pingState, "order" with "ok" when each sample came
 * once and in order, until "end". */
TEST_F(ZephcTest, WanReaderPeer)
{
    if (!playsRole("wanReader")) GTEST_SKIP() << "the peer of WanPeersInTwoNamespaces...";
    const int answer = peerprocess::answerFd();
    Taken taken;
    Side sub;
    if (!sub.start("Squares", wanRunOptions(false))) {
        fprintf(stderr, "%s\n", logtest::allLogged().c_str());
        _exit(4);
    }
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    if (reader == nullptr || !reader->waitForMatch(1, 60s)) {
        tellNoMatch("wan reader", *sub.participant);
        _exit(5);
    }
    OrderLines orders{peerprocess::orderFd(), {}};
    for (std::string order; order != "end"; order = orders.next()) {
        std::string said;
        if (order == "count") {
            std::lock_guard<std::mutex> hold(taken.lock);
            said = "count " + std::to_string(taken.count.size());
        } else if (order == "pings") {
            said = "pings " + pingState(*sub.participant);
        } else if (order == "order") {
            said = taken.eachOnce() && taken.outOfOrderCount() == 0 ? "order ok" : "order bad";
        }
        if (!said.empty() && !answerLine(answer, said)) _exit(6);
    }
    close(orders.fd);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

/* Two processes in two network namespaces joined by a veth pair, over the
 * WAN transport alone, each finding the other by its WAN initial peer:
 * they match and ping each other, and samples flow. The writer's process
 * stopped (SIGSTOP), the reader's records of its pings age out and the
 * reader reports that it reaches none of the reader's locators; resumed
 * (SIGCONT), the writer takes the report in and marks the reader's
 * locator lost (1.0). Its pings stay suspended a while (ordered while it
 * was stopped: a ping right after the resume would have the reader take
 * the locator back within a check period, too soon to be seen), and a
 * capture in the reader's namespace shows no sample (DATA of the user
 * writer) reaching the reader's user port while the mark holds. Its pings
 * resumed, the reader's next report takes the locator back (0.0); samples
 * come again, those written meanwhile too, each once and in order. */
TEST_F(ZephcTest, WanPeersInTwoNamespacesReportAStoppedPeer)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    const int32_t domain = testOptions().domainId;
    std::vector<unsigned> ports;
    for (int32_t id = 0; id < 2; ++id) {
        const zephc::WellKnownPorts p = zephc::wellKnownPorts(domain, id);
        ports.push_back(p.metatrafficUnicast + zephc::WAN_PORT_OFFSET);
        ports.push_back(p.userUnicast + zephc::WAN_PORT_OFFSET);
    }
    testsupport::LossyVethPair link;
    if (!link.make(ports, 0)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start(testsupport::LossyVethPair::INTERFACE_B,
                                         "udp dst port " + std::to_string(ports[3]), link.wrapperB());
    int readerAnswer = -1, readerOrder = -1, writerAnswer = -1, writerOrder = -1;
    const pid_t reader =
        spawnPeer("ZephcTest.WanReaderPeer", "wanReader", domain, &readerAnswer, &readerOrder, link.wrapperB());
    ASSERT_GT(reader, 0);
    peerprocess::StoppablePeerGuard readerGuard(reader);
    const pid_t writer =
        spawnPeer("ZephcTest.WanWriterPeer", "wanWriter", domain, &writerAnswer, &writerOrder, link.wrapperA());
    ASSERT_GT(writer, 0);
    peerprocess::StoppablePeerGuard writerGuard(writer);
    std::string said;
    const auto ask = [&](int order, int answerFd, const std::string &what) {
        said = answerLine(order, what) ? readLine(answerFd, 10s) : std::string();
        return said;
    };
    const auto count = [&] {
        const std::string line = ask(readerOrder, readerAnswer, "count");
        return line.rfind("count ", 0) == 0 ? std::stoul(line.substr(6)) : 0ul;
    };
    /* pollUntil, ended early (false, with said naming the peer) when a
     * peer has ended: its orders would go unanswered. */
    const auto poll = [&](auto &&done, std::chrono::seconds limit) {
        std::string readerState, writerState;
        const auto ended = [&] {
            readerState = peerprocess::howItEnded(reader);
            writerState = peerprocess::howItEnded(writer);
            return readerState != "running" || writerState != "running";
        };
        const bool held = testsupport::pollUntil([&] { return ended() || done(); }, limit);
        if (!ended()) return held;
        said = "a peer ended: reader " + readerState + ", writer " + writerState;
        return false;
    };
    EXPECT_TRUE(poll([&] { return count() >= 20; }, 90s)) << "no samples: " << said;
    EXPECT_TRUE(poll([&] { return ask(readerOrder, readerAnswer, "pings") == "pings reachable"; }, 60s)) << said;

    ASSERT_EQ(kill(writer, SIGSTOP), 0);
    const bool aged = poll([&] { return ask(readerOrder, readerAnswer, "pings") == "pings lost"; }, 60s);
    /* A check period or two for the report to go out. */
    std::this_thread::sleep_for(3s);
    const unsigned long before = count();
    EXPECT_TRUE(answerLine(writerOrder, "suspend"));
    ASSERT_EQ(kill(writer, SIGCONT), 0);
    EXPECT_TRUE(aged) << "the stopped writer's pings did not age out: " << said;
    const auto marks = [&] {
        const std::string line = ask(writerOrder, writerAnswer, "marks");
        return line.rfind("marks ", 0) == 0 ? markChanges(line.substr(6)) : std::vector<MarkChange>{};
    };
    EXPECT_TRUE(poll(
        [&] {
            const auto changes = marks();
            return !changes.empty() && changes.back().mark == "1.0";
        },
        60s))
        << "the writer did not mark the reader's locator lost: " << said;
    /* A while with the mark standing. */
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(answerLine(writerOrder, "resume"));

    double lost = 0, back = 0;
    EXPECT_TRUE(poll([&] { return lostAndBack(marks(), &lost, &back); }, 60s))
        << "the writer did not take the reader's locator back: " << said;
    const std::string markText = said;
    RecordProperty("marks", markText);
    EXPECT_TRUE(poll([&] { return ask(readerOrder, readerAnswer, "pings") == "pings reachable"; }, 60s)) << said;
    /* Counted from when the mark's return was seen: samples that came
     * between the resume and an earlier, short-lived return of the mark
     * would otherwise pass for samples sent after it. */
    const unsigned long atBack = count();
    EXPECT_TRUE(poll([&] { return count() > std::max(before + 50, atBack + 20); }, 60s)) << "no samples after resume";
    EXPECT_EQ(ask(readerOrder, readerAnswer, "order"), "order ok");
    close(writerOrder);
    close(readerOrder);
    close(writerAnswer);
    close(readerAnswer);
    EXPECT_EQ(writerGuard.wait(60s), 0);
    EXPECT_EQ(readerGuard.wait(60s), 0);
    if (!capturing || back <= lost) return;
    capture.stop();
    /* A margin at each end: a send already on its way when the mark
     * moved, and the watcher's few milliseconds. */
    const char *const SAMPLE_FILTER = "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x02";
    char window[200];
    snprintf(window, sizeof(window), "%s && frame.time_epoch > %.3f && frame.time_epoch < %.3f", SAMPLE_FILTER,
             lost + 0.05, back - 0.05);
    RecordProperty("lostSeconds", std::to_string(back - lost));
    EXPECT_EQ(pcaptest::packetsMatching(capture.file, window), 0u) << "samples sent to a locator marked lost";
    snprintf(window, sizeof(window), "%s && frame.time_epoch < %.3f", SAMPLE_FILTER, lost);
    const size_t earlier = pcaptest::packetsMatching(capture.file, window);
    snprintf(window, sizeof(window), "%s && frame.time_epoch > %.3f", SAMPLE_FILTER, back);
    EXPECT_GT(pcaptest::packetsMatching(capture.file, window), 0u)
        << "no sample after the locator came back (" << earlier << " before it was lost): " << markText;
}

/* The peer's side of the reachability run: options of the test's domain,
 * UDPv4 only (the one locator a reader is reached on). */
zephc::ParticipantOptions reachabilityRunOptions(int32_t domain)
{
    zephc::ParticipantOptions options = reachabilityOptions();
    options.domainId = domain;
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* The writing side of LocatorsReportedLostGetNoTrafficUntilReachableAgain:
 * writes a sample every 20 ms or so once matched, until "end", suspends
 * or resumes its pings as ordered ("suspend", "resume"), and answers
 * "loss" with the loss probabilities of its remote reader's locators. */
TEST_F(ZephcTest, ReachabilityWriterPeer)
{
    if (!playsRole("reachWriter")) GTEST_SKIP() << "the peer of LocatorsReportedLost...";
    const int answer = atoi(getenv(ANSWER_FD_ENV));
    Side pub;
    if (!pub.start("Squares", reachabilityRunOptions(atoi(getenv(DOMAIN_ENV))))) _exit(4);
    auto *ping = static_cast<PRESLocatorPingChannel *>(pub.participant->coreParticipant()->participantChannels[1]);
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableWaitingForEveryReader());
    if (ping == nullptr || writer == nullptr || !writer->waitForMatch(1, 60s)) _exit(5);
    OrderLines orders{peerprocess::orderFd(), {}};
    /* While our locator is lost nothing acknowledges: a full history
     * refuses a write after its blocking time, and the same sample is
     * written again. */
    uint32_t k = 1;
    for (std::string order; order != "end"; order = orders.next()) {
        if (order == "suspend") (void)PRESLocatorPingChannel_suspendPingI(ping);
        if (order == "resume") (void)PRESLocatorPingChannel_resumePingI(ping);
        if (order == "loss" &&
            !answerLine(answer, "loss " + testsupport::remoteUserReaderLossProbabilities(*pub.participant))) {
            _exit(6);
        }
        unsigned char sample[6];
        sampleOf(k, sample);
        if (writer->write(sample)) ++k;
    }
    close(orders.fd);
    close(answer);
    pub.participant.reset();
    _exit(0);
}

/* The peer's pings stop (suspended): our records of it run out, our check
 * tells it that it reaches none of our locators, and its writer marks our
 * reader's locator (its participant's user locator) lost, loss
 * probability 1.0, and stops sending to it: no sample arrives and, in a
 * capture, no datagram goes to our user port. Its pings resumed, our next
 * report lists the locators again, the mark goes back to 0.0 and its
 * samples (those written meanwhile repaired) come again. */
TEST_F(ZephcTest, LocatorsReportedLostGetNoTrafficUntilReachableAgain)
{
    if (getenv(ROLE_ENV) != nullptr) GTEST_SKIP();
    zephc::ParticipantOptions options = reachabilityRunOptions(testOptions().domainId);
    Taken taken; /* outlives the participant, whose receive threads add to it */
    Side sub;
    ASSERT_TRUE(sub.start("Squares", options)) << logtest::allLogged();
    const uint32_t userPort = sub.participant->userUnicastPort();
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start("lo", "udp dst port " + std::to_string(userPort));
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll(), [&taken](zephc::Reader &r) {
        r.take([&taken](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    });
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    int answer = -1, order = -1;
    const pid_t peer = spawnPeer("ZephcTest.ReachabilityWriterPeer", "reachWriter", options.domainId, &answer, &order);
    ASSERT_GT(peer, 0);
    /* The peer's marks of our reader's locators, asked until they are as
     * expected. */
    std::string loss;
    const auto lossBecomes = [&](const std::string &expected) {
        return testsupport::pollUntil(
            [&] {
                loss = answerLine(order, "loss") ? readLine(answer, 10s) : std::string();
                return loss == "loss " + expected;
            },
            60s);
    };
    const auto received = [&] {
        std::lock_guard<std::mutex> hold(taken.lock);
        return taken.count.size();
    };
    const auto epochNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    EXPECT_TRUE(testsupport::pollUntil([&] { return received() >= 20; }, 60s)) << logtest::allLogged();

    /* Suspended pings: the samples stop (nothing new for a second). */
    EXPECT_TRUE(answerLine(order, "suspend"));
    size_t before = received();
    const bool stopped = testsupport::pollUntil(
        [&] {
            before = received();
            std::this_thread::sleep_for(1s);
            return received() == before;
        },
        60s);
    EXPECT_TRUE(stopped) << "samples kept coming\n" << logtest::allLogged();
    const double quietFrom = epochNow();
    std::this_thread::sleep_for(2s);
    const double quietTo = epochNow();
    EXPECT_EQ(received(), before) << "a sample came while our locator was reported lost";
    EXPECT_TRUE(lossBecomes("1.0")) << "the peer's writer did not mark our locator lost: " << loss;

    /* Resumed: they come again, each once, those written meanwhile too. */
    EXPECT_TRUE(answerLine(order, "resume"));
    EXPECT_TRUE(lossBecomes("0.0")) << "the peer's writer did not take our locator back: " << loss;
    EXPECT_TRUE(testsupport::pollUntil([&] { return received() > before + 50; }, 60s)) << logtest::allLogged();
    /* Those written meanwhile are repaired. */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            std::lock_guard<std::mutex> hold(taken.lock);
            return taken.count.rbegin()->first == (uint32_t)taken.count.size();
        },
        60s))
        << "a sample is missing";
    EXPECT_TRUE(taken.eachOnce());
    EXPECT_EQ(taken.outOfOrderCount(), 0u);
    close(order);
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    if (!capturing) return;
    capture.stop();
    char window[160];
    snprintf(window, sizeof(window), "frame.time_epoch >= %.3f && frame.time_epoch <= %.3f", quietFrom, quietTo);
    EXPECT_EQ(pcaptest::packetsMatching(capture.file, window), 0u) << "datagrams to our user port while lost";
    snprintf(window, sizeof(window), "frame.time_epoch > %.3f", quietTo);
    EXPECT_GT(pcaptest::packetsMatching(capture.file, window), 0u) << "no datagram to our user port after";
}

} // namespace
