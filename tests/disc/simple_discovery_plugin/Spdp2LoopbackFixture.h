/* The fixture of simple participant discovery 2 on a real participant
 * with UDPv4 on loopback: the plug-in over its own base, registered with a
 * plug-in manager, announcing to an initial peer that is a plain socket of
 * the test, and enabled as the manager enables it when the participant
 * is. Used by the loopback tests and the fuzz target. */
#ifndef tests_disc_simple_discovery_plugin_Spdp2LoopbackFixture_h
#define tests_disc_simple_discovery_plugin_Spdp2LoopbackFixture_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>

#include <string>
#include <vector>

#include "LoopbackParticipantFixture.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2_impl.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participantChannel/ParticipantConfigChannel.h"
#include "pres/psService/localEndpoint/PsWriterResendSend.h"
#include "support/PcapTestSupport.h"
#include "support/Poll.h"

namespace {

/* Writer entity ids as the wire carries them. */
const std::string BOOTSTRAP_WRITER_ID("\x00\x01\x00\x82", 4);
const std::string CONFIG_WRITER_ID("\x00\x01\x01\x82", 4);

class Spdp2LoopbackTest : public LoopbackParticipantTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoopbackParticipantTest::SetUp());
        DISCSimpleParticipantDiscoveryPlugin2Property_initialize(&property2_);
        property2_.base = property_;
        property2_.base.fullParticipantData = 0; /* bootstrap announcements */
    }

    void TearDown() override
    {
        settleTakes();
        /* The manager's shutdown tells the plug-in that the local
         * participant goes; only then may the plug-in go. */
        if (manager_ != nullptr) (void)DISCPluginManager_shutdown(manager_, worker_);
        DISCSimpleParticipantDiscoveryPlugin2_delete(plugin_);
        plugin_ = nullptr;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SPDP2_CONFIG_TYPE_NAME, worker_);
        (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME,
                                             worker_);
        LoopbackParticipantTest::TearDown();
    }

    /* The plug-in announcing to the test's socket. */
    void createPlugin()
    {
        const ORXNetioLocator peer = peerLocator();
        plugin_ = DISCSimpleParticipantDiscoveryPlugin2_new(nullptr, participant_, manager_, &peer, 1, nullptr,
                                                            participantEa_, &property2_, worker_);
        ASSERT_NE(plugin_, nullptr) << logtest::allLogged();
    }

    /* Waits until the takes of received samples posted to the event
     * thread have run. */
    void settleTakes()
    {
        if (plugin_ == nullptr) return;
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return (std::atomic_ref<int32_t>(plugin_->takes.holds).load() & DISC_SDP_TAKE_PENDING_MASK) == 0; }));
    }

    /* Enabled as the manager enables it when the participant is. */
    void enablePlugin()
    {
        const PRESLocalParticipantConfigListener *l = participant_->localParticipantConfigListener;
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->onAfterLocalParticipantEnabled(l, &participant_->guid, &participant_->property, worker_), 1)
            << logtest::allLogged();
        ASSERT_EQ(plugin_->enabled, 1) << logtest::allLogged();
    }

    /* The configuration writer's sample sent to the test's socket, as the
     * writer resends its samples to named destinations. */
    void resendConfigurationToSink()
    {
        ORXNetioLocatorInlineNode node;
        memset(&node, 0, sizeof(node));
        node.locator = peerLocator();
        VRAKInlineList destinations;
        VRAKInlineList_init(&destinations);
        VRAKInlineList_addNodeToBackEA(&destinations, &node.node);
        auto *service = static_cast<PRESPsService *>(participant_->serviceOperations->service);
        ASSERT_EQ(PRESPsService_writerResendToDestinations(
                      service, PRESParticipantChannel_getNonSecureWriterWR(&plugin_->configChannel->channel),
                      &destinations, worker_),
                  1)
            << logtest::allLogged();
    }

    /* The first message of messages holding a DATA of writer, as the
     * remote participant would send it: the participant's GUID prefix
     * replaced by REMOTE_PREFIX everywhere. */
    std::string asRemote(const std::vector<std::string> &messages, const std::string &writer) const
    {
        const std::string own =
            prefixBytes(participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId);
        const std::string remote = prefixBytes(REMOTE_PREFIX.hostId, REMOTE_PREFIX.appId, REMOTE_PREFIX.instanceId);
        for (std::string m : messages) {
            if (!holdsDataOf(m, writer)) continue;
            for (size_t at = m.find(own); at != std::string::npos; at = m.find(own, at + remote.size())) {
                m.replace(at, own.size(), remote);
            }
            return m;
        }
        return std::string();
    }

    static constexpr MIGRtpsGuidPrefix REMOTE_PREFIX = {0x0A0B0C0Du, 0x00000042u, 0x00000007u};

    /* Whether the participant knows the remote participant of REMOTE_PREFIX. */
    bool remoteKnown()
    {
        return PRESParticipant_getRemoteParticipantMetatrafficLocators(participant_, nullptr, nullptr, &REMOTE_PREFIX,
                                                                       worker_) == 1;
    }

    /* Datagrams of the socket until one holds a DATA of writer, or the
     * deadline. */
    std::vector<std::string> receiveUntilDataOf(const std::string &writer)
    {
        std::vector<std::string> received;
        (void)testsupport::pollUntil([&] {
            for (const std::string &m : peer_.receiveAll(100)) received.push_back(m);
            for (const std::string &m : received) {
                if (holdsDataOf(m, writer)) return true;
            }
            return false;
        });
        return received;
    }

    /* A DATA submessage (0x15) whose writer id is writer. */
    static bool holdsDataOf(const std::string &message, const std::string &writer)
    {
        for (size_t at = 20; at + 4 <= message.size();) {
            const uint8_t id = (uint8_t)message[at];
            const bool little = ((uint8_t)message[at + 1] & 1) != 0;
            const size_t length = little ? ((uint8_t)message[at + 2] | ((uint8_t)message[at + 3] << 8))
                                         : (((uint8_t)message[at + 2] << 8) | (uint8_t)message[at + 3]);
            if (id == 0x15 && at + 20 <= message.size() && message.compare(at + 12, 4, writer) == 0) return true;
            if (length == 0) break;
            at += 4 + length;
        }
        return false;
    }

    DISCSimpleParticipantDiscoveryPlugin2Property property2_;
    DISCSimpleParticipantDiscoveryPlugin2 *plugin_ = nullptr;
};

} // namespace

#endif /* tests_disc_simple_discovery_plugin_Spdp2LoopbackFixture_h */
