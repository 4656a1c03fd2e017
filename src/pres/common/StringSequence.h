/* String sequences and partition matching.
 *
 * A PRESSequenceString holds NUL-terminated strings one after the other in
 * its buffer. Length convention: `length` counts every byte in use,
 * INCLUDING the NUL that ends the last string ("a" then "bc" is "a\0bc\0",
 * length 5); a sequence of length 0 holds no string. A sequence whose
 * length is not 0 is well formed only when its buffer is not null and its
 * byte length-1 is a NUL: partitions arrive from peers, and every reader
 * here stops at `length` and refuses (or skips) a tail without its NUL.
 *
 * A partition policy is such a sequence; each of its strings is a list of
 * partition names separated by the delimiter (',' from the callers), a name
 * may be a wildcard pattern, and an empty sequence stands for the default
 * partition (the one empty name).
 */
#ifndef pres_common_StringSequence_h
#define pres_common_StringSequence_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceString {
    uint32_t maximum; /* bytes the buffer holds */
    uint32_t length;  /* bytes in use, final NUL included */
    char *buffer;
};

ORXDllExport void PRESSequenceString_initialize(struct PRESSequenceString *sequence) ORX_NOEXCEPT;
ORXDllExport void PRESSequenceString_reset(struct PRESSequenceString *sequence) ORX_NOEXCEPT;
/* buffer = text (not copied), length = strlen(text) + 1 (its NUL counted)
 * limited to maximum; 0 for a null text. A text whose NUL does not fit
 * leaves a sequence that is not well formed. Returns the length. */
ORXDllExport uint32_t PRESSequenceString_initializeFromString(struct PRESSequenceString *sequence, uint32_t maximum,
                                                              const char *text) ORX_NOEXCEPT;
/* dst.maximum = src.maximum; dst's buffer (a heap array owned by dst) is
 * replaced by one of src.length bytes when it is shorter; the bytes are
 * copied. 0 (logged) when the heap refuses or src has a length but no
 * buffer. */
ORXDllExport int32_t PRESSequenceString_copy(struct PRESSequenceString *dst,
                                             const struct PRESSequenceString *src) ORX_NOEXCEPT;
/* Frees dst's heap buffer; buffer and maximum become 0. */
ORXDllExport void PRESSequenceString_finalize(struct PRESSequenceString *sequence) ORX_NOEXCEPT;
/* Length (1 or -1), then the bytes (memcmp's value). */
ORXDllExport int32_t PRESSequenceString_compare(const struct PRESSequenceString *a,
                                                const struct PRESSequenceString *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPartitionQosPolicy_compare(const struct PRESSequenceString *a,
                                                    const struct PRESSequenceString *b) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_comparePartitionQosPolicy(const struct PRESSequenceString *a,
                                                           const struct PRESSequenceString *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESSequenceString_equals(const struct PRESSequenceString *a,
                                               const struct PRESSequenceString *b) ORX_NOEXCEPT;
/* The first string for a null current, else the one after current; null
 * when there is none, or when the next string has no NUL before length. */
ORXDllExport const char *PRESSequenceString_getNextString(const struct PRESSequenceString *sequence,
                                                          const char *current) ORX_NOEXCEPT;
/* 1 when length is 0, or the buffer is set and its last used byte is NUL. */
ORXDllExport int32_t PRESSequenceString_isWellFormed(const struct PRESSequenceString *sequence) ORX_NOEXCEPT;
/* Prints name, length, maximum and each string on a line of its own. */
ORXDllExport int32_t PRESSequenceString_print(const struct PRESSequenceString *sequence, const char *name,
                                              int32_t indent) ORX_NOEXCEPT;

/* 1 when the partition lists a and b match: names match when equal, or when
 * exactly one is a pattern that the other matches (fnmatch rules). With
 * defaultPartitionMatchesAll, a list holding the default (empty) name
 * matches any list. Without allowNoPartition, a list of patterns only
 * stands for the default partition where nothing else matched. A sequence
 * that is not well formed matches nothing (logged). */
ORXDllExport int32_t PRESPartitionQosPolicy_hasMatchingElement(const struct PRESSequenceString *a,
                                                               const struct PRESSequenceString *b, char delimiter,
                                                               int32_t allowNoPartition,
                                                               int32_t defaultPartitionMatchesAll) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_StringSequence_h */
