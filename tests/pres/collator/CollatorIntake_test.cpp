/* Intake of the collator end to end: received DATA and DATA_BATCH of a
 * stand-in keyed type (a 4-byte key after the encapsulation header) through
 * the limits, decoding and uncompressing (payloads of the stock zlib, bzip2
 * and LZ4 libraries), the dry run, the charge, room making, storing,
 * queueing and committal. Every refusal is checked against a snapshot of
 * the counts taken before the call, and against the lost and rejected
 * reasons it reports. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CollatorCommitSupport.h"
#include "CollatorFuzzWorld.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorStore.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/ActivityContextCapture.h"
#include "support/LogCapture.h"
#include "support/StockCompression.h"

namespace {

using namespace collatortest;

// Bits of the submessage flags: byte order and "carries data". received() sets both for each
// sample it builds. The inline QoS bit, 0x02, is added separately by the cases that attach a
// parameter list.
constexpr uint8_t kLittle = 0x01, kData = 0x04;
// Handed to make() as the reliability kind. Under it the tests expect a DATA to be committed by
// the intake call itself, while on a reliable reader it can stay queued behind a gap.
constexpr int32_t kBestEffort = 1;

/* What a refusal must leave as it was. */
struct Snapshot {
    // The counts have different owners: counted, held and polledSamples come from the collator,
    // charged and queued from the writer queue, and liveSamples from the type plugin. The last one
    // exposes a sample that a refusal took from the type and did not give back.
    int32_t counted, held, charged, queued, polledSamples, liveSamples;
    VRAKSequenceNumber lastReceived;
    int64_t peak;
    // Compares each field, both halves of the sequence number included. A test that allows the
    // highest received number to move must copy that field over before it compares.
    bool operator==(const Snapshot &o) const
    {
        return counted == o.counted && held == o.held && charged == o.charged && queued == o.queued &&
               polledSamples == o.polledSamples && liveSamples == o.liveSamples &&
               lastReceived.high == o.lastReceived.high && lastReceived.low == o.lastReceived.low && peak == o.peak;
    }
};

// GoogleTest finds this function through the argument's namespace and uses it when a comparison
// fails. It prints just the low half of lastReceived, so two snapshots that differ in the high
// half alone print alike.
void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "{counted " << s.counted << ", held " << s.held << ", charged " << s.charged << ", queued " << s.queued
        << ", polled " << s.polledSamples << ", live " << s.liveSamples << ", lastReceived " << s.lastReceived.low
        << ", peak " << s.peak << "}";
}

// Returning 0 reports a failed decode whatever the payload is, so the intake has to take its
// decode failure path. The output buffer is left untouched.
int32_t fakeDecodeRefuses(void *, VRAKBuffer *, const VRAKBuffer *, void *, void *, VRAKWorker *) { return 0; }
const PRESReaderQueueSecurityInterceptor kRefusingInterceptor = {fakeDecodeRefuses};

class CollatorIntakeTest : public CommitFixture {
protected:
    // Runs before the collator exists. A test changes plugin_ or property_ after this and before
    // make(), which creates the collator from them.
    void SetUp() override
    {
        CommitFixture::SetUp();
        // The same function reads a whole sample and a key alone, because the four key bytes are
        // all the type reads after the encapsulation header.
        plugin_.deserialize = collatorfuzz::deserialize;
        plugin_.deserializeKey = collatorfuzz::deserialize;
        plugin_.instanceToKeyHash = collatorfuzz::instanceToKeyHash;
        plugin_.serializedSampleToKeyHash = collatorfuzz::serializedToKeyHash;
        // A depth of 4 is more than these tests store for one instance, so when a committed sample
        // is replaced, it is the sample limit that forces it and not the history depth.
        property_.childProperty.historyDepth = 4;
        property_.childProperty.maxSamplesPerInstance = -1;
        // The bound that the compressed payload test works against: a body of 204 bytes passes
        // below it and one of 5204 bytes does not.
        property_.base.maxSerializedSampleSize = 4096;
    }

    // Creates the collator and its matched writer queue. The reliability must be in property_
    // before create(), and q_ must be set before data() or batch(), since received() copies the
    // writer's GUID from it.
    void make(int32_t reliability = PRES_CST_READER_COLLATOR_RELIABLE)
    {
        property_.base.reliabilityKind = reliability;
        ASSERT_NE(create(), nullptr);
        q_ = queue(7);
        ASSERT_NE(q_, nullptr);
    }

    /* A plain DATA of key byte `key` (encapsulation CDR_LE, padding). */
    void data(uint32_t sequence, uint8_t key, uint8_t padding = 0)
    {
        // The fourth header byte gives the number of padding bytes at the end. data(1, 0x11, 2)
        // builds 00 01 00 02 11 22 33 44 00 00: a four-byte header, the key and two bytes the
        // decoder has to leave out. The payload must be complete before received() runs, because
        // that call records its address and length.
        payload_ = {0x00, 0x01, 0x00, (char)padding, (char)key, 0x22, 0x33, 0x44};
        payload_.insert(payload_.end(), padding, '\0');
        received(sequence);
    }
    /* A DATA_BATCH of one sample per key byte. */
    void batch(uint32_t sequence, const std::vector<uint8_t> &keys, int32_t announced)
    {
        // One encapsulation header serves the whole batch, and the samples follow it back to back
        // at four bytes each. Three keys give a payload of 4 + 3 * 4 = 16 bytes and 3 * 8 = 24
        // bytes of sample infos.
        payload_ = {0x00, 0x01, 0x00, 0x00};
        info_.clear();
        for (uint8_t k : keys) {
            const char sample[4] = {(char)k, 0x22, 0x33, 0x44};
            payload_.insert(payload_.end(), sample, sample + 4);
            const char info[8] = {0, 0x08, 4, 0, 4, 0, 0, 0}; /* data, octetsToInlineQos 4, length 4 */
            info_.insert(info_.end(), info, info + 8);
        }
        // received() starts from an empty sample, so the batch fields can only be filled in after
        // it.
        received(sequence);
        sample_.batchSampleInfo = {(int32_t)info_.size(), info_.data()};
        // The announced count is independent of the number of keys, which lets a case announce
        // none, or three over two infos.
        sample_.batchSampleCount = announced;
        // The offset counts from the first sample, so it is one less than the number of samples:
        // three keys give 2.
        sample_.batchLastSnOffset = (int32_t)keys.size() - 1;
    }
    // Rebuilds the sample from nothing, so flags, inline QoS and batch fields of an earlier one do
    // not carry over. Anything special a test needs is set after this call. The buffer points into
    // payload_, so a test that later replaces or resizes payload_ must set rs_.data again.
    void received(uint32_t sequence)
    {
        sample_ = MIGGeneratorSample{};
        rs_ = PRESPsReaderQueueReceivedSample{&sample_, {}, {}, {}, {}, {}, 0, nullptr};
        sample_.sn = sn(sequence);
        rs_.firstSampleSn = sample_.sn;
        // With both set numbers unknown the sample belongs to no coherent set. Tests that need one
        // overwrite these afterwards.
        rs_.coherentSetSn = unknownSn();
        rs_.groupCoherentSetSn = unknownSn();
        sample_.flags = kData | kLittle;
        sample_.writerGuid = q_->writerGuid;
        rs_.data = {(int32_t)payload_.size(), payload_.data()};
    }

    // A 0 for firstRelevant means the sample's own number, and a 0 for commit means the same as
    // firstRelevant. After data(5, ...), newData() passes 5 for both and nothing earlier is waited
    // for, while newData(-1, 1, 1) leaves 1 to 4 outstanding and the sample stays queued. A held
    // count of -1 says that the protocol's count is unknown.
    int32_t newData(int32_t held = -1, uint32_t firstRelevant = 0, uint32_t commit = 0)
    {
        return intake(&rs_, nullptr, held, firstRelevant, commit);
    }
    // Shared by received and local samples: one of rs and local is null. For a local sample the
    // caller should pass firstRelevant itself, because the default is taken from sample_, which
    // then describes no sample of this call.
    int32_t intake(PRESPsReaderQueueReceivedSample *rs, const PRESCstReaderCollatorLocalData *local, int32_t held,
                   uint32_t firstRelevant, uint32_t commit)
    {
        PRESCstReaderCollatorNewDataParams p;
        // Cleared first so that the parameters not set below are zero or null rather than whatever
        // was on the stack.
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = q_;
        const VRAKSequenceNumber first = sn(firstRelevant != 0 ? firstRelevant : sample_.sn.low);
        const VRAKSequenceNumber upTo = sn(commit != 0 ? commit : first.low);
        // The two numbers are passed by address, so they have to live until the call returns.
        p.newFirstRelevantSn = &first;
        p.commitSn = &upTo;
        p.receivedSample = rs;
        p.localData = local;
        p.securityHandle = securityHandle_;
        p.protocolHeldSampleCount = held;
        p.receptionTimestamp = now_;
        p.currentTime = now_;
        // Decoding and uncompressing can put another buffer in place of the received one during
        // the call. The copy shows that pointer and length are back afterwards, for accepted and
        // refused samples alike.
        const VRAKBuffer before = rs_.data;
        const int32_t accepted = PRESCstReaderCollator_newData(c_, &r_, &p, changes_, worker_);
        EXPECT_EQ(rs_.data.pointer, before.pointer) << "the received data is given back";
        EXPECT_EQ(rs_.data.length, before.length);
        // The result has to carry the current read condition mask on each return, including those
        // on which nothing was stored.
        EXPECT_EQ(r_.readConditionState, c_->readConditionStateMask);
        return accepted;
    }

    // Reads the current counts without changing them. It needs q_, so it is taken after make(),
    // and after any samples that the test stores as its starting point.
    Snapshot snapshot() const
    {
        return Snapshot{
            c_->countedSampleCount,   c_->heldSampleCount, q_->chargedSampleCount, q_->queuedSampleCount,
            c_->entryListSampleCount, type_.liveSamples,   q_->lastReceivedSn,     c_->statistics.sample_count_peak};
    }

    /* Key bytes of the committed samples, oldest first. */
    std::vector<int> committedKeys()
    {
        // An entry holds one instance but may hold several samples, so its key byte is added once
        // for each sample in it. The first byte of the key hash equals the key byte given to
        // data() or batch().
        std::vector<int> keys;
        for (PRESCstReaderCollatorEntry *e : polled()) {
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                keys.push_back(e->instanceHandle.keyHash[0]);
            }
        }
        return keys;
    }

    PRESCstReaderCollatorRemoteWriterQueue *q_ = nullptr;
    MIGGeneratorSample sample_{};
    // Refers to sample_, which is declared before it. received() assigns both again for each new
    // sample.
    PRESPsReaderQueueReceivedSample rs_{&sample_, {}, {}, {}, {}, {}, 0, nullptr};
    // Members rather than locals because rs_ and sample_ keep pointers into them until the intake
    // call is over.
    std::vector<char> payload_, info_;
    PRESCstReaderCollatorIntakeResult r_{};
    uint32_t changes_[PRES_CST_READER_COLLATOR_QUERY_FILTER_CHANGE_WORDS] = {};
    // Stays null for a writer without security. The refusing decoder case sets it, so that the
    // payload is taken to the interceptor.
    void *securityHandle_ = nullptr;
};

/* ---- Accepted DATA ---------------------------------------------------------------------------- */
/* The thread's activity-context text while a sample is deserialized. */
char g_activityAtDeserialize[256];
// Has the signature of the plugin callback, which leaves no room for the fixture; the text
// therefore goes into a global array that the test reads after the call.
int32_t deserializeCapturingActivity(PRESTypePluginEndpointData data, void **sample, int32_t *drop,
                                     ORXCdrStream *stream, int32_t withHeader, int32_t deep, void *option)
{
    (void)ORXOsapiActivityContext_getString(g_activityAtDeserialize, sizeof(g_activityAtDeserialize));
    // Passes the work on unchanged, so the sample is stored and committed as with the usual
    // callback.
    return collatorfuzz::deserialize(data, sample, drop, stream, withHeader, deep, option);
}


// The two padding bytes check that the payload is shortened before the key is read. No sample has
// to be waited for, so the one call stores, commits and reports the data as available.
TEST_F(CollatorIntakeTest, BestEffortDataIsCommittedAtOnceWithItsKeyAndFlags)
{
    make(kBestEffort);
    data(1, 0x11, 2);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(r_.dataAvailable, 1);
    EXPECT_EQ(r_.lostCount + r_.rejectedCount, 0);
    EXPECT_EQ(committedKeys(), std::vector<int>{0x11});
    EXPECT_EQ(q_->lastReceivedSn.low, 1u);
    EXPECT_EQ(c_->countedSampleCount, 1);
    expectConsistent();
}

/* The intake runs under an activity-context entry naming the reader's
 * topic, and leaves the context as it found it. */
TEST_F(CollatorIntakeTest, IntakeRunsUnderItsActivityEntry)
{
    // Set before make() so that the collator is created with the capturing callback.
    plugin_.deserialize = deserializeCapturingActivity;
    make(kBestEffort);
    testsupport::ActivityContextCapture capture(worker_);
    ASSERT_TRUE(capture.ready());
    // Taken after the capture has set up its context, so that equality at the end shows that the
    // intake removed as many entries as it added.
    const uint32_t depth = ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    // Emptied so that a match below must come from this call. If the callback does not run, the
    // text stays empty and the search fails.
    g_activityAtDeserialize[0] = '\0';
    data(1, 0x11);
    EXPECT_EQ(newData(), 1) << logtest::allLogged();
    // Searches for the entry instead of comparing the whole text, so entries around it do not
    // matter.
    EXPECT_NE(std::string(g_activityAtDeserialize).find("RECEIVE SAMPLE{Topic=Topic}"), std::string::npos)
        << g_activityAtDeserialize;
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), depth);
}

// DATA 3 comes first and waits for 1 and 2. DATA 1 commits alone, because 2 is still absent. DATA
// 2 closes the gap, and 3 goes with it although the commit number passed is 2, since it follows
// without a hole.
TEST_F(CollatorIntakeTest, OrderedDataWaitsForTheGapAndCommitsInOrder)
{
    make();
    data(3, 0x13);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    // Accepted and available are different answers: the sample was taken, but a reader has nothing
    // new to see yet.
    EXPECT_EQ(r_.dataAvailable, 0);
    EXPECT_EQ(q_->queuedSampleCount, 1);
    EXPECT_EQ(queued(q_).size(), 1u);
    data(1, 0x11);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    EXPECT_EQ(committedKeys(), std::vector<int>{0x11});
    data(2, 0x12);
    ASSERT_EQ(newData(-1, 2, 2), 1);
    EXPECT_EQ(r_.dataAvailable, 1);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x11, 0x12, 0x13}));
    EXPECT_EQ(q_->queuedSampleCount, 0);
    EXPECT_EQ(q_->lastReceivedSn.low, 3u) << "an older DATA leaves the highest number";
    expectConsistent();
}

// Key 0x21 comes twice with 0x22 between, so the expected order shows that samples are not
// regrouped by instance. The batch size also becomes the samples per free count unit, 3, in both
// the writer queue and the collator.
TEST_F(CollatorIntakeTest, BatchSamplesAreStoredAndCommittedTogether)
{
    make(kBestEffort);
    batch(10, {0x21, 0x22, 0x21}, 3);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x21, 0x22, 0x21}));
    EXPECT_EQ(q_->samplesPerFreeCountUnit, 3);
    EXPECT_EQ(c_->samplesPerFreeCountUnit, 3);
    expectConsistent();
}

// The second DATA has the same number but another key, which tells the two apart: 0x15 must
// survive. The call still returns 1, and the counted samples stay at 1 because the entry made for
// the duplicate is released again.
TEST_F(CollatorIntakeTest, ASequenceNumberAlreadyQueuedGivesTheNewEntryBack)
{
    make();
    data(5, 0x15);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    // Capturing starts after the first DATA, so the message can only stem from the duplicate.
    logtest::ScopedCapture capture;
    data(5, 0x16);
    EXPECT_EQ(newData(-1, 1, 1), 1);
    EXPECT_TRUE(logtest::logged("node already created")) << logtest::allLogged();
    ASSERT_EQ(queued(q_).size(), 1u);
    EXPECT_EQ(queued(q_)[0]->instanceHandle.keyHash[0], 0x15);
    EXPECT_EQ(c_->countedSampleCount, 1);
    expectConsistent();
}

/* The protocol-held count -1 charges one sample until a caller passes a
 * real count; afterwards -1 leaves the charge to the queued samples. */
TEST_F(CollatorIntakeTest, AnUnknownProtocolCountChargesOneUntilARealCountCame)
{
    make();
    data(4, 0x14);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    EXPECT_EQ(q_->chargedSampleCount, 1) << "-1 counted as 1, the queued sample in it";
    data(5, 0x15);
    ASSERT_EQ(newData(3, 1, 1), 1);
    // The count passed in includes the DATA being delivered: 3 for what the protocol holds with
    // DATA 5 among it, plus 1 for DATA 4, which was queued before.
    EXPECT_EQ(q_->chargedSampleCount, 3 + 1);
    EXPECT_EQ(c_->countArgumentSeen, 1);
    data(6, 0x16);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    // A real count has been seen, so -1 no longer stands for one sample. The charge of 4 is kept
    // and DATA 6 adds 1.
    EXPECT_EQ(q_->chargedSampleCount, 5) << "the queued sample charged on top";
    expectConsistent();
}

/* An unknown count standing for the DATA charges a queued batch with all
 * its samples: the charge never falls below what the writer holds, and
 * committing the batch takes the charge back to 0, not below. */
TEST_F(CollatorIntakeTest, AnUnknownProtocolCountChargesAQueuedBatchWhole)
{
    make();
    batch(5, {0x31, 0x32, 0x33}, 3);
    // The first relevant number is 1, so batch 5 is queued and not committed. The unknown count
    // would stand for 1, and the batch raises it to its own 3 samples.
    ASSERT_EQ(newData(-1, 1, 1), 1) << logtest::allLogged();
    EXPECT_EQ(q_->queuedSampleCount, 3);
    EXPECT_EQ(q_->chargedSampleCount, 3) << "the batch's three samples, not one";
    expectConsistent();
    PRESCstReaderCollatorCommittalOutcome o{};
    const PRESCstReaderCollatorCommitTimes t = times();
    // The batch is queued under the single number 5, so committing up to 5 releases all three
    // samples together.
    const VRAKSequenceNumber upTo = sn(5);
    EXPECT_EQ(PRESCstReaderCollator_commitData(c_, &o, q_, &upTo, -1, &t, nullptr, worker_), 1);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x31, 0x32, 0x33}));
    EXPECT_EQ(q_->chargedSampleCount, 0);
    // The samples have moved from the writer's charge to the reader's committed ones. They are
    // still held, so this count is 3 while the charge is 0.
    EXPECT_EQ(c_->heldSampleCount, 3);
    expectConsistent();
}

/* A held count below the delivered batch still charges the whole batch. */
TEST_F(CollatorIntakeTest, AHeldCountBelowTheQueuedBatchChargesTheBatch)
{
    make();
    batch(5, {0x31, 0x32, 0x33}, 3);
    // The count of 0 is below the three samples just delivered, so the larger number is charged:
    // 3.
    ASSERT_EQ(newData(0, 1, 1), 1) << logtest::allLogged();
    EXPECT_EQ(q_->queuedSampleCount, 3);
    EXPECT_EQ(q_->chargedSampleCount, 3);
    data(9, 0x34);
    ASSERT_EQ(newData(2, 1, 1), 1) << logtest::allLogged();
    // For DATA 9 the given 2 is above its single sample and is used as it is. The three samples
    // queued earlier are added, which makes 5.
    EXPECT_EQ(q_->chargedSampleCount, 2 + 3) << "a count above the DATA is taken as given";
    expectConsistent();
}

// A plain byte copy is enough because the sample is a fixed array of key bytes. The 1 it returns
// reports success.
int32_t copyKey(PRESTypePluginEndpointData, void *destination, const void *source)
{
    memcpy(destination, source, sizeof(collatorfuzz::FuzzKey));
    return 1;
}

// Passes no received sample, so the key comes from the user's object by way of copySample. No
// sequence number is given either, yet the sample must be committed at once and lastLocalSn must
// end at 1.
TEST_F(CollatorIntakeTest, ALocalSampleIsAccountedLikeAReceivedOne)
{
    plugin_.copySample = copyKey;
    make(kBestEffort);
    const collatorfuzz::FuzzKey key = {{0x61, 2, 3, 4}};
    // Zero would be read as a sequence number, so the three numbers are explicitly set to unknown
    // after the structure is cleared.
    PRESCstReaderCollatorLocalData local = {};
    local.sample = &key;
    local.sn = unknownSn();
    local.virtualSn = unknownSn();
    local.relatedOriginalWriterSn = unknownSn();
    ASSERT_EQ(intake(nullptr, &local, -1, 1, 1), 1) << logtest::allLogged();
    EXPECT_EQ(r_.dataAvailable, 1);
    EXPECT_EQ(committedKeys(), std::vector<int>{0x61});
    EXPECT_EQ(q_->lastLocalSn.low, 1u);
    expectConsistent();
}

// Both samples must leave the virtual queue as well as the writer's own queue, so the two queue
// counts are checked beside the order of the keys. An entry left in either would keep its count
// above 0.
TEST_F(CollatorIntakeTest, ThroughVirtualWritersTheEntryIsCommittedInVirtualOrder)
{
    property_.base.virtualWriterMode = 2;
    make(kBestEffort);
    data(1, 0x11);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    data(2, 0x12);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(r_.dataAvailable, 1);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x11, 0x12}));
    EXPECT_EQ(q_->virtualQueuedEntryCount, 0);
    EXPECT_EQ(q_->queuedSampleCount, 0);
    expectConsistent();
}

/* On the ordered road a batch that can never fit the writer's allowance is
 * lost when its coherent set is at or below the first relevant number, and
 * that set can no longer complete. */
TEST_F(CollatorIntakeTest, AnOrderedBatchOverTheWriterLimitMarksItsSetIncomplete)
{
    // A batch of three against a limit of 2 cannot fit even when the writer has nothing queued, so
    // waiting would not help. Set number 20 is not above the first relevant number 20, so the
    // batch is given up: the call returns 1, three samples are lost and the lower bound for sets
    // moves to 20 + 1.
    property_.childProperty.maxSamplesPerRemoteWriter = 2;
    make();
    batch(20, {1, 2, 3}, 3);
    rs_.coherentSetSn = sn(20);
    logtest::ScopedCapture capture;
    EXPECT_EQ(newData(-1, 20, 20), 1);
    EXPECT_EQ(r_.lostCount, 3);
    EXPECT_EQ(r_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT);
    EXPECT_EQ(r_.writerQueueFull, 1);
    EXPECT_EQ(q_->coherentSetLowerBound.low, 21u);
    EXPECT_EQ(q_->lastReceivedSn.low, 0u) << "the whole-DATA limit leaves the highest number";
    EXPECT_TRUE(logtest::logged("Batch lost")) << logtest::allLogged();
}

// One sample fills the reader, and keep-all history forbids replacing it. The batch is refused as
// a whole: both samples are counted as rejected, and the instance reported is 0x73, from the last
// one, not 0x72.
TEST_F(CollatorIntakeTest, ARejectionNamesTheInstanceOfTheLastSample)
{
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.sampleCount = {1, 1, 1};
    make();
    data(1, 0x71);
    ASSERT_EQ(newData(), 1);
    batch(2, {0x72, 0x73}, 2);
    logtest::ScopedCapture capture;
    EXPECT_EQ(newData(), 0);
    EXPECT_EQ(r_.rejectedCount, 2);
    EXPECT_EQ(r_.rejectedReason, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT);
    EXPECT_EQ(r_.rejectedInstance.keyHash[0], 0x73);
    EXPECT_EQ(r_.rejectedInstance.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_TRUE(logtest::logged("Batch rejected")) << logtest::allLogged();
}

// Adding even one sample to a held count of INT32_MAX would overflow, so the intake has to notice
// this before it adds. The refusal is logged but counted as neither lost nor rejected.
TEST_F(CollatorIntakeTest, QueueOverflowIsRefusedUncounted)
{
    make(kBestEffort);
    data(1, 0x11);
    // The real value is kept and put back at the end, so that the fixture's cleanup works on a
    // count that matches what is stored.
    const int32_t held = c_->heldSampleCount;
    c_->heldSampleCount = INT32_MAX;
    logtest::ScopedCapture capture;
    EXPECT_EQ(newData(), 0);
    EXPECT_EQ(r_.lostCount + r_.rejectedCount, 0);
    EXPECT_TRUE(logtest::logged("Queue resources have been exhausted")) << logtest::allLogged();
    EXPECT_EQ(c_->heldSampleCount, INT32_MAX);
    EXPECT_EQ(c_->countedSampleCount, 0);
    c_->heldSampleCount = held;
}

/* Expired entries are pruned before room is refused, and stay pruned when
 * the DATA is refused all the same. */
TEST_F(CollatorIntakeTest, ExpiredEntriesMakeRoomBeforeARefusal)
{
    // Keep-all history with room for two means that the third DATA fits only if expired samples
    // are removed; replacing live ones is not allowed.
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    property_.childProperty.sampleCount = {2, 2, 1};
    // make() is not used here because the writer needs a lifespan, which has to be given when its
    // queue is obtained.
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterProperty wp{};
    wp.writerGuid = MIGRtpsGuid{9, 0, 0, 0x102};
    wp.lifespan = seconds(10);
    q_ = PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &wp, worker_);
    ASSERT_NE(q_, nullptr);
    // The queue was obtained directly, so it is entered in the fixture's list by hand.
    queues_.push_back(q_);
    // The collator already exists, so its own property is changed along with the fixture's;
    // changing the fixture's alone would come too late.
    property_.base.reliabilityKind = kBestEffort;
    c_->base.property.reliabilityKind = kBestEffort;
    data(1, 0x11);
    ASSERT_EQ(newData(), 1);
    data(2, 0x12);
    ASSERT_EQ(newData(), 1);
    // Moves the clock well past the ten second lifespan, so both stored samples count as expired
    // when the third arrives. They appear in the expired statistic, and the new one is committed
    // alone.
    now_ = seconds(200);
    data(3, 0x13);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(committedKeys(), std::vector<int>{0x13});
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 2);
    expectConsistent();
}

/* ---- Compressed payloads ---------------------------------------------------------------------- */

class CollatorIntakeCodecTest : public CollatorIntakeTest,
                                public ::testing::WithParamInterface<stockcompression::Codec> {};

// The key can only be read correctly from the uncompressed bytes, so finding 0x31 shows that
// uncompressing comes first. The second half grows the body past the serialized size limit.
TEST_P(CollatorIntakeCodecTest, StockLibraryPayloadsAreUncompressedBeforeTheKeyIsRead)
{
    make(kBestEffort);
    const std::string key = {(char)0x31, 0x22, 0x33, 0x44};
    std::string body = key;
    body.append(200, 'x');
    // Builds the surrounding sample; its plain payload is replaced on the next lines. The buffer
    // must be set again because the new payload has another address and length.
    data(1, 0);
    payload_ = stockcompression::compressedSample(GetParam(), body, 0);
    rs_.data = {(int32_t)payload_.size(), payload_.data()};
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(committedKeys(), std::vector<int>{0x31});
    EXPECT_EQ(c_->base.uncompressBuffer.pointer, nullptr) << "the uncompress buffer is returned";

    /* Beyond the type's maximum serialized size: lost, accepted. */
    logtest::ScopedCapture capture;
    // The body is now 204 + 5000 = 5204 bytes, above the maximum of 4096. The compressed form can
    // be far smaller, so it is the uncompressed size that must cause the loss.
    body.append(5000, 'y');
    payload_ = stockcompression::compressedSample(GetParam(), body, 0);
    // Takes a new number and points the buffer at the new payload, which is why rs_.data needs no
    // separate assignment here.
    received(2);
    const Snapshot before = snapshot();
    ASSERT_EQ(newData(), 1);
    EXPECT_EQ(r_.lostCount, 1);
    EXPECT_EQ(r_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
    Snapshot after = snapshot();
    // The lost sample was accepted, so its number may become the highest received. This one field
    // is evened out and the rest must be unchanged.
    after.lastReceived = before.lastReceived;
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CollatorIntakeCodecTest,
                         ::testing::Values(stockcompression::ZLIB, stockcompression::BZIP2, stockcompression::LZ4),
                         [](const ::testing::TestParamInfo<stockcompression::Codec> &i) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must differ within the suite.
                             return std::string(i.param == stockcompression::ZLIB    ? "zlib"
                                                : i.param == stockcompression::BZIP2 ? "bzip2"
                                                                                     : "lz4");
                         });

/* ---- Refusals and losses ----------------------------------------------------------------------- */

/* One DATA that is refused or lost whole: what it reports, and that the
 * counts are as before (the lost ones accepted move lastReceivedSn only). */
class CollatorIntakeRefusalTest;
// arrange changes properties and so runs before the collator is created; prepare runs after it,
// because it builds samples and may store some. A reason is compared only when its count is above
// 0, and a null logLine leaves the log unchecked.
struct RefusalCase {
    const char *name;
    int32_t reliability;
    void (*arrange)(CollatorIntakeRefusalTest &t);
    void (*prepare)(CollatorIntakeRefusalTest &t);
    int32_t held;
    int32_t accepted;
    int32_t lost, lostReason, rejected, rejectedReason;
    const char *logLine;
};

// Without this, GoogleTest would print the raw bytes of the structure, function addresses
// included, as the parameter.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class CollatorIntakeRefusalTest : public CollatorIntakeTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    // Each sample is its own first relevant number, so it is committed at once on a reliable
    // reader too. Numbers start at 100, below the 200 the cases use, and each sample has its own
    // instance: fill(2) stores keys 0x40 and 0x41.
    void fill(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            data((uint32_t)(100 + i), (uint8_t)(0x40 + i));
            ASSERT_EQ(newData(-1, 100 + i, 100 + i), 1) << logtest::allLogged();
        }
    }

    static void noArrange(CollatorIntakeRefusalTest &) {}
    // A limit of 5 is below the ten samples of batchOfTen(), so that batch cannot fit even into an
    // empty queue.
    static void smallWriterLimit(CollatorIntakeRefusalTest &t)
    {
        t.property_.childProperty.maxSamplesPerRemoteWriter = 5;
    }
    // With keep-all history the two samples stored by fullThenData() may not be replaced, so a
    // third one finds no room.
    static void keepAllOfTwo(CollatorIntakeRefusalTest &t)
    {
        t.property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
        t.property_.childProperty.sampleCount = {2, 2, 1};
    }
    static void coherentAccess(CollatorIntakeRefusalTest &t) { t.property_.childProperty.coherentAccess = 1; }
    /* The worker gets an activity context whose category word the
     * security accounting must give back. */
    static void refusingDecoder(CollatorIntakeRefusalTest &t)
    {
        // The non-zero word has two uses: its value must be back after the refusal, and it tells
        // the test and TearDown() that this case replaced the worker's context.
        t.activity_.categoryFlags = ORX_LOG_CATEGORY_USER;
        t.savedActivity_ = t.worker_->activityContext;
        t.worker_->activityContext = &t.activity_;
        // Only the address matters, as a non-null participant and security handle. It is static so
        // that the address stays valid after this function returns.
        static int participant;
        t.property_.base.participant = &participant;
        t.property_.base.securityInterceptor = &kRefusingInterceptor;
        t.securityHandle_ = &participant;
    }

    static void batchOfTen(CollatorIntakeRefusalTest &t) { t.batch(200, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10); }
    // The set number 500 is above the first relevant number 200, so on a reliable reader the batch
    // is refused without being counted. With a set at or below that number the same batch would be
    // lost.
    static void setBeyondFirstRelevant(CollatorIntakeRefusalTest &t)
    {
        batchOfTen(t);
        t.rs_.coherentSetSn = sn(500);
    }
    static void plainData(CollatorIntakeRefusalTest &t) { t.data(200, 0x77); }
    static void fullThenData(CollatorIntakeRefusalTest &t)
    {
        t.fill(2);
        t.data(200, 0x77);
    }
    /* The set comes with the DATA's inline QoS: PID_COHERENT_SET, 8 bytes. */
    static void dataInSet(CollatorIntakeRefusalTest &t)
    {
        // data() comes first because it resets the flags and the inline QoS that are filled in
        // below.
        t.data(200, 0x77);
        t.rs_.coherentSetSn = sn(200);
        // Little-endian parameters: id 0x0056 with length 8, then the sequence number as high half
        // 0 and low half 200, then the end marker 0x0001 with length 0. The number equals the set
        // number given to the received sample above.
        t.qos_ = {0x56, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, (char)200, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
        // Announces the inline QoS; the flags from received() do not include this bit.
        t.sample_.flags |= 0x02;
        t.sample_.inlineQos = {(int32_t)t.qos_.size(), t.qos_.data()};
        t.sample_.inlineQosLength = (int32_t)t.qos_.size();
    }
    // The header claims 3 padding bytes, but after its own 4 bytes the shortened payload has only
    // 2. Removing the padding would reach back into the header, so the sample has to be lost
    // instead.
    static void paddingPastTheEnd(CollatorIntakeRefusalTest &t)
    {
        t.data(200, 0x77);
        t.payload_[3] = 3;
        t.payload_.resize(6);
        t.rs_.data = {6, t.payload_.data()};
    }
    static void noHeader(CollatorIntakeRefusalTest &t)
    {
        t.data(200, 0x77);
        // One byte short of the four-byte encapsulation header. Only the announced length shrinks;
        // the payload behind it remains whole.
        t.rs_.data.length = 3;
    }
    // Two samples are present but none is announced. The case still expects one lost sample to be
    // reported.
    static void announcedZero(CollatorIntakeRefusalTest &t) { t.batch(200, {1, 2}, 0); }
    // Announces three samples where the infos describe two, so following the count would read past
    // the end of the info list.
    static void announcedPastTheInfos(CollatorIntakeRefusalTest &t) { t.batch(200, {1, 2}, 3); }
    static void announcedMaximal(CollatorIntakeRefusalTest &t)
    {
        t.batch(200, {1, 2}, 2);
        // With the setting below, the count is taken from this offset plus one and not from
        // batchSampleCount: 2147483647 + 1 = 2147483648, which a 32-bit signed count cannot hold.
        t.sample_.batchLastSnOffset = INT32_MAX; /* counted: INT32_MAX + 1 */
        // Set on the live collator because this step runs after its creation.
        t.c_->childProperty.countWriterRemovedBatchSamples = 1;
    }

    void TearDown() override
    {
        // The worker must get its own context back before the base class cleans up, since
        // activity_ is a member of this fixture and ends with it.
        if (activity_.categoryFlags != 0) worker_->activityContext = savedActivity_;
        CollatorIntakeTest::TearDown();
    }

    // Holds the parameter list for as long as sample_.inlineQos points to it.
    std::vector<char> qos_;
    ORXOsapiContext activity_{};
    ORXOsapiContext *savedActivity_ = nullptr;
};

using R = CollatorIntakeRefusalTest;

TEST_P(CollatorIntakeRefusalTest, IsReportedWithItsReasonAndLeavesEveryCountAsItWas)
{
    const RefusalCase &k = GetParam();
    // The order is fixed: properties, then the collator, then the samples. The snapshot follows,
    // so samples stored by prepare() belong to the state that must survive.
    k.arrange(*this);
    make(k.reliability);
    k.prepare(*this);
    const Snapshot before = snapshot();
    const std::vector<int> keys = committedKeys();
    logtest::ScopedCapture capture;
    EXPECT_EQ(newData(k.held), k.accepted) << logtest::allLogged();
    EXPECT_EQ(r_.lostCount, k.lost);
    EXPECT_EQ(r_.rejectedCount, k.rejected);
    if (k.lost > 0) {
        EXPECT_EQ(r_.lostReason, k.lostReason);
    }
    if (k.rejected > 0) {
        EXPECT_EQ(r_.rejectedReason, k.rejectedReason);
        // The handle must be filled in even though the sample was not stored; 16 is the length of
        // a key hash.
        EXPECT_EQ(r_.rejectedInstance.length, 16);
    }
    if (activity_.categoryFlags != 0) {
        EXPECT_EQ(activity_.categoryFlags, ORX_LOG_CATEGORY_USER) << "the worker's category word is put back";
    }
    if (k.logLine != nullptr) {
        EXPECT_TRUE(logtest::logged(k.logLine)) << logtest::allLogged();
    }
    Snapshot after = snapshot();
    // Losses that are accepted may move the highest received number, so it is left out of the
    // comparison for all cases.
    after.lastReceived = before.lastReceived;
    EXPECT_EQ(after, before);
    // Equal counts could hide one sample exchanged for another, so the keys are compared as well.
    EXPECT_EQ(committedKeys(), keys);
    expectConsistent();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CollatorIntakeRefusalTest, ::testing::Values(
    RefusalCase{"BatchOverTheWriterLimitIsLost", kBestEffort, &R::smallWriterLimit, &R::batchOfTen, -1, 1,
                10, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT, 0, 0, "max_samples_per_remote_writer"},
    RefusalCase{"OrderedBatchOfASetAheadIsRefusedUncounted", PRES_CST_READER_COLLATOR_RELIABLE, &R::smallWriterLimit,
                &R::setBeyondFirstRelevant, -1, 0, 0, 0, 0, 0, nullptr},
    RefusalCase{"DecodeFailureIsRejectedOnTheOrderedRoad", PRES_CST_READER_COLLATOR_RELIABLE, &R::refusingDecoder, &R::plainData,
                -1, 0, 0, 0, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_DECODE_FAILURE, "Failed to decode"},
    RefusalCase{"DecodeFailureIsLostOffIt", kBestEffort, &R::refusingDecoder, &R::plainData, -1, 0,
                1, PRES_CST_READER_COLLATOR_LOST_BY_DECODE_FAILURE, 0, 0, "Failed to decode"},
    RefusalCase{"KeepAllFullIsRejectedOnTheOrderedRoad", PRES_CST_READER_COLLATOR_RELIABLE, &R::keepAllOfTwo, &R::fullThenData,
                -1, 0, 0, 0, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT, nullptr},
    RefusalCase{"KeepAllFullIsLostOffIt", kBestEffort, &R::keepAllOfTwo, &R::fullThenData, -1, 0,
                1, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT, 0, 0, nullptr},
    RefusalCase{"ChargeOverTheWriterLimitIsRejected", PRES_CST_READER_COLLATOR_RELIABLE, &R::noArrange, &R::plainData, 11, 0,
                0, 0, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT, nullptr},
    RefusalCase{"CoherentSetOffTheOrderedRoadIsRejected", kBestEffort, &R::coherentAccess, &R::dataInSet, -1, 0,
                0, 0, 1, PRES_CST_READER_COLLATOR_NOT_REJECTED, nullptr},
    RefusalCase{"PaddingPastTheEndIsLostAsUndeserializable", PRES_CST_READER_COLLATOR_RELIABLE, &R::noArrange,
                &R::paddingPastTheEnd, -1, 1, 1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE, 0, 0,
                "encapsulation padding"},
    RefusalCase{"DataWithoutHeaderIsLostAsUndeserializable", kBestEffort, &R::noArrange, &R::noHeader, -1, 1,
                1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE, 0, 0, "encapsulation header"},
    RefusalCase{"BatchAnnouncingNoSampleIsLost", PRES_CST_READER_COLLATOR_RELIABLE, &R::noArrange, &R::announcedZero, -1, 1,
                1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE, 0, 0, "Batch sample count 0"},
    RefusalCase{"BatchAnnouncingMoreThanItsInfosIsLost", kBestEffort, &R::noArrange, &R::announcedPastTheInfos, -1, 1,
                1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE, 0, 0, "Batch sample count 3"},
    RefusalCase{"BatchCountPastInt32IsLost", kBestEffort, &R::noArrange, &R::announcedMaximal, -1, 1,
                1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE, 0, 0, "Batch sample count 2147483648"}),
    [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });
// clang-format on

/* ---- Room making ------------------------------------------------------------------------------ */

TEST_F(CollatorIntakeTest, KeepLastAtMaxSamplesRemovesTheOldestOfTheInstance)
{
    // Samples 0x51 and 0x52 fill the limit of two. The new 0x51 must push out the earlier 0x51 and
    // not 0x52, which leaves 0x52, 0x51. The replacement is not reported as lost or rejected.
    property_.childProperty.sampleCount = {2, 2, 1};
    make(kBestEffort);
    data(1, 0x51);
    ASSERT_EQ(newData(), 1);
    data(2, 0x52);
    ASSERT_EQ(newData(), 1);
    data(3, 0x51);
    ASSERT_EQ(newData(), 1) << logtest::allLogged();
    EXPECT_EQ(r_.lostCount + r_.rejectedCount, 0);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x52, 0x51}));
    EXPECT_EQ(c_->countedSampleCount, 2);
    expectConsistent();
}

/* On the ordered road no room is made for a sample beyond what may be
 * committed now: it is rejected and the committed samples stay. */
TEST_F(CollatorIntakeTest, NoRoomIsMadeForASampleBeyondTheCommitFrontier)
{
    property_.childProperty.sampleCount = {2, 2, 1};
    make();
    data(1, 0x51);
    ASSERT_EQ(newData(-1, 1, 1), 1);
    data(2, 0x52);
    ASSERT_EQ(newData(-1, 2, 2), 1);
    // Key 0x51 has an older sample that could be replaced, but DATA 5 lies beyond the commit
    // number 3. Replacing now would drop a visible sample for one that still has to wait.
    data(5, 0x51);
    const Snapshot before = snapshot();
    EXPECT_EQ(newData(-1, 3, 3), 0);
    EXPECT_EQ(r_.rejectedCount, 1);
    EXPECT_EQ(r_.rejectedReason, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT);
    EXPECT_EQ(r_.rejectedInstance.keyHash[0], 0x51);
    // Here the whole snapshot must match, so a rejected DATA does not move the highest received
    // number either.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x51, 0x52}));
    expectConsistent();
}

/* The charge of what the protocol holds takes the reader past max_samples:
 * a batch's samples take the place of the oldest of their own instances. */
TEST_F(CollatorIntakeTest, ABatchReplacesTheOldestSampleOfItsOwnInstance)
{
    // The limit is 3. After two DATA the reader holds 2 committed samples plus 1 the protocol
    // still has. The batch arrives with a protocol count of 2, which would make 2 + 2 = 4, so one
    // sample must go: the older 0x81, since the batch brings that instance.
    property_.childProperty.sampleCount = {3, 3, 1};
    make();
    data(1, 0x81);
    ASSERT_EQ(newData(2, 1, 1), 1);
    data(2, 0x82);
    ASSERT_EQ(newData(2, 2, 2), 1);
    EXPECT_EQ(c_->heldSampleCount, 3) << "two committed, one more the protocol holds";
    batch(3, {0x81}, 1);
    ASSERT_EQ(newData(2, 3, 3), 1) << logtest::allLogged();
    EXPECT_EQ(r_.lostCount + r_.rejectedCount, 0);
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x82, 0x81}));
    EXPECT_EQ(c_->statistics.replaced_dropped_sample_count, 1);
    expectConsistent();
}

// Three samples cannot fit a limit of two even in an empty reader, so no pruning or waiting can
// help. All three are reported as lost, while the call returns 0 and the highest received number
// stays put.
TEST_F(CollatorIntakeTest, ABatchLargerThanMaxSamplesIsLostWithAWarning)
{
    property_.childProperty.sampleCount = {2, 2, 1};
    property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
    make(kBestEffort);
    batch(1, {1, 2, 3}, 3);
    logtest::ScopedCapture capture;
    const Snapshot before = snapshot();
    EXPECT_EQ(newData(), 0);
    EXPECT_EQ(r_.lostCount, 3);
    EXPECT_EQ(r_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT);
    EXPECT_TRUE(logtest::logged("exceeds the DataReader's max_samples resource limit")) << logtest::allLogged();
    EXPECT_EQ(snapshot(), before);
}

/* ---- Anonymous writers ------------------------------------------------------------------------ */

/* A writer the reader has no queue for: the collator's queue q_ stays the
 * matched one and is used only to play an older duplicate. */
const MIGRtpsGuid kAnonymousWriter = {0x0A0B0C0Du, 0x42u, 0x07u, 0x000100C2u};

class CollatorAnonIntakeTest;
// Has no held count and no expected return value, unlike RefusalCase: this entry point takes no
// protocol count, and each case expects 0.
struct AnonCase {
    const char *name;
    int32_t reliability;
    void (*arrange)(CollatorAnonIntakeTest &t);
    void (*prepare)(CollatorAnonIntakeTest &t);
    int32_t lost, lostReason, rejected, rejectedReason;
    const char *logLine;
};

void PrintTo(const AnonCase &c, std::ostream *os) { *os << c.name; }

class CollatorAnonIntakeTest : public CollatorIntakeTest, public ::testing::WithParamInterface<AnonCase> {
public:
    /* A plain DATA of key byte `key` from the anonymous writer. */
    void anonData(uint32_t sequence, uint8_t key)
    {
        // data() fills in the matched writer's GUID, so the anonymous one has to be written after
        // it.
        data(sequence, key);
        sample_.writerGuid = kAnonymousWriter;
    }
    // Passes no first relevant or commit number, because no queue orders these samples. The return
    // value tells whether the sample was committed, so 0 covers losses, rejections and samples
    // simply passed over.
    int32_t newAnonData()
    {
        const VRAKBuffer before = rs_.data;
        const int32_t committed = PRESCstReaderCollator_newAnonData(c_, &r_, &rs_, &now_, &now_, changes_, worker_);
        EXPECT_EQ(rs_.data.pointer, before.pointer) << "the received data is given back";
        EXPECT_EQ(rs_.data.length, before.length);
        EXPECT_EQ(r_.readConditionState, c_->readConditionStateMask);
        return committed;
    }

    static void noArrange(CollatorAnonIntakeTest &) {}
    static void keepAllOfTwo(CollatorAnonIntakeTest &t)
    {
        t.property_.childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
        t.property_.childProperty.sampleCount = {2, 2, 1};
    }
    // Two samples with different keys reach the limit. The third has key 0x77, which the test
    // looks for in the rejected instance.
    static void fullThenData(CollatorAnonIntakeTest &t)
    {
        for (uint8_t i = 0; i < 2; ++i) {
            t.anonData(1u + i, (uint8_t)(0x40 + i));
            ASSERT_EQ(t.newAnonData(), 1) << logtest::allLogged();
        }
        t.anonData(3, 0x77);
    }
    /* The matched writer's DATA 5 came through its queue; the same number
     * comes again without one. */
    static void olderThanTheQueue(CollatorAnonIntakeTest &t)
    {
        // Uses data(), not anonData(), so the writer stays the matched one. Its queue has already
        // seen number 5, so the second DATA 5 must be dropped without a count, and its key 0x16
        // must not appear.
        t.data(5, 0x15);
        ASSERT_EQ(t.newData(-1, 5, 5), 1) << logtest::allLogged();
        t.data(5, 0x16);
    }
    static void noHeader(CollatorAnonIntakeTest &t)
    {
        t.anonData(1, 0x77);
        t.rs_.data.length = 3;
    }
    /* PID_KEY_HASH announcing more bytes than the list holds. */
    static void brokenInlineQos(CollatorAnonIntakeTest &t)
    {
        t.anonData(1, 0x77);
        // The parameter id is 0x0070 and its length field says 0x40, so 64 bytes, while 4 follow.
        // Reading by that length would run past the list.
        t.qos_ = {0x70, 0x00, 0x40, 0x00, 0x01, 0x02, 0x03, 0x04};
        t.sample_.flags |= 0x02;
        t.sample_.inlineQos = {(int32_t)t.qos_.size(), t.qos_.data()};
        t.sample_.inlineQosLength = (int32_t)t.qos_.size();
    }
    static void aBatch(CollatorAnonIntakeTest &t)
    {
        // batch() also writes the matched writer's GUID, so the anonymous one is set afterwards.
        t.batch(1, {1, 2}, 2);
        t.sample_.writerGuid = kAnonymousWriter;
    }

    std::vector<char> qos_;
};

/* A DATA of a writer without a queue is committed at once, registered under
 * that writer (whose queue, once matched, claims the instance), and leaves
 * the matched writer's queue alone. */
TEST_F(CollatorAnonIntakeTest, ADataOfAnUnmatchedWriterIsCommittedAtOnce)
{
    // The reader is reliable, yet the sample is committed by the call itself, since there is no
    // queue in which it could wait for earlier numbers.
    make();
    anonData(1, 0x11);
    ASSERT_EQ(newAnonData(), 1) << logtest::allLogged();
    EXPECT_EQ(r_.dataAvailable, 1);
    EXPECT_EQ(r_.lostCount + r_.rejectedCount, 0);
    EXPECT_EQ(committedKeys(), std::vector<int>{0x11});
    // Marks that an instance is registered under a writer that has no queue yet, so that a queue
    // created later knows there is something to claim.
    EXPECT_EQ(c_->anonymousInstancesPending, 1);
    ASSERT_NE(c_->firstRegisteredInstance, nullptr);
    EXPECT_EQ(c_->firstRegisteredInstance->registrationGuid.instanceId, kAnonymousWriter.instanceId);
    EXPECT_EQ(c_->countedSampleCount, 1);
    EXPECT_EQ(q_->lastReceivedSn.low, 0u);
    EXPECT_EQ(q_->chargedSampleCount, 0);
    /* The same number again is not a duplicate here: no queue orders it. */
    anonData(1, 0x12);
    ASSERT_EQ(newAnonData(), 1) << logtest::allLogged();
    EXPECT_EQ(committedKeys(), (std::vector<int>{0x11, 0x12}));
    expectConsistent();
}

/* A DATA that is not committed: what it reports, and that the collator is
 * left as it was. */
TEST_P(CollatorAnonIntakeTest, ARefusedDataIsReportedAndLeavesEveryCountAsItWas)
{
    const AnonCase &k = GetParam();
    // Same order as for matched writers: properties before creation, samples after it.
    k.arrange(*this);
    make(k.reliability);
    k.prepare(*this);
    const Snapshot before = snapshot();
    const std::vector<int> keys = committedKeys();
    logtest::ScopedCapture capture;
    EXPECT_EQ(newAnonData(), 0) << logtest::allLogged();
    EXPECT_EQ(r_.dataAvailable, 0);
    EXPECT_EQ(r_.lostCount, k.lost);
    EXPECT_EQ(r_.rejectedCount, k.rejected);
    if (k.lost > 0) {
        EXPECT_EQ(r_.lostReason, k.lostReason);
    }
    if (k.rejected > 0) {
        EXPECT_EQ(r_.rejectedReason, k.rejectedReason);
        EXPECT_EQ(r_.rejectedInstance.length, 16);
        EXPECT_EQ(r_.rejectedInstance.keyHash[0], 0x77) << "the refused sample's instance";
    }
    if (k.logLine != nullptr) {
        EXPECT_TRUE(logtest::logged(k.logLine)) << logtest::allLogged();
    }
    // Nothing is evened out here: the matched writer's highest received number must stay as well,
    // since the refused sample did not come through its queue.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(committedKeys(), keys);
    // A buffer still set here would mean that a refusal left early without returning it.
    EXPECT_EQ(c_->base.uncompressBuffer.pointer, nullptr);
    expectConsistent();
}

using A = CollatorAnonIntakeTest;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CollatorAnonIntakeTest, ::testing::Values(
    AnonCase{"AnOlderDuplicateOfAQueuedWriterReturnsAtOnce", PRES_CST_READER_COLLATOR_RELIABLE, &A::noArrange,
             &A::olderThanTheQueue, 0, 0, 0, 0, nullptr},
    AnonCase{"MaxSamplesReachedIsRejectedOnAReliableReader", PRES_CST_READER_COLLATOR_RELIABLE, &A::keepAllOfTwo,
             &A::fullThenData, 0, 0, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT, "entry"},
    AnonCase{"MaxSamplesReachedIsLostOnABestEffortReader", kBestEffort, &A::keepAllOfTwo, &A::fullThenData,
             1, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT, 0, 0, "entry"},
    AnonCase{"AnUndecodablePayloadCountsNothing", kBestEffort, &A::noArrange, &A::noHeader, 0, 0, 0, 0,
             "Failed to decode"},
    AnonCase{"AnUnreadableInlineQosCountsNothing", PRES_CST_READER_COLLATOR_RELIABLE, &A::noArrange,
             &A::brokenInlineQos, 0, 0, 0, 0, "store sampleData"},
    AnonCase{"ABatchIsNotTaken", kBestEffort, &A::noArrange, &A::aBatch, 0, 0, 0, 0, "batch of an anonymous writer"}),
    [](const ::testing::TestParamInfo<AnonCase> &i) { return std::string(i.param.name); });
// clang-format on

} // namespace
