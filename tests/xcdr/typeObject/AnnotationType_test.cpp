/* Annotation type descriptions: the TypeCode tables, the
 * parameter copy order, the header's name, and the minimal annotation type
 * on the wire. */
#include "xcdr/typeObject/AnnotationType.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace annotation_type_test {

namespace {

using namespace xtypestest;

// Checks annotation descriptions at three levels: their TypeCodes, their record functions and
// their bytes on the wire. A parameterized suite hands each expected table to expectStruct. The
// plain tests then drive initialize, copy and finalize on stack records, which must be initialized
// before use and finalized at the end because they own heap strings and sequences. The last test
// fills a record, compares its serialized form with bytes worked out by hand, and reads those same
// bytes back into a second record.
const char *const TI = "DDS::XTypes::TypeIdentifier";
const char *const APV = "DDS::XTypes::AnnotationParameterValue";

class AnnotationTypeStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(AnnotationTypeStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

// Each row gives the getter, the scoped name, the extensibility, the members in order and, except
// for the two headers, the getter that takes a node. Extensibility shows on the wire: in XCDR2 an
// appendable struct is preceded by a DHEADER and a final one is not, which the hand-worked bytes
// below depend on. The bound of 256 on the names is the limit the copy test probes.
INSTANTIATE_TEST_SUITE_P(
    Listed, AnnotationTypeStructs,
    ::testing::Values(Struct{DDS_XTypes_CommonAnnotationParameter_get_typecode,
                             "DDS::XTypes::CommonAnnotationParameter",
                             ORX_CDR_EXTENSIBILITY_FINAL,
                             {prim("member_flags", &ORXXCdr_g_tc_ushort), rec("member_type_id", TI)},
                             DDS_XTypes_CommonAnnotationParameter_get_typecode_with_node},
                      Struct{DDS_XTypes_CompleteAnnotationParameter_get_typecode,
                             "DDS::XTypes::CompleteAnnotationParameter",
                             ORX_CDR_EXTENSIBILITY_APPENDABLE,
                             {rec("common", "DDS::XTypes::CommonAnnotationParameter"), str("name", 256),
                              rec("default_value", APV)},
                             DDS_XTypes_CompleteAnnotationParameter_get_typecode_with_node},
                      Struct{DDS_XTypes_MinimalAnnotationParameter_get_typecode,
                             "DDS::XTypes::MinimalAnnotationParameter",
                             ORX_CDR_EXTENSIBILITY_APPENDABLE,
                             {rec("common", "DDS::XTypes::CommonAnnotationParameter"),
                              rec("name_hash", "DDS::XTypes::NameHash"), rec("default_value", APV)},
                             DDS_XTypes_MinimalAnnotationParameter_get_typecode_with_node},
                      Struct{DDS_XTypes_CompleteAnnotationHeader_get_typecode,
                             "DDS::XTypes::CompleteAnnotationHeader",
                             ORX_CDR_EXTENSIBILITY_APPENDABLE,
                             {str("annotation_name", 256)}},
                      Struct{DDS_XTypes_MinimalAnnotationHeader_get_typecode,
                             "DDS::XTypes::MinimalAnnotationHeader",
                             ORX_CDR_EXTENSIBILITY_APPENDABLE,
                             {dummy()}},
                      Struct{DDS_XTypes_CompleteAnnotationType_get_typecode,
                             "DDS::XTypes::CompleteAnnotationType",
                             ORX_CDR_EXTENSIBILITY_FINAL,
                             {flag("annotation_flag", "DDS::XTypes::AnnotationTypeFlag"),
                              rec("header", "DDS::XTypes::CompleteAnnotationHeader"),
                              seq("member_seq", "DDS::XTypes::CompleteAnnotationParameter")},
                             DDS_XTypes_CompleteAnnotationType_get_typecode_with_node},
                      Struct{DDS_XTypes_MinimalAnnotationType_get_typecode,
                             "DDS::XTypes::MinimalAnnotationType",
                             ORX_CDR_EXTENSIBILITY_FINAL,
                             {flag("annotation_flag", "DDS::XTypes::AnnotationTypeFlag"),
                              rec("header", "DDS::XTypes::MinimalAnnotationHeader"),
                              seq("member_seq", "DDS::XTypes::MinimalAnnotationParameter")},
                             DDS_XTypes_MinimalAnnotationType_get_typecode_with_node}),
    testName);

// Copy works through the members in order and stops at the first failure without undoing what it
// has already written. The destination is then part new and part old, yet still valid for another
// copy or for finalize.
TEST(CompleteAnnotationParameter, ALongNameFailsAfterTheCommonPart)
{
    DDS_XTypes_CompleteAnnotationParameter src, dst;
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationParameter_initialize(&src));
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationParameter_initialize(&dst));
    src.common.member_flags = 0x21;
    src.common.member_type_id._d = DDS_XTypes_TK_INT16;
    src.default_value._d = DDS_XTypes_TK_INT16;
    src.default_value._u.int16_value = 12;
    // The buffer from initialize is set aside, not freed, because it goes back into the record
    // further down.
    char *own = src.name;
    // 257 characters, one more than the bound of 256.
    src.name = heapString(repeat('x', 257).c_str());
    EXPECT_FALSE(DDS_XTypes_CompleteAnnotationParameter_copy(&dst, &src));
    EXPECT_EQ(dst.common.member_flags, 0x21) << "copied before the name";
    EXPECT_EQ(dst.common.member_type_id._d, DDS_XTypes_TK_INT16);
    // default_value comes after the name, so it still holds the 0 from initialize and not the 12
    // set in src.
    EXPECT_EQ(dst.default_value._d, 0) << "untouched after the name";
    EXPECT_EQ(dst.default_value._u.int16_value, 0);
    // The oversized string is released by hand before the original buffer returns; restoring the
    // pointer first would leak it.
    ORXOsapiHeap_freeString(src.name);
    src.name = own;
    // The longest name allowed: 256 characters and the terminator take 257 bytes, which the buffer
    // made by initialize must hold.
    strcpy(src.name, repeat('y', 256).c_str());
    // The same dst is used again after the failed copy, and this time the copy gets past the name
    // to default_value.
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationParameter_copy(&dst, &src));
    EXPECT_EQ(dst.default_value._u.int16_value, 12);
    DDS_XTypes_CompleteAnnotationParameter_finalize(&src);
    DDS_XTypes_CompleteAnnotationParameter_finalize(&dst);
}

TEST(CompleteAnnotationHeader, EveryFinalizeFreesTheName)
{
    DDS_XTypes_CompleteAnnotationHeader h;
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationHeader_initialize(&h));
    ASSERT_NE(h.annotation_name, nullptr);
    // The 0 does not spare the name: the string belongs to the record itself and is freed whatever
    // the argument.
    DDS_XTypes_CompleteAnnotationHeader_finalize_ex(&h, 0);
    EXPECT_EQ(h.annotation_name, nullptr);
    // Finalize left the pointer null, so the record can be initialized afresh without losing a
    // buffer.
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationHeader_initialize(&h));
    const TypeDeallocationParams none = {0, 0};
    DDS_XTypes_CompleteAnnotationHeader_finalize_w_params(&h, &none);
    EXPECT_EQ(h.annotation_name, nullptr);
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationHeader_initialize(&h));
    DDS_XTypes_CompleteAnnotationHeader_finalize_optional_members(&h, 1);
    EXPECT_NE(h.annotation_name, nullptr) << "nothing optional";
    DDS_XTypes_CompleteAnnotationHeader c;
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationHeader_initialize(&c));
    ORXOsapiHeap_freeString(c.annotation_name);
    // Cleared after the free so that neither the copy nor the later finalize touches released
    // memory.
    c.annotation_name = nullptr;
    // Copy writes the string into the buffer the destination already has and does not allocate
    // one, so a null destination name makes it fail.
    EXPECT_FALSE(DDS_XTypes_CompleteAnnotationHeader_copy(&c, &h)) << "no destination buffer";
    DDS_XTypes_CompleteAnnotationHeader_finalize(&h);
    // Finalizing with the name still null has nothing to free and must cope with that.
    DDS_XTypes_CompleteAnnotationHeader_finalize(&c);
}

TEST(CompleteAnnotationType, InitializeWithoutMemoryKeepsTheNameBufferAndEmptiesTheParameters)
{
    DDS_XTypes_CompleteAnnotationType a;
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationType_initialize(&a));
    strcpy(a.header.annotation_name, "Range");
    a.annotation_flag = 3;
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationParameterSeq_ensure_length(&a.member_seq, 2, 2));
    // Remembered so that the check below can tell a kept buffer from a newly allocated one with
    // the same contents.
    char *name = a.header.annotation_name;
    // With the last argument 0 the record is reset in place, so it has to be initialized already:
    // the existing name pointer and sequence are reused, not replaced.
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationType_initialize_ex(&a, 0, 0));
    EXPECT_EQ(a.header.annotation_name, name);
    EXPECT_STREQ(a.header.annotation_name, "");
    EXPECT_EQ(a.annotation_flag, 0);
    EXPECT_EQ(DDS_XTypes_CompleteAnnotationParameterSeq_get_length(&a.member_seq), 0);
    // Length drops from 2 to 0 while the maximum stays 2, so the element storage survives the
    // reset and is released only by finalize.
    EXPECT_EQ(DDS_XTypes_CompleteAnnotationParameterSeq_get_maximum(&a.member_seq), 2);
    DDS_XTypes_CompleteAnnotationType_finalize(&a);
    EXPECT_EQ(a.header.annotation_name, nullptr);
    EXPECT_EQ(a.member_seq.maximum, 0u);
}

/* annotation_flag, then the header (its dummy writes nothing), then the
 * parameters; XCDR2, worked out by hand. */
class AnnotationTypeWire : public logtest::LogFixture {};

TEST_F(AnnotationTypeWire, MinimalAnnotationTypeMatchesHandWorkedBytes)
{
    DDS_XTypes_MinimalAnnotationType a;
    ASSERT_TRUE(DDS_XTypes_MinimalAnnotationType_initialize(&a));
    a.annotation_flag = 0x0102;
    // A value that would stand out in the output; the header body must be empty regardless, and
    // reading back must not restore it.
    a.header.dummy = 0x7777;
    ASSERT_TRUE(DDS_XTypes_MinimalAnnotationParameterSeq_ensure_length(&a.member_seq, 1, 1));
    DDS_XTypes_MinimalAnnotationParameter *p = DDS_XTypes_MinimalAnnotationParameterSeq_get_reference(&a.member_seq, 0);
    p->common.member_flags = 0;
    // The discriminator alone is enough here: the boolean identifier carries no further data and
    // takes one byte on the wire.
    p->common.member_type_id._d = DDS_XTypes_TK_BOOLEAN;
    memcpy(p->name_hash, "\x11\x22\x33\x44", 4);
    // Discriminator and union member are set together, since _d decides which member is written.
    p->default_value._d = DDS_XTypes_TK_BOOLEAN;
    p->default_value._u.boolean_value = 1;
    Programs programs(DDS_XTypes_MinimalAnnotationType_get_typecode());
    // The flag 0x0102 goes out low byte first as 02 01, and two bytes of padding bring the
    // header's DHEADER to a multiple of 4. The parameter's DHEADER counts what follows it: 2 for
    // member_flags, 1 for the type identifier, 4 for the hash and 2 for the default value, 9 in
    // all. The whole comes to 29 bytes with the encapsulation header.
    const std::vector<uint8_t> want = {
        0x00, 0x07, 0x00, 0x00, /* CDR2_LE: a final type */
        0x02, 0x01,             /* annotation_flag */
        0x00, 0x00,             /* (padding) */
        0x00, 0x00, 0x00, 0x00, /* the header: a DHEADER of 0 */
        0x01, 0x00, 0x00, 0x00, /* one parameter */
        0x09, 0x00, 0x00, 0x00, /* its DHEADER: 9 bytes */
        0x00, 0x00,             /* member_flags */
        0x01,                   /* member_type_id: boolean */
        0x11, 0x22, 0x33, 0x44, /* name_hash */
        0x01, 0x01,             /* default_value: boolean TRUE */
    };
    const std::vector<uint8_t> &exact = want;
    EXPECT_EQ(hex(programs.serialize(&a, 0x0007)), hex(exact));
    DDS_XTypes_MinimalAnnotationType back;
    ASSERT_TRUE(DDS_XTypes_MinimalAnnotationType_initialize(&back));
    // Reads the hand-worked bytes, not the serializer's output, so an error made alike in writing
    // and reading cannot cancel out.
    ASSERT_TRUE(programs.deserialize(exact, &back));
    EXPECT_EQ(back.annotation_flag, 0x0102);
    // The 0 is left from initialize, as the wire holds nothing for this member.
    EXPECT_EQ(back.header.dummy, 0);
    ASSERT_EQ(DDS_XTypes_MinimalAnnotationParameterSeq_get_length(&back.member_seq), 1);
    // The last hash byte would be wrong if any earlier field of the parameter were read with the
    // wrong size.
    EXPECT_EQ(DDS_XTypes_MinimalAnnotationParameterSeq_get_reference(&back.member_seq, 0)->name_hash[3], 0x44);
    DDS_XTypes_MinimalAnnotationType_finalize(&back);
    DDS_XTypes_MinimalAnnotationType_finalize(&a);
}

} // namespace

} // namespace annotation_type_test
