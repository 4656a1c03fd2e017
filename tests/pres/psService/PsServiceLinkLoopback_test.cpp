/* Linking end to end: two participants in one process, each with UDPv4 on
 * loopback. The first has a real service whose writer is created and
 * enabled through it (its writer-history driver and best-effort protocol
 * writer made by enabling); the second a best-effort reader. Discovery is
 * left out: the reader is asserted by hand as a remote reader of the
 * service, and linking makes the match, asserts the reader in the writer's
 * protocol writer, counts the publication-matched status, and the samples
 * written arrive intact at the reader. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PsServiceFixture.h"
#include "PsServiceSideSetup.h"
#include "PsServiceTables.h"
#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/ber/BeReaderService.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/psService/matching/PsFilteredTypeWriterRecords.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "support/AuthenticatingRemote.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/PsServiceSecurityStandIn.h"
#include "support/SecurityPluginStandIn.h"
#include "support/SecuritySuiteStandIn.h"

namespace ps_service_link_loopback_test {

namespace {

const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E1u, 0x00000012u, 0x00000001u};
constexpr uint32_t READER_OID = 0x104; /* unkeyed, as the writer */
const unsigned char SAMPLE[6] = {0x2A, 'l', 'i', 'n', 'k', 0x7F};
const unsigned char UNMATCHED_SAMPLE[6] = {0x2B, 'g', 'o', 'n', 'e', 0x7E};

struct Received {
    COMMENDReaderSampleListener sample;
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> intact{0};
    std::atomic<uint32_t> unmatched{0};         /* samples written while not matched */
    std::atomic<uint32_t> byParity[2] = {0, 0}; /* by the first byte of the sample: even, odd */
    std::atomic<uint32_t> tagged{0};            /* samples whose second byte is 'x' */
    Received() : sample{onNewData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, this} {}
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        auto *self = static_cast<Received *>(l->userData);
        if (s->dataBuffer.length >= 10 && memcmp(s->dataBuffer.pointer + 4, SAMPLE, 6) == 0) self->intact.store(1);
        if (s->dataBuffer.length >= 10 && memcmp(s->dataBuffer.pointer + 4, UNMATCHED_SAMPLE, 6) == 0) {
            self->unmatched.fetch_add(1);
        }
        if (s->dataBuffer.length >= 5) self->byParity[s->dataBuffer.pointer[4] % 2].fetch_add(1);
        if (s->dataBuffer.length >= 6 && s->dataBuffer.pointer[5] == 'x') self->tagged.fetch_add(1);
        self->count.fetch_add(1);
        return 1;
    }
};

/* The writer's side: a real service on a participant with UDPv4, a type
 * whose samples are six bytes, a topic and an enabled publisher. */
class PsServiceLinkLoopback : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion needs. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        prepareService();
        /* Linking is called below, not posted. */
        held_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                             const ORXEventCookie *, int32_t, const ORXEventActivityInfo *) -> int32_t { return 1; };
        service_->facadeEventGenerator = &held_;
        plugin_ = sixtype::plugin(&sizes_, "Six");
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Six", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "Link", "Six", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        pub_ = static_cast<PRESPsWriterGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x08, nullptr, nullptr, 0, nullptr, worker_));
        ASSERT_NE(pub_, nullptr);
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1) << logtest::allLogged();
    }
    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        PsServiceTest::TearDown();
    }

    /* The weak reference of a remote reader's row. */
    bool remoteReaderRef(const MIGRtpsGuid &guid, VRAKWeakReference *ref)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][0],
                                                         &c, nullptr, worker_)) {
            return false;
        }
        const bool found = VRAKCursor_gotoKeyEqual(c, nullptr, &guid) && VRAKCursor_getWeakReference(c, nullptr, ref);
        VRAKCursor_finish(c);
        return found;
    }

    bool readMatch(const MIGRtpsGuid &remote, uint32_t writerObjectId, PRESPsServiceMatchingRW *out)
    {
        return pstables::readWriterMatch(service_, remote, writerObjectId, out, worker_);
    }

    /* An unkeyed writer (best effort unless told), created and enabled
     * through the service. */
    PRESPsWriter *enabledWriter(int32_t reliabilityKind = 1)
    {
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        property.parameter.common.reliabilityQosPolicy.kind = reliabilityKind;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, pub_, &topic_->localTopicWR,
                                                          &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
        if (w == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_) != 1) return nullptr;
        return w;
    }
    static const PRESPsServiceWriterRW *rowOf(const PRESPsWriter *w)
    {
        return reinterpret_cast<const PRESPsServiceWriterRW *>(reinterpret_cast<const char *>(w) -
                                                               offsetof(PRESPsServiceWriterRW, handle));
    }

    /* A best-effort reader of the topic at 127.0.0.1:port. */
    static PRESPsRemoteReaderParameter remoteReaderAt(uint32_t port)
    {
        PRESPsRemoteReaderParameter remote;
        memset(&remote, 0, sizeof(remote));
        remote.endpoint.topicName = "Link";
        remote.endpoint.typeName = "Six";
        remote.endpoint.unicastLocator.count = 1;
        remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
        remote.multicastLocator.kind = -1;
        remote.endpoint.reliabilityQosPolicy.kind = 1; /* best effort */
        ORXNtpTime_setInfinite(&remote.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
        return remote;
    }

    /* The reader asserted by hand (its participant first, as discovery
     * would have left it) and linked as the posted event would: inside the
     * service's area. */
    void assertAndLink(const MIGRtpsGuid &guid, const PRESPsRemoteReaderParameter &remote)
    {
        ASSERT_TRUE(addRemoteParticipant(READER_PREFIX));
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
        VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(remoteReaderRef(guid, &remoteRef));
        int32_t pending = 0;
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, description_.serviceExclusiveArea));
        const int32_t linked = PRESPsService_linkRemoteReaderToLocalWriters(service_, &pending, &remoteRef, worker_);
        ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, description_.serviceExclusiveArea));
        ASSERT_EQ(linked, 1) << logtest::allLogged();
    }

    /* The reader announces filter (the block must outlive the assertion). */
    static void announceFilter(PRESPsRemoteReaderParameter *remote, char (&block)[64], const char *className,
                               const char *expression)
    {
        ASSERT_TRUE(pstwoside::announceFilter(remote, block, "Link", className, expression));
    }

    /* The reader announced again, then re-evaluated by the modify event's
     * handler (the event itself is held). */
    void reannounce(const MIGRtpsGuid &guid, const PRESPsRemoteReaderParameter &remote)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
        logtest::clearCaptured();
        runModifyEvent(guid);
        EXPECT_FALSE(logtest::logged("modifyRemoteReaderInWrrTable")) << logtest::allLogged();
    }

    /* Writes SAMPLE every 20 ms until the reader's count passes what it
     * was (best effort: a datagram sent before the reader listens, or
     * while a link is being made, may be lost). */
    bool writeUntilReceived(PRESPsWriter *writer, const Received &received)
    {
        const uint32_t before = received.count.load();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return testsupport::pollUntil(
            [&] {
                EXPECT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE,
                                                     nullptr, worker_),
                          1);
                return received.count.load() > before;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
    }

    /* Writes UNMATCHED_SAMPLE count times (each write succeeds). */
    void writeUnmatched(PRESPsWriter *writer, int count)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)UNMATCHED_SAMPLE,
                                                 nullptr, worker_),
                      1)
                << logtest::allLogged();
        }
    }

    /* The second participant started as tag, with a best-effort reader of
     * writerGuid at 127.0.0.1:port delivering to received; null on failure. */
    static COMMENDBeReaderService *startReaderSide(beparticipant::Runtime &rt, const char *tag, uint32_t port,
                                                   const MIGRtpsGuid &writerGuid, Received &received)
    {
        if (!rt.start(READER_PREFIX, tag)) return nullptr;
        COMMENDBeReaderService *ber =
            COMMENDBeReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
        if (ber == nullptr ||
            !beparticipant::createReaderOf(&ber->base, READER_OID, &received.sample, writerGuid,
                                           beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker)) {
            return nullptr;
        }
        return ber;
    }

    /* After the service is enabled. */
    virtual void prepareService() {}

    /* The modify event of the remote reader's row, run as the event
     * thread would (the fixture holds posted events). */
    void runModifyEvent(const MIGRtpsGuid &guid)
    {
        VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(remoteReaderRef(guid, &remoteRef));
        PRESPsServiceRemoteEndpointEventPayload payload;
        memset(&payload, 0, sizeof(payload));
        payload.recordRef = remoteRef;
        payload.objectId = guid.objectId;
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &payload, sizeof(payload));
        ORXNtpTime time = {0, 0}, snooze = {0, 0};
        const ORXEventListener &modify =
            service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD].parent;
        EXPECT_EQ(modify.onEvent(&modify, &time, &snooze, &time, &time, &snooze, &cookie, worker_), 0);
    }

    static inline whdtest::TypeSizes sizes_{};
    ORXEventGenerator held_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsWriterGroup *pub_ = nullptr;
};

TEST_F(PsServiceLinkLoopback, anAssertedRemoteReaderIsLinkedAndReceivesWhatTheWriterWrites)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);

    /* The writer, created and enabled through the service. */
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};

    /* The second participant: a best-effort reader of the writer. */
    beparticipant::Runtime readerRt;
    ASSERT_TRUE(readerRt.start(READER_PREFIX, "lnkR"));
    COMMENDBeReaderService *ber = COMMENDBeReaderService_new(readerRt.database, &readerRt.facade->head, nullptr,
                                                             readerRt.tablesEa, readerRt.worker);
    ASSERT_NE(ber, nullptr);
    Received received;
    ASSERT_TRUE(beparticipant::createReaderOf(&ber->base, READER_OID, &received.sample, writerGuid,
                                              beparticipant::udpv4Locator("127.0.0.1", port), readerRt.recordEa,
                                              readerRt.worker));

    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remoteReaderAt(port)));
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match)) << logtest::allLogged();
    EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE) << logtest::allLogged();
    EXPECT_EQ(match.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 1);
    EXPECT_NE(rw->writerHistoryDriver, nullptr);
    EXPECT_EQ(match.filterIndex, PRES_PS_FILTER_INDEX_NONE) << "no filter, no index";

    EXPECT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();
    EXPECT_EQ(received.intact.load(), 1u);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
}

/* A content filter class of this test: compiles any expression into a
 * token of its own, passes every sample, counts what is finalized. */
int g_linkFilterFinalized = 0;
int g_linkFilterToken = 0;
void *linkFilterCompile(int32_t, void *, const char *, const char **, int32_t, const void *, void *, void *,
                        int32_t *errorCode)
{
    *errorCode = 0;
    return &g_linkFilterToken;
}
int32_t linkFilterEvaluate(int32_t, void *, void *, const void *, const void *) { return 1; }
void linkFilterFinalize(int32_t, void *, void *compiled)
{
    if (compiled == &g_linkFilterToken) ++g_linkFilterFinalized;
}

/* A class that compiles every expression to the token and passes every
 * sample, with the given finalizer. */
PRESContentFilterType linkFilterClass(void (*finalize)(int32_t, void *, void *))
{
    PRESContentFilterType type;
    memset(&type, 0, sizeof(type));
    type.compile = linkFilterCompile;
    type.evaluate = linkFilterEvaluate;
    type.finalize = finalize;
    return type;
}

/* A remote reader announcing a content filter of a class the participant
 * knows, linked to a writer the service enabled, gets the writer's first
 * filter index and its compiled filter; a filter of an unknown class
 * cannot be evaluated by the writer: that reader is linked unfiltered,
 * with a warning, and takes no index. */
TEST_F(PsServiceLinkLoopback, aContentFilteredRemoteReaderGetsAFilterIndexAndItsCompiledFilter)
{
    g_linkFilterFinalized = 0;
    const PRESContentFilterType type = linkFilterClass(linkFilterFinalize);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_registerContentFilterType(participant_, &reason, "LINKSQL", &type, 0, worker_), 1);
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    ASSERT_NE(rw->effectiveMaxRemoteReaderFilters, 0);
    const struct {
        uint32_t oid;
        const char *className;
        int32_t index;
        bool compiled;
    } cases[] = {{READER_OID, "LINKSQL", 0, true}, {READER_OID + 0x100, "NOSUCH", PRES_PS_FILTER_INDEX_NONE, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.className);
        const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, k.oid};
        PRESPsRemoteReaderParameter remote = remoteReaderAt(facadetest::freeLoopbackPort());
        char filter[64];
        ASSERT_NO_FATAL_FAILURE(announceFilter(&remote, filter, k.className, "x > 1"));
        ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remote));
        PRESPsServiceMatchingRW match{};
        ASSERT_TRUE(readMatch(readerGuid, writer->guid.objectId, &match)) << logtest::allLogged();
        EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE) << logtest::allLogged();
        EXPECT_EQ(match.filterIndex, k.index);
        EXPECT_EQ(match.filterEvaluate != nullptr, k.compiled);
    }
    EXPECT_EQ(rw->remoteReaderFilterCount, 1);
    EXPECT_TRUE(logtest::logged("failed to create a content filter policy: filter NOSUCH")) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(g_linkFilterFinalized, 1) << "the compiled filter goes with its match";
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant_, &reason, "LINKSQL", nullptr, worker_), 1);
}

/* ---- Re-evaluation after a change (PsLinkModify.h) ---- */
/* The reader announces another partition: the match is unlinked, the
 * writer's publication-matched count drops and nothing written reaches
 * the reader's socket; it announces the writer's partition again: the
 * match is linked again and samples flow. */
TEST_F(PsServiceLinkLoopback, aReaderChangingItsPartitionUnmatchesAndMatchesAgain)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    beparticipant::Runtime readerRt;
    Received received;
    COMMENDBeReaderService *ber = startReaderSide(readerRt, "lnkP", port, writerGuid, received);
    ASSERT_NE(ber, nullptr) << logtest::allLogged();
    PRESPsRemoteReaderParameter remote = remoteReaderAt(port);
    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remote));
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    ASSERT_EQ(rw->publicationMatchStatus.current_count, 1);
    ASSERT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();

    /* Announced again in another partition, then re-evaluated by the
     * modify event's handler (the event itself is held). */
    auto reannounceIn = [&](const char *partition) {
        remote.endpoint.partition = partition;
        reannounce(readerGuid, remote);
    };
    ASSERT_NO_FATAL_FAILURE(reannounceIn("elsewhere"));
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 0);
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match._isCompatible, 0);
    writeUnmatched(writer, 5);

    ASSERT_NO_FATAL_FAILURE(reannounceIn(""));
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw->publicationMatchStatus.total_count, 2);
    /* Loopback keeps the order of one sender's datagrams: once a sample
     * written after the new match arrived, any sent while unmatched would
     * have arrived before it. */
    EXPECT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();
    EXPECT_EQ(received.unmatched.load(), 0u);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
}
/* A linked reader announced again with only its port changed: the first
 * such re-announcement is applied inline, within the assertion (no
 * modify event runs here, the fixture holds every posted event), so the
 * writer's samples reach the reader at its new port while it stays one
 * match. */
TEST_F(PsServiceLinkLoopback, aReaderReannouncedOnANewPortIsModifiedInlineAndReceivesThere)
{
    const auto [oldPort, newPort] = facadetest::freeLoopbackPortPair();
    ASSERT_NE(oldPort, 0u);
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    beparticipant::Runtime oldRt, newRt;
    Received atOld, atNew;
    COMMENDBeReaderService *oldBer = startReaderSide(oldRt, "lnkO", oldPort, writerGuid, atOld);
    ASSERT_NE(oldBer, nullptr) << logtest::allLogged();
    COMMENDBeReaderService *newBer = startReaderSide(newRt, "lnkN", newPort, writerGuid, atNew);
    ASSERT_NE(newBer, nullptr) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remoteReaderAt(oldPort)));
    ASSERT_TRUE(writeUntilReceived(writer, atOld)) << logtest::allLogged();

    /* As discovery re-announces it: the link step is scheduled. */
    const PRESPsRemoteReaderParameter moved = remoteReaderAt(newPort);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid, &moved, 1, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(writeUntilReceived(writer, atNew)) << logtest::allLogged();
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 1);
    EXPECT_EQ(rw->publicationMatchStatus.total_count, 1) << "the match was updated, not made again";
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(oldBer->base.destroyReader(&oldBer->base, READER_OID, oldRt.worker), 1);
    EXPECT_TRUE(oldRt.stopWithService(&oldBer->base));
    EXPECT_EQ(newBer->base.destroyReader(&newBer->base, READER_OID, newRt.worker), 1);
    EXPECT_TRUE(newRt.stopWithService(&newBer->base));
}

/* A reliable writer without exact kind matching serves best-effort readers
 * through the best-effort service, which its writes skip until such a
 * reader is first linked: a reader linked after writes receives what is
 * written next, and so does one that left (another partition) and came
 * back. */
TEST_F(PsServiceLinkLoopback, aReliableWritersBestEffortReaderLinkedAfterWritesOrAgainAfterLeavingReceives)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    PRESPsWriter *writer = enabledWriter(PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    ASSERT_EQ(rw->bestEffortServiceBypass, 0);
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    beparticipant::Runtime readerRt;
    Received received;
    COMMENDBeReaderService *ber = startReaderSide(readerRt, "lnkL", port, writerGuid, received);
    ASSERT_NE(ber, nullptr) << logtest::allLogged();
    writeUnmatched(writer, 3);
    EXPECT_EQ(rw->bestEffortReaderLinked, 0) << "no best-effort reader yet";

    PRESPsRemoteReaderParameter remote = remoteReaderAt(port);
    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remote));
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
    EXPECT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();
    EXPECT_EQ(received.intact.load(), 1u);

    /* It leaves, samples are written, and it comes back. */
    remote.endpoint.partition = "elsewhere";
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid, remote));
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 0);
    writeUnmatched(writer, 3);
    remote.endpoint.partition = "";
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid, remote));
    EXPECT_EQ(rw->publicationMatchStatus.current_count, 1);
    EXPECT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();
    EXPECT_EQ(received.unmatched.load(), 0u);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
}

/* A class unregistered (and registered again) on another thread while the
 * writer links and unlinks filtered readers: the finalize walk and the
 * links change the writer's filter-optimization list under the writer
 * row's area, so the list ends empty and consistent once every reader
 * stops filtering (run under ThreadSanitizer). */
void raceFilterFinalize(int32_t, void *, void *) {}

TEST_F(PsServiceLinkLoopback, aClassUnregisteredWhileFilteredReadersLinkAndUnlinkKeepsTheWritersListConsistent)
{
    const PRESContentFilterType type = linkFilterClass(raceFilterFinalize);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_registerContentFilterType(participant_, &reason, "RACESQL", &type, 0, worker_), 1);
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    ASSERT_EQ(rw->filterOptimization, 1);
    constexpr uint32_t READERS = 3;
    char blocks[READERS][64] = {};
    PRESPsRemoteReaderParameter filtered[READERS];
    PRESPsRemoteReaderParameter plain[READERS];
    MIGRtpsGuid guids[READERS];
    for (uint32_t n = 0; n < READERS; ++n) {
        guids[n] = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID + 0x100 * n};
        plain[n] = remoteReaderAt(facadetest::freeLoopbackPort());
        filtered[n] = plain[n];
        ASSERT_NO_FATAL_FAILURE(announceFilter(&filtered[n], blocks[n], "RACESQL", "self"));
        ASSERT_NO_FATAL_FAILURE(assertAndLink(guids[n], filtered[n]));
    }
    ASSERT_EQ(rw->filterOptimizationList.size, (int32_t)READERS) << logtest::allLogged();

    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "unregister");
    ASSERT_NE(other, nullptr);
    std::atomic<bool> finished{false};
    std::atomic<int32_t> unregistered{0};
    std::thread unregistering([&] {
        for (int32_t i = 0; i < 50; ++i) {
            PRESReturnCode_t r = PRES_RETURN_OK;
            if (PRESParticipant_unregisterContentFilterType(participant_, &r, "RACESQL", nullptr, other) == 1) {
                unregistered.fetch_add(1);
            }
            (void)PRESParticipant_registerContentFilterType(participant_, &r, "RACESQL", &type, 0, other);
        }
        finished.store(true);
    });
    /* Links and unlinks until the other thread is through (bounded). */
    for (int32_t round = 0; round < 20000 && (round < 40 || !finished.load()); ++round) {
        const uint32_t n = (uint32_t)round % READERS;
        reannounce(guids[n], plain[n]);
        if (!HasFatalFailure()) reannounce(guids[n], filtered[n]);
        if (HasFatalFailure()) break; /* the other thread is joined first */
    }
    unregistering.join();
    VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(unregistered.load(), 50) << logtest::allLogged();

    for (uint32_t n = 0; n < READERS; ++n) ASSERT_NO_FATAL_FAILURE(reannounce(guids[n], plain[n]));
    EXPECT_EQ(rw->filterOptimizationList.size, 0) << "every reader left the list";
    EXPECT_EQ(rw->remoteReaderFilterCount, 0) << "every filter index went back";
    EXPECT_EQ(pstables::rowCount(service_, PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER, worker_), 0);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1)
        << logtest::allLogged();
    (void)PRESParticipant_unregisterContentFilterType(participant_, &reason, "RACESQL", nullptr, worker_);
}

/* ---- end ---- */

/* ---- A stays-matched reader's changed filter (PsMatchFilterRefresh.cpp) ---- */
/* A filter class of this test: "even" passes samples whose first byte is
 * even, "odd" those whose first byte is odd. */
const int LINK_PARITY[2] = {0, 1};
int g_parityCompiled = 0;
int g_parityFinalized = 0;
void *parityCompile(int32_t, void *, const char *expression, const char **, int32_t, const void *, void *, void *,
                    int32_t *error)
{
    *error = 0;
    ++g_parityCompiled;
    return (void *)&LINK_PARITY[strcmp(expression, "odd") == 0 ? 1 : 0];
}
int32_t parityEvaluate(int32_t, void *, void *compiled, const void *sample, const void *)
{
    return *static_cast<const unsigned char *>(sample) % 2 == *static_cast<const int *>(compiled);
}
void parityFinalize(int32_t, void *, void *) { ++g_parityFinalized; }

/* The writer evaluates the reader's filter itself: the samples the filter
 * drops never reach the reader's socket. The reader announces another
 * expression while it stays matched: the writer compiles it under the same
 * filter index and from then on sends exactly what the new filter passes;
 * a reader that stops filtering gives its index back and gets everything. */
TEST_F(PsServiceLinkLoopback, theWriterFiltersWithTheExpressionTheReaderAnnouncedLast)
{
    g_parityCompiled = 0;
    g_parityFinalized = 0;
    PRESContentFilterType type;
    memset(&type, 0, sizeof(type));
    type.compile = parityCompile;
    type.evaluate = parityEvaluate;
    type.finalize = parityFinalize;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_registerContentFilterType(participant_, &reason, "PARITY", &type, 0, worker_), 1);
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    PRESPsWriter *writer = enabledWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const PRESPsServiceWriterRW *rw = rowOf(writer);
    /* Enabling left writer-side filtering on; an unkeyed writer has no
     * key-only filters. */
    EXPECT_EQ(rw->writerSideFilteringOff, 0);
    EXPECT_EQ(rw->keyOnlyFilterOptimization, 0);
    EXPECT_EQ(rw->filterOptimization, 1);
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};
    beparticipant::Runtime readerRt;
    ASSERT_TRUE(readerRt.start(READER_PREFIX, "lnkF"));
    COMMENDBeReaderService *ber = COMMENDBeReaderService_new(readerRt.database, &readerRt.facade->head, nullptr,
                                                             readerRt.tablesEa, readerRt.worker);
    ASSERT_NE(ber, nullptr);
    Received received;
    ASSERT_TRUE(beparticipant::createReaderOf(&ber->base, READER_OID, &received.sample, writerGuid,
                                              beparticipant::udpv4Locator("127.0.0.1", port), readerRt.recordEa,
                                              readerRt.worker));
    PRESPsRemoteReaderParameter remote = remoteReaderAt(port);
    char filter[64];
    ASSERT_NO_FATAL_FAILURE(announceFilter(&remote, filter, "PARITY", "even"));
    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remote));

    auto write = [&](const unsigned char *sample) {
        EXPECT_EQ(
            PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr, worker_),
            1);
    };
    /* Writes five samples of the other parity than `passed`, tagged, then
     * `passed` until one of its parity arrives. Loopback keeps the order
     * of one sender's datagrams: a tagged sample the writer sent would
     * have arrived before it. */
    auto expectOnly = [&](const unsigned char *passed) {
        const int keep = passed[0] % 2;
        const unsigned char dropped[6] = {(unsigned char)(passed[0] + 1), 'x', 0, 0, 0, 0};
        const uint32_t before = received.byParity[keep].load();
        for (int i = 0; i < 5; ++i) write(dropped);
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                write(passed);
                return received.byParity[keep].load() > before;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20)))
            << logtest::allLogged();
        EXPECT_EQ(received.tagged.load(), 0u);
    };
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    ASSERT_NE(match.filterIndex, PRES_PS_FILTER_INDEX_NONE) << logtest::allLogged();
    const int32_t index = match.filterIndex;
    expectOnly(SAMPLE); /* 0x2A passes "even" */

    /* The same filter announced again is not compiled again. */
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid, remote));
    EXPECT_EQ(g_parityCompiled, 1);

    ASSERT_NO_FATAL_FAILURE(announceFilter(&remote, filter, "PARITY", "odd"));
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid, remote));
    EXPECT_EQ(g_parityCompiled, 2);
    EXPECT_EQ(g_parityFinalized, 1) << "the old filter goes";
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(match.filterIndex, index) << "the index stays with the match";
    EXPECT_EQ(rw->remoteReaderFilterCount, 1);
    EXPECT_EQ(rw->publicationMatchStatus.total_count, 1) << "still the same match";
    expectOnly(UNMATCHED_SAMPLE); /* 0x2B passes "odd" */

    /* No filter any more: the index goes back and every sample is sent. */
    memset(&remote.contentFilterProperty, 0, sizeof(remote.contentFilterProperty));
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid, remote));
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match.filterIndex, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(match.filterEvaluate, nullptr);
    EXPECT_EQ(rw->remoteReaderFilterCount, 0);
    EXPECT_EQ(g_parityFinalized, 2);
    const uint32_t evenBefore = received.byParity[0].load(), oddBefore = received.byParity[1].load();
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            write(SAMPLE);
            write(UNMATCHED_SAMPLE);
            return received.byParity[0].load() > evenBefore && received.byParity[1].load() > oddBefore;
        },
        testsupport::POLL_LIMIT, std::chrono::milliseconds(20)));

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
    EXPECT_EQ(PRESParticipant_unregisterContentFilterType(participant_, &reason, "PARITY", nullptr, worker_), 1);
}
/* ---- A class that filters for the writer itself (PsFilteredTypeWriterRecords.h) ---- */

/* The class's writer slots record how they are called. writerCompile's
 * results follow the expression: "all" the class evaluates the reader for
 * the writer, "key" the filter reads the key only, anything else neither. */
struct WriterSlotCalls {
    int attach = 0, detach = 0, compiled = 0, removed = 0, finalized = 0;
    void *detachedState = nullptr;
    void *removedCompiled = nullptr;
    void *removedState = nullptr;
    std::vector<std::string> expressions;
};
WriterSlotCalls g_slots;
int g_writerState = 0;

void *slotAttach(void *, void *info, int32_t *error)
{
    *error = 0;
    ++g_slots.attach;
    EXPECT_NE(static_cast<PRESContentFilterWriterInfo *>(info)->maxRemoteReaderFilters, 0);
    return &g_writerState;
}
void slotDetach(void *, void *state)
{
    ++g_slots.detach;
    g_slots.detachedState = state;
}
void slotCompile(void *, void *state, void *compiled, const char *expression, const char **, int32_t, const void *,
                 void *, const VRAKWeakReference *matchRef, int32_t results[2], int32_t *error)
{
    *error = 0;
    ++g_slots.compiled;
    EXPECT_EQ(state, &g_writerState);
    EXPECT_EQ(compiled, &g_linkFilterToken) << "the reader's filter as the match compiled it";
    EXPECT_NE(matchRef->manager, nullptr);
    g_slots.expressions.push_back(expression);
    results[0] = strcmp(expression, "key") == 0 ? 1 : 0;
    results[1] = strcmp(expression, "all") == 0 ? 1 : 0;
}
void slotRemove(void *compiled, void *state, const VRAKWeakReference *)
{
    ++g_slots.removed;
    g_slots.removedCompiled = compiled;
    g_slots.removedState = state;
}
void slotFinalize(int32_t, void *, void *) { ++g_slots.finalized; }

class PsServiceLinkTypeWriter : public PsServiceLinkLoopback {
protected:
    void SetUp() override
    {
        PsServiceLinkLoopback::SetUp();
        g_slots = WriterSlotCalls{};
        PRESContentFilterType type = linkFilterClass(slotFinalize);
        type.writerAttach = slotAttach;
        type.writerFinalize = slotDetach;
        type.writerCompile = slotCompile;
        type.writerRemoveReader = slotRemove;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant_, &reason, "OPTSQL", &type, 0, worker_), 1);
        writer_ = enabledWriter();
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_EQ(rowOf(writer_)->filterOptimization, 1);
    }
    void TearDown() override
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (writer_ != nullptr) (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_);
        (void)PRESParticipant_unregisterContentFilterType(participant_, &reason, "OPTSQL", nullptr, worker_);
        PsServiceLinkLoopback::TearDown();
    }
    MIGRtpsGuid readerGuid(uint32_t n) const
    {
        return {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID + 0x100 * n};
    }
    void linkFiltered(uint32_t n, const char *expression)
    {
        PRESPsRemoteReaderParameter remote = remoteReaderAt(facadetest::freeLoopbackPort());
        ASSERT_NO_FATAL_FAILURE(announceFilter(&remote, filters_[n], "OPTSQL", expression));
        ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid(n), remote));
    }
    /* The flags of the reader's filtered record: {not optimized, not key only}. */
    std::pair<int32_t, int32_t> recordFlags(uint32_t n)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_TRUE(remoteReaderRef(readerGuid(n), &ref));
        VRAKCursor *c = PRESPsService_startFilteredWrrCursor(service_, 0, "test", worker_);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return {-1, -1};
        const PRESPsServiceWriterKey writerKey = {pub_->guid.objectId, writer_->guid.objectId};
        PRESPsServiceFilteredWriterRemoteReaderKey key{};
        const bool found = PRESPsService_lookupFilteredWrrRecord(&key, c, &writerKey, &ref, worker_) == 1;
        VRAKCursor_finish(c);
        return found ? std::make_pair(key.notOptimized, key.notKeyOnly) : std::make_pair(-1, -1);
    }
    int32_t rowCount(int32_t table) { return pstables::rowCount(service_, table, worker_); }
    int32_t listSize() const { return rowOf(writer_)->filterOptimizationList.size; }

    PRESPsWriter *writer_ = nullptr;
    char filters_[4][64] = {};
};

/* The class is attached to the writer once, on its first filtered reader;
 * each reader's filter is compiled into the class's writer state and its
 * record says what the class does with it; the readers the writer
 * evaluates itself are in its filter-optimization list. A reader that
 * stops filtering leaves the class's state and the list; destroying the
 * writer takes the rest out and detaches the class. */
TEST_F(PsServiceLinkTypeWriter, theClassIsAttachedOnceCompilesEachReaderAndIsDetachedWithTheWriter)
{
    const struct {
        const char *expression;
        std::pair<int32_t, int32_t> flags; /* not optimized, not key only */
        int32_t listSize;
    } cases[] = {
        {"self", {1, 1}, 1},
        {"all", {0, 1}, 1}, /* the class evaluates it: not in the list */
        {"key", {1, 1}, 2}, /* an unkeyed writer has no key-only optimization */
    };
    uint32_t n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.expression);
        ASSERT_NO_FATAL_FAILURE(linkFiltered(n, k.expression));
        EXPECT_EQ(g_slots.attach, 1);
        EXPECT_EQ(g_slots.compiled, (int)n + 1);
        EXPECT_EQ(recordFlags(n), k.flags) << logtest::allLogged();
        EXPECT_EQ(listSize(), k.listSize);
        ++n;
    }
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER), 1);

    /* The first reader announces no filter any more. */
    PRESPsRemoteReaderParameter plain = remoteReaderAt(facadetest::freeLoopbackPort());
    ASSERT_NO_FATAL_FAILURE(reannounce(readerGuid(0), plain));
    EXPECT_EQ(g_slots.removed, 1);
    EXPECT_EQ(g_slots.removedCompiled, &g_linkFilterToken);
    EXPECT_EQ(g_slots.removedState, &g_writerState);
    EXPECT_EQ(listSize(), 1);
    EXPECT_EQ(recordFlags(0), std::make_pair(-1, -1)) << "its filtered record went";

    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_), 1)
        << logtest::allLogged();
    writer_ = nullptr;
    EXPECT_EQ(g_slots.removed, 3) << "every filtered match left the class's state first";
    EXPECT_EQ(g_slots.detach, 1);
    EXPECT_EQ(g_slots.detachedState, &g_writerState);
    EXPECT_EQ(g_slots.finalized, 3) << "every compiled filter went";
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER), 0);
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER), 0);
}

/* Unregistering the class while a writer filters with it frees everything
 * built on it: the match's compiled filter, its filter index, its filtered
 * record, its place in the list and the class's writer state. The reader
 * stays matched, unfiltered on the writer's side. */
TEST_F(PsServiceLinkTypeWriter, unregisteringTheClassFreesWhatTheWriterBuiltOnIt)
{
    ASSERT_NO_FATAL_FAILURE(linkFiltered(0, "self"));
    const PRESPsServiceWriterRW *rw = rowOf(writer_);
    ASSERT_EQ(rw->remoteReaderFilterCount, 1);
    ASSERT_EQ(listSize(), 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_unregisterContentFilterType(participant_, &reason, "OPTSQL", nullptr, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(g_slots.finalized, 1);
    EXPECT_EQ(g_slots.detach, 1);
    EXPECT_EQ(rw->remoteReaderFilterCount, 0);
    EXPECT_EQ(listSize(), 0);
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER), 0);
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER), 0);
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid(0), writer_->guid.objectId, &match));
    EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);
    EXPECT_EQ(match.filterIndex, PRES_PS_FILTER_INDEX_NONE);
    EXPECT_EQ(match.filterData, nullptr);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_), 1);
    writer_ = nullptr;
    EXPECT_EQ(g_slots.detach, 1) << "nothing is detached twice";
    EXPECT_EQ(g_slots.finalized, 1) << "nothing is finalized twice";
}

/* ---- end ---- */

/* ---- Protected samples ---- */

/* The reader participant's decode hook: takes the stand-in's framing of
 * one protected submessage (SEC_PREFIX, SEC_BODY, SEC_POSTFIX) back to the
 * plain submessage, as its security plug-ins would. */
struct UnframingDecoder {
    MIGInterpreterSecurityDecoder hook{decode, this};
    std::atomic<uint32_t> decoded{0};
    std::atomic<uint32_t> refused{0};

    static int32_t decode(MIGInterpreterSecurityDecoder *d, VRAKBuffer *out, int32_t capacity, const VRAKBuffer *in,
                          int32_t wholeMessage, const MIGRtpsGuidPrefix *, VRAKWorker *) noexcept
    {
        auto *self = static_cast<UnframingDecoder *>(d->userData);
        const securitystandin::Bytes framed(in->pointer, in->pointer + in->length);
        securitystandin::Bytes plain;
        std::vector<uint32_t> keys;
        size_t next = 0;
        if (wholeMessage ||
            !securitystandin::decodeUnit(framed, 0, MIG_RTPS_SECURE_PREFIX, securitystandin::SUBMESSAGE_KEY, &plain,
                                         &keys, &next) ||
            (int32_t)plain.size() > capacity) {
            self->refused.fetch_add(1);
            return 0;
        }
        memcpy(out->pointer, plain.data(), plain.size());
        out->length = (int32_t)plain.size();
        self->decoded.fetch_add(1);
        return 1;
    }
};

/* Submessage protection of the endpoints of the protected topic. */
constexpr uint32_t PROTECTED = 0x80000008u;

/* The writer's participant with security: the stand-in plug-ins (the
 * service's interceptor frames what it encodes), a token channel that
 * keeps what it is given, and the reader's participant known with its
 * crypto handle, as authentication would have left it. */
class PsServiceProtectedLinkLoopback : public PsServiceLinkLoopback {
protected:
    void adjustParticipantProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    const PRESParticipantSecurity *participantSecurity() override
    {
        plugins_.attach(&suite_.suite);
        block_ = suite_.block();
        return &block_;
    }
    void prepareService() override
    {
        standIn_.operations.checkRemoteEndpoint = [](PRESParticipant *, int32_t *, const MIGRtpsGuid *, const void *,
                                                     VRAKWorker *) -> int32_t { return 1; };
        PRESPsService_setSecurityPlugins(service_, &standIn_.operations, &standIn_.interceptor);
        PRESPsService_setCryptoTokenChannel(service_, &channel_.table);
    }

    /* A best-effort writer of the protected topic. */
    PRESPsWriter *protectedWriter()
    {
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        property.parameter.common.reliabilityQosPolicy.kind = 1; /* best effort */
        property.endpointSecurityAttributes.endpointMask = PROTECTED;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, pub_, &topic_->localTopicWR,
                                                          &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
        if (w == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_) != 1) return nullptr;
        return w;
    }

    /* The reader's crypto tokens for our writer, as the secure volatile
     * channel hands them over. */
    int32_t deliverReaderTokens(const MIGRtpsGuid &reader, const MIGRtpsGuid &writer)
    {
        PRESPsServiceGenericMessage m;
        memset(&m, 0, sizeof(m));
        m.sourceParticipant = READER_PREFIX;
        m.sourceEndpoint = reader;
        m.destinationParticipant = {writer.hostId, writer.appId, writer.instanceId};
        m.destinationEndpoint = writer;
        m.writer = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, 0xFF0202C3u};
        static const pssecurity::TokenMessage tokens = {"TOKENS of the reader"};
        return PRESPsService_processEndpointCryptoTokens(service_, &m, &tokens, worker_);
    }

    securitysuite::StandIn suite_;
    securityplugin::StandIn plugins_;
    PRESParticipantSecurity block_{};
    pssecurity::StandIn standIn_;
    pssecurity::TokenChannel channel_;
};

TEST_F(PsServiceProtectedLinkLoopback, aProtectedTopicsSamplesLeaveEncodedOnceKeysAreExchangedAndAreDecodedAtTheReader)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    PRESPsWriter *writer = protectedWriter();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(writer->cryptoHandle, nullptr) << "registered with the crypto plug-in";
    const MIGRtpsGuid writerGuid = writer->guid;
    const MIGRtpsGuid readerGuid = {READER_PREFIX.hostId, READER_PREFIX.appId, READER_PREFIX.instanceId, READER_OID};

    /* The reader's participant: a secure best-effort reader, whose
     * interpreter decodes protected submessages. */
    beparticipant::Runtime readerRt;
    ASSERT_TRUE(readerRt.start(READER_PREFIX, "lnkS"));
    UnframingDecoder decoder;
    readerRt.facade->head.interpreter->property.securityDecoder = &decoder.hook;
    readerRt.facade->head.interpreter->property.securityEnabled = 1;
    COMMENDBeReaderService *ber = COMMENDBeReaderService_new(readerRt.database, &readerRt.facade->head, nullptr,
                                                             readerRt.tablesEa, readerRt.worker);
    ASSERT_NE(ber, nullptr);
    Received received;
    ASSERT_TRUE(beparticipant::createReaderOf(&ber->base, READER_OID, &received.sample, writerGuid,
                                              beparticipant::udpv4Locator("127.0.0.1", port), readerRt.recordEa,
                                              readerRt.worker, beparticipant::REASSEMBLY_SIZE, nullptr, nullptr, 1));

    /* Matched, but the keys are not exchanged yet: no protocol link. */
    testsupport::AuthenticatingRemote known;
    known.prefix = READER_PREFIX;
    known.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    known.cryptoHandle = &known;
    PRESPsRemoteReaderParameter remote = remoteReaderAt(port);
    remote.endpoint.securityProtectionInfo.bitmask = PROTECTED;
    remote.endpoint.securityProtectionInfo.pluginBitmask = 0x80000000u; /* valid, no plug-in protection */
    remote.endpoint.orxSecurityAttributes = 0x80000000u;
    ASSERT_TRUE(addRemoteParticipant(READER_PREFIX));
    ASSERT_NO_FATAL_FAILURE(testsupport::assertAuthenticatingRemote(participant_, known, worker_));
    ASSERT_NO_FATAL_FAILURE(assertAndLink(readerGuid, remote));
    ASSERT_EQ(channel_.writes.size(), 1u) << "the writer's tokens went to the reader" << logtest::allLogged();
    PRESPsServiceMatchingRW match{};
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match.serviceMask, 0u) << "no protocol link before the keys are exchanged";
    EXPECT_EQ(rowOf(writer)->publicationMatchStatus.current_count, 0);

    /* The reader's tokens arrive and the reader acknowledges ours: the
     * re-evaluation links the match. */
    ASSERT_EQ(deliverReaderTokens(readerGuid, writerGuid), PRES_PS_ENDPOINT_TOKENS_APPLIED) << logtest::allLogged();
    const VRAKSequenceNumber firstUnacked = {0, channel_.writes.back().sn + 1};
    ASSERT_EQ(PRESPsService_onSecureVolatileRemoteReaderAcknowledged(service_, &READER_PREFIX, &firstUnacked, worker_),
              1);
    runModifyEvent(readerGuid);
    ASSERT_TRUE(readMatch(readerGuid, writerGuid.objectId, &match));
    EXPECT_EQ(match.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT) << logtest::allLogged();
    EXPECT_EQ(rowOf(writer)->publicationMatchStatus.current_count, 1);

    /* What reaches the reader's port, as tshark's dissectors read it. */
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start("lo", "udp dst port " + std::to_string(port));
    EXPECT_TRUE(writeUntilReceived(writer, received)) << logtest::allLogged();
    EXPECT_EQ(received.intact.load(), 1u) << "decoded intact";
    if (capturing) {
        capture.stop();
        for (const char *id : {"0x31", "0x30", "0x32"}) { /* SEC_PREFIX, SEC_BODY, SEC_POSTFIX */
            EXPECT_GT(pcaptest::packetsMatching(capture.file, std::string("rtps.sm.id == ") + id), 0u) << id;
        }
        EXPECT_EQ(pcaptest::packetsMatching(capture.file, "rtps.sm.id == 0x15"), 0u) << "no plain DATA";
        EXPECT_EQ(pcaptest::packetsMatching(capture.file, "frame contains \"link\""), 0u) << "no sample in clear";
    } else {
        std::printf("tshark not available: the capture checks are left out\n");
    }
    EXPECT_GT(standIn_.count("encodeDataWriterSubmessage"), 0) << "encoded through the interceptor";
    EXPECT_GT(decoder.decoded.load(), 0u);
    EXPECT_EQ(decoder.refused.load(), 0u);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
}

} // namespace

} // namespace ps_service_link_loopback_test
