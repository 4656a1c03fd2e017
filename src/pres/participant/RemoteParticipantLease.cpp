/* Liveliness time stamps and the lease of remote participants; see
 * RemoteParticipantLease.h. */
#include "pres/participant/RemoteParticipantLease.h"

#include <string.h>

#include "clock/Clock.h"
#include "netio/configurator/Configurator.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/common/Transport.h"
#include "vrak/table/Cursor.h"

namespace {

// Keeps the liveliness stamps of remote participants current, tells whether a lease has run out,
// and compares two locator lists for a shared UDP address. The update finds the record by prefix
// and stamps it inside its read-write area; the lease test later works on such a stamp, passed in
// by its caller, and the same participant clock. The locator comparison is independent of both and
// uses neither the table nor the clock.
const char *const LEASE_UPDATE_METHOD = "PRESParticipant_updateRemoteParticipantLiveliness";
const char *const LEASE_REMOTE_TABLE = "remoteParticipant";

// The UDPv4 class is a constant, while the UDPv6 class is obtained from the configurator, so the
// caller looks it up once and passes it in.
bool leaseIsUdpKind(int32_t kind, int32_t udpv6Kind) noexcept
{
    return kind == ZEPH_TRANSPORT_CLASSID_UDPv4 || kind == udpv6Kind;
}

// Each loop over a locator list takes its bound from here, so a null list or a count outside the
// array's range is never indexed. A count equal to PRES_LOCATOR_LIST_MAX is still accepted.
int32_t leaseListCount(const PRESLocatorQosPolicy *list) noexcept
{
    if (list == nullptr || list->count < 0 || list->count > PRES_LOCATOR_LIST_MAX) return 0;
    return list->count;
}

bool leaseListHasAddress(const PRESLocatorQosPolicy *list, const ORXNetioLocator &wanted) noexcept
{
    const int32_t count = leaseListCount(list);
    for (int32_t i = 0; i < count; ++i) {
        const ORXNetioLocator &candidate = list->locators[i];
        // The kind is compared as well as the bytes, so equal address bytes under different
        // transports do not match.
        if (candidate.kind == wanted.kind &&
            memcmp(candidate.address, wanted.address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void PRESParticipant_setRemoteParticipantLivelinessTs(struct PRESParticipant *participant,
                                                      struct PRESRemoteParticipantRW *rw, uint32_t manual,
                                                      int32_t secure) noexcept
{
    // The secure flag selects both targets together, so one call never mixes the two channels.
    ORXNtpTime *automatic = secure ? &rw->secureAutoLivelinessTs : &rw->autoLivelinessTs;
    ORXNtpTime *manualTs = secure ? &rw->secureManualLivelinessTs : &rw->manualLivelinessTs;
    (void)ORXClock_getTime(participant->clock, automatic);
    // Copying the stamp instead of reading the clock again keeps the two values identical.
    if (manual) *manualTs = *automatic;
}

int32_t PRESParticipant_updateRemoteParticipantLiveliness(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason,
                                                          const struct MIGRtpsGuidPrefix *guidPrefix, uint32_t manual,
                                                          int32_t secure, struct VRAKWorker *worker) noexcept
{
    // Preset to the general error, so that only the not-found and success paths need to change it.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantCursor, LEASE_REMOTE_TABLE, 0,
                                                     LEASE_UPDATE_METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    // A missing key is an ordinary outcome and is told apart by the cursor's reason; other reasons
    // are logged and keep the preset error.
    if (!VRAKCursor_gotoKeyEqual(cursor, &reason, guidPrefix)) {
        if (reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND) {
            if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
        } else {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, LEASE_UPDATE_METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                                   LEASE_REMOTE_TABLE);
        }
    } else {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, LEASE_UPDATE_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                   LEASE_REMOTE_TABLE);
        } else {
            PRESParticipant_setRemoteParticipantLivelinessTs(participant, rw, manual, secure);
            // The area is finished only where it was obtained, whereas the cursor below is
            // finished on each path once it has been started.
            VRAKCursor_finishReadWriteArea(cursor);
            if (failReason != nullptr) *failReason = PRES_RETURN_OK;
            result = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

void PRESParticipant_getLeaseDeadline(struct ORXNtpTime *deadline, const struct ORXNtpTime *startTime,
                                      const struct ORXNtpTime *duration) noexcept
{
    /* The shared addition already saturates as the lease needs: infinity in,
     * infinity out; a carry at the largest finite second gives infinity. */
    ORXNtpTime_add(deadline, startTime, duration);
    if (deadline->sec >= ORX_NTP_TIME_SEC_MAX) ORXNtpTime_setInfinite(deadline);
}

int32_t PRESParticipant_isRemoteParticipantLeaseExpired(struct PRESParticipant *participant,
                                                        const struct ORXNtpTime *startTime,
                                                        const struct ORXNtpTime *duration) noexcept
{
    // An infinite lease is settled before any addition or clock read.
    if (ORXNtpTime_isInfinite(duration)) return 0;
    ORXNtpTime deadline;
    PRESParticipant_getLeaseDeadline(&deadline, startTime, duration);
    /* An infinite deadline is never reached: the clock never reads it. */
    if (ORXNtpTime_isInfinite(&deadline)) return 0;
    // The clock's return value is not used. Starting from zero gives the comparison a defined
    // value even if the clock stores nothing.
    ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    (void)ORXClock_getTime(participant->clock, &now);
    // With a start of 100 s and a duration of 30 s the deadline is 130 s: at 129 s the result is
    // 0, at exactly 130 s it is 1.
    return ORXNtpTime_isGreaterOrEqual(&now, &deadline);
}

int32_t PRESParticipant_haveCommonUdpLocatorAddress(const struct PRESLocatorQosPolicy *localLocators,
                                                    const struct PRESLocatorQosPolicy *remoteLocators,
                                                    const struct ORXNetioConfigurator *configurator) noexcept
{
    const int32_t udpv6Kind = ORXNetioConfigurator_getUdpv6TransportClassId(configurator);
    const int32_t count = leaseListCount(localLocators);
    for (int32_t i = 0; i < count; ++i) {
        const ORXNetioLocator &local = localLocators->locators[i];
        // Only the local kind needs the UDP test, because the address search demands the same kind
        // on the remote side. The first match ends the search, and an empty or rejected list on
        // either side gives 0.
        if (leaseIsUdpKind(local.kind, udpv6Kind) && leaseListHasAddress(remoteLocators, local)) return 1;
    }
    return 0;
}
