/* What the table files share: record layout access and the atomic accessors
 * of the fields that lock-free readers look at.
 *
 * The fields below are plain members of C records (the public headers are C);
 * std::atomic_ref gives them atomic access without changing their layout. A
 * field is accessed through these helpers everywhere, writers included, so
 * that no plain access ever races with an atomic one.
 */
#ifndef vrak_table_Table_impl_h
#define vrak_table_Table_impl_h

#include <atomic>
#include <stdint.h>

#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"

/* In a record's administration area only (its weak-reference slot word):
 * the record was removed and takes no weak reference any more. No slot has
 * this number: the manager never holds that many referents. */
#define VRAK_WEAK_REFERENCE_SLOT_RETIRED 0xFFFFFFFEu

/* The one access that races by design with a writer this module does not
 * control: the lock-free copy of a read-write area whose bytes the caller
 * changes with plain stores (Cursor.cpp, racyCopy). The sequence lock throws
 * such a copy away, so it is kept out of the thread sanitizer's view. */
#if defined(__SANITIZE_THREAD__)
#define VRAK_TABLE_NO_TSAN __attribute__((no_sanitize_thread, noinline))
#else
#define VRAK_TABLE_NO_TSAN
#endif

/* The record of an index node. Lock-free readers reach a node only through
 * an acquire load of a link that the skiplist stored with release after
 * setting the node's record pointer, and the pointer never changes while the
 * node is in use, so a plain read is ordered. */
inline char *vrakTableRecordOf(const VRAKSkiplistNode *node) noexcept { return static_cast<char *>(node->userData); }

inline VRAKRecordAdminArea *vrakTableAdminOf(const VRAKTable *table, const VRAKSkiplistNode *node) noexcept
{
    return reinterpret_cast<VRAKRecordAdminArea *>(vrakTableRecordOf(node) + table->adminAreaOffset);
}

inline std::atomic_ref<int32_t> vrakTableEpochOf(VRAKTable *table) noexcept
{
    return std::atomic_ref<int32_t>(table->epoch);
}

inline std::atomic_ref<uint64_t> vrakCursorEpochOf(VRAKCursor *cursor) noexcept
{
    return std::atomic_ref<uint64_t>(cursor->epoch);
}

inline std::atomic_ref<uint32_t> vrakCursorStateOf(VRAKCursor *cursor) noexcept
{
    return std::atomic_ref<uint32_t>(cursor->state);
}

inline std::atomic_ref<int32_t> vrakAdminRemovalEpochOf(VRAKRecordAdminArea *admin) noexcept
{
    return std::atomic_ref<int32_t>(admin->removalEpoch);
}

inline std::atomic_ref<int32_t> vrakAdminModificationEpochOf(VRAKRecordAdminArea *admin) noexcept
{
    return std::atomic_ref<int32_t>(admin->modificationEpoch);
}

inline std::atomic_ref<uint32_t> vrakAdminSlotOf(VRAKRecordAdminArea *admin) noexcept
{
    return std::atomic_ref<uint32_t>(admin->weakReferenceSlot);
}

inline std::atomic_ref<VRAKExclusiveArea *> vrakAdminRecordEaOf(VRAKRecordAdminArea *admin) noexcept
{
    return std::atomic_ref<VRAKExclusiveArea *>(admin->recordEa);
}

/* Called by lock-free readers on every node they position on: the acquire
 * load of the record's publication word (its removal epoch, stored with
 * release when the record is initialized and when it is removed) makes the
 * key and read-only area written before it visible, in the language's
 * memory model and to the thread sanitizer alike. */
/* The test-only fault hook (VRAKTable_setFaultHookTestOnly). */
extern std::atomic<VRAKTableFaultHook> vrakTableFaultHook;

/* Whether the hook fails this operation; sets the reason when it does. */
inline bool vrakTableFaultInjected(const char *operation, int32_t *failReason) noexcept
{
    const VRAKTableFaultHook hook = vrakTableFaultHook.load(std::memory_order_relaxed);
    if (__builtin_expect(hook == nullptr, 1) || hook(operation) == 0) return false;
    if (failReason != nullptr) *failReason = VRAK_CURSOR_FAIL_REASON_ERROR;
    return true;
}

inline void vrakTableAcquireRecord(const VRAKTable *table, const VRAKSkiplistNode *node) noexcept
{
    (void)vrakAdminRemovalEpochOf(vrakTableAdminOf(table, node)).load(std::memory_order_acquire);
}

/* The next table epoch after `epoch`: +1, wrapping past 0, 1 and 2 to 3. */
inline int32_t vrakTableNextEpoch(int32_t epoch) noexcept
{
    const uint32_t next = (uint32_t)epoch + 1u;
    return next < 3u ? VRAK_TABLE_EPOCH_INITIAL : (int32_t)next;
}

/* The next modification epoch: +1, 1 after -1 (never 0). */
inline int32_t vrakTableNextModificationEpoch(int32_t epoch) noexcept
{
    return epoch == -1 ? 1 : (int32_t)((uint32_t)epoch + 1u);
}

/* Advances the table epoch for one removal (of a record or of a retired
 * key directory) and returns the new value. The seq_cst store pairs with
 * the seq_cst load of starting cursors (see the reclamation argument in
 * Table.cpp): whatever left the table's reach before it is out of reach of
 * every cursor that starts after it. */
inline int32_t vrakTableAdvanceEpochEA(VRAKTable *table) noexcept
{
    const int32_t next = vrakTableNextEpoch(vrakTableEpochOf(table).load(std::memory_order_relaxed));
    vrakTableEpochOf(table).store(next, std::memory_order_seq_cst);
    return next;
}

/* Whether a cursor's epoch low half holds back a record removed at epoch
 * `removal`: see the reclamation comment in Table.cpp. */
inline bool vrakTableCursorHoldsBack(uint32_t low, int32_t removal) noexcept
{
    if (low == 0) {
        return false;
    }
    if (low == 1) {
        return true;
    }
    return (int32_t)(low - (uint32_t)removal) < 0;
}

/* Lock-free index walk (Cursor.cpp). */
VRAKSkiplistNode *vrakTableIndexSearch(const VRAKTable *table, const void *key) noexcept;
VRAKSkiplistNode *vrakTableIndexFirstInBucketsFrom(const VRAKTable *table, int32_t bucket) noexcept;
VRAKSkiplistNode *vrakTableIndexNext(const VRAKSkiplistNode *node) noexcept;

/* Key directory (KeyDirectory.cpp). The node of the record whose key bytes
 * equal `key`, found without a lock, or null: null says nothing (the key
 * may still be in the index), so callers fall back to the index search. */
VRAKSkiplistNode *vrakTableKeyDirectoryFind(const VRAKTable *table, const void *key) noexcept;
/* After `node` entered the index (table area held); makes the directory
 * when the table has become large, grows it, and moves entries on. */
void vrakTableKeyDirectoryInsertEA(VRAKTable *table, VRAKSkiplistNode *node) noexcept;
/* After `node` left the index, before the epoch advances for it. */
void vrakTableKeyDirectoryRemoveEA(VRAKTable *table, VRAKSkiplistNode *node) noexcept;
/* Frees the retired directories that no started cursor can still read
 * (the table and cursor areas held); with `all`, every retired one. */
void vrakTableKeyDirectoryFreeRetiredEA(VRAKTable *table, bool all) noexcept;
/* Frees every directory of the table (VRAKTable_delete). */
void vrakTableKeyDirectoryDeleteAll(VRAKTable *table) noexcept;
/* Whether a started cursor of the table holds back what was removed at
 * `removal` (the cursor area held). */
bool vrakTableAnyCursorHoldsBackEA(VRAKTable *table, int32_t removal) noexcept;

/* The referent of a slot, or null for a slot outside the rows (WeakReferenceManager.cpp). */
VRAKWeakReferent *vrakWeakReferenceManagerReferentOf(VRAKWeakReferenceManager *manager, uint32_t slot) noexcept;
/* Resolves a reference without a lock: the node when the record still holds
 * the slot the reference names and belongs to `table`, else null. */
VRAKSkiplistNode *vrakWeakReferenceResolve(const VRAKWeakReference *reference, const VRAKTable *table) noexcept;

/* Stores a failure reason where the caller asked for one. */
inline void vrakTableSetReason(int32_t *failReason, int32_t reason) noexcept
{
    if (failReason != NULL) {
        *failReason = reason;
    }
}

#endif /* vrak_table_Table_impl_h */
