/* The typed sequence: one record layout and one set of operations that every
 * sequence type (named after its element type followed by "Seq") takes.
 *
 * A header declares an instantiation with one line:
 *
 *     ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierSeq, DDS_XTypes_TypeIdentifier)
 *
 * which declares the record and its 31 C-linkage operations
 * (DDS_XTypes_TypeIdentifierSeq_set_length, ...); element types that are
 * arrays (the hashes) use ORX_XCDR_SEQUENCE_DECLARE_NO_GET, which leaves out
 * `get` (an array cannot be returned by value). One .cpp of the owning
 * module then defines the operations with ORX_XCDR_SEQUENCE_DEFINE (see
 * SequenceTemplate.h).
 *
 * The record: a sequence either owns its element buffer (always contiguous)
 * or has one loaned by a caller (contiguous: an array of elements;
 * discontiguous: an array of pointers to elements), which the caller keeps.
 * `maximum` is the number of elements the buffer holds, `length` how many
 * are in use. A record of zero bytes is a valid empty sequence: the
 * operations complete it on first use. Booleans are 8-bit, 1 or 0.
 */
#ifndef xcdr_typeObject_Sequence_h
#define xcdr_typeObject_Sequence_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

/* The value of init_magic in every initialised sequence; finalize keeps it
 * (a finalized sequence is an initialised empty one). Any other value marks
 * a record that the next operation completes as an empty sequence. */
#define ORX_XCDR_SEQUENCE_MAGIC_NUMBER 0x7344
/* Default upper limit of a sequence's maximum. */
#define ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT 2147483647u

ORX_EXTERN_C_BEGIN
struct ORXXCdrSampleAccessInfo;
/* The sample access information of every sequence TypeCode of the
 * generated types: the interpreter reaches a sequence member (inline, or
 * behind the pointer of an optional member) as a record of this layout,
 * reads its buffer and length, and sizes it before reading into it,
 * through the callbacks of SequenceSampleAccess.h. It declares the
 * record's layout (sequenceRecord), so that the interpreter may read and
 * size a record held in place itself in the plain case. */
extern ORXDllVariable struct ORXXCdrSampleAccessInfo ORXXCdr_g_sai_seq;
ORX_EXTERN_C_END

/* The record of sequence type SEQ with elements of type T. */
#define ORX_XCDR_SEQUENCE_RECORD(SEQ, T)                                                                               \
    typedef struct SEQ {                                                                                               \
        /* maximum elements, owned or loaned; null when there is none */                                               \
        T *contiguous_buffer;                                                                                          \
        /* maximum pointers to elements, always loaned; null when there is none */                                     \
        T **discontiguous_buffer;                                                                                      \
        /* kept for callers, never interpreted */                                                                      \
        void *read_token1;                                                                                             \
        void *read_token2;                                                                                             \
        uint32_t maximum;                                                                                              \
        uint32_t length; /* <= maximum */                                                                              \
        int32_t init_magic;                                                                                            \
        uint8_t owned; /* 1: owned buffer or none; 0: loaned */                                                        \
        struct TypeAllocationParams element_allocation_params;                                                         \
        uint32_t absolute_maximum; /* upper limit of maximum */                                                        \
        struct TypeDeallocationParams element_deallocation_params;                                                     \
    } SEQ;

/* The operations every instantiation has, `get` aside. */
#define ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(SEQ, T)                                                                   \
    ORXDllExport uint8_t SEQ##_initialize(SEQ *self) ORX_NOEXCEPT;                                                     \
    ORXDllExport uint8_t SEQ##_finalize(SEQ *self) ORX_NOEXCEPT;                                                       \
    ORXDllExport int32_t SEQ##_get_maximum(SEQ *self) ORX_NOEXCEPT;                                                    \
    ORXDllExport uint8_t SEQ##_set_maximum(SEQ *self, int32_t new_max) ORX_NOEXCEPT;                                   \
    ORXDllExport int32_t SEQ##_get_length(SEQ *self) ORX_NOEXCEPT;                                                     \
    ORXDllExport uint8_t SEQ##_set_length(SEQ *self, int32_t new_length) ORX_NOEXCEPT;                                 \
    ORXDllExport uint8_t SEQ##_ensure_length(SEQ *self, int32_t length, int32_t max) ORX_NOEXCEPT;                     \
    ORXDllExport uint8_t SEQ##_set_absolute_maximum(SEQ *self, int32_t new_max) ORX_NOEXCEPT;                          \
    ORXDllExport T *SEQ##_get_reference(SEQ *self, int32_t i) ORX_NOEXCEPT;                                            \
    ORXDllExport uint8_t SEQ##_copy_no_alloc(SEQ *self, const SEQ *src) ORX_NOEXCEPT;                                  \
    ORXDllExport uint8_t SEQ##_copy_no_allocI(SEQ *self, const SEQ *src) ORX_NOEXCEPT;                                 \
    ORXDllExport SEQ *SEQ##_copy(SEQ *self, const SEQ *src) ORX_NOEXCEPT;                                              \
    ORXDllExport uint8_t SEQ##_from_array(SEQ *self, const T *array, int32_t length) ORX_NOEXCEPT;                     \
    ORXDllExport uint8_t SEQ##_to_array(SEQ *self, T *array, int32_t length) ORX_NOEXCEPT;                             \
    ORXDllExport uint8_t SEQ##_loan_contiguous(SEQ *self, T *buffer, int32_t new_length, int32_t new_max)              \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport uint8_t SEQ##_loan_discontiguous(SEQ *self, T **buffer, int32_t new_length, int32_t new_max)          \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport uint8_t SEQ##_unloan(SEQ *self) ORX_NOEXCEPT;                                                         \
    ORXDllExport T *SEQ##_get_contiguous_buffer(SEQ *self) ORX_NOEXCEPT;                                               \
    ORXDllExport T *SEQ##_get_contiguous_bufferI(SEQ *self) ORX_NOEXCEPT;                                              \
    ORXDllExport T **SEQ##_get_discontiguous_buffer(SEQ *self) ORX_NOEXCEPT;                                           \
    ORXDllExport T **SEQ##_get_discontiguous_bufferI(SEQ *self) ORX_NOEXCEPT;                                          \
    ORXDllExport uint8_t SEQ##_has_ownership(SEQ *self) ORX_NOEXCEPT;                                                  \
    ORXDllExport uint8_t SEQ##_set_element_pointers_allocation(SEQ *self, uint8_t allocate) ORX_NOEXCEPT;              \
    ORXDllExport uint8_t SEQ##_get_element_pointers_allocation(const SEQ *self) ORX_NOEXCEPT;                          \
    ORXDllExport uint8_t SEQ##_set_element_allocation_params(SEQ *self, const struct TypeAllocationParams *params)     \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport void SEQ##_get_element_allocation_params(const SEQ *self, struct TypeAllocationParams *params)        \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport uint8_t SEQ##_set_element_deallocation_params(SEQ *self, const struct TypeDeallocationParams *params) \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport void SEQ##_get_element_deallocation_params(const SEQ *self, struct TypeDeallocationParams *params)    \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport void SEQ##_get_read_tokenI(SEQ *self, void **token1, void **token2) ORX_NOEXCEPT;                     \
    ORXDllExport void SEQ##_set_read_tokenI(SEQ *self, void *token1, void *token2) ORX_NOEXCEPT;

/* `get`: a bitwise copy of element i (pointers inside it shared). */
#define ORX_XCDR_SEQUENCE_DECLARE_GET(SEQ, T) ORXDllExport T SEQ##_get(SEQ *self, int32_t i) ORX_NOEXCEPT;

/* Record and 31 operations of SEQ (element type T), with C linkage. */
#define ORX_XCDR_SEQUENCE_DECLARE(SEQ, T)                                                                              \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_XCDR_SEQUENCE_RECORD(SEQ, T)                                                                                   \
    ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(SEQ, T)                                                                       \
    ORX_XCDR_SEQUENCE_DECLARE_GET(SEQ, T)                                                                              \
    ORX_EXTERN_C_END

/* The inline-memory operations (SequenceAreaTemplate.h): a buffer of count
 * elements reserved from an area and loaned to the sequence (length 0; a
 * buffer held before is left to its owner); a deep copy whose buffer and
 * element storage come from the area; and the release of every element
 * and of the buffer back to their area, leaving the sequence empty and
 * owned. */
#define ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(SEQ, T)                                                                   \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    struct VRAKInlineMemory;                                                                                           \
    ORXDllExport uint8_t SEQ##_new_buffer_and_loan_w_memory_manager(SEQ *self, struct VRAKInlineMemory *area,          \
                                                                    int32_t count) ORX_NOEXCEPT;                       \
    ORXDllExport SEQ *SEQ##_copy_w_memory_manager(SEQ *self, struct VRAKInlineMemory *area, const SEQ *src)            \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport uint8_t SEQ##_unloan_and_finalize_w_memory_manager(SEQ *self) ORX_NOEXCEPT;                           \
    ORX_EXTERN_C_END

/* The same without `get`, for element types that are arrays. */
#define ORX_XCDR_SEQUENCE_DECLARE_NO_GET(SEQ, T)                                                                       \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_XCDR_SEQUENCE_RECORD(SEQ, T)                                                                                   \
    ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(SEQ, T)                                                                       \
    ORX_EXTERN_C_END

#endif /* xcdr_typeObject_Sequence_h */
