/* The records of a local writer's filtered remote readers
 * ("pres filtered writer remote reader"): one per remote reader whose
 * content filter the writer evaluates, keyed by the writer, the reader's
 * filter index and two flags of its compiled filter, holding the remote
 * reader's row and its protocol destination.
 *
 * The look-up and update operations walk one writer's records under the
 * caller's cursor on the table (started, and locked where the caller
 * changes the table) and under the local writer's RW area; they take no
 * lock of their own. The assert and remove operations start the service's
 * cursor on the table themselves and lock the table for their call.
 *
 * Each record holds the weak reference of its match as well as the remote
 * reader's: the protocol writers know a filtered reader only by its filter
 * index, and the match is what holds the reader's compiled filter and its
 * acknowledgement mode.
 */
#ifndef pres_psService_PsFilteredWriterRecords_h
#define pres_psService_PsFilteredWriterRecords_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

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

/* ---- Asserting and removing the records ---------------------------------------------- */

struct VRAKExclusiveArea;

/* The service's cursor on the table started (and the table locked when
 * lockTable is set); null on failure, logged under method. */
ORXDllExport struct VRAKCursor *PRESPsService_startFilteredWrrCursor(struct PRESPsService *service, int32_t lockTable,
                                                                     const char *method,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What one filtered record is asserted with. The two compile results are
 * those of the reader's filter as compiled for the writer: keyOnlyResult
 * non-zero when the filter reads the key only, writerCompileResult
 * non-zero when the writer evaluates it for all readers at once; the key's
 * flags are 1 where a result is 0. A reliable reader (reliability kind 2)
 * acknowledges through the protocol unless durableReader is set. */
struct PRESPsServiceFilteredWrrAssertion {
    const struct PRESPsServiceWriterKey *writerKey;
    const struct VRAKWeakReference *remoteReaderRef;
    const struct VRAKWeakReference *matchRef;
    int32_t filterIndex;
    struct VRAKExclusiveArea *writerEA; /* becomes the record's area */
    int32_t keyOnlyResult;
    int32_t writerCompileResult;
    int32_t durableReader;
    int32_t remoteReliabilityKind;
};

/* Creates the record (service's filtered-record cursor, table locked for
 * the call, the writer's area entered as the record's). The writer's area
 * is entered once for the assertion and left again before the call
 * returns, on every path: a caller that holds it (linking does) keeps its
 * own entry, so the area is never left under the caller. 1 when created; 0
 * when it exists already ("already created", the existing record left as
 * it was) or on failure (logged; a record whose own weak reference cannot
 * be had is removed again). */
ORXDllExport int32_t PRESPsService_assertFilteredwrrRecord(struct PRESPsService *service,
                                                           const struct PRESPsServiceFilteredWrrAssertion *assertion,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the writer's record of remoteReaderRef. 1 also when there is
 * none; *filterIndexOut (may be null) is the removed record's index, else
 * INT_MAX. 0 on failure (logged). The index is not released here. */
ORXDllExport int32_t PRESPsService_removeFilteredwrrRecord(struct PRESPsService *service,
                                                           const struct PRESPsServiceWriterKey *writerKey,
                                                           const struct VRAKWeakReference *remoteReaderRef,
                                                           int32_t *filterIndexOut,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every record of the writer (the writer goes away: no index is
 * released). 1, or 0 on failure (logged). */
ORXDllExport int32_t PRESPsService_removeAllFilteredwrrRecords(struct PRESPsService *service,
                                                               const struct PRESPsServiceWriterKey *writerKey,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The match of the writer's filter index filterIndex, on a started cursor
 * of the table: the record keyed {writer, index} with the flags tried in
 * the order (0,0), (0,1), (1,0), (1,1). 1 with *matchRefOut, 0 when there
 * is none, -1 for a record without read-only area (logged). */
ORXDllExport int32_t PRESPsService_lookupFilteredWrrMatch(struct VRAKWeakReference *matchRefOut,
                                                          struct VRAKCursor *cursor,
                                                          const struct PRESPsServiceWriterKey *writerKey,
                                                          int32_t filterIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsFilteredWriterRecords_h */
