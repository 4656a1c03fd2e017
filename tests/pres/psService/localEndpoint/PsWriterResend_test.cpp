/* Announcement resends of a writer (PsServiceRig.h), posted on a
 * generator that records the postings. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "event/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"
#include "pres/psService/records/PsServiceLocatorList.h"
#include "pres/psService/localEndpoint/PsWriterResendSend.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "writer_history/session/SessionManager.h"
#include "pres/psService/RecordingGenerator.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using RecordingGenerator = psrig::RecordingGenerator<PRESPsServiceWriterResendCookie>;

ORXNetioLocator locator(int32_t kind, uint8_t lastByte, uint32_t port)
{
    ORXNetioLocator l;
    memset(&l, 0, sizeof(l));
    l.kind = kind;
    l.address[15] = lastByte;
    l.port = port;
    return l;
}

class PsWriterResendTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        rig_.service.eventGenerator = &generator_.parent;
        VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = growth;
        property.multiThreadedAccess = 1;
        pool_ = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr,
                                                 nullptr, nullptr, &property, "locators", 0);
        ASSERT_NE(pool_, nullptr);
        rig_.service.core.locatorPool = pool_;
        for (VRAKInlineList &l : rig_.service.core.resendLocatorLists) VRAKInlineList_init(&l);
    }
    void TearDown() override
    {
        for (VRAKInlineList &l : rig_.service.core.resendLocatorLists) ORXNetioLocatorInlineList_finalizeEA(&l, pool_);
        if (pool_ != nullptr) VRAKFastBufferPool_delete(pool_);
        rig_.finish();
        PresLogTest::TearDown();
    }
    int32_t resend(ORXNtpTime minDelay, ORXNtpTime maxDelay, int32_t count,
                   const PRESPsWriterResendLocators *mc = nullptr, const PRESPsWriterResendLocators *uc = nullptr,
                   int32_t delayFirst = 1)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t r =
            PRESPsWriter_resend(&rig_.writer, &reason, &minDelay, &maxDelay, count, mc, uc, delayFirst, rig_.worker);
        EXPECT_EQ(reason, r ? PRES_RETURN_OK : PRES_RETURN_ERROR);
        return r;
    }
    int32_t count() { return PRESPsWriter_getParticipantAnnouncementResendCount(&rig_.writer, rig_.worker); }
    int32_t listSize(int32_t which) { return VRAKInlineList_getSize(&rig_.service.core.resendLocatorLists[which]); }
    ORXEventListener *resendListener() { return &rig_.service.core.eventListeners[4].parent; }

    psrig::Rig rig_;
    RecordingGenerator generator_{};
    VRAKFastBufferPool *pool_ = nullptr;
};

TEST_F(PsWriterResendTest, AZeroMaximumDelayOrAZeroCountDoesNothing)
{
    EXPECT_EQ(resend({0, 0}, {0, 0}, 3), 1);
    EXPECT_EQ(resend({0, 0}, {1, 0}, 0), 1);
    EXPECT_TRUE(generator_.posts.empty());
    EXPECT_EQ(count(), 0);
}

/* Without locators: the first request posts the general event at now +
 * a delay in the window, with that delay as snooze; a request whose window
 * contains the pending one only raises the count; a narrower one posts the
 * event again (a re-timing: the same writer and kind lead the cookie). */
TEST_F(PsWriterResendTest, RequestsWithoutLocatorsRaiseTheCountAndReArmOnlyForANarrowerWindow)
{
    ASSERT_EQ(resend({1, 0}, {2, 0}, 3), 1);
    ASSERT_EQ(generator_.posts.size(), 1u);
    const auto &p = generator_.posts[0];
    EXPECT_EQ(p.listener, resendListener());
    EXPECT_EQ(p.name, "DP ANNOUNCE");
    EXPECT_EQ(p.entityWord, rig_.writer.guid.objectId);
    EXPECT_EQ(p.cookie.kind, PRES_PS_WRITER_RESEND_GENERAL);
    EXPECT_EQ(p.cookie.firstLocator, nullptr);
    EXPECT_EQ(p.cookie.writerRef.slot, rig_.writer.writerRef.slot);
    EXPECT_EQ(p.matching, (int32_t)offsetof(PRESPsServiceWriterResendCookie, resendCount));
    const ORXNtpTime one = {1, 0};
    EXPECT_GE(ORXNtpTime_compare(&p.snooze, &one), 0);
    ORXNtpTime lastWrite{}, low{}, high{};
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        lastWrite = rw->lastWriteTime;
        low = rw->resendMinDelay;
        high = rw->resendMaxDelay;
    });
    EXPECT_EQ(low.sec, 1);
    EXPECT_EQ(high.sec, 2);
    ORXNtpTime expected;
    ORXNtpTime_add(&expected, &lastWrite, &p.snooze);
    EXPECT_EQ(ORXNtpTime_compare(&p.time, &expected), 0) << "now plus the random delay";
    EXPECT_EQ(count(), 3);

    ASSERT_EQ(resend({0, 0x80000000u}, {3, 0}, 5), 1);
    EXPECT_EQ(generator_.posts.size(), 1u) << "the pending window lies inside the new one";
    EXPECT_EQ(count(), 5);
    ASSERT_EQ(resend({0, 0x80000000u}, {3, 0}, 2), 1);
    EXPECT_EQ(count(), 5) << "the count only rises";

    ASSERT_EQ(resend({1, 0x80000000u}, {1, 0x80000000u}, 2, nullptr, nullptr, 0), 1);
    ASSERT_EQ(generator_.posts.size(), 2u) << "a narrower window re-arms the event";
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(ORXNtpTime_compare(&generator_.posts[1].time, &rw->lastWriteTime), 0) << "no delay first";
    });
    EXPECT_EQ(generator_.posts[1].snooze.sec, 1);
    EXPECT_EQ(generator_.posts[1].snooze.frac, 0x80000000u);
}

/* With locators: new multicast locators (not the ones the list holds)
 * and all unicast locators are added, with one event each pointing at
 * what was added; while resends are due, requests with locators add
 * nothing. */
TEST_F(PsWriterResendTest, RequestsWithLocatorsAddThemAndPostAnEventForEachList)
{
    ORXNetioLocator mcs[] = {locator(1, 1, 7400), locator(1, 2, 7400)};
    ORXNetioLocator ucs[] = {locator(1, 9, 7410)};
    const PRESPsWriterResendLocators mc = {2, mcs};
    const PRESPsWriterResendLocators uc = {1, ucs};
    ASSERT_EQ(resend({0, 0}, {1, 0}, 4, &mc, &uc), 1) << logtest::allLogged();
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_MULTICAST), 2);
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 1);
    ASSERT_EQ(generator_.posts.size(), 2u);
    const auto &m = generator_.posts[0].cookie;
    EXPECT_EQ(m.kind, PRES_PS_WRITER_RESEND_MULTICAST);
    EXPECT_EQ(m.resendCount, 4);
    ASSERT_NE(m.firstLocator, nullptr);
    EXPECT_EQ(m.firstLocator->locator.address[15], 1);
    const auto &u = generator_.posts[1].cookie;
    EXPECT_EQ(u.kind, PRES_PS_WRITER_RESEND_UNICAST);
    ASSERT_NE(u.firstLocator, nullptr);
    EXPECT_EQ(u.firstLocator->locator.address[15], 9);
    EXPECT_EQ(count(), 0) << "the locators' own events count";

    /* A second request: only the new multicast locator is added. */
    ORXNetioLocator more[] = {locator(1, 2, 7400), locator(1, 3, 7400)};
    const PRESPsWriterResendLocators mc2 = {2, more};
    ASSERT_EQ(resend({0, 0}, {1, 0}, 2, &mc2, nullptr), 1);
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_MULTICAST), 3);
    ASSERT_EQ(generator_.posts.size(), 3u) << "no unicast event without unicast locators";
    EXPECT_EQ(generator_.posts[2].cookie.firstLocator->locator.address[15], 3);

    /* While general resends are due, locators are ignored. */
    ASSERT_EQ(resend({0, 0}, {1, 0}, 2), 1);
    const size_t posted = generator_.posts.size();
    ORXNetioLocator other[] = {locator(1, 10, 7410)};
    const PRESPsWriterResendLocators uc3 = {1, other};
    ASSERT_EQ(resend({0, 0}, {1, 0}, 2, nullptr, &uc3), 1);
    EXPECT_EQ(generator_.posts.size(), posted);
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 1);
}

/* A refused posting fails the request and takes back the locators that
 * no event refers to. */
TEST_F(PsWriterResendTest, ARefusedPostingFailsAndRemovesTheLocatorsItWouldHaveUsed)
{
    ORXNetioLocator mcs[] = {locator(1, 1, 7400)};
    ORXNetioLocator ucs[] = {locator(1, 9, 7410), locator(1, 8, 7410)};
    const PRESPsWriterResendLocators mc = {1, mcs};
    const PRESPsWriterResendLocators uc = {2, ucs};
    generator_.refuseFrom = 0;
    EXPECT_EQ(resend({0, 0}, {1, 0}, 4, &mc, &uc), 0);
    EXPECT_TRUE(logged("multicast event"));
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_MULTICAST), 0);
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 0);

    generator_.refuseFrom = 1; /* the multicast event is posted, the unicast one refused */
    logtest::clearCaptured();
    EXPECT_EQ(resend({0, 0}, {1, 0}, 4, &mc, &uc), 0);
    EXPECT_TRUE(logged("unicast event"));
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_MULTICAST), 1) << "the posted event's locators stay";
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 0);

    generator_.refuseFrom = 1;
    logtest::clearCaptured();
    EXPECT_EQ(resend({0, 0}, {1, 0}, 4), 0);
    EXPECT_TRUE(logged("unicast event"));

    rig_.writer.state = 2;
    EXPECT_EQ(count(), -1);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* ---- The resend itself: the event and the resend to a caller's list ---- */
class PsWriterResendSendTest : public PsWriterResendTest {
protected:
    void SetUp() override
    {
        PsWriterResendTest::SetUp();
        if (HasFatalFailure()) return;
        for (psrig::RecordingService *r : {&bestEffort_, &reliable_}) {
            memset(&r->parent, 0, sizeof(r->parent));
            r->parent.write = psrig::recordWrite;
        }
        rig_.service.bestEffortWriterService = &bestEffort_.parent;
        rig_.service.reliableWriterService = &reliable_.parent;
        rig_.service.core.enabled = 1;
        PRESPsService_fillListeners(&rig_.service);
    }
    void writeOne()
    {
        const unsigned char sample[6] = {9, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1)
            << logtest::allLogged();
        bestEffort_.writes.clear();
        reliable_.writes.clear();
    }
    /* Fires the event of posting i at now (the cookie kept in the posting,
     * as the generator keeps it in the pending event); its result. */
    int32_t fire(size_t i, const ORXNtpTime &now)
    {
        newTime_ = ORXNtpTime{0, 0};
        newSnooze_ = ORXNtpTime{9, 0};
        ORXEventCookie &cookie = generator_.posts[i].raw;
        return PRESPsService_onWriterResendEvent(resendListener(), &newTime_, &newSnooze_, &now, &now, &newSnooze_,
                                                 &cookie, rig_.worker);
    }
    /* The loans the history has out on the writer's last sample. */
    int32_t loansOfLastSample()
    {
        int32_t loans = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
            const PRESWriterHistoryDriverDataRequest request = {
                &first, &firstWriter, &last, &sendFrom, nullptr, 0, &rw->lastSessionSn[0], nullptr, nullptr, nullptr};
            ZEPH_WriterHistory_Sample *lent = nullptr;
            int32_t found = 0;
            if (PRESWriterHistoryDriver_requestData(rw->writerHistoryDriver, &lent, &found, &request,
                                                    PRES_WHD_NO_FILTER_INDEX, nullptr, nullptr, rig_.worker) &&
                lent != nullptr) {
                loans = lent->loanCount - 1;
                EXPECT_EQ(rw->handOffSample, nullptr) << "no destinations left for the sample";
                EXPECT_EQ(rw->handOff, nullptr);
                PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, lent, nullptr, rig_.worker);
            }
        });
        return loans;
    }

    psrig::RecordingService bestEffort_;
    psrig::RecordingService reliable_;
    ORXNtpTime newTime_{}, newSnooze_{};
};

/* Three resends to two explicit locators: each firing sends the last
 * sample to those locators only and re-arms within [min, max] after now;
 * the firing that uses the last count drops the event and gives the
 * locators back to the pool. */
TEST_F(PsWriterResendSendTest, AnEventWithLocatorsSendsItsCountSpacedInTheWindowThenGivesThemBack)
{
    writeOne();
    ORXNetioLocator ucs[] = {locator(1, 9, 7410), locator(1, 8, 7411)};
    const PRESPsWriterResendLocators uc = {2, ucs};
    const ORXNtpTime low = {0, 0x40000000u}, high = {1, 0};
    ASSERT_EQ(resend(low, high, 3, nullptr, &uc), 1);
    ASSERT_EQ(generator_.posts.size(), 1u);
    EXPECT_EQ(generator_.posts[0].cookie.locatorCount, 2);
    const ORXNtpTime now = {500, 0};
    ORXNtpTime earliest, latest;
    ORXNtpTime_add(&earliest, &now, &low);
    ORXNtpTime_add(&latest, &now, &high);
    for (int firing = 0; firing < 3; ++firing) {
        const int32_t rearmed = fire(0, now);
        ASSERT_EQ(bestEffort_.writes.size(), (size_t)firing + 1) << logtest::allLogged();
        const auto &w = bestEffort_.writes.back();
        EXPECT_EQ(w.sn.low, 1u);
        EXPECT_EQ(w.destinationPorts, (std::vector<uint32_t>{7410, 7411}));
        if (firing < 2) {
            ASSERT_EQ(rearmed, 1);
            EXPECT_GE(ORXNtpTime_compare(&newTime_, &earliest), 0);
            EXPECT_LE(ORXNtpTime_compare(&newTime_, &latest), 0);
            EXPECT_EQ(newSnooze_.sec, 0);
            EXPECT_EQ(newSnooze_.frac, 0u);
            EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 2) << "the nodes are back in the list";
        } else {
            EXPECT_EQ(rearmed, 0) << "the send that used the last count ends the event";
        }
    }
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 0);
    EXPECT_EQ(loansOfLastSample(), 0);
    EXPECT_TRUE(reliable_.writes.empty()) << "a best-effort writer";
}

/* A failed send still puts the nodes back and ends the loan; the event
 * then ends, returning its nodes to the pool. */
TEST_F(PsWriterResendSendTest, AFailedSendPutsTheNodesBackEndsTheLoanAndEndsTheEvent)
{
    writeOne();
    ORXNetioLocator ucs[] = {locator(1, 9, 7410), locator(1, 8, 7411)};
    const PRESPsWriterResendLocators uc = {2, ucs};
    ASSERT_EQ(resend({0, 1}, {1, 0}, 3, nullptr, &uc), 1);
    bestEffort_.refuse = true;
    EXPECT_EQ(fire(0, ORXNtpTime{500, 0}), 0);
    EXPECT_TRUE(logged("bew->write"));
    EXPECT_EQ(listSize(PRES_PS_SERVICE_RESEND_LIST_UNICAST), 0);
    EXPECT_EQ(loansOfLastSample(), 0);

    /* The same through the exported call: the caller's list keeps its
     * nodes, in order, after a failure and after a success. */
    VRAKInlineList mine = VRAK_INLINE_LIST_INITIALIZER;
    ASSERT_EQ(PRESPsService_addLocatorsToList(&rig_.service, &mine, ucs, 2), 2);
    EXPECT_EQ(PRESPsService_writerResendToDestinations(&rig_.service, &rig_.writer.writerRef, &mine, rig_.worker), 0);
    EXPECT_EQ(VRAKInlineList_getSize(&mine), 2);
    bestEffort_.refuse = false;
    EXPECT_EQ(PRESPsService_writerResendToDestinations(&rig_.service, &rig_.writer.writerRef, &mine, rig_.worker), 1);
    ASSERT_EQ(bestEffort_.writes.size(), 1u);
    EXPECT_EQ(bestEffort_.writes[0].destinationPorts, (std::vector<uint32_t>{7410, 7411}));
    ASSERT_EQ(VRAKInlineList_getSize(&mine), 2);
    EXPECT_EQ(reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getFirst(&mine))->locator.port, 7410u);
    EXPECT_EQ(loansOfLastSample(), 0);
    /* An empty list: the usual destinations. */
    VRAKInlineList empty = VRAK_INLINE_LIST_INITIALIZER;
    EXPECT_EQ(PRESPsService_writerResendToDestinations(&rig_.service, &rig_.writer.writerRef, &empty, rig_.worker), 1);
    ASSERT_EQ(bestEffort_.writes.size(), 2u);
    EXPECT_TRUE(bestEffort_.writes[1].destinationPorts.empty());
    ORXNetioLocatorInlineList_finalizeEA(&mine, pool_);
}

/* Without locators the writer's count is shared: a count of 2 sends twice
 * and the third firing drops the event; with nothing written the firings
 * send nothing but still count down. */
TEST_F(PsWriterResendSendTest, AGeneralEventUsesTheWritersCountAndAMissingSampleStillCounts)
{
    ASSERT_EQ(resend({0, 1}, {0, 2}, 2), 1);
    EXPECT_EQ(fire(0, ORXNtpTime{10, 0}), 1) << "no sample is no failure";
    EXPECT_TRUE(logged("last sample"));
    EXPECT_TRUE(bestEffort_.writes.empty());
    EXPECT_EQ(count(), 1);
    writeOne();
    EXPECT_EQ(fire(0, ORXNtpTime{11, 0}), 1);
    ASSERT_EQ(bestEffort_.writes.size(), 1u);
    EXPECT_TRUE(bestEffort_.writes[0].destinationPorts.empty()) << "the usual destinations";
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(fire(0, ORXNtpTime{12, 0}), 0);
    EXPECT_EQ(bestEffort_.writes.size(), 1u);
    /* A writer that is not enabled stops the event. */
    ASSERT_EQ(resend({0, 1}, {0, 2}, 2), 1);
    rig_.writer.state = 2;
    EXPECT_EQ(fire(0, ORXNtpTime{13, 0}), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_EQ(bestEffort_.writes.size(), 1u);
}

/* Which protocol writers a resend goes through. */
TEST_F(PsWriterResendSendTest, AReliableWriterResendsThroughTheReliableServiceAndBestEffortUnlessBypassed)
{
    struct Row {
        int32_t reliability;
        int32_t bypass;
        size_t bestEffortWrites;
        size_t reliableWrites;
    };
    const Row rows[] = {{1, 0, 1, 0}, {2, 0, 1, 1}, {2, 1, 0, 1}};
    writeOne();
    for (const Row &r : rows) {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->reliabilityKind = r.reliability;
            rw->bestEffortServiceBypass = r.bypass;
        });
        bestEffort_.writes.clear();
        reliable_.writes.clear();
        VRAKInlineList empty = VRAK_INLINE_LIST_INITIALIZER;
        EXPECT_EQ(PRESPsService_writerResendToDestinations(&rig_.service, &rig_.writer.writerRef, &empty, rig_.worker),
                  1);
        EXPECT_EQ(bestEffort_.writes.size(), r.bestEffortWrites) << r.reliability << "/" << r.bypass;
        EXPECT_EQ(reliable_.writes.size(), r.reliableWrites) << r.reliability << "/" << r.bypass;
    }
}

} // namespace
