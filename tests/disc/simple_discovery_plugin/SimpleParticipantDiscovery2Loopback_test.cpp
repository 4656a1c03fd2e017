/* Simple participant discovery 2 on a real participant with UDPv4 on
 * loopback, registered with a plug-in manager and enabled as the manager
 * enables it when the participant is.
 *
 * What the participant sends is caught by a plain socket of the test (its
 * initial peer) and read by tshark: the small bootstrap announcement and
 * the configuration sample of the reliable configuration channel. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Spdp2LoopbackFixture.h"
#include "cdr/stream/Stream.h"
#include "disc/remoteParticipant/DiscoverySampleCheck.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/security/SampleSignature.h"
#include "vrak/table/Cursor.h"
#include "xcdr/stream/Stream.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/common/StringSequence.h"
#include "support/LiveCapture.h"
#include "support/LossyVethPair.h"
#include "support/PeerProcess.h"
#include "support/TestDomain.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"

namespace {

/* The bootstrap announcement reaches the initial peer, the configuration
 * sample the destination it is sent to; tshark reads every DATA whole. */
TEST_F(Spdp2LoopbackTest, TsharkReadsTheBootstrapAndConfigurationSamplesWhole)
{
    ASSERT_NO_FATAL_FAILURE(createPlugin());
    ASSERT_NO_FATAL_FAILURE(enablePlugin());
    std::vector<std::string> received = receiveUntilDataOf(BOOTSTRAP_WRITER_ID);
    ASSERT_NO_FATAL_FAILURE(resendConfigurationToSink());
    for (const std::string &m : receiveUntilDataOf(CONFIG_WRITER_ID)) received.push_back(m);
    size_t bootstrap = 0;
    size_t config = 0;
    for (const std::string &m : received) {
        bootstrap += holdsDataOf(m, BOOTSTRAP_WRITER_ID) ? 1 : 0;
        config += holdsDataOf(m, CONFIG_WRITER_ID) ? 1 : 0;
    }
    EXPECT_GT(bootstrap, 0u);
    ASSERT_GT(config, 0u) << logtest::allLogged();
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(received, (uint16_t)peer_.port());
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
    /* tshark reads these vendor writers' payloads as plain parameter
     * lists: each carries the participant GUID (0x50) and ends with the
     * sentinel. */
    EXPECT_NE(verbose.find("writerEntityId: 0x00010082"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("writerEntityId: 0x00010182"), std::string::npos) << verbose;
    const size_t datas = pcaptest::countOf(verbose, "encapsulation kind: PL_CDR_LE");
    EXPECT_EQ(datas, bootstrap + config) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "Member (id = 80, len = 16)"), datas) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "Member (id = 1, len = 0)"), datas) << verbose;
}

/* A remote participant (the participant's own bootstrap announcement with
 * another GUID prefix, sent to its metatraffic port) is asserted from its
 * bootstrap form, taken on the event thread; its configuration is not
 * complete yet. */
TEST_F(Spdp2LoopbackTest, ABootstrapAnnouncementAssertsTheParticipant)
{
    DISCLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    ASSERT_NO_FATAL_FAILURE(createPlugin());
    ASSERT_NO_FATAL_FAILURE(enablePlugin());
    const std::string bootstrap = asRemote(receiveUntilDataOf(BOOTSTRAP_WRITER_ID), BOOTSTRAP_WRITER_ID);
    ASSERT_FALSE(bootstrap.empty()) << logtest::allLogged();

    /* Sent again every half second until asserted, as a peer repeats its
     * announcement: a datagram dropped on a loaded machine is not the
     * fault looked for. */
    auto lastSent = std::chrono::steady_clock::time_point{};
    EXPECT_TRUE(testsupport::pollUntil([&] {
        if (std::chrono::steady_clock::now() - lastSent > std::chrono::milliseconds(500)) {
            sendToParticipant(bootstrap);
            lastSent = std::chrono::steady_clock::now();
        }
        return remoteKnown();
    })) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return logtest::logged("Discovered new remote participant 0x0A0B0C0D,0x00000042,0x00000007");
    })) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant_, &reason, &REMOTE_PREFIX, worker_), 0)
        << "known from its bootstrap form only";
}

/* Creating the plug-in names its configuration endpoints in the
 * participant's vendor builtin endpoint mask, which the bootstrap
 * announcement carries. A remote participant (the participant's own
 * bootstrap and configuration samples with another GUID prefix) is
 * asserted from its bootstrap announcement, its configuration writer is
 * matched from the mask that announcement carries, and its configuration
 * sample, taken by the reliable configuration reader, completes it. */
TEST_F(Spdp2LoopbackTest, TheRemoteConfigurationSampleCompletesTheParticipant)
{
    const uint32_t configBits = PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT;
    ASSERT_EQ(participant_->property.vendorBuiltinEndpointMask & configBits, 0u);
    ASSERT_NO_FATAL_FAILURE(createPlugin());
    EXPECT_EQ(participant_->property.vendorBuiltinEndpointMask & configBits, configBits);
    ASSERT_NO_FATAL_FAILURE(enablePlugin());
    const std::string bootstrap = asRemote(receiveUntilDataOf(BOOTSTRAP_WRITER_ID), BOOTSTRAP_WRITER_ID);
    ASSERT_FALSE(bootstrap.empty()) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(resendConfigurationToSink());
    const std::string config = asRemote(receiveUntilDataOf(CONFIG_WRITER_ID), CONFIG_WRITER_ID);
    ASSERT_FALSE(config.empty()) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(bootstrap));
    ASSERT_TRUE(testsupport::pollUntil([&] { return remoteKnown(); })) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant_, &reason, &REMOTE_PREFIX, worker_), 0);
    /* Sent again until taken, as the remote writer would repeat it: the
     * configuration writer is matched on the event thread, and a sample
     * that comes before is not the reader's yet. */
    EXPECT_TRUE(testsupport::pollUntil([&] {
        sendToParticipant(config);
        return PRESParticipant_isRemoteParticipantConfigComplete(participant_, &reason, &REMOTE_PREFIX, worker_) == 1;
    })) << logtest::allLogged();
}

/* The configuration writers' liveliness lease as the created writer keeps
 * it: 200 % of the configuration channel's period as the time scaling
 * computes it, automatic, asserted twice per lease. */
struct ConfigLeaseCase {
    ORXNtpTime period;
    double lease; /* exact in binary */
};

class Spdp2ConfigWriterLease : public Spdp2LoopbackTest, public ::testing::WithParamInterface<ConfigLeaseCase> {};

TEST_P(Spdp2ConfigWriterLease, IsTwiceTheChannelPeriodAsTheTimeScalingComputesIt)
{
    property2_.base.configChannelPeriod = GetParam().period;
    ASSERT_NO_FATAL_FAILURE(createPlugin());
    PRESParticipantChannelWriter *record = plugin_->configChannel->channel.nonSecureWriter;
    ASSERT_NE(record, nullptr);
    PRESPsWriterProperty got{};
    char topic[256] = {}, type[256] = {};
    got.parameter.common.topic = topic;
    got.parameter.common.typeName = type;
    auto *service = static_cast<PRESPsService *>(participant_->serviceOperations->service);
    ASSERT_EQ(PRESPsService_getLocalEndpointProperty(service, &got, record->writer, worker_), 1)
        << logtest::allLogged();
    PRESSequenceString_finalize(&got.parameter.common.topicAliasNames);
    PRESSequenceString_finalize(&got.parameter.common.typeAliasNames);
    EXPECT_STREQ(topic, "DISCParticipantConfig");
    const PRESLivelinessQosPolicy &liveliness = got.parameter.common.livelinessQosPolicy;
    EXPECT_EQ(ORXNtpTime_toDouble(&liveliness.leaseDuration), GetParam().lease);
    EXPECT_EQ(liveliness.kind, PRES_PS_LIVELINESS_AUTOMATIC);
    EXPECT_EQ(liveliness.assertionsPerLeaseDuration, 2);
}

INSTANTIATE_TEST_SUITE_P(Periods, Spdp2ConfigWriterLease,
                         ::testing::Values(ConfigLeaseCase{{30, 0}, 59.967041015625},
                                           ConfigLeaseCase{{1, 0}, 1.9989013671875}));

/* ---- Signatures of announcements ---- */

/* message with its DATA of writer renumbered (sequence number + bump) and,
 * when signed, carrying signature as the sample-signature parameter at the
 * head of its inline QoS, serialized in the message's byte order. */
std::string resigned(const std::string &message, const std::string &writer, uint32_t bump,
                     const PRESSampleSignature *signature)
{
    std::string m = message;
    for (size_t at = 20; at + 24 <= m.size();) {
        const bool little = ((uint8_t)m[at + 1] & 1) != 0;
        auto get16 = [&](size_t o) {
            return little ? (uint16_t)((uint8_t)m[o] | ((uint8_t)m[o + 1] << 8))
                          : (uint16_t)(((uint8_t)m[o] << 8) | (uint8_t)m[o + 1]);
        };
        auto put16 = [&](size_t o, uint16_t v) {
            m[o + (little ? 0 : 1)] = (char)(v & 0xFF);
            m[o + (little ? 1 : 0)] = (char)(v >> 8);
        };
        const uint16_t length = get16(at + 2);
        if ((uint8_t)m[at] != 0x15 || m.compare(at + 12, 4, writer) != 0) {
            if (length == 0) break;
            at += 4 + length;
            continue;
        }
        const size_t snLow = at + 20;
        uint32_t sn = 0;
        for (int i = 0; i < 4; ++i) sn |= (uint32_t)(uint8_t)m[snLow + (little ? i : 3 - i)] << (8 * i);
        sn += bump;
        for (int i = 0; i < 4; ++i) m[snLow + (little ? i : 3 - i)] = (char)(sn >> (8 * i));
        if (signature == nullptr) return m;
        std::vector<char> bytes(PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX, 0);
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, bytes.data(), (uint32_t)bytes.size());
        s.endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s.needByteSwap = ORXCdrStream_needByteSwapFor(s.endianness, s.nativeEndianness);
        if (!PRESSampleSignature_serialize(nullptr, signature, &s)) return std::string();
        const size_t valueLength = ((size_t)(s.cursor - s.bufferStart) + 3) & ~(size_t)3;
        std::string parameter(4 + valueLength, '\0');
        memcpy(parameter.data() + 4, bytes.data(), (size_t)(s.cursor - s.bufferStart));
        const bool hadQos = ((uint8_t)m[at + 1] & 0x02) != 0;
        std::string inserted = parameter + (hadQos ? std::string() : std::string(4, '\0'));
        const size_t qosAt = at + 8 + get16(at + 6);
        m.insert(qosAt, inserted);
        put16(qosAt, 0x8019);
        put16(qosAt + 2, (uint16_t)valueLength);
        if (!hadQos) put16(qosAt + 4 + valueLength, 0x0001); /* the sentinel */
        m[at + 1] = (char)((uint8_t)m[at + 1] | 0x02);
        put16(at + 2, (uint16_t)(length + inserted.size()));
        return m;
    }
    return std::string();
}

/* The remote participant's signature slot as its record keeps it; false
 * while the record does not exist. */
bool storedSignature(PRESParticipant *participant, VRAKWorker *worker, const MIGRtpsGuidPrefix &prefix, int slot,
                     PRESRemoteParticipantSignatureSlot *out)
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker);
    if (cursor == nullptr) return false;
    PRESRemoteParticipantRW rw{};
    const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) &&
                       VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0);
    VRAKCursor_finish(cursor);
    if (found) *out = rw.discoverySampleSignatures[slot];
    return found;
}

/* The announcement reader keeps what arrives with a sample: an unsigned
 * announcement of a new participant leaves its record's signature slot
 * empty but for the sample's hash; a later signed one of the same
 * participant, read by the participant's discovery-sample check, leaves
 * its epoch and nonce there. */
TEST_F(Spdp2LoopbackTest, AnnouncementSignaturesReachTheDiscoverySampleCheck)
{
    ASSERT_NO_FATAL_FAILURE(createPlugin());
    ASSERT_NO_FATAL_FAILURE(enablePlugin());
    const std::string bootstrap = asRemote(receiveUntilDataOf(BOOTSTRAP_WRITER_ID), BOOTSTRAP_WRITER_ID);
    ASSERT_FALSE(bootstrap.empty()) << logtest::allLogged();
    const int slot =
        (participant_->property.vendorBuiltinEndpointMask & DISC_DISCOVERY_SAMPLE_SECOND_SLOT_FLAG) ? 1 : 0;
    PRESRemoteParticipantSignatureSlot stored{};
    auto lastSent = std::chrono::steady_clock::time_point{};
    auto sendNowAndThen = [&](const std::string &m) {
        if (std::chrono::steady_clock::now() - lastSent > std::chrono::milliseconds(500)) {
            sendToParticipant(m);
            lastSent = std::chrono::steady_clock::now();
        }
    };
    ASSERT_TRUE(testsupport::pollUntil([&] {
        sendNowAndThen(bootstrap);
        return storedSignature(participant_, worker_, REMOTE_PREFIX, slot, &stored);
    })) << logtest::allLogged();
    EXPECT_EQ(stored.epoch, 0u);
    EXPECT_EQ(stored.nonce, 0u);
    EXPECT_NE(stored.hash.flags & ORX_OSAPI_HASH_FLAG_COMPUTED, 0) << "the reader hashes what it keeps";

    PRESSampleSignature signature{};
    signature.epoch = 0x1122334455ull;
    signature.nonce = 0x66u;
    signature.length = 4;
    memcpy(signature.signature, "sig!", 4);
    const std::string signedBootstrap = resigned(bootstrap, BOOTSTRAP_WRITER_ID, 1, &signature);
    ASSERT_FALSE(signedBootstrap.empty());
    lastSent = {};
    EXPECT_TRUE(testsupport::pollUntil([&] {
        sendNowAndThen(signedBootstrap);
        return storedSignature(participant_, worker_, REMOTE_PREFIX, slot, &stored) && stored.nonce == 0x66u;
    })) << logtest::allLogged();
    EXPECT_EQ(stored.epoch, 0x1122334455ull);
}

} // namespace

/* ---- Two participants of this process, each running the second variant
 * through the API library ---- */
namespace {

/* Each test process takes a domain of its own, so that the well-known
 * ports of parallel test programs do not meet. */
zephc::ParticipantOptions spdp2Options()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Simple2;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    /* The channel's traffic is captured and made lossy on UDP: participants
     * of one host or process would otherwise meet over shared memory or
     * within the process. */
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* Whether participant knows the remote one of prefix, and with its
 * configuration complete. The queries log an unknown participant: callers
 * keep the presentation layer's log to fatal lines before any participant
 * runs (the mask is not changed under running threads). */
struct Known {
    bool bootstrap;
    bool configured;
};
Known knownBy(zephc::Participant &participant, const MIGRtpsGuidPrefix &prefix)
{
    PRESParticipant *p = participant.coreParticipant();
    VRAKWorker *worker = participant.worker();
    Known k{false, false};
    k.bootstrap = PRESParticipant_getRemoteParticipantMetatrafficLocators(p, nullptr, nullptr, &prefix, worker) == 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    k.configured = k.bootstrap && PRESParticipant_isRemoteParticipantConfigComplete(p, &reason, &prefix, worker) == 1;
    return k;
}

/* Starts capture of the loopback interface for the ports of options'
 * domain; false when tshark is absent or cannot capture. */
bool captureDomain(pcaptest::LiveCapture &capture, const zephc::ParticipantOptions &options)
{
    const uint32_t firstPort = zephc::wellKnownPorts(options.domainId, 0).metatrafficMulticast;
    EXPECT_NE(firstPort, 0u);
    return firstPort != 0 &&
           capture.start("lo", "udp portrange " + std::to_string(firstPort) + "-" + std::to_string(firstPort + 249));
}

using Spdp2TwoParticipants = logtest::LogFixture;

/* A participant of the API library running the second variant names its
 * configuration writer and reader in the vendor builtin-endpoint mask its
 * bootstrap announcement carries, and the first variant's participant
 * does not. */
TEST_F(Spdp2TwoParticipants, TheMaskNamesTheConfigurationEndpointsOfTheSecondVariantOnly)
{
    const uint32_t configBits = PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT;
    for (zephc::DiscoveryMode mode : {zephc::DiscoveryMode::Simple2, zephc::DiscoveryMode::Simple}) {
        zephc::ParticipantOptions options = spdp2Options();
        options.discovery = mode;
        std::unique_ptr<zephc::Participant> p = zephc::Participant::create(options);
        ASSERT_NE(p, nullptr) << logtest::allLogged();
        const uint32_t mask = p->coreParticipant()->property.vendorBuiltinEndpointMask;
        EXPECT_EQ(mask & configBits, mode == zephc::DiscoveryMode::Simple2 ? configBits : 0u) << (int)mode;
    }
}

/* Both participants find each other from the bootstrap announcements and
 * complete each other from the full data of the reliable configuration
 * channel. */
TEST_F(Spdp2TwoParticipants, BootstrapThenConfigurationCompletesBothSides)
{
    DISCLog_g_instrumentationMask =
        ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_REMOTE | ORX_LOG_BIT_LOCAL;
    DISCLog_g_submoduleMask = 0xFFFFFFFFu;
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL;
    std::unique_ptr<zephc::Participant> a = zephc::Participant::create(spdp2Options());
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    std::unique_ptr<zephc::Participant> b = zephc::Participant::create(spdp2Options());
    ASSERT_NE(b, nullptr) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return knownBy(*a, zephc::toCore(b->guidPrefix())).configured &&
               knownBy(*b, zephc::toCore(a->guidPrefix())).configured;
    })) << "a knows b: "
        << knownBy(*a, zephc::toCore(b->guidPrefix())).bootstrap << "/"
        << knownBy(*a, zephc::toCore(b->guidPrefix())).configured
        << ", b knows a: " << knownBy(*b, zephc::toCore(a->guidPrefix())).bootstrap << "/"
        << knownBy(*b, zephc::toCore(a->guidPrefix())).configured << "\n"
        << logtest::allLogged();
}

/* A capture of the loopback interface while two participants find and
 * complete each other and are deleted: tshark reads every packet of the
 * domain whole, among them the bootstrap announcements and the samples,
 * heartbeats and acknowledgements of the configuration channel. (The
 * disposals sent at deletion may still be on their way into the capture
 * when it stops; the two-process tests see them arrive.) Left out: the UDP
 * transport's address resolution ping (shorter than an RTPS header, which
 * tshark calls malformed). */
TEST_F(Spdp2TwoParticipants, TsharkReadsEveryBootstrapAndConfigurationSampleWhole)
{
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL;
    const zephc::ParticipantOptions options = spdp2Options();
    pcaptest::LiveCapture capture;
    if (!captureDomain(capture, options))
        GTEST_SKIP() << "tshark is not installed or cannot capture on the loopback interface";
    std::unique_ptr<zephc::Participant> a = zephc::Participant::create(options);
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    std::unique_ptr<zephc::Participant> b = zephc::Participant::create(options);
    ASSERT_NE(b, nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix bPrefix = zephc::toCore(b->guidPrefix());
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return knownBy(*a, bPrefix).configured && knownBy(*b, zephc::toCore(a->guidPrefix())).configured;
    })) << logtest::allLogged();
    b.reset();
    EXPECT_TRUE(testsupport::pollUntil([&] { return !knownBy(*a, bPrefix).bootstrap; })) << logtest::allLogged();
    a.reset();
    capture.stop();

    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture.file, &detail), 0u) << detail;
    const std::pair<const char *, const char *> kinds[] = {
        {"bootstrap announcement", "rtps.sm.id == 0x15 && rtps.sm.wrEntityId == 0x00010082"},
        {"configuration sample", "rtps.sm.id == 0x15 && rtps.sm.wrEntityId == 0x00010182"},
        {"configuration heartbeat", "rtps.sm.id == 0x07 && rtps.sm.wrEntityId == 0x00010182"},
        {"configuration acknowledgement", "rtps.sm.id == 0x06 && rtps.sm.wrEntityId == 0x00010182"}};
    for (const auto &kind : kinds) {
        EXPECT_GT(pcaptest::packetsMatching(capture.file, kind.second), 0u) << kind.first;
    }
}

/* Once the configuration endpoints of two participants matched, the
 * reliable channel stays quiet: each writer serves the other side's reader,
 * a late joiner, with late-joiner HEARTBEATs no faster than its heartbeat
 * period, and each final ACKNACK ends an exchange. The capture counts both
 * kinds from the start until one second after both sides are complete; a
 * late-joiner event re-armed at once sends hundreds of HEARTBEATs back to
 * back, each answered, the quiet protocol a handful. */
TEST_F(Spdp2TwoParticipants, MatchedConfigurationEndpointsExchangeNoHeartbeatAcknackStorm)
{
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL;
    const zephc::ParticipantOptions options = spdp2Options();
    pcaptest::LiveCapture capture;
    if (!captureDomain(capture, options))
        GTEST_SKIP() << "tshark is not installed or cannot capture on the loopback interface";
    std::unique_ptr<zephc::Participant> a = zephc::Participant::create(options);
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    std::unique_ptr<zephc::Participant> b = zephc::Participant::create(options);
    ASSERT_NE(b, nullptr) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return knownBy(*a, zephc::toCore(b->guidPrefix())).configured &&
               knownBy(*b, zephc::toCore(a->guidPrefix())).configured;
    })) << logtest::allLogged();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    capture.stop();

    const std::string exchange = "(rtps.sm.id == 0x07 || rtps.sm.id == 0x06) && rtps.sm.wrEntityId == 0x00010182";
    const size_t packets = pcaptest::packetsMatching(capture.file, exchange);
    EXPECT_GT(packets, 0u) << "the channel's heartbeats and acknowledgements are not in the capture";
    EXPECT_LT(packets, 50u) << pcaptest::packetsShown(capture.file, exchange);
}

} // namespace

/* ---- Two processes, each with one participant running the second
 * variant through the API library ---- */
namespace {

constexpr const char *PEER_ROLE_ENV = "ZEPH_SPDP2_ROLE";
constexpr const char *PEER_DOMAIN_ENV = "ZEPH_SPDP2_DOMAIN";
constexpr const char *PEER_ADDRESS_ENV = "ZEPH_SPDP2_ADDRESS";
constexpr const char *PEER_PEER_ENV = "ZEPH_SPDP2_PEER_ADDRESS";
constexpr const char *PEER_SELF_ENV = "ZEPH_SPDP2_SELF";
constexpr const char *PEER_OTHER_ENV = "ZEPH_SPDP2_OTHER";
constexpr const char *PEER_ANSWER_FD_ENV = "ZEPH_SPDP2_ANSWER_FD";
constexpr const char *PEER_ORDER_FD_ENV = "ZEPH_SPDP2_ORDER_FD";
constexpr const char *PEER_LEASE_ENV = "ZEPH_SPDP2_LEASE";

std::string prefixText(const MIGRtpsGuidPrefix &p)
{
    char text[40];
    snprintf(text, sizeof(text), "%08X.%08X.%08X", p.hostId, p.appId, p.instanceId);
    return text;
}

bool prefixFromText(const char *text, MIGRtpsGuidPrefix *out)
{
    unsigned host = 0, app = 0, instance = 0;
    if (text == nullptr || sscanf(text, "%8X.%8X.%8X", &host, &app, &instance) != 3) return false;
    *out = MIGRtpsGuidPrefix{host, app, instance};
    return true;
}

/* One line from fd, or empty at the deadline or the end. */
std::string readLine(int fd, std::chrono::seconds limit)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd p = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) != 1) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        line.push_back(c);
    }
    return line.find('\n') == std::string::npos ? std::string() : line.substr(0, line.find('\n'));
}

bool writeLine(int fd, const std::string &text)
{
    const std::string line = text + "\n";
    return write(fd, line.data(), line.size()) == (ssize_t)line.size();
}

/* A side's exit: 0, or the failed step with what was logged. */
[[noreturn]] void sideExit(int code)
{
    if (code != 0) fprintf(stderr, "side failed at %d\n%s", code, logtest::allLogged().c_str());
    fflush(stderr);
    _exit(code);
}

class Spdp2TwoProcessSide : public logtest::LogFixture {};

/* How the side that stays saw the other side go last: "disposed" when the
 * second variant removed it on a disposal, "unregistered" when it removed
 * it because its configuration writer lost its liveliness, "other" when
 * something else (the lease purge) removed it. */
std::string howRemoved(const MIGRtpsGuidPrefix &other)
{
    char guid[40];
    snprintf(guid, sizeof(guid), "0x%08X,0x%08X,0x%08X", other.hostId, other.appId, other.instanceId);
    const std::string removal = "DISCSimpleParticipantDiscoveryPlugin2_removeRemoteParticipant";
    std::string how = "other";
    for (const std::string &line : logtest::loggedLines()) {
        if (line.find(removal) == std::string::npos || line.find(guid) == std::string::npos) continue;
        if (line.find("UNREGISTER") != std::string::npos) how = "unregistered";
        if (line.find("DELETE") != std::string::npos) how = "disposed";
    }
    return how; /* the last removal: one on a lossy link may come and go before */
}

/* One side: its participant (with the prefix the test chose and the lease
 * it announces) announcing to the other side's address; "configured" told
 * once the other side is known with its whole configuration. The side that
 * stays then, ordered to "watch", tells "removed" and how once the other
 * side is gone; the side that leaves deletes its participant when ordered
 * to (or is killed). */
TEST_F(Spdp2TwoProcessSide, Side)
{
    const char *role = getenv(PEER_ROLE_ENV);
    if (role == nullptr) GTEST_SKIP() << "a side of the two-process tests";
    DISCLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_REMOTE;
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL;
    const int answer = atoi(getenv(PEER_ANSWER_FD_ENV));
    zephc::ParticipantOptions options = spdp2Options();
    options.domainId = atoi(getenv(PEER_DOMAIN_ENV));
    options.address = getenv(PEER_ADDRESS_ENV);
    options.initialPeers = {getenv(PEER_PEER_ENV)};
    options.leaseSeconds = atoi(getenv(PEER_LEASE_ENV));
    MIGRtpsGuidPrefix own{};
    MIGRtpsGuidPrefix other{};
    if (!prefixFromText(getenv(PEER_SELF_ENV), &own) || !prefixFromText(getenv(PEER_OTHER_ENV), &other)) sideExit(3);
    options.guidPrefix = zephc::fromCore(own);
    std::unique_ptr<zephc::Participant> self = zephc::Participant::create(options);
    if (self == nullptr) sideExit(4);
    if (!writeLine(answer, "created")) sideExit(11);
    if (!testsupport::pollUntil([&] { return knownBy(*self, other).configured; }, std::chrono::seconds(90)))
        sideExit(knownBy(*self, other).bootstrap ? 6 : 5);
    if (!writeLine(answer, "configured")) sideExit(7);
    const int order = atoi(getenv(PEER_ORDER_FD_ENV));
    if (strcmp(role, "stay") == 0) {
        if (readLine(order, std::chrono::seconds(300)) != "watch") sideExit(12);
        /* A deleted side goes at once; a killed one once the liveliness
         * lease of its configuration writer (the lease it announces) runs
         * out. */
        if (!testsupport::pollUntil([&] { return !knownBy(*self, other).bootstrap; }, std::chrono::seconds(150)))
            sideExit(8);
        if (!writeLine(answer, "removed " + howRemoved(other))) sideExit(9);
        self.reset();
        sideExit(0);
    }
    if (readLine(order, std::chrono::seconds(300)) != "delete") sideExit(10);
    self.reset();
    sideExit(0);
}

/* Two sides in processes of their own: each knows the other first from
 * its bootstrap announcement and then with its whole configuration from
 * the reliable configuration channel; then the leaving side's participant
 * is deleted (its disposal reaches the side that stays) or the process is
 * killed (the side that stays removes it once its configuration writer's
 * liveliness lease runs out, well before the lease purge would). */
class Spdp2TwoProcess : public logtest::LogFixture {
protected:
    struct Rig {
        std::string stayAddress = "127.0.0.1";
        std::string leaveAddress = "127.0.0.1";
        std::vector<std::string> stayWrapper;
        std::vector<std::string> leaveWrapper;
        int32_t domain = testsupport::claimedDomain();
        /* The lease both sides announce: long enough that a fifth of the
         * bootstrap announcements lost (three per lease) does not end it,
         * and far shorter than the check period of the participants'
         * lease purge (100 s), so that a killed side is removed by the
         * liveliness of its configuration writer. */
        int32_t leaseSeconds = 10;
    };

    struct Side {
        pid_t pid = -1;
        int answer = -1;
        int order = -1;
    };

    void TearDown() override
    {
        for (Side *s : {&stay_, &leave_}) {
            if (s->pid > 0) (void)peerprocess::waitFor(s->pid, std::chrono::seconds(1));
            for (int fd : {s->answer, s->order}) {
                if (fd >= 0) close(fd);
            }
        }
        logtest::LogFixture::TearDown();
    }

    static MIGRtpsGuidPrefix prefixOf(uint32_t side)
    {
        return MIGRtpsGuidPrefix{0x5A000000u | ((uint32_t)getpid() & 0xFFFFFFu), side, 1u};
    }

    void spawnSide(Side *side, const char *role, const Rig &rig, bool staying)
    {
        int answerPipe[2], orderPipe[2];
        ASSERT_EQ(pipe(answerPipe), 0);
        ASSERT_EQ(pipe(orderPipe), 0);
        fcntl(answerPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(orderPipe[1], F_SETFD, FD_CLOEXEC);
        side->pid = peerprocess::spawnSelf(
            "Spdp2TwoProcessSide.Side",
            {std::string(PEER_ROLE_ENV) + "=" + role, std::string(PEER_DOMAIN_ENV) + "=" + std::to_string(rig.domain),
             std::string(PEER_ADDRESS_ENV) + "=" + (staying ? rig.stayAddress : rig.leaveAddress),
             std::string(PEER_PEER_ENV) + "=" + (staying ? rig.leaveAddress : rig.stayAddress),
             std::string(PEER_SELF_ENV) + "=" + prefixText(prefixOf(staying ? 1 : 2)),
             std::string(PEER_OTHER_ENV) + "=" + prefixText(prefixOf(staying ? 2 : 1)),
             std::string(PEER_ANSWER_FD_ENV) + "=" + std::to_string(answerPipe[1]),
             std::string(PEER_ORDER_FD_ENV) + "=" + std::to_string(orderPipe[0]),
             std::string(PEER_LEASE_ENV) + "=" + std::to_string(rig.leaseSeconds)},
            staying ? rig.stayWrapper : rig.leaveWrapper);
        close(answerPipe[1]);
        close(orderPipe[0]);
        side->answer = answerPipe[0];
        side->order = orderPipe[1];
        ASSERT_GT(side->pid, 0);
    }

    /* Both sides know each other configured. */
    void discover(const Rig &rig)
    {
        /* One after the other: each takes the first participant id whose
         * ports are free on its host. */
        ASSERT_NO_FATAL_FAILURE(spawnSide(&stay_, "stay", rig, true));
        ASSERT_EQ(readLine(stay_.answer, std::chrono::seconds(60)), "created");
        ASSERT_NO_FATAL_FAILURE(spawnSide(&leave_, "leave", rig, false));
        ASSERT_EQ(readLine(leave_.answer, std::chrono::seconds(60)), "created");
        EXPECT_EQ(readLine(stay_.answer, std::chrono::seconds(120)), "configured");
        EXPECT_EQ(readLine(leave_.answer, std::chrono::seconds(120)), "configured");
    }

    /* lossy: the deleted side's disposal may be lost with no one left to
     * repair it; the configuration writer's liveliness then removes it. */
    void expectRemovedAndBothDone(bool killed, bool lossy = false)
    {
        const std::string how = readLine(stay_.answer, std::chrono::seconds(180));
        if (!killed && lossy && how == "removed unregistered") {
            RecordProperty("removed", "unregistered (the disposal was lost)");
        } else {
            EXPECT_EQ(how, killed ? "removed unregistered" : "removed disposed");
        }
        EXPECT_EQ(peerprocess::waitFor(stay_.pid, std::chrono::seconds(30)), 0);
        stay_.pid = -1;
        if (!killed) {
            EXPECT_EQ(peerprocess::waitFor(leave_.pid, std::chrono::seconds(30)), 0);
        }
        leave_.pid = -1;
    }

    void deleteLeaver(bool lossy = false)
    {
        ASSERT_TRUE(writeLine(stay_.order, "watch"));
        ASSERT_TRUE(writeLine(leave_.order, "delete"));
        expectRemovedAndBothDone(false, lossy);
    }

    void killLeaver()
    {
        ASSERT_EQ(kill(leave_.pid, SIGKILL), 0);
        (void)peerprocess::waitFor(leave_.pid, std::chrono::seconds(10));
        ASSERT_TRUE(writeLine(stay_.order, "watch"));
        expectRemovedAndBothDone(true);
    }

    Side stay_, leave_;
};

TEST_F(Spdp2TwoProcess, LoopbackDeletedParticipantIsRemoved)
{
    if (getenv(PEER_ROLE_ENV) != nullptr) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(discover(Rig{}));
    deleteLeaver();
}

TEST_F(Spdp2TwoProcess, LoopbackKilledParticipantIsRemoved)
{
    if (getenv(PEER_ROLE_ENV) != nullptr) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(discover(Rig{}));
    killLeaver();
}

/* The same over a veth pair between two network namespaces whose input
 * hooks drop a fifth of the discovery and user datagrams: the bootstrap
 * announcements repeat, and the configuration samples are repaired by
 * the reliable configuration channel. */
class Spdp2TwoProcessLossy : public Spdp2TwoProcess {
protected:
    void SetUp() override
    {
        Spdp2TwoProcess::SetUp();
        if (getenv(PEER_ROLE_ENV) != nullptr) GTEST_SKIP();
        const zephc::WellKnownPorts ports = zephc::wellKnownPorts(rig_.domain, 0);
        if (!link_.make({ports.metatrafficUnicast, ports.userUnicast}, 20))
            GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
        rig_.stayAddress = testsupport::LossyVethPair::ADDRESS_A;
        rig_.leaveAddress = testsupport::LossyVethPair::ADDRESS_B;
        rig_.stayWrapper = link_.wrapperA();
        rig_.leaveWrapper = link_.wrapperB();
    }

    void TearDown() override
    {
        const std::string rules = link_.ruleListing();
        if (!rules.empty()) RecordProperty("nftables", rules);
        link_.remove();
        Spdp2TwoProcess::TearDown();
    }

    Rig rig_;
    testsupport::LossyVethPair link_;
};

TEST_F(Spdp2TwoProcessLossy, VethDeletedParticipantIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(discover(rig_));
    deleteLeaver(true);
}

TEST_F(Spdp2TwoProcessLossy, VethKilledParticipantIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(discover(rig_));
    killLeaver();
}

} // namespace
