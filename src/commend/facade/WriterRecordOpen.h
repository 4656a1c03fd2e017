/* Opening for a change a record of a writer service's table that a write
 * found earlier and kept by its weak reference: a group, locator or remote
 * reader record of the writer, asserted under the writer's exclusive area.
 * The write holds that area, so the record is reopened without a cursor
 * (VRAKTable_reopenRecordRecordEA); when the reopen is refused (the record
 * is gone or lives under another area) the cursor goes to the reference and
 * opens the record as before, which also tells a record that is gone from
 * one that cannot be opened. */
#ifndef commend_facade_WriterRecordOpen_h
#define commend_facade_WriterRecordOpen_h

#ifndef __cplusplus
#error "commend/facade/WriterRecordOpen.h is C++ only: a helper of the writer services"
#endif

#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/table/WeakReference.h"

namespace zeph::commend::detail {

/* Why WriterRecordOpen::open returned null. */
enum class WriterRecordOpenFailure { NONE, START, GOTO, KEY, MODIFY };

/* One record open at a time; close() before the next open(). */
class WriterRecordOpen {
public:
    /* The record's read-write area, opened, with its key in *key (when key
     * is not null); null when the record could not be opened (failure()
     * says at which step of the cursor path). table: the record's table
     * (null: the cursor path only); area: the writer's area, held by the
     * caller (null: the cursor path only); cursorOf(): the cursor of the
     * table, started only when the reopen is refused (null: none could be
     * started, logged by cursorOf); kept: null, or what the caller keeps
     * of the record between opens under area (the reopen then goes
     * through VRAKTable_reopenKeptRecordRecordEA). */
    template <class CursorOf>
    void *open(VRAKTable *table, CursorOf &&cursorOf, const VRAKWeakReference *reference, VRAKExclusiveArea *area,
               const void **key, VRAKTableKeptRecord *kept = nullptr) noexcept
    {
        failure_ = WriterRecordOpenFailure::NONE;
        if (table != nullptr && area != nullptr &&
            (kept != nullptr ? VRAKTable_reopenKeptRecordRecordEA(table, nullptr, &open_, reference, area, kept)
                             : VRAKTable_reopenRecordRecordEA(table, nullptr, &open_, reference, area))) {
            if (open_.readWriteArea != nullptr) {
                if (key != nullptr) *key = open_.key;
                return open_.readWriteArea;
            }
            VRAKTable_closeRecordRecordEA(&open_);
        }
        VRAKCursor *cursor = cursorOf();
        if (cursor == nullptr) {
            failure_ = WriterRecordOpenFailure::START;
            return nullptr;
        }
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, reference)) {
            failure_ = WriterRecordOpenFailure::GOTO;
            return nullptr;
        }
        /* A record seen without its key (one being inserted, on a weak
         * memory model) is not opened for a caller that reads the key. */
        if (key != nullptr && (*key = VRAKCursor_getKeyFnc(cursor)) == nullptr) {
            failure_ = WriterRecordOpenFailure::KEY;
            return nullptr;
        }
        void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
        if (rw == nullptr) {
            failure_ = WriterRecordOpenFailure::MODIFY;
            return nullptr;
        }
        cursor_ = cursor;
        return rw;
    }

    /* Ends the change of the record open() opened; nothing when it opened none. */
    void close() noexcept
    {
        if (cursor_ != nullptr) {
            VRAKCursor_finishReadWriteArea(cursor_);
            cursor_ = nullptr;
        } else {
            VRAKTable_closeRecordRecordEA(&open_);
        }
    }

    WriterRecordOpenFailure failure() const noexcept { return failure_; }

    /* The record open() opened was reopened under the caller's area, not
     * through the cursor: its read-write area stays valid after close()
     * for as long as the caller holds that area. */
    bool reopenedUnderArea() const noexcept { return cursor_ == nullptr && failure_ == WriterRecordOpenFailure::NONE; }

    /* The read-only area of the record open() opened (null: the table has
     * none). */
    const void *readOnlyArea() const noexcept
    {
        return cursor_ != nullptr ? VRAKCursor_getReadOnlyAreaFnc(cursor_) : open_.readOnlyArea;
    }

private:
    VRAKTableOpenRecord open_{};
    VRAKCursor *cursor_ = nullptr;
    WriterRecordOpenFailure failure_ = WriterRecordOpenFailure::NONE;
};

} // namespace zeph::commend::detail

#endif /* commend_facade_WriterRecordOpen_h */
