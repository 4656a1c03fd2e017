/* The smallest serialized size of an engine-declared topic type, which a
 * batching writer divides its batch's bytes by: for every extensibility
 * and representation, in either byte order, it is the serialized size of
 * an all-default sample (strings empty, sequences empty, optional members
 * absent), the encapsulation header included or not; and a batching writer
 * of such a type that sizes its batches by it is created and delivers. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "ExampleMessage.h"
#include "PerfTypes.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/AttachedTypePlugin.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

/* One member list of every size class, in three extensibilities. */
// clang-format off
#define minsize_Final_MEMBERS(M)                                                                                       \
    M(PLAIN, flag, uint8_t, boolean, 0)                                                                                \
    M(PLAIN, stamp, int64_t, longlong, 0)                                                                              \
    M(PLAIN, small, uint16_t, ushort, 0)                                                                               \
    M(STRING, name, 16, _, 0)                                                                                          \
    M(USTRING, text, _, _, 0)                                                                                          \
    M(OPTSTRING, note, _, _, 0)                                                                                        \
    M(PRIMSEQ, octets, DDS_UInt8Seq, octet, BOUND(100))                                                                \
    M(PRIMSEQ, longs, DDS_LongSeq, long, 0)                                                                            \
    M(PLAIN, last, int32_t, long, 0)
// clang-format on
#define minsize_Appendable_MEMBERS(M) minsize_Final_MEMBERS(M)
#define minsize_Mutable_MEMBERS(M) minsize_Final_MEMBERS(M)
ZEPHC_TOPIC_TYPE(minsize_Final)
ZEPHC_TOPIC_TYPE(minsize_Appendable)
ZEPHC_TOPIC_TYPE(minsize_Mutable)
ZEPHC_DEFINE_TOPIC_TYPE(minsize_Final, "MinSizeFinal", ZEPHC_EXTENSIBILITY_FINAL)
ZEPHC_DEFINE_TOPIC_TYPE(minsize_Appendable, "MinSizeAppendable", ZEPHC_EXTENSIBILITY_APPENDABLE)
ZEPHC_DEFINE_TOPIC_TYPE(minsize_Mutable, "MinSizeMutable", ZEPHC_EXTENSIBILITY_MUTABLE)

namespace topictypeminsize_test {
namespace {

using namespace std::chrono_literals;

/* A type's plug-in and the serialized size of its all-default sample in
 * one representation (header included), with the encapsulation id it
 * was written with. */
struct TypeCase {
    const char *name;
    PRESTypePlugin *(*newPlugin)();
    void (*deletePlugin)(PRESTypePlugin *);
    bool (*defaultSize)(DDS_DataRepresentationId_t representation, uint32_t *size, uint16_t *id);
};

template <typename T, T *(*Create)(), DDS_ReturnCode_t (*Delete)(T *),
          DDS_ReturnCode_t (*Serialize)(char *, uint32_t *, const T *, DDS_DataRepresentationId_t)>
bool defaultSizeOf(DDS_DataRepresentationId_t representation, uint32_t *size, uint16_t *id)
{
    T *sample = Create();
    if (sample == nullptr) return false;
    uint32_t length = 0;
    bool ok = Serialize(nullptr, &length, sample, representation) == DDS_RETCODE_OK && length >= 4;
    std::vector<char> bytes(length);
    ok = ok && Serialize(bytes.data(), &length, sample, representation) == DDS_RETCODE_OK;
    Delete(sample);
    if (!ok) return false;
    *size = length;
    *id = (uint16_t)((uint8_t)bytes[0] << 8 | (uint8_t)bytes[1]);
    return true;
}

#define MINSIZE_CASE(T, NAME)                                                                                          \
    TypeCase                                                                                                           \
    {                                                                                                                  \
        NAME, T##Plugin_new, T##Plugin_delete,                                                                         \
            defaultSizeOf<T, T##TypeSupport_create_data, T##TypeSupport_delete_data,                                   \
                          T##TypeSupport_serialize_data_to_cdr_buffer_ex>                                              \
    }

const TypeCase TYPES[] = {
    MINSIZE_CASE(minsize_Final, "Final"),
    MINSIZE_CASE(minsize_Appendable, "Appendable"),
    MINSIZE_CASE(minsize_Mutable, "Mutable"),
    MINSIZE_CASE(examples_Message, "ExamplesMessage"),
    MINSIZE_CASE(examples_PerfSample, "ExamplesPerfSample"),
};

std::string typeName(const ::testing::TestParamInfo<TypeCase> &info) { return info.param.name; }

class TopicTypeMinSize : public ::testing::TestWithParam<TypeCase> {};

/* The slot is the interpreted one, and in every encapsulation the type is
 * written in (each representation, both byte orders) it gives the size of
 * the all-default sample, with and without the header. */
TEST_P(TopicTypeMinSize, IsTheSizeOfAnAllDefaultSample)
{
    const TypeCase &c = GetParam();
    typeplugintest::AttachedTypePlugin writer(c.newPlugin, c.deletePlugin, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    PRESTypePlugin *p = writer.plugin();
    ASSERT_EQ(p->getSerializedSampleMinSize, PRESTypePlugin_interpretedGetSerializedSampleMinSize);
    for (const DDS_DataRepresentationId_t r : {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
        uint32_t size = 0;
        uint16_t id = 0;
        ASSERT_TRUE(c.defaultSize(r, &size, &id));
        for (const uint16_t order : {(uint16_t)(id & ~1u), (uint16_t)(id | 1u)}) {
            SCOPED_TRACE("encapsulation " + std::to_string(order));
            EXPECT_EQ(p->getSerializedSampleMinSize(writer.endpoint(), 1, order, 0), size);
            EXPECT_EQ(p->getSerializedSampleMinSize(writer.endpoint(), 0, order, 0), size - 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TopicTypeMinSize, ::testing::ValuesIn(TYPES), typeName);

/* A batching writer whose batches are limited by bytes alone (best effort,
 * maxSamples unlimited: the sample limit comes from the smallest size) is
 * created, and its samples arrive. */
TEST(TopicTypeMinSizeBatch, BatchLimitedByBytesAloneDelivers)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr);
    ASSERT_EQ(examples_MessageTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()), "Message"),
              DDS_RETCODE_OK);
    zephc::Topic *topic = participant->createTopic("Batched", "Message");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::BestEffort;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = 100;
    std::mutex lock;
    std::vector<uint32_t> counts;
    zephc::Reader *reader = participant->createReader(topic, qos, [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) {
            std::lock_guard<std::mutex> hold(lock);
            if (info.validData) counts.push_back(static_cast<const examples_Message *>(data)->count);
        });
    });
    ASSERT_NE(reader, nullptr);
    zephc::EndpointQos batched = qos;
    batched.batch.enabled = true;
    batched.batch.maxSamples = -1;
    batched.batch.maxDataBytes = 1024;
    batched.batch.maxFlushDelay = -1us;
    zephc::Writer *writer = participant->createWriter(topic, batched);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->waitForMatch(1, 10s));
    ASSERT_TRUE(reader->waitForMatch(1, 10s));
    examples_Message *m = examples_MessageTypeSupport_create_data();
    ASSERT_NE(m, nullptr);
    for (uint32_t k = 1; k <= 20; ++k) {
        m->id = (int32_t)(k % 4);
        m->count = k;
        snprintf(m->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "batched %u", k);
        ASSERT_TRUE(writer->write(m));
    }
    examples_MessageTypeSupport_delete_data(m);
    ASSERT_TRUE(writer->flush());
    EXPECT_TRUE(testsupport::pollUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return counts.size() == 20;
    }));
    std::lock_guard<std::mutex> hold(lock);
    /* Taken instance by instance: each number once. */
    std::sort(counts.begin(), counts.end());
    for (uint32_t k = 1; k <= counts.size(); ++k) EXPECT_EQ(counts[k - 1], k);
}

/* A keep-last writer of a type whose buffers are sized by the sample (a
 * bound far above the smallest size) writes a larger sample over a
 * smaller one of the same instance: the replaced sample's buffer does not
 * stand for the larger one's, and each arrives whole. */
TEST(TopicTypeMinSizeKeepLast, ALargerSampleReplacesASmallerOne)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr);
    ASSERT_EQ(examples_PerfSampleTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()), "PerfSample"),
              DDS_RETCODE_OK);
    zephc::Topic *topic = participant->createTopic("Growing", "PerfSample");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = 1;
    std::mutex lock;
    std::vector<uint32_t> lengths;
    zephc::Reader *reader = participant->createReader(topic, qos, [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) {
            std::lock_guard<std::mutex> hold(lock);
            if (info.validData) {
                lengths.push_back((uint32_t) static_cast<const examples_PerfSample *>(data)->payload.length);
            }
        });
    });
    zephc::Writer *writer = participant->createWriter(topic, qos);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->waitForMatch(1, 10s));
    ASSERT_TRUE(reader->waitForMatch(1, 10s));
    examples_PerfSample *s = examples_PerfSampleTypeSupport_create_data();
    ASSERT_NE(s, nullptr);
    const uint32_t sizes[] = {8, 4000, 16, 60000};
    for (uint32_t k = 0; k < 4; ++k) {
        s->seq = k;
        ASSERT_TRUE(DDS_UInt8Seq_set_length(&s->payload, (int32_t)sizes[k]));
        memset(s->payload.contiguous_buffer, 'a' + (int)k, sizes[k]);
        ASSERT_TRUE(writer->write(s)) << "payload of " << sizes[k];
        ASSERT_TRUE(testsupport::pollUntil([&] {
            std::lock_guard<std::mutex> hold(lock);
            return lengths.size() == k + 1;
        }));
    }
    examples_PerfSampleTypeSupport_delete_data(s);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(lengths, std::vector<uint32_t>(std::begin(sizes), std::end(sizes)));
}

} // namespace
} // namespace topictypeminsize_test
