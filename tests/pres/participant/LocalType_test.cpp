/* Registering types on a participant built with TypeObject v1 and v2, and
 * taking the type tables down again. */
#include "pres/participant/LocalType.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/participant/LocalTypeTestSupport.h"

namespace {

using namespace localtypetest;


// A type code that arrives with the plug-in is enough to make the TypeObject v1 record and both v2
// records during the call itself. Nothing has to be received from a remote participant before the
// v2 references count as resolved.
TEST_F(LocalTypeTest, AUserTypeGetsItsTypeObjectsResolvedAtOnce)
{
    TypeCodeOwner point(structOf("Point", {{"x", longType()}, {"y", longType()}}));
    const PRESTypePlugin plugin = PluginStandIn::plugin(point.tc, "Point");
    ASSERT_EQ(registerType(plugin, "Point"), PRES_RETURN_OK);

    const PRESLocalTypeRO *ro = registration("Point");
    ASSERT_NE(ro, nullptr);
    // Pointer equality shows that the registration refers to the plug-in's own type code and not
    // to a copy. The TypeCodeOwner therefore has to live for as long as the registration's type
    // code is read.
    EXPECT_EQ(ro->typePlugin.typeCode, point.tc);
    ASSERT_TRUE(valid(ro->typeObjectV1WR));
    // One registration counts as one local use of the v1 record. The later tests rely on this
    // number to notice a use that was dropped twice or not at all.
    EXPECT_EQ(v1LocalCount(ro->typeObjectV1WR), 1);
    ASSERT_TRUE(valid(ro->completeTypeObjectV2WR));
    ASSERT_TRUE(valid(ro->minimalTypeObjectV2WR));
    EXPECT_TRUE(resolved(ro->completeTypeObjectV2WR));
    EXPECT_TRUE(resolved(ro->minimalTypeObjectV2WR));
    EXPECT_EQ(ro->requiresFilterOnSerialized, 0);

    PRESRegisteredType *type = nullptr;
    // The return value 1 means that the lookup worked, not that the type exists. An unknown name
    // also gives 1 and leaves a null type, so both the result and the pointer have to be checked.
    ASSERT_EQ(PRESParticipant_getRegisteredUserType(participant, &type, "Point", worker_), 1);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->typeName, "Point");
    EXPECT_NE(type->typeObjectV1, nullptr);
    EXPECT_EQ(type->participant, participant);
    // The comparison gives 0 for equal references, so the listed type and the registration point
    // at the same v2 record.
    EXPECT_EQ(VRAKWeakReference_compare(&type->completeTypeObjectV2WR, &ro->completeTypeObjectV2WR), 0);
    ASSERT_EQ(PluginStandIn::live.size(), 1u);
    EXPECT_EQ(static_cast<PRESTypePluginDefaultParticipantData *>(PluginStandIn::live[0])->participant, participant);
}

TEST_F(LocalTypeTest, ABuiltinStringTypeUsesTheTypeCodeOfItsParticipantData)
{
    // Both type codes carry the same struct name but differ in the type of their member. The
    // pointer check at the end can therefore tell which of the two the registration took.
    TypeCodeOwner generic(structOf("DDS_String", {{"value", longType()}}));
    TypeCodeOwner forParticipant(structOf("DDS_String", {{"value", tcb::stringType(64)}}));
    PRESTypePluginDefaultParticipantBuiltinTypeConfigData config;
    // Zeroing the whole struct first leaves typeCode as the one field with a value, so nothing
    // else in the configuration can influence the result.
    memset(&config, 0, sizeof(config));
    config.typeCode = forParticipant.tc;
    // The plug-in names the type in lower case while the registration below uses "DDS::String".
    // The configured type code is picked up only if the built-in name is recognised without regard
    // to case.
    const PRESTypePlugin plugin = PluginStandIn::plugin(generic.tc, "dds::string");
    ASSERT_EQ(registerType(plugin, "DDS::String", &config), PRES_RETURN_OK);
    const PRESLocalTypeRO *ro = registration("DDS::String");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro->typePlugin.typeCode, forParticipant.tc) << "the name compares ignoring case";
    EXPECT_TRUE(valid(ro->typeObjectV1WR));
    EXPECT_TRUE(resolved(ro->completeTypeObjectV2WR));
}

TEST_F(LocalTypeTest, APlugInWithoutTypeCodeAndABuiltinNameGetNoTypeObjects)
{
    TypeCodeOwner topic(structOf("DDS_TopicBuiltinTopicData", {{"x", longType()}}));
    // Each case isolates one reason for having no type objects: "Opaque" has an ordinary name but
    // no type code, and the other has a type code but a built-in name. Registration succeeds in
    // both.
    const struct {
        const char *name;
        ORXCdrTypeCode *typeCode;
    } cases[] = {{"Opaque", nullptr}, {"DDS_TopicBuiltinTopicData", topic.tc}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(registerType(PluginStandIn::plugin(c.typeCode, c.name), c.name), PRES_RETURN_OK);
        const PRESLocalTypeRO *ro = registration(c.name);
        ASSERT_NE(ro, nullptr);
        EXPECT_FALSE(valid(ro->typeObjectV1WR));
        EXPECT_FALSE(valid(ro->completeTypeObjectV2WR));
        EXPECT_FALSE(valid(ro->minimalTypeObjectV2WR));
        EXPECT_EQ(ro->requiresFilterOnSerialized, 0);
    }
    // The counts are taken after both registrations. Zero in both tables proves that no record was
    // created, which the invalid references alone would not show.
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&participant->typeObjectTable, worker_), 0u);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&participant->typeObjectV2Table, worker_), 0);

    // The start value 99 differs from the expected 1, so a call that forgot to write the count
    // would be noticed.
    uint32_t count = 99;
    PRESRegisteredType **array = nullptr;
    ASSERT_EQ(PRESParticipant_getRegisteredUserTypes(participant, &count, &array, worker_), 1);
    ASSERT_EQ(count, 1u) << "the built-in type is not listed";
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array[0]->typeName, "Opaque");
    // The array is allocated for the caller, who frees it. The entries it points to are not freed
    // here, as they belong to the registrations.
    ORXOsapiHeap_freeArray(array);

    PRESRegisteredType *type = nullptr;
    // Asking for a built-in type as a user type is handled like asking for an unknown name: the
    // call succeeds and the type is null.
    EXPECT_EQ(PRESParticipant_getRegisteredUserType(participant, &type, "DDS_TopicBuiltinTopicData", worker_), 1);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(PRESParticipant_getRegisteredUserType(participant, &type, "Unknown", worker_), 1);
    EXPECT_EQ(type, nullptr);
}

TEST_F(LocalTypeTest, ParticipantWithOnlyBuiltinTypesListsNoUserTypes)
{
    ASSERT_EQ(registerType(PluginStandIn::plugin(nullptr, nullptr), "DISCParticipantParameter"), PRES_RETURN_OK);
    // With nothing to list the call still succeeds. It has to overwrite the 7 with 0 and hand out
    // no array, so there is nothing to free afterwards.
    uint32_t count = 7;
    PRESRegisteredType **array = nullptr;
    ASSERT_EQ(PRESParticipant_getRegisteredUserTypes(participant, &count, &array, worker_), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array, nullptr);
}

TEST_F(LocalTypeTest, ASecondRegistrationIsSharedWhenCompatibleAndRefusedOtherwise)
{
    // point and samePoint have equal content at different addresses, so accepting the second
    // registration needs a comparison by structure. otherPoint adds the member z and must be
    // refused.
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    TypeCodeOwner samePoint(structOf("Point", {{"x", longType()}}));
    TypeCodeOwner otherPoint(structOf("Point", {{"x", longType()}, {"z", longType()}}));
    const PRESTypePlugin first = PluginStandIn::plugin(point.tc, "Point");
    ASSERT_EQ(registerType(first, "Point"), PRES_RETURN_OK);
    const PRESLocalTypeRO *ro = registration("Point");
    ASSERT_NE(ro, nullptr);
    // The registration is copied by value because ro points into the table. The copy is the
    // reference for the memcmp at the end, and its v1 reference is used for the counts in between.
    const PRESLocalTypeRO before = *ro;
    // The number of v2 records is remembered rather than written as a constant, since one
    // registration may need several of them.
    const int32_t v2Records = PRESParticipant_getTypeObjectV2Count(&participant->typeObjectV2Table, worker_);

    PRESTypePlugin same = PluginStandIn::plugin(samePoint.tc, "Point");
    same.reserved31 = &same; /* differs between registrations of one type */
    EXPECT_EQ(registerType(same, "Point"), PRES_RETURN_ALREADY_EXISTS);
    EXPECT_EQ(v1LocalCount(before.typeObjectV1WR), 1) << "the second call's v1 use is dropped";
    // The second call attaches its participant data and gives it back once the existing
    // registration is found. That makes two attaches and one detach, with one piece of participant
    // data still live.
    EXPECT_EQ(PluginStandIn::attached, 2);
    EXPECT_EQ(PluginStandIn::detached, 1) << "the second call's participant data is detached";

    // The type code is the very one of the first registration and only the serialize function
    // differs. A refusal here shows that the functions of the plug-in are compared as well.
    PRESTypePlugin other = PluginStandIn::plugin(point.tc, "Point");
    other.serialize = reinterpret_cast<PRESTypePluginSerializeFunction>(PluginStandIn::serializeB);
    EXPECT_EQ(registerType(other, "Point"), PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_TRUE(logtest::logged("name 'Point' is not unique")) << logtest::allLogged();

    EXPECT_EQ(registerType(PluginStandIn::plugin(otherPoint.tc, "Point"), "Point"), PRES_RETURN_PRECONDITION_NOT_MET);
    // The counts below are taken after a cleanup, as in the other tests that check for removed
    // records. Counting before it could include records that are already given up.
    env.cleanup(worker_);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&participant->typeObjectV2Table, worker_), v2Records)
        << "the refused registration's TypeObject v2 records are removed";
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&participant->typeObjectTable, worker_), 1u);
    EXPECT_EQ(v1LocalCount(before.typeObjectV1WR), 1);

    // The registration is looked up again instead of reusing the old pointer, so the comparison
    // covers what the table holds after two refused calls.
    ro = registration("Point");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(memcmp(ro, &before, sizeof(before)), 0) << "the first registration is untouched";
    EXPECT_EQ(PluginStandIn::live.size(), 1u);
}

TEST_F(LocalTypeTest, UnregisteringWaitsForTheTopicsAndReleasesWhatTheRegistrationHeld)
{
    // The unknown name is tried twice, here before any type was registered by this test and below
    // with another type present. Both have to give NOT_FOUND rather than a general error.
    EXPECT_EQ(unregisterType("Nothing"), PRES_RETURN_NOT_FOUND);
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    ASSERT_EQ(registerType(PluginStandIn::plugin(point.tc, "Point"), "Point"), PRES_RETURN_OK);
    EXPECT_EQ(unregisterType("Nothing"), PRES_RETURN_NOT_FOUND);

    // topicOf leaves the local type with one topic counted on it and returns the reference through
    // which that count is changed below.
    const VRAKWeakReference localType = topicOf("Point");
    logtest::clearCaptured();
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("still topics attached to type")) << logtest::allLogged();
    // The refused call must leave the registration in place, because the topic still depends on
    // it.
    EXPECT_NE(registration("Point"), nullptr);

    EXPECT_EQ(PRESParticipant_changeLocalTopicCountInLocalType(participant, 1, &localType, worker_), 1)
        << "one topic less, whatever the int argument says";
    // The count is already 0 after the call above, so one decrement too many is reported as a
    // failure and does not wrap or go negative.
    EXPECT_EQ(PRESParticipant_changeLocalTopicCountInLocalType(participant, 0, &localType, worker_), 0)
        << "the count never goes below 0";
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK);
    EXPECT_EQ(PluginStandIn::detached, 1);
    EXPECT_EQ(registration("Point"), nullptr);
    // The name is checked apart from the registration. A name reference that was not released
    // would stay behind unseen, since looking up the registration already finds nothing.
    EXPECT_FALSE(nameKnown("Point")) << "the name's reference is released";
    env.cleanup(worker_);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&participant->typeObjectTable, worker_), 0u);
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_NOT_FOUND);

    /* Registered again from scratch. */
    ASSERT_EQ(registerType(PluginStandIn::plugin(point.tc, "Point"), "Point"), PRES_RETURN_OK);
    // The count is 1 and not 2, so the use taken by the first registration was really given back.
    EXPECT_EQ(v1LocalCount(registration("Point")->typeObjectV1WR), 1);
}

TEST_F(LocalTypeTest, UnregisteringAllTypesRefusesWithoutChangingAnythingWhileATypeHasTopics)
{
    TypeCodeOwner a(structOf("A", {{"x", longType()}}));
    TypeCodeOwner b(structOf("B", {{"y", longType()}}));
    ASSERT_EQ(registerType(PluginStandIn::plugin(a.tc, "A"), "A"), PRES_RETURN_OK);
    ASSERT_EQ(registerType(PluginStandIn::plugin(b.tc, "B"), "B"), PRES_RETURN_OK);
    ASSERT_EQ(registerType(PluginStandIn::plugin(nullptr, nullptr), "C"), PRES_RETURN_OK);
    // Just B gets a topic. A and C could be removed on their own, so the refusal below shows that
    // all types are checked before the first one is taken down.
    const VRAKWeakReference typeOfB = topicOf("B");
    // The reference is copied while A is registered, so that the v1 count can be read later
    // without going through the registration.
    const VRAKWeakReference v1OfA = registration("A")->typeObjectV1WR;

    EXPECT_EQ(PRESParticipant_unregisterAllTypes(participant, nullptr, worker_), 0);
    EXPECT_EQ(PluginStandIn::detached, 0) << "no type is detached when one still has topics";
    for (const char *name : {"A", "B", "C"}) EXPECT_NE(registration(name), nullptr) << name;
    EXPECT_EQ(v1LocalCount(v1OfA), 1) << "no TypeObject v1 use is dropped";

    // Here the int argument is 0, whereas the unregister test passes 1. B's count falls from 1 to
    // 0 either way, which clears the way for the second attempt.
    ASSERT_EQ(PRESParticipant_changeLocalTopicCountInLocalType(participant, 0, &typeOfB, worker_), 1);
    EXPECT_EQ(PRESParticipant_unregisterAllTypes(participant, nullptr, worker_), 1);
    // C was registered without a type code but had participant data attached like the others, so
    // three detaches are expected.
    EXPECT_EQ(PluginStandIn::detached, 3);
    for (const char *name : {"A", "B", "C"}) EXPECT_EQ(registration(name), nullptr) << name;
    env.cleanup(worker_);
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&participant->typeObjectTable, worker_), 0u);
}

TEST_F(LocalTypeTest, AFailedRegistrationLeavesTheTablesAsTheyWere)
{
    // The refusal by the plug-in stands for a failure in the middle of a registration. What the
    // call had taken up to then, such as the reference to the name, has to be released again.
    PluginStandIn::refuseAttach = true;
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    EXPECT_EQ(registerType(PluginStandIn::plugin(point.tc, "Point"), "Point"), PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("failed to attach participant to typePlugin")) << logtest::allLogged();
    EXPECT_FALSE(nameKnown("Point"));
    // The flag is static and outlives this statement sequence. Left on, it would make the next
    // registration fail at the attach and hide the refusal that is tested there.
    PluginStandIn::refuseAttach = false;

    /* Recursive types are refused with TypeObject v2. */
    PRESTypePlugin recursive = PluginStandIn::plugin(point.tc, "Point");
    // This field alone makes the plug-in count as recursive. The type code is the plain Point
    // struct from above, which contains no recursion.
    recursive.reserved48 = 1;
    EXPECT_EQ(registerType(recursive, "Point"), PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("Strongly Connected Components")) << logtest::allLogged();
    EXPECT_FALSE(nameKnown("Point"));
    EXPECT_EQ(PRESParticipant_getTypeObjectCount(&participant->typeObjectTable, worker_), 0u);
    // Comparing the two counters instead of fixed numbers holds whether or not a failing
    // registration got as far as the attach. It demands that each attach has its detach.
    EXPECT_EQ(PluginStandIn::attached, PluginStandIn::detached);
}

TEST_F(LocalTypeTest, EveryFailedAllocationOfARegistrationLeavesNothingBehind)
{
    TypeCodeOwner point(structOf("Point", {{"x", longType()}, {"label", tcb::stringType(16)}}));
    const PRESTypePlugin plugin = PluginStandIn::plugin(point.tc, "Point");
    // The walk runs the lambda with allocations made to fail. The lambda returns false when the
    // registration did not succeed, after checking that nothing stayed behind, and true when it
    // went through.
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESReturnCode_t reason = 0;
        const bool ok = PRESParticipant_registerType(participant, &reason, &plugin, "Point", nullptr, worker_) == 1;
        if (!ok) {
            // EXPECT is used in here because the ASSERT macros return without a value, which does
            // not compile in a lambda returning bool.
            EXPECT_FALSE(nameKnown("Point"));
            EXPECT_EQ(PluginStandIn::attached, PluginStandIn::detached);
            env.cleanup(worker_);
            return false;
        }
        // A successful run is undone as well, so that what it registered does not look like memory
        // left behind by the walk.
        EXPECT_EQ(PRESParticipant_unregisterType(participant, &reason, "Point", worker_), 1);
        env.cleanup(worker_);
        /* The TypeObject v2 records stay with the table until it goes. */
        (void)PRESParticipant_finalizeAllTypeObjectV2RWAreas(&participant->typeObjectV2Table, worker_);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* ---- Sizes -------------------------------------------------------------------------- */

struct InterceptorStandIn {
    // The callback is a plain function pointer, so its overhead is kept in a static. A test that
    // needs a certain value has to set it before the call.
    static inline uint32_t added = 0;
    // The addition is unsigned and can wrap: 0xFFFFFFFF plus 30 gives 29. The caller has to keep
    // an oversized value from turning into a small one, which the test below checks with exactly
    // that input.
    static uint32_t encodedSize(void *, uint32_t plain, VRAKWorker *) { return plain + added; }
};

TEST_F(LocalTypeTest, BatchBufferSizesAreCappedAndRoundedToFourBytes)
{
    PRESTypePluginEndpointInfo info;
    memset(&info, 0, sizeof(info));
    struct Case {
        // A limit of -1 means unlimited, so two of them give the cap 0x7FFFFBFC. With 1001 data
        // bytes, 4 are added and 1005 is rounded up to 1008. Ten samples of 101 bytes give 1004,
        // less than the plain product 1010, so the sample size is not multiplied as it stands.
        int32_t maxDataBytes;
        int32_t maxSamples;
        uint32_t sampleSize;
        uint32_t expected;
    } const cases[] = {
        {1000, -1, 100, 1004},
        {1001, -1, 100, 1008},
        {-1, 10, 101, 1004},
        {-1, -1, 101, 0x7FFFFBFCu},
        {0x7FFFFFFF, -1, 100, 0x7FFFFBFCu},
        {-1, 0x7FFFFFFF, 0xFFFFFFFFu, 0x7FFFFBFCu},
    };
    for (const Case &c : cases) {
        // Both limits are written in each round because info is shared by the cases. Its other
        // fields stay zero, so transformation is off until it is switched on further down.
        info.batchMaxDataBytes = c.maxDataBytes;
        info.batchMaxSamples = c.maxSamples;
        EXPECT_EQ(PRESParticipant_calculateBatchBufferSize(participant, &info, c.sampleSize), c.expected)
            << c.maxDataBytes << " " << c.maxSamples << " " << c.sampleSize;
    }

    PRESSecurityInterceptor interceptor;
    memset(&interceptor, 0, sizeof(interceptor));
    interceptor.getEncodedSize = InterceptorStandIn::encodedSize;
    EXPECT_EQ(PRESParticipant_adjustSerializedSizeForTransformation(participant, 101), 104u) << "no interceptor";
    participant->securityInterceptor = &interceptor;
    InterceptorStandIn::added = 30;
    // The overhead is added before rounding: 101 plus 30 is 131, which becomes 132.
    EXPECT_EQ(PRESParticipant_adjustSerializedSizeForTransformation(participant, 101), 132u);
    // The input is one byte above the cap, and 30 more would be added to it. The result has to be
    // the cap itself.
    EXPECT_EQ(PRESParticipant_adjustSerializedSizeForTransformation(participant, 0x7FFFFBFDu), 0x7FFFFBFCu);
    EXPECT_EQ(PRESParticipant_adjustSerializedSizeForTransformation(participant, 0xFFFFFFFFu), 0x7FFFFBFCu);
    info.batchMaxDataBytes = 1000;
    info.transformationEnabled = 1;
    // The 1000 bytes grow by the 4 seen above and by the interceptor's 30 to 1034, which is
    // rounded up to 1036.
    EXPECT_EQ(PRESParticipant_calculateBatchBufferSize(participant, &info, 100), 1036u) << "protected payload";
    // The interceptor lives on the stack of this test. The pointer is cleared so that the
    // participant does not reach a dead object when it is taken down.
    participant->securityInterceptor = nullptr;
}

/* ---- Teardown ----------------------------------------------------------------------- */

DDS_XTypes_TypeIdentifier hashed(uint8_t discriminator, uint8_t firstHashByte)
{
    DDS_XTypes_TypeIdentifier id;
    // All bytes are zeroed so that two identifiers made from the same arguments are identical,
    // including the parts that are not set below.
    memset(&id, 0, sizeof(id));
    id._d = discriminator;
    id._u.equivalence_hash[0] = firstHashByte;
    id._u.equivalence_hash[13] = 0x55;
    return id;
}

// Holds one identifier with its dependencies and owns the sequence inside. The destructor
// finalizes it, so copying is deleted: two copies would share the sequence and release it twice.
struct Half {
    DDS_XTypes_TypeIdentifierWithDependencies value;
    Half(const DDS_XTypes_TypeIdentifier &type, int32_t count, const std::vector<DDS_XTypes_TypeIdentifier> &listed)
    {
        memset(&value, 0, sizeof(value));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithDependencies_initialize(&value));
        value.typeid_with_size.type_id = type;
        value.typeid_with_size.typeobject_serialized_size = 64;
        // The announced count is passed apart from the list, so a test can announce more
        // dependencies than it lists. Nothing here checks the two against each other.
        value.dependent_typeid_count = count;
        // The maximum comes first because the length cannot exceed it, and the elements must exist
        // before get_reference can hand them out.
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithSizeSeq_set_maximum(&value.dependent_typeids, (int32_t)listed.size()));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(&value.dependent_typeids, (int32_t)listed.size()));
        for (size_t i = 0; i < listed.size(); ++i) {
            DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&value.dependent_typeids, (int32_t)i)->type_id =
                listed[i];
        }
    }
    ~Half() { DDS_XTypes_TypeIdentifierWithDependencies_finalize(&value); }
    Half(const Half &) = delete;
    Half &operator=(const Half &) = delete;
};

TEST_F(LocalTypeTest, TheTypeObjectV2StateGoesWithRecordsInEveryState)
{
    /* A resolved local type, a remote type waiting for its dependencies
     * with a pending endpoint, and an assignability answer cached. */
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    ASSERT_EQ(registerType(PluginStandIn::plugin(point.tc, "Point"), "Point"), PRES_RETURN_OK);
    const PRESLocalTypeRO *ro = registration("Point");
    ASSERT_NE(ro, nullptr);
    PRESTypeObjectV2Table *table = &participant->typeObjectV2Table;

    // Identifier 1 depends on 2 and 3, for which no type object is supplied in this test. That
    // keeps the remote record unresolved below.
    Half minimal(hashed(DDS_XTypes_EK_MINIMAL, 1), 2,
                 {hashed(DDS_XTypes_EK_MINIMAL, 2), hashed(DDS_XTypes_EK_MINIMAL, 3)});
    Half complete(hashed(DDS_XTypes_EK_COMPLETE, 1), 1, {hashed(DDS_XTypes_EK_COMPLETE, 2)});
    VRAKWeakReference remoteComplete, remoteMinimal;
    ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(table, &remoteComplete, &remoteMinimal,
                                                                      &complete.value, &minimal.value, worker_),
              1);
    EXPECT_FALSE(resolved(remoteMinimal));
    // Its address merely serves as a distinct manager pointer and is not a real manager. It is
    // static so that the address stays valid when the fixture is torn down after the body has
    // returned.
    static int endpointManager;
    const VRAKWeakReference endpoint = {reinterpret_cast<VRAKWeakReferenceManager *>(&endpointManager), 5, 1};
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *node = nullptr;
    ASSERT_EQ(PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(table, &node, &remoteMinimal, &endpoint, 1,
                                                                             worker_),
              1);
    ASSERT_NE(node, nullptr);
    // The entry joins a local and a remote record, so the teardown meets records that are still
    // referred to from the cache and from a pending endpoint.
    ASSERT_EQ(PRESAssignabilityCache_assertEntry(table, &ro->minimalTypeObjectV2WR, &remoteMinimal, 7, 1, worker_), 1);
    /* Shutdown and deletion release it all (checked by the sanitizers). */
}

TEST_F(LocalTypeTest, AParticipantWithoutTypeObjectsHasNoTypeObjectTables)
{
    // The participant built by the fixture goes first, and the same holder then builds another
    // one. The member participant has to be set anew below, since the old pointer is no longer
    // valid.
    tp->destroy();
    PRESParticipantProperty property = zephc_standin::participantProperty();
    // With both lengths 0 the participant has neither v1 nor v2 type objects, as the missing
    // tables and the missing v2 state show.
    property.typeObjectMaxSerializedLength = 0;
    property.typeObjectMaxDeserializedLength = 0;
    ASSERT_TRUE(tp->build(property));
    participant = tp->p;
    EXPECT_EQ(participant->tables[PRES_PARTICIPANT_TABLE_TYPE_OBJECT].manager, nullptr);
    EXPECT_EQ(participant->tables[PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2].manager, nullptr);
    EXPECT_EQ(participant->typeObjectV2State, nullptr);
    EXPECT_EQ(PRESParticipant_isTypeObjectV2Enabled(participant), 0);
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    // The plug-in does have a type code, so a missing type object is due to the participant's
    // settings. The registration itself must still succeed.
    ASSERT_EQ(registerType(PluginStandIn::plugin(point.tc, "Point"), "Point"), PRES_RETURN_OK);
    EXPECT_FALSE(valid(registration("Point")->typeObjectV1WR));
    EXPECT_FALSE(logtest::logged("could not be registered")) << "no warning without TypeObject v1";
}

} // namespace
