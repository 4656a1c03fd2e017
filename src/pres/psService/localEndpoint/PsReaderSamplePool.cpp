/* The reader's own sample data pool (PsReaderSamplePool.h). */
#include "pres/psService/localEndpoint/PsReaderSamplePool.h"

#include <stdint.h>

#include "pres/psService/localEndpoint/PsReaderQueueSettings.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

const char *const RSP_METHOD = "PRESPsService_enableLocalReaderWithCursor";
const char *const RSP_POOL_NAME = "ORXOsapiAlignment_getDefaultAlignment()";
constexpr int32_t RSP_ALIGNMENT = 8;
/* The two reader-resource-limit counts of the maximum sample estimate
 * ((a + 1) x initial_instances + max_instances) x d: a is the maximum of
 * remote writers per instance, d the maximum of samples per read (the
 * positions of the leading values the reader queue gives these roles). */
constexpr int RSP_RL_MAX_REMOTE_WRITERS_PER_INSTANCE = 2;
constexpr int RSP_RL_MAX_SAMPLES_PER_READ = 13;

int32_t rspClampedSum(int64_t sum) noexcept { return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum); }

/* An unlimited max_samples makes no buffers up front; the initial count
 * never passes a limited maximum (the pool would refuse it). */
void rspBoundInitial(VRAKFastBufferPoolGrowthProperty *g) noexcept
{
    if (g->initial < 0) g->initial = 0;
    if (g->maximal >= 0 && g->initial > g->maximal) g->initial = g->maximal;
}

} // namespace

int32_t PRESPsService_readerNeedsSamplePool(const PRESPsServiceReaderRW *rw) noexcept
{
    const uint32_t kind = rw->handle.guid.objectId & 0x3Fu;
    if (kind == 60 || kind == 61 || rw->typePlugin == nullptr) return 0;
    const int32_t pluginKind = rw->typePlugin->typePluginKind;
    if (pluginKind == PRES_TYPEPLUGIN_KIND_FLAT_DATA) return 1;
    return pluginKind == PRES_TYPEPLUGIN_KIND_DYNAMIC && !rw->disableFragmentationSupport ? 1 : 0;
}

void PRESPsService_getReaderSamplePoolGrowth(VRAKFastBufferPoolGrowthProperty *out,
                                             const PRESPsServiceReaderRW *rw) noexcept
{
    const PRESPsResourceLimits &rl = rw->settings.resourceLimitsQosPolicy;
    const PRESPsReaderResourceLimits &rrl = rw->settings.readerResourceLimits;
    const int32_t estimate =
        PRESPsService_getMaxSampleEstimate(rrl.leading[RSP_RL_MAX_REMOTE_WRITERS_PER_INSTANCE], rl.initialInstances,
                                           rl.maxInstances, rrl.leading[RSP_RL_MAX_SAMPLES_PER_READ]);
    out->increment = -1;
    if (rw->disableFragmentationSupport) {
        out->initial = rl.maxSamples;
        out->maximal = estimate;
        rspBoundInitial(out);
        return;
    }
    const PRESPsReaderFragmentationResourceLimits &f = rrl.fragmentation;
    out->initial = rl.maxSamples < 0 || f.maxFragmentedSamples < 0
                       ? -1
                       : rspClampedSum(static_cast<int64_t>(rl.maxSamples) + f.maxFragmentedSamples);
    out->maximal = estimate < 0 || f.initialFragmentedSamples < 0
                       ? -1
                       : rspClampedSum(static_cast<int64_t>(estimate) + 1 + f.initialFragmentedSamples);
    rspBoundInitial(out);
}

int32_t PRESPsService_createReaderSamplePool(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    rw->sampleDataPool = nullptr;
    if (!PRESPsService_readerNeedsSamplePool(rw)) return 1;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    PRESPsService_getReaderSamplePoolGrowth(&property.growth, rw);
    if (!rw->disableFragmentationSupport &&
        rw->settings.readerResourceLimits.fragmentation.dynamicallyAllocateFragmentedSamples)
        property.dynamicAlloc = 1;
    rw->sampleDataPool = VRAKFastBufferPool_newWithParams(rw->serializedSampleMaxSize, RSP_ALIGNMENT, nullptr, nullptr,
                                                          nullptr, nullptr, &property, RSP_POOL_NAME, 0);
    if (rw->sampleDataPool == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RSP_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "FST sample data buffer pool");
        return 0;
    }
    return 1;
}

void PRESPsService_deleteReaderSamplePool(PRESPsServiceReaderRW *rw) noexcept
{
    if (rw == nullptr || rw->sampleDataPool == nullptr) return;
    VRAKFastBufferPool_delete(rw->sampleDataPool);
    rw->sampleDataPool = nullptr;
}
