/* The local writers matched with one remote reader, and a local reader's
 * property-change epoch.
 *
 *     PRESPsServiceWriterMatchingRemoteReaderIterator it;
 *     if (PRESPsService_getWriterMatchingRemoteReaderIterator(s, &it, &readerGuid, w)) {
 *         while (PRESPsServiceWriterMatchingRemoteReaderIterator_findNext(&it)) {
 *             ... it.writerCursor stands on the writer's "pres psWriter" row ...
 *         }
 *     }
 *     PRESPsServiceIterator_releaseExclusiveAreas(&it);
 *
 * The iterator uses the worker's cursor on "pres writer matching remote
 * reader" and the worker's SECOND cursor on "pres psWriter", so it runs
 * while a caller further up holds the usual writer cursor. The match
 * tables hash on the remote GUID: the matches of one remote reader follow
 * one another in key order, and the walk ends at the first key of another
 * reader. Between findNext calls only the started cursors are held; each
 * match row is entered just long enough to read its state.
 */
#ifndef pres_psService_PsWriterMatchingIterator_h
#define pres_psService_PsWriterMatchingIterator_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESPsReader;
struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

struct PRESPsServiceWriterMatchingRemoteReaderIterator {
    struct VRAKCursor *writerCursor; /* on the current writer after a successful findNext */
    struct VRAKCursor *matchCursor;
    struct VRAKCursor *startedCursors[2]; /* in start order */
    int32_t startedCursorCount;
    int32_t positioned; /* 1 while matchCursor stands on a record */
    struct MIGRtpsGuid remoteReaderGuid;
    struct VRAKWorker *worker;
};

/* Starts both cursors and positions the walk on the first match of
 * remoteReaderGuid (none: an empty walk, not a failure). 0 (logged) on
 * failure, with every cursor it started finished again. */
ORXDllExport int32_t PRESPsService_getWriterMatchingRemoteReaderIterator(
    struct PRESPsService *service, struct PRESPsServiceWriterMatchingRemoteReaderIterator *iterator,
    const struct MIGRtpsGuid *remoteReaderGuid, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 with the iterator's writer cursor on the next writer whose match with
 * the reader is compatible and alive; 0 at the end or on a failure of the
 * match row itself (logged). A match whose local writer is gone is logged
 * and skipped: the writers after it are still visited. */
ORXDllExport int32_t PRESPsServiceWriterMatchingRemoteReaderIterator_findNext(
    struct PRESPsServiceWriterMatchingRemoteReaderIterator *iterator) ORX_NOEXCEPT;

/* Finishes, newest first, the cursors the iterator started (leaving any
 * area or table lock taken through them). Safe on an iterator whose get
 * failed. */
ORXDllExport void PRESPsServiceIterator_releaseExclusiveAreas(
    struct PRESPsServiceWriterMatchingRemoteReaderIterator *iterator) ORX_NOEXCEPT;

/* The property-change epoch of the local reader endpoint: 1 with *epoch.
 * 0 with *failReason PRES_RETURN_UNSUPPORTED for a writer handle or any
 * other kind (a writer has no epoch: it fails like the other kinds rather
 * than succeeding with nothing written), PRES_RETURN_BAD_PARAMETER for a
 * destroyed reader; failReason is left as it was when the row cannot be
 * reached. */
ORXDllExport int32_t PRESPsService_getLocalEndpointPropertyChangeEpoch(struct PRESPsService *service,
                                                                       PRESReturnCode_t *failReason, int64_t *epoch,
                                                                       const struct PRESPsReader *endpoint,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterMatchingIterator_h */
