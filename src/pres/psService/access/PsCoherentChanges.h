/* Coherent changes and suspended publication of a writer group (the
 * publisher).
 *
 * The group's row ("pres psWriterGroup", reached through the group's
 * groupRef with the service's writerGroupCursor) keeps the nesting counts;
 * its writers are the "pres psWriter" rows whose key begins with the
 * group's object id, visited in key order with the group's area held and
 * each writer's area entered in turn.
 *
 * With coherent access, the outermost begin opens a coherent set in every
 * writer's history (inCoherentSet 1) and the outermost end flushes the
 * writers' batches and closes every set with an end-of-set marker that
 * goes to the writer services at once. Under GROUP access scope the sets
 * carry one group coherent-set number (the group's last group sequence
 * number + 1) and each marker of a group-numbered writer takes the next
 * group sequence number, in the writers' key order. A set to which
 * nothing was written gets no marker. A batching writer's marker goes in
 * a batch of its own, flushed at once (its history takes markers only into
 * a batch).
 *
 * All four operations set failReason (optional) to PRES_RETURN_ERROR on
 * entry and to PRES_RETURN_OK on success; a group whose handle is not
 * enabled fails ("already destroyed").
 */
#ifndef pres_psService_PsCoherentChanges_h
#define pres_psService_PsCoherentChanges_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Counts one begin; only the outermost begin of a group with coherent
 * access opens the writers' sets. A writer whose row cannot be entered is
 * passed over and the call fails, the others' sets staying open (end
 * closes them); a call that reaches no writer at all leaves the count as
 * it was. */
ORXDllExport int32_t PRESPsWriterGroup_beginCoherentChanges(struct PRESPsWriterGroup *group,
                                                            PRESReturnCode_t *failReason,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Counts one end (none open: PRES_RETURN_NO_COHERENT_SET); the outermost
 * end of a group with coherent access flushes every batching writer's
 * batch, then closes every writer's set.
 * - A batch that cannot be flushed fails the call (PRES_RETURN_TIMEOUT
 *   without a log) before any set is closed, and the count is restored:
 *   the sets stay open and a later end closes them.
 * - A writer whose marker fails does not stop the others: every remaining
 *   writer's set is still closed and the call reports the first failure.
 * - A writer whose marker could not be added to its history (a wait for
 *   room that timed out, a history failure) stays in its set
 *   (inCoherentSet 1): the next outermost begin leaves that set open rather
 *   than opening a second one, so its changes join it and the next end
 *   closes it with one marker. A marker in the history whose hand-off to
 *   the writer services fails closes the set as usual.
 * - A writer whose history has no room for its marker waits, its own area
 *   left, for at most its maxBlockingTime counted from the start of the
 *   call (then PRES_RETURN_TIMEOUT): the group's area stays held while it
 *   waits, so an unbounded wait on a reader that never acknowledges would
 *   hold up every other operation on the publisher. */
ORXDllExport int32_t PRESPsWriterGroup_endCoherentChanges(struct PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Counts one suspension; it changes nothing else. */
ORXDllExport int32_t PRESPsWriterGroup_suspendPublications(struct PRESPsWriterGroup *group,
                                                           PRESReturnCode_t *failReason,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Counts one resume (none suspended: PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL). */
ORXDllExport int32_t PRESPsWriterGroup_resumePublications(struct PRESPsWriterGroup *group, PRESReturnCode_t *failReason,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsCoherentChanges_h */
