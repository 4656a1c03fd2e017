/* Storing received DATA and DATA_BATCH messages into the unkeyed reader
 * queue: byte fixtures in both byte orders, with and without inline QoS,
 * must-understand parameters, GUID-prefix checks, batch sample infos cut by
 * writer and timestamp, writer-removed samples, corrupt lengths, filters on
 * serialized data and deserialization. */
#include <gtest/gtest.h>

#include <cstring>

#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/LogFixture.h"
#include "UnkeyedQueueFixture.h"
#include "UnkeyedQueueTestSupport.h"

namespace {

using namespace urqtest;

// The three GUIDs differ in one word each. kOtherWriterSameParticipant differs from kWriter only
// in the last word, the object id, so it passes the GUID-prefix check. kForeign differs only in
// the first word, the host id, so it fails that check unless a mismatch is allowed.
const MIGRtpsGuid kWriter = {0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x00000102u};
const MIGRtpsGuid kOtherWriterSameParticipant = {0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x00000202u};
const MIGRtpsGuid kForeign = {0x99999999u, 0x11223344u, 0x55667788u, 0x00000102u};

// The bool parameter is the byte order of the message, true for little-endian. Tests pass it
// through le() to every helper that writes a multi-byte number, so one set of expected values
// serves both orders.
class UnkeyedQueueStore : public UnkeyedQueueFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        UnkeyedQueueFixture::SetUp();
        create(makeProperty());
    }

    void TearDown() override
    {
        // The entries go back while the queue they came from is still there, so this has to come
        // before the base class tears down.
        release();
        UnkeyedQueueFixture::TearDown();
    }

    // Gives the test a fresh queue, with counters at zero. Entries held in list belong to the old
    // queue, so they are returned before it is replaced.
    void create(const PRESPsReaderQueueProperty &property)
    {
        release();
        replaceQueue(property, makeResources());
    }

    // Returns all held entries to the queue and leaves list empty, ready for the next store. Tests
    // that store again and then check list.count depend on that. With an empty list it does
    // nothing harmful, so it may be called more than once.
    void release()
    {
        if (q != nullptr) PRESPsReaderQueue_returnEntryList(q, &list, nullptr, nullptr);
    }

    // Stores message with the default parameters, adding new entries to list and overwriting
    // result. The batch argument must match how the message was built: false after makeData, true
    // after makeBatch. It returns 1 also when every sample was filtered out or was a duplicate, so
    // callers check list as well.
    int32_t store(Message &message, bool batch, int32_t allowMismatch = 0)
    {
        PRESPsReaderQueueStoreParams p = storeParams(message.record(), batch);
        p.allowGuidPrefixMismatch = allowMismatch;
        return PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr);
    }

    // Collects the deserialized values of one entry in list order. A sample with no user sample
    // reads as 0, which looks the same as a sample whose value is 0.
    std::vector<uint32_t> values(const PRESPsReaderQueueEntry *e) const
    {
        std::vector<uint32_t> v;
        for (const PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) {
            v.push_back(s->userSample != nullptr ? static_cast<const ToySample *>(s->userSample)->value : 0u);
        }
        return v;
    }

    // Collects only the low words of the sequence numbers. A test that crosses the 32-bit boundary
    // has to check sn.high itself.
    std::vector<uint32_t> sns(const PRESPsReaderQueueEntry *e) const
    {
        std::vector<uint32_t> v;
        for (const PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) {
            v.push_back(s->sn.low);
        }
        return v;
    }

    bool le() const { return GetParam(); }

    // Entries stay here across store calls until release() returns them, so a test that stores
    // twice without a release sees the entries of both messages.
    PRESPsReaderQueueEntryList list = {nullptr, nullptr, 0};
    PRESPsReaderQueueStoreResult result = {};
    Message m;
};

// Every TEST_P below runs twice, once per byte order, with "little" or "big" as the suffix of its
// name.
INSTANTIATE_TEST_SUITE_P(ByteOrder, UnkeyedQueueStore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "little" : "big"; });

TEST_P(UnkeyedQueueStore, dataWithoutInlineQosBecomesOneEntry)
{
    makeData(m, le(), 7, 0x1234, kWriter);
    ASSERT_EQ(store(m, false), 1);
    ASSERT_EQ(list.count, 1);
    const PRESPsReaderQueueEntry *e = list.head;
    EXPECT_EQ(values(e), std::vector<uint32_t>{0x1234});
    EXPECT_EQ(e->writerSn.low, 7u);
    EXPECT_EQ(e->firstSample.sn.low, 7u);
    // With no inline QoS to name an original writer, the virtual sequence number and the original
    // writer GUID fall back to those of the message itself.
    EXPECT_EQ(e->firstSample.virtualSn.low, 7u);
    EXPECT_EQ(e->encapsulationId, le() ? 1 : 0);
    EXPECT_EQ(e->originalWriterGuid.objectId, kWriter.objectId);
    EXPECT_EQ(e->sourceGuid.objectId, kWriter.objectId);
    EXPECT_TRUE(e->directedToThisReader);
    EXPECT_EQ(result.keptCount, 1);
    EXPECT_EQ(q->sampleCount, 1);
}

TEST_P(UnkeyedQueueStore, inlineQosFillsTheEntry)
{
    Bytes qos;
    // An infinite lifespan is stored but must not switch on expiration in the queue, which the
    // expirationNeeded check below confirms.
    putParameter(qos, 0x002B, snBytes(0x7FFFFFFF, 0xFFFFFFFFu, le()), le()); /* lifespan: the wire's infinite */
    putParameter(qos, 0x0056, snBytes(0, 5, le()), le());
    // The original-writer parameter is a 16-byte GUID followed by an 8-byte sequence number. Only
    // the sequence number depends on the byte order.
    Bytes original = guidBytes(kOtherWriterSameParticipant);
    const Bytes originalSn = snBytes(0, 42, le());
    original.insert(original.end(), originalSn.begin(), originalSn.end());
    putParameter(qos, 0x0061, original, le());
    putParameter(qos, 0x0071, Bytes{0x00, 0x03, 0x00, 0x01}, le());
    putParameter(qos, 0x0023, Bytes(8, '\0'), le());
    // In RTPS, bit 0x4000 of a parameter id means the receiver must understand it. 0x3777 has that
    // bit clear, so the message is kept and only a log line is written; 0x4777 in the next test
    // has it set.
    putParameter(qos, 0x3777, Bytes(4, '\0'), le()); /* unknown, may be ignored */
    Bytes count;
    put32(count, 9, le());
    putParameter(qos, 0x8024, count, le());
    putSentinel(qos, le());
    makeData(m, le(), 3, 77, kWriter, qos);
    ASSERT_EQ(store(m, false), 1);
    ASSERT_EQ(list.count, 1);
    const PRESPsReaderQueueEntry *e = list.head;
    EXPECT_TRUE(ORXNtpTime_isInfinite(&e->lifespan));
    EXPECT_FALSE(q->expirationNeeded);
    EXPECT_EQ(e->coherentSetSn.low, 5u);
    EXPECT_EQ(e->originalWriterGuid.objectId, kOtherWriterSameParticipant.objectId);
    EXPECT_EQ(e->originalWriterSn.low, 42u);
    // The virtual sequence number follows the original writer's 42, not the 3 the message was sent
    // with.
    EXPECT_EQ(e->firstSample.virtualSn.low, 42u);
    EXPECT_EQ(e->firstSample.statusFlags, 3u);
    EXPECT_EQ(e->endCoherentSetSampleCount, 9);
    // This is an exact match: the original writer, the status info, the unknown parameter and the
    // sample count leave no bit in inlineQosFlags, though three of them fill fields of the entry.
    EXPECT_EQ(e->inlineQosFlags, PRES_PS_READER_QUEUE_QOS_LIFESPAN | PRES_PS_READER_QUEUE_QOS_COHERENT_SET |
                                     PRES_PS_READER_QUEUE_QOS_DEADLINE);
    EXPECT_TRUE(logtest::logged("ignoring unknown inline QoS"));
}

TEST_P(UnkeyedQueueStore, messagesWhoseInlineQosCannotBeKeptAreDropped)
{
    // Each case has a single fault. The related reader value has 8 bytes where a GUID needs 16,
    // and "no sentinel" holds a valid parameter but never ends the list. The two foreign cases are
    // well-known parameters whose GUID has another host id.
    const struct {
        const char *name;
        uint16_t pid;
        Bytes value;
        bool sentinel;
        const char *log;
    } cases[] = {
        {"must understand", 0x4777, Bytes(4, '\0'), true, "dropping message due to incompatible inline QoS"},
        {"no sentinel", 0x0023, Bytes(8, '\0'), false, "sentinel not found in inline params"},
        {"short related reader", 0x8010, Bytes(8, '\0'), true, "related reader GUID"},
        {"foreign original writer", 0x0061, guidBytes(kForeign), true, "original_publication_virtual_guid prefix"},
        {"foreign source", 0x8011, guidBytes(kForeign), true, "source_guid prefix"},
    };
    for (const auto &c : cases) {
        // Captured lines would otherwise carry over, and a message from an earlier case could
        // appear in this one's result.
        logtest::clearCaptured();
        Bytes qos;
        putParameter(qos, c.pid, c.value, le());
        if (c.sentinel) putSentinel(qos, le());
        makeData(m, le(), 1, 1, kWriter, qos);
        // A dropped message returns 0 and leaves neither an entry nor a counted sample, so the
        // loop needs no release() between cases.
        EXPECT_EQ(store(m, false), 0) << c.name;
        EXPECT_EQ(list.count, 0) << c.name;
        EXPECT_EQ(q->sampleCount, 0) << c.name;
        EXPECT_TRUE(logtest::logged(c.log)) << c.name << ": " << logtest::allLogged();
    }
    /* A foreign prefix is kept when the writer's permissions allow it. */
    Bytes qos;
    putParameter(qos, 0x8011, guidBytes(kForeign), le());
    putSentinel(qos, le());
    makeData(m, le(), 1, 1, kWriter, qos);
    // This is the same parameter as the last case above; only allowMismatch differs, so the flag
    // alone decides between dropping and keeping.
    EXPECT_EQ(store(m, false, 1), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->sourceGuid.hostId, kForeign.hostId);
}

TEST_P(UnkeyedQueueStore, batchSamplesTakeConsecutiveSequenceNumbers)
{
    std::vector<BatchSample> samples(3);
    samples[0].value = 100;
    samples[1].value = 101;
    samples[2].value = 102;
    samples[2].padding = 3;
    makeBatch(m, le(), 10, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(values(list.head), (std::vector<uint32_t>{100, 101, 102}));
    EXPECT_EQ(sns(list.head), (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(list.head->batchOrdinal, 1);
    // The last sample has 3 bytes of padding, yet its serialized length is 4: padding is taken off
    // the length on the wire.
    EXPECT_EQ(list.head->sampleListTail->serializedLength, 4);
    EXPECT_EQ(result.keptCount, 3);
    EXPECT_EQ(q->sampleCount, 3);
}

TEST_P(UnkeyedQueueStore, batchOffsetsAndTimestampsFromTheSampleInfos)
{
    std::vector<BatchSample> samples(3);
    // In the sample info flags used here, 0x01 goes with a timestamp and 0x04 with a sequence
    // number offset. The second sample has no timestamp of its own and takes the 50 of the one
    // before it.
    samples[0].flags = 0x08 | 0x01;
    samples[0].timestampSec = 50;
    samples[1].flags = 0x08 | 0x04;
    samples[1].snOffset = 5;
    samples[2].flags = 0x08 | 0x04 | 0x01;
    samples[2].snOffset = 2;
    samples[2].timestampSec = 60;
    // Offsets count from the previous sample, not from the start of the batch. From 0xFFFFFFFE,
    // adding 5 gives high 1, low 3, and adding 2 more gives low 5. Counted from the start, the
    // third sample would have low 0.
    makeBatch(m, le(), 0xFFFFFFFEu, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    // The timestamps 50 and 60 do not cut the batch here; that takes lifespanFromSourceTimestamp,
    // as the next test shows.
    ASSERT_EQ(list.count, 1);
    const PRESPsReaderQueueSample *a = list.head->sampleListHead;
    const PRESPsReaderQueueSample *b = a->sampleListNext;
    const PRESPsReaderQueueSample *c = b->sampleListNext;
    EXPECT_EQ(a->sn.low, 0xFFFFFFFEu);
    EXPECT_EQ(b->sn.high, 1); /* the carry */
    EXPECT_EQ(b->sn.low, 3u);
    EXPECT_EQ(c->sn.low, 5u);
    EXPECT_EQ(b->sourceTimestamp.sec, 50);
    EXPECT_EQ(c->sourceTimestamp.sec, 60);
}

TEST_P(UnkeyedQueueStore, batchIsCutByOriginalWriterAndBySourceTimestamp)
{
    Bytes other;
    Bytes original = guidBytes(kOtherWriterSameParticipant);
    const Bytes sn = snBytes(0, 900, le());
    original.insert(original.end(), sn.begin(), sn.end());
    putParameter(other, 0x0061, original, le());
    putSentinel(other, le());
    std::vector<BatchSample> samples(3);
    // Only the middle sample names another original writer. The third falls back to the batch's
    // own writer but does not rejoin the first entry, because entries hold consecutive samples.
    // That gives three entries, with ordinals 1, 2 and 3.
    samples[1].flags = 0x08 | 0x02;
    samples[1].inlineQos = other;
    makeBatch(m, le(), 1, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.head->batchOrdinal, 1);
    EXPECT_EQ(list.head->entryListNext->batchOrdinal, 2);
    EXPECT_EQ(list.head->entryListNext->originalWriterGuid.objectId, kOtherWriterSameParticipant.objectId);
    EXPECT_EQ(list.head->entryListNext->sampleListHead->virtualSn.low, 900u);
    EXPECT_EQ(list.tail->batchOrdinal, 3);
    release();

    PRESPsReaderQueueProperty property = makeProperty();
    // With this setting a new source timestamp starts a new entry: timestamps 5, 5 and 6 give one
    // entry of two samples and one of a single sample.
    property.base.lifespanFromSourceTimestamp = 1;
    create(property);
    std::vector<BatchSample> timed(3);
    for (int i = 0; i < 3; ++i) timed[i].flags = 0x08 | 0x01;
    timed[0].timestampSec = timed[1].timestampSec = 5;
    timed[2].timestampSec = 6;
    makeBatch(m, le(), 1, timed, kWriter);
    ASSERT_EQ(store(m, true), 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.head->sampleCount, 2);
    EXPECT_EQ(list.tail->sampleCount, 1);
}

TEST_P(UnkeyedQueueStore, writerRemovedSamplesAreCountedAndKeptOnlyWhenAccepted)
{
    for (int accept = 0; accept < 2; ++accept) {
        PRESPsReaderQueueProperty property = makeProperty();
        property.childProperty.acceptWriterRemovedBatchSamples = accept;
        property.childProperty.logWriterRemovedBatchSamples = 1;
        create(property);
        logtest::clearCaptured();
        std::vector<BatchSample> samples(2);
        samples[0].flags = 0x08 | 0x10;
        samples[0].value = 1;
        samples[1].value = 2;
        makeBatch(m, le(), 1, samples, kWriter);
        ASSERT_EQ(store(m, true), 1);
        // The count goes up whether the sample is kept or dropped. It is 1 in both rounds because
        // create() starts each with a new queue.
        EXPECT_EQ(q->counters.writerRemovedCount, 1);
        ASSERT_EQ(list.count, 1);
        if (accept) {
            EXPECT_EQ(values(list.head), (std::vector<uint32_t>{1, 2}));
            EXPECT_EQ(list.head->sampleListHead->statusFlags, PRES_PS_READER_QUEUE_STATUS_WRITER_REMOVED);
            EXPECT_TRUE(logtest::logged("Accepting sample (0, 1)"));
        } else {
            EXPECT_EQ(values(list.head), std::vector<uint32_t>{2});
            // A dropped sample still uses up its sequence number, so the sample that is left has
            // number 2, not 1.
            EXPECT_EQ(sns(list.head), std::vector<uint32_t>{2});
            EXPECT_TRUE(logtest::logged("Dropping sample (0, 1)"));
        }
        release();
    }
}

/* Lengths from the wire that do not fit the batch end it as corrupt, keeping
 * the samples before. */
TEST_P(UnkeyedQueueStore, corruptBatchLengthsEndTheBatch)
{
    // A good sample takes 4 bytes. The cases cover padding larger than the length, a length past
    // the end of the batch, and the largest 32-bit length, where careless arithmetic could wrap
    // round.
    const struct {
        const char *name;
        uint8_t padding;
        int64_t length;
    } cases[] = {
        {"padding above length", 9, 4},
        {"length beyond the batch", 0, 400},
        {"length at the 32-bit top", 0, 0xFFFFFFFFLL},
    };
    for (const auto &c : cases) {
        std::vector<BatchSample> samples(3);
        samples[0].value = 1;
        samples[1].value = 2;
        samples[1].padding = c.padding;
        samples[1].lengthOverride = c.length;
        samples[2].value = 3;
        makeBatch(m, le(), 1, samples, kWriter);
        // The store still succeeds, because the first sample is kept. The third is lost although
        // it is well formed: once a length is wrong, the start of the next sample cannot be known.
        ASSERT_EQ(store(m, true), 1) << c.name;
        EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE) << c.name;
        ASSERT_EQ(list.count, 1) << c.name;
        EXPECT_EQ(values(list.head), std::vector<uint32_t>{1}) << c.name;
        release();
        EXPECT_EQ(q->sampleCount, 0);
    }
}

TEST_P(UnkeyedQueueStore, channelReadersRefuseLongerSamples)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.readerGuid.objectId = 0x000100C7u;
    // The limit includes its own value. The toy sample is a 4-byte value plus extra bytes, so 4 +
    // 4 = 8 passes and 4 + 5 = 9 is refused.
    property.base.maxChannelSampleSize = 8;
    create(property);
    std::vector<BatchSample> samples(2);
    samples[0].extra = 4; /* 8 octets: accepted */
    samples[1].extra = 5; /* 9 octets: refused */
    makeBatch(m, le(), 1, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
    EXPECT_EQ(result.keptCount, 1);
    EXPECT_TRUE(logtest::logged("Possible Data Corruption. The sample serialized size (9)"));
}

TEST_P(UnkeyedQueueStore, deserializationFailuresAreLostSamples)
{
    std::vector<BatchSample> samples(3);
    samples[0].value = 1;
    samples[1].value = kRefusedValue;
    samples[2].value = kDroppedValue;
    makeBatch(m, le(), 1, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    // Both kinds of failure count, and the batch goes on after the first. This differs from a
    // corrupt length, which ends the batch.
    EXPECT_EQ(result.deserializationFailures, 2);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(values(list.head), std::vector<uint32_t>{1});
    release();

    makeData(m, le(), 1, kRefusedValue, kWriter);
    // Here the only sample is lost, so the call returns 0, whereas the batch above returned 1 for
    // the sample it kept.
    EXPECT_EQ(store(m, false), 0);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_TRUE(logtest::logged("deserialize sample error in topic 'Square' with type 'ShapeType'"));
}

TEST_P(UnkeyedQueueStore, deferredBatchIsDeserializedByTheWalk)
{
    std::vector<BatchSample> samples(3);
    samples[0].value = 7;
    samples[1].value = kRefusedValue;
    samples[2].value = 9;
    makeBatch(m, le(), 1, samples, kWriter);
    PRESPsReaderQueueStoreParams p = storeParams(m.record(), true);
    // The first call only builds the entries: all three samples are kept and the type plug-in is
    // not called. The bad value therefore goes unnoticed until the second call.
    p.deserialize = 0;
    ASSERT_EQ(PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr), 1);
    EXPECT_EQ(result.keptCount, 3);
    EXPECT_EQ(toyCounters().deserializeCalls, 0);
    // The second call takes the same message and the same list, and deserializes the samples
    // already there instead of adding entries. It fills result anew and takes the refused sample
    // out of both the entry and the queue's count, so 3 becomes 2.
    p.makeNewEntries = 0;
    p.deserialize = 1;
    ASSERT_EQ(PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr), 1);
    EXPECT_EQ(result.keptCount, 2);
    EXPECT_EQ(result.deserializationFailures, 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(values(list.head), (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(q->sampleCount, 2);
}

/* Each batch sample reaches the type plug-in with the alignment origin at
 * its own first byte, as the writer serialized it, whatever the lengths
 * before it (here 4, 8 and 12 bytes: the later samples start 4 and 12
 * bytes into the batch), when deserialized at once and by the walk. */
TEST_P(UnkeyedQueueStore, batchSamplesAlignFromTheirOwnStart)
{
    std::vector<BatchSample> samples(4);
    for (uint32_t i = 0; i < 4; ++i) {
        samples[i].value = i + 1;
        // The extra bytes are 0, 4, 8 and 0, so the samples start at 0, 4, 12 and 24. Starts 4 and
        // 12 are not multiples of 8, so an origin left at the batch start would show there.
        samples[i].extra = (uint8_t)(4 * (i % 3));
    }
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "at once");
        // The counters outlive one round, so offsets from the first would add to the four expected
        // in the second.
        toyCounters().sampleOffsetsFromOrigin.clear();
        makeBatch(m, le(), 1, samples, kWriter);
        PRESPsReaderQueueStoreParams p = storeParams(m.record(), true);
        p.deserialize = deferred ? 0 : 1;
        ASSERT_EQ(PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr), 1);
        if (deferred) {
            p.makeNewEntries = 0;
            p.deserialize = 1;
            ASSERT_EQ(PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr), 1);
        }
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(values(list.head), (std::vector<uint32_t>{1, 2, 3, 4}));
        // Four zeros mean that each sample was deserialized once, with the origin at its own first
        // byte.
        EXPECT_EQ(toyCounters().sampleOffsetsFromOrigin, std::vector<int64_t>(4, 0));
        release();
    }
}

struct FilterState {
    uint32_t rejected = 0;
    int calls = 0;
    bool fail = false;
};

// Rejects one chosen value and passes all others. The return value says whether the evaluation
// worked and *passes gives the verdict, so a failure is not the same as a rejection. It reads the
// value straight from the serialized bytes, at least 4 of which must be there, swaps them if the
// stream's order differs from the host's, and leaves the cursor in place.
int32_t evaluateToy(void *param, int32_t *passes, ORXCdrStream *stream, const PRESPsReaderQueueSample *)
{
    auto *f = static_cast<FilterState *>(param);
    ++f->calls;
    if (f->fail) return 0;
    uint32_t v;
    memcpy(&v, stream->cursor, 4);
    if (stream->needByteSwap) v = __builtin_bswap32(v);
    *passes = v != f->rejected;
    return 1;
}

TEST_P(UnkeyedQueueStore, serializedContentAndQueryFilters)
{
    FilterState content;
    content.rejected = 2;
    FilterState query;
    query.rejected = 3;
    PRESPsReaderQueueContentFilter filter = {};
    filter.evaluateSerialized = evaluateToy;
    filter.evaluateParam = &content;
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 2;
    PRESPsReaderQueueResources resources = makeResources();
    resources.contentFilter = &filter;
    // create() always uses the default resources, so the queue with a content filter is made by
    // hand. It goes into q so that release() and the fixture work on it as usual.
    PRESPsReaderQueue_delete(q, nullptr);
    q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    q->queryConditionFilters[1].evaluateSerialized = evaluateToy;
    q->queryConditionFilters[1].evaluateParam = &query;
    // Bit n of the mask stands for filter slot n, so 0x2 switches on slot 1 alone. Two slots had
    // to be reserved through maxQueryConditionFilters for that index to exist.
    q->activeQueryFilterMask = 0x2;
    q->queryFilterGeneration = 77;

    std::vector<BatchSample> samples(3);
    samples[0].value = 1;
    samples[1].value = 2;
    samples[2].value = 3;
    makeBatch(m, le(), 1, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(values(list.head), (std::vector<uint32_t>{1, 3})); /* 2 filtered out before deserializing */
    EXPECT_EQ(list.head->sampleListHead->queryFilterPassMask, 0x2u);
    // A query filter only marks samples and does not remove them. Value 1 passes and has bit 1
    // set; value 3 fails and stays in the entry with a mask of 0.
    EXPECT_EQ(list.head->sampleListTail->queryFilterPassMask, 0u);
    EXPECT_EQ(list.head->queryFilterGeneration, 77u);
    release();

    makeData(m, le(), 9, 2, kWriter);
    // A sample that is filtered out is a success with no entry. When the filter itself fails, as
    // below, the store returns 0.
    ASSERT_EQ(store(m, false), 1);
    EXPECT_EQ(list.count, 0);
    content.fail = true;
    makeData(m, le(), 10, 5, kWriter);
    EXPECT_EQ(store(m, false), 0);
    EXPECT_TRUE(logtest::logged("The sample couldn't be evaluated for CFT"));
    EXPECT_EQ(q->sampleCount, 0);
}

TEST_P(UnkeyedQueueStore, sampleWithoutDataShowsTheSharedSample)
{
    makeData(m, le(), 4, 0, kWriter);
    m.sample.flags &= (uint8_t)~PRES_PS_READER_QUEUE_RECEIVED_DATA;
    m.data.clear();
    ASSERT_EQ(store(m, false), 1);
    ASSERT_EQ(list.count, 1);
    // With no data to deserialize, the sample points at the one user sample shared by the queue.
    // It must not be marked as owned, or returning the entry would give back a sample that others
    // still use.
    EXPECT_EQ(list.head->firstSample.userSample, q->sharedSample);
    EXPECT_FALSE(list.head->firstSample.ownsUserSample);
}

TEST_P(UnkeyedQueueStore, duplicatesOfAVirtualWriterAreGivenBack)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.base.virtualWriterMode = 1;
    create(property);
    int32_t reason = 0;
    PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        q->virtualWriterList, q->virtualReader, &reason, &kWriter, 0);
    ASSERT_NE(vw, nullptr);
    // Numbers up to and including 5 now count as already received from this writer. The virtual
    // writer has to be known before the first store for that to take effect.
    vw->lastCommittedVirtualSn = {0, 5};
    makeData(m, le(), 5, 1, kWriter);
    // A duplicate is not an error: the call returns 1, adds no entry and only raises the counter.
    ASSERT_EQ(store(m, false), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    std::vector<BatchSample> samples(3);
    makeBatch(m, le(), 4, samples, kWriter);
    ASSERT_EQ(store(m, true), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(sns(list.head), std::vector<uint32_t>{6});
    // The batch holds 4, 5 and 6. The first two are duplicates, which with the earlier DATA makes
    // 3, and only 6 is kept.
    EXPECT_EQ(q->counters.duplicateCount, 3);
}

} // namespace
