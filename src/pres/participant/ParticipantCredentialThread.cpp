/* The participant's two credential event threads: creating them and the
 * frame of their event handlers. See ParticipantCredential.h. */
#include "pres/participant/ParticipantCredential.h"

#include <string.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Stdio.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredentialChecks.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantRemoteCredential.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const CREATE_CREDENTIAL_THREAD = "PRESParticipant_createCredentialThread";

/* Thread priorities on the OS layer's scale: the remote checks run at
 * normal priority, the local ones at the lowest (mapped to nice values,
 * docs/platform.md). */
const int32_t REMOTE_CREDENTIAL_THREAD_PRIORITY = ORX_OSAPI_THREAD_PRIORITY_NORMAL;
const int32_t LOCAL_CREDENTIAL_THREAD_PRIORITY = -3;

/* The frame both handlers share: nothing to do unless the participant is
 * enabled and its pre-shutdown has not run. Read under the participant
 * exclusive area, where they are written. */
bool credentialChecksApply(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) return false;
    const bool apply = participant->state == PRES_PARTICIPANT_STATE_ENABLED && participant->preShutdownDone == 0;
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
    return apply;
}

} // namespace

namespace {

const char *const LOCAL_LISTENER = "PRESParticipant_onSecurityLocalCredentialEventListener";

void logUnexpected(const char *what, uint32_t value) noexcept
{
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, LOCAL_LISTENER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                "local credential listener %s. Unexpected value: %d", what, (int)value);
}

/* Runs the validation of the cookie's kind; the re-arm flag (newTime set
 * when 1). A check whose next time is infinite is not re-armed. */
int32_t validateLocalCredential(const PRESParticipantLocalCredentialCookie &c, ORXNtpTime *newTime,
                                const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    PRESParticipantCredentialCheck check;
    memset(&check, 0, sizeof(check));
    check.now = *now;
    int32_t ok = 0;
    const char *what = nullptr;
    switch (c.kind) {
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY:
        ok = PRESParticipant_checkLocalIdentity(c.participant, &check, 0, worker);
        what = "Local identity credentials.";
        break;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_CONTEXT:
        ok = PRESParticipant_checkLocalIdentity(c.participant, &check, 1, worker);
        what = "Local identity validation context.";
        break;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS:
        ok = PRESParticipant_checkLocalIdentityStatus(c.participant, &check, worker);
        what = "Local identity status.";
        break;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS:
        ok = PRESParticipant_checkLocalPermissions(c.participant, &check, worker);
        what = "Local permissions credentials.";
        break;
    default: logUnexpected("kind", c.kind); return 0;
    }
    if (!ok) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, LOCAL_LISTENER, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s", what);
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, LOCAL_LISTENER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                    "Local credential validation event.");
        return 0;
    }
    if (!check.rearm || ORXNtpTime_isInfinite(&check.newTime)) return 0;
    *newTime = check.newTime;
    return 1;
}

/* The security-channel service id of a token kind; 0 for another kind. */
uint32_t tokenServiceId(uint32_t kind) noexcept
{
    switch (kind) {
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY: return 9;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS: return 10;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS: return 11;
    default: return 0;
    }
}

/* The authorized remote participants a propagation posts to, gathered
 * while the security table's cursor is open and posted to after it is
 * finished. */
struct TokenRecipients {
    VRAKWeakReference *references;
    int32_t count;
    int32_t capacity;
};

bool addRecipient(TokenRecipients *r, const VRAKWeakReference &reference) noexcept
{
    if (r->count == r->capacity) {
        const int32_t capacity = r->capacity > 0 ? r->capacity * 2 : 8;
        VRAKWeakReference *grown = nullptr;
        if (capacity < r->capacity || !ORXOsapiHeap_allocateArray(&grown, capacity, struct VRAKWeakReference)) {
            return false;
        }
        if (r->count > 0) memcpy(grown, r->references, sizeof(VRAKWeakReference) * (size_t)r->count);
        if (r->references != nullptr) ORXOsapiHeap_freeArray(r->references);
        r->references = grown;
        r->capacity = capacity;
    }
    r->references[r->count++] = reference;
    return true;
}

/* Marks the token of serviceId pending in a security record, for the
 * remote-participant code to send once the authorization completes. */
void markTokenPending(PRESRemoteParticipantSecurityRW *rw, uint32_t serviceId) noexcept
{
    switch (serviceId) {
    case 9: rw->identityCredentialTokenPending = 1; break;
    case 10: rw->identityStatusTokenPending = 1; break;
    default: rw->permissionsCredentialTokenPending = 1; break;
    }
}

const char *const PROPAGATE_TRUSTED_TOKEN = "PRESParticipant_propagateTrustedToken";
/* The entity ids of the secure volatile message reader and writer. */
const uint32_t SECURE_VOLATILE_READER = 0xFF0202C4u;
const uint32_t SECURE_VOLATILE_WRITER = 0xFF0202C3u;

/* The remote participant's secure volatile message reader matched the
 * local secure volatile message writer: it can receive the token. */
bool secureVolatileReaderMatched(PRESParticipant *participant, const MIGRtpsGuidPrefix &remote,
                                 VRAKWorker *worker) noexcept
{
    MIGRtpsGuid local = participant->guid;
    local.objectId = SECURE_VOLATILE_WRITER;
    const MIGRtpsGuid reader = {remote.hostId, remote.appId, remote.instanceId, SECURE_VOLATILE_READER};
    return PRESParticipant_isRemoteEndpointMatched(participant, &local, &reader, worker) != 0;
}

/* One main security record of the walk: an authorized remote participant
 * that can receive the token becomes a recipient, another gets the token
 * marked pending. */
bool visitSecurityRecord(PRESParticipant *participant, VRAKCursor *cursor, uint32_t serviceId,
                         TokenRecipients *recipients, VRAKWorker *worker) noexcept
{
    const auto *key = static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) return false;
    if (key->kind != PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN) return true;
    const auto *ro = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) return false;
    bool ok = true;
    if (rw->state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED && rw->remoteIdentityHandle != nullptr &&
        secureVolatileReaderMatched(participant, key->prefix, worker)) {
        if (ro == nullptr || ro->remoteParticipant.manager == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "read-only area in %s", "remoteParticipantSecurity");
            ok = false;
        } else {
            ok = addRecipient(recipients, ro->remoteParticipant);
        }
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILURE_TEMPLATE,
                                    "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) is not yet authenticated",
                                    key->prefix.hostId, key->prefix.appId, key->prefix.instanceId);
        markTokenPending(rw, serviceId);
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return ok;
}

/* The credential kind of a token's service id (9, 10, 11), or -1. */
int32_t tokenKindOf(uint32_t serviceId) noexcept
{
    switch (serviceId) {
    case 9: return PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY;
    case 10: return PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS;
    case 11: return PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS;
    default: return -1;
    }
}

bool propagateFailure(const char *what) noexcept
{
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
    return false;
}

/* The token of serviceId into the slot's data-holder sample (taken from
 * the security channel when the slot is empty). */
bool fillTrustedToken(PRESParticipant *participant, void **tokenSlot, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    void *pool = operations != nullptr && operations->getSecurityChannelDataHolderPool != nullptr
                     ? operations->getSecurityChannelDataHolderPool(participant)
                     : nullptr;
    if (pool == nullptr) return propagateFailure("Data holder pool from security channel.");
    int32_t newSample = 0;
    if (*tokenSlot == nullptr) {
        *tokenSlot = operations->getSecurityChannelSample != nullptr
                         ? operations->getSecurityChannelSample(participant, serviceId, worker)
                         : nullptr;
        if (*tokenSlot == nullptr) return propagateFailure("Trusted token message sample.");
        newSample = 1;
    }
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    if (suite == nullptr || suite->fillLocalToken == nullptr ||
        !suite->fillLocalToken(suite, *tokenSlot, pool, newSample, serviceId, worker)) {
        return propagateFailure("Local trusted token.");
    }
    return true;
}

/* Walks the main security records; false when the walk stopped early. */
bool gatherRecipients(PRESParticipant *participant, uint32_t serviceId, TokenRecipients *recipients,
                      VRAKWorker *worker) noexcept
{
    const char *table = PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY];
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, table, 0,
                                                     PROPAGATE_TRUSTED_TOKEN, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (ok && VRAKCursor_gotoNextFnc(cursor)) {
        ok = visitSecurityRecord(participant, cursor, serviceId, recipients, worker);
    }
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s record from \"%s\" table.", "DP", table);
    }
    return ok;
}

/* The token slot and service id of a broadcast of kind, or null. */
void **tokenSlotOf(PRESParticipant *participant, uint32_t kind) noexcept
{
    switch (kind) {
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY: return &participant->security.identityCredentialTokenMessage;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS: return &participant->security.identityStatusTokenMessage;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS: return &participant->security.permissionsCredentialTokenMessage;
    default: return nullptr;
    }
}

/* Sends the token of kind to everyone. */
void broadcastLocalToken(PRESParticipant *participant, uint32_t kind, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    if (PRESParticipant_propagateTrustedToken(participant, tokenSlotOf(participant, kind), serviceId, worker)) return;
    const char *what =
        kind == PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY          ? "Local identity credential token (broadcast)."
        : kind == PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS ? "Local identity status token (broadcast)."
                                                                   : "Local permissions credential token (broadcast).";
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, LOCAL_LISTENER, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", what);
}

/* Sends the token of the cookie's kind: to one remote participant (the
 * cookie's reference) through its main security record, or to every
 * remote participant. */
void propagateLocalToken(const PRESParticipantLocalCredentialCookie &c, VRAKWorker *worker) noexcept
{
    const uint32_t serviceId = tokenServiceId(c.kind);
    if (serviceId == 0) {
        logUnexpected("kind", c.kind);
        return;
    }
    PRESParticipant *participant = c.participant;
    if (c.token.manager != nullptr) {
        const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
        if (operations != nullptr && operations->writeToSecurityChannel != nullptr) {
            (void)operations->writeToSecurityChannel(participant, &c.token, PRES_PARTICIPANT_SECURITY_SLOT_MAIN,
                                                     serviceId, worker);
        }
        return;
    }
    broadcastLocalToken(participant, c.kind, serviceId, worker);
}

} // namespace

int32_t PRESParticipant_onSecurityLocalCredentialEventListener(const struct ORXEventListener *,
                                                               struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                               const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    PRESParticipantLocalCredentialCookie local;
    memcpy(&local, cookie->u.bytes, sizeof(local));
    if (local.participant == nullptr || !credentialChecksApply(local.participant, worker)) return 0;
    ORXNtpTime_setZero(newSnooze);
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_DEBUG, LOCAL_LISTENER, ORX_LOG_AUTHENTICATION_TEMPLATE, "%s",
                                "Security local credential event triggered.");
    switch (local.action) {
    case PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE: return validateLocalCredential(local, newTime, now, worker);
    case PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE: propagateLocalToken(local, worker); return 0;
    default: logUnexpected("action", local.action); return 0;
    }
}

int32_t PRESParticipant_onSecurityRemoteCredentialEventListener(const struct ORXEventListener *,
                                                                struct ORXNtpTime *newTime,
                                                                struct ORXNtpTime *newSnooze, const struct ORXNtpTime *,
                                                                const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                const struct ORXEventCookie *cookie,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_onSecurityRemoteCredentialEventListener";
    PRESParticipantRemoteCredentialCookie remote;
    memcpy(&remote, cookie->u.bytes, sizeof(remote));
    if (remote.participant == nullptr || !credentialChecksApply(remote.participant, worker)) return 0;
    ORXNtpTime_setZero(newSnooze);
    int32_t rearm = 0;
    const char *failure = nullptr;
    switch (remote.kind) {
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY:
        if (!PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(remote.participant, &remote, &rearm, newTime,
                                                                      worker)) {
            failure = "Remote identity credential event.";
        }
        break;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS:
        if (!PRESParticipant_onInvalidRemotePermissionsByCredentialEvent(remote.participant, &remote, &rearm, newTime,
                                                                         worker)) {
            failure = "Remote permissions credential event.";
        }
        break;
    case PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS: failure = "Remote status token event."; break;
    default:
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                    "remote credential listener kind. Unexpected value: %d", (int)remote.kind);
        return 0;
    }
    if (failure != nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s", failure);
        return 0;
    }
    return rearm;
}

namespace {

/* "qSe" + at most five characters of the facade's thread-name text + the
 * thread's mark: 15 characters at most. */
bool credentialThreadName(char (&name)[ORX_OSAPI_THREAD_NAME_LENGTH_MAX], const PRESParticipant *participant,
                          int32_t remote) noexcept
{
    const char *text = participant->property.facadeProperty.threadNameText;
    char prefix[6];
    size_t length = 0;
    while (length < 5 && length < sizeof(participant->property.facadeProperty.threadNameText) && text[length] != '\0') {
        prefix[length] = text[length];
        ++length;
    }
    prefix[length] = '\0';
    const int32_t written =
        ORXOsapiUtility_snprintf(name, sizeof(name), remote ? "qSe%.05s####RCr" : "qSe%.05s####LCr", prefix);
    return written > 0 && (size_t)written < sizeof(name);
}

bool initializeCredentialThread(PRESParticipant *participant, PRESEventThread *thread, const char *name, int32_t remote,
                                VRAKWorker *worker) noexcept
{
    ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    property.threadPriority = remote ? REMOTE_CREDENTIAL_THREAD_PRIORITY : LOCAL_CREDENTIAL_THREAD_PRIORITY;
    COMMENDActiveFacade *facade = participant->property.passiveFacade == 0
                                      ? reinterpret_cast<COMMENDActiveFacade *>(participant->facade)
                                      : nullptr;
    const uint32_t prefix[3] = {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    return PRESEventThread_initializeWithFacade(thread, name, participant->workerFactory, facade, participant->clock,
                                                participant->eventThreadFactory, &property,
                                                remote ? PRESParticipant_onSecurityRemoteCredentialEventListener
                                                       : PRESParticipant_onSecurityLocalCredentialEventListener,
                                                prefix,
                                                remote ? PRES_PARTICIPANT_REMOTE_CREDENTIAL_COOKIE_LENGTH
                                                       : PRES_PARTICIPANT_LOCAL_CREDENTIAL_COOKIE_LENGTH,
                                                worker) == 1;
}

} // namespace

int32_t PRESParticipant_createCredentialThread(struct PRESParticipant *participant, int32_t remote,
                                               struct VRAKWorker *worker) noexcept
{
    PRESEventThread **slot = remote ? &participant->remoteCredentialThread : &participant->localCredentialThread;
    if (*slot != nullptr && (*slot)->generator != nullptr) return 1;
    /* The remote checks look at the recently removed remote participants. */
    if (remote && participant->removedIdentityList == nullptr) {
        participant->removedIdentityList = PRESParticipantRemovedIdentityList_new();
        if (participant->removedIdentityList == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_CREDENTIAL_THREAD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                        "%s", "Removed identity list.");
            return 0;
        }
    }
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX];
    if (!credentialThreadName(name, participant, remote)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_CREDENTIAL_THREAD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                    "%s", "Security credential event thread name.");
        return 0;
    }
    if (*slot == nullptr) {
        PRESEventThread *thread = nullptr;
        if (!ORXOsapiHeap_allocateStructure(&thread, struct PRESEventThread)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_CREDENTIAL_THREAD,
                                        ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Credential event thread. Need %zu bytes.",
                                        sizeof(PRESEventThread));
            return 0;
        }
        memset(thread, 0, sizeof(*thread));
        *slot = thread;
    }
    if (!initializeCredentialThread(participant, *slot, name, remote, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_CREDENTIAL_THREAD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                    "%s", "Security credential event generator.");
        return 0;
    }
    return 1;
}

void PRESParticipant_returnTrustedTokenSamples(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->returnSecurityChannelSample == nullptr) return;
    const uint32_t kinds[] = {PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY,
                              PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS,
                              PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS};
    for (uint32_t kind : kinds) {
        void **slot = tokenSlotOf(participant, kind);
        if (*slot == nullptr) continue;
        operations->returnSecurityChannelSample(participant, *slot, tokenServiceId(kind), worker);
        *slot = nullptr;
    }
}

int32_t PRESParticipant_propagateTrustedToken(struct PRESParticipant *participant, void **tokenSlot, uint32_t serviceId,
                                              struct VRAKWorker *worker) noexcept
{
    const int32_t kind = tokenKindOf(serviceId);
    if (kind < 0 || tokenSlot == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                                    "Invalid service id.");
        return 0;
    }
    if (!fillTrustedToken(participant, tokenSlot, serviceId, worker)) return 0;
    if (kind != PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS &&
        !PRESParticipant_postLocalCredentialEvent(participant, (uint32_t)kind,
                                                  PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, nullptr, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                    "An event for token validation.");
        return 0;
    }
    TokenRecipients recipients = {nullptr, 0, 0};
    bool ok = gatherRecipients(participant, serviceId, &recipients, worker);
    for (int32_t i = 0; ok && i < recipients.count; ++i) {
        if (!PRESParticipant_postLocalCredentialEvent(participant, (uint32_t)kind,
                                                      PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE,
                                                      &recipients.references[i], worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, PROPAGATE_TRUSTED_TOKEN, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                        "%s", "An event for token propagation.");
            ok = false;
        }
    }
    if (recipients.references != nullptr) ORXOsapiHeap_freeArray(recipients.references);
    return ok ? 1 : 0;
}
