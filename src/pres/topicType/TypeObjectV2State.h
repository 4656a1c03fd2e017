/* The participant's TypeObject v2 state: the pools of the list nodes that
 * the "typeObjectV2" table keeps in its records (unresolved dependent
 * types, remote endpoints pending type resolution, assignability-cache
 * entries) and the serialization-buffer allocator given to the TypeObject
 * v2 builder when a local type is registered (none: the builder's heap).
 *
 * The state also holds the participant's type lookup service (its request
 * list, request and reply samples), enabled once the
 * publication/subscription service supplies its channels;
 * PRESPsTypeLookupService_finalize tolerates every member that was never
 * made, so it also cleans up a state whose creation stopped half-way.
 *
 * Lifecycle: PRESTypeObjectV2State_new when the participant creates its
 * "typeObjectV2" table, PRESTypeObjectV2State_attach to hand the pools to
 * the table's context, and PRESPsTypeLookupService_finalize when the
 * participant is deleted - after the table's records have given their
 * nodes back (PRESParticipant_finalizeAllTypeObjectV2RWAreas), since the
 * pools free every node they lent.
 */
#ifndef pres_topicType_TypeObjectV2State_h
#define pres_topicType_TypeObjectV2State_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeLookupService.h"
#include "pres/topicType/TypeResolution.h"

struct ORXXCdrPluggableMemoryAllocator;
struct PRESTypeObjectV2Table;
struct VRAKFastBufferPool;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

struct PRESTypeObjectV2State {
    struct VRAKFastBufferPool *unresolvedDependentTypePool;
    struct VRAKFastBufferPool *pendingResolutionPool;
    struct VRAKFastBufferPool *assignabilityCachePool;
    /* Given to the TypeObject v2 builder; null: none. */
    struct ORXXCdrPluggableMemoryAllocator *serializationBufferAllocator;
    /* The participant's type lookup service, zero-filled until
     * PRESTypeObjectV2State_enableTypeLookupService. */
    struct PRESPsTypeLookupService typeLookupService;
    int32_t typeLookupServiceEnabled;
    /* What the table of an enabled service calls (installed as its
     * service operations), and the publication/subscription service's
     * operations they hand resolved types on to. */
    struct PRESTypeObjectV2ServiceOps resolutionOps;
    struct PRESTypeObjectV2ServiceOps serviceResolutionOps;
};

/* A state with its three node pools; null (logged) when a pool or the
 * record cannot be had, with nothing left behind. */
ORXDllExport struct PRESTypeObjectV2State *PRESTypeObjectV2State_new(struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Points the table's node pools at the state's (null state: no pools). */
ORXDllExport void PRESTypeObjectV2State_attach(struct PRESTypeObjectV2State *state,
                                               struct PRESTypeObjectV2Table *table) ORX_NOEXCEPT;
/* Initializes the state's type lookup service over table (see
 * PRESPsTypeLookupService_initialize) and installs the table's service
 * operations: a resolved type goes to serviceResolutionOps (optional; its
 * remote endpoints stay waiting without one) and then its outstanding
 * requests leave the request list; a type nobody waits for any more loses
 * its requests. 0 (logged) when the service is enabled already or cannot be
 * initialized; nothing changes then. */
ORXDllExport int32_t PRESTypeObjectV2State_enableTypeLookupService(
    struct PRESTypeObjectV2State *state, struct PRESTypeObjectV2Table *table,
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const struct PRESTypeLookupServiceOps *ops,
    const struct PRESTypeObjectV2ServiceOps *serviceResolutionOps,
    const struct PRESPsTypeLookupServiceProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Finalizes the type lookup service and takes its operations out of the
 * table again (nothing when it is not enabled). */
ORXDllExport void PRESTypeObjectV2State_disableTypeLookupService(struct PRESTypeObjectV2State *state,
                                                                 struct PRESTypeObjectV2Table *table,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes the pools and frees the state; nothing for null. The table
 * contexts attached to the state must have been detached (or emptied and
 * finalized) first. */
ORXDllExport void PRESPsTypeLookupService_finalize(struct PRESTypeObjectV2State *state,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeObjectV2State_h */
