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

#include <type_traits>

#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

/* How a walk over a reader's matches ended: every row seen, or the first
 * row whose key or area could not be had (with strict walks). */
enum class ReaderMatchWalk { DONE, NO_KEY, NO_READ_ONLY_AREA, NO_READ_WRITE_AREA };

/* For every row of readerObjectId: wants(ro) decides, before the row's
 * read-write area is entered, whether visit(key, ro, rw) runs on it; a visit
 * that answers bool ends the walk (DONE) by answering false, one that
 * answers nothing never does. missing(what) is asked about a row whose key
 * or area cannot be had: true passes over the row, false ends the walk with
 * what. */
template <typename Missing, typename Wants, typename Visit>
ReaderMatchWalk walkReaderMatchesWith(VRAKCursor *cursor, uint32_t readerObjectId, Missing missing, Wants wants,
                                      Visit visit) noexcept
{
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            if (!missing(ReaderMatchWalk::NO_KEY)) return ReaderMatchWalk::NO_KEY;
            continue;
        }
        if (key->localObjectId != readerObjectId) continue;
        const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            if (!missing(ReaderMatchWalk::NO_READ_ONLY_AREA)) return ReaderMatchWalk::NO_READ_ONLY_AREA;
            continue;
        }
        if (!wants(*ro)) continue;
        auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            if (!missing(ReaderMatchWalk::NO_READ_WRITE_AREA)) return ReaderMatchWalk::NO_READ_WRITE_AREA;
            continue;
        }
        if constexpr (std::is_same_v<decltype(visit(*key, *ro, rw)), bool>) {
            const bool goOn = visit(*key, *ro, rw);
            VRAKCursor_finishReadWriteArea(cursor);
            if (!goOn) return ReaderMatchWalk::DONE;
        } else {
            visit(*key, *ro, rw);
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    return ReaderMatchWalk::DONE;
}

/* The walk above where a missing key or area either ends it (strict) or
 * passes over the row. */
template <typename Wants, typename Visit>
ReaderMatchWalk walkReaderMatches(VRAKCursor *cursor, uint32_t readerObjectId, bool strict, Wants wants,
                                  Visit visit) noexcept
{
    return walkReaderMatchesWith(
        cursor, readerObjectId, [strict](ReaderMatchWalk) { return !strict; }, wants, visit);
}

} // namespace zeph::pres::detail

#endif
