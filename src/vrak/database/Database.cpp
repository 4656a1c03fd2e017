/* The table database.
 *
 * Ownership: the database owns its node allocator, its weak-reference
 * manager, the table of tables (and through its records every table), the
 * kind of the per-worker cursor on the table of tables, and the list of areas
 * with the areas in it. The database area belongs to the creator.
 *
 * Locks: the database area is the table area of the table of tables and the
 * cursor area of every table; it guards changes of the table of tables, the
 * weak-reference manager and the list of areas. Walks of the table of tables
 * take no lock: each worker uses its own cursor, and the epoch rule of the
 * tables keeps what a started cursor can see.
 *
 * Lifecycle: VRAKDatabase_new -> createTable / createExclusiveAreaEx ... ->
 * removeTable / destroyExclusiveArea -> VRAKDatabase_cleanup (repeatedly,
 * normally from the active database's thread) -> VRAKDatabase_delete.
 */
#include <atomic>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/database/Database.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

extern "C" {
// The definitions carry no extern of their own. They get external linkage from the extern
// declarations in Database.h, because a namespace-scope const is otherwise local to its file in
// C++. Each is an array of one element, so its bare name passes as a pointer to the log macros. A
// template with %s needs exactly one string argument at the call.
const struct ORXLogMessage VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s[1] = {{0x2043000, "!create table %s\n"}};
const struct ORXLogMessage VRAK_LOG_DATABASE_SHORT_LOCK_FAILURE[1] = {{0x2043001, "!lock database\n"}};
const struct ORXLogMessage VRAK_LOG_DATABASE_SHORT_UNLOCK_FAILURE[1] = {{0x2043002, "!unlock database\n"}};
const struct ORXLogMessage VRAK_LOG_DATABASE_GET_CURSOR_FAILURE_s[1] = {{0x2043003, "!get %s cursor\n"}};
const struct ORXLogMessage VRAK_LOG_DATABASE_TABLE_CLEANUP_FAILURE_s[1] = {{0x2043004, "!clean up %s table\n"}};
}

namespace {

// Fills in the module and submodule, so a call gives only level, worker, method, template and
// arguments. The ## before __VA_ARGS__ drops the preceding comma when a template takes no
// arguments. WORKER may be nullptr where a method has no worker, as in
// VRAKDatabase_createCursorPerWorker.
#define DLOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                         \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_DATABASE, (WORKER), (METHOD), (TMPL),        \
               ##__VA_ARGS__)
// Like DLOG, but for the general templates: FORMAT, with its own arguments, is the text that goes
// with the template, such as "Table of tables".
#define DLOG_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_DATABASE, (WORKER), (METHOD), (TMPL),   \
                    (FORMAT), ##__VA_ARGS__)

// Used as the table's name when it is created and again in the clean-up's error message, so the
// two agree.
const char *const TABLE_OF_TABLES_NAME = "tableOfTables";

/* The table named by the key of a record of the table of tables. */
VRAKTable *tableOfKey(const VRAKCursor *cursor)
{
    // The key's bytes are the table's address itself, not a table. memcpy reads them without
    // assuming that the key area is aligned for a pointer. The result stays valid only while
    // something holds the record, such as the started cursor, because freeing the record deletes
    // the table.
    VRAKTable *table;
    memcpy(&table, VRAKCursor_getKeyFnc(cursor), sizeof(table));
    return table;
}

// Record finalizer of the table of tables, set in VRAKDatabase_new. It runs when a removed record
// is freed, not when it is removed, so a worker whose started cursor still sees the record can go
// on using the table. The record has no other areas, so the key alone says what to delete.
void deleteTableOfRecord(void *param, const void *key, const void *readOnlyArea, void *readWriteArea,
                         VRAKWorker *worker)
{
    (void)param;
    (void)readOnlyArea;
    (void)readWriteArea;
    (void)worker;
    VRAKTable *table;
    memcpy(&table, key, sizeof(table));
    VRAKTable_delete(table);
}

/* ---- Per-worker cursors ---------------------------------------------------- */

void *createTableOfTablesCursor(void *param, VRAKWorker *worker)
{
    // The param given at registration is the table of tables itself, so it must exist before the
    // per-worker object is registered.
    VRAKTable *tableOfTables = static_cast<VRAKTable *>(param);
    VRAKCursor *cursor = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&cursor, struct VRAKCursor)) {
        return nullptr;
    }
    if (!VRAKTable_bindCursor(tableOfTables, cursor, worker)) {
        // The cursor was never bound here, so it is freed without VRAKCursor_unbind, unlike in
        // destroyCursor.
        ORXOsapiHeap_freeStructure(cursor);
        return nullptr;
    }
    return cursor;
}

// Counterpart of createTableOfTablesCursor. The unbind has to come before the free because it
// still works on the cursor.
void destroyCursor(void *object, void *param, VRAKWorker *worker)
{
    (void)param;
    VRAKCursor *cursor = static_cast<VRAKCursor *>(object);
    VRAKCursor_unbind(cursor, worker);
    ORXOsapiHeap_freeStructure(cursor);
}

/* A worker's cursor of a table (the per-worker object; the cursor first, so
 * that the object is the cursor to its users), with the cursor its nested
 * uses get while this one is started. */
struct TableCursor {
    // Must stay the first member: the per-worker object and the cursor share one address.
    VRAKCursor cursor;
    // Null until a use is first nested in this one. The nested cursor is then kept for reuse, so
    // the chain is as long as the deepest nesting the worker has reached.
    TableCursor *nested;
};

// Frees the whole chain, not just the worker's first cursor. A worker that once nested two uses
// inside an outer one has three entries to unbind and free here.
void destroyTableCursor(void *object, void *param, VRAKWorker *worker)
{
    (void)param;
    TableCursor *use = static_cast<TableCursor *>(object);
    while (use != nullptr) {
        // Read before the entry is freed, since the link lives inside it.
        TableCursor *nested = use->nested;
        VRAKCursor_unbind(&use->cursor, worker);
        ORXOsapiHeap_freeStructure(use);
        use = nested;
    }
}

// Makes one link of a worker's chain. It serves as the creation function of the per-worker object
// and is also called directly by VRAKCursorPerWorker_assertAndStartCursorFnc for a nested use. The
// table is looked up through the stored weak reference each time, so a link can fail to be made
// although earlier ones exist.
void *createTableCursor(void *param, VRAKWorker *worker)
{
    VRAKCursorPerWorker *perWorker = static_cast<VRAKCursorPerWorker *>(param);
    TableCursor *use = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&use, struct TableCursor)) {
        return nullptr;
    }
    // Ends the chain. Both the loop in destroyTableCursor and the search for a free cursor stop at
    // this null.
    use->nested = nullptr;
    if (!VRAKDatabase_bindCursor(perWorker->database, &use->cursor, &perWorker->tableWeakReference, worker)) {
        ORXOsapiHeap_freeStructure(use);
        return nullptr;
    }
    return use;
}

/* One use of a cursor on the table of tables by the calling worker: its
 * per-worker cursor, started, or (when that cursor is already started by an
 * outer use of the same worker) a cursor of its own, bound and started for
 * this use only. Nested uses happen when a table or record finalizer run by
 * the clean-up creates, finds, binds or removes a table: restarting the outer
 * use's cursor would move it off its record (the clean-up would then remove
 * another table's record) and finish it (its records would no longer be held
 * back). get() is null when no cursor could be had or started. */
class DatabaseTableOfTablesUse {
public:
    // Failure is not reported directly: cursor_ simply stays null, and callers must test get()
    // before using it. Whatever was bound by then is still undone by the destructor.
    DatabaseTableOfTablesUse(VRAKDatabase *database, VRAKWorker *worker) : worker_(worker)
    {
        VRAKCursor *perWorker =
            static_cast<VRAKCursor *>(VRAKWorker_assertObject(worker, database->tableOfTablesCursorPerWorker));
        if (perWorker == nullptr) {
            return;
        }
        // Being started is the sole sign of an outer use. The outer cursor is left untouched, and
        // own_ takes its place for the rest of the constructor.
        if (VRAKCursor_isStarted(perWorker)) {
            // own_ has no initializer, so it is cleared before binding. It stays unset when the
            // per-worker cursor is free, which is why later code goes by ownBound_ and not by the
            // contents of own_.
            memset(&own_, 0, sizeof(own_));
            if (!VRAKTable_bindCursor(database->tableOfTables, &own_, worker)) {
                return;
            }
            // Set before the start is tried, so that a cursor that was bound but could not be
            // started is still unbound in finish().
            ownBound_ = true;
            perWorker = &own_;
        }
        // cursor_ is set only after a successful start, so finish() never ends a cursor that this
        // use did not start.
        if (VRAKCursor_startFnc(perWorker, nullptr)) {
            cursor_ = perWorker;
        }
    }
    ~DatabaseTableOfTablesUse() { finish(); }
    // A copy would finish and unbind the same cursor a second time, and cursor_ could point into
    // the own_ of another object.
    DatabaseTableOfTablesUse(const DatabaseTableOfTablesUse &) = delete;
    DatabaseTableOfTablesUse &operator=(const DatabaseTableOfTablesUse &) = delete;

    VRAKCursor *get() const { return cursor_; }

    /* Ends the use early (before cleaning up the table of tables itself). */
    void finish()
    {
        // Both steps reset their mark, so calling finish() early and again from the destructor
        // does the work once. The cursor is finished before it is unbound. The per-worker cursor
        // is only finished and stays bound for the worker's next use.
        if (cursor_ != nullptr) {
            VRAKCursor_finish(cursor_);
            cursor_ = nullptr;
        }
        if (ownBound_) {
            VRAKCursor_unbind(&own_, worker_);
            ownBound_ = false;
        }
    }

private:
    // Kept because unbinding own_ in finish() needs the worker that bound it.
    VRAKWorker *worker_;
    VRAKCursor *cursor_ = nullptr;
    VRAKCursor own_;
    bool ownBound_ = false;
};

// The caller must hold the database area, since the list is changed here and
// VRAKDatabase_createExclusiveAreaEx adds to it under the same area.
void destroyListedAreas(VRAKDatabase *database, bool all)
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(database->eaList);
    while (n != nullptr) {
        // Taken first, because the entry that contains n may be freed below.
        VRAKInlineListNode *next = n->next;
        // The cast holds because node is the first member of VRAKDatabaseEANode.
        VRAKDatabaseEANode *entry = reinterpret_cast<VRAKDatabaseEANode *>(n);
        // The acquire load pairs with the release in VRAKDatabase_destroyExclusiveArea: once 0 is
        // seen here, the last user's accesses to the area are over and it can be destroyed.
        if (all || std::atomic_ref<int32_t>(entry->ea->refCount).load(std::memory_order_acquire) == 0) {
            // The entry leaves the list before the area and the entry are freed, so the list never
            // links to freed memory.
            VRAKInlineList_removeNodeEA(database->eaList, n);
            VRAKWorkerFactory_destroyExclusiveArea(database->factory, entry->ea);
            ORXOsapiHeap_freeStructure(entry);
        }
        n = next;
    }
}

/* Free nodes the shared node allocator keeps per level at least. */
constexpr int32_t kNodeReserve = 64;
/* Bytes given back to the heap after which a clean-up pass also hands the
 * heap's free pages back to the system. */
constexpr int64_t kHeapReleaseThreshold = 1 << 20;

/* The end of a clean-up pass, after the tables freed their removed records
 * and trimmed their record pools: the node allocator's wholly free blocks go
 * back to the heap, and once enough was given back since the last time, the
 * heap's free pages go back to the system. No area is held here. */
void releaseFreedNodes(VRAKDatabase *database)
{
    // The trim runs first and its result, the bytes given back, is added to the heap's running
    // count. Small passes therefore add up: with the threshold at 1048576 bytes, four passes of
    // 256 KiB each reach it together.
    ORXOsapiHeap_noteReleasedBytes(VRAKSkiplist_trimDefaultAllocatorSafe(&database->nodeAllocator, kNodeReserve));
    (void)ORXOsapiHeap_releaseFreedMemory(kHeapReleaseThreshold);
}

} // namespace

extern "C" {

// Builds the parts in the order they depend on each other: node allocator and weak-reference
// manager first, then the table of tables that uses both, then the cursors on that table. The
// factory and the area are only referenced, so they must outlive the database. Returns null on
// failure with everything built so far undone.
struct VRAKDatabase *VRAKDatabase_new(struct VRAKWorkerFactory *factory, struct VRAKExclusiveArea *ea,
                                      const struct VRAKDatabaseProperty *property, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKDatabase_new";
    // Static, so that property can point to it throughout the call.
    static const struct VRAKDatabaseProperty DEFAULT_PROPERTY = VRAK_DATABASE_PROPERTY_DEFAULT;
    if (property == nullptr) {
        property = &DEFAULT_PROPERTY;
    }
    VRAKDatabase *database = nullptr;
    // The allocator is a structure inside the database, so there is no pointer to test on the fail
    // path. This flag tells whether it has to be deleted.
    bool allocatorMade = false;
    if (!ORXOsapiHeap_allocateStructure(&database, struct VRAKDatabase)) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Database");
        return nullptr;
    }
    database->factory = factory;
    database->ea = ea;
    // Kept for VRAKDatabase_getProperty, which reads this value back from the database and not
    // from the allocator.
    database->initialNodeCount = property->initialNodeCount;
    if (!VRAKSkiplist_newDefaultAllocatorSafe(&database->nodeAllocator, property->maxSkiplistLevel,
                                              (uint32_t)property->initialNodeCount)) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Skiplist allocator");
        goto fail;
    }
    allocatorMade = true;
    database->weakReferenceManager =
        VRAKWeakReferenceManager_new(property->weakRefCountInit, property->weakRefCountMax, ea);
    if (database->weakReferenceManager == nullptr) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Weak reference manager");
        goto fail;
    }
    {
        struct VRAKOrderedDataType key;
        // The key is a pointer compared as a pointer, so walks follow the tables' addresses,
        // neither their names nor the order of their creation. Two tables may have the same name,
        // as their addresses differ.
        VRAKOrderedDataType_define(&key, (int32_t)sizeof(void *), (int32_t)alignof(void *),
                                   VRAKOrderedDataType_comparePointer, nullptr);
        // There is no read-only area, read-write area or hashing: a record is just the key. The
        // same area is passed twice, as table area and as cursor area. deleteTableOfRecord ties
        // the life of each table to that of its record.
        database->tableOfTables =
            VRAKTable_new(TABLE_OF_TABLES_NAME, &key, nullptr, nullptr, nullptr, &database->nodeAllocator,
                          &property->tableOfTablesGrowth, database->weakReferenceManager, ea, ea, nullptr, nullptr,
                          deleteTableOfRecord, nullptr, nullptr);
    }
    if (database->tableOfTables == nullptr) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Table of tables");
        goto fail;
    }
    database->tableOfTablesCursorPerWorker = VRAKWorkerFactory_createObjectPerWorker(
        factory, "tableOfTablesCursor", createTableOfTablesCursor, database->tableOfTables, destroyCursor, nullptr);
    if (database->tableOfTablesCursorPerWorker == nullptr) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                   "Table of tables cursor per worker");
        goto fail;
    }
    // The last step that can fail, so the fail path has nothing to do for the list. A step added
    // after this one would need the list deleted there too.
    database->eaList = VRAKInlineList_new();
    if (database->eaList == nullptr) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "List of EAs");
        goto fail;
    }
    return database;

fail:
    // Undoes the steps in reverse: the cursors are unbound while their table still exists, and the
    // table goes before the manager and the allocator it uses. Members whose step was not reached
    // must read as null here.
    if (database->tableOfTablesCursorPerWorker != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(factory, database->tableOfTablesCursorPerWorker, worker);
    }
    if (database->tableOfTables != nullptr) {
        VRAKTable_delete(database->tableOfTables);
    }
    VRAKWeakReferenceManager_delete(database->weakReferenceManager);
    if (allocatorMade) {
        VRAKSkiplist_deleteDefaultAllocatorSafe(&database->nodeAllocator);
    }
    ORXOsapiHeap_freeStructure(database);
    return nullptr;
}

// One pass over the tables, then the table of tables, the freed nodes and the areas. Returns 0
// when a step fails, and later steps are then left for the next call. *finished is written only
// near the end of a full pass, so callers should set it beforehand, as VRAKDatabase_delete does.
int32_t VRAKDatabase_cleanup(struct VRAKDatabase *database, int32_t *finished, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKDatabase_cleanup";
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *cursor = use.get();
    if (cursor == nullptr) {
        return 0;
    }
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        // The started cursor holds the record back, so the table cannot be deleted during its own
        // clean-up, even if a finalizer run by it removes tables.
        VRAKTable *table = tableOfKey(cursor);
        int32_t tableFinished = 0;
        if (!VRAKTable_cleanup(table, &tableFinished, worker)) {
            DLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_TABLE_CLEANUP_FAILURE_s, table->name);
            return 0;
        }
        // Finished means that the table itself has nothing left to clean. Its record leaves the
        // table of tables now, but the table is deleted only when VRAKTable_cleanup below, or in a
        // later pass, frees that record.
        if (tableFinished) {
            // Removing a record changes the table of tables, so its area is needed. It is taken
            // per record and not for the whole walk, which leaves it free while tables are cleaned
            // and finalizers run.
            if (!VRAKCursor_lockTable(cursor, nullptr)) {
                return 0;
            }
            int32_t alreadyRemoved = 0;
            // The result is kept so that the lock is given back before a failure is acted on.
            // alreadyRemoved is not looked at.
            const int32_t removed = VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved);
            VRAKCursor_unlockTable(cursor);
            if (!removed) {
                return 0;
            }
        }
    }
    // Must come before the clean-up of the table of tables: while this cursor is started, it would
    // hold back the very records removed in the walk above, and their tables would remain for
    // another pass.
    use.finish();
    int32_t tableOfTablesFinished = 0;
    if (!VRAKTable_cleanup(database->tableOfTables, &tableOfTablesFinished, worker)) {
        DLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_TABLE_CLEANUP_FAILURE_s, TABLE_OF_TABLES_NAME);
        return 0;
    }
    // Placed after both clean-ups, so that nodes freed in this pass count, and before the database
    // area is entered.
    releaseFreedNodes(database);
    // Guards the list of areas against VRAKDatabase_createExclusiveAreaEx. *finished is worked out
    // inside the same stay, after unused areas have left the list, so areas freed in this pass no
    // longer count.
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, database->ea)) {
        return 0;
    }
    destroyListedAreas(database, false);
    if (finished != nullptr) {
        /* A table whose record is removed but not yet freed still exists:
         * count it as left until its record is freed. */
        *finished = (database->tableOfTables->index->nodeCount == 0 &&
                     database->tableOfTables->deferredList == nullptr && VRAKInlineList_getSize(database->eaList) == 0)
                        ? 1
                        : 0;
    }
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, database->ea);
}

// Deletes only an empty database: it runs one clean-up pass and returns 0 if tables, unfreed
// records or areas in use remain. The database then still exists and the caller can clean up
// further and call again. A null database counts as deleted.
int32_t VRAKDatabase_delete(struct VRAKDatabase *database, struct VRAKWorker *worker) noexcept
{
    if (database == nullptr) {
        return 1;
    }
    int32_t finished = 0;
    // Success of the pass is not enough. With one area still in use, for example, the pass returns
    // 1 but finished is 0, and nothing is deleted.
    if (!VRAKDatabase_cleanup(database, &finished, worker) || !finished) {
        return 0;
    }
    // A new use, since the clean-up has ended its own. It is needed because a table is removed
    // through a started cursor on it.
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *cursor = use.get();
    if (cursor == nullptr) {
        return 0;
    }
    int32_t alreadyRemoved = 0;
    // Removes the table of tables as a whole, not a record in it. Without this step its clean-up
    // below would not be asked to finish the table.
    if (!VRAKCursor_lockTable(cursor, nullptr) || !VRAKCursor_removeTable(cursor, nullptr, &alreadyRemoved)) {
        return 0;
    }
    // Ends the use before the clean-up, as in VRAKDatabase_cleanup, so that this cursor does not
    // keep the table from finishing.
    use.finish();
    int32_t tableOfTablesFinished = 0;
    if (!VRAKTable_cleanup(database->tableOfTables, &tableOfTablesFinished, worker) || !tableOfTablesFinished) {
        return 0;
    }
    VRAKTable_delete(database->tableOfTables);
    database->tableOfTables = nullptr;
    // The list object alone is left to free: finished was reported only with the list at size 0.
    VRAKInlineList_delete(database->eaList);
    database->eaList = nullptr;
    VRAKWorkerFactory_destroyObjectPerWorker(database->factory, database->tableOfTablesCursorPerWorker, worker);
    // The allocator and the manager go after the table of tables, which was created with both.
    VRAKSkiplist_deleteDefaultAllocatorSafe(&database->nodeAllocator);
    VRAKWeakReferenceManager_delete(database->weakReferenceManager);
    memset(database, 0, sizeof(*database));
    ORXOsapiHeap_freeStructure(database);
    return 1;
}

// Makes the table first and then enters it as a record keyed by its address. Names are not checked
// for duplicates. The weak reference handed out is that of the record, and it is what the other
// methods take to name the table.
int32_t VRAKDatabase_createTable(struct VRAKDatabase *database, struct VRAKWeakReference *tableWeakReference,
                                 const char *name, const struct VRAKOrderedDataType *keyDescription,
                                 const struct VRAKOrderedDataType *readOnlyDescription,
                                 const struct VRAKOrderedDataType *readWriteDescription,
                                 const struct VRAKHashedSkiplistProperty *hashDescription,
                                 struct VRAKExclusiveArea *tableEa, VRAKTableFinalizeFunction tableFinalizeFnc,
                                 void *tableFinalizeParam, VRAKTableRecordFinalizeFunction recordFinalizeFnc,
                                 void *recordFinalizeParam, const struct VRAKFastBufferPoolGrowthProperty *growth,
                                 void *userData, struct VRAKWorker *worker) noexcept
{
    // Obtained before the table is made, so that without a cursor there is nothing to undo.
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *cursor = use.get();
    if (cursor == nullptr) {
        return 0;
    }
    VRAKTable *table =
        VRAKTable_new(name, keyDescription, readOnlyDescription, readWriteDescription, hashDescription,
                      &database->nodeAllocator, growth, database->weakReferenceManager, tableEa, database->ea,
                      tableFinalizeFnc, tableFinalizeParam, recordFinalizeFnc, recordFinalizeParam, userData);
    if (table == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    bool entered = false;
    if (VRAKCursor_lockTable(cursor, nullptr)) {
        int32_t alreadyExists = 0;
        // The key argument is the address of the local variable table, because the key is the
        // pointer's own bytes. Passing table itself would store the first bytes of the table
        // instead.
        if (VRAKCursor_assertRecord(cursor, nullptr, &alreadyExists, nullptr, &table, nullptr)) {
            // From here the record owns the table. Even if the weak reference then fails and the
            // result is 0, the table must not be deleted directly, or freeing the record would
            // delete it again.
            entered = true;
            ok = (tableWeakReference == nullptr || VRAKCursor_getWeakReference(cursor, nullptr, tableWeakReference))
                     ? 1
                     : 0;
        }
    }
    // The use ends before the delete below, so a table that was not entered is deleted with no
    // cursor of this call still started.
    use.finish();
    if (!entered) {
        /* Not in the table of tables, so no clean-up would ever delete it. */
        VRAKTable_delete(table);
    }
    return ok;
}

// A linear search that compares names, so its cost grows with the number of tables. With duplicate
// names the first in address order is found. A null name finds nothing, and a null
// tableWeakReference turns the call into a test for existence.
int32_t VRAKDatabase_findTable(struct VRAKDatabase *database, struct VRAKWeakReference *tableWeakReference,
                               const char *name, struct VRAKWorker *worker) noexcept
{
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *cursor = use.get();
    if (cursor == nullptr) {
        return 0;
    }
    int32_t found = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        if (name != nullptr && strcmp(tableOfKey(cursor)->name, name) == 0) {
            found = 1;
            if (tableWeakReference != nullptr) {
                // The walk itself takes no lock. It is taken only for the match, because handing
                // out a weak reference goes through the weak-reference manager, which the database
                // area guards. If either step fails, the table counts as not found.
                found = (VRAKCursor_lockTable(cursor, nullptr) &&
                         VRAKCursor_getWeakReference(cursor, nullptr, tableWeakReference))
                            ? 1
                            : 0;
            }
            break;
        }
    }
    return found;
}

// Goes from the weak reference to the record, from its key to the table, and binds the caller's
// cursor to that table. On 0 the cursor is not bound, so callers return without unbinding it. On 1
// the caller has to unbind it with the same worker.
int32_t VRAKDatabase_bindCursor(struct VRAKDatabase *database, struct VRAKCursor *cursor,
                                const struct VRAKWeakReference *tableWeakReference, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKDatabase_bindCursor";
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *tableOfTablesCursor = use.get();
    if (tableOfTablesCursor == nullptr) {
        DLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s, "table");
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(tableOfTablesCursor, nullptr, tableWeakReference)) {
        DLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, "table");
        return 0;
    }
    // The cursor on the table of tables is still started here and ends only in the destructor.
    // That keeps the record, and with it the table, from being freed between the lookup and the
    // bind.
    const int32_t bound = VRAKTable_bindCursor(tableOfKey(tableOfTablesCursor), cursor, worker);
    return bound;
}

// Marks the table as removed through a cursor on the table itself. The record in the table of
// tables is not touched: VRAKDatabase_cleanup removes it once the table reports that it is
// finished.
int32_t VRAKDatabase_removeTable(struct VRAKDatabase *database, const struct VRAKWeakReference *tableWeakReference,
                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKDatabase_removeTable";
    VRAKCursor cursor;
    // A cursor on the stack holds arbitrary bytes, so it is cleared before it is bound.
    memset(&cursor, 0, sizeof(cursor));
    if (!VRAKDatabase_bindCursor(database, &cursor, tableWeakReference, worker)) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "binding database cursor");
        return 0;
    }
    if (!VRAKCursor_startFnc(&cursor, nullptr)) {
        // The start failed, so the cursor is unbound without being finished.
        VRAKCursor_unbind(&cursor, worker);
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "invoking cursor start function");
        return 0;
    }
    int32_t alreadyRemoved = 0;
    // The removal is tried only with the lock held. alreadyRemoved is not passed on, so the result
    // does not tell the caller whether another removal came first.
    int32_t ok = VRAKCursor_lockTable(&cursor, nullptr) && VRAKCursor_removeTable(&cursor, nullptr, &alreadyRemoved);
    if (!ok) {
        DLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "locking and removing table");
    }
    // Reached on success and on failure alike, so the cursor is finished and unbound in both
    // cases.
    VRAKCursor_finish(&cursor);
    VRAKCursor_unbind(&cursor, worker);
    return ok ? 1 : 0;
}

// The numbers count the walk from 1 and follow the tables' addresses. They name nothing and can
// change when tables come or go.
int32_t VRAKDatabase_listTables(struct VRAKDatabase *database, struct VRAKWorker *worker) noexcept
{
    DatabaseTableOfTablesUse use(database, worker);
    VRAKCursor *cursor = use.get();
    if (cursor == nullptr) {
        return 0;
    }
    ORXLog_plainText("List of Tables in Database\n");
    ORXLog_plainText("--------------------------\n");
    int number = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        ORXLog_plainText("%d: %s\n", ++number, tableOfKey(cursor)->name);
    }
    return 1;
}

// Prints the records of one table, given by weak reference or, if that is null, by name. When both
// are given, the reference chooses the table and tableName serves only as its title. Returns 0
// when the table cannot be found, bound or started.
int32_t VRAKDatabase_listRecords(struct VRAKDatabase *database, const struct VRAKWeakReference *tableWeakReference,
                                 const char *tableName, int32_t compact, int32_t admin,
                                 struct VRAKWorker *worker) noexcept
{
    struct VRAKWeakReference found = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (tableWeakReference == nullptr) {
        if (tableName == nullptr || !VRAKDatabase_findTable(database, &found, tableName, worker)) {
            return 0;
        }
        // The table may be removed between the search and the bind. The weak reference covers this
        // gap: the bind below then fails, where a plain pointer could be stale.
        tableWeakReference = &found;
    }
    VRAKCursor cursor;
    memset(&cursor, 0, sizeof(cursor));
    if (!VRAKDatabase_bindCursor(database, &cursor, tableWeakReference, worker)) {
        return 0;
    }
    if (!VRAKCursor_startFnc(&cursor, nullptr)) {
        VRAKCursor_unbind(&cursor, worker);
        return 0;
    }
    const VRAKTable *table = cursor.table;
    const char *title = tableName != nullptr ? tableName : table->name;
    const char *const DASHES = "---------------------------------------------------------\n";
    if (!compact) {
        ORXLog_plainText("List of Records in Table \"%s\"\n", title);
        ORXLog_plainText("%s", DASHES);
    }
    int number = 0;
    VRAKCursor_gotoTopFnc(&cursor);
    while (VRAKCursor_gotoNextFnc(&cursor)) {
        ++number;
        // One line per record with fixed columns. The first record of a table without a read-only
        // type prints as "|| 1 || KEY || n/a || DATA ||". The "n/a" keeps the later columns in
        // place. The admin column is added only on request, so it comes last.
        if (compact) {
            const char *sentinel = ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL;
            ORXLog_plainText("|| %d || ", number);
            VRAKCursor_printKey(&cursor, sentinel, 0);
            ORXLog_plainText(" || ");
            if (table->readOnlyType != nullptr) {
                VRAKCursor_printReadOnlyArea(&cursor, sentinel, 0);
            } else {
                ORXLog_plainText("n/a");
            }
            ORXLog_plainText(" || ");
            if (table->readWriteType != nullptr) {
                VRAKCursor_printReadWriteArea(&cursor, sentinel, 0);
            } else {
                ORXLog_plainText("n/a");
            }
            if (admin) {
                ORXLog_plainText(" || ");
                VRAKCursor_printAdminArea(&cursor, sentinel, 0);
            }
            ORXLog_plainText(" ||\n");
            continue;
        }
        ORXLog_plainText("record %d:\n", number);
        VRAKString_printIndent(1);
        ORXLog_plainText("key:\n");
        VRAKCursor_printKey(&cursor, nullptr, 2);
        ORXLog_plainText("\n");
        // In the long form a missing area is left out altogether, as each area has its own heading
        // and no columns need to line up.
        if (table->readOnlyType != nullptr) {
            VRAKString_printIndent(1);
            ORXLog_plainText("readOnlyArea:\n");
            VRAKCursor_printReadOnlyArea(&cursor, nullptr, 2);
            ORXLog_plainText("\n");
        }
        if (table->readWriteType != nullptr) {
            VRAKString_printIndent(1);
            ORXLog_plainText("readWriteArea:\n");
            VRAKCursor_printReadWriteArea(&cursor, nullptr, 2);
            ORXLog_plainText("\n");
        }
        if (admin) {
            VRAKString_printIndent(1);
            ORXLog_plainText("adminArea:\n");
            VRAKCursor_printAdminArea(&cursor, nullptr, 2);
            ORXLog_plainText("\n");
        }
    }
    if (!compact) {
        ORXLog_plainText("%s", DASHES);
    }
    VRAKCursor_finish(&cursor);
    VRAKCursor_unbind(&cursor, worker);
    return 1;
}

// Makes an area whose life is counted in uses, and lists it so that the clean-up can find it. The
// caller gets the first use and gives it back with VRAKDatabase_destroyExclusiveArea.
struct VRAKExclusiveArea *VRAKDatabase_createExclusiveAreaEx(struct VRAKDatabase *database, int32_t level,
                                                             const char *name, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKDatabase_createExclusiveAreaEx";
    VRAKDatabaseEANode *entry = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&entry, struct VRAKDatabaseEANode)) {
        DLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKDatabaseEANode));
        return nullptr;
    }
    entry->ea = VRAKWorkerFactory_createExclusiveAreaEx(database->factory, level, name);
    if (entry->ea == nullptr) {
        ORXOsapiHeap_freeStructure(entry);
        return nullptr;
    }
    // Counted before the area is listed: otherwise a clean-up by another worker could see 0 and
    // destroy it at once. Relaxed is enough, as no other thread knows the area yet, and entering
    // the database area orders the listing.
    std::atomic_ref<int32_t>(entry->ea->refCount).fetch_add(1, std::memory_order_relaxed);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, database->ea)) {
        // The entry is not in the list yet, so no clean-up would find it, and both parts are freed
        // here.
        VRAKWorkerFactory_destroyExclusiveArea(database->factory, entry->ea);
        ORXOsapiHeap_freeStructure(entry);
        return nullptr;
    }
    VRAKInlineList_addNodeToFrontEA(database->eaList, &entry->node);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, database->ea)) {
        // The area is already listed, so it is not freed here. Giving back the caller's use leaves
        // it to a later clean-up, which destroys it once the count is 0.
        std::atomic_ref<int32_t>(entry->ea->refCount).fetch_sub(1, std::memory_order_release);
        return nullptr;
    }
    return entry->ea;
}

// Gives back one use and frees nothing itself. If the creator's use is joined by one
// VRAKDatabase_useExclusiveArea, the count is 2. Two calls here bring it to 1 and then 0, and the
// next clean-up pass that gets to the areas destroys it.
void VRAKDatabase_destroyExclusiveArea(struct VRAKDatabase *database, struct VRAKExclusiveArea *ea) noexcept
{
    (void)database;
    if (ea != nullptr) {
        /* Release: the releasing thread's last use of the area happens before the
         * clean-up that sees the count at 0 frees it. */
        std::atomic_ref<int32_t>(ea->refCount).fetch_sub(1, std::memory_order_release);
    }
}

void VRAKDatabase_useExclusiveArea(struct VRAKDatabase *database, struct VRAKExclusiveArea *ea) noexcept
{
    (void)database;
    if (ea != nullptr) {
        /* Relaxed: the caller's own use keeps the area allocated meanwhile, and
         * the release that gives this use back orders the user's accesses. */
        std::atomic_ref<int32_t>(ea->refCount).fetch_add(1, std::memory_order_relaxed);
    }
}

struct VRAKCursorPerWorker *
VRAKDatabase_createCursorPerWorker(struct VRAKDatabase *database,
                                   const struct VRAKWeakReference *tableWeakReference) noexcept
{
    // No worker is given, so nothing is bound here: the cursors are made later by
    // createTableCursor. A weak reference that leads to no table is therefore not noticed here but
    // when a worker asks for its cursor.
    static const char *const METHOD_NAME = "VRAKDatabase_createCursorPerWorker";
    VRAKCursorPerWorker *perWorker = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&perWorker, struct VRAKCursorPerWorker)) {
        DLOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "cursor per worker");
        return nullptr;
    }
    perWorker->database = database;
    // Copied, so the caller's weak reference may go away afterwards. It must not be null.
    perWorker->tableWeakReference = *tableWeakReference;
    // perWorker is the param of createTableCursor, which reads the database and the weak reference
    // from it. Both are therefore set before this call.
    perWorker->objectPerWorker = VRAKWorkerFactory_createObjectPerWorker(
        database->factory, "cursorPerWorker", createTableCursor, perWorker, destroyTableCursor, nullptr);
    if (perWorker->objectPerWorker == nullptr) {
        DLOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        ORXOsapiHeap_freeStructure(perWorker);
        return nullptr;
    }
    return perWorker;
}

void VRAKDatabase_destroyCursorPerWorker(struct VRAKDatabase *database, struct VRAKCursorPerWorker *cursorPerWorker,
                                         struct VRAKWorker *worker) noexcept
{
    if (cursorPerWorker == nullptr) {
        return;
    }
    // The per-worker objects go first, since their creation function reads cursorPerWorker. Each
    // worker's chain of cursors is unbound and freed by destroyTableCursor.
    VRAKWorkerFactory_destroyObjectPerWorker(database->factory, cursorPerWorker->objectPerWorker, worker);
    ORXOsapiHeap_freeStructure(cursorPerWorker);
}

struct VRAKTable *VRAKCursorPerWorker_getTable(struct VRAKCursorPerWorker *cursorPerWorker,
                                               struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (cursorPerWorker == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(cursorPerWorker, &cursor, nullptr, worker)) {
        return nullptr;
    }
    // Read before the finish, while the cursor is certainly started. The result is a plain pointer
    // and adds no hold on the table, so the caller needs its own reason to rely on the table
    // staying alive.
    VRAKTable *table = cursor->table;
    VRAKCursor_finish(cursor);
    return table;
}

int32_t VRAKCursorPerWorker_assertAndStartCursorFnc(struct VRAKCursorPerWorker *cursorPerWorker,
                                                    struct VRAKCursor **cursor, int32_t *failReason,
                                                    struct VRAKWorker *worker) noexcept
{
    if (cursorPerWorker == nullptr) {
        *cursor = nullptr;
        // failReason is left as it was in this case, so a caller that reads it has to set it
        // beforehand.
        return 0;
    }
    TableCursor *use = static_cast<TableCursor *>(VRAKWorker_assertObject(worker, cursorPerWorker->objectPerWorker));
    /* A use nested in another of the same worker (a listener called inside
     * an access, a finalizer run by a removal) gets a cursor of its own:
     * restarting the outer use's cursor would drop the table and record
     * areas it entered from its state (nobody would ever leave them) and
     * end its hold on the records it reads (the clean-up could free them
     * under it). */
    while (use != nullptr && VRAKCursor_isStarted(&use->cursor)) {
        if (use->nested == nullptr) {
            use->nested = static_cast<TableCursor *>(createTableCursor(cursorPerWorker, worker));
        }
        use = use->nested;
    }
    *cursor = use != nullptr ? &use->cursor : nullptr;
    if (use == nullptr) {
        if (failReason != nullptr) {
            *failReason = VRAK_CURSOR_FAIL_REASON_ERROR;
        }
        return 0;
    }
    // *cursor is already set at this point, even if the start fails. The caller must go by the
    // result, and finish the cursor only when it is not 0.
    return VRAKCursor_startFnc(&use->cursor, failReason);
}

// Reads the values back from the parts that use them, so they can differ from those given to
// VRAKDatabase_new where a part adjusted them. The node count is the exception, being the copy
// kept in the database.
void VRAKDatabase_getProperty(const struct VRAKDatabase *database, struct VRAKDatabaseProperty *property) noexcept
{
    property->tableOfTablesGrowth = *VRAKTable_getGrowthProperty(database->tableOfTables);
    property->maxSkiplistLevel = database->nodeAllocator.maximumLevel;
    property->initialNodeCount = database->initialNodeCount;
    property->weakRefCountInit = (int32_t)VRAKWeakReferenceManager_getWeakRefCountInit(database->weakReferenceManager);
    property->weakRefCountMax = (int32_t)VRAKWeakReferenceManager_getWeakRefCountMax(database->weakReferenceManager);
}

struct VRAKWorkerFactory *VRAKDatabase_getWorkerFactory(const struct VRAKDatabase *database) noexcept
{
    return database->factory;
}

} // extern "C"
