/* The HEARTBEATs kept for remote announcers not yet matched
 * (SedpEarlyHeartbeats.h has the records, threads and lifecycle). */
#include "disc/simple_discovery_plugin/SedpEarlyHeartbeats.h"

#include <stdlib.h>
#include <string.h>

#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"

namespace zeph::disc::detail {
namespace {

/* The announcer-to-detector pairs whose HEARTBEATs are kept: the plain
 * ones (a protected pair's submessages are not read in clear). */
struct Pair {
    uint32_t writerId;
    uint32_t readerId;
};
constexpr Pair PAIRS[2] = {{DISC_SEDP_PUBLICATION_WRITER_OID, DISC_SEDP_PUBLICATION_READER_OID},
                           {DISC_SEDP_SUBSCRIPTION_WRITER_OID, DISC_SEDP_SUBSCRIPTION_READER_OID}};

/* HEARTBEAT fields past the entity ids: first and last SN, then the count
 * (absent before protocol 2.1). */
constexpr int32_t HEARTBEAT_FIELDS = 20;
constexpr uint16_t VERSION_1_0 = 0x0100;

class SlotLock {
public:
    explicit SlotLock(DISCSedpEarlyHeartbeats *early) noexcept : lock_(&early->lock)
    {
        while (__atomic_exchange_n(lock_, 1, __ATOMIC_ACQUIRE) != 0) {
            while (__atomic_load_n(lock_, __ATOMIC_RELAXED) != 0) {}
        }
    }
    ~SlotLock() { __atomic_store_n(lock_, 0, __ATOMIC_RELEASE); }
    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;

private:
    int32_t *lock_;
};

bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

uint32_t readU32(const char *at, bool little) noexcept
{
    uint32_t v;
    memcpy(&v, at, 4);
    return little ? v : __builtin_bswap32(v);
}

void putU32(uint8_t *at, uint32_t v, bool little) noexcept
{
    if (!little) v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}

void putBe32(uint8_t *at, uint32_t v) noexcept { putU32(at, v, false); }

bool before(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b) < 0;
}

void addUse(DISCSedpEarlyHeartbeats *early) noexcept { __atomic_add_fetch(&early->uses, 1, __ATOMIC_RELAXED); }

/* The interpreter row's release: its use of the record ends. */
void releaseRow(MIGInterpreter *, const MIGInterpreterListenerStorage *storage, VRAKWorker *) noexcept
{
    DISCSedpEarlyHeartbeats *early = nullptr;
    memcpy(&early, storage->octets, sizeof(early));
    sedpEarlyRelease(early);
}

int32_t onSubmessage(MIGInterpreterListener *listener, MIGInterpreterContext *context, const ORXNtpTime *,
                     const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
{
    (void)sedpEarlyKeep(reinterpret_cast<DISCSedpEarlyHeartbeats *>(listener), context);
    return 1;
}

MIGInterpreterListenerKey fallbackKey(const Pair &pair) noexcept
{
    /* An all-zero prefix: a sender no matched row names. */
    return MIGInterpreterListenerKey{{0, 0, 0, pair.writerId, pair.readerId}};
}

/* The slot hb goes to: the sender's own for that announcer, else a free
 * one, else the one written longest ago. Called with the lock held. */
DISCSedpEarlyHeartbeat *slotFor(DISCSedpEarlyHeartbeats *early, const DISCSedpEarlyHeartbeat &hb) noexcept
{
    DISCSedpEarlyHeartbeat *oldest = &early->slots[0];
    for (DISCSedpEarlyHeartbeat &s : early->slots) {
        if (s.age != 0 && s.writerId == hb.writerId && samePrefix(s.prefix, hb.prefix)) return &s;
    }
    for (DISCSedpEarlyHeartbeat &s : early->slots) {
        if (s.age == 0) return &s;
        if ((int32_t)(s.age - oldest->age) < 0) oldest = &s;
    }
    return oldest;
}

/* The fields of the context's HEARTBEAT; false when it is none or cannot
 * be one (a short body, first below 1 or last below first - 1). */
bool readHeartbeat(const MIGInterpreterContext *c, DISCSedpEarlyHeartbeat *hb) noexcept
{
    if (c->submessageId != MIG_RTPS_HEARTBEAT || c->submessageBody == nullptr) return false;
    const bool withCount = c->sourceVersion > VERSION_1_0;
    if (c->submessageLength < HEARTBEAT_FIELDS - (withCount ? 0 : 4)) return false;
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    const char *b = c->submessageBody;
    memset(hb, 0, sizeof(*hb));
    hb->prefix = c->sourceGuidPrefix;
    hb->writerId = c->writerId;
    hb->readerId = c->readerId;
    hb->version = c->sourceVersion;
    hb->vendorId = c->sourceVendorId;
    hb->flags = c->submessageFlags;
    hb->first = VRAKSequenceNumber{(int32_t)readU32(b, little), readU32(b + 4, little)};
    hb->last = VRAKSequenceNumber{(int32_t)readU32(b + 8, little), readU32(b + 12, little)};
    hb->count = withCount ? readU32(b + 16, little) : 0;
    const VRAKSequenceNumber one = {0, 1};
    const VRAKSequenceNumber beforeFirst = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&hb->first) - 1);
    return !before(hb->first, one) && !before(hb->last, beforeFirst);
}

} // namespace

DISCSedpEarlyHeartbeats *sedpEarlyNew() noexcept
{
    auto *early = static_cast<DISCSedpEarlyHeartbeats *>(calloc(1, sizeof(DISCSedpEarlyHeartbeats)));
    if (early == nullptr) return nullptr;
    early->listener.onSubmessage = onSubmessage;
    early->uses = 1;
    return early;
}

void sedpEarlyRelease(DISCSedpEarlyHeartbeats *early) noexcept
{
    if (early != nullptr && __atomic_sub_fetch(&early->uses, 1, __ATOMIC_ACQ_REL) == 0) free(early);
}

bool sedpEarlyListen(DISCSedpEarlyHeartbeats *early, MIGInterpreter *interpreter, VRAKWorker *worker) noexcept
{
    if (early == nullptr || interpreter == nullptr) return false;
    early->interpreter = interpreter;
    bool all = true;
    for (int32_t i = 0; i < 2; ++i) {
        if ((early->rows & (1 << i)) != 0) continue;
        const MIGInterpreterListenerKey key = fallbackKey(PAIRS[i]);
        MIGInterpreterListenerStorage storage;
        memset(&storage, 0, sizeof(storage));
        memcpy(storage.octets, &early, sizeof(early));
        /* The row's use is taken before the row exists: the release drops
         * it whether or not a row took the storage. */
        addUse(early);
        if (MIGInterpreter_assertListenerWithRelease(interpreter, &key, &early->listener, &storage, releaseRow,
                                                     worker)) {
            early->rows |= 1 << i;
        } else {
            all = false;
        }
    }
    return all;
}

void sedpEarlyStopListening(DISCSedpEarlyHeartbeats *early, VRAKWorker *worker) noexcept
{
    if (early == nullptr || early->interpreter == nullptr) return;
    for (int32_t i = 0; i < 2; ++i) {
        if ((early->rows & (1 << i)) == 0) continue;
        const MIGInterpreterListenerKey key = fallbackKey(PAIRS[i]);
        (void)MIGInterpreter_removeListener(early->interpreter, &key, worker);
    }
    early->rows = 0;
}

bool sedpEarlyKeep(DISCSedpEarlyHeartbeats *early, const MIGInterpreterContext *context) noexcept
{
    DISCSedpEarlyHeartbeat hb;
    if (early == nullptr || context == nullptr || !readHeartbeat(context, &hb)) return false;
    /* The participant's own announcers (looped back) are never matched. */
    if (early->interpreter != nullptr && samePrefix(hb.prefix, early->interpreter->localGuidPrefix)) return false;
    SlotLock hold(early);
    if (++early->writes == 0) early->writes = 1; /* 0 marks a free slot */
    hb.age = early->writes;
    *slotFor(early, hb) = hb;
    return true;
}

bool sedpEarlyHolds(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix) noexcept
{
    if (early == nullptr) return false;
    SlotLock hold(early);
    for (const DISCSedpEarlyHeartbeat &s : early->slots) {
        if (s.age != 0 && samePrefix(s.prefix, prefix)) return true;
    }
    return false;
}

int32_t sedpEarlyTake(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix,
                      DISCSedpEarlyHeartbeat out[2]) noexcept
{
    if (early == nullptr) return 0;
    int32_t n = 0;
    SlotLock hold(early);
    for (DISCSedpEarlyHeartbeat &s : early->slots) {
        if (s.age == 0 || !samePrefix(s.prefix, prefix)) continue;
        if (n < 2) out[n++] = s;
        s.age = 0;
    }
    return n;
}

int32_t sedpEarlyMessage(const DISCSedpEarlyHeartbeat &hb, uint8_t *out) noexcept
{
    const bool little = (hb.flags & MIG_RTPS_FLAG_E) != 0;
    const bool withCount = hb.version > VERSION_1_0;
    const int32_t body = 8 + HEARTBEAT_FIELDS - (withCount ? 0 : 4);
    memcpy(out, "RTPS", 4);
    out[4] = (uint8_t)(hb.version >> 8);
    out[5] = (uint8_t)hb.version;
    out[6] = (uint8_t)(hb.vendorId >> 8);
    out[7] = (uint8_t)hb.vendorId;
    putBe32(out + 8, hb.prefix.hostId);
    putBe32(out + 12, hb.prefix.appId);
    putBe32(out + 16, hb.prefix.instanceId);
    uint8_t *s = out + 20;
    s[0] = (uint8_t)MIG_RTPS_HEARTBEAT;
    s[1] = hb.flags;
    s[2] = (uint8_t)(little ? body : body >> 8);
    s[3] = (uint8_t)(little ? body >> 8 : body);
    putBe32(s + 4, hb.readerId);
    putBe32(s + 8, hb.writerId);
    putU32(s + 12, (uint32_t)hb.first.high, little);
    putU32(s + 16, hb.first.low, little);
    putU32(s + 20, (uint32_t)hb.last.high, little);
    putU32(s + 24, hb.last.low, little);
    if (withCount) putU32(s + 28, hb.count, little);
    return 20 + 4 + body;
}

int32_t sedpEarlyReplay(DISCSedpEarlyHeartbeats *early, const MIGRtpsGuidPrefix &prefix, const ORXNtpTime &now,
                        VRAKWorker *worker) noexcept
{
    if (early == nullptr || early->interpreter == nullptr) return 0;
    DISCSedpEarlyHeartbeat kept[2];
    const int32_t n = sedpEarlyTake(early, prefix, kept);
    for (int32_t i = 0; i < n; ++i) {
        MIGInterpreterContext *context = MIGInterpreter_getContext(early->interpreter, 1, worker);
        if (context == nullptr) return i;
        uint8_t message[SEDP_EARLY_MESSAGE_SIZE];
        VRAKBuffer buffer = {sedpEarlyMessage(kept[i], message), reinterpret_cast<char *>(message)};
        MIGInterpreter_parse(early->interpreter, context, &buffer, &now, nullptr, worker);
    }
    return n;
}

} // namespace zeph::disc::detail
