#include "pres/topicType/TypeObjectTable.h"

#include <gtest/gtest.h>

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "pres/topicType/TopicTypeTestSupport.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

class TypeObjectTableTest : public topictypetest::DatabaseFixture {
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        factory_ = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
        ASSERT_NE(factory_, nullptr);
        open(-1, -1);
    }
    void TearDown() override
    {
        PRESTypeObjectTable_finalize(&table_, worker_);
        cleanup();
        ORXCdrTypeObjectFactory_delete(factory_);
        DatabaseFixture::TearDown();
    }
    void open(int32_t maxSerialized, int32_t maxDeserialized)
    {
        PRESTypeObjectTable_finalize(&table_, worker_);
        ASSERT_EQ(PRESTypeObjectTable_initialize(&table_, database_, tableEa_, topicEa_, factory_, maxSerialized,
                                                 maxDeserialized, worker_),
                  1);
    }
    PRESTypeObjectTableRW counts(const VRAKWeakReference &wr)
    {
        PRESTypeObjectTableRW rw = {-7, -7};
        EXPECT_TRUE(readArea(table_.cursor, wr, &rw));
        return rw;
    }
    bool alive(const VRAKWeakReference &wr)
    {
        PRESTypeObjectTableRW rw;
        return readArea(table_.cursor, wr, &rw);
    }
    /* The TypeObject a peer would send for typeCode, with its digest. */
    ORXCdrTypeObject *received(const ORXCdrTypeCode *typeCode, uint8_t md5[16])
    {
        uint8_t ignored[16];
        ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(factory_, ignored, typeCode);
        EXPECT_NE(t, nullptr);
        EXPECT_EQ(PRESTypeObjectTable_computeMd5(md5, t), 1);
        return t;
    }

    ORXCdrTypeObjectFactory *factory_ = nullptr;
    PRESTypeObjectTable table_ = {};
};

TEST_F(TypeObjectTableTest, EqualLocalTypesShareOneRecordCountedPerRegistration)
{
    TypeCodeOwner a(structOf("Point", {{"x", longType()}, {"y", longType()}}));
    TypeCodeOwner b(structOf("Point", {{"x", longType()}, {"y", longType()}}));
    TypeCodeOwner other(structOf("Point3", {{"x", longType()}}));
    VRAKWeakReference wa, wb, wo;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wa, a.tc, worker_), 1);
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wb, b.tc, worker_), 1);
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wo, other.tc, worker_), 1);
    EXPECT_EQ(wa.manager, wb.manager);
    EXPECT_EQ(wa.slot, wb.slot);
    EXPECT_NE(wa.slot, wo.slot);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 2u);
    EXPECT_EQ(counts(wa).numLocalTopics, 2);
    EXPECT_EQ(counts(wa).numRemoteEndpoints, 0);

    /* The record is found by the digest of its TypeObject. */
    uint8_t md5[16];
    const ORXCdrTypeObject *stored = PRESParticipant_getTypeObject(&table_, md5, &wa, worker_);
    ASSERT_NE(stored, nullptr);
    uint8_t recomputed[16];
    ASSERT_EQ(PRESTypeObjectTable_computeMd5(recomputed, stored), 1);
    EXPECT_EQ(memcmp(md5, recomputed, 16), 0);
    VRAKWeakReference byMd5;
    ASSERT_EQ(PRESParticipant_getTypeObjectV1WRFromMd5(&table_, &byMd5, md5, worker_), 1);
    EXPECT_EQ(byMd5.slot, wa.slot);

    ASSERT_EQ(PRESParticipant_removeTypeObjectV1I(&table_, &wa, 1, worker_), 1);
    EXPECT_EQ(counts(wa).numLocalTopics, 1);
    ASSERT_EQ(PRESParticipant_removeTypeObjectV1I(&table_, &wb, 1, worker_), 1);
    EXPECT_FALSE(alive(wa));
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 1u);
    ASSERT_EQ(PRESParticipant_getTypeObjectV1WRFromMd5(&table_, &byMd5, md5, worker_), 1);
    EXPECT_EQ(byMd5.manager, nullptr) << "no record: success with an invalid reference";
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TypeObjectTableTest, RemoteUseOfALocalTypeCountsOnTheSameRecordUntilBothDrop)
{
    TypeCodeOwner tc(structOf("Point", {{"x", longType()}}));
    VRAKWeakReference local, remote;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &local, tc.tc, worker_), 1);
    uint8_t md5[16];
    ORXCdrTypeObject *fromPeer = received(tc.tc, md5);
    ASSERT_EQ(PRESParticipant_assertTypeObject(&table_, &remote, md5, fromPeer, worker_), 1);
    EXPECT_EQ(remote.slot, local.slot);
    EXPECT_EQ(counts(local).numRemoteEndpoints, 1);
    EXPECT_EQ(counts(local).numLocalTopics, 1);
    EXPECT_NE(PRESParticipant_getTypeObject(&table_, nullptr, &local, worker_), fromPeer)
        << "the record keeps its own TypeObject";

    ASSERT_EQ(PRESParticipant_removeTypeObjectV1I(&table_, &local, 1, worker_), 1);
    EXPECT_TRUE(alive(local));
    ASSERT_EQ(PRESParticipant_removeTypeObjectV1I(&table_, &remote, 0, worker_), 1);
    EXPECT_FALSE(alive(local));
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, fromPeer);

    /* A reference whose record is gone: success with a warning. */
    ASSERT_EQ(PRESParticipant_removeTypeObjectV1I(&table_, &local, 1, worker_), 1);
    EXPECT_TRUE(logtest::logged("TypeObject not found"));
}

TEST_F(TypeObjectTableTest, ARemoteTypeObjectIsCopiedAndItsRecordOutlivesTheCallersObject)
{
    TypeCodeOwner tc(structOf("Only", {{"v", longType()}}));
    uint8_t md5[16];
    ORXCdrTypeObject *fromPeer = received(tc.tc, md5);
    VRAKWeakReference wr;
    ASSERT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, md5, fromPeer, worker_), 1);
    ASSERT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, md5, fromPeer, worker_), 1);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, fromPeer);
    EXPECT_EQ(counts(wr).numRemoteEndpoints, 2);

    uint8_t copyMd5[16];
    ORXCdrTypeObject *copy = PRESParticipant_duplicateTypeObjectV1(&table_, copyMd5, &wr, worker_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copyMd5, md5, 16), 0);
    uint8_t again[16];
    ASSERT_EQ(PRESTypeObjectTable_computeMd5(again, copy), 1);
    EXPECT_EQ(memcmp(again, md5, 16), 0);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, copy);
}

/* A peer announcing one type's digest with another type's TypeObject must
 * not get its object filed under that digest, where a later local
 * registration of the first type would adopt it. */
TEST_F(TypeObjectTableTest, ARemoteTypeObjectWhoseDigestDoesNotMatchIsRefused)
{
    TypeCodeOwner mine(structOf("Mine", {{"a", longType()}}));
    TypeCodeOwner theirs(structOf("Theirs", {{"b", longType()}, {"c", longType()}}));
    uint8_t mineMd5[16], theirsMd5[16];
    ORXCdrTypeObject *mineObject = received(mine.tc, mineMd5);
    ORXCdrTypeObject *theirsObject = received(theirs.tc, theirsMd5);

    VRAKWeakReference wr;
    EXPECT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, mineMd5, theirsObject, worker_), 0);
    EXPECT_EQ(wr.manager, nullptr);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 0u);
    EXPECT_TRUE(logtest::logged("does not match its announced MD5 digest"));

    VRAKWeakReference local;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &local, mine.tc, worker_), 1);
    const ORXCdrTypeObject *stored = PRESParticipant_getTypeObject(&table_, nullptr, &local, worker_);
    ASSERT_NE(stored, nullptr);
    const ORXCdrTypeObjectEqualsProperty exact = {0, 0};
    EXPECT_TRUE(ORXCdrTypeObject_equals_w_property(stored, mineObject, &exact));
    EXPECT_EQ(counts(local).numRemoteEndpoints, 0);

    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, mineObject);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, theirsObject);
}

TEST_F(TypeObjectTableTest, ARemoteTypeObjectAboveTheDeserializedLimitGetsNoRecord)
{
    TypeCodeOwner tc(structOf("Sized", {{"v", longType()}}));
    uint8_t md5[16];
    ORXCdrTypeObject *fromPeer = received(tc.tc, md5);
    const int32_t size = ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(factory_, fromPeer);
    ASSERT_GT(size, 1);

    open(-1, size - 1);
    VRAKWeakReference wr;
    EXPECT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, md5, fromPeer, worker_), 1);
    EXPECT_EQ(wr.manager, nullptr);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 0u);
    const std::string expected =
        "TypeObject exceeds max deserialized length (" + std::to_string(size - 1) + " < " + std::to_string(size) + ")";
    EXPECT_TRUE(logtest::logged(expected)) << logtest::allLogged();

    open(-1, size);
    EXPECT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, md5, fromPeer, worker_), 1);
    EXPECT_NE(wr.manager, nullptr);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 1u);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, fromPeer);
}

TEST_F(TypeObjectTableTest, WithoutATypeObjectOrWithTypeObjectsDisabledAssertionSucceedsWithoutARecord)
{
    TypeCodeOwner tc(structOf("T", {{"v", longType()}}));
    VRAKWeakReference wr;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wr, nullptr, worker_), 1);
    EXPECT_EQ(wr.manager, nullptr);
    EXPECT_TRUE(logtest::logged("TypeCode not available"));
    ASSERT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, nullptr, nullptr, worker_), 1);

    /* Serialization off (-2): local types get no TypeObject, remote ones still do. */
    open(-2, -1);
    ASSERT_NE(table_.cursor, nullptr);
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wr, tc.tc, worker_), 1);
    EXPECT_EQ(wr.manager, nullptr);

    /* Both limits off: no table at all; every assertion succeeds empty. */
    open(0, 0);
    EXPECT_EQ(table_.cursor, nullptr);
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wr, tc.tc, worker_), 1);
    EXPECT_EQ(wr.manager, nullptr);
    uint8_t md5[16] = {};
    ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(factory_, tc.tc);
    ASSERT_EQ(PRESParticipant_assertTypeObject(&table_, &wr, md5, t, worker_), 1);
    EXPECT_TRUE(logtest::logged("TypeObject usage is disabled"));
    ASSERT_EQ(PRESParticipant_getTypeObjectV1WRFromMd5(&table_, &wr, md5, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&table_, worker_), 0xFFFFFFFFu);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory_, t);
}

struct CompatibilityCase {
    const char *label;
    int32_t assignability;
    bool sameLayout; /* the second type equals the first */
    bool widened;    /* the second type has one member more */
    int32_t expected;
    const char *message; /* logged on a mismatch */
};

class TypeObjectCompatibilityTest : public TypeObjectTableTest,
                                    public ::testing::WithParamInterface<CompatibilityCase> {};

TEST_P(TypeObjectCompatibilityTest, ComparesTheTwoRecordsTypeObjects)
{
    const CompatibilityCase &c = GetParam();
    TypeCodeOwner first(structOf("Shape", {{"x", longType()}}));
    TypeCodeOwner second(c.sameLayout ? structOf("Shape", {{"x", longType()}})
                         : c.widened  ? structOf("Shape", {{"x", longType()}, {"y", longType()}})
                                      : structOf("Shape", {{"x", tcb::stringType(8)}}));
    VRAKWeakReference w1, w2;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &w1, first.tc, worker_), 1);
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &w2, second.tc, worker_), 1);
    ORXCdrTypeObjectAssignabilityProperty settings;
    memset(&settings, 0, sizeof(settings));
    logtest::clearCaptured();
    EXPECT_EQ(
        PRESParticipant_compareTypeObjectV1s(&table_, &w1, nullptr, &w2, nullptr, c.assignability, &settings, worker_),
        c.expected);
    if (c.message != nullptr) {
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    } else {
        EXPECT_EQ(logtest::allLogged(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, TypeObjectCompatibilityTest,
    ::testing::Values(CompatibilityCase{"equalEquivalent", 0, true, false, 0, nullptr},
                      CompatibilityCase{"equalAssignable", 1, true, false, 0, nullptr},
                      CompatibilityCase{"widenedNotEquivalent", 0, false, true, 1,
                                        "types are not equivalent: Shape, Shape"},
                      CompatibilityCase{"memberTypeChanged", 1, false, false, 1, "types (name: Shape, name: Shape)"}),
    [](const ::testing::TestParamInfo<CompatibilityCase> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(TypeObjectTableTest, CompareShortCutsTheSameRecordAndReportsAMissingTypeObject)
{
    TypeCodeOwner tc(structOf("S", {{"v", longType()}}));
    VRAKWeakReference wr, invalid = {nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0};
    ASSERT_EQ(PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &wr, tc.tc, worker_), 1);
    EXPECT_EQ(PRESParticipant_compareTypeObjectV1s(&table_, &wr, nullptr, &wr, nullptr, 0, nullptr, worker_),
              PRES_TYPE_OBJECT_V1_COMPATIBLE);
    EXPECT_EQ(PRESParticipant_compareTypeObjectV1s(&table_, &invalid, nullptr, &wr, nullptr, 0, nullptr, worker_),
              PRES_TYPE_OBJECT_V1_UNAVAILABLE);
    EXPECT_TRUE(logtest::logged("first TypeObject"));
    EXPECT_EQ(PRESParticipant_compareTypeObjectV1s(&table_, &wr, nullptr, &invalid, nullptr, 0, nullptr, worker_),
              PRES_TYPE_OBJECT_V1_UNAVAILABLE);
    EXPECT_TRUE(logtest::logged("second TypeObject"));
    EXPECT_EQ(PRESParticipant_getTypeObject(&table_, nullptr, &invalid, worker_), nullptr);
    EXPECT_EQ(PRESParticipant_duplicateTypeObjectV1(&table_, nullptr, &invalid, worker_), nullptr);
}

} // namespace
