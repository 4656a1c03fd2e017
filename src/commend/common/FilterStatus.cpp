/* Filter status: the extension is owned by the status (heap array of
 * "struct COMMENDFilterStatusEx"), freed by extend (32 or fewer indices) and
 * finalize. The remote-reader lists are the writer's and only referenced. */
#include "commend/common/FilterStatus.h"

#include <string.h>

#include "osapi/memory/Heap.h"

namespace {

// Keeps a result bit and a validity bit for each index, the first 32 in the status itself and
// later ones in a heap array. Entry 0 of that array is a header: its result word holds the entry
// count and its validity word the highest entry used so far, so index words start at entry 1. A
// set validity bit marks an index as free; allocating or marking it clears the bit. Init must come
// first, since the other functions read the extension pointer to tell whether the array exists.
inline int32_t entryCount(const COMMENDFilterStatus *s)
{
    return s->extension != nullptr ? (int32_t)s->extension[0].result : 0;
}
// Rises as indices are taken in the extension, so scans can stop early; 0 means that no extension
// entry has been used.
inline uint32_t highestUsed(const COMMENDFilterStatus *s)
{
    return s->extension != nullptr ? s->extension[0].validity : 0u;
}

} // namespace

int32_t COMMENDFilterStatus_init(struct COMMENDFilterStatus *status, int32_t indexCount) ORX_NOEXCEPT
{
    status->firstRemoteReaderList = nullptr;
    status->secondRemoteReaderList = nullptr;
    status->extension = nullptr;
    status->result = 0;
    status->validity = 0xFFFFFFFFu;
    if (indexCount <= 32) return 1;
    // Index i lives in entry i / 32, entry 0 being the header: 40 indices give 40 / 32 + 1 = 2
    // entries, and entry 1 covers 32 to 63.
    const uint32_t entries = (uint32_t)indexCount / 32u + 1u;
    COMMENDFilterStatusEx *extension = nullptr;
    if (!ORXOsapiHeap_allocateArray(&extension, entries, struct COMMENDFilterStatusEx)) return 0;
    extension[0].result = entries;
    extension[0].validity = 0;
    for (uint32_t k = 1; k < entries; ++k) {
        extension[k].result = 0;
        extension[k].validity = 0xFFFFFFFFu;
    }
    status->extension = extension;
    return 1;
}

void COMMENDFilterStatus_finalize(struct COMMENDFilterStatus *status) ORX_NOEXCEPT
{
    // Clearing the pointer makes a repeated call harmless and returns the status to its first 32
    // indices, whose words stay as they are.
    if (status->extension != nullptr) ORXOsapiHeap_freeArray(status->extension);
    status->extension = nullptr;
}

int32_t COMMENDFilterStatus_extend(struct COMMENDFilterStatus *status, int32_t indexCount) ORX_NOEXCEPT
{
    if (indexCount <= 32) {
        COMMENDFilterStatus_finalize(status);
        return 1;
    }
    const uint32_t entries = (uint32_t)indexCount / 32u + 1u;
    const uint32_t old = (uint32_t)entryCount(status);
    // Read before the array is resized, because the header is rewritten below and a newly
    // allocated one holds no mark yet.
    const uint32_t highest = highestUsed(status);
    COMMENDFilterStatusEx *extension = status->extension;
    const int32_t ok = extension == nullptr
                           ? ORXOsapiHeap_allocateArray(&extension, entries, struct COMMENDFilterStatusEx)
                           : ORXOsapiHeap_reallocateArray(&extension, entries, struct COMMENDFilterStatusEx);
    if (!ok) return 0;
    // Only added entries are reset, so indices already in use keep their bits; a new array starts
    // at 1 to leave the header alone.
    for (uint32_t k = old == 0 ? 1u : old; k < entries; ++k) {
        extension[k].result = 0;
        extension[k].validity = 0xFFFFFFFFu;
    }
    extension[0].result = entries;
    // Shrinking can cut off used entries: going from 100 indices (4 entries, mark 3) to 40 (2
    // entries) lowers the mark to 1.
    extension[0].validity = highest < entries ? highest : entries - 1u;
    status->extension = extension;
    return 1;
}

int32_t COMMENDFilterStatus_allocateIndex(struct COMMENDFilterStatus *status, int32_t indexCount) ORX_NOEXCEPT
{
    if (indexCount <= 0) return COMMEND_FILTER_STATUS_INDEX_NONE;
    if (status->validity != 0) {
        // The lowest set bit is the lowest free index, so when it is already at or past
        // indexCount, no later one can fit either.
        const uint32_t bit = (uint32_t)__builtin_ctz(status->validity);
        if ((int32_t)bit >= indexCount) return COMMEND_FILTER_STATUS_INDEX_NONE;
        status->validity &= ~(1u << bit);
        return (int32_t)bit;
    }
    const uint32_t entries = (uint32_t)entryCount(status);
    for (uint32_t k = 1; k < entries; ++k) {
        COMMENDFilterStatusEx *e = &status->extension[k];
        if (e->validity == 0) continue;
        const uint32_t bit = (uint32_t)__builtin_ctz(e->validity);
        // With indexCount 40, entry 1 and bit 7 give index 39, which is accepted; bit 8 gives 40,
        // which is refused before any bit changes.
        const int64_t index = (int64_t)k * 32 + bit;
        if (index >= indexCount) return COMMEND_FILTER_STATUS_INDEX_NONE;
        e->validity &= ~(1u << bit);
        if (status->extension[0].validity < k) status->extension[0].validity = k;
        return (int32_t)index;
    }
    return COMMEND_FILTER_STATUS_INDEX_NONE;
}

int32_t COMMENDFilterStatus_markIndexInUse(struct COMMENDFilterStatus *status, int32_t index) ORX_NOEXCEPT
{
    if (index < 0) return 0;
    const uint32_t bit = (uint32_t)index % 32u;
    const uint32_t k = (uint32_t)index / 32u;
    if (k == 0) {
        status->validity &= ~(1u << bit);
        return 1;
    }
    // Also refuses every index above 31 when there is no extension, as the count is then 0. Index
    // 70 needs entry 2, bit 6.
    if ((int32_t)k >= entryCount(status)) return 0;
    status->extension[k].validity &= ~(1u << bit);
    if (status->extension[0].validity < k) status->extension[0].validity = k;
    return 1;
}

int32_t COMMENDFilterStatus_samplesAreDropped(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT
{
    if (status->result != 0) return 1;
    const uint32_t entries = (uint32_t)entryCount(status);
    for (uint32_t k = 1; k <= highestUsed(status) && k < entries; ++k) {
        if (status->extension[k].result != 0) return 1;
    }
    return 0;
}

/* The first word equal to value decides alone; otherwise, without an
 * extension, no; with one, whether every used entry's validity word equals
 * value (the first word is not looked at again, as the callers expect). */
static int32_t validityWordsAre(const COMMENDFilterStatus *status, uint32_t value)
{
    if (status->validity == value) return 1;
    if (status->extension == nullptr) return 0;
    const uint32_t entries = (uint32_t)entryCount(status);
    for (uint32_t k = 1; k <= highestUsed(status) && k < entries; ++k) {
        if (status->extension[k].validity != value) return 0;
    }
    return 1;
}

int32_t COMMENDFilterStatus_allIndicesAreInvalid(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT
{
    return validityWordsAre(status, 0xFFFFFFFFu);
}

int32_t COMMENDFilterStatus_allIndicesAreValid(const struct COMMENDFilterStatus *status) ORX_NOEXCEPT
{
    return validityWordsAre(status, 0);
}

int32_t COMMENDFilterStatus_equal(const struct COMMENDFilterStatus *a, const struct COMMENDFilterStatus *b) ORX_NOEXCEPT
{
    if (a->result != b->result || a->validity != b->validity) return 0;
    // When either side has no extension, or both share one, the first words compared above settle
    // the answer.
    if (a->extension == nullptr || b->extension == nullptr || a->extension == b->extension) return 1;
    /* Entry 0 holds the count, so equal headers make equal sizes: the walk
     * never reads past the shorter extension. */
    const uint32_t entries = (uint32_t)entryCount(a);
    for (uint32_t k = 0; k < entries; ++k) {
        if (a->extension[k].result != b->extension[k].result || a->extension[k].validity != b->extension[k].validity)
            return 0;
    }
    return 1;
}

int32_t COMMENDFilterStatus_copy(struct COMMENDFilterStatus *destination,
                                 const struct COMMENDFilterStatus *source) ORX_NOEXCEPT
{
    destination->result = source->result;
    destination->validity = source->validity;
    destination->firstRemoteReaderList = nullptr;
    destination->secondRemoteReaderList = nullptr;
    // Also true when both are null. Otherwise the destination must already own an array with the
    // same entry count, since nothing is allocated here; on a 0 return the first words have been
    // overwritten and the list pointers cleared.
    if (destination->extension == source->extension) return 1;
    if (destination->extension == nullptr || source->extension == nullptr) return 0;
    if (entryCount(destination) != entryCount(source)) return 0;
    // The header is copied too, so the highest-used mark stays in step with the copied words.
    memcpy(destination->extension, source->extension,
           (size_t)(uint32_t)entryCount(source) * sizeof(struct COMMENDFilterStatusEx));
    return 1;
}
