/* Byte reversal of runs of fixed-size elements: the stream's bulk copies of
 * arrays and sequences use it, and so do the CDR module's (xcdr/stream/
 * ByteSwap.cpp). A C++ helper of the library, not exported. */
#ifndef xcdr_stream_ByteSwap_h
#define xcdr_stream_ByteSwap_h

#ifndef __cplusplus
#error "xcdr/stream/ByteSwap.h is C++ only: a helper of the library's own code"
#endif

#include <stddef.h>
#include <stdint.h>

namespace zeph::xcdr::detail {

/* count elements of elementSize bytes (2, 4, 8 or 16), each with its bytes
 * reversed, from `from` to `to` (which do not overlap). Any other size is
 * treated as 16; callers check the size first. */
void reverseElements(char *to, const char *from, size_t elementSize, uint32_t count) noexcept;

} // namespace zeph::xcdr::detail

#endif
