/* Generic typed-sequence accessors. Stateless. */
#include "pres/common/DDSSequence.h"

#include "pres/PresLog.h"

// Finds elements by index in either storage form, trying the pointer table before the packed
// block, and lends a caller's packed buffer to a sequence. In packed storage elementSize must be
// the real element size: index 3 with 16-byte elements lies 48 bytes in.
void *PRESDDSSequence_get(PRESDDSSequence *sequence, uint32_t index, uint32_t elementSize) noexcept
{
    if (index >= sequence->length) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, __func__, ORX_LOG_ASSERT_FAILURE_s,
                    "index out of bounds");
        return nullptr;
    }
    if (sequence->discontiguous_buffer != nullptr) {
        return sequence->discontiguous_buffer[index];
    }
    if (sequence->contiguous_buffer == nullptr) {
        return nullptr;
    }
    return (char *)sequence->contiguous_buffer + (size_t)index * elementSize;
}

void PRESDDSSequence_loanContiguous(PRESDDSSequence *sequence, void *buffer, uint32_t count) noexcept
{
    sequence->contiguous_buffer = buffer;
    // Must be cleared, since PRESDDSSequence_get prefers this table and would ignore the loaned
    // buffer.
    sequence->discontiguous_buffer = nullptr;
    sequence->maximum = count;
    sequence->length = count;
    sequence->owned = 0;
}
