/* A writer group (the publisher) as the API library locks it and lists its
 * writers.
 *
 * The group's row is its "pres psWriterGroup" record, reached through the
 * group's groupRef with the service's writerGroupCursor. Its writers are
 * the "pres psWriter" rows whose key begins with the group's object id,
 * listed in key order. The calling order is begin, next until null, end;
 * between begin and end the caller holds the group's exclusive area, and
 * each next enters and leaves the area of the writer it looks at.
 */
#ifndef pres_psService_PsWriterGroup_h
#define pres_psService_PsWriterGroup_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* The exclusive area of the group's row; null (logged) when the row cannot
 * be had or the group is being destroyed or destroyed (states 2 and 3). */
ORXDllExport struct VRAKExclusiveArea *PRESPsWriterGroup_getEA(struct PRESPsWriterGroup *group,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Leaves the group's area. 0 (logged) on failure. */
ORXDllExport int32_t PRESPsWriterGroup_unlock(struct PRESPsWriterGroup *group, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Enters the group's area and hands out the worker's writer cursor as the
 * iterator, before the group's first writer; expectedCount (optional)
 * receives the group's endpointCount. 0 (logged, the area left again) on
 * failure. */
ORXDllExport int32_t PRESPsWriterGroup_beginGetPsWriters(struct PRESPsWriterGroup *group, struct VRAKCursor **iterator,
                                                         int32_t *expectedCount,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The next writer of the group in key order, whatever its state; null at
 * the end (failReason PRES_RETURN_OK) or on failure (PRES_RETURN_ERROR).
 * Either way the iterator is placed back before the first writer. */
ORXDllExport struct PRESPsWriter *PRESPsWriterGroup_getNextPsWriter(struct PRESPsWriterGroup *group,
                                                                    PRESReturnCode_t *failReason,
                                                                    struct VRAKCursor *iterator,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Finishes the iterator and leaves the group's area. 0 (logged) when the
 * area could not be left. */
ORXDllExport int32_t PRESPsWriterGroup_endGetPsWriters(struct PRESPsWriterGroup *group, struct VRAKCursor *iterator,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterGroup_h */
