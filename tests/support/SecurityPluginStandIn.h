/* A stand-in for the security plug-in operations the remote-participant
 * code calls (pres/participant/SecurityPluginOperations.h): the 27 slots in
 * record order, each recording its call (slot name, the handle it was
 * given, the worker) and answering a scripted result (default: success,
 * PRES_SECURITY_VALIDATION_OK for the validations). Handles are counters
 * (1, 2, 3, ... as pointers); tokens are short byte strings naming their
 * handle ("crypto-tokens:7"). No cryptography.
 *
 * Install it with attach(suite): the suite's remoteParticipantOperations
 * points at the stand-in's record. One stand-in is active at a time (the
 * slots reach it through a process-wide pointer set by the constructor);
 * calls are recorded under a mutex, so threads may call concurrently. */
#ifndef tests_support_SecurityPluginStandIn_h
#define tests_support_SecurityPluginStandIn_h

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/SecurityPluginOperations.h"

namespace securityplugin {

/* A token-carrying sample of the stand-in: the token's bytes. */
struct TokenSample {
    // Holds at most 47 octets of text, because the last place is kept for the terminating zero
    // that readTokenSample relies on.
    char bytes[48];
    uint32_t length;
};

/* How the stand-ins put a token's text into a message sample and read it
 * back. By default a sample starts with a TokenSample; a test whose
 * samples are of another type (the API library's generic messages)
 * installs its own pair for its duration. */
struct TokenCodec {
    // The sample is not null here, since writeText filters that out; its type is not checked, so
    // the installed pair must fit the samples the test passes.
    void (*write)(void *sample, const std::string &text);
    std::string (*read)(const void *sample);
};

// The sample must offer room for a whole TokenSample, as the cast is unchecked.
inline void writeTokenSample(void *sample, const std::string &text)
{
    auto *token = static_cast<TokenSample *>(sample);
    // Text of 48 octets or more is cut to 47 so that the zero still fits; "crypto-tokens:7" gets
    // length 15 and its zero at bytes[15].
    token->length = (uint32_t)(text.size() < sizeof(token->bytes) ? text.size() : sizeof(token->bytes) - 1);
    memcpy(token->bytes, text.data(), token->length);
    token->bytes[token->length] = '\0';
}

inline std::string readTokenSample(const void *sample)
{
    // Reads up to the first zero octet and does not consult length.
    return std::string(static_cast<const TokenSample *>(sample)->bytes);
}

// Returns a reference to the one codec all callers share, so assigning to it changes every later
// read and write. There is no lock: swap it while no slot is running, and put the former pair back
// afterwards.
inline TokenCodec &tokenCodec()
{
    static TokenCodec codec{writeTokenSample, readTokenSample};
    return codec;
}

inline void writeText(void *sample, const std::string &text)
{
    // A call without an output sample is allowed; it is still recorded and answered, just without
    // a token.
    if (sample != nullptr) tokenCodec().write(sample, text);
}

inline void writeToken(void *sample, const char *what, uintptr_t handle)
{
    writeText(sample, std::string(what) + ":" + std::to_string(handle));
}

// A null sample gives empty text, so in the record it looks the same as an empty token.
inline std::string tokenText(const void *sample)
{
    return sample == nullptr ? std::string() : tokenCodec().read(sample);
}

// The slots fill this by position ({slot, handle, value, text, worker}), so the order of the
// members matters.
struct Call {
    // Also the key into StandIn::results, so a script must spell the name exactly as the slot
    // function does.
    std::string slot;
    uintptr_t handle = 0; /* the first handle argument, 0 when none */
    int32_t value = 0;    /* a level, kind or count argument */
    std::string text;     /* a message, topic name or token text */
    void *worker = nullptr;
};

// Declared ahead because active() needs the type's name, while StandIn's own destructor needs
// active().
struct StandIn;
inline StandIn *&active()
{
    static StandIn *current = nullptr;
    return current;
}

// Turns a counter handle back into its number: the seventh handle is recorded as 7, a null one as
// 0.
inline uintptr_t word(const void *handle) { return reinterpret_cast<uintptr_t>(handle); }

// A slot first calls record, which logs the call and picks the answer, and then fills its outputs
// according to that answer. The scripting members are public and are not all read under the mutex,
// so set them before threads start calling.
struct StandIn {
    PRESSecurityPluginOperations operations{};
    // Most slots narrow the value to int32_t and return it; 0 is the failure answer of the slots
    // that report success as non-zero.
    std::map<std::string, int64_t> results; /* scripted results by slot name */
    /* The attribute octets getTopicSecAttributes gives a topic (by name);
     * a topic not listed gets four zero octets (nothing protected). */
    std::map<std::string, std::array<uint8_t, 4>> topicAttributes;
    /* The protection masks (endpoint, plug-in) getEndpointSecAttributes
     * gives the endpoints of a topic (by name); a topic not listed keeps
     * the attributes as the caller preset them. */
    std::map<std::string, std::array<uint32_t, 2>> endpointProtection;
    /* Whether validateRemotePermissions also registers the remote
     * participant with the crypto plug-in, as the plug-ins do: a new
     * handle in the first word of the security record it is given (the
     * record's crypto handle). */
    bool registersRemoteCrypto = false;
    // Starts at 1 so that no new handle is null. All kinds of handle draw on this one counter, so
    // their numbers depend on the order of calls.
    uintptr_t nextHandle = 1;

    StandIn();
    ~StandIn() { active() = nullptr; }
    // A copy would have its own table and call list, while the slots would go on reaching the
    // instance active() names.
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    void attach(PRESSecurityPluginSuite *suite) { suite->remoteParticipantOperations = &operations; }

    /* The outputs of an authorization that succeeded: new permissions and
     * shared secret handles, and the crypto handle when asked. */
    void authorize(const PRESSecurityRemotePermissionsRequest &r)
    {
        // The order of these steps fixes the numbers: with nextHandle at 1, permissions get 1, the
        // shared secret 2 and the crypto handle 3. An output that is null uses up no number.
        if (r.permissionsHandleOut != nullptr) *r.permissionsHandleOut = newHandle();
        if (r.sharedSecretHandleOut != nullptr) *r.sharedSecretHandleOut = newHandle();
        if (registersRemoteCrypto && r.securityRecord != nullptr) *static_cast<void **>(r.securityRecord) = newHandle();
    }

    /* Records the call and answers the scripted result or fallback. */
    int64_t record(Call call, int64_t fallback = 1)
    {
        // Logging and lookup happen under one lock. It is released on return, which lets the slots
        // call newHandle afterwards; the mutex is not recursive, so newHandle must not be called
        // from in here.
        std::lock_guard<std::mutex> lock(mutex);
        // Copied before the move below, which may leave call.slot empty.
        const std::string slot = call.slot;
        calls.push_back(std::move(call));
        auto it = results.find(slot);
        // A scripted 0 counts as an answer; the fallback applies just when the slot has no entry.
        return it == results.end() ? fallback : it->second;
    }
    void *newHandle()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reinterpret_cast<void *>(nextHandle++);
    }
    // Returns a snapshot, so a test can walk it while other threads go on recording.
    std::vector<Call> copyCalls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Counts calls that were answered with a failure too, since recording does not depend on the
    // result.
    int count(const std::string &slot) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Call &c : calls) n += c.slot == slot ? 1 : 0;
        return n;
    }
    // Takes no lock itself: copyCalls does, and locking the same mutex twice in one thread would
    // deadlock.
    std::vector<std::string> slotsCalled() const
    {
        std::vector<std::string> names;
        for (const Call &c : copyCalls()) names.push_back(c.slot);
        return names;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<Call> calls;
};

namespace slots {

inline StandIn &s() { return *active(); }

// The pattern of the plain slots: record the handle and worker, return the scripted result or 1,
// touch no output. Being noexcept, a slot ends the process if recording throws.
inline int32_t returnIdentityHandle(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"returnIdentityHandle", word(h), 0, "", w});
}
inline int32_t returnPermissionsHandle(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"returnPermissionsHandle", word(h), 0, "", w});
}
inline int32_t unregisterParticipant(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"unregisterParticipant", word(h), 0, "", w});
}
// Category and message are joined by a space and must not be null; the fourth argument is not
// recorded. Scripting a result for "log" has no effect.
inline void log(PRESParticipant *, int32_t level, const char *category, const char *, const char *message,
                VRAKWorker *w) noexcept
{
    (void)s().record({"log", 0, level, std::string(category) + " " + message, w});
}
inline int32_t validateRemoteIdentity(PRESParticipant *, const PRESSecurityRemoteIdentityRequest *r,
                                      VRAKWorker *w) noexcept
{
    // The answer is a validation status rather than a success flag, so the fallback is given
    // explicitly.
    const int32_t result = (int32_t)s().record({"validateRemoteIdentity", word(r->localIdentityHandle), 0, "", w},
                                               PRES_SECURITY_VALIDATION_OK);
    // Pending results get an identity handle too; just a failed validation leaves the output
    // untouched.
    if (result != PRES_SECURITY_VALIDATION_FAILED && r->identityHandleOut != nullptr) {
        *r->identityHandleOut = s().newHandle();
    }
    // Follows the identity handle, so with nextHandle at 5 the identity is 5 and the handshake 6.
    if (result == PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE && r->handshakeHandleOut != nullptr) {
        *r->handshakeHandleOut = s().newHandle();
    }
    return result;
}
inline int32_t returnHandshakeHandle(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"returnHandshakeHandle", word(h), 0, "", w});
}
inline int32_t validateRemotePermissions(PRESParticipant *, const PRESSecurityRemotePermissionsRequest *r,
                                         VRAKWorker *w) noexcept
{
    const int32_t ok = (int32_t)s().record({"validateRemotePermissions", word(r->identityHandle), 0, "", w});
    // On a scripted 0 the request's outputs keep what the caller had in them.
    if (ok) s().authorize(*r);
    return ok;
}
inline int32_t checkRemoteParticipant(PRESParticipant *, void *h, const MIGRtpsGuidPrefix *, const void *, const void *,
                                      VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"checkRemoteParticipant", word(h), 0, "", w});
}
inline int32_t returnSharedSecretHandle(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"returnSharedSecretHandle", word(h), 0, "", w});
}
inline int32_t validateTrustedState(PRESParticipant *, void *h, void *, const void *, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"validateTrustedState", word(h), 0, "", w});
}
// Neither data argument is looked at; the verdict is purely the scripted one.
inline int32_t verifySignedData(PRESParticipant *, const void *, const void *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"verifySignedData", word(h), 0, "", w});
}
/* The subject name "CN=<handle>". */
inline PRESReturnCode_t getRemoteSubjectName(PRESParticipant *, char *buffer, uint32_t *length, void *h,
                                             VRAKWorker *w) noexcept
{
    if (!s().record({"getRemoteSubjectName", word(h), 0, "", w})) return PRES_RETURN_ERROR;
    const std::string name = "CN=" + std::to_string(word(h));
    // Supports asking for the size first: for handle 7 the name is "CN=7", so a null buffer yields
    // length 5 and OK, while a buffer of 4 yields length 5 and BAD_PARAMETER.
    if (buffer == nullptr || *length < name.size() + 1) {
        *length = (uint32_t)name.size() + 1;
        return buffer == nullptr ? PRES_RETURN_OK : PRES_RETURN_BAD_PARAMETER;
    }
    // Copies the terminating zero as well; *length keeps the buffer size the caller passed.
    memcpy(buffer, name.c_str(), name.size() + 1);
    return PRES_RETURN_OK;
}
inline int32_t getTopicSecAttributes(PRESParticipant *, void *out, void *h, const char *topic, const void *,
                                     VRAKWorker *w) noexcept
{
    const std::string name = topic != nullptr ? topic : "";
    const int64_t attributes = s().record({"getTopicSecAttributes", word(h), 0, name, w});
    if (attributes != 0 && out != nullptr) {
        const auto given = s().topicAttributes.find(name);
        if (given != s().topicAttributes.end()) {
            memcpy(out, given->second.data(), 4);
        } else {
            // An unlisted topic overwrites the caller's octets, whereas getEndpointSecAttributes
            // leaves presets alone.
            memset(out, 0, 4);
        }
    }
    // Reduces the scripted value to 0 or 1, so a script of 5 answers 1 here.
    return attributes != 0 ? 1 : 0;
}
inline int32_t getEndpointSecAttributes(PRESParticipant *, const PRESSecurityEndpointAttributesRequest *r,
                                        VRAKWorker *w) noexcept
{
    const std::string topic = r->topicName != nullptr ? r->topicName : "";
    const int32_t ok = (int32_t)s().record(
        {"getEndpointSecAttributes", word(r->localPermissionsHandle), (int32_t)r->objectId, topic, w});
    const auto given = s().endpointProtection.find(topic);
    // An entry {3, 4} for the topic sets bitmask 3 and pluginBitmask 4; the other attributes stay
    // as they were.
    if (ok && r->attributesOut != nullptr && given != s().endpointProtection.end()) {
        auto *attributes = static_cast<PRESEndpointSecurityAttributes *>(r->attributesOut);
        attributes->protectionInfo.bitmask = given->second[0];
        attributes->protectionInfo.pluginBitmask = given->second[1];
    }
    return ok;
}
// The pointer being returned is not recorded, so calls can be told apart by endpointClass alone.
inline int32_t returnEndpointSecAttributes(PRESParticipant *, void *, int32_t endpointClass, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"returnEndpointSecAttributes", 0, endpointClass, "", w});
}
inline int32_t checkRemoteDataReader(PRESParticipant *, uint32_t flags, void *h, const void *, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"checkRemoteDataReader", word(h), (int32_t)flags, "", w});
}
inline int32_t checkRemoteDataWriter(PRESParticipant *, uint32_t flags, void *h, const void *, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"checkRemoteDataWriter", word(h), (int32_t)flags, "", w});
}
inline int32_t beginHandshakeReply(PRESParticipant *, const PRESSecurityHandshakeReplyRequest *r,
                                   VRAKWorker *w) noexcept
{
    // Unscripted, a reply leaves the handshake pending, so a test goes on to processHandshake or
    // scripts another result.
    const int32_t result = (int32_t)s().record({"beginHandshakeReply", word(r->initiatorIdentityHandle), 0, "", w},
                                               PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    // The reply token names the new handle, so it is written just when there is a place to return
    // that handle.
    if (result != PRES_SECURITY_VALIDATION_FAILED && r->handshakeHandleOut != nullptr) {
        *r->handshakeHandleOut = s().newHandle();
        writeToken(r->replySample, "handshake-reply", word(*r->handshakeHandleOut));
    }
    return result;
}
inline int32_t processHandshake(PRESParticipant *, void *reply, const void *, void *h, const MIGRtpsGuid *,
                                VRAKWorker *w) noexcept
{
    const int32_t result = (int32_t)s().record({"processHandshake", word(h), 0, "", w}, PRES_SECURITY_VALIDATION_OK);
    // Any other result, plain OK included, leaves the reply sample untouched.
    if (result == PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE) writeToken(reply, "handshake-final", word(h));
    return result;
}
inline void *registerMatchedRemoteEndpoint(PRESParticipant *, const PRESSecurityMatchedEndpointRequest *r,
                                           VRAKWorker *w) noexcept
{
    // The scripted value merely decides between success and null; the handle returned comes from
    // the counter.
    if (!s().record(
            {"registerMatchedRemoteEndpoint", word(r->remoteParticipantCryptoHandle), r->endpointKind, "", w})) {
        return nullptr;
    }
    return s().newHandle();
}
inline int32_t checkLocalEndpointMatch(PRESParticipant *, void *, void *remote, int32_t kind, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"checkLocalEndpointMatch", word(remote), kind, "", w});
}
inline int32_t setRemoteParticipantCryptoTokens(PRESParticipant *, void *h, void *, const void *tokens,
                                                VRAKWorker *w) noexcept
{
    // The token text is read during the call, so the caller may reuse the sample afterwards.
    // Comparing it with what createLocalParticipantCryptoTokens wrote shows whether the token
    // arrived intact.
    return (int32_t)s().record({"setRemoteParticipantCryptoTokens", word(h), 0, tokenText(tokens), w});
}
inline int32_t createLocalParticipantCryptoTokens(PRESParticipant *, void *sample, void *local, void *remote,
                                                  const MIGRtpsGuid *, const MIGRtpsGuidPrefix *,
                                                  VRAKWorker *w) noexcept
{
    // The record names the remote handle but the token the local one: with local 3 and remote 9,
    // the call shows 9 and the sample "crypto-tokens:3".
    const int32_t ok = (int32_t)s().record({"createLocalParticipantCryptoTokens", word(remote), 0, "", w});
    if (ok) writeToken(sample, "crypto-tokens", word(local));
    return ok;
}
inline int32_t createLocalKeyRevision(PRESParticipant *, uint32_t *revision, void *tokens, void *, int32_t kept,
                                      void *h, VRAKWorker *w) noexcept
{
    const int32_t ok = (int32_t)s().record({"createLocalKeyRevision", word(h), kept, "", w});
    if (ok) {
        // Raised before the token is written, so the token carries the new number: revision 0
        // becomes 1 with "key-revision:1". On failure both stay unchanged.
        ++*revision;
        writeToken(tokens, "key-revision", *revision);
    }
    return ok;
}
inline int32_t setRemoteKeyRevisionTokens(PRESParticipant *, void *h, const void *tokens, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"setRemoteKeyRevisionTokens", word(h), 0, tokenText(tokens), w});
}
inline int32_t activateLocalKeyRevision(PRESParticipant *, void *h, VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"activateLocalKeyRevision", word(h), 0, "", w});
}
inline int32_t setRemoteCredentialToken(PRESParticipant *, void *h, const void *tokens, int32_t kind,
                                        VRAKWorker *w) noexcept
{
    return (int32_t)s().record({"setRemoteCredentialToken", word(h), kind, tokenText(tokens), w});
}

} // namespace slots

// Defined down here because it takes the addresses of the slot functions, which in turn need the
// complete StandIn.
inline StandIn::StandIn()
{
    // Designated initializers must follow the record's declaration order, and a slot left out
    // would be a null pointer.
    operations = PRESSecurityPluginOperations{
        .returnIdentityHandle = slots::returnIdentityHandle,
        .returnPermissionsHandle = slots::returnPermissionsHandle,
        .unregisterParticipant = slots::unregisterParticipant,
        .log = slots::log,
        .validateRemoteIdentity = slots::validateRemoteIdentity,
        .returnHandshakeHandle = slots::returnHandshakeHandle,
        .validateRemotePermissions = slots::validateRemotePermissions,
        .checkRemoteParticipant = slots::checkRemoteParticipant,
        .returnSharedSecretHandle = slots::returnSharedSecretHandle,
        .validateTrustedState = slots::validateTrustedState,
        .verifySignedData = slots::verifySignedData,
        .getRemoteSubjectName = slots::getRemoteSubjectName,
        .getTopicSecAttributes = slots::getTopicSecAttributes,
        .getEndpointSecAttributes = slots::getEndpointSecAttributes,
        .returnEndpointSecAttributes = slots::returnEndpointSecAttributes,
        .checkRemoteDataReader = slots::checkRemoteDataReader,
        .checkRemoteDataWriter = slots::checkRemoteDataWriter,
        .beginHandshakeReply = slots::beginHandshakeReply,
        .processHandshake = slots::processHandshake,
        .registerMatchedRemoteEndpoint = slots::registerMatchedRemoteEndpoint,
        .checkLocalEndpointMatch = slots::checkLocalEndpointMatch,
        .setRemoteParticipantCryptoTokens = slots::setRemoteParticipantCryptoTokens,
        .createLocalParticipantCryptoTokens = slots::createLocalParticipantCryptoTokens,
        .createLocalKeyRevision = slots::createLocalKeyRevision,
        .setRemoteKeyRevisionTokens = slots::setRemoteKeyRevisionTokens,
        .activateLocalKeyRevision = slots::activateLocalKeyRevision,
        .setRemoteCredentialToken = slots::setRemoteCredentialToken,
    };
    // From here on the slots reach this instance, even when called through the table of an earlier
    // one.
    active() = this;
}

} // namespace securityplugin

#endif /* tests_support_SecurityPluginStandIn_h */
