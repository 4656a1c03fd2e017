// Instances: lookup by primary and secondary key hash over bucket counts,
// assertion from an entry's handles, max_instances with replacement victims,
// max_total_instances reusing detached instances, removal and purge, the
// serialized key in the pool or on the heap, and exclusive ownership.
#include <gtest/gtest.h>

#include <string>

#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;

// The tests call the collator's instance functions directly and then look at its lists, counters
// and pools. add() makes a registered instance without samples and commit() one with samples;
// setState() gives it a state and the time of that change, which decides its age when a victim is
// sought. inUse() shows whether a refused, failed or removed instance gave its records back.
class CollatorInstanceTest : public CollatorFixture {
protected:
    PRESCstReaderCollatorKeyedEntry *add(uint8_t keyByte, int32_t kind = PRES_INSTANCE_HANDLE_KIND_XCDR,
                                         uint8_t secondaryByte = 0)
    {
        PRESInstanceHandle h, s;
        setHandle(&h, keyByte, kind);
        setHandle(&s, secondaryByte, secondaryByte ? PRES_INSTANCE_HANDLE_KIND_XCDR : 0);
        // A secondary byte of 0 means that there is no secondary hash: kind and length are both 0.
        // A test therefore cannot use 0 as a real secondary key byte here.
        if (!secondaryByte) s.length = 0;
        return PRESCstReaderCollator_addInstanceEntry(c_, &h, &s, 0, nullptr, &now_, worker_);
    }
    static PRESInstanceHandle handle(uint8_t keyByte, int32_t kind)
    {
        PRESInstanceHandle h;
        setHandle(&h, keyByte, kind);
        return h;
    }
};

/* ---- Lookup ------------------------------------------------------------------ */

class CollatorBucketTest : public CollatorInstanceTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CollatorBucketTest, EveryInstanceIsFoundByEitherKeyHash)
{
    property_.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    property_.childProperty.instanceHashBuckets = GetParam();
    // No limit on either count, so the 40 instances fit and the pools have to grow from 2.
    property_.childProperty.instanceCount = {2, -1, 1};
    property_.childProperty.totalInstanceCount = {2, -1, 1};
    ASSERT_NE(create(), nullptr);
    // Requests of up to 3 buckets end up as one, 4 and 16 are used as given. The parameters 1, 2,
    // 3, 4 and 16 lie on both sides of that step.
    EXPECT_EQ(c_->keyedList->bucketCount, GetParam() > 3 ? GetParam() : 1);
    for (uint8_t i = 1; i <= 40; ++i) {
        // Primary bytes run from 1 to 40 and secondary ones from 101 to 140. The ranges do not
        // meet, so a hit shows which of the two hashes was matched.
        ASSERT_NE(add(i, PRES_INSTANCE_HANDLE_KIND_XCDR2, (uint8_t)(100 + i)), nullptr) << (int)i;
    }
    for (uint8_t i = 1; i <= 40; ++i) {
        // The instances were added with the plain kinds and are looked up with the MD5 ones: both
        // kinds of one representation lead to the same list.
        PRESInstanceHandle primary = handle(i, PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5);
        PRESInstanceHandle secondary = handle((uint8_t)(100 + i), PRES_INSTANCE_HANDLE_KIND_XCDR_MD5);
        PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c_, &primary);
        ASSERT_NE(k, nullptr) << (int)i;
        EXPECT_EQ(PRESCstReaderCollator_findInstance(c_, &secondary), k) << "kinds 1 and 2 use the secondary list";
        // With this kind the search goes to the secondary hashes, which start at 101, so a primary
        // byte from 1 to 40 finds nothing there.
        PRESInstanceHandle wrongList = handle(i, PRES_INSTANCE_HANDLE_KIND_XCDR);
        EXPECT_EQ(PRESCstReaderCollator_findInstance(c_, &wrongList), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Buckets, CollatorBucketTest, ::testing::Values(1, 2, 3, 4, 16));

TEST_F(CollatorInstanceTest, AssertionTakesThePrimaryHashFromASecondaryMatch)
{
    property_.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = add(5, PRES_INSTANCE_HANDLE_KIND_XCDR2, 55);
    ASSERT_NE(k, nullptr);

    int32_t reason = 0, created = -1, registered = -1;
    PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 0, worker_);
    ASSERT_NE(e, nullptr);
    // Just the secondary handle is filled in; the primary one of this entry is left unset, so the
    // match has to come from byte 55.
    setHandle(&e->secondaryInstanceHandle, 55, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_),
              k);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(registered, 0);
    // The assertion writes the instance's primary handle back into the entry, so that later steps
    // can work with the primary hash alone.
    EXPECT_EQ(e->instanceHandle.kind, PRES_INSTANCE_HANDLE_KIND_XCDR2);
    EXPECT_EQ(e->instanceHandle.keyHash[0], 5);

    setHandle(&e->secondaryInstanceHandle, 77, PRES_INSTANCE_HANDLE_KIND_XCDR);
    // The first assertion filled in the primary handle. Its kind goes back to 0, since otherwise
    // the entry would match instance 5 by primary hash and the unknown secondary byte 77 would not
    // matter.
    e->instanceHandle.kind = 0;
    EXPECT_EQ(PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_),
              nullptr);
    EXPECT_TRUE(logtest::logged("keyhash not available, dropping the sample..."));
    // A new instance needs the primary hash. With only an unknown secondary one the sample is
    // dropped and no instance is made.
    EXPECT_EQ(c_->keyedList->nodeCount, 1);
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
}

TEST_F(CollatorInstanceTest, AssertionWithoutSecondaryHashLeavesTheInstanceWithoutOne)
{
    /* An entry whose secondary handle is not known (kind 0, as a taken entry
     * has it) must not give its instance the zero key hash as secondary one:
     * later samples would take it over as the writer's key hash. */
    property_.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    ASSERT_NE(create(), nullptr);
    // Two keys leave two instances without a secondary hash in the collator at once.
    for (uint8_t key : {3, 4}) {
        int32_t reason = 0, created = -1, registered = -1;
        PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 0, worker_);
        ASSERT_NE(e, nullptr);
        setHandle(&e->instanceHandle, key, PRES_INSTANCE_HANDLE_KIND_XCDR2);
        ASSERT_EQ(e->secondaryInstanceHandle.kind, PRES_INSTANCE_HANDLE_KIND_NONE);
        PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(created, 1);
        // Length 0 is what marks the secondary hash as absent; the bytes themselves say nothing.
        EXPECT_EQ(k->secondaryKeyHashLength, 0);
        PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
    }
    PRESInstanceHandle zero = handle(0, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_findInstance(c_, &zero), nullptr);
}

TEST_F(CollatorInstanceTest, AssertionCreatesRegistersAndStoresTheRegistrationGuid)
{
    ASSERT_NE(create(), nullptr);
    int32_t reason = 0, created = 0, registered = 0;
    PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_);
    ASSERT_NE(e, nullptr);
    setHandle(&e->instanceHandle, 9, PRES_INSTANCE_HANDLE_KIND_XCDR);
    setHandle(&e->secondaryInstanceHandle, 0, 0);
    const MIGRtpsGuid guid = {1, 2, 3, 4};
    PRESCstReaderCollatorKeyedEntry *k =
        PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, &guid, 1, worker_);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(k->registered->registrationGuid.objectId, 4u);
    EXPECT_EQ(k->serializedKeyLength, 12) << "the entry has data: the key is serialized";
    // The lowest possible strength stands for no owner yet, so a writer of any greater strength
    // can take the instance.
    EXPECT_EQ(k->ownerStrength, INT32_MIN);
    EXPECT_EQ(k->registered->stateChangeTimePending, 1);
    EXPECT_EQ(c_->registeredInstanceCount, 1);
    EXPECT_EQ(c_->firstRegisteredInstance, k->registered);
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
}

TEST_F(CollatorInstanceTest, LookupsReportOnlyRegisteredInstances)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = add(3);
    ASSERT_NE(k, nullptr);
    // Each word is read from its high byte down: 0x03000000 puts 3 into byte 0 of the hash and the
    // last word, 0x03, puts 3 into byte 15. That is the pattern setHandle() makes for key 3.
    const uint32_t words[4] = {0x03000000u, 0, 0, 0x03u};
    PRESInstanceHandle h;
    PRESCstReaderCollator_lookupInstanceX(c_, words, &h);
    EXPECT_EQ(h.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(h.keyHash[0], 3);
    EXPECT_EQ(h.keyHash[15], 3);

    type_.keyHashByte = 3;
    PRESCstReaderCollator_lookupInstance(c_, &type_, &h);
    EXPECT_EQ(h.kind, 0) << "the type's key hash 0x03... names no instance";

    // Removes the registered part alone. The lookup must then answer as if the key were unknown,
    // even where the instance record stays.
    PRESCstReaderCollator_removeRegisteredInstanceEntry(c_, k->registered, worker_);
    PRESCstReaderCollator_lookupInstanceX(c_, words, &h);
    EXPECT_EQ(h.kind, 0) << "a detached instance has the nil handle";
    // The nil handle keeps the full length of 16. Callers have to test the kind, not the length,
    // to see that nothing was found.
    EXPECT_EQ(h.length, 16);
    EXPECT_EQ(h.keyHash[0], 0);
}

/* ---- max_instances and replacement --------------------------------------------- */

TEST_F(CollatorInstanceTest, InstanceLimitReplacesTheOldestNoWritersInstance)
{
    // The limit is 2 registered instances, so the third add() has to find a victim.
    property_.childProperty.instanceCount = {2, 2, 1};
    property_.childProperty.noWritersInstanceRemoval = PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *a = add(1);
    PRESCstReaderCollatorKeyedEntry *b = add(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    /* State lists are in state-change order. */
    setState(b, PRES_INSTANCE_STATE_NO_WRITERS, 40);
    // Instance 1 was added first but changed state last, at 50 against 40. The victim is therefore
    // instance 2: age counts from the change of state, not from creation.
    setState(a, PRES_INSTANCE_STATE_NO_WRITERS, 50);

    PRESCstReaderCollatorKeyedEntry *third = add(3);
    ASSERT_NE(third, nullptr) << "the pools keep room for one instance over the limit";
    EXPECT_EQ(c_->instanceToReplace, b);
    // Replacement takes two steps. add() goes one over the limit and only notes the victim in
    // instanceToReplace; the caller has to remove it, which brings the count back to 2.
    EXPECT_EQ(c_->registeredInstanceCount, 3);
    ASSERT_EQ(PRESCstReaderCollator_removeInstance(c_, b, 1, nullptr, worker_), 1);
    // Removing the victim also clears the pointer to it, which would otherwise refer to a record
    // that has gone back to its pool.
    EXPECT_EQ(c_->instanceToReplace, nullptr);
    EXPECT_EQ(c_->registeredInstanceCount, 2);
    EXPECT_EQ(find(2), nullptr);
    // Both instances were in no writers; after the removal only instance 1 is counted.
    EXPECT_EQ(c_->statistics.no_writers_instance_count, 1);
}

TEST_F(CollatorInstanceTest, InstanceLimitWithoutRemovalRefusesAndChangesNothing)
{
    property_.childProperty.instanceCount = {2, 2, 1};
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(add(1), nullptr);
    ASSERT_NE(add(2), nullptr);
    // Instance 1 would be a fitting victim by its state. It is refused as one because no removal
    // kind is set for that state.
    setState(find(1), PRES_INSTANCE_STATE_NO_WRITERS, 50);
    logtest::clearCaptured();
    EXPECT_EQ(add(3), nullptr);
    EXPECT_TRUE(logtest::logged("exceeded ResourceLimitsQosPolicy.max_instances (2)"));
    EXPECT_TRUE(logtest::logged("Consider increasing the max_instances resource limit"));
    EXPECT_EQ(c_->registeredInstanceCount, 2);
    EXPECT_EQ(c_->keyedList->nodeCount, 2);
    // The refusal leaves both pools at 2, so no record taken for the third instance stays behind.
    EXPECT_EQ(inUse(c_->keyedEntryPool), 2);
    EXPECT_EQ(inUse(c_->registeredKeyedEntryPool), 2);
    EXPECT_EQ(c_->instanceToReplace, nullptr);
}

struct VictimCase {
    const char *name;
    // The kinds as the rows use them: 0 allows no removal, 1 takes an instance that holds no
    // samples, 2 one whose samples have all been processed, 3 one with samples of any kind.
    int32_t alive, disposed, noWriters; /* removal kinds */
    bool firstHoldsSample;              /* instance 1 (alive, t 10) holds a NOT_READ sample */
    bool firstInUse;
    int64_t disposedTime;  /* instance 2 (disposed) */
    int64_t noWritersTime; /* instance 3 (no writers) */
    int expected;          /* 0: none */
};

// The oldest permitted instance wins, and equal times go to no writers, then disposed, then alive.
// In the third row instance 3 is the oldest at 5 but its kind is 0, so it is out; instances 1 and
// 2 tie at 10 and the disposed one is taken. In the fifth row instance 1 is older, at 10, but
// holds an unread sample, so instance 2 at 20 is chosen.
const VictimCase VICTIMS[] = {
    {"earliestOverAllLists", 3, 3, 3, false, false, 20, 30, 1},
    {"equalTimesFavourNoWriters", 3, 3, 3, false, false, 10, 10, 3},
    {"equalTimesThenDisposed", 3, 3, 0, false, false, 10, 5, 2},
    {"emptyRemovalSkipsHeldSamples", 1, 0, 0, true, false, 20, 30, 0},
    {"fullyProcessedSkipsUnread", 2, 2, 0, true, false, 20, 30, 2},
    {"anyTakesHeldSamples", 3, 0, 0, true, false, 20, 30, 1},
    {"inUseIsNeverTaken", 3, 0, 0, false, true, 20, 30, 0},
    {"noRemovalNoVictim", 0, 0, 0, false, false, 20, 30, 0},
};

class CollatorVictimTest : public CollatorInstanceTest, public ::testing::WithParamInterface<VictimCase> {};

TEST_P(CollatorVictimTest, ChoosesTheOldestQualifyingInstance)
{
    const VictimCase &v = GetParam();
    property_.childProperty.aliveInstanceRemoval = v.alive;
    property_.childProperty.disposedInstanceRemoval = v.disposed;
    property_.childProperty.noWritersInstanceRemoval = v.noWriters;
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(add(1), nullptr);
    ASSERT_NE(add(2), nullptr);
    ASSERT_NE(add(3), nullptr);
    if (v.firstHoldsSample) {
        ASSERT_NE(commit(1), nullptr);
    }
    // The three instances get three different states, so each is alone in the list of its state
    // and the choice is made between the lists.
    setState(find(1), PRES_INSTANCE_STATE_ALIVE, 10);
    setState(find(2), PRES_INSTANCE_STATE_DISPOSED, v.disposedTime);
    setState(find(3), PRES_INSTANCE_STATE_NO_WRITERS, v.noWritersTime);
    find(1)->registered->inUse = v.firstInUse ? 1 : 0;
    PRESCstReaderCollatorKeyedEntry *victim = PRESCstReaderCollator_findReplaceableInstance(c_);
    // The expected number is also the key byte, so find() turns it into the record. 0 stands for
    // no victim.
    EXPECT_EQ(victim, v.expected == 0 ? nullptr : find((uint8_t)v.expected));
}

// The row's name becomes part of the test name, where gtest accepts letters, digits and
// underscores and wants each name to occur once.
INSTANTIATE_TEST_SUITE_P(Victims, CollatorVictimTest, ::testing::ValuesIn(VICTIMS),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- Detached instances and max_total_instances ------------------------------- */

TEST_F(CollatorInstanceTest, TotalLimitReusesTheOldestDetachedInstance)
{
    // The first limit counts registered instances, the second one detached instances as well: up
    // to 2 registered and 3 known in all.
    property_.childProperty.instanceCount = {2, 2, 1};
    property_.childProperty.totalInstanceCount = {3, 3, 1};
    property_.childProperty.keepMinimumStateForInstances = 1;
    property_.base.virtualWriterMode = 1; /* a virtual writer list: instances are detached rather than removed */
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(c_->virtualWriterList, nullptr);
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_ERROR;
    PRESLog_g_submoduleMask |= PRES_SUBMODULE_MASK_COLLATOR;

    PRESCstReaderCollatorKeyedEntry *a = add(1);
    PRESCstReaderCollatorKeyedEntry *b = add(2);
    ASSERT_NE(b, nullptr);
    // Instance 1 is detached before instance 2, which makes it the oldest in the detached list and
    // the first to be reused.
    ASSERT_EQ(PRESCstReaderCollator_removeInstance(c_, a, 0, nullptr, worker_), 1);
    ASSERT_EQ(PRESCstReaderCollator_removeInstance(c_, b, 0, nullptr, worker_), 1);
    EXPECT_EQ(c_->statistics.detached_instance_count, 2);
    EXPECT_EQ(c_->statistics.detached_instance_count_peak, 2);
    EXPECT_EQ(c_->registeredInstanceCount, 0);
    EXPECT_EQ(find(1), a) << "a detached instance is still known by its key";
    EXPECT_EQ(a->registered, nullptr);

    ASSERT_NE(add(3), nullptr);
    // Two detached instances and one registered one reach the total of 3, while only one of the 2
    // registered places is taken.
    EXPECT_EQ(c_->keyedList->nodeCount, 3);
    logtest::clearCaptured();
    // The fourth instance meets the total limit but not the limit on registered ones, so no
    // registered instance has to give way. The record of instance 1 takes on key 4, and key 1 is
    // forgotten.
    PRESCstReaderCollatorKeyedEntry *d = add(4);
    ASSERT_EQ(d, a) << "the oldest detached instance's record is reused";
    EXPECT_TRUE(logtest::logged("exceeded DataReaderResourceLimitsQosPolicy.max_total_instances (3)"));
    EXPECT_EQ(find(1), nullptr);
    EXPECT_EQ(find(4), d);
    EXPECT_EQ(c_->keyedList->nodeCount, 3);
    EXPECT_EQ(c_->statistics.detached_instance_count, 1);

    /* Registering the other detached instance again. */
    int32_t reason = 0, created = 0, registered = 0;
    PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 0, worker_);
    ASSERT_NE(e, nullptr);
    setHandle(&e->instanceHandle, 2, PRES_INSTANCE_HANDLE_KIND_XCDR);
    // The argument before the worker is 0, so the assertion finds the detached record for key 2
    // but leaves it detached.
    EXPECT_EQ(PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 0, worker_),
              b);
    EXPECT_EQ(b->registered, nullptr) << "not registered without asking";
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
}

TEST_F(CollatorInstanceTest, InstanceWithSamplesOnLoanIsNotRemoved)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *e = commit(1, 2);
    ASSERT_NE(e, nullptr);
    PRESCstReaderCollatorSample *s =
        reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples));
    // Puts one of the two samples on loan by hand. The sample and its entry each keep a count, and
    // the two have to agree.
    s->loanCount = 1;
    e->loanedSampleCount = 1;
    PRESCstReaderCollatorKeyedEntry *k = find(1);
    EXPECT_EQ(PRESCstReaderCollator_removeInstance(c_, k, 1, nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("!remove samples from instance"));
    EXPECT_NE(find(1), nullptr);
    EXPECT_NE(k->registered, nullptr);
    // The count covers both samples of the entry, the one on loan included, although the removal
    // as a whole fails and the instance stays.
    EXPECT_EQ(c_->statistics.instance_replacement_dropped_sample_count, 2);
    s->loanCount = 0;
    // With the loan ended, the test gives back the sample first and the entry after it, since the
    // entry owns the list the sample is in.
    PRESCstReaderCollator_returnCollatorSample(c_, e, s, worker_);
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
}

TEST_F(CollatorInstanceTest, SamplesPerInstanceLimitRefusesTheEntry)
{
    property_.childProperty.maxSamplesPerInstance = 1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *e = commit(1);
    ASSERT_NE(e, nullptr);
    int32_t reason = 0;
    // Getting an entry succeeds even though the instance is full. The limit of 1 is checked when
    // the entry is added to the instance.
    PRESCstReaderCollatorEntry *next = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 0, worker_);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_addEntryToInstance(c_, &reason, e->instance, next, 1, worker_), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_REASON_LIMIT);
    EXPECT_TRUE(logtest::logged("max_samples_per_instance"));
    EXPECT_EQ(VRAKInlineList_getSize(&e->instance->entries), 1);
    // A refused entry still belongs to the caller, who has to return it.
    PRESCstReaderCollator_returnCollatorEntry(c_, next, worker_);
}

TEST_F(CollatorInstanceTest, EveryFailingAllocationWhileInstancesGrowLeavesNothing)
{
    /* Pools that start empty, so that every instance, entry and key grows
     * them; keys on the heap past a small cap. */
    property_.childProperty.sampleCount = {0, -1, 1};
    property_.childProperty.instanceCount = {0, 3, 1};
    property_.childProperty.totalInstanceCount = {0, 4, 1};
    property_.childProperty.maxSamplesPerInstance = -1;
    property_.childProperty.noWritersInstanceRemoval = PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL;
    property_.childProperty.maxQueryConditionFilters = 2;
    property_.base.sampleBufferBound = 8;
    // The pool takes keys of up to 8 bytes here, so each key of 24 bytes needs a heap allocation
    // of its own and gives the walk more places to fail.
    type_.keyMaxSize = 64;
    type_.keySize = 24;
    // The function run by the walk is one whole life of a collator: it returns true only if every
    // step worked, and it destroys what it built even after a failed step, so that anything left
    // over is a leak.
    const allocwalk::Result r = allocwalk::walk([&] {
        if (create() == nullptr) return false;
        bool ok = true;
        for (uint8_t key = 1; key <= 4; ++key) {
            PRESCstReaderCollatorEntry *e = commit(key, key % 2 ? 1 : 3);
            if (e == nullptr) {
                // The loop goes on after a failure, so the remaining keys are committed to a
                // collator that has just had an allocation fail.
                ok = false;
                continue;
            }
            // The key doubles as the time of the state change, so the lowest key is the oldest.
            // The limit is 3: when all goes well, the fourth commit picks instance 1 for
            // replacement and the next step removes it.
            setState(e->instance->keyedEntry, PRES_INSTANCE_STATE_NO_WRITERS, key);
            if (c_->instanceToReplace != nullptr &&
                !PRESCstReaderCollator_removeInstance(c_, c_->instanceToReplace, 1, nullptr, worker_)) {
                ok = false;
            }
        }
        destroy();
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // Makes sure that the walk went well past create() and did not end after a handful of
    // allocations.
    EXPECT_GT(r.failurePoints, 10);
}

/* ---- Automatic purge ------------------------------------------------------ */

TEST_F(CollatorInstanceTest, DisposedInstanceWithInfiniteDelayIsPurgedOnlyWithoutWriters)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = add(1);
    ASSERT_NE(k, nullptr);
    setState(k, PRES_INSTANCE_STATE_DISPOSED, 10);
    // The writer's records live on the stack and hold just what the purge needs in order to see
    // one writer on the instance.
    PRESCstReaderCollatorRemoteWriterQueue queue;
    memset(&queue, 0, sizeof(queue));
    PRESCstReaderCollatorRemoteWriterEntry writer;
    memset(&writer, 0, sizeof(writer));
    writer.remoteWriterQueue = &queue;
    VRAKInlineList_addNodeToBackEA(&k->remoteWriterEntries, &writer.node);

    PRESCstReaderCollator_autoPurgeInstance(c_, k->registered, PRES_CST_READER_COLLATOR_PURGE_DISPOSED, worker_);
    EXPECT_EQ(find(1), k) << "a writer keeps it";
    // The writer has to be unlinked before the instance is purged, because the collator does not
    // own this record.
    VRAKInlineList_removeNodeEA(&k->remoteWriterEntries, &writer.node);
    // The instance is disposed, so a purge asked for no-writers instances must pass it by even
    // though no writer is left.
    PRESCstReaderCollator_autoPurgeInstance(c_, k->registered, PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS, worker_);
    EXPECT_EQ(find(1), k) << "not the condition asked for";
    PRESCstReaderCollator_autoPurgeInstance(c_, k->registered, PRES_CST_READER_COLLATOR_PURGE_DISPOSED, worker_);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_EQ(c_->statistics.disposed_instance_count, 0);
    // An empty pool shows that the instance was removed outright and not merely detached.
    EXPECT_EQ(inUse(c_->keyedEntryPool), 0);
}

/* ---- Serialized keys --------------------------------------------------------- */

TEST_F(CollatorInstanceTest, LargeKeysGoToTheHeapAndSmallOnesToThePool)
{
    type_.keyMaxSize = 100;
    // The bound of 20 decides where a key goes: 12 bytes fit a pool buffer, 60 bytes do not and
    // are allocated on the heap, although the type allows keys of up to 100.
    property_.base.sampleBufferBound = 20;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *small = add(1);
    PRESCstReaderCollatorKeyedEntry *large = add(2);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    type_.keySize = 12;
    ASSERT_EQ(PRESCstReaderCollator_getSerializedKey(c_, small, &type_, worker_), 1);
    type_.keySize = 60;
    ASSERT_EQ(PRESCstReaderCollator_getSerializedKey(c_, large, &type_, worker_), 1);
    EXPECT_EQ(small->serializedKeyLength, 12);
    EXPECT_EQ(large->serializedKeyLength, 60);
    // The marker lies four bytes ahead of the key data, so serializedKey points into its buffer
    // and not at the start of it. It tells which way the buffer has to go back.
    EXPECT_EQ(small->serializedKey[-4], 1) << "pool marker";
    EXPECT_EQ(large->serializedKey[-4], 0) << "heap marker";
    EXPECT_EQ(large->serializedKey[59], 0xAB);
    // The pool counts the small key alone, and drops to 0 once both instances have been removed.
    EXPECT_EQ(inUse(c_->serializedKeyPool), 1);
    ASSERT_EQ(PRESCstReaderCollator_removeInstance(c_, large, 1, nullptr, worker_), 1);
    ASSERT_EQ(PRESCstReaderCollator_removeInstance(c_, small, 1, nullptr, worker_), 1);
    EXPECT_EQ(inUse(c_->serializedKeyPool), 0);

    // Four more bytes for the marker would bring this size to 0x100000000, which wraps to 0 in 32
    // bits. The size has to be refused before anything is allocated for it.
    type_.keySize = 0xFFFFFFFCu;
    PRESCstReaderCollatorKeyedEntry *huge = add(3);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_getSerializedKey(c_, huge, &type_, worker_), 0);
    EXPECT_TRUE(logtest::logged("serialized sample size"));
}

TEST_F(CollatorInstanceTest, FailedKeySerializationLeavesNoInstance)
{
    ASSERT_NE(create(), nullptr);
    type_.serializeKeyFails = 1;
    int32_t reason = 0, created = 0, registered = 0;
    // The same arguments as for the entry with data above, so the assertion goes as far as
    // serializing the key, which is the step that fails.
    PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_);
    ASSERT_NE(e, nullptr);
    setHandle(&e->instanceHandle, 4, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_),
              nullptr);
    EXPECT_EQ(created, 0);
    // By the time the key fails, the instance records may already have been taken. All of it must
    // be undone: list, counter, three pools, and no detached instance left either.
    EXPECT_EQ(c_->keyedList->nodeCount, 0);
    EXPECT_EQ(c_->registeredInstanceCount, 0);
    EXPECT_EQ(inUse(c_->keyedEntryPool), 0);
    EXPECT_EQ(inUse(c_->registeredKeyedEntryPool), 0);
    EXPECT_EQ(inUse(c_->serializedKeyPool), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&c_->detachedInstanceList), 0);
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
}

TEST_F(CollatorInstanceTest, KeyHashKeyedTypeUsesTheHashAsItsKey)
{
    plugin_ = collatortest::makePlugin(false);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = add(6);
    ASSERT_NE(k, nullptr);
    // No sample is needed, as the key comes from the hash that the instance already holds.
    ASSERT_EQ(PRESCstReaderCollator_getSerializedKey(c_, k, nullptr, worker_), 1);
    // The key points into the instance record itself. There is no buffer to free, the length stays
    // 0, and the pointer is good for as long as the record is.
    EXPECT_EQ(k->serializedKey, k->keyHash);
    EXPECT_EQ(k->serializedKeyLength, 0);
}

TEST(CollatorDecodeBuffer, GoesBackThroughItsAllocatorAndTheDescriptorIsCleared)
{
    VRAKPluggableMemoryAllocator *allocator = ORXOsapiHeap_newPluggableMemoryAllocator();
    ASSERT_NE(allocator, nullptr);
    VRAKBuffer buffer = {64, static_cast<char *>(VRAKPluggableMemoryAllocator_getBuffer(allocator, 64))};
    ASSERT_NE(buffer.pointer, nullptr);
    // Only the descriptor is passed, so the allocator has to be found from the buffer itself.
    PRESCstReaderCollator_returnDecodeBuffer(&buffer);
    EXPECT_EQ(buffer.pointer, nullptr);
    EXPECT_EQ(buffer.length, 0);
    // Clearing the descriptor is what makes a second return harmless: with a null pointer there is
    // nothing to free twice.
    PRESCstReaderCollator_returnDecodeBuffer(&buffer); /* empty: nothing to give back */
    PRESCstReaderCollator_returnDecodeBuffer(nullptr);
    VRAKPluggableMemoryAllocator_delete(allocator);
}

/* ---- Exclusive ownership -------------------------------------------------------- */

class CollatorOwnershipTest : public CollatorInstanceTest {
protected:
    void SetUp() override
    {
        CollatorInstanceTest::SetUp();
        ASSERT_NE(create(), nullptr);
        k_ = add(1);
        ASSERT_NE(k_, nullptr);
        for (int i = 0; i < 2; ++i) {
            memset(&queues_[i], 0, sizeof(queues_[i]));
            // Writer 0 gets host 2 and writer 1 host 1. The tests read the owner from hostId, so 1
            // means writer 1 and 2 means writer 0.
            queues_[i].writerGuid = {(uint32_t)(2 - i), 0, 0, 0}; /* writer 0 has the higher GUID */
            queues_[i].virtualGuid = {9, 9, 9, (uint32_t)i};
            queues_[i].ownershipStrength = 5;
            VRAKInlineList_init(&queues_[i].instances);
            memset(&entries_[i], 0, sizeof(entries_[i]));
            memset(&nodes_[i], 0, sizeof(nodes_[i]));
            entries_[i].remoteWriterQueue = &queues_[i];
            nodes_[i].remoteWriterEntry = &entries_[i];
            nodes_[i].keyedEntry = k_;
            // Both directions are linked by hand: the instance's list of writers serves to compute
            // its owner anew, and the queue's list of instances to pass on a change in one writer.
            VRAKInlineList_addNodeToBackEA(&k_->remoteWriterEntries, &entries_[i].node);
            VRAKInlineList_addNodeToBackEA(&queues_[i].instances, &nodes_[i].node);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            // The entries belong to the fixture. They must leave the instance's list before the
            // base class takes the collator down, which would otherwise come across records it did
            // not allocate.
            VRAKInlineList_removeNodeEA(&k_->remoteWriterEntries, &entries_[i].node);
        }
        CollatorInstanceTest::TearDown();
    }
    PRESCstReaderCollatorKeyedEntry *k_ = nullptr;
    PRESCstReaderCollatorRemoteWriterQueue queues_[2];
    PRESCstReaderCollatorRemoteWriterEntry entries_[2];
    PRESCstReaderCollatorRemoteWriterInstance nodes_[2];
};

TEST_F(CollatorOwnershipTest, EqualStrengthGoesToTheLowerGuidAndPassesOnWhenItLeaves)
{
    PRESCstReaderCollator_resetInstanceOwner(k_, 0);
    EXPECT_EQ(k_->ownerGuid.hostId, 1u) << "the lower GUID wins a tie";
    EXPECT_EQ(k_->ownerVirtualGuid.objectId, 1u);
    EXPECT_EQ(k_->ownerStrength, 5);

    // A time other than zero marks the writer as inactive, and it then no longer counts when the
    // owner is chosen.
    queues_[1].inactivationTime = seconds(7);
    // The 1 says that the writer is leaving, the 0 further down that it is back or has changed its
    // strength.
    PRESCstReaderCollator_updateRemoteWriterOwnership(&queues_[1], 1);
    EXPECT_EQ(k_->ownerGuid.hostId, 2u) << "the other writer takes over";

    queues_[1].inactivationTime = seconds(0);
    PRESCstReaderCollator_updateRemoteWriterOwnership(&queues_[1], 0);
    EXPECT_EQ(k_->ownerGuid.hostId, 1u) << "back with an equal strength and a lower GUID";

    // Strength is compared before the GUID: 9 against 5 wins although writer 0 has the higher
    // GUID.
    queues_[0].ownershipStrength = 9;
    EXPECT_TRUE(PRESCstReaderCollator_isOwnershipCandidate(&queues_[0], k_));
    PRESCstReaderCollator_updateRemoteWriterOwnership(&queues_[0], 0);
    EXPECT_EQ(k_->ownerGuid.hostId, 2u) << "a stronger writer wins";
    // With 5 against the owner's 9, writer 1 is not even a candidate, and its lower GUID does not
    // help.
    EXPECT_FALSE(PRESCstReaderCollator_isOwnershipCandidate(&queues_[1], k_));
}

TEST_F(CollatorOwnershipTest, ExcludedOwnerIsSkippedWhenTheOwnerIsRecomputed)
{
    PRESCstReaderCollator_resetInstanceOwner(k_, 0);
    ASSERT_EQ(k_->ownerGuid.hostId, 1u);
    // The 1 shuts out the present owner, writer 1, before the owner is computed anew, so the other
    // writer gets the instance.
    PRESCstReaderCollator_resetInstanceOwner(k_, 1);
    EXPECT_EQ(entries_[1].ownershipExcluded, 1);
    EXPECT_EQ(k_->ownerGuid.hostId, 2u);
    // By strength and GUID writer 1 would win the tie again, as in the test above; the exclusion
    // mark on its entry prevents it.
    PRESCstReaderCollator_updateRemoteWriterOwnership(&queues_[1], 0);
    EXPECT_EQ(k_->ownerGuid.hostId, 2u) << "an excluded writer does not come back";

    queues_[0].inactivationTime = seconds(3);
    // The 0 excludes nobody further, but it does not lift the earlier mark either. Writer 1 is
    // excluded and writer 0 inactive, so the owner goes back to the empty GUID and the lowest
    // strength.
    PRESCstReaderCollator_resetInstanceOwner(k_, 0);
    EXPECT_EQ(k_->ownerStrength, INT32_MIN) << "nobody left";
    EXPECT_EQ(k_->ownerGuid.hostId, 0u);
}

} // namespace
