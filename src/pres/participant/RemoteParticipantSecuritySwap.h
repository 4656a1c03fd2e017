/* Completion of a re-authentication: a remote participant that
 * authenticated anew while it was known has its regular record in
 * "remoteParticipant" (security record: mainSecurity) and a pending record
 * in "remoteParticipantPendingAuthentication" (security record:
 * reauthenticationSecurity). Carrying the pending record over exchanges
 * the two security states - the regular record's security record then
 * holds the new identity - and moves the pending data into the regular
 * record; dropping it removes the pending record and its security record.
 *
 * The exchange comes first: when it fails nothing has been changed, the
 * regular record keeps all it had.
 *
 * Locking: the caller holds the participant exclusive area and the records
 * open on its cursors; the swap starts and finishes the worker's first and
 * second security cursors, which the caller must not hold.
 */
#ifndef pres_participant_RemoteParticipantSecuritySwap_h
#define pres_participant_RemoteParticipantSecuritySwap_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantRW;
struct VRAKCursor;
struct VRAKWeakReference;
struct VRAKWorker;

/* Exchanges the read-write areas of the security records a and b, except
 * their credentialEventReference, which each keeps. 1 on success; 0
 * (logged) when either record cannot be had, and nothing is exchanged. */
ORXDllExport int32_t PRESParticipant_swapSecurityStates(struct PRESParticipant *participant,
                                                        const struct VRAKWeakReference *a,
                                                        const struct VRAKWeakReference *b,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Carries the pending record (open on pendingCursor) into the regular one
 * (open on regularCursor): the security states are exchanged, the regular
 * record's own data released, the pending data moved in - the regular
 * record keeps its key, its mainSecurity reference and its sample hashes,
 * the pending hashes go in front of them - the old state's security record
 * is removed through its event and the pending record is removed. 1 on
 * success; 0 (logged) otherwise - when the exchange fails nothing is
 * changed. */
ORXDllExport int32_t PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *regular,
    struct PRESRemoteParticipantRW *pending, struct VRAKCursor *pendingCursor, struct VRAKCursor *regularCursor,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecuritySwap_h */
