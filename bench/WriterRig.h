/* The wiring the writer-service benchmarks share: a worker factory and a
 * database, the real UDPv4 transport (no interface tracking, no multicast,
 * no ping) installed in a configurator with its default routes, a sender,
 * the generator sending through it on a mock clock, a passive event
 * generator (never fired), and the facade a writer service is made on.
 * start() builds it, false at the first step that fails; after the service
 * is shut down, stopNetwork() takes down the sender and the routes; after
 * the service is deleted, finish() frees the rest. */
#ifndef bench_WriterRig_h
#define bench_WriterRig_h

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/SendPort.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/generator/Generator.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace zeph::bench {

/* The UDPv4 transport the loopback benchmarks use. */
inline ZEPH_Transport_Plugin *newUdpv4()
{
    ZEPH_Transport_UDP_Property property;
    ZEPH_Transport_UDP_Property_get_default(&property, ZEPH_TRANSPORT_CLASSID_UDPv4);
    property.disable_interface_tracking = 1;
    property.multicast_enabled = 0;
    property.send_ping = 0;
    return ZEPH_Transport_UDPv4_newI(&property, nullptr, nullptr);
}

/* Takes a transport's network down once its users are shut down: the
 * sender, the plug-in's routes and its installation, the configurator,
 * then the database's cleanup until nothing is pending. The deletes
 * follow separately. */
inline void stopTransportNetwork(ORXNetioSender *sender, ORXNetioConfigurator *configurator,
                                 VRAKWeakReference *pluginWR, VRAKDatabase *database, VRAKWorker *worker)
{
    ORXNetioSender_shutdown(sender, worker);
    ORXNetioConfigurator_removeDestinationRoutes(configurator, pluginWR, worker);
    ORXNetioConfigurator_removeEntryportRoutes(configurator, pluginWR, worker);
    ORXNetioConfigurator_uninstallTransportPlugin(configurator, pluginWR, worker);
    ORXNetioConfigurator_shutdown(configurator, worker);
    int32_t finished = 0;
    for (int i = 0; i < 10 && !finished; ++i) {
        VRAKDatabase_cleanup(database, &finished, worker);
    }
}

struct WriterRig {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *tableEa = nullptr;
    VRAKExclusiveArea *serviceEa = nullptr;
    VRAKExclusiveArea *writerEa = nullptr;
    ORXClock *clock = nullptr;
    ORXEventPassiveGenerator *events = nullptr;
    ORXNetioConfigurator *configurator = nullptr;
    ZEPH_Transport_Plugin *plugin = nullptr;
    VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXNetioSender *sender = nullptr;
    COMMENDFacadeSendPort port{};
    MIGGenerator *generator = nullptr;
    COMMENDFacade facade{};

    bool start()
    {
        factory = VRAKWorkerFactory_new(1024);
        worker = VRAKWorkerFactory_createWorker(factory, "bench writer");
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
        tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "netio", worker);
        serviceEa = VRAKDatabase_createExclusiveAreaEx(database, 2, "writer service tables", worker);
        writerEa = VRAKDatabase_createExclusiveAreaEx(database, 4, "writer", worker);
        clock = ORXMockClock_new(nullptr);
        events = ORXEventPassiveGenerator_new(clock, nullptr, nullptr);
        configurator = ORXNetioConfigurator_new(nullptr, database, tableEa, nullptr, worker);
        plugin = newUdpv4();
        if (configurator == nullptr || plugin == nullptr || events == nullptr ||
            !ORXNetioConfigurator_installTransportPlugin(configurator, &pluginWR, plugin, "udpv4", nullptr, worker) ||
            !ORXNetioConfigurator_addDefaultRoutes(configurator, worker)) {
            return false;
        }
        sender = ORXNetioSender_new(nullptr, database, nullptr, configurator, nullptr, worker);
        COMMENDFacadeSendPort_init(&port, sender);
        const MIGRtpsGuidPrefix prefix = {1, 2, 3};
        generator = MIGGenerator_new(&prefix, &port.port, nullptr, clock, nullptr, factory);
        facade.removeDestination = [](COMMENDFacade *f, ORXNetioSenderDestinationGroup *g, const VRAKWeakReference *d,
                                      VRAKWorker *w) { ORXNetioSender_removeDestination(f->sender, g, d, w); };
        facade.workerFactory = factory;
        facade.database = database;
        facade.participantClock = clock;
        facade.timestampClock = clock;
        facade.eventGenerator = &events->parent;
        facade.sender = sender;
        facade.configurator = configurator;
        facade.generator = generator;
        return sender != nullptr && generator != nullptr;
    }

    void stopNetwork() { stopTransportNetwork(sender, configurator, &pluginWR, database, worker); }

    void finish()
    {
        MIGGenerator_delete(generator, worker);
        ORXNetioSender_delete(sender, worker);
        ORXNetioConfigurator_delete(configurator, worker);
        ZEPH_Transport_Plugin_delete(plugin, nullptr);
        ORXEventPassiveGenerator_delete(events);
        ORXMockClock_delete(clock);
        VRAKDatabase_destroyExclusiveArea(database, writerEa);
        VRAKDatabase_destroyExclusiveArea(database, serviceEa);
        VRAKDatabase_destroyExclusiveArea(database, tableEa);
        int32_t finished = 0;
        VRAKDatabase_cleanup(database, &finished, worker);
        VRAKDatabase_delete(database, worker);
        VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
        VRAKWorkerFactory_delete(factory);
    }
};

} // namespace zeph::bench

#endif
