/* Weak references as values (compare, print), the record administration
 * area, and the start of a cursor on its table's epoch.
 */
#include "vrak/VrakLog.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table_impl.h"
#include "vrak/table/WeakReference.h"

extern "C" {

void VRAKRecordAdminArea_init(struct VRAKRecordAdminArea *adminArea, struct VRAKExclusiveArea *recordEa) noexcept
{
    /* Atomic stores although nobody can see the record yet: a lock-free
     * reader of the buffer's previous life used atomic loads on these words,
     * and mixing plain and atomic accesses of one word is what the thread
     * sanitizer (rightly) reports. */
    vrakAdminSlotOf(adminArea).store(VRAK_WEAK_REFERENCE_SLOT_NONE, std::memory_order_relaxed);
    vrakAdminRecordEaOf(adminArea).store(recordEa, std::memory_order_relaxed);
    adminArea->nextRemoved = nullptr;
    vrakAdminModificationEpochOf(adminArea).store(0, std::memory_order_relaxed);
    /* Last, with release: the record's publication word. Callers initialize
     * the area after writing the key and the read-only area; a lock-free
     * reader that reaches the record loads this word with acquire
     * (vrakTableAcquireRecord) and so sees those bytes. */
    vrakAdminRemovalEpochOf(adminArea).store(0, std::memory_order_release);
}

int32_t VRAKTableEpoch_startCursor(struct VRAKCursor *cursor, int32_t *failReason) noexcept
{
    std::atomic_ref<uint64_t> word = vrakCursorEpochOf(cursor);
    /* Announce "starting" (1) before reading the table epoch. Sequentially
     * consistent, so that the clean-up, which advances the epoch and then
     * reads this word (also seq_cst), either sees the announcement or has
     * its advance seen by the load below. */
    uint64_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, (old & ~VRAK_CURSOR_EPOCH_LOW_MASK) | 1u, std::memory_order_seq_cst,
                                       std::memory_order_relaxed)) {}
    if ((old & VRAK_CURSOR_EPOCH_TABLE_REMOVED) != 0 ||
        vrakTableEpochOf(cursor->table).load(std::memory_order_seq_cst) == VRAK_TABLE_EPOCH_REMOVED) {
        word.fetch_and(~VRAK_CURSOR_EPOCH_LOW_MASK, std::memory_order_release);
        if (failReason != nullptr) {
            *failReason = VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED;
        }
        return 0;
    }
    const uint32_t epoch = (uint32_t)vrakTableEpochOf(cursor->table).load(std::memory_order_seq_cst);
    old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, (old & ~VRAK_CURSOR_EPOCH_LOW_MASK) | epoch, std::memory_order_seq_cst,
                                       std::memory_order_relaxed)) {}
    return 1;
}

int VRAKWeakReference_compare(const struct VRAKWeakReference *left, const struct VRAKWeakReference *right) noexcept
{
    if (left->slot != right->slot) {
        if (left->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
            return -1;
        }
        if (right->slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
            return 1;
        }
        return left->slot < right->slot ? -1 : 1;
    }
    if (left->generation != right->generation) {
        return left->generation < right->generation ? -1 : 1;
    }
    if (left->manager != right->manager) {
        return (uintptr_t)left->manager < (uintptr_t)right->manager ? -1 : 1;
    }
    return 0;
}

void VRAKWeakReference_print(const struct VRAKWeakReference *reference, const char *name, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    if (name != nullptr) {
        ORXLog_plainText("%s: ", name);
    }
    ORXLog_plainText("(%p,%X,%X)\n", (void *)reference->manager, reference->slot, reference->generation);
}

} // extern "C"
