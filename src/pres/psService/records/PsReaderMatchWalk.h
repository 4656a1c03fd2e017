/* The walk over the matches of one local reader: the rows of the
 * reader-matching table whose local endpoint is the reader, each with its
 * read-write area open while the caller's step runs. The table is keyed by
 * remote GUID first, so the walk reads the whole table. Runs with the
 * cursor started by the caller, who finishes it after. */
#ifndef pres_psService_PsReaderMatchWalk_h
#define pres_psService_PsReaderMatchWalk_h

#ifndef __cplusplus
#error "pres/psService/PsReaderMatchWalk.h is C++ only: a template of the service files"
#endif

#include <stdint.h>

#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

/* How a walk over a reader's matches ended: every row seen, or the first
 * row whose key or area could not be had (with strict walks). */
enum class ReaderMatchWalk { DONE, NO_KEY, NO_READ_ONLY_AREA, NO_READ_WRITE_AREA };

/* For every row of readerObjectId: wants(ro) decides, before the row's
 * read-write area is entered, whether visit(key, ro, rw) runs on it. A
 * strict walk stops at the first row whose key or area is missing; one not
 * strict passes over such a row. */
template <typename Wants, typename Visit>
ReaderMatchWalk walkReaderMatches(VRAKCursor *cursor, uint32_t readerObjectId, bool strict, Wants wants,
                                  Visit visit) noexcept
{
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            if (strict) return ReaderMatchWalk::NO_KEY;
            continue;
        }
        if (key->localObjectId != readerObjectId) continue;
        const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            if (strict) return ReaderMatchWalk::NO_READ_ONLY_AREA;
            continue;
        }
        if (!wants(*ro)) continue;
        auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            if (strict) return ReaderMatchWalk::NO_READ_WRITE_AREA;
            continue;
        }
        visit(*key, *ro, rw);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    return ReaderMatchWalk::DONE;
}

} // namespace zeph::pres::detail

#endif
