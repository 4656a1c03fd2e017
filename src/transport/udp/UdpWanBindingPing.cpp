/* The binding pings of the UDPv4 WAN class.
 *
 * Records: the WAN state (UdpWanSupport.h) holds what bind makes: the
 * binding-ping thread, its semaphore and, when the participant protects its
 * messages, a pool of encoded-ping buffers. The transport owns the state
 * and the UDP event thread.
 *
 * Threads and locks: the binding-ping thread wakes every binding-ping
 * period (or when its semaphore is given), takes the transport semaphore,
 * expires learned mappings and pings every pingeable destination; it gives
 * the semaphore around each socket send, so the walk keeps its place in the
 * list (the list's pingIndex, stepped by insertions and removals) and
 * restarts the receive-resource walk when a resource left meanwhile. A
 * receive thread that reads a ping only parses it and posts its processing
 * on the event thread; the process and wake-up events take the transport
 * semaphore and act only while the transport still has its state.
 *
 * Received pings are bounded before they are queued: per sender bucket and
 * in all (the pending counters, atomic), and by the event thread's queue.
 *
 * Lifecycle: initialize -> bindTransport (thread state 1) -> ... ->
 * the core detaches the state -> unbindTransport (4, then 8 when the
 * thread ends) -> delete.
 */
#include <netinet/in.h>
#include <string.h>
#include <time.h>

#include "event/generator/Generator.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/socket/Socket.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/String.h"
#include "transport/common/TransportLog.h"
#include "transport/common/VendorId.h"
#include "transport/udp/UdpEventThread.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udp/Udp_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

constexpr uint32_t PING_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
constexpr int32_t PING_KIND_NOT_PINGED = 1;
// RTPS reserves this entity id for the participant itself, so the three prefix words followed by
// this word form the participant's GUID.
constexpr uint32_t PING_ENTITY_WORD = 0x000001C1u;
constexpr uint64_t DROP_LOG_INTERVAL_MS = 1000;
constexpr int32_t PING_THREAD_PRIORITY = -3;
constexpr int32_t PING_THREAD_OPTIONS = 0x12;

#define PING_LOG(LEVEL, METHOD, TMPL, ...)                                                                             \
    ZEPH_TransportLog_msg((LEVEL), PING_SUB, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

using zeph::transport::detail::isV6;

/* What a process event carries. The sequence makes every cookie distinct,
 * so the generator never merges two pings into one event (the pending
 * counters count each post once). */
struct ProcessCookie {
    // The handler takes this transport's semaphore before it looks at anything else, so the
    // transport must outlive its queued events. Only the WAN state may disappear earlier.
    struct ZEPH_Transport_UDP *plugin;
    uint32_t sequence;
    uint32_t rtpsPort;
    uint32_t address; /* host order */
    uint16_t port;    /* host order */
    uint8_t flags;
    // Carried along so that the handler lowers the same counter the receive thread raised, without
    // hashing the sender again.
    uint8_t bucket;
    unsigned char uuid[ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH];
};
// The cookie is posted by size and copied back byte for byte, so a field added here must still
// leave the whole record within the event's cookie space.
static_assert(sizeof(ProcessCookie) <= ORX_EVENT_COOKIE_SIZE, "the cookie fits an event");

uint32_t g_processSequence = 0;

/* Listener records shared by every transport: they hold no state, so an
 * event still queued after a state is gone never reaches freed memory. */
struct ORXEventListener g_processListener = {ZEPH_Transport_UDP_WAN_onProcessV4BindingPingEvent};
struct ORXEventListener g_wakeupListener = {ZEPH_Transport_UDP_WAN_onWakeupBindingPingThreadEvent};

// Only the pointer to the text is stored, so the text must outlive the event. Both callers pass
// string literals. Zeroing the record first leaves the fields not set here at zero.
struct ORXEventActivityInfo activityInfo(const char *text) noexcept
{
    struct ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = PING_ENTITY_WORD;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = text;
    return info;
}

/* The participant GUID (entity 0x000001C1) and one activity on the calling
 * thread's activity context for as long as the work runs. The GUID entry
 * is left out while the transport has no GUID prefix. */
class PingActivity {
public:
    // The GUID entry goes in first and the activity second, so the activity is the innermost
    // entry. The object must be created and destroyed on the same thread, because the destructor
    // pops that thread's entries.
    PingActivity(const struct ZEPH_Transport_UDP *me, const struct ORXOsapiActivityContextResource *activity) noexcept
    {
        const uint32_t *prefix = me->_property.parent.participant_guid_prefix;
        memset(&guidResource_, 0, sizeof(guidResource_));
        // One nonzero word is enough: a prefix of {0, 0, 5} is pushed, while {0, 0, 0} counts as
        // not set yet.
        if ((prefix[0] | prefix[1] | prefix[2]) != 0) {
            memcpy(guid_, prefix, 3 * sizeof(uint32_t));
            guid_[3] = PING_ENTITY_WORD;
            // The pushed entry reaches the GUID through two pointers into this object: params
            // points at guidParameter_, which holds the address of guid_. Both must stay in place
            // until the destructor pops the entry.
            guidParameter_ = (uint64_t)(uintptr_t)guid_;
            guidResource_.kind = ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED;
            guidResource_.format = "%g";
            guidResource_.params = &guidParameter_;
            ORXOsapiActivityContext_enter(&guidResource_);
            pushedGuid_ = true;
        }
        ORXOsapiActivityContext_enter(activity);
    }
    ~PingActivity()
    {
        // Entries come off in reverse order, and the number of leaves must equal the number of
        // enters. That is why the constructor records whether it pushed the GUID.
        ORXOsapiActivityContext_leave();
        if (pushedGuid_) {
            ORXOsapiActivityContext_leave();
        }
    }
    // A copy would hold pointers into the first object and would pop the same entries a second
    // time.
    PingActivity(const PingActivity &) = delete;
    PingActivity &operator=(const PingActivity &) = delete;

private:
    uint32_t guid_[4] = {0, 0, 0, 0};
    uint64_t guidParameter_ = 0;
    struct ORXOsapiActivityContextResource guidResource_;
    bool pushedGuid_ = false;
};

uint32_t ipv4Of(const struct ZEPH_Transport_Address *a) noexcept
{
    const unsigned char *b = a->network_ordered_value;
    return ((uint32_t)b[12] << 24) | ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
}

// Spreads senders over the pending counters. Address and port both count, so two ports behind one
// address usually land in different buckets, while unrelated senders can share a bucket and then
// share its limit.
uint8_t bucketOf(uint32_t address, uint16_t port) noexcept
{
    uint32_t h = address * 0x9E3779B1u ^ ((uint32_t)port * 0x85EBCA77u);
    // Folds the upper half into the lower bits, which are the ones the mask keeps. Address 1 with
    // port 0 gives 0x9E3779B1, whose low half becomes 0x79B1 ^ 0x9E37 = 0xE786.
    h ^= h >> 16;
    // The mask replaces a modulo, which holds only while the number of buckets is a power of two.
    // It must also be at most 256 for the index to fit the return type.
    return (uint8_t)(h & (ZEPH_TRANSPORT_UDP_WAN_PENDING_PING_BUCKETS - 1));
}

// Uses the monotonic clock so that setting the system time neither silences nor floods the drop
// report. For example, 12 s and 345678901 ns give 12345.
uint64_t nowMs() noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Waits without a time limit and logs a failure under the caller's name. After false the caller
// does not hold the semaphore and must not touch what it protects.
bool pingTake(struct ORXOsapiSemaphore *s, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(s, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PING_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool pingGive(struct ORXOsapiSemaphore *s, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(s) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PING_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

// Undoes one pair of increments made by the receive path. It must run exactly once for each
// counted ping: when the ping is refused, when its post fails, or when its event is processed.
void releasePending(struct ZEPH_Transport_UDP_WAN_State *state, uint8_t bucket) noexcept
{
    __atomic_fetch_sub(&state->pendingBySource[bucket], (uint16_t)1, __ATOMIC_RELAXED);
    __atomic_fetch_sub(&state->pendingPings, 1, __ATOMIC_RELAXED);
}

/* One line a second at most, with the number of pings it stands for. */
void logDroppedPing(struct ZEPH_Transport_UDP_WAN_State *state, uint32_t address, uint16_t port) noexcept
{
    const uint64_t dropped = __atomic_add_fetch(&state->droppedPings, 1, __ATOMIC_RELAXED);
    const uint64_t now = nowMs();
    uint64_t last = __atomic_load_n(&state->lastDropLogMs, __ATOMIC_RELAXED);
    // Zero means nothing was reported yet, so the first drop is always eligible. After a report at
    // 5000, a drop at 5400 is only counted, and one at 6000 may report again.
    if (last != 0 && now - last < DROP_LOG_INTERVAL_MS) {
        return;
    }
    // Several receive threads can get here together, and only the one that swaps the timestamp
    // writes the line. A clock reading of 0 is stored as 1, since 0 is reserved for "never
    // reported".
    if (!__atomic_compare_exchange_n(&state->lastDropLogMs, &last, now == 0 ? 1 : now, false, __ATOMIC_RELAXED,
                                     __ATOMIC_RELAXED)) {
        return;
    }
    // Subtracts the reported number instead of storing zero, so drops counted meanwhile are kept
    // for the next line: with 7 reported and 2 more arrived, 9 - 7 leaves 2.
    __atomic_fetch_sub(&state->droppedPings, dropped, __ATOMIC_RELAXED);
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, PING_SUB, nullptr,
                               "ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent",
                               ORX_LOG_SAMPLE_REJECTED_TEMPLATE,
                               "binding ping from %u.%u.%u.%u:%u dropped (too many waiting); %llu dropped since "
                               "the last report\n",
                               (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                               address & 0xFFu, (unsigned)port, (unsigned long long)dropped);
}

/* Sends one ping (semaphore given around the send). False only when the
 * semaphore cannot be taken back or the encoding fails. */
bool sendOnePing(struct ZEPH_Transport_UDP_WAN_State *state, int32_t socket, int32_t shared, uint32_t rtpsPort,
                 const struct ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t interfaceAddress, uint16_t hostPort,
                 const struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *destination, void *encoded) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination";
    struct ZEPH_Transport_UDP *me = state->plugin;
    unsigned char ping[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    // The ping is built on the stack while the transport semaphore is still held, so nothing it
    // contains depends on shared lists once the semaphore is given.
    ZEPH_Transport_UDP_WAN_serializeBindingPing(ping, (uint16_t)MIG_RTPS_VENDOR_OWN,
                                                me->_property.parent.participant_guid_prefix, rtpsPort, uuid, shared);
    const unsigned char *bytes = ping;
    int32_t length = ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE;
    const uint32_t destAddress = destination->address;
    const uint16_t destPort = destination->port;
    /* Inside the send grace period from before the semaphore is given: a
     * receive resource destroyed meanwhile closes its socket only after. */
    const uint32_t sendToken = ZEPH_Transport_UDP_enterSend(me);
    if (!pingGive(state->transportSemaphore, METHOD)) {
        // Each exit after enterSend must call leaveSend once with this token. The encode failure
        // and the normal path below do the same.
        ZEPH_Transport_UDP_leaveSend(me, sendToken);
        return false;
    }
    if (encoded != nullptr) {
        const struct ZEPH_Transport_ParticipantOps *ops = me->_property.parent.participant_ops;
        // The plain ping is handed over as two adjacent views of the same array, bytes 0 to 19 and
        // bytes 20 to 39. The encoded result goes to the pool buffer, so the input is not
        // overwritten.
        struct VRAKBuffer pieces[2] = {{20, reinterpret_cast<char *>(ping)}, {20, reinterpret_cast<char *>(ping + 20)}};
        // The length starts as the buffer's capacity and is read back as the encoded size. A
        // result of zero, a negative one or one above the capacity is treated as an encoding
        // failure.
        struct VRAKBuffer out = {state->encodedSize, static_cast<char *>(encoded)};
        if (ops->encode == nullptr || !ops->encode(me->_property.parent.domain_participant_ptr, &out, pieces, 2) ||
            out.length <= 0 || out.length > state->encodedSize) {
            PING_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "encode binding ping");
            ZEPH_Transport_UDP_leaveSend(me, sendToken);
            // The caller expects to hold the semaphore again even after a failed encoding. The
            // result is not examined because false is returned either way.
            pingTake(state->transportSemaphore, METHOD);
            return false;
        }
        bytes = reinterpret_cast<const unsigned char *>(encoded);
        length = out.length;
    }
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_DEBUG, PING_SUB, nullptr, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                               "RR(%d)-(%d.%d.%d.%d:%d) - Sending ping to %d.%d.%d.%d:%d\n", (int)rtpsPort,
                               (int)(interfaceAddress >> 24), (int)((interfaceAddress >> 16) & 0xFFu),
                               (int)((interfaceAddress >> 8) & 0xFFu), (int)(interfaceAddress & 0xFFu), (int)hostPort,
                               (int)(destAddress >> 24), (int)((destAddress >> 16) & 0xFFu),
                               (int)((destAddress >> 8) & 0xFFu), (int)(destAddress & 0xFFu), (int)destPort);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    // Port and address are kept in host order throughout this code and are swapped only here, for
    // the socket call. Port 7400 (0x1CE8) goes out as the bytes 1C E8.
    to.sin_port = ORXOsapiUtility_htons(destPort);
    to.sin_addr.s_addr = ORXOsapiUtility_htonl(destAddress);
    const int32_t sent = ORXOsapiSocket_sendTo(socket, bytes, length, 0, reinterpret_cast<const struct sockaddr *>(&to),
                                               (int32_t)sizeof(to));
    ZEPH_Transport_UDP_leaveSend(me, sendToken);
    // A short or failed send is logged but does not end the walk: one unreachable destination or
    // closing socket must not keep the remaining pings from going out.
    if (sent < length) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_LOCAL, PING_SUB, nullptr, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                   "Message to server's socket. Route reflector socket could be already destroyed");
    }
    // From here on the lists may differ from what they were before the send. The caller has to
    // check the removal counter before it uses its receive resource again.
    if (!pingTake(state->transportSemaphore, METHOD)) {
        return false;
    }
    // Slot 0 counts pings and slot 1 their bytes, using the encoded length when the ping was
    // encoded. Slot 2 is raised by the thread once per cycle.
    __atomic_fetch_add(&me->_statistics.binding_ping_sent[0], (uint64_t)1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&me->_statistics.binding_ping_sent[1], (uint64_t)length, __ATOMIC_RELAXED);
    return true;
}

/* The walk over receive resources, interfaces and RTPS ports; restarts
 * when a receive resource left while the semaphore was free. */
bool pingAllResources(struct ZEPH_Transport_UDP_WAN_State *state,
                      const struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *destination, void *encoded) noexcept
{
    struct ZEPH_Transport_UDP *me = state->plugin;
restart:
    // Taken under the semaphore at the start of each walk. As long as the counter still has this
    // value, no resource has left the list and the current node is valid.
    const uint64_t removals = me->_unicastRecvRemovals;
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&me->_unicastRecvResources); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        // The cast relies on the list node being the first member of the receive resource.
        struct ZEPH_Transport_UDP_RecvResource_t *r =
            reinterpret_cast<struct ZEPH_Transport_UDP_RecvResource_t *>(node);
        // A socket value of -2 marks a resource that has no socket of its own and uses the
        // transport's unicast socket. The choice matters because the receiver records the address
        // and port a ping came from, which belong to the socket that sent it.
        const int32_t shared = r->socket == -2 ? 1 : 0;
        const int32_t socket = shared ? me->_unisocket : r->socket;
        // Skips resources without an open socket or without ports. This check also makes the read
        // of sharedPorts[0] below valid.
        if (socket < 0 || r->sharedPortCount < 1) {
            continue;
        }
        uint16_t hostPort = 0;
        // The lookup uses the first shared port, and the host port it yields appears only in the
        // debug line of each ping. A missing mapping still fails the whole destination.
        if (!ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, &hostPort, nullptr, nullptr,
                                                                     (uint32_t)r->sharedPorts[0].port)) {
            PING_LOG(ORX_LOG_BIT_ERROR, "ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination", ORX_LOG_INVALID_s,
                     "missing default mapping");
            return false;
        }
        /* Counts and arrays are read again after every send: the
         * semaphore was free meanwhile. */
        for (int32_t i = 0; i < me->_interfaceCount; ++i) {
            const uint32_t interfaceAddress = ipv4Of(&me->_interfaces[i].address);
            struct ZEPH_Transport_UDP_WAN_UUID uuid;
            // One UUID serves all RTPS ports of an interface. A resource with 3 ports on a host
            // with 2 interfaces therefore sends 2 x 3 = 6 pings to the destination.
            ZEPH_Transport_UDP_WAN_UUID_populate(&uuid, me->_property.parent.participant_guid_prefix, interfaceAddress);
            for (int32_t k = 0; k < r->sharedPortCount; ++k) {
                if (!sendOnePing(state, socket, shared, (uint32_t)r->sharedPorts[k].port, &uuid, interfaceAddress,
                                 hostPort, destination, encoded)) {
                    return false;
                }
                // This must be tested before the loop condition reads r again, because the
                // resource that left may be this one. Starting over pings some resources twice,
                // which is the price of not following a dead node.
                if (me->_unicastRecvRemovals != removals) {
                    goto restart;
                }
            }
        }
    }
    return true;
}

/* Whether a ping's sender is one of the peers this transport pings. */
int32_t isExpectedSender(const struct ZEPH_Transport_UDP_WAN_State *state, uint32_t address) noexcept
{
    const struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList &list = state->pingeableDestinations;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.records[i].address == address) {
            return 1;
        }
    }
    return 0;
}

/* What bind made besides the thread; the state is unbound afterwards. */
void releaseBinding(struct ZEPH_Transport_UDP_WAN_State *state) noexcept
{
    if (state->pingSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(state->pingSemaphore);
        state->pingSemaphore = nullptr;
    }
    if (state->encodePool != nullptr) {
        VRAKFastBufferPool_delete(state->encodePool);
        state->encodePool = nullptr;
        state->encodedSize = 0;
    }
    // A null plugin is what marks the state as unbound: new destinations are then recorded without
    // an immediate ping, and delayed wake-ups are refused.
    state->plugin = nullptr;
    state->transportSemaphore = nullptr;
}

} // namespace

extern "C" {

const struct ORXOsapiActivityContextResource ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_SEND_BINDING_PING = {
    ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "SEND BINDING PING", nullptr};
const struct ORXOsapiActivityContextResource ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_PERIODIC_SEND_BINDING_PING = {
    ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "PERIODIC SEND BINDING PING", nullptr};
const struct ORXOsapiActivityContextResource ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_PROCESS_BINDING_PING = {
    ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "PROCESS BINDING PING", nullptr};

// Call with the transport semaphore held. It is given and taken again around each send, so the
// caller must not rely on pointers into the transport's lists afterwards, including the
// destination passed in.
int32_t ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination(
    struct ZEPH_Transport_UDP_WAN_State *state,
    const struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *destination) noexcept
{
    // Skipping counts as success, so a destination that is not to be pinged neither logs a failure
    // nor stops the thread's cycle.
    if (state->pingsDisabled || destination->pingKind == PING_KIND_NOT_PINGED) {
        return 1;
    }
    void *encoded = nullptr;
    // A pool exists only when the participant supplied an encoded size at bind time. Without one
    // the buffer stays null and the pings go out as plain bytes.
    if (state->encodePool != nullptr) {
        encoded = VRAKFastBufferPool_getBufferWithSize(state->encodePool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (encoded == nullptr) {
            PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_GET_FAILURE_s, "encoded BINDING_PING buffer");
            return 0;
        }
    }
    /* A copy: the list may move while the semaphore is free. */
    const struct ZEPH_Transport_UDPv4_WAN_PingeableDestination target = *destination;
    const bool ok = pingAllResources(state, &target, encoded);
    // One buffer is reused for all pings of this call and goes back to the pool whether or not the
    // walk succeeded.
    if (encoded != nullptr) {
        VRAKFastBufferPool_returnBuffer(state->encodePool, encoded);
    }
    return ok ? 1 : 0;
}

// Body of the thread that bind creates and unbind joins. Errors on either semaphore end the loop,
// while a failed ping only ends the current cycle.
void *ZEPH_Transport_UDP_WAN_sendBindingPingThreadLoop(void *param) noexcept
{
    static const char *const METHOD = "ZEPH_Transport_UDP_WAN_sendBindingPingThreadLoop";
    struct ZEPH_Transport_UDP_WAN_State *state = static_cast<struct ZEPH_Transport_UDP_WAN_State *>(param);
    // The pointer can be kept for the thread's whole life because unbind clears the plugin field
    // only after the thread has been joined.
    struct ZEPH_Transport_UDP *me = state->plugin;
    const uint32_t periodMs = (uint32_t)(me->_property.binding_ping_period > 0 ? me->_property.binding_ping_period : 0);
    // Splits the period into whole seconds and a fraction: 2500 ms becomes 2 seconds plus 500
    // times the per-millisecond fraction. A negative period was already turned into 0 above.
    struct ORXNtpTime period = {(int64_t)(periodMs / 1000u), (periodMs % 1000u) * ORX_NTP_TIME_FRAC_PER_MSEC};
    const PingActivity activity(me, &ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_PERIODIC_SEND_BINDING_PING);
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *list = &state->pingeableDestinations;
    // Tested only between cycles, so a stop request lets the current cycle run to its end. The
    // acquire load pairs with the release stores in bind and unbind.
    while (__atomic_load_n(&state->threadState, __ATOMIC_ACQUIRE) == ZEPH_TRANSPORT_UDP_WAN_THREAD_RUNNING) {
        /* Without a period (0) only wake-ups start a cycle. */
        const int32_t waited = ORXOsapiSemaphore_take(state->pingSemaphore, periodMs > 0 ? &period : nullptr);
        // A timeout is the normal periodic case and an OK is an early wake-up. Both lead to the
        // same full cycle.
        if (waited != ORX_OSAPI_SEMAPHORE_STATUS_OK && waited != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            PING_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
            break;
        }
        if (!pingTake(state->transportSemaphore, METHOD)) {
            break;
        }
        /* Learned mappings with a finite expiry go once it has passed
         * (with expiration 0 those no send resource uses go here too). */
        if (ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(&state->publicAddresses) > 0) {
            // Runs only when at least one mapping was dropped, so that send resources stop using
            // addresses that are gone.
            ZEPH_Transport_UDP_refreshWanTargets(me);
        }
        if (!state->pingsDisabled) {
            list->pingIndex = 0;
            while (list->pingIndex < list->count) {
                // The index moves on before the ping, so it names the next record while the
                // semaphore is free. If record 0 is removed while record 2 is being pinged, the
                // index steps from 3 to 2 and the former record 3 is still visited.
                const int32_t at = list->pingIndex++;
                // The pointer into the list is valid at the call, and the function copies the
                // record before it first gives the semaphore.
                if (!ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination(state, &list->records[at])) {
                    ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, PING_SUB, nullptr, METHOD,
                                          ZEPH_TRANSPORT_LOG_SEND_FAILURE_s, "binding ping");
                    break;
                }
            }
        }
        // Needed after an early break as well as a full walk: the list adjusts this index on
        // changes, and between cycles there is no walk to keep in place.
        list->pingIndex = 0;
        if (!pingGive(state->transportSemaphore, METHOD)) {
            break;
        }
        __atomic_fetch_add(&me->_statistics.binding_ping_sent[2], (uint64_t)1, __ATOMIC_RELAXED);
    }
    // Reached on each way out of the loop, so the ended state is also visible after a semaphore
    // error. The state must not be touched after this store.
    __atomic_store_n(&state->threadState, ZEPH_TRANSPORT_UDP_WAN_THREAD_ENDED, __ATOMIC_RELEASE);
    return nullptr;
}

// Each step that fails leaves the single-pass loop with a reason in failure, and one cleanup below
// undoes the earlier steps. The thread is created last because it uses everything set up before
// it.
int32_t ZEPH_Transport_UDP_WAN_State_bindTransport(struct ZEPH_Transport_UDP_WAN_State *state,
                                                   struct ZEPH_Transport_UDP *plugin) noexcept
{
    // Both fields must be set before the thread starts, since its first statements read the plugin
    // and its cycle takes the transport semaphore.
    state->plugin = plugin;
    state->transportSemaphore = plugin->_semaphore;
    const struct ZEPH_Transport_Property *common = &plugin->_property.parent;
    const char *failure = nullptr;
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX + 1] = "";
    do {
        if (common->participant_ops != nullptr && common->participant_ops->get_encoded_size != nullptr) {
            const int32_t size = common->participant_ops->get_encoded_size(common->domain_participant_ptr,
                                                                           ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE);
            struct VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
            // The pool starts with one buffer and grows by one up to the maximum. Walks give the
            // transport semaphore during sends, so the thread and an immediate ping can each hold
            // a buffer at once, hence the multi-threaded access.
            poolProperty.growth.initial = 1;
            poolProperty.growth.maximal = ZEPH_TRANSPORT_UDP_WAN_ENCODE_POOL_MAX;
            poolProperty.growth.increment = 1;
            poolProperty.multiThreadedAccess = 1;
            // A size of zero or less makes no pool and is reported like a failed creation, so a
            // participant that offers encoding never falls back to plain pings.
            state->encodePool = size > 0 ? VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr,
                                                                            &poolProperty, "binding ping buffer", 0)
                                         : nullptr;
            if (state->encodePool == nullptr) {
                failure = "pool for BINDING_PING encoded RTPS buffers";
                break;
            }
            state->encodedSize = size;
        }
        if (!ORXOsapiThread_createTransportThreadName(name, common->thread_name_prefix, isV6(plugin) ? "UDP6" : "UDP4",
                                                      "SBP")) {
            failure = "thread name";
            break;
        }
        // Being binary, it holds at most one pending wake-up: several gives before the thread runs
        // lead to a single cycle, which covers all destinations anyway.
        state->pingSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (state->pingSemaphore == nullptr) {
            failure = "send binding ping sem";
            break;
        }
        // Stored before the thread exists. Set afterwards, a fast thread could find another value
        // at its first loop test and end at once.
        __atomic_store_n(&state->threadState, ZEPH_TRANSPORT_UDP_WAN_THREAD_RUNNING, __ATOMIC_RELEASE);
        state->thread = ORXOsapiJoinableThread_new(name, PING_THREAD_PRIORITY, PING_THREAD_OPTIONS, -1, nullptr,
                                                   ZEPH_Transport_UDP_WAN_sendBindingPingThreadLoop, state);
        if (state->thread == nullptr) {
            __atomic_store_n(&state->threadState, 0, __ATOMIC_RELEASE);
            PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_CREATION_FAILURE_ss, "send binding ping thread", name);
            // An empty reason means the failure was already logged, here with the thread's name.
            // It still differs from null, so the cleanup below runs.
            failure = "";
            break;
        }
    } while (false);
    if (failure == nullptr) {
        return 1;
    }
    if (failure[0] != '\0') {
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_CREATION_FAILURE_s, failure);
    }
    releaseBinding(state);
    return 0;
}

// Call without holding the transport semaphore: a thread woken by the stop request still takes it
// for the cycle it has begun, and could not finish before the timeout. A state without a thread
// only has its binding released.
int32_t ZEPH_Transport_UDP_WAN_State_unbindTransport(struct ZEPH_Transport_UDP_WAN_State *state) noexcept
{
    if (state->thread != nullptr) {
        // The request is stored before the semaphore is given, so the woken thread finds it at its
        // next loop test instead of waiting for another period.
        __atomic_store_n(&state->threadState, ZEPH_TRANSPORT_UDP_WAN_THREAD_STOP_REQUESTED, __ATOMIC_RELEASE);
        if (ORXOsapiSemaphore_give(state->pingSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            PING_LOG(ORX_LOG_BIT_ERROR, __func__, ZEPH_TRANSPORT_LOG_UDP_PING_THREAD_WAKEUP_FAILURE);
        }
        if (!ORXOsapiJoinableThread_stopAndDelete(state->thread, ZEPH_TRANSPORT_UDP_WAN_THREAD_STOP_TIMEOUT_MS)) {
            PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_DESTRUCTION_FAILURE_s, "send binding ping thread");
            // Nothing is released here, because the thread may still be using the semaphore, the
            // pool and the state. After a 0 the state must therefore be kept.
            return 0;
        }
        state->thread = nullptr;
    }
    releaseBinding(state);
    return 1;
}

// Records a destination and, on request, pings it right away. Needs the transport semaphore, which
// the immediate ping gives and takes again for each send.
int32_t ZEPH_Transport_UDP_WAN_State_assertPingableDestination(struct ZEPH_Transport_UDP_WAN_State *state,
                                                               uint32_t rtpsPort,
                                                               const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                               uint32_t address, uint16_t port, int32_t pingKind,
                                                               int32_t withoutReference, int32_t immediatePing) noexcept
{
    int32_t changed = 0;
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *d =
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(
            &state->pingeableDestinations, &changed, rtpsPort, uuid, address, port, pingKind, withoutReference);
    if (d == nullptr) {
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ASSERT_FAILURE_s, "pingeable destination");
        return 0;
    }
    // All three must hold: the state is bound, the assertion changed the list, and the caller
    // wants a ping now. Otherwise the destination waits for the thread's next cycle, so asserting
    // a known peer again sends nothing.
    if (state->plugin != nullptr && changed && immediatePing) {
        int32_t sent = 0;
        {
            const PingActivity activity(state->plugin, &ZEPH_TRANSPORT_UDP_CONTEXT_ACTIVITY_SEND_BINDING_PING);
            // The list may have moved by the time this returns, so d must not be used afterwards.
            sent = ZEPH_Transport_UDP_WAN_State_sendBindingPingToDestination(state, d);
        }
        if (!sent) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, PING_SUB, nullptr, __func__, ZEPH_TRANSPORT_LOG_SEND_FAILURE_s,
                                  "binding ping");
            // A 0 here means only that the ping failed. The destination stays in the list and is
            // pinged again by later cycles.
            return 0;
        }
    }
    return 1;
}

int32_t ZEPH_Transport_UDP_WAN_State_wakeupBindingPingThread(struct ZEPH_Transport_UDP_WAN_State *state,
                                                             const struct ORXNtpTime *delay) noexcept
{
    // A null or zero delay gives the semaphore directly. Any other delay goes through an event, so
    // the caller never sleeps.
    if (delay != nullptr && (delay->sec != 0 || delay->frac != 0)) {
        struct ZEPH_Transport_UDP *me = state->plugin;
        const struct ORXEventActivityInfo info = activityInfo("WAKEUP BINDING PING");
        // The cookie is the transport pointer itself, hence the address and size of me. The
        // handler reads it back as pointers[0] and looks up the state afresh, since the state may
        // be gone when the delay ends.
        if (me == nullptr || me->_eventThread == nullptr ||
            !ZEPH_Transport_UDP_EventThread_post_event(me->_eventThread, delay, &g_wakeupListener, &me,
                                                       (int32_t)sizeof(me), &info)) {
            PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "post event");
            return 0;
        }
        return 1;
    }
    if (state->pingSemaphore == nullptr ||
        ORXOsapiSemaphore_give(state->pingSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

int32_t ZEPH_Transport_UDP_WAN_onWakeupBindingPingThreadEvent(const struct ORXEventListener *, struct ORXNtpTime *,
                                                              struct ORXNtpTime *, const struct ORXNtpTime *,
                                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                              const struct ORXEventCookie *cookie,
                                                              struct VRAKWorker *) noexcept
{
    struct ZEPH_Transport_UDP *me = static_cast<struct ZEPH_Transport_UDP *>(cookie->u.pointers[0]);
    if (!pingTake(me->_semaphore, __func__)) {
        return 0;
    }
    // Read under the transport semaphore, so the state cannot be detached between the test and the
    // give. With no state there is nothing to wake, and the event ends quietly.
    if (me->_wanState != nullptr &&
        ORXOsapiSemaphore_give(me->_wanState->pingSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    pingGive(me->_semaphore, __func__);
    return 0;
}

// Runs on a receive thread and takes no semaphore, so a busy transport does not hold up reception.
// It returns 1 only when the ping was queued; malformed, refused and unposted pings all return 0.
int32_t ZEPH_Transport_UDP_WAN_deserializeV4BindingPingAndPostEvent(struct ZEPH_Transport_UDP *me,
                                                                    const unsigned char *message, uint32_t length,
                                                                    uint32_t senderAddress,
                                                                    uint16_t senderPort) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = __atomic_load_n(&me->_wanState, __ATOMIC_ACQUIRE);
    ProcessCookie cookie;
    // Clears padding as well as fields, so no leftover stack bytes travel in the event.
    memset(&cookie, 0, sizeof(cookie));
    int32_t shared = 0;
    struct ZEPH_Transport_UDP_WAN_UUID uuid;
    // Parsing comes before any counter is raised, so a message that is not a valid ping costs
    // nothing that would have to be undone.
    if (!ZEPH_Transport_UDP_WAN_deserializeBindingPing(&cookie.rtpsPort, &uuid, &shared, message, length)) {
        return 0;
    }
    if (state == nullptr || me->_eventThread == nullptr) {
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "post event");
        return 0;
    }
    cookie.plugin = me;
    // Relaxed order is enough because only the distinctness of the numbers matters, and the atomic
    // add guarantees that across receive threads.
    cookie.sequence = __atomic_add_fetch(&g_processSequence, 1u, __ATOMIC_RELAXED);
    memcpy(cookie.uuid, uuid.value, sizeof(cookie.uuid));
    cookie.flags = (uint8_t)(ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC |
                             (shared ? ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL : 0u));
    cookie.address = senderAddress;
    cookie.port = senderPort;
    cookie.bucket = bucketOf(senderAddress, senderPort);
    // Both counters are raised first and compared afterwards. Checking before raising would let
    // two receive threads pass together on the last free place.
    const uint16_t inBucket = __atomic_add_fetch(&state->pendingBySource[cookie.bucket], (uint16_t)1, __ATOMIC_RELAXED);
    const int32_t inAll = __atomic_add_fetch(&state->pendingPings, 1, __ATOMIC_RELAXED);
    // The counts include this ping, so reaching a limit is still allowed. With a limit of 4, the
    // fourth waiting ping sees 4 and is queued, while the fifth sees 5, is refused and gives its
    // place back.
    if (inBucket > ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_PER_SOURCE_MAX ||
        inAll > ZEPH_TRANSPORT_UDP_WAN_PENDING_PINGS_MAX) {
        releasePending(state, cookie.bucket);
        logDroppedPing(state, senderAddress, senderPort);
        return 0;
    }
    const struct ORXEventActivityInfo info = activityInfo("PROCESS BINDING PING");
    if (!ZEPH_Transport_UDP_EventThread_post_event(me->_eventThread, nullptr, &g_processListener, &cookie,
                                                   (int32_t)sizeof(cookie), &info)) {
        // No event will run for this ping, so its place is given back here. After a successful
        // post that duty passes to the handler.
        releasePending(state, cookie.bucket);
        PING_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "post event");
        return 0;
    }
    return 1;
}

int32_t ZEPH_Transport_UDP_WAN_onProcessV4BindingPingEvent(const struct ORXEventListener *, struct ORXNtpTime *,
                                                           struct ORXNtpTime *, const struct ORXNtpTime *,
                                                           const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                           const struct ORXEventCookie *raw,
                                                           struct VRAKWorker *) noexcept
{
    ProcessCookie cookie;
    // Copied out because the cookie is a raw byte area. The handler then works on its own record.
    memcpy(&cookie, raw->u.bytes, sizeof(cookie));
    struct ZEPH_Transport_UDP *me = cookie.plugin;
    if (!pingTake(me->_semaphore, __func__)) {
        return 0;
    }
    struct ZEPH_Transport_UDP_WAN_State *state = me->_wanState;
    if (state != nullptr) {
        // Given back before the mapping is asserted, so the place is freed whether the table
        // accepts or refuses the ping.
        releasePending(state, cookie.bucket);
        struct ZEPH_Transport_UDP_WAN_UUID uuid;
        memcpy(uuid.value, cookie.uuid, sizeof(uuid.value));
        // The mapping is learned from the address and port the ping came from, as the receiver saw
        // them. The last argument tells the table whether this transport itself pings that
        // address.
        if (ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMappingFrom(
                &state->publicAddresses, cookie.rtpsPort, &uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, cookie.address,
                cookie.port, cookie.flags, isExpectedSender(state, cookie.address)) == nullptr) {
            /* Refusals were reported (rate-limited) by the table. */
            PING_LOG(ORX_LOG_BIT_DEBUG, __func__, ORX_LOG_ASSERT_FAILURE_s, "public address mapping");
        } else {
            /* Send resources waiting for this destination follow at once. */
            ZEPH_Transport_UDP_refreshWanTargets(me);
        }
    }
    pingGive(me->_semaphore, __func__);
    return 0;
}

} // extern "C"
