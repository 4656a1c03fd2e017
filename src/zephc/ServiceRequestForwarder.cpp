/* The library's builtin channel forwarder as the service holds it: the
 * locator reachability reports and instance-state requests of
 * "DDSServiceRequest" here, every other channel handed to the next
 * forwarder (the security messages' one); see serviceRequestForwarder in
 * ZephcSupport.h.
 *
 * Samples of "DDSServiceRequest" are the service request channel's
 * PRESServiceRequestSample records, filled and read with the channel's
 * own body conversions. No state: the record's data is the next
 * forwarder. */
#include <string.h>

#include <new>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "zephc/ZephcSupport.h"

namespace zeph::zephc::detail {
namespace {

bool isServiceRequest(const char *topicName) noexcept
{
    return topicName != nullptr && strcmp(topicName, PRES_PS_SERVICE_REQUEST_CHANNEL) == 0;
}

bool isReport(const char *topicName, int32_t kind) noexcept
{
    return isServiceRequest(topicName) && kind == PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY;
}

/* The kinds this forwarder converts: reachability reports and
 * instance-state requests. */
bool isConverted(int32_t kind) noexcept
{
    return kind == PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY || kind == PRES_PS_SERVICE_REQUEST_INSTANCE_STATE;
}

const PRESPsServiceBuiltinChannelForwarder *nextOf(const PRESPsServiceBuiltinChannelForwarder *f) noexcept
{
    return static_cast<const PRESPsServiceBuiltinChannelForwarder *>(f->data);
}

void *srfCreate(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind,
                const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    if (isServiceRequest(topicName)) {
        if (!isConverted(kind)) return nullptr;
        auto *sample = new (std::nothrow) PRESServiceRequestSample;
        if (sample != nullptr) PRESServiceRequestSample_initialize(sample);
        return sample;
    }
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    return next != nullptr ? next->createSample(next, topicName, kind, prefix, worker) : nullptr;
}

void srfDelete(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind, void *unused,
               void *sample, VRAKWorker *worker) noexcept
{
    if (isServiceRequest(topicName)) {
        delete static_cast<PRESServiceRequestSample *>(sample);
        return;
    }
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    if (next != nullptr) next->deleteSample(next, topicName, kind, unused, sample, worker);
}

int32_t srfFromPres(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind,
                    const MIGRtpsGuid *guid, void *sample, const void *request) noexcept
{
    if (isServiceRequest(topicName)) {
        if (!isConverted(kind) || sample == nullptr || request == nullptr) return 0;
        auto *out = static_cast<PRESServiceRequestSample *>(sample);
        if (kind == PRES_PS_SERVICE_REQUEST_INSTANCE_STATE) {
            return guid != nullptr ? PRESServiceRequestSample_fromInstanceStateRequest(
                                         out, guid, static_cast<const PRESInstanceStateRequest *>(request))
                                   : 0;
        }
        return PRESServiceRequestSample_fromReachability(out,
                                                         static_cast<const PRESLocatorReachabilityRequest *>(request));
    }
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    return next != nullptr ? next->transformSampleFromPres(next, topicName, kind, guid, sample, request) : 0;
}

void srfReturnLoan(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind,
                   void *sample) noexcept
{
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    if (!isServiceRequest(topicName) && next != nullptr) next->returnSampleLoan(next, topicName, kind, sample);
}

int32_t srfToPres(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind,
                  const void *sampleInfo, void *requestOut, const void *sample) noexcept
{
    if (isServiceRequest(topicName)) {
        if (!isConverted(kind) || sample == nullptr || requestOut == nullptr) return 0;
        const auto *in = static_cast<const PRESServiceRequestSample *>(sample);
        if (kind == PRES_PS_SERVICE_REQUEST_INSTANCE_STATE) {
            return PRESServiceRequestSample_toInstanceStateRequest(static_cast<PRESInstanceStateRequest *>(requestOut),
                                                                   in);
        }
        return PRESServiceRequestSample_toReachability(static_cast<PRESPsServiceLocatorReachability *>(requestOut), in);
    }
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    return next != nullptr ? next->transformSampleToPres(next, topicName, kind, sampleInfo, requestOut, sample) : 0;
}

int32_t srfReturnPresLoan(const PRESPsServiceBuiltinChannelForwarder *f, const char *topicName, int32_t kind,
                          void *contextPool, void *request) noexcept
{
    if (isServiceRequest(topicName)) {
        if (isReport(topicName, kind) && request != nullptr) {
            PRESServiceRequestSample_returnReachability(static_cast<PRESPsServiceLocatorReachability *>(request));
        }
        return 1;
    }
    const PRESPsServiceBuiltinChannelForwarder *next = nextOf(f);
    return next != nullptr ? next->returnPresSampleLoan(next, topicName, kind, contextPool, request) : 1;
}

} // namespace

PRESPsServiceBuiltinChannelForwarder serviceRequestForwarder(const PRESPsServiceBuiltinChannelForwarder *next) noexcept
{
    return PRESPsServiceBuiltinChannelForwarder{
        .createSample = srfCreate,
        .deleteSample = srfDelete,
        .transformSampleFromPres = srfFromPres,
        .returnSampleLoan = srfReturnLoan,
        .transformSampleToPres = srfToPres,
        .returnPresSampleLoan = srfReturnPresLoan,
        .data = const_cast<PRESPsServiceBuiltinChannelForwarder *>(next),
    };
}

} // namespace zeph::zephc::detail
