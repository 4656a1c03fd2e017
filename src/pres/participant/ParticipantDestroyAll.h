/* Removing the user entities of a participant before its shutdown.
 *
 *     PRESReturnCode_t reason;
 *     PRESParticipant_destroyAllEntities(p, &reason, worker);
 *     PRESParticipant_destroyCustomFlowControllers(p, &reason, worker);
 *     ... PRESParticipant_preShutdown, _preShutdownWakeup, _shutdown ...
 *
 * Shutdown refuses while topics or flow controllers remain
 * (ParticipantLifecycle.h), so the API library calls both first.
 */
#ifndef pres_participant_ParticipantDestroyAll_h
#define pres_participant_ParticipantDestroyAll_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Destroys, in this order: every entity of the attached service (through
 * its destroyAllEntities operation; no service or no operation: skipped),
 * every content-filtered topic not built in, every topic whose
 * secondPlainValue is 0 (its find references dropped first). A failure is
 * logged and the walk goes on; the result is then 0 with the first
 * failure's reason (PRES_RETURN_ERROR when a table's cursor cannot start
 * or lock, which ends the operation). 1 with PRES_RETURN_OK when all went.
 * failReason may be null. */
ORXDllExport int32_t PRESParticipant_destroyAllEntities(struct PRESParticipant *participant,
                                                        PRESReturnCode_t *failReason,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantDestroyAll_h */
