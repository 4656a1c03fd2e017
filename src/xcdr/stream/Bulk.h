/* Bulk XCDR operations on arrays and sequences of primitives and on wide
 * strings, for generated type support.
 *
 * Elements are copied as one block when the data is in the host's byte
 * order; otherwise each element of 2, 4, 8 or 16 bytes is reversed, 1-byte
 * elements are copied as a block, and any other element size fails. Counts
 * and lengths read from the data are checked against what remains of the
 * window before anything is copied or skipped.
 */
#ifndef xcdr_stream_Bulk_h
#define xcdr_stream_Bulk_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/stream/Stream.h"

ORX_EXTERN_C_BEGIN

ORXDllExport uint8_t ORXXCdrStream_serializePrimitiveArray(struct ORXCdrStream *stream, const void *source,
                                                           uint8_t alignFirst, uint32_t alignment, uint32_t elementSize,
                                                           uint32_t count) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializePrimitiveArray(struct ORXCdrStream *stream, void *destination,
                                                             uint8_t alignFirst, uint32_t alignment,
                                                             uint32_t elementSize, uint32_t count) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipPrimitiveArray(struct ORXCdrStream *stream, uint8_t alignFirst,
                                                      uint32_t alignment, uint32_t elementSize,
                                                      uint32_t count) ORX_NOEXCEPT;

ORXDllExport uint8_t ORXXCdrStream_serializePrimitiveSequence(struct ORXCdrStream *stream, const void *source,
                                                              uint32_t length, uint32_t maximum, uint32_t alignment,
                                                              uint32_t elementSize) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializePrimitiveSequence(struct ORXCdrStream *stream, void *destination,
                                                                uint32_t *lengthOut, uint32_t maximum,
                                                                uint32_t alignment, uint32_t elementSize) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipPrimitiveSequence(struct ORXCdrStream *stream, uint32_t *lengthOut,
                                                         uint32_t alignment, uint32_t elementSize) ORX_NOEXCEPT;

ORXDllExport uint8_t ORXXCdrStream_skipWString(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipWStringArray(struct ORXCdrStream *stream, uint32_t count) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipWStringSequence(struct ORXCdrStream *stream, uint32_t *lengthOut) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_stream_Bulk_h */
