/* Changes one record's read-write area in place, found by its weak
 * reference under a cursor of the given per-worker handle (the record and
 * its weak reference stay), as a test does to stand for a change the
 * system under test would make. */
#ifndef tests_support_RecordEdit_h
#define tests_support_RecordEdit_h

#include "vrak/table/Cursor.h"

namespace testsupport {

/* change(RW *) runs with the area open; false when the record or its area
 * could not be had. */
template <typename RW, typename F>
bool editRecord(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &ref, VRAKWorker *worker, F change)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &c, nullptr, worker)) return false;
    auto *rw = VRAKCursor_gotoWeakReference(c, nullptr, &ref) != 0
                   ? static_cast<RW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                   : nullptr;
    if (rw != nullptr) {
        change(rw);
        VRAKCursor_finishReadWriteArea(c);
    }
    VRAKCursor_finish(c);
    return rw != nullptr;
}

} // namespace testsupport

#endif /* tests_support_RecordEdit_h */
