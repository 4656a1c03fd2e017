/* The encapsulation a writer of the public API puts in its samples by the
 * type's extensibility, for a type described by a TypeCode and run through
 * the serialization interpreter (as generated types are): XCDR2 writes
 * PLAIN_CDR2 (0x0007) for a final type, DELIMITED_CDR2 (0x0009) for an
 * appendable one, PL_CDR2 (0x000B) for a mutable one; XCDR1 writes CDR_LE
 * (0x0001) for the first two and PL_CDR_LE (0x0003) for a mutable one. The
 * writer and the reader are of one participant, whose own endpoints match
 * as a peer's would and send their samples through the transports; the
 * reader takes every sample intact. */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/Poll.h"
#include "support/SampleTypeBuilder.h"
#include "support/TestDomain.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "zephc/KeylessTypePlugin.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;

// Runs three types that differ only in extensibility through one participant and checks which
// encapsulation id reaches the reader's deserialize. The fixture builds the interpreter programs
// and publishes them through a global pointer, from which the plug-in callbacks pick theirs by
// template index. Deserialize records the id under a lock, and the test swaps the recorded set out
// and compares it. The programs must exist before a type is registered and must outlive the
// participant, which keeps plain pointers to them.
struct Reading {
    int32_t seq;
    int32_t value;
};

// The position here is the type number used throughout: the template argument of readingPlugin,
// the digit in the registered name and the type of a test case. Reordering these entries would
// pair the expected ids with the wrong types.
constexpr ORXCdrExtensibilityKind EXTENSIBILITIES[] = {ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                       ORX_CDR_EXTENSIBILITY_MUTABLE};
constexpr int TYPE_COUNT = 3;

/* The programs of each type (by its index in EXTENSIBILITIES), and the
 * encapsulation ids its readers were handed: a plug-in record has no state
 * of its own to reach them through. */
struct ExtensibilityTypes {
    // Declared first and so destroyed last: the programs are deleted in the destructor body while
    // the builder that made their type codes still exists.
    sampletype::Builder builder;
    // Starts as nulls, so that after a make() that stopped early the destructor never reads an
    // unset pointer.
    ORXXCdrInterpreterPrograms *programs[TYPE_COUNT] = {};
    std::mutex lock;
    // Equal ids collapse, so twenty samples with one encapsulation leave one entry, and a single
    // odd sample adds a second.
    std::set<uint16_t> received[TYPE_COUNT];

    bool make()
    {
        for (int i = 0; i < TYPE_COUNT; ++i) {
            ORXCdrTypeCode *tc = builder.structType(
                "Reading", sizeof(Reading), EXTENSIBILITIES[i],
                {builder.member("seq", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Reading, seq)),
                 builder.member("value", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Reading, value))});
            ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
            programs[i] = ORXXCdrInterpreterPrograms_new(
                tc, &props,
                ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
                    ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                    ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE);
            if (programs[i] == nullptr) return false;
        }
        return true;
    }
    ~ExtensibilityTypes()
    {
        for (ORXXCdrInterpreterPrograms *p : programs) ORXXCdrInterpreterPrograms_delete(p);
    }
    void note(int type, uint16_t id)
    {
        std::lock_guard<std::mutex> hold(lock);
        received[type].insert(id);
    }
    // Empties the set as it reads it. Type 0 runs with XCDR2 and later with XCDR1; without the
    // swap 0x0007 would still be there when only 0x0001 is expected.
    std::set<uint16_t> taken(int type)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::set<uint16_t> out;
        out.swap(received[type]);
        return out;
    }
};
ExtensibilityTypes *g_extensibilityTypes = nullptr;

void *newReading() { return new Reading{}; }
void deleteReading(void *sample) { delete static_cast<Reading *>(sample); }

/* The keyless plug-in of type index I over the interpreted slots. */
template <int I>
PRESTypePlugin readingPlugin()
{
    PRESTypePlugin *made = zephc::newKeylessTypePlugin("Reading");
    // The record is copied by value before the original is deleted, so the slots replaced below
    // belong to this copy alone.
    PRESTypePlugin plugin = *made;
    zephc::deleteKeylessTypePlugin(made);
    plugin.endpointTypeName = nullptr;
    plugin.onParticipantAttached = [](void *, void *info, int32_t, void *, ORXCdrTypeCode *) -> void * {
        PRESTypePluginDefaultParticipantData *data =
            PRESTypePluginDefaultParticipantData_new(static_cast<const PRESTypePluginParticipantInfo *>(info));
        // Borrowed, not handed over: ExtensibilityTypes deletes the programs in its destructor.
        if (data != nullptr) data->programs = g_extensibilityTypes->programs[I];
        return data;
    };
    plugin.onEndpointAttached = [](void *participantData, void *info, int32_t, void *) -> void * {
        auto *data = static_cast<PRESTypePluginDefaultEndpointData *>(
            zephc::attachKeylessEndpoint(participantData, info, newReading, deleteReading, 0));
        if (data == nullptr) return nullptr;
        int32_t overflow = 0;
        // Computed only after the attach, because the interpreted call takes the endpoint data
        // itself as its argument.
        data->interpreter.serializedSampleMaxSize =
            PRESTypePlugin_interpretedGetSerializedSampleMaxSize(data, &overflow, 1, 7);
        return data;
    };
    plugin.copySample = [](void *, void *to, const void *from) -> int32_t {
        // A flat copy is enough because Reading holds two integers and no pointers.
        memcpy(to, from, sizeof(Reading));
        return 1;
    };
    plugin.serialize = PRESTypePlugin_interpretedSerialize;
    plugin.deserialize = [](PRESTypePluginEndpointData ed, void **sample, int32_t *drop, ORXCdrStream *stream,
                            int32_t withHeader, int32_t withSample, void *qos) -> int32_t {
        // Only a call that wants both header and sample, with at least two octets present, is
        // recorded.
        if (withHeader && withSample && stream->length >= 2) {
            const auto *at = reinterpret_cast<const uint8_t *>(stream->bufferStart);
            // The id is big-endian in the header whatever the byte order of the payload: octets 00
            // 09 give 0x0009. Reading through bufferStart leaves the stream unmoved for the
            // interpreted call that follows.
            g_extensibilityTypes->note(I, (uint16_t)((at[0] << 8) | at[1]));
        }
        return PRESTypePlugin_interpretedDeserializeWithAlloc(ed, sample, drop, stream, withHeader, withSample, qos);
    };
    plugin.getSerializedSampleMaxSize = [](void *ed, int32_t header, uint16_t id, uint32_t) -> uint32_t {
        return PRESTypePlugin_interpretedGetSerializedSampleMaxSize(ed, nullptr, header, id);
    };
    plugin.getSerializedSampleMinSize = PRESTypePlugin_interpretedGetSerializedSampleMinSize;
    plugin.getSerializedSampleSize = PRESTypePlugin_interpretedGetSerializedSampleSize;
    return plugin;
}

class ZephcExtensibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(types_.make());
        // Set before any type is registered, since the callbacks dereference it without a null
        // check.
        g_extensibilityTypes = &types_;
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr);
        // Written out rather than looped because the index is a template argument; entry i must be
        // readingPlugin<i>.
        const PRESTypePlugin plugins[TYPE_COUNT] = {readingPlugin<0>(), readingPlugin<1>(), readingPlugin<2>()};
        for (int i = 0; i < TYPE_COUNT; ++i) {
            ASSERT_TRUE(participant_->registerType("Reading" + std::to_string(i), plugins[i]));
        }
    }
    void TearDown() override
    {
        // The participant goes first, while the pointer and the programs its callbacks use are
        // still valid.
        participant_.reset();
        g_extensibilityTypes = nullptr;
    }

    ExtensibilityTypes types_;
    std::unique_ptr<zephc::Participant> participant_;
};

TEST_F(ZephcExtensibility, WritersChooseTheEncapsulationOfTheirRepresentationByExtensibility)
{
    struct Case {
        int type;
        zephc::DataRepresentation representation;
        uint16_t encapsulation;
    };
    const auto X1 = zephc::DataRepresentation::Xcdr1, X2 = zephc::DataRepresentation::Xcdr2;
    const Case cases[] = {{0, X2, 0x0007}, {1, X2, 0x0009}, {2, X2, 0x000B},
                          {0, X1, 0x0001}, {1, X1, 0x0001}, {2, X1, 0x0003}};
    constexpr int32_t SAMPLES = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.representation == X2 ? " xcdr2" : " xcdr1"));
        const std::string name = "Reading" + std::to_string(c.type) + (c.representation == X2 ? "x2" : "x1");
        zephc::Topic *topic = participant_->createTopic(name, "Reading" + std::to_string(c.type));
        ASSERT_NE(topic, nullptr);
        zephc::EndpointQos qos;
        // Keep-all, because the check below needs all twenty samples in order and a replaced one
        // would break the sequence.
        qos.history = zephc::HistoryKind::KeepAll;
        qos.dataRepresentation = {c.representation};
        zephc::Writer *writer = participant_->createWriter(topic, qos);
        zephc::Reader *reader = participant_->createReader(topic, qos);
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(writer->waitForMatch(1, 20s));
        (void)types_.taken(c.type);
        for (int32_t k = 1; k <= SAMPLES; ++k) {
            // The value follows from the number, so k = 5 is sent as {5, -15} and the reader can
            // verify it without a stored copy.
            const Reading r{k, -k * 3};
            ASSERT_TRUE(writer->write(&r));
        }
        int32_t next = 1;
        bool intact = true;
        EXPECT_TRUE(testsupport::pollUntil([&] {
            reader->take([&](const zephc::SampleInfo &info, const void *data) {
                if (!info.validData) return;
                const auto *r = static_cast<const Reading *>(data);
                // A mismatch sticks. As next advances regardless, a lost sample 4 makes 5 arrive
                // when 4 is expected, and those after it fail too.
                intact &= r->seq == next && r->value == -next * 3;
                ++next;
            });
            // next starts at 1, so it is 21 once twenty samples are taken; the failure text
            // subtracts one to give the count.
            return next > SAMPLES;
        })) << next - 1
            << " taken";
        EXPECT_TRUE(intact);
        // Compares whole sets, so no recorded id at all fails just as an additional one does.
        EXPECT_EQ(types_.taken(c.type), std::set<uint16_t>{c.encapsulation});
        EXPECT_TRUE(participant_->deleteWriter(writer));
        EXPECT_TRUE(participant_->deleteReader(reader));
        EXPECT_TRUE(participant_->deleteTopic(topic));
    }
}

} // namespace
