/* Shared by the compression plug-ins. */
#ifndef osapi_compression_Compression_impl_h
#define osapi_compression_Compression_impl_h

#include <stdint.h>

#include "osapi/compression/Compression.h"

/* The OS-layer submodule bit under which this module logs. */
#define ORX_OSAPI_SUBMODULE_MASK_COMPRESSION 0x200u

namespace compressiondetail {

/* Checks the arguments every one-shot shares before any library call: a
 * null or negative in/out length, a null output with a non-zero capacity,
 * a null input with a non-zero length, or an input longer than INT32_MAX
 * (the libraries take signed or narrower lengths) is refused with a
 * message. Returns 1 when the call may go on. */
int32_t checkBufferArguments(const char *method, const void *output, const int32_t *length,
                             const void *input, uint32_t inputLength) noexcept;

/* A level outside -1..10 logs the wrong-level message and returns 0. */
int32_t isValidLevel(int32_t level, const char *method) noexcept;

/* level (1..10) mapped linearly onto [outMinimum, outMaximum]. */
int32_t translateLevel(int32_t level, int32_t outMinimum, int32_t outMaximum) noexcept;

} // namespace compressiondetail

#endif /* osapi_compression_Compression_impl_h */
