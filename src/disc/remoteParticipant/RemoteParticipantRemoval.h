/* The removal of remote participants: a remote participant's endpoints go
 * out of the publication/subscription service, its destinations out of the
 * builtin channels (inter-participant liveliness, locator ping), discovery
 * is told, its security records are queued for removal, and its record
 * leaves the "remoteParticipant" table. Every path ends in
 * PRESParticipant_removeRemoteParticipantWithCursor, which removes the
 * record a cursor stands on in this fixed order:
 *   1. with a configuration sequence number and authentication: the
 *      secure configuration match keeps the number as its sent number;
 *   2. with both too: the security state is parked in a
 *      PENDING_FOR_REMOVAL security record;
 *   3. the service's remote endpoints of the prefix (kept pending for
 *      removal when a configuration sequence number is given: graceful);
 *   4. the builtin channels;
 *   5. discovery's remote-participant-removed operation;
 *   6. the security records (posted for removal);
 *   7. the record itself, and the type lookup requests of the prefix.
 *
 * Unregistration only marks a record (the purge removes it once its lease
 * has run out); removal takes it out at once.
 *
 * Locking (levelled order: participant area, table lock, record area):
 * removeRemoteParticipant removes the service's endpoints before it takes
 * the participant's exclusive area, then holds it with the table lock;
 * removeRemoteParticipantFromLocator and removeUnmatchedRemoteParticipants
 * hold both for their whole walk; unregistration and the removal of a
 * pending-authentication record do not take the participant's area.
 * Security records and endpoints pending for removal go through posted
 * events on the facade's event thread.
 */
#ifndef disc_remoteParticipant_RemoteParticipantRemoval_h
#define disc_remoteParticipant_RemoteParticipantRemoval_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator;
struct PRESLocatorQosPolicy;
struct PRESParticipant;
struct VRAKCursor;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* Removes the remote participant prefix with all its endpoints, at once.
 * 1 with *failReason PRES_RETURN_OK; 0 with PRES_RETURN_NOT_FOUND when
 * there is no record (logged as a WARNING unless prefix is the local
 * participant's own), else PRES_RETURN_ERROR (logged). failReason may be
 * null. The service's endpoints are removed even when no record is found,
 * so a second removal still clears endpoints asserted meanwhile. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipant(struct PRESParticipant *participant,
                                                             PRESReturnCode_t *failReason,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Marks the remote participant prefix unregistered; when the participant
 * purges unregistered participants and its lease has already run out, it
 * is removed at once (PRESParticipant_removeRemoteParticipant). The lease
 * runs from the secure automatic liveliness stamp when authentication is
 * enabled and the remote announced both secure configuration endpoints
 * (vendor bits 0x600), else from the automatic one. A finite lease whose
 * stamp is infinite (held open while the participant has not been
 * admitted yet) counts as run out: a participant that is unregistered
 * before its authentication ended goes at once, rather than waiting for
 * the authentication time-out. 1 with PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND (no record) or PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESParticipant_unregisterRemoteParticipant(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *failReason,
                                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every remote participant that announced locator among its
 * metatraffic locators (PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator),
 * calls discovery's remote-participant-ignored operation for each (the
 * GUID, object id 0x1C1, passes through guidBuffer, which may be null),
 * then enters locator into "ignoredLocator" so that announcements from it
 * are refused until PRESParticipant_unignoreLocator. The entry keeps the
 * class, address and port of locator (no host name). 1 when all of that
 * was done, also when nobody used the locator; 0 (logged) on failure. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantFromLocator(struct PRESParticipant *participant,
                                                                        const struct ORXNetioLocator *locator,
                                                                        struct MIGRtpsGuid *guidBuffer,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* After the local partition changed: removes every remote participant
 * whose partition no longer matches. One that announced configuration
 * channel endpoints (vendor bits 0x780) is removed gracefully with
 * configurationSn (when given), the others at once. 1 when every record
 * was visited; 0 at the first failure (logged). */
ORXDllExport int32_t PRESParticipant_removeUnmatchedRemoteParticipants(struct PRESParticipant *participant,
                                                                       const struct VRAKSequenceNumber *configurationSn,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Drops the record of prefix from "remoteParticipantPendingAuthentication"
 * and posts the removal of its security record. 1 when no such record is
 * left (also when there was none, or the participant has no such table
 * because it does not authenticate); 0 (logged) on failure. Does not take
 * the participant's exclusive area. */
ORXDllExport int32_t PRESParticipant_removePendingAuthenticationRemoteParticipant(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the record cursor stands on (a started cursor on
 * "remoteParticipant" with its table locked, the participant's exclusive
 * area held; the caller finishes the cursor, which stays usable for a
 * walk). removeEndpoints 0: the caller removed the service's endpoints
 * already. configurationSn (may be null) makes the removal graceful: the
 * remote configuration readers keep it as their sent number, the
 * endpoints stay pending for removal for the participant-loss detection
 * period, and with authentication the security state is parked in a
 * PENDING_FOR_REMOVAL security record until then; it is read only with
 * removeEndpoints set (the endpoints are what waits). 1 removed; 0 (logged)
 * at the first failing step, what was torn down staying torn down and the
 * record staying in the table; a failure to set the secure match's number
 * comes before the park and leaves the security state as it was. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantWithCursor(
    struct PRESParticipant *participant, struct VRAKCursor *cursor, const struct MIGRtpsGuidPrefix *prefix,
    int32_t removeEndpoints, const struct VRAKSequenceNumber *configurationSn, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes prefix out of the inter-participant liveliness channel
 * (participantChannels[0]) and then the locator ping channel
 * (participantChannels[1], through the discovery hooks'
 * removeLocatorPingRemoteParticipant); a missing channel is skipped. The
 * four lists are the record's as saved before it was touched (any may be
 * null). 1, or 0 at the first failing channel (logged). */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantFromBuiltinChannels(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESLocatorQosPolicy *metatrafficMulticast, const struct PRESLocatorQosPolicy *metatrafficUnicast,
    const struct PRESLocatorQosPolicy *defaultMulticast, const struct PRESLocatorQosPolicy *defaultUnicast,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The participant's removeRemoteParticipant remote operation
 * (ParticipantEvents.h): PRESParticipant_removeRemoteParticipant with its
 * fail reason as the result. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantOperation(struct PRESParticipant *participant,
                                                                      const struct MIGRtpsGuidPrefix *prefix,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantRemoval_h */
