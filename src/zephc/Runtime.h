/* The library's runtime below one participant: the worker factory, the
 * active table database and its thread, the clock, the network
 * configurator with its transports, the participant's exclusive areas and
 * thread factories, the core participant and its service (each endpoint
 * makes its own publisher or subscriber). Private to the library.
 *
 * Lifecycle (Participant drives it):
 *     Runtime r; r.start(options) ... r.stop();
 * start stops what it made when a step fails; stop takes down whatever
 * exists, in the reverse order, and may be called on a half-built runtime.
 *
 * Workers: one core worker per thread that calls the library, made on the
 * thread's first call and kept until stop (workerOfThisThread). A callback
 * the core runs on one of its threads hands the library that thread's
 * worker (CallbackWorker), which the calls made inside it use. */
#ifndef zephc_Runtime_h
#define zephc_Runtime_h

#ifndef __cplusplus
#error "zephc/Runtime.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event/activeDatabase/ActiveDatabase.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"

struct ORXClock;
struct ORXEventActiveDatabase;
struct ORXEventSmartTimer;
struct ORXNetioConfigurator;
struct PRESLocatorPingChannel;
struct PRESSecurityChannel;
struct PRESServiceRequestChannel;
struct PRESServiceRequestSample;
struct PRESSampleInfo;
struct ORXOsapiThreadFactory;
struct PRESParticipant;
struct PRESPsService;
struct PRESPsReader;
struct PRESTypePlugin;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ZEPH_Transport_Plugin;
struct DISCPluginManager;
struct DISCSimpleEndpointDiscoveryPlugin;
struct DISCSimpleParticipantDiscoveryPlugin;
struct DISCSimpleParticipantDiscoveryPlugin2;

namespace zephc {

class Runtime;

/* The calling thread's worker for one runtime: a one-entry cache in front
 * of the runtime's list (the runtime's serial, 0: none), and the worker of
 * a callback in progress. One record read from the thread pointer
 * (initial-exec), so that finding the worker of a write asks
 * __tls_get_addr nothing; 32 bytes fit the static TLS room glibc keeps even
 * for a library loaded late. Runtime's members alone use it. */
struct ThreadWorkers {
    uint64_t serial;
    VRAKWorker *worker;
    const Runtime *callbackRuntime;
    VRAKWorker *callbackWorker;
};
[[gnu::tls_model("initial-exec")]] extern thread_local ThreadWorkers t_workers;

/* The security message readers' listener: the record starts with the
 * core's listener, so the core's pointer leads back to the runtime. */
struct SecurityListenerRecord {
    PRESPsReaderListener core{};
    Runtime *runtime = nullptr;
};

/* One builtin security message channel's topic, writer and reader. */
struct SecurityEndpointPair {
    void *topic = nullptr;
    void *writer = nullptr;
    void *reader = nullptr;
};

struct InstalledTransport {
    ZEPH_Transport_Plugin *plugin = nullptr;
    /* The configurator's reference to it (a VRAKWeakReference). */
    uint8_t reference[16] = {0};
};

/* What DDS_DomainParticipant_get_builtin_datawriterI hands out for the
 * service request channel's writer: a tag that tells it apart from a
 * zephc::Writer, and its runtime. */
struct ServiceRequestWriterHandle {
    uint64_t tag;
    Runtime *runtime;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    bool start(const ParticipantOptions &options);
    /* Takes everything down in order. The participant's threads are woken
     * and waited for until they have stopped (a thread still in a listener
     * delays it) before the service and the tables go. */
    void stop();

    /* Inline: the cached worker is found without a call (every write and
     * take asks); the first call of a thread looks it up or makes it. */
    VRAKWorker *workerOfThisThread()
    {
        const ThreadWorkers &mine = t_workers;
        if (mine.callbackRuntime == this && mine.callbackWorker != nullptr) return mine.callbackWorker;
        if (mine.serial == serial) return mine.worker;
        return lookUpWorkerOfThisThread();
    }
    /* Marks worker as the calling thread's worker of this runtime while it
     * lives (a callback on a core thread). */
    class CallbackWorker {
    public:
        CallbackWorker(const Runtime *runtime, VRAKWorker *worker)
            : previousRuntime_(t_workers.callbackRuntime), previousWorker_(t_workers.callbackWorker)
        {
            t_workers.callbackRuntime = runtime;
            t_workers.callbackWorker = worker;
        }
        ~CallbackWorker()
        {
            t_workers.callbackRuntime = previousRuntime_;
            t_workers.callbackWorker = previousWorker_;
        }
        CallbackWorker(const CallbackWorker &) = delete;
        CallbackWorker &operator=(const CallbackWorker &) = delete;

    private:
        const Runtime *previousRuntime_;
        VRAKWorker *previousWorker_;
    };

    /* The levels of a user endpoint's own publisher and subscriber area
     * (Participant.cpp). Above the participant's (5, the service's),
     * which matching, discovery, partition changes and deletion hold when
     * they enter a group's area; below the configurator's (10) and every
     * other area the write, intake and listener paths enter inside it
     * (topic, remote records, service semaphore, conditions). A
     * subscriber's is below a publisher's: a reader's listener runs in
     * its subscriber's area and may write. */
    static constexpr int32_t SUBSCRIBER_AREA_LEVEL = 7;
    static constexpr int32_t PUBLISHER_AREA_LEVEL = 8;

    /* ---- what start made ---- */
    uint64_t serial = 0; /* tells runtimes apart in the per-thread cache */
    ParticipantOptions options;
    MIGRtpsGuidPrefix prefix{0, 0, 0};
    uint32_t userPort = 0;
    int portHold = -1; /* holds userPort against other participants (Runtime.cpp) */
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *mainWorker = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    ORXEventSmartTimer *databaseTimer = nullptr;
    ORXEventActiveDatabaseThreadListener databaseListener{}; /* no hooks */
    ORXEventActiveDatabase *activeDatabase = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *participantEa = nullptr;
    VRAKExclusiveArea *configuratorEa = nullptr;
    VRAKExclusiveArea *topicEa = nullptr;
    VRAKExclusiveArea *remoteRecordEa = nullptr;
    VRAKExclusiveArea *semaphoreEa = nullptr;
    ORXNetioConfigurator *configurator = nullptr;
    bool configuratorFinalized = false; /* set on the database thread; read under finalizedLock */
    std::mutex finalizedLock;
    std::vector<InstalledTransport> transports;
    /* The UDPv4 WAN transport among them, or null; its allow list (the
     * participant's address, options.address's characters). */
    ZEPH_Transport_Plugin *wanTransport = nullptr;
    char *wanAllowList[1] = {nullptr};
    ORXClock *clock = nullptr;
    ORXOsapiThreadFactory *threadFactories[3] = {nullptr, nullptr, nullptr};
    /* options.properties as the core participant's list is made from. */
    detail::PropertyListStorage participantProperties;
    PRESParticipant *participant = nullptr;
    PRESPsService *service = nullptr;
    /* The forwarder the service holds (BuiltinChannels.cpp): service
     * requests here, the rest to the security messages' forwarder. */
    PRESPsServiceBuiltinChannelForwarder builtinForwarder{};
    /* BuiltinChannels.cpp; null when not wanted. The ping channel is
     * shut down with the service request channel, and freed after the
     * participant (its events may fire until the facade stops). */
    PRESServiceRequestChannel *serviceRequests = nullptr;
    /* DdsServiceRequest.cpp: the remote-administration samples (service
     * ids 4 and 5) the channel hands over, where each goes (set by the
     * monitoring library and by requesters, read on the receive thread),
     * and the handle of the channel's writer as DDS_DataWriter. */
    std::atomic<void *> monitoringClass{nullptr};
    std::atomic<const DDS_ServiceRequestListener *> serviceRequestListener{nullptr};
    /* Receive threads inside a route: a setter waits for none to be left. */
    std::atomic<int32_t> routesInFlight{0};
    ServiceRequestWriterHandle serviceRequestWriter{};
    static int32_t onRemoteAdministrationSample(void *param, const PRESServiceRequestSample *sample,
                                                const PRESSampleInfo *info, VRAKWorker *worker) noexcept;
    PRESLocatorPingChannel *locatorPing = nullptr;
    /* Discovery (Discovery.cpp); all null with manual matching. */
    uint32_t metatrafficPort = 0;
    VRAKExclusiveArea *discoveryTableEa = nullptr;
    DISCPluginManager *discoveryManager = nullptr;
    DISCSimpleParticipantDiscoveryPlugin *participantDiscovery = nullptr;   /* Simple */
    DISCSimpleParticipantDiscoveryPlugin2 *participantDiscovery2 = nullptr; /* Simple2 */
    DISCSimpleEndpointDiscoveryPlugin *endpointDiscovery = nullptr;
    /* Security (Security.cpp); all null or empty without plug-ins. The two
     * records are the runtime's own, read by the participant and the
     * service until they are deleted. */
    PRESSecurityChannel *securityChannel = nullptr;
    PRESParticipantRemoteOperations securityOperations{};
    PRESPsCryptoTokenChannel cryptoTokenChannel{};
    /* The service's security operations: the library's, with the
     * registration slots of SecurityOptions::endpointCrypto. */
    PRESPsServiceSecurityOperations serviceSecurityOperations{};
    /* SecurityEndpoints.cpp: the type of the security messages (freed
     * after the participant), the stateless and the volatile secure
     * channels' endpoints in a publisher and a subscriber of their own, and
     * their readers' listener. */
    PRESTypePlugin *messagePlugin = nullptr;
    SecurityEndpointPair messageEndpoints[2];
    void *messagePublisher = nullptr;
    void *messageSubscriber = nullptr;
    SecurityListenerRecord messageListener;
    std::atomic<bool> securityEndpointsOpen{false};
    /* InstanceStateEndpoints.cpp: the instance-state response type (freed
     * after the participant) and topic, made with the first endpoint with
     * instance-state consistency, and the companion readers' listener. */
    PRESTypePlugin *istPlugin = nullptr;
    void *istTopic = nullptr;
    SecurityListenerRecord istListener;
    bool assertInstanceStateTopic();
    static void onInstanceStateResponses(PRESPsReaderListener *listener, PRESPsReader *reader,
                                         VRAKWorker *worker) noexcept;

    /* Whether the options ask for security (a block with a suite). */
    bool securityWanted() const;

    /* The participant's unicast locators on RTPS port port: plain UDPv4
     * (detail::announcesPlainUdp), WAN, shared memory and intra-process,
     * in that order, as installed; false when there are none or one cannot
     * be made. Discovery.cpp uses it too. */
    bool ownUnicastLocators(uint32_t port, PRESLocatorQosPolicy *out);

private:
    /* workerOfThisThread's look-up when the thread's cache holds another
     * runtime's worker or none: the thread's worker in the runtime's list,
     * made there on its first call. */
    VRAKWorker *lookUpWorkerOfThisThread();
    bool startDatabase();
    bool startNetwork();
    bool startParticipant();
    /* options.properties into the participant's property (participant-
     * Properties), the core's room for them widened to fit; false (logged)
     * when they are no list. */
    bool useParticipantProperties(PRESParticipantProperty *property);
    bool startService();
    /* BuiltinChannels.cpp: the service request channel, then the locator
     * ping channel, made and enabled after the service and before
     * discovery announces the participant; stop shuts both down (ping
     * channel first) and frees the service request channel, deletePing
     * frees the ping channel once the participant is gone. */
    bool startBuiltinChannels();
    void stopBuiltinChannels();
    void deleteLocatorPingChannel();
    /* Discovery.cpp: the plug-in manager and both plug-ins, then the
     * participant enabled (announcing); stop undoes it before the service
     * goes. */
    bool startDiscovery();
    void stopDiscovery();
    /* Security.cpp: the channel, handlers and records after the service;
     * the channel enabled after discovery. Stop in three steps: handlers
     * out and the channel detached before discovery stops, the channel
     * deleted after the participant. */
    bool startSecurity();
    void enableSecurityChannel();
    /* SecurityEndpoints.cpp: the builtin security message writers and
     * readers, made before discovery announces the participant, taken
     * down first at stop. */
    bool startSecurityEndpoints();
    void stopSecurityEndpoints();
    /* InstanceStateEndpoints.cpp: the topic and type out before the
     * service goes; the type freed after the participant. */
    void stopInstanceStateTopic();
    void deleteInstanceStatePlugin();
    static void onSecurityMessages(PRESPsReaderListener *listener, PRESPsReader *reader, VRAKWorker *worker) noexcept;
    void detachSecurity();
    void deleteSecurityChannel();
    void wakeThreadsForShutdown();
    void stopService();
    void stopParticipant();
    void stopNetwork();
    void stopDatabase();
    void cleanup();

    std::mutex workersLock;
    struct ThreadWorker {
        std::thread::id thread;
        VRAKWorker *worker;
    };
    std::vector<ThreadWorker> workers; /* guarded by workersLock */
};

} // namespace zephc

#endif /* zephc_Runtime_h */
