/* The type plug-in functions of the generated types (zephc/DdsTypePlugin.h)
 * on the fixture type of every member kind: samples created, copied and
 * destroyed, serialized and read back in XCDR and XCDR2, exact and short
 * buffers, the capped maximum size, the shared program sets, the key forms
 * of the same TypeCode, the native encapsulation ids and the text of every
 * member kind. Run under ASan and LeakSanitizer. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/AllocFailureWalk.h"
#include "support/GeneratedFixtureType.h"
#include "support/LogCapture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace {

// The flags are, in order, pointers, optional members and memory. Creation with this set allocates
// note, extra, ref and parent, which newFilledFixture writes through.
const TypeAllocationParams kPluginWithOptionals = {1, 1, 1};

/* A fixture sample with a value in every member, optional members present. */
ZephTest_Fixture *newFilledFixture()
{
    ZephTest_Fixture *x = ZephTest_FixturePluginSupport_create_data_w_params(&kPluginWithOptionals);
    if (x == nullptr) {
        return nullptr;
    }
    // The nested records get the different counts 3, 4, 5, 6 and 7, so that a copy or a read that
    // confuses two of them cannot pass unnoticed.
    x->id = 11;
    x->flag = 1;
    // This member is not serialized. The value 99 is there so that the tests can see it is not
    // carried: a sample read back, and the text, show 0.
    x->scratch = 99;
    x->color = ZephTest_BLUE;
    x->guid[15] = 0xAB;
    // Fixed arrays inside the sample are written in place with strcpy, while string members hold a
    // pointer and go through DDS_String_replace.
    strcpy(x->name, "eight");
    DDS_String_replace(&x->text, "text");
    DDS_String_replace(&x->note, "note");
    x->inner.count = 3;
    DDS_String_replace(&x->inner.label, "in");
    x->extra->count = 4;
    x->ref->count = 5;
    x->parent->count = 6;
    ZephTest_InnerSeq_set_length(&x->items, 1);
    ZephTest_InnerSeq_get_reference(&x->items, 0)->count = 7;
    DDS_UInt8Seq_set_length(&x->octets, 2);
    // Only some elements are set in each sequence and the others keep their initial value, so the
    // text test expects [0, 9], [-1, 0], ["", "w"] and [0, 0, 7].
    x->octets.contiguous_buffer[1] = 9;
    DDS_LongSeq_set_length(&x->longs, 2);
    x->longs.contiguous_buffer[0] = -1;
    DDS_StringSeq_set_length(&x->words, 2);
    DDS_String_replace(&x->words.contiguous_buffer[1], "w");
    DDS_UInt8Seq_set_length(&x->bytes, 3);
    x->bytes.contiguous_buffer[2] = 7;
    // The discriminator decides which branch is live: 2 selects text here, and 3 selects inner in
    // CopiesCreatesAndDestroys. It has to agree with the branch written next.
    x->choice._d = 2;
    DDS_String_replace(&x->choice._u.text, "branch");
    strcpy(x->label, "lab");
    return x;
}

// Serializes in two passes: a null buffer only measures, then a buffer of that size is filled. A
// failure in either pass gives an empty vector, so callers must check for that before they read
// the header.
std::vector<char> serialized(const ZephTest_Fixture *x, DDS_DataRepresentationId_t representation)
{
    uint32_t size = 0;
    if (!ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(nullptr, &size, x, representation)) {
        return {};
    }
    std::vector<char> bytes(size);
    if (!ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(bytes.data(), &size, x, representation)) {
        return {};
    }
    // The second pass stores the length it wrote in size, and the vector is cut to it, so the
    // comparisons see only bytes that were written.
    bytes.resize(size);
    return bytes;
}

// Compares member by member and leaves out scratch, which does not travel. A fatal assertion in
// here ends this helper but not the test that called it.
void expectSameFixture(const ZephTest_Fixture &y, const ZephTest_Fixture &x)
{
    EXPECT_EQ(y.id, x.id);
    EXPECT_EQ(y.flag, x.flag);
    EXPECT_EQ(y.color, x.color);
    EXPECT_EQ(0, memcmp(y.guid, x.guid, sizeof(x.guid)));
    EXPECT_STREQ(y.name, x.name);
    EXPECT_STREQ(y.text, x.text);
    ASSERT_NE(y.note, nullptr);
    EXPECT_STREQ(y.note, x.note);
    EXPECT_EQ(y.inner.count, x.inner.count);
    EXPECT_STREQ(y.inner.label, x.inner.label);
    // Fatal, because the next line reads through the pointer, and an optional member lost on the
    // way would be null.
    ASSERT_NE(y.extra, nullptr);
    EXPECT_EQ(y.extra->count, x.extra->count);
    EXPECT_EQ(y.ref->count, x.ref->count);
    EXPECT_EQ(y.parent->count, x.parent->count);
    ASSERT_EQ(y.items.length, 1u);
    // The accessor wants a sequence that is not const; the cast is only for reading an element.
    EXPECT_EQ(ZephTest_InnerSeq_get_reference(const_cast<ZephTest_InnerSeq *>(&y.items), 0)->count, 7);
    ASSERT_EQ(y.octets.length, 2u);
    EXPECT_EQ(y.octets.contiguous_buffer[1], 9);
    ASSERT_EQ(y.longs.length, 2u);
    EXPECT_EQ(y.longs.contiguous_buffer[0], -1);
    ASSERT_EQ(y.words.length, 2u);
    EXPECT_STREQ(y.words.contiguous_buffer[1], "w");
    ASSERT_EQ(y.bytes.length, 3u);
    EXPECT_EQ(y.bytes.contiguous_buffer[2], 7);
    EXPECT_EQ(y.choice._d, 2);
    EXPECT_STREQ(y.choice._u.text, "branch");
    EXPECT_STREQ(y.label, x.label);
}

// The two id bytes are read high byte first whatever the byte order of the data after them, so {0,
// 1} gives 1. The casts to unsigned keep a byte above 0x7F from being widened as a negative
// number.
uint16_t headerId(const std::vector<char> &bytes) { return (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]); }

TEST(GeneratedPlugin, FixtureRoundTripsInBothRepresentations)
{
    ZephTest_Fixture *x = newFilledFixture();
    ASSERT_NE(x, nullptr);
    // Pairs a requested representation with the id expected in the first two bytes; for this type
    // the automatic choice gives the same id as XCDR.
    struct Case {
        DDS_DataRepresentationId_t representation;
        uint16_t header;
    };
    /* The fixture is appendable: XCDR2 writes the delimited id. */
    for (const Case &c : {Case{DDS_XCDR_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR_LE},
                          Case{DDS_XCDR2_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE},
                          Case{DDS_AUTO_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR_LE}}) {
        SCOPED_TRACE(c.representation);
        uint32_t measured = 0;
        ASSERT_EQ(ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(nullptr, &measured, x, c.representation), 1);
        const std::vector<char> bytes = serialized(x, c.representation);
        ASSERT_EQ(bytes.size(), measured) << "the size query is exact";
        EXPECT_EQ(headerId(bytes), c.header);

        // One byte less than measured must fail. Together with the equality above this shows that
        // the measured size is the smallest that works, not an estimate with room to spare.
        std::vector<char> shortBuffer(measured - 1);
        uint32_t length = measured - 1;
        EXPECT_EQ(ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(shortBuffer.data(), &length, x, c.representation),
                  0);
        EXPECT_LT(length, measured) << "the position reached";

        // Made without the optional members, so reading has to allocate note and extra itself
        // before it can fill them.
        ZephTest_Fixture *y = ZephTest_FixturePluginSupport_create_data();
        ASSERT_NE(y, nullptr);
        ASSERT_EQ(ZephTest_FixturePlugin_deserialize_from_cdr_buffer(y, bytes.data(), (uint32_t)bytes.size()), 1);
        expectSameFixture(*y, *x);
        EXPECT_EQ(y->scratch, 0) << "not serialized";
        // The same target is read into again, so a failed read meets a sample that already owns
        // strings and records. Destroying it afterwards must still release everything once.
        EXPECT_EQ(ZephTest_FixturePlugin_deserialize_from_cdr_buffer(y, bytes.data(), (uint32_t)bytes.size() - 1), 0)
            << "cut short";
        ZephTest_FixturePluginSupport_destroy_data(y);
    }
    ZephTest_FixturePluginSupport_destroy_data(x);
}

TEST(GeneratedPlugin, CopiesCreatesAndDestroys)
{
    ZephTest_Fixture *x = newFilledFixture();
    ASSERT_NE(x, nullptr);
    ZephTest_Fixture *y = ZephTest_FixturePluginSupport_create_data_w_params(&kPluginWithOptionals);
    ZephTest_Fixture *z = ZephTest_FixturePluginSupport_create_data_w_params(&kPluginWithOptionals);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(ZephTest_FixturePluginSupport_copy_data(y, x), 1);
    // Copies through the second route, the plug-in function, which gets by here without endpoint
    // data. Both routes must give the same result.
    ASSERT_EQ(ZephTest_FixturePlugin_copy_sample(nullptr, z, x), 1);
    expectSameFixture(*y, *x);
    expectSameFixture(*z, *x);
    // The bytes also cover serialized members that expectSameFixture does not compare, such as the
    // sequence few.
    EXPECT_EQ(serialized(y, DDS_XCDR2_DATA_REPRESENTATION), serialized(x, DDS_XCDR2_DATA_REPRESENTATION));
    // A null on either side makes the copy return 0 without touching the other sample.
    EXPECT_EQ(ZephTest_FixturePluginSupport_copy_data(nullptr, x), 0);
    EXPECT_EQ(ZephTest_FixturePlugin_copy_sample(nullptr, y, nullptr), 0);
    // Three samples made alike are released by three different functions, and each must free the
    // optional members and the pointers as well. The null calls after them must do nothing.
    ZephTest_FixturePluginSupport_destroy_data_w_params(y, &DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT);
    ZephTest_FixturePluginSupport_destroy_data_ex(z, 1);
    ZephTest_FixturePluginSupport_destroy_data(x);
    ZephTest_FixturePluginSupport_destroy_data(nullptr);
    ZephTest_FixturePluginSupport_destroy_data_w_params(nullptr, nullptr);

    /* The pointer alias is allocated only with allocate_pointers; the
     * optional members keep the family's default (absent). */
    ZephTest_Fixture *without = ZephTest_FixturePluginSupport_create_data_ex(0);
    ZephTest_Fixture *with = ZephTest_FixturePluginSupport_create_data();
    ASSERT_NE(without, nullptr);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(without->ref, nullptr);
    ASSERT_NE(with->ref, nullptr);
    EXPECT_EQ(with->ref->count, 0);
    EXPECT_EQ(with->note, nullptr);
    EXPECT_EQ(with->extra, nullptr);
    // The flag repeats the one used at creation: this sample was made without pointers, so it is
    // released without them.
    ZephTest_FixturePluginSupport_destroy_data_ex(without, 0);
    ZephTest_FixturePluginSupport_destroy_data(with);

    /* The other kinds: a union, a string alias. */
    ZephTest_Choice *c = ZephTest_ChoicePluginSupport_create_data();
    ZephTest_Choice *d = ZephTest_ChoicePluginSupport_create_data();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    c->_d = 3;
    c->_u.inner.count = 8;
    DDS_String_replace(&c->_u.inner.label, "u");
    uint32_t n = 0;
    ASSERT_EQ(ZephTest_ChoicePlugin_serialize_to_cdr_buffer(nullptr, &n, c), 1);
    std::vector<char> bytes(n);
    ASSERT_EQ(ZephTest_ChoicePlugin_serialize_to_cdr_buffer(bytes.data(), &n, c), 1);
    // n now holds the length written by the second pass, which is what the reader is given as the
    // size of the data.
    ASSERT_EQ(ZephTest_ChoicePlugin_deserialize_from_cdr_buffer(d, bytes.data(), n), 1);
    EXPECT_EQ(d->_d, 3);
    EXPECT_EQ(d->_u.inner.count, 8);
    EXPECT_STREQ(d->_u.inner.label, "u");
    ZephTest_ChoicePluginSupport_destroy_data(c);
    ZephTest_ChoicePluginSupport_destroy_data(d);
    ZephTest_Label *label = ZephTest_LabelPluginSupport_create_data();
    ASSERT_NE(label, nullptr);
    // The type is an alias of a string, so the data is a pointer to a string pointer. Creation
    // fills both levels, and the text starts out empty, not null.
    ASSERT_NE(*label, nullptr);
    EXPECT_STREQ(*label, "");
    ZephTest_LabelPluginSupport_destroy_data(label);
}

TEST(GeneratedPlugin, DeserializingReleasesTheOptionalMembersFirst)
{
    ZephTest_Fixture *x = newFilledFixture();
    ZephTest_Fixture *plain = ZephTest_FixturePluginSupport_create_data();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(plain, nullptr);
    // This sample has no optional members, so its bytes mark note and extra as absent, while the
    // target x holds both.
    const std::vector<char> bytes = serialized(plain, DDS_XCDR2_DATA_REPRESENTATION);
    ASSERT_FALSE(bytes.empty());
    /* Under LeakSanitizer the note and extra record of x must not leak. */
    ASSERT_EQ(ZephTest_FixturePlugin_deserialize_from_cdr_buffer(x, bytes.data(), (uint32_t)bytes.size()), 1);
    // Absent in the data means null in the sample: leaving the old pointers would show members
    // that the writer did not send.
    EXPECT_EQ(x->note, nullptr);
    EXPECT_EQ(x->extra, nullptr);
    // The id was 11 before, so zero proves that the read went through the ordinary members as
    // well.
    EXPECT_EQ(x->id, 0);
    ZephTest_FixturePluginSupport_destroy_data(x);
    ZephTest_FixturePluginSupport_destroy_data(plain);
}

TEST(GeneratedPlugin, SerializationRefusesWhatItCannotDo)
{
    ZephTest_Fixture *x = ZephTest_FixturePluginSupport_create_data();
    ASSERT_NE(x, nullptr);
    char buffer[8];
    // Without a place for the size neither the room nor the length can be passed, so the call
    // fails even though a buffer is given.
    EXPECT_EQ(ZephTest_FixturePlugin_serialize_to_cdr_buffer(buffer, nullptr, x), 0);
    uint32_t n = sizeof(buffer);
    EXPECT_EQ(ZephTest_FixturePlugin_serialize_to_cdr_buffer_ex(buffer, &n, x, 7), 0) << "unknown representation";
    EXPECT_EQ(ZephTest_FixturePlugin_deserialize_from_cdr_buffer(x, nullptr, 4), 0);
    // The array holds a whole four-byte header, but the call passes a length of 2. The reader has
    // to go by the length it is told.
    const char header[4] = {0, 1, 0, 0};
    EXPECT_EQ(ZephTest_FixturePlugin_deserialize_from_cdr_buffer(x, header, 2), 0) << "no whole header";
    ZephTest_FixturePluginSupport_destroy_data(x);
}

TEST(GeneratedPlugin, CreateWithParamsRefusesAndReleasesWhatItBuilt)
{
    // Null parameters are refused and do not stand for the defaults.
    EXPECT_EQ(ZephTest_FixturePluginSupport_create_data_w_params(nullptr), nullptr);
    // The masks are global to the process. They are saved here and put back below, so the wider
    // logging does not reach the tests that run later; both bits are set before the message is
    // expected.
    const uint32_t savedMask = ORXCdrLog_g_instrumentationMask;
    const uint32_t savedSubmodules = ORXCdrLog_g_submoduleMask;
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    ORXCdrLog_g_submoduleMask |= 1u;
    {
        logtest::ScopedCapture capture;
        // Asks for pointers and optional members while memory is switched off. The creation gives
        // null and names the flag in the log.
        const TypeAllocationParams noMemory = {1, 1, 0};
        EXPECT_EQ(ZephTest_FixturePluginSupport_create_data_w_params(&noMemory), nullptr);
        EXPECT_TRUE(logtest::logged("types are not assignable: alloc_params->allocate_memory: false"))
            << logtest::allLogged();
        EXPECT_TRUE(logtest::logged("ZephTest_FixturePluginSupport_create_data_w_params")) << logtest::allLogged();
    }
    ORXCdrLog_g_instrumentationMask = savedMask;
    ORXCdrLog_g_submoduleMask = savedSubmodules;

    /* Optional members without pointers: a failed initialisation frees the
     * optional members it made (the heap holds as many blocks as before at
     * every failure point). */
    const TypeAllocationParams optionalsOnly = {0, 1, 1};
    const allocwalk::Result r = allocwalk::walk([&] {
        ZephTest_Fixture *x = ZephTest_FixturePluginSupport_create_data_w_params(&optionalsOnly);
        if (x == nullptr) {
            return false;
        }
        // Mirrors the creation: no pointers were made, the optional members were, and exactly
        // those are to be released.
        const TypeDeallocationParams release = {0, 1};
        ZephTest_FixturePluginSupport_destroy_data_w_params(x, &release);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // More than two failure points show that creation was stopped at several depths and not only
    // at its first block.
    EXPECT_GT(r.failurePoints, 2);
}

TEST(GeneratedPlugin, ProgramsAreSharedPerTypeCodePropertiesAndKinds)
{
    // A set is found by type code, properties and kinds together. The test changes one of these at
    // a time and expects the same pointer only where all three agree.
    ORXXCdrInterpreterPrograms *set = ZephTest_FixturePlugin_get_programs();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ZephTest_FixturePlugin_get_programs(), set);
    EXPECT_NE(ZephTest_InnerPlugin_get_programs(), set);
    EXPECT_EQ(set->typeCode, ZephTest_Fixture_get_typecode());
    // 27 is 1 + 2 + 8 + 16, four kinds. The first check wants all four bits, the second wants no
    // others, so neither a missing nor an extra program can slip through.
    EXPECT_EQ(set->kindsGenerated & 27u, 27u);
    EXPECT_EQ(set->kindsGenerated & ~27u, 0u) << "serialize, deserialize, size and maximum size only";
    const ORXXCdrInterpreterProgramsGenProperty &p = set->properties;
    // The flags are 0 or 1, so a sum of five requires each of them to be set.
    EXPECT_EQ(p.wantXcdr1 + p.wantXcdr2 + p.wantLittleEndian + p.wantBigEndian + p.wantFullSample, 5);
    EXPECT_EQ(p.wantKeyOnly, 0);
    EXPECT_EQ(p.resolveAliases + p.enumsAsPrimitives + p.flattenPlainTypes + p.flattenInSequences, 4);
    EXPECT_EQ(p.generateFlattenedPrograms, 0);
    EXPECT_EQ(p.pointerStride, 8);
    EXPECT_EQ(p.memberPointerResolver, nullptr);
    EXPECT_EQ(p.unboundedSize, 0x7FFFFFFFu);
    EXPECT_EQ(p.complianceMask, 0u);

    /* Other properties or kinds: another set, itself shared. */
    ORXXCdrInterpreterProgramsGenProperty keyed = p;
    // A copy of the shared properties with one field changed; p refers to the set itself and must
    // not be altered, since every user of the set sees it.
    keyed.wantKeyOnly = 1;
    DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
    ASSERT_EQ(DDS_TypeCodeFactory_get_instance(), factory);
    ORXXCdrInterpreterPrograms *keySet =
        DDS_TypeCodeFactory_assert_programs_in_global_list(factory, ZephTest_Fixture_get_typecode(), &keyed, 127);
    ASSERT_NE(keySet, nullptr);
    EXPECT_NE(keySet, set);
    EXPECT_EQ(DDS_TypeCodeFactory_assert_programs_in_global_list(factory, ZephTest_Fixture_get_typecode(), &keyed, 127),
              keySet);
    // The properties are those of the first set and only the kinds differ, 127 against 27, which
    // is enough for a set of its own.
    EXPECT_NE(DDS_TypeCodeFactory_assert_programs_in_global_list(factory, ZephTest_Fixture_get_typecode(), &p, 127),
              set);
    ORXXCdrInterpreterProgramsGenProperty smallUnbounded = p;
    smallUnbounded.unboundedSize = 1024;
    ORXXCdrInterpreterPrograms *small = DDS_TypeCodeFactory_assert_programs_in_global_list(
        factory, ZephTest_Fixture_get_typecode(), &smallUnbounded, 27);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, set) << "every field tells sets apart";
    EXPECT_EQ(small->properties.unboundedSize, 1024u);
    // A null factory or a null type code gives null, and no set is made for it.
    EXPECT_EQ(DDS_TypeCodeFactory_assert_programs_in_global_list(nullptr, ZephTest_Fixture_get_typecode(), &p, 27),
              nullptr);
    EXPECT_EQ(DDS_TypeCodeFactory_assert_programs_in_global_list(factory, nullptr, &p, 27), nullptr);
}

/* An endpoint data over a program set, as a participant's plug-in holds. */
struct EndpointOver {
    // Builds the participant data first, because the endpoint data is made from it. The program
    // set is borrowed. The endpoint pointer can be null after a failure, so the tests assert on it
    // before use.
    explicit EndpointOver(ORXXCdrInterpreterPrograms *programs)
    {
        participant = PRESTypePluginDefaultParticipantData_new(nullptr);
        participant->programs = programs;
        PRESTypePluginEndpointInfo info = {};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        data = PRESTypePluginDefaultEndpointData_new(participant, &info, nullptr, nullptr, nullptr, nullptr);
    }
    ~EndpointOver()
    {
        // Taken down in reverse order: the endpoint data goes while the participant data it was
        // made from still exists.
        PRESTypePluginDefaultEndpointData_delete(data);
        // The set is shared by the whole process, so it is detached before the participant data is
        // deleted and stays usable for the other tests.
        participant->programs = nullptr;
        PRESTypePluginDefaultParticipantData_delete(participant);
    }
    PRESTypePluginDefaultParticipantData *participant = nullptr;
    PRESTypePluginDefaultEndpointData *data = nullptr;
};

TEST(GeneratedPlugin, KeyFormsOfTheSameTypeCode)
{
    ORXXCdrInterpreterProgramsGenProperty keyed = ZephTest_FixturePlugin_get_programs()->properties;
    // The fixture's own set is generated without key programs, so the key functions need a set
    // with this flag on.
    keyed.wantKeyOnly = 1;
    ORXXCdrInterpreterPrograms *set = DDS_TypeCodeFactory_assert_programs_in_global_list(
        DDS_TypeCodeFactory_get_instance(), ZephTest_Fixture_get_typecode(), &keyed, 127);
    ASSERT_NE(set, nullptr);
    EndpointOver endpoint(set);
    ASSERT_NE(endpoint.data, nullptr);
    ZephTest_Fixture *x = newFilledFixture();
    ZephTest_Fixture *key = ZephTest_FixturePluginSupport_create_data();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(key, nullptr);
    for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE}) {
        SCOPED_TRACE(id);
        // The buffer is made anew for each id, so bytes left from the XCDR run cannot help the
        // XCDR2 run.
        std::vector<char> buffer(64, 0);
        ORXCdrStream out;
        ORXXCdrStream_initWithBuffer(&out, buffer.data(), (uint32_t)buffer.size());
        ASSERT_EQ(PRESTypePlugin_interpretedSerializeKey(endpoint.data, x, &out, 1, id, 1, nullptr), 1);
        const uint32_t written = (uint32_t)(out.cursor - buffer.data());
        // In XCDR the header takes 4 bytes and the id 4, 8 in all. XCDR2 puts a 4-byte length
        // before the members of this appendable type, which gives 12. Of all the filled members
        // only id is part of the key.
        EXPECT_EQ(written, id == ORX_CDR_ENCAPSULATION_ID_CDR_LE ? 8u : 12u) << "header, DHEADER in XCDR2, the key";
        // Cleared in each round, so the second one cannot pass with the 11 left by the first.
        key->id = 0;
        ORXCdrStream in;
        // The reader gets the written length and not the 64 bytes of the buffer, so reading past
        // the key would fail.
        ORXXCdrStream_initWithBuffer(&in, buffer.data(), written);
        ASSERT_EQ(PRESTypePlugin_interpretedDeserializeKey(endpoint.data, key, &in, 1, 1, nullptr), 1);
        EXPECT_EQ(key->id, 11);
    }
    ZephTest_FixturePluginSupport_destroy_data(x);
    ZephTest_FixturePluginSupport_destroy_data(key);
}

TEST(GeneratedPlugin, MaximumSizeIsCappedOnOverflow)
{
    EndpointOver fixture(ZephTest_FixturePlugin_get_programs());
    ASSERT_NE(fixture.data, nullptr);
    // The fixture has unbounded members, whose size counts as 0x7FFFFFFF, so the sum overflows.
    // The answer is then a fixed cap, 0x400 below that number, and not a wrapped small value.
    EXPECT_EQ(
        ZephTest_FixturePlugin_get_serialized_sample_max_size(fixture.data, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 0),
        0x7FFFFBFFu);
    // Called for another type with the fixture's endpoint data and still the same answer: the size
    // comes from the programs in the endpoint data, not from the type in the function's name.
    EXPECT_EQ(ZephTest_ColorPlugin_get_serialized_sample_max_size(fixture.data, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 0),
              0x7FFFFBFFu)
        << "one body for every type";

    /* A bounded type: the computed size passes through. */
    struct Point {
        int32_t x;
        int16_t y;
    };
    sampletype::Builder b;
    ORXCdrTypeCode *point =
        b.structType("Point", sizeof(Point), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("x", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Point, x)),
                      b.member("y", sampletype::Builder::prim(ORX_CDR_TK_SHORT), offsetof(Point, y))});
    ORXXCdrInterpreterProgramsGenProperty p = ZephTest_FixturePlugin_get_programs()->properties;
    EndpointOver bounded(
        DDS_TypeCodeFactory_assert_programs_in_global_list(DDS_TypeCodeFactory_get_instance(), point, &p, 27));
    ASSERT_NE(bounded.data, nullptr);
    // 4 bytes of header, 4 for the long and 2 for the short make 10. Without the header the next
    // check gets 6; the padding that the C++ struct has at its end is not counted.
    EXPECT_EQ(ZephTest_InnerPlugin_get_serialized_sample_max_size(bounded.data, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 0),
              4u + 4u + 2u);
    EXPECT_EQ(ZephTest_InnerPlugin_get_serialized_sample_max_size(bounded.data, 0, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 0),
              4u + 2u);
}

TEST(GeneratedPlugin, NativeEncapsulationFollowsExtensibility)
{
    sampletype::Builder b;
    struct One {
        int32_t x;
    };
    // Built by hand to cover mutable extensibility; the two generated types in the table below are
    // final and appendable.
    ORXCdrTypeCode *mutableType =
        b.structType("M", sizeof(One), ORX_CDR_EXTENSIBILITY_MUTABLE,
                     {b.member("x", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(One, x))});
    struct Row {
        const ORXCdrTypeCode *tc;
        DDS_DataRepresentationId_t representation;
        uint16_t id;
    };
    const ORXCdrTypeCode *finalType = ZephTest_Inner_get_typecode();
    const ORXCdrTypeCode *appendable = ZephTest_Fixture_get_typecode();
    // Extensibility selects the family of ids and the representation selects the member of it. For
    // the final and the appendable type XCDR gives the same id, and they part only in XCDR2. An
    // unsupported representation or a null type gives 0xFFFF.
    for (const Row &row : {
             Row{finalType, DDS_XCDR_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR_LE},
             Row{finalType, DDS_XCDR2_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR2_LE},
             Row{appendable, DDS_XCDR_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR_LE},
             Row{appendable, DDS_XCDR2_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE},
             Row{appendable, DDS_AUTO_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_CDR_LE},
             Row{mutableType, DDS_XCDR_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE},
             Row{mutableType, DDS_XCDR2_DATA_REPRESENTATION, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE},
             Row{appendable, 1, 0xFFFF},
             Row{nullptr, DDS_XCDR_DATA_REPRESENTATION, 0xFFFF},
         }) {
        EXPECT_EQ(DDS_TypeCode_get_native_encapsulation(row.tc, row.representation), row.id)
            << (row.tc != nullptr ? row.tc->name : "null") << " " << row.representation;
    }
    /* A type that allows only XCDR2: AUTO takes it, XCDR is refused. */
    mutableType->annotations.allowedRepresentationMask = 4;
    EXPECT_EQ(DDS_TypeCode_get_native_encapsulation(mutableType, DDS_AUTO_DATA_REPRESENTATION),
              ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE);
    EXPECT_EQ(DDS_TypeCode_get_native_encapsulation(mutableType, DDS_XCDR_DATA_REPRESENTATION), 0xFFFF);
}

/* ---- Text ------------------------------------------------------------------- */

std::string fixtureText(const ZephTest_Fixture *x, const DDS_PrintFormatProperty &property)
{
    // Works in two passes like serialized: a null buffer asks for the size, then the text is
    // written. Failures give a marker text, which the comparisons then print.
    uint32_t size = 0;
    if (ZephTest_FixturePlugin_data_to_string(x, nullptr, &size, &property) != DDS_RETCODE_OK || size == 0) {
        return "<failed>";
    }
    std::string text(size, '\0');
    if (ZephTest_FixturePlugin_data_to_string(x, text.data(), &size, &property) != DDS_RETCODE_OK) {
        return "<failed>";
    }
    // The size counts the terminator, which is dropped here. The check for zero above keeps this
    // subtraction from wrapping round.
    text.resize(size - 1);
    return text;
}

TEST(GeneratedPlugin, TextShowsEveryMemberKind)
{
    ZephTest_Fixture *x = newFilledFixture();
    ASSERT_NE(x, nullptr);
    // After the format come three switches: several lines or one, enumerations as numbers, and the
    // type name as root. The later variants turn them on and off to show each effect.
    const DDS_PrintFormatProperty pretty = {DDS_DEFAULT_PRINT_FORMAT, 1, 0, 0};
    const std::string text = fixtureText(x, pretty);
    /* One line per member, nested members indented. */
    for (const char *line : {
             "id: 11\n",
             "flag: true\n",
             "scratch: 0\n", /* not serialized: the initial value */
             "color: BLUE\n",
             "guid: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 171]\n",
             "name: \"eight\"\n",
             "text: \"text\"\n",
             "note: \"note\"\n",
             "inner:\n    count: 3\n    label: \"in\"\n",
             "extra:\n    count: 4\n    label: \"\"\n",
             "ref:\n    count: 5\n    label: \"\"\n",
             "items: [{count: 7, label: \"\"}]\n",
             "few: []\n",
             "octets: [0, 9]\n",
             "longs: [-1, 0]\n",
             "words: [\"\", \"w\"]\n",
             "choice:\n    text: \"branch\"\n",
             "label: \"lab\"\n",
             "parent:\n    count: 6\n",
             "bytes: [0, 0, 7]\n",
         }) {
        // Searches for each piece anywhere in the text, so the order of the members is not checked
        // here and a failure prints the whole text.
        EXPECT_NE(text.find(line), std::string::npos) << line << "--- in ---\n" << text;
    }
    // rfind with position 0 can only match at the start, so this is a test for a prefix: no root
    // line comes before the first member.
    EXPECT_EQ(text.rfind("id: 11\n", 0), 0u) << text;

    const DDS_PrintFormatProperty flat = {DDS_DEFAULT_PRINT_FORMAT, 0, 1, 1};
    const std::string line = fixtureText(x, flat);
    // With enumerations as numbers the colour reads 2 where the first text said BLUE, and the root
    // name precedes the braces.
    EXPECT_EQ(line.rfind("ZephTest::Fixture: {id: 11, flag: true, scratch: 0, color: 2, ", 0), 0u) << line;
    EXPECT_NE(line.find(", inner: {count: 3, label: \"in\"}, "), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const DDS_PrintFormatProperty rooted = {DDS_DEFAULT_PRINT_FORMAT, 1, 0, 1};
    const std::string withRoot = fixtureText(x, rooted);
    // Under a root line the members move in by four spaces, and the members of inner by eight.
    EXPECT_EQ(withRoot.rfind("ZephTest::Fixture:\n    id: 11\n    flag: true\n", 0), 0u) << withRoot;
    EXPECT_NE(withRoot.find("\n    inner:\n        count: 3\n"), std::string::npos) << withRoot;

    /* Absent optional members. */
    ZephTest_Fixture *empty = ZephTest_FixturePluginSupport_create_data();
    const std::string absent = fixtureText(empty, pretty);
    EXPECT_NE(absent.find("note: null\n"), std::string::npos) << absent;
    EXPECT_NE(absent.find("extra: null\n"), std::string::npos) << absent;
    // The discriminator 0 of a new sample selects no branch, so it is printed itself in place of a
    // member.
    EXPECT_NE(absent.find("choice:\n    _d: 0\n"), std::string::npos) << absent;
    ZephTest_FixturePluginSupport_destroy_data(empty);
    ZephTest_FixturePluginSupport_destroy_data(x);
}

TEST(GeneratedPlugin, TextNeverWritesPastTheRoom)
{
    ZephTest_Fixture *x = newFilledFixture();
    ASSERT_NE(x, nullptr);
    const DDS_PrintFormatProperty pretty = {DDS_DEFAULT_PRINT_FORMAT, 1, 0, 0};
    uint32_t needed = 0;
    // The size asked for with a null buffer includes the terminator; all the rooms tried below are
    // derived from it.
    ASSERT_EQ(ZephTest_FixturePlugin_data_to_string(x, nullptr, &needed, &pretty), DDS_RETCODE_OK);
    ASSERT_GT(needed, 100u);
    for (uint32_t room : {0u, 1u, needed / 2, needed - 1, needed, needed + 5}) {
        SCOPED_TRACE(room);
        // The buffer is larger than any room passed in and filled with a marker, so a write past
        // the stated room changes a '#' and is seen without leaving the allocation.
        std::vector<char> buffer(needed + 16, '#');
        uint32_t size = room;
        const DDS_ReturnCode_t code = ZephTest_FixturePlugin_data_to_string(x, buffer.data(), &size, &pretty);
        // The needed size is reported on success and failure alike: a room of needed + 5 comes
        // back as needed, and a caller with too little room learns how much to allocate.
        EXPECT_EQ(size, needed);
        if (room < needed) {
            EXPECT_EQ(code, DDS_RETCODE_OUT_OF_RESOURCES);
            // With too little room the buffer is left wholly untouched; there is no shortened
            // text, not even a terminator.
            EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '#'));
        } else {
            EXPECT_EQ(code, DDS_RETCODE_OK);
            EXPECT_EQ(buffer[needed - 1], '\0');
            EXPECT_EQ(std::string(buffer.data() + needed, buffer.size() - needed),
                      std::string(buffer.size() - needed, '#'));
        }
    }
    uint32_t size = 0;
    // A missing sample, size or format is refused even when only the size is asked for.
    EXPECT_EQ(ZephTest_FixturePlugin_data_to_string(nullptr, nullptr, &size, &pretty), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(ZephTest_FixturePlugin_data_to_string(x, nullptr, nullptr, &pretty), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(ZephTest_FixturePlugin_data_to_string(x, nullptr, &size, nullptr), DDS_RETCODE_BAD_PARAMETER);
    const DDS_PrintFormatProperty json = {DDS_JSON_PRINT_FORMAT, 1, 0, 0};
    EXPECT_EQ(ZephTest_FixturePlugin_data_to_string(x, nullptr, &size, &json), DDS_RETCODE_UNSUPPORTED);
    ZephTest_FixturePluginSupport_destroy_data(x);
}

TEST(GeneratedPlugin, DynamicDataRefusesWhatItCannotRead)
{
    EXPECT_EQ(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT), nullptr);
    sampletype::Builder b;
    ORXCdrTypeCode *unbound = b.structType("U", 4, ORX_CDR_EXTENSIBILITY_FINAL,
                                           {b.member("x", sampletype::Builder::prim(ORX_CDR_TK_LONG), 0)});
    // The type has a member and a size but was built without the binding to a C++ layout that
    // generated types carry, so no sample can be made from it.
    EXPECT_EQ(DDS_DynamicData_new(unbound, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT), nullptr) << "no language binding";

    const DDS_DynamicDataProperty_t small = {8};
    DDS_DynamicData *data = DDS_DynamicData_new(ZephTest_Inner_get_typecode(), &small);
    ASSERT_NE(data, nullptr);
    // A header, then count as 5 in little-endian order, then four more bytes, 12 in all.
    const char bytes[12] = {0, 1, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0};
    // 12 bytes exceed the limit of 8 set above, so the data is refused before its content matters.
    EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(data, bytes, sizeof(bytes)), DDS_RETCODE_BAD_PARAMETER)
        << "over the limit";
    // 8 bytes are within the limit but end right after count, so the read fails at label, when a
    // member has already been read.
    EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(data, bytes, 8), DDS_RETCODE_ERROR) << "no string";
    EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(nullptr, bytes, 8), DDS_RETCODE_BAD_PARAMETER);
    DDS_PrintFormat format = {1, 0, 0};
    uint32_t size = 0;
    ASSERT_EQ(DDS_DynamicDataFormatter_to_string_w_format(data, nullptr, &size, &format), DDS_RETCODE_OK);
    std::string text(size, '\0');
    ASSERT_EQ(DDS_DynamicDataFormatter_to_string_w_format(data, text.data(), &size, &format), DDS_RETCODE_OK);
    // The count is 0 and not the 5 that stood in the data: a failed read leaves no half-filled
    // sample, and the object can still be printed.
    EXPECT_STREQ(text.c_str(), "count: 0\nlabel: \"\"\n") << "an empty sample after a failed read";
    EXPECT_EQ(DDS_PrintFormatProperty_to_print_format(nullptr, &format), DDS_RETCODE_BAD_PARAMETER);
    DDS_DynamicData_delete(data);
    DDS_DynamicData_delete(nullptr);
}

} // namespace
