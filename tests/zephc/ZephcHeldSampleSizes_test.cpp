/* Samples held by a transient-local keep-last writer of a type bounded at
 * 64 KiB, of very different sizes (empty, a few bytes, a page, the bound)
 * on one instance and across instances: each held sample's buffer is sized
 * by the sample, and a keep-last replacement of a small sample by a large
 * one (and back) must neither cut nor mix them. A reader that matches
 * after all the writes gets every instance's last samples whole, the
 * large ones fragmented. Unkeyed (zephc_perf's PerfSample: one instance)
 * and keyed (a type of this file, three instances), XCDR1 and XCDR2. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PerfTypes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"
#include "ZephcRepresentationCases.h"

#define heldsize_KeyedSample_PAYLOAD_MAX 65536
// clang-format off
#define heldsize_KeyedSample_MEMBERS(M)                                                                                \
    M(PLAIN, id, int32_t, long, KEY)                                                                                   \
    M(PLAIN, seq, uint64_t, ulonglong, 0)                                                                              \
    M(PLAIN, stampNs, int64_t, longlong, 0)                                                                            \
    M(PRIMSEQ, payload, DDS_UInt8Seq, octet, BOUND(heldsize_KeyedSample_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(heldsize_KeyedSample)
ZEPHC_DEFINE_KEYED_TOPIC_TYPE(heldsize_KeyedSample, "HeldKeyedSample", ZEPHC_EXTENSIBILITY_FINAL)

namespace heldsamplesizes_test {
namespace {

using namespace std::chrono_literals;
using representationcases::Case;
using representationcases::CASES;
using representationcases::caseName;
using representationcases::startParticipant;

constexpr const char *kTopic = "HeldSizes";

/* Payload sizes in the order of the writes: each instance sees small and
 * large samples follow one another. */
constexpr uint32_t SIZES[] = {65536, 0, 7, 30000, 1, 4093, 65535, 100, 1024, 2, 50000, 3, 64, 16384, 0, 1025};
constexpr uint32_t WRITES = sizeof(SIZES) / sizeof(SIZES[0]);
constexpr int32_t DEPTH = 3;

uint8_t octetOf(uint64_t seq, uint32_t i) { return (uint8_t)(seq * 13 + i); }
int64_t stampOf(uint64_t seq) { return (int64_t)(seq * 0x100000001ull) ^ 0x3C3C3C3C3C3C3C3CLL; }

struct Unkeyed {
    using T = examples_PerfSample;
    static constexpr const char *TYPE = "PerfSample";
    static constexpr uint32_t MAX = EXAMPLES_PERF_PAYLOAD_MAX;
    static constexpr uint32_t INSTANCES = 1;
    static T *create() { return examples_PerfSampleTypeSupport_create_data(); }
    static void destroy(T *s) { examples_PerfSampleTypeSupport_delete_data(s); }
    static bool registerType(zephc::Participant &p)
    {
        return examples_PerfSampleTypeSupport_register_type(DDS_DomainParticipant_of(&p), TYPE) == DDS_RETCODE_OK;
    }
    static void setKey(T *, uint64_t) {}
    static uint32_t keyOf(const T *) { return 0; }
};

struct Keyed {
    using T = heldsize_KeyedSample;
    static constexpr const char *TYPE = "HeldKeyedSample";
    static constexpr uint32_t MAX = heldsize_KeyedSample_PAYLOAD_MAX;
    static constexpr uint32_t INSTANCES = 3;
    static T *create() { return heldsize_KeyedSampleTypeSupport_create_data(); }
    static void destroy(T *s) { heldsize_KeyedSampleTypeSupport_delete_data(s); }
    static bool registerType(zephc::Participant &p)
    {
        return heldsize_KeyedSampleTypeSupport_register_type(DDS_DomainParticipant_of(&p), TYPE) == DDS_RETCODE_OK;
    }
    static void setKey(T *s, uint64_t seq) { s->id = (int32_t)(seq % INSTANCES); }
    static uint32_t keyOf(const T *s) { return (uint32_t)s->id; }
};

/* The instance a write goes to and the samples of each that the writer
 * still holds after all writes: the last DEPTH of it. */
template <typename K>
std::map<uint64_t, uint32_t> heldSamples()
{
    std::map<uint64_t, uint32_t> held; /* number -> payload size */
    for (uint32_t instance = 0; instance < K::INSTANCES; ++instance) {
        int32_t kept = 0;
        for (uint32_t seq = WRITES; seq-- > 0 && kept < DEPTH;) {
            if (seq % K::INSTANCES != instance) continue;
            held[seq] = SIZES[seq];
            ++kept;
        }
    }
    return held;
}

template <typename K>
bool writeAll(zephc::Writer &writer)
{
    typename K::T *s = K::create();
    if (s == nullptr) return false;
    bool ok = true;
    for (uint32_t seq = 0; ok && seq < WRITES; ++seq) {
        K::setKey(s, seq);
        s->seq = seq;
        s->stampNs = stampOf(seq);
        ok = DDS_UInt8Seq_ensure_length(&s->payload, (int32_t)SIZES[seq], (int32_t)K::MAX);
        uint8_t *octets = DDS_UInt8Seq_get_contiguous_buffer(&s->payload);
        for (uint32_t i = 0; ok && i < SIZES[seq]; ++i) octets[i] = octetOf(seq, i);
        ok = ok && writer.write(s);
    }
    K::destroy(s);
    return ok;
}

/* What the late reader took: each sample's number and whether it was
 * whole (its key, stamp, length and every octet as written). */
struct Taken {
    std::mutex lock;
    std::map<uint64_t, int> whole;
    std::vector<std::string> damaged;

    template <typename K>
    void add(const typename K::T *s)
    {
        const uint64_t seq = s->seq;
        bool same = seq < WRITES && s->stampNs == stampOf(seq) && K::keyOf(s) == seq % K::INSTANCES &&
                    s->payload.length == SIZES[seq];
        const uint8_t *octets = s->payload.contiguous_buffer;
        for (uint32_t i = 0; same && i < SIZES[seq]; ++i) same = octets[i] == octetOf(seq, i);
        std::lock_guard<std::mutex> hold(lock);
        if (same) {
            ++whole[seq];
        } else {
            damaged.push_back(std::to_string(seq) + " (" + std::to_string(s->payload.length) + " octets)");
        }
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return whole.size() + damaged.size();
    }
    /* The taken samples as "number:size" text, damaged ones marked. */
    std::string text()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string out;
        for (const auto &[seq, times] : whole) {
            out += std::to_string(seq) + ":" + std::to_string(SIZES[seq]) +
                   (times != 1 ? "x" + std::to_string(times) : "") + " ";
        }
        for (const std::string &d : damaged) out += "damaged " + d + " ";
        return out;
    }
};

std::string textOf(const std::map<uint64_t, uint32_t> &held)
{
    std::string out;
    for (const auto &[seq, size] : held) out += std::to_string(seq) + ":" + std::to_string(size) + " ";
    return out;
}

zephc::EndpointQos heldQos(bool xcdr2)
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.durability = zephc::Durability::TransientLocal;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = DEPTH;
    qos.dataRepresentation = {xcdr2 ? zephc::DataRepresentation::Xcdr2 : zephc::DataRepresentation::Xcdr1};
    return qos;
}

class HeldSampleSizes : public ::testing::TestWithParam<Case> {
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
        zephc::Writer *writer = pub->createWriter(pubTopic, heldQos(GetParam().xcdr2));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writeAll<K>(*writer));
        /* The reader comes after every write: it gets only what is held. */
        Taken taken;
        zephc::EndpointQos readerQos = heldQos(GetParam().xcdr2);
        readerQos.history = zephc::HistoryKind::KeepAll;
        readerQos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        zephc::Reader *reader = sub->createReader(subTopic, readerQos, [&taken](zephc::Reader &r) {
            r.take([&taken](const zephc::SampleInfo &info, const void *data) {
                if (info.validData && data != nullptr) taken.add<K>(static_cast<const typename K::T *>(data));
            });
        });
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(sub->assertRemote(writer->announcement()));
        ASSERT_TRUE(pub->assertRemote(reader->announcement()));
        const std::map<uint64_t, uint32_t> held = heldSamples<K>();
        (void)testsupport::pollUntil([&] { return taken.count() >= held.size(); }, 30s);
        EXPECT_EQ(taken.text(), textOf(held));
        sub.reset();
        pub.reset();
    }
};

TEST_P(HeldSampleSizes, LateReaderGetsEveryHeldSampleWhole)
{
    if (GetParam().keyed) {
        run<Keyed>();
    } else {
        run<Unkeyed>();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldSampleSizes, ::testing::ValuesIn(CASES), caseName);

} // namespace
} // namespace heldsamplesizes_test
