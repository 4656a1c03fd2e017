// Instance-state responses applied to a collator: complete and optimized
// snapshots over a table of cases (alive, disposed, unregistered,
// configuration and destination-order refusals), the re-application of
// remembered states, detached instances, and the responses that are dropped
// because they name another writer or answer no outstanding request.
#include <gtest/gtest.h>

#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "support/LogCapture.h"
#include "CollatorTestSupport.h"
#include "InstanceStateResponseSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;
using isrtest::Response;

constexpr int32_t ALIVE = PRES_INSTANCE_STATE_ALIVE;
constexpr int32_t DISPOSED = PRES_INSTANCE_STATE_DISPOSED;
constexpr int32_t NO_WRITERS = PRES_INSTANCE_STATE_NO_WRITERS;

// Each test calls create() itself, after SetUp() has filled property_, so it can still change a
// property before the collator exists. The usual path is queue() for a writer, instance() for an
// instance tied to it, a Response that names the writer and its instances, and then process(),
// which leaves the results in added_ and mask_.
class CollatorInstanceStateResponseTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        property_.base.instanceStateConsistencyKind = PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE;
        // The middle number is the limit and -1 sets none, so the tests can add instances without
        // meeting a refusal or a replacement that has nothing to do with the response.
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.sampleCount = {4, -1, 1};
        property_.childProperty.maxSamplesPerInstance = -1;
        // Many tests put an instance into NO_WRITERS and later read it through find() without a
        // null check, so it must not be purged in between.
        property_.childProperty.autopurgeNoWriterInstancesDelay = infinite();
        property_.childProperty.keepMinimumStateForInstances = 1;
        // The case table expects an invalid-data entry after every change of state, and one of its
        // rows changes from disposed to no writers.
        property_.childProperty.generateNotAliveNoWritersSample = 1;
    }

    // Writers differ in the host number alone, so queue(1), setWriter(writerGuid(1)) and
    // process(r, 1) all mean the same writer.
    static MIGRtpsGuid writerGuid(uint32_t host) { return MIGRtpsGuid{host, 0, 0, 0x102}; }
    PRESCstReaderCollatorRemoteWriterQueue *queue(uint32_t host)
    {
        PRESCstReaderCollatorRemoteWriterProperty p{};
        p.writerGuid = writerGuid(host);
        p.lifespan = infinite();
        return PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    }
    /* An instance with one sample (or none) in `state`, written by q. */
    PRESCstReaderCollatorRegisteredKeyedEntry *instance(uint8_t key, int32_t state,
                                                        PRESCstReaderCollatorRemoteWriterQueue *q, bool sample = true)
    {
        PRESCstReaderCollatorRegisteredKeyedEntry *r = nullptr;
        if (sample) {
            if (commit(key) == nullptr) return nullptr;
            r = find(key)->registered;
        } else {
            // Without a sample nothing is committed, and the instance is built straight from a
            // handle. The detached-instance test takes this path because it removes the registered
            // entry by hand afterwards.
            PRESInstanceHandle h;
            setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
            PRESCstReaderCollatorKeyedEntry *k =
                PRESCstReaderCollator_addInstanceEntry(c_, &h, nullptr, 0, nullptr, &now_, worker_);
            if (k == nullptr) return nullptr;
            r = PRESCstReaderCollator_addRegisteredInstanceEntry(c_, k, &now_, worker_);
            if (r == nullptr) return nullptr;
        }
        // The writer is attached before the state is set, so the state asked for is the one the
        // test starts from, whatever attaching does to it. A null q gives an instance without a
        // writer.
        if (q != nullptr && PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, q, worker_) == nullptr) {
            return nullptr;
        }
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, state, nullptr, &now_, "test", worker_);
        return r;
    }
    PRESCstReaderCollatorRemoteWriterEntry *entryOf(uint8_t key)
    {
        // Takes the first writer entry of the instance, which is the right one because no instance
        // here has more than one writer. The cast relies on the list node lying at the start of
        // the entry.
        return reinterpret_cast<PRESCstReaderCollatorRemoteWriterEntry *>(
            VRAKInlineList_getFirst(&find(key)->remoteWriterEntries));
    }
    int32_t process(Response &r, uint32_t senderHost, bool requested = true)
    {
        const MIGRtpsGuid sender = writerGuid(senderHost);
        // A response counts only as the answer to a request, so the request is noted first for the
        // same sender. Passing false for requested delivers the response unasked.
        if (requested) PRESCstReaderCollator_noteInstanceStateRequest(c_, &sender);
        // Set to a value that no test expects, so a later 0 or 1 in added_ must come from the
        // call.
        added_ = -1;
        return PRESCstReaderCollator_processInstanceStateResponse(c_, &added_, &mask_, nullptr, r.get(), &sender, &now_,
                                                                  worker_);
    }
    // Needs an instance that is known and registered: a detached one is still found by its key,
    // but its registered pointer is null.
    int32_t stateOf(uint8_t key) { return find(key)->registered->instanceState; }

    int32_t added_ = -1;
    uint32_t mask_ = 0;
};

TEST_F(CollatorInstanceStateResponseTest, completeSnapshotOverATableOfCases)
{
    // persistedSec is the source time the instance already holds, listedSec and listedFrac the
    // time in the response. They decide only under destination order 1: a dispose at 50 passes
    // against 40 and fails against 60. Under order 0 an alive instance stays alive even with 0
    // against 50, while no writers to alive needs neither source order nor a propagate flag.
    struct Case {
        const char *name;
        int32_t destinationOrder;
        int32_t propagateDispose;
        int32_t propagateUnregister;
        int32_t initial;
        int64_t persistedSec;
        int32_t listed;
        uint32_t listedSec;
        uint32_t listedFrac;
        int32_t expected;
    } cases[] = {
        {"no writers reported alive", 0, 0, 0, NO_WRITERS, 0, ALIVE, 50, 0, ALIVE},
        {"no writers reported disposed, refused", 0, 0, 0, NO_WRITERS, 0, DISPOSED, 50, 0, NO_WRITERS},
        {"no writers reported disposed, propagated", 0, 1, 0, NO_WRITERS, 0, DISPOSED, 50, 0, DISPOSED},
        {"alive reported disposed by reception order", 0, 0, 0, ALIVE, 0, DISPOSED, 50, 0, ALIVE},
        {"alive reported disposed by source order", 1, 0, 0, ALIVE, 40, DISPOSED, 50, 0, DISPOSED},
        {"alive reported disposed, instance newer", 1, 0, 0, ALIVE, 60, DISPOSED, 50, 0, ALIVE},
        {"disposed reported unregistered, refused", 1, 0, 0, DISPOSED, 0, NO_WRITERS, 50, 0, DISPOSED},
        {"disposed reported unregistered, propagated", 1, 0, 1, DISPOSED, 0, NO_WRITERS, 50, 0, NO_WRITERS},
        {"infinite listed time never loses", 1, 0, 0, ALIVE, 0xFFFFFFF0LL, DISPOSED, 0xFFFFFFFFu, 0xFFFFFFFEu,
         DISPOSED},
        {"invalid listed time loses", 1, 0, 0, ALIVE, 0, DISPOSED, 0xFFFFFFFFu, 0xFFFFFFFFu, ALIVE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The properties take effect through create(), so each row needs a collator of its own and
        // the one of the row before has to go first.
        destroy();
        property_.childProperty.destinationOrderKind = k.destinationOrder;
        property_.childProperty.propagateDisposeOfUnregisteredInstances = k.propagateDispose;
        property_.childProperty.propagateUnregisterOfDisposedInstances = k.propagateUnregister;
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        ASSERT_NE(q, nullptr);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1, k.initial, q);
        ASSERT_NE(r, nullptr);
        // Written into the record after instance() has run, so that the time compared is the row's
        // own and not one left by the commit or the state change.
        r->keyedEntry->persistedSourceTimestamp = seconds(k.persistedSec);
        // Read before the response is applied, because the check below is on the difference: no
        // writers to alive adds one generation, every other row adds none.
        const int32_t noWritersGenerations = r->noWritersGenerationCount;
        Response response;
        ASSERT_TRUE(response.ok());
        response.setWriter(writerGuid(1));
        response.setComplete(true);
        ASSERT_TRUE(response.addKey(k.listed, 1, k.listedSec, k.listedFrac));

        // The result is 1 in the refused rows too. A refused transition is a normal outcome of a
        // response and not a failure to process it.
        EXPECT_EQ(process(response, 1), 1);
        EXPECT_EQ(stateOf(1), k.expected);
        // The snapshot is counted even when its one element was refused; the count follows
        // complete responses, not changed instances.
        EXPECT_EQ(q->completeSnapshotCount, 1);
        EXPECT_EQ(mask_, c_->readConditionStateMask);
        PRESCstReaderCollatorRemoteWriterEntry *w = entryOf(1);
        // What the writer said is remembered apart from what the instance became. In the second
        // row the instance stays in no writers while the writer entry records disposed.
        EXPECT_EQ(w->lastInstanceState, k.listed);
        // One flag drives three checks: a real change adds one sample, leaves an invalid-data
        // entry and stamps the writer entry with epoch 1, the number of the snapshot just counted.
        // Without a change the epoch stays at -1.
        const bool changed = k.expected != k.initial;
        EXPECT_EQ(added_, changed ? 1 : 0);
        EXPECT_EQ(r->invalidDataEntry != nullptr, changed);
        EXPECT_EQ(w->instanceStateEpoch, changed ? 1 : -1);
        EXPECT_EQ(r->noWritersGenerationCount,
                  noWritersGenerations + (k.initial == NO_WRITERS && k.expected == ALIVE ? 1 : 0));
        // The two special rows share their seconds and differ in the last bit of the fraction. The
        // one ending in FE must still read as infinite after it has been stored in the writer
        // entry.
        if (k.listedSec == 0xFFFFFFFFu && k.listedFrac == 0xFFFFFFFEu) {
            EXPECT_TRUE(ORXNtpTime_isInfinite(&w->lastInstanceStateTime));
        }
    }
}

TEST_F(CollatorInstanceStateResponseTest, refusalsByConfigurationAreLoggedAtLocalLevel)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // SetUp() does not turn on the propagation of dispose to unregistered instances, so no writers
    // to disposed is the transition that gets refused.
    ASSERT_NE(instance(1, NO_WRITERS, q), nullptr);
    Response response;
    response.setWriter(writerGuid(1));
    response.setComplete(true);
    ASSERT_TRUE(response.addKey(DISPOSED, 1, 50));
    // The refusal is logged at local level, so this bit has to be in the mask before process()
    // runs or the capture may stay empty.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    logtest::ScopedCapture capture;
    EXPECT_EQ(process(response, 1), 1);
    EXPECT_TRUE(logtest::logged("propagate_dispose_of_unregistered_instances"));
    EXPECT_TRUE(logtest::logged("Instance state transition not permitted by configuration"));
    EXPECT_EQ(stateOf(1), NO_WRITERS);
}

TEST_F(CollatorInstanceStateResponseTest, responseNamingAnotherWriterOrAnsweringNoRequestIsDropped)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *victim = queue(1);
    PRESCstReaderCollatorRemoteWriterQueue *intruder = queue(2);
    ASSERT_NE(instance(1, NO_WRITERS, victim), nullptr);
    ASSERT_NE(instance(2, ALIVE, intruder), nullptr);

    // Writer 2 sends, at its own request, a response that names writer 1
    // and writer 1's instance.
    Response forged;
    forged.setWriter(writerGuid(1));
    forged.setComplete(true);
    ASSERT_TRUE(forged.addKey(ALIVE, 1, 50));
    // The request is noted for writer 2, the sender, so the missing request cannot be the reason
    // for the drop. What remains is that sender and named writer differ.
    EXPECT_EQ(process(forged, 2), 1);
    EXPECT_EQ(added_, 0);
    // The mask is handed out for a dropped response as well, so a caller can use it without
    // checking whether anything was applied.
    EXPECT_EQ(mask_, c_->readConditionStateMask);
    EXPECT_EQ(stateOf(1), NO_WRITERS);
    EXPECT_EQ(victim->completeSnapshotCount, 0);
    EXPECT_EQ(intruder->completeSnapshotCount, 0);
    // A state of 0 shows that nothing was remembered either. A remembered state could be applied
    // later by an optimized response.
    EXPECT_EQ(entryOf(1)->lastInstanceState, 0);

    // Writer 1's own response, but nobody asked: dropped too.
    EXPECT_EQ(process(forged, 1, false), 1);
    EXPECT_EQ(stateOf(1), NO_WRITERS);
    EXPECT_EQ(victim->completeSnapshotCount, 0);

    // Asked, it applies once.
    EXPECT_EQ(process(forged, 1), 1);
    EXPECT_EQ(stateOf(1), ALIVE);
    EXPECT_EQ(victim->completeSnapshotCount, 1);
    // There is no queue for host 9, so there is nowhere to note the request and the call answers
    // 0.
    const MIGRtpsGuid unknown = writerGuid(9);
    EXPECT_EQ(PRESCstReaderCollator_noteInstanceStateRequest(c_, &unknown), 0);
}

TEST_F(CollatorInstanceStateResponseTest, answeredRequestIsNoLongerOutstanding)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(instance(1, NO_WRITERS, q), nullptr);
    Response response;
    response.setWriter(writerGuid(1));
    response.setComplete(true);
    ASSERT_TRUE(response.addKey(ALIVE, 1, 50));
    EXPECT_EQ(process(response, 1), 1);
    EXPECT_EQ(stateOf(1), ALIVE);
    // Applying the response uses up the request; a further response needs a new one.
    EXPECT_EQ(q->instanceStateRequestOutstanding, 0);

    // Moves the instance away from the state the response lists. Otherwise a second application
    // would leave it alive and could not be seen.
    PRESCstReaderCollator_changeInstanceState(c_, find(1)->registered, PRES_VIEW_STATE_NEW, NO_WRITERS, nullptr, &now_,
                                              "test", worker_);
    EXPECT_EQ(process(response, 1, false), 1);
    EXPECT_EQ(stateOf(1), NO_WRITERS);
    EXPECT_EQ(q->completeSnapshotCount, 1);
}

TEST_F(CollatorInstanceStateResponseTest, completeSnapshotOfAnUnknownWriterChangesNothing)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(instance(1, NO_WRITERS, q), nullptr);
    Response response;
    response.setWriter(writerGuid(7));
    response.setComplete(true);
    ASSERT_TRUE(response.addKey(ALIVE, 1, 50));
    // Sender and named writer agree on host 7, but the collator has no queue for it. The call
    // still returns 1, and writer 1's instance with the same key must not move.
    EXPECT_EQ(process(response, 7), 1);
    EXPECT_EQ(stateOf(1), NO_WRITERS);
    EXPECT_EQ(q->completeSnapshotCount, 0);
}

TEST_F(CollatorInstanceStateResponseTest, optimizedSnapshotReappliesOnlyStatesLearntSinceTheLastCompleteOne)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(instance(1, NO_WRITERS, q), nullptr);
    ASSERT_NE(instance(2, NO_WRITERS, q), nullptr); // never named: its epoch stays below every count
    ASSERT_NE(instance(3, NO_WRITERS, q), nullptr);

    Response complete;
    complete.setWriter(writerGuid(1));
    complete.setComplete(true);
    ASSERT_TRUE(complete.addKey(ALIVE, 1, 50));
    ASSERT_EQ(process(complete, 1), 1);
    ASSERT_EQ(stateOf(1), ALIVE);
    // The epoch takes the value of completeSnapshotCount, which this first complete response
    // raised to 1. Instance 2 was not named and keeps -1.
    EXPECT_EQ(entryOf(1)->instanceStateEpoch, 1);
    EXPECT_EQ(entryOf(2)->instanceStateEpoch, -1);

    // Instance 1 lost its writer meanwhile; an optimized response that names
    // only instance 3 brings 1 back to what the writer last said of it.
    PRESCstReaderCollator_changeInstanceState(c_, find(1)->registered, PRES_VIEW_STATE_NEW, NO_WRITERS, nullptr, &now_,
                                              "test", worker_);
    // setComplete() is not called, which makes this an optimized response.
    Response optimized;
    optimized.setWriter(writerGuid(1));
    ASSERT_TRUE(optimized.addKey(ALIVE, 3, 60));
    // With the count at 1, instance 1 has epoch 1 and gets its remembered alive state again.
    // Instance 2 has -1 and is left alone, and instance 3 changes because the response names it.
    EXPECT_EQ(process(optimized, 1), 1);
    EXPECT_EQ(stateOf(1), ALIVE);
    EXPECT_EQ(stateOf(2), NO_WRITERS);
    EXPECT_EQ(stateOf(3), ALIVE);
    // The marks serve to tell named instances from the rest within one response. One left set
    // would make the next response treat its instance as named.
    for (uint8_t key = 1; key <= 3; ++key) EXPECT_EQ(entryOf(key)->markedInResponse, 0) << (int)key;
    // An optimized response does not raise the count, so the epochs learnt since the complete one
    // keep their meaning.
    EXPECT_EQ(q->completeSnapshotCount, 1);
}

TEST_F(CollatorInstanceStateResponseTest, optimizedSnapshotNamingEveryInstanceLeavesNoMarksAndReappliesNothing)
{
    property_.childProperty.destinationOrderKind = PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(instance(1, ALIVE, q), nullptr);
    ASSERT_NE(instance(2, DISPOSED, q), nullptr);
    Response optimized;
    optimized.setWriter(writerGuid(1));
    ASSERT_TRUE(optimized.addKey(ALIVE, 1, 50));
    ASSERT_TRUE(optimized.addKey(ALIVE, 1, 50)); // listed twice: marked once
    ASSERT_TRUE(optimized.addKey(DISPOSED, 2, 50));
    ASSERT_TRUE(optimized.add(DISPOSED, nullptr, 50, 0)); // no key hash: skipped
    // Each listed state equals the one the instance already has, and the element without a key
    // hash does not make the call fail.
    EXPECT_EQ(process(optimized, 1), 1);
    EXPECT_EQ(entryOf(1)->markedInResponse, 0);
    EXPECT_EQ(entryOf(2)->markedInResponse, 0);
    EXPECT_EQ(stateOf(1), ALIVE);
    EXPECT_EQ(stateOf(2), DISPOSED);
    EXPECT_EQ(q->completeSnapshotCount, 0);
}

TEST_F(CollatorInstanceStateResponseTest, detachedInstanceIsRegisteredAgainWithTheWriterAsOwner)
{
    property_.childProperty.ownershipKind = PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // Set before the response arrives, because the owner strength of 4 expected at the end is
    // taken from the queue.
    q->ownershipStrength = 4;
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1, NO_WRITERS, q, false);
    ASSERT_NE(r, nullptr);
    PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    PRESCstReaderCollator_removeRegisteredInstanceEntry(c_, r, worker_); // detached, its writer kept
    // The node's list pointer tells where an instance is kept, here among the detached ones.
    ASSERT_EQ(k->node.inlineList, &c_->detachedInstanceList);
    ASSERT_EQ(k->registered, nullptr);
    // The same 16 bytes that setHandle() makes for key 1, with the key byte first and last, so
    // that the response and the handle name one instance.
    const uint8_t key[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    PRESInstanceHandle h;
    setHandle(&h, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_isInstanceRegistered(c_, &h), 0);

    Response response;
    response.setWriter(writerGuid(1));
    response.setComplete(true);
    ASSERT_TRUE(response.add(DISPOSED, key, 50, 0));
    EXPECT_EQ(process(response, 1), 1);
    ASSERT_NE(k->registered, nullptr);
    EXPECT_EQ(k->registered->instanceState, DISPOSED);
    EXPECT_EQ(k->registered->viewState, PRES_VIEW_STATE_NEW);
    // The writer counts as alive for the instance although it reported it disposed; disposing does
    // not unregister the writer.
    EXPECT_EQ(k->registered->aliveWriterCount, 1);
    EXPECT_EQ(k->ownerGuid.hostId, 1u);
    EXPECT_EQ(k->ownerStrength, 4);
    EXPECT_EQ(added_, 1);
    EXPECT_EQ(PRESCstReaderCollator_isInstanceRegistered(c_, &h), 1);
}

TEST_F(CollatorInstanceStateResponseTest, samplesOfInstancesTheResponseDisposesArePrunedOnceAtTheEnd)
{
    // Under this order a dispose with a newer source time is accepted for an alive instance, as
    // the case table shows. Under reception order nothing would be disposed and nothing pruned.
    property_.childProperty.destinationOrderKind = PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP;
    property_.childProperty.autopurgeDisposedSamplesDelay = seconds(0);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(instance(1, ALIVE, q), nullptr);
    ASSERT_NE(instance(2, ALIVE, q), nullptr);
    ASSERT_NE(instance(3, ALIVE, q), nullptr);
    Response optimized;
    optimized.setWriter(writerGuid(1));
    ASSERT_TRUE(optimized.addKey(DISPOSED, 1, 50));
    ASSERT_TRUE(optimized.addKey(DISPOSED, 2, 50));
    EXPECT_EQ(process(optimized, 1), 1);
    // Pruning is put off while the list is walked. The flag must be down again afterwards, or
    // later disposals would keep waiting.
    EXPECT_EQ(c_->disposedPruneDeferred, 0);
    // A zero disposed-samples delay leaves nothing of the disposed instances'
    // samples; the alive one keeps its sample.
    for (uint8_t key = 1; key <= 2; ++key) {
        PRESCstReaderCollatorKeyedEntry *k = find(key);
        // Three outcomes are accepted: the instance is gone, it is detached, or it is registered
        // with no samples left.
        EXPECT_TRUE(k == nullptr || k->registered == nullptr || k->registered->sampleCount == 0) << (int)key;
    }
    // One sample from each of the two disposed instances makes at least 2.
    EXPECT_GE(c_->statistics.expired_dropped_sample_count, 2);
    ASSERT_NE(find(3), nullptr);
    EXPECT_EQ(find(3)->registered->sampleCount, 1);
}

int32_t noKeyKind() { return 0; }

TEST_F(CollatorInstanceStateResponseTest, isInstanceRegisteredNeedsAKeyedType)
{
    ASSERT_NE(create(), nullptr);
    // No writer is attached: being registered does not depend on having one.
    ASSERT_NE(instance(1, ALIVE, nullptr), nullptr);
    PRESInstanceHandle h;
    setHandle(&h, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_isInstanceRegistered(c_, &h), 1);
    setHandle(&h, 2, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_isInstanceRegistered(c_, &h), 0);
    // The key kind is asked for at each call, so changing the function after create() turns the
    // answer for instance 1 from 1 to 0.
    plugin_.getKeyKind = noKeyKind;
    logtest::ScopedCapture capture;
    setHandle(&h, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_isInstanceRegistered(c_, &h), 0);
    EXPECT_TRUE(logtest::logged("precondition"));
}

} // namespace
