/* The message generator's send port, served by a sender (and, for sent
 * traffic, by the capture manager the generator was given). */
#ifndef tests_netio_sender_SenderPortTestSupport_h
#define tests_netio_sender_SenderPortTestSupport_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include "mig/generator/Generator.h"
#include "netio/NetioTestSupport.h"
#include "netio/sender/Sender.h"
#include "netio_cap/manager/Manager.h"
#include "transport/udpv4/Udpv4.h"

namespace sendertest {

struct SenderPort {
    MIGGeneratorSendPort port;
    ORXNetioSender *sender;

    explicit SenderPort(ORXNetioSender *s) : port{query, send, captures, this}, sender(s) {}
    SenderPort(const SenderPort &) = delete;
    SenderPort &operator=(const SenderPort &) = delete;

    static int32_t query(MIGGeneratorSendPort *p, int32_t *size, int32_t *gather, void *group, const void *destinations,
                         int32_t count, VRAKWorker *worker) noexcept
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
                                   static_cast<const VRAKWeakReference *>(destinations), count, buffers, bufferCount,
                                   priority, capture, worker);
    }
    static int32_t captures(MIGGeneratorSendPort *, void *manager) noexcept
    {
        return ORXNetioCapManager_isCapturing(static_cast<ORXNetioCapManager *>(manager),
                                              ORX_NETIO_CAP_DIRECTION_OUTBOUND);
    }
};

/* A sender over the real UDPv4 transport with one destination: a plain
 * socket bound to loopback on a port of the system's choice. Call
 * openUdpSender through ASSERT_NO_FATAL_FAILURE and closeUdpSender at the
 * end of the test (the shared fixture's tear-down stops the sender and
 * uninstalls the transport). */
class UdpLoopbackFixture : public netiotest::NetioFixture {
protected:
    void openUdpSender()
    {
        sock_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(sock_, 0);
        bound_.sin_family = AF_INET;
        bound_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(sock_, reinterpret_cast<sockaddr *>(&bound_), sizeof(bound_)), 0);
        socklen_t length = sizeof(bound_);
        ASSERT_EQ(getsockname(sock_, reinterpret_cast<sockaddr *>(&bound_), &length), 0);

        ASSERT_NE(installUdpv4(), nullptr);
        ASSERT_NO_FATAL_FAILURE(makeSender());
        const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(ntohs(bound_.sin_port));
        ASSERT_EQ(ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &destination_, nullptr, &info, 1,
                                                worker_),
                  1)
            << cfgtest::allLogged();
    }

    void closeUdpSender()
    {
        if (sender_ != nullptr) {
            ORXNetioSender_removeDestination(sender_, nullptr, &destination_, worker_);
        }
        if (sock_ >= 0) {
            close(sock_);
            sock_ = -1;
        }
    }

    int sock_ = -1;
    sockaddr_in bound_{};
    VRAKWeakReference destination_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

} // namespace sendertest

#endif /* tests_netio_sender_SenderPortTestSupport_h */
