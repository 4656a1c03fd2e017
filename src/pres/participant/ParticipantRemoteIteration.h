/* Iterating the remote participants of a participant under the lock of
 * the "remoteParticipant" table (records in RemoteParticipantRecord.h).
 *
 *     VRAKCursor *it = nullptr;
 *     int32_t count = 0;
 *     if (PRESParticipant_beginGetRemoteParticipants(p, &it, &count, worker)) {
 *         while (PRESParticipant_getNextRemoteParticipant(p, &prefix, &info, &reason, &state, it, worker)) ...
 *         PRESParticipant_endGetRemoteParticipants(p, it, worker);
 *     }
 *
 * Locking: begin enters the table's exclusive area through the worker and
 * end leaves it; the caller calls end on every path after a successful
 * begin, and opens no area of a lower level in between. The iteration uses
 * the worker's second "remoteParticipant" cursor.
 */
#ifndef pres_participant_ParticipantRemoteIteration_h
#define pres_participant_ParticipantRemoteIteration_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKCursor;
struct VRAKWorker;

/* Enters (lock) and leaves (unlock) the "remoteParticipant" table's
 * exclusive area through the worker; 1 ok, 0 (logged, except for a table
 * that does not exist) on failure. */
ORXDllExport int32_t PRESParticipant_lockTable(struct PRESParticipant *participant,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_unlockTable(struct PRESParticipant *participant,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Locks the table and starts the iteration; *cursor and *recordCount (the
 * table's records) filled. 0 (logged; the table unlocked again) on
 * failure. */
ORXDllExport int32_t PRESParticipant_beginGetRemoteParticipants(struct PRESParticipant *participant,
                                                                struct VRAKCursor **cursor, int32_t *recordCount,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next remote participant: 1 with *state (when given) and, unless the
 * record's state is 0 and no state out was given, the GUID prefix and the
 * security information (when asked: the record's own pointer without
 * security plug-ins; with them the crypto handle of its MAIN security
 * record once that is authenticated, else null). 0 at the end (*failReason
 * PRES_RETURN_OK) or on a failure (PRES_RETURN_ERROR, logged). */
ORXDllExport int32_t PRESParticipant_getNextRemoteParticipant(struct PRESParticipant *participant,
                                                              struct MIGRtpsGuidPrefix *prefix, void **securityInfo,
                                                              PRESReturnCode_t *failReason, int32_t *state,
                                                              struct VRAKCursor *cursor,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One remote participant by prefix (outside an iteration): 1 when it is
 * known, with its vendor id and *authorized 1 when security plug-ins are
 * loaded and its main security record completed authorization (0
 * otherwise, and always without plug-ins). 0 when it is not known
 * (silent) or cannot be read (logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantPeerInfo(struct PRESParticipant *participant,
                                                                  uint16_t *vendorId, int32_t *authorized,
                                                                  const struct MIGRtpsGuidPrefix *prefix,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Both queries at once; status may be null. */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantSecurityStatus(struct PRESParticipant *participant,
                                                                        uint16_t *vendorId, int32_t *authorized,
                                                                        int32_t *status,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Finishes the cursor and unlocks the table. */
ORXDllExport int32_t PRESParticipant_endGetRemoteParticipants(struct PRESParticipant *participant,
                                                              struct VRAKCursor *cursor,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantRemoteIteration_h */
