/* The records of a local writer's filtered remote readers
 * ("pres filtered writer remote reader"): one per remote reader whose
 * content filter the writer evaluates, keyed by the writer, the reader's
 * filter index and two flags of its compiled filter, holding the remote
 * reader's row and its protocol destination.
 *
 * The operations walk one writer's records under the caller's cursor on
 * the table (started, and locked where the caller changes the table) and
 * under the local writer's RW area; they take no lock of their own.
 */
#ifndef pres_psService_PsFilteredWriterRecords_h
#define pres_psService_PsFilteredWriterRecords_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKWorker;

/* The record of remoteReaderRef among the writer's: 1 with *keyOut, 0 when
 * there is none (or a record has no RO area, logged). */
ORXDllExport int32_t PRESPsService_lookupFilteredWrrRecord(struct PRESPsServiceFilteredWriterRemoteReaderKey *keyOut,
                                                           struct VRAKCursor *cursor,
                                                           const struct PRESPsServiceWriterKey *writerKey,
                                                           const struct VRAKWeakReference *remoteReaderRef,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores the remote reader's destination handle (16 bytes) in its record,
 * searched from startKey on among the records of startKey's writer. A
 * record whose filter is optimized (notOptimized 0) keeps no destination:
 * 1 without change. 1 when found, 0 when not or on failure (logged). */
ORXDllExport int32_t PRESPsService_updateFilteredWrrRecord(
    struct VRAKCursor *cursor, const struct VRAKWeakReference *remoteReaderRef, const uint8_t destinationHandle[16],
    const struct PRESPsServiceFilteredWriterRemoteReaderKey *startKey, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The remote reader's filter changed: *keyOnly (may be null) tells whether
 * its filter reads the key only, and its filter index turns stale in the
 * writer's history. Always 1; nothing changes when the reader has no
 * record. */
ORXDllExport int32_t PRESPsService_updateFilterStatus(int32_t *keyOnly, struct VRAKCursor *cursor,
                                                      struct PRESPsServiceWriterRW *writerRW,
                                                      const struct VRAKWeakReference *remoteReaderRef,
                                                      const struct PRESPsServiceWriterKey *writerKey,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsFilteredWriterRecords_h */
