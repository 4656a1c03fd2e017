/* The network destinations a local writer currently sends to, as its
 * best-effort and reliable writer services report them. */
#ifndef pres_psService_PsMatchedDestinations_h
#define pres_psService_PsMatchedDestinations_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The number of destinations of writer: the best-effort service's (unless
 * the writer is reliable and bypasses it) followed by the reliable
 * service's. locators null only counts. The writer's area is held across
 * both services, so the list does not change between them.
 *
 * Unlike a plain array argument, the array's room is given (capacity
 * entries): a service whose destinations do not fit in what is left is
 * not asked to fill (logged), and its destinations are left out of the
 * result; call with a null array first to size it. 0 when the writer
 * cannot be locked or opened (logged). */
ORXDllExport int32_t PRESPsWriter_getMatchedDestinations(struct PRESPsWriter *writer, struct ORXNetioLocator *locators,
                                                         int32_t capacity, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchedDestinations_h */
