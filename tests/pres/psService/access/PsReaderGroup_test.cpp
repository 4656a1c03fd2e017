/* A reader group (subscriber): its lock, the listing of its readers in
 * table order and in the order of its samples, begin/end access nesting
 * and the data-on-readers status. The stand-in holds the "pres psReader"
 * and "pres psReaderGroup" tables; the group-ordered sample list is built
 * by hand. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "event/generator/Generator.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/access/PsReaderGroup.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

void printNothing(const void *, const char *, int32_t) noexcept {}
template <size_t N>
int compareBytes(const void *a, const void *b) noexcept
{
    return memcmp(a, b, N);
}

constexpr int32_t kNotRead = 2;
constexpr int32_t kAny = 0xFFFF;

struct Listener {
    PRESPsReaderListener parent;
    int calls = 0;
    PRESPsReaderGroup *last = nullptr;
};
void onDataOnReaders(PRESPsReaderListener *l, PRESPsReaderGroup *group, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<Listener *>(l);
    ++self->calls;
    self->last = group;
}

struct ServiceLevel {
    PRESPsServiceListener parent;
    int calls = 0;
};
void onServiceDataOnReaders(PRESPsReaderListener *l, PRESPsReaderGroup *, VRAKWorker *) noexcept
{
    ++reinterpret_cast<ServiceLevel *>(l)->calls;
}

struct PostRecorder {
    ORXEventGenerator parent;
    int posts = 0;
    int32_t matching = -1;
    bool refuse = false;
    std::string name;
};
int32_t recordPost(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                   const ORXEventCookie *, int32_t matching, const ORXEventActivityInfo *info)
{
    auto *self = reinterpret_cast<PostRecorder *>(g);
    if (self->refuse) return 0;
    ++self->posts;
    self->matching = matching;
    self->name = info != nullptr && info->activityResource.resource.format != nullptr
                     ? info->activityResource.resource.format
                     : "";
    return 1;
}

/* A committed sample of one reader in the group's list. */
struct Sample {
    PRESReaderQueueGroupSampleNode node;
    int32_t sampleState = kNotRead;
    int32_t viewState = 1;
    int32_t instanceState = 1;
};

class PsReaderGroupTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        factory_ = VRAKWorkerFactory_new(8);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "group test");
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, PRES_CONDITION_EA_LEVEL, "conditions");
        database_ = VRAKDatabase_new(factory_, databaseEa_, nullptr, worker_);
        ASSERT_NE(database_, nullptr);
        groupEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 2, "reader group", worker_);
        readerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 4, "reader", worker_);
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 1, "tables", worker_);
        ASSERT_TRUE(createTable(&readerTable_, PRES_PS_SERVICE_READER_TABLE, 8, VRAKOrderedDataType_compareDoubleUInt,
                                (int32_t)sizeof(PRESPsServiceReaderRW)));
        ASSERT_TRUE(createTable(&groupTable_, PRES_PS_SERVICE_READER_GROUP_TABLE, 4, VRAKOrderedDataType_compareUInt,
                                (int32_t)sizeof(PRESPsServiceReaderGroupRW)));
        service_.readerCursor = VRAKDatabase_createCursorPerWorker(database_, &readerTable_);
        service_.readerGroupCursor = VRAKDatabase_createCursorPerWorker(database_, &groupTable_);
        ASSERT_NE(service_.readerCursor, nullptr);
        ASSERT_NE(service_.readerGroupCursor, nullptr);
        kind_ = VRAKWorkerFactory_createObjectPerWorker(factory_, "group iterator",
                                                        PRESPsReaderQueueGroupSampleIterator_createForWorker, nullptr,
                                                        PRESPsReaderQueueGroupSampleIterator_destroyForWorker, nullptr);
        ASSERT_NE(kind_, nullptr);
        PRESReaderQueueGroupSampleList_initialize(&list_);
        list_.iteratorKind = kind_;

        group_.state = PRES_PS_ENTITY_STATE_ENABLED;
        group_.guid = {1, 2, 3, 0x9};
        group_.service = &service_;
        ASSERT_EQ(PRESStatusCondition_initialize(&group_.statusCondition, conditionEa_, worker_), PRES_RETURN_OK);
        (void)PRESStatusCondition_set_enabled_statuses(&group_.statusCondition, 0xFFFFFFFFu, 0, worker_);
        PRESPsServiceReaderGroupRW grw;
        memset(&grw, 0, sizeof(grw));
        grw.group = &group_;
        grw.endpointCount = 3;
        ASSERT_TRUE(addRow(service_.readerGroupCursor, &group_.groupRef, &group_.guid.objectId, &grw, groupEa_));
        /* Three readers of the group (added out of key order) and one of
         * another group whose key comes right after them. */
        const uint32_t ids[] = {0x307, 0x107, 0x207};
        for (int i = 0; i < 3; ++i) addReader(&readers_[i], group_.guid.objectId, ids[i]);
        addReader(&stranger_, 0xA, 0x7);
    }
    void TearDown() override
    {
        while (PRESPsReaderQueueGroupSampleIterator *it =
                   PRESReaderQueueGroupSampleList_getWorkerIterator(&list_, worker_)) {
            if (it->flags <= 0) break;
            (void)PRESPsReaderQueueGroupSampleIterator_endAccess(it);
        }
        (void)PRESStatusCondition_finalize(&group_.statusCondition, worker_);
        VRAKDatabase_destroyCursorPerWorker(database_, service_.readerCursor, worker_);
        VRAKDatabase_destroyCursorPerWorker(database_, service_.readerGroupCursor, worker_);
        VRAKWorkerFactory_destroyObjectPerWorker(factory_, kind_, worker_);
        for (VRAKWeakReference *t : {&readerTable_, &groupTable_})
            (void)VRAKDatabase_removeTable(database_, t, worker_);
        int32_t finished = 0;
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
        for (VRAKExclusiveArea *a : {groupEa_, readerEa_, tableEa_}) VRAKDatabase_destroyExclusiveArea(database_, a);
        VRAKDatabase_delete(database_, worker_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, conditionEa_);
        VRAKWorkerFactory_destroyWorkerEx(factory_, worker_, nullptr);
        VRAKWorkerFactory_delete(factory_);
        PresLogTest::TearDown();
    }

    bool createTable(VRAKWeakReference *out, const char *name, int32_t keySize, VRAKOrderedDataTypeCompareFunction cmp,
                     int32_t rwSize)
    {
        VRAKOrderedDataType key{keySize, 4, cmp, printNothing};
        VRAKOrderedDataType rw{rwSize, 8, compareBytes<8>, printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        return VRAKDatabase_createTable(database_, out, name, &key, nullptr, &rw, &hash, tableEa_, nullptr, nullptr,
                                        nullptr, nullptr, &growth, nullptr, worker_) != 0;
    }
    bool addRow(VRAKCursorPerWorker *perWorker, VRAKWeakReference *ref, const void *key, const void *rw,
                VRAKExclusiveArea *area)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) return false;
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, ref, key, nullptr, rw, area);
        VRAKCursor_finish(cursor);
        return ok;
    }
    void addReader(PRESPsReader *reader, uint32_t groupId, uint32_t objectId)
    {
        reader->state = PRES_PS_ENTITY_STATE_ENABLED;
        reader->guid = {1, 2, 3, objectId};
        reader->service = &service_;
        reader->group = &group_;
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.entity = reader;
        VRAKInlineList_init(&rw.topicQueryList);
        VRAKInlineList_init(&rw.topicQueryQueueList);
        const uint32_t key[2] = {groupId, objectId};
        ASSERT_TRUE(addRow(service_.readerCursor, &reader->readerRef, key, &rw, readerEa_));
    }
    /* The readers a listing gives, by last byte of the object id. */
    std::string list(int32_t withState, int32_t *expected = nullptr, PRESReturnCode_t *endReason = nullptr,
                     int32_t sampleMask = kNotRead | 1)
    {
        void *iterator = nullptr;
        if (!PRESPsReaderGroup_beginGetPsReaders(&group_, &iterator, expected, worker_)) return "begin failed";
        std::string out;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        for (int guard = 0; guard < 20; ++guard) {
            PRESPsReader *r = PRESPsReaderGroup_getNextPsReader(&group_, &reason, iterator, withState, sampleMask, kAny,
                                                                kAny, worker_);
            if (r == nullptr) break;
            out += std::to_string(r->guid.objectId >> 8);
        }
        if (endReason != nullptr) *endReason = reason;
        if (!PRESPsReaderGroup_endGetPsReaders(&group_, iterator, worker_)) return "end failed";
        return out;
    }
    void orderedGroup()
    {
        group_.accessScope = 2;
        group_.accessOrdered = 1;
        group_.sampleList = &list_;
    }
    /* Commits samples of the readers given by index, in order. */
    void commit(const std::string &order)
    {
        samples_.resize(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            Sample &s = samples_[i];
            s.node = {};
            s.node.reader = &readers_[order[i] - '1'];
            s.node.sampleState = &s.sampleState;
            s.node.viewState = &s.viewState;
            s.node.instanceState = &s.instanceState;
            PRESReaderQueueVirtualReader_addSampleEntry(&list_, &s.node);
        }
    }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    VRAKExclusiveArea *databaseEa_ = nullptr, *conditionEa_ = nullptr, *groupEa_ = nullptr, *readerEa_ = nullptr,
                      *tableEa_ = nullptr;
    VRAKWeakReference readerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference groupTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKObjectPerWorker *kind_ = nullptr;
    PRESReaderQueueGroupSampleList list_{};
    std::vector<Sample> samples_;
    PRESPsService service_{};
    PRESPsReaderGroup group_{};
    PRESPsReader readers_[3]{};
    PRESPsReader stranger_{};
};

/* The table listing gives the group's readers in key order (not in the
 * order they were created), the expected count is the group's endpoint
 * count, the end is null with OK, and a second listing starts over. */
TEST_F(PsReaderGroupTest, ReadersComeInKeyOrderAndTheListingStartsOverEachTime)
{
    int32_t expected = -1;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(list(0, &expected, &reason), "123");
    EXPECT_EQ(expected, 3);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(list(0), "123");

    /* With state: a reader that is not alive or has no matching sample is
     * passed over (these readers hold no samples at all). */
    readers_[1].state = 2;
    EXPECT_EQ(list(1, nullptr, &reason), "");
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(list(0), "123") << "without state the reader's state plays no part";
}

/* The group's area is held from begin to end: getEA gives the group row's
 * area, and the lock/unlock pair nests in the worker's area bookkeeping. */
TEST_F(PsReaderGroupTest, TheGroupIsLockedFromBeginToEndAndItsAreaIsTheRowsArea)
{
    EXPECT_EQ(PRESPsReaderGroup_getEA(&group_, worker_), groupEa_);
    void *iterator = nullptr;
    ASSERT_EQ(PRESPsReaderGroup_beginGetPsReaders(&group_, &iterator, nullptr, worker_), 1);
    ASSERT_EQ(PRESPsReaderGroup_endGetPsReaders(&group_, iterator, worker_), 1);

    for (int32_t state : {2, 3}) {
        group_.state = state;
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsReaderGroup_getEA(&group_, worker_), nullptr);
        EXPECT_TRUE(logged("pres psReaderGroup"));
    }
    group_.state = 0; /* created, not enabled: still lockable */
    EXPECT_EQ(PRESPsReaderGroup_getEA(&group_, worker_), groupEa_);
    group_.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* With GROUP ordered access inside begin/end access the readers come in
 * the order of the group's samples, one entry per run; the expected count
 * is the number of runs; end rewinds, so a second listing finds the same. */
TEST_F(PsReaderGroupTest, OrderedAccessListsReadersInSampleOrderOncePerRun)
{
    orderedGroup();
    commit("1132211");
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsReaderGroup_beginAccess(&group_, &reason, worker_), 1);
    int32_t expected = -1;
    /* Readers 0, 1, 2 have the object ids 0x307, 0x107, 0x207. */
    EXPECT_EQ(list(0, &expected, &reason), "3213");
    EXPECT_EQ(expected, 4);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(list(0), "3213") << "end rewound the iterator";

    /* Only not-read samples: the read ones drop out of the runs. */
    samples_[2].sampleState = 1;
    EXPECT_EQ(list(0, nullptr, nullptr, kNotRead), "313");
    EXPECT_EQ(list(0), "3213") << "with both sample states the read sample still counts";
    ASSERT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 1);
    EXPECT_EQ(list(0), "123") << "outside the access block the table order holds";
}

/* Begin/end access nest: only the outermost begin attaches the iterator
 * and only the matching end detaches it; end without begin fails with
 * NO_BEGIN_ACCESS_CALL; without ordered access they only succeed. */
TEST_F(PsReaderGroupTest, BeginAndEndAccessNest)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 1) << "no ordered access: nothing to match";
    orderedGroup();
    commit("12");
    EXPECT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_BEGIN_ACCESS_CALL);
    ASSERT_EQ(PRESPsReaderGroup_beginAccess(&group_, &reason, worker_), 1);
    PRESPsReaderQueueGroupSampleIterator *it = PRESReaderQueueGroupSampleList_getWorkerIterator(&list_, worker_);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&list_.iterators), 1);
    ASSERT_EQ(PRESPsReaderGroup_beginAccess(&group_, &reason, worker_), 1);
    EXPECT_EQ(it->flags, 2);
    EXPECT_EQ(VRAKInlineList_getSize(&list_.iterators), 1) << "registered once";
    ASSERT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&list_.iterators), 1) << "the inner end only counts";
    ASSERT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 1);
    EXPECT_EQ(VRAKInlineList_getSize(&list_.iterators), 0);
    EXPECT_EQ(it->current, nullptr);
    EXPECT_EQ(PRESPsReaderGroup_endAccess(&group_, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_BEGIN_ACCESS_CALL);

    group_.state = 2;
    EXPECT_EQ(PRESPsReaderGroup_beginAccess(&group_, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    group_.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* Data on readers goes to one listener, once: the subscriber's when its
 * mask has the bit, else the service's (never for a group of kind 0x3E);
 * nobody taking it leaves the status pending for getStatusChange. The bit
 * leaves the group's status condition every time. */
TEST_F(PsReaderGroupTest, DataOnReadersReachesOneListenerOnce)
{
    Listener subscriber{};
    subscriber.parent.onDataOnReaders = onDataOnReaders;
    ServiceLevel serviceLevel{};
    serviceLevel.parent.readerPart.onDataOnReaders = onServiceDataOnReaders;
    auto setGroupListener = [&](PRESPsReaderListener *l, int32_t mask) {
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_.readerGroupCursor, &c, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &group_.groupRef));
        auto *rw = static_cast<PRESPsServiceReaderGroupRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        ASSERT_NE(rw, nullptr);
        rw->groupListener = l;
        rw->groupListenerMask = mask;
        VRAKCursor_finishReadWriteArea(c);
        VRAKCursor_finish(c);
    };
    auto trigger = [&] {
        PRESStatusCondition_trigger(&group_.statusCondition, PRES_PS_STATUS_DATA_ON_READERS, 1, worker_);
        group_.dataOnReadersPending = 1;
    };
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESPsReaderGroup_callListener(&group_, &reason, 0, worker_), 1) << "an empty mask does nothing";

    /* Nobody listens. */
    trigger();
    EXPECT_EQ(PRESPsReaderGroup_getStatusChange(&group_, worker_), PRES_PS_STATUS_DATA_ON_READERS);
    ASSERT_EQ(PRESPsReaderGroup_callListener(&group_, &reason, PRES_PS_STATUS_DATA_ON_READERS, worker_), 1);
    EXPECT_EQ(group_.dataOnReadersPending, 1);
    EXPECT_EQ(group_.statusCondition.activeStatuses & PRES_PS_STATUS_DATA_ON_READERS, 0u);
    EXPECT_EQ(PRESPsReaderGroup_getStatusChange(&group_, worker_), PRES_PS_STATUS_DATA_ON_READERS);

    /* The subscriber takes it; the service listener is not called. */
    service_.serviceListener = &serviceLevel.parent;
    service_.serviceListenerMask = PRES_PS_STATUS_DATA_ON_READERS;
    setGroupListener(&subscriber.parent, PRES_PS_STATUS_DATA_ON_READERS);
    trigger();
    ASSERT_EQ(PRESPsReaderGroup_callListener(&group_, &reason, PRES_PS_STATUS_DATA_ON_READERS, worker_), 1);
    EXPECT_EQ(subscriber.calls, 1);
    EXPECT_EQ(subscriber.last, &group_);
    EXPECT_EQ(group_.dataOnReadersPending, 0);
    EXPECT_EQ(PRESPsReaderGroup_getStatusChange(&group_, worker_), 0u);

    /* Without the subscriber's bit the service listener takes it, except
     * for a group of kind 0x3E. */
    setGroupListener(&subscriber.parent, 0);
    trigger();
    ASSERT_EQ(PRESPsReaderGroup_callListener(&group_, &reason, PRES_PS_STATUS_DATA_ON_READERS, worker_), 1);
    EXPECT_EQ(serviceLevel.calls, 1);
    EXPECT_EQ(group_.dataOnReadersPending, 0);
    group_.guid.objectId = (group_.guid.objectId & ~0xFFu) | 0x3E;
    trigger();
    ASSERT_EQ(PRESPsReaderGroup_callListener(&group_, &reason, PRES_PS_STATUS_DATA_ON_READERS, worker_), 1);
    EXPECT_EQ(group_.dataOnReadersPending, 1) << "a 0x3E group never reaches the service listener";
    EXPECT_EQ(serviceLevel.calls, 1);
    EXPECT_EQ(subscriber.calls, 1) << "the subscriber was called exactly once in all";
    group_.guid.objectId = 0x9;
}

/* notifyPsReaders posts one event due at once on the facade's generator;
 * a refused posting fails (logged). */
TEST_F(PsReaderGroupTest, NotifyReadersPostsOneImmediateEvent)
{
    PostRecorder generator{};
    generator.parent.postEvent = recordPost;
    service_.facadeEventGenerator = &generator.parent;
    ASSERT_EQ(PRESPsReaderGroup_notifyPsReaders(&group_, worker_), 1);
    EXPECT_EQ(generator.posts, 1);
    EXPECT_EQ(generator.matching, 0) << "every notification is an event of its own";
    EXPECT_EQ(generator.name, "NOTIFY READERS");
    generator.refuse = true;
    EXPECT_EQ(PRESPsReaderGroup_notifyPsReaders(&group_, worker_), 0);
    EXPECT_TRUE(logged("Notify Readers event."));
}

} // namespace
