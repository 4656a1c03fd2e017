/* Simple participant discovery 2 on a real participant with UDPv4 on
 * loopback, registered with a plug-in manager and enabled as the manager
 * enables it when the participant is.
 *
 * What the participant sends is caught by a plain socket of the test (its
 * initial peer) and read by tshark: the small bootstrap announcement and
 * the configuration sample of the reliable configuration channel. */
#include <chrono>

#include <gtest/gtest.h>

#include "Spdp2LoopbackFixture.h"
#include "pres/participant/RemoteParticipantQueries.h"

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
    /* The announcements name the configuration endpoints. */
    participant_->property.vendorBuiltinEndpointMask |=
        PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT | PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT;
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
        return PRESParticipant_getRemoteParticipantMetatrafficLocators(participant_, nullptr, nullptr, &REMOTE_PREFIX,
                                                                       worker_) == 1;
    })) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Discovered new remote participant 0x0A0B0C0D,0x00000042,0x00000007"))
        << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant_, &reason, &REMOTE_PREFIX, worker_), 0)
        << "known from its bootstrap form only";
}

} // namespace
