/* The steps of a remote endpoint assertion around its row: the
 * permissions check before it, and after it the type lookup request, the
 * locator ping destinations and the endpoint configuration listener; the
 * removal side of the type lookup requests. See PsRemoteEndpoint_impl.h.
 *
 * Everything here runs inside the service's exclusive area that the
 * assertion (or the removal) holds; the remote tables are reached through
 * the worker's cursors, never held across a call into another module
 * except where stated.
 */
#include <string.h>

#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TypeLookupService.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

namespace {

const char *const ASSERT = "PRESPsService_assertRemoteEndpointEx";

void logPermissions(const MIGRtpsGuid &g, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) permissions.\n",
                               PRESPsService_endpointKindLabel(g.objectId), g.hostId, g.appId, g.instanceId,
                               g.objectId);
}

int32_t checkOnce(const PRESPsServiceSecurityOperations *ops, PRESParticipant *participant, int32_t *consistent,
                  const MIGRtpsGuid *guid, const void *parameter, VRAKWorker *worker) noexcept
{
    *consistent = 1;
    return ops->checkRemoteEndpoint != nullptr
               ? ops->checkRemoteEndpoint(participant, consistent, guid, parameter, worker)
               : 0;
}

/* A refused endpoint is ignored from now on: entered in the participant's
 * ignore table, and its row, when it has one, removed as discovery removes
 * one (its matches unlinked on the event thread, its pending matches
 * dropped). */
bool ignoreRefused(PRESPsService *service, const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    return PRESPsService_ignoreRemoteEndpoint(service, guid, worker) != 0;
}

/* Whether a row of the table has the participant prefix; -1 when the
 * table cannot be walked (logged). */
int32_t tableHasParticipant(PRESPsService *service, int32_t table, const MIGRtpsGuidPrefix &prefix,
                            VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_removeTypeLookupRequestsIfParticipantGone";
    VRAKCursor *cursor = startServiceCursor(service, table, 0, false, METHOD, worker);
    if (cursor == nullptr) return -1;
    const int32_t found = gotoFirstRemoteRowOfPrefix(cursor, prefix) ? 1 : 0;
    VRAKCursor_finish(cursor);
    return found;
}

} // namespace

bool checkRemoteEndpointPermissions(const RemoteEndpointPermissions &c, int32_t *securityFlag, bool *ignored) noexcept
{
    PRESPsService *service = c.service;
    const PRESPsServiceSecurityOperations *ops = service->core.securityOperations;
    if (ops == nullptr) return true;
    PRESParticipant *participant = service->core.participant;
    const SecurityStepCategory category(c.worker);
    int32_t consistent = 1;
    if (checkOnce(ops, participant, &consistent, c.guid, c.parameter, c.worker)) {
        *securityFlag = consistent;
        const MIGRtpsGuidPrefix announced = {c.guid->hostId, c.guid->appId, c.guid->instanceId};
        const MIGRtpsGuidPrefix &message = c.endpoint->messageGuidPrefix;
        if (!MIGRtpsGuidPrefix_isProxy(&announced, &message)) return true;
        /* Announced for another participant (a proxy): the permissions
         * must also hold for the participant that sent the message. */
        const MIGRtpsGuid physical = {message.hostId, message.appId, message.instanceId, c.guid->objectId};
        if (!checkOnce(ops, participant, &consistent, &physical, c.parameter, c.worker)) {
            logPermissions(physical, c.worker);
        } else if (consistent == 0) {
            PRESPsServiceCore_logParam(
                ORX_LOG_BIT_ERROR, c.worker, ASSERT, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                "The Endpoint's GUID prefix (0x%08X,0x%08X,0x%08X) does not match the physical GUID prefix of the "
                "RTPS message (0x%08X,0x%08X,0x%08X). This local endpoint's proxy permissions require them to be "
                "consistent.",
                announced.hostId, announced.appId, announced.instanceId, message.hostId, message.appId,
                message.instanceId);
        } else {
            return true;
        }
        return false;
    }
    if (ignoreRefused(service, c.guid, c.worker)) *ignored = true;
    logPermissions(*c.guid, c.worker);
    return false;
}

void announceRemoteEndpoint(const RemoteEndpointAnnouncement &c) noexcept
{
    PRESPsService *service = c.service;
    /* The participant's channel, read under the service's exclusive area,
     * which is the participant's. */
    const PRESPsLocatorPingChannel *ping = service->core.participant->locatorPingChannel;
    if (ping != nullptr && ping->assertRemoteEndpointDestinations != nullptr &&
        !ping->assertRemoteEndpointDestinations(ping->channel, c.guid, c.endpoint, c.existed ? c.previous : nullptr,
                                                c.multicast, c.existed ? c.previousMulticast : nullptr, c.worker)) {
        const MIGRtpsGuid &local = service->core.participant->guid;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, ASSERT,
                              PRES_LOG_LOCATOR_PING_ASSERT_REMOTE_ENDPOINT_DESTINATIONS_ERROR_xxxxxxx, local.hostId,
                              local.appId, local.instanceId, c.guid->hostId, c.guid->appId, c.guid->instanceId,
                              c.guid->objectId);
        return;
    }
    auto *listener = static_cast<PRESEndpointConfigListener *>(service->core.endpointConfigListener);
    if (listener == nullptr || (c.guid->objectId & 0x80u) != 0) return;
    if (!c.existed) {
        if (listener->onAfterRemoteEndpointAsserted != nullptr) {
            listener->onAfterRemoteEndpointAsserted(listener, c.guid, c.parameter, c.worker);
        }
    } else if (listener->onAfterRemoteEndpointChanged != nullptr) {
        listener->onAfterRemoteEndpointChanged(listener, c.guid, c.previous, c.parameter, c.worker);
    }
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsService_requestRemoteTypeObjectV2(struct PRESPsService *service,
                                                const struct VRAKWeakReference *typeObjectWR,
                                                const struct MIGRtpsGuid *remoteGuid,
                                                struct VRAKWorker *worker) noexcept
{
    PRESPsTypeLookupService *lookup = PRESParticipant_getTypeLookupService(service->core.participant);
    /* Without an enabled lookup service there is no one to ask: the
     * endpoint waits in the pending-resolution lists of its type. */
    if (lookup == nullptr) return 1;
    if (!PRESPsTypeLookupService_requestRemoteTypeObjectV2(lookup, typeObjectWR, remoteGuid, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsService_requestRemoteTypeObjectV2",
                                   ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "Request remote TypeObjectV2 using TypeLookup Service");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_removeTypeLookupRequestsIfParticipantGone(struct PRESPsService *service,
                                                                const struct MIGRtpsGuidPrefix *prefix,
                                                                int32_t *removed, struct VRAKWorker *worker) noexcept
{
    if (removed != nullptr) *removed = 0;
    const int32_t tables[] = {PRES_PS_SERVICE_TABLE_REMOTE_WRITER, PRES_PS_SERVICE_TABLE_REMOTE_READER};
    for (int32_t table : tables) {
        const int32_t has = tableHasParticipant(service, table, *prefix, worker);
        if (has != 0) return has > 0 ? 1 : 0;
    }
    const int32_t n =
        PRESParticipant_removeTypeLookupRequestsOfRemoteParticipant(service->core.participant, prefix, worker);
    if (removed != nullptr) *removed = n;
    return 1;
}
