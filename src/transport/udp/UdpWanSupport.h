/* UDPv4 WAN support: the WAN form of a transport address, the UUID of an
 * interface, the parsing of public addresses and initial peers, and the WAN
 * state with its four mapping tables.
 *
 * WAN address (16 bytes): byte 0 flags (U 0x01 UUID present, P 0x02 public
 * address present, B 0x04 bidirectional, R 0x08), bytes 1-9 the UUID,
 * bytes 10-11 the public UDP port (big-endian), bytes 12-15 the public IPv4
 * address (big-endian).
 *
 * Every table operation is done under the transport's semaphore; the tables
 * themselves take no lock. Every table is bounded: an insertion beyond its
 * cap fails (logged) and leaves the table as it was.
 */
#ifndef transport_udp_UdpWanSupport_h
#define transport_udp_UdpWanSupport_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"
#include "osapi/context/ActivityContext.h"
#include "transport/udp/UdpProperty.h"

#define ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH 9

#define ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID 0x01u
#define ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC 0x02u
#define ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL 0x04u
#define ZEPH_TRANSPORT_UDP_WAN_FLAG_R 0x08u

/* Kinds of public address mappings, in order of preference (lowest kind
 * among 2, 3 and 4 wins). */
#define ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE 1
#define ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL 2
#define ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED 3
#define ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED 4

/* Table caps. */
#define ZEPH_TRANSPORT_UDP_WAN_COMM_PORTS_MAX 1024
#define ZEPH_TRANSPORT_UDP_WAN_LOCAL_MAPPINGS_MAX 4096
#define ZEPH_TRANSPORT_UDP_WAN_PUBLIC_MAPPINGS_MAX 8192
#define ZEPH_TRANSPORT_UDP_WAN_PINGABLE_DESTINATIONS_MAX 4096
/* Learned (kind 3) mappings: overall, and per sender IPv4 address. */
#define ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_MAX 1024
#define ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_PER_SOURCE_MAX 64
/* Lifetime of a learned mapping no send resource uses, refreshed by each
 * ping (milliseconds; the configured expiration when that is shorter). */
#define ZEPH_TRANSPORT_UDP_WAN_UNREFERENCED_LEARNED_LIFETIME_MS 10000u
/* A learned mapping of a destination that announced no address moves to
 * another sender address only when that sender is expected (a pingable
 * destination's address) or when no ping refreshed it for this long (ms). */
#define ZEPH_TRANSPORT_UDP_WAN_LEARNED_STALE_MS 10000u

ORX_EXTERN_C_BEGIN

struct ZEPH_Transport_UDP;
struct ORXEventListener;
struct ORXEventCookie;
struct VRAKWorker;

struct ZEPH_Transport_UDP_WAN_UUID {
    unsigned char value[ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH];
};

/* The all-zero UUID: no UUID. */
extern ORXDllVariable const struct ZEPH_Transport_UDP_WAN_UUID ZEPH_Transport_UDP_WAN_UUID_ZERO;

/* ---- WAN addresses (values in host order) ---- */
ORXDllExport uint16_t ZEPH_Transport_UDPv4_WAN_Address_get_public_port(const struct ZEPH_Transport_Address *address)
    ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_WAN_Address_set_public_port(struct ZEPH_Transport_Address *address,
                                                                   uint16_t port) ORX_NOEXCEPT;
/* The public port, or (when 0) RTPS port + port offset cut to 16 bits. */
ORXDllExport uint16_t ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(
    const struct ZEPH_Transport_Address *address, uint32_t rtpsPort, int32_t portOffset) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_UDPv4_WAN_Address_get_public_address(const struct ZEPH_Transport_Address *address)
    ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_WAN_Address_set_public_address(struct ZEPH_Transport_Address *address,
                                                                      uint32_t ipv4) ORX_NOEXCEPT;
/* The label (when given) on a line of its own, then the text form and a
 * newline, through the plain text log call. */
ORXDllExport void ZEPH_Transport_UDPv4_WAN_Address_printI(const struct ZEPH_Transport_Address *address,
                                                          const char *label) ORX_NOEXCEPT;
/* The flags string of the text form ("XXXXRBPU" order, set bits only) into
 * out (at least 9 bytes). */
ORXDllExport void ZEPH_Transport_UDPv4_WAN_flagsToString(uint8_t flags, char *out) ORX_NOEXCEPT;

/* The first 9 bytes of the MD5 of the GUID prefix's three words and the
 * IPv4 address, each big-endian. Always true. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_UUID_populate(struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                          const uint32_t guidPrefix[3], uint32_t ipv4) ORX_NOEXCEPT;

/* ---- Tables ---- */
struct ZEPH_Transport_UDP_WAN_CommPortsMappingInfo {
    uint32_t rtpsPort; /* 0: the default mapping */
    uint16_t hostPort;
    uint16_t publicPort;
    int32_t references;
};

struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable {
    struct ZEPH_Transport_UDP_WAN_CommPortsMappingInfo *records; /* sorted by RTPS port */
    int32_t count;
    int32_t capacity;
};

struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo {
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    uint32_t rtpsPort;
    struct ZEPH_Transport_Address wanAddress;
    uint32_t hostAddress;
    int32_t hostPort;
    uint16_t allowPosition;
};

struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable {
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *records; /* sorted by (UUID, port) */
    int32_t count;
    int32_t capacity;
};

struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo {
    uint32_t rtpsPort;
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    int32_t kind;
    uint32_t address;
    uint16_t port;
    uint8_t flags;
    uint16_t references;  /* kind 1 only */
    uint64_t expiryMs;    /* kind 3 only; UINT64_MAX while a send resource uses it */
    uint64_t refreshedMs; /* kind 3 only: when a ping last asserted it */
};

/* A WAN listener: told (context, WAN address, RTPS port) whenever the
 * preferred mapping of a destination is set or changed. */
struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable {
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *records; /* sorted by (port, UUID, kind) */
    int32_t count;
    int32_t capacity;
    int32_t learnedCount;
    const struct ZEPH_Transport_UDP_WanListener *listener;
    uint64_t expirationMs;
    /* Monotonic milliseconds; tests may replace it. */
    uint64_t (*now)(void *context);
    void *nowContext;
    uint64_t lastRefusalLogMs;
    uint64_t refusalsSinceLog;
};

struct ZEPH_Transport_UDPv4_WAN_PingeableDestination {
    uint32_t rtpsPort;
    struct ZEPH_Transport_UDP_WAN_UUID uuid; /* zero for initial peers */
    uint32_t address;
    uint16_t port;
    int32_t pingKind; /* 1: not pinged (local) */
    uint16_t references;
};

struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList {
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *records; /* sorted by key */
    int32_t count;
    int32_t capacity;
    int32_t pingIndex; /* next destination the binding-ping walk visits */
};

/* Binding-ping thread states. */
#define ZEPH_TRANSPORT_UDP_WAN_THREAD_RUNNING 1
#define ZEPH_TRANSPORT_UDP_WAN_THREAD_STOP_REQUESTED 4
#define ZEPH_TRANSPORT_UDP_WAN_THREAD_ENDED 8

/* Received binding pings waiting for the event thread, per sender bucket
 * (address and port hashed): a sender beyond its bucket's cap is dropped
 * before anything is queued. */
#define ZEPH_TRANSPORT_UDP_WAN_PENDING_PING_BUCKETS 256
#define ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_PER_SOURCE_MAX 16
/* ... and in all; the event thread's own queue cap holds the rest. */
#define ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_MAX 512
/* Encoded (protected) ping buffers in use at once. */
#define ZEPH_TRANSPORT_UDP_WAN_ENCODE_POOL_MAX 8
/* How long unbind waits for the binding-ping thread (ms). */
#define ZEPH_TRANSPORT_UDP_WAN_THREAD_STOP_TIMEOUT_MS 10000u

struct ORXOsapiJoinableThread;
struct VRAKFastBufferPool;

/* The fields from plugin on are set by bindTransport and released by
 * unbindTransport; everything is guarded by the transport's semaphore
 * except threadState (atomic), the pending-ping counters (atomic) and the
 * ping semaphore. */
struct ZEPH_Transport_UDP_WAN_State {
    struct ZEPH_Transport_UDP *plugin;
    struct ORXOsapiSemaphore *transportSemaphore;
    struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable commPorts;
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable localAddresses;
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable publicAddresses;
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList pingeableDestinations;
    struct VRAKFastBufferPool *encodePool; /* null unless pings are protected */
    int32_t encodedSize;                   /* bytes of an encoded ping */
    /* Where the receive path decodes protected pings (grown as needed). */
    int32_t decodeCapacity;
    int32_t decodeLength;
    unsigned char *decodeBuffer;
    int32_t threadState; /* ZEPH_TRANSPORT_UDP_WAN_THREAD_; atomic */
    struct ORXOsapiJoinableThread *thread;
    struct ORXOsapiSemaphore *pingSemaphore; /* binary: wakes the thread before its period */
    int32_t pingsDisabled;
    int32_t pendingPings;                                                  /* atomic */
    uint16_t pendingBySource[ZEPH_TRANSPORT_UDP_WAN_PENDING_PING_BUCKETS]; /* atomic */
    uint64_t lastDropLogMs; /* rate limit of the dropped-ping line; atomic */
    uint64_t droppedPings;  /* since the last line; atomic */
};

/* ---- State ---- */
/* Allocated zeroed; null (logged) on failure. */
ORXDllExport struct ZEPH_Transport_UDP_WAN_State *ZEPH_Transport_UDP_WAN_State_new(void) ORX_NOEXCEPT;
/* Tables, the comm ports of the property (with the default one required
 * when any is given), the listener and the expiration. 0 (logged). */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_initialize(
    struct ZEPH_Transport_UDP_WAN_State *state, const struct ZEPH_Transport_UDP_Property *property) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDP_WAN_State_delete(struct ZEPH_Transport_UDP_WAN_State *state) ORX_NOEXCEPT;

/* Public address (isPublic true): no ':' allowed, the port is the default
 * comm-ports mapping's public port (0 without one; the semaphore is taken
 * around that lookup when lock is true). Initial peer: "host:port" with a
 * port up to 65535. A '/' is malformed. Writes flags P|B, zero UUID, port
 * and address; the result is the resolution's (1 numeric, 3 resolved), 0
 * on failure (logged, address untouched). */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_stringToV4Address(struct ZEPH_Transport_UDP_WAN_State *state,
                                                                    struct ZEPH_Transport_Address *address,
                                                                    const char *text, int32_t isPublic,
                                                                    int32_t lock) ORX_NOEXCEPT;

/* ---- Comm ports ---- */
/* A second add of an RTPS port only counts a reference (first ports kept). */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(
    struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table, uint32_t rtpsPort, uint16_t hostPort,
    uint16_t publicPort) ORX_NOEXCEPT;
ORXDllExport void
ZEPH_Transport_UDP_WAN_CommPortsMappingTable_removeMapping(struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table,
                                                           uint32_t rtpsPort) ORX_NOEXCEPT;
/* The port's own mapping, else the default; false when neither. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(
    const struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table, uint16_t *hostPort, uint16_t *publicPort,
    int32_t *isDefault, uint32_t rtpsPort) ORX_NOEXCEPT;

/* ---- Local addresses ---- */
/* An existing (UUID, port) fails. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, const struct ZEPH_Transport_Address *wanAddress,
    uint32_t hostAddress, int32_t hostPort, uint16_t allowPosition) ORX_NOEXCEPT;
/* The exact record, else (UUID, 0), else null. */
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid) ORX_NOEXCEPT;
/* Removes every record ("removed    " each). */
ORXDllExport void ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_clear(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo_log(
    const struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *record, const char *label) ORX_NOEXCEPT;

/* ---- Public addresses ----
 * The returned record pointers stay valid only until the next change of the
 * table. */
/* Kind 3 (learned from a binding ping) differs from the plain table: it is
 * refused (null, rate-limited log) when the destination announced another
 * public address (kind 4), when the learned entries of its sender address or
 * of the whole table are at their cap; a learned entry no send resource
 * uses expires after a short lifetime unless pings refresh it. A learned
 * entry of a destination that announced nothing is not moved to another
 * sender address (refused, null) unless it went stale; see
 * assertMappingFrom. An announced address (kind 4) drops learned entries of
 * that destination from another address. */
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind, uint32_t address, uint16_t port,
    uint8_t flags) ORX_NOEXCEPT;
/* assertMapping, where expectedSource (kind 3 only) tells that the sender
 * is an expected peer, which may move a learned entry to its address. */
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMappingFrom(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind, uint32_t address, uint16_t port, uint8_t flags,
    int32_t expectedSource) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind) ORX_NOEXCEPT;
/* The kind-2, else kind-3, else kind-4 record of (port, UUID), or null. */
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid) ORX_NOEXCEPT;
/* Removes the learned records whose expiry has passed; returns how many. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_log(
    const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *record, const char *label,
    int32_t level) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_print(
    const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *record) ORX_NOEXCEPT;

/* ---- Pingeable destinations ---- */
/* Non-zero UUID: the first record of (port, UUID) whatever its address;
 * zero UUID: the exact record. */
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *
ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_findDestination(
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *list, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address, uint16_t port) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *
ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *list, int32_t *changed, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address, uint16_t port, int32_t pingKind,
    int32_t withoutReference) ORX_NOEXCEPT;
/* One reference goes; the record goes at the last. A non-zero UUID finds
 * the record by (port, UUID) whatever address it was moved to, as
 * assertDestination does; the zero UUID needs the exact address and port.
 * 0 (logged) when there is none. */
ORXDllExport int32_t ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(
    struct ZEPH_Transport_UDP_WAN_State *state, uint32_t rtpsPort, const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
    uint32_t address, uint16_t port) ORX_NOEXCEPT;

/* ---- Binding ping (40 bytes: RTPS header, then submessage 0x82 with
 * flags E|S, length 16, RTPS port, UUID and 3 zero bytes) ---- */
#define ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE 40
#define ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID 0x82u
/* Flag bit of the submessage: the ping left through the shared socket. */
#define ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_FLAG_SHARED 0x04u

/* What a received RTPS message is to the WAN receive path. */
#define ZEPH_TRANSPORT_UDP_WAN_PING_NONE 0      /* not a binding ping: delivered */
#define ZEPH_TRANSPORT_UDP_WAN_PING_PLAIN 1     /* first submessage 0x82 */
#define ZEPH_TRANSPORT_UDP_WAN_PING_PROTECTED 2 /* a protected message that carries one */
/* Submessage id that opens a protected RTPS message. */
#define ZEPH_TRANSPORT_UDP_WAN_PROTECTED_SUBMESSAGE_ID 0x33u

/* Classifies a message of length bytes (at least 40, beginning "RTPS" to be
 * a ping at all). A first submessage 0x82 is a plain ping. A first
 * submessage 0x33 opens a protected message: with flag bit 0x80 it is a
 * protected ping when the header's vendor id is ownVendorId (else none);
 * without, the submessages are walked (each header: id, flags with bit 0
 * little-endian, 16-bit length that must be a multiple of 4 and fit in what
 * is left, zero only for ids 1 and 9; the walk stops at the first that
 * breaks a rule) and one with id 0x82 makes it a protected ping. Never
 * reads past length. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_classifyBindingPing(const unsigned char *message, uint32_t length,
                                                                uint16_t ownVendorId) ORX_NOEXCEPT;

/* Writes a little-endian ping. */
ORXDllExport void ZEPH_Transport_UDP_WAN_serializeBindingPing(unsigned char *out, uint16_t vendorId,
                                                              const uint32_t guidPrefix[3], uint32_t rtpsPort,
                                                              const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                              int32_t sharedSocket) ORX_NOEXCEPT;
/* Reads a ping of length bytes (the datagram's length is checked: fewer
 * than 40 bytes fail). 0 (logged) for a message that is not a ping; the
 * outputs are written only on success. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_deserializeBindingPing(uint32_t *rtpsPort,
                                                                   struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                                   int32_t *sharedSocket, const unsigned char *message,
                                                                   uint32_t length) ORX_NOEXCEPT;

/* ---- Binding-ping machinery (UdpWanBindingPing.cpp) ---- */
struct ORXNtpTime;
struct ORXEventActivityInfo;

/* Activity texts of the binding-ping work. */
extern ORXDllVariable const struct ORXOsapiActivityContextResource
    ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_SEND_BINDING_PING;
extern ORXDllVariable const struct ORXOsapiActivityContextResource
    ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_PERIODIC_SEND_BINDING_PING;
extern ORXDllVariable const struct ORXOsapiActivityContextResource
    ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_PROCESS_BINDING_PING;

/* Connects the state to the transport (its semaphore, its event thread,
 * the encode pool when the participant protects messages) and starts the
 * binding-ping thread. 0 (logged) on failure: whatever this call made is
 * released again and the state is left unbound. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_bindTransport(struct ZEPH_Transport_UDP_WAN_State *state,
                                                                struct ZEPH_Transport_UDP *plugin) ORX_NOEXCEPT;
/* Stops the thread (up to 10 s) and releases what bind made; the caller
 * detached the state from the transport first. 0 (logged, nothing released)
 * when the thread does not stop. Accepts an unbound state. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_unbindTransport(struct ZEPH_Transport_UDP_WAN_State *state)
    ORX_NOEXCEPT;
/* The thread function (parameter: the state). */
ORXDllExport void *ZEPH_Transport_UDP_WAN_sendBindingPingThreadLoop(void *state) ORX_NOEXCEPT;
/* One ping per unicast receive resource, selected interface and RTPS port
 * of the resource. Semaphore held on entry and on return (given around each
 * socket send). 1 when disabled or the destination is local. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination(
    struct ZEPH_Transport_UDP_WAN_State *state,
    const struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *destination) ORX_NOEXCEPT;
/* Semaphore held. Asserts the destination and, when bound, changed and
 * immediatePing, pings it at once. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_assertPingableDestination(
    struct ZEPH_Transport_UDP_WAN_State *state, uint32_t rtpsPort, const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
    uint32_t address, uint16_t port, int32_t pingKind, int32_t withoutReference, int32_t immediatePing) ORX_NOEXCEPT;
/* A non-zero delay posts a wake-up on the event thread; none wakes the
 * thread now. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(struct ZEPH_Transport_UDP_WAN_State *state,
                                                                          const struct ORXNtpTime *delay) ORX_NOEXCEPT;
/* Receive thread: parses the ping and posts its processing on the event
 * thread (sender address and port in host order). 0 (logged) when the
 * message is no ping, when the sender already has too many pings waiting
 * (dropped, rate-limited line) or when the post fails. */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(struct ZEPH_Transport_UDP *plugin,
                                                                                 const unsigned char *message,
                                                                                 uint32_t length,
                                                                                 uint32_t senderAddress,
                                                                                 uint16_t senderPort) ORX_NOEXCEPT;
/* The process and wake-up listeners (event thread). */
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_onProcessV4BindingPingEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Transport_UDP_WAN_onWakeupBindingPingThreadEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_UdpWanSupport_h */
