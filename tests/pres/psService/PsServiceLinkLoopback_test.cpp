/* Linking end to end: two participants in one process, each with its own
 * protocol facade and UDPv4 on loopback. The first has a local writer over
 * the real best-effort writer service; the second a best-effort reader.
 * Discovery is left out: the reader is asserted by hand as a remote reader
 * row of the first participant, and linking makes the match, asserts the
 * reader in the writer's protocol writer, counts the publication-matched
 * status, and the samples written arrive at the reader. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/ber/BeReaderService.h"
#include "commend/bew/BeWriterService.h"
#include "pres/psService/PsLinkRig.h"
#include "pres/psService/PsServiceLink.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/PsWriter.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E1u, 0x00000011u, 0x00000001u};
const MIGRtpsGuidPrefix READER_PREFIX = {0x01C5E2E1u, 0x00000012u, 0x00000001u};
constexpr uint32_t WRITER_OID = 0x102;
constexpr uint32_t READER_OID = 0x107;
const unsigned char SAMPLE[6] = {0x2A, 'l', 'i', 'n', 'k', 0x7F};

struct Received {
    COMMENDReaderSampleListener sample;
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> intact{0};
    Received() : sample{onNewData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, this} {}
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        auto *self = static_cast<Received *>(l->userData);
        if (s->dataBuffer.length >= 10 && memcmp(s->dataBuffer.pointer + 4, SAMPLE, 6) == 0) self->intact.store(1);
        self->count.fetch_add(1);
        return 1;
    }
};

using PsServiceLinkLoopback = logtest::LogFixture;

TEST_F(PsServiceLinkLoopback, anAssertedRemoteReaderIsLinkedAndReceivesWhatTheWriterWrites)
{
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    const MIGRtpsGuid writerGuid = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId, WRITER_OID};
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

    /* The first participant: the writer's protocol writer with no reader
     * yet, and the writer's rows. */
    beparticipant::Runtime writerRt;
    ASSERT_TRUE(writerRt.start(WRITER_PREFIX, "lnkW"));
    COMMENDBeWriterService *bew = COMMENDBeWriterService_new(writerRt.database, &writerRt.facade->head, nullptr,
                                                             writerRt.tablesEa, writerRt.worker);
    ASSERT_NE(bew, nullptr);
    VRAKWeakReference protocolWriter = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &protocolWriter, WRITER_OID, writerRt.transport,
                                                       nullptr, 0, beparticipant::udpv4Locator("127.0.0.1", port),
                                                       writerRt.recordEa, writerRt.worker));
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        ASSERT_TRUE(rig.startIn(settings, writerRt.factory, writerRt.database, writerRt.worker, writerRt.recordEa));
        linkrig::Strings strings;
        ASSERT_TRUE(strings.start(rig));
        rig.service.bestEffortWriterService = &bew->parent;
        rig.service.core.property.writerMatch.maximal = 4;
        rig.commendRefs[0].bestEffort = protocolWriter;
        ASSERT_TRUE(linkrig::makeWriterLinkable(rig));

        /* The reader as discovery would have left it. */
        linkrig::Remote remote;
        remote.guid = readerGuid;
        remote.unicast = beparticipant::udpv4Locator("127.0.0.1", port);
        VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(linkrig::addRemote(rig, remote, &remoteRef));
        /* The service's area is held around linking, as the service does:
         * the protocol services share it, so they enter it again below
         * the match table's area. */
        int32_t pending = 0;
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(writerRt.worker, nullptr, writerRt.tablesEa));
        const int32_t linked =
            PRESPsService_linkRemoteReaderToLocalWriters(&rig.service, &pending, &remoteRef, writerRt.worker);
        ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(writerRt.worker, nullptr, writerRt.tablesEa));
        ASSERT_EQ(linked, 1) << logtest::allLogged();
        PRESPsServiceMatchingRW match{};
        ASSERT_TRUE(linkrig::readMatch(rig, readerGuid, &match));
        EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(match.serviceMask, PRES_PS_MATCH_SERVICE_BEST_EFFORT);
        rig.withWriterRW([](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->publicationMatchStatus.current_count, 1); });

        /* Best effort: a datagram sent before the reader listens may be
         * lost, so write until one arrives. */
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const bool delivered = testsupport::pollUntil(
            [&] {
                EXPECT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE,
                                                     nullptr, writerRt.worker),
                          1);
                return received.count.load() > 0;
            },
            testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
        EXPECT_TRUE(delivered) << logtest::allLogged();
        EXPECT_EQ(received.intact.load(), 1u);
        strings.finish();
        rig.finish();
    }
    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, WRITER_OID, writerRt.worker), 1);
    EXPECT_TRUE(writerRt.stopWithService(&bew->parent));
    EXPECT_EQ(ber->base.destroyReader(&ber->base, READER_OID, readerRt.worker), 1);
    EXPECT_TRUE(readerRt.stopWithService(&ber->base));
}

} // namespace
