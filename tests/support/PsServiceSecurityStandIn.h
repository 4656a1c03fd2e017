/* A stand-in for the security plug-ins the publication/subscription
 * service calls (PsServiceSecurity.h): every call is recorded with its
 * arguments, results are scripted per slot, handles are counters. No
 * cryptography. One stand-in is active at a time (its constructor installs
 * it; the slots reach it through a process-wide pointer). */
#ifndef tests_support_PsServiceSecurityStandIn_h
#define tests_support_PsServiceSecurityStandIn_h

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pres/psService/PsServiceSecurity.h"

namespace pssecurity {

struct Call {
    std::string slot;
    void *participant = nullptr;
    void *worker = nullptr;
    void *handle = nullptr;  /* the first handle argument */
    void *handle2 = nullptr; /* the second, where there is one */
    int32_t value = 0;       /* kind, count or revision */
    MIGRtpsGuid guid{};
    const void *tokens = nullptr;
};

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

    StandIn();
    ~StandIn() { active() = nullptr; }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    int32_t record(Call call)
    {
        const std::string slot = call.slot;
        calls.push_back(call);
        auto it = results.find(slot);
        return it == results.end() ? 1 : it->second;
    }
    int count(const std::string &slot) const
    {
        int n = 0;
        for (const Call &c : calls) n += c.slot == slot ? 1 : 0;
        return n;
    }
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
    *value = s->nextHandle;
    return reinterpret_cast<void *>(s->nextHandle++);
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
    interceptor.fillEndpointCryptoTokensMessage = [](PRESParticipant *p, void *, void *l, void *r, const MIGRtpsGuid *,
                                                     const MIGRtpsGuid *remote, uint32_t revision,
                                                     VRAKWorker *w) -> int32_t {
        Call c;
        c.slot = "fillEndpointCryptoTokensMessage";
        c.participant = p;
        c.worker = w;
        c.handle = l;
        c.handle2 = r;
        c.value = (int32_t)revision;
        if (remote != nullptr) c.guid = *remote;
        return active()->record(c);
    };
    interceptor.encodeDataWriterSubmessage = [](PRESParticipant *p, VRAKBuffer *, const VRAKBuffer *, int32_t n,
                                                void *h, void *, VRAKWorker *w) -> int32_t {
        return oneHandle("encodeDataWriterSubmessage", p, h, n, w);
    };
    interceptor.encodeDataReaderSubmessage = [](PRESParticipant *p, VRAKBuffer *, const VRAKBuffer *, int32_t n,
                                                void *h, void *, VRAKWorker *w) -> int32_t {
        return oneHandle("encodeDataReaderSubmessage", p, h, n, w);
    };
    interceptor.encodeRtpsMessage = [](PRESParticipant *p, VRAKBuffer *, int32_t *, const VRAKBuffer *, int32_t n,
                                       void *h, void *, int32_t,
                                       VRAKWorker *w) -> int32_t { return oneHandle("encodeRtpsMessage", p, h, n, w); };
}

} // namespace pssecurity

#endif /* tests_support_PsServiceSecurityStandIn_h */
