/* Creation of TypeObjects from TypeCodes: a table of TypeCodes with the
 * libraries, names and ids they must give. Every expected id is bytes 8-15
 * of an MD5 digest computed outside this code base (Python's hashlib over
 * the description's serialized bytes, written out by hand from the wire
 * rules), so a change of the hashed form shows here. */
#include <gtest/gtest.h>

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "support/LogFixture.h"
#include "cdr/typeObject/TypeObjectTestSupport.h"

using namespace totest;

namespace {

/* Ids, MD5 bytes 8..15 big-endian of each description (see file comment). */
constexpr uint64_t ID_POINT = 0xA4D2366F4A7347A5ULL;
// seqA and seqB of Types both hash to this value, because equal descriptions give equal digests.
// The shared_sequences case therefore expects a single library entry for the two.
constexpr uint64_t ID_SEQ10 = 0x6EC00AE94FDCB02FULL;
constexpr uint64_t ID_SEQS = 0xBBE3349CC7CDFED8ULL;
constexpr uint64_t ID_S255 = 0x79B40239664CD578ULL;
constexpr uint64_t ID_W8 = 0x476F52C5C0C0B9F7ULL;
constexpr uint64_t ID_STRS = 0x5954121393BEB6FCULL;
constexpr uint64_t ID_UNION = 0x26B523E50FC54111ULL;
// The three recursive ids form a chain. The inner Node is described without its member, its id is
// the element type of the sequence, and the sequence id is the type of "next" in the outer Node. A
// change in how the inner Node is described therefore moves all three values.
constexpr uint64_t ID_NODE_INNER = 0x15A887A91809FEEFULL;
constexpr uint64_t ID_SEQ_NODE = 0xF4FA6330C36FABFCULL;
constexpr uint64_t ID_NODE_OUTER = 0x2A4E686A278FD398ULL;

/* The hand-built TypeCodes of the table. */
struct Types {
    // The member arrays sit beside the TypeCodes that point at them, so a Types has to stay where
    // it was built: a copy would still point into the object it came from. The tests make one
    // locally and pass it on by reference.
    ORXCdrTypeCodeMember pointMembers[2];
    ORXCdrTypeCode point = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);

    // Two separate objects with the same length and content type. They show that the library
    // merges types by content, not by the address of the TypeCode.
    ORXCdrTypeCode seqA = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXCdrTypeCode seqB = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXCdrTypeCodeMember seqsMembers[2];
    ORXCdrTypeCode seqs = makeTc(ORX_CDR_TK_STRUCT);

    ORXCdrTypeCode s255 = makeTc(ORX_CDR_TK_STRING);
    ORXCdrTypeCode w8 = makeTc(ORX_CDR_TK_WSTRING);
    ORXCdrTypeCodeMember strsMembers[2];
    ORXCdrTypeCode strs = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);

    ORXCdrTypeCodeMember unionMembers[3];
    ORXCdrTypeCode un = makeTc(ORX_CDR_TK_UNION | ORX_CDR_TYPE_FLAG_FINAL);

    ORXCdrTypeCode seqNode = makeTc(ORX_CDR_TK_SEQUENCE);
    ORXCdrTypeCodeMember nodeMembers[1];
    ORXCdrTypeCode node = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);

    Types()
    {
        // The last argument is the member id. makeMember also sets bits to -1, which marks an
        // ordinary member; the bitfield test later overwrites that value on "y".
        pointMembers[0] = makeMember("x", &ORXCdr_g_tc_long, 0);
        pointMembers[1] = makeMember("y", &ORXCdr_g_tc_long, 1);
        point.name = const_cast<char *>("M::N::Point");
        point.memberCount = 2;
        point.members = pointMembers;

        for (ORXCdrTypeCode *s : {&seqA, &seqB}) {
            s->length = 10;
            s->contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_long);
        }
        seqsMembers[0] = makeMember("a", &seqA, 0);
        seqsMembers[1] = makeMember("b", &seqB, 1);
        seqs.name = const_cast<char *>("Seqs");
        seqs.memberCount = 2;
        seqs.members = seqsMembers;

        s255.length = 255;
        w8.length = 8;
        strsMembers[0] = makeMember("s", &s255, 0);
        strsMembers[1] = makeMember("w", &w8, 1);
        strs.name = const_cast<char *>("Strs");
        strs.memberCount = 2;
        strs.members = strsMembers;

        unionMembers[0] = makeMember("a", &ORXCdr_g_tc_short, 1);
        unionMembers[0].labelCount = 1;
        unionMembers[0].label = 1;
        unionMembers[1] = makeMember("b", &ORXCdr_g_tc_long, 2);
        unionMembers[1].labelCount = 1;
        unionMembers[1].label = 2;
        // Member "c" is the default branch. Its one label is a marker, and defaultIndex 2 is its
        // position in unionMembers, not its member id, which is 3. In the resulting TypeObject the
        // marker is gone: the member has no labels and carries the default flag instead.
        unionMembers[2] = makeMember("c", &ORXCdr_g_tc_octet, 3);
        unionMembers[2].labelCount = 1;
        unionMembers[2].label = ORX_CDR_UNION_DEFAULT_LABEL;
        un.name = const_cast<char *>("U");
        un.contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_long);
        un.defaultIndex = 2;
        un.memberCount = 3;
        un.members = unionMembers;

        // The constructor closes a cycle here: node has the member "next", whose type is seqNode,
        // whose content is node again. The length 0x7FFFFFFF is 2147483647 in decimal, the number
        // seen in the expected name sequence_2147483647_Node.
        seqNode.length = 0x7FFFFFFF;
        seqNode.contentType = &node;
        nodeMembers[0] = makeMember("next", &seqNode, 0);
        node.name = const_cast<char *>("Node");
        node.memberCount = 1;
        node.members = nodeMembers;
    }
};

struct Expected {
    uint16_t kind;
    const char *name;
    uint64_t id; /* 0 for a module */
};

struct Case {
    const char *label;
    // A function instead of a pointer, because the table is built before a test body has made its
    // Types. Lambdas without captures convert to this pointer type, so each case picks its
    // TypeCode out of the object the test passes in.
    const ORXCdrTypeCode *(*typeCode)(const Types &);
    uint16_t rootKind;
    uint64_t rootId;
    /* Elements of the innermost library that holds the root, in order, and the
     * module names leading to it. */
    std::vector<const char *> modules;
    std::vector<Expected> elements;
};

// A primitive has no digest: its id repeats its kind, so the Int32 root is kind 5 with id 5.
const uint64_t ID5 = 5;

std::vector<Case> cases()
{
    // Elements are listed in library order: the root type first, then the types it refers to, each
    // shared type once. The primitive case has an empty list, so the test also proves that a
    // primitive root adds nothing to the library.
    return {
        {"primitive", [](const Types &) { return &ORXCdr_g_tc_long; }, 5, ID5, {}, {}},
        {"scoped_point",
         [](const Types &t) -> const ORXCdrTypeCode * { return &t.point; },
         22,
         ID_POINT,
         {"M", "N"},
         {{22, "Point", ID_POINT}}},
        {"shared_sequences",
         [](const Types &t) -> const ORXCdrTypeCode * { return &t.seqs; },
         22,
         ID_SEQS,
         {},
         {{22, "Seqs", ID_SEQS}, {18, "sequence_10_Int32", ID_SEQ10}}},
        {"strings",
         [](const Types &t) -> const ORXCdrTypeCode * { return &t.strs; },
         22,
         ID_STRS,
         {},
         {{22, "Strs", ID_STRS}, {19, "string_255_character", ID_S255}, {19, "string_8_widecharacter", ID_W8}}},
        {"union_with_default",
         [](const Types &t) -> const ORXCdrTypeCode * { return &t.un; },
         21,
         ID_UNION,
         {},
         {{21, "U", ID_UNION}}},
        {"recursive_node",
         [](const Types &t) -> const ORXCdrTypeCode * { return &t.node; },
         22,
         ID_NODE_OUTER,
         {},
         {{22, "Node", ID_NODE_OUTER}, {18, "sequence_2147483647_Node", ID_SEQ_NODE}, {22, "Node", ID_NODE_INNER}}},
    };
}

class FromTypeCodeTable : public logtest::LogFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(FromTypeCodeTable, GivesLibraryNamesAndIds)
{
    const Types types;
    const Case &c = GetParam();
    ORXCdrTypeObject *t = ORXCdrTypeObject_createFromTypeCode(nullptr, c.typeCode(types));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->the_type.kind, c.rootKind);
    // The kind decides which field of value holds the id, so it is tested before either field is
    // read.
    if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(c.rootKind)) {
        EXPECT_EQ(t->the_type.value.primitive_type_id, c.rootId);
    } else {
        EXPECT_EQ(t->the_type.value.constructed_type_id, c.rootId);
    }
    // Walks down the module chain to the library that holds the root. For M::N::Point, the top
    // library holds M alone, M's library holds N alone, and N's library holds Point. With no
    // modules the loop is skipped and the top library is checked directly.
    ORXCdrTypeObjectTypeLibrary *lib = t->library;
    for (const char *module : c.modules) {
        ASSERT_EQ(lib->element.length, 1u);
        ORXCdrTypeObjectTypeLibraryElement *e = element(lib, 0);
        ASSERT_EQ(e->kind, ORX_CDR_TYPE_OBJECT_MODULE);
        EXPECT_STREQ(e->_u.module.name, module);
        lib = e->_u.module.library;
        ASSERT_NE(lib, nullptr);
    }
    // Has to stop the test on a mismatch, as the loop below indexes the buffer by the expected
    // count.
    ASSERT_EQ(lib->element.length, c.elements.size());
    for (size_t i = 0; i < c.elements.size(); ++i) {
        ORXCdrTypeObjectTypeLibraryElement *e = element(lib, (uint32_t)i);
        SCOPED_TRACE(c.elements[i].name);
        EXPECT_EQ(e->kind, c.elements[i].kind);
        // Gives the part that types of every listed kind have in common, so one loop can check the
        // names and ids of structures, unions, sequences and strings.
        ORXCdrTypeObjectType *head = ORXCdrTypeObjectTypeLibraryElement_getType(e);
        ASSERT_NE(head, nullptr);
        EXPECT_STREQ(head->property.name, c.elements[i].name);
        EXPECT_EQ(head->property.type_id.kind, c.elements[i].kind);
        EXPECT_EQ(head->property.type_id.value.constructed_type_id, c.elements[i].id)
            << std::hex << head->property.type_id.value.constructed_type_id;
    }
    /* The same TypeCode gives the same ids every time. */
    ORXCdrTypeObject *again = ORXCdrTypeObject_createFromTypeCode(nullptr, c.typeCode(types));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(serializeBody(again, true), serializeBody(t, true));
    ORXCdrTypeObject_delete(again);
    ORXCdrTypeObject_delete(t);
}

// The label becomes part of the test name. GoogleTest wants such names to be unique and made of
// letters, digits and underscores, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Types, FromTypeCodeTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

class FromTypeCode : public logtest::LogFixture {};

TEST_F(FromTypeCode, MembersCarryTypeIdsFlagsAndLabels)
{
    const Types types;
    ORXCdrTypeObject *t = ORXCdrTypeObject_createFromTypeCode(nullptr, &types.un);
    ASSERT_NE(t, nullptr);
    const ORXCdrTypeObjectUnionMemberSeq &m = element(t->library, 0)->_u.union_type.member;
    // Three union members become four: the discriminator is put in front as member 0, taken from
    // the union's contentType. The arrays below follow that order, so index 2 is "b", with label
    // 2.
    ASSERT_EQ(m.length, 4u);
    const char *names[] = {"discriminator", "a", "b", "c"};
    const uint16_t flags[] = {0, 0, 0, ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_UNION_DEFAULT};
    const uint16_t kinds[] = {5, 3, 5, 2};
    const uint32_t labelCounts[] = {0, 1, 1, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(m.contiguous_buffer[i].parent.property.name, names[i]);
        EXPECT_EQ(m.contiguous_buffer[i].parent.property.flag, flags[i]);
        EXPECT_EQ(m.contiguous_buffer[i].parent.property.type_id.kind, kinds[i]);
        EXPECT_EQ(m.contiguous_buffer[i].label.length, labelCounts[i]);
    }
    EXPECT_EQ(m.contiguous_buffer[2].label.contiguous_buffer[0], 2);
    ORXCdrTypeObject_delete(t);

    // In this library index 0 is Strs itself, index 1 the string of 255 and index 2 the wide
    // string of 8. Element kinds 12 and 13 tell narrow from wide characters.
    t = ORXCdrTypeObject_createFromTypeCode(nullptr, &types.strs);
    ASSERT_NE(t, nullptr);
    const auto &s = element(t->library, 1)->_u.string_type;
    EXPECT_EQ(s.bound, 255u);
    EXPECT_EQ(s.parent.element_type.kind, 12);
    EXPECT_EQ(s.parent.element_type.value.primitive_type_id, 12);
    EXPECT_EQ(element(t->library, 2)->_u.string_type.parent.element_type.kind, 13);
    ORXCdrTypeObject_delete(t);

    /* The recursive member is left out of the inner Node only. */
    t = ORXCdrTypeObject_createFromTypeCode(nullptr, &types.node);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(element(t->library, 0)->_u.structure_type.member.length, 1u);
    EXPECT_EQ(element(t->library, 2)->_u.structure_type.member.length, 0u);
    // The sequence refers to the inner Node at index 2, not to the root at index 0. This is what
    // breaks the cycle: an id that depended on the outer Node could not be computed before the
    // outer Node's own id.
    EXPECT_EQ(element(t->library, 1)->_u.sequence_type.parent.element_type.value.constructed_type_id, ID_NODE_INNER);
    ORXCdrTypeObject_delete(t);
}

TEST_F(FromTypeCode, TranslateUnboundedSwitchStoresZero)
{
    const Types types;
    // The switch takes no object, so its setting outlasts this test. Going through 1 before 0
    // leaves it off at the end.
    for (uint8_t on : {1, 0}) {
        ORXCdrTypeObject_setTranslateUnboundedToZero(on);
        ORXCdrTypeObject *t = ORXCdrTypeObject_createFromTypeCode(nullptr, &types.node);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(element(t->library, 1)->_u.sequence_type.bound, on ? 0u : 0x7FFFFFFFu);
        ORXCdrTypeObject_delete(t);
    }
}

TEST_F(FromTypeCode, ValueTypeWithBaseAndUnsupportedConstructsWarn)
{
    Types types;
    ORXCdrTypeCodeMember valueMembers[1] = {makeMember("z", &ORXCdr_g_tc_long, 2)};
    // For a value type contentType is the base type. The result is an ordinary structure element
    // whose base_type has the same id as Strs has in the table, so a type's id does not depend on
    // where it is used.
    ORXCdrTypeCode value = makeTc(ORX_CDR_TK_VALUE);
    value.name = const_cast<char *>("V");
    value.contentType = &types.strs;
    value.memberCount = 1;
    value.members = valueMembers;
    ORXCdrTypeObject *t = ORXCdrTypeObject_createFromTypeCode(nullptr, &value);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(element(t->library, 0)->_u.structure_type.base_type.kind, 22);
    EXPECT_EQ(element(t->library, 0)->_u.structure_type.base_type.value.constructed_type_id, ID_STRS);
    ORXCdrTypeObject_delete(t);

    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // Any other value than the -1 from makeMember turns "y" into a bitfield, here 3 bits wide. One
    // such member is enough to make the creation of the whole TypeObject return null.
    types.pointMembers[1].bits = 3;
    // Drops what earlier steps logged, so that entry 0 is the first line of the failing call.
    logtest::captured().clear();
    EXPECT_EQ(ORXCdrTypeObject_createFromTypeCode(nullptr, &types.point), nullptr);
    ASSERT_FALSE(logtest::captured().empty());
    EXPECT_NE(logtest::captured()[0].line.find("TypeCode bitfield members not supported in TypeObject"),
              std::string::npos);
    for (const auto &line : logtest::captured()) {
        EXPECT_EQ(line.levelIndex, 2u) << line.line; /* warnings only */
    }
}

TEST_F(FromTypeCode, NamesFromTypeCodes)
{
    const Types types;
    // Room for 256 characters and the terminator. The 300-character name at the end does not fit
    // and has to give failure, not a shortened name.
    char buffer[257];
    // The last argument chooses the scoped name. With 1 the result keeps its module path; with 0
    // just the part after the last "::" is left.
    ASSERT_TRUE(ORXCdrTypeObject_getNameFromTypeCode(buffer, &types.point, 1));
    EXPECT_STREQ(buffer, "M::N::Point");
    ASSERT_TRUE(ORXCdrTypeObject_getNameFromTypeCode(buffer, &types.point, 0));
    EXPECT_STREQ(buffer, "Point");
    ASSERT_TRUE(ORXCdrTypeObject_getNameFromTypeCode(buffer, &ORXCdr_g_tc_char, 0));
    EXPECT_STREQ(buffer, "Char8");
    /* A kind without a name leaves the empty string, not what was there. */
    ORXCdrTypeCode null = makeTc(ORX_CDR_TK_NULL);
    strcpy(buffer, "stale");
    ASSERT_TRUE(ORXCdrTypeObject_getNameFromTypeCode(buffer, &null, 0));
    EXPECT_STREQ(buffer, "");
    std::string longName(300, 'x');
    ORXCdrTypeCode named = makeTc(ORX_CDR_TK_ENUM);
    named.name = longName.data();
    EXPECT_FALSE(ORXCdrTypeObject_getNameFromTypeCode(buffer, &named, 0));
}

} // namespace
