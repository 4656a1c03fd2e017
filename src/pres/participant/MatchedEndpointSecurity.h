/* Security of a match between a local writer or reader and a remote
 * endpoint: the access-control check of the match (when the local
 * endpoint is read- or write-protected) and the registration of the
 * remote endpoint with the cryptography plug-in, whose handles are kept in
 * the match's interceptor handle state for the protocol layers to encode
 * and decode that match's traffic.
 *
 * Runs inside the service's security match on the calling worker's first
 * security cursor, which it finishes on every path; takes no participant
 * lock. The MAIN security record's area is held while its handles are
 * read.
 */
#ifndef pres_participant_MatchedEndpointSecurity_h
#define pres_participant_MatchedEndpointSecurity_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* Endpoint security mask of a local endpoint's attributes. */
#define PRES_ENDPOINT_SECURITY_MASK_VALID 0x80000000u
#define PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED 0x00000001u
#define PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED 0x00000002u

/* What the match needs of an endpoint's security attributes. */
struct PRESMatchedEndpointSecurityAttributes {
    uint32_t mask;      /* PRES_ENDPOINT_SECURITY_MASK_* */
    void *cryptoHandle; /* the endpoint's crypto handle, or null */
};

/* One encode/decode pair of a match: an endpoint crypto handle and the
 * participant crypto handle it goes with, and the node by which the
 * protocol writer or reader of one session lists the remote endpoint as a
 * receiver of its protected submessages (handle: the endpoint handle; in
 * no list until the protocol endpoint lists it, and out of every list
 * again before the state goes back to its pool). */
struct PRESInterceptorHandlePair {
    void *endpointHandle;
    void *participantHandle;
    struct MIGGeneratorSecurityNode submessageNode;
};

struct PRESInterceptorHandleStatePool;

/* The handle state of one match, in one pool buffer: this header, then
 * pairCapacity pairs (pairs points just past the header). Pair i serves
 * session i of a local writer (pair 0 a local reader). ownPool is the
 * writer's own pool the buffer came from, null for the participant's
 * pool; PRESInterceptorHandleState_return gives the buffer back to the
 * right one. */
struct PRESInterceptorHandleState {
    void *remoteEndpointHandle; /* registered remote endpoint crypto handle; null until registered */
    uint32_t pairCapacity;      /* pairs the buffer holds */
    uint32_t pairCount;         /* pairs written (count + 1 of the last call) */
    struct PRESInterceptorHandlePair *pairs;
    struct PRESInterceptorHandleStatePool *ownPool;
};

/* Buffer size of a handle state with room for pairs pairs. */
#define PRES_INTERCEPTOR_HANDLE_STATE_SIZE(pairs)                                                                      \
    ((int32_t)(sizeof(struct PRESInterceptorHandleState) + (size_t)(pairs) * sizeof(struct PRESInterceptorHandlePair)))

/* Where a new handle state comes from: the participant's
 * interceptorStatePool (ownPool null) or a writer's own pool (ownPool set,
 * pool its buffers). */
struct PRESInterceptorHandleStatePoolChoice {
    struct VRAKFastBufferPool *pool;
    struct PRESInterceptorHandleStatePool *ownPool;
};

/* A writer's own pool of handle states, for a writer whose sessions do not
 * fit the participant's buffers: buffers of sessions + 1 pairs. Counted:
 * the writer holds one share and every state taken from it another, so
 * the pool outlives both the writer and the last match record freed after
 * it. Null on failure (logged). */
ORXDllExport struct PRESInterceptorHandleStatePool *PRESInterceptorHandleStatePool_new(int32_t sessions) ORX_NOEXCEPT;
/* Gives back one share; the last deletes the pool. Null: nothing. */
ORXDllExport void PRESInterceptorHandleStatePool_release(struct PRESInterceptorHandleStatePool *pool) ORX_NOEXCEPT;
/* Buffers of the pool not given back (tests and diagnostics). */
ORXDllExport int32_t PRESInterceptorHandleStatePool_getOutstanding(const struct PRESInterceptorHandleStatePool *pool)
    ORX_NOEXCEPT;
/* The choice that takes buffers from pool (null: the participant's). */
ORXDllExport struct PRESInterceptorHandleStatePoolChoice
PRESInterceptorHandleStatePool_choice(struct PRESInterceptorHandleStatePool *pool) ORX_NOEXCEPT;

/* Gives state back to the pool it came from: its own pool (then that
 * pool's share goes), else participantPool. Null state: nothing. */
ORXDllExport void PRESInterceptorHandleState_return(struct PRESInterceptorHandleState *state,
                                                    struct VRAKFastBufferPool *participantPool) ORX_NOEXCEPT;

/* The security of the match of a local endpoint (its attributes
 * localAttributes) with the remote endpoint remoteGuid (its attributes
 * remoteAttributes, may be null). count is the number of further handle
 * pairs (1 for a reader, the writer's count for a writer): the state
 * receives count + 1 pairs. force registers the remote endpoint even when
 * the local endpoint has no crypto handle. *state (a location the match
 * keeps) is taken from pool when empty, and stays with the match when a
 * later step fails.
 *
 * 1 when done or nothing was needed (no plug-ins; nothing to register);
 * 0 with *failReason (may be null) PRES_RETURN_NOT_FOUND when the remote
 * participant has no MAIN security record (logged at REMOTE level), or
 * PRES_RETURN_ERROR for a refused permission, a failed registration, an
 * exhausted pool, or a state whose buffer cannot hold count + 1 pairs
 * (then nothing is written to it). A state that already has its remote
 * endpoint handle is not registered again: only its participant handles
 * are refreshed. */
ORXDllExport int32_t PRESParticipant_processMatchedRemoteEndpointSecurity(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESInterceptorHandleState **state,
    const struct PRESInterceptorHandleStatePoolChoice *pool, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESMatchedEndpointSecurityAttributes *localAttributes,
    const struct PRESMatchedEndpointSecurityAttributes *remoteAttributes, int32_t force, uint32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_MatchedEndpointSecurity_h */
