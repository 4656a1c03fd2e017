/* The discovery hooks of the remote-participant component: installing
 * them once, and the locator lists of a remote participant read from its
 * row (the lists the service derives the locators of an endpoint that
 * announced none from). */
#include <gtest/gtest.h>

#include <string.h>

#include "RemoteParticipantFixture.h"
#include "disc/remoteParticipant/RemoteParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/RecordEdit.h"

namespace {

class RemoteParticipantDiscoveryHooksTest : public RemoteBuiltinEndpointsTest {};

TEST_F(RemoteParticipantDiscoveryHooksTest, InstalledOnceKeepingHooksAlreadyThere)
{
    const PRESParticipantDiscoveryHooks *hooks = PRESParticipant_getRemoteParticipantDiscoveryHooks();
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->getRemoteParticipantProperty, PRESParticipant_getRemoteParticipantLocatorParameter);
    const PRESParticipantDiscoveryHooks *before = participant_->discoveryHooks;
    participant_->discoveryHooks = nullptr;
    EXPECT_EQ(PRESParticipant_attachRemoteParticipantDiscoveryHooks(participant_), 1);
    EXPECT_EQ(participant_->discoveryHooks, hooks);
    const PRESParticipantDiscoveryHooks other = {};
    participant_->discoveryHooks = &other;
    EXPECT_EQ(PRESParticipant_attachRemoteParticipantDiscoveryHooks(participant_), 0);
    EXPECT_EQ(participant_->discoveryHooks, &other) << "hooks already there stay";
    participant_->discoveryHooks = before;
}

TEST_F(RemoteParticipantDiscoveryHooksTest, LocatorListsComeFromTheRowAndAnUnknownParticipantChangesNothing)
{
    const MIGRtpsGuidPrefix prefix = {0x0110AAAAu, 2, 3};
    PRESParticipantLocatorParameter lists;
    memset(&lists, 0x5A, sizeof(lists));
    const PRESParticipantLocatorParameter untouched = lists;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantLocatorParameter(participant_, &lists, &prefix, worker_), 0);
    EXPECT_EQ(memcmp(&lists, &untouched, sizeof(lists)), 0) << "no row: the lists are left as they were";

    ASSERT_TRUE(knowRemoteParticipant(prefix)) << logtest::allLogged();
    ORXNetioLocator group = testsupport::loopbackUdpv4Locator(1, 7401);
    group.address[12] = 239;
    ASSERT_TRUE(testsupport::editRecordWithKey<PRESRemoteParticipantRW>(
        participant_->remoteParticipantCursor, prefix, worker_, [&](PRESRemoteParticipantRW *rw) {
            rw->metatrafficUnicastLocators.count = 1;
            rw->metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7410);
            rw->defaultUnicastLocators.count = 2;
            rw->defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
            rw->defaultUnicastLocators.locators[1] = testsupport::loopbackUdpv4Locator(2, 7411);
            /* More multicast locators than the parameter holds: cut to its room. */
            rw->defaultMulticastLocators.count = PRES_MULTICAST_LOCATOR_LIST_MAX + 2;
            for (ORXNetioLocator &l : rw->defaultMulticastLocators.locators) l = group;
            rw->vendorBuiltinEndpoints = 0x08;
        }));
    ASSERT_EQ(PRESParticipant_getRemoteParticipantLocatorParameter(participant_, &lists, &prefix, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(lists.builtinUnicastLocators.count, 1);
    EXPECT_EQ(lists.builtinUnicastLocators.locators[0].port, 7410u);
    EXPECT_EQ(lists.builtinMulticastLocators.count, 0);
    ASSERT_EQ(lists.defaultUnicastLocators.count, 2);
    EXPECT_EQ(lists.defaultUnicastLocators.locators[1].address[15], 2);
    ASSERT_EQ(lists.defaultMulticastLocators.count, PRES_MULTICAST_LOCATOR_LIST_MAX);
    EXPECT_EQ(lists.defaultMulticastLocators.locators[0].address[12], 239);
    EXPECT_EQ(lists.vendorBuiltinEndpointMask, 0x08u);
}

} // namespace
