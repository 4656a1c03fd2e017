/* Table steps shared by the reader services; no state of their own. */
#include "commend/anonr/ReaderTables.h"

#include "commend/CommendLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

struct VRAKCursor *COMMENDReaderTables_startCursor(struct VRAKCursorPerWorker *perWorker, const char *tableName,
                                                   int32_t lockTable, uint32_t submoduleBit, const char *method,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        COMMENDLog_msg(ORX_LOG_BIT_ERROR, submoduleBit, method, VRAK_LOG_CURSOR_START_FAILURE_s, tableName);
        return nullptr;
    }
    if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
        COMMENDLog_msg(ORX_LOG_BIT_ERROR, submoduleBit, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, tableName);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

struct MIGInterpreterListenerKey COMMENDReaderTables_listenerKey(const struct COMMENDReaderPairKey *key) ORX_NOEXCEPT
{
    return MIGInterpreterListenerKey{{key->hostId, key->appId, key->instanceId, key->objectId, key->readerObjectId}};
}
