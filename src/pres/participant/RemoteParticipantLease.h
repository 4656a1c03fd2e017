/* Liveliness time stamps and the lease of remote participants, and the
 * same-host test on locator lists.
 *
 * A remote participant record (RemoteParticipantRecord.h) carries four
 * liveliness time stamps: automatic and manual, each for the non-secure and
 * the secure liveliness channel. Every liveliness event of a kind refreshes
 * that kind's automatic stamp; a manual assertion also gives the manual
 * stamp the same value. The lease of a remote participant has run out when
 * PRESParticipant_isRemoteParticipantLeaseExpired(participant,
 * autoLivelinessTs, leaseDuration) is true.
 *
 * Locking: the update changes the record through the calling worker's
 * cursor on "remoteParticipant" and takes no other lock; the lease test
 * reads only its arguments and the participant's clock.
 */
#ifndef pres_participant_RemoteParticipantLease_h
#define pres_participant_RemoteParticipantLease_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/LocatorQosPolicy.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct PRESParticipant;
struct PRESRemoteParticipantRW;
struct VRAKWorker;

/* Stamps rw with the participant clock's time: secure set, the secure
 * automatic stamp (and, manual set, the secure manual stamp with the same
 * value); otherwise the non-secure ones. The other kind's stamps are left
 * as they are. The caller holds rw's read-write area. */
ORXDllExport void PRESParticipant_setRemoteParticipantLivelinessTs(struct PRESParticipant *participant,
                                                                   struct PRESRemoteParticipantRW *rw, uint32_t manual,
                                                                   int32_t secure) ORX_NOEXCEPT;

/* Refreshes the liveliness of the remote participant of guidPrefix in the
 * "remoteParticipant" table (records still pending authentication are not
 * looked at). 1 with *failReason PRES_RETURN_OK; 0 with PRES_RETURN_NOT_FOUND
 * (nothing logged) when no such participant is known, or PRES_RETURN_ERROR
 * (logged) when the table cannot be used. failReason may be null. No
 * allocation and no log line on success. */
ORXDllExport int32_t PRESParticipant_updateRemoteParticipantLiveliness(struct PRESParticipant *participant,
                                                                       PRESReturnCode_t *failReason,
                                                                       const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                       uint32_t manual, int32_t secure,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The deadline startTime + duration, saturating: an infinite operand gives
 * infinity, seconds are clamped to -0xFFFFFFFF .. 0xFFFFFFFF, and a fraction
 * carry into seconds already at 0xFFFFFFFF gives infinity. */
ORXDllExport void PRESParticipant_getLeaseDeadline(struct ORXNtpTime *deadline, const struct ORXNtpTime *startTime,
                                                   const struct ORXNtpTime *duration) ORX_NOEXCEPT;

/* 1 when the participant clock's time has reached startTime + duration
 * (equality counts as run out); always 0 for an infinite duration or an
 * infinite start time. */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantLeaseExpired(struct PRESParticipant *participant,
                                                                     const struct ORXNtpTime *startTime,
                                                                     const struct ORXNtpTime *duration) ORX_NOEXCEPT;

/* 1 when a locator of localLocators of kind UDPv4 (1) or of the
 * configurator's UDPv6 class has the same kind and the same 16-byte address
 * as a locator of remoteLocators; ports are not compared. Counts outside
 * 0 .. PRES_LOCATOR_LIST_MAX are treated as empty lists. */
ORXDllExport int32_t PRESParticipant_haveCommonUdpLocatorAddress(
    const struct PRESLocatorQosPolicy *localLocators, const struct PRESLocatorQosPolicy *remoteLocators,
    const struct ORXNetioConfigurator *configurator) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantLease_h */
