// Query-condition filter evaluation of one sample on its deserialized and
// serialized forms (caller's form, flat data in place, the plug-in's
// serialization into a reused buffer), the state getters, the statistics
// copies and the index forwarding of the collator.
#include <gtest/gtest.h>
#include <algorithm>

#include <vector>

#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorRead.h"
#include "pres/collator/CollatorState.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "support/QueryFilterStandIn.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
namespace qf = queryfilter_standin;

// Stands in for a type plug-in's serialization by copying the sample's first four bytes as they
// are and moving the cursor past them. A request for a header, or fewer than four free bytes,
// returns 0. The room left is the length minus what is already used: length 64 with the cursor 62
// bytes in leaves 2, so the call fails and the stream stays untouched.
int32_t serializeValue(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t,
                       int32_t, void *)
{
    if (header != 0 || stream->length - (stream->cursor - stream->bufferStart) < 4) return 0;
    memcpy(stream->cursor, sample, 4);
    stream->cursor += 4;
    return 1;
}
// Returns 0 without touching the stream. One use provokes the serialization failure path; the
// other proves that a path does not serialize, because calling this would turn its result into a
// failure.
int32_t failSerialize(PRESTypePluginEndpointData, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *)
{
    return 0;
}

// Evaluates single samples against a slot the fixture itself owns, so no filter has to be
// installed in the collator. SetUp prepares only the property and plug-in; each test creates the
// collator afterwards, once it has made its own changes to them.
class CollatorQueryFilterTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        // The counters are shared through one reference, so evaluations from an earlier test would
        // carry over without this reset.
        qf::counters() = qf::Counters{};
        property_.base.maxSerializedSampleSize = 64;
        property_.childProperty.maxQueryConditionFilters = 2;
        plugin_.serialize = serializeValue;
        // The comparison is strict: 11 passes and 10 is filtered, which lets neighbouring values
        // check both outcomes.
        compiled_ = {'>', 10};
        slot_.filterData = &compiled_;
        slot_.evaluateDeserialized = qf::evaluate;
        slot_.evaluateSerialized = qf::evaluateSerialized;
    }
    /* A committed sample whose user data starts with value. */
    PRESCstReaderCollatorSample *sample(uint8_t key, int32_t value)
    {
        // Commits one entry with the fixture's default arguments and overwrites the start of its
        // first sample's data. A failed commit is passed on as null, which callers have to test
        // before they evaluate.
        PRESCstReaderCollatorEntry *e = commit(key);
        if (e == nullptr) return nullptr;
        memcpy(e->firstSample.userData, &value, sizeof(value));
        return &e->firstSample;
    }
    // Calls the collator's evaluation directly with the fixture's slot. The holder keeps a
    // serialization buffer between calls and belongs to the caller; serialized, when given, is a
    // stream that already holds the sample's serialized form.
    int32_t evaluate(PRESCstReaderCollatorSample *s, PRESPsReaderQueueSerializationBuffer *holder = nullptr,
                     const void *serialized = nullptr)
    {
        return PRESCstReaderCollator_evaluateSample(c_, &slot_, s, holder, serialized, worker_);
    }

    qf::Compiled compiled_{};
    PRESCstReaderCollatorQueryConditionContentFilterEntry slot_{};
};

// Each row changes one reason for picking an evaluator. Without dual evaluation an available
// serialized evaluator is used; with it, the deserialized one is used unless the type's kind or
// the reader's serialized-only setting calls for the serialized form.
TEST_F(CollatorQueryFilterTest, formOfEvaluationFollowsTheFilterTheTypeAndTheReader)
{
    struct Case {
        const char *name;
        int32_t dual;
        bool serializedEvaluator;
        int32_t pluginKind;
        int32_t serializedOnly;
        bool expectSerialized;
    } cases[] = {
        {"deserialized only", 0, false, 0, 0, false},
        {"serialized evaluator without dual", 0, true, 0, 0, true},
        {"dual, plain type", 1, true, 0, 0, false},
        {"dual, dynamic type", 1, true, PRES_PS_READER_QUEUE_PLUGIN_KIND_DYNAMIC, 0, true},
        {"dual, serialized-form kind", 1, true, PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_B, 0, true},
        {"dual, reader filters serialized only", 1, true, 0, 1, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The collator is made anew for each row, since the plug-in kind and the reader property
        // have to be in place before creation. The slot is the test's own and can be changed
        // afterwards.
        destroy();
        plugin_.typePluginKind = k.pluginKind;
        property_.base.filterOnSerializedDataOnly = k.serializedOnly;
        ASSERT_NE(create(), nullptr);
        slot_.dualEvaluation = k.dual;
        slot_.evaluateSerialized = k.serializedEvaluator ? qf::evaluateSerialized : nullptr;
        PRESCstReaderCollatorSample *pass = sample(1, 11);
        PRESCstReaderCollatorSample *fail = sample(2, 10);
        ASSERT_TRUE(pass != nullptr && fail != nullptr);
        // Reset only after both samples are committed, so that the totals below hold just the two
        // evaluations of this row.
        qf::counters() = qf::Counters{};
        PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
        EXPECT_EQ(evaluate(pass, &holder), PRES_CST_READER_COLLATOR_EVALUATION_PASSES);
        // Null in the rows that evaluate the deserialized form. In the others it is the buffer
        // obtained for the first sample, which the second evaluation has to find large enough and
        // keep.
        char *first = holder.buffer;
        EXPECT_EQ(evaluate(fail, &holder), PRES_CST_READER_COLLATOR_EVALUATION_FILTERED);
        EXPECT_EQ(holder.buffer, first); // reused, not grown
        EXPECT_EQ(qf::counters().serializedEvaluations, k.expectSerialized ? 2 : 0);
        EXPECT_EQ(qf::counters().sampleEvaluations, k.expectSerialized ? 0 : 2);
        EXPECT_EQ(holder.buffer != nullptr, k.expectSerialized);
        // The evaluations leave the buffer in the holder, so the test releases it once per row.
        PRESPsReaderQueueSerializationBuffer_release(&holder);
    }
}

TEST_F(CollatorQueryFilterTest, serializedFormGivenByTheCallerIsHandedOverAsItIs)
{
    // The stored sample holds 1, which the condition > 10 would filter, while the caller's bytes
    // hold 50. A pass therefore shows that the given stream was evaluated and not the sample's own
    // data. The slot has both evaluators, and dual evaluation is off.
    ASSERT_NE(create(), nullptr);
    slot_.dualEvaluation = 0;
    PRESCstReaderCollatorSample *s = sample(1, 1);
    ASSERT_NE(s, nullptr);
    char bytes[8] = {};
    const int32_t value = 50;
    memcpy(bytes, &value, 4);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, bytes, sizeof(bytes));
    EXPECT_EQ(evaluate(s, nullptr, &stream), PRES_CST_READER_COLLATOR_EVALUATION_PASSES);
    EXPECT_EQ(qf::counters().serializedEvaluations, 1);
}

// The plug-in's serialization is set to fail, so a pass or a filtered result is possible only if
// the sample's memory is read directly. The holder must still be empty after the first evaluation
// for the same reason.
TEST_F(CollatorQueryFilterTest, flatDataSampleIsFilteredInPlaceWithoutABuffer)
{
    plugin_.typePluginKind = PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA;
    plugin_.serialize = failSerialize;
    ASSERT_NE(create(), nullptr);
    slot_.dualEvaluation = 1;
    PRESCstReaderCollatorEntry *e = commit(1);
    ASSERT_NE(e, nullptr);
    // The user data of a flat-data sample is its serialized form: a CDR
    // little-endian header, then the value.
    uint8_t flat[16] = {0x00, 0x01, 0x00, 0x00, 20, 0, 0, 0};
    memcpy(e->firstSample.userData, flat, sizeof(flat));
    property_.base.maxSerializedSampleSize = 16;
    // The collator's property is separate storage from the fixture's, so after creation the limit
    // has to be set here as well. It equals the size of the flat array.
    c_->base.property.maxSerializedSampleSize = 16;
    PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
    EXPECT_EQ(evaluate(&e->firstSample, &holder), PRES_CST_READER_COLLATOR_EVALUATION_PASSES);
    EXPECT_EQ(holder.buffer, nullptr);
    // Offset 4 is the lowest byte of the little-endian value behind the four-byte header, so this
    // turns 20 into 3, below the threshold.
    flat[4] = 3;
    memcpy(e->firstSample.userData, flat, sizeof(flat));
    EXPECT_EQ(evaluate(&e->firstSample, &holder), PRES_CST_READER_COLLATOR_EVALUATION_FILTERED);
    EXPECT_EQ(qf::counters().serializedEvaluations, 2);
}

// Goes through three ways an evaluation can fail: the plug-in refuses to serialize, no buffer can
// be obtained, and the slot has no evaluator at all. Each must return FAILED, which is distinct
// from FILTERED, so that a broken evaluation is not taken for a sample that does not match.
TEST_F(CollatorQueryFilterTest, failuresOfTheSerializedFormAreReportedAndLogged)
{
    // Together with dual evaluation this forces the serialized form, which makes the plug-in's
    // serialize function part of the evaluation.
    property_.base.filterOnSerializedDataOnly = 1;
    ASSERT_NE(create(), nullptr);
    slot_.dualEvaluation = 1;
    PRESCstReaderCollatorSample *s = sample(1, 11);
    ASSERT_NE(s, nullptr);
    logtest::ScopedCapture capture;

    plugin_.serialize = failSerialize;
    EXPECT_EQ(evaluate(s), PRES_CST_READER_COLLATOR_EVALUATION_FAILED);
    EXPECT_TRUE(logtest::logged("serialize failed"));

    plugin_.serialize = serializeValue;
    c_->base.property.maxSerializedSampleSize = 0; // no buffer can be had
    // Drops the messages of the first failure, so the checks below can be met only by the second
    // one.
    logtest::clearCaptured();
    EXPECT_EQ(evaluate(s), PRES_CST_READER_COLLATOR_EVALUATION_FAILED);
    EXPECT_TRUE(logtest::logged("serialized sample buffer"));
    EXPECT_TRUE(logtest::logged("error allocating memory while evaluating query conditions"));
    // Neither failure may reach the evaluator, since there were no serialized bytes to give it.
    EXPECT_EQ(qf::counters().serializedEvaluations, 0);

    slot_.dualEvaluation = 0;
    slot_.evaluateSerialized = nullptr;
    slot_.evaluateDeserialized = nullptr;
    EXPECT_EQ(evaluate(s), PRES_CST_READER_COLLATOR_EVALUATION_FAILED);
}

/* The first filter makes the slots; when that fails the filter is refused
 * and the reader keeps no slots and no active filter. */
TEST_F(CollatorQueryFilterTest, theFirstFilterMakesTheSlotsOrIsRefused)
{
    // The callback returns true only if both the creation and the installation succeed. A failed
    // creation leaves nothing to check or destroy; a failed installation still leaves a collator,
    // so destroy runs for both outcomes of the add call.
    const allocwalk::Result r = allocwalk::walk([&] {
        if (create() == nullptr) return false;
        // No evaluator is needed, because the collator holds no sample that the installation would
        // have to evaluate.
        const PRESCstReaderCollatorQueryFilterFunctions none{};
        const int32_t added = PRESCstReaderCollator_addQueryConditionFilter(c_, 1, &none, nullptr, worker_);
        if (added != 1) {
            EXPECT_EQ(c_->queryFilters, nullptr);
            EXPECT_EQ(c_->activeQueryFilterMask, 0u);
        } else {
            EXPECT_EQ(c_->activeQueryFilterMask, 1u << 1);
        }
        destroy();
        return added == 1;
    });
    EXPECT_TRUE(r.completed);
}

// In the state array, word 0 has one bit per reported slot and word 1 + i holds the state mask of
// slot i. With only slot 1 active, word 0 becomes 0x2 and word 2 becomes 0x400, while the mask
// left in inactive slot 0 must not appear in word 1.
TEST_F(CollatorQueryFilterTest, stateGettersReportActiveSlotsOnly)
{
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(c_->queryFilters, nullptr) << "no slots before the first filter";
    const PRESCstReaderCollatorQueryFilterFunctions none{};
    ASSERT_EQ(PRESCstReaderCollator_addQueryConditionFilter(c_, 0, &none, nullptr, worker_), 1);
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 0);
    auto *slots = static_cast<PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c_->queryFilters);
    ASSERT_NE(slots, nullptr) << "the slots stay once made";
    slots[0].stateMask = 0x12;
    slots[1].stateMask = 0x400;
    // Marks slot 1 active by hand, bypassing installation, so that the getter alone is tested and
    // the masks need not match any stored samples.
    c_->activeQueryFilterMask = 0x2;
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS];
    // A non-zero fill shows that the getter writes every word, including those of slots that do
    // not exist or are inactive.
    memset(states, 0xAB, sizeof(states));
    PRESCstReaderCollator_getQueryConditionState(c_, states);
    EXPECT_EQ(states[0], 0x2u);
    EXPECT_EQ(states[1], 0u);
    EXPECT_EQ(states[2], 0x400u);
    for (int i = 3; i < PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS; ++i) EXPECT_EQ(states[i], 0u) << i;
    c_->readConditionStateMask = 0x81;
    EXPECT_EQ(PRESCstReaderCollator_getReadConditionState(c_), 0x81u);
}

// Two fields are set so that the final comparison is not just zeros against zeros. Both calls
// return the address of the collator's own statistics, not that of the caller's structure.
TEST_F(CollatorQueryFilterTest, statisticsAreCopiedWholeBothWays)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorCacheStatus in{};
    in.sample_count = 5;
    in.compressed_sample_count = 9;
    EXPECT_EQ(PRESCstReaderCollator_setStatistics(c_, &in), &c_->statistics);
    PRESCstReaderCollatorCacheStatus out{};
    EXPECT_EQ(PRESCstReaderCollator_getStatistics(c_, &out), &c_->statistics);
    EXPECT_EQ(memcmp(&in, &out, sizeof(in)), 0);
}

// Treats all samples as equal. That is enough here, because the test follows how calls are
// forwarded and what they count, not how an index orders its samples.
int32_t compareNothing(const PRESReaderQueueIndexSampleView *, const PRESReaderQueueIndexSampleView *, void *)
{
    return 0;
}

// Follows the index manager through its life: absent at first, created along with the first index,
// and still present after the last index is deleted. The calls made before it exists must fail or
// return null instead of relying on it.
TEST_F(CollatorQueryFilterTest, indexesAndIndexConditionsGoToTheIndexManager)
{
    ASSERT_NE(create(), nullptr);
    {
        logtest::ScopedCapture capture;
        EXPECT_EQ(PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", nullptr, -1, -1, -1), nullptr);
        EXPECT_TRUE(logtest::logged("an index must be created before created an index condition."));
    }
    // Deliberately bad non-null pointers that are never dereferenced. They show that the call
    // overwrites both outputs with null even when there is no manager to ask.
    VRAKInlineList *triggered = reinterpret_cast<VRAKInlineList *>(1);
    VRAKInlineList *changed = reinterpret_cast<VRAKInlineList *>(1);
    EXPECT_EQ(PRESCstReaderCollator_getIndexConditionLists(c_, &triggered, &changed), nullptr);
    EXPECT_EQ(triggered, nullptr);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_deleteIndex(c_, "byValue"), 0);

    ASSERT_EQ(PRESCstReaderCollator_createIndex(c_, "byValue", compareNothing, nullptr, 0, 8), 1);
    const PRESReaderQueueIndexSampleView key{};
    EXPECT_EQ(c_->indexCount, 1);
    // A mask of -1 has every bit set and so restricts nothing. Such a condition is created but not
    // counted; only one that restricts a state, like the NEW view state below, raises
    // indexConditionCount.
    PRESPsIndexCondition *all = PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", &key, -1, -1, -1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(c_->indexConditionCount, 0);
    PRESPsIndexCondition *newOnly =
        PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", &key, -1, PRES_VIEW_STATE_NEW, -1);
    ASSERT_NE(newOnly, nullptr);
    EXPECT_EQ(c_->indexConditionCount, 1);
    // The first two arguments are null, so the answer has to come from the condition itself.
    EXPECT_TRUE(PRESCstReaderCollator_containsIndexCondition(nullptr, nullptr, newOnly));
    EXPECT_EQ(PRESCstReaderCollator_getIndexConditionLists(c_, &triggered, &changed), c_->indexManager);

    // Deleting the unrestricted condition leaves the count at 1, because it was never added to it.
    // Deleting the restricted one then brings it to 0.
    EXPECT_EQ(PRESCstReaderCollator_deleteIndexCondition(c_, nullptr, all), 1);
    EXPECT_EQ(c_->indexConditionCount, 1);
    EXPECT_EQ(PRESCstReaderCollator_deleteIndexCondition(c_, nullptr, newOnly), 1);
    EXPECT_EQ(c_->indexConditionCount, 0);
    EXPECT_EQ(PRESCstReaderCollator_createIndex(c_, "byValue", compareNothing, nullptr, 0, 8), 0); // same name
    EXPECT_EQ(c_->indexCount, 1);
    EXPECT_EQ(PRESCstReaderCollator_deleteIndex(c_, "byValue"), 1);
    EXPECT_EQ(c_->indexCount, 0);
    EXPECT_NE(c_->indexManager, nullptr); // kept for the next index
}


// ---- Installing and removing filters, evaluating entries --------------------

class CollatorQueryFilterSlotTest : public CollatorQueryFilterTest {
protected:
    using Slot = PRESCstReaderCollatorQueryConditionContentFilterEntry;
    using Counters = PRESCstReaderCollatorFilteredSampleCounters;

    // Raises the limit from two slots to four, matching the size of compiledBySlot_ and the loops
    // over slots below. It has to happen before the collator is created.
    void SetUp() override
    {
        CollatorQueryFilterTest::SetUp();
        property_.childProperty.maxQueryConditionFilters = 4;
        for (auto &c : compiledBySlot_) c = {'>', 10};
    }
    // The returned structure points into compiledBySlot_, so calling this for a slot also changes
    // the condition of a filter already installed there. A test of a refused second installation
    // must therefore pass the same operator and operand, or the recount would check against the
    // wrong condition.
    PRESCstReaderCollatorQueryFilterFunctions functions(int32_t slot, char op, int32_t operand, int32_t keyOnly = 0)
    {
        compiledBySlot_[slot] = {op, operand};
        PRESCstReaderCollatorQueryFilterFunctions f{};
        f.filterData = &compiledBySlot_[slot];
        f.evaluateDeserialized = qf::evaluate;
        f.keyOnly = keyOnly;
        return f;
    }
    int32_t install(int32_t slot, char op, int32_t operand, uint32_t *states, int32_t keyOnly = 0)
    {
        const PRESCstReaderCollatorQueryFilterFunctions f = functions(slot, op, operand, keyOnly);
        return PRESCstReaderCollator_addQueryConditionFilter(c_, slot, &f, states, worker_);
    }
    // The slot array is null until the first filter has been added, so makeSlots or a successful
    // install has to come first.
    Slot &slot(int32_t i) { return static_cast<Slot *>(c_->queryFilters)[i]; }
    /* The slots come with the first filter: one added and removed again. */
    void makeSlots()
    {
        const PRESCstReaderCollatorQueryFilterFunctions none{};
        ASSERT_EQ(PRESCstReaderCollator_addQueryConditionFilter(c_, 0, &none, nullptr, worker_), 1);
        PRESCstReaderCollator_removeQueryConditionFilter(c_, 0);
        ASSERT_NE(c_->queryFilters, nullptr);
    }
    // The counters are an array per registered instance, indexed by slot, so the keyed entry must
    // have its registered part.
    static Counters &counters(PRESCstReaderCollatorKeyedEntry *k, int32_t slot)
    {
        return static_cast<Counters *>(k->registered->filteredSampleCounters)[slot];
    }
    /* A committed entry of instance key whose samples hold values, its
     * instance ALIVE. */
    PRESCstReaderCollatorEntry *commitValues(uint8_t key, std::initializer_list<int32_t> values,
                                             int32_t firstState = PRES_INSTANCE_STATE_ALIVE, bool read = false)
    {
        PRESCstReaderCollatorEntry *e = commit(key, (int32_t)values.size());
        if (e == nullptr) return nullptr;
        auto it = values.begin();
        // The list node sits at the start of the sample, which is what makes the cast valid. The
        // value iterator moves in step with the list, so samples take the values in the order
        // given.
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr; n = n->next, ++it) {
            auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(n);
            // Batch samples start out on one shared piece of user data. Without a buffer of its
            // own, each sample would overwrite the previous value and all of them would read as
            // the last one.
            if (s->userData == c_->sharedUserData) { // a batch sample: its own data, returned with it
                s->userData = plugin_.getSample(&type_, &s->userDataBuffer);
                if (s->userData == nullptr) return nullptr;
            }
            s->hasData = 1;
            if (read) s->sampleState = PRES_SAMPLE_STATE_READ;
            memcpy(s->userData, &*it, sizeof(int32_t));
        }
        PRESCstReaderCollatorKeyedEntry *k = find(key);
        // The first state is applied only while the instance has none. A later commit for the same
        // key keeps the existing state, whatever firstState says.
        if (k->registered->instanceState == 0) setState(k, firstState, 1);
        return e;
    }
    /* What committal does for a new entry: every active slot evaluates it. */
    void evaluateNew(PRESCstReaderCollatorEntry *e, uint32_t *states = nullptr)
    {
        ASSERT_NE(e, nullptr);
        PRESCstReaderCollator_evaluateCommittedEntryForQueryConditions(c_, e, states, worker_);
        // The entry is expected to carry the current evaluation stamp only if some filter was
        // active to evaluate it.
        if (c_->activeQueryFilterMask != 0) {
            EXPECT_EQ(e->queryConditionGeneration, c_->queryFilterEvaluationGeneration);
        }
    }
    static int32_t valueOf(const PRESCstReaderCollatorSample *s)
    {
        int32_t v;
        memcpy(&v, s->userData, sizeof(v));
        return v;
    }
    /* Recounts every active slot from the stored samples and compares its
     * membership bits, instance counts, state counts and mask. */
    void expectRecount()
    {
        // Works from the stored samples upwards: first each membership bit, then the counters of
        // each instance, then the slot's counts, mask and links. Because nothing is taken from the
        // slot itself, a count that was missed or moved twice shows up here.
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const bool active = (c_->activeQueryFilterMask >> i) & 1u;
            int32_t stateCount[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT] = {};
            for (auto *r = c_->firstRegisteredInstance; r != nullptr; r = r->nextRegistered) {
                int32_t read = 0, notRead = 0;
                for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries); n != nullptr; n = n->next) {
                    auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(n);
                    for (VRAKInlineListNode *m = VRAKInlineList_getFirst(&e->samples); m != nullptr; m = m->next) {
                        auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(m);
                        const bool member = (s->queryFilterMembership >> i) & 1u;
                        // For an inactive slot the expected bit is 0 in every sample, so bits left
                        // behind by a removed filter are caught as well.
                        EXPECT_EQ(member, active && qf::passes(&compiledBySlot_[i], valueOf(s)));
                        if (member) ++(s->sampleState == PRES_SAMPLE_STATE_READ ? read : notRead);
                    }
                }
                const Counters &k = counters(r->keyedEntry, i);
                // An instance has a member node exactly while it has at least one member, and it
                // has none at all when the slot chains samples directly.
                EXPECT_EQ(k.instanceMemberNode != nullptr, !samplesInSlot() && read + notRead > 0);
                EXPECT_EQ(k.readCount, read);
                EXPECT_EQ(k.notReadCount, notRead);
                // Gives the even index for READ; the odd one after it is NOT_READ. Instance states
                // 1, 2 and 4 contribute 0, 2 and 4, and view states 1 and 2 contribute 0 and 1.
                // State 1 with view 1 gives 0 and 1; state 4 with view 2 gives 2 * 5 = 10 and 11,
                // the highest pair.
                const int32_t base = 2 * ((r->instanceState & 6) | ((r->viewState - 1) & 1));
                // Counts instances, not samples. An instance with both read and unread members
                // adds one to each of the two counts.
                if (read > 0) ++stateCount[base];
                if (notRead > 0) ++stateCount[base + 1];
            }
            uint32_t mask = 0;
            for (int32_t b = 0; b < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++b) {
                // The loop also covers the indexes from 12 up, which the recount never raises, so
                // the slot's counts there must be zero.
                EXPECT_EQ(slot(i).stateCount[b], stateCount[b]) << b;
                if (stateCount[b] > 0) mask |= 1u << b;
            }
            EXPECT_EQ(slot(i).stateMask, mask);
            expectMembersLinked(i);
        }
    }
    bool samplesInSlot() const
    {
        // Tells which of the two link layouts to expect. It reads the fixture's property, which
        // therefore must not change once the collator has been created.
        return property_.childProperty.accessOrdered &&
               property_.childProperty.accessScope != PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE;
    }
    /* Walks a chain of sample member nodes of slot i, checking its links and
     * count, and collects the samples. */
    static void walkSampleChain(void *first, void *last, int32_t count, int32_t i, const void *instanceNode,
                                std::vector<const PRESCstReaderCollatorSample *> &out)
    {
        // Appends to the output without clearing it, so the chains of several instances can be
        // collected in one vector. For an empty chain, first and last must both be null and the
        // count 0.
        int32_t n = 0;
        const PRESCstReaderCollatorSampleFilterMemberNode *prev = nullptr;
        for (auto *m = static_cast<PRESCstReaderCollatorSampleFilterMemberNode *>(first); m != nullptr; m = m->next) {
            EXPECT_EQ(m->prev, prev);
            EXPECT_EQ(m->slotIndex, i);
            EXPECT_EQ(m->instanceNode, instanceNode);
            // Each member node is on two lists: the slot's or instance's chain, and the list of
            // its own sample.
            EXPECT_EQ(m->sampleLink.inlineList, &m->sample->filterMemberNodes);
            out.push_back(m->sample);
            prev = m;
            ++n;
        }
        EXPECT_EQ(last, prev);
        EXPECT_EQ(count, n);
    }
    /* The slot's member lists hold exactly the stored samples whose bit i
     * is set, each once, in well-formed chains. */
    void expectMembersLinked(int32_t i)
    {
        std::vector<const PRESCstReaderCollatorSample *> linked, members;
        Slot &f = slot(i);
        if (samplesInSlot()) {
            walkSampleChain(f.firstMember, f.lastMember, f.memberCount, i, nullptr, linked);
        } else {
            // Here the slot chains instance nodes, and each of them carries its own chain of
            // samples. The slot's memberCount is then a number of instances, not of samples.
            int32_t n = 0;
            const PRESCstReaderCollatorInstanceFilterMemberNode *prev = nullptr;
            for (auto *m = static_cast<PRESCstReaderCollatorInstanceFilterMemberNode *>(f.firstMember); m != nullptr;
                 m = m->next) {
                EXPECT_EQ(m->prev, prev);
                EXPECT_GT(m->memberCount, 0);
                // The link has to hold both ways: the node names its instance, and the instance's
                // counters for this slot point back to the node.
                EXPECT_EQ(counters(m->instance->keyedEntry, i).instanceMemberNode, m);
                walkSampleChain(m->firstMember, m->lastMember, m->memberCount, i, m, linked);
                prev = m;
                ++n;
            }
            EXPECT_EQ(f.lastMember, prev);
            EXPECT_EQ(f.memberCount, n);
        }
        for (auto *r = c_->firstRegisteredInstance; r != nullptr; r = r->nextRegistered) {
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries); n != nullptr; n = n->next) {
                auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(n);
                for (VRAKInlineListNode *m = VRAKInlineList_getFirst(&e->samples); m != nullptr; m = m->next) {
                    auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(m);
                    if ((s->queryFilterMembership >> i) & 1u) members.push_back(s);
                }
            }
        }
        // The chains follow the order of joining, while the walk above goes instance by instance,
        // so both are sorted by address before comparing. Duplicates survive the sort, which
        // exposes a sample linked twice.
        std::sort(linked.begin(), linked.end());
        std::sort(members.begin(), members.end());
        EXPECT_EQ(linked, members);
    }

    // Installed filters point into this array, so an entry must keep its condition for as long as
    // its slot is active.
    qf::Compiled compiledBySlot_[4]{};
};

TEST_F(CollatorQueryFilterSlotTest, installingEvaluatesEveryStoredSampleAndReportsNewCombinations)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commitValues(1, {5}), nullptr);
    ASSERT_NE(commitValues(2, {20}), nullptr);
    ASSERT_NE(commitValues(2, {30}), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    // A leftover value in slot 1's word shows that installation replaces the word and does not
    // merely add bits to it.
    states[2] = 0xDEAD;
    const uint64_t evaluation = c_->queryFilterEvaluationGeneration;
    ASSERT_TRUE(install(1, '>', 10, states));
    EXPECT_EQ(c_->activeQueryFilterMask, 0x2u);
    EXPECT_EQ(c_->queryFilterEvaluationGeneration, evaluation + 1);
    EXPECT_EQ(states[0], 0x2u);
    EXPECT_EQ(states[2], 1u << 1); // ALIVE, NEW, NOT_READ
    EXPECT_EQ(counters(find(2), 1).notReadCount, 2);
    EXPECT_EQ(counters(find(1), 1).notReadCount, 0);
    EXPECT_EQ(slot(1).stateCount[1], 1); // one instance, not one per sample
    // Every entry carries the new stamp, including the one for value 5 that the filter rejected:
    // the stamp means evaluated, not matched.
    for (auto *e = c_->firstEntry; e != nullptr; e = e->nextInCollator) {
        EXPECT_EQ(e->queryConditionGeneration, c_->queryFilterEvaluationGeneration);
    }
    expectRecount();

    // A second installation in an active slot is refused and changes nothing.
    const PRESCstReaderCollatorQueryFilterFunctions other = functions(1, '>', 10);
    EXPECT_FALSE(PRESCstReaderCollator_addQueryConditionFilter(c_, 1, &other, states, worker_));
    EXPECT_FALSE(PRESCstReaderCollator_addQueryConditionFilter(c_, 4, &other, states, worker_)); // outside the slots
    EXPECT_EQ(c_->activeQueryFilterMask, 0x2u);
    expectRecount();
}

TEST_F(CollatorQueryFilterSlotTest, removingClearsEveryBitAndBothHalvesOfTheCounts)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commitValues(1, {20}), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states, 1));
    EXPECT_EQ(c_->keyOnlyQueryFilterCount, 1);
    // Counts a topic-query stream left in the upper half of the slot.
    for (int32_t b = 12; b < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++b) slot(0).stateCount[b] = 3;
    // Set by hand, so that the removal has to clear the cached key-only result of the instance
    // along with its generation.
    find(1)->queryFilterEligibility = 1;
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 0);
    EXPECT_EQ(c_->activeQueryFilterMask, 0u);
    EXPECT_EQ(c_->keyOnlyQueryFilterCount, 0);
    EXPECT_EQ(slot(0).stateMask, 0u);
    for (int32_t b = 0; b < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++b) EXPECT_EQ(slot(0).stateCount[b], 0);
    EXPECT_EQ(find(1)->queryFilterEligibility, 0u);
    EXPECT_EQ(find(1)->queryFilterEligibilityGeneration, 0u);
    EXPECT_EQ(counters(find(1), 0).notReadCount, 0);
    EXPECT_EQ(c_->firstEntry->firstSample.queryFilterMembership, 0u);
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 0); // twice: nothing more
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 7); // outside: ignored
    EXPECT_EQ(c_->keyOnlyQueryFilterCount, 0);

    // The slot reused starts from empty counts, also in the upper half.
    for (int32_t b = 12; b < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++b) slot(0).stateCount[b] = 3;
    ASSERT_TRUE(install(0, '<', 100, states));
    expectRecount();
}

// Installation evaluates one of the three samples and applies the result to all three. The next
// entry is evaluated once more, which brings the total to 2, and the third entry then uses the
// cached result. The total stays at 2 while the count reaches 3 + 2 + 1 = 6.
TEST_F(CollatorQueryFilterSlotTest, keyOnlyFilterIsEvaluatedOncePerEntryThenTakenFromTheInstance)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *e = commitValues(1, {20, 20, 20});
    ASSERT_NE(e, nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states, 1));
    EXPECT_EQ(qf::counters().sampleEvaluations, 1);
    EXPECT_EQ(counters(find(1), 0).notReadCount, 3);
    EXPECT_EQ(find(1)->queryFilterEligibility, 1u);
    // Committal stamps the instance: its next entry copies the cached result.
    PRESCstReaderCollatorEntry *next = commitValues(1, {20, 20});
    ASSERT_NE(next, nullptr);
    evaluateNew(next);
    EXPECT_EQ(qf::counters().sampleEvaluations, 2);
    evaluateNew(commitValues(1, {20}));
    EXPECT_EQ(qf::counters().sampleEvaluations, 2);
    EXPECT_EQ(counters(find(1), 0).notReadCount, 6);
}

TEST_F(CollatorQueryFilterSlotTest, invalidDataSampleOfTheInstancePassesWhenNotAliveSamplesAlwaysPass)
{
    ASSERT_NE(create(), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states, 1));
    // The value 5 fails the condition, so the instance has no member yet. The count of 1 at the
    // end can come only from the invalid-data sample.
    ASSERT_NE(commitValues(1, {5}), nullptr);
    evaluateNew(c_->firstEntry);
    PRESCstReaderCollatorEntry *invalid = commit(1);
    ASSERT_NE(invalid, nullptr);
    invalid->firstSample.hasData = 0;
    // The sample has to be known to its instance as the invalid-data entry, besides having no
    // data, for the always-pass setting to apply to it here.
    invalid->instance->invalidDataEntry = invalid;
    c_->queryConditionAlwaysPassNotAliveSamples = 1;
    evaluateNew(invalid);
    EXPECT_EQ(invalid->firstSample.queryFilterMembership, 1u);
    EXPECT_EQ(counters(find(1), 0).notReadCount, 1);
    invalid->firstSample.hasData = 1; // its user data goes back with it
}

TEST_F(CollatorQueryFilterSlotTest, failedEvaluationStopsTheInventoryButKeepsTheFilter)
{
    plugin_.serialize = failSerialize;
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commitValues(1, {20}), nullptr);
    ASSERT_NE(commitValues(2, {30}), nullptr);
    logtest::ScopedCapture capture;
    PRESCstReaderCollatorQueryFilterFunctions f = functions(0, '>', 10);
    // With only a serialized evaluator left, the evaluation has to go through the plug-in's
    // serialization, which this test makes fail.
    f.evaluateDeserialized = nullptr;
    f.evaluateSerialized = qf::evaluateSerialized;
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    EXPECT_TRUE(PRESCstReaderCollator_addQueryConditionFilter(c_, 0, &f, states, worker_));
    EXPECT_TRUE(logtest::logged("evaluate entry for query condition"));
    EXPECT_TRUE(logtest::logged("The sample couldn't be evaluated for the QueryCondition"));
    EXPECT_EQ(c_->activeQueryFilterMask, 1u);
    // Neither entry is stamped: the evaluation of the first one fails, and the inventory does not
    // go on to the second. The slot stays active with an empty state mask.
    EXPECT_NE(c_->firstEntry->queryConditionGeneration, c_->queryFilterEvaluationGeneration);
    EXPECT_NE(c_->lastEntry->queryConditionGeneration, c_->queryFilterEvaluationGeneration);
    EXPECT_EQ(slot(0).stateMask, 0u);
}

/* Random commits, installations, removals of filters, reads, takes, sample
 * and entry removals and instance state changes; after every step the
 * counts equal a recount, and every slot whose mask changed was reported
 * with its new mask. */
class CollatorQueryFilterRandomTest : public CollatorQueryFilterSlotTest {
protected:
    void SetUp() override
    {
        CollatorQueryFilterSlotTest::SetUp();
        PRESCstReaderCollatorChildProperty &p = property_.childProperty;
        // These limits must be set before creation and leave room for the random steps, which use
        // five instance keys and read at most four samples at a time. A commit that returned null
        // would end the test.
        p.sampleCount = {8, 1000, 8};
        p.maxSamplesPerInstance = -1;
        p.instanceCount = {2, 8, 1};
        p.totalInstanceCount = {2, 8, 1};
        p.infoCount = {8, 64, 8};
        p.outstandingReadCount = {2, 4, 1};
        p.maxSamplesPerRead = 16;
    }
    uint32_t next(uint32_t n)
    {
        // A linear congruential generator whose unsigned arithmetic wraps. The low eight bits are
        // dropped because they repeat with short periods. A given seed replays the same steps, so
        // the traced seed and step number are enough to reproduce a failure; n must not be 0.
        random_ = random_ * 1664525u + 1013904223u;
        return (random_ >> 8) % n;
    }
    /* A read or take of up to max samples in the given sample states,
     * finished at once. */
    std::vector<int32_t> readOrTake(bool take, int32_t max, int32_t sampleMask, uint32_t *states, int32_t filter = -1)
    {
        // A filter index of -1 reads without a filter, and a mask of -1 accepts every state. The
        // status array goes to both the read and the finish, so changes reported by either end up
        // in the same place.
        std::vector<int32_t> values;
        PRESPsReaderQueueReadSelection sel{};
        sel.maxSamples = max;
        sel.sampleStateMask = sampleMask;
        sel.viewStateMask = -1;
        sel.instanceStateMask = -1;
        sel.queryFilterIndex = filter;
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t rc = 0, status = 0;
        uint32_t mask = 0;
        EXPECT_TRUE(PRESCstReaderCollator_readOrTake(c_, &rc, &status, &data, &dataCount, &infos, &infoCount, &sel,
                                                     nullptr, &mask, states, take ? 1 : 0, worker_));
        // Values are copied while the samples are still on loan. After the finish call a taken
        // sample may no longer be there to read.
        for (int32_t i = 0; i < infoCount; ++i) {
            int32_t v;
            memcpy(&v, data[i], sizeof(v));
            values.push_back(v);
        }
        // No info array means nothing was loaned, so there is nothing to finish.
        if (infos != nullptr) PRESCstReaderCollator_finish(c_, infos, infoCount, &mask, states, worker_);
        PRESCstReaderCollator_returnSampleArrays(c_, &infos, &data);
        return values;
    }
    /* The n-th committed entry of the polled list, cyclically; none when
     * the list is empty. */
    PRESCstReaderCollatorEntry *entryAt(uint32_t n)
    {
        int32_t size = 0;
        for (auto *e = c_->firstEntry; e != nullptr; e = e->nextInCollator) ++size;
        // Returning early also avoids a remainder by zero below. With three entries, n = 7 selects
        // index 1.
        if (size == 0) return nullptr;
        auto *e = c_->firstEntry;
        for (uint32_t i = 0; i < n % (uint32_t)size; ++i) e = e->nextInCollator;
        return e;
    }
    PRESCstReaderCollatorRegisteredKeyedEntry *instanceAt(uint32_t n)
    {
        int32_t size = 0;
        for (auto *r = c_->firstRegisteredInstance; r != nullptr; r = r->nextRegistered) ++size;
        if (size == 0) return nullptr;
        auto *r = c_->firstRegisteredInstance;
        for (uint32_t i = 0; i < n % (uint32_t)size; ++i) r = r->nextRegistered;
        return r;
    }
    // Performs one random operation. Of nine equally likely draws, two commit, one installs, one
    // removes a filter, two read or take, one removes stored data, and the last two change an
    // instance's state. The slot index is drawn first even where it goes unused.
    void step(uint32_t *states)
    {
        static const char ops[] = {'>', '<', '=', '%'};
        const int32_t i = (int32_t)next(4);
        switch (next(9)) {
        case 0:
        case 1: {
            const int32_t v = (int32_t)next(40);
            const uint8_t key = (uint8_t)(1 + next(5));
            const int32_t instanceState = 1 << next(3);
            // A two-sample entry holds v and v + 3, so its samples can fall on different sides of
            // a condition: with > 10 and v = 9, only the 12 is a member.
            PRESCstReaderCollatorEntry *e =
                next(2) ? commitValues(key, {v}, instanceState) : commitValues(key, {v, v + 3}, instanceState);
            ASSERT_NE(e, nullptr);
            evaluateNew(e, states);
            break;
        }
        case 2:
            // An active slot is skipped, because a second installation would be refused and end
            // the test. The operand runs from 1 to 30, which keeps zero away from the '%'
            // operator.
            if (!(c_->activeQueryFilterMask & (1u << i))) {
                ASSERT_TRUE(install(i, ops[next(4)], 1 + (int32_t)next(30), states));
            }
            break;
        // Also runs when the slot is inactive, where it must change nothing.
        case 3: PRESCstReaderCollator_removeQueryConditionFilter(c_, i); break;
        case 4:
        case 5: {
            // A third of them through slot i's filter: only its members come out.
            const bool take = next(2) != 0;
            const int32_t max = 1 + (int32_t)next(4);
            // Half of the calls accept any sample state. The others take only samples already
            // read, or read only unread ones, which moves members between the two counts.
            const int32_t mask = next(2) ? (take ? PRES_SAMPLE_STATE_READ : PRES_SAMPLE_STATE_NOT_READ) : -1;
            const bool filtered = next(3) == 0 && ((c_->activeQueryFilterMask >> i) & 1u);
            for (int32_t v : readOrTake(take, max, mask, states, filtered ? i : -1)) {
                if (filtered) {
                    EXPECT_TRUE(qf::passes(&compiledBySlot_[i], v)) << v;
                }
            }
            break;
        }
        case 6:
            if (PRESCstReaderCollatorEntry *e = entryAt(next(64))) {
                auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getLast(&e->samples));
                // Only an entry with more than one sample loses just its last one. A single sample
                // is removed along with its entry, so this step leaves no empty entry behind.
                if (VRAKInlineList_getSize(&e->samples) > 1) {
                    PRESCstReaderCollator_removeCollatorSample(c_, nullptr, nullptr, e, s, states, worker_);
                } else {
                    PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, e, states, 0, worker_);
                }
            }
            break;
        default:
            if (PRESCstReaderCollatorRegisteredKeyedEntry *r = instanceAt(next(8))) {
                // The new view and instance states change the index pair that the instance is
                // counted under, so each active slot has to move its counts without evaluating any
                // sample again.
                const int32_t view = 1 + (int32_t)next(2);
                const int32_t instanceState = 1 << next(3);
                PRESCstReaderCollator_changeInstanceState(c_, r, view, instanceState, states, &now_, "test", worker_);
            }
            break;
        }
    }

    /* Random steps over several seeds; after each the counts, masks and
     * member lists equal a recount and every changed slot was reported. */
    void runRandomSequences();

    uint32_t random_ = 0;
};

/* Ordered access in topic scope: the slots chain sample member nodes
 * themselves instead of instance member nodes. */
class CollatorQueryFilterOrderedRandomTest : public CollatorQueryFilterRandomTest {
protected:
    void SetUp() override
    {
        CollatorQueryFilterRandomTest::SetUp();
        // Set before creation, since it decides which kind of node the slots chain. Instance scope
        // would go back to instance member nodes, even with ordered access.
        property_.childProperty.accessOrdered = 1;
        property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC;
    }
};

TEST_F(CollatorQueryFilterRandomTest, countsEqualARecountAfterRandomSequences)
{
    ASSERT_NE(create(), nullptr);
    runRandomSequences();
}

TEST_F(CollatorQueryFilterOrderedRandomTest, countsAndSampleChainsEqualARecountAfterRandomSequences)
{
    ASSERT_NE(create(), nullptr);
    // This layout has no use for instance nodes, so the collator must not have made a pool for
    // them.
    ASSERT_EQ(c_->instanceFilterMemberNodePool, nullptr);
    runRandomSequences();
}

void CollatorQueryFilterRandomTest::runRandomSequences()
{
    // The loop reads every slot's mask before its first step, when no filter may have been
    // installed yet.
    makeSlots();
    // The collator is kept from one seed to the next, so each sequence starts with whatever
    // samples, filters and states the previous one left.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        random_ = seed * 2654435761u;
        for (int32_t n = 0; n < 80; ++n) {
            SCOPED_TRACE(n);
            uint32_t before[4];
            for (int32_t i = 0; i < 4; ++i) before[i] = slot(i).stateMask;
            // Cleared for every step, so a bit reported earlier cannot pass for a report of this
            // step.
            uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
            step(states);
            // A fatal assertion inside step returns only from step itself, so the loop has to stop
            // explicitly.
            if (HasFatalFailure()) return;
            expectRecount();
            for (int32_t i = 0; i < 4; ++i) {
                // A slot that the step deactivated need not be reported, although its mask may
                // have changed.
                if (slot(i).stateMask != before[i] && (c_->activeQueryFilterMask >> i) & 1u) {
                    EXPECT_TRUE((states[0] >> i) & 1u) << i;
                }
                // The reverse check: whatever was reported must carry the slot's final mask, so a
                // report written before a later change in the same step would fail.
                if ((states[0] >> i) & 1u) {
                    EXPECT_EQ(states[1 + i], slot(i).stateMask) << i;
                }
            }
            // Stops at the first mismatch, since the following steps would only repeat or blur it.
            if (HasFailure()) return;
        }
    }
}

// Follows the two members 20 and 30 from unread to read to taken and checks the slot's mask at
// each stage. The value 5 shares an instance with 20 but never joins, so the final unfiltered read
// still finds it.
TEST_F(CollatorQueryFilterRandomTest, readAndTakeThroughAFilterHandOutItsMembersOnlyAndMoveItsCounts)
{
    ASSERT_NE(create(), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states));
    evaluateNew(commitValues(1, {5}));
    evaluateNew(commitValues(1, {20}));
    evaluateNew(commitValues(2, {30}));
    EXPECT_EQ(slot(0).stateMask, 1u << 1); // ALIVE, NEW, NOT_READ

    memset(states, 0, sizeof(states));
    EXPECT_EQ(readOrTake(false, -1, -1, states, 0), (std::vector<int32_t>{20, 30}));
    // The instances became NOT_NEW after the read: READ of ALIVE, NOT_NEW.
    EXPECT_EQ(states[0], 1u);
    EXPECT_EQ(states[1], slot(0).stateMask);
    // NOT_NEW gives 2 * (0 | 1) = 2 for READ. The NOT_READ bits are clear, because the unread 5 is
    // not a member and does not count.
    EXPECT_EQ(slot(0).stateMask, 1u << 2);
    expectRecount();

    // Filters not in use, or outside the slots, loan nothing.
    EXPECT_TRUE(readOrTake(false, -1, -1, nullptr, 1).empty());
    EXPECT_TRUE(readOrTake(false, -1, -1, nullptr, 9).empty());

    memset(states, 0, sizeof(states));
    EXPECT_EQ(readOrTake(true, -1, PRES_SAMPLE_STATE_READ, states, 0), (std::vector<int32_t>{20, 30}));
    EXPECT_EQ(states[0], 1u);
    EXPECT_EQ(slot(0).stateMask, 0u);
    expectRecount();
    EXPECT_EQ(readOrTake(false, -1, -1, nullptr), (std::vector<int32_t>{5}));
    EXPECT_TRUE(readOrTake(false, -1, -1, nullptr, 0).empty());
}

/* A filtered read walks the filter's member lists: instance by instance in
 * the order the instances joined, or, with ordered access in topic scope,
 * sample by sample in the order the samples joined. */
TEST_F(CollatorQueryFilterRandomTest, filteredReadFollowsTheInstanceMemberNodes)
{
    ASSERT_NE(create(), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states));
    evaluateNew(commitValues(2, {20}));
    evaluateNew(commitValues(1, {5}));
    evaluateNew(commitValues(1, {30}));
    evaluateNew(commitValues(2, {40}));
    EXPECT_EQ(slot(0).memberCount, 2); // instances 2 and 1
    // Instance 2 joined first, through 20, and instance 1 only with 30, because 5 does not match.
    // The read therefore finishes instance 2 before moving on, and 40 comes ahead of 30 although
    // it was committed later.
    EXPECT_EQ(readOrTake(false, -1, -1, nullptr, 0), (std::vector<int32_t>{20, 40, 30}));
    EXPECT_EQ(readOrTake(true, 2, -1, states, 0), (std::vector<int32_t>{20, 40}));
    EXPECT_EQ(slot(0).memberCount, 1); // instance 2's node went back with its last member
    expectRecount();
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 0);
    EXPECT_EQ(slot(0).firstMember, nullptr);
    expectRecount();
}

// Uses the same commits as the instance-scope test, but 30 now comes before 40, because samples
// are handed out in the order they joined. The slot's memberCount is a number of samples here: 3
// at first, 2 after one is taken, and 0 once the filter is removed.
TEST_F(CollatorQueryFilterOrderedRandomTest, filteredReadFollowsTheSlotsSampleChain)
{
    ASSERT_NE(create(), nullptr);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    ASSERT_TRUE(install(0, '>', 10, states));
    evaluateNew(commitValues(2, {20}));
    evaluateNew(commitValues(1, {5}));
    evaluateNew(commitValues(1, {30}));
    evaluateNew(commitValues(2, {40}));
    EXPECT_EQ(slot(0).memberCount, 3);
    EXPECT_EQ(readOrTake(false, -1, -1, nullptr, 0), (std::vector<int32_t>{20, 30, 40}));
    EXPECT_EQ(readOrTake(true, 1, -1, states, 0), (std::vector<int32_t>{20}));
    EXPECT_EQ(slot(0).memberCount, 2);
    expectRecount();
    PRESCstReaderCollator_removeQueryConditionFilter(c_, 0);
    EXPECT_EQ(slot(0).memberCount, 0);
    expectRecount();
}

} // namespace
