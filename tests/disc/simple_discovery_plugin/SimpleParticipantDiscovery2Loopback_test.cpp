/* Simple participant discovery 2 on a real participant with UDPv4 on
 * loopback, registered with a plug-in manager and enabled as the manager
 * enables it when the participant is.
 *
 * What the participant sends is caught by a plain socket of the test (its
 * initial peer) and read by tshark: the small bootstrap announcement and
 * the configuration sample of the reliable configuration channel. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>

#include "Spdp2LoopbackFixture.h"
#include "pres/participant/RemoteParticipantQueries.h"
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
    const std::string verbose = pcaptest::dissectRtps(received, (uint16_t)sink_.port());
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

} // namespace

/* ---- Two participants of this process, each running the second variant
 * through the API library ---- */
namespace {

/* Each test process takes a domain of its own, so that the well-known
 * ports of parallel test programs do not meet. */
zephc::ParticipantOptions spdp2Options()
{
    zephc::ParticipantOptions options;
    options.domainId = 1 + (int32_t)(getpid() % 200);
    options.discovery = zephc::DiscoveryMode::Simple2;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    return options;
}

/* Whether participant knows the remote one of prefix, and with its
 * configuration complete. */
struct Known {
    bool bootstrap;
    bool configured;
};
Known knownBy(zephc::Participant &participant, const MIGRtpsGuidPrefix &prefix)
{
    PRESParticipant *p = participant.coreParticipant();
    VRAKWorker *worker = participant.worker();
    Known k{false, false};
    const uint32_t savedMask = PRESLog_g_instrumentationMask;
    PRESLog_g_instrumentationMask = 0;
    k.bootstrap = PRESParticipant_getRemoteParticipantMetatrafficLocators(p, nullptr, nullptr, &prefix, worker) == 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    k.configured = k.bootstrap && PRESParticipant_isRemoteParticipantConfigComplete(p, &reason, &prefix, worker) == 1;
    PRESLog_g_instrumentationMask = savedMask;
    return k;
}

/* Both participants announce the configuration endpoints, find each other
 * from the bootstrap announcements, and complete each other from the full
 * data of the reliable configuration channel. Disabled: two participants
 * of one process made through the API library do not hear each other's
 * bootstrap announcements (neither records the other), as with the first
 * variant (the API library's own discovery test is disabled likewise). */
using Spdp2TwoParticipants = logtest::LogFixture;

TEST_F(Spdp2TwoParticipants, DISABLED_BootstrapThenConfigurationCompletesBothSides)
{
    DISCLog_g_instrumentationMask =
        ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_REMOTE | ORX_LOG_BIT_LOCAL;
    DISCLog_g_submoduleMask = 0xFFFFFFFFu;
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    std::unique_ptr<zephc::Participant> a = zephc::Participant::create(spdp2Options());
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    std::unique_ptr<zephc::Participant> b = zephc::Participant::create(spdp2Options());
    ASSERT_NE(b, nullptr) << logtest::allLogged();
    for (zephc::Participant *p : {a.get(), b.get()}) {
        const uint32_t mask = p->coreParticipant()->property.vendorBuiltinEndpointMask;
        EXPECT_EQ(mask & (PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT),
                  PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT)
            << "the configuration endpoints are announced";
    }
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return knownBy(*a, b->guidPrefix()).configured && knownBy(*b, a->guidPrefix()).configured;
    })) << "a knows b: "
        << knownBy(*a, b->guidPrefix()).bootstrap << "/" << knownBy(*a, b->guidPrefix()).configured
        << ", b knows a: " << knownBy(*b, a->guidPrefix()).bootstrap << "/" << knownBy(*b, a->guidPrefix()).configured
        << "\n"
        << logtest::allLogged();
}

} // namespace
