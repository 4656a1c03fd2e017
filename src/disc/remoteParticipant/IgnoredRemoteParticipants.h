/* Ignoring remote participants: the participant entries of the
 * participant's "ignoredEntity" table (key PRESIgnoredEntityKey: kind,
 * then the remote GUID prefix with object id 0x1C1).
 *
 * Kind 0 entries come from the application and last as long as the local
 * participant. Kind 1 entries come from the security checks (failed
 * authentication or authorization, an identity the subject-name whitelist
 * no longer allows); they count only while the participant has a
 * subject-name whitelist, and PRESParticipant_removeIgnoredSubjectNames
 * drops them all when the whitelist is replaced or removed.
 *
 * The table holds at most the "ignoredEntity" table's maximal count (-1:
 * unlimited). When it is full, replacement policy 0 refuses the new
 * ignore; policy 1 evicts the least recently used ignored participant
 * (head of the participant's ignoredEntityList, which only policy 1
 * fills; a lookup that finds an ignored participant moves it to the
 * tail). An evicted participant is simply no longer ignored.
 *
 * Locking: the "ignoredEntity" table lock while entries are inserted,
 * removed or unlinked; a record's area (which holds its list node) is the
 * participant's exclusive area. Every cursor is finished before discovery
 * is told and before the remote participant is removed.
 */
#ifndef disc_remoteParticipant_IgnoredRemoteParticipants_h
#define disc_remoteParticipant_IgnoredRemoteParticipants_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

#define PRES_IGNORED_ENTITY_KIND_APPLICATION 0u
#define PRES_IGNORED_ENTITY_KIND_SECURITY 1u

/* PRESParticipant_ignoreRemoteParticipantWithParams with kind 0. */
ORXDllExport int32_t PRESParticipant_ignoreRemoteParticipant(struct PRESParticipant *participant,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Enters (kind, prefix) into "ignoredEntity"; a new entry also tells
 * discovery (its remote-participant-ignored operation) and removes the
 * remote participant with all its endpoints (no record counts as
 * success). 1 when the entry is there, new or already before (an existing
 * entry changes nothing, not even its place in the list); 0 (logged) when
 * the table is full under policy 0, eviction fails, or the removal fails
 * (the entry stays, so the participant is refused from then on). A kind
 * other than 0 or 1 is refused. */
ORXDllExport int32_t PRESParticipant_ignoreRemoteParticipantWithParams(struct PRESParticipant *participant,
                                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                                       uint32_t kind,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The participant's ignoreRemoteParticipantBySubjectName remote operation
 * (ParticipantEvents.h), which the credential events call when the
 * subject-name whitelist no longer allows a remote identity: an ignore of
 * kind 1. Such an entry refuses the participant only while a whitelist
 * exists, and goes when the whitelist changes, so a participant that a
 * new whitelist allows again can be discovered again. */
ORXDllExport int32_t PRESParticipant_ignoreRemoteParticipantBySubjectName(struct PRESParticipant *participant,
                                                                          const struct MIGRtpsGuidPrefix *prefix,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every kind 1 entry (kind 0 entries are not visited). 1 when
 * none is left; 0 (logged) on failure, entries removed so far staying
 * removed. */
ORXDllExport int32_t PRESParticipant_removeIgnoredSubjectNames(struct PRESParticipant *participant,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Schedules the creation and broadcast of a new key revision (so that an
 * ignored or removed participant cannot read what is sent from now on)
 * and releases the identities kept for removed participants. 0 with a
 * WARNING when key regeneration is not enabled (key revision history
 * depth 0) or (logged) when the event cannot be posted. */
ORXDllExport int32_t PRESParticipant_triggerKeyRegeneration(struct PRESParticipant *participant,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_IgnoredRemoteParticipants_h */
