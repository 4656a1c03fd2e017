/* Walks over the remote readers and writers the service knows, and the
 * per-endpoint queries the API library's matched-endpoint monitoring uses.
 *
 *     VRAKCursor *it = nullptr; int32_t count = 0;
 *     PRESPsService_beginGetRemoteReaders(s, &it, &count, w);   // table locked
 *     while (PRESPsService_getNextRemoteReader(s, &r, 0, it, &handle, w)) { ... }
 *     PRESPsService_endGetRemoteReaders(s, it);                  // lock released
 *
 * An iteration holds the remote table's lock from begin to end, on one
 * thread; the caller must not assert or remove remote endpoints of that
 * table in between. Handles are the remote GUID's four words in network
 * byte order (PRESInstanceHandle_fromRemoteGuid).
 */
#ifndef pres_psService_PsRemoteEndpointIteration_h
#define pres_psService_PsRemoteEndpointIteration_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESInstanceHandle;
struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

/* The number of remote endpoints matched with the local writer or reader
 * of objectId; 0xFFFFFFFF for an object id of neither kind, an endpoint
 * that is not found, or a status that cannot be read. The matched status is
 * read without clearing it: the application's change counts are kept. */
ORXDllExport uint32_t PRESPsService_getMatchedEndpointCountByOid(struct PRESPsService *service, uint32_t objectId,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when handle names a registered instance of the local reader of
 * objectId; 0 for a reader that is not found and for any object id that is
 * not a reader's (a writer's included). */
ORXDllExport int32_t PRESPsService_isInstanceRegisteredToReader(struct PRESPsService *service,
                                                                const struct PRESInstanceHandle *handle,
                                                                uint32_t objectId,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Starts the worker's cursor of "pres psRemoteReader" and locks the table;
 * *cursor (null on failure) is kept by the caller until the end call;
 * *count (optional) is the table's row count. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsService_beginGetRemoteReaders(struct PRESPsService *service, struct VRAKCursor **cursor,
                                                         int32_t *count, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_beginGetRemoteWriters(struct PRESPsService *service, struct VRAKCursor **cursor,
                                                         int32_t *count, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handle of the next alive user remote reader (builtin endpoints,
 * whose kind byte is 0x80 or above, are never given; those of the local
 * participant only with includeOwnParticipant). 1 with *handle filled; 0
 * at the end (*failReason PRES_RETURN_OK) or on failure (PRES_RETURN_ERROR,
 * logged). */
ORXDllExport int32_t PRESPsService_getNextRemoteReader(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       int32_t includeOwnParticipant, struct VRAKCursor *cursor,
                                                       struct PRESInstanceHandle *handle,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_getNextRemoteWriter(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       int32_t includeOwnParticipant, struct VRAKCursor *cursor,
                                                       struct PRESInstanceHandle *handle,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Finishes the cursor (releasing the table lock); null is accepted. 1. */
ORXDllExport int32_t PRESPsService_endGetRemoteReaders(struct PRESPsService *service,
                                                       struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_endGetRemoteWriters(struct PRESPsService *service,
                                                       struct VRAKCursor *cursor) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointIteration_h */
