/* The per-match steps of the compatibility checks: the type-match state of
 * a match, the per-session check (filter verdict, type match, security
 * state and key material), the final step that makes a match compatible
 * or holds it back for its related endpoints, and the access to the
 * per-session entries of a match's security state.
 *
 * They work on a match's RW area (PRESPsServiceMatchingRW), which the
 * caller holds open under the match table's cursor, and take no lock.
 */
#ifndef pres_psService_PsMatchCompatibility_h
#define pres_psService_PsMatchCompatibility_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsCompatibility.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceRemoteEndpointRO;
struct VRAKWorker;

/* A match's type-match state is PRES_PS_TYPE_* (PsCompatibility.h) and its
 * related-unlink state PRES_PS_RELATED_UNLINK_* (PsServiceRecords.h). */

/* The position of the link-related-endpoint event among the service's
 * event listener records (beside the link and modify events,
 * PsRemoteEndpoint.h). */
#define PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD 10

/* Folds newState into the match: a different state is stored and raises
 * *stateChanged (may be null when the state cannot change). MATCH gives
 * currentResult back, MISMATCH PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH.
 * UNDETERMINED: when currentResult is _COMPATIBLE and the remote did not
 * have its TypeObject v2 requested at assertion (requestTypeObject clear),
 * remoteTypeObject is requested from the participant's type lookup
 * service (none enabled: nothing is requested); a failed request gives
 * _FAILURE (logged). Then _INCOMPATIBLE_QOS when currentResult was that,
 * else _NOT_A_MATCH. */
ORXDllExport int32_t PRESPsServiceMatchingRW_checkTypeMatchCompatibility(
    struct PRESPsService *service, struct PRESPsServiceMatchingRW *matchRW, int32_t *stateChanged, int32_t newState,
    const struct VRAKWeakReference *remoteTypeObject, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESPsServiceRemoteEndpointRO *remoteRO, int32_t currentResult,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The security step of a session check (the service's security plug-in
 * operations): creates the match's security state when the pair needs
 * one; 1, or 0 on failure. remoteProtected: the remote endpoint-attribute
 * word is valid with submessage or payload protection; sameVendor: the
 * remote is of our vendor. */
typedef int32_t (*PRESPsAssertMatchSecurityFunction)(void *param, struct PRESPsService *service, void *localRW,
                                                     const void *remoteSecurityInfo, int32_t remoteProtected,
                                                     int32_t sameVendor, const struct PRESPsServiceMatchingKey *key,
                                                     int32_t session, struct PRESPsServiceMatchingRW *matchRW,
                                                     const struct VRAKWeakReference *matchRef,
                                                     struct VRAKWorker *worker);

/* What a session check reads beside the match. */
struct PRESPsSessionCheck {
    void *localRW; /* the local writer's or reader's RW area */
    const void *remoteSecurityInfo;
    uint32_t remoteEndpointAttributes; /* bit 31: valid */
    const struct PRESPsServiceRemoteEndpointRO *remoteRO;
    const struct PRESPsServiceMatchingKey *key;
    int32_t session;
    const struct VRAKWeakReference *matchRef;
    int32_t filterResult; /* PRES_PS_FILTER_* of the pair */
    const struct PRESPsMatchFilterResults *filterResults;
    int32_t typeMatchState;
    /* null: no security plug-ins, no security state is made */
    PRESPsAssertMatchSecurityFunction assertMatchSecurity;
    void *securityParam;
};

/* One session of a match: _NOT_A_MATCH for a local reader whose content
 * filter excludes the session; the type match (as above, from
 * _COMPATIBLE, requesting the remote's complete TypeObject v2, else its
 * minimal one); the security state, made once (*securityStateCreated
 * raised when this call made one); then _NOT_A_MATCH while key material
 * is pending (the state stays: the acknowledgement re-evaluates the
 * match), else the type-match result. _FAILURE (logged) when a step
 * failed (a failed security step leaves no state); _TYPES_DO_NOT_MATCH
 * unchanged. */
ORXDllExport int32_t PRESPsService_checkSessionCompatibility(struct PRESPsService *service,
                                                             int32_t *securityStateCreated, int32_t *typeStateChanged,
                                                             struct PRESPsServiceMatchingRW *matchRW,
                                                             const struct PRESPsSessionCheck *check,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The last step of a match: when both the local endpoint and the remote
 * name a related endpoint, the link-related-endpoint event is posted (for
 * a local writer, or when the match is held for its related pair) with
 * the local writer's object id, the remote reader's GUID, the local
 * reader's object id and the remote writer's GUID. A match held for its
 * related pair (relatedMatch set) is made incompatible (logged) and gives
 * _NOT_A_MATCH; any other becomes compatible (_COMPATIBLE, related unlink
 * state cleared). _FAILURE (logged) when the event could not be posted,
 * the match unchanged. localRelatedGuid: the local endpoint's related
 * reader or writer (all zero: none). */
ORXDllExport int32_t PRESPsServiceLink_setMatchToCompatible(struct PRESPsService *service,
                                                            struct PRESPsServiceMatchingRW *matchRW,
                                                            const struct MIGRtpsGuid *localRelatedGuid,
                                                            const struct PRESPsServiceRemoteEndpointRO *remoteRO,
                                                            const struct PRESPsServiceMatchingKey *key,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The data of the link-related-endpoint event. */
struct PRESPsServiceRelatedEndpointEventData {
    uint32_t localWriterObjectId;
    struct MIGRtpsGuid remoteReaderGuid;
    uint32_t localReaderObjectId;
    struct MIGRtpsGuid remoteWriterGuid;
};

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchCompatibility_h */
