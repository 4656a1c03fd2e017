/* Posting to the participant's local credential event thread. See
 * ParticipantCredential.h. */
#include "pres/participant/ParticipantCredential.h"

#include <string.h>

#include "pres/eventThread/EventThread.h"
#include "pres/participant/Participant_impl.h"

namespace {

const char *const POST_LOCAL_CREDENTIAL = "PRESParticipant_postLocalCredentialEvent";

static_assert(sizeof(PRESParticipantLocalCredentialCookie) <= sizeof(ORXEventCookie), "cookie size");

/* Posts the cookie due now on the local thread; the caller checked that
 * the thread exists. */
bool postOnLocalThread(PRESParticipant *participant, const PRESParticipantLocalCredentialCookie &c,
                       const char *name) noexcept
{
    return PRESParticipant_postCredentialEvent(participant->localCredentialThread, &c, sizeof(c), name) == 1;
}

PRESParticipantLocalCredentialCookie credentialCookie(PRESParticipant *participant, uint32_t kind, uint32_t action,
                                                      const VRAKWeakReference *token) noexcept
{
    PRESParticipantLocalCredentialCookie c;
    memset(&c, 0, sizeof(c));
    if (action == PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE && token != nullptr) c.token = *token;
    c.kind = kind;
    c.action = action;
    c.participant = participant;
    return c;
}

bool hasLocalThread(const PRESParticipant *participant) noexcept
{
    return participant->localCredentialThread != nullptr && participant->localCredentialThread->generator != nullptr;
}

} // namespace

int32_t PRESParticipant_postCredentialEvent(struct PRESEventThread *thread, const void *cookieBytes, size_t size,
                                            const char *name) noexcept
{
    if (thread == nullptr || thread->generator == nullptr || size > sizeof(ORXEventCookie)) return 0;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, cookieBytes, size);
    ORXEventActivityInfo activity;
    PRESParticipant_describeEvent(&activity, name);
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    return ORXEventGenerator_postEvent(&thread->generator->parent, &zero, &zero, &thread->listener, &cookie,
                                       thread->cookieLength, &activity) == 1
               ? 1
               : 0;
}

void PRESParticipant_describeEvent(struct ORXEventActivityInfo *activity, const char *name) noexcept
{
    memset(activity, 0, sizeof(*activity));
    activity->entityWord = PRES_PARTICIPANT_ACTIVITY_ENTITY;
    activity->activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity->activityResource.resource.format = name;
}

int32_t PRESParticipant_postLocalCredentialEvent(struct PRESParticipant *participant, uint32_t kind, uint32_t action,
                                                 const struct VRAKWeakReference *token, struct VRAKWorker *) noexcept
{
    if (!hasLocalThread(participant)) {
        PRESParticipantLog_paramMsg(
            ORX_LOG_BIT_ERROR, POST_LOCAL_CREDENTIAL, ORX_LOG_FAILURE_TEMPLATE, "%s",
            "Check if key revisions are enabled in the Governance Document. The secure status changed, but there is "
            "no local credential thread so re-validating the local status and propagating new tokens is not "
            "available.");
        return 0;
    }
    if (!postOnLocalThread(participant, credentialCookie(participant, kind, action, token), "LOCAL CREDENTIAL EVENT")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, POST_LOCAL_CREDENTIAL, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Local credential event");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_postIdentityStatusValidationEvent(struct PRESParticipant *participant,
                                                          struct VRAKWorker *) noexcept
{
    static const char *const METHOD = "PRESParticipant_postIdentityStatusValidationEvent";
    if (!hasLocalThread(participant)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_POST_TEMPLATE, "%s",
                                    "Dynamically validating the identity status requires enabling key revision in the "
                                    "Security Plugins. The identity status of your DomainParticipant will be static.");
        return 1;
    }
    const PRESParticipantLocalCredentialCookie c =
        credentialCookie(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS,
                         PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, nullptr);
    if (!postOnLocalThread(participant, c, "ADVANCE UPDATE INVALID LOCAL IDENTITY STATUS")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "An event for identity status validation.");
        return 0;
    }
    return 1;
}
