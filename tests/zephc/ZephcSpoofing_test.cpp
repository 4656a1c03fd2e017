/* Forged discovery and reliability traffic against real participants, end
 * to end: without security nothing authenticates a participant's
 * announcement or a HEARTBEAT's or ACKNACK's count, so what a forger can
 * do with them is bounded.
 *   - A spoofed participant announcement (a real participant's GUID
 *     prefix, its own announcement with other locators, numbered just
 *     ahead of it, or far ahead from another address) changes nothing
 *     until traffic from the new locators is heard: a reliable keep-all
 *     pair keeps exchanging and acknowledging at its rate for longer than
 *     its lease, nothing reaches the named address, and a line says so.
 *   - 1,000 made-up readers announced on a real topic with a locator on an
 *     address nothing of their participant came from draw no data, while
 *     a reader at that address of a participant heard from there does.
 *   - A HEARTBEAT and an ACKNACK with a count far ahead of the real one,
 *     sent from another address than the real endpoint's, leave the
 *     acknowledgements working.
 *
 * Every check runs in a network namespace of its own (the test runs itself
 * again inside `unshare -n`), with its loopback up and UNHEARD_ADDRESS (a
 * TEST-NET address, nothing of any participant's) on it: what a fault
 * would send there stays inside the namespace and lands on a socket of the
 * test. Our participants receive on 127.0.0.1 alone, over UDP alone (no
 * shared memory or intra-process transport between the two of a pair).
 * The forger sends from 127.0.0.1 (the address the real participants are
 * heard from) unless the check needs another one (OTHER_ADDRESS, for
 * numbers and counts far ahead). The rates are compared with the pair's own rate before the
 * forgery, so a loaded machine slows both alike.
 *
 * The CTest label is "peer", as for the other crafted-peer end-to-end
 * tests. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/common/Log.h"
#include "support/CraftedSpdpPeer.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "transport/common/VendorId.h"
#include "zephc/CoreGuid.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;
using craftedpeer::Bytes;
using Clock = std::chrono::steady_clock;

/* Set in the run inside the namespace. */
constexpr const char *NETNS_ENV = "ZEPH_SPOOFING_NETNS";
/* The address nothing is heard from, on the namespace's loopback. */
constexpr const char *UNHEARD_ADDRESS = "192.0.2.1";
constexpr uint8_t UNHEARD[4] = {192, 0, 2, 1};
/* The forger of counts sends from here. */
constexpr const char *OTHER_ADDRESS = "127.0.0.2";
/* The lease of the pair's participants: short, so that a check outlasts
 * it (a spoofed announcement that made the real ones be dropped would
 * end the pair within it). */
constexpr int32_t LEASE_SECONDS = 4;
/* The writer's attempted rate: one sample every WRITE_PERIOD. */
constexpr auto WRITE_PERIOD = 5ms;
/* Samples a keep-all writer holds unacknowledged at most: its writes go on
 * only as fast as its samples are acknowledged. */
constexpr int32_t WRITER_MAX_SAMPLES = 16;
constexpr int32_t FAKE_READERS = 1000;

/* ---- The namespace ------------------------------------------------------ */

bool inNamespace() { return getenv(NETNS_ENV) != nullptr; }

/* Runs the current test again in a network namespace of its own; skips
 * where none can be made. */
void runInNamespace()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string setUp =
        std::string("ip link set lo up && ip addr add ") + UNHEARD_ADDRESS + "/32 dev lo && echo ZEPH_NETNS_READY && ";
    const std::string command = "unshare -n -- sh -c '" + setUp + NETNS_ENV + "=1 " + peerprocess::selfPath() +
                                " --gtest_filter=" + filter + "' 2>&1";
    const std::string out = pcaptest::run(command);
    if (out.find("ZEPH_NETNS_READY") == std::string::npos) {
        GTEST_SKIP() << "network namespaces are not available here: " << out;
    }
    pcaptest::expectInnerRunPassed(out);
    /* The inner run's figures. */
    for (size_t at = out.find("spoofing: "); at != std::string::npos; at = out.find("spoofing: ", at + 1)) {
        printf("%s\n", out.substr(at, out.find('\n', at) - at).c_str());
    }
}

#define RUN_IN_OWN_NAMESPACE()                                                                                         \
    do {                                                                                                               \
        if (!inNamespace()) {                                                                                          \
            runInNamespace();                                                                                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

/* ---- Messages ----------------------------------------------------------- */

uint32_t load32(const uint8_t *p, bool little)
{
    return little ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24
                  : (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t load16(const uint8_t *p, bool little) { return (uint16_t)(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]); }
void store32(uint8_t *p, uint32_t v, bool little)
{
    for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(v >> (little ? 8 * k : 8 * (3 - k)));
}

MIGRtpsGuidPrefix prefixOf(const Bytes &m)
{
    return MIGRtpsGuidPrefix{load32(&m[8], false), load32(&m[12], false), load32(&m[16], false)};
}

bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

/* Turns a participant announcement as one of ours sent it into the spoof:
 * each unicast locator (metatraffic and default) names `to` instead, and
 * the sequence number is `ahead` further. False when m holds no DATA(p)
 * with a unicast locator. */
bool spoofAnnouncement(Bytes &m, const craftedpeer::Locator &to, uint32_t ahead)
{
    if (m.size() < 20 || memcmp(m.data(), "RTPS", 4) != 0) return false;
    for (size_t at = 20; at + 4 <= m.size();) {
        const bool little = (m[at + 1] & 1) != 0;
        const size_t length = load16(&m[at + 2], little);
        uint8_t *b = &m[at + 4];
        if (at + 4 + length > m.size()) return false;
        if (m[at] == MIG_RTPS_DATA && length >= 24 && load32(b + 8, false) == MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER) {
            store32(b + 16, load32(b + 16, little) + ahead, little);
            size_t p = 4 + (size_t)load16(b + 2, little);
            if ((m[at + 1] & MIG_RTPS_DATA_FLAG_Q) != 0) {
                while (p + 4 <= length && load16(b + p, little) != PRES_TYPEPLUGIN_PID_SENTINEL) {
                    p += 4 + load16(b + p + 2, little);
                }
                p += 4;
            }
            if (p + 4 > length) return false;
            const bool payloadLittle = b[p + 1] == 0x03;
            int32_t redirected = 0;
            for (p += 4; p + 4 <= length;) {
                const uint16_t id = load16(b + p, payloadLittle);
                const uint16_t size = load16(b + p + 2, payloadLittle);
                if (id == PRES_TYPEPLUGIN_PID_SENTINEL || p + 4 + size > length) break;
                const bool unicast = id == DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_LOCATOR ||
                                     id == DISC_PARTICIPANT_PID_DEFAULT_UNICAST_LOCATOR;
                if (unicast && size == 24) {
                    store32(b + p + 4, (uint32_t)to.kind, payloadLittle);
                    store32(b + p + 8, to.port, payloadLittle);
                    memcpy(b + p + 12, to.address, 16);
                    ++redirected;
                }
                p += 4 + size;
            }
            return redirected > 0;
        }
        at += 4 + length;
    }
    return false;
}

/* Whether a message holds user data: a DATA, DATA_FRAG or HEARTBEAT of a
 * writer that is not a builtin one (entity kind below 0xC0). */
bool holdsUserTraffic(const Bytes &m)
{
    if (m.size() < 20 || memcmp(m.data(), "RTPS", 4) != 0) return false;
    for (size_t at = 20; at + 4 <= m.size();) {
        const bool little = (m[at + 1] & 1) != 0;
        const size_t length = load16(&m[at + 2], little);
        if (at + 4 + length > m.size()) break;
        const uint8_t id = m[at];
        if ((id == MIG_RTPS_DATA || id == 0x16 || id == MIG_RTPS_HEARTBEAT) && length >= 12) {
            const uint8_t writerKind = m[at + 4 + 8 + 3];
            if ((writerKind & 0xC0u) == 0) return true;
        }
        at += 4 + length;
    }
    return false;
}

/* A socket on UNHEARD_ADDRESS: what reaches it. */
struct UnheardSocket {
    craftedpeer::Socket socket{UNHEARD_ADDRESS};
    int32_t datagrams = 0;
    int32_t userTraffic = 0;

    craftedpeer::Locator locator() const { return socket.locator(); }
    /* Reads what came within timeoutMs. */
    void drain(int timeoutMs)
    {
        Bytes m;
        for (int wait = timeoutMs; socket.receive(m, wait); wait = 0) {
            ++datagrams;
            userTraffic += holdsUserTraffic(m) ? 1 : 0;
        }
    }
};

/* ---- Our participants ----------------------------------------------------- */

zephc::ParticipantOptions pairOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    options.leaseSeconds = LEASE_SECONDS;
    return options;
}

/* Keep all, at most WRITER_MAX_SAMPLES, never giving a silent reader up. */
zephc::EndpointQos boundedKeepAll()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.maxSamples = WRITER_MAX_SAMPLES;
    qos.maxSamplesPerInstance = WRITER_MAX_SAMPLES;
    qos.maxHeartbeatRetries = -1;
    return qos;
}

/* Moments of events, counted between two instants. */
class Moments {
public:
    void note()
    {
        std::lock_guard<std::mutex> hold(lock_);
        at_.push_back(Clock::now());
    }
    int32_t between(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> hold(lock_);
        int32_t n = 0;
        for (const Clock::time_point &t : at_) n += t >= from && t < to ? 1 : 0;
        return n;
    }
    int32_t total()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return (int32_t)at_.size();
    }

private:
    std::mutex lock_;
    std::vector<Clock::time_point> at_;
};

/* Two of our participants, a writer in one and a reader in the other on
 * topic "Spoofed", and a thread writing a sample every WRITE_PERIOD once
 * started: the moments of the writes that succeeded and of the samples
 * taken. */
class Pair {
public:
    ~Pair() { stopWriting(); }

    bool start(int32_t domain, const zephc::EndpointQos &writerQos, const zephc::EndpointQos &readerQos)
    {
        pub = zephc::Participant::create(pairOptions(domain));
        sub = zephc::Participant::create(pairOptions(domain));
        if (pub == nullptr || sub == nullptr) return false;
        if (!pub->registerType("Six", sixPlugin()) || !sub->registerType("Six", sixPlugin())) return false;
        zephc::Topic *pubTopic = pub->createTopic("Spoofed", "Six");
        zephc::Topic *subTopic = sub->createTopic("Spoofed", "Six");
        if (pubTopic == nullptr || subTopic == nullptr) return false;
        writer = pub->createWriter(pubTopic, writerQos);
        reader = sub->createReader(subTopic, readerQos, [this](zephc::Reader &r) {
            (void)r.take([this](const zephc::SampleInfo &info, const void *data) {
                if (info.validData) taken.note();
                samples.add(info, data);
            });
        });
        return writer != nullptr && reader != nullptr && writer->waitForMatch(1, 30s) && reader->waitForMatch(1, 30s);
    }
    void startWriting()
    {
        thread_ = std::thread([this] {
            unsigned char sample[6];
            for (uint32_t k = 1; !stop_; ++k) {
                sampleOf(k, sample);
                if (writer->write(sample)) {
                    written.note();
                } else {
                    --k;
                }
                std::this_thread::sleep_for(WRITE_PERIOD);
            }
        });
    }
    void stopWriting()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::unique_ptr<zephc::Participant> pub;
    std::unique_ptr<zephc::Participant> sub;
    zephc::Writer *writer = nullptr;
    zephc::Reader *reader = nullptr;
    Moments written;
    Moments taken;
    Taken samples;

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

double perSecond(int32_t n, Clock::time_point from, Clock::time_point to)
{
    return n / std::chrono::duration<double>(to - from).count();
}

/* The pair's rates of writes and of samples taken in a window, each at
 * least half of the same rate in the window before the forgery. */
struct Window {
    const char *name;
    Clock::time_point from;
    Clock::time_point to;
};

void expectRatesHold(Pair &pair, const Window &before, const std::vector<Window> &windows)
{
    const double writesBefore = perSecond(pair.written.between(before.from, before.to), before.from, before.to);
    const double takenBefore = perSecond(pair.taken.between(before.from, before.to), before.from, before.to);
    ASSERT_GT(writesBefore, 0) << "the pair exchanged nothing before";
    for (const Window &w : windows) {
        const double writes = perSecond(pair.written.between(w.from, w.to), w.from, w.to);
        const double taken = perSecond(pair.taken.between(w.from, w.to), w.from, w.to);
        EXPECT_GE(writes, writesBefore / 2)
            << "acknowledged writes a second " << w.name << ", against " << writesBefore << " before";
        EXPECT_GE(taken, takenBefore / 2)
            << "samples taken a second " << w.name << ", against " << takenBefore << " before";
        printf("spoofing: %s: %.0f writes/s, %.0f taken/s (before: %.0f, %.0f)\n", w.name, writes, taken, writesBefore,
               takenBefore);
    }
}

/* Every sample written reaches the reader, each once and in order. */
void expectEverySampleTaken(Pair &pair)
{
    pair.stopWriting();
    const int32_t written = pair.written.total();
    EXPECT_TRUE(testsupport::pollUntil([&] { return pair.samples.hasAll((uint32_t)written); }, 30s))
        << pair.samples.distinct() << " of " << written << " samples taken\n"
        << logtest::allLogged();
    EXPECT_TRUE(pair.samples.eachOnce());
    EXPECT_EQ(pair.samples.outOfOrderCount(), 0u);
    EXPECT_EQ(pair.samples.damagedCount(), 0u);
}

std::string prefixText(const MIGRtpsGuidPrefix &p)
{
    char text[64];
    snprintf(text, sizeof text, "0x%08X,0x%08X,0x%08X", p.hostId, p.appId, p.instanceId);
    return text;
}

/* As the receive path names a writer's prefix ("0x1a.0x2b.0x3c"). */
std::string dottedPrefixText(const MIGRtpsGuidPrefix &p)
{
    char text[64];
    snprintf(text, sizeof text, "0x%x.%x.%x", p.hostId, p.appId, p.instanceId);
    return text;
}

class ZephcSpoofingTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        /* The held locators and endpoints are said in warnings. */
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
        /* So are the samples dropped by a reader. */
        COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }
};

/* ---- Spoofed participant announcements ------------------------------------ */

/* One way of spoofing: how far ahead of the real announcement the spoof's
 * sequence number is, the address it is sent from, and what the spoofed
 * participant's peer says of it (in a line naming the spoofed prefix). */
struct SpoofCase {
    const char *name;
    uint32_t ahead;
    const char *from;
    const char *said;
};

const SpoofCase SPOOF_CASES[] = {
    /* The next number, from the real participant's own address: taken,
     * its locators held back. */
    {"NextNumberFromTheSameAddress", 1, "127.0.0.1",
     "unicast locators on addresses nothing of it came from: held back"},
    /* A number far ahead from another address: dropped by the reader, so
     * that the real announcements after it are not taken for old ones. */
    {"FarAheadFromAnotherAddress", 1000000, OTHER_ADDRESS, "jumps from"},
};

class ZephcSpoofedLocatorsTest : public ZephcSpoofingTest, public ::testing::WithParamInterface<SpoofCase> {};

/* A socket on the port of participant 2 hears the announcements of the
 * pair's two (participants 0 and 1: they announce themselves to 0..4 of
 * 127.0.0.1). As soon as one of each comes, it is made into a spoof (every
 * unicast locator on a socket at the unheard address, the sequence number
 * ahead as the case says) and sent three times to the other participant.
 * The pair's rates hold for longer than the lease after the spoofs, the
 * unheard socket receives nothing, every sample written is taken, and each
 * participant says what it did with the spoof, in at most one line a
 * spoof. */
TEST_P(ZephcSpoofedLocatorsTest, ChangeNothingUntilHeard)
{
    RUN_IN_OWN_NAMESPACE();
    const SpoofCase &spoof = GetParam();
    const int32_t domain = testsupport::claimedDomain();
    craftedpeer::Socket listener("127.0.0.1", craftedpeer::metatrafficUnicastPort(domain, 2));
    craftedpeer::Socket forger(spoof.from);
    ASSERT_TRUE(listener.ok() && forger.ok());
    UnheardSocket dead;
    ASSERT_TRUE(dead.socket.ok());
    Pair pair;
    ASSERT_TRUE(pair.start(domain, boundedKeepAll(), boundedKeepAll())) << logtest::allLogged();
    ASSERT_EQ(pair.pub->participantId(), 0);
    ASSERT_EQ(pair.sub->participantId(), 1);
    pair.startWriting();
    std::this_thread::sleep_for(2s);
    const Window before = {"before", Clock::now() - 2s, Clock::now()};

    /* What the listener holds is old by now: the spoofs are made of
     * announcements that come after. */
    Bytes m;
    while (listener.receive(m, 0)) {}
    constexpr int32_t SPOOFS = 3;
    bool spoofedPub = false;
    bool spoofedSub = false;
    const auto listenUntil = Clock::now() + 20s;
    while (!(spoofedPub && spoofedSub) && Clock::now() < listenUntil) {
        dead.drain(0);
        if (!listener.receive(m, 50)) continue;
        const bool ofPub = samePrefix(prefixOf(m), zephc::toCore(pair.pub->guidPrefix()));
        bool &done = ofPub ? spoofedPub : spoofedSub;
        if (done || !spoofAnnouncement(m, dead.locator(), spoof.ahead)) continue;
        const uint16_t to = craftedpeer::metatrafficUnicastPort(domain, ofPub ? 1 : 0);
        for (int32_t k = 0; k < SPOOFS; ++k) EXPECT_TRUE(forger.sendTo(m, "127.0.0.1", to));
        done = true;
    }
    ASSERT_TRUE(spoofedPub && spoofedSub) << "no announcement of the pair heard";
    const Clock::time_point spoofed = Clock::now();
    const auto watchUntil = spoofed + std::chrono::seconds(LEASE_SECONDS + 2);
    while (Clock::now() < watchUntil) dead.drain(50);
    const Window during = {"in the lease after the spoofs", spoofed, spoofed + std::chrono::seconds(LEASE_SECONDS)};
    const Window after = {"after that lease", during.to, Clock::now()};
    expectRatesHold(pair, before, {during, after});
    EXPECT_EQ(dead.datagrams, 0) << "datagrams sent to the spoofed locators";
    expectEverySampleTaken(pair);
    EXPECT_EQ(pair.writer->publicationMatched().current, 1) << logtest::allLogged();
    EXPECT_EQ(pair.reader->subscriptionMatched().current, 1);

    for (const zephc::Participant *p : {pair.pub.get(), pair.sub.get()}) {
        const std::string prefix = prefixText(zephc::toCore(p->guidPrefix()));
        const std::string dotted = dottedPrefixText(zephc::toCore(p->guidPrefix()));
        int lines = 0;
        {
            std::lock_guard<std::mutex> hold(logtest::capturedMutex());
            for (const logtest::Captured &c : logtest::captured()) {
                const bool names = c.line.find(prefix) != std::string::npos || c.line.find(dotted) != std::string::npos;
                lines += names && c.line.find(spoof.said) != std::string::npos ? 1 : 0;
            }
        }
        EXPECT_GE(lines, 1) << "the spoof of " << prefix << " was not said: " << logtest::allLogged();
        EXPECT_LE(lines, SPOOFS) << logtest::allLogged();
    }
    printf("spoofing: %s: %d datagrams at the spoofed locators\n", spoof.name, (int)dead.datagrams);
}

INSTANTIATE_TEST_SUITE_P(Spoofs, ZephcSpoofedLocatorsTest, ::testing::ValuesIn(SPOOF_CASES),
                         [](const ::testing::TestParamInfo<SpoofCase> &i) { return std::string(i.param.name); });

/* ---- Made-up readers ------------------------------------------------------ */

/* A made-up participant on a socket at bindAddress, announcing itself to
 * a participant's metatraffic port with its socket as metatraffic
 * locator and `at` as default unicast one, then `readers` reliable readers
 * of topic "Spoofed" whose unicast locator is `at` too. Its socket is
 * drained by drain(), which notes the user traffic that reaches it. */
class FakeReaders {
public:
    FakeReaders(uint32_t instance, const char *bindAddress)
        : peer_(MIGRtpsGuidPrefix{0xF0BADu, (uint32_t)getpid(), instance}, bindAddress)
    {}
    bool ok() const { return peer_.ok(); }
    craftedpeer::Locator locator() const { return peer_.socket().locator(); }
    const MIGRtpsGuidPrefix &prefix() const { return peer_.identity().prefix; }
    int32_t userTraffic() const { return userTraffic_; }

    void announceParticipant(int32_t domain, uint16_t port, const craftedpeer::Locator &at)
    {
        (void)peer_.target("127.0.0.1", port);
        craftedpeer::ParticipantAnnouncement a = peer_.announcement(domain);
        a.defaultUnicast = {at};
        a.leaseSeconds = 60;
        (void)peer_.announce(a);
    }
    void announceReaders(int32_t readers, const craftedpeer::Locator &at)
    {
        for (int32_t k = 0; k < readers; ++k) {
            craftedpeer::Endpoint e;
            e.objectId = (uint32_t)(k + 1) << 8 | 0x07u; /* a user reader with a key */
            e.topic = "Spoofed";
            e.typeName = "Six";
            e.extra.push_back(craftedpeer::Parameter{0x002Fu, craftedpeer::locatorValue(at)});
            (void)peer_.announceEndpoint(false, e, next_++);
            if (k % 100 == 99) drain(2ms);
        }
        heartbeat();
    }
    /* The subscriptions announcer's HEARTBEAT of what it sent. */
    void heartbeat()
    {
        (void)peer_.sendHeartbeat(DISC_SEDP_SUBSCRIPTION_READER_OID, DISC_SEDP_SUBSCRIPTION_WRITER_OID, 1, next_ - 1,
                                  ++heartbeats_);
    }
    void drain(std::chrono::milliseconds timeout)
    {
        Bytes m;
        const auto until = Clock::now() + timeout;
        do {
            while (peer_.socket().receive(m, 0)) userTraffic_ += holdsUserTraffic(m) ? 1 : 0;
        } while (Clock::now() < until && (std::this_thread::sleep_for(1ms), true));
    }

private:
    craftedpeer::CraftedSpdpPeer peer_;
    uint32_t next_ = 1;
    uint32_t heartbeats_ = 0;
    int32_t userTraffic_ = 0;
};

/* The writer's participant keeps all 1,000 made-up readers of F (no share
 * of the remote reader table): F announces itself from 127.0.0.1 and
 * names a socket at the unheard address as its and its readers' locator.
 * A made-up participant G, whose every message comes from the unheard
 * address, announces one such reader on its own socket there: the proof
 * that a reader at that address does draw data once its participant is
 * heard from there. For 3 s the writer writes while a real reader takes
 * its samples: G's socket receives them, F's unheard socket nothing, and
 * F's held locators are said. */
TEST_F(ZephcSpoofingTest, ReadersAtAnUnheardAddressDrawNoData)
{
    RUN_IN_OWN_NAMESPACE();
    const int32_t domain = testsupport::claimedDomain();
    UnheardSocket unheard;
    ASSERT_TRUE(unheard.socket.ok());
    zephc::ParticipantOptions options = pairOptions(domain);
    options.remoteEndpointShare = 0;
    std::unique_ptr<zephc::Participant> pub = zephc::Participant::create(options);
    std::unique_ptr<zephc::Participant> sub = zephc::Participant::create(pairOptions(domain));
    ASSERT_TRUE(pub != nullptr && sub != nullptr) << logtest::allLogged();
    ASSERT_TRUE(pub->registerType("Six", sixPlugin()) && sub->registerType("Six", sixPlugin()));
    zephc::EndpointQos qos;
    qos.historyDepth = 8;
    zephc::Writer *writer = pub->createWriter(pub->createTopic("Spoofed", "Six"), qos);
    Moments taken;
    zephc::Reader *reader = sub->createReader(sub->createTopic("Spoofed", "Six"), qos, [&](zephc::Reader &r) {
        (void)r.take([&](const zephc::SampleInfo &info, const void *) {
            if (info.validData) taken.note();
        });
    });
    ASSERT_TRUE(writer != nullptr && reader != nullptr && writer->waitForMatch(1, 30s)) << logtest::allLogged();

    FakeReaders f(7, "127.0.0.1");
    FakeReaders g(8, UNHEARD_ADDRESS);
    ASSERT_TRUE(f.ok() && g.ok());
    const uint16_t metatraffic = craftedpeer::metatrafficUnicastPort(domain, pub->participantId());
    f.announceParticipant(domain, metatraffic, unheard.locator());
    g.announceParticipant(domain, metatraffic, g.locator());
    f.drain(200ms);
    g.drain(0ms);
    f.announceReaders(FAKE_READERS, unheard.locator());
    g.announceReaders(1, g.locator());
    const bool known = testsupport::pollUntil(
        [&] {
            f.drain(200ms);
            g.drain(0ms);
            f.heartbeat();
            g.heartbeat();
            return testsupport::remoteUserEndpointsOf(*pub, false) >= FAKE_READERS + 2;
        },
        30s);
    ASSERT_TRUE(known) << testsupport::remoteUserEndpointsOf(*pub, false) << " remote readers known";

    std::atomic<bool> stop{false};
    std::thread writing([&] {
        unsigned char sample[6];
        for (uint32_t k = 1; !stop; ++k) {
            sampleOf(k, sample);
            (void)writer->write(sample);
            std::this_thread::sleep_for(WRITE_PERIOD);
        }
    });
    const Clock::time_point from = Clock::now();
    while (Clock::now() < from + 3s) {
        unheard.drain(10);
        f.drain(5ms);
        g.drain(5ms);
    }
    stop = true;
    writing.join();
    const int32_t takenMeanwhile = taken.between(from, Clock::now());
    EXPECT_GT(takenMeanwhile, 0) << "the real reader took nothing";
    EXPECT_GT(g.userTraffic(), 0) << "the reader of the participant heard from the address drew nothing";
    EXPECT_EQ(unheard.datagrams, 0) << "datagrams to the made-up readers' locator, " << unheard.userTraffic
                                    << " of them with user traffic";
    EXPECT_GE(logtest::countLogged("remote participant " + prefixText(f.prefix()) + " announced 1 unicast locators"), 1)
        << "the held locator was not said: " << logtest::allLogged();
    EXPECT_LE(logtest::countLogged(""), 100) << "lines for 1,000 made-up readers: " << logtest::allLogged();
    printf("spoofing: %d samples taken by the real reader, %d datagrams with user data to the heard reader, %d to "
           "%d made-up readers, %d log lines\n",
           (int)takenMeanwhile, (int)g.userTraffic(), (int)unheard.datagrams, (int)FAKE_READERS,
           logtest::countLogged(""));
}

/* ---- Forged counts ------------------------------------------------------- */

/* While the pair exchanges, a forger on 127.0.0.2 sends, every 20 ms for
 * 3 s, the reader an ACKNACK's and the writer a HEARTBEAT's worth of
 * counts far ahead: an ACKNACK in the reader's name to the writer, a
 * HEARTBEAT in the writer's name to the reader, each count 2^30 beyond the
 * last. The keep-all writer's samples keep being acknowledged (its writes
 * go on at their rate) during and after, and each reaches the reader. */
TEST_F(ZephcSpoofingTest, ForgedFarAheadCountsFromAnotherAddressLeaveAcknowledgementsWorking)
{
    RUN_IN_OWN_NAMESPACE();
    const int32_t domain = testsupport::claimedDomain();
    Pair pair;
    ASSERT_TRUE(pair.start(domain, boundedKeepAll(), boundedKeepAll())) << logtest::allLogged();
    craftedpeer::Socket forger(OTHER_ADDRESS);
    ASSERT_TRUE(forger.ok());
    pair.startWriting();
    std::this_thread::sleep_for(2s);
    const Window before = {"before", Clock::now() - 2s, Clock::now()};

    const craftedpeer::Identity asReader = {zephc::toCore(pair.sub->guidPrefix()), MIG_RTPS_VENDOR_OWN};
    const craftedpeer::Identity asWriter = {zephc::toCore(pair.pub->guidPrefix()), MIG_RTPS_VENDOR_OWN};
    const uint32_t readerOid = pair.reader->guid().objectId;
    const uint32_t writerOid = pair.writer->guid().objectId;
    const uint16_t writerPort = (uint16_t)pair.pub->userUnicastPort();
    const uint16_t readerPort = (uint16_t)pair.sub->userUnicastPort();
    const Clock::time_point forging = Clock::now();
    uint32_t count = 0;
    while (Clock::now() < forging + 3s) {
        count += 1u << 30;
        EXPECT_TRUE(
            forger.sendTo(craftedpeer::acknack(asReader, readerOid, writerOid, 1, {}, count), "127.0.0.1", writerPort));
        EXPECT_TRUE(forger.sendTo(craftedpeer::heartbeat(asWriter, readerOid, writerOid, 1, 1, count), "127.0.0.1",
                                  readerPort));
        std::this_thread::sleep_for(20ms);
    }
    const Clock::time_point forged = Clock::now();
    std::this_thread::sleep_for(3s);
    expectRatesHold(pair, before, {{"while forged counts came", forging, forged}, {"after", forged, Clock::now()}});
    expectEverySampleTaken(pair);
}

} // namespace
