/* The data representation of the public API's writers and readers, on the
 * examples' Message type (final) in one participant, whose own endpoints
 * match as a peer's would and send their samples through the transports:
 * which writer/reader pairs match (the writer's first representation in
 * the reader's list) and the incompatible-QoS status of those that do not;
 * the encapsulation a writer of each representation puts in its samples,
 * as the reader's type plug-in receives them; the representations of
 * the announcements of manual matching; and the lists creation refuses. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ExampleTypes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "xcdr/stream/Stream.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using zephc::DataRepresentation;

/* The encapsulation ids the readers' plug-in was handed, over the
 * process: a plug-in record has no state of its own to keep them in. */
struct ReceivedEncapsulations {
    std::mutex lock;
    std::set<uint16_t> ids;

    void add(uint16_t id)
    {
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(id);
    }
    std::set<uint16_t> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::set<uint16_t> out;
        out.swap(ids);
        return out;
    }
};
ReceivedEncapsulations g_representationReceived;
PRESTypePluginDeserializeFunction g_representationInnerDeserialize = nullptr;

/* The examples' Message plug-in, which notes the encapsulation header of
 * each sample it deserializes. */
PRESTypePlugin recordingMessagePlugin()
{
    PRESTypePlugin plugin = examples::messagePlugin();
    g_representationInnerDeserialize = plugin.deserialize;
    plugin.deserialize = [](PRESTypePluginEndpointData ed, void **sample, int32_t *drop, ORXCdrStream *stream,
                            int32_t withHeader, int32_t withSample, void *qos) -> int32_t {
        if (withHeader && withSample && stream->length >= 2) {
            const auto *at = reinterpret_cast<const uint8_t *>(stream->bufferStart);
            g_representationReceived.add((uint16_t)((at[0] << 8) | at[1]));
        }
        return g_representationInnerDeserialize(ed, sample, drop, stream, withHeader, withSample, qos);
    };
    return plugin;
}

zephc::EndpointQos qosWith(const std::vector<DataRepresentation> &representations)
{
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    qos.dataRepresentation = representations;
    return qos;
}

std::string namesOf(const std::vector<DataRepresentation> &list)
{
    if (list.empty()) return "default";
    std::string text;
    for (const DataRepresentation r : list) text += r == DataRepresentation::Xcdr2 ? "2" : "1";
    return "xcdr" + text;
}

class ZephcDataRepresentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr);
        ASSERT_TRUE(participant_->registerType("Message", recordingMessagePlugin()));
        topic_ = participant_->createTopic("Representations", "Message");
        ASSERT_NE(topic_, nullptr);
    }
    void TearDown() override { participant_.reset(); }

    std::unique_ptr<zephc::Participant> participant_;
    zephc::Topic *topic_ = nullptr;
};

struct RepresentationPair {
    std::vector<DataRepresentation> writer;
    std::vector<DataRepresentation> reader;
    bool match;
};

/* Matched pairs match both ways; the others match neither way, and both
 * report the data representation (23) as the incompatible policy. */
TEST_F(ZephcDataRepresentation, PairsMatchWhenTheWritersRepresentationIsInTheReadersList)
{
    const auto X1 = DataRepresentation::Xcdr1, X2 = DataRepresentation::Xcdr2;
    const RepresentationPair pairs[] = {
        {{}, {}, true},         {{X1}, {}, true},       {{}, {X1}, true},        {{X2}, {X2}, true},
        {{X2}, {X1, X2}, true}, {{X1}, {X2, X1}, true}, {{X2}, {}, false},       {{X2}, {X1}, false},
        {{}, {X2}, false},      {{X1}, {X2}, false},    {{X2, X1}, {X1}, false}, {{X1, X2}, {X2}, false},
    };
    for (const RepresentationPair &pair : pairs) {
        SCOPED_TRACE("writer " + namesOf(pair.writer) + ", reader " + namesOf(pair.reader));
        zephc::Writer *writer = participant_->createWriter(topic_, qosWith(pair.writer));
        zephc::Reader *reader = participant_->createReader(topic_, qosWith(pair.reader));
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        if (pair.match) {
            EXPECT_TRUE(writer->waitForMatch(1, 20s));
            EXPECT_TRUE(reader->waitForMatch(1, 20s));
            EXPECT_EQ(writer->offeredIncompatibleQos().total, 0);
            EXPECT_EQ(reader->requestedIncompatibleQos().total, 0);
        } else {
            EXPECT_TRUE(testsupport::pollUntil([&] {
                return writer->offeredIncompatibleQos().total >= 1 && reader->requestedIncompatibleQos().total >= 1;
            }));
            EXPECT_EQ(writer->offeredIncompatibleQos().lastPolicyId, 23);
            EXPECT_EQ(reader->requestedIncompatibleQos().lastPolicyId, 23);
            EXPECT_EQ(writer->publicationMatched().current, 0);
            EXPECT_EQ(reader->subscriptionMatched().current, 0);
        }
        EXPECT_TRUE(participant_->deleteWriter(writer));
        EXPECT_TRUE(participant_->deleteReader(reader));
    }
}

/* A writer of XCDR1 (the default) writes CDR_LE (0x0001), one of XCDR2
 * PLAIN_CDR2 little-endian (0x0007) for this final type; a reader that
 * accepts its representation (both, or XCDR2 alone) takes every sample,
 * intact and in order, and the unregister, which disposes with
 * autodispose on. */
TEST_F(ZephcDataRepresentation, WritersPutTheirRepresentationsEncapsulationInEverySample)
{
    struct Case {
        std::vector<DataRepresentation> writer;
        std::vector<DataRepresentation> reader;
        uint16_t encapsulation;
    };
    constexpr uint32_t SAMPLES = 50;
    const auto X1 = DataRepresentation::Xcdr1, X2 = DataRepresentation::Xcdr2;
    for (const Case &c : {Case{{}, {X1, X2}, 0x0001}, Case{{X2}, {X1, X2}, 0x0007}, Case{{X2}, {X2}, 0x0007}}) {
        SCOPED_TRACE("writer " + namesOf(c.writer) + ", reader " + namesOf(c.reader));
        (void)g_representationReceived.taken();
        zephc::Writer *writer = participant_->createWriter(topic_, qosWith(c.writer));
        zephc::Reader *reader = participant_->createReader(topic_, qosWith(c.reader));
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(writer->waitForMatch(1, 20s));
        examples::Message m;
        for (uint32_t k = 1; k <= SAMPLES; ++k) {
            m.id = 7;
            m.count = k;
            snprintf(m.text, sizeof(m.text), "sample %u", k);
            ASSERT_TRUE(writer->write(&m));
        }
        ASSERT_TRUE(writer->unregister(&m));
        uint32_t next = 1;
        bool intact = true, disposed = false;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            reader->take([&](const zephc::SampleInfo &info, const void *data) {
                if (!info.validData) {
                    disposed |= info.instanceState == zephc::InstanceState::Disposed;
                    return;
                }
                const auto *got = static_cast<const examples::Message *>(data);
                char text[sizeof(got->text)];
                snprintf(text, sizeof(text), "sample %u", next);
                intact &= got->id == 7 && got->count == next && strcmp(got->text, text) == 0;
                ++next;
            });
            return next > SAMPLES && disposed;
        })) << next - 1
            << " samples taken";
        EXPECT_TRUE(intact);
        EXPECT_EQ(g_representationReceived.taken(), std::set<uint16_t>{c.encapsulation});
        EXPECT_TRUE(participant_->deleteWriter(writer));
        EXPECT_TRUE(participant_->deleteReader(reader));
    }
}

/* Matched by hand, the announcements carry the representations: an
 * XCDR2 writer and reader of two participants match and exchange a
 * sample in PLAIN_CDR2; the XCDR2 writer and a reader of XCDR1 do not. */
TEST_F(ZephcDataRepresentation, ManualAnnouncementsCarryTheRepresentations)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    auto other = zephc::Participant::create(options);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->registerType("Message", recordingMessagePlugin()));
    zephc::Topic *topic = other->createTopic("Representations", "Message");
    ASSERT_NE(topic, nullptr);
    const zephc::EndpointQos xcdr2 = qosWith({DataRepresentation::Xcdr2});
    zephc::Writer *writer = other->createWriter(topic, xcdr2);
    zephc::Reader *reader = participant_->createReader(topic_, xcdr2);
    zephc::Reader *xcdr1Reader = participant_->createReader(topic_, qosWith({}));
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(xcdr1Reader, nullptr);
    EXPECT_EQ(writer->announcement().dataRepresentation, std::vector<DataRepresentation>{DataRepresentation::Xcdr2});
    ASSERT_TRUE(participant_->assertRemote(writer->announcement()));
    ASSERT_TRUE(other->assertRemote(reader->announcement()));
    ASSERT_TRUE(other->assertRemote(xcdr1Reader->announcement()));
    ASSERT_TRUE(writer->waitForMatch(1, 20s));
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return writer->offeredIncompatibleQos().total >= 1 && xcdr1Reader->requestedIncompatibleQos().total >= 1;
    }));
    EXPECT_EQ(writer->publicationMatched().current, 1);
    (void)g_representationReceived.taken();
    examples::Message m;
    m.id = 1;
    m.count = 1;
    ASSERT_TRUE(writer->write(&m));
    int32_t taken = 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        taken += reader->take([](const zephc::SampleInfo &, const void *) {});
        return taken >= 1;
    }));
    EXPECT_EQ(g_representationReceived.taken(), std::set<uint16_t>{0x0007});
}

/* A representation listed twice fails creation (logged), for either
 * kind of endpoint. */
TEST_F(ZephcDataRepresentation, ARepresentationListedTwiceFailsCreation)
{
    const zephc::EndpointQos twice =
        qosWith({DataRepresentation::Xcdr2, DataRepresentation::Xcdr1, DataRepresentation::Xcdr2});
    EXPECT_EQ(participant_->createWriter(topic_, twice), nullptr);
    EXPECT_EQ(participant_->createReader(topic_, twice), nullptr);
}

} // namespace
