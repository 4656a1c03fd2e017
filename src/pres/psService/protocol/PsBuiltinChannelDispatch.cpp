/* Routing of builtin channel samples. See PsBuiltinChannelDispatch.h.
 *
 * The routes are two flat tables: service-request kinds and generic
 * message kinds, each naming its handler (a function of this module or a
 * slot of the installed handlers) and the message it is logged with. The
 * handlers record and the drop counters live in the service record; both
 * are read and changed only under the participant's exclusive area.
 */
#include "pres/psService/records/PsBuiltinChannelDispatch.h"

#include <string.h>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/psService/records/PsBuiltinChannelDispatch_impl.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/matching/PsRemoteReachability.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TypeLookupService.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {

MIGRtpsGuid guidFromNetworkBytes(const uint8_t *bytes) noexcept
{
    MIGRtpsGuid wire;
    memcpy(&wire, bytes, sizeof(wire));
    MIGRtpsGuid host;
    MIGRtpsGuid_ntohcopy(&host, &wire);
    return host;
}

BuiltinSampleInfo readBuiltinSampleInfo(const uint8_t *info) noexcept
{
    BuiltinSampleInfo r = {};
    if (info == nullptr) return r;
    r.valid = (info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] & 0x1) != 0 &&
              info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] != 0;
    r.writer = guidFromNetworkBytes(info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET);
    return r;
}

} // namespace zeph::pres::detail

namespace {

const char *const DISPATCH_METHOD = "PRESPsService_dispatchBuiltinChannelSample";
const char *const GENERIC_METHOD = "PRESPsService_dispatchParticipantGenericMessageSample";
const char *const REACHABILITY_METHOD = "PRESPsService_dispatchLocatorReachabilitySample";

bool channelIs(const char *topicName, const char *channel) noexcept { return strcmp(topicName, channel) == 0; }

const PRESPsServiceBuiltinChannelHandlers NO_HANDLERS = {
    .topicQuery = nullptr,
    .handshake = nullptr,
    .authRequest = nullptr,
    .participantCryptoTokens = nullptr,
    .endpointCryptoTokens = nullptr,
    .keyRevisionTokens = nullptr,
    .credentialToken = nullptr,
    .statusToken = nullptr,
    .permissionsCredentialToken = nullptr,
};

const PRESPsServiceBuiltinChannelHandlers &handlersOf(const PRESPsService *service) noexcept
{
    return service->builtinChannelHandlers != nullptr ? *service->builtinChannelHandlers : NO_HANDLERS;
}

/* ---- Service requests ------------------------------------------------------------------- */

int32_t dispatchTopicQuery(PRESPsService *service, PRESReturnCode_t *failReason, const char *topicName, int32_t kind,
                           const void *sample, const uint8_t *info, VRAKWorker *worker) noexcept
{
    PRESPsServiceRequestHandler handler = handlersOf(service).topicQuery;
    if (handler != nullptr) return handler(service, failReason, topicName, kind, sample, info, worker);
    return PRESPsService_dispatchReceivedTopicQuerySample(service, failReason, topicName, kind, sample, info, worker);
}

int32_t dispatchReachability(PRESPsService *service, PRESReturnCode_t *, const char *topicName, int32_t kind,
                             const void *sample, const uint8_t *info, VRAKWorker *worker) noexcept
{
    return PRESPsService_dispatchLocatorReachabilitySample(service, topicName, kind, sample, info, worker);
}

int32_t dispatchInstanceState(PRESPsService *service, PRESReturnCode_t *, const char *topicName, int32_t kind,
                              const void *sample, const uint8_t *info, VRAKWorker *worker) noexcept
{
    return PRESPsService_dispatchReceivedInstanceStateRequest(service, topicName, kind, sample, info, worker);
}

struct ServiceRequestRoute {
    int32_t kind;
    PRESPsServiceRequestHandler handler;
    bool ownFailureText; /* instance-state requests log their own text */
};

const ServiceRequestRoute SERVICE_REQUEST_ROUTES[] = {
    {PRES_PS_SERVICE_REQUEST_TOPIC_QUERY, dispatchTopicQuery, false},
    {PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY, dispatchReachability, false},
    {PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, dispatchInstanceState, true},
};

int32_t dispatchServiceRequest(PRESPsService *service, PRESReturnCode_t *failReason, const char *topicName,
                               int32_t kind, const void *sample, const uint8_t *info, VRAKWorker *worker) noexcept
{
    for (const ServiceRequestRoute &route : SERVICE_REQUEST_ROUTES) {
        if (route.kind != kind) continue;
        if (route.handler(service, failReason, topicName, kind, sample, info, worker)) return 1;
        if (route.ownFailureText) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, DISPATCH_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                       "dispatch instance state request");
        } else {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_FAILED_s,
                                  topicName);
        }
        return 0;
    }
    ++service->builtinDispatchCounts.unknownServiceKinds;
    PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_SERVICE_UNKNOWN_d,
                          kind);
    return 1;
}

/* ---- TypeLookup ------------------------------------------------------------------------- */

/* A TypeLookup sample: 1 handled (or no service yet), 0 failed. */
int32_t dispatchTypeLookupChannel(PRESPsService *service, PRESReturnCode_t *failReason, const char *topicName,
                                  bool request, const void *sample, const uint8_t *info, VRAKWorker *worker) noexcept
{
    PRESPsTypeLookupService *lookup = PRESParticipant_getTypeLookupService(service->core.participant);
    if (lookup == nullptr) return 1;
    int32_t ok = 0;
    if (!request) {
        ok = PRESPsService_dispatchTypeLookupReplySample(lookup, topicName, sample, info, worker);
    } else {
        int32_t code = PRES_RETURN_OK;
        ok = PRESPsService_dispatchTypeLookupRequestSample(lookup, &code, topicName, sample, info, worker);
        if (failReason != nullptr) *failReason = static_cast<PRESReturnCode_t>(code);
    }
    if (!ok) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, DISPATCH_METHOD, ORX_LOG_FAILED_TO_DISPATCH_TEMPLATE,
                                   "%s sample", topicName);
    }
    return ok;
}

/* ---- Generic messages ------------------------------------------------------------------- */

struct GenericMessageRoute {
    int32_t kind;
    PRESPsServiceGenericMessageHandler PRESPsServiceBuiltinChannelHandlers::*slot;
    const char *received; /* logged at the remote level, with "DP" and the source prefix */
};

const GenericMessageRoute GENERIC_MESSAGE_ROUTES[] = {
    {PRES_PS_GENERIC_MESSAGE_HANDSHAKE, &PRESPsServiceBuiltinChannelHandlers::handshake,
     "HANDSHAKE message from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"},
    {PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST, &PRESPsServiceBuiltinChannelHandlers::authRequest,
     "AUTH REQUEST message from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"},
    {PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST_SECOND, &PRESPsServiceBuiltinChannelHandlers::authRequest,
     "AUTH REQUEST message from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"},
    {PRES_PS_GENERIC_MESSAGE_PARTICIPANT_CRYPTO_TOKENS, &PRESPsServiceBuiltinChannelHandlers::participantCryptoTokens,
     "crypto tokens from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"},
    {PRES_PS_GENERIC_MESSAGE_KEY_REVISION_TOKENS, &PRESPsServiceBuiltinChannelHandlers::keyRevisionTokens,
     "key revision tokens from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"},
    {PRES_PS_GENERIC_MESSAGE_CREDENTIAL_TOKEN, &PRESPsServiceBuiltinChannelHandlers::credentialToken,
     "credential token from remote %s (GUID: 0x%08X,0x%08X,0x%08X)"},
    {PRES_PS_GENERIC_MESSAGE_STATUS_TOKEN, &PRESPsServiceBuiltinChannelHandlers::statusToken,
     "status token from remote %s (GUID: 0x%08X,0x%08X,0x%08X)"},
    {PRES_PS_GENERIC_MESSAGE_PERMISSIONS_CREDENTIAL_TOKEN,
     &PRESPsServiceBuiltinChannelHandlers::permissionsCredentialToken,
     "permissions credential token from remote %s (GUID: 0x%08X,0x%08X,0x%08X)"},
};

bool isZeroPrefix(const MIGRtpsGuidPrefix &p) noexcept { return p.hostId == 0 && p.appId == 0 && p.instanceId == 0; }

bool addressedToUs(const PRESPsService *service, const PRESPsServiceGenericMessage &m) noexcept
{
    return isZeroPrefix(m.destinationParticipant) ||
           samePrefix(m.destinationParticipant, service->core.participant->guid);
}

/* Endpoint crypto tokens: only the participant that wrote the sample may
 * send tokens, and only for its own endpoints. */
int32_t dispatchEndpointCryptoTokens(PRESPsService *service, PRESReturnCode_t *failReason, int32_t kind,
                                     const PRESPsServiceGenericMessage &m, const void *sample, const uint8_t *info,
                                     const MIGRtpsGuid &writer, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid &source = m.sourceEndpoint;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, GENERIC_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                               "crypto tokens from remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                               PRESPsService_endpointKindLabel(source.objectId), source.hostId, source.appId,
                               source.instanceId, source.objectId);
    if (!samePrefix(m.sourceParticipant, source) || !samePrefix(m.sourceParticipant, writer)) {
        ++service->builtinDispatchCounts.forgedSender;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, GENERIC_METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                   "crypto tokens of 0x%08X,0x%08X,0x%08X:0x%08X sent by participant "
                                   "0x%08X,0x%08X,0x%08X: dropped",
                                   source.hostId, source.appId, source.instanceId, source.objectId, writer.hostId,
                                   writer.appId, writer.instanceId);
        return 1;
    }
    PRESPsServiceGenericMessageHandler handler = handlersOf(service).endpointCryptoTokens;
    if (handler == nullptr) {
        if (failReason != nullptr) *failReason = PRES_RETURN_UNSUPPORTED;
        return 0;
    }
    return handler(service, kind, &m, sample, info, worker) ? 1 : 0;
}

int32_t routeGenericMessage(PRESPsService *service, PRESReturnCode_t *failReason, int32_t kind,
                            const PRESPsServiceGenericMessage &m, const void *sample, const uint8_t *info,
                            const MIGRtpsGuid &writer, VRAKWorker *worker) noexcept
{
    if (kind == PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS || kind == PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS) {
        return dispatchEndpointCryptoTokens(service, failReason, kind, m, sample, info, writer, worker);
    }
    for (const GenericMessageRoute &route : GENERIC_MESSAGE_ROUTES) {
        if (route.kind != kind) continue;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, GENERIC_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                   route.received, "DP", m.sourceParticipant.hostId, m.sourceParticipant.appId,
                                   m.sourceParticipant.instanceId);
        PRESPsServiceGenericMessageHandler handler = handlersOf(service).*route.slot;
        if (handler == nullptr) {
            if (failReason != nullptr) *failReason = PRES_RETURN_UNSUPPORTED;
            return 0;
        }
        (void)handler(service, kind, &m, sample, info, worker);
        return 1;
    }
    ++service->builtinDispatchCounts.unknownMessageKinds;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, GENERIC_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                               "Security service (ID: %d) is not supported.\n", kind);
    return 1;
}

} // namespace

int32_t PRESPsService_dispatchLocatorReachabilitySample(struct PRESPsService *service, const char *topicName,
                                                        int32_t kind, const void *sample, const uint8_t *sampleInfo,
                                                        struct VRAKWorker *worker) noexcept
{
    const BuiltinSampleInfo info = readBuiltinSampleInfo(sampleInfo);
    const PRESPsServiceBuiltinChannelForwarder *forwarder = service->core.builtinChannelForwarder;
    if (!info.valid || forwarder == nullptr) return 1;
    PRESPsServiceLocatorReachability report;
    memset(&report, 0, sizeof(report));
    VRAKInlineList_init(&report.reachable);
    int32_t ok = 1;
    if (!forwarder->transformSampleToPres(forwarder, topicName, kind, sampleInfo, &report, sample)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REACHABILITY_METHOD,
                              PRES_LOG_PS_SERVICE_DISPATCH_TRANSFORM_SAMPLE_FAILURE_s, topicName);
        ok = 0;
    } else {
        report.prefix = MIGRtpsGuidPrefix{info.writer.hostId, info.writer.appId, info.writer.instanceId};
        if (!PRESPsService_dispatchLocatorReachability(service, &report.prefix, &report.reachable, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REACHABILITY_METHOD, ORX_LOG_ANY_FAILURE_s, "dispatch");
            ok = 0;
        }
    }
    if (!forwarder->returnPresSampleLoan(forwarder, topicName, kind, nullptr, &report)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REACHABILITY_METHOD,
                              PRES_LOG_PS_SERVICE_DISPATCH_RETURN_SAMPLE_LOAN_FAILURE_s, topicName);
        return 0;
    }
    return ok;
}

int32_t PRESPsService_dispatchParticipantGenericMessageSample(struct PRESPsService *service,
                                                              PRESReturnCode_t *failReason, const char *topicName,
                                                              int32_t kind, const void *sample,
                                                              const uint8_t *sampleInfo,
                                                              struct VRAKWorker *worker) noexcept
{
    const BuiltinSampleInfo info = readBuiltinSampleInfo(sampleInfo);
    const PRESPsServiceBuiltinChannelForwarder *forwarder = service->core.builtinChannelForwarder;
    if (!info.valid) return 1;
    PRESPsServiceGenericMessage message;
    memset(&message, 0, sizeof(message));
    if (forwarder == nullptr || !forwarder->transformSampleToPres(forwarder, PRES_PS_GENERIC_MESSAGE_CHANNEL, kind,
                                                                  sampleInfo, &message, sample)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, GENERIC_METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                                   "\"%s\" sample.\n", topicName);
        return 0;
    }
    message.writer = info.writer;
    if (!addressedToUs(service, message)) {
        ++service->builtinDispatchCounts.otherDestination;
        return 1;
    }
    return routeGenericMessage(service, failReason, kind, message, sample, sampleInfo, info.writer, worker);
}

int32_t PRESPsService_dispatchBuiltinChannelSample(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                   const char *topicName, int32_t kind, void *, const void *sample,
                                                   const void *sampleInfo, struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || topicName == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, DISPATCH_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_RECEIVED_sd,
                          topicName, kind);
    const auto *info = static_cast<const uint8_t *>(sampleInfo);
    if (channelIs(topicName, PRES_PS_SERVICE_REQUEST_CHANNEL)) {
        return dispatchServiceRequest(service, failReason, topicName, kind, sample, info, worker);
    }
    if (channelIs(topicName, PRES_PS_GENERIC_MESSAGE_CHANNEL)) {
        if (PRESPsService_dispatchParticipantGenericMessageSample(service, failReason, topicName, kind, sample, info,
                                                                  worker)) {
            return 1;
        }
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_FAILED_s,
                              topicName);
        return 0;
    }
    const bool request = channelIs(topicName, PRES_TYPE_LOOKUP_REQUEST_CHANNEL) ||
                         channelIs(topicName, PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL);
    if (request || channelIs(topicName, PRES_TYPE_LOOKUP_REPLY_CHANNEL) ||
        channelIs(topicName, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL)) {
        return dispatchTypeLookupChannel(service, failReason, topicName, request, sample, info, worker);
    }
    ++service->builtinDispatchCounts.unknownTopics;
    PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_TOPIC_UNKNOWN_s,
                          topicName);
    return 1;
}

void PRESPsService_setBuiltinChannelHandlers(struct PRESPsService *service,
                                             const struct PRESPsServiceBuiltinChannelHandlers *handlers) noexcept
{
    if (service != nullptr) service->builtinChannelHandlers = handlers;
}

struct PRESParticipant *PRESPsService_getParticipant(const struct PRESPsService *service) noexcept
{
    return service != nullptr ? service->core.participant : nullptr;
}

void PRESPsService_getBuiltinDispatchCounts(const struct PRESPsService *service,
                                            struct PRESPsServiceBuiltinDispatchCounts *out) noexcept
{
    if (out == nullptr) return;
    if (service == nullptr) {
        memset(out, 0, sizeof(*out));
        return;
    }
    *out = service->builtinDispatchCounts;
}
