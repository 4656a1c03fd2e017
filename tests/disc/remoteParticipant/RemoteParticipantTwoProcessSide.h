/* One side of the remote participant two-process tests: a participant
 * with its service, an enabled liveliness channel on its own UDPv4
 * builtin port and the user entities of one topic of type "Six" on its
 * own user port. The test rig hands each side what the other announces;
 * the other side's user endpoints are asserted by hand, their object ids
 * passed through a file. */
#ifndef tests_disc_remoteParticipant_RemoteParticipantTwoProcessSide_h
#define tests_disc_remoteParticipant_RemoteParticipantTwoProcessSide_h

#include <stdio.h>
#include <string.h>

#include "RemoteParticipantFixture.h"
#include "commend/BeParticipant.h"
#include "pres/liveliness/LivelinessTwoProcessSide.h"
#include "pres/psService/PsServiceSideSetup.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "transport/common/VendorId.h"

namespace {

/* What a side announces: its builtin traffic on port, its user traffic on
 * userPort, automatic liveliness with lease, the best-effort liveliness
 * reader. */
inline PRESParticipantParameter rptpAnnounced(uint32_t port, uint32_t userPort, char *name, const ORXNtpTime &lease)
{
    PRESParticipantParameter p;
    memset(&p, 0, sizeof(p));
    p.protocolVersion = 0x0205;
    p.vendorId = MIG_RTPS_VENDOR_OWN;
    p.leaseDuration = lease;
    p.productVersion = {6, 1, 0, 0};
    p.domainId = -1;
    p.builtinEndpointQos = 0x80000000u | PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER;
    p.metatrafficUnicastLocators.count = 1;
    p.metatrafficUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
    p.defaultUnicastLocators.count = 1;
    p.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", userPort);
    p.entityName.name = name;
    return p;
}

class RemoteParticipantTwoProcessSide : public LivelinessTwoProcessSide {
protected:
    /* The user side: the type "Six", the topic and both groups, user
     * traffic on userPort. */
    void startUserSide(uint32_t userPort, const char *topic)
    {
        ASSERT_TRUE(pstwoside::setUpSideEntities(participant_, service_, userPort, topic, &sizes_, &side_, worker_))
            << logtest::allLogged();
        userSide_ = true;
    }

    /* The other side's user endpoint objectId, asserted by hand. */
    template <typename Parameter>
    bool assertOtherEndpoint(uint32_t objectId, const Parameter &parameter)
    {
        const MIGRtpsGuid guid = {otherPrefix_.hostId, otherPrefix_.appId, otherPrefix_.instanceId, objectId};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &parameter, 0, 0, worker_) == 1;
    }

    /* Leaves an object id in file for the other side. */
    static bool writeObjectId(const char *file, uint32_t objectId)
    {
        FILE *out = file != nullptr ? fopen(file, "w") : nullptr;
        if (out == nullptr) return false;
        fprintf(out, "%u\n", objectId);
        return fclose(out) == 0;
    }

    /* The object id the other side left in file (polled); 0 when none
     * came. */
    static uint32_t readObjectId(const char *file)
    {
        uint32_t objectId = 0;
        (void)testsupport::pollUntil([&] {
            FILE *in = fopen(file, "r");
            if (in == nullptr) return false;
            if (fscanf(in, "%u", &objectId) != 1) objectId = 0;
            fclose(in);
            return objectId != 0;
        });
        return objectId;
    }

    void TearDown() override
    {
        stopChannel();
        if (userSide_) sixtype::destroyTestEntities(service_, participant_, side_.topic, "Six", worker_);
        LivelinessTwoProcessSide::TearDown();
    }

    PRESParticipantParameter otherData_{};
    char otherName_[16] = "other side";
    static inline whdtest::TypeSizes sizes_{};
    pstwoside::SideEntities side_;
    bool userSide_ = false;
};

} // namespace

#endif /* tests_disc_remoteParticipant_RemoteParticipantTwoProcessSide_h */
