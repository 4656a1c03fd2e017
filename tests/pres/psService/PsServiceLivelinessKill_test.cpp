/* A remote writer's liveliness across processes: the test process is the
 * reader, a participant with its service whose reader is created and
 * enabled through the service; the peer process (this program again, the
 * writer peer selected) writes through a MANUAL_BY_TOPIC writer with a
 * one-second lease until it is killed. Discovery is left out: each side
 * asserts the other's endpoint through the service. Once the reader sees
 * the writer alive, the peer is killed with SIGKILL: the reader's
 * liveliness check reports the writer NOT_ALIVE after the lease. A new
 * peer with the same writer GUID then makes it alive again. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "PsServiceFixture.h"
#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/PsCompatibility.h"
#include "pres/psService/PsEndpointProperty.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsRemoteEndpoint.h"
#include "pres/psService/PsServiceEntity.h"
#include "pres/psService/PsWriter.h"
#include "pres/psService/PsWriterStatus.h"
#include "pres/psService/PsWriterLiveliness.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

constexpr const char *PSLK_ENV_ROLE = "ZEPH_PSLK_ROLE";
constexpr const char *PSLK_ENV_READER_PORT = "ZEPH_PSLK_READER_PORT";
constexpr const char *PSLK_ENV_WRITER_PORT = "ZEPH_PSLK_WRITER_PORT";
constexpr const char *PSLK_ENV_READER_OID = "ZEPH_PSLK_READER_OID";

const MIGRtpsGuid PSLK_WRITER_PARTICIPANT = {0x01C5AA71u, 7, 3, 0x000001C1u};
const MIGRtpsGuid PSLK_READER_PARTICIPANT = {0x01C5E271u, 0x00000071u, 0x00000001u, 0x000001C1u};
/* The object id a fresh process's service gives its first writer (the
 * peer checks it); the reader's is handed to the peer. */
constexpr uint32_t PSLK_WRITER_OID = 0x80000003u;
const unsigned char PSLK_SAMPLE[6] = {0x2A, 'l', 'i', 'v', 'e', 0x7F};

/* Exit codes of the writer peer (it is normally killed). */
constexpr int PSLK_EXIT_SETUP = 3;
constexpr int PSLK_EXIT_UNKILLED = 4;

uint32_t pslkNumber(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? static_cast<uint32_t>(strtoul(value, nullptr, 10)) : 0u;
}

MIGRtpsGuidPrefix pslkPrefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

/* The lease both sides agree on. */
PRESLivelinessQosPolicy pslkLiveliness()
{
    PRESLivelinessQosPolicy l;
    memset(&l, 0, sizeof(l));
    l.kind = PRES_PS_LIVELINESS_MANUAL_BY_TOPIC;
    l.leaseDuration = {1, 0};
    return l;
}

class PsServiceLivelinessKill : public PsServiceTest {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        if (database_ != nullptr) PsServiceTest::TearDown();
    }

    /* A participant with its service and the six-byte topic; its own
     * locator on loopback at port. */
    void startSide(const MIGRtpsGuid &own, uint32_t port)
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        plugin_ = sixtype::plugin(&sizes_, "Six");
        plugin_.getSerializedSampleMaxSize = [](void *ed, int32_t all, uint16_t id, uint32_t offset) -> uint32_t {
            return whdtest::getMaxSize(ed != nullptr ? ed : &sizes_, all, id, offset);
        };
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Six", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "LivelinessKill", "Six", 0x0A, nullptr,
                                             nullptr, 0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        participant_->property.defaultUnicastLocators.count = 1;
        participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
    }

    void *enabledGroup(uint32_t kind)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *group =
            PRESPsService_createGroup(service_, &reason, nullptr, kind, nullptr, nullptr, 0, nullptr, worker_);
        if (group == nullptr || PRESPsService_enableGroup(service_, nullptr, group, worker_) != 1) return nullptr;
        return group;
    }

    PRESLivelinessChangedStatus liveliness(PRESPsReader *reader)
    {
        PRESLivelinessChangedStatus s{};
        (void)PRESPsReader_getLivelinessChangedStatus(reader, &s, 0, worker_);
        return s;
    }

    pid_t spawnWriter(uint32_t readerPort, uint32_t readerOid)
    {
        const uint32_t writerPort = facadetest::freeLoopbackPort();
        return peerprocess::spawnSelf("PsServiceLivelinessKill.writerPeer",
                                      {std::string(PSLK_ENV_ROLE) + "=writer",
                                       std::string(PSLK_ENV_READER_PORT) + "=" + std::to_string(readerPort),
                                       std::string(PSLK_ENV_WRITER_PORT) + "=" + std::to_string(writerPort),
                                       std::string(PSLK_ENV_READER_OID) + "=" + std::to_string(readerOid)});
    }

    static inline whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
};

/* The writer peer: selected by the reader's test through its environment,
 * skipped otherwise. Writes every 20 ms until killed. */
TEST_F(PsServiceLivelinessKill, writerPeer)
{
    const char *role = getenv(PSLK_ENV_ROLE);
    if (role == nullptr || strcmp(role, "writer") != 0) GTEST_SKIP() << "run by the reader's test";
    const uint32_t readerPort = pslkNumber(PSLK_ENV_READER_PORT);
    const uint32_t writerPort = pslkNumber(PSLK_ENV_WRITER_PORT);
    ASSERT_NO_FATAL_FAILURE(startSide(PSLK_WRITER_PARTICIPANT, writerPort));
    void *pub = enabledGroup(0x08);
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    property.parameter.common.livelinessQosPolicy = pslkLiveliness();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = pub == nullptr ? nullptr
                                  : static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
                                        service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03,
                                        &property, nullptr, 0, 0, worker_));
    if (writer == nullptr || writer->guid.objectId != PSLK_WRITER_OID ||
        PRESPsService_enableLocalEndpoint(service_, nullptr, writer, worker_) != 1 ||
        !addRemoteParticipant(pslkPrefixOf(PSLK_READER_PARTICIPANT))) {
        fprintf(stderr, "writer peer: set-up failed\n%s", logtest::allLogged().c_str());
        fflush(nullptr);
        _exit(PSLK_EXIT_SETUP);
    }
    PRESPsRemoteReaderParameter remote;
    memset(&remote, 0, sizeof(remote));
    remote.endpoint.topicName = "LivelinessKill";
    remote.endpoint.typeName = "Six";
    remote.endpoint.unicastLocator.count = 1;
    remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", readerPort);
    remote.multicastLocator.kind = -1;
    remote.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    remote.endpoint.livelinessQosPolicy = pslkLiveliness();
    ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
    const MIGRtpsGuid readerGuid = {PSLK_READER_PARTICIPANT.hostId, PSLK_READER_PARTICIPANT.appId,
                                    PSLK_READER_PARTICIPANT.instanceId, pslkNumber(PSLK_ENV_READER_OID)};
    if (PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid, &remote, 0, 0, worker_) != 1) {
        fflush(nullptr);
        _exit(PSLK_EXIT_SETUP);
    }
    (void)testsupport::pollUntil([&] {
        PRESPublicationMatchStatus matched{};
        return PRESPsWriter_getPublicationMatchStatus(writer, &matched, 0, worker_) == 1 && matched.current_count == 1;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PSLK_SAMPLE, nullptr,
                                         worker_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fflush(nullptr);
    _exit(PSLK_EXIT_UNKILLED);
}

/* The reader: NOT_ALIVE after the lease once the writer's process is
 * killed, alive again when a writer with the same GUID comes back. */
TEST_F(PsServiceLivelinessKill, aKilledWritersLivelinessIsLostAndComesBackWithTheSameGuid)
{
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(readerPort, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(PSLK_READER_PARTICIPANT, readerPort));
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    property.parameter.common.livelinessQosPolicy = pslkLiveliness();
    property.parameter.multicastLocator.kind = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x04, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << logtest::allLogged();

    ASSERT_TRUE(addRemoteParticipant(pslkPrefixOf(PSLK_WRITER_PARTICIPANT)));
    const MIGRtpsGuid writerGuid = {PSLK_WRITER_PARTICIPANT.hostId, PSLK_WRITER_PARTICIPANT.appId,
                                    PSLK_WRITER_PARTICIPANT.instanceId, PSLK_WRITER_OID};
    PRESPsRemoteWriterParameter w;
    memset(&w, 0, sizeof(w));
    w.endpoint.topicName = "LivelinessKill";
    w.endpoint.typeName = "Six";
    w.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    w.endpoint.livelinessQosPolicy = pslkLiveliness();
    ORXNtpTime_setInfinite(&w.endpoint.deadlinePeriod);
    w.endpoint.unicastLocator.count = 1;
    w.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", readerPort + 1);
    ORXNtpTime_setInfinite(&w.lifespan);
    w.sessionCount = 1;
    VRAKSequenceNumber sessionSn = {0, 0};
    w.sessionSns = &sessionSn;
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writerGuid, &w, 0, 0, worker_), 1)
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] {
        PRESSubscriptionMatchStatus matched{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker_) == 1 && matched.current_count == 1;
    })) << logtest::allLogged();

    const auto within = std::chrono::seconds(20);
    /* Matched without a sample yet: the check finds no sign of life after
     * the lease and reports the writer lost first. */
    pid_t peer = spawnWriter(readerPort, reader->guid.objectId);
    ASSERT_GT(peer, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 1; }, within))
        << logtest::allLogged();
    const PRESLivelinessChangedStatus before = liveliness(reader);

    ASSERT_EQ(kill(peer, SIGKILL), 0);
    EXPECT_EQ(peerprocess::waitFor(peer, std::chrono::seconds(10)), -1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 0; }, within))
        << logtest::allLogged();
    const PRESLivelinessChangedStatus lost = liveliness(reader);
    EXPECT_EQ(lost.not_alive_count, before.not_alive_count + 1);

    peer = spawnWriter(readerPort, reader->guid.objectId);
    ASSERT_GT(peer, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return liveliness(reader).alive_count == 1; }, within))
        << logtest::allLogged();
    EXPECT_EQ(liveliness(reader).not_alive_count, lost.not_alive_count - 1);
    kill(peer, SIGKILL);
    (void)peerprocess::waitFor(peer, std::chrono::seconds(10));
}

} // namespace
