/* Questions about TypeCodes: counts, aliases, discriminators, keys,
 * alignment, plain layout, walkers over recursive types, equality and
 * release. */
#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "support/TypeCodeBuilder.h"

namespace {

using tcb::c;

/* Deletes a tree at the end of a test. */
struct Owned {
    // Takes ownership of the tree. Types attached to it as members, elements or bases are released
    // along with it, so they must not get an Owned of their own.
    explicit Owned(ORXCdrTypeCode *t) : tc(t) {}
    // Runs at the end of the scope, which is why tests that falsify a count or tie a type to
    // itself repair the tree before they finish.
    ~Owned() { ORXXCdrTypeCode_destroyTypeCode(tc); }
    // A copy would hold the same pointer and the tree would be destroyed twice.
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ORXCdrTypeCode *operator->() const { return tc; }
    operator ORXCdrTypeCode *() const { return tc; }
    // Public so that a test can set it to null after passing the tree to another owner; destroying
    // null does nothing.
    ORXCdrTypeCode *tc;
};

/* struct Node { sequence<NodeAlias> children; long value; } with
 * typedef Node NodeAlias: a type that reaches itself through a sequence of
 * an alias of itself. */
ORXCdrTypeCode *recursiveNode()
{
    ORXCdrTypeCode *node = tcb::structType("Node", 2);
    // The alias is created while node still has empty member slots. Attaching the sequence of that
    // alias as member 0 then closes the cycle, which is why the steps come in this order.
    ORXCdrTypeCode *alias = tcb::aliasType("NodeAlias", node);
    tcb::member(node, 0, "children", tcb::sequenceType(alias, 100));
    tcb::member(node, 1, "value", c(ORXCdr_g_tc_long));
    return node;
}

int32_t alignmentOf(const ORXCdrTypeCode *tc, uint8_t row, int32_t wantMaximum)
{
    // A value that is no real alignment, so a call that writes nothing is noticed. Row 0 and row 1
    // are two sets of alignment rules: in the tests below a double aligns to 8 in row 0 and to 4
    // in row 1.
    int32_t a = 12345;
    ORXXCdrTypeCode_getAlignment(tc, &a, row, wantMaximum, nullptr);
    return a;
}

TEST(TypeCodeHelpers, ArrayElementCount)
{
    struct Case {
        std::initializer_list<uint32_t> dims;
        uint32_t count;
    };
    // The limit is the largest signed 32-bit value: 0x7fffffff is accepted, while 65536 * 32768 =
    // 2147483648 is one too many and gives 0. The row with two 0xffffffff and a 2 would overflow
    // even a 64-bit product, so the limit has to be checked while multiplying. No dimensions count
    // as one element, and a zero dimension gives 0.
    const Case cases[] = {
        {{}, 1u},
        {{7}, 7u},
        {{2, 3, 4}, 24u},
        {{65536, 32768}, 0u},
        {{0x80000000u}, 0u},
        {{0xffffffffu, 0xffffffffu, 2}, 0u},
        {{3, 0, 5}, 0u},
        {{0x7fffffffu}, 0x7fffffffu},
    };
    for (const Case &k : cases) {
        Owned a(tcb::arrayType(c(ORXCdr_g_tc_long), k.dims));
        EXPECT_EQ(ORXXCdrTypeCode_getArrayElementCount(a), k.count) << k.dims.size();
    }
    /* Several dimensions announced, none given: nothing to count. */
    Owned bad(tcb::arrayType(c(ORXCdr_g_tc_long), {4}));
    // Makes the count disagree with how the array was built for a single dimension. The right
    // count is put back before the tree is released.
    bad->dimensionCount = 3;
    EXPECT_EQ(ORXXCdrTypeCode_getArrayElementCount(bad), 0u);
    bad->dimensionCount = 1;
}

TEST(TypeCodeHelpers, AliasResolutionStopsAtPointerAliases)
{
    Owned chain(tcb::aliasType("A", tcb::aliasType("B", c(ORXCdr_g_tc_long))));
    // Two plain aliases are followed down to the constant, and the result is the constant's own
    // address rather than a copy.
    EXPECT_EQ(ORXXCdrTypeCode_resolveAlias(chain), &ORXCdr_g_tc_long);
    ORXCdrTypeCode *pointerAlias = tcb::aliasType("P", c(ORXCdr_g_tc_long), true);
    Owned viaPointer(tcb::aliasType("C", pointerAlias));
    // The outer alias is followed, but the pointer alias is returned itself: going on to long
    // would lose the fact that the value is held by pointer.
    EXPECT_EQ(ORXXCdrTypeCode_resolveAlias(viaPointer), pointerAlias);
    Owned dangling(tcb::aliasType("D", nullptr));
    EXPECT_EQ(ORXXCdrTypeCode_resolveAlias(dangling), nullptr);
    EXPECT_EQ(ORXXCdrTypeCode_resolveAlias(&ORXCdr_g_tc_short), &ORXCdr_g_tc_short);
}

TEST(TypeCodeHelpers, DefaultDiscriminatorSelectsTheDefaultMember)
{
    const int32_t D = ORX_CDR_UNION_DEFAULT_LABEL;
    // The value -99 is neither a label nor an expected result, so a success that leaves the output
    // unset would be caught.
    int32_t v = -99;
    /* long discriminator, labels 0, 1, 3 and a default member: 2. */
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{0}, {1, 3}, {D}}));
    // Of the values from 0 upwards, 0, 1 and 3 are taken by labels, so 2 is the first one that
    // selects the default member.
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(u, &v, 0));
    EXPECT_EQ(v, 2);
    /* Without a default member: the smallest label, signed. */
    Owned noDefault(tcb::unionType("N", c(ORXCdr_g_tc_long), {{4}, {-5, 9}}));
    // Among 4, -5 and 9 the signed minimum is -5; compared as unsigned numbers, -5 would be the
    // largest and 4 would win.
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(noDefault, &v, 0));
    EXPECT_EQ(v, -5);
    /* Enumeration discriminator (through an alias). */
    ORXCdrTypeCode *e = tcb::enumType("E", {10, 20, 30});
    ORXCdrTypeCode *ea = tcb::aliasType("EA", e);
    Owned ue(tcb::unionType("UE", ea, {{10}, {30, D}}));
    // For an enumeration the candidates are its enumerators, not arbitrary integers: 10 and 30 are
    // labels, so 20 is left. The marker D in the second label list is not a discriminator value.
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(ue, &v, 0));
    EXPECT_EQ(v, 20);
    /* Every enumerator used: the smallest label. */
    ORXCdrTypeCode *e2 = tcb::enumType("E2", {10, 20});
    Owned ue2(tcb::unionType("UE2", e2, {{20}, {10, D}}));
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(ue2, &v, 0));
    EXPECT_EQ(v, 10);
    /* The discriminator's default annotation when asked for. */
    e->annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    // The enumeration is still owned through ue, so changing it here changes what ue sees. With
    // the last argument set to 1 the annotation's 30 is returned in place of the computed 20.
    e->annotations.defaultValue.value.enumValue = 30;
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(ue, &v, 1));
    EXPECT_EQ(v, 30);
    /* No labels at all, no default: nothing to select. */
    Owned empty(tcb::unionType("Empty", c(ORXCdr_g_tc_long), {}));
    EXPECT_FALSE(ORXXCdrTypeCode_selectDefaultDiscriminator(empty, &v, 0));
    // A default index alone is enough for success: with no labels to avoid, the first free value
    // is 0.
    empty->defaultIndex = 0;
    ASSERT_TRUE(ORXXCdrTypeCode_selectDefaultDiscriminator(empty, &v, 0));
    EXPECT_EQ(v, 0);
    /* A labels array announced but missing is skipped, not read. */
    Owned broken(tcb::unionType("B", c(ORXCdr_g_tc_long), {{1}}));
    // The union was built with a single label, so a count of 3 promises an array that is not
    // there. The count is set back to 1 for the release.
    broken->members[0].labelCount = 3;
    EXPECT_FALSE(ORXXCdrTypeCode_selectDefaultDiscriminator(broken, &v, 0));
    broken->members[0].labelCount = 1;
}

TEST(TypeCodeHelpers, DiscriminatorValuesSelectingTheSameMember)
{
    const int32_t D = ORX_CDR_UNION_DEFAULT_LABEL;
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}, {2, 4}, {3, D}}));
    struct Case {
        int32_t a, b;
        bool same;
    };
    // Values without a label fall to the default member. So 3, a label of that member, and 7, a
    // label of none, select the same one, and so do 7 and 8; 4 belongs to the second member and 3
    // to the third.
    const Case withDefault[] = {
        {1, 1, true}, {1, 2, false}, {2, 4, true}, {3, 7, true}, {7, 8, true}, {2, 7, false}, {4, 3, false},
    };
    for (const Case &k : withDefault) {
        EXPECT_EQ(ORXXCdrTypeCode_discValuesSelectSameMember(u, k.a, k.b) != 0, k.same) << k.a << "," << k.b;
    }
    Owned n(tcb::unionType("N", c(ORXCdr_g_tc_long), {{1}, {2, 4}}));
    // With no default member, 7 and 8 select nothing, and two values that select nothing do not
    // count as selecting the same member.
    EXPECT_FALSE(ORXXCdrTypeCode_discValuesSelectSameMember(n, 7, 8));
    EXPECT_TRUE(ORXXCdrTypeCode_discValuesSelectSameMember(n, 2, 4));
}

TEST(TypeCodeHelpers, MemberLabelsWithAndWithoutTheDefaultMarker)
{
    const int32_t D = ORX_CDR_UNION_DEFAULT_LABEL;
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}, {2, 4}, {3, D}}));
    struct Case {
        uint32_t member;
        int32_t value;
        // The two expected answers belong to the last argument of the call: anyLabel for 1, where
        // the default marker counts as a label, and selecting for 0, where it does not. The row
        // {2, D} is the one where they differ.
        bool anyLabel, selecting;
    };
    const Case cases[] = {
        {0, 1, true, true}, {0, 2, false, false}, {1, 4, true, true},   {1, 3, false, false},
        {2, 3, true, true}, {2, D, true, false},  {1, D, false, false},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(ORXXCdrTypeCodeMember_hasLabel(&u->members[k.member], k.value, 1) != 0, k.anyLabel)
            << k.member << "," << k.value;
        EXPECT_EQ(ORXXCdrTypeCodeMember_hasLabel(&u->members[k.member], k.value, 0) != 0, k.selecting)
            << k.member << "," << k.value;
    }
    EXPECT_FALSE(ORXXCdrTypeCodeMember_hasLabel(nullptr, 1, 1));
    /* A count above one with no labels array carries no label at all. */
    int32_t *labels = u->members[1].labels;
    u->members[1].labels = nullptr;
    EXPECT_FALSE(ORXXCdrTypeCodeMember_hasLabel(&u->members[1], 2, 1));
    u->members[1].labels = labels;
}

TEST(TypeCodeHelpers, KeyedTypes)
{
    Owned keyed(tcb::structType("K", 1));
    tcb::member(keyed, 0, "id", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    EXPECT_TRUE(ORXXCdrTypeCode_isKeyed(keyed));
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}}));
    u->members[0].flags = ORX_CDR_MEMBER_FLAG_KEY;
    // The key flag on a union member does not make the union keyed.
    EXPECT_FALSE(ORXXCdrTypeCode_isKeyed(u));
    /* A value type with a base is keyed exactly when its base is. */
    ORXCdrTypeCode *base = tcb::structType("Base", 1);
    tcb::member(base, 0, "id", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    Owned derived(tcb::valueType("Derived", base, 1));
    tcb::member(derived, 0, "x", c(ORXCdr_g_tc_long));
    EXPECT_TRUE(ORXXCdrTypeCode_isKeyed(derived));
    // The key moves from the base to the derived type. The answer turns to false, which shows that
    // the derived type's own key flags are not consulted once there is a base.
    base->members[0].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    derived->members[0].flags = ORX_CDR_MEMBER_FLAG_KEY;
    EXPECT_FALSE(ORXXCdrTypeCode_isKeyed(derived));
    /* The constant null base means no base. */
    Owned rootValue(tcb::valueType("Root", c(ORXCdr_g_tc_null), 1));
    tcb::member(rootValue, 0, "k", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    EXPECT_TRUE(ORXXCdrTypeCode_isKeyed(rootValue));
    /* A base chain that loops ends. */
    ORXCdrTypeCode *self = tcb::valueType("Self", nullptr, 0);
    // The type becomes its own base, so a walk up the chain without a stop would not return. The
    // link is cut again before the type is destroyed.
    self->contentType = self;
    EXPECT_FALSE(ORXXCdrTypeCode_isKeyed(self));
    self->contentType = nullptr;
    ORXXCdrTypeCode_destroyTypeCode(self);
}

TEST(TypeCodeHelpers, AlignmentFirstAndLargest)
{
    Owned s(tcb::structType("S", 2));
    tcb::member(s, 0, "o", c(ORXCdr_g_tc_octet));
    tcb::member(s, 1, "d", c(ORXCdr_g_tc_double));
    // With wantMaximum 0 the answer is the alignment of what comes first, here the octet. With 1
    // it is the largest one inside, the double, which counts 8 in row 0 and 4 in row 1.
    EXPECT_EQ(alignmentOf(s, 0, 0), 1);
    EXPECT_EQ(alignmentOf(s, 0, 1), 8);
    EXPECT_EQ(alignmentOf(s, 1, 1), 4);

    Owned seq(tcb::sequenceType(c(ORXCdr_g_tc_double), 10));
    // A sequence starts with its 32-bit length, so its first alignment is 4 even though the
    // elements align to 8. The wide string below starts with a length in the same way.
    EXPECT_EQ(alignmentOf(seq, 0, 0), 4);
    EXPECT_EQ(alignmentOf(seq, 0, 1), 8);
    Owned str(tcb::stringType(5, true));
    EXPECT_EQ(alignmentOf(str, 1, 0), 4);

    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_short), {{1}}));
    u->members[0].type = c(ORXCdr_g_tc_longlong);
    // The discriminator comes first, so the short gives 2, while the long long member decides the
    // maximum.
    EXPECT_EQ(alignmentOf(u, 0, 0), 2);
    EXPECT_EQ(alignmentOf(u, 0, 1), 8);

    Owned empty(tcb::structType("E", 0));
    // A type with nothing in it answers -1, so callers must not use the result as an alignment
    // without checking it.
    EXPECT_EQ(alignmentOf(empty, 0, 0), -1);
    Owned arrayOfS(tcb::aliasType("AS", tcb::arrayType(s.tc, {3})));
    s.tc = nullptr;                            /* now owned through the alias */
    EXPECT_EQ(alignmentOf(arrayOfS, 0, 1), 1); /* arrays ask their element for the first */

    /* Value type: the base decides first. */
    ORXCdrTypeCode *base = tcb::structType("B", 1);
    tcb::member(base, 0, "s", c(ORXCdr_g_tc_short));
    Owned v(tcb::valueType("V", base, 1));
    tcb::member(v, 0, "l", c(ORXCdr_g_tc_long));
    EXPECT_EQ(alignmentOf(v, 0, 0), 2);
    EXPECT_EQ(alignmentOf(v, 0, 1), 4);

    Owned node(recursiveNode());
    // The first member is a sequence, whose length aligns to 4. The maximum has to look into the
    // element, which leads back to node, so this call also shows that the recursion ends.
    EXPECT_EQ(alignmentOf(node, 0, 0), 4);
    EXPECT_EQ(alignmentOf(node, 0, 1), 4);
}

/* ---- plain CDR layout ---- */

struct Layout {
    bool plain;
    uint64_t size;
    int32_t alignment;
};

Layout layoutOf(const ORXCdrTypeCode *tc, int32_t count = 1, uint8_t xcdr2 = 0, uint8_t restrictArrays = 0,
                uint8_t enumArrays = 0)
{
    // The 77s are placeholders that reveal whether size and alignment were written, which matters
    // for calls that answer false too.
    Layout l{false, 77, 77};
    l.plain =
        ORXXCdrTypeCode_hasCFriendlyCdrLayout(tc, &l.size, &l.alignment, count, xcdr2, restrictArrays, enumArrays) != 0;
    return l;
}

ORXCdrTypeCode *longShort()
{
    // Four bytes and then two give 6, which is not a multiple of the alignment 4. One such struct
    // has a plain image, but several in a row do not. The caller owns the result.
    ORXCdrTypeCode *s = tcb::structType("LS", 2, ORX_CDR_TYPE_FLAG_FINAL);
    tcb::member(s, 0, "l", c(ORXCdr_g_tc_long));
    tcb::member(s, 1, "s", c(ORXCdr_g_tc_short));
    return s;
}

ORXCdrTypeCode *longPair()
{
    // Two longs give 8 bytes, a multiple of the alignment, so these structs can follow one another
    // without a gap.
    ORXCdrTypeCode *s = tcb::structType("LL", 2, ORX_CDR_TYPE_FLAG_FINAL);
    tcb::member(s, 0, "a", c(ORXCdr_g_tc_long));
    tcb::member(s, 1, "b", c(ORXCdr_g_tc_long));
    return s;
}

TEST(TypeCodePlainLayout, SizeDependsOnCountAndStart)
{
    Owned s(longShort());
    Layout l = layoutOf(s);
    EXPECT_TRUE(l.plain);
    EXPECT_EQ(l.size, 6u);
    EXPECT_EQ(l.alignment, 4);
    /* A second element would start at offset 6: no plain image. */
    l = layoutOf(s, 2);
    EXPECT_FALSE(l.plain);

    /* octet then long: the long lands unaligned for some start offsets. */
    Owned ol(tcb::structType("OL", 2, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(ol, 0, "o", c(ORXCdr_g_tc_octet));
    tcb::member(ol, 1, "l", c(ORXCdr_g_tc_long));
    // The struct begins with an octet, so the distance to the aligned long depends on where the
    // struct starts; one fixed image cannot serve all start offsets.
    EXPECT_FALSE(layoutOf(ol).plain);

    /* A nested struct and an array of primitives. */
    ORXCdrTypeCode *inner = tcb::structType("In", 2, ORX_CDR_TYPE_FLAG_FINAL);
    tcb::member(inner, 0, "a", c(ORXCdr_g_tc_short));
    tcb::member(inner, 1, "b", c(ORXCdr_g_tc_short));
    Owned outer(tcb::structType("Out", 3, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(outer, 0, "l", c(ORXCdr_g_tc_long));
    tcb::member(outer, 1, "in", inner);
    tcb::member(outer, 2, "arr", tcb::arrayType(c(ORXCdr_g_tc_long), {3}));
    l = layoutOf(outer, 1, 1);
    EXPECT_TRUE(l.plain);
    // 4 for the long, 2 + 2 for the nested struct and 3 * 4 for the array make 20, with no gap
    // between them.
    EXPECT_EQ(l.size, 20u);
    EXPECT_EQ(l.alignment, 4);
    /* Arrays of non-primitives are refused when restricted under XCDR2. */
    Owned arrOfStruct(tcb::structType("AoS", 1, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(arrOfStruct, 0, "a", tcb::arrayType(longPair(), {2}));
    // The array holds two structs of 8 bytes, 16 in total, with no gap. The layout itself is
    // plain, so the refusal in the next check comes from the restriction flag alone.
    EXPECT_TRUE(layoutOf(arrOfStruct, 1, 1, 0).plain);
    EXPECT_FALSE(layoutOf(arrOfStruct, 1, 1, 1).plain);
    EXPECT_EQ(layoutOf(arrOfStruct, 1, 1, 0).size, 16u);
    /* An array of LS would put the second element at offset 6. */
    Owned arrOfLS(tcb::structType("AoLS", 1, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(arrOfLS, 0, "a", tcb::arrayType(longShort(), {2}));
    EXPECT_FALSE(layoutOf(arrOfLS).plain);
}

TEST(TypeCodePlainLayout, MembersAndTypesWithoutAPlainImage)
{
    /* Each case: a final struct { double d; <member> }. */
    struct Case {
        const char *what;
        // A function rather than a ready tree, so that each row builds its own type, which then
        // belongs to the struct of that loop pass. The lambdas capture nothing and so convert to
        // function pointers.
        ORXCdrTypeCode *(*make)();
        // Flags of 0 mark the member as optional. An optional value may be absent, so its long is
        // refused, while the same type as a key member is accepted.
        uint8_t flags;
        bool plain;
    };
    // The leading double puts the second member at offset 8, where even an 8-byte value is
    // aligned. A refusal therefore comes from the member's kind or flags, not from a gap.
    const Case cases[] = {
        {"double", [] { return c(ORXCdr_g_tc_double); }, ORX_CDR_MEMBER_FLAG_REQUIRED, true},
        {"long long", [] { return c(ORXCdr_g_tc_longlong); }, ORX_CDR_MEMBER_FLAG_REQUIRED, true},
        {"boolean", [] { return c(ORXCdr_g_tc_boolean); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"enum", [] { return tcb::enumType("E", {0}); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"wchar", [] { return c(ORXCdr_g_tc_wchar); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"long double", [] { return c(ORXCdr_g_tc_longdouble); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"string", [] { return tcb::stringType(8); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"sequence", [] { return tcb::sequenceType(c(ORXCdr_g_tc_long), 4); }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
        {"optional long", [] { return c(ORXCdr_g_tc_long); }, 0, false},
        {"key long", [] { return c(ORXCdr_g_tc_long); }, ORX_CDR_MEMBER_FLAG_KEY, true},
        {"alias of double", [] { return tcb::aliasType("AD", c(ORXCdr_g_tc_double)); }, ORX_CDR_MEMBER_FLAG_REQUIRED,
         true},
        {"null type", [] { return (ORXCdrTypeCode *)nullptr; }, ORX_CDR_MEMBER_FLAG_REQUIRED, false},
    };
    for (const Case &k : cases) {
        Owned s(tcb::structType("S", 2, ORX_CDR_TYPE_FLAG_FINAL));
        tcb::member(s, 0, "d", c(ORXCdr_g_tc_double));
        tcb::member(s, 1, "m", k.make(), k.flags);
        EXPECT_EQ(layoutOf(s).plain, k.plain) << k.what;
    }

    Owned s(longShort());
    // The two changes that follow are undone one after the other, so each refusal has a single
    // cause: first a member held by pointer, then a member whose memberSetting is 0.
    s->members[1].isPointer = 1;
    EXPECT_FALSE(layoutOf(s).plain);
    s->members[1].isPointer = 0;
    s->members[1].annotations.memberSetting = 0;
    EXPECT_FALSE(layoutOf(s).plain);
    s->members[1].annotations.memberSetting = 1;
    /* Extensibility: mutable never, appendable only under XCDR1. */
    s->kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE;
    EXPECT_FALSE(layoutOf(s).plain);
    // With neither the final nor the mutable flag the struct is appendable. XCDR2 puts a length
    // header before such a struct, so its encoding is no longer just the members.
    s->kind = ORX_CDR_TK_STRUCT;
    EXPECT_TRUE(layoutOf(s, 1, 0).plain);
    EXPECT_FALSE(layoutOf(s, 1, 1).plain);
    /* Not a struct at all, through an alias or not. */
    EXPECT_FALSE(layoutOf(&ORXCdr_g_tc_long).plain);
    Owned empty(tcb::structType("Empty", 0, ORX_CDR_TYPE_FLAG_FINAL));
    Layout l = layoutOf(empty);
    EXPECT_FALSE(l.plain);
    // The outputs are written even though the answer is false: size 0 and alignment -1 replace the
    // placeholders.
    EXPECT_EQ(l.size, 0u);
    EXPECT_EQ(l.alignment, -1);
    /* Members array announced but missing. */
    Owned missing(tcb::structType("M", 0, ORX_CDR_TYPE_FLAG_FINAL));
    // A count without an array must be refused before a member is read. It goes back to 0 ahead of
    // the release.
    missing->memberCount = 2;
    EXPECT_FALSE(layoutOf(missing).plain);
    missing->memberCount = 0;
}

TEST(TypeCodePlainLayout, LanguageBindingCanForbidIt)
{
    Owned s(longShort());
    /* The binding holds the nested struct in a container of its own. */
    ORXCdrTypeCode *seqType = longPair();
    ORXXCdrSampleAccessInfo sai = {};
    // The callback does nothing; what matters to the layout check is that the pointer is set.
    sai.getSequenceBuffer = [](void *, void *, uint32_t *, uint32_t, uint32_t, const ORXCdrTypeCode *,
                               const ORXCdrTypeCodeMember *, uint8_t, void *) {};
    seqType->sampleAccessInfo = &sai;
    s->members[0].type = tcb::aliasType("Held", seqType);
    EXPECT_FALSE(layoutOf(s).plain);
    // With this flag the callbacks no longer stand for a container that holds the value, so the
    // same type with the same callback is plain again.
    sai.callbacksForPointersOnly = 1;
    EXPECT_TRUE(layoutOf(s).plain);

    /* bindingKind 7 with an alignment below 4. */
    Owned shorts(tcb::structType("SS", 2, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(shorts, 0, "a", c(ORXCdr_g_tc_short));
    tcb::member(shorts, 1, "b", c(ORXCdr_g_tc_short));
    EXPECT_TRUE(layoutOf(shorts).plain);
    ORXXCdrSampleAccessInfo kind7 = {};
    // Two shorts have alignment 2 and were plain a moment ago. This binding kind alone turns the
    // answer to false.
    kind7.bindingKind = ORX_XCDR_BINDING_KIND_KEEP_MAX_SIZE_PROGRAM;
    shorts->sampleAccessInfo = &kind7;
    EXPECT_FALSE(layoutOf(shorts).plain);
}

TEST(TypeCodePlainLayout, SelfContainingStructEnds)
{
    /* Malformed: a struct holding itself by value. */
    Owned s(tcb::structType("Self", 2, ORX_CDR_TYPE_FLAG_FINAL));
    tcb::member(s, 0, "l", c(ORXCdr_g_tc_long));
    // The member points back at the struct, so both the layout check and the alignment walk must
    // notice that they are already inside it. The alignment still comes out as 4, from the long.
    tcb::member(s, 1, "self", s.tc);
    EXPECT_FALSE(layoutOf(s).plain);
    int32_t a = 0;
    ORXXCdrTypeCode_getAlignment(s, &a, 0, 1, nullptr);
    EXPECT_EQ(a, 4);
    // The cycle is cut so that the release sees an ordinary tree.
    s->members[1].type = nullptr;
}

/* ---- walkers ---- */

TEST(TypeCodeWalkers, UnboundedMembers)
{
    Owned s(tcb::structType("S", 2));
    tcb::member(s, 0, "id", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    tcb::member(s, 1, "text", tcb::stringType(100));
    // The third argument is the bound above which a member counts as unbounded: a string of 100
    // exceeds 50 but not 200.
    EXPECT_TRUE(ORXXCdrTypeCode_hasUnboundedMember(s, 0, 50, nullptr));
    EXPECT_FALSE(ORXXCdrTypeCode_hasUnboundedMember(s, 0, 200, nullptr));
    /* Only key members count for keys of a keyed type ... */
    EXPECT_FALSE(ORXXCdrTypeCode_hasUnboundedMember(s, 1, 50, nullptr));
    /* ... and every member for an unkeyed one. */
    s->members[0].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    EXPECT_TRUE(ORXXCdrTypeCode_hasUnboundedMember(s, 1, 50, nullptr));
    /* A bounded sequence is examined through its element. */
    Owned seq(tcb::sequenceType(tcb::aliasType("Str", tcb::stringType(1000)), 5));
    // The sequence's own bound of 5 is well below 50. The answer comes from the string of 1000
    // behind the alias, and it changes once the limit is 5000.
    EXPECT_TRUE(ORXXCdrTypeCode_hasUnboundedMember(seq, 0, 50, nullptr));
    EXPECT_FALSE(ORXXCdrTypeCode_hasUnboundedMember(seq, 0, 5000, nullptr));
    Owned node(recursiveNode());
    EXPECT_TRUE(ORXXCdrTypeCode_hasUnboundedMember(node, 0, 100, nullptr));
    /* Meeting the recursion counts as unbounded. */
    EXPECT_TRUE(ORXXCdrTypeCode_hasUnboundedMember(node, 0, 1000, nullptr));
}

TEST(TypeCodeWalkers, OptionalMembers)
{
    ORXCdrTypeCode *inner = tcb::structType("Inner", 1);
    // Flags of 0 make this member optional. It has to be found through the sequence that holds the
    // inner struct.
    tcb::member(inner, 0, "maybe", c(ORXCdr_g_tc_long), 0);
    Owned outer(tcb::structType("Outer", 1));
    tcb::member(outer, 0, "items", tcb::sequenceType(inner, 3));
    EXPECT_TRUE(ORXXCdrTypeCode_hasOptionalMember(outer, 0, nullptr));
    inner->members[0].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    EXPECT_FALSE(ORXXCdrTypeCode_hasOptionalMember(outer, 0, nullptr));
    // Nothing is optional at this point, but with the second argument set to 1 the mutable inner
    // type is enough for a true answer.
    inner->kind |= ORX_CDR_TYPE_FLAG_MUTABLE;
    EXPECT_TRUE(ORXXCdrTypeCode_hasOptionalMember(outer, 1, nullptr));
    /* Union members carry labels and are never optional themselves. */
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}}));
    EXPECT_FALSE(ORXXCdrTypeCode_hasOptionalMember(u, 0, nullptr));
    Owned node(recursiveNode());
    EXPECT_FALSE(ORXXCdrTypeCode_hasOptionalMember(node, 0, nullptr));
}

TEST(TypeCodeWalkers, ZeroInitializable)
{
    Owned plain(longPair());
    EXPECT_TRUE(ORXXCdrTypeCode_isZeroInitializable(plain, 1, nullptr));
    plain->members[1].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
    // A default of 5 cannot be produced by zeroing memory. It counts while the second argument is
    // 1 and is ignored with 0.
    plain->members[1].annotations.defaultValue.value.longValue = 5;
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(plain, 1, nullptr));
    EXPECT_TRUE(ORXXCdrTypeCode_isZeroInitializable(plain, 0, nullptr));
    // An optional member rules out zeroing even when defaults are ignored.
    plain->members[1].flags = 0;
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(plain, 0, nullptr));

    Owned withString(tcb::structType("WS", 1));
    tcb::member(withString, 0, "s", tcb::stringType(4));
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(withString, 0, nullptr));

    Owned arr(tcb::arrayType(c(ORXCdr_g_tc_long), {4}));
    EXPECT_TRUE(ORXXCdrTypeCode_isZeroInitializable(arr, 0, nullptr));
    // Zeroing would leave a null pointer where an array is expected, so the same array by pointer
    // is refused. The pointer alias below is refused even though it sits beneath another alias.
    arr->isPointer = 1;
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(arr, 0, nullptr));

    Owned viaPointer(tcb::aliasType("A", tcb::aliasType("P", c(ORXCdr_g_tc_long), true)));
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(viaPointer, 0, nullptr));
    Owned aliasWithDefault(tcb::aliasType("AD", c(ORXCdr_g_tc_long)));
    ORXXCdrTypeCode_initializeAnnotations(aliasWithDefault, ORX_CDR_TK_ALIAS);
    // Initialised annotations carry a default of zero, which zeroed memory satisfies; the 3 set
    // next does not.
    EXPECT_TRUE(ORXXCdrTypeCode_isZeroInitializable(aliasWithDefault, 1, nullptr));
    aliasWithDefault->annotations.defaultValue.value.longValue = 3;
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(aliasWithDefault, 1, nullptr));

    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}}));
    EXPECT_FALSE(ORXXCdrTypeCode_isZeroInitializable(u, 0, nullptr));

    /* A struct that contains itself by value (malformed) ends. */
    Owned self(tcb::structType("Self", 1));
    // The struct reaches itself through an array of one element. Meeting it again adds no
    // objection, so the walk ends with true; the array's element is then detached to break the
    // cycle.
    tcb::member(self, 0, "self", tcb::arrayType(self.tc, {1}));
    EXPECT_TRUE(ORXXCdrTypeCode_isZeroInitializable(self, 0, nullptr));
    self->members[0].type->contentType = nullptr;
}

TEST(TypeCodeWalkers, RangeAnnotations)
{
    Owned s(tcb::structType("S", 1));
    ORXCdrTypeCodeMember *m = tcb::member(s, 0, "v", c(ORXCdr_g_tc_long));
    ASSERT_TRUE(ORXXCdrTypeCodeMember_initializeAnnotations(m));
    // Freshly initialised annotations span the whole range of the type and do not count as a
    // range. Lowering the maximum to 10 makes one.
    EXPECT_FALSE(ORXXCdrTypeCode_hasRangeAnnotation(s, nullptr));
    m->annotations.maxValue.value.longValue = 10;
    EXPECT_TRUE(ORXXCdrTypeCode_hasRangeAnnotation(s, nullptr));

    ORXCdrTypeCode *ranged = tcb::aliasType("Small", c(ORXCdr_g_tc_octet));
    ORXXCdrTypeCode_initializeAnnotations(ranged, ORX_CDR_TK_ALIAS);
    Owned seq(tcb::sequenceType(ranged, 4));
    EXPECT_FALSE(ORXXCdrTypeCode_hasRangeAnnotation(seq, nullptr));
    // The range sits on an alias used as a sequence element, so the walk must look at aliases on
    // the way down instead of resolving them first.
    ranged->annotations.maxValue.value.octetValue = 9;
    EXPECT_TRUE(ORXXCdrTypeCode_hasRangeAnnotation(seq, nullptr));

    /* The alias step of the walk meets the recursion as well. */
    Owned node(recursiveNode());
    // No member of node has a range. The true answer comes from meeting the type again, which the
    // walk treats as a possible range.
    EXPECT_TRUE(ORXXCdrTypeCode_hasRangeAnnotation(node, nullptr));
}

TEST(TypeCodeWalkers, CountsOfConstructedTypesAndCollections)
{
    ORXCdrTypeCode *inner = longPair();
    // The enumeration is there for the collection counts and does not itself count as a
    // constructed type.
    ORXCdrTypeCode *e = tcb::enumType("E", {0, 1});
    Owned s(tcb::structType("S", 6));
    tcb::member(s, 0, "in", inner);
    tcb::member(s, 1, "u", tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}}));
    tcb::member(s, 2, "longs", tcb::sequenceType(c(ORXCdr_g_tc_long), 4));
    tcb::member(s, 3, "strs", tcb::sequenceType(tcb::stringType(4), 4));
    tcb::member(s, 4, "enums", tcb::aliasType("Enums", tcb::sequenceType(e, 4)));
    tcb::member(s, 5, "pairs", tcb::arrayType(longPair(), {2}));
    /* S, inner, U and the pair of the array. */
    EXPECT_EQ(ORXXCdrTypeCode_countConstructedTypes(s, nullptr), 4u);
    EXPECT_EQ(ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(s, 0, 0), 2u);
    EXPECT_EQ(ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(s, 0, 1), 3u);
    EXPECT_EQ(ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(s, 1, 1), 2u);
    // The function also accepts a collection itself in place of a struct, directly or behind an
    // alias, and counts it as one.
    EXPECT_EQ(ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(s->members[3].type, 0, 0), 1u);
    EXPECT_EQ(ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(s->members[4].type, 1, 0), 1u);

    Owned node(recursiveNode());
    // Node is met a second time through its own sequence but counted once.
    EXPECT_EQ(ORXXCdrTypeCode_countConstructedTypes(node, nullptr), 1u);
    // The value type borrows node as its base, while the Owned above still owns it. The base is
    // detached before v is destroyed, as node would otherwise be released twice.
    ORXCdrTypeCode *v = tcb::valueType("V", node.tc, 0);
    EXPECT_EQ(ORXXCdrTypeCode_countConstructedTypes(v, nullptr), 2u);
    v->contentType = nullptr;
    ORXXCdrTypeCode_destroyTypeCode(v);
}

TEST(TypeCodeWalkers, PaddingAfterTheLastMember)
{
    struct Case {
        const char *what;
        ORXCdrTypeCode *(*make)();
        bool xcdr1, xcdr2;
    };
    // True means that the data may end off a 4-byte boundary. The struct ending in short stops at
    // offset 6 and the two longs at 8. A union without a default member can stop right after its
    // 2-byte discriminator. A mutable struct closes with a list sentinel under XCDR1, while under
    // XCDR2 it can stop on the short.
    const Case cases[] = {
        {"empty struct", [] { return tcb::structType("E", 0); }, true, true},
        {"ends in long", [] { return longPair(); }, false, false},
        {"ends in short", [] { return longShort(); }, true, true},
        {"string", [] { return tcb::stringType(5); }, true, true},
        {"wstring", [] { return tcb::stringType(5, true); }, false, true},
        {"wchar", [] { return c(ORXCdr_g_tc_wchar); }, false, true},
        {"double", [] { return c(ORXCdr_g_tc_double); }, false, false},
        {"sequence of octets", [] { return tcb::sequenceType(c(ORXCdr_g_tc_octet), 3); }, true, true},
        {"mutable struct ending in short",
         [] {
             ORXCdrTypeCode *s = longShort();
             s->kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_MUTABLE;
             return s;
         },
         false, true},
        {"union of long with a short discriminator", [] { return tcb::unionType("U", c(ORXCdr_g_tc_short), {{1}}); },
         true, true},
        {"recursive node", [] { return recursiveNode(); }, false, false},
    };
    for (const Case &k : cases) {
        // Not wrapped in Owned, so it is destroyed by hand after both checks. Some rows return
        // constants, which the release leaves alone.
        ORXCdrTypeCode *tc = k.make();
        EXPECT_EQ(ORXXCdrTypeCode_sampleMayRequirePadding(tc, 0) != 0, k.xcdr1) << k.what;
        EXPECT_EQ(ORXXCdrTypeCode_sampleMayRequirePadding(tc, 1) != 0, k.xcdr2) << k.what;
        ORXXCdrTypeCode_destroyTypeCode(tc);
    }
    /* Under XCDR2 an optional last member may be absent. */
    Owned s(longPair());
    s->members[1].flags = 0;
    EXPECT_FALSE(ORXXCdrTypeCode_sampleMayRequirePadding(s, 0));
    EXPECT_TRUE(ORXXCdrTypeCode_sampleMayRequirePadding(s, 1));
}

/* ---- equality ---- */

ORXCdrTypeCode *sample(const char *memberName = "a")
{
    // One tree with a key member, an array, an alias, a union with a default label and an
    // enumeration, so a difference can be planted at several depths. The caller owns it.
    ORXCdrTypeCode *s = tcb::structType("S", 3, ORX_CDR_TYPE_FLAG_FINAL);
    tcb::member(s, 0, memberName, c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    tcb::member(s, 1, "arr", tcb::arrayType(c(ORXCdr_g_tc_short), {2, 3}));
    const int32_t D = ORX_CDR_UNION_DEFAULT_LABEL;
    tcb::member(s, 2, "u", tcb::aliasType("UA", tcb::unionType("U", tcb::enumType("E", {1, 2}), {{1}, {2, D}})));
    return s;
}

TEST(TypeCodeEquality, StructuralComparisonWithOptions)
{
    // The first option leaves annotations out of the comparison and the second leaves member names
    // out.
    const uint8_t strict[2] = {0, 0};
    const uint8_t noNames[2] = {0, 1};
    const uint8_t noAnnotations[2] = {1, 0};
    Owned a(sample());
    Owned b(sample());
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, b, strict));
    Owned renamed(sample("other"));
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, renamed, strict));
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, renamed, noNames));

    ORXXCdrString_replace(&b->members[0].annotations.unit, "m");
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, b, noAnnotations));
    // Clears the unit again. From here on each change is undone before the next, so a false answer
    // has one cause, and the final comparison confirms that b is back to its first state.
    ORXXCdrString_replace(&b->members[0].annotations.unit, nullptr);

    /* Differences deep in the tree. */
    b->members[1].type->dimensions[1] = 4;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));
    b->members[1].type->dimensions[1] = 3;
    ORXCdrTypeCode *u = b->members[2].type->contentType;
    // This label lies behind a member, an alias and a union, so the comparison has to descend
    // through all three to see 3 instead of 2.
    u->members[1].labels[0] = 3;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));
    u->members[1].labels[0] = 2;
    b->members[0].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));
    b->members[0].flags = ORX_CDR_MEMBER_FLAG_KEY;
    b->kind = ORX_CDR_TK_STRUCT;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict)); /* appendable against final */
    b->kind = ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL;
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, b, strict));

    /* A struct equals a value type without a base. */
    b->kind = ORX_CDR_TK_VALUE | ORX_CDR_TYPE_FLAG_FINAL;
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, b, strict));
    b->contentType = c(ORXCdr_g_tc_null);
    // The constant null base counts the same as no base pointer. The arguments are swapped here,
    // so the result must not depend on which side is the struct.
    EXPECT_TRUE(ORXXCdrTypeCode_equal(b, a, strict));
    b->typeModifier = ORX_CDR_VALUE_MODIFIER_ABSTRACT;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));

    /* Malformed: a member array announced but missing. */
    Owned m1(tcb::structType("M", 0));
    Owned m2(tcb::structType("M", 0));
    // Both counts agree, so the comparison gets past them and would read two missing arrays; it
    // must answer false instead.
    m1->memberCount = m2->memberCount = 2;
    EXPECT_FALSE(ORXXCdrTypeCode_equal(m1, m2, strict));
    m1->memberCount = m2->memberCount = 0;
    EXPECT_TRUE(ORXXCdrTypeCode_equal(nullptr, nullptr, strict));
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, nullptr, strict));
}

TEST(TypeCodeEquality, RecursiveTypesTerminate)
{
    const uint8_t strict[2] = {0, 0};
    Owned a(recursiveNode());
    Owned b(recursiveNode());
    EXPECT_TRUE(ORXXCdrTypeCode_equal(a, b, strict));
    // The changed member comes after the recursive one. The comparison must therefore come back
    // from the recursion and carry on with the remaining members.
    b->members[1].type = c(ORXCdr_g_tc_ulong);
    EXPECT_FALSE(ORXXCdrTypeCode_equal(a, b, strict));
}

/* ---- release ---- */

TEST(TypeCodeRelease, WholeTreeIsReleasedAndConstantsAreLeftAlone)
{
    // Read before the first allocation of the test, as it is the level that the count must return
    // to.
    const int64_t before = allocwalk::countedBlocks();
    ORXCdrTypeCode *s = sample();
    ORXCdrTypeCodeMember *m = &s->members[0];
    ASSERT_TRUE(ORXXCdrTypeCodeMember_initializeAnnotations(m));
    // Duplicated because the tree owns its annotation strings and releases them; a literal could
    // not be freed.
    m->annotations.unit = ORXXCdrString_duplicate("s");
    m->annotations.auxText2 = ORXXCdrString_duplicate("aux");
    s->annotations.defaultValue.kind = ORX_CDR_TK_WSTRING;
    const ORXXCdrWchar w[] = {'x', 0};
    s->annotations.defaultValue.value.wstringValue = ORXXCdrWString_duplicate(w);
    ORXCdrTypeCode *v = tcb::valueType("V", c(ORXXCdr_g_tc_null), 2);
    tcb::member(v, 0, "s", s);
    // This branch contains a cycle, so its types are reachable by more than one path and must
    // still be released once.
    tcb::member(v, 1, "node", recursiveNode());
    // Shows that the counter sees these allocations; without it the equality after the release
    // could hold for no reason.
    EXPECT_GT(allocwalk::countedBlocks(), before);
    ORXXCdrTypeCode_destroyTypeCode(v);
    EXPECT_EQ(allocwalk::countedBlocks(), before);
    /* Null and the constants are ignored. */
    ORXXCdrTypeCode_destroyTypeCode(nullptr);
    ORXXCdrTypeCode_destroyTypeCode(c(ORXCdr_g_tc_long));
    ORXXCdrTypeCode_destroyTypeCode(c(ORXXCdr_g_tc_null));
    // Reading the kind after the calls shows that the shared constant was neither cleared nor
    // freed.
    EXPECT_EQ(ORXCdr_g_tc_long.kind, ORX_CDR_TK_LONG);
}

TEST(TypeCodeRelease, VisitedLookupReturnsTheNodesWord)
{
    int x = 0, y = 0, z = 0;
    // A node holds the previous node, the resource it marks and a word stored with it. The chain
    // lives on the stack and is searched from the newest node back.
    const ORXXCdrTypeCodeVisitedNode first{nullptr, &x, &y};
    const ORXXCdrTypeCodeVisitedNode second{&first, &y, nullptr};
    const void *word = nullptr;
    // The search starts at second, does not find x there, moves on to first and returns that
    // node's word, the address of y.
    EXPECT_TRUE(ORXXCdrTypeCode_isResourceVisited(&x, &second, &word));
    EXPECT_EQ(word, &y);
    // The output for the word may be null when the caller just wants to know whether the resource
    // was seen.
    EXPECT_TRUE(ORXXCdrTypeCode_isResourceVisited(&y, &second, nullptr));
    EXPECT_FALSE(ORXXCdrTypeCode_isResourceVisited(&z, &second, &word));
    EXPECT_FALSE(ORXXCdrTypeCode_isResourceVisited(&x, nullptr, nullptr));
}

} // namespace
