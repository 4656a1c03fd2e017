/* The type match of a local endpoint and a remote one when they are linked.
 *
 * Both rows keep references into the participant's TypeObject tables: a
 * local endpoint those of its topic's registered type, a remote endpoint
 * those it was announced with. The pair is judged by TypeObject v1 when the
 * remote has one (the local v2 form converted when the local has no v1),
 * else by TypeObject v2 (assignability under the reader's type-consistency
 * enforcement, answered from the local record's cache), else by the type
 * names. A remote v2 type that is not resolved yet leaves the pair
 * undetermined: the match is kept not compatible and is judged again when
 * the type arrives (PsTypeResolution.h).
 */
#ifndef pres_psService_PsLinkTypeMatch_h
#define pres_psService_PsLinkTypeMatch_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsCompatibilityEndpoint;
struct PRESPsService;
struct PRESPsServiceEndpointRO;
struct PRESPsServiceRemoteEndpointRO;
struct PRESTypeConsistencyEnforcementQosPolicy;
struct VRAKWorker;

/* PRES_PS_TYPE_MATCH, _MISMATCH, _UNDETERMINED or _FAILURE (PsCompatibility.h)
 * for the local row localRO (null: a row without TypeObjects) and the
 * remote row remoteRO; local and remote are the pair's compatibility views
 * (names), readerConsistency the reader's type-consistency enforcement,
 * localIsReader 1 when the local endpoint is the reader. A side that names
 * no type matches. */
ORXDllExport int32_t PRESPsService_matchLinkTypes(
    struct PRESPsService *service, const struct PRESPsServiceEndpointRO *localRO,
    const struct PRESPsServiceRemoteEndpointRO *remoteRO, const struct PRESPsCompatibilityEndpoint *local,
    const struct PRESPsCompatibilityEndpoint *remote,
    const struct PRESTypeConsistencyEnforcementQosPolicy *readerConsistency, int32_t localIsReader,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLinkTypeMatch_h */
