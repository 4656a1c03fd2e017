/* The loopback set-up both participant discovery variants are tested on:
 * a real participant with UDPv4 whose metatraffic unicast locator is a
 * free loopback port, and a plain socket of the test that plays the
 * initial peer (it receives what the participant announces) and the
 * remote participants (it sends to the participant's metatraffic port). */
#ifndef tests_disc_simple_discovery_plugin_LoopbackParticipantFixture_h
#define tests_disc_simple_discovery_plugin_LoopbackParticipantFixture_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "BasePluginFixture.h"
#include "support/PcapTestSupport.h"

namespace {

/* The 12 bytes of a GUID prefix, as the wire carries them. */
inline std::string prefixBytes(uint32_t host, uint32_t app, uint32_t instance)
{
    std::string b(12, '\0');
    const uint32_t words[3] = {htonl(host), htonl(app), htonl(instance)};
    memcpy(b.data(), words, b.size());
    return b;
}

class LoopbackParticipantTest : public BasePluginTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BasePluginTest::SetUp());
        DISCLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL | ORX_LOG_BIT_REMOTE;
        metaPort_ = facadetest::freeLoopbackPort();
        ASSERT_NE(metaPort_, 0u);
        participant_->property.builtinUnicastLocators.count = 1;
        participant_->property.builtinUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", metaPort_);
        ASSERT_NO_FATAL_FAILURE(peer_.open());
    }

    /* The initial peer the plug-in announces to: the test's socket. */
    ORXNetioLocator peerLocator() const { return beparticipant::udpv4Locator("127.0.0.1", peer_.port()); }

    /* message sent from the test's socket to the participant's metatraffic
     * port. */
    void sendToParticipant(const std::string &message)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)metaPort_);
        ASSERT_EQ(sendto(peer_.fd(), message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
                  (ssize_t)message.size());
    }

    uint32_t metaPort_ = 0;
    pcaptest::LoopbackSink peer_;
};

} // namespace

#endif /* tests_disc_simple_discovery_plugin_LoopbackParticipantFixture_h */
