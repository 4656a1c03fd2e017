/* Endpoint exclusive areas and the matched-endpoint iteration.
 *
 * The lock operations hold a writer's or reader's row area across calls of
 * the API library (re-entrant on one worker: every lock needs one unlock).
 * The iteration lists the remote endpoints matched with a local endpoint:
 * begin (enters the endpoint's area and positions the worker's cursor on
 * the match table before its first row), getNext until it returns 0, end
 * (finishes the cursor, leaves the area), all on the same thread. A getNext
 * after the end of the table starts again at the first row. The iteration
 * never changes match rows. Handles are built from the remote GUID: its
 * four words most significant byte first, length 16, kind 1.
 */
#ifndef pres_psService_PsEndpointEA_h
#define pres_psService_PsEndpointEA_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKWorker;

ORXDllExport struct VRAKExclusiveArea *PRESPsWriter_getEA(struct PRESPsWriter *writer,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_lock(struct PRESPsWriter *writer, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_unlock(struct PRESPsWriter *writer, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKExclusiveArea *PRESPsReader_getEA(struct PRESPsReader *reader,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_lock(struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_unlock(struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* count (optional): the rows of the whole match table (all writers'). */
ORXDllExport int32_t PRESPsWriter_beginGetMatchingPsReaders(struct PRESPsWriter *writer, struct VRAKCursor **iterator,
                                                            int32_t *count, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 with *handle (optional) set when a matched reader was found. */
ORXDllExport int32_t PRESPsWriter_getNextMatchingPsReader(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                          struct VRAKCursor *iterator,
                                                          struct PRESInstanceHandle *handle,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_endGetMatchingPsReaders(struct PRESPsWriter *writer, struct VRAKCursor *iterator,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReader_beginGetMatchingPsWriters(struct PRESPsReader *reader, struct VRAKCursor **iterator,
                                                            int32_t *count, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Session writers' rows and rows not linked to their writer are skipped;
 * the handle is the row's remoteWriterGuid. */
ORXDllExport int32_t PRESPsReader_getNextMatchingPsWriter(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                          struct VRAKCursor *iterator,
                                                          struct PRESInstanceHandle *handle,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_endGetMatchingPsWriters(struct PRESPsReader *reader, struct VRAKCursor *iterator,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when a matched remote reader announces a related writer and the match
 * is linked with it. */
ORXDllExport int32_t PRESPsWriter_hasMatchedSubscriptionsWithRelatedWriter(struct PRESPsWriter *writer,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_hasMatchedPublicationsWithRelatedReader(struct PRESPsReader *reader,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* After a write of a reliable writer gave up blocking (called only while
 * the module's REMOTE level is on, inside the writer's area, which it does
 * not enter again): names to the service core's writer status report the
 * matched reader whose lowest unacknowledged sequence number is the oldest
 * one the writer's session holds, or an unknown reader when the writer has
 * more than one session; logs when no reader is matched or none is it. */
ORXDllExport void PRESPsReaderWriter_logTrailingReader(struct PRESPsService *service,
                                                       const struct PRESPsServiceWriterRW *writerRW,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointEA_h */
