/* Cursors: one worker's handle on one table.
 *
 * Bind once, then per use: start, position (goto or assert), read or change,
 * finish; unbind once at the end. Reading takes no lock: the epoch rule keeps
 * removed records readable while the cursor is started. Changing takes the
 * table's area (VRAKCursor_lockTable) and then the record's area; finish
 * leaves whatever the cursor still holds, in the reverse order.
 */
#ifndef vrak_table_Cursor_h
#define vrak_table_Cursor_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"

/* State flags. */
#define VRAK_CURSOR_STATE_BOUND 1u
#define VRAK_CURSOR_STATE_STARTED 2u
#define VRAK_CURSOR_STATE_POSITIONED 4u
#define VRAK_CURSOR_STATE_TABLE_LOCKED 8u
#define VRAK_CURSOR_STATE_RECORD_LOCKED 16u

/* Failure reasons (shared with the table operations). */
#define VRAK_CURSOR_FAIL_REASON_NONE 0x02042C00
#define VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND 0x02042C03
#define VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED 0x02042C06
#define VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE 0x02042C07
#define VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT 0x02042C09
#define VRAK_CURSOR_FAIL_REASON_ERROR 0x02042C0A
#define VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED 0x02042C0B

ORX_EXTERN_C_BEGIN

struct VRAKExclusiveArea;
struct VRAKSkiplistNode;
struct VRAKWorker;

struct VRAKCursor {
    struct VRAKInlineListNode node; /* in the table's cursor list; first member */
    struct VRAKTable *table;
    uint64_t epoch; /* epoch word; changed only atomically */
    uint32_t state; /* VRAK_CURSOR_STATE_* */
    struct VRAKWorker *worker;
    struct VRAKSkiplistNode *currentNode;
    struct VRAKSkiplistNode *previousNode;
    int32_t savedModificationEpoch; /* to publish when the change ends; 0: none */
    struct VRAKExclusiveArea *cursorEa;
};

ORXDllExport int32_t VRAKCursor_startFnc(struct VRAKCursor *cursor, int32_t *failReason) ORX_NOEXCEPT;
/* Ends the cursor's use: a change of the current record's read-write area
 * still open (VRAKCursor_modifyReadWriteArea or
 * VRAKCursor_modifyReadWriteAreaSafe without VRAKCursor_finishReadWriteArea)
 * is ended as VRAKCursor_finishReadWriteArea ends it, its record area left;
 * the table area is left when the cursor holds it. */
ORXDllExport void VRAKCursor_finish(struct VRAKCursor *cursor) ORX_NOEXCEPT;
/* Whether the cursor is started (between start and finish). */
ORXDllExport int32_t VRAKCursor_isStarted(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
/* The epoch of the cursor's table now. A removal takes its record out of the
 * index and then steps the epoch, so a started cursor that reads the same
 * epoch as when a record was found (the epoch read before the search) may use
 * that record again as if it had found it anew: it was not removed since, or
 * its removal is still under way and the cursor holds it back as it would a
 * record it had just found. (32 bits: 2^32 removals in between would read
 * equal too.) */
ORXDllExport uint32_t VRAKCursor_getTableEpoch(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_unbind(struct VRAKCursor *cursor, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_gotoTopFnc(struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_gotoNextFnc(struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_gotoKey(struct VRAKCursor *cursor, int32_t *exactMatch, int32_t *failReason,
                                        const void *key) ORX_NOEXCEPT;
/* The three gotos by key search the key's bucket for the first record whose
 * key is not below the key, and leave that node (or null) as the current
 * node. gotoKey stores in *exactMatch whether its key is equal; gotoKeyEqual
 * succeeds only on an equal key. On success the cursor is positioned; on
 * failure (VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND) it is not, yet gotoNextFnc
 * continues from the node where the search ended: a failed gotoKeyEqual
 * leaves the cursor on the next larger key of the bucket, not on no record.
 * Record operations must not follow a failed goto. */
ORXDllExport int32_t VRAKCursor_gotoKeyEqual(struct VRAKCursor *cursor, int32_t *failReason,
                                             const void *key) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_gotoKeyLargerOrEqual(struct VRAKCursor *cursor, int32_t *failReason,
                                                     const void *key) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_gotoWeakReference(struct VRAKCursor *cursor, int32_t *failReason,
                                                  const struct VRAKWeakReference *reference) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_getWeakReference(struct VRAKCursor *cursor, int32_t *ignored,
                                                 struct VRAKWeakReference *reference) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_lookupWeakReference(struct VRAKCursor *cursor, int32_t *ignored,
                                                    struct VRAKWeakReference *reference) ORX_NOEXCEPT;
ORXDllExport const void *VRAKCursor_getKeyFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport const void *VRAKCursor_getReadOnlyAreaFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport struct VRAKExclusiveArea *VRAKCursor_getRecordEAFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport void *VRAKCursor_getTableUserDataFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_getTableRecordCountFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport struct VRAKExclusiveArea *VRAKCursor_getTableEAFnc(const struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_lockTable(struct VRAKCursor *cursor, int32_t *ignored) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_unlockTable(struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport void *VRAKCursor_modifyReadWriteArea(struct VRAKCursor *cursor, int32_t *failReason) ORX_NOEXCEPT;
ORXDllExport void *VRAKCursor_modifyReadWriteAreaSafe(struct VRAKCursor *cursor, int32_t *failReason) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_finishReadWriteArea(struct VRAKCursor *cursor) ORX_NOEXCEPT;
/* Finds or makes the record under key (its read-only area copied from
 * readOnlyArea when new) and positions the cursor on it. The table is
 * changed under its area: when the cursor has not locked the table, this
 * enters the area for the call only (re-entered when the caller holds it
 * otherwise) and fails with VRAK_CURSOR_FAIL_REASON_ERROR when the area
 * cannot be entered (a caller inside a higher-level area). The same holds
 * for VRAKCursor_assertAndReplaceRecord, VRAKCursor_removeRecord and
 * VRAKCursor_removeTable. */
ORXDllExport int32_t VRAKCursor_assertRecord(struct VRAKCursor *cursor, int32_t *failReason, int32_t *alreadyExists,
                                             struct VRAKWeakReference *reference, const void *key,
                                             const void *readOnlyArea) ORX_NOEXCEPT;
/* Finds or makes the record under key and opens its read-write area (zeroed
 * when new) under recordEa, which may be null. The table is changed under
 * its area: when the cursor has not locked the table, this locks it (as
 * VRAKCursor_lockTable) and finish leaves it, on failure as on success. */
ORXDllExport void *VRAKCursor_assertAndModifyReadWriteArea(struct VRAKCursor *cursor, int32_t *failReason,
                                                           int32_t *alreadyExists, struct VRAKWeakReference *reference,
                                                           const void *key, const void *readOnlyArea,
                                                           struct VRAKExclusiveArea *recordEa) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_assertAndReplaceRecord(struct VRAKCursor *cursor, int32_t *failReason,
                                                       int32_t *alreadyExists, struct VRAKWeakReference *reference,
                                                       const void *key, const void *readOnlyArea,
                                                       const void *readWriteSource,
                                                       struct VRAKExclusiveArea *recordEa) ORX_NOEXCEPT;
/* Refuses (0) a negative length or offset, or offset + length past the
 * read-write area. */
ORXDllExport int32_t VRAKCursor_copyReadWriteArea(struct VRAKCursor *cursor, int32_t *ignored, void *destination,
                                                  int32_t length, int32_t offset, int32_t noWait) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_copyReadWriteAreaUnsafe(struct VRAKCursor *cursor, int32_t *ignored,
                                                        void **destinations, int32_t count, const int32_t *lengths,
                                                        const int32_t *offsets) ORX_NOEXCEPT;
/* Removes the current record; *alreadyRemoved (optional) tells a record
 * another cursor removed first (1 is returned then). Under the table area
 * as VRAKCursor_assertRecord says. */
ORXDllExport int32_t VRAKCursor_removeRecord(struct VRAKCursor *cursor, int32_t *failReason,
                                             int32_t *alreadyRemoved) ORX_NOEXCEPT;
/* Removes every record, then the table (*alreadyRemoved, optional, tells a
 * table removed before; 1 is returned then). Under the table area as
 * VRAKCursor_assertRecord says (0 when it cannot be entered). */
ORXDllExport int32_t VRAKCursor_removeTable(struct VRAKCursor *cursor, int32_t *ignored,
                                            int32_t *alreadyRemoved) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_printKey(const struct VRAKCursor *cursor, const char *name, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_printReadOnlyArea(const struct VRAKCursor *cursor, const char *name,
                                               int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_printReadWriteArea(const struct VRAKCursor *cursor, const char *name,
                                                int32_t indent) ORX_NOEXCEPT;
ORXDllExport void VRAKCursor_printAdminArea(const struct VRAKCursor *cursor, const char *name,
                                            int32_t indent) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_markRecordAsRemovedTestOnly(struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKCursor_removeRecordWithoutCheckTestOnly(struct VRAKCursor *cursor) ORX_NOEXCEPT;

/* Templates of the cursor and table submodule. */
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_COPY_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_MODIFY_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_START_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_GET_KEY_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_CURSOR_GET_WR_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_TABLE_ENTER_EXCLUSIVE_AREA_FAILURE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_TABLE_LEAVE_EXCLUSIVE_AREA_FAILURE[1];

ORX_EXTERN_C_END

#endif /* vrak_table_Cursor_h */
