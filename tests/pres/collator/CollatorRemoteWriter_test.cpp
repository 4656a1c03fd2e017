// Remote writers: queue creation, reuse, inactivation, activation, deletion
// and lookup; max_remote_writers with the forced purge; the purge of expired
// inactive queues; writer records on instances with exclusive ownership,
// dispose and unregister, lifespans; the free count across queue deletion.
#include <gtest/gtest.h>

#include <string>

#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;

// Wraps the collator calls so that a test names writers by host number and instances by key.
// Assignments to property_ must come before create(), since the tests rely on the collator being
// built from it. Tests that loop over settings call destroy() at the end of each turn, so the next
// create() starts from an empty collator.
class CollatorRemoteWriterTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        // The base runs first so that the assignments below are the last ones made to property_.
        CollatorFixture::SetUp();
        // With this kind, asking for a writer that already has an inactive queue returns that
        // queue with its instance records. SecondQueueOfOneWriterIsRefused sets it to 0 to turn
        // the reuse off.
        property_.base.instanceStateConsistencyKind = PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE;
        // The middle number is the maximum, and -1 means no bound, so no test here runs into an
        // instance limit by accident.
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        // Many size checks rest on this: an instance holding one committed sample grows to two
        // entries when it loses its last alive writer, the second being the invalid-data entry.
        property_.childProperty.generateNotAliveNoWritersSample = 1;
        property_.childProperty.autopurgeNoWriterInstancesDelay = infinite();
        property_.childProperty.maxSamplesPerInstance = -1;
    }

    // Only the host differs between writers, so GUID order follows the host number; the ownership
    // and forced-purge tests depend on that. Everything not set here is zero, which leaves the
    // role name null and the virtual GUID unset.
    static PRESCstReaderCollatorRemoteWriterProperty writer(uint32_t host)
    {
        PRESCstReaderCollatorRemoteWriterProperty p{};
        p.writerGuid = MIGRtpsGuid{host, 0, 0, 0x102};
        p.lifespan = infinite();
        p.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE;
        return p;
    }
    // Asks for the queue of writer(host). A test that expects a refusal passes a reason to see
    // why, while others leave it null. An exempt writer passes both the limit on writers and the
    // limit on writers per instance.
    PRESCstReaderCollatorRemoteWriterQueue *queue(uint32_t host, int32_t *reason = nullptr, bool exempt = false)
    {
        PRESCstReaderCollatorRemoteWriterProperty p = writer(host);
        p.limitExempt = exempt ? 1 : 0;
        return PRESCstReaderCollator_getRemoteWriterQueue(c_, reason, nullptr, &p, worker_);
    }
    /* An ALIVE instance with one sample, written by the given queues. */
    PRESCstReaderCollatorRegisteredKeyedEntry *
    aliveInstance(uint8_t key, std::initializer_list<PRESCstReaderCollatorRemoteWriterQueue *> qs)
    {
        // The commit has to come first, because it registers the instance that find() then looks
        // up. The state is set to ALIVE by hand before the writers' records are added. The result
        // is null as soon as a commit or a record fails, so callers check it before using the
        // instance.
        if (commit(key) == nullptr) return nullptr;
        PRESCstReaderCollatorRegisteredKeyedEntry *r = find(key)->registered;
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE, nullptr,
                                                  nullptr, "test", worker_);
        for (auto *q : qs) {
            if (PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, q, worker_) == nullptr) return nullptr;
        }
        return r;
    }
    // Uses a mask of its own, so mask_ holds nothing from an inactivation. The result is 1 when
    // the collator reports a change, as for an instance's only alive writer, and 0 when the queue
    // was already inactive.
    int32_t inactivate(PRESCstReaderCollatorRemoteWriterQueue *q)
    {
        uint32_t mask = 0;
        return PRESCstReaderCollator_inactivateRemoteWriterQueue(c_, q, &mask, nullptr, &now_, &now_, worker_);
    }
    // Deletes the queue, leaving the pointer dead. With generate at 0, an instance losing its last
    // writer keeps its state and the result is 0; with 1 the instance goes to NO_WRITERS and the
    // result is 1.
    int32_t remove(PRESCstReaderCollatorRemoteWriterQueue *q, int32_t generate = 0)
    {
        uint32_t mask = 0;
        return PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, &mask, nullptr, &now_, &now_, generate, worker_);
    }
    // Holds pointers to now_ and mask_, not copies, so a later change to now_ is seen through the
    // event, and the state bits of the calls that use it are gathered in mask_.
    PRESCstReaderCollatorWriterEvent event()
    {
        PRESCstReaderCollatorWriterEvent e{};
        e.receptionTime = &now_;
        e.now = &now_;
        e.stateMask = &mask_;
        return e;
    }
    // With flags 3 a queue is found whether active or inactive, so a null result means it is gone;
    // flags 1 is used where the queue must be active.
    PRESCstReaderCollatorRemoteWriterQueue *found(uint32_t host, int32_t flags)
    {
        const MIGRtpsGuid g = writer(host).writerGuid;
        return PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, flags);
    }
    uint32_t mask_ = 0;
};

TEST_F(CollatorRemoteWriterTest, QueueLifeFromCreationToDeletion)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(q, nullptr);
    VRAKSequenceNumber sn;
    // A new queue expects sequence number 1 first. The call both fills sn and returns a pointer to
    // the result, so the high word can be checked on the next line.
    EXPECT_EQ(PRESCstReaderCollatorRemoteWriterQueue_getNextCommittalSn(q, &sn)->low, 1u);
    EXPECT_EQ(sn.high, 0);
    // The strength starts at the lowest value there is, the same one that marks an instance
    // without an owner in the ownership test.
    EXPECT_EQ(q->ownershipStrength, INT32_MIN);
    EXPECT_EQ(c_->remoteWriterQueueCount, 1);
    const MIGRtpsGuid g = q->writerGuid;
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, PRES_CST_READER_COLLATOR_FIND_ACTIVE), q);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, PRES_CST_READER_COLLATOR_FIND_INACTIVE), nullptr);

    PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {q});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->aliveWriterCount, 1);
    // The queue is the only writer of the instance, so its alive count falls from 1 to 0 and the
    // state follows. The committed sample plus one invalid-data entry make the two entries counted
    // below; the second inactivation must not add a third.
    EXPECT_EQ(inactivate(q), 1);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_NO_WRITERS);
    EXPECT_EQ(r->aliveWriterCount, 0);
    ASSERT_NE(r->invalidDataEntry, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2) << "one invalid-data sample";
    EXPECT_EQ(c_->statistics.no_writers_instance_count, 1);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, PRES_CST_READER_COLLATOR_FIND_ACTIVE), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, 3), q);
    EXPECT_EQ(inactivate(q), 0) << "already inactive";
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2);

    /* The writer comes back: the same queue, its records kept, new QoS ignored. */
    PRESCstReaderCollatorRemoteWriterProperty again = writer(1);
    again.roleName = "ignored";
    EXPECT_EQ(PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &again, worker_), q);
    EXPECT_EQ(q->roleName, nullptr);
    // A zero inactivation time marks the queue as active again. If it kept the old time, the age
    // used by the purge would start from an absence that is already over.
    EXPECT_TRUE(q->inactivationTime.sec == 0 && q->inactivationTime.frac == 0);
    EXPECT_EQ(r->aliveWriterCount, 1);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_NO_WRITERS) << "activation changes no state";
    PRESCstReaderCollator_activateRemoteWriterQueue(c_, q);
    EXPECT_EQ(r->aliveWriterCount, 1) << "activating an active queue changes nothing";

    EXPECT_EQ(remove(q), 0);
    EXPECT_EQ(c_->remoteWriterQueueCount, 0);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, 3), nullptr);
    // A writer's record on an instance is a pair: one half is listed on the instance, the other on
    // the queue, and each comes from its own pool. Deleting the queue must return both halves and
    // the queue itself, so all three pools are checked for zero use.
    EXPECT_EQ(VRAKInlineList_getSize(&r->keyedEntry->remoteWriterEntries), 0);
    EXPECT_EQ(inUse(c_->remoteWriterInstancePool), 0);
    EXPECT_EQ(inUse(c_->remoteWriterEntryPool), 0);
    EXPECT_EQ(inUse(c_->remoteWriterPool), 0);
}

TEST_F(CollatorRemoteWriterTest, DeletingTheLastWriterNeedsTheFlagToLeaveAlive)
{
    for (int32_t generate : {0, 1}) {
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {q});
        ASSERT_NE(r, nullptr);
        // The result tells whether an instance changed state, so it equals the flag here: the one
        // instance has no other writer.
        EXPECT_EQ(remove(q, generate), generate);
        EXPECT_EQ(r->instanceState, generate ? PRES_INSTANCE_STATE_NO_WRITERS : PRES_INSTANCE_STATE_ALIVE);
        EXPECT_EQ(r->invalidDataEntry != nullptr, generate == 1);
        destroy();
    }
}

TEST_F(CollatorRemoteWriterTest, DisposedInstanceLosesItsWritersOnlyWhenPropagating)
{
    for (int32_t propagate : {0, 1}) {
        property_.childProperty.propagateUnregisterOfDisposedInstances = propagate;
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {q});
        ASSERT_NE(r, nullptr);
        // Disposes the instance while its writer is still alive, so the inactivation that follows
        // has to choose between keeping DISPOSED and moving on to NO_WRITERS.
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_DISPOSED, nullptr,
                                                  nullptr, "test", worker_);
        inactivate(q);
        EXPECT_EQ(r->instanceState, propagate ? PRES_INSTANCE_STATE_NO_WRITERS : PRES_INSTANCE_STATE_DISPOSED);
        destroy();
    }
}

TEST_F(CollatorRemoteWriterTest, RoleNamesUpTo64CharactersStayInline)
{
    ASSERT_NE(create(), nullptr);
    // These lengths sit on either side of the boundary: 64 characters still fit the buffer inside
    // the queue, and 65 is the first length that needs a separate allocation. Comparing roleName
    // with roleNameBuffer tells which storage was used.
    const std::string inlineName(64, 'a'), heapName(65, 'b');
    PRESCstReaderCollatorRemoteWriterProperty p = writer(1);
    p.roleName = inlineName.c_str();
    PRESCstReaderCollatorRemoteWriterQueue *a =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    p = writer(2);
    p.roleName = heapName.c_str();
    PRESCstReaderCollatorRemoteWriterQueue *b =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->roleName, a->roleNameBuffer);
    EXPECT_EQ(std::string(a->roleName), inlineName);
    EXPECT_NE(b->roleName, b->roleNameBuffer);
    EXPECT_EQ(std::string(b->roleName), heapName);
    /* deletion of the collator frees the heap copy (the heap check of the fixture sees a leak) */
}

TEST_F(CollatorRemoteWriterTest, ServiceWriterWithGroupScopeIsStoredWithTopicScope)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterProperty p = writer(1);
    p.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
    p.serviceKind = PRES_CST_READER_COLLATOR_SERVICE_WRITER;
    PRESCstReaderCollatorRemoteWriterQueue *q =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->accessScope, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC);
    // The property left the virtual GUID at zero, and the queue then takes the writer's own GUID,
    // whose host is 1.
    EXPECT_TRUE(q->virtualGuid.hostId == 1) << "no virtual GUID given: the writer's";
}

TEST_F(CollatorRemoteWriterTest, SecondQueueOfOneWriterIsRefused)
{
    property_.base.instanceStateConsistencyKind = 0; /* no reuse */
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(queue(1), nullptr);
    int32_t reason = 0;
    logtest::clearCaptured();
    // The first queue is still active and reuse is off, so the second one fails when it is put
    // into the list under a GUID already there. The queue count and the pool both staying at 1
    // show that the refused queue was given back and not merely left unlisted.
    EXPECT_EQ(queue(1, &reason), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
    EXPECT_TRUE(logtest::logged("remote writer queue node in list"));
    EXPECT_EQ(c_->remoteWriterQueueCount, 1);
    EXPECT_EQ(inUse(c_->remoteWriterPool), 1);
}

/* ---- max_remote_writers and the purge --------------------------------------- */

TEST_F(CollatorRemoteWriterTest, LimitRefusesUnlessAForcedPurgeMakesRoom)
{
    // The maximum is 2, so the third writer is the first to be refused.
    property_.remoteWriterCount = {1, 2, 1};
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *b = queue(2);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    int32_t reason = 0;
    logtest::clearCaptured();
    EXPECT_EQ(queue(3, &reason), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_FAIL_LIMIT);
    EXPECT_TRUE(logtest::logged("max_remote_writers limit exceeded (2)"));
    // The exempt writer takes the count to 3, above the maximum. It is removed again so that the
    // purge part below starts with exactly the two ordinary queues.
    EXPECT_NE(queue(4, nullptr, true), nullptr) << "a limit-exempt writer is accepted";
    ASSERT_EQ(c_->remoteWriterQueueCount, 3);
    remove(found(4, 3));

    /* Both inactive at the same instant: the forced purge takes the one whose
     * GUID sorts last, although neither reached the delay. */
    inactivate(a);
    inactivate(b);
    logtest::clearCaptured();
    // The collator is full, but now with inactive queues, so this request succeeds by deleting one
    // of them. Hosts 1 and 2 tie on inactivation time and the GUID decides: 2 sorts last and goes,
    // 1 stays. From here on b points to a deleted queue.
    PRESCstReaderCollatorRemoteWriterQueue *c = queue(3, &reason);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(
        logtest::logged("Forced inactive remote writer queue, writer GUID 0x00000002,0x00000000,0x00000000:0x00000102"))
        << logtest::allLogged();
    EXPECT_EQ(found(1, 3), a);
    EXPECT_EQ(found(2, 3), nullptr);
}

TEST_F(CollatorRemoteWriterTest, ZeroOrNegativeMaximum)
{
    for (int32_t max : {0, -1}) {
        // Zero is a real maximum and refuses even the first writer; only a negative value means no
        // limit, and then all four hosts are accepted.
        property_.remoteWriterCount = {1, max, 1};
        ASSERT_NE(create(), nullptr);
        int32_t reason = 0;
        for (uint32_t host = 1; host <= 4; ++host) {
            EXPECT_EQ(queue(host, &reason) != nullptr, max < 0) << max;
        }
        if (max == 0) {
            EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_FAIL_LIMIT);
        }
        destroy();
    }
}

TEST_F(CollatorRemoteWriterTest, ExpiredInactiveQueuesArePurgedAndTheRestReported)
{
    // A queue inactivated at 100 has an age of 4 at 104 and stays. At 105 its age is 5, equal to
    // the delay, and it is purged, so the limit is inclusive.
    property_.childProperty.autopurgeRemoteNotAliveWriterDelay = seconds(5);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    ASSERT_NE(queue(2), nullptr);
    inactivate(a); /* the collator's clock says 100 */
    const ORXNtpTime early = seconds(104), late = seconds(105);
    EXPECT_EQ(PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(c_, &early, 0, worker_), 1)
        << "one inactive queue left to purge later";
    EXPECT_EQ(c_->remoteWriterQueueCount, 2);
    // The result counts inactive queues still waiting to be purged, not all queues: it is 0 here
    // although the active queue of host 2 remains.
    EXPECT_EQ(PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(c_, &late, 0, worker_), 0);
    EXPECT_EQ(c_->remoteWriterQueueCount, 1);
    EXPECT_NE(found(2, 1), nullptr);
    // Time 0 lies before the inactivation at 100. Taken as an unsigned age, the difference would
    // look huge and purge the queue at once; instead the queue stays and is reported as left.
    const ORXNtpTime backwards = seconds(0);
    PRESCstReaderCollatorRemoteWriterQueue *b = found(2, 1);
    inactivate(b);
    EXPECT_EQ(PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(c_, &backwards, 0, worker_), 1)
        << "a clock behind the inactivation is no age";
}

/* ---- Records on instances ------------------------------------------------------ */

TEST_F(CollatorRemoteWriterTest, WritersPerInstanceLimitCountsInactiveWriters)
{
    property_.childProperty.remoteWritersPerInstanceCount = {1, 1, 1};
    ASSERT_NE(create(), nullptr);
    // The exemption belongs to the queue: x was created exempt and later also passes the limit on
    // writers per instance.
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1), *b = queue(2), *x = queue(3, nullptr, true);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {a});
    ASSERT_NE(r, nullptr);
    PRESCstReaderCollatorRemoteWriterEntry *w = PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, a, worker_);
    // Set by hand to show that asserting an existing record clears the exclusion and returns the
    // same record, without raising the alive count.
    w->ownershipExcluded = 1;
    EXPECT_EQ(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, a, worker_), w);
    EXPECT_EQ(w->ownershipExcluded, 0);
    EXPECT_EQ(r->aliveWriterCount, 1) << "re-asserting counts nothing";
    inactivate(a);
    logtest::clearCaptured();
    // The record of a stays on the instance after its inactivation and still fills the single
    // place, so b is refused. Were only alive writers counted, b would get in, and the return of a
    // would then put two writers on the instance.
    EXPECT_EQ(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, b, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("max_remote_writers_per_instance"));
    EXPECT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, x, worker_), nullptr);
}

TEST_F(CollatorRemoteWriterTest, EveryFailingAllocationLeavesWholePairsOrNone)
{
    // The body reports false when a step failed and true when everything was made. It has to
    // destroy the collator on both paths, since each run creates its own; only a failed create()
    // leaves nothing to destroy.
    const allocwalk::Result result = allocwalk::walk([&] {
        if (create() == nullptr) return false;
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        bool ok = q != nullptr && commit(1) != nullptr;
        if (ok) {
            PRESCstReaderCollatorRegisteredKeyedEntry *r = find(1)->registered;
            PRESCstReaderCollatorRemoteWriterEntry *w =
                PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, q, worker_);
            // Three places must agree on one record: the instance's list, its alive count and the
            // queue's list. All are 1 when the assertion succeeded and 0 when it failed, so a
            // half-linked record shows up as a mismatch.
            const int32_t listed = VRAKInlineList_getSize(&r->keyedEntry->remoteWriterEntries);
            EXPECT_EQ(listed, w != nullptr ? 1 : 0);
            EXPECT_EQ(r->aliveWriterCount, listed);
            EXPECT_EQ(VRAKInlineList_getSize(&q->instances), listed);
            if (w != nullptr) {
                EXPECT_NE(w->remoteWriterInstance, nullptr);
            }
            ok = w != nullptr;
        }
        destroy();
        return ok;
    });
    EXPECT_TRUE(result.completed);
}

/* A reader without writers holds none of the parts only writers use; the
 * first writer makes them, and when one of their allocations fails the
 * writer is refused as when the queue pool is exhausted, with none of them
 * kept, and the next writer makes them whole. */
TEST_F(CollatorRemoteWriterTest, TheFirstWriterMakesTheWriterPartsWholeOrNone)
{
    // Turns on the virtual writer list, which has writer parts of its own. The test still guards
    // against a null list before looking at them.
    property_.base.virtualWriterMode = 1;
    const allocwalk::Result result = allocwalk::walk([&] {
        if (create() == nullptr) return false;
        EXPECT_EQ(c_->remoteWriterPartsMade, 0);
        EXPECT_EQ(c_->remoteWriterList, nullptr);
        EXPECT_EQ(c_->remoteWriterPool, nullptr);
        EXPECT_EQ(c_->remoteWriterEntryPool, nullptr);
        const PRESCstReaderCollatorRemoteWriterProperty p = writer(1);
        // A lookup has to cope with the list not existing yet and simply find nothing.
        EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(
                      c_, &p.writerGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE),
                  nullptr);
        int32_t failReason = 0;
        PRESCstReaderCollatorRemoteWriterQueue *q =
            PRESCstReaderCollator_getRemoteWriterQueue(c_, &failReason, nullptr, &p, worker_);
        // A null queue has two causes. With remoteWriterPartsMade at 0, making the parts failed,
        // and every part must be gone again. With it at 1, the parts were made and the failure
        // came later, so they may stay, and the null checks do not apply.
        if (q == nullptr && c_->remoteWriterPartsMade == 0) {
            EXPECT_EQ(failReason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
            EXPECT_EQ(c_->remoteWriterList, nullptr);
            EXPECT_EQ(c_->remoteWriterPool, nullptr);
            EXPECT_EQ(c_->remoteWriterEntryPool, nullptr);
            EXPECT_EQ(c_->remoteWriterInstancePool, nullptr);
            // The unset node function shows that the description of the queued-entry list was also
            // put back, not only the pools.
            EXPECT_EQ(c_->queuedEntryListDescription.createNodeFnc, nullptr);
        }
        if (q != nullptr) {
            EXPECT_EQ(c_->remoteWriterPartsMade, 1);
            EXPECT_EQ(
                PRESCstReaderCollator_findRemoteWriterQueue(c_, &p.writerGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE),
                q);
            if (c_->virtualWriterList != nullptr) {
                EXPECT_EQ(c_->virtualWriterList->writerPartsMade, 1);
            }
        }
        destroy();
        return q != nullptr;
    });
    EXPECT_TRUE(result.completed);
    EXPECT_GT(result.failurePoints, 5);
}

TEST_F(CollatorRemoteWriterTest, QueueInstanceListFollowsStateChangeTimes)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    for (uint8_t key : {1, 2, 3}) ASSERT_NE(commit(key), nullptr);
    // The times run against the key order, and the records are added for keys 1, 2, 3. The order
    // 10, 20, 30 can therefore only come from placing each record by its instance's time, not from
    // appending.
    find(1)->stateChangeTime = seconds(30);
    find(2)->stateChangeTime = seconds(10);
    find(3)->stateChangeTime = seconds(20);
    for (uint8_t key : {1, 2, 3})
        ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, find(key)->registered, q, worker_), nullptr);
    std::string order;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&q->instances); n != nullptr; n = n->next) {
        order +=
            std::to_string(
                reinterpret_cast<PRESCstReaderCollatorRemoteWriterInstance *>(n)->keyedEntry->stateChangeTime.sec) +
            " ";
    }
    EXPECT_EQ(order, "10 20 30 ");
    /* restamping an instance moves its record to the queue's end */
    PRESCstReaderCollatorKeyedEntry *k = find(2);
    // With the pending mark set, the move writes t into the instance. Its time goes from 10 to 40,
    // past the 30 of key 1, so its record has to move from first to last to keep the queue's list
    // sorted.
    k->registered->stateChangeTimePending = 1;
    const ORXNtpTime t = seconds(40);
    PRESCstReaderCollator_moveInstanceToStateList(k, &t, &c_->aliveInstanceList);
    auto *w =
        reinterpret_cast<PRESCstReaderCollatorRemoteWriterEntry *>(VRAKInlineList_getFirst(&k->remoteWriterEntries));
    EXPECT_EQ(VRAKInlineList_getLast(&q->instances), &w->remoteWriterInstance->node);
    EXPECT_EQ(k->stateChangeTime.sec, 40);
}

TEST_F(CollatorRemoteWriterTest, ExclusiveOwnershipStrongerThenLowerGuidAndHandover)
{
    property_.childProperty.ownershipKind = PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP;
    ASSERT_NE(create(), nullptr);
    // Switched on directly in the collator so that ownership is handed over when the owner leaves;
    // the last part of the test switches it off again.
    c_->deadlineEnabled = 1;
    // The hosts are out of step with the names on purpose: a is 2, b is 1 and s is 3. Writers a
    // and b tie at strength 5, so their GUIDs decide, while s wins with 9 despite having the
    // highest GUID.
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(2), *b = queue(1), *s = queue(3);
    a->ownershipStrength = 5;
    b->ownershipStrength = 5;
    s->ownershipStrength = 9;
    PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {a, b, s});
    ASSERT_NE(r, nullptr);
    PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    PRESCstReaderCollator_assertInstanceOwner(c_, a, k);
    EXPECT_EQ(k->ownerGuid.hostId, 2u);
    PRESCstReaderCollator_assertInstanceOwner(c_, b, k);
    EXPECT_EQ(k->ownerGuid.hostId, 1u) << "equal strength: the lower GUID";
    PRESCstReaderCollator_assertInstanceOwner(c_, a, k);
    EXPECT_EQ(k->ownerGuid.hostId, 1u) << "a higher GUID does not take over";
    PRESCstReaderCollator_assertInstanceOwner(c_, s, k);
    EXPECT_EQ(k->ownerGuid.hostId, 3u) << "the stronger writer";
    EXPECT_EQ(k->ownerStrength, 9);

    // With s gone, a and b are left with equal strength, and the lower GUID, host 1, becomes the
    // owner. Reactivating s compares again, and 9 beats 5.
    inactivate(s);
    EXPECT_EQ(k->ownerGuid.hostId, 1u) << "handover when the owner goes";
    PRESCstReaderCollator_activateRemoteWriterQueue(c_, s);
    EXPECT_EQ(k->ownerGuid.hostId, 3u) << "the stronger writer takes it back on return";

    PRESCstReaderCollatorWriterEvent ev = event();
    // The result is 0 because a and b are still alive, so the instance state does not change even
    // though the owner does. Deleting b next leaves a as the only candidate.
    EXPECT_EQ(PRESCstReaderCollator_removeRemoteWriterInstance(c_, r, s, &ev, worker_), 0);
    EXPECT_EQ(k->ownerGuid.hostId, 1u) << "the owner unregistered";
    remove(b);
    EXPECT_EQ(k->ownerGuid.hostId, 2u) << "the owner's queue was deleted";

    c_->deadlineEnabled = 0;
    // By now a is the only writer left on the instance, so nobody can take over. The owner is
    // reset to the lowest strength and a zero GUID, which lets any later writer claim the
    // instance.
    inactivate(a);
    EXPECT_EQ(k->ownerStrength, INT32_MIN) << "without deadlines the owner is cleared";
    EXPECT_EQ(k->ownerGuid.hostId, 0u);
}

TEST_F(CollatorRemoteWriterTest, UnregisterFromTheLastAliveWriter)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1), *b = queue(2);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {a, b});
    ASSERT_NE(r, nullptr);
    PRESCstReaderCollatorWriterEvent ev = event();
    // Brings the alive count from 2 to 1 and keeps b's record. Removing that record afterwards
    // must not lower the count again, or the instance would reach zero while a is still alive.
    inactivate(b);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_ALIVE);
    EXPECT_EQ(PRESCstReaderCollator_removeRemoteWriterInstance(c_, r, b, &ev, worker_), 0);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_ALIVE) << "an inactive writer changes no state";
    EXPECT_EQ(r->aliveWriterCount, 1);
    // Now the last alive writer leaves: the result is 1 and the state changes once. The repeated
    // call finds no record and returns 0, so it adds no second invalid-data sample.
    EXPECT_EQ(PRESCstReaderCollator_removeRemoteWriterInstance(c_, r, a, &ev, worker_), 1);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_NO_WRITERS);
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2) << "exactly one invalid-data sample";
    EXPECT_EQ(PRESCstReaderCollator_removeRemoteWriterInstance(c_, r, a, &ev, worker_), 0) << "no record left";
    EXPECT_EQ(VRAKInlineList_getSize(&a->instances), 0);
    // Only the removals made through ev write to mask_, so this bit comes from the unregister of a
    // and not from the earlier inactivation.
    EXPECT_EQ(mask_ & (1u << 9), 1u << 9) << "NOT_READ, NEW, NO_WRITERS";
}

TEST_F(CollatorRemoteWriterTest, UnregisterPrunesOnlyThatInstanceWhenNoWriterSamplesGoAtOnce)
{
    // A delay of zero makes samples of an instance without writers expire the moment it enters
    // that state.
    property_.childProperty.autopurgeNoWriterSamplesDelay = seconds(0);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
    /* key hashes whose four words differ from their bytes read in host order */
    PRESCstReaderCollatorRegisteredKeyedEntry *r1 = aliveInstance(0x12, {a});
    PRESCstReaderCollatorRegisteredKeyedEntry *r2 = aliveInstance(0x34, {a});
    ASSERT_TRUE(r1 != nullptr && r2 != nullptr);
    PRESCstReaderCollatorWriterEvent ev = event();
    // Both instances belong to writer a, but only r1 loses it. Its committed sample and the new
    // invalid-data entry go, which gives 0, while r2 keeps its single sample.
    EXPECT_EQ(PRESCstReaderCollator_removeRemoteWriterInstance(c_, r1, a, &ev, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&r1->entries), 0) << "its samples, the invalid-data one too, expired at once";
    EXPECT_EQ(VRAKInlineList_getSize(&r2->entries), 1) << "another instance is left";
}

TEST_F(CollatorRemoteWriterTest, DisposeAndUnregisterMessages)
{
    for (int32_t propagate : {0, 1}) {
        property_.childProperty.propagateDisposeOfUnregisteredInstances = propagate;
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *a = queue(1);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {a});
        ASSERT_NE(r, nullptr);
        PRESCstReaderCollatorWriterEvent ev = event();
        PRESCstReaderCollator_handleDisposeUnregisterActions(c_, PRES_CST_READER_COLLATOR_DISPOSE, nullptr, r, a, &ev,
                                                             worker_);
        EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_DISPOSED);
        EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2);
        PRESCstReaderCollator_handleDisposeUnregisterActions(c_, PRES_CST_READER_COLLATOR_DISPOSE, nullptr, r, a, &ev,
                                                             worker_);
        EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2) << "disposing a disposed instance adds nothing";

        /* a second instance left by its writer, then disposed */
        PRESCstReaderCollatorRegisteredKeyedEntry *n = aliveInstance(2, {a});
        ASSERT_NE(n, nullptr);
        // The view state is put to NOT_NEW first, so that the change to NEW after the dispose can
        // be told from the state the instance started in.
        PRESCstReaderCollator_changeInstanceState(c_, n, PRES_VIEW_STATE_NOT_NEW, PRES_INSTANCE_STATE_ALIVE, nullptr,
                                                  nullptr, "test", worker_);
        PRESCstReaderCollator_handleDisposeUnregisterActions(c_, PRES_CST_READER_COLLATOR_UNREGISTER, nullptr, n, a,
                                                             &ev, worker_);
        ASSERT_EQ(n->instanceState, PRES_INSTANCE_STATE_NO_WRITERS);
        const int32_t generation = n->noWritersGenerationCount;
        // No queue is passed, as the writer has already left the instance. When such disposes are
        // propagated, the instance passes from NO_WRITERS to DISPOSED as a new generation: the
        // view becomes NEW and the generation count rises by one. Otherwise nothing changes.
        PRESCstReaderCollator_handleDisposeUnregisterActions(c_, PRES_CST_READER_COLLATOR_DISPOSE, nullptr, n, nullptr,
                                                             &ev, worker_);
        if (propagate) {
            EXPECT_EQ(n->instanceState, PRES_INSTANCE_STATE_DISPOSED);
            EXPECT_EQ(n->viewState, PRES_VIEW_STATE_NEW);
            EXPECT_EQ(n->noWritersGenerationCount, generation + 1);
        } else {
            EXPECT_EQ(n->instanceState, PRES_INSTANCE_STATE_NO_WRITERS) << "ignored";
            EXPECT_EQ(n->viewState, PRES_VIEW_STATE_NOT_NEW);
        }
        destroy();
    }
}

TEST_F(CollatorRemoteWriterTest, LifespanChangeRemovesExpiredEntriesAndWarnsOnce)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterProperty p = writer(1);
    p.lifespan = seconds(10);
    PRESCstReaderCollatorRemoteWriterQueue *a =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    p = writer(2);
    p.lifespan = seconds(20);
    PRESCstReaderCollatorRemoteWriterQueue *b =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(c_->entryExpirationEnabled, 1);
    logtest::clearCaptured();
    // Adding b after a puts lifespans of 20 and 10 on one instance, which is worth exactly one
    // warning.
    PRESCstReaderCollatorRegisteredKeyedEntry *r = aliveInstance(1, {a, b});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(logtest::countLogged("inconsistent lifespan between writers of the same instance"), 1);

    /* two entries of writer a received at 95 and 99, one of b */
    PRESCstReaderCollatorEntry *e1 = commit(1), *e2 = commit(1), *e3 = commit(1);
    ASSERT_TRUE(e1 && e2 && e3);
    // The times are stamped by hand. All three entries start without an expiry, so only the
    // lifespan change can remove one. Entry e3 was received at 10 and would be long over under a
    // lifespan of 3; it survives only because it belongs to writer b.
    e1->writerGuid = a->writerGuid;
    e1->receptionTimestamp = seconds(95);
    e1->expirationTime = infinite();
    e2->writerGuid = a->writerGuid;
    e2->receptionTimestamp = seconds(99);
    e2->expirationTime = infinite();
    e3->writerGuid = b->writerGuid;
    e3->receptionTimestamp = seconds(10);
    e3->expirationTime = infinite();
    const int32_t before = VRAKInlineList_getSize(&r->entries);
    const ORXNtpTime lifespan = seconds(3);
    logtest::clearCaptured();
    // The new lifespan is applied to entries already stored: e1 ends at 98 and is removed, e2 gets
    // 102. From here on e1 must not be touched.
    PRESCstReaderCollator_setRemoteWriterLifespan(c_, a, &lifespan, &now_, &mask_, nullptr, worker_);
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), before - 1) << "95 + 3 is over at 100, 99 + 3 is not";
    EXPECT_EQ(e2->expirationTime.sec, 102);
    EXPECT_EQ(e3->expirationTime.sec, infinite().sec) << "another writer's entry is left";
    EXPECT_EQ(a->lifespan.sec, 3);
    EXPECT_EQ(
        logtest::countLogged("the lifespan between writers of the same instance is not the same. (20, 0) and (3, 0)"),
        1);
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 1);

    /* an infinite lifespan still removes what has expired */
    e2->expirationTime = seconds(50);
    const ORXNtpTime forever = infinite();
    PRESCstReaderCollator_setRemoteWriterLifespan(c_, a, &forever, &now_, &mask_, nullptr, worker_);
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), before - 2);
}

TEST_F(CollatorRemoteWriterTest, ExpiredEntriesOfOneInstanceUpToAMaximum)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *e[4];
    for (int i = 0; i < 4; ++i) {
        // The second entry is a batch of two samples, so the instance holds four entries but five
        // samples; the maximum below counts samples, not entries.
        e[i] = commit(1, i == 1 ? 2 : 1);
        ASSERT_NE(e[i], nullptr);
    }
    ASSERT_NE(commit(2), nullptr);
    e[0]->expirationTime = seconds(90);
    e[1]->expirationTime = seconds(100); /* not after now: expired */
    e[2]->expirationTime = seconds(101);
    e[3]->expirationTime = seconds(50);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = find(1)->registered;
    // The entries are visited in list order: e[0] gives one sample and e[1] two, which reaches 3
    // and stops the walk with result 1. Entry e[3] is expired too but not yet reached. The next
    // call has maximum 0, meaning no limit, steps over e[2] and removes e[3]. That makes 1 + 2 + 1
    // = 4 dropped samples.
    EXPECT_EQ(PRESCstReaderCollator_removeExpiredInstanceEntries(c_, r, &now_, 3, nullptr, worker_), 1)
        << "stops once three samples went";
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 2);
    EXPECT_EQ(PRESCstReaderCollator_removeExpiredInstanceEntries(c_, r, &now_, 0, nullptr, worker_), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 1);
    EXPECT_EQ(reinterpret_cast<PRESCstReaderCollatorEntry *>(VRAKInlineList_getFirst(&r->entries)), e[2]);
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 4);
    EXPECT_EQ(VRAKInlineList_getSize(&find(2)->registered->entries), 1);
}

/* ---- Free count -------------------------------------------------------------- */

TEST_F(CollatorRemoteWriterTest, FreeCountStaysExactAcrossQueueDeletion)
{
    property_.childProperty.sampleCount = {4, 10, 1};
    ASSERT_NE(create(), nullptr);
    // Repeated so that a charge left behind by one deletion adds up and shows in the final fill.
    for (int round = 0; round < 3; ++round) {
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        ASSERT_NE(q, nullptr);
        /* Two received entries (one a batch of three) waiting in the queue and
         * two samples the protocol holds for the writer, all charged to the
         * collator as committal charges them. */
        int32_t reason = 0;
        for (int32_t samples : {1, 3}) {
            PRESCstReaderCollatorEntry *e =
                PRESCstReaderCollator_getCollatorEntry(c_, &reason, samples == 1, 1, 0, 1, 1, worker_);
            ASSERT_NE(e, nullptr);
            // A single entry arrives with its sample already in place, so nothing is added to it;
            // the batch starts empty and gets all three.
            for (int32_t i = samples == 1 ? 1 : 0; i < samples; ++i) {
                ASSERT_NE(zeph::pres::detail::addBatchSample(c_, e, &reason, worker_), nullptr);
            }
            // The sample count doubles as the sequence number, which gives the two entries
            // different keys, 1 and 3, in the queue's list.
            e->sn = VRAKSequenceNumber{0, (uint32_t)samples};
            int32_t existed = 0;
            ASSERT_NE(VRAKSkiplist_assertNodeEA(&q->entries, &existed, e, 0, 0), nullptr);
            // Both counters have to rise together, because deleting the queue takes its charge off
            // the collator's held count.
            q->chargedSampleCount += samples;
            c_->heldSampleCount += samples;
        }
        // The held count is now 1 + 3 + 2 = 6, while only the 4 samples stored in entries are
        // counted as such. Giving back one per entry would take off 2 and leave 4 held for good.
        q->chargedSampleCount += 2;
        c_->heldSampleCount += 2;
        EXPECT_EQ(c_->countedSampleCount, 4);
        remove(q);
        EXPECT_EQ(c_->heldSampleCount, 0) << "the whole charge goes, not one per entry";
        EXPECT_EQ(c_->countedSampleCount, 0);
    }
    // Commits over keys 1 to 3 in turn until one is refused. Anything still held from the three
    // rounds would stop this short of 10.
    int32_t committed = 0;
    while (commit((uint8_t)(1 + committed % 3)) != nullptr) ++committed;
    EXPECT_EQ(committed, 10) << "the collator fills to max_samples again";
    EXPECT_EQ(c_->heldSampleCount, 10);
}

TEST_F(CollatorRemoteWriterTest, DeletedQueuesGiveBackTheirListNodes)
{
    property_.childProperty.sampleCount = {4, -1, 1};
    ASSERT_NE(create(), nullptr);
    /* Each round makes a queue holding two received entries and deletes it:
     * the queue's node and its entries' nodes go back, so the node pools stop
     * growing once warm. */
    auto round = [this]() {
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        if (q == nullptr) return false;
        int32_t reason = 0;
        for (uint32_t sn : {1u, 2u}) {
            PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_);
            if (e == nullptr) return false;
            e->sn = VRAKSequenceNumber{0, sn};
            int32_t existed = 0;
            // The entries are only queued, never committed, so deleting the queue is what has to
            // release them and their nodes.
            if (VRAKSkiplist_assertNodeEA(&q->entries, &existed, e, 0, 0) == nullptr) return false;
        }
        remove(q);
        return c_->remoteWriterQueueCount == 0;
    };
    // The first rounds let the pools grow to the size one round needs, so the block count taken
    // next is a steady baseline. A single node lost per round would show after the 2000 that
    // follow.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(round());
    const int64_t warm = allocwalk::countedBlocks();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(round());
    EXPECT_EQ(allocwalk::countedBlocks(), warm);
}

} // namespace

namespace {

/* A reliable reader acknowledges by application the samples of ordinary
 * writers only: writers whose entity kind is one the service runs itself
 * (0x3C to 0x3F, 0x72, 0x73) never ask for it. */
TEST_F(CollatorRemoteWriterTest, ServiceRunWriterKindsDisableApplicationAcknowledgement)
{
    ASSERT_NE(create(), nullptr);
    // The values sit on both sides of each boundary: 0x3B and 0x3C, 0x71 and 0x72, 0x73 and 0x74.
    // An off-by-one in a range check makes one of them fail.
    const struct {
        uint32_t kind;
        int32_t disabled;
    } cases[] = {{0x02, 0}, {0x3B, 0}, {0x3C, 1}, {0x3F, 1}, {0x71, 0}, {0x72, 1}, {0x73, 1}, {0x74, 0}};
    uint32_t host = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new host each time keeps the GUIDs apart, since all eight queues live in the same
        // collator.
        PRESCstReaderCollatorRemoteWriterProperty p = writer(host++);
        // The entity kind is the low byte of the object id, so kind 0x3C gives 0x13C and the bits
        // above it do not affect the result.
        p.writerGuid.objectId = 0x100u | c.kind;
        PRESCstReaderCollatorRemoteWriterQueue *q =
            PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->appAckDisabled, c.disabled);
    }
}

} // namespace
