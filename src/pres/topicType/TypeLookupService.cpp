/* The type lookup service: lifecycle and received samples. Requests and
 * retries are in TypeLookupRequests.cpp. See TypeLookupService.h. */
#include "pres/topicType/TypeLookupService.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/common/PropertyList.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeLookupService_impl.h"
#include "pres/topicType/TypeResolution.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

uint32_t readBigEndian32(const uint8_t *p) noexcept
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

/* The request delay property: a duration of the property syntax that is
 * not negative; 0 for anything else. */
int32_t parseDelay(PRESTypeObjectV2Time *delay, const char *text) noexcept
{
    ORXNtpTime parsed = {0, 0};
    if (!PRESSequenceProperty_parseDurationString(text, &parsed) || parsed.sec < 0) {
        return 0;
    }
    delay->sec = parsed.sec;
    delay->frac = parsed.frac;
    return 1;
}

/* What a received sample's information says. */
struct ReceivedInfo {
    bool process;
    MIGRtpsGuid writer;
    MIGRtpsGuidPrefix replyTo;
};

ReceivedInfo readSampleInfo(const uint8_t *info) noexcept
{
    ReceivedInfo r = {};
    r.process = (info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] & 0x1) != 0 &&
                info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] != 0;
    const uint8_t *w = info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET;
    r.writer = MIGRtpsGuid{readBigEndian32(w), readBigEndian32(w + 4), readBigEndian32(w + 8), readBigEndian32(w + 12)};
    const uint8_t *t = info + PRES_TYPE_LOOKUP_SAMPLE_INFO_REPLY_PREFIX_OFFSET;
    r.replyTo = MIGRtpsGuidPrefix{readBigEndian32(t), readBigEndian32(t + 4), readBigEndian32(t + 8)};
    return r;
}

bool samePrefix(const MIGRtpsGuidPrefix &a, uint32_t host, uint32_t app, uint32_t instance) noexcept
{
    return a.hostId == host && a.appId == app && a.instanceId == instance;
}

uint32_t swap32(uint32_t v) noexcept { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

/* prefix equals reference directly or with each word byte-swapped. */
bool prefixMatches(const MIGRtpsGuidPrefix &reference, uint32_t host, uint32_t app, uint32_t instance) noexcept
{
    return samePrefix(reference, host, app, instance) ||
           samePrefix(reference, swap32(host), swap32(app), swap32(instance));
}

/* The answer of a request; the reply's result points into out. */
struct Answer {
    PRES_XTypes_TypeLookup_getTypes_Out types;
    PRES_XTypes_TypeLookup_getTypeDependencies_Out dependencies;
    bool typesReady;
    bool dependenciesReady;
};

int32_t answerRequest(PRESPsTypeLookupService *self, Answer *answer, PRES_XTypes_TypeLookup_Reply *reply,
                      const PRES_XTypes_TypeLookup_Request *request, int32_t secure, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchTypeLookupRequestSample";
    int32_t code = (int32_t)PRES_RETURN_OK;
    if (request->operationHash == PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH) {
        if (!PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(&answer->dependencies, &kAllocateAll)) {
            return (int32_t)PRES_RETURN_OUT_OF_RESOURCES;
        }
        answer->dependenciesReady = true;
        if (PRESParticipant_getTypeDependencies(self->table, request->typeIds, &answer->dependencies.dependent_typeids,
                                                secure, &code, worker)) {
            reply->getTypeDependenciesResult = &answer->dependencies;
        } else {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                       "get type dependencies response sample");
        }
    } else if (request->operationHash == PRES_TYPE_LOOKUP_GET_TYPES_HASH) {
        if (!PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&answer->types, &kAllocateAll)) {
            return (int32_t)PRES_RETURN_OUT_OF_RESOURCES;
        }
        answer->typesReady = true;
        if (PRESParticipant_getTypes(self->table, request->typeIds, &answer->types, secure, &code, worker)) {
            reply->getTypesResult = &answer->types;
        } else {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                       "get types response sample");
        }
    } else {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                   "invalid TypeLookup discriminator: %d", request->operationHash);
        code = (int32_t)PRES_RETURN_UNKNOWN_OPERATION;
    }
    return code;
}

/* Checks the request's header writer against the sender, correcting a
 * byte-swapped GUID in place. */
bool validateRequestWriter(PRES_XTypes_TypeLookup_Request *request, const ReceivedInfo &info,
                           VRAKWorker *worker) noexcept
{
    const MIGRtpsGuidPrefix sender = {info.writer.hostId, info.writer.appId, info.writer.instanceId};
    MIGRtpsGuid &w = request->writerGuid;
    if (samePrefix(sender, w.hostId, w.appId, w.instanceId)) {
        return true;
    }
    MIGRtpsGuid swapped = w;
    MIGRtpsGuid_swapEndianness(&swapped);
    if (samePrefix(sender, swapped.hostId, swapped.appId, swapped.instanceId)) {
        w = swapped;
        return true;
    }
    PRESTypeLookupLog_paramMsg(
        ORX_LOG_BIT_REMOTE, worker, "PRESPsService_dispatchTypeLookupRequestSample",
        ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
        "Bad writer GUID sent in the request header (0x%08X,0x%08X,0x%08X:0x%08X).The writer at that GUID doesn't "
        "belong to an entity in the participant that sent the request (0x%08X,0x%08X,0x%08X)",
        w.hostId, w.appId, w.instanceId, w.objectId, sender.hostId, sender.appId, sender.instanceId);
    return false;
}

/* Fills the reply sample and writes it to the requester's reply reader. */
int32_t sendReply(PRESPsTypeLookupService *self, const PRES_XTypes_TypeLookup_Reply *reply,
                  const MIGRtpsGuidPrefix &destinationPrefix, int32_t secure, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_sendTypeLookupReply";
    const char *channel = secure ? PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL : PRES_TYPE_LOOKUP_REPLY_CHANNEL;
    const MIGRtpsGuid destination = {destinationPrefix.hostId, destinationPrefix.appId, destinationPrefix.instanceId,
                                     PRES_TYPE_LOOKUP_REPLY_READER_ID |
                                         (secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u)};
    SampleLock lock(self);
    if (!lock.held() || self->replySample == nullptr) {
        return 0;
    }
    if (!self->forwarder->transformSampleFromPres(self->forwarder, channel, 0, nullptr, self->replySample, reply)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                                   "pres get_types response to zephc get_types response");
        return 0;
    }
    int32_t ok = self->ops->write(self->ops->param, 1, secure, &destination, self->replySample, worker);
    if (!ok) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "TypeLookup Service reply to reader 0x%08X,0x%08X,0x%08X:0x%08X using the %s "
                                   "channel.",
                                   destination.hostId, destination.appId, destination.instanceId, destination.objectId,
                                   channel);
    }
    self->forwarder->returnSampleLoan(self->forwarder, channel, 0, self->replySample);
    return ok;
}

/* After the request was transformed: validate, answer and reply. */
int32_t answerAndReply(PRESPsTypeLookupService *self, PRES_XTypes_TypeLookup_Request *request, const ReceivedInfo &info,
                       int32_t secure, TypeLookupActivity *activity, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchTypeLookupRequestSample";
    if (!validateRequestWriter(request, info, worker)) {
        return (int32_t)PRES_RETURN_OK; /* dropped: no reply */
    }
    if (!samePrefix(info.replyTo, info.writer.hostId, info.writer.appId, info.writer.instanceId)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                   "TypeLookup request whose reply goes to another participant "
                                   "(0x%08X,0x%08X,0x%08X). Not answered.",
                                   info.replyTo.hostId, info.replyTo.appId, info.replyTo.instanceId);
        return (int32_t)PRES_RETURN_OK;
    }
    Answer answer = {};
    PRES_XTypes_TypeLookup_Reply reply = {};
    const int32_t code = answerRequest(self, &answer, &reply, request, secure, worker);
    reply.operationHash = request->operationHash;
    reply.relatedWriterGuid = request->writerGuid;
    reply.relatedSequenceNumber = request->sequenceNumber;
    reply.remoteExceptionCode = PRESPsTypeLookupService_remoteExceptionFromReturnCode(code);
    activity->step("SEND", request->operationHash == PRES_TYPE_LOOKUP_GET_TYPES_HASH, "REPLY");
    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_DEBUG, worker, METHOD, ORX_LOG_SENDING_TEMPLATE,
                               "TypeLookup Service reply using the %s channel. Remote exception code: %s, related "
                               "request SN: (%d, %u), related writer GUID: 0x%08X,0x%08X,0x%08X:0x%08X",
                               secure ? PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL : PRES_TYPE_LOOKUP_REPLY_CHANNEL,
                               PRESPsTypeLookupService_remoteExceptionName(reply.remoteExceptionCode),
                               reply.relatedSequenceNumber.high, reply.relatedSequenceNumber.low,
                               reply.relatedWriterGuid.hostId, reply.relatedWriterGuid.appId,
                               reply.relatedWriterGuid.instanceId, reply.relatedWriterGuid.objectId);
    if (!sendReply(self, &reply, info.replyTo, secure, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                   "TypeLookup Reply sample");
    }
    if (answer.typesReady) {
        PRES_XTypes_TypeLookup_getTypes_Out_finalize(&answer.types);
    }
    if (answer.dependenciesReady) {
        PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(&answer.dependencies);
    }
    return code;
}

} // namespace

TypeLookupActivity::TypeLookupActivity(VRAKWorker *worker, const MIGRtpsGuidPrefix &prefix, uint32_t entityId) noexcept
    : context_(worker != nullptr ? worker->activityContext : nullptr), guid_{prefix.hostId, prefix.appId,
                                                                             prefix.instanceId, entityId}
{
    if (context_ != nullptr) {
        savedCategories_ = context_->categoryFlags;
        context_->categoryFlags |= ORX_LOG_CATEGORY_DISCOVERY;
    }
    const char *format = ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_g[0].text;
    int32_t index = 0;
    entries_[0] = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, params_[0]};
    if (!ORXOsapiActivityContext_getParamList(params_[0], &index, 4, format, guid_)) {
        entries_[0].kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
    }
    ORXOsapiActivityContext_enter(&entries_[0]);
    pushed_ = 1;
}

void TypeLookupActivity::step(const char *action, int32_t isGetTypes, const char *kind) noexcept
{
    static const char *const kFormat = "%s %s TYPE LOOKUP %s";
    if (pushed_ >= kCapacity) {
        return;
    }
    ORXOsapiActivityContextResource &entry = entries_[pushed_];
    int32_t index = 0;
    entry = {ORX_OSAPI_ACTIVITY_KIND_FORMATTED, kFormat, params_[pushed_]};
    if (!ORXOsapiActivityContext_getParamList(params_[pushed_], &index, 4, kFormat, action,
                                              isGetTypes ? "GET TYPES" : "GET TYPE DEPENDENCIES", kind)) {
        entry.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
    }
    ORXOsapiActivityContext_enter(&entry);
    ++pushed_;
}

TypeLookupActivity::~TypeLookupActivity()
{
    for (; pushed_ > 0; --pushed_) {
        ORXOsapiActivityContext_leave();
    }
    if (context_ != nullptr) {
        context_->categoryFlags = savedCategories_;
    }
}

SampleLock::SampleLock(PRESPsTypeLookupService *service) noexcept
    : service_(service), held_(service->sampleMutex != nullptr &&
                               ORXOsapiSemaphore_take(service->sampleMutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK)
{}

SampleLock::~SampleLock()
{
    if (held_) {
        (void)ORXOsapiSemaphore_give(service_->sampleMutex);
    }
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int32_t PRESPsTypeLookupService_initialize(struct PRESPsTypeLookupService *self,
                                                      struct PRESTypeObjectV2Table *table,
                                                      const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                                      const struct PRESTypeLookupServiceOps *ops,
                                                      const struct PRESPsTypeLookupServiceProperty *property,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_initialize";
    *self = PRESPsTypeLookupService{};
    self->table = table;
    self->ops = ops;
    self->localPrefix = property->localPrefix;
    memcpy(self->vendorId, property->vendorId, 2);
    self->secureIdentity = property->secureIdentity;
    self->requestDelay = PRESTypeObjectV2Time{2, 0};
    if (property->requestDelay != nullptr && !parseDelay(&self->requestDelay, property->requestDelay)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Participant property \"%s\" must be a valid ORXNtpTime.",
                                   PRES_TYPE_LOOKUP_REQUEST_DELAY_PROPERTY);
    }
    self->requestList = PRESTypeLookupRequestList_new(worker);
    self->sampleMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (self->requestList == nullptr || self->sampleMutex == nullptr) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "TypeLookup request list");
        PRESPsTypeLookupService_finalizeService(self, worker);
        return 0;
    }
    if (forwarder == nullptr) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "builtin channel forwarder, zephc not available");
        return 1;
    }
    self->forwarder = forwarder;
    const uint32_t mask = property->builtinEndpointMask;
    if ((mask & 0x3000u) == 0x3000u) {
        self->requestSample =
            forwarder->createSample(forwarder, PRES_TYPE_LOOKUP_REQUEST_CHANNEL, 0, &property->localPrefix, worker);
        if (self->requestSample == nullptr) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                       "TypeLookup Service request sample");
            PRESPsTypeLookupService_finalizeService(self, worker);
            return 0;
        }
        self->hasRequestWriter = 1;
        self->hasSecureRequestWriter = property->fullSecurity ? 1 : 0;
    }
    if ((mask & 0xC000u) == 0xC000u) {
        self->replySample =
            forwarder->createSample(forwarder, PRES_TYPE_LOOKUP_REPLY_CHANNEL, 0, &property->localPrefix, worker);
        if (self->replySample == nullptr) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                       "TypeLookup Service reply sample");
            PRESPsTypeLookupService_finalizeService(self, worker);
            return 0;
        }
        self->hasReplyWriter = 1;
        self->hasSecureReplyWriter = property->fullSecurity ? 1 : 0;
    }
    return 1;
}

extern "C" void PRESPsTypeLookupService_finalizeService(struct PRESPsTypeLookupService *self,
                                                        struct VRAKWorker *worker) noexcept
{
    if (self->forwarder != nullptr) {
        if (self->requestSample != nullptr) {
            self->forwarder->deleteSample(self->forwarder, PRES_TYPE_LOOKUP_REQUEST_CHANNEL, 0, nullptr,
                                          self->requestSample, worker);
        }
        if (self->replySample != nullptr) {
            self->forwarder->deleteSample(self->forwarder, PRES_TYPE_LOOKUP_REPLY_CHANNEL, 0, nullptr,
                                          self->replySample, worker);
        }
    }
    self->requestSample = nullptr;
    self->replySample = nullptr;
    PRESTypeLookupRequestList_delete(self->requestList);
    self->requestList = nullptr;
    if (self->sampleMutex != nullptr) {
        ORXOsapiSemaphore_delete(self->sampleMutex);
        self->sampleMutex = nullptr;
    }
}

extern "C" int32_t PRESPsTypeLookupService_remoteExceptionFromReturnCode(int32_t returnCode) noexcept
{
    switch ((PRESReturnCode_t)returnCode) {
    case PRES_RETURN_OK: return PRES_TYPE_LOOKUP_REMOTE_EX_OK;
    case PRES_RETURN_OUT_OF_RESOURCES: return PRES_TYPE_LOOKUP_REMOTE_EX_OUT_OF_RESOURCES;
    case PRES_RETURN_BAD_PARAMETER:
    case PRES_RETURN_NOT_ALLOWED_BY_SECURITY: return PRES_TYPE_LOOKUP_REMOTE_EX_INVALID_ARGUMENT;
    case PRES_RETURN_UNKNOWN_OPERATION: return PRES_TYPE_LOOKUP_REMOTE_EX_UNKNOWN_OPERATION;
    default: return PRES_TYPE_LOOKUP_REMOTE_EX_UNKNOWN_EXCEPTION;
    }
}

extern "C" const char *PRESPsTypeLookupService_remoteExceptionName(int32_t code) noexcept
{
    static const char *const kNames[] = {"REMOTE_EX_OK",
                                         "REMOTE_EX_UNSUPPORTED",
                                         "REMOTE_EX_INVALID_ARGUMENT",
                                         "REMOTE_EX_OUT_OF_RESOURCES",
                                         "REMOTE_EX_UNKNOWN_OPERATION",
                                         "REMOTE_EX_UNKNOWN_EXCEPTION"};
    return code >= 0 && code <= 5 ? kNames[code] : "REMOTE_EX_UNKNOWN_EXCEPTION";
}

extern "C" int32_t PRESPsService_dispatchTypeLookupRequestSample(struct PRESPsTypeLookupService *self,
                                                                 int32_t *returnCode, const char *channel,
                                                                 const void *ddsSample, const uint8_t *sampleInfo,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchTypeLookupRequestSample";
    int32_t code = (int32_t)PRES_RETURN_OK;
    const ReceivedInfo info = sampleInfo != nullptr ? readSampleInfo(sampleInfo) : ReceivedInfo{};
    const int32_t secure = strcmp(channel, PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL) == 0 ? 1 : 0;
    const int32_t canReply = secure ? self->hasSecureReplyWriter : self->hasReplyWriter;
    if (!info.process) {
        if (returnCode != nullptr) {
            *returnCode = code;
        }
        return 1;
    }
    TypeLookupActivity activity(worker, self->localPrefix,
                                PRES_TYPE_LOOKUP_REQUEST_READER_ID |
                                    (secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u));
    if (canReply && self->forwarder != nullptr) {
        DDS_XTypes_TypeIdentifierSeq ids;
        if (!DDS_XTypes_TypeIdentifierSeq_initialize(&ids)) {
            code = (int32_t)PRES_RETURN_OUT_OF_RESOURCES;
        } else {
            PRES_XTypes_TypeLookup_Request request = {};
            request.typeIds = &ids;
            if (!self->forwarder->transformSampleToPres(self->forwarder, channel, 0, sampleInfo, &request, ddsSample)) {
                /* Malformed: dropped without reply. */
                PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                                           "%s", "TypeLookup request sample to pres format");
            } else {
                activity.step("DISPATCH", request.operationHash != PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH,
                              "REQUEST");
                PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_DEBUG, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                                           "TypeLookup request using the %s channel. Request SN: (%d, %u), number of "
                                           "types in request: %d",
                                           channel, request.sequenceNumber.high, request.sequenceNumber.low,
                                           DDS_XTypes_TypeIdentifierSeq_get_length(&ids));
                code = answerAndReply(self, &request, info, secure, &activity, worker);
                if (!self->forwarder->returnPresSampleLoan(self->forwarder, channel, 0, nullptr, &request)) {
                    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                                               "%s", "PRES TypeLookup Request sample");
                    code = (int32_t)PRES_RETURN_ERROR;
                }
            }
            (void)DDS_XTypes_TypeIdentifierSeq_finalize(&ids);
        }
    }
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return code == (int32_t)PRES_RETURN_OK;
}

extern "C" int32_t PRESPsService_dispatchTypeLookupReplySample(struct PRESPsTypeLookupService *self,
                                                               const char *channel, const void *ddsSample,
                                                               const uint8_t *sampleInfo,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchTypeLookupReplySample";
    const ReceivedInfo info = sampleInfo != nullptr ? readSampleInfo(sampleInfo) : ReceivedInfo{};
    if (!info.process || self->forwarder == nullptr) {
        return 1;
    }
    const int32_t secure = strcmp(channel, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL) == 0 ? 1 : 0;
    PRES_XTypes_TypeLookup_getTypes_Out types = {};
    PRES_XTypes_TypeLookup_getTypeDependencies_Out dependencies = {};
    if (!PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&types, &kAllocateAll) ||
        !PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(&dependencies, &kAllocateAll)) {
        PRES_XTypes_TypeLookup_getTypes_Out_finalize(&types);
        PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(&dependencies);
        return 0;
    }
    PRES_XTypes_TypeLookup_Reply reply = {};
    reply.getTypesResult = &types;
    reply.getTypeDependenciesResult = &dependencies;
    int32_t ok = 1;
    if (!self->forwarder->transformSampleToPres(self->forwarder, channel, 0, sampleInfo, &reply, ddsSample)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                                   "TypeLookup reply sample to pres format");
        ok = 0;
    } else {
        const MIGRtpsGuidPrefix sender = {info.writer.hostId, info.writer.appId, info.writer.instanceId};
        ok = PRESPsTypeLookupService_processReply(self, &reply, &sender, secure, worker);
        if (!ok) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                       "TypeLookup Service reply");
        }
    }
    if (!self->forwarder->returnPresSampleLoan(self->forwarder, channel, 0, nullptr, &reply)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                                   "PRES TypeLookup Reply sample");
        ok = 0;
    }
    PRES_XTypes_TypeLookup_getTypes_Out_finalize(&types);
    PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(&dependencies);
    return ok;
}

extern "C" int32_t PRESPsTypeLookupService_processReply(struct PRESPsTypeLookupService *self,
                                                        const struct PRES_XTypes_TypeLookup_Reply *reply,
                                                        const struct MIGRtpsGuidPrefix *sender, int32_t secure,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_processReply";
    uint8_t vendor[2] = {0, 0};
    int32_t authenticated = 0;
    if (!self->ops->getRemoteParticipant(self->ops->param, vendor, &authenticated, sender, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                   "received TypeLookup Service reply from removed remote participant (GUID: "
                                   "0x%08X,0x%08X,0x%08X)",
                                   sender->hostId, sender->appId, sender->instanceId);
        return 1;
    }
    if (secure && !authenticated) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                   "TypeLookup Service reply on the secure channel from unauthenticated participant "
                                   "(GUID: 0x%08X,0x%08X,0x%08X)",
                                   sender->hostId, sender->appId, sender->instanceId);
        return 1;
    }
    const MIGRtpsGuid &related = reply->relatedWriterGuid;
    const bool otherVendor = memcmp(vendor, self->vendorId, 2) != 0;
    if (!prefixMatches(self->localPrefix, related.hostId, related.appId, related.instanceId) &&
        !(otherVendor && prefixMatches(*sender, related.hostId, related.appId, related.instanceId))) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                   "TypeLookup Service sample for other participant (GUID: 0x%08X,0x%08X,0x%08X)",
                                   related.hostId, related.appId, related.instanceId);
        return 1;
    }
    DDS_XTypes_TypeIdentifier top;
    memset(&top, 0, sizeof(top));
    int32_t code = 0;
    if (!PRESTypeLookupRequestList_processResponse(self->requestList, reply->operationHash, sender, &top,
                                                   &reply->relatedSequenceNumber, secure, &code, worker)) {
        if (code != (int32_t)PRES_RETURN_NOT_FOUND) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                       "outstanding TypeLookup request");
            return 0;
        }
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                   "TypeLookup Service reply for unknown request (SN: (%d, %u), writer GUID: "
                                   "0x%08X,0x%08X,0x%08X:0x%08X, discriminator: %d)",
                                   reply->relatedSequenceNumber.high, reply->relatedSequenceNumber.low, related.hostId,
                                   related.appId, related.instanceId, related.objectId, reply->operationHash);
        return 1;
    }
    VRAKWeakReference typeWR = {};
    if (!PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(self->table, &typeWR, &top, worker) ||
        !isValidWeakReference(&typeWR)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   "TypeIdentifier in TypeObjectV2 table");
        return 1;
    }
    if (reply->operationHash == PRES_TYPE_LOOKUP_GET_TYPES_HASH) {
        return applyGetTypesReply(self, &typeWR, &top, reply->getTypesResult, worker);
    }
    return applyGetTypeDependenciesReply(self, &typeWR, &top, reply->getTypeDependenciesResult, sender, worker);
}
