/* TypeCodes to TypeObjects and back: a table of complete types that come
 * back equal, the MINIMAL names, the flags and identifiers that the
 * conversion writes, and hostile graphs (types that reach themselves, deep
 * chains, diamonds of shared types, forged pairs) refused or converted
 * within a bounded number of steps. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "osapi/hash/Hash.h"
#include "support/ParamName.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2TestSupport.h"

namespace {

using namespace tov2test;
using sampletype::Builder;
using sampletype::MemberSpec;

/* ---- Round trip ------------------------------------------------------------------- */

struct RoundTrip {
    // Title of the case. It is printed by PrintTo and also becomes the test name, through
    // paramName.
    const char *name;
    // Runs inside the test with that test's own Builder, so the static table holds recipes and no
    // TypeCodes. The optional decorate below is empty by default, and the test checks for that
    // before calling it.
    std::function<ORXCdrTypeCode *(Builder &)> build;
    /* Annotations set once the TypeCode looks like a generated one. */
    std::function<void(ORXCdrTypeCode *)> decorate = nullptr;
};

// Small struct that many cases use as an element, base or member type. Two calls describe the same
// type, so their TypeObjects have equal hashes and are filed once.
ORXCdrTypeCode *pointType(Builder &b)
{
    return b.structType(
        "M::Point", 0, ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), 0), b.member("y", Builder::prim(ORX_CDR_TK_LONG), 0)});
}

// Puts a range and a unit on a long member. The kind is written together with the value because it
// tells a reader which field of the value applies; a min of -5 without ORX_CDR_TK_LONG could be
// read as another type.
void setRange(ORXCdrTypeCodeMember &m, int32_t min, int32_t max, const char *unit)
{
    m.annotations.minValue.kind = ORX_CDR_TK_LONG;
    m.annotations.minValue.value.longValue = min;
    m.annotations.maxValue.kind = ORX_CDR_TK_LONG;
    m.annotations.maxValue.value.longValue = max;
    ORXXCdrString_replace(&m.annotations.unit, unit);
}

// One test is made from each entry, so a new type is covered by adding it here. The builders vary
// one feature at a time, which lets a failing name point at the part of the conversion concerned.
const RoundTrip kRoundTrips[] = {
    {"final struct of primitives", [](Builder &b) { return pointType(b); }},
    {"key optional and external members",
     [](Builder &b) {
         // Each of the four members carries a different property, so losing or mixing up one of
         // them in the member flags changes the type that comes back.
         return b.structType("Keyed", 0, ORX_CDR_EXTENSIBILITY_MUTABLE,
                             {b.member("id", Builder::prim(ORX_CDR_TK_LONG), 0).key(),
                              b.member("note", b.string(), 0).optional(),
                              b.member("blob", b.sequence(Builder::prim(ORX_CDR_TK_OCTET)), 0).externalMember(),
                              b.member("flag", Builder::prim(ORX_CDR_TK_BOOLEAN), 0).withMustUnderstand()});
     }},
    {"struct with a base (value type)",
     [](Builder &b) {
         // Only z is listed as a member. x and y belong to the base, so the base type has to come
         // back along with the derived type's own member.
         ORXCdrTypeCode *base = pointType(b);
         return b.valueType("M::Point3", 0, base, ORX_CDR_EXTENSIBILITY_FINAL,
                            {b.member("z", Builder::prim(ORX_CDR_TK_DOUBLE), 0)});
     }},
    {"union with a default member",
     [](Builder &b) {
         // Member b has both an ordinary label and the default label. A TypeObject stores the
         // default as a member flag and not in the label list, so converting back has to restore
         // the second label from the flag.
         return b.unionType("U", 0, Builder::prim(ORX_CDR_TK_LONG), 0, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                            {b.member("a", Builder::prim(ORX_CDR_TK_LONG), 0).caseLabels({1, 2}),
                             b.member("b", b.string(10), 0).caseLabels({5, ORX_CDR_UNION_DEFAULT_LABEL}),
                             b.member("c", Builder::prim(ORX_CDR_TK_SHORT), 0).caseLabels({7})});
     }},
    {"enumeration",
     [](Builder &b) {
         // The gap between 1 and 5 makes a conversion that mistakes a literal's position for its
         // value visible.
         ORXCdrTypeCode *e = b.enumeration("Color", {0, 1, 5});
         return b.structType("Painted", 0, ORX_CDR_EXTENSIBILITY_APPENDABLE, {b.member("color", e, 0)});
     }},
    {"enumeration whose default literal is not the first",
     [](Builder &b) {
         // 0 is not a literal here, and decorate picks the last literal, 9, as the default.
         // Neither a zero default nor "the first literal" would therefore come back equal.
         ORXCdrTypeCode *e = b.enumeration("Level", {3, 5, 9});
         return b.structType("Leveled", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("level", e, 0)});
     },
     [](ORXCdrTypeCode *s) {
         ORXCdrTypeCode *e = s->members[0].type;
         // The enumeration's default changes first and the member's annotations are initialized
         // again afterwards. In the other order the member would not follow the new default of its
         // type.
         e->annotations.defaultValue.value.enumValue = 9;
         ORXXCdrTypeCodeMember_initializeAnnotations(&s->members[0]);
     }},
    {"alias of a bounded sequence",
     [](Builder &b) {
         // The alias has to come back as a named type of its own and not be replaced by the
         // sequence it stands for.
         ORXCdrTypeCode *a = b.alias("Longs", b.sequence(Builder::prim(ORX_CDR_TK_LONG), 5));
         return b.structType("WithAlias", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("v", a, 0)});
     }},
    {"arrays small large and multi-dimensional",
     [](Builder &b) {
         // The bound 300 does not fit into one byte while 3 and 10 do, so the cases reach both the
         // small and the large array identifier. The third member adds a struct element and three
         // dimensions, whose order has to be kept.
         return b.structType("Arrays", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                             {b.member("one", b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), 0),
                              b.member("two", b.array(Builder::prim(ORX_CDR_TK_LONG), {10, 300}), 0),
                              b.member("three", b.array(pointType(b), {2, 3, 4}), 0)});
     }},
    {"strings and sequences with bounds",
     [](Builder &b) {
         // 255 and 256 lie on either side of the limit between small and large identifiers. The
         // last member nests a sequence bounded at 3 in an unbounded one, so the two bounds must
         // not be swapped.
         return b.structType("Bounded", 0, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                             {b.member("s255", b.string(255), 0), b.member("s256", b.string(256), 0),
                              b.member("w", b.wstring(7), 0), b.member("u", b.string(), 0),
                              b.member("q", b.sequence(pointType(b), 1000), 0),
                              b.member("qq", b.sequence(b.sequence(Builder::prim(ORX_CDR_TK_LONG), 3)), 0)});
     }},
    {"member annotations: range, unit and default",
     [](Builder &b) {
         ORXCdrTypeCode *e = b.enumeration("Gear", {0, 1, 2});
         return b.structType("Ranged", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                             {b.member("speed", Builder::prim(ORX_CDR_TK_LONG), 0), b.member("gear", e, 0)});
     },
     [](ORXCdrTypeCode *s) {
         // These annotations go on the members and not on their types, so the TypeObject has to
         // carry them per member. The default 3 lies within the range from -5 to 5, and the
         // default 2 of gear is not the first literal.
         setRange(s->members[0], -5, 5, "m/s");
         s->members[0].annotations.defaultValue.value.longValue = 3;
         s->members[1].annotations.defaultValue.value.enumValue = 2;
     }},
    {"alias with range annotations",
     [](Builder &b) {
         ORXCdrTypeCode *a = b.alias("Percent", Builder::prim(ORX_CDR_TK_SHORT));
         return b.structType("WithPercent", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("p", a, 0)});
     },
     [](ORXCdrTypeCode *s) {
         ORXCdrTypeCode *a = s->members[0].type;
         // Only the values are written, so the kinds must already be in place; this is why
         // decorate runs after makeMembersPublic.
         a->annotations.minValue.value.shortValue = 0;
         a->annotations.maxValue.value.shortValue = 100;
         ORXXCdrString_replace(&a->annotations.unit, "%");
         // The member's annotations are initialized again once the alias has its range and unit,
         // so that they follow the alias's new ones.
         ORXXCdrTypeCodeMember_initializeAnnotations(&s->members[0]);
     }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the title in failure
// messages; without it, it would dump the bytes of the struct.
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class TypeObjectRoundTrip : public ProgramsFixture, public ::testing::WithParamInterface<RoundTrip> {};

// Takes a TypeCode to a TypeObject and back and compares twice: the TypeCodes directly, then the
// hashes of TypeObjects made from both. The second comparison also covers content that the
// TypeCode comparison might pass over.
TEST_P(TypeObjectRoundTrip, CompleteTypeComesBackEqual)
{
    Builder b;
    ORXCdrTypeCode *tc = GetParam().build(b);
    ASSERT_NE(tc, nullptr);
    // Must come before decorate, which changes single annotation values in blocks that this step
    // prepares.
    makeMembersPublic(tc);
    if (GetParam().decorate) GetParam().decorate(tc);
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    ASSERT_NE(holder, nullptr);
    ORXCdrTypeCode *back = nullptr;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_convertToTypeCode(&back, holder));
    ASSERT_NE(back, nullptr);
    const uint8_t options[2] = {0, 0};
    EXPECT_TRUE(ORXXCdrTypeCode_equal(tc, back, options));
    // The mark tells a TypeCode made by conversion from one built by hand. Equality with tc has to
    // hold all the same.
    EXPECT_TRUE(back->fromTypeObject);

    /* The TypeCode that came back gives the same TypeObjects again. */
    ORXXCdrTypeObjectV2 *again = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(back, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(hexOf(again->complete.typeIdentifier._u.equivalence_hash, 14),
              hexOf(holder->complete.typeIdentifier._u.equivalence_hash, 14));
    // The TypeCode came from the COMPLETE form, which the holder prefers, so this also shows that
    // the COMPLETE form carries enough to derive the same MINIMAL hash.
    EXPECT_EQ(hexOf(again->minimal.typeIdentifier._u.equivalence_hash, 14),
              hexOf(holder->minimal.typeIdentifier._u.equivalence_hash, 14));
    ORXXCdrTypeObjectV2_delete(again);
    // A converted TypeCode belongs to the caller and is destroyed separately from the holder it
    // came from.
    ORXXCdrTypeCode_destroyTypeCode(back);
    ORXXCdrTypeObjectV2_delete(holder);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and refuses
// duplicates, so the titles pass through paramName and must stay distinct after it.
INSTANTIATE_TEST_SUITE_P(Types, TypeObjectRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- What the TypeObjects hold ---------------------------------------------------------- */

class TypeObjectFromTypeCode : public ProgramsFixture {};

// A MINIMAL TypeObject holds hashes in place of names, so the conversion has to invent names. The
// test pins how: the type is named by its equivalence hash and a member by its name hash, both as
// upper-case hexadecimal digits.
TEST_F(TypeObjectFromTypeCode, MinimalTypeGivesHexadecimalNames)
{
    Builder b;
    ORXCdrTypeCode *tc = pointType(b);
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    ASSERT_NE(holder, nullptr);
    /* Only the MINIMAL form: the holder converts its COMPLETE one first. */
    DDS_XTypes_TypeObject_delete(holder->complete.typeObject);
    // Clearing the pointer makes convertToTypeCode turn to the MINIMAL form, and it keeps the
    // holder's deletion below from touching the freed TypeObject again.
    holder->complete.typeObject = nullptr;
    ORXCdrTypeCode *back = nullptr;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_convertToTypeCode(&back, holder));
    // 14 bytes at two digits each give the 28 characters checked next.
    const std::string hash = hexOf(holder->minimal.typeIdentifier._u.equivalence_hash, 14, true);
    ASSERT_EQ(hash.size(), 28u);
    EXPECT_STREQ(back->name, hash.c_str());
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, "x", 1);
    // A name hash is the first 4 bytes of the MD5 of the name, here "x", which makes a member name
    // of 8 digits.
    EXPECT_EQ(std::string(back->members[0].name), hexOf(digest, 4, true));
    EXPECT_EQ(strlen(back->members[1].name), 8u);

    /* Such names read back into the same name hashes: the MINIMAL hash
     * survives the round trip. */
    ORXXCdrTypeObjectV2 *again = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(back, nullptr);
    ASSERT_NE(again, nullptr);
    // Hashing the 8-digit text as an ordinary name would give a different name hash, and so a
    // different MINIMAL hash; equality shows that the digits were taken as the hash itself.
    EXPECT_EQ(hexOf(again->minimal.typeIdentifier._u.equivalence_hash, 14, true), hash);
    ORXXCdrTypeObjectV2_delete(again);
    ORXXCdrTypeCode_destroyTypeCode(back);
    ORXXCdrTypeObjectV2_delete(holder);
}

// The text form is strict because an ordinary member name must not be taken for a hash. Exactly
// eight digits with upper-case letters qualify, so the lower-case spelling and the nine-digit one
// below are refused.
TEST_F(TypeObjectFromTypeCode, NameHashFromHexNamesOnlyForEightUpperCaseDigits)
{
    uint8_t hash[4];
    ASSERT_TRUE(ORXXCdrTypeObjectV2_nameHashFromHexString(hash, "0A1B2C3D"));
    EXPECT_EQ(hexOf(hash, 4), "0a1b2c3d");
    EXPECT_FALSE(ORXXCdrTypeObjectV2_nameHashFromHexString(hash, "0a1b2c3d"));
    EXPECT_FALSE(ORXXCdrTypeObjectV2_nameHashFromHexString(hash, "0A1B2C3D4"));
    // The third byte is zero, which checks that four bytes are converted by count and that the
    // text does not end at a zero. The result "12AB0001" is allocated for the caller, who frees
    // it.
    char *text = ORXXCdrTypeObjectV2_nameHashToHexString((const uint8_t *)"\x12\xab\x00\x01");
    EXPECT_STREQ(text, "12AB0001");
    ORXXCdrString_free(text);
}

// Pins the flag bits that the conversion writes. They are part of the hashed content, so a changed
// bit would give the type another identifier.
TEST_F(TypeObjectFromTypeCode, FlagsOfTypesAndMembers)
{
    Builder b;
    ORXCdrTypeCode *tc = b.structType("F", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("k", Builder::prim(ORX_CDR_TK_LONG), 0).key(),
                                       b.member("o", Builder::prim(ORX_CDR_TK_LONG), 0).optional().externalMember(),
                                       b.member("r", Builder::prim(ORX_CDR_TK_LONG), 0).withMustUnderstand()});
    tc->annotations.isNested = 1;
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    ASSERT_NE(holder, nullptr);
    DDS_XTypes_CompleteStructType &s = holder->complete.typeObject->_u.complete._u.struct_type;
    // Final is 0x01 and nested is 0x08, together 0x09.
    EXPECT_EQ(s.struct_flags, 0x09);
    // Bit 0x01, the first try-construct bit, is set in all three. The key member adds 0x20 for the
    // key and 0x10 for must-understand, which a key implies: 0x31. Optional 0x08 and external 0x04
    // give 0x0D, and must-understand alone gives 0x11.
    const uint16_t want[] = {0x31, 0x0D, 0x11};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DDS_XTypes_CompleteStructMemberSeq_get_reference(&s.member_seq, i)->common.member_flags, want[i]);
    }
    ORXXCdrTypeObjectV2_delete(holder);
}

/* A peer's enumeration may mark no literal as its default. The TypeCode
 * made from it then defaults to 0 where 0 is a literal, else to its first
 * literal, in both forms; a TypeObject made again from that TypeCode
 * marks the literal, so its identifier is not the unmarked one's. */
TEST_F(TypeObjectFromTypeCode, EnumerationWithoutDefaultLiteralDefaultsToALiteral)
{
    struct Case {
        std::initializer_list<int32_t> literals;
        int32_t expected;
    };
    // {3, 5, 9} and {-4, 7} have no literal 0 and fall back to their first literals, 3 and -4.
    // {-3, 0, 4} contains 0, so 0 wins although it is not the first.
    for (const Case &c : {Case{{3, 5, 9}, 3}, Case{{-4, 7}, -4}, Case{{-3, 0, 4}, 0}}) {
        Builder b;
        ORXCdrTypeCode *e = b.enumeration("Level", c.literals);
        // The enumeration is converted on its own and not as a member of a struct, so its
        // annotations are initialized here directly.
        ORXXCdrTypeCode_initializeAnnotations(e, ORX_CDR_TK_ENUM);
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(e, nullptr);
        ASSERT_NE(holder, nullptr);
        DDS_XTypes_CompleteEnumeratedLiteralSeq &complete =
            holder->complete.typeObject->_u.complete._u.enumerated_type.literal_seq;
        DDS_XTypes_MinimalEnumeratedLiteralSeq &minimal =
            holder->minimal.typeObject->_u.minimal._u.enumerated_type.literal_seq;
        // Clears the flags in the TypeObjects themselves, because a TypeObject made from a
        // TypeCode has its default literal marked. Both forms list the same literals, so one index
        // serves both sequences. The identifiers in the holder no longer match the content after
        // this loop.
        for (int32_t i = 0; i < DDS_XTypes_CompleteEnumeratedLiteralSeq_get_length(&complete); ++i) {
            DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&complete, i)->common.flags = 0;
            DDS_XTypes_MinimalEnumeratedLiteralSeq_get_reference(&minimal, i)->common.flags = 0;
        }
        for (DDS_XTypes_TypeObject *to : {holder->complete.typeObject, holder->minimal.typeObject}) {
            SCOPED_TRACE(to == holder->complete.typeObject ? "complete" : "minimal");
            ORXCdrTypeCode *back = nullptr;
            // An enumeration refers to no other type, so the conversion can do without a lookup.
            ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeCode(&back, to, nullptr, nullptr, nullptr));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->annotations.defaultValue.kind, (uint32_t)ORX_CDR_TK_ENUM);
            EXPECT_EQ(back->annotations.defaultValue.value.enumValue, c.expected);
            if (to == holder->complete.typeObject) {
                /* Made again, the TypeObject marks that literal. */
                ORXXCdrTypeObjectV2 *again = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(back, nullptr);
                ASSERT_NE(again, nullptr);
                DDS_XTypes_CompleteEnumeratedLiteralSeq &marked =
                    again->complete.typeObject->_u.complete._u.enumerated_type.literal_seq;
                for (int32_t i = 0; i < DDS_XTypes_CompleteEnumeratedLiteralSeq_get_length(&marked); ++i) {
                    const DDS_XTypes_CommonEnumeratedLiteral &l =
                        DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&marked, i)->common;
                    // Compares two conditions for equality, so it fails both when the expected
                    // literal is unmarked and when another literal is marked.
                    EXPECT_EQ((l.flags & DDS_XTypes_MEMBER_FLAG_IS_DEFAULT) != 0, l.value == c.expected) << l.value;
                }
                uint8_t unmarked[14];
                // The hash is computed afresh from the cleared TypeObject, since the identifier in
                // the holder still dates from before the flags were removed.
                ASSERT_TRUE(ORXXCdrTypeObjectV2_computeEquivalenceHash(unmarked, nullptr, to, nullptr));
                EXPECT_NE(hexOf(again->complete.typeIdentifier._u.equivalence_hash, 14), hexOf(unmarked, 14));
                ORXXCdrTypeObjectV2_delete(again);
            }
            ORXXCdrTypeCode_destroyTypeCode(back);
        }
        ORXXCdrTypeObjectV2_delete(holder);
    }
}

// Checks two rewrites on the way to a TypeObject: literals are put into a fixed order, and a
// union's default label turns into a flag.
TEST_F(TypeObjectFromTypeCode, EnumLiteralsSortedAndUnionLabels)
{
    Builder b;
    // Two literals share the value 1, so sorting by value alone would not settle the order. The
    // names set below make the input B = 2, Z = 1, A = 1.
    ORXCdrTypeCode *e = b.enumeration("E", {2, 1, 1});
    ORXXCdrString_replace(&e->members[0].name, "B");
    ORXXCdrString_replace(&e->members[1].name, "Z");
    ORXXCdrString_replace(&e->members[2].name, "A");
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(e, nullptr);
    ASSERT_NE(holder, nullptr);
    DDS_XTypes_CompleteEnumeratedLiteralSeq &lits =
        holder->complete.typeObject->_u.complete._u.enumerated_type.literal_seq;
    // Sorted by value first and then by name: A and Z with value 1, then B with value 2. Z before
    // A would mean that equal values merely kept their input order.
    const char *order[] = {"A", "Z", "B"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&lits, i)->detail.name, order[i]);
    }
    ORXXCdrTypeObjectV2_delete(holder);

    ORXCdrTypeCode *u =
        b.unionType("U", 0, Builder::prim(ORX_CDR_TK_LONG), 0, ORX_CDR_EXTENSIBILITY_FINAL,
                    {b.member("a", Builder::prim(ORX_CDR_TK_LONG), 0).caseLabels({1, 2}),
                     b.member("b", Builder::prim(ORX_CDR_TK_LONG), 0).caseLabels({5, ORX_CDR_UNION_DEFAULT_LABEL})});
    holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(u, nullptr);
    ASSERT_NE(holder, nullptr);
    DDS_XTypes_CompleteUnionMemberSeq &ms = holder->complete.typeObject->_u.complete._u.union_type.member_seq;
    DDS_XTypes_CompleteUnionMember *a = DDS_XTypes_CompleteUnionMemberSeq_get_reference(&ms, 0);
    DDS_XTypes_CompleteUnionMember *d = DDS_XTypes_CompleteUnionMemberSeq_get_reference(&ms, 1);
    EXPECT_EQ(ORXXCdrLongSeq_get_length(&a->common.label_seq), 2);
    // The member was given two labels, 5 and the default label. Only 5 stays in the list; the
    // default shows up in the flags as 0x40, which together with the 0x01 that members carry makes
    // 0x41.
    EXPECT_EQ(ORXXCdrLongSeq_get_length(&d->common.label_seq), 1);
    EXPECT_EQ(ORXXCdrLongSeq_get(&d->common.label_seq, 0), 5);
    EXPECT_EQ(d->common.member_flags, 0x41);
    // The discriminator is marked must-understand, 0x10, on top of 0x01.
    EXPECT_EQ(holder->complete.typeObject->_u.complete._u.union_type.discriminator.common.member_flags, 0x11);
    ORXXCdrTypeObjectV2_delete(holder);
}

// One type and the discriminator that its identifier must have. A single value is enough for both
// forms, since the types used have no element with a hash.
struct IdentifierCase {
    const char *name;
    std::function<ORXCdrTypeCode *(Builder &)> build;
    uint8_t d;
};

TEST_F(TypeObjectFromTypeCode, IdentifierKindsOfStringsSequencesAndArrays)
{
    // A bound up to 255 fits the small form and 256 needs the large one; an unbounded string uses
    // the small form as well. For arrays one big dimension decides: 10x300 is large because of the
    // 300, while 10x20 is small.
    const IdentifierCase cases[] = {
        {"long", [](Builder &) { return Builder::prim(ORX_CDR_TK_LONG); }, DDS_XTypes_TK_INT32},
        {"unbounded string", [](Builder &b) { return b.string(); }, DDS_XTypes_TI_STRING8_SMALL},
        {"string 255", [](Builder &b) { return b.string(255); }, DDS_XTypes_TI_STRING8_SMALL},
        {"string 256", [](Builder &b) { return b.string(256); }, DDS_XTypes_TI_STRING8_LARGE},
        {"wstring 1000", [](Builder &b) { return b.wstring(1000); }, DDS_XTypes_TI_STRING16_LARGE},
        {"array 10x300",
         [](Builder &b) {
             return b.array(Builder::prim(ORX_CDR_TK_LONG), {10, 300});
         },
         DDS_XTypes_TI_PLAIN_ARRAY_LARGE},
        {"array 10x20",
         [](Builder &b) {
             return b.array(Builder::prim(ORX_CDR_TK_LONG), {10, 20});
         },
         DDS_XTypes_TI_PLAIN_ARRAY_SMALL},
        {"sequence 256", [](Builder &b) { return b.sequence(Builder::prim(ORX_CDR_TK_LONG), 256); },
         DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE},
    };
    for (const IdentifierCase &c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        ORXXCdrTypeObjectV2TypeLibrary *cl = ORXXCdrTypeObjectV2TypeLibrary_new();
        ORXXCdrTypeObjectV2TypeLibrary *ml = ORXXCdrTypeObjectV2TypeLibrary_new();
        DDS_XTypes_TypeIdentifier cid, mid;
        DDS_XTypes_TypeIdentifier_initialize(&cid);
        DDS_XTypes_TypeIdentifier_initialize(&mid);
        // Mind the order of the arguments: MINIMAL comes before COMPLETE, both for the identifiers
        // and for the libraries. Swapping a pair would go unnoticed in this test, where both forms
        // give the same result.
        ASSERT_TRUE(ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(&mid, &cid, c.build(b), nullptr, ml, cl));
        EXPECT_EQ(cid._d, c.d);
        EXPECT_EQ(mid._d, c.d);
        // Strings, and collections of primitives, are fully described by their identifier, so no
        // TypeObject may be filed.
        EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(cl), 0);
        if (c.d == DDS_XTypes_TI_PLAIN_ARRAY_LARGE) {
            // Index 1 is the second dimension. Cut down to one byte, 300 would read as 44.
            EXPECT_EQ(ORXXCdrUnsignedLongSeq_get(&cid._u.array_ldefn.array_bound_seq, 1), 300u);
        }
        // The identifiers may own memory, such as the bounds and the element identifier of an
        // array, so they are finalized on each pass.
        DDS_XTypes_TypeIdentifier_finalize(&cid);
        DDS_XTypes_TypeIdentifier_finalize(&mid);
        ORXXCdrTypeObjectV2TypeLibrary_delete(cl);
        ORXXCdrTypeObjectV2TypeLibrary_delete(ml);
    }
}

TEST_F(TypeObjectFromTypeCode, SequenceHeadersNameTheEquivalenceKindOfTheirElement)
{
    Builder b;
    ORXCdrTypeCode *ofStruct = b.sequence(pointType(b));
    ORXCdrTypeCode *ofLong = b.sequence(Builder::prim(ORX_CDR_TK_LONG));
    // Marks the element as held by pointer, which has to appear as the external flag in the
    // sequence header.
    ofLong->isPointer = 1;
    ORXXCdrTypeObjectV2TypeLibrary *cl = ORXXCdrTypeObjectV2TypeLibrary_new();
    ORXXCdrTypeObjectV2TypeLibrary *ml = ORXXCdrTypeObjectV2TypeLibrary_new();
    DDS_XTypes_TypeIdentifier cid, mid;
    DDS_XTypes_TypeIdentifier_initialize(&cid);
    DDS_XTypes_TypeIdentifier_initialize(&mid);
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(&mid, &cid, ofStruct, nullptr, ml, cl));
    // The element is a struct, whose identifier is a hash that differs between the forms. The
    // header of the sequence therefore names the form that its element identifier belongs to.
    EXPECT_EQ(cid._u.seq_sdefn.header.equiv_kind, DDS_XTypes_EK_COMPLETE);
    EXPECT_EQ(mid._u.seq_sdefn.header.equiv_kind, DDS_XTypes_EK_MINIMAL);
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(cl), 1) << "the element's TypeObject is filed";
    /* The same struct again: filed once, same identifier. */
    DDS_XTypes_TypeIdentifier again;
    DDS_XTypes_TypeIdentifier_initialize(&again);
    // The MINIMAL output may be null when just the COMPLETE identifier is wanted. contentType is
    // the element struct itself, so the result can be compared with the element identifier inside
    // the sequence.
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(nullptr, &again, ofStruct->contentType, nullptr, ml, cl));
    EXPECT_TRUE(DDS_XTypes_TypeIdentifier_equals(&again, cid._u.seq_sdefn.element_identifier));
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(cl), 1);
    // cid and mid are used a second time below. Finalizing them first releases the element
    // identifiers of the first sequence, and initializing them gives the next conversion a valid
    // starting state.
    DDS_XTypes_TypeIdentifier_finalize(&cid);
    DDS_XTypes_TypeIdentifier_finalize(&mid);
    DDS_XTypes_TypeIdentifier_initialize(&cid);
    DDS_XTypes_TypeIdentifier_initialize(&mid);
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(&mid, &cid, ofLong, nullptr, ml, cl));
    // A long has the same identifier in both forms, so the header says that the sequence is
    // equivalent under both.
    EXPECT_EQ(cid._u.seq_sdefn.header.equiv_kind, DDS_XTypes_EK_BOTH);
    // 5 is the external bit 0x04 from isPointer plus the try-construct bit 0x01.
    EXPECT_EQ(cid._u.seq_sdefn.header.element_flags, 5);
    DDS_XTypes_TypeIdentifier_finalize(&cid);
    DDS_XTypes_TypeIdentifier_finalize(&mid);
    DDS_XTypes_TypeIdentifier_finalize(&again);
    ORXXCdrTypeObjectV2TypeLibrary_delete(cl);
    ORXXCdrTypeObjectV2TypeLibrary_delete(ml);
}

// A plain sequence is described by its identifier alone and has no TypeObject. The call must fail,
// leave the output null and log the kind as the reason.
TEST_F(TypeObjectFromTypeCode, KindsWithoutTypeObjectAreRefused)
{
    Builder b;
    DDS_XTypes_TypeObject *c = nullptr;
    ORXXCdrTypeObjectV2TypeLibrary *cl = ORXXCdrTypeObjectV2TypeLibrary_new();
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeCodeToTypeObject(b.sequence(Builder::prim(ORX_CDR_TK_LONG)), nullptr, &c,
                                                          nullptr, cl, nullptr));
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(logtest::logged("type kind"));
    ORXXCdrTypeObjectV2TypeLibrary_delete(cl);
}

/* ---- TypeCodes from TypeObjects: refusals ---------------------------------------------- */

class TypeCodeFromTypeObject : public ProgramsFixture {};

TEST_F(TypeCodeFromTypeObject, MapsBitmasksAndUnknownKindsAreRefused)
{
    ORXCdrTypeCode *tc = nullptr;
    // A plain map has an identifier kind of its own but no TypeCode to turn into, so the refusal
    // comes from the discriminator and needs no lookup.
    DDS_XTypes_TypeIdentifier map = hashIdentifier(DDS_XTypes_TI_PLAIN_MAP_SMALL, 0);
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, nullptr, nullptr, &map));
    EXPECT_TRUE(logtest::logged("TypeIdentifier to TypeCode conversion"));
    DDS_XTypes_TypeObject *to = DDS_XTypes_TypeObject_new();
    // Only the two discriminators are filled in, so the refusal has to rest on the kind.
    to->_d = DDS_XTypes_EK_COMPLETE;
    to->_u.complete._d = DDS_XTypes_TK_BITMASK;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeObjectToTypeCode(&tc, to, nullptr, nullptr, nullptr));
    EXPECT_EQ(tc, nullptr);
    EXPECT_TRUE(logtest::logged("DDS_XTypes_TypeObject TypeKind"));
    DDS_XTypes_TypeObject_delete(to);
}

TEST_F(TypeCodeFromTypeObject, UnionWithKeyedDiscriminatorIsRefused)
{
    Builder b;
    ORXCdrTypeCode *u = b.unionType("U", 0, Builder::prim(ORX_CDR_TK_LONG), 0, ORX_CDR_EXTENSIBILITY_FINAL,
                                    {b.member("a", Builder::prim(ORX_CDR_TK_LONG), 0).caseLabels({1})});
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(u, nullptr);
    ASSERT_NE(holder, nullptr);
    // The flag is added to a finished TypeObject, because the point is input that a peer could
    // send. The holder's identifier no longer matches it, but the message checked below shows that
    // the key caused the refusal.
    holder->complete.typeObject->_u.complete._u.union_type.discriminator.common.member_flags |=
        DDS_XTypes_MEMBER_FLAG_IS_KEY;
    ORXCdrTypeCode *tc = nullptr;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_convertToTypeCode(&tc, holder));
    EXPECT_EQ(tc, nullptr);
    EXPECT_TRUE(logtest::logged("union with keyed discriminator"));
    ORXXCdrTypeObjectV2_delete(holder);
}

/* ---- Hostile graphs ------------------------------------------------------------------------ */

/* A lookup that counts its calls and answers from a table. */
struct CountingLookup {
    // Unlike a type library, the table does not free its TypeObjects; the test does so, with
    // freeGraph or directly, after the last lookup.
    std::vector<std::pair<DDS_XTypes_TypeIdentifier, DDS_XTypes_TypeObject *>> table;
    // Counts misses as well as hits. It serves as the measure of how much work a conversion did,
    // which the tests on hostile graphs limit.
    uint64_t calls = 0;
    static DDS_XTypes_TypeObject *lookup(const DDS_XTypes_TypeIdentifier *id, void *context)
    {
        CountingLookup *self = (CountingLookup *)context;
        ++self->calls;
        for (auto &e : self->table) {
            if (DDS_XTypes_TypeIdentifier_equals(&e.first, id)) return e.second;
        }
        return nullptr;
    }
};

/* A COMPLETE struct named name whose members are two references to next
 * (or one int32 when next is null). */
DDS_XTypes_TypeObject *chainLink(const char *name, const DDS_XTypes_TypeIdentifier *next, int references)
{
    // The struct has just the two members a and b, so references may be 1 or 2. With next null the
    // length becomes 1 and member a keeps the type it was created with.
    DDS_XTypes_TypeObject *to = newStructObject(true, name, {"a", "b"});
    DDS_XTypes_CompleteStructMemberSeq &ms = to->_u.complete._u.struct_type.member_seq;
    DDS_XTypes_CompleteStructMemberSeq_set_length(&ms, next != nullptr ? references : 1);
    if (next != nullptr) {
        for (int i = 0; i < references; ++i) {
            DDS_XTypes_TypeIdentifier_copy(
                &DDS_XTypes_CompleteStructMemberSeq_get_reference(&ms, i)->common.member_type_id, next);
        }
    }
    return to;
}

/* Levels TypeObjects, each referring references times to the next, filed in
 * the lookup under their real hashes; the root's identifier in *root. */
void buildGraph(CountingLookup &lookup, int levels, int references, DDS_XTypes_TypeIdentifier *root)
{
    DDS_XTypes_TypeIdentifier next = hashIdentifier(0, 0);
    // Runs from the deepest level up, because the hash of a level covers the identifier of the
    // level below. With levels = 3 it makes L2 without references, then L1 and L0, and *root names
    // L0. levels must be at least 1, or *root would be the placeholder set above.
    for (int i = levels - 1; i >= 0; --i) {
        const std::string name = "L" + std::to_string(i);
        DDS_XTypes_TypeObject *to = chainLink(name.c_str(), i == levels - 1 ? nullptr : &next, references);
        DDS_XTypes_TypeIdentifier id = hashIdentifier(0, 0);
        identifierOf(&id, to);
        lookup.table.push_back({id, to});
        next = id;
    }
    *root = next;
}

void freeGraph(CountingLookup &lookup)
{
    for (auto &e : lookup.table) DDS_XTypes_TypeObject_delete(e.second);
}

// Converting to a TypeCode expands a shared type once per reference, so 30 levels with two
// references each would make 1 + 2 + 4 + ... + 2^29 structs. The graph has no cycle and just 30
// TypeObjects, so a cycle check alone would not stop it; the node budget does.
TEST_F(TypeCodeFromTypeObject, DiamondThirtyLevelsDeepIsRefusedWithinTheStepBudget)
{
    CountingLookup lookup;
    DDS_XTypes_TypeIdentifier root;
    buildGraph(lookup, 30, 2, &root);
    ORXCdrTypeCode *tc = nullptr;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, CountingLookup::lookup, &lookup, &root));
    EXPECT_EQ(tc, nullptr);
    /* 2^30 TypeCodes expanded; the walk stops near the budget instead. */
    EXPECT_LE(lookup.calls, (uint64_t)ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET + 1u);
    // The message shows that the number of nodes ended the walk and not the nesting depth.
    EXPECT_TRUE(logtest::logged("type graph larger than"));
    freeGraph(lookup);
}

TEST_F(TypeCodeFromTypeObject, SmallDiamondConvertsAndDeepChainIsRefused)
{
    CountingLookup diamond;
    DDS_XTypes_TypeIdentifier root;
    // Five levels expand to 1 + 2 + 4 + 8 + 16 = 31 structs, which the budget allows. Sharing
    // types is thus not refused as such.
    buildGraph(diamond, 5, 2, &root);
    ORXCdrTypeCode *tc = nullptr;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, CountingLookup::lookup, &diamond, &root));
    EXPECT_STREQ(tc->name, "L0");
    // Goes through the second reference and then the first: L0 to L1 to L2. The second use of a
    // shared type has to be as complete as the first.
    EXPECT_STREQ(tc->members[1].type->members[0].type->name, "L2");
    ORXXCdrTypeCode_destroyTypeCode(tc);
    freeGraph(diamond);

    CountingLookup chain;
    // One reference per level keeps the node count equal to the number of levels, so the nesting
    // limit is what this chain exceeds, by five levels.
    buildGraph(chain, (int)ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH + 5, 1, &root);
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, CountingLookup::lookup, &chain, &root));
    EXPECT_TRUE(logtest::logged("type nesting deeper than"));
    freeGraph(chain);
}

TEST_F(TypeCodeFromTypeObject, LookupThatAnswersTheTypeObjectItselfIsRefused)
{
    /* A struct whose member refers to an identifier that the lookup maps to
     * the struct itself. */
    DDS_XTypes_TypeIdentifier self = hashIdentifier(DDS_XTypes_EK_COMPLETE, 0x5A);
    // A struct cannot contain its own hash, so the identifier is made up and the lookup maps it to
    // the struct. The conversion cannot rely on identifiers being real hashes here and has to
    // detect the repetition itself.
    DDS_XTypes_TypeObject *to = chainLink("Self", &self, 1);
    CountingLookup lookup;
    lookup.table.push_back({self, to});
    ORXCdrTypeCode *tc = nullptr;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, CountingLookup::lookup, &lookup, &self));
    EXPECT_EQ(tc, nullptr);
    EXPECT_TRUE(logtest::logged("TypeObject that reaches itself"));
    // The struct must be recognized when it comes up again, long before the node budget or the
    // depth limit would end the walk.
    EXPECT_LE(lookup.calls, 3u);
    DDS_XTypes_TypeObject_delete(to);
}

/* Received pairs: the first pair's TypeCode with the others as its
 * dependencies; a pair whose TypeObject does not hash to its identifier
 * (such as one that claims to be the struct that refers to it) fails the
 * call. */
TEST_F(TypeCodeFromTypeObject, PairsAreFiledOnlyUnderTheirRealHash)
{
    Builder b;
    // Both members have the type Point, so Line has one dependency and not two. This gives the
    // smallest graph with a root and a separate type to forge.
    ORXCdrTypeCode *line = b.structType("Line", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                                        {b.member("from", pointType(b), 0), b.member("to", pointType(b), 0)});
    makeMembersPublic(line);
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(line, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(ORXXCdrLibraryElementSeq_get_length(holder->completeLibrary), 1) << "Point filed once";
    // Borrowed from the holder's library, so the holder has to live until both parts of the
    // element have been copied into the pairs.
    ORXXCdrLibraryElement *point = ORXXCdrLibraryElementSeq_get_reference(holder->completeLibrary, 0);

    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs);
    ASSERT_TRUE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_ensure_length(&pairs, 2, 2));
    // p0 and p1 point into the sequence and stay usable to the end because its length does not
    // change after this. The root goes into the first pair, since that is the one whose TypeCode
    // is returned.
    DDS_XTypes_TypeIdentifierTypeObjectPair *p0 = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&pairs, 0);
    DDS_XTypes_TypeIdentifierTypeObjectPair *p1 = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&pairs, 1);
    // Identifiers and TypeObjects are copied, because the sequence and the holder are released
    // separately and each frees its own.
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&p0->type_identifier, &holder->complete.typeIdentifier));
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(&p0->type_object, holder->complete.typeObject));
    ASSERT_TRUE(DDS_XTypes_TypeIdentifier_copy(&p1->type_identifier, &point->typeIdentifier));
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(&p1->type_object, point->typeObject));
    ORXCdrTypeCode *tc = nullptr;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq(&tc, &pairs));
    const uint8_t options[2] = {0, 0};
    // Also shows that Point was found through the second pair, since Line cannot be rebuilt from
    // the first pair alone.
    EXPECT_TRUE(ORXXCdrTypeCode_equal(line, tc, options));
    ORXXCdrTypeCode_destroyTypeCode(tc);
    // The TypeCode has just been destroyed. Resetting the pointer makes the later check for null
    // meaningful.
    tc = nullptr;

    /* The second pair now claims the first pair's TypeObject under Point's
     * identifier: a forged graph in which Line would contain itself. */
    ASSERT_TRUE(DDS_XTypes_TypeObject_copy(&p1->type_object, holder->complete.typeObject));
    EXPECT_FALSE(ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq(&tc, &pairs));
    EXPECT_EQ(tc, nullptr);
    // The pair is turned away by comparing its hash, so the false identifier does not get as far
    // as the graph walk.
    EXPECT_TRUE(logtest::logged("does not hash"));
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs);
    ORXXCdrTypeObjectV2_delete(holder);
}

/* ---- TypeCodes that reach themselves or share types ------------------------------------- */

TEST_F(TypeObjectFromTypeCode, WithDependenciesHandsTheRootToTheCallerAndFilesTheRest)
{
    Builder b;
    ORXCdrTypeCode *line = b.structType("Line", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                                        {b.member("from", pointType(b), 0), b.member("to", pointType(b), 0)});
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(line, nullptr);
    ASSERT_NE(holder, nullptr);
    // The flag selects the form, 1 for COMPLETE and 0 for MINIMAL. The holder made above contains
    // both and supplies the expected values.
    for (uint8_t complete : {1, 0}) {
        SCOPED_TRACE(complete ? "complete" : "minimal");
        // A new library per form, so that Point from the first pass does not count in the second.
        ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
        DDS_XTypes_TypeObject *to = nullptr;
        DDS_XTypes_TypeIdentifier id;
        DDS_XTypes_TypeIdentifier_initialize(&id);
        uint32_t size = 0;
        ASSERT_TRUE(ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies(
            line, nullptr, &to, &id, &size, library, complete));
        ASSERT_NE(to, nullptr);
        // The holder made its roots by another entry point, so equal identifiers and sizes show
        // that the two ways agree.
        const ORXXCdrLibraryElement &root = complete ? holder->complete : holder->minimal;
        EXPECT_TRUE(DDS_XTypes_TypeIdentifier_equals(&id, &root.typeIdentifier));
        EXPECT_EQ(size, root.serializedSize);
        EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(library), 1) << "Point only; the root is the caller's";
        // The root is not in the library, so deleting the library would not free it; the caller
        // has to.
        DDS_XTypes_TypeObject_delete(to);
        DDS_XTypes_TypeIdentifier_finalize(&id);
        ORXXCdrTypeObjectV2TypeLibrary_delete(library);
    }
    ORXXCdrTypeObjectV2_delete(holder);
}

TEST_F(TypeObjectFromTypeCode, RecursiveTypeCodeIsRefused)
{
    Builder b;
    // Declared before its members are known, because the sequence below needs the node itself as
    // its element.
    ORXCdrTypeCode *node = b.declareStruct("Node", 0, ORX_CDR_EXTENSIBILITY_APPENDABLE);
    b.setMembers(node,
                 {b.member("value", Builder::prim(ORX_CDR_TK_LONG), 0), b.member("children", b.sequence(node), 0)});
    // The cycle runs through a sequence and is refused all the same: the identifier of Node would
    // have to contain its own hash. The result is null, so there is nothing to delete.
    EXPECT_EQ(ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(node, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("recursive type"));
}

// The counterpart of the refused diamond above. In this direction a type is filed once under its
// hash and then reused, so a graph with 2^30 paths from L0 to L30 converts completely.
TEST_F(TypeObjectFromTypeCode, DiamondOfSharedTypeCodesThirtyDeepConvertsEachTypeOnce)
{
    Builder b;
    ORXCdrTypeCode *next =
        b.structType("L30", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("v", Builder::prim(ORX_CDR_TK_LONG), 0)});
    std::vector<std::string> names;
    // Lists the names from L29 down to L0, so that the loop below builds upwards from the leaf and
    // next ends as the root L0. Both members of a level use the same TypeCode.
    for (int i = 29; i >= 0; --i) {
        names.push_back("L" + std::to_string(i));
    }
    for (const std::string &n : names) {
        next =
            b.structType(n.c_str(), 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("a", next, 0), b.member("b", next, 0)});
    }
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(next, nullptr);
    ASSERT_NE(holder, nullptr);
    // L1 to L30 are filed as dependencies; the root L0 is kept in the holder itself. A higher
    // count would mean that a shared type was filed more than once.
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(holder->completeLibrary), 30);
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(holder->minimalLibrary), 30);
    ORXXCdrTypeObjectV2_delete(holder);
}

} // namespace
