/* The participant's listeners. See ParticipantListener.h. */
#include "pres/participant/ParticipantListener.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/worker/Worker.h"

int32_t PRESParticipant_setLocalParticipantConfigListener(struct PRESParticipant *participant,
                                                          const struct PRESLocalParticipantConfigListener *listener,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_setLocalParticipantConfigListener";
    const char *workerName = worker != nullptr && worker->name != nullptr ? worker->name : "";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
        return 0;
    }
    participant->localParticipantConfigListener = listener;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
    }
    return 1;
}

namespace {

const char *const SET_LISTENER = "PRESParticipant_setListener";

/* The three validations the invalid-local-credential bit starts, in the
 * order they are posted. */
struct CredentialValidation {
    uint32_t kind;
    const char *failure;
};
const CredentialValidation CREDENTIAL_VALIDATIONS[] = {
    {PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, "An event for identity credential token validation."},
    {PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, "An event identity status token validation."},
    {PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, "An event for permissions token validation."},
};

void storeListener(PRESParticipant *participant, const PRESParticipantListener *listener, uint32_t mask) noexcept
{
    __atomic_store_n(&participant->listenerMask, mask, __ATOMIC_RELEASE);
    __atomic_store_n(&participant->listener, listener, __ATOMIC_RELEASE);
}

bool postCredentialValidations(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    for (const CredentialValidation &v : CREDENTIAL_VALIDATIONS) {
        if (!PRESParticipant_postLocalCredentialEvent(participant, v.kind, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE,
                                                      nullptr, worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SET_LISTENER, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                        v.failure);
            return false;
        }
    }
    return true;
}

bool postInconsistentTopicNotification(PRESParticipant *participant) noexcept
{
    ORXEventGenerator *generator = participant->facade != nullptr ? participant->facade->eventGenerator : nullptr;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    ORXEventActivityInfo activity;
    PRESParticipant_describeEvent(&activity, "SET LISTENER");
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    auto *listener = reinterpret_cast<ORXEventListener *>(&participant->eventListeners[1]);
    if (generator == nullptr ||
        ORXEventGenerator_postEvent(generator, &zero, &zero, listener, &cookie, 0, &activity) != 1) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SET_LISTENER, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Notify inconsistent topic event.\n");
        return false;
    }
    return true;
}

} // namespace

int32_t PRESParticipant_setListener(struct PRESParticipant *participant, const struct PRESParticipantListener *listener,
                                    uint32_t mask, struct VRAKWorker *worker) noexcept
{
    if (participant->state != PRES_PARTICIPANT_STATE_ENABLED || listener == nullptr) {
        storeListener(participant, listener, mask);
        return 1;
    }
    const bool wantsCredentialChecks = (mask & PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS) != 0;
    const bool statusValidation = PRESParticipant_isIdentityStatusValidationSupported(participant, worker) != 0;
    if (statusValidation && wantsCredentialChecks && participant->localCredentialThread == nullptr) {
        /* The checks the bit asks for cannot run: a success would claim a
         * mask that is not in force, so nothing is stored. */
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, SET_LISTENER, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "Local credential event thread. Your Security Plugins do not enable key "
                                    "revisions.");
        return 0;
    }
    storeListener(participant, listener, mask);
    if (statusValidation && wantsCredentialChecks && !postCredentialValidations(participant, worker)) return 0;
    if ((mask & PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS) != 0 && !postInconsistentTopicNotification(participant)) {
        return 0;
    }
    return 1;
}
