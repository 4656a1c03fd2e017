/* A fixture built on a participant whose security plug-ins are the
 * stand-in (support/SecurityPluginStandIn.h): Base is any fixture with the
 * participant hooks of the publication/subscription service fixture
 * (adjustParticipantProperty, participantSecurity, participant_). */
#ifndef tests_support_SecurityStandInFixture_h
#define tests_support_SecurityStandInFixture_h

#include <gtest/gtest.h>

#include "pres/participant/Participant.h"
#include "support/SecurityPluginStandIn.h"

template <typename Base>
class WithSecurityStandIn : public Base {
protected:
    void adjustParticipantProperty(PRESParticipantProperty &property) override
    {
        Base::adjustParticipantProperty(property);
        property.securityPluginsLoaded = 1;
    }
    /* A fixture that sets creationSecurity_ in its constructor creates the
     * participant with it (allowing unauthenticated participants from the
     * start makes the pending-authentication table). */
    const PRESParticipantSecurity *participantSecurity() override
    {
        return creationSecurity_.allowUnauthenticatedParticipants != 0 ? &creationSecurity_ : nullptr;
    }

    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        standIn_.attach(&suite_);
        this->participant_->security.pluginSuite = &suite_;
        this->participant_->property.securityPluginsLoaded = 1;
    }

    /* The suite stays the participant's until it is deleted: its event
     * thread may still be finishing a removal that asks the suite for its
     * operations (suite_ and standIn_ outlive Base::TearDown). */
    void TearDown() override { Base::TearDown(); }

    securityplugin::StandIn standIn_;
    PRESSecurityPluginSuite suite_{};
    PRESParticipantSecurity creationSecurity_{};
};

#endif /* tests_support_SecurityStandInFixture_h */
