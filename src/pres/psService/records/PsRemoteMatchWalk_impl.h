/* A walk over the matches of one side with the endpoints of one remote
 * participant, shared by the operations that act on all of them (the
 * secure unmatch, the revised crypto tokens). */
#ifndef pres_psService_PsRemoteMatchWalk_impl_h
#define pres_psService_PsRemoteMatchWalk_impl_h

#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

/* The two cursors of a walk: the match table's and the local endpoint
 * table's of the same side. */
struct RemoteMatchCursors {
    VRAKCursor *match;
    VRAKCursor *local;
};

/* Starts the worker's cursors of matchTable then localTable (no table
 * lock) and walks the match table from its first record; visit(key) is
 * called for each match whose remote GUID has the prefix remote, the match
 * cursor on it, and ends the walk by answering false. The tables are
 * hashed, so the walk selects by prefix. false when a cursor cannot start
 * or a key cannot be read (logged under method) or visit answered false;
 * both cursors are finished on every exit. */
template <typename Visit>
bool walkRemoteParticipantMatches(PRESPsService *service, int32_t matchTable, int32_t localTable,
                                  const MIGRtpsGuidPrefix &remote, const char *method, RemoteMatchCursors *cursors,
                                  VRAKWorker *worker, Visit visit) noexcept
{
    cursors->match = startServiceCursor(service, matchTable, 0, false, method, worker);
    if (cursors->match == nullptr) return false;
    cursors->local = startServiceCursor(service, localTable, 0, false, method, worker);
    if (cursors->local == nullptr) {
        VRAKCursor_finish(cursors->match);
        return false;
    }
    bool ok = true;
    VRAKCursor_gotoTopFnc(cursors->match);
    while (ok && VRAKCursor_gotoNextFnc(cursors->match)) {
        const auto *k = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursors->match));
        if (k == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "Match key from \"%s\" table.", PS_SERVICE_TABLE_NAMES[matchTable]);
            ok = false;
            break;
        }
        if (!samePrefix(k->remoteGuid, remote)) continue;
        const PRESPsServiceMatchingKey key = *k;
        ok = visit(key);
    }
    VRAKCursor_finish(cursors->local);
    VRAKCursor_finish(cursors->match);
    return ok;
}

} // namespace zeph::pres::detail

#endif /* pres_psService_PsRemoteMatchWalk_impl_h */
