/* TypeObject, type-object pairs and TypeInformation: the
 * TypeCode tables, the union operations, and the wire: the complete and
 * minimal TypeObjects of a sample family (an enumeration, a nested struct,
 * a union, an annotation type and a struct using them with builtin and
 * custom annotations) serialize through the interpreter to the worked-out
 * bytes of typeobject_vectors.py, their equivalence hashes are the first 14
 * bytes of the MD5 digests computed there with hashlib, and they and the
 * sample's TypeInformation read back to the same bytes. Records on the
 * heap go through initialize, copy and finalize (run under ASan), and
 * received data nested past the interpreter's depth limit is refused. */
#include "xcdr/typeObject/TypeObject.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "osapi/hash/Hash.h"
#include "support/LogFixture.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"
#include "xcdr/typeObject/TypeObjectVectors.h"

namespace {

using namespace xtypestest;


std::vector<uint8_t> bytesOf(const uint8_t *data, size_t size) { return std::vector<uint8_t>(data, data + size); }
#define BYTES(A) bytesOf(A, sizeof(A))

std::vector<uint8_t> md5(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, bytes.data(), bytes.size());
    return std::vector<uint8_t>(digest, digest + 16);
}

std::vector<uint8_t> equivalenceHash(const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> d = md5(body);
    d.resize(DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
    return d;
}

void nameHash(DDS_XTypes_NameHash out, const char *name)
{
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, name, strlen(name));
    memcpy(out, digest, DDS_XTypes_NAME_HASH_LENGTH);
}

void setHash(DDS_XTypes_TypeIdentifier &ti, uint8_t kind, const std::vector<uint8_t> &hash)
{
    ASSERT_EQ(hash.size(), (size_t)DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
    ti._d = kind;
    memcpy(ti._u.equivalence_hash, hash.data(), hash.size());
}

void setName(char *buffer, const char *name)
{
    ASSERT_NE(buffer, nullptr);
    ASSERT_LE(strlen(name), (size_t)DDS_XTypes_TYPE_NAME_BOUND);
    strcpy(buffer, name);
}

/* ---- The sample family --------------------------------------------------------- */

/* Hashes of the family's TypeObjects as the vectors give them. */
struct Hashes {
    std::vector<uint8_t> complete, minimal;
};
Hashes hashesOf(const std::vector<uint8_t> &complete, const std::vector<uint8_t> &minimal)
{
    return {equivalenceHash(complete), equivalenceHash(minimal)};
}

const uint16_t TRY_CONSTRUCT1 = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;

struct Literal {
    int32_t value;
    uint16_t flags;
    const char *name;
};
const Literal COLORS[] = {{0, DDS_XTypes_MEMBER_FLAG_IS_DEFAULT, "RED"}, {1, 0, "GREEN"}, {2, 0, "BLUE"}};

void completeColor(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_COMPLETE;
    to._u.complete._d = DDS_XTypes_TK_ENUM;
    DDS_XTypes_CompleteEnumeratedType &e = to._u.complete._u.enumerated_type;
    e.enum_flags = 0;
    e.header.common.bit_bound = 32;
    setName(e.header.detail.type_name, "Color");
    ASSERT_TRUE(DDS_XTypes_CompleteEnumeratedLiteralSeq_ensure_length(&e.literal_seq, 3, 3));
    for (int32_t i = 0; i < 3; ++i) {
        DDS_XTypes_CompleteEnumeratedLiteral *l =
            DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&e.literal_seq, i);
        l->common.value = COLORS[i].value;
        l->common.flags = COLORS[i].flags;
        setName(l->detail.name, COLORS[i].name);
    }
}

void minimalColor(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_MINIMAL;
    to._u.minimal._d = DDS_XTypes_TK_ENUM;
    DDS_XTypes_MinimalEnumeratedType &e = to._u.minimal._u.enumerated_type;
    e.header.common.bit_bound = 32;
    ASSERT_TRUE(DDS_XTypes_MinimalEnumeratedLiteralSeq_ensure_length(&e.literal_seq, 3, 3));
    for (int32_t i = 0; i < 3; ++i) {
        DDS_XTypes_MinimalEnumeratedLiteral *l =
            DDS_XTypes_MinimalEnumeratedLiteralSeq_get_reference(&e.literal_seq, i);
        l->common.value = COLORS[i].value;
        l->common.flags = COLORS[i].flags;
        nameHash(l->detail.name_hash, COLORS[i].name);
    }
}

void completePoint(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_COMPLETE;
    to._u.complete._d = DDS_XTypes_TK_STRUCTURE;
    DDS_XTypes_CompleteStructType &s = to._u.complete._u.struct_type;
    s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
    s.header.base_type._d = DDS_XTypes_TK_NONE;
    setName(s.header.detail.type_name, "Point");
    ASSERT_TRUE(DDS_XTypes_CompleteStructMemberSeq_ensure_length(&s.member_seq, 2, 2));
    for (int32_t i = 0; i < 2; ++i) {
        DDS_XTypes_CompleteStructMember *m = DDS_XTypes_CompleteStructMemberSeq_get_reference(&s.member_seq, i);
        m->common.member_id = (uint32_t)i;
        m->common.member_flags = TRY_CONSTRUCT1;
        m->common.member_type_id._d = DDS_XTypes_TK_INT32;
        setName(m->detail.name, i == 0 ? "x" : "y");
    }
}

void minimalPoint(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_MINIMAL;
    to._u.minimal._d = DDS_XTypes_TK_STRUCTURE;
    DDS_XTypes_MinimalStructType &s = to._u.minimal._u.struct_type;
    s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
    ASSERT_TRUE(DDS_XTypes_MinimalStructMemberSeq_ensure_length(&s.member_seq, 2, 2));
    for (int32_t i = 0; i < 2; ++i) {
        DDS_XTypes_MinimalStructMember *m = DDS_XTypes_MinimalStructMemberSeq_get_reference(&s.member_seq, i);
        m->common.member_id = (uint32_t)i;
        m->common.member_flags = TRY_CONSTRUCT1;
        m->common.member_type_id._d = DDS_XTypes_TK_INT32;
        nameHash(m->detail.name_hash, i == 0 ? "x" : "y");
    }
}

/* union Choice switch (int32) { case 1: int16 small; case 2: case 3: string<8> text; } */
template <class Member, class MemberSeq>
void choiceMembers(MemberSeq &seq, uint8_t (*ensure)(MemberSeq *, int32_t, int32_t),
                   Member *(*at)(MemberSeq *, int32_t))
{
    ASSERT_TRUE(ensure(&seq, 2, 2));
    Member *small = at(&seq, 0);
    small->common.member_id = 1;
    small->common.member_flags = TRY_CONSTRUCT1;
    small->common.type_id._d = DDS_XTypes_TK_INT16;
    const int32_t one[] = {1};
    ASSERT_TRUE(ORXXCdrLongSeq_from_array(&small->common.label_seq, one, 1));
    Member *text = at(&seq, 1);
    text->common.member_id = 2;
    text->common.member_flags = TRY_CONSTRUCT1;
    text->common.type_id._d = DDS_XTypes_TI_STRING8_SMALL;
    text->common.type_id._u.string_sdefn.bound = 8;
    const int32_t twoThree[] = {2, 3};
    ASSERT_TRUE(ORXXCdrLongSeq_from_array(&text->common.label_seq, twoThree, 2));
}

void completeChoice(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_COMPLETE;
    to._u.complete._d = DDS_XTypes_TK_UNION;
    DDS_XTypes_CompleteUnionType &u = to._u.complete._u.union_type;
    u.union_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
    setName(u.header.detail.type_name, "Choice");
    u.discriminator.common.member_flags = TRY_CONSTRUCT1;
    u.discriminator.common.type_id._d = DDS_XTypes_TK_INT32;
    choiceMembers<DDS_XTypes_CompleteUnionMember>(u.member_seq, DDS_XTypes_CompleteUnionMemberSeq_ensure_length,
                                                  DDS_XTypes_CompleteUnionMemberSeq_get_reference);
    setName(DDS_XTypes_CompleteUnionMemberSeq_get_reference(&u.member_seq, 0)->detail.name, "small");
    setName(DDS_XTypes_CompleteUnionMemberSeq_get_reference(&u.member_seq, 1)->detail.name, "text");
}

void minimalChoice(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_MINIMAL;
    to._u.minimal._d = DDS_XTypes_TK_UNION;
    DDS_XTypes_MinimalUnionType &u = to._u.minimal._u.union_type;
    u.union_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
    u.discriminator.common.member_flags = TRY_CONSTRUCT1;
    u.discriminator.common.type_id._d = DDS_XTypes_TK_INT32;
    choiceMembers<DDS_XTypes_MinimalUnionMember>(u.member_seq, DDS_XTypes_MinimalUnionMemberSeq_ensure_length,
                                                 DDS_XTypes_MinimalUnionMemberSeq_get_reference);
    nameHash(DDS_XTypes_MinimalUnionMemberSeq_get_reference(&u.member_seq, 0)->detail.name_hash, "small");
    nameHash(DDS_XTypes_MinimalUnionMemberSeq_get_reference(&u.member_seq, 1)->detail.name_hash, "text");
}

/* @annotation Tag { int32 level default 1; } */
void completeTag(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_COMPLETE;
    to._u.complete._d = DDS_XTypes_TK_ANNOTATION;
    DDS_XTypes_CompleteAnnotationType &a = to._u.complete._u.annotation_type;
    setName(a.header.annotation_name, "Tag");
    ASSERT_TRUE(DDS_XTypes_CompleteAnnotationParameterSeq_ensure_length(&a.member_seq, 1, 1));
    DDS_XTypes_CompleteAnnotationParameter *p =
        DDS_XTypes_CompleteAnnotationParameterSeq_get_reference(&a.member_seq, 0);
    p->common.member_type_id._d = DDS_XTypes_TK_INT32;
    setName(p->name, "level");
    p->default_value._d = DDS_XTypes_TK_INT32;
    p->default_value._u.int32_value = 1;
}

void minimalTag(DDS_XTypes_TypeObject &to)
{
    to._d = DDS_XTypes_EK_MINIMAL;
    to._u.minimal._d = DDS_XTypes_TK_ANNOTATION;
    DDS_XTypes_MinimalAnnotationType &a = to._u.minimal._u.annotation_type;
    ASSERT_TRUE(DDS_XTypes_MinimalAnnotationParameterSeq_ensure_length(&a.member_seq, 1, 1));
    DDS_XTypes_MinimalAnnotationParameter *p = DDS_XTypes_MinimalAnnotationParameterSeq_get_reference(&a.member_seq, 0);
    p->common.member_type_id._d = DDS_XTypes_TK_INT32;
    nameHash(p->name_hash, "level");
    p->default_value._d = DDS_XTypes_TK_INT32;
    p->default_value._u.int32_value = 1;
}

DDS_XTypes_AnnotationParameterValue *uint16Value(uint16_t v)
{
    DDS_XTypes_AnnotationParameterValue *x = newRecord(DDS_XTypes_AnnotationParameterValue_initialize);
    if (x != nullptr) {
        x->_d = DDS_XTypes_TK_UINT16;
        x->_u.uint16_value = v;
    }
    return x;
}

/* The sample struct's members: id (key), distance (@unit("m") @min(0)
 * @max(100)), origin (Point), choice (Choice), values (sequence<int16, 10>),
 * color (Color). */
struct SampleMember {
    const char *name;
    uint16_t flags;
    uint8_t primitive; /* 0: by hash */
    const Hashes *hashes;
};

template <class Common>
void setSampleMemberType(Common &common, const SampleMember &m, uint32_t id, bool complete)
{
    common.member_id = id;
    common.member_flags = m.flags;
    if (m.hashes != nullptr) {
        setHash(common.member_type_id, complete ? DDS_XTypes_EK_COMPLETE : DDS_XTypes_EK_MINIMAL,
                complete ? m.hashes->complete : m.hashes->minimal);
    } else if (m.primitive == DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL) {
        DDS_XTypes_TypeIdentifier &ti = common.member_type_id;
        ti._d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
        ti._u.seq_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
        ti._u.seq_sdefn.header.element_flags = TRY_CONSTRUCT1;
        ti._u.seq_sdefn.bound = 10;
        ti._u.seq_sdefn.element_identifier = newRecord(DDS_XTypes_TypeIdentifier_initialize);
        ASSERT_NE(ti._u.seq_sdefn.element_identifier, nullptr);
        ti._u.seq_sdefn.element_identifier->_d = DDS_XTypes_TK_INT16;
    } else {
        common.member_type_id._d = m.primitive;
    }
}

/* The family's vectors in one of the two forms. */
struct Form {
    const char *name;
    /* Generation mask: 0 is the global mask (no collection DHEADER). */
    uint32_t complianceMask;
    const uint8_t *bytes[10];
    size_t sizes[10];
    const char *md5[10];
    const uint8_t *typeInformation;
    size_t typeInformationSize;
};
#define FORM_VECTORS(P)                                                                                                \
    {P##ColorComplete, P##ColorMinimal, P##PointComplete, P##PointMinimal,   P##ChoiceComplete,                        \
     P##ChoiceMinimal, P##TagComplete,  P##TagMinimal,    P##SampleComplete, P##SampleMinimal},                        \
        {sizeof(P##ColorComplete),  sizeof(P##ColorMinimal),  sizeof(P##PointComplete), sizeof(P##PointMinimal),       \
         sizeof(P##ChoiceComplete), sizeof(P##ChoiceMinimal), sizeof(P##TagComplete),   sizeof(P##TagMinimal),         \
         sizeof(P##SampleComplete), sizeof(P##SampleMinimal)},                                                         \
        {P##ColorCompleteMd5, P##ColorMinimalMd5, P##PointCompleteMd5, P##PointMinimalMd5,   P##ChoiceCompleteMd5,     \
         P##ChoiceMinimalMd5, P##TagCompleteMd5,  P##TagMinimalMd5,    P##SampleCompleteMd5, P##SampleMinimalMd5},     \
        P##SampleTypeInformation, sizeof(P##SampleTypeInformation)
const Form XTYPES_FORM = {"XTypes 1.3", ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER,
                          FORM_VECTORS(k)};
const Form LEGACY_FORM = {"default mask", 0, FORM_VECTORS(kLegacy)};
enum { COLOR_C, COLOR_M, POINT_C, POINT_M, CHOICE_C, CHOICE_M, TAG_C, TAG_M, SAMPLE_C, SAMPLE_M };

std::vector<uint8_t> vectorOf(const Form &f, int i) { return bytesOf(f.bytes[i], f.sizes[i]); }

struct Family {
    Hashes color, point, choice, tag;
    explicit Family(const Form &f)
        : color(hashesOf(vectorOf(f, COLOR_C), vectorOf(f, COLOR_M))),
          point(hashesOf(vectorOf(f, POINT_C), vectorOf(f, POINT_M))),
          choice(hashesOf(vectorOf(f, CHOICE_C), vectorOf(f, CHOICE_M))),
          tag(hashesOf(vectorOf(f, TAG_C), vectorOf(f, TAG_M)))
    {}
    std::vector<SampleMember> members() const
    {
        return {{"id", TRY_CONSTRUCT1 | DDS_XTypes_MEMBER_FLAG_IS_KEY, DDS_XTypes_TK_INT32, nullptr},
                {"distance", TRY_CONSTRUCT1, DDS_XTypes_TK_UINT16, nullptr},
                {"origin", TRY_CONSTRUCT1, 0, &point},
                {"choice", TRY_CONSTRUCT1, 0, &choice},
                {"values", TRY_CONSTRUCT1, DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL, nullptr},
                {"color", TRY_CONSTRUCT1, 0, &color}};
    }
};

void completeSample(DDS_XTypes_TypeObject &to, const Family &family)
{
    to._d = DDS_XTypes_EK_COMPLETE;
    to._u.complete._d = DDS_XTypes_TK_STRUCTURE;
    DDS_XTypes_CompleteStructType &s = to._u.complete._u.struct_type;
    s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_APPENDABLE;
    s.header.base_type._d = DDS_XTypes_TK_NONE;
    DDS_XTypes_CompleteTypeDetail &detail = s.header.detail;
    setName(detail.type_name, "Sample");
    /* @doc(format "text") "A sample" */
    detail.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinTypeAnnotations_initialize);
    ASSERT_NE(detail.ann_builtin, nullptr);
    detail.ann_builtin->doc_seq = newSequence(DDS_XTypes_AppliedDocAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedDocAnnotationSeq_ensure_length(detail.ann_builtin->doc_seq, 1, 1));
    DDS_XTypes_AppliedDocAnnotation *doc =
        DDS_XTypes_AppliedDocAnnotationSeq_get_reference(detail.ann_builtin->doc_seq, 0);
    strcpy(doc->format, "text");
    ASSERT_TRUE(ORXXCdrType_copyStringEx(&doc->text, "A sample", 0x7FFFFFFF, 1));
    /* @Tag(level = 3) */
    detail.ann_custom = newSequence(DDS_XTypes_AppliedAnnotationSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationSeq_ensure_length(detail.ann_custom, 1, 1));
    DDS_XTypes_AppliedAnnotation *tag = DDS_XTypes_AppliedAnnotationSeq_get_reference(detail.ann_custom, 0);
    setHash(tag->annotation_typeid, DDS_XTypes_EK_COMPLETE, family.tag.complete);
    tag->param_seq = newSequence(DDS_XTypes_AppliedAnnotationParameterSeq_initialize);
    ASSERT_TRUE(DDS_XTypes_AppliedAnnotationParameterSeq_ensure_length(tag->param_seq, 1, 1));
    DDS_XTypes_AppliedAnnotationParameter *level =
        DDS_XTypes_AppliedAnnotationParameterSeq_get_reference(tag->param_seq, 0);
    nameHash(level->paramname_hash, "level");
    level->value._d = DDS_XTypes_TK_INT32;
    level->value._u.int32_value = 3;

    const std::vector<SampleMember> members = family.members();
    ASSERT_TRUE(DDS_XTypes_CompleteStructMemberSeq_ensure_length(&s.member_seq, (int32_t)members.size(),
                                                                 (int32_t)members.size()));
    for (uint32_t i = 0; i < members.size(); ++i) {
        DDS_XTypes_CompleteStructMember *m =
            DDS_XTypes_CompleteStructMemberSeq_get_reference(&s.member_seq, (int32_t)i);
        setSampleMemberType(m->common, members[i], i, true);
        setName(m->detail.name, members[i].name);
    }
    DDS_XTypes_CompleteMemberDetail &distance =
        DDS_XTypes_CompleteStructMemberSeq_get_reference(&s.member_seq, 1)->detail;
    distance.ann_builtin = newRecord(DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize);
    ASSERT_NE(distance.ann_builtin, nullptr);
    distance.ann_builtin->unit = heapString("m");
    distance.ann_builtin->min = uint16Value(0);
    distance.ann_builtin->max = uint16Value(100);
}

void minimalSample(DDS_XTypes_TypeObject &to, const Family &family)
{
    to._d = DDS_XTypes_EK_MINIMAL;
    to._u.minimal._d = DDS_XTypes_TK_STRUCTURE;
    DDS_XTypes_MinimalStructType &s = to._u.minimal._u.struct_type;
    s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_APPENDABLE;
    const std::vector<SampleMember> members = family.members();
    ASSERT_TRUE(DDS_XTypes_MinimalStructMemberSeq_ensure_length(&s.member_seq, (int32_t)members.size(),
                                                                (int32_t)members.size()));
    for (uint32_t i = 0; i < members.size(); ++i) {
        DDS_XTypes_MinimalStructMember *m = DDS_XTypes_MinimalStructMemberSeq_get_reference(&s.member_seq, (int32_t)i);
        setSampleMemberType(m->common, members[i], i, false);
        nameHash(m->detail.name_hash, members[i].name);
    }
    DDS_XTypes_MinimalStructMember *distance = DDS_XTypes_MinimalStructMemberSeq_get_reference(&s.member_seq, 1);
    distance->ann_builtin = newRecord(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations_initialize);
    ASSERT_NE(distance->ann_builtin, nullptr);
    distance->ann_builtin->unit = heapString("m");
    distance->ann_builtin->min = uint16Value(0);
    distance->ann_builtin->max = uint16Value(100);
}

/* ---- Wire ----------------------------------------------------------------------- */

using Builder = void (*)(DDS_XTypes_TypeObject &, const Family &);
const Builder BUILDERS[10] = {
    [](DDS_XTypes_TypeObject &to, const Family &) { completeColor(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { minimalColor(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { completePoint(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { minimalPoint(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { completeChoice(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { minimalChoice(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { completeTag(to); },
    [](DDS_XTypes_TypeObject &to, const Family &) { minimalTag(to); },
    completeSample,
    minimalSample,
};
const char *const NAMES[10] = {"Color complete",  "Color minimal",  "Point complete", "Point minimal",
                               "Choice complete", "Choice minimal", "Tag complete",   "Tag minimal",
                               "Sample complete", "Sample minimal"};

class TypeObjectWire : public logtest::LogFixture, public ::testing::WithParamInterface<const Form *> {};

TEST_P(TypeObjectWire, FamilySerializesToTheWorkedOutVectorsWithTheirHashes)
{
    const Form &form = *GetParam();
    Programs programs(DDS_XTypes_TypeObject_get_typecode(), form.complianceMask);
    ASSERT_NE(programs.get(), nullptr);
    const Family family(form);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(NAMES[i]);
        DDS_XTypes_TypeObject *to = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(to, nullptr);
        BUILDERS[i](*to, family);
        const std::vector<uint8_t> want = vectorOf(form, i);
        const std::vector<uint8_t> got = programs.serialize(to, 0x0007);
        ASSERT_GE(got.size(), 4u);
        /* An appendable type: D_CDR2_LE. */
        EXPECT_EQ(got[0], 0x00);
        EXPECT_EQ(got[1], 0x09);
        EXPECT_EQ(got[2], 0x00);
        EXPECT_EQ(got[3], 0x00);
        EXPECT_EQ(hex(withoutHeader(got)), hex(want));
        EXPECT_EQ(hex(md5(withoutHeader(got))), form.md5[i]) << "MD5 computed outside the code";
        DDS_XTypes_TypeObject_finalize(to);
        ORXOsapiHeap_freeStructure(to);
    }
}

/* What was read writes the same bytes again; a copy of it too; skipping
 * ends where the bytes end; one byte short is refused. */
TEST_P(TypeObjectWire, VectorsReadBackCopyAndWriteTheSameBytes)
{
    const Form &form = *GetParam();
    Programs programs(DDS_XTypes_TypeObject_get_typecode(), form.complianceMask);
    ASSERT_NE(programs.get(), nullptr);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(NAMES[i]);
        std::vector<uint8_t> wire = {0x00, 0x09, 0x00, 0x00};
        const std::vector<uint8_t> body = vectorOf(form, i);
        wire.insert(wire.end(), body.begin(), body.end());
        DDS_XTypes_TypeObject *back = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(programs.deserialize(wire, back));
        EXPECT_EQ(back->_d, i % 2 == 0 ? DDS_XTypes_EK_COMPLETE : DDS_XTypes_EK_MINIMAL);
        EXPECT_EQ(hex(programs.serialize(back, 0x0007)), hex(wire));
        DDS_XTypes_TypeObject *copy = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(DDS_XTypes_TypeObject_copy(copy, back));
        EXPECT_EQ(hex(programs.serialize(copy, 0x0007)), hex(wire));
        EXPECT_EQ(programs.skip(wire), (long)wire.size()) << "skipping ends where the bytes end";
        std::vector<char> raw(wire.begin(), wire.end());
        DDS_XTypes_TypeObject *shortRead = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(shortRead, nullptr);
        raw.pop_back();
        EXPECT_FALSE(
            ORXXCdrInterpreter_deserializeFromCdrBuffer(programs.get(), shortRead, raw.data(), (uint32_t)raw.size()));
        for (DDS_XTypes_TypeObject *x : {back, copy, shortRead}) {
            DDS_XTypes_TypeObject_finalize(x);
            ORXOsapiHeap_freeStructure(x);
        }
    }
}

/* The sample's TypeInformation: minimal under 0x1001, complete under
 * 0x1002, each with the hashes and sizes of the vectors and the sample's
 * dependencies. */
void sampleTypeInformation(DDS_XTypes_TypeInformation &info, const Form &form)
{
    struct Part {
        DDS_XTypes_TypeIdentifierWithDependencies *x;
        uint8_t kind;
        int self;
        std::vector<int> dependencies;
    };
    const Part parts[] = {{&info.minimal, DDS_XTypes_EK_MINIMAL, SAMPLE_M, {POINT_M, CHOICE_M, COLOR_M}},
                          {&info.complete, DDS_XTypes_EK_COMPLETE, SAMPLE_C, {POINT_C, CHOICE_C, COLOR_C, TAG_C}}};
    for (const Part &p : parts) {
        setHash(p.x->typeid_with_size.type_id, p.kind, equivalenceHash(vectorOf(form, p.self)));
        p.x->typeid_with_size.typeobject_serialized_size = (uint32_t)form.sizes[p.self];
        p.x->dependent_typeid_count = (int32_t)p.dependencies.size();
        ASSERT_TRUE(DDS_XTypes_TypeIdentifierWithSizeSeq_ensure_length(
            &p.x->dependent_typeids, (int32_t)p.dependencies.size(), (int32_t)p.dependencies.size()));
        for (size_t k = 0; k < p.dependencies.size(); ++k) {
            DDS_XTypes_TypeIdentifierWithSize *d =
                DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&p.x->dependent_typeids, (int32_t)k);
            setHash(d->type_id, p.kind, equivalenceHash(vectorOf(form, p.dependencies[k])));
            d->typeobject_serialized_size = (uint32_t)form.sizes[p.dependencies[k]];
        }
    }
}

TEST_P(TypeObjectWire, TypeInformationCarriesItsMemberIdsAndRoundTrips)
{
    const Form &form = *GetParam();
    Programs programs(DDS_XTypes_TypeInformation_get_typecode(), form.complianceMask);
    ASSERT_NE(programs.get(), nullptr);
    DDS_XTypes_TypeInformation info;
    ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info));
    sampleTypeInformation(info, form);
    const std::vector<uint8_t> got = programs.serialize(&info, 0x0007);
    ASSERT_GE(got.size(), 12u);
    /* Mutable: PL_CDR2_LE, then the DHEADER and the first member header,
     * whose id is 0x1001 (length code 5: the member's own DHEADER is its
     * length). */
    EXPECT_EQ(got[1], 0x0B);
    const std::vector<uint8_t> want = bytesOf(form.typeInformation, form.typeInformationSize);
    EXPECT_EQ(hex(withoutHeader(got)), hex(want));
    uint32_t header;
    memcpy(&header, got.data() + 8, 4);
    EXPECT_EQ(header & 0x0FFFFFFFu, 0x1001u);
    /* Read back: the same record, the same bytes. */
    DDS_XTypes_TypeInformation back;
    ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&back));
    ASSERT_TRUE(programs.deserialize(got, &back));
    EXPECT_EQ(back.minimal.dependent_typeid_count, 3);
    EXPECT_EQ(back.complete.dependent_typeid_count, 4);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&back.complete.dependent_typeids), 4);
    EXPECT_EQ(back.complete.typeid_with_size.type_id._d, DDS_XTypes_EK_COMPLETE);
    EXPECT_EQ(memcmp(back.complete.typeid_with_size.type_id._u.equivalence_hash,
                     info.complete.typeid_with_size.type_id._u.equivalence_hash, 14),
              0);
    EXPECT_EQ(hex(programs.serialize(&back, 0x0007)), hex(got));
    /* The members in the other order read the same. */
    const size_t firstEnd = 8 + 4 + 4 + (size_t)(got[12] | got[13] << 8 | got[14] << 16 | got[15] << 24);
    std::vector<uint8_t> swapped(got.begin(), got.begin() + 8);
    swapped.insert(swapped.end(), got.begin() + (long)((firstEnd + 3) & ~(size_t)3), got.end());
    swapped.insert(swapped.end(), got.begin() + 8, got.begin() + (long)firstEnd);
    DDS_XTypes_TypeInformation reordered;
    ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&reordered));
    ASSERT_EQ(swapped.size(), got.size());
    ASSERT_TRUE(programs.deserialize(swapped, &reordered));
    EXPECT_EQ(hex(programs.serialize(&reordered, 0x0007)), hex(got));
    EXPECT_EQ(programs.skip(got), (long)got.size());
    DDS_XTypes_TypeInformation copy;
    ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&copy));
    ASSERT_TRUE(DDS_XTypes_TypeInformation_copy(&copy, &info));
    EXPECT_EQ(hex(programs.serialize(&copy, 0x0007)), hex(got));
    for (DDS_XTypes_TypeInformation *x : {&info, &back, &reordered, &copy}) DDS_XTypes_TypeInformation_finalize(x);
}

INSTANTIATE_TEST_SUITE_P(Forms, TypeObjectWire, ::testing::Values(&XTYPES_FORM, &LEGACY_FORM),
                         [](const ::testing::TestParamInfo<const Form *> &caseInfo) {
                             return std::string(caseInfo.param == &XTYPES_FORM ? "XTypes" : "DefaultMask");
                         });

/* ---- Depth ---------------------------------------------------------------------- */

/* An identifier of a plain sequence of a plain sequence ... of int16,
 * `levels` deep, on the heap (its owner's finalize frees it). */
DDS_XTypes_TypeIdentifier *chain(int levels)
{
    DDS_XTypes_TypeIdentifier *inner = newRecord(DDS_XTypes_TypeIdentifier_initialize);
    if (inner == nullptr) return nullptr;
    inner->_d = DDS_XTypes_TK_INT16;
    for (int i = 0; i < levels; ++i) {
        DDS_XTypes_TypeIdentifier *outer = newRecord(DDS_XTypes_TypeIdentifier_initialize);
        if (outer == nullptr) return nullptr;
        outer->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
        outer->_u.seq_sdefn.header.equiv_kind = DDS_XTypes_EK_BOTH;
        outer->_u.seq_sdefn.element_identifier = inner;
        inner = outer;
    }
    return inner;
}

class TypeObjectDepth : public logtest::LogFixture {};

/* A struct whose member type nests `levels` sequences deep: the bytes of
 * its TypeObject. */
std::vector<uint8_t> nestedTypeObject(const Programs &programs, int levels)
{
    DDS_XTypes_TypeObject *to = newRecord(DDS_XTypes_TypeObject_initialize);
    if (to == nullptr) return {};
    completePoint(*to);
    DDS_XTypes_CompleteStructMember *m =
        DDS_XTypes_CompleteStructMemberSeq_get_reference(&to->_u.complete._u.struct_type.member_seq, 0);
    DDS_XTypes_TypeIdentifier *deep = chain(levels);
    DDS_XTypes_TypeIdentifier_copy(&m->common.member_type_id, deep);
    DDS_XTypes_TypeIdentifier_finalize(deep);
    ORXOsapiHeap_freeStructure(deep);
    std::vector<uint8_t> bytes = programs.serialize(to, 0x0007);
    DDS_XTypes_TypeObject_finalize(to);
    ORXOsapiHeap_freeStructure(to);
    return bytes;
}

TEST_F(TypeObjectDepth, ReceivedTypeObjectNestedPastTheLimitIsRefused)
{
    Programs programs(DDS_XTypes_TypeObject_get_typecode());
    ASSERT_NE(programs.get(), nullptr);
    /* Two nested samples per level (the identifier and its sequence
     * definition) below the TypeObject's own six. */
    for (int levels : {1, 20, 40}) {
        SCOPED_TRACE(levels);
        const std::vector<uint8_t> bytes = nestedTypeObject(programs, levels);
        ASSERT_FALSE(bytes.empty());
        DDS_XTypes_TypeObject *back = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(programs.deserialize(bytes, back));
        EXPECT_EQ(hex(programs.serialize(back, 0x0007)), hex(bytes));
        DDS_XTypes_TypeObject_finalize(back);
        ORXOsapiHeap_freeStructure(back);
    }
    for (int levels : {60, 500}) {
        SCOPED_TRACE(levels);
        const std::vector<uint8_t> bytes = nestedTypeObject(programs, levels);
        ASSERT_FALSE(bytes.empty()) << "the writer follows any depth";
        DDS_XTypes_TypeObject *back = newRecord(DDS_XTypes_TypeObject_initialize);
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(programs.deserialize(bytes, back));
        /* Skipping a delimited sample passes over its DHEADER without
         * descending. */
        EXPECT_EQ(programs.skip(bytes), (long)bytes.size());
        /* What the refused read allocated goes with the record. */
        DDS_XTypes_TypeObject_finalize(back);
        ORXOsapiHeap_freeStructure(back);
    }
}

TEST_F(TypeObjectDepth, ReceivedTypeInformationNestedPastTheLimitIsRefused)
{
    Programs programs(DDS_XTypes_TypeInformation_get_typecode());
    ASSERT_NE(programs.get(), nullptr);
    for (int levels : {10, 300}) {
        SCOPED_TRACE(levels);
        DDS_XTypes_TypeInformation info;
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info));
        DDS_XTypes_TypeIdentifier *deep = chain(levels);
        ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&info.complete.typeid_with_size.type_id, deep));
        DDS_XTypes_TypeIdentifier_finalize(deep);
        ORXOsapiHeap_freeStructure(deep);
        const std::vector<uint8_t> bytes = programs.serialize(&info, 0x0007);
        ASSERT_FALSE(bytes.empty());
        DDS_XTypes_TypeInformation back;
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&back));
        EXPECT_EQ(programs.deserialize(bytes, &back), levels < 40);
        DDS_XTypes_TypeInformation_finalize(&back);
        DDS_XTypes_TypeInformation_finalize(&info);
    }
}

/* ---- Records ---------------------------------------------------------------------- */

TEST(TypeObjectRecords, HeapRecordsThroughInitializeCopyAndFinalize)
{
    const Family family(XTYPES_FORM);
    DDS_XTypes_TypeObject *sample = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(sample, nullptr);
    completeSample(*sample, family);
    DDS_XTypes_TypeObject *copy = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(copy, sample));
    const DDS_XTypes_CompleteStructType &s = copy->_u.complete._u.struct_type;
    ASSERT_NE(s.header.detail.ann_custom, nullptr);
    EXPECT_NE(s.header.detail.ann_custom, sample->_u.complete._u.struct_type.header.detail.ann_custom);
    EXPECT_STREQ(s.header.detail.type_name, "Sample");
    const DDS_XTypes_CompleteStructMember *distance =
        DDS_XTypes_CompleteStructMemberSeq_get_reference((DDS_XTypes_CompleteStructMemberSeq *)&s.member_seq, 1);
    ASSERT_NE(distance->detail.ann_builtin, nullptr);
    EXPECT_STREQ(distance->detail.ann_builtin->unit, "m");
    ASSERT_NE(distance->detail.ann_builtin->max, nullptr);
    EXPECT_EQ(distance->detail.ann_builtin->max->_u.uint16_value, 100);

    /* A minimal TypeObject copied over it: only the minimal form changes. */
    DDS_XTypes_TypeObject *minimal = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(minimal, nullptr);
    minimalSample(*minimal, family);
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(copy, minimal));
    EXPECT_EQ(copy->_d, DDS_XTypes_EK_MINIMAL);
    EXPECT_EQ(DDS_XTypes_MinimalStructMemberSeq_get_length(&copy->_u.minimal._u.struct_type.member_seq), 6);
    EXPECT_NE(copy->_u.complete._u.struct_type.header.detail.ann_custom, nullptr) << "complete form untouched";

    /* An empty complete struct copied over it frees its optional blocks. */
    DDS_XTypes_TypeObject *empty = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(empty, nullptr);
    empty->_d = DDS_XTypes_EK_COMPLETE;
    empty->_u.complete._d = DDS_XTypes_TK_STRUCTURE;
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(copy, empty));
    EXPECT_EQ(copy->_u.complete._u.struct_type.header.detail.ann_custom, nullptr);
    EXPECT_EQ(copy->_u.complete._u.struct_type.header.detail.ann_builtin, nullptr);
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_length(&copy->_u.complete._u.struct_type.member_seq), 0);

    /* finalize_optional_members of the selected branch only. */
    DDS_XTypes_TypeObject_finalize_optional_members(sample, 1);
    EXPECT_EQ(sample->_u.complete._u.struct_type.header.detail.ann_custom, nullptr);
    EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_reference(&sample->_u.complete._u.struct_type.member_seq, 1)
                  ->detail.ann_builtin,
              nullptr);
    EXPECT_NE(DDS_XTypes_CompleteStructMemberSeq_get_reference(&sample->_u.complete._u.struct_type.member_seq, 4)
                  ->common.member_type_id._u.seq_sdefn.element_identifier,
              nullptr)
        << "external identifiers are not optional members";

    for (DDS_XTypes_TypeObject *x : {sample, copy, minimal, empty}) {
        DDS_XTypes_TypeObject_finalize(x);
        DDS_XTypes_TypeObject_finalize(x); /* a second finalize is harmless */
        ORXOsapiHeap_freeStructure(x);
    }

    /* Every optional member of every branch allocated, then released. */
    DDS_XTypes_TypeObject *full = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&full, DDS_XTypes_TypeObject));
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(DDS_XTypes_TypeObject_initialize_w_params(full, &all));
    EXPECT_NE(full->_u.complete._u.struct_type.header.detail.ann_builtin, nullptr);
    EXPECT_NE(full->_u.complete._u.struct_type.header.detail.ann_builtin->doc_seq, nullptr);
    EXPECT_NE(full->_u.minimal._u.alias_type.body.ann_builtin, nullptr);
    EXPECT_NE(full->_u.complete._u.sequence_type.header.detail, nullptr);
    DDS_XTypes_TypeObject *fullCopy = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(fullCopy, nullptr);
    full->_d = DDS_XTypes_EK_COMPLETE;
    for (uint8_t kind : {0x30, 0x40, 0x41, 0x50, 0x51, 0x52, 0x53, 0x54, 0x60, 0x61, 0x62, 0x00}) {
        full->_u.complete._d = kind;
        EXPECT_TRUE(DDS_XTypes_TypeObject_copy(fullCopy, full)) << (int)kind;
    }
    const TypeDeallocationParams keepOptional = {1, 0};
    DDS_XTypes_TypeObject_finalize_w_params(full, &keepOptional);
    EXPECT_NE(full->_u.complete._u.struct_type.header.detail.ann_builtin, nullptr);
    EXPECT_EQ(full->_u.complete._u.struct_type.header.detail.type_name, nullptr);
    DDS_XTypes_TypeObject_finalize(full);
    EXPECT_EQ(full->_u.complete._u.struct_type.header.detail.ann_builtin, nullptr);
    DDS_XTypes_TypeObject_finalize(fullCopy);
    ORXOsapiHeap_freeStructure(full);
    ORXOsapiHeap_freeStructure(fullCopy);
}

TEST(TypeObjectRecords, InitializeSetsUpEveryBranchOfBothForms)
{
    DDS_XTypes_TypeObject *to = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->_d, 0);
    EXPECT_EQ(to->_u.complete._d, 0);
    EXPECT_EQ(to->_u.minimal._d, 0);
    const DDS_XTypes_CompleteStructType &s = to->_u.complete._u.struct_type;
    ASSERT_NE(s.header.detail.type_name, nullptr);
    EXPECT_STREQ(s.header.detail.type_name, "");
    EXPECT_EQ(s.header.detail.ann_builtin, nullptr);
    EXPECT_EQ(s.header.detail.ann_custom, nullptr);
    EXPECT_EQ(s.member_seq.maximum, 0u);
    EXPECT_EQ(s.member_seq.absolute_maximum, 2147483647u);
    EXPECT_EQ(s.member_seq.element_allocation_params.allocate_pointers, 0) << "initialize of a recursive type";
    EXPECT_NE(to->_u.complete._u.annotation_type.header.annotation_name, nullptr);
    EXPECT_NE(to->_u.complete._u.bitset_type.header.detail.type_name, nullptr);
    EXPECT_EQ(to->_u.complete._u.sequence_type.header.detail, nullptr);
    EXPECT_EQ(to->_u.minimal._u.union_type.discriminator.ann_builtin, nullptr);
    EXPECT_EQ(to->_u.minimal._u.array_type.header.common.bound_seq.maximum, 0u);
    EXPECT_EQ(DDS_XTypes_TypeObject_getDefaultDiscriminator(), 0);
    EXPECT_EQ(DDS_XTypes_CompleteTypeObject_getDefaultDiscriminator(), 0);
    EXPECT_EQ(DDS_XTypes_MinimalTypeObject_getDefaultDiscriminator(), 0);
    DDS_XTypes_TypeObject_finalize(to);
    ORXOsapiHeap_freeStructure(to);

    DDS_XTypes_TypeIdentifierWithDependencies deps;
    ASSERT_TRUE(DDS_XTypes_TypeIdentifierWithDependencies_initialize(&deps));
    EXPECT_EQ(deps.dependent_typeid_count, 0);
    EXPECT_EQ(deps.typeid_with_size.typeobject_serialized_size, 0u);
    EXPECT_EQ(deps.dependent_typeids.maximum, 0u);
    EXPECT_EQ(deps.dependent_typeids.absolute_maximum, 2147483647u);
    DDS_XTypes_TypeIdentifierWithDependencies_finalize(&deps);

    EXPECT_EQ(DDS_XTypes_TypeObject_initialize(nullptr), 0);
    EXPECT_EQ(DDS_XTypes_TypeObject_copy(nullptr, nullptr), 0);
    EXPECT_EQ(DDS_XTypes_TypeObject_finalize_w_return(nullptr), 1);
    DDS_XTypes_TypeObject_finalize(nullptr);
}

TEST(TypeObjectRecords, UnionCopiesTheSelectedBranchOnly)
{
    DDS_XTypes_TypeObject *src = newRecord(DDS_XTypes_TypeObject_initialize);
    DDS_XTypes_TypeObject *dst = newRecord(DDS_XTypes_TypeObject_initialize);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    minimalPoint(*src);
    completePoint(*dst);
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(dst, src));
    EXPECT_EQ(dst->_d, DDS_XTypes_EK_MINIMAL);
    EXPECT_STREQ(dst->_u.complete._u.struct_type.header.detail.type_name, "Point") << "complete form as it was";
    EXPECT_EQ(DDS_XTypes_MinimalStructMemberSeq_get_length(&dst->_u.minimal._u.struct_type.member_seq), 2);

    /* A discriminator naming neither form copies nothing more. */
    src->_d = 0x33;
    src->_u.minimal._d = 0;
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(dst, src));
    EXPECT_EQ(dst->_d, 0x33);
    EXPECT_EQ(dst->_u.minimal._d, DDS_XTypes_TK_STRUCTURE);

    /* In the forms, any other value selects extended_type. */
    DDS_XTypes_CompleteTypeObject a, b;
    ASSERT_TRUE(DDS_XTypes_CompleteTypeObject_initialize(&a));
    ASSERT_TRUE(DDS_XTypes_CompleteTypeObject_initialize(&b));
    a._u.extended_type.dummy = 7;
    ASSERT_TRUE(DDS_XTypes_CompleteTypeObject_copy(&b, &a));
    EXPECT_EQ(b._d, 0);
    EXPECT_EQ(b._u.extended_type.dummy, 7);
    a._d = 0x99;
    a._u.extended_type.dummy = 9;
    ASSERT_TRUE(DDS_XTypes_CompleteTypeObject_copy(&b, &a));
    EXPECT_EQ(b._u.extended_type.dummy, 9);
    DDS_XTypes_CompleteTypeObject_finalize(&a);
    DDS_XTypes_CompleteTypeObject_finalize(&b);
    for (DDS_XTypes_TypeObject *x : {src, dst}) {
        DDS_XTypes_TypeObject_finalize(x);
        ORXOsapiHeap_freeStructure(x);
    }
}

/* ---- TypeCodes -------------------------------------------------------------------- */

class TypeObjectStructs : public ::testing::TestWithParam<Struct> {};

TEST_P(TypeObjectStructs, TypeCodeMatchesTheTable) { expectStruct(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Listed, TypeObjectStructs,
    ::testing::Values(
        Struct{DDS_XTypes_CompleteExtendedType_get_typecode,
               "DDS::XTypes::CompleteExtendedType",
               ORX_CDR_EXTENSIBILITY_MUTABLE,
               {dummy()}},
        Struct{DDS_XTypes_MinimalExtendedType_get_typecode,
               "DDS::XTypes::MinimalExtendedType",
               ORX_CDR_EXTENSIBILITY_MUTABLE,
               {dummy()}},
        Struct{DDS_XTypes_TypeIdentifierTypeObjectPair_get_typecode,
               "DDS::XTypes::TypeIdentifierTypeObjectPair",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {rec("type_identifier", "DDS::XTypes::TypeIdentifier"), rec("type_object", "DDS::XTypes::TypeObject")},
               DDS_XTypes_TypeIdentifierTypeObjectPair_get_typecode_with_node},
        Struct{DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_get_typecode,
               "DDS::XTypes::TypeIdentifierTypeObjectPairSeqContainer",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {seq("pair_seq", "DDS::XTypes::TypeIdentifierTypeObjectPair")},
               DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_get_typecode_with_node},
        Struct{DDS_XTypes_TypeIdentifierPair_get_typecode,
               "DDS::XTypes::TypeIdentifierPair",
               ORX_CDR_EXTENSIBILITY_FINAL,
               {rec("type_identifier1", "DDS::XTypes::TypeIdentifier"),
                rec("type_identifier2", "DDS::XTypes::TypeIdentifier")},
               DDS_XTypes_TypeIdentifierPair_get_typecode_with_node},
        Struct{DDS_XTypes_TypeIdentifierWithSize_get_typecode,
               "DDS::XTypes::TypeIdentifierWithSize",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("type_id", "DDS::XTypes::TypeIdentifier"), prim("typeobject_serialized_size", &ORXXCdr_g_tc_ulong)},
               DDS_XTypes_TypeIdentifierWithSize_get_typecode_with_node},
        Struct{DDS_XTypes_TypeIdentifierWithDependencies_get_typecode,
               "DDS::XTypes::TypeIdentifierWithDependencies",
               ORX_CDR_EXTENSIBILITY_APPENDABLE,
               {rec("typeid_with_size", "DDS::XTypes::TypeIdentifierWithSize"),
                prim("dependent_typeid_count", &ORXXCdr_g_tc_long),
                seq("dependent_typeids", "DDS::XTypes::TypeIdentifierWithSize")},
               DDS_XTypes_TypeIdentifierWithDependencies_get_typecode_with_node},
        Struct{DDS_XTypes_TypeInformation_get_typecode,
               "DDS::XTypes::TypeInformation",
               ORX_CDR_EXTENSIBILITY_MUTABLE,
               {rec("minimal", "DDS::XTypes::TypeIdentifierWithDependencies"),
                rec("complete", "DDS::XTypes::TypeIdentifierWithDependencies")},
               DDS_XTypes_TypeInformation_get_typecode_with_node,
               {0x1001, 0x1002}}),
    testName);

struct Branch {
    const char *name;
    const char *type;
    int32_t label;
};

void expectUnion(ORXCdrTypeCode *tc, const char *name, uint32_t extensibility, int32_t defaultIndex,
                 const std::vector<Branch> &branches)
{
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(ORXXCdrTypeCode_kindOf(tc), ORX_CDR_TK_UNION);
    EXPECT_EQ(nameOf(tc), name);
    EXPECT_EQ(extensibilityOf(tc), extensibility);
    EXPECT_EQ(tc->annotations.isNested, 1u);
    EXPECT_EQ(tc->contentType, &ORXXCdr_g_tc_octet) << "octet discriminator";
    EXPECT_EQ(tc->defaultIndex, defaultIndex);
    ASSERT_EQ(tc->memberCount, branches.size());
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        SCOPED_TRACE(branches[i].name);
        EXPECT_STREQ(m.name, branches[i].name);
        EXPECT_EQ(m.id, i + 1);
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.labelCount, 1u);
        EXPECT_EQ(m.label, branches[i].label);
        EXPECT_EQ(nameOf(m.type), branches[i].type);
    }
    const ORXXCdrSampleAccessInfo *sai = tc->sampleAccessInfo;
    ASSERT_NE(sai, nullptr);
    EXPECT_EQ(sai->memberAccessInfos[0].offsets[0], 0u) << "the discriminator first";
}

TEST(TypeObjectTypeCodes, UnionsMatchTheirTables)
{
    expectUnion(
        DDS_XTypes_TypeObject_get_typecode(), "DDS::XTypes::TypeObject", ORX_CDR_EXTENSIBILITY_APPENDABLE, -1,
        {{"complete", "DDS::XTypes::CompleteTypeObject", 0xF2}, {"minimal", "DDS::XTypes::MinimalTypeObject", 0xF1}});
    for (const char *form : {"Complete", "Minimal"}) {
        const std::string f = form;
        std::vector<std::string> names;
        const char *const kinds[] = {"AliasType",   "AnnotationType", "StructType",   "UnionType",
                                     "Union64Type", "BitsetType",     "SequenceType", "ArrayType",
                                     "MapType",     "EnumeratedType", "BitmaskType",  "ExtendedType"};
        for (const char *k : kinds) names.push_back("DDS::XTypes::" + f + k);
        expectUnion(f == "Complete" ? DDS_XTypes_CompleteTypeObject_get_typecode()
                                    : DDS_XTypes_MinimalTypeObject_get_typecode(),
                    f == "Complete" ? "DDS::XTypes::CompleteTypeObject" : "DDS::XTypes::MinimalTypeObject",
                    ORX_CDR_EXTENSIBILITY_FINAL, 11,
                    {{"alias_type", names[0].c_str(), 0x30},
                     {"annotation_type", names[1].c_str(), 0x50},
                     {"struct_type", names[2].c_str(), 0x51},
                     {"union_type", names[3].c_str(), 0x52},
                     {"union64_type", names[4].c_str(), 0x54},
                     {"bitset_type", names[5].c_str(), 0x53},
                     {"sequence_type", names[6].c_str(), 0x60},
                     {"array_type", names[7].c_str(), 0x61},
                     {"map_type", names[8].c_str(), 0x62},
                     {"enumerated_type", names[9].c_str(), 0x40},
                     {"bitmask_type", names[10].c_str(), 0x41},
                     {"extended_type", names[11].c_str(), DDS_XTypes_DEFAULT_LABEL}});
    }
    const ORXXCdrSampleAccessInfo *sai = DDS_XTypes_TypeObject_get_sample_access_info();
    EXPECT_EQ(sai->typeSizes[0], sizeof(DDS_XTypes_TypeObject));
    EXPECT_EQ(sai->memberAccessInfos[2].offsets[0], offsetof(DDS_XTypes_TypeObject, _u.minimal));
}

/* The extension placeholders hold dummy but write nothing of their own: a
 * mutable type's DHEADER of 0. */
TEST(TypeObjectTypeCodes, ExtensionPlaceholdersWriteNoMember)
{
    for (ORXCdrTypeCode *tc :
         {DDS_XTypes_CompleteExtendedType_get_typecode(), DDS_XTypes_MinimalExtendedType_get_typecode()}) {
        Programs programs(tc);
        DDS_XTypes_CompleteExtendedType x = {12345};
        const std::vector<uint8_t> bytes = programs.serialize(&x, 0x0007);
        EXPECT_EQ(hex(bytes), "000b000000000000");
        DDS_XTypes_CompleteExtendedType back = {7};
        EXPECT_TRUE(programs.deserialize(bytes, &back));
        EXPECT_EQ(hex(programs.serialize(&back, 0x0007)), hex(bytes));
    }
}

} // namespace
