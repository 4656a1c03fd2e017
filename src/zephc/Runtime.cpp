/* The runtime below one participant, started and stopped in the order the
 * core's modules need: the database (with its thread) first, then the
 * network configurator and transports on it, then the participant (whose
 * threads use both) and its service; stop runs the same steps backwards.
 *
 * Exclusive-area levels, lowest entered first: participant and service 5,
 * configurator 10 (enabling a writer reads the installed transports from
 * inside the participant's area), topics 20, remote records 30, the
 * service's semaphores 60, the database itself 100. */
#include "zephc/Runtime.h"
#include "zephc/SqlFilter.h"

#include <netinet/in.h>
#include <string.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "clock/Clock.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/timer/Timer.h"
#include "netio/common/Locator.h"
#include "netio/configurator/Configurator.h"
#include "osapi/socket/Socket.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "osapi/utility/String.h"
#include "pres/PresLog.h"
#include "pres/common/ProductVersion.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "transport/intra/Intra.h"
#include "transport/shmem/Shmem.h"
#include "transport/udp/UdpProperty.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/database/Database.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

std::atomic<uint64_t> g_nextSerial{1};


/* Waits (at most limit) for done(), calling cleanup between looks. */
template <typename Done, typename Step>
bool waitUntil(Done done, Step step, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/* The intra-process transport with the shared-memory transport's largest
 * message instead of its own default of 9 KiB, and a queue of
 * INTRA_QUEUE_MESSAGES messages in INTRA_QUEUE_BYTES instead of ten. A
 * writer's batches and the fragments of its large samples are sized for
 * the smallest message of all installed transports; the intra-process one
 * carries only the traffic between participants of one process, and with
 * its default a batch of 1 KiB samples would hold 8 of them however large
 * the writer lets its batches grow. One queue takes everything the
 * participant receives from this process, on all its ports, and one thread
 * drains it: with ten messages, a few writers writing at once fill it at
 * every burst, and each send it refuses is an ERROR line and, from a
 * reliable writer, a repair. This queue takes the bursts; writers that go
 * on faster than the thread drains it still fill it (forty writer threads
 * of 300 samples each to forty readers of another participant: about
 * 6,500 sends refused with ten messages, about 4,000 with this queue). The
 * bytes are the shared-memory transport's default: room for a thousand
 * small messages or sixteen of the largest. */
ZEPH_Transport_Plugin *newIntraTransport()
{
    constexpr int32_t MESSAGE_SIZE_MAX = 65536;
    constexpr int32_t INTRA_QUEUE_MESSAGES = 1024;
    constexpr int32_t INTRA_QUEUE_BYTES = 1048576;
    ZEPH_Transport_Intra_Property property;
    ZEPH_Transport_Intra_Property_get_default(&property);
    property.parent.message_size_max = MESSAGE_SIZE_MAX;
    property.received_message_count_max = INTRA_QUEUE_MESSAGES;
    property.receive_buffer_size = INTRA_QUEUE_BYTES;
    return ZEPH_Transport_Intra_newI(&property);
}

/* The shared-memory transport with its defaults and this host's address
 * (detail::shmemHostAddress), which it writes into the segments it
 * creates and the reachability check compares announced locators with. */
ZEPH_Transport_Plugin *newShmemTransport()
{
    ZEPH_Transport_Shmem_Property property;
    ZEPH_Transport_Shmem_Property_setDefault(&property);
    detail::shmemHostAddress(property.host_address.network_ordered_value);
    return ZEPH_Transport_Shmem_newI(&property);
}

/* Whether a UDP socket can be bound to address:port now. */
bool udpPortFree(const std::string &address, uint32_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ORXOsapiUtility_htons((uint16_t)port);
    if (!ORXOsapiSocket_ipv4FromText(reinterpret_cast<uint8_t *>(&a.sin_addr), address.c_str())) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool free = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    close(s);
    return free;
}

/* Whether the UDP ports of RTPS port are free on address for every UDP
 * transport of transports (the WAN one receives on port + its offset). */
bool rtpsPortFree(const std::string &address, uint32_t rtpsPort, uint32_t transports)
{
    if (detail::announcesPlainUdp(transports) && !udpPortFree(address, rtpsPort)) return false;
    return (transports & TRANSPORT_UDPV4_WAN) == 0 || udpPortFree(address, rtpsPort + WAN_PORT_OFFSET);
}

/* host: a hash of the host name; app: the process; instance: a counter
 * of this process's participants. */
MIGRtpsGuidPrefix makePrefix()
{
    static std::atomic<uint32_t> instances{1};
    char host[256] = {0};
    (void)gethostname(host, sizeof(host) - 1);
    uint32_t hash = 2166136261u;
    for (const char *c = host; *c != '\0'; ++c) hash = (hash ^ (uint8_t)*c) * 16777619u;
    return MIGRtpsGuidPrefix{hash | 0x01000000u, (uint32_t)getpid(), instances.fetch_add(1)};
}

/* A participant's user port is held, against this process and every other
 * one of the host (or network namespace), by an abstract Unix socket named
 * after it: the entry port is bound only when the first endpoint is enabled
 * and the metatraffic port a little later, so two participants started at
 * once (in one process or two) would otherwise take the same id. The name
 * goes with its socket, also when the process is killed. The descriptor,
 * or -1 when the port is held or in use. */
int takePort(const std::string &address, uint32_t port, uint32_t transports)
{
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    /* sun_path[0] stays 0: the abstract namespace. */
    const int length = snprintf(name.sun_path + 1, sizeof(name.sun_path) - 1, "zephc/udp/%u", (unsigned)port);
    if (length <= 0 || (size_t)length >= sizeof(name.sun_path) - 1) return -1;
    const int hold = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (hold < 0) return -1;
    const socklen_t size = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + (size_t)length);
    if (bind(hold, reinterpret_cast<sockaddr *>(&name), size) != 0 || !rtpsPortFree(address, port, transports)) {
        close(hold);
        return -1;
    }
    return hold;
}

/* Keeps the transport's send sockets off the UDP ports the RTPS mapping
 * gives the participants of domainId (every participant id, unicast and
 * multicast): in a domain whose ports lie in the system's ephemeral range
 * a send socket would otherwise take the port of a participant that binds
 * it later. */
void avoidDomainPorts(ZEPH_Transport_UDP_Property &p, int32_t domainId)
{
    const WellKnownPorts first = wellKnownPorts(domainId, 0);
    if (first.metatrafficMulticast == 0) return;
    uint32_t last = first.userUnicast;
    for (int32_t id = 119; id > 0 && last == first.userUnicast; --id) {
        const uint32_t port = wellKnownPorts(domainId, id).userUnicast;
        if (port != 0) last = port;
    }
    p.send_port_avoid_min = first.metatrafficMulticast;
    p.send_port_avoid_max = last;
}

/* The plain UDPv4 transport with its defaults, its send sockets kept off
 * the domain's ports. */
ZEPH_Transport_Plugin *newUdpv4Transport(int32_t domainId)
{
    ZEPH_Transport_UDP_Property p;
    if (ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4) != 1) return nullptr;
    avoidDomainPorts(p, domainId);
    return ZEPH_Transport_UDPv4_newI(&p, nullptr, nullptr);
}

/* The UDPv4 WAN transport of options: its one interface the participant's
 * address (allowList, which must outlive it, names it), its UUIDs made
 * from prefix, its public address the one options give or else the
 * participant's address (written into options). Null when the ping period
 * is not positive or the transport cannot be made (logged by it). */
ZEPH_Transport_Plugin *newWanTransport(ParticipantOptions &options, const MIGRtpsGuidPrefix &prefix, char *allowList[1])
{
    if (options.wan.bindingPingPeriodMilliseconds <= 0) return nullptr;
    ZEPH_Transport_UDP_Property p;
    if (ZEPH_Transport_UDP_Property_get_default(&p, ZEPH_TRANSPORT_CLASSID_UDPv4_WAN) != 1) return nullptr;
    allowList[0] = &options.address[0];
    p.parent.allow_interfaces_list = allowList;
    p.parent.allow_interfaces_list_length = 1;
    p.parent.participant_guid_prefix[0] = prefix.hostId;
    p.parent.participant_guid_prefix[1] = prefix.appId;
    p.parent.participant_guid_prefix[2] = prefix.instanceId;
    p.ignore_loopback_interface = 0; /* the address may be a loopback one */
    p.port_offset = (int32_t)WAN_PORT_OFFSET;
    p.binding_ping_period = options.wan.bindingPingPeriodMilliseconds;
    avoidDomainPorts(p, options.domainId);
    if (options.wan.publicAddress.empty()) options.wan.publicAddress = options.address;
    p.public_address = &options.wan.publicAddress[0];
    return ZEPH_Transport_UDPv4_WAN_newI(&p, nullptr, nullptr);
}

void onConfiguratorFinalized(ORXNetioConfigurator *, void *param, VRAKWorker *)
{
    Runtime *r = static_cast<Runtime *>(param);
    std::lock_guard<std::mutex> hold(r->finalizedLock);
    r->configuratorFinalized = true;
}

} // namespace

[[gnu::tls_model("initial-exec")]] thread_local ThreadWorkers t_workers = {0, nullptr, nullptr, nullptr};

Runtime::Runtime() : serial(g_nextSerial.fetch_add(1)) {}

Runtime::~Runtime() { stop(); }

/* ---- Workers ---------------------------------------------------------------- */

VRAKWorker *Runtime::lookUpWorkerOfThisThread()
{
    ThreadWorkers &mine = t_workers;
    std::lock_guard<std::mutex> hold(workersLock);
    const std::thread::id self = std::this_thread::get_id();
    VRAKWorker *worker = nullptr;
    for (const ThreadWorker &w : workers) {
        if (w.thread == self) worker = w.worker;
    }
    if (worker == nullptr && factory != nullptr) {
        worker = VRAKWorkerFactory_createWorker(factory, "zephc");
        if (worker == nullptr) return nullptr;
        workers.push_back({self, worker});
    }
    mine.serial = serial;
    mine.worker = worker;
    return worker;
}

void Runtime::cleanup()
{
    if (database != nullptr) VRAKDatabase_cleanup(database, nullptr, mainWorker);
}

/* ---- Start ------------------------------------------------------------------ */

bool Runtime::start(const ParticipantOptions &given)
{
    options = given;
    if (options.shutdownWaitMilliseconds < 1) return false;
    /* Before the transports: the WAN one names its interfaces after it. */
    prefix = toCore(options.guidPrefix);
    if (prefix.hostId == 0 && prefix.appId == 0 && prefix.instanceId == 0) prefix = makePrefix();
    const bool ok = startDatabase() && startNetwork() && startParticipant() && startService() && startSecurity() &&
                    startSecurityEndpoints() && startBuiltinChannels() && startDiscovery();
    if (ok) enableSecurityChannel();
    if (!ok) stop();
    return ok;
}

bool Runtime::startDatabase()
{
    factory = VRAKWorkerFactory_new(1024);
    if (factory == nullptr) return false;
    mainWorker = VRAKWorkerFactory_createWorker(factory, "zephc main");
    databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
    databaseTimer = ORXEventSmartTimer_new();
    if (mainWorker == nullptr || databaseEa == nullptr || databaseTimer == nullptr) return false;
    activeDatabase = ORXEventActiveDatabase_new(factory, databaseEa, &databaseTimer->parent, &databaseListener, nullptr,
                                                nullptr, mainWorker);
    if (activeDatabase == nullptr) return false;
    /* Its thread moves it to running; a stop must not come before that. */
    if (!waitUntil(
            [&] {
                return __atomic_load_n(&activeDatabase->state, __ATOMIC_ACQUIRE) ==
                       ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING;
            },
            [] {})) {
        return false;
    }
    database = activeDatabase->database;
    participantEa = VRAKDatabase_createExclusiveAreaEx(database, 5, "participant", mainWorker);
    configuratorEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "configurator", mainWorker);
    topicEa = VRAKDatabase_createExclusiveAreaEx(database, 20, "topic", mainWorker);
    remoteRecordEa = VRAKDatabase_createExclusiveAreaEx(database, 30, "remote record", mainWorker);
    semaphoreEa = VRAKDatabase_createExclusiveAreaEx(database, 60, "service semaphore", mainWorker);
    clock = ORXSystemClock_new();
    return participantEa != nullptr && configuratorEa != nullptr && topicEa != nullptr && remoteRecordEa != nullptr &&
           semaphoreEa != nullptr && clock != nullptr;
}

bool Runtime::startNetwork()
{
    ORXNetioConfiguratorFinalizedListener finalized = {onConfiguratorFinalized, this};
    configurator = ORXNetioConfigurator_new(nullptr, database, configuratorEa, &finalized, mainWorker);
    if (configurator == nullptr) return false;
    struct Choice {
        uint32_t bit;
        const char *alias;
    };
    for (const Choice &c : {Choice{TRANSPORT_UDPV4, "builtin.udpv4"}, Choice{TRANSPORT_UDPV4_WAN, "builtin.udpv4_wan"},
                            Choice{TRANSPORT_SHMEM, "builtin.shmem"}, Choice{TRANSPORT_INTRA, "builtin.intra"}}) {
        if ((options.transports & c.bit) == 0) continue;
        InstalledTransport t;
        if (c.bit == TRANSPORT_UDPV4) {
            t.plugin = newUdpv4Transport(options.domainId);
        } else if (c.bit == TRANSPORT_UDPV4_WAN) {
            t.plugin = newWanTransport(options, prefix, wanAllowList);
            wanTransport = t.plugin;
        } else if (c.bit == TRANSPORT_SHMEM) {
            t.plugin = newShmemTransport();
        } else {
            t.plugin = newIntraTransport();
        }
        if (t.plugin == nullptr) return false;
        auto *reference = reinterpret_cast<VRAKWeakReference *>(t.reference);
        *reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        /* The intra-process transport assigns no bit of its address: its
         * network address is the whole address of this process, which its
         * announced locators carry and whose routes reach it alone. */
        ZEPH_Transport_Address process;
        ZEPH_Transport_Intra_getProcessAddress(&process);
        const uint8_t *network = c.bit == TRANSPORT_INTRA ? process.network_ordered_value : nullptr;
        if (ORXNetioConfigurator_installTransportPlugin(configurator, reference, t.plugin, c.alias, network,
                                                        mainWorker) != 1) {
            ZEPH_Transport_Plugin_delete(t.plugin, nullptr);
            if (c.bit == TRANSPORT_UDPV4_WAN) wanTransport = nullptr;
            return false;
        }
        transports.push_back(t);
    }
    return ORXNetioConfigurator_addDefaultRoutes(configurator, mainWorker) == 1;
}

bool Runtime::useParticipantProperties(PRESParticipantProperty *property)
{
    if (const char *refusal = detail::fillPropertyList(options.properties, &participantProperties)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, mainWorker, "zephc::Participant::create",
                          ORX_LOG_PRECONDITION_FAILURE_s, refusal);
        return false;
    }
    const PRESSequenceProperty &list = participantProperties.policy.value;
    property->propertyList = list;
    /* The core copies the list into room of the size it keeps for every
     * participant's list, its own and its peers': widened to fit. */
    property->remoteParticipantPropertyListMaxLength =
        std::max<int32_t>(property->remoteParticipantPropertyListMaxLength, (int32_t)list.length);
    property->remoteParticipantPropertyStringMaxLength =
        std::max<int32_t>(property->remoteParticipantPropertyStringMaxLength, (int32_t)list.stringUsed);
    return true;
}

bool Runtime::startParticipant()
{
    if (options.participantId < 0) {
        for (int32_t id = 0; id < 120 && options.participantId < 0; ++id) {
            /* The user port is bound only once an endpoint needs it, so a
             * participant of another process shows by its metatraffic
             * port, which discovery binds at once. That port is tried
             * only under the hold: a try binds it for a moment, and would
             * make the bind of a participant that holds the id and binds
             * its port just then fail. */
            const WellKnownPorts ports = wellKnownPorts(options.domainId, id);
            const uint32_t port = ports.userUnicast;
            if (port == 0) continue;
            portHold = takePort(options.address, port, options.transports);
            if (portHold < 0) continue;
            if (options.discovery != DiscoveryMode::Manual &&
                !rtpsPortFree(options.address, ports.metatrafficUnicast, options.transports)) {
                close(portHold);
                portHold = -1;
                continue;
            }
            options.participantId = id;
            userPort = port;
        }
    } else {
        const uint32_t port = wellKnownPorts(options.domainId, options.participantId).userUnicast;
        if (port != 0) portHold = takePort(options.address, port, options.transports);
        if (portHold >= 0) userPort = port;
    }
    if (userPort == 0) return false;
    for (ORXOsapiThreadFactory *&f : threadFactories) {
        f = ORXOsapiThreadFactory_newDefault();
        if (f == nullptr) return false;
    }
    PRESParticipantProperty property;
    PRESParticipantProperty_initializeDefault(&property);
    /* Room for the partition of any group. */
    property.maxPartitionCumulativeCharacters = PRES_PS_PARTITION_TEXT_SIZE;
    /* Announced in the participant's data: peers of other domains ignore it. */
    property.domainId = options.domainId;
    /* The core's own version, announced too: peers decide by it which
     * features (instance-state consistency, topic aliases) this participant
     * has. */
    property.productVersion = PRES_PRODUCT_VERSION_OWN;
    COMMENDActiveFacadeProperty_initialize(&property.facadeProperty);
    property.facadeProperty.guidPrefix = prefix;
    strcpy(property.facadeProperty.threadNameText, "zephc");
    property.securityPluginsLoaded = securityWanted() ? 1 : 0;
    if (securityWanted()) {
        if (options.security.identityToken != nullptr) property.identityToken = *options.security.identityToken;
        if (options.security.permissionsToken != nullptr) {
            property.permissionsToken = *options.security.permissionsToken;
        }
    }
    property.facadeProperty.shutdownWaitMax = detail::durationOf(options.shutdownWaitMilliseconds);
    property.reachabilityLeaseDuration = detail::durationOf(options.locatorReachability.leaseMilliseconds);
    /* The service request pair is announced only when the channel exists
     * (BuiltinChannels.cpp). */
    if (!options.serviceRequestChannel) property.builtinEndpointsToAdd &= ~0x3u;
    /* Copied into the participant's own buffer at creation. */
    if (options.userData.size() > (size_t)property.participantUserDataMax) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, mainWorker, "zephc::Participant::create",
                          ORX_LOG_PRECONDITION_FAILURE_s, "user data longer than 256 octets");
        return false;
    }
    property.userData.maximum = property.userData.length = (uint32_t)options.userData.size();
    property.userData.buffer = options.userData.empty() ? nullptr : const_cast<uint8_t *>(options.userData.data());
    if (!useParticipantProperties(&property)) return false;
    property.serviceKind = options.serviceKind;
    const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
    participant = PRESParticipant_new(&guid, configurator, factory, activeDatabase, clock, clock, participantEa,
                                      topicEa, remoteRecordEa, nullptr, nullptr, &property, nullptr, 0,
                                      securityWanted() ? options.security.block : nullptr, threadFactories[0],
                                      threadFactories[1], threadFactories[2], mainWorker);
    /* The SQL filter class, for content-filtered topics and for the
     * filters of remote readers that this participant's writers meet. */
    return participant != nullptr && ZEPHC_SqlFilter_register(participant, mainWorker) == 1;
}

bool Runtime::startService()
{
    PRESPsServiceDescription description;
    memset(&description, 0, sizeof(description));
    description.participant = participant;
    PRESPsServiceProperty_initializeLimits(&description.property);
    static_assert(REMOTE_ENDPOINT_SHARE_DEFAULT == PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT,
                  "the API's default share is the core's");
    description.property.remoteWriterShare = options.remoteEndpointShare;
    description.property.remoteReaderShare = options.remoteEndpointShare;
    description.workerFactory = factory;
    description.database = database;
    /* The service works inside the participant's area, which remote
     * assertion and linking need. */
    description.serviceExclusiveArea = participantEa;
    description.semaphoreExclusiveArea = semaphoreEa;
    /* Service requests, and the security messages' samples (Security.cpp)
     * when the participant has security. */
    builtinForwarder = detail::serviceRequestForwarder(securityWanted() ? options.security.messageForwarder : nullptr);
    description.builtinChannelForwarder = &builtinForwarder;
    service = PRESPsService_new(&description, mainWorker);
    if (service == nullptr || PRESPsService_enable(service, nullptr, mainWorker) != 1) return false;
    /* The endpoints' own entry port: the user unicast port on the address. */
    return ownUnicastLocators(userPort, &participant->property.defaultUnicastLocators);
}

bool Runtime::ownUnicastLocators(uint32_t port, PRESLocatorQosPolicy *out)
{
    out->count = 0;
    if (detail::announcesPlainUdp(options.transports)) {
        out->locators[out->count] = detail::udpv4Locator(options.address, port);
        if (out->locators[out->count++].kind < 0) return false;
    }
    if (wanTransport != nullptr) {
        out->locators[out->count] = detail::wanLocator(prefix, options.address, options.wan.publicAddress, port);
        if (out->locators[out->count++].kind < 0) return false;
    }
    /* After the UDP ones: a peer that reads only the first locator, or
     * knows neither kind, still finds a UDP one. A peer of this system on
     * this host (in this process) sends over shared memory (within the
     * process) instead of UDP. */
    if ((options.transports & TRANSPORT_SHMEM) != 0) out->locators[out->count++] = detail::shmemLocator(port);
    if ((options.transports & TRANSPORT_INTRA) != 0) out->locators[out->count++] = detail::intraLocator(port);
    return out->count > 0;
}

/* ---- Stop ------------------------------------------------------------------- */

void Runtime::stop()
{
    stopBuiltinChannels();
    stopSecurityEndpoints();
    stopInstanceStateTopic();
    detachSecurity();
    stopDiscovery();
    stopService();
    stopParticipant();
    deleteLocatorPingChannel();
    deleteSecurityChannel();
    deleteInstanceStatePlugin();
    stopNetwork();
    stopDatabase();
}

/* Wakes the participant's threads for shutdown and returns once they have
 * all stopped. A wake-up that gives up (a thread still inside a listener
 * when the facade's wait ends; the facade has logged it) is tried again
 * after a pause rather than taking the service and the tables down under a
 * thread that still uses them. */
void Runtime::wakeThreadsForShutdown()
{
    if (participant->state == PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN) return;
    PRESParticipant_preShutdown(participant, mainWorker);
    int32_t reason = 0;
    while (PRESParticipant_preShutdownWakeup(participant, &reason, mainWorker) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void Runtime::stopService()
{
    if (service == nullptr) return;
    /* Events the service posted may still be pending: the participant's
     * threads stop before the service goes. */
    wakeThreadsForShutdown();
    PRESReturnCode_t serviceReason = PRES_RETURN_OK;
    PRESPsService_shutdown(service, &serviceReason, mainWorker);
    PRESPsService_delete(service, mainWorker);
    service = nullptr;
    for (int i = 0; i < 4; ++i) cleanup();
}

void Runtime::stopParticipant()
{
    if (participant != nullptr) {
        int32_t reason = 0;
        wakeThreadsForShutdown();
        PRESParticipant_shutdown(participant, &reason, mainWorker);
        cleanup();
        PRESParticipant_delete(participant, &reason, mainWorker);
        participant = nullptr;
    }
    for (ORXOsapiThreadFactory *&f : threadFactories) {
        if (f != nullptr) ORXOsapiThreadFactory_delete(f);
        f = nullptr;
    }
    if (portHold >= 0) close(portHold);
    portHold = -1;
    userPort = 0;
}

void Runtime::stopNetwork()
{
    if (configurator == nullptr) return;
    for (InstalledTransport &t : transports) {
        auto *reference = reinterpret_cast<VRAKWeakReference *>(t.reference);
        ORXNetioConfigurator_removeDestinationRoutes(configurator, reference, mainWorker);
        ORXNetioConfigurator_removeEntryportRoutes(configurator, reference, mainWorker);
        ORXNetioConfigurator_uninstallTransportPlugin(configurator, reference, mainWorker);
        ZEPH_Transport_Plugin_delete(t.plugin, nullptr);
    }
    transports.clear();
    wanTransport = nullptr;
    if (ORXNetioConfigurator_shutdown(configurator, mainWorker) == 1) {
        (void)waitUntil(
            [&] {
                std::lock_guard<std::mutex> hold(finalizedLock);
                return configuratorFinalized;
            },
            [&] { cleanup(); });
    }
    ORXNetioConfigurator_delete(configurator, mainWorker);
    configurator = nullptr;
}

void Runtime::stopDatabase()
{
    if (database != nullptr) {
        for (VRAKExclusiveArea **ea : {&semaphoreEa, &remoteRecordEa, &topicEa, &configuratorEa, &participantEa}) {
            if (*ea != nullptr) VRAKDatabase_destroyExclusiveArea(database, *ea);
            *ea = nullptr;
        }
    }
    if (activeDatabase != nullptr) {
        if (ORXEventActiveDatabase_shutdown(activeDatabase, mainWorker) == 1) {
            (void)waitUntil(
                [&] {
                    return __atomic_load_n(&activeDatabase->state, __ATOMIC_ACQUIRE) ==
                           ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED;
                },
                [&] { databaseTimer->parent.wakeup(&databaseTimer->parent); });
        }
        ORXEventActiveDatabase_delete(activeDatabase, mainWorker);
        activeDatabase = nullptr;
        database = nullptr;
    }
    if (databaseTimer != nullptr) ORXEventSmartTimer_delete(databaseTimer);
    databaseTimer = nullptr;
    if (clock != nullptr) ORXSystemClock_delete(clock);
    clock = nullptr;
    if (factory != nullptr) {
        {
            std::lock_guard<std::mutex> hold(workersLock);
            for (const ThreadWorker &w : workers) VRAKWorkerFactory_destroyWorkerEx(factory, w.worker, mainWorker);
            workers.clear();
        }
        if (databaseEa != nullptr) VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
        databaseEa = nullptr;
        if (mainWorker != nullptr) VRAKWorkerFactory_destroyWorkerEx(factory, mainWorker, mainWorker);
        mainWorker = nullptr;
        VRAKWorkerFactory_delete(factory);
        factory = nullptr;
    }
    if (t_workers.serial == serial) {
        t_workers.serial = 0;
        t_workers.worker = nullptr;
    }
}

} // namespace zephc
