/* The assertion of a remote participant's configuration data (its complete
 * participant data, from the configuration channel or a full
 * announcement) into the record its bootstrap announcement made, and the
 * questions it shares with the bootstrap assertion: is the participant
 * ignored, does its partition match, post its removal, is a security
 * record absent.
 *
 * Locking rule of the remote participant operations: the assertion holds
 * the participant's exclusive area from the ignore check to the end,
 * including the assertion of the builtin endpoints in the service (the
 * service's areas come after the participant's in the levelled order, so
 * the levelled areas accept them under it); it holds no table cursor while
 * it calls the service. The removal of a participant whose partition
 * stopped matching runs later, on the facade's event thread, through the
 * participant's "RemoveRemoteParticipant" event, whose handler takes the
 * participant's area itself.
 *
 * Log lines print the announced partitions with control and non-printable
 * bytes escaped (\xNN), so a peer cannot forge or break log lines.
 */
#ifndef disc_remoteParticipant_ConfiguredRemoteParticipant_h
#define disc_remoteParticipant_ConfiguredRemoteParticipant_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantParameter;
struct PRESSequenceString;
struct VRAKWeakReference;
struct VRAKWorker;

/* Asserts the configuration data of the remote participant guidPrefix
 * (its record in "remoteParticipantPendingAuthentication" when
 * inPendingTable, else in "remoteParticipant"): never creates a record.
 * The first configuration copies the config group in; a repeated one must
 * equal it (previousData, when given, receives the record's data as it
 * stood). Every call clears the record's unregistered flag, combines the
 * locator lists (data's metatraffic and default unicast lists are
 * rewritten with the combined ones; *metatrafficLocatorsChanged, when
 * given, receives whether the metatraffic list changed, written only when
 * a list changed), copies the mutable parts, empties the tokens of an
 * unauthenticated participant, refreshes the liveliness stamp (unless its
 * authorization is pending) and asserts its builtin endpoints. On a
 * repeated configuration whose partition no longer matches, the
 * participant's removal is posted. 1 with PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND, PRES_RETURN_IGNORED, PRES_RETURN_REMOVED_LOCATOR,
 * PRES_RETURN_PENDING_AUTHORIZATION (everything stored, authentication
 * still running) or PRES_RETURN_ERROR (logged). A failure leaves the
 * record as far as it was changed. callerPointer1 and callerPointer2 are
 * not read. */
ORXDllExport int32_t PRESParticipant_assertConfiguredRemoteParticipant(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESParticipantParameter *previousData,
    int32_t *metatrafficLocatorsChanged, struct PRESParticipantParameter *data, void *callerPointer1,
    void *callerPointer2, const struct MIGRtpsGuidPrefix *guidPrefix, int32_t inPendingTable,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *ignored = 1 when the participant (kind 0, or kind 1 with a subject-name
 * whitelist) is in "ignoredEntity" (*failReason PRES_RETURN_IGNORED; with
 * the replacement policy 1 its entry moves to the back of the
 * participant's ignoredEntityList) or one of the data's metatraffic
 * locators is in "ignoredLocator" (PRES_RETURN_REMOVED_LOCATOR). 1 when
 * answered; 0 (logged) when a table could not be read, *ignored unchanged.
 * Called under the participant's exclusive area. */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantIgnored(struct PRESParticipant *participant, int32_t *ignored,
                                                                PRESReturnCode_t *failReason,
                                                                const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                const struct PRESParticipantParameter *data,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Non-zero when remotePartition (names separated by ',') matches the
 * local participant's partition under its partition-matching settings; 0
 * when not (logged at REMOTE level, partitions escaped) or when the local
 * partition cannot be read (logged). */
ORXDllExport int32_t PRESParticipant_hasMatchingPartition(struct PRESParticipant *participant,
                                                          const struct MIGRtpsGuidPrefix *remotePrefix,
                                                          const struct PRESSequenceString *remotePartition,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the participant's "RemoveRemoteParticipant" event, due at once,
 * for the record reference (when given) or else guidPrefix. A second post
 * with the same record or prefix while one is pending re-times it. 1 when
 * posted (a given reference is then reset to the empty reference); 0
 * (logged) when neither is given or the post fails. */
ORXDllExport int32_t PRESParticipant_postRemoveRemoteParticipantEvent(struct PRESParticipant *participant,
                                                                      struct VRAKWeakReference *recordReference,
                                                                      const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when authentication is disabled or no security record (prefix, kind)
 * exists; 0 when one exists (logged at REMOTE level) or the table cannot
 * be read. */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantSecurityEmpty(struct PRESParticipant *participant,
                                                                      const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                      uint32_t kind,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_ConfiguredRemoteParticipant_h */
