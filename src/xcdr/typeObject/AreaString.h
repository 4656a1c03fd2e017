/* Strings and buffers in a caller's inline memory (VRAKInlineMemory), as
 * the inline-memory forms of the generated types and of the typed sequence
 * hold them. Reservations never relocate the area: a full area grows by a
 * chained extension, so buffers handed out before stay where they are.
 */
#ifndef xcdr_typeObject_AreaString_h
#define xcdr_typeObject_AreaString_h

#include <stdint.h>

#include "log/Export.h"

/* The capacity that marks an unbounded string. */
#define ORX_XCDR_AREA_STRING_UNBOUNDED 0x7fffffffu

ORX_EXTERN_C_BEGIN
struct VRAKInlineMemory;

/* An empty string with room for `capacity` characters and the terminator,
 * or null when the area has no room (or is null). */
ORXDllExport char *ORXXCdrAreaString_new(struct VRAKInlineMemory *area, uint32_t capacity) ORX_NOEXCEPT;
/* reallocate: the destination's buffer goes back to its area, a null source
 * leaves null (TRUE), else a buffer of the source's size is reserved.
 * Otherwise (bounded): FALSE for a null source or destination or a source
 * longer than `bound`; a destination buffer too small for the source is
 * replaced by one of room for the bound. */
ORXDllExport uint8_t ORXXCdrAreaString_copy(char **destination, struct VRAKInlineMemory *area, const char *source,
                                            uint32_t bound, uint8_t reallocate) ORX_NOEXCEPT;
/* Gives *buffer back to its area and sets it null; nothing for null. */
ORXDllExport void ORXXCdrAreaBuffer_release(void **buffer) ORX_NOEXCEPT;
ORX_EXTERN_C_END

#endif /* xcdr_typeObject_AreaString_h */
