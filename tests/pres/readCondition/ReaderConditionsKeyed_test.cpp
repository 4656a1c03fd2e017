// Read conditions on a keyed reader: the conditions work on the reader's
// collator (states, read and take through a condition, query conditions
// reading their filter's members, index conditions), and a wait set on
// another thread wakes when a matching sample is committed and not before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorReadSupport.h"
#include "pres/readCondition/ReaderConditions.h"
#include "support/Poll.h"
#include "support/QueryFilterStandIn.h"

namespace reader_conditions_keyed_test {

namespace {

namespace qf = queryfilter_standin;

/* The stand-in filter class under two names: registered wanting the
 * deserialized sample (flag 1, as the default SQL class) and wanting the
 * serialized form (flag 0). */
int32_t lookupKeyedStandIn(void *, const char *name, PRESContentFilterType *type, VRAKWorker *)
{
    const bool deserialized = strcmp(name, "IntFilter") == 0;
    if (!deserialized && strcmp(name, "IntFilterOnSerialized") != 0) return 0;
    *type = qf::filterType();
    type->registrationFlag = deserialized ? 1 : 0;
    return 1;
}

/* Serializes the sample's first member, without header. */
int32_t serializeFirstMember(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t header,
                             uint16_t, int32_t, void *)
{
    if (header != 0 || stream->length - (stream->cursor - stream->bufferStart) < 4) return 0;
    memcpy(stream->cursor, sample, 4);
    stream->cursor += 4;
    return 1;
}

char **keyedParams(const char *value)
{
    char **array = nullptr;
    if (!ORXOsapiHeap_allocateArray(&array, 1, char *)) return nullptr;
    array[0] = nullptr;
    if (!ORXOsapiHeap_allocateString(&array[0], strlen(value))) {
        ORXOsapiHeap_freeArray(array);
        return nullptr;
    }
    memcpy(array[0], value, strlen(value) + 1);
    return array;
}

int32_t compareFirstMembers(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    int32_t l = 0, r = 0;
    if (a->userSample != nullptr) memcpy(&l, a->userSample, sizeof(l));
    if (b->userSample != nullptr) memcpy(&r, b->userSample, sizeof(r));
    return l < r ? -1 : l > r ? 1 : 0;
}

constexpr int32_t NOT_READ = 2; /* sample state NOT_READ */
constexpr int32_t NOT_NEW = 2;  /* view state NOT_NEW */

class KeyedReaderConditions : public collatortest::ReadFixture {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        partner_ = VRAKWorkerFactory_createWorker(factory_, "partner");
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "condition");
        waitsetEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_WAITSET_EA_LEVEL, "waitset");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_NE(waitsetEa_, nullptr);
        qf::counters() = qf::Counters{};
        property_.childProperty.maxQueryConditionFilters = 2;
        property_.base.maxSerializedSampleSize = 64;
        plugin_.serialize = serializeFirstMember;
        ASSERT_NE(createWithWriter(), nullptr);
        PRESPsReaderConditionsProperty p;
        memset(&p, 0, sizeof(p));
        p.maxQueryConditionFilters = 2;
        p.maxReadConditions = -1;
        p.maxQueryConditions = -1;
        p.conditionEa = conditionEa_;
        p.lookupFilterType = lookupKeyedStandIn;
        ASSERT_EQ(PRESPsReaderConditions_initializeKeyed(&rc_, &p, c_), 1);
        initialized_ = true;
        PRESPsReaderConditions_enable(&rc_, worker_);
    }
    void TearDown() override
    {
        if (initialized_) PRESPsReaderConditions_finalize(&rc_, worker_);
        EXPECT_EQ(qf::counters().compiled, qf::counters().finalized);
        ReadFixture::TearDown();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, waitsetEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, conditionEa_);
    }
    /* Commits a sample of instance key (first member value), then the
     * triggers follow. */
    void commitKey(uint8_t key, int32_t value = 0)
    {
        sampleValue_ = value;
        ASSERT_NE(put(key), nullptr);
        PRESPsReaderConditions_applyQueueStates(&rc_, 0, worker_);
    }
    /* The first members of what a read (take 0) or take through a query or
     * read condition hands out, loans returned. */
    std::vector<int32_t> values(PRESCondition *c, int32_t take)
    {
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(PRESPsReaderConditions_readOrTakeWCondition(&rc_, take, &reason, &data, &dataCount, &infos,
                                                              &infoCount, -1, c, worker_),
                  1);
        return collect(data, dataCount, infos, infoCount);
    }
    std::vector<int32_t> values(PRESPsIndexCondition *c, int32_t take)
    {
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(PRESPsReaderConditions_readOrTakeWIndexCondition(&rc_, take, &reason, &data, &dataCount, &infos,
                                                                   &infoCount, -1, c, worker_),
                  1);
        return collect(data, dataCount, infos, infoCount);
    }
    std::vector<int32_t> collect(void **data, int32_t dataCount, void **infos, int32_t infoCount)
    {
        std::vector<int32_t> v;
        for (int32_t i = 0; i < dataCount; ++i) {
            int32_t value = 0;
            memcpy(&value, data[i], sizeof(value));
            v.push_back(value);
        }
        if (data != nullptr || infos != nullptr) PRESPsReaderConditions_finish(&rc_, &data, &infos, infoCount, worker_);
        return v;
    }
    PRESCondition *query(const char *expression, const char *parameter, const char *filter = "IntFilter",
                         int32_t sampleMask = -1)
    {
        return PRESPsReaderConditions_createQueryCondition(&rc_, sampleMask, -1, -1, -1, expression,
                                                           keyedParams(parameter), 1, filter, worker_);
    }
    /* Reads (take 0) or takes every sample a condition selects; the count. */
    int32_t readAll(PRESCondition *c, int32_t take)
    {
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESPsReaderConditions_readOrTakeWCondition(&rc_, take, &reason, &data, &dataCount, &infos, &infoCount, -1,
                                                         c, worker_)) {
            return -1;
        }
        PRESPsReaderConditions_finish(&rc_, &data, &infos, infoCount, worker_);
        return infoCount;
    }
    static int32_t trigger(const PRESCondition *c) { return __atomic_load_n(&c->triggerValue, __ATOMIC_SEQ_CST); }

    VRAKWorker *partner_ = nullptr;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    VRAKExclusiveArea *waitsetEa_ = nullptr;
    PRESPsReaderConditions rc_{};
    bool initialized_ = false;
};

TEST_F(KeyedReaderConditions, statesAndReadsThroughAConditionUseTheCollator)
{
    PRESCondition *any = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    PRESCondition *notRead = PRESPsReaderConditions_createReadCondition(&rc_, NOT_READ, -1, -1, -1, worker_);
    ASSERT_NE(any, nullptr);
    ASSERT_NE(notRead, nullptr);
    EXPECT_EQ(PRESPsReaderConditions_computeReadConditionState(&rc_), 0u);
    EXPECT_EQ(trigger(notRead), 0);
    commitKey(1);
    commitKey(2);
    EXPECT_EQ(PRESPsReaderConditions_computeReadConditionState(&rc_), PRESCstReaderCollator_getReadConditionState(c_));
    EXPECT_NE(PRESPsReaderConditions_computeReadConditionState(&rc_), 0u);
    EXPECT_EQ(trigger(notRead), 1);
    EXPECT_EQ(readAll(notRead, 0), 2);
    EXPECT_EQ(trigger(notRead), 0); /* both read now */
    EXPECT_EQ(trigger(any), 1);
    EXPECT_EQ(readAll(notRead, 0), 0);
    EXPECT_EQ(readAll(any, 1), 2);
    EXPECT_EQ(trigger(any), 0);
    EXPECT_EQ(PRESPsReaderConditions_computeReadConditionState(&rc_), 0u);
}

TEST_F(KeyedReaderConditions, aQueryConditionInstallsItsSlotInTheCollator)
{
    char **none = nullptr;
    PRESCondition *q = PRESPsReaderConditions_createQueryCondition(
        &rc_, NOT_READ, -1, -1, -1, "x", none, 0, PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME, worker_);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(c_->activeQueryFilterMask, 1u);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS];
    PRESPsReaderConditions_computeQueryConditionState(&rc_, states);
    EXPECT_EQ(states[0], 1u);
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, q, worker_), PRES_RETURN_OK);
    EXPECT_EQ(c_->activeQueryFilterMask, 0u);
}

TEST_F(KeyedReaderConditions, aWaitSetOnAnotherThreadWakesWhenAMatchingSampleIsCommitted)
{
    /* NOT_READ samples of instances already viewed: the first sample of an
     * instance does not match, a later one after a read does. */
    PRESCondition *seen = PRESPsReaderConditions_createReadCondition(&rc_, NOT_READ, NOT_NEW, -1, -1, worker_);
    PRESCondition *any = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(any, nullptr);
    commitKey(1);
    EXPECT_EQ(readAll(any, 0), 1);
    PRESWaitSet *ws = PRESWaitSet_new(waitsetEa_, worker_);
    ASSERT_NE(ws, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(ws, seen, worker_, nullptr), PRES_RETURN_OK);
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::atomic<void *> woken{nullptr};
    std::thread waiter([&] {
        ORXNtpTime timeout;
        ORXNtpTime_packFromMillisec(&timeout, 60000);
        result = PRESWaitSet_wait(ws, &timeout, partner_);
        if (result == PRES_RETURN_OK) {
            PRESWaitSet_start_conditions_iterator(ws, 1, partner_);
            woken = PRESWaitSet_get_next_condition(ws, 1);
            PRESWaitSet_end_conditions_iterator(ws, partner_);
            PRESWaitSet_end_wait(ws, partner_);
        }
        done = true;
    });
    auto sleeping = [&] {
        VRAKWorker_enterExclusiveArea(worker_, nullptr, ws->ea);
        const bool s = ws->sleeping != 0;
        VRAKWorker_leaveExclusiveArea(worker_, nullptr, ws->ea);
        return s;
    };
    ASSERT_TRUE(testsupport::pollUntil([&] { return sleeping(); }));
    commitKey(2); /* a new instance: does not match */
    EXPECT_EQ(trigger(seen), 0);
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(sleeping());
    commitKey(1); /* a viewed instance */
    EXPECT_EQ(trigger(seen), 1);
    /* The waiter is woken once this thread holds no area, as a receive
     * thread's commit wakes it once it has left the reader's area. */
    ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_), 1);
    const bool woke = testsupport::pollUntil([&] { return done.load(); });
    ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_), 1);
    ASSERT_TRUE(woke);
    waiter.join();
    EXPECT_EQ(result.load(), PRES_RETURN_OK);
    EXPECT_EQ(woken.load(), seen->userObject);
    EXPECT_EQ(PRESWaitSet_detach_condition(ws, seen, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_delete(ws, worker_), 1);
}

/* A query condition installed over stored samples classifies them (the
 * inventory); reads and takes through it hand out its filter's members
 * only, instance by instance in the order the instances joined the filter;
 * new samples are classified at commit. Removing the last condition of the
 * slot clears the samples' membership. */
TEST_F(KeyedReaderConditions, aQueryConditionReadsAndTakesItsFiltersMembersOnly)
{
    commitKey(1, 5);
    commitKey(2, 20);
    commitKey(1, 30);
    commitKey(3, 7);
    PRESCondition *big = query("value > %0", "10");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(trigger(big), 1); /* stored members set the trigger at creation */
    EXPECT_EQ(qf::counters().serializedEvaluations, 0);
    EXPECT_EQ(qf::counters().sampleEvaluations, 4);
    EXPECT_EQ(values(big, 0), (std::vector<int32_t>{20, 30}));
    commitKey(3, 40);
    EXPECT_EQ(qf::counters().sampleEvaluations, 5);
    PRESCondition *unread = query("value > %0", "10", "IntFilter", NOT_READ);
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(rc_.usedSlotCount, 1); /* an equal filter shares the slot */
    EXPECT_EQ(values(unread, 0), (std::vector<int32_t>{40}));
    EXPECT_EQ(trigger(unread), 0);
    EXPECT_EQ(trigger(big), 1);
    EXPECT_EQ(values(big, 1), (std::vector<int32_t>{20, 30, 40}));
    EXPECT_EQ(trigger(big), 0);
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS];
    PRESPsReaderConditions_computeQueryConditionState(&rc_, states);
    EXPECT_EQ(states[0], 1u);
    EXPECT_EQ(states[1], 0u);
    PRESCondition *any = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, big, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, unread, worker_), PRES_RETURN_OK);
    EXPECT_EQ(c_->activeQueryFilterMask, 0u);
    for (PRESCstReaderCollatorEntry *e : polled()) EXPECT_EQ(e->firstSample.queryFilterMembership, 0u);
    EXPECT_EQ(values(any, 1), (std::vector<int32_t>{5, 7}));
}

/* The filter class's registration flag chooses the form: a class that does
 * not ask for the serialized form is evaluated on the deserialized sample;
 * one registered with the flag clear is evaluated on the serialized form
 * through its serialized evaluator, with the same members. */
TEST_F(KeyedReaderConditions, theFilterClassFlagChoosesTheFormOfEvaluation)
{
    commitKey(1, 3);
    commitKey(2, 12);
    PRESCondition *serialized = query("value % %0", "4", "IntFilterOnSerialized");
    ASSERT_NE(serialized, nullptr);
    EXPECT_EQ(qf::counters().sampleEvaluations, 0);
    EXPECT_EQ(qf::counters().serializedEvaluations, 2);
    PRESCondition *deserialized = query("value % %0", "3");
    ASSERT_NE(deserialized, nullptr);
    EXPECT_EQ(qf::counters().sampleEvaluations, 2);
    EXPECT_EQ(qf::counters().serializedEvaluations, 2);
    commitKey(3, 8);
    EXPECT_EQ(qf::counters().sampleEvaluations, 3);
    EXPECT_EQ(qf::counters().serializedEvaluations, 3);
    EXPECT_EQ(values(serialized, 0), (std::vector<int32_t>{12, 8}));
    EXPECT_EQ(values(deserialized, 0), (std::vector<int32_t>{3, 12}));
}

/* Index conditions on the collator's index manager: none before an index;
 * a condition made while matching samples are stored triggers at once; a
 * commit marks or triggers; read and take through the condition hand out
 * its samples in index order; taking the last match resets the trigger. */
TEST_F(KeyedReaderConditions, indexConditionsTriggerAndReadTheSamplesTheyMatch)
{
    int32_t six = 6, seven = 7;
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    key.userSample = &six;
    EXPECT_EQ(PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key, -1, -1, -1, worker_), nullptr);
    ASSERT_EQ(PRESPsReaderConditions_createIndex(&rc_, "value", compareFirstMembers, nullptr), 1);
    commitKey(1, 6);
    PRESPsIndexCondition *sixes = PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key, -1, -1, -1, worker_);
    ASSERT_NE(sixes, nullptr);
    PRESCondition *trigger6 = PRESPsIndexCondition_getCondition(sixes);
    ASSERT_NE(trigger6, nullptr);
    EXPECT_EQ(trigger(trigger6), 1);
    PRESReaderQueueIndexSampleView key7 = key;
    key7.userSample = &seven;
    PRESPsIndexCondition *sevens =
        PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key7, -1, -1, -1, worker_);
    ASSERT_NE(sevens, nullptr);
    PRESCondition *trigger7 = PRESPsIndexCondition_getCondition(sevens);
    EXPECT_EQ(trigger(trigger7), 0);
    EXPECT_EQ(rc_.indexConditionCount, 2);
    commitKey(2, 1);
    EXPECT_EQ(trigger(trigger7), 0);
    sampleValue_ = 7;
    ASSERT_NE(put(3), nullptr);
    PRESPsReaderConditions_applyQueueStates(&rc_, 1, worker_); /* marked only */
    EXPECT_EQ(trigger(trigger7), 0);
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 1);
    EXPECT_EQ(trigger(trigger7), 1);
    commitKey(2, 6);
    EXPECT_EQ(values(sixes, 0), (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(trigger(trigger6), 1);
    EXPECT_EQ(values(sixes, 1), (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(trigger(trigger6), 0); /* no six left */
    EXPECT_EQ(trigger(trigger7), 1);
    PRESCondition *rest = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    EXPECT_EQ(values(rest, 0), (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&rc_, sixes, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&rc_, sevens, worker_), PRES_RETURN_OK);
    EXPECT_EQ(rc_.indexConditionCount, 0);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndex(&rc_, "value"), 1);
}

} // namespace

} // namespace reader_conditions_keyed_test
