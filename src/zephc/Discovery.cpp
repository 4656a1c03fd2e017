/* Discovery of the library's participants.
 *
 * This is the one place where discovery is set up. The simple participant
 * and endpoint discovery plug-ins are not built yet; once they are, the
 * runtime's start creates the discovery plug-in manager (disc/pluggable)
 * on the participant here, registers both plug-ins with it and enables
 * them after the service, and stop disables and deletes them before the
 * service goes.
 *
 * Until then remote participants and endpoints are asserted by hand, as
 * discovery would assert them: the remote participant's row in the
 * participant's "remoteParticipant" table first (transports checked, no
 * security), then the endpoint through the service, which links it to the
 * matching local endpoints by an event. Removing a remote participant
 * removes its endpoints from the service (the local endpoints' matched
 * counts drop) and then its row. */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/PsCompatibility.h"
#include "pres/psService/PsRemoteEndpoint.h"
#include "pres/psService/PsRemoteEndpointRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

/* The remote participant's row, as participant discovery leaves it. */
bool assertRemoteParticipantRow(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
    if (ok && !exists) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ok = rw != nullptr;
        if (ok) {
            rw->finalWord = 0;
            rw->compatibilityWord = 0;
            rw->productVersion = 0;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

bool removeRemoteParticipantRow(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    const bool ok = VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) &&
                    VRAKCursor_removeRecord(cursor, nullptr, nullptr);
    VRAKCursor_finish(cursor);
    return ok;
}

/* The parts both kinds announce: topic, type, QoS, locator, partition.
 * The strings stay the caller's (remote) for the call. */
bool fillCommon(const Announcement &remote, PRESPsRemoteEndpointParameter &e)
{
    e.topicName = remote.topic.c_str();
    e.typeName = remote.type.c_str();
    e.reliabilityQosPolicy.kind = detail::reliabilityKind(remote.reliability);
    e.durabilityKind = detail::durabilityKind(remote.durability);
    ORXNtpTime_setInfinite(&e.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&e.deadlinePeriod);
    e.unicastLocator.count = 1;
    e.unicastLocator.locators[0] = detail::udpv4Locator(remote.address, remote.port);
    if (e.unicastLocator.locators[0].kind < 0 || remote.partition.size() >= PRES_PS_PARTITION_TEXT_SIZE) return false;
    e.partition = remote.partition.empty() ? nullptr : remote.partition.c_str();
    return true;
}

} // namespace

bool Participant::assertRemote(const Announcement &remote)
{
    Runtime &rt = *runtime_;
    VRAKWorker *w = worker();
    const MIGRtpsGuidPrefix prefix = {remote.guid.hostId, remote.guid.appId, remote.guid.instanceId};
    if (remote.port == 0 || remote.port > 0xFFFF) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (remote.isWriter) {
        PRESPsRemoteWriterParameter p;
        memset(&p, 0, sizeof(p));
        if (!fillCommon(remote, p.endpoint)) return false;
        ORXNtpTime_setInfinite(&p.lifespan);
        static const VRAKSequenceNumber nothingAnnounced = {0, 0};
        p.sessionCount = 1;
        p.sessionSns = &nothingAnnounced;
        if (!assertRemoteParticipantRow(rt.participant, prefix, w)) return false;
        return PRESPsService_assertRemoteEndpointEx(rt.service, &reason, &remote.guid, &p, 0, 0, w) == 1;
    }
    PRESPsRemoteReaderParameter p;
    memset(&p, 0, sizeof(p));
    if (!fillCommon(remote, p.endpoint)) return false;
    p.multicastLocator.kind = -1;
    if (!assertRemoteParticipantRow(rt.participant, prefix, w)) return false;
    return PRESPsService_assertRemoteEndpointEx(rt.service, &reason, &remote.guid, &p, 0, 0, w) == 1;
}

bool Participant::removeRemoteParticipant(const MIGRtpsGuidPrefix &prefix)
{
    Runtime &rt = *runtime_;
    VRAKWorker *w = worker();
    const MIGRtpsGuid all = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
    const bool removed = PRESParticipant_removeRemoteEndpointsFromService(rt.participant, &all, 0, 0, w) == 1;
    return removeRemoteParticipantRow(rt.participant, prefix, w) && removed;
}

} // namespace zephc
