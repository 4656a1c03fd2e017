/* The pieces every simple discovery plug-in shares: the cookie values and
 * their order, the default property, the rejected-sample reason texts and
 * the participant state type's key operations. */
#include <gtest/gtest.h>

#include <string.h>

#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"

namespace {

TEST(SimpleDiscoveryCookie, ValueIsGuidThenIndexThenZerosAndCompareOrdersBytes)
{
    const MIGRtpsGuid guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    unsigned char base[DISC_COOKIE_VALUE_SIZE];
    unsigned char own[DISC_COOKIE_VALUE_SIZE];
    DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(base, &guid,
                                                             DISC_SIMPLE_PARTICIPANT_DISCOVERY_BASE_COOKIE_INDEX);
    DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(own, &guid,
                                                             DISC_SIMPLE_PARTICIPANT_DISCOVERY_PLUGIN_COOKIE_INDEX);
    EXPECT_EQ(memcmp(base, &guid, sizeof(guid)), 0);
    for (size_t i = sizeof(guid); i < sizeof(base); ++i) EXPECT_EQ(base[i], 0) << i;
    EXPECT_EQ(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, base, base), 0);
    EXPECT_LT(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, base, own), 0);
    EXPECT_GT(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, own, base), 0);
}

} // namespace
