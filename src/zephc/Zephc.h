/* zephc: the project's small public API over the core (zephcore).
 *
 * A program makes one Participant per domain it joins; the participant owns
 * everything below it (the runtime it starts, its topics, writers and
 * readers) and takes it all down, in order, when it is destroyed:
 *
 *     zephc::ParticipantOptions options;            // domain 0, loopback
 *     auto participant = zephc::Participant::create(options);
 *     participant->registerType("Six", plugin);     // a PRESTypePlugin
 *     zephc::Topic *topic = participant->createTopic("Square", "Six");
 *     zephc::EndpointQos qos;                       // reliable, keep last 1
 *     zephc::Writer *writer = participant->createWriter(topic, qos);
 *     zephc::Reader *reader = participant->createReader(topic, qos, onData);
 *     writer->waitForMatch(1, std::chrono::seconds(5));
 *     writer->write(&sample);
 *     reader->take([](const zephc::SampleInfo &info, const void *data) {...});
 *     participant.reset();                          // readers, writers, topics,
 *                                                   // types, service, participant,
 *                                                   // transports, database
 *
 * Start-up: a worker factory, the active table database and its thread, a
 * system clock, a network configurator with the UDPv4, shared-memory and
 * intra-process transports (and the UDPv4 WAN one when asked, WanOptions)
 * and their default routes (the intra-process transport takes messages as
 * large as the shared-memory one, so that it never is the transport that
 * bounds a writer's batches and fragments, and queues 1,024 messages in
 * 1 MiB instead of ten, so that it takes the bursts of many writers in
 * this process writing at once; a send it refuses, when writers go on
 * faster than its receive thread drains it, is logged and, from a reliable
 * writer, repaired), then the participant
 * (its GUID prefix made from host, process and a counter unless given) and
 * its publication/subscription service. A participant holds up to 8,192
 * user writers and as many readers. Each writer (reader) has a
 * publisher (subscriber) of its own, so that its partition can change
 * alone (setPartition) and its coherent sets hold its own changes alone
 * (Writer::beginCoherentChanges), and the group has an exclusive area of its own
 * (unless ParticipantOptions::sharedGroupAreas), so that a write on one
 * endpoint does not wait for a receive on another. Its user traffic is received on the RTPS well-known user
 * unicast port of its domain and participant id (wellKnownPorts below).
 *
 * Builtin channels: after the service, the service request channel and
 * the locator ping channel (ParticipantOptions::serviceRequestChannel,
 * LocatorReachabilityOptions); both are taken down before discovery stops,
 * the ping channel freed once the participant's threads are gone.
 *
 * Discovery: by default the simple participant and endpoint discovery
 * plug-ins run on the participant (Discovery.cpp, the one place they are
 * made): it announces itself to its initial peers and the domain's
 * multicast group, and matches the endpoints of every participant of its
 * domain it hears from. The participant announces the core's own product
 * version (PRES_PRODUCT_VERSION_OWN), by which peers of this system decide
 * what it supports: two of our participants check each other's
 * instance-state consistency, so a reader with it and a writer without it
 * do not match (both see the incompatible reliability). A participant
 * asserted by hand has no known version and that check is skipped for it.
 * With DiscoveryMode::Manual nothing is announced
 * and two participants are matched by hand: each endpoint describes itself
 * (Writer::announcement, Reader::announcement) as discovery would announce
 * it, and the other side asserts that description
 * (Participant::assertRemote).
 *
 * Endpoints of one participant: a writer and a reader of the same topic in
 * one participant match each other, whatever the discovery mode, by the
 * same rules and with the same statuses as a peer's (QoS, partitions,
 * matched counts, a transient-local writer's history for a later reader).
 * Each writer and reader is entered in its own service as a remote
 * endpoint too (the endpoint property's self-assertion), so the match and
 * the samples take the path a peer's do, through the transports; deleting
 * either side unmatches the other. Application endpoints only: the
 * builtin ones (discovery, security, the channels) do not match their
 * own participant. ParticipantOptions::matchOwnEndpoints turns it off.
 *
 * Threads: every call may be made from any thread (creation and deletion
 * of one participant's entities are serialised by the participant); the
 * library keeps one core worker per calling thread and participant. An
 * entity must not be used while another thread deletes it. A data-available callback
 * runs on a receive thread of the participant and may call take on its
 * reader; it must not create or delete entities.
 *
 * Results: calls that can fail return false or null and log what failed
 * through the core's log; nothing throws out of the library.
 *
 * Data representation and unregister (EndpointQos::dataRepresentation,
 * autodisposeUnregisteredInstances): endpoints default to XCDR1, as they
 * always wrote and read, and may be set to XCDR2. What changed for
 * callers: Writer::unregister now disposes the instance too, as DDS
 * writers do by default, so readers (ours and other vendors') see an
 * unregistered instance disposed rather than without writers; a writer
 * that must keep the old behaviour sets autodisposeUnregisteredInstances
 * off.
 */
#ifndef zephc_Zephc_h
#define zephc_Zephc_h

#ifndef __cplusplus
#error "zephc/Zephc.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/* What a program using the library builds against: this header includes
 * the standard library's alone, so the installed include folder (the zeph
 * package's zeph::zephc, pkg-config's zephc) is all a program needs, and
 * it links with libzephc alone. The core's types appear as declarations
 * only (the security plug-ins, the core objects below the API); code that
 * uses them includes the core's headers itself and links libzephcore. */

/* What the library exports: it is built with hidden visibility. */
#define ZEPHC_EXPORT __attribute__((visibility("default")))

struct DISCPluginManager;
struct ORX_MonitoringProperty_t;
struct PRESParticipant;
struct PRESParticipantSecurity;
struct PRESParticipantSecurityToken;
struct PRESPsServiceInterceptor;
struct PRESPsServiceSecurityOperations;
struct PRESPsService;
struct PRESPsServiceBuiltinChannelForwarder;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKWorker;

namespace zephc {

/* ---- GUIDs -------------------------------------------------------------- */

/* An RTPS GUID: the participant's prefix (three words) and the entity id,
 * in host order, as the core's MIGRtpsGuid (zephc/CoreGuid.h converts). */
struct GuidPrefix {
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
};
struct Guid {
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t objectId;
};

/* ---- Ports -------------------------------------------------------------- */

/* The RTPS well-known port mapping (port base 7400, domain gain 250,
 * participant gain 2, offsets 0, 10, 1, 11). */
struct WellKnownPorts {
    uint32_t metatrafficMulticast;
    uint32_t metatrafficUnicast;
    uint32_t userMulticast;
    uint32_t userUnicast;
};
/* The ports of domainId (0..232) and participantId (0..119); all zero when
 * either is out of range or a port would not fit in 16 bits. */
ZEPHC_EXPORT WellKnownPorts wellKnownPorts(int32_t domainId, int32_t participantId) noexcept;

/* ---- Properties ------------------------------------------------------------- */

/* One name/value property, as the core's property lists hold it: the
 * settings the core and its plug-ins read by name ("dds.data_writer.
 * history.plugin_name", ...). Copied into the core's list at creation.
 * A participant's property with propagate set is also announced to its
 * peers with simple discovery (host name, process id and the like, which
 * a peer's built-in participant reader reports); others never leave the
 * process. Names are not empty (an empty one fails creation); of two
 * properties with one name the first counts. */
struct Property {
    std::string name;
    std::string value;
    bool propagate = false;
};

/* ---- QoS ------------------------------------------------------------------ */

enum class Reliability { BestEffort, Reliable };
enum class Durability { Volatile, TransientLocal };
enum class HistoryKind { KeepLast, KeepAll };

/* A writer's batching: it gathers the samples it writes into batches and
 * sends each batch as one DATA_BATCH submessage (several samples in one
 * datagram), instead of one DATA per sample. Off by default, as a
 * production DDS has it. Readers need no setting: every reader of this
 * library takes a batch's samples one by one, each once and in order, as
 * if they had come alone.
 *
 * A batch goes out when it holds maxSamples samples, when the next sample
 * would take its serialized data beyond maxDataBytes, when maxFlushDelay
 * has passed since its first sample, on Writer::flush, and before the
 * writer is deleted. Limits of -1: unlimited (not both); 0 or below -1
 * fails creation. A negative maxFlushDelay: never (a partial batch waits
 * for the next writes or a flush). A sample whose serialized size exceeds
 * maxDataBytes goes in a batch of its own. A batch is never fragmented:
 * a sample too large for one datagram of the transport cannot be written
 * by a batching writer. The writer's history holds the samples of the
 * batch in progress: with keep last N, a sample replaces the older ones
 * of its instance even before they went out (readers never get those), so
 * a batching keep-last writer wants a depth of at least the samples a
 * batch holds per instance.
 *
 * A reliable keep-all writer with a sample limit (the smaller of
 * EndpointQos::maxSamples and maxSamplesPerInstance that is set) holds
 * at most a thirty-second of it in one batch (at least one sample), below
 * maxSamples when that is larger or unlimited: a batch enters the history
 * whole and the writer blocks on the limit until the reader acknowledges,
 * so a batch of a large share of it would leave little of the limit for
 * the samples in flight. Other writers, and the defaults, are unchanged.
 *
 * A writer of a type declared with the generated-type engine
 * (zephc/TopicType.h) batches as any other (it used to be refused): a
 * batch bounded by maxDataBytes alone holds as many samples as fit of the
 * type's smallest serialized one, and each sample of a batch aligns from
 * its own start, whatever the lengths before it.
 *
 * Batching is for peers of this system: Eclipse Cyclone DDS does not take
 * DATA_BATCH (it drops it), so a writer that Cyclone DDS readers must
 * hear keeps batching off. Readers ignore the setting. */
struct BatchQos {
    bool enabled = false;
    int32_t maxSamples = -1;
    int32_t maxDataBytes = 1024;
    std::chrono::microseconds maxFlushDelay{-1};
};

/* The data representations of the XTypes standard: XCDR1 (plain and
 * parameter-list CDR, encapsulations 0x0000 to 0x0003) and XCDR2
 * (encapsulations 0x0006 to 0x000B). */
enum class DataRepresentation { Xcdr1, Xcdr2 };

/* What the examples set on writers and readers. Limits of -1: unlimited.
 *
 * A reliable writer keeps at most a send window of samples unacknowledged
 * by its slowest reader (its writes block beyond it). The window starts at
 * 64 samples and is reviewed every 100 ms: it doubles, up to 256 samples,
 * while repairs are at most half of what the writer sends, and halves, down
 * to 64, after three reviews with more (a writer that sends nothing, once
 * its window is at 256, is not reviewed again until it sends, so an idle
 * writer costs no wake-ups); it never holds more than 8 MiB of
 * the largest sample written since the last review (so 128 samples of 64
 * KiB, 256 of 32 KiB or less, and never fewer than 64), about what a
 * reader's socket buffer takes at once. A HEARTBEAT asking for an acknowledgement goes with every
 * thirty-second of the window's samples (every eighth sample of the
 * window of 256, every second of 64; every sample when maxSamples or
 * maxSamplesPerInstance is below 32), and every 2 ms while samples are
 * unacknowledged; readers answer after up to 500 us, once for the
 * HEARTBEATs that came meanwhile. An ACKNACK or NACK_FRAG is answered
 * with up to 1 MiB of repairs at once (all the missing fragments of a
 * 1 MiB sample), the first fragment asked for in any case.
 *
 * A reader that leaves samples unacknowledged through maxHeartbeatRetries
 * periodic HEARTBEATs without answering one (a process that died or was
 * stopped, a link that went down, a locator reported unreached) is made
 * inactive: the writer stops waiting for it, so it no longer holds the
 * send window or a keep-all history against the other readers, which
 * would otherwise get one sample per write's blocking time until the dead
 * reader's lease ran out. A reader that answers stays active however
 * slowly it takes (a keep-all reader whose history is full holds the
 * writer up as long as it stays full). An inactive reader keeps getting
 * HEARTBEATs and its next answer makes it active again; samples the
 * writer dropped meanwhile it does not get.
 *
 * A reader that leaves the periodic HEARTBEATs unanswered through four
 * of them is sent the next ever further apart: each after twice the
 * spacing of the last, up to 4 s, and again every 2 ms once it answers (a
 * dead peer, or a forged announcement naming another host's address,
 * draws one every few seconds rather than 500 a second). A live reader
 * answers within the period and never notices, and one whose answers a
 * lossy link drops now and then keeps the period; being made inactive
 * takes as long as before.
 *
 * A reliable reader keeps samples in reassembly (fragmented samples that
 * wait for missing fragments) for as many as a writer keeps
 * unacknowledged: under loss every sample that lost a fragment waits
 * there for its repair. Each is held in a buffer of the type's bound, so
 * the room follows the bound: per remote writer a writer's largest send
 * window of such samples (8 MiB of them, 64 to 256 samples) but at most
 * 64 MiB of buffers, and twice that in all (at most 256 samples), each
 * writer at most half: a faulty or hostile writer announcing small
 * fragmented samples leaves room for another. A best-effort reader keeps
 * 4, making room by dropping the oldest. */
struct EndpointQos {
    Reliability reliability = Reliability::Reliable;
    Durability durability = Durability::Volatile;
    HistoryKind history = HistoryKind::KeepLast;
    int32_t historyDepth = 1;
    int32_t maxSamples = -1;
    int32_t maxInstances = -1;
    int32_t maxSamplesPerInstance = -1;
    /* Partition names; empty: the default partition. At most 255
     * characters joined by commas. */
    std::vector<std::string> partition;
    /* Instance-state consistency. A reader (reliable, keyed topic) with it
     * recovers the instance states of a writer it lost when they meet
     * again: it asks the writer's participant for the states changed since
     * and applies them (instances disposed meanwhile read as disposed). A
     * writer with it answers such requests; a reader with it matches only
     * writers with it. Either side has a companion endpoint in its
     * publisher or subscriber, never announced by itself. Needs the
     * participant's service request channel; without it creation fails.
     * With security plug-ins creation fails too: the requests of an
     * authenticating participant go out on a secure service request
     * writer, which the participant does not make yet. */
    bool instanceStateConsistency = false;
    /* Readers of keyed topics: a dispose that reaches an instance without
     * writers (its writer was lost, or unregistered it) makes it disposed;
     * off, the instance stays without writers and the dispose changes
     * nothing. Unset: on for a reader with instanceStateConsistency, off
     * for any other. Recovery needs it on: the instances of a lost writer
     * are without writers when its states come back, so a dispose missed
     * meanwhile reads as disposed only with it; a consistent reader that
     * sets it off recovers the states of instances written meanwhile but
     * not their disposes. Writers ignore it. */
    std::optional<bool> propagateDisposeOfUnregisteredInstances;
    /* Reliable writers: the periodic HEARTBEATs (one every 2 ms while
     * samples are unacknowledged) a reader may leave unanswered before it
     * is made inactive, as above. Unset: 1000, about 2 s (more on a loaded
     * machine, whose events run late): a live reader answers within
     * milliseconds, and a dead one holds the other readers up for seconds
     * only. Negative: never. Readers ignore it. */
    std::optional<int32_t> maxHeartbeatRetries;
    BatchQos batch; /* writers only */
    /* Writers: coherent access (the presentation of the writer's own
     * publisher, topic scope): what the writer writes between
     * Writer::beginCoherentChanges and endCoherentChanges is one coherent
     * set. Readers: a reader with it (its own subscriber's presentation)
     * hands out the samples of a set only once the whole set has come (a
     * set its writer never ended is never handed out), and matches only
     * writers with it (both sides see the incompatible presentation, policy
     * id 3); a reader without it takes a coherent writer's samples as they
     * come. Off by default. */
    bool coherentAccess = false;
    /* Writers: the writer's property list, read by the core with the
     * participant's (ParticipantOptions::properties) beneath it, a name
     * here replacing the participant's. Its writer history: "dds.data_writer.
     * history.plugin_name" names the plug-in ("dds.data_writer.history.
     * memory_plugin.builtin", the default; "dds.data_writer.history.
     * odbc_plugin.builtin", the database history, once the participant's
     * properties registered it), and the plug-in's attributes follow its
     * name ("dds.data_writer.history.odbc_plugin.builtin.dsn", ...). A name
     * no registered plug-in has, or attributes the plug-in refuses, fail
     * creation (logged; nothing of the writer remains). At most 32
     * properties in 4 KiB of names and values (each with its NUL); more
     * fail creation. Readers: their property list, with the same limits;
     * "dds.data_reader.is_isolated" = "true" makes an isolated reader,
     * which matches no writer, of this participant or a peer (it is not
     * entered in its own service, and its subscriber's partition is one
     * of its own that no other endpoint names, so only a peer naming
     * every partition with "*" could reach it); it receives only what is
     * fed to it through its remote-writer queues
     * (zephc/DdsRemoteWriterQueues.h). Its EndpointQos::partition is not
     * used, and Reader::setPartition refuses it (false). */
    std::vector<Property> properties;
    /* The data representation. A writer writes its first one (empty: XCDR1,
     * the DDS default) and announces that one alone; the rest of its list
     * is not used. A reader accepts the ones listed (empty: XCDR1 alone, the
     * DDS default) and announces them. Discovery announces a list other
     * than XCDR1 alone (PID_DATA_REPRESENTATION), and a writer matches a
     * reader when its representation is in the reader's list; otherwise
     * neither matches and both see the incompatible data representation
     * (policy id 23). A writer of XCDR2 writes the XCDR2 encapsulation its
     * type plug-in chooses by the type's extensibility: PLAIN_CDR2 (0x0007
     * on this little-endian host) for a final type, DELIMITED_CDR2 (0x0009)
     * for an appendable one, PL_CDR2 (0x000B) for a mutable one; the type
     * plug-in must write and read XCDR2 (the examples' types do). A reader
     * takes the samples of each encapsulation it accepts. A representation
     * listed twice fails creation. */
    std::vector<DataRepresentation> dataRepresentation;
    /* Writers of keyed topics: an unregister also disposes the instance
     * (DDS's autodispose_unregistered_instances), so readers see it
     * disposed; on by default, as DDS has it. Before this setting an
     * unregister never disposed: a writer whose readers must see its
     * unregistered instances without writers, not disposed, sets it off.
     * Readers ignore it. */
    bool autodisposeUnregisteredInstances = true;
};

/* ---- Participant options ---------------------------------------------------- */

/* The transports a participant installs (a mask). TRANSPORT_ALL leaves
 * the UDPv4 WAN transport out: it is asked for by name. The participant
 * announces a locator of each one it installs (UDP first, then shared
 * memory, then intra-process), and its writers and readers send to a
 * peer's closest one alone: a peer in this process over the intra-process
 * transport, one on this host over shared memory, others (and peers of
 * other vendors, which announce UDP only) over UDP. Without UDPv4 and
 * WAN, discovery goes over shared memory and within the process to the
 * participants of this host, and plain initial peers are skipped. */
enum TransportMask : uint32_t {
    TRANSPORT_UDPV4 = 0x1,
    TRANSPORT_SHMEM = 0x2,
    TRANSPORT_INTRA = 0x4,
    TRANSPORT_ALL = 0x7,
    TRANSPORT_UDPV4_WAN = 0x8,
};

/* The UDPv4 WAN transport (TRANSPORT_UDPV4_WAN), for participants that
 * reach each other across NATs. Instead of or beside plain UDPv4 the
 * participant then announces WAN locators: the UUID of its address
 * (ParticipantOptions::address, the one interface the transport uses),
 * its public address and, as the port, RTPS port + WAN_PORT_OFFSET, the
 * UDP port each RTPS port is received on. It sends binding pings to its
 * WAN initial peers and to the peers it learns of, and a peer that sees
 * them come from the announced public address keeps sending there along
 * the mapping the pings keep open. Without plain UDPv4 the participant
 * uses no multicast (multicastAddress is not used) and refuses manual
 * matching (assertRemote: announcements carry plain UDPv4 locators). */
constexpr uint32_t WAN_PORT_OFFSET = 125;
struct WanOptions {
    /* The IPv4 address peers reach this participant at (behind a NAT: the
     * NAT's outside address, with RTPS port + WAN_PORT_OFFSET forwarded to
     * this host), dotted IPv4 (anything else fails creation); empty:
     * ParticipantOptions::address. The ports are fixed as above. Peers keep sending to the announced address
     * even when this participant's pings reach them from another one. An
     * address is always announced: with the UUID-only form peers would
     * have to learn it from the pings, and a peer that hears of the
     * participant before its first ping could not route to it. */
    std::string publicAddress;
    /* How often binding pings go to each WAN peer, ms; 0 or less fails
     * creation. */
    int32_t bindingPingPeriodMilliseconds = 1000;
};

enum class DiscoveryMode {
    Simple,  /* the simple participant and endpoint discovery plug-ins */
    Simple2, /* as Simple, with the second simple participant discovery:
              * small bootstrap announcements, the full participant data
              * on the reliable configuration channel. For peers of this
              * system that run Simple2 too: other DDS implementations, and
              * our Simple participants, drop the bootstrap announcements
              * and never match such a participant */
    Manual,  /* none: endpoints are matched with Participant::assertRemote */
};

/* Security plug-ins, as the core's own interfaces take them. Without a
 * block (or with a block without plug-in suite) the participant has no
 * security and nothing of the below exists.
 *
 * With one, the participant is created with the block (its suite and local
 * handles), and the runtime adds, after the service:
 *   - the security channel, whose samples of "[ParticipantGenericMessage]"
 *     messageForwarder makes and converts (the service's builtin channel
 *     forwarder from then on);
 *   - the security message handlers, which take the handshakes,
 *     authentication requests and token messages the service's dispatch
 *     receives;
 *   - the crypto-token channel the service sends endpoint crypto tokens
 *     through (the channel's volatile secure writer);
 *   - remote-participant operations that lend and take back the channel's
 *     samples.
 * With the library's own forwarder (zephc::genericMessageForwarder(),
 * zephc/GenericMessage.h) the runtime also makes, before discovery
 * announces the participant, the builtin stateless (0x000201C3/C4) and
 * volatile secure (0xFF0202C3/C4) message writers and readers of
 * "ParticipantGenericMessage", whose readers hand received messages to the
 * service's dispatch.
 * The channel is enabled (the participant writes security messages) once
 * the participant's builtin stateless and volatile secure message writers
 * exist; until then (always, with another forwarder) every security
 * message write is refused and logged by the core.
 * Deletion: the handlers go first, then the channel leaves the participant
 * (its held messages go back), then discovery, the service and the
 * participant; the channel itself is deleted last, once no record can hand
 * a sample back. Both records must outlive the participant. */
struct SecurityOptions {
    const PRESParticipantSecurity *block = nullptr;
    const PRESPsServiceBuiltinChannelForwarder *messageForwarder = nullptr; /* required with a block */
    /* The participant's identity and permissions tokens as its
     * authentication and access control plug-ins made them (classId null:
     * none), announced in its participant data: without an identity token
     * peers treat it as unauthenticated. Copied as they are; what they
     * point at stays the caller's and outlives the participant, which
     * hands them back to the suite's return operations at deletion. The
     * options point at the caller's token records (null: none, as a token
     * with classId null): the records are copied at creation, what they
     * point at is kept as above. */
    const PRESParticipantSecurityToken *identityToken = nullptr;
    const PRESParticipantSecurityToken *permissionsToken = nullptr;
    /* The crypto plug-in of user writers and readers: the registration of
     * local writers and readers (the two register slots and the group
     * digest slot of endpointCrypto; its other slots are not used, the
     * library keeps its own) and the interceptor, which makes their crypto
     * tokens and encodes what they send (PsServiceSecurity.h). Decoding
     * what peers send goes through the block's suite. A writer or reader
     * whose topic access control protects (its submessages or payload) is
     * registered when created, exchanges crypto tokens with each matched
     * peer endpoint and is linked to it once both sides hold each other's
     * tokens; its traffic then goes out protected only. Without an
     * interceptor (the default) no user endpoint is registered, and one
     * whose topic access control protects never links to a peer (nothing
     * is sent in clear). Both records must outlive the participant. */
    const PRESPsServiceSecurityOperations *endpointCrypto = nullptr;
    const PRESPsServiceInterceptor *interceptor = nullptr;
};

/* Which of our locators each peer's traffic really reaches. Every ping
 * period the participant sends each locator its peers announced one ping
 * naming that locator; every check period it tells each peer whose pings
 * changed which of its own locators those pings still reach (a locator
 * reachability request on the service request channel), and the peer's
 * writers and readers stop sending to a locator reported unreached until
 * a later report lists it again. A peer is told a locator is unreached
 * once its pings to it stayed away for the lease this participant
 * announces. Periods and lease in milliseconds; 0 or less: never (no
 * pings; no reports; a lease that never runs out, the default, so peers
 * are only told what their pings reach at first). Both periods default to
 * thirty seconds: with the default lease a ping after the first ones that
 * reached a locator changes nothing, and each ping wakes a receive thread
 * of the peer per locator it names (at ten seconds the pings were about a
 * quarter of what an idle participant with a matched peer did, at one a
 * second most of it). A participant hears which of a new peer's
 * locators its pings reach within about two periods of meeting it (and
 * sends to every one of them meanwhile); a shorter lease needs shorter
 * periods (a ping period of a third of the lease or less, so that one lost
 * ping does not report a locator unreached). */
struct LocatorReachabilityOptions {
    int32_t leaseMilliseconds = 0;
    int32_t pingPeriodMilliseconds = 30000;
    int32_t checkPeriodMilliseconds = 30000;
};

/* The default of ParticipantOptions::remoteEndpointShare: the core's own
 * default share (the library checks that the two agree). */
constexpr int32_t REMOTE_ENDPOINT_SHARE_DEFAULT = 256;

struct ParticipantOptions {
    int32_t domainId = 0;
    /* -1: the first id (0..119) whose user unicast port is free on address. */
    int32_t participantId = -1;
    /* The address the participant's user traffic is received on. */
    std::string address = "127.0.0.1";
    DiscoveryMode discovery = DiscoveryMode::Simple;
    /* Peers the participant announces itself to: "address" (participants
     * 0..4 of the domain on that host), "address:participantId", a
     * multicast group address, or (with TRANSPORT_UDPV4_WAN) a WAN peer
     * "udpv4_wan://host:port", port being the public UDP port the peer
     * receives its discovery traffic on (for a participant of this
     * library: its metatraffic unicast port + WAN_PORT_OFFSET). A peer that
     * is none of these fails creation; so does a WAN peer without the WAN
     * transport, and a plain one without UDPv4 (skipped instead when the
     * transports are shared memory and/or intra-process alone). The
     * participant's own metatraffic port on a loopback address or on its
     * own address is no destination: its announcements do not come back
     * to it. */
    std::vector<std::string> initialPeers{"239.255.0.1", "127.0.0.1"};
    /* The group the participant's discovery traffic is received on (the
     * domain's metatraffic multicast port); empty: unicast only. */
    std::string multicastAddress = "239.255.0.1";
    uint32_t transports = TRANSPORT_ALL;
    WanOptions wan; /* with TRANSPORT_UDPV4_WAN */
    /* All zero: made from the host, the process and a counter. */
    GuidPrefix guidPrefix{0, 0, 0};
    SecurityOptions security;
    /* With simple discovery, the lease the participant announces: a peer
     * that hears nothing from it for that long removes it with its
     * endpoints (a process killed without a word is gone from its peers
     * within it). The participant announces itself every third of the
     * lease (every 3.3 s at the default of 10 s). Zero or less fails
     * creation. */
    int32_t leaseSeconds = 10;
    /* The participant's user data (USER_DATA), announced to its peers with
     * simple discovery; empty: none. At most 256 octets; more fails
     * creation. */
    std::vector<uint8_t> userData;
    /* With simple discovery, the announcements the participant sends when
     * it starts, the first at once and the rest 2 to 20 ms apart, before
     * the periodic ones (a third of the lease, at most 30 s). A peer whose
     * port was not yet bound when the first one came (two participants
     * started together), or a lost datagram, then finds the participant
     * within tens of milliseconds instead of a whole period. A participant
     * discovered while they go out learns of this one from the next of
     * them, at most 20 ms later; one discovered later (started after the
     * burst was over) is sent as many, at least two, the first at once,
     * since until the next period it learns of this participant from them
     * alone. Less than 1 fails creation. */
    int32_t initialAnnouncements = 5;
    /* The builtin service request channel (writer and reader of
     * "PRESServiceRequest"), through which participants send each other
     * directed requests, and over it the locator ping channel
     * (locatorReachability), which the participant runs unless it has
     * security (the channel's secure service request writer does not
     * exist yet). Off: neither; peers then send this participant no
     * requests and it reports no reachability. */
    bool serviceRequestChannel = true;
    LocatorReachabilityOptions locatorReachability;
    /* How long the participant's deletion waits for its threads (one still
     * in a listener) before it logs that one does not respond; it then
     * waits again, as it frees nothing a thread may still use. Less than 1
     * fails creation. */
    int32_t shutdownWaitMilliseconds = 10000;
    /* Every writer's publisher and reader's subscriber works inside the
     * participant's area instead of an area of its own: a write and a
     * receive on another endpoint then wait for each other. */
    bool sharedGroupAreas = false;
    /* A writer and a reader of one topic in this participant match each
     * other (the default, see "Endpoints of one participant" above). Off:
     * its endpoints match those of other participants alone, as a program
     * that only talks to its peers may want; fixed at creation. */
    bool matchOwnEndpoints = true;
    /* The most user writers, and the most user readers, one remote
     * participant has this participant hold for it, out of the 9,216 of
     * each held for its own endpoints (which it enters as remote ones to
     * match them, see above) and all peers together. A peer announcing more is refused
     * the rest: they do not match here (the peer's own side may still
     * count a match with this participant's endpoints), they are counted
     * for the peer and logged in one rate-limited warning line, and
     * discovery keeps nothing of them (announced again, an endpoint is
     * refused again while the share is full). A peer announcing endpoints
     * without end thus uses up its own share only, and the endpoints of
     * every other peer still match at once; the share is free again once
     * the peer leaves. 0 or less: no share, peers take
     * from the 9,216 as they come. */
    int32_t remoteEndpointShare = REMOTE_ENDPOINT_SHARE_DEFAULT;
    /* The participant's property list (the core's participant property
     * list, PRESParticipant's property.propertyList), which its service
     * reads when it registers the writer-history plug-ins: the database
     * history ("dds.data_writer.history.odbc_plugin.builtin") is
     * registered when "dds.data_writer.history.odbc_plugin.builtin.dsn"
     * (or "dds.data_writer.history.odbc_plugin.dsn") names a data source,
     * or "dds.data_writer.history.plugin_name" names the plug-in; its
     * attributes come from the properties under those names (the data
     * source's "dsn", "username", "password", ...), and a plug-in that
     * refuses them fails creation. Each writer reads these beneath its own
     * (EndpointQos::properties): a "dds.data_writer.history.plugin_name"
     * here is the history of every writer that names none, the participant's
     * builtin writers (the service request channel's, discovery's) among
     * them, and "dsn" here
     * the data source of every database history. The core keeps room for
     * 32 properties in 1 KiB of names and values (each with its NUL) in
     * a participant's list, its own and each peer's; a longer list here
     * widens that room to fit it. */
    std::vector<Property> properties;
    /* The kind of service the participant announces in its discovery data
     * (the core's service QoS, PRESParticipantProperty::serviceKind); peers
     * keep it in their record of this participant. 0: no service, an
     * application; SERVICE_KIND_COLLECTING: a collecting service, which
     * the monitoring library lets in. */
    int32_t serviceKind = 0;
    /* Monitoring (zephc/DdsMonitoringProperty.h): null, the default, is
     * none and nothing of the monitoring library is loaded or called. Not
     * null: the first participant created with it loads the monitoring
     * library ("orxmonitoring2"), which brings up its own participant
     * (property->domain_id, 2 by default) with its three writers; the
     * record is copied then, and later participants' records are not read.
     * The library goes once the last participant created with monitoring
     * is deleted. A participant whose monitoring cannot start is not
     * created. The record stays the caller's. Such a participant, and the
     * topics, writers and readers made on it (not those of content-filtered
     * topics), are resources of the library, asserted after their
     * creation and deleted before they go; the library's participant
     * ignores every participant that does not announce
     * SERVICE_KIND_COLLECTING. While such a participant exists the log is
     * routed through the advanced logger (zephc/ZephcLogger.h), so that
     * its lines also become Logging samples; unless the process routes
     * the log itself, zephc installs that routing with the first and
     * removes it with the last, and the lines printed, or given to the
     * output hook in place before, stay as the core composes them. */
    const ::ORX_MonitoringProperty_t *monitoring = nullptr;
};

/* The service kind a collecting service of the monitoring topics announces
 * (ParticipantOptions::serviceKind). */
constexpr int32_t SERVICE_KIND_COLLECTING = 8;

/* ---- Samples ------------------------------------------------------------- */

enum class InstanceState { Alive = 1, Disposed = 2, NoWriters = 4 };

/* What take reports with each sample. */
struct SampleInfo {
    bool validData; /* false: only the instance state changed */
    InstanceState instanceState;
    uint8_t instanceKeyHash[16]; /* the instance's key hash */
    uint64_t publicationSn;      /* the writer's sequence number */
    int64_t sourceTimestampNs;   /* -1: none */
};

/* ---- Manual matching ----------------------------------------------------- */

/* An endpoint as discovery announces it: enough for the other side to
 * assert it. toText/fromText carry it between processes as one line. */
struct Announcement {
    bool isWriter = false;
    Guid guid{0, 0, 0, 0};
    std::string topic;
    std::string type;
    Reliability reliability = Reliability::Reliable;
    Durability durability = Durability::Volatile;
    std::string partition; /* names joined by commas */
    std::string address;   /* IPv4 */
    uint32_t port = 0;     /* its user unicast port */
    /* The representations it announces (EndpointQos::dataRepresentation:
     * a writer's first one, a reader's list); empty: XCDR1. In the text
     * form a last field ("xcdr2", "xcdr1,xcdr2") when not empty. */
    std::vector<DataRepresentation> dataRepresentation;

    ZEPHC_EXPORT std::string toText() const;
    /* false (out untouched) when text is not one toText made. */
    ZEPHC_EXPORT static bool fromText(const std::string &text, Announcement *out);
};

class Participant;
class Runtime;
struct ReaderListenerRecord;
struct FilteredReaderLink;
struct TypeRecord;

/* ---- Entities ------------------------------------------------------------- */

class ZEPHC_EXPORT Topic {
public:
    const std::string &name() const { return name_; }
    const std::string &typeName() const { return typeName_; }
    /* Whether its type has a key (instances, dispose). */
    bool keyed() const { return keyed_; }

private:
    friend class Participant;
    friend struct EndpointRecords;
    Topic() = default;
    std::string name_;
    std::string typeName_;
    void *core_ = nullptr; /* PRESTopic */
    bool keyed_ = false;
    int32_t users_ = 0; /* writers and readers on it */
};

/* A content-filtered topic: readers created on it receive, of the samples
 * of its related topic, those that pass its filter (the SQL filter class
 * "DDSSQL", zephc/SqlFilter.h; grammar in docs/api.md). */
class ZEPHC_EXPORT ContentFilteredTopic {
public:
    const std::string &name() const { return name_; }
    Topic *relatedTopic() const { return related_; }
    const std::string &expression() const { return expression_; }
    const std::vector<std::string> &parameters() const { return parameters_; }
    /* Compiles the expression with the new parameters and hands the new
     * filter to every reader on the topic (each announces it again): the
     * samples they receive from then on pass the new filter. false, with
     * the parameters and filter in force kept, when the filter refuses
     * them (their number must be the same as the parameters the expression
     * names, at least) or the change fails. Application threads only. */
    bool setParameters(const std::vector<std::string> &parameters);

private:
    friend class Participant;
    friend struct EndpointRecords;
    ContentFilteredTopic() = default;
    Participant *participant_ = nullptr;
    Topic *related_ = nullptr;
    void *core_ = nullptr; /* PRESContentFilteredTopic */
    std::string name_;
    std::string expression_;
    std::vector<std::string> parameters_;
    int32_t users_ = 0; /* readers on it */
};

/* What a name stands for in a participant: a topic, a content-filtered
 * topic, or neither (both null). */
struct TopicDescription {
    Topic *topic = nullptr;
    ContentFilteredTopic *filteredTopic = nullptr;
};

/* Matched counts as the match statuses give them. */
struct MatchedStatus {
    int32_t current = 0;
    int32_t total = 0;
};

/* An incompatible-QoS status: how many remote endpoints of the topic did
 * not match for their QoS, and the policy id (the DDS standard's: 2
 * durability, 11 reliability, ...) of the last; -1 values when the status
 * cannot be read. */
struct IncompatibleQosStatus {
    int32_t total = 0;
    int32_t lastPolicyId = 0;
};

/* The core's counts of a writer: the samples its history holds and the
 * samples it pushed to readers, read together; all -1 when they cannot
 * be read. */
struct WriterCounts {
    int64_t sampleCount = -1;
    int64_t pushedSampleCount = -1;
};

class ZEPHC_EXPORT Writer {
public:
    /* Publishes one sample of the topic's type. A full history (keep all,
     * reliable) blocks while acknowledgements are due. A batching writer
     * (EndpointQos::batch) puts the sample into its batch in progress,
     * which goes out later (BatchQos). */
    bool write(const void *sample);
    /* As write, with the sample's source timestamp given (nanoseconds
     * since the epoch of the system clock, as SampleInfo's) instead of
     * read from the clock: readers see it as the sample's source time (an
     * echo that carries the time of what it answers). It goes out in the
     * wire's units of 2^-32 s rounded up, as Cyclone DDS writes its
     * nanoseconds, so that a reader that rounds down reads it back
     * unchanged (SampleInfo rounds up: ours may read one more). false for
     * a negative time, and as write. */
    bool write(const void *sample, int64_t sourceTimestampNs);
    /* Disposes the sample's instance (keyed types only). A batching writer
     * puts the dispose into its batch, after the samples written before. */
    bool dispose(const void *sample);
    /* Unregisters the sample's instance (keyed types only). With
     * EndpointQos::autodisposeUnregisteredInstances (the default) it
     * disposes the instance first, so readers see it disposed; without,
     * readers see it without writers once no other writer has it. A
     * batching writer sends its batch in progress first. */
    bool unregister(const void *sample);
    /* Sends a batching writer's batch in progress now, blocking while a
     * full history waits for acknowledgements; true with nothing to send
     * or without batching. */
    bool flush();
    /* -1 values when the status cannot be read. */
    MatchedStatus publicationMatched();
    /* Readers that requested more than the writer offers. */
    IncompatibleQosStatus offeredIncompatibleQos();
    WriterCounts counts();
    /* Waits until at least count readers match; false at the deadline. */
    bool waitForMatch(int32_t count, std::chrono::milliseconds limit);
    /* Waits until every matched reader acknowledged what the writer
     * wrote, at most limit; true at once for a best-effort writer or one
     * with nothing unacknowledged, false at the deadline or on an error
     * (logged by the core). */
    bool waitForAcknowledgments(std::chrono::milliseconds limit);
    /* Moves the writer to the partition names (empty: the default one).
     * Discovery announces it again and both sides match anew: readers the
     * new partition does not meet unmatch and get no further sample,
     * readers it now meets match. false (logged by the core; the
     * partition as it was) when the names are too long (as
     * EndpointQos::partition) or the change fails. With monitoring on,
     * the writer's publisher reports the new partition (an update Event). */
    bool setPartition(const std::vector<std::string> &names);
    /* Begin and end one coherent set of a writer with coherent access
     * (EndpointQos::coherentAccess) through its own publisher: the
     * samples, disposes and unregisters between them reach readers with
     * coherent access as one set, once end is called. Pairs nest; the
     * outermost pair makes the set. false (logged, nothing changed) for a
     * writer without coherent access, for an end without a begin, and
     * when the core fails (an end whose writer could not close its set
     * keeps it open: a later end closes it). A set still open when the
     * writer is deleted is never handed out by a reader. */
    bool beginCoherentChanges();
    bool endCoherentChanges();
    Announcement announcement() const;
    const Guid &guid() const { return guid_; }
    /* Its publisher's instance-state writer (EndpointQos::
     * instanceStateConsistency); all zeros without one. */
    const Guid &instanceStateGuid() const { return companionGuid_; }

private:
    friend class Participant;
    friend struct EndpointRecords;
    Writer() = default;
    Participant *participant_ = nullptr;
    Topic *topic_ = nullptr;
    void *core_ = nullptr;                   /* PRESPsWriter */
    void *group_ = nullptr;                  /* its own publisher */
    VRAKExclusiveArea *groupArea_ = nullptr; /* the publisher's own area, destroyed after it */
    void *companion_ = nullptr;              /* instance-state writer of the publisher, or null */
    Guid companionGuid_{0, 0, 0, 0};
    Guid guid_{0, 0, 0, 0};
    EndpointQos qos_;
};

class Reader;
/* Called on a receive thread when new data is in reader's queue. */
using DataAvailable = std::function<void(Reader &)>;

/* A reader's subscription-matched status as one match change leaves it:
 * the counts, the change of this call (+1 a writer matched, -1 one
 * left) and the writer concerned, its GUID as a publication handle (the
 * prefix words, then the entity id, each big-endian). */
struct SubscriptionMatchedStatus {
    int32_t totalCount = 0;
    int32_t totalCountChange = 0;
    int32_t currentCount = 0;
    int32_t currentCountChange = 0;
    uint8_t lastPublicationHandle[16] = {};
};
/* Called on a thread of the participant once per match change of the
 * reader (one writer matched or left), in the order of the changes. */
using SubscriptionMatched = std::function<void(Reader &, const SubscriptionMatchedStatus &)>;

/* The core's counts of a reader: the samples its queue holds and their
 * peak, the samples and bytes its protocol readers received, read
 * together; all -1 when they cannot be read. */
struct ReaderCounts {
    int64_t sampleCount = -1;
    int64_t sampleCountPeak = -1;
    int64_t receivedSampleCount = -1;
    int64_t receivedSampleBytes = -1;
};

class ZEPHC_EXPORT Reader {
public:
    using Visit = std::function<void(const SampleInfo &, const void *)>;
    /* Takes what the queue holds, at most max samples (-1: all), visiting
     * each; returns the number visited, or -1 when a take failed. The
     * samples come from the core in takes of up to 256 (the reader's
     * per-read limit: a take of the core reader itself, through
     * Participant::coreService, hands out no more at once). An
     * exception from visit skips the rest of that take's samples (taken
     * all the same) and leaves take once they are handed back. */
    int32_t take(const Visit &visit, int32_t max = -1);
    MatchedStatus subscriptionMatched();
    /* Writers that offer less than the reader requests. */
    IncompatibleQosStatus requestedIncompatibleQos();
    ReaderCounts counts();
    bool waitForMatch(int32_t count, std::chrono::milliseconds limit);
    /* As Writer::setPartition, for the reader. */
    bool setPartition(const std::vector<std::string> &names);
    Announcement announcement() const;
    const Guid &guid() const { return guid_; }
    /* Its subscriber's instance-state reader (EndpointQos::
     * instanceStateConsistency); all zeros without one. */
    const Guid &instanceStateGuid() const { return companionGuid_; }

private:
    friend class Participant;
    friend struct EndpointRecords;
    Reader() = default;
    Participant *participant_ = nullptr;
    Topic *topic_ = nullptr;
    void *core_ = nullptr;                   /* PRESPsReader */
    void *group_ = nullptr;                  /* its own subscriber */
    VRAKExclusiveArea *groupArea_ = nullptr; /* the subscriber's own area, destroyed after it */
    void *companion_ = nullptr;              /* instance-state reader of the subscriber, or null */
    Guid companionGuid_{0, 0, 0, 0};
    Guid guid_{0, 0, 0, 0};
    EndpointQos qos_;
    DataAvailable onData_;
    SubscriptionMatched onMatched_;
    ReaderListenerRecord *listener_ = nullptr; /* owned; freed after the reader */
    ContentFilteredTopic *filtered_ = nullptr; /* the topic it was created on, or null */
    FilteredReaderLink *filterLink_ = nullptr; /* owned; its tie to the filtered topic */
};

class ZEPHC_EXPORT Participant {
public:
    /* The runtime and the participant, enabled; null (logged) on failure,
     * with everything made so far taken down. */
    static std::unique_ptr<Participant> create(const ParticipantOptions &options);
    /* Deletes every entity in order (readers and writers, content-filtered
     * topics, topics, types), then the service, the participant and the
     * runtime: no thread, socket or shared-memory segment of this
     * participant remains. */
    ~Participant();
    Participant(const Participant &) = delete;
    Participant &operator=(const Participant &) = delete;

    /* The type's plug-in is copied; the name must stay unique. */
    bool registerType(const std::string &name, const PRESTypePlugin &plugin);
    bool unregisterType(const std::string &name);
    Topic *createTopic(const std::string &name, const std::string &typeName);
    /* Refused while a writer, reader or content-filtered topic uses it. */
    bool deleteTopic(Topic *topic);
    /* The topic or content-filtered topic of that name in this
     * participant. The pointers stay valid until the entity is deleted. */
    TopicDescription lookupTopicDescription(const std::string &name);
    /* A content-filtered topic over related (a topic of this participant)
     * with the SQL filter class: null (logged by the core) when the name
     * is taken by a topic or content-filtered topic, or when the filter
     * refuses the expression or the parameters. */
    ContentFilteredTopic *createContentFilteredTopic(const std::string &name, Topic *related,
                                                     const std::string &expression,
                                                     const std::vector<std::string> &parameters);
    /* Refused while a reader uses it. */
    bool deleteContentFilteredTopic(ContentFilteredTopic *topic);
    Writer *createWriter(Topic *topic, const EndpointQos &qos);
    bool deleteWriter(Writer *writer);
    /* onData may be empty (no listener). */
    Reader *createReader(Topic *topic, const EndpointQos &qos, DataAvailable onData = {});
    /* With a subscription-matched listener too (either may be empty). */
    Reader *createReader(Topic *topic, const EndpointQos &qos, DataAvailable onData, SubscriptionMatched onMatched);
    /* A reader of the related topic that receives only the samples that
     * pass the filter (filtered before they are queued). */
    Reader *createReader(ContentFilteredTopic *topic, const EndpointQos &qos, DataAvailable onData = {});
    bool deleteReader(Reader *reader);

    /* Asserts a remote endpoint as discovery would (its participant first).
     * false without plain UDPv4 (TRANSPORT_UDPV4_WAN alone), which could
     * not reach the announcement's locator. */
    bool assertRemote(const Announcement &remote);
    /* Removes every endpoint of the remote participant of prefix, and the
     * participant. With DiscoveryMode::Simple or Simple2 discovery forgets
     * it as if it had disposed itself: its next announcement (a third of
     * its lease at the latest) discovers it and its endpoints again. */
    bool removeRemoteParticipant(const GuidPrefix &prefix);
    /* Ignores the remote participant of prefix from now on: it and its
     * endpoints are removed (matched counts drop) and its announcements are
     * refused for the participant's lifetime. True when it is ignored, also
     * when it was before or is not known yet; false when the core's table
     * of ignored participants is full. May be called from any thread, a
     * reader's data-available callback included. */
    bool ignoreParticipant(const GuidPrefix &prefix);

    GuidPrefix guidPrefix() const;
    int32_t domainId() const;
    int32_t participantId() const;
    const std::string &address() const;
    const std::vector<std::string> &initialPeers() const;
    uint32_t userUnicastPort() const;

    /* The core objects, for code of this project that goes below the API. */
    PRESParticipant *coreParticipant() const;
    PRESPsService *coreService() const;
    /* The security channel (a PRESSecurityChannel); null without security. */
    void *coreSecurityChannel() const;
    /* The discovery plug-ins' manager; null with DiscoveryMode::Manual. */
    DISCPluginManager *coreDiscoveryManager() const;
    /* The calling thread's worker of this participant. */
    VRAKWorker *worker();

private:
    friend class Writer;
    friend class Reader;
    friend class ContentFilteredTopic;
    friend struct EndpointRecords;
    Participant();
    std::unique_ptr<Runtime> runtime_;
    /* Guards the lists below against concurrent creation and deletion. */
    std::recursive_mutex entitiesLock_;
    std::vector<std::unique_ptr<Topic>> topics_;
    std::vector<std::unique_ptr<ContentFilteredTopic>> filteredTopics_;
    std::vector<std::unique_ptr<Writer>> writers_;
    std::vector<std::unique_ptr<Reader>> readers_;
    /* Registered types; each plug-in stays at its address while registered
     * (the core keeps a pointer to it). */
    std::vector<std::unique_ptr<TypeRecord>> types_;
    /* Created with ParticipantOptions::monitoring: holds a use of the
     * monitoring library. */
    bool monitored_ = false;
};

} // namespace zephc

#endif /* zephc_Zephc_h */
