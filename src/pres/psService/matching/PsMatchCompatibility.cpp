/* The per-match steps of the compatibility checks (PsMatchCompatibility.h). */
#include "pres/psService/matching/PsMatchCompatibility.h"

#include <string.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "transport/common/VendorId.h"

namespace {

const char *const CHECK_SESSION = "PRESPsService_checkSessionCompatibility";
const char *const SET_COMPATIBLE = "PRESPsServiceLink_setMatchToCompatible";

const uint32_t ATTRIBUTES_VALID = 0x80000000u;
const uint32_t SUBMESSAGE_OR_PAYLOAD_PROTECTION = 0x18u;
const uint32_t PAYLOAD_PROTECTION = 0x10u;

bool isZero(const MIGRtpsGuid &g) { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0; }

bool referenceSet(const VRAKWeakReference *r)
{
    return r != nullptr && r->manager != nullptr && r->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The event data: for a local writer its own object id and the match's
 * remote reader against its related reader and the remote's related
 * writer; for a local reader the other way round. */
PRESPsServiceRelatedEndpointEventData
relatedEventData(const PRESPsServiceMatchingKey &key, const MIGRtpsGuid &localRelated, const MIGRtpsGuid &remoteRelated)
{
    PRESPsServiceRelatedEndpointEventData d;
    memset(&d, 0, sizeof(d));
    if (PRESPsService_isWriterObjectId(key.localObjectId)) {
        d.localWriterObjectId = key.localObjectId;
        d.remoteReaderGuid = key.remoteGuid;
        d.localReaderObjectId = localRelated.objectId;
        d.remoteWriterGuid = remoteRelated;
    } else {
        d.localWriterObjectId = localRelated.objectId;
        d.remoteReaderGuid = remoteRelated;
        d.localReaderObjectId = key.localObjectId;
        d.remoteWriterGuid = key.remoteGuid;
    }
    return d;
}

bool postRelatedEvent(PRESPsService *service, const PRESPsServiceRelatedEndpointEventData &data, uint32_t objectId)
{
    ORXEventGenerator *generator = service->facadeEventGenerator;
    if (generator == nullptr) return false;
    ORXNtpTime now = {0, 0};
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &data, sizeof(data));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "LINK RELATED DR";
    const ORXNtpTime snooze = {0, 0};
    return ORXEventGenerator_postEvent(
               generator, &now, &snooze,
               &service->core.eventListeners[PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD].parent, &cookie, 0,
               &info) != 0;
}

} // namespace

static_assert(sizeof(PRESPsServiceRelatedEndpointEventData) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

int32_t PRESPsServiceMatchingRW_checkTypeMatchCompatibility(PRESPsService *service, PRESPsServiceMatchingRW *matchRW,
                                                            int32_t *stateChanged, int32_t newState,
                                                            const VRAKWeakReference *remoteTypeObject,
                                                            const MIGRtpsGuid *remoteGuid,
                                                            const PRESPsServiceRemoteEndpointRO *remoteRO,
                                                            int32_t currentResult, VRAKWorker *worker) noexcept
{
    if (matchRW->typeMatchState != newState) {
        matchRW->typeMatchState = newState;
        if (stateChanged != nullptr) *stateChanged = 1;
    }
    if (newState == PRES_PS_TYPE_MATCH) return currentResult;
    if (newState == PRES_PS_TYPE_MISMATCH) return PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH;
    if (currentResult == PRES_PS_MATCH_CHECK_COMPATIBLE && !remoteRO->requestTypeObject &&
        referenceSet(remoteTypeObject)) {
        /* The request is logged where it fails. */
        if (!PRESPsService_requestRemoteTypeObjectV2(service, remoteTypeObject, remoteGuid, worker)) {
            return PRES_PS_MATCH_CHECK_FAILURE;
        }
    }
    return currentResult == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS ? PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS
                                                                 : PRES_PS_MATCH_CHECK_NOT_A_MATCH;
}

int32_t PRESPsService_checkSessionCompatibility(PRESPsService *service, int32_t *securityStateCreated,
                                                int32_t *typeStateChanged, PRESPsServiceMatchingRW *matchRW,
                                                const PRESPsSessionCheck *check, VRAKWorker *worker) noexcept
{
    *securityStateCreated = 0;
    const PRESPsServiceRemoteEndpointRO *remote = check->remoteRO;
    /* A session the local reader's content filter excludes. */
    if (!PRESPsService_isWriterObjectId(check->key->localObjectId) &&
        (check->filterResult == PRES_PS_FILTER_NO_INTERSECTION || check->filterResult == PRES_PS_FILTER_INTERSECTION) &&
        check->filterResults != nullptr && check->filterResults->buffer != nullptr && check->session >= 0 &&
        check->session < check->filterResults->count && check->session < check->filterResults->capacity &&
        check->filterResults->buffer[check->session].accepted == 0) {
        return PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    }
    const VRAKWeakReference *typeObject =
        referenceSet(&remote->completeTypeObjectV2) ? &remote->completeTypeObjectV2 : &remote->minimalTypeObjectV2;
    const int32_t typeResult = PRESPsServiceMatchingRW_checkTypeMatchCompatibility(
        service, matchRW, typeStateChanged, check->typeMatchState, typeObject, &check->key->remoteGuid, remote,
        PRES_PS_MATCH_CHECK_COMPATIBLE, worker);
    if (typeResult == PRES_PS_MATCH_CHECK_FAILURE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, CHECK_SESSION, ORX_LOG_ANY_FAILURE_s,
                              "check type match compatibility");
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    if (typeResult == PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH) return typeResult;

    /* Made once: a match that holds a state or a token message (its
     * tokens went out even when no plug-in state was needed) is not
     * asserted again, so a re-evaluation never sends its tokens twice. */
    if (matchRW->securityMatchState == nullptr && matchRW->cryptoTokenMessage == nullptr &&
        check->assertMatchSecurity != nullptr) {
        const bool valid = (check->remoteEndpointAttributes & ATTRIBUTES_VALID) != 0;
        const int32_t remoteProtected =
            valid && (check->remoteEndpointAttributes & SUBMESSAGE_OR_PAYLOAD_PROTECTION) != 0;
        matchRW->remotePayloadProtected = valid && (check->remoteEndpointAttributes & PAYLOAD_PROTECTION) != 0 ? 1 : 0;
        const int32_t sameVendor = remote->vendorId == MIG_RTPS_VENDOR_OWN;
        if (!check->assertMatchSecurity(check->securityParam, service, check->localRW, check->remoteSecurityInfo,
                                        remoteProtected, sameVendor, check->key, check->session, matchRW,
                                        check->matchRef, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, CHECK_SESSION, ORX_LOG_ANY_FAILURE_s,
                                  "process match security");
            return PRES_PS_MATCH_CHECK_FAILURE;
        }
        if (matchRW->securityMatchState != nullptr) *securityStateCreated = 1;
    }
    if (matchRW->_pendingSentKeyMaterialInfo ||
        (matchRW->_requiresRemoteKeyMaterial && !matchRW->_receivedKeyMaterial)) {
        return PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    }
    return typeResult == PRES_PS_MATCH_CHECK_NOT_A_MATCH ? PRES_PS_MATCH_CHECK_NOT_A_MATCH
                                                         : PRES_PS_MATCH_CHECK_COMPATIBLE;
}

int32_t PRESPsServiceLink_setMatchToCompatible(PRESPsService *service, PRESPsServiceMatchingRW *matchRW,
                                               const MIGRtpsGuid *localRelatedGuid,
                                               const PRESPsServiceRemoteEndpointRO *remoteRO,
                                               const PRESPsServiceMatchingKey *key, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid none = {0, 0, 0, 0};
    const MIGRtpsGuid &localRelated = localRelatedGuid != nullptr ? *localRelatedGuid : none;
    const PRESPsServiceRelatedEndpointEventData data =
        relatedEventData(*key, localRelated, remoteRO->relatedEndpointGuid);
    const bool related = !isZero(localRelated) && !isZero(remoteRO->relatedEndpointGuid);
    if (related && (PRESPsService_isWriterObjectId(key->localObjectId) || matchRW->relatedMatch)) {
        if (!postRelatedEvent(service, data, key->localObjectId)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SET_COMPATIBLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "Link related endpoint event.");
            return PRES_PS_MATCH_CHECK_FAILURE;
        }
    }
    if (matchRW->relatedMatch) {
        matchRW->_isCompatible = 0;
        PRESPsServiceCore_logParam(
            ORX_LOG_BIT_REMOTE, worker, SET_COMPATIBLE, ORX_LOG_FAILED_TO_LINK_TEMPLATE,
            "local reader (GUID: 0x%08X) to remote writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X), related local writer "
            "(GUID: 0x%08X) may not be matched to remote reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)",
            data.localReaderObjectId, data.remoteWriterGuid.hostId, data.remoteWriterGuid.appId,
            data.remoteWriterGuid.instanceId, data.remoteWriterGuid.objectId, data.localWriterObjectId,
            data.remoteReaderGuid.hostId, data.remoteReaderGuid.appId, data.remoteReaderGuid.instanceId,
            data.remoteReaderGuid.objectId);
        return PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    }
    matchRW->relatedUnlinkState = PRES_PS_RELATED_UNLINK_IDLE;
    matchRW->_isCompatible = 1;
    return PRES_PS_MATCH_CHECK_COMPATIBLE;
}
