/* Alias and collection type descriptions: the TypeCode tables
 * (extensibilities exact, CompleteArrayType appendable), the optional
 * annotations and detail, the array bounds, the empty minimal alias
 * header, and the cut of the recursion list. */
#include "xcdr/typeObject/CollectionType.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace collection_type_test {

namespace {

using namespace xtypestest;

// Short forms for the table below. The type identifier is the member through which most of these
// types become recursive.
const char *const TI = "DDS::XTypes::TypeIdentifier";
const uint32_t FINAL = ORX_CDR_EXTENSIBILITY_FINAL;
const uint32_t APPENDABLE = ORX_CDR_EXTENSIBILITY_APPENDABLE;

class CollectionTypeStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(CollectionTypeStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

// NAME is used twice, pasted into the C function names and turned into a string for the full type
// name. CommonAliasBody gives DDS_XTypes_CommonAliasBody_get_typecode and
// "DDS::XTypes::CommonAliasBody", so the spelling has to fit both.
#define ROW(NAME, EXT, ...)                                                                                            \
    Struct                                                                                                             \
    {                                                                                                                  \
        DDS_XTypes_##NAME##_get_typecode, "DDS::XTypes::" #NAME, EXT, {__VA_ARGS__},                                   \
            DDS_XTypes_##NAME##_get_typecode_with_node                                                                 \
    }
// The same row without the getter that takes a node list. It serves the types whose members do not
// lead to a type identifier, such as a header that holds only a bound.
#define LEAF(NAME, EXT, ...)                                                                                           \
    Struct                                                                                                             \
    {                                                                                                                  \
        DDS_XTypes_##NAME##_get_typecode, "DDS::XTypes::" #NAME, EXT, { __VA_ARGS__ }                                  \
    }

// Members are listed in declaration order. Look-alike rows differ in small ways: detail is
// optional in CompleteCollectionHeader but required in CompleteArrayHeader, and related_flags and
// element_flags are plain unsigned shorts while alias_flags and collection_flag have named types.
INSTANTIATE_TEST_SUITE_P(
    Listed, CollectionTypeStructs,
    ::testing::Values(
        ROW(CommonAliasBody, FINAL, prim("related_flags", &ORXXCdr_g_tc_ushort), rec("related_type", TI)),
        ROW(CompleteAliasBody, APPENDABLE, rec("common", "DDS::XTypes::CommonAliasBody"),
            optRec("ann_builtin", "DDS::XTypes::AppliedBuiltinMemberAnnotations"),
            optSeq("ann_custom", "DDS::XTypes::AppliedAnnotation")),
        ROW(MinimalAliasBody, APPENDABLE, rec("common", "DDS::XTypes::CommonAliasBody"),
            optRec("ann_builtin", "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations")),
        ROW(CompleteAliasHeader, APPENDABLE, rec("detail", "DDS::XTypes::CompleteTypeDetail")),
        LEAF(MinimalAliasHeader, APPENDABLE, dummy()),
        ROW(CompleteAliasType, FINAL, flag("alias_flags", "DDS::XTypes::AliasTypeFlag"),
            rec("header", "DDS::XTypes::CompleteAliasHeader"), rec("body", "DDS::XTypes::CompleteAliasBody")),
        ROW(MinimalAliasType, FINAL, flag("alias_flags", "DDS::XTypes::AliasTypeFlag"),
            rec("header", "DDS::XTypes::MinimalAliasHeader"), rec("body", "DDS::XTypes::MinimalAliasBody")),
        ROW(CompleteElementDetail, FINAL, optRec("ann_builtin", "DDS::XTypes::AppliedBuiltinMemberAnnotations"),
            optSeq("ann_custom", "DDS::XTypes::AppliedAnnotation")),
        ROW(CommonCollectionElement, FINAL, prim("element_flags", &ORXXCdr_g_tc_ushort), rec("type", TI)),
        ROW(CompleteCollectionElement, APPENDABLE, rec("common", "DDS::XTypes::CommonCollectionElement"),
            rec("detail", "DDS::XTypes::CompleteElementDetail")),
        ROW(MinimalCollectionElement, APPENDABLE, rec("common", "DDS::XTypes::CommonCollectionElement")),
        LEAF(CommonCollectionHeader, FINAL, prim("bound", &ORXXCdr_g_tc_ulong)),
        ROW(CompleteCollectionHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonCollectionHeader"),
            optRec("detail", "DDS::XTypes::CompleteTypeDetail")),
        LEAF(MinimalCollectionHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonCollectionHeader")),
        ROW(CompleteSequenceType, FINAL, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::CompleteCollectionHeader"),
            rec("element", "DDS::XTypes::CompleteCollectionElement")),
        ROW(MinimalSequenceType, FINAL, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::MinimalCollectionHeader"),
            rec("element", "DDS::XTypes::MinimalCollectionElement")),
        LEAF(CommonArrayHeader, FINAL, primSeq("bound_seq", &ORXXCdr_g_tc_ulong)),
        ROW(CompleteArrayHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonArrayHeader"),
            rec("detail", "DDS::XTypes::CompleteTypeDetail")),
        LEAF(MinimalArrayHeader, APPENDABLE, rec("common", "DDS::XTypes::CommonArrayHeader")),
        ROW(CompleteArrayType, APPENDABLE, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::CompleteArrayHeader"),
            rec("element", "DDS::XTypes::CompleteCollectionElement")),
        ROW(MinimalArrayType, FINAL, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::MinimalArrayHeader"), rec("element", "DDS::XTypes::MinimalCollectionElement")),
        ROW(CompleteMapType, FINAL, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::CompleteCollectionHeader"),
            rec("key", "DDS::XTypes::CompleteCollectionElement"),
            rec("element", "DDS::XTypes::CompleteCollectionElement")),
        ROW(MinimalMapType, FINAL, flag("collection_flag", "DDS::XTypes::CollectionTypeFlag"),
            rec("header", "DDS::XTypes::MinimalCollectionHeader"), rec("key", "DDS::XTypes::MinimalCollectionElement"),
            rec("element", "DDS::XTypes::MinimalCollectionElement"))),
    testName);

TEST(CompleteAliasBody, OptionalMembersOnlyWhenAsked)
{
    DDS_XTypes_CompleteAliasBody b;
    ASSERT_TRUE(DDS_XTypes_CompleteAliasBody_initialize(&b));
    EXPECT_EQ(b.ann_builtin, nullptr);
    EXPECT_EQ(b.ann_custom, nullptr);
    // The record is finalized before it is initialized a second time, because an initialization
    // that allocates would overwrite the pointers it finds.
    DDS_XTypes_CompleteAliasBody_finalize(&b);
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(DDS_XTypes_CompleteAliasBody_initialize_w_params(&b, &all));
    ASSERT_NE(b.ann_builtin, nullptr);
    ASSERT_NE(b.ann_custom, nullptr);
    // The sequence is allocated but empty, without a buffer for elements.
    EXPECT_EQ(b.ann_custom->length, 0u);
    EXPECT_EQ(b.ann_custom->maximum, 0u);
    EXPECT_EQ(b.ann_custom->absolute_maximum, 2147483647u);
    /* Kept without delete_optional_members; finalize_optional_members
     * frees them and nothing else. */
    const TypeDeallocationParams keep = {1, 0};
    DDS_XTypes_CompleteAliasBody_finalize_w_params(&b, &keep);
    EXPECT_NE(b.ann_builtin, nullptr);
    EXPECT_NE(b.ann_custom, nullptr);
    // A marker in a required member: it has to be still 5 after the optional members are gone.
    b.common.related_flags = 5;
    DDS_XTypes_CompleteAliasBody_finalize_optional_members(&b, 1);
    EXPECT_EQ(b.ann_builtin, nullptr);
    EXPECT_EQ(b.ann_custom, nullptr);
    EXPECT_EQ(b.common.related_flags, 5);
    DDS_XTypes_CompleteAliasBody_finalize(&b);
}

// Copies a header with a detail, then one without, then the first again into the same destination,
// so that the optional member is allocated, freed and allocated once more.
TEST(CompleteCollectionHeader, AnAbsentDetailFreesTheDestinationsAndBack)
{
    DDS_XTypes_CompleteCollectionHeader with, without;
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_initialize(&with));
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_initialize(&without));
    // detail is null after initialize and has to be created by hand; its own initialization
    // provides the type_name buffer that the strcpy below writes into.
    with.detail = newRecord(DDS_XTypes_CompleteTypeDetail_initialize);
    ASSERT_NE(with.detail, nullptr);
    strcpy(with.detail->type_name, "Seq");
    with.common.bound = 10;
    DDS_XTypes_CompleteCollectionHeader dst;
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_initialize(&dst));
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_copy(&dst, &with));
    ASSERT_NE(dst.detail, nullptr);
    EXPECT_STREQ(dst.detail->type_name, "Seq");
    EXPECT_EQ(dst.common.bound, 10u);
    // An absent member is copied as absent: the destination's detail is freed and set to null, and
    // the bound goes from 10 back to 0.
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_copy(&dst, &without));
    EXPECT_EQ(dst.detail, nullptr);
    EXPECT_EQ(dst.common.bound, 0u);
    // This works only if the previous copy left the pointer null; a stale one would be taken for a
    // detail that still exists.
    ASSERT_TRUE(DDS_XTypes_CompleteCollectionHeader_copy(&dst, &with));
    EXPECT_NE(dst.detail, nullptr);
    // Three separate records, each with its own detail or none, so each is finalized once.
    for (DDS_XTypes_CompleteCollectionHeader *x : {&with, &without, &dst}) {
        DDS_XTypes_CompleteCollectionHeader_finalize(x);
    }
}

TEST(CommonArrayHeader, InitializeWithoutMemoryKeepsTheBounds)
{
    DDS_XTypes_CommonArrayHeader h;
    ASSERT_TRUE(DDS_XTypes_CommonArrayHeader_initialize(&h));
    const uint32_t bounds[] = {2, 3, 4};
    ASSERT_TRUE(ORXXCdrUnsignedLongSeq_from_array(&h.bound_seq, bounds, 3));
    // The address is taken before the second initialization to show that the buffer is reused.
    uint32_t *buffer = ORXXCdrUnsignedLongSeq_get_contiguous_buffer(&h.bound_seq);
    ASSERT_TRUE(DDS_XTypes_CommonArrayHeader_initialize_ex(&h, 1, 0));
    EXPECT_EQ(ORXXCdrUnsignedLongSeq_get_contiguous_buffer(&h.bound_seq), buffer);
    // What is kept is the buffer, not the values: the length goes from 3 to 0.
    EXPECT_EQ(ORXXCdrUnsignedLongSeq_get_length(&h.bound_seq), 0);
    // The flag of 0 makes no difference to the bounds. They are held in a sequence inside the
    // record, not behind an optional pointer.
    DDS_XTypes_CommonArrayHeader_finalize_ex(&h, 0);
    EXPECT_EQ(h.bound_seq.maximum, 0u) << "every finalize frees the bounds";
}

TEST(MinimalAliasHeader, ZeroedCopiedAndNeverWritten)
{
    // h starts at 99 so that initialize has something to clear; with 0 the check below would pass
    // even if nothing were written.
    DDS_XTypes_MinimalAliasHeader h = {99}, c = {0};
    ASSERT_TRUE(DDS_XTypes_MinimalAliasHeader_initialize(&h));
    EXPECT_EQ(h.dummy, 0);
    h.dummy = 4;
    ASSERT_TRUE(DDS_XTypes_MinimalAliasHeader_copy(&c, &h));
    EXPECT_EQ(c.dummy, 4);
    Programs programs(DDS_XTypes_MinimalAliasHeader_get_typecode());
    // dummy is 4 at this point but does not appear in the bytes: four bytes of header and a
    // DHEADER of 0 are all there is. The id asked for is 0x0007, yet the header has 0x0009, the
    // form of version 2 for an appendable type, whose body starts with a DHEADER.
    EXPECT_EQ(hex(programs.serialize(&h, 0x0007)), "0009000000000000");
}

TEST(CompleteSequenceType, TypeCodeIsCompletedOnceAndCutOnTheList)
{
    ORXCdrTypeCode *tc = DDS_XTypes_CompleteSequenceType_get_typecode();
    // A second call returns the same object, so the TypeCode is set up once and callers may
    // compare its address.
    EXPECT_EQ(DDS_XTypes_CompleteSequenceType_get_typecode(), tc);
    // The list names the type itself as already being visited, so the getter returns that entry
    // instead of descending again.
    ORXXCdrTypeCodeNode node = {nullptr, tc};
    EXPECT_EQ(DDS_XTypes_CompleteSequenceType_get_typecode_with_node(&node), tc);
    /* The element's identifier is the one type identifier TypeCode. */
    const ORXCdrTypeCode *element = tc->members[2].type;
    // The path is element, its common part, then the type member of that. The address has to be
    // that of the type identifier's own getter, so the recursive types refer to one shared
    // TypeCode.
    EXPECT_EQ(element->members[0].type->members[1].type, DDS_XTypes_TypeIdentifier_get_typecode());
}

/* A minimal array type of int32[2][3], XCDR2, worked out by hand. */
class CollectionTypeWire : public logtest::LogFixture {};

// The outer type is final and has no DHEADER; header and element are appendable and have one each,
// while the final common parts inside them have none. Writing is compared with the bytes, and
// reading starts from those same bytes.
TEST_F(CollectionTypeWire, MinimalArrayTypeMatchesHandWorkedBytes)
{
    DDS_XTypes_MinimalArrayType a;
    ASSERT_TRUE(DDS_XTypes_MinimalArrayType_initialize(&a));
    const uint32_t bounds[] = {2, 3};
    ASSERT_TRUE(ORXXCdrUnsignedLongSeq_from_array(&a.header.common.bound_seq, bounds, 2));
    a.element.common.element_flags = 1;
    // For a primitive the identifier consists of the discriminator alone, the single byte 0x04 at
    // the end of the expected data.
    a.element.common.type._d = DDS_XTypes_TK_INT32;
    Programs programs(DDS_XTypes_MinimalArrayType_get_typecode());
    // Counted from after the header, the flags take offsets 0 and 1, and padding brings the first
    // DHEADER to 4. Its 12 bytes are the count of 2 and the bounds 2 and 3, at offsets 8 to 19.
    // The second DHEADER is at 20 and covers two bytes of flags and one of type, so the body ends
    // at 27 without padding.
    const std::vector<uint8_t> want = {
        0x00, 0x07, 0x00, 0x00,                                                 /* final */
        0x00, 0x00,                                                             /* collection_flag */
        0x00, 0x00,                                                             /* (padding) */
        0x0C, 0x00, 0x00, 0x00,                                                 /* header DHEADER: 12 bytes */
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, /* bound_seq */
        0x03, 0x00, 0x00, 0x00,                                                 /* element DHEADER: 3 bytes */
        0x01, 0x00, 0x04,                                                       /* element_flags, type int32 */
    };
    EXPECT_EQ(hex(programs.serialize(&a, 0x0007)), hex(want));
    DDS_XTypes_MinimalArrayType back;
    ASSERT_TRUE(DDS_XTypes_MinimalArrayType_initialize(&back));
    ASSERT_TRUE(programs.deserialize(want, &back));
    // The length is asserted first because the next line reads the element at index 1.
    ASSERT_EQ(ORXXCdrUnsignedLongSeq_get_length(&back.header.common.bound_seq), 2);
    EXPECT_EQ(ORXXCdrUnsignedLongSeq_get(&back.header.common.bound_seq, 1), 3u);
    EXPECT_EQ(back.element.common.type._d, DDS_XTypes_TK_INT32);
    DDS_XTypes_MinimalArrayType_finalize(&back);
    DDS_XTypes_MinimalArrayType_finalize(&a);
}

} // namespace

} // namespace collection_type_test

#undef ROW
#undef LEAF
