/* The participant's TypeObject v2 state: the pools of the list nodes that
 * the "typeObjectV2" table keeps in its records (unresolved dependent
 * types, remote endpoints pending type resolution, assignability-cache
 * entries) and the serialization-buffer allocator given to the TypeObject
 * v2 builder when a local type is registered (none: the builder's heap).
 *
 * The type-lookup service's parts of the state (dependency and monitoring
 * lists, the request list, the request and reply samples) are added by the
 * type-lookup service; PRESPsTypeLookupService_finalize tolerates every
 * member that was never made, so it also cleans up a state whose creation
 * stopped half-way.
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
};

/* A state with its three node pools; null (logged) when a pool or the
 * record cannot be had, with nothing left behind. */
ORXDllExport struct PRESTypeObjectV2State *PRESTypeObjectV2State_new(struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Points the table's node pools at the state's (null state: no pools). */
ORXDllExport void PRESTypeObjectV2State_attach(struct PRESTypeObjectV2State *state,
                                               struct PRESTypeObjectV2Table *table) ORX_NOEXCEPT;
/* Deletes the pools and frees the state; nothing for null. The table
 * contexts attached to the state must have been detached (or emptied and
 * finalized) first. */
ORXDllExport void PRESPsTypeLookupService_finalize(struct PRESTypeObjectV2State *state,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeObjectV2State_h */
