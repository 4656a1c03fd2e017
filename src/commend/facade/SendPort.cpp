/* Send port of the facades: see SendPort.h. */
#include "commend/facade/SendPort.h"

#include "netio/sender/Sender.h"
#include "netio_cap/manager/Manager.h"

namespace {

int32_t queryCapability(MIGGeneratorSendPort *port, int32_t *messageSizeMaxOut, int32_t *gatherBufferCountOut,
                        void *destinationGroup, const void *destinations, int32_t destinationCount,
                        VRAKWorker *worker) noexcept
{
    const auto *self = reinterpret_cast<const COMMENDFacadeSendPort *>(port);
    return ORXNetioSender_queryLeastCommonCapability(self->sender, messageSizeMaxOut, gatherBufferCountOut,
                                                     static_cast<ORXNetioSenderDestinationGroup *>(destinationGroup),
                                                     static_cast<const VRAKWeakReference *>(destinations),
                                                     destinationCount, worker);
}

/* What one send gives the sender: its destinations and message. */
struct SendRequest {
    void *destinationGroup;
    const void *destinations;
    int32_t destinationCount;
    const VRAKBuffer *buffers;
    int32_t bufferCount;
    int32_t transportPriority;
};

/* A send whose message network capture records: the capture description
 * in the sender's terms. Out of line, so that a send without capture keeps
 * no frame of its own and passes straight on to the sender. */
[[gnu::noinline]] int32_t sendCaptured(const COMMENDFacadeSendPort *self, const SendRequest &request,
                                       const MIGGeneratorCaptureInfo *captureInfo, VRAKWorker *worker) noexcept
{
    ORXNetioSenderCaptureInfo capture;
    capture.captureManager = captureInfo->captureManager;
    capture.message = {captureInfo->sentCount, captureInfo->sent};
    capture.decodedMessage = {captureInfo->encodedCount, captureInfo->encoded};
    capture.submessages = {captureInfo->plainCount, captureInfo->plain};
    return ORXNetioSender_send(self->sender, static_cast<ORXNetioSenderDestinationGroup *>(request.destinationGroup),
                               static_cast<const VRAKWeakReference *>(request.destinations), request.destinationCount,
                               request.buffers, request.bufferCount, request.transportPriority, &capture, worker);
}

int32_t sendMessage(MIGGeneratorSendPort *port, void *destinationGroup, const void *destinations,
                    int32_t destinationCount, const VRAKBuffer *buffers, int32_t bufferCount, int32_t transportPriority,
                    const MIGGeneratorCaptureInfo *captureInfo, VRAKWorker *worker) noexcept
{
    const auto *self = reinterpret_cast<const COMMENDFacadeSendPort *>(port);
    if (captureInfo != nullptr && captureInfo->captureManager != nullptr) {
        return sendCaptured(self,
                            {destinationGroup, destinations, destinationCount, buffers, bufferCount, transportPriority},
                            captureInfo, worker);
    }
    return ORXNetioSender_send(self->sender, static_cast<ORXNetioSenderDestinationGroup *>(destinationGroup),
                               static_cast<const VRAKWeakReference *>(destinations), destinationCount, buffers,
                               bufferCount, transportPriority, nullptr, worker);
}

int32_t capturesSent(MIGGeneratorSendPort *, void *captureManager) noexcept
{
    return ORXNetioCapManager_isCapturing(static_cast<ORXNetioCapManager *>(captureManager),
                                          ORX_NETIO_CAP_DIRECTION_OUTBOUND);
}

} // namespace

extern "C" void COMMENDFacadeSendPort_init(struct COMMENDFacadeSendPort *port,
                                           struct ORXNetioSender *sender) ORX_NOEXCEPT
{
    port->port.queryLeastCommonCapability = queryCapability;
    port->port.send = sendMessage;
    port->port.capturesSent = capturesSent;
    port->port.userData = port;
    port->sender = sender;
}

extern "C" const struct MIGGeneratorCapability *
COMMENDKeptCapability_refresh(struct COMMENDKeptCapability *kept, struct MIGGenerator *generator,
                              const struct VRAKWeakReference *destination, uint32_t epoch,
                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorCapability answered{};
    if (!MIGGenerator_queryCapability(generator, &answered, nullptr, destination, 1, worker)) {
        kept->known = 0;
        return nullptr;
    }
    kept->capability = answered;
    kept->epoch = epoch;
    kept->known = 1;
    return &kept->capability;
}
