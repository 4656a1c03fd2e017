#include "pres/topicType/TypeAssignability.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;
ORXCdrTypeCode *shortType() { return tcb::c(ORXCdr_g_tc_short); }

/* The records of a type asserted from its TypeCode (resolved at once). */
struct Records {
    VRAKWeakReference complete;
    VRAKWeakReference minimal;
};

class AssignabilityTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TypeObjectV2TableFixture::SetUp());
        const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        table_.assignabilityCachePool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(PRESTypeObjectV2AssignabilityCacheEntry), 8, nullptr,
                                             nullptr, nullptr, nullptr, &property, "assignability", 0);
        ASSERT_NE(table_.assignabilityCachePool, nullptr);
    }
    Records assertType(ORXCdrTypeCode *tc)
    {
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
        EXPECT_NE(holder, nullptr);
        Records r = {};
        EXPECT_EQ(PRESParticipant_assertTypeObjectV2(&table_, &r.complete, &r.minimal, holder, worker_), 1);
        ORXXCdrTypeObjectV2_delete(holder);
        return r;
    }
    /* A record known by identifier only (announced, not resolved). */
    VRAKWeakReference unresolved(uint8_t discriminator, uint8_t hashByte)
    {
        DDS_XTypes_TypeIdentifier id;
        memset(&id, 0, sizeof(id));
        id._d = discriminator;
        id._u.equivalence_hash[0] = hashByte;
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        VRAKWeakReference wr = {};
        EXPECT_EQ(PRESTypeObjectV2Table_assertTypeObjectRecord(&table_, &wr, nullptr, nullptr, nullptr, cursor, &id,
                                                               nullptr, 0, -1, worker_),
                  1);
        VRAKCursor_finish(cursor);
        return wr;
    }
    int32_t compare(const Records &local, const Records &remote, const ORXCdrTypeObjectAssignabilityProperty &settings,
                    int32_t requireComplete = 0, int32_t direction = 0)
    {
        return PRESParticipant_compareTypeObjectV2s(&table_, &local.complete, &local.minimal, &remote.complete,
                                                    &remote.minimal, 1, &settings, requireComplete, direction, worker_);
    }
    int32_t cacheSize(const VRAKWeakReference &wr)
    {
        PRESTypeObjectV2RW rw;
        EXPECT_TRUE(readArea(table_.cursor, wr, &rw));
        return rw.assignabilityCache.size;
    }
};

/* The TypeObject v1 rules applied to the TypeCodes themselves: the answer
 * the v2 test must agree with (remote first, as for direction 0). */
int32_t v1Answer(const ORXCdrTypeCode *local, const ORXCdrTypeCode *remote,
                 const ORXCdrTypeObjectAssignabilityProperty &settings)
{
    ORXCdrTypeObject *l = ORXCdrTypeObject_createFromTypeCode(nullptr, local);
    ORXCdrTypeObject *r = ORXCdrTypeObject_createFromTypeCode(nullptr, remote);
    EXPECT_NE(l, nullptr);
    EXPECT_NE(r, nullptr);
    const int32_t answer = PRESParticipant_typeObjectV1sAreAssignable(r, l, 1, &settings);
    ORXCdrTypeObject_delete(l);
    ORXCdrTypeObject_delete(r);
    return answer;
}

struct TypePair {
    const char *label;
    ORXCdrTypeCode *(*local)();
    ORXCdrTypeCode *(*remote)();
    ORXCdrTypeObjectAssignabilityProperty settings;
};

ORXCdrTypeCode *point() { return structOf("Point", {{"x", longType()}, {"y", longType()}}); }

class AssignabilityPairTest : public AssignabilityTest, public ::testing::WithParamInterface<TypePair> {};

TEST_P(AssignabilityPairTest, CompleteFormsAgreeWithTheV1RulesAndTheSecondAnswerComesFromTheCache)
{
    const TypePair &p = GetParam();
    TypeCodeOwner localTc(p.local());
    TypeCodeOwner remoteTc(p.remote());
    const int32_t expected = v1Answer(localTc.tc, remoteTc.tc, p.settings);
    const Records local = assertType(localTc.tc);
    const Records remote = assertType(remoteTc.tc);

    EXPECT_EQ(compare(local, remote, p.settings), expected);
    ASSERT_EQ(cacheSize(local.complete), 1) << "both COMPLETE forms are resolved: the COMPLETE record caches";
    EXPECT_EQ(cacheSize(local.minimal), 0);
    const uint16_t key = PRESTypeObjectV2_assignabilityCacheKey(&p.settings, 0, 1);
    EXPECT_EQ(PRESTypeObjectV2_findTypeInAssignabilityCache(&table_, &local.complete, &remote.complete, key, worker_),
              expected == 0 ? PRES_ASSIGNABILITY_CACHE_ASSIGNABLE : PRES_ASSIGNABILITY_CACHE_NOT_ASSIGNABLE);
    EXPECT_EQ(compare(local, remote, p.settings), expected);
    EXPECT_EQ(cacheSize(local.complete), 1);

    /* Another setting in the key, or the other direction, is a new question. */
    ORXCdrTypeObjectAssignabilityProperty other = p.settings;
    other.prevent_type_widening = !other.prevent_type_widening;
    (void)compare(local, remote, other);
    EXPECT_EQ(cacheSize(local.complete), 2);
    (void)compare(local, remote, p.settings, 0, 1);
    EXPECT_EQ(cacheSize(local.complete), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, AssignabilityPairTest,
    ::testing::Values(TypePair{"ExtraMember",
                               point,
                               [] {
                                   return structOf("Point", {{"x", longType()}, {"y", longType()}, {"z", longType()}});
                               },
                               {}},
                      TypePair{"NarrowerMember",
                               point,
                               [] {
                                   return structOf("Point", {{"x", shortType()}, {"y", longType()}});
                               },
                               {}},
                      TypePair{"RenamedMembers",
                               point,
                               [] {
                                   return structOf("Point", {{"a", longType()}, {"b", longType()}});
                               },
                               {}},
                      TypePair{"RenamedMembersIgnored",
                               point,
                               [] {
                                   return structOf("Point", {{"a", longType()}, {"b", longType()}});
                               },
                               {1, 0, 0, 0, 0, 0, 0, 0, 0}},
                      TypePair{"LongerString",
                               [] {
                                   return structOf("Named", {{"name", tcb::stringType(16)}});
                               },
                               [] {
                                   return structOf("Named", {{"name", tcb::stringType(32)}});
                               },
                               {}},
                      TypePair{"LongerStringIgnored",
                               [] {
                                   return structOf("Named", {{"name", tcb::stringType(16)}});
                               },
                               [] {
                                   return structOf("Named", {{"name", tcb::stringType(32)}});
                               },
                               {0, 0, 0, 1, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TypePair> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(AssignabilityTest, TheFormsComparedFollowWhatIsResolved)
{
    const ORXCdrTypeObjectAssignabilityProperty settings = {};
    TypeCodeOwner tc(point());
    const Records local = assertType(tc.tc);

    /* The same type on both sides shares the MINIMAL record: no test. */
    EXPECT_EQ(compare(local, local, settings), PRES_TYPE_OBJECT_V2_ASSIGNABLE);
    EXPECT_EQ(cacheSize(local.complete) + cacheSize(local.minimal), 0);
    EXPECT_EQ(compare(local, local, settings, 1), PRES_TYPE_OBJECT_V2_ASSIGNABLE) << "same COMPLETE record";

    /* Remote COMPLETE announced but not resolved: MINIMAL with MINIMAL,
     * cached in the local MINIMAL record; requireComplete gives no decision
     * and caches nothing. */
    TypeCodeOwner widerTc(structOf("Point", {{"x", longType()}, {"y", longType()}, {"z", longType()}}));
    const Records wider = assertType(widerTc.tc);
    const Records remote = {unresolved(DDS_XTypes_EK_COMPLETE, 0xC1), wider.minimal};
    EXPECT_EQ(compare(local, remote, settings, 1), PRES_TYPE_OBJECT_V2_NO_DECISION);
    EXPECT_EQ(cacheSize(local.minimal) + cacheSize(local.complete), 0);
    const int32_t minimalAnswer = compare(local, remote, settings);
    EXPECT_TRUE(minimalAnswer == PRES_TYPE_OBJECT_V2_ASSIGNABLE || minimalAnswer == PRES_TYPE_OBJECT_V2_NOT_ASSIGNABLE);
    EXPECT_EQ(cacheSize(local.minimal), 1);
    EXPECT_EQ(cacheSize(local.complete), 0);

    /* Nothing resolved on the remote side: no decision. */
    const Records unknown = {unresolved(DDS_XTypes_EK_COMPLETE, 0xC2), unresolved(DDS_XTypes_EK_MINIMAL, 0xC3)};
    EXPECT_EQ(compare(local, unknown, settings), PRES_TYPE_OBJECT_V2_NO_DECISION);

    /* Only the local MINIMAL form is resolved: it meets the remote COMPLETE
     * form, and the answer is cached in the local MINIMAL record. */
    const Records localMinimalOnly = {unresolved(DDS_XTypes_EK_COMPLETE, 0xC4), local.minimal};
    const int32_t before = cacheSize(local.minimal);
    EXPECT_NE(compare(localMinimalOnly, wider, settings), PRES_TYPE_OBJECT_V2_FAILURE);
    EXPECT_EQ(cacheSize(local.minimal), before + 1);
}

TEST_F(AssignabilityTest, ACachedAnswerBelongsToTheRemoteRecordItWasMadeFor)
{
    const ORXCdrTypeObjectAssignabilityProperty settings = {};
    TypeCodeOwner tc(point());
    const Records local = assertType(tc.tc);
    const Records remote = assertType(tc.tc);
    const uint16_t key = PRESTypeObjectV2_assignabilityCacheKey(&settings, 0, 1);

    /* A stored answer is served without testing: here a deliberately wrong
     * one for two equal types. */
    ASSERT_EQ(PRESAssignabilityCache_assertEntry(&table_, &local.complete, &remote.complete, key, 0, worker_), 1);
    EXPECT_EQ(compare(local, remote, settings, 1), PRES_TYPE_OBJECT_V2_ASSIGNABLE) << "same COMPLETE record";
    const DDS_XTypes_TypeObject *l =
        PRESParticipant_getTypeObjectV2FromWR(&table_, nullptr, &local.complete, nullptr, worker_);
    EXPECT_EQ(PRESTypeObjectV2Table_typeObjectV2sAreAssignable(&table_, l, nullptr, l, nullptr, 1, &settings, 0,
                                                               &local.complete, &remote.complete, worker_),
              PRES_TYPE_OBJECT_V2_NOT_ASSIGNABLE);
    /* The first answer stays. */
    ASSERT_EQ(PRESAssignabilityCache_assertEntry(&table_, &local.complete, &remote.complete, key, 1, worker_), 1);
    EXPECT_EQ(cacheSize(local.complete), 1);

    /* A record that took the slot over after a removal is another type:
     * the answer of the former occupant does not apply. */
    VRAKWeakReference successor = remote.complete;
    successor.generation += 1;
    EXPECT_EQ(PRESTypeObjectV2_findTypeInAssignabilityCache(&table_, &local.complete, &successor, key, worker_),
              PRES_ASSIGNABILITY_CACHE_MISS);
    EXPECT_EQ(PRESTypeObjectV2Table_typeObjectV2sAreAssignable(&table_, l, nullptr, l, nullptr, 1, &settings, 0,
                                                               &local.complete, &successor, worker_),
              PRES_TYPE_OBJECT_V2_ASSIGNABLE);
    EXPECT_EQ(cacheSize(local.complete), 2);
}

TEST(AssignabilityCacheKey, EachSettingDirectionAndModeHasItsOwnBit)
{
    struct Case {
        int field; /* 0..8: settings field, 9: direction, 10: mode */
        uint16_t bit;
    } const cases[] = {{7, 0x0001}, {9, 0x0002}, {10, 0x0004}, {2, 0x0008}, {3, 0x0010}, {0, 0x0020},
                       {4, 0x0040}, {1, 0x0080}, {6, 0x0100},  {8, 0x0200}, {5, 0x0400}};
    using P = ORXCdrTypeObjectAssignabilityProperty;
    int32_t P::*const fields[] = {
        &P::ignore_member_names,     &P::ignore_enum_literal_names, &P::ignore_sequence_bounds,
        &P::ignore_string_bounds,    &P::prevent_type_widening,     &P::appendable_is_delimited,
        &P::zero_bound_is_unbounded, &P::octet_kinds_equivalent,    &P::exact_bounds};
    for (const Case &c : cases) {
        P s = {};
        if (c.field < 9) {
            s.*fields[c.field] = 7; /* any non-zero value counts */
        }
        EXPECT_EQ(PRESTypeObjectV2_assignabilityCacheKey(&s, c.field == 9 ? -1 : 0, c.field == 10 ? 1 : 2), c.bit)
            << c.field;
    }
    EXPECT_EQ(PRESTypeObjectV2_assignabilityCacheKey(nullptr, 0, 0), 0);
}

} // namespace
