/* The records of a local writer's filtered remote readers
 * (PsFilteredWriterRecords.h). */
#include "pres/psService/records/PsFilteredWriterRecords.h"

#include <limits.h>
#include <string.h>

#include "pres/psService/records/PsService_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const LOOKUP = "PRESPsService_lookupFilteredWrrRecord";
const char *const UPDATE = "PRESPsService_updateFilteredWrrRecord";
const char *const UPDATE_STATUS = "PRESPsService_updateFilterStatus";

// All three fields must agree. Comparing them one by one keeps any padding bytes out of the
// result.
bool sameReference(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

/* Positions cursor on the record of remoteReaderRef among the records of
 * start's writer, from start on; *key is its key. 1 found, 0 not, -1 a
 * record without RO or key (logged under method). */
int32_t findRecord(const PRESPsServiceFilteredWriterRemoteReaderKey **key, VRAKCursor *cursor,
                   const PRESPsServiceFilteredWriterRemoteReaderKey &start, const VRAKWeakReference &remoteReaderRef,
                   const char *method, VRAKWorker *worker)
{
    // The remote reader's reference is in the read-only area and not in the key, so the record
    // cannot be reached by an exact key. The walk relies on the table keeping one writer's records
    // next to each other in key order.
    for (int32_t found = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &start); found;
         found = VRAKCursor_gotoNextFnc(cursor)) {
        const auto *k = static_cast<const PRESPsServiceFilteredWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(cursor));
        if (k == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                                  PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
            return -1;
        }
        // The first record of another writer ends the search. Without this test the walk would run
        // through the rest of the table and could return another writer's record of the same
        // remote reader.
        if (k->writer.groupObjectId != start.writer.groupObjectId || k->writer.objectId != start.writer.objectId) {
            return 0;
        }
        const auto *ro =
            static_cast<const PRESPsServiceFilteredWriterRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                                  PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
            return -1;
        }
        // The caller gets the pointer the cursor gave, not a copy, and the cursor stays on the
        // record. The callers below depend on that position to modify or remove it.
        if (sameReference(ro->remoteReaderRef, remoteReaderRef)) {
            *key = k;
            return 1;
        }
    }
    return 0;
}

// The start of a writer's walk: its key with a zero filter index and zero flags. This comes before
// the writer's other keys as long as filter indexes are not negative.
PRESPsServiceFilteredWriterRemoteReaderKey firstOf(const PRESPsServiceWriterKey &writer)
{
    PRESPsServiceFilteredWriterRemoteReaderKey k;
    memset(&k, 0, sizeof(k));
    k.writer = writer;
    return k;
}

} // namespace

int32_t PRESPsService_lookupFilteredWrrRecord(PRESPsServiceFilteredWriterRemoteReaderKey *keyOut, VRAKCursor *cursor,
                                              const PRESPsServiceWriterKey *writerKey,
                                              const VRAKWeakReference *remoteReaderRef, VRAKWorker *worker) noexcept
{
    const PRESPsServiceFilteredWriterRemoteReaderKey *key = nullptr;
    // A search that failed (-1) and one that found nothing (0) both give 0 here; only the log
    // tells them apart. keyOut is written on success alone.
    if (findRecord(&key, cursor, firstOf(*writerKey), *remoteReaderRef, LOOKUP, worker) != 1) return 0;
    *keyOut = *key;
    return 1;
}

int32_t PRESPsService_updateFilteredWrrRecord(VRAKCursor *cursor, const VRAKWeakReference *remoteReaderRef,
                                              const uint8_t destinationHandle[16],
                                              const PRESPsServiceFilteredWriterRemoteReaderKey *startKey,
                                              VRAKWorker *worker) noexcept
{
    const PRESPsServiceFilteredWriterRemoteReaderKey *key = nullptr;
    if (findRecord(&key, cursor, *startKey, *remoteReaderRef, UPDATE, worker) != 1) return 0;
    // Decided from the key before the read-write area is opened, so a record with an optimized
    // filter is not modified at all.
    if (key->notOptimized == 0) return 1;
    // A successful modify must be paired with VRAKCursor_finishReadWriteArea. On null no area was
    // obtained, so the failure path returns without finishing.
    auto *rw =
        static_cast<PRESPsServiceFilteredWriterRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, UPDATE, ORX_LOG_ANY_FAILURE_s,
                              "modify rw area pres filtered writer remote reader table");
        return 0;
    }
    // The size is taken from the record's member. The parameter of the same name is really a
    // pointer, and its sizeof would be the pointer's size instead of 16.
    memcpy(rw->destinationHandle, destinationHandle, sizeof(rw->destinationHandle));
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

int32_t PRESPsService_updateFilterStatus(int32_t *keyOnly, VRAKCursor *cursor, PRESPsServiceWriterRW *writerRW,
                                         const VRAKWeakReference *remoteReaderRef,
                                         const PRESPsServiceWriterKey *writerKey, VRAKWorker *worker) noexcept
{
    const PRESPsServiceFilteredWriterRemoteReaderKey *key = nullptr;
    // Without a record *keyOnly is left as it was, so a caller that reads it afterwards must set
    // it beforehand.
    if (findRecord(&key, cursor, firstOf(*writerKey), *remoteReaderRef, UPDATE_STATUS, worker) != 1) return 1;
    // The key stores the negated flag: notKeyOnly 0 gives *keyOnly 1, and any other value gives 0.
    if (keyOnly != nullptr) *keyOnly = key->notKeyOnly == 0 ? 1 : 0;
    // A writer without a history driver has no index to invalidate. Otherwise the record's filter
    // index is passed on for session 0.
    if (writerRW->writerHistoryDriver != nullptr) {
        const int32_t session = 0;
        PRESWriterHistoryDriver_invalidateIndex(writerRW->writerHistoryDriver, key->filterIndex, 1, &session, worker);
    }
    return 1;
}

/* ---- Asserting and removing the records ---------------------------------------------------- */

namespace {

const char *const FWR_ASSERT = "PRESPsService_assertFilteredwrrRecord";
const char *const FWR_REMOVE = "PRESPsService_removeFilteredwrrRecord";
const char *const FWR_REMOVE_ALL = "PRESPsService_removeAllFilteredwrrRecords";
const char *const FWR_TABLE = PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE;

/* Removes the record the cursor stands on (one already being removed
 * counts as removed); false logged under method. */
bool fwrRemoveCurrent(VRAKCursor *cursor, const char *method, VRAKWorker *worker) noexcept
{
    int32_t alreadyRemoved = 0;
    // The flag is looked at only when the removal reports failure; it turns the case of a record
    // that is already going away into success.
    if (VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) || alreadyRemoved) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, FWR_TABLE);
    return false;
}

/* A new record's read-write area: no destination yet (sequence number
 * (-1, 0) after eight zero bytes), the reliability word, and the record's
 * own reference for a key-only filter. */
void fwrInitialize(PRESPsServiceFilteredWriterRemoteReaderRW *rw, const PRESPsServiceFilteredWrrAssertion &a,
                   const VRAKWeakReference &self) noexcept
{
    memset(rw, 0, sizeof(*rw));
    const VRAKSequenceNumber none = {-1, 0};
    // Bytes 0 to 7 stay zero from the memset and the sequence number starts at byte 8. It is
    // copied with memcpy because the handle is a plain byte array.
    // PRESPsService_updateFilteredWrrRecord later overwrites the whole handle.
    memcpy(rw->destinationHandle + 8, &none, sizeof(none));
    // Only a reliable reader that is not durable gets 1; a reliable durable reader gets 0, as does
    // any other reliability kind.
    rw->reliable = a.remoteReliabilityKind == PRES_PS_RELIABILITY_RELIABLE && !a.durableReader ? 1u : 0u;
    // For other filters selfRef keeps the zero bytes of the memset.
    if (a.keyOnlyResult != 0) rw->selfRef = self;
}

/* Asserts on a locked cursor; see PRESPsService_assertFilteredwrrRecord. */
int32_t fwrAssertLocked(VRAKCursor *cursor, const PRESPsServiceFilteredWrrAssertion &a, VRAKWorker *worker) noexcept
{
    PRESPsServiceFilteredWriterRemoteReaderKey key;
    memset(&key, 0, sizeof(key));
    // Both flags are the negation of a compile result. With filter index 7, writerCompileResult 1
    // and keyOnlyResult 0 the key becomes {writer, 7, 0, 1}. PRESPsService_lookupFilteredWrrMatch
    // probes the same four-part form.
    key = {*a.writerKey, a.filterIndex, a.writerCompileResult == 0 ? 1 : 0, a.keyOnlyResult == 0 ? 1 : 0};
    PRESPsServiceFilteredWriterRemoteReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.remoteReaderRef = *a.remoteReaderRef;
    // The match reference is optional; when it is null, the record's matchRef stays zeroed.
    if (a.matchRef != nullptr) ro.matchRef = *a.matchRef;
    int32_t exists = 0;
    int32_t reason = 0;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    // One call creates the record, opens its read-write area and fetches its weak reference. The
    // key and the read-only contents must therefore be complete before it.
    auto *rw = static_cast<PRESPsServiceFilteredWriterRemoteReaderRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, &reason, &exists, &self, &key, &ro, a.writerEA));
    /* A record of the key with other contents is there already as well. */
    if (exists || reason == VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT) {
        // The call may have opened the existing record's area. It is finished without a write, so
        // that the area is left again and the record keeps its contents.
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FWR_ASSERT, ORX_LOG_ALREADY_CREATED_s, FWR_TABLE);
        return 0;
    }
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FWR_ASSERT, ORX_LOG_ASSERT_FAILURE_s, FWR_TABLE);
        return 0;
    }
    fwrInitialize(rw, a, self);
    VRAKCursor_finishReadWriteArea(cursor);
    // Only a key-only filter stores its own reference, so a missing one matters only then. The
    // read-write area is already finished at this point, and the removal works on the record the
    // cursor still stands on.
    if (a.keyOnlyResult != 0 && self.manager == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, FWR_ASSERT, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, FWR_TABLE);
        (void)fwrRemoveCurrent(cursor, FWR_ASSERT, worker);
        return 0;
    }
    return 1;
}

} // namespace

// A non-null cursor belongs to the caller, who must end it with VRAKCursor_finish. The operations
// below make no separate unlock call; finishing the cursor is all they do after locking.
struct VRAKCursor *PRESPsService_startFilteredWrrCursor(struct PRESPsService *service, int32_t lockTable,
                                                        const char *method, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    // A service whose per-worker cursor was never set up is reported in the same way as a cursor
    // that fails to start.
    if (service->filteredWriterRemoteReaderCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->filteredWriterRemoteReaderCursor, &cursor, nullptr,
                                                     worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, FWR_TABLE);
        return nullptr;
    }
    if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, FWR_TABLE);
        // The cursor is already started here, so it must be finished before null is returned; the
        // caller would have no handle to do it with.
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

int32_t PRESPsService_assertFilteredwrrRecord(struct PRESPsService *service,
                                              const struct PRESPsServiceFilteredWrrAssertion *assertion,
                                              struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESPsService_startFilteredWrrCursor(service, 1, FWR_ASSERT, worker);
    if (cursor == nullptr) return 0;
    // The work is done in fwrAssertLocked so that its many early returns all pass through the
    // single VRAKCursor_finish below.
    const int32_t created = fwrAssertLocked(cursor, *assertion, worker);
    VRAKCursor_finish(cursor);
    return created;
}

int32_t PRESPsService_removeFilteredwrrRecord(struct PRESPsService *service,
                                              const struct PRESPsServiceWriterKey *writerKey,
                                              const struct VRAKWeakReference *remoteReaderRef, int32_t *filterIndexOut,
                                              struct VRAKWorker *worker) noexcept
{
    // Set before anything can fail, so every path without a removal, including a failed cursor
    // start, leaves INT_MAX and not an old index.
    if (filterIndexOut != nullptr) *filterIndexOut = INT_MAX;
    VRAKCursor *cursor = PRESPsService_startFilteredWrrCursor(service, 1, FWR_REMOVE, worker);
    if (cursor == nullptr) return 0;
    const PRESPsServiceFilteredWriterRemoteReaderKey *key = nullptr;
    const int32_t found = findRecord(&key, cursor, firstOf(*writerKey), *remoteReaderRef, FWR_REMOVE, worker);
    // A search result of -1 becomes failure, while 0 counts as success because there is nothing to
    // remove. For 1 the removal below decides.
    int32_t ok = found >= 0 ? 1 : 0;
    if (found == 1) {
        // The index is read before the removal because key was obtained from the record that is
        // about to go. It is handed out only after the removal succeeded, so the caller does not
        // get the index of a record that may still exist.
        const int32_t index = key->filterIndex;
        ok = fwrRemoveCurrent(cursor, FWR_REMOVE, worker) ? 1 : 0;
        if (ok && filterIndexOut != nullptr) *filterIndexOut = index;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsService_removeAllFilteredwrrRecords(struct PRESPsService *service,
                                                  const struct PRESPsServiceWriterKey *writerKey,
                                                  struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESPsService_startFilteredWrrCursor(service, 1, FWR_REMOVE_ALL, worker);
    if (cursor == nullptr) return 0;
    const PRESPsServiceFilteredWriterRemoteReaderKey start = firstOf(*writerKey);
    int32_t ok = 1;
    // The cursor steps on from the record it has just removed. After a failed removal it advances
    // once more, then ok ends the loop. With indexes 0, 1, 2 and a failure at 1, record 0 is gone,
    // 1 and 2 remain, and the result is 0.
    for (int32_t on = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &start); ok && on;
         on = VRAKCursor_gotoNextFnc(cursor)) {
        const auto *k = static_cast<const PRESPsServiceFilteredWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(cursor));
        // The walk must stop at the next writer's first record, or that writer's records would be
        // removed as well.
        if (k == nullptr || k->writer.groupObjectId != writerKey->groupObjectId ||
            k->writer.objectId != writerKey->objectId) {
            break;
        }
        if (!fwrRemoveCurrent(cursor, FWR_REMOVE_ALL, worker)) ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsService_lookupFilteredWrrMatch(struct VRAKWeakReference *matchRefOut, struct VRAKCursor *cursor,
                                             const struct PRESPsServiceWriterKey *writerKey, int32_t filterIndex,
                                             struct VRAKWorker *worker) noexcept
{
    // The caller knows the filter index but not the flags, which are part of the key. Four exact
    // probes cover every combination without walking the writer's records.
    static const int32_t FLAGS[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &f : FLAGS) {
        const PRESPsServiceFilteredWriterRemoteReaderKey key = {*writerKey, filterIndex, f[0], f[1]};
        // A miss only moves on to the next flag pair. A record keyed {writer, 7, 0, 1} is found on
        // the second probe; if two records shared an index, the earlier pair would win.
        if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) continue;
        const auto *ro =
            static_cast<const PRESPsServiceFilteredWriterRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        // A record without its read-only area ends the search at once with -1 instead of trying
        // further flags, and *matchRefOut stays untouched.
        if (ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_lookupFilteredWrrMatch",
                                  VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, FWR_TABLE);
            return -1;
        }
        *matchRefOut = ro->matchRef;
        return 1;
    }
    return 0;
}
