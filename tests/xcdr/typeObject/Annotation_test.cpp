/* Annotation parameter values and applied annotations: the
 * TypeCode tables, the per-kind rules of the bounded strings of 32 and 128,
 * the unbounded and optional strings, the optional records and sequences,
 * the union of parameter values, and hand-worked bytes of the union's
 * branches in both XCDR versions. */
#include "xcdr/typeObject/Annotation.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using namespace xtypestest;

// The parameter value union is the member type of several rows below, so its name is spelled once
// here and also serves as the expected name of the union itself.
const char *const APV = "DDS::XTypes::AnnotationParameterValue";

// The fixture holds no state. Each row of the list below becomes a test of its own, so a mismatch
// in one type does not hide the result of another.
class AnnotationStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(AnnotationStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

// A row gives the getter, the full name, the extensibility and the members in declaration order.
// The last entry, the getter that takes a node list, is given for AppliedAnnotation alone, the row
// with a TypeIdentifier as a direct member. Strings without a real bound are listed with
// 0x7FFFFFFF, that is 2147483647. testName has to give each row a different name, as gtest rejects
// duplicates.
INSTANTIATE_TEST_SUITE_P(Listed, AnnotationStructs,
                         ::testing::Values(Struct{DDS_XTypes_ExtendedAnnotationParameterValue_get_typecode,
                                                  "DDS::XTypes::ExtendedAnnotationParameterValue",
                                                  ORX_CDR_EXTENSIBILITY_MUTABLE,
                                                  {dummy()}},
                                           Struct{DDS_XTypes_AppliedAnnotationParameter_get_typecode,
                                                  "DDS::XTypes::AppliedAnnotationParameter",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {rec("paramname_hash", "DDS::XTypes::NameHash"), rec("value", APV)}},
                                           Struct{DDS_XTypes_AppliedAnnotation_get_typecode,
                                                  "DDS::XTypes::AppliedAnnotation",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {rec("annotation_typeid", "DDS::XTypes::TypeIdentifier"),
                                                   optSeq("param_seq", "DDS::XTypes::AppliedAnnotationParameter")},
                                                  DDS_XTypes_AppliedAnnotation_get_typecode_with_node},
                                           Struct{DDS_XTypes_AppliedVerbatimAnnotation_get_typecode,
                                                  "DDS::XTypes::AppliedVerbatimAnnotation",
                                                  ORX_CDR_EXTENSIBILITY_FINAL,
                                                  {str("placement", 32), str("language", 32), str("text", 0x7FFFFFFF)}},
                                           Struct{DDS_XTypes_AppliedDocAnnotation_get_typecode,
                                                  "DDS::XTypes::AppliedDocAnnotation",
                                                  ORX_CDR_EXTENSIBILITY_FINAL,
                                                  {str("format", 32), str("text", 0x7FFFFFFF)}},
                                           Struct{DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations_get_typecode,
                                                  "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {optStr("unit"), optRec("min", APV), optRec("max", APV)}},
                                           Struct{DDS_XTypes_AppliedBuiltinMemberAnnotations_get_typecode,
                                                  "DDS::XTypes::AppliedBuiltinMemberAnnotations",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {optStr("unit"), optRec("min", APV), optRec("max", APV),
                                                   optStr("hash_id"), optRec("default_value", APV),
                                                   optSeq("verbatim_seq", "DDS::XTypes::AppliedVerbatimAnnotation"),
                                                   optSeq("doc_seq", "DDS::XTypes::AppliedDocAnnotation")}},
                                           Struct{DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations_get_typecode,
                                                  "DDS::XTypes::MinimalAppliedBuiltinDiscriminatorAnnotations",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {optRec("min", APV), optRec("max", APV)}},
                                           Struct{DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations_get_typecode,
                                                  "DDS::XTypes::AppliedBuiltinDiscriminatorAnnotations",
                                                  ORX_CDR_EXTENSIBILITY_APPENDABLE,
                                                  {optRec("verbatim", "DDS::XTypes::AppliedVerbatimAnnotation"),
                                                   optRec("min", APV), optRec("max", APV), optRec("default_value", APV),
                                                   optSeq("verbatim_seq", "DDS::XTypes::AppliedVerbatimAnnotation"),
                                                   optSeq("doc_seq", "DDS::XTypes::AppliedDocAnnotation")}}),
                         testName);

// Checks the union's own properties first, then walks its members in step with a hand-written
// table, and last looks at the three members whose types are not shared primitives.
TEST(AnnotationTypeCodes, ParameterValueUnionMatchesItsTable)
{
    const ORXCdrTypeCode *tc = DDS_XTypes_AnnotationParameterValue_get_typecode();
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc), ORX_CDR_TK_UNION);
    EXPECT_EQ(nameOf(tc), APV);
    EXPECT_EQ(extensibilityOf(tc), ORX_CDR_EXTENSIBILITY_FINAL);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    // For a union, contentType is the type of the discriminator. An octet means that the
    // discriminator takes one byte on the wire, which is where each hand-worked body further down
    // starts.
    EXPECT_EQ(tc->contentType, &ORXXCdr_g_tc_octet);
    // A zero-based position: extended_value is the last of the 19 rows, so its index is 18 while
    // its member id is 19.
    EXPECT_EQ(tc->defaultIndex, 18);
    // A null primitive marks a branch whose type is not one of the shared primitive TypeCodes; the
    // loop skips its type, and the lines after the loop check it.
    struct Branch {
        const char *name;
        int32_t label;
        const ORXCdrTypeCode *primitive;
    };
    // The order is that of the members, not of the labels: int8_value has label 0x0C but stands
    // third, and int16_value has label 0x03 but stands fifth. Sorting the rows by label would
    // break both the name check and the id check.
    const Branch branches[] = {
        {"boolean_value", 0x01, &ORXXCdr_g_tc_boolean},
        {"byte_value", 0x02, &ORXXCdr_g_tc_octet},
        {"int8_value", 0x0C, &ORXXCdr_g_tc_int8},
        {"uint8_value", 0x0D, &ORXXCdr_g_tc_uint8},
        {"int16_value", 0x03, &ORXXCdr_g_tc_short},
        {"uint16_value", 0x06, &ORXXCdr_g_tc_ushort},
        {"int32_value", 0x04, &ORXXCdr_g_tc_long},
        {"uint32_value", 0x07, &ORXXCdr_g_tc_ulong},
        {"int64_value", 0x05, &ORXXCdr_g_tc_longlong},
        {"uint64_value", 0x08, &ORXXCdr_g_tc_ulonglong},
        {"float32_value", 0x09, &ORXXCdr_g_tc_float},
        {"float64_value", 0x0A, &ORXXCdr_g_tc_double},
        {"float128_value", 0x0B, &ORXXCdr_g_tc_longdouble},
        {"char_value", 0x10, &ORXXCdr_g_tc_char},
        {"wchar_value", 0x11, &ORXXCdr_g_tc_wchar},
        {"enumerated_value", 0x40, &ORXXCdr_g_tc_long},
        {"string8_value", 0x20, nullptr},
        {"string16_value", 0x21, nullptr},
        {"extended_value", DDS_XTypes_DEFAULT_LABEL, nullptr},
    };
    // This has to stop the test on a mismatch, because the loop runs to the TypeCode's own count
    // and would read past the table if that were larger.
    ASSERT_EQ(tc->memberCount, sizeof(branches) / sizeof(branches[0]));
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        const Branch &b = branches[i];
        SCOPED_TRACE(b.name);
        EXPECT_STREQ(m.name, b.name);
        // Ids follow the position and start at 1, so boolean_value has id 1 and string8_value, at
        // index 16, has id 17.
        EXPECT_EQ(m.id, i + 1);
        // The default branch is no exception: it too has one label, the reserved DEFAULT_LABEL.
        EXPECT_EQ(m.labelCount, 1u);
        EXPECT_EQ(m.label, b.label);
        if (b.primitive != nullptr) {
            // The addresses are compared, so a separate TypeCode of the same kind would not pass.
            // enumerated_value is expected to point to the TypeCode of a plain long.
            EXPECT_EQ(m.type, b.primitive);
            // The 16-byte float is the one primitive expected to carry no values in its
            // annotations; the other primitives are checked for the range of their kind.
            if (b.primitive != &ORXXCdr_g_tc_longdouble) {
                expectRange(m.annotations, ORXXCdrTypeCode_kindOf(b.primitive), b.name);
            } else {
                expectNoValues(m.annotations, b.name);
            }
        }
    }
    // Indexes 16 to 18 are the rows with a null primitive. The bound of 128 counts characters
    // without the terminator.
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc->members[16].type), ORX_CDR_TK_STRING);
    EXPECT_EQ(tc->members[16].type->length, 128u);
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc->members[17].type), ORX_CDR_TK_WSTRING);
    EXPECT_EQ(tc->members[17].type->length, 128u);
    EXPECT_EQ(nameOf(tc->members[18].type), "DDS::XTypes::ExtendedAnnotationParameterValue");
    // No label in the table is 0, so a union with this discriminator selects extended_value.
    EXPECT_EQ(DDS_XTypes_AnnotationParameterValue_getDefaultDiscriminator(), 0);
}

/* ---- The parameter value union ------------------------------------------------------- */

TEST(AnnotationParameterValue, InitializeWithoutMemoryOnAZeroFilledRecordKeepsNullStrings)
{
    DDS_XTypes_AnnotationParameterValue x;
    // Initializing without memory works on the strings already in the record, so their pointers
    // have to be null or valid. Without the fill they would hold whatever was on the stack.
    memset(&x, 0, sizeof(x));
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize_ex(&x, 1, 0));
    EXPECT_EQ(x._u.string8_value, nullptr);
    EXPECT_EQ(x._u.string16_value, nullptr);
    // Both strings are still null here, so this also runs finalize on a record that owns nothing.
    DDS_XTypes_AnnotationParameterValue_finalize(&x);

    // Both string buffers are allocated whatever the discriminator says. The members of _u do not
    // share storage, so string8_value and string16_value can be set at the same time.
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize(&x));
    ASSERT_NE(x._u.string8_value, nullptr);
    ASSERT_NE(x._u.string16_value, nullptr);
    EXPECT_STREQ(x._u.string8_value, "");
    EXPECT_EQ(x._u.string16_value[0], 0);
    // The address is remembered to tell reuse from reallocation, and both strings get some text so
    // that the emptying below has something to clear.
    char *kept = x._u.string8_value;
    strcpy(kept, "abc");
    x._u.string16_value[0] = 'w';
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize_ex(&x, 0, 0));
    EXPECT_EQ(x._u.string8_value, kept) << "kept and emptied";
    EXPECT_STREQ(x._u.string8_value, "");
    EXPECT_EQ(x._u.string16_value[0], 0);
    /* finalize_ex ignores its flag; finalize_w_params only needs parameters. */
    DDS_XTypes_AnnotationParameterValue_finalize_ex(&x, 0);
    EXPECT_EQ(x._u.string8_value, nullptr);
    EXPECT_EQ(x._u.string16_value, nullptr);
    // Finalizing twice is allowed: the first call left both pointers null, so the second finds
    // nothing to free.
    DDS_XTypes_AnnotationParameterValue_finalize(&x);
}

// Goes through the discriminators one after another with the same pair of records, so what an
// earlier step left in dst is still there for the later ones.
TEST(AnnotationParameterValue, CopyFollowsTheDiscriminator)
{
    DDS_XTypes_AnnotationParameterValue src, dst;
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize(&src));
    // The destination has to be initialized as well, because copy writes a bounded string into the
    // buffer that is already there and does not allocate one.
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize(&dst));

    src._d = DDS_XTypes_TK_STRING8;
    // Exactly the bound: 128 characters and the terminator fill the buffer completely. One
    // character more is the failing case below.
    const std::string s128 = repeat('a', 128);
    strcpy(src._u.string8_value, s128.c_str());
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(std::string(dst._u.string8_value), s128);
    /* 129 characters do not fit the destination's buffer. */
    char *longer = heapString(repeat('b', 129).c_str());
    // The source's own buffer is set aside while the record points to the longer string. It has to
    // be put back before finalize, or it would leak and finalize would free the longer string a
    // second time.
    char *own = src._u.string8_value;
    src._u.string8_value = longer;
    EXPECT_FALSE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(std::string(dst._u.string8_value), s128) << "the destination's string is not touched";
    src._u.string8_value = own;
    ORXOsapiHeap_freeString(longer);

    /* Any value no label names copies extended_value only. */
    src._d = 0x99;
    src._u.extended_value.dummy = 5;
    src._u.int32_value = 77;
    // The two sides differ on purpose. If copy took more than the selected branch, the destination
    // would show 77 instead of 1.
    dst._u.int32_value = 1;
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(dst._d, 0x99);
    EXPECT_EQ(dst._u.extended_value.dummy, 5);
    EXPECT_EQ(dst._u.int32_value, 1);

    src._d = DDS_XTypes_TK_FLOAT128;
    // The bytes run from 0xA0 to 0xAF, all different, so a swapped or shifted byte would show in
    // the comparison.
    for (int i = 0; i < 16; ++i) src._u.float128_value.bytes[i] = (uint8_t)(0xA0 + i);
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(memcmp(dst._u.float128_value.bytes, src._u.float128_value.bytes, 16), 0);

    src._d = DDS_XTypes_TK_ENUM;
    // A negative value shows that the sign survives the copy.
    src._u.enumerated_value = -3;
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(dst._u.enumerated_value, -3);

    src._d = DDS_XTypes_TK_STRING16;
    // 0x3A9 does not fit into one byte, so a copy that narrowed the characters would lose it. The
    // array includes its terminator, so the memcpy below brings that along too.
    const ORXXCdrWchar wide[] = {0x3A9, 'x', 0};
    memcpy(src._u.string16_value, wide, sizeof(wide));
    ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));
    EXPECT_EQ(dst._u.string16_value[0], 0x3A9);
    EXPECT_EQ(dst._u.string16_value[2], 0);
    /* A null destination buffer cannot be copied into. */
    ORXXCdrWString_free(dst._u.string16_value);
    dst._u.string16_value = nullptr;
    EXPECT_FALSE(DDS_XTypes_AnnotationParameterValue_copy(&dst, &src));

    DDS_XTypes_AnnotationParameterValue_finalize(&src);
    DDS_XTypes_AnnotationParameterValue_finalize(&dst);
}

/* Little-endian bodies of the branches, XCDR version 1 (final: id 0x0001)
 * and 2 (0x0007); alignment counts from the byte after the header. */
class AnnotationWire : public logtest::LogFixture {};

// Each case is written and compared with the hand-worked bytes. The reader is then given those
// bytes rather than the writer's output, so that a mistake shared by writer and reader cannot
// cancel itself out.
TEST_F(AnnotationWire, ParameterValueBranchesMatchHandWorkedBytes)
{
    // The lambdas capture nothing and so convert to a plain function pointer. v1 and v2 hold the
    // body only; the four header bytes are added in the loop.
    struct Case {
        const char *name;
        void (*set)(DDS_XTypes_AnnotationParameterValue &);
        std::vector<uint8_t> v1, v2;
    };
    const std::vector<Case> cases = {
        {"boolean",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // A one-byte value follows the discriminator directly, so the whole body is two bytes
             // in either version.
             x._d = 0x01;
             x._u.boolean_value = 1;
         },
         {0x01, 0x01},
         {0x01, 0x01}},
        {"int16",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // The value is aligned to 2, which puts one padding byte after the discriminator. -2
             // is 0xFFFE, so the low byte 0xFE comes first.
             x._d = 0x03;
             x._u.int16_value = -2;
         },
         {0x03, 0x00, 0xFE, 0xFF},
         {0x03, 0x00, 0xFE, 0xFF}},
        /* 8-byte values: aligned to 8 in version 1, to 4 in version 2. */
        {"int64",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // The value starts at offset 8 in version 1, after 7 padding bytes, and at offset 4
             // in version 2, after 3. The bodies are therefore 16 and 12 bytes long. The eight
             // different digits show the byte order.
             x._d = 0x05;
             x._u.int64_value = 0x0102030405060708LL;
         },
         {0x05, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         {0x05, 0, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"float128",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // The 16 bytes are written in array order, without swapping. Version 1 aligns them to
             // 8, not to 16, so the bodies are 8 + 16 = 24 and 4 + 16 = 20 bytes.
             x._d = 0x0B;
             for (int i = 0; i < 16; ++i) x._u.float128_value.bytes[i] = (uint8_t)(i + 1);
         },
         {0x0B, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0x0B, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        /* A wide character: 4 bytes in version 1, 2 in version 2. */
        {"char16",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // The alignment follows the size: three padding bytes before the 4-byte form and one
             // before the 2-byte form.
             x._d = 0x11;
             x._u.wchar_value = 0x3A9;
         },
         {0x11, 0, 0, 0, 0xA9, 0x03, 0, 0},
         {0x11, 0, 0xA9, 0x03}},
        {"enumerated",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // Written as a 32-bit integer in both versions: three bytes of padding, then
             // 0xFFFFFFFE with its low byte first.
             x._d = 0x40;
             x._u.enumerated_value = -2;
         },
         {0x40, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF},
         {0x40, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"string8",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // The length of 3 counts 'a', 'b' and the terminator. The body ends right after the
             // terminator at 11 bytes, with no padding behind it.
             x._d = 0x20;
             strcpy(x._u.string8_value, "ab");
         },
         {0x20, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0},
         {0x20, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}},
        /* Version 1: the count with the terminator, 4 bytes a character;
         * version 2: the byte count, 2 bytes a character, no terminator. */
        {"string16",
         [](DDS_XTypes_AnnotationParameterValue &x) {
             // Two characters give 4 + 4 + 3 * 4 = 20 bytes in version 1 and 4 + 4 + 2 * 2 = 12 in
             // version 2.
             x._d = 0x21;
             x._u.string16_value[0] = 'a';
             x._u.string16_value[1] = 'b';
             x._u.string16_value[2] = 0;
         },
         {0x21, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0},
         {0x21, 0, 0, 0, 4, 0, 0, 0, 'a', 0, 'b', 0}},
        /* The default branch: a mutable type without a member, its list
         * sentinel in version 1 (PID_LIST_END 0x3F02 with the must-
         * understand bit) and a DHEADER of 0 in version 2. */
        {"extended",
         [](DDS_XTypes_AnnotationParameterValue &x) { x._d = 0x99; },
         {0x99, 0, 0, 0, 0x02, 0x7F, 0, 0},
         {0x99, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Built once from the TypeCode and used for all cases and both versions, so it has to outlive
    // the loop.
    Programs programs(DDS_XTypes_AnnotationParameterValue_get_typecode());
    ASSERT_NE(programs.get(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that no value set by an earlier one can show up in the
        // bytes of the next.
        DDS_XTypes_AnnotationParameterValue x;
        ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize(&x));
        c.set(x);
        for (uint16_t id : {(uint16_t)0x0001, (uint16_t)0x0007}) {
            // The header is a zero byte, the encapsulation id in the low byte, and two option
            // bytes of zero. The body is appended to it.
            std::vector<uint8_t> want = {0x00, (uint8_t)id, 0x00, 0x00};
            const std::vector<uint8_t> &body = id == 0x0001 ? c.v1 : c.v2;
            want.insert(want.end(), body.begin(), body.end());
            const std::vector<uint8_t> got = programs.serialize(&x, id);
            EXPECT_EQ(hex(got), hex(want)) << "id " << id;
            DDS_XTypes_AnnotationParameterValue back;
            ASSERT_TRUE(DDS_XTypes_AnnotationParameterValue_initialize(&back));
            ASSERT_TRUE(programs.deserialize(want, &back));
            // Only the discriminator is compared directly. The value is checked by the next line:
            // if it had been read wrongly, writing it again would not give the same bytes.
            EXPECT_EQ(back._d, x._d);
            EXPECT_EQ(hex(programs.serialize(&back, id)), hex(want));
            // Skipping has to end exactly at the end of the data. The expected count includes the
            // four header bytes, since want does.
            EXPECT_EQ(programs.skip(want), (long)want.size());
            DDS_XTypes_AnnotationParameterValue_finalize(&back);
        }
        DDS_XTypes_AnnotationParameterValue_finalize(&x);
    }
}

/* A sequence of parameters whose values take the default branch: in
 * version 1 each element's sentinel is read, so the next is not misread. */
TEST_F(AnnotationWire, ExtendedValuesInASequenceKeepTheReaderInStep)
{
    DDS_XTypes_AppliedAnnotation a;
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotation_initialize(&a));
    // param_seq is optional and null after initialize, so the sequence is created here by hand.
    // From then on it belongs to the record and is released by its finalize.
    a.param_seq = newSequence(DDS_XTypes_AppliedAnnotationParameterSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationParameterSeq_ensure_length(a.param_seq, 3, 3));
    for (int32_t i = 0; i < 3; ++i) {
        DDS_XTypes_AppliedAnnotationParameter *p =
            DDS_XTypes_AppliedAnnotationParameterSeq_get_reference(a.param_seq, i);
        // The hash bytes identify the element: 0x10, 0x11 and 0x12 for elements 0, 1 and 2.
        memset(p->paramname_hash, 0x10 + i, 4);
        // The middle element selects int32_value and its two neighbours a label nobody names, so a
        // default branch comes both before and after a normal one. The 42 is stored in all three
        // but goes onto the wire only for the middle one.
        p->value._d = i == 1 ? 0x04 : 0x77;
        p->value._u.int32_value = 42;
    }
    Programs programs(DDS_XTypes_AppliedAnnotation_get_typecode());
    for (uint16_t id : {(uint16_t)0x0001, (uint16_t)0x0007}) {
        SCOPED_TRACE(id);
        // The bytes come from the writer here, not from a table. What is under test is whether the
        // reader stays at the right position.
        const std::vector<uint8_t> bytes = programs.serialize(&a, id);
        DDS_XTypes_AppliedAnnotation back;
        ASSERT_TRUE(DDS_XTypes_AppliedAnnotation_initialize(&back));
        ASSERT_TRUE(programs.deserialize(bytes, &back));
        // The destination started without a sequence, so the reader has to allocate the optional
        // member itself.
        ASSERT_NE(back.param_seq, nullptr);
        ASSERT_EQ(DDS_XTypes_AppliedAnnotationParameterSeq_get_length(back.param_seq), 3);
        const DDS_XTypes_AppliedAnnotationParameter *p =
            DDS_XTypes_AppliedAnnotationParameterSeq_get_reference(back.param_seq, 1);
        // Element 1 follows a default branch. A reader that left the sentinel of element 0 unread
        // would be 4 bytes behind here, and neither the hash nor the value would match.
        EXPECT_EQ(p->paramname_hash[0], 0x11);
        EXPECT_EQ(p->value._d, 0x04);
        EXPECT_EQ(p->value._u.int32_value, 42);
        // The last hash byte of the last element, which is reached correctly only if both elements
        // before it were consumed in full.
        EXPECT_EQ(DDS_XTypes_AppliedAnnotationParameterSeq_get_reference(back.param_seq, 2)->paramname_hash[3], 0x12);
        EXPECT_EQ(hex(programs.serialize(&back, id)), hex(bytes));
        EXPECT_EQ(programs.skip(bytes), (long)bytes.size());
        DDS_XTypes_AppliedAnnotation_finalize(&back);
    }
    DDS_XTypes_AppliedAnnotation_finalize(&a);
}

/* ---- Strings and optional members ---------------------------------------------------- */

TEST(AppliedVerbatimAnnotation, BoundedStringsAreCheckedAndTheTextReallocated)
{
    DDS_XTypes_AppliedVerbatimAnnotation src, dst;
    ASSERT_TRUE(DDS_XTypes_AppliedVerbatimAnnotation_initialize(&src));
    ASSERT_TRUE(DDS_XTypes_AppliedVerbatimAnnotation_initialize(&dst));
    EXPECT_STREQ(src.placement, "");
    EXPECT_STREQ(src.text, "");
    strcpy(src.placement, repeat('p', 32).c_str());
    strcpy(src.language, "c");
    const std::string text = repeat('t', 10000);
    // The bounded members can be filled with strcpy because their buffers hold the full bound.
    // text has no such buffer and has to be grown through the helper.
    ASSERT_TRUE(ORXXCdrType_copyStringEx(&src.text, text.c_str(), 0x7FFFFFFF, 1));
    ASSERT_TRUE(DDS_XTypes_AppliedVerbatimAnnotation_copy(&dst, &src));
    EXPECT_EQ(std::string(dst.text), text) << "reallocated to fit";
    EXPECT_EQ(std::string(dst.placement), repeat('p', 32));

    /* A placement of 33 characters fails the copy. */
    char *own = src.placement;
    // The string of 33 characters is freed through src.placement below, before the saved buffer is
    // put back; restoring first would lose the pointer to it.
    src.placement = heapString(repeat('q', 33).c_str());
    EXPECT_FALSE(DDS_XTypes_AppliedVerbatimAnnotation_copy(&dst, &src));
    ORXOsapiHeap_freeString(src.placement);
    src.placement = own;
    /* A null source string fails too. */
    ORXOsapiHeap_freeString(src.text);
    src.text = nullptr;
    // text is a required member, so null is an error here. An optional string such as unit may be
    // null, and copy takes that as absent.
    EXPECT_FALSE(DDS_XTypes_AppliedVerbatimAnnotation_copy(&dst, &src));

    /* initialize without memory: bounded strings emptied in place, the
     * text shrunk to the empty string. */
    char *placement = dst.placement;
    ASSERT_TRUE(DDS_XTypes_AppliedVerbatimAnnotation_initialize_ex(&dst, 1, 0));
    // The same address shows that the bounded buffer was reused. For text only a non-null, empty
    // string is required, not the old address.
    EXPECT_EQ(dst.placement, placement);
    EXPECT_STREQ(dst.placement, "");
    ASSERT_NE(dst.text, nullptr);
    EXPECT_STREQ(dst.text, "");
    DDS_XTypes_AppliedVerbatimAnnotation_finalize(&dst);
    EXPECT_EQ(dst.placement, nullptr);
    EXPECT_EQ(dst.text, nullptr);
    DDS_XTypes_AppliedVerbatimAnnotation_finalize(&dst);
    // src.text is still null from the failed copy above, so finalize also has to cope with a
    // record that is only partly filled.
    DDS_XTypes_AppliedVerbatimAnnotation_finalize(&src);
}

TEST(AppliedBuiltinMemberAnnotations, OptionalMembersFollowTheSource)
{
    DDS_XTypes_AppliedBuiltinMemberAnnotations src, dst;
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize(&src));
    EXPECT_EQ(src.unit, nullptr);
    EXPECT_EQ(src.min, nullptr);
    EXPECT_EQ(src.doc_seq, nullptr);
    const TypeAllocationParams all = {1, 1, 1};
    // This is the first initialization of dst, so it starts from nothing and has to allocate each
    // optional member, unlike the plain initialize of src, which leaves them null.
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize_w_params(&dst, &all));
    ASSERT_NE(dst.unit, nullptr);
    EXPECT_STREQ(dst.unit, "");
    ASSERT_NE(dst.min, nullptr);
    ASSERT_NE(dst.doc_seq, nullptr);
    // The sequence exists but has no buffer yet. It may grow up to 2147483647 elements.
    EXPECT_EQ(dst.doc_seq->maximum, 0u);
    EXPECT_EQ(dst.doc_seq->absolute_maximum, 2147483647u);
    EXPECT_EQ(dst.doc_seq->element_allocation_params.allocate_optional_members, 1) << "the caller's parameters";
    EXPECT_NE(dst.min->_u.string8_value, nullptr) << "the record initialized";

    /* A source without unit frees the destination's; a source with min
     * and a destination without allocates one. */
    src.min = newRecord(DDS_XTypes_AnnotationParameterValue_initialize);
    ASSERT_NE(src.min, nullptr);
    src.min->_d = DDS_XTypes_TK_INT32;
    src.min->_u.int32_value = -5;
    // The order matters: finalize releases the strings inside the record, freeStructure then
    // releases the record itself, and the null tells copy that the member is absent.
    DDS_XTypes_AnnotationParameterValue_finalize(dst.min);
    ORXOsapiHeap_freeStructure(dst.min);
    dst.min = nullptr;
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_copy(&dst, &src));
    EXPECT_EQ(dst.unit, nullptr);
    EXPECT_EQ(dst.hash_id, nullptr);
    EXPECT_EQ(dst.doc_seq, nullptr);
    ASSERT_NE(dst.min, nullptr);
    // The copy is a deep one. If both sides shared the record, the two finalize calls at the end
    // would free it twice.
    EXPECT_NE(dst.min, src.min);
    EXPECT_EQ(dst.min->_u.int32_value, -5);
    // dst had a max from the initialization with all parameters; it was released because the
    // source has none.
    EXPECT_EQ(dst.max, nullptr);

    // finalize frees this string, so it has to come from the heap; a literal could not be assigned
    // here.
    src.unit = heapString("kg");
    src.doc_seq = newSequence(DDS_XTypes_AppliedDocAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedDocAnnotationSeq_ensure_length(src.doc_seq, 2, 2));
    // Only element 1 gets a format, so the check after the copy also shows that elements keep
    // their position.
    strcpy(DDS_XTypes_AppliedDocAnnotationSeq_get_reference(src.doc_seq, 1)->format, "md");
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_copy(&dst, &src));
    EXPECT_STREQ(dst.unit, "kg");
    ASSERT_NE(dst.doc_seq, nullptr);
    EXPECT_STREQ(DDS_XTypes_AppliedDocAnnotationSeq_get_reference(dst.doc_seq, 1)->format, "md");

    /* Without delete_optional_members nothing is touched at all. */
    const TypeDeallocationParams keep = {1, 0};
    // All members of this type are optional, which is why leaving them out leaves the whole record
    // as it was.
    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize_w_params(&dst, &keep);
    EXPECT_NE(dst.unit, nullptr);
    EXPECT_NE(dst.doc_seq, nullptr);
    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize_optional_members(&dst, 1);
    EXPECT_EQ(dst.unit, nullptr);
    EXPECT_EQ(dst.min, nullptr);
    EXPECT_EQ(dst.doc_seq, nullptr);

    /* (TRUE, TRUE, FALSE): present members reset, absent ones stay absent. */
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_copy(&dst, &src));
    const TypeAllocationParams reuse = {1, 1, 0};
    ASSERT_TRUE(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize_w_params(&dst, &reuse));
    ASSERT_NE(dst.unit, nullptr);
    EXPECT_STREQ(dst.unit, "");
    EXPECT_EQ(dst.max, nullptr);
    ASSERT_NE(dst.doc_seq, nullptr);
    EXPECT_EQ(DDS_XTypes_AppliedDocAnnotationSeq_get_length(dst.doc_seq), 0);
    // Resetting sets the length from 2 to 0 but leaves the maximum at 2, so the sequence can be
    // filled again without a new buffer.
    EXPECT_EQ(DDS_XTypes_AppliedDocAnnotationSeq_get_maximum(dst.doc_seq), 2) << "buffer kept";

    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize(&dst);
    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize(&src);
    EXPECT_EQ(src.min, nullptr);
}

TEST(AppliedAnnotation, ParametersAreOptionalAndIdentifiersFollowDeletePointers)
{
    DDS_XTypes_AppliedAnnotation a;
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotation_initialize(&a));
    EXPECT_EQ(a.param_seq, nullptr) << "initialize allocates no optional member";
    a.param_seq = newSequence(DDS_XTypes_AppliedAnnotationParameterSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationParameterSeq_ensure_length(a.param_seq, 1, 1));
    // The discriminator has to be set together with the pointer, because copying and finalizing
    // look at the branch it selects. This one refers to its element type through a pointer.
    a.annotation_typeid._d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
    // Allocated on the heap because the finalize that deletes pointers will release it.
    DDS_XTypes_TypeIdentifier *element = newRecord(DDS_XTypes_TypeIdentifier_initialize);
    ASSERT_NE(element, nullptr);
    a.annotation_typeid._u.seq_sdefn.element_identifier = element;

    DDS_XTypes_AppliedAnnotation copy;
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotation_initialize(&copy));
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotation_copy(&copy, &a));
    ASSERT_NE(copy.param_seq, nullptr);
    EXPECT_EQ(DDS_XTypes_AppliedAnnotationParameterSeq_get_length(copy.param_seq), 1);
    EXPECT_NE(copy.annotation_typeid._u.seq_sdefn.element_identifier, nullptr);

    // The flag covers the pointer inside the type identifier and not the optional sequence, so one
    // is kept and the other released.
    DDS_XTypes_AppliedAnnotation_finalize_ex(&a, 0);
    EXPECT_EQ(a.param_seq, nullptr) << "released with (FALSE, TRUE)";
    EXPECT_EQ(a.annotation_typeid._u.seq_sdefn.element_identifier, element) << "the identifier kept";
    // The second call is needed to release the element identifier, which the first one left with
    // the record.
    DDS_XTypes_AppliedAnnotation_finalize(&a);
    EXPECT_EQ(a.annotation_typeid._u.seq_sdefn.element_identifier, nullptr);
    DDS_XTypes_AppliedAnnotation_finalize(&copy);

    // A list with one entry, the type itself. Finding itself there, the getter returns the
    // TypeCode of that entry, which is how the recursion between the type descriptions ends.
    ORXXCdrTypeCodeNode node = {nullptr, DDS_XTypes_AppliedAnnotation_get_typecode()};
    EXPECT_EQ(DDS_XTypes_AppliedAnnotation_get_typecode_with_node(&node), node.typeCode);
}

} // namespace
