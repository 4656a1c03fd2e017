/* The type identifier family: TypeCodes checked by walking them, the
 * recursion cut through the element identifiers, the operations' member
 * rules (external identifiers, union branch selection) and a round trip
 * through the serialization interpreter against hand-worked bytes. */
#include "xcdr/typeObject/TypeIdentifier.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/LogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

namespace {

// Returns a std::string so that EXPECT_EQ compares the text and not the pointers. A null TypeCode
// and a TypeCode without a name both give "<unnamed>"; the table uses that text for the anonymous
// bound sequences of the plain array definitions.
std::string nameOf(const ORXCdrTypeCode *tc) { return tc != nullptr && tc->name != nullptr ? tc->name : "<unnamed>"; }

/* What a member of a TypeCode must hold; type is the member type's name,
 * or the primitive TypeCode it must point to. */
struct ExpectedMember {
    const char *name;
    // Set when the member has a constructed type, null when primitive is set. The test looks at
    // primitive first, so a row fills one of the two.
    const char *typeName;
    // Compared by address, not by kind: the member must point to the shared static TypeCode
    // itself.
    const ORXCdrTypeCode *primitive;
    // True for a member the record holds through a pointer. It must agree with isPointer in the
    // TypeCode.
    bool external;
};

// One row of the table. It keeps the getter and not its result, so building the table calls no
// getter and the TypeCode is first asked for inside a test.
struct ExpectedStruct {
    ORXCdrTypeCode *(*get)();
    const char *name;
    uint32_t extensibility;
    // In declaration order. The position matters, because the index in this vector is also the
    // member id the test expects.
    std::vector<ExpectedMember> members;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpectedStruct. Without it a failing case would print the parameter as raw bytes.
void PrintTo(const ExpectedStruct &e, std::ostream *os) { *os << e.name; }

const ORXCdrTypeCode *OCTET = &ORXXCdr_g_tc_octet;
const ORXCdrTypeCode *UINT8 = &ORXXCdr_g_tc_uint8;
const ORXCdrTypeCode *USHORT = &ORXXCdr_g_tc_ushort;
const ORXCdrTypeCode *ULONG = &ORXXCdr_g_tc_ulong;
const ORXCdrTypeCode *LONG = &ORXXCdr_g_tc_long;

const std::vector<ExpectedStruct> &structs()
{
    // Built on the first call and kept until the process ends, so the reference returned here
    // stays valid for the test generator.
    static const std::vector<ExpectedStruct> table = {
        {DDS_XTypes_StringSTypeDefn_get_typecode,
         "DDS::XTypes::StringSTypeDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"bound", nullptr, OCTET, false}}},
        {DDS_XTypes_StringLTypeDefn_get_typecode,
         "DDS::XTypes::StringLTypeDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"bound", nullptr, ULONG, false}}},
        {DDS_XTypes_FixedPointDefn_get_typecode,
         "DDS::XTypes::FixedPointDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"total_digits", nullptr, UINT8, false},
          {"fraction_digits", nullptr, UINT8, false},
          {"base", nullptr, UINT8, false}}},
        {DDS_XTypes_PlainCollectionHeader_get_typecode,
         "DDS::XTypes::PlainCollectionHeader",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"equiv_kind", nullptr, OCTET, false}, {"element_flags", nullptr, USHORT, false}}},
        {DDS_XTypes_PlainSequenceSElemDefn_get_typecode,
         "DDS::XTypes::PlainSequenceSElemDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"bound", nullptr, OCTET, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_PlainSequenceLElemDefn_get_typecode,
         "DDS::XTypes::PlainSequenceLElemDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"bound", nullptr, ULONG, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_PlainArraySElemDefn_get_typecode,
         "DDS::XTypes::PlainArraySElemDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"array_bound_seq", "<unnamed>", nullptr, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_PlainArrayLElemDefn_get_typecode,
         "DDS::XTypes::PlainArrayLElemDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"array_bound_seq", "<unnamed>", nullptr, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_PlainMapSTypeDefn_get_typecode,
         "DDS::XTypes::PlainMapSTypeDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"bound", nullptr, OCTET, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true},
          {"key_flags", nullptr, USHORT, false},
          {"key_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_PlainMapLTypeDefn_get_typecode,
         "DDS::XTypes::PlainMapLTypeDefn",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"header", "DDS::XTypes::PlainCollectionHeader", nullptr, false},
          {"bound", nullptr, ULONG, false},
          {"element_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true},
          {"key_flags", nullptr, USHORT, false},
          {"key_identifier", "DDS::XTypes::TypeIdentifier", nullptr, true}}},
        {DDS_XTypes_StronglyConnectedComponentId_get_typecode,
         "DDS::XTypes::StronglyConnectedComponentId",
         ORX_CDR_EXTENSIBILITY_APPENDABLE,
         {{"scc_hashid", "DDS::XTypes::TypeObjectHashId", nullptr, false},
          {"scc_length", nullptr, LONG, false},
          {"scc_index", nullptr, LONG, false}}},
        {DDS_XTypes_EmptyStruct_get_typecode,
         "DDS::XTypes::EmptyStruct",
         ORX_CDR_EXTENSIBILITY_FINAL,
         {{"dummy", nullptr, LONG, false}}},
        {DDS_XTypes_ExtendedTypeDefn_get_typecode,
         "DDS::XTypes::ExtendedTypeDefn",
         ORX_CDR_EXTENSIBILITY_MUTABLE,
         {{"dummy", nullptr, LONG, false}}},
    };
    return table;
}

uint32_t extensibilityOf(const ORXCdrTypeCode *tc)
{
    // Extensibility lies in flag bits of kind, and appendable has no flag of its own here: it is
    // what remains when neither bit is set. StronglyConnectedComponentId, for example, must carry
    // neither flag to match its row.
    if (tc->kind & ORX_CDR_TYPE_FLAG_FINAL) return ORX_CDR_EXTENSIBILITY_FINAL;
    if (tc->kind & ORX_CDR_TYPE_FLAG_MUTABLE) return ORX_CDR_EXTENSIBILITY_MUTABLE;
    return ORX_CDR_EXTENSIBILITY_APPENDABLE;
}

/* The full range of a primitive member's kind, as the annotation block
 * must hold it. */
void expectRange(const ORXXCdrTypeCodeAnnotations &a, const ORXCdrTypeCode *primitive, const std::string &where)
{
    // The kind field also carries flag bits, as extensibilityOf shows, so the bare kind has to be
    // taken through the accessor before it is compared.
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(primitive);
    EXPECT_EQ(a.defaultValue.kind, kind) << where;
    // The raw value is compared so that one line covers the zero default of each primitive kind,
    // whichever typed field that kind uses.
    EXPECT_EQ(a.defaultValue.value.raw, 0u) << where;
    EXPECT_EQ(a.minValue.kind, kind) << where;
    EXPECT_EQ(a.maxValue.kind, kind) << where;
    // LONG is the one kind here whose minimum is not zero, so its case compares both ends of the
    // range. The unsigned cases compare the maximum: 255 for one byte, 65535 for two, 4294967295
    // for four.
    switch (kind) {
    case ORX_CDR_TK_OCTET: EXPECT_EQ(a.maxValue.value.octetValue, 255) << where; break;
    case ORX_CDR_TK_UINT8: EXPECT_EQ(a.maxValue.value.uint8Value, 255) << where; break;
    case ORX_CDR_TK_USHORT: EXPECT_EQ(a.maxValue.value.ushortValue, 65535) << where; break;
    case ORX_CDR_TK_ULONG: EXPECT_EQ(a.maxValue.value.ulongValue, 4294967295u) << where; break;
    case ORX_CDR_TK_LONG:
        EXPECT_EQ(a.minValue.value.longValue, INT32_MIN) << where;
        EXPECT_EQ(a.maxValue.value.longValue, INT32_MAX) << where;
        break;
    // A primitive of another kind in the table ends up here and fails, so a new kind needs its own
    // case above.
    default: ADD_FAILURE() << where << ": unexpected kind " << kind;
    }
}

// Holds no state. It exists to tie the test body to the rows of structs(), one test case for each
// row.
class TypeIdentifierStructs : public ::testing::TestWithParam<ExpectedStruct> {};

TEST_P(TypeIdentifierStructs, TypeCodeMatchesTheTable)
{
    const ExpectedStruct &e = GetParam();
    ORXCdrTypeCode *tc = e.get();
    ASSERT_NE(tc, nullptr);
    // The second call must return the same address. Other checks in these tests compare TypeCodes
    // by pointer and depend on this.
    EXPECT_EQ(tc, e.get()) << "the same static TypeCode every call";
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc), ORX_CDR_TK_STRUCT);
    EXPECT_EQ(nameOf(tc), e.name);
    EXPECT_EQ(extensibilityOf(tc), e.extensibility);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
    ASSERT_NE(tc->sampleAccessInfo, nullptr);
    EXPECT_EQ(tc->sampleAccessInfo->bindingKind, ORX_XCDR_BINDING_KIND_GENERATED);
    ASSERT_NE(tc->typePluginInfo, nullptr);
    EXPECT_NE(tc->typePluginInfo->initializeEx, nullptr);
    EXPECT_NE(tc->typePluginInfo->finalizeWithReturn, nullptr);
    // These types bring functions to initialize and finalize a sample but none to serialize it.
    // The wire tests below therefore generate interpreter programs from the TypeCode.
    EXPECT_EQ(tc->typePluginInfo->serialize, nullptr);
    // Must stop the test on a mismatch: the loop runs to the TypeCode's count and indexes the
    // table's row with it, so a longer TypeCode would read past the end of e.members.
    ASSERT_EQ(tc->memberCount, e.members.size());
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        const ExpectedMember &x = e.members[i];
        const std::string where = std::string(e.name) + "." + x.name;
        EXPECT_STREQ(m.name, x.name) << where;
        // Struct member ids count from 0. The branches of the TypeIdentifier union count from 1,
        // which its own test checks.
        EXPECT_EQ(m.id, i) << where;
        EXPECT_EQ(m.flags, ORX_CDR_MEMBER_FLAG_REQUIRED) << where;
        EXPECT_EQ(m.visibility, ORX_CDR_VISIBILITY_PUBLIC) << where;
        // isPointer is an integer flag, so it is reduced to a bool before it is compared with the
        // table.
        EXPECT_EQ(m.isPointer != 0, x.external) << where;
        // This has to come before the name check. nameOf turns a null type into "<unnamed>", which
        // would otherwise match the row of an anonymous sequence.
        ASSERT_NE(m.type, nullptr) << where;
        if (x.primitive != nullptr) {
            EXPECT_EQ(m.type, x.primitive) << where;
            expectRange(m.annotations, x.primitive, where);
            // The "dummy" placeholders of EmptyStruct and ExtendedTypeDefn expect setting 0; the
            // other primitive members in the table expect 1.
            EXPECT_EQ(m.annotations.memberSetting, strcmp(x.name, "dummy") == 0 ? 0u : 1u) << where;
        } else {
            // Compared by name, since the table holds no TypeCode pointer for constructed types.
            // That the pointers are the static TypeCodes is checked in RecursionIsCutAndCompleted
            // for the identifier and its branches.
            EXPECT_EQ(nameOf(m.type), x.typeName) << where;
            EXPECT_EQ(m.annotations.memberSetting, 1u) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, TypeIdentifierStructs, ::testing::ValuesIn(structs()),
                         [](const ::testing::TestParamInfo<ExpectedStruct> &caseInfo) {
                             // Colons are not allowed in a GoogleTest case name, so the scope is
                             // cut off: "DDS::XTypes::EmptyStruct" becomes "EmptyStruct". This
                             // skips a fixed number of characters, so each name in the table must
                             // begin with that prefix, and the rest must be unique.
                             std::string n = caseInfo.param.name + strlen("DDS::XTypes::");
                             return n;
                         });

TEST(TypeIdentifierTypeCode, UnionBranchesLabelsAndDefault)
{
    const ORXCdrTypeCode *tc = DDS_XTypes_TypeIdentifier_get_typecode();
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc), ORX_CDR_TK_UNION);
    EXPECT_EQ(nameOf(tc), "DDS::XTypes::TypeIdentifier");
    EXPECT_EQ(extensibilityOf(tc), ORX_CDR_EXTENSIBILITY_FINAL);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    // For a union, contentType holds the type of the discriminator, an octet here.
    EXPECT_EQ(tc->contentType, &ORXXCdr_g_tc_octet);
    // An index into members counted from 0, not a member id: 12 is extended_defn, the last of the
    // 13 branches, whose id is 13.
    EXPECT_EQ(tc->defaultIndex, 12);
    struct Branch {
        const char *name;
        const char *type;
        std::vector<int32_t> labels;
    };
    // The order of the labels counts as well as their values, because whole vectors are compared
    // below; 0x0C stands between 0x02 and 0x03 for that reason. The label of extended_defn,
    // 0x40000001, does not fit in an octet, so no stored discriminator can equal it and the branch
    // is reached as the default.
    const std::vector<Branch> branches = {
        {"unused",
         "DDS::XTypes::EmptyStruct",
         {0x00, 0x01, 0x02, 0x0C, 0x03, 0x04, 0x05, 0x0D, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11}},
        {"string_sdefn", "DDS::XTypes::StringSTypeDefn", {0x70, 0x72}},
        {"string_ldefn", "DDS::XTypes::StringLTypeDefn", {0x71, 0x73}},
        {"fixed_point_defn", "DDS::XTypes::FixedPointDefn", {0x78}},
        {"seq_sdefn", "DDS::XTypes::PlainSequenceSElemDefn", {0x80}},
        {"seq_ldefn", "DDS::XTypes::PlainSequenceLElemDefn", {0x81}},
        {"array_sdefn", "DDS::XTypes::PlainArraySElemDefn", {0x90}},
        {"array_ldefn", "DDS::XTypes::PlainArrayLElemDefn", {0x91}},
        {"map_sdefn", "DDS::XTypes::PlainMapSTypeDefn", {0xA0}},
        {"map_ldefn", "DDS::XTypes::PlainMapLTypeDefn", {0xA1}},
        {"sc_component_id", "DDS::XTypes::StronglyConnectedComponentId", {0xB0}},
        {"equivalence_hash", "DDS::XTypes::EquivalenceHash", {0xF2, 0xF1}},
        {"extended_defn", "DDS::XTypes::ExtendedTypeDefn", {0x40000001}},
    };
    // Stops here on a different count, since the loop indexes branches with the TypeCode's count.
    ASSERT_EQ(tc->memberCount, branches.size());
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        SCOPED_TRACE(branches[i].name);
        EXPECT_STREQ(m.name, branches[i].name);
        EXPECT_EQ(m.id, i + 1);
        // The union holds its branches by value. Pointers occur one level further down, in the
        // element and key identifiers of the plain definitions.
        EXPECT_EQ(m.isPointer, 0);
        EXPECT_EQ(nameOf(m.type), branches[i].type);
        std::vector<int32_t> labels;
        // A branch with one label keeps it in label, a branch with several keeps them in the
        // labels array. So 0x78 of fixed_point_defn is read from label, while 0x70 and 0x72 of
        // string_sdefn come from labels[0] and labels[1].
        for (uint32_t l = 0; l < m.labelCount; ++l) labels.push_back(m.labelCount == 1 ? m.label : m.labels[l]);
        EXPECT_EQ(labels, branches[i].labels);
    }

    const ORXCdrTypeCode *hashId = DDS_XTypes_TypeObjectHashId_get_typecode();
    // -1 means that there is no default branch, so a discriminator other than the two labels below
    // selects nothing.
    EXPECT_EQ(hashId->defaultIndex, -1);
    ASSERT_EQ(hashId->memberCount, 1u);
    EXPECT_EQ(hashId->members[0].id, 1u);
    EXPECT_EQ(hashId->members[0].labelCount, 2u);
    EXPECT_EQ(hashId->members[0].labels[0], 0xF2);
    EXPECT_EQ(hashId->members[0].labels[1], 0xF1);
    // Both defaults are 0 but differ in effect: in TypeIdentifier 0 is a label of the "unused"
    // branch, while in TypeObjectHashId it matches no label and leaves no branch selected.
    EXPECT_EQ(DDS_XTypes_TypeIdentifier_getDefaultDiscriminator(), 0);
    EXPECT_EQ(DDS_XTypes_TypeObjectHashId_getDefaultDiscriminator(), 0);
}

TEST(TypeIdentifierTypeCode, AliasesCarryTheirContentAndRange)
{
    const ORXCdrTypeCode *flag = DDS_XTypes_TypeFlag_get_typecode();
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(flag), ORX_CDR_TK_ALIAS);
    EXPECT_EQ(nameOf(flag), "DDS::XTypes::TypeFlag");
    // For an alias, contentType is the aliased type. TypeFlag refers to the primitive directly.
    EXPECT_EQ(flag->contentType, &ORXXCdr_g_tc_ushort);
    EXPECT_EQ(flag->annotations.isNested, 0u);
    expectRange(flag->annotations, USHORT, "TypeFlag");
    const struct {
        ORXCdrTypeCode *(*get)();
        const char *name;
    } kinds[] = {
        {DDS_XTypes_StructTypeFlag_get_typecode, "DDS::XTypes::StructTypeFlag"},
        {DDS_XTypes_UnionTypeFlag_get_typecode, "DDS::XTypes::UnionTypeFlag"},
        {DDS_XTypes_CollectionTypeFlag_get_typecode, "DDS::XTypes::CollectionTypeFlag"},
        {DDS_XTypes_AnnotationTypeFlag_get_typecode, "DDS::XTypes::AnnotationTypeFlag"},
        {DDS_XTypes_AliasTypeFlag_get_typecode, "DDS::XTypes::AliasTypeFlag"},
        {DDS_XTypes_EnumTypeFlag_get_typecode, "DDS::XTypes::EnumTypeFlag"},
        {DDS_XTypes_BitmaskTypeFlag_get_typecode, "DDS::XTypes::BitmaskTypeFlag"},
        {DDS_XTypes_BitsetTypeFlag_get_typecode, "DDS::XTypes::BitsetTypeFlag"},
    };
    for (const auto &k : kinds) {
        const ORXCdrTypeCode *tc = k.get();
        EXPECT_EQ(nameOf(tc), k.name);
        // The specific flag types alias TypeFlag and not ushort, so it takes two steps to reach
        // the primitive: StructTypeFlag, TypeFlag, ushort. The range annotations must still be
        // those of ushort at each step.
        EXPECT_EQ(tc->contentType, flag) << k.name;
        expectRange(tc->annotations, USHORT, k.name);
    }
    const struct {
        ORXCdrTypeCode *(*get)();
        const char *name;
        uint32_t length;
    } hashes[] = {{DDS_XTypes_EquivalenceHash_get_typecode, "DDS::XTypes::EquivalenceHash", 14},
                  {DDS_XTypes_NameHash_get_typecode, "DDS::XTypes::NameHash", 4}};
    for (const auto &h : hashes) {
        const ORXCdrTypeCode *tc = h.get();
        EXPECT_EQ(nameOf(tc), h.name);
        // The checks below follow this pointer through three levels: the alias, an unnamed
        // one-dimensional array, then the octet element. A null here would crash them, hence the
        // ASSERT.
        ASSERT_NE(tc->contentType, nullptr);
        EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc->contentType), ORX_CDR_TK_ARRAY);
        EXPECT_EQ(tc->contentType->length, h.length);
        EXPECT_EQ(tc->contentType->dimensionCount, 1u);
        EXPECT_EQ(tc->contentType->contentType, &ORXXCdr_g_tc_octet);
    }
    const ORXCdrTypeCode *arrayS = DDS_XTypes_PlainArraySElemDefn_get_typecode();
    // Member 1 is array_bound_seq. Its sequence type has no name, so the table test could only see
    // "<unnamed>"; its kind, length and element are checked here.
    const ORXCdrTypeCode *bounds = arrayS->members[1].type;
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(bounds), ORX_CDR_TK_SEQUENCE);
    EXPECT_EQ(bounds->length, 2147483647u);
    EXPECT_EQ(bounds->contentType, &ORXXCdr_g_tc_octet);
    // The large definition differs from the small one in the element type of its bounds: four
    // bytes for each bound instead of one, as the two array cases of the wire test show.
    EXPECT_EQ(DDS_XTypes_PlainArrayLElemDefn_get_typecode()->members[1].type->contentType, &ORXXCdr_g_tc_ulong);
}

/* The cycle TypeIdentifier -> plain definition -> TypeIdentifier: every
 * reference is the static TypeCode of the branch type, complete. */
TEST(TypeIdentifierTypeCode, RecursionIsCutAndCompleted)
{
    const ORXCdrTypeCode *seqS = DDS_XTypes_PlainSequenceSElemDefn_get_typecode();
    const ORXCdrTypeCode *id = DDS_XTypes_TypeIdentifier_get_typecode();
    // Member 2 of the definition is element_identifier and member 4 of the union is seq_sdefn. The
    // two pointers together close the cycle, so code that walks these TypeCodes without a depth
    // limit would not end.
    EXPECT_EQ(seqS->members[2].type, id);
    EXPECT_EQ(id->members[4].type, seqS);
    // Listed in branch order, because the loop pairs entry i with member i of the union.
    ORXCdrTypeCode *(*const branchTypes[])() = {DDS_XTypes_EmptyStruct_get_typecode,
                                                DDS_XTypes_StringSTypeDefn_get_typecode,
                                                DDS_XTypes_StringLTypeDefn_get_typecode,
                                                DDS_XTypes_FixedPointDefn_get_typecode,
                                                DDS_XTypes_PlainSequenceSElemDefn_get_typecode,
                                                DDS_XTypes_PlainSequenceLElemDefn_get_typecode,
                                                DDS_XTypes_PlainArraySElemDefn_get_typecode,
                                                DDS_XTypes_PlainArrayLElemDefn_get_typecode,
                                                DDS_XTypes_PlainMapSTypeDefn_get_typecode,
                                                DDS_XTypes_PlainMapLTypeDefn_get_typecode,
                                                DDS_XTypes_StronglyConnectedComponentId_get_typecode,
                                                DDS_XTypes_EquivalenceHash_get_typecode,
                                                DDS_XTypes_ExtendedTypeDefn_get_typecode};
    // The 13 is the length of branchTypes and the number of branches. A new branch needs an entry
    // above and a new count here.
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(id->members[i].type, branchTypes[i]()) << id->members[i].name;
        // The access info must be present on the branch type as reached through the union, not
        // just on what its own getter returns.
        EXPECT_NE(id->members[i].type->sampleAccessInfo, nullptr) << id->members[i].name;
    }
    /* A node list that already holds the TypeCode answers with it. */
    ORXXCdrTypeCodeNode node = {nullptr, id};
    // The node holds id itself, so the call must find it there and return that very pointer.
    EXPECT_EQ(DDS_XTypes_TypeIdentifier_get_typecode_with_node(&node), id);
    ORXXCdrTypeCodeNode empty = {nullptr, nullptr};
    // A node without a TypeCode matches nothing, and the getter then gives the same static
    // TypeCode as the plain one. The two calls may run in either order, and the result must not
    // depend on it.
    EXPECT_EQ(DDS_XTypes_PlainMapLTypeDefn_get_typecode_with_node(&empty), DDS_XTypes_PlainMapLTypeDefn_get_typecode());
}

TEST(TypeIdentifierTypeCode, SampleAccessInfoGivesTheRecordLayout)
{
    const ORXXCdrSampleAccessInfo *sai = DDS_XTypes_TypeIdentifier_get_sample_access_info();
    EXPECT_EQ(sai->typeSizes[0], sizeof(DDS_XTypes_TypeIdentifier));
    // For a union, slot 0 describes the discriminator, so the branches move up by one: seq_sdefn
    // is member 4 but slot 5, and extended_defn is member 12 but slot 13.
    EXPECT_EQ(sai->memberAccessInfos[0].offsets[0], offsetof(DDS_XTypes_TypeIdentifier, _d));
    EXPECT_EQ(sai->memberAccessInfos[5].offsets[0], offsetof(DDS_XTypes_TypeIdentifier, _u.seq_sdefn));
    EXPECT_EQ(sai->memberAccessInfos[13].offsets[0], offsetof(DDS_XTypes_TypeIdentifier, _u.extended_defn));
    const ORXXCdrSampleAccessInfo *map = DDS_XTypes_PlainMapSTypeDefn_get_sample_access_info();
    EXPECT_EQ(map->typeSizes[0], sizeof(DDS_XTypes_PlainMapSTypeDefn));
    // A struct has no discriminator and hence no shift: key_identifier is member 4 and slot 4.
    EXPECT_EQ(map->memberAccessInfos[4].offsets[0], offsetof(DDS_XTypes_PlainMapSTypeDefn, key_identifier));
}

/* ---- Operations -------------------------------------------------------------- */

/* An identifier of a plain small sequence of `inner`; the caller owns it. */
DDS_XTypes_TypeIdentifier *sequenceOf(DDS_XTypes_TypeIdentifier *inner)
{
    // Allocated with new and not from the middleware's heap, so the record must be released with
    // delete. Passing it to a finalize that releases external identifiers would hand the memory to
    // the wrong allocator.
    auto *id = new DDS_XTypes_TypeIdentifier;
    // An EXPECT, because ASSERT macros need a function returning void and this one returns a
    // pointer.
    EXPECT_TRUE(DDS_XTypes_TypeIdentifier_initialize(id));
    id->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
    id->_u.seq_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
    id->_u.seq_sdefn.header.element_flags = 1;
    // Stored, not copied. inner may be null, which the copy tests use to build an identifier that
    // cannot be copied.
    id->_u.seq_sdefn.element_identifier = inner;
    return id;
}

TEST(TypeIdentifierOperations, ZeroFilledAndPrimitiveIdentifiers)
{
    DDS_XTypes_TypeIdentifier zero;
    // Zero bytes must work as a valid identifier without a call to initialize: discriminator 0
    // selects "unused", whose content is zero too.
    memset(&zero, 0, sizeof(zero));
    DDS_XTypes_TypeIdentifier dst;
    // A filler that shows which bytes the copy writes. It also fills the pointers of the other
    // branches, so the copy must not follow any of them.
    memset(&dst, 0xAB, sizeof(dst));
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&dst, &zero));
    EXPECT_EQ(dst._d, 0);
    EXPECT_EQ(dst._u.unused.dummy, 0);
    // dummy has become 0 while this bound keeps the filler, although each is the first field of
    // its branch. This shows that the branches in _u have storage of their own and do not overlap
    // as in a C union.
    EXPECT_EQ(dst._u.string_sdefn.bound, 0xAB) << "other branches untouched";
    DDS_XTypes_TypeIdentifier_finalize(&zero);
    // The second call checks that finalize can be repeated on the same record.
    DDS_XTypes_TypeIdentifier_finalize(&zero);

    DDS_XTypes_TypeIdentifier ext;
    DDS_XTypes_TypeIdentifier_initialize(&ext);
    ext._d = 0x12; /* no label names it: the default branch */
    ext._u.extended_defn.dummy = 7;
    DDS_XTypes_TypeIdentifier out;
    DDS_XTypes_TypeIdentifier_initialize(&out);
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&out, &ext));
    EXPECT_EQ(out._d, 0x12);
    EXPECT_EQ(out._u.extended_defn.dummy, 7);

    DDS_XTypes_TypeObjectHashId h, g;
    DDS_XTypes_TypeObjectHashId_initialize(&h);
    memset(&g, 0x5A, sizeof(g));
    memset(h._u.hash, 0x11, sizeof(h._u.hash));
    ASSERT_TRUE(DDS_XTypes_TypeObjectHashId_copy(&g, &h));
    // The discriminator is copied even when it selects no branch; just the hash stays as it was.
    EXPECT_EQ(g._d, 0);
    EXPECT_EQ(g._u.hash[0], 0x5A) << "discriminator 0 selects no branch";
    // With a discriminator that is one of the labels, the same copy now carries the hash, and the
    // filler in g gives way to the 0x11 bytes.
    h._d = DDS_XTypes_EK_MINIMAL;
    ASSERT_TRUE(DDS_XTypes_TypeObjectHashId_copy(&g, &h));
    EXPECT_EQ(memcmp(g._u.hash, h._u.hash, sizeof(h._u.hash)), 0);

    // The three null cases differ: initialize without parameters and copy to a null target report
    // failure with 0, while finalize of a null sample counts as success and returns 1.
    EXPECT_EQ(DDS_XTypes_TypeIdentifier_initialize_w_params(&out, nullptr), 0);
    EXPECT_EQ(DDS_XTypes_TypeIdentifier_finalize_w_return(nullptr), 1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifier_copy(nullptr, &out), 0);
}

TEST(TypeIdentifierOperations, ExternalIdentifiersAreCopiedDeepAndReleasedWithDeletePointers)
{
    /* sequence<sequence<int32>>: three levels. */
    auto *int32 = new DDS_XTypes_TypeIdentifier;
    DDS_XTypes_TypeIdentifier_initialize(int32);
    int32->_d = 0x04;
    // src points to a middle record, which points to int32. All three come from new and belong to
    // this test until the deletes at its end.
    DDS_XTypes_TypeIdentifier *src = sequenceOf(sequenceOf(int32));

    DDS_XTypes_TypeIdentifier dst;
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_initialize(&dst));
    EXPECT_EQ(dst._u.seq_sdefn.element_identifier, nullptr) << "initialize allocates no identifier";
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&dst, src));
    const DDS_XTypes_TypeIdentifier *level2 = dst._u.seq_sdefn.element_identifier;
    ASSERT_NE(level2, nullptr);
    // A different address shows that the copy made its own middle record and does not share the
    // one of src.
    EXPECT_NE(level2, src->_u.seq_sdefn.element_identifier);
    EXPECT_EQ(level2->_d, DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL);
    ASSERT_NE(level2->_u.seq_sdefn.element_identifier, nullptr);
    EXPECT_EQ(level2->_u.seq_sdefn.element_identifier->_d, 0x04);
    // Releases the levels the copy allocated and clears the pointer. level2 dangles from here on
    // and must not be used again.
    DDS_XTypes_TypeIdentifier_finalize(&dst);
    EXPECT_EQ(dst._u.seq_sdefn.element_identifier, nullptr);

    /* A null source identifier cannot be copied. */
    DDS_XTypes_TypeIdentifier *broken = sequenceOf(nullptr);
    DDS_XTypes_TypeIdentifier_initialize(&dst);
    EXPECT_FALSE(DDS_XTypes_TypeIdentifier_copy(&dst, broken));
    // Called even though the copy failed, since a failed copy can leave members already written in
    // the target.
    DDS_XTypes_TypeIdentifier_finalize(&dst);
    delete broken;

    /* The test's own records were not allocated through the heap: detach
     * them level by level. */
    DDS_XTypes_TypeIdentifier *mid = src->_u.seq_sdefn.element_identifier;
    // The innermost record is reached through mid, so it has to go before mid itself.
    delete mid->_u.seq_sdefn.element_identifier;
    delete mid;
    delete src;
}

TEST(TypeIdentifierOperations, InitializeExAllocatesOneLevel)
{
    DDS_XTypes_PlainSequenceSElemDefn x;
    memset(&x, 0, sizeof(x));
    ASSERT_TRUE(DDS_XTypes_PlainSequenceSElemDefn_initialize_ex(&x, 1, 1));
    ASSERT_NE(x.element_identifier, nullptr);
    // The allocated identifier is initialized without identifiers of its own. As the type contains
    // itself, allocating at each level would never end.
    EXPECT_EQ(x.element_identifier->_u.seq_sdefn.element_identifier, nullptr);
    EXPECT_EQ(x.element_identifier->_u.map_sdefn.key_identifier, nullptr);
    DDS_XTypes_PlainSequenceSElemDefn_finalize_ex(&x, 0);
    EXPECT_NE(x.element_identifier, nullptr) << "kept without delete_pointers";
    DDS_XTypes_PlainSequenceSElemDefn_finalize_ex(&x, 1);
    EXPECT_EQ(x.element_identifier, nullptr);
    // Finalizing once more must accept the pointer that is already null.
    DDS_XTypes_PlainSequenceSElemDefn_finalize(&x);

    DDS_XTypes_PlainArraySElemDefn a;
    ASSERT_TRUE(DDS_XTypes_PlainArraySElemDefn_initialize(&a));
    // Gives a some bounds but no element identifier, which initialize leaves null. The copy below
    // therefore gets partway and then fails.
    ASSERT_TRUE(ORXXCdrOctetSeq_set_length(&a.array_bound_seq, 3));
    DDS_XTypes_PlainArraySElemDefn b;
    ASSERT_TRUE(DDS_XTypes_PlainArraySElemDefn_initialize(&b));
    /* A null element identifier fails the copy after the bounds. */
    EXPECT_FALSE(DDS_XTypes_PlainArraySElemDefn_copy(&b, &a));
    // The copy goes through the members in order and does not undo its work on failure, so b
    // already holds the three bounds. That is why b is finalized at the end.
    EXPECT_EQ(ORXXCdrOctetSeq_get_length(&b.array_bound_seq), 3);
    /* allocate_memory FALSE keeps the storage and resets it. */
    uint8_t *kept = ORXXCdrOctetSeq_get_contiguous_buffer(&a.array_bound_seq);
    ASSERT_TRUE(DDS_XTypes_PlainArraySElemDefn_initialize_ex(&a, 0, 0));
    EXPECT_EQ(ORXXCdrOctetSeq_get_contiguous_buffer(&a.array_bound_seq), kept);
    // Length and maximum part ways here: the three slots stay allocated but none is in use.
    EXPECT_EQ(ORXXCdrOctetSeq_get_length(&a.array_bound_seq), 0);
    EXPECT_EQ(ORXXCdrOctetSeq_get_maximum(&a.array_bound_seq), 3);
    DDS_XTypes_PlainArraySElemDefn_finalize_ex(&a, 0);
    // delete_pointers governs the external identifiers alone. The storage of the bound sequence is
    // released with either value, unlike the identifier kept in the first half of this test.
    EXPECT_EQ(ORXXCdrOctetSeq_get_maximum(&a.array_bound_seq), 0) << "bounds emptied without delete_pointers";
    DDS_XTypes_PlainArraySElemDefn_finalize(&b);
}

TEST(TypeIdentifierOperations, SequenceOfIdentifiersUsesTheElementOperations)
{
    DDS_XTypes_TypeIdentifierSeq seq;
    // A zero-filled sequence counts as empty and may be used without an initialize call;
    // set_length then makes the room it needs.
    memset(&seq, 0, sizeof(seq));
    ASSERT_TRUE(DDS_XTypes_TypeIdentifierSeq_set_length(&seq, 2));
    DDS_XTypes_TypeIdentifier *e = DDS_XTypes_TypeIdentifierSeq_get_reference(&seq, 1);
    ASSERT_NE(e, nullptr);
    e->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE;
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_initialize_ex(e, 1, 1));
    // Set again, so that the test does not rely on initialize_ex leaving the discriminator as it
    // was.
    e->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE;
    DDS_XTypes_TypeIdentifierSeq copy;
    memset(&copy, 0, sizeof(copy));
    /* The union never allocates what its definitions point to: the
     * element's identifier stays null and the copy fails on it. */
    EXPECT_EQ(e->_u.seq_ldefn.element_identifier, nullptr);
    // The sequence copy reports failure with a null pointer. Element 0 can be copied; element 1
    // fails because its large sequence definition has no element identifier.
    EXPECT_EQ(DDS_XTypes_TypeIdentifierSeq_copy(&copy, &seq), nullptr);
    DDS_XTypes_TypeIdentifierSeq_finalize(&copy);
    // e points into this sequence's storage and is invalid after this call.
    DDS_XTypes_TypeIdentifierSeq_finalize(&seq);
}

/* ---- Serialization ----------------------------------------------------------- */

class TypeIdentifierWire : public logtest::LogFixture {};

TEST_F(TypeIdentifierWire, SequenceOfInt32MatchesHandWorkedBytes)
{
    DDS_XTypes_TypeIdentifier int32;
    DDS_XTypes_TypeIdentifier_initialize(&int32);
    int32._d = 0x04;
    DDS_XTypes_TypeIdentifier id;
    DDS_XTypes_TypeIdentifier_initialize(&id);
    id._d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
    id._u.seq_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
    id._u.seq_sdefn.header.element_flags = 0x0001;
    id._u.seq_sdefn.bound = 10;
    // Borrows a record from the stack. id must therefore not be finalized while it holds this
    // pointer, and the test clears it before it ends.
    id._u.seq_sdefn.element_identifier = &int32;

    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    ORXXCdrInterpreterPrograms *programs = ORXXCdrInterpreterPrograms_new(DDS_XTypes_TypeIdentifier_get_typecode(),
                                                                          &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
    ASSERT_NE(programs, nullptr);
    /* Little-endian CDR: the encapsulation header, then _d, the header's
     * equiv_kind, element_flags aligned to 2, the bound, and the element
     * identifier: its _d and the empty "unused" branch, which writes
     * nothing. Final types: no length words. */
    const uint8_t expected[] = {0x00, 0x01, 0x00, 0x00, 0x80, 0xF3, 0x01, 0x00, 0x0A, 0x04};
    // The ten expected bytes are the same under both encapsulations, apart from the second header
    // byte that is patched in below.
    for (uint16_t encapsulation : {(uint16_t)0x0001, (uint16_t)0x0007}) {
        SCOPED_TRACE(encapsulation);
        uint8_t buffer[64];
        // With this filler a byte the serializer leaves out shows up in the comparison. No padding
        // occurs here: after the header, _d is at offset 0, equiv_kind at 1, element_flags at 2,
        // the bound at 4 and the element's _d at 5.
        memset(buffer, 0xEE, sizeof(buffer));
        // Passes in the room available, here exactly what is needed. It is set afresh before each
        // call and not reused from the one before.
        uint32_t length = sizeof(expected);
        ASSERT_TRUE(
            ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &length, programs, &id, encapsulation));
        uint8_t want[sizeof(expected)];
        memcpy(want, expected, sizeof(want));
        want[1] = (uint8_t)encapsulation;
        EXPECT_EQ(memcmp(buffer, want, sizeof(want)), 0);
        // One byte less than needed must make the call fail, although the real buffer is much
        // larger: the length given is what counts.
        length = sizeof(expected) - 1;
        EXPECT_FALSE(
            ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)buffer, &length, programs, &id, encapsulation));
    }
    ORXXCdrInterpreterPrograms_delete(programs);
    id._u.seq_sdefn.element_identifier = nullptr;
}

/* An identifier of kind `kind` from the heap, as external identifiers are. */
DDS_XTypes_TypeIdentifier *heapIdentifier(uint8_t kind)
{
    DDS_XTypes_TypeIdentifier *x = nullptr;
    // Taken from the heap because the wire test finalizes its identifiers, and finalize returns
    // external identifiers to that heap. The record then belongs to the identifier it is stored
    // in.
    if (!ORXOsapiHeap_allocateStructure(&x, DDS_XTypes_TypeIdentifier)) return nullptr;
    DDS_XTypes_TypeIdentifier_initialize(x);
    x->_d = kind;
    return x;
}

/* Other branches, little-endian CDR (alignment counted after the 4-byte
 * encapsulation header). */
TEST_F(TypeIdentifierWire, BranchesMatchHandWorkedBytes)
{
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas in the table must not capture anything. Each
        // gets an identifier that is already initialized and sets just what its case needs.
        void (*set)(DDS_XTypes_TypeIdentifier &);
        // The bytes after the encapsulation header; the loop puts the four header bytes in front.
        std::vector<uint8_t> body;
    };
    const std::vector<Case> cases = {
        {"primitive int64", [](DDS_XTypes_TypeIdentifier &x) { x._d = 0x05; }, {0x05}},
        {"small string",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0x70;
             x._u.string_sdefn.bound = 0x20;
         },
         {0x70, 0x20}},
        {"large wide string (bound aligned to 4)",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0x73;
             // The bound has to start at a multiple of 4, so three bytes of padding follow the
             // discriminator. 0x100 in little-endian order is 00 01 00 00.
             x._u.string_ldefn.bound = 0x100;
         },
         {0x73, 0, 0, 0, 0x00, 0x01, 0x00, 0x00}},
        {"fixed point",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0x78;
             x._u.fixed_point_defn = {9, 2, 10};
         },
         {0x78, 9, 2, 10}},
        {"minimal hash",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = DDS_XTypes_EK_MINIMAL;
             // Fourteen different values, so a shifted or reversed hash would be noticed.
             for (int i = 0; i < 14; ++i) x._u.equivalence_hash[i] = (uint8_t)(i + 1);
         },
         {0xF1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        /* The plain array definitions hold their bounds in sequences. */
        {"small array",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0x90;
             x._u.array_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
             x._u.array_sdefn.header.element_flags = 1;
             const uint8_t bounds[] = {2, 3};
             // On the wire the sequence starts with a four-byte count. With the header ending at
             // offset 4 it needs no padding: 02 00 00 00, then the bounds 2 and 3 as single bytes,
             // then the element's discriminator at offset 10.
             ORXXCdrOctetSeq_from_array(&x._u.array_sdefn.array_bound_seq, bounds, 2);
             x._u.array_sdefn.element_identifier = heapIdentifier(0x04);
         },
         {0x90, 0xF3, 0x01, 0x00, 0x02, 0, 0, 0, 0x02, 0x03, 0x04}},
        {"large array",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0x91;
             x._u.array_ldefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
             x._u.array_ldefn.header.element_flags = 1;
             // The second bound does not fit in two bytes, so the test sees that all four are
             // written: 0x10000 gives 00 00 01 00. Count and bounds take offsets 4 to 15 and the
             // element's discriminator follows at 16.
             const uint32_t bounds[] = {2, 0x10000};
             ORXXCdrUnsignedLongSeq_from_array(&x._u.array_ldefn.array_bound_seq, bounds, 2);
             x._u.array_ldefn.element_identifier = heapIdentifier(0x04);
         },
         {0x91, 0xF3, 0x01, 0x00, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x04}},
        {"small map",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0xA0;
             x._u.map_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
             x._u.map_sdefn.bound = 5;
             x._u.map_sdefn.element_identifier = heapIdentifier(0x0A);
             // The element is a primitive and takes one byte, at offset 5. The key flags then
             // start at 6, which is even, so they need no padding.
             x._u.map_sdefn.key_flags = 0x21;
             x._u.map_sdefn.key_identifier = heapIdentifier(0x70);
             // Goes into the key's own record, so the key writes two bytes, 0x70 and the bound 8,
             // where the element wrote one.
             x._u.map_sdefn.key_identifier->_u.string_sdefn.bound = 8;
         },
         {0xA0, 0xF3, 0x00, 0x00, 0x05, 0x0A, 0x21, 0x00, 0x70, 0x08}},
        {"strongly connected component",
         [](DDS_XTypes_TypeIdentifier &x) {
             x._d = 0xB0;
             x._u.sc_component_id.scc_hashid._d = DDS_XTypes_EK_COMPLETE;
             memset(x._u.sc_component_id.scc_hashid._u.hash, 0xAA, 14);
             x._u.sc_component_id.scc_length = 3;
             // The discriminators and the 14 hash bytes fill offsets 0 to 15, so both longs are
             // aligned as they stand; -1 becomes four 0xFF bytes. The type is appendable, yet no
             // length word comes before it in this encapsulation.
             x._u.sc_component_id.scc_index = -1;
         },
         {0xB0, 0xF2, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
          0xAA, 0xAA, 0xAA, 0xAA, 3,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF}},
    };
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    // One set of programs for both directions, generated once and used for each case of the loop.
    ORXXCdrInterpreterPrograms *programs =
        ORXXCdrInterpreterPrograms_new(DDS_XTypes_TypeIdentifier_get_typecode(), &props,
                                       ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE);
    ASSERT_NE(programs, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DDS_XTypes_TypeIdentifier id;
        ASSERT_TRUE(DDS_XTypes_TypeIdentifier_initialize(&id));
        c.set(id);
        std::vector<uint8_t> want = {0x00, 0x01, 0x00, 0x00};
        want.insert(want.end(), c.body.begin(), c.body.end());
        /* Padding is left as the buffer held it: start from zeros. */
        std::vector<uint8_t> got(want.size() + 8, 0x00);
        // The room offered is exactly the expected size, so an encoding that needs more makes the
        // call fail.
        uint32_t length = (uint32_t)want.size();
        ASSERT_TRUE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)got.data(), &length, programs, &id, 0x0001));
        // Drops the eight spare bytes, as comparing vectors also compares their sizes.
        got.resize(want.size());
        EXPECT_EQ(got, want);
        length = (uint32_t)want.size() - 1;
        // Runs after the comparison because a refused call may already have written to got.
        EXPECT_FALSE(ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)got.data(), &length, programs, &id, 0x0001));

        /* Read back into a fresh identifier: it writes the same bytes again. */
        DDS_XTypes_TypeIdentifier back;
        ASSERT_TRUE(DDS_XTypes_TypeIdentifier_initialize(&back));
        // Reads the hand-worked bytes and not the serializer's output, so an error made alike in
        // both directions cannot hide.
        ASSERT_TRUE(ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, &back, (const char *)want.data(),
                                                                (uint32_t)want.size()));
        EXPECT_EQ(back._d, id._d);
        std::vector<uint8_t> again(want.size() + 8, 0x00);
        length = (uint32_t)want.size();
        ASSERT_TRUE(
            ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)again.data(), &length, programs, &back, 0x0001));
        again.resize(want.size());
        // Bytes are compared and not records, because the records hold pointers that differ
        // although the content is equal.
        EXPECT_EQ(again, want);
        /* One byte short is refused. */
        EXPECT_FALSE(ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, &back, (const char *)want.data(),
                                                                 (uint32_t)want.size() - 1));
        // Releases the external identifiers and bound sequences that reading allocated; the next
        // line does the same for those the case's setter made.
        DDS_XTypes_TypeIdentifier_finalize(&back);
        DDS_XTypes_TypeIdentifier_finalize(&id);
    }
    ORXXCdrInterpreterPrograms_delete(programs);
}

} // namespace
