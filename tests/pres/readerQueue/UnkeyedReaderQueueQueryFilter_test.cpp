// Query-filter slots of the unkeyed reader queue: installing a filter with
// and without the inventory of queued samples, removal, evaluation on the
// deserialized and the serialized sample with buffer reuse, a failing
// evaluation, the pending not-alive pseudo-sample, indexes created on
// demand, and per-slot counts against a brute-force recount after random
// commits, reads, takes, removals and writers that leave.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pres/common/ContentFilterProperty.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "support/QueryFilterStandIn.h"
#include "UnkeyedQueueReadFixture.h"

namespace {

using namespace urqtest;
namespace qf = queryfilter_standin;

/* Values the test plug-in refuses to serialize. */
constexpr uint32_t kUnserializable = 999;

// Tallies calls into the test serializer, so that a test can tell how often serialization ran from
// how often the filter function ran. SetUp resets it for each test.
struct PluginCounters {
    int serializeCalls = 0;
};

// The plug-in callbacks are plain functions with no access to the fixture, so the tally lives in
// one process-wide object that both sides reach through here.
PluginCounters &pluginCounters()
{
    static PluginCounters c;
    return c;
}

int32_t serializeToy(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t withHeader,
                     uint16_t id, int32_t withSample, void *)
{
    // Counted before the checks below, so a refused call adds to the tally as well.
    ++pluginCounters().serializeCalls;
    const uint32_t value = static_cast<const ToySample *>(sample)->value;
    // Every refusal is decided before the first write, so a call that returns 0 leaves the cursor
    // and the bytes of the stream as they were.
    if (value == kUnserializable || stream->length < 8 || !withHeader || !withSample) return 0;
    // Four header bytes with the id in big endian order, then the four bytes of the value: id 1
    // gives 00 01 00 00. The value is copied in host order, which agrees with the little endian
    // ids on a little endian host.
    const char header[4] = {(char)(id >> 8), (char)(id & 0xFF), 0, 0};
    memcpy(stream->cursor, header, 4);
    memcpy(stream->cursor + 4, &value, 4); /* ids 1 and 7 are little endian */
    stream->cursor += 8;
    return 1;
}

/* The serialized size grows with the value, so that buffers must grow. */
uint32_t sizeOfToy(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t, const void *sample)
{
    // Only bits 4 to 7 of the value add to the size: 0x01 and 0x02 need 8 bytes, 0x41 needs 8 +
    // 0x40 = 72. The serializer still writes 8 bytes; the rest is there to force a larger buffer.
    return 8 + (static_cast<const ToySample *>(sample)->value & 0xF0u);
}

const PRESTypePlugin *serializingPlugin()
{
    // Built once, on the first call, and kept for the whole process, so the pointer handed to a
    // queue's resources outlives every queue the tests create.
    static const PRESTypePlugin plugin = [] {
        PRESTypePlugin p = makeToyPlugin();
        p.serialize = serializeToy;
        p.getSerializedSampleSize = sizeOfToy;
        return p;
    }();
    return &plugin;
}

// Fixture whose queue runs with the serializing plug-in. Tests obtain a filter from functions(),
// install it in a slot, change the queue, and then compare the slot with literal values or,
// through expectRecount, with a count made without the slot's own bookkeeping.
class UnkeyedQueueQueryFilter : public UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        // Must come first, because recreate() below deletes the queue that q points to before it
        // builds its own.
        UnkeyedQueueRead::SetUp();
        // Both tallies are process-wide, so without this reset the exact counts expected by a test
        // would depend on the tests that ran before it.
        qf::counters() = qf::Counters();
        pluginCounters() = PluginCounters();
        PRESPsReaderQueueProperty property = makeProperty();
        // Valid slots are 0 to 3; the first test relies on slot 4 being refused.
        property.childProperty.maxQueryConditionFilters = 4;
        recreate(property);
    }

    void TearDown() override
    {
        for (qf::Compiled *c : compiled_) delete c;
        UnkeyedQueueRead::TearDown();
    }

    // Replaces the queue and its writer. Pointers to entries, samples and the old rwq are dead
    // afterwards, and installed filters are gone, while compiled_ keeps growing. A loan must
    // therefore be released before this is called.
    void recreate(const PRESPsReaderQueueProperty &property)
    {
        PRESPsReaderQueue_delete(q, nullptr);
        PRESPsReaderQueueResources resources = makeResources();
        resources.typePlugin = serializingPlugin();
        resources.clock = &clock.parent;
        q = PRESPsReaderQueue_new(&property, &resources, nullptr);
        ASSERT_NE(q, nullptr);
        PRESPsReaderQueue_enable(q, &clock.now);
        // The old writer was registered with the deleted queue, so rwq has to be set anew before
        // anything is offered.
        rwq = addWriter(0x102, property.base.reliabilityKind);
        ASSERT_NE(rwq, nullptr);
    }

    /* The stand-in's filter "value OP operand" as a slot's functions. */
    PRESPsReaderQueueQueryFilterFunctions functions(char op, int32_t operand, int32_t onSerialized = 1)
    {
        // Each call appends one filter and the fixture owns it. Tests depend on the order:
        // compiled_[0] belongs to the first functions() call of a test.
        compiled_.push_back(new qf::Compiled{op, operand});
        PRESPsReaderQueueQueryFilterFunctions f;
        // Leaves every member that is not set below at zero, so no stray pointer reaches the
        // queue.
        memset(&f, 0, sizeof(f));
        f.filterData = compiled_.back();
        f.evaluateSample = qf::evaluate;
        f.evaluateSerializedSample = qf::evaluateSerialized;
        // This flag alone does not decide which function runs; formFollowsTheFilterAndThePlugin
        // lists the combinations.
        f.evaluateOnSerialized = onSerialized;
        return f;
    }

    const PRESPsReaderQueueQueryConditionContentFilterEntry &slot(int32_t i) const
    {
        return q->queryConditionFilters[i];
    }

    /* The values of the slot's members, in member order. */
    std::vector<uint32_t> members(int32_t i) const
    {
        std::vector<uint32_t> v;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&slot(i).members); n != nullptr; n = n->next) {
            // The cast is valid only while the list node is the first member of the filter member
            // node.
            auto *m = reinterpret_cast<PRESPsReaderQueueSampleFilterMemberNode *>(n);
            v.push_back(static_cast<ToySample *>(m->sample->userSample)->value);
        }
        return v;
    }

    /* Takes through slot i's filter; the values. */
    std::vector<uint32_t> takeThrough(int32_t i)
    {
        PRESPsReaderQueueReadSelection sel = selection();
        // Restricts the selection to samples that passed this slot's filter.
        sel.queryFilterIndex = i;
        Loan loan;
        // A call that finds nothing also returns 1 and leaves the loan empty; tests use this to
        // show that a slot has no members.
        EXPECT_EQ(readOrTake(true, loan, sel), 1);
        // The values are copied out before the release, since the samples behind the loan may not
        // be touched after it.
        std::vector<uint32_t> v = values(loan);
        release(loan);
        return v;
    }

    /* A keep-last 1 queue with filter "value < 50" in slot 0 and
     * "value > 50" in slot 1. */
    void keepLastOneWithTwoFilters(int32_t onSerialized = 1)
    {
        PRESPsReaderQueueProperty property = makeProperty();
        property.childProperty.maxQueryConditionFilters = 2;
        property.childProperty.historyKind = 0;
        // With one sample of history, each new sample pushes the previous one out, so 10 followed
        // by 60 must move the content from slot 0 to slot 1. The value 50 would pass neither
        // filter.
        property.childProperty.historyDepth = 1;
        recreate(property);
        uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        PRESPsReaderQueueQueryFilterFunctions below = functions('<', 50, onSerialized);
        PRESPsReaderQueueQueryFilterFunctions above = functions('>', 50, onSerialized);
        // A slot that does not ask for serialized data is still evaluated on it when it has a
        // function for that, so the function has to be removed to force evaluation on the
        // deserialized sample.
        if (!onSerialized) below.evaluateSerializedSample = above.evaluateSerializedSample = nullptr;
        ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &below, states, nullptr), 1);
        ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 1, &above, states, nullptr), 1);
    }

    /* The slot's counts recounted from the polled samples and the filter. */
    void expectRecount(int32_t i, const qf::Compiled &filter)
    {
        // Applies the filter directly to every sample still in the polled list and ignores the
        // slot's counters, so an error in the incremental bookkeeping cannot hide in the expected
        // numbers.
        int32_t read = 0, notRead = 0;
        std::vector<uint32_t> passing;
        for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
            for (PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) {
                const uint32_t value = static_cast<ToySample *>(s->userSample)->value;
                const bool passes = qf::passes(&filter, (int32_t)value);
                // A fatal assertion returns from this helper only, so callers that must stop wrap
                // the call in ASSERT_NO_FATAL_FAILURE. The pass bit is checked for failing samples
                // too, which finds bits left over from a removed filter.
                ASSERT_EQ((s->queryFilterPassMask >> i) & 1u, passes ? 1u : 0u) << "value " << value;
                if (!passes) continue;
                passing.push_back(value);
                // The conditional picks which of the two counters to increment; state 1 means
                // read.
                ++(s->sampleState == 1 ? read : notRead);
            }
        }
        // The pending pseudo-sample has no data to filter, so it counts in every active slot but
        // is never a member. One unread passing sample plus an unread pseudo-sample gives
        // notReadCount 2 and one member.
        if (q->notAliveSamplePending) ++(q->notAliveSampleState == 1 ? read : notRead);
        EXPECT_EQ(slot(i).readCount, read);
        EXPECT_EQ(slot(i).notReadCount, notRead);
        // Compares order as well as content: members must appear in the order of the polled list.
        EXPECT_EQ(members(i), passing);
    }

    // Holds pointers rather than objects, because installed slots keep the address as filterData
    // and growth of the vector must not move the filters.
    std::vector<qf::Compiled *> compiled_;
};

// Passing a state vector makes the installation evaluate what is already queued. Of 10 to 15, the
// even filter keeps 10, 12 and 14, at a cost of exactly one evaluation for each of the six
// samples.
TEST_F(UnkeyedQueueQueryFilter, installingWithAVectorClassifiesTheQueuedSamplesOnce)
{
    offerValues(0, 6); /* values 10 .. 15 */
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 2);
    const uint64_t generation = q->queryFilterGeneration;
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 2, &f, states, nullptr), 1);
    EXPECT_EQ(q->activeQueryFilterMask, 0x4u);
    EXPECT_EQ(q->queryFilterGeneration, generation + 1);
    EXPECT_EQ(members(2), (std::vector<uint32_t>{10, 12, 14}));
    EXPECT_EQ(slot(2).notReadCount, 3);
    EXPECT_EQ(slot(2).readCount, 0);
    // Word 0 is a bit mask of the slots reported, and word i + 1 holds the state of slot i. Slot 2
    // therefore shows up as 0x4 in word 0 and with its state in word 3.
    EXPECT_EQ(states[0], 0x4u);
    // The two states agree because the queue and the slot both hold nothing but unread samples
    // here.
    EXPECT_EQ(states[3], PRESPsReaderQueue_computeReadConditionState(q));
    EXPECT_EQ(qf::counters().sampleEvaluations, 6);
    /* A second slot evaluates only for itself; the first keeps its members. */
    PRESPsReaderQueueQueryFilterFunctions g = functions('>', 13);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &g, states, nullptr), 1);
    EXPECT_EQ(members(0), (std::vector<uint32_t>{14, 15}));
    EXPECT_EQ(members(2), (std::vector<uint32_t>{10, 12, 14}));
    // Six more evaluations for the new slot and none for slot 2, so 6 + 6 = 12.
    EXPECT_EQ(qf::counters().sampleEvaluations, 12);
    /* A taken slot, and one outside the queue's slots, are refused. */
    EXPECT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &g, states, nullptr), 0);
    // The limit is 4, so index 4 is the first one past the end.
    EXPECT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 4, &g, states, nullptr), 0);
    EXPECT_EQ(q->activeQueryFilterMask, 0x5u);
}

// A null state vector skips the inventory. The queued 10 would pass the even filter, yet the slot
// stays empty; of the later 40 and 41 only 40 is counted.
TEST_F(UnkeyedQueueQueryFilter, withoutAVectorOnlyNewSamplesAreClassifiedAtIntake)
{
    offerValues(0, 2);
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 2);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 1, &f, nullptr, nullptr), 1);
    EXPECT_EQ(slot(1).notReadCount, 0);
    EXPECT_TRUE(members(1).empty());
    offer(3, 40);
    offer(4, 41);
    EXPECT_EQ(members(1), (std::vector<uint32_t>{40}));
    EXPECT_EQ(slot(1).notReadCount, 1);
}

// The intake result uses the same word layout as the state vector. A sample that fails the filter
// leaves bit 0 clear, even though it was accepted into the queue.
TEST_F(UnkeyedQueueQueryFilter, intakeReportsTheSlotWhoseCountLeavesZero)
{
    PRESPsReaderQueueQueryFilterFunctions f = functions('>', 100);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f, states, nullptr), 1);
    PRESPsReaderQueueIntakeResult below = offerFrom(rwq, 1, 50);
    EXPECT_EQ(below.queryStates[0], 0u);
    PRESPsReaderQueueIntakeResult above = offerFrom(rwq, 2, 150);
    EXPECT_EQ(above.queryStates[0], 1u);
    EXPECT_EQ(above.queryStates[1], PRESPsReaderQueue_computeReadConditionState(q));
}

// Of 10 to 13, slot 0 holds 10 and 12 and slot 3 holds all four. Removing slot 0 must leave each
// sample with only bit 3 and a single member node, or a later take would touch a slot that is no
// longer active.
TEST_F(UnkeyedQueueQueryFilter, removingEmptiesTheSlotAndClearsThePassBits)
{
    offerValues(0, 4);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 2);
    PRESPsReaderQueueQueryFilterFunctions g = functions('>', 0);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f, states, nullptr), 1);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 3, &g, states, nullptr), 1);
    PRESPsReaderQueue_removeQueryConditionFilter(q, 0);
    EXPECT_EQ(q->activeQueryFilterMask, 0x8u);
    EXPECT_TRUE(members(0).empty());
    EXPECT_EQ(slot(0).readCount + slot(0).notReadCount, 0);
    for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
        EXPECT_EQ(e->sampleListHead->queryFilterPassMask, 0x8u);
        EXPECT_EQ(VRAKInlineList_getSize(&e->sampleListHead->filterMemberNodes), 1);
    }
    PRESPsReaderQueue_getQueryConditionState(q, states);
    EXPECT_EQ(states[0], 0x8u);
    EXPECT_EQ(states[1], 0u);
    // Word 4 is the state of slot 3, which still has its unread members.
    EXPECT_NE(states[4], 0u);
    EXPECT_EQ(takeAll().size(), 4u); /* members of the other slot go with their samples */
    EXPECT_TRUE(members(3).empty());
}

TEST_F(UnkeyedQueueQueryFilter, noActiveSlotGivesAnAllZeroVector)
{
    offerValues(0, 2);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
    // The nonzero fill proves that the call writes every word itself rather than relying on the
    // caller to clear the vector.
    memset(states, 0xA5, sizeof(states));
    PRESPsReaderQueue_getQueryConditionState(q, states);
    for (uint32_t word : states) EXPECT_EQ(word, 0u);
}

// Shows which of the two functions is chosen. In these cases the deserialized sample is used only
// when the filter asks for serialized data, the queue does not filter on serialized data, and a
// sample function exists.
TEST_F(UnkeyedQueueQueryFilter, formFollowsTheFilterAndThePlugin)
{
    offer(1, 7);
    const PRESPsReaderQueueSample *s = q->polledHead->sampleListHead;
    struct Case {
        const char *name;
        int32_t onSerialized;
        bool withSampleFunction;
        int32_t filterOnSerializedOnly;
        bool serialized;
    };
    const Case cases[] = {
        {"wants serialized, plug-in kind without it", 1, true, 0, false},
        {"wants serialized, queue filters on serialized data", 1, true, 1, true},
        {"does not ask, has a serialized function", 0, true, 0, true},
        {"wants serialized, no sample function", 1, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qf::counters() = qf::Counters();
        // Changes the property of the live queue, so the value would carry over to the next case
        // if each case did not set it.
        q->base.property.filterOnSerializedDataOnly = c.filterOnSerializedOnly;
        PRESPsReaderQueueQueryFilterFunctions f = functions('=', 7, c.onSerialized);
        // The entry is never installed in a slot; evaluateSample takes it directly, so the choice
        // is tested apart from intake and counting.
        PRESPsReaderQueueQueryConditionContentFilterEntry filter;
        memset(&filter, 0, sizeof(filter));
        filter.filterData = f.filterData;
        filter.evaluateSample = c.withSampleFunction ? f.evaluateSample : nullptr;
        filter.evaluateSerializedSample = f.evaluateSerializedSample;
        filter.evaluateOnSerialized = c.onSerialized;
        EXPECT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, s, nullptr, nullptr, nullptr),
                  PRES_PS_READER_QUEUE_EVALUATION_PASSES);
        EXPECT_EQ(qf::counters().serializedEvaluations, c.serialized ? 1 : 0);
        EXPECT_EQ(qf::counters().sampleEvaluations, c.serialized ? 0 : 1);
    }
    // With neither function there is nothing to call, and the result is a failure, distinct from a
    // sample that was filtered out.
    PRESPsReaderQueueQueryConditionContentFilterEntry none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(PRESPsReaderQueue_evaluateSample(q, &none, s, nullptr, nullptr, nullptr),
              PRES_PS_READER_QUEUE_EVALUATION_FAILED);
}

TEST_F(UnkeyedQueueQueryFilter, theFilterSeesTheSampleIdentitiesInNetworkOrder)
{
    offer(1, 7);
    PRESPsReaderQueueSample *s = q->polledHead->sampleListHead;
    // Every identity gets its own words, so that swapping any two of them would change the
    // compared bytes.
    s->virtualWriterGuid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
    s->virtualSn = {3, 4};
    s->relatedGuid = {0x11u, 0x12u, 0x13u, 0x14u};
    s->relatedSn = {5, 6};
    s->relatedSourceGuid = {0x21u, 0x22u, 0x23u, 0x24u};
    s->relatedReaderGuid = {0x31u, 0x32u, 0x33u, 0x34u};
    s->sourceGuid = {0x41u, 0x42u, 0x43u, 0x44u};
    // Static because the lambda below has to convert to a plain function pointer and so cannot
    // capture a local.
    static PRESFilterSampleInfo seen;
    PRESPsReaderQueueQueryConditionContentFilterEntry filter;
    memset(&filter, 0, sizeof(filter));
    filter.evaluateSample = [](int32_t, void *, void *, const void *, const void *info) -> int32_t {
        memcpy(&seen, info, sizeof(seen));
        // Returning 0 rejects the sample, which is why the evaluation is expected to report
        // FILTERED.
        return 0;
    };
    ASSERT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, s, nullptr, nullptr, nullptr),
              PRES_PS_READER_QUEUE_EVALUATION_FILTERED);
    PRESFilterSampleInfo expected;
    const PRESSequenceNumber virtualSn = {3, 4}, relatedSn = {5, 6};
    PRESFilterSampleInfo_initialize(&expected, &s->virtualWriterGuid, &virtualSn, &s->relatedGuid, &relatedSn,
                                    &s->relatedSourceGuid, &s->relatedReaderGuid, &s->sourceGuid, 0);
    EXPECT_EQ(memcmp(&seen, &expected, sizeof(seen)), 0);
    /* Related sample identity first, then related source and reader, the virtual writer, the source. */
    const uint8_t relatedFirst[4] = {0, 0, 0, 0x11};
    EXPECT_EQ(memcmp(seen.relatedSourceGuid.value, relatedFirst, 4), 0);
    const uint8_t virtualFirst[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(memcmp(seen.writerGuid.value, virtualFirst, 4), 0);
    EXPECT_EQ(seen.value, 0);
}

// One buffer is carried through three evaluations. Values 0x01 and 0x02 both need 8 bytes and
// share the allocation, while 0x41 needs 72 and makes it grow.
TEST_F(UnkeyedQueueQueryFilter, serializedEvaluationReusesTheBufferAndGrowsItOnDemand)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 1;
    property.childProperty.dataRepresentationBits = 1;
    property.base.sampleBufferBound = 16; /* sizes come from the plug-in */
    recreate(property);
    offer(1, 0x01);
    offer(2, 0x02);
    offer(3, 0x41); /* needs 8 + 0x40 */
    // Every integer is divisible by 1, so each evaluation passes and a result other than 1 can
    // only come from the serialization path.
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 1, 0);
    PRESPsReaderQueueQueryConditionContentFilterEntry filter;
    memset(&filter, 0, sizeof(filter));
    filter.filterData = f.filterData;
    filter.evaluateSerializedSample = f.evaluateSerializedSample;
    // Starts empty, so the first evaluation has to allocate; the caller owns the buffer and must
    // release it.
    PRESPsReaderQueueSerializationBuffer buffer = {0, nullptr};
    PRESPsReaderQueueEntry *e = q->polledHead;
    ASSERT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, e->sampleListHead, &buffer, nullptr, nullptr), 1);
    char *const first = buffer.buffer;
    EXPECT_EQ(buffer.size, 8);
    ASSERT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, e->polledNext->sampleListHead, &buffer, nullptr, nullptr),
              1);
    EXPECT_EQ(buffer.buffer, first);
    ASSERT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, q->polledTail->sampleListHead, &buffer, nullptr, nullptr),
              1);
    EXPECT_EQ(buffer.size, 8 + 0x40);
    EXPECT_EQ(qf::counters().serializedEvaluations, 3);
    // Reuse saves the allocation only; each sample is still serialized once.
    EXPECT_EQ(pluginCounters().serializeCalls, 3);
    PRESPsReaderQueueSerializationBuffer_release(&buffer);
    EXPECT_EQ(buffer.buffer, nullptr);
    /* Serialized data from the caller goes to the filter as it is. */
    const int32_t value = 0x41;
    filter.evaluateSerializedSample = [](int32_t, void *, void *, const void *data, const void *) -> int32_t {
        return *static_cast<const int32_t *>(data) == 0x41;
    };
    // No buffer is needed here, since the data passed in takes the place of serialization. The
    // stub finds the value in the first four bytes, so no header was put in front of it.
    EXPECT_EQ(PRESPsReaderQueue_evaluateSample(q, &filter, e->sampleListHead, nullptr, &value, nullptr), 1);
}

// 20 passes, 999 cannot be serialized, and 22 is never reached although it would pass. The
// installation still returns 1, so that result does not mean that every queued sample was
// classified.
TEST_F(UnkeyedQueueQueryFilter, aFailedEvaluationStopsTheInventoryWithTheSlotPartlyFilled)
{
    offer(1, 20);
    offer(2, kUnserializable);
    offer(3, 22);
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 2, 0);
    // Leaves the serialized form as the only choice, which brings the refusing serializer into
    // play.
    f.evaluateSample = nullptr; /* serialized only */
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f, states, nullptr), 1);
    EXPECT_EQ(members(0), (std::vector<uint32_t>{20}));
    EXPECT_EQ(slot(0).notReadCount, 1);
    EXPECT_TRUE(logtest::logged("serialize failed"));
    EXPECT_TRUE(logtest::logged("evaluate sample for query condition"));
}

TEST_F(UnkeyedQueueQueryFilter, aPendingPseudoSampleCountsOnceInANewSlot)
{
    offer(1, 4);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueueQueryFilterFunctions f = functions('%', 2);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f, states, nullptr), 1);
    int32_t added = 0;
    ORXNtpTime at = {9, 0};
    PRESPsReaderQueue_addNotAliveSample(q, &added, rwq, states, &at);
    ASSERT_EQ(added, 1);
    // The value 4 plus the pseudo-sample.
    ASSERT_EQ(slot(0).notReadCount, 2);
    PRESPsReaderQueueQueryFilterFunctions g = functions('>', 100);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 1, &g, states, nullptr), 1);
    // The value 4 fails this filter, so the one unread count is the pseudo-sample alone. Slot 0
    // must stay at 2: installing another slot may not count the pseudo-sample there again.
    EXPECT_EQ(slot(1).notReadCount, 1);
    EXPECT_TRUE(members(1).empty());
    EXPECT_EQ(slot(0).notReadCount, 2);
    expectRecount(0, *compiled_[0]);
    expectRecount(1, *compiled_[1]);
}

TEST_F(UnkeyedQueueQueryFilter, aSampleReplacedUnderDepthOneLeavesItsFiltersAndReportsThem)
{
    for (const int32_t onSerialized : {1, 0}) {
        SCOPED_TRACE(onSerialized ? "classified from the serialized data" : "classified at commit");
        ASSERT_NO_FATAL_FAILURE(keepLastOneWithTwoFilters(onSerialized));
        // compiled_ gains two filters in each pass of the loop, so the current pair is addressed
        // from the end.
        const qf::Compiled &filterA = *compiled_[compiled_.size() - 2];
        const qf::Compiled &filterB = *compiled_.back();
        const PRESPsReaderQueueIntakeResult first = offerFrom(rwq, 1, 10);
        EXPECT_EQ(first.queryStates[0], 0x1u);
        EXPECT_NE(first.queryStates[1], 0u);
        /* 60 pushes 10 out: A empties and says so, B fills. */
        const PRESPsReaderQueueIntakeResult second = offerFrom(rwq, 2, 60);
        // Both bits are set because both slots changed: slot 0 went from one member to none, and
        // slot 1 from none to one. An emptied slot is reported with state 0.
        EXPECT_EQ(second.queryStates[0], 0x3u);
        EXPECT_EQ(second.queryStates[1], 0u);
        EXPECT_EQ(second.queryStates[2], PRESPsReaderQueue_computeReadConditionState(q));
        EXPECT_TRUE(members(0).empty());
        EXPECT_EQ(members(1), (std::vector<uint32_t>{60}));
        ASSERT_NO_FATAL_FAILURE(expectRecount(0, filterA));
        ASSERT_NO_FATAL_FAILURE(expectRecount(1, filterB));
        uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        PRESPsReaderQueue_getQueryConditionState(q, states);
        EXPECT_EQ(states[1], 0u);
        /* 20 pushes 60 out: a take through B finds nothing, one through A 20. */
        const PRESPsReaderQueueIntakeResult third = offerFrom(rwq, 3, 20);
        EXPECT_EQ(third.queryStates[0], 0x3u);
        EXPECT_EQ(third.queryStates[2], 0u);
        ASSERT_NO_FATAL_FAILURE(expectRecount(0, filterA));
        ASSERT_NO_FATAL_FAILURE(expectRecount(1, filterB));
        EXPECT_TRUE(takeThrough(1).empty());
        EXPECT_EQ(takeThrough(0), (std::vector<uint32_t>{20}));
    }
}

// A read sample that is pushed out while on loan still exists until the loan is returned, but it
// must leave the slot's counts at the moment of replacement.
TEST_F(UnkeyedQueueQueryFilter, aReplacedSampleOnLoanLeavesItsFiltersAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(keepLastOneWithTwoFilters());
    offerFrom(rwq, 1, 10);
    Loan held;
    ASSERT_EQ(readOrTake(false, held, selection()), 1);
    ASSERT_EQ(values(held), (std::vector<uint32_t>{10}));
    const PRESPsReaderQueueIntakeResult replaced = offerFrom(rwq, 2, 60);
    EXPECT_EQ(replaced.queryStates[0], 0x3u);
    EXPECT_EQ(replaced.queryStates[1], 0u);
    EXPECT_EQ(slot(0).readCount + slot(0).notReadCount, 0);
    // The release comes after the counts have dropped to zero; the recounts below would show it if
    // the sample were subtracted a second time.
    release(held);
    offerFrom(rwq, 3, 20);
    ASSERT_NO_FATAL_FAILURE(expectRecount(0, *compiled_[0]));
    ASSERT_NO_FATAL_FAILURE(expectRecount(1, *compiled_[1]));
    EXPECT_TRUE(takeThrough(1).empty());
}

// The queue holds a read sample that fails the filter, so its state and the slot's differ. The
// reported word must describe the slot, which contains nothing but the unread pseudo-sample.
TEST_F(UnkeyedQueueQueryFilter, aPseudoSampleReportsTheSlotsOwnStateNotTheQueues)
{
    offer(1, 4);
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection()), 1);
    release(loan);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueueQueryFilterFunctions f = functions('>', 100);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f, states, nullptr), 1);
    // Clears what the installation wrote, so that the words checked below come from
    // addNotAliveSample.
    memset(states, 0, sizeof(states));
    int32_t added = 0;
    const ORXNtpTime at = {9, 0};
    PRESPsReaderQueue_addNotAliveSample(q, &added, rwq, states, &at);
    ASSERT_EQ(added, 1);
    uint32_t expected[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueue_getQueryConditionState(q, expected);
    EXPECT_EQ(states[0], 0x1u);
    EXPECT_EQ(states[1], expected[1]) << "only the pseudo-sample, NOT_READ, is in the slot";
    EXPECT_NE(states[1], PRESPsReaderQueue_computeReadConditionState(q)) << "the queue also has a READ sample";
}

TEST_F(UnkeyedQueueQueryFilter, indexesAndIndexConditionsAreCreatedOnDemand)
{
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    // Before the first index there is no index manager, so the condition is refused and the list
    // query below returns null.
    EXPECT_EQ(PRESPsReaderQueue_createIndexCondition(q, nullptr, "byValue", &key, -1, -1, -1), nullptr);
    EXPECT_TRUE(logtest::logged("an index must be created before created an index condition."));
    VRAKInlineList *triggered = nullptr, *changed = nullptr;
    EXPECT_EQ(PRESPsReaderQueue_getIndexConditionLists(q, &triggered, &changed), nullptr);
    EXPECT_EQ(triggered, nullptr);
    // Treats all samples as equal; the test concerns creation and counting, not order.
    auto compare = [](const PRESReaderQueueIndexSampleView *, const PRESReaderQueueIndexSampleView *,
                      void *) -> int32_t { return 0; };
    ASSERT_EQ(PRESPsReaderQueue_createIndex(q, "byValue", compare, nullptr, 0, 8), 1);
    ASSERT_NE(q->indexManager, nullptr);
    EXPECT_EQ(q->indexCount, 1);
    // A second index of the same name is refused and must not raise the count.
    EXPECT_EQ(PRESPsReaderQueue_createIndex(q, "byValue", compare, nullptr, 0, 8), 0);
    EXPECT_EQ(q->indexCount, 1);
    PRESPsIndexCondition *any = PRESPsReaderQueue_createIndexCondition(q, nullptr, "byValue", &key, -1, -1, -1);
    PRESPsIndexCondition *alive = PRESPsReaderQueue_createIndexCondition(q, nullptr, "byValue", &key, -1, -1, 1);
    ASSERT_NE(any, nullptr);
    ASSERT_NE(alive, nullptr);
    // Two conditions exist but only one is counted: deleting the one created with 1 as its last
    // argument brings the count to 0, while the one with -1 is still there.
    EXPECT_EQ(q->indexConditionCount, 1);
    EXPECT_EQ(PRESPsReaderQueue_createIndexCondition(q, nullptr, "other", &key, -1, -1, -1), nullptr);
    EXPECT_TRUE(logtest::logged("index condition from index manager"));
    EXPECT_EQ(PRESPsReaderQueue_getIndexConditionLists(q, &triggered, &changed), q->indexManager);
    EXPECT_NE(triggered, nullptr);
    EXPECT_EQ(PRESPsReaderQueue_deleteIndexCondition(q, nullptr, alive), 1);
    EXPECT_EQ(q->indexConditionCount, 0);
    EXPECT_EQ(PRESPsReaderQueue_deleteIndexCondition(q, nullptr, any), 1);
    // Both conditions on the index are deleted before the index itself.
    EXPECT_EQ(PRESPsReaderQueue_deleteIndex(q, "byValue"), 1);
    EXPECT_EQ(q->indexCount, 0);
    EXPECT_NE(q->indexManager, nullptr); /* kept after the last index */
    EXPECT_EQ(PRESPsReaderQueue_deleteIndex(q, "byValue"), 0);
    EXPECT_EQ(PRESPsReaderQueue_getVirtualWriterList(q), q->virtualWriterList);
    EXPECT_EQ(PRESPsReaderQueue_getVirtualReader(q), q->virtualReader);
    EXPECT_EQ(PRESPsReaderQueue_getCommittalInfoList(q), &q->changedQueueList);
}

TEST_F(UnkeyedQueueQueryFilter, slotCountsEqualABruteForceRecountAfterRandomOperations)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 3;
    property.childProperty.historyKind = 0; /* keep last: commits push old samples out */
    property.childProperty.historyDepth = 12;
    property.childProperty.maxSamplesPerRead = 16;
    recreate(property);
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    PRESPsReaderQueueQueryFilterFunctions f0 = functions('%', 3);
    // Asks for no serialized data but has a function for it, so slot 2 is evaluated on serialized
    // samples while slot 0 uses the deserialized ones; the run covers both forms.
    PRESPsReaderQueueQueryFilterFunctions f2 = functions('>', 50, 0);
    ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 0, &f0, states, nullptr), 1);
    // The fixed seed lets a failing step be repeated with the same build.
    std::mt19937 random(20261215u);
    uint32_t sn = 1;
    bool slot2Active = false;
    int opCounts[11] = {};
    bool sawPseudoSample = false;
    for (int step = 0; step < 400; ++step) {
        // Operations 0 to 4 offer a sample, 5 and 6 read, 7 takes, 8 installs or removes slot 2, 9
        // takes everything, and 10 replaces the writer.
        const uint32_t op = random() % 11;
        ++opCounts[op];
        if (op == 10) {
            /* The writer goes (the not-alive pseudo-sample joins every
             * slot) and a new one comes; its first commit makes the
             * instance alive again. */
            uint32_t mask = 0;
            const ORXNtpTime now = clock.now;
            PRESPsReaderQueue_returnRemoteWriterQueue(q, rwq, &mask, states, &now, nullptr);
            // The step number makes each writer's identity new, so the queue cannot confuse it
            // with one that left. Sequence numbers start again at 1 with it.
            rwq = addWriter(0x200 + (uint32_t)step);
            ASSERT_NE(rwq, nullptr);
            sn = 1;
        } else if (op < 5) {
            // Values stay below 100, so the serializer never refuses one and slot 2 cannot be left
            // partly filled.
            offer(sn++, random() % 100);
        } else if (op < 8) {
            Loan loan;
            PRESPsReaderQueueReadSelection sel = selection((int32_t)(random() % 5) + 1, (int32_t)(random() % 3) + 1);
            // About half of the calls go through a filter. Slot 2 is chosen only while it is
            // active; otherwise slot 0 is used.
            if (random() % 2) sel.queryFilterIndex = slot2Active && random() % 2 ? 2 : 0;
            ASSERT_EQ(readOrTake(op == 7, loan, sel), 1);
            release(loan);
        } else if (op == 8) {
            if (slot2Active) {
                PRESPsReaderQueue_removeQueryConditionFilter(q, 2);
            } else {
                // The state vector is needed here: without it the samples already queued would
                // stay unclassified and the recount at the end of this step would fail.
                ASSERT_EQ(PRESPsReaderQueue_addQueryConditionFilter(q, 2, &f2, states, nullptr), 1);
            }
            slot2Active = !slot2Active;
        } else {
            takeAll();
        }
        SCOPED_TRACE(step);
        sawPseudoSample = sawPseudoSample || q->notAliveSamplePending;
        // Recounting after every step ties a mismatch to the single operation that caused it, with
        // the step number in the trace.
        ASSERT_NO_FATAL_FAILURE(expectRecount(0, *compiled_[0]));
        if (slot2Active) {
            ASSERT_NO_FATAL_FAILURE(expectRecount(2, *compiled_[1]));
        }
    }
    // Guards the test itself: it would prove less than it claims if some operation, or the pending
    // pseudo-sample, never occurred in the 400 steps.
    for (int count : opCounts) EXPECT_GT(count, 0);
    EXPECT_TRUE(sawPseudoSample);
}

} // namespace
