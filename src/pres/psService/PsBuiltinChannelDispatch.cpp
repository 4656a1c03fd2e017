/* Routing of builtin channel samples. See PsBuiltinChannelDispatch.h. */
#include "pres/psService/PsBuiltinChannelDispatch.h"

#include <string.h>

#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/psService/PsService_impl.h"
#include "pres/topicType/TypeLookupService.h"

namespace {

const char *const DISPATCH_METHOD = "PRESPsService_dispatchBuiltinChannelSample";

bool dispatchChannelIs(const char *topicName, const char *channel) noexcept { return strcmp(topicName, channel) == 0; }

/* A TypeLookup sample: 1 handled (or no service yet), 0 failed. */
int32_t dispatchTypeLookupChannel(PRESPsService *service, PRESReturnCode_t *failReason, const char *topicName,
                                  bool request, const void *sample, const void *sampleInfo, VRAKWorker *worker) noexcept
{
    PRESPsTypeLookupService *lookup = PRESParticipant_getTypeLookupService(service->core.participant);
    if (lookup == nullptr) return 1;
    const auto *info = static_cast<const uint8_t *>(sampleInfo);
    if (!request) return PRESPsService_dispatchTypeLookupReplySample(lookup, topicName, sample, info, worker);
    int32_t code = PRES_RETURN_OK;
    const int32_t ok = PRESPsService_dispatchTypeLookupRequestSample(lookup, &code, topicName, sample, info, worker);
    if (failReason != nullptr) *failReason = static_cast<PRESReturnCode_t>(code);
    return ok;
}

} // namespace

int32_t PRESPsService_dispatchBuiltinChannelSample(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                   const char *topicName, int32_t kind, void *, const void *sample,
                                                   const void *sampleInfo, struct VRAKWorker *worker) noexcept
{
    if (topicName == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, DISPATCH_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, DISPATCH_METHOD, PRES_LOG_PS_SERVICE_DISPATCH_RECEIVED_sd,
                          topicName, kind);
    const bool request = dispatchChannelIs(topicName, PRES_TYPE_LOOKUP_REQUEST_CHANNEL) ||
                         dispatchChannelIs(topicName, PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL);
    const bool reply = dispatchChannelIs(topicName, PRES_TYPE_LOOKUP_REPLY_CHANNEL) ||
                       dispatchChannelIs(topicName, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL);
    int32_t ok = 1;
    if (request || reply) {
        ok = dispatchTypeLookupChannel(service, failReason, topicName, request, sample, sampleInfo, worker);
    } else if (dispatchChannelIs(topicName, "DDSServiceRequest") ||
               dispatchChannelIs(topicName, "[ParticipantGenericMessage]")) {
        /* Topic queries, locator reachability, instance-state requests and
         * security messages are handled by their own components, which are
         * not attached to this dispatch yet. */
        if (failReason != nullptr) *failReason = PRES_RETURN_UNSUPPORTED;
        ok = 0;
    } else {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, DISPATCH_METHOD,
                              PRES_LOG_PS_SERVICE_DISPATCH_TOPIC_UNKNOWN_s, topicName);
        return 1;
    }
    if (!ok) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, DISPATCH_METHOD, ORX_LOG_FAILED_TO_DISPATCH_TEMPLATE,
                                   "%s sample", topicName);
    }
    return ok;
}
