/* Byte reversal of runs of fixed-size elements, shared by the CDR and XCDR
 * bulk array/sequence copies (xcdr/stream/ByteSwap.cpp). */
#ifndef xcdr_stream_ByteSwap_impl_h
#define xcdr_stream_ByteSwap_impl_h

#include <stddef.h>
#include <stdint.h>

namespace orx_xcdr_detail {

/* count elements of elementSize bytes (2, 4, 8 or 16), each with its bytes
 * reversed, from `from` to `to` (which do not overlap). Any other size is
 * treated as 16; callers check the size first. */
void reverseElements(char *to, const char *from, size_t elementSize, uint32_t count) noexcept;

} // namespace orx_xcdr_detail

#endif
