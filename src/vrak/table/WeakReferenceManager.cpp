/* The weak-reference manager: slots (referents) handed to records that are
 * asked for a weak reference, recycled through a free list per row.
 *
 * Rows of referents are allocated as needed (at most 16, doubling) and never
 * move, so a referent found from a slot stays valid memory for the manager's
 * life. Giving and taking back slots happens under the manager's area (the
 * database area). A record's slot word is claimed by compare-exchange, since
 * lock-free readers may ask for a record's first reference while the table's
 * holder removes it (the removal retires the word in one exchange): a record
 * gets at most one referent, and none once removed. Following a reference
 * takes no lock; it relies on:
 *   - the row pointer being published with release after the row is built;
 *   - the generation moving on (release) before the node pointer changes,
 *     both on give (node set) and on take back (node cleared);
 * so a reader that loads generation, node, generation (acquire each) and
 * sees the same generation twice has seen the node of that generation, or a
 * removal in flight whose record its started cursor still holds (see the
 * reclamation argument in Table.cpp).
 *
 * Giving memory back: a referent is given from the lowest row that has a
 * free one (first in, first out within a row), so once fewer records hold
 * references the higher rows empty. An empty row above the first is
 * released once the rows below it could hold twice the referents in use
 * (releaseEmptyRowsEA says why that bound): its pages are given back to the system, but the row stays
 * allocated and its pointer and size stay as they are. That is safe for a
 * reader that still follows an old reference into the row without a lock:
 * every referent of a released row is free, so its node word is null both
 * in the old bytes and in the zeros a given-back page reads as, and resolve
 * returns null whatever mix of the two it sees. The row is built again
 * (before a new row is added) with every generation starting from the
 * highest one the row had reached, so no later life of a slot takes a
 * generation that an old reference carries.
 *
 * Slot numbers: row in bits 28 to 31, index within the row in bits 0 to 27.
 */
#include <atomic>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/table/Table_impl.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

extern "C" {
const struct ORXLogMessage VRAK_LOG_WEAK_REFERENCE_MANAGER_OUT_OF_REFERENCES[1] = {{0x2042c0c, "out of references\n"}};
}

namespace {

#define MLOG(LEVEL, METHOD, TMPL, ...) VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_TABLE, (METHOD), (TMPL), ##__VA_ARGS__)
#define MLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                   \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_TABLE, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

inline uint32_t makeSlot(int32_t row, uint32_t index)
{
    return ((uint32_t)row << VRAK_WEAK_REFERENCE_SLOT_ROW_SHIFT) | index;
}

std::atomic_ref<VRAKWeakReferent *> rowOf(VRAKWeakReferenceManager *manager, int32_t row)
{
    return std::atomic_ref<VRAKWeakReferent *>(manager->rows[row]);
}

std::atomic_ref<int32_t> generationOf(VRAKWeakReferent *referent)
{
    return std::atomic_ref<int32_t>(referent->generation);
}

std::atomic_ref<VRAKSkiplistNode *> nodeOf(VRAKWeakReferent *referent)
{
    return std::atomic_ref<VRAKSkiplistNode *>(referent->node);
}

/* The referent's table is read without a lock by resolve, which checks that
 * a reference names a record of the caller's table. */
std::atomic_ref<VRAKTable *> tableOf(VRAKWeakReferent *referent)
{
    return std::atomic_ref<VRAKTable *>(referent->table);
}

bool enterManager(VRAKWeakReferenceManager *manager, VRAKWorker *worker, const char *method)
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, manager->ea)) {
        MLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        MLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FATAL_EXCEPTION);
        return false;
    }
    return true;
}

bool leaveManager(VRAKWeakReferenceManager *manager, VRAKWorker *worker, const char *method)
{
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, manager->ea)) {
        MLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        MLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FATAL_EXCEPTION);
        return false;
    }
    return true;
}

int32_t rowOfSlot(uint32_t slot) { return (int32_t)(slot >> VRAK_WEAK_REFERENCE_SLOT_ROW_SHIFT); }

/* Makes every referent of row a free with the given generation and chains
 * them into the row's free list (area held; the row is new or released).
 * Atomic stores: lock-free readers of an old reference may read the row. */
void buildRowEA(VRAKWeakReferenceManager *manager, int32_t a, VRAKWeakReferent *row, uint32_t generation)
{
    const uint32_t size = manager->rowSize[a];
    for (uint32_t i = 0; i < size; ++i) {
        nodeOf(&row[i]).store(nullptr, std::memory_order_relaxed);
        tableOf(&row[i]).store(nullptr, std::memory_order_relaxed);
        generationOf(&row[i]).store((int32_t)generation, std::memory_order_relaxed);
        row[i].nextFree = (i + 1 < size) ? makeSlot(a, i + 1) : VRAK_WEAK_REFERENCE_SLOT_NONE;
    }
    manager->rowFreeHead[a] = makeSlot(a, 0);
    manager->rowFreeTail[a] = makeSlot(a, size - 1);
    manager->rowInUse[a] = 0;
    manager->rowReleased[a] = 0;
    manager->capacity += size;
    if (a > 0) {
        ++manager->emptyRowCount;
    }
}

/* Allocates and builds the next row (area held); false at the limits. */
bool addRowEA(VRAKWeakReferenceManager *manager)
{
    static const char *const METHOD_NAME = "VRAKWeakReferenceManager_grow";
    if (manager->rowCount >= VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT || manager->capacity >= manager->maxCount) {
        return false;
    }
    const int32_t a = manager->rowCount;
    const uint64_t doubled = (uint64_t)manager->initCount << a;
    const uint64_t room = (uint64_t)manager->maxCount - manager->capacity;
    const uint32_t size = (uint32_t)(doubled < room ? doubled : room);
    if (size == 0 || size > VRAK_WEAK_REFERENCE_SLOT_INDEX_MASK + 1u) {
        return false;
    }
    VRAKWeakReferent *row = nullptr;
    if (!ORXOsapiHeap_allocateArray(&row, size, struct VRAKWeakReferent)) {
        MLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Weak referent row");
        return false;
    }
    manager->rowSize[a] = size;
    buildRowEA(manager, a, row, 0);
    /* release: lock-free readers that find a slot of this row see it built. */
    rowOf(manager, a).store(row, std::memory_order_release);
    manager->rowCount = a + 1;
    return true;
}

/* The first free slot of the lowest row that has one, building a released
 * row again or adding a row when none has (area held); SLOT_NONE at the
 * limits. The slot stays free until takeSlotEA. */
uint32_t pickFreeSlotEA(VRAKWeakReferenceManager *manager)
{
    for (int32_t a = 0; a < manager->rowCount; ++a) {
        if (manager->rowFreeHead[a] != VRAK_WEAK_REFERENCE_SLOT_NONE) {
            return manager->rowFreeHead[a];
        }
    }
    for (int32_t a = 0; a < manager->rowCount; ++a) {
        if (manager->rowReleased[a]) {
            buildRowEA(manager, a, manager->rows[a], manager->rowGenerationFloor[a]);
            return manager->rowFreeHead[a];
        }
    }
    return addRowEA(manager) ? manager->rowFreeHead[manager->rowCount - 1] : VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* Takes slot, the head of its row's free list, into use (area held). */
void takeSlotEA(VRAKWeakReferenceManager *manager, uint32_t slot, VRAKWeakReferent *referent)
{
    const int32_t a = rowOfSlot(slot);
    manager->rowFreeHead[a] = referent->nextFree;
    if (manager->rowFreeHead[a] == VRAK_WEAK_REFERENCE_SLOT_NONE) {
        manager->rowFreeTail[a] = VRAK_WEAK_REFERENCE_SLOT_NONE;
    }
    referent->nextFree = VRAK_WEAK_REFERENCE_SLOT_NONE;
    if (a > 0 && manager->rowInUse[a] == 0) {
        --manager->emptyRowCount;
    }
    ++manager->rowInUse[a];
    ++manager->inUse;
    if (manager->inUse > manager->inUseMax) {
        manager->inUseMax = manager->inUse;
    }
}

/* Puts slot back at the tail of its row's free list (area held). */
void returnSlotEA(VRAKWeakReferenceManager *manager, uint32_t slot, VRAKWeakReferent *referent)
{
    const int32_t a = rowOfSlot(slot);
    referent->nextFree = VRAK_WEAK_REFERENCE_SLOT_NONE;
    VRAKWeakReferent *tail = vrakWeakReferenceManagerReferentOf(manager, manager->rowFreeTail[a]);
    if (tail != nullptr) {
        tail->nextFree = slot;
    } else {
        manager->rowFreeHead[a] = slot;
    }
    manager->rowFreeTail[a] = slot;
    --manager->rowInUse[a];
    --manager->inUse;
    if (a > 0 && manager->rowInUse[a] == 0) {
        ++manager->emptyRowCount;
    }
}

/* Gives the pages of empty row a back (area held; see the top of the file
 * for why a reader of an old reference may still read them). */
void releaseRowEA(VRAKWeakReferenceManager *manager, int32_t a)
{
    VRAKWeakReferent *row = manager->rows[a];
    const uint32_t size = manager->rowSize[a];
    uint32_t highest = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t generation = (uint32_t)generationOf(&row[i]).load(std::memory_order_relaxed);
        highest = generation > highest ? generation : highest;
    }
    manager->rowGenerationFloor[a] = highest;
    manager->rowReleased[a] = 1;
    manager->rowFreeHead[a] = VRAK_WEAK_REFERENCE_SLOT_NONE;
    manager->rowFreeTail[a] = VRAK_WEAK_REFERENCE_SLOT_NONE;
    manager->capacity -= size;
    --manager->emptyRowCount;
    ++manager->releaseCount;
    ORXOsapiHeap_discardPages(row, (size_t)size * sizeof(*row));
}

/* Releases the empty rows above the first whose lower rows (built or not)
 * hold at least twice the referents in use (area held). Referents are
 * given lowest row first, so a row is built again only once every row
 * below it is full: the count must halve from there before the row is
 * released again, and a count that swings around a row's edge does not
 * release and rebuild it each time. */
void releaseEmptyRowsEA(VRAKWeakReferenceManager *manager)
{
    uint64_t below = manager->rowSize[0];
    for (int32_t a = 1; a < manager->rowCount && manager->emptyRowCount > 0; ++a) {
        if (!manager->rowReleased[a] && manager->rowInUse[a] == 0 && (uint64_t)manager->inUse * 2 <= below) {
            releaseRowEA(manager, a);
        }
        below += manager->rowSize[a];
    }
}

/* An empty reference. */
void clearReference(VRAKWeakReference *reference)
{
    reference->manager = nullptr;
    reference->slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    reference->generation = 0;
}

/* A reference to the referent of slot in its current life; 0 and an empty
 * reference for no slot (none, retired). */
int32_t referenceToSlot(VRAKWeakReferenceManager *manager, VRAKWeakReference *reference, uint32_t slot)
{
    VRAKWeakReferent *referent = vrakWeakReferenceManagerReferentOf(manager, slot);
    if (referent == nullptr) {
        clearReference(reference);
        return 0;
    }
    reference->manager = manager;
    reference->slot = slot;
    reference->generation = (uint32_t)generationOf(referent).load(std::memory_order_acquire);
    return 1;
}

} // namespace

VRAKWeakReferent *vrakWeakReferenceManagerReferentOf(VRAKWeakReferenceManager *manager, uint32_t slot) noexcept
{
    if (manager == nullptr || slot == VRAK_WEAK_REFERENCE_SLOT_NONE || slot == VRAK_WEAK_REFERENCE_SLOT_RETIRED) {
        return nullptr;
    }
    const int32_t row = (int32_t)(slot >> VRAK_WEAK_REFERENCE_SLOT_ROW_SHIFT);
    const uint32_t index = slot & VRAK_WEAK_REFERENCE_SLOT_INDEX_MASK;
    /* acquire: pairs with the release that published the row. */
    VRAKWeakReferent *referents = rowOf(manager, row).load(std::memory_order_acquire);
    if (referents == nullptr || index >= manager->rowSize[row]) {
        return nullptr;
    }
    return &referents[index];
}

VRAKSkiplistNode *vrakWeakReferenceResolve(const VRAKWeakReference *reference, const VRAKTable *table) noexcept
{
    VRAKWeakReferent *referent = vrakWeakReferenceManagerReferentOf(reference->manager, reference->slot);
    if (referent == nullptr) {
        return nullptr;
    }
    /* acquire on all three: a node stored after a generation change is seen
     * only together with that change on the second generation load. */
    const int32_t before = generationOf(referent).load(std::memory_order_acquire);
    if ((uint32_t)before != reference->generation) {
        return nullptr;
    }
    VRAKSkiplistNode *node = nodeOf(referent).load(std::memory_order_acquire);
    /* acquire: the table is stored (release) before the node when a slot is
     * given, and cleared after the generation moves on when it is taken
     * back, so a table read that belongs to another life of the slot makes
     * the second generation load differ. One manager serves every table of a
     * database: a reference to another table's record must not resolve here. */
    const VRAKTable *owner = tableOf(referent).load(std::memory_order_acquire);
    const int32_t after = generationOf(referent).load(std::memory_order_acquire);
    if (after != before || owner != table) {
        return nullptr;
    }
    return node;
}

extern "C" {

struct VRAKWeakReferenceManager *VRAKWeakReferenceManager_new(int32_t initCount, int32_t maxCount,
                                                              struct VRAKExclusiveArea *ea) noexcept
{
    static const char *const METHOD_NAME = "VRAKWeakReferenceManager_new";
    VRAKWeakReferenceManager *manager = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&manager, struct VRAKWeakReferenceManager)) {
        MLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Weak reference manager");
        return nullptr;
    }
    manager->ea = ea;
    uint32_t maximum = (uint32_t)maxCount;
    if (maximum > VRAK_WEAK_REFERENCE_MANAGER_COUNT_LIMIT) {
        maximum = VRAK_WEAK_REFERENCE_MANAGER_COUNT_LIMIT;
    }
    manager->maxCount = maximum;
    const uint32_t minimumInit = (maximum + 131070u) / 131071u; /* ceil(max / 131071) */
    const uint32_t given = initCount > 0 ? (uint32_t)initCount : 0u;
    manager->initCount = given > minimumInit ? given : minimumInit;
    if (!addRowEA(manager)) {
        MLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                   "First sub-array of weak referents");
        VRAKWeakReferenceManager_delete(manager);
        return nullptr;
    }
    return manager;
}

void VRAKWeakReferenceManager_delete(struct VRAKWeakReferenceManager *manager) noexcept
{
    if (manager == nullptr) {
        return;
    }
    for (int32_t r = 0; r < manager->rowCount; ++r) {
        if (manager->rows[r] != nullptr) {
            ORXOsapiHeap_freeArray(manager->rows[r]);
        }
    }
    memset(manager, 0, sizeof(*manager));
    ORXOsapiHeap_freeStructure(manager);
}

uint32_t VRAKWeakReferenceManager_getWeakRefCountInit(const struct VRAKWeakReferenceManager *manager) noexcept
{
    return manager->initCount;
}

uint32_t VRAKWeakReferenceManager_getWeakRefCountMax(const struct VRAKWeakReferenceManager *manager) noexcept
{
    return manager->maxCount;
}

int32_t VRAKWeakReferenceManager_addWeakReferenceTableEA(struct VRAKWeakReferenceManager *manager,
                                                         struct VRAKWeakReference *reference,
                                                         struct VRAKSkiplistNode *node, struct VRAKTable *table,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWeakReferenceManager_addWeakReferenceTableEA";
    if (!enterManager(manager, worker, METHOD_NAME)) {
        return 0;
    }
    const uint32_t slot = pickFreeSlotEA(manager);
    VRAKWeakReferent *referent = vrakWeakReferenceManagerReferentOf(manager, slot);
    if (referent == nullptr) {
        MLOG(ORX_LOG_BIT_WARNING, METHOD_NAME, VRAK_LOG_WEAK_REFERENCE_MANAGER_OUT_OF_REFERENCES);
        clearReference(reference);
        leaveManager(manager, worker, METHOD_NAME);
        return 0;
    }
    /* The generation moves on (release) before the node is set (release):
     * see the top of the file. */
    const int32_t generation = generationOf(referent).fetch_add(1, std::memory_order_release) + 1;
    tableOf(referent).store(table, std::memory_order_release);
    nodeOf(referent).store(node, std::memory_order_release);
    uint32_t held = VRAK_WEAK_REFERENCE_SLOT_NONE;
    if (!vrakAdminSlotOf(vrakTableAdminOf(table, node))
             .compare_exchange_strong(held, slot, std::memory_order_acq_rel, std::memory_order_acquire)) {
        /* Another thread gave the record a reference meanwhile, or removed
         * it: the referent goes back unused. */
        generationOf(referent).fetch_add(1, std::memory_order_release);
        nodeOf(referent).store(nullptr, std::memory_order_release);
        tableOf(referent).store(nullptr, std::memory_order_release);
        const int32_t given = referenceToSlot(manager, reference, held);
        leaveManager(manager, worker, METHOD_NAME);
        return given;
    }
    reference->manager = manager;
    reference->slot = slot;
    reference->generation = (uint32_t)generation;
    takeSlotEA(manager, slot, referent);
    return leaveManager(manager, worker, METHOD_NAME) ? 1 : 0;
}

int32_t VRAKWeakReferenceManager_getWeakReferenceTableEA(struct VRAKWeakReferenceManager *manager,
                                                         struct VRAKWeakReference *reference,
                                                         struct VRAKSkiplistNode *node, struct VRAKTable *table,
                                                         struct VRAKWorker *worker) noexcept
{
    std::atomic_ref<uint32_t> slotWord = vrakAdminSlotOf(vrakTableAdminOf(table, node));
    const uint32_t slot = slotWord.load(std::memory_order_acquire);
    if (slot == VRAK_WEAK_REFERENCE_SLOT_NONE) {
        return VRAKWeakReferenceManager_addWeakReferenceTableEA(manager, reference, node, table, worker);
    }
    /* The word moves on from a slot only when the record is removed: a
     * generation read after that may be a later holder's. */
    if (referenceToSlot(manager, reference, slot) && slotWord.load(std::memory_order_acquire) == slot) {
        return 1;
    }
    clearReference(reference);
    return 0;
}

int32_t VRAKWeakReferenceManager_lookupWeakReference(struct VRAKWeakReferenceManager *manager,
                                                     struct VRAKWeakReference *reference, struct VRAKSkiplistNode *node,
                                                     struct VRAKTable *table) noexcept
{
    std::atomic_ref<uint32_t> slotWord = vrakAdminSlotOf(vrakTableAdminOf(table, node));
    /* acquire: pairs with the release that wrote the slot after the
     * referent's generation moved on. */
    const uint32_t slot = slotWord.load(std::memory_order_acquire);
    if (referenceToSlot(manager, reference, slot) && slotWord.load(std::memory_order_acquire) == slot) {
        return 1;
    }
    clearReference(reference);
    return 0;
}

/* The table retires the record's slot word before it takes the referent
 * back (VRAKTable_removeRecordTableEA), so that no reference is given to
 * the record again. */
int32_t VRAKWeakReferenceManager_removeWeakReferent(struct VRAKWeakReferenceManager *manager, uint32_t slot,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWeakReferenceManager_removeWeakReferent";
    if (!enterManager(manager, worker, METHOD_NAME)) {
        return 0;
    }
    VRAKWeakReferent *referent = vrakWeakReferenceManagerReferentOf(manager, slot);
    if (referent == nullptr) {
        leaveManager(manager, worker, METHOD_NAME);
        return 0;
    }
    VRAKSkiplistNode *node = nodeOf(referent).load(std::memory_order_relaxed);
    if (node != nullptr && referent->table != nullptr) {
        /* A record still naming the slot forgets it; a retired one stays
         * retired. */
        uint32_t held = slot;
        (void)vrakAdminSlotOf(vrakTableAdminOf(referent->table, node))
            .compare_exchange_strong(held, VRAK_WEAK_REFERENCE_SLOT_NONE, std::memory_order_acq_rel,
                                     std::memory_order_relaxed);
    }
    /* The generation moves on before the node is cleared (both release). */
    generationOf(referent).fetch_add(1, std::memory_order_release);
    nodeOf(referent).store(nullptr, std::memory_order_release);
    tableOf(referent).store(nullptr, std::memory_order_release);
    returnSlotEA(manager, slot, referent);
    if (manager->emptyRowCount > 0) {
        releaseEmptyRowsEA(manager);
    }
    return leaveManager(manager, worker, METHOD_NAME) ? 1 : 0;
}

} // extern "C"
