/* Small accessors of local endpoints: a writer's history driver, the type
 * plug-in endpoint data of a writer or reader, and the counters of one
 * remote writer's queue in a reader. Each goes to the endpoint's row
 * through the handle's weak reference with one of the service's
 * per-worker cursors. */
#ifndef pres_psService_PsEndpointData_h
#define pres_psService_PsEndpointData_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriver;
struct VRAKWorker;
struct ZEPH_WriterHistory_OriginalWriterInfo;

/* The writer's history driver, read inside the writer row's area (the
 * writer need not be enabled); null (logged) when the row cannot be
 * opened. *failReason (when given): PRES_RETURN_OK or PRES_RETURN_ERROR. */
ORXDllExport struct PRESWriterHistoryDriver *PRESPsWriter_getWriterHistory(struct PRESPsWriter *writer,
                                                                           PRESReturnCode_t *failReason,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The writer's type plug-in endpoint data, read from its row without
 * entering the row's area and without a state check (it is set when the
 * row is made and does not change); null (logged) when the row is not
 * found. */
ORXDllExport void *PRESPsWriter_getEndpointData(struct PRESPsWriter *writer, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader's type plug-in endpoint data, read inside its row's area;
 * null (logged) when the row cannot be opened or the reader is not
 * enabled. */
ORXDllExport void *PRESPsReader_getEndpointData(struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The type plug-in endpoint data of an open reader row. */
ORXDllExport void *PRESPsServiceReaderRW_getEndpointData(const struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

/* The original-writer information (virtual writer GUID and last virtual
 * sequence number) of every virtual writer the writer's history still
 * holds samples of, read inside the writer row's area without a state
 * check. *array is allocated by the history (the caller frees it with
 * ORXOsapiHeap_freeArray; null when *count is 0). 1, or 0 (logged) when
 * the row cannot be found or opened (a removed row logs at LOCAL level)
 * or the history fails, e.g. one that keeps no virtual writers; *array
 * is then null and *count 0. */
ORXDllExport int32_t PRESPsWriter_getOriginalWriterInfoArray(struct PRESPsWriter *writer,
                                                             struct ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                             int32_t *count, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointData_h */
