/* One side of the remote participant two-process tests: a participant
 * with its service, an enabled liveliness channel on its own UDPv4
 * builtin port and the user entities of one topic of type "Six" on its
 * own user port. The test rig hands each side what the other announces;
 * the other side's user endpoints are asserted by hand, their object ids
 * passed through a file. */
#ifndef tests_disc_remoteParticipant_RemoteParticipantTwoProcessSide_h
#define tests_disc_remoteParticipant_RemoteParticipantTwoProcessSide_h

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "RemoteParticipantFixture.h"
#include "commend/BeParticipant.h"
#include "pres/liveliness/LivelinessTwoProcessSide.h"
#include "pres/psService/PsKeyedReaderPeer.h"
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

/* What the first side hands its peer through the environment, each under
 * "ZEPH_<tag>_<NAME>". */
struct RptpPeerArguments {
    uint32_t ownPort;
    uint32_t otherPort;
    uint32_t ownUserPort;
    uint32_t otherUserPort;
    uint32_t writerOid;  /* the first side's user writer */
    const char *oidFile; /* where the peer leaves its reader's object id */
};

inline std::string rptpVariable(const char *tag, const char *name) { return std::string("ZEPH_") + tag + "_" + name; }

/* The peer's arguments from its environment; false when one is missing. */
inline bool rptpPeerArguments(const char *tag, RptpPeerArguments *out)
{
    out->ownPort = ltpNumber(rptpVariable(tag, "OWN_PORT").c_str());
    out->otherPort = ltpNumber(rptpVariable(tag, "OTHER_PORT").c_str());
    out->ownUserPort = ltpNumber(rptpVariable(tag, "OWN_USER_PORT").c_str());
    out->otherUserPort = ltpNumber(rptpVariable(tag, "OTHER_USER_PORT").c_str());
    out->writerOid = ltpNumber(rptpVariable(tag, "WRITER_OID").c_str());
    out->oidFile = getenv(rptpVariable(tag, "READER_OID_FILE").c_str());
    return out->ownPort != 0 && out->otherPort != 0 && out->ownUserPort != 0 && out->otherUserPort != 0 &&
           out->writerOid != 0 && out->oidFile != nullptr;
}

class RemoteParticipantTwoProcessSide : public LivelinessTwoProcessSide {
protected:
    /* The peer's side: own with its channel and user entities on the
     * ports of a, a best-effort reader of topic whose object id is left
     * for the first side. */
    PRESPsReader *startPeerSide(const MIGRtpsGuid &own, const RptpPeerArguments &a, const ORXNtpTime &period,
                                const char *topic)
    {
        startChannelSide(own, a.ownPort, period);
        if (::testing::Test::HasFatalFailure()) return nullptr;
        startUserSide(a.ownUserPort, topic);
        if (::testing::Test::HasFatalFailure()) return nullptr;
        psreaderpeer::takeAsSixBytes(side_.plugin);
        PRESPsReader *reader =
            pstwoside::enabledReader(service_, side_, PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr, worker_);
        if (reader == nullptr || !writeObjectId(a.oidFile, reader->guid.objectId)) return nullptr;
        return reader;
    }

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
        /* The other side is a participant of ours: its endpoints carry our
         * vendor id, as its participant does. */
        Parameter announced = parameter;
        announced.endpoint.vendorId = MIG_RTPS_VENDOR_OWN;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_assertRemoteEndpointEx(service_, &reason, &guid, &announced, 0, 0, worker_) == 1;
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
