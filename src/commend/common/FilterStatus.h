/* The per-sample content-filter outcome by reader index (COMMENDFilterStatus).
 *
 * Bit i of `result` set means reader index i dropped the sample, bit i of
 * `validity` set means index i is not in use (indices 0 to 31); an optional
 * heap extension holds a header entry {entry count, highest used entry} and
 * then one {result, validity} pair per further 32 indices. The record does
 * not lock: its owner serializes access. The protocol services fill it and
 * the writer histories keep it with each sample, so it lives below both.
 */
#ifndef commend_common_FilterStatus_h
#define commend_common_FilterStatus_h

#include <stdint.h>

#include "log/Export.h"

/* allocateIndex: no free index. */
#define COMMEND_FILTER_STATUS_INDEX_NONE 2147483647

ORX_EXTERN_C_BEGIN

struct VRAKInlineList;

struct COMMENDFilterStatusEx {
    uint32_t result;
    uint32_t validity;
};

struct COMMENDFilterStatus {
    uint32_t result;
    uint32_t validity;
    struct COMMENDFilterStatusEx *extension;       /* heap; entry 0 is the header */
    struct VRAKInlineList *firstRemoteReaderList;  /* of VRAKInlineListWRNode, or null */
    struct VRAKInlineList *secondRemoteReaderList; /* of VRAKInlineListWRNode, or null */
};

/* ---- Filter status -------------------------------------------------------------- */
ORXDllExport int32_t COMMENDFilterStatus_init(struct COMMENDFilterStatus *status, int32_t indexCount) ORX_NOEXCEPT;
/* Frees the extension; accepts a zero-filled record. */
ORXDllExport void COMMENDFilterStatus_finalize(struct COMMENDFilterStatus *status) ORX_NOEXCEPT;
/* With 32 or fewer indices the extension is freed and cleared (it was only
 * cleared before, which leaked it); otherwise it is resized, contents kept,
 * the highest used entry clamped to the new size. 0 when the heap fails
 * (the status unchanged). */
ORXDllExport int32_t COMMENDFilterStatus_extend(struct COMMENDFilterStatus *status, int32_t indexCount) ORX_NOEXCEPT;
/* The lowest free index below indexCount (and below the indices held), now
 * in use; COMMEND_FILTER_STATUS_INDEX_NONE when none. */
ORXDllExport int32_t COMMENDFilterStatus_allocateIndex(struct COMMENDFilterStatus *status,
                                                       int32_t indexCount) ORX_NOEXCEPT;
/* Marks index in use again (its validity bit cleared; the highest used
 * entry raised to it). 0 when the index is negative or past the indices
 * held (nothing changes). */
ORXDllExport int32_t COMMENDFilterStatus_markIndexInUse(struct COMMENDFilterStatus *status, int32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFilterStatus_samplesAreDropped(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFilterStatus_allIndicesAreInvalid(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFilterStatus_allIndicesAreValid(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFilterStatus_equal(const struct COMMENDFilterStatus *a,
                                               const struct COMMENDFilterStatus *b) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFilterStatus_copy(struct COMMENDFilterStatus *destination,
                                              const struct COMMENDFilterStatus *source) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_common_FilterStatus_h */
