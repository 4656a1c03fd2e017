/* Tables: in-memory sets of fixed-size records found by key through a
 * hashed skiplist, read lock-free through cursors and changed under the
 * table's exclusive area.
 *
 * A record is one pool buffer: the key at offset 0, the administration area,
 * then the optional read-only and read-write areas, each at its type's
 * alignment. Removed records go to a deferred list and are freed by
 * VRAKTable_cleanup once no cursor started before their removal is still
 * started and, for a record with a record area, after the clean-up has
 * passed through that area. Names ending in TableEA expect the caller to
 * hold the table area, in RecordEA the record's area.
 */
#ifndef vrak_table_Table_h
#define vrak_table_Table_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/WeakReference.h"

#define VRAK_TABLE_NAME_MAX 80

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKSkiplistDescription;
struct VRAKTable;
struct VRAKTableKeyDirectory;
struct VRAKWorker;

/* Called once a removed table has been cleaned up completely. */
typedef void (*VRAKTableFinalizeFunction)(void *tableFinalizeParam, void *recordFinalizeParam, void *userData,
                                          struct VRAKWorker *worker);
/* Called for every record that is freed. */
typedef void (*VRAKTableRecordFinalizeFunction)(void *recordFinalizeParam, const void *key, const void *readOnlyArea,
                                                void *readWriteArea, struct VRAKWorker *worker);

/* The record allocator: the operations by which a table gets its records. */
typedef int32_t (*VRAKRecordAllocatorInitializeFunction)(struct VRAKTable *table,
                                                         const struct VRAKFastBufferPoolGrowthProperty *growth,
                                                         int32_t keySize, int32_t keyAlignment, int32_t adminAreaSize,
                                                         int32_t adminAreaAlignment, int32_t readOnlySize,
                                                         int32_t readOnlyAlignment, int32_t readWriteSize,
                                                         int32_t readWriteAlignment);
typedef void (*VRAKRecordAllocatorFinalizeFunction)(struct VRAKFastBufferPool *pool);
/* A record buffer of the pool's own size; *failed = 1 when there is none. */
typedef void *(*VRAKRecordAllocatorGetRecordFunction)(struct VRAKFastBufferPool *pool, int32_t *failed);
typedef void (*VRAKRecordAllocatorReturnRecordFunction)(struct VRAKFastBufferPool *pool, void *record);

struct VRAKRecordAllocator {
    VRAKRecordAllocatorInitializeFunction initializeFnc;
    VRAKRecordAllocatorFinalizeFunction finalizeFnc;
    VRAKRecordAllocatorGetRecordFunction getRecordFnc;
    VRAKRecordAllocatorReturnRecordFunction returnRecordFnc;
};

struct VRAKTable {
    struct VRAKFastBufferPool *recordPool;
    int32_t keyOffset; /* always 0 */
    int32_t adminAreaOffset;
    int32_t readOnlyAreaOffset;
    int32_t readWriteAreaOffset;
    struct VRAKHashedSkiplist *index;   /* node user data: the record */
    struct VRAKExclusiveArea *cursorEa; /* guards the cursor list and the switch to removed */
    struct VRAKExclusiveArea *tableEa;  /* guards records, index, epoch, deferred list, pool */
    struct VRAKWeakReferenceManager *weakReferenceManager;
    struct VRAKOrderedDataType *keyType;
    struct VRAKOrderedDataType *readOnlyType;  /* null: no read-only area */
    struct VRAKOrderedDataType *readWriteType; /* null: no read-write area */
    VRAKTableFinalizeFunction tableFinalizeFnc;
    void *tableFinalizeParam;
    int32_t finalized;
    VRAKTableRecordFinalizeFunction recordFinalizeFnc;
    void *recordFinalizeParam;
    struct VRAKRecordAllocator *recordAllocator;
    int32_t epoch; /* read by starting cursors without a lock: atomic */
    struct VRAKInlineList cursorList;
    struct VRAKSkiplistNode *deferredList; /* removed records not yet freed, newest first */
    void *userData;
    char name[VRAK_TABLE_NAME_MAX + 1];
    /* The key directory: a hash of the records' keys that finds an existing
     * key of a large table without walking its bucket's skiplist
     * (KeyDirectory.cpp). Null until the table holds many records per
     * bucket; it then grows with the table, moving its entries over a few
     * at a time while the previous one stays readable. */
    struct VRAKTableKeyDirectory *keyDirectory;
    struct VRAKTableKeyDirectory *keyDirectoryPrevious;  /* being moved into keyDirectory, or null */
    struct VRAKTableKeyDirectory *retiredKeyDirectories; /* freed by VRAKTable_cleanup as records are */
};

ORXDllExport struct VRAKTable *VRAKTable_new(
    const char *name, const struct VRAKOrderedDataType *keyDescription,
    const struct VRAKOrderedDataType *readOnlyDescription, const struct VRAKOrderedDataType *readWriteDescription,
    const struct VRAKHashedSkiplistProperty *hashDescription, struct VRAKSkiplistDescription *nodeAllocator,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWeakReferenceManager *weakReferenceManager,
    struct VRAKExclusiveArea *tableEa, struct VRAKExclusiveArea *cursorEa, VRAKTableFinalizeFunction tableFinalizeFnc,
    void *tableFinalizeParam, VRAKTableRecordFinalizeFunction recordFinalizeFnc, void *recordFinalizeParam,
    void *userData) ORX_NOEXCEPT;
/* Frees the table and gives back its uses of the table and cursor areas
 * (taken by VRAKTable_new). A finalized table keeps them until here: its
 * area may still be entered by a clean-up that reached the table before
 * its owner let go of it. */
ORXDllExport void VRAKTable_delete(struct VRAKTable *table) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKTable_bindCursor(struct VRAKTable *table, struct VRAKCursor *cursor,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKTable_assertRecordTableEA(struct VRAKTable *table, int32_t *failReason,
                                                                    int32_t *alreadyExists, const void *key,
                                                                    const void *readOnlyArea,
                                                                    struct VRAKExclusiveArea *recordEa) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKTable_removeRecordTableEA(struct VRAKTable *table, int32_t *failReason, const void *key,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKTable_removeTableTableEA(struct VRAKTable *table, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKTable_cleanup(struct VRAKTable *table, int32_t *finished,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKTable_getReadWriteAreaSize(const struct VRAKTable *table) ORX_NOEXCEPT;
/* The record pool, whose leading fields are its growth property. */
ORXDllExport const struct VRAKFastBufferPoolGrowthProperty *
VRAKTable_getGrowthProperty(const struct VRAKTable *table) ORX_NOEXCEPT;

/* The default record allocator's operations. */
ORXDllExport int32_t VRAKRecordAllocatorDefault_initialize(struct VRAKTable *table,
                                                           const struct VRAKFastBufferPoolGrowthProperty *growth,
                                                           int32_t keySize, int32_t keyAlignment, int32_t adminAreaSize,
                                                           int32_t adminAreaAlignment, int32_t readOnlySize,
                                                           int32_t readOnlyAlignment, int32_t readWriteSize,
                                                           int32_t readWriteAlignment) ORX_NOEXCEPT;
ORXDllExport void VRAKRecordAllocatorDefault_finalize(struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void *VRAKRecordAllocatorDefault_getRecord(struct VRAKFastBufferPool *pool, int32_t *failed) ORX_NOEXCEPT;
extern ORXDllVariable const struct VRAKRecordAllocator VRAK_RECORD_ALLOCATOR_DEFAULT;

/* ---- Reopening a record under its area ---------------------------------------
 * A record asserted with a record area is freed by VRAKTable_cleanup only
 * after the clean-up has entered and left that area, once the record was
 * removed. So the holder of a record's area may reopen a record it found
 * earlier, and kept by its weak reference, without starting a cursor: the
 * reference's generation is the record's epoch, which moves on when the
 * record is removed (by itself or with its table), so a reference that still
 * resolves names the same record, and that record stays allocated until the
 * caller leaves the area.
 *
 *     enter the record's area
 *     VRAKTable_reopenRecordRecordEA(table, &reason, &open, &reference, area)
 *         1: read open.key and open.readOnlyArea, change open.readWriteArea
 *            VRAKTable_closeRecordRecordEA(&open)
 *         0: fall back to a cursor (VRAKCursor_gotoWeakReference and
 *            VRAKCursor_modifyReadWriteAreaSafe), which tells a record that
 *            is gone from one it could not reopen
 *     leave the area
 *
 * The reopen fails with VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE when the
 * record (or its table) was removed or the reference names another table's
 * record, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED when it is being removed,
 * and VRAK_CURSOR_FAIL_REASON_ERROR when area is null or is not the record's
 * own area. Between the two calls the read-write area is marked as being
 * written, as between VRAKCursor_modifyReadWriteArea and
 * VRAKCursor_finishReadWriteArea, so lock-free copies
 * (VRAKCursor_copyReadWriteArea) wait for the close. The table must not have
 * been deleted (VRAKTable_delete); a removed table's records fail to reopen.
 * A record asserted without an area is guarded by the table area and cannot
 * be reopened this way. */
struct VRAKTableOpenRecord {
    const void *key;
    const void *readOnlyArea; /* null: the table has none */
    void *readWriteArea;      /* null: the table has none */
    struct VRAKRecordAdminArea *admin;
    int32_t savedModificationEpoch; /* published by the close */
};
ORXDllExport int32_t VRAKTable_reopenRecordRecordEA(struct VRAKTable *table, int32_t *failReason,
                                                    struct VRAKTableOpenRecord *open,
                                                    const struct VRAKWeakReference *reference,
                                                    struct VRAKExclusiveArea *recordEa) ORX_NOEXCEPT;
/* Ends the change of a reopened record (the area still held); a failed or
 * closed one is left alone. */
ORXDllExport void VRAKTable_closeRecordRecordEA(struct VRAKTableOpenRecord *open) ORX_NOEXCEPT;

/* The same reopen for a caller that reopens one record again and again
 * (the records of the writer a stream of samples comes from): kept holds
 * what the last reopen through it found. While kept names this table and
 * reference and the table's epoch is the one kept (no removal has got past
 * its epoch advance since, see VRAKCursor_getTableEpoch), the kept record is
 * checked and opened without resolving the reference again; otherwise the
 * reference is resolved and what it led to is kept. Results, reasons and
 * the open are those of VRAKTable_reopenRecordRecordEA; a refused reopen
 * empties kept. kept belongs to one thread and is read only with the
 * record's area held. */
ORXDllExport int32_t VRAKTable_reopenKeptRecordRecordEA(struct VRAKTable *table, int32_t *failReason,
                                                        struct VRAKTableOpenRecord *open,
                                                        const struct VRAKWeakReference *reference,
                                                        struct VRAKExclusiveArea *recordEa,
                                                        struct VRAKTableKeptRecord *kept) ORX_NOEXCEPT;

/* Test-only fault injection into the table operations a caller must be
 * ready to see fail: inserting a record (every assert goes through
 * VRAKTable_assertRecordTableEA), removing a record, starting a cursor,
 * going to a weak reference, opening a record's read-write area and
 * reopening a record. When a hook is set, each of them asks it first with
 * its name ("assertRecord", "removeRecord", "startCursor",
 * "gotoWeakReference", "modifyReadWriteArea", "reopenRecord");
 * a non-zero answer fails the operation as it fails on its own (reason
 * VRAK_CURSOR_FAIL_REASON_ERROR, nothing changed). Pre-sized tables whose
 * pools keep freed records never fail an insert for want of memory, so an
 * allocation-failure walk does not reach these paths; this does. The hook
 * is process-wide and for tests only; unset (null, the default) it costs
 * one predictable branch. */
typedef int32_t (*VRAKTableFaultHook)(const char *operation);
ORXDllExport void VRAKTable_setFaultHookTestOnly(VRAKTableFaultHook hook) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_table_Table_h */
