/* What the protocol writers tell the service about a writer's
 * destinations, in the service rig: locator pairs reach the writer locator
 * listener of the service's property (the API stand-in's) through one
 * event each, a destination that cannot be reached reaches the writer's
 * listener chain, the writer-information list of virtual heartbeats holds
 * the right sessions, and a configuration reader's acknowledgements keep
 * the lowest number reported or post the deferred removal. */
#include <gtest/gtest.h>

#include <string.h>

#include <arpa/inet.h>

#include "commend/facade/ProtocolService.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/rtps/WriterInfoList.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/events/PsWriterDestinations.h"
#include "pres/psService/events/PsWriterInfoList.h"
#include "pres/psService/events/PsWriterRemoteReaderAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "support/ZephcStandIn.h"

namespace ps_writer_destinations_test {

namespace {

const MIGRtpsGuid READER = {0x0A0B0C0Du, 2, 3, 0x107};

ORXNetioLocator udpLocator(uint8_t last, uint32_t port)
{
    ORXNetioLocator l;
    memset(&l, 0, sizeof(l));
    l.kind = 1;
    l.address[12] = 127;
    l.address[15] = last;
    l.port = port;
    l.encapsulationCount = 1; /* not carried: the listener gets kind, address and port only */
    return l;
}

class PsWriterDestinationsTest : public prestest::PresLogTest {
protected:
    void TearDown() override
    {
        rig_.finish();
        if (events_ != nullptr) ORXEventPassiveGenerator_delete(events_);
        PresLogTest::TearDown();
    }
    void start(const psrig::WriterSettings &settings = psrig::WriterSettings())
    {
        ASSERT_TRUE(rig_.start(settings));
        events_ = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
        ASSERT_NE(events_, nullptr);
        PRESPsService &s = rig_.service;
        s.facadeEventGenerator = &events_->parent;
        s.eventGenerator = &events_->parent;
        PRESPsService_fillListeners(&s);
        s.core.enabled = 1;
        s.core.property.writerLocatorListener = locators_.record();
        memset(&sample_, 0, sizeof(sample_));
        sample_.userData = &s;
        memset(&status_, 0, sizeof(status_));
        status_.userData = &s;
        setCookie(rig_.writer.writerRef, 0);
    }
    void setCookie(const VRAKWeakReference &ref, int32_t session)
    {
        memcpy(cookie_, &ref, sizeof(ref));
        memcpy(cookie_ + sizeof(ref), &session, sizeof(session));
    }
    int32_t pending() { return VRAKInlineList_getSize(&events_->pendingList); }
    void fire() { (void)ORXEventPassiveGenerator_fireWithParams(events_, -1, rig_.worker, nullptr); }
    int32_t pair(uint32_t objectId, const ORXNetioLocator &l, bool isNew)
    {
        return isNew ? PRESPsService_writerStatusListenerOnNewWriterLocatorPair(&status_, cookie_, objectId, &l,
                                                                                rig_.worker)
                     : PRESPsService_writerStatusListenerOnDeletedWriterLocatorPair(&status_, cookie_, objectId, &l,
                                                                                    rig_.worker);
    }

    psrig::Rig rig_;
    ORXEventPassiveGenerator *events_ = nullptr;
    zephc_standin::WriterLocatorListener locators_;
    COMMENDWriterSampleListener sample_;
    COMMENDWriterStatusListener status_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {};
};

/* ---- Locator pairs ---- */

TEST_F(PsWriterDestinationsTest, EachLocatorPairReachesTheWriterLocatorListenerThroughItsOwnEvent)
{
    start();
    const ORXNetioLocator a = udpLocator(1, 7411), b = udpLocator(2, 7412);
    ASSERT_EQ(pair(rig_.writer.guid.objectId, a, true), 1);
    ASSERT_EQ(pair(rig_.writer.guid.objectId, b, true), 1);
    ASSERT_EQ(pair(rig_.writer.guid.objectId, a, false), 1);
    EXPECT_EQ(pending(), 3) << "unkeyed: every pair change is its own event";
    EXPECT_TRUE(locators_.calls.empty()) << "nothing is called before the event runs";
    fire();
    ASSERT_EQ(locators_.calls.size(), 3u);
    const bool news[] = {true, true, false};
    const ORXNetioLocator *expected[] = {&a, &b, &a};
    for (size_t i = 0; i < 3; ++i) {
        const auto &c = locators_.calls[i];
        EXPECT_EQ(c.isNew, news[i]) << i;
        EXPECT_EQ(memcmp(&c.writer, &rig_.writer.guid, sizeof(MIGRtpsGuid)), 0) << i;
        EXPECT_EQ(c.locator.kind, expected[i]->kind) << i;
        EXPECT_EQ(memcmp(c.locator.address, expected[i]->address, sizeof(c.locator.address)), 0) << i;
        EXPECT_EQ(c.locator.port, expected[i]->port) << i;
        EXPECT_EQ(c.locator.encapsulationCount, 0u) << "only kind, address and port are set";
        EXPECT_EQ(c.locator.hostname, nullptr);
    }
}

TEST_F(PsWriterDestinationsTest, BuiltinWritersAndUnknownWritersPostNothing)
{
    start();
    const ORXNetioLocator a = udpLocator(1, 7411);
    EXPECT_EQ(pair(0x000100C2u, a, true), 1) << "builtin: nothing to do";
    EXPECT_EQ(pending(), 0);
    VRAKWeakReference stale = rig_.writer.writerRef;
    stale.generation += 1;
    setCookie(stale, 0);
    EXPECT_EQ(pair(rig_.writer.guid.objectId, a, true), 0);
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(logged("goto WR")) << "the stale cookie is logged";
}

TEST_F(PsWriterDestinationsTest, AnEventWhoseWriterWentAwayIsNotAnErrorAndCallsNobody)
{
    start();
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    const PRESPsServiceWriterKey gone = {rig_.group.guid.objectId, 0x7702};
    memcpy(cookie.u.bytes, &gone, sizeof(gone));
    EXPECT_EQ(PRESPsService_onWriterLocatorPairEvent(&rig_.service, &cookie, 1, rig_.worker), 1);
    EXPECT_TRUE(locators_.calls.empty());
}

TEST_F(PsWriterDestinationsTest, WithoutAWriterLocatorListenerTheEventsRunQuietly)
{
    start();
    rig_.service.core.property.writerLocatorListener = PRESPsServiceWriterLocatorListener{};
    ASSERT_EQ(pair(rig_.writer.guid.objectId, udpLocator(1, 7411), true), 1);
    fire();
    EXPECT_EQ(pending(), 0);
    EXPECT_FALSE(logged("onWriterLocatorPairEvent"));
}

/* ---- Destination unreachable ---- */

TEST_F(PsWriterDestinationsTest, AnUnreachableDestinationReachesTheFirstListenerWithTheBit)
{
    start();
    zephc_standin::Listeners api;
    const ORXNetioLocator l = udpLocator(9, 7400);
    struct Row {
        uint32_t writerMask;
        uint32_t publisherMask;
        const void *expected;
    };
    const Row rows[] = {
        {PRES_PS_STATUS_DESTINATION_UNREACHABLE, PRES_PS_STATUS_DESTINATION_UNREACHABLE, &api.writer},
        {0, PRES_PS_STATUS_DESTINATION_UNREACHABLE, &api.publisher},
        {0, 0, nullptr},
    };
    for (const Row &row : rows) {
        api.calls.clear();
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->writerListener = &api.writer;
            rw->writerListenerMask = (int32_t)row.writerMask;
            rw->groupListener = &api.publisher;
            rw->groupListenerMask = (int32_t)row.publisherMask;
        }));
        EXPECT_EQ(
            PRESPsService_writerSampleListenerOnDestinationUnreachable(&sample_, cookie_, &READER, &l, rig_.worker), 1);
        if (row.expected == nullptr) {
            EXPECT_TRUE(api.calls.empty());
            continue;
        }
        ASSERT_EQ(api.calls.size(), 1u);
        EXPECT_EQ(api.calls[0].slot, "onDestinationUnreachable");
        EXPECT_EQ(api.calls[0].listener, row.expected);
        PRESInstanceHandle handle;
        ASSERT_EQ(api.calls[0].status.size(), sizeof(handle));
        memcpy(&handle, api.calls[0].status.data(), sizeof(handle));
        const uint32_t words[4] = {htonl(READER.hostId), htonl(READER.appId), htonl(READER.instanceId),
                                   htonl(READER.objectId)};
        EXPECT_EQ(memcmp(handle.keyHash, words, sizeof(words)), 0) << "the GUID's words in network order";
        EXPECT_EQ(handle.length, 16);
    }
}

TEST_F(PsWriterDestinationsTest, AnUnreachableDestinationOfAWriterNoLongerEnabledIsRefused)
{
    start();
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    const ORXNetioLocator l = udpLocator(9, 7400);
    EXPECT_EQ(PRESPsService_writerSampleListenerOnDestinationUnreachable(&sample_, cookie_, &READER, &l, rig_.worker),
              0);
    EXPECT_TRUE(logged("already destroyed") || logged("destroyed"));
}

/* ---- Writer information of virtual heartbeats ---- */

uint32_t listSize(MIGRtpsWriterInfoList *list) { return MIGRtpsWriterInfoList_getWriterInfoListSize(list); }

TEST_F(PsWriterDestinationsTest, TheWriterInformationListHoldsTheCookiesSessionOrEveryGroupSession)
{
    psrig::WriterSettings settings;
    settings.topicQuerySession = true; /* two sessions */
    start(settings);
    void *session1 = nullptr;
    ASSERT_TRUE(PRESWriterHistoryDriver_getWriterInfo(rig_.driver, &session1, 1));
    setCookie(rig_.writer.writerRef, 1);
    struct Row {
        int32_t scope;
        int32_t exempt;
        uint32_t entries;
    };
    const Row rows[] = {{0, 0, 1}, {PRES_PS_ACCESS_SCOPE_GROUP, 1, 1}, {PRES_PS_ACCESS_SCOPE_GROUP, 0, 2}};
    for (const Row &row : rows) {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->accessScope = row.scope;
            rw->groupSequenceExempt = row.exempt;
        }));
        /* Asked twice: the second request replaces the first's list. */
        for (int round = 0; round < 2; ++round) {
            MIGRtpsWriterInfoList list;
            memset(&list, 0, sizeof(list));
            ASSERT_EQ(PRESPsService_writerSampleListenerOnWriterInfoListRequest(&sample_, cookie_, &list, rig_.worker),
                      1);
            EXPECT_EQ(listSize(&list), row.entries) << "scope " << row.scope << " exempt " << row.exempt;
            if (row.entries == 1) {
                EXPECT_EQ(MIGRtpsWriterInfoList_getFirstWriterInfo(&list), session1);
            }
        }
    }
}

TEST_F(PsWriterDestinationsTest, AWriterNoLongerEnabledGetsNoList)
{
    psrig::WriterSettings settings;
    settings.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
    start(settings);
    MIGRtpsWriterInfoList list;
    memset(&list, 0, sizeof(list));
    /* A writer being disabled while its protocol writer still runs gets
     * nothing (the group walk skips such writers likewise). */
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsService_writerSampleListenerOnWriterInfoListRequest(&sample_, cookie_, &list, rig_.worker), 0);
}

/* ---- Acknowledgements of a configuration reader pending for removal ---- */

class PsWriterRemoteReaderAckTest : public PsWriterDestinationsTest {
protected:
    static constexpr MIGRtpsGuid CONFIG_READER = {0x0A0B0C0Du, 2, 3, PRES_PS_SERVICE_PENDING_CONFIG_READER};

    void SetUp() override
    {
        PsWriterDestinationsTest::SetUp();
        psrig::WriterSettings settings;
        settings.objectId = 0x00010182u;
        start(settings);
        rig_.service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][1] = rig_.service.writerMatchingCursor;
        ASSERT_TRUE(rig_.matchReader(CONFIG_READER));
    }
    void TearDown() override
    {
        rig_.service.core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][1] = nullptr;
        PsWriterDestinationsTest::TearDown();
    }
    template <typename F>
    bool withMatch(F f)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &cursor, nullptr,
                                                         rig_.worker)) {
            return false;
        }
        const PRESPsServiceMatchingKey key = {CONFIG_READER, 0x00010182u};
        auto *rw = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)
                       ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
                       : nullptr;
        if (rw != nullptr) {
            f(rw);
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }
    int32_t report(const MIGRtpsGuid &reader, VRAKSequenceNumber sn)
    {
        return PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader(&sample_, cookie_, &reader, &sn,
                                                                                      rig_.worker);
    }
    VRAKSequenceNumber lowest()
    {
        VRAKSequenceNumber sn = {-1, 0};
        EXPECT_TRUE(withMatch([&](PRESPsServiceMatchingRW *m) { sn = m->lowestReportedUnackedSn; }));
        return sn;
    }
};

TEST_F(PsWriterRemoteReaderAckTest, OtherReadersAreLeftAlone)
{
    MIGRtpsGuid other = CONFIG_READER;
    other.objectId = 0x00000107u;
    EXPECT_EQ(report(other, {0, 5}), 1);
    other.objectId = PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER;
    EXPECT_EQ(report(other, {0, 5}), 1);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(lowest().low, 0u);
}

TEST_F(PsWriterRemoteReaderAckTest, WithoutAPendingRemovalTheLowestReportedNumberIsKept)
{
    EXPECT_EQ(report(CONFIG_READER, {0, 7}), 1);
    EXPECT_EQ(report(CONFIG_READER, {0, 4}), 1);
    EXPECT_EQ(report(CONFIG_READER, {0, 9}), 1);
    EXPECT_EQ(lowest().low, 4u);
    EXPECT_EQ(pending(), 0);
}

TEST_F(PsWriterRemoteReaderAckTest, AcknowledgingPastTheLastSentSampleFinishesTheDeferredRemoval)
{
    ASSERT_TRUE(withMatch([](PRESPsServiceMatchingRW *m) { m->sentSn = {0, 10}; }));
    EXPECT_EQ(report(CONFIG_READER, {0, 10}), 1) << "sample 10 itself is not acknowledged yet";
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(lowest().low, 10u);
    EXPECT_EQ(report(CONFIG_READER, {0, 11}), 1);
    EXPECT_EQ(pending(), 1) << "the removal's event, to run now";
    EXPECT_EQ(lowest().low, 10u) << "the report past the last sample is not recorded";
}

TEST_F(PsWriterRemoteReaderAckTest, AReaderWithoutAMatchIsAnError)
{
    MIGRtpsGuid unknown = CONFIG_READER;
    unknown.hostId = 0x7777u;
    EXPECT_EQ(report(unknown, {0, 3}), 0);
    EXPECT_TRUE(logged("goto key"));
}

} // namespace

} // namespace ps_writer_destinations_test
