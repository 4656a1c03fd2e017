/* Struct type descriptions: the TypeCode tables and the edge
 * cases of the names of bound 256, the optional members of the details and
 * the struct members, and the minimal details that write nothing. */
#include "xcdr/typeObject/StructType.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using namespace xtypestest;

const char *const TI = "DDS::XTypes::TypeIdentifier";

// One test per row of the table below. A row gives the TypeCode getter, the type name, the
// extensibility and the members with their kinds; optRec and optSeq mark optional members. Ten
// rows also name the `_with_node` getter. The rows of the two minimal details, MinimalMemberDetail
// and MinimalTypeDetail, leave it out.
class StructTypeStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(StructTypeStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Listed, StructTypeStructs,
    ::testing::Values(
        Struct{DDS_XTypes_CommonStructMember_get_typecode,
               "DDS::XTypes::CommonStructMember",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {prim("member_id", &ORXXCdr_g_tc_ulong), prim("member_flags", &ORXXCdr_g_tc_ushort),
                rec("member_type_id", TI)},
               DDS_XTypes_CommonStructMember_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteMemberDetail_get_typecode,
               "DDS::XTypes::CompleteMemberDetail",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {str("name", 256), optRec("ann_builtin", "DDS::XTypes::AppliedBuiltinMemberAnnotations"),
                optSeq("ann_custom", "DDS::XTypes::AppliedAnnotation")},
               DDS_XTypes_CompleteMemberDetail_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalMemberDetail_get_typecode,
               "DDS::XTypes::MinimalMemberDetail",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {rec("name_hash", "DDS::XTypes::NameHash")}},
        Struct{DDS_XTypes_CompleteStructMember_get_typecode,
               "DDS::XTypes::CompleteStructMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonStructMember"), rec("detail", "DDS::XTypes::CompleteMemberDetail")},
               DDS_XTypes_CompleteStructMember_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalStructMember_get_typecode,
               "DDS::XTypes::MinimalStructMember",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("common", "DDS::XTypes::CommonStructMember"), rec("detail", "DDS::XTypes::MinimalMemberDetail"),
                optRec("ann_builtin", "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations")},
               DDS_XTypes_MinimalStructMember_get_typecode_with_node},
        Struct{DDS_XTypes_AppliedBuiltinTypeAnnotations_get_typecode,
               "DDS::XTypes::AppliedBuiltinTypeAnnotations",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {optRec("verbatim", "DDS::XTypes::AppliedVerbatimAnnotation"),
                optSeq("verbatim_seq", "DDS::XTypes::AppliedVerbatimAnnotation"),
                optSeq("doc_seq", "DDS::XTypes::AppliedDocAnnotation")},
               DDS_XTypes_AppliedBuiltinTypeAnnotations_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalTypeDetail_get_typecode,
               "DDS::XTypes::MinimalTypeDetail",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {dummy()}},
        Struct{DDS_XTypes_CompleteTypeDetail_get_typecode,
               "DDS::XTypes::CompleteTypeDetail",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {optRec("ann_builtin", "DDS::XTypes::AppliedBuiltinTypeAnnotations"),
                optSeq("ann_custom", "DDS::XTypes::AppliedAnnotation"), str("type_name", 256)},
               DDS_XTypes_CompleteTypeDetail_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteStructHeader_get_typecode,
               "DDS::XTypes::CompleteStructHeader",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("base_type", TI), rec("detail", "DDS::XTypes::CompleteTypeDetail")},
               DDS_XTypes_CompleteStructHeader_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalStructHeader_get_typecode,
               "DDS::XTypes::MinimalStructHeader",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("base_type", TI), rec("detail", "DDS::XTypes::MinimalTypeDetail")},
               DDS_XTypes_MinimalStructHeader_get_typecode_with_node},
        Struct{DDS_XTypes_CompleteStructType_get_typecode,
               "DDS::XTypes::CompleteStructType",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {flag("struct_flags", "DDS::XTypes::StructTypeFlag"), rec("header", "DDS::XTypes::CompleteStructHeader"),
                seq("member_seq", "DDS::XTypes::CompleteStructMember")},
               DDS_XTypes_CompleteStructType_get_typecode_with_node},
        Struct{DDS_XTypes_MinimalStructType_get_typecode,
               "DDS::XTypes::MinimalStructType",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {flag("struct_flags", "DDS::XTypes::StructTypeFlag"), rec("header", "DDS::XTypes::MinimalStructHeader"),
                seq("member_seq", "DDS::XTypes::MinimalStructMember")},
               DDS_XTypes_MinimalStructType_get_typecode_with_node}),
    testName);

TEST(CompleteMemberDetail, NamesUpTo256CharactersAreCopied)
{
    DDS_XTypes_CompleteMemberDetail src, dst;
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&src));
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&dst));
    // Relies on initialize having allocated the name for its full bound: 256 characters and the
    // terminator take 257 bytes.
    strcpy(src.name, repeat('n', 256).c_str());
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_copy(&dst, &src));
    EXPECT_EQ(std::string(dst.name), repeat('n', 256));
    strcpy(dst.name, "kept");
    // A name of 257 characters does not fit the record's own buffer, so a separate heap string
    // takes its place for one call. The original pointer is kept and put back, so that finalize
    // frees the record's own buffer and the long string is freed here.
    char *own = src.name;
    src.name = heapString(repeat('m', 257).c_str());
    // The bound is checked before the destination is written, so no truncated name is left behind.
    EXPECT_FALSE(DDS_XTypes_CompleteMemberDetail_copy(&dst, &src));
    EXPECT_STREQ(dst.name, "kept") << "the destination's name is unchanged";
    ORXOsapiHeap_freeString(src.name);
    src.name = own;
    DDS_XTypes_CompleteMemberDetail_finalize(&src);
    DDS_XTypes_CompleteMemberDetail_finalize(&dst);
}

TEST(CompleteMemberDetail, AbsentOptionalMembersFreeTheDestinationsAndBack)
{
    DDS_XTypes_CompleteMemberDetail with, without;
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&with));
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&without));
    // The blocks attached here belong to `with` from now on and are released by its finalize at
    // the end, together with the string and the two annotations they hold.
    with.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
    with.ann_builtin->hash_id = heapString("h");
    with.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationSeq_ensure_length(with.ann_custom, 2, 2));

    DDS_XTypes_CompleteMemberDetail dst;
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_copy(&without, &without)); /* self copy of nothing */
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&dst));
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_copy(&dst, &with));
    ASSERT_NE(dst.ann_builtin, nullptr);
    EXPECT_STREQ(dst.ann_builtin->hash_id, "h");
    ASSERT_NE(dst.ann_custom, nullptr);
    EXPECT_EQ(DDS_XTypes_AppliedAnnotationSeq_get_length(dst.ann_custom), 2);
    // Copying an absent optional member frees the one the destination holds and sets it to null,
    // so the destination ends up matching the source rather than keeping old annotations.
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_copy(&dst, &without));
    EXPECT_EQ(dst.ann_builtin, nullptr);
    EXPECT_EQ(dst.ann_custom, nullptr);
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_copy(&dst, &with));
    EXPECT_NE(dst.ann_builtin, nullptr) << "allocated again";
    // Each record has a block of its own. If the pointer were shared, finalizing both records
    // below would free it twice.
    EXPECT_NE(dst.ann_builtin, with.ann_builtin);
    for (DDS_XTypes_CompleteMemberDetail *x : {&with, &without, &dst}) DDS_XTypes_CompleteMemberDetail_finalize(x);
}

TEST(CompleteMemberDetail, InitializeWithoutMemoryOnAZeroFilledRecordAllocatesNothing)
{
    DDS_XTypes_CompleteMemberDetail x;
    // Needed because without allocate_memory the members are read to find what the record already
    // holds; they must be null or valid.
    memset(&x, 0, sizeof(x));
    // The fields are allocate_pointers, allocate_optional_members and allocate_memory. Asking for
    // optional members does not create them when memory may not be allocated, and finalize then
    // has to cope with a record whose pointers are all null.
    const TypeAllocationParams p = {1, 1, 0};
    ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize_w_params(&x, &p));
    EXPECT_EQ(x.name, nullptr);
    EXPECT_EQ(x.ann_builtin, nullptr);
    EXPECT_EQ(x.ann_custom, nullptr);
    DDS_XTypes_CompleteMemberDetail_finalize(&x);
}

/* A record initialized again without allocate_memory is one in use (a
 * sample read into again, a sequence element reused): the optional blocks
 * it holds are released when they are not to be kept, reused when they
 * are, never dropped. */
TEST(CompleteMemberDetail, InitializeWithoutMemoryReleasesOrReusesTheOptionalMembersItHolds)
{
    for (const uint8_t keepOptionals : {0, 1}) {
        SCOPED_TRACE(keepOptionals ? "optional members kept" : "optional members absent");
        DDS_XTypes_CompleteMemberDetail x;
        ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize(&x));
        // Taken after initialize, so the count includes the name but none of the optional blocks
        // attached next. Returning to this number means that the annotations, their unit string
        // and the sequence's buffer are all gone, while the name is still held.
        const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
        x.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
        x.ann_builtin->unit = heapString("m/s");
        x.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
        ASSERT_TRUE(DDS_XTypes_AppliedAnnotationSeq_ensure_length(x.ann_custom, 2, 2));
        // Kept to tell reuse from a free followed by a new allocation, which would also leave a
        // non-null pointer.
        DDS_XTypes_AppliedBuiltinMemberAnnotations *const builtin = x.ann_builtin;

        // Only the middle field, allocate_optional_members, varies between the two passes.
        const TypeAllocationParams again = {0, keepOptionals, 0};
        ASSERT_TRUE(DDS_XTypes_CompleteMemberDetail_initialize_w_params(&x, &again));
        if (keepOptionals) {
            EXPECT_EQ(x.ann_builtin, builtin) << "the block is reused";
            ASSERT_NE(x.ann_builtin->unit, nullptr);
            // Reuse resets the contents: "m/s" is emptied in its own buffer rather than freed, and
            // the annotation sequence goes from length 2 to 0.
            EXPECT_STREQ(x.ann_builtin->unit, "");
            ASSERT_NE(x.ann_custom, nullptr);
            EXPECT_EQ(DDS_XTypes_AppliedAnnotationSeq_get_length(x.ann_custom), 0);
        } else {
            EXPECT_EQ(x.ann_builtin, nullptr);
            EXPECT_EQ(x.ann_custom, nullptr);
            EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocks) << "nothing the record held is lost";
        }
        DDS_XTypes_CompleteMemberDetail_finalize(&x);
    }
}

TEST(CompleteTypeDetail, FinalizeKeepsOptionalMembersUntilAskedButAlwaysFreesTheName)
{
    DDS_XTypes_CompleteTypeDetail x;
    // With all three flags set, even optional members are created, and nested ones such as
    // `verbatim` inside `ann_builtin` with them.
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(DDS_XTypes_CompleteTypeDetail_initialize_w_params(&x, &all));
    ASSERT_NE(x.ann_builtin, nullptr);
    ASSERT_NE(x.ann_custom, nullptr);
    ASSERT_NE(x.ann_builtin->verbatim, nullptr) << "allocated at every depth";
    // delete_pointers is 1 and delete_optional_members is 0. The type name is not optional and is
    // freed anyway; the two optional blocks stay until finalize_optional_members is called.
    const TypeDeallocationParams keep = {1, 0};
    DDS_XTypes_CompleteTypeDetail_finalize_w_params(&x, &keep);
    EXPECT_EQ(x.type_name, nullptr);
    EXPECT_NE(x.ann_builtin, nullptr);
    EXPECT_NE(x.ann_custom, nullptr);
    DDS_XTypes_CompleteTypeDetail_finalize_optional_members(&x, 1);
    EXPECT_EQ(x.ann_builtin, nullptr);
    EXPECT_EQ(x.ann_custom, nullptr);
    // By now the name and both optional members are null, so this also shows that finalize accepts
    // a record that has already been emptied.
    DDS_XTypes_CompleteTypeDetail_finalize(&x);
}

TEST(MinimalStructType, FinalizeOptionalMembersFreesTheOneBlockPresent)
{
    DDS_XTypes_MinimalStructType x;
    ASSERT_TRUE(DDS_XTypes_MinimalStructType_initialize(&x));
    ASSERT_TRUE(DDS_XTypes_MinimalStructMemberSeq_ensure_length(&x.member_seq, 3, 3));
    // Stays valid to the end of the checks, because finalize_optional_members leaves the
    // sequence's buffer where it is.
    DDS_XTypes_MinimalStructMember *second = DDS_XTypes_MinimalStructMemberSeq_get_reference(&x.member_seq, 1);
    second->ann_builtin = newRecord(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations_initialize);
    second->ann_builtin->unit = heapString("s");
    second->common.member_id = 9;
    // Goes down into every element of member_seq. Elements 0 and 2 have no annotations and are
    // passed over, element 1 loses its block, and the length and the members that are not optional
    // stay as they are.
    DDS_XTypes_MinimalStructType_finalize_optional_members(&x, 1);
    EXPECT_EQ(second->ann_builtin, nullptr);
    EXPECT_EQ(second->common.member_id, 9u);
    EXPECT_EQ(DDS_XTypes_MinimalStructMemberSeq_get_length(&x.member_seq), 3);
    DDS_XTypes_MinimalStructType_finalize(&x);
}

TEST(MinimalDetails, InitializeZeroesAndCopyAssigns)
{
    DDS_XTypes_MinimalTypeDetail a = {5}, b = {0};
    // All three flags are 0, yet the record is still set to zero: it holds no pointers, so the
    // flags have nothing to decide.
    const TypeAllocationParams p = {0, 0, 0};
    EXPECT_TRUE(DDS_XTypes_MinimalTypeDetail_initialize_w_params(&a, &p));
    EXPECT_EQ(a.dummy, 0);
    a.dummy = 3;
    EXPECT_TRUE(DDS_XTypes_MinimalTypeDetail_copy(&b, &a));
    EXPECT_EQ(b.dummy, 3);
    EXPECT_EQ(DDS_XTypes_MinimalTypeDetail_finalize_w_return(&b), 1);
    DDS_XTypes_MinimalMemberDetail m, n;
    // Starts from 0xFF so that a byte initialize missed would show. The bitwise OR below is 0 only
    // if all four hash bytes are 0.
    memset(&m, 0xFF, sizeof(m));
    EXPECT_TRUE(DDS_XTypes_MinimalMemberDetail_initialize(&m));
    EXPECT_EQ(m.name_hash[0] | m.name_hash[1] | m.name_hash[2] | m.name_hash[3], 0);
    m.name_hash[2] = 0x42;
    // `n` was never initialized; this works because the copy assigns the bytes without reading the
    // destination.
    EXPECT_TRUE(DDS_XTypes_MinimalMemberDetail_copy(&n, &m));
    EXPECT_EQ(n.name_hash[2], 0x42);
}

// Checks serialized bytes through Programs. The tests ask for encoding 0x0007, and the two header
// bytes in the result depend on the type: a final type gives 00 07, an appendable one 00 09 with a
// DHEADER in front of its members. 0x0001 asks for XCDR1.
class StructTypeWire : public logtest::LogFixture {};

TEST_F(StructTypeWire, MinimalDetailsWriteNothing)
{
    DDS_XTypes_MinimalStructHeader h;
    ASSERT_TRUE(DDS_XTypes_MinimalStructHeader_initialize(&h));
    h.base_type._d = DDS_XTypes_EK_MINIMAL;
    memset(h.base_type._u.equivalence_hash, 0xAB, 14);
    // Non-zero so that the detail would show up in the bytes if it were written.
    h.detail.dummy = 0x55;
    Programs header(DDS_XTypes_MinimalStructHeader_get_typecode());
    /* Appendable, XCDR2: the DHEADER, then the identifier alone. */
    std::vector<uint8_t> want = {0x00, 0x09, 0x00, 0x00, 15, 0, 0, 0, 0xF1};
    want.insert(want.end(), 14, 0xAB);
    EXPECT_EQ(hex(header.serialize(&h, 0x0007)), hex(want));
    /* XCDR1: no DHEADER. */
    std::vector<uint8_t> v1 = {0x00, 0x01, 0x00, 0x00, 0xF1};
    v1.insert(v1.end(), 14, 0xAB);
    EXPECT_EQ(hex(header.serialize(&h, 0x0001)), hex(v1));
    DDS_XTypes_MinimalStructHeader_finalize(&h);

    Programs detail(DDS_XTypes_MinimalTypeDetail_get_typecode());
    DDS_XTypes_MinimalTypeDetail d = {77};
    // A value of 77 leaves no trace: only the 4-byte encapsulation header remains, and being final
    // the type has no DHEADER.
    EXPECT_EQ(hex(detail.serialize(&d, 0x0007)), "00070000");
}

/* A complete member with a name, builtin annotations and a custom
 * annotation, XCDR2, worked out by hand. */
TEST_F(StructTypeWire, CompleteStructMemberMatchesHandWorkedBytes)
{
    DDS_XTypes_CompleteStructMember m;
    ASSERT_TRUE(DDS_XTypes_CompleteStructMember_initialize(&m));
    m.common.member_id = 7;
    m.common.member_flags = 0x0021;
    m.common.member_type_id._d = 0x04;
    strcpy(m.detail.name, "ab");
    m.detail.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
    m.detail.ann_builtin->hash_id = heapString("h");
    Programs programs(DDS_XTypes_CompleteStructMember_get_typecode());
    // Alignment counts from the end of the encapsulation header. The type identifier ends at
    // offset 11, so one padding byte brings the name's length to 12. The name ends at 19, its
    // presence flag takes that byte, and the inner DHEADER falls on 20 with no padding. String
    // lengths include the terminator, 3 for "ab". The outer DHEADER covers 8 + 7 + 1 + 4 + 13 + 1
    // = 34 bytes, the inner one 3 + 1 + 6 + 3 = 13.
    const std::vector<uint8_t> want = {
        0x00, 0x09, 0x00, 0x00,              /* D_CDR2_LE */
        0x22, 0x00, 0x00, 0x00,              /* DHEADER: 34 bytes follow */
        0x07, 0x00, 0x00, 0x00,              /* member_id */
        0x21, 0x00,                          /* member_flags */
        0x04,                                /* member_type_id: int32 */
        0x00,                                /* (padding) */
        0x03, 0x00, 0x00, 0x00, 'a', 'b', 0, /* name */
        0x01,                                /* ann_builtin present */
        0x0D, 0x00, 0x00, 0x00,              /* its DHEADER: 13 bytes follow */
        0x00, 0x00, 0x00,                    /* unit, min, max absent */
        0x01,                                /* hash_id present */
        0x02, 0x00, 0x00, 0x00, 'h', 0,      /* "h" */
        0x00, 0x00, 0x00,                    /* default_value, verbatim_seq, doc_seq absent */
        0x00,                                /* ann_custom absent */
    };
    const std::vector<uint8_t> got = programs.serialize(&m, 0x0007);
    EXPECT_EQ(hex(got), hex(want));
    DDS_XTypes_CompleteStructMember back;
    ASSERT_TRUE(DDS_XTypes_CompleteStructMember_initialize(&back));
    // Reads into an initialized record, so the optional members start out null. The one sent is
    // allocated, and those marked absent stay null.
    ASSERT_TRUE(programs.deserialize(got, &back));
    EXPECT_STREQ(back.detail.name, "ab");
    ASSERT_NE(back.detail.ann_builtin, nullptr);
    EXPECT_STREQ(back.detail.ann_builtin->hash_id, "h");
    EXPECT_EQ(back.detail.ann_builtin->unit, nullptr);
    EXPECT_EQ(back.detail.ann_custom, nullptr);
    DDS_XTypes_CompleteStructMember_finalize(&back);
    DDS_XTypes_CompleteStructMember_finalize(&m);
}

/* The generic sequence access (ORXXCdr_g_sai_seq) when reading into a
 * record that already holds members: an owned buffer of an unbounded
 * sequence is replaced by one of exactly the count read (the members held
 * released, the new ones initialized); a loaned buffer cannot grow. */
TEST_F(StructTypeWire, ReadingIntoHeldMembersReusesGrowsAndShrinks)
{
    // Builds a struct of `count` members with ids from 100 and names from "member0". Only the
    // member at index 1 gets annotations, so a struct of one member has none. A failed ASSERT
    // inside leaves the lambda only, not the test.
    auto build = [](DDS_XTypes_CompleteStructType &t, int32_t count) {
        ASSERT_TRUE(DDS_XTypes_CompleteStructType_initialize(&t));
        // Length and maximum are both `count`, so `target` starts with no spare room and reading
        // three members has to replace its buffer.
        ASSERT_TRUE(DDS_XTypes_CompleteStructMemberSeq_ensure_length(&t.member_seq, count, count));
        for (int32_t i = 0; i < count; ++i) {
            DDS_XTypes_CompleteStructMember *m = DDS_XTypes_CompleteStructMemberSeq_get_reference(&t.member_seq, i);
            m->common.member_id = (uint32_t)(100 + i);
            m->common.member_type_id._d = DDS_XTypes_TK_INT32;
            // 257 is the name's bound of 256 plus the terminator, the size of the buffer that
            // initialize provides.
            snprintf(m->detail.name, 257, "member%d", i);
            if (i == 1) {
                m->detail.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
                m->detail.ann_builtin->unit = heapString("m/s");
            }
        }
    };
    Programs programs(DDS_XTypes_CompleteStructType_get_typecode());
    DDS_XTypes_CompleteStructType three, one, target;
    build(three, 3);
    build(one, 1);
    build(target, 2);
    const std::vector<uint8_t> threeBytes = programs.serialize(&three, 0x0007);
    const std::vector<uint8_t> oneBytes = programs.serialize(&one, 0x0007);
    // `target` already holds two members, the second with annotations. All of them have to be
    // released when the buffer is replaced, and the new members take only what the bytes contain.
    ASSERT_TRUE(programs.deserialize(threeBytes, &target));
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_length(&target.member_seq), 3);
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_maximum(&target.member_seq), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const DDS_XTypes_CompleteStructMember *m =
            DDS_XTypes_CompleteStructMemberSeq_get_reference(&target.member_seq, i);
        EXPECT_EQ(m->common.member_id, (uint32_t)(100 + i));
        EXPECT_EQ(std::string(m->detail.name), "member" + std::to_string(i));
        EXPECT_EQ(m->detail.ann_builtin != nullptr, i == 1) << "optional members read as sent, not kept";
    }
    // Writing the result again and comparing the bytes covers the fields that the loop does not
    // look at, such as the unit string.
    EXPECT_EQ(hex(programs.serialize(&target, 0x0007)), hex(threeBytes));
    // The count read, not the room available, decides the size: the buffer of three is replaced by
    // one of a single member.
    ASSERT_TRUE(programs.deserialize(oneBytes, &target));
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_length(&target.member_seq), 1);
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_maximum(&target.member_seq), 1) << "sized to the count";
    EXPECT_EQ(hex(programs.serialize(&target, 0x0007)), hex(oneBytes));

    /* A loaned buffer of two members cannot take three. */
    DDS_XTypes_CompleteStructType loaned;
    ASSERT_TRUE(DDS_XTypes_CompleteStructType_initialize(&loaned));
    DDS_XTypes_CompleteStructMember members[2];
    // The caller supplies initialized members, since reading writes into the names they already
    // hold.
    for (DDS_XTypes_CompleteStructMember &m : members) ASSERT_TRUE(DDS_XTypes_CompleteStructMember_initialize(&m));
    // Loaned with length 0 and maximum 2: the read sets the length itself but cannot go past the
    // loan.
    ASSERT_TRUE(DDS_XTypes_CompleteStructMemberSeq_loan_contiguous(&loaned.member_seq, members, 0, 2));
    EXPECT_FALSE(programs.deserialize(threeBytes, &loaned));
    // The failed read above must leave the loan in place, as this one goes on to use it and writes
    // into the caller's first member.
    ASSERT_TRUE(programs.deserialize(oneBytes, &loaned)) << "within the loan";
    EXPECT_STREQ(members[0].detail.name, "member0");
    // Must come before the struct is finalized: a sequence refuses to finalize while its buffer is
    // on loan. The members are local and hold heap names of their own, so the test finalizes them
    // separately.
    ASSERT_TRUE(DDS_XTypes_CompleteStructMemberSeq_unloan(&loaned.member_seq));
    for (DDS_XTypes_CompleteStructMember &m : members) DDS_XTypes_CompleteStructMember_finalize(&m);
    for (DDS_XTypes_CompleteStructType *t : {&three, &one, &target, &loaned}) DDS_XTypes_CompleteStructType_finalize(t);
}

} // namespace
