/* The request and reply conversions (MonitoringCommandHelper.h).
 *
 * Encoding is two passes over the type plug-in's conversion: a sizing pass
 * that writes nothing, then one serialization straight into the octet
 * sequence's buffer, whose length is set once to the exact size. Decoding
 * checks the body's length whole before the interpreter sees it; the
 * interpreter then checks every string and sequence length against the
 * octets that remain and the instance name against its bound.
 */
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"

#include "log/common/Log.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/remoteAdmin/RemoteAdminPlugins.h"
#include "pres/serviceRequest/ServiceRequestSample.h"


#define ORX_MONITORING_LOG_ERROR(METHOD, TMPL, ...)                                                                    \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, ORX_LOG_BIT_ERROR,                                   \
                    ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN, nullptr, (METHOD), (TMPL), __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

/* What differs between the request and the reply direction: the sample's
 * conversions and the texts of the messages. */
struct Codec {
    int32_t (*serialize)(char *buffer, uint32_t *length, const void *sample);
    int32_t (*deserialize)(void *sample, const char *buffer, uint32_t length);
    const char *sizeText;
    const char *setLengthText;
    const char *serializeText;
    const char *deserializeText;
};

const Codec kRequest = {
    [](char *b, uint32_t *n, const void *x) {
        return DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer(
            b, n, (const DDS_Monitoring_MonitoringService_Request *)x);
    },
    [](void *x, const char *b, uint32_t n) {
        return DDS_Monitoring_MonitoringService_RequestPlugin_deserialize_from_cdr_buffer(
            (DDS_Monitoring_MonitoringService_Request *)x, b, n);
    },
    "length of the serialized monitoring request.",
    "length (%u) of the octet sequence for the serialized monitoring request.\n",
    "monitoring request sample",
    "monitoring request sample.\n",
};

const Codec kReply = {
    [](char *b, uint32_t *n, const void *x) {
        return DDS_Monitoring_MonitoringService_ReplyPlugin_serialize_to_cdr_buffer(
            b, n, (const DDS_Monitoring_MonitoringService_Reply *)x);
    },
    [](void *x, const char *b, uint32_t n) {
        return DDS_Monitoring_MonitoringService_ReplyPlugin_deserialize_from_cdr_buffer(
            (DDS_Monitoring_MonitoringService_Reply *)x, b, n);
    },
    "length of the serialized monitoring reply.\n",
    "length (%u) of the octet sequence for the serialized monitoring reply.\n",
    "monitoring reply sample.\n",
    "monitoring reply sample.\n",
};

/* Sizes, sets the length once, serializes into the sequence's buffer. */
int32_t toOctets(const Codec &codec, const void *sample, DDS_UInt8Seq *octets, const char *method) noexcept
{
    uint32_t size = 0;
    if (sample == nullptr || octets == nullptr || !codec.serialize(nullptr, &size, sample)) {
        ORX_MONITORING_LOG_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", codec.sizeText);
        return 0;
    }
    if (size > PRES_SERVICE_REQUEST_BODY_MAX || !DDS_UInt8Seq_set_length(octets, (int32_t)size)) {
        ORX_MONITORING_LOG_ERROR(method, ORX_LOG_FAILED_TO_SET_TEMPLATE, codec.setLengthText, size);
        return 0;
    }
    uint32_t room = size;
    char *buffer = (char *)DDS_UInt8Seq_get_contiguous_buffer(octets);
    if (buffer == nullptr || !codec.serialize(buffer, &room, sample) || room != size) {
        ORX_MONITORING_LOG_ERROR(method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", codec.serializeText);
        return 0;
    }
    return 1;
}

/* The body's length, checked whole: 0 to the body maximum and to the
 * sequence's maximum, with a buffer
 * when it is not empty. */
bool acceptedLength(const DDS_UInt8Seq *octets, uint32_t *length) noexcept
{
    const int32_t n = DDS_UInt8Seq_get_length(const_cast<DDS_UInt8Seq *>(octets));
    if (n < 0 || (uint32_t)n > PRES_SERVICE_REQUEST_BODY_MAX ||
        (uint32_t)n > (uint32_t)DDS_UInt8Seq_get_maximum(const_cast<DDS_UInt8Seq *>(octets))) {
        return false;
    }
    if (n > 0 && DDS_UInt8Seq_get_contiguous_buffer(const_cast<DDS_UInt8Seq *>(octets)) == nullptr) {
        return false;
    }
    *length = (uint32_t)n;
    return true;
}

int32_t fromOctets(const Codec &codec, void *sample, const DDS_UInt8Seq *octets, const char *method) noexcept
{
    uint32_t length = 0;
    if (sample == nullptr || octets == nullptr || !acceptedLength(octets, &length) ||
        !codec.deserialize(sample, (const char *)DDS_UInt8Seq_get_contiguous_buffer(const_cast<DDS_UInt8Seq *>(octets)),
                           length)) {
        ORX_MONITORING_LOG_ERROR(method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", codec.deserializeText);
        return 0;
    }
    return 1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_MonitoringCommandHelper_requestToOctetSeq(const DDS_Monitoring_MonitoringService_Request *request,
                                                      DDS_UInt8Seq *octets) noexcept
{
    return toOctets(kRequest, request, octets, "ORX_MonitoringCommandHelper_requestToOctetSeq");
}

int32_t ORX_MonitoringCommandHelper_octetSeqToRequest(DDS_Monitoring_MonitoringService_Request *request,
                                                      const DDS_UInt8Seq *octets) noexcept
{
    return fromOctets(kRequest, request, octets, "ORX_MonitoringCommandHelper_octetSeqToRequest");
}

int32_t ORX_MonitoringCommandHelper_replyToOctetSeq(const DDS_Monitoring_MonitoringService_Reply *reply,
                                                    DDS_UInt8Seq *octets) noexcept
{
    return toOctets(kReply, reply, octets, "ORX_MonitoringCommandHelper_replyToOctetSeq");
}

int32_t ORX_MonitoringCommandHelper_octetSeqToReply(DDS_Monitoring_MonitoringService_Reply *reply,
                                                    const DDS_UInt8Seq *octets) noexcept
{
    return fromOctets(kReply, reply, octets, "ORX_MonitoringCommandHelper_octetSeqToReply");
}
