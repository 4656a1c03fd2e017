/* The records of a local writer's filtered remote readers
 * (PsFilteredWriterRecords.h). */
#include "pres/psService/PsFilteredWriterRecords.h"

#include <string.h>

#include "pres/psService/PsService_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const LOOKUP = "PRESPsService_lookupFilteredWrrRecord";
const char *const UPDATE = "PRESPsService_updateFilteredWrrRecord";
const char *const UPDATE_STATUS = "PRESPsService_updateFilterStatus";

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
    for (int32_t found = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &start); found;
         found = VRAKCursor_gotoNextFnc(cursor)) {
        const auto *k = static_cast<const PRESPsServiceFilteredWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(cursor));
        if (k == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                                  PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
            return -1;
        }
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
        if (sameReference(ro->remoteReaderRef, remoteReaderRef)) {
            *key = k;
            return 1;
        }
    }
    return 0;
}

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
    if (key->notOptimized == 0) return 1;
    auto *rw =
        static_cast<PRESPsServiceFilteredWriterRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, UPDATE, ORX_LOG_ANY_FAILURE_s,
                              "modify rw area pres filtered writer remote reader table");
        return 0;
    }
    memcpy(rw->destinationHandle, destinationHandle, sizeof(rw->destinationHandle));
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

int32_t PRESPsService_updateFilterStatus(int32_t *keyOnly, VRAKCursor *cursor, PRESPsServiceWriterRW *writerRW,
                                         const VRAKWeakReference *remoteReaderRef,
                                         const PRESPsServiceWriterKey *writerKey, VRAKWorker *worker) noexcept
{
    const PRESPsServiceFilteredWriterRemoteReaderKey *key = nullptr;
    if (findRecord(&key, cursor, firstOf(*writerKey), *remoteReaderRef, UPDATE_STATUS, worker) != 1) return 1;
    if (keyOnly != nullptr) *keyOnly = key->notKeyOnly == 0 ? 1 : 0;
    if (writerRW->writerHistoryDriver != nullptr) {
        const int32_t session = 0;
        PRESWriterHistoryDriver_invalidateIndex(writerRW->writerHistoryDriver, key->filterIndex, 1, &session, worker);
    }
    return 1;
}
