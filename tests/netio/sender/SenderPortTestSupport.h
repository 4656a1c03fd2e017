/* The message generator's send port, served by a sender (and, for sent
 * traffic, by the capture manager the generator was given). */
#ifndef tests_netio_sender_SenderPortTestSupport_h
#define tests_netio_sender_SenderPortTestSupport_h

#include "mig/generator/Generator.h"
#include "netio/sender/Sender.h"
#include "netio_cap/manager/Manager.h"

namespace sendertest {

struct SenderPort {
    MIGGeneratorSendPort port;
    ORXNetioSender *sender;

    explicit SenderPort(ORXNetioSender *s) : port{query, send, captures, this}, sender(s) {}
    SenderPort(const SenderPort &) = delete;
    SenderPort &operator=(const SenderPort &) = delete;

    static int32_t query(MIGGeneratorSendPort *p, int32_t *size, int32_t *gather, void *group,
                         const void *destinations, int32_t count, VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<SenderPort *>(p->userData);
        return ORXNetioSender_queryLeastCommonCapability(
            self->sender, size, gather, static_cast<ORXNetioSenderDestinationGroup *>(group),
            static_cast<const VRAKWeakReference *>(destinations), count, worker);
    }
    static int32_t send(MIGGeneratorSendPort *p, void *group, const void *destinations, int32_t count,
                        const VRAKBuffer *buffers, int32_t bufferCount, int32_t priority,
                        const MIGGeneratorCaptureInfo *capture, VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<SenderPort *>(p->userData);
        return ORXNetioSender_send(self->sender, static_cast<ORXNetioSenderDestinationGroup *>(group),
                                   static_cast<const VRAKWeakReference *>(destinations), count, buffers,
                                   bufferCount, priority, capture, worker);
    }
    static int32_t captures(MIGGeneratorSendPort *, void *manager) noexcept
    {
        return ORXNetioCapManager_isCapturing(static_cast<ORXNetioCapManager *>(manager),
                                              ORX_NETIO_CAP_DIRECTION_OUTBOUND);
    }
};

}  // namespace sendertest

#endif /* tests_netio_sender_SenderPortTestSupport_h */
