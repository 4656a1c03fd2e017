/* Record administration areas, table and cursor epochs, and weak references.
 *
 * Every table record carries a VRAKRecordAdminArea. Table epochs and cursor
 * epoch words tell when a removed record can no longer be seen by any started
 * cursor. A weak reference (manager, slot, generation) names a record and
 * tells, without a lock, whether it is still there: the slot's generation
 * moves on when the record is removed, so an old reference is detected,
 * never followed.
 */
#ifndef vrak_table_WeakReference_h
#define vrak_table_WeakReference_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"

#define VRAK_WEAK_REFERENCE_SLOT_NONE 0xFFFFFFFFu
#define VRAK_WEAK_REFERENCE_MANAGER_COUNT_LIMIT 0x0FFFFFFFu
#define VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT 16
/* Slot = row in bits 28 to 31, index within the row in bits 0 to 27. */
#define VRAK_WEAK_REFERENCE_SLOT_ROW_SHIFT 28
#define VRAK_WEAK_REFERENCE_SLOT_INDEX_MASK 0x0FFFFFFFu

/* Table epochs: 3 at creation, 2 once removed; never 0 or 1 while live. */
#define VRAK_TABLE_EPOCH_INITIAL 3
#define VRAK_TABLE_EPOCH_REMOVED 2

/* Cursor epoch word: low half 0 not started, 1 starting, else the epoch. */
#define VRAK_CURSOR_EPOCH_LOW_MASK 0x00000000FFFFFFFFull
#define VRAK_CURSOR_EPOCH_TABLE_FINALIZED 0x4000000000000000ull /* bit 62 */
#define VRAK_CURSOR_EPOCH_TABLE_REMOVED 0x8000000000000000ull   /* bit 63 */

ORX_EXTERN_C_BEGIN

struct VRAKExclusiveArea;
struct VRAKSkiplistNode;
struct VRAKTable;
struct VRAKCursor;
struct VRAKWorker;

struct VRAKRecordAdminArea {
    uint32_t weakReferenceSlot;           /* VRAK_WEAK_REFERENCE_SLOT_NONE: none */
    struct VRAKExclusiveArea *recordEa;   /* or null */
    struct VRAKSkiplistNode *nextRemoved; /* next in the table's deferred list */
    int32_t removalEpoch;                 /* 0 while live */
    int32_t modificationEpoch;            /* 0 while changing or never changed */
};

struct VRAKWeakReferenceManager;

struct VRAKWeakReference {
    struct VRAKWeakReferenceManager *manager; /* null in an empty reference */
    uint32_t slot;
    uint32_t generation;
};

/* Nonzero when both name the same record of the same table (manager, slot
 * and generation), in line for per-sample checks. */
static inline int VRAKWeakReference_isSameInline(const struct VRAKWeakReference *a, const struct VRAKWeakReference *b)
{
    return a->manager == b->manager && a->slot == b->slot && a->generation == b->generation;
}

/* A weak reference with the record it led to, kept by the caller of
 * VRAKTable_reopenKeptRecordRecordEA (Table.h) between two reopens: the
 * table, the table's epoch read before the reference was resolved, and the
 * record's areas as that reopen opened them. Zero-filled (table null):
 * nothing kept. */
struct VRAKTableKeptRecord {
    const struct VRAKTable *table;
    struct VRAKWeakReference reference;
    int32_t tableEpoch;
    const void *key;
    const void *readOnlyArea;
    void *readWriteArea;
    struct VRAKRecordAdminArea *admin;
};

/* An inline-list node carrying a weak reference (lists of records, such as
 * the readers of a writer's destination group). */
struct VRAKInlineListWRNode {
    struct VRAKInlineListNode node; /* first member */
    struct VRAKWeakReference weakReference;
};

/* 24 bytes: the table after the node keeps the two 32-bit words together. */
struct VRAKWeakReferent {
    struct VRAKSkiplistNode *node; /* the record's index node, or null */
    struct VRAKTable *table;
    int32_t generation; /* raised by atomic add on every give and take back */
    uint32_t nextFree;  /* next in the row's free list; VRAK_WEAK_REFERENCE_SLOT_NONE ends it */
};

/* Rows are given from the lowest one with a free referent, so that the
 * higher rows empty once fewer records hold references; an empty row above
 * the first is released (its pages given back, the row kept mapped) once the
 * rows below it could hold twice the referents in use, and built again before
 * a new row is added. */
struct VRAKWeakReferenceManager {
    struct VRAKExclusiveArea *ea; /* the database area */
    uint32_t maxCount;
    uint32_t initCount;
    struct VRAKWeakReferent *rows[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT]; /* never move */
    int32_t rowCount;                                                     /* rows allocated, built or released */
    uint32_t rowSize[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT];
    uint32_t rowInUse[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT];
    uint32_t rowFreeHead[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT]; /* VRAK_WEAK_REFERENCE_SLOT_NONE: none */
    uint32_t rowFreeTail[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT];
    /* Of a released row: the highest generation its referents reached, which
     * they start from when the row is built again. */
    uint32_t rowGenerationFloor[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT];
    uint8_t rowReleased[VRAK_WEAK_REFERENCE_MANAGER_ROW_COUNT]; /* 1: pages given back */
    uint32_t emptyRowCount;                                     /* built rows above the first with no referent in use */
    uint32_t inUse;
    uint32_t inUseMax;
    uint32_t capacity;     /* referents of the built rows */
    uint32_t releaseCount; /* rows released so far */
};

#define VRAK_WEAK_REFERENCE_INITIALIZER                                                                                \
    {                                                                                                                  \
        NULL, 0xFFFFFFFFu, 0                                                                                           \
    }

ORXDllExport int32_t VRAKTableEpoch_startCursor(struct VRAKCursor *cursor, int32_t *failReason) ORX_NOEXCEPT;
ORXDllExport void VRAKRecordAdminArea_init(struct VRAKRecordAdminArea *adminArea,
                                           struct VRAKExclusiveArea *recordEa) ORX_NOEXCEPT;

ORXDllExport struct VRAKWeakReferenceManager *VRAKWeakReferenceManager_new(int32_t initCount, int32_t maxCount,
                                                                           struct VRAKExclusiveArea *ea) ORX_NOEXCEPT;
ORXDllExport void VRAKWeakReferenceManager_delete(struct VRAKWeakReferenceManager *manager) ORX_NOEXCEPT;
ORXDllExport uint32_t VRAKWeakReferenceManager_getWeakRefCountInit(const struct VRAKWeakReferenceManager *manager)
    ORX_NOEXCEPT;
ORXDllExport uint32_t VRAKWeakReferenceManager_getWeakRefCountMax(const struct VRAKWeakReferenceManager *manager)
    ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWeakReferenceManager_addWeakReferenceTableEA(struct VRAKWeakReferenceManager *manager,
                                                                      struct VRAKWeakReference *reference,
                                                                      struct VRAKSkiplistNode *node,
                                                                      struct VRAKTable *table,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWeakReferenceManager_getWeakReferenceTableEA(struct VRAKWeakReferenceManager *manager,
                                                                      struct VRAKWeakReference *reference,
                                                                      struct VRAKSkiplistNode *node,
                                                                      struct VRAKTable *table,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWeakReferenceManager_lookupWeakReference(struct VRAKWeakReferenceManager *manager,
                                                                  struct VRAKWeakReference *reference,
                                                                  struct VRAKSkiplistNode *node,
                                                                  struct VRAKTable *table) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKWeakReferenceManager_removeWeakReferent(struct VRAKWeakReferenceManager *manager,
                                                                 uint32_t slot, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int VRAKWeakReference_compare(const struct VRAKWeakReference *left,
                                           const struct VRAKWeakReference *right) ORX_NOEXCEPT;
ORXDllExport void VRAKWeakReference_print(const struct VRAKWeakReference *reference, const char *name,
                                          int32_t indent) ORX_NOEXCEPT;

/* "out of references\n" */
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_WEAK_REFERENCE_MANAGER_OUT_OF_REFERENCES[1];

ORX_EXTERN_C_END

#endif /* vrak_table_WeakReference_h */
