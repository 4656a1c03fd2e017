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

namespace {

int32_t resolvedTypeOfService(void *param, const VRAKWeakReference *typeObjectWR,
                              const DDS_XTypes_TypeIdentifier *identifier, VRAKCursor *cursor,
                              VRAKWorker *worker) noexcept
{
    auto *state = static_cast<PRESTypeObjectV2State *>(param);
    const PRESTypeObjectV2ServiceOps &next = state->serviceResolutionOps;
    if (next.processRemoteEndpointsAfterTypeResolution != nullptr &&
        !next.processRemoteEndpointsAfterTypeResolution(next.param, typeObjectWR, identifier, cursor, worker)) {
        return 0;
    }
    (void)PRESTypeLookupRequestList_removeAllForTypeIdentifier(state->typeLookupService.requestList, identifier,
                                                               worker);
    return 1;
}

int32_t removeRequestsOfType(void *param, const DDS_XTypes_TypeIdentifier *identifier, VRAKWorker *worker) noexcept
{
    auto *state = static_cast<PRESTypeObjectV2State *>(param);
    const PRESTypeObjectV2ServiceOps &next = state->serviceResolutionOps;
    if (next.removeTypeLookupRequests != nullptr && !next.removeTypeLookupRequests(next.param, identifier, worker)) {
        return 0;
    }
    (void)PRESTypeLookupRequestList_removeAllForTypeIdentifier(state->typeLookupService.requestList, identifier,
                                                               worker);
    return 1;
}

} // namespace

extern "C" int32_t PRESTypeObjectV2State_enableTypeLookupService(
    struct PRESTypeObjectV2State *state, struct PRESTypeObjectV2Table *table,
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const struct PRESTypeLookupServiceOps *ops,
    const struct PRESTypeObjectV2ServiceOps *serviceResolutionOps,
    const struct PRESPsTypeLookupServiceProperty *property, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2State_enableTypeLookupService";
    if (state->typeLookupServiceEnabled) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                                  "TypeLookupService: enabled already");
        return 0;
    }
    if (!PRESPsTypeLookupService_initialize(&state->typeLookupService, table, forwarder, ops, property, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                                  "TypeLookupService");
        state->typeLookupService = PRESPsTypeLookupService{};
        return 0;
    }
    state->serviceResolutionOps =
        serviceResolutionOps != nullptr ? *serviceResolutionOps : PRESTypeObjectV2ServiceOps{};
    state->resolutionOps = PRESTypeObjectV2ServiceOps{state, resolvedTypeOfService, removeRequestsOfType};
    table->service = &state->resolutionOps;
    state->typeLookupServiceEnabled = 1;
    return 1;
}

extern "C" void PRESTypeObjectV2State_disableTypeLookupService(struct PRESTypeObjectV2State *state,
                                                               struct PRESTypeObjectV2Table *table,
                                                               struct VRAKWorker *worker) noexcept
{
    if (state == nullptr || !state->typeLookupServiceEnabled) {
        return;
    }
    if (table != nullptr && table->service == &state->resolutionOps) {
        table->service = nullptr;
    }
    PRESPsTypeLookupService_finalizeService(&state->typeLookupService, worker);
    state->typeLookupService = PRESPsTypeLookupService{};
    state->typeLookupServiceEnabled = 0;
}

extern "C" void PRESPsTypeLookupService_finalize(struct PRESTypeObjectV2State *state,
                                                 struct VRAKWorker *worker) noexcept
{
    if (state == nullptr) {
        return;
    }
    if (state->typeLookupServiceEnabled) {
        PRESPsTypeLookupService_finalizeService(&state->typeLookupService, worker);
    }
    deleteNodePool(&state->unresolvedDependentTypePool);
    deleteNodePool(&state->pendingResolutionPool);
    deleteNodePool(&state->assignabilityCachePool);
    ORXOsapiHeap_freeStructure(state);
}
