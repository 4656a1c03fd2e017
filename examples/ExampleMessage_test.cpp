/* The examples' Message as the engine declares it: plain CDR (the bytes of
 * the suite's hand-written Message plug-in too), read back in either representation
 * and byte order, a sample whose lengths do not fit refused; and through
 * one participant, its typed writer and reader: samples and a dispose
 * arrive by instance. */
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ExampleMessage.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct MessageSample {
    examples_Message *m = examples_MessageTypeSupport_create_data();
    MessageSample(int32_t id, uint32_t count, const char *text)
    {
        m->id = id;
        m->count = count;
        snprintf(m->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "%s", text);
    }
    ~MessageSample() { examples_MessageTypeSupport_delete_data(m); }
    MessageSample(const MessageSample &) = delete;
    MessageSample &operator=(const MessageSample &) = delete;
};

Bytes messageBytes(const examples_Message *m, DDS_DataRepresentationId_t representation)
{
    uint32_t length = 0;
    if (examples_MessageTypeSupport_serialize_data_to_cdr_buffer_ex(nullptr, &length, m, representation) !=
        DDS_RETCODE_OK) {
        return {};
    }
    Bytes bytes(length);
    if (examples_MessageTypeSupport_serialize_data_to_cdr_buffer_ex(reinterpret_cast<char *>(bytes.data()), &length, m,
                                                                    representation) != DDS_RETCODE_OK) {
        return {};
    }
    bytes.resize(length);
    return bytes;
}

/* What the hand-written plug-in wrote: header, id, count, the string. */
Bytes plainCdr(uint8_t encapsulation, int32_t id, uint32_t count, const std::string &text)
{
    Bytes b = {0, encapsulation, 0, 0};
    auto put = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
    };
    put((uint32_t)id);
    put(count);
    put((uint32_t)text.size() + 1);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

TEST(ExampleMessage, WritesThePlainCdrOfTheExamplesAndReadsItBack)
{
    const std::string longest(EXAMPLES_MESSAGE_TEXT_MAX, 'x');
    struct Case {
        int32_t id;
        uint32_t count;
        std::string text;
    };
    for (const Case &c : {Case{-7, 1, ""}, Case{0x01020304, 99, "hello 99"}, Case{3, 0xFFFFFFFFu, longest}}) {
        MessageSample sample(c.id, c.count, c.text.c_str());
        /* XCDR1 (CDR_LE) and XCDR2 (CDR2_LE): final, so the same body. */
        for (DDS_DataRepresentationId_t r : {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            const Bytes bytes = messageBytes(sample.m, r);
            const uint8_t encapsulation = r == DDS_XCDR_DATA_REPRESENTATION ? 1 : 7;
            const Bytes expected = plainCdr(encapsulation, c.id, c.count, c.text);
            EXPECT_EQ(bytes, expected) << c.text;
            MessageSample back(0, 0, "");
            ASSERT_EQ(examples_MessageTypeSupport_deserialize_data_from_cdr_buffer(
                          back.m, reinterpret_cast<const char *>(bytes.data()), (uint32_t)bytes.size()),
                      DDS_RETCODE_OK);
            EXPECT_EQ(back.m->id, c.id);
            EXPECT_EQ(back.m->count, c.count);
            EXPECT_STREQ(back.m->text, c.text.c_str());
        }
        /* A big-endian sender's bytes read the same. */
        Bytes big = plainCdr(0, 0, 0, c.text);
        const uint32_t fields[2] = {(uint32_t)c.id, c.count};
        for (int f = 0; f < 2; ++f) {
            for (int i = 0; i < 4; ++i) big[4 + 4 * f + i] = (uint8_t)(fields[f] >> (8 * (3 - i)));
        }
        const uint32_t n = (uint32_t)c.text.size() + 1;
        for (int i = 0; i < 4; ++i) big[12 + i] = (uint8_t)(n >> (8 * (3 - i)));
        MessageSample back(0, 0, "");
        ASSERT_EQ(examples_MessageTypeSupport_deserialize_data_from_cdr_buffer(
                      back.m, reinterpret_cast<const char *>(big.data()), (uint32_t)big.size()),
                  DDS_RETCODE_OK);
        EXPECT_EQ(back.m->id, c.id);
        EXPECT_EQ(back.m->count, c.count);
    }
}

TEST(ExampleMessage, RefusesLengthsThatDoNotFit)
{
    const Bytes whole = plainCdr(1, 1, 2, "abc");
    auto withLength = [&](uint32_t textLength) {
        Bytes b = whole;
        memcpy(&b[12], &textLength, 4);
        return b;
    };
    struct Case {
        const char *what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"header only", Bytes(whole.begin(), whole.begin() + 4)},
        {"cut in the count", Bytes(whole.begin(), whole.begin() + 10)},
        {"string longer than the bound", withLength(EXAMPLES_MESSAGE_TEXT_MAX + 2)},
        {"string past the end", withLength(40)},
        {"string length huge", withLength(0xFFFFFFF0u)},
    };
    for (const Case &c : cases) {
        MessageSample untouched(9, 9, "kept");
        EXPECT_NE(examples_MessageTypeSupport_deserialize_data_from_cdr_buffer(
                      untouched.m, reinterpret_cast<const char *>(c.bytes.data()), (uint32_t)c.bytes.size()),
                  DDS_RETCODE_OK)
            << c.what;
        EXPECT_NE(untouched.m->text, nullptr) << c.what << ": the sample keeps its text buffer";
    }
}

TEST(ExampleMessage, IsAKeyedTopicTypeNamedMessage)
{
    EXPECT_STREQ(examples_MessageTypeSupport_get_type_name(), "Message");
    EXPECT_EQ(examples_MessagePlugin_get_key_kind(), 2);
}

/* What the typed reader took: the last text and count per id, and the
 * disposed ids. */
struct Taken {
    std::mutex lock;
    std::map<int32_t, std::pair<uint32_t, std::string>> last;
    std::map<int32_t, bool> disposed;
};

void takeInto(zephc::Reader &reader, Taken *taken)
{
    examples_MessageDataReader *typed = examples_MessageDataReader_narrow(DDS_DataReader_of(&reader));
    examples_MessageSeq samples;
    DDS_SampleInfoSeq infos;
    if (typed == nullptr || !examples_MessageSeq_initialize(&samples) || !DDS_SampleInfoSeq_initialize(&infos)) {
        return;
    }
    while (examples_MessageDataReader_take(typed, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                           DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {
        std::lock_guard<std::mutex> hold(taken->lock);
        for (int32_t i = 0; i < examples_MessageSeq_get_length(&samples); ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            if (info->valid_data) {
                const examples_Message *m = examples_MessageSeq_get_reference(&samples, i);
                taken->last[m->id] = {m->count, m->text};
            } else if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
                /* An invalid sample's data is not the instance's: its
                 * handle is, the key hash (the big-endian id, zero padded). */
                const uint8_t *hash = info->instance_handle.keyHash;
                const int32_t id = (int32_t)((uint32_t)hash[0] << 24 | (uint32_t)hash[1] << 16 |
                                             (uint32_t)hash[2] << 8 | (uint32_t)hash[3]);
                bool padded = true;
                for (int b = 4; b < 16; ++b) padded = padded && hash[b] == 0;
                taken->disposed[id] = padded;
            }
        }
        EXPECT_EQ(examples_MessageDataReader_return_loan(typed, &samples, &infos), DDS_RETCODE_OK);
    }
    examples_MessageSeq_finalize(&samples);
    DDS_SampleInfoSeq_finalize(&infos);
}

TEST(ExampleMessage, TravelsThroughItsTypedWriterAndReader)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr);
    ASSERT_EQ(examples_MessageTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()), "Message"),
              DDS_RETCODE_OK);
    zephc::Topic *topic = participant->createTopic("TypedMessages", "Message");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos;
    Taken taken;
    zephc::Reader *reader = participant->createReader(topic, qos, [&taken](zephc::Reader &r) { takeInto(r, &taken); });
    zephc::Writer *writer = participant->createWriter(topic, qos);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    /* Both sides matched: a volatile writer's samples reach only a reader
     * that knows the writer. */
    ASSERT_TRUE(writer->waitForMatch(1, std::chrono::seconds(10)));
    ASSERT_TRUE(reader->waitForMatch(1, std::chrono::seconds(10)));
    examples_MessageDataWriter *typed = examples_MessageDataWriter_narrow(DDS_DataWriter_of(writer));
    ASSERT_NE(typed, nullptr);
    MessageSample sample(0, 0, "");
    for (int32_t id = 0; id < 3; ++id) {
        sample.m->id = id;
        sample.m->count = (uint32_t)(10 + id);
        snprintf(sample.m->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "text %d", id);
        ASSERT_EQ(examples_MessageDataWriter_write(typed, sample.m, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    }
    sample.m->id = 1;
    ASSERT_EQ(examples_MessageDataWriter_dispose(typed, sample.m, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    ASSERT_TRUE(testsupport::pollUntil([&] {
        std::lock_guard<std::mutex> hold(taken.lock);
        return taken.last.size() == 3 && taken.disposed.count(1) == 1;
    })) << taken.last.size() << " instances, " << taken.disposed.size() << " disposed";
    std::lock_guard<std::mutex> hold(taken.lock);
    for (int32_t id = 0; id < 3; ++id) {
        EXPECT_EQ(taken.last[id].first, (uint32_t)(10 + id));
        EXPECT_EQ(taken.last[id].second, "text " + std::to_string(id));
    }
    EXPECT_EQ(taken.disposed.size(), 1u) << "only the disposed instance";
    EXPECT_TRUE(taken.disposed[1]) << "its key hash zero padded";
    /* A null writer is refused (logged). */
    EXPECT_EQ(examples_MessageDataWriter_narrow(nullptr), nullptr);
}

} // namespace
