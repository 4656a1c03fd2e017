/* The participant's forwarders to the publication/subscription service.
 * See ParticipantService.h. */
#include "pres/participant/ParticipantService.h"

#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/Topic.h"
#include "vrak/worker/Worker.h"

namespace {

/* The forwards of the attached service, or null (logged under method). */
const PRESParticipantServiceForwards *attachedForwards(const PRESParticipant *participant, const char *method) noexcept
{
    const PRESParticipantServiceOperations *ops = participant->serviceOperations;
    if (ops == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "attached service");
        return nullptr;
    }
    return &ops->forwards;
}

/* A missing service function: logged, the forwarder fails. */
bool present(const void *function, const char *method, const char *what) noexcept
{
    if (function != nullptr) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, what);
    return false;
}

/* The operations of the service that owns group, or null (logged). */
const PRESParticipantServiceOperations *groupService(const void *group, const char *method) noexcept
{
    const PRESParticipantServiceOperations *ops =
        group != nullptr ? static_cast<const PRESParticipantServiceGroup *>(group)->service : nullptr;
    if (ops == nullptr) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "group service");
    return ops;
}

MIGRtpsGuid guidOfPrefix(const MIGRtpsGuidPrefix &prefix, uint32_t objectId) noexcept
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, objectId};
}

} // namespace

void *PRESParticipant_createLocalEndpoint(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                          int32_t *groupSettingOut, void *group, const struct PRESTopic *topic,
                                          uint32_t objectId, const void *property, void *listener, int32_t peekMask,
                                          int32_t listenerMask, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createLocalEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(participant, topic, worker);
    if (plugin == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_PARTICIPANT_GET_TYPE_PLUGIN_FAILURE);
        return nullptr;
    }
    const PRESParticipantServiceOperations *ops = groupService(group, METHOD);
    if (ops == nullptr || !present((const void *)ops->forwards.createLocalEndpoint, METHOD, "createLocalEndpoint")) {
        return nullptr;
    }
    /* The service keeps the plug-in for its endpoint's life; the
     * participant's registration owns it. */
    void *endpoint = ops->forwards.createLocalEndpoint(ops->service, failReason, groupSettingOut, group,
                                                       &topic->localTopicWR, const_cast<PRESTypePlugin *>(plugin),
                                                       objectId, property, listener, peekMask, listenerMask, worker);
    if (endpoint != nullptr && failReason != nullptr) *failReason = PRES_RETURN_OK;
    return endpoint;
}

int32_t PRESParticipant_destroyLocalEndpoint(struct PRESParticipant *, PRESReturnCode_t *failReason, void *unused,
                                             void *group, void *endpoint, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyLocalEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    const PRESParticipantServiceOperations *ops = groupService(group, METHOD);
    if (ops == nullptr || !present((const void *)ops->forwards.destroyLocalEndpoint, METHOD, "destroyLocalEndpoint")) {
        return 0;
    }
    if (!ops->forwards.destroyLocalEndpoint(ops->service, failReason, unused, endpoint, worker)) return 0;
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESParticipant_assertRemoteEndpoint(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                             const struct MIGRtpsGuid *guid, const void *parameter,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertRemoteEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr || !present((const void *)f->assertRemoteEndpoint, METHOD, "assertRemoteEndpoint")) return 0;
    return f->assertRemoteEndpoint(participant->serviceOperations->service, failReason, guid, parameter, worker);
}

int32_t PRESParticipant_assertDiscoveredRemoteEndpoint(struct PRESParticipant *participant,
                                                       PRESReturnCode_t *failReason, int32_t *builtinSampleHeldBack,
                                                       const struct MIGRtpsGuid *guid, const void *parameter,
                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertDiscoveredRemoteEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (builtinSampleHeldBack != nullptr) *builtinSampleHeldBack = 0;
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr ||
        !present((const void *)f->assertDiscoveredRemoteEndpoint, METHOD, "assertDiscoveredRemoteEndpoint")) {
        return 0;
    }
    return f->assertDiscoveredRemoteEndpoint(participant->serviceOperations->service, failReason, builtinSampleHeldBack,
                                             guid, parameter, worker);
}

int32_t PRESParticipant_isRemoteEndpointMatched(struct PRESParticipant *participant,
                                                const struct MIGRtpsGuid *localEndpoint,
                                                const struct MIGRtpsGuid *remoteEndpoint,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_isRemoteEndpointMatched";
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr || !present((const void *)f->isRemoteEndpointMatched, METHOD, "isRemoteEndpointMatched")) {
        return 0;
    }
    return f->isRemoteEndpointMatched(participant->serviceOperations->service, localEndpoint, remoteEndpoint, worker);
}

int32_t PRESParticipant_removeRemoteEndpoint(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                             const struct MIGRtpsGuid *remoteEndpoint,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr || !present((const void *)f->removeRemoteEndpoint, METHOD, "removeRemoteEndpoint")) return 0;
    return f->removeRemoteEndpoint(participant->serviceOperations->service, failReason, remoteEndpoint, worker);
}

int32_t PRESParticipant_unregisterRemoteEndpoint(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                 const struct MIGRtpsGuid *remoteEndpoint,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unregisterRemoteEndpoint";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr || !present((const void *)f->unregisterRemoteEndpoint, METHOD, "unregisterRemoteEndpoint")) {
        return 0;
    }
    return f->unregisterRemoteEndpoint(participant->serviceOperations->service, failReason, remoteEndpoint, worker);
}

int32_t PRESParticipant_unregisterRemoteEndpointsOfRemoteParticipant(struct PRESParticipant *participant,
                                                                     const struct MIGRtpsGuidPrefix *prefix,
                                                                     void *argument, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unregisterRemoteEndpointsOfRemoteParticipant";
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr || !present((const void *)f->unregisterRemoteEndpointsOfRemoteParticipant, METHOD,
                                 "unregisterRemoteEndpointsOfRemoteParticipant")) {
        return 0;
    }
    const MIGRtpsGuid guid = guidOfPrefix(*prefix, 0);
    return f->unregisterRemoteEndpointsOfRemoteParticipant(participant->serviceOperations->service, &guid, argument,
                                                           worker);
}

int32_t PRESParticipant_setService(struct PRESParticipant *participant, const struct PRESService *service,
                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_setService";
    const char *workerName = worker != nullptr && worker->name != nullptr ? worker->name : "";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
        return 0;
    }
    participant->service = service;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
        return 0;
    }
    return 1;
}

const char *PRESParticipant_entityKindText(uint32_t objectId) noexcept
{
    switch (objectId & 0x3Fu) {
    case 2:
    case 3:
    case 12: return "DW";
    default: return PRESParticipant_isReaderObjectId(objectId) ? "DR" : "DP";
    }
}

namespace {

/* The outcome line of a removal from the service. */
void logRemovalOutcome(int32_t ok, const MIGRtpsGuid *guid, const char *method, const char *done,
                       const char *failed) noexcept
{
    if (ok) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, method, ORX_LOG_DELETE_TEMPLATE, done, guid->hostId,
                                    guid->appId, guid->instanceId, guid->objectId);
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, failed,
                                    PRESParticipant_entityKindText(guid->objectId), guid->hostId, guid->appId,
                                    guid->instanceId, guid->objectId);
    }
}

} // namespace

int32_t PRESParticipant_removeRemoteEndpointsFromService(struct PRESParticipant *participant,
                                                         const struct MIGRtpsGuid *guid, int32_t first, int32_t flag,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteEndpointsFromService";
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    int32_t ok = 0;
    if (f != nullptr &&
        present((const void *)f->removeMatchingRemoteEndpoints, METHOD, "removeMatchingRemoteEndpoints")) {
        ok = f->removeMatchingRemoteEndpoints(participant->serviceOperations->service, guid, first, flag, worker);
    }
    logRemovalOutcome(ok, guid, METHOD,
                      "All matching remote endpoints (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n",
                      "Remote %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n");
    return ok;
}

int32_t PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(struct PRESParticipant *participant,
                                                                          const struct MIGRtpsGuid *guid,
                                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removePendingForRemovalRemoteEndpointsFromService";
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    int32_t ok = 0;
    if (f != nullptr && present((const void *)f->removePendingForRemovalRemoteEndpoints, METHOD,
                                "removePendingForRemovalRemoteEndpoints")) {
        ok = f->removePendingForRemovalRemoteEndpoints(participant->serviceOperations->service, guid, 0, worker);
    }
    logRemovalOutcome(ok, guid, METHOD,
                      "All pending matching remote endpoints (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n",
                      "Remote pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n");
    return ok;
}

int32_t PRESParticipant_removeRemoteEndpointsWithOid(struct PRESParticipant *participant, uint32_t objectId,
                                                     struct VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid guid = {0, 0, 0, objectId};
    return PRESParticipant_removeRemoteEndpointsFromService(participant, &guid, 1, 0, worker);
}

int32_t PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(struct PRESParticipant *participant,
                                                                 const struct MIGRtpsGuidPrefix *prefix, int32_t flag,
                                                                 struct VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid guid = guidOfPrefix(*prefix, 0);
    return PRESParticipant_removeRemoteEndpointsFromService(participant, &guid, 1, flag, worker);
}

int32_t PRESParticipant_isReaderObjectId(uint32_t objectId) noexcept
{
    switch (objectId & 0x3Fu) {
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: return 1;
    default: return 0;
    }
}

int32_t PRESParticipant_getRemoteEndpointParameter(struct PRESParticipant *participant, void *parameter,
                                                   const struct VRAKWeakReference *endpointWR,
                                                   const struct MIGRtpsGuid *endpointGuid,
                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteEndpointParameter";
    static const char *const QUERY = "PRESPsService_getRemoteEndpointParameter";
    const PRESParticipantServiceForwards *f = attachedForwards(participant, METHOD);
    if (f == nullptr) return 0;
    void *service = participant->serviceOperations->service;
    const bool reader = PRESParticipant_isReaderObjectId(endpointGuid->objectId) != 0;
    int32_t ok = 0;
    if (reader) {
        ok = f->getRemoteReaderSubscriptionParameter != nullptr &&
             f->getRemoteReaderSubscriptionParameter(service, nullptr, parameter, endpointWR, endpointGuid, worker);
    } else {
        ok = f->getRemoteWriterPublicationParameter != nullptr &&
             f->getRemoteWriterPublicationParameter(service, nullptr, parameter, endpointWR, endpointGuid, worker);
    }
    if (!ok) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, QUERY, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    reader ? "remote reader parameter" : "remote writer parameter");
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "remote endpoint parameter");
        return 0;
    }
    return 1;
}

/* ---- Deferred removal of a remote participant's endpoints ---- */
namespace {

const uint32_t PS_CONFIG_WRITER = 0x00010182u;
const uint32_t PS_SECURE_CONFIG_WRITER = 0xFF010182u;
const uint32_t PS_CONFIG_READER = 0x00010187u;
const uint32_t PS_SECURE_CONFIG_READER = 0xFF010187u;
const uint32_t PS_PARTICIPANT_OBJECT_ID = 0x000001C1u;

/* lastSentSn into the match (writer, the prefix's reader); *matchRef the
 * match's reference, left empty when there is none. False (logged) on a
 * failure other than a missing match. */
bool psKeepSentSn(PRESParticipant *participant, const PRESParticipantServiceForwards *f,
                  const MIGRtpsGuidPrefix &prefix, uint32_t writer, uint32_t reader, const VRAKSequenceNumber *sn,
                  VRAKWeakReference *matchRef, const char *method, VRAKWorker *worker) noexcept
{
    *matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    const MIGRtpsGuid remote = guidOfPrefix(prefix, reader);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (f->setRemoteReaderSentSn(participant->serviceOperations->service, &reason, matchRef, writer, &remote, sn,
                                 worker)) {
        return true;
    }
    *matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (reason == PRES_RETURN_NOT_FOUND) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                "pending removal sequence number of remote %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X)",
                                "DR", remote.hostId, remote.appId, remote.instanceId, remote.objectId);
    return false;
}

/* The attached service's forwards when both functions of a deferred
 * removal are there; null (logged) otherwise. */
const PRESParticipantServiceForwards *psDeferredRemovalForwards(const PRESParticipant *participant,
                                                                const char *method) noexcept
{
    const PRESParticipantServiceForwards *f = attachedForwards(participant, method);
    if (f == nullptr || !present((const void *)f->setRemoteReaderSentSn, method, "setRemoteReaderSentSn") ||
        !present((const void *)f->postRemovePendingForRemovalRemoteEndpointsEvent, method,
                 "postRemovePendingForRemovalRemoteEndpointsEvent")) {
        return nullptr;
    }
    return f;
}

} // namespace

int32_t PRESParticipant_keepSecureConfigurationSentSn(struct PRESParticipant *participant,
                                                      const struct MIGRtpsGuidPrefix *prefix,
                                                      const struct VRAKSequenceNumber *lastSentSn,
                                                      struct VRAKWeakReference *secureMatch,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_keepSecureConfigurationSentSn";
    *secureMatch = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* Both service functions are checked here, so that a removal that
     * cannot end fails before anything is touched. */
    const PRESParticipantServiceForwards *f = psDeferredRemovalForwards(participant, METHOD);
    if (f == nullptr) return 0;
    if (!PRESParticipant_isAuthenticationEnabled(participant)) return 1;
    return psKeepSentSn(participant, f, *prefix, PS_SECURE_CONFIG_WRITER, PS_SECURE_CONFIG_READER, lastSentSn,
                        secureMatch, METHOD, worker)
               ? 1
               : 0;
}

int32_t PRESParticipant_removeRemoteEndpointsBehindSecureMatch(struct PRESParticipant *participant,
                                                               const struct MIGRtpsGuidPrefix *prefix,
                                                               const struct VRAKSequenceNumber *lastSentSn,
                                                               const struct VRAKWeakReference *secureMatch,
                                                               const struct ORXNtpTime *removalDelay,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteEndpointsBehindSecureMatch";
    const PRESParticipantServiceForwards *f = psDeferredRemovalForwards(participant, METHOD);
    if (f == nullptr) return 0;
    VRAKWeakReference configMatch = VRAK_WEAK_REFERENCE_INITIALIZER;
    const bool ok = psKeepSentSn(participant, f, *prefix, PS_CONFIG_WRITER, PS_CONFIG_READER, lastSentSn, &configMatch,
                                 METHOD, worker);
    /* The plain configuration match is waited for, else the secure one (a
     * remote that announced only the secure configuration reader). With
     * neither, or when the plain match failed, there is nothing to end the
     * wait: the pending-for-removal matches go with the rest at once
     * rather than staying pending with no event to remove them. */
    const VRAKWeakReference &waitFor = configMatch.manager != nullptr ? configMatch : *secureMatch;
    const bool deferred = ok && waitFor.manager != nullptr;
    if (!PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(participant, prefix, deferred ? 1 : 0, worker)) {
        return 0;
    }
    if (!deferred) return ok ? 1 : 0;
    const MIGRtpsGuid participantGuid = guidOfPrefix(*prefix, PS_PARTICIPANT_OBJECT_ID);
    if (!f->postRemovePendingForRemovalRemoteEndpointsEvent(participant->serviceOperations->service, &participantGuid,
                                                            &waitFor, removalDelay, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                    "remove pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X) event",
                                    "DP", prefix->hostId, prefix->appId, prefix->instanceId);
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_removeRemoteEndpointsWithPendingForRemoval(struct PRESParticipant *participant,
                                                                   const struct MIGRtpsGuidPrefix *prefix,
                                                                   const struct VRAKSequenceNumber *lastSentSn,
                                                                   const struct ORXNtpTime *removalDelay,
                                                                   struct VRAKWorker *worker) noexcept
{
    /* A failure on the secure match ends the removal before any endpoint
     * is touched, so that a later attempt finds them all. */
    VRAKWeakReference secureMatch = VRAK_WEAK_REFERENCE_INITIALIZER;
    return PRESParticipant_keepSecureConfigurationSentSn(participant, prefix, lastSentSn, &secureMatch, worker) &&
                   PRESParticipant_removeRemoteEndpointsBehindSecureMatch(participant, prefix, lastSentSn, &secureMatch,
                                                                          removalDelay, worker)
               ? 1
               : 0;
}
/* ---- end ---- */
