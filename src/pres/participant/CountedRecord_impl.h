/* Records of the participant's tables whose read-write area is a
 * reference count (the "string" and partition tables): counting with
 * saturation, reaching a record by weak reference, and dropping one
 * reference, which removes the record when none is left. */
#ifndef pres_participant_CountedRecord_impl_h
#define pres_participant_CountedRecord_impl_h

#include <limits.h>
#include <stdint.h>

#include "pres/participant/Participant_impl.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

/* count + delta, held at the 32-bit limits. */
inline int32_t saturatingAdd(int32_t count, int32_t delta) noexcept
{
    const int64_t sum = (int64_t)count + delta;
    return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : (int32_t)sum);
}

/* Starts the worker's cursor of the table (locking it when lockTable is
 * set) and goes to the record of reference; null (logged) when either
 * fails, with the cursor finished. */
inline VRAKCursor *gotoCountedRecord(VRAKCursorPerWorker *perWorker, const char *table,
                                     const VRAKWeakReference *reference, int32_t lockTable, const char *method,
                                     VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, table, lockTable, method, worker);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* Drops one reference of the record the cursor stands on and removes the
 * record when its count falls to 0 or below; finishes the cursor. 1 on
 * success; 0 (logged) when the area cannot be modified or the record not
 * removed. */
inline int32_t releaseCountedRecord(VRAKCursor *cursor, const char *table, const char *method) noexcept
{
    int32_t result = 0;
    int32_t *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (count == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
    } else {
        *count = saturatingAdd(*count, -1);
        const bool unused = *count <= 0;
        VRAKCursor_finishReadWriteArea(cursor);
        int32_t alreadyRemoved = 0;
        result = 1;
        if (unused && !VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, table);
            result = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace zeph::pres::detail

#endif /* pres_participant_CountedRecord_impl_h */
