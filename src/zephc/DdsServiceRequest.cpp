/* The service request channel's remote-administration traffic through the
 * DDS API; see DdsServiceRequest.h.
 *
 * Records: the runtime's serviceRequestWriter (the handle handed out for
 * the channel's writer, tagged so that a zephc::Writer passed by mistake
 * is refused), monitoringClass and serviceRequestListener (the routes of
 * service ids 4 and 5, atomics stored by the API calls and loaded by the
 * receive thread). The channel's writer belongs to the channel; the handle
 * is valid while the participant lives.
 *
 * Received samples reach Runtime::onRemoteAdministrationSample from the
 * channel's reader listener, outside the participant's area; the sample's
 * body is loaned to the DDS sample for the call only. */
#include <string.h>

#include <thread>

#include "pres/participant/Participant.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/DdsServiceRequest_impl.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

const DDS_GUID_t DDS_GUID_UNKNOWN = {{0}};
const DDS_ServiceRequest DDS_SERVICE_REQUEST_DEFAULT = {};

namespace zeph::zephc::detail {
namespace {

/* "SRQWRITR": the tag of a service request writer handle. */
constexpr uint64_t SERVICE_REQUEST_WRITER_TAG = 0x5352515752495452ull;

uint32_t loadWord(const uint8_t *from)
{
    return ((uint32_t)from[0] << 24) | ((uint32_t)from[1] << 16) | ((uint32_t)from[2] << 8) | from[3];
}

void storeWord(uint8_t *to, uint32_t value)
{
    to[0] = (uint8_t)(value >> 24);
    to[1] = (uint8_t)(value >> 16);
    to[2] = (uint8_t)(value >> 8);
    to[3] = (uint8_t)value;
}

MIGRtpsGuid coreGuidOf(const uint8_t *bytes)
{
    return MIGRtpsGuid{loadWord(bytes), loadWord(bytes + 4), loadWord(bytes + 8), loadWord(bytes + 12)};
}

void bytesOfCoreGuid(const MIGRtpsGuid &guid, uint8_t *bytes)
{
    storeWord(bytes, guid.hostId);
    storeWord(bytes + 4, guid.appId);
    storeWord(bytes + 8, guid.instanceId);
    storeWord(bytes + 12, guid.objectId);
}

::zephc::Runtime *runtimeOfWriter(DDS_DataWriter *writer)
{
    auto *handle = reinterpret_cast<::zephc::ServiceRequestWriterHandle *>(writer);
    if (handle == nullptr || handle->tag != SERVICE_REQUEST_WRITER_TAG || handle->runtime == nullptr) return nullptr;
    ::zephc::Runtime *runtime = handle->runtime;
    return runtime->serviceRequests != nullptr && runtime->serviceRequests->writer != nullptr ? runtime : nullptr;
}

/* The channel's sample of a DDS sample; false when the body is too long. */
bool coreSampleOf(const DDS_ServiceRequest &in, PRESServiceRequestSample *out)
{
    PRESServiceRequestSample_initialize(out);
    DDS_UInt8Seq *body = const_cast<DDS_UInt8Seq *>(&in.request_body);
    const int32_t length = DDS_UInt8Seq_get_length(body);
    if (length < 0 || (uint32_t)length > PRES_SERVICE_REQUEST_BODY_MAX) return false;
    out->instanceId = coreGuidOf(in.instance_id.value);
    out->serviceId = in.service_id;
    out->bodyLength = (uint32_t)length;
    const uint8_t *bytes = DDS_UInt8Seq_get_contiguous_buffer(body);
    if (length > 0 && bytes == nullptr) return false;
    if (length > 0) memcpy(out->body, bytes, (size_t)length);
    return true;
}

using CoreWrite = int32_t (*)(PRESPsWriter *, PRESReturnCode_t *, const MIGRtpsGuid *, const PRESVirtualWriter *,
                              void *, const PRESWriteParams *, VRAKWorker *);

int32_t writeCore(PRESPsWriter *w, PRESReturnCode_t *reason, const MIGRtpsGuid *to, const PRESVirtualWriter *,
                  void *sample, const PRESWriteParams *params, VRAKWorker *worker)
{
    return PRESPsWriter_writeInternal(w, nullptr, reason, to, nullptr, sample, params, worker);
}

int32_t disposeCore(PRESPsWriter *w, PRESReturnCode_t *reason, const MIGRtpsGuid *to, const PRESVirtualWriter *,
                    void *sample, const PRESWriteParams *params, VRAKWorker *worker)
{
    return PRESPsWriter_disposeInternal(w, reason, to, nullptr, sample, params, worker);
}

int32_t unregisterCore(PRESPsWriter *w, PRESReturnCode_t *reason, const MIGRtpsGuid *to, const PRESVirtualWriter *,
                       void *sample, const PRESWriteParams *params, VRAKWorker *worker)
{
    return PRESPsWriter_unregisterInstanceInternal(w, reason, to, sample, nullptr, params, worker);
}

DDS_ReturnCode_t sendOnChannel(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target, const void *sample,
                               const DDS_WriteParams_t *params, CoreWrite operation)
{
    ::zephc::Runtime *runtime = runtimeOfWriter(writer);
    if (runtime == nullptr || sample == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    PRESServiceRequestSample core;
    if (!coreSampleOf(*static_cast<const DDS_ServiceRequest *>(sample), &core)) return DDS_RETCODE_BAD_PARAMETER;
    PRESWriteParams coreParams;
    memset(&coreParams, 0, sizeof(coreParams));
    if (params != nullptr) coreParams.relatedSourceGuid = coreGuidOf(params->related_source_guid.value);
    MIGRtpsGuid destination{};
    const bool directed = target != nullptr && target->isValid;
    if (directed) destination = coreGuidOf(target->keyHash);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (operation(runtime->serviceRequests->writer, &reason, directed ? &destination : nullptr, nullptr, &core,
                  &coreParams, runtime->workerOfThisThread())) {
        return DDS_RETCODE_OK;
    }
    return reason == PRES_RETURN_TIMEOUT || reason == PRES_RETURN_OUT_OF_RESOURCES ? DDS_RETCODE_TIMEOUT
                                                                                   : DDS_RETCODE_ERROR;
}

void ddsInfoOf(const PRESSampleInfo &in, DDS_ServiceRequestSampleInfo *out)
{
    memset(out, 0, sizeof(*out));
    out->valid_data = in.validData ? 1 : 0;
    if (in.publicationHandle.valid) {
        memcpy(out->publication_handle.keyHash, in.publicationHandle.keyHash, 16);
        out->publication_handle.length = 16;
        out->publication_handle.isValid = 1;
    }
    memcpy(out->related_source_guid.value, in.relatedSourceGuid, 16);
    out->publication_sequence_number_high = in.publicationSn.high;
    out->publication_sequence_number_low = in.publicationSn.low;
}

::zephc::Runtime *runtimeOfParticipant(DDS_DomainParticipant *participant)
{
    if (participant == nullptr) return nullptr;
    return &::zephc::EndpointRecords::runtimeOf(*DDS_DomainParticipant_participant(participant));
}

} // namespace

bool isServiceRequestWriter(DDS_DataWriter *writer) { return runtimeOfWriter(writer) != nullptr; }

DDS_ReturnCode_t writeServiceRequest(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target, const void *sample,
                                     const DDS_WriteParams_t *params)
{
    return sendOnChannel(writer, target, sample, params, writeCore);
}

namespace {

/* The runtime whose route the calling thread is inside, if any. */
thread_local const ::zephc::Runtime *t_routeOf = nullptr;

/* A receive thread inside a route of runtime: counted (sequentially
 * consistent with the setters' store and wait, so that a setter either
 * sees the count or the thread sees the new route). */
struct RouteInFlight {
    ::zephc::Runtime *runtime;
    const ::zephc::Runtime *outer;
    explicit RouteInFlight(::zephc::Runtime *r) noexcept : runtime(r), outer(t_routeOf)
    {
        runtime->routesInFlight.fetch_add(1, std::memory_order_seq_cst);
        t_routeOf = r;
    }
    ~RouteInFlight()
    {
        t_routeOf = outer;
        runtime->routesInFlight.fetch_sub(1, std::memory_order_seq_cst);
    }
    RouteInFlight(const RouteInFlight &) = delete;
    RouteInFlight &operator=(const RouteInFlight &) = delete;
};

/* After a route was replaced: waits until no receive thread is inside a
 * route of runtime, unless the caller is one of them. */
void awaitRoutesLeft(const ::zephc::Runtime *runtime) noexcept
{
    if (t_routeOf == runtime) return;
    while (runtime->routesInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

} // namespace

} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

int32_t zephc::Runtime::onRemoteAdministrationSample(void *param, const PRESServiceRequestSample *sample,
                                                     const PRESSampleInfo *info, VRAKWorker *worker) noexcept
{
    auto *runtime = static_cast<Runtime *>(param);
    const CallbackWorker mark(runtime, worker);
    DDS_ServiceRequest dds = DDS_SERVICE_REQUEST_DEFAULT;
    dds.service_id = sample->serviceId;
    bytesOfCoreGuid(sample->instanceId, dds.instance_id.value);
    if (sample->bodyLength > 0 &&
        !DDS_UInt8Seq_loan_contiguous(&dds.request_body, const_cast<uint8_t *>(sample->body),
                                      (int32_t)sample->bodyLength, (int32_t)sample->bodyLength)) {
        return 0;
    }
    DDS_ServiceRequestSampleInfo ddsInfo;
    ddsInfoOf(*info, &ddsInfo);
    int32_t taken = 1;
    const RouteInFlight inFlight(runtime);
    if (sample->serviceId == DDS_MONITORING_SERVICE_REQUEST_ID) {
        void *cls = runtime->monitoringClass.load(std::memory_order_seq_cst);
        if (cls != nullptr) {
            auto *head = static_cast<ORX_MonitoringClassHead *>(cls);
            taken = head->ops.dispatchCommand(static_cast<ORX_MonitoringClassImpl *>(cls), &dds, &ddsInfo);
        }
    } else {
        const DDS_ServiceRequestListener *listener = runtime->serviceRequestListener.load(std::memory_order_seq_cst);
        if (listener != nullptr && listener->on_sample != nullptr)
            listener->on_sample(listener->listener_data, &dds, &ddsInfo);
    }
    (void)DDS_UInt8Seq_unloan(&dds.request_body);
    return taken;
}

void DDS_ServiceRequest_finalize(DDS_ServiceRequest *sample) noexcept
{
    if (sample != nullptr) DDS_UInt8Seq_finalize(&sample->request_body);
}

void DDS_GUID_from_instance_handle(DDS_GUID_t *guid, const DDS_InstanceHandle_t *handle) noexcept
{
    if (guid == nullptr) return;
    if (handle == nullptr || !handle->isValid) {
        *guid = DDS_GUID_UNKNOWN;
        return;
    }
    memcpy(guid->value, handle->keyHash, 16);
}

void DDS_GUID_to_instance_handle(const DDS_GUID_t *guid, DDS_InstanceHandle_t *handle) noexcept
{
    if (handle == nullptr) return;
    *handle = DDS_HANDLE_NIL;
    if (guid == nullptr) return;
    memcpy(handle->keyHash, guid->value, 16);
    handle->isValid = 1;
}

int32_t DDS_GUID_equals(const DDS_GUID_t *a, const DDS_GUID_t *b) noexcept
{
    return a != nullptr && b != nullptr && memcmp(a->value, b->value, 16) == 0 ? 1 : 0;
}

DDS_DataWriter *DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant *participant, const char *topicName,
                                                              int32_t) noexcept
{
    zephc::Runtime *runtime = runtimeOfParticipant(participant);
    if (runtime == nullptr || topicName == nullptr || strcmp(topicName, DDS_SERVICE_REQUEST_TOPIC_NAME) != 0 ||
        runtime->serviceRequests == nullptr) {
        return nullptr;
    }
    runtime->serviceRequestWriter.tag = SERVICE_REQUEST_WRITER_TAG;
    runtime->serviceRequestWriter.runtime = runtime;
    return reinterpret_cast<DDS_DataWriter *>(&runtime->serviceRequestWriter);
}

DDS_ReturnCode_t DDS_DomainParticipant_set_monitoring_classI(DDS_DomainParticipant *participant,
                                                             void *monitoringClass) noexcept
{
    zephc::Runtime *runtime = runtimeOfParticipant(participant);
    if (runtime == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    runtime->monitoringClass.store(monitoringClass, std::memory_order_seq_cst);
    awaitRoutesLeft(runtime);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t
DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant *participant,
                                                    const DDS_ServiceRequestListener *listener) noexcept
{
    zephc::Runtime *runtime = runtimeOfParticipant(participant);
    if (runtime == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    runtime->serviceRequestListener.store(listener, std::memory_order_seq_cst);
    awaitRoutesLeft(runtime);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataWriter_dispose_w_params_untyped_generalI(DDS_DataWriter *writer,
                                                                  const DDS_InstanceHandle_t *target,
                                                                  const void *sample,
                                                                  const DDS_WriteParams_t *params) noexcept
{
    return sendOnChannel(writer, target, sample, params, disposeCore);
}

DDS_ReturnCode_t DDS_DataWriter_unregister_instance_w_params_untyped_generalI(DDS_DataWriter *writer,
                                                                              const DDS_InstanceHandle_t *target,
                                                                              const void *sample,
                                                                              const DDS_WriteParams_t *params) noexcept
{
    return sendOnChannel(writer, target, sample, params, unregisterCore);
}

DDS_ReturnCode_t DDS_DataWriter_wait_for_acknowledgments(DDS_DataWriter *writer, const DDS_Duration_t *timeout) noexcept
{
    zephc::Runtime *runtime = runtimeOfWriter(writer);
    if (runtime == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    ORXNtpTime bound;
    if (!ntpOfDuration(timeout, &bound)) ORXNtpTime_setInfinite(&bound);
    const PRESReturnCode_t rc =
        PRESPsWriter_waitForAcknowledgments(runtime->serviceRequests->writer, &bound, runtime->workerOfThisThread());
    if (rc == PRES_RETURN_OK) return DDS_RETCODE_OK;
    return rc == PRES_RETURN_TIMEOUT ? DDS_RETCODE_TIMEOUT : DDS_RETCODE_ERROR;
}
