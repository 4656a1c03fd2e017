/* Queries of matches with remote endpoints: the state of one match, whether
 * a remote reader is active for a local writer, whether a remote writer is
 * alive for a local reader, the compatible match a property getter reads
 * through, and the count of user endpoints.
 *
 * A remote writer may have several sessions; session i of it is matched
 * under its object id + 256 x i. Sessions without a match record (a
 * session the reader's filter or the writer's announcement left out) are
 * skipped by every query, the property lookup included: a later session's
 * compatible match is found even when session 0 has none.
 *
 * Each query uses the calling worker's per-worker cursors of the service
 * (finished before it returns, on every path); opening a match's RW area
 * enters its record's exclusive area for that time. Nothing changes in the
 * tables on any path.
 */
#ifndef pres_psService_PsRemoteEndpointQuery_h
#define pres_psService_PsRemoteEndpointQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

#define PRES_PS_SESSION_OBJECT_ID_STEP 256u

/* The state of the match key under cursor (started on the match table of
 * the key's local side). 1 with *state and PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND (no such match), PRES_RETURN_INCOMPATIBLE (the
 * match is not compatible) or PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESPsService_getMatchedEntityState(int32_t *state, PRESReturnCode_t *failReason,
                                                         const struct PRESPsServiceMatchingKey *key,
                                                         struct VRAKCursor *cursor,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 with *active (1 when the match is ALIVE) and PRES_RETURN_OK; 0 with
 * the state's fail reason. NOT_FOUND and INCOMPATIBLE are logged (warning)
 * only with reportMissing set; other failures always (error). */
ORXDllExport int32_t PRESPsService_remoteReaderIsActive(struct PRESPsService *service, int32_t *active,
                                                        PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuid *localWriterGuid,
                                                        const struct MIGRtpsGuid *remoteReaderGuid,
                                                        int32_t reportMissing, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Over the remote writer's sessionCount sessions (from its RW record):
 * the first session with a match decides, 1 with *alive (1 when ALIVE)
 * and PRES_RETURN_OK; sessions without a match are skipped; none at all
 * gives 0 with PRES_RETURN_NOT_FOUND (warning); an incompatible match or
 * any other failure gives 0 with PRES_RETURN_ERROR ("Check liveliness
 * state"). */
ORXDllExport int32_t PRESPsService_remoteWriterIsAliveInSessions(struct PRESPsService *service, int32_t *alive,
                                                                 PRESReturnCode_t *failReason,
                                                                 const struct MIGRtpsGuid *localReaderGuid,
                                                                 const struct MIGRtpsGuid *remoteWriterGuid,
                                                                 int32_t sessionCount,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The session through which a local reader's remote-writer property is
 * read: the first of sessionCount sessions with a compatible match.
 * Sessions without a match are skipped (as the liveliness query does), so
 * a later compatible session is found; 1 with *session, else 0 with
 * PRES_RETURN_NOT_FOUND (no compatible session; warning "remote writer is
 * incompatible" when some session had an incompatible match) or
 * PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESPsService_findCompatibleRemoteWriterSession(struct PRESPsService *service, int32_t *session,
                                                                     PRESReturnCode_t *failReason,
                                                                     const struct MIGRtpsGuid *remoteWriterGuid,
                                                                     uint32_t localReaderObjectId, int32_t sessionCount,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The local writer's match with the remote reader through which its
 * property is read: 1 when it exists and is compatible; 0 with
 * PRES_RETURN_NOT_FOUND when missing or incompatible, PRES_RETURN_ERROR
 * otherwise. */
ORXDllExport int32_t PRESPsService_findCompatibleRemoteReaderMatch(struct PRESPsService *service,
                                                                   PRESReturnCode_t *failReason,
                                                                   const struct MIGRtpsGuid *remoteReaderGuid,
                                                                   uint32_t localWriterObjectId,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Local user readers (kind 1) or writers (kind 2), read without a lock;
 * any other kind logs "Unknown endpoint type: %d" and gives 0. */
ORXDllExport int32_t PRESPsService_getUserEndpointCount(const struct PRESPsService *service, int32_t kind) ORX_NOEXCEPT;
/* User subscribers (kind 1) or publishers (kind 2), read without a lock;
 * any other kind gives 0 without a message. */
ORXDllExport int32_t PRESPsService_getUserGroupCount(const struct PRESPsService *service, int32_t kind) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointQuery_h */
