/* Reliable fragmented samples over a lossy link: two processes in two
 * network namespaces joined by a veth pair whose input hooks drop a fifth
 * of the UDP datagrams (discovery, samples, repairs, heartbeats and
 * acknowledgements alike). A reliable keep-all writer writes samples of
 * 64 KiB (two fragments) and of 1 MiB (seventeen) and the reader takes
 * every one once, in order and equal to what was written, before a
 * deadline. The writer's history and the reader's reassembly both fill up
 * under such loss: a reader that kept too few samples in reassembly would
 * drop every fragmented sample behind them and have each sent again whole.
 * Skipped where namespaces cannot be made (needs ip, nft and root). */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "support/LossyVethPair.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "zephc/TopicType.h"
#include "zephc/Zephc.h"

/* Samples of up to 1 MiB: a number and the payload. */
#define lossyfrag_Sample_PAYLOAD_MAX (1024 * 1024)
// clang-format off
#define lossyfrag_Sample_MEMBERS(M)                                                                                    \
    M(PLAIN, seq, uint32_t, ulong, 0)                                                                                  \
    M(PRIMSEQ, payload, DDS_UInt8Seq, octet, BOUND(lossyfrag_Sample_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(lossyfrag_Sample)
ZEPHC_DEFINE_TOPIC_TYPE(lossyfrag_Sample, "LossyFragmentSample", ZEPHC_EXTENSIBILITY_FINAL)

namespace lossyfragments_test {
namespace {

using namespace std::chrono_literals;

/* The domain of the runs: the namespaces are the run's own, so its ports
 * meet nobody else's. */
constexpr int32_t DOMAIN = 9;
constexpr const char *TYPE = "LossyFragmentSample";

/* One size: its payload and how many samples are written. */
struct Case {
    const char *name;
    uint32_t size;
    uint32_t samples;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const Case CASES[] = {{"KiB64", 64 * 1024, 200}, {"MiB1", 1024 * 1024, 20}};
#else
const Case CASES[] = {{"KiB64", 64 * 1024, 2000}, {"MiB1", 1024 * 1024, 200}};
#endif

std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

const Case *caseOfRole(const char *prefix)
{
    for (const Case &c : CASES) {
        if (peerprocess::playsRole((std::string(prefix) + c.name).c_str())) return &c;
    }
    return nullptr;
}

uint8_t octetOf(uint32_t seq, uint32_t i) { return (uint8_t)(seq * 31u + i * 7u + (i >> 9)); }

/* The unicast ports (metatraffic and user) of participants 0 and 1. */
std::vector<unsigned> linkPorts()
{
    std::vector<unsigned> ports;
    for (int32_t id = 0; id < 2; ++id) {
        const zephc::WellKnownPorts p = zephc::wellKnownPorts(DOMAIN, id);
        ports.push_back(p.metatrafficUnicast);
        ports.push_back(p.userUnicast);
    }
    return ports;
}

zephc::ParticipantOptions sideOptions(const char *address, const char *peerAddress)
{
    zephc::ParticipantOptions options;
    options.domainId = DOMAIN;
    options.address = address;
    options.initialPeers = {peerAddress};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

zephc::EndpointQos reliableKeepAll()
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

/* A participant with the type and its topic; null topic on failure. */
zephc::Topic *startSide(std::unique_ptr<zephc::Participant> *p, const zephc::ParticipantOptions &options)
{
    *p = zephc::Participant::create(options);
    if (*p == nullptr) return nullptr;
    if (lossyfrag_SampleTypeSupport_register_type(DDS_DomainParticipant_of(p->get()), TYPE) != DDS_RETCODE_OK) {
        return nullptr;
    }
    return (*p)->createTopic("LossyFragments", TYPE);
}

/* What the reader took: the next number due, and the first fault seen. */
struct Received {
    std::mutex lock;
    uint32_t next = 1;
    std::string fault;

    void add(const lossyfrag_Sample &s, uint32_t size)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!fault.empty()) return;
        if (s.seq != next) {
            fault = "took " + std::to_string(s.seq) + " where " + std::to_string(next) + " was due";
            return;
        }
        bool whole = s.payload.length == size;
        for (uint32_t i = 0; whole && i < size; ++i) whole = s.payload.contiguous_buffer[i] == octetOf(s.seq, i);
        if (!whole) {
            fault = "sample " + std::to_string(s.seq) + " damaged (" + std::to_string(s.payload.length) + " octets)";
            return;
        }
        ++next;
    }
    uint32_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return next - 1;
    }
    std::string faultSeen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return fault;
    }
};

/* The writing side, in side A: writes the case's samples once matched. */
int writeAsPeer(const Case &c)
{
    std::unique_ptr<zephc::Participant> p;
    zephc::Topic *topic =
        startSide(&p, sideOptions(testsupport::LossyVethPair::ADDRESS_A, testsupport::LossyVethPair::ADDRESS_B));
    zephc::Writer *writer = topic != nullptr ? p->createWriter(topic, reliableKeepAll()) : nullptr;
    if (writer == nullptr) return 4;
    if (!writer->waitForMatch(1, 60s)) return 5;
    lossyfrag_Sample *s = lossyfrag_SampleTypeSupport_create_data();
    if (s == nullptr || !DDS_UInt8Seq_ensure_length(&s->payload, (int32_t)c.size, lossyfrag_Sample_PAYLOAD_MAX)) {
        return 6;
    }
    bool ok = true;
    for (uint32_t seq = 1; ok && seq <= c.samples; ++seq) {
        s->seq = seq;
        uint8_t *octets = DDS_UInt8Seq_get_contiguous_buffer(&s->payload);
        for (uint32_t i = 0; i < c.size; ++i) octets[i] = octetOf(seq, i);
        ok = writer->write(s);
    }
    lossyfrag_SampleTypeSupport_delete_data(s);
    if (!ok) return 7;
    (void)peerprocess::answerLine(peerprocess::answerFd(), "written");
    peerprocess::awaitOrder(peerprocess::orderFd());
    return 0;
}

/* The reading side, in side B: says "all" once every sample came once,
 * whole and in order; gives up when nothing new came for a minute. */
int readAsPeer(const Case &c)
{
    std::unique_ptr<zephc::Participant> p;
    zephc::Topic *topic =
        startSide(&p, sideOptions(testsupport::LossyVethPair::ADDRESS_B, testsupport::LossyVethPair::ADDRESS_A));
    if (topic == nullptr) return 4;
    Received received;
    const uint32_t size = c.size;
    zephc::Reader *reader = p->createReader(topic, reliableKeepAll(), [&received, size](zephc::Reader &r) {
        r.take([&received, size](const zephc::SampleInfo &info, const void *data) {
            if (info.validData && data != nullptr) received.add(*static_cast<const lossyfrag_Sample *>(data), size);
        });
    });
    if (reader == nullptr) return 4;
    const int answer = peerprocess::answerFd();
    if (!reader->waitForMatch(1, 60s)) {
        (void)peerprocess::answerLine(answer, "no match");
        return 5;
    }
    uint32_t had = 0;
    while (received.count() < c.samples && received.faultSeen().empty()) {
        if (!testsupport::pollUntil(
                [&] {
                    return received.count() >= c.samples || received.count() > had || !received.faultSeen().empty();
                },
                60s)) {
            (void)peerprocess::answerLine(answer, "stalled at " + std::to_string(received.count()));
            return 7;
        }
        had = received.count();
    }
    const std::string fault = received.faultSeen();
    (void)peerprocess::answerLine(answer, fault.empty() ? "all" : fault);
    p.reset();
    return fault.empty() ? 0 : 8;
}

TEST(LossyFragmentsPeer, Side)
{
    if (const Case *c = caseOfRole("writer")) {
        const int status = writeAsPeer(*c);
        fflush(nullptr);
        _exit(status);
    }
    if (const Case *c = caseOfRole("reader")) {
        const int status = readAsPeer(*c);
        fflush(nullptr);
        _exit(status);
    }
    GTEST_SKIP() << "a side of LossyFragments";
}

class LossyFragments : public ::testing::TestWithParam<Case> {};

/* Every sample of the size arrives whole and in order within the
 * deadline (the reader's minute without progress, and ten minutes in
 * all). */
TEST_P(LossyFragments, EveryReliableSampleArrivesWholeAndInOrder)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const Case &c = GetParam();
    testsupport::LossyVethPair link;
    if (!link.make(linkPorts(), 20)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    const auto started = std::chrono::steady_clock::now();
    int readerAnswer = -1, writerAnswer = -1, writerOrder = -1;
    const pid_t reader = peerprocess::spawnPeer("LossyFragmentsPeer.Side", (std::string("reader") + c.name).c_str(),
                                                DOMAIN, &readerAnswer, nullptr, link.wrapperB());
    ASSERT_GT(reader, 0);
    const pid_t writer = peerprocess::spawnPeer("LossyFragmentsPeer.Side", (std::string("writer") + c.name).c_str(),
                                                DOMAIN, &writerAnswer, &writerOrder, link.wrapperA());
    ASSERT_GT(writer, 0);
    const std::string readerSaid = peerprocess::readLine(readerAnswer, 600s);
    close(writerOrder);
    EXPECT_EQ(readerSaid, "all");
    EXPECT_EQ(peerprocess::readLine(writerAnswer, 10s), "written");
    close(readerAnswer);
    close(writerAnswer);
    EXPECT_EQ(peerprocess::waitFor(reader, 120s), 0);
    EXPECT_EQ(peerprocess::waitFor(writer, 120s), 0);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("milliseconds", (int)millis);
    RecordProperty("nftables", link.ruleListing());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LossyFragments, ::testing::ValuesIn(CASES), caseName);

} // namespace
} // namespace lossyfragments_test
