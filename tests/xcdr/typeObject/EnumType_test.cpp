/* Enumerated, bitmask and bitset type descriptions: the
 * TypeCode tables (extensibilities exact and different between sisters),
 * initialization of the types and their sequences, copies of the minimal
 * forms, and the shared header TypeCode. */
#include "xcdr/typeObject/EnumType.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace enum_type_test {

namespace {

using namespace xtypestest;

// The EXT column of the table below takes one of these two values.
const uint32_t FINAL = ORX_CDR_EXTENSIBILITY_FINAL;
const uint32_t APPENDABLE = ORX_CDR_EXTENSIBILITY_APPENDABLE;
const ORXCdrTypeCode *USHORT = &ORXXCdr_g_tc_ushort;

// Each table row becomes a test of its own, so one wrong TypeCode fails under its own name and
// does not hide the others.
class EnumTypeStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(EnumTypeStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

// Builds one expected Struct from the bare type name. ROW(CompleteBitflag, ...) pastes
// DDS_XTypes_CompleteBitflag_get_typecode and the string "DDS::XTypes::CompleteBitflag", and the
// variable arguments become the braced member list. The last initialiser is the _with_node getter,
// so a type used here must have one.
#define ROW(NAME, EXT, ...)                                                                                            \
    Struct                                                                                                             \
    {                                                                                                                  \
        DDS_XTypes_##NAME##_get_typecode, "DDS::XTypes::" #NAME, EXT, {__VA_ARGS__},                                   \
            DDS_XTypes_##NAME##_get_typecode_with_node                                                                 \
    }
// The same without the _with_node getter, whose field in Struct keeps its default. In the table
// the Complete types use ROW, the Common and Minimal ones LEAF.
#define LEAF(NAME, EXT, ...)                                                                                           \
    Struct                                                                                                             \
    {                                                                                                                  \
        DDS_XTypes_##NAME##_get_typecode, "DDS::XTypes::" #NAME, EXT, { __VA_ARGS__ }                                  \
    }

// Extensibility cannot be inferred from a sister type. CommonEnumeratedLiteral is appendable while
// CommonBitflag and CommonBitfield are final, and both enumerated types are final while the
// bitmask and bitset types are appendable. The minimal forms differ in shape too: MinimalBitfield
// carries a name_hash directly where MinimalBitflag has a detail record, and MinimalBitsetHeader
// has only the dummy member.
INSTANTIATE_TEST_SUITE_P(
    Listed, EnumTypeStructs,
    ::testing::Values(
        LEAF(CommonEnumeratedLiteral, APPENDABLE, prim("value", &ORXXCdr_g_tc_long), prim("flags", USHORT)),
        ROW(CompleteEnumeratedLiteral, APPENDABLE, rec("common", "DDS::XTypes::CommonEnumeratedLiteral"),
            rec("detail", "DDS::XTypes::CompleteMemberDetail")),
        LEAF(MinimalEnumeratedLiteral, APPENDABLE, rec("common", "DDS::XTypes::CommonEnumeratedLiteral"),
             rec("detail", "DDS::XTypes::MinimalMemberDetail")),
        LEAF(CommonEnumeratedHeader, FINAL, prim("bit_bound", USHORT)),
        ROW(CompleteEnumeratedHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonEnumeratedHeader"),
            rec("detail", "DDS::XTypes::CompleteTypeDetail")),
        LEAF(MinimalEnumeratedHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonEnumeratedHeader")),
        ROW(CompleteEnumeratedType, FINAL, flag("enum_flags", "DDS::XTypes::EnumTypeFlag"),
            rec("header", "DDS::XTypes::CompleteEnumeratedHeader"),
            seq("literal_seq", "DDS::XTypes::CompleteEnumeratedLiteral")),
        LEAF(MinimalEnumeratedType, FINAL, flag("enum_flags", "DDS::XTypes::EnumTypeFlag"),
             rec("header", "DDS::XTypes::MinimalEnumeratedHeader"),
             seq("literal_seq", "DDS::XTypes::MinimalEnumeratedLiteral")),
        LEAF(CommonBitflag, FINAL, prim("position", USHORT), prim("flags", USHORT)),
        ROW(CompleteBitflag, APPENDABLE, rec("common", "DDS::XTypes::CommonBitflag"),
            rec("detail", "DDS::XTypes::CompleteMemberDetail")),
        LEAF(MinimalBitflag, APPENDABLE, rec("common", "DDS::XTypes::CommonBitflag"),
             rec("detail", "DDS::XTypes::MinimalMemberDetail")),
        LEAF(CommonBitmaskHeader, FINAL, prim("bit_bound", USHORT)),
        ROW(CompleteBitmaskType, APPENDABLE, flag("bitmask_flags", "DDS::XTypes::BitmaskTypeFlag"),
            rec("header", "DDS::XTypes::CompleteEnumeratedHeader"), seq("flag_seq", "DDS::XTypes::CompleteBitflag")),
        LEAF(MinimalBitmaskType, APPENDABLE, flag("bitmask_flags", "DDS::XTypes::BitmaskTypeFlag"),
             rec("header", "DDS::XTypes::MinimalEnumeratedHeader"), seq("flag_seq", "DDS::XTypes::MinimalBitflag")),
        LEAF(CommonBitfield, FINAL, prim("position", USHORT), prim("flags", USHORT),
             prim("bitcount", &ORXXCdr_g_tc_octet), prim("holder_type", &ORXXCdr_g_tc_octet)),
        ROW(CompleteBitfield, APPENDABLE, rec("common", "DDS::XTypes::CommonBitfield"),
            rec("detail", "DDS::XTypes::CompleteMemberDetail")),
        LEAF(MinimalBitfield, APPENDABLE, rec("common", "DDS::XTypes::CommonBitfield"),
             rec("name_hash", "DDS::XTypes::NameHash")),
        ROW(CompleteBitsetHeader, APPENDABLE, rec("detail", "DDS::XTypes::CompleteTypeDetail")),
        LEAF(MinimalBitsetHeader, APPENDABLE, dummy()),
        ROW(CompleteBitsetType, APPENDABLE, flag("bitset_flags", "DDS::XTypes::BitsetTypeFlag"),
            rec("header", "DDS::XTypes::CompleteBitsetHeader"), seq("field_seq", "DDS::XTypes::CompleteBitfield")),
        LEAF(MinimalBitsetType, APPENDABLE, flag("bitset_flags", "DDS::XTypes::BitsetTypeFlag"),
             rec("header", "DDS::XTypes::MinimalBitsetHeader"), seq("field_seq", "DDS::XTypes::MinimalBitfield"))),
    testName);

TEST(EnumeratedTypes, NewCompleteTypeIsEmpty)
{
    DDS_XTypes_CompleteEnumeratedType e;
    // Fills the record with a nonzero pattern first, so a zero read below was written by
    // initialize and is not left over from a clean stack.
    memset(&e, 0xCD, sizeof(e));
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedType_initialize(&e));
    EXPECT_EQ(e.enum_flags, 0);
    EXPECT_EQ(e.header.common.bit_bound, 0);
    EXPECT_STREQ(e.header.detail.type_name, "");
    EXPECT_EQ(e.literal_seq.length, 0u);
    EXPECT_EQ(e.literal_seq.maximum, 0u);
    // The largest int32_t, 0x7FFFFFFF: the literal list has no bound of its own. The limit is set
    // although no buffer exists yet and maximum is 0.
    EXPECT_EQ(e.literal_seq.absolute_maximum, 2147483647u);
    DDS_XTypes_CompleteEnumeratedType_finalize(&e);
}

// Reinitialising with the last argument 0 must reset a used record in place. The values return to
// zero and the sequence to length 0, but the buffer is kept, since overwriting its pointer would
// leak the four elements.
TEST(BitmaskTypes, InitializeWithoutMemoryResetsValuesAndKeepsTheFlagBuffer)
{
    DDS_XTypes_MinimalBitmaskType b;
    ASSERT_TRUE(DDS_XTypes_MinimalBitmaskType_initialize(&b));
    // Length 4 and maximum 4, so index 3 below is the last valid element.
    ASSERT_TRUE(DDS_XTypes_MinimalBitflagSeq_ensure_length(&b.flag_seq, 4, 4));
    DDS_XTypes_MinimalBitflagSeq_get_reference(&b.flag_seq, 3)->common.position = 31;
    b.bitmask_flags = 2;
    b.header.common.bit_bound = 32;
    // Taken before the second initialisation, as the identity of the buffer is what the last check
    // compares.
    DDS_XTypes_MinimalBitflag *buffer = DDS_XTypes_MinimalBitflagSeq_get_contiguous_buffer(&b.flag_seq);
    ASSERT_TRUE(DDS_XTypes_MinimalBitmaskType_initialize_ex(&b, 1, 0));
    EXPECT_EQ(b.bitmask_flags, 0);
    EXPECT_EQ(b.header.common.bit_bound, 0);
    EXPECT_EQ(DDS_XTypes_MinimalBitflagSeq_get_length(&b.flag_seq), 0);
    EXPECT_EQ(DDS_XTypes_MinimalBitflagSeq_get_contiguous_buffer(&b.flag_seq), buffer);
    DDS_XTypes_MinimalBitmaskType_finalize(&b);
}

// Every member gets a different nonzero value, so a member that the copy skips or swaps with
// another shows up in b, whose own values come from initialize.
TEST(BitsetTypes, MinimalFieldCopiesEveryValue)
{
    DDS_XTypes_MinimalBitfield a, b;
    ASSERT_TRUE(DDS_XTypes_MinimalBitfield_initialize(&a));
    ASSERT_TRUE(DDS_XTypes_MinimalBitfield_initialize(&b));
    a.common.position = 3;
    a.common.flags = 0x40;
    a.common.bitcount = 5;
    a.common.holder_type = 0x07;
    memcpy(a.name_hash, "\x01\x02\x03\x04", 4);
    ASSERT_TRUE(DDS_XTypes_MinimalBitfield_copy(&b, &a));
    EXPECT_EQ(b.common.position, 3);
    EXPECT_EQ(b.common.flags, 0x40);
    EXPECT_EQ(b.common.bitcount, 5);
    EXPECT_EQ(b.common.holder_type, 0x07);
    EXPECT_EQ(memcmp(b.name_hash, a.name_hash, 4), 0);

    // The header starts at 12 so that initialize has something to clear, and c starts at 0 so that
    // the 6 found later can only come from the copy.
    DDS_XTypes_MinimalBitsetHeader h = {12}, c = {0};
    ASSERT_TRUE(DDS_XTypes_MinimalBitsetHeader_initialize(&h));
    EXPECT_EQ(h.dummy, 0);
    h.dummy = 6;
    ASSERT_TRUE(DDS_XTypes_MinimalBitsetHeader_copy(&c, &h));
    EXPECT_EQ(c.dummy, 6);
    Programs programs(DDS_XTypes_MinimalBitsetHeader_get_typecode());
    // The sixteen hex digits are eight bytes, none of them 06 although h.dummy is 6 at this point:
    // the dummy is copied in memory but does not reach the serialized form.
    EXPECT_EQ(hex(programs.serialize(&h, 0x0007)), "0009000000000000") << "no member of its own";
}

// Compares pointers and not contents: a bitmask header must be the very TypeCode object of the
// enumerated header, so an equal duplicate would fail.
TEST(BitmaskTypes, HeaderTypeCodeIsTheEnumeratedOne)
{
    // Member 0 is the flags member in all four types and member 1 the header, so this index
    // depends on the member order listed in the table.
    EXPECT_EQ(DDS_XTypes_CompleteBitmaskType_get_typecode()->members[1].type,
              DDS_XTypes_CompleteEnumeratedType_get_typecode()->members[1].type);
    EXPECT_EQ(DDS_XTypes_MinimalBitmaskType_get_typecode()->members[1].type,
              DDS_XTypes_MinimalEnumeratedType_get_typecode()->members[1].type);
}

// Optional members sit at two depths here, in the header's detail and in the detail of a literal
// inside the sequence. The finalizer has to descend into both, and a copy made earlier must not
// lose its own.
TEST(EnumeratedTypes, FinalizeOptionalMembersReachesEveryLiteralsDetail)
{
    DDS_XTypes_CompleteEnumeratedType e;
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedType_initialize(&e));
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedLiteralSeq_ensure_length(&e.literal_seq, 2, 2));
    // Uses the second of two literals, so a walk that stops after the first is caught.
    DDS_XTypes_CompleteEnumeratedLiteral *l = DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&e.literal_seq, 1);
    l->detail.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationSeq_ensure_length(l->detail.ann_custom, 1, 1));
    e.header.detail.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinTypeAnnotations_initialize);
    DDS_XTypes_CompleteEnumeratedType copy;
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedType_initialize(&copy));
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedType_copy(&copy, &e));
    // Releases the optional members only. The literal buffer stays, which is why l may still be
    // read on the next line.
    DDS_XTypes_CompleteEnumeratedType_finalize_optional_members(&e, 1);
    EXPECT_EQ(l->detail.ann_custom, nullptr);
    EXPECT_EQ(e.header.detail.ann_builtin, nullptr);
    // The copy has its own annotation sequence. Had it shared the pointer, the two finalize calls
    // at the end would release the same sequence twice.
    EXPECT_NE(DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&copy.literal_seq, 1)->detail.ann_custom, nullptr);
    DDS_XTypes_CompleteEnumeratedType_finalize(&e);
    DDS_XTypes_CompleteEnumeratedType_finalize(&copy);
}

} // namespace

} // namespace enum_type_test

#undef ROW
#undef LEAF
