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
#include "netio/configurator/ConfiguratorTestSupport.h"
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

/* A sender over the real UDPv4 transport with one destination: a plain
 * socket bound to loopback on a port of the system's choice. Call
 * openUdpSender through ASSERT_NO_FATAL_FAILURE and closeUdpSender at the
 * end of the test. */
class UdpLoopbackFixture : public cfgtest::ConfiguratorFixture {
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

        udp_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
        ASSERT_NE(udp_, nullptr);
        ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &pluginWR_, udp_, "builtin.udpv4",
                                                              nullptr, worker_),
                  1);
        ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
        sender_ = ORXNetioSender_new(nullptr, database_, nullptr, configurator_, nullptr, worker_);
        ASSERT_NE(sender_, nullptr);

        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof(info));
        info.locator.kind = 1;
        info.locator.address[12] = 127;
        info.locator.address[15] = 1;
        info.locator.port = ntohs(bound_.sin_port);
        ASSERT_EQ(ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &destination_, nullptr, &info,
                                                1, worker_),
                  1)
            << cfgtest::allLogged();
    }

    void closeUdpSender()
    {
        if (sender_ != nullptr) {
            ORXNetioSender_removeDestination(sender_, nullptr, &destination_, worker_);
            EXPECT_EQ(ORXNetioSender_shutdown(sender_, worker_), 1);
            for (int i = 0; i < 10 && sender_->tableCount != 0; ++i) {
                cleanup();
            }
            ORXNetioSender_delete(sender_, worker_);
            sender_ = nullptr;
        }
        if (udp_ != nullptr) {
            ORXNetioConfigurator_removeDestinationRoutes(configurator_, &pluginWR_, worker_);
            ORXNetioConfigurator_removeEntryportRoutes(configurator_, &pluginWR_, worker_);
            ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &pluginWR_, worker_);
            ZEPH_Transport_Plugin_delete(udp_, nullptr);
            udp_ = nullptr;
        }
        if (sock_ >= 0) {
            close(sock_);
            sock_ = -1;
        }
    }

    int sock_ = -1;
    sockaddr_in bound_{};
    ZEPH_Transport_Plugin *udp_ = nullptr;
    VRAKWeakReference pluginWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXNetioSender *sender_ = nullptr;
    VRAKWeakReference destination_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

}  // namespace sendertest

#endif /* tests_netio_sender_SenderPortTestSupport_h */
