// Read and query conditions: the 24-bit combination masks, creation,
// deletion and new parameters with their query-filter slots, read and take
// through a condition, deferred triggers, and a wait set on another thread
// that wakes when a matching sample is committed and not before.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "pres/PresLog.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"
#include "pres/readerQueue/UnkeyedQueueTestSupport.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/QueryFilterStandIn.h"
#include "support/WorkerFixture.h"

namespace {

using namespace urqtest;
namespace qf = queryfilter_standin;

constexpr uint32_t READ = PRES_READ_CONDITION_MASK_READ;
constexpr uint32_t NOT_READ = PRES_READ_CONDITION_MASK_NOT_READ;

/* ---- Masks --------------------------------------------------------------------------------- */
struct MaskCase {
    const char *name;
    // Masks of accepted states, where -1 restricts nothing. The other values are bit sets, so
    // sample 3 accepts both sample states.
    int32_t sample, view, instance, stream;
    // One bit for each combination of sample, view, instance and stream state: 2 x 2 x 3 x 2 = 24
    // bits.
    uint32_t expected;
};

// Each row restricts one dimension first, so a wrong bit position shows up in a single pattern;
// the last two rows restrict all four at once. NEW, for example, keeps the lower pair of every
// four bits, 0x333333, while the live stream keeps the lower twelve, 0x000FFF.
TEST(ReadConditionMask, combinationMasksFollowTheTable)
{
    // The sample state picks the even or odd bit of a pair, the view state the pair within four
    // bits, the instance state one of three groups of four, and the stream the lower or upper
    // twelve. READ, NOT_NEW, NO_WRITERS and topic query give bit 0 + 2 + 8 + 12 = 22, which is
    // 0x400000.
    const MaskCase cases[] = {
        {"everything", -1, -1, -1, -1, 0xFFFFFFu},
        {"READ", 1, -1, -1, -1, 0x555555u},
        {"NOT_READ", 2, -1, -1, -1, 0xAAAAAAu},
        {"both sample states", 3, -1, -1, -1, 0xFFFFFFu},
        {"sample mask 4 selects nothing", 4, -1, -1, -1, 0u},
        {"NEW", -1, 1, -1, -1, 0x333333u},
        {"NOT_NEW", -1, 2, -1, -1, 0xCCCCCCu},
        {"view 3 does not restrict", -1, 3, -1, -1, 0xFFFFFFu},
        {"ALIVE", -1, -1, 1, -1, 0x00F00Fu},
        {"DISPOSED", -1, -1, 2, -1, 0x0F00F0u},
        {"NO_WRITERS", -1, -1, 4, -1, 0xF00F00u},
        {"both not-alive states", -1, -1, 6, -1, 0xFF0FF0u},
        {"instance 3 behaves as 7", -1, -1, 3, -1, 0xFFFFFFu},
        {"instance 5 behaves as 7", -1, -1, 5, -1, 0xFFFFFFu},
        {"live stream", -1, -1, -1, 1, 0x000FFFu},
        {"topic-query stream", -1, -1, -1, 2, 0xFFF000u},
        {"NOT_READ NEW ALIVE live", 2, 1, 1, 1, 0x000002u},
        {"READ NOT_NEW NO_WRITERS topic query", 1, 2, 4, 2, 0x400000u},
    };
    for (const MaskCase &c : cases) {
        // Names the row in a failure message, since the expectation inside the loop is the same
        // line for every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PRESPsReadCondition_computeStateMask(c.sample, c.view, c.instance, c.stream), c.expected);
    }
}

// The state of a queue must use the same bit layout as the masks, because a condition is set when
// the two have a bit in common. Here view, instance and stream are single states rather than sets.
TEST(ReadConditionMask, queueStateIsOneCombinationPerSampleState)
{
    struct Case {
        // Here read and notRead are numbers of samples, not masks: any count above zero sets the
        // bit of its sample state, and zero leaves it clear.
        int32_t read, notRead, view, instance, stream;
        uint32_t expected;
    };
    // With 2 read and 3 not-read samples in view 2, instance 1, stream 1, the pair starts at bit 2
    // and both bits are set, giving 0xC; the sizes of the counts do not matter. The last three
    // rows pass a view, instance or stream value that is no single state and get 0.
    const Case cases[] = {
        {0, 0, 1, 1, 1, 0u},    {1, 0, 1, 1, 1, 0x1u},   {0, 3, 1, 1, 1, 0x2u},    {2, 3, 2, 1, 1, 0xCu},
        {1, 1, 1, 2, 1, 0x30u}, {1, 1, 2, 4, 1, 0xC00u}, {1, 1, 1, 1, 2, 0x3000u}, {1, 0, 2, 4, 2, 0x400000u},
        {1, 1, 3, 1, 1, 0u},    {1, 1, 1, 8, 1, 0u},     {1, 1, 1, 1, 3, 0u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PRESPsReadCondition_computeQueueState(c.read, c.notRead, c.view, c.instance, c.stream), c.expected);
        /* The bit of one combination: 2 x ((v - 1) | (instance & 6)) + 12 x s, NOT_READ the next. */
        if (c.expected != 0 && c.read > 0 && c.notRead == 0) {
            // For the row with view 2, instance 4 and stream 2 this is 2 x (1 | 4) + 12 = 22, so
            // 0x400000. Rows with not-read samples are left out, as their result has the next bit
            // set as well or instead.
            const int32_t bit = 2 * ((c.view - 1) | (c.instance & 6)) + 12 * (c.stream - 1);
            EXPECT_EQ(c.expected, 1u << bit);
        }
    }
}

/* ---- The reader's conditions over an unkeyed queue ---------------------------------------- */
int32_t lookupStandIn(void *, const char *name, PRESContentFilterType *type, VRAKWorker *)
{
    // Only this one class is known. The zero for any other name is what makes a creation with
    // NoSuchFilter fail.
    if (strcmp(name, "IntFilter") != 0) return 0;
    *type = qf::filterType();
    type->registrationFlag = 1; /* evaluated on the deserialized sample, as the default SQL class */
    return 1;
}

struct ListenerLog {
    // One entry for each deleted condition, in the order of deletion. The tests look at the number
    // of entries and at whether a pointer is null.
    std::vector<void *> extensions;
};

// Registered as the deletion listener; the data argument is the fixture's deletions_, handed over
// in the property.
void recordDeletion(void *data, void *extension) { static_cast<ListenerLog *>(data)->extensions.push_back(extension); }

// Builds the parameter array on the heap because the conditions take it over: the callers here do
// not free it, even when the creation is refused.
char **params(std::initializer_list<const char *> values)
{
    char **array = nullptr;
    // At least one element is allocated, so an empty list still yields a real array.
    if (!ORXOsapiHeap_allocateArray(&array, values.size() > 0 ? values.size() : 1, char *)) return nullptr;
    int32_t i = 0;
    for (const char *v : values) {
        char *copy = nullptr;
        // The length leaves out the terminator, which the copy below does write, so the allocation
        // has to include room for it.
        ORXOsapiHeap_allocateString(&copy, strlen(v));
        memcpy(copy, v, strlen(v) + 1);
        array[i++] = copy;
    }
    return array;
}

// One reader's conditions over an unkeyed queue that has a single remote writer. A test commits
// samples, which changes the queue's states, and then looks at the triggers or reads through a
// condition. Conditions a test leaves behind are cleaned up in TearDown.
class ReaderConditions : public workertest::WorkerFixture {
protected:
    // The order matters: the base class provides the factory and worker, the property copies the
    // condition area's pointer, and the conditions are initialized with a pointer to the finished
    // queue.
    void SetUp() override
    {
        WorkerFixture::SetUp();
        // Errors and warnings must be logged, because several tests tell the reason for a refusal
        // from the captured message.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // The counters are shared by the whole process, so they start from zero to let TearDown
        // balance the work of one test alone.
        qf::counters() = qf::Counters();
        toyCounters() = ToyCounters();
        // A second worker for the wait set test, whose waiting thread must not use worker_ while
        // the main thread does.
        partner_ = VRAKWorkerFactory_createWorker(factory_, "partner");
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "condition");
        waitsetEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_WAITSET_EA_LEVEL, "waitset");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_NE(waitsetEa_, nullptr);
        queue_ = newQueue();
        ASSERT_NE(queue_, nullptr);
        ASSERT_EQ(PRESPsReaderConditions_initialize(&rc_, &readerProperty(), queue_), 1);
        PRESPsReaderConditions_enable(&rc_, worker_);
    }

    void TearDown() override
    {
        // The conditions go before the queue, since they hold a pointer to it and occupy its
        // filter slots.
        PRESPsReaderConditions_finalize(&rc_, worker_);
        PRESPsReaderQueue_delete(queue_, nullptr);
        // Checked after the finalization, when the conditions a test left behind have given up
        // their slots too. A filter dropped without being finalized, or finalized twice, would
        // unbalance the two counts.
        EXPECT_EQ(qf::counters().compiled, qf::counters().finalized);
        // Comes after the queue is deleted, because samples still stored in it are live until
        // then.
        EXPECT_EQ(toyCounters().live, 0);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, waitsetEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, conditionEa_);
        WorkerFixture::TearDown();
    }

    // Fills the one property_ member afresh and returns a reference to it, so changes made through
    // an earlier reference are lost at the next call. A test that wants its own values takes a
    // copy.
    PRESPsReaderConditionsProperty &readerProperty()
    {
        memset(&property_, 0, sizeof(property_));
        // Two slots are few enough for the tests to fill. The queue is created with the same
        // number in newQueue, and the two must agree because a slot's index is also its bit in the
        // queue's filter mask.
        property_.maxQueryConditionFilters = 2;
        // With -1 no maximum applies. The tests of the limits lower these values in rc_.property
        // after the initialization.
        property_.maxReadConditions = -1;
        property_.maxQueryConditions = -1;
        // Any size above zero gives a condition an extension, so that the deletion listener has a
        // pointer to record.
        property_.userExtensionSize = 16;
        property_.lookupFilterType = lookupStandIn;
        property_.conditionEa = conditionEa_;
        property_.deletionListener = recordDeletion;
        property_.deletionListenerData = &deletions_;
        return property_;
    }

    // Creates and enables a queue and registers one remote writer. It also replaces rwq_, so a
    // test that makes a second queue has to put the first writer back before it commits to the
    // first queue.
    PRESPsReaderQueue *newQueue()
    {
        PRESPsReaderQueueProperty property = makeProperty();
        property.childProperty.maxQueryConditionFilters = 2;
        // Above the ten samples that the largest test reads in one call, so a result is not cut
        // short by this limit.
        property.childProperty.maxSamplesPerRead = 32;
        PRESPsReaderQueueResources resources = makeResources();
        PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
        if (q == nullptr) return nullptr;
        // A fixed time, which intake repeats as the arrival time, keeps the tests independent of
        // the clock.
        const ORXNtpTime now = {100, 0};
        PRESPsReaderQueue_enable(q, &now);
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = MIGRtpsGuid{0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x102u};
        // Samples do not expire, so they leave the queue only when a test takes them.
        ORXNtpTime_setInfinite(&p.lifespan);
        rwq_ = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
        // Without its writer the queue is of no use to intake, so this counts as a failure and
        // stops the test at the assertion in SetUp.
        return rwq_ != nullptr ? q : nullptr;
    }

    /* Commits one sample into the queue; the intake's result in *result. */
    void intake(uint32_t value, PRESPsReaderQueueIntakeResult *result)
    {
        Message m;
        // Each sample gets the next sequence number of the same writer. A repeated number would be
        // a duplicate and not count as new data.
        makeData(m, true, sn_++, value, rwq_->writerGuid);
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq_;
        p.receivedSample = m.record();
        p.relevanceSn = {0, 1};
        p.reservedCount = -1;
        p.arrivalTime = {100, 0};
        *result = {};
        // A failed assertion leaves only this helper: the calling test records the failure and
        // carries on.
        ASSERT_EQ(PRESPsReaderQueue_newData(queue_, result, &p, worker_), 1);
        ASSERT_EQ(result->newData, 1);
    }

    /* Commits one sample, then the triggers follow the queue's states. */
    void commit(uint32_t value, int32_t mark = 0)
    {
        PRESPsReaderQueueIntakeResult result;
        // The intake alone changes the queue and leaves the triggers as they are; the call after
        // it brings them up to date. The test of followStates uses intake by itself for that
        // reason.
        intake(value, &result);
        // With a nonzero mark, triggers that would become set are only marked as pending until
        // firePendingConditionTriggers runs. Triggers that have to be reset are reset at once.
        PRESPsReaderConditions_applyQueueStates(&rc_, mark, worker_);
    }

    /* Reads or takes through the condition; the values, loans returned. */
    std::vector<uint32_t> through(PRESCondition *c, bool take, int32_t *ok = nullptr,
                                  PRESReturnCode_t *reason = nullptr)
    {
        // Both arrays start as null, so that after the call a non-null pointer tells of a loan
        // that must be returned.
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t localReason = 0;
        // The -1 asks for as many samples as match.
        const int32_t result = PRESPsReaderConditions_readOrTakeWCondition(
            &rc_, take ? 1 : 0, &localReason, &data, &dataCount, &infos, &infoCount, -1, c, worker_);
        if (ok != nullptr) *ok = result;
        if (reason != nullptr) *reason = localReason;
        std::vector<uint32_t> values;
        // The values are copied out first, because the sample pointers belong to the loan that
        // finish gives back.
        for (int32_t i = 0; i < dataCount; ++i) values.push_back(static_cast<ToySample *>(data[i])->value);
        // A read that finds nothing may lend nothing, and then there is no loan to return.
        if (infoCount > 0 || data != nullptr || infos != nullptr) {
            PRESPsReaderConditions_finish(&rc_, &data, &infos, infoCount, worker_);
        }
        return values;
    }

    // Shorthand for a query with one parameter; unless a sample mask is given, samples in both
    // sample states match.
    PRESCondition *query(const char *expression, const char *parameter, int32_t sample = -1,
                         const char *filter = "IntFilter")
    {
        return PRESPsReaderConditions_createQueryCondition(&rc_, sample, -1, -1, -1, expression, params({parameter}), 1,
                                                           filter, worker_);
    }

    // Loaded atomically because a trigger can be used by a wait set on another thread while a test
    // looks at it.
    static int32_t trigger(const PRESCondition *c) { return __atomic_load_n(&c->triggerValue, __ATOMIC_SEQ_CST); }
    // Goes from the public condition to the reader's own record, where the tests find the slot,
    // the mask and the pending mark.
    static PRESPsReadCondition *record(PRESCondition *c) { return PRESPsReadCondition_fromCondition(c); }

    VRAKWorker *partner_ = nullptr;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    VRAKExclusiveArea *waitsetEa_ = nullptr;
    PRESPsReaderQueue *queue_ = nullptr;
    // The writer whose samples intake commits, belonging to the queue that newQueue made last
    // unless a test restores it.
    PRESPsReaderQueueRemoteWriterQueue *rwq_ = nullptr;
    PRESPsReaderConditionsProperty property_;
    PRESPsReaderConditions rc_;
    ListenerLog deletions_;
    // Number of the next sample; it only grows within a test, since the fixture is created anew
    // for each.
    uint32_t sn_ = 1;
};

TEST_F(ReaderConditions, zeroMasksAndTheMaximumAreRefused)
{
    // Sample mask 4 contains neither READ nor NOT_READ, so the combination mask is 0. Such a
    // condition could never be set and is refused.
    EXPECT_EQ(PRESPsReaderConditions_createReadCondition(&rc_, 4, -1, -1, -1, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("empty mask"));
    EXPECT_EQ(query("value > %0", "1", 4), nullptr); /* its parameters are freed (the heap check sees it) */
    // The limit is read at each creation, so lowering it now affects the calls below.
    rc_.property.maxReadConditions = 1;
    PRESCondition *c = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_), nullptr);
    // The refused creation left the list as it was, with the one condition at its head.
    EXPECT_EQ(PRESPsReaderConditions_getFirstReadCondition(&rc_), c);
    EXPECT_EQ(PRESPsReadCondition_getDataReader(c), &rc_);
    // The mask comes back as it was passed, -1, and not as the set of streams it stands for.
    EXPECT_EQ(PRESPsReadCondition_getStreamKindMask(c), -1);
}

/* With counts shared by the readers of one service, the maxima limit the
 * readers together: the second reader is refused once the first holds the
 * maximum, a deletion on one makes room on the other, and a creation that
 * fails for another reason gives its place back. */
TEST_F(ReaderConditions, sharedCountsLimitTheReadersOfAServiceTogether)
{
    int32_t sharedRead = 0, sharedQuery = 0;
    // Keeps the first queue's writer, as newQueue is about to replace it.
    PRESPsReaderQueueRemoteWriterQueue *const ownWriter = rwq_;
    PRESPsReaderQueue *otherQueue = newQueue();
    rwq_ = ownWriter;
    ASSERT_NE(otherQueue, nullptr);
    // A copy, so that the changes below do not touch the fixture's property_.
    PRESPsReaderConditionsProperty p = readerProperty();
    p.maxReadConditions = 2;
    p.maxQueryConditions = 1;
    p.sharedReadConditionCount = &sharedRead;
    p.sharedQueryConditionCount = &sharedQuery;
    // SetUp initialized this reader without shared counts, so they are put in place here, while it
    // has no conditions that the counts would miss.
    rc_.property.maxReadConditions = 2;
    rc_.property.maxQueryConditions = 1;
    rc_.property.sharedReadConditionCount = &sharedRead;
    rc_.property.sharedQueryConditionCount = &sharedQuery;
    PRESPsReaderConditions other;
    ASSERT_EQ(PRESPsReaderConditions_initialize(&other, &p, otherQueue), 1);
    PRESPsReaderConditions_enable(&other, worker_);
    auto readCondition = [this](PRESPsReaderConditions *rc) {
        return PRESPsReaderConditions_createReadCondition(rc, -1, -1, -1, -1, worker_);
    };

    ASSERT_NE(readCondition(&rc_), nullptr);
    PRESCondition *b = readCondition(&other);
    ASSERT_NE(b, nullptr);
    // One condition on each reader makes the shared count 2, equal to the maximum. Both readers
    // are refused although each holds only one itself.
    EXPECT_EQ(readCondition(&rc_), nullptr) << "the service's maximum is reached";
    EXPECT_EQ(readCondition(&other), nullptr);
    EXPECT_EQ(sharedRead, 2);
    EXPECT_EQ(PRESPsReaderConditions_getReadConditionCount(&rc_), 1);
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&other, b, worker_), PRES_RETURN_OK);
    EXPECT_NE(readCondition(&rc_), nullptr) << "the deletion on the other reader made room";

    // There is still room for a query condition, so it is the unknown filter class that makes this
    // one fail.
    EXPECT_EQ(PRESPsReaderConditions_createQueryCondition(&other, -1, -1, -1, -1, "value > %0", params({"1"}), 1,
                                                          "NoSuchFilter", worker_),
              nullptr);
    EXPECT_EQ(sharedQuery, 0) << "a failed creation gives its place back";
    ASSERT_NE(query("value > %0", "1"), nullptr);
    // The filter and expression are valid here; the refusal comes from the single place being held
    // by the first reader.
    EXPECT_EQ(PRESPsReaderConditions_createQueryCondition(&other, -1, -1, -1, -1, "value > %0", params({"2"}), 1,
                                                          "IntFilter", worker_),
              nullptr);
    PRESPsReaderConditions_finalize(&other, worker_);
    PRESPsReaderQueue_delete(otherQueue, nullptr);
    // The other reader had no conditions left when it was finalized, so the counts are those of
    // the first reader: two read conditions and one query condition.
    EXPECT_EQ(sharedRead, 2);
    EXPECT_EQ(sharedQuery, 1);
}

TEST_F(ReaderConditions, aConditionWhoseCombinationIsPresentIsSetAtCreation)
{
    // Committed before any condition exists, so the triggers below can only come from the check
    // made at creation. The queue's state is 0x2: NOT_READ, NEW, ALIVE, live.
    commit(5);
    PRESCondition *notRead = PRESPsReaderConditions_createReadCondition(&rc_, 2, -1, -1, -1, worker_);
    PRESCondition *read = PRESPsReaderConditions_createReadCondition(&rc_, 1, -1, -1, -1, worker_);
    PRESCondition *disposed = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, 2, -1, worker_);
    EXPECT_EQ(trigger(notRead), 1);
    // The READ mask 0x555555 and the DISPOSED mask 0x0F00F0 have no bit in common with 0x2,
    // whereas NOT_READ, 0xAAAAAA, has.
    EXPECT_EQ(trigger(read), 0);
    EXPECT_EQ(trigger(disposed), 0);
    // The enabled mask is the union of the conditions' masks, here 0xFFFFFF, and has to follow
    // every creation and deletion.
    EXPECT_EQ(rc_.readState.enabled,
              record(notRead)->combinationMask | record(read)->combinationMask | record(disposed)->combinationMask);
    /* Newest first. */
    EXPECT_EQ(PRESPsReaderConditions_getFirstReadCondition(&rc_), disposed);
    EXPECT_EQ(PRESPsReaderConditions_getNextReadCondition(disposed), read);
    // The condition created first is the last in the list.
    EXPECT_EQ(PRESPsReaderConditions_getNextReadCondition(notRead), nullptr);
    EXPECT_EQ(PRESPsReaderConditions_getReadConditionCount(&rc_), 3);
    EXPECT_EQ(PRESPsReaderConditions_getQueryConditionCount(&rc_), 0);
}

TEST_F(ReaderConditions, takingTheLastNotReadSampleResetsOnlyTheConditionsLeftWithout)
{
    commit(1);
    commit(2);
    PRESCondition *notRead = PRESPsReaderConditions_createReadCondition(&rc_, 2, -1, -1, -1, worker_);
    PRESCondition *any = PRESPsReaderConditions_createReadCondition(&rc_, 3, -1, -1, -1, worker_);
    PRESCondition *read = PRESPsReaderConditions_createReadCondition(&rc_, 1, -1, -1, -1, worker_);
    // This query follows the state of its own filter slot rather than that of the whole queue,
    // which is what the next steps tell apart.
    PRESCondition *first = PRESPsReaderConditions_createQueryCondition(&rc_, 2, -1, -1, -1, "value = %0", params({"1"}),
                                                                       1, "IntFilter", worker_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(through(first, false), (std::vector<uint32_t>{1})); /* 1 is READ now */
    EXPECT_EQ(trigger(read), 1);
    // Sample 2 is still NOT_READ but does not pass the filter, so the query is reset while the
    // plain NOT_READ condition stays set.
    EXPECT_EQ(trigger(first), 0);
    EXPECT_EQ(through(notRead, true), (std::vector<uint32_t>{2}));
    EXPECT_EQ(trigger(notRead), 0);
    // Sample 1 remains in the queue as READ, which satisfies the conditions that accept READ.
    EXPECT_EQ(trigger(any), 1);
    EXPECT_EQ(trigger(read), 1);
    EXPECT_EQ(through(any, true), (std::vector<uint32_t>{1}));
    EXPECT_EQ(trigger(any), 0);
    EXPECT_EQ(trigger(read), 0);
}

TEST_F(ReaderConditions, readAndTakeThroughAConditionReturnExactlyTheMatchingSamples)
{
    for (uint32_t v = 1; v <= 10; ++v) commit(v);
    PRESCondition *above = query("value > %0", "6");
    // Accepts only NOT_READ samples, so its result depends on what was read through the other
    // condition before.
    PRESCondition *even = query("value % %0", "2", 2);
    ASSERT_NE(above, nullptr);
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(through(above, false), (std::vector<uint32_t>{7, 8, 9, 10}));
    EXPECT_EQ(through(even, false), (std::vector<uint32_t>{2, 4, 6})); /* 8 and 10 are READ now */
    EXPECT_EQ(trigger(even), 0);
    // This condition accepts both sample states, so the samples it has read before can still be
    // taken.
    EXPECT_EQ(through(above, true), (std::vector<uint32_t>{7, 8, 9, 10}));
    PRESCondition *rest = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    EXPECT_EQ(through(rest, false), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    /* A condition that leaves out the live stream reads nothing. */
    PRESCondition *topicQuery = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, 2, worker_);
    int32_t ok = 0;
    EXPECT_TRUE(through(topicQuery, false, &ok).empty());
    // Finding no sample is a success with an empty result, not an error.
    EXPECT_EQ(ok, 1);
}

TEST_F(ReaderConditions, theBuiltInTestFilterPassesEverySampleAndUnknownClassesAreRefused)
{
    commit(3);
    commit(4);
    // This filter accepts any expression and parameter, so the text need not be one that IntFilter
    // could compile.
    PRESCondition *all = query("anything", "x", -1, PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(trigger(all), 1);
    EXPECT_EQ(through(all, false), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(query("value > %0", "1", -1, "NoSuchFilter"), nullptr);
    EXPECT_TRUE(logtest::logged("content filter type NoSuchFilter is not registered"));
    EXPECT_EQ(query("value ? %0", "1"), nullptr);
    EXPECT_TRUE(logtest::logged("content filter compile error 2"));
    // The two failed creations gave their slots back. A slot lost on either path would make this
    // 2.
    EXPECT_EQ(rc_.usedSlotCount, 1);
    EXPECT_EQ(PRESPsReaderConditions_getFirstQueryCondition(&rc_), all);
}

TEST_F(ReaderConditions, equalFiltersShareASlotUntilTheLastUserGoes)
{
    commit(9);
    PRESCondition *a = query("value > %0", "5");
    PRESCondition *b = query("value > %0", "5");
    // A different parameter makes a different filter, so this takes the second and last slot.
    PRESCondition *c = query("value > %0", "6");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(record(a)->slot, record(b)->slot);
    EXPECT_EQ(record(a)->slot->referenceCount, 2);
    EXPECT_NE(record(c)->slot, record(a)->slot);
    EXPECT_EQ(query("value > %0", "7"), nullptr); /* both slots in use */
    EXPECT_TRUE(logtest::logged("QueryConditionContentFilterCount maximum"));
    // Read before the deletion, because the record of a is gone afterwards.
    const int32_t index = record(a)->slot->slotIndex;
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, a, worker_), PRES_RETURN_OK);
    // The queue goes on evaluating the filter for b. Clearing the bit with the first of two users
    // would leave b without updates.
    EXPECT_NE(queue_->activeQueryFilterMask & (1u << index), 0u);
    EXPECT_EQ(trigger(b), 1);
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, b, worker_), PRES_RETURN_OK);
    // The last user has gone, so the slot is free and the queue stops evaluating its filter.
    EXPECT_EQ(queue_->activeQueryFilterMask & (1u << index), 0u);
    EXPECT_EQ(rc_.usedSlotCount, 1);
    EXPECT_EQ(rc_.queryConditionCount, 1);
    EXPECT_EQ(PRESPsReaderConditions_getFirstQueryCondition(&rc_), c);
    EXPECT_EQ(PRESPsReaderConditions_getNextQueryCondition(c), nullptr);
    EXPECT_EQ(PRESPsReaderConditions_getQueryConditionCount(&rc_), 1);
    EXPECT_EQ(deletions_.extensions.size(), 2u);
    // The listener receives the condition's extension, which exists because the property asks for
    // 16 bytes.
    EXPECT_NE(deletions_.extensions[0], nullptr);
}

TEST_F(ReaderConditions, newParametersReuseASoleSlotAndMoveASharedOne)
{
    commit(4);
    commit(8);
    PRESCondition *a = query("value > %0", "5");
    const int32_t index = record(a)->slot->slotIndex;
    EXPECT_EQ(trigger(a), 1);
    // Starts at a value that is no success, so the check below shows that the call wrote the
    // reason.
    PRESReturnCode_t reason = -1;
    ASSERT_EQ(PRESPsQueryCondition_setQueryParameters(a, &reason, params({"10"}), 1, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // As its only user, the condition keeps the slot and the filter is replaced in place.
    EXPECT_EQ(record(a)->slot->slotIndex, index);
    // The samples already in the queue are evaluated again with the new parameter: neither 4 nor 8
    // is above 10.
    EXPECT_EQ(trigger(a), 0);
    EXPECT_TRUE(through(a, false).empty());
    int32_t count = 0;
    char **p = PRESPsQueryCondition_getQueryParameters(a, &count, &reason);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(p[0], "10");
    EXPECT_STREQ(PRESPsQueryCondition_getQueryExpression(a), "value > %0");
    /* Shared: b moves to a new slot and sees its own samples. */
    PRESCondition *b = query("value > %0", "10");
    ASSERT_EQ(record(b)->slot, record(a)->slot);
    // The shared filter cannot be changed in place, because a would then follow the new parameter
    // too.
    ASSERT_EQ(PRESPsQueryCondition_setQueryParameters(b, &reason, params({"3"}), 1, worker_), 1);
    EXPECT_NE(record(b)->slot, record(a)->slot);
    EXPECT_EQ(record(a)->slot->referenceCount, 1);
    EXPECT_EQ(trigger(b), 1);
    EXPECT_EQ(through(b, false), (std::vector<uint32_t>{4, 8}));
    /* All slots in use: a shared slot cannot be left. */
    PRESCondition *c = query("value > %0", "3");
    ASSERT_EQ(record(c)->slot, record(b)->slot);
    PRESPsQueryConditionContentFilter *kept = record(c)->slot;
    // A filter with parameter 1 equals neither slot's filter and would need a third. The call
    // fails before leaving the shared slot, so c keeps its filter and the reference count stays at
    // 2.
    EXPECT_EQ(PRESPsQueryCondition_setQueryParameters(c, &reason, params({"1"}), 1, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(record(c)->slot, kept);
    EXPECT_EQ(kept->referenceCount, 2);
}

TEST_F(ReaderConditions, aCompileErrorLeavesTheConditionWithoutSlot)
{
    commit(2);
    commit(20);
    PRESCondition *a = query("value > %0", "5");
    PRESReturnCode_t reason = -1;
    // The slot's only user replaces the filter in place, so when the new one does not compile
    // there is no filter to return to and the slot is freed.
    EXPECT_EQ(PRESPsQueryCondition_setQueryParameters(a, &reason, params({"five"}), 1, worker_), 0);
    EXPECT_EQ(reason, 1); /* the compiler's code */
    EXPECT_EQ(record(a)->slot, nullptr);
    EXPECT_EQ(rc_.usedSlotCount, 0);
    EXPECT_EQ(queue_->activeQueryFilterMask, 0u);
    int32_t count = 0;
    EXPECT_EQ(PRESPsQueryCondition_getQueryParameters(a, &count, &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_EQ(PRESPsQueryCondition_getQueryExpression(a), nullptr);
    // With no filter left, 2 is returned as well, although it did not pass the former value > 5.
    EXPECT_EQ(through(a, false), (std::vector<uint32_t>{2, 20})); /* its masks only */
    // Valid parameters do not bring the filter back, as the expression went with the slot.
    EXPECT_EQ(PRESPsQueryCondition_setQueryParameters(a, &reason, params({"1"}), 1, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    // A condition without a slot is still in the reader's list and count and must be deleted like
    // any other.
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, a, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_getFirstQueryCondition(&rc_), nullptr);
    EXPECT_EQ(rc_.queryConditionCount, 0);
}

TEST_F(ReaderConditions, aConditionOfAnotherReaderIsRefused)
{
    PRESPsReaderConditions other;
    // The second reader uses the same queue on purpose: ownership goes by the reader that created
    // the condition, not by the queue.
    ASSERT_EQ(PRESPsReaderConditions_initialize(&other, &readerProperty(), queue_), 1);
    PRESCondition *foreign = PRESPsReaderConditions_createReadCondition(&other, -1, -1, -1, -1, worker_);
    ASSERT_NE(foreign, nullptr);
    // Both results start as the opposite of what is expected, so an early return that leaves them
    // unwritten is noticed.
    int32_t ok = 1;
    PRESReturnCode_t reason = 0;
    EXPECT_TRUE(through(foreign, false, &ok, &reason).empty());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_TRUE(logtest::logged("reader not owner"));
    EXPECT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, foreign, worker_), PRES_RETURN_PRECONDITION_NOT_MET);
    // The refused deletion left the condition with its owner, whose finalization deletes it.
    PRESPsReaderConditions_finalize(&other, worker_);
}

TEST_F(ReaderConditions, markedTriggersWaitForTheFire)
{
    PRESCondition *notRead = PRESPsReaderConditions_createReadCondition(&rc_, 2, -1, -1, -1, worker_);
    PRESCondition *above = query("value > %0", "5", 2);
    commit(9, 1);
    EXPECT_EQ(trigger(notRead), 0);
    EXPECT_EQ(trigger(above), 0);
    // The mark is kept in the condition itself, which is how the later fire finds what was put
    // off.
    EXPECT_EQ(record(notRead)->pendingMark, 1);
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 1);
    EXPECT_EQ(trigger(notRead), 1);
    EXPECT_EQ(trigger(above), 1);
    EXPECT_EQ(record(above)->pendingMark, 0);
    // The first fire cleared the marks, so a second one has nothing to do and reports 0.
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 0);
    /* Resets are not deferred. */
    EXPECT_EQ(through(notRead, true), (std::vector<uint32_t>{9}));
    // Taking the 9 left no NOT_READ sample and reset both triggers. The new sample 1 does not pass
    // value > 5, so the query stays reset.
    commit(1, 1);
    EXPECT_EQ(trigger(above), 0);
}

TEST_F(ReaderConditions, aWaitSetOnAnotherThreadWakesWhenAMatchingSampleIsCommitted)
{
    // Accepts NOT_READ samples above 50, so 10 and 20 change the queue's state without changing
    // that of this query.
    PRESCondition *above = query("value > %0", "50", 2);
    ASSERT_NE(above, nullptr);
    PRESWaitSet *ws = PRESWaitSet_new(waitsetEa_, worker_);
    ASSERT_NE(ws, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(ws, above, worker_, nullptr), PRES_RETURN_OK);
    // Written by the waiting thread and read by this one, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::atomic<void *> woken{nullptr};
    std::thread waiter([&] {
        ORXNtpTime timeout;
        // An upper limit of 60 seconds: if the wake is missed, the wait ends and the test fails
        // instead of hanging.
        ORXNtpTime_packFromMillisec(&timeout, 60000);
        // Uses the thread's own worker, as a worker keeps track of the exclusive areas that its
        // thread has entered.
        result = PRESWaitSet_wait(ws, &timeout, partner_);
        if (result == PRES_RETURN_OK) {
            // The conditions are read between the start and end of the iteration, and end_wait
            // then closes the wait that succeeded. A wait that failed skips all of this.
            PRESWaitSet_start_conditions_iterator(ws, 1, partner_);
            woken = PRESWaitSet_get_next_condition(ws, 1);
            PRESWaitSet_end_conditions_iterator(ws, partner_);
            PRESWaitSet_end_wait(ws, partner_);
        }
        // Stored last, so once the main thread sees it the other two results are complete.
        done = true;
    });
    auto sleeping = [&] {
        // The waiting thread changes this field inside the wait set's area, so it is read inside
        // the same area.
        VRAKWorker_enterExclusiveArea(worker_, nullptr, ws->ea);
        const bool s = ws->sleeping != 0;
        VRAKWorker_leaveExclusiveArea(worker_, nullptr, ws->ea);
        return s;
    };
    // The commits must not begin before the thread sleeps. Otherwise the wait could find the
    // trigger already set and return at once, without testing the wake.
    ASSERT_TRUE(testsupport::pollUntil([&] { return sleeping(); }));
    commit(10); /* does not match */
    commit(20);
    EXPECT_EQ(trigger(above), 0);
    EXPECT_FALSE(done.load());
    // Still asleep after two samples that do not match.
    EXPECT_TRUE(sleeping());
    commit(60);
    ASSERT_TRUE(testsupport::pollUntil([&] { return done.load(); }));
    // The thread must be finished before the wait set it uses is taken apart below.
    waiter.join();
    EXPECT_EQ(result.load(), PRES_RETURN_OK);
    // The iteration hands out the user object of a condition, not the condition itself.
    EXPECT_EQ(woken.load(), above->userObject);
    // The condition is detached first and outlives the wait set; the fixture deletes it.
    EXPECT_EQ(PRESWaitSet_detach_condition(ws, above, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_delete(ws, worker_), 1);
}

TEST_F(ReaderConditions, destroyingAllDeletesEveryCondition)
{
    // Two read conditions and two queries with different filters, so that both lists and both
    // slots are in use.
    PRESPsReaderConditions_createReadCondition(&rc_, 1, -1, -1, -1, worker_);
    PRESPsReaderConditions_createReadCondition(&rc_, 2, -1, -1, -1, worker_);
    query("value > %0", "5");
    query("value < %0", "5");
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsReaderConditions_destroyAllConditions(&rc_, &reason, worker_), 1);
    // One sum covers the three counts, none of which goes below zero.
    EXPECT_EQ(rc_.readConditionCount + rc_.queryConditionCount + rc_.usedSlotCount, 0);
    EXPECT_EQ(rc_.readState.enabled, 0u);
    // The listener hears of each of the four conditions, just as with single deletions.
    EXPECT_EQ(deletions_.extensions.size(), 4u);
    EXPECT_EQ(queue_->activeQueryFilterMask, 0u);
}

int32_t compareValues(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    // A view without a user sample is ordered as the value 0.
    const uint32_t l = a->userSample ? static_cast<const ToySample *>(a->userSample)->value : 0;
    const uint32_t r = b->userSample ? static_cast<const ToySample *>(b->userSample)->value : 0;
    // Compares rather than subtracts, because an unsigned difference wraps: 1 - 7 would come out
    // as a large positive number.
    return l < r ? -1 : l > r ? 1 : 0;
}

TEST_F(ReaderConditions, indexConditionsTriggerAndReadTheSamplesTheyMatch)
{
    ToySample six = {6};
    PRESReaderQueueIndexSampleView key;
    // The comparison looks only at the user sample; the other members stay zero.
    memset(&key, 0, sizeof(key));
    key.userSample = &six;
    // Refused, since no index of that name exists yet.
    EXPECT_EQ(PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key, -1, -1, -1, worker_), nullptr);
    ASSERT_EQ(PRESPsReaderConditions_createIndex(&rc_, "value", compareValues, nullptr), 1);
    commit(6);
    PRESPsIndexCondition *sixes = PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key, -1, -1, -1, worker_);
    ASSERT_NE(sixes, nullptr);
    PRESCondition *trigger6 = PRESPsIndexCondition_getCondition(sixes);
    ASSERT_NE(trigger6, nullptr);
    EXPECT_EQ(trigger6->kind, 1);
    EXPECT_EQ(trigger(trigger6), 1); /* a matching sample is already there */
    ToySample seven = {7};
    PRESReaderQueueIndexSampleView key7 = key;
    key7.userSample = &seven;
    PRESPsIndexCondition *sevens =
        PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key7, -1, -1, -1, worker_);
    PRESCondition *trigger7 = PRESPsIndexCondition_getCondition(sevens);
    EXPECT_EQ(trigger(trigger7), 0);
    // Matches neither key, so the trigger for 7 has to stay reset although the queue changed.
    commit(1);
    EXPECT_EQ(trigger(trigger7), 0);
    commit(7, 1); /* marked only */
    EXPECT_EQ(trigger(trigger7), 0);
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 1);
    EXPECT_EQ(trigger(trigger7), 1);
    // A second 6, so that the take below has to return more than one sample for the key.
    commit(6);
    void **data = nullptr, **infos = nullptr;
    int32_t dataCount = 0, infoCount = 0;
    PRESReturnCode_t reason = -1;
    // The 1 after the reader asks for a take, so the matching samples leave the queue.
    ASSERT_EQ(PRESPsReaderConditions_readOrTakeWIndexCondition(&rc_, 1, &reason, &data, &dataCount, &infos, &infoCount,
                                                               -1, sixes, worker_),
              1);
    ASSERT_EQ(dataCount, 2);
    EXPECT_EQ(static_cast<ToySample *>(data[0])->value, 6u);
    EXPECT_EQ(static_cast<ToySample *>(data[1])->value, 6u);
    PRESPsReaderConditions_finish(&rc_, &data, &infos, infoCount, worker_);
    EXPECT_EQ(trigger(trigger6), 0); /* no six left */
    // The sample 7 was not touched by the take through the other key.
    EXPECT_EQ(trigger(trigger7), 1);
    PRESCondition *rest = PRESPsReaderConditions_createReadCondition(&rc_, -1, -1, -1, -1, worker_);
    EXPECT_EQ(through(rest, false), (std::vector<uint32_t>{1, 7}));
    PRESPsReaderConditions other;
    ASSERT_EQ(PRESPsReaderConditions_initialize(&other, &readerProperty(), queue_), 1);
    // An index condition is bound to its reader in the same way as a read condition: a second
    // reader over the same queue can neither read through it nor delete it.
    EXPECT_EQ(PRESPsReaderConditions_readOrTakeWIndexCondition(&other, 0, &reason, &data, &dataCount, &infos,
                                                               &infoCount, -1, sixes, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&other, sixes, worker_), PRES_RETURN_PRECONDITION_NOT_MET);
    PRESPsReaderConditions_finalize(&other, worker_);
    // Both index conditions are deleted before the index they were created on.
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&rc_, sixes, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&rc_, sevens, worker_), PRES_RETURN_OK);
    EXPECT_EQ(rc_.indexConditionCount, 0);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndex(&rc_, "value"), 1);
}

/* followStates reaches the triggers through every kind of condition that
 * follows the states, and a reader without any only records its read
 * state; hasConditions, which gates the fire, sees every kind too. */
TEST_F(ReaderConditions, followedStatesReachEveryKindOfConditionAndOnlyRecordWithoutOne)
{
    // Bit 1 of the layout: 2 x 0 for NEW and ALIVE in the live stream, plus 1 for NOT_READ.
    const uint32_t notReadNewAlive = 0x2u;
    // Word 0 has a bit for each slot whose state changed; word 1 + n holds the state of slot n.
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    EXPECT_EQ(PRESPsReaderConditions_hasConditions(&rc_), 0);
    PRESPsReaderConditions_followStates(&rc_, notReadNewAlive, states, 1, worker_);
    EXPECT_EQ(rc_.readState.current, notReadNewAlive) << "recorded without a condition";
    // The query states may be null when there are none to hand over.
    PRESPsReaderConditions_followStates(&rc_, 0, nullptr, 0, worker_);
    EXPECT_EQ(rc_.readState.current, 0u);

    /* A query condition alone: no read condition is enabled, its slot is. */
    PRESCondition *above = query("value > %0", "5", 2);
    ASSERT_NE(above, nullptr);
    // The enabled mask covers read conditions only, so a check of that mask alone would pass over
    // this query.
    EXPECT_EQ(rc_.readState.enabled, 0u);
    EXPECT_EQ(PRESPsReaderConditions_hasConditions(&rc_), 1);
    const int32_t slot = record(above)->slot->slotIndex;
    // The states are written by hand, without any sample in the queue, so the trigger can only
    // follow what is passed here.
    states[0] = 1u << slot;
    states[1 + slot] = notReadNewAlive;
    PRESPsReaderConditions_followStates(&rc_, notReadNewAlive, states, 1, worker_);
    EXPECT_EQ(record(above)->pendingMark, 1);
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 1);
    EXPECT_EQ(trigger(above), 1);
    ASSERT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, above, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_hasConditions(&rc_), 0);

    /* A read condition: the same read state again still reaches a trigger
     * that does not follow it yet. */
    PRESCondition *notRead = PRESPsReaderConditions_createReadCondition(&rc_, 2, -1, -1, -1, worker_);
    ASSERT_NE(notRead, nullptr);
    // The queue has not held a sample, so creation leaves the trigger reset although the last
    // state handed over was 0x2.
    EXPECT_EQ(trigger(notRead), 0);
    PRESPsReaderConditions_followStates(&rc_, notReadNewAlive, nullptr, 0, worker_);
    EXPECT_EQ(trigger(notRead), 1);
    PRESPsReaderConditions_followStates(&rc_, 0, nullptr, 1, worker_);
    EXPECT_EQ(trigger(notRead), 0) << "resets are never deferred";
    ASSERT_EQ(PRESPsReaderConditions_deleteReadCondition(&rc_, notRead, worker_), PRES_RETURN_OK);

    /* An index condition alone is evaluated at every call. */
    ASSERT_EQ(PRESPsReaderConditions_createIndex(&rc_, "value", compareValues, nullptr), 1);
    ToySample seven = {7};
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    key.userSample = &seven;
    PRESPsIndexCondition *sevens =
        PRESPsReaderConditions_createIndexCondition(&rc_, "value", &key, -1, -1, -1, worker_);
    ASSERT_NE(sevens, nullptr);
    EXPECT_EQ(PRESPsReaderConditions_hasConditions(&rc_), 1);
    PRESPsReaderQueueIntakeResult result;
    // The intake alone, not commit, so that followStates is the only call that can set the
    // trigger.
    intake(7, &result);
    PRESPsReaderConditions_followStates(&rc_, result.stateMask, result.queryStates, 0, worker_);
    EXPECT_EQ(trigger(PRESPsIndexCondition_getCondition(sevens)), 1);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndexCondition(&rc_, sevens, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReaderConditions_deleteIndex(&rc_, "value"), 1);
    EXPECT_EQ(PRESPsReaderConditions_hasConditions(&rc_), 0);
}

TEST(ReaderConditionsBits, theLowestSetBitIsFoundForEveryPosition)
{
    // No bit is set, so there is no index to return.
    EXPECT_EQ(PRESPsReaderConditions_lowestBitIndex(0u), -1);
    for (int32_t i = 0; i < 32; ++i) {
        const uint32_t bit = 1u << i;
        EXPECT_EQ(PRESPsReaderConditions_lowestBitIndex(bit), i) << i;
        // A higher bit must not win. For i = 31 the two bits are the same and the answer is still
        // 31.
        EXPECT_EQ(PRESPsReaderConditions_lowestBitIndex(bit | 0x80000000u), i) << i;
        // Bit i and everything above it: for i = 4 the value is 0xFFFFFFF0.
        EXPECT_EQ(PRESPsReaderConditions_lowestBitIndex(~(bit - 1u)), i) << i;
    }
}

/* The states an intake hands over reach only the slots its changed-slot
 * word names, whether marked (then fired) or applied at once. */
TEST_F(ReaderConditions, handedStatesReachOnlyTheSlotsNamedAsChanged)
{
    PRESCondition *above = query("value > %0", "5", 2);
    PRESCondition *below = query("value < %0", "5", 2);
    ASSERT_NE(above, nullptr);
    ASSERT_NE(below, nullptr);
    const int32_t a = record(above)->slot->slotIndex;
    const int32_t b = record(below)->slot->slotIndex;
    // Different operators give different filters, so the two do not share a slot. With a shared
    // one, the checks below could not tell them apart.
    ASSERT_NE(a, b);
    const uint32_t notReadNewAlive = 0x2u;
    uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    states[0] = 1u << a;
    states[1 + a] = notReadNewAlive;
    // Filled in but not named in word 0, so it must be passed over even though it would set the
    // second query.
    states[1 + b] = notReadNewAlive;
    PRESPsReaderConditions_applyStates(&rc_, notReadNewAlive, states, 1, worker_);
    EXPECT_EQ(trigger(above), 0) << "marked only";
    EXPECT_EQ(record(above)->pendingMark, 1);
    EXPECT_EQ(record(below)->pendingMark, 0) << "its slot was not named";
    EXPECT_EQ(PRESPsReaderConditions_firePendingConditionTriggers(&rc_, worker_), 1);
    EXPECT_EQ(trigger(above), 1);
    EXPECT_EQ(trigger(below), 0);

    states[0] = 1u << b;
    // The reverse case: the state says that nothing matches, but only b is named, so the first
    // trigger has to stay set.
    states[1 + a] = 0;
    PRESPsReaderConditions_applyStates(&rc_, notReadNewAlive, states, 0, worker_);
    EXPECT_EQ(trigger(below), 1) << "applied at once";
    EXPECT_EQ(trigger(above), 1) << "its slot was not named";

    // Bit 31 lies beyond the two slots of this reader.
    states[0] = (1u << a) | (1u << b) | 0x80000000u; /* a slot not in use is ignored */
    states[1 + b] = 0;
    // Marking is requested, yet both triggers drop at once, because a mark puts off only the
    // setting of a trigger.
    PRESPsReaderConditions_applyStates(&rc_, 0, states, 1, worker_);
    EXPECT_EQ(trigger(above), 0) << "resets are never deferred";
    EXPECT_EQ(trigger(below), 0);
}

} // namespace
