/* The local credential checks and the plug-ins' status changes. See
 * ParticipantCredentialChecks.h.
 *
 * A check asks the suite about one credential, gives the application the
 * invalid-local-credential notice when the credential is invalid or about
 * to expire, and says when it wants to run again; the event of the local
 * credential thread that ran it re-arms itself with that time.
 */
#include "pres/participant/ParticipantCredentialChecks.h"

#include <string.h>

#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/Participant_impl.h"

namespace {

const char *const CHECK_IDENTITY = "PRESParticipant_notifyInvalidLocalCredentialAdvanceNoticeEvent";
const char *const CHECK_STATUS = "PRESParticipant_notifyInvalidLocalIdentityByStatusAdvanceUpdateEvent";
const char *const CHECK_PERMISSIONS = "PRESParticipant_notifyInvalidLocalPermissionsByCredentialAdvanceNoticeEvent";
const char *const AUTH_STATUS_CHANGED = "PRESParticipant_authOnStatusChanged";
const char *const ACCESS_STATUS_CHANGED = "PRESParticipant_accessOnStatusChanged";

/* The validation kinds of the suite's identity validation. */
const int32_t VALIDATE_STATUS_TOKEN = 2;
/* The least re-check period of an invalid status token, and the reminder
 * period of a valid one. */
const ORXNtpTime STATUS_RECHECK_MIN = {10, 0};

const char *noticeText(uint32_t reason) noexcept
{
    switch (reason) {
    case PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_EXPIRING:
        return "The DomainParticipant's Identity is about to expire.";
    case PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_REVOKED:
        return "The DomainParticipant's Identity Certificate was revoked by the Certificate Revocation List.";
    case PRES_PARTICIPANT_CREDENTIAL_REASON_STATUS_TOKEN_INVALID:
        return "The DomainParticipant's Identity Status Token (OCSP) is invalid.";
    default: return "The DomainParticipant's Permissions are about to expire.";
    }
}

bool participantEnabled(const PRESParticipant *participant) noexcept
{
    return __atomic_load_n(&participant->state, __ATOMIC_ACQUIRE) == PRES_PARTICIPANT_STATE_ENABLED;
}

/* Gives the notice when authentication is on, a listener with the
 * notice's operation is set and its mask asks for the notice. */
void giveNotice(PRESParticipant *participant, uint32_t reason, const ORXNtpTime &expiration,
                VRAKWorker *worker) noexcept
{
    const PRESParticipantListener *listener = __atomic_load_n(&participant->listener, __ATOMIC_ACQUIRE);
    const uint32_t mask = __atomic_load_n(&participant->listenerMask, __ATOMIC_ACQUIRE);
    if (participant->security.pluginSuite == nullptr || listener == nullptr ||
        listener->onInvalidLocalCredential == nullptr ||
        (mask & PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS) == 0) {
        return;
    }
    PRESParticipantInvalidLocalCredentialNotice notice;
    notice.expirationTime = expiration;
    notice.reason = reason;
    notice.message = noticeText(reason);
    listener->onInvalidLocalCredential(participant, &notice, worker);
}

/* The suite's identity validation; fails closed without the operation. */
int32_t validateIdentity(PRESParticipant *participant, ORXNtpTime *expiration, int32_t kind,
                         VRAKWorker *worker) noexcept
{
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    ORXNtpTime_setZero(expiration);
    if (suite == nullptr || suite->validateIdentityExpiration == nullptr) return -1;
    return suite->validateIdentityExpiration(suite, participant, expiration, participant->security.localIdentityHandle,
                                             kind, worker);
}

void logNegativeExpiration(const char *method, const char *format, const ORXNtpTime &expiration) noexcept
{
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, format,
                                (long long)expiration.sec);
}

/* A valid credential of a finite or infinite expiration: when to look
 * again, and the notice when the window says so. */
void scheduleValid(PRESParticipant *participant, PRESParticipantCredentialCheck *check, uint32_t reason,
                   const ORXNtpTime &expiration, VRAKWorker *worker) noexcept
{
    int32_t notify = 0;
    (void)PRESParticipant_computeNextCredentialNotificationTime(&check->newTime, &check->rearm, &notify, &expiration,
                                                                &check->now, &participant->expirationAdvanceNotice,
                                                                &participant->expirationAdvanceNoticeReminderPeriod);
    if (notify) giveNotice(participant, reason, expiration, worker);
}

} // namespace

int32_t PRESParticipant_computeNextCredentialNotificationTime(struct ORXNtpTime *newTime, int32_t *rearm,
                                                              int32_t *notify, const struct ORXNtpTime *expiration,
                                                              const struct ORXNtpTime *now,
                                                              const struct ORXNtpTime *advanceNotice,
                                                              const struct ORXNtpTime *reminderPeriod) noexcept
{
    *notify = 0;
    if (ORXNtpTime_isInfinite(expiration)) {
        *rearm = 0;
        *newTime = *expiration;
        return 1;
    }
    *rearm = 1;
    ORXNtpTime left;
    ORXNtpTime_subtract(&left, expiration, now);
    *notify = ORXNtpTime_compare(&left, advanceNotice) < 0 ? 1 : 0;
    ORXNtpTime_subtract(newTime, expiration, advanceNotice);
    /* Strictly after now: a check run exactly at the window's start would
     * otherwise be re-armed at the same instant again and again. */
    if (ORXNtpTime_compare(newTime, now) > 0) return 1;
    ORXNtpTime reminder;
    ORXNtpTime_add(&reminder, now, reminderPeriod);
    *newTime = ORXNtpTime_compare(&reminder, expiration) < 0 ? reminder : *expiration;
    /* At or past the expiration of a credential still reported valid, keep
     * reminding every period rather than re-arming in the past. */
    if (ORXNtpTime_compare(newTime, now) <= 0) *newTime = reminder;
    return 1;
}

int32_t PRESParticipant_checkLocalIdentity(struct PRESParticipant *participant,
                                           struct PRESParticipantCredentialCheck *check, int32_t revocation,
                                           struct VRAKWorker *worker) noexcept
{
    check->rearm = 0;
    const uint32_t reason = revocation ? PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_REVOKED
                                       : PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_EXPIRING;
    ORXNtpTime expiration;
    if (validateIdentity(participant, &expiration, revocation ? 1 : 0, worker) != 0) {
        if (expiration.sec == 0 && expiration.frac == 0) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_IDENTITY, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                                        "Local credential: identity certificate was revoked.");
        }
        giveNotice(participant, reason, expiration, worker);
        return 0;
    }
    if (expiration.sec < 0) {
        logNegativeExpiration(CHECK_IDENTITY, "Local credential: expiration time (%lld seconds) is negative.",
                              expiration);
        return 0;
    }
    scheduleValid(participant, check, reason, expiration, worker);
    return 1;
}

namespace {

/* now + max(duration / 5, 10 s); infinite when either is. */
ORXNtpTime statusRecheckTime(const PRESParticipant *participant, const ORXNtpTime &now) noexcept
{
    ORXNtpTime period = participant->certificateStatusAdvanceUpdate;
    if (!ORXNtpTime_isInfinite(&period)) {
        const uint64_t units = ((uint64_t)period.sec << 32 | period.frac) / 5u;
        period.sec = (int64_t)(units >> 32);
        period.frac = (uint32_t)units;
        if (ORXNtpTime_compare(&period, &STATUS_RECHECK_MIN) < 0) period = STATUS_RECHECK_MIN;
    }
    ORXNtpTime next;
    ORXNtpTime_add(&next, &now, &period);
    return next;
}

} // namespace

int32_t PRESParticipant_checkLocalIdentityStatus(struct PRESParticipant *participant,
                                                 struct PRESParticipantCredentialCheck *check,
                                                 struct VRAKWorker *worker) noexcept
{
    check->rearm = 0;
    if (!participantEnabled(participant) || participant->security.identityStatusCheckMode == 3) return 1;
    ORXNtpTime expiration;
    if (validateIdentity(participant, &expiration, VALIDATE_STATUS_TOKEN, worker) != 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_LOCAL, CHECK_STATUS, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                                    "Local Identity StatusToken.");
        giveNotice(participant, PRES_PARTICIPANT_CREDENTIAL_REASON_STATUS_TOKEN_INVALID, expiration, worker);
        check->rearm = 1;
        check->newTime = statusRecheckTime(participant, check->now);
    } else {
        if (expiration.sec < 0) {
            logNegativeExpiration(CHECK_STATUS,
                                  "Local Identity Status. Expiration time of the status token (%lld seconds) is "
                                  "negative.",
                                  expiration);
            return 0;
        }
        int32_t notify = 0;
        (void)PRESParticipant_computeNextCredentialNotificationTime(
            &check->newTime, &check->rearm, &notify, &expiration, &check->now,
            &participant->certificateStatusAdvanceUpdate, &STATUS_RECHECK_MIN);
        if (!notify) return 1;
    }
    if (!PRESParticipant_authOnStatusChanged(participant, nullptr, PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_STATUS_TOKEN,
                                             worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_STATUS, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                    "Local Identity Status Token.");
        check->rearm = 0;
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_checkLocalPermissions(struct PRESParticipant *participant,
                                              struct PRESParticipantCredentialCheck *check,
                                              struct VRAKWorker *worker) noexcept
{
    check->rearm = 0;
    if (!participantEnabled(participant)) return 1;
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    ORXNtpTime expiration = ORX_NTP_TIME_ZERO_INITIALIZER;
    const int32_t answer =
        suite != nullptr && suite->validatePermissions != nullptr
            ? suite->validatePermissions(suite, &expiration, participant->security.localPermissionsHandle, worker)
            : -1;
    if (answer != 0) {
        giveNotice(participant, PRES_PARTICIPANT_CREDENTIAL_REASON_PERMISSIONS_EXPIRING, expiration, worker);
        return 0;
    }
    if (expiration.sec < 0) {
        logNegativeExpiration(CHECK_PERMISSIONS, "Local credential: expiration time (%lld seconds) is negative.",
                              expiration);
        return 0;
    }
    scheduleValid(participant, check, PRES_PARTICIPANT_CREDENTIAL_REASON_PERMISSIONS_EXPIRING, expiration, worker);
    return 1;
}

namespace {

bool postStatusEvent(PRESParticipant *participant, uint32_t kind, uint32_t action, const char *method,
                     const char *failure, VRAKWorker *worker) noexcept
{
    if (PRESParticipant_postLocalCredentialEvent(participant, kind, action, nullptr, worker)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", failure);
    return false;
}

} // namespace

int32_t PRESParticipant_authOnStatusChanged(struct PRESParticipant *participant, void *, int32_t statusKind,
                                            struct VRAKWorker *worker) noexcept
{
    switch (statusKind) {
    case PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_CREDENTIAL:
        return postStatusEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY,
                               PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, AUTH_STATUS_CHANGED,
                               "An event for identity credential token propagation.", worker);
    case PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_CONTEXT:
        /* A new revocation list: the remote participants' identities are
         * looked at again first. */
        if (!PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(participant, worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, AUTH_STATUS_CHANGED, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                        "%s", "Identities of remote DomainParticipants");
            return 0;
        }
        return postStatusEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_CONTEXT,
                               PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, AUTH_STATUS_CHANGED,
                               "An event for identity context validation.", worker);
    case PRES_PARTICIPANT_AUTH_STATUS_IDENTITY_STATUS_TOKEN:
        return postStatusEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS,
                               PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, AUTH_STATUS_CHANGED,
                               "An event for identity status token propagation.", worker);
    default:
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, AUTH_STATUS_CHANGED, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                    "%s", "Status kind");
        return 0;
    }
}

int32_t PRESParticipant_accessOnStatusChanged(struct PRESParticipant *participant, void *, int32_t statusKind,
                                              struct VRAKWorker *worker) noexcept
{
    if (statusKind != PRES_PARTICIPANT_ACCESS_STATUS_PERMISSIONS_CREDENTIAL) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ACCESS_STATUS_CHANGED, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                    "%s", "Status kind");
        return 0;
    }
    return postStatusEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS,
                           PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, ACCESS_STATUS_CHANGED,
                           "An event for permissions credential token propagation.", worker);
}
