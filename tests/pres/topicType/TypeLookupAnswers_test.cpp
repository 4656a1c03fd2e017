#include "pres/topicType/TypeLookupAnswers.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/common/ReturnCode.h"
#include "pres/topicType/SerializedTypeContainer.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "support/LogCapture.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

DDS_XTypes_TypeIdentifier unknownId(uint8_t kind, uint8_t first)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = kind;
    id._u.equivalence_hash[0] = first;
    id._u.equivalence_hash[13] = 0x99;
    return id;
}

/* A request's identifier list. */
struct Request {
    DDS_XTypes_TypeIdentifierSeq ids;
    explicit Request(const std::vector<DDS_XTypes_TypeIdentifier> &list)
    {
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierSeq_initialize(&ids));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierSeq_ensure_length(&ids, (int32_t)list.size(), (int32_t)list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(
                DDS_XTypes_TypeIdentifier_copy(DDS_XTypes_TypeIdentifierSeq_get_reference(&ids, (int32_t)i), &list[i]));
        }
    }
    ~Request() { DDS_XTypes_TypeIdentifierSeq_finalize(&ids); }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;
};

const TypeAllocationParams kAllocate = {1, 1, 1};

bool sameType(const DDS_XTypes_TypeIdentifier &a, const DDS_XTypes_TypeIdentifier &b)
{
    return a._d == b._d && memcmp(a._u.equivalence_hash, b._u.equivalence_hash, 14) == 0;
}

class TypeLookupAnswersTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    void SetUp() override
    {
        TypeObjectV2TableFixture::SetUp();
        ASSERT_TRUE(PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&types_, &kAllocate));
        ASSERT_TRUE(PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(&deps_, &kAllocate));
    }
    void TearDown() override
    {
        PRES_XTypes_TypeLookup_getTypes_Out_finalize(&types_);
        PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(&deps_);
        for (ORXXCdrTypeObjectV2 *h : holders_) {
            ORXXCdrTypeObjectV2_delete(h);
        }
        TypeObjectV2TableFixture::TearDown();
    }
    /* Outer { Inner inner; long w; } and Other { Inner a; Leaf b; }. */
    void registerTypes()
    {
        TypeCodeOwner outer(structOf("Outer", {{"inner", structOf("Inner", {{"v", longType()}})}, {"w", longType()}}));
        TypeCodeOwner other(structOf(
            "Other", {{"a", structOf("Inner", {{"v", longType()}})}, {"b", structOf("Leaf", {{"x", longType()}})}}));
        VRAKWeakReference c, m;
        holders_.push_back(registerType(outer.tc, &c, &m));
        outerWR_ = c;
        holders_.push_back(registerType(other.tc, &c, &m));
    }
    const DDS_XTypes_TypeIdentifier &outerComplete() { return holders_[0]->complete.typeIdentifier; }
    const DDS_XTypes_TypeIdentifier &otherComplete() { return holders_[1]->complete.typeIdentifier; }
    const DDS_XTypes_TypeIdentifier &completeDependency(size_t holder, int32_t i)
    {
        return ORXXCdrLibraryElementSeq_get_reference(holders_[holder]->completeLibrary, i)->typeIdentifier;
    }
    std::vector<DDS_XTypes_TypeIdentifier> dependencyIds()
    {
        std::vector<DDS_XTypes_TypeIdentifier> out;
        for (int32_t i = 0; i < DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&deps_.dependent_typeids); ++i) {
            out.push_back(DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&deps_.dependent_typeids, i)->type_id);
        }
        return out;
    }

    std::vector<ORXXCdrTypeObjectV2 *> holders_;
    VRAKWeakReference outerWR_ = {};
    PRES_XTypes_TypeLookup_getTypes_Out types_ = {};
    PRES_XTypes_TypeLookup_getTypeDependencies_Out deps_ = {};
};

TEST_F(TypeLookupAnswersTest, getTypesAnswersKnownTypesOnlyWithTheirRealTypeObjects)
{
    registerTypes();
    /* A record announced by a peer, without TypeObject yet. */
    const DDS_XTypes_TypeIdentifier announced = unknownId(DDS_XTypes_EK_MINIMAL, 0x42);
    PRESTypeObjectV2IdentifierAssertion minimal = {&announced, 0, -1, {}, 0, 0};
    DDS_XTypes_TypeIdentifier noComplete;
    memset(&noComplete, 0, sizeof(noComplete));
    noComplete._d = DDS_XTypes_EK_COMPLETE; /* all-zero hash: no COMPLETE record */
    PRESTypeObjectV2IdentifierAssertion complete = {&noComplete, 0, -1, {}, 0, 0};
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, &complete, worker_), 1);
    DDS_XTypes_TypeIdentifier primitive;
    memset(&primitive, 0, sizeof(primitive));
    primitive._d = 0x04 /* TK_INT32 */;

    Request request(
        {outerComplete(), unknownId(DDS_XTypes_EK_COMPLETE, 1), announced, primitive, completeDependency(0, 0)});
    logtest::ScopedCapture log;
    int32_t code = 0;
    ASSERT_EQ(PRESParticipant_getTypes(&table_, &request.ids, &types_, 0, &code, worker_), 1);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    ASSERT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&types_.types), 2);
    EXPECT_TRUE(sameType(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&types_.types, 0)->type_identifier,
                         outerComplete()));
    EXPECT_TRUE(sameType(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&types_.types, 1)->type_identifier,
                         completeDependency(0, 0)));
    int32_t bad = -1;
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&types_.types, &bad), 1) << "pair " << bad;
    EXPECT_EQ(DDS_XTypes_TypeIdentifierPairSeq_get_length(&types_.complete_to_minimal), 0);
    EXPECT_TRUE(logtest::logged("TypeIdentifier index 1 in TypeObjectV2 table"));
    EXPECT_TRUE(logtest::logged("TypeObject from TypeIdentifier"));
}

TEST_F(TypeLookupAnswersTest, getTypeDependenciesListsSharedDependenciesOnceInHashOrder)
{
    registerTypes();
    Request request({outerComplete(), otherComplete()});
    int32_t code = 0;
    ASSERT_EQ(PRESParticipant_getTypeDependencies(&table_, &request.ids, &deps_.dependent_typeids, 0, &code, worker_),
              1);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    const std::vector<DDS_XTypes_TypeIdentifier> ids = dependencyIds();
    ASSERT_EQ(ids.size(), 2u) << "Inner (shared) and Leaf";
    EXPECT_LT(memcmp(ids[0]._u.equivalence_hash, ids[1]._u.equivalence_hash, 14), 0);
    for (int32_t i = 0; i < 2; ++i) {
        const DDS_XTypes_TypeIdentifierWithSize *e =
            DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&deps_.dependent_typeids, i);
        EXPECT_EQ(e->type_id._d, DDS_XTypes_EK_COMPLETE);
        EXPECT_GT(e->typeobject_serialized_size, 0u);
    }
    bool innerListed = false;
    for (const auto &id : ids) {
        innerListed = innerListed || sameType(id, completeDependency(0, 0));
    }
    EXPECT_TRUE(innerListed);
    EXPECT_EQ(ORXXCdrOctetSeq_get_length(&deps_.continuation_point), 0);

    /* A second answer starts from an empty list: nothing carries over. */
    Request single({completeDependency(0, 0)});
    ASSERT_EQ(PRESParticipant_getTypeDependencies(&table_, &single.ids, &deps_.dependent_typeids, 0, &code, worker_),
              1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&deps_.dependent_typeids), 0);
}

TEST_F(TypeLookupAnswersTest, plainRequestsGetNothingOfTypesUsedOnlyBySecureTopics)
{
    table_.authenticationEnabled = 1; /* new records: not used by non-secure topics */
    registerTypes();
    Request request({outerComplete()});
    logtest::ScopedCapture log;
    int32_t code = 0;
    ASSERT_EQ(PRESParticipant_getTypeDependencies(&table_, &request.ids, &deps_.dependent_typeids, 0, &code, worker_),
              1);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&deps_.dependent_typeids), 0);
    ASSERT_EQ(PRESParticipant_getTypes(&table_, &request.ids, &types_, 0, &code, worker_), 1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&types_.types), 0);
    EXPECT_TRUE(logtest::logged("Non-secure TypeLookup request for secure type"));
    /* The secure channel gets both. */
    ASSERT_EQ(PRESParticipant_getTypeDependencies(&table_, &request.ids, &deps_.dependent_typeids, 1, &code, worker_),
              1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&deps_.dependent_typeids), 1);
    ASSERT_EQ(PRESParticipant_getTypes(&table_, &request.ids, &types_, 1, &code, worker_), 1);
    EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&types_.types), 1);
}

TEST_F(TypeLookupAnswersTest, outputInitializersWithoutMemoryOnlyEmptyTheLists)
{
    registerTypes();
    Request request({outerComplete()});
    int32_t code = 0;
    ASSERT_EQ(PRESParticipant_getTypes(&table_, &request.ids, &types_, 0, &code, worker_), 1);
    ASSERT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&types_.types), 1);
    const TypeAllocationParams reuse = {1, 1, 0};
    ASSERT_TRUE(PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&types_, &reuse));
    EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&types_.types), 0);
    EXPECT_EQ(ORXXCdrOctetSeq_get_maximum(&deps_.continuation_point), PRES_TYPE_LOOKUP_CONTINUATION_POINT_MAX);
}

} // namespace
