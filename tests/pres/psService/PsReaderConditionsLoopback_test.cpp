/* Read, query and index conditions of a reader of the service: a
 * participant with its service on UDPv4 on loopback has a writer and a
 * reader of one topic, each announced to the service as the other's remote
 * endpoint, so that samples reach the reader through its protocol reader
 * and queue. The conditions are made on the enabled reader; arrivals mark
 * them and fire them once the listeners ran, reads and takes update them,
 * and the reader's destruction waits until they are gone. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <vector>
#include <string.h>

#include "PsKeyedReaderPeer.h"
#include "PsServiceLoopbackFixture.h"
#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderConditions.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/readCondition/ReaderConditions.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

/* A filter class of the test: passes the samples whose first byte is the
 * number its first parameter names. */
const char *const FIRST_BYTE_FILTER = "FirstByteFilter";

void *firstByteCompile(int32_t, void *, const char *, const char **parameters, int32_t count, const void *, void *,
                       void *, int32_t *error)
{
    if (count < 1 || parameters == nullptr || parameters[0] == nullptr) {
        *error = 1;
        return nullptr;
    }
    auto *value = static_cast<unsigned char *>(malloc(1));
    *value = static_cast<unsigned char>(strtoul(parameters[0], nullptr, 0));
    *error = 0;
    return value;
}

int32_t firstByteEvaluate(int32_t, void *, void *compiled, const void *sample, const void *)
{
    return static_cast<const psreaderpeer::ReaderSample *>(sample)->bytes[0] == *static_cast<unsigned char *>(compiled)
               ? 1
               : 0;
}

void firstByteFinalize(int32_t, void *, void *compiled) { free(compiled); }

char **parametersOf(const char *first)
{
    char **parameters = nullptr;
    if (!ORXOsapiHeap_allocateArray(&parameters, 1, char *)) return nullptr;
    parameters[0] = nullptr;
    if (ORXOsapiHeap_allocateString(&parameters[0], strlen(first))) strcpy(parameters[0], first);
    return parameters;
}

int32_t compareEverySampleEqual(const PRESReaderQueueIndexSampleView *, const PRESReaderQueueIndexSampleView *, void *)
{
    return 0;
}

int32_t triggerOf(const PRESCondition *c) { return __atomic_load_n(&c->triggerValue, __ATOMIC_SEQ_CST); }

class PsReaderConditionsLoopback : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("ReaderConditions", psreaderpeer::takeAsSixBytes));
        pub_ = enabledGroup(0x08);
        sub_ = enabledGroup(0x09);
        ASSERT_NE(pub_, nullptr);
        ASSERT_NE(sub_, nullptr);
        writer_ = defaultWriterIn(pub_);
        reader_ = defaultReaderIn(sub_);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        listener_.onDataAvailable = [](PRESPsReaderListener *, PRESPsReader *, VRAKWorker *) {
            dataAvailableCalls.fetch_add(1);
        };
        dataAvailableCalls.store(0);
        ASSERT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, reader_, &listener_, 0,
                                                         PRES_PS_STATUS_DATA_AVAILABLE, worker_),
                  1);
        waitsetEa_ = VRAKDatabase_createExclusiveAreaEx(database_, PRES_WAITSET_EA_LEVEL, "waitset", worker_);
        ASSERT_NE(waitsetEa_, nullptr);
        waitset_ = PRESWaitSet_new(waitsetEa_, worker_);
        ASSERT_NE(waitset_, nullptr);
    }

    void TearDown() override
    {
        if (waitset_ != nullptr) {
            EXPECT_EQ(PRESWaitSet_delete(waitset_, worker_), 1);
        }
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (reader_ != nullptr) {
            EXPECT_EQ(PRESPsReader_destroyAllConditions(reader_, &reason, worker_), 1);
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &reader_->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader_, worker_);
        }
        if (writer_ != nullptr) {
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &writer_->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_);
        }
        if (waitsetEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, waitsetEa_);
        PsServiceLoopbackTest::TearDown();
    }

    /* Writes one sample whose first byte is first. */
    bool write(unsigned char first)
    {
        unsigned char sample[6] = {first, 'c', 'o', 'n', 'd', 0x22};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, sample, nullptr, worker_) == 1;
    }

    /* true once count samples were announced as data available and the
     * arrival that announced the last one is over (its conditions fired:
     * both run inside the reader's row, which the lock waits for). */
    bool arrived(int count)
    {
        if (!testsupport::pollUntil([&] { return dataAvailableCalls.load() >= count; })) return false;
        VRAKCursor *cursor = nullptr;
        const bool locked = PRESPsReader_lockReader(reader_, &cursor, worker_) != nullptr;
        (void)PRESPsReader_unlockReader(cursor);
        return locked;
    }

    /* Reads (take 0) or takes everything; the count. */
    int32_t readAll(int32_t take)
    {
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok =
            take ? PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 64, -1, -1, -1, worker_)
                 : PRESPsReader_read(reader_, &reason, &data, &dataCount, &infos, &infoCount, 64, -1, -1, -1, worker_);
        if (!ok) return -1;
        PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
        return infoCount;
    }

    /* Registers the test's filter class FIRST_BYTE_FILTER. */
    void registerFirstByteFilter()
    {
        PRESContentFilterType filter;
        memset(&filter, 0, sizeof(filter));
        filter.compile = firstByteCompile;
        filter.evaluate = firstByteEvaluate;
        filter.finalize = firstByteFinalize;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(
            PRESParticipant_registerContentFilterType(participant_, &reason, FIRST_BYTE_FILTER, &filter, 1, worker_), 1)
            << logtest::allLogged();
    }

    /* Takes through condition; the first bytes of the samples. */
    std::vector<unsigned char> takeThrough(PRESCondition *condition)
    {
        void **data = nullptr, **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        std::vector<unsigned char> firstBytes;
        EXPECT_EQ(PRESPsReader_readOrTakeWCondition(reader_, 1, &reason, &data, &dataCount, &infos, &infoCount, 16,
                                                    condition, worker_),
                  1);
        for (int32_t i = 0; i < infoCount; ++i)
            firstBytes.push_back(static_cast<const psreaderpeer::ReaderSample *>(data[i])->bytes[0]);
        PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
        return firstBytes;
    }

    /* The wait set's wait: OK when a condition woke it. */
    PRESReturnCode_t waitFor(const ORXNtpTime &limit)
    {
        const PRESReturnCode_t waited = PRESWaitSet_wait(waitset_, &limit, worker_);
        if (waited == PRES_RETURN_OK) PRESWaitSet_end_wait(waitset_, worker_);
        return waited;
    }

    static inline std::atomic<int> dataAvailableCalls{0};
    PRESPsReaderListener listener_{};
    void *pub_ = nullptr;
    void *sub_ = nullptr;
    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    VRAKExclusiveArea *waitsetEa_ = nullptr;
    PRESWaitSet *waitset_ = nullptr;
};

/* Which conditions trigger for a sample that arrived (NOT_READ, NEW,
 * ALIVE), once it was read (READ, NOT_NEW, ALIVE), and once it was taken
 * (nothing left). Instance masks 3 and 5 do not restrict. */
TEST_F(PsReaderConditionsLoopback, theStateBitsDecideWhichConditionsTriggerOnArrivalReadAndTake)
{
    struct Row {
        const char *name;
        int32_t sample, view, instance;
        int32_t afterArrival, afterRead;
    };
    const Row rows[] = {
        {"any state", -1, -1, -1, 1, 1},
        {"NOT_READ", 2, -1, -1, 1, 0},
        {"READ", 1, -1, -1, 0, 1},
        {"READ or NOT_READ", 3, -1, -1, 1, 1},
        {"NEW", -1, 1, -1, 1, 0},
        {"NOT_NEW", -1, 2, -1, 0, 1},
        {"ALIVE", -1, -1, 1, 1, 1},
        {"NOT_ALIVE_DISPOSED", -1, -1, 2, 0, 0},
        {"NOT_ALIVE_NO_WRITERS", -1, -1, 4, 0, 0},
        {"both not alive", -1, -1, 6, 0, 0},
        {"instance mask 3", -1, -1, 3, 1, 1},
        {"instance mask 5", -1, -1, 5, 1, 1},
        {"NOT_READ NEW ALIVE", 2, 1, 1, 1, 0},
        {"READ NOT_NEW ALIVE", 1, 2, 1, 0, 1},
        {"NOT_READ NOT_NEW", 2, 2, -1, 0, 0},
    };
    std::vector<PRESCondition *> conditions;
    for (const Row &row : rows) {
        PRESCondition *c = PRESPsReader_createReadCondition(reader_, row.sample, row.view, row.instance, -1, worker_);
        ASSERT_NE(c, nullptr) << row.name << logtest::allLogged();
        EXPECT_EQ(triggerOf(c), 0) << row.name;
        conditions.push_back(c);
    }
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(0x11));
    ASSERT_TRUE(arrived(1)) << logtest::allLogged();
    for (size_t i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(triggerOf(conditions[i]), rows[i].afterArrival) << "after arrival: " << rows[i].name;
    ASSERT_EQ(readAll(0), 1);
    for (size_t i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(triggerOf(conditions[i]), rows[i].afterRead) << "after read: " << rows[i].name;
    ASSERT_EQ(readAll(1), 1);
    for (size_t i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(triggerOf(conditions[i]), 0) << "after take: " << rows[i].name;
    for (PRESCondition *c : conditions)
        EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, c, worker_), PRES_RETURN_OK);
}

/* A condition attached to a wait set wakes the waiting application when a
 * sample arrives, and the wait times out again once it was taken through
 * the condition. A condition made after the sample arrived is set at once. */
TEST_F(PsReaderConditionsLoopback, anArrivalWakesTheWaitSetAndATakeThroughTheConditionResetsIt)
{
    PRESCondition *notRead = PRESPsReader_createReadCondition(reader_, 2, -1, -1, -1, worker_);
    ASSERT_NE(notRead, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESWaitSet_attach_condition(waitset_, notRead, worker_, nullptr), PRES_RETURN_OK);
    const ORXNtpTime shortWait = {0, 0x20000000u};
    EXPECT_EQ(waitFor(shortWait), PRES_RETURN_TIMEOUT);
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(0x11));
    const ORXNtpTime longWait = {20, 0};
    ASSERT_EQ(waitFor(longWait), PRES_RETURN_OK) << logtest::allLogged();
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(triggerOf(notRead), 1);

    PRESCondition *late = PRESPsReader_createReadCondition(reader_, 2, 1, 1, -1, worker_);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(triggerOf(late), 1) << "a condition made on unread data is set at once";

    void **data = nullptr, **infos = nullptr;
    int32_t dataCount = 0, infoCount = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsReader_readOrTakeWCondition(reader_, 1, &reason, &data, &dataCount, &infos, &infoCount, 16, notRead,
                                                worker_),
              1)
        << logtest::allLogged();
    ASSERT_EQ(infoCount, 1);
    EXPECT_EQ(static_cast<const psreaderpeer::ReaderSample *>(data[0])->bytes[0], 0x11);
    PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
    EXPECT_EQ(triggerOf(notRead), 0);
    EXPECT_EQ(triggerOf(late), 0);
    EXPECT_EQ(waitFor(shortWait), PRES_RETURN_TIMEOUT);

    /* Deleted while attached: it leaves the wait set, which then waits on
     * nothing of the reader. */
    EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, notRead, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, late, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_start_conditions_iterator(waitset_, 0, worker_), 0);
    PRESWaitSet_end_conditions_iterator(waitset_, worker_);
    ASSERT_TRUE(write(0x12));
    ASSERT_TRUE(arrived(2));
    EXPECT_EQ(waitFor(shortWait), PRES_RETURN_TIMEOUT);
}

/* Query conditions with the test's filter class: only the samples that
 * pass the filter trigger them and are taken through them; equal filters
 * share one slot. */
TEST_F(PsReaderConditionsLoopback, aQueryConditionTriggersOnlyForSamplesItsFilterPasses)
{
    ASSERT_NO_FATAL_FAILURE(registerFirstByteFilter());
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESCondition *sevens = PRESPsReader_createQueryCondition(reader_, 2, -1, -1, -1, "first", parametersOf("7"), 1,
                                                              FIRST_BYTE_FILTER, worker_);
    PRESCondition *sevensAgain = PRESPsReader_createQueryCondition(reader_, 2, -1, -1, -1, "first", parametersOf("7"),
                                                                   1, FIRST_BYTE_FILTER, worker_);
    PRESCondition *eights = PRESPsReader_createQueryCondition(reader_, 2, -1, -1, -1, "first", parametersOf("8"), 1,
                                                              FIRST_BYTE_FILTER, worker_);
    ASSERT_NE(sevens, nullptr) << logtest::allLogged();
    ASSERT_NE(sevensAgain, nullptr);
    ASSERT_NE(eights, nullptr);
    EXPECT_EQ(PRESPsReadCondition_fromCondition(sevens)->slot, PRESPsReadCondition_fromCondition(sevensAgain)->slot);
    EXPECT_NE(PRESPsReadCondition_fromCondition(sevens)->slot, PRESPsReadCondition_fromCondition(eights)->slot);

    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(8));
    ASSERT_TRUE(arrived(1)) << logtest::allLogged();
    EXPECT_EQ(triggerOf(eights), 1);
    EXPECT_EQ(triggerOf(sevens), 0);
    EXPECT_EQ(triggerOf(sevensAgain), 0);

    /* Taking through a query condition takes only what its filter passes. */
    void **data = nullptr, **infos = nullptr;
    int32_t dataCount = 0, infoCount = 0;
    ASSERT_EQ(PRESPsReader_readOrTakeWCondition(reader_, 1, &reason, &data, &dataCount, &infos, &infoCount, 16, sevens,
                                                worker_),
              1);
    EXPECT_EQ(infoCount, 0);
    PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
    EXPECT_EQ(triggerOf(eights), 1) << "its sample is still unread";
    ASSERT_EQ(PRESPsReader_readOrTakeWCondition(reader_, 1, &reason, &data, &dataCount, &infos, &infoCount, 16, eights,
                                                worker_),
              1);
    ASSERT_EQ(infoCount, 1);
    EXPECT_EQ(static_cast<const psreaderpeer::ReaderSample *>(data[0])->bytes[0], 8);
    PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
    EXPECT_EQ(triggerOf(eights), 0);

    ASSERT_TRUE(write(7));
    ASSERT_TRUE(arrived(2)) << logtest::allLogged();
    EXPECT_EQ(triggerOf(sevens), 1);
    EXPECT_EQ(triggerOf(sevensAgain), 1);
    EXPECT_EQ(triggerOf(eights), 0);
    EXPECT_EQ(readAll(1), 1);
    EXPECT_EQ(triggerOf(sevens), 0);
    EXPECT_EQ(triggerOf(sevensAgain), 0);

    for (PRESCondition *c : {sevens, sevensAgain, eights})
        EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, c, worker_), PRES_RETURN_OK);
}

/* The default reader keeps the last sample only: a sample that replaces
 * one of another filter's moves the trigger from that filter's condition
 * to its own, and a take through a condition finds only what its filter
 * passes. */
TEST_F(PsReaderConditionsLoopback, aReplacedSampleMovesTheTriggerToTheFilterOfItsReplacement)
{
    ASSERT_NO_FATAL_FAILURE(registerFirstByteFilter());
    PRESCondition *sevens = PRESPsReader_createQueryCondition(reader_, -1, -1, -1, -1, "first", parametersOf("7"), 1,
                                                              FIRST_BYTE_FILTER, worker_);
    PRESCondition *eights = PRESPsReader_createQueryCondition(reader_, -1, -1, -1, -1, "first", parametersOf("8"), 1,
                                                              FIRST_BYTE_FILTER, worker_);
    ASSERT_NE(sevens, nullptr) << logtest::allLogged();
    ASSERT_NE(eights, nullptr);
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(7));
    ASSERT_TRUE(arrived(1)) << logtest::allLogged();
    EXPECT_EQ(triggerOf(sevens), 1);
    EXPECT_EQ(triggerOf(eights), 0);
    ASSERT_TRUE(write(8));
    ASSERT_TRUE(arrived(2)) << logtest::allLogged();
    EXPECT_EQ(triggerOf(sevens), 0) << "its sample was replaced";
    EXPECT_EQ(triggerOf(eights), 1);
    ASSERT_TRUE(write(7));
    ASSERT_TRUE(arrived(3)) << logtest::allLogged();
    EXPECT_EQ(triggerOf(sevens), 1);
    EXPECT_EQ(triggerOf(eights), 0) << "its sample was replaced";

    EXPECT_TRUE(takeThrough(eights).empty());
    EXPECT_EQ(triggerOf(sevens), 1);
    EXPECT_EQ(takeThrough(sevens), (std::vector<unsigned char>{7}));
    EXPECT_EQ(triggerOf(sevens), 0);
    EXPECT_EQ(triggerOf(eights), 0);
    for (PRESCondition *c : {sevens, eights})
        EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, c, worker_), PRES_RETURN_OK);
}

/* An index condition follows the samples of its index. */
TEST_F(PsReaderConditionsLoopback, anIndexConditionTriggersOnArrivalAndResetsOnTake)
{
    ASSERT_EQ(PRESPsReader_createIndex(reader_, "every", compareEverySampleEqual, nullptr, worker_), 1)
        << logtest::allLogged();
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    PRESPsIndexCondition *index = PRESPsReader_createIndexCondition(reader_, "every", &key, -1, -1, -1, worker_);
    ASSERT_NE(index, nullptr) << logtest::allLogged();
    PRESCondition *trigger = PRESPsIndexCondition_getCondition(index);
    ASSERT_NE(trigger, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(waitset_, trigger, worker_, nullptr), PRES_RETURN_OK);
    EXPECT_EQ(triggerOf(trigger), 0);
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(0x11));
    const ORXNtpTime longWait = {20, 0};
    ASSERT_EQ(waitFor(longWait), PRES_RETURN_OK) << logtest::allLogged();
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(triggerOf(trigger), 1);
    EXPECT_EQ(readAll(1), 1);
    EXPECT_EQ(triggerOf(trigger), 0);
    EXPECT_EQ(PRESPsReader_deleteIndexCondition(reader_, index, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESWaitSet_start_conditions_iterator(waitset_, 0, worker_), 0) << "deleting detached it";
    PRESWaitSet_end_conditions_iterator(waitset_, worker_);
}

/* The reader keeps its conditions until they are deleted: its destruction
 * is refused while any remain and succeeds once they are gone (the
 * sanitizer builds check that nothing is left behind). */
TEST_F(PsReaderConditionsLoopback, destructionWaitsUntilTheConditionsAreDeleted)
{
    PRESCondition *read = PRESPsReader_createReadCondition(reader_, -1, -1, -1, -1, worker_);
    PRESCondition *query = PRESPsReader_createQueryCondition(reader_, -1, -1, -1, -1, "x", nullptr, 0,
                                                             PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME, worker_);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(PRESWaitSet_attach_condition(waitset_, query, worker_, nullptr), PRES_RETURN_OK);
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    ASSERT_TRUE(write(0x11));
    ASSERT_TRUE(arrived(1));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader_, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, read, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReader_deleteReadCondition(reader_, query, worker_), PRES_RETURN_OK);
    (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &reader_->guid, worker_);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader_, worker_), 1)
        << logtest::allLogged();
    reader_ = nullptr;
}

/* The service's maxima of read and query conditions count the conditions
 * of all its readers: with room for one of each, a second reader is refused
 * while the first holds them, and gets them once the first deletes its
 * own. */
TEST_F(PsReaderConditionsLoopback, theServicesMaximaCountTheConditionsOfAllItsReaders)
{
    /* The maxima as the service was made with them, before its readers. */
    service_->core.property.readCondition.maximal = 1;
    service_->core.property.queryCondition.maximal = 1;
    PRESPsReader *first = defaultReaderIn(sub_);
    PRESPsReader *second = defaultReaderIn(sub_);
    ASSERT_NE(first, nullptr) << logtest::allLogged();
    ASSERT_NE(second, nullptr) << logtest::allLogged();
    auto readCondition = [this](PRESPsReader *reader) {
        return PRESPsReader_createReadCondition(reader, -1, -1, -1, -1, worker_);
    };
    auto queryCondition = [this](PRESPsReader *reader) {
        return PRESPsReader_createQueryCondition(reader, -1, -1, -1, -1, "x", nullptr, 0,
                                                 PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME, worker_);
    };
    PRESCondition *read = readCondition(second);
    PRESCondition *query = queryCondition(second);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(readCondition(first), nullptr);
    EXPECT_EQ(queryCondition(first), nullptr);
    EXPECT_EQ(readCondition(second), nullptr);
    EXPECT_EQ(PRESPsReader_deleteReadCondition(second, read, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReader_deleteReadCondition(second, query, worker_), PRES_RETURN_OK);
    PRESCondition *moved = readCondition(first);
    EXPECT_NE(moved, nullptr) << "the second reader's deletion made room";
    EXPECT_NE(queryCondition(first), nullptr);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsReader_destroyAllConditions(first, &reason, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, first, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, second, worker_), 1)
        << logtest::allLogged();
}

} // namespace
