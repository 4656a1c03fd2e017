/* The table database: a set of tables kept as records of a table of tables
 * (keyed by the table's address), exclusive areas that live as long as their
 * users, and per-worker cursors.
 *
 * Tables are named by the weak reference of their record in the table of
 * tables. A removed table disappears in two steps of VRAKDatabase_cleanup:
 * its record leaves the table of tables once the table is finished, and the
 * table is deleted when that record is freed.
 *
 * Table and record finalizers run by VRAKDatabase_cleanup may create, find,
 * bind to and remove tables with the cleaning worker: such a nested use walks
 * the table of tables with a cursor of its own and leaves the clean-up's walk
 * where it was.
 */
#ifndef vrak_database_Database_h
#define vrak_database_Database_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKObjectPerWorker;
struct VRAKWorker;
struct VRAKWorkerFactory;

struct VRAKDatabaseProperty {
    struct VRAKFastBufferPoolGrowthProperty tableOfTablesGrowth; /* default {2, -1, -1} */
    /* Default 20: a list of n nodes uses about log2(n) levels, so with 20 a
     * lookup stays logarithmic up to about 2^21 records in one bucket (a
     * lower maximum turns a bucket past 2^(level + 1) records into a list
     * searched at its top level). Small tables only pay a longer head node
     * per bucket: a node's level never exceeds log2 of the list's count. */
    uint8_t maxSkiplistLevel;
    int32_t initialNodeCount; /* default 128 */
    int32_t weakRefCountInit; /* default 1 */
    int32_t weakRefCountMax;  /* default -1 (cut to 0x0FFFFFFF) */
};

#define VRAK_DATABASE_PROPERTY_DEFAULT                                                                                 \
    {                                                                                                                  \
        {2, -1, -1}, 20, 128, 1, -1                                                                                    \
    }

struct VRAKDatabaseEANode {
    struct VRAKInlineListNode node; /* first member */
    struct VRAKExclusiveArea *ea;
};

struct VRAKDatabase {
    struct VRAKWorkerFactory *factory;
    struct VRAKExclusiveArea *ea;                 /* cursor area of every table; above every table area */
    struct VRAKSkiplistDescription nodeAllocator; /* shared by all tables; thread-safe */
    struct VRAKWeakReferenceManager *weakReferenceManager;
    struct VRAKTable *tableOfTables;
    struct VRAKObjectPerWorker *tableOfTablesCursorPerWorker;
    struct VRAKInlineList *eaList; /* of VRAKDatabaseEANode */
    int32_t initialNodeCount;
};

struct VRAKCursorPerWorker {
    struct VRAKObjectPerWorker *objectPerWorker;
    struct VRAKDatabase *database;
    struct VRAKWeakReference tableWeakReference;
};

ORXDllExport struct VRAKDatabase *VRAKDatabase_new(struct VRAKWorkerFactory *factory, struct VRAKExclusiveArea *ea,
                                                   const struct VRAKDatabaseProperty *property,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_delete(struct VRAKDatabase *database, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_cleanup(struct VRAKDatabase *database, int32_t *finished,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* When the new table's record cannot be entered in the table of tables,
 * the new table is deleted and the result is 0. */
ORXDllExport int32_t VRAKDatabase_createTable(
    struct VRAKDatabase *database, struct VRAKWeakReference *tableWeakReference, const char *name,
    const struct VRAKOrderedDataType *keyDescription, const struct VRAKOrderedDataType *readOnlyDescription,
    const struct VRAKOrderedDataType *readWriteDescription, const struct VRAKHashedSkiplistProperty *hashDescription,
    struct VRAKExclusiveArea *tableEa, VRAKTableFinalizeFunction tableFinalizeFnc, void *tableFinalizeParam,
    VRAKTableRecordFinalizeFunction recordFinalizeFnc, void *recordFinalizeParam,
    const struct VRAKFastBufferPoolGrowthProperty *growth, void *userData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_findTable(struct VRAKDatabase *database, struct VRAKWeakReference *tableWeakReference,
                                            const char *name, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_removeTable(struct VRAKDatabase *database,
                                              const struct VRAKWeakReference *tableWeakReference,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_bindCursor(struct VRAKDatabase *database, struct VRAKCursor *cursor,
                                             const struct VRAKWeakReference *tableWeakReference,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_listTables(struct VRAKDatabase *database, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDatabase_listRecords(struct VRAKDatabase *database,
                                              const struct VRAKWeakReference *tableWeakReference, const char *tableName,
                                              int32_t compact, int32_t admin, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKExclusiveArea *VRAKDatabase_createExclusiveAreaEx(struct VRAKDatabase *database, int32_t level,
                                                                          const char *name,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void VRAKDatabase_destroyExclusiveArea(struct VRAKDatabase *database,
                                                    struct VRAKExclusiveArea *ea) ORX_NOEXCEPT;
/* Adds a use of an area made by VRAKDatabase_createExclusiveAreaEx: the area
 * stays allocated until every use is given back, each by one
 * VRAKDatabase_destroyExclusiveArea. The caller must hold a use already (its
 * own, or one of a record or table it holds or has entered) so that the area
 * cannot be freed during the call. A lock-free atomic: no area is entered, so
 * it may be called, and its use given back, while any area is held. A null
 * area does nothing. */
ORXDllExport void VRAKDatabase_useExclusiveArea(struct VRAKDatabase *database,
                                                struct VRAKExclusiveArea *ea) ORX_NOEXCEPT;
ORXDllExport struct VRAKCursorPerWorker *
VRAKDatabase_createCursorPerWorker(struct VRAKDatabase *database,
                                   const struct VRAKWeakReference *tableWeakReference) ORX_NOEXCEPT;
ORXDllExport void VRAKDatabase_destroyCursorPerWorker(struct VRAKDatabase *database,
                                                      struct VRAKCursorPerWorker *cursorPerWorker,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Starts the calling worker's cursor of the table. While that cursor is
 * started (a use further up the thread), a nested use gets another cursor
 * of the worker, kept for the next nested use; each is finished by its user
 * (VRAKCursor_finish). */
ORXDllExport int32_t VRAKCursorPerWorker_assertAndStartCursorFnc(struct VRAKCursorPerWorker *cursorPerWorker,
                                                                 struct VRAKCursor **cursor, int32_t *failReason,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The table a per-worker cursor registration goes with, read from one of
 * its cursors started for the purpose and finished again; null when
 * cursorPerWorker is null or no cursor starts. */
ORXDllExport struct VRAKTable *VRAKCursorPerWorker_getTable(struct VRAKCursorPerWorker *cursorPerWorker,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void VRAKDatabase_getProperty(const struct VRAKDatabase *database,
                                           struct VRAKDatabaseProperty *property) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorkerFactory *VRAKDatabase_getWorkerFactory(const struct VRAKDatabase *database) ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_DATABASE_SHORT_LOCK_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_DATABASE_SHORT_UNLOCK_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_DATABASE_GET_CURSOR_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_DATABASE_TABLE_CLEANUP_FAILURE_s[1];

ORX_EXTERN_C_END

#endif /* vrak_database_Database_h */
