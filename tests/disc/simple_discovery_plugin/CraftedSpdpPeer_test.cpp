/* The crafted discovery peer's participant announcement (support/
 * CraftedSpdpPeer.h), read by a participant running simple participant
 * discovery on loopback: what the builder was given is what the
 * participant learns (GUID prefix, vendor id, locators, entity name), and a
 * list the edit hook broke is refused whole. The tests of discovery
 * against hostile peers build on this. */
#include <gtest/gtest.h>

#include <string>

#include "SpdpLoopbackFixture.h"
#include "support/CraftedSpdpPeer.h"

namespace {

using craftedpeer::Bytes;

class CraftedSpdpPeerTest : public SpdpLoopbackTest {};

std::string text(const Bytes &m) { return std::string(m.begin(), m.end()); }

/* An announcement of prefix with two metatraffic locators and a name. */
craftedpeer::ParticipantAnnouncement crafted(const MIGRtpsGuidPrefix &prefix)
{
    craftedpeer::ParticipantAnnouncement a;
    a.identity.prefix = prefix;
    a.withDomainId = false;
    a.metatrafficUnicast = {craftedpeer::udpv4(127, 0, 0, 1, 17001), craftedpeer::udpv4(127, 0, 0, 1, 17002)};
    a.defaultUnicast = {craftedpeer::udpv4(127, 0, 0, 1, 17003)};
    a.entityName = "crafted";
    a.properties = {{"crafted.key", "value"}};
    a.leaseSeconds = 30;
    return a;
}

TEST_F(CraftedSpdpPeerTest, ACraftedAnnouncementIsLearnedAsBuilt)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    const MIGRtpsGuidPrefix prefix = {0x0C0A0F7Eu, 0x11u, 0x22u};
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(text(craftedpeer::participantMessage(crafted(prefix)))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(prefix); })) << logtest::allLogged();

    PRESLocatorQosPolicy unicast{};
    ASSERT_EQ(
        PRESParticipant_getRemoteParticipantMetatrafficLocators(participant_, nullptr, &unicast, &prefix, worker_), 1);
    ASSERT_EQ(unicast.count, 2);
    EXPECT_EQ(unicast.locators[0].port, 17001u);
    EXPECT_EQ(unicast.locators[1].port, 17002u);
    EXPECT_EQ(unicast.locators[1].address[12], 127);
    uint16_t vendor = 0;
    ASSERT_EQ(PRESParticipant_getRemoteParticipantVendorId(participant_, &vendor, nullptr, &prefix, worker_), 1);
    EXPECT_EQ(vendor, 0x0199u);
    char name[32] = {};
    uint32_t length = sizeof(name);
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return PRESParticipant_getRemoteParticipantName(participant_, name, &length, &prefix, 0, worker_) ==
               PRES_RETURN_OK;
    }));
    EXPECT_STREQ(name, "crafted");
}

/* The GUID parameter declaring more octets than the list holds: the
 * announcement is refused, and a sound one sent after it is still taken. */
TEST_F(CraftedSpdpPeerTest, ACraftedListWithAnOverlongParameterIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    const MIGRtpsGuidPrefix broken = {0x0C0A0F7Eu, 0x11u, 0x23u};
    const MIGRtpsGuidPrefix sound = {0x0C0A0F7Eu, 0x11u, 0x24u};
    craftedpeer::ParticipantAnnouncement a = crafted(broken);
    a.edit = [](craftedpeer::Parameter &p) {
        if (p.id == DISC_PARTICIPANT_PID_PARTICIPANT_GUID) p.declaredLength = 0xFFF0;
    };
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(text(craftedpeer::participantMessage(a))));
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(text(craftedpeer::participantMessage(crafted(sound)))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(sound); })) << logtest::allLogged();
    EXPECT_FALSE(known(broken));
}

/* The crafted goodbye (disposed and unregistered) removes the participant
 * at once, long before its lease. */
TEST_F(CraftedSpdpPeerTest, ACraftedGoodbyeRemovesTheParticipant)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    const craftedpeer::ParticipantAnnouncement a = crafted(MIGRtpsGuidPrefix{0x0C0A0F7Eu, 0x11u, 0x25u});
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(text(craftedpeer::participantMessage(a))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(a.identity.prefix); })) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(text(craftedpeer::participantGoneMessage(a.identity, 2))));
    EXPECT_TRUE(testsupport::pollUntil([&] { return !known(a.identity.prefix); })) << logtest::allLogged();
}

} // namespace
