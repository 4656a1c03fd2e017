/* Authentication and access control for tests, on top of the security
 * plug-in stand-in (SecurityPluginStandIn.h): participants that hold the
 * same test secret authenticate each other, and access control grants or
 * refuses remote participants by a table. No cryptography: a handshake
 * message carries a step name and a keyed checksum of the holder's secret
 * (FNV-1a, which proves nothing outside tests), never the secret itself.
 *
 * The handshake is request, reply and final message. Of two participants
 * the one with the smaller GUID prefix begins: its identity validation
 * answers PENDING_HANDSHAKE_MESSAGE (4) with a handshake handle and the
 * request in the handshake sample; the other's answers 4 without a handle
 * and waits. The replier's beginHandshakeReply checks the request and
 * answers 4 with the reply; the beginner's processHandshake checks the
 * reply and answers OK_FINAL_MESSAGE (5) with the final message; the
 * replier's processHandshake checks the final message and answers OK (0).
 * A message whose checksum is not the one of the receiver's secret, or of
 * the wrong step, answers FAILED (1). Every call is recorded by the
 * stand-in under its slot name, and a result scripted there
 * (standIn.results[slot]) replaces the computed one.
 *
 * With asksToBegin set, the participant that does not begin also makes an
 * authentication request ("authrequest:<pid>.<n>", new for every
 * identity validation, as a fresh challenge is) in the request sample,
 * which the core sends to the remote: a remote that authenticated an
 * earlier incarnation of this participant then authenticates it again.
 * The beginner's validation records the text of a received request.
 *
 * Secrets belong to local participants (holds(), or holdsByDefault() for
 * every participant of the process, as one made by a library call that
 * discovers peers before it returns needs); a participant without one
 * validates no remote identity. Authorization (validateRemotePermissions)
 * looks the remote prefix up in the access table (grant()/refuse()); an
 * unlisted prefix is refused unless grantUnlisted is set.
 *
 * One instance is active at a time (set by install(), cleared by the
 * destructor); state is guarded by a mutex. */
#ifndef tests_support_SecretAuthStandIn_h
#define tests_support_SecretAuthStandIn_h

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <unistd.h>

#include "pres/participant/Participant.h"
#include "support/SecurityPluginStandIn.h"

namespace secretauth {

using PrefixKey = std::tuple<uint32_t, uint32_t, uint32_t>;

inline PrefixKey keyOf(const MIGRtpsGuidPrefix &p) { return {p.hostId, p.appId, p.instanceId}; }
inline PrefixKey keyOf(const MIGRtpsGuid &g) { return {g.hostId, g.appId, g.instanceId}; }

/* The keyed checksum a handshake step carries: "<step>:<16 hex digits>". */
inline std::string proof(const std::string &secret, const char *step)
{
    uint64_t h = 1469598103934665603ull;
    for (const char c : secret + "|" + step) {
        h ^= (uint8_t)c;
        h *= 1099511628211ull;
    }
    char text[40];
    snprintf(text, sizeof(text), "%s:%016llx", step, (unsigned long long)h);
    return text;
}

struct SecretAuth;
inline SecretAuth *&active()
{
    static SecretAuth *current = nullptr;
    return current;
}

struct SecretAuth {
    securityplugin::StandIn *standIn = nullptr;
    bool grantUnlisted = false;
    bool asksToBegin = false;

    SecretAuth() = default;
    ~SecretAuth()
    {
        if (active() == this) active() = nullptr;
    }
    SecretAuth(const SecretAuth &) = delete;
    SecretAuth &operator=(const SecretAuth &) = delete;

    /* Replaces the authentication and authorization slots of standIn. */
    void install(securityplugin::StandIn &target);

    void holds(const PRESParticipant *participant, const std::string &secret)
    {
        std::lock_guard<std::mutex> lock(mutex);
        secrets[participant] = secret;
    }
    void holdsByDefault(const std::string &secret)
    {
        std::lock_guard<std::mutex> lock(mutex);
        defaultSecret = secret;
    }
    void grant(const MIGRtpsGuidPrefix &prefix) { setAccess(prefix, true); }
    void refuse(const MIGRtpsGuidPrefix &prefix) { setAccess(prefix, false); }

    /* The secret of participant; false when it holds none. */
    bool secretOf(const PRESParticipant *participant, std::string *out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = secrets.find(participant);
        if (it == secrets.end() && defaultSecret.empty()) return false;
        *out = it != secrets.end() ? it->second : defaultSecret;
        return true;
    }
    bool granted(const MIGRtpsGuidPrefix &prefix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = access.find(keyOf(prefix));
        return it != access.end() ? it->second : grantUnlisted;
    }
    /* Whether handshake handle h was begun by its holder (else it replied). */
    void remember(void *h, bool beginner)
    {
        std::lock_guard<std::mutex> lock(mutex);
        beginners[h] = beginner;
    }
    bool begun(void *h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = beginners.find(h);
        return it != beginners.end() && it->second;
    }
    /* The text of a new authentication request of this process. */
    std::string nextRequest()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return "authrequest:" + std::to_string((long)getpid()) + "." + std::to_string(++requests);
    }

private:
    void setAccess(const MIGRtpsGuidPrefix &prefix, bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        access[keyOf(prefix)] = value;
    }
    std::mutex mutex;
    std::map<const PRESParticipant *, std::string> secrets;
    std::string defaultSecret; /* empty: none */
    std::map<PrefixKey, bool> access;
    std::map<void *, bool> beginners;
    uint64_t requests = 0;
};

namespace slots {

using securityplugin::word;

inline SecretAuth &a() { return *active(); }
inline securityplugin::StandIn &s() { return *a().standIn; }

/* The step text of a received token sample. */
inline std::string received(const void *sample) { return securityplugin::tokenText(sample); }

inline void writeStep(void *sample, const std::string &secret, const char *step)
{
    securityplugin::writeText(sample, proof(secret, step));
}

inline bool smaller(const MIGRtpsGuid &local, const MIGRtpsGuidPrefix &remote) { return keyOf(local) < keyOf(remote); }

inline int32_t validateRemoteIdentity(PRESParticipant *participant, const PRESSecurityRemoteIdentityRequest *r,
                                      VRAKWorker *w) noexcept
{
    std::string secret;
    const bool holder = a().secretOf(participant, &secret);
    const int32_t computed =
        holder ? PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE : PRES_SECURITY_VALIDATION_FAILED;
    const int32_t result = (int32_t)s().record(
        {"validateRemoteIdentity", word(r->localIdentityHandle), 0, received(r->authRequestToken), w}, computed);
    if (result == PRES_SECURITY_VALIDATION_FAILED) return result;
    if (r->identityHandleOut != nullptr) *r->identityHandleOut = s().newHandle();
    const bool begins = r->prefix != nullptr && smaller(participant->guid, *r->prefix);
    if (result == PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE && begins && r->handshakeHandleOut != nullptr) {
        *r->handshakeHandleOut = s().newHandle();
        a().remember(*r->handshakeHandleOut, true);
        writeStep(r->handshakeSample, secret, "request");
    }
    const PRESParticipantRemoteOperations *ops = participant->remoteOperations;
    if (result == PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE && !begins && a().asksToBegin &&
        r->authRequestMessageSample != nullptr && *r->authRequestMessageSample == nullptr && ops != nullptr &&
        ops->getSecurityChannelSample != nullptr) {
        *r->authRequestMessageSample = ops->getSecurityChannelSample(participant, 6, w);
        securityplugin::writeText(*r->authRequestMessageSample, a().nextRequest());
    }
    return result;
}

inline int32_t beginHandshakeReply(PRESParticipant *participant, const PRESSecurityHandshakeReplyRequest *r,
                                   VRAKWorker *w) noexcept
{
    std::string secret;
    const bool valid = a().secretOf(participant, &secret) && received(r->receivedSample) == proof(secret, "request");
    const int32_t computed =
        valid ? PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE : PRES_SECURITY_VALIDATION_FAILED;
    const int32_t result = (int32_t)s().record(
        {"beginHandshakeReply", word(r->initiatorIdentityHandle), 0, received(r->receivedSample), w}, computed);
    if (result == PRES_SECURITY_VALIDATION_FAILED || r->handshakeHandleOut == nullptr) return result;
    *r->handshakeHandleOut = s().newHandle();
    a().remember(*r->handshakeHandleOut, false);
    writeStep(r->replySample, secret, result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE ? "final" : "reply");
    return result;
}

inline int32_t processHandshake(PRESParticipant *participant, void *reply, const void *receivedSample, void *h,
                                const MIGRtpsGuid *, VRAKWorker *w) noexcept
{
    std::string secret;
    const bool holder = a().secretOf(participant, &secret);
    const bool begun = a().begun(h);
    /* The beginner expects the reply and answers with the final message;
     * the replier expects the final message. */
    const bool valid = holder && received(receivedSample) == proof(secret, begun ? "reply" : "final");
    const int32_t computed = !valid  ? PRES_SECURITY_VALIDATION_FAILED
                             : begun ? PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE
                                     : PRES_SECURITY_VALIDATION_OK;
    const int32_t result =
        (int32_t)s().record({"processHandshake", word(h), begun ? 1 : 0, received(receivedSample), w}, computed);
    if (result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE) writeStep(reply, secret, "final");
    return result;
}

inline int32_t validateRemotePermissions(PRESParticipant *, const PRESSecurityRemotePermissionsRequest *r,
                                         VRAKWorker *w) noexcept
{
    const bool allowed = r->prefix != nullptr && a().granted(*r->prefix);
    const int32_t ok =
        (int32_t)s().record({"validateRemotePermissions", word(r->identityHandle), 0, "", w}, allowed ? 1 : 0);
    if (ok) s().authorize(*r);
    return ok;
}

} // namespace slots

inline void SecretAuth::install(securityplugin::StandIn &target)
{
    standIn = &target;
    target.operations.validateRemoteIdentity = slots::validateRemoteIdentity;
    target.operations.beginHandshakeReply = slots::beginHandshakeReply;
    target.operations.processHandshake = slots::processHandshake;
    target.operations.validateRemotePermissions = slots::validateRemotePermissions;
    active() = this;
}

} // namespace secretauth

#endif /* tests_support_SecretAuthStandIn_h */
