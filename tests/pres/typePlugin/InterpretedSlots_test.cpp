/* The slot forms of the interpreted operations over the default endpoint
 * data: round trips in every plain encapsulation, keys read out of a
 * serialized sample, skip, sizes and key hashes. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/LogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace interpreted_slots_test {

namespace {

// id and code form the key and value does not, so a filled value after a key operation would show
// that it read too much.
struct Keyed {
    int32_t id;
    int16_t code;
    double value;
};

// The objects build on each other: the participant data carries the program set and the endpoint
// data is made from the participant. SetUp creates them in that order and TearDown deletes them in
// reverse.
class InterpretedSlotsTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ORXCdrTypeCode *tc = builder_.structType(
            "Keyed", sizeof(Keyed), ORX_CDR_EXTENSIBILITY_APPENDABLE,
            {builder_.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Keyed, id)).key(),
             builder_.member("code", sampletype::Builder::prim(ORX_CDR_TK_SHORT), offsetof(Keyed, code)).key(),
             builder_.member("value", sampletype::Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(Keyed, value))});
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        // Key-only programs are asked for as well, since the tests extract, serialize and hash the
        // key apart from the sample.
        props.wantKeyOnly = 1;
        programs_ = ORXXCdrInterpreterPrograms_new(
            tc, &props,
            ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
                ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE |
                ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE | ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY);
        ASSERT_NE(programs_, nullptr);
        participant_ = PRESTypePluginDefaultParticipantData_new(nullptr);
        ASSERT_NE(participant_, nullptr);
        // Has to be set before the endpoint data is made, which takes its programs from the
        // participant at creation. The padding test relies on the same order when it swaps them
        // for a moment.
        participant_->programs = programs_;
        PRESTypePluginEndpointInfo info = {};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
        data_ =
            PRESTypePluginDefaultEndpointData_new(participant_, &info, createSample, deleteSample, nullptr, nullptr);
        ASSERT_NE(data_, nullptr);
        int32_t overflow = 1;
        // Filled in afterwards because the size operation itself needs the finished endpoint data.
        // overflow starts at 1, so the 0 checked below must come from the call.
        data_->interpreter.serializedSampleMaxSize =
            PRESTypePlugin_interpretedGetSerializedSampleMaxSize(data_, &overflow, 1, 7);
        EXPECT_EQ(overflow, 0);
    }
    void TearDown() override
    {
        PRESTypePluginDefaultEndpointData_delete(data_);
        PRESTypePluginDefaultParticipantData_delete(participant_);
        ORXXCdrInterpreterPrograms_delete(programs_);
        ModuleLogFixture::TearDown();
    }
    // The braces zero the members. deleteSample casts back to Keyed, so it may only be given
    // samples made here.
    static void *createSample() { return new Keyed{}; }
    static void deleteSample(void *sample) { delete (Keyed *)sample; }

    sampletype::Builder builder_;
    ORXXCdrInterpreterPrograms *programs_ = nullptr;
    PRESTypePluginDefaultParticipantData *participant_ = nullptr;
    PRESTypePluginDefaultEndpointData *data_ = nullptr;
};

// One buffer is written and then read three times, by deserialize, key extraction and skip.
// Initializing the stream anew before each read puts the cursor back on the header.
TEST_F(InterpretedSlotsTest, RoundTripKeyExtractionAndSkipInEveryPlainEncapsulation)
{
    /* The operations a type installs directly fit the record's slots. */
    PRESTypePlugin record{};
    record.serialize = PRESTypePlugin_interpretedSerialize;
    record.serializeKey = PRESTypePlugin_interpretedSerializeKey;
    record.deserialize = PRESTypePlugin_interpretedDeserializeWithAlloc;
    record.serializedSampleToKey = PRESTypePlugin_interpretedSerializedSampleToKey;
    record.instanceToKeyHash = PRESTypePlugin_interpretedInstanceToKeyHash;
    record.getSerializedSampleMinSize = PRESTypePlugin_interpretedGetSerializedSampleMinSize;
    record.getSerializedSampleSize = PRESTypePlugin_interpretedGetSerializedSampleSize;
    const Keyed sample = {0x2A, 7, 2.5};
    for (uint16_t id : {(uint16_t)0, (uint16_t)1, (uint16_t)6, (uint16_t)7}) {
        std::vector<char> buffer(64, 0);
        ORXCdrStream out;
        ORXXCdrStream_initWithBuffer(&out, buffer.data(), (uint32_t)buffer.size());
        ASSERT_EQ(record.serialize(data_, &sample, &out, 1, id, 1, nullptr), 1) << id;
        // Includes the 4 header bytes, as the size operations below are asked for the header too.
        const uint32_t written = (uint32_t)(out.cursor - buffer.data());
        EXPECT_EQ(written, record.getSerializedSampleSize(data_, 1, id, 0, &sample)) << id;
        EXPECT_LE(record.getSerializedSampleMinSize(data_, 1, id, 0), written) << id;
        /* Appendable: CDR keeps its id, CDR2 writes the delimited one. */
        const uint16_t expectedId = id >= 6 ? (uint16_t)(id + 2) : id;
        EXPECT_EQ(((uint8_t)buffer[0] << 8) | (uint8_t)buffer[1], expectedId) << id;

        Keyed back = {};
        // The slot takes the address of a sample pointer. It points at an existing sample here,
        // and the result is expected in that sample.
        void *backPointer = &back;
        ORXCdrStream in;
        ORXXCdrStream_initWithBuffer(&in, buffer.data(), written);
        ASSERT_EQ(record.deserialize(data_, &backPointer, nullptr, &in, 1, 1, nullptr), 1) << id;
        EXPECT_EQ(back.id, sample.id);
        EXPECT_EQ(back.code, sample.code);
        EXPECT_EQ(back.value, sample.value);

        Keyed key = {};
        ORXXCdrStream_initWithBuffer(&in, buffer.data(), written);
        ASSERT_EQ(record.serializedSampleToKey(data_, &key, &in, 1, 1, nullptr), 1) << id;
        EXPECT_EQ(key.id, sample.id) << id;
        EXPECT_EQ(key.code, sample.code) << id;
        EXPECT_EQ(key.value, 0.0) << id;                               /* only the key fields are read */
        EXPECT_EQ(data_->interpreter.programContext.program, nullptr); /* released */

        ORXXCdrStream_initWithBuffer(&in, buffer.data(), written);
        ASSERT_EQ(PRESTypePlugin_interpretedSkip(data_, &in, 1, 1, nullptr), 1) << id;
        EXPECT_EQ((uint32_t)(in.cursor - buffer.data()), written) << id;
    }
}

// The captured log is not cleared between the steps: it is shown to be empty after the first, so
// the line found later must come from the second.
TEST_F(InterpretedSlotsTest, SerializedSampleToKeyFailures)
{
    /* Too short for a header: no log line. */
    char two[2] = {0, 1};
    ORXCdrStream in;
    ORXXCdrStream_initWithBuffer(&in, two, sizeof(two));
    Keyed key = {};
    EXPECT_EQ(PRESTypePlugin_interpretedSerializedSampleToKey(data_, &key, &in, 1, 1, nullptr), 0);
    EXPECT_TRUE(logtest::loggedLines().empty()) << logtest::allLogged();
    /* An encapsulation without a program. */
    char header[8] = {0, 0x20, 0, 0, 1, 2, 3, 4};
    ORXXCdrStream_initWithBuffer(&in, header, sizeof(header));
    EXPECT_EQ(PRESTypePlugin_interpretedSerializedSampleToKey(data_, &key, &in, 1, 1, nullptr), 0);
    EXPECT_TRUE(logtest::logged("There is no serialize to key program for the sample encapsulation"))
        << logtest::allLogged();
    /* No endpoint data. */
    EXPECT_EQ(PRESTypePlugin_interpretedSerializedSampleToKey(nullptr, &key, &in, 1, 1, nullptr), 0);
    EXPECT_EQ(PRESTypePlugin_interpretedSerialize(nullptr, &key, &in, 1, 1, 1, nullptr), 0);
}

// The key of 4 + 2 bytes fits the 16-byte hash, so the hash is the big-endian key itself, filled
// up with zeros, and not a digest. value is set to 9.0 and must have no influence.
TEST_F(InterpretedSlotsTest, KeyHashThroughTheEndpointStream)
{
    int32_t overflow = 1;
    const uint32_t keyMax = PRESTypePlugin_interpretedGetSerializedKeyMaxSizeForKeyhash(data_, &overflow, 7);
    EXPECT_EQ(keyMax, 6u); /* a 4-byte and a 2-byte key member, big-endian */
    EXPECT_EQ(overflow, 0);
    EXPECT_GE(PRESTypePlugin_interpretedGetSerializedKeyMaxSize(data_, nullptr, 0, 1), 6u);
    // The stream the key is serialized into belongs to the endpoint data and must exist before the
    // hash is asked for, with room for the largest key.
    ASSERT_EQ(PRESTypePluginDefaultEndpointData_createMD5Stream(data_, keyMax, keyMax), 1);
    const Keyed sample = {0x2A, 7, 9.0};
    MIGRtpsKeyHash hash = {};
    ASSERT_EQ(PRESTypePlugin_interpretedInstanceToKeyHash(data_, &hash, &sample, 7), 1);
    // id 0x2A takes four bytes and code 7 two, both big-endian although id 7 was passed. The ten
    // bytes not listed are zero by the initialization, and the comparison covers them.
    const uint8_t expected[16] = {0, 0, 0, 0x2A, 0, 7};
    EXPECT_EQ(memcmp(hash.value, expected, 16), 0);
    EXPECT_EQ(hash.length, 16u);

    std::vector<char> buffer(16, 0x55);
    ORXCdrStream out;
    ORXXCdrStream_initWithBuffer(&out, buffer.data(), (uint32_t)buffer.size());
    ASSERT_EQ(PRESTypePlugin_interpretedSerializeKeyForKeyhash(data_, &sample, &out, 7), 1);
    // Six bytes from the very start of the buffer: a key written for hashing has no encapsulation
    // header.
    EXPECT_EQ(out.cursor - buffer.data(), 6);
    EXPECT_EQ(memcmp(buffer.data(), expected, 6), 0);
}

/* A payload that ends off a 4-byte boundary: the stream's finish pads it
 * and records the padding count in the options the plug-in wrote as 0. */
TEST_F(InterpretedSlotsTest, PaddingCountInTheEncapsulationOptions)
{
    // 4 + 1 bytes give a payload of 5, three short of the next multiple of 4.
    struct Short {
        int32_t a;
        uint8_t b;
    };
    ORXCdrTypeCode *tc =
        builder_.structType("Short", sizeof(Short), ORX_CDR_EXTENSIBILITY_FINAL,
                            {builder_.member("a", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Short, a)),
                             builder_.member("b", sampletype::Builder::prim(ORX_CDR_TK_OCTET), offsetof(Short, b))});
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *set =
        ORXXCdrInterpreterPrograms_new(tc, &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
    ASSERT_NE(set, nullptr);
    PRESTypePluginEndpointInfo info = {};
    info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
    // The endpoint data takes the program set present at its creation, so the participant lends
    // this one just for the call. It is put back right after, and data goes on using the set for
    // Short.
    participant_->programs = set;
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(participant_, &info, nullptr, nullptr, nullptr, nullptr);
    participant_->programs = programs_;
    ASSERT_NE(data, nullptr);
    const Short sample = {0x01020304, 0xAB};
    for (uint16_t id : {(uint16_t)1, (uint16_t)7}) {
        // The nonzero fill shows that the zeros found later in the options and the padding were
        // really written.
        std::vector<char> buffer(32, 0x5A);
        ORXCdrStream out;
        ORXXCdrStream_initWithBuffer(&out, buffer.data(), (uint32_t)buffer.size());
        ASSERT_EQ(PRESTypePlugin_interpretedSerialize(data, &sample, &out, 1, id, 1, nullptr), 1);
        EXPECT_EQ(buffer[2], 0);
        EXPECT_EQ(buffer[3], 0); /* the plug-in writes no options */
        uint8_t padding = 0xFF;
        // Header and payload take 4 + 5 = 9 bytes. finish adds 3 to reach 12 and stores that count
        // in the last option byte, buffer[3], so it must run after the sample is complete.
        ASSERT_EQ(ORXXCdrStream_finish(&out, &padding, 1), 1);
        EXPECT_EQ(padding, 3) << id;
        EXPECT_EQ(out.cursor - buffer.data(), 12) << id;
        // Header with the id and the count 3, then a in little-endian, b, and the three padding
        // bytes. Both ids give the same bytes but for the id, as a final type keeps it unchanged.
        const char expected[12] = {0, (char)id, 0, 3, 4, 3, 2, 1, (char)0xAB, 0, 0, 0};
        EXPECT_EQ(memcmp(buffer.data(), expected, sizeof(expected)), 0) << id;
        Short back = {};
        ORXCdrStream in;
        ORXXCdrStream_initWithBuffer(&in, buffer.data(), 12);
        ASSERT_EQ(PRESTypePlugin_interpretedDeserialize(data, &back, &in, 1, 1, nullptr), 1);
        EXPECT_EQ(back.a, sample.a);
        EXPECT_EQ(back.b, sample.b);
        // The reader keeps the options it found in the header, and the padding after b does not
        // keep the sample from being read.
        EXPECT_EQ(in.encapsulationOptions, 3);
    }
    // The fixture does not know these two. The endpoint data goes first because it still refers to
    // the set.
    PRESTypePluginDefaultEndpointData_delete(data);
    ORXXCdrInterpreterPrograms_delete(set);
}

} // namespace

} // namespace interpreted_slots_test
