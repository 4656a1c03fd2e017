/* The writer-matching remote-reader iterator and the property-change
 * epoch (PsWriterMatchingIterator.h).
 *
 * The iterator record is the caller's; it holds up to two started cursors
 * of the calling worker and nothing else. findNext enters a match row only
 * to read its state and leaves it before returning. */
#include "pres/psService/localEndpoint/PsWriterMatchingIterator.h"

#include <string.h>

#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Walks the match records of one remote reader and puts a second cursor on the local writer of
// each match that counts. The get function starts the cursors and seeks the first record, findNext
// judges a record and steps on, and the release function finishes the cursors. They share nothing
// but the caller's iterator record, whose positioned flag says whether there is a record left to
// judge. The epoch function is separate: it opens a reader's row with a cursor of its own and
// copies one value out.
const char *const kWmiGet = "PRESPsService_getWriterMatchingRemoteReaderIterator";
const char *const kWmiNext = "PRESPsServiceWriterMatchingRemoteReaderIterator_findNext";
const char *const kEpoch = "PRESPsService_getLocalEndpointPropertyChangeEpoch";

/* Starts the worker's cursor of perWorker and records it as started; null
 * (logged with table) on failure. */
VRAKCursor *startAndPush(PRESPsServiceWriterMatchingRemoteReaderIterator *it, VRAKCursorPerWorker *perWorker,
                         const char *table) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, it->worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, it->worker, kWmiGet, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    // startedCursors has two slots, which fits the two calls the get function makes after zeroing
    // the record. An iterator that needs a third cursor needs a larger array as well.
    it->startedCursors[it->startedCursorCount++] = cursor;
    return cursor;
}

/* The entity kind in the low six bits of an object id. */
enum class EndpointKind { Writer, Reader, Other };

EndpointKind kindOf(uint32_t objectId) noexcept
{
    // The mask drops everything above the low six bits: object id 0x000001C7 gives 0x07, a reader,
    // just as 0x00000107 does.
    switch (objectId & 0x3Fu) {
    case 0x02:
    case 0x03:
    case 0x0C: return EndpointKind::Writer;
    case 0x04:
    case 0x07:
    case 0x0D:
    case 0x3C:
    case 0x3D: return EndpointKind::Reader;
    default: return EndpointKind::Other;
    }
}

/* Verdict on the match under the iterator's match cursor. */
enum class MatchVerdict { Counts, Skip, Fail };

/* Positions the writer cursor on the match's writer and reads the match's
 * state; a writer that is gone is skipped (logged). */
MatchVerdict judgeMatch(PRESPsServiceWriterMatchingRemoteReaderIterator *it) noexcept
{
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(it->matchCursor));
    if (ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, it->worker, kWmiNext, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return MatchVerdict::Fail;
    }
    // The writer cursor moves before the match's state is known, so after a skipped match it may
    // stand on a writer that does not count. Its position has a meaning for the caller only when
    // findNext returned 1.
    if (!VRAKCursor_gotoWeakReference(it->writerCursor, nullptr, &ro->localEndpointRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, it->worker, kWmiNext, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        return MatchVerdict::Skip;
    }
    const auto *rw =
        static_cast<const PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(it->matchCursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, it->worker, kWmiNext, ORX_LOG_GET_FAILURE_s, "current RW");
        return MatchVerdict::Fail;
    }
    // The verdict is taken while the area is entered; rw must not be read once the area is
    // finished.
    const bool counts = rw->_isCompatible != 0 && rw->_state == PRES_PS_MATCH_STATE_ALIVE;
    VRAKCursor_finishReadWriteArea(it->matchCursor);
    return counts ? MatchVerdict::Counts : MatchVerdict::Skip;
}

} // namespace

int32_t PRESPsService_getWriterMatchingRemoteReaderIterator(PRESPsService *service,
                                                            PRESPsServiceWriterMatchingRemoteReaderIterator *iterator,
                                                            const MIGRtpsGuid *remoteReaderGuid,
                                                            VRAKWorker *worker) noexcept
{
    // Zeroing comes first so that startedCursorCount is 0 and the release function works on the
    // record however early this function fails.
    memset(iterator, 0, sizeof(*iterator));
    iterator->worker = worker;
    iterator->matchCursor =
        startAndPush(iterator, service->writerMatchingCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
    // Nothing has been started yet in this case, so there is nothing to release.
    if (iterator->matchCursor == nullptr) return 0;
    // The zero in the second key part makes the search begin at the front of this reader's
    // records. It may land on another reader's key when this one has no match; findNext notices
    // that by comparing GUIDs.
    const PRESPsServiceMatchingKey first = {*remoteReaderGuid, 0};
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    iterator->positioned = VRAKCursor_gotoKeyLargerOrEqual(iterator->matchCursor, &reason, &first);
    // Not finding a key is an empty walk: positioned stays 0, the function still succeeds and the
    // first findNext returns 0. Any other reason is a real failure, and the match cursor already
    // started has to be finished.
    if (!iterator->positioned && reason != VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND &&
        reason != VRAK_CURSOR_FAIL_REASON_NONE) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kWmiGet, ORX_LOG_UNEXPECTED_EXCEPTION);
        PRESPsServiceIterator_releaseExclusiveAreas(iterator);
        return 0;
    }
    iterator->writerCursor = startAndPush(iterator, service->writerSecondCursor, PRES_PS_SERVICE_WRITER_TABLE);
    if (iterator->writerCursor == nullptr) {
        PRESPsServiceIterator_releaseExclusiveAreas(iterator);
        return 0;
    }
    iterator->remoteReaderGuid = *remoteReaderGuid;
    return 1;
}

int32_t PRESPsServiceWriterMatchingRemoteReaderIterator_findNext(
    PRESPsServiceWriterMatchingRemoteReaderIterator *iterator) noexcept
{
    while (iterator->positioned) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(iterator->matchCursor));
        // Clearing positioned makes the end final: further calls return 0 without touching the
        // match cursor.
        if (key == nullptr || memcmp(&key->remoteGuid, &iterator->remoteReaderGuid, sizeof(MIGRtpsGuid)) != 0) {
            iterator->positioned = 0;
            return 0;
        }
        const MatchVerdict verdict = judgeMatch(iterator);
        if (verdict == MatchVerdict::Fail) {
            iterator->positioned = 0;
            return 0;
        }
        // The match cursor steps on before the result is returned, so the next call starts at a
        // fresh record. With matches A (alive), B (incompatible) and C (alive), the first call
        // returns 1 with writerCursor on A's writer and matchCursor already on B; the second skips
        // B and returns 1 for C; the third returns 0. Callers must therefore read the writer
        // cursor, not the match cursor.
        iterator->positioned = VRAKCursor_gotoNextFnc(iterator->matchCursor);
        if (verdict == MatchVerdict::Counts) return 1;
    }
    return 0;
}

void PRESPsServiceIterator_releaseExclusiveAreas(PRESPsServiceWriterMatchingRemoteReaderIterator *iterator) noexcept
{
    // Counting down to zero makes a second call harmless, as it finds no cursor left to finish.
    // The writerCursor and matchCursor fields keep their old pointers and must not be used
    // afterwards.
    while (iterator->startedCursorCount > 0) {
        VRAKCursor *cursor = iterator->startedCursors[--iterator->startedCursorCount];
        /* finish writes back an entered area and leaves a held table lock */
        VRAKCursor_finish(cursor);
        iterator->startedCursors[iterator->startedCursorCount] = nullptr;
    }
    iterator->positioned = 0;
}

int32_t PRESPsService_getLocalEndpointPropertyChangeEpoch(PRESPsService *service, PRESReturnCode_t *failReason,
                                                          int64_t *epoch, const PRESPsReader *endpoint,
                                                          VRAKWorker *worker) noexcept
{
    const EndpointKind kind = kindOf(endpoint->guid.objectId);
    if (kind != EndpointKind::Reader) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kEpoch, ORX_LOG_ANY_s,
                              kind == EndpointKind::Writer ? "property change epoch not available for writer endpoints"
                                                           : "unexpected endpoint kind");
        // This test needs just the object id, so a wrong kind is refused before any cursor is
        // started.
        if (failReason != nullptr) *failReason = PRES_RETURN_UNSUPPORTED;
        return 0;
    }
    VRAKCursor *cursor = nullptr;
    VRAKCursorPerWorker *perWorker = service->core.cursors[PRES_PS_SERVICE_TABLE_READER][1];
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kEpoch, VRAK_LOG_CURSOR_START_FAILURE_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    int32_t ok = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &endpoint->readerRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kEpoch, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_READER_TABLE);
    } else {
        const auto *rw = static_cast<const PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kEpoch, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            if (failReason != nullptr) *failReason = PRES_RETURN_BAD_PARAMETER;
        } else if (rw->entity == nullptr || rw->entity->state == 2 || rw->entity->state == 3) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kEpoch, ORX_LOG_ALREADY_DESTROYED_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            if (failReason != nullptr) *failReason = PRES_RETURN_BAD_PARAMETER;
        } else {
            *epoch = rw->settings.propertyChangeEpoch;
            ok = 1;
        }
    }
    // Each branch after a successful start ends here. Finishing also leaves the row area entered
    // above, which is why the epoch is copied out before this call.
    VRAKCursor_finish(cursor);
    return ok;
}
