/* The TypeObject v2 state's pools. See TypeObjectV2State.h. */
#include "pres/topicType/TypeObjectV2State.h"

#include "osapi/memory/Heap.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

VRAKFastBufferPool *newNodePool(int32_t size, const char *name, VRAKWorker *worker) noexcept
{
    const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, name, 0);
    if (pool == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, "PRESTypeObjectV2State_new",
                                  ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", name);
    }
    return pool;
}

void deleteNodePool(VRAKFastBufferPool **pool) noexcept
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" struct PRESTypeObjectV2State *PRESTypeObjectV2State_new(struct VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2State *state = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&state, PRESTypeObjectV2State)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, "PRESTypeObjectV2State_new",
                                  ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "TypeObject v2 state");
        return nullptr;
    }
    *state = PRESTypeObjectV2State{};
    state->unresolvedDependentTypePool = newNodePool((int32_t)sizeof(PRESTypeObjectV2UnresolvedDependentTypeNode),
                                                     "struct PRESTypeObjectV2UnresolvedDependentTypeNode", worker);
    state->pendingResolutionPool =
        newNodePool((int32_t)sizeof(PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode),
                    "struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode", worker);
    state->assignabilityCachePool = newNodePool((int32_t)sizeof(PRESTypeObjectV2AssignabilityCacheEntry),
                                                "struct PRESTypeObjectV2AssignabilityCacheEntry", worker);
    if (state->unresolvedDependentTypePool == nullptr || state->pendingResolutionPool == nullptr ||
        state->assignabilityCachePool == nullptr) {
        PRESPsTypeLookupService_finalize(state, worker);
        return nullptr;
    }
    return state;
}

extern "C" void PRESTypeObjectV2State_attach(struct PRESTypeObjectV2State *state,
                                             struct PRESTypeObjectV2Table *table) noexcept
{
    table->unresolvedDependentTypePool = state != nullptr ? state->unresolvedDependentTypePool : nullptr;
    table->pendingResolutionPool = state != nullptr ? state->pendingResolutionPool : nullptr;
    table->assignabilityCachePool = state != nullptr ? state->assignabilityCachePool : nullptr;
}

extern "C" void PRESPsTypeLookupService_finalize(struct PRESTypeObjectV2State *state, struct VRAKWorker *) noexcept
{
    if (state == nullptr) {
        return;
    }
    deleteNodePool(&state->unresolvedDependentTypePool);
    deleteNodePool(&state->pendingResolutionPool);
    deleteNodePool(&state->assignabilityCachePool);
    ORXOsapiHeap_freeStructure(state);
}
