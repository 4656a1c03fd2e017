/* A stand-in for the security plug-ins' encoder and decoder (a platform
 * interface the generator only calls): it frames protected content the way
 * the secure submessages of the RTPS wire lay it out, with a toy cipher, so
 * that tests can drive every encoding path of the generator and read back
 * what was protected. Not security: the "cipher" is an XOR and the "MAC" an
 * FNV-1a hash.
 *
 * One submessage (receiverIndex null):
 *   SEC_PREFIX   31 01 len | kind 00 00 01 01 | keyId "SIS1" | plainLength(4) receivers(4) keyIds(4 each)
 *   SEC_BODY     30 01 len | plain submessage XOR 0x5A, zero-padded to 4
 *   SEC_POSTFIX  32 01 len | FNV-1a of the plain octets and the key ids (4)
 * A whole message (receiverIndex given): the 20-octet header and a leading
 * HEADER_EXTENSION copied as they are, then SRTPS_PREFIX (0x33), SEC_BODY
 * over the rest of the message (XOR 0xA5) and SRTPS_POSTFIX (0x34), serving
 * at most receiversPerMessage receivers from *receiverIndex on.
 *
 * Key ids are the uint32_t values the handles point at. Every call is
 * recorded. The encoder writes only through the TrustSubmessage writers,
 * which refuse to pass the capacity, and so fails rather than overrun. */
#ifndef tests_support_SecurityStandIn_h
#define tests_support_SecurityStandIn_h

#include <cstdint>
#include <cstring>
#include <vector>

#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/TrustSubmessage.h"
#include "osapi/context/Context.h"
#include "vrak/worker/Worker.h"

namespace securitystandin {

using Bytes = std::vector<uint8_t>;

const uint8_t SUBMESSAGE_KEY = 0x5A;
const uint8_t MESSAGE_KEY = 0xA5;
const uint8_t KEY_ID[4] = {'S', 'I', 'S', '1'};

inline uint32_t fnv(const Bytes &b, const std::vector<uint32_t> &keys)
{
    uint32_t h = 2166136261u;
    for (uint8_t o : b) h = (h ^ o) * 16777619u;
    for (uint32_t k : keys) h = (h ^ k) * 16777619u;
    return h;
}

struct Call {
    bool wholeMessage;
    uint32_t objectId;
    int32_t capacity;
    int32_t firstReceiver;
    std::vector<uint32_t> keys; /* of the receivers served (a submessage: all handles given) */
    bool securityActivity;      /* the worker's activity context carried flag 0x2 */
};

struct StandIn {
    MIGGeneratorSecurityEncoder encoder; /* first member */
    int32_t receiversPerMessage = INT32_MAX;
    bool failSubmessage = false;
    bool failMessage = false;
    bool advanceIndex = true;
    bool leavePlain = false;           /* submessages: length 0, not encoded */
    bool reportBeyondCapacity = false; /* misbehave: claim capacity + 1 octets */
    std::vector<Call> calls;

    StandIn() : encoder{encode, this} {}

    static std::vector<uint32_t> keysOf(VRAKInlineList *list, int32_t from, int32_t count)
    {
        std::vector<uint32_t> keys;
        int32_t i = 0;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next, ++i) {
            if (i < from || i >= from + count) continue;
            const MIGGeneratorSecurityNode *node = reinterpret_cast<const MIGGeneratorSecurityNode *>(n);
            keys.push_back(*static_cast<const uint32_t *>(node->handle));
        }
        return keys;
    }

    static bool put(VRAKBuffer *out, int32_t capacity, uint8_t id, const Bytes &prefixBody, const Bytes &body,
                    uint8_t key, uint32_t mac, bool whole)
    {
        VRAKBuffer area{0, nullptr};
        if (!MIGRtpsTrustSubmessage_serializePrefix(out, static_cast<uint32_t>(capacity), &area, 0x01, 0x000001, 0x01,
                                                    KEY_ID, static_cast<uint32_t>(prefixBody.size()), whole ? 1 : 0)) {
            return false;
        }
        std::memset(area.pointer, 0, static_cast<size_t>(area.length));
        std::memcpy(area.pointer, prefixBody.data(), prefixBody.size());
        if (!MIGRtpsTrustSubmessage_serializeBody(out, static_cast<uint32_t>(capacity), &area,
                                                  static_cast<uint32_t>(body.size()))) {
            return false;
        }
        std::memset(area.pointer, 0, static_cast<size_t>(area.length));
        for (size_t i = 0; i < body.size(); ++i) area.pointer[i] = static_cast<char>(body[i] ^ key);
        if (!MIGRtpsTrustSubmessage_serializePostfix(out, static_cast<uint32_t>(capacity), &area, 4, whole ? 1 : 0)) {
            return false;
        }
        std::memcpy(area.pointer, &mac, 4);
        (void)id;
        return true;
    }

    static int32_t encode(MIGGeneratorSecurityEncoder *e, VRAKBuffer *out, int32_t capacity, int32_t *receiverIndex,
                          const VRAKBuffer *buffers, int32_t count, uint32_t objectId, void *, VRAKInlineList *remote,
                          int32_t, VRAKWorker *worker) noexcept
    {
        StandIn *self = static_cast<StandIn *>(e->userData);
        Bytes plain;
        for (int32_t i = 0; i < count; ++i)
            plain.insert(plain.end(), buffers[i].pointer, buffers[i].pointer + buffers[i].length);
        Call call{receiverIndex != nullptr,
                  objectId,
                  capacity,
                  receiverIndex != nullptr ? *receiverIndex : 0,
                  {},
                  worker != nullptr && worker->activityContext != nullptr &&
                      (worker->activityContext->categoryFlags & 0x2u) != 0};
        const int32_t total = VRAKInlineList_getSize(remote);
        int32_t served = total;
        if (receiverIndex != nullptr) {
            served = total - *receiverIndex;
            if (served > self->receiversPerMessage) served = self->receiversPerMessage;
            if (served < 0) served = 0;
        }
        call.keys = keysOf(remote, call.firstReceiver, served);
        self->calls.push_back(call);
        Bytes prefixBody;
        auto add32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) prefixBody.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        if (receiverIndex == nullptr) {
            if (self->failSubmessage) return 0;
            out->length = 0;
            if (self->leavePlain) return 1;
            add32(static_cast<uint32_t>(plain.size()));
            add32(static_cast<uint32_t>(call.keys.size()));
            for (uint32_t k : call.keys) add32(k);
            if (!put(out, capacity, MIG_RTPS_SECURE_PREFIX, prefixBody, plain, SUBMESSAGE_KEY, fnv(plain, call.keys),
                     false)) {
                return 0;
            }
            if (self->reportBeyondCapacity) out->length = capacity + 1;
            return 1;
        }
        if (self->failMessage || plain.size() < MIG_RTPS_HEADER_SIZE) return 0;
        /* Header and header extension stay readable. */
        size_t clear = MIG_RTPS_HEADER_SIZE;
        if (plain.size() >= clear + 4 && plain[clear] == MIG_RTPS_HEADER_EXTENSION) {
            clear += 4 + static_cast<size_t>(plain[clear + 2] | plain[clear + 3] << 8);
        }
        if (static_cast<int32_t>(clear) > capacity) return 0;
        std::memcpy(out->pointer, plain.data(), clear);
        out->length = static_cast<int32_t>(clear);
        const Bytes rest(plain.begin() + static_cast<long>(clear), plain.end());
        add32(static_cast<uint32_t>(rest.size()));
        add32(static_cast<uint32_t>(call.keys.size()));
        for (uint32_t k : call.keys) add32(k);
        if (!put(out, capacity, MIG_RTPS_SECURE_RTPS_PREFIX, prefixBody, rest, MESSAGE_KEY, fnv(rest, call.keys),
                 true)) {
            return 0;
        }
        if (self->advanceIndex) *receiverIndex += served;
        return 1;
    }
};

/* ---- The decoder ------------------------------------------------------------ */

inline uint32_t le32(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

/* One protected unit starting at `at` (a prefix, body, postfix): the plain
 * octets and the key ids; *next is where the unit ends. False when it does
 * not decode or its MAC is wrong. */
inline bool decodeUnit(const Bytes &m, size_t at, uint8_t prefixId, uint8_t key, Bytes *plain,
                       std::vector<uint32_t> *keys, size_t *next, bool *macOk = nullptr)
{
    if (at + 4 > m.size() || m[at] != prefixId) return false;
    const size_t prefixLength = 4 + (m[at + 2] | m[at + 3] << 8);
    const size_t prefixBody = at + 4 + MIG_RTPS_TRUST_TRANSFORMATION_ID_SIZE;
    if (at + prefixLength > m.size() || prefixLength < 4 + 8 + 8) return false;
    const uint32_t plainLength = le32(&m[prefixBody]);
    const uint32_t keyCount = le32(&m[prefixBody + 4]);
    /* The key ids must lie inside the prefix (the octets may come from any host). */
    if (8 + 4 * static_cast<uint64_t>(keyCount) > at + prefixLength - prefixBody) return false;
    keys->clear();
    for (uint32_t i = 0; i < keyCount; ++i) keys->push_back(le32(&m[prefixBody + 8 + 4 * i]));
    size_t bodyAt = at + prefixLength;
    if (bodyAt + 4 > m.size() || m[bodyAt] != MIG_RTPS_SECURE_BODY) return false;
    const size_t bodyLength = m[bodyAt + 2] | m[bodyAt + 3] << 8;
    if (plainLength > bodyLength || bodyAt + 4 + bodyLength > m.size()) return false;
    plain->clear();
    for (size_t i = 0; i < plainLength; ++i) plain->push_back(static_cast<uint8_t>(m[bodyAt + 4 + i] ^ key));
    const size_t postfixAt = bodyAt + 4 + bodyLength;
    if (postfixAt + 8 > m.size()) return false;
    *next = postfixAt + 8;
    const bool ok = le32(&m[postfixAt + 4]) == fnv(*plain, *keys);
    if (macOk != nullptr) {
        *macOk = ok;
        return true;
    }
    return ok;
}

/* A whole protected message back to its plain form (header and header
 * extension as sent, then the plain submessages); false when it does not
 * decode. */
inline bool decodeMessage(const Bytes &m, Bytes *plain, std::vector<uint32_t> *keys, bool *macOk = nullptr)
{
    size_t clear = MIG_RTPS_HEADER_SIZE;
    if (m.size() >= clear + 4 && m[clear] == MIG_RTPS_HEADER_EXTENSION) clear += 4 + (m[clear + 2] | m[clear + 3] << 8);
    Bytes rest;
    size_t next = 0;
    if (!decodeUnit(m, clear, MIG_RTPS_SECURE_RTPS_PREFIX, MESSAGE_KEY, &rest, keys, &next, macOk)) return false;
    if (next != m.size()) return false;
    plain->assign(m.begin(), m.begin() + static_cast<long>(clear));
    plain->insert(plain->end(), rest.begin(), rest.end());
    return true;
}

/* Replaces every protected submessage of a plain message body (from `from`
 * on) by its plain form; the key ids of each, in order, go to keys. */
inline bool decodeSubmessages(const Bytes &m, size_t from, Bytes *plain, std::vector<std::vector<uint32_t>> *keys,
                              bool *macOk = nullptr)
{
    plain->assign(m.begin(), m.begin() + static_cast<long>(from));
    size_t at = from;
    while (at < m.size()) {
        if (at + 4 > m.size()) return false;
        if (m[at] == MIG_RTPS_SECURE_PREFIX) {
            Bytes one;
            std::vector<uint32_t> k;
            size_t next = 0;
            bool unitMac = true;
            if (!decodeUnit(m, at, MIG_RTPS_SECURE_PREFIX, SUBMESSAGE_KEY, &one, &k, &next,
                            macOk ? &unitMac : nullptr)) {
                return false;
            }
            if (macOk != nullptr && !unitMac) *macOk = false;
            plain->insert(plain->end(), one.begin(), one.end());
            keys->push_back(k);
            at = next;
        } else {
            const bool little = (m[at + 1] & 1) != 0;
            const size_t length = little ? (m[at + 2] | m[at + 3] << 8) : (m[at + 2] << 8 | m[at + 3]);
            const size_t end = length == 0 ? m.size() : at + 4 + length;
            if (end > m.size()) return false;
            plain->insert(plain->end(), m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(end));
            at = end;
        }
    }
    return true;
}

/* ---- The decoder as the interpreter calls it ---------------------------------- */

struct DecodeCall {
    bool wholeMessage;
    int32_t capacity;
    int32_t inLength;
    MIGRtpsGuidPrefix source;
};

/* Unwraps what StandIn wrapped: a whole message back to its plain form, a
 * protected submessage group (prefix, body, postfix) to its submessage.
 * Refuses (0) a wrong MAC, a malformed unit, or a result beyond the
 * capacity it is given. */
struct Decoder {
    MIGInterpreterSecurityDecoder decoder; /* first member */
    bool fail = false;
    bool reportBeyondCapacity = false; /* misbehave: claim capacity + 1 octets */
    std::vector<DecodeCall> calls;

    Decoder() : decoder{decode, this} {}

    static int32_t decode(MIGInterpreterSecurityDecoder *d, VRAKBuffer *out, int32_t capacity, const VRAKBuffer *in,
                          int32_t wholeMessage, const MIGRtpsGuidPrefix *source, VRAKWorker *) noexcept
    {
        Decoder *self = static_cast<Decoder *>(d->userData);
        self->calls.push_back(DecodeCall{wholeMessage != 0, capacity, in->length, *source});
        if (self->fail || in->length < 0) return 0;
        const Bytes m(reinterpret_cast<const uint8_t *>(in->pointer),
                      reinterpret_cast<const uint8_t *>(in->pointer) + in->length);
        Bytes plain;
        std::vector<uint32_t> keys;
        if (wholeMessage) {
            if (!decodeMessage(m, &plain, &keys)) return 0;
        } else {
            size_t next = 0;
            if (!decodeUnit(m, 0, MIG_RTPS_SECURE_PREFIX, SUBMESSAGE_KEY, &plain, &keys, &next)) return 0;
        }
        if (self->reportBeyondCapacity) {
            out->length = capacity + 1;
            return 1;
        }
        if (plain.size() > static_cast<size_t>(capacity)) return 0;
        std::memcpy(out->pointer, plain.data(), plain.size());
        out->length = static_cast<int32_t>(plain.size());
        return 1;
    }
};

} // namespace securitystandin

#endif /* tests_support_SecurityStandIn_h */
