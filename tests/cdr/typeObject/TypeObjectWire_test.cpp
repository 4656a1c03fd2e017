/* The TypeObject wire form: one hand-written fixture per library element
 * kind, read through the factory, checked field by field, written back
 * byte for byte, and measured; then the list rules (unknown and
 * must-understand ids, short headers, PID_IGNORE, flattening, branch ids)
 * and the limits on received counts and lengths. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <random>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "cdr/typeObject/TypeObjectTestSupport.h"
#include "support/LogFixture.h"

using namespace totest;

namespace {

/* Property values, aligned by hand: u16 flag, type id {0, 0} (two u16),
 * 2 bytes of padding, then the name as u32 length and characters. */
std::string prop(const char *nameHex, uint32_t nameLength)
{
    // The type id takes two 16-bit words here, so flag, id and padding fill 8 bytes and the length
    // starts at offset 8. nameLength counts the terminator: "A" is passed as 4100 with length 2.
    // Nothing is padded after the name, so it must come last in its parameter.
    return "0001 0000 0000 0000" + hex32(nameLength) + nameHex;
}

struct Fixture {
    const char *label;
    std::string body;   /* TypeObject body, big-endian */
    // The test demands equality with this slack, not just an upper limit, so a change in the size
    // calculation shows even when the result is still large enough.
    uint32_t sizeSlack; /* bytes the size counts beyond what is written */
    // Runs twice for each fixture, on the object read from big-endian bytes and on the one read
    // back from little-endian bytes. It must not change the object, which is written out again
    // afterwards.
    std::function<void(const ORXCdrTypeObject *)> check;
};

const ORXCdrTypeObjectTypeLibraryElement &first(const ORXCdrTypeObject *t)
{
    return t->library->element.contiguous_buffer[0];
}

std::vector<Fixture> fixtures()
{
    // Used twice: on its own in the alias fixture and as the content of the module fixture, which
    // shows that an element has the same form at either level.
    const std::string aliasElement = elementHex(16, 1, typeParams(prop("4100", 2)) + ext(100, "0005 0005") + END);
    std::vector<Fixture> f;
    // In a constructed type id the 64-bit hash has to start at a multiple of 8 within the value.
    // After the flag and kind 4 bytes are padded; in the root value, which starts with the kind,
    // it is 6. The constant "R" is 2 bytes long and gets 2 more so that the value 9 starts on a
    // multiple of 4. "G" is last, and ext pads it.
    f.push_back(
        {"enumeration",
         typeObjectHex(
             {elementHex(14, 5,
                         typeParams("0001 000e 00000000 1122334455667788 00000002 4500") + ext(100, "00000020") +
                             ext(101, "00000002 00000007 00000002 5200 0000 00000009 00000002 4700") + END)},
             "000e 000000000000 1122334455667788"),
         4, [](const ORXCdrTypeObject *t) {
             const auto &e = first(t)._u.enumeration_type;
             EXPECT_EQ(first(t).kind, 14);
             EXPECT_STREQ(e.parent.property.name, "E");
             EXPECT_EQ(e.parent.property.type_id.value.constructed_type_id, 0x1122334455667788ull);
             EXPECT_EQ(e.bit_bound, 32u);
             ASSERT_EQ(e.constant.length, 2u);
             EXPECT_EQ(e.constant.contiguous_buffer[1].value, 9);
             EXPECT_STREQ(e.constant.contiguous_buffer[1].name, "G");
             EXPECT_EQ(t->the_type.kind, 14);
         }});
    f.push_back({"bitset",
                 typeObjectHex({elementHex(15, 4,
                                           typeParams(prop("4200", 2)) + ext(100, "00000010") +
                                               ext(101, "00000001 00000003 00000002 6200") + END)},
                               "0005 0005"),
                 4, [](const ORXCdrTypeObject *t) {
                     const auto &b = first(t)._u.bitset_type;
                     EXPECT_EQ(b.bit_bound, 16u);
                     ASSERT_EQ(b.bit.length, 1u);
                     EXPECT_EQ(b.bit.contiguous_buffer[0].index, 3);
                     EXPECT_STREQ(b.bit.contiguous_buffer[0].name, "b");
                 }});
    f.push_back({"alias", typeObjectHex({aliasElement}, "0005 0005"), 4, [](const ORXCdrTypeObject *t) {
                     EXPECT_EQ(first(t)._u.alias_type.base_type.kind, 5);
                     EXPECT_STREQ(first(t)._u.alias_type.parent.property.name, "A");
                 }});
    // Collections share parameters 100 (element type) and 101 (the shared flag); what belongs to
    // one collection kind starts at 200. The flag is a single byte under a short header, which
    // shortp pads, so the header states length 4, not 1.
    f.push_back({"array",
                 typeObjectHex({elementHex(17, 3,
                                           typeParams(prop("4100", 2)) + ext(100, "0002 0002") + shortp(101, "01") +
                                               ext(200, "00000002 00000003 00000004") + END)},
                               "0005 0005"),
                 8, [](const ORXCdrTypeObject *t) {
                     const auto &a = first(t)._u.array_type;
                     EXPECT_EQ(a.parent.element_type.kind, 2);
                     EXPECT_EQ(a.parent.element_shared, 1);
                     ASSERT_EQ(a.bound.length, 2u);
                     EXPECT_EQ(a.bound.contiguous_buffer[1], 4u);
                 }});
    f.push_back({"sequence",
                 typeObjectHex({elementHex(18, 7,
                                           typeParams(prop("5100", 2)) + ext(100, "0005 0005") + shortp(101, "00") +
                                               ext(200, "0000000a") + END)},
                               "0005 0005"),
                 8, [](const ORXCdrTypeObject *t) { EXPECT_EQ(first(t)._u.sequence_type.bound, 10u); }});
    f.push_back({"string",
                 typeObjectHex({elementHex(19, 8,
                                           typeParams(prop("5300", 2)) + ext(100, "000c 000c") + shortp(101, "00") +
                                               ext(200, "000000ff") + END)},
                               "0005 0005"),
                 8, [](const ORXCdrTypeObject *t) {
                     EXPECT_EQ(first(t)._u.string_type.bound, 255u);
                     EXPECT_EQ(first(t)._u.string_type.parent.element_type.kind, 12);
                 }});
    // The key type takes parameter 200, which is the bound in sequences and strings, so the bound
    // of a map moves to 201. The key is a constructed string type while the value is a primitive,
    // which keeps the two from being mistaken for each other.
    f.push_back(
        {"map",
         typeObjectHex({elementHex(20, 6,
                                   typeParams(prop("4d00", 2)) + ext(100, "0005 0005") + shortp(101, "00") +
                                       ext(200, "0013 000000000000 0102030405060708") + ext(201, "00000005") + END)},
                       "0005 0005"),
         12, [](const ORXCdrTypeObject *t) {
             const auto &m = first(t)._u.map_type;
             EXPECT_EQ(m.key_element_type.kind, 19);
             EXPECT_EQ(m.key_element_type.value.constructed_type_id, 0x0102030405060708ull);
             EXPECT_EQ(m.bound, 5u);
         }});
    // The discriminator is written as a normal union member with id 0 and an empty label list.
    // Length 0x0e is 14: the 13 letters of "discriminator" and the terminator.
    const std::string discriminator = ext(0, "0000 0000 00000000 0005 0005 0000000e 6469736372696d696e61746f7200") +
                                      ext(1, "00000000") + ext(100, "00000000") + END;
    // Member id 1 of kind 3, followed by a label list with count 1 and the label 1.
    const std::string caseA =
        ext(0, "0000 0000 00000001 0003 0003 00000002 6100") + ext(1, "00000000") + ext(100, "00000001 00000001") + END;
    // The member count is followed directly by one parameter list per member. Each list is a
    // multiple of 4 bytes long, so no padding is needed between them.
    f.push_back(
        {"union",
         typeObjectHex(
             {elementHex(21, 10, typeParams(prop("5500", 2)) + ext(100, "00000002" + discriminator + caseA) + END)},
             "0005 0005"),
         12, [](const ORXCdrTypeObject *t) {
             const auto &u = first(t)._u.union_type;
             ASSERT_EQ(u.member.length, 2u);
             EXPECT_STREQ(u.member.contiguous_buffer[0].parent.property.name, "discriminator");
             EXPECT_EQ(u.member.contiguous_buffer[0].label.length, 0u);
             EXPECT_EQ(u.member.contiguous_buffer[1].parent.property.member_id, 1u);
             ASSERT_EQ(u.member.contiguous_buffer[1].label.length, 1u);
             EXPECT_EQ(u.member.contiguous_buffer[1].label.contiguous_buffer[0], 1);
         }});
    /* Annotation usage: type id {23, ...}, one member: id 0, wide string "abc"
     * (count 4, then 4 bytes per character). */
    const std::string usage =
        "00000001 0017 0000 0102030405060708 00000001 00000000 0013 0000 00000004 00000061 00000062 00000063 00000000";
    // In usage the count comes first, so the kind 0x17 (23) sits at offset 4 and 2 bytes of
    // padding bring the hash to offset 8. The base type and the root have hashes that differ in
    // their last byte, so a mix-up of the two would show in the checks.
    f.push_back(
        {"structure",
         typeObjectHex({elementHex(22, 9,
                                   typeParams(prop("5300", 2), usage) + ext(100, "0016 000000000000 aabbccddeeff0011") +
                                       ext(101, "00000001" + ext(0, "0001 0000 00000007 0007 0007 00000002 7800") +
                                                    ext(1, "00000000") + END) +
                                       END)},
                       "0016 000000000000 aabbccddeeff0022"),
         4, [](const ORXCdrTypeObject *t) {
             const auto &s = first(t)._u.structure_type;
             EXPECT_EQ(s.base_type.value.constructed_type_id, 0xaabbccddeeff0011ull);
             ASSERT_EQ(s.parent.annotation.length, 1u);
             const auto &v = s.parent.annotation.contiguous_buffer[0].member.contiguous_buffer[0].value;
             EXPECT_EQ(v.kind, 19);
             EXPECT_EQ(v.string_value[0], 'a');
             EXPECT_EQ(v.string_value[2], 'c');
             EXPECT_EQ(v.string_value[3], 0);
             ASSERT_EQ(s.member.length, 1u);
             EXPECT_EQ(s.member.contiguous_buffer[0].property.flag, ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY);
             EXPECT_EQ(s.member.contiguous_buffer[0].property.member_id, 7u);
             EXPECT_STREQ(s.member.contiguous_buffer[0].property.name, "x");
             EXPECT_EQ(t->the_type.value.constructed_type_id, 0xaabbccddeeff0022ull);
         }});
    // The default value in parameter 100 is a kind followed by a value of that kind's width. Kind
    // 7 takes 8 bytes, so 6 bytes of padding follow the kind, and 0x64 reads as 100.
    f.push_back(
        {"annotation",
         typeObjectHex(
             {elementHex(23, 2,
                         typeParams(prop("4e00", 2)) + ext(100, "0000 0000") +
                             ext(101, "00000001" + ext(0, "0000 0000 00000000 0009 0009 00000002 7600") +
                                          ext(1, "00000000") + ext(100, "0007 000000000000 0000000000000064") + END) +
                             END)},
             "0005 0005"),
         8, [](const ORXCdrTypeObject *t) {
             const auto &a = first(t)._u.annotation_type;
             ASSERT_EQ(a.member.length, 1u);
             EXPECT_EQ(a.member.contiguous_buffer[0].default_value.kind, 7);
             EXPECT_EQ(a.member.contiguous_buffer[0].default_value.value.u64, 100u);
         }});
    // A module branch is not a parameter list: it is the name and then a library, with no
    // property, annotations or list end of its own. "M" takes 2 bytes and 2 of padding, so that
    // the element count 1 starts on a multiple of 4.
    f.push_back({"module",
                 typeObjectHex({elementHex(24, 100, "00000002 4d00 0000 00000001" + aliasElement)}, "0005 0005"), 4,
                 [](const ORXCdrTypeObject *t) {
                     const auto &m = first(t)._u.module;
                     EXPECT_STREQ(m.name, "M");
                     ASSERT_NE(m.library, nullptr);
                     ASSERT_EQ(m.library->element.length, 1u);
                     EXPECT_EQ(m.library->element.contiguous_buffer[0].kind, 16);
                 }});
    return f;
}

class Wire : public logtest::LogFixture {
protected:
    // The log fixture is set up first and torn down last, so it is in place while the factory is
    // made and deleted. Tests must hand their TypeObjects back to factory_ before TearDown deletes
    // it.
    void SetUp() override
    {
        LogFixture::SetUp();
        factory_ = ORXCdrTypeObjectFactory_new(-1, -1, 256, 256, nullptr);
        ASSERT_NE(factory_, nullptr);
    }
    void TearDown() override
    {
        ORXCdrTypeObjectFactory_delete(factory_);
        LogFixture::TearDown();
    }
    // The bytes are a parameter by value and are gone when this returns. The tests read the result
    // afterwards, so a TypeObject must not refer to the input buffer, not even for its names.
    ORXCdrTypeObject *read(std::vector<uint8_t> bytes, bool bigEndian = true)
    {
        ORXCdrStream s;
        streamOver(&s, bytes.data(), bytes.size(), bigEndian);
        return ORXCdrTypeObjectFactory_deserializeTypeObject(factory_, nullptr, &s);
    }
    // Drops the spaces in the hex text and reads big-endian, the order in which the fixtures are
    // written.
    ORXCdrTypeObject *read(const std::string &hex) { return read(fromHex(hex)); }
    ORXCdrTypeObjectFactory *factory_ = nullptr;
};

class WireFixtures : public Wire, public ::testing::WithParamInterface<Fixture> {};

TEST_P(WireFixtures, RoundTripThroughReadWriteAndSize)
{
    const Fixture &f = GetParam();
    const std::vector<uint8_t> expected = fromHex(f.body);
    ORXCdrTypeObject *t = read(expected);
    ASSERT_NE(t, nullptr);
    f.check(t);
    const std::vector<uint8_t> written = serializeBody(t, true);
    EXPECT_EQ(toHex(written.data(), written.size()), toHex(expected.data(), expected.size()));
    // The size is taken without an encapsulation header and from alignment 0, the same conditions
    // under which serializeBody wrote the bytes.
    EXPECT_EQ(ORXCdrTypeObjectPlugin_getSerializedSampleSize(nullptr, 0, 0, 0, t), written.size() + f.sizeSlack);
    /* Every sequence read into the buffer has exactly the room its data needs. */
    EXPECT_EQ(t->library->element.maximum, t->library->element.length);

    /* The same TypeObject in little-endian order reads back to the same records. */
    const std::vector<uint8_t> little = serializeBody(t, false);
    ASSERT_EQ(little.size(), written.size());
    ORXCdrTypeObject *back = read(little, false);
    ASSERT_NE(back, nullptr);
    f.check(back);
    // Writing the little-endian copy in big-endian order has to give the first output again, so a
    // field swapped wrongly in just one direction shows here.
    const std::vector<uint8_t> again = serializeBody(back, true);
    EXPECT_EQ(again, written);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, back);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WireFixtures, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture> &caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

// Built at start-up from END, which the support header defines earlier in this translation unit
// and which is therefore initialized first.
const std::string STRUCT_MEMBER = ext(0, "0001 0000 00000007 0007 0007 00000002 7800") + ext(1, "00000000") + END;

/* A structure element whose branch list has `extra` inserted before its end. */
std::string structureWith(const std::string &extra, uint32_t branchId = 9)
{
    return typeObjectHex({elementHex(22, branchId,
                                     typeParams(prop("5300", 2)) + ext(100, "0000 0000") +
                                         ext(101, "00000001" + STRUCT_MEMBER) + extra + END)},
                         "0005 0005");
}

TEST_F(Wire, UnknownIdsAreSkippedUnlessMustUnderstand)
{
    // The extra parameter comes after the member list. That the member is still there shows that
    // the reader stepped over the unknown one by its length without losing what it had read.
    ORXCdrTypeObject *t = read(structureWith(ext(0x1234, "deadbeef")));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(first(t)._u.structure_type.member.length, 1u);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    // The same id with bit 0x40000000 set, the must-understand mark of an extended header. A
    // reader that does not know such an id has to refuse the whole TypeObject.
    EXPECT_EQ(read(structureWith(ext(0x40001234, "deadbeef"))), nullptr);
    /* Short form: id with 0x4000. */
    t = read(structureWith(shortp(0x0123, "01020304")));
    ASSERT_NE(t, nullptr);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    // 0x4123 is 0x0123 with the must-understand bit of the short header, which stands at 0x4000.
    EXPECT_EQ(read(structureWith(shortp(0x4123, "01020304"))), nullptr);
    /* PID_IGNORE is skipped even with a body. */
    t = read(structureWith(shortp(0x3F03, "ffffffff")));
    ASSERT_NE(t, nullptr);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

TEST_F(Wire, ShortHeadersAndAnyBranchIdAreRead)
{
    /* A sender may use short headers; a structure branch under id 5 is still
     * read as a structure. */
    const std::string member = shortp(0, "0001 0000 00000007 0007 0007 00000002 7800") + shortp(1, "00000000") + END;
    // The discriminator 0x16 (22) alone decides how the branch is read. The rewritten bytes are
    // compared with structureWith(""), so neither the short headers nor branch id 5 survive: the
    // writer puts out extended headers and id 9.
    const std::string body =
        typeObjectHex({shortp(0, "0016") +
                       shortp(5, shortp(0, prop("5300", 2)) + shortp(1, "00000000") + shortp(100, "0000 0000") +
                                     shortp(101, "00000001" + member) + END) +
                       END},
                      "0005 0005");
    ORXCdrTypeObject *t = read(body);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(first(t).kind, 22);
    EXPECT_STREQ(first(t)._u.structure_type.parent.property.name, "S");
    ASSERT_EQ(first(t)._u.structure_type.member.length, 1u);
    EXPECT_STREQ(first(t)._u.structure_type.member.contiguous_buffer[0].property.name, "x");
    /* Written back in the extended form. */
    EXPECT_EQ(toHex(serializeBody(t, true).data(), serializeBody(t, true).size()), compact(structureWith("")));
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

TEST_F(Wire, FlatteningWritesOneListWithOneEnd)
{
    ORXCdrTypeObject *t = read(structureWith(""));
    ASSERT_NE(t, nullptr);
    const std::vector<uint8_t> bytes = serializeBody(t, true);
    /* Ids 0, 1, 100, 101 of the structure, in order, then one list end. */
    const std::string hex = toHex(bytes.data(), bytes.size());
    // Parameters 0 and 1 come from the part common to all types, 100 and 101 from the structure. A
    // list end between 1 and 100 would break this run of bytes, and the search would fail.
    const std::string branch =
        compact(typeParams(prop("5300", 2)) + ext(100, "0000 0000") + ext(101, "00000001" + STRUCT_MEMBER) + END);
    EXPECT_NE(hex.find(branch), std::string::npos);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

TEST_F(Wire, LibraryElementDiscriminatorRules)
{
    // This branch already has its own list end; the END added in the cases below closes the
    // element around it.
    const std::string alias = typeParams(prop("4100", 2)) + ext(100, "0005 0005") + END;
    /* Not first. */
    EXPECT_EQ(read(typeObjectHex({ext(1, alias) + shortp(0, "0010") + END}, "0005 0005")), nullptr);
    /* Outside 14..24. */
    EXPECT_EQ(read(typeObjectHex({shortp(0, "0019") + ext(1, alias) + END}, "0005 0005")), nullptr);
    // 0x0d is 13 and 0x19, just above, is 25: the nearest values on either side of the accepted
    // range.
    EXPECT_EQ(read(typeObjectHex({shortp(0, "000d") + ext(1, alias) + END}, "0005 0005")), nullptr);
    /* A second discriminator would re-type carved storage: refused. */
    EXPECT_EQ(read(typeObjectHex({shortp(0, "0010") + ext(1, alias) + shortp(0, "0016") + END}, "0005 0005")), nullptr);
    /* No discriminator at all. */
    EXPECT_EQ(read(typeObjectHex({END}, "0005 0005")), nullptr);
    /* A discriminator without a branch gives an element with empty names. */
    ORXCdrTypeObject *t = read(typeObjectHex({shortp(0, "0016") + END}, "0005 0005"));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(first(t)._u.structure_type.parent.property.name, "");
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

TEST_F(Wire, PlainRecordsMayEndEarly)
{
    /* An annotation usage member whose data ends after the member id keeps
     * the value at its reset: boolean, 0. */
    const std::string usage = "00000001 0017 0000 0102030405060708 00000001 00000009";
    // The usage value is 24 bytes long and stops after member id 9. The parameter's length ends
    // the record there, not the end of the data, since parameter 100 and the root still follow.
    // Fields that were not reached keep their reset values.
    ORXCdrTypeObject *t = read(typeObjectHex(
        {elementHex(16, 1, typeParams(prop("4100", 2), usage) + ext(100, "0005 0005") + END)}, "0005 0005"));
    ASSERT_NE(t, nullptr);
    const auto &m = first(t)._u.alias_type.parent.annotation.contiguous_buffer[0].member.contiguous_buffer[0];
    EXPECT_EQ(m.member_id, 9u);
    EXPECT_EQ(m.value.kind, 1);
    EXPECT_EQ(m.value.value.u8, 0);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    /* A name of CDR length 0 reads as the empty string. */
    t = read(typeObjectHex({elementHex(16, 1, typeParams("0001 0000 0000 0000 00000000") + END)}, "0005 0005"));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(first(t)._u.alias_type.parent.property.name, "");
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    /* A list without its end is read to the end of the data. */
    std::string body = compact(typeObjectHex({}, "0005 0005"));
    // Eight hex digits are the 4 bytes of END, so this removes just the end of the outermost list.
    // The root parameter before it is complete and must still be read.
    body.resize(body.size() - 8);
    t = read(body);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->the_type.kind, 5);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

TEST_F(Wire, ReceivedCountsAndLengthsAreBounded)
{
    // Length and characters are given separately so that a case can state a length that does not
    // match what follows.
    auto aliasWithName = [](uint32_t length, const std::string &chars) {
        return typeObjectHex({elementHex(16, 1, typeParams("0001 0000 0000 0000" + hex32(length) + chars) + END)},
                             "0005 0005");
    };
    std::string name256;
    for (int i = 0; i < 256; ++i) {
        name256 += "41";
    }
    ORXCdrTypeObject *t = read(aliasWithName(257, name256 + "00"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(first(t)._u.alias_type.parent.property.name), 256u);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    // 256 letters, one more letter and the terminator make 258 bytes. The data is complete and
    // terminated, so the limit itself is what refuses it; 257 with the terminator was accepted
    // above.
    EXPECT_EQ(read(aliasWithName(258, name256 + "4100")), nullptr);
    /* The last byte must be a terminator. */
    EXPECT_EQ(read(aliasWithName(2, "4141")), nullptr);
    /* A length past the data. */
    EXPECT_EQ(read(aliasWithName(0x7FFFFFFF, "41")), nullptr);

    /* Element counts: over 10,000, or more elements than the bytes left could
     * hold, are refused before anything is sized. */
    uint64_t size = 0;
    // 10001 breaks the limit itself. 10000 is within it, but the bytes that follow hold one short
    // element, and even 3 is too many for them. The function that computes the size has to refuse
    // each, since its result decides how much room is set aside.
    for (uint32_t count : {10001u, 10000u, 3u}) {
        std::vector<uint8_t> body = fromHex(ext(0, hex32(count) + shortp(0, "0010") + END) + END);
        ORXCdrStream s;
        streamOver(&s, body.data(), body.size(), true);
        EXPECT_FALSE(ORXCdrTypeObjectPlugin_getDeserializedSampleSize(&s, &size)) << count;
    }
    /* Wide strings: at most 257 units with the terminator. */
    std::string wide = "00000001 0017 0000 0102030405060708 00000001 00000000 0013 0000 00000102";
    // Supplies as many units as the count 0x102 (258) announces, so the string does not run past
    // the data.
    for (int i = 0; i < 258; ++i) {
        wide += "00000041";
    }
    EXPECT_EQ(read(typeObjectHex({elementHex(16, 1, typeParams(prop("4100", 2), wide) + END)}, "0005 0005")), nullptr);
}

TEST_F(Wire, ModuleNestingIsBounded)
{
    // Wraps the alias in one module after another, from the inside out: nested(2) is a module M
    // that holds a module M that holds the alias A. The two calls below use the deepest accepted
    // nesting and one level more.
    auto nested = [](int levels) {
        std::string element = elementHex(16, 1, typeParams(prop("4100", 2)) + END);
        for (int i = 0; i < levels; ++i) {
            element = elementHex(24, 100, "00000002 4d00 0000 00000001" + element);
        }
        return typeObjectHex({element}, "0005 0005");
    };
    ORXCdrTypeObject *t = read(nested(ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX));
    ASSERT_NE(t, nullptr);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    EXPECT_EQ(read(nested(ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX + 1)), nullptr);
}

TEST_F(Wire, EncapsulationHeaderAndOptions)
{
    ORXCdrTypeObject *t = read(structureWith(""));
    ASSERT_NE(t, nullptr);
    // Filled with 0xAA so that the header bytes checked below must come from the writer and not
    // from a zeroed buffer.
    std::vector<uint8_t> buffer(4096, 0xAA);
    ORXCdrStream s;
    streamOver(&s, buffer.data(), buffer.size(), false);
    // The id asked for is CDR_LE, but the header must say 0x0003, which is PL_CDR_LE in RTPS,
    // because the body is a parameter list. The stream is set up afresh before each write, as
    // writing moves its cursor.
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_serialize(nullptr, t, &s, 1, ORX_CDR_ENCAPSULATION_ID_CDR_LE, 1, nullptr));
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x03);
    streamOver(&s, buffer.data(), buffer.size(), false);
    EXPECT_FALSE(ORXCdrTypeObjectPlugin_serialize(nullptr, t, &s, 1, 4, 1, nullptr));
    streamOver(&s, buffer.data(), buffer.size(), false);
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_serialize(nullptr, t, &s, 1, ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE, 1, nullptr));
    EXPECT_EQ(buffer[1], 0x09);
    // For an id it does not support the size function answers 1, so a caller must not take this
    // for the size of a real sample.
    for (uint16_t id : {4, 5, 12, 40}) {
        EXPECT_EQ(ORXCdrTypeObject_getSerializedSampleSize(nullptr, 1, id, 0, t), 1u) << id;
    }
    // The encapsulation header adds exactly 4 bytes to the size when starting from alignment 0.
    EXPECT_EQ(ORXCdrTypeObject_getSerializedSampleSize(nullptr, 1, 1, 0, t),
              ORXCdrTypeObject_getSerializedSampleSize(nullptr, 0, 1, 0, t) + 4);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);

    /* Octet compatibility: kind 24 is written as {2, 2} only when asked. */
    ORXCdrTypeObjectTypeId id = {};
    // Kind 24 here is a primitive in a type id. As the discriminator of a library element the same
    // number means a module, so its meaning depends on where it stands.
    id.kind = ORX_CDR_TYPE_OBJECT_INT_8_TYPE;
    id.value.primitive_type_id = 24;
    ORXCdrTypeObjectSerializationOptions options = {1};
    // Without options the id goes out as it is, 0x18 twice. With the option on, both the kind and
    // the id become 2, the octet kind, for receivers that know no 8-bit integer.
    for (bool compat : {false, true}) {
        streamOver(&s, buffer.data(), buffer.size(), true);
        ASSERT_TRUE(ORXCdrTypeObjectTypeIdPlugin_serialize(nullptr, &id, &s, 0, 0, 1, compat ? &options : nullptr));
        EXPECT_EQ(toHex(buffer.data(), 4), compat ? "00020002" : "00180018");
    }
}

TEST_F(Wire, WritingRefusesOversizedSequencesAndNames)
{
    // Built by initialize instead of through the factory, so its sequences can be resized and its
    // branches replaced by hand. It is released with finalize at the end.
    ORXCdrTypeObject heap;
    memset(&heap, 0, sizeof(heap));
    ASSERT_TRUE(ORXCdrTypeObject_initialize(&heap, 1, 1));
    // The maximum has to grow before the length can, since a length must fit the room there is.
    // 10001 is one over the limit that also holds for reading.
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_maximum(&heap.library->element, 10001));
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_length(&heap.library->element, 10001));
    EXPECT_TRUE(serializeBody(&heap, true).empty());
    // Shows that the count alone caused the refusal: the same object with length 1 can be written.
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_length(&heap.library->element, 1));
    EXPECT_FALSE(serializeBody(&heap, true).empty());
    char *name = element(heap.library, 0)->_u.enumeration_type.parent.property.name;
    // Fills the name to its full 256 characters and ends it at index 256. This is the longest name
    // allowed, and it still has to be written.
    memset(name, 'n', 256);
    name[256] = '\0';
    EXPECT_FALSE(serializeBody(&heap, true).empty());
    /* A module without a library cannot be written. */
    ORXCdrTypeObjectTypeLibraryElement_finalize(element(heap.library, 0));
    // The branches share storage in _u, so the old one is finalized before the kind changes and
    // the module is initialized in its place. The other order would lose what the enumeration
    // branch still owned.
    element(heap.library, 0)->kind = ORX_CDR_TYPE_OBJECT_MODULE;
    ASSERT_TRUE(ORXCdrTypeObjectModule_initialize(&element(heap.library, 0)->_u.module, 0, 1));
    EXPECT_TRUE(serializeBody(&heap, true).empty());
    // The module branch was initialized by hand and is finalized the same way. Kind 0 is not an
    // element kind, so the element no longer claims a branch when the TypeObject itself is
    // finalized.
    ORXCdrTypeObjectModule_finalize(&element(heap.library, 0)->_u.module, 1);
    element(heap.library, 0)->kind = 0;
    ORXCdrTypeObject_finalize(&heap);
}

/* ---- Property: size never falls short, and reading is stable --------------- */

struct RandomTypes {
    // The seed fixes the whole sequence, so the seed in a failure message is enough to build the
    // same library again. This holds for one standard library; another may map the generator's
    // numbers to a range differently.
    std::mt19937 rng;
    explicit RandomTypes(uint32_t seed) : rng(seed) {}
    // Gives 0 to n - 1. n must be at least 1, as 0 would wrap around to the full 32-bit range.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    std::string name()
    {
        // Names have 0 to 11 letters, so the empty name occurs too, written as length 1 and a lone
        // terminator. The result is not padded: a caller that puts more data after it must do that
        // itself.
        const uint32_t n = pick(12);
        std::string chars;
        for (uint32_t i = 0; i < n; ++i) {
            chars += hex16((uint16_t)('a' + pick(26))).substr(2);
        }
        return hex32(n + 1) + chars + "00";
    }
    /* A type id written at an 8-aligned offset inside a value. */
    std::string typeId()
    {
        // The longer form is 16 bytes: kind, 6 bytes of padding, and two 32-bit halves of the
        // hash.
        return pick(2) ? "0005 0005" : "0016 000000000000" + hex32(pick(1u << 30)) + hex32(pick(1u << 30));
    }
    std::string props() { return typeParams("0001 0000 0000 0000" + name()); }
    std::string member(bool withLabels)
    {
        std::string m =
            ext(0, hex16((uint16_t)pick(32)) + "0000" + hex32(pick(100)) + "0005 0005" + name()) + ext(1, "00000000");
        if (withLabels) {
            const uint32_t n = pick(3);
            std::string labels = hex32(n);
            for (uint32_t i = 0; i < n; ++i) {
                labels += hex32(pick(1000));
            }
            m += ext(100, labels);
        }
        return m + END;
    }
    std::string members(bool withLabels)
    {
        const uint32_t n = pick(4);
        std::string s = hex32(n);
        for (uint32_t i = 0; i < n; ++i) {
            s += member(withLabels);
        }
        return s;
    }
    std::string element(int depth)
    {
        // At depth 0 the pick stops at 6, so the module case below cannot be chosen and the
        // recursion ends. A library started with depth 2 has modules at most two levels deep.
        switch (pick(depth > 0 ? 8 : 7)) {
        case 0: return elementHex(16, 1, props() + ext(100, typeId()) + END);
        case 1: return elementHex(22, 9, props() + ext(100, typeId()) + ext(101, members(false)) + END);
        case 2: return elementHex(21, 10, props() + ext(100, members(true)) + END);
        case 3:
            return elementHex(18, 7,
                              props() + ext(100, typeId()) + shortp(101, "00") + ext(200, hex32(pick(99))) + END);
        case 4: {
            const uint32_t n = pick(4);
            std::string c = hex32(n);
            for (uint32_t i = 0; i < n; ++i) {
                const std::string nm = name();
                c += hex32(pick(50)) + nm;
                // Pads each constant to 4 bytes, counted in hex digits, before the next one
                // starts. This works because c holds digits alone, with no spaces. A 2-letter name
                // gives 4 + 4 + 3 = 11 bytes, so one zero byte is added.
                while (c.size() % 8 != 0) {
                    c += "00";
                }
            }
            return elementHex(14, 5, props() + ext(100, "00000020") + ext(101, c) + END);
        }
        case 5:
            return elementHex(17, 3,
                              props() + ext(100, typeId()) + shortp(101, "01") + ext(200, "00000001 00000007") + END);
        case 6:
            return elementHex(20, 6,
                              props() + ext(100, typeId()) + shortp(101, "00") + ext(200, typeId()) +
                                  ext(201, "00000003") + END);
        default: {
            std::string nm = name();
            // The library's element count follows the name directly and has to start on a multiple
            // of 4.
            while (nm.size() % 8 != 0) {
                nm += "00";
            }
            return elementHex(24, 100, nm + library(depth - 1));
        }
        }
    }
    std::string library(int depth)
    {
        // A count of 0 is possible, so empty libraries occur at the top and inside modules.
        const uint32_t n = pick(5);
        std::string s = hex32(n);
        for (uint32_t i = 0; i < n; ++i) {
            s += element(depth);
        }
        return s;
    }
};

TEST_F(Wire, SizeNeverFallsShortOverRandomLibraries)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandomTypes r(seed);
        const std::string body = ext(0, r.library(2)) + ext(1, r.typeId()) + END;
        ORXCdrTypeObject *t = read(body);
        ASSERT_NE(t, nullptr) << "seed " << seed;
        const std::vector<uint8_t> written = serializeBody(t, true);
        ASSERT_FALSE(written.empty()) << "seed " << seed;
        // An exact match is possible because RandomTypes uses the header forms, branch ids and
        // zero padding that the writer uses itself. A new element kind here has to keep to them.
        EXPECT_EQ(toHex(written.data(), written.size()), compact(body)) << "seed " << seed;
        // The size may depend on the offset at which the sample starts, so odd starts are tried as
        // well. Each result must cover the length written from offset 0. It may be larger, as the
        // slack in the fixtures shows, but a smaller one would give a caller too small a buffer.
        for (uint32_t alignment : {0u, 1u, 3u, 4u, 7u}) {
            EXPECT_GE(ORXCdrTypeObjectPlugin_getSerializedSampleSize(nullptr, 0, 0, alignment, t), written.size())
                << "seed " << seed;
        }
        ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
    }
}

} // namespace
