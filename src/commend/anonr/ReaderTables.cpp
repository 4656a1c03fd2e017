/* Table steps shared by the reader services; no state of their own. The
 * callers hold the locks their operations name; see each service's file. */
#include "commend/anonr/ReaderTables.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ProtocolService.h"
#include "vrak/database/Database.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

struct VRAKCursor *COMMENDReaderTables_startCursor(struct VRAKCursorPerWorker *perWorker, const char *tableName,
                                                   int32_t lockTable, uint32_t submoduleBit, const char *method,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, submoduleBit, method, VRAK_LOG_CURSOR_START_FAILURE_s,
                              tableName);
        return nullptr;
    }
    if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, submoduleBit, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                              tableName);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

struct MIGInterpreterListenerKey COMMENDReaderTables_listenerKey(const struct COMMENDReaderPairKey *key) ORX_NOEXCEPT
{
    return MIGInterpreterListenerKey{{key->hostId, key->appId, key->instanceId, key->objectId, key->readerObjectId}};
}

namespace {

/* The listener storage's layout (COMMENDReaderTables_assertListener): the
 * row holds a use of area. */
struct ListenerReferences {
    VRAKWeakReference pair;
    VRAKWeakReference reader;
    VRAKExclusiveArea *area;
};
static_assert(sizeof(ListenerReferences) <= MIG_INTERPRETER_LISTENER_STORAGE_SIZE,
              "the references fit the interpreter's listener storage");

/* The interpreter frees a pair's row: the row's use of the area is given
 * back (a lock-free atomic, so the interpreter's area may be held). */
void releaseListenerReferences(MIGInterpreter *interpreter, const MIGInterpreterListenerStorage *storage,
                               VRAKWorker *) noexcept
{
    ListenerReferences refs;
    memcpy(&refs, storage->octets, sizeof(refs));
    VRAKDatabase_destroyExclusiveArea(interpreter != nullptr ? interpreter->database : nullptr, refs.area);
}

void printNoArea(const void *, const char *, int32_t) noexcept {}

int32_t hashReaderObjectId(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashSimpleInt(key, bucketCount);
}

} // namespace

int32_t COMMENDReaderTables_createTable(struct VRAKDatabase *database, struct VRAKWeakReference *tableOut,
                                        const struct COMMENDReaderTablesKind *kind, int32_t pair,
                                        const struct COMMENDReaderTablesAreas *areas,
                                        const struct COMMENDReaderTablesSettings *settings,
                                        struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKOrderedDataType key, ro, rw;
    if (pair) {
        VRAKOrderedDataType_define(&key, (int32_t)sizeof(COMMENDReaderPairKey), (int32_t)alignof(uint32_t),
                                   VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt);
    } else {
        VRAKOrderedDataType_define(&key, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                                   VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    }
    VRAKOrderedDataType_define(&ro, areas->readOnlySize, 8, areas->compareReadOnly, printNoArea);
    VRAKOrderedDataType_define(&rw, areas->readWriteSize, 8, areas->compareReadWrite, printNoArea);
    const VRAKHashedSkiplistProperty hash = {hashReaderObjectId, settings->bucketCount};
    const VRAKFastBufferPoolGrowthProperty growth = {settings->initial, settings->maximal, settings->increment};
    const char *name = pair ? kind->pairTable : kind->readerTable;
    if (!VRAKDatabase_createTable(database, tableOut, name, &key, &ro, &rw, settings->bucketCount > 1 ? &hash : nullptr,
                                  exclusiveArea, nullptr, nullptr, areas->finalizeRecord, nullptr, &growth, nullptr,
                                  worker)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, "COMMENDReaderTables_createTable",
                              VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, name);
        return 0;
    }
    return 1;
}

int32_t COMMENDReaderTables_createCursors(struct COMMENDReaderService *s, const struct VRAKWeakReference *readerTable,
                                          const struct VRAKWeakReference *pairTable) ORX_NOEXCEPT
{
    s->readerCursor = VRAKDatabase_createCursorPerWorker(s->database, readerTable);
    s->remoteWriterCursor = VRAKDatabase_createCursorPerWorker(s->database, pairTable);
    s->readerReceiveCursor = VRAKDatabase_createCursorPerWorker(s->database, readerTable);
    s->remoteWriterReceiveCursor = VRAKDatabase_createCursorPerWorker(s->database, pairTable);
    return s->readerCursor != nullptr && s->remoteWriterCursor != nullptr && s->readerReceiveCursor != nullptr &&
           s->remoteWriterReceiveCursor != nullptr;
}

int32_t COMMENDReaderTables_createAll(
    struct COMMENDReaderService *s, struct VRAKWeakReference *readerTableOut, struct VRAKWeakReference *pairTableOut,
    struct COMMENDReaderTablesObjects *objectsOut, const struct COMMENDReaderTablesKind *kind,
    const struct COMMENDReaderTablesAreas *readerAreas, const struct COMMENDReaderTablesAreas *pairAreas,
    const struct COMMENDReaderTablesSettings *readerSettings, const struct COMMENDReaderTablesSettings *pairSettings,
    struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (!COMMENDReaderTables_createTable(s->database, readerTableOut, kind, 0, readerAreas, readerSettings,
                                         exclusiveArea, worker)) {
        return 0;
    }
    if (!COMMENDReaderTables_createTable(s->database, pairTableOut, kind, 1, pairAreas, pairSettings, exclusiveArea,
                                         worker)) {
        (void)VRAKDatabase_removeTable(s->database, readerTableOut, worker);
        return 0;
    }
    if (!COMMENDReaderTables_createCursors(s, readerTableOut, pairTableOut)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, "COMMENDReaderTables_createAll",
                              VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        (void)VRAKDatabase_removeTable(s->database, pairTableOut, worker);
        (void)VRAKDatabase_removeTable(s->database, readerTableOut, worker);
        return 0;
    }
    objectsOut->reader = VRAKCursorPerWorker_getTable(s->readerReceiveCursor, worker);
    objectsOut->pair = VRAKCursorPerWorker_getTable(s->remoteWriterReceiveCursor, worker);
    return 1;
}

int32_t COMMENDReaderTables_destroyReader(struct COMMENDReaderService *s, const struct COMMENDReaderTablesKind *kind,
                                          uint32_t readerObjectId, const char *method,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKCursor *cursor =
        COMMENDReaderTables_startCursor(s->remoteWriterCursor, kind->pairTable, 1, kind->submoduleBit, method, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    const COMMENDReaderPairKey first = {readerObjectId, 0, 0, 0, 0};
    for (int32_t more = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        if (static_cast<const COMMENDReaderPairKey *>(VRAKCursor_getKeyFnc(cursor))->readerObjectId != readerObjectId) {
            break;
        }
        if (!kind->removePair(s, cursor, method, worker)) result = 0;
    }
    VRAKCursor_finish(cursor);
    if (!result) return 0;
    cursor = COMMENDReaderTables_startCursor(s->readerCursor, kind->readerTable, 1, kind->submoduleBit, method, worker);
    if (cursor == nullptr) return 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerObjectId)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              kind->readerTable);
        VRAKCursor_finish(cursor);
        return 0;
    }
    int32_t reason = 0;
    COMMENDLocalReaderRW *rw = static_cast<COMMENDLocalReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        COMMENDServiceLog_paramMsg(
            reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
            kind->submoduleBit, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
            kind->readerTable);
        VRAKCursor_finish(cursor);
        return 0;
    }
    COMMENDLocalReaderRW_removeEntryports(rw, s->facade, worker);
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        COMMENDServiceLog_paramMsg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method,
                                   ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "record from \"%s\" table", kind->readerTable);
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t COMMENDReaderTables_removeRemoteWriter(struct COMMENDReaderService *s,
                                               const struct COMMENDReaderTablesKind *kind, uint32_t readerObjectId,
                                               const struct MIGRtpsGuid *guid, const char *method,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKCursor *cursor =
        COMMENDReaderTables_startCursor(s->remoteWriterCursor, kind->pairTable, 1, kind->submoduleBit, method, worker);
    if (cursor == nullptr) return 0;
    const COMMENDReaderPairKey key = {readerObjectId, guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    int32_t result = 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              kind->pairTable);
    } else {
        result = kind->removePair(s, cursor, method, worker);
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t COMMENDReaderTables_setReaderProperty(struct COMMENDReaderService *s,
                                              const struct COMMENDReaderTablesKind *kind, uint32_t readerObjectId,
                                              const struct COMMENDLocalReaderProperty *property, const char *method,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKCursor *cursor =
        COMMENDReaderTables_startCursor(s->readerCursor, kind->readerTable, 1, kind->submoduleBit, method, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    COMMENDLocalReaderRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerObjectId)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              kind->readerTable);
    } else if ((rw = static_cast<COMMENDLocalReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        COMMENDServiceLog_paramMsg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                   kind->readerTable);
    } else {
        result = COMMENDLocalReaderRW_updateEntryports(rw, s->facade, property, worker);
        if (!result)
            COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, ORX_LOG_GET_FAILURE_s,
                                  "entryports");
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return result;
}

void COMMENDReaderTables_shutdown(struct COMMENDReaderService *s, const struct COMMENDReaderTablesKind *kind,
                                  const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (s == nullptr || s->database == nullptr) return;
    VRAKCursor *pairs =
        COMMENDReaderTables_startCursor(s->remoteWriterCursor, kind->pairTable, 1, kind->submoduleBit, method, worker);
    if (pairs == nullptr) return;
    VRAKCursor *readers =
        COMMENDReaderTables_startCursor(s->readerCursor, kind->readerTable, 1, kind->submoduleBit, method, worker);
    if (readers == nullptr) {
        VRAKCursor_finish(pairs);
        return;
    }
    (void)VRAKCursor_gotoTopFnc(pairs); /* before the first record */
    while (VRAKCursor_gotoNextFnc(pairs)) (void)kind->removePair(s, pairs, method, worker);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(pairs, nullptr, &alreadyRemoved)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method,
                              VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, kind->pairTable);
    }
    if (!VRAKCursor_removeTable(readers, nullptr, &alreadyRemoved)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method,
                              VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, kind->readerTable);
    }
    VRAKCursor_finish(readers);
    VRAKCursor_finish(pairs);
}

int32_t COMMENDReaderTables_assertListener(struct COMMENDReaderService *s, const struct COMMENDReaderPairKey *key,
                                           struct MIGInterpreterListener *listener,
                                           const struct VRAKWeakReference *pair, const struct VRAKWeakReference *reader,
                                           struct VRAKExclusiveArea *area, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGInterpreterListenerStorage storage;
    memset(&storage, 0, sizeof(storage));
    const ListenerReferences refs = {*pair, *reader, area};
    memcpy(storage.octets, &refs, sizeof(refs));
    const MIGInterpreterListenerKey k = COMMENDReaderTables_listenerKey(key);
    VRAKDatabase_useExclusiveArea(s->database, area);
    return MIGInterpreter_assertListenerWithRelease(s->facade->interpreter, &k, listener, &storage,
                                                    releaseListenerReferences, worker);
}

namespace {

/* Both records reopened by their references under the area the listener
 * row keeps (allocated while the row, which a parse stands on, holds its
 * use), without a cursor; kept[0] and kept[1] hold what the last receive
 * with them found of the pair and the reader (see
 * VRAKTable_reopenKeptRecordRecordEA). False, with nothing held, when the
 * area cannot be entered or either record cannot be reopened (gone, being
 * removed, or not under that area): the cursors then decide and log as they
 * always do. */
bool reopenReceive(const COMMENDReaderTablesObjects *objects, const ListenerReferences &refs, VRAKTableKeptRecord *kept,
                   COMMENDReaderTablesReceive *out, VRAKWorker *worker) noexcept
{
    if (objects == nullptr || objects->pair == nullptr || objects->reader == nullptr || refs.area == nullptr ||
        !VRAKWorker_enterExclusiveArea(worker, nullptr, refs.area)) {
        return false;
    }
    out->pairCursor = nullptr;
    out->readerCursor = nullptr;
    if (VRAKTable_reopenKeptRecordRecordEA(objects->pair, nullptr, &out->pairOpen, &refs.pair, refs.area, &kept[0])) {
        if (out->pairOpen.readWriteArea != nullptr && out->pairOpen.readOnlyArea != nullptr &&
            VRAKTable_reopenKeptRecordRecordEA(objects->reader, nullptr, &out->readerOpen, &refs.reader, refs.area,
                                               &kept[1])) {
            if (out->readerOpen.readWriteArea != nullptr && out->readerOpen.readOnlyArea != nullptr) {
                out->enteredArea = refs.area;
                out->worker = worker;
                out->key = static_cast<const COMMENDReaderPairKey *>(out->pairOpen.key);
                out->pairRO = out->pairOpen.readOnlyArea;
                out->pairRW = out->pairOpen.readWriteArea;
                out->readerRO = out->readerOpen.readOnlyArea;
                out->readerRW = out->readerOpen.readWriteArea;
                return true;
            }
            VRAKTable_closeRecordRecordEA(&out->readerOpen);
        }
        VRAKTable_closeRecordRecordEA(&out->pairOpen);
    }
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, refs.area);
    return false;
}

/* Both records found by their references and opened by the receive
 * cursors. */
int32_t cursorReceive(COMMENDReaderService *s, const COMMENDReaderTablesKind *kind, const ListenerReferences &refs,
                      COMMENDReaderTablesReceive *out, const char *method, VRAKWorker *worker) noexcept
{
    out->pairCursor = COMMENDReaderTables_startCursor(s->remoteWriterReceiveCursor, kind->pairTable, 0,
                                                      kind->submoduleBit, method, worker);
    if (out->pairCursor == nullptr) return 0;
    if (!VRAKCursor_gotoWeakReference(out->pairCursor, nullptr, &refs.pair)) {
        COMMENDReaderTables_closeReceive(out); /* the pair is gone */
        return 0;
    }
    int32_t reason = 0;
    out->pairRW = VRAKCursor_modifyReadWriteArea(out->pairCursor, &reason);
    if (out->pairRW == nullptr) {
        COMMENDServiceLog_paramMsg(
            reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
            kind->submoduleBit, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
            kind->pairTable);
        COMMENDReaderTables_closeReceive(out);
        return 0;
    }
    out->key = static_cast<const COMMENDReaderPairKey *>(VRAKCursor_getKeyFnc(out->pairCursor));
    out->pairRO = VRAKCursor_getReadOnlyAreaFnc(out->pairCursor);
    out->readerCursor = COMMENDReaderTables_startCursor(s->readerReceiveCursor, kind->readerTable, 0,
                                                        kind->submoduleBit, method, worker);
    if (out->readerCursor == nullptr) {
        COMMENDReaderTables_closeReceive(out);
        return 0;
    }
    /* A reader outlives its pairs (its removal removes them first), so a
     * reader reference that no longer leads to its record is an error. */
    if (!VRAKCursor_gotoWeakReference(out->readerCursor, nullptr, &refs.reader)) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              kind->readerTable);
        COMMENDReaderTables_closeReceive(out);
        return 0;
    }
    out->readerRW = VRAKCursor_modifyReadWriteArea(out->readerCursor, nullptr);
    if (out->readerRW == nullptr) {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, kind->submoduleBit, method, ORX_LOG_GET_FAILURE_s,
                              kind->readerTable);
        COMMENDReaderTables_closeReceive(out);
        return 0;
    }
    out->readerRO = VRAKCursor_getReadOnlyAreaFnc(out->readerCursor);
    return 1;
}

} // namespace

int32_t COMMENDReaderTables_openReceive(struct COMMENDReaderService *s, const struct COMMENDReaderTablesKind *kind,
                                        const struct COMMENDReaderTablesObjects *objects,
                                        const struct MIGInterpreterListenerStorage *storage,
                                        struct MIGInterpreterContext *context, struct COMMENDReaderTablesReceive *out,
                                        const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    ListenerReferences refs;
    memcpy(&refs, storage->octets, sizeof(refs));
    VRAKTableKeptRecord none[2];
    VRAKTableKeptRecord *kept = context != nullptr ? context->listenerRecords : none;
    if (context == nullptr) memset(none, 0, sizeof(none));
    if (reopenReceive(objects, refs, kept, out, worker)) return 1;
    memset(out, 0, sizeof(*out));
    return cursorReceive(s, kind, refs, out, method, worker);
}

void COMMENDReaderTables_closeReceive(struct COMMENDReaderTablesReceive *receive) ORX_NOEXCEPT
{
    COMMENDReaderTables_closeReceiveInline(receive);
}

struct ORXNtpTime COMMENDReaderTables_receptionTime(struct COMMENDReaderService *s,
                                                    const struct ORXNtpTime *receptionTime) ORX_NOEXCEPT
{
    ORXNtpTime now = *receptionTime;
    if (now.sec != 0 || now.frac != 0) return now; /* read once per datagram by the receiver */
    if (s->facade->participantClock != nullptr && !ORXClock_getTime(s->facade->participantClock, &now)) {
        now = *receptionTime;
    }
    return now;
}
