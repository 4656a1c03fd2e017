/* The participant's security-channel write event. See ParticipantEvents.h. */
#include "pres/participant/ParticipantEvents.h"

#include <stddef.h>
#include <string.h>

#include "pres/participant/Participant_impl.h"

namespace {

const char *const SECURITY_CHANNEL_WRITE = "PRESParticipant_onSecurityChannelWriteEvent";

static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, remoteParticipant) == 8, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, securitySlot) == 24, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, resendPeriodSec) == 28, "cookie layout");
static_assert(offsetof(PRESParticipantSecurityChannelWriteCookie, cancelled) == 32, "cookie layout");
static_assert(sizeof(PRESParticipantSecurityChannelWriteCookie) <= sizeof(ORXEventCookie), "cookie size");

/* clang-format off */
const char *const SECURITY_SERVICE_NAMES[] = {
    nullptr,
    "dds.sec.auth",
    "com.orx.sec.auth.request",
    "dds.sec.participant_crypto_tokens",
    "dds.sec.datawriter_crypto_tokens",
    "dds.sec.datareader_crypto_tokens",
    "dds.sec.auth_request",
    "dds.sec.key_revision_tokens",
    nullptr,
    "dds.sec.identity_credential_token",
    "dds.sec.identity_status_token",
    "dds.sec.permissions_credential_token",
};
/* clang-format on */

PRESParticipant *participantOfListener(const ORXEventListener *listener) noexcept
{
    return static_cast<PRESParticipant *>(reinterpret_cast<const PRESParticipantEventListener *>(listener)->parameter);
}

} // namespace

const char *PRESParticipant_getSecurityServiceName(uint32_t serviceId) noexcept
{
    const size_t count = sizeof(SECURITY_SERVICE_NAMES) / sizeof(SECURITY_SERVICE_NAMES[0]);
    if (serviceId >= count || SECURITY_SERVICE_NAMES[serviceId] == nullptr) {
        return "UNKNOWN";
    }
    return SECURITY_SERVICE_NAMES[serviceId];
}

int32_t PRESParticipant_computeSecurityChannelResendTime(ORXNtpTime *next, const ORXNtpTime *now,
                                                         int32_t periodSec) noexcept
{
    if (periodSec <= 0) {
        return 0;
    }
    const ORXNtpTime period = {periodSec, 0};
    ORXNtpTime_add(next, now, &period);
    return 1;
}

int32_t PRESParticipant_onSecurityChannelWriteEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                    ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                    const ORXNtpTime *, const ORXEventCookie *cookie,
                                                    VRAKWorker *worker) noexcept
{
    PRESParticipantSecurityChannelWriteCookie write;
    memcpy(&write, cookie->u.bytes, sizeof(write));
    if (write.cancelled != 0) {
        return 0;
    }
    PRESParticipant *participant = participantOfListener(listener);
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->writeToSecurityChannel == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SECURITY_CHANNEL_WRITE, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                                    "Service ID %d (%s)\n", (int)write.serviceId,
                                    PRESParticipant_getSecurityServiceName(write.serviceId));
        return 0;
    }
    if (!operations->writeToSecurityChannel(participant, &write.remoteParticipant, write.securitySlot,
                                            write.serviceId, worker)) {
        return 0;
    }
    if (!PRESParticipant_computeSecurityChannelResendTime(newTime, now, write.resendPeriodSec)) {
        return 0;
    }
    ORXNtpTime_setZero(newSnooze);
    return 1;
}
