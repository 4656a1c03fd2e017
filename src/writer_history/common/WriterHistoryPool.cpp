/* Record pools of the writer histories. */
#include "writer_history/common/WriterHistoryPool.h"

struct VRAKFastBufferPool *
ZEPH_WriterHistory_newPool(int32_t size, int32_t alignment, const struct ZEPH_WriterHistory_ResourceGrowth *growth,
                           const char *typeName, VRAKFastBufferPoolBufferInitializeFunction init, void *initParam,
                           VRAKFastBufferPoolBufferFinalizeFunction fin, void *finParam) ORX_NOEXCEPT
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    int32_t initial = growth->initial < 0 ? 0 : growth->initial;
    const int32_t maximal = growth->maximal < 0 ? VRAK_FAST_BUFFER_POOL_UNLIMITED : growth->maximal;
    if (maximal >= 0 && initial > maximal) initial = maximal;
    property.growth.initial = initial;
    property.growth.maximal = maximal;
    property.growth.increment = growth->increment;
    /* A pool with an initialiser leaves the contents to it. */
    property.zeroBufferContent = init == nullptr ? 1 : 0;
    /* Every take of these records sets their first bytes (the pool zero-fills
     * them, or the take that sets a record up writes them), so the free
     * buffers can hold the pool's free list. */
    return VRAKFastBufferPool_newWithParams(size, alignment < 1 ? 1 : alignment, init, initParam, fin, finParam,
                                            &property, typeName, VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
}
