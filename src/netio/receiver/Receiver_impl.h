/* What the receiver's files share: table names, cursor start and row
 * removal with their logging. */
#ifndef netio_receiver_Receiver_impl_h
#define netio_receiver_Receiver_impl_h

#include "log/common/LogTemplates.h"
#include "netio/NetioLog.h"
#include "netio/receiver/Receiver.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace zeph::netio::detail {

constexpr uint32_t RECEIVER_SUB = ORX_NETIO_SUBMODULE_MASK_RECEIVER;
constexpr const char *ENTRYPORT_TABLE = ORX_NETIO_RECEIVER_ENTRYPORT_TABLE_NAME;
constexpr const char *RESOURCE_TABLE = ORX_NETIO_RECEIVER_RECEIVE_RESOURCE_TABLE_NAME;

/* A started cursor (locked when asked), or null after logging. */
inline VRAKCursor *startCursor(VRAKCursorPerWorker *cursors, const char *table, bool lock, const char *method,
                               VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = NULL;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursors, &cursor, NULL, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return NULL;
    }
    if (lock && !VRAKCursor_lockTable(cursor, NULL)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return NULL;
    }
    return cursor;
}

/* Removes the row the cursor is on; a row already marked removed counts as
 * removed. */
inline bool removeCurrentRow(VRAKCursor *cursor, const char *table, const char *method) noexcept
{
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, NULL, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, table);
        return false;
    }
    return true;
}

/* Steps the receiver's count of resource changes; called after the change
 * is complete (its area closed, its row added or removed). */
inline void noteResourceChange(ORXNetioReceiver *r) noexcept
{
    __atomic_add_fetch(&r->resourceChanges, 1u, __ATOMIC_RELEASE);
}

/* Finishes the cursor when the scope ends. */
struct CursorScope {
    VRAKCursor *cursor;
    ~CursorScope()
    {
        if (cursor != NULL) {
            VRAKCursor_finish(cursor);
        }
    }
};

} // namespace zeph::netio::detail

#endif /* netio_receiver_Receiver_impl_h */
