/* Re-evaluating existing matches after a change: partitions and QoS
 * unlinking and relinking writer and reader matches with the matched
 * statuses, matches that stay compatible, the counted flag of a remote
 * writer's sessions, the historical-data wait, and the session bound. The
 * protocol services are recording stand-ins; the rows are the rig's. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "osapi/concurrency/Semaphore.h"
#include "pres/psService/PsLinkFixture.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "support/ActivityContextCapture.h"
#include "support/RecordEdit.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using linkfix::PsServiceLinkTest;
using linkfix::PsServiceReaderLinkTest;
using linkrig::Remote;

/* Changes a row's RW area in place (its weak reference stays). */
template <typename RW, typename F>
bool changeRemoteRow(psrig::Rig &rig, VRAKCursorPerWorker *perWorker, const VRAKWeakReference &ref, F change)
{
    return testsupport::editRecord<RW>(perWorker, ref, rig.worker, change);
}

/* Changes a match row (remote GUID, local object id) in place. */
template <typename F>
bool changeMatchRow(psrig::Rig &rig, VRAKCursorPerWorker *perWorker, const MIGRtpsGuid &remoteGuid,
                    uint32_t localObjectId, F change)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &c, nullptr, rig.worker)) return false;
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = remoteGuid;
    key.localObjectId = localObjectId;
    auto *m = VRAKCursor_gotoKeyEqual(c, nullptr, &key)
                  ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                  : nullptr;
    if (m != nullptr) {
        change(m);
        VRAKCursor_finishReadWriteArea(c);
    }
    VRAKCursor_finish(c);
    return m != nullptr;
}

void setPartition(PRESPsServiceRemoteEndpointRW *rw, const char *text)
{
    memset(rw->partition, 0, sizeof(rw->partition));
    strncpy(rw->partition, text, sizeof(rw->partition) - 1);
}

/* ---- Writer side ---- */

class PsLinkModifyWriterTest : public PsServiceLinkTest {
protected:
    bool setRemotePartition(const VRAKWeakReference &ref, const char *text)
    {
        return changeRemoteRow<PRESPsServiceRemoteReaderRW>(
            rig_, rig_.service.remoteReaderCursor, ref,
            [&](PRESPsServiceRemoteReaderRW *rw) { setPartition(&rw->endpoint, text); });
    }
    int32_t modifyRemote(const VRAKWeakReference &ref)
    {
        return PRESPsService_modifyRemoteReaderInWrrTable(&rig_.service, &ref, rig_.worker);
    }
    int32_t modifyWriter()
    {
        return PRESPsService_modifyLocalWriterInWrrTable(&rig_.service, &rig_.writer.writerRef, rig_.worker);
    }
    template <typename F>
    bool changeWriterMatch(const MIGRtpsGuid &remoteGuid, F change)
    {
        return changeMatchRow(rig_, rig_.service.writerMatchingCursor, remoteGuid, rig_.writer.guid.objectId, change);
    }
};

TEST_F(PsLinkModifyWriterTest, aRemoteReaderLeavingThePartitionIsUnlinkedKeptAndLinkedAgain)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 1u);

    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(remote.guid, &m)); /* kept for a later re-evaluation */
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    EXPECT_EQ(m.serviceMask, 0);
    EXPECT_EQ(m.statusRepresentative, 0);
    ASSERT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.removed[0].first, rig_.writer.guid.objectId);
    EXPECT_EQ(be_.removed[0].second.objectId, remote.guid.objectId);
    PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 0);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 1);
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count, 0); /* not a QoS matter */
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);

    /* Still out: nothing more happens. */
    ASSERT_EQ(modifyRemote(ref), 1);
    EXPECT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);

    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(be_.asserted.size(), 2u);
    rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 2);
    EXPECT_EQ(statusCalls_.calls.size(), 2u);
}

TEST_F(PsLinkModifyWriterTest, aMatchThatStaysCompatibleIsLeftAloneForTheWriterAndAssertedAgainForTheReader)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_EQ(linkRemote(ref), 1);
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged();
    EXPECT_EQ(be_.asserted.size(), 1u);
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(be_.asserted.size(), 2u); /* the reader's new settings */
    EXPECT_TRUE(be_.removed.empty());
    const PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 1);
    EXPECT_EQ(statusCalls_.calls.size(), 1u);
}

/* The session step of the re-evaluation: a match whose remote key material
 * has not arrived is not a match for now. It leaves the writer (reported
 * gone, not as a QoS matter) and comes back once the material is there,
 * here through the writer's own re-evaluation. */
TEST_F(PsLinkModifyWriterTest, aMatchAwaitingKeyMaterialLeavesAndComesBackOnceItArrived)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(changeWriterMatch(remote.guid, [](PRESPsServiceMatchingRW *m) {
        m->_requiresRemoteKeyMaterial = 1;
        m->_receivedKeyMaterial = 0;
    }));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    EXPECT_EQ(be_.removed.size(), 1u);
    PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 0);
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count, 0);
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);

    ASSERT_TRUE(
        changeWriterMatch(remote.guid, [](PRESPsServiceMatchingRW *matching) { matching->_receivedKeyMaterial = 1; }));
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(be_.asserted.size(), 2u);
    rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 2);
}

/* A writer with two channels (sessions), each with its own expression, and
 * a remote reader whose content filter selects one of them: the reader is
 * linked in that session only, a changed filter moves it to the other
 * session without a new match report, and unlinking leaves only the
 * session it was linked in. */
class PsLinkModifyMultiChannelTest : public PsLinkModifyWriterTest {
protected:
    void SetUp() override
    {
        PsLinkModifyWriterTest::SetUp();
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = {1, 4, 1};
        pool_ = VRAKFastBufferPool_newWithParams(2 * (int32_t)sizeof(PRESPsSessionFilterResult), 4, nullptr, nullptr,
                                                 nullptr, nullptr, &property, "test session filter", 0);
        ASSERT_NE(pool_, nullptr);
        rig_.service.core.locatorFilterMatchStatusPool = pool_;
        rig_.service.core.property.writerLocatorFilterMax = 2;
        rig_.commendRefs[1].bestEffort = linkfix::nameRef(903);
        filters_[0].filterExpression = const_cast<char *>("x < 10");
        filters_[1].filterExpression = const_cast<char *>("x >= 10");
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->commendWriterRefCount = 2;
            rw->settings.locatorFilterQosProperty.length = 2;
            rw->settings.locatorFilterQosProperty.maximum = 2;
            rw->settings.locatorFilterQosProperty.filters = filters_;
        }));
    }
    void TearDown() override
    {
        (void)rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.locatorFilterQosProperty = PRESSequenceLocatorFilterProperty{};
        });
        PsLinkModifyWriterTest::TearDown();
        rig_.service.core.locatorFilterMatchStatusPool = nullptr;
        if (pool_ != nullptr) VRAKFastBufferPool_delete(pool_);
    }
    bool setRemoteFilter(const VRAKWeakReference &ref, const char *expression)
    {
        return changeRemoteRow<PRESPsServiceRemoteReaderRW>(
            rig_, rig_.service.remoteReaderCursor, ref, [&](PRESPsServiceRemoteReaderRW *rw) {
                memset(&rw->contentFilterProperty, 0, sizeof(rw->contentFilterProperty));
                if (expression != nullptr) rw->contentFilterProperty.filterExpression = const_cast<char *>(expression);
            });
    }
    /* The session writers the reader was asserted in, by the session's
     * protocol writer reference, from the index-th assertion on. */
    std::vector<VRAKWeakReference> assertedFrom(size_t index) const
    {
        std::vector<VRAKWeakReference> out;
        for (size_t i = index; i < be_.asserted.size(); ++i) out.push_back(be_.asserted[i].writer);
        return out;
    }
    static bool sameRef(const VRAKWeakReference &a, const VRAKWeakReference &b)
    {
        return memcmp(&a, &b, sizeof(a)) == 0;
    }

    PRESLocatorFilter filters_[2]{};
    VRAKFastBufferPool *pool_ = nullptr;
};

TEST_F(PsLinkModifyMultiChannelTest, theReaderFollowsItsFilterAcrossSessionsAndLeavesOnlyLinkedOnes)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    const uint32_t writerId = rig_.writer.guid.objectId;
    const VRAKWeakReference session0 = linkfix::nameRef(901), session1 = linkfix::nameRef(903);
    ASSERT_TRUE(setRemoteFilter(ref, "x < 5"));
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 1u) << "linked in the session its filter selects only";
    EXPECT_TRUE(sameRef(be_.asserted[0].writer, session0));
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m.linkedSessionMask, 1u);
    EXPECT_EQ(m.filterResults.count, 2);

    /* The filter now selects the other channel: it moves, counted once. */
    ASSERT_TRUE(setRemoteFilter(ref, "x > 20"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.removed[0].first, writerId);
    ASSERT_EQ(be_.asserted.size(), 2u);
    EXPECT_TRUE(sameRef(be_.asserted[1].writer, session1));
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(m.linkedSessionMask, 2u);
    PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 1);

    /* Unlinked: it leaves the session it is in, not the other. */
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.removed.size(), 2u);
    EXPECT_EQ(be_.removed[1].first, writerId + 256u);
    rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 0);

    /* Back in the partition without a filter: every session takes it. */
    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_TRUE(setRemoteFilter(ref, nullptr));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    const std::vector<VRAKWeakReference> relinked = assertedFrom(2);
    ASSERT_EQ(relinked.size(), 2u);
    EXPECT_TRUE(sameRef(relinked[0], session0));
    EXPECT_TRUE(sameRef(relinked[1], session1));
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m.linkedSessionMask, 3u);
    EXPECT_EQ(m.filterResults.buffer, nullptr);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 1);
}

/* A filter that no channel can carry is no match at all: nothing is
 * linked, and the pair is kept for a later re-evaluation. */
TEST_F(PsLinkModifyMultiChannelTest, aFilterNoChannelCarriesLinksNothingUntilItChanges)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_TRUE(setRemoteFilter(ref, "x > 20 AND x < 5"));
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    EXPECT_TRUE(be_.asserted.empty());
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m.filterResults.buffer, nullptr);

    ASSERT_TRUE(setRemoteFilter(ref, "x = 3"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 1u);
    EXPECT_TRUE(sameRef(be_.asserted[0].writer, linkfix::nameRef(901)));
    EXPECT_TRUE(be_.removed.empty());
    EXPECT_EQ(writerRW().publicationMatchStatus.total_count, 1);
}

/* The pair's types were still to be resolved (the match keeps them
 * undetermined) when the reader is announced again with another type: the
 * comparison finds them inconsistent, the match leaves the writer, is
 * reported gone and its record is removed. */
TEST_F(PsLinkModifyWriterTest, typesFoundInconsistentOnAModifyRemoveTheMatch)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(changeWriterMatch(remote.guid,
                                  [](PRESPsServiceMatchingRW *m) { m->typeMatchState = PRES_PS_TYPE_UNDETERMINED; }));
    /* The row's announced type, changed in place as a re-announcement
     * would (the rig keeps no other way to replace a linked row). */
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &c, nullptr, rig_.worker));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &ref));
    auto *ro = const_cast<PRESPsServiceRemoteReaderRO *>(
        static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c)));
    ASSERT_NE(ro, nullptr);
    ro->endpoint.typeNames[0] = linkrig::name(rig_, linkrig::TYPE_B);
    VRAKCursor_finish(c);

    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(remote.guid, &m)) << "an inconsistent pair keeps no record";
    ASSERT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.removed[0].second.objectId, remote.guid.objectId);
    const PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 0);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 1);
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count, 0) << "not a QoS matter";

    /* Nothing is left to re-evaluate. */
    ASSERT_EQ(modifyRemote(ref), 1);
    EXPECT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.asserted.size(), 1u);
}

TEST_F(PsLinkModifyWriterTest, aWriterQosChangeUnlinksWithTheOfferedIncompatibleQosAndLinksBack)
{
    Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_TRUE(changeRemoteRow<PRESPsServiceRemoteReaderRW>(rig_, rig_.service.remoteReaderCursor, ref,
                                                             [](PRESPsServiceRemoteReaderRW *rw) {
                                                                 rw->endpoint.deadlinePeriod = ORXNtpTime{5, 0};
                                                             }));
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->settings.deadline = ORXNtpTime{1, 0}; }));
    ASSERT_EQ(linkWriter(), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(remote.guid, &m));
    ASSERT_EQ(m._isCompatible, 1);

    /* The writer now offers a longer deadline than the reader asks. */
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->settings.deadline = ORXNtpTime{10, 0}; }));
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 0);
    EXPECT_EQ(be_.removed.size(), 1u);

    ASSERT_TRUE(changeWriterMatch(remote.guid, [](PRESPsServiceMatchingRW *match) {
        match->firstSamplePosition = 42;
        match->firstSampleSn = {0, 7};
    }));
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *writerRw) {
        writerRw->settings.deadline = ORXNtpTime{1, 0};
    }));
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(m.firstSamplePosition, 0); /* linked again by the writer's change: reset */
    EXPECT_EQ(m.firstSampleSn.high, -1);
    EXPECT_EQ(m.firstSampleSn.low, 0u);
    rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 2);
}

TEST_F(PsLinkModifyWriterTest, theWalksVisitOnlyTheirOwnMatchesAndSkipGoneEndpoints)
{
    Remote a, b;
    b.guid.objectId = 0x207;
    const VRAKWeakReference refA = addRemote(a), refB = addRemote(b);
    ASSERT_EQ(linkWriter(), 1);
    ASSERT_EQ(be_.asserted.size(), 2u);
    ASSERT_TRUE(setRemotePartition(refA, "other"));
    ASSERT_TRUE(setRemotePartition(refB, "other"));
    /* The walk of one remote reader leaves the other's match alone. */
    ASSERT_EQ(modifyRemote(refA), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(b.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    /* The writer's walk reaches both (its change is the other's too). */
    ASSERT_EQ(modifyWriter(), 1);
    ASSERT_TRUE(match(b.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 0);
    /* A row that is gone is nothing to do. */
    VRAKWeakReference stale = refA;
    ++stale.generation;
    EXPECT_EQ(modifyRemote(stale), 1);
}

/* The remote reader's stored topic queries reach the writer whenever the
 * re-evaluation links it (a new match) or keeps it linked (an updated
 * match), with the remote reader's dispatch stamp; a changed writer whose
 * match stays as it was, or an unlink, offers nothing. The re-evaluation
 * names itself in the thread's activity context. */
TEST_F(PsLinkModifyWriterTest, theRemoteReadersTopicQueriesAreOfferedWheneverItIsLinkedOrStaysLinked)
{
    using linkfix::g_offered;
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_TRUE(changeRemoteRow<PRESPsServiceRemoteReaderRW>(
        rig_, rig_.service.remoteReaderCursor, ref, [](PRESPsServiceRemoteReaderRW *rw) { rw->dispatchStamp = 77; }));
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    g_offered.clear();
    const PRESPsServiceDispatchMatchingTopicQueriesFunction saved = rig_.service.dispatchMatchingTopicQueries;
    rig_.service.dispatchMatchingTopicQueries = linkfix::recordOffered;

    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged(); /* stays linked */
    ASSERT_EQ(g_offered.size(), 1u);
    EXPECT_EQ(g_offered[0].kind, PRES_PS_TOPIC_QUERY_DISPATCH_UPDATED_MATCH);
    EXPECT_EQ(g_offered[0].stamp, 77);
    EXPECT_EQ(memcmp(&g_offered[0].reader, &remote.guid, sizeof(remote.guid)), 0);
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged(); /* nothing changed for the match */
    EXPECT_EQ(g_offered.size(), 1u);

    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    std::string activity;
    {
        testsupport::ActivityContextCapture capture(rig_.worker);
        ASSERT_TRUE(capture.ready());
        capture.watch("has become incompatible");
        ASSERT_TRUE(setRemotePartition(ref, "other"));
        ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
        EXPECT_EQ(capture.context()->depth, 0u) << "every entry left";
        activity = capture.activityAtMarker();
    }
    EXPECT_NE(activity.find("MODIFY LINK"), std::string::npos) << activity;
    EXPECT_EQ(g_offered.size(), 1u) << "an unlink offers nothing";

    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(g_offered.size(), 2u);
    EXPECT_EQ(g_offered[1].kind, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH);
    EXPECT_EQ(g_offered[1].stamp, 77);
    rig_.service.dispatchMatchingTopicQueries = saved;
}

/* Offered incompatible QoS found again when the pair's types are resolved
 * is news only when linking did not already report it while the types were
 * unresolved (the match's mark): counted and delivered once either way. */
TEST_F(PsLinkModifyWriterTest, incompatibleQosFoundAgainOnceTheTypesAreResolvedIsReportedOnlyWhenNew)
{
    for (const int32_t alreadyReported : {0, 1}) {
        SCOPED_TRACE(alreadyReported);
        Remote remote;
        remote.guid.objectId = 0x207 + 0x100 * (uint32_t)alreadyReported;
        const VRAKWeakReference ref = addRemote(remote);
        ASSERT_TRUE(changeRemoteRow<PRESPsServiceRemoteReaderRW>(rig_, rig_.service.remoteReaderCursor, ref,
                                                                 [](PRESPsServiceRemoteReaderRW *rw) {
                                                                     rw->endpoint.deadlinePeriod = ORXNtpTime{1, 0};
                                                                 }));
        ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->settings.deadline = ORXNtpTime{10, 0}; }));
        const int32_t before = writerRW().offeredIncompatibleQosStatus.total_count;
        ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
        ASSERT_EQ(writerRW().offeredIncompatibleQosStatus.total_count, before + 1);
        /* As linking leaves a pair whose types were still to be resolved. */
        ASSERT_TRUE(changeWriterMatch(remote.guid, [&](PRESPsServiceMatchingRW *m) {
            m->typeMatchState = PRES_PS_TYPE_UNDETERMINED;
            m->typesUndeterminedAndIncompatible = alreadyReported;
        }));
        ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged(); /* the types resolve now */
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(match(remote.guid, &m));
        EXPECT_EQ(m.typeMatchState, PRES_PS_TYPE_MATCH);
        EXPECT_EQ(m._isCompatible, 0);
        EXPECT_EQ(writerRW().offeredIncompatibleQosStatus.total_count, before + 2 - alreadyReported);
    }
}

/* A re-evaluation that finds a pair compatible takes the match's last
 * step too: a related pair posts the related-endpoint link event, a match
 * its related pair holds back stays unlinked until released, and a post
 * that fails fails the re-evaluation with the match left unlinked. */
TEST_F(PsLinkModifyWriterTest, aCompatibleReEvaluationPostsTheRelatedLinkEventAndHonoursAHeldMatch)
{
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->relatedReaderGuid = {9, 9, 9, 0x307}; }));
    linkfix::Posts posts;
    ORXEventGenerator *const saved = rig_.service.facadeEventGenerator;
    rig_.service.facadeEventGenerator = &posts.parent;
    Remote remote;
    remote.related = {0xAA, 0xBB, 0xCC, 0x402};
    const VRAKWeakReference ref = addRemote(remote);
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged(); /* kept unlinked */
    ASSERT_TRUE(posts.posts.empty());
    ASSERT_TRUE(setRemotePartition(ref, ""));
    PRESPsServiceMatchingRW m{};

    ASSERT_TRUE(changeWriterMatch(remote.guid, [](PRESPsServiceMatchingRW *rw) { rw->relatedMatch = 1; }));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_TRUE(be_.asserted.empty());
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 0);
    EXPECT_EQ(posts.posts.size(), 1u);

    ASSERT_TRUE(changeWriterMatch(remote.guid, [](PRESPsServiceMatchingRW *rw) { rw->relatedMatch = 0; }));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(be_.asserted.size(), 1u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 1);
    ASSERT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(posts.posts[1].label, "LINK RELATED DR");
    EXPECT_EQ(memcmp(&posts.posts[1].data.remoteReaderGuid, &remote.guid, sizeof(remote.guid)), 0);

    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged(); /* unlinked */
    ASSERT_TRUE(setRemotePartition(ref, ""));
    posts.refuse = true;
    EXPECT_EQ(modifyRemote(ref), 0);
    EXPECT_TRUE(logged("rw match compatibility")) << logtest::allLogged();
    ASSERT_TRUE(match(remote.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(be_.asserted.size(), 1u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 0);
    rig_.service.facadeEventGenerator = saved;
}

/* A match whose re-evaluation fails stops the writer's walk, and the log
 * names that pair, not another match of the same batch. */
TEST_F(PsLinkModifyWriterTest, aFailedReEvaluationStopsTheWalkAndNamesItsOwnPair)
{
    Remote a, b;
    b.guid.objectId = 0x207;
    const VRAKWeakReference refA = addRemote(a);
    (void)addRemote(b);
    ASSERT_EQ(linkWriter(), 1) << logtest::allLogged();
    /* A's announced type name can no longer be read. */
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &c, nullptr, rig_.worker));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &refA));
    auto *ro = const_cast<PRESPsServiceRemoteReaderRO *>(
        static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c)));
    ASSERT_NE(ro, nullptr);
    const VRAKWeakReference typeName = ro->endpoint.typeNames[0];
    ++ro->endpoint.typeNames[0].generation;
    VRAKCursor_finish(c);

    EXPECT_EQ(modifyWriter(), 0);
    EXPECT_TRUE(logged("cc 107] failed to update link from local writer to remote reader")) << logtest::allLogged();
    EXPECT_FALSE(logged("cc 207] failed to update link")) << logtest::allLogged();

    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteReaderCursor, &c, nullptr, rig_.worker));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &refA));
    const_cast<PRESPsServiceRemoteReaderRO *>(
        static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c)))
        ->endpoint.typeNames[0] = typeName;
    VRAKCursor_finish(c);
}

/* ---- Reader side ---- */

/* A re-announced remote reader's data is settled once its matches were
 * re-evaluated, with or without matches; a writer whose deadline changed
 * hands the new period on at its next re-evaluation, once. */
TEST_F(PsLinkModifyWriterTest, theRemoteReadersPendingModificationIsClearedAndTheWritersDeadlineHandedOnOnce)
{
    const Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    auto setPending = [&] {
        return changeRemoteRow<PRESPsServiceRemoteReaderRW>(
            rig_, rig_.service.remoteReaderCursor, ref,
            [](PRESPsServiceRemoteReaderRW *rw) { rw->endpoint.propertyUpdateInProgress = 1; });
    };
    auto pending = [&] {
        int32_t value = -1;
        EXPECT_TRUE(changeRemoteRow<PRESPsServiceRemoteReaderRW>(
            rig_, rig_.service.remoteReaderCursor, ref,
            [&](PRESPsServiceRemoteReaderRW *rw) { value = rw->endpoint.propertyUpdateInProgress; }));
        return value;
    };
    ASSERT_TRUE(setPending());
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged(); /* no match yet */
    EXPECT_EQ(pending(), 0);
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(setPending());
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(pending(), 0);

    /* A new period that cannot be handed on (the rig posts no deadline
     * event): the walk fails and the flag stays for the next one. */
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        rw->deadlineChanged = 1;
        rw->settings.deadline = {1, 0};
    }));
    EXPECT_EQ(modifyWriter(), 0);
    EXPECT_EQ(writerRW().deadlineChanged, 1);
    /* An infinite one needs no event: handed on, the flag cleared. */
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { ORXNtpTime_setInfinite(&rw->settings.deadline); }));
    const int32_t epoch = writerRW().deadlineEpoch;
    ASSERT_EQ(modifyWriter(), 1) << logtest::allLogged();
    EXPECT_EQ(writerRW().deadlineChanged, 0);
    EXPECT_GT(writerRW().deadlineEpoch, epoch); /* pending deadline events made stale */
    const int32_t handedOn = writerRW().deadlineEpoch;
    ASSERT_EQ(modifyWriter(), 1);
    EXPECT_EQ(writerRW().deadlineEpoch, handedOn);
}

class PsLinkModifyReaderTest : public PsServiceReaderLinkTest {
protected:
    void SetUp() override
    {
        PsServiceReaderLinkTest::SetUp();
        for (linkfix::StubReaderService *s : {&be_, &sr_}) s->parent.assertRemoteWriter = refusingAssert;
        refusing_ = this;
    }
    void TearDown() override
    {
        refusing_ = nullptr;
        PsServiceReaderLinkTest::TearDown();
    }
    /* The recording assertion, refusing the session writer refuse_. */
    static int32_t refusingAssert(COMMENDReaderService *s, uint32_t reader, const MIGRtpsGuid *writer, const void *a,
                                  const void *b, const COMMENDEntryportLocatorList *l, VRAKWorker *w) noexcept
    {
        if (refusing_ != nullptr && writer->objectId == refusing_->refuse_) return 0;
        return linkfix::recordAssertWriter(s, reader, writer, a, b, l, w);
    }
    bool setRemotePartition(const VRAKWeakReference &ref, const char *text)
    {
        return changeRemoteRow<PRESPsServiceRemoteWriterRW>(
            rig_, rig_.service.remoteWriterCursor, ref,
            [&](PRESPsServiceRemoteWriterRW *rw) { setPartition(&rw->endpoint, text); });
    }
    int32_t modifyRemote(const VRAKWeakReference &ref)
    {
        const ORXNtpTime now = {1, 0};
        return PRESPsService_modifyRemoteWriterInRrwTable(&rig_.service, &ref, &now, rig_.worker);
    }
    MIGRtpsGuid session(const MIGRtpsGuid &writer, uint32_t j)
    {
        MIGRtpsGuid g = writer;
        g.objectId += 256u * j;
        return g;
    }
    template <typename F>
    bool changeMatch(const MIGRtpsGuid &sessionGuid, F change)
    {
        return changeMatchRow(rig_, rig_.service.readerMatchingCursor, sessionGuid, rig_.reader.guid.objectId, change);
    }
    template <typename F>
    bool changeReader(F change)
    {
        return changeRemoteRow<PRESPsServiceReaderRW>(rig_, rig_.service.readerCursor, rig_.reader.readerRef, change);
    }
    int32_t counted(const MIGRtpsGuid &writer, int32_t sessions)
    {
        int32_t n = 0;
        for (int32_t j = 0; j < sessions; ++j) {
            PRESPsServiceMatchingRW m{};
            EXPECT_TRUE(readerMatch(session(writer, (uint32_t)j), &m));
            n += m.statusRepresentative;
        }
        return n;
    }

    /* The reader asks for a half-second deadline and listens for requested
     * incompatible QoS; a remote writer offering a second then stays
     * incompatible. */
    bool askShortDeadlineListening(PRESPsReaderListener *listener)
    {
        return changeReader([&](PRESPsServiceReaderRW *rw) {
            rw->readerListener = listener;
            rw->readerListenerMask = listener != nullptr ? PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS : 0;
            rw->settings.deadline = ORXNtpTime{0, 0x80000000u};
        });
    }
    VRAKWeakReference addSlowerWriter(const MIGRtpsGuid &writer, int32_t sessions)
    {
        const VRAKWeakReference ref = addRemoteWriter(writer, sessions);
        EXPECT_TRUE(changeRemoteRow<PRESPsServiceRemoteWriterRW>(rig_, rig_.service.remoteWriterCursor, ref,
                                                                 [](PRESPsServiceRemoteWriterRW *rw) {
                                                                     rw->endpoint.deadlinePeriod = ORXNtpTime{1, 0};
                                                                 }));
        return ref;
    }

    uint32_t refuse_ = 0;
    static inline PsLinkModifyReaderTest *refusing_ = nullptr;
};

TEST_F(PsLinkModifyReaderTest, aRemoteWriterLeavingThePartitionIsReportedOnceAndComesBackOnce)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 3);
    ASSERT_EQ(link(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 3u);

    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(be_.removed.size(), 3u);
    for (uint32_t j = 0; j < 3; ++j) {
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(readerMatch(session(writer, j), &m)) << j; /* kept */
        EXPECT_EQ(m._isCompatible, 0);
        EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    }
    PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 1);
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);

    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(be_.asserted.size(), 6u);
    EXPECT_EQ(counted(writer, 3), 1);
    rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 2);
    EXPECT_EQ(statusCalls_.calls.size(), 2u);
}

/* The reader asks for a shorter deadline than the remote writer offers:
 * every session leaves, the requested incompatible QoS is delivered and
 * the writer is reported gone once; asked back, it comes back once. */
TEST_F(PsLinkModifyReaderTest, aReaderQosChangeUnlinksWithTheRequestedIncompatibleQosAndLinksBack)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 2);
    ASSERT_TRUE(changeRemoteRow<PRESPsServiceRemoteWriterRW>(rig_, rig_.service.remoteWriterCursor, ref,
                                                             [](PRESPsServiceRemoteWriterRW *rw) {
                                                                 rw->endpoint.deadlinePeriod = ORXNtpTime{1, 0};
                                                             }));
    ASSERT_TRUE(changeReader([](PRESPsServiceReaderRW *rw) { rw->settings.deadline = ORXNtpTime{5, 0}; }));
    ASSERT_EQ(link(ref), 1) << logtest::allLogged();
    ASSERT_EQ(readerRW().subscriptionMatchStatus.current_count, 1);
    const ORXNtpTime now = {1, 0};
    auto modifyReader = [&] {
        return PRESPsService_modifyLocalReaderInRrwTable(&rig_.service, &rig_.reader.readerRef, &now, rig_.worker);
    };

    ASSERT_TRUE(changeReader([](PRESPsServiceReaderRW *rw) { rw->settings.deadline = ORXNtpTime{0, 0x80000000u}; }));
    ASSERT_EQ(modifyReader(), 1) << logtest::allLogged();
    for (uint32_t j = 0; j < 2; ++j) {
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(readerMatch(session(writer, j), &m)) << j;
        EXPECT_EQ(m._isCompatible, 0) << j;
    }
    EXPECT_EQ(be_.removed.size(), 2u);
    PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.requestedIncompatibleQosStatus.total_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(statusCalls_.unmatched.size(), 1u);

    ASSERT_TRUE(changeReader([](PRESPsServiceReaderRW *readerRw) { readerRw->settings.deadline = ORXNtpTime{5, 0}; }));
    ASSERT_EQ(modifyReader(), 1) << logtest::allLogged();
    EXPECT_EQ(counted(writer, 2), 1);
    rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 2);
    EXPECT_EQ(rw.requestedIncompatibleQosStatus.total_count, 1);
}

/* Sessions that stay compatible are asserted again in the protocol reader
 * (it takes the remote writer's new settings) without a new report or new
 * queues; a session the protocol reader then refuses leaves the reader,
 * the remote writer staying matched through the other. */
TEST_F(PsLinkModifyReaderTest, linkedSessionsAreAssertedAgainAndOneRefusedLeavesAlone)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 2);
    ASSERT_EQ(link(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 2u);
    PRESPsServiceMatchingRW before{};
    ASSERT_TRUE(readerMatch(session(writer, 1), &before));

    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 4u);
    EXPECT_EQ(be_.asserted[3].writer.objectId, session(writer, 1).objectId);
    EXPECT_TRUE(be_.removed.empty());
    PRESPsServiceMatchingRW after{};
    ASSERT_TRUE(readerMatch(session(writer, 1), &after));
    EXPECT_EQ(after.writerQueues.count, before.writerQueues.count);
    EXPECT_EQ(after._state, PRES_PS_MATCH_STATE_ALIVE);
    PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_EQ(statusCalls_.calls.size(), 1u);

    refuse_ = session(writer, 1).objectId;
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_TRUE(logged("compatible local reader remote session writer link state"));
    /* A refused re-assertion names no protocol reader, a first one does. */
    EXPECT_TRUE(logged("!assertRemoteWriter")) << logtest::allLogged();
    EXPECT_FALSE(logged("ber->assertRemoteWriter")) << logtest::allLogged();
    ASSERT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.removed[0].objectId, session(writer, 1).objectId);
    ASSERT_TRUE(readerMatch(session(writer, 1), &after));
    EXPECT_EQ(after._isCompatible, 0);
    EXPECT_EQ(counted(writer, 2), 1);
    rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_TRUE(statusCalls_.unmatched.empty());
}

/* Requested incompatible QoS found again when the pair's types are
 * resolved reaches the listener only when linking did not already report
 * it while the types were unresolved (the sessions' mark). */
int g_requestedIncompatible = 0;

void countRequestedIncompatible(PRESPsReaderListener *, PRESPsReader *, const PRESRequestedIncompatibleQosStatus *,
                                VRAKWorker *)
{
    ++g_requestedIncompatible;
}

TEST_F(PsLinkModifyReaderTest, incompatibleQosFoundAgainOnceTheTypesAreResolvedIsReportedOnlyWhenNew)
{
    PRESPsReaderListener listener{};
    listener.onRequestedIncompatibleQos = countRequestedIncompatible;
    ASSERT_TRUE(askShortDeadlineListening(&listener));
    for (const int32_t alreadyReported : {0, 1}) {
        SCOPED_TRACE(alreadyReported);
        const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102u + 0x1000u * (uint32_t)alreadyReported};
        const VRAKWeakReference ref = addSlowerWriter(writer, 2);
        g_requestedIncompatible = 0;
        ASSERT_EQ(link(ref), 1) << logtest::allLogged();
        ASSERT_EQ(g_requestedIncompatible, 1);
        /* As linking leaves a pair whose types were still to be resolved. */
        for (uint32_t j = 0; j < 2; ++j) {
            ASSERT_TRUE(changeMatch(session(writer, j), [&](PRESPsServiceMatchingRW *m) {
                m->typeMatchState = PRES_PS_TYPE_UNDETERMINED;
                m->typesUndeterminedAndIncompatible = alreadyReported;
            }));
        }
        ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged(); /* the types resolve now */
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(readerMatch(session(writer, 0), &m));
        EXPECT_EQ(m.typeMatchState, PRES_PS_TYPE_MATCH);
        EXPECT_EQ(m._isCompatible, 0);
        EXPECT_EQ(g_requestedIncompatible, 2 - alreadyReported);
    }
    ASSERT_TRUE(askShortDeadlineListening(nullptr));
}

/* A remote writer that stays incompatible is counted in the reader's
 * requested incompatible-QoS status once, by linking, however often it is
 * re-evaluated; neither the count nor the listener hears of it again. */
TEST_F(PsLinkModifyReaderTest, aRemoteWriterThatStaysIncompatibleIsCountedOnce)
{
    PRESPsReaderListener listener{};
    listener.onRequestedIncompatibleQos = countRequestedIncompatible;
    ASSERT_TRUE(askShortDeadlineListening(&listener));
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addSlowerWriter(writer, 2);
    g_requestedIncompatible = 0;
    ASSERT_EQ(link(ref), 1) << logtest::allLogged();
    ASSERT_EQ(readerRW().requestedIncompatibleQosStatus.total_count, 1);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    }
    const PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.requestedIncompatibleQosStatus.total_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(g_requestedIncompatible, 1);
    ASSERT_TRUE(askShortDeadlineListening(nullptr));
}

/* A session that its related pair holds back is not linked by the
 * re-evaluation and a linked one leaves, the remote writer staying matched
 * through its other session; released, it is linked without a new report. */
TEST_F(PsLinkModifyReaderTest, aSessionItsRelatedPairHoldsBackIsNotLinkedUntilReleased)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 2);
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(link(ref), 1) << logtest::allLogged(); /* kept unlinked */
    ASSERT_TRUE(setRemotePartition(ref, ""));
    auto hold = [&](uint32_t j, int32_t held) {
        return changeMatch(session(writer, j), [&](PRESPsServiceMatchingRW *m) { m->relatedMatch = held; });
    };
    PRESPsServiceMatchingRW m{};

    ASSERT_TRUE(hold(0, 1));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(readerMatch(session(writer, 0), &m));
    EXPECT_EQ(m._isCompatible, 0);
    ASSERT_TRUE(readerMatch(session(writer, 1), &m));
    EXPECT_EQ(m._isCompatible, 1);
    ASSERT_EQ(be_.asserted.size(), 1u);
    EXPECT_EQ(be_.asserted[0].writer.objectId, session(writer, 1).objectId);
    EXPECT_EQ(readerRW().subscriptionMatchStatus.current_count, 1);

    ASSERT_TRUE(hold(0, 0));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(readerMatch(session(writer, 0), &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(counted(writer, 2), 1);

    ASSERT_TRUE(hold(1, 1));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    ASSERT_TRUE(readerMatch(session(writer, 1), &m));
    EXPECT_EQ(m._isCompatible, 0);
    ASSERT_EQ(be_.removed.size(), 1u);
    EXPECT_EQ(be_.removed[0].objectId, session(writer, 1).objectId);
    const PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 1);
    EXPECT_EQ(statusCalls_.calls.size(), 1u);
    EXPECT_TRUE(statusCalls_.unmatched.empty());
}

TEST_F(PsLinkModifyReaderTest, theCountedFlagMovesAcrossSessionsAndTheWriterCountsOnce)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 3);
    ASSERT_EQ(link(ref), 1);
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1);
    /* Back, but session 0 refuses: session 1 carries the count. */
    refuse_ = writer.objectId;
    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(readerMatch(session(writer, 0), &m));
    EXPECT_EQ(m._isCompatible, 0);
    ASSERT_TRUE(readerMatch(session(writer, 1), &m));
    EXPECT_EQ(m.statusRepresentative, 1);
    EXPECT_EQ(readerRW().subscriptionMatchStatus.total_count, 2);
    /* Session 0 links later: the count stays where it is. */
    refuse_ = 0;
    ASSERT_EQ(modifyRemote(ref), 1);
    ASSERT_TRUE(readerMatch(session(writer, 0), &m));
    EXPECT_EQ(m._isCompatible, 1);
    EXPECT_EQ(counted(writer, 3), 1);
    PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 2);
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    /* Out again: reported gone once. */
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1);
    rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(counted(writer, 3), 0);
    EXPECT_EQ(statusCalls_.unmatched.size(), 2u);
}

TEST_F(PsLinkModifyReaderTest, theHistoricalWaitFollowsUnlinkAndRelinkAndIsReleasedAtZero)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 2);
    ASSERT_EQ(link(ref), 1);
    /* A wait in progress counts both sessions (no data yet). */
    for (uint32_t j = 0; j < 2; ++j) {
        ASSERT_TRUE(changeMatch(session(writer, j), [](PRESPsServiceMatchingRW *m) { m->historicalWaitCounted = 1; }));
    }
    ORXOsapiSemaphore *wait = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(wait, nullptr);
    ASSERT_TRUE(changeReader([&](PRESPsServiceReaderRW *rw) {
        rw->pendingHistoricalWriterCount = 2;
        rw->historicalDataSemaphore = wait;
    }));
    ASSERT_TRUE(setRemotePartition(ref, "other"));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(readerRW().pendingHistoricalWriterCount, 0);
    EXPECT_EQ(ORXOsapiSemaphore_tryTake(wait), ORX_OSAPI_SEMAPHORE_STATUS_OK); /* released */
    /* Linked again, both sessions await their data again. */
    ASSERT_TRUE(setRemotePartition(ref, ""));
    ASSERT_EQ(modifyRemote(ref), 1);
    EXPECT_EQ(readerRW().pendingHistoricalWriterCount, 2);
    ASSERT_TRUE(changeReader([](PRESPsServiceReaderRW *rw) { rw->historicalDataSemaphore = nullptr; }));
    ORXOsapiSemaphore_delete(wait);
}

TEST_F(PsLinkModifyReaderTest, sessionsBeyondTheRowsCapacityAreNeverVisited)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 2);
    ASSERT_EQ(link(ref), 1);
    /* A later announcement claims many more sessions than the row holds. */
    ASSERT_TRUE(changeRemoteRow<PRESPsServiceRemoteWriterRW>(rig_, rig_.service.remoteWriterCursor, ref,
                                                             [](PRESPsServiceRemoteWriterRW *rw) {
                                                                 rw->sessionCapacity = 2;
                                                                 rw->sessionCount = 1000;
                                                                 setPartition(&rw->endpoint, "other");
                                                             }));
    ASSERT_EQ(modifyRemote(ref), 1) << logtest::allLogged();
    EXPECT_EQ(be_.removed.size(), 2u);
    EXPECT_EQ(readerRW().subscriptionMatchStatus.current_count, 0);
}

TEST_F(PsLinkModifyReaderTest, theReadersWalkReEvaluatesEveryRemoteWriterOnce)
{
    const MIGRtpsGuid a = {0xAA, 0xBB, 0xCC, 0x102}, b = {0xAA, 0xBB, 0xCC, 0x702};
    const VRAKWeakReference refA = addRemoteWriter(a, 2), refB = addRemoteWriter(b, 1);
    ASSERT_EQ(link(refA), 1);
    ASSERT_EQ(link(refB), 1);
    ASSERT_TRUE(setRemotePartition(refA, "other"));
    ASSERT_TRUE(setRemotePartition(refB, "other"));
    const ORXNtpTime now = {1, 0};
    ASSERT_EQ(PRESPsService_modifyLocalReaderInRrwTable(&rig_.service, &rig_.reader.readerRef, &now, rig_.worker), 1)
        << logtest::allLogged();
    EXPECT_EQ(be_.removed.size(), 3u);
    EXPECT_EQ(statusCalls_.unmatched.size(), 2u);
    EXPECT_EQ(readerRW().subscriptionMatchStatus.current_count, 0);
}

} // namespace

namespace {

/* The reader's changed deadline is handed on by the walk over its
 * matches, once. */
TEST_F(PsLinkModifyReaderTest, theReadersChangedDeadlineIsHandedOnOnceByItsWalk)
{
    int32_t epoch = 0;
    ASSERT_TRUE(changeReader([&](PRESPsServiceReaderRW *rw) {
        rw->deadlineChanged = 1;
        ORXNtpTime_setInfinite(&rw->settings.deadline);
        epoch = rw->deadlineEpoch;
    }));
    const ORXNtpTime now = {1, 0};
    ASSERT_EQ(PRESPsService_modifyLocalReaderInRrwTable(&rig_.service, &rig_.reader.readerRef, &now, rig_.worker), 1)
        << logtest::allLogged();
    int32_t flag = -1, after = 0;
    ASSERT_TRUE(changeReader([&](PRESPsServiceReaderRW *rw) {
        flag = rw->deadlineChanged;
        after = rw->deadlineEpoch;
    }));
    EXPECT_EQ(flag, 0);
    EXPECT_GT(after, epoch);
    ASSERT_EQ(PRESPsService_modifyLocalReaderInRrwTable(&rig_.service, &rig_.reader.readerRef, &now, rig_.worker), 1);
    int32_t again = 0;
    ASSERT_TRUE(changeReader([&](PRESPsServiceReaderRW *rw) { again = rw->deadlineEpoch; }));
    EXPECT_EQ(again, after);
}

} // namespace
