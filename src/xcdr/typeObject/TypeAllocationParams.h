/* The two parameter records under which every generated record type, and
 * every sequence of such records, is initialized and finalized.
 *
 * A sequence keeps one of each for its elements and hands them to the
 * element type's initialize_w_params / finalize_w_params; a generated record
 * passes them down through its members. Both are passed by pointer and are
 * plain bytes, so a copy is a byte copy.
 */
#ifndef xcdr_typeObject_TypeAllocationParams_h
#define xcdr_typeObject_TypeAllocationParams_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

typedef struct TypeAllocationParams {
    /* Allocate and initialize what external (pointer) members point to;
     * FALSE sets such members to null. */
    uint8_t allocate_pointers;
    /* Allocate optional members; FALSE leaves them absent (null). Without
     * allocate_memory the record is one in use: an optional member it
     * holds is then finalized and freed on the way to absent. */
    uint8_t allocate_optional_members;
    /* Allocate the storage of strings, optional blocks, external members and
     * sequences; FALSE reuses (and resets) storage already present and
     * leaves absent storage absent. */
    uint8_t allocate_memory;
} TypeAllocationParams;

typedef struct TypeDeallocationParams {
    /* Finalize and free what external members point to. */
    uint8_t delete_pointers;
    /* Finalize and free optional members. */
    uint8_t delete_optional_members;
} TypeDeallocationParams;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(TypeAllocationParams) == 3, "three 1-byte booleans");
static_assert(sizeof(TypeDeallocationParams) == 2, "two 1-byte booleans");
#endif

#endif /* xcdr_typeObject_TypeAllocationParams_h */
