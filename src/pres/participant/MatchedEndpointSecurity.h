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
 * participant crypto handle it goes with. */
struct PRESInterceptorHandlePair {
    void *endpointHandle;
    void *participantHandle;
};

/* The handle state of one match, in one pool buffer: this header, then
 * pairCapacity pairs (pairs points just past the header). The owner of
 * the match returns the buffer to its pool when the match goes. */
struct PRESInterceptorHandleState {
    void *remoteEndpointHandle; /* registered remote endpoint crypto handle; null until registered */
    uint32_t pairCapacity;      /* pairs the buffer holds */
    uint32_t pairCount;         /* pairs written (count + 1 of the last call) */
    struct PRESInterceptorHandlePair *pairs;
};

/* Where a new handle state comes from: the participant's
 * interceptorStatePool or a writer's own pool (buffers of at least the
 * header's size). */
struct PRESInterceptorHandleStatePool {
    struct VRAKFastBufferPool *pool;
};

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
    const struct PRESInterceptorHandleStatePool *pool, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESMatchedEndpointSecurityAttributes *localAttributes,
    const struct PRESMatchedEndpointSecurityAttributes *remoteAttributes, int32_t force, uint32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_MatchedEndpointSecurity_h */
