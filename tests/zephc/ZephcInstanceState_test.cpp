/* Instance-state consistency through the library: writers and readers that
 * ask for it get a companion endpoint in their publisher or subscriber,
 * which discovery never announces and the other side derives from the
 * main endpoint's announcement, so that the companions match; a reader
 * that lost the writer and meets it again learns the states the writer
 * changed meanwhile (a dispose it never received reads as disposed). */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsRemoteEndpointQuery.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/LossyVethPair.h"
#include "support/PeerPipes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;

/* Simple discovery by unicast alone in domain, from address to the
 * participants of peer; a short lease, so that participants announce
 * themselves every second and a lost one is removed within seconds. */
zephc::ParticipantOptions unicastOptions(int32_t domain, const char *address, const char *peer)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.discovery = zephc::DiscoveryMode::Simple;
    options.address = address;
    options.initialPeers = {peer};
    options.multicastAddress.clear();
    options.leaseSeconds = 3;
    return options;
}

/* Both participants on loopback in the test's domain. */
zephc::ParticipantOptions istOptions()
{
    return unicastOptions(testsupport::claimedDomain(), "127.0.0.1", "127.0.0.1");
}

zephc::EndpointQos consistent()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.instanceStateConsistency = true;
    return qos;
}

struct IstSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start(const zephc::ParticipantOptions &options = istOptions())
    {
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("Squares", "Six");
        return topic != nullptr;
    }
    PRESPsWriter *coreWriter(const zephc::Writer &w)
    {
        return PRESPsService_findLocalWriterByObjectId(participant->coreService(), w.guid().objectId,
                                                       participant->worker());
    }
    PRESPsReader *coreReader(const zephc::Reader &r)
    {
        return PRESPsService_findLocalReaderByObjectId(participant->coreService(), r.guid().objectId,
                                                       participant->worker());
    }
};

/* The instance state each key was last seen in. */
struct States {
    std::mutex lock;
    std::map<uint8_t, zephc::InstanceState> byKey;
    std::map<uint8_t, int> valid;
    std::map<std::string, uint8_t> keyOfHash;

    void add(const zephc::SampleInfo &info, const void *data)
    {
        std::lock_guard<std::mutex> hold(lock);
        /* The key of a valid sample is its first byte; an invalid one (a
         * state change) names its instance by the key hash only. */
        const std::string hash(reinterpret_cast<const char *>(info.instanceKeyHash), sizeof(info.instanceKeyHash));
        if (info.validData && data != nullptr) {
            const uint8_t key = static_cast<const unsigned char *>(data)[0];
            keyOfHash[hash] = key;
            ++valid[key];
        }
        const auto found = keyOfHash.find(hash);
        if (found != keyOfHash.end()) byKey[found->second] = info.instanceState;
    }
    bool is(uint8_t key, zephc::InstanceState state)
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = byKey.find(key);
        return found != byKey.end() && found->second == state;
    }
    int validOf(uint8_t key)
    {
        std::lock_guard<std::mutex> hold(lock);
        return valid[key];
    }
};

int32_t companionWriterMatches(zephc::Participant &p, const MIGRtpsGuid &guid)
{
    PRESPsWriter *w = PRESPsService_findLocalWriterByObjectId(p.coreService(), guid.objectId, p.worker());
    PRESPublicationMatchStatus status{};
    if (w == nullptr || PRESPsWriter_getPublicationMatchStatus(w, &status, 0, p.worker()) != 1) return -1;
    return status.current_count;
}

int32_t companionReaderMatches(zephc::Participant &p, const MIGRtpsGuid &guid)
{
    PRESPsReader *r = PRESPsService_findLocalReaderByObjectId(p.coreService(), guid.objectId, p.worker());
    PRESSubscriptionMatchStatus status{};
    if (r == nullptr || PRESPsReader_getSubscriptionMatchStatus(r, &status, 0, p.worker()) != 1) return -1;
    return status.current_count;
}

class ZephcInstanceStateTest
    : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {};

TEST_F(ZephcInstanceStateTest, CompanionsAreMadeForConsistentEndpointsAndMatchThroughDiscovery)
{
    IstSide pub, sub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    ASSERT_TRUE(sub.start()) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, consistent());
    zephc::Reader *reader = sub.participant->createReader(sub.topic, consistent());
    zephc::Writer *plain = pub.participant->createWriter(pub.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(plain, nullptr) << logtest::allLogged();

    EXPECT_EQ(writer->instanceStateGuid().objectId & 0xFFu, 0x8Cu);
    EXPECT_EQ(reader->instanceStateGuid().objectId & 0xFFu, 0x8Du);
    EXPECT_EQ(plain->instanceStateGuid().objectId, 0u) << "no companion without the switch";
    EXPECT_NE(pub.participant->coreService()->instanceStateRequestService, nullptr);
    EXPECT_NE(sub.participant->coreService()->instanceStateRequestService, nullptr);

    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 20s)) << logtest::allLogged();
    /* Each companion matches the other side's, derived from the main
     * endpoint's announcement; the plain writer brings none. */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return companionWriterMatches(*pub.participant, zephc::toCore(writer->instanceStateGuid())) == 1; }, 20s))
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return companionReaderMatches(*sub.participant, zephc::toCore(reader->instanceStateGuid())) == 1; }, 20s))
        << logtest::allLogged();

    /* Deleting the endpoints takes their companions down too. */
    const MIGRtpsGuid companion = zephc::toCore(writer->instanceStateGuid());
    ASSERT_TRUE(pub.participant->deleteWriter(writer));
    EXPECT_EQ(PRESPsService_findLocalWriterByObjectId(pub.participant->coreService(), companion.objectId,
                                                      pub.participant->worker()),
              nullptr);
}

/* What a reader's switch for the dispose of an instance without writers
 * gives the core's reader: unset, it follows instance-state consistency
 * (recovery needs it); set, it is what was set. */
TEST(ZephcDisposePropagation, UnsetItFollowsInstanceStateConsistencySetItIsKept)
{
    struct Case {
        bool consistent;
        std::optional<bool> propagate;
        int32_t expected;
    };
    const Case cases[] = {
        {false, std::nullopt, 0}, {true, std::nullopt, 1}, {false, true, 1},
        {true, false, 0},         {true, true, 1},         {false, false, 0},
    };
    for (const Case &c : cases) {
        zephc::EndpointQos qos = reliableKeepAll();
        qos.instanceStateConsistency = c.consistent;
        qos.propagateDisposeOfUnregisteredInstances = c.propagate;
        const PRESPsReaderProperty p = zeph::zephc::detail::readerProperty(qos);
        EXPECT_EQ(p.propagateDisposeOfUnregisteredInstances, c.expected)
            << "consistent " << c.consistent << ", set " << (c.propagate ? (*c.propagate ? "on" : "off") : "no");
        EXPECT_EQ(p.propagateUnregisterOfDisposedInstances, 0);
    }
}

TEST_F(ZephcInstanceStateTest, WithoutTheServiceRequestChannelAConsistentEndpointIsRefused)
{
    zephc::ParticipantOptions options = istOptions();
    options.serviceRequestChannel = false;
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    ASSERT_TRUE(participant->registerType("Six", sixPlugin()));
    zephc::Topic *topic = participant->createTopic("Squares", "Six");
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(participant->createWriter(topic, consistent()), nullptr);
    EXPECT_EQ(participant->createReader(topic, consistent()), nullptr);
    EXPECT_NE(participant->createWriter(topic, reliableKeepAll()), nullptr) << "a plain one is still made";
}

/* The reader's side loses the writer's participant while the writer
 * disposes a key; when they meet again the reader asks for the states
 * changed meanwhile and the dispose it never received reads as disposed. */
TEST_F(ZephcInstanceStateTest, ADisposeMissedWhileTheWriterWasLostReadsAsDisposedAfterRecovery)
{
    /* The reader's side meets the writer's participant again at its next
     * periodic announcement (a third of the lease): a lease of 15 s puts
     * several of them inside the wait below, where the default's 30 s
     * period could fall just outside it. */
    zephc::ParticipantOptions options = istOptions();
    options.leaseSeconds = 15;
    IstSide pub, sub;
    ASSERT_TRUE(pub.start(options)) << logtest::allLogged();
    ASSERT_TRUE(sub.start(options)) << logtest::allLogged();
    States states;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, consistent(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { states.add(info, data); });
    });
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, consistent());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 20s)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return companionWriterMatches(*pub.participant, zephc::toCore(writer->instanceStateGuid())) == 1; }, 20s))
        << logtest::allLogged();

    unsigned char sample[6];
    for (uint32_t k = 1; k <= KEYS; ++k) {
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample));
    }
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            for (uint8_t key = 1; key <= KEYS; ++key)
                if (states.validOf(key) == 0) return false;
            return true;
        },
        20s))
        << logtest::allLogged();

    /* Only the reader's side forgets the writer's participant: the dispose
     * goes out while the reader knows no such writer and drops it. */
    ASSERT_TRUE(sub.participant->removeRemoteParticipant(pub.participant->guidPrefix()));
    sampleOf(2, sample);
    ASSERT_TRUE(writer->dispose(sample));

    EXPECT_TRUE(testsupport::pollUntil([&] { return states.is(2, zephc::InstanceState::Disposed); }, 30s))
        << logtest::allLogged();
    /* Only what changed meanwhile comes back: key 1 still reads as
     * without writers until the writer writes it again. */
    EXPECT_TRUE(states.is(1, zephc::InstanceState::NoWriters));
}

/* A remote participant removed by hand after the fast start-up
 * announcements (configured down to one) comes back, endpoints and all, at
 * its next periodic announcement, whichever side forgets the other. */
TEST_F(ZephcInstanceStateTest, ARemoteParticipantRemovedByHandIsDiscoveredAgainAtItsNextAnnouncement)
{
    struct Case {
        const char *topic;
        bool readerSideForgets;
        zephc::DiscoveryMode discovery;
    };
    const Case cases[] = {
        {"ReaderSideForgets", true, zephc::DiscoveryMode::Simple},
        {"WriterSideForgets", false, zephc::DiscoveryMode::Simple},
        {"ReaderSideForgetsSimple2", true, zephc::DiscoveryMode::Simple2},
        {"WriterSideForgetsSimple2", false, zephc::DiscoveryMode::Simple2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.topic);
        zephc::ParticipantOptions options = istOptions();
        options.initialAnnouncements = 1;
        options.discovery = c.discovery;
        IstSide pub, sub;
        ASSERT_TRUE(pub.start(options)) << logtest::allLogged();
        ASSERT_TRUE(sub.start(options)) << logtest::allLogged();
        zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
        zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
        ASSERT_TRUE(reader->waitForMatch(1, 20s)) << logtest::allLogged();

        IstSide &forgetting = c.readerSideForgets ? sub : pub;
        IstSide &forgotten = c.readerSideForgets ? pub : sub;
        ASSERT_TRUE(forgetting.participant->removeRemoteParticipant(forgotten.participant->guidPrefix()))
            << logtest::allLogged();
        if (c.readerSideForgets) {
            EXPECT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 20s));
        } else {
            EXPECT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 20s));
        }
        /* A lease of 3 s announces every second: well inside the wait. */
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return reader->subscriptionMatched().total == 2 || writer->publicationMatched().total == 2; }, 30s))
            << logtest::allLogged();
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return reader->subscriptionMatched().current == 1 && writer->publicationMatched().current == 1; },
            30s))
            << logtest::allLogged();
    }
}

/* Which writers a reader with instance-state consistency matches between
 * two of our participants, each announcing the core's own version: a
 * writer without it is refused, and both ends count the incompatible
 * reliability (policy 11); every other pairing matches. Each case on a
 * topic of its own. */
TEST_F(ZephcInstanceStateTest, AConsistentReaderMatchesOnlyConsistentWritersOfOurOwnParticipants)
{
    struct Case {
        const char *topic;
        bool writerConsistent, readerConsistent, match;
    };
    const Case cases[] = {
        {"PlainPlain", false, false, true},
        {"ConsistentPlain", true, false, true},
        {"PlainConsistent", false, true, false},
        {"ConsistentConsistent", true, true, true},
    };
    IstSide pub, sub;
    ASSERT_TRUE(pub.start()) << logtest::allLogged();
    ASSERT_TRUE(sub.start()) << logtest::allLogged();
    struct Pair {
        zephc::Writer *writer;
        zephc::Reader *reader;
    };
    std::vector<Pair> pairs;
    for (const Case &c : cases) {
        zephc::Topic *wt = pub.participant->createTopic(c.topic, "Six");
        zephc::Topic *rt = sub.participant->createTopic(c.topic, "Six");
        ASSERT_NE(wt, nullptr);
        ASSERT_NE(rt, nullptr);
        const Pair p = {pub.participant->createWriter(wt, c.writerConsistent ? consistent() : reliableKeepAll()),
                        sub.participant->createReader(rt, c.readerConsistent ? consistent() : reliableKeepAll())};
        ASSERT_NE(p.writer, nullptr) << c.topic << logtest::allLogged();
        ASSERT_NE(p.reader, nullptr) << c.topic << logtest::allLogged();
        pairs.push_back(p);
    }
    constexpr int32_t RELIABILITY_POLICY = 11;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Case &c = cases[i];
        zephc::Writer &writer = *pairs[i].writer;
        zephc::Reader &reader = *pairs[i].reader;
        PRESOfferedIncompatibleQosStatus offered{};
        PRESRequestedIncompatibleQosStatus requested{};
        const auto statuses = [&] {
            return PRESPsWriter_getOfferedIncompatibleQosStatus(pub.coreWriter(writer), &offered, 0,
                                                                pub.participant->worker()) == 1 &&
                   PRESPsReader_getRequestedIncompatibleQosStatus(sub.coreReader(reader), &requested, 0,
                                                                  sub.participant->worker()) == 1;
        };
        if (c.match) {
            EXPECT_TRUE(writer.waitForMatch(1, 20s)) << c.topic << logtest::allLogged();
            EXPECT_TRUE(reader.waitForMatch(1, 20s)) << c.topic << logtest::allLogged();
            ASSERT_TRUE(statuses()) << c.topic;
            EXPECT_EQ(offered.total_count, 0) << c.topic;
            EXPECT_EQ(requested.total_count, 0) << c.topic;
            continue;
        }
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return statuses() && offered.total_count == 1 && requested.total_count == 1; }, 20s))
            << c.topic << ": offered " << offered.total_count << ", requested " << requested.total_count << "\n"
            << logtest::allLogged();
        EXPECT_EQ(offered.last_policy_id, RELIABILITY_POLICY) << c.topic;
        EXPECT_EQ(requested.last_policy_id, RELIABILITY_POLICY) << c.topic;
        EXPECT_EQ(writer.publicationMatched().current, 0) << c.topic;
        EXPECT_EQ(reader.subscriptionMatched().current, 0) << c.topic;
    }
}

/* ---- Recovery between two processes ----------------------------------------------- */

/* The two processes of the recovery run: the writer in side A of a veth
 * link, the reader in side B, each finding the other by its unicast
 * initial peer. The test cuts the link until both have lost each other
 * (the 3 s lease), the writer disposes key 2 meanwhile, and once the link
 * is healed and they meet again the reader asks for the states changed
 * since its last sample and reads key 2 as disposed. */
zephc::ParticipantOptions sideOptions(bool writerSide)
{
    using testsupport::LossyVethPair;
    zephc::ParticipantOptions options =
        unicastOptions(peerprocess::peerDomain(), writerSide ? LossyVethPair::ADDRESS_A : LossyVethPair::ADDRESS_B,
                       writerSide ? LossyVethPair::ADDRESS_B : LossyVethPair::ADDRESS_A);
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* The writing side: writes one sample of every key, then disposes key 2
 * once it lost the reader, and stays until ordered to go. */
TEST_F(ZephcInstanceStateTest, RecoveryWriterPeer)
{
    if (!peerprocess::playsRole("recoveryWriter")) GTEST_SKIP() << "the peer of AReaderInAnotherProcess...";
    const int answer = peerprocess::answerFd();
    IstSide pub;
    if (!pub.start(sideOptions(true))) _exit(4);
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, consistent());
    if (writer == nullptr) _exit(5);
    if (!writer->waitForMatch(1, 60s)) _exit(7);
    unsigned char sample[6];
    for (uint32_t k = 1; k <= KEYS; ++k) {
        sampleOf(k, sample);
        if (!writer->write(sample)) _exit(8);
    }
    if (!peerprocess::answerLine(answer, "written")) _exit(6);
    if (!testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }, 60s)) {
        (void)peerprocess::answerLine(answer, "the reader was never lost");
        _exit(9);
    }
    sampleOf(2, sample);
    if (!writer->dispose(sample)) _exit(10);
    if (!peerprocess::answerLine(answer, "disposed")) _exit(6);
    close(answer);
    const int order = peerprocess::orderFd();
    peerprocess::awaitOrder(order);
    close(order);
    pub.participant.reset();
    _exit(0);
}

/* The reading side: says "taken" once every key came, "lost" once the
 * writer is gone, then "recovered" once key 2 reads as disposed while
 * key 1, unchanged meanwhile, still reads as without writers. */
TEST_F(ZephcInstanceStateTest, RecoveryReaderPeer)
{
    if (!peerprocess::playsRole("recoveryReader")) GTEST_SKIP() << "the peer of AReaderInAnotherProcess...";
    const int answer = peerprocess::answerFd();
    IstSide sub;
    if (!sub.start(sideOptions(false))) _exit(4);
    States states;
    zephc::Reader *reader = sub.participant->createReader(sub.topic, consistent(), [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { states.add(info, data); });
    });
    if (reader == nullptr) _exit(5);
    const auto allTaken = [&] {
        for (uint8_t key = 1; key <= KEYS; ++key)
            if (states.validOf(key) == 0) return false;
        return true;
    };
    if (!testsupport::pollUntil(allTaken, 60s)) _exit(7);
    if (!peerprocess::answerLine(answer, "taken")) _exit(6);
    if (!testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }, 60s)) _exit(8);
    if (!peerprocess::answerLine(answer, "lost")) _exit(6);
    if (!testsupport::pollUntil([&] { return states.is(2, zephc::InstanceState::Disposed); }, 60s) ||
        !states.is(1, zephc::InstanceState::NoWriters)) {
        (void)peerprocess::answerLine(
            answer, "not recovered: key 2 disposed " + std::to_string(states.is(2, zephc::InstanceState::Disposed)) +
                        ", key 1 without writers " + std::to_string(states.is(1, zephc::InstanceState::NoWriters)));
        fprintf(stderr, "%s\n", logtest::allLogged().c_str());
        _exit(9);
    }
    if (!peerprocess::answerLine(answer, "recovered")) _exit(6);
    close(answer);
    sub.participant.reset();
    _exit(0);
}

TEST_F(ZephcInstanceStateTest, AReaderInAnotherProcessRecoversADisposeItMissedWhileTheLinkWasCut)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    const std::vector<unsigned> ports = twoParticipantPorts(domain);
    testsupport::LossyVethPair link;
    if (!link.make(ports, 0)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    int readerAnswer = -1, writerAnswer = -1, writerOrder = -1;
    const pid_t reader = peerprocess::spawnPeer("ZephcInstanceStateTest.RecoveryReaderPeer", "recoveryReader", domain,
                                                &readerAnswer, nullptr, link.wrapperB());
    ASSERT_GT(reader, 0);
    peerprocess::StoppablePeerGuard readerGuard(reader);
    const pid_t writer = peerprocess::spawnPeer("ZephcInstanceStateTest.RecoveryWriterPeer", "recoveryWriter", domain,
                                                &writerAnswer, &writerOrder, link.wrapperA());
    ASSERT_GT(writer, 0);
    peerprocess::StoppablePeerGuard writerGuard(writer);

    ASSERT_EQ(peerprocess::readLine(writerAnswer, 120s), "written");
    ASSERT_EQ(peerprocess::readLine(readerAnswer, 120s), "taken");
    ASSERT_TRUE(link.partition());
    EXPECT_EQ(peerprocess::readLine(readerAnswer, 120s), "lost");
    EXPECT_EQ(peerprocess::readLine(writerAnswer, 120s), "disposed");
    link.heal();
    EXPECT_EQ(peerprocess::readLine(readerAnswer, 120s), "recovered");
    close(writerOrder);
    close(readerAnswer);
    close(writerAnswer);
    EXPECT_EQ(readerGuard.wait(60s), 0);
    EXPECT_EQ(writerGuard.wait(60s), 0);
}

} // namespace
