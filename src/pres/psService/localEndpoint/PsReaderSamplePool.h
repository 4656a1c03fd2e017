/* The reader's own sample data pool. Readers of flat-data types (and of
 * dynamic types while they reassemble fragmented samples) keep their
 * samples in a pool of serialized-size buffers made when the reader is
 * enabled:
 *     PRESPsService_createReaderSamplePool(rw, worker);   // enabling, after the sizes
 *     PRESPsService_deleteReaderSamplePool(rw);           // destruction, failed enabling
 * The caller holds the reader's row open for writing.
 */
#ifndef pres_psService_PsReaderSamplePool_h
#define pres_psService_PsReaderSamplePool_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsServiceReaderRW;
struct VRAKFastBufferPoolGrowthProperty;
struct VRAKWorker;

/* 1 when the reader gets its own pool: the type plug-in's kind is flat
 * data, or dynamic with fragmentation support on, and the reader's entity
 * kind (low 6 bits of the object id) is not 60 or 61. */
ORXDllExport int32_t PRESPsService_readerNeedsSamplePool(const struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

/* The pool's counts: without fragmentation support, the resource limits'
 * max_samples to the maximum sample estimate; with it, max_samples plus
 * the maximum of fragmented samples to estimate + 1 + the initial
 * fragmented samples (unlimited when either is unlimited). Sums are taken
 * in 64 bits and clamped to INT32_MAX. An unlimited max_samples gives an
 * initial count of 0, and the initial count never passes a limited maximum. */
ORXDllExport void PRESPsService_getReaderSamplePoolGrowth(struct VRAKFastBufferPoolGrowthProperty *out,
                                                          const struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

/* Makes rw's pool (buffers of the serialized sample maximum size,
 * alignment 8) when the reader needs one; rw keeps null otherwise.
 * Returns 0 (logged) when the pool cannot be made; rw holds null then. */
ORXDllExport int32_t PRESPsService_createReaderSamplePool(struct PRESPsServiceReaderRW *rw,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Deletes rw's pool, if any, and clears the slot. */
ORXDllExport void PRESPsService_deleteReaderSamplePool(struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderSamplePool_h */
