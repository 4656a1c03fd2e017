// Read conditions on a keyed reader: the conditions work on the reader's
// collator (states, read and take through a condition), and a wait set on
// another thread wakes when a matching sample is committed and not before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pres/ConditionWaitset/WaitSet.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorReadSupport.h"
#include "pres/readCondition/ReaderConditions.h"
#include "support/Poll.h"

namespace {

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
        property_.childProperty.maxQueryConditionFilters = 2;
        ASSERT_NE(createWithWriter(), nullptr);
        PRESPsReaderConditionsProperty p;
        memset(&p, 0, sizeof(p));
        p.maxQueryConditionFilters = 2;
        p.maxReadConditions = -1;
        p.maxQueryConditions = -1;
        p.conditionEa = conditionEa_;
        ASSERT_EQ(PRESPsReaderConditions_initializeKeyed(&rc_, &p, c_), 1);
        initialized_ = true;
        PRESPsReaderConditions_enable(&rc_, worker_);
    }
    void TearDown() override
    {
        if (initialized_) PRESPsReaderConditions_finalize(&rc_, worker_);
        ReadFixture::TearDown();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, waitsetEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, conditionEa_);
    }
    /* Commits a sample of instance key, then the triggers follow. */
    void commitKey(uint8_t key)
    {
        ASSERT_NE(put(key), nullptr);
        PRESPsReaderConditions_applyQueueStates(&rc_, 0, worker_);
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
    ASSERT_TRUE(testsupport::pollUntil([&] { return done.load(); }));
    waiter.join();
    EXPECT_EQ(result.load(), PRES_RETURN_OK);
    EXPECT_EQ(woken.load(), seen->userObject);
    EXPECT_EQ(PRESWaitSet_detach_condition(ws, seen, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_delete(ws, worker_), 1);
}

} // namespace
