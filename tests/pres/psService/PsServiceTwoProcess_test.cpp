/* Samples cross two processes through the service on both sides. The test
 * process is the writer: a participant with its service, whose writer is
 * created and enabled through the service (writer-history driver and
 * best-effort protocol writer made by enabling). The peer process (this
 * program again, the reader peer selected) is a participant of its own
 * prefix with its service, whose reader is created and enabled through
 * the service on its own UDPv4 port on loopback. Discovery is left out:
 * each side is given the other's participant prefix, locator and endpoint
 * parameters and asserts them through the service's assertRemoteEndpoint
 * slot, whose posted link event matches them (matched counts 1). The
 * reader counts the samples the protocol reader hands the service's
 * sample listener and those its queue accepts, and its application takes
 * every accepted sample back intact and in order: publication sequence
 * numbers strictly rising, and for a reliable reader each the one after
 * the last (every sample once). The order is judged at the take: a
 * reliable protocol reader hands a repaired sample to the queue after
 * newer ones, and the queue delivers them in order. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "PsKeyedReaderPeer.h"
#include "PsServiceFixture.h"
#include "PsServiceSideSetup.h"
#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

constexpr const char *PS2S_ENV_ROLE = "ZEPH_PS2S_ROLE";
constexpr const char *PS2S_ENV_READER_PORT = "ZEPH_PS2S_READER_PORT";
constexpr const char *PS2S_ENV_WRITER_OID = "ZEPH_PS2S_WRITER_OID";
constexpr const char *PS2S_ENV_SAMPLES = "ZEPH_PS2S_SAMPLES";
constexpr const char *PS2S_ENV_WRITER_PORT = "ZEPH_PS2S_WRITER_PORT";
constexpr const char *PS2S_ENV_RELIABILITY = "ZEPH_PS2S_RELIABILITY";
constexpr const char *PS2S_ENV_READER_OID = "ZEPH_PS2S_READER_OID";

/* The writer's participant is the fixture's; the reader's has its own. */
const MIGRtpsGuid PS2S_WRITER_PARTICIPANT = {0x01C5AA01u, 2, 3, 0x000001C1u};
const MIGRtpsGuid PS2S_READER_PARTICIPANT = {0x01C5E2F5u, 0x00000031u, 0x00000001u, 0x000001C1u};
const unsigned char PS2S_SAMPLE[6] = {0x2A, 'p', 's', '2', 's', 0x7F};

/* Exit codes of the reader peer. */
constexpr int PS2S_EXIT_OK = 0;
constexpr int PS2S_EXIT_NOT_TAKEN = 3;    /* a sample the queue accepted did not reach the take */
constexpr int PS2S_EXIT_OUT_OF_ORDER = 4; /* a sequence number not above the last */
constexpr int PS2S_EXIT_CORRUPT = 6;      /* a taken sample not as written, or a take failed */
constexpr int PS2S_EXIT_TOO_FEW = 5;      /* the samples did not arrive in time */
constexpr int PS2S_EXIT_READER_OID = 7;   /* the reader's object id is not the one the writer asserted */

uint32_t ps2sNumber(const char *name)
{
    const char *value = getenv(name);
    if (value == nullptr) return 0;
    char *end = nullptr;
    const unsigned long n = strtoul(value, &end, 10);
    return (end != value && *end == '\0' && n <= UINT32_MAX) ? (uint32_t)n : 0;
}

/* The writer's history and the reader's queue under keep all: room for
 * the samples in flight, so that the writer blocks on acknowledgements
 * rather than every few samples. */
void ps2sQueueLimits(PRESPsResourceLimits *limits)
{
    limits->initialSamples = 64;
    limits->maxSamples = 1024;
    limits->maxSamplesPerInstance = 1024;
}

/* What the reader peer saw, through the service's sample listener. */
struct Ps2sIntake {
    COMMENDReaderSampleListenerOnNewDataFnc serviceOnNewData = nullptr;
    std::atomic<uint32_t> handed{0};
    std::atomic<uint32_t> taken{0};
    std::atomic<uint32_t> refused{0};
};
Ps2sIntake g_ps2sIntake;

int32_t ps2sCountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                              const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                              const void *remoteWriter, VRAKWorker *worker) noexcept
{
    Ps2sIntake &in = g_ps2sIntake;
    in.handed.fetch_add(1);
    const int32_t taken =
        in.serviceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
    if (taken == 0) {
        /* A full queue refuses: a reliable writer repairs it later. */
        in.refused.fetch_add(1);
        return taken;
    }
    in.taken.fetch_add(1);
    return taken;
}

/* What the application took: how many, those not as written, and the
 * order of their publication sequence numbers. */
struct Ps2sTaken {
    bool consecutive = false; /* each must follow the last (reliable) */
    uint32_t took = 0;
    uint32_t corrupt = 0;
    uint32_t outOfOrder = 0;
    uint64_t lastSn = 0;

    void count(const PRESSampleInfo &info, const void *data)
    {
        const auto *sample = static_cast<const psreaderpeer::ReaderSample *>(data);
        if (memcmp(sample->bytes, PS2S_SAMPLE, sizeof(PS2S_SAMPLE)) != 0) ++corrupt;
        const uint64_t sn = VRAKSequenceNumber_toBits(&info.publicationSn);
        const bool inOrder = consecutive && took > 0 ? sn == lastSn + 1 : sn > lastSn;
        if (!inOrder) ++outOfOrder;
        lastSn = sn;
        ++took;
    }
};

/* Takes everything the reader's queue holds, as the application would.
 * False when a take failed. */
bool ps2sTakeAll(PRESPsReader *reader, VRAKWorker *worker, Ps2sTaken *taken)
{
    return pstwoside::takeAll(reader, worker,
                              [&](const PRESSampleInfo &info, const void *data) { taken->count(info, data); });
}

/* One side: a participant with its service, a type whose samples are six
 * bytes, a topic, and the participant of the other side as discovery
 * would have left it. */
class PsServiceTwoProcess : public PsServiceTest {
protected:
    void startSide(const MIGRtpsGuid &own)
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion and linking need. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        if (countIntake_) {
            /* Before enabling: the receive threads read the listener. */
            g_ps2sIntake.serviceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
            service_->core.protocolListeners.readerSample.onNewData = ps2sCountingOnNewData;
        }
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        plugin_ = sixtype::plugin(&sizes_, "Six");
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Six", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "TwoProcess", "Six", 0x0A, nullptr,
                                             nullptr, 0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
    }

    void SetUp() override {}
    bool countIntake_ = false;

    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        if (database_ != nullptr) PsServiceTest::TearDown();
    }

    void *enabledGroup(uint32_t kind)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *group =
            PRESPsService_createGroup(service_, &reason, nullptr, kind, nullptr, nullptr, 0, nullptr, worker_);
        if (group == nullptr || PRESPsService_enableGroup(service_, nullptr, group, worker_) != 1) return nullptr;
        return group;
    }

    static inline whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
};

MIGRtpsGuidPrefix ps2sPrefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }

/* The reader peer: selected by the writer's test through its environment,
 * skipped otherwise. Exits with one of the codes above. */
TEST_F(PsServiceTwoProcess, readerPeer)
{
    const char *role = getenv(PS2S_ENV_ROLE);
    if (role == nullptr || strcmp(role, "reader") != 0) GTEST_SKIP() << "run by the writer's test";
    const uint32_t port = ps2sNumber(PS2S_ENV_READER_PORT);
    const uint32_t writerOid = ps2sNumber(PS2S_ENV_WRITER_OID);
    const uint32_t samples = ps2sNumber(PS2S_ENV_SAMPLES);
    const uint32_t writerPort = ps2sNumber(PS2S_ENV_WRITER_PORT);
    const int32_t reliability = (int32_t)ps2sNumber(PS2S_ENV_RELIABILITY);
    ASSERT_NE(port, 0u);
    ASSERT_NE(writerPort, 0u);
    countIntake_ = true;
    ASSERT_NO_FATAL_FAILURE(startSide(PS2S_READER_PARTICIPANT));
    /* The application's samples: the six bytes as they came. */
    const PRESTypePlugin samples6 = psreaderpeer::readerPlugin();
    plugin_.createSample = samples6.createSample;
    plugin_.deleteSample = samples6.deleteSample;
    plugin_.getSample = samples6.getSample;
    plugin_.returnSample = samples6.returnSample;
    plugin_.deserialize = samples6.deserialize;
    /* The reader's own entry port: the participant's default unicast list. */
    participant_->property.defaultUnicastLocators.count = 1;
    participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();

    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = reliability;
    property.parameter.multicastLocator.kind = -1;
    /* Keep all: every sample that arrives waits for the take, in a
     * queue that holds what a reliable writer has in flight. */
    property.historyQosPolicy.kind = 1;
    ps2sQueueLimits(&property.resourceLimitsQosPolicy);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x04, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << logtest::allLogged();
    /* The writer addresses its HEARTBEATs to the reader it asserted, and
     * takes ACKNACKs only from it: the object id must be the one it
     * expects. */
    if (reader->guid.objectId != ps2sNumber(PS2S_ENV_READER_OID)) {
        fprintf(stderr, "reader peer: reader object id 0x%08X\n", reader->guid.objectId);
        fflush(nullptr);
        _exit(PS2S_EXIT_READER_OID);
    }

    /* The writer as discovery would have announced it. */
    ASSERT_TRUE(addRemoteParticipant(ps2sPrefixOf(PS2S_WRITER_PARTICIPANT)));
    const MIGRtpsGuid writerGuid = {PS2S_WRITER_PARTICIPANT.hostId, PS2S_WRITER_PARTICIPANT.appId,
                                    PS2S_WRITER_PARTICIPANT.instanceId, writerOid};
    PRESPsRemoteWriterParameter w;
    memset(&w, 0, sizeof(w));
    w.endpoint.topicName = "TwoProcess";
    w.endpoint.typeName = "Six";
    w.endpoint.reliabilityQosPolicy.kind = reliability;
    ORXNtpTime_setInfinite(&w.endpoint.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&w.endpoint.deadlinePeriod);
    w.endpoint.unicastLocator.count = 1;
    w.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", writerPort);
    /* As discovery gives it by default: samples do not expire. */
    ORXNtpTime_setInfinite(&w.lifespan);
    w.sessionCount = 1;
    VRAKSequenceNumber sessionSn = {0, 0};
    w.sessionSns = &sessionSn;
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &writerGuid, &w, 0, 0, worker_), 1)
        << logtest::allLogged();
    /* The assertion links the reader already enabled to the writer (its
     * posted link event): the subscription matched once. */
    /* Read through the getter: the link event writes the status on the
     * event thread, inside the row's area. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        PRESSubscriptionMatchStatus matched{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker_) == 1 && matched.current_count == 1;
    })) << logtest::allLogged();

    /* The application's side: takes what the queue holds and checks it. */
    Ps2sTaken taken;
    taken.consecutive = reliability == PRES_RELIABILITY_KIND_RELIABLE;
    uint32_t failedTakes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        if (!ps2sTakeAll(reader, worker_, &taken)) ++failedTakes;
        arrived = g_ps2sIntake.taken.load() >= samples;
    }
    /* The writer may still be sending: what the queue got before the last
     * take must all be taken, and nothing the queue never got. */
    const uint32_t queuedBefore = g_ps2sIntake.taken.load();
    if (!ps2sTakeAll(reader, worker_, &taken)) ++failedTakes;
    const uint32_t queuedAfter = g_ps2sIntake.taken.load();
    int code = PS2S_EXIT_OK;
    if (!arrived) {
        code = PS2S_EXIT_TOO_FEW;
    } else if (taken.outOfOrder != 0) {
        code = PS2S_EXIT_OUT_OF_ORDER;
    } else if (taken.took < queuedBefore || taken.took > queuedAfter) {
        code = PS2S_EXIT_NOT_TAKEN;
    } else if (taken.corrupt != 0 || failedTakes != 0) {
        code = PS2S_EXIT_CORRUPT;
    }
    if (code != PS2S_EXIT_OK) {
        fprintf(stderr,
                "reader peer: handed %u taken %u refused %u; application took %u, out of order %u (last sn %llu), "
                "corrupt %u, failed takes %u\n",
                g_ps2sIntake.handed.load(), g_ps2sIntake.taken.load(), g_ps2sIntake.refused.load(), taken.took,
                taken.outOfOrder, (unsigned long long)taken.lastSn, taken.corrupt, failedTakes);
    }
    /* The exit leaves teardown to the system: the writer's test judges
     * by the code alone. */
    fflush(nullptr);
    _exit(code);
}

/* One process: a reliable writer enabled through the service, matched with
 * a remote reader (a plain UDP socket that never acknowledges), is
 * destroyed with the service's entities while the reader is still
 * matched. The service's area is left free: the destroying worker holds
 * no area, and another thread enters it at once. */
TEST_F(PsServiceTwoProcess, destroyingAMatchedReliableWriterLeavesTheServiceAreaFree)
{
    if (getenv(PS2S_ENV_ROLE) != nullptr) GTEST_SKIP() << "not inside a peer";
    ASSERT_NO_FATAL_FAILURE(startSide(PS2S_WRITER_PARTICIPANT));
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(writerPort, 0u);
    ASSERT_NE(readerPort, 0u);
    participant_->property.defaultUnicastLocators.count = 1;
    participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", writerPort);
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_RELIABLE;
    property.historyQosPolicy.kind = 1;
    ps2sQueueLimits(&property.resourceLimitsQosPolicy);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer, worker_), 1) << logtest::allLogged();

    ASSERT_TRUE(addRemoteParticipant(ps2sPrefixOf(PS2S_READER_PARTICIPANT)));
    PRESPsRemoteReaderParameter remote;
    memset(&remote, 0, sizeof(remote));
    remote.endpoint.topicName = "TwoProcess";
    remote.endpoint.typeName = "Six";
    remote.endpoint.unicastLocator.count = 1;
    remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", readerPort);
    remote.multicastLocator.kind = -1;
    remote.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_RELIABLE;
    ORXNtpTime_setInfinite(&remote.endpoint.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
    const MIGRtpsGuid readerGuid = {PS2S_READER_PARTICIPANT.hostId, PS2S_READER_PARTICIPANT.appId,
                                    PS2S_READER_PARTICIPANT.instanceId, 0x104};
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid, &remote, 0, 0, worker_), 1)
        << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] {
        PRESPublicationMatchStatus matched{};
        return PRESPsWriter_getPublicationMatchStatus(writer, &matched, 0, worker_) == 1 && matched.current_count == 1;
    })) << logtest::allLogged();
    /* Unacknowledged samples: the writer's heartbeats stay due. */
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PS2S_SAMPLE, nullptr,
                                             worker_),
                  1)
            << logtest::allLogged();
    }

    ASSERT_EQ(PRESPsService_destroyAllEntities(service_, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(worker_->highestEa, nullptr) << "the destroying worker still holds an area";
    EXPECT_FALSE(VRAKWorker_isInExclusiveArea(worker_, service_->core.serviceExclusiveArea->name));
    VRAKWorker *second = VRAKWorkerFactory_createWorker(factory_, "second");
    ASSERT_NE(second, nullptr);
    bool entered = false;
    std::thread other([&] {
        const ORXNtpTime wait = {10, 0};
        VRAKExclusiveArea *area = service_->core.serviceExclusiveArea;
        entered = VRAKWorker_enterExclusiveAreaWithTimeout(second, nullptr, area, &wait) == 1;
        if (entered) (void)VRAKWorker_leaveExclusiveArea(second, nullptr, area);
    });
    other.join();
    EXPECT_TRUE(entered) << "another thread cannot enter the service's area";
    VRAKWorkerFactory_destroyWorkerEx(factory_, second, worker_);
}

/* The writer: created and enabled through the service on its own UDPv4
 * port (where a reliable writer hears the reader's acknowledgements); the
 * reader peer asserted as a remote reader and linked. A datagram sent
 * before the peer's reader listens is lost to a best-effort reader, so
 * the writer writes until the peer has taken what it waits for. */
class PsServiceTwoProcessRun : public PsServiceTwoProcess, public ::testing::WithParamInterface<int32_t> {
protected:
    void runWriter(int32_t reliability);
};

TEST_P(PsServiceTwoProcessRun, samplesCrossToAServiceReaderInAnotherProcessOnceAndInOrder) { runWriter(GetParam()); }

void PsServiceTwoProcessRun::runWriter(int32_t reliability)
{
    /* Fewer under the sanitizers (ThreadSanitizer slows the reliable
     * exchange most). The full reliable run takes about 4 s on a machine
     * loaded by the rest of the suite. ZEPH_PS2S_RELIABLE_SAMPLES sets the
     * reliable count. */
#if defined(__SANITIZE_THREAD__)
    constexpr uint32_t BEST_EFFORT_SAMPLES = 2000, RELIABLE_SAMPLES = 2000;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t BEST_EFFORT_SAMPLES = 10000, RELIABLE_SAMPLES = 20000;
#else
    constexpr uint32_t BEST_EFFORT_SAMPLES = 100000, RELIABLE_SAMPLES = 100000;
#endif
    const uint32_t reliableSamples = ps2sNumber("ZEPH_PS2S_RELIABLE_SAMPLES");
    const uint32_t SAMPLES = reliability != PRES_RELIABILITY_KIND_RELIABLE ? BEST_EFFORT_SAMPLES
                             : reliableSamples != 0                        ? reliableSamples
                                                                           : RELIABLE_SAMPLES;
    const bool reliable = reliability == PRES_RELIABILITY_KIND_RELIABLE;
    ASSERT_NO_FATAL_FAILURE(startSide(PS2S_WRITER_PARTICIPANT));
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(writerPort, 0u);
    ASSERT_NE(readerPort, 0u);
    participant_->property.defaultUnicastLocators.count = 1;
    participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", writerPort);
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = reliability;
    if (reliable) {
        /* Keep all: a full history blocks the write until the reader's
         * acknowledgements free it, and every sample stays for repairs. */
        property.historyQosPolicy.kind = 1;
        ps2sQueueLimits(&property.resourceLimitsQosPolicy);
        property.parameter.common.reliabilityQosPolicy.maxBlockingTime = {30, 0};
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer, worker_), 1) << logtest::allLogged();

    /* The object id the peer's service gives the first reader of its
     * first subscriber: the first endpoint's counter, as this writer's,
     * with the kind of a reader without key (the peer checks it). */
    const uint32_t readerOid = (writer->guid.objectId & 0xFFFFFF00u) | 0x04u;
    const pid_t peer = peerprocess::spawnSelf(
        "PsServiceTwoProcess.readerPeer",
        {std::string(PS2S_ENV_ROLE) + "=reader", std::string(PS2S_ENV_READER_PORT) + "=" + std::to_string(readerPort),
         std::string(PS2S_ENV_WRITER_PORT) + "=" + std::to_string(writerPort),
         std::string(PS2S_ENV_RELIABILITY) + "=" + std::to_string(reliability),
         std::string(PS2S_ENV_WRITER_OID) + "=" + std::to_string(writer->guid.objectId),
         std::string(PS2S_ENV_READER_OID) + "=" + std::to_string(readerOid),
         std::string(PS2S_ENV_SAMPLES) + "=" + std::to_string(SAMPLES)});
    ASSERT_GT(peer, 0);
    /* A peer left running by a failed step is ended with the test. */
    struct PeerGuard {
        pid_t pid;
        bool reaped = false;
        ~PeerGuard()
        {
            if (!reaped) (void)peerprocess::waitFor(pid, std::chrono::seconds(0));
        }
    } guard{peer};

    /* The reader peer as discovery would have announced it. */
    ASSERT_TRUE(addRemoteParticipant(ps2sPrefixOf(PS2S_READER_PARTICIPANT)));
    PRESPsRemoteReaderParameter remote;
    memset(&remote, 0, sizeof(remote));
    remote.endpoint.topicName = "TwoProcess";
    remote.endpoint.typeName = "Six";
    remote.endpoint.unicastLocator.count = 1;
    remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", readerPort);
    remote.multicastLocator.kind = -1;
    remote.endpoint.reliabilityQosPolicy.kind = reliability;
    ORXNtpTime_setInfinite(&remote.endpoint.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
    const MIGRtpsGuid readerGuid = {PS2S_READER_PARTICIPANT.hostId, PS2S_READER_PARTICIPANT.appId,
                                    PS2S_READER_PARTICIPANT.instanceId, readerOid};
    ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &readerGuid, &remote, 0, 0, worker_), 1)
        << logtest::allLogged();
    /* The assertion links the enabled writer to the reader (its posted
     * link event): the publication matched once. */
    /* Read through the getter: the link event writes the status on the
     * event thread, inside the row's area. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        PRESPublicationMatchStatus matched{};
        return PRESPsWriter_getPublicationMatchStatus(writer, &matched, 0, worker_) == 1 && matched.current_count == 1;
    })) << logtest::allLogged();

    int exitCode = -2;
    uint32_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    /* A reliable writer writes each sample once: the repairs bring what a
     * datagram lost. */
    while (exitCode == -2 && (!reliable || written < SAMPLES) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PS2S_SAMPLE, nullptr,
                                             worker_),
                  1)
            << logtest::allLogged();
        exitCode = peerprocess::exitedWith(peer);
        /* Paced as an application would: a writer that floods a
         * best-effort reader only measures how much it drops. */
        if (++written % 32 == 0 && !reliable) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (exitCode == -2) exitCode = peerprocess::waitFor(peer, std::chrono::seconds(reliable ? 60 : 5));
    guard.reaped = true;
    if (reliable) {
        EXPECT_EQ(written, SAMPLES) << "the writer ran out of time";
    }
    EXPECT_EQ(exitCode, PS2S_EXIT_OK) << "3 not taken, 4 out of order, 5 too few, 7 another reader object id";
}

INSTANTIATE_TEST_SUITE_P(Reliability, PsServiceTwoProcessRun,
                         ::testing::Values(PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_RELIABILITY_KIND_RELIABLE),
                         [](const ::testing::TestParamInfo<int32_t> &i) {
                             return std::string(i.param == PRES_RELIABILITY_KIND_RELIABLE ? "reliable" : "bestEffort");
                         });

} // namespace
