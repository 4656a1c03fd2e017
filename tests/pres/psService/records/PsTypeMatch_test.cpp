// The type match over the participant's TypeObject v1 table: the v1 path of
// the matching picks the table's comparison, whose verdict decides, over a
// table of type pairs.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "pres/topicType/TypeObjectTable.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

ORXCdrTypeCode *longType() { return tcb::c(ORXCdr_g_tc_long); }

struct V1Case {
    const char *label;
    int32_t enforcement; /* 0 disallow type coercion, 1 allow */
    bool widened;        /* the writer's type has one member more */
    bool retyped;        /* the writer's member has another type */
    int32_t expected;
};

class TypeMatchV1 : public topictypetest::DatabaseFixture, public ::testing::WithParamInterface<V1Case> {
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        factory_ = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
        ASSERT_NE(factory_, nullptr);
        ASSERT_EQ(1, PRESTypeObjectTable_initialize(&table_, database_, tableEa_, topicEa_, factory_, -1, -1, worker_));
    }
    void TearDown() override
    {
        PRESTypeObjectTable_finalize(&table_, worker_);
        cleanup();
        ORXCdrTypeObjectFactory_delete(factory_);
        DatabaseFixture::TearDown();
    }
    ORXCdrTypeObjectFactory *factory_ = nullptr;
    PRESTypeObjectTable table_{};
};

TEST_P(TypeMatchV1, VerdictOfTheTable)
{
    const V1Case &c = GetParam();
    TypeCodeOwner reader(structOf("Shape", {{"x", longType()}}));
    TypeCodeOwner writer(c.widened   ? structOf("Shape", {{"x", longType()}, {"y", longType()}})
                         : c.retyped ? structOf("Shape", {{"x", tcb::stringType(8)}})
                                     : structOf("Shape", {{"x", longType()}}));
    VRAKWeakReference readerWR, writerWR;
    ASSERT_EQ(1, PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &readerWR, reader.tc, worker_));
    ASSERT_EQ(1, PRESParticipant_assertTypeObjectV1FromTypeCode(&table_, &writerWR, writer.tc, worker_));
    ORXCdrTypeObjectAssignabilityProperty settings;
    memset(&settings, 0, sizeof(settings));
    PRESPsTypeComparisonTables tables{};
    tables.v1Table = &table_;
    tables.readerV1 = &readerWR;
    tables.writerV1 = &writerWR;
    tables.enforcementKind = c.enforcement;
    tables.settings = &settings;
    PRESPsTypeComparison types{};
    types.localHasV1 = 1;
    types.remoteHasV1 = 1;
    types.param = &tables;
    types.compareV1 = PRESPsTypeComparison_compareV1InTables;
    types.compareV2 = PRESPsTypeComparison_compareV2InTables;
    PRESPsCompatibilityEndpoint local, remote;
    memset(&local, 0, sizeof(local));
    memset(&remote, 0, sizeof(remote));
    local.typeNames[0] = remote.typeNames[0] = "Shape";
    local.typeNameCount = remote.typeNameCount = 1;
    EXPECT_EQ(c.expected, PRESPsService_matchTopics(&types, &local, &remote, worker_));
}

INSTANTIATE_TEST_SUITE_P(Pairs, TypeMatchV1,
                         ::testing::Values(V1Case{"equalEquivalent", 0, false, false, PRES_PS_TYPE_MATCH},
                                           V1Case{"equalAssignable", 1, false, false, PRES_PS_TYPE_MATCH},
                                           V1Case{"widenedNotEquivalent", 0, true, false, PRES_PS_TYPE_MISMATCH},
                                           V1Case{"memberRetyped", 1, false, true, PRES_PS_TYPE_MISMATCH}),
                         [](const ::testing::TestParamInfo<V1Case> &caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

} // namespace
