#include "pres/topicType/TypeResolution.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

DDS_XTypes_TypeIdentifier hashed(uint8_t discriminator, uint8_t firstHashByte)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = discriminator;
    id._u.equivalence_hash[0] = firstHashByte;
    id._u.equivalence_hash[13] = 0x77;
    return id;
}

/* One half of a TypeInformation as a peer sends it: the type, the count it
 * announces and the dependent identifiers it lists. */
struct Half {
    DDS_XTypes_TypeIdentifierWithDependencies value;
    Half(const DDS_XTypes_TypeIdentifier &type, uint32_t size, int32_t count,
         const std::vector<DDS_XTypes_TypeIdentifier> &listed)
    {
        memset(&value, 0, sizeof(value));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithDependencies_initialize(&value));
        value.typeid_with_size.type_id = type;
        value.typeid_with_size.typeobject_serialized_size = size;
        value.dependent_typeid_count = count;
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithSizeSeq_set_maximum(&value.dependent_typeids, (int32_t)listed.size()));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(&value.dependent_typeids, (int32_t)listed.size()));
        for (size_t i = 0; i < listed.size(); ++i) {
            DDS_XTypes_TypeIdentifierWithSize *e =
                DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&value.dependent_typeids, (int32_t)i);
            e->type_id = listed[i];
            e->typeobject_serialized_size = 0;
        }
    }
    ~Half() { DDS_XTypes_TypeIdentifierWithDependencies_finalize(&value); }
    Half(const Half &) = delete;
    Half &operator=(const Half &) = delete;
};

/* The publication/subscription service as the table sees it: takes the
 * pending list of each resolved record and records what it processed. */
struct RecordingService {
    struct Call {
        DDS_XTypes_TypeIdentifier identifier;
        std::vector<int32_t> endpointSlots;
    };
    PRESTypeObjectV2Table *table = nullptr;
    std::vector<Call> calls;
    std::vector<DDS_XTypes_TypeIdentifier> droppedRequests;
    bool failProcessing = false;

    static int32_t process(void *param, const VRAKWeakReference *wr, const DDS_XTypes_TypeIdentifier *identifier,
                           VRAKCursor *cursor, VRAKWorker *worker)
    {
        auto *self = static_cast<RecordingService *>(param);
        if (self->failProcessing) {
            return 0;
        }
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        if (!PRESTypeObjectV2Table_takePendingRemoteEndpoints(self->table, &list, wr, cursor, worker)) {
            return 0;
        }
        Call call = {*identifier, {}};
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            call.endpointSlots.push_back(
                (int32_t) reinterpret_cast<PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *>(n)
                    ->remoteEndpointWR.slot);
        }
        self->calls.push_back(call);
        PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(self->table, &list);
        return 1;
    }
    static int32_t dropRequests(void *param, const DDS_XTypes_TypeIdentifier *identifier, VRAKWorker *)
    {
        static_cast<RecordingService *>(param)->droppedRequests.push_back(*identifier);
        return 1;
    }
    int callsFor(const DDS_XTypes_TypeIdentifier &id) const
    {
        int n = 0;
        for (const auto &c : calls) {
            n += c.identifier._d == id._d && memcmp(c.identifier._u.equivalence_hash, id._u.equivalence_hash, 14) == 0;
        }
        return n;
    }
};

VRAKFastBufferPool *poolOf(int32_t size, const char *name)
{
    const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, name, 0);
}

VRAKWeakReference endpoint(int32_t slot)
{
    static int manager;
    return VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(&manager), (uint32_t)slot, 1};
}

class TypeResolutionTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TypeObjectV2TableFixture::SetUp());
        table_.unresolvedDependentTypePool =
            poolOf((int32_t)sizeof(PRESTypeObjectV2UnresolvedDependentTypeNode), "unresolved");
        table_.pendingResolutionPool =
            poolOf((int32_t)sizeof(PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode), "pending");
        ASSERT_NE(table_.unresolvedDependentTypePool, nullptr);
        ASSERT_NE(table_.pendingResolutionPool, nullptr);
        service_.table = &table_;
        table_.service = &ops_;
    }
    VRAKWeakReference recordOf(const DDS_XTypes_TypeIdentifier &id)
    {
        VRAKWeakReference wr = {};
        EXPECT_EQ(PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(&table_, &wr, &id, worker_), 1);
        return wr;
    }
    bool hasRecord(const DDS_XTypes_TypeIdentifier &id)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        PRESTypeObjectV2Key key;
        PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, &id);
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
        VRAKCursor_finish(cursor);
        return found;
    }
    /* A record as a dependency reply or a local holder leaves it: with a
     * TypeObject (any will do here) or without one. */
    VRAKWeakReference seedRecord(const DDS_XTypes_TypeIdentifier &id, bool withTypeObject)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        VRAKWeakReference wr = {};
        PRESTypeObjectV2Pair pair;
        memset(&pair, 0, sizeof(pair));
        pair.typeObject = withTypeObject ? DDS_XTypes_TypeObject_new() : nullptr;
        EXPECT_EQ(PRESTypeObjectV2Table_assertTypeObjectRecord(&table_, &wr, nullptr, nullptr, nullptr, cursor, &id,
                                                               &pair, 0, -1, worker_),
                  1);
        VRAKCursor_finish(cursor);
        return wr;
    }
    int32_t resolve(const VRAKWeakReference &wr)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        const int32_t ok = PRESTypeObjectV2_resolveTypeObjectV2(&table_, cursor, &wr, worker_);
        VRAKCursor_finish(cursor);
        return ok;
    }
    int32_t isResolved(const VRAKWeakReference &wr, int32_t *ready = nullptr)
    {
        int32_t resolved = -1;
        EXPECT_EQ(PRESTypeObjectV2Table_isTypeResolved(&table_, &resolved, ready, &wr, worker_), 1);
        return resolved;
    }
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *wait(const VRAKWeakReference &type, int32_t slot)
    {
        PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *node = nullptr;
        const VRAKWeakReference ep = endpoint(slot);
        EXPECT_EQ(
            PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(&table_, &node, &type, &ep, 1, worker_), 1);
        return node;
    }

    RecordingService service_;
    PRESTypeObjectV2ServiceOps ops_ = {&service_, RecordingService::process, RecordingService::dropRequests};
};

/* A type Outer { Inner inner; long w; } made locally from its TypeCode:
 * the TypeObjects a peer would send, with their identifiers. */
struct OuterType {
    TypeCodeOwner tc{structOf("Outer", {{"inner", structOf("Inner", {{"v", longType()}})}, {"w", longType()}})};
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ~OuterType() { ORXXCdrTypeObjectV2_delete(holder); }
    const ORXXCdrLibraryElement &innerComplete() const
    {
        return *ORXXCdrLibraryElementSeq_get_reference(holder->completeLibrary, 0);
    }
    const ORXXCdrLibraryElement &innerMinimal() const
    {
        return *ORXXCdrLibraryElementSeq_get_reference(holder->minimalLibrary, 0);
    }
};

/* ---- Remote TypeInformation resolved as replies arrive ---- */

TEST_F(TypeResolutionTest, RemoteTypeResolvesOnceItsTypeObjectsArriveAndHandsItsEndpointsOverOnce)
{
    OuterType t;
    ASSERT_NE(t.holder, nullptr);
    Half complete(t.holder->complete.typeIdentifier, t.holder->complete.serializedSize, 1,
                  {t.innerComplete().typeIdentifier});
    Half minimal(t.holder->minimal.typeIdentifier, t.holder->minimal.serializedSize, 1,
                 {t.innerMinimal().typeIdentifier});
    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR, &complete.value,
                                                                      &minimal.value, worker_),
              1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 4);

    /* Known identifiers only: unresolved, the dependency listed once. */
    const VRAKWeakReference innerWR = recordOf(t.innerComplete().typeIdentifier);
    EXPECT_EQ(area(completeWR).haveAllDependentTypeIds, 1);
    EXPECT_EQ(area(completeWR).unresolvedDependentTypes.size, 1);
    EXPECT_EQ(area(innerWR).typeObject, nullptr);
    int32_t ready = -1, haveAll = -1, complete_ = -1;
    EXPECT_EQ(isResolved(completeWR, &ready), 0);
    EXPECT_EQ(ready, 0);
    ASSERT_EQ(PRESParticipant_getTypeObjectV2ResolutionStatus(&table_, &haveAll, &complete_, &completeWR, worker_), 1);
    EXPECT_EQ(haveAll, 1);
    EXPECT_EQ(complete_, 0);

    /* Two remote endpoints wait for the COMPLETE type, one for the MINIMAL. */
    wait(completeWR, 11);
    wait(completeWR, 12);
    wait(minimalWR, 13);

    /* The types reply, one TypeObject at a time, by key and by reference. */
    PRESTypeObjectV2Key innerKey;
    ASSERT_TRUE(PRESTypeObjectV2Table_keyFromTypeIdentifier(&innerKey, &t.innerComplete().typeIdentifier));
    ASSERT_EQ(
        PRESTypeObjectV2Table_addTypeObjectToRecord(&table_, nullptr, &innerKey, t.innerComplete().typeObject, worker_),
        1);
    EXPECT_NE(area(innerWR).typeObject, t.innerComplete().typeObject) << "the record keeps its own copy";
    EXPECT_EQ(isResolved(completeWR), 0) << "adding TypeObjects decides nothing";
    ASSERT_EQ(PRESTypeObjectV2Table_addTypeObjectToRecord(&table_, &completeWR, nullptr, t.holder->complete.typeObject,
                                                          worker_),
              1);
    EXPECT_TRUE(service_.calls.empty());

    ASSERT_EQ(resolve(completeWR), 1);
    EXPECT_EQ(isResolved(completeWR), 1);
    EXPECT_EQ(area(completeWR).unresolvedDependentTypes.size, 0);
    EXPECT_EQ(isResolved(innerWR), 1) << "a dependency whose TypeObject is in the table is resolved with it";
    EXPECT_EQ(isResolved(minimalWR), 0) << "the MINIMAL record is resolved on its own";
    ASSERT_EQ(service_.callsFor(t.holder->complete.typeIdentifier), 1);
    EXPECT_EQ(service_.calls[0].endpointSlots, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(service_.callsFor(t.innerComplete().typeIdentifier), 1);
    EXPECT_EQ(area(completeWR).remoteEndpointsPendingTypeResolution.size, 0);

    /* Resolving again hands nothing over again; a resolved record takes no
     * further waiting endpoint. */
    const size_t callsBefore = service_.calls.size();
    ASSERT_EQ(resolve(completeWR), 1);
    EXPECT_EQ(service_.calls.size(), callsBefore);
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *untouched =
        reinterpret_cast<PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *>(0x1);
    const VRAKWeakReference late = endpoint(14);
    ASSERT_EQ(PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(&table_, &untouched, &completeWR, &late, 0,
                                                                             worker_),
              1);
    EXPECT_EQ(untouched, reinterpret_cast<PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *>(0x1));
}

TEST_F(TypeResolutionTest, RegisteringALocalTypeResolvesRecordsThatARemoteEndpointAnnouncedEarlier)
{
    OuterType t;
    ASSERT_NE(t.holder, nullptr);
    Half complete(t.holder->complete.typeIdentifier, t.holder->complete.serializedSize, -1, {});
    Half minimal(t.holder->minimal.typeIdentifier, t.holder->minimal.serializedSize, -1, {});
    VRAKWeakReference remoteComplete, remoteMinimal;
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &remoteComplete, &remoteMinimal,
                                                                      &complete.value, &minimal.value, worker_),
              1);
    EXPECT_EQ(area(remoteComplete).haveAllDependentTypeIds, 0) << "the peer did not list its dependencies";
    wait(remoteComplete, 21);
    wait(remoteMinimal, 22);

    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&table_, &completeWR, &minimalWR, t.holder, worker_), 1);
    EXPECT_EQ(completeWR.slot, remoteComplete.slot);
    EXPECT_EQ(minimalWR.slot, remoteMinimal.slot);
    for (const VRAKWeakReference &wr : {completeWR, minimalWR, recordOf(t.innerComplete().typeIdentifier),
                                        recordOf(t.innerMinimal().typeIdentifier)}) {
        EXPECT_EQ(isResolved(wr), 1);
        EXPECT_EQ(area(wr).haveAllDependentTypeIds, 1);
    }
    ASSERT_EQ(service_.callsFor(t.holder->complete.typeIdentifier), 1);
    ASSERT_EQ(service_.callsFor(t.holder->minimal.typeIdentifier), 1);
    for (const auto &c : service_.calls) {
        if (c.identifier._d == DDS_XTypes_EK_COMPLETE &&
            memcmp(c.identifier._u.equivalence_hash, t.holder->complete.typeIdentifier._u.equivalence_hash, 14) == 0) {
            EXPECT_EQ(c.endpointSlots, std::vector<int32_t>{21});
        }
    }
    EXPECT_EQ(service_.calls.size(), 4u) << "both top-level records and both dependencies, each once";
}

/* ---- Dependencies announced by a peer ---- */

struct DependencyCase {
    const char *label;
    int32_t announcedCount;
    int listed; /* of the identifiers D1 (already known with its TypeObject), D2, D3 */
    int32_t expectHaveAll;
    int32_t expectUnresolved;
};

class DependencyTableTest : public TypeResolutionTest, public ::testing::WithParamInterface<DependencyCase> {};

TEST_P(DependencyTableTest, DependentIdentifiersCreateRecordsAndListOnlyThoseWithoutTypeObject)
{
    const DependencyCase &c = GetParam();
    const DDS_XTypes_TypeIdentifier known = hashed(DDS_XTypes_EK_MINIMAL, 0xD1);
    const std::vector<DDS_XTypes_TypeIdentifier> all = {known, hashed(DDS_XTypes_EK_MINIMAL, 0xD2),
                                                        hashed(DDS_XTypes_EK_MINIMAL, 0xD3)};
    seedRecord(known, true);
    Half minimal(hashed(DDS_XTypes_EK_MINIMAL, 0x01), 40, c.announcedCount,
                 std::vector<DDS_XTypes_TypeIdentifier>(all.begin(), all.begin() + c.listed));
    Half complete(hashed(DDS_XTypes_EK_COMPLETE, 0x00), 0, 0, {});
    memset(complete.value.typeid_with_size.type_id._u.equivalence_hash, 0, 14);
    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR, &complete.value,
                                                                      &minimal.value, worker_),
              1);
    EXPECT_EQ(completeWR.manager, nullptr) << "an all-zero COMPLETE hash asserts the MINIMAL record only";
    EXPECT_EQ(area(minimalWR).haveAllDependentTypeIds, c.expectHaveAll);
    EXPECT_EQ(area(minimalWR).unresolvedDependentTypes.size, c.expectUnresolved);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hasRecord(all[(size_t)i]), i == 0 || i < c.listed) << i;
    }
    /* A second announcement of the same type adds nothing twice. */
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR, &complete.value,
                                                                      &minimal.value, worker_),
              1);
    EXPECT_EQ(area(minimalWR).unresolvedDependentTypes.size, c.expectUnresolved);
}

INSTANTIATE_TEST_SUITE_P(
    Announcements, DependencyTableTest,
    ::testing::Values(DependencyCase{"CompleteListOneKnown", 2, 2, 1, 1}, DependencyCase{"NotListed", -1, 0, 0, 0},
                      DependencyCase{"PartialList", 3, 2, 0, 1}, DependencyCase{"NoDependencies", 0, 0, 1, 0}),
    [](const ::testing::TestParamInfo<DependencyCase> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(TypeResolutionTest, AnUnresolvedDependencyIsListedOnceAndCopiedDeeply)
{
    const VRAKWeakReference parent = seedRecord(hashed(DDS_XTypes_EK_COMPLETE, 0x30), false);
    DDS_XTypes_TypeIdentifier dependency = hashed(DDS_XTypes_EK_COMPLETE, 0x31);
    int32_t present = -1;
    ASSERT_EQ(
        PRESParticipant_addUnresolvedTypeDependencyToRecord(&table_, &present, &parent, &dependency, nullptr, worker_),
        1);
    EXPECT_EQ(present, 0);
    dependency._u.equivalence_hash[5] = 0x99; /* the caller's identifier changes; the node's copy does not */
    ASSERT_EQ(
        PRESParticipant_addUnresolvedTypeDependencyToRecord(&table_, &present, &parent, &dependency, nullptr, worker_),
        1);
    EXPECT_EQ(present, 0);
    dependency._u.equivalence_hash[5] = 0;
    ASSERT_EQ(
        PRESParticipant_addUnresolvedTypeDependencyToRecord(&table_, &present, &parent, &dependency, nullptr, worker_),
        1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(area(parent).unresolvedDependentTypes.size, 2);
}

TEST_F(TypeResolutionTest, RefusedAnnouncementsCreateNothingBeyondWhatTheChecksAllow)
{
    /* All-zero MINIMAL hash: refused before any record is made. */
    {
        Half minimal(hashed(DDS_XTypes_EK_MINIMAL, 0), 8, 0, {});
        memset(minimal.value.typeid_with_size.type_id._u.equivalence_hash, 0, 14);
        Half complete(hashed(DDS_XTypes_EK_COMPLETE, 0x40), 8, 0, {});
        VRAKWeakReference completeWR, minimalWR;
        EXPECT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR,
                                                                          &complete.value, &minimal.value, worker_),
                  0);
        EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 0);
        EXPECT_EQ(minimalWR.manager, nullptr);
    }
    /* A dependent identifier that names no hashed type is refused; the
     * records asserted before it stay. */
    {
        DDS_XTypes_TypeIdentifier plain;
        memset(&plain, 0, sizeof(plain));
        plain._d = 0x04;
        Half minimal(hashed(DDS_XTypes_EK_MINIMAL, 0x41), 8, 2, {hashed(DDS_XTypes_EK_MINIMAL, 0x42), plain});
        Half complete(hashed(DDS_XTypes_EK_COMPLETE, 0), 0, 0, {});
        memset(complete.value.typeid_with_size.type_id._u.equivalence_hash, 0, 14);
        VRAKWeakReference completeWR, minimalWR;
        EXPECT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR,
                                                                          &complete.value, &minimal.value, worker_),
                  0);
        EXPECT_TRUE(hasRecord(hashed(DDS_XTypes_EK_MINIMAL, 0x41)));
        EXPECT_TRUE(hasRecord(hashed(DDS_XTypes_EK_MINIMAL, 0x42)));
        EXPECT_EQ(area(recordOf(hashed(DDS_XTypes_EK_MINIMAL, 0x41))).haveAllDependentTypeIds, 0);
    }
}

TEST_F(TypeResolutionTest, DependentIdentifiersStopAtTheTableMaximum)
{
    table_.maxRecordCount = 4;
    std::vector<DDS_XTypes_TypeIdentifier> many;
    for (uint8_t i = 0; i < 6; ++i) {
        many.push_back(hashed(DDS_XTypes_EK_MINIMAL, (uint8_t)(0x60 + i)));
    }
    Half minimal(hashed(DDS_XTypes_EK_MINIMAL, 0x50), 8, 6, many);
    Half complete(hashed(DDS_XTypes_EK_COMPLETE, 0x51), 8, 0, {});
    VRAKWeakReference completeWR, minimalWR;
    EXPECT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR, &complete.value,
                                                                      &minimal.value, worker_),
              0);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 4);
    EXPECT_EQ(area(minimalWR).haveAllDependentTypeIds, 0);
    EXPECT_EQ(area(minimalWR).unresolvedDependentTypes.size, 2);

    /* A full table still accepts identifiers whose records exist. */
    Half again(hashed(DDS_XTypes_EK_MINIMAL, 0x50), 8, 2, {many[0], many[1]});
    EXPECT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR, &complete.value,
                                                                      &again.value, worker_),
              1);
    EXPECT_EQ(area(minimalWR).haveAllDependentTypeIds, 1);

    /* Nor does a new type find room for its own records. */
    Half newMinimal(hashed(DDS_XTypes_EK_MINIMAL, 0x52), 8, 0, {});
    Half newComplete(hashed(DDS_XTypes_EK_COMPLETE, 0x53), 8, 0, {});
    EXPECT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&table_, &completeWR, &minimalWR,
                                                                      &newComplete.value, &newMinimal.value, worker_),
              0);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 4);
    EXPECT_EQ(minimalWR.manager, nullptr);
}

TEST_F(TypeResolutionTest, ATypesReplyForARecordWithATypeObjectKeepsTheFirst)
{
    const VRAKWeakReference wr = seedRecord(hashed(DDS_XTypes_EK_COMPLETE, 0x70), true);
    DDS_XTypes_TypeObject *first = area(wr).typeObject;
    DDS_XTypes_TypeObject *other = DDS_XTypes_TypeObject_new();
    EXPECT_EQ(PRESTypeObjectV2Table_addTypeObjectToRecord(&table_, &wr, nullptr, other, worker_), 1);
    EXPECT_EQ(area(wr).typeObject, first);
    DDS_XTypes_TypeObject_delete(other);
    PRESTypeObjectV2Key missing;
    const DDS_XTypes_TypeIdentifier absent = hashed(DDS_XTypes_EK_COMPLETE, 0x71);
    PRESTypeObjectV2Table_keyFromTypeIdentifier(&missing, &absent);
    EXPECT_EQ(PRESTypeObjectV2Table_addTypeObjectToRecord(&table_, nullptr, &missing, first, worker_), 0);
}

TEST_F(TypeResolutionTest, AFailingServiceLeavesTheRecordResolvedAndIsNotRetried)
{
    const VRAKWeakReference wr = seedRecord(hashed(DDS_XTypes_EK_COMPLETE, 0x80), true);
    wait(wr, 31);
    service_.failProcessing = true;
    EXPECT_EQ(resolve(wr), 0);
    EXPECT_EQ(isResolved(wr), 1);
    service_.failProcessing = false;
    EXPECT_EQ(resolve(wr), 1);
    EXPECT_TRUE(service_.calls.empty());
    EXPECT_EQ(area(wr).remoteEndpointsPendingTypeResolution.size, 1) << "the node stays until the table goes";
}

/* ---- Pending remote endpoints ---- */

TEST_F(TypeResolutionTest, RemovingTheLastWaitingEndpointDropsTheTypeLookupRequests)
{
    const DDS_XTypes_TypeIdentifier id = hashed(DDS_XTypes_EK_MINIMAL, 0x90);
    const VRAKWeakReference wr = seedRecord(id, false);
    const VRAKWeakReference other = seedRecord(hashed(DDS_XTypes_EK_MINIMAL, 0x91), false);
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *a = wait(wr, 41);
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *b = wait(wr, 42);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isReader, 1);

    /* A node passed with the wrong record is refused and stays linked. */
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(&table_, &a, &other, worker_), 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(area(wr).remoteEndpointsPendingTypeResolution.size, 2);

    ASSERT_EQ(PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(&table_, &a, &wr, worker_), 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(service_.droppedRequests.empty()) << "another endpoint still waits";
    ASSERT_EQ(PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(&table_, &b, &wr, worker_), 1);
    ASSERT_EQ(service_.droppedRequests.size(), 1u);
    EXPECT_EQ(memcmp(service_.droppedRequests[0]._u.equivalence_hash, id._u.equivalence_hash, 14), 0);
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(&table_, &b, &wr, worker_), 1)
        << "an emptied slot is a no-op";
}

TEST_F(TypeResolutionTest, TypeLookupRequestsAreSpacedByTheDelayWithSaturatingTimes)
{
    const uint32_t half = 0x80000000u;
    const int64_t inf = 0xFFFFFFFFll;
    struct Case {
        const char *label;
        PRESTypeObjectV2Time last, delay, now, expected;
    } const cases[] = {
        {"first request goes at once", {0, 0}, {2, 0}, {100, 5}, {100, 5}},
        {"within the delay", {100, 0}, {2, 0}, {101, 0}, {102, 0}},
        {"after the delay", {100, 0}, {2, 0}, {103, 7}, {103, 7}},
        {"fraction carry", {100, half + 1}, {2, half}, {0, 0}, {103, 1}},
        {"infinite last time", {inf, 0}, {2, 0}, {1, 0}, {inf, 0xFFFFFFFFu}},
        {"infinite delay", {100, 0}, {inf + 5, 0}, {1, 0}, {inf, 0xFFFFFFFFu}},
        {"seconds clamp", {inf - 1, 0}, {inf - 1, 0}, {1, 0}, {inf, 0}},
        {"carry at the clamp", {inf - 1, half}, {1, half}, {1, 0}, {inf, 0xFFFFFFFFu}},
        {"negative seconds clamp", {-inf, 0}, {-inf, 0}, {-inf - 9, 0}, {-inf, 0}},
    };
    for (const Case &c : cases) {
        const VRAKWeakReference wr = seedRecord(hashed(DDS_XTypes_EK_COMPLETE, 0xA0), false);
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        PRESTypeObjectV2RW *rw = nullptr;
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &wr));
        rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        rw->lastTypeLookupRequestTime = c.last;
        VRAKCursor_finishReadWriteArea(cursor);
        PRESTypeObjectV2Time next = {-1, 1}, previous = {-1, 1};
        ASSERT_EQ(PRESParticipant_typeObjectV2UpdateRequestTime(&table_, cursor, &next, &previous, &wr, &c.now,
                                                                &c.delay, worker_),
                  1)
            << c.label;
        VRAKCursor_finish(cursor);
        EXPECT_EQ(next.sec, c.expected.sec) << c.label;
        EXPECT_EQ(next.frac, c.expected.frac) << c.label;
        EXPECT_EQ(previous.sec, c.last.sec) << c.label;
        EXPECT_EQ(area(wr).lastTypeLookupRequestTime.sec, c.expected.sec) << c.label << ": stored for the next request";
    }
}

} // namespace
