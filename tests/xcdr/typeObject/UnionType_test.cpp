/* Union type descriptions: the TypeCode tables, the label
 * sequences of 32- and 64-bit labels, the optional members of the members
 * and discriminators, and the minimal header that writes nothing. */
#include "xcdr/typeObject/UnionType.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace union_type_test {

namespace {

using namespace xtypestest;

const char *const TI = "DDS::XTypes::TypeIdentifier";

// Value-parameterized fixture that keeps no state of its own: each Struct row in the list below
// becomes a separate test, and expectStruct does the comparing. A new union description therefore
// needs a new row, not a new test body.
class UnionTypeStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(UnionTypeStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

// Builds the row of a whole union type, whose four variants have the same four members. FORM is
// separate from NAME because the 64-bit variants use the same header and discriminator types as
// the 32-bit ones. For example, (CompleteUnion64Type, Complete, CompleteUnion64Member) gives the
// getter DDS_XTypes_CompleteUnion64Type_get_typecode, the header
// "DDS::XTypes::CompleteUnionHeader" and the discriminator
// "DDS::XTypes::CompleteDiscriminatorMember". There is no trailing comma, so the caller separates
// the rows.
#define UNION_TYPE_ROW(NAME, FORM, MEMBER)                                                                             \
    Struct                                                                                                             \
    {                                                                                                                  \
        DDS_XTypes_##NAME##_get_typecode, "DDS::XTypes::" #NAME, ORX_CDR_EXTENSIBILITY_FINAL,                          \
            {flag("union_flags", "DDS::XTypes::UnionTypeFlag"), rec("header", "DDS::XTypes::" #FORM "UnionHeader"),    \
             rec("discriminator", "DDS::XTypes::" #FORM "DiscriminatorMember"),                                        \
             seq("member_seq", "DDS::XTypes::" #MEMBER)},                                                              \
            DDS_XTypes_##NAME##_get_typecode_with_node                                                                 \
    }

// The 32- and 64-bit member rows differ only in the label element, long or longlong, and in the
// names that follow from it. The Common rows and the whole unions are final; the other records are
// appendable. The MinimalUnionHeader row is the only one that passes no with_node getter. The
// parentheses of Values() matter: braces alone would not stop the preprocessor from splitting the
// rows at their commas.
INSTANTIATE_TEST_SUITE_P(
    Listed, UnionTypeStructs,
    ::testing::Values(
        Struct{DDS_XTypes_CommonUnionMember_get_typecode,
               "DDS::XTypes::CommonUnionMember",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {prim("member_id", &ORXXCdr_g_tc_ulong), prim("member_flags", &ORXXCdr_g_tc_ushort), rec("type_id", TI),
                primSeq("label_seq", &ORXXCdr_g_tc_long)},
               DDS_XTypes_CommonUnionMember_get_typecode_with_node},
        Struct{DDS_XTypes_CommonUnion64Member_get_typecode,
               "DDS::XTypes::CommonUnion64Member",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {prim("member_id", &ORXXCdr_g_tc_ulong), prim("member_flags", &ORXXCdr_g_tc_ushort), rec("type_id", TI),
                primSeq("label_seq", &ORXXCdr_g_tc_longlong)},
               DDS_XTypes_CommonUnion64Member_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteUnionMember_get_typecode,
               "DDS::XTypes::CompleteUnionMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonUnionMember"), rec("detail", "DDS::XTypes::CompleteMemberDetail")},
               DDS_XTypes_CompleteUnionMember_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteUnion64Member_get_typecode,
               "DDS::XTypes::CompleteUnion64Member",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonUnion64Member"), rec("detail", "DDS::XTypes::CompleteMemberDetail")},
               DDS_XTypes_CompleteUnion64Member_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalUnionMember_get_typecode,
               "DDS::XTypes::MinimalUnionMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonUnionMember"), rec("detail", "DDS::XTypes::MinimalMemberDetail"),
                optRec("ann_builtin", "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations")},
               DDS_XTypes_MinimalUnionMember_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalUnion64Member_get_typecode,
               "DDS::XTypes::MinimalUnion64Member",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonUnion64Member"), rec("detail", "DDS::XTypes::MinimalMemberDetail"),
                optRec("ann_builtin", "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations")},
               DDS_XTypes_MinimalUnion64Member_get_typecode_with_node},
        Struct{DDS_XTypes_CommonDiscriminatorMember_get_typecode,
               "DDS::XTypes::CommonDiscriminatorMember",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {prim("member_flags", &ORXXCdr_g_tc_ushort), rec("type_id", TI)},
               DDS_XTypes_CommonDiscriminatorMember_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteDiscriminatorMember_get_typecode,
               "DDS::XTypes::CompleteDiscriminatorMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonDiscriminatorMember"),
                optRec("ann_builtin", "DDS::XTypes::AppliedBuiltinDiscriminatorAnnotations"),
                optSeq("ann_custom", "DDS::XTypes::AppliedAnnotation")},
               DDS_XTypes_CompleteDiscriminatorMember_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalDiscriminatorMember_get_typecode,
               "DDS::XTypes::MinimalDiscriminatorMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonDiscriminatorMember"),
                optRec("ann_builtin", "DDS::XTypes::MinimalAppliedBuiltinDiscriminatorAnnotations")},
               DDS_XTypes_MinimalDiscriminatorMember_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteUnionHeader_get_typecode,
               "DDS::XTypes::CompleteUnionHeader",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("detail", "DDS::XTypes::CompleteTypeDetail")},
               DDS_XTypes_CompleteUnionHeader_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalUnionHeader_get_typecode,
               "DDS::XTypes::MinimalUnionHeader",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("detail", "DDS::XTypes::MinimalTypeDetail")}},
        UNION_TYPE_ROW(CompleteUnionType, Complete, CompleteUnionMember),
        UNION_TYPE_ROW(CompleteUnion64Type, Complete, CompleteUnion64Member),
        UNION_TYPE_ROW(MinimalUnionType, Minimal, MinimalUnionMember),
        UNION_TYPE_ROW(MinimalUnion64Type, Minimal, MinimalUnion64Member)),
    testName);

// Follows one label sequence through its life: empty after initialize, filled from an array, deep
// enough in the copy to be read back from b, reset with its buffer kept, and released by finalize.
TEST(UnionMembers, LabelSequencesStartEmptyAndCopyInOrder)
{
    DDS_XTypes_CommonUnionMember a, b;
    ASSERT_TRUE(DDS_XTypes_CommonUnionMember_initialize(&a));
    ASSERT_TRUE(DDS_XTypes_CommonUnionMember_initialize(&b));
    EXPECT_EQ(a.label_seq.maximum, 0u);
    EXPECT_EQ(a.label_seq.owned, 1);
    EXPECT_EQ(a.label_seq.element_allocation_params.allocate_pointers, 1) << "the template's defaults";
    const int32_t labels[] = {1, 2, 3};
    // The sequence still has maximum 0 here, so from_array has to make room for the three labels
    // itself. The copy below asks the same of b, which starts just as empty.
    ASSERT_TRUE(ORXXCdrLongSeq_from_array(&a.label_seq, labels, 3));
    a.member_id = 4;
    a.member_flags = 0x40;
    ASSERT_TRUE(DDS_XTypes_CommonUnionMember_copy(&b, &a));
    ASSERT_EQ(ORXXCdrLongSeq_get_length(&b.label_seq), 3);
    // The labels are 1, 2, 3, so index i must hold i + 1; a copy in any other order fails.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ORXXCdrLongSeq_get(&b.label_seq, i), i + 1);
    EXPECT_EQ(b.member_id, 4u);
    EXPECT_EQ(b.member_flags, 0x40);
    /* Initialized without memory: the buffer kept, the length 0. */
    int32_t *buffer = ORXXCdrLongSeq_get_contiguous_buffer(&b.label_seq);
    // This runs on a member that is already in use, unlike the first initialize. The address is
    // saved beforehand because only comparing pointers can tell a kept buffer from a new one; the
    // length has to drop from 3 to 0 either way.
    ASSERT_TRUE(DDS_XTypes_CommonUnionMember_initialize_ex(&b, 0, 0));
    EXPECT_EQ(ORXXCdrLongSeq_get_contiguous_buffer(&b.label_seq), buffer);
    EXPECT_EQ(ORXXCdrLongSeq_get_length(&b.label_seq), 0);
    DDS_XTypes_CommonUnionMember_finalize(&a);
    DDS_XTypes_CommonUnionMember_finalize(&b);
    // Maximum 0, not just length 0, shows that the buffer kept by the reset above has been given
    // up.
    EXPECT_EQ(b.label_seq.maximum, 0u);
}

// Fixture of the two tests that serialize through Programs; it adds nothing to LogFixture.
class UnionTypeWire : public logtest::LogFixture {};

TEST_F(UnionTypeWire, SixtyFourBitLabelsSurviveCopyAndTheWire)
{
    DDS_XTypes_CommonUnion64Member a, b;
    ASSERT_TRUE(DDS_XTypes_CommonUnion64Member_initialize(&a));
    ASSERT_TRUE(DDS_XTypes_CommonUnion64Member_initialize(&b));
    // 1 << 40 has no bit set in its low 32, so a label cut to 32 bits would come back as 0. -1
    // would come back as 4294967295 if its upper half were filled with zeros. The cast must come
    // before the shift, since an int of 32 bits cannot be shifted by 40.
    const int64_t labels[] = {(int64_t)1 << 40, -1};
    ASSERT_TRUE(ORXXCdrLongLongSeq_from_array(&a.label_seq, labels, 2));
    a.member_id = 1;
    // This value puts only its own octet on the wire: in the bytes below, 05 is followed by one
    // byte of padding and then the label count.
    a.type_id._d = 0x05;
    ASSERT_TRUE(DDS_XTypes_CommonUnion64Member_copy(&b, &a));
    EXPECT_EQ(ORXXCdrLongLongSeq_get(&b.label_seq, 0), (int64_t)1 << 40);
    Programs programs(DDS_XTypes_CommonUnion64Member_get_typecode());
    /* Final, XCDR2: id, flags, identifier, then the count and the labels
     * aligned to 4. */
    const std::vector<uint8_t> want = {0x00, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                       0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                       0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The copy is serialized, not the source, so a label lost in copy would show here too. After
    // the 4-byte encapsulation header the id is at 0, the flags at 4, the identifier at 6, the
    // count at 8 and the labels at 12 and 20. Offset 12 is not a multiple of 8, which is what
    // tells this layout from XCDR1.
    EXPECT_EQ(hex(programs.serialize(&b, 0x0007)), hex(want));
    DDS_XTypes_CommonUnion64Member back;
    ASSERT_TRUE(DDS_XTypes_CommonUnion64Member_initialize(&back));
    // Reads the literal bytes rather than the serializer's output, so matching mistakes in writing
    // and reading cannot cancel out.
    ASSERT_TRUE(programs.deserialize(want, &back));
    ASSERT_EQ(ORXXCdrLongLongSeq_get_length(&back.label_seq), 2);
    EXPECT_EQ(ORXXCdrLongLongSeq_get(&back.label_seq, 0), (int64_t)1 << 40);
    EXPECT_EQ(ORXXCdrLongLongSeq_get(&back.label_seq, 1), -1);
    /* XCDR1 aligns the labels to 8. */
    const std::vector<uint8_t> v1 = programs.serialize(&b, 0x0001);
    // The count ends at offset 12, so 4 bytes of padding move the labels to 16 and 24: 4 of
    // header, 16 up to the first label and 16 of labels make 36 bytes, against 32 in XCDR2.
    ASSERT_EQ(v1.size(), 4u + 16u + 16u);
    // Byte 5 of a little-endian 1 << 40 is the one that holds 01, because 40 / 8 = 5.
    EXPECT_EQ(v1[4 + 16 + 5], 0x01);
    for (DDS_XTypes_CommonUnion64Member *x : {&a, &b, &back}) DDS_XTypes_CommonUnion64Member_finalize(x);
}

// Finalizes each record twice. The first pass must release what is required and keep the optional
// members; the second releases those as well. In the reverse order nothing would be left to keep.
TEST(UnionMembers, FinalizeWithoutOptionalMembersStillEmptiesLabelsAndNames)
{
    DDS_XTypes_CompleteUnionMember m;
    ASSERT_TRUE(DDS_XTypes_CompleteUnionMember_initialize(&m));
    const int32_t labels[] = {7};
    ASSERT_TRUE(ORXXCdrLongSeq_from_array(&m.common.label_seq, labels, 1));
    // Both optional pointers are set so that the first pass has something to keep; left null, they
    // could not show whether it spared them.
    m.detail.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
    m.detail.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    // The 0 in the second field is what keeps the optional members; the plain finalize calls
    // further down take them too.
    const TypeDeallocationParams keep = {1, 0};
    DDS_XTypes_CompleteUnionMember_finalize_w_params(&m, &keep);
    EXPECT_EQ(m.common.label_seq.maximum, 0u);
    EXPECT_EQ(m.detail.name, nullptr);
    EXPECT_NE(m.detail.ann_builtin, nullptr);
    EXPECT_NE(m.detail.ann_custom, nullptr);
    // Runs on a record whose labels and name are already gone, so finalize has to accept an empty
    // sequence and a null name.
    DDS_XTypes_CompleteUnionMember_finalize(&m);
    EXPECT_EQ(m.detail.ann_builtin, nullptr);
    EXPECT_EQ(m.detail.ann_custom, nullptr);

    DDS_XTypes_CompleteDiscriminatorMember d;
    ASSERT_TRUE(DDS_XTypes_CompleteDiscriminatorMember_initialize(&d));
    // The discriminator selects seq_sdefn, the branch that holds the allocated element identifier.
    // It must match the branch in use, because finalize relies on it to find that pointer.
    d.common.type_id._d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
    d.common.type_id._u.seq_sdefn.element_identifier = newRecord(DDS_XTypes_TypeIdentifier_initialize);
    d.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations_initialize);
    d.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    DDS_XTypes_CompleteDiscriminatorMember_finalize_w_params(&d, &keep);
    // The element identifier is reached through a pointer but belongs to the required type_id, so
    // keeping the optional members does not keep it.
    EXPECT_EQ(d.common.type_id._u.seq_sdefn.element_identifier, nullptr) << "type_id finalized";
    EXPECT_NE(d.ann_builtin, nullptr);
    EXPECT_NE(d.ann_custom, nullptr);
    DDS_XTypes_CompleteDiscriminatorMember_finalize(&d);
}

// Checks that dropping the optional members covers the whole union and not just its member list,
// first with no members and then with two.
TEST(UnionTypes, FinalizeOptionalMembersOfAnEmptyMemberListReachesTheDiscriminator)
{
    DDS_XTypes_MinimalUnionType u;
    ASSERT_TRUE(DDS_XTypes_MinimalUnionType_initialize(&u));
    EXPECT_EQ(DDS_XTypes_MinimalUnionMemberSeq_get_length(&u.member_seq), 0);
    u.discriminator.ann_builtin = newRecord(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations_initialize);
    // A second allocation below the first: releasing ann_builtin has to release min with it. Only
    // the outer pointer can be checked afterwards, since min goes away with its owner.
    u.discriminator.ann_builtin->min = newRecord(DDS_XTypes_AnnotationParameterValue_initialize);
    // With member_seq empty, a walk over the members does nothing, so the discriminator must be
    // handled outside that walk. The union stays initialized and still needs its own finalize.
    DDS_XTypes_MinimalUnionType_finalize_optional_members(&u, 1);
    EXPECT_EQ(u.discriminator.ann_builtin, nullptr);
    DDS_XTypes_MinimalUnionType_finalize(&u);

    /* Complete form: members' details and the header's detail too. */
    DDS_XTypes_CompleteUnionType c;
    ASSERT_TRUE(DDS_XTypes_CompleteUnionType_initialize(&c));
    c.header.detail.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_CompleteUnionMemberSeq_ensure_length(&c.member_seq, 2, 2));
    // Only the last of the two members is given annotations here, so a walk that stopped after
    // index 0 would leave this pointer set and fail the check below.
    DDS_XTypes_CompleteUnionMemberSeq_get_reference(&c.member_seq, 1)->detail.ann_builtin =
        newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
    DDS_XTypes_CompleteUnionType_finalize_optional_members(&c, 1);
    EXPECT_EQ(c.header.detail.ann_custom, nullptr);
    EXPECT_EQ(DDS_XTypes_CompleteUnionMemberSeq_get_reference(&c.member_seq, 1)->detail.ann_builtin, nullptr);
    DDS_XTypes_CompleteUnionType_finalize(&c);
}

TEST_F(UnionTypeWire, MinimalHeaderWritesNoMember)
{
    DDS_XTypes_MinimalUnionHeader h;
    ASSERT_TRUE(DDS_XTypes_MinimalUnionHeader_initialize(&h));
    EXPECT_EQ(h.detail.dummy, 0);
    // A nonzero value lets the copy show that it carries dummy over, while the bytes below show
    // that serializing leaves it out.
    h.detail.dummy = 9;
    DDS_XTypes_MinimalUnionHeader c;
    ASSERT_TRUE(DDS_XTypes_MinimalUnionHeader_copy(&c, &h));
    EXPECT_EQ(c.detail.dummy, 9);
    Programs programs(DDS_XTypes_MinimalUnionHeader_get_typecode());
    // The request is 0x0007 but the header reads 0009, because an appendable type is written in
    // the delimited form of XCDR2. The four zero bytes after the header are the DHEADER, a body
    // length of 0. The final type in the 64-bit label test keeps 0007.
    EXPECT_EQ(hex(programs.serialize(&h, 0x0007)), "0009000000000000") << "a DHEADER of 0";
    // XCDR1 puts no length before an appendable type, so only the 4-byte encapsulation header
    // remains.
    EXPECT_EQ(hex(programs.serialize(&h, 0x0001)), "00010000") << "nothing in XCDR1";
}

} // namespace

} // namespace union_type_test

#undef UNION_TYPE_ROW
