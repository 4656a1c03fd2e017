/* Manual assertion of a writer's liveliness.
 *
 * PRESPsWriter_assertLiveliness enters the writer row's area, stores now in
 * lastWriteTime and tells the participant it was active (not for a builtin
 * writer). A writer whose liveliness kind is MANUAL_BY_TOPIC also asserts
 * its liveliness through its writer services: an anonymous writer through
 * the anonymous writer service (a failure is only logged), any other
 * through the reliable service for each of its reliable references (a
 * reliable writer), then through the best-effort service for each of its
 * best-effort references (a best-effort writer, or a reliable one that
 * does not bypass the best-effort service).
 *
 * Result 1 or 0; failReason (optional) is PRES_RETURN_ERROR on entry and
 * PRES_RETURN_OK on success.
 */
#ifndef pres_psService_PsWriterLiveliness_h
#define pres_psService_PsWriterLiveliness_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The writer's liveliness kind (PRESPsServiceWriterRW livelinessKind). */
#define PRES_PS_LIVELINESS_AUTOMATIC 0
#define PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT 1
#define PRES_PS_LIVELINESS_MANUAL_BY_TOPIC 2

ORXDllExport int32_t PRESPsWriter_assertLiveliness(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif
