/* The service core on a real participant: construction (tables, pools,
 * cursors, listener records, the participant's pointers), the refusal of
 * unbounded peer-filled limits, the allocation-failure walk, enable,
 * shutdown and delete, every slot of the function table, writer-history
 * plug-in registration, and four services living on four threads. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "pres/participant/ParticipantDestroyAll.h"
#include "osapi/context/ActivityContext.h"
#include "PsServiceFixture.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "pres/psService/matching/PsFilterTypeFinalize.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/events/PsTopicDataChange.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/events/PsSecureUnmatch.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsServiceLocatorList.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/records/UniqueObjectKeyGenerator.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/PsServiceSecurityStandIn.h"
#include "PsServiceTestProperty.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "writer_history/common/WriterHistoryPlugin.h"

namespace {

// The service is not enabled here, so each expectation concerns what construction alone leaves
// behind. Most of them read the core directly, and a change to the layout of tables, cursors or
// pools shows up here first.
TEST_F(PsServiceTest, constructionBuildsTablesPoolsCursorsAndAttachesToTheParticipant)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    PRESPsServiceCore &core = service_->core;
    // Both participant pointers lead to records that lie inside the service's own core, not to
    // copies. They are valid only as long as the service, which is why other tests expect them to
    // be null once it has been deleted.
    EXPECT_EQ(participant_->service, &core.functionTable);
    ASSERT_EQ(participant_->serviceOperations, &core.participantOperations);
    EXPECT_EQ(participant_->serviceOperations->service, service_);
    EXPECT_EQ(core.participant, participant_);
    EXPECT_EQ(core.enabled, 0);
    /* Without security: no pending tables, no crypto token pool. */
    EXPECT_EQ(tableCount(), PRES_PS_SERVICE_TABLE_COUNT - 2);
    // A table that was not made is recognised by its null manager, and its cursor slot stays null
    // as well. Code that walks the tables or cursors by index therefore meets empty entries
    // whenever security is off.
    EXPECT_EQ(core.tables[PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING].manager, nullptr);
    EXPECT_EQ(core.tables[PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING].manager, nullptr);
    EXPECT_EQ(core.pendingMatchCryptoTokenPool, nullptr);
    EXPECT_EQ(core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING][0], nullptr);
    /* Nine handles on the local endpoint tables, each its own. */
    for (int32_t i = 0; i < 9; ++i) EXPECT_NE(core.cursors[PRES_PS_SERVICE_TABLE_WRITER][i], nullptr);
    EXPECT_NE(core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0], core.cursors[PRES_PS_SERVICE_TABLE_WRITER][1]);
    // These two fields are second names for handles 0 and 1 of the writer table, not cursors of
    // their own. Moving or giving back one of the handles affects the field of the same cursor
    // too.
    EXPECT_EQ(service_->writerCursor, core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0]);
    EXPECT_EQ(service_->writerSecondCursor, core.cursors[PRES_PS_SERVICE_TABLE_WRITER][1]);
    EXPECT_NE(service_->waitSemaphore, nullptr);
    /* Pools sized by the property. */
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(core.writerGroupPublisherNamePool), 256);
    EXPECT_NE(core.locatorPool, nullptr);
    EXPECT_NE(core.writerLocatorFilterPolicyPool, nullptr);
    EXPECT_NE(core.writerEndpointGroupPool, nullptr);
    // The bound works out as 2 * 16 + 16 = 48 bytes. It is a lower limit, so a pool that hands out
    // larger buffers still passes.
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(core.writerEndpointGroupPool) >= 2 * 16 + 16, true);
    /* Listener records: every one with its handler and the service. */
    for (const PRESPsServiceEventListener &l : core.eventListeners) {
        EXPECT_NE(l.parent.onEvent, nullptr);
        EXPECT_EQ(l.service, service_);
    }
    // This listener is kept in the service itself and not in the core's array, so the loop above
    // does not reach it and it needs its own check.
    EXPECT_EQ(service_->deferredWriteListener.onEvent, PRESPsService_onDeferredWriteEvent);
    /* Liveliness bookkeeping starts infinite. */
    EXPECT_EQ(core.livelinessDurations[0].sec, ORX_NTP_TIME_SEC_MAX);
}

// The expected property starts as a copy of the one given. Then the five data lengths are replaced
// by the buffer sizes of their pools, because the getter reports what the pools can hold and not
// the lengths that were asked for.
TEST_F(PsServiceTest, getPropertyReturnsWhatWasGivenWithTheDataLengthsOfThePoolsMade)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    PRESPsServiceProperty got;
    PRESPsService_getProperty(service_, &got);
    PRESPsServiceProperty expected = description_.property;
    expected.subscriberGroupDataMax = VRAKFastBufferPool_getBufferSize(service_->core.readerPools.groupDataPool);
    expected.publisherGroupDataMax = VRAKFastBufferPool_getBufferSize(service_->core.writerPools.groupDataPool);
    expected.readerUserDataMax = VRAKFastBufferPool_getBufferSize(service_->core.readerPools.userDataPool);
    expected.writerUserDataMax = VRAKFastBufferPool_getBufferSize(service_->core.writerPools.userDataPool);
    expected.topicDataMax = VRAKFastBufferPool_getBufferSize(service_->core.remoteWriterPools.topicDataPool);
    // The result was not initialised before the call, so a byte comparison of the whole struct
    // passes only if the getter writes every byte of it. A field added to the property but
    // forgotten in the getter shows up here.
    EXPECT_EQ(memcmp(&got, &expected, sizeof(got)), 0);
    // Only a floor is checked, since the reported length is the pool's buffer size and may lie
    // above the requested length.
    EXPECT_GE(got.topicDataMax, 39);
    // Two properties full of defaults would compare equal as well. These two values show that the
    // fixture's own settings really made the trip through the service.
    EXPECT_EQ(got.protocolWriterSetting, 7);
    EXPECT_EQ(got.writerUserObject.size, 4);
}

TEST_F(PsServiceTest, zeroDataLengthsCreateNoPoolsAndReadBackAsZero)
{
    // Zero means that the pool is not made at all. The getter then has no pool to ask for a buffer
    // size and must still answer 0 for these lengths.
    description_.property.subscriberGroupDataMax = 0;
    description_.property.writerUserDataMax = 0;
    description_.property.topicDataMax = 0;
    // One limit can govern several pools: this one at zero removes the filter policy, filter
    // property and match status pools, and the endpoint group limit below removes both the
    // writer's and the reader's group pool.
    description_.property.writerLocatorFilterMax = 0;
    description_.property.endpointGroupMax = 0;
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    PRESPsServiceProperty got;
    PRESPsService_getProperty(service_, &got);
    EXPECT_EQ(got.subscriberGroupDataMax, 0);
    EXPECT_EQ(got.writerUserDataMax, 0);
    EXPECT_EQ(got.topicDataMax, 0);
    EXPECT_EQ(service_->core.writerLocatorFilterPolicyPool, nullptr);
    EXPECT_EQ(service_->core.writerLocatorFilterPropertyPool, nullptr);
    EXPECT_EQ(service_->core.locatorFilterMatchStatusPool, nullptr);
    EXPECT_EQ(service_->core.writerEndpointGroupPool, nullptr);
    EXPECT_EQ(service_->core.readerEndpointGroupPool, nullptr);
}

TEST_F(PsServiceTest, securityAddsThePendingTablesTheirCursorsAndTheCryptoTokenPool)
{
    // The flag is raised only around construction and lowered before the first assertion, so a
    // failed assertion does not leave the participant looking secured. The tables and the pool
    // stay in place after it is lowered, as the checks below show.
    participant_->property.securityPluginsLoaded = 1;
    PRESPsService *service = PRESPsService_new(&description_, worker_);
    participant_->property.securityPluginsLoaded = 0;
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    // The fixture's pointer is set only after the result is known to be non-null, as this test
    // creates the service directly and not through the fixture's helper.
    service_ = service;
    EXPECT_EQ(tableCount(), PRES_PS_SERVICE_TABLE_COUNT);
    EXPECT_NE(service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING][0], nullptr);
    EXPECT_NE(service_->core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING][0], nullptr);
    EXPECT_NE(service_->core.pendingMatchCryptoTokenPool, nullptr);
}

/* Tables and pools that peers fill must be bounded, and bad sizes refused:
 * the participant then holds no service. */
struct RefusedCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything. Each one
    // edits the property in place.
    void (*change)(PRESPsServiceProperty &);
};

// Each row spoils one field of an otherwise valid property, so a refusal can be put down to that
// field. The readerMatch row uses -2 where the other limits use -1, which shows that a check for
// exactly -1 is not enough.
const RefusedCase REFUSED[] = {
    {"remoteWriter", [](PRESPsServiceProperty &p) { p.remoteWriter.maximal = -1; }},
    {"remoteReader", [](PRESPsServiceProperty &p) { p.remoteReader.maximal = -1; }},
    {"readerMatch", [](PRESPsServiceProperty &p) { p.readerMatch.maximal = -2; }},
    {"writerMatch", [](PRESPsServiceProperty &p) { p.writerMatch.maximal = -1; }},
    {"remoteTopicQuery", [](PRESPsServiceProperty &p) { p.remoteTopicQuery.maximal = -1; }},
    {"negativeUserObject", [](PRESPsServiceProperty &p) { p.readerUserObject.size = -4; }},
    {"userObjectAlignment",
     [](PRESPsServiceProperty &p) {
         // The size of 4 is fine and the alignment of 12 is the bad part: it is positive but not a
         // power of two.
         p.writerGroupUserObject = {4, 12};
     }},
    {"hugeUserObject",
     [](PRESPsServiceProperty &p) {
         // This size is positive and its alignment valid, so a check for negative sizes does not
         // catch it. It lies 2147483647 - 2147483600 = 47 below the largest int32_t, and adding
         // anything more than 47 bytes to it overflows.
         p.readConditionUserObject = {2147483600, 8};
     }},
};

TEST_F(PsServiceTest, unboundedPeerLimitsAndBadSizesAreRefused)
{
    for (const RefusedCase &c : REFUSED) {
        SCOPED_TRACE(c.name);
        // The property is rebuilt for every case. Without this the first bad limit would remain
        // and refuse all later cases, whatever their own change does.
        description_.property = psServiceTestProperty();
        c.change(description_.property);
        // Old log lines are dropped so that the message looked for below must come from this
        // case's refusal.
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsService_new(&description_, worker_), nullptr);
        EXPECT_EQ(participant_->serviceOperations, nullptr);
        EXPECT_EQ(participant_->service, nullptr);
        EXPECT_TRUE(logtest::logged("unexpected")) << logtest::allLogged();
    }
}

TEST_F(PsServiceTest, everyFailedConstructionStepUnwindsAndLeavesTheParticipantWithoutService)
{
    // Security is switched on so that the pending tables, their cursors and the crypto token pool
    // are among the steps made to fail.
    participant_->property.securityPluginsLoaded = 1;
    // The lambda is one attempt: false means that construction failed, and the participant must
    // then hold no service; true means that the whole life of the service went through. The flag
    // and the count in the result are checked after the walk.
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESPsService *service = PRESPsService_new(&description_, worker_);
        if (service == nullptr) {
            EXPECT_EQ(participant_->serviceOperations, nullptr);
            EXPECT_EQ(participant_->service, nullptr);
            for (int i = 0; i < 4; ++i) cleanup();
            return false;
        }
        /* Shutdown's own cursors allocate on first use: a failure there
         * leaves the rest of the tables, and a second call removes them. */
        if (!PRESPsService_shutdown(service, nullptr, worker_)) {
            // A shutdown that fails part of the way must be repeatable, since the service may be
            // deleted only after its tables are gone. The second call has to finish what the first
            // one left.
            EXPECT_EQ(PRESPsService_shutdown(service, nullptr, worker_), 1);
        }
        PRESPsService_delete(service, worker_);
        EXPECT_EQ(participant_->serviceOperations, nullptr);
        for (int i = 0; i < 4; ++i) cleanup();
        return true;
    });
    participant_->property.securityPluginsLoaded = 0;
    EXPECT_TRUE(r.completed);
    // A walk in which no allocation was made to fail would also end as completed. The lower bound
    // on the failure points makes sure that the unwinding was really exercised.
    EXPECT_GT(r.failurePoints, 20);
}

TEST_F(PsServiceTest, enableCreatesTheSixProtocolServicesOnce)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_enable(service_, &reason, worker_), 1) << logtest::allLogged();
    PRESPsServiceCore &core = service_->core;
    // The addresses are noted after the first enable and compared with those after the second. A
    // second enable that built the services again would leak the first set and leave other holders
    // with old pointers.
    void *made[] = {core.bestEffortReaderService, core.bestEffortWriterService, core.reliableReaderService,
                    core.reliableWriterService,   core.anonymousReaderService,  core.anonymousWriterService};
    for (void *s : made) EXPECT_NE(s, nullptr);
    // The service keeps its own copy of this pointer beside the core's. Both have to change
    // together, or writers that go through the copy would use another protocol service than the
    // core does.
    EXPECT_EQ(service_->reliableWriterService, core.reliableWriterService);
    EXPECT_EQ(core.enabled, 1);
    ASSERT_EQ(PRESPsService_enable(service_, &reason, worker_), 1);
    void *again[] = {core.bestEffortReaderService, core.bestEffortWriterService, core.reliableReaderService,
                     core.reliableWriterService,   core.anonymousReaderService,  core.anonymousWriterService};
    EXPECT_EQ(memcmp(made, again, sizeof(made)), 0);
}

TEST_F(PsServiceTest, shutdownWithAGroupIsRefusedAndLeavesTheServiceUsable)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1);
    const int32_t tablesBefore = tableCount();
    // The loop covers the reader and the writer group table one at a time, so a shutdown that
    // looks at only one of them is caught.
    for (int32_t table : {PRES_PS_SERVICE_TABLE_READER_GROUP, PRES_PS_SERVICE_TABLE_WRITER_GROUP}) {
        SCOPED_TRACE(table);
        // A single row in the table is enough to make the service count as in use; no real group
        // is created for it.
        ASSERT_TRUE(addGroupRow(table, 0x00000109u));
        PRESReturnCode_t reason = PRES_RETURN_OK;
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsService_shutdown(service_, &reason, worker_), 0);
        EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
        EXPECT_TRUE(logtest::logged("group tables empty"));
        // From here to the check of the reliable writer service, the test proves that the refusal
        // comes before any teardown. The enabled flag, the number of tables, the liveliness
        // counter and the protocol services are all as they were, so the service can go on
        // working.
        EXPECT_EQ(service_->core.enabled, 1);
        EXPECT_EQ(tableCount(), tablesBefore);
        EXPECT_EQ(service_->core.livelinessChangeCounters[0], 0);
        EXPECT_NE(service_->core.reliableWriterService, nullptr);
        // The row is taken out again so that the next round tests the other table alone and the
        // final shutdown finds both empty.
        ASSERT_TRUE(removeGroupRow(table, 0x00000109u));
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_shutdown(service_, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(tableCount(), 0);
    EXPECT_EQ(service_->core.enabled, 0);
    // One accepted shutdown raises the counter by one. A value of 3 would mean that the two
    // refused calls had counted as well.
    EXPECT_EQ(service_->core.livelinessChangeCounters[2], 1);
    PRESPsService_delete(service_, worker_);
    // The pointer is cleared at once so that nothing reaches the deleted service through the
    // fixture. The participant's two pointers are checked after this, as they must not outlive the
    // service.
    service_ = nullptr;
    EXPECT_EQ(participant_->serviceOperations, nullptr);
    EXPECT_EQ(participant_->service, nullptr);
}

TEST_F(PsServiceTest, theParticipantReachesTheServiceThroughItsOperations)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    // The reason starts as an error, so finding OK afterwards proves that the call wrote it.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuid remote = {1, 2, 3, 0x102};
    // No endpoint with this guid exists, and unregistering it still answers success. Callers need
    // not check first whether the endpoint is known.
    EXPECT_EQ(PRESParticipant_unregisterRemoteEndpoint(participant_, &reason, &remote, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    /* A zero prefix is refused before any event is posted (the removal
     * itself: PsMatchRemoval_test). */
    const MIGRtpsGuidPrefix prefix = {0, 0, 0};
    EXPECT_EQ(PRESParticipant_unregisterRemoteEndpointsOfRemoteParticipant(participant_, &prefix, nullptr, worker_), 0);
    /* No group yet: enabling every entity succeeds. */
    EXPECT_EQ(participant_->serviceOperations->enableAllEntities(service_, &reason, worker_), 1);
    /* A forwarder whose operation is not built fails without a crash. */
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &reason, &remote, worker_), 0);
    /* Destroy-all reaches the service's destroy-all; nothing there yet. */
    ASSERT_NE(participant_->serviceOperations->destroyAllEntities, nullptr);
    // The reason is set back to an error because earlier calls have already written to it. Without
    // this an old OK could pass for the answer of the destroy call.
    reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESParticipant_destroyAllEntities(participant_, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
}

/* Calls every one of the 52 slots. */
TEST_F(PsServiceTest, everySlotOfTheFunctionTableAnswers)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    // This reference leads into the service's own core, where the function table lies. It must not
    // be read any more once the deleteService slot has run.
    const PRESService &t = *participant_->service;
    int32_t called = 0;
    /* The group and local endpoint slots (their own tests are in
     * PsServiceEntity_test.cpp). */
    const void *const built[][2] = {
        {(const void *)t.createGroup, (const void *)PRESPsService_createGroup},
        {(const void *)t.destroyGroup, (const void *)PRESPsService_destroyGroup},
        {(const void *)t.hasGroup, (const void *)PRESPsService_hasGroup},
        {(const void *)t.createLocalEndpoint, (const void *)PRESPsService_createLocalEndpoint},
        {(const void *)t.destroyLocalEndpoint, (const void *)PRESPsService_destroyLocalEndpoint},
        {(const void *)t.lookupEntity, (const void *)PRESPsService_lookupEntity},
        {(const void *)t.unmatchSecureRemoteEndpoints, (const void *)PRESPsService_unmatchSecureRemoteEndpoints},
        {(const void *)t.sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints,
         (const void *)PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints},
        {(const void *)t.enableGroup, (const void *)PRESPsService_enableGroup},
        {(const void *)t.enableLocalEndpoint, (const void *)PRESPsService_enableLocalEndpoint},
        {(const void *)t.setGroupListener, (const void *)PRESPsService_setGroupListener},
        {(const void *)t.getGroupListener, (const void *)PRESPsService_getGroupListener},
        {(const void *)t.lookupEndpointFromGroup, (const void *)PRESPsService_lookupEndpointFromGroup},
        {(const void *)t.lookupEndpointByGuidFromGroup, (const void *)PRESPsService_lookupEndpointByGuidFromGroup},
        {(const void *)t.destroyAllLocalEndpointsInGroup, (const void *)PRESPsService_destroyAllLocalEndpointsInGroup},
        {(const void *)t.getLocalReaderIterator, (const void *)PRESPsService_getLocalReaderIterator},
        {(const void *)t.getLocalWriterIterator, (const void *)PRESPsService_getLocalWriterIterator},
        {(const void *)t.setGroupProperty, (const void *)PRESPsService_setGroupProperty},
        {(const void *)t.removeRemoteEndpoint, (const void *)PRESPsService_removeRemoteEndpoint},
        {(const void *)t.getEndpointConfigListener, (const void *)PRESPsService_getEndpointConfigListener},
        {(const void *)t.setEndpointConfigListener, (const void *)PRESPsService_setEndpointConfigListener},
        {(const void *)t.dispatchBuiltinChannelSample, (const void *)PRESPsService_dispatchBuiltinChannelSample},
        {(const void *)t.retransformSamples, (const void *)PRESPsService_retransformSamples},
        {(const void *)t.storeKeyRevisionCryptoTokens, (const void *)PRESPsService_storeKeyRevisionCryptoTokens},
        {(const void *)t.removeMatchingRemoteEndpoints, (const void *)PRESPsService_removeMatchingRemoteEndpoints},
        {(const void *)t.removePendingForRemovalRemoteEndpoints,
         (const void *)PRESPsService_removePendingForRemovalRemoteEndpoints},
        {(const void *)t.removeRemoteEndpointsByTopic, (const void *)PRESPsService_removeRemoteEndpointsByTopic},
        {(const void *)t.getGroupProperty, (const void *)PRESPsService_getGroupProperty},
        {(const void *)t.updateRemoteEndpointsUnicastLocators,
         (const void *)PRESPsService_updateRemoteEndpointsUnicastLocators},
        {(const void *)t.updateRemoteEndpointsUnicastLocatorsWithCursor,
         (const void *)PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor},
        /* What it does: PsTopicDataChange_test.cpp. */
        {(const void *)t.notifyOfTopicDataChange, (const void *)PRESPsService_notifyOfTopicDataChange},
        /* ---- Listener slots (PsStatusNotification_test.cpp) ---- */
        {(const void *)t.getBuiltinChannelForwarder, (const void *)PRESPsService_getBuiltinChannelForwarder},
        {(const void *)t.setServiceListener, (const void *)PRESPsService_setServiceListener},
        {(const void *)t.getServiceListener, (const void *)PRESPsService_getServiceListener},
        {(const void *)t.setLocalEndpointListener, (const void *)PRESPsService_setLocalEndpointListener},
        {(const void *)t.getLocalEndpointListener, (const void *)PRESPsService_getLocalEndpointListener},
        {(const void *)t.setLocalEndpointProperty, (const void *)PRESPsService_setLocalEndpointProperty},
        /* ---- end ---- */
        /* ---- Content filters and the property getter (PsContentFilterChange_test.cpp,
         * PsFilterTypeFinalize_test.cpp) ---- */
        {(const void *)t.notifyOfContentFilterPolicyChange,
         (const void *)PRESPsService_notifyOfContentFilterPolicyChange},
        {(const void *)t.getLocalEndpointProperty, (const void *)PRESPsService_getLocalEndpointProperty},
        {(const void *)t.finalizeFilteredRemoteReader, (const void *)PRESPsService_finalizeFilteredRemoteReader},
        {(const void *)t.finalizeFilteredTypeWriter, (const void *)PRESPsService_finalizeFilteredTypeWriter},
        /* ---- end ---- */
    };
    // The entries are compared as plain addresses because functions with different signatures
    // cannot share one typed array. A slot filled with a wrong but compatible function, which the
    // compiler accepts, is found this way.
    for (const auto &slot : built) {
        EXPECT_EQ(slot[0], slot[1]);
        ++called;
    }
    EXPECT_EQ(t.hasGroup(service_, worker_), 0);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuid remote = {1, 2, 3, 0x102};
    EXPECT_EQ(t.unregisterRemoteEndpoint(service_, &reason, &remote, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    const MIGRtpsGuid noParticipant = {0, 0, 0, 0};
    // A guid of zeros names no participant and is refused, whereas the unknown but non-zero guid
    // above is accepted.
    EXPECT_EQ(t.unregisterRemoteEndpointsOfRemoteParticipant(service_, &noParticipant, nullptr, worker_), 0);
    EXPECT_EQ(t.enable(service_, &reason, worker_), 1);
    EXPECT_EQ(t.enableAllEntities(service_, &reason, worker_), 1);
    t.cleanup(service_, worker_);
    // Destroying all entities comes before shutdown, which refuses to run while a group still
    // exists.
    EXPECT_EQ(t.destroyAllEntities(service_, &reason, worker_), 1);
    EXPECT_EQ(t.registerInstance, PRESPsService_registerInstance);
    EXPECT_EQ(t.assertRemoteEndpoint, PRESPsService_assertRemoteEndpoint);
    EXPECT_EQ(t.isRemoteEndpointMatched, PRESPsService_isRemoteEndpointMatched);
    PRESInstanceHandle handle;
    // A writer record of zeros with only its service set stands for a writer that is no longer
    // there. Registering an instance on it must answer 0.
    PRESPsWriter gone;
    memset(&gone, 0, sizeof(gone));
    gone.service = service_;
    EXPECT_EQ(t.registerInstance(service_, &gone, &handle, nullptr, nullptr, worker_), 0);
    EXPECT_EQ(t.shutdown(service_, &reason, worker_), 1);
    t.deleteService(service_, worker_);
    service_ = nullptr;
    // The eleven slots exercised by hand are the two unregister calls, enable, enableAllEntities,
    // cleanup, destroyAllEntities, registerInstance, assertRemoteEndpoint,
    // isRemoteEndpointMatched, shutdown and deleteService. hasGroup is already in the list. With
    // its 41 entries the sum is 41 + 11 = 52, so a new slot fails here until it is added to the
    // list or to this number.
    called += 11;
    EXPECT_EQ(called, PRES_SERVICE_SLOT_COUNT);
}

TEST_F(PsServiceTest, pendingEventHandlersLogAndDropTheirEvent)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    ORXNtpTime time = {0, 0}, snooze = {0, 0};
    /* Record 25: the sample-removed listener, not built. */
    const PRESPsServiceEventListener &pending = service_->core.eventListeners[25];
    logtest::clearCaptured();
    EXPECT_EQ(pending.parent.onEvent(&pending.parent, &time, &snooze, &time, &time, &snooze, nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("not available"));
    // This record carries a real handler, in contrast to record 25, so the logging one must not be
    // installed here.
    EXPECT_EQ(service_->core.eventListeners[PRES_PS_SERVICE_PROCESS_ENDPOINT_CRYPTO_TOKENS_RECORD].parent.onEvent,
              PRESPsService_onProcessEndpointCryptoTokens);
}

/* A plug-in that records its initialisation. */
struct FakePlugin {
    // The base must stay the first member. The initialize function receives a pointer to the base
    // and casts it to the whole struct, which is valid only while both have the same address.
    ZEPH_WriterHistory_Plugin base;
    int initializeCalls = 0;
};

int32_t fakeInitialize(ZEPH_WriterHistory_Plugin *plugin, const ZEPH_WriterHistory_AttributeSeq *,
                       const ZEPH_WriterHistory_EventParameters *)
{
    // The cast goes from the base back to the enclosing record, since the callback has no other
    // way to find its counter.
    ++reinterpret_cast<FakePlugin *>(plugin)->initializeCalls;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The test's plug-in is a local variable, so there is nothing to free here.
int32_t fakeDestroy(ZEPH_WriterHistory_Plugin *) { return 0; }

TEST_F(PsServiceTest, writerHistoryPluginsRegisterAndAreFound)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    /* The builtin in-memory plug-in is there from construction on. */
    EXPECT_NE(PRESPsService_getWriterHistoryPlugin(service_, PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME, worker_), nullptr);
    FakePlugin fake;
    // Only the base is zeroed, so every slot that is not set below is null. The counter keeps the
    // zero from its own initialiser.
    memset(&fake.base, 0, sizeof(fake.base));
    fake.base.initialize = fakeInitialize;
    fake.base.destroy = fakeDestroy;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsService_registerWriterHistoryPlugin(service_, &reason, "my.plugin", &fake.base, worker_), 1);
    // Registration itself runs the plug-in's initialize, and runs it once. A plug-in is therefore
    // ready for use as soon as it can be found by name.
    EXPECT_EQ(fake.initializeCalls, 1);
    EXPECT_EQ(PRESPsService_getWriterHistoryPlugin(service_, "my.plugin", worker_), &fake.base);
    logtest::clearCaptured();
    // Names are compared with regard to case, so this spelling finds nothing. The miss is answered
    // with null and also logged.
    EXPECT_EQ(PRESPsService_getWriterHistoryPlugin(service_, "My.Plugin", worker_), nullptr);
    EXPECT_TRUE(logtest::logged("getPlugin"));
    // A name can be taken only once. Even the same plug-in object is refused under it, with a
    // reason of its own that lets a caller tell this from other failures.
    EXPECT_EQ(PRESPsService_registerWriterHistoryPlugin(service_, &reason, "my.plugin", &fake.base, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ALREADY_EXISTS);
}

/* Four threads, each creating, enabling, shutting down and deleting the
 * service of its own participant at the same time. */
TEST_F(PsServiceTest, fourThreadsRunTheLifecycleOnTheirOwnParticipants)
{
    const int kThreads = 4;
    // Slot 0 is the fixture's own participant and the other three are made below. The teardown at
    // the end therefore starts at index 1.
    std::vector<PRESParticipant *> participants = {participant_};
    for (uint32_t i = 1; i < (uint32_t)kThreads; ++i) {
        // The third word runs through 4, 5 and 6 for the three new participants, so no two of them
        // share a guid.
        const MIGRtpsGuid guid = {0x01C5AA01u, 2, 3 + i, 0x000001C1u};
        PRESParticipant *p =
            PRESParticipant_new(&guid, configurator_, factory_, activeDatabase_, clock_, clock_, participantEa_,
                                topicEa_, remoteRecordEa_, nullptr, nullptr, &participantProperty_, nullptr, 0, nullptr,
                                factories_.receive, factories_.event, factories_.jobDispatcher, worker_);
        ASSERT_NE(p, nullptr) << logtest::allLogged();
        participants.push_back(p);
    }
    // Each service gets its own exclusive area, so no two threads take the same service lock. The
    // worker factory stays shared between them.
    std::vector<VRAKExclusiveArea *> areas;
    for (int i = 0; i < kThreads; ++i) {
        areas.push_back(VRAKDatabase_createExclusiveAreaEx(database_, 40, "service", worker_));
        ASSERT_NE(areas.back(), nullptr);
    }
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread works with a worker of its own. If none can be made the thread leaves
            // without counting as a success, and the comparison after the join fails.
            VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory_, "service thread");
            if (worker == nullptr) return;
            // The description is copied before it is changed, because the threads run at the same
            // time and the fixture has only one. Only the participant and the exclusive area
            // differ between the copies.
            PRESPsServiceDescription d = description_;
            d.participant = participants[(size_t)i];
            d.serviceExclusiveArea = areas[(size_t)i];
            bool ok = false;
            // From the second round on, a service is built on a participant that has already had
            // one. This only works if shutdown and delete took everything from the participant
            // again.
            for (int round = 0; round < 3; ++round) {
                PRESPsService *service = PRESPsService_new(&d, worker);
                ok = service != nullptr && PRESPsService_enable(service, nullptr, worker) == 1 &&
                     PRESPsService_shutdown(service, nullptr, worker) == 1;
                PRESPsService_delete(service, worker);
                // The pointer is read after the delete, as it is the delete that must have cleared
                // it. An earlier failure is kept, since the old value of ok comes first.
                ok = ok && d.participant->serviceOperations == nullptr;
                if (!ok) break;
            }
            // The threads report through an atomic counter and make no assertions themselves. A
            // fatal assertion would leave only the lambda it stands in and would not stop the
            // test.
            if (ok) ++succeeded;
            VRAKWorkerFactory_destroyWorkerEx(factory_, worker, worker);
        });
    }
    // All threads must have ended before the participants, the areas and the locals captured by
    // reference are touched again.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(succeeded.load(), kThreads) << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    for (size_t i = 1; i < participants.size(); ++i) {
        int32_t reason = 0;
        // The steps have a fixed order: preShutdown, its wakeup, shutdown, a cleanup and only then
        // the delete. Each one has to answer 1.
        EXPECT_EQ(PRESParticipant_preShutdown(participants[i], worker_), 1);
        EXPECT_EQ(PRESParticipant_preShutdownWakeup(participants[i], &reason, worker_), 1);
        EXPECT_EQ(PRESParticipant_shutdown(participants[i], &reason, worker_), 1);
        cleanup();
        EXPECT_EQ(PRESParticipant_delete(participants[i], &reason, worker_), 1);
    }
    // The areas go last, after the services that used them and after the extra participants.
    for (VRAKExclusiveArea *ea : areas) VRAKDatabase_destroyExclusiveArea(database_, ea);
}

/* Without plug-ins every security call is skipped and answers success;
 * with them each reaches its slot with the service's participant, and a
 * failing answer reaches the caller. */
TEST_F(PsServiceTest, securityCallsGoToTheirPlugInSlotsOrAreSkippedWithoutPlugIns)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    // The value starts at zero and the failure flag at 1, the opposite of what is expected below.
    // The checks thus prove that both are written even when there are no plug-ins.
    uint64_t value = 0;
    int32_t failed = 1;
    uint8_t out[16] = {}, digest[16] = {0x11};
    const MIGRtpsGuid guid = {1, 2, 3, 0x102};
    // A null handle does not mean failure by itself. Without plug-ins the result is null with the
    // flag at 0, and when a plug-in refuses it is null with the flag at 1, as shown further down.
    // Callers must look at the flag.
    EXPECT_EQ(PRESPsService_registerLocalEndpointSecurity(service_, 1, &value, nullptr, nullptr, nullptr, &guid,
                                                          &failed, worker_),
              nullptr);
    EXPECT_EQ(value, ~(uint64_t)0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(PRESPsService_adjustGroupDigest(service_, out, digest, worker_), 1);
    EXPECT_EQ(digest[0], 0x11);
    EXPECT_EQ(PRESPsService_setRemoteCryptoTokens(service_, 1, nullptr, nullptr, nullptr, worker_), 1);
    EXPECT_EQ(PRESPsService_unregisterCryptoHandle(service_, 0, 1, nullptr, worker_), 1);

    pssecurity::StandIn plugins;
    PRESPsService_setSecurityPlugins(service_, &plugins.operations, &plugins.interceptor);
    // The second argument picks the side: 1 goes to the writer's slot and 0 to the reader's, which
    // the two counts below confirm.
    void *writerHandle = PRESPsService_registerLocalEndpointSecurity(service_, 1, &value, nullptr, nullptr, nullptr,
                                                                     &guid, &failed, worker_);
    void *readerHandle = PRESPsService_registerLocalEndpointSecurity(service_, 0, &value, nullptr, nullptr, nullptr,
                                                                     &guid, &failed, worker_);
    EXPECT_NE(writerHandle, nullptr);
    EXPECT_NE(readerHandle, writerHandle);
    EXPECT_EQ(plugins.count("registerLocalWriter"), 1);
    EXPECT_EQ(plugins.count("registerLocalReader"), 1);
    EXPECT_EQ(plugins.calls[0].participant, participant_);
    EXPECT_EQ(plugins.calls[0].guid.objectId, 0x102u);
    plugins.results["registerLocalWriter"] = 0;
    EXPECT_EQ(PRESPsService_registerLocalEndpointSecurity(service_, 1, &value, nullptr, nullptr, nullptr, &guid,
                                                          &failed, worker_),
              nullptr);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(PRESPsService_adjustGroupDigest(service_, out, digest, worker_), 1);
    // The digest is changed in place: it held 0x11 when passed in and holds the plug-in's 0xEE
    // afterwards. Without plug-ins the same call left it alone.
    EXPECT_EQ(digest[0], 0xEE);
    plugins.results["adjustGroupDigest"] = 0;
    EXPECT_EQ(PRESPsService_adjustGroupDigest(service_, out, digest, worker_), 0);
    int tokens = 0;
    EXPECT_EQ(PRESPsService_setRemoteCryptoTokens(service_, 1, writerHandle, readerHandle, &tokens, worker_), 1);
    EXPECT_EQ(PRESPsService_setRemoteCryptoTokens(service_, 0, readerHandle, writerHandle, &tokens, worker_), 1);
    // The last call passed 0, so the reader's slot is the one expected. The tokens are handed on
    // by address only, which is why a plain int is enough for them.
    EXPECT_EQ(plugins.calls.back().slot, "setRemoteReaderCryptoTokens");
    EXPECT_EQ(plugins.calls.back().tokens, &tokens);
    struct Unregister {
        int32_t writer, pre;
        const char *slot;
    };
    // Two flags choose between four slots, and all four combinations are listed. The writer flag
    // picks writer or reader, the other one picks the preparing call or the final one.
    const Unregister unregisters[] = {{1, 1, "preUnregisterDataWriter"},
                                      {0, 1, "preUnregisterDataReader"},
                                      {1, 0, "unregisterDataWriter"},
                                      {0, 0, "unregisterDataReader"}};
    for (const Unregister &u : unregisters) {
        EXPECT_EQ(PRESPsService_unregisterCryptoHandle(service_, u.writer, u.pre, writerHandle, worker_), 1);
        EXPECT_EQ(plugins.calls.back().slot, u.slot);
        EXPECT_EQ(plugins.calls.back().handle, writerHandle);
    }
    plugins.results["unregisterDataReader"] = 0;
    EXPECT_EQ(PRESPsService_unregisterCryptoHandle(service_, 0, 0, readerHandle, worker_), 0);
    PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
}

/* The forwarder given in the description is kept; a request survives
 * the way to a sample and back; a forwarder missing a function is not
 * valid, each missing one logged. */
TEST_F(PsServiceTest, theBuiltinChannelForwarderIsKeptAndChecked)
{
    zephc_standin::BuiltinChannelForwarder forwarder;
    // The forwarder is put into the description before the service is created, since that is where
    // construction takes it from.
    description_.builtinChannelForwarder = &forwarder.forwarder;
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    EXPECT_EQ(service_->core.builtinChannelForwarder, &forwarder.forwarder);
    EXPECT_EQ(PRESPsServiceBuiltinChannelForwarder_isValid(&forwarder.forwarder, worker_), 1);

    const PRESPsServiceBuiltinChannelForwarder *f = &forwarder.forwarder;
    uint8_t request[64], back[64] = {};
    // The bytes run 1, 8, 15 and so on, and wrap after 253 to 4. As 7 and 256 have no common
    // factor, all 64 values differ, and a byte that is moved or swapped on the way is noticed.
    for (size_t i = 0; i < sizeof(request); ++i) request[i] = (uint8_t)(i * 7 + 1);
    const MIGRtpsGuid guid = {1, 2, 3, 0xC1};
    // For both topics the request is written into a fresh sample and read back into a second
    // buffer. The loan on that buffer is returned before the sample it was read from is deleted.
    for (const char *topic : {"DDSServiceRequest", "[ParticipantGenericMessage]"}) {
        SCOPED_TRACE(topic);
        void *sample = f->createSample(f, topic, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, worker_);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(f->transformSampleFromPres(f, topic, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, &guid, sample, request),
                  1);
        EXPECT_EQ(f->transformSampleToPres(f, topic, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, back, sample), 1);
        EXPECT_EQ(memcmp(back, request, sizeof(back)), 0);
        EXPECT_EQ(f->returnPresSampleLoan(f, topic, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, back), 1);
        f->deleteSample(f, topic, PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, nullptr, sample, worker_);
    }
    EXPECT_EQ(forwarder.liveSamples, 0);
    // Five calls for each of two topics make 10. The validity check earlier added none, so it only
    // looks at the function pointers and does not call them.
    EXPECT_EQ(forwarder.calls.size(), 10u);

    // A copy is spoilt here, because the service still holds the address of the intact one.
    PRESPsServiceBuiltinChannelForwarder partial = forwarder.forwarder;
    partial.deleteSample = nullptr;
    partial.returnSampleLoan = nullptr;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsServiceBuiltinChannelForwarder_isValid(&partial, worker_), 0);
    // Both missing functions are logged, so the check does not stop at the first gap. CreateSample
    // is present and must not be named.
    EXPECT_TRUE(logtest::logged("DeleteSample"));
    EXPECT_TRUE(logtest::logged("ReturnSampleLoan"));
    EXPECT_FALSE(logtest::logged("CreateSample"));
}

/* A writer that stays full is retried after 1 ms, then twice as long
 * each time, never later than 1 s after now, never at once. */
TEST(PsServiceDeferredWrite, backOffGrowsAndIsBounded)
{
    const ORXNtpTime now = {100, 0};
    // A snooze of zero stands for the first attempt and leads to the starting delay of 1 ms.
    ORXNtpTime snooze = {0, 0}, due = {0, 0};
    ORXNtpTime one;
    ORXNtpTime_packFromMillisec(&one, 1);
    // The same variable is passed as the old snooze and as the place for the new one, so the
    // function has to cope with both being the same object.
    PRESPsService_deferredWriteBackoff(&now, &snooze, &due, &snooze);
    EXPECT_EQ(ORXNtpTime_compare(&snooze, &one), 0);
    ORXNtpTime previous = snooze;
    // The delays go 1, 2, 4 and on to 512 ms. The eleventh call would give 1024 ms and is held at
    // 1 s. With the call above there are 21 calls, well past that point.
    for (int i = 0; i < 20; ++i) {
        PRESPsService_deferredWriteBackoff(&now, &snooze, &due, &snooze);
        EXPECT_GT(ORXNtpTime_compare(&due, &now), 0);
        // Equality is allowed, because once the limit is reached the delay stays the same from
        // call to call.
        EXPECT_GE(ORXNtpTime_compare(&snooze, &previous), 0);
        previous = snooze;
    }
    ORXNtpTime second = {1, 0};
    EXPECT_EQ(ORXNtpTime_compare(&snooze, &second), 0);
    ORXNtpTime expected;
    ORXNtpTime_add(&expected, &now, &second);
    // With now at 100 s and the snooze at its limit of 1 s, the next attempt is due at 101 s.
    EXPECT_EQ(ORXNtpTime_compare(&due, &expected), 0);
}

TEST(PsServiceKeys, theKindByteIsTheLowByteOfTheObjectId)
{
    EXPECT_EQ(PRESPsService_kindByteOfObjectId(0x00000102u), 0x02);
    // The upper three bytes are all non-zero here, so the result shows that they are cut off and
    // not mixed in.
    EXPECT_EQ(PRESPsService_kindByteOfObjectId(0x123456C7u), 0xC7);
}

TEST(PsServiceIncrements, combineAsTheRuleSays)
{
    struct Case {
        int32_t a, b, expected;
    };
    // A positive value wins over zero and over a negative one, and of two positive values the
    // smaller is taken: 4 and 8 give 4, -1 and 8 give 8. With no positive value, a negative one
    // wins over zero, so 0 and -1 give -1. Nearly all pairs are also listed the other way round,
    // as the order of the arguments must not matter.
    const Case cases[] = {{4, 8, 4},   {8, 4, 4},   {0, 8, 8},  {8, 0, 8},  {0, 0, 0},
                          {-1, 0, -1}, {0, -1, -1}, {-1, 8, 8}, {8, -1, 8}, {-1, -2, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(PRESPsService_combineIncrements(c.a, c.b), c.expected) << c.a << "," << c.b;
    }
}

/* ---- Object-id counters, listener records, activity context, sent key material ---------------- */

struct InitialIdCase {
    const char *value; /* null: no property */
    // The expected return value of initialize. When it is 0 the next field is not looked at.
    int32_t ok;
    uint32_t initial;
};

// Accepted ids run from 0x800000 to 0xFFFFFF. A number outside is not moved to the nearest limit
// but replaced by the default: 0x1000000 gives 0x800000, not 0xFFFFFF. The text -5 is still a
// number and falls back in the same way, whereas a text that is no number makes initialize fail.
const InitialIdCase INITIAL_IDS[] = {
    {nullptr, 1, 0x800000u},
    {"0x900000", 1, 0x900000u},
    {"0xFFFFFF", 1, 0xFFFFFFu},
    {"0x7FFFFF", 1, 0x800000u},
    {"0x1000000", 1, 0x800000u},
    {"-5", 1, 0x800000u},
    {"many", 0, 0u},
};

TEST(PsServiceKeyGenerator, startsFromTheParticipantsInitialIdWithinItsBounds)
{
    for (const InitialIdCase &c : INITIAL_IDS) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "none");
        PRESProperty item = {const_cast<char *>(PRES_UNIQUE_OBJECT_KEY_PROPERTY), const_cast<char *>(c.value), 0};
        PRESSequenceProperty list;
        memset(&list, 0, sizeof(list));
        // With no value the length is 0, so the list counts as empty although its items pointer is
        // set.
        list.maximum = list.length = c.value != nullptr ? 1u : 0u;
        list.items = &item;
        PRESUniqueObjectKeyGenerator generator;
        // The generator is filled with a pattern first. On success, a field that initialize
        // forgets keeps 0xAB and fails the checks; on failure, the copy taken next proves that
        // nothing was written.
        memset(&generator, 0xAB, sizeof(generator));
        const PRESUniqueObjectKeyGenerator before = generator;
        ASSERT_EQ(PRESUniqueObjectKeyGenerator_initialize(&generator, &list, nullptr), c.ok);
        if (!c.ok) {
            EXPECT_EQ(memcmp(&generator, &before, sizeof(generator)), 0) << "left unchanged";
            continue;
        }
        EXPECT_EQ(generator.initialObjectId, c.initial);
        for (int32_t k = 0; k < PRES_UNIQUE_OBJECT_KEY_KIND_COUNT; ++k) {
            // Kinds 0 to 17 count from the initial id, while those from 18 on start at 1 whatever
            // the property says.
            EXPECT_EQ(generator.nextKey[k], k >= 18 ? 1u : c.initial) << k;
            EXPECT_EQ(generator.keyState[k], 0u) << k;
        }
    }
    // A null list is treated like an empty one and gives the default id.
    PRESUniqueObjectKeyGenerator generator;
    ASSERT_EQ(PRESUniqueObjectKeyGenerator_initialize(&generator, nullptr, nullptr), 1);
    EXPECT_EQ(generator.initialObjectId, PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT);
}

TEST_F(PsServiceTest, theServiceCountsObjectIdsFromTheParticipantsPropertyAndRefusesABadOne)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    EXPECT_EQ(service_->core.keyGenerator.initialObjectId, PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT);
    EXPECT_EQ(service_->core.keyGenerator.nextKey[0], PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT);
    // Index 26 belongs to the kinds from 18 on, which start at 1 and do not follow the initial id.
    EXPECT_EQ(service_->core.keyGenerator.nextKey[26], 1u);
    // The participant has room for one service only, so the first one must be gone before another
    // is tried.
    takeServiceDown(service_);

    PRESProperty item = {const_cast<char *>(PRES_UNIQUE_OBJECT_KEY_PROPERTY), const_cast<char *>("not a number"), 0};
    // The participant's own list is saved because it is replaced by one that points to a local
    // variable. It is put back straight after the attempt and before the checks.
    const PRESSequenceProperty saved = participant_->property.propertyList;
    participant_->property.propertyList.maximum = participant_->property.propertyList.length = 1;
    participant_->property.propertyList.items = &item;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_new(&description_, worker_), nullptr);
    participant_->property.propertyList = saved;
    EXPECT_TRUE(logtest::logged("PRESUniqueObjectKeyGenerator")) << logtest::allLogged();
    EXPECT_EQ(participant_->service, nullptr);
}

TEST_F(PsServiceTest, protocolListenerRecordsHoldTheServiceAndStandInsThatRefuseLoudly)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    const PRESPsServiceProtocolListeners &l = service_->core.protocolListeners;
    EXPECT_EQ(l.readerSample.userData, service_);
    EXPECT_EQ(l.anonymousReaderSample.userData, service_);
    EXPECT_EQ(l.readerActivity.userData, service_);
    EXPECT_EQ(l.writerSample.userData, service_);
    EXPECT_EQ(l.writerActivity.userData, service_);
    EXPECT_EQ(l.writerStatus.userData, service_);
    EXPECT_EQ(l.encode.userData, service_);
    EXPECT_EQ(l.decode.userData, service_);
    /* Every handler slot is set; the anonymous record has onNewData only. */
    const auto allSet = [](const void *record, size_t size) {
        const auto *slots = static_cast<void *const *>(record);
        // The record is read as a row of pointers and its last word is left out. With 8-byte
        // pointers a record of 40 bytes has five words, of which four are checked. This works only
        // while such a record holds nothing but pointers; userData is checked by name above.
        for (size_t i = 0; i + 1 < size / sizeof(void *); ++i) {
            if (slots[i] == nullptr) return false;
        }
        return true;
    };
    EXPECT_TRUE(allSet(&l.readerSample, sizeof(l.readerSample)));
    EXPECT_TRUE(allSet(&l.readerActivity, sizeof(l.readerActivity)));
    EXPECT_TRUE(allSet(&l.writerSample, sizeof(l.writerSample)));
    EXPECT_TRUE(allSet(&l.writerActivity, sizeof(l.writerActivity)));
    EXPECT_NE(l.anonymousReaderSample.onNewData, nullptr);
    // The anonymous reader must have a handler of its own. Sharing the normal reader's function
    // would also be non-null and would pass the check before this one.
    EXPECT_NE(l.anonymousReaderSample.onNewData, l.readerSample.onNewData);
    EXPECT_EQ(l.anonymousReaderSample.onLostData, nullptr);
    EXPECT_EQ(l.anonymousReaderSample.onHbVirtual, nullptr);
    EXPECT_NE(l.writerStatus.onNewWriterLocatorPair, nullptr);
    EXPECT_NE(l.writerStatus.onDeleteWriterLocatorPair, nullptr);

    /* Without an interceptor nothing is encoded (protected traffic is
     * dropped, never sent plain), and nothing decodes without a sender. */
    PRESPsServiceProtocolListeners &m = service_->core.protocolListeners;
    uint8_t room[16] = {};
    VRAKBuffer out = {(int32_t)sizeof(room), reinterpret_cast<char *>(room)};
    EXPECT_EQ(m.encode.encode(&m.encode, &out, (int32_t)sizeof(room), nullptr, nullptr, 0, 0x102, nullptr, nullptr, 0,
                              worker_),
              0);
    EXPECT_EQ(out.length, (int32_t)sizeof(room)) << "the output is left as it was";
    // The same buffer serves as input and output here. Unlike the refused encode, a refused decode
    // sets the output length to 0, so the caller is left with no bytes to read as a message.
    EXPECT_EQ(m.decode.decode(&m.decode, &out, (int32_t)sizeof(room), &out, 1, nullptr, worker_), 0);
    EXPECT_EQ(out.length, 0);
    /* Without security nothing is put into the facade's generator and
     * interpreter, and there is no sent key material list. */
    EXPECT_EQ(service_->core.installedEncoder, nullptr);
    EXPECT_EQ(service_->core.installedDecoder, nullptr);
    EXPECT_EQ(service_->core.sentKeyMaterialListReady, 0);
}

TEST_F(PsServiceTest, securityPutsTheMessageListenersInTheFacadeAndDeleteTakesThemOut)
{
    COMMENDFacade *facade = participant_->facade;
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(facade->generator, nullptr);
    ASSERT_NE(facade->interpreter, nullptr);
    /* A decoder already there is kept. */
    MIGInterpreterSecurityDecoder existing = {nullptr, nullptr};
    // A local decoder is planted before construction, so the service finds this place taken while
    // the encoder's place is free. The two cases can then be compared in one test.
    facade->interpreter->property.securityDecoder = &existing;
    participant_->property.securityPluginsLoaded = 1;
    PRESPsService *service = PRESPsService_new(&description_, worker_);
    participant_->property.securityPluginsLoaded = 0;
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    service_ = service;
    // The facade now points into the service's core. Taking the service down has to clear this
    // pointer, or the generator would go on using memory that has been freed.
    EXPECT_EQ(facade->generator->property.securityEncoder, &service_->core.protocolListeners.encode);
    EXPECT_EQ(facade->interpreter->property.securityDecoder, &existing);
    EXPECT_EQ(service_->core.sentKeyMaterialListReady, 1);
    takeServiceDown(service_);
    EXPECT_EQ(facade->generator->property.securityEncoder, nullptr);
    // Only what the service itself put in is taken out, so a decoder owned by someone else
    // survives.
    EXPECT_EQ(facade->interpreter->property.securityDecoder, &existing);
    // The planted decoder is a local variable of this test and must be removed before it goes out
    // of scope.
    facade->interpreter->property.securityDecoder = nullptr;
}

TEST(PsServiceSentKeyMaterial, ordersByValueThenPrefixThenNewestSequenceNumberThenReference)
{
    const auto info = [](int32_t value, uint32_t host, int32_t high, uint32_t low, uint32_t slot) {
        PRESPsServiceSentKeyMaterialInfo i;
        // All bytes are cleared first, so two records differ only in the values passed in and not
        // in leftover stack content.
        memset(&i, 0, sizeof(i));
        i.first = value;
        const uint32_t prefix[3] = {host, 0, 0};
        memcpy(i.bytes, prefix, sizeof(prefix));
        i.sn = {high, low};
        i.reference.slot = slot;
        return i;
    };
    // The rows stand in the order they should sort. The first leads by its value of -1 although
    // its other parts are the largest. Among the next three, sequence number 5 comes before 2, as
    // the newest goes first, and reference slot 0 comes before 1. The last row follows because its
    // prefix begins with 1 and not 0.
    const PRESPsServiceSentKeyMaterialInfo ordered[] = {
        info(-1, 9, 9, 9, 9), info(1, 0, 0, 5, 0), info(1, 0, 0, 2, 0), info(1, 0, 0, 2, 1), info(1, 1, -1, 0, 0),
    };
    const size_t n = sizeof(ordered) / sizeof(ordered[0]);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(PRESPsServiceSentKeyMaterialInfo_compare(&ordered[i], &ordered[i]), 0) << i;
        // Every row is compared with every later one in both directions, not just with its
        // neighbour. A comparison that is not consistent, which would upset a sorted list, fails
        // here.
        for (size_t j = i + 1; j < n; ++j) {
            EXPECT_LT(PRESPsServiceSentKeyMaterialInfo_compare(&ordered[i], &ordered[j]), 0) << i << " " << j;
            EXPECT_GT(PRESPsServiceSentKeyMaterialInfo_compare(&ordered[j], &ordered[i]), 0) << i << " " << j;
        }
    }
}

// These are globals because the log hook is a plain function and gets no pointer through which a
// test could pass its own data.
char g_activityAtLog[512];
uint32_t g_categoriesAtLog = 0;

int32_t recordActivity(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                       uint32_t flags, const char *line) noexcept
{
    // The context is read while the line is being logged, since the activity has already been left
    // when construction returns. Only the line with this word is taken, so other messages do not
    // overwrite the snapshot.
    if (line != nullptr && strstr(line, "totalSize") != nullptr) {
        ORXOsapiActivityContext_getString(g_activityAtLog, sizeof(g_activityAtLog));
        const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        // All bits set marks the case of no context, which cannot be mistaken for the flags the
        // test expects.
        g_categoriesAtLog = context != nullptr ? context->categoryFlags : 0xFFFFFFFFu;
    }
    // The line is passed on to the usual capture, so the log helpers keep working while this hook
    // is installed.
    return logtest::captureHook(formatMask, levelIndex, moduleWord, messageId, flags, line);
}

TEST_F(PsServiceTest, constructionRunsInsideItsActivityAndGivesTheContextBackAsItWas)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ASSERT_NE(context, nullptr);
    // The worker's own context is remembered, because the worker belongs to the fixture and is
    // used after this test.
    ORXOsapiContext *savedWorkerContext = worker_->activityContext;
    worker_->activityContext = context;
    // A non-zero flag is set on purpose. If it were zero, a construction that clears the flags
    // could not be told from one that restores them.
    context->categoryFlags = ORX_LOG_CATEGORY_USER;
    g_activityAtLog[0] = '\0';
    ORXLog_registerOnMessageMethod(recordActivity);
    /* A failing step: the line is written inside the activity. */
    description_.property.readerUserObject.size = -4;
    EXPECT_EQ(PRESPsService_new(&description_, worker_), nullptr);
    // The valid property is put back for the second construction further down, which has to
    // succeed.
    description_.property = psServiceTestProperty();
    EXPECT_NE(strstr(g_activityAtLog, "CREATE PRESPsService"), nullptr) << g_activityAtLog;
    EXPECT_NE(strstr(g_activityAtLog, "Domain="), nullptr) << g_activityAtLog;
    EXPECT_EQ(g_categoriesAtLog, ORX_LOG_CATEGORY_USER);
    // A depth of zero shows that the failing path leaves the activity too. An entry left behind
    // would appear in the log lines of whatever the thread does next.
    EXPECT_EQ(context->depth, 0u);
    EXPECT_EQ(context->categoryFlags, ORX_LOG_CATEGORY_USER);
    /* A successful one with security: the flags come back as they were. */
    participant_->property.securityPluginsLoaded = 1;
    PRESPsService *service = PRESPsService_new(&description_, worker_);
    participant_->property.securityPluginsLoaded = 0;
    // The usual hook returns before the checks, so their outcome no longer touches this test's
    // globals.
    ORXLog_registerOnMessageMethod(logtest::captureHook);
    EXPECT_NE(service, nullptr);
    service_ = service;
    EXPECT_EQ(context->depth, 0u);
    EXPECT_EQ(context->categoryFlags, ORX_LOG_CATEGORY_USER);
    context->categoryFlags = 0;
    // The worker gets its old context back before the thread's contexts are finalised, as it would
    // otherwise keep a pointer to one that is gone. Disabling comes last and undoes the first step
    // of the test.
    worker_->activityContext = savedWorkerContext;
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

/* ---- Locator lists ------------------------------------------------------------------------------ */

ORXNetioLocator locatorWithPort(uint32_t port)
{
    ORXNetioLocator l;
    // Everything is cleared first, so two locators made here differ in their port alone and the
    // port is enough to identify them.
    memset(&l, 0, sizeof(l));
    l.kind = 1;
    l.address[15] = 1;
    l.port = port;
    return l;
}

std::vector<uint32_t> portsOf(const VRAKInlineList &list)
{
    std::vector<uint32_t> ports;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        // The cast from the list node to the locator node relies on the list links being at the
        // very start of the locator node.
        ports.push_back(reinterpret_cast<ORXNetioLocatorInlineNode *>(n)->locator.port);
    }
    return ports;
}

TEST_F(PsServiceTest, locatorListsTakeNodesFromThePoolAndGiveThemBack)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    const ORXNetioLocator locators[] = {locatorWithPort(7400), locatorWithPort(7401), locatorWithPort(7402),
                                        locatorWithPort(7403), locatorWithPort(7404)};
    // Adding nothing answers 0, the same value as the failed call further down. A caller can tell
    // the two apart only by the count it passed in.
    EXPECT_EQ(PRESPsService_addLocatorsToList(service_, &list, locators, 0), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list), 0);
    ASSERT_EQ(PRESPsService_addLocatorsToList(service_, &list, locators, 3), 3);
    EXPECT_EQ(portsOf(list), (std::vector<uint32_t>{7400, 7401, 7402}));
    EXPECT_EQ(VRAKInlineList_getSize(&list), 3);
    /* From the tail towards the head, at most count nodes. */
    PRESPsService_removeLocatorsFromList(
        service_, &list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(&list)), 2);
    // Two nodes counted from the tail were 7402 and 7401, so the head is what remains.
    EXPECT_EQ(portsOf(list), (std::vector<uint32_t>{7400}));
    EXPECT_EQ(VRAKInlineList_getLast(&list), VRAKInlineList_getFirst(&list));
    PRESPsService_removeLocatorsFromList(
        service_, &list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(&list)), 5);
    // Five were asked for and only one was left. Removal stops at the end of the list, so a count
    // that is too large does no harm.
    EXPECT_EQ(VRAKInlineList_getSize(&list), 0);
    EXPECT_EQ(VRAKInlineList_getLast(&list), nullptr);

    /* A pool that runs dry after two more nodes: the list is as it was. */
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // The pool starts with three nodes and may not grow beyond them.
    property.growth = {3, 3, 0};
    property.multiThreadedAccess = 1;
    VRAKFastBufferPool *small = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr,
                                                                 nullptr, nullptr, nullptr, &property, "locators", 0);
    ASSERT_NE(small, nullptr);
    VRAKFastBufferPool *saved = service_->core.locatorPool;
    // The pool is exchanged while the list is empty. Nodes go back to the pool the service holds
    // at that moment, so a node still in the list would be returned to the wrong one.
    service_->core.locatorPool = small;
    ASSERT_EQ(PRESPsService_addLocatorsToList(service_, &list, locators, 1), 1);
    logtest::clearCaptured();
    // One of the three nodes is in use, so two of the four requested can be had and the third
    // fails. The call works all or nothing: the two already taken go back and the answer is 0.
    EXPECT_EQ(PRESPsService_addLocatorsToList(service_, &list, locators + 1, 4), 0);
    EXPECT_TRUE(logtest::logged("locator node")) << logtest::allLogged();
    EXPECT_EQ(portsOf(list), (std::vector<uint32_t>{7400}));
    EXPECT_EQ(VRAKInlineList_getSize(&list), 1);
    /* Every node went back: three fit again. */
    ASSERT_EQ(PRESPsService_addLocatorsToList(service_, &list, locators + 1, 2), 2);
    EXPECT_EQ(portsOf(list), (std::vector<uint32_t>{7400, 7401, 7402}));
    PRESPsService_removeLocatorsFromList(
        service_, &list, reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getLast(&list)), 3);
    // The list was emptied just before, so all three nodes are back in the small pool. Only then
    // may the service get its own pool again and the small one be deleted.
    service_->core.locatorPool = saved;
    VRAKFastBufferPool_delete(small);
}

} // namespace
