/* Tables: creation, binding cursors, asserting and removing records, removing
 * the table, and the epoch-based clean-up.
 *
 * Ownership: the table owns its index, its record pool (through the record
 * allocator), its three type descriptions and its records. The areas, the
 * node allocator and the weak-reference manager belong to the creator (the
 * database); the table counts its uses of the two areas.
 *
 * Locks: the table area serializes every change of the index, the records'
 * administration areas, the epoch, the deferred list and the pool. The cursor
 * area (level above every table area) guards the cursor list and the switch to
 * the removed epoch, and is entered with the table area held.
 *
 * Reclamation: a removed record leaves the index first, then the table epoch
 * advances and the new value becomes the record's removal epoch r. A cursor
 * stores 1 in its epoch word's low half, then reads the table epoch e and
 * stores it (VRAKTableEpoch_startCursor). All four steps are sequentially
 * consistent, so when the clean-up reads a cursor's word after advancing the
 * epoch to r, either the cursor's 1 or e is visible (then e < r: hold the
 * record back), or the cursor started after the advance and cannot reach the
 * record, which had already left the index. A cursor caught in the
 * "starting" state (1) may have read an older epoch and still walk to the
 * record, so it holds every record back; the state lasts a few instructions.
 * Finishing clears the low half with release ordering, and the clean-up
 * reads it with acquire, so everything the reader did with a record happens
 * before the record is reused.
 *
 * A removed record that has a record area is freed only after the clean-up
 * has entered and left that area (table area held; the record area's level
 * is above the table area's, as every assert with an area enters it so). A
 * holder of the area that reopens the record by its weak reference without
 * a cursor (VRAKTable_reopenRecordRecordEA) either read the reference before
 * the removal moved its generation on, and then leaves the area before the
 * clean-up's pass ends, or reads it after, through the area's release and
 * acquire, and finds it stale. A clean-up that may not enter the area (its
 * worker holds an area at or above that level) leaves the record for a
 * later clean-up.
 *
 * A key directory that has been replaced by a larger one (KeyDirectory.cpp)
 * is retired the same way: out of readers' reach first, then an epoch
 * advance dates it, so the table epoch also steps once per retired
 * directory, and the clean-up frees it under the same rule.
 *
 * Lifecycle: VRAKTable_new -> bind cursors -> assert / remove (table area)
 * -> VRAKTable_removeTableTableEA -> VRAKTable_cleanup until finished ->
 * VRAKTable_delete.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/table/Table_impl.h"
#include "vrak/table/WeakReference.h"
#include "vrak/worker/Worker.h"

namespace {

#define TLOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                         \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_TABLE, (WORKER), (METHOD), (TMPL),           \
               ##__VA_ARGS__)
#define TLOG_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_TABLE, (WORKER), (METHOD), (TMPL),      \
                    (FORMAT), ##__VA_ARGS__)

void addAreaUse(VRAKExclusiveArea *area, int32_t delta)
{
    if (area != nullptr) {
        std::atomic_ref<int32_t>(area->refCount).fetch_add(delta, std::memory_order_acq_rel);
    }
}

VRAKOrderedDataType *copyType(const VRAKOrderedDataType *description)
{
    VRAKOrderedDataType *type = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&type, struct VRAKOrderedDataType)) {
        return nullptr;
    }
    VRAKOrderedDataType_define(type, description->size, description->alignment, description->compareFnc,
                               description->printFnc);
    return type;
}

void freeType(VRAKOrderedDataType *type)
{
    if (type != nullptr) {
        ORXOsapiHeap_freeStructure(type);
    }
}

/* Frees one removed record (table area held). */
void freeRecordEA(VRAKTable *table, VRAKSkiplistNode *node, VRAKWorker *worker)
{
    char *record = vrakTableRecordOf(node);
    VRAKRecordAdminArea *admin = vrakTableAdminOf(table, node);
    addAreaUse(vrakAdminRecordEaOf(admin).load(std::memory_order_relaxed), -1);
    if (table->recordFinalizeFnc != nullptr) {
        table->recordFinalizeFnc(table->recordFinalizeParam, record + table->keyOffset,
                                 table->readOnlyType != nullptr ? record + table->readOnlyAreaOffset : nullptr,
                                 table->readWriteType != nullptr ? record + table->readWriteAreaOffset : nullptr,
                                 worker);
    }
    VRAKHashedSkiplist_deleteNode(table->index, node);
    table->recordAllocator->returnRecordFnc(table->recordPool, record);
}

/* Waits until nobody is inside the removed record's area (when it has
 * one): a reopen under that area (VRAKTable_reopenRecordRecordEA) that read
 * the record's reference before the removal is over before the record is
 * freed, and a later one finds the reference stale. False when this worker
 * may not enter the area now (the lock order); the record then waits for a
 * later clean-up. */
bool passRecordAreaEA(VRAKTable *table, VRAKSkiplistNode *node, VRAKWorker *worker)
{
    VRAKExclusiveArea *area = vrakAdminRecordEaOf(vrakTableAdminOf(table, node)).load(std::memory_order_relaxed);
    if (area == nullptr) {
        return true;
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        return false;
    }
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
    return true;
}

/* The free records a table's pool keeps at least after a clean-up: enough
 * for a table that shrank to grow back to half again its size without a
 * heap allocation, and never fewer than its initial records. */
constexpr int32_t kRecordReserveMinimum = 16;

int32_t recordReserve(VRAKFastBufferPool *pool)
{
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(pool, &info);
    int32_t reserve = info.buffersInUse / 2;
    if (reserve < pool->property.growth.initial) reserve = pool->property.growth.initial;
    return reserve < kRecordReserveMinimum ? kRecordReserveMinimum : reserve;
}

/* After a clean-up freed records (table area held): the default record pool
 * gives its wholly free blocks back to the heap beyond the reserve, so the
 * memory of records that came and went in a burst (the endpoints of peers
 * that left) does not stay with the table for good. The clean-up runs on the
 * database's own thread, off the paths that assert and remove. The bytes
 * given back are noted for the heap's release to the system. */
void trimRecordPoolEA(VRAKTable *table)
{
    if (table->recordPool == nullptr || table->recordAllocator == nullptr ||
        table->recordAllocator->returnRecordFnc != VRAKFastBufferPool_returnBuffer) {
        return;
    }
    ORXOsapiHeap_noteReleasedBytes(VRAKFastBufferPool_trim(table->recordPool, recordReserve(table->recordPool)));
}

/* Frees the removed records that no started cursor holds back (table area
 * held, cursor area not): the clean-up of a table that is not finished. */
int32_t freeReleasedRecordsEA(VRAKTable *table, VRAKWorker *worker)
{
    if (table->deferredList == nullptr) {
        return 1;
    }
    struct TrimOnExit {
        VRAKTable *table;
        bool freed = false;
        ~TrimOnExit()
        {
            if (freed) trimRecordPoolEA(table);
        }
    } trim{table};
    int32_t ok = 1;
    bool cursorAreaHeld = false;
    VRAKSkiplistNode **link = &table->deferredList;
    while (*link != nullptr) {
        VRAKSkiplistNode *node = *link;
        VRAKRecordAdminArea *admin = vrakTableAdminOf(table, node);
        if (!cursorAreaHeld) {
            if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->cursorEa)) {
                return 0;
            }
            cursorAreaHeld = true;
        }
        if (vrakTableAnyCursorHoldsBackEA(table, vrakAdminRemovalEpochOf(admin).load(std::memory_order_relaxed))) {
            link = &admin->nextRemoved;
            continue;
        }
        cursorAreaHeld = false;
        if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa)) {
            ok = 0;
        }
        if (!passRecordAreaEA(table, node, worker)) {
            link = &admin->nextRemoved;
            if (!ok) {
                return 0;
            }
            continue;
        }
        *link = admin->nextRemoved;
        freeRecordEA(table, node, worker);
        trim.freed = true;
        if (!ok) {
            return 0;
        }
    }
    if (cursorAreaHeld && !VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa)) {
        return 0;
    }
    return ok;
}

/* Frees the retired key directories that no started cursor holds back. */
int32_t freeReleasedKeyDirectoriesEA(VRAKTable *table, VRAKWorker *worker)
{
    if (table->retiredKeyDirectories == nullptr) {
        return 1;
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->cursorEa)) {
        return 0;
    }
    vrakTableKeyDirectoryFreeRetiredEA(table, false);
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa);
}

} // namespace

bool vrakTableAnyCursorHoldsBackEA(VRAKTable *table, int32_t removal) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->cursorList); n != nullptr; n = n->next) {
        /* seq_cst against the start of cursors; see the top of the file. */
        const uint64_t word = vrakCursorEpochOf(reinterpret_cast<VRAKCursor *>(n)).load(std::memory_order_seq_cst);
        if (vrakTableCursorHoldsBack((uint32_t)(word & VRAK_CURSOR_EPOCH_LOW_MASK), removal)) {
            return true;
        }
    }
    return false;
}

std::atomic<VRAKTableFaultHook> vrakTableFaultHook{nullptr};

extern "C" {

struct VRAKTable *
VRAKTable_new(const char *name, const struct VRAKOrderedDataType *keyDescription,
              const struct VRAKOrderedDataType *readOnlyDescription,
              const struct VRAKOrderedDataType *readWriteDescription,
              const struct VRAKHashedSkiplistProperty *hashDescription, struct VRAKSkiplistDescription *nodeAllocator,
              const struct VRAKFastBufferPoolGrowthProperty *growth,
              struct VRAKWeakReferenceManager *weakReferenceManager, struct VRAKExclusiveArea *tableEa,
              struct VRAKExclusiveArea *cursorEa, VRAKTableFinalizeFunction tableFinalizeFnc, void *tableFinalizeParam,
              VRAKTableRecordFinalizeFunction recordFinalizeFnc, void *recordFinalizeParam, void *userData) noexcept
{
    static const char *const METHOD_NAME = "VRAKTable_new";
    if (keyDescription == nullptr || growth == nullptr || nodeAllocator == nullptr) {
        TLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                   "key description, growth or node allocator is NULL");
        return nullptr;
    }
    VRAKTable *table = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&table, struct VRAKTable)) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKTable));
        return nullptr;
    }
    if (name != nullptr) {
        strncpy(table->name, name, VRAK_TABLE_NAME_MAX);
        table->name[VRAK_TABLE_NAME_MAX] = '\0';
    }
    table->tableEa = tableEa;
    table->cursorEa = cursorEa;
    table->weakReferenceManager = weakReferenceManager;
    table->keyType = copyType(keyDescription);
    if (table->keyType == nullptr) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKOrderedDataType));
        goto fail;
    }
    if (readOnlyDescription != nullptr && (table->readOnlyType = copyType(readOnlyDescription)) == nullptr) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKOrderedDataType));
        goto fail;
    }
    if (readWriteDescription != nullptr && (table->readWriteType = copyType(readWriteDescription)) == nullptr) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKOrderedDataType));
        goto fail;
    }
    table->tableFinalizeFnc = tableFinalizeFnc;
    table->tableFinalizeParam = tableFinalizeParam;
    table->recordFinalizeFnc = recordFinalizeFnc;
    table->recordFinalizeParam = recordFinalizeParam;
    table->userData = userData;
    table->finalized = 0;
    if (!ORXOsapiHeap_allocateStructure(&table->recordAllocator, struct VRAKRecordAllocator)) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKRecordAllocator));
        table->recordAllocator = nullptr;
        goto fail;
    }
    *table->recordAllocator = VRAK_RECORD_ALLOCATOR_DEFAULT;
    if (!table->recordAllocator->initializeFnc(table, growth, table->keyType->size, table->keyType->alignment,
                                               (int32_t)sizeof(struct VRAKRecordAdminArea),
                                               (int32_t)alignof(struct VRAKRecordAdminArea),
                                               table->readOnlyType != nullptr ? table->readOnlyType->size : 0,
                                               table->readOnlyType != nullptr ? table->readOnlyType->alignment : 1,
                                               table->readWriteType != nullptr ? table->readWriteType->size : 0,
                                               table->readWriteType != nullptr ? table->readWriteType->alignment : 1)) {
        TLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Record allocator");
        goto fail;
    }
    table->index = VRAKHashedSkiplist_new(nodeAllocator, table->keyType->compareFnc, hashDescription);
    if (table->index == nullptr) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "init hashed skiplist inside table");
        goto fail;
    }
    addAreaUse(cursorEa, 1);
    addAreaUse(tableEa, 1);
    VRAKInlineList_init(&table->cursorList);
    table->deferredList = nullptr;
    vrakTableEpochOf(table).store(VRAK_TABLE_EPOCH_INITIAL, std::memory_order_relaxed);
    return table;

fail:
    if (table->recordPool != nullptr && table->recordAllocator != nullptr) {
        table->recordAllocator->finalizeFnc(table->recordPool);
    }
    if (table->recordAllocator != nullptr) {
        ORXOsapiHeap_freeStructure(table->recordAllocator);
    }
    freeType(table->keyType);
    freeType(table->readOnlyType);
    freeType(table->readWriteType);
    ORXOsapiHeap_freeStructure(table);
    return nullptr;
}

void VRAKTable_delete(struct VRAKTable *table) noexcept
{
    if (table == nullptr) {
        return;
    }
    addAreaUse(table->cursorEa, -1);
    addAreaUse(table->tableEa, -1);
    vrakTableKeyDirectoryDeleteAll(table);
    VRAKHashedSkiplist_delete(table->index);
    if (table->recordAllocator != nullptr) {
        table->recordAllocator->finalizeFnc(table->recordPool);
        ORXOsapiHeap_freeStructure(table->recordAllocator);
    }
    freeType(table->keyType);
    freeType(table->readOnlyType);
    freeType(table->readWriteType);
    memset(table, 0, sizeof(*table));
    ORXOsapiHeap_freeStructure(table);
}

int32_t VRAKTable_bindCursor(struct VRAKTable *table, struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    cursor->worker = worker;
    cursor->node.inlineList = nullptr;
    cursor->node.next = nullptr;
    cursor->node.prev = nullptr;
    vrakCursorStateOf(cursor).store(0, std::memory_order_relaxed);
    cursor->currentNode = nullptr;
    cursor->cursorEa = table->cursorEa;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->cursorEa)) {
        return 0;
    }
    bool linked = false;
    if (vrakTableEpochOf(table).load(std::memory_order_relaxed) != VRAK_TABLE_EPOCH_REMOVED) {
        cursor->savedModificationEpoch = 0;
        vrakCursorEpochOf(cursor).store(0, std::memory_order_relaxed);
        cursor->table = table;
        VRAKInlineList_addNodeToFrontEA(&table->cursorList, &cursor->node);
        vrakCursorStateOf(cursor).store(VRAK_CURSOR_STATE_BOUND, std::memory_order_relaxed);
        linked = true;
    }
    const int32_t left = VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa);
    return (linked && left) ? 1 : 0;
}

void VRAKTable_setFaultHookTestOnly(VRAKTableFaultHook hook) noexcept
{
    vrakTableFaultHook.store(hook, std::memory_order_relaxed);
}

struct VRAKSkiplistNode *VRAKTable_assertRecordTableEA(struct VRAKTable *table, int32_t *failReason,
                                                       int32_t *alreadyExists, const void *key,
                                                       const void *readOnlyArea,
                                                       struct VRAKExclusiveArea *recordEa) noexcept
{
    static const char *const METHOD_NAME = "VRAKTable_assertRecordTableEA";
    if (vrakTableFaultInjected("assertRecord", failReason)) {
        return nullptr;
    }
    if (vrakTableEpochOf(table).load(std::memory_order_relaxed) == VRAK_TABLE_EPOCH_REMOVED) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED);
        return nullptr;
    }
    VRAKSkiplistNode *existing = vrakTableKeyDirectoryFind(table, key);
    if (existing == nullptr) {
        existing = VRAKHashedSkiplist_findNodeEA(table->index, key);
    }
    if (existing != nullptr) {
        VRAKRecordAdminArea *admin = vrakTableAdminOf(table, existing);
        bool conflict = vrakAdminRecordEaOf(admin).load(std::memory_order_relaxed) != recordEa;
        if (!conflict && readOnlyArea != nullptr && table->readOnlyType != nullptr &&
            table->readOnlyType->compareFnc(vrakTableRecordOf(existing) + table->readOnlyAreaOffset, readOnlyArea) !=
                0) {
            conflict = true;
        }
        if (conflict) {
            vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT);
            return nullptr;
        }
        if (alreadyExists != nullptr) {
            *alreadyExists = 1;
        }
        return existing;
    }
    int32_t noRecord = 0;
    char *record = static_cast<char *>(table->recordAllocator->getRecordFnc(table->recordPool, &noRecord));
    if (record == nullptr || noRecord) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "record");
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return nullptr;
    }
    memcpy(record + table->keyOffset, key, (size_t)table->keyType->size);
    if (readOnlyArea != nullptr && table->readOnlyType != nullptr && table->readOnlyType->size != 0) {
        memcpy(record + table->readOnlyAreaOffset, readOnlyArea, (size_t)table->readOnlyType->size);
    }
    /* After the key and the read-only area: it publishes them (release). */
    VRAKRecordAdminArea_init(reinterpret_cast<VRAKRecordAdminArea *>(record + table->adminAreaOffset), recordEa);
    int32_t existed = 0;
    VRAKSkiplistNode *node = VRAKHashedSkiplist_assertNodeEA(table->index, &existed, record, 0);
    if (node == nullptr || existed) {
        TLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "assertNodeEA");
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        table->recordAllocator->returnRecordFnc(table->recordPool, record);
        return nullptr;
    }
    vrakTableKeyDirectoryInsertEA(table, node);
    addAreaUse(recordEa, 1);
    if (alreadyExists != nullptr) {
        *alreadyExists = 0;
    }
    return node;
}

int32_t VRAKTable_removeRecordTableEA(struct VRAKTable *table, int32_t *failReason, const void *key,
                                      struct VRAKWorker *worker) noexcept
{
    if (vrakTableFaultInjected("removeRecord", failReason)) {
        return 0;
    }
    VRAKSkiplistNode *node = VRAKHashedSkiplist_removeNodeEA(table->index, key);
    if (node == nullptr) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return 0;
    }
    vrakTableKeyDirectoryRemoveEA(table, node);
    VRAKRecordAdminArea *admin = vrakTableAdminOf(table, node);
    if (vrakAdminRemovalEpochOf(admin).load(std::memory_order_relaxed) != 0) {
        /* Already waiting in the deferred list: linking it again would
         * close the list on itself and the clean-up would never end. */
        TLOG(ORX_LOG_BIT_ERROR, worker, "VRAKTable_removeRecordTableEA", VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
             table->name);
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED);
        return 0;
    }
    /* Retired in one exchange: a lock-free reader giving the record its
     * first reference at this moment either lost (its referent goes back)
     * or won (its slot is taken back here), never leaving a referent to a
     * record that is freed later. */
    const uint32_t slot = vrakAdminSlotOf(admin).exchange(VRAK_WEAK_REFERENCE_SLOT_RETIRED, std::memory_order_acq_rel);
    if (slot != VRAK_WEAK_REFERENCE_SLOT_NONE && table->weakReferenceManager != nullptr) {
        VRAKWeakReferenceManager_removeWeakReferent(table->weakReferenceManager, slot, worker);
    }
    /* The record left the index before the epoch advances (see the
     * reclamation argument at the top of this file). */
    /* release: continues the record's publication for lock-free readers
     * that load this word with acquire (they get everything the writers of
     * the record did under the table area). */
    vrakAdminRemovalEpochOf(admin).store(vrakTableAdvanceEpochEA(table), std::memory_order_release);
    admin->nextRemoved = table->deferredList;
    table->deferredList = node;
    return 1;
}

int32_t VRAKTable_removeTableTableEA(struct VRAKTable *table, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKTable_removeTableTableEA";
    for (;;) {
        VRAKSkiplistNode *first = nullptr;
        if (!VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(table->index, &first) || first == nullptr) {
            break;
        }
        if (!VRAKTable_removeRecordTableEA(table, nullptr, vrakTableRecordOf(first) + table->keyOffset, worker)) {
            TLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ALREADY_DESTROYED_s, "node");
            return 0;
        }
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->cursorEa)) {
        return 0;
    }
    vrakTableEpochOf(table).store(VRAK_TABLE_EPOCH_REMOVED, std::memory_order_seq_cst);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->cursorList); n != nullptr; n = n->next) {
        VRAKCursor *cursor = reinterpret_cast<VRAKCursor *>(n);
        /* seq_cst: a cursor that starts concurrently either sees this bit in
         * its compare-and-swap or sees the removed table epoch. */
        vrakCursorEpochOf(cursor).fetch_or(VRAK_CURSOR_EPOCH_TABLE_REMOVED, std::memory_order_seq_cst);
    }
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa);
}

int32_t VRAKTable_cleanup(struct VRAKTable *table, int32_t *finished, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->tableEa)) {
        return 0;
    }
    int32_t ok = 1;
    if (table->finalized) {
        if (finished != nullptr) {
            *finished = 1;
        }
        return VRAKWorker_leaveExclusiveArea(worker, nullptr, table->tableEa);
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, table->cursorEa)) {
        VRAKWorker_leaveExclusiveArea(worker, nullptr, table->tableEa);
        return 0;
    }
    bool tableFinished = false;
    if (vrakTableEpochOf(table).load(std::memory_order_relaxed) == VRAK_TABLE_EPOCH_REMOVED) {
        tableFinished = true;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->cursorList); n != nullptr; n = n->next) {
            /* acquire: pairs with the release of VRAKCursor_finish, so the
             * finished reader's accesses happen before the frees below. */
            const uint64_t word = vrakCursorEpochOf(reinterpret_cast<VRAKCursor *>(n)).load(std::memory_order_seq_cst);
            if ((word & VRAK_CURSOR_EPOCH_LOW_MASK) != 0) {
                tableFinished = false;
                break;
            }
        }
    }
    if (tableFinished) {
        VRAKInlineListNode *n;
        while ((n = VRAKInlineList_getFirst(&table->cursorList)) != nullptr) {
            VRAKCursor *cursor = reinterpret_cast<VRAKCursor *>(n);
            /* Tells VRAKCursor_unbind that the list it was in is gone. */
            vrakCursorEpochOf(cursor).fetch_or(VRAK_CURSOR_EPOCH_TABLE_FINALIZED, std::memory_order_release);
            VRAKInlineList_removeNodeEA(&table->cursorList, n);
        }
        /* The table keeps its uses of the two areas until it is deleted: a
         * finalized table can still be reached (through the database's
         * table of tables, by another thread's clean-up, which enters the
         * table area first) until its owner deletes it. */
        if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa)) {
            ok = 0;
        }
        while (table->deferredList != nullptr && passRecordAreaEA(table, table->deferredList, worker)) {
            VRAKSkiplistNode *node = table->deferredList;
            table->deferredList = vrakTableAdminOf(table, node)->nextRemoved;
            freeRecordEA(table, node, worker);
        }
        if (table->deferredList != nullptr) {
            /* A record area could not be entered: the rest waits for the
             * next clean-up, which finds no cursor and comes back here. */
            if (finished != nullptr) {
                *finished = 0;
            }
            return VRAKWorker_leaveExclusiveArea(worker, nullptr, table->tableEa) && ok;
        }
    }
    if (tableFinished) {
        /* No cursor of the table is started, nor can start again. */
        vrakTableKeyDirectoryDeleteAll(table);
        if (table->tableFinalizeFnc != nullptr) {
            table->tableFinalizeFnc(table->tableFinalizeParam, table->recordFinalizeParam, table->userData, worker);
        }
        table->finalized = 1;
        if (finished != nullptr) {
            *finished = 1;
        }
    } else {
        if (finished != nullptr) {
            *finished = 0;
        }
        if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, table->cursorEa)) {
            ok = 0;
        }
        if (ok && !freeReleasedRecordsEA(table, worker)) {
            ok = 0;
        }
        if (ok && !freeReleasedKeyDirectoriesEA(table, worker)) {
            ok = 0;
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, table->tableEa)) {
        ok = 0;
    }
    return ok;
}

int32_t VRAKTable_getReadWriteAreaSize(const struct VRAKTable *table) noexcept
{
    return table->readWriteType != nullptr ? table->readWriteType->size : 0;
}

const struct VRAKFastBufferPoolGrowthProperty *VRAKTable_getGrowthProperty(const struct VRAKTable *table) noexcept
{
    return table->recordPool != nullptr ? &table->recordPool->property.growth : nullptr;
}

} // extern "C"
