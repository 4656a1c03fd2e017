/* Batches of engine-declared types whose 8-byte members land at every
 * offset of a batch: a batching reliable keep-all writer writes a table of
 * payload sizes (1020..1036 among them, where a sample's serialized length
 * is a multiple of 4 but not of 8, so that the next sample starts 4 past
 * an 8-aligned offset of the batch), and the reader takes every sample
 * once, equal to what was written. Each sample of a batch aligns from its
 * own start, on both sides. Unkeyed (zephc_perf's PerfSample, the unkeyed
 * reader queue) and keyed (a type of this file, the keyed collator), in
 * XCDR1 (8-byte alignment) and XCDR2 (4), between two participants of one
 * process and between two processes over UDPv4 on loopback. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PerfTypes.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"
#include "ZephcRepresentationCases.h"

/* The keyed type of the tests: PerfSample's members after a key. */
#define batchalign_KeyedSample_PAYLOAD_MAX 4096
// clang-format off
#define batchalign_KeyedSample_MEMBERS(M)                                                                              \
    M(PLAIN, id, int32_t, long, KEY)                                                                                   \
    M(PLAIN, seq, uint64_t, ulonglong, 0)                                                                              \
    M(PLAIN, stampNs, int64_t, longlong, 0)                                                                            \
    M(PRIMSEQ, payload, DDS_UInt8Seq, octet, BOUND(batchalign_KeyedSample_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(batchalign_KeyedSample)
ZEPHC_DEFINE_KEYED_TOPIC_TYPE(batchalign_KeyedSample, "KeyedSample", ZEPHC_EXTENSIBILITY_FINAL)

namespace batchalignment_test {
namespace {

using namespace std::chrono_literals;
using representationcases::Case;
using representationcases::CASES;
using representationcases::caseName;
using representationcases::startParticipant;

constexpr const char *kTopic = "Aligned";

/* Payload sizes, in the order one writer writes them: the small ones, the
 * range of the report (every phase of a sample's length modulo 8), a
 * page's, and one of which a batch holds two. */
constexpr uint32_t SIZES[] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    1020, 1021, 1022, 1023, 1024, 1025,
                              1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 4093, 4096, 14999};
constexpr size_t ROWS = sizeof(SIZES) / sizeof(SIZES[0]);
/* Samples of each size, and of all. */
constexpr uint32_t PER_SIZE = 48;
constexpr size_t ALL = PER_SIZE * ROWS;
/* A sample's number: its size's row and its place in the row. */
uint64_t seqOf(size_t row, uint32_t k) { return (uint64_t)row * 1000 + k; }
uint8_t octetOf(uint64_t seq, uint32_t i) { return (uint8_t)(seq * 7 + i); }
int64_t stampOf(uint64_t seq) { return (int64_t)(seq * 0x100000001ull) ^ 0x5A5A5A5A5A5A5A5ALL; }

/* The two types, each with its name, bound and the sizes it takes. */
struct Unkeyed {
    using T = examples_PerfSample;
    static constexpr const char *TYPE = "PerfSample";
    static constexpr uint32_t MAX = EXAMPLES_PERF_PAYLOAD_MAX;
    static T *create() { return examples_PerfSampleTypeSupport_create_data(); }
    static void destroy(T *s) { examples_PerfSampleTypeSupport_delete_data(s); }
    static bool registerType(zephc::Participant &p)
    {
        return examples_PerfSampleTypeSupport_register_type(DDS_DomainParticipant_of(&p), TYPE) == DDS_RETCODE_OK;
    }
    static void setKey(T *, uint64_t) {}
    static bool keyMatches(const T *, uint64_t) { return true; }
};

struct Keyed {
    using T = batchalign_KeyedSample;
    static constexpr const char *TYPE = "KeyedSample";
    static constexpr uint32_t MAX = batchalign_KeyedSample_PAYLOAD_MAX;
    static T *create() { return batchalign_KeyedSampleTypeSupport_create_data(); }
    static void destroy(T *s) { batchalign_KeyedSampleTypeSupport_delete_data(s); }
    static bool registerType(zephc::Participant &p)
    {
        return batchalign_KeyedSampleTypeSupport_register_type(DDS_DomainParticipant_of(&p), TYPE) == DDS_RETCODE_OK;
    }
    /* Three instances, so that a batch holds samples of several. */
    static void setKey(T *s, uint64_t seq) { s->id = (int32_t)(seq % 3); }
    static bool keyMatches(const T *s, uint64_t seq) { return s->id == (int32_t)(seq % 3); }
};

/* The representation of a writer and what its reader accepts. */
std::vector<zephc::DataRepresentation> representationOf(bool xcdr2)
{
    return {xcdr2 ? zephc::DataRepresentation::Xcdr2 : zephc::DataRepresentation::Xcdr1};
}

zephc::EndpointQos readerQos()
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.history = zephc::HistoryKind::KeepAll;
    qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
    return qos;
}

/* zephc_perf's reliable batching writer: keep all within 1000 samples, a
 * batch of up to 30000 bytes (and the share of the limit the library
 * allows one batch), flushed after 500 us. */
zephc::EndpointQos writerQos(bool xcdr2)
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.history = zephc::HistoryKind::KeepAll;
    qos.maxSamples = 1000;
    qos.maxSamplesPerInstance = 1000;
    qos.dataRepresentation = representationOf(xcdr2);
    qos.batch.enabled = true;
    qos.batch.maxSamples = -1;
    qos.batch.maxDataBytes = 30000;
    qos.batch.maxFlushDelay = 500us;
    return qos;
}

/* Writes every row of SIZES, then flushes; false at the first failure. */
template <typename K>
bool writeRows(zephc::Writer &writer)
{
    typename K::T *s = K::create();
    if (s == nullptr) return false;
    bool ok = true;
    for (size_t row = 0; ok && row < ROWS; ++row) {
        const uint32_t size = std::min(SIZES[row], K::MAX);
        for (uint32_t k = 0; ok && k < PER_SIZE; ++k) {
            const uint64_t seq = seqOf(row, k);
            K::setKey(s, seq);
            s->seq = seq;
            s->stampNs = stampOf(seq);
            ok = DDS_UInt8Seq_ensure_length(&s->payload, (int32_t)size, (int32_t)K::MAX);
            uint8_t *octets = DDS_UInt8Seq_get_contiguous_buffer(&s->payload);
            for (uint32_t i = 0; ok && i < size; ++i) octets[i] = octetOf(seq, i);
            ok = ok && writer.write(s);
        }
    }
    ok = ok && writer.flush();
    K::destroy(s);
    return ok;
}

/* What the reader took, per row: samples equal to what was written, and
 * the others. */
struct Rows {
    std::mutex lock;
    std::map<uint64_t, int> equal; /* by number */
    uint32_t damaged = 0;

    template <typename K>
    void add(const typename K::T *s)
    {
        const uint64_t seq = s->seq;
        const size_t row = (size_t)(seq / 1000);
        bool same = row < ROWS && seq % 1000 < PER_SIZE && s->stampNs == stampOf(seq) && K::keyMatches(s, seq);
        const uint32_t size = same ? std::min(SIZES[row], K::MAX) : 0;
        same = same && s->payload.length == size;
        const uint8_t *octets = s->payload.contiguous_buffer;
        for (uint32_t i = 0; same && i < size; ++i) same = octets[i] == octetOf(seq, i);
        std::lock_guard<std::mutex> hold(lock);
        if (same) {
            ++equal[seq];
        } else {
            ++damaged;
        }
    }
    size_t taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return equal.size() + damaged;
    }
    /* Every row whole and nothing else: empty; else the rows short of it. */
    std::string shortRows()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string text = damaged != 0 ? std::to_string(damaged) + " damaged; " : "";
        for (size_t row = 0; row < ROWS; ++row) {
            uint32_t whole = 0;
            for (uint32_t k = 0; k < PER_SIZE; ++k) {
                const auto found = equal.find(seqOf(row, k));
                whole += found != equal.end() && found->second == 1 ? 1 : 0;
            }
            if (whole != PER_SIZE) {
                text += "size " + std::to_string(SIZES[row]) + ": " + std::to_string(whole) + " of " +
                        std::to_string(PER_SIZE) + "; ";
            }
        }
        return text;
    }
};

template <typename K>
zephc::Reader *createRowsReader(zephc::Participant &p, zephc::Topic *topic, Rows *rows)
{
    return p.createReader(topic, readerQos(), [rows](zephc::Reader &r) {
        r.take([rows](const zephc::SampleInfo &info, const void *data) {
            if (info.validData && data != nullptr) rows->add<K>(static_cast<const typename K::T *>(data));
        });
    });
}

zephc::ParticipantOptions twoProcessOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* ---- One process ------------------------------------------------------------------ */

class BatchAlignment : public ::testing::TestWithParam<Case> {
protected:
    template <typename K>
    void run()
    {
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        std::unique_ptr<zephc::Participant> pub, sub;
        zephc::Topic *pubTopic = startParticipant<K>(&pub, options, kTopic);
        zephc::Topic *subTopic = startParticipant<K>(&sub, options, kTopic);
        ASSERT_NE(pubTopic, nullptr);
        ASSERT_NE(subTopic, nullptr);
        Rows rows;
        zephc::Reader *reader = createRowsReader<K>(*sub, subTopic, &rows);
        zephc::Writer *writer = pub->createWriter(pubTopic, writerQos(GetParam().xcdr2));
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(sub->assertRemote(writer->announcement()));
        ASSERT_TRUE(pub->assertRemote(reader->announcement()));
        ASSERT_TRUE(writer->waitForMatch(1, 10s));
        ASSERT_TRUE(reader->waitForMatch(1, 10s));
        ASSERT_TRUE(writeRows<K>(*writer));
        (void)testsupport::pollUntil([&] { return rows.taken() >= ALL; }, 30s);
        EXPECT_EQ(rows.shortRows(), "");
        sub.reset();
        pub.reset();
    }
};

TEST_P(BatchAlignment, EverySampleOfEverySizeArrivesEqual)
{
    if (GetParam().keyed) {
        run<Keyed>();
    } else {
        run<Unkeyed>();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchAlignment, ::testing::ValuesIn(CASES), caseName);

/* ---- Two processes ---------------------------------------------------------------- */

/* The writing process: writes the rows once its writer has matched the
 * test's reader and the test, whose reader has matched the writer, says
 * "write" (a volatile reader that matches only after the writes skips
 * them); answers, and ends on the test's order. The role names the case. */
template <typename K>
int writeAsPeer(bool xcdr2)
{
    std::unique_ptr<zephc::Participant> p;
    zephc::Topic *topic = startParticipant<K>(&p, twoProcessOptions(peerprocess::peerDomain()), kTopic);
    zephc::Writer *writer = topic != nullptr ? p->createWriter(topic, writerQos(xcdr2)) : nullptr;
    if (writer == nullptr) return 4;
    if (!writer->waitForMatch(1, 60s)) return 5;
    if (peerprocess::readLine(peerprocess::orderFd(), 60s) != "write") return 7;
    if (!writeRows<K>(*writer)) return 6;
    (void)peerprocess::answerLine(peerprocess::answerFd(), "written");
    peerprocess::awaitOrder(peerprocess::orderFd());
    return 0;
}

TEST(BatchAlignmentPeer, Writer)
{
    for (const Case &c : CASES) {
        if (!peerprocess::playsRole(c.name)) continue;
        const int status = c.keyed ? writeAsPeer<Keyed>(c.xcdr2) : writeAsPeer<Unkeyed>(c.xcdr2);
        fflush(nullptr);
        _exit(status);
    }
    GTEST_SKIP() << "the writing process of BatchAlignmentTwoProcesses";
}

class BatchAlignmentTwoProcesses : public ::testing::TestWithParam<Case> {
protected:
    template <typename K>
    void run()
    {
        const int32_t domain = testsupport::claimedDomain();
        std::unique_ptr<zephc::Participant> sub;
        zephc::Topic *topic = startParticipant<K>(&sub, twoProcessOptions(domain), kTopic);
        ASSERT_NE(topic, nullptr);
        Rows rows;
        zephc::Reader *reader = createRowsReader<K>(*sub, topic, &rows);
        ASSERT_NE(reader, nullptr);
        int answer = -1, order = -1;
        const pid_t peer =
            peerprocess::spawnPeer("BatchAlignmentPeer.Writer", GetParam().name, domain, &answer, &order);
        ASSERT_GT(peer, 0);
        EXPECT_TRUE(reader->waitForMatch(1, 60s));
        EXPECT_TRUE(peerprocess::answerLine(order, "write"));
        EXPECT_EQ(peerprocess::readLine(answer, 120s), "written");
        (void)testsupport::pollUntil([&] { return rows.taken() >= ALL; }, 60s);
        close(order);
        close(answer);
        EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
        EXPECT_EQ(rows.shortRows(), "");
        sub.reset();
    }
};

TEST_P(BatchAlignmentTwoProcesses, EverySampleOfEverySizeArrivesEqual)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    if (GetParam().keyed) {
        run<Keyed>();
    } else {
        run<Unkeyed>();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchAlignmentTwoProcesses, ::testing::ValuesIn(CASES), caseName);

} // namespace
} // namespace batchalignment_test
