/* The runtime both facades need, for their tests: a worker factory and the
 * test thread's worker, an active database (whose thread cleans up), the
 * participant's area below a configurator with the real UDPv4 transport
 * and its default routes, a system clock, and a facade property with a
 * short shutdown period. Also a loopback port no one uses, a DATA sender
 * through a facade's generator, and an interpreter listener that counts
 * what reaches it and on which thread.
 */
#ifndef tests_commend_FacadeTestSupport_h
#define tests_commend_FacadeTestSupport_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include "clock/Clock.h"
#include "commend/CommendLog.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/timer/Timer.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/NetioTestSupport.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "support/LogFixture.h"
#include "transport/udp/UdpProperty.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"
#include "support/Poll.h"
#include "support/TestDomain.h"

namespace facadetest {

constexpr uint32_t WRITER_OID = 0x00000102u;
constexpr uint32_t READER_OID = 0x00000107u;

using testsupport::pollUntil;

using testsupport::freeLoopbackPort;

/* Two distinct loopback UDP ports that were free a moment ago (one for
 * each process of a two-process test); {0, 0} when there are none. */
inline std::pair<uint32_t, uint32_t> freeLoopbackPortPair()
{
    const uint32_t first = freeLoopbackPort();
    const uint32_t second = freeLoopbackPort();
    if (first == 0 || second == 0 || first == second) return {0, 0};
    return {first, second};
}

/* Counts the submessages the interpreter hands to it. */
struct CountingListener {
    MIGInterpreterListener listener; /* first */
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id testThread = std::this_thread::get_id();

    CountingListener() : listener{onSubmessage} {}

    static int32_t onSubmessage(MIGInterpreterListener *l, MIGInterpreterContext *, const ORXNtpTime *,
                                const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
    {
        auto *self = reinterpret_cast<CountingListener *>(l);
        if (std::this_thread::get_id() != self->testThread) {
            self->onOtherThread = true;
        }
        ++self->calls;
        return 1;
    }
};

class FacadeFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        databaseTimer_ = ORXEventSmartTimer_new();
        ASSERT_NE(databaseTimer_, nullptr);
        activeDatabase_ = ORXEventActiveDatabase_new(factory_, databaseEa_, &databaseTimer_->parent, &databaseListener_,
                                                     nullptr, nullptr, worker_);
        ASSERT_NE(activeDatabase_, nullptr) << logtest::allLogged();
        /* Its thread moves the database to running; TearDown shuts it down
         * from there, so a busy machine must not let TearDown come first. */
        ASSERT_TRUE(pollUntil([&] {
            return __atomic_load_n(&activeDatabase_->state, __ATOMIC_ACQUIRE) ==
                   ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING;
        }));
        database_ = activeDatabase_->database;
        participantEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 5, "participant", worker_);
        configuratorEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 10, "configurator", worker_);
        ORXNetioConfiguratorFinalizedListener finalized = {onConfiguratorFinalized, this};
        configurator_ = ORXNetioConfigurator_new(nullptr, database_, configuratorEa_, &finalized, worker_);
        ASSERT_NE(configurator_, nullptr) << logtest::allLogged();
        if (trackInterfaces_) {
            udp_ = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
        } else {
            ZEPH_Transport_UDP_Property udpProperty{};
            ASSERT_EQ(ZEPH_Transport_UDP_Property_get_default(&udpProperty, ZEPH_TRANSPORT_CLASSID_UDPv4), 1);
            udpProperty.disable_interface_tracking = 1;
            if (udpMessageSizeMax_ != 0) udpProperty.parent.message_size_max = udpMessageSizeMax_;
            udp_ = ZEPH_Transport_UDPv4_newI(&udpProperty, nullptr, nullptr);
        }
        ASSERT_NE(udp_, nullptr);
        ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &udpWR_, udp_, "builtin.udpv4", nullptr,
                                                              worker_),
                  1);
        ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
        clock_ = ORXSystemClock_new();
        COMMENDActiveFacadeProperty_initialize(&property_);
        property_.guidPrefix = {0x01C5AA01u, 2, 3};
        strcpy(property_.threadNameText, "tst12");
        property_.shutdownWaitMax = {10, 0};
    }

    void TearDown() override
    {
        if (configurator_ != nullptr) {
            ORXNetioConfigurator_removeDestinationRoutes(configurator_, &udpWR_, worker_);
            ORXNetioConfigurator_removeEntryportRoutes(configurator_, &udpWR_, worker_);
            ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &udpWR_, worker_);
            ZEPH_Transport_Plugin_delete(udp_, nullptr);
            EXPECT_EQ(ORXNetioConfigurator_shutdown(configurator_, worker_), 1);
            EXPECT_TRUE(pollUntil([&] {
                cleanup();
                return configuratorFinalized_.load();
            }));
            ORXNetioConfigurator_delete(configurator_, worker_);
        }
        VRAKDatabase_destroyExclusiveArea(database_, configuratorEa_);
        VRAKDatabase_destroyExclusiveArea(database_, participantEa_);
        if (activeDatabase_ != nullptr) {
            EXPECT_EQ(ORXEventActiveDatabase_shutdown(activeDatabase_, worker_), 1);
            EXPECT_TRUE(pollUntil([&] {
                databaseTimer_->parent.wakeup(&databaseTimer_->parent);
                return __atomic_load_n(&activeDatabase_->state, __ATOMIC_ACQUIRE) ==
                       ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED;
            }));
            EXPECT_EQ(ORXEventActiveDatabase_delete(activeDatabase_, worker_), 1);
        }
        ORXEventSmartTimer_delete(databaseTimer_);
        ORXSystemClock_delete(clock_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        VRAKWorkerFactory_delete(factory_);
        LogFixture::TearDown();
    }

    void cleanup() { VRAKDatabase_cleanup(database_, nullptr, worker_); }

    static void onConfiguratorFinalized(ORXNetioConfigurator *, void *param, VRAKWorker *)
    {
        static_cast<FacadeFixture *>(param)->configuratorFinalized_ = true;
    }

    /* Listens for DATA from WRITER_OID of any participant to READER_OID. */
    void listen(MIGInterpreter *interpreter, CountingListener *counter)
    {
        const MIGInterpreterListenerKey key = {{0, 0, 0, WRITER_OID, READER_OID}};
        MIGInterpreterListenerStorage storage{};
        ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &key, &counter->listener, &storage, worker_), 1);
    }

    /* One DATA from WRITER_OID to READER_OID through the facade's generator
     * to a loopback port. */
    void sendData(COMMENDFacade *facade, uint32_t port, uint32_t sn)
    {
        const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(port);
        VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(ORXNetioSender_addDestination(facade->sender, nullptr, nullptr, nullptr, 0, &destination, nullptr,
                                                &info, 1, worker_),
                  1)
            << logtest::allLogged();
        char payload[24] = {0x00, 0x01, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'};
        MIGGeneratorSerializedData entry;
        memset(&entry, 0, sizeof(entry));
        entry.buffer.pointer = payload;
        entry.buffer.length = (int32_t)sizeof(payload);
        MIGGeneratorSample sample;
        memset(&sample, 0, sizeof(sample));
        const VRAKSequenceNumber number = {0, sn};
        ASSERT_EQ(MIGGeneratorSample_set(&sample, &number, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0x04, 0, 0,
                                         nullptr, nullptr, nullptr, &entry),
                  1);
        const MIGRtpsGuid reader = {0, 0, 0, READER_OID};
        ASSERT_EQ(MIGGenerator_beginMessage(facade->generator, -1, nullptr, &destination, 1, 0, nullptr, worker_), 1);
        ASSERT_EQ(MIGGenerator_addData(facade->generator, nullptr, &reader, WRITER_OID, nullptr, &sample, 0, worker_),
                  1);
        ASSERT_EQ(MIGGenerator_finishMessage(facade->generator, worker_), 1) << logtest::allLogged();
        COMMENDFacade_removeDestination(facade, nullptr, &destination, worker_);
    }

    /* Raw octets through the facade's sender to a loopback port. */
    void sendRaw(COMMENDFacade *facade, uint32_t port, const char *octets, int32_t length)
    {
        const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(port);
        VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(ORXNetioSender_addDestination(facade->sender, nullptr, nullptr, nullptr, 0, &destination, nullptr,
                                                &info, 1, worker_),
                  1);
        const VRAKBuffer bytes = {length, const_cast<char *>(octets)};
        ASSERT_EQ(ORXNetioSender_send(facade->sender, nullptr, &destination, 1, &bytes, 1, 0, nullptr, worker_), 1);
        COMMENDFacade_removeDestination(facade, nullptr, &destination, worker_);
    }

    /* A header of a refused version (1.0): counted when parsed. The first
     * 20 octets are a bare header, never parsed. */
    static constexpr char REFUSED_VERSION[24] = {'R', 'T', 'P', 'S', 1, 0, 0x01, (char)0xC5, 1,  2,
                                                 3,   4,   5,   6,   7, 8, 9,    10,         11, 12};

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *databaseEa_ = nullptr;
    ORXEventSmartTimer *databaseTimer_ = nullptr;
    ORXEventActiveDatabaseThreadListener databaseListener_{};
    ORXEventActiveDatabase *activeDatabase_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    VRAKExclusiveArea *participantEa_ = nullptr;
    VRAKExclusiveArea *configuratorEa_ = nullptr;
    ORXNetioConfigurator *configurator_ = nullptr;
    std::atomic<bool> configuratorFinalized_{false};
    ZEPH_Transport_Plugin *udp_ = nullptr;
    VRAKWeakReference udpWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXClock *clock_ = nullptr;
    COMMENDActiveFacadeProperty property_;
    /* false (set before SetUp): the transport does not follow the host's
     * interfaces. Its tracker thread refreshes its lists, keeping the
     * blocks, whenever the host's interfaces or addresses change, which a
     * test counting the process's heap blocks would take for a leak. */
    bool trackInterfaces_ = true;
    /* Not 0 (set before SetUp, with trackInterfaces_ false): the largest
     * datagram the transport sends, so that larger samples go out in
     * fragments. */
    int32_t udpMessageSizeMax_ = 0;
};

} // namespace facadetest

#endif /* tests_commend_FacadeTestSupport_h */
