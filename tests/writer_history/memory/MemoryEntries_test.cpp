/* Entries made, linked and removed through the history's own operations:
 * the sample limit, sequence numbers of single samples and batch groups,
 * session samples shared between sessions, failures that must leave
 * nothing behind, coherent-set markers, removal from a keyed history, and
 * the lowest durable sample. Each test checks that the history's counters
 * are back at their start once its entries are gone. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryEntryFixture.h"

namespace {

using namespace memtest;

// Brackets the limit from both sides: with one sample in and a maximum of 3, a group of 3 would
// make 4 and is refused, a group of 2 makes 3 and fits, and one more single write is refused
// again. The accepted group also shows that the refused one used up none of the room.
TEST_F(MemoryEntriesTest, TheSampleLimitRefusesTheEntryBeyondItButAcceptsAGroupThatReachesItExactly)
{
    // Properties are changed on the holder before create(), because the history under test is made
    // from that point on; the tests below keep the same order.
    holder_.property.maxSamples = 3;
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *first = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(first, nullptr);

    struct WriterHistoryMemoryEntry *group = nullptr;
    EXPECT_EQ(WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&group, history_, 1, 3, 0, nullptr, nullptr, nullptr,
                                                                 nullptr),
              WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY)
        << "1 + 3 is above the limit";
    ASSERT_EQ(WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&group, history_, 1, 2, 0, nullptr, nullptr, nullptr,
                                                                 nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK)
        << "1 + 2 reaches the limit exactly";
    // entryCount counts samples, not entries: the single write and the group of two are two
    // entries but three samples.
    EXPECT_EQ(history_->entryCount, 3);
    // A refused write gives back no entry and leaves the return code in last_, so the two checks
    // belong together and no other write may come between them.
    EXPECT_EQ(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    EXPECT_EQ(last_, WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY);
    // The peak is read after the refused write and must still be 3, so an attempt that fails may
    // not raise it to 4 on the way.
    EXPECT_EQ(history_->statistics->sampleCountPeak, 3);

    // The group was obtained but not added to an instance, so it goes back through returnEntry,
    // while the written sample is acknowledged and removed. Both must be gone before the counters
    // are compared with the start.
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnEntry(history_, group, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    ack(first);
    EXPECT_EQ(remove(first), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

// Follows one numbering through three ways of making entries: 1 for the plain write, 2 to 4 for a
// group, 40 given through the writer's own identity, then 41 for a sample whose original writer is
// another one.
TEST_F(MemoryEntriesTest, SequenceNumbersOfSamplesGroupsAndOwnOriginalIdentities)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *e1 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->sn.low, 1u);

    /* A group of three consumes three SNs and ends at its last. */
    const struct ORXNtpTime times[3] = {at(5), at(6), at(7)};
    struct WriterHistoryMemoryEntry *group = nullptr;
    ASSERT_EQ(
        WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&group, history_, 1, 3, 0, nullptr, times, nullptr, nullptr),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    // The write before took 1, so the group's samples are 2, 3 and 4. The entry itself carries the
    // last of them, and the history hands out 5 next.
    EXPECT_EQ(group->sn.low, 4u);
    EXPECT_EQ(history_->nextSn.low, 5u);
    EXPECT_EQ(group->sampleCount, 3);
    // Expected triples of SN, place and seconds are 2/0/5, 3/1/6 and 4/2/7. The SN starts at the
    // group's first sample, not at the SN of the entry, which is that of the last.
    uint32_t expected = 2;
    int32_t index = 0;
    for (const struct WriterHistoryMemoryVirtualSampleInfo *v = WriterHistoryMemoryEntry_firstVirtualSampleInfo(group);
         v != nullptr; v = WriterHistoryMemoryVirtualSampleInfo_next(v), ++expected, ++index) {
        EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_sn(v)->low, expected);
        EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(v), index);
        EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_timestamp(v)->sec, times[index].sec);
    }
    // The group never joined an instance and is simply returned. What becomes of its numbers does
    // not matter to the rest of the test, as the next write names its SN itself.
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnEntry(history_, group, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);

    /* The writer's own identity sets the SN and the next one follows it;
     * another writer's leaves the writer's numbering alone. */
    const struct WriterHistoryMemoryOriginalWriterInfo own = {kOwnGuid, sn(40)};
    // 40 lies well beyond the numbers used so far, so the check can tell a number taken from the
    // identity from one that merely continues the sequence.
    struct WriterHistoryMemoryEntry *e40 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &own);
    ASSERT_NE(e40, nullptr);
    EXPECT_EQ(e40->sn.low, 40u);
    /* Under the writer's own identity the sample is plain: the entry's own
     * record holds it and reads its identity from the entry and history. */
    const struct WriterHistoryMemoryVirtualSampleInfo *v40 = &e40->firstVirtualSample;
    EXPECT_TRUE(v40->isLinked);
    EXPECT_EQ(WriterHistoryMemoryEntry_firstVirtualSampleInfo(e40), v40);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&e40->virtualSampleInfoList), nullptr) << "in no list";
    // Compares addresses, not GUID contents: the accessor must hand back the very GUID passed in
    // as the second argument, which shows that a plain sample stores no identity of its own.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_virtualGuid(v40, &history_->virtualGuid), &history_->virtualGuid);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_virtualSn(v40)->low, 40u);
    const struct WriterHistoryMemoryOriginalWriterInfo other = {kOtherGuid, sn(7)};
    struct WriterHistoryMemoryEntry *e41 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &other);
    ASSERT_NE(e41, nullptr);
    // The number continues from 40 although the identity passed in says 7: that 7 belongs to the
    // other writer's numbering.
    EXPECT_EQ(e41->sn.low, 41u);
    const struct WriterHistoryMemoryVirtualSampleInfo *v41 = WriterHistoryMemoryEntry_firstVirtualSampleInfo(e41);
    /* Another writer's identity needs a record of its own. */
    EXPECT_FALSE(e41->firstVirtualSample.isLinked);
    EXPECT_NE(v41, &e41->firstVirtualSample);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(v41), e41);
    EXPECT_EQ(memcmp(WriterHistoryMemoryVirtualSampleInfo_virtualGuid(v41, &history_->virtualGuid), &kOtherGuid,
                     sizeof(kOtherGuid)),
              0);
    // A republished sample has two numbers at once: 7 under the other writer's GUID, and 41 as its
    // place in this writer's own sequence. Code that mixes the two accessors would pass for plain
    // samples, where both give the same value, and fail here.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_virtualSn(v41)->low, 7u);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_sn(v41)->low, 41u);

    // The group has been returned already, so these three entries are what is left to take out
    // before the counters are compared.
    for (struct WriterHistoryMemoryEntry *e : {e1, e40, e41}) {
        ack(e);
        EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    expectBackAtStart();
}

// One write into three sessions must give three links and three session samples over a single
// serialized buffer. The reference count on that buffer, one for each session, is what lets the
// last session to let go give it back.
TEST_F(MemoryEntriesTest, SessionsShareOneSerializedSampleAndGiveItBackWhenTheEntryLeaves)
{
    create(3);
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *e = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(memtest::sessionLinkCount(e), 3);
    EXPECT_EQ(owner_.buffersOut, 1) << "serialized once for every session";
    // Any of the entry's session samples would do for reading the count, since they share one
    // buffer; the first is the easiest to reach.
    const struct ZEPH_WriterHistory_Sample *first = firstSessionSample(e);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(WriterHistorySessionSample_dataRefCount(history_->sessionManager, first), nullptr);
    EXPECT_EQ(*WriterHistorySessionSample_dataRefCount(history_->sessionManager, first), 3);
    // Sharing the buffer does not merge the sessions' own bookkeeping: each counts the sample for
    // itself.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(session(i)->sampleCount, 1);

    ack(e);
    EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    // One notification for the sample, not one for each of the three sessions that held it.
    EXPECT_EQ(g_removedNotified, 1);
    EXPECT_EQ(owner_.buffersOut, 0);
    expectBackAtStart();
}

// Each case lets a first write succeed and makes the second fail at another stage: when a buffer
// is asked for, or when the owner is given the sample to prepare. After the failure the SN, the
// session links and the counters must be what they were with one sample in.
TEST_F(MemoryEntriesTest, AFailedEntryLeavesNothingBehind)
{
    // ownerBuffers becomes the owner's pool maximum, initResult is what the owner answers when it
    // is given the second sample, and expected is the code that the failed write leaves in last_.
    struct Case {
        const char *name;
        int32_t ownerBuffers; /* -1 unlimited */
        int32_t initResult;
        int32_t expected;
    };
    const Case cases[] = {
        {"owner out of buffers", 1, 0, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES},
        {"owner refuses the sample", -1, 1, WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner for each case, so that the buffer cap and the counts of the case before do
        // not carry over.
        owner_ = whtest::Owner();
        owner_.poolMaximum = c.ownerBuffers;
        create(2);
        ASSERT_NE(history_, nullptr);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        /* One sample in, holding the owner's only buffer in the first case. */
        struct WriterHistoryMemoryEntry *kept = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        ASSERT_NE(kept, nullptr);
        // Taken with the first sample already in: a failed write must go back to this state, not
        // to the empty history that expectBackAtStart() compares with.
        const Counters before = snapshot();
        const struct VRAKSequenceNumber nextSn = history_->nextSn;
        const int32_t links = inUse(history_->sessionSampleInfoPool);
        // Set after the first write, so that the kept sample is accepted in both cases. It is a
        // global and is put back to 0 below, before the next case writes again.
        g_initResult = c.initResult;
        EXPECT_EQ(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        EXPECT_EQ(last_, c.expected);
        // An SN used up by the failed write would leave a gap in the numbering of the samples that
        // follow.
        EXPECT_EQ(VRAKSequenceNumber_compareValues(&history_->nextSn, &nextSn), 0) << "no SN consumed";
        EXPECT_EQ(inUse(history_->sessionSampleInfoPool), links);
        EXPECT_TRUE(snapshot() == before);
        g_initResult = 0;
        ack(kept);
        EXPECT_EQ(remove(kept), ZEPH_WRITERHISTORY_RETCODE_OK);
        expectBackAtStart();
        // The loop makes a new history for each case, so the current one is torn down here and not
        // left to the end of the test.
        destroyHistory();
    }
}

// Closes an empty set first and then two sets of two samples each. The first round's samples stay
// in the history during the second, so that the marker's replacement shows up in the session's
// count.
TEST_F(MemoryEntriesTest, CoherentSetsEndWithOneMarkerThatSkipsTheReservedSession)
{
    create(2, true);
    ASSERT_NE(history_, nullptr);
    // Of the two sessions, 1 is set aside here. The markers made below must therefore go to
    // session 0 alone, which is why one sample is made and not two.
    history_->historicalSessionId = 1;
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    // One slot for each session, although a marker fills just the first of them here.
    std::vector<struct ZEPH_WriterHistory_Sample *> samples(2, nullptr);
    // Starts at a value the call cannot leave by chance, so that the 0 expected for the empty set
    // shows that the count was really written.
    int32_t made = -1;

    /* An empty set gets no marker. */
    const struct VRAKSequenceNumber setSn = sn(1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(plugin_, history_, &setSn), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistoryMemoryPlugin_addEndCoherentChangeSample(plugin_, &made, samples.data(), nullptr, nullptr,
                                                                   history_, nullptr, nullptr, nullptr, nullptr,
                                                                   nullptr),
              ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET);
    EXPECT_EQ(made, 0);
    // The marker entry is a member of the history and is used again for each set, so isRemoved
    // tells whether it is in use at the moment. It must stay 1 when the set was empty.
    EXPECT_EQ(history_->endCoherentSetEntry.isRemoved, 1);
    // The set is closed even though the call returned the empty-set code, so the next
    // beginCoherentChanges starts from a clear state.
    EXPECT_EQ(history_->inCoherentChanges, 0);

    // Collected over both rounds and removed after the loop. Removing them within a round would
    // change the session's sample count that the second round checks.
    std::vector<struct WriterHistoryMemoryEntry *> written;
    struct WriterHistoryMemoryEntry *previousMarker = nullptr;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(plugin_, history_, &setSn),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        struct WriterHistoryMemoryEntry *x = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        struct WriterHistoryMemoryEntry *y = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        ASSERT_NE(y, nullptr);
        written.push_back(x);
        written.push_back(y);
        // setSn is 1 in both rounds, but in the second round x is numbered after the first round's
        // samples. The set's SN must then be that of x, not the number passed to
        // beginCoherentChanges.
        EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(firstSessionSample(y))->low, x->sn.low)
            << "the set starts at its first sample";
        EXPECT_NE(firstSessionSample(y)->extra, nullptr) << "a sample in a coherent set keeps it in its extra record";
        struct VRAKSequenceNumber firsts[2];
        struct VRAKSequenceNumber lasts[2];
        ASSERT_EQ(WriterHistoryMemoryPlugin_addEndCoherentChangeSample(plugin_, &made, samples.data(), firsts, lasts,
                                                                       history_, nullptr, nullptr, nullptr, nullptr,
                                                                       nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        // The count is that of session samples made for the marker: two sessions less the reserved
        // one.
        EXPECT_EQ(made, 1) << "not sent to the reserved session";
        EXPECT_EQ(samples[0]->sessionId, 0);
        EXPECT_EQ(samples[0]->kind, ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET);
        // The marker states how many samples the set has, x and y, and does not count itself.
        EXPECT_EQ(WriterHistorySessionSample_coherentSetSampleCount(samples[0]), 2);
        EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(samples[0])->low, x->sn.low);
        // lasts has one element for each sample made; for a marker it holds the session SN of that
        // marker's sample.
        EXPECT_EQ(VRAKSequenceNumber_compareValues(&lasts[0], &samples[0]->sn), 0);
        EXPECT_EQ(history_->endCoherentSetEntry.isRemoved, 0);
        // Gives back the loan that came with the sample handed out by the call, so that it does
        // not stay on loan when the next round replaces the marker.
        --samples[0]->loanCount;
        // Walks the whole history to count the markers. The SN check beside it tells which one is
        // in: with x and y at 1 and 2, for example, the marker is 3, and in the second round it
        // must follow that round's y.
        int markers = 0;
        for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&history_->entryList); n != nullptr;
             n = WriterHistoryMemoryLink_next(n)) {
            const auto *e = WriterHistoryMemoryEntry_ofHistoryNode(n);
            if (e->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
                ++markers;
                EXPECT_EQ(e->sn.low, y->sn.low + 1) << "the newer marker";
            }
        }
        EXPECT_EQ(markers, 1);
        if (previousMarker != nullptr) {
            // Two samples from each round and one marker make 5. A count of 6 would mean that the
            // first marker's entry was replaced but its session sample stayed behind.
            EXPECT_EQ(session(0)->sampleCount, 5) << "the old marker's sample left";
        }
        // It is the same address in both rounds, as the entry belongs to the history. The pointer
        // serves just to tell the second round from the first.
        previousMarker = &history_->endCoherentSetEntry;
    }
    for (struct WriterHistoryMemoryEntry *e : written) {
        ack(e);
        EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    // The marker leaves through the same removal as a written entry, although its memory is part
    // of the history. While it is in, the counters cannot be back at their start.
    EXPECT_EQ(remove(&history_->endCoherentSetEntry), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

// Takes one instance through write and another through dispose, empties both, and checks which
// list each lands in. Then an unregister entry shows the other outcome: the instance itself goes
// when its last entry does.
TEST_F(MemoryEntriesTest, RemovingTheLastSampleMovesTheInstanceToTheEmptyListOfItsState)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *alive = instance(1);
    struct WriterHistoryMemoryKeyedEntry *disposed = instance(2);
    // The node records the list it is in, and holds null when it is in none. One comparison thus
    // tells both that the instance is empty and which of the lists has it.
    EXPECT_EQ(alive->emptyNode.inlineList, &history_->emptyRegisteredInstances) << "new instances start empty";
    struct WriterHistoryMemoryEntry *w = write(alive, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    struct WriterHistoryMemoryEntry *d = write(disposed, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE);
    ASSERT_NE(d, nullptr);
    // A single entry is enough to take the instance out of the empty list, before anything is
    // acknowledged.
    EXPECT_EQ(alive->emptyNode.inlineList, nullptr);
    EXPECT_EQ(history_->statistics->aliveInstanceCount, 1);
    EXPECT_EQ(history_->statistics->disposedInstanceCount, 1);
    ack(w);
    ack(d);
    EXPECT_EQ(remove(w), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(remove(d), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_removedNotified, 1) << "only the data entry is reported";
    // An instance keeps its state when its entries are gone. The disposed one must not turn up
    // among the registered ones, or it would be treated by the wrong rule when room is made.
    EXPECT_EQ(alive->emptyNode.inlineList, &history_->emptyRegisteredInstances);
    EXPECT_EQ(disposed->emptyNode.inlineList, &history_->emptyDisposedInstances);

    /* The last unregister entry of an unregistered instance takes the
     * instance with it. */
    struct WriterHistoryMemoryEntry *u = write(alive, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER);
    ASSERT_NE(u, nullptr);
    ack(u);
    // Read just before the removal, so that the difference shows that exactly this instance was
    // finalized.
    const int32_t finalized = owner_.finalizedInstances;
    EXPECT_EQ(remove(u), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(owner_.finalizedInstances, finalized + 1);
    // Two instances were made: the unregistered one has gone, and the disposed one stays although
    // it has no samples.
    EXPECT_EQ(history_->instanceCount, 1);
    EXPECT_EQ(history_->statistics->unregisteredInstanceCount, 0);
    expectBackAtStart();
}

// The acknowledgements come in the wrong order on purpose. The unregister is acknowledged first
// and the count stays at 2; acknowledging the write then frees both entries at once, taking it
// from 2 to 0.
TEST_F(MemoryEntriesTest, AnUnregisterWaitsForItsPredecessorsInTheInstance)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *w = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    struct WriterHistoryMemoryEntry *u = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER);
    ASSERT_NE(u, nullptr);
    ack(u);
    EXPECT_EQ(a->nonReclaimableCount, 2) << "acknowledged but its write is not";
    ack(w);
    EXPECT_EQ(a->nonReclaimableCount, 0);
    // The history's count must drop together with the instance's, as it is the sum over the
    // instances.
    EXPECT_EQ(history_->nonReclaimableCount, 0);
    EXPECT_EQ(remove(w), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(remove(u), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

// Starts with samples timed 5, 6, 7 and 8. Taking out the third leaves 5, 6, 8 and the group's
// time at 5; taking out the first leaves 6, 8 and moves the group's time to 6, as the group's time
// is that of its first sample.
TEST_F(MemoryEntriesTest, RemovingOneSampleOfAGroupRefreshesItsTimeAndCount)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    const struct ORXNtpTime times[4] = {at(5), at(6), at(7), at(8)};
    struct WriterHistoryMemoryEntry *group = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&group, history_, 1, 4, 0, &times[0], times, nullptr,
                                                                 nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // Adding a group by hand takes three steps in this order: get the entry, add it to the history
    // and instance, then count its samples as not yet reclaimable.
    ASSERT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, group, a, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // The number must match the group's sample count, 4 here. The later checks subtract from it as
    // samples leave.
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, group, a, 4);
    EXPECT_EQ(a->sampleCount, 4);

    // Counts from the group's current first sample at each call, so the same index names another
    // sample after a removal. The index must stay within the samples still in the group, as the
    // walk does not check for the end.
    auto sampleAt = [&](int i) {
        struct WriterHistoryMemoryVirtualSampleInfo *v = WriterHistoryMemoryEntry_firstVirtualSampleInfo(group);
        while (i-- > 0) v = WriterHistoryMemoryVirtualSampleInfo_next(v);
        return v;
    };
    /* Every sample leads back to the group: each lies in a record of its
     * own that names it (with its own time stamp and SN), the entry's own
     * record stays free. */
    EXPECT_FALSE(group->firstVirtualSample.isLinked);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(sampleAt(i)), group) << i;
    // Names the sample to remove, the one at place 2 with time 7. The call further down passes 1
    // and no sample, which takes the group's first sample.
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin_, history_, group, 0, sampleAt(2), nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(group->sampleCount, 3);
    EXPECT_EQ(group->timestamp.sec, 5) << "the first sample stays";
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin_, history_, group, 1, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(group->sampleCount, 2);
    EXPECT_EQ(group->timestamp.sec, 6) << "from the new first sample";
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(sampleAt(0)), group) << "a record of its own now leads";
    /* The two left, in order, the last still found from the first. */
    const struct WriterHistoryMemoryVirtualSampleInfo *last = WriterHistoryMemoryEntry_lastVirtualSampleInfo(group);
    ASSERT_NE(last, nullptr);
    // The last sample is the one timed 8: taking out its neighbour in the middle must not have cut
    // it off or moved the end of the list.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_timestamp(last)->sec, 8);
    EXPECT_EQ(sampleAt(1), last);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_next(last), nullptr);
    EXPECT_FALSE(group->firstVirtualSample.isLinked) << "the entry's own record stays free";
    EXPECT_EQ(a->sampleCount, 2);
    EXPECT_EQ(history_->entryCount, 2);
    // The two samples removed were never acknowledged, so their removal itself lowers the count
    // from 4 to 2.
    EXPECT_EQ(history_->nonReclaimableCount, 2);

    // One acknowledgement and one removal deal with both samples left, since they share the entry.
    ack(group);
    EXPECT_EQ(remove(group), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

/* With a durability writer depth of 2 and entries of 1, 1 and 3 samples,
 * the window starts at the second sample of the last entry; removals move
 * it as the window's entries leave. */
TEST_F(MemoryEntriesTest, TheLowestDurableSampleFollowsAddsAndRemovals)
{
    holder_.property.durabilityWriterDepth = 2;
    holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
    create();
    ASSERT_NE(history_, nullptr);
    // Everything below rests on the depth being applied, so the test stops here if this
    // configuration does not bring it into force.
    ASSERT_EQ(history_->durabilityWriterDepthInForce, 1);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *e1 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    struct WriterHistoryMemoryEntry *e2 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e2, nullptr);
    // Two samples fill a window of two, so it starts at the older one.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(a->lowestDurableSample), e1);
    EXPECT_EQ(a->lowestDurableSampleCount, 2);
    struct WriterHistoryMemoryEntry *group = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&group, history_, 1, 3, 0, nullptr, nullptr, nullptr,
                                                                 nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, group, a, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, group, a, 3);
    ASSERT_NE(a->lowestDurableSample, nullptr);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(a->lowestDurableSample), group);
    // The five samples are e1, e2 and the group's places 0, 1 and 2. The last two are places 1 and
    // 2, so the window starts inside the group and has to be kept as a sample, not as an entry.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(a->lowestDurableSample), 1);
    EXPECT_EQ(a->lowestDurableSampleCount, 2);

    /* Late joiners get only what lies within the window. */
    const struct ZEPH_WriterHistory_Sample *before = firstSessionSample(e1);
    // The second argument is the SN up to which the reader is served. With e1's own SN the sample
    // is not newer, so the window decides, and e1 lies before it.
    EXPECT_EQ(WriterHistoryMemoryPlugin_isSessionSampleNeeded(before, &e1->sn), 0) << "before the window";
    const struct VRAKSequenceNumber earlier = sn(0);
    // With 0 the sample is newer than what the reader has and is needed whatever the window says,
    // although the next check confirms that it lies outside.
    EXPECT_EQ(WriterHistoryMemoryPlugin_isSessionSampleNeeded(before, &earlier), 1) << "newer than what the reader has";
    int32_t within = -1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth(plugin_, &within, history_, before),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(within, 0);

    /* Wholly before the window: nothing changes. */
    ack(e1);
    EXPECT_EQ(remove(e1), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The window still starts at the group's place 1, since e1 was not part of it.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(a->lowestDurableSample), 1);
    EXPECT_EQ(a->lowestDurableSampleCount, 2);

    /* A later entry of the window only lowers the count. */
    struct WriterHistoryMemoryEntry *e5 = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e5, nullptr);
    EXPECT_EQ(WriterHistoryMemoryPlugin_isSessionSampleNeeded(firstSessionSample(e5), &e5->sn), 1);
    // The new write pushes the window on by one sample: its two are now the group's place 2 and
    // e5.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(a->lowestDurableSample), 2);
    EXPECT_EQ(a->lowestDurableSampleCount, 2);
    ack(e5);
    EXPECT_EQ(remove(e5), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(a->lowestDurableSample), 2);
    // The window does not move back to fill up again. The group's place 1 is still in the history,
    // but the start stays at place 2 and the count falls to 1.
    EXPECT_EQ(a->lowestDurableSampleCount, 1);

    /* The entry holding the window's start: past it, to nothing. */
    ack(group);
    EXPECT_EQ(remove(group), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The group held the last sample of the window and nothing follows it. The older e2 is still
    // in the history, but is not taken back into the window.
    EXPECT_EQ(a->lowestDurableSample, nullptr);
    EXPECT_EQ(a->lowestDurableSampleCount, 0);
    ack(e2);
    EXPECT_EQ(remove(e2), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

/* Whole keys order as their octets do (memcmp's order, octets unsigned),
 * whichever word and octet tells them apart. */
TEST(MemoryKeyHashOrder, WholeKeysOrderAsTheirOctets)
{
    // octet is the place where the two keys differ, and a and b are the values put there.
    struct Case {
        int octet;
        uint8_t a, b;
    };
    // Places 7 and 8 lie on both sides of the boundary between two eight-octet words. 0x7F against
    // 0x80 would come out reversed with signed octets. The fifth case puts the larger value in the
    // first key, and in the last the chosen octets are equal, so octet 15 decides.
    const Case cases[] = {{0, 1, 2}, {7, 0x7F, 0x80}, {8, 0, 0xFF}, {15, 0xFE, 0xFF}, {3, 0x10, 0x01}, {12, 9, 9}};
    for (const Case &c : cases) {
        struct MIGRtpsKeyHash a, b;
        memset(&a, 0, sizeof(a));
        a.length = 16;
        for (int i = 0; i < 16; ++i) a.value[i] = (uint8_t)(0x30 + i);
        b = a;
        a.value[c.octet] = c.a;
        b.value[c.octet] = c.b;
        /* A later octet that disagrees the other way must not matter. */
        if (c.octet < 15) {
            // Octet 15 says that the first key is larger, while in most cases the chosen octet
            // says it is smaller, so a comparison that weighed the later octet first would give
            // the wrong sign. It is left alone when it is the octet under test, as this would
            // overwrite it.
            a.value[15] = 0xFF;
            b.value[15] = 0x00;
        }
        // memcmp serves as the reference. Just the sign of its result is defined, so the two
        // checks that follow compare signs and not values.
        const int expected = memcmp(a.value, b.value, 16);
        const int got = WriterHistoryMemoryPlugin_compareKeyHash(&a, &b);
        EXPECT_EQ(got < 0, expected < 0) << "octet " << c.octet;
        EXPECT_EQ(got > 0, expected > 0) << "octet " << c.octet;
        // Swapping the keys must give the exact negative, which for equal keys means 0 both ways.
        // A sorted list needs this to place a key the same way from either side.
        EXPECT_EQ(WriterHistoryMemoryPlugin_compareKeyHash(&b, &a), -got) << "octet " << c.octet;
    }
}

// A stated length of 200 must be read as 16, both when the key is hashed and compared and when it
// is stored. Otherwise one key could be found in two buckets, or octets past the array would be
// read.
TEST_F(MemoryInstancesTest, KeyHashesAreReadAsAtMostSixteenOctets)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct MIGRtpsKeyHash longer = key(9, 200);
    struct MIGRtpsKeyHash full = key(9, 16);
    struct MIGRtpsKeyHash shorter = key(9, 4);
    EXPECT_EQ(WriterHistoryMemoryPlugin_hashKeyHash(&longer, 64), WriterHistoryMemoryPlugin_hashKeyHash(&full, 64));
    EXPECT_EQ(WriterHistoryMemoryPlugin_compareKeyHash(&longer, &full), 0);
    EXPECT_LT(WriterHistoryMemoryPlugin_compareKeyHash(&shorter, &full), 0) << "the shorter key orders first";
    struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
    const struct ORXNtpTime now = at(1);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &longer, nullptr, nullptr, &now, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // The stored copy carries the shortened length, so later comparisons do not have to deal with
    // the one passed in.
    EXPECT_EQ(inst->keyHash.length, 16u);
    // The key with length 16 collides with the one added with length 200, which shows that the
    // lookup ahead of the insertion treats them as one. The refused call leaves the count at 1.
    EXPECT_EQ(WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &full, nullptr, nullptr, &now, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_PRECONDITION)
        << "the same key twice";
    EXPECT_EQ(history_->instanceCount, 1);
    EXPECT_TRUE(present(9));
}

/* The instances' buckets: a key shorter than 16 octets is hashed by its
 * own octets only, and keys that differ in one octet, at any place, spread
 * over the buckets (a hash that let some octets count for little would put
 * such keys, as integer keys are, into few buckets). */
TEST(MemoryInstanceHash, ShortKeysReadTheirOwnOctetsAndOneOctetSpreadsOverTheBuckets)
{
    // Lengths below, at and above eight octets, each short of 16, so that a hash reading whole
    // words has to cope with a part-filled word in the first and in the second half.
    for (uint32_t length : {1u, 4u, 7u, 8u, 9u, 12u, 15u}) {
        SCOPED_TRACE(length);
        struct MIGRtpsKeyHash a;
        struct MIGRtpsKeyHash b;
        memset(&a, 0, sizeof(a));
        // The octets past the length are 0 in one key and 0xEE in the other. A hash that read them
        // would see two different keys.
        memset(&b, 0xEE, sizeof(b));
        for (uint32_t i = 0; i < length; ++i) a.value[i] = b.value[i] = (uint8_t)(i * 37 + 1);
        a.length = b.length = length;
        EXPECT_EQ(WriterHistoryMemoryPlugin_hashKeyHash(&a, 64), WriterHistoryMemoryPlugin_hashKeyHash(&b, 64))
            << "the octets past the length do not count";
    }
    for (uint32_t length : {4u, 16u}) {
        // Varies one octet through 64 values while the rest stay 0, for each place in turn. If a
        // place were left out of the hash, all 64 keys would fall into one bucket.
        for (uint32_t place = 0; place < length; ++place) {
            SCOPED_TRACE(testing::Message() << "length " << length << " octet " << place);
            std::vector<bool> used(64, false);
            int32_t buckets = 0;
            for (int v = 0; v < 64; ++v) {
                struct MIGRtpsKeyHash k;
                memset(&k, 0, sizeof(k));
                k.value[place] = (uint8_t)v;
                k.length = length;
                const int32_t bucket = WriterHistoryMemoryPlugin_hashKeyHash(&k, 64);
                // The range is asserted rather than expected, because the bucket is used as an
                // index into the vector just below.
                ASSERT_GE(bucket, 0);
                ASSERT_LT(bucket, 64);
                if (!used[(size_t)bucket]) ++buckets;
                used[(size_t)bucket] = true;
            }
            EXPECT_GE(buckets, 32) << "64 keys fill at least half of 64 buckets";
        }
    }
    struct MIGRtpsKeyHash k;
    memset(&k, 0x5A, sizeof(k));
    k.length = 16;
    EXPECT_EQ(WriterHistoryMemoryPlugin_hashKeyHash(&k, 1), 0) << "one bucket: always it";
}

/* Two fully acknowledged instances at the limit, one alive (last written
 * at `aliveTime`) and one disposed at 10: what each replacement kind
 * gives up for a third. */
TEST_F(MemoryInstancesTest, ReplacementKindsChooseTheirCandidate)
{
    // aliveTime is the time of the alive instance's write, against 10 for the disposed one, and
    // result is the code expected from adding the third instance.
    struct Case {
        const char *name;
        int32_t kind;
        int64_t aliveTime;
        int32_t result;
        int replaced; /* 1 alive, 2 disposed, 0 none */
    };
    // In the first case neither instance is unregistered, so there is no candidate and the add
    // fails. In the last two the times decide: 9 is older than 10 and the alive instance goes,
    // while at 10 against 10 the tie goes to the disposed one.
    const Case cases[] = {
        {"unregistered only", WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED, 5,
         ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES, 0},
        {"alive", WRITER_HISTORY_MEMORY_REPLACE_ALIVE, 5, ZEPH_WRITERHISTORY_RETCODE_OK, 1},
        {"disposed", WRITER_HISTORY_MEMORY_REPLACE_DISPOSED, 5, ZEPH_WRITERHISTORY_RETCODE_OK, 2},
        {"alive then disposed", WRITER_HISTORY_MEMORY_REPLACE_ALIVE_THEN_DISPOSED, 5, ZEPH_WRITERHISTORY_RETCODE_OK, 1},
        {"disposed then alive", WRITER_HISTORY_MEMORY_REPLACE_DISPOSED_THEN_ALIVE, 5, ZEPH_WRITERHISTORY_RETCODE_OK, 2},
        {"older: the alive one", WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED, 9, ZEPH_WRITERHISTORY_RETCODE_OK, 1},
        {"same time: the disposed one", WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED, 10,
         ZEPH_WRITERHISTORY_RETCODE_OK, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = whtest::Owner();
        holder_.property.maxInstances = 2;
        holder_.property.instanceReplacementKind = c.kind;
        create();
        ASSERT_NE(history_, nullptr);
        ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, c.aliveTime), nullptr);
        ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, 10), nullptr);
        EXPECT_EQ(addOne(3), c.result);
        EXPECT_EQ(present(1), c.replaced != 1);
        EXPECT_EQ(present(2), c.replaced != 2);
        // The new instance is in exactly when one of the others went, so a refused add may not
        // leave it behind.
        EXPECT_EQ(present(3), c.replaced != 0);
        // The count is 2 in each case: a replacement takes one out and puts one in, and a refusal
        // changes nothing.
        EXPECT_EQ(history_->instanceCount, 2);
        destroyHistory();
    }
}

// Shared with onReplaceInstance below: the number of calls, the first octet of the key last
// offered, and the answer to give. They are globals because the listener takes a plain function,
// so a test has to set them itself before it starts.
int g_replaced = 0;
uint8_t g_replacedKey = 0;
int g_replaceResult = 0;
// Stands in for the owner when an instance is about to be replaced: it notes the candidate and
// answers with g_replaceResult, where 0 lets the instance go and anything else stops the
// replacement.
int32_t onReplaceInstance(struct ZEPH_WriterHistory_Listener *, const struct MIGRtpsKeyHash *keyHash, void *) noexcept
{
    ++g_replaced;
    g_replacedKey = keyHash->value[0];
    return g_replaceResult;
}

// Two histories are used. In the first an empty instance goes before an acknowledged alive one
// although the kind asks for alive, and the owner may veto it. In the second both instances are
// unregistered but unacknowledged, so the add fails and both stay.
TEST_F(MemoryInstancesTest, EmptyAndAcknowledgedUnregisteredInstancesGoFirstAndUnacknowledgedOnesAreKept)
{
    holder_.property.maxInstances = 2;
    holder_.property.instanceReplacementKind = WRITER_HISTORY_MEMORY_REPLACE_ALIVE;
    create();
    ASSERT_NE(history_, nullptr);
    g_replaced = 0;
    g_replaceResult = 1;
    history_->listener.onReplaceInstance = onReplaceInstance;
    ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1), nullptr);
    ASSERT_NE(instance(2), nullptr); /* empty */
    // The veto has to come before anything is taken out: instance 2 is still present, and 3 has
    // not been added in excess of the limit.
    EXPECT_EQ(addOne(3), ZEPH_WRITERHISTORY_RETCODE_ERROR) << "the owner refused the replacement";
    EXPECT_TRUE(present(2));
    EXPECT_FALSE(present(3));
    g_replaceResult = 0;
    EXPECT_EQ(addOne(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    // One call for the refused attempt and one for the successful one, both for the same
    // candidate. Neither attempt went on to offer instance 1.
    EXPECT_EQ(g_replaced, 2);
    EXPECT_EQ(g_replacedKey, 2);
    EXPECT_FALSE(present(2)) << "the empty instance, whatever the kind";
    EXPECT_TRUE(present(1));
    destroyHistory();

    /* Only unregistered instances may go, and none is acknowledged: full. */
    owner_ = whtest::Owner();
    // The holder's properties outlast the first history, so the limit of 2 still applies here and
    // just the replacement settings are changed.
    holder_.property.instanceReplacementKind = WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED;
    holder_.property.instanceReplacementLists = 0;
    createHistory(kOwnGuid);
    ASSERT_NE(history_, nullptr);
    start_ = snapshot();
    ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 1, false), nullptr);
    ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 1, false), nullptr);
    // The result is FULL here, where unregistered instances exist but are not acknowledged,
    // against OUT_OF_RESOURCES above, where the history had none of the kind that may go.
    EXPECT_EQ(addOne(3), ZEPH_WRITERHISTORY_RETCODE_FULL);
    EXPECT_GT(logtest::countLogged("No fully acknowledged instance to drop"), 0) << logtest::allLogged();
    EXPECT_TRUE(present(1));
    EXPECT_TRUE(present(2));
}

// With a delay of 5, instance 1 was disposed at 10 and instance 2 at 2. At 12 their ages are 2 and
// 10, yet nothing goes, since 1 comes first in the list and stops the walk. At 15 the first has
// reached exactly 5, which is enough, and both go.
TEST_F(MemoryInstancesTest, DisposedAutopurgeWaitsForItsDelayAndStopsAtTheFirstYoungInstance)
{
    holder_.property.autopurgeDisposedInstancesDelay = at(5);
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, 10), nullptr);
    ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, 2), nullptr);
    int32_t dropped = -1;
    const struct ORXNtpTime early = at(12);
    EXPECT_EQ(WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(plugin_, &dropped, history_, &early, nullptr),
              WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP);
    // The call sets this even when it drops nothing, as shown by the -1 it held before.
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(present(2)) << "the walk stops at the first instance still within its delay";
    const struct ORXNtpTime late = at(15);
    EXPECT_EQ(WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(plugin_, &dropped, history_, &late, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // Two instances left in this call and the value is 1, so it is a flag that something was
    // dropped, not a count.
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(present(1));
    EXPECT_FALSE(present(2));
    EXPECT_EQ(history_->statistics->disposedInstanceCount, 0);
    // An empty list has a code of its own, different from the one above, where instances were
    // there but none could go yet.
    EXPECT_EQ(WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(plugin_, &dropped, history_, &late, nullptr),
              WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP);
    expectBackAtStart();
}

// Three unregistered instances, the middle one not acknowledged. Unlike the walk over disposed
// instances, this one does not stop at an instance that has to stay, but goes on to the third.
TEST_F(MemoryInstancesTest, AZeroDelayMakesEveryAcknowledgedUnregisteredInstanceEligible)
{
    holder_.property.instanceReplacementLists = 0;
    createHistory(kOwnGuid);
    ASSERT_NE(history_, nullptr);
    start_ = snapshot();
    ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 100), nullptr);
    ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 100, false), nullptr);
    ASSERT_NE(settled(3, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 100), nullptr);
    int32_t dropped = -1;
    // Time 1 lies before the 100 at which the instances were settled, so an age worked out from it
    // would be negative. They go all the same, as a zero delay leaves nothing to wait for.
    const struct ORXNtpTime now = at(1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(plugin_, &dropped, history_, nullptr,
                                                                                   &now, 1, 1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_FALSE(present(1));
    EXPECT_TRUE(present(2)) << "not acknowledged: passed over";
    EXPECT_FALSE(present(3));
}

// Purging overrides acknowledgements missing from sessions but not those missing from readers by
// application. The same instance is purged twice: first with one sample held that way, then with
// the hold taken away.
TEST_F(MemoryInstancesTest, PurgeAcknowledgesWhatSessionsHoldButNotWhatReadersMustStillAcknowledge)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    EXPECT_EQ(a->nonReclaimableCount, 2);
    struct MIGRtpsKeyHash hash = key(1);

    /* A sample that a reader must still acknowledge by application. */
    struct WriterHistoryMemoryEntry *last =
        WriterHistoryMemoryEntry_ofInstanceNode(WriterHistoryMemoryLinkList_last(&a->entryList));
    // The entry's count and the sample's own flag describe the same thing and are changed
    // together, here and when they are restored, so that the entry stays consistent.
    last->notAppAckedCount = 1;
    struct WriterHistoryMemoryVirtualSampleInfo *v = WriterHistoryMemoryEntry_firstVirtualSampleInfo(last);
    v->isAppAcked = 0;
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_FULL);
    EXPECT_TRUE(present(1)) << "left untouched";
    // The first sample had no hold on it, but it stays too: the refusal has to come before any
    // entry is removed.
    EXPECT_EQ(a->sampleCount, 2);

    last->notAppAckedCount = 0;
    v->isAppAcked = 1;
    WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, last, -1);
    // Neither sample was acknowledged by its session, since ack() is not called in this test. The
    // purge does that part itself.
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_FALSE(present(1));
    // One notification for each of the two samples, none of them from the refused attempt.
    EXPECT_EQ(g_removedNotified, 2);
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    expectBackAtStart();
}

// Instance 1 is lent twice and then purged. It can no longer be found or replaced, but its record
// still counts towards the limit until both loans are back.
TEST_F(MemoryInstancesTest, AnInstanceRemovedWhileLoanedIsNeverOfferedAgainAndIsFreedWithItsLastLoan)
{
    holder_.property.maxInstances = 2;
    holder_.property.instanceReplacementKind = WRITER_HISTORY_MEMORY_REPLACE_ALIVE;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(settled(1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1), nullptr);
    struct MIGRtpsKeyHash hash = key(1);
    struct WriterHistoryMemoryKeyedEntry *loaned = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_findInstance(plugin_, &loaned, history_, &hash, 0),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // Each successful lookup adds a loan, so two lookups need two returns.
    ASSERT_EQ(WriterHistoryMemoryPlugin_findInstance(plugin_, &loaned, history_, &hash, 0),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(loaned->loanCount, 2);

    /* On loan, it is passed over when room is made. */
    ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 2), nullptr);
    // Instance 1 was written at 1 and instance 2 at 2, so by age 1 would be the one to go. Its
    // loans make the choice fall on 2.
    EXPECT_EQ(addOne(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(present(1));
    EXPECT_FALSE(present(2));
    hash = key(3);
    // Takes the third instance out again, so that the loaned one is the last in the history when
    // it is purged.
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    hash = key(1);

    // This code does not mean that the purge was refused. The instance has left the lookup and the
    // alive count, and just its memory is kept until the loans end.
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN);
    EXPECT_FALSE(present(1));
    EXPECT_EQ(loaned->stateNode.inlineList, &history_->loanedRemovedInstances);
    EXPECT_EQ(history_->statistics->aliveInstanceCount, 0);
    const int32_t finalized = owner_.finalizedInstances;

    /* The removed record still holds its place: one more instance fills
     * the limit, and the next replaces that one, never the removed record. */
    EXPECT_EQ(history_->instanceCount, 1);
    // The limit is 2, and the removed record and instance 4 fill it. Adding 5 must then give up 4,
    // as the record in the loaned list is no candidate.
    ASSERT_NE(settled(4, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 4), nullptr);
    EXPECT_EQ(addOne(5), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_FALSE(present(4));
    EXPECT_TRUE(present(5));
    EXPECT_EQ(owner_.finalizedInstances, finalized + 1);

    // Brings the loans from 2 to 1, so nothing is finalized yet. The second return ends the last
    // loan and frees the record, after which the pointer must not be used again.
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnInstanceLoan(plugin_, history_, loaned, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(owner_.finalizedInstances, finalized + 1) << "one loan is still out";
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnInstanceLoan(plugin_, history_, loaned, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(owner_.finalizedInstances, finalized + 2) << "freed with its last loan";
    EXPECT_EQ(history_->instanceCount, 1);
    EXPECT_EQ(VRAKInlineList_getFirst(&history_->loanedRemovedInstances), nullptr);
}

// Period 5, instance made at 1. At 7 it is overdue, since 1 + 5 is 6; the miss is counted and 7
// becomes the new base, so the next deadline is 12. The check at 8 finds nothing and must repeat
// 12 rather than move it to 13.
TEST_F(MemoryInstancesTest, AMissedDeadlineIsCountedOnceAndTheNextCheckMeasuresFromIt)
{
    create();
    ASSERT_NE(history_, nullptr);
    const struct ORXNtpTime period = at(5);
    EXPECT_EQ(WriterHistoryMemoryPlugin_setDeadline(plugin_, history_, &period), ZEPH_WRITERHISTORY_RETCODE_OK);
    struct WriterHistoryMemoryKeyedEntry *alive = instance(1); /* created at 1 */
    // These two were last active at 1 as well and would be just as overdue. Were their states not
    // passed over, the first check would count three misses.
    ASSERT_NE(settled(2, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, 1), nullptr);
    ASSERT_NE(settled(3, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 1), nullptr);
    int32_t missed = -1;
    struct MIGRtpsKeyHash hash;
    struct ORXNtpTime next;
    const struct ORXNtpTime t7 = at(7);
    EXPECT_EQ(WriterHistoryMemoryPlugin_checkDeadline(plugin_, &missed, &hash, &next, history_, &t7),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(missed, 1) << "disposed and unregistered instances are not checked";
    // The key handed back is that of the instance that missed, told by its first octet.
    EXPECT_EQ(hash.value[0], 1);
    EXPECT_EQ(next.sec, 12);
    EXPECT_EQ(alive->lastDeadlineTime.sec, 7);
    const struct ORXNtpTime t8 = at(8);
    EXPECT_EQ(WriterHistoryMemoryPlugin_checkDeadline(plugin_, &missed, &hash, &next, history_, &t8),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(next.sec, 12);
}

/* A scripted run of writes, state changes, acknowledgements, removals and
 * purges over three instances and two sessions; after every step the
 * history's counts must agree with its entries, instances and sessions,
 * and at the end they are back at their start. */
TEST_F(MemoryInstancesTest, CountsAgreeWithTheContentAfterEveryScriptedStep)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    enum Op { Write, Dispose, Unregister, AckOldest, AckAll, RemoveOldestAcked, Purge };
    // The key says which instance a step works on. The steps that acknowledge or remove the oldest
    // entry look for their target themselves and do not read it, so it is 0 there.
    struct Step {
        Op op;
        uint8_t key;
    };
    // After the first AckAll five entries are in, three of instance 1 and two of 2. The first
    // removal takes 1's oldest write, Purge 2 takes both of its entries, the second removal takes
    // 1's other write, and the last two purges clear 1's unregister and the three entries of 3.
    const Step script[] = {
        {Write, 1},
        {Write, 2},
        {Write, 1},
        {Dispose, 2},
        {AckOldest, 0},
        {Unregister, 1},
        {AckAll, 0},
        {Write, 3},
        {RemoveOldestAcked, 0},
        {Purge, 2},
        {Write, 3},
        {Unregister, 3},
        {RemoveOldestAcked, 0},
        {AckAll, 0},
        {Purge, 1},
        {Purge, 3},
    };
    auto ownerOf = [](struct WriterHistoryMemoryLink *n) { return WriterHistoryMemoryEntry_ofHistoryNode(n); };
    // An entry may go when none of the three kinds of acknowledgement is still awaited: by
    // session, by application and for durability.
    auto reclaimable = [](const struct WriterHistoryMemoryEntry *e) {
        return e->unackedSessionCount == 0 && e->notAppAckedCount == 0 && e->notDurAckedCount == 0;
    };
    // Works out the totals afresh from the lists and compares them with the counters that the
    // history keeps as it goes. It changes nothing, so it can run after any step.
    auto check = [&]() {
        int32_t samples = 0;
        int32_t entries = 0;
        for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&history_->entryList); n != nullptr;
             n = WriterHistoryMemoryLink_next(n)) {
            samples += ownerOf(n)->sampleCount;
            ++entries;
        }
        EXPECT_EQ(history_->entryCount, samples);
        EXPECT_EQ(history_->statistics->sampleCount, samples);
        EXPECT_GE(history_->nonReclaimableCount, 0);
        EXPECT_LE(history_->nonReclaimableCount, samples);
        int32_t instanceNonReclaimable = 0;
        // Looks at all three keys after each step. One that has not been added yet or has been
        // purged is skipped, and its entries must then be missing from the totals too.
        for (uint8_t k = 1; k <= 3; ++k) {
            struct MIGRtpsKeyHash hash = key(k);
            struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
            if (WriterHistoryMemoryPlugin_findInstanceEntry(&inst, history_, &hash) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                continue;
            }
            int32_t own = 0;
            for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&inst->entryList); n != nullptr;
                 n = WriterHistoryMemoryLink_next(n)) {
                own += WriterHistoryMemoryEntry_ofInstanceNode(n)->sampleCount;
            }
            EXPECT_EQ(inst->sampleCount, own) << "instance " << (int)k;
            // Holds in both directions: an instance without samples is in an empty list, and one
            // with samples is in none.
            EXPECT_EQ(inst->emptyNode.inlineList != nullptr, own == 0) << "instance " << (int)k;
            instanceNonReclaimable += inst->nonReclaimableCount;
        }
        // The sum runs over the instances just visited. A purge that forgot to lower the history's
        // count would show up here as a difference.
        EXPECT_EQ(history_->nonReclaimableCount, instanceNonReclaimable);
        // Compared with the number of entries, as each entry has one sample in each of the two
        // sessions.
        for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(session(i)->sampleCount, entries);
        EXPECT_EQ(history_->statistics->aliveInstanceCount, history_->aliveInstances.size);
        EXPECT_EQ(history_->statistics->disposedInstanceCount, history_->disposedInstances.size);
        EXPECT_EQ(history_->statistics->unregisteredInstanceCount, history_->unregisteredInstances.size);
    };
    int stepIndex = 0;
    for (const Step &step : script) {
        SCOPED_TRACE(stepIndex++);
        switch (step.op) {
        case Write: ASSERT_NE(write(instance(step.key), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr); break;
        case Dispose: ASSERT_NE(write(instance(step.key), WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE), nullptr); break;
        case Unregister:
            ASSERT_NE(write(instance(step.key), WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER), nullptr);
            break;
        case AckOldest:
        case AckAll:
            for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&history_->entryList);
                 n != nullptr; n = WriterHistoryMemoryLink_next(n)) {
                // Passes over entries that no session is waiting for any more, so AckOldest acts
                // on the oldest one still pending and AckAll does not acknowledge an entry twice.
                if (ownerOf(n)->unackedSessionCount == 0) continue;
                ack(ownerOf(n));
                if (step.op == AckOldest) break;
            }
            break;
        case RemoveOldestAcked:
            for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&history_->entryList);
                 n != nullptr; n = WriterHistoryMemoryLink_next(n)) {
                if (!reclaimable(ownerOf(n))) continue;
                EXPECT_EQ(remove(ownerOf(n)), ZEPH_WRITERHISTORY_RETCODE_OK);
                // Leaving the loop here is needed as well as intended: the link belongs to the
                // entry just removed, so the loop must not step on from it.
                break;
            }
            break;
        case Purge: {
            struct MIGRtpsKeyHash hash = key(step.key);
            EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
                      ZEPH_WRITERHISTORY_RETCODE_OK);
            break;
        }
        }
        check();
    }
    EXPECT_EQ(history_->instanceCount, 0);
    expectBackAtStart();
}

/* The acknowledgement state of new samples with application
 * acknowledgement on: how each identity is recorded in the virtual-writer
 * list, and what a sample that cannot be recorded leaves behind. */
class MemoryAckStateTest : public MemoryEntriesTest {
protected:
    // The base class goes first, and the switch is set after it but before a test calls create(),
    // so that the history is made with application acknowledgement on.
    void SetUp() override
    {
        MemoryEntriesTest::SetUp();
        holder_.property.appAckEnabled = 1;
    }
    // Needs history_ and so has to follow create(). A test that leaves it out has no reader whose
    // acknowledgement could be awaited, which is the case the first test below covers. The
    // assertion ends just this helper if it fails, not the test that called it.
    void addAppAckReader()
    {
        const struct MIGRtpsGuid reader = {1, 2, 3, 0x4C7u};
        int32_t reason = 0;
        ASSERT_NE(WriterHistoryRemoteReaderManager_assertRemoteReader(history_->remoteReaderManager, &reason, nullptr,
                                                                      &reader, nullptr, 1),
                  nullptr);
    }
    /* In the list under guid; pending: among the samples awaiting
     * application acknowledgement. */
    bool recorded(const struct MIGRtpsGuid &guid, uint32_t virtualSn, bool pending)
    {
        struct WriterHistoryVirtualWriter *vw =
            WriterHistoryVirtualWriterList_findVirtualWriter(history_->virtualWriterList, &guid);
        // A GUID without a virtual writer counts as not recorded. This is what the check after a
        // removal meets when the writer's last sample has gone.
        if (vw == nullptr) return false;
        int32_t found = 0;
        const struct VRAKSequenceNumber s = sn(virtualSn);
        // The flag narrows the search to samples still awaited. True without it and false with it
        // therefore means recorded and already acknowledged, a pair the tests below use for a
        // republished sample's own identity.
        WriterHistoryVirtualWriter_findVirtualSample(vw, pending ? 1 : 0, 0, &s, &found);
        return found != 0;
    }
    const struct WriterHistoryMemoryVirtualSampleInfo *sampleOf(struct WriterHistoryMemoryEntry *e)
    {
        return WriterHistoryMemoryEntry_firstVirtualSampleInfo(e);
    }
};

// Application acknowledgement is switched on but no reader has been added, so nobody could ever
// acknowledge. The sample must start as acknowledged, or it would stay unreclaimable for good.
TEST_F(MemoryAckStateTest, WithoutApplicationAcknowledgingReadersSamplesAreAcknowledgedAtOnce)
{
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryEntry *e = write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sampleOf(e)->isAppAcked, 1);
    EXPECT_EQ(e->notAppAckedCount, 0);
    // The session's acknowledgement is all that is missing, and it alone brings the count to 0.
    ack(e);
    EXPECT_EQ(history_->nonReclaimableCount, 0);
    EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
}

// Writes one plain sample and one that came from another writer as its number 77. The first has
// one identity, which is awaited. The second has two, of which just the original is awaited, so
// the readers do not have to acknowledge it twice.
TEST_F(MemoryAckStateTest, OwnSamplesAreRecordedOnceAndRepublishedOnesTwiceTheOwnIdentityAcknowledged)
{
    create();
    ASSERT_NE(history_, nullptr);
    addAppAckReader();
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *own = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(sampleOf(own)->isAppAcked, 0);
    EXPECT_EQ(own->notAppAckedCount, 1);
    EXPECT_TRUE(recorded(kOwnGuid, own->sn.low, true));
    EXPECT_EQ(history_->remoteReaderManager->noOwnSample, 0);

    const struct WriterHistoryMemoryOriginalWriterInfo original = {kOtherGuid, sn(77)};
    struct WriterHistoryMemoryEntry *republished = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &original);
    ASSERT_NE(republished, nullptr);
    EXPECT_TRUE(recorded(kOtherGuid, 77, true)) << "the original identity awaits the readers";
    EXPECT_TRUE(recorded(kOwnGuid, republished->sn.low, false));
    EXPECT_FALSE(recorded(kOwnGuid, republished->sn.low, true)) << "the own identity counts as acknowledged";

    ack(own);
    ack(republished);
    // Both sessions have acknowledged, yet both samples still count, because the application's
    // acknowledgement is a separate condition.
    EXPECT_EQ(history_->nonReclaimableCount, 2) << "still awaiting application acknowledgement";
    // Removal does not wait for the samples to become reclaimable. It also has to take their
    // identities out of the virtual-writer list, as the lookup for 77 confirms.
    EXPECT_EQ(remove(own), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(remove(republished), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_FALSE(recorded(kOtherGuid, 77, false));
    expectBackAtStart();
}

// Fills the virtual-writer list until a single place is free. Of the two recordings a republished
// sample needs, the first then fits and the second fails, which is the case where something has to
// be undone.
TEST_F(MemoryAckStateTest, ASampleThatCannotBeRecordedCountsAsAcknowledgedAndCanBeReclaimed)
{
    create();
    ASSERT_NE(history_, nullptr);
    addAppAckReader();
    /* The virtual-writer list is filled by another writer's samples up to
     * one free recording; a republished sample needs two. */
    const struct MIGRtpsGuid filler = {9, 9, 9, 9};
    uint32_t fillers = 0;
    // The counter goes up after each recording that was accepted, so when the loop ends it equals
    // their number. The list's capacity is not known here, and the assertion keeps the loop from
    // running on if nothing is ever refused.
    for (;; ++fillers) {
        const struct VRAKSequenceNumber s = sn(1000 + fillers);
        if (!WriterHistoryVirtualWriterList_addVirtualSample(history_->virtualWriterList, nullptr, &s, &s, &filler, 1,
                                                             1, nullptr, nullptr)) {
            break;
        }
        ASSERT_LT(fillers, 100000u);
    }
    ASSERT_GT(fillers, 0u);
    // Steps back to the last filler that was accepted. With 8 accepted, for example, their SNs are
    // 1000 to 1007; the counter becomes 7, 1007 is freed, and the 7 still in are 1000 to 1006.
    --fillers;
    const struct VRAKSequenceNumber freed = sn(1000 + fillers);
    WriterHistoryVirtualWriterList_removeVirtualSample(history_->virtualWriterList, &filler, &freed, nullptr, nullptr);
    const struct WriterHistoryMemoryOriginalWriterInfo original = {kOtherGuid, sn(5)};
    // The write itself succeeds: a full list costs the sample its tracking, not its place in the
    // history.
    struct WriterHistoryMemoryEntry *e = write(instance(1), WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &original);
    ASSERT_NE(e, nullptr);
    // Without a recording no reader's acknowledgement could ever be matched to it. The sample
    // therefore counts as acknowledged, or nothing would ever make it reclaimable.
    EXPECT_EQ(sampleOf(e)->isAppAcked, 1);
    EXPECT_EQ(e->notAppAckedCount, 0) << "the count raised for it is undone";
    EXPECT_FALSE(recorded(kOwnGuid, e->sn.low, false)) << "the first recording is taken back";
    ack(e);
    EXPECT_EQ(history_->nonReclaimableCount, 0) << "reclaimable once its sessions acknowledged it";
    EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectBackAtStart();
    // Removes the fillers still in the list. The one freed above is already left out, as the
    // counter was lowered for it.
    for (uint32_t i = 0; i < fillers; ++i) {
        const struct VRAKSequenceNumber s = sn(1000 + i);
        WriterHistoryVirtualWriterList_removeVirtualSample(history_->virtualWriterList, &filler, &s, nullptr, nullptr);
    }
}

/* Virtual writer info tracking over two sessions: per (GUID, session) the
 * range still held, every identity released with its sample, and the
 * empty range an info keeps in retain mode. */
class MemoryVirtualWriterInfoTest : public MemoryEntriesTest {
protected:
    // The number of virtual writers listed for one session, as opposed to the list in the history,
    // which covers all sessions.
    int32_t sessionListSize(int32_t id) { return session(id)->virtualWriterInfoList.size; }
    // Looks the info up through a search key in which just the GUID and the session are filled in,
    // the rest being 0. Gives null when that pair has no info, so callers assert before they read
    // a range.
    const struct WriterHistoryMemoryVirtualWriterInfo *info(const struct MIGRtpsGuid &guid, int32_t sessionId)
    {
        struct WriterHistoryMemoryVirtualWriterInfo key;
        memset(&key, 0, sizeof(key));
        key.virtualGuid = guid;
        key.sessionId = sessionId;
        struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&history_->virtualWriterInfoList, &key);
        return node == nullptr ? nullptr : (const struct WriterHistoryMemoryVirtualWriterInfo *)node->userData;
    }
    // Both settings have to be in place before the history is made, as creation decides whether
    // the list exists. Two sessions are used because an identity is kept for each of them.
    void createTracking(int32_t mode)
    {
        holder_.property.virtualWriterInfoListEnabled = 1;
        holder_.property.virtualWriterListKind = mode;
        create(2);
    }
};

// Two samples from another writer, numbered 70 and 71, go to two sessions. Removing the first must
// shrink the ranges in both sessions, and removing the second must leave no info at all.
TEST_F(MemoryVirtualWriterInfoTest, EverySessionsIdentitiesAreKeptAndAllLeaveWithTheSample)
{
    createTracking(0);
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(history_->hasVirtualWriterInfoList, 1);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    const struct WriterHistoryMemoryOriginalWriterInfo first = {kOtherGuid, sn(70)};
    const struct WriterHistoryMemoryOriginalWriterInfo second = {kOtherGuid, sn(71)};
    /* The tracking records original identities from what the add hands on. */
    std::vector<struct ZEPH_WriterHistory_Sample *> samples(2, nullptr);
    struct WriterHistoryMemoryEntry *entries[2] = {nullptr, nullptr};
    const struct WriterHistoryMemoryOriginalWriterInfo *originals[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        int32_t made = 0;
        // Goes through the separate steps instead of write(), so that the original identity is
        // passed both to the call that makes the entry and to the one that adds it.
        ASSERT_EQ(WriterHistoryMemoryPlugin_getEntry(&entries[i], &made, samples.data(), history_, 2,
                                                     history_->sessionIds, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE,
                                                     nullptr, originals[i], nullptr, nullptr, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, entries[i], a, originals[i], nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, entries[i], a, 1);
        // Has to happen within the loop: the next round writes its own samples into the same
        // vector, and the loans of this round could no longer be reached.
        for (auto *sample : samples) --sample->loanCount;
    }
    // The loop variable hides the session() accessor inside this block, so the list size is read
    // through the helper.
    for (int32_t session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        const struct WriterHistoryMemoryVirtualWriterInfo *other = info(kOtherGuid, session);
        const struct WriterHistoryMemoryVirtualWriterInfo *own = info(kOwnGuid, session);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(own, nullptr);
        // Both samples stand under the other writer's GUID, giving the range 70 to 71. Under the
        // writer's own GUID the same two samples run over the entries' own SNs.
        EXPECT_EQ(other->identityList.size, 2);
        EXPECT_EQ(other->firstVirtualSn.low, 70u);
        EXPECT_EQ(other->lastVirtualSn.low, 71u);
        EXPECT_EQ(own->firstVirtualSn.low, entries[0]->sn.low);
        EXPECT_EQ(own->lastVirtualSn.low, entries[1]->sn.low);
        // One info for the other writer and one for the writer itself.
        EXPECT_EQ(sessionListSize(session), 2);
    }
    EXPECT_EQ(inUse(history_->virtualSampleIdentityPool), 8) << "two samples, two sessions, two identities";

    ack(entries[0]);
    EXPECT_EQ(remove(entries[0]), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(inUse(history_->virtualSampleIdentityPool), 4) << "released in every session, not only the last";
    // The range now starts at the sample that is left. In session 1 the first and last session SN
    // meet, which shows that the release reached that session as well.
    EXPECT_EQ(info(kOtherGuid, 0)->firstVirtualSn.low, 71u);
    EXPECT_EQ(info(kOtherGuid, 1)->firstSessionSn.low, info(kOtherGuid, 1)->lastSessionSn.low);

    ack(entries[1]);
    EXPECT_EQ(remove(entries[1]), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(inUse(history_->virtualSampleIdentityPool), 0);
    EXPECT_EQ(inUse(history_->virtualWriterNodePool), 0);
    // Without retain mode an info goes with its last identity, so the history's list is empty too
    // and not just the pools.
    EXPECT_EQ(history_->virtualWriterInfoList.nodeCount, 0);
    EXPECT_EQ(sessionListSize(0), 0);
    expectBackAtStart();
}

// One sample numbered 70 comes and goes. What stays for the other writer is a range with its start
// one past its end, so the highest number seen is still known although nothing is held.
TEST_F(MemoryVirtualWriterInfoTest, InRetainModeAnotherWritersInfoKeepsAnEmptyRangeAfterItsLastSample)
{
    createTracking(WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN);
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    const struct WriterHistoryMemoryOriginalWriterInfo original = {kOtherGuid, sn(70)};
    std::vector<struct ZEPH_WriterHistory_Sample *> samples(2, nullptr);
    struct WriterHistoryMemoryEntry *e = nullptr;
    int32_t made = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getEntry(&e, &made, samples.data(), history_, 2, history_->sessionIds,
                                                 WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, &original, nullptr,
                                                 nullptr, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, e, a, &original, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, a, 1);
    for (auto *sample : samples) --sample->loanCount;
    EXPECT_EQ(sessionListSize(0), 1) << "the writer's own info is not listed in retain mode";
    // Copied by value before the removal, because the info it is read from changes when the sample
    // leaves.
    const struct VRAKSequenceNumber sessionSn = info(kOtherGuid, 0)->lastSessionSn;

    ack(e);
    EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The writer's own info is not kept in this mode, in contrast to the other writer's just
    // below.
    EXPECT_EQ(info(kOwnGuid, 0), nullptr);
    const struct WriterHistoryMemoryVirtualWriterInfo *other = info(kOtherGuid, 0);
    ASSERT_NE(other, nullptr);
    // 71 to 70 is the empty range: the start moves one past the sample that left and the end
    // stays. The session SNs follow the same rule.
    EXPECT_EQ(other->firstVirtualSn.low, 71u);
    EXPECT_EQ(other->lastVirtualSn.low, 70u);
    EXPECT_EQ(other->firstSessionSn.low, sessionSn.low + 1);
    EXPECT_EQ(sessionListSize(0), 1);
    // The info has outlived its identities: the pool is empty while the session still lists the
    // writer.
    EXPECT_EQ(inUse(history_->virtualSampleIdentityPool), 0);
    expectBackAtStart();
}

// None of the three instances is ever written to, so they share one SN. The list has to tell them
// apart by something more, or adding would fail for two of them, and purging the second could take
// out the node of another.
TEST_F(MemoryInstancesTest, InstancesOfOneSnAreToldApartInTheSnOrderedList)
{
    holder_.property.keyedListBySnEnabled = 1;
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryKeyedEntry *b = instance(2);
    struct WriterHistoryMemoryKeyedEntry *c = instance(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(history_->keyedListBySn.nodeCount, 3);
    struct MIGRtpsKeyHash hash = key(2);
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->keyedListBySn.nodeCount, 2);
    for (struct WriterHistoryMemoryKeyedEntry *kept : {a, c}) {
        struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&history_->keyedListBySn, kept);
        // Finding a node is not enough: it must lead back to this very instance, as a neighbour
        // with the same SN could be found in its place.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->userData, kept);
    }
    (void)b;
}

// Used by initializeInstance below: the answer it gives and the number of times it was called. The
// test sets both before its first add.
int g_initInstanceResult = 0;
int g_initInstanceCalls = 0;
// Stands in for the owner filling in a new instance's key from the written sample, here a text
// copied without its closing zero. Just the first encapsulation is filled, and the text has to fit
// its buffer, as no size is compared. It fills in the key even when it is about to refuse.
int32_t initializeInstance(struct ZEPH_WriterHistory_Listener *, void *instance, int32_t, const void *sample,
                           void *) noexcept
{
    ++g_initInstanceCalls;
    auto *inst = (struct WriterHistoryMemoryKeyedEntry *)instance;
    const auto *text = (const char *)sample;
    // An instance made from key buffers comes without a sample. The call is still counted, but the
    // key data copied from the buffers is left as it is.
    if (text != nullptr) {
        memcpy(inst->keyData[0].pointer, text, strlen(text));
        inst->keyData[0].length = (uint32_t)strlen(text);
    }
    return g_initInstanceResult;
}

/* Key data from key buffers (one per encapsulation) or filled by the owner
 * from the written sample; an owner that refuses leaves no instance. */
TEST_F(MemoryInstancesTest, KeyDataIsCopiedOrFilledByTheOwnerAndNothingStaysWhenItRefuses)
{
    holder_.property.encapsulationCount = 2;
    create();
    ASSERT_NE(history_, nullptr);
    history_->listener.initializeInstance = initializeInstance;
    g_initInstanceResult = 0;
    g_initInstanceCalls = 0;
    const struct ORXNtpTime now = at(1);
    char small[] = "key-1";
    char large[] = "a longer key in the second encapsulation";
    // One buffer for each encapsulation, in order, so the array needs as many elements as
    // encapsulationCount says. The two lengths differ, so that a mix-up between them would show.
    struct VRAKBuffer buffers[2];
    buffers[0].pointer = small;
    buffers[0].length = (uint32_t)strlen(small);
    buffers[1].pointer = large;
    buffers[1].length = (uint32_t)strlen(large);
    struct MIGRtpsKeyHash hash = key(1);
    struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &hash, nullptr, buffers, &now, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(inst->keyData, &inst->inlineKeyData) << "two encapsulations use an array";
    EXPECT_EQ(inst->keyData[1].length, buffers[1].length);
    EXPECT_EQ(memcmp(inst->keyData[1].pointer, large, strlen(large)), 0);
    // The deadline is measured from the time of creation when there has been no write yet.
    EXPECT_EQ(inst->lastDeadlineTime.sec, 1);
    EXPECT_EQ(g_initInstanceCalls, 1) << "the owner prepares an instance made without a sample too";

    hash = key(2);
    ASSERT_EQ(
        WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &hash, "from-sample", nullptr, &now, nullptr),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(memcmp(inst->keyData[0].pointer, "from-sample", 11), 0);

    // An unusual value, so that the code coming back can be traced to the owner and not to the
    // plugin itself.
    g_initInstanceResult = 7;
    const int32_t finalized = owner_.finalizedInstances;
    const int32_t records = inUse(history_->keyedEntryPool);
    hash = key(3);
    // The owner has already copied its key when it refuses, so what must be undone is a partly
    // filled record. It returns to the pool without being finalized, as the owner never accepted
    // it.
    EXPECT_EQ(WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &hash, "x", nullptr, &now, nullptr), 7)
        << "the owner's code";
    // The variable still pointed at instance 2 from the call before. It has to be cleared, so that
    // a caller who overlooks the code does not go on with the wrong instance.
    EXPECT_EQ(inst, nullptr);
    EXPECT_FALSE(present(3));
    EXPECT_EQ(inUse(history_->keyedEntryPool), records);
    EXPECT_EQ(owner_.finalizedInstances, finalized) << "a half-made instance is not finalized";
    EXPECT_EQ(history_->instanceCount, 2);
}

/* With instance-state data kept, a state change records each session's
 * changing sample, and removing an instance makes every session's answers
 * from before it full ones. */
TEST_F(MemoryInstancesTest, StateChangesAreRecordedPerSessionAndARemovalMarksEverySession)
{
    holder_.property.instanceStateDataEnabled = 1;
    create(2);
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(history_->instanceUpdateDataPool, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *w = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(w, nullptr);
    /* The fixture records no samples; record the write's explicitly. */
    struct ZEPH_WriterHistory_Sample *samples[2] = {nullptr, nullptr};
    int i = 0;
    // The entry has one link for each session, so the loop fills exactly the two elements of the
    // array.
    for (const struct WriterHistoryMemorySessionSampleInfo *l = WriterHistoryMemoryEntry_firstSessionSampleInfo(w);
         l != nullptr; l = WriterHistoryMemoryEntry_nextSessionSampleInfo(w, l)) {
        samples[i++] = l->sessionSample;
    }
    // Adds the instance to the list it is already in, which succeeds. This is how the samples of
    // the change are passed on, one for each session.
    ASSERT_EQ(WriterHistoryMemoryPlugin_addInstanceToInstanceList(history_, &history_->aliveInstances, a, nullptr, 0,
                                                                  samples, 2, nullptr, nullptr),
              1);
    ASSERT_NE(a->updateData, nullptr);
    for (int32_t s = 0; s < 2; ++s) {
        // The update data has one element for each session, holding the SN that the change has in
        // that session.
        EXPECT_EQ(VRAKSequenceNumber_compareValues(&a->updateData[s].sn, &samples[s]->sn), 0) << "session " << s;
    }
    EXPECT_EQ(history_->statistics->aliveInstanceCount, 1) << "moving within one list counts it once";
    EXPECT_EQ(history_->statistics->aliveInstanceCountPeak, 1);

    ack(w);
    struct MIGRtpsKeyHash hash = key(1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &hash, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    for (int32_t s = 0; s < 2; ++s) {
        // The instance and its update data are gone, so the trace of the removal lies in the
        // sessions. The mark must equal the session's current counter, which puts every earlier
        // point in the session before it.
        EXPECT_EQ(VRAKSequenceNumber_compareValues(&session(s)->oldestTransitionSn, session(s)->snCounter), 0)
            << "session " << s;
    }
    expectBackAtStart();
}

} // namespace

namespace {

/* An entry's list of links: taking out the first, a middle or the last of
 * three keeps the order and both ends of the others, and the link taken out
 * reads as free, with no successor, as a zero-filled one does (the entry's
 * own first records are told free that way). */
struct LinkRemovalCase {
    // Becomes the last part of the generated test's name, so it has to be unique and made of
    // letters, digits or underscores.
    const char *name;
    // Index into the three links, from 0 to 2.
    int removed;
};

// Adds nothing of its own; it ties the parameter type to the tests below.
class MemoryLinkListTest : public ::testing::TestWithParam<LinkRemovalCase> {};

TEST_P(MemoryLinkListTest, RemovingALinkKeepsTheOthersInOrderAndLeavesItFree)
{
    struct WriterHistoryMemoryLink links[3];
    // The links start zero-filled because that is what free means for them. The list is filled
    // with 0xA5 instead, so that init has to set all that it relies on.
    memset(links, 0, sizeof(links));
    struct WriterHistoryMemoryLinkList list;
    memset(&list, 0xA5, sizeof(list));
    WriterHistoryMemoryLinkList_init(&list);
    for (struct WriterHistoryMemoryLink &l : links) {
        // The same link is checked on both sides of its insertion. The last one added matters
        // most, as it has no successor and must still not read as free.
        EXPECT_TRUE(WriterHistoryMemoryLink_isFree(&l));
        WriterHistoryMemoryLinkList_addToBack(&list, &l);
        EXPECT_FALSE(WriterHistoryMemoryLink_isFree(&l));
    }
    const int removed = GetParam().removed;
    WriterHistoryMemoryLinkList_remove(&list, &links[removed]);
    EXPECT_TRUE(WriterHistoryMemoryLink_isFree(&links[removed]));
    // A successor left behind would lead a walk from the free link back into the list.
    EXPECT_EQ(WriterHistoryMemoryLink_next(&links[removed]), nullptr);

    std::vector<struct WriterHistoryMemoryLink *> expected;
    // Works out the remaining order from the index: removing 1, for example, leaves links 0 and 2.
    for (int i = 0; i < 3; ++i) {
        if (i != removed) expected.push_back(&links[i]);
    }
    std::vector<struct WriterHistoryMemoryLink *> forward;
    for (struct WriterHistoryMemoryLink *l = WriterHistoryMemoryLinkList_first(&list); l != nullptr;
         l = WriterHistoryMemoryLink_next(l)) {
        forward.push_back(l);
    }
    EXPECT_EQ(forward, expected);
    // Walks from the back through previous, which takes the list as well as the link. Each link is
    // put in front of the ones found before, so the result can be compared with the same expected
    // order.
    std::vector<struct WriterHistoryMemoryLink *> backward;
    for (struct WriterHistoryMemoryLink *l = WriterHistoryMemoryLinkList_last(&list); l != nullptr;
         l = WriterHistoryMemoryLinkList_previous(&list, l)) {
        backward.insert(backward.begin(), l);
    }
    EXPECT_EQ(backward, expected);

    /* Emptied, the list has no ends; a link taken out may join again. */
    for (struct WriterHistoryMemoryLink *l : expected) WriterHistoryMemoryLinkList_remove(&list, l);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&list), nullptr);
    EXPECT_EQ(WriterHistoryMemoryLinkList_last(&list), nullptr);
    // Joins a list that has been emptied, so the link must become both its first and its last and
    // get no successor from its earlier place.
    WriterHistoryMemoryLinkList_addToBack(&list, &links[removed]);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&list), &links[removed]);
    EXPECT_EQ(WriterHistoryMemoryLinkList_last(&list), &links[removed]);
    EXPECT_EQ(WriterHistoryMemoryLink_next(&links[removed]), nullptr);
}

// Runs the test once for each position and names the runs after the cases instead of by number.
INSTANTIATE_TEST_SUITE_P(Positions, MemoryLinkListTest,
                         ::testing::Values(LinkRemovalCase{"First", 0}, LinkRemovalCase{"Middle", 1},
                                           LinkRemovalCase{"Last", 2}),
                         [](const ::testing::TestParamInfo<LinkRemovalCase> &caseInfo) { return caseInfo.param.name; });

} // namespace
