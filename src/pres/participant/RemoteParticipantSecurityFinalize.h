/* Release of what a remote participant's security record holds, and the
 * removed-identity list that keeps the identities of removed, authorized
 * remote participants until the next key revision
 * (ParticipantRemoteCredential.h: PRESParticipantRemovedIdentityList; it
 * exists with the remote credential thread).
 *
 * Parking: the identity of an authorized MAIN record that goes away is
 * kept in the list (so that a later revocation of it still starts a key
 * revision) instead of being released; a later removal of the same GUID
 * prefix releases the older identity at once and keeps the newer one. A
 * full list is not an error: it starts a key revision and the identity is
 * released at once. The list keeps its entries compact (the first count
 * entries are used) and never overwrites one.
 *
 * Locking: the finalizer runs with the record's area open (inside its
 * table's exclusive area); the list's mutex is taken after the table area,
 * never the other way round. The plug-ins are called inside the mutex only
 * to hand back identity handles.
 */
#ifndef pres_participant_RemoteParticipantSecurityFinalize_h
#define pres_participant_RemoteParticipantSecurityFinalize_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantSecurityKey;
struct PRESRemoteParticipantSecurityRW;
struct VRAKWeakReference;
struct VRAKWorker;

/* Releases everything security holds - the security channel samples
 * (crypto tokens, authentication request, handshake), the crypto,
 * permissions, shared secret and handshake handles, and the identity
 * handle (parked instead, see above, when key names an authorized MAIN
 * record and it is not the local identity) - and resets the area (state
 * 0, last handshake result 1, no credential event reference). key null:
 * an area of the participant's own; nothing is parked. Goes on after a
 * failed release; 0 (logged) when one failed. */
ORXDllExport int32_t PRESParticipant_finalizeRemoteParticipantSecurityRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantSecurityRW *security,
    const struct PRESRemoteParticipantSecurityKey *key, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The "remoteParticipantSecurity" table's record finalizer, called with
 * the participant the table was given when a record is freed: releases
 * what the area still holds as PRESParticipant_finalizeRemoteParticipantSecurityRW
 * does for an area of the participant's own (nothing is parked and no key
 * revision is started: a record freed without passing through
 * PRESParticipant_removeRemoteParticipantSecurityRecord goes with its
 * table, when the participant is deleted). An area that removal already
 * finalized holds nothing and calls nothing. */
ORXDllExport void PRESParticipant_finalizeRemoteParticipantSecurityRecord(void *participant, const void *key,
                                                                          const void *readOnlyArea, void *readWriteArea,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the security record *securityRecord after finalizing its area
 * (through the worker's first security cursor, table locked); an invalid
 * reference answers 1 and does nothing. On success the reference is made
 * invalid. 0 (logged) when the record cannot be had or removed. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantSecurityRecord(struct PRESParticipant *participant,
                                                                           struct VRAKWeakReference *securityRecord,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Parks identityHandle under prefix. 1 parked (the caller keeps no
 * handle), 0 not parked (no list, the list full - a key revision is then
 * started - or its mutex failed): the caller releases the handle. */
ORXDllExport int32_t PRESParticipant_parkRemovedIdentity(struct PRESParticipant *participant,
                                                         const struct MIGRtpsGuidPrefix *prefix, void *identityHandle,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes prefix out of the removed-identity list and hands its identity
 * back to the plug-ins. 1 when it was not listed or was released; 0
 * (logged) when the mutex or the release failed (the entry then stays). */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The participant of prefix authenticated again: its parked identity goes
 * and the identity check of securityRecord is posted on the remote
 * credential thread. 1 on success. */
ORXDllExport int32_t PRESParticipant_updateRemoteCredentialEvent(struct PRESParticipant *participant,
                                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                                 const struct VRAKWeakReference *securityRecord,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Empties the list, handing every identity back (after a key revision and
 * before the list is deleted). Failures are logged; the walk goes on. */
ORXDllExport void
PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(struct PRESParticipant *participant,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityFinalize_h */
