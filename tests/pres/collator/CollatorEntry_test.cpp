// Entries and samples: taking entries and the counts they raise, removal of
// whole entries and of single samples (with a sample on loan, twice, with
// counters at their limits), the read-condition counts that follow, and
// pruning of expired entries in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pres/readerQueue/IndexManager.h"
#include "support/LogCapture.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;

// Gives each test a collator whose instances have no limit on their samples (-1). Several tests
// change its entries, samples and counters directly instead of going through a read, so a test
// that changes one count by hand must also set the others that belong to it.
class CollatorEntryTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        // The properties have to be in place before create(), and each test then starts with an
        // empty collator.
        property_.childProperty.maxSamplesPerInstance = -1;
        property_.childProperty.sampleCount = {4, 40, 1};
        ASSERT_NE(create(), nullptr);
    }
    // Walks the entry's list from its first sample, so index 0 is the first one still linked.
    // Removing a sample shifts the indexes of those after it. An index past the end gives null.
    PRESCstReaderCollatorSample *sampleAt(PRESCstReaderCollatorEntry *e, int i)
    {
        VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
        while (i-- > 0 && n != nullptr) n = VRAKInlineListNode_getNext(n);
        // The cast works only while the list node is the first member of the sample, so that both
        // have the same address.
        return reinterpret_cast<PRESCstReaderCollatorSample *>(n);
    }
    // Marks the first `count` samples as READ and sets the entry's own count to match. It leaves
    // the instance's entry counts, the condition mask and the indexes as they were. `count` must
    // not exceed the number of linked samples, as sampleAt() would then return null.
    void markRead(PRESCstReaderCollatorEntry *e, int count)
    {
        for (int i = 0; i < count; ++i) sampleAt(e, i)->sampleState = PRES_SAMPLE_STATE_READ;
        e->readSampleCount = count;
    }
};

TEST_F(CollatorEntryTest, TakingEntriesCountsTheirSamples)
{
    // Starts at -1 so that the check for 0 shows that the call wrote it.
    int32_t reason = -1;
    PRESCstReaderCollatorEntry *plain = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(c_->countedSampleCount, 1) << "a plain DATA counts at once";
    EXPECT_EQ(plain->firstSample.sampleState, PRES_SAMPLE_STATE_NOT_READ);
    EXPECT_EQ(plain->hasData, 1);
    EXPECT_EQ(plain->coherentSetSn.high, -1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&plain->expirationTime));
    EXPECT_EQ(plain->instanceHandle.length, 16);
    EXPECT_EQ(type_.liveSamples, 1);

    PRESCstReaderCollatorEntry *batch = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 0, 0, 0, 0, 1, worker_);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(c_->countedSampleCount, 1) << "a batch entry counts its samples as they come";
    for (int i = 0; i < 5; ++i) {
        // Each added sample raises the collator's count by one: 1 from the plain entry and 5 from
        // here make 6, which is also the peak checked at the end.
        ASSERT_NE(zeph::pres::detail::addBatchSample(c_, batch, &reason, worker_), nullptr);
    }
    EXPECT_EQ(c_->countedSampleCount, 6);

    PRESCstReaderCollatorEntry *keyOnly = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 1, 1, 0, worker_);
    ASSERT_NE(keyOnly, nullptr);
    EXPECT_EQ(keyOnly->hasKey, 1);
    EXPECT_EQ(keyOnly->hasData, 0);
    EXPECT_EQ(keyOnly->firstSample.keyOnly, 1);
    EXPECT_EQ(c_->countedSampleCount, 6) << "not counted";

    // The entries go back in a different order from the one they were taken in. The count goes
    // from 6 to 1 with the batch and to 0 with the plain entry. The key-only entry was never
    // counted, so returning it must not take the count below 0.
    PRESCstReaderCollator_returnCollatorEntry(c_, batch, worker_);
    EXPECT_EQ(c_->countedSampleCount, 1) << "five samples returned";
    PRESCstReaderCollator_returnCollatorEntry(c_, plain, worker_);
    PRESCstReaderCollator_returnCollatorEntry(c_, keyOnly, worker_);
    EXPECT_EQ(c_->countedSampleCount, 0);
    EXPECT_EQ(c_->statistics.sample_count, 0);
    EXPECT_EQ(c_->statistics.sample_count_peak, 6);
    EXPECT_EQ(inUse(c_->entryPool), 0);
    EXPECT_EQ(inUse(c_->samplePool), 0);
    EXPECT_EQ(type_.liveSamples, 0);
}

// Covers both sources of user data: the type's own sample, made to fail here, and the collator's
// shared one, taken away. Either failure must leave no entry out of the pool and no sample
// counted.
TEST_F(CollatorEntryTest, FailedUserDataGivesTheEntryBack)
{
    int32_t reason = 0;
    type_.getSampleFails = 1;
    EXPECT_EQ(PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES);
    EXPECT_TRUE(logtest::logged("userData"));
    type_.getSampleFails = 0;

    // Saved and put back after the call, so that teardown finds the collator as it was created.
    void *shared = c_->sharedUserData;
    c_->sharedUserData = nullptr;
    EXPECT_EQ(PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 1, worker_), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES);
    c_->sharedUserData = shared;

    EXPECT_EQ(inUse(c_->entryPool), 0);
    EXPECT_EQ(c_->countedSampleCount, 0);
}

TEST_F(CollatorEntryTest, RemovingAnEntryUndoesEveryCountOfItsSamples)
{
    // Two entries of one instance, with 1 and 3 samples, so that every total is 4 before the
    // removal and 1 after it. The second entry keeps the instance in use, which allows its counts
    // to be read afterwards.
    PRESCstReaderCollatorEntry *keep = commit(1);
    PRESCstReaderCollatorEntry *e = commit(1, 3);
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(e, nullptr);
    markRead(e, 1);
    PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    EXPECT_EQ(instance->sampleCount, 4);
    EXPECT_EQ(c_->entryListSampleCount, 4);
    EXPECT_EQ(c_->heldSampleCount, 4);
    EXPECT_EQ(c_->countedSampleCount, 4);
    EXPECT_EQ(e->receptionSn.low, 2u) << "committed second";

    int32_t returned = 0;
    int64_t unread = 0;
    PRESCstReaderCollator_removeCollatorEntry(c_, &returned, &unread, e, nullptr, 0, worker_);
    // All three samples are released, READ or not, while only the two that were never read count
    // as unread.
    EXPECT_EQ(returned, 3);
    EXPECT_EQ(unread, 2) << "the READ sample is not an unread drop";
    EXPECT_EQ(instance->sampleCount, 1);
    EXPECT_EQ(instance->limitedSampleCount, 1);
    EXPECT_EQ(instance->queuedSampleCount, 1);
    EXPECT_EQ(VRAKInlineList_getSize(&instance->entries), 1);
    EXPECT_EQ(c_->entryListSampleCount, 1);
    EXPECT_EQ(c_->heldSampleCount, 1);
    EXPECT_EQ(c_->countedSampleCount, 1);
    EXPECT_EQ(c_->firstEntry, keep);
    EXPECT_EQ(c_->lastEntry, keep);
    EXPECT_EQ(inUse(c_->entryPool), 1);
    // An entry carries its first sample inside itself, and only further samples come from the
    // sample pool. The single-sample entry that is left therefore uses nothing from that pool.
    EXPECT_EQ(inUse(c_->samplePool), 0);
    EXPECT_NE(find(1), nullptr) << "not purged without autopurge";
}

TEST_F(CollatorEntryTest, SampleOnLoanStaysUntilItsLoanEndsAndSecondRemovalChangesNothing)
{
    PRESCstReaderCollatorEntry *e = commit(1, 3);
    ASSERT_NE(e, nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    PRESCstReaderCollatorSample *third = sampleAt(e, 2);
    third->loanCount = 1;
    // The loan is recorded on the sample and on its entry alike, since both have to stay out of
    // their pools until it ends.
    e->loanedSampleCount = 1;

    int32_t returned = 0;
    int64_t unread = 0;
    PRESCstReaderCollator_removeCollatorEntry(c_, &returned, &unread, e, nullptr, 1, worker_);
    EXPECT_EQ(returned, 2) << "the loaned sample is given back when its loan ends";
    // Unread is counted when samples leave the queue, so the loaned one is included: 3 unread but
    // only 2 released.
    EXPECT_EQ(unread, 3);
    EXPECT_EQ(e->unlinked, 1);
    EXPECT_EQ(third->detached, 1);
    EXPECT_EQ(VRAKInlineList_getSize(&e->samples), 0);
    EXPECT_EQ(instance->queuedSampleCount, 0);
    // The two instance counts part here: queuedSampleCount covers samples still in the queue,
    // while sampleCount also keeps the one on loan.
    EXPECT_EQ(instance->sampleCount, 1);
    EXPECT_EQ(c_->countedSampleCount, 1);
    EXPECT_EQ(c_->entryListSampleCount, 0);
    EXPECT_EQ(c_->firstEntry, nullptr);
    EXPECT_EQ(inUse(c_->entryPool), 1) << "the entry is returned last";
    EXPECT_EQ(inUse(c_->samplePool), 1);
    EXPECT_NE(find(1), nullptr) << "an instance with a sample on loan is not purged";

    // The removal functions add to the totals they are given, and these are not reset here.
    // Staying at 2 and 3 shows that neither repeated call counted anything again.
    PRESCstReaderCollator_removeCollatorEntry(c_, &returned, &unread, e, nullptr, 1, worker_);
    PRESCstReaderCollator_removeCollatorSample(c_, &returned, &unread, e, third, nullptr, worker_);
    EXPECT_EQ(returned, 2);
    EXPECT_EQ(unread, 3);
    EXPECT_EQ(instance->sampleCount, 1);
    EXPECT_EQ(c_->countedSampleCount, 1);

    /* What the end of the loan does with the sample and the entry. */
    third->loanCount = 0;
    // The sample goes back before its entry, because returning the sample still needs the entry.
    PRESCstReaderCollator_returnCollatorSample(c_, e, third, worker_);
    PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
    EXPECT_EQ(inUse(c_->entryPool), 0);
    EXPECT_EQ(inUse(c_->samplePool), 0);
}

TEST_F(CollatorEntryTest, ReadConditionCountsFollowTheEntriesOfEachSampleState)
{
    PRESInstanceHandle h;
    setHandle(&h, 7, PRES_INSTANCE_HANDLE_KIND_XCDR);
    PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_addInstanceEntry(c_, &h, &h, 0, nullptr, &now_, worker_);
    ASSERT_NE(k, nullptr);
    // The state is set before the commits, so that the new entries are counted under the ALIVE and
    // NEW condition bit from the start.
    setState(k, PRES_INSTANCE_STATE_ALIVE, 1);
    PRESCstReaderCollatorEntry *unreadEntry = commit(7, 2);
    PRESCstReaderCollatorEntry *mixed = commit(7, 2);
    ASSERT_NE(unreadEntry, nullptr);
    ASSERT_NE(mixed, nullptr);
    /* Mark one sample READ as a read would, with the counts it keeps. */
    sampleAt(mixed, 0)->sampleState = PRES_SAMPLE_STATE_READ;
    mixed->readSampleCount = 1;
    // An entry with samples in both states counts once as read and once as not read. `mixed`
    // therefore adds to readEntryCount here and stays in notReadEntryCount, which remains 2.
    k->registered->readEntryCount = 1;
    const int notReadBit = 1; /* live, ALIVE, NEW, NOT_READ */
    const int readBit = 0;
    c_->conditionStateCount[readBit] = 1;
    c_->readConditionStateMask |= 1u << readBit;
    EXPECT_EQ(k->registered->notReadEntryCount, 2);
    // Two entries hold unread samples but belong to one instance, which counts once for the bit.
    // The bit in the mask may go only when the instance's last such entry does.
    EXPECT_EQ(c_->conditionStateCount[notReadBit], 1);

    int64_t unread = 0;
    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, &unread, unreadEntry, nullptr, 0, worker_);
    EXPECT_EQ(k->registered->notReadEntryCount, 1);
    EXPECT_EQ(c_->readConditionStateMask & (1u << notReadBit), 1u << notReadBit) << "one NOT_READ entry left";

    // Takes the unread sample first, which leaves the READ one at index 0 for the next removal.
    // `mixed` stops counting as not read but still counts as read, so only one of its two bits is
    // cleared.
    PRESCstReaderCollator_removeCollatorSample(c_, nullptr, &unread, mixed, sampleAt(mixed, 1), nullptr, worker_);
    EXPECT_EQ(k->registered->notReadEntryCount, 0);
    EXPECT_EQ(c_->readConditionStateMask & (1u << notReadBit), 0u);
    EXPECT_EQ(c_->readConditionStateMask & (1u << readBit), 1u << readBit);

    PRESCstReaderCollator_removeCollatorSample(c_, nullptr, &unread, mixed, sampleAt(mixed, 0), nullptr, worker_);
    EXPECT_EQ(k->registered->readEntryCount, 0);
    EXPECT_EQ(c_->readConditionStateMask, 0u);
    // Two samples from `unreadEntry` and one from `mixed`; the READ sample adds nothing.
    EXPECT_EQ(unread, 3);
    // Removing the last sample leaves the entry linked and out of the pool. It takes this call on
    // the empty entry to give it back.
    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, &unread, mixed, nullptr, 0, worker_);
    EXPECT_EQ(inUse(c_->entryPool), 0);
}

TEST_F(CollatorEntryTest, CounterOverflowIsLoggedAndTheRemovalStillCompletes)
{
    PRESCstReaderCollatorEntry *e = commit(1, 3);
    ASSERT_NE(e, nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    // Both totals have room for one more, but the entry brings three. The expected result is a
    // total left exactly as it was, neither wrapped nor raised to the maximum, with all the
    // collator's own counts still brought down.
    int32_t returned = INT32_MAX - 1;
    int64_t unread = INT64_MAX - 1;
    PRESCstReaderCollator_removeCollatorEntry(c_, &returned, &unread, e, nullptr, 0, worker_);
    EXPECT_EQ(returned, INT32_MAX - 1);
    EXPECT_EQ(unread, INT64_MAX - 1);
    EXPECT_TRUE(logtest::logged("releasedSampleCount"));
    EXPECT_TRUE(logtest::logged("numNotReadSamplesRemoved"));
    EXPECT_EQ(instance->sampleCount, 0);
    EXPECT_EQ(c_->countedSampleCount, 0);
    EXPECT_EQ(c_->heldSampleCount, 0);
    EXPECT_EQ(inUse(c_->entryPool), 0) << "the entry is given back";
}

/* ---- Index manager ------------------------------------------------------- */

int32_t byWriterHost(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    // Compares instead of subtracting, since the difference of two distant ids could wrap and
    // reverse the order. Samples from the same host are equal to this index.
    return a->writerGuid.hostId < b->writerGuid.hostId ? -1 : (a->writerGuid.hostId > b->writerGuid.hostId ? 1 : 0);
}

TEST_F(CollatorEntryTest, IndexedSamplesLeaveTheIndexesWithTheirEntriesAndFollowStates)
{
    PRESReaderQueueIndexManagerProperty p = {{4, -1, 4}, -1, 10, 32};
    c_->indexManager = PRESReaderQueueIndexManager_new(&p); /* deleted with the collator */
    ASSERT_NE(c_->indexManager, nullptr);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(c_->indexManager, "writer", byWriterHost, nullptr, 0, 1), 1);
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    // The comparison looks at hostId alone, so the zeroed rest of the key has no effect on what
    // matches.
    key.writerGuid.hostId = 7;
    int owner = 0;
    PRESPsIndexCondition *unread = PRESReaderQueueIndexManager_createIndexCondition(
        c_->indexManager, &owner, "writer", &key, PRES_SAMPLE_STATE_NOT_READ, PRES_READER_QUEUE_INDEX_ANY_STATE,
        PRES_READER_QUEUE_INDEX_ANY_STATE);
    ASSERT_NE(unread, nullptr);
    // The condition was created on the index manager directly, so the collator's count of
    // conditions is set by hand.
    c_->indexConditionCount = 1;

    PRESCstReaderCollatorEntry *batch = commit(1, 3);
    PRESCstReaderCollatorEntry *plain = commit(1);
    PRESCstReaderCollatorEntry *other = commit(2);
    ASSERT_NE(other, nullptr);
    setState(find(1), PRES_INSTANCE_STATE_ALIVE, 1); /* committal sets the states before indexing */
    setState(find(2), PRES_INSTANCE_STATE_ALIVE, 1);
    for (PRESCstReaderCollatorEntry *e : {batch, plain, other}) {
        // The host is set before the entry is indexed because it decides the sample's place there.
        // Only `other` gets 8 and so never matches the key 7.
        e->writerGuid.hostId = e == other ? 8 : 7;
        for (int i = 0; i < VRAKInlineList_getSize(&e->samples); ++i) {
            // Gives every sample its own number. With reception numbers 1, 2 and 3, the batch gets
            // 10 to 12, `plain` 20 and `other` 30. This stays unique for up to ten samples per
            // entry.
            sampleAt(e, i)->physicalSn = VRAKSequenceNumber{0, (uint32_t)(10 * e->receptionSn.low + i)};
        }
        ASSERT_EQ(PRESCstReaderCollator_addEntryToIndexManager(c_->indexManager, e, worker_), 1);
    }
    // Three samples of the batch and one of `plain`.
    EXPECT_EQ(unread->matchingCount, 4);

    PRESCstReaderCollator_removeCollatorSample(c_, nullptr, nullptr, batch, sampleAt(batch, 1), nullptr, worker_);
    EXPECT_EQ(unread->matchingCount, 3);
    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, plain, nullptr, 0, worker_);
    EXPECT_EQ(unread->matchingCount, 2);

    markRead(batch, 1);
    // markRead() changes only the samples, so the indexes have to be told. Of the batch's two
    // remaining samples, one is now READ and one still matches.
    PRESCstReaderCollator_updateInstanceInIndexManager(c_, batch->instance);
    EXPECT_EQ(unread->matchingCount, 1) << "a READ sample no longer passes the condition";

    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, batch, nullptr, 0, worker_);
    EXPECT_EQ(unread->matchingCount, 0);
}

/* ---- Pruning ------------------------------------------------------------- */

const MIGRtpsGuid WRITER_A = {1, 1, 1, 1};
const MIGRtpsGuid WRITER_B = {2, 2, 2, 2};
const uint32_t KEY_1[4] = {0x01000000u, 0, 0, 0x01u};
const uint32_t KEY_2[4] = {0x02000000u, 0, 0, 0x02u};

enum KeyChoice { NO_KEY, KEY_WRITER_A, KEY_INSTANCE_1, KEY_INSTANCE_2 };

// One call of the pruning function and what it should leave behind. When `update` is 0 the mode,
// key and new time are not used.
struct PruneCase {
    const char *name;
    int32_t update;
    int32_t mode;
    KeyChoice key;
    // A lifespan in the writer mode, and the delay after which an instance that is no longer alive
    // loses its entries in the disposed and no-writers modes. An infinite delay removes nothing.
    ORXNtpTime newTime;
    bool expirationEnabled;
    int32_t force;
    std::vector<int> remaining; /* of entries 0 to 3 */
    // With no limit on the samples to remove, this is 1 when something was removed and 0 when
    // nothing was.
    int32_t result;
};

/* Entry 0: instance 1 ALIVE, writer A, data, no expiration.
 * Entry 1: instance 2 DISPOSED at 90, writer B, data, lifespan 5, expiring at 110.
 * Entry 2: instance 3 NO_WRITERS at 92, writer A, data, no expiration.
 * Entry 3: instance 2, writer B, no data, expiring at 105.
 * The time is 100. */
const PruneCase PRUNE[] = {
    {"nothingExpired", 0, 0, NO_KEY, seconds(0), true, 0, {0, 1, 2, 3}, 0},
    {"writerLifespan", 1, PRES_CST_READER_COLLATOR_PRUNE_WRITER_LIFESPAN, KEY_WRITER_A, seconds(5), true, 0, {1, 3}, 1},
    {"oneInstance", 1, PRES_CST_READER_COLLATOR_PRUNE_INSTANCE, KEY_INSTANCE_2, seconds(0), true, 0, {0, 2, 3}, 1},
    {"disposedInstances", 1, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED, NO_KEY, seconds(5), true, 0, {0, 2}, 1},
    {"disposedInfiniteDelay", 1, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED, NO_KEY, infinite(), true, 0, {0, 1, 2, 3}, 0},
    {"noWritersInstances", 1, PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS, NO_KEY, seconds(5), true, 0, {0, 1, 3}, 1},
    {"noWritersOtherKey",
     1,
     PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS,
     KEY_INSTANCE_1,
     seconds(5),
     true,
     0,
     {0, 1, 2, 3},
     0},
    {"disabledWithoutForce", 1, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED, NO_KEY, seconds(5), false, 0, {0, 1, 2, 3}, 0},
    {"disabledButForced", 1, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED, NO_KEY, seconds(5), false, 1, {0, 2}, 1},
};

class CollatorPruneTest : public CollatorEntryTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(CollatorPruneTest, RemovesWhatExpiresByMode)
{
    const PruneCase &p = GetParam();
    // A braced list is evaluated from left to right, so the entries are committed, and linked in
    // the collator, in the order of their indexes. The comparison with `remaining` relies on this.
    PRESCstReaderCollatorEntry *e[4] = {commit(1), commit(2), commit(3), nullptr};
    int32_t reason = 0;
    // Entry 3 has no data, so it is built by hand instead of with commit(). Its handle must be set
    // before its instance is asserted, and the instance must be known before the entry is linked
    // to it.
    e[3] = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 1, worker_);
    ASSERT_NE(e[3], nullptr);
    setHandle(&e[3]->instanceHandle, 2, PRES_INSTANCE_HANDLE_KIND_XCDR);
    int32_t created = 0, registered = 0;
    ASSERT_NE(
        PRESCstReaderCollator_assertInstance(c_, &created, &registered, e[3], nullptr, &now_, nullptr, 1, worker_),
        nullptr);
    zeph::pres::detail::linkCommittedEntry(c_, find(2)->registered, e[3]);
    for (int i = 0; i < 3; ++i) ASSERT_NE(e[i], nullptr);
    setState(find(1), PRES_INSTANCE_STATE_ALIVE, 1);
    setState(find(2), PRES_INSTANCE_STATE_DISPOSED, 90);
    setState(find(3), PRES_INSTANCE_STATE_NO_WRITERS, 92);
    // Delays run from these times. A delay of 5 ends at 95 for instance 2 and at 97 for instance
    // 3, both before 100, so their entries expire.
    find(2)->registered->notAliveTime = seconds(90);
    find(3)->registered->notAliveTime = seconds(92);
    const MIGRtpsGuid writers[4] = {WRITER_A, WRITER_B, WRITER_A, WRITER_B};
    for (int i = 0; i < 4; ++i) {
        e[i]->writerGuid = writers[i];
        // A new writer lifespan counts from arrival: 90 plus 5 is 95, which has passed at 100.
        // This removes entries 0 and 2 of writer A, although neither had an expiration before.
        e[i]->arrivalTime = seconds(90);
    }
    e[1]->lifespan = seconds(5);
    e[1]->expirationTime = seconds(110);
    e[3]->expirationTime = seconds(105);
    c_->entryExpirationEnabled = p.expirationEnabled ? 1 : 0;

    // The key is passed without a type, so it has to suit the mode: a writer's GUID for the
    // lifespan mode, four words of an instance key for the others. Null in the disposed and
    // no-writers modes selects every instance in that state, while the key of instance 1, which is
    // ALIVE, selects nothing.
    const void *key = p.key == KEY_WRITER_A     ? static_cast<const void *>(&WRITER_A)
                      : p.key == KEY_INSTANCE_1 ? static_cast<const void *>(KEY_1)
                      : p.key == KEY_INSTANCE_2 ? static_cast<const void *>(KEY_2)
                                                : nullptr;
    // Starts with all bits set, so that equality with the collator's mask shows that the call
    // wrote it.
    uint32_t mask = 0xFFFFFFFFu;
    const int32_t result = PRESCstReaderCollator_pruneAndUpdate(c_, &now_, 0, p.update, key, p.mode, &p.newTime,
                                                                p.force, &mask, nullptr, worker_);
    EXPECT_EQ(result, p.result);
    EXPECT_EQ(mask, c_->readConditionStateMask);
    std::vector<int> remaining;
    for (PRESCstReaderCollatorEntry *x = c_->firstEntry; x != nullptr; x = x->nextInCollator) {
        for (int i = 0; i < 4; ++i) {
            // Removed entries are back in the pool, so their pointers are only compared here and
            // not followed.
            if (x == e[i]) remaining.push_back(i);
        }
    }
    EXPECT_EQ(remaining, p.remaining);
    // Each entry holds one sample, so removed entries and dropped samples are the same number. The
    // entry without data counts too.
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, (int64_t)(4 - p.remaining.size()));
    EXPECT_EQ(inUse(c_->entryPool), (int32_t)p.remaining.size());
    if (p.key == KEY_INSTANCE_2) {
        EXPECT_TRUE(ORXNtpTime_isInfinite(&e[3]->expirationTime)) << "an entry without data no longer expires";
    }
    // Entry 2 is the only one of instance 3, so the instance goes whenever that entry does,
    // whichever mode removed it.
    if (std::find(p.remaining.begin(), p.remaining.end(), 2) == p.remaining.end()) {
        EXPECT_EQ(find(3), nullptr) << "the emptied no-writers instance is purged";
    }
}

// GoogleTest builds the test names from these strings, so each must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Modes, CollatorPruneTest, ::testing::ValuesIn(PRUNE),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CollatorEntryTest, PruningStopsOnceTheLimitIsReached)
{
    for (uint8_t key = 1; key <= 4; ++key) {
        PRESCstReaderCollatorEntry *e = commit(key, 2);
        ASSERT_NE(e, nullptr);
        e->expirationTime = seconds(95);
    }
    c_->entryExpirationEnabled = 1;
    // The limit of 3 counts samples, but whole entries are removed: 2 is below it, 4 is not, so
    // the walk stops there and returns 1.
    EXPECT_EQ(PRESCstReaderCollator_pruneAndUpdate(c_, &now_, 3, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, worker_),
              1);
    EXPECT_EQ(c_->entryListSampleCount, 4) << "the second entry brought the total to 4";
    // All four remaining samples go, yet the result is 0 because 4 is below the limit of 5. With a
    // limit set, the result tells whether it was reached, not whether anything was removed.
    EXPECT_EQ(PRESCstReaderCollator_pruneAndUpdate(c_, &now_, 5, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, worker_),
              0)
        << "fewer than the limit";
    EXPECT_EQ(c_->firstEntry, nullptr);
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 8);
}

TEST_F(CollatorEntryTest, PruningGoesOnPastEntriesThatAPurgeRemoved)
{
    PRESCstReaderCollatorEntry *expiring = commit(2);
    PRESCstReaderCollatorEntry *emptied = commit(2);
    // Committed last so that it stands behind both entries of instance 2 in the list the pruning
    // walks.
    PRESCstReaderCollatorEntry *later = commit(1);
    ASSERT_NE(later, nullptr);
    setState(find(2), PRES_INSTANCE_STATE_DISPOSED, 10); /* purged once empty: no writers, infinite delay */
    /* A take of its only sample leaves an entry linked but empty. */
    PRESCstReaderCollator_removeCollatorSample(c_, nullptr, nullptr, emptied, &emptied->firstSample, nullptr, worker_);
    expiring->expirationTime = seconds(95);
    later->expirationTime = seconds(96);
    c_->entryExpirationEnabled = 1;

    // Removing `expiring` leaves instance 2 without samples, and its purge takes `emptied`, the
    // next entry in the list, along. A walk that still held `emptied` as its next step would
    // follow an entry already given back and might never reach `later`.
    EXPECT_EQ(PRESCstReaderCollator_pruneAndUpdate(c_, &now_, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, worker_),
              1);
    EXPECT_EQ(find(2), nullptr) << "the emptied instance was purged with its empty entry";
    EXPECT_EQ(c_->firstEntry, nullptr) << "the walk reached the entry after the purged ones";
    EXPECT_EQ(inUse(c_->entryPool), 0) << "each entry given back once";
    // Only `expiring` and `later` count as expired; the sample of `emptied` had been removed
    // before the pruning.
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 2);
}

} // namespace
