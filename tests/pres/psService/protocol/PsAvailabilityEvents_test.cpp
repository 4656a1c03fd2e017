/* The availability time-out events on a stopped clock: a reader without
 * key whose queue keeps samples per virtual writer, in a reader row of the
 * service; the events the queue's listener posts are run by hand at chosen
 * times. A sample behind a gap is committed at the exact end of its data
 * wait together with what follows it; a virtual writer waiting for its
 * endpoint groups is released at the end of its wait; events re-arm at
 * the next entry and drop themselves when their list is empty or their
 * reader is gone. */
#include <gtest/gtest.h>

#include <algorithm>

#include "pres/psService/PsReaderRig.h"
#include "pres/psService/protocol/PsAvailabilityEvents.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/RecordingGenerator.h"
#include "pres/readerQueue/UnkeyedQueueReadFixture.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/ZephcStandIn.h"

namespace {

constexpr uint32_t AVT_READER = 0x304; /* kind 4: without key */

struct AvtCookie {
    uint8_t bytes[40];
};

class PsAvailabilityEvents : public urqtest::UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        factory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader");
        ASSERT_NE(area_, nullptr);
        listener = PRESPsService_getReaderQueueListener();
        listenerData = &context_;
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        PRESPsReader_initializeStatuses(&rw);
        rw.maxSamplesPerRead = 8;
        rw.readerListener = &listeners_.reader;
        rw.readerListenerMask = PRES_PS_STATUS_DATA_AVAILABLE;
        ORXNtpTime_setInfinite(&rw.settings.deadline);
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, AVT_READER, rw));
        PRESPsService &s = rig_.service;
        s.internalClock = &clock.parent;
        s.timestampClock = &clock.parent;
        s.facadeEventGenerator = &generator_.parent;
        PRESPsService_fillListeners(&s);
        s.core.enabled = 1;
        context_ = {0, &s, &rig_.reader.readerRef, PRES_READER_QUEUE_LISTENER_KIND_QUEUE, &rig_.reader.readerRef};
    }
    void TearDown() override
    {
        rig_.withRW([](PRESPsServiceReaderRW *rw) { rw->readerQueue = nullptr; });
        rig_.finish();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        VRAKWorkerFactory_delete(factory_);
        UnkeyedQueueRead::TearDown();
    }

    /* The reader's queue in virtual-writer mode with these waits. */
    void makeQueue(ORXNtpTime dataWait, ORXNtpTime endpointWait = {0, 0}, PRESEndpointGroup *group = nullptr)
    {
        PRESPsReaderQueueProperty p = urqtest::makeProperty();
        p.base.virtualWriterMode = 2;
        p.childProperty.historyKind = 1;
        p.virtualWriterListProperty.dataAvailabilityTimeout = dataWait;
        p.virtualWriterListProperty.endpointAvailabilityTimeout = endpointWait;
        if (group != nullptr) p.virtualWriterListProperty.requiredMatchedEndpointGroups = {1, 1, group};
        p.virtualWriterListProperty.clock = &clock.parent;
        create(p);
        second = addWriter(0x202);
        rig_.withRW([&](PRESPsServiceReaderRW *rw) { rw->readerQueue = q; });
    }

    /* rwq delivers virtual sample 1; second has received 1 and announced
     * 3, so what follows 2 waits for it. */
    PRESReaderQueueVirtualWriter *holdGap()
    {
        offerVirtual(rwq, 1, kVirtual, 1, 11);
        PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &kVirtual);
        if (vw == nullptr) return nullptr;
        PRESReaderQueueVirtualSampleParams params;
        memset(&params, 0, sizeof(params));
        params.physicalGuid = second->writerGuid;
        params.remoteWriterQueue = second;
        params.remoteReliabilityKind = 1;
        params.firstRelevantSn = &second->firstUncommittedSn;
        int32_t reason = 0, existed = 0;
        PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, &existed, &params);
        if (pw == nullptr) return nullptr;
        pw->receivedVirtualSn = {0, 1};
        pw->announcedVirtualSn = {0, 3};
        return vw;
    }

    /* Runs posting i at now; *next its new time. */
    int32_t fire(size_t i, ORXNtpTime now, ORXNtpTime *next = nullptr)
    {
        ORXNtpTime newTime = {0, 0}, snooze = {0, 0};
        const auto &p = generator_.posts.at(i);
        const int32_t r = p.listener->onEvent(p.listener, &newTime, &snooze, &now, &p.time, &snooze, &p.raw, worker_);
        if (next != nullptr) *next = newTime;
        return r;
    }

    long dataAvailableCalls() const
    {
        const std::vector<std::string> called = listeners_.slots();
        return std::count(called.begin(), called.end(), "onDataAvailable");
    }

    const MIGRtpsGuid kVirtual = urqtest::writerGuid(0x3C2);
    PRESPsReaderQueueRemoteWriterQueue *second = nullptr;
    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *area_ = nullptr;
    psreadertest::ReaderRig rig_;
    zephc_standin::Listeners listeners_;
    PRESReaderQueueListenerContext context_{};
    psrig::RecordingGenerator<AvtCookie> generator_;
};

/* 3 and 4 wait behind the gap at 2 (3 entered at 100 s, 4 at 101 s, data
 * wait 2 s). One fraction early nothing moves and the event re-arms at
 * 102 s; at exactly 102 s the gap is given up: 3 and then 4 are committed,
 * the reader is told once, and the event drops itself. */
TEST_F(PsAvailabilityEvents, aSampleBehindAGapIsCommittedAtTheExactEndOfItsWait)
{
    makeQueue({2, 0});
    PRESReaderQueueVirtualWriter *vw = holdGap();
    ASSERT_NE(vw, nullptr);
    offerVirtual(rwq, 3, kVirtual, 3, 13);
    clock.now = {101, 0};
    offerVirtual(rwq, 4, kVirtual, 4, 14);
    ASSERT_EQ(generator_.posts.size(), 1u) << "one event for the list, posted by its first entry";
    const auto &post = generator_.posts[0];
    EXPECT_EQ(post.listener, &rig_.service.availabilityTimeoutListeners[PRES_PS_AVAILABILITY_LIST_DATA]);
    EXPECT_EQ(post.time.sec, 102);
    EXPECT_EQ(memcmp(post.raw.u.bytes, &rig_.reader.readerRef, 16), 0);
    int32_t list = -1;
    memcpy(&list, post.raw.u.bytes + PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET, sizeof(list));
    EXPECT_EQ(list, PRES_PS_AVAILABILITY_LIST_DATA);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));

    ORXNtpTime next;
    ASSERT_EQ(fire(0, {101, 0xFFFFFFFFu}, &next), 1) << logtest::allLogged();
    EXPECT_EQ(next.sec, 102);
    EXPECT_EQ(next.frac, 0u);
    EXPECT_EQ(dataAvailableCalls(), 0);

    EXPECT_EQ(fire(0, {102, 0}), 0) << logtest::allLogged();
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 4u);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(q->virtualWriterList),
              nullptr);
    EXPECT_EQ(dataAvailableCalls(), 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{13, 14}));
}

/* Two samples behind two gaps: the first expiry commits the first and
 * re-arms for the second, whose own time is still ahead. */
TEST_F(PsAvailabilityEvents, theEventReArmsForTheNextSampleStillWaiting)
{
    makeQueue({2, 0});
    PRESReaderQueueVirtualWriter *vw = holdGap();
    ASSERT_NE(vw, nullptr);
    offerVirtual(rwq, 3, kVirtual, 3, 13);
    clock.now = {103, 0};
    offerVirtual(rwq, 5, kVirtual, 5, 15);
    ORXNtpTime next;
    ASSERT_EQ(fire(0, {102, 0}, &next), 1) << logtest::allLogged();
    EXPECT_EQ(next.sec, 105);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 3u);
    EXPECT_EQ(fire(0, {105, 0}), 0);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 13, 15}));
}

/* A virtual writer whose group never reaches its quorum holds its samples
 * until its endpoint wait ends; the event then sets both expiry flags and
 * commits them. */
TEST_F(PsAvailabilityEvents, anEndpointWaitEndsAndCommitsWhatItHeld)
{
    char alpha[] = "alpha";
    PRESEndpointGroup group = {alpha, 2};
    makeQueue({0, 0}, {3, 0}, &group);
    offerVirtual(rwq, 1, kVirtual, 1, 11);
    PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &kVirtual);
    ASSERT_NE(vw, nullptr);
    ASSERT_FALSE(generator_.posts.empty());
    const auto &post = generator_.posts[0];
    EXPECT_EQ(post.listener, &rig_.service.availabilityTimeoutListeners[PRES_PS_AVAILABILITY_LIST_ENDPOINT]);
    EXPECT_EQ(post.time.sec, 103);
    ORXNtpTime next;
    EXPECT_EQ(fire(0, {102, 0}, &next), 1);
    EXPECT_EQ(next.sec, 103);
    EXPECT_EQ(vw->endpointAvailabilityExpired, 0);
    /* One writer per firing: the remote writers' own virtual writers
     * entered the list at 100 s too, so each firing at 103 s re-arms at
     * once for the next until the list is empty. */
    int firings = 0;
    int32_t rearmed = 1;
    while (rearmed == 1 && firings < 5) {
        rearmed = fire(0, {103, 0}, &next);
        ++firings;
        if (rearmed == 1) {
            EXPECT_EQ(next.sec, 103);
        }
    }
    EXPECT_EQ(rearmed, 0) << logtest::allLogged();
    EXPECT_EQ(vw->endpointAvailabilityExpired, 1);
    EXPECT_EQ(vw->availabilityExpired, 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));
}

/* An event whose reader is no longer enabled, or whose cookie names no
 * writer list, drops itself and changes nothing. */
TEST_F(PsAvailabilityEvents, eventsOfAGoneReaderOrABadCookieDropThemselves)
{
    makeQueue({2, 0});
    ASSERT_NE(holdGap(), nullptr);
    offerVirtual(rwq, 3, kVirtual, 3, 13);
    ASSERT_EQ(generator_.posts.size(), 1u);
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(fire(0, {110, 0}), 0);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_NE(PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(q->virtualWriterList),
              nullptr);

    ORXEventCookie bad = generator_.posts[0].raw;
    const int32_t list = 7;
    memcpy(bad.u.bytes + PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET, &list, sizeof(list));
    ORXNtpTime now = {110, 0}, newTime = {0, 0}, snooze = {0, 0};
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_onVirtualWriterAvailabilityTimeoutListener(
                  &rig_.service.availabilityTimeoutListeners[0], &newTime, &snooze, &now, &now, &snooze, &bad, worker_),
              0);
    EXPECT_TRUE(logtest::logged("timeout list"));
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11}));
}

} // namespace
