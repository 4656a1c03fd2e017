/* Read, take and finish of a keyed reader (a collator) over its own queue
 * and the collators of its topic queries, with the conditions and statuses
 * that follow each access. */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PsReaderRig.h"
#include "RecordingGenerator.h"
#include "pres/collator/CollatorKeys.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorReadSupport.h"
#include "pres/psService/access/PsEndpointQuery.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/records/PsService.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/LogCapture.h"
#include "pres/psService/access/PsReaderQueueStatus.h"
#include "pres/psService/records/PsReaderQueueEvents.h"

namespace {

using collatortest::ReadFixture;

// Exercises a keyed reader through its read, take, finish, acknowledge, status and matching calls,
// with samples put straight into collators instead of arriving from a network. The base fixture
// builds the reader's own collator, the rig wraps it in a service, group and reader, and topic
// queries add further collators behind the same reader. One set of base members describes the
// collator being filled, so the helpers swap it in and out and return to the reader's own. A read
// that hands out samples must be matched by a finish with the same arrays, and many tests end by
// checking that no loan is left. Settings that shape a collator have to be in place before it is
// created, and the rig is finished before the collators go.
constexpr uint32_t KEYED_READER = 0x207; /* kind 7 */

/* One collator of the reader with its writer and queues. */
struct Side {
    PRESCstReaderCollator *c = nullptr;
    PRESCstReaderCollatorRemoteWriterQueue *writer = nullptr;
    std::vector<PRESCstReaderCollatorRemoteWriterQueue *> queues;
    // Kept per collator, so samples put into one side do not advance the numbering of another.
    uint32_t nextSn = 1;
};

/* What a reader-level read or take handed out. */
struct Result {
    int32_t ok = 0;
    PRESReturnCode_t failReason = 0;
    // Filled only by the instance calls that are given its address; after readOrTake() it is still
    // 0.
    PRESReturnCode_t instanceFailReason = 0;
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;

    // The info array holds untyped pointers to loan records. The owner in a record is the collator
    // that lent the sample, which is how tests tell the sources apart. The index must be below
    // infoCount, since the array is null after an empty or refused read.
    void *owner(int32_t i) const { return static_cast<PRESLoanedSampleInfo *>(infos[i])->owner; }
    uint8_t key(int32_t i) const
    {
        // The first hash byte is enough to name an instance here, because the tests use small keys
        // that setHandle() and put() place there: key 3 is read back as 3.
        return static_cast<PRESLoanedSampleInfo *>(infos[i])->info.instanceHandle.keyHash[0];
    }
};

// Lends the base fixture's collator to a rig reader and manages the collators of added topic
// queries. The inherited c_, writer_, queues_ and nextSn_ describe the current side only; the
// other sides wait in sides_ until use() loads them.
class PsReaderKeyed : public ReadFixture {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        // The property must be complete before createWithWriter(), which builds the collator from
        // it. Derived fixtures therefore choose their values in their constructors, which gtest
        // runs before SetUp().
        property_.base.instanceStateConsistencyKind = instanceStateConsistency_;
        // Zero means that no fixture asked for a limit, and the base fixture's own setting is left
        // as it is.
        if (maxQueryConditionFilters_ > 0) property_.childProperty.maxQueryConditionFilters = maxQueryConditionFilters_;
        ASSERT_NE(createWithWriter(), nullptr);
        PRESPsServiceReaderRW rw;
        // Fields not set below stay zero, so the reader starts without a listener, deadline or
        // acknowledgement kind unless a fixture adds one.
        memset(&rw, 0, sizeof(rw));
        rw.collator = c_;
        rw.typePlugin = &plugin_;
        rw.typePluginEndpointData = &type_;
        // Small on purpose for the tests: a read with maxSamples -1 stops at 4, so tests using -1
        // keep their expected totals at or below that.
        rw.maxSamplesPerRead = 4;
        // The reader record carries c_, so the rig can start only once the collator exists.
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, KEYED_READER, rw));
        reader_ = &rig_.reader;
    }

    void TearDown() override
    {
        // The reader points at the collators deleted below, so it has to go first.
        rig_.finish();
        // Side 0 is left to the base fixture. When no topic query or putInto() was used, sides_ is
        // empty and the loop does not run.
        for (size_t i = 1; i < sides_.size(); ++i) {
            use(i);
            // The writer queues belong to the collator and are given back before it is deleted.
            for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
                PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
            }
            queues_.clear();
            // Null when the test already saw this collator deleted by the reader; such a test also
            // empties the side's queue list.
            if (c_ != nullptr) PRESCstReaderCollator_delete(c_, worker_);
            // The next use() saves the side being left, so clearing the pointer keeps a deleted
            // collator out of sides_.
            c_ = nullptr;
        }
        // The base TearDown() works on the inherited members, which must name the reader's own
        // collator again by then.
        if (!sides_.empty()) use(0);
        ReadFixture::TearDown();
    }

    /* Makes collator i (0 the reader's own) the one put() fills. */
    void use(size_t i)
    {
        // The first call creates slot 0, so the own collator has a place to be saved. That makes
        // use(0) valid before any topic query exists; any other index must already be in sides_.
        if (sides_.empty()) sides_.resize(1);
        // Saving comes before loading. With i equal to current_ the state is written and read back
        // unchanged; with another i, changes made by put() since the last switch, such as nextSn_,
        // would otherwise be lost.
        sides_[current_] = Side{c_, writer_, queues_, nextSn_};
        c_ = sides_[i].c;
        writer_ = sides_[i].writer;
        queues_ = sides_[i].queues;
        nextSn_ = sides_[i].nextSn;
        current_ = i;
    }

    /* A topic query with a collator of its own, appended to the reader. */
    PRESCstReaderCollator *addTopicQuery(const MIGRtpsGuid &guid)
    {
        // Slot 0 is reserved first, so the first topic query gets index 1 and the second index 2,
        // the numbers putInto() expects.
        if (sides_.empty()) sides_.resize(1);
        const size_t index = sides_.size();
        sides_.emplace_back();
        // Switching to the empty new side first saves the own collator's state, which the create()
        // below would otherwise overwrite in the inherited members.
        use(index);
        c_ = nullptr;
        queues_.clear();
        nextSn_ = 1;
        // Builds the collator from the current property_, so a test can give a topic query's
        // collator other settings than the reader's own by changing property_ just before the
        // call.
        if (create() == nullptr) return nullptr;
        writer_ = queue(2);
        // The reader's list links the record by its node, so its address must not change. Growing
        // topicQueries_ moves only the pointers, not the records on the heap.
        auto tq = std::make_unique<PRESTopicQuery>();
        memset(tq.get(), 0, sizeof(PRESTopicQuery));
        tq->guid = guid;
        tq->collator = c_;
        PRESCstReaderCollator *made = c_;
        // Stores the new collator in its side and makes the own one current again, so a plain
        // put() after this call fills the reader's own collator.
        use(0);
        // If the rig refuses the record, it is destroyed on return, while the collator stays in
        // its side for TearDown() to delete.
        if (!rig_.addTopicQuery(tq.get(), nullptr)) return nullptr;
        // Keeps the record alive while the reader links to it. The index here is one lower than
        // the side's: topicQueries_[0] belongs to side 1.
        topicQueries_.push_back(std::move(tq));
        return made;
    }

    /* Puts `count` samples of instance key into collator i. */
    void putInto(size_t i, uint8_t key, int32_t count = 1)
    {
        use(i);
        // ASSERT_NE needs a void function and ends only this helper, not the test that called it.
        for (int32_t n = 0; n < count; ++n) ASSERT_NE(put(key), nullptr);
        // Leaves the own collator current, which tests using c_, writer_ or put() directly rely
        // on.
        use(0);
    }

    // Goes through the reader, which picks the collators by the source mask. A maxSamples of -1
    // means the reader's maximum per read, and a sampleMask of -1 admits samples that were read
    // before. Samples stay on loan until finish() gets the same Result.
    Result readOrTake(bool take, int32_t maxSamples, int32_t sources = PRES_PS_READER_SOURCE_ALL,
                      int32_t sampleMask = -1)
    {
        Result r;
        r.ok = PRESPsReader_readOrTakeI(reader_, &r.failReason, &r.data, &r.dataCount, &r.infos, &r.infoCount,
                                        take ? 1 : 0, maxSamples, sampleMask, -1, -1, sources, -1, nullptr, worker_);
        return r;
    }

    // The topicQuery argument selects the sources: null searches the own collator and the topic
    // queries, an all-zero GUID the own one only, and another GUID just that topic query.
    Result readInstance(uint8_t key, const MIGRtpsGuid *topicQuery, int32_t maxSamples = -1)
    {
        Result r;
        PRESInstanceHandle h;
        setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
        r.ok = PRESPsReader_readInstance(reader_, &r.failReason, &r.instanceFailReason, &r.data, &r.dataCount, &r.infos,
                                         &r.infoCount, maxSamples, &h, topicQuery, -1, -1, -1, worker_);
        return r;
    }

    // Gives back the loans and both arrays in one call. The counts in r are kept for later checks,
    // but the pointers are cleared so that the returned arrays are not used again. Also called
    // with null arrays and a count of 0 after an empty read.
    void finish(Result &r, int32_t retryCommit = 0)
    {
        PRESPsReader_finish(reader_, r.data, r.infos, r.infoCount, retryCommit, worker_);
        r.data = nullptr;
        r.infos = nullptr;
    }

    int32_t instanceStateConsistency_ = 0; /* the collator's, at SetUp */
    int32_t maxQueryConditionFilters_ = 0; /* the own collator's, at SetUp when above 0 */
    psreadertest::ReaderRig rig_;
    PRESPsReader *reader_ = nullptr;
    // Index 0 is the reader's own collator, index n the n-th added topic query's. The entry at
    // current_ is out of date until use() leaves it; the live values are in the inherited members.
    std::vector<Side> sides_;
    size_t current_ = 0;
    std::vector<std::unique_ptr<PRESTopicQuery>> topicQueries_;
};

TEST_F(PsReaderKeyed, readWithMinusOneReadsTheReadersMaximumPerRead)
{
    // More samples than one read hands out: of the 10, the limit of 4 is returned and the other 6
    // stay unread.
    putInto(0, 1, 10);
    Result r = readOrTake(false, -1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.dataCount, 4);
    EXPECT_EQ(r.infoCount, 4);
    finish(r);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
}

TEST_F(PsReaderKeyed, readFillsOneArrayPairFromTheOwnQueueThenTheTopicQueries)
{
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    ASSERT_NE(tq, nullptr);
    putInto(0, 1, 3);
    putInto(1, 2, 5);

    // An explicit 6 is not cut to the reader's maximum of 4. The own collator fills places 0 to 2
    // with its 3 samples, and the topic query gets the remaining 6 - 3 = 3 places, so 2 of its 5
    // samples are left over.
    Result r = readOrTake(false, 6);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 6);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.owner(i), c_) << i;
    for (int32_t i = 3; i < 6; ++i) EXPECT_EQ(r.owner(i), tq) << i;
    finish(r);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);

    // The own samples are already read but still match the open sample mask. With the topic query
    // masked out, the read ends at 3 although 6 were allowed.
    Result own = readOrTake(false, 6, PRES_PS_READER_SOURCE_OWN);
    ASSERT_EQ(own.ok, 1);
    EXPECT_EQ(own.infoCount, 3);
    for (int32_t i = 0; i < own.infoCount; ++i) EXPECT_EQ(own.owner(i), c_);
    finish(own);
}

TEST_F(PsReaderKeyed, readOfNothingSucceedsWithNullArraysWithAndWithoutTopicQueries)
{
    // Round 0 reads a reader with only its own empty collator. Round 1 repeats it with an empty
    // topic query added, because the reader then has more than one source to go through. Nothing
    // is loaned, so no finish is needed.
    for (int round = 0; round < 2; ++round) {
        Result r = readOrTake(false, -1);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.dataCount, 0);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.infos, nullptr);
        if (round == 0) {
            ASSERT_NE(addTopicQuery({7, 7, 7, 0xC7}), nullptr);
        }
    }
}

TEST_F(PsReaderKeyed, takeClearsDataAvailableAndDataOnReadersAndDropsTheTriggerOnlyWhenNoBitIsLeft)
{
    putInto(0, 1, 2);
    // Samples put directly do not raise statuses, so the bits an arrival would set are triggered
    // by hand. The reader gets a second bit that a take must leave alone; the group gets only the
    // one that is to be cleared.
    PRESStatusCondition_trigger(&rig_.reader.statusCondition,
                                PRES_PS_STATUS_DATA_AVAILABLE | PRES_PS_STATUS_SAMPLE_LOST, 0, worker_);
    PRESStatusCondition_trigger(&rig_.group.statusCondition, PRES_PS_STATUS_DATA_ON_READERS, 0, worker_);
    rig_.reader.dataAvailablePending = 1;
    rig_.group.dataOnReadersPending = 1;

    // Takes one of two samples. DATA_AVAILABLE goes even though a sample remains, while
    // SAMPLE_LOST stays and keeps the reader's trigger at 1. The group has no other bit, so its
    // trigger falls to 0.
    Result r = readOrTake(true, 1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(rig_.readerBits(), PRES_PS_STATUS_SAMPLE_LOST);
    EXPECT_EQ(rig_.reader.statusCondition.parent.triggerValue, 1);
    EXPECT_EQ(rig_.groupBits(), 0u);
    EXPECT_EQ(rig_.group.statusCondition.parent.triggerValue, 0);
    EXPECT_EQ(rig_.reader.dataAvailablePending, 0);
    EXPECT_EQ(rig_.group.dataOnReadersPending, 0);
    finish(r);

    PRESStatusCondition_trigger(&rig_.reader.statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, 0, worker_);
    uint32_t lost = PRES_PS_STATUS_SAMPLE_LOST;
    // Clears the bit in the status word alone, which leaves the trigger value as it was. The
    // trigger then has to be dropped by the next take, once it removes the last bit.
    __atomic_fetch_and(&rig_.reader.statusCondition.activeStatuses, ~lost, __ATOMIC_SEQ_CST);
    r = readOrTake(true, -1);
    ASSERT_EQ(r.ok, 1);
    // The first take removed one of the two samples, so 2 - 1 = 1 is left.
    EXPECT_EQ(r.infoCount, 1);
    EXPECT_EQ(rig_.readerBits(), 0u);
    EXPECT_EQ(rig_.reader.statusCondition.parent.triggerValue, 0);
    finish(r);
}

TEST_F(PsReaderKeyed, readInstanceChoosesItsSourcesByTopicQueryGuid)
{
    const MIGRtpsGuid tqGuid = {7, 7, 7, 0xC7};
    PRESCstReaderCollator *tq = addTopicQuery(tqGuid);
    ASSERT_NE(tq, nullptr);
    putInto(0, 1, 2);
    // Instance 1 now lives in both collators (2 own samples and 1 here), while instance 2 exists
    // only in the topic query's. The cases below tell the sources apart by these counts.
    putInto(1, 1, 1);
    putInto(1, 2, 3);

    /* Only in the topic query's collator. */
    Result r = readInstance(2, nullptr);
    // The own collator does not know instance 2, yet the call succeeds: an instance missing from
    // one source is an error only if no searched source has it.
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 3);
    for (int32_t i = 0; i < r.infoCount; ++i) EXPECT_EQ(r.owner(i), tq);
    finish(r);

    /* Null GUID: own then topic query. */
    r = readInstance(1, nullptr);
    ASSERT_EQ(r.ok, 1);
    // 2 samples from the own collator and 1 from the topic query, which still fits the maximum of
    // 4 per read.
    EXPECT_EQ(r.infoCount, 3);
    finish(r);

    /* All-zero GUID: the own queue only. */
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    r = readInstance(1, &zero);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 2);
    for (int32_t i = 0; i < r.infoCount; ++i) EXPECT_EQ(r.owner(i), c_);
    finish(r);

    /* The topic query's GUID: its queue only. */
    r = readInstance(1, &tqGuid);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 1);
    finish(r);

    /* Unknown topic query and unknown instance. */
    const MIGRtpsGuid other = {9, 9, 9, 0xC7};
    r = readInstance(1, &other);
    EXPECT_EQ(r.ok, 0);
    // A GUID that names no topic query is a bad parameter, whereas an unknown instance key, tried
    // next, gives NO_INSTANCE. Both leave the arrays null, so there is nothing to finish.
    EXPECT_EQ(r.instanceFailReason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_EQ(r.infos, nullptr);
    r = readInstance(9, nullptr);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.instanceFailReason, PRES_RETURN_NO_INSTANCE);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);
}

TEST_F(PsReaderKeyed, nextInstancePassesOverInstancesWithoutMatchingSamplesAndEndsEmpty)
{
    putInto(0, 1, 1);
    putInto(0, 2, 1);
    putInto(0, 3, 1);
    /* Instance 2 READ: a NOT_READ read passes over it. */
    PRESInstanceHandle h2;
    setHandle(&h2, 2, PRES_INSTANCE_HANDLE_KIND_XCDR);
    Result seen;
    // The instance fail reason is optional, as the null argument shows. The read leaves the sample
    // of instance 2 in the collator but changes its state to READ.
    seen.ok = PRESPsReader_readInstance(reader_, &seen.failReason, nullptr, &seen.data, &seen.dataCount, &seen.infos,
                                        &seen.infoCount, -1, &h2, nullptr, -1, -1, -1, worker_);
    ASSERT_EQ(seen.ok, 1);
    finish(seen);

    PRESInstanceHandle h1;
    setHandle(&h1, 1, PRES_INSTANCE_HANDLE_KIND_XCDR);
    Result r;
    // The search starts after instance 1. Instance 2 has no unread sample and is skipped, so the
    // result comes from instance 3.
    r.ok = PRESPsReader_readNextInstance(reader_, &r.failReason, &r.data, &r.dataCount, &r.infos, &r.infoCount, -1, &h1,
                                         PRES_SAMPLE_STATE_NOT_READ, -1, -1, worker_);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 1);
    EXPECT_EQ(r.key(0), 3);
    finish(r);

    PRESInstanceHandle h3;
    setHandle(&h3, 3, PRES_INSTANCE_HANDLE_KIND_XCDR);
    // A fresh Result, so that the counts of the previous read cannot pass for output of this call.
    r = Result();
    r.ok = PRESPsReader_readNextInstance(reader_, &r.failReason, &r.data, &r.dataCount, &r.infos, &r.infoCount, -1, &h3,
                                         -1, -1, -1, worker_);
    // Instance 3 is the last one. Running past the end is a success with null arrays, not an
    // error, so a caller walking the instances stops on an empty result.
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.dataCount, 0);
    EXPECT_EQ(r.infos, nullptr);
}

TEST_F(PsReaderKeyed, nextInstanceHandleIsTheLowestOverTheReadersCollators)
{
    ASSERT_NE(addTopicQuery({7, 7, 7, 0xC7}), nullptr);
    putInto(0, 5, 1);
    putInto(1, 3, 1);
    PRESInstanceHandle nil;
    memset(&nil, 0, sizeof(nil));
    // A 16-byte all-zero hash sorts before the keys used here, so the search begins at the lowest
    // instance.
    nil.length = 16;
    PRESInstanceHandle next;
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { PRESPsReader_getNextInstanceHandle(rw, &next, &nil); }));
    EXPECT_NE(next.kind, PRES_INSTANCE_HANDLE_KIND_NONE);
    // The own collator offers 5 and the topic query 3. The lower key wins although the own
    // collator comes first in the order of sources.
    EXPECT_EQ(next.keyHash[0], 3);
    PRESInstanceHandle after;
    // Passing the previous result back continues the walk: after 3 comes 5, from the other
    // collator.
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { PRESPsReader_getNextInstanceHandle(rw, &after, &next); }));
    EXPECT_EQ(after.keyHash[0], 5);
}

TEST_F(PsReaderKeyed, nextSampleGoesOnToTheTopicQueriesOnlyWhileNothingWasFound)
{
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    ASSERT_NE(tq, nullptr);
    putInto(1, 4, 1);
    // Next-sample calls copy into the caller's buffer through the plugin. This stub reports
    // success without writing, so the test checks only the sample info and never the buffer.
    plugin_.copySample = [](PRESTypePluginEndpointData, void *, const void *) -> int32_t { return 1; };
    int32_t found = -1;
    PRESSampleInfo info;
    memset(&info, 0, sizeof(info));
    char sample[16];
    // The own collator is empty, so the call moves on to the topic query and finds key 4 there.
    ASSERT_EQ(PRESPsReader_takeNextSample(reader_, &found, sample, &info, worker_), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(info.instanceHandle.keyHash[0], 4);
    // With both collators empty the call still returns 1; only found, now 0, says that there was
    // no sample.
    ASSERT_EQ(PRESPsReader_takeNextSample(reader_, &found, sample, &info, worker_), 1);
    EXPECT_EQ(found, 0);
    // The sample was copied out, so this kind of access needs no finish and leaves no loan.
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);
}

TEST_F(PsReaderKeyed, getKeyOfAnUnknownInstanceReportsNoInstance)
{
    ASSERT_NE(addTopicQuery({7, 7, 7, 0xC7}), nullptr);
    PRESInstanceHandle h;
    setHandle(&h, 9, PRES_INSTANCE_HANDLE_KIND_XCDR);
    PRESReturnCode_t failReason = 0;
    char key[16] = {};
    // Neither collator has instance 9. The call fails and the reason is NO_INSTANCE, the same one
    // an instance read gives.
    EXPECT_EQ(PRESPsReader_getKey(reader_, &failReason, key, &h, worker_), 0);
    EXPECT_EQ(failReason, PRES_RETURN_NO_INSTANCE);
}

TEST_F(PsReaderKeyed, finishCallsEveryOwnerOnceAndDeletesTheQueueOfADeletedTopicQueryWithItsLastLoan)
{
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    ASSERT_NE(tq, nullptr);
    putInto(0, 1, 2);
    putInto(1, 2, 2);
    Result r = readOrTake(false, -1);
    // Two loans from each collator, so the finish has two owners to serve.
    ASSERT_EQ(r.infoCount, 4);

    /* The topic query goes away while its samples are on loan. */
    PRESPsReaderTopicQueryQueue *link = nullptr;
    // Comes from the library's heap, not the stack, because the reader takes the link over and the
    // test does not free it.
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&link, PRESPsReaderTopicQueryQueue));
    memset(link, 0, sizeof(*link));
    link->queue = tq;
    link->topicQueryGuid = {7, 7, 7, 0xC7};
    link->topicQueryDeleted = 1;
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        // Moves the collator from the live topic queries to the list of queues that outlive
        // theirs. From here on finish() finds it through the link and its deleted flag.
        VRAKInlineList_removeNodeEA(&rw->topicQueryList, &topicQueries_[0]->node);
        VRAKInlineList_addNodeToBackEA(&rw->topicQueryQueueList, &link->node);
    }));
    // Returns two loans to each owner. The topic query's collator then has none left, and because
    // its link is marked deleted, the collator and the link go with this call.
    finish(r);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    int32_t queues = -1;
    ASSERT_TRUE(
        rig_.withRW([&](PRESPsServiceReaderRW *rw) { queues = VRAKInlineList_getSize(&rw->topicQueryQueueList); }));
    EXPECT_EQ(queues, 0);
    /* The collator is gone with its queues. */
    sides_[1].c = nullptr;
    // TearDown() would otherwise return these queues and delete the collator a second time.
    sides_[1].queues.clear();
}

TEST_F(PsReaderKeyed, finishPostsTheRetryCommitEventAndServesLaterOwnersWhenPostingFails)
{
    // The generator interface is the first member, so the callback can cast the pointer it
    // receives back to the whole struct. Returning 0 tells the reader that the event was not
    // posted.
    struct FailingGenerator {
        ORXEventGenerator parent;
        int32_t posts;
    } generator{{[](ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                    const ORXEventCookie *, int32_t, const ORXEventActivityInfo *) -> int32_t {
                    reinterpret_cast<FailingGenerator *>(g)->posts++;
                    return 0;
                }},
                0};
    rig_.service.facadeEventGenerator = &generator.parent;
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    ASSERT_NE(tq, nullptr);
    putInto(0, 1, 2);
    putInto(1, 2, 2);
    // A collator is retried after a finish only when this flag is set. The topic query's stays 0,
    // so a single post is expected although two owners are served.
    c_->retryRejectedSamples = 1;
    Result r = readOrTake(false, -1);
    ASSERT_EQ(r.infoCount, 4);
    // The own collator is the first owner and its post fails. The loans of the second owner must
    // still go back, which the checks below confirm for both.
    finish(r, 1);
    EXPECT_EQ(generator.posts, 1);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);
    // The event was never accepted, so no handler clears the flag; the test resets it before
    // teardown.
    c_->retryRejectedSamples = 0;
}

/* The retry-commit event retries the collator its cookie names (the
 * reader's own, or a topic query's by its GUID) and clears that one's
 * pending flag; a topic query that is gone is warned about and nothing
 * changes. */
TEST_F(PsReaderKeyed, theRetryCommitEventRetriesTheCollatorItsCookieNames)
{
    const MIGRtpsGuid tqGuid = {7, 7, 7, 0xC7};
    PRESCstReaderCollator *tq = addTopicQuery(tqGuid);
    ASSERT_NE(tq, nullptr);
    // Builds the cookie by hand and runs the event handler directly. The reader's weak reference
    // sits at the start, and the topic query's GUID at byte 16. Without a GUID those bytes stay
    // zero, which names the reader's own collator.
    const auto fire = [&](const MIGRtpsGuid *topicQuery) {
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &rig_.reader.readerRef, sizeof(VRAKWeakReference));
        if (topicQuery != nullptr) {
            // The GUID travels in network byte order: on a little-endian host the word 7 is stored
            // as the bytes 0, 0, 0, 7.
            const uint32_t words[4] = {__builtin_bswap32(topicQuery->hostId), __builtin_bswap32(topicQuery->appId),
                                       __builtin_bswap32(topicQuery->instanceId),
                                       __builtin_bswap32(topicQuery->objectId)};
            memcpy(cookie.u.bytes + 16, words, sizeof(words));
        }
        ORXNtpTime t = {100, 0}, n = {0, 0}, sn = {0, 0};
        return PRESPsService_onReaderRetryCommitEvent(&rig_.service.readerRetryCommitListener, &n, &sn, &t, &t, &sn,
                                                      &cookie, worker_);
    };
    c_->retryRejectedSamples = 1;
    tq->retryRejectedSamples = 1;
    // Only the named collator is served: its flag falls to 0 while the own collator's stays 1.
    EXPECT_EQ(fire(&tqGuid), 0);
    EXPECT_EQ(tq->retryRejectedSamples, 0);
    EXPECT_EQ(c_->retryRejectedSamples, 1);
    const MIGRtpsGuid gone = {9, 9, 9, 0xC7};
    // Older messages are dropped, so the warning found below must come from this call.
    logtest::clearCaptured();
    // A topic query that has gone is not a failure for the event: it returns 0 as in the other
    // cases.
    EXPECT_EQ(fire(&gone), 0);
    EXPECT_TRUE(logtest::logged("TopicQuery already destroyed")) << logtest::allLogged();
    EXPECT_EQ(c_->retryRejectedSamples, 1);
    EXPECT_EQ(fire(nullptr), 0);
    EXPECT_EQ(c_->retryRejectedSamples, 0);
}

/* A deleted topic query's collator is not retried; a live one after it in
 * the same finish still is. */
TEST_F(PsReaderKeyed, theRetryOfADeletedTopicQueryIsSkippedForItAlone)
{
    // Counts posts and keeps the last cookie's topic query GUID and activity info, so the test can
    // tell which collator the retry was for. It returns 1, meaning posted.
    struct CountingGenerator {
        ORXEventGenerator parent;
        int32_t posts;
        uint8_t lastTopicQuery[16];
        ORXEventActivityInfo lastTracking;
    } generator{{[](ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                    const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *tracking) -> int32_t {
                    auto *c = reinterpret_cast<CountingGenerator *>(g);
                    c->posts++;
                    memcpy(c->lastTopicQuery, cookie->u.bytes + 16, 16);
                    if (tracking != nullptr) c->lastTracking = *tracking;
                    return 1;
                }},
                0,
                {},
                {}};
    rig_.service.facadeEventGenerator = &generator.parent;
    PRESCstReaderCollator *deleted = addTopicQuery({7, 7, 7, 0xC7});
    PRESCstReaderCollator *live = addTopicQuery({8, 8, 8, 0xC7});
    ASSERT_NE(deleted, nullptr);
    ASSERT_NE(live, nullptr);
    putInto(1, 2, 1);
    putInto(2, 3, 1);
    Result r = readOrTake(false, -1);
    ASSERT_EQ(r.infoCount, 2);
    // These links live on the stack, so the reader must neither free them nor keep them after the
    // test. The extra loan and the unlinking at the end see to that.
    PRESPsReaderTopicQueryQueue links[2];
    memset(links, 0, sizeof(links));
    links[0].queue = deleted;
    links[0].topicQueryGuid = {7, 7, 7, 0xC7};
    links[0].topicQueryDeleted = 1;
    links[1].queue = live;
    links[1].topicQueryGuid = {8, 8, 8, 0xC7};
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        /* The deleted one keeps a loan elsewhere, so its queue stays. */
        VRAKInlineList_addNodeToBackEA(&rw->topicQueryQueueList, &links[0].node);
        VRAKInlineList_addNodeToBackEA(&rw->topicQueryQueueList, &links[1].node);
    }));
    deleted->retryRejectedSamples = 1;
    live->retryRejectedSamples = 1;
    links[0].topicQueryDeleted = 0; /* not deleted while it is read again below */
    // Loans the same two samples a second time. When r is finished, each collator still has a loan
    // from this read, so the one marked deleted is not removed during the retry check.
    Result keep = readOrTake(false, -1);
    links[0].topicQueryDeleted = 1;
    finish(r, 1);
    // Both collators have the retry flag set, but the deleted one is passed over, which leaves one
    // post.
    EXPECT_EQ(generator.posts, 1);
    // The GUID {8, 8, 8, 0xC7} of the live topic query, each word in network byte order.
    const uint8_t expected[16] = {0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0xC7};
    EXPECT_EQ(memcmp(generator.lastTopicQuery, expected, 16), 0);
    EXPECT_EQ(generator.lastTracking.entityWord, KEYED_READER) << "the area tracking names the reader";
    EXPECT_EQ(generator.lastTracking.activityResource.resource.kind, ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT);
    ASSERT_NE(generator.lastTracking.activityResource.resource.format, nullptr);
    EXPECT_STREQ(generator.lastTracking.activityResource.resource.format, "FINSIH DR");
    // Unmarked before its last loan returns. Otherwise this finish would delete the collator,
    // which TearDown() still deletes itself, along with a link that is on the stack.
    links[0].topicQueryDeleted = 0;
    finish(keep, 0);
    deleted->retryRejectedSamples = 0;
    live->retryRejectedSamples = 0;
    // The nodes vanish when the test returns, while TearDown() still works on the reader, so they
    // must leave its list first.
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) {
        VRAKInlineList_removeNodeEA(&rw->topicQueryQueueList, &links[0].node);
        VRAKInlineList_removeNodeEA(&rw->topicQueryQueueList, &links[1].node);
    }));
}

/* A remote writer's topic-query session gets a queue in the collator of
 * every topic query of the reader (none in the reader's own collator);
 * the reader's own session gets the own collator's queue as the match's
 * collator entry. Giving them back deletes every one. */
TEST_F(PsReaderKeyed, matchQueuesOfATopicQuerySessionGoToEveryTopicQueryCollator)
{
    PRESCstReaderCollator *first = addTopicQuery(MIGRtpsGuid{7, 7, 7, 0x1C1});
    PRESCstReaderCollator *second = addTopicQuery(MIGRtpsGuid{7, 7, 7, 0x2C1});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const MIGRtpsGuid remote = {5, 5, 5, 0x702};
    // The remote writer's id plus two steps of 256: 0x702 + 0x200 = 0x902. The different id lets
    // the lookups below tell the session's queues from the writer's own.
    const MIGRtpsGuid session = {5, 5, 5, 0x702 + 2 * 256};
    PRESPsServiceRemoteWriterRO ro;
    PRESPsServiceRemoteWriterRW wrw;
    PRESPsServiceMatchingRW ownMatch;
    PRESPsServiceMatchingRW queryMatch;
    memset(&ro, 0, sizeof(ro));
    memset(&wrw, 0, sizeof(wrw));
    memset(&ownMatch, 0, sizeof(ownMatch));
    memset(&queryMatch, 0, sizeof(queryMatch));
    ORXNtpTime_setInfinite(&wrw.lifespan);
    ownMatch.remoteWriterGuid = remote;
    queryMatch.remoteWriterGuid = remote;
    // Searches active and inactive queues alike, so a null result later means that the queue is
    // gone and not merely inactive.
    const int32_t findAll = PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE;

    VRAKCursor *cursor = nullptr;
    // The matching calls work on the locked reader record, so the lock is held from here until the
    // unlock at the end of the test.
    PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    ASSERT_NE(rw, nullptr);
    // The third argument is 1 for the topic-query session and 0 in the next call for the writer's
    // own session. It decides whether the topic queries' collators or the reader's own get the
    // queues.
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 1, 1, rw, &session, &ro, &wrw,
                                                          &queryMatch, worker_),
              1);
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 0, 1, rw, &remote, &ro, &wrw,
                                                          &ownMatch, worker_),
              1);
    // Two topic queries give two entries, in the order the queries were added. The collator entry
    // is null because this session has no queue in the reader's own collator.
    ASSERT_EQ(queryMatch.writerQueues.count, 2);
    EXPECT_EQ(queryMatch.writerQueues.collatorEntry, nullptr);
    EXPECT_EQ(queryMatch.writerQueues.entries[0],
              PRESCstReaderCollator_findRemoteWriterQueue(first, &session, findAll));
    EXPECT_EQ(queryMatch.writerQueues.entries[1],
              PRESCstReaderCollator_findRemoteWriterQueue(second, &session, findAll));
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(rw->collator, &session, findAll), nullptr);
    ASSERT_EQ(ownMatch.writerQueues.count, 1);
    // For the writer's own session the single queue is also the collator entry, which code needing
    // the own collator's queue reads.
    EXPECT_EQ(ownMatch.writerQueues.collatorEntry,
              PRESCstReaderCollator_findRemoteWriterQueue(rw->collator, &remote, findAll));

    // Preset to a value the call would not leave by chance, so the 0 checked below was written by
    // it. The next call passes null, as this output is optional.
    int32_t anyChange = 5;
    PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, nullptr, nullptr, &anyChange, &queryMatch, &now_, &now_,
                                                1, 0, worker_);
    PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, nullptr, nullptr, nullptr, &ownMatch, &now_, &now_, 1, 0,
                                                worker_);
    EXPECT_EQ(anyChange, 0);
    EXPECT_EQ(queryMatch.writerQueues.count, 0);
    EXPECT_EQ(ownMatch.writerQueues.collatorEntry, nullptr);
    // This reader does not recover instance states, so a returned queue is deleted outright. With
    // recovery turned on, the queue is kept as inactive instead.
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(first, &session, findAll), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(second, &session, findAll), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(rw->collator, &remote, findAll), nullptr);
    PRESPsReader_unlockReader(cursor);
}

TEST_F(PsReaderKeyed, operationsOnADestroyedReaderFailAndFinishStillGivesTheArraysBack)
{
    putInto(0, 1, 2);
    Result r = readOrTake(false, -1);
    ASSERT_EQ(r.infoCount, 2);
    // The state is set directly, without tearing the reader down, so only the state check stands
    // between the call and a collator that still has samples.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    Result refused = readOrTake(false, -1);
    EXPECT_EQ(refused.ok, 0);
    EXPECT_EQ(refused.data, nullptr);
    // Enabled again so that the finish and TearDown() run on a usable reader.
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    finish(r);
}

TEST_F(PsReaderKeyed, queueStatusCountsAgreeWithWhatWasTakenForTheOwnQueueAndATopicQuery)
{
    const MIGRtpsGuid tqGuid = {7, 7, 7, 0xC7};
    ASSERT_NE(addTopicQuery(tqGuid), nullptr);
    putInto(0, 1, 3);
    putInto(1, 2, 5);
    // Presets of -1 make a slot the call did not write visible. In these checks slot 2 holds the
    // number of samples available, and slot 3 is 0.
    int32_t own[4] = {-1, -1, -1, -1};
    ASSERT_EQ(PRESPsReader_getReaderQueueStatus(reader_, nullptr, own, worker_), 1);
    EXPECT_EQ(own[2], 3);
    EXPECT_EQ(own[3], 0);
    int32_t tq[4] = {-1, -1, -1, -1};
    ASSERT_EQ(PRESPsReader_getReaderQueueStatus(reader_, &tqGuid, tq, worker_), 1);
    EXPECT_EQ(tq[2], 5);

    Result r = readOrTake(true, 2, PRES_PS_READER_SOURCE_OWN);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 2);
    finish(r);
    ASSERT_EQ(PRESPsReader_getReaderQueueStatus(reader_, nullptr, own, worker_), 1);
    // 3 queued minus 2 taken leaves 1. Finishing the loan does not bring taken samples back.
    EXPECT_EQ(own[2], 1) << "taken samples leave the queue's count";
    ASSERT_EQ(PRESPsReader_getReaderQueueStatus(reader_, &tqGuid, tq, worker_), 1);
    EXPECT_EQ(tq[2], 5) << "the topic query's queue is untouched";

    const MIGRtpsGuid unknown = {1, 2, 3, 4};
    int32_t none[4] = {-1, -1, -1, -1};
    // A failed lookup leaves the caller's array as it was, so its contents may be used only after
    // a return of 1.
    EXPECT_EQ(PRESPsReader_getReaderQueueStatus(reader_, &unknown, none, worker_), 0);
    EXPECT_TRUE(
        logtest::logged("Failed to find queue for TopicQuery guid: 0x00000001,0x00000002,0x00000003:0x00000004"));
    EXPECT_TRUE(logtest::logged("reader queue"));
    EXPECT_EQ(none[0], -1);
}

/* Explicit acknowledgement through a keyed reader whose collator keeps
 * application acknowledgements; the writer's queue is the physical writer
 * of its own virtual writer. */
class PsReaderKeyedAck : public ReadFixture {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        // Must be set before the collator is created: the list of virtual writers, asserted just
        // below, is part of a collator that keeps acknowledgements.
        property_.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_EXPLICIT;
        property_.childProperty.samplesPerAppAck = 100;
        ASSERT_NE(createWithWriter(), nullptr);
        ASSERT_NE(c_->virtualWriterList, nullptr);
        int32_t reason = 0, existed = 0;
        // Asserted under the queue's own GUID, so the writer stands for itself and an
        // acknowledgement for that GUID finds this virtual writer.
        vw_ = PRESReaderQueueVirtualWriterList_assertVirtualWriter(c_->virtualWriterList, c_->virtualReader, &reason,
                                                                   &writer_->writerGuid, 0);
        ASSERT_NE(vw_, nullptr);
        PRESReaderQueueVirtualSampleParams params;
        memset(&params, 0, sizeof(params));
        // The parameters point into writer_ for the message and the first relevant number, so that
        // the acknowledgement state is the one the tests read from writer_.
        params.appAckMessage = &writer_->appAckState.message;
        params.physicalGuid = writer_->writerGuid;
        params.remoteWriterQueue = writer_;
        params.remoteReliabilityKind = 2;
        params.firstRelevantSn = &writer_->firstRelevantSn;
        params.keyed = 1;
        ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw_, &reason, &existed, &params), nullptr);
        startRig(PRES_ACK_KIND_APPLICATION_EXPLICIT);
    }

    void TearDown() override
    {
        rig_.finish();
        ReadFixture::TearDown();
    }

    // Can be called again in a test: it finishes the running rig and starts a new one over the
    // same collator. The first call comes from SetUp(), when no rig has been started yet.
    void startRig(int32_t acknowledgmentKind)
    {
        rig_.finish();
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.collator = c_;
        rw.typePlugin = &plugin_;
        rw.typePluginEndpointData = &type_;
        rw.maxSamplesPerRead = 4;
        // The reader's kind is set apart from the collator's. A test can therefore turn
        // acknowledgement off in the reader while the collator still has its lists.
        rw.acknowledgmentKind = acknowledgmentKind;
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, KEYED_READER, rw));
        reader_ = &rig_.reader;
    }

    bool acknowledged(uint32_t sn)
    {
        // Accepts a number from either list, since a new acknowledgement may still be pending. The
        // high word is fixed at 0, which covers the small numbers used here.
        const VRAKSequenceNumber s = {0, sn};
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw_->appAckState->acknowledgedList, &s) != 0 ||
               VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw_->appAckState->pendingList, &s) != 0;
    }

    psreadertest::ReaderRig rig_;
    PRESPsReader *reader_ = nullptr;
    PRESReaderQueueVirtualWriter *vw_ = nullptr;
};

TEST_F(PsReaderKeyedAck, oneSampleAndUpThroughReachTheCollator)
{
    const VRAKSequenceNumber three = {0, 3};
    PRESReturnCode_t reason = 0;
    // Acknowledges number 3 alone. The numbers below it are not included, unlike in the up-through
    // call further down.
    ASSERT_EQ(PRESPsReader_acknowledgeSample(reader_, &reason, &writer_->writerGuid, &three, nullptr, worker_), 1);
    EXPECT_TRUE(acknowledged(3));
    EXPECT_FALSE(acknowledged(4));
    EXPECT_EQ(writer_->appAckState.pendingAckCount, 1); /* one sample counted */
    const VRAKSequenceNumber five = {0, 5};
    ASSERT_EQ(PRESPsReader_acknowledgeUpThroughSample(reader_, &reason, &writer_->writerGuid, &five, nullptr, worker_),
              1);
    // The interval runs from 1 to 5 and includes 3, acknowledged before. The count grows by the
    // full 5, so 3 is counted twice: 1 + 5 = 6.
    for (uint32_t sn = 1; sn <= 5; ++sn) EXPECT_TRUE(acknowledged(sn)) << sn;
    EXPECT_FALSE(acknowledged(6));
    EXPECT_EQ(writer_->appAckState.pendingAckCount, 1 + 5); /* the interval from 1 counted whole */
    // No sample was put into or read from the collator in this test; the call succeeds and the
    // count stays at 6.
    EXPECT_EQ(PRESPsReader_acknowledgeAll(reader_, &reason, nullptr, worker_), 1);
    EXPECT_EQ(writer_->appAckState.pendingAckCount, 1 + 5);
}

TEST_F(PsReaderKeyedAck, unknownWriterFailsAndADisabledKindAcknowledgesNothing)
{
    const MIGRtpsGuid unknown = {9, 9, 9, 9};
    const VRAKSequenceNumber one = {0, 1};
    PRESReturnCode_t reason = 0;
    logtest::clearCaptured();
    // The writer must be known to the collator. If it is not, the call fails with a general error
    // and a log line, and does not create a virtual writer.
    EXPECT_EQ(PRESPsReader_acknowledgeUpThroughSample(reader_, &reason, &unknown, &one, nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("acknowledge keyed virtual sample"));
    // Starts the reader again with the protocol kind over the same collator. The call then returns
    // 1 but records nothing, so success alone does not prove that a sample was acknowledged. The
    // reason pointer may be null.
    startRig(PRES_ACK_KIND_PROTOCOL);
    EXPECT_EQ(PRESPsReader_acknowledgeSample(reader_, nullptr, &writer_->writerGuid, &one, nullptr, worker_), 1);
    EXPECT_FALSE(acknowledged(1));
    EXPECT_EQ(writer_->appAckState.pendingAckCount, 0);
}

/* A topic query's collator that fails its read after the own collator put
 * loans into the shared arrays: those loans go back to their owner before
 * the arrays return to the pool, and the call leaves nothing loaned. The
 * failure: the query's collator keeps application acknowledgements and its
 * sample names a virtual writer without acknowledgement state, so recording
 * the read sequence number fails. */
TEST_F(PsReaderKeyed, aFailingTopicQueryGivesBackTheLoansEarlierSourcesGathered)
{
    // Changed only around addTopicQuery(), so just the query's collator keeps acknowledgements.
    // The own collator was built in SetUp() and is not affected.
    property_.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_EXPLICIT;
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    property_.base.acknowledgmentKind = PRES_ACK_KIND_PROTOCOL;
    ASSERT_NE(tq, nullptr);
    ASSERT_NE(tq->virtualWriterList, nullptr);
    putInto(0, 1, 2);
    // Switches sides by hand instead of using putInto(), because the test needs the entry that
    // put() returns.
    use(1);
    PRESCstReaderCollatorEntry *e = put(2);
    use(0);
    ASSERT_NE(e, nullptr);
    PRESReaderQueueVirtualWriter withoutState;
    // Zeroed, so its acknowledgement state is null; that is what makes the topic query's part of
    // the read fail.
    memset(&withoutState, 0, sizeof(withoutState));
    e->virtualWriter = &withoutState;

    // The own collator comes first and puts its 2 loans into the arrays. The topic query then
    // fails, and the whole call has to undo what was gathered.
    Result r = readOrTake(false, 6);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.failReason, PRES_RETURN_ERROR);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.infos, nullptr);
    EXPECT_EQ(r.dataCount, 0);
    EXPECT_EQ(r.infoCount, 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    // Checks the counter as well as the query, since one loan too few or too many given back would
    // show here.
    EXPECT_EQ(c_->outstandingLoanCount, 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);

    // The entry must drop the pointer to a local object before the next read and before the test
    // returns.
    e->virtualWriter = nullptr;
    Result again = readOrTake(false, 6);
    ASSERT_EQ(again.ok, 1);
    // 2 own samples and 1 from the topic query: the failed read lost none of them.
    EXPECT_EQ(again.infoCount, 3);
    finish(again);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);
}

/* Instance lookup of the reader (PsEndpointQuery.h): the own collator
 * first, then the topic queries' collators in order. */
TEST_F(PsReaderKeyed, lookupInstanceSearchesTheOwnCollatorThenEachTopicQuery)
{
    plugin_.getKeyKind = collatortest::fakeGuidKeyKind; // the sample's 16 bytes are the key hash
    putInto(0, 1);
    ASSERT_NE(addTopicQuery({7, 7, 7, 0xC7}), nullptr);
    ASSERT_NE(addTopicQuery({8, 8, 8, 0xC7}), nullptr);
    // Only the second topic query holds key 2. The lookup has to pass the own collator and the
    // empty first query before it finds it.
    putInto(2, 2);
    auto lookup = [&](uint8_t key) {
        // The key is in the first and the last byte of the 16: for key 2 the hash starts and ends
        // with 2. The checks can look at either end to see that the whole hash was carried over.
        const uint32_t sample[4] = {(uint32_t)key << 24, 0, 0, key};
        PRESInstanceHandle h;
        // Filled with a pattern first, so a handle the call leaves unwritten fails the checks.
        memset(&h, 0xCD, sizeof(h));
        PRESPsReader_lookupInstance(reader_, sample, &h, worker_);
        return h;
    };
    PRESInstanceHandle h = lookup(1);
    EXPECT_EQ(h.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(h.keyHash[0], 1);
    h = lookup(2); // only in the second topic query's collator
    EXPECT_EQ(h.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(h.keyHash[15], 2);
    h = lookup(3);
    // Not found is reported in the handle itself: no kind, but a length of 16 and a zeroed hash.
    EXPECT_EQ(h.kind, PRES_INSTANCE_HANDLE_KIND_NONE);
    EXPECT_EQ(h.length, 16);
    EXPECT_EQ(h.keyHash[0], 0);

    plugin_.getKeyKind = nullptr; // key kind 0: nothing is searched
    EXPECT_EQ(lookup(1).kind, PRES_INSTANCE_HANDLE_KIND_NONE);
    plugin_.getKeyKind = collatortest::fakeGuidKeyKind;
    logtest::ScopedCapture capture;
    // A destroyed reader gives the same empty handle as an unknown key. Only the log, which names
    // the reader table, shows the difference.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(lookup(1).kind, PRES_INSTANCE_HANDLE_KIND_NONE);
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_READER_TABLE));
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

// Accepts every sample, so a slot's state depends only on the samples in the collator and whether
// they were read.
int32_t passEverySample(int32_t, void *, void *, const void *, const void *) { return 1; }

/* A query-condition filter of a topic query's collator: its slot's state
 * reaches the reader's query-filter state after a read. */
TEST_F(PsReaderKeyed, queryFilterStatesOfTheCollatorsReachTheReader)
{
    // The topic query's collator is built from this property, so the limit must be set first. Slot
    // 1, used below, needs room for two filters.
    property_.childProperty.maxQueryConditionFilters = 2;
    PRESCstReaderCollator *tq = addTopicQuery({7, 7, 7, 0xC7});
    ASSERT_NE(tq, nullptr);
    PRESCstReaderCollatorQueryFilterFunctions f{};
    f.evaluateDeserialized = passEverySample;
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(PRESCstReaderCollator_addQueryConditionFilter(tq, 1, &f, states, worker_));
    putInto(1, 3, 2);
    uint32_t tqStates[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    PRESCstReaderCollator_getQueryConditionState(tq, tqStates);
    // Word 0 has one bit per used slot: slot 1 gives 1 << 1 = 0x2. Word 2 holds the state of that
    // slot, which the test later compares with the reader's entry 1.
    EXPECT_EQ(tqStates[0], 0x2u);
    EXPECT_NE(tqStates[2], 0u);

    Result r = readOrTake(false, -1);
    EXPECT_EQ(r.infoCount, 2);
    // Fetched again because the read changed the samples to READ, and the reader must have the
    // state after that, not the one from the arrival.
    PRESCstReaderCollator_getQueryConditionState(tq, tqStates);
    uint32_t seen = 0;
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { seen = rw->queryFilterStates[1].current; }));
    EXPECT_EQ(seen, tqStates[2]);
    finish(r);
}

/* A reader without topic queries takes its query-filter states from the
 * calls on its own collator: each read, take and next sample moves the
 * slot's state (NOT_READ to READ, or out) and the reader's state follows. */
class PsReaderKeyedQueryFilter : public PsReaderKeyed {
protected:
    // Set in the constructor because SetUp() creates the collator with it. Two filters are needed
    // for slot 1 to exist.
    PsReaderKeyedQueryFilter() { maxQueryConditionFilters_ = 2; }
};

TEST_F(PsReaderKeyedQueryFilter, eachAccessOfTheOwnCollatorMovesTheReadersQueryFilterState)
{
    enum class Access { READ, TAKE, READ_NEXT_SAMPLE, TAKE_NEXT_SAMPLE };
    struct Case {
        const char *name;
        Access access;
        bool leavesSamples; /* the slot still holds a sample afterwards */
    };
    const Case cases[] = {
        {"read", Access::READ, true},
        {"take", Access::TAKE, false},
        {"read next sample", Access::READ_NEXT_SAMPLE, true},
        {"take next sample", Access::TAKE_NEXT_SAMPLE, false},
    };
    PRESCstReaderCollatorQueryFilterFunctions f{};
    f.evaluateDeserialized = passEverySample;
    uint32_t added[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(PRESCstReaderCollator_addQueryConditionFilter(c_, 1, &f, added, worker_));
    // Needed only by the two next-sample cases, which copy the sample instead of lending it.
    plugin_.copySample = [](PRESTypePluginEndpointData, void *, const void *) -> int32_t { return 1; };
    uint8_t key = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        putInto(0, key, 1);
        uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
        PRESCstReaderCollator_getQueryConditionState(c_, states);
        // The slot's state with one unread sample. The access has to change it, so it is kept for
        // comparison.
        const uint32_t arrival = states[2];
        ASSERT_NE(arrival, 0u);
        /* What the arrival's listener would have recorded. */
        ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { rw->queryFilterStates[1].current = arrival; }));

        if (k.access == Access::READ || k.access == Access::TAKE) {
            Result r = readOrTake(k.access == Access::TAKE, -1);
            ASSERT_EQ(r.ok, 1);
            ASSERT_EQ(r.infoCount, 1);
            finish(r);
        } else {
            int32_t found = 0;
            PRESSampleInfo info;
            memset(&info, 0, sizeof(info));
            char sample[16];
            ASSERT_EQ(k.access == Access::TAKE_NEXT_SAMPLE
                          ? PRESPsReader_takeNextSample(reader_, &found, sample, &info, worker_)
                          : PRESPsReader_readNextSample(reader_, &found, sample, &info, worker_),
                      1);
            ASSERT_EQ(found, 1);
        }
        PRESCstReaderCollator_getQueryConditionState(c_, states);
        EXPECT_NE(states[2], arrival);
        // After a read the slot still has a READ sample and its state is nonzero; after a take it
        // is empty and its state is 0.
        EXPECT_EQ(states[2] != 0u, k.leavesSamples);
        // Preset to all ones, so a lookup that did not run cannot look like a match.
        uint32_t seen = 0xFFFFFFFFu;
        ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { seen = rw->queryFilterStates[1].current; }));
        EXPECT_EQ(seen, states[2]);
        /* The next case starts from an empty slot. */
        Result rest = readOrTake(true, -1);
        // After the two take cases nothing is left. This take then succeeds with null arrays, and
        // finish() is called with a count of 0.
        ASSERT_EQ(rest.ok, 1);
        finish(rest);
        ++key;
    }
}

TEST_F(PsReaderKeyed, remoteWriterQueueStatusCountsTheWritersQueuedSamples)
{
    const MIGRtpsGuid writerGuid = writer_->writerGuid;
    putInto(0, 1, 3); /* committed directly: nothing stays charged to the writer */
    int32_t status[2] = {-1, -1};
    ASSERT_EQ(PRESPsReader_getRemoteWriterQueueStatus(reader_, nullptr, &writerGuid, status, worker_), 1);
    // Slot 0 is the number charged to the writer and slot 1 the number queued. Both are compared
    // with the queue's own counters, so the test does not fix a number for either.
    EXPECT_EQ(status[0], writer_->chargedSampleCount);
    EXPECT_EQ(status[1], writer_->queuedSampleCount);

    const MIGRtpsGuid stranger = {9, 9, 9, 0x102};
    int32_t none[2] = {-1, -1};
    EXPECT_EQ(PRESPsReader_getRemoteWriterQueueStatus(reader_, nullptr, &stranger, none, worker_), 0);
    EXPECT_TRUE(logtest::logged("remote writer queue"));
    EXPECT_EQ(none[0], -1);
    // Here the writer is known but the topic query is not. The array still has its presets,
    // because neither failing call writes to it.
    const MIGRtpsGuid unknownQuery = {1, 2, 3, 4};
    EXPECT_EQ(PRESPsReader_getRemoteWriterQueueStatus(reader_, &unknownQuery, &writerGuid, none, worker_), 0);
    EXPECT_EQ(none[1], -1);
}

TEST_F(PsReaderKeyed, anInstanceReadFindsAnInstanceRegisteredInASourceTheMaskSkips)
{
    const MIGRtpsGuid tqGuid = {7, 7, 7, 0xC7};
    PRESCstReaderCollator *tq = addTopicQuery(tqGuid);
    ASSERT_NE(tq, nullptr);
    putInto(1, 2, 3);
    PRESInstanceHandle h;
    setHandle(&h, 2, PRES_INSTANCE_HANDLE_KIND_XCDR);
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "read");
        Result r;
        // The source mask limits where samples are taken from, not where the instance is looked
        // up. The instance is known only to the topic query, so with the own source alone the call
        // succeeds with 0 samples.
        r.ok = PRESPsReader_readOrTakeInstanceI(reader_, &r.failReason, &r.instanceFailReason, &r.data, &r.dataCount,
                                                &r.infos, &r.infoCount, take ? 1 : 0, -1, &h, nullptr, -1, -1, -1,
                                                PRES_PS_READER_SOURCE_OWN, -1, worker_);
        EXPECT_EQ(r.ok, 1) << "the instance exists, in the skipped topic query";
        EXPECT_NE(r.instanceFailReason, PRES_RETURN_NO_INSTANCE);
        EXPECT_EQ(r.infoCount, 0);
        finish(r);
    }
    /* Unknown everywhere: still no such instance. */
    PRESInstanceHandle unknown;
    setHandle(&unknown, 9, PRES_INSTANCE_HANDLE_KIND_XCDR);
    Result r;
    r.ok = PRESPsReader_readOrTakeInstanceI(reader_, &r.failReason, &r.instanceFailReason, &r.data, &r.dataCount,
                                            &r.infos, &r.infoCount, 0, -1, &unknown, nullptr, -1, -1, -1,
                                            PRES_PS_READER_SOURCE_OWN, -1, worker_);
    // With no collator knowing the key, the same mask gives a failure. A caller can thus tell an
    // instance without accessible samples from one that does not exist.
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.instanceFailReason, PRES_RETURN_NO_INSTANCE);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(tq), 0);
}

/* The service's periodic clean-up on a keyed reader: the collator's
 * entries whose expiration time has come leave, later ones stay, and the
 * reader's read-condition state follows the collator's. */
TEST_F(PsReaderKeyed, serviceCleanupRemovesTheCollatorsExpiredEntries)
{
    // The clock interface comes first, so the callback can cast back to the struct and return a
    // time that moves only when the test sets it.
    struct FixedClock {
        ORXClock parent;
        ORXNtpTime now;
    } clock = {};
    clock.parent.getTime = [](ORXClock *c, ORXNtpTime *t) noexcept -> int32_t {
        *t = reinterpret_cast<FixedClock *>(c)->now;
        return 1;
    };
    clock.now = now_;
    ASSERT_TRUE(rig_.prepareServiceCleanup(&clock.parent));
    PRESCstReaderCollatorEntry *expired = put(1);
    PRESCstReaderCollatorEntry *later = put(2);
    ASSERT_NE(expired, nullptr);
    ASSERT_NE(later, nullptr);
    // Exactly the clock's time, which already counts as expired. The other entry has 5 seconds
    // left.
    expired->expirationTime = now_;
    later->expirationTime = {now_.sec + 5, 0};
    // The expiration times were set by hand, so the switch that makes the collator look at them
    // has to be set too.
    c_->entryExpirationEnabled = 1;
    PRESPsService_cleanup(&rig_.service, worker_);
    Result r = readOrTake(false, -1);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 1);
    EXPECT_EQ(r.key(0), 2);
    finish(r);
    uint32_t state = 0;
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { state = rw->readConditionState.current; }));
    // The reader keeps its own copy of the condition state. If clean-up did not refresh it, read
    // conditions would still see the removed sample.
    EXPECT_EQ(state, c_->readConditionStateMask);
    // 10 seconds on, past the second entry's 5. The collator becomes empty, and the state in the
    // reader goes to 0.
    clock.now = {now_.sec + 10, 0};
    PRESPsService_cleanup(&rig_.service, worker_);
    EXPECT_EQ(c_->firstEntry, nullptr);
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { state = rw->readConditionState.current; }));
    EXPECT_EQ(state, 0u);
}

/* A started cursor on the reader table, finished when it goes. */
struct ReaderCursor {
    VRAKCursor *cursor = nullptr;
    ReaderCursor(PRESPsReader *reader, VRAKWorker *worker)
    {
        // On failure the cursor is null and the destructor does nothing, so users must check the
        // cursor before passing it on.
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(reader->service->readerCursor, &cursor, nullptr, worker))
            cursor = nullptr;
    }
    ~ReaderCursor()
    {
        if (cursor != nullptr) VRAKCursor_finish(cursor);
    }
    // Not copyable, since two copies would finish the same cursor twice.
    ReaderCursor(const ReaderCursor &) = delete;
    ReaderCursor &operator=(const ReaderCursor &) = delete;
};

TEST_F(PsReaderKeyed, queueWithCursorNamesTheOwnCollatorOrATopicQuerysAndRefusesADeletedReader)
{
    const MIGRtpsGuid tqGuid = {7, 7, 7, 0xC7};
    PRESCstReaderCollator *tq = addTopicQuery(tqGuid);
    ASSERT_NE(tq, nullptr);
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    const MIGRtpsGuid unknown = {1, 2, 3, 4};
    struct Case {
        const char *name;
        const MIGRtpsGuid *guid;
        void *expected;
    };
    const Case cases[] = {
        {"null GUID: own", nullptr, c_},
        {"zero GUID: own", &zero, c_},
        {"topic query", &tqGuid, tq},
        {"unknown topic query", &unknown, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new cursor for each case, finished at the end of the loop body before the next one
        // starts.
        ReaderCursor rc(reader_, worker_);
        ASSERT_NE(rc.cursor, nullptr);
        int32_t isCollator = -1;
        EXPECT_EQ(PRESPsReader_getReaderQueueWithCursor(reader_, c.guid, rc.cursor, &isCollator, worker_), c.expected);
        // Written also when the topic query is unknown and no queue is returned, so the flag does
        // not show that one was found.
        EXPECT_EQ(isCollator, 1) << "a keyed reader's queues are collators";
    }
    EXPECT_TRUE(
        logtest::logged("Failed to find queue for TopicQuery guid: 0x00000001,0x00000002,0x00000003:0x00000004"));

    // The deletion message is logged at LOCAL level and would not be captured without this bit.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL; /* the fixture's SetUp resets the mask */
    for (const int32_t state : {PRES_PS_ENTITY_STATE_ENABLED + 1, PRES_PS_ENTITY_STATE_DESTROYED}) {
        SCOPED_TRACE(state);
        logtest::clearCaptured();
        rig_.reader.state = state;
        {
            // The inner block finishes this cursor before getReaderQueueStatus() is called, which
            // looks up the reader by itself.
            ReaderCursor rc(reader_, worker_);
            ASSERT_NE(rc.cursor, nullptr);
            EXPECT_EQ(PRESPsReader_getReaderQueueWithCursor(reader_, nullptr, rc.cursor, nullptr, worker_), nullptr);
        }
        int32_t status[4] = {-1, -1, -1, -1};
        EXPECT_EQ(PRESPsReader_getReaderQueueStatus(reader_, nullptr, status, worker_), 0);
        EXPECT_EQ(status[0], -1);
        const std::vector<std::string> lines = logtest::loggedLines();
        // One line comes from the call with the cursor, two from the status call: the deletion and
        // then the failed lookup. The order matters to the index checks below.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find("The reader has already been deleted."), std::string::npos);
        EXPECT_NE(lines[1].find("The reader has already been deleted."), std::string::npos);
        EXPECT_NE(logtest::loggedLevels()[1], logtest::loggedLevels()[2])
            << "the deletion at LOCAL, the lookup at ERROR";
        EXPECT_NE(lines[2].find("reader queue"), std::string::npos) << "the deletion first, then the failed lookup";
        // Put back for the next round and for TearDown().
        rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    }
}

TEST_F(PsReaderKeyed, findRemoteWriterQueueGivesTheWritersQueueAndLeavesTheOutputWhenNoQueueIsFound)
{
    const MIGRtpsGuid writerGuid = writer_->writerGuid;
    void *found = nullptr;
    int32_t isCollator = -1;
    ASSERT_EQ(PRESPsReader_findRemoteWriterQueue(reader_, nullptr, &writerGuid, &found, &isCollator, worker_), 1);
    EXPECT_EQ(found, writer_);
    EXPECT_EQ(isCollator, 1);

    const MIGRtpsGuid stranger = {9, 9, 9, 0x102};
    // A known queue without this writer is a success that writes null. The flag's address may be
    // null as well.
    ASSERT_EQ(PRESPsReader_findRemoteWriterQueue(reader_, nullptr, &stranger, &found, nullptr, worker_), 1);
    EXPECT_EQ(found, nullptr) << "a writer without queue is reported as none";

    /* No such topic query: success, and the outputs keep their preset. */
    const MIGRtpsGuid unknownQuery = {1, 2, 3, 4};
    // Its address cannot be a queue, so finding it unchanged proves that the output was not
    // written. Since the call still returns 1, a caller has to preset the output to notice an
    // unknown topic query.
    int sentinel = 0;
    found = &sentinel;
    isCollator = -1;
    ASSERT_EQ(PRESPsReader_findRemoteWriterQueue(reader_, &unknownQuery, &writerGuid, &found, &isCollator, worker_), 1);
    EXPECT_EQ(found, &sentinel);
    EXPECT_EQ(isCollator, -1);
}

/* A keyed reader that recovers instance states, with the participant's
 * instance-state request service whose send events are recorded. */
class PsReaderKeyedRecovering : public PsReaderKeyed {
protected:
    // Chosen in the constructor because the base SetUp() builds the collator with it. It makes the
    // collator keep the queue of a lost writer as inactive.
    PsReaderKeyedRecovering() { instanceStateConsistency_ = PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE; }
    void SetUp() override
    {
        // The base SetUp() starts the rig, so the service fields below can be set only afterwards.
        PsReaderKeyed::SetUp();
        // The event function and the service it belongs to. The request service itself is not
        // attached here; each test decides that.
        record_.sendListener = {{PRESInstanceStateEventListener_onSendRequestOrDisposeEvent}, &rig_.service};
        rig_.service.facadeEventGenerator = &events_.parent;
        rig_.service.requestMissedStates = PRESInstanceStateRequestService_requestMissedStates;
    }
    void TearDown() override
    {
        // Detached before the rig is finished, so the teardown neither asks for states nor posts
        // to the recorder.
        rig_.service.requestMissedStates = nullptr;
        rig_.service.instanceStateRequestService = nullptr;
        rig_.service.facadeEventGenerator = nullptr;
        PsReaderKeyed::TearDown();
    }

    /* The posted send events, in order (every posting of these tests is one). */
    std::vector<psrig::RecordingGenerator<PRESIstSendEventInfo>::Post> &sends() { return events_.posts; }

    psrig::RecordingGenerator<PRESIstSendEventInfo> events_;
    PRESInstanceStateRequestService record_{};
};

/* When a remote writer the reader lost (its queue kept inactive) matches
 * again, the reader asks it for the instance states changed after the
 * last sequence number it received from it, and waits for that answer.
 * A writer matched for the first time, a writer announcing no
 * instance-state consistency, or a participant without the request
 * service (no instance-state endpoint to take the answer) asks nothing. */
TEST_F(PsReaderKeyedRecovering, aWriterMatchedAgainIsAskedForTheStatesItChangedAfterTheLastSampleReceived)
{
    struct Case {
        const char *what;
        int32_t writerConsistency;
        bool service;
        bool asked;
    };
    const Case cases[] = {
        {"a writer with instance-state consistency", 1, true, true},
        {"a writer without it", 0, true, false},
        {"no request service", 1, false, false},
    };
    const int32_t findAll = PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE;
    uint32_t host = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without a request service nothing may be asked, even of a writer that announces
        // consistency. The third case checks this.
        rig_.service.instanceStateRequestService = c.service ? &record_ : nullptr;
        sends().clear();
        // A new host per case (21, 22, 23), so the first match never finds an inactive queue left
        // over from the case before.
        const MIGRtpsGuid remote = {++host, 5, 5, 0x702};
        PRESPsServiceRemoteWriterRO ro;
        PRESPsServiceRemoteWriterRW wrw;
        memset(&ro, 0, sizeof(ro));
        memset(&wrw, 0, sizeof(wrw));
        ro.endpoint.instanceStateConsistency = c.writerConsistency;
        // Expected again in the request as the writer's group id.
        ro.endpoint.groupOid = 0x308;
        ORXNtpTime_setInfinite(&wrw.lifespan);
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
        ASSERT_NE(rw, nullptr);
        // Clears the record on each call, so the second match starts without queues, as one for a
        // newly discovered writer would.
        auto match = [&](PRESPsServiceMatchingRW *m) {
            memset(m, 0, sizeof(*m));
            m->remoteWriterGuid = remote;
            return PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 0, 1, rw, &remote, &ro, &wrw, m,
                                                               worker_);
        };
        PRESPsServiceMatchingRW first;
        ASSERT_EQ(match(&first), 1);
        ASSERT_NE(first.writerQueues.collatorEntry, nullptr);
        EXPECT_TRUE(sends().empty()) << "a writer seen for the first time";
        // Stands for samples received up to number 7; the request must carry this value.
        first.writerQueues.collatorEntry->lastReceivedSn = {0, 7};
        // Ends the match as if the writer were lost. Because the collator recovers instance
        // states, its queue becomes inactive and keeps the last received number.
        PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, nullptr, nullptr, nullptr, &first, &now_, &now_, 1,
                                                    0, worker_);
        ASSERT_NE(
            PRESCstReaderCollator_findRemoteWriterQueue(rw->collator, &remote, PRES_CST_READER_COLLATOR_FIND_INACTIVE),
            nullptr)
            << "the lost writer's queue is kept";

        PRESPsServiceMatchingRW again;
        // Finds the inactive queue and uses it again, which is what tells a returning writer from
        // a new one.
        ASSERT_EQ(match(&again), 1);
        ASSERT_NE(again.writerQueues.collatorEntry, nullptr);
        EXPECT_EQ(again.writerQueues.collatorEntry,
                  PRESCstReaderCollator_findRemoteWriterQueue(rw->collator, &remote, findAll));
        ASSERT_EQ(sends().size(), c.asked ? 1u : 0u);
        // The flag marks that an answer is awaited. It must be set exactly when a request was
        // posted; otherwise the reader would wait for an answer that nobody was asked for.
        EXPECT_EQ(again.writerQueues.collatorEntry->instanceStateRequestOutstanding, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(sends()[0].listener, &record_.sendListener.parent);
            EXPECT_EQ(sends()[0].name, "SEND REQUEST FOR INSTANCE STATE");
            const PRESIstSendEventInfo &sent = sends()[0].cookie;
            EXPECT_EQ(sent.isRequest, 1);
            EXPECT_EQ(0, memcmp(&sent.writerGuid, &remote, sizeof(remote)));
            EXPECT_EQ(0, memcmp(&sent.readerGuid, &reader_->guid, sizeof(remote)));
            EXPECT_EQ(sent.sequenceNumber.high, 0);
            // The last number received, not the one after it: the writer is asked for changes
            // later than 7.
            EXPECT_EQ(sent.sequenceNumber.low, 7u);
            EXPECT_EQ(sent.writerGroupId, 0x308u);
            EXPECT_EQ(sent.readerGroupId, rig_.group.guid.objectId);
            EXPECT_EQ(sent.session, 0);
        }
        PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, nullptr, nullptr, nullptr, &again, &now_, &now_, 1,
                                                    0, worker_);
        PRESPsReader_unlockReader(cursor);
    }
}

/* A writer whose liveliness was lost (its queue made inactive) and that is
 * heard again is asked for the states it changed after the last sequence
 * number the reader received from it, once; a queue still active asks
 * nothing. */
TEST_F(PsReaderKeyedRecovering, aWriterHeardAgainAfterItWasNotAliveIsAskedOnceForTheStatesItChanged)
{
    rig_.service.instanceStateRequestService = &record_;
    const MIGRtpsGuid remote = {40, 5, 5, 0x702};
    PRESPsServiceRemoteWriterRO ro;
    PRESPsServiceRemoteWriterRW wrw;
    PRESPsServiceMatchingRW match;
    memset(&ro, 0, sizeof(ro));
    memset(&wrw, 0, sizeof(wrw));
    memset(&match, 0, sizeof(match));
    ro.endpoint.instanceStateConsistency = 1;
    ro.endpoint.groupOid = 0x308;
    ORXNtpTime_setInfinite(&wrw.lifespan);
    match.remoteWriterGuid = remote;
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    ASSERT_NE(rw, nullptr);
    ASSERT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 0, 1, rw, &remote, &ro, &wrw, &match,
                                                          worker_),
              1);
    PRESCstReaderCollatorRemoteWriterQueue *q = match.writerQueues.collatorEntry;
    ASSERT_NE(q, nullptr);
    // The new match's queue is already active, so activating it again must not count as a return.
    zeph::pres::detail::activateMatchRemoteWriterQueues(&match, rw, worker_);
    EXPECT_TRUE(sends().empty()) << "an active queue";

    q->lastReceivedSn = {0, 9};
    uint32_t mask = 0;
    uint32_t changes[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    (void)PRESCstReaderCollator_inactivateRemoteWriterQueue(rw->collator, q, &mask, changes, &now_, &now_, worker_);
    // The change from inactive to active triggers the request, with the 9 stored above as its
    // sequence number.
    zeph::pres::detail::activateMatchRemoteWriterQueues(&match, rw, worker_);
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(sends()[0].cookie.isRequest, 1);
    EXPECT_EQ(sends()[0].cookie.sequenceNumber.low, 9u);
    EXPECT_EQ(0, memcmp(&sends()[0].cookie.writerGuid, &remote, sizeof(remote)));
    EXPECT_EQ(q->instanceStateRequestOutstanding, 1);
    // The queue is active by now, so a repeated activation posts nothing, although the first
    // request is still unanswered.
    zeph::pres::detail::activateMatchRemoteWriterQueues(&match, rw, worker_);
    EXPECT_EQ(sends().size(), 1u) << "active again: nothing more";

    PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, nullptr, nullptr, nullptr, &match, &now_, &now_, 1, 0,
                                                worker_);
    // Unlocked only after the match has been returned, because that call still works on the
    // reader's collator.
    PRESPsReader_unlockReader(cursor);
}

} // namespace
