/* A participant of the library and an Eclipse Cyclone DDS peer (the test
 * peer program of tests/disc/simple_discovery_plugin/cyclonePeer, built on
 * Cyclone's idlc and libddsc) in two processes, inside a network namespace
 * of their own whose loopback carries nothing else: they discover each
 * other by simple participant and endpoint discovery over UDPv4 unicast,
 * and exchange samples both ways on four topics of the examples' types
 * (Message keyed, PerfSample without key), reliable and best effort.
 *
 * Checked on our side: the peer's participant is a remote participant of
 * ours, every writer and reader of ours matches the peer's, and each of our
 * readers takes the peer's samples (reliable ones once and in order). On
 * the peer's side (its output): every reader took our samples, in order
 * where reliable, and its builtin topics hold our participant, our four
 * publications and our four subscriptions. A capture of the namespace's
 * loopback read by tshark holds DATA(p), DATA(w), DATA(r) and user DATA of
 * both vendors, no malformed packet, and no ACKNACK or NACK_FRAG of ours
 * whose set is based at 0.
 *
 * Skipped where Cyclone DDS is absent (its peer program is not built) or
 * network namespaces cannot be made; the capture check is skipped where
 * tshark is absent.
 *
 * To look into a failure, run the inner test by hand in a namespace:
 *   unshare -n -- sh -c 'ip link set lo up && ZEPHC_CYCLONE_INNER=1 \
 *       ZEPHC_CYCLONE_VERBOSE=1 test_zephc_cyclone --gtest_filter=*Inner'
 * ZEPHC_CYCLONE_VERBOSE prints our discovery, service and protocol log;
 * ZEPHC_CYCLONE_TRACE is appended to the peer's CYCLONEDDS_URI (say
 * "<Tracing><Verbosity>finest</Verbosity><OutputFile>F</OutputFile></Tracing>"). */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExampleTypes.h"
#include "log/common/Log.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/collator/Collator.h"
#include "support/LiveCapture.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/ZephcRemoteEndpoints.h"
#include "zephc/Zephc.h"

#ifndef ZEPH_CYCLONE_PEER
#define ZEPH_CYCLONE_PEER ""
#endif

namespace {

using namespace std::chrono_literals;

constexpr const char *INNER_ENV = "ZEPHC_CYCLONE_INNER";
/* Samples each reader of either side must take. */
constexpr int32_t COUNT = 200;
/* Keyed samples: id = sequence number mod INSTANCES (as the peer writes). */
constexpr uint32_t INSTANCES = 4;
constexpr int32_t DOMAIN_ID = 7;
constexpr const char *PEER_URI =
    "<General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast>"
    "</General><Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers>"
    "</Discovery>";

/* One of the four topics, as the peer names them. */
struct Stream {
    Stream(const char *name, bool isKeyed, bool isReliable) : topicName(name), keyed(isKeyed), reliable(isReliable) {}
    const char *topicName;
    bool keyed;
    bool reliable;
    zephc::Writer *writer = nullptr;
    zephc::Reader *reader = nullptr;
    uint32_t nextSeq = 1;
    int32_t received = 0;
    bool orderBroken = false;
    /* The last sequence number taken, by instance (keyed) or in slot 0. */
    std::map<uint32_t, uint64_t> last;
};

zephc::EndpointQos qosOf(const Stream &s)
{
    zephc::EndpointQos qos;
    if (s.reliable) {
        qos.reliability = zephc::Reliability::Reliable;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = 4096;
        qos.maxInstances = 64;
        qos.maxSamplesPerInstance = 4096;
    } else {
        qos.reliability = zephc::Reliability::BestEffort;
        qos.history = zephc::HistoryKind::KeepLast;
        qos.historyDepth = 64;
    }
    return qos;
}

/* Our side: a participant with the examples' types and a writer and a
 * reader on each topic. */
struct OurSide {
    std::unique_ptr<zephc::Participant> participant;
    std::vector<Stream> streams{{"ZephPeerKeyedReliable", true, true},
                                {"ZephPeerKeyedBestEffort", true, false},
                                {"ZephPeerPlainReliable", false, true},
                                {"ZephPeerPlainBestEffort", false, false}};

    bool start()
    {
        zephc::ParticipantOptions options;
        options.domainId = DOMAIN_ID;
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        options.transports = zephc::TRANSPORT_UDPV4;
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Message", examples::messagePlugin()) ||
            !participant->registerType("PerfSample", examples::perfSamplePlugin())) {
            return false;
        }
        for (Stream &s : streams) {
            zephc::Topic *topic = participant->createTopic(s.topicName, s.keyed ? "Message" : "PerfSample");
            if (topic == nullptr) return false;
            s.writer = participant->createWriter(topic, qosOf(s));
            s.reader = participant->createReader(topic, qosOf(s));
            if (s.writer == nullptr || s.reader == nullptr) return false;
        }
        return true;
    }

    bool allMatched()
    {
        for (Stream &s : streams) {
            if (s.writer->publicationMatched().current < 1 || s.reader->subscriptionMatched().current < 1) {
                return false;
            }
        }
        return true;
    }

    void writeOne(Stream &s)
    {
        if (s.keyed) {
            examples::Message m;
            m.id = (int32_t)(s.nextSeq % INSTANCES);
            m.count = s.nextSeq;
            strcpy(m.text, "zephc");
            EXPECT_TRUE(s.writer->write(&m));
        } else {
            auto sample = std::make_unique<examples::PerfSample>();
            sample->seq = s.nextSeq;
            sample->size = 16;
            memset(sample->payload, 'Z', sample->size);
            EXPECT_TRUE(s.writer->write(sample.get()));
        }
        ++s.nextSeq;
    }

    /* Notes a taken sequence number; reliable streams must see each
     * instance's numbers rise by their step (the first one taken may
     * follow samples written before the match). */
    static void note(Stream &s, uint32_t instance, uint64_t seq)
    {
        const uint64_t step = s.keyed ? INSTANCES : 1;
        auto it = s.last.find(instance);
        if (s.reliable && it != s.last.end() && seq != it->second + step) s.orderBroken = true;
        s.last[instance] = seq;
        ++s.received;
    }

    void takeAll(Stream &s)
    {
        s.reader->take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            if (s.keyed) {
                const auto *m = static_cast<const examples::Message *>(data);
                EXPECT_STREQ(m->text, "cyclone");
                note(s, (uint32_t)m->id, m->count);
            } else {
                note(s, 0, static_cast<const examples::PerfSample *>(data)->seq);
            }
        });
    }

    bool allReceived() const
    {
        for (const Stream &s : streams) {
            if (s.received < COUNT) return false;
        }
        return true;
    }
};

/* The peer's GUID prefix from its first line; false until it is there. */
bool peerPrefix(const std::string &text, MIGRtpsGuidPrefix *prefix)
{
    unsigned host = 0, app = 0, instance = 0;
    const size_t at = text.find("participant ");
    if (at == std::string::npos || sscanf(text.c_str() + at, "participant %x %x %x", &host, &app, &instance) != 3) {
        return false;
    }
    *prefix = {host, app, instance};
    return true;
}

/* What tshark reads in the capture: both vendors' discovery and user data,
 * nothing malformed. */
void checkCapture(const std::string &capture)
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture, &detail), 0u) << detail;
    /* Sets based below 1 are no valid sets: the peer drops such an
     * acknowledgement whole. */
    EXPECT_EQ(pcaptest::packetsMatching(capture, "rtps.vendorId == 0x01c5 && ((rtps.sm.id == 0x06 && "
                                                 "rtps.sm.seqNumber <= 0) || (rtps.sm.id == 0x12 && "
                                                 "rtps.fragment_number.base32 == 0))"),
              0u)
        << "ACKNACK or NACK_FRAG of ours based at 0";
    const std::pair<const char *, const char *> vendors[] = {{"Cyclone DDS", "0x0110"}, {"ours", "0x01c5"}};
    const std::pair<const char *, const char *> kinds[] = {
        {"DATA(p)", "rtps.sm.wrEntityId == 0x000100c2"},
        {"DATA(w)", "rtps.sm.wrEntityId == 0x000003c2"},
        {"DATA(r)", "rtps.sm.wrEntityId == 0x000004c2"},
        {"user DATA", "rtps.sm.id == 0x15 && (rtps.sm.wrEntityId.entityKind == 0x02 || "
                      "rtps.sm.wrEntityId.entityKind == 0x03)"}};
    for (const auto &vendor : vendors) {
        for (const auto &kind : kinds) {
            const std::string filter = std::string("rtps.vendorId == ") + vendor.second + " && " + kind.second;
            EXPECT_GT(pcaptest::packetsMatching(capture, filter), 0u) << kind.first << " of " << vendor.first;
        }
    }
}

/* Runs in the namespace: both sides, the exchange and the checks. */
TEST(CycloneInterop, InNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    if (getenv("ZEPHC_CYCLONE_VERBOSE") != nullptr) {
        DISCLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
        PRESLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
        COMMENDLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
    }
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start();
    OurSide ours;
    ASSERT_TRUE(ours.start());
    pcaptest::Child peer;
    ASSERT_TRUE(peer.spawn({ZEPH_CYCLONE_PEER, std::to_string(DOMAIN_ID), std::to_string(COUNT), "60", "cyclone"},
                           {std::string("CYCLONEDDS_URI=") + PEER_URI +
                            (getenv("ZEPHC_CYCLONE_TRACE") ? getenv("ZEPHC_CYCLONE_TRACE") : "")}));

    /* Discovery both ways: the peer's participant is ours' remote
     * participant and every endpoint matches. */
    MIGRtpsGuidPrefix prefix{0, 0, 0};
    ASSERT_TRUE(testsupport::pollUntil([&] { return peerPrefix(peer.text(), &prefix); }, 30s)) << peer.text();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            int32_t exists = 0;
            return PRESParticipant_remoteParticipantExists(ours.participant->coreParticipant(), &exists, &prefix,
                                                           ours.participant->worker()) == 1 &&
                   exists == 1;
        },
        30s))
        << peer.text();
    if (!testsupport::pollUntil([&] { return ours.allMatched(); }, 30s)) {
        /* What each side saw, the peer's at its end. */
        std::string counts;
        for (Stream &s : ours.streams) {
            counts += std::string(s.topicName) + " " + std::to_string(s.writer->publicationMatched().current) + "/" +
                      std::to_string(s.reader->subscriptionMatched().current) + "\n";
        }
        (void)peerprocess::waitFor(peer.pid, 90s);
        peer.pid = -1;
        FAIL() << "ours matched (writer/reader):\n" << counts << "the peer:\n" << peer.text();
    }

    /* Ours write once the peer says its writers and readers have matched
     * ours too (it writes only then as well), so that every sample its
     * reliable readers check was written after they matched. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return peer.text().find("all matched") != std::string::npos; }, 30s))
        << peer.text();

    /* Samples both ways until the peer has taken its share and gone, and
     * ours have taken theirs. */
    int peerStatus = -2;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && (peerStatus == -2 || !ours.allReceived())) {
        for (Stream &s : ours.streams) {
            if (peerStatus == -2) ours.writeOne(s);
            ours.takeAll(s);
        }
        if (peerStatus == -2) peerStatus = peerprocess::exitedWith(peer.pid);
        std::this_thread::sleep_for(5ms);
    }
    const std::string peerOut = peer.text();
    EXPECT_EQ(peerStatus, 0) << peerOut;
    for (const Stream &s : ours.streams) {
        EXPECT_GE(s.received, COUNT) << s.topicName;
        EXPECT_FALSE(s.orderBroken) << s.topicName;
        EXPECT_NE(peerOut.find(std::string(s.topicName) + " matched 1/1 received"), std::string::npos) << peerOut;
    }
    EXPECT_NE(peerOut.find("discovered participants 1 publications 4 subscriptions 4"), std::string::npos) << peerOut;
    ours.participant.reset();
    if (!capturing) {
        GTEST_SKIP() << "no live capture here (tshark absent or cannot capture): samples checked, capture not";
    }
    capture.stop();
    checkCapture(capture.file);
}

/* Runs in the namespace: Cyclone DDS's own ddsperf (its ping/pong endpoints)
 * and our participant. ddsperf's discovery trace shows our participant
 * discovered as new; ours knows ddsperf's participant and its endpoints. */
TEST(CycloneInterop, DdsperfInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    if (!peerprocess::programOnPath("ddsperf")) GTEST_SKIP() << "ddsperf (cyclonedds-tools) is not installed";
    char trace[] = "/tmp/zeph_ddsperf_XXXXXX";
    const int fd = mkstemp(trace);
    ASSERT_GE(fd, 0);
    close(fd);
    OurSide ours;
    ASSERT_TRUE(ours.start());
    pcaptest::Child perf;
    ASSERT_TRUE(
        perf.spawn({"ddsperf", "-i", std::to_string(DOMAIN_ID), "-D", "30", "pong"},
                   {std::string("CYCLONEDDS_URI=") + PEER_URI + "<Tracing><Category>discovery</Category><OutputFile>" +
                    trace + "</OutputFile></Tracing>"}));
    /* Cyclone prints a prefix as three hexadecimal words. */
    const MIGRtpsGuidPrefix &own = ours.participant->guidPrefix();
    char ownText[64];
    snprintf(ownText, sizeof(ownText), "SPDP ST0 %x:%x:%x:1c1 ", own.hostId, own.appId, own.instanceId);
    const auto traced = [&] {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            if (line.find(ownText) != std::string::npos && line.find(" NEW ") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(testsupport::pollUntil(traced, 20s)) << "ddsperf never saw " << ownText << "\n" << perf.text();
    EXPECT_TRUE(testsupport::pollUntil([&] { return testsupport::remoteUserEndpoints(*ours.participant) >= 2; }, 20s))
        << "ours knows " << testsupport::remoteUserEndpoints(*ours.participant) << " endpoints of ddsperf\n"
        << perf.text();
    unlink(trace);
}

/* Makes a network namespace with its loopback up and runs the inner
 * tests there. */
TEST(CycloneInterop, BothWaysInANamespace)
{
    if (getenv(INNER_ENV) != nullptr) GTEST_SKIP() << "the outer run only";
    if (strlen(ZEPH_CYCLONE_PEER) == 0) GTEST_SKIP() << "Cyclone DDS is not installed: no peer program";
    const std::string command = "unshare -n -- sh -c 'ip link set lo up && echo ZEPH_NETNS_READY && " +
                                std::string(INNER_ENV) + "=1 " + peerprocess::selfPath() +
                                " --gtest_filter=CycloneInterop.*Inner' 2>&1";
    const std::string out = pcaptest::run(command);
    if (out.find("ZEPH_NETNS_READY") == std::string::npos) {
        GTEST_SKIP() << "network namespaces are not available here: " << out;
    }
    pcaptest::expectInnerRunPassed(out);
}

} // namespace
