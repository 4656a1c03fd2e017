/* The one way the writer histories make their fixed-size record pools. */
#ifndef writer_history_common_WriterHistoryPool_h
#define writer_history_common_WriterHistoryPool_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/WriterHistoryTypes.h"

ORX_EXTERN_C_BEGIN

/* A pool of size-byte buffers grown as growth says: a negative initial
 * count is 0, an initial count above a non-negative maximum is cut to it, a
 * negative maximum is unlimited; an alignment below 1 is 1. Buffers come
 * zero-filled unless an initialiser is given, which then sets them up; the
 * pool keeps its free list in the free buffers, so whatever an initialiser
 * leaves in a buffer's first pointer-sized bytes is gone when the buffer
 * comes back: the take that sets a record up writes them. Null on failure
 * (logged by the pool). */
struct VRAKFastBufferPool *
ZEPH_WriterHistory_newPool(int32_t size, int32_t alignment, const struct ZEPH_WriterHistory_ResourceGrowth *growth,
                           const char *typeName, VRAKFastBufferPoolBufferInitializeFunction init, void *initParam,
                           VRAKFastBufferPoolBufferFinalizeFunction fin, void *finParam) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_WriterHistoryPool_h */
