/* Assignability, equality and conversion to TypeCodes. Type pairs are built
 * from hand-made TypeCodes (through the creation from TypeCodes) and compared
 * with the expected answer and the expected warnings, innermost first. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <deque>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObjectTestSupport.h"
#include "support/LogFixture.h"

using namespace totest;

namespace {

/* Owns hand-built TypeCodes and their member arrays. */
struct Tcs {
    // A deque keeps its elements in place when another is pushed at the end, so the pointers that
    // add hands out stay valid while more TypeCodes are built. A vector would move them on growth
    // and leave every contentType dangling.
    std::deque<ORXCdrTypeCode> codes;
    // The inner arrays stay put for the same reason: a TypeCode's members pointer aims at the
    // buffer of one of these vectors, so a vector must not be resized once its TypeCode has been
    // built.
    std::deque<std::vector<ORXCdrTypeCodeMember>> members;
    std::deque<std::vector<int32_t>> labels;

    // The flags are already part of kind when it arrives here, because the callers or them into
    // the same word. The name is stored as a pointer and not copied, so the caller's text has to
    // outlive this object.
    ORXCdrTypeCode *add(uint32_t kind, const char *name = nullptr)
    {
        codes.push_back(makeTc(kind));
        codes.back().name = const_cast<char *>(name);
        return &codes.back();
    }
    // The bound is stored as given, 0 included. Whether 0 means unbounded is left to the
    // assignability settings, which the zero bound cases rely on.
    ORXCdrTypeCode *seq(const ORXCdrTypeCode *content, uint32_t bound)
    {
        ORXCdrTypeCode *t = add(ORX_CDR_TK_SEQUENCE);
        t->contentType = const_cast<ORXCdrTypeCode *>(content);
        t->length = bound;
        return t;
    }
    ORXCdrTypeCode *string(uint32_t bound)
    {
        ORXCdrTypeCode *t = add(ORX_CDR_TK_STRING);
        t->length = bound;
        return t;
    }
    /* Members: {name, type, id, flags}. */
    ORXCdrTypeCode *structure(uint32_t flags, const char *name, std::vector<ORXCdrTypeCodeMember> m,
                              const ORXCdrTypeCode *base = nullptr)
    {
        // A base type changes the kind from a structure to a value type, and the base then travels
        // in contentType. Without a base, contentType is set to null.
        ORXCdrTypeCode *t = add((base != nullptr ? ORX_CDR_TK_VALUE : ORX_CDR_TK_STRUCT) | flags, name);
        members.push_back(std::move(m));
        // The pointer is taken after the vector has been moved into the deque, from its final
        // place. Taking it from the local m before the move would tie the TypeCode to a parameter
        // that dies on return.
        t->members = members.back().data();
        t->memberCount = (uint32_t)members.back().size();
        t->contentType = const_cast<ORXCdrTypeCode *>(base);
        return t;
    }
    ORXCdrTypeCode *enumeration(uint32_t flags, const char *name, std::vector<std::pair<const char *, int32_t>> c)
    {
        std::vector<ORXCdrTypeCodeMember> m;
        for (auto &x : c) {
            // A literal has no type, so the member is made with a null type, and its value goes
            // into ordinal on the next line.
            m.push_back(makeMember(x.first, nullptr, 0, 0));
            m.back().ordinal = x.second;
        }
        ORXCdrTypeCode *t = add(ORX_CDR_TK_ENUM | flags, name);
        members.push_back(std::move(m));
        t->members = members.back().data();
        t->memberCount = (uint32_t)members.back().size();
        return t;
    }
    /* Cases: {name, type, id, labels}; a label list {DEFAULT} marks the default. */
    ORXCdrTypeCode *
    unionOf(uint32_t flags, const char *name, const ORXCdrTypeCode *disc,
            std::vector<std::tuple<const char *, const ORXCdrTypeCode *, uint32_t, std::vector<int32_t>>> cases)
    {
        std::vector<ORXCdrTypeCodeMember> m;
        ORXCdrTypeCode *t = add(ORX_CDR_TK_UNION | flags, name);
        for (auto &c : cases) {
            m.push_back(makeMember(std::get<0>(c), std::get<1>(c), std::get<2>(c)));
            labels.push_back(std::get<3>(c));
            m.back().labelCount = (uint32_t)labels.back().size();
            // Each case needs at least one label, since the first is read without a check. The
            // list is copied into the labels deque beforehand so that the pointer taken below
            // outlives the cases argument.
            m.back().label = labels.back()[0];
            // A case with one label is described by label alone and leaves labels null; the array
            // is attached only from two labels on. So {1} gives label 1 and a null array, while
            // {2, 3} gives label 2, count 2 and an array holding both.
            m.back().labels = labels.back().size() > 1 ? labels.back().data() : nullptr;
            // The default is recognised only when it stands first in the list. The index counts
            // from zero and is taken after the push: for the third case m.size() is 3, so
            // defaultIndex becomes 2.
            if (labels.back()[0] == ORX_CDR_UNION_DEFAULT_LABEL) {
                t->defaultIndex = (int32_t)m.size() - 1;
            }
        }
        members.push_back(std::move(m));
        t->members = members.back().data();
        t->memberCount = (uint32_t)members.back().size();
        // For a union, contentType carries the discriminator type, the same field that holds the
        // element type of a sequence and the base of a value type.
        t->contentType = const_cast<ORXCdrTypeCode *>(disc);
        return t;
    }
};

const ORXCdrTypeCode *L = &ORXCdr_g_tc_long;
const uint32_t FINAL = ORX_CDR_TYPE_FLAG_FINAL;
const uint32_t MUTABLE = ORX_CDR_TYPE_FLAG_MUTABLE;
const uint8_t KEY = ORX_CDR_MEMBER_FLAG_KEY;
// The flags passed to mem replace the default instead of adding to it, so a member made with KEY
// or OPT does not get the required flag from mem.
const uint8_t OPT = 0;
const int32_t DEFAULT = ORX_CDR_UNION_DEFAULT_LABEL;

ORXCdrTypeCodeMember mem(const char *name, const ORXCdrTypeCode *type, uint32_t id,
                         uint8_t flags = ORX_CDR_MEMBER_FLAG_REQUIRED)
{
    return makeMember(name, type, id, flags);
}

// Each case turns at most one setting away from the baseline. NONE is that baseline and not an
// all-false property: propertyFor still treats the 8-bit kinds as equivalent there.
enum Setting { NONE, IGNORE_NAMES, IGNORE_SEQ_BOUNDS, PREVENT_WIDENING, ZERO_UNBOUNDED, OCTETS_DIFFERENT };

// The types are built by a function and not stored, because the cases are created when the suite
// is instantiated, while the TypeCodes must live in the Tcs of the running test. The warnings are
// fragments to be searched for, not whole lines, and further lines may come between them.
struct PairCase {
    const char *label;
    std::function<std::pair<const ORXCdrTypeCode *, const ORXCdrTypeCode *>(Tcs &)> types; /* destination, source */
    Setting setting;
    bool expected;
    std::vector<const char *> warnings; /* in order */
};

std::vector<PairCase> pairCases()
{
    std::vector<PairCase> c;
    // Two members against three under final extensibility. The three texts show the nesting of the
    // report: the count mismatch comes first, then the general reason, then the pair of type
    // names.
    c.push_back({"final_member_counts",
                 [](Tcs &t) {
                     return std::make_pair(t.structure(FINAL, "S", {mem("a", L, 0), mem("b", L, 1)}),
                                           t.structure(FINAL, "S", {mem("a", L, 0), mem("b", L, 1), mem("c", L, 2)}));
                 },
                 NONE,
                 false,
                 {"final structures have different number of members",
                  "types have final extensibility but are different", "structures are not assignable: S, S"}});
    // The destination has b and the source does not. The pair is used twice, so that the two
    // opposite answers can only come from the widening setting.
    auto widening = [](Tcs &t) {
        return std::make_pair(t.structure(0, "S", {mem("a", L, 0), mem("b", L, 1)}),
                              t.structure(0, "S", {mem("a", L, 0)}));
    };
    c.push_back({"extensible_destination_adds", widening, NONE, true, {}});
    c.push_back(
        {"extensible_destination_adds_prevented",
         widening,
         PREVENT_WIDENING,
         false,
         {"prevent_type_widening is true and the destination has this non-optional member that is not in the source: b",
          "structures are not assignable"}});
    // Same shape as the widening pair, but b carries no required flag. Preventing widening refuses
    // only non-optional additions, so the answer stays true and nothing may be logged.
    c.push_back({"extensible_destination_adds_optional_prevented",
                 [](Tcs &t) {
                     return std::make_pair(t.structure(0, "S", {mem("a", L, 0), mem("b", L, 1, OPT)}),
                                           t.structure(0, "S", {mem("a", L, 0)}));
                 },
                 PREVENT_WIDENING,
                 true,
                 {}});
    c.push_back({"extensible_source_adds",
                 [](Tcs &t) {
                     return std::make_pair(t.structure(0, "S", {mem("a", L, 0)}),
                                           t.structure(0, "S", {mem("a", L, 0), mem("b", L, 1)}));
                 },
                 NONE,
                 true,
                 {}});
    // Member b has ID 1 in the destination and 5 in the source. With names compared this is a
    // conflict, and the warning quotes the source's ID. With names ignored the two are unrelated
    // members of mutable types, and a with ID 0 remains common to both sides.
    auto renumbered = [](Tcs &t) {
        return std::make_pair(t.structure(MUTABLE, "S", {mem("a", L, 0), mem("b", L, 1)}),
                              t.structure(MUTABLE, "S", {mem("a", L, 0), mem("b", L, 5)}));
    };
    c.push_back({"mutable_same_name_other_id",
                 renumbered,
                 NONE,
                 false,
                 {"member has same name but different ID: b (ID=5)", "structures are not assignable"}});
    c.push_back({"mutable_same_name_other_id_ignored", renumbered, IGNORE_NAMES, true, {}});
    c.push_back({"enum_extensible_source_adds",
                 [](Tcs &t) {
                     return std::make_pair(t.enumeration(0, "E", {{"A", 0}, {"B", 1}}),
                                           t.enumeration(0, "E", {{"A", 0}, {"B", 1}, {"C", 2}}));
                 },
                 NONE,
                 true,
                 {}});
    // The literals are the same as in the extensible case above, where the extra C was accepted.
    // Only the FINAL flag turns the answer to false.
    c.push_back({"enum_final_different",
                 [](Tcs &t) {
                     return std::make_pair(t.enumeration(FINAL, "E", {{"A", 0}, {"B", 1}}),
                                           t.enumeration(FINAL, "E", {{"A", 0}, {"B", 1}, {"C", 2}}));
                 },
                 NONE,
                 false,
                 {"types have final extensibility but are different", "enumerations are not assignable: E, E"}});
    c.push_back({"enum_same_name_other_value",
                 [](Tcs &t) {
                     return std::make_pair(t.enumeration(0, "E", {{"A", 0}, {"B", 1}}),
                                           t.enumeration(0, "E", {{"A", 0}, {"B", 2}}));
                 },
                 NONE,
                 false,
                 {"constants have same name but different values: B", "enumerations are not assignable"}});
    // Both unions have two cases and the same member IDs, but the source selects b with label 3
    // while the destination knows only 1 and 2. Being final, the destination may not ignore it.
    c.push_back({"union_label_missing_final",
                 [](Tcs &t) {
                     return std::make_pair(t.unionOf(FINAL, "U", L, {{"a", L, 1, {1}}, {"b", L, 2, {2}}}),
                                           t.unionOf(FINAL, "U", L, {{"a", L, 1, {1}}, {"b", L, 2, {3}}}));
                 },
                 NONE,
                 false,
                 {"source member has a label that the destination union doesn't have, and the unions are final: b",
                  "unions are not assignable: U, U"}});
    // The destination has label 1 and the source label 5, so the default is all they share. That
    // is not enough even for extensible unions.
    c.push_back({"union_only_default_shared",
                 [](Tcs &t) {
                     return std::make_pair(t.unionOf(0, "U", L, {{"a", L, 1, {1}}, {"d", L, 2, {DEFAULT}}}),
                                           t.unionOf(0, "U", L, {{"a", L, 1, {5}}, {"d", L, 2, {DEFAULT}}}));
                 },
                 NONE,
                 false,
                 {"unions without a common non-default label are not assignable", "unions are not assignable"}});
    // The first argument is the destination's bound, the second the source's. The inner lambda
    // captures both by value because it is stored in a PairCase and runs long after this call has
    // returned; references would dangle.
    auto bounds = [](uint32_t d, uint32_t s) {
        return [d, s](Tcs &t) {
            return std::make_pair(t.structure(0, "S", {mem("q", t.seq(L, d), 0)}),
                                  t.structure(0, "S", {mem("q", t.seq(L, s), 0)}));
        };
    };
    c.push_back({"sequence_bound_smaller",
                 bounds(5, 10),
                 NONE,
                 false,
                 {"collection bounds are not assignable: 5, 10", "member types are not strongly assignable: q (ID=0)",
                  "structures are not assignable"}});
    c.push_back({"sequence_bound_smaller_ignored", bounds(5, 10), IGNORE_SEQ_BOUNDS, true, {}});
    // The direction matters: a destination of 10 can hold whatever a source of 5 sends, while the
    // swapped pair above is refused.
    c.push_back({"sequence_bound_larger", bounds(10, 5), NONE, true, {}});
    // Bound 0 against 10 is the same pair in this case and the next. Read as unbounded, 0 accepts
    // the 10; read as a plain number it is the smaller bound and fails.
    c.push_back({"zero_bound_is_unbounded", bounds(0, 10), ZERO_UNBOUNDED, true, {}});
    c.push_back(
        {"zero_bound_without_setting", bounds(0, 10), NONE, false, {"collection bounds are not assignable: 0, 10"}});
    /* Equal bounds: the element types decide, and different ones that are
     * assignable are enough. */
    c.push_back({"sequence_equal_bounds_assignable_elements",
                 [](Tcs &t) {
                     // The element types differ in their members, b being present only in the
                     // destination, so this pair passes only if the elements are tested for
                     // assignability and not for equality.
                     const ORXCdrTypeCode *ed = t.structure(MUTABLE, "E", {mem("a", L, 0), mem("b", L, 1)});
                     const ORXCdrTypeCode *es = t.structure(MUTABLE, "E", {mem("a", L, 0)});
                     return std::make_pair(t.structure(0, "S", {mem("q", t.seq(ed, 5), 0)}),
                                           t.structure(0, "S", {mem("q", t.seq(es, 5), 0)}));
                 },
                 NONE,
                 true,
                 {}});
    // This rests on the baseline that treats the 8-bit kinds as equivalent. It shows that the
    // setting reaches into sequence elements and not just direct members.
    c.push_back({"sequence_equal_bounds_octet_kinds",
                 [](Tcs &t) {
                     return std::make_pair(t.structure(0, "S", {mem("q", t.seq(&ORXCdr_g_tc_octet, 5), 0)}),
                                           t.structure(0, "S", {mem("q", t.seq(&ORXCdr_g_tc_int8, 5), 0)}));
                 },
                 NONE,
                 true,
                 {}});
    // Member a has ID 0 on one side and 3 on the other. Only the innermost warning is listed; the
    // search accepts the outer ones without naming them.
    c.push_back({"sequence_equal_bounds_unassignable_elements",
                 [](Tcs &t) {
                     const ORXCdrTypeCode *ed = t.structure(MUTABLE, "E", {mem("a", L, 0)});
                     const ORXCdrTypeCode *es = t.structure(MUTABLE, "E", {mem("a", L, 3)});
                     return std::make_pair(t.structure(0, "S", {mem("q", t.seq(ed, 5), 0)}),
                                           t.structure(0, "S", {mem("q", t.seq(es, 5), 0)}));
                 },
                 NONE,
                 false,
                 {"member has same name but different ID: a (ID=3)"}});
    auto octets = [](Tcs &t) {
        return std::make_pair(t.structure(0, "S", {mem("o", &ORXCdr_g_tc_octet, 0)}),
                              t.structure(0, "S", {mem("o", &ORXCdr_g_tc_int8, 0)}));
    };
    c.push_back({"octet_kinds_equivalent", octets, NONE, true, {}});
    c.push_back({"octet_kinds_different",
                 octets,
                 OCTETS_DIFFERENT,
                 false,
                 {"different primitive types", "member types are not strongly assignable: o (ID=0)"}});
    // Neither K nor K2 marks a key member of its own, yet both are used as the key of S. The
    // expected warning about key member counts therefore has to come from their ordinary members,
    // two in K against one in K2.
    c.push_back({"key_struct_without_keys",
                 [](Tcs &t) {
                     const ORXCdrTypeCode *kd = t.structure(MUTABLE, "K", {mem("a", L, 0), mem("b", L, 1)});
                     const ORXCdrTypeCode *ks = t.structure(MUTABLE, "K2", {mem("a", L, 0)});
                     return std::make_pair(t.structure(0, "S", {mem("k", kd, 0, KEY)}),
                                           t.structure(0, "S", {mem("k", ks, 0, KEY)}));
                 },
                 NONE,
                 false,
                 {"types have different number of key members", "structures are not assignable: K, K2"}});
    // Here the destination adds a union after a string and is refused, although an added long
    // after a long was accepted in the widening case under the same setting. The warnings name the
    // member where the common part ends, s with ID 0, and the first one beyond it, u with ID 1.
    c.push_back(
        {"deserialization_issue",
         [](Tcs &t) {
             const ORXCdrTypeCode *s = t.string(16);
             const ORXCdrTypeCode *u = t.unionOf(0, "U", &ORXCdr_g_tc_octet, {{"a", L, 1, {1}}, {"b", L, 2, {2}}});
             return std::make_pair(t.structure(0, "S", {mem("s", s, 0), mem("u", u, 1)}),
                                   t.structure(0, "S", {mem("s", s, 0)}));
         },
         NONE,
         false,
         {"may present a data de-serialization issue", "last common member in both types: s (ID=0)",
          "first extended member in the DataReader: u (ID=1)", "structures are not assignable"}});
    c.push_back({"eleven_levels_of_inheritance",
                 [](Tcs &t) {
                     static const char *const NAMES[] = {"B0", "B1", "B2", "B3", "B4",  "B5",
                                                         "B6", "B7", "B8", "B9", "B10", "B11"};
                     const ORXCdrTypeCode *base = t.structure(0, NAMES[0], {mem("m0", L, 0)});
                     // B0 comes before the loop and B1 to B10 are made in it, which gives eleven
                     // bases under the top type. IDs 0 to 10 are used up on the way, so the top
                     // members start at 20 and cannot collide with an inherited one.
                     for (int i = 1; i < 11; ++i) {
                         base = t.structure(0, NAMES[i], {mem("m", L, (uint32_t)i)}, base);
                     }
                     // Both tops share one base chain and differ in y, which only the destination
                     // has. The answer must be true with no warning, so a walk that gave up
                     // partway through the chain would show here.
                     return std::make_pair(t.structure(0, "Top", {mem("x", L, 20), mem("y", L, 21)}, base),
                                           t.structure(0, "Top2", {mem("x", L, 20)}, base));
                 },
                 NONE,
                 true,
                 {}});
    return c;
}

ORXCdrTypeObjectAssignabilityProperty propertyFor(Setting s)
{
    ORXCdrTypeObjectAssignabilityProperty p;
    // Zeroing first switches off whatever the lines below do not set. For NONE the result has only
    // octet_kinds_equivalent on; for OCTETS_DIFFERENT each of the five fields assigned here ends
    // up false.
    memset(&p, 0, sizeof(p));
    p.octet_kinds_equivalent = s != OCTETS_DIFFERENT;
    p.ignore_member_names = s == IGNORE_NAMES;
    p.ignore_sequence_bounds = s == IGNORE_SEQ_BOUNDS;
    p.prevent_type_widening = s == PREVENT_WIDENING;
    p.zero_bound_is_unbounded = s == ZERO_UNBOUNDED;
    return p;
}

class AssignabilityPairs : public logtest::LogFixture, public ::testing::WithParamInterface<PairCase> {};

TEST_P(AssignabilityPairs, AnswerAndWarnings)
{
    const PairCase &c = GetParam();
    // The Tcs is local and declared before the TypeObjects are made, so the hand-built TypeCodes
    // and their members remain alive until both objects have been deleted.
    Tcs tcs;
    const auto types = c.types(tcs);
    ORXCdrTypeObject *d = ORXCdrTypeObject_createFromTypeCode(nullptr, types.first);
    ORXCdrTypeObject *s = ORXCdrTypeObject_createFromTypeCode(nullptr, types.second);
    ASSERT_TRUE(d && s);
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // Clearing after the two creations leaves only what the assignability check itself logs.
    // Otherwise a message from building the types could satisfy an expected warning or fail a case
    // that expects silence.
    logtest::captured().clear();
    const ORXCdrTypeObjectAssignabilityProperty p = propertyFor(c.setting);
    EXPECT_EQ(ORXCdrTypeObject_is_assignable_w_property(d, s, &p), c.expected ? 1 : 0);
    // The position never moves back, which is what enforces the order. It stays on the line that
    // matched, so the next text is searched from that same line onwards. Once a text is missing,
    // the position has reached the end and each later text fails as well.
    size_t at = 0;
    for (const char *w : c.warnings) {
        while (at < logtest::captured().size() && logtest::captured()[at].line.find(w) == std::string::npos) {
            ++at;
        }
        EXPECT_LT(at, logtest::captured().size()) << "missing, or out of order: " << w;
    }
    // A positive answer has to be silent: each captured line becomes a failure of its own,
    // whatever the case lists as warnings.
    if (c.expected) {
        for (const auto &line : logtest::captured()) {
            ADD_FAILURE() << "unexpected: " << line.line;
        }
    }
    ORXCdrTypeObject_delete(d);
    ORXCdrTypeObject_delete(s);
}

// The label becomes part of the test's name, so it has to be unique among the cases and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Pairs, AssignabilityPairs, ::testing::ValuesIn(pairCases()),
                         [](const ::testing::TestParamInfo<PairCase> &caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

class TypeObjectChecks : public logtest::LogFixture {};

/* Without a property the three 8-bit kinds (octet, int8, uint8) are
 * interchangeable; a property with every setting false keeps them apart. */
TEST_F(TypeObjectChecks, DefaultPropertyTreatsTheEightBitKindsAsEquivalent)
{
    // The loops try all nine ordered pairs. The comparison a == b is between addresses, so under
    // the all-false property only the three pairs of a kind with itself are expected to pass.
    const ORXCdrTypeCode *kinds[] = {&ORXCdr_g_tc_octet, &ORXCdr_g_tc_int8, &ORXCdr_g_tc_uint8};
    ORXCdrTypeObjectAssignabilityProperty allFalse;
    memset(&allFalse, 0, sizeof(allFalse));
    for (const ORXCdrTypeCode *a : kinds) {
        for (const ORXCdrTypeCode *b : kinds) {
            Tcs tcs;
            ORXCdrTypeObject *d = ORXCdrTypeObject_createFromTypeCode(nullptr, tcs.structure(0, "S", {mem("o", a, 0)}));
            ORXCdrTypeObject *s = ORXCdrTypeObject_createFromTypeCode(nullptr, tcs.structure(0, "S", {mem("o", b, 0)}));
            ASSERT_TRUE(d && s);
            EXPECT_EQ(1, ORXCdrTypeObject_is_assignable(d, s)) << a->kind << " " << b->kind;
            EXPECT_EQ(a == b ? 1 : 0, ORXCdrTypeObject_is_assignable_w_property(d, s, &allFalse))
                << a->kind << " " << b->kind;
            ORXCdrTypeObject_delete(d);
            ORXCdrTypeObject_delete(s);
        }
    }
}

TEST_F(TypeObjectChecks, EqualRootsNeedNoMembersAndEquality)
{
    Tcs t;
    const ORXCdrTypeCode *st = t.structure(0, "M::S", {mem("a", L, 0), mem("b", t.seq(L, 10), 1, OPT)});
    ORXCdrTypeObject *a = ORXCdrTypeObject_createFromTypeCode(nullptr, st);
    ORXCdrTypeObject *b = ORXCdrTypeObject_createFromTypeCode(nullptr, st);
    EXPECT_TRUE(ORXCdrTypeObject_is_assignable(a, b));
    EXPECT_TRUE(ORXCdrTypeObject_equals(a, a));
    EXPECT_TRUE(ORXCdrTypeObject_equals(a, b));
    char name[256];
    ASSERT_TRUE(ORXCdrTypeObject_getFullyQualifiedName(a, name, sizeof(name)));
    EXPECT_STREQ(name, "M::S");
    // The flag starts at 0 so that the 1 checked below must come from the call. The name M::S
    // needs five bytes with its terminator and the buffer is declared as 4, one too few.
    uint8_t overflow = 0;
    name[0] = '\0';
    EXPECT_FALSE(ORXCdrTypeObject_get_type_fully_qualified_name(a, &a->the_type, &overflow, name, 4));
    EXPECT_EQ(overflow, 1);

    /* A primitive root equals itself. */
    ORXCdrTypeObject *p = ORXCdrTypeObject_createFromTypeCode(nullptr, L);
    EXPECT_TRUE(ORXCdrTypeObject_equals(p, p));
    EXPECT_FALSE(ORXCdrTypeObject_equals(p, a));

    /* Structures that differ only in a member's optional bit are not equal. */
    const ORXCdrTypeCode *st2 = t.structure(0, "M::S", {mem("a", L, 0), mem("b", t.seq(L, 10), 1)});
    ORXCdrTypeObject *c = ORXCdrTypeObject_createFromTypeCode(nullptr, st2);
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // The first captured line is inspected below, so anything logged by the creation just above
    // has to be dropped first.
    logtest::captured().clear();
    const ORXCdrTypeObjectEqualsProperty printing = {1, 1};
    EXPECT_FALSE(ORXCdrTypeObject_equals_w_property(a, c, &printing));
    ASSERT_FALSE(logtest::captured().empty());
    EXPECT_NE(logtest::captured()[0].line.find("members have different flags"), std::string::npos);

    /* Sequences with bounds 10 and 20 are not equal. */
    const ORXCdrTypeCode *st3 = t.structure(0, "M::S", {mem("a", L, 0), mem("b", t.seq(L, 20), 1, OPT)});
    ORXCdrTypeObject *e = ORXCdrTypeObject_createFromTypeCode(nullptr, st3);
    EXPECT_FALSE(ORXCdrTypeObject_equals(a, e));
    // Equality and assignability part here: bounds 20 and 10 are not equal, but a destination of
    // 20 can take a source of 10.
    EXPECT_TRUE(ORXCdrTypeObject_is_assignable(e, a));

    /* Unions that differ only in a case's optional bit are equal. */
    const ORXCdrTypeCode *u1 = t.unionOf(0, "U", L, {{"a", L, 1, {1}}, {"b", L, 2, {2}}});
    ORXCdrTypeObject *x = ORXCdrTypeObject_createFromTypeCode(nullptr, u1);
    ORXCdrTypeObject *y = ORXCdrTypeObject_createFromTypeCode(nullptr, u1);
    // The flag is changed inside the finished TypeObject of y, in its second case. The type IDs
    // are not touched, so both sides still carry the ones they were created with.
    ORXCdrTypeObjectTypeLibraryElement *ue = element(y->library, 0);
    ue->_u.union_type.member.contiguous_buffer[1].parent.property.flag |= ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL;
    EXPECT_TRUE(ORXCdrTypeObject_equals(x, y));
    for (ORXCdrTypeObject *o : {a, b, c, e, p, x, y}) {
        ORXCdrTypeObject_delete(o);
    }
}

TEST_F(TypeObjectChecks, GatheringFailureFailsTheCheck)
{
    Tcs t;
    const ORXCdrTypeCode *base = t.structure(0, "B", {mem("a", L, 0)});
    const ORXCdrTypeCode *v1 = t.structure(0, "V", {mem("x", L, 1)}, base);
    const ORXCdrTypeCode *v2 = t.structure(0, "V2", {mem("x", L, 1)}, base);
    ORXCdrTypeObject *d = ORXCdrTypeObject_createFromTypeCode(nullptr, v1);
    ORXCdrTypeObject *s = ORXCdrTypeObject_createFromTypeCode(nullptr, v2);
    // This establishes that the pair passes as built, so the two failures below can only be due to
    // the edits of the source's base reference.
    EXPECT_TRUE(ORXCdrTypeObject_is_assignable(d, s));
    /* The source's base now names a type that does not exist. */
    element(s->library, 0)->_u.structure_type.base_type.value.constructed_type_id ^= 1;
    EXPECT_FALSE(ORXCdrTypeObject_is_assignable(d, s));
    /* ... or a primitive. */
    element(s->library, 0)->_u.structure_type.base_type.kind = 5;
    element(s->library, 0)->_u.structure_type.base_type.value.primitive_type_id = 5;
    EXPECT_FALSE(ORXCdrTypeObject_is_assignable(d, s));
    ORXCdrTypeObject_delete(d);
    ORXCdrTypeObject_delete(s);
}

/* ---- Hostile graphs ---------------------------------------------------------- */

/* A heap TypeObject of n structures; structure i has one member whose type
 * is structure i + 1 (the last one's is Int32); ids are salt + i. */
void buildChain(ORXCdrTypeObject *t, uint32_t n, uint64_t salt)
{
    // This function returns void because the fatal assertions below leave it with a plain return.
    // Such a failure ends only the building; the calling test goes on with whatever has been set
    // up so far.
    memset(t, 0, sizeof(*t));
    ASSERT_TRUE(ORXCdrTypeObject_initialize(t, 1, 1));
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_maximum(&t->library->element, (int32_t)n));
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_length(&t->library->element, (int32_t)n));
    for (uint32_t i = 0; i < n; ++i) {
        ORXCdrTypeObjectTypeLibraryElement *e = element(t->library, i);
        // An element is a tagged union. Its old content is finalized while kind still describes
        // it; only then is kind switched and the structure member initialized. Changing kind first
        // would make the old content be released as the wrong type.
        ORXCdrTypeObjectTypeLibraryElement_finalize(e);
        e->kind = ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE;
        ASSERT_TRUE(ORXCdrTypeObjectStructureType_initialize(&e->_u.structure_type, 1, 1));
        auto &st = e->_u.structure_type;
        st.parent.property.flag = 0;
        st.parent.property.type_id.kind = 22;
        st.parent.property.type_id.value.constructed_type_id = salt + i;
        snprintf(st.parent.property.name, 257, "S%u", i);
        st.base_type.kind = 0;
        st.base_type.value.constructed_type_id = 0;
        ASSERT_TRUE(ORXCdrTypeObjectMemberSeq_set_length(&st.member, 1));
        ORXCdrTypeObjectMember &m = st.member.contiguous_buffer[0];
        m.property.flag = 0;
        strcpy(m.property.name, "m");
        // With n = 5000 and salt 0x1000000, structure 0 refers to 0x1000001 and so on, up to
        // structure 4998 referring to the last one. Structure 4999 has no successor, and a
        // reference to salt + 5000 would name a type that is not in the library.
        if (i + 1 < n) {
            m.property.type_id.kind = 22;
            m.property.type_id.value.constructed_type_id = salt + i + 1;
        } else {
            m.property.type_id.kind = 5;
            // The wide ID is cleared before the primitive one is written, so that nothing from an
            // earlier value is left beside it.
            m.property.type_id.value.constructed_type_id = 0;
            m.property.type_id.value.primitive_type_id = 5;
        }
    }
    t->the_type.kind = 22;
    t->the_type.value.constructed_type_id = salt;
}

// The steady clock cannot be set back during the run. The times are only recorded and printed and
// no limit is asserted, so a slow run still passes, and a check that never ends shows as a hanging
// test.
double secondsFor(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Three shapes are tried in turn: cycles, great depth and great width. In each the required result
// is that the calls return false instead of recursing or working without end.
TEST_F(TypeObjectChecks, CyclicDeepAndWideGraphsEnd)
{
    Tcs t;
    /* Cyclic: a structure whose member's type is the structure itself, and
     * an alias whose base is itself. */
    const ORXCdrTypeCode *inner = t.structure(0, "C", {mem("a", L, 0)});
    // In the library made from this, element 0 is Root and element 1 is C; the edits below address
    // them by these positions.
    const ORXCdrTypeCode *outer = t.structure(0, "Root", {mem("c", inner, 0)});
    ORXCdrTypeObject *d = ORXCdrTypeObject_createFromTypeCode(nullptr, outer);
    ORXCdrTypeObject *s = ORXCdrTypeObject_createFromTypeCode(nullptr, outer);
    /* Each side's C refers to itself, under a different id on each side so
     * that nothing is settled by equal ids. */
    for (ORXCdrTypeObject *side : {d, s}) {
        ORXCdrTypeObjectTypeLibraryElement *c = element(side->library, 1);
        if (side == s) {
            // The IDs are changed before they are copied into the member references further down.
            // Copying first would leave references to the old IDs, and the graph would be broken
            // rather than cyclic. Root's ID and the_type get the same flip so that the root can
            // still be found.
            c->_u.structure_type.parent.property.type_id.value.constructed_type_id ^= 2;
            element(s->library, 0)->_u.structure_type.parent.property.type_id.value.constructed_type_id ^= 1;
            s->the_type.value.constructed_type_id ^= 1;
        }
        c->_u.structure_type.member.contiguous_buffer[0].property.type_id =
            c->_u.structure_type.parent.property.type_id;
        // Root's member is pointed at C again because C's ID has just changed on the source side.
        // On the destination side this writes back the ID that C still has.
        element(side->library, 0)->_u.structure_type.member.contiguous_buffer[0].property.type_id =
            c->_u.structure_type.parent.property.type_id;
    }
    ORXCdrTypeCode *converted = nullptr;
    const double cyclic = secondsFor([&] {
        EXPECT_FALSE(ORXCdrTypeObject_is_assignable(d, s));
        EXPECT_FALSE(ORXCdrTypeObject_equals(d, s));
        EXPECT_FALSE(ORXCdrTypeObject_convertToTypeCode(s, &converted, nullptr));
    });
    EXPECT_EQ(converted, nullptr);
    RecordProperty("cyclic_seconds", std::to_string(cyclic));

    /* A base chain that loops. */
    element(s->library, 0)->_u.structure_type.base_type =
        element(s->library, 0)->_u.structure_type.parent.property.type_id;
    // Root of the source now names itself as its base, so collecting inherited members would go
    // round for ever without a guard.
    EXPECT_FALSE(ORXCdrTypeObject_is_assignable(d, s));
    ORXCdrTypeObject_delete(d);
    ORXCdrTypeObject_delete(s);

    /* Deep: 5000 structures, each with one member of the next one's type,
     * under different ids on each side; and an alias whose base is itself. */
    ORXCdrTypeObject deepD;
    ORXCdrTypeObject deepS;
    // The two ranges of IDs start 0x1000000 apart, far more than the 5000 used on each side, so no
    // ID of one chain occurs in the other.
    buildChain(&deepD, 5000, 0x1000000);
    buildChain(&deepS, 5000, 0x2000000);
    const double deepSeconds = secondsFor([&] {
        EXPECT_FALSE(ORXCdrTypeObject_is_assignable(&deepD, &deepS));
        EXPECT_FALSE(ORXCdrTypeObject_equals(&deepD, &deepS));
        ORXCdrTypeCode *tc = nullptr;
        EXPECT_FALSE(ORXCdrTypeObject_convertToTypeCode(&deepS, &tc, nullptr));
    });
    RecordProperty("deep_seconds", std::to_string(deepSeconds));
    // The last structure is exchanged for an alias under the same ID, and the root is then moved
    // to it. The check thus starts at the alias and meets the loop at once instead of giving up on
    // the depth of the chain.
    ORXCdrTypeObjectTypeLibraryElement *last = element(deepS.library, 4999);
    ORXCdrTypeObjectTypeLibraryElement_finalize(last);
    last->kind = ORX_CDR_TYPE_OBJECT_ALIAS_TYPE;
    ASSERT_TRUE(ORXCdrTypeObjectAliasType_initialize(&last->_u.alias_type, 1, 1));
    last->_u.alias_type.parent.property.type_id = {ORX_CDR_TYPE_OBJECT_ALIAS_TYPE, {}};
    last->_u.alias_type.parent.property.type_id.value.constructed_type_id = 0x2000000 + 4999;
    last->_u.alias_type.base_type = last->_u.alias_type.parent.property.type_id;
    deepS.the_type = last->_u.alias_type.parent.property.type_id;
    EXPECT_FALSE(ORXCdrTypeObject_is_assignable(&deepD, &deepS));
    // These two objects live on the stack, so they are finalized and not deleted; delete is for
    // the ones returned by createFromTypeCode.
    ORXCdrTypeObject_finalize(&deepD);
    ORXCdrTypeObject_finalize(&deepS);

    std::deque<std::string> names; /* TypeCode names outlive the TypeObjects made from them */
    /* Wide: every level has 2 members of the next level's type, 40 levels:
     * 2^40 member pairs without a work limit. */
    const ORXCdrTypeCode *wide = t.structure(0, "W0", {mem("a", L, 0)});
    // The strings have to sit in a deque: a short name may be stored inside the string object
    // itself, and a vector moving its strings on growth would invalidate the pointers kept by the
    // TypeCodes.
    for (int i = 1; i < 40; ++i) {
        names.push_back("W" + std::to_string(i));
        wide = t.structure(0, names.back().c_str(), {mem("a", wide, 0), mem("b", wide, 1)});
    }
    d = ORXCdrTypeObject_createFromTypeCode(nullptr, wide);
    s = ORXCdrTypeObject_createFromTypeCode(nullptr, wide);
    ASSERT_TRUE(d && s);
    /* Make every element's id differ between the sides so nothing short-cuts. */
    ORXCdrTypeObject_delete(s);
    names.push_back("X0");
    // Only the innermost name differs between the sides, X0 against W0; the levels above reuse the
    // names W1 to W39. Giving each level another ID this way relies on a type's ID depending on
    // the types its members refer to.
    const ORXCdrTypeCode *wide2 = t.structure(0, "X0", {mem("a", L, 0)});
    for (int i = 1; i < 40; ++i) {
        names.push_back("W" + std::to_string(i));
        wide2 = t.structure(0, names.back().c_str(), {mem("a", wide2, 0), mem("b", wide2, 1)});
    }
    s = ORXCdrTypeObject_createFromTypeCode(nullptr, wide2);
    ASSERT_NE(s, nullptr);
    const double wideSeconds = secondsFor([&] {
        EXPECT_FALSE(ORXCdrTypeObject_is_assignable(d, s));
        EXPECT_FALSE(ORXCdrTypeObject_equals(d, s));
    });
    RecordProperty("wide_seconds", std::to_string(wideSeconds));
    printf("hostile graphs: cyclic %.3f s, deep %.3f s, wide %.3f s\n", cyclic, deepSeconds, wideSeconds);
    ORXCdrTypeObject_delete(d);
    ORXCdrTypeObject_delete(s);
}

/* ---- Conversion to TypeCodes -------------------------------------------------- */

TEST_F(TypeObjectChecks, ConversionRoundTripsWithCreation)
{
    // The round trip goes from TypeCode to TypeObject, back to a TypeCode and to a second
    // TypeObject. The two TypeObjects are compared, so a detail lost in the conversion appears as
    // a difference between them.
    Tcs t;
    const ORXCdrTypeCode *color = t.enumeration(0, "A::Color", {{"RED", 1}, {"GREEN", 2}});
    const ORXCdrTypeCode *u =
        t.unionOf(FINAL, "A::U", L,
                  {{"a", &ORXCdr_g_tc_short, 1, {1}}, {"b", t.string(8), 2, {2, 3}}, {"c", color, 3, {DEFAULT}}});
    ORXCdrTypeCode *arr = t.add(ORX_CDR_TK_ARRAY);
    // The array TypeCode only points at this local, which therefore has to stay in scope for as
    // long as arr is read.
    uint32_t dims[2] = {2, 3};
    arr->dimensionCount = 2;
    arr->length = 2;
    arr->dimensions = dims;
    arr->contentType = const_cast<ORXCdrTypeCode *>(&ORXCdr_g_tc_double);
    ORXCdrTypeCode *alias = t.add(ORX_CDR_TK_ALIAS, "A::Name");
    alias->contentType = t.string(32);
    const ORXCdrTypeCode *base = t.structure(MUTABLE, "A::Base", {mem("id", L, 0, KEY)});
    const ORXCdrTypeCode *root = t.structure(
        MUTABLE, "A::B::Root",
        {mem("u", u, 10), mem("arr", arr, 11), mem("n", alias, 12), mem("s", t.seq(color, 4), 13, OPT)}, base);
    for (const ORXCdrTypeCode *tc : {root, u, color}) {
        ORXCdrTypeObject *first = ORXCdrTypeObject_createFromTypeCode(nullptr, tc);
        ASSERT_NE(first, nullptr);
        ORXCdrTypeCode *converted = nullptr;
        ASSERT_TRUE(ORXCdrTypeObject_convertToTypeCode(first, &converted, nullptr));
        ORXCdrTypeObject *second = ORXCdrTypeObject_createFromTypeCode(nullptr, converted);
        ASSERT_NE(second, nullptr);
        // A lambda cannot refer to itself by name, so it receives itself as self. The return type
        // is spelled out because the recursive call needs it before it could be deduced. Libraries
        // nested in modules are listed two spaces deeper, which makes a misplaced type easy to see
        // when the comparison fails.
        auto dump = [](ORXCdrTypeObjectTypeLibrary *lib, auto &&self, std::string indent) -> std::string {
            std::string out;
            for (uint32_t i = 0; i < lib->element.length; ++i) {
                ORXCdrTypeObjectTypeLibraryElement *e = element(lib, i);
                if (e->kind == 24) {
                    out +=
                        indent + "module " + e->_u.module.name + "\n" + self(e->_u.module.library, self, indent + "  ");
                } else {
                    out += indent + std::to_string(e->kind) + " " +
                           ORXCdrTypeObjectTypeLibraryElement_getType(e)->property.name + "\n";
                }
            }
            return out;
        };
        EXPECT_EQ(dump(second->library, dump, ""), dump(first->library, dump, ""));
        // The listing above covers only kinds, names and nesting. The serialized bytes also catch
        // differences in members, labels, bounds and flags that it leaves out.
        EXPECT_EQ(serializeBody(second, true), serializeBody(first, true));
        EXPECT_TRUE(ORXCdrTypeObject_equals(first, second));
        if (tc == u) {
            /* The default case keeps its labels behind the default label. */
            const ORXCdrTypeCodeMember &m = converted->members[2];
            EXPECT_EQ(converted->defaultIndex, 2);
            EXPECT_EQ(m.label, DEFAULT);
            EXPECT_EQ(converted->members[1].labelCount, 2u);
            EXPECT_EQ(converted->members[1].labels[1], 3);
        }
        if (tc == root) {
            // The low byte is compared because the extensibility flags share this word. The kind
            // is a value type since the root was built with a base.
            EXPECT_EQ(converted->kind & 0xFFu, ORX_CDR_TK_VALUE);
            EXPECT_STREQ(converted->name, "A::B::Root");
            EXPECT_EQ(converted->members[0].visibility, 1);
        }
        // The converted TypeCode belongs to the caller and has to be destroyed explicitly, unlike
        // the hand-built ones, which go away with the Tcs.
        ORXXCdrTypeCode_destroyTypeCode(converted);
        ORXCdrTypeObject_delete(first);
        ORXCdrTypeObject_delete(second);
    }

    /* A sequence of bound 0 becomes unbounded only when asked. */
    ORXCdrTypeObject_setTranslateUnboundedToZero(1);
    // The bound is the largest 32-bit signed value. With the switch on it is stored as 0 in the
    // TypeObject, which gives the loop below a zero bound to convert back.
    const ORXCdrTypeCode *holder = t.structure(0, "H", {mem("q", t.seq(L, 0x7FFFFFFF), 0)});
    ORXCdrTypeObject *h = ORXCdrTypeObject_createFromTypeCode(nullptr, holder);
    // The switch is global, so it is reset before the assertion that follows. A fatal failure
    // there would otherwise leave it on for the tests that run later.
    ORXCdrTypeObject_setTranslateUnboundedToZero(0);
    ASSERT_NE(h, nullptr);
    // With flag 0 the stored bound 0 comes back as 0; with flag 1 it comes back as 0x7FFFFFFF, the
    // bound the sequence started with.
    for (int32_t flag : {0, 1}) {
        ORXCdrTypeCode *converted = nullptr;
        ASSERT_TRUE(ORXCdrTypeObject_convertToTypeCode(h, &converted, &flag));
        EXPECT_EQ(converted->members[0].type->length, flag ? 0x7FFFFFFFu : 0u);
        ORXXCdrTypeCode_destroyTypeCode(converted);
    }
    ORXCdrTypeObject_delete(h);

    /* A map root cannot be converted. */
    ORXCdrTypeObject map;
    memset(&map, 0, sizeof(map));
    ASSERT_TRUE(ORXCdrTypeObject_initialize(&map, 1, 1));
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_length(&map.library->element, 1));
    ORXCdrTypeObjectTypeLibraryElement *e = element(map.library, 0);
    ORXCdrTypeObjectTypeLibraryElement_finalize(e);
    e->kind = ORX_CDR_TYPE_OBJECT_MAP_TYPE;
    ASSERT_TRUE(ORXCdrTypeObjectMapType_initialize(&e->_u.map_type, 1, 1));
    e->_u.map_type.parent.parent.property.type_id.kind = 20;
    e->_u.map_type.parent.parent.property.type_id.value.constructed_type_id = 77;
    map.the_type = e->_u.map_type.parent.parent.property.type_id;
    // The pointer starts as a non-null marker that must never be dereferenced. Finding null
    // afterwards proves that the failing call resets its output, which a pointer that was null
    // from the start could not show.
    ORXCdrTypeCode *converted = reinterpret_cast<ORXCdrTypeCode *>(1);
    // The refusal is looked for among errors, whereas the assignability tests enable warnings.
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    logtest::captured().clear();
    EXPECT_FALSE(ORXCdrTypeObject_convertToTypeCode(&map, &converted, nullptr));
    EXPECT_EQ(converted, nullptr);
    ASSERT_FALSE(logtest::captured().empty());
    EXPECT_NE(logtest::captured()[0].line.find("TypeObject construct not supported in TypeCode"), std::string::npos);
    ORXCdrTypeObject_finalize(&map);
}

} // namespace

namespace {

/* A heap TypeObject whose library holds one element of `kind`, root id 77. */
ORXCdrTypeObjectTypeLibraryElement *single(ORXCdrTypeObject *t, uint16_t kind)
{
    // The same object may be passed again after it has been finalized, as the map and bitset test
    // does; zeroing lets each use start from the same state.
    memset(t, 0, sizeof(*t));
    // The checks here are non-fatal because the fatal ones return without a value, which a
    // function returning a pointer cannot do.
    EXPECT_TRUE(ORXCdrTypeObject_initialize(t, 1, 1));
    EXPECT_TRUE(ORXCdrTypeObjectTypeLibraryElementSeq_set_length(&t->library->element, 1));
    ORXCdrTypeObjectTypeLibraryElement *e = element(t->library, 0);
    ORXCdrTypeObjectTypeLibraryElement_finalize(e);
    e->kind = kind;
    // Only the map and bitset kinds are supported. With another kind the element would be tagged
    // with that kind but initialized as a bitset.
    if (kind == ORX_CDR_TYPE_OBJECT_MAP_TYPE) {
        EXPECT_TRUE(ORXCdrTypeObjectMapType_initialize(&e->_u.map_type, 1, 1));
    } else {
        EXPECT_TRUE(ORXCdrTypeObjectBitSetType_initialize(&e->_u.bitset_type, 1, 1));
    }
    // The common header is reached through getType, so the ID is set in one place although it lies
    // at different depths in the two types.
    ORXCdrTypeObjectType *h = ORXCdrTypeObjectTypeLibraryElement_getType(e);
    h->property.type_id.kind = kind;
    h->property.type_id.value.constructed_type_id = 77;
    t->the_type = h->property.type_id;
    // The pointer leads into the library of t and is good only until t is finalized.
    return e;
}

TEST_F(TypeObjectChecks, MapAndBitsetEquality)
{
    ORXCdrTypeObject a;
    ORXCdrTypeObject b;
    for (ORXCdrTypeObject *t : {&a, &b}) {
        ORXCdrTypeObjectMapType &m = single(t, ORX_CDR_TYPE_OBJECT_MAP_TYPE)->_u.map_type;
        m.bound = 8;
        m.key_element_type = {5, {}};
        m.key_element_type.value.primitive_type_id = 5;
        m.parent.element_type = {9, {}};
        m.parent.element_type.value.primitive_type_id = 9;
    }
    EXPECT_TRUE(ORXCdrTypeObject_equals(&a, &b));
    // Both roots keep ID 77, so the negative answer shows that the contents are compared even when
    // the IDs agree.
    element(b.library, 0)->_u.map_type.bound = 9;
    EXPECT_FALSE(ORXCdrTypeObject_equals(&a, &b));
    ORXCdrTypeObject_finalize(&a);
    ORXCdrTypeObject_finalize(&b);

    for (ORXCdrTypeObject *t : {&a, &b}) {
        ORXCdrTypeObjectBitSetType &s = single(t, ORX_CDR_TYPE_OBJECT_BITSET_TYPE)->_u.bitset_type;
        s.bit_bound = 8;
        ASSERT_TRUE(ORXCdrTypeObjectBitSeq_set_length(&s.bit, 1));
        s.bit.contiguous_buffer[0].index = 3;
        strcpy(s.bit.contiguous_buffer[0].name, "flag");
    }
    EXPECT_TRUE(ORXCdrTypeObject_equals(&a, &b));
    // The bit's index stays 3 and only its name changes, which is enough to make the bitsets
    // unequal.
    strcpy(element(b.library, 0)->_u.bitset_type.bit.contiguous_buffer[0].name, "other");
    EXPECT_FALSE(ORXCdrTypeObject_equals(&a, &b));
    ORXCdrTypeObject_finalize(&a);
    ORXCdrTypeObject_finalize(&b);
}

TEST_F(TypeObjectChecks, AliasRootEqualsItsTarget)
{
    Tcs t;
    const ORXCdrTypeCode *st = t.structure(0, "S", {mem("a", L, 0)});
    ORXCdrTypeCode *alias = t.add(ORX_CDR_TK_ALIAS, "T");
    alias->contentType = const_cast<ORXCdrTypeCode *>(st);
    ORXCdrTypeObject *a = ORXCdrTypeObject_createFromTypeCode(nullptr, st);
    ORXCdrTypeObject *b = ORXCdrTypeObject_createFromTypeCode(nullptr, alias);
    ASSERT_TRUE(a && b);
    // The alias is kept as the root of b and not resolved during creation. The two checks below
    // therefore have to follow it to S themselves.
    EXPECT_EQ(b->the_type.kind, ORX_CDR_TYPE_OBJECT_ALIAS_TYPE);
    EXPECT_TRUE(ORXCdrTypeObject_equals(a, b));
    EXPECT_TRUE(ORXCdrTypeObject_is_assignable(a, b));
    ORXCdrTypeObject_delete(a);
    ORXCdrTypeObject_delete(b);
}

} // namespace

namespace {

/* A TypeObject of this form marks no default literal: the TypeCode made
 * from it defaults to the first literal, as a TypeCode whose enumeration
 * names no default does (not to 0, which is no literal here). */
TEST_F(TypeObjectChecks, EnumerationConvertedBackDefaultsToItsFirstLiteral)
{
    Tcs t;
    const ORXCdrTypeCode *e = t.enumeration(0, "M::Level", {{"LOW", 3}, {"MID", 5}, {"HIGH", 9}});
    // The enumeration is wrapped in a structure, so its default is checked on a nested type,
    // reached as the type of the member level.
    const ORXCdrTypeCode *st = t.structure(FINAL, "M::S", {mem("level", e, 0)});
    ORXCdrTypeObject *to = ORXCdrTypeObject_createFromTypeCode(nullptr, st);
    ASSERT_NE(to, nullptr);
    ORXCdrTypeCode *back = nullptr;
    ASSERT_TRUE(ORXCdrTypeObject_convertToTypeCode(to, &back, nullptr));
    ASSERT_NE(back, nullptr);
    // The counts and pointers are asserted before they are used, so a wrong conversion ends the
    // test instead of reading past the members. The type read from the first member is used only
    // before back is destroyed.
    ASSERT_EQ(back->memberCount, 1u);
    const ORXCdrTypeCode *level = back->members[0].type;
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->memberCount, 3u);
    EXPECT_EQ(level->annotations.defaultValue.kind, (uint32_t)ORX_CDR_TK_ENUM);
    EXPECT_EQ(level->annotations.defaultValue.value.enumValue, 3);
    ORXXCdrTypeCode_destroyTypeCode(back);
    ORXCdrTypeObject_delete(to);
}

} // namespace
