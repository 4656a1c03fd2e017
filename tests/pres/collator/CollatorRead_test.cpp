// Walking the instances in turn: every instance holding samples once, in
// list order across buckets, then the nil handle.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorRead.h"
#include "CollatorReadSupport.h"
#include "CollatorTestSupport.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

using collatortest::CollatorFixture;

// Adds a walk over the collator's instance handles to the plain collator fixture; it holds no
// state of its own, so each test sets up its collator itself.
class CollatorNextInstanceTest : public CollatorFixture {
protected:
    // Starts from the nil handle and feeds each returned handle into the next call until the
    // collator answers with the nil handle again. The result is the first key-hash byte of each
    // instance in the order met, which is enough to tell the instances of these tests apart. The
    // nil answer itself is checked too: it must carry length 16 and sixteen zero bytes, not just
    // the kind.
    std::vector<uint8_t> walk()
    {
        std::vector<uint8_t> seen;
        PRESInstanceHandle h;
        setHandle(&h, 0, PRES_INSTANCE_HANDLE_KIND_NONE);
        // The bound of 64 steps is far above the instances committed here, so a walk that runs in
        // a circle ends with a wrong list instead of hanging the test.
        for (int guard = 0; guard < 64; ++guard) {
            PRESInstanceHandle next;
            PRESCstReaderCollator_getNextInstanceHandle(c_, &next, &h);
            if (next.kind == PRES_INSTANCE_HANDLE_KIND_NONE) {
                EXPECT_EQ(next.length, 16);
                EXPECT_EQ(std::vector<uint8_t>(next.keyHash, next.keyHash + 16), std::vector<uint8_t>(16, 0));
                break;
            }
            // A found instance has to come back with its kind set, because the handle is used as
            // the starting point of the next call.
            EXPECT_EQ(next.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
            seen.push_back(next.keyHash[0]);
            h = next;
        }
        return seen;
    }
};

// The parameter is the number of hash buckets. One bucket makes the walk order predictable,
// several spread the instances out.
class CollatorNextInstanceBuckets : public CollatorNextInstanceTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CollatorNextInstanceBuckets, EveryInstanceWithSamplesComesOnceThenTheNilHandle)
{
    property_.childProperty.instanceHashBuckets = GetParam();
    // Two instances to begin with and growth of one at a time, so the four commits below go beyond
    // the initial size.
    property_.childProperty.instanceCount = {2, -1, 1};
    property_.childProperty.totalInstanceCount = {2, -1, 1};
    property_.childProperty.sampleCount = {4, -1, 1};
    ASSERT_NE(create(), nullptr);
    // The keys are committed out of order, so the ascending result expected for one bucket cannot
    // come from the order of the commits.
    for (uint8_t key : {5, 2, 9, 7}) ASSERT_NE(commit(key), nullptr);
    const std::vector<uint8_t> seen = walk();
    // With several buckets the order depends on where each key hashes, so only the content is
    // compared. A multiset keeps repeats: an instance returned twice would show up, which a plain
    // set would hide.
    EXPECT_EQ(std::multiset<uint8_t>(seen.begin(), seen.end()), (std::multiset<uint8_t>{2, 5, 7, 9}));
    // The order between instances is pinned down only when they all share one bucket.
    if (GetParam() != 1) return;
    EXPECT_EQ(seen, (std::vector<uint8_t>{2, 5, 7, 9})) << "one bucket: key-hash order";
    /* A handle no instance has starts at the next one of its bucket. */
    PRESInstanceHandle between;
    // Key 6 was not committed and lies between 5 and 7, so the search has to stop at the first
    // larger key, 7, without finding an exact match first.
    setHandle(&between, 6, PRES_INSTANCE_HANDLE_KIND_XCDR);
    PRESInstanceHandle next;
    PRESCstReaderCollator_getNextInstanceHandle(c_, &next, &between);
    EXPECT_EQ(next.keyHash[0], 7);
}

INSTANTIATE_TEST_SUITE_P(Buckets, CollatorNextInstanceBuckets, ::testing::Values(1, 3, 16));

TEST_F(CollatorNextInstanceTest, InstancesWithoutSamplesAreSkipped)
{
    ASSERT_NE(create(), nullptr);
    for (uint8_t key : {1, 2, 3}) ASSERT_NE(commit(key), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = find(2);
    ASSERT_NE(k, nullptr);
    /* Seen as if its samples were gone: an empty entry list. */
    VRAKInlineList saved = k->registered->entries;
    // Only the size is cleared, while the saved copy keeps the whole list header. Assigning the
    // copy back to the same object makes the instance visible again and gives the rest of the test
    // and the teardown the real list.
    k->registered->entries.size = 0;
    // Instance 2 is passed over without ending the walk: 3, which follows it, still comes.
    EXPECT_EQ(walk(), (std::vector<uint8_t>{1, 3}));
    k->registered->entries = saved;
    EXPECT_EQ(walk(), (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace

// ---- Read and take ------------------------------------------------------------------------

#include <string>

#include "osapi/memory/Heap_impl.h"
#include "pres/readerQueue/IndexManager.h"
#include "CollatorReadSupport.h"

namespace {

using collatortest::EntrySpec;
using collatortest::Loan;
using collatortest::ReadFixture;
using collatortest::selection;

class CollatorReadTest : public ReadFixture {};

TEST_F(CollatorReadTest, MaximumOfZeroLoansNothingAndTakesNoArray)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 2), nullptr);
    // The number of arrays in use before the read is the baseline; a loan that returns no arrays
    // must leave it unchanged.
    const int32_t arrays = inUse(c_->ptrArrayPool);
    Loan l = read(selection(0));
    // Asking for nothing counts as success. Both array pointers stay null, so the caller has
    // nothing to give back and this loan is not released.
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.returnCode, PRES_RETURN_OK);
    EXPECT_EQ(l.data, nullptr);
    EXPECT_EQ(l.infos, nullptr);
    EXPECT_EQ(inUse(c_->ptrArrayPool), arrays);
    /* An empty collator takes none either. */
    Loan all = take();
    // The take removed both samples, and once its loan is back the collator is empty for the next
    // read.
    release(all);
    Loan empty = read();
    EXPECT_EQ(empty.ok, 1);
    EXPECT_EQ(empty.infos, nullptr);
    EXPECT_EQ(inUse(c_->ptrArrayPool), arrays);
}

// The number of samples loaned is the smallest of what the caller asks for, the collator's own
// limit per read and what is there.
TEST_F(CollatorReadTest, ACallLoansNoMoreThanItsLimits)
{
    property_.childProperty.maxSamplesPerRead = 16;
    ASSERT_NE(createWithWriter(), nullptr);
    for (uint8_t key = 1; key <= 10; ++key) ASSERT_NE(put(key, 4), nullptr);
    // Ten entries of four samples give 40, so the limit of 16 cuts the calls short and not a lack
    // of samples.
    ASSERT_EQ(c_->entryListSampleCount, 40);
    struct Case {
        int32_t maxSamples;
        int32_t loaned;
    };
    // A maximum of -1 sets no limit of the caller's own, so the collator's 16 applies; 3 is below
    // it and is used as it stands; 100 is cut to 16; and 16 is the boundary itself.
    for (const Case &k : {Case{-1, 16}, Case{3, 3}, Case{100, 16}, Case{16, 16}}) {
        SCOPED_TRACE(k.maxSamples);
        Loan l = read(selection(k.maxSamples));
        EXPECT_EQ(l.ok, 1);
        EXPECT_EQ(l.dataCount, k.loaned);
        EXPECT_EQ(l.infoCount, k.loaned);
        // The count goes by samples, not by calls, and equals the case's number only because the
        // loan before it was returned at the end of its round.
        EXPECT_EQ(c_->outstandingLoanCount, k.loaned);
        release(l);
    }
    expectNoLoans();
}

TEST_F(CollatorReadTest, SecondReadSeesReadSamplesAndMovesNoConditionCount)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 2), nullptr);
    ASSERT_NE(put(2), nullptr);
    Loan first = read();
    ASSERT_EQ(first.infoCount, 3);
    // An info carries the state the sample had before this read, so the first read reports
    // NOT_READ although the read itself turns the samples READ.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(first.info(i).sampleState, PRES_SAMPLE_STATE_NOT_READ);
    release(first);
    expectStateCounts();
    const uint32_t mask = c_->readConditionStateMask;
    int32_t counts[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT];
    // The counts are copied after the first loan is back, so a difference later on can only come
    // from the second read.
    memcpy(counts, c_->conditionStateCount, sizeof(counts));
    Loan second = read();
    ASSERT_EQ(second.infoCount, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(second.info(i).sampleState, PRES_SAMPLE_STATE_READ);
    // The samples were READ already, so the second read changes no state: the mask it hands out
    // and the count of each condition state stay as they were.
    EXPECT_EQ(second.mask, mask);
    EXPECT_EQ(memcmp(counts, c_->conditionStateCount, sizeof(counts)), 0);
    release(second);
    // No unread sample is left at this point. A read that matches nothing is still a success, with
    // a count of zero and no array for the caller to return.
    Loan unread = read(selection(-1, PRES_SAMPLE_STATE_NOT_READ));
    EXPECT_EQ(unread.ok, 1);
    EXPECT_EQ(unread.infoCount, 0);
    EXPECT_EQ(unread.infos, nullptr) << "arrays taken by a call that loans nothing go back";
    expectNoLoans();
    expectStateCounts();
}

/* The walk order: instance by instance unless ordered access asks for the
 * commit order (or the commit-order property is set). */
TEST_F(CollatorReadTest, InstanceOrderAndCommitOrder)
{
    struct Case {
        const char *name;
        int32_t accessOrdered;
        int32_t accessScope;
        int32_t readInCommitOrder;
        std::vector<uint8_t> keys;
    };
    const Case cases[] = {
        {"instance", 0, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC, 0, {2, 2, 1, 1, 3}},
        {"ordered instance scope", 1, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE, 0, {2, 2, 1, 1, 3}},
        {"ordered topic scope", 1, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC, 0, {2, 1, 2, 3, 1}},
        {"commit-order property", 0, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE, 1, {2, 1, 2, 3, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        property_.childProperty.accessOrdered = k.accessOrdered;
        property_.childProperty.accessScope = k.accessScope;
        property_.childProperty.readInCommitOrder = k.readInCommitOrder;
        ASSERT_NE(createWithWriter(), nullptr);
        // Instance 2 is committed first and instance 3 before the second sample of 1. Walking by
        // instance gives 2 2 1 1 3, so instances come in the order of their first sample and not
        // by key; the commit order gives the list as it is written here.
        for (uint8_t key : {2, 1, 2, 3, 1}) ASSERT_NE(put(key), nullptr);
        // The read goes first because it leaves the samples in place; the take then has to hand
        // out the same order and empties the collator.
        for (bool takeIt : {false, true}) {
            Loan l = readOrTake(takeIt, selection());
            EXPECT_EQ(keys(l), k.keys);
            release(l);
        }
        EXPECT_EQ(c_->entryListSampleCount, 0);
        expectNoLoans();
        expectConsistent();
        // The writer's queue goes back by hand and is dropped from the fixture's list before the
        // collator is destroyed, so the list keeps no pointer to it when the next case builds a
        // new collator.
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, writer_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
        // The next case starts with a new writer queue, so its sequence numbers begin at 1 again.
        nextSn_ = 1;
    }
}

/* Masks over one world: instance 1 read once (NOT_NEW, READ), instance 2
 * untouched, instance 3 disposed; each case on a fresh collator, since a
 * read changes the states it selects by. */
TEST_F(CollatorReadTest, StateMasksSelectBySampleViewAndInstanceState)
{
    struct Case {
        // These are bit masks, so -1 has all bits set and leaves that state out of the choice.
        int32_t sample, view, instance;
        std::vector<uint8_t> keys;
    };
    const Case cases[] = {
        {-1, -1, -1, {1, 1, 2, 3, 3}},
        {PRES_SAMPLE_STATE_READ, -1, -1, {1, 1}},
        {PRES_SAMPLE_STATE_NOT_READ, -1, -1, {2, 3, 3}},
        {-1, PRES_VIEW_STATE_NEW, -1, {2, 3, 3}},
        {-1, PRES_VIEW_STATE_NOT_NEW, -1, {1, 1}},
        {-1, -1, PRES_INSTANCE_STATE_ALIVE, {1, 1, 2}},
        {-1, -1, PRES_INSTANCE_STATE_DISPOSED, {3, 3}},
        {-1, -1, PRES_INSTANCE_STATE_NO_WRITERS | PRES_INSTANCE_STATE_DISPOSED, {3, 3}},
        {-1, -1, PRES_INSTANCE_STATE_NO_WRITERS, {}},
        {PRES_SAMPLE_STATE_NOT_READ, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE, {2}},
        {PRES_SAMPLE_STATE_READ, PRES_VIEW_STATE_NEW, -1, {}},
    };
    // Each case runs twice, the half of the round choosing the case and its parity the call:
    // rounds 4 and 5 are both case 2, first as a read and then as a take. The eleven cases make 22
    // rounds.
    for (int32_t round = 0; round < 2 * (int32_t)(sizeof(cases) / sizeof(cases[0])); ++round) {
        const Case &k = cases[round / 2];
        const bool takeIt = (round % 2) != 0;
        SCOPED_TRACE(testing::Message() << (takeIt ? "take " : "read ") << k.sample << "/" << k.view << "/"
                                        << k.instance);
        ASSERT_NE(createWithWriter(), nullptr);
        ASSERT_NE(put(1, 2), nullptr);
        ASSERT_NE(put(2), nullptr);
        ASSERT_NE(put(3), nullptr);
        // The last argument makes this sample a dispose. The instance state belongs to the
        // instance, so the earlier write of instance 3 is selected as DISPOSED as well, which is
        // why the cases expect key 3 twice.
        ASSERT_NE(put(3, 1, 2), nullptr);
        PRESInstanceHandle one;
        setHandle(&one, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
        // Restricting the read to instance 1 leaves 2 and 3 unread and NEW, so sample state and
        // view state each split the samples in a known way.
        Loan first = readOrTake(false, selection(), &one);
        ASSERT_EQ(first.infoCount, 2);
        release(first);
        // The two states are asserted before the case runs, so a wrong starting world is not taken
        // for a wrong selection.
        ASSERT_EQ(find(1)->registered->viewState, PRES_VIEW_STATE_NOT_NEW);
        ASSERT_EQ(find(3)->registered->instanceState, PRES_INSTANCE_STATE_DISPOSED);
        Loan l = readOrTake(takeIt, selection(-1, k.sample, k.view, k.instance));
        // A sample has to pass all three masks. READ together with NEW finds nothing, since the
        // only READ samples are in instance 1, and that instance is NOT_NEW.
        EXPECT_EQ(keys(l), k.keys);
        release(l);
        expectStateCounts();
        expectNoLoans();
        expectConsistent();
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, writer_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
        nextSn_ = 1;
    }
}

/* Ranks over a table of events of one instance (W write, D dispose), the
 * samples read at once and checked against their definitions: sample rank
 * counts the samples of the instance after it in this read, generation rank
 * the generations between it and the read's last sample, absolute
 * generation rank those between it and now. A dispose's invalid sample
 * leaves when data comes back, so only the writes remain. */
TEST_F(CollatorReadTest, RanksFollowTheGenerationsOfTheInstance)
{
    struct Case {
        const char *events;
        std::vector<int32_t> sampleRanks;
        std::vector<int32_t> generationRanks;
        std::vector<int32_t> absoluteRanks;
        // A limit of -1 reads everything. A smaller one ends the read in an earlier generation,
        // and only then do the generation rank and the absolute rank differ.
        int32_t maxSamples;
        int32_t viewAfter;
    };
    // In WWDWDW the writes have generations 0, 0, 1 and 2. Reading all of them ends at 2, so both
    // ranks are 2 2 1 0. With a limit of 3 the read ends at generation 1: the generation ranks
    // become 1 1 0, while the absolute ones are still measured to 2 and give 2 2 1.
    const Case cases[] = {
        {"WWW", {2, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1, PRES_VIEW_STATE_NOT_NEW},
        {"WWD", {2, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1, PRES_VIEW_STATE_NOT_NEW},
        {"WDW", {1, 0}, {1, 0}, {1, 0}, -1, PRES_VIEW_STATE_NOT_NEW},
        {"WWDWDW", {3, 2, 1, 0}, {2, 2, 1, 0}, {2, 2, 1, 0}, -1, PRES_VIEW_STATE_NOT_NEW},
        /* Only samples from before the last dispose: the instance stays NEW. */
        {"WDW", {0}, {0}, {1}, 1, PRES_VIEW_STATE_NEW},
        {"WWDWDW", {2, 1, 0}, {1, 1, 0}, {2, 2, 1}, 3, PRES_VIEW_STATE_NEW},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.events << " max " << k.maxSamples);
        ASSERT_NE(createWithWriter(), nullptr);
        for (const char *ev = k.events; *ev != '\0'; ++ev) {
            // Each letter becomes an entry of its own on the one instance 7, with the status 2
            // marking a dispose.
            ASSERT_NE(put(7, 1, *ev == 'W' ? 0 : 2), nullptr) << *ev;
        }
        Loan l = read(selection(k.maxSamples));
        std::vector<int32_t> sample, generation, absolute;
        for (int32_t i = 0; i < l.infoCount; ++i) {
            sample.push_back(l.info(i).sampleRank);
            generation.push_back(l.info(i).generationRank);
            absolute.push_back(l.info(i).absoluteGenerationRank);
        }
        EXPECT_EQ(sample, k.sampleRanks);
        EXPECT_EQ(generation, k.generationRanks);
        EXPECT_EQ(absolute, k.absoluteRanks);
        // The view state is checked while the loan is still out, so the read has to set it, not
        // the return of the loan.
        EXPECT_EQ(find(7)->registered->viewState, k.viewAfter);
        release(l);
        expectStateCounts();
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, writer_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
        nextSn_ = 1;
    }
}

TEST_F(CollatorReadTest, InfoDescribesTheSampleAndItsEntry)
{
    ASSERT_NE(createWithWriter(), nullptr);
    PRESCstReaderCollatorEntry *e = put(4, 2);
    ASSERT_NE(e, nullptr);
    // The fields are written straight into the committed entry and its samples, so the infos below
    // can only get these values by reading them from there. A fraction of 0x80000000 is half a
    // second, which shows up later as 500000000 ns plus the rounding.
    e->receptionTimestamp = ORXNtpTime{55, 0x80000000u};
    e->encapsulationId = 7;
    // The address of the list node is taken as the address of the sample, which needs the node to
    // be the sample's first member.
    auto *second = reinterpret_cast<PRESCstReaderCollatorSample *>(
        VRAKInlineListNode_getNext(VRAKInlineList_getFirst(&e->samples)));
    second->vendorStatusFlags = 0x30;
    // The two parameter values are the high and the low word of one 64-bit epoch: 1 and 2 must
    // come out as (1 << 32) | 2.
    second->vendorParameterValues[0] = 1;
    second->vendorParameterValues[1] = 2;
    // Without a source timestamp the info carries the invalid time, -1 seconds and all ones in the
    // nanoseconds, and not the sample's stored value.
    second->hasSourceTimestamp = 0;
    /* GUIDs equal to the writer's and others: each in network order. */
    auto *first = reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples));
    // A GUID equal to the writer's must come out with the same bytes as the publication handle,
    // and a different one must be converted by itself. Setting up both kinds on one entry covers
    // both cases.
    e->virtualWriterGuid = e->writerGuid;
    e->orderingVirtualGuid = MIGRtpsGuid{0x11, 0x22, 0x33, 0x44};
    first->sourceGuid = e->writerGuid;
    second->sourceGuid = MIGRtpsGuid{0x55, 0x66, 0x77, 0x88};
    Loan l = read();
    ASSERT_EQ(l.infoCount, 2);
    const PRESSampleInfo &a = l.info(0);
    const PRESSampleInfo &b = l.info(1);
    EXPECT_EQ(memcmp(a.publicationVirtualGuid, a.publicationHandle.keyHash, 16), 0);
    EXPECT_EQ(memcmp(a.sourceGuid, a.publicationHandle.keyHash, 16), 0);
    // Each 32-bit word is written with its highest byte first, so 0x11 becomes 00 00 00 11 on any
    // host.
    const uint8_t ordering[16] = {0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0x44};
    const uint8_t foreign[16] = {0, 0, 0, 0x55, 0, 0, 0, 0x66, 0, 0, 0, 0x77, 0, 0, 0, 0x88};
    EXPECT_EQ(memcmp(a.originalPublicationVirtualGuid, ordering, 16), 0);
    EXPECT_EQ(memcmp(b.sourceGuid, foreign, 16), 0);
    // The loan points at the sample's own user data: the read hands out an address and copies
    // nothing.
    EXPECT_EQ(l.data[0],
              reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples))->userData);
    EXPECT_EQ(a.viewState, PRES_VIEW_STATE_NEW);
    EXPECT_EQ(a.instanceState, PRES_INSTANCE_STATE_ALIVE);
    EXPECT_EQ(memcmp(a.instanceHandle.keyHash, e->instanceHandle.keyHash, 16), 0);
    EXPECT_EQ(a.instanceHandle.length, 16u);
    EXPECT_EQ(a.instanceHandle.valid, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(a.publicationHandle.valid, 1);
    EXPECT_EQ(a.publicationHandle.keyHash[3], 1) << "host word 1 in network order";
    EXPECT_EQ(a.publicationHandle.keyHash[15], 0x02);
    EXPECT_EQ(a.sourceTimestamp.sec, (int64_t)1001);
    EXPECT_EQ(a.sourceTimestamp.nanosec, 0u);
    EXPECT_EQ(b.sourceTimestamp.sec, -1);
    EXPECT_EQ(b.sourceTimestamp.nanosec, 0xFFFFFFFFu);
    EXPECT_EQ(a.receptionTimestamp.sec, 55);
    EXPECT_EQ(a.receptionTimestamp.nanosec, 500000001u) << "fractions other than 0 and 1 s round up";
    // The first sample carries the number 1 of a fresh writer, and the second sample of the same
    // entry counts on to 2, as checked on the other info below.
    EXPECT_EQ(a.publicationSn.low, 1u);
    EXPECT_EQ(a.receptionSn.low, e->receptionSn.low);
    EXPECT_EQ(b.publicationVirtualSn.low, 2u);
    EXPECT_EQ(b.flag, 0x30);
    EXPECT_EQ(b.epoch, (int64_t)((1ull << 32) | 2u));
    EXPECT_EQ(a.validData, 1);
    EXPECT_EQ(a.encapsulationId, 7);
    EXPECT_EQ(a.coherentSetInfo, nullptr);
    // The read leaves the sample hash uncomputed, so its bytes mean nothing until the flag is set.
    EXPECT_EQ(a.sampleHash.flags & ORX_OSAPI_HASH_FLAG_COMPUTED, 0);
    release(l);
}

/* An info record comes back from the pool as its last loan left it: every
 * field of the next loan is set afresh. */
TEST_F(CollatorReadTest, InfoOfAReusedRecordKeepsNothingOfItsLastLoan)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(4, 1), nullptr);
    Loan first = read();
    ASSERT_EQ(first.infoCount, 1);
    // This is a copy by value, because the record behind the reference is overwritten below and
    // then used again.
    const PRESSampleInfo fresh = first.info(0);
    // The address is kept to prove that the second read really got the same record; with another
    // one the comparisons below would show nothing.
    void *record = first.infos[0];
    auto &stale = static_cast<PRESLoanedSampleInfo *>(record)->info;
    // Filling the record with a pattern makes a field the next read fails to set stand out, even
    // one whose proper value is zero.
    memset(&stale, 0xA5, sizeof(stale));
    stale.coherentSetInfo = nullptr; /* the finish gives a record's coherent-set info back */
    release(first);
    Loan second = read();
    ASSERT_EQ(second.infoCount, 1);
    const PRESSampleInfo &again = second.info(0);
    EXPECT_EQ(second.infos[0], record) << "the pool handed out another record: nothing reused";
    // Only the sample state and the view state may differ from the first info, because the first
    // read itself moved them to READ and NOT_NEW. The remaining fields are compared with the copy
    // or with their fixed value.
    EXPECT_EQ(again.sampleState, PRES_SAMPLE_STATE_READ);
    EXPECT_EQ(again.viewState, PRES_VIEW_STATE_NOT_NEW);
    EXPECT_EQ(again.instanceState, fresh.instanceState);
    EXPECT_EQ(again.sampleRank, 0);
    EXPECT_EQ(again.generationRank, 0);
    EXPECT_EQ(again.absoluteGenerationRank, 0);
    EXPECT_EQ(again.validData, fresh.validData);
    EXPECT_EQ(again.coherentSetInfo, nullptr);
    const ORXOsapiHash noHash = {};
    EXPECT_EQ(memcmp(&again.sampleHash, &noHash, sizeof(noHash)), 0);
    EXPECT_EQ(memcmp(&again.instanceHandle, &fresh.instanceHandle, sizeof(fresh.instanceHandle)), 0);
    EXPECT_EQ(memcmp(&again.publicationHandle, &fresh.publicationHandle, sizeof(fresh.publicationHandle)), 0);
    EXPECT_EQ(memcmp(again.publicationVirtualGuid, fresh.publicationVirtualGuid, 16), 0);
    EXPECT_EQ(memcmp(again.originalPublicationVirtualGuid, fresh.originalPublicationVirtualGuid, 16), 0);
    EXPECT_EQ(memcmp(again.relatedOriginalPublicationVirtualGuid, fresh.relatedOriginalPublicationVirtualGuid, 16), 0);
    EXPECT_EQ(memcmp(again.sourceGuid, fresh.sourceGuid, 16), 0);
    EXPECT_EQ(memcmp(again.relatedSourceGuid, fresh.relatedSourceGuid, 16), 0);
    EXPECT_EQ(memcmp(again.relatedSubscriptionGuid, fresh.relatedSubscriptionGuid, 16), 0);
    EXPECT_EQ(memcmp(again.topicQueryGuid, fresh.topicQueryGuid, 16), 0);
    EXPECT_EQ(again.sourceTimestamp.sec, fresh.sourceTimestamp.sec);
    EXPECT_EQ(again.receptionTimestamp.nanosec, fresh.receptionTimestamp.nanosec);
    EXPECT_EQ(again.publicationSn.low, fresh.publicationSn.low);
    EXPECT_EQ(again.relatedOriginalPublicationVirtualSn.high, fresh.relatedOriginalPublicationVirtualSn.high);
    EXPECT_EQ(again.flag, fresh.flag);
    EXPECT_EQ(again.sampleSignature, fresh.sampleSignature);
    EXPECT_EQ(again.encapsulationId, fresh.encapsulationId);
    EXPECT_EQ(again.epoch, fresh.epoch);
    release(second);
}

TEST_F(CollatorReadTest, TakeRemovesTheEntryAndReadMovesTheFirstUnreadEntry)
{
    ASSERT_NE(createWithWriter(), nullptr);
    PRESCstReaderCollatorEntry *a = put(1, 2);
    PRESCstReaderCollatorEntry *b = put(2);
    ASSERT_NE(b, nullptr);
    // The pointer marks the oldest entry that still holds an unread sample; it works on whole
    // entries, not on samples.
    ASSERT_EQ(c_->firstUnreadEntry, a);
    Loan one = read(selection(1));
    EXPECT_EQ(c_->firstUnreadEntry, a) << "a still holds an unread sample";
    // The NOT_READ mask passes the sample the first loan holds and takes the second sample of the
    // same entry. That was its last unread one, so the pointer moves on to the next entry, and the
    // instance is left without an unread entry.
    Loan two = read(selection(1, PRES_SAMPLE_STATE_NOT_READ));
    EXPECT_EQ(c_->firstUnreadEntry, b);
    EXPECT_EQ(find(1)->registered->firstUnreadEntry, nullptr);
    // With both earlier loans back, the take below holds the only loan on this entry, so its
    // release is what frees it.
    release(one);
    release(two);
    // A take of two samples covers exactly the first entry and leaves the other one in place.
    Loan taken = take(selection(2));
    ASSERT_EQ(taken.infoCount, 2);
    EXPECT_EQ(a->unlinked, 1) << "an entry a take emptied leaves its instance and the polled list";
    EXPECT_EQ(c_->firstEntry, b);
    EXPECT_EQ(c_->entryListSampleCount, 1);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 1);
    // The entry has left the lists but is still counted in its pool, since the loan points into
    // its samples. Only the release may give it back.
    const int32_t entries = inUse(c_->entryPool);
    release(taken);
    EXPECT_EQ(inUse(c_->entryPool), entries - 1) << "finish gives the emptied entry back";
    expectNoLoans();
    expectStateCounts();
    expectConsistent();
}

TEST_F(CollatorReadTest, InfoQuotaEndsTheWalkWithWhatWasLoaned)
{
    ASSERT_NE(createWithWriter(), nullptr);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NE(put(1), nullptr);
    const int32_t saved = c_->maxInfos;
    // The quota is lowered below the four committed samples, so the read runs out in the middle of
    // its walk.
    c_->maxInfos = 2;
    Loan l = read();
    EXPECT_EQ(l.ok, 1);
    // Running out is reported in the return code while the call still succeeds. The two samples
    // loaned so far are valid and have to be released like any others.
    EXPECT_EQ(l.returnCode, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(l.infoCount, 2);
    EXPECT_EQ(c_->maxInfos, 0);
    Loan none = read();
    // With the quota at 0 the next read gets no samples, but the state is still reported as a
    // shortage and not as an empty collator.
    EXPECT_EQ(none.returnCode, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(none.infoCount, 0);
    release(none);
    release(l);
    EXPECT_EQ(c_->maxInfos, 2) << "finish gives the quota back";
    // The original limit goes back in only after both loans are released, so what they return is
    // not added to it.
    c_->maxInfos = saved;
    expectNoLoans();
    expectStateCounts();
}

/* An unlimited info quota stays unlimited through finish: every read
 * after the first still hands out everything, samples with data and a
 * dispose without (which draws on the instance reserve) alike. */
TEST_F(CollatorReadTest, UnlimitedInfoQuotaReadsEverythingAgainAfterAFinish)
{
    // A maximum of -1 means no limit, and the collator takes it over into both its quota and its
    // reserve.
    property_.childProperty.infoCount.maximal = -1;
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_EQ(c_->maxInfos, -1);
    ASSERT_EQ(c_->maxInfosInstanceReserve, -1);
    for (int32_t i = 0; i < 3; ++i) ASSERT_NE(put(1), nullptr);
    ASSERT_NE(put(2, 1, 2), nullptr);
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Loan l = read();
        EXPECT_EQ(l.ok, 1);
        EXPECT_EQ(l.returnCode, PRES_RETURN_OK);
        // Three written samples plus the dispose of instance 2, which carries no data but still
        // needs an info.
        EXPECT_EQ(l.infoCount, 4);
        release(l);
        // The value -1 must be neither counted down nor added to. If a finish added its four
        // infos, the quota would turn into 3 and the next round would come up short.
        EXPECT_EQ(c_->maxInfos, -1);
        EXPECT_EQ(c_->maxInfosInstanceReserve, -1);
    }
    expectNoLoans();
    expectStateCounts();
}

/* What the collator's counts are, to compare before and after a refused
 * call. */
struct Snapshot {
    int32_t entryListSampleCount, outstandingLoanCount, countedSampleCount, heldSampleCount;
    uint32_t readConditionStateMask;
    // How many objects of the array pool and of the info pool are in use, so that one kept back by
    // a refused call shows up as well.
    int32_t arrays, infos;
    // The defaulted comparison takes in every member, so a count added to the struct later is
    // compared without further changes.
    bool operator==(const Snapshot &) const = default;
};

TEST_F(CollatorReadTest, UnknownInstanceIsReportedAndChangesNothing)
{
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1, 2), nullptr);
    // The counts are read anew at each call, so the same function serves for the state before and
    // after.
    auto snap = [&] {
        return Snapshot{c_->entryListSampleCount, c_->outstandingLoanCount,   c_->countedSampleCount,
                        c_->heldSampleCount,      c_->readConditionStateMask, inUse(c_->ptrArrayPool),
                        inUse(c_->infoPool)};
    };
    const Snapshot before = snap();
    PRESInstanceHandle unknown;
    setHandle(&unknown, 9, PRES_INSTANCE_HANDLE_KIND_XCDR);
    PRESPsReaderQueueReadSelection sel = selection();
    for (int32_t takeIt = 0; takeIt < 2; ++takeIt) {
        Loan l;
        // The function is called directly, without the fixture's helper, to look at the raw
        // outputs of a refused call. Both functions have the same signature, so one argument list
        // serves for the read and the take.
        l.ok = (takeIt ? PRESCstReaderCollator_takeInstance : PRESCstReaderCollator_readInstance)(
            c_, &l.returnCode, &l.instanceStatus, &l.data, &l.dataCount, &l.infos, &l.infoCount, &sel, &unknown,
            &l.mask, nullptr, worker_);
        EXPECT_EQ(l.ok, 0);
        // The reason has its own output, so a caller can tell a missing instance from other
        // failures. Since nothing was loaned, there is nothing to release.
        EXPECT_EQ(l.instanceStatus, PRES_RETURN_NO_INSTANCE);
        EXPECT_EQ(l.infos, nullptr);
        EXPECT_EQ(l.data, nullptr);
        EXPECT_EQ(snap(), before);
    }
    /* A known instance: the status stays at its entry value. */
    PRESInstanceHandle known;
    setHandle(&known, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
    Loan l = readOrTake(false, selection(), &known);
    EXPECT_EQ(l.ok, 1);
    // Success shows in the result of the call, not in this status: it is written when the instance
    // is missing, so ERROR here is only what the variable held beforehand.
    EXPECT_EQ(l.instanceStatus, PRES_RETURN_ERROR);
    EXPECT_EQ(l.infoCount, 2);
    release(l);
}

/* Reading instance after instance through the next-instance handle, as the
 * reader layer's read_next_instance does. */
TEST_F(CollatorReadTest, NextInstanceReadsVisitEveryInstanceOnce)
{
    ASSERT_NE(createWithWriter(), nullptr);
    // Instance 2 gets two samples, 5 gets three and 9 one, mixed in commit order, so both the
    // grouping and the counts can be checked.
    for (uint8_t key : {5, 2, 9, 2, 5, 5}) ASSERT_NE(put(key), nullptr);
    std::vector<uint8_t> seen;
    PRESInstanceHandle h;
    setHandle(&h, 0, PRES_INSTANCE_HANDLE_KIND_NONE);
    for (int guard = 0; guard < 8; ++guard) {
        PRESInstanceHandle next;
        PRESCstReaderCollator_getNextInstanceHandle(c_, &next, &h);
        if (next.kind == PRES_INSTANCE_HANDLE_KIND_NONE) break;
        // Each step takes, so the instance just visited is empty when its handle is used to look
        // for the next one. The walk must go on from there all the same.
        Loan l = readOrTake(true, selection(), &next);
        ASSERT_GT(l.infoCount, 0);
        for (uint8_t key : keys(l)) EXPECT_EQ(key, next.keyHash[0]);
        seen.push_back(next.keyHash[0]);
        // Each visit adds the key and then the number of samples, which makes the expected list
        // pairs: 2 with 2, 5 with 3 and 9 with 1.
        seen.push_back((uint8_t)l.infoCount);
        release(l);
        h = next;
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{2, 2, 5, 3, 9, 1}));
    EXPECT_EQ(c_->entryListSampleCount, 0);
    expectNoLoans();
    expectConsistent();
}

TEST_F(CollatorReadTest, MaxSamplesWithKeepLastAndKeepAll)
{
    struct Case {
        int32_t historyKind;
        int32_t depth;
        std::vector<int32_t> takes; /* loaned by successive takes of at most 4 */
    };
    // Six commits give each of the two instances three samples. Keep-last 1 leaves one per
    // instance, 2 in all; keep-last 2 leaves 4; keep-all leaves 6, which takes of at most 4 hand
    // out as 4 and then 2. The closing 0 proves that the collator is empty.
    const Case cases[] = {
        {PRES_CST_READER_COLLATOR_KEEP_LAST, 1, {2, 0}},
        {PRES_CST_READER_COLLATOR_KEEP_LAST, 2, {4, 0}},
        {PRES_CST_READER_COLLATOR_KEEP_ALL, 64, {4, 2, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.historyKind << " depth " << k.depth);
        property_.childProperty.historyKind = k.historyKind;
        property_.childProperty.historyDepth = k.depth;
        ASSERT_NE(createWithWriter(), nullptr);
        for (uint8_t key : {1, 2, 1, 2, 1, 2}) {
            EntrySpec s;
            s.key = key;
            s.firstSn = nextSn_++;
            PRESCstReaderCollatorEntry *e = entry(s);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(commitDirect(e, writer_), 1);
        }
        std::vector<int32_t> taken;
        for (size_t i = 0; i < k.takes.size(); ++i) {
            Loan l = take(selection(4));
            taken.push_back(l.infoCount);
            release(l);
        }
        EXPECT_EQ(taken, k.takes);
        expectNoLoans();
        expectConsistent();
        // Samples pushed out by the history depth must have been uncounted as well as the taken
        // ones, or the total would not return to zero.
        EXPECT_EQ(c_->countedSampleCount, 0);
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, writer_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
        nextSn_ = 1;
    }
}

TEST_F(CollatorReadTest, WarmReadTakeAndFinishAllocateNothing)
{
    ASSERT_NE(createWithWriter(), nullptr);
    for (uint8_t key = 1; key <= 4; ++key) ASSERT_NE(put(key, 2), nullptr);
    // Two loans are held at the same time in each round, so the pools have already served as many
    // loans at once as the measured part needs.
    for (int round = 0; round < 2; ++round) {
        Loan a = read();
        Loan b = read();
        release(a);
        release(b);
    }
    // From here until the disarm a heap allocation is made to fail, so the calls in between have
    // to live on what the pools already hold.
    zeph::osapi::detail::heapFailAllocation(1, true, true);
    Loan r = read(selection(-1, PRES_SAMPLE_STATE_READ));
    Loan t = take(selection(5));
    // The sum is formed now but checked only after the disarm, because a check may allocate memory
    // itself when it fails.
    const int32_t loaned = r.infoCount + t.infoCount;
    release(r);
    release(t);
    EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 0);
    // The read gets all eight samples, which the warm-up left READ, and the take gets its maximum
    // of five while those loans are still out.
    EXPECT_EQ(loaned, 13);
    expectNoLoans();
}

TEST_F(CollatorReadTest, SampleArraysComeFromThePoolAndGoBackWhole)
{
    property_.childProperty.outstandingReadCount = {1, 1, 1}; /* three arrays */
    ASSERT_NE(createWithWriter(), nullptr);
    ASSERT_NE(put(1), nullptr);
    void **infos = nullptr;
    void **data = nullptr;
    // One call needs two arrays, one for the infos and one for the data, so a pool of three serves
    // one call and leaves a single array over.
    ASSERT_EQ(PRESCstReaderCollator_getSampleArrays(c_, &infos, &data), 1);
    void **infos2 = nullptr;
    void **data2 = nullptr;
    EXPECT_EQ(PRESCstReaderCollator_getSampleArrays(c_, &infos2, &data2), 0) << "only one array left";
    EXPECT_EQ(infos2, nullptr);
    EXPECT_EQ(data2, nullptr);
    EXPECT_EQ(inUse(c_->ptrArrayPool), 2) << "the array taken before the failure went back";
    /* A read without arrays then fails before loaning anything. */
    void **one = nullptr;
    // A second failed attempt shows that the failure can be repeated: the left-over array is still
    // in the pool and not lost to the first one.
    ASSERT_EQ(PRESCstReaderCollator_getSampleArrays(c_, &one, &data2), 0);
    Loan l = read();
    EXPECT_EQ(l.ok, 0) << "one array left: the info array is missing";
    EXPECT_EQ(l.returnCode, PRES_RETURN_ERROR);
    EXPECT_EQ(l.data, nullptr);
    EXPECT_EQ(l.infos, nullptr);
    EXPECT_EQ(inUse(c_->ptrArrayPool), 2);
    // The read that failed for lack of arrays has left the sample in the collator, and the read
    // after the arrays come back gets it.
    EXPECT_EQ(c_->entryListSampleCount, 1);
    // Giving the arrays back also clears the caller's pointers, so they cannot be returned a
    // second time by mistake.
    PRESCstReaderCollator_returnSampleArrays(c_, &infos, &data);
    EXPECT_EQ(infos, nullptr);
    EXPECT_EQ(inUse(c_->ptrArrayPool), 0);
    Loan ok = read();
    EXPECT_EQ(ok.infoCount, 1);
    release(ok);
    expectNoLoans();
}

// Orders samples by the writer's host id alone. Samples of one host compare as equal, so a key
// with that host matches all of them, whatever the rest of the GUID holds.
int32_t byWriterHostOnly(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    if (a->writerGuid.hostId != b->writerGuid.hostId) return a->writerGuid.hostId < b->writerGuid.hostId ? -1 : 1;
    return 0;
}

/* An index condition reads the samples it matches, in index order, and the
 * index follows what the read and the take changed. */
TEST_F(CollatorReadTest, IndexConditionReadsItsMatchesAndTheIndexFollows)
{
    ASSERT_NE(createWithWriter(), nullptr);
    PRESReaderQueueIndexManagerProperty ip = {{4, -1, 4}, -1, 10, 32};
    c_->indexManager = PRESReaderQueueIndexManager_new(&ip); /* deleted with the collator */
    ASSERT_NE(c_->indexManager, nullptr);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(c_->indexManager, "writer", byWriterHostOnly, nullptr, 0, 1), 1);
    // The index was created on the manager directly, so the collator's own count has to be set by
    // hand; the same goes for the condition count below.
    c_->indexCount = 1;
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    // The comparison function looks at this field only, so the rest of the key can stay zero.
    key.writerGuid.hostId = 1;
    int owner = 0;
    // The condition is created before the first sample is committed, so its matching count has to
    // grow with the commits.
    PRESPsIndexCondition *unread = PRESReaderQueueIndexManager_createIndexCondition(
        c_->indexManager, &owner, "writer", &key, PRES_SAMPLE_STATE_NOT_READ, PRES_READER_QUEUE_INDEX_ANY_STATE,
        PRES_READER_QUEUE_INDEX_ANY_STATE);
    ASSERT_NE(unread, nullptr);
    c_->indexConditionCount = 1;
    PRESCstReaderCollatorRemoteWriterQueue *first = writer_;
    ASSERT_NE(put(1, 2), nullptr);
    // The helper commits through the current writer, so swapping the pointer for one call gives
    // the sample another host, which the key does not match.
    writer_ = queue(2);
    ASSERT_NE(put(2), nullptr);
    writer_ = first;
    ASSERT_NE(put(3), nullptr);
    // Two samples of key 1 and one of key 3 come from host 1; the sample of key 2 is left out.
    EXPECT_EQ(unread->matchingCount, 3);

    PRESPsReaderQueueReadSelection sel = selection(2);
    sel.indexCondition = unread;
    Loan r = read(sel);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(keys(r), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(unread->matchingCount, 1) << "the read samples are READ in the index";
    release(r);
    // The same selection now finds key 3 only. The samples of key 1 are still in the collator but
    // no longer NOT_READ, so the condition does not match them.
    Loan t = take(sel);
    EXPECT_EQ(keys(t), (std::vector<uint8_t>{3}));
    EXPECT_EQ(unread->matchingCount, 0);
    release(t);
    // Four samples were committed and one was taken; the read removed none.
    EXPECT_EQ(c_->entryListSampleCount, 3);
    expectNoLoans();
    expectStateCounts();
    expectConsistent();
}

// Stands in for the type's copy function and copies a fixed sixteen bytes, the size of the output
// buffers in the test below. A result of 1 reports success.
int32_t copySixteen(PRESTypePluginEndpointData, void *to, const void *from)
{
    memcpy(to, from, 16);
    return 1;
}
// Reports failure with 0 and leaves the output untouched.
int32_t copyFails(PRESTypePluginEndpointData, void *, const void *) { return 0; }

TEST_F(CollatorReadTest, NextSampleCopiesOneUnreadSampleOutAndEndsItsLoan)
{
    plugin_.copySample = copySixteen;
    ASSERT_NE(createWithWriter(), nullptr);
    PRESCstReaderCollatorEntry *a = put(1, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(put(2), nullptr);
    // Only the first sample gets the pattern, so finding it in the caller's buffer proves that the
    // data was copied from the right sample.
    memset(reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&a->samples))->userData, 0x5A, 16);
    struct Step {
        bool take;
        int32_t found;
        uint8_t key;
        uint32_t sn;
    };
    // Both calls look at unread samples only. The two reads use up samples 1 and 2, so the take
    // gets sample 3 and not the older ones that are already READ. After that neither call finds
    // anything.
    const Step steps[] = {{false, 1, 1, 1}, {false, 1, 1, 2}, {true, 1, 2, 3}, {false, 0, 0, 0}, {true, 0, 0, 0}};
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << (st.take ? "take " : "read ") << st.sn);
        uint8_t out[16] = {};
        PRESSampleInfo info{};
        // The -1 shows whether the call writes the output also when there is no sample, as it must
        // then be 0.
        int32_t found = -1;
        uint32_t mask = 0;
        const int32_t ok = (st.take ? PRESCstReaderCollator_takeNextSample : PRESCstReaderCollator_readNextSample)(
            c_, &found, out, &info, &mask, nullptr, worker_);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(found, st.found);
        EXPECT_EQ(mask, c_->readConditionStateMask);
        if (st.found) {
            EXPECT_EQ(info.sampleState, PRES_SAMPLE_STATE_NOT_READ);
            EXPECT_EQ(info.instanceHandle.keyHash[0], st.key);
            EXPECT_EQ(info.publicationVirtualSn.low, st.sn);
            if (st.sn == 1) {
                EXPECT_EQ(out[0], 0x5A);
            }
        }
        // The sample was copied out, so the loan ends inside the call and the caller has nothing
        // to return, neither a loan nor an array.
        EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
        EXPECT_EQ(inUse(c_->ptrArrayPool), 0);
    }
    EXPECT_EQ(c_->entryListSampleCount, 2);

    /* A copy that fails: result 0, the loan back, the sample READ. */
    plugin_.copySample = copyFails;
    ASSERT_NE(put(3), nullptr);
    uint8_t out[16] = {};
    PRESSampleInfo info{};
    int32_t found = -1;
    EXPECT_EQ(PRESCstReaderCollator_readNextSample(c_, &found, out, &info, nullptr, nullptr, worker_), 0);
    EXPECT_EQ(found, 0);
    expectNoLoans();
    expectStateCounts();
    EXPECT_EQ(inUse(c_->ptrArrayPool), 0);
}

/* Two readers of a group-ordered subscriber: their committed entries share
 * the group's ordered sample list in commit order, leave its not-read
 * sublist once read, and leave the list when taken or when their reader is
 * deleted. */
class CollatorGroupOrderTest : public collatortest::ReadFixture {
protected:
    // A collator together with the writer queue made through it; the two are always switched
    // together.
    struct Reader {
        PRESCstReaderCollator *c = nullptr;
        PRESCstReaderCollatorRemoteWriterQueue *writer = nullptr;
    };

    void SetUp() override
    {
        ReadFixture::SetUp();
        // The property is copied by value, so the group scope set here does not reach the shared
        // default of the other tests.
        PRESReaderQueueVirtualWriterListProperty p = *collatortest::virtualWriterListProperty();
        p.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
        group_ = PRESReaderQueueVirtualWriterList_new(&p, nullptr, nullptr);
        ASSERT_NE(group_, nullptr);
        property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
        property_.childProperty.accessOrdered = 1;
        property_.childProperty.maxQueryConditionFilters = 1;
        PRESCstReaderCollatorResources r = resources();
        // Both collators are built from resources that name the same group list, and that is what
        // puts their entries in one common order.
        r.groupVirtualWriterList = group_;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(c_, nullptr);
        writer_ = queue(1);
        ASSERT_NE(writer_, nullptr);
        first_ = Reader{c_, writer_};
        other_.c = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(other_.c, nullptr);
        // The queue helper works on the current collator, so the pointer is switched for this one
        // call and then put back.
        c_ = other_.c; /* the other reader's writer is made through it */
        other_.writer = queue(2);
        c_ = first_.c;
        ASSERT_NE(other_.writer, nullptr);
        queues_.clear(); /* each reader gives its writer back itself */
        kind_ = VRAKWorkerFactory_createObjectPerWorker(factory_, "group iterator",
                                                        PRESPsReaderQueueGroupSampleIterator_createForWorker, nullptr,
                                                        PRESPsReaderQueueGroupSampleIterator_destroyForWorker, nullptr);
        ASSERT_NE(kind_, nullptr);
        // The list needs to know the per-worker kind before the iterator of this worker can be
        // asked for.
        group_->groupSampleList.iteratorKind = kind_;
        iterator_ = PRESReaderQueueGroupSampleList_getWorkerIterator(&group_->groupSampleList, worker_);
        ASSERT_NE(iterator_, nullptr);
    }
    void TearDown() override
    {
        if (iterator_ != nullptr) {
            // Closes accesses that a test left open when it stopped early. The call returns 0 once
            // none is open, which ends the loop.
            while (PRESPsReaderQueueGroupSampleIterator_endAccess(iterator_)) {}
        }
        if (kind_ != nullptr) { /* while the fixture's worker factory lives */
            // The list is cut off from the kind before the kind is destroyed, so it keeps no
            // pointer to it. The iterator belongs to the kind and goes with it, hence both
            // pointers are cleared.
            group_->groupSampleList.iteratorKind = nullptr;
            VRAKWorkerFactory_destroyObjectPerWorker(factory_, kind_, nullptr);
            kind_ = nullptr;
            iterator_ = nullptr;
        }
        // A test may end with the other reader as the current one. Switching back first makes sure
        // that the reader deleted next is really the other one.
        if (c_ != first_.c) swapReader();
        deleteOther();
        queues_.clear();
        // The first reader's writer goes back on the fixture's list, so the base teardown can
        // return it together with the collator.
        if (first_.writer != nullptr) queues_.push_back(first_.writer);
        ReadFixture::TearDown();
        // The group list goes last, because a reader being deleted still takes its nodes out of
        // it.
        PRESReaderQueueVirtualWriterList_delete(group_);
    }

    /* Whether the current reader is the one named: 'a' the first, 'b' the other. */
    bool isCurrent(char who) const { return (who == 'a') == (c_ == first_.c); }

    /* Commits an entry of `samples` samples of instance `key` to reader who,
     * each sample's first member `value`. */
    void putTo(char who, uint8_t key, int32_t samples = 1, int32_t value = 0)
    {
        // The value is left in the fixture for the commit below to pick up.
        sampleValue_ = value;
        const bool swap = !isCurrent(who);
        if (swap) swapReader();
        EXPECT_NE(put(key, samples), nullptr);
        // The reader that was current before the call is current again afterwards, so tests can
        // name readers freely without keeping track.
        if (swap) swapReader();
    }

    /* Reads (or takes) from reader who with the fixture's worker and gives
     * the loan back: the instance keys handed out. */
    std::vector<uint8_t> access(char who, bool take, const PRESPsReaderQueueReadSelection &sel)
    {
        const bool swap = !isCurrent(who);
        if (swap) swapReader();
        collatortest::Loan l = readOrTake(take, sel);
        EXPECT_EQ(l.ok, 1);
        EXPECT_EQ(l.returnCode, PRES_RETURN_OK);
        // The keys are read from the infos, which belong to the loan, so they have to be copied
        // out before the release.
        std::vector<uint8_t> v = keys(l);
        release(l);
        if (swap) swapReader();
        return v;
    }
    std::vector<uint8_t> access(char who, bool take) { return access(who, take, collatortest::selection()); }

    void begin() { PRESPsReaderQueueGroupSampleIterator_beginAccess(iterator_, &group_->groupSampleList); }
    // Requires an access to be open: a missing begin makes the check fail.
    void end() { ASSERT_EQ(PRESPsReaderQueueGroupSampleIterator_endAccess(iterator_), 1); }

    /* Makes the other reader the current one (c_ and writer_). */
    void swapReader()
    {
        // The current reader and the stored one change places, so two calls restore the start. The
        // record of the first reader is not touched, which is why comparing with it tells who is
        // current.
        Reader now{c_, writer_};
        c_ = other_.c;
        writer_ = other_.writer;
        other_ = now;
    }
    void deleteOther()
    {
        // Does nothing the second time, so a test may delete the reader itself and the teardown
        // can still call this.
        if (other_.c == nullptr) return;
        const ORXNtpTime t = now_;
        if (other_.writer != nullptr) {
            // The writer's queue is returned while its collator still exists, and only then is the
            // collator deleted.
            PRESCstReaderCollator_returnRemoteWriterQueue(other_.c, other_.writer, nullptr, nullptr, &t, &t, 0,
                                                          worker_);
        }
        PRESCstReaderCollator_delete(other_.c, worker_);
        other_ = Reader{};
    }

    /* Who owns each node of the group's list, and of its not-read sublist:
     * 'a' for the first reader, 'b' for the other. */
    std::string owners(bool notRead = false) const
    {
        std::string v;
        const VRAKInlineList &l = notRead ? group_->groupSampleList.notReadSamples : group_->groupSampleList.samples;
        for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(&l); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // In the full list the node starts the structure, so its address is used directly. In
            // the not-read sublist the link sits further inside, and its offset has to be
            // subtracted to reach the structure.
            const auto *node =
                notRead ? reinterpret_cast<const PRESReaderQueueGroupSampleNode *>(
                              reinterpret_cast<const char *>(n) - offsetof(PRESReaderQueueGroupSampleNode, notReadNode))
                        : reinterpret_cast<const PRESReaderQueueGroupSampleNode *>(n);
            v.push_back(node->reader == first_.c ? 'a' : 'b');
        }
        return v;
    }

    PRESReaderQueueVirtualWriterList *group_ = nullptr;
    // The first stays fixed after the setup, while the second holds whichever reader is not
    // current at the moment.
    Reader first_, other_;
    VRAKObjectPerWorker *kind_ = nullptr;
    PRESPsReaderQueueGroupSampleIterator *iterator_ = nullptr;
};

using Keys = std::vector<uint8_t>;

TEST_F(CollatorGroupOrderTest, CommittedEntriesOfBothReadersFollowTheGroupsCommitOrder)
{
    ASSERT_NE(put(1), nullptr); /* a */
    swapReader();
    ASSERT_NE(put(2), nullptr);    /* b */
    ASSERT_NE(put(3, 2), nullptr); /* b: a batch is one node */
    swapReader();
    ASSERT_NE(put(4), nullptr); /* a */
    EXPECT_EQ(owners(), "abba");
    EXPECT_EQ(owners(true), "abba");
    // A run is a row of neighbouring nodes of the same reader: a, bb and a make three, although
    // there are four nodes.
    EXPECT_EQ(group_->groupSampleList.runCount, 3);

    /* Reading the first reader's samples takes its nodes off the not-read sublist only. */
    collatortest::Loan l = read();
    EXPECT_EQ(l.infoCount, 2);
    release(l);
    EXPECT_EQ(owners(), "abba");
    EXPECT_EQ(owners(true), "bb");

    /* A read that stops inside a batch leaves its node not read. */
    swapReader();
    l = read(collatortest::selection(2));
    // The other reader has three samples in two nodes. A maximum of two covers the first node and
    // half of the batch, so only the first leaves the not-read sublist.
    EXPECT_EQ(keys(l), (std::vector<uint8_t>{2, 3}));
    release(l);
    EXPECT_EQ(owners(true), "b");

    /* Taking the other reader's samples takes its nodes out of the list. */
    l = take();
    EXPECT_EQ(l.infoCount, 3);
    release(l);
    EXPECT_EQ(owners(), "aa");
    EXPECT_EQ(owners(true), "");
    expectStateCounts();
}

TEST_F(CollatorGroupOrderTest, DeletedReaderLeavesNoNodeBehind)
{
    swapReader();
    ASSERT_NE(put(1), nullptr);
    swapReader();
    ASSERT_NE(put(2), nullptr);
    swapReader();
    ASSERT_NE(put(3), nullptr);
    swapReader();
    // Three commits under alternating readers place the node that must survive between two that
    // must go, so the unlinking is tested at both ends of the list.
    EXPECT_EQ(owners(), "bab");
    deleteOther();
    EXPECT_EQ(owners(), "a");
    EXPECT_EQ(owners(true), "a");
    collatortest::Loan l = take();
    EXPECT_EQ(keys(l), (std::vector<uint8_t>{2}));
    release(l);
    EXPECT_EQ(VRAKInlineList_getSize(&group_->groupSampleList.samples), 0);
}

/* Within a begin/end access each reader hands out only the samples the
 * thread's iterator reaches, in the order they were committed across the
 * group; a reader whose sample is not next loans nothing. */
TEST_F(CollatorGroupOrderTest, ReadAndTakeInsideAnAccessFollowTheGroupOrder)
{
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "read");
        putTo('a', 1);
        putTo('b', 2);
        putTo('a', 3);
        putTo('a', 4);
        putTo('b', 5);
        /* Reads ask for NOT_READ samples, so what a read handed out is not seen again. */
        const PRESPsReaderQueueReadSelection sel = collatortest::selection(-1, take ? -1 : PRES_SAMPLE_STATE_NOT_READ);
        begin();
        // The group's first sample belongs to the first reader, so this one gets nothing although
        // it has unread samples of its own.
        EXPECT_EQ(access('b', take, sel), Keys{});
        EXPECT_EQ(access('a', take, sel), Keys{1});
        EXPECT_EQ(access('a', take, sel), Keys{});
        EXPECT_EQ(access('b', take, sel), Keys{2});
        // Samples 3 and 4 follow each other in the group with none of the other reader between
        // them, so one call hands out both and stops before 5.
        EXPECT_EQ(access('a', take, sel), (Keys{3, 4}));
        EXPECT_EQ(access('b', take, sel), Keys{5});
        EXPECT_EQ(access('b', take, sel), Keys{});
        EXPECT_EQ(access('a', take, sel), Keys{});
        end();
        if (!take) {
            EXPECT_EQ(owners(true), "");
            /* A new access starts again at the first sample: READ ones come with any mask. */
            begin();
            // With no mask the READ samples count again, and the call ends after 1 because sample
            // 2 of the other reader comes next.
            EXPECT_EQ(access('a', false), Keys{1});
            EXPECT_EQ(access('a', false, collatortest::selection(-1, PRES_SAMPLE_STATE_NOT_READ)), Keys{});
            end();
            /* Outside an access: each reader's own commit order. */
            EXPECT_EQ(PRESPsReaderQueueGroupSampleIterator_endAccess(iterator_), 0);
            EXPECT_EQ(access('a', true), (Keys{1, 3, 4}));
            EXPECT_EQ(access('b', true), (Keys{2, 5}));
        }
        EXPECT_EQ(owners(), "");
        EXPECT_EQ(group_->groupSampleList.runCount, 0);
        expectStateCounts();
        EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(first_.c), 0);
        EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(other_.c), 0);
    }
}

/* A batch is one entry: a read cut short by its maximum leaves the iterator
 * on it, and the next call goes on with the rest before the iterator moves
 * to the other reader's sample. */
TEST_F(CollatorGroupOrderTest, ACallCutShortInsideABatchContinuesWithTheRest)
{
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "read");
        putTo('a', 1, 3);
        putTo('b', 2);
        putTo('a', 3);
        const PRESPsReaderQueueReadSelection two = collatortest::selection(2, PRES_SAMPLE_STATE_NOT_READ);
        const PRESPsReaderQueueReadSelection all = collatortest::selection(-1, PRES_SAMPLE_STATE_NOT_READ);
        begin();
        // The maximum is reached after two of the three samples, so the iterator has to stay on
        // this batch and not step to the next node.
        EXPECT_EQ(access('a', take, two), (Keys{1, 1}));
        EXPECT_EQ(owners(true), "aba"); /* the batch still holds an unread sample */
        // The rest of the batch still comes first, so the other reader has to wait.
        EXPECT_EQ(access('b', take, all), Keys{});
        // Only one sample comes although two are allowed, since the group's next sample after the
        // batch belongs to the other reader.
        EXPECT_EQ(access('a', take, two), Keys{1});
        EXPECT_EQ(access('a', take, all), Keys{});
        EXPECT_EQ(access('b', take, all), Keys{2});
        EXPECT_EQ(access('a', take, all), Keys{3});
        end();
        EXPECT_EQ(owners(true), "");
        if (!take) {
            EXPECT_EQ(access('a', true), (Keys{1, 1, 1, 3}));
            EXPECT_EQ(access('b', true), Keys{2});
        }
        EXPECT_EQ(owners(), "");
        expectStateCounts();
        EXPECT_EQ(first_.c->entryListSampleCount, 0);
        EXPECT_EQ(other_.c->entryListSampleCount, 0);
    }
}

/* Deleting the reader whose sample the iterator stands on moves the
 * iterator to the next sample of the group: the remaining reader goes on. */
TEST_F(CollatorGroupOrderTest, DeletingAReaderInsideAnAccessLetsTheOtherGoOn)
{
    putTo('b', 1);
    putTo('a', 2);
    putTo('b', 3);
    putTo('a', 4);
    putTo('b', 5);
    begin();
    // Brings the iterator onto the first sample of the group, which belongs to the reader deleted
    // next.
    EXPECT_EQ(access('a', false), Keys{});
    deleteOther();
    EXPECT_EQ(owners(), "aa");
    // With the nodes of the deleted reader gone, 2 and 4 are neighbours and come in one call.
    EXPECT_EQ(access('a', false), (Keys{2, 4}));
    EXPECT_EQ(access('a', false), Keys{});
    end();
    EXPECT_EQ(access('a', true), (Keys{2, 4}));
    EXPECT_EQ(owners(), "");
}

/* The masks move the iterator to the first matching sample of the group:
 * a reader whose own matching sample is first hands it out, even when
 * another reader's non-matching sample came before. */
TEST_F(CollatorGroupOrderTest, TheMasksChooseWhereTheIteratorStarts)
{
    putTo('b', 1);
    putTo('a', 2);
    putTo('b', 3);
    // Makes sample 1 READ before the access starts, so the two masks below meet different first
    // samples.
    EXPECT_EQ(access('b', false, collatortest::selection(1)), Keys{1}); /* outside an access */
    const PRESPsReaderQueueReadSelection notRead = collatortest::selection(-1, PRES_SAMPLE_STATE_NOT_READ);
    const PRESPsReaderQueueReadSelection read = collatortest::selection(-1, PRES_SAMPLE_STATE_READ);
    begin();
    // Sample 1 does not match any more, so the first match in the group is sample 2 of the other
    // reader, and this one gets nothing yet.
    EXPECT_EQ(access('b', false, notRead), Keys{});
    EXPECT_EQ(access('a', false, notRead), Keys{2});
    EXPECT_EQ(access('b', false, notRead), Keys{3});
    end();
    begin();
    // A new access starts over. All three samples are READ by now, so the order begins with sample
    // 1 and the roles of the readers are reversed.
    EXPECT_EQ(access('a', false, read), Keys{});
    EXPECT_EQ(access('b', false, read), Keys{1});
    EXPECT_EQ(access('a', false, read), Keys{2});
    EXPECT_EQ(access('b', false, read), Keys{3});
    end();
}

// Lets a sample pass when its first four bytes, read as an integer, are even; these are the bytes
// the commit helper fills with the chosen value. They are copied out so the pointer needs no
// particular alignment.
int32_t passEvenFirstMember(int32_t, void *, void *, const void *sample, const void *)
{
    int32_t value = 0;
    memcpy(&value, sample, sizeof(value));
    return value % 2 == 0 ? 1 : 0;
}

/* A read through a query filter inside an access walks the filter's own
 * sample chain in group order: the reader's entries without members are
 * passed, and the walk still ends where the group's next sample is another
 * reader's. */
TEST_F(CollatorGroupOrderTest, AFilteredReadInsideAnAccessHandsOutTheMembersInGroupOrder)
{
    PRESCstReaderCollatorQueryFilterFunctions even{};
    even.evaluateDeserialized = passEvenFirstMember;
    even.dualEvaluation = 1;
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    // Only the first reader gets the filter, under index 0, and before anything is committed to
    // it.
    PRESCstReaderCollator_addQueryConditionFilter(first_.c, 0, &even, states, worker_);
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "read");
        putTo('a', 1, 1, 2);
        putTo('a', 2, 1, 3); /* not a member */
        putTo('b', 3, 1, 4);
        putTo('a', 4, 2, 6); /* a batch of two members */
        putTo('a', 5, 1, 8);
        PRESPsReaderQueueReadSelection sel = collatortest::selection(-1, take ? -1 : PRES_SAMPLE_STATE_NOT_READ);
        // Copied before the filter index is set, so this selection stays unfiltered and serves for
        // the other reader, which has no filter.
        const PRESPsReaderQueueReadSelection all = sel;
        sel.queryFilterIndex = 0;
        begin();
        EXPECT_EQ(access('b', take, all), Keys{});
        // The value 2 is even and passes. The entry with 3 is stepped over, and the walk then
        // meets the other reader's sample and ends.
        EXPECT_EQ(access('a', take, sel), Keys{1});
        EXPECT_EQ(access('a', take, sel), Keys{}); /* the other reader's sample is next */
        EXPECT_EQ(access('b', take, all), Keys{3});
        // Once sample 3 is handed out, the two samples of the batch and the last entry follow each
        // other, so one call returns all three.
        EXPECT_EQ(access('a', take, sel), (Keys{4, 4, 5}));
        EXPECT_EQ(access('a', take, sel), Keys{});
        end();
        EXPECT_EQ(owners(true), "a"); /* the non-member is left unread */
        // After the filtered take only the non-member is left. After the filtered read everything
        // is still there, and an unfiltered take in commit order gets it all.
        EXPECT_EQ(access('a', true), take ? Keys{2} : (Keys{1, 2, 4, 4, 5}));
        EXPECT_EQ(access('b', true), take ? Keys{} : Keys{3});
        EXPECT_EQ(owners(), "");
        expectStateCounts();
    }
}

} // namespace
