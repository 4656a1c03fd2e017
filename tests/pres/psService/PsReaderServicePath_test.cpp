/* The whole reader path of a service on a real participant: a reader made
 * and enabled through the service receives on its own UDPv4 entry port on
 * loopback, a remote writer is asserted by hand as discovery would and the
 * reader is linked to it (the match gets its queue in the reader's queue),
 * and the samples a best-effort protocol writer of another facade writes
 * reach the service's sample listener, which takes them into that queue. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>

#include "PsServiceFixture.h"
#include "commend/BeParticipant.h"
#include "commend/bew/BeWriterService.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/Topic.h"
#include "pres/psService/PsEndpointProperty.h"
#include "pres/psService/PsRemoteEndpoint.h"
#include "pres/psService/PsServiceEntity.h"
#include "pres/psService/PsServiceLink.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/Poll.h"

namespace {
/* Counts the samples the protocol reader hands the service's sample
 * listener, and those it took. */
COMMENDReaderSampleListenerOnNewDataFnc g_rspServiceOnNewData = nullptr;
std::atomic<int> g_rspHanded{0};
std::atomic<int> g_rspTaken{0};
int32_t rspCountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                             const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                             const void *remoteWriter, VRAKWorker *worker) noexcept
{
    g_rspHanded.fetch_add(1);
    const int32_t taken = g_rspServiceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
    if (taken != 0) g_rspTaken.fetch_add(1);
    return taken;
}

const MIGRtpsGuidPrefix RSP_WRITER_PREFIX = {0x01C5E2F1u, 0x00000021u, 0x00000001u};
constexpr uint32_t RSP_WRITER_OID = 0x103; /* an unkeyed writer, as the reader */

PRESPsServiceReaderRW *rspRowOf(PRESPsReader *reader)
{
    return reinterpret_cast<PRESPsServiceReaderRW *>(reinterpret_cast<char *>(reader) -
                                                     offsetof(PRESPsServiceReaderRW, handle));
}

class ReaderServicePath : public PsServiceTest {
protected:
    void TearDown() override
    {
        if (service_ != nullptr) {
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            if (topic_ != nullptr) {
                int32_t destroyed = 0;
                EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_), 1);
            }
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "Point", worker_);
        }
        PsServiceTest::TearDown();
    }

    void start()
    {
        /* As the API library does: the service works inside the
         * participant's area, which the facade's entry ports also take. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_enable(service_, &reason, worker_), 1) << logtest::allLogged();
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
            return new PRESTypePluginDefaultParticipantData{};
        };
        plugin_.onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
        plugin_.getSerializedSampleMaxSize = [](void *, int32_t, uint16_t, uint32_t) -> uint32_t { return 64; };
        plugin_.endpointTypeName = "Point";
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Point", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        sub_ = static_cast<PRESPsReaderGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_));
        ASSERT_NE(sub_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, sub_, worker_), 1);
    }

    /* The remote participant of the writer, as discovery leaves it. */
    bool addRemoteParticipant(const MIGRtpsGuidPrefix &prefix)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        const bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
        VRAKCursor_finish(cursor);
        return ok;
    }

    PRESTypePlugin plugin_;
    PRESTopic *topic_ = nullptr;
    PRESPsReaderGroup *sub_ = nullptr;
};

TEST_F(ReaderServicePath, anEnabledReaderReceivesWhatAProtocolWriterOnLoopbackWrites)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t port = facadetest::freeLoopbackPort();
    ASSERT_NE(port, 0u);
    const ORXNetioLocator readerLocator = beparticipant::udpv4Locator("127.0.0.1", port);
    /* The reader's own entry port: the participant's default unicast list. */
    participant_->property.defaultUnicastLocators.count = 1;
    participant_->property.defaultUnicastLocators.locators[0] = readerLocator;

    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = 1;
    property.parameter.multicastLocator.kind = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, sub_, &topic_->localTopicWR, &plugin_, 0x04, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << logtest::allLogged();
    ASSERT_NE(rspRowOf(reader)->readerQueue, nullptr);

    /* The writer as discovery would have announced it. */
    ASSERT_TRUE(addRemoteParticipant(RSP_WRITER_PREFIX));
    const MIGRtpsGuid writerGuid = {RSP_WRITER_PREFIX.hostId, RSP_WRITER_PREFIX.appId, RSP_WRITER_PREFIX.instanceId,
                                    RSP_WRITER_OID};
    PRESPsRemoteWriterParameter w;
    memset(&w, 0, sizeof(w));
    w.endpoint.topicName = "T";
    w.endpoint.typeName = "Point";
    w.endpoint.reliabilityQosPolicy.kind = 1;
    w.endpoint.unicastLocator.count = 1;
    w.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", facadetest::freeLoopbackPort());
    w.sessionCount = 1;
    VRAKSequenceNumber sessionSn = {0, 0};
    w.sessionSns = &sessionSn;
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writerGuid, &w, 0, 0, worker_), 1)
        << logtest::allLogged();
    /* The reader's link step, inside the service's area as the service
     * runs it. */
    int32_t pending = 0;
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, participantEa_));
    const int32_t linked = PRESPsService_linkLocalReaderToRemoteWriters(service_, &pending, &reader->readerRef, worker_);
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participantEa_));
    ASSERT_EQ(linked, 1) << logtest::allLogged();
    EXPECT_EQ(rspRowOf(reader)->subscriptionMatchStatus.current_count, 1) << logtest::allLogged();
    {
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->readerMatchingCursor, &c, nullptr, worker_));
        PRESPsServiceMatchingKey key;
        memset(&key, 0, sizeof(key));
        key.remoteGuid = writerGuid;
        key.localObjectId = reader->guid.objectId;
        PRESPsServiceMatchingRW match{};
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key) &&
                    VRAKCursor_copyReadWriteArea(c, nullptr, &match, sizeof(match), 0, 0));
        VRAKCursor_finish(c);
        EXPECT_EQ(match._state, PRES_PS_MATCH_STATE_ALIVE);
        EXPECT_EQ(match.writerQueues.count, 1);
        EXPECT_NE(match.writerQueues.readerQueueEntry, nullptr) << "the session's queue in the reader's queue";
    }

    /* The protocol writer of the other facade, sending to the reader. */
    beparticipant::Runtime writerRt;
    ASSERT_TRUE(writerRt.start(RSP_WRITER_PREFIX, "rspW"));
    COMMENDBeWriterService *bew = COMMENDBeWriterService_new(writerRt.database, &writerRt.facade->head, nullptr,
                                                             writerRt.tablesEa, writerRt.worker);
    ASSERT_NE(bew, nullptr);
    VRAKWeakReference protocolWriter = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew->parent, &protocolWriter, RSP_WRITER_OID,
                                                       writerRt.transport, &reader->guid, 1, readerLocator,
                                                       writerRt.recordEa, writerRt.worker));
    g_rspServiceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
    service_->core.protocolListeners.readerSample.onNewData = rspCountingOnNewData;
    /* Best effort: what is sent before the entry port reads may be lost,
     * so write until the service took a sample. */
    char payload[8] = {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4};
    VRAKBuffer data = {sizeof(payload), payload};
    uint32_t sn = 0;
    const bool delivered = testsupport::pollUntil(
        [&] {
            EXPECT_TRUE(beparticipant::writeSample(&bew->parent, &protocolWriter, ++sn, data, writerRt.worker));
            return g_rspTaken.load() > 0;
        },
        testsupport::POLL_LIMIT, std::chrono::milliseconds(20));
    EXPECT_TRUE(delivered) << logtest::allLogged();
    EXPECT_EQ(g_rspTaken.load(), g_rspHanded.load()) << "every sample is taken into the reader's queue";
    service_->core.protocolListeners.readerSample.onNewData = g_rspServiceOnNewData;

    EXPECT_EQ(bew->parent.destroyWriter(&bew->parent, RSP_WRITER_OID, writerRt.worker), 1);
    EXPECT_TRUE(writerRt.stopWithService(&bew->parent));
}

} // namespace
