/* The participant record as creation builds it: property defaults, the
 * tables that exist for a property, the pools, the user object, and the
 * clean undoing of every step when an allocation or a table fails. */
#include <gtest/gtest.h>

#include <string>

#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/StringTable.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/concurrency/Semaphore.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "transport/common/VendorId.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using participanttest::buildParticipant;
using participanttest::destroyParticipant;
using participanttest::Environment;

class ParticipantRecord : public workertest::WorkerFixture {
protected:
    Environment env;
    participanttest::TestClock clock;

    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        ASSERT_TRUE(env.open(factory_, worker_));
    }
    void TearDown() override
    {
        env.close(worker_);
        WorkerFixture::TearDown();
    }

    /* Every table, pool and cursor: security with unauthenticated
     * participants, TypeObject v2 endpoints. */
    static PRESParticipantProperty fullProperty()
    {
        PRESParticipantProperty property = zephc_standin::participantProperty();
        property.securityPluginsLoaded = 1;
        property.builtinEndpointsToAdd |= 0x3000u;
        return property;
    }
};

TEST_F(ParticipantRecord, DefaultsAreThoseTheCoreUsesWithoutAPropertyRecord)
{
    const PRESParticipantProperty p = zephc_standin::participantProperty();
    EXPECT_EQ(p.passiveFacade, 0);
    EXPECT_EQ(p.protocolVersion, 0x0205);
    EXPECT_EQ(p.vendorId, MIG_RTPS_VENDOR_OWN);
    EXPECT_EQ(p.remoteParticipantLivelinessCheck, 1);
    EXPECT_EQ(p.remoteParticipantLivelinessCheckPeriod.sec, 100);
    EXPECT_EQ(p.autoenableCreatedEntities, 1);
    EXPECT_EQ(p.localTopicTable.maximal, 1024);
    EXPECT_EQ(p.remoteParticipantTable.maximal, 4096);
    EXPECT_EQ(p.remoteParticipantSecurityTable.initial, 0);
    EXPECT_EQ(p.remoteParticipantSecurityTable.maximal, 12288);
    EXPECT_EQ(p.remoteParticipantSecurityTable.increment, 2);
    EXPECT_EQ(p.participantUserDataMax, 256);
    EXPECT_EQ(p.remoteParticipantPropertyStringMaxLength, 1024);
    EXPECT_EQ(p.transportInfoListMaxLength, 12);
    EXPECT_EQ(p.builtinEndpointsToAdd, 3u);
    EXPECT_EQ(p.defaultUnicastLocators.count, 0);
    EXPECT_EQ(p.defaultUnicastLocators.locators[15].kind, ORX_NETIO_LOCATOR_KIND_INVALID);

    PRESParticipant *participant = PRESParticipant_allocateRecord(nullptr);
    ASSERT_NE(participant, nullptr);
    EXPECT_EQ(memcmp(&participant->property, &p, sizeof(p)), 0) << "no record given: the defaults";
    EXPECT_EQ(participant->self, participant);
    EXPECT_EQ(participant->state, PRES_PARTICIPANT_STATE_CREATED);
    EXPECT_FALSE(PRESParticipant_isEnabled(participant));
    EXPECT_EQ(participant->livelinessTimes[0].sec, 0xFFFFFFFF);
    EXPECT_EQ(participant->livelinessTimes[1].frac, 0xFFFFFFFFu);
    EXPECT_EQ(participant->livelinessTimes[2].sec, 0);
    PRESParticipant_freeRecord(participant);
}

TEST_F(ParticipantRecord, CopyingAPropertyKeepsTheParticipantsOwnBuffers)
{
    PRESParticipant *p = PRESParticipant_allocateRecord(nullptr);
    ASSERT_NE(p, nullptr);
    unsigned char ownData[4] = {1, 2, 3, 4};
    char ownName[] = "mine";
    p->property.userData.buffer = ownData;
    p->property.participantName = ownName;
    p->property.autoenableCreatedEntities = 0;

    PRESParticipantProperty caller = zephc_standin::participantProperty();
    unsigned char theirData[2] = {9, 9};
    char theirName[] = "theirs";
    caller.userData.buffer = theirData;
    caller.participantName = theirName;
    caller.domainId = 7;
    caller.builtinEndpointsToAdd = 0xF003u;
    caller.vendorBuiltinEndpointMask = 0x10u;
    caller.builtinEndpointMask = 0x1u;
    EXPECT_EQ(PRESParticipant_copyProperty(p, &caller), 1);
    EXPECT_EQ(p->property.userData.buffer, ownData);
    EXPECT_EQ(p->property.participantName, ownName);
    EXPECT_EQ(p->property.autoenableCreatedEntities, 0);
    EXPECT_EQ(p->property.domainId, 7);
    EXPECT_EQ(p->property.vendorBuiltinEndpointMask, 0x13u);
    EXPECT_EQ(p->property.builtinEndpointMask, 0xF001u);

    caller.typeObjectMaxSerializedLength = 0;
    EXPECT_EQ(PRESParticipant_copyProperty(p, &caller), 1);
    EXPECT_EQ(p->property.builtinEndpointMask, 0x1u) << "no TypeObjects: the type-lookup bits are not added";
    PRESParticipant_freeRecord(p);
}

TEST_F(ParticipantRecord, TablesExistOnlyWhereThePropertyAsksForThem)
{
    struct Case {
        const char *label;
        int32_t securityLoaded;
        int32_t allowUnauthenticated;
        uint32_t endpointsToAdd;
        int32_t typeObjectSerialized;
        int32_t typeObjectDeserialized;
        bool typeObject, typeObjectV2, security, pending;
    } const cases[] = {
        {"defaults", 0, 0, 3, 1024, 1024, true, false, false, false},
        {"security", 1, 0, 3, 1024, 1024, true, false, true, false},
        {"unauthenticated allowed", 1, 1, 3, 1024, 1024, true, false, true, true},
        {"allowed without plug-ins", 0, 1, 3, 1024, 1024, true, false, false, false},
        {"TypeObject v2 endpoints", 0, 0, 0x3003, 1024, 1024, true, true, false, false},
        {"v2 endpoints, upper bits", 0, 0, 0xC000, 1024, 1024, true, true, false, false},
        {"v2 endpoints, one bit each", 0, 0, 0x5000, 1024, 1024, true, false, false, false},
        {"no TypeObjects", 0, 0, 0x3000, 0, 0, false, false, false, false},
        {"serialized -2 only", 0, 0, 3, -2, 0, false, false, false, false},
        {"deserialized only", 0, 0, 3, 0, 1, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PRESParticipantProperty property = zephc_standin::participantProperty();
        property.securityPluginsLoaded = c.securityLoaded;
        property.builtinEndpointsToAdd = c.endpointsToAdd;
        property.typeObjectMaxSerializedLength = c.typeObjectSerialized;
        property.typeObjectMaxDeserializedLength = c.typeObjectDeserialized;
        const PRESParticipantSecurity security = zephc_standin::securityBlock(c.allowUnauthenticated, 0);
        PRESParticipant *p = buildParticipant(env, &property, &security, &clock.clock, worker_);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->typeObjectCursor != nullptr, c.typeObject);
        EXPECT_EQ(p->typeObjectV2Cursor != nullptr, c.typeObjectV2);
        EXPECT_EQ(p->typeObjectV2TertiaryCursor != nullptr, c.typeObjectV2);
        EXPECT_EQ(p->remoteParticipantSecurityThirdCursor != nullptr, c.security);
        EXPECT_EQ(p->remoteParticipantPendingAuthenticationCursor != nullptr, c.pending);
        EXPECT_EQ(p->tables[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY].manager != nullptr, c.security);
        EXPECT_EQ(p->sampleHashPool != nullptr, c.securityLoaded != 0);
        EXPECT_EQ(p->interceptorStatePool != nullptr, c.securityLoaded != 0);
        for (VRAKCursorPerWorker *always :
             {p->stringCursor, p->localTypeCursor, p->localTopicCursor, p->localTopicSecondCursor,
              p->flowControllerCursor, p->contentFilteredTopicCursor, p->contentFilterTypeCursor,
              p->contentFilteredGroupCursor, p->topicTypeCursor, p->topicTypeSecondCursor, p->remoteParticipantCursor,
              p->remoteParticipantSecondCursor, p->ignoredEntityCursor, p->ignoredLocatorCursor,
              p->topicSemaphoreCursor, p->locatorRemoteParticipantCursor}) {
            EXPECT_NE(always, nullptr);
        }
        VRAKWeakReference found;
        for (int32_t t = 0; t < PRES_PARTICIPANT_TABLE_COUNT; ++t) {
            const bool exists = p->tables[t].manager != nullptr;
            EXPECT_EQ(VRAKDatabase_findTable(env.database, &found, PRES_PARTICIPANT_TABLE_NAMES[t], worker_) == 1,
                      exists)
                << PRES_PARTICIPANT_TABLE_NAMES[t];
        }
        destroyParticipant(env, p, worker_);
        for (int32_t t = 0; t < PRES_PARTICIPANT_TABLE_COUNT; ++t) {
            EXPECT_EQ(VRAKDatabase_findTable(env.database, &found, PRES_PARTICIPANT_TABLE_NAMES[t], worker_), 0)
                << PRES_PARTICIPANT_TABLE_NAMES[t] << " left behind";
        }
    }
}

TEST_F(ParticipantRecord, PoolsFollowTheirSizesAndGrowth)
{
    PRESParticipantProperty property = fullProperty();
    property.topicDataMax = 0;
    property.remoteParticipantPropertyListMaxLength = 2;
    property.remoteParticipantPropertyStringMaxLength = 100;
    PRESParticipant *p = buildParticipant(env, &property, nullptr, &clock.clock, worker_);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->localTopicTopicDataPool, nullptr) << "no topic data";
    ASSERT_NE(p->remoteParticipantUserDataPool, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(p->remoteParticipantUserDataPool), 257);
    const VRAKFastBufferPoolProperty *growth = VRAKFastBufferPool_getProperty(p->remoteParticipantUserDataPool);
    EXPECT_EQ(growth->growth.initial, 9) << "the remote participant table's, plus one";
    EXPECT_EQ(growth->growth.maximal, 4097);
    ASSERT_NE(p->remoteParticipantPropertyListPool, nullptr);
    EXPECT_GE(VRAKFastBufferPool_getBufferSize(p->remoteParticipantPropertyListPool),
              (int32_t)(2 * sizeof(PRESProperty) + 100));
    ASSERT_NE(p->remoteParticipantTransportInfoPool, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getProperty(p->remoteParticipantTransportInfoPool)->growth.maximal, -1);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(p->remoteParticipantNamePool), 256);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(p->contentFilterPropertyPool), 256);
    destroyParticipant(env, p, worker_);
}

TEST_F(ParticipantRecord, UserObjectFollowsTheFixedRecordAtItsAlignment)
{
    struct Case {
        int32_t size, alignment;
        bool built;
        int32_t offsetAlignment; /* 0: no user object */
    } const cases[] = {
        {0, 0, true, 0},    {10, 16, true, 16}, {10, 4, true, 8},          {1, 64, true, 64},
        {10, -1, false, 0}, {-1, 8, false, 0},  {0x7FFFFFF0, 8, false, 0}, {8, 24, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.alignment));
        logtest::clearCaptured();
        PRESParticipantProperty property = zephc_standin::participantProperty();
        property.participantUserObjectSize = c.size;
        property.participantUserObjectAlignment = c.alignment;
        PRESParticipant *p = PRESParticipant_allocateRecord(&property);
        EXPECT_EQ(p != nullptr, c.built);
        if (p == nullptr) {
            EXPECT_TRUE(logtest::logged("participantTotalSize")) << logtest::allLogged();
            continue;
        }
        if (c.offsetAlignment == 0) {
            EXPECT_EQ(p->userObject, nullptr);
        } else {
            const size_t a = (size_t)c.offsetAlignment;
            const size_t rounded = (sizeof(PRESParticipant) + a - 1) / a * a;
            EXPECT_EQ(static_cast<char *>(p->userObject), reinterpret_cast<char *>(p) + rounded);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p->userObject) % a, 0u);
            memset(p->userObject, 0xAB, (size_t)c.size); /* inside the allocation (ASan) */
        }
        PRESParticipant_freeRecord(p);
    }
}

TEST_F(ParticipantRecord, ABadEntityUserObjectFailsTableCreationWithNothingLeft)
{
    struct Case {
        const char *name;
        int32_t PRESParticipantProperty::*size;
        int32_t PRESParticipantProperty::*alignment;
    } const cases[] = {
        {"topicTotalSize", &PRESParticipantProperty::topicUserObjectSize,
         &PRESParticipantProperty::topicUserObjectAlignment},
        {"flowControllerTotalSize", &PRESParticipantProperty::flowControllerUserObjectSize,
         &PRESParticipantProperty::flowControllerUserObjectAlignment},
        {"topicTotalSize", &PRESParticipantProperty::contentFilteredTopicUserObjectSize,
         &PRESParticipantProperty::contentFilteredTopicUserObjectAlignment},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESParticipantProperty property = fullProperty();
        property.*c.alignment = -1;
        property.*c.size = 4;
        EXPECT_EQ(buildParticipant(env, &property, nullptr, &clock.clock, worker_), nullptr);
        EXPECT_TRUE(logtest::logged(c.name)) << logtest::allLogged();
        env.cleanup(worker_);
        VRAKWeakReference found;
        EXPECT_EQ(VRAKDatabase_findTable(env.database, &found, "string", worker_), 0) << "tables made are removed";
    }
    PRESParticipantProperty property = fullProperty();
    property.topicUserObjectSize = 24;
    property.topicUserObjectAlignment = 32;
    PRESParticipant *p = buildParticipant(env, &property, nullptr, &clock.clock, worker_);
    ASSERT_NE(p, nullptr) << "a valid user object is added to the read-write area";
    destroyParticipant(env, p, worker_);
}

TEST_F(ParticipantRecord, EveryFailedAllocationLeavesNothingBehind)
{
    const PRESParticipantProperty property = fullProperty();
    const PRESParticipantSecurity security = zephc_standin::securityBlock(1, 0);
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESParticipant *p = buildParticipant(env, &property, &security, &clock.clock, worker_);
        if (p == nullptr) {
            env.cleanup(worker_);
            return false;
        }
        VRAKWeakReference ref;
        PRESReturnCode_t reason;
        const bool used = PRESParticipant_addStringWeakReference(p, &reason, &ref, "Name", worker_) == 1;
        destroyParticipant(env, p, worker_);
        return used;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 40) << "tables, cursors and pools all allocate";
}

TEST_F(ParticipantRecord, EveryFailedTableCreationLeavesNothingBehind)
{
    /* A table property whose initial count is negative fails the first
     * table that grows by it; the tables made before it are removed. */
    using Slot = PRESParticipantTableProperty PRESParticipantProperty::*;
    struct Case {
        Slot slot;
        const char *table;
    } const cases[] = {
        {&PRESParticipantProperty::stringTable, "string"},
        {&PRESParticipantProperty::typeObjectTable, "typeObject"},
        {&PRESParticipantProperty::localTypeTable, "localType"},
        {&PRESParticipantProperty::localTopicTable, "localTopic"},
        {&PRESParticipantProperty::flowControllerTable, "flowController"},
        {&PRESParticipantProperty::contentFilteredTopicTable, "contentFilteredTopic"},
        {&PRESParticipantProperty::contentFilterTypeTable, "contentFilterType"},
        {&PRESParticipantProperty::topicTypeTable, "topicType"},
        {&PRESParticipantProperty::remoteParticipantSecurityTable, "remoteParticipantSecurity"},
        {&PRESParticipantProperty::remoteParticipantTable, "remoteParticipant"},
        {&PRESParticipantProperty::ignoredEntityTable, "ignoredEntity"},
        {&PRESParticipantProperty::ignoredLocatorTable, "ignoredLocator"},
    };
    const PRESParticipantSecurity security = zephc_standin::securityBlock(1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        PRESParticipantProperty property = fullProperty();
        (property.*c.slot).initial = -1;
        logtest::clearCaptured();
        EXPECT_EQ(buildParticipant(env, &property, &security, &clock.clock, worker_), nullptr);
        EXPECT_TRUE(logtest::logged(std::string("!create table ") + c.table) ||
                    logtest::logged(std::string(" ") + c.table))
            << logtest::allLogged();
        env.cleanup(worker_);
        VRAKWeakReference found;
        for (int32_t t = 0; t < PRES_PARTICIPANT_TABLE_COUNT; ++t) {
            EXPECT_EQ(VRAKDatabase_findTable(env.database, &found, PRES_PARTICIPANT_TABLE_NAMES[t], worker_), 0)
                << PRES_PARTICIPANT_TABLE_NAMES[t] << " left behind";
        }
    }
}

TEST_F(ParticipantRecord, RemovingTheTablesDeletesTheTypeObjectsOfTheirRecords)
{
    /* A first participant leaves the worker's lazily made state in place. */
    destroyParticipant(env, buildParticipant(env, nullptr, nullptr, &clock.clock, worker_), worker_);
    const VRAKFastBufferPoolGrowthProperty growth = {1, -1, -1};
    ORXCdrTypeObjectFactory *factory = ORXCdrTypeObjectFactory_new(1024, 1024, 1024, 1024, &growth);
    ASSERT_NE(factory, nullptr);
    const int64_t before = allocwalk::countedBlocks();
    PRESParticipant *p = buildParticipant(env, nullptr, nullptr, &clock.clock, worker_, factory);
    ASSERT_NE(p, nullptr);
    ORXCdrTypeObject *typeObject = ORXCdrTypeObjectFactory_createTypeObjectBuffer(p->typeObjectFactory, 64, 1);
    ASSERT_NE(typeObject, nullptr);
    VRAKCursor *cursor = PRESParticipant_startCursor(p->typeObjectCursor, "typeObject", 1, "test", worker_);
    ASSERT_NE(cursor, nullptr);
    const uint8_t key[16] = {1, 2, 3};
    int32_t existed = 0;
    void *rw =
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, nullptr, key, &typeObject, env.topicEa);
    ASSERT_NE(rw, nullptr);
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    destroyParticipant(env, p, worker_); /* the record's TypeObject goes with the table */
    EXPECT_EQ(allocwalk::countedBlocks(), before) << "the TypeObject was deleted with its record";
    ORXCdrTypeObjectFactory_delete(factory);
}

TEST_F(ParticipantRecord, TopicSemaphoresAreMadePerWorkerAndStartUnavailable)
{
    PRESParticipant *p = buildParticipant(env, nullptr, nullptr, &clock.clock, worker_);
    ASSERT_NE(p, nullptr);
    ORXOsapiSemaphore *semaphore =
        static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(worker_, p->topicSemaphorePerWorker));
    ASSERT_NE(semaphore, nullptr);
    EXPECT_NE(ORXOsapiSemaphore_tryTake(semaphore), ORX_OSAPI_SEMAPHORE_STATUS_OK) << "created unavailable";
    EXPECT_EQ(ORXOsapiSemaphore_give(semaphore), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    EXPECT_EQ(ORXOsapiSemaphore_tryTake(semaphore), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    destroyParticipant(env, p, worker_);
}

} // namespace
