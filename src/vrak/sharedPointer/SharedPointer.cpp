/* Shared pointer and sticky counter.
 *
 * The counter word: a non-negative value is the count; bit 63 (ZERO) means
 * the count reached zero for good; bits 63 and 62 (CLAIMED) mean a reader
 * saw a never-used zero and claimed it. Every change is an atomic RMW, so a
 * decrease racing a get that claims zero still has exactly one winner: the
 * CAS 0 -> ZERO fails once CLAIMED is there, and the exchange then hands the
 * win to the decrementer only if the claim was still in place. Nothing ever
 * moves the word from a value with bit 63 back to a count.
 */
#include <atomic>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/sharedPointer/SharedPointer.h"

namespace {
static_assert(std::atomic_ref<int64_t>::is_always_lock_free, "sticky counter needs lock-free 64-bit atomics");

constexpr int64_t kClaimBit = (int64_t)0x4000000000000000ll;
} // namespace

struct VRAKSharedPointer *VRAKSharedPointer_makeShared(void *pointer, int64_t value) noexcept
{
    struct VRAKSharedPointer *sp = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&sp, struct VRAKSharedPointer)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_SHARED_POINTER, __func__,
                         ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKSharedPointer");
        return nullptr;
    }
    sp->pointer = pointer;
    sp->count.value = 1;
    sp->value = value;
    return sp;
}

int64_t VRAKStickyCounter_get(struct VRAKStickyCounter *counter) noexcept
{
    std::atomic_ref<int64_t> word(counter->value);
    int64_t v = word.load();
    if (v != 0) {
        return v < 0 ? 0 : v;
    }
    int64_t expected = 0;
    if (word.compare_exchange_strong(expected, VRAK_STICKY_COUNTER_CLAIMED)) {
        return 0;
    }
    return expected < 0 ? 0 : expected;
}

int32_t VRAKStickyCounter_decrease(struct VRAKStickyCounter *counter) noexcept
{
    std::atomic_ref<int64_t> word(counter->value);
    if (word.fetch_sub(1) != 1) {
        return 0;
    }
    int64_t expected = 0;
    if (word.compare_exchange_strong(expected, VRAK_STICKY_COUNTER_ZERO)) {
        return 1;
    }
    if ((expected & kClaimBit) != 0) {
        int64_t old = word.exchange(VRAK_STICKY_COUNTER_ZERO);
        return (old & kClaimBit) != 0 ? 1 : 0;
    }
    return 0;
}
