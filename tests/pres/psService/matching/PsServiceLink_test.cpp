/* Linking a local writer and remote readers: the kind rule, a compatible
 * pair asserted in the right writer service (best effort, reliable with
 * the writer history, anonymous) and counted once in the publication
 * matched status whichever side comes first, incompatible pairs kept
 * unlinked with the offered incompatible-QoS status, the match limit, an
 * inconsistent topic, and filter indices. The writer services are
 * recording stand-ins; the rows are the rig's tables. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "commend/facade/WriterServiceProperty.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/collator/CollatorTestSupport.h"
#include "pres/psService/PsLinkFixture.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/PsLinkRig.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/GroupLinkList.h"
#include "support/RecordEdit.h"
#include "support/ZephcStandIn.h"
#include "vrak/table/Table.h"

namespace {

using linkrig::nameRef;
using linkrig::Remote;
using linkrig::TOPIC_B;

using linkfix::PsServiceLinkTest;
using linkfix::StubService;


TEST_F(PsServiceLinkTest, theStatusListenerHearsOfUserEndpointsOnly)
{
    const MIGRtpsGuid remote = {1, 2, 3, 0x107};
    for (uint32_t oid : {0x102u, 0x1C2u, 0x182u, 0x142u}) {
        const MIGRtpsGuid local = {9, 9, 9, oid};
        PRESPsService_notifyStatusListenerMatched(&rig_.service, &local, &remote, rig_.worker);
    }
    ASSERT_EQ(statusCalls_.calls.size(), 2u); /* 0x102 and 0x142: bit 0x80 clear */
    EXPECT_EQ(statusCalls_.calls[1].local.objectId, 0x142u);
    statusCalls_.listener.onMatched = nullptr;
    const MIGRtpsGuid local = {9, 9, 9, 0x102};
    PRESPsService_notifyStatusListenerMatched(&rig_.service, &local, &remote, rig_.worker);
    rig_.service.core.statusListener = nullptr;
    PRESPsService_notifyStatusListenerMatched(&rig_.service, &local, &remote, rig_.worker);
    EXPECT_EQ(statusCalls_.calls.size(), 2u);
}

TEST_F(PsServiceLinkTest, aFilteredReaderBeyondTheWritersFilterIndicesIsLeftUnlinkedAndCounted)
{
    ASSERT_TRUE(replaceWriter([](PRESPsServiceWriterRO *, PRESPsServiceWriterRW *rw) {
        rw->effectiveMaxRemoteReaderFilters = 1;
        rw->filterStatus.validity = 0x1u; /* index 0 free */
    }));
    Remote first, second, plain, viaMulticast;
    first.filtered = second.filtered = viaMulticast.filtered = true;
    second.guid.objectId = 0x207;
    plain.guid.objectId = 0x307;
    viaMulticast.guid.objectId = 0x407;
    viaMulticast.multicast = true;
    for (const Remote *r : {&first, &second, &plain, &viaMulticast}) {
        ASSERT_EQ(linkRemote(addRemote(*r)), 1) << logtest::allLogged();
    }
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(first.guid, &m));
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(m.filterIndex, 0);
    /* No index left for the second filtered reader: its match stays, not
     * linked, and the refusal is logged and counted. */
    ASSERT_TRUE(match(second.guid, &m));
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m.filterIndex, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(m.serviceMask, 0);
    EXPECT_EQ(rig_.service.filterIndexExhaustedCount, 1);
    EXPECT_TRUE(logtest::logged("filter status is full")) << logtest::allLogged();
    /* Unfiltered, and reached by multicast: no index needed. */
    for (const Remote *r : {&plain, &viaMulticast}) {
        ASSERT_TRUE(match(r->guid, &m));
        EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(m.filterIndex, PRES_PS_FILTER_INDEX_NONE);
    }
    ASSERT_EQ(be_.asserted.size(), 3u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 3);
    EXPECT_EQ(writerRW().remoteReaderFilterCount, 1);
    EXPECT_EQ(statusCalls_.calls.size(), 3u);
}

TEST_F(PsServiceLinkTest, aMatchWithoutAFreeFilterIndexIsLeftUnlinkedAndCounted)
{
    PRESPsServiceWriterRW rw{};
    rw.filterStatus.validity = 0x1u; /* one free index */
    int32_t capacity = 1;
    PRESPsServiceMatchingRW first{}, second{};
    first.filterIndex = second.filterIndex = PRES_PS_FILTER_INDEX_NONE;
    first._isCompatible = second._isCompatible = 1;
    EXPECT_EQ(PRESPsService_assignMatchFilterIndex(&rig_.service, &rw, &first, &capacity, 32, 0, rig_.worker), 1);
    EXPECT_EQ(first.filterIndex, 0);
    EXPECT_EQ(PRESPsService_assignMatchFilterIndex(&rig_.service, &rw, &second, &capacity, 32, 0, rig_.worker), 0);
    EXPECT_EQ(second.filterIndex, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(second._isCompatible, 0);
    EXPECT_EQ(rig_.service.filterIndexExhaustedCount, 1);
    /* A match that has its index keeps it. */
    EXPECT_EQ(PRESPsService_assignMatchFilterIndex(&rig_.service, &rw, &first, &capacity, 32, 0, rig_.worker), 1);
    EXPECT_EQ(first.filterIndex, 0);
    EXPECT_EQ(rw.remoteReaderFilterCount, 1);
}

/* The tests that choose the writer's settings start the rig themselves. */
class PsServiceLinkSettings : public PsServiceLinkTest {
protected:
    PsServiceLinkSettings() { customStart = true; }
};

TEST(PsServiceLinkKindRule, decidesWhichOctetsMayMatch)
{
    struct Row {
        uint8_t writer, reader;
        int32_t match;
    } rows[] = {
        {0x02, 0x07, 1}, {0x03, 0x04, 1}, {0x02, 0x04, 0}, {0x03, 0x07, 0}, /* keyed with keyed only */
        {0x43, 0x04, 1}, {0x02, 0x47, 1}, {0x02, 0x4E, 0}, {0x42, 0x07, 1}, /* the 0x40 bit */
        {0xC2, 0xC7, 1}, {0x82, 0x07, 0}, {0x02, 0x87, 0},                  /* builtin bit */
        {0x02, 0x3D, 0}, {0x03, 0x3C, 0}, {0x08, 0x09, 0},                  /* never readers */
    };
    for (const Row &r : rows) {
        EXPECT_EQ(PRESPsServiceLink_isKindMatch(r.writer, r.reader), r.match)
            << std::hex << (int)r.writer << "/" << (int)r.reader;
    }
}

TEST_F(PsServiceLinkTest, aCompatiblePairLinksOnceWhicheverSideComesFirst)
{
    /* Remote first: enabling the writer links it. */
    const Remote first;
    const VRAKWeakReference firstRef = addRemote(first);
    ASSERT_EQ(linkWriter(), 1);
    /* Writer first: asserting the remote links it. */
    Remote second;
    second.guid.objectId = 0x207;
    const VRAKWeakReference secondRef = addRemote(second);
    ASSERT_EQ(linkRemote(secondRef), 1);
    for (const MIGRtpsGuid &g : {first.guid, second.guid}) {
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(match(g, &m));
        EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(m._isCompatible, 1);
        EXPECT_EQ(m.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
        EXPECT_EQ(m.statusRepresentative, 1);
        EXPECT_EQ(m.sessionStateCount, 1);
        EXPECT_EQ(m.linkedSessionMask, 1u);
    }
    ASSERT_EQ(be_.asserted.size(), 2u);
    EXPECT_EQ(be_.asserted[0].reader.objectId, 0x107u);
    EXPECT_EQ(be_.asserted[0].unicastCount, 1);
    EXPECT_EQ(VRAKWeakReference_compare(&be_.asserted[0].writer, &rig_.commendRefs[0].bestEffort), 0);
    EXPECT_TRUE(sr_.asserted.empty());
    /* Again from both sides: the matches exist, nothing is asserted or
     * counted twice. */
    ASSERT_EQ(linkWriter(), 1);
    ASSERT_EQ(linkRemote(firstRef), 1);
    EXPECT_EQ(be_.asserted.size(), 2u);
    /* The status listener heard each new match once. */
    ASSERT_EQ(statusCalls_.calls.size(), 2u);
    EXPECT_EQ(statusCalls_.calls[0].local.objectId, rig_.writer.guid.objectId);
    EXPECT_EQ(statusCalls_.calls[0].remote.objectId, first.guid.objectId);
    EXPECT_EQ(statusCalls_.calls[1].remote.objectId, second.guid.objectId);
    const PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 2);
    EXPECT_EQ(rw.publicationMatchStatus.current_count, 2);
    EXPECT_EQ(rw.publicationMatchStatus.total_count_change, 2); /* nobody took it */
    EXPECT_EQ(rig_.service.core.userWriterMatchCount, 2);
}

/* The link events as the event thread fires them, through the service's
 * link operations: the remote endpoint's event (after its assertion) and
 * the local endpoint's event (after its enabling). */
class PsServiceLinkEventTest : public PsServiceLinkTest {
protected:
    void SetUp() override
    {
        PsServiceLinkTest::SetUp();
        rig_.service.core.linkOperations = &PRES_PS_SERVICE_LINK_OPERATIONS;
        rig_.service.core.enabled = 1;
        eventListener_.service = &rig_.service;
    }
    void TearDown() override
    {
        rig_.service.core.enabled = 0;
        PsServiceLinkTest::TearDown();
    }
    /* Fires one link event for the row ref (object id objectId); the
     * handler's result (1: re-armed). */
    int32_t fire(bool localEndpoint, const VRAKWeakReference &ref, uint32_t objectId)
    {
        PRESPsServiceRemoteEndpointEventPayload payload;
        memset(&payload, 0, sizeof(payload));
        payload.recordRef = ref;
        payload.objectId = objectId;
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &payload, sizeof(payload));
        ORXNtpTime now = {1, 0}, newTime = {0, 0}, snooze = {0, 0};
        const auto handler =
            localEndpoint ? PRESPsService_onLinkToRemoteEndpointEvent : PRESPsService_onLinkToLocalEndpointEvent;
        return handler(&eventListener_.parent, &newTime, &snooze, &now, &now, &snooze, &cookie, rig_.worker);
    }
    void expectLinked(const MIGRtpsGuid &g)
    {
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(match(g, &m)) << std::hex << g.objectId;
        EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(m._isCompatible, 1);
        EXPECT_EQ(m.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
    }
    PRESPsServiceEventListener eventListener_{};
};

TEST_F(PsServiceLinkEventTest, theLocalEndpointsEventLinksEveryRemoteReaderAlreadyKnown)
{
    Remote first, second, otherTopic;
    second.guid.objectId = 0x207;
    otherTopic.guid.objectId = 0x307;
    otherTopic.topic = TOPIC_B;
    (void)addRemote(first);
    (void)addRemote(second);
    (void)addRemote(otherTopic);
    EXPECT_EQ(fire(true, rig_.writer.writerRef, psrig::WriterSettings{}.objectId), 0);
    expectLinked(first.guid);
    expectLinked(second.guid);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(otherTopic.guid, &m));
    EXPECT_EQ(be_.asserted.size(), 2u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 2);
    /* The same event again links nothing twice. */
    EXPECT_EQ(fire(true, rig_.writer.writerRef, psrig::WriterSettings{}.objectId), 0);
    EXPECT_EQ(be_.asserted.size(), 2u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 2);
}

TEST_F(PsServiceLinkEventTest, aRemoteReadersEventLinksItWithTheEnabledWriter)
{
    Remote remote;
    const VRAKWeakReference ref = addRemote(remote);
    EXPECT_EQ(fire(false, ref, remote.guid.objectId), 0);
    expectLinked(remote.guid);
    ASSERT_EQ(be_.asserted.size(), 1u);
    EXPECT_EQ(be_.asserted[0].reader.objectId, 0x107u);
    EXPECT_EQ(writerRW().publicationMatchStatus.current_count, 1);
    /* A later local event for the same writer finds the match. */
    EXPECT_EQ(fire(true, rig_.writer.writerRef, psrig::WriterSettings{}.objectId), 0);
    EXPECT_EQ(be_.asserted.size(), 1u);
    EXPECT_EQ(writerRW().publicationMatchStatus.total_count, 1);
}

TEST_F(PsServiceLinkEventTest, anEventForARowRemovedMeanwhileLinksNothing)
{
    Remote remote;
    VRAKWeakReference stale = addRemote(remote);
    stale.generation += 1; /* the row the event named is gone */
    EXPECT_EQ(fire(false, stale, remote.guid.objectId), 0);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(remote.guid, &m));
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceLinkTest, aRemoteReaderOnAnotherTopicIsNotLinked)
{
    Remote other;
    other.topic = TOPIC_B;
    const VRAKWeakReference ref = addRemote(other);
    ASSERT_EQ(linkWriter(), 1);
    ASSERT_EQ(linkRemote(ref), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(other.guid, &m));
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceLinkSettings, aReliablePairGoesToTheReliableServiceAndTheHistory)
{
    psrig::WriterSettings settings;
    settings.reliabilityKind = PRES_RELIABILITY_KIND_RELIABLE;
    ASSERT_NO_FATAL_FAILURE(start(settings));
    Remote r;
    r.reliability = PRES_RELIABILITY_KIND_RELIABLE;
    r.virtualGuid = r.guid;
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(r.guid, &m));
    EXPECT_EQ(m.serviceMask, PRES_PS_MATCH_SERVICE_RELIABLE);
    EXPECT_EQ(memcmp(&m.historyVirtualGuid, &r.guid, sizeof(r.guid)), 0);
    ASSERT_EQ(sr_.asserted.size(), 1u);
    EXPECT_EQ(VRAKWeakReference_compare(&sr_.asserted[0].writer, &rig_.commendRefs[0].reliable), 0);
    EXPECT_TRUE(be_.asserted.empty());
    /* The reliable reader counts in the writer's liveliness too. */
    EXPECT_EQ(writerRW().livelinessChangedStatus.alive_count, 1);
}

TEST_F(PsServiceLinkTest, aReliableReaderOfABestEffortWriterIsAssertedNowhere)
{
    Remote r;
    r.reliability = PRES_RELIABILITY_KIND_RELIABLE;
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(r.guid, &m));
    EXPECT_EQ(m.serviceMask, 0);
    EXPECT_TRUE(be_.asserted.empty());
    EXPECT_TRUE(sr_.asserted.empty());
}

TEST_F(PsServiceLinkTest, theStatelessMessageReaderGoesToTheAnonymousService)
{
    Remote r;
    r.guid.objectId = 0x000201C4u;
    ASSERT_TRUE(
        replaceWriter([](PRESPsServiceWriterRO *ro, PRESPsServiceWriterRW *) { ro->guid.objectId = 0x000201C3u; }));
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    ASSERT_EQ(anon_.asserted.size(), 1u);
    EXPECT_EQ(anon_.asserted[0].unicastCount, 1) << "the reader's unicast locators, the whole list";
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceLinkTest, anIncompatiblePairKeepsAnUnlinkedMatchAndReportsThePolicy)
{
    ASSERT_TRUE(replaceWriter([&](PRESPsServiceWriterRO *, PRESPsServiceWriterRW *rw) {
        rw->writerListener = &listeners_.writer;
        rw->writerListenerMask = PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS;
        PRESPsWriter_initializeStatuses(rw);
    }));
    Remote r;
    r.durability = 1; /* asks more than the volatile writer offers */
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(r.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    EXPECT_TRUE(be_.asserted.empty());
    ASSERT_EQ(listeners_.slots(), std::vector<std::string>{"onOfferedIncompatibleQos"});
    const PRESPsServiceWriterRW rw = writerRW();
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count, 1);
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.last_policy_id, PRES_QOS_POLICY_ID_DURABILITY);
    EXPECT_EQ(rw.offeredIncompatibleQosStatus.total_count_change, 0); /* the listener took it */
    EXPECT_EQ(rw.publicationMatchStatus.total_count, 0);
}

TEST_F(PsServiceLinkTest, theMatchLimitRefusesUserWritersWithNoRowLeft)
{
    rig_.service.core.property.writerMatch.maximal = 0;
    const Remote r;
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(r.guid, &m));
    EXPECT_EQ(rig_.service.core.userWriterMatchCount, 0);
    EXPECT_TRUE(logged("exceed maximum count 0"));
}

TEST_F(PsServiceLinkSettings, theMatchLimitLeavesBuiltinWritersAlone)
{
    psrig::WriterSettings settings;
    settings.objectId = 0x1C2; /* builtin keyed writer */
    ASSERT_NO_FATAL_FAILURE(start(settings));
    rig_.service.core.property.writerMatch.maximal = 0;
    Remote r;
    r.guid.objectId = 0x1C7;
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(r.guid, &m));
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(rig_.service.core.userWriterMatchCount, 0);
}

TEST_F(PsServiceLinkTest, aReaderOfAnotherTypeOnTheTopicIsNotMatched)
{
    Remote r;
    r.type = linkrig::TYPE_B;
    ASSERT_EQ(linkRemote(addRemote(r)), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(r.guid, &m));
    EXPECT_TRUE(be_.asserted.empty());
    EXPECT_TRUE(statusCalls_.calls.empty());
    EXPECT_NE(logtest::allLogged().find("TypeB"), std::string::npos) << logtest::allLogged();
}

TEST_F(PsServiceLinkTest, anUnkeyedReaderOfAKeyedWriterIsAnInconsistentTopic)
{
    Remote r;
    r.guid.objectId = 0x104;
    ASSERT_EQ(linkRemote(addRemote(r)), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(match(r.guid, &m));
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceLinkTest, aRefusingWriterServiceFailsTheLinkAndLeavesTheMatchIncompatible)
{
    be_.refuse = true;
    const Remote r;
    EXPECT_EQ(linkRemote(addRemote(r)), 0);
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(r.guid, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_NE(m._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(writerRW().publicationMatchStatus.total_count, 0);
}

/* A first match offers the remote reader's stored topic queries to the
 * writer once, as a new match with the reader's dispatch stamp; a pair
 * linked again or left incompatible offers nothing. */
TEST_F(PsServiceLinkTest, aFirstMatchOffersTheRemoteReadersStoredTopicQueriesOnce)
{
    using linkfix::g_offered;
    g_offered.clear();
    const PRESPsServiceDispatchMatchingTopicQueriesFunction saved = rig_.service.dispatchMatchingTopicQueries;
    rig_.service.dispatchMatchingTopicQueries = linkfix::recordOffered;
    const Remote linked;
    const VRAKWeakReference ref = addRemote(linked);
    ASSERT_TRUE(testsupport::editRecord<PRESPsServiceRemoteReaderRW>(
        rig_.service.remoteReaderCursor, ref, rig_.worker,
        [](PRESPsServiceRemoteReaderRW *rw) { rw->dispatchStamp = 77; }));
    ASSERT_EQ(linkRemote(ref), 1) << logtest::allLogged();
    ASSERT_EQ(g_offered.size(), 1u);
    EXPECT_EQ(memcmp(&g_offered[0].reader, &linked.guid, sizeof(linked.guid)), 0);
    EXPECT_EQ(g_offered[0].stamp, 77);
    EXPECT_EQ(g_offered[0].kind, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH);
    ASSERT_EQ(linkWriter(), 1); /* the match exists */
    Remote incompatible;
    incompatible.guid.objectId = 0x207;
    incompatible.durability = 1; /* asks more than the volatile writer offers */
    ASSERT_EQ(linkRemote(addRemote(incompatible)), 1);
    EXPECT_EQ(g_offered.size(), 1u);
    rig_.service.dispatchMatchingTopicQueries = saved;
}

/* A writer naming its related reader, matched with a remote reader that
 * names its related writer, posts the related-endpoint link event as the
 * last step of the match; when the event cannot be posted the link fails
 * and the match stays unlinked, reaching no service and no status. */
TEST_F(PsServiceLinkTest, aRelatedPairPostsTheRelatedLinkEventAndAFailedPostLeavesItUnlinked)
{
    const MIGRtpsGuid relatedReader = {9, 9, 9, 0x307};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->relatedReaderGuid = relatedReader; }));
    linkfix::Posts posts;
    ORXEventGenerator *const saved = rig_.service.facadeEventGenerator;
    rig_.service.facadeEventGenerator = &posts.parent;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        posts.refuse = refuse;
        posts.posts.clear();
        Remote r;
        r.guid.objectId = refuse ? 0x207u : 0x107u;
        r.related = {0xAA, 0xBB, 0xCC, 0x402};
        const size_t assertedBefore = be_.asserted.size();
        const int32_t currentBefore = writerRW().publicationMatchStatus.current_count;
        ASSERT_EQ(linkRemote(addRemote(r)), refuse ? 0 : 1) << logtest::allLogged();
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(match(r.guid, &m));
        EXPECT_EQ(m._isCompatible, refuse ? 0 : 1);
        EXPECT_EQ(m._state, refuse ? PRES_PS_MATCH_STATE_NEVER_LINKED : PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(be_.asserted.size(), assertedBefore + (refuse ? 0u : 1u));
        EXPECT_EQ(writerRW().publicationMatchStatus.current_count, currentBefore + (refuse ? 0 : 1));
        if (refuse) {
            EXPECT_TRUE(logged("rw match compatibility")) << logtest::allLogged();
            continue;
        }
        ASSERT_EQ(posts.posts.size(), 1u);
        EXPECT_EQ(posts.posts[0].label, "LINK RELATED DR");
        const PRESPsServiceRelatedEndpointEventData &d = posts.posts[0].data;
        EXPECT_EQ(d.localWriterObjectId, rig_.writer.guid.objectId);
        EXPECT_EQ(memcmp(&d.remoteReaderGuid, &r.guid, sizeof(r.guid)), 0);
        EXPECT_EQ(d.localReaderObjectId, relatedReader.objectId);
        EXPECT_EQ(memcmp(&d.remoteWriterGuid, &r.related, sizeof(r.related)), 0);
    }
    EXPECT_EQ(statusCalls_.calls.size(), 1u);
    rig_.service.facadeEventGenerator = saved;
}

/* A pair that fails ends the sweep, and the sweep's line names both
 * endpoints of that pair: the local endpoint's sweep with both GUIDs, the
 * remote endpoint's with the local object id and the remote GUID. */
TEST_F(PsServiceLinkTest, aFailedPairEndsEitherSweepWithALineNamingThePair)
{
    be_.refuse = true;
    const MIGRtpsGuid &w = rig_.writer.guid;
    const Remote first;
    (void)addRemote(first);
    EXPECT_EQ(linkWriter(), 0);
    const MIGRtpsGuid &f = first.guid;
    char line[256];
    snprintf(
        line, sizeof(line),
        "[Local Endpoint: %x %x %x %x] [Remote Endpoint: %x %x %x %x] failed to link local writer to remote reader",
        w.hostId, w.appId, w.instanceId, w.objectId, f.hostId, f.appId, f.instanceId, f.objectId);
    EXPECT_TRUE(logged(line)) << logtest::allLogged();
    Remote second;
    second.guid.objectId = 0x207;
    EXPECT_EQ(linkRemote(addRemote(second)), 0);
    const MIGRtpsGuid &g = second.guid;
    snprintf(line, sizeof(line), "writer 0x%08X to remote reader 0x%08X,0x%08X,0x%08X:0x%08X", w.objectId, g.hostId,
             g.appId, g.instanceId, g.objectId);
    EXPECT_TRUE(logged(line)) << logtest::allLogged();
}

TEST_F(PsServiceLinkTest, filterIndicesGrowOnlyWhenAllowed)
{
    PRESPsServiceWriterRW rw{};
    rw.filterStatus.validity = 0x3u; /* two free indices */
    int32_t capacity = 2, index = -1;
    EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(&rw, &index, &capacity, 32, 0), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(&rw, &index, &capacity, 32, 0), 1);
    EXPECT_EQ(index, 1);
    /* Full and no growth: none, and the caller must not link. */
    EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(&rw, &index, &capacity, 32, 0), 0);
    EXPECT_EQ(index, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(capacity, 2);
    /* A freed index is found again. */
    PRESPsServiceWriterRW_releaseFilterIndex(&rw, 1);
    EXPECT_EQ(rw.remoteReaderFilterCount, 1);
    EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(&rw, &index, &capacity, 32, 0), 1);
    EXPECT_EQ(index, 1);
    PRESPsServiceWriterRW_releaseFilterIndex(&rw, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(rw.remoteReaderFilterCount, 2);
    /* Growth allowed: the status grows by the step and the new index is
     * the first of the grown part (only indices 0 and 1 of the first word
     * were ever free here). */
    EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(&rw, &index, &capacity, 32, 1), 1);
    EXPECT_EQ(capacity, 34);
    EXPECT_EQ(index, 32);
    COMMENDFilterStatus_finalize(&rw.filterStatus);
}

} // namespace

namespace {

using linkfix::PsServiceReaderLinkTest;

TEST_F(PsServiceReaderLinkTest, eachSessionOfARemoteWriterIsLinkedAndTheFirstIsCounted)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref = addRemoteWriter(writer, 3);
    ASSERT_EQ(link(ref), 1) << logtest::allLogged();
    ASSERT_EQ(be_.asserted.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        MIGRtpsGuid session = writer;
        session.objectId += 256 * i;
        EXPECT_EQ(be_.asserted[i].writer.objectId, session.objectId);
        EXPECT_EQ(be_.asserted[i].reader, rig_.reader.guid.objectId);
        /* Entry ports only on a session's channel locators, which the row
         * does not keep: never on the writer's unicast locators. */
        EXPECT_EQ(be_.asserted[i].entryports, 0);
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(readerMatch(session, &m)) << i;
        EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(m.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
        EXPECT_EQ(m.statusRepresentative, i == 0 ? 1 : 0);
    }
    EXPECT_TRUE(sr_.asserted.empty());
    /* Linked again: every session exists, nothing more is counted. */
    ASSERT_EQ(link(ref), 1);
    EXPECT_EQ(be_.asserted.size(), 3u);
    ASSERT_EQ(statusCalls_.calls.size(), 1u); /* once per remote writer */
    EXPECT_EQ(statusCalls_.calls[0].local.objectId, rig_.reader.guid.objectId);
    EXPECT_EQ(statusCalls_.calls[0].remote.objectId, writer.objectId);
    const PRESPsServiceReaderRW rw = readerRW();
    EXPECT_EQ(rw.subscriptionMatchStatus.total_count, 1);
    EXPECT_EQ(rw.subscriptionMatchStatus.current_count, 1);
    EXPECT_EQ(rw.livelinessChangedStatus.alive_count, 1);
    EXPECT_EQ(rig_.service.core.userReaderMatchCount, 3);
}

/* The rig's reader row lives in an area below the match table's, which
 * the table's clean-up (holding the table's area) may never enter: the
 * reader's match rows are asserted without an area, so once removed the
 * next clean-up frees them (with the reader's area they would wait for
 * good, and the table and database with them). */
TEST_F(PsServiceReaderLinkTest, matchRowsTakeNoReaderAreaTheTablesCleanUpMayNotEnter)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    ASSERT_EQ(link(addRemoteWriter(writer, 2)), 1) << logtest::allLogged();
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, rig_.worker));
    ASSERT_TRUE(VRAKCursor_lockTable(c, nullptr));
    for (uint32_t i = 0; i < 2; ++i) {
        PRESPsServiceMatchingKey key;
        memset(&key, 0, sizeof(key));
        key.remoteGuid = writer;
        key.remoteGuid.objectId += 256 * i;
        key.localObjectId = rig_.reader.guid.objectId;
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key)) << i;
        EXPECT_EQ(VRAKCursor_getRecordEAFnc(c), nullptr) << i;
        EXPECT_TRUE(VRAKCursor_removeRecord(c, nullptr, nullptr)) << i;
    }
    VRAKCursor_finish(c);
    const VRAKTable *table = rig_.service.readerMatchingTable;
    ASSERT_NE(table, nullptr);
    int32_t finished = 0;
    ASSERT_TRUE(VRAKDatabase_cleanup(rig_.database, &finished, rig_.worker));
    EXPECT_EQ(table->deferredList, nullptr);
}

TEST_F(PsServiceReaderLinkTest, withoutTheTopicNoMatchIsMade)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    ASSERT_EQ(link(addRemoteWriter(writer, 1), 0), 1) << logtest::allLogged();
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(readerMatch(writer, &m));
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceReaderLinkTest, theReaderMatchLimitRefusesWithNoRowLeft)
{
    rig_.service.core.property.readerMatch.maximal = 1;
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    ASSERT_EQ(link(addRemoteWriter(writer, 2)), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_TRUE(readerMatch(writer, &m));
    MIGRtpsGuid second = writer;
    second.objectId += 256;
    EXPECT_FALSE(readerMatch(second, &m));
    EXPECT_EQ(rig_.service.core.userReaderMatchCount, 1);
}

int32_t refuseAssertWriter(COMMENDReaderService *, uint32_t, const MIGRtpsGuid *, const void *, const void *,
                           const COMMENDEntryportLocatorList *, VRAKWorker *) noexcept
{
    return 0;
}

/* A protocol reader that refuses a session writer fails the pair (no
 * session of it linked), and the line names the protocol reader of the
 * reader's reliability. */
TEST_F(PsServiceReaderLinkTest, aRefusedSessionWriterNamesTheProtocolReaderThatRefusedIt)
{
    be_.parent.assertRemoteWriter = refuseAssertWriter;
    sr_.parent.assertRemoteWriter = refuseAssertWriter;
    const struct {
        int32_t reliability;
        const char *line;
        const char *notLogged;
    } cases[] = {
        {PRES_RELIABILITY_KIND_BEST_EFFORT, "!ber->assertRemoteWriter", "srr->assertRemoteWriter"},
        {PRES_RELIABILITY_KIND_RELIABLE, "!srr->assertRemoteWriter", "ber->assertRemoteWriter"},
    };
    uint32_t objectId = 0x102;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        logtest::clearCaptured();
        ASSERT_TRUE(testsupport::editRecord<PRESPsServiceReaderRW>(
            rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
            [&](PRESPsServiceReaderRW *rw) { rw->reliabilityKind = c.reliability; }));
        const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, objectId};
        objectId += 0x1000;
        EXPECT_EQ(link(addRemoteWriter(writer, 1, 0, linkrig::TOPIC_A, c.reliability)), 0) << logtest::allLogged();
        EXPECT_TRUE(logged(c.line)) << logtest::allLogged();
        EXPECT_FALSE(logged(c.notLogged)) << logtest::allLogged();
        EXPECT_TRUE(logged("compatible local reader remote session writer link state")) << logtest::allLogged();
        EXPECT_TRUE(logged("Compatible local reader remote session writer link state for any sessions."))
            << logtest::allLogged();
        PRESPsServiceMatchingRW m{};
        ASSERT_TRUE(readerMatch(writer, &m));
        EXPECT_EQ(m._isCompatible, 0);
        EXPECT_EQ(m.serviceMask, 0);
        EXPECT_NE(m._state, PRES_PS_MATCH_STATE_ALIVE);
    }
}

/* The collator of the keyed reader below, and whether the session
 * writer's queue was in it when the protocol reader was asked. */
PRESCstReaderCollator *g_collator = nullptr;
bool g_queueSeenAtAssertion = false;

int32_t refuseAfterLookingForTheQueue(COMMENDReaderService *, uint32_t, const MIGRtpsGuid *writer, const void *,
                                      const void *, const COMMENDEntryportLocatorList *, VRAKWorker *) noexcept
{
    g_queueSeenAtAssertion = PRESCstReaderCollator_findRemoteWriterQueue(
                                 g_collator, writer, PRES_CST_READER_COLLATOR_FIND_ACTIVE) != nullptr;
    return 0;
}

/* A keyed reader with a collator: the queue made for a session writer
 * before the protocol reader refused it goes back, so that the match
 * holds none and the collator keeps no active queue of a writer the
 * reader does not hear from. */
TEST_F(PsServiceReaderLinkTest, aRefusedSessionWriterGivesBackTheQueueMadeForIt)
{
    collatortest::FakeType type;
    PRESTypePlugin plugin = collatortest::makePlugin(true);
    ORXClock clock;
    memset(&clock, 0, sizeof(clock));
    clock.getTime = collatortest::fakeClockTime;
    const PRESCstReaderCollatorProperty property = collatortest::defaultProperty();
    PRESCstReaderCollatorResources resources;
    memset(&resources, 0, sizeof(resources));
    resources.typePlugin = &plugin;
    resources.typePluginEndpointData = &type;
    resources.clock = &clock;
    g_collator = PRESCstReaderCollator_new(&property, &resources, rig_.worker);
    ASSERT_NE(g_collator, nullptr) << logtest::allLogged();
    ASSERT_TRUE(
        testsupport::editRecord<PRESPsServiceReaderRW>(rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
                                                       [&](PRESPsServiceReaderRW *rw) { rw->collator = g_collator; }));
    be_.parent.assertRemoteWriter = refuseAfterLookingForTheQueue;
    g_queueSeenAtAssertion = false;

    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    EXPECT_EQ(link(addRemoteWriter(writer, 1)), 0) << logtest::allLogged();
    EXPECT_TRUE(g_queueSeenAtAssertion) << "the queue is made before the protocol reader is asked";
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(readerMatch(writer, &m));
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m.writerQueues.count, 0);
    EXPECT_EQ(m.writerQueues.collatorEntry, nullptr);
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(g_collator, &writer, PRES_CST_READER_COLLATOR_FIND_ACTIVE),
              nullptr);

    ASSERT_TRUE(
        testsupport::editRecord<PRESPsServiceReaderRW>(rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
                                                       [&](PRESPsServiceReaderRW *rw) { rw->collator = nullptr; }));
    PRESCstReaderCollator_delete(g_collator, rig_.worker);
    g_collator = nullptr;
}

using testsupport::listsSession;
using testsupport::newGroupLinkList;

/* A reader of GROUP scope whose collator holds a virtual writer list that
 * keeps group-linked writers (at most listMax of them). */
class PsServiceGroupLinkTest : public PsServiceReaderLinkTest {
protected:
    void useList(int32_t readerScope, int32_t listMax)
    {
        list_ = newGroupLinkList(listMax);
        ASSERT_NE(list_, nullptr);
        memset(&collator_, 0, sizeof(collator_));
        collator_.virtualWriterList = list_;
        ASSERT_TRUE(testsupport::editRecord<PRESPsServiceReaderRW>(rig_.service.readerCursor, rig_.reader.readerRef,
                                                                   rig_.worker, [&](PRESPsServiceReaderRW *rw) {
                                                                       rw->collator = &collator_;
                                                                       rw->settings.accessScope = readerScope;
                                                                   }));
    }
    void TearDown() override
    {
        if (list_ != nullptr) {
            (void)testsupport::editRecord<PRESPsServiceReaderRW>(
                rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
                [&](PRESPsServiceReaderRW *rw) { rw->collator = nullptr; });
            PRESReaderQueueVirtualWriterList_delete(list_);
        }
        PsServiceReaderLinkTest::TearDown();
    }
    bool listed(const MIGRtpsGuid &guid, int32_t session) { return listsSession(list_, guid, session); }

    PRESReaderQueueVirtualWriterList *list_ = nullptr;
    PRESCstReaderCollator collator_;
};

/* A GROUP-scope remote writer on another topic becomes a virtual writer
 * of a GROUP-scope reader under each session, with no match. */
TEST_F(PsServiceGroupLinkTest, aGroupScopePairOnAnotherTopicLinksEachSessionIntoTheReadersListWithoutAMatch)
{
    useList(PRES_PS_ACCESS_SCOPE_GROUP, -1);
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    const VRAKWeakReference ref =
        addRemoteWriter(writer, 2, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_PS_ACCESS_SCOPE_GROUP);
    EXPECT_EQ(link(ref, 0, 1), 1) << logtest::allLogged();
    EXPECT_TRUE(listed(writer, 0));
    EXPECT_TRUE(listed(writer, 1));
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(readerMatch(writer, &m)) << "a group link makes no match";
    EXPECT_EQ(link(ref, 0, 1), 1) << "linking again is harmless";
    EXPECT_TRUE(listed(writer, 1));
}

/* Pairs that are not group links leave the list empty: a TOPIC-scope
 * reader, a TOPIC-scope writer, a GROUP writer of the Brennic service kind
 * (whose removal counts it as TOPIC), and a sweep that found no group link. */
TEST_F(PsServiceGroupLinkTest, aPairThatIsNotAGroupLinkAddsNoVirtualWriter)
{
    struct Case {
        const char *name;
        int32_t readerScope, writerScope, serviceKind, groupFlag;
    };
    const Case cases[] = {
        {"TOPIC reader", PRES_PS_ACCESS_SCOPE_TOPIC, PRES_PS_ACCESS_SCOPE_GROUP, 0, 1},
        {"TOPIC writer", PRES_PS_ACCESS_SCOPE_GROUP, PRES_PS_ACCESS_SCOPE_TOPIC, 0, 1},
        {"Brennic writer", PRES_PS_ACCESS_SCOPE_GROUP, PRES_PS_ACCESS_SCOPE_GROUP, PRES_PS_SERVICE_KIND_BRENNIC, 1},
        {"no group flag", PRES_PS_ACCESS_SCOPE_GROUP, PRES_PS_ACCESS_SCOPE_GROUP, 0, 0},
    };
    uint32_t oid = 0x102;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (list_ == nullptr) useList(c.readerScope, -1);
        ASSERT_TRUE(testsupport::editRecord<PRESPsServiceReaderRW>(
            rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
            [&](PRESPsServiceReaderRW *rw) { rw->settings.accessScope = c.readerScope; }));
        const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, oid};
        oid += 0x1000;
        EXPECT_EQ(link(addRemoteWriter(writer, 1, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT, c.writerScope,
                                       c.serviceKind),
                       0, c.groupFlag),
                  1)
            << logtest::allLogged();
        EXPECT_FALSE(listed(writer, 0));
    }
}

/* A list that cannot take the second session: the link fails and the
 * first session, added by the same call, is taken out again. */
TEST_F(PsServiceGroupLinkTest, aSessionTheListCannotTakeFailsTheLinkAndLeavesTheListAsBefore)
{
    useList(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x102};
    EXPECT_EQ(link(addRemoteWriter(writer, 2, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT,
                                   PRES_PS_ACCESS_SCOPE_GROUP),
                   0, 1),
              0);
    EXPECT_TRUE(logged("remote writer in virtual writer list")) << logtest::allLogged();
    EXPECT_FALSE(listed(writer, 0));
    EXPECT_FALSE(listed(writer, 1));
    const MIGRtpsGuid single = {0xAA, 0xBB, 0xCC, 0x1102};
    EXPECT_EQ(link(addRemoteWriter(single, 1, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT,
                                   PRES_PS_ACCESS_SCOPE_GROUP),
                   0, 1),
              1)
        << "the freed place takes another writer";
    EXPECT_TRUE(listed(single, 0));
}

/* The sweeps need the reader's endpoint record (its topics): a reader
 * table with one, its row made linkable on topic A. */
class PsServiceReaderSweepTest : public PsServiceReaderLinkTest {
protected:
    void SetUp() override
    {
        PsServiceReaderLinkTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE((rig_.createTable<PRESPsServiceWriterRO, PRESPsServiceReaderRW>(
            &readerTable_, PRES_PS_SERVICE_READER_TABLE, 8, VRAKOrderedDataType_compareDoubleUInt, rig_.writerEa)));
        riggedReaderCursor_ = rig_.service.readerCursor;
        rig_.service.readerCursor = VRAKDatabase_createCursorPerWorker(rig_.database, &readerTable_);
        ASSERT_NE(rig_.service.readerCursor, nullptr);
        /* Reader rows keep the writer rows' read-only layout. */
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.endpoint.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        ro.endpoint.topicNames[0] = linkrig::name(rig_, linkrig::TOPIC_A);
        ro.endpoint.topicNameCount = 1;
        ro.endpoint.typeNames[0] = linkrig::name(rig_, linkrig::TYPE_A);
        ro.endpoint.typeNameCount = 1;
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.entity = &rig_.reader;
        const PRESPsServiceWriterKey key = {0x9, rig_.reader.guid.objectId};
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &c, nullptr, rig_.worker));
        EXPECT_TRUE(VRAKCursor_lockTable(c, nullptr) &&
                    VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &rig_.reader.readerRef, &key, &ro, &rw,
                                                      rig_.writerEa));
        VRAKCursor_finish(c);
    }
    void TearDown() override
    {
        if (riggedReaderCursor_ != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig_.database, rig_.service.readerCursor, rig_.worker);
            rig_.service.readerCursor = riggedReaderCursor_;
            (void)VRAKDatabase_removeTable(rig_.database, &readerTable_, rig_.worker);
        }
        PsServiceReaderLinkTest::TearDown();
    }
    VRAKWeakReference readerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKCursorPerWorker *riggedReaderCursor_ = nullptr;
};

TEST_F(PsServiceReaderSweepTest, theSweepsLinkInBothOrdersOfCreation)
{
    int32_t pending = 0;
    /* Remote writer first, then the reader's sweep. */
    const MIGRtpsGuid first = {0xAA, 0xBB, 0xCC, 0x102};
    (void)addRemoteWriter(first, 1);
    const MIGRtpsGuid other = {0xAA, 0xBB, 0xCC, 0x202};
    (void)addRemoteWriter(other, 1, 0, linkrig::TOPIC_B);
    ASSERT_EQ(
        PRESPsService_linkLocalReaderToRemoteWriters(&rig_.service, &pending, &rig_.reader.readerRef, rig_.worker), 1)
        << logtest::allLogged();
    /* Reader first, then the remote writer's sweep. */
    const MIGRtpsGuid second = {0xAA, 0xBB, 0xCC, 0x302};
    const VRAKWeakReference secondRef = addRemoteWriter(second, 1);
    ASSERT_EQ(PRESPsService_linkRemoteWriterToLocalReaders(&rig_.service, &pending, &secondRef, rig_.worker), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_TRUE(readerMatch(first, &m));
    EXPECT_TRUE(readerMatch(second, &m));
    EXPECT_FALSE(readerMatch(other, &m));
    EXPECT_EQ(be_.asserted.size(), 2u);
    EXPECT_EQ(readerRW().subscriptionMatchStatus.current_count, 2);
}

/* Both sweeps find group links on other topics: the reader's sweep over
 * the remote writers, a remote writer's sweep over every reader (not only
 * those of its topic). A TOPIC-scope writer on another topic is left out. */
TEST_F(PsServiceReaderSweepTest, bothSweepsGroupLinkWritersOfOtherTopics)
{
    PRESReaderQueueVirtualWriterList *list = newGroupLinkList(-1);
    ASSERT_NE(list, nullptr);
    PRESCstReaderCollator collator;
    memset(&collator, 0, sizeof(collator));
    collator.virtualWriterList = list;
    auto setReader = [&](PRESCstReaderCollator *c, int32_t scope) {
        return testsupport::editRecord<PRESPsServiceReaderRW>(rig_.service.readerCursor, rig_.reader.readerRef,
                                                              rig_.worker, [&](PRESPsServiceReaderRW *rw) {
                                                                  rw->collator = c;
                                                                  rw->settings.accessScope = scope;
                                                              });
    };
    ASSERT_TRUE(setReader(&collator, PRES_PS_ACCESS_SCOPE_GROUP));
    int32_t pending = 0;
    const MIGRtpsGuid first = {0xAA, 0xBB, 0xCC, 0x102};
    (void)addRemoteWriter(first, 2, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_PS_ACCESS_SCOPE_GROUP);
    const MIGRtpsGuid topicScope = {0xAA, 0xBB, 0xCC, 0x302};
    (void)addRemoteWriter(topicScope, 1, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT,
                          PRES_PS_ACCESS_SCOPE_TOPIC);
    EXPECT_EQ(
        PRESPsService_linkLocalReaderToRemoteWriters(&rig_.service, &pending, &rig_.reader.readerRef, rig_.worker), 1)
        << logtest::allLogged();
    const MIGRtpsGuid second = {0xAA, 0xBB, 0xCC, 0x502};
    const VRAKWeakReference secondRef =
        addRemoteWriter(second, 1, 0, linkrig::TOPIC_B, PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_PS_ACCESS_SCOPE_GROUP);
    EXPECT_EQ(PRESPsService_linkRemoteWriterToLocalReaders(&rig_.service, &pending, &secondRef, rig_.worker), 1)
        << logtest::allLogged();
    EXPECT_TRUE(listsSession(list, first, 0));
    EXPECT_TRUE(listsSession(list, first, 1));
    EXPECT_TRUE(listsSession(list, second, 0));
    EXPECT_FALSE(listsSession(list, topicScope, 0));
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(readerMatch(first, &m)) << "no match on another topic";
    ASSERT_TRUE(setReader(nullptr, 0));
    PRESReaderQueueVirtualWriterList_delete(list);
}

/* The reader side of the same: a pair whose check fails logs the check,
 * the sessions and the pair, ends the sweep, and the sweep's line names
 * the pair. */
TEST_F(PsServiceReaderSweepTest, aFailedPairEndsEitherSweepWithALineNamingThePair)
{
    /* A partition that can no longer be read fails the pair's check. */
    VRAKWeakReference stale = linkrig::name(rig_, linkrig::TOPIC_B);
    ++stale.generation;
    ASSERT_TRUE(testsupport::editRecord<PRESPsServiceReaderRW>(
        rig_.service.readerCursor, rig_.reader.readerRef, rig_.worker,
        [&](PRESPsServiceReaderRW *rw) { rw->settings.partition = stale; }));
    int32_t pending = 0;
    const MIGRtpsGuid &r = rig_.reader.guid;
    const MIGRtpsGuid first = {0xAA, 0xBB, 0xCC, 0x102};
    (void)addRemoteWriter(first, 1);
    EXPECT_EQ(
        PRESPsService_linkLocalReaderToRemoteWriters(&rig_.service, &pending, &rig_.reader.readerRef, rig_.worker), 0);
    EXPECT_TRUE(logged("check local reader to remote writer compatibility")) << logtest::allLogged();
    EXPECT_TRUE(logged("link local reader to writer")) << logtest::allLogged();
    EXPECT_TRUE(logged("local reader remote writer session matches")) << logtest::allLogged();
    char line[256];
    snprintf(
        line, sizeof(line),
        "[Local Endpoint: %x %x %x %x] [Remote Endpoint: %x %x %x %x] failed to link local reader to remote writer",
        r.hostId, r.appId, r.instanceId, r.objectId, first.hostId, first.appId, first.instanceId, first.objectId);
    EXPECT_TRUE(logged(line)) << logtest::allLogged();
    const MIGRtpsGuid second = {0xAA, 0xBB, 0xCC, 0x302};
    const VRAKWeakReference secondRef = addRemoteWriter(second, 1);
    EXPECT_EQ(PRESPsService_linkRemoteWriterToLocalReaders(&rig_.service, &pending, &secondRef, rig_.worker), 0);
    snprintf(line, sizeof(line), "reader 0x%08X  to remote writer 0x%08X,0x%08X,0x%08X:0x%08X", r.objectId,
             second.hostId, second.appId, second.instanceId, second.objectId);
    EXPECT_TRUE(logged(line)) << logtest::allLogged();
    EXPECT_TRUE(be_.asserted.empty());
}

TEST_F(PsServiceReaderLinkTest, anUnkeyedWriterOfAKeyedReaderIsAnInconsistentTopic)
{
    const MIGRtpsGuid writer = {0xAA, 0xBB, 0xCC, 0x103};
    ASSERT_EQ(link(addRemoteWriter(writer, 1)), 1);
    PRESPsServiceMatchingRW m{};
    EXPECT_FALSE(readerMatch(writer, &m));
}

/* ---- Put-off credential tokens ---- */

/* The remote operations' token slot: each call recorded, one service id
 * refused on demand. */
struct TokenCall {
    MIGRtpsGuidPrefix prefix;
    uint32_t serviceId;
};
std::vector<TokenCall> g_tokenCalls;
uint32_t g_refusedToken = 0;

int32_t recordTokenIfNeeded(PRESParticipant *, const MIGRtpsGuidPrefix *prefix, uint32_t serviceId,
                            VRAKWorker *) noexcept
{
    g_tokenCalls.push_back({*prefix, serviceId});
    return serviceId == g_refusedToken ? 0 : 1;
}

class PsServicePutOffTokens : public PsServiceLinkSettings {
protected:
    void SetUp() override
    {
        PsServiceLinkSettings::SetUp();
        g_tokenCalls.clear();
        g_refusedToken = 0;
        operations_.writeParticipantTokenIfNeeded = recordTokenIfNeeded;
    }
    /* A reliable writer of objectId whose participant has the slot. */
    void startWriter(uint32_t objectId)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_RELIABILITY_KIND_RELIABLE;
        settings.objectId = objectId;
        ASSERT_NO_FATAL_FAILURE(start(settings));
        rig_.service.core.participant->remoteOperations = &operations_;
    }
    VRAKWeakReference reliableReader(uint32_t objectId)
    {
        Remote r;
        r.guid.objectId = objectId;
        r.reliability = PRES_RELIABILITY_KIND_RELIABLE;
        return addRemote(r);
    }
    std::vector<uint32_t> tokenIds()
    {
        std::vector<uint32_t> ids;
        for (const TokenCall &c : g_tokenCalls) ids.push_back(c.serviceId);
        return ids;
    }
    PRESParticipantRemoteOperations operations_{};
};

TEST_F(PsServicePutOffTokens, theKeyExchangeReadersFirstLinkSendsThemInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startWriter(0xFF0202C3u));
    const Remote r;
    ASSERT_EQ(linkRemote(reliableReader(0xFF0202C4u)), 1) << logtest::allLogged();
    EXPECT_EQ(tokenIds(), (std::vector<uint32_t>{9, 10, 11}));
    for (const TokenCall &c : g_tokenCalls) {
        EXPECT_EQ(c.prefix.hostId, r.guid.hostId);
        EXPECT_EQ(c.prefix.appId, r.guid.appId);
        EXPECT_EQ(c.prefix.instanceId, r.guid.instanceId);
    }
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(MIGRtpsGuid{r.guid.hostId, r.guid.appId, r.guid.instanceId, 0xFF0202C4u}, &m));
    EXPECT_EQ(m.serviceMask, PRES_PS_MATCH_SERVICE_RELIABLE);
}

TEST_F(PsServicePutOffTokens, aRefusedTokenStopsTheRestAndIsLoggedButTheLinkStays)
{
    ASSERT_NO_FATAL_FAILURE(startWriter(0xFF0202C3u));
    g_refusedToken = 10;
    ASSERT_EQ(linkRemote(reliableReader(0xFF0202C4u)), 1) << logtest::allLogged();
    EXPECT_EQ(tokenIds(), (std::vector<uint32_t>{9, 10}));
    EXPECT_TRUE(logtest::logged("Put-off token (service id 10)")) << logtest::allLogged();
    const Remote r;
    PRESPsServiceMatchingRW m{};
    ASSERT_TRUE(match(MIGRtpsGuid{r.guid.hostId, r.guid.appId, r.guid.instanceId, 0xFF0202C4u}, &m));
    EXPECT_EQ(m._isCompatible, 1) << "the tokens stay put off; the key exchange link stands";
}

TEST_F(PsServicePutOffTokens, aMatchAssertedAgainAfterAChangeAsksAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWriter(0xFF0202C3u));
    const VRAKWeakReference remote = reliableReader(0xFF0202C4u);
    ASSERT_EQ(linkRemote(remote), 1) << logtest::allLogged();
    g_tokenCalls.clear();
    /* The remote reader's row changed (nothing that unlinks it): the
     * match is asserted again, and tokens put off meanwhile go out. */
    ASSERT_EQ(PRESPsService_modifyRemoteReaderInWrrTable(&rig_.service, &remote, rig_.worker), 1);
    EXPECT_EQ(tokenIds(), (std::vector<uint32_t>{9, 10, 11}));
}

TEST_F(PsServicePutOffTokens, otherPairsSendNone)
{
    ASSERT_NO_FATAL_FAILURE(startWriter(0x102u));
    ASSERT_EQ(linkRemote(reliableReader(0x107u)), 1) << logtest::allLogged();
    ASSERT_EQ(sr_.asserted.size(), 1u);
    EXPECT_TRUE(g_tokenCalls.empty());
}

} // namespace
