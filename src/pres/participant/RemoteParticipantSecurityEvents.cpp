/* The timed events of remote participants' security state. See
 * RemoteParticipantSecurityEvents.h. */
#include "pres/participant/RemoteParticipantSecurityEvents.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/Participant_impl.h"

namespace {

// Each posting function packs its arguments into a zeroed cookie struct, works out a due time and
// hands both to rpsePost, which wraps the bytes in a generator cookie and posts them. The
// enumerators here are indexes into participant->eventListeners, so they must agree with the order
// in which that array is filled. Delayed events get their due time from rpseDueIn; the others keep
// a zero due time and need no clock. Nothing is remembered between calls: what the handler is to
// know travels in the cookie. The functions answer 1 when the generator took the event and 0
// otherwise.
enum RpseListener : int {
    RPSE_LISTENER_SECURITY_WRITE = 2,
    RPSE_LISTENER_CHECK_AUTHENTICATION = 4,
    RPSE_LISTENER_REMOVE_REMOTE = 5,
    RPSE_LISTENER_REMOVE_SECURITY = 6,
    RPSE_LISTENER_CHECK_KEY_REVISION_ACK = 7,
};

/* Posts cookieBytes on the facade's generator with the participant's
 * listener index, due at time. */
bool rpsePost(struct PRESParticipant *participant, int index, const ORXNtpTime &time, const void *cookieBytes,
              size_t size, int32_t identityLength, const char *activityName) noexcept
{
    ORXEventGenerator *generator = participant->facade != nullptr ? participant->facade->eventGenerator : nullptr;
    // The generator gets the address of the slot inside the participant, not of a local copy. The
    // cast relies on each slot starting with the layout of an ORXEventListener.
    auto *listener = reinterpret_cast<ORXEventListener *>(&participant->eventListeners[index]);
    if (generator == nullptr) return false;
    ORXEventCookie cookie;
    // Cookies shorter than the generator's cookie leave a tail; clearing it first keeps stack
    // leftovers out of the posted bytes. The size passed in must fit in cookie.u.bytes.
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, cookieBytes, size);
    ORXEventActivityInfo activity;
    PRESParticipant_describeEvent(&activity, activityName);
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    // A result other than 1 counts as a refused post.
    return ORXEventGenerator_postEvent(generator, &time, &zero, listener, &cookie, identityLength, &activity) == 1;
}

/* now + delay on the participant's clock (infinite delay: infinite). */
bool rpseDueIn(struct PRESParticipant *participant, const ORXNtpTime &delay, ORXNtpTime *due) noexcept
{
    // Tested before the clock is touched, so an infinite delay succeeds even for a participant
    // without a clock, and the addition below never sees an infinite delay.
    if (ORXNtpTime_isInfinite(&delay)) {
        ORXNtpTime_setInfinite(due);
        return true;
    }
    ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    // On failure *due keeps the caller's value, so callers must give up instead of posting with
    // it.
    if (participant->clock == nullptr || !ORXClock_getTime(participant->clock, &now)) return false;
    ORXNtpTime_add(due, &now, &delay);
    return true;
}

} // namespace

int32_t PRESParticipant_postCheckAuthenticationTimeoutEvent(struct PRESParticipant *participant,
                                                            const struct VRAKWeakReference *remoteParticipant,
                                                            int32_t unauthenticatedAllowed, int32_t reauthentication,
                                                            struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_postCheckAuthenticationTimeoutEvent";
    PRESParticipantCheckAuthenticationCookie c;
    // Cleared as a whole before the fields are set, because the struct is copied byte for byte,
    // padding included, and its leading bytes serve as the event's identity.
    memset(&c, 0, sizeof(c));
    c.remoteParticipant = *remoteParticipant;
    c.securitySlot =
        reauthentication ? PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION : PRES_PARTICIPANT_SECURITY_SLOT_MAIN;
    // Folds a nonzero argument to 1, so that 5 and 1 give the same cookie.
    c.allowUnauthenticated = unauthenticatedAllowed ? 1u : 0u;
    ORXNtpTime due = ORX_NTP_TIME_ZERO_INITIALIZER;
    const ORXNtpTime &timeout =
        reauthentication ? participant->authenticationRequestTimeout : participant->authenticationTimeout;
    // The due time must be known before the post. A clock failure short-circuits, nothing is
    // posted, and both kinds of failure share the log line and the result 0.
    if (!rpseDueIn(participant, timeout, &due) ||
        !rpsePost(participant, RPSE_LISTENER_CHECK_AUTHENTICATION, due, &c, sizeof(c),
                  PRES_PARTICIPANT_CHECK_AUTHENTICATION_IDENTITY_LENGTH, "CHECK AUTHENTICATION")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "\"CheckAuthenticationInProgress\" event.");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_scheduleSecurityChannelWrite(struct PRESParticipant *participant, uint32_t serviceId,
                                                     const struct VRAKWeakReference *remoteParticipant,
                                                     int32_t reauthentication, int32_t stop,
                                                     struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_scheduleSecurityChannelWrite";
    PRESParticipantSecurityChannelWriteCookie c;
    memset(&c, 0, sizeof(c));
    c.serviceId = serviceId;
    c.remoteParticipant = *remoteParticipant;
    c.securitySlot =
        reauthentication ? PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION : PRES_PARTICIPANT_SECURITY_SLOT_MAIN;
    // The cookie carries whole seconds: a resend period of 2.5 s travels as 2. The value is read
    // now, so a later change of the participant's period does not reach a cookie already posted.
    c.resendPeriodSec = (int32_t)participant->authenticationHandshakeResendPeriod.sec;
    c.cancelled = stop ? 1u : 0u;
    ORXNtpTime due = ORX_NTP_TIME_ZERO_INITIALIZER;
    // Either of the two request service ids selects the delayed path; for other ids due stays
    // zero. The stop flag plays no part in this choice, so a stop for a request is also posted
    // with the request delay.
    const bool request =
        serviceId == PRES_SECURITY_SERVICE_AUTH_REQUEST_VENDOR || serviceId == PRES_SECURITY_SERVICE_AUTH_REQUEST;
    // The clock is read just for requests, so a handshake write can be posted even when the
    // participant's clock is missing or fails.
    if ((request && !rpseDueIn(participant, participant->authenticationRequestDelay, &due)) ||
        !rpsePost(participant, RPSE_LISTENER_SECURITY_WRITE, due, &c, sizeof(c),
                  PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH, "WRITE")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Security channel write event.");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_postRemoveRemoteParticipantByPrefixEvent(struct PRESParticipant *participant,
                                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                                 struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_postRemoveRemoteParticipantByPrefixEvent";
    PRESParticipantRemoveRemoteCookie c;
    memset(&c, 0, sizeof(c));
    // Tells the handler that c.remote is filled in as a GUID prefix.
    c.byGuidPrefix = 1;
    c.remote.guidPrefix = *prefix;
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    // The whole cookie is the identity here, so removals of two different prefixes remain distinct
    // events.
    if (!rpsePost(participant, RPSE_LISTENER_REMOVE_REMOTE, zero, &c, sizeof(c), (int32_t)sizeof(c),
                  "REMOVE REMOTE PARTICIPANT")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "\"RemoveRemoteParticipant\" event.");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_postRemoveRemoteParticipantSecurityEvent(struct PRESParticipant *participant,
                                                                 struct VRAKWeakReference *securityRecord,
                                                                 struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_postRemoveRemoteParticipantSecurityEvent";
    // A null manager marks an invalid reference. Since success zeroes the reference below, a
    // repeated call ends here and does not post the same removal twice.
    if (securityRecord->manager == nullptr) return 1;
    PRESParticipantRemoveRemoteSecurityCookie c;
    memset(&c, 0, sizeof(c));
    c.securityRecord = *securityRecord;
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    if (!rpsePost(participant, RPSE_LISTENER_REMOVE_SECURITY, zero, &c, sizeof(c), 0,
                  "REMOVE REMOTE PARTICIPANT SECURITY")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "\"RemoveRemoteParticipant\" event.");
        return 0;
    }
    // The cookie has its own copy of the reference, so the caller's can be cleared. This waits for
    // a successful post: after a failure the caller still holds a valid reference and can try
    // again.
    memset(securityRecord, 0, sizeof(*securityRecord));
    return 1;
}

int32_t PRESParticipant_postCheckKeyRevisionAckEvent(struct PRESParticipant *participant, int32_t cancelled,
                                                     const struct ORXNtpTime *delay, struct VRAKWorker *) noexcept
{
    /* One identifier for every check: the cancellation replaces it. */
    PRESParticipantCheckKeyRevisionAckCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.identifier = 0x4B45595245564143ull;
    cookie.cancelled = cancelled != 0 ? 1u : 0u;
    ORXNtpTime due = ORX_NTP_TIME_ZERO_INITIALIZER;
    // A cancellation skips the clock and keeps the zero due time, so it can be posted even if the
    // clock fails. A check with a null delay is also due at once. For example, a delay of 3 s at
    // clock time 100 s gives 103 s.
    if (cancelled == 0 && delay != nullptr && !rpseDueIn(participant, *delay, &due)) return 0;
    // The check and its cancellation use the same listener and identity length; they differ in the
    // cancelled flag, the due time and the activity name. Unlike the other posting functions, this
    // one logs nothing itself.
    return rpsePost(participant, RPSE_LISTENER_CHECK_KEY_REVISION_ACK, due, &cookie, sizeof(cookie),
                    PRES_PARTICIPANT_CHECK_KEY_REVISION_ACK_IDENTITY_LENGTH,
                    cancelled != 0 ? "CANCEL CHECK KEY REVISION ACK" : "CHECK KEY REVISION ACK")
               ? 1
               : 0;
}
