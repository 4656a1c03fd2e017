/* One best-effort endpoint in a whole participant, as the two-process runs
 * (the end-to-end tests and the two-process benchmark) wire it: a worker
 * factory, an active database, a configurator with one real transport
 * (UDPv4 unless the run chooses the intra-process or the shared-memory
 * transport) and its default routes, a system clock and the active facade;
 * then a best-effort writer service with one writer whose remote readers
 * share one unicast locator, or a best-effort reader service whose readers
 * open their entry port on that locator. Free of any test framework: each
 * step reports failure by its result. */
#ifndef tests_commend_BeParticipant_h
#define tests_commend_BeParticipant_h

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "clock/Clock.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "commend/ber/BeReaderService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterServiceProperty.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/timer/Timer.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "transport/intra/Intra.h"
#include "transport/shmem/Shmem.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryTypes.h"
#include "support/Poll.h"

namespace beparticipant {

constexpr uint16_t ENCAPSULATION_CDR_LE = 0x0001;
/* Room of the reader's reassembly buffers: the largest sample either run
 * sends fits. */
constexpr int32_t REASSEMBLY_SIZE = 128 * 1024;

/* A UDPv4 locator at a dotted address. */
inline ORXNetioLocator udpv4Locator(const char *address, uint32_t port)
{
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    inet_pton(AF_INET, address, &locator.address[12]);
    locator.port = port;
    return locator;
}

/* The transport a participant sends and receives over. */
enum class TransportKind { UDPv4, INTRA, SHMEM };

/* A participant's transport: the kind and, for the intra-process and
 * shared-memory transports, the property (null: the transport's defaults;
 * it must outlive start()). UDPv4 always takes its defaults. */
struct TransportChoice {
    TransportKind kind = TransportKind::UDPv4;
    const ZEPH_Transport_Intra_Property *intra = nullptr;
    const ZEPH_Transport_Shmem_Property *shmem = nullptr;
};

/* A locator of the chosen transport's kind for port: UDPv4 at the dotted
 * address; the intra-process and shared-memory transports ignore the
 * address (one queue per process; one segment per port and host) and get
 * an all-zero one. */
inline ORXNetioLocator locatorOf(TransportKind kind, const char *address, uint32_t port)
{
    if (kind == TransportKind::UDPv4) {
        return udpv4Locator(address, port);
    }
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind = kind == TransportKind::INTRA ? ZEPH_TRANSPORT_CLASSID_INTRA : ZEPH_TRANSPORT_CLASSID_SHMEM;
    locator.port = port;
    return locator;
}

/* The plug-in of the choice and its alias in the configurator; null when
 * it cannot be made. */
inline ZEPH_Transport_Plugin *newTransport(const TransportChoice &choice, const char **alias)
{
    switch (choice.kind) {
    case TransportKind::INTRA: *alias = "builtin.intra"; return ZEPH_Transport_Intra_newI(choice.intra);
    case TransportKind::SHMEM: *alias = "builtin.shmem"; return ZEPH_Transport_Shmem_newI(choice.shmem);
    case TransportKind::UDPv4: break;
    }
    *alias = "builtin.udpv4";
    return ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
}

/* The participant: start() builds it up to the facade and the service's
 * two areas, false at the first step that fails; stop() takes down what
 * start() built, in reverse, and says whether every step succeeded (shut
 * down and delete your service between preShutdown() and stop()). */
struct Runtime {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    ORXEventSmartTimer *timer = nullptr;
    ORXEventActiveDatabaseThreadListener databaseListener{};
    ORXEventActiveDatabase *activeDatabase = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *participantEa = nullptr;
    VRAKExclusiveArea *configuratorEa = nullptr;
    ORXNetioConfigurator *configurator = nullptr;
    std::atomic<bool> configuratorFinalized{false};
    /* The one transport, as chosen at start(). */
    ZEPH_Transport_Plugin *transport = nullptr;
    VRAKWeakReference transportWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXClock *clock = nullptr;
    COMMENDActiveFacade *facade = nullptr;
    VRAKExclusiveArea *tablesEa = nullptr;
    VRAKExclusiveArea *recordEa = nullptr;
    /* False before start(): no facade of the runtime's own (a participant
     * made on the runtime brings its own). */
    bool withFacade = true;

    bool start(const MIGRtpsGuidPrefix &prefix, const char *threadText, const TransportChoice &choice = {})
    {
        factory = VRAKWorkerFactory_new(1024);
        if (factory == nullptr) return false;
        worker = VRAKWorkerFactory_createWorker(factory, "main");
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        timer = ORXEventSmartTimer_new();
        if (worker == nullptr || databaseEa == nullptr || timer == nullptr) return false;
        activeDatabase = ORXEventActiveDatabase_new(factory, databaseEa, &timer->parent, &databaseListener, nullptr,
                                                    nullptr, worker);
        if (activeDatabase == nullptr) return false;
        /* Its thread moves the database to running; stop() shuts it down
         * from there, so a busy machine must not let stop() come first. */
        if (!testsupport::pollUntil([&] {
                return __atomic_load_n(&activeDatabase->state, __ATOMIC_ACQUIRE) ==
                       ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING;
            })) {
            return false;
        }
        database = activeDatabase->database;
        participantEa = VRAKDatabase_createExclusiveAreaEx(database, 5, "participant", worker);
        configuratorEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "configurator", worker);
        ORXNetioConfiguratorFinalizedListener finalized = {onConfiguratorFinalized, this};
        configurator = ORXNetioConfigurator_new(nullptr, database, configuratorEa, &finalized, worker);
        const char *alias = nullptr;
        transport = newTransport(choice, &alias);
        clock = ORXSystemClock_new();
        if (configurator == nullptr || transport == nullptr || clock == nullptr ||
            ORXNetioConfigurator_installTransportPlugin(configurator, &transportWR, transport, alias, nullptr,
                                                        worker) != 1 ||
            ORXNetioConfigurator_addDefaultRoutes(configurator, worker) != 1) {
            return false;
        }
        tablesEa = VRAKDatabase_createExclusiveAreaEx(database, 2, "service tables", worker);
        recordEa = VRAKDatabase_createExclusiveAreaEx(database, 4, "service records", worker);
        if (tablesEa == nullptr || recordEa == nullptr) return false;
        if (!withFacade) return true;
        COMMENDActiveFacadeProperty property;
        COMMENDActiveFacadeProperty_initialize(&property);
        property.guidPrefix = prefix;
        strncpy(property.threadNameText, threadText, sizeof(property.threadNameText) - 1);
        property.shutdownWaitMax = {10, 0};
        facade = COMMENDActiveFacade_new(factory, activeDatabase, participantEa, clock, clock, nullptr, &property,
                                         configurator, nullptr, nullptr, nullptr, worker);
        return facade != nullptr;
    }

    /* Stops the facade's threads; false when they did not all stop. */
    bool preShutdown() { return facade == nullptr || COMMENDActiveFacade_preShutdownWakeup(facade, worker) == 1; }

    /* preShutdown(), then the service (a writer or reader service's base,
     * or null) shut down and deleted, then stop(). */
    template <typename Service>
    bool stopWithService(Service *service)
    {
        const bool stopped = preShutdown();
        if (service != nullptr) {
            service->shutdown(service, worker);
            VRAKDatabase_cleanup(database, nullptr, worker);
            service->deleteService(service, worker);
        }
        return stop() && stopped;
    }

    bool stop()
    {
        bool ok = true;
        if (facade != nullptr) {
            ok = COMMENDActiveFacade_preShutdownWakeup(facade, worker) == 1;
            VRAKDatabase_cleanup(database, nullptr, worker);
            ok = COMMENDActiveFacade_shutdown(facade, worker) == 1 && ok;
            COMMENDActiveFacade_delete(facade, worker);
        }
        if (database != nullptr) {
            VRAKDatabase_destroyExclusiveArea(database, recordEa);
            VRAKDatabase_destroyExclusiveArea(database, tablesEa);
        }
        if (configurator != nullptr) {
            ORXNetioConfigurator_removeDestinationRoutes(configurator, &transportWR, worker);
            ORXNetioConfigurator_removeEntryportRoutes(configurator, &transportWR, worker);
            ORXNetioConfigurator_uninstallTransportPlugin(configurator, &transportWR, worker);
            ok = ORXNetioConfigurator_shutdown(configurator, worker) == 1 && ok;
            ok = testsupport::pollUntil([&] {
                     VRAKDatabase_cleanup(database, nullptr, worker);
                     return configuratorFinalized.load();
                 }) &&
                 ok;
            ORXNetioConfigurator_delete(configurator, worker);
        }
        if (transport != nullptr) ZEPH_Transport_Plugin_delete(transport, nullptr);
        if (database != nullptr) {
            VRAKDatabase_destroyExclusiveArea(database, configuratorEa);
            VRAKDatabase_destroyExclusiveArea(database, participantEa);
        }
        if (activeDatabase != nullptr) {
            ok = ORXEventActiveDatabase_shutdown(activeDatabase, worker) == 1 && ok;
            ok = testsupport::pollUntil([&] {
                     timer->parent.wakeup(&timer->parent);
                     return __atomic_load_n(&activeDatabase->state, __ATOMIC_ACQUIRE) ==
                            ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED;
                 }) &&
                 ok;
            ok = ORXEventActiveDatabase_delete(activeDatabase, worker) == 1 && ok;
        }
        if (timer != nullptr) ORXEventSmartTimer_delete(timer);
        if (clock != nullptr) ORXSystemClock_delete(clock);
        if (factory != nullptr) {
            VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
            VRAKWorkerFactory_delete(factory);
        }
        return ok;
    }

private:
    static void onConfiguratorFinalized(ORXNetioConfigurator *, void *param, VRAKWorker *)
    {
        static_cast<Runtime *>(param)->configuratorFinalized = true;
    }
};

/* The default writer property with CDR little-endian over `plugin` (held in
 * `transport`, which must outlive the property's use), fragmentation and
 * GAP on. */
inline void setCdrWriterProperty(COMMENDSrWriterServiceWriterProperty *wp, COMMENDTransportEncapsulationInfo *transport,
                                 ZEPH_Transport_Plugin *plugin)
{
    static const ORXEncapsulationInfo encapsulations[1] = {{ENCAPSULATION_CDR_LE, 0, 0, 0}};
    *transport = COMMENDTransportEncapsulationInfo{};
    transport->plugin = plugin;
    transport->encapsulationCount = 1;
    transport->encapsulations[0] = ENCAPSULATION_CDR_LE;
    COMMENDSrWriterServiceWriterProperty_setDefault(wp);
    wp->encapsulationInfoCount = 1;
    wp->encapsulationInfos = encapsulations;
    wp->transportEncapsulationCount = 1;
    wp->transportEncapsulations = transport;
    wp->gapEnabled = 1;
    wp->fragmentationEnabled = 1;
}

/* Creates writer `oid` (CDR little-endian, fragmentation and GAP on) on
 * service s and asserts `readerCount` remote readers, all behind `locator`.
 * An asynchronous writer passes its sample listener and the tuning of its
 * property (token bucket, publication thread, outstanding jobs). */
inline bool createWriterWithReaders(COMMENDWriterService *s, VRAKWeakReference *writer, uint32_t oid,
                                    ZEPH_Transport_Plugin *plugin, const MIGRtpsGuid *readers, int readerCount,
                                    const ORXNetioLocator &locator, VRAKExclusiveArea *recordEa, VRAKWorker *worker,
                                    COMMENDWriterSampleListener *listener = nullptr,
                                    const std::function<void(COMMENDSrWriterServiceWriterProperty &)> &tune = {})
{
    COMMENDTransportEncapsulationInfo transport{};
    COMMENDSrWriterServiceWriterProperty wp;
    setCdrWriterProperty(&wp, &transport, plugin);
    if (tune) tune(wp);
    static COMMENDWriterSampleListener sampleListener{};
    const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {7};
    if (s->createWriter(s, writer, oid, listener != nullptr ? listener : &sampleListener, nullptr, nullptr, cookie, &wp,
                        nullptr, nullptr, nullptr, nullptr, nullptr, recordEa, worker) != 1) {
        return false;
    }
    /* The readers as discovery would announce them. */
    VRAKFastBufferPool *locatorPool = VRAKFastBufferPool_newWithParams(
        (int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    if (locatorPool == nullptr) {
        return false;
    }
    COMMENDBeWriterServiceRemoteReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    VRAKInlineList_init(&rp.unicastLocators);
    VRAKInlineList_init(&rp.multicastLocators);
    VRAKInlineList_init(&rp.preferredLocators);
    rp.filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    bool asserted = ORXNetioLocatorInlineList_addNodeToBackEA(&rp.unicastLocators, locatorPool, &locator) != nullptr;
    for (int i = 0; i < readerCount && asserted; ++i) {
        VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        asserted = s->assertRemoteReader(s, &readerWR, nullptr, writer, nullptr, &readers[i], nullptr, nullptr, nullptr,
                                         &rp, worker) == 1;
    }
    ORXNetioLocatorInlineList_finalizeEA(&rp.unicastLocators, locatorPool);
    VRAKFastBufferPool_delete(locatorPool);
    return asserted;
}

/* Creates reader `oid` (reassembling fragmented samples) on service s, its
 * entry port on `locator`, and asserts remote writer `writerGuid`. */
inline bool createReaderOf(COMMENDReaderService *s, uint32_t oid, COMMENDReaderSampleListener *listener,
                           const MIGRtpsGuid &writerGuid, const ORXNetioLocator &locator, VRAKExclusiveArea *recordEa,
                           VRAKWorker *worker, int32_t reassemblySize = REASSEMBLY_SIZE,
                           const COMMENDReaderActivityListener *activityListener = nullptr,
                           const void *remoteWriterInfo = nullptr, int32_t secure = 0)
{
    COMMENDBeReaderServiceReaderProperty property{};
    property.secure = secure; /* only protected submessages are accepted */
    property.localReader.reassembly = 1;
    property.localReader.fragmentPool.initialCount = 2;
    property.localReader.fragmentPool.maxCount = 8;
    property.localReader.fragmentPool.maxFragmentedSamplesPerTable = 2;
    property.localReader.fragmentPool.sampleDataSize = reassemblySize;
    property.localReader.fragmentPool.sampleParamsSize = -1;
    property.localReader.fragmentPool.name = "best-effort reader";
    property.localReader.noEntryports = 1;
    property.localReader.multicastLocator.kind = -1;
    COMMENDEntryportLocatorList entryports{};
    entryports.locators[0] = locator;
    entryports.count = 1;
    /* remoteWriterInfo (32 octets; null: a stand-in) comes back with every
     * listener call about the writer. */
    const unsigned char standIn[COMMEND_REMOTE_WRITER_INFO_SIZE] = {1};
    const void *info = remoteWriterInfo != nullptr ? remoteWriterInfo : standIn;
    return s->createReader(s, nullptr, oid, nullptr, listener, activityListener, nullptr, &property, recordEa,
                           worker) == 1 &&
           s->assertRemoteWriter(s, oid, &writerGuid, info, activityListener != nullptr ? info : nullptr, &entryports,
                                 worker) == 1;
}

/* Makes `sample` the sample with sequence number sn over the octets in
 * `data` (CDR encapsulation first); serialized must outlive it. */
inline bool makeSample(MIGGeneratorSample *sample, MIGGeneratorSerializedData *serialized, uint32_t sn,
                       const VRAKBuffer &data)
{
    *serialized = MIGGeneratorSerializedData{};
    serialized->buffer = data;
    *sample = MIGGeneratorSample{};
    const VRAKSequenceNumber number{0, sn};
    const ORXNtpTime timestamp{100, 0};
    return MIGGeneratorSample_set(sample, &number, nullptr, nullptr, 0, nullptr, &timestamp, nullptr,
                                  (uint8_t)(MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D), 0, 0, &serialized->buffer, nullptr,
                                  nullptr, serialized) == 1;
}

/* Hands the octets in `data` (CDR encapsulation first) to writer s as the
 * sample with sequence number sn. */
inline bool writeSample(COMMENDWriterService *s, VRAKWeakReference *writer, uint32_t sn, const VRAKBuffer &data,
                        VRAKWorker *worker)
{
    MIGGeneratorSerializedData serialized[1];
    MIGGeneratorSample sample;
    return makeSample(&sample, serialized, sn, data) &&
           s->write(s, nullptr, writer, nullptr, nullptr, &sample, nullptr, nullptr, nullptr, worker) == 1;
}

/* writeSample as the presentation layer calls a best-effort writer: with
 * the writer's exclusive area (the one it was created with) held and named
 * to write, which reopens the writer's record under it. */
inline bool writeSampleHoldingArea(COMMENDWriterService *s, VRAKWeakReference *writer, uint32_t sn,
                                   const VRAKBuffer &data, VRAKExclusiveArea *writerEa, VRAKWorker *worker)
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, writerEa)) return false;
    MIGGeneratorSerializedData serialized[1];
    MIGGeneratorSample sample;
    COMMENDBeWriterServiceWriteFurther further = {writerEa, nullptr};
    const bool ok = makeSample(&sample, serialized, sn, data) &&
                    s->write(s, nullptr, writer, nullptr, nullptr, &sample, &further, nullptr, nullptr, worker) == 1;
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, writerEa) != 0 && ok;
}

} // namespace beparticipant

#endif /* tests_commend_BeParticipant_h */
