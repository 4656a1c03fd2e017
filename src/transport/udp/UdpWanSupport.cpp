/* UDPv4 WAN addresses, UUIDs and the WAN state's mapping tables.
 *
 * Each table is a sorted array of records with a cap, searched by binary
 * search: the tables stay small (one record per remote interface and RTPS
 * port) and a lookup touches contiguous memory. */
#include "transport/udp/UdpWanSupport.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <initializer_list>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/socketutil/SocketUtil.h"
#include "transport/udp/Udp.h"

// Encodes WAN addresses, derives UUIDs, builds and parses binding pings, and keeps four tables
// inside one state object: communication ports, local addresses, public addresses and pingeable
// destinations. Parsed configuration fills the port table, while mappings asserted by callers
// enter the public table, where the best one known for a destination is copied to its
// send-resource record and reported to a listener. The shared array helpers keep each table
// ordered by its own compare function, so an entry has to go in at the position its lower-bound
// search returned. Table functions take no lock, and the record pointers they return go stale once
// that table is changed. A state is created, then initialized, then deleted.
const struct ZEPH_Transport_UDP_WAN_UUID ZEPH_Transport_UDP_WAN_UUID_ZERO = {{0}};

namespace {

constexpr uint32_t SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
// Counts the terminator, so the longest address text accepted is 127 characters.
constexpr size_t TEXT_SIZE = 128;
// Marks a mapping that has no deadline; expire skips it explicitly instead of comparing it with
// the clock.
constexpr uint64_t INFINITE_EXPIRY = UINT64_MAX;
constexpr uint64_t REFUSAL_LOG_INTERVAL_MS = 1000;
[[maybe_unused]] constexpr int32_t PING_KIND_LOCAL = 1;

// Has to be a macro: __func__ expands where it is used, so the log names the function that failed
// and not a shared helper.
#define WAN_LOG(LEVEL, TMPL, ...) ZEPH_TransportLog_msg((LEVEL), SUB, nullptr, __func__, (TMPL), ##__VA_ARGS__)

// Reads the monotonic clock, so setting the system time neither expires mappings early nor keeps
// them alive. For 5 s and 250000000 ns the result is 5250. The unused parameter matches the
// replaceable now callback, which gets a context.
uint64_t monotonicMs(void *) noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Byte-wise order has no meaning of its own, but the sorted tables depend on it being the same at
// insert and at lookup.
int compareUuid(const struct ZEPH_Transport_UDP_WAN_UUID *a, const struct ZEPH_Transport_UDP_WAN_UUID *b) noexcept
{
    return memcmp(a->value, b->value, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
}

// Null counts as zero, so a caller may pass either one to mean "no UUID".
bool isZeroUuid(const struct ZEPH_Transport_UDP_WAN_UUID *u) noexcept
{
    return u == nullptr || compareUuid(u, &ZEPH_Transport_UDP_WAN_UUID_ZERO) == 0;
}

// Compares instead of subtracting, because the difference of two unsigned ports or addresses would
// wrap and give the wrong sign.
template <typename T>
int cmp3(T a, T b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* ---- Sorted capped arrays ---- */
/* Index of the first record not below the key (cmp(record) < 0 means the
 * record sorts before the key). */
template <typename R, typename Cmp>
int32_t lowerBound(const R *records, int32_t count, Cmp cmp) noexcept
{
    int32_t lo = 0;
    int32_t hi = count;
    while (lo < hi) {
        // Halving the distance instead of the sum keeps the midpoint from overflowing. With ports
        // 0, 7400, 7410 and key 7400, mid 1 compares equal and sets hi to 1, mid 0 sorts below and
        // sets lo to 1, and the result is 1.
        const int32_t mid = lo + (hi - lo) / 2;
        if (cmp(records[mid]) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Equals count when each record sorts below the key, so callers check the index against count
    // before they read the record, and then check that it really matches.
    return lo;
}

/* Room for one more record at position at; false (logged) at the cap or
 * when memory runs out, the table untouched. */
template <typename Table>
bool insertSlot(Table *t, int32_t at, int32_t cap, const char *what) noexcept
{
    if (t->count >= cap) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, cap, t->count + 1);
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_ASSERT_FAILURE_s, what);
        return false;
    }
    if (t->count == t->capacity) {
        // Capacity doubles from 8 and is clipped to the cap: with a cap of 20 it would run 8, 16,
        // 20.
        int32_t grown = t->capacity == 0 ? 8 : t->capacity * 2;
        if (grown > cap) {
            grown = cap;
        }
        // The result goes to a local first: on failure the old block is still owned by the table
        // and stays valid. On success the block may have moved, which invalidates record pointers
        // obtained earlier.
        void *block = ORXOsapiHeap_realloc(t->records, (size_t)grown * sizeof(*t->records));
        if (block == nullptr) {
            WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_GET_FAILURE_s, what);
            return false;
        }
        t->records = static_cast<decltype(t->records)>(block);
        t->capacity = grown;
    }
    // Opens the gap by shifting the tail up one place. The slot still holds the bytes of the
    // record that was there, so the caller has to set its fields.
    memmove(&t->records[at + 1], &t->records[at], (size_t)(t->count - at) * sizeof(*t->records));
    ++t->count;
    return true;
}

// Closes the gap but keeps the capacity, so one insert right after an erase needs no allocation.
// The index then names the following record, which is why loops that erase do not advance.
template <typename Table>
void eraseAt(Table *t, int32_t at) noexcept
{
    memmove(&t->records[at], &t->records[at + 1], (size_t)(t->count - at - 1) * sizeof(*t->records));
    --t->count;
}

// Leaves the table in the empty form that insertSlot can grow again: null block, zero count and
// zero capacity.
template <typename Table>
void freeTable(Table *t) noexcept
{
    ORXOsapiHeap_free(t->records);
    t->records = nullptr;
    t->count = 0;
    t->capacity = 0;
}

/* ---- Printing ---- */
const char *const LABEL_ADDED = "added      ";
const char *const LABEL_UPDATED = "updated    ";
// publicLog recognizes this label by its pointer and not by its text, so callers have to pass this
// very constant to get the lower log level.
const char *const LABEL_UNCHANGED = "unchanged  ";
const char *const LABEL_REMOVED = "removed    ";
const char *const LABEL_REF_UP = "refCount+  ";
const char *const LABEL_REF_DOWN = "refCount-  ";

// Asks the log masks first, so that callers can skip formatting a record nobody would see.
bool levelEnabled(int32_t level) noexcept
{
    return ORXLog_isOn(ZEPH_Transport_Log_g_instrumentationMask, ZEPH_Transport_Log_g_submoduleMask, (uint32_t)level,
                       SUB, (struct VRAKWorker *)nullptr);
}

// A refresh that changed nothing is logged at debug level, because repeated pings would otherwise
// fill the local log with the same mapping.
void publicLog(const ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *r, const char *label) noexcept
{
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_log(
        r, label, label == LABEL_UNCHANGED ? (int32_t)ORX_LOG_BIT_DEBUG : (int32_t)ORX_LOG_BIT_LOCAL);
}

/* ---- Public mapping helpers ---- */
using PublicTable = ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable;
using PublicInfo = ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo;

// Orders by port, then UUID, then kind. The records of one destination are therefore neighbours,
// sorted by preference, and a search with a kind below the real ones lands on the first of them.
int comparePublic(const PublicInfo &r, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind) noexcept
{
    int c = cmp3(r.rtpsPort, port);
    if (c == 0) {
        c = compareUuid(&r.uuid, uuid);
    }
    if (c == 0) {
        c = cmp3(r.kind, kind);
    }
    return c;
}

int32_t publicLowerBound(const PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid,
                         int32_t kind) noexcept
{
    return lowerBound(t->records, t->count, [&](const PublicInfo &r) { return comparePublic(r, port, uuid, kind); });
}

/* The preferred record (kind 2, else 3, else 4) of (port, UUID): index or -1. */
int32_t preferredIndex(const PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    // The search starts at the LOCAL kind, which steps over a send-resource record, and the check
    // below ignores the kind. Whatever record of the destination comes first from there is the
    // preferred one.
    const int32_t at = publicLowerBound(t, port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL);
    if (at < t->count && t->records[at].rtpsPort == port && compareUuid(&t->records[at].uuid, uuid) == 0) {
        return at;
    }
    return -1;
}

/* After the records of a destination changed (added, updated, or removed
 * so that a lower-ranked record now leads): its kind-1 record (when it has
 * one) mirrors the preferred record, and the listener is told of it. */
void mirrorPreferred(PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    const int32_t first = publicLowerBound(t, port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE);
    const int32_t preferred = preferredIndex(t, port, uuid);
    // With no mapping left to copy, the send-resource record keeps the address it had and the
    // listener is not called.
    if (preferred < 0) {
        return;
    }
    const PublicInfo &p = t->records[preferred];
    // Both searches give the same index when the destination has no send-resource record; a
    // smaller first index means that one precedes the preferred record.
    if (first < preferred && t->records[first].kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) {
        PublicInfo &s = t->records[first];
        s.address = p.address;
        s.port = p.port;
        s.flags = p.flags;
        publicLog(&s, LABEL_UPDATED);
    }
    // The listener gets an address built from the preferred record: flags in byte 0, the UUID from
    // byte 1, the port in bytes 10 and 11, IPv4 in bytes 12 to 15. It is a local variable, gone
    // after the call, so a listener has to copy what it wants to keep. The call is made
    // synchronously, while the caller is still working on the table.
    if (t->listener != nullptr && t->listener->on_mapping != nullptr) {
        struct ZEPH_Transport_Address wan;
        memset(&wan, 0, sizeof(wan));
        wan.network_ordered_value[0] = p.flags;
        memcpy(&wan.network_ordered_value[1], p.uuid.value, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&wan, p.port);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&wan, p.address);
        t->listener->on_mapping(t->listener->context, &wan, port);
    }
}

bool hasSendResource(const PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    const int32_t at = publicLowerBound(t, port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE);
    return at < t->count &&
           comparePublic(t->records[at], port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) == 0;
}

// The shorter of the configured expiration and the fixed limit for mappings nobody sends to. An
// expiration of 0 gives a lifetime of 0, so such a mapping is due at the next expire.
uint64_t unreferencedLifetime(const PublicTable *t) noexcept
{
    return t->expirationMs < ZEPH_TRANSPORT_UDP_WAN_UNREFERENCED_LEARNED_LIFETIME_MS
               ? t->expirationMs
               : (uint64_t)ZEPH_TRANSPORT_UDP_WAN_UNREFERENCED_LEARNED_LIFETIME_MS;
}

/* One warning a second at most, with how many refusals it stands for. */
void logRefusal(PublicTable *t, const char *why, uint32_t address, uint16_t port) noexcept
{
    // Counted before the interval check, so refusals that are not printed still show up in the
    // next report. Logged at 5000 ms, then refused at 5400, 5900 and 6000: the first two stay
    // silent and the third reports 3.
    ++t->refusalsSinceLog;
    const uint64_t now = t->now(t->nowContext);
    if (t->lastRefusalLogMs != 0 && now - t->lastRefusalLogMs < REFUSAL_LOG_INTERVAL_MS) {
        return;
    }
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_WARNING, SUB, nullptr,
                               "ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping",
                               ORX_LOG_SAMPLE_REJECTED_TEMPLATE,
                               "binding ping from %u.%u.%u.%u:%u refused (%s); %llu refused since the last report\n",
                               (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                               address & 0xFFu, (unsigned)port, why, (unsigned long long)t->refusalsSinceLog);
    // Zero means that nothing was logged yet, so a clock reading of 0 is stored as 1.
    t->lastRefusalLogMs = now == 0 ? 1 : now;
    t->refusalsSinceLog = 0;
}

/* Whether a learned mapping from this sender may be stored. */
bool learnedAllowed(PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address,
                    uint16_t udpPort, int32_t existing, bool expected) noexcept
{
    // The existing argument is the index of the learned record already held for this destination,
    // or -1 when there is none.
    const bool exists = existing >= 0;
    const int32_t announced = publicLowerBound(t, port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED);
    const bool wasAnnounced = announced < t->count && comparePublic(t->records[announced], port, uuid,
                                                                    ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED) == 0;
    // An announced address is binding for the sender's IPv4 address alone: the port is not
    // compared, so a ping that arrives through another port is still accepted.
    if (wasAnnounced && t->records[announced].address != address) {
        logRefusal(t, "sender is not the announced address", address, udpPort);
        return false;
    }
    if (exists) {
        /* Never announced: only the address it was learned from keeps it
         * (a NAT may change the port), unless the new sender is an expected
         * peer or the old one went silent. */
        const PublicInfo &r = t->records[existing];
        if (!wasAnnounced && r.address != address && !expected &&
            t->now(t->nowContext) - r.refreshedMs < ZEPH_TRANSPORT_UDP_WAN_LEARNED_STALE_MS) {
            logRefusal(t, "sender is not the address the mapping was learned from", address, udpPort);
            return false;
        }
        // A refresh adds no record, so the two caps below do not apply to it. A full table can
        // thus go on updating the mappings it has.
        return true;
    }
    // learnedCount covers the whole table. It is checked before the per-sender count, which needs
    // a scan over each record.
    if (t->learnedCount >= ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_MAX) {
        logRefusal(t, "learned mappings at their cap", address, udpPort);
        return false;
    }
    // The table is not ordered by address, hence the linear scan. It limits how much of the shared
    // cap a single address can use up by pinging with many UUIDs or ports.
    int32_t fromSource = 0;
    for (int32_t i = 0; i < t->count; ++i) {
        if (t->records[i].kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED && t->records[i].address == address) {
            ++fromSource;
        }
    }
    if (fromSource >= ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_PER_SOURCE_MAX) {
        logRefusal(t, "learned mappings of the sender at their cap", address, udpPort);
        return false;
    }
    return true;
}

/* An announced address drops what was learned for it from elsewhere. */
void dropForeignLearned(PublicTable *t, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid,
                        uint32_t address) noexcept
{
    const int32_t at = publicLowerBound(t, port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED);
    // A learned mapping from the announced address itself is kept, since the two do not contradict
    // each other.
    if (at < t->count && comparePublic(t->records[at], port, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED) == 0 &&
        t->records[at].address != address) {
        publicLog(&t->records[at], LABEL_REMOVED);
        eraseAt(t, at);
        // learnedCount has to follow each learned record that leaves the table, or the cap in
        // learnedAllowed would fill up with records that no longer exist.
        --t->learnedCount;
    }
}

void removePublicAt(PublicTable *t, int32_t at) noexcept
{
    // Logged before the erase, because afterwards the index refers to another record.
    publicLog(&t->records[at], LABEL_REMOVED);
    if (t->records[at].kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED) {
        --t->learnedCount;
    }
    eraseAt(t, at);
}

/* ---- Pingeable helpers ---- */
using PingList = ZEPH_Transport_UDPv4_WAN_PingeableDestinationList;
using PingDest = ZEPH_Transport_UDPv4_WAN_PingeableDestination;

// Orders by port, UUID, address and UDP port. Address and port belong to the key because
// destinations without a UUID differ in nothing else.
int comparePing(const PingDest &r, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address,
                uint16_t udpPort) noexcept
{
    int c = cmp3(r.rtpsPort, port);
    if (c == 0) {
        c = compareUuid(&r.uuid, uuid);
    }
    if (c == 0) {
        c = cmp3(r.address, address);
    }
    if (c == 0) {
        c = cmp3(r.port, udpPort);
    }
    return c;
}

int32_t findPingIndex(const PingList *l, uint32_t port, const ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address,
                      uint16_t udpPort) noexcept
{
    // A destination with a UUID is identified by port and UUID alone. Searching with address 0 and
    // port 0 lands ahead of any address it may have, so it is found even when the caller passes a
    // new one.
    if (!isZeroUuid(uuid)) {
        const int32_t at =
            lowerBound(l->records, l->count, [&](const PingDest &r) { return comparePing(r, port, uuid, 0, 0); });
        if (at < l->count && l->records[at].rtpsPort == port && compareUuid(&l->records[at].uuid, uuid) == 0) {
            return at;
        }
        return -1;
    }
    const ZEPH_Transport_UDP_WAN_UUID *zero = &ZEPH_Transport_UDP_WAN_UUID_ZERO;
    // Without a UUID the full key has to match: two peers with a zero UUID on the same RTPS port
    // are separate records if their address or UDP port differs.
    const int32_t at = lowerBound(l->records, l->count,
                                  [&](const PingDest &r) { return comparePing(r, port, zero, address, udpPort); });
    if (at < l->count && comparePing(l->records[at], port, zero, address, udpPort) == 0) {
        return at;
    }
    return -1;
}

} // namespace

/* ======================= WAN addresses ======================= */

uint16_t ZEPH_Transport_UDPv4_WAN_Address_get_public_port(const struct ZEPH_Transport_Address *address) noexcept
{
    const unsigned char *b = address->network_ordered_value;
    // The port is stored high byte first, whatever the host's byte order: 7400 is 0x1C in byte 10
    // and 0xE8 in byte 11.
    return (uint16_t)(((unsigned)b[10] << 8) | b[11]);
}

void ZEPH_Transport_UDPv4_WAN_Address_set_public_port(struct ZEPH_Transport_Address *address, uint16_t port) noexcept
{
    address->network_ordered_value[10] = (unsigned char)(port >> 8);
    address->network_ordered_value[11] = (unsigned char)port;
}

uint16_t ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(const struct ZEPH_Transport_Address *address,
                                                                        uint32_t rtpsPort, int32_t portOffset) noexcept
{
    const uint16_t port = ZEPH_Transport_UDPv4_WAN_Address_get_public_port(address);
    // Port 0 means that no public port was given, so it is computed from the RTPS port. A negative
    // offset works through unsigned wraparound: 7400 with offset -100 gives 7300. The sum is cut
    // to 16 bits.
    return port != 0 ? port : (uint16_t)(rtpsPort + (uint32_t)portOffset);
}

uint32_t ZEPH_Transport_UDPv4_WAN_Address_get_public_address(const struct ZEPH_Transport_Address *address) noexcept
{
    const unsigned char *b = address->network_ordered_value;
    return ((uint32_t)b[12] << 24) | ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
}

void ZEPH_Transport_UDPv4_WAN_Address_set_public_address(struct ZEPH_Transport_Address *address, uint32_t ipv4) noexcept
{
    unsigned char *b = address->network_ordered_value;
    b[12] = (unsigned char)(ipv4 >> 24);
    b[13] = (unsigned char)(ipv4 >> 16);
    b[14] = (unsigned char)(ipv4 >> 8);
    b[15] = (unsigned char)ipv4;
}

// Writes one letter for each set bit, highest bit first, so 0x06 becomes "BP" and 0 becomes an
// empty string. The buffer needs 9 bytes: up to eight letters and the terminator.
void ZEPH_Transport_UDPv4_WAN_flagsToString(uint8_t flags, char *out) noexcept
{
    static const char LETTERS[8] = {'U', 'P', 'B', 'R', 'X', 'X', 'X', 'X'};
    int n = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if ((flags >> bit) & 1u) {
            out[n++] = LETTERS[bit];
        }
    }
    out[n] = '\0';
}

void ZEPH_Transport_UDPv4_WAN_Address_printI(const struct ZEPH_Transport_Address *address, const char *label) noexcept
{
    char text[72];
    // The label is printed even when the address is null or cannot be converted; in that case no
    // line end follows it.
    if (label != nullptr) {
        ORXLog_plainText("%s", label);
    }
    if (address == nullptr || !ZEPH_Transport_UDPv4_WAN_Address_toStringI(address, text, (int32_t)sizeof(text))) {
        return;
    }
    ORXLog_plainText("%s\n", text);
}

int32_t ZEPH_Transport_UDP_WAN_UUID_populate(struct ZEPH_Transport_UDP_WAN_UUID *uuid, const uint32_t guidPrefix[3],
                                             uint32_t ipv4) noexcept
{
    uint8_t bytes[16];
    const uint32_t words[4] = {guidPrefix[0], guidPrefix[1], guidPrefix[2], ipv4};
    // The words are laid out high byte first before hashing, so hosts of either byte order derive
    // the same UUID from the same GUID prefix and address.
    for (int w = 0; w < 4; ++w) {
        bytes[4 * w] = (uint8_t)(words[w] >> 24);
        bytes[4 * w + 1] = (uint8_t)(words[w] >> 16);
        bytes[4 * w + 2] = (uint8_t)(words[w] >> 8);
        bytes[4 * w + 3] = (uint8_t)words[w];
    }
    uint8_t digest[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5_computeMD5(digest, bytes, sizeof(bytes));
    // Only the leading bytes of the digest are kept. The result depends on nothing but the inputs,
    // so a participant gets the same UUID each time as long as its prefix and address stay the
    // same.
    memcpy(uuid->value, digest, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
    return 1;
}

/* ======================= State ======================= */

struct ZEPH_Transport_UDP_WAN_State *ZEPH_Transport_UDP_WAN_State_new(void) noexcept
{
    struct ZEPH_Transport_UDP_WAN_State *state = nullptr;
    ORXOsapiHeap_allocateStructure(&state, struct ZEPH_Transport_UDP_WAN_State);
    if (state == nullptr) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_CREATION_FAILURE_s, "wan state");
        return nullptr;
    }
    // Zeroed memory is a valid empty state: null blocks with zero capacity are what insertSlot
    // expects for its first growth, and null pointers are what delete can handle.
    memset(state, 0, sizeof(*state));
    state->publicAddresses.now = monotonicMs;
    return state;
}

// Meant for a state fresh from new: it adds to the port table without clearing it. A null property
// leaves that table and the expiration as they are. On failure the entries added so far stay in
// the table until the state is deleted.
int32_t ZEPH_Transport_UDP_WAN_State_initialize(struct ZEPH_Transport_UDP_WAN_State *state,
                                                const struct ZEPH_Transport_UDP_Property *property) noexcept
{
    state->plugin = nullptr;
    state->pingsDisabled = 0;
    state->publicAddresses.listener = nullptr;
    state->publicAddresses.now = monotonicMs;
    if (property != nullptr) {
        const struct ZEPH_Transport_UDP_CommPortMapping *entries = property->comm_ports;
        const int32_t count = property->comm_ports_count;
        if (count > 0 && entries != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                // The property holds ports in a wider type, so the range is checked before the
                // casts; without that, 65536 would silently become 0.
                if (entries[i].host_port > 0xFFFFu || entries[i].public_port > 0xFFFFu ||
                    !ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(&state->commPorts, entries[i].rtps_port,
                                                                             (uint16_t)entries[i].host_port,
                                                                             (uint16_t)entries[i].public_port)) {
                    WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_ADD_FAILURE_s, "comm ports mapping");
                    return 0;
                }
            }
            // Asking for RTPS port 0 can match nothing but the default entry, so this tells
            // whether one was configured. It is required as soon as entries are given, since ports
            // without an entry fall back to it.
            if (!ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, nullptr, nullptr, nullptr,
                                                                         0)) {
                WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_INVALID_s, "missing default mapping");
                return 0;
            }
        }
        // The listener is borrowed: the state calls it but does not free it, so it has to outlive
        // the state's use of it.
        state->publicAddresses.listener = property->wan_listener_ptr;
        state->publicAddresses.expirationMs = (uint64_t)property->binding_ping_mapping_expiration;
    }
    state->pingeableDestinations.pingIndex = 0;
    return 1;
}

// Frees the four tables, the decode buffer and the state itself, and accepts null. It takes no
// lock and leaves the semaphore, the plugin and the listener alone, as they are not released here.
void ZEPH_Transport_UDP_WAN_State_delete(struct ZEPH_Transport_UDP_WAN_State *state) noexcept
{
    if (state == nullptr) {
        return;
    }
    freeTable(&state->commPorts);
    freeTable(&state->localAddresses);
    freeTable(&state->publicAddresses);
    freeTable(&state->pingeableDestinations);
    if (state->decodeBuffer != nullptr) {
        ORXOsapiHeap_freeArray(state->decodeBuffer);
    }
    ORXOsapiHeap_freeStructure(state);
}

// Parses "host" for an own public address, or "host:port" for an initial peer. Returns 0 on
// failure and otherwise the resolver's result code, so callers can tell numeric text from other
// accepted results. The output address is written after the last check and stays untouched on
// failure. With lock set, the semaphore is held just for the port lookup; otherwise locking is up
// to the caller.
int32_t ZEPH_Transport_UDP_WAN_State_stringToV4Address(struct ZEPH_Transport_UDP_WAN_State *state,
                                                       struct ZEPH_Transport_Address *address, const char *text,
                                                       int32_t isPublic, int32_t lock) noexcept
{
    if (address == nullptr || text == nullptr) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SUB, nullptr, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                   "null address or text");
        return 0;
    }
    const size_t length = strlen(text);
    if (length >= TEXT_SIZE) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)TEXT_SIZE, (int)(length + 1));
        return 0;
    }
    char host[TEXT_SIZE];
    // Works on a copy because the host is later cut off at the colon, while the caller's text
    // stays constant.
    memcpy(host, text, length + 1);
    char *colon = strchr(host, ':');
    uint16_t port = 0;
    if (isPublic) {
        if (colon != nullptr) {
            WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_PRECONDITION_FAILURE_s,
                    "UDPv4_WAN public addresses cannot contain ':'. If you are trying to setup the publicPort for a "
                    "publicAddress, use the comm_ports property instead.");
            return 0;
        }
        if (state != nullptr) {
            struct ORXOsapiSemaphore *sem = lock ? state->transportSemaphore : nullptr;
            if (sem != nullptr && ORXOsapiSemaphore_take(sem, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
                WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_MUTEX_TAKE_FAILURE);
                return 0;
            }
            uint16_t publicPort = 0;
            // Takes the public port of the default entry. Without one the port stays 0, which
            // get_public_port_for_rtps_port later reads as "compute it from the RTPS port".
            if (ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(&state->commPorts, nullptr, &publicPort,
                                                                        nullptr, 0)) {
                port = publicPort;
            }
            if (sem != nullptr && ORXOsapiSemaphore_give(sem) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
                WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_MUTEX_GIVE_FAILURE);
                return 0;
            }
        }
    } else {
        if (colon == nullptr) {
            WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_PRECONDITION_FAILURE_s,
                    "UDPv4_WAN initial peers addresses must contain ':'. If you are trying to setup a UDPv4_WAN "
                    "initial peers, the expected format is: udpv4_wan://<publicAddress/hostname>:<publicPort>");
            return 0;
        }
        const char *portText = colon + 1;
        char *end = nullptr;
        // strtoul sets errno on overflow but does not clear it, so an older error would otherwise
        // look like a bad port.
        errno = 0;
        // Base 0 also accepts hexadecimal and octal, so "0x1CE8" is 7400 and "010" is 8.
        const unsigned long value = strtoul(portText, &end, 0);
        // The whole rest has to be digits. A leading sign is refused here because strtoul would
        // accept it and turn "-1" into a huge number. So "70000" is reported as an invalid port,
        // and "74x" as a malformed address.
        const bool numeric = end != portText && *end == '\0' && portText[0] != '-' && portText[0] != '+';
        if (numeric && (errno != 0 || value > 65535ul)) {
            WAN_LOG(ORX_LOG_BIT_ERROR, ZEPH_TRANSPORT_LOG_UDPv4_INVALID_PORT_IN_ADDRESS_sss, "public", portText, text);
            return 0;
        }
        if (!numeric) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SUB, nullptr, __func__,
                                       ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "malformed address: %s\n", text);
            return 0;
        }
        port = (uint16_t)value;
        *colon = '\0';
    }
    // A slash would be part of a scheme, path or mask, none of which belongs in a host name. It is
    // rejected before the resolver sees it.
    if (strchr(host, '/') != nullptr) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, SUB, nullptr, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                   "malformed address: %s\n", text);
        return 0;
    }
    // Resolves into a local variable, so a failed lookup leaves the caller's address as it was.
    struct ZEPH_Transport_Address resolved;
    const int32_t result = ZEPH_Transport_SocketUtil_StringAddress_to_transportAddress(
        &resolved, host, ZEPH_TRANSPORT_ADDRESS_FAMILY_IPV4);
    if (result != ZEPH_TRANSPORT_SOCKETUTIL_ADDRESS_NUMERIC && result != 3) {
        return 0;
    }
    // Clearing first leaves the UUID bytes zero: the text names a public address and port but
    // cannot tell the peer's UUID.
    memset(address, 0, sizeof(*address));
    address->network_ordered_value[0] =
        (unsigned char)(ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC | ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL);
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(address, port);
    // Both sides hold the IPv4 address in network order in the last four bytes, so no conversion
    // is needed.
    memcpy(&address->network_ordered_value[12], &resolved.network_ordered_value[12], 4);
    return result;
}

/* ======================= Comm ports ======================= */

int32_t
ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table,
                                                        uint32_t rtpsPort, uint16_t hostPort,
                                                        uint16_t publicPort) noexcept
{
    // Entries are counted by RTPS port. When the port is already present, only the count goes up:
    // the host and public port of the first call stay, and those passed now are ignored.
    const int32_t at =
        lowerBound(table->records, table->count,
                   [&](const ZEPH_Transport_UDP_WAN_CommPortsMappingInfo &r) { return cmp3(r.rtpsPort, rtpsPort); });
    if (at < table->count && table->records[at].rtpsPort == rtpsPort) {
        ++table->records[at].references;
        return 1;
    }
    if (!insertSlot(table, at, ZEPH_TRANSPORT_UDP_WAN_COMM_PORTS_MAX, "communication ports mapping")) {
        return 0;
    }
    table->records[at] = {rtpsPort, hostPort, publicPort, 1};
    return 1;
}

void ZEPH_Transport_UDP_WAN_CommPortsMappingTable_removeMapping(
    struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table, uint32_t rtpsPort) noexcept
{
    const int32_t at =
        lowerBound(table->records, table->count,
                   [&](const ZEPH_Transport_UDP_WAN_CommPortsMappingInfo &r) { return cmp3(r.rtpsPort, rtpsPort); });
    // The count drops as part of the condition, after the match is confirmed. An unknown port is
    // ignored, and the entry goes with its last reference.
    if (at < table->count && table->records[at].rtpsPort == rtpsPort && --table->records[at].references <= 0) {
        eraseAt(table, at);
    }
}

int32_t ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(
    const struct ZEPH_Transport_UDP_WAN_CommPortsMappingTable *table, uint16_t *hostPort, uint16_t *publicPort,
    int32_t *isDefault, uint32_t rtpsPort) noexcept
{
    const ZEPH_Transport_UDP_WAN_CommPortsMappingInfo *found = nullptr;
    // Tries the exact port and then 0, the default entry. With entries for 0 and 7400, a request
    // for 7400 gets its own record, while 7410 gets the default with isDefault set to 1.
    for (uint32_t key : {rtpsPort, 0u}) {
        const int32_t at =
            lowerBound(table->records, table->count,
                       [&](const ZEPH_Transport_UDP_WAN_CommPortsMappingInfo &r) { return cmp3(r.rtpsPort, key); });
        if (at < table->count && table->records[at].rtpsPort == key) {
            found = &table->records[at];
            break;
        }
    }
    // On failure none of the outputs is written. Each output may also be null, for a caller that
    // just wants to know whether a mapping exists.
    if (found == nullptr) {
        return 0;
    }
    if (hostPort != nullptr) {
        *hostPort = found->hostPort;
    }
    if (publicPort != nullptr) {
        *publicPort = found->publicPort;
    }
    if (isDefault != nullptr) {
        *isDefault = found->rtpsPort == 0 ? 1 : 0;
    }
    return 1;
}

/* ======================= Local addresses ======================= */

namespace {
using LocalInfo = ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo;
// Here the UUID comes before the port, the reverse of the public table. The lookups below have to
// use this same order.
int compareLocal(const LocalInfo &r, const ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t port) noexcept
{
    const int c = compareUuid(&r.uuid, uuid);
    return c != 0 ? c : cmp3(r.rtpsPort, port);
}
} // namespace

int32_t ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, const struct ZEPH_Transport_Address *wanAddress,
    uint32_t hostAddress, int32_t hostPort, uint16_t allowPosition) noexcept
{
    const int32_t at =
        lowerBound(table->records, table->count, [&](const LocalInfo &r) { return compareLocal(r, uuid, rtpsPort); });
    if (at < table->count && compareLocal(table->records[at], uuid, rtpsPort) == 0) {
        // A second mapping for the same UUID and port is an error and not another reference, since
        // local records carry no count.
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_ADD_FAILURE_s, "local address mapping: mapping already exists");
        return 0;
    }
    if (!insertSlot(table, at, ZEPH_TRANSPORT_UDP_WAN_LOCAL_MAPPINGS_MAX, "local address mapping")) {
        return 0;
    }
    // Each field used here is set, because the slot still holds bytes of a shifted neighbour or
    // fresh, unset memory.
    LocalInfo &r = table->records[at];
    r.uuid = *uuid;
    r.rtpsPort = rtpsPort;
    r.wanAddress = *wanAddress;
    r.hostAddress = hostAddress;
    r.hostPort = hostPort;
    r.allowPosition = allowPosition;
    ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo_log(&r, LABEL_ADDED);
    return 1;
}

struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    // A record with port 0 stands for the UUID on any port and is used when there is none for the
    // exact port. The returned pointer reaches into the array, and a later add may move it.
    for (uint32_t key : {rtpsPort, 0u}) {
        const int32_t at =
            lowerBound(table->records, table->count, [&](const LocalInfo &r) { return compareLocal(r, uuid, key); });
        if (at < table->count && compareLocal(table->records[at], uuid, key) == 0) {
            return &table->records[at];
        }
    }
    return nullptr;
}

void ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_clear(
    struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *table) noexcept
{
    for (int32_t i = 0; i < table->count; ++i) {
        ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo_log(&table->records[i], LABEL_REMOVED);
    }
    // The block and its capacity are kept, so refilling the table needs no allocation up to the
    // old size.
    table->count = 0;
}

void ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo_log(
    const struct ZEPH_Transport_UDPv4_WAN_LocalAddressMappingInfo *r, const char *label) noexcept
{
    if (r == nullptr || !levelEnabled(ORX_LOG_BIT_LOCAL)) {
        return;
    }
    char wan[72];
    if (!ZEPH_Transport_UDPv4_WAN_Address_toStringI(&r->wanAddress, wan, (int32_t)sizeof(wan))) {
        // A failed conversion leaves an empty text, so the rest of the record is still printed and
        // the buffer is not read uninitialized.
        wan[0] = '\0';
    }
    const unsigned char *u = r->uuid.value;
    const uint32_t h = r->hostAddress;
    ORXLog_plainText("%s\n", label);
    ORXLog_plainText("u={%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X},P=%u,a={%s},h=%d.%d.%d.%d:%u\n", u[0], u[1],
                     u[2], u[3], u[4], u[5], u[6], u[7], u[8], r->rtpsPort, wan, (int)((h >> 24) & 0xFFu),
                     (int)((h >> 16) & 0xFFu), (int)((h >> 8) & 0xFFu), (int)(h & 0xFFu), (unsigned)r->hostPort);
}

/* ======================= Public addresses ======================= */

struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind, uint32_t address, uint16_t port,
    uint8_t flags) noexcept
{
    // Callers that use this form do not vouch for the sender, so a learned mapping has to pass the
    // stale-time rule before its address can change.
    return ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMappingFrom(table, rtpsPort, uuid, kind, address,
                                                                                port, flags, 0);
}

// Adds or refreshes the record for port, UUID and kind, and returns it, or null when a learned
// sender is refused or the table cannot grow. expectedSource lets a known peer take over a learned
// mapping before it is stale; it overrides neither a mismatch with an announced address nor the
// caps.
struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMappingFrom(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind, uint32_t address, uint16_t port, uint8_t flags,
    int32_t expectedSource) noexcept
{
    if (table->now == nullptr) {
        table->now = monotonicMs;
    }
    int32_t at = publicLowerBound(table, rtpsPort, uuid, kind);
    const bool exists = at < table->count && comparePublic(table->records[at], rtpsPort, uuid, kind) == 0;
    const bool learned = kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED;
    // Runs before anything is stored, so a refused ping leaves the records as they were. It
    // changes just the refusal counters, and the index found above remains valid.
    if (learned && !learnedAllowed(table, rtpsPort, uuid, address, port, exists ? at : -1, expectedSource != 0)) {
        return nullptr;
    }
    if (exists) {
        PublicInfo &r = table->records[at];
        // A repeated send-resource assert means one more user. The address passed in is ignored,
        // because this record follows the preferred mapping.
        if (kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) {
            ++r.references;
            publicLog(&r, LABEL_REF_UP);
            return &r;
        }
        const bool same = r.address == address && r.port == port && r.flags == flags;
        r.address = address;
        r.port = port;
        r.flags = flags;
        // Starts from no deadline and adds one below just for a learned mapping without a send
        // resource. Each accepted ping therefore pushes that deadline forward.
        r.expiryMs = INFINITE_EXPIRY;
        if (learned) {
            r.refreshedMs = table->now(table->nowContext);
            if (!hasSendResource(table, rtpsPort, uuid)) {
                r.expiryMs = r.refreshedMs + unreferencedLifetime(table);
            }
        }
        publicLog(&r, same ? LABEL_UNCHANGED : LABEL_UPDATED);
        // Evaluated against the old values, so a ping that merely refreshes the mapping does not
        // call the listener again.
        if (!same) {
            mirrorPreferred(table, rtpsPort, uuid);
        }
        // Looked up again instead of reusing the reference, since the listener may have run in
        // between.
        return &table->records[publicLowerBound(table, rtpsPort, uuid, kind)];
    }
    if (kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED) {
        dropForeignLearned(table, rtpsPort, uuid, address);
        // Dropping a learned record shifts the ones behind it, so the insert position is
        // determined anew.
        at = publicLowerBound(table, rtpsPort, uuid, kind);
    }
    if (!insertSlot(table, at, ZEPH_TRANSPORT_UDP_WAN_PUBLIC_MAPPINGS_MAX, "public address mapping")) {
        return nullptr;
    }
    PublicInfo &r = table->records[at];
    // Clears what the slot held before, so that fields not set below, such as the reference count,
    // start at zero.
    memset(&r, 0, sizeof(r));
    r.rtpsPort = rtpsPort;
    r.uuid = *uuid;
    r.kind = kind;
    r.address = address;
    r.port = port;
    r.flags = flags;
    r.expiryMs = INFINITE_EXPIRY;
    if (learned) {
        ++table->learnedCount;
        r.refreshedMs = table->now(table->nowContext);
        if (!hasSendResource(table, rtpsPort, uuid)) {
            r.expiryMs = r.refreshedMs + unreferencedLifetime(table);
        }
    }
    publicLog(&r, LABEL_ADDED);
    if (kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) {
        r.references = 1;
        // The mapping may have been known before anyone wanted to send there. The new record then
        // takes over its address at once; otherwise it keeps the one passed in until a mapping
        // arrives.
        const int32_t preferred = preferredIndex(table, rtpsPort, uuid);
        if (preferred >= 0) {
            const PublicInfo &p = table->records[preferred];
            r.address = p.address;
            r.port = p.port;
            r.flags = p.flags;
            publicLog(&r, LABEL_UPDATED);
        }
        /* A learned mapping now in use no longer expires. */
        const int32_t l = publicLowerBound(table, rtpsPort, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED);
        if (l < table->count &&
            comparePublic(table->records[l], rtpsPort, uuid, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED) == 0) {
            table->records[l].expiryMs = INFINITE_EXPIRY;
        }
        return &table->records[at];
    }
    // Reports the leading mapping of the destination, which need not be the record just added when
    // a better kind is already known.
    mirrorPreferred(table, rtpsPort, uuid);
    return &table->records[publicLowerBound(table, rtpsPort, uuid, kind)];
}

// For a send-resource record this releases one reference, and the last one takes the destination's
// other records along. Other kinds are removed directly. Kind 0 matches any kind, and a null UUID
// does not restrict the UUID. Returns 1 even when nothing matched.
int32_t ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, int32_t kind) noexcept
{
    if (table->now == nullptr) {
        table->now = monotonicMs;
    }
    const ZEPH_Transport_UDP_WAN_UUID *start = uuid != nullptr ? uuid : &ZEPH_Transport_UDP_WAN_UUID_ZERO;
    int32_t i = publicLowerBound(table, rtpsPort, start, kind);
    const int32_t kindFilter = kind;
    while (i < table->count) {
        PublicInfo &r = table->records[i];
        // Matching records are neighbours in the sort order, so the first mismatch ends the walk.
        if (r.rtpsPort != rtpsPort || (uuid != nullptr && compareUuid(&r.uuid, uuid) != 0) ||
            (kindFilter != 0 && r.kind != kindFilter)) {
            break;
        }
        if (r.kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) {
            // With references at 2 the first call lowers it to 1 and leaves the rest alone; the
            // second call gets past this branch and removes the destination.
            if (r.references > 1) {
                --r.references;
                publicLog(&r, LABEL_REF_DOWN);
                return 1;
            }
            /* The last user: the whole destination goes. */
            const struct ZEPH_Transport_UDP_WAN_UUID keep = r.uuid;
            removePublicAt(table, i);
            while (i < table->count && table->records[i].rtpsPort == rtpsPort &&
                   compareUuid(&table->records[i].uuid, &keep) == 0) {
                PublicInfo &n = table->records[i];
                // A learned mapping outlives its last user for the configured time, so a new
                // sender can reuse it without waiting for another ping. Released at 10000 ms with
                // an expiration of 30000, it is due at 40000.
                if (n.kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED && table->expirationMs > 0) {
                    n.expiryMs = table->now(table->nowContext) + table->expirationMs;
                    ++i;
                    continue;
                }
                removePublicAt(table, i);
            }
            return 1;
        }
        // mirrorPreferred needs the UUID after the erase, when r no longer refers to this record.
        const struct ZEPH_Transport_UDP_WAN_UUID keep = r.uuid;
        if (r.kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED && table->expirationMs > 0) {
            r.expiryMs = table->now(table->nowContext) + table->expirationMs;
            ++i;
            continue;
        }
        removePublicAt(table, i);
        // The removed record may have been the preferred one. If a lower-ranked one remains, the
        // send-resource record and the listener switch to it.
        mirrorPreferred(table, rtpsPort, &keep);
    }
    return 1;
}

struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *
ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid) noexcept
{
    // Does not return the send-resource record: when that is all there is, the destination has no
    // known mapping and the result is null.
    const int32_t at = preferredIndex(table, rtpsPort, uuid);
    return at < 0 ? nullptr : &table->records[at];
}

int32_t ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(
    struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *table) noexcept
{
    if (table->now == nullptr) {
        table->now = monotonicMs;
    }
    // The clock is read once, so each record in this pass is judged against the same instant.
    const uint64_t now = table->now(table->nowContext);
    int32_t removed = 0;
    int32_t i = 0;
    while (i < table->count) {
        PublicInfo &r = table->records[i];
        // The deadline itself counts as expired: a record due at 40000 goes when the clock reads
        // 40000. Other kinds are passed over whatever their expiry field holds.
        if (r.kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED && r.expiryMs != INFINITE_EXPIRY && r.expiryMs <= now) {
            const uint32_t port = r.rtpsPort;
            const struct ZEPH_Transport_UDP_WAN_UUID keep = r.uuid;
            removePublicAt(table, i);
            mirrorPreferred(table, port, &keep);
            ++removed;
            // The index stays, because the next record has moved into this place.
            continue;
        }
        ++i;
    }
    return removed;
}

void ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_log(
    const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *r, const char *label, int32_t level) noexcept
{
    if (r == nullptr || !levelEnabled(level)) {
        return;
    }
    ORXLog_plainText("%s\n", label);
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_print(r);
}

void ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo_print(
    const struct ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *r) noexcept
{
    if (r == nullptr) {
        return;
    }
    // Room for eight flag letters and the terminator, the most that flagsToString writes.
    char flags[9];
    ZEPH_Transport_UDPv4_WAN_flagsToString(r->flags, flags);
    const unsigned char *u = r->uuid.value;
    const uint32_t a = r->address;
    ORXLog_plainText("P=%u,u={%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X},k=%d,p=%d.%d.%d.%d:%u,f=%s,r=%u\n",
                     r->rtpsPort, u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], r->kind,
                     (int)((a >> 24) & 0xFFu), (int)((a >> 16) & 0xFFu), (int)((a >> 8) & 0xFFu), (int)(a & 0xFFu),
                     (unsigned)r->port, flags, (unsigned)r->references);
}

/* ======================= Pingeable destinations ======================= */

struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_findDestination(
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *list, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address, uint16_t port) noexcept
{
    const int32_t at = findPingIndex(list, rtpsPort, uuid, address, port);
    return at < 0 ? nullptr : &list->records[at];
}

struct ZEPH_Transport_UDPv4_WAN_PingeableDestination *
ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(
    struct ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *list, int32_t *changed, uint32_t rtpsPort,
    const struct ZEPH_Transport_UDP_WAN_UUID *uuid, uint32_t address, uint16_t port, int32_t pingKind,
    int32_t withoutReference) noexcept
{
    if (changed != nullptr) {
        *changed = 1;
    }
    // Callers without a UUID may pass null; the record then stores the zero UUID, so both forms
    // find the same entry.
    const struct ZEPH_Transport_UDP_WAN_UUID *key = uuid != nullptr ? uuid : &ZEPH_Transport_UDP_WAN_UUID_ZERO;
    int32_t at = findPingIndex(list, rtpsPort, key, address, port);
    if (at >= 0) {
        // Works on a copy, because moving the record to its new position overwrites the old slot.
        PingDest r = list->records[at];
        if (changed != nullptr && (r.address == address || r.port == port)) {
            *changed = 0;
        }
        // Ping kind 0 means "leave as it is", so a caller that just adds a reference does not
        // reset it.
        if (pingKind != 0) {
            r.pingKind = pingKind;
        }
        // Stops at the largest 16-bit value. Wrapping to 0 would let the next removal drop a
        // destination still in use.
        if (!withoutReference && r.references < UINT16_MAX) {
            ++r.references;
        }
        if (r.address != address || r.port != port) {
            /* The key changed: keep the table ordered, and the binding-ping
             * walk's place with it (records before pingIndex were visited;
             * the moved one keeps its side). */
            const bool visited = at < list->pingIndex;
            eraseAt(list, at);
            if (visited) {
                --list->pingIndex;
            }
            r.address = address;
            r.port = port;
            at = lowerBound(list->records, list->count,
                            [&](const PingDest &d) { return comparePing(d, rtpsPort, key, address, port); });
            // The gap is opened by hand, since the erase above has just freed a slot: no growth,
            // no cap check and no failure is possible here.
            memmove(&list->records[at + 1], &list->records[at], (size_t)(list->count - at) * sizeof(PingDest));
            ++list->count;
            // Take records A, B, C, D with pingIndex 3, where A now sorts behind C. The erase
            // lowers pingIndex to 2, A goes in at 2, and this raises it to 3 again, so the walk
            // still goes on with D.
            if (at < list->pingIndex || (visited && at == list->pingIndex)) {
                ++list->pingIndex;
            }
        }
        list->records[at] = r;
        return &list->records[at];
    }
    // Without a reference the call may just update a destination that exists. Adding one here
    // would create a record that nobody is going to release.
    if (withoutReference) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_GET_FAILURE_s, "pingeable uuid destination");
        return nullptr;
    }
    at = lowerBound(list->records, list->count,
                    [&](const PingDest &d) { return comparePing(d, rtpsPort, key, address, port); });
    if (!insertSlot(list, at, ZEPH_TRANSPORT_UDP_WAN_PINGABLE_DESTINATIONS_MAX, "pingeable destination")) {
        return nullptr;
    }
    // A record inserted before the walk's position pushes the unvisited ones up by one. Inserted
    // exactly at that position, it is simply the next to be visited.
    if (at < list->pingIndex) {
        ++list->pingIndex;
    }
    PingDest &r = list->records[at];
    r.rtpsPort = rtpsPort;
    r.uuid = *key;
    r.address = address;
    r.port = port;
    r.pingKind = pingKind;
    r.references = 1;
    return &r;
}

int32_t ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(
    struct ZEPH_Transport_UDP_WAN_State *state, uint32_t rtpsPort, const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
    uint32_t address, uint16_t port) noexcept
{
    PingList *list = &state->pingeableDestinations;
    const struct ZEPH_Transport_UDP_WAN_UUID *key = uuid != nullptr ? uuid : &ZEPH_Transport_UDP_WAN_UUID_ZERO;
    /* Found as assertDestination finds it: a UUID destination whatever
     * address it was moved to since. */
    const int32_t at = findPingIndex(list, rtpsPort, key, address, port);
    if (at < 0) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_REMOVE_FAILURE_s, "pingeable destination");
        return 0;
    }
    // Just the last reference erases the record; until then other users still need the pings.
    if (list->records[at].references > 1) {
        --list->records[at].references;
        return 1;
    }
    eraseAt(list, at);
    // Keeps the binding-ping walk on the same next record: with pingIndex 3 and record 1 erased,
    // the record that was at 3 is now at 2.
    if (at < list->pingIndex) {
        --list->pingIndex;
    }
    return 1;
}

/* ======================= Binding ping ======================= */

void ZEPH_Transport_UDP_WAN_serializeBindingPing(unsigned char *out, uint16_t vendorId, const uint32_t guidPrefix[3],
                                                 uint32_t rtpsPort, const struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                 int32_t sharedSocket) noexcept
{
    // The buffer has to hold the full ping size. Clearing it first means that payload bytes the
    // UUID does not fill go out as zero.
    memset(out, 0, ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE);
    memcpy(out, "RTPS", 4);
    // Protocol version 2.5, followed by the vendor id and the GUID prefix, which complete the
    // 20-byte RTPS header.
    out[4] = 2;
    out[5] = 5;
    out[6] = (unsigned char)(vendorId >> 8);
    out[7] = (unsigned char)vendorId;
    for (int w = 0; w < 3; ++w) {
        out[8 + 4 * w] = (unsigned char)(guidPrefix[w] >> 24);
        out[9 + 4 * w] = (unsigned char)(guidPrefix[w] >> 16);
        out[10 + 4 * w] = (unsigned char)(guidPrefix[w] >> 8);
        out[11 + 4 * w] = (unsigned char)guidPrefix[w];
    }
    out[20] = (unsigned char)ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID;
    // Bit 0 declares the submessage little-endian, so the length and the RTPS port below are
    // written low byte first on any host.
    out[21] = (unsigned char)(0x01u | (sharedSocket ? ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_FLAG_SHARED : 0u));
    // The payload is 16 bytes: 4 for the RTPS port and 12 for the UUID field.
    out[22] = 16;
    out[23] = 0;
    // Low byte first: port 7400 goes out as E8 1C 00 00.
    out[24] = (unsigned char)rtpsPort;
    out[25] = (unsigned char)(rtpsPort >> 8);
    out[26] = (unsigned char)(rtpsPort >> 16);
    out[27] = (unsigned char)(rtpsPort >> 24);
    memcpy(&out[28], uuid->value, ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
}

// Decides from the framing alone whether a message is a plain ping, one inside a protected
// message, or neither. The payload is not checked here; deserializeBindingPing does that for the
// plain form.
int32_t ZEPH_Transport_UDP_WAN_classifyBindingPing(const unsigned char *message, uint32_t length,
                                                   uint16_t ownVendorId) noexcept
{
    constexpr uint32_t HEADER = 20;
    constexpr uint32_t SUBMESSAGE_HEADER = 4;
    // The length is checked before the first read, so null or short input is answered with NONE
    // and the header fields below are within the message.
    if (message == nullptr || length < ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE || memcmp(message, "RTPS", 4) != 0) {
        return ZEPH_TRANSPORT_UDP_WAN_PING_NONE;
    }
    if (message[HEADER] == ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID) {
        return ZEPH_TRANSPORT_UDP_WAN_PING_PLAIN;
    }
    if (message[HEADER] != ZEPH_TRANSPORT_UDP_WAN_PROTECTED_SUBMESSAGE_ID) {
        return ZEPH_TRANSPORT_UDP_WAN_PING_NONE;
    }
    // With this flag set the submessages are not examined. The message counts as a protected ping
    // if its header carries our own vendor id, and is ignored otherwise.
    if ((message[HEADER + 1] & 0x80u) != 0) {
        const uint16_t vendor = (uint16_t)(((unsigned)message[6] << 8) | message[7]);
        return vendor == ownVendorId ? ZEPH_TRANSPORT_UDP_WAN_PING_PROTECTED : ZEPH_TRANSPORT_UDP_WAN_PING_NONE;
    }
    uint32_t at = HEADER;
    // The position does not pass the message's end, because a size is accepted only if it fits in
    // what is left. The unsigned subtraction therefore cannot wrap.
    while (length - at >= SUBMESSAGE_HEADER) {
        const unsigned char id = message[at];
        const bool little = (message[at + 1] & 0x01u) != 0;
        // Each submessage states its own byte order in bit 0 of its flags, so the size is decoded
        // anew for each: bytes 10 00 mean 16 if little-endian, but 4096 if not.
        const uint32_t size = little ? (uint32_t)message[at + 2] | ((uint32_t)message[at + 3] << 8)
                                     : ((uint32_t)message[at + 2] << 8) | message[at + 3];
        if (id == ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID) {
            return ZEPH_TRANSPORT_UDP_WAN_PING_PROTECTED;
        }
        at += SUBMESSAGE_HEADER;
        // Submessages are aligned to 4 bytes. In RTPS a size of 0 means "up to the end of the
        // message", so nothing can follow, except for PAD (0x01) and INFO_TS (0x09), where it
        // really means empty. A first submessage of size 16 moves the position from 20 to 40.
        if (size % 4 != 0 || size > length - at || (size == 0 && id != 0x01 && id != 0x09)) {
            break;
        }
        at += size;
    }
    return ZEPH_TRANSPORT_UDP_WAN_PING_NONE;
}

// Checks a plain ping step by step, each test relying on the length check that comes first. The
// three outputs are written together once everything has passed, so a failed call leaves them as
// they were.
int32_t ZEPH_Transport_UDP_WAN_deserializeBindingPing(uint32_t *rtpsPort, struct ZEPH_Transport_UDP_WAN_UUID *uuid,
                                                      int32_t *sharedSocket, const unsigned char *message,
                                                      uint32_t length) noexcept
{
    bool ok = false;
    if (message == nullptr || length < ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)length,
                (int)ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE);
    } else if (memcmp(message, "RTPS", 4) != 0) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_INVALID_s, "rtps message header");
    } else if (message[20] != ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_ID) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_UNEXPECTED_VALUE_su, "submessageId", (unsigned)message[20]);
    } else if ((message[21] & 0x02u) != 0) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_UNEXPECTED_VALUE_su, "submessageFlags", (unsigned)message[21]);
    } else {
        // Accepts both byte orders, although serializeBindingPing writes little-endian, since the
        // flag lets a sender choose.
        const bool little = (message[21] & 0x01u) != 0;
        const unsigned submessageLength =
            little ? (unsigned)message[22] | ((unsigned)message[23] << 8) : ((unsigned)message[22] << 8) | message[23];
        // The fixed payload size is what makes the offsets below valid: the port at 24 and the
        // UUID at 28.
        if (submessageLength != 16) {
            WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_UNEXPECTED_VALUE_su, "submessagePayloadLength", submessageLength);
        } else {
            const unsigned char *p = &message[24];
            *rtpsPort = little
                            ? (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24)
                            : ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
            // The UUID is a byte string and is copied as it is; the byte order flag concerns just
            // the length and the port.
            memcpy(uuid->value, &message[28], ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH);
            *sharedSocket = (message[21] & ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_FLAG_SHARED) != 0 ? 1 : 0;
            ok = true;
        }
    }
    // Each cause was logged above in detail; this adds one common line for all of them.
    if (!ok) {
        WAN_LOG(ORX_LOG_BIT_ERROR, ORX_LOG_ANY_FAILURE_s, "deserialize binding ping");
        return 0;
    }
    return 1;
}
