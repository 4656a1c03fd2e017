/* Removal end to end: a local writer over the real reliable writer service
 * and its writer-history driver, on UDPv4 on loopback, is linked with two
 * remote readers whose locators are plain UDP sockets of this test. One
 * reader is removed as discovery removes it, and its removal event runs as
 * the event thread would: its match goes DESTROYED with the matched count
 * down, the writer history and the protocol writer forget it, and its
 * socket receives no DATA of the samples written afterwards, while the
 * other socket, the witness, receives them. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "pres/psService/PsLinkRig.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/access/PsMatchedDestinations.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/RigWriterSampleListener.h"
#include "pres/psService/RtpsDataSocket.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace ps_match_removal_loopback_test {

namespace {

const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E1u, 0x00000021u, 0x00000001u};
const MIGRtpsGuid REMOVED_READER = {0x01C5E2E1u, 0x00000022u, 0x00000001u, 0x107};
const MIGRtpsGuid WITNESS_READER = {0x01C5E2E1u, 0x00000023u, 0x00000001u, 0x107};
constexpr uint32_t WRITER_OID = 0x102;
const unsigned char SAMPLE[6] = {0x2A, 'g', 'o', 'n', 'e', 0x7F};

/* The facade's event generator as the removal sees it: it keeps what is
 * posted so that the test runs it as the event thread would. */
struct CapturedEvents {
    ORXEventGenerator parent; /* first member */
    struct Posted {
        ORXEventListener *listener;
        ORXEventCookie cookie;
    };
    std::vector<Posted> posted;
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        reinterpret_cast<CapturedEvents *>(g)->posted.push_back({listener, *cookie});
        return 1;
    }
    CapturedEvents()
    {
        memset(&parent, 0, sizeof(parent));
        parent.postEvent = post;
    }
    void runAll(VRAKWorker *worker)
    {
        std::vector<Posted> now;
        now.swap(posted);
        const ORXNtpTime zero = {0, 0};
        for (Posted &p : now) {
            ASSERT_NE(p.listener->onEvent, nullptr);
            ORXNtpTime newTime = zero, newSnooze = zero;
            (void)p.listener->onEvent(p.listener, &newTime, &newSnooze, &zero, &zero, &zero, &p.cookie, worker);
        }
    }
};

/* The reliable protocol writer of the local writer, with no reader yet:
 * linking asserts them. */
bool createReliableWriterAlone(COMMENDWriterService *s, VRAKWeakReference *writer,
                               const COMMENDWriterSampleListener *listener, VRAKExclusiveArea *area,
                               beparticipant::Runtime &rt)
{
    COMMENDTransportEncapsulationInfo transport{};
    COMMENDSrWriterServiceWriterProperty wp;
    beparticipant::setCdrWriterProperty(&wp, &transport, rt.transport);
    wp.entryPortLocators[0] = beparticipant::udpv4Locator("127.0.0.1", facadetest::freeLoopbackPort());
    wp.entryPortLocatorCount = 1;
    srparticipant::setWriterTiming(&wp);
    const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {7};
    static const COMMENDWriterActivityListener activity{nullptr, nullptr, srparticipant::onWriterStateRequest, nullptr,
                                                        nullptr};
    static const COMMENDWriterStatusListener status{};
    return s->createWriter(s, writer, WRITER_OID, listener, &activity, &status, cookie, &wp, nullptr, nullptr, nullptr,
                           nullptr, nullptr, area, rt.worker) == 1;
}

using PsMatchRemovalLoopback = logtest::LogFixture;

TEST_F(PsMatchRemovalLoopback, aRemovedReadersSocketGetsNoMoreDataWhileTheOtherReaderStillDoes)
{
    rtpssocket::ReaderSocket removed, witness;
    ASSERT_NE(removed.port(), 0u);
    ASSERT_NE(witness.port(), 0u);
    beparticipant::Runtime rt;
    ASSERT_TRUE(rt.start(WRITER_PREFIX, "rmvW"));
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *srw =
        COMMENDSrWriterService_new(rt.database, &rt.facade->head, &property, rt.tablesEa, rt.worker);
    ASSERT_NE(srw, nullptr);
    COMMENDWriterService *s = &srw->base;
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        settings.historyKind = 0; /* keep last: nobody acknowledges */
        settings.maxSamples = 8;
        settings.matchArea = rt.tablesEa; /* the service's tables' area */
        VRAKExclusiveArea *writerArea = rt.recordEa;
        ASSERT_TRUE(rig.startIn(settings, rt.factory, rt.database, rt.worker, writerArea)) << logtest::allLogged();
        linkrig::Strings strings; /* linking resolves topic and type names */
        ASSERT_TRUE(strings.start(rig));
        psrig::WriterSampleListener sampleListener(&rig);
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(createReliableWriterAlone(s, &writerWR, sampleListener.listener(), writerArea, rt))
            << logtest::allLogged();
        rig.service.reliableWriterService = s;
        rig.service.core.property.writerMatch.maximal = 4;
        rig.service.core.serviceExclusiveArea = rt.tablesEa;
        rig.commendRefs[0].reliable = writerWR;
        ASSERT_TRUE(linkrig::makeWriterLinkable(rig));
        /* The removal's cursors: the rig's own. */
        PRESPsServiceCore &core = rig.service.core;
        core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][2] = rig.service.remoteReaderCursor;
        core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][2] = rig.service.writerMatchingCursor;
        core.cursors[PRES_PS_SERVICE_TABLE_WRITER][5] = rig.service.writerSecondCursor;
        core.reliableWriterService = s; /* the service keeps it in both places */
        PRESPsServiceEventListener &onRemove = core.eventListeners[PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD];
        onRemove.parent.onEvent = PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent;
        onRemove.service = &rig.service;
        CapturedEvents events;
        rig.service.facadeEventGenerator = &events.parent;
        rig.service.core.enabled = 1;

        /* Both readers as discovery leaves them, linked. */
        for (const rtpssocket::ReaderSocket *r : {&removed, &witness}) {
            linkrig::Remote remote;
            remote.guid = r == &removed ? REMOVED_READER : WITNESS_READER;
            remote.reliability = PRES_RELIABILITY_KIND_RELIABLE;
            remote.virtualGuid = remote.guid; /* a reader of the writer history too */
            remote.unicast = beparticipant::udpv4Locator("127.0.0.1", r->port());
            VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
            ASSERT_TRUE(linkrig::addRemote(rig, remote, &remoteRef));
            int32_t pending = 0;
            ASSERT_TRUE(VRAKWorker_enterExclusiveArea(rt.worker, nullptr, rt.tablesEa));
            const int32_t linked =
                PRESPsService_linkRemoteReaderToLocalWriters(&rig.service, &pending, &remoteRef, rt.worker);
            ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(rt.worker, nullptr, rt.tablesEa));
            ASSERT_EQ(linked, 1) << logtest::allLogged();
        }
        PRESPsServiceMatchingRW match{};
        ASSERT_TRUE(linkrig::readMatch(rig, REMOVED_READER, &match));
        ASSERT_EQ(match.serviceMask, PRES_PS_MATCH_SERVICE_RELIABLE);
        const MIGRtpsGuid none{};
        EXPECT_NE(memcmp(&match.historyVirtualGuid, &none, sizeof(none)), 0) << "not a reader of the writer history";
        rig.withWriterRW([](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->publicationMatchStatus.current_count, 2); });
        EXPECT_EQ(PRESPsWriter_getMatchedDestinations(&rig.writer, nullptr, 0, rt.worker), 2);

        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto write = [&] {
            return PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE, nullptr,
                                              rt.worker);
        };
        /* Both sockets receive while both readers are matched. */
        ASSERT_TRUE(testsupport::pollUntil(
            [&] {
                EXPECT_EQ(write(), 1);
                return removed.drain() > 0 && witness.drain() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20)))
            << logtest::allLogged();

        /* Discovery removes the reader: its row goes at once, its match on
         * the event thread. */
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(&rig.service, &reason, &REMOVED_READER, rt.worker), 1)
            << logtest::allLogged();
        EXPECT_TRUE(linkrig::readMatch(rig, REMOVED_READER, &match)) << "unlinked before the event ran";
        events.runAll(rt.worker);
        EXPECT_FALSE(linkrig::readMatch(rig, REMOVED_READER, &match));
        EXPECT_TRUE(linkrig::readMatch(rig, WITNESS_READER, &match));
        rig.withWriterRW([](PRESPsServiceWriterRW *rw) {
            EXPECT_EQ(rw->publicationMatchStatus.current_count, 1);
            EXPECT_EQ(rw->publicationMatchStatus.current_count_change, 1); /* +2 -1 */
        });
        EXPECT_EQ(PRESPsWriter_getMatchedDestinations(&rig.writer, nullptr, 0, rt.worker), 1);

        /* Sends happen on the writing thread, so what was sent before the
         * removal has arrived: read it away. Then the witness receives
         * every later sample and the removed socket none. */
        const uint32_t removedBefore = removed.drain();
        const uint32_t witnessBefore = witness.drain();
        for (int i = 0; i < 5; ++i) ASSERT_EQ(write(), 1) << logtest::allLogged();
        EXPECT_TRUE(testsupport::pollUntil([&] { return witness.drain() >= witnessBefore + 5; }))
            << "witness received " << witness.drain() - witnessBefore;
        EXPECT_EQ(removed.drain(), removedBefore);
        rig.service.facadeEventGenerator = nullptr;
        core.enabled = 0;
        memset(core.cursors, 0, sizeof(core.cursors));
        core.reliableWriterService = nullptr;
        strings.finish();
        rig.finish();
    }
    EXPECT_EQ(s->destroyWriter(s, WRITER_OID, rt.worker), 1);
    EXPECT_TRUE(rt.stopWithService(s));
}

} // namespace

} // namespace ps_match_removal_loopback_test
