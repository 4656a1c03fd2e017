// Query-condition filter evaluation of one sample on its deserialized and
// serialized forms (caller's form, flat data in place, the plug-in's
// serialization into a reused buffer), the state getters, the statistics
// copies and the index forwarding of the collator.
#include <gtest/gtest.h>

#include "pres/collator/CollatorQueryFilter.h"
#include "support/LogCapture.h"
#include "support/QueryFilterStandIn.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
namespace qf = queryfilter_standin;

int32_t serializeValue(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t,
                       int32_t, void *)
{
    if (header != 0 || stream->length - (stream->cursor - stream->bufferStart) < 4) return 0;
    memcpy(stream->cursor, sample, 4);
    stream->cursor += 4;
    return 1;
}
int32_t failSerialize(PRESTypePluginEndpointData, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *)
{
    return 0;
}

class CollatorQueryFilterTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        qf::counters() = qf::Counters{};
        property_.base.maxSerializedSampleSize = 64;
        property_.childProperty.maxQueryConditionFilters = 2;
        plugin_.serialize = serializeValue;
        compiled_ = {'>', 10};
        slot_.filterData = &compiled_;
        slot_.evaluateDeserialized = qf::evaluate;
        slot_.evaluateSerialized = qf::evaluateSerialized;
    }
    /* A committed sample whose user data starts with value. */
    PRESCstReaderCollatorSample *sample(uint8_t key, int32_t value)
    {
        PRESCstReaderCollatorEntry *e = commit(key);
        if (e == nullptr) return nullptr;
        memcpy(e->firstSample.userData, &value, sizeof(value));
        return &e->firstSample;
    }
    int32_t evaluate(PRESCstReaderCollatorSample *s, PRESPsReaderQueueSerializationBuffer *holder = nullptr,
                     const void *serialized = nullptr)
    {
        return PRESCstReaderCollator_evaluateSample(c_, &slot_, s, holder, serialized, worker_);
    }

    qf::Compiled compiled_{};
    PRESCstReaderCollatorQueryConditionContentFilterEntry slot_{};
};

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
        destroy();
        plugin_.typePluginKind = k.pluginKind;
        property_.base.filterOnSerializedDataOnly = k.serializedOnly;
        ASSERT_NE(create(), nullptr);
        slot_.dualEvaluation = k.dual;
        slot_.evaluateSerialized = k.serializedEvaluator ? qf::evaluateSerialized : nullptr;
        PRESCstReaderCollatorSample *pass = sample(1, 11);
        PRESCstReaderCollatorSample *fail = sample(2, 10);
        ASSERT_TRUE(pass != nullptr && fail != nullptr);
        qf::counters() = qf::Counters{};
        PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
        EXPECT_EQ(evaluate(pass, &holder), PRES_CST_READER_COLLATOR_EVALUATION_PASSES);
        char *first = holder.buffer;
        EXPECT_EQ(evaluate(fail, &holder), PRES_CST_READER_COLLATOR_EVALUATION_FILTERED);
        EXPECT_EQ(holder.buffer, first); // reused, not grown
        EXPECT_EQ(qf::counters().serializedEvaluations, k.expectSerialized ? 2 : 0);
        EXPECT_EQ(qf::counters().sampleEvaluations, k.expectSerialized ? 0 : 2);
        EXPECT_EQ(holder.buffer != nullptr, k.expectSerialized);
        PRESPsReaderQueueSerializationBuffer_release(&holder);
    }
}

TEST_F(CollatorQueryFilterTest, serializedFormGivenByTheCallerIsHandedOverAsItIs)
{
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
    c_->base.property.maxSerializedSampleSize = 16;
    PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
    EXPECT_EQ(evaluate(&e->firstSample, &holder), PRES_CST_READER_COLLATOR_EVALUATION_PASSES);
    EXPECT_EQ(holder.buffer, nullptr);
    flat[4] = 3;
    memcpy(e->firstSample.userData, flat, sizeof(flat));
    EXPECT_EQ(evaluate(&e->firstSample, &holder), PRES_CST_READER_COLLATOR_EVALUATION_FILTERED);
    EXPECT_EQ(qf::counters().serializedEvaluations, 2);
}

TEST_F(CollatorQueryFilterTest, failuresOfTheSerializedFormAreReportedAndLogged)
{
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
    logtest::clearCaptured();
    EXPECT_EQ(evaluate(s), PRES_CST_READER_COLLATOR_EVALUATION_FAILED);
    EXPECT_TRUE(logtest::logged("serialized sample buffer"));
    EXPECT_TRUE(logtest::logged("error allocating memory while evaluating query conditions"));
    EXPECT_EQ(qf::counters().serializedEvaluations, 0);

    slot_.dualEvaluation = 0;
    slot_.evaluateSerialized = nullptr;
    slot_.evaluateDeserialized = nullptr;
    EXPECT_EQ(evaluate(s), PRES_CST_READER_COLLATOR_EVALUATION_FAILED);
}

TEST_F(CollatorQueryFilterTest, stateGettersReportActiveSlotsOnly)
{
    ASSERT_NE(create(), nullptr);
    auto *slots = static_cast<PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c_->queryFilters);
    ASSERT_NE(slots, nullptr);
    slots[0].stateMask = 0x12;
    slots[1].stateMask = 0x400;
    c_->activeQueryFilterMask = 0x2;
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS];
    memset(states, 0xAB, sizeof(states));
    PRESCstReaderCollator_getQueryConditionState(c_, states);
    EXPECT_EQ(states[0], 0x2u);
    EXPECT_EQ(states[1], 0u);
    EXPECT_EQ(states[2], 0x400u);
    for (int i = 3; i < PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS; ++i) EXPECT_EQ(states[i], 0u) << i;
    c_->readConditionStateMask = 0x81;
    EXPECT_EQ(PRESCstReaderCollator_getReadConditionState(c_), 0x81u);
}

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

int32_t compareNothing(const PRESReaderQueueIndexSampleView *, const PRESReaderQueueIndexSampleView *, void *)
{
    return 0;
}

TEST_F(CollatorQueryFilterTest, indexesAndIndexConditionsGoToTheIndexManager)
{
    ASSERT_NE(create(), nullptr);
    {
        logtest::ScopedCapture capture;
        EXPECT_EQ(PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", nullptr, -1, -1, -1), nullptr);
        EXPECT_TRUE(logtest::logged("an index must be created before created an index condition."));
    }
    VRAKInlineList *triggered = reinterpret_cast<VRAKInlineList *>(1);
    VRAKInlineList *changed = reinterpret_cast<VRAKInlineList *>(1);
    EXPECT_EQ(PRESCstReaderCollator_getIndexConditionLists(c_, &triggered, &changed), nullptr);
    EXPECT_EQ(triggered, nullptr);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_deleteIndex(c_, "byValue"), 0);

    ASSERT_EQ(PRESCstReaderCollator_createIndex(c_, "byValue", compareNothing, nullptr, 0, 8), 1);
    const PRESReaderQueueIndexSampleView key{};
    EXPECT_EQ(c_->indexCount, 1);
    PRESPsIndexCondition *all = PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", &key, -1, -1, -1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(c_->indexConditionCount, 0);
    PRESPsIndexCondition *newOnly =
        PRESCstReaderCollator_createIndexCondition(c_, nullptr, "byValue", &key, -1, PRES_VIEW_STATE_NEW, -1);
    ASSERT_NE(newOnly, nullptr);
    EXPECT_EQ(c_->indexConditionCount, 1);
    EXPECT_TRUE(PRESCstReaderCollator_containsIndexCondition(nullptr, nullptr, newOnly));
    EXPECT_EQ(PRESCstReaderCollator_getIndexConditionLists(c_, &triggered, &changed), c_->indexManager);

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

} // namespace
