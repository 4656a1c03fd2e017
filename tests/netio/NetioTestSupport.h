/* The fixture of the sender and receiver tests: on top of the configurator
 * fixture a mock clock, fake plug-ins of one class, the real UDPv4
 * transport, and a sender and a receiver made and taken down as the
 * facade does (shutdown, clean-up until the object listener fired, delete).
 */
#ifndef tests_netio_NetioTestSupport_h
#define tests_netio_NetioTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "clock/Clock.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/receiver/Receiver.h"
#include "netio/sender/Sender.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/table/Cursor.h"

namespace netiotest {

constexpr int32_t FAKE_CLASS = 0x7E57;

/* A locator of the fake class. */
inline ORXNetioLocatorInfo fakeLocatorInfo(const char *address, uint32_t port, int32_t priority = 0)
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    ORXNetioLocator_initialize(&info.locator);
    info.locator.kind = FAKE_CLASS;
    std::vector<uint8_t> a = cfgtest::addressOf(address);
    memcpy(info.locator.address, a.data(), 16);
    info.locator.port = port;
    info.transport_priority = priority;
    return info;
}

/* A UDPv4 locator on 127.0.0.1. */
inline ORXNetioLocatorInfo loopbackLocatorInfo(uint32_t port)
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    ORXNetioLocator_initialize(&info.locator);
    info.locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    info.locator.address[12] = 127;
    info.locator.address[15] = 1;
    info.locator.port = port;
    return info;
}

class NetioFixture : public cfgtest::ConfiguratorFixture {
protected:
    void SetUp() override
    {
        cfgtest::ConfiguratorFixture::SetUp();
        clock_ = ORXMockClock_new(nullptr);
        ASSERT_NE(clock_, nullptr);
    }

    void TearDown() override
    {
        stopSender();
        stopReceiver();
        if (udp_ != nullptr) {
            ORXNetioConfigurator_removeDestinationRoutes(configurator_, &udpWR_, worker_);
            ORXNetioConfigurator_removeEntryportRoutes(configurator_, &udpWR_, worker_);
            ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &udpWR_, worker_);
            ZEPH_Transport_Plugin_delete(udp_, nullptr);
            udp_ = nullptr;
        }
        ORXMockClock_delete(clock_);
        cfgtest::ConfiguratorFixture::TearDown();
    }

    faketransport::Fake *installFake(const char *name)
    {
        faketransport::Fake *f = fake(FAKE_CLASS, name);
        install(f, name);
        return f;
    }

    /* The fake with non-default behaviour (loans, polling). */
    faketransport::Fake *installFake(const char *name, faketransport::Config config)
    {
        config.classId = FAKE_CLASS;
        config.className = name;
        faketransport::Fake *f = faketransport::create(config);
        fakes_.push_back(f);
        install(f, name);
        return f;
    }

    ZEPH_Transport_Plugin *installUdpv4()
    {
        udp_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
        EXPECT_NE(udp_, nullptr);
        if (udp_ != nullptr) {
            EXPECT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &udpWR_, udp_, "builtin.udpv4",
                                                                  nullptr, worker_),
                      1)
                << cfgtest::allLogged();
        }
        return udp_;
    }

    void addRoutes()
    {
        if (!routesAdded_) {
            EXPECT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
            routesAdded_ = true;
        }
    }

    void makeSender(const ORXNetioSenderProperty *property = nullptr)
    {
        addRoutes();
        sender_ = ORXNetioSender_new(clock_, database_, &senderListener_, configurator_, property, worker_);
        ASSERT_NE(sender_, nullptr) << cfgtest::allLogged();
    }

    void makeReceiver(const ORXNetioReceiverProperty *property = nullptr)
    {
        addRoutes();
        receiver_ =
            ORXNetioReceiver_new(clock_, database_, &receiverListener_, configurator_, property, nullptr, worker_);
        ASSERT_NE(receiver_, nullptr) << cfgtest::allLogged();
    }

    void stopSender()
    {
        if (sender_ == nullptr) {
            return;
        }
        EXPECT_EQ(ORXNetioSender_shutdown(sender_, worker_), 1);
        for (int i = 0; i < 10 && senderFinalized_ == 0; ++i) {
            cleanup();
        }
        EXPECT_EQ(senderFinalized_, 1);
        ORXNetioSender_delete(sender_, worker_);
        sender_ = nullptr;
    }

    void stopReceiver()
    {
        if (receiver_ == nullptr) {
            return;
        }
        EXPECT_EQ(ORXNetioReceiver_preShutdownWakeup(receiver_, worker_), 1);
        EXPECT_EQ(ORXNetioReceiver_shutdown(receiver_, worker_), 1);
        for (int i = 0; i < 10 && receiverFinalized_ == 0; ++i) {
            cleanup();
        }
        EXPECT_EQ(receiverFinalized_, 1);
        ORXNetioReceiver_delete(receiver_, worker_);
        receiver_ = nullptr;
    }

    /* One area of every receive-resource row, in table order: the
     * read-only area (readWrite false) or a copy of the read-write one. */
    template <typename Area>
    std::vector<Area> receiveResourceRows(bool readWrite)
    {
        std::vector<Area> all;
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(
            VRAKCursorPerWorker_assertAndStartCursorFnc(receiver_->receiveResourceCursors, &cursor, nullptr, worker_),
            1);
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            Area area;
            if (readWrite) {
                EXPECT_EQ(VRAKCursor_copyReadWriteArea(cursor, nullptr, &area, (int32_t)sizeof(area), 0, 0), 1);
            } else {
                memcpy(&area, VRAKCursor_getReadOnlyAreaFnc(cursor), sizeof(area));
            }
            all.push_back(area);
        }
        VRAKCursor_finish(cursor);
        return all;
    }

    static void onSenderFinalized(void *, void *param, VRAKWorker *)
    {
        ++static_cast<NetioFixture *>(param)->senderFinalized_;
    }
    static void onReceiverFinalized(void *, void *param, VRAKWorker *)
    {
        ++static_cast<NetioFixture *>(param)->receiverFinalized_;
    }

    ORXClock *clock_ = nullptr;
    ORXNetioSender *sender_ = nullptr;
    ORXNetioReceiver *receiver_ = nullptr;
    int senderFinalized_ = 0;
    int receiverFinalized_ = 0;
    ORXNetioSenderObjectListener senderListener_ = {onSenderFinalized, this};
    ORXNetioReceiverObjectListener receiverListener_ = {onReceiverFinalized, this};
    ZEPH_Transport_Plugin *udp_ = nullptr;
    VRAKWeakReference udpWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    bool routesAdded_ = false;
};

} // namespace netiotest

#endif /* tests_netio_NetioTestSupport_h */
