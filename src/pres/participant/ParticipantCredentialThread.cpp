/* The participant's two credential event threads: creating them and the
 * frame of their event handlers. See ParticipantCredential.h. */
#include "pres/participant/ParticipantCredential.h"

#include <string.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Stdio.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/Participant_impl.h"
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

int32_t PRESParticipant_onSecurityLocalCredentialEventListener(const struct ORXEventListener *, struct ORXNtpTime *,
                                                               struct ORXNtpTime *newSnooze, const struct ORXNtpTime *,
                                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                               const struct ORXEventCookie *cookie,
                                                               struct VRAKWorker *worker) noexcept
{
    PRESParticipantLocalCredentialCookie local;
    memcpy(&local, cookie->u.bytes, sizeof(local));
    if (local.participant == nullptr || !credentialChecksApply(local.participant, worker)) return 0;
    ORXNtpTime_setZero(newSnooze);
    return 0;
}

int32_t PRESParticipant_onSecurityRemoteCredentialEventListener(const struct ORXEventListener *, struct ORXNtpTime *,
                                                                struct ORXNtpTime *newSnooze, const struct ORXNtpTime *,
                                                                const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                const struct ORXEventCookie *cookie,
                                                                struct VRAKWorker *worker) noexcept
{
    PRESParticipantRemoteCredentialCookie remote;
    memcpy(&remote, cookie->u.bytes, sizeof(remote));
    if (remote.participant == nullptr || !credentialChecksApply(remote.participant, worker)) return 0;
    ORXNtpTime_setZero(newSnooze);
    return 0;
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
