/* A stand-in for the security plug-in suite as participant creation,
 * enabling and deletion reach it: the table of operations the security
 * block points at,
 * with every call recorded and each operation able to fail on demand. The
 * handles it puts in the block are the addresses of its own words, so a
 * test can tell which handle a call received. Calls are recorded under a
 * mutex (the credential threads call from their own threads); read calls
 * with copyCalls() or count() while such threads run. */
#ifndef tests_support_SecuritySuiteStandIn_h
#define tests_support_SecuritySuiteStandIn_h

#include <string.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pres/participant/ParticipantDecode.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "support/SecurityStandIn.h"
#include "vrak/buffer/Buffer.h"

namespace securitysuite {

struct Call {
    std::string operation;
    const PRESParticipantSecurityToken *token;
    void *handle;
};

struct StandIn {
    PRESSecurityPluginSuite suite; /* first: the block points here */
    std::vector<Call> calls;
    bool failReturnPermissionsToken = false;
    bool failReturnIdentityToken = false;
    int identityHandle = 1;
    int permissionsHandle = 2;
    int cryptoHandle = 3;

    /* The answer of identity-status validation (6: not supported). */
    int32_t identityStatusAnswer = 0;
    int32_t lastValidationKind = -1;
    bool failSetTrustedState = false;
    PRESParticipantTrustedState trustedState{}; /* the last one set */

    /* Permissions validation: its answer and the expiration it fills. */
    int32_t permissionsAnswer = 0;
    ORXNtpTime permissionsExpiration = {0x7FFFFFFF, 0};
    /* Local token filling: its answer; the service ids asked, in order. */
    int32_t fillLocalTokenAnswer = 1;
    std::vector<uint32_t> filledServiceIds;

    /* Decoding: each answer, the category preprocessing reports, the
     * handles each call received (local, remote; or the two handles the
     * preprocessing gave), and the bytes a decode hands back. */
    int32_t decodeMessageAnswer = 1;
    int32_t preprocessAnswer = 1;
    int32_t preprocessCategory = 1;
    int32_t decodeSubmessageAnswer = 1;
    int firstSubmessageHandle = 4;
    int secondSubmessageHandle = 5;
    struct Handles {
        void *first;
        void *second;
    };
    std::vector<Handles> decodeHandles;
    char decodedBytes[4] = {'d', 'e', 'c', 'd'};
    /* Unframing: a protected submessage in the stand-in framing of
     * SecurityStandIn.h (SEC_PREFIX, SEC_BODY, SEC_POSTFIX, as
     * PsServiceSecurityStandIn.h encodes) is preprocessed and decoded back
     * to the plain submessage, as a crypto plug-in would: the category
     * comes from the plain submessage's kind, a unit that does not unframe
     * or whose check fails is refused. Off: the scripted answers above. */
    bool unframe = false;

    /* Identity validation of the credential checks: its answer and the
     * expiration it fills, and the kinds asked, in order. */
    int32_t identityAnswer = 0;
    ORXNtpTime identityExpiration = {0x7FFFFFFF, 0};
    std::vector<int32_t> identityKinds;

    /* Subject names by identity handle (none: the suite has no name), and
     * the security events logged ("level category method: message"). */
    std::vector<std::pair<void *, std::string>> subjectNames;
    std::vector<std::string> securityEvents;

    std::mutex mutex;

    StandIn()
        : suite{returnPermissionsToken,
                returnIdentityToken,
                validateIdentityStatus,
                setTrustedState,
                validatePermissions,
                fillLocalToken,
                decodeRtpsMessage,
                preprocessSecureSubmessage,
                decodeWriterSubmessage,
                decodeReaderSubmessage,
                validateIdentityExpiration,
                getIdentitySubjectName,
                logSecurityEvent,
                /* remote-participant operations: SecurityPluginStandIn.h */ nullptr}
    {}
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    /* The security block the API library hands a participant of this suite. */
    PRESParticipantSecurity block(uint32_t attributes = 0, int32_t allowUnauthenticated = 0)
    {
        PRESParticipantSecurity security;
        memset(&security, 0, sizeof(security));
        security.pluginSuite = &suite;
        security.localIdentityHandle = &identityHandle;
        security.localPermissionsHandle = &permissionsHandle;
        security.localCryptoHandle = &cryptoHandle;
        security.attributes = attributes;
        security.allowUnauthenticatedParticipants = allowUnauthenticated;
        return security;
    }

    std::vector<Call> copyCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    size_t count(const std::string &operation)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const Call &c : calls) n += c.operation == operation ? 1 : 0;
        return n;
    }

    static StandIn *self(const PRESSecurityPluginSuite *suite)
    {
        return reinterpret_cast<StandIn *>(const_cast<PRESSecurityPluginSuite *>(suite));
    }

    static int32_t returnPermissionsToken(const PRESSecurityPluginSuite *suite, PRESParticipantSecurityToken *token,
                                          void *handle, VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"returnPermissionsToken", token, handle});
        return s->failReturnPermissionsToken ? 0 : 1;
    }

    static int32_t returnIdentityToken(const PRESSecurityPluginSuite *suite, PRESParticipantSecurityToken *token,
                                       void *handle, VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"returnIdentityToken", token, handle});
        return s->failReturnIdentityToken ? 0 : 1;
    }

    static int32_t validateIdentityStatus(const PRESSecurityPluginSuite *suite, int32_t kind, void *handle,
                                          VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"validateIdentityStatus", nullptr, handle});
        s->lastValidationKind = kind;
        return s->identityStatusAnswer;
    }

    static int32_t setTrustedState(const PRESSecurityPluginSuite *suite, void *handle,
                                   const PRESParticipantTrustedState *state, VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"setTrustedState", nullptr, handle});
        s->trustedState = *state;
        return s->failSetTrustedState ? 0 : 1;
    }

    static int32_t validatePermissions(const PRESSecurityPluginSuite *suite, ORXNtpTime *expiration, void *handle,
                                       VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"validatePermissions", nullptr, handle});
        if (expiration != nullptr) *expiration = s->permissionsExpiration;
        return s->permissionsAnswer;
    }

    static int32_t fillLocalToken(const PRESSecurityPluginSuite *suite, void *, void *, int32_t, uint32_t serviceId,
                                  VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"fillLocalToken", nullptr, nullptr});
        s->filledServiceIds.push_back(serviceId);
        return s->fillLocalTokenAnswer;
    }

    static int32_t validateIdentityExpiration(const PRESSecurityPluginSuite *suite, PRESParticipant *,
                                              ORXNtpTime *expiration, void *handle, int32_t kind, VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"validateIdentityExpiration", nullptr, handle});
        s->identityKinds.push_back(kind);
        if (expiration != nullptr) *expiration = s->identityExpiration;
        return s->identityAnswer;
    }

    static int32_t getIdentitySubjectName(const PRESSecurityPluginSuite *suite, void *handle, const char **name,
                                          VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"getIdentitySubjectName", nullptr, handle});
        for (const auto &entry : s->subjectNames) {
            if (entry.first == handle) {
                *name = entry.second.c_str();
                return 1;
            }
        }
        return 0;
    }

    static void logSecurityEvent(const PRESSecurityPluginSuite *suite, PRESParticipant *, int32_t level,
                                 const char *category, const char *method, const char *message, VRAKWorker *)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->securityEvents.push_back(std::to_string(level) + " " + category + " " + method + ": " + message);
    }

    /* Records a decode operation and hands back decodedBytes on success. */
    static int32_t decode(const PRESSecurityPluginSuite *suite, const char *operation, VRAKBuffer *decoded, void *first,
                          void *second, int32_t answer)
    {
        StandIn *s = self(suite);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({operation, nullptr, second});
        s->decodeHandles.push_back({first, second});
        if (answer) {
            decoded->pointer = s->decodedBytes;
            decoded->length = (int32_t)sizeof(s->decodedBytes);
        }
        return answer;
    }

    static int32_t decodeRtpsMessage(const PRESSecurityPluginSuite *suite, PRESParticipant *, VRAKBuffer *decoded,
                                     const VRAKBuffer *, void *local, void *remote, VRAKWorker *)
    {
        return decode(suite, "decodeRtpsMessage", decoded, local, remote, self(suite)->decodeMessageAnswer);
    }

    /* The plain submessage of one protected unit, in the calling thread's
     * storage (receive threads decode at once); false when it does not
     * unframe. */
    static bool unframed(const VRAKBuffer *in, securitystandin::Bytes **plain)
    {
        thread_local securitystandin::Bytes storage;
        if (in == nullptr || in->pointer == nullptr || in->length <= 0) return false;
        const securitystandin::Bytes framed(in->pointer, in->pointer + in->length);
        std::vector<uint32_t> keys;
        size_t next = 0;
        if (!securitystandin::decodeUnit(framed, 0, MIG_RTPS_SECURE_PREFIX, securitystandin::SUBMESSAGE_KEY, &storage,
                                         &keys, &next) ||
            storage.empty()) {
            return false;
        }
        *plain = &storage;
        return true;
    }

    /* A reader's submessages (ACKNACK, NACK_FRAG) against the writer's. */
    static int32_t categoryOf(uint8_t submessageId)
    {
        return submessageId == 0x06 || submessageId == 0x12 ? PRES_SECURE_SUBMESSAGE_CATEGORY_READER
                                                            : PRES_SECURE_SUBMESSAGE_CATEGORY_WRITER;
    }

    static int32_t preprocessSecureSubmessage(const PRESSecurityPluginSuite *suite, PRESParticipant *,
                                              int32_t *category, void **first, void **second, const VRAKBuffer *in,
                                              void *local, void *remote, VRAKWorker *)
    {
        StandIn *s = self(suite);
        securitystandin::Bytes *plain = nullptr;
        const bool unframedOk = s->unframe && unframed(in, &plain);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({"preprocessSecureSubmessage", nullptr, remote});
        s->decodeHandles.push_back({local, remote});
        *category = s->unframe && unframedOk ? categoryOf(plain->front()) : s->preprocessCategory;
        *first = &s->firstSubmessageHandle;
        *second = &s->secondSubmessageHandle;
        return s->unframe ? (unframedOk ? 1 : 0) : s->preprocessAnswer;
    }

    /* Unframing: the plain submessage of in on success. */
    static int32_t decodeSubmessage(const PRESSecurityPluginSuite *suite, const char *operation, VRAKBuffer *decoded,
                                    const VRAKBuffer *in, void *first, void *second)
    {
        StandIn *s = self(suite);
        if (!s->unframe) return decode(suite, operation, decoded, first, second, s->decodeSubmessageAnswer);
        securitystandin::Bytes *plain = nullptr;
        const bool ok = unframed(in, &plain);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls.push_back({operation, nullptr, second});
        if (!ok) return 0;
        decoded->pointer = reinterpret_cast<char *>(plain->data());
        decoded->length = (int32_t)plain->size();
        return 1;
    }

    static int32_t decodeWriterSubmessage(const PRESSecurityPluginSuite *suite, PRESParticipant *, VRAKBuffer *decoded,
                                          const VRAKBuffer *in, void *first, void *second, VRAKWorker *)
    {
        return decodeSubmessage(suite, "decodeWriterSubmessage", decoded, in, first, second);
    }

    static int32_t decodeReaderSubmessage(const PRESSecurityPluginSuite *suite, PRESParticipant *, VRAKBuffer *decoded,
                                          const VRAKBuffer *in, void *first, void *second, VRAKWorker *)
    {
        return decodeSubmessage(suite, "decodeReaderSubmessage", decoded, in, first, second);
    }
};

} // namespace securitysuite

#endif
