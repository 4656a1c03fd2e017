/* Directed samples on the service request channel among a requester R
 * and two receivers A and B over UDPv4 on loopback: a sample written with
 * a target handle reaches the reader it names alone; one whose target no
 * participant has reaches nobody; the nil handle reaches every matched
 * reader. All three in one process, then R in this one and A and B in a
 * second; and a capture, in which tshark finds PID_DIRECTED_WRITE with the
 * addressee's reader GUID (big-endian words) in every directed DATA. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Dds.h"
#include "support/ServiceRequestGuids.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/Zephc.h"

namespace directedrequesttest {
namespace {

using namespace std::chrono_literals;
using servicerequestguids::guidOfWords;

zephc::ParticipantOptions loopbackOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    options.leaseSeconds = 5;
    return options;
}

DDS_InstanceHandle_t serviceReaderHandleOf(const zephc::GuidPrefix &prefix)
{
    const DDS_GUID_t guid = servicerequestguids::serviceReaderGuidOf(prefix);
    DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
    DDS_GUID_to_instance_handle(&guid, &handle);
    return handle;
}

/* The exchange number n as an instance id; the receivers tell the
 * samples apart by it. */
DDS_GUID_t exchangeInstance(uint32_t n)
{
    const uint32_t words[4] = {0xD12EC7EDu, 0, 0, n};
    return guidOfWords(words);
}

uint32_t exchangeOf(const DDS_ServiceRequest &sample)
{
    const uint8_t *v = sample.instance_id.value;
    return ((uint32_t)v[12] << 24) | ((uint32_t)v[13] << 16) | ((uint32_t)v[14] << 8) | v[15];
}

/* What one receiver's listener took: how many valid samples of each
 * exchange. */
class Taken {
public:
    static void onSample(void *data, const DDS_ServiceRequest *sample, const DDS_ServiceRequestSampleInfo *info)
    {
        if (!info->valid_data) return;
        auto *self = static_cast<Taken *>(data);
        const std::lock_guard<std::mutex> guard(self->lock_);
        self->exchanges_.insert(exchangeOf(*sample));
    }
    size_t count(uint32_t exchange) const
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return exchanges_.count(exchange);
    }
    /* Samples taken of exchange first and later ones. */
    size_t countFrom(uint32_t first) const
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return (size_t)std::distance(exchanges_.lower_bound(first), exchanges_.end());
    }

private:
    mutable std::mutex lock_;
    std::multiset<uint32_t> exchanges_;
};

/* A receiver: a participant whose channel listener records what it
 * takes (replies, service id 5, go to the listener). */
struct Receiver {
    std::unique_ptr<zephc::Participant> participant;
    Taken taken;
    DDS_ServiceRequestListener listener{};

    bool start(int32_t domain)
    {
        participant = zephc::Participant::create(loopbackOptions(domain));
        if (participant == nullptr) return false;
        listener = DDS_ServiceRequestListener{Taken::onSample, &taken};
        return DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(participant.get()),
                                                                   &listener) == DDS_RETCODE_OK;
    }
    void stop()
    {
        if (participant == nullptr) return;
        (void)DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(participant.get()), nullptr);
        participant.reset();
    }
};

/* The requester: a participant and its channel writer; its own channel
 * reader records what it takes too. */
struct Requester {
    std::unique_ptr<zephc::Participant> participant;
    DDS_DataWriter *writer = nullptr;
    Taken taken;
    DDS_ServiceRequestListener listener{};

    bool start(int32_t domain)
    {
        participant = zephc::Participant::create(loopbackOptions(domain));
        if (participant == nullptr) return false;
        writer = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(participant.get()),
                                                               DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        listener = DDS_ServiceRequestListener{Taken::onSample, &taken};
        return writer != nullptr && DDS_DomainParticipant_set_service_request_listenerI(
                                        DDS_DomainParticipant_of(participant.get()), &listener) == DDS_RETCODE_OK;
    }
    void stop()
    {
        if (participant == nullptr) return;
        (void)DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(participant.get()), nullptr);
        participant.reset();
    }
    DDS_ReturnCode_t send(uint32_t exchange, const DDS_InstanceHandle_t *target) const
    {
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REPLY_ID;
        sample.instance_id = exchangeInstance(exchange);
        return DDS_DataWriter_write_w_params_untyped_generalI(writer, target, &sample, nullptr);
    }
    /* Every matched reader acknowledged what was written: each receiver
     * has seen every sample (and kept or dropped it). */
    bool acknowledged() const
    {
        const DDS_Duration_t timeout{30, 0};
        return DDS_DataWriter_wait_for_acknowledgments(writer, &timeout) == DDS_RETCODE_OK;
    }
};

/* The exchanges of every case: one to B, one to a reader nobody has (in
 * B's host and application, another instance), one to every reader. */
constexpr uint32_t TO_B = 1;
constexpr uint32_t TO_NOBODY = 2;
constexpr uint32_t TO_ALL = 3;

zephc::GuidPrefix absentBeside(zephc::GuidPrefix prefix)
{
    prefix.instanceId += 1000;
    return prefix;
}

class ZephcDirectedRequest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        if (peerprocess::isPeer()) GTEST_SKIP() << "a peer process runs its own role only";
        LogFixture::SetUp();
        domain_ = testsupport::claimedDomain();
        ASSERT_TRUE(a_.start(domain_)) << logtest::allLogged();
        ASSERT_TRUE(b_.start(domain_)) << logtest::allLogged();
        ASSERT_TRUE(requester_.start(domain_)) << logtest::allLogged();
        ASSERT_TRUE(bothMatched()) << logtest::allLogged();
    }
    void TearDown() override
    {
        if (peerprocess::isPeer()) return;
        requester_.stop();
        a_.stop();
        b_.stop();
        LogFixture::TearDown();
    }

    DDS_ReturnCode_t send(uint32_t exchange, const DDS_InstanceHandle_t *target)
    {
        return requester_.send(exchange, target);
    }
    /* Undirected warm-up exchanges until both receivers took one: the
     * requester's writer matched both readers. */
    bool bothMatched()
    {
        uint32_t warmUp = 1000;
        return testsupport::pollUntil([&] {
            ++warmUp;
            if (send(warmUp, nullptr) != DDS_RETCODE_OK) return false;
            return testsupport::pollUntil([&] { return a_.taken.count(warmUp) > 0 && b_.taken.count(warmUp) > 0; },
                                          300ms);
        });
    }
    bool acknowledged() const { return requester_.acknowledged(); }

    int32_t domain_ = -1;
    Receiver a_;
    Receiver b_;
    Requester requester_;
};

TEST_F(ZephcDirectedRequest, OnlyTheAddresseeTakesADirectedSample)
{
    const DDS_InstanceHandle_t toB = serviceReaderHandleOf(b_.participant->guidPrefix());
    ASSERT_EQ(send(1, &toB), DDS_RETCODE_OK);
    ASSERT_TRUE(acknowledged()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return b_.taken.count(1) > 0; })) << logtest::allLogged();
    /* A later undirected sample marks when the directed one would have
     * reached A's listener (reliable, in order). */
    ASSERT_EQ(send(5, nullptr), DDS_RETCODE_OK);
    EXPECT_TRUE(testsupport::pollUntil([&] { return a_.taken.count(5) > 0; })) << logtest::allLogged();
    EXPECT_EQ(b_.taken.count(1), 1u);
    EXPECT_EQ(a_.taken.count(1), 0u) << "A took a sample directed to B";
    EXPECT_EQ(requester_.taken.count(1), 0u) << "the requester took its own sample directed to B";
}

TEST_F(ZephcDirectedRequest, ASampleForAReaderNobodyHasIsTakenByNobody)
{
    const DDS_InstanceHandle_t toNobody = serviceReaderHandleOf(absentBeside(b_.participant->guidPrefix()));
    ASSERT_EQ(send(2, &toNobody), DDS_RETCODE_OK);
    ASSERT_TRUE(acknowledged()) << logtest::allLogged();
    /* A later undirected sample marks when the earlier one would have
     * been delivered (reliable, in order). */
    ASSERT_EQ(send(3, nullptr), DDS_RETCODE_OK);
    EXPECT_TRUE(testsupport::pollUntil([&] { return a_.taken.count(3) > 0 && b_.taken.count(3) > 0; }))
        << logtest::allLogged();
    EXPECT_EQ(a_.taken.count(2), 0u);
    EXPECT_EQ(b_.taken.count(2), 0u);
}

TEST_F(ZephcDirectedRequest, TheNilHandleReachesEveryReaderOnce)
{
    ASSERT_EQ(send(4, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    EXPECT_TRUE(testsupport::pollUntil([&] { return a_.taken.count(4) > 0 && b_.taken.count(4) > 0; }))
        << logtest::allLogged();
    ASSERT_TRUE(acknowledged()) << logtest::allLogged();
    EXPECT_EQ(a_.taken.count(4), 1u);
    EXPECT_EQ(b_.taken.count(4), 1u);
}

/* ---- On the wire --------------------------------------------------------------- */

/* The 16 octets of the reader GUID a directed write to p names, as a
 * display filter writes bytes. */
std::string serviceReaderBytes(const zephc::GuidPrefix &p)
{
    return pcaptest::guidPrefixBytes(p.hostId, p.appId, p.instanceId) + ":00:02:00:87";
}

TEST_F(ZephcDirectedRequest, EveryDirectedDataCarriesTheAddresseesGuidBigEndian)
{
    /* From the domain's first port to the highest of its three participants. */
    const uint32_t first = zephc::wellKnownPorts(domain_, 0).metatrafficMulticast;
    uint32_t last = first;
    for (const zephc::Participant *p : {a_.participant.get(), b_.participant.get(), requester_.participant.get()}) {
        last = std::max(last, zephc::wellKnownPorts(domain_, p->participantId()).userUnicast);
    }
    pcaptest::LiveCapture capture;
    if (!capture.start("lo", "udp portrange " + std::to_string(first) + "-" + std::to_string(last))) {
        GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    }
    const DDS_InstanceHandle_t toB = serviceReaderHandleOf(b_.participant->guidPrefix());
    ASSERT_EQ(send(20, &toB), DDS_RETCODE_OK);
    ASSERT_TRUE(acknowledged()) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return b_.taken.count(20) > 0; })) << logtest::allLogged();
    capture.stop();
    const std::string directed = "rtps.param.id == 0x57";
    const std::string toReaderB = "frame contains " + serviceReaderBytes(b_.participant->guidPrefix());
    EXPECT_GE(pcaptest::packetsMatching(capture.file, directed + " && " + toReaderB), 1u)
        << pcaptest::packetsShown(capture.file, "rtps");
    EXPECT_EQ(pcaptest::packetsMatching(capture.file, directed + " && !(" + toReaderB + ")"), 0u)
        << pcaptest::packetsShown(capture.file, directed);
    /* Sent to B's locators only: none of A's ports gets a directed DATA. */
    const zephc::WellKnownPorts aPorts = zephc::wellKnownPorts(domain_, a_.participant->participantId());
    const std::string toA =
        "udp.dstport in {" + std::to_string(aPorts.metatrafficUnicast) + " " + std::to_string(aPorts.userUnicast) + "}";
    EXPECT_EQ(pcaptest::packetsMatching(capture.file, directed + " && " + toA), 0u)
        << pcaptest::packetsShown(capture.file, directed);
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture.file, &detail), 0u) << detail;
}

/* ---- Two processes ------------------------------------------------------------- */

constexpr const char *RECEIVERS_ROLE = "receivers";
constexpr uint32_t WARM_UP_FIRST = 1000;

std::string prefixText(const zephc::GuidPrefix &p)
{
    char text[40];
    snprintf(text, sizeof(text), "%08x %08x %08x", p.hostId, p.appId, p.instanceId);
    return text;
}

bool prefixOfText(std::istringstream &in, zephc::GuidPrefix *p)
{
    in >> std::hex >> p->hostId >> p->appId >> p->instanceId;
    return !in.fail();
}

std::string takenText(const Receiver &a, const Receiver &b)
{
    std::ostringstream out;
    out << "a " << a.taken.count(TO_B) << ' ' << a.taken.count(TO_NOBODY) << ' ' << a.taken.count(TO_ALL) << " b "
        << b.taken.count(TO_B) << ' ' << b.taken.count(TO_NOBODY) << ' ' << b.taken.count(TO_ALL);
    return out.str();
}

/* The receiving process: A and B. Says their prefixes, then "matched"
 * once both took a warm-up sample; on the order "report" answers what
 * each took of the three exchanges once both have the last one. Exit 0,
 * or 2 to 4 at the step that did not come. */
int receiveAsPeer()
{
    const int32_t domain = peerprocess::peerDomain();
    Receiver a, b;
    if (!a.start(domain) || !b.start(domain)) return 2;
    const int answer = peerprocess::answerFd();
    const int order = peerprocess::orderFd();
    (void)peerprocess::answerLine(answer, "ready " + prefixText(a.participant->guidPrefix()) + " " +
                                              prefixText(b.participant->guidPrefix()));
    if (!testsupport::pollUntil(
            [&] { return a.taken.countFrom(WARM_UP_FIRST) > 0 && b.taken.countFrom(WARM_UP_FIRST) > 0; },
            std::chrono::seconds(60))) {
        return 3;
    }
    (void)peerprocess::answerLine(answer, "matched");
    if (peerprocess::readLine(order, std::chrono::seconds(120)) != "report") return 4;
    (void)testsupport::pollUntil([&] { return a.taken.count(TO_ALL) > 0 && b.taken.count(TO_ALL) > 0; });
    /* Reliable and in order: what came before the last exchange has been
     * delivered (or dropped) by now. */
    (void)peerprocess::answerLine(answer, takenText(a, b));
    peerprocess::awaitOrder(order);
    a.stop();
    b.stop();
    return 0;
}

TEST(ZephcDirectedRequestPeer, Receivers)
{
    if (!peerprocess::playsRole(RECEIVERS_ROLE)) GTEST_SKIP() << "the receiving process of the two-process case";
    const int status = receiveAsPeer();
    fflush(nullptr);
    _exit(status);
}

TEST(ZephcDirectedRequestTwoProcesses, OnlyTheAddresseeInTheOtherProcessTakesADirectedSample)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    Requester r;
    ASSERT_TRUE(r.start(domain));
    int answer = -1, order = -1;
    const pid_t peer =
        peerprocess::spawnPeer("ZephcDirectedRequestPeer.Receivers", RECEIVERS_ROLE, domain, &answer, &order);
    ASSERT_GT(peer, 0);
    std::istringstream ready(peerprocess::readLine(answer, std::chrono::seconds(60)));
    std::string word;
    zephc::GuidPrefix a{}, b{};
    ready >> word;
    const bool started = word == "ready" && prefixOfText(ready, &a) && prefixOfText(ready, &b);
    EXPECT_TRUE(started) << "the receiving process did not start";
    uint32_t warmUp = WARM_UP_FIRST;
    const bool matched = started && testsupport::pollUntil(
                                        [&] {
                                            (void)r.send(warmUp++, nullptr);
                                            return peerprocess::readLine(answer, std::chrono::seconds(1)) == "matched";
                                        },
                                        std::chrono::seconds(60));
    EXPECT_TRUE(matched);
    if (matched) {
        const DDS_InstanceHandle_t toB = serviceReaderHandleOf(b);
        const DDS_InstanceHandle_t toNobody = serviceReaderHandleOf(absentBeside(b));
        EXPECT_EQ(r.send(TO_B, &toB), DDS_RETCODE_OK);
        EXPECT_EQ(r.send(TO_NOBODY, &toNobody), DDS_RETCODE_OK);
        EXPECT_EQ(r.send(TO_ALL, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        EXPECT_TRUE(r.acknowledged());
        EXPECT_TRUE(peerprocess::answerLine(order, "report"));
        EXPECT_EQ(peerprocess::readLine(answer, std::chrono::seconds(60)), "a 0 0 1 b 1 0 1");
    }
    close(order);
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, std::chrono::seconds(60)), 0);
    r.stop();
}

} // namespace
} // namespace directedrequesttest
