/* A stand-in for the security plug-ins the publication/subscription
 * service calls (PsServiceSecurity.h): every call is recorded with its
 * arguments, results are scripted per slot, handles are counters. No
 * cryptography. One stand-in is active at a time (its constructor installs
 * it; the slots reach it through a process-wide pointer).
 *
 * Crypto tokens are readable text per (local handle, remote handle,
 * revision), written into a TokenMessage (tokensFor gives the text). The
 * encode slots frame what they are given the way the secure submessages of
 * the wire lay it out (SEC_PREFIX, SEC_BODY, SEC_POSTFIX for a submessage;
 * SRTPS_PREFIX, SEC_BODY, SRTPS_POSTFIX after the header for a message)
 * with the toy transformation of SecurityStandIn.h, so the framing can be
 * read back by its decoders and by a capture's dissector. The output
 * buffer's length is its capacity on entry. A test whose token messages
 * are of another type (the API library's generic messages) installs its
 * own writer and reader of the token text (tokenText). Calls are recorded
 * under a mutex: the encode slots run on the sending threads. */
#ifndef tests_support_PsServiceSecurityStandIn_h
#define tests_support_PsServiceSecurityStandIn_h

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "support/SecurityStandIn.h"

namespace pssecurity {

struct Call {
    std::string slot;
    void *participant = nullptr;
    void *worker = nullptr;
    void *handle = nullptr;  /* the first handle argument */
    void *handle2 = nullptr; /* the second, where there is one */
    int32_t value = 0;       /* kind, count or revision */
    MIGRtpsGuid guid{};
    MIGRtpsGuid localGuid{}; /* the local endpoint of a token fill */
    const void *tokens = nullptr;
    std::string text; /* the tokens given or filled, through the token text reader */
    /* The log categories of the worker's activity context during the call. */
    uint32_t categories = 0;
};

/* The stand-in's form of a participant generic message: the tokens as
 * text. */
struct TokenMessage {
    char text[96];
};

/* The tokens of a local endpoint for one remote endpoint and revision. */
inline std::string tokensFor(const void *localHandle, const void *remoteHandle, uint32_t revision)
{
    char text[96];
    std::snprintf(text, sizeof(text), "TOKENS local=%lu remote=%lu revision=%u",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(localHandle)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(remoteHandle)), revision);
    return text;
}

/* The key id of a handle: its counter value. */
inline uint32_t keyOf(const void *handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

/* Frames the plain buffers as one protected submessage (whole false) or
 * the part of a message after its header (whole true) into out, whose
 * length is its capacity on entry. */
inline int32_t frame(VRAKBuffer *out, const VRAKBuffer *plainBuffers, int32_t count, const void *handle, bool whole)
{
    using securitystandin::Bytes;
    Bytes plain;
    for (int32_t i = 0; i < count; ++i)
        plain.insert(plain.end(), plainBuffers[i].pointer, plainBuffers[i].pointer + plainBuffers[i].length);
    const int32_t capacity = out->length;
    out->length = 0;
    size_t clear = 0;
    if (whole) {
        if (plain.size() < MIG_RTPS_HEADER_SIZE || static_cast<int32_t>(MIG_RTPS_HEADER_SIZE) > capacity) return 0;
        clear = MIG_RTPS_HEADER_SIZE;
        std::memcpy(out->pointer, plain.data(), clear);
        out->length = static_cast<int32_t>(clear);
    }
    const Bytes rest(plain.begin() + static_cast<long>(clear), plain.end());
    const std::vector<uint32_t> keys = {keyOf(handle)};
    Bytes prefixBody;
    auto add32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) prefixBody.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    add32(static_cast<uint32_t>(rest.size()));
    add32(1);
    add32(keys[0]);
    const uint8_t key = whole ? securitystandin::MESSAGE_KEY : securitystandin::SUBMESSAGE_KEY;
    return securitystandin::StandIn::put(out, capacity, whole ? MIG_RTPS_SECURE_RTPS_PREFIX : MIG_RTPS_SECURE_PREFIX,
                                         prefixBody, rest, key, securitystandin::fnv(rest, keys), whole)
               ? 1
               : 0;
}

/* How the tokens' text goes into a message and comes back out. The
 * writer is also given the local and remote endpoint, which a message
 * with endpoint fields names as its source and destination (the
 * interceptor fills the whole message). */
struct TokenText {
    void (*write)(void *message, const std::string &text, const MIGRtpsGuid &local, const MIGRtpsGuid &remote);
    std::string (*read)(const void *message);
};

inline TokenText textInTokenMessages()
{
    return {[](void *m, const std::string &text, const MIGRtpsGuid &, const MIGRtpsGuid &) {
                std::snprintf(static_cast<TokenMessage *>(m)->text, sizeof(TokenMessage::text), "%s", text.c_str());
            },
            [](const void *m) { return std::string(static_cast<const TokenMessage *>(m)->text); }};
}

struct StandIn;
inline StandIn *&active()
{
    static StandIn *current = nullptr;
    return current;
}

struct StandIn {
    PRESPsServiceSecurityOperations operations{};
    PRESPsServiceInterceptor interceptor{};
    std::vector<Call> calls;
    /* Scripted results by slot name (default 1; a registration answering 0
     * gives a null handle). */
    std::map<std::string, int32_t> results;
    uintptr_t nextHandle = 1;
    TokenText tokenText = textInTokenMessages();

    StandIn();
    ~StandIn() { active() = nullptr; }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    int32_t record(Call call)
    {
        std::lock_guard<std::mutex> hold(mutex);
        const std::string slot = call.slot;
        calls.push_back(call);
        auto it = results.find(slot);
        return it == results.end() ? 1 : it->second;
    }
    int count(const std::string &slot) const
    {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (const Call &c : calls) n += c.slot == slot ? 1 : 0;
        return n;
    }
    std::vector<Call> copyCalls() const
    {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    uintptr_t newHandle()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return nextHandle++;
    }

    mutable std::mutex mutex;
};

inline void *registerEndpoint(const char *slot, PRESParticipant *participant, uint64_t *value, void *participantHandle,
                              const MIGRtpsGuid *guid, VRAKWorker *worker)
{
    StandIn *s = active();
    Call c;
    c.slot = slot;
    c.participant = participant;
    c.worker = worker;
    c.handle = participantHandle;
    if (guid != nullptr) c.guid = *guid;
    if (!s->record(c)) return nullptr;
    const uintptr_t handle = s->newHandle();
    *value = handle;
    return reinterpret_cast<void *>(handle);
}

inline int32_t twoHandles(const char *slot, PRESParticipant *participant, void *a, void *b, const void *tokens,
                          VRAKWorker *worker)
{
    Call c;
    c.slot = slot;
    c.participant = participant;
    c.worker = worker;
    c.handle = a;
    c.handle2 = b;
    c.tokens = tokens;
    if (tokens != nullptr && active()->tokenText.read != nullptr) c.text = active()->tokenText.read(tokens);
    return active()->record(c);
}

inline int32_t oneHandle(const char *slot, PRESParticipant *participant, void *handle, int32_t value,
                         VRAKWorker *worker)
{
    Call c;
    c.slot = slot;
    c.participant = participant;
    c.worker = worker;
    c.handle = handle;
    c.value = value;
    if (worker != nullptr && worker->activityContext != nullptr) c.categories = worker->activityContext->categoryFlags;
    return active()->record(c);
}

inline StandIn::StandIn()
{
    active() = this;
    operations.registerLocalReader = [](PRESParticipant *p, uint64_t *v, void *h, const PRESSequenceProperty *,
                                        const void *, const MIGRtpsGuid *g, VRAKWorker *w) -> void * {
        return registerEndpoint("registerLocalReader", p, v, h, g, w);
    };
    operations.registerLocalWriter = [](PRESParticipant *p, uint64_t *v, void *h, const PRESSequenceProperty *,
                                        const void *, const MIGRtpsGuid *g, VRAKWorker *w) -> void * {
        return registerEndpoint("registerLocalWriter", p, v, h, g, w);
    };
    operations.adjustGroupDigest = [](PRESParticipant *p, uint8_t *out, uint8_t *digest, VRAKWorker *w) -> int32_t {
        const int32_t r = twoHandles("adjustGroupDigest", p, out, digest, nullptr, w);
        if (r) digest[0] ^= 0xFF; /* visibly changed in place */
        return r;
    };
    interceptor.setRemoteWriterCryptoTokens = [](PRESParticipant *p, void *r, void *l, const void *t,
                                                 VRAKWorker *w) -> int32_t {
        return twoHandles("setRemoteWriterCryptoTokens", p, r, l, t, w);
    };
    interceptor.setRemoteReaderCryptoTokens = [](PRESParticipant *p, void *r, void *l, const void *t,
                                                 VRAKWorker *w) -> int32_t {
        return twoHandles("setRemoteReaderCryptoTokens", p, r, l, t, w);
    };
    interceptor.returnEndpointSecurityAttributes = [](PRESParticipant *p, void *a, int32_t kind,
                                                      VRAKWorker *w) -> int32_t {
        return oneHandle("returnEndpointSecurityAttributes", p, a, kind, w);
    };
    interceptor.preUnregisterDataReader = [](PRESParticipant *p, void *h, VRAKWorker *w) -> int32_t {
        return oneHandle("preUnregisterDataReader", p, h, 0, w);
    };
    interceptor.preUnregisterDataWriter = [](PRESParticipant *p, void *h, VRAKWorker *w) -> int32_t {
        return oneHandle("preUnregisterDataWriter", p, h, 0, w);
    };
    interceptor.unregisterDataReader = [](PRESParticipant *p, void *h, VRAKWorker *w) -> int32_t {
        return oneHandle("unregisterDataReader", p, h, 0, w);
    };
    interceptor.unregisterDataWriter = [](PRESParticipant *p, void *h, VRAKWorker *w) -> int32_t {
        return oneHandle("unregisterDataWriter", p, h, 0, w);
    };
    interceptor.fillEndpointCryptoTokensMessage = [](PRESParticipant *p, void *m, void *l, void *r,
                                                     const MIGRtpsGuid *local, const MIGRtpsGuid *remote,
                                                     uint32_t revision, VRAKWorker *w) -> int32_t {
        Call c;
        c.slot = "fillEndpointCryptoTokensMessage";
        c.participant = p;
        c.worker = w;
        c.handle = l;
        c.handle2 = r;
        c.value = (int32_t)revision;
        if (remote != nullptr) c.guid = *remote;
        if (local != nullptr) c.localGuid = *local;
        c.text = tokensFor(l, r, revision);
        if (!active()->record(c)) return 0;
        if (m != nullptr) active()->tokenText.write(m, c.text, c.localGuid, c.guid);
        return 1;
    };
    interceptor.encodeDataWriterSubmessage = [](PRESParticipant *p, VRAKBuffer *out, const VRAKBuffer *plain, int32_t n,
                                                void *h, void *, VRAKWorker *w) -> int32_t {
        return oneHandle("encodeDataWriterSubmessage", p, h, n, w) ? frame(out, plain, n, h, false) : 0;
    };
    interceptor.encodeDataReaderSubmessage = [](PRESParticipant *p, VRAKBuffer *out, const VRAKBuffer *plain, int32_t n,
                                                void *h, void *, VRAKWorker *w) -> int32_t {
        return oneHandle("encodeDataReaderSubmessage", p, h, n, w) ? frame(out, plain, n, h, false) : 0;
    };
    interceptor.encodeRtpsMessage = [](PRESParticipant *p, VRAKBuffer *out, int32_t *index, const VRAKBuffer *plain,
                                       int32_t n, void *h, void *, int32_t receivers, VRAKWorker *w) -> int32_t {
        if (!oneHandle("encodeRtpsMessage", p, h, n, w)) return 0;
        if (!frame(out, plain, n, h, true)) return 0;
        if (index != nullptr) *index = receivers; /* one message serves every receiver */
        return 1;
    };
}

/* The secure volatile channel as the service sees it
 * (PRESPsService_setCryptoTokenChannel): every write kept with the text of
 * the message at that moment and the sequence number it got. */
struct TokenChannel {
    struct Write {
        uint32_t kind;
        uint32_t destinationHost;
        std::string text;
        uint32_t sn;
    };
    std::vector<Write> writes;
    pssecurity::TokenMessage samples[16]{};
    int taken = 0;
    int live = 0; /* samples lent and not given back */
    uint32_t nextSn = 100;
    int failWriteAt = -1; /* index of the write that fails (-1: none) */
    bool failGet = false;
    PRESPsCryptoTokenChannel table{};

    TokenChannel()
    {
        table.context = this;
        table.getSample = [](void *c, uint32_t, VRAKWorker *) noexcept -> void * {
            TokenChannel &self = *static_cast<TokenChannel *>(c);
            if (self.failGet || self.taken == 16) return nullptr;
            ++self.live;
            pssecurity::TokenMessage *m = &self.samples[self.taken++];
            memset(m, 0, sizeof(*m));
            return m;
        };
        table.returnSample = [](void *c, void *, uint32_t, VRAKWorker *) noexcept {
            --static_cast<TokenChannel *>(c)->live;
        };
        table.write = [](void *c, VRAKSequenceNumber *sn, uint32_t kind, const MIGRtpsGuidPrefix *destination,
                         void *sample, VRAKWorker *) noexcept -> int32_t {
            TokenChannel &self = *static_cast<TokenChannel *>(c);
            if (self.failWriteAt == static_cast<int>(self.writes.size())) return 0;
            *sn = VRAKSequenceNumber{0, self.nextSn};
            self.writes.push_back(
                {kind, destination->hostId, static_cast<pssecurity::TokenMessage *>(sample)->text, self.nextSn++});
            return 1;
        };
    }
};

} // namespace pssecurity

#endif /* tests_support_PsServiceSecurityStandIn_h */
