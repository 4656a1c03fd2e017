/* Unmatching the secure matches of one remote participant
 * (PsSecureUnmatch.h).
 *
 * The walk holds the calling worker's cursors of the matching table and of
 * the local endpoint table of its side, without a table lock. Each match
 * is changed inside its own area, opened before its local endpoint's (the
 * order of this operation); both are closed before the next match.
 * Nothing is freed here: records and security states stay.
 */
#include "pres/psService/events/PsSecureUnmatch.h"

#include <string.h>

#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/records/PsRemoteMatchWalk_impl.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const UNMATCH = "PRESPsService_unmatchSecureRemoteEndpoints";

/* One walk over one side's matches. */
struct UnmatchWalk {
    PRESPsService *service;
    const MIGRtpsGuidPrefix *remote;
    int32_t *noKeyExchangeCompleted;
    VRAKCursor *match;
    VRAKCursor *local;
    VRAKWorker *worker;
};

/* How one match ends. */
enum class Step { NEXT, FAILED };

/* The match took part in a key exchange that completed: its sent key
 * material was acknowledged, or the remote key material it needs came. */
bool keyExchangeCompleted(const PRESPsServiceMatchingRW &m) noexcept
{
    return (m.cryptoTokenMessage != nullptr && !m._pendingSentKeyMaterialInfo) ||
           (m._requiresRemoteKeyMaterial && m._receivedKeyMaterial);
}

void noteKeyExchange(const UnmatchWalk &w, const PRESPsServiceMatchingRW &m) noexcept
{
    if (*w.noKeyExchangeCompleted && keyExchangeCompleted(m)) *w.noKeyExchangeCompleted = 0;
}

void logAlive(const UnmatchWalk &w, const char *local, bool alive, const char *remoteKind,
              const MIGRtpsGuid &g) noexcept
{
    PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, w.worker, UNMATCH, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg, local,
                          alive ? "ACTIVE_DELETED" : "INACTIVE_DROPPED", remoteKind, g.hostId, g.appId, g.instanceId,
                          g.objectId);
}

/* The local endpoint's row of the match, its RW area open; null when the
 * endpoint is gone (*failed clear) or its area cannot be opened (*failed
 * set, logged). */
void *openLocalEndpoint(const UnmatchWalk &w, int32_t table, bool *failed) noexcept
{
    *failed = false;
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(w.match));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, UNMATCH, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Read-only area in %s", PS_SERVICE_TABLE_NAMES[table]);
        *failed = true;
        return nullptr;
    }
    if (!VRAKCursor_gotoWeakReference(w.local, nullptr, &ro->localEndpointRef)) return nullptr;
    void *rw = VRAKCursor_modifyReadWriteArea(w.local, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, UNMATCH,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                   "Local endpoint record in \"%s\" table.", PS_SERVICE_TABLE_NAMES[table]);
        *failed = true;
    }
    return rw;
}

/* A reader match: the session writer leaves the reader. */
Step unmatchReaderMatch(const UnmatchWalk &w, const PRESPsServiceMatchingKey &key,
                        PRESPsServiceMatchingRW *match) noexcept
{
    match->_isCompatible = 0;
    bool failed = false;
    auto *reader = static_cast<PRESPsServiceReaderRW *>(openLocalEndpoint(w, PRES_PS_SERVICE_TABLE_READER, &failed));
    if (reader == nullptr) return failed ? Step::FAILED : Step::NEXT;
    const bool alive = match->_state == PRES_PS_MATCH_STATE_ALIVE;
    const bool awaited = alive && matchAwaitsHistory(match);
    matchUnlinkFromLocalReader(w.service, key, match, reader, w.worker);
    bool ok = !awaited || readerReleaseHistory(reader, UNMATCH, w.worker);
    const int32_t oldState = match->_state;
    match->_state = PRES_PS_MATCH_STATE_NEVER_LINKED;
    match->serviceMask = 0;
    match->remoteWriterLinked = 0;
    if (match->statusRepresentative) {
        const bool wasAlive = oldState == PRES_PS_MATCH_STATE_ALIVE;
        PRESPsService_updateLocalReaderMatchStatus(w.service, reader, &key.remoteGuid,
                                                   wasAlive ? PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED
                                                            : PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED,
                                                   w.worker);
        logAlive(w, "local reader", wasAlive, "remote writer", key.remoteGuid);
        const MIGRtpsGuid local = reader->entity != nullptr ? reader->entity->guid : MIGRtpsGuid{0, 0, 0, 0};
        PRESPsService_notifyStatusListenerUnmatched(w.service, &local, &key.remoteGuid, w.worker);
        match->statusRepresentative = 0;
    }
    VRAKCursor_finishReadWriteArea(w.local);
    return ok ? Step::NEXT : Step::FAILED;
}

/* A writer match: the remote reader leaves every session of the writer.
 * The report's reliability comes from the match: it reached the reliable
 * protocol writer. */
Step unmatchWriterMatch(const UnmatchWalk &w, const PRESPsServiceMatchingKey &key,
                        PRESPsServiceMatchingRW *match) noexcept
{
    match->_isCompatible = 0;
    bool failed = false;
    auto *writer = static_cast<PRESPsServiceWriterRW *>(openLocalEndpoint(w, PRES_PS_SERVICE_TABLE_WRITER, &failed));
    if (writer == nullptr) return failed ? Step::FAILED : Step::NEXT;
    const int32_t reliable = (match->serviceMask & PRES_PS_MATCH_SERVICE_RELIABLE) != 0 ? 1 : 0;
    int32_t oldState = 0;
    bool counted = false;
    unlinkWriterMatchRecord(w.service, key, match, writer, &oldState, &counted, w.worker);
    if (counted) {
        const bool alive = oldState == PRES_PS_MATCH_STATE_ALIVE;
        PRESPsService_updateLocalWriterMatchStatus(
            w.service, writer, &key.remoteGuid, reliable,
            alive ? PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED : PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED, w.worker);
        logAlive(w, "local writer", alive, "remote reader", key.remoteGuid);
        const MIGRtpsGuid local = writer->entity != nullptr ? writer->entity->guid : MIGRtpsGuid{0, 0, 0, 0};
        PRESPsService_notifyStatusListenerUnmatched(w.service, &local, &key.remoteGuid, w.worker);
    }
    VRAKCursor_finishReadWriteArea(w.local);
    return Step::NEXT;
}

using UnmatchFunction = Step (*)(const UnmatchWalk &, const PRESPsServiceMatchingKey &,
                                 PRESPsServiceMatchingRW *) noexcept;

/* One match of the walk, the cursor on it. */
Step visitMatch(const UnmatchWalk &w, int32_t matchTable, const PRESPsServiceMatchingKey &key,
                UnmatchFunction unmatch) noexcept
{
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(w.match, nullptr));
    if (match == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, w.worker, UNMATCH,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Match record in \"%s\" table.",
                                   PS_SERVICE_TABLE_NAMES[matchTable]);
        return Step::FAILED;
    }
    Step step = Step::NEXT;
    /* Only a compatible match that took part in a key exchange is
     * unlinked; every compatible match counts in the out flag. */
    if (match->_isCompatible) {
        if (match->cryptoTokenMessage != nullptr) step = unmatch(w, key, match);
        noteKeyExchange(w, *match);
    }
    VRAKCursor_finishReadWriteArea(w.match);
    return step;
}

/* Walks one side's matches of the remote participant through unmatch. */
bool walkSide(UnmatchWalk &w, int32_t matchTable, int32_t localTable, UnmatchFunction unmatch) noexcept
{
    RemoteMatchCursors cursors = {nullptr, nullptr};
    const bool ok = walkRemoteParticipantMatches(w.service, matchTable, localTable, *w.remote, UNMATCH, &cursors,
                                                 w.worker, [&](const PRESPsServiceMatchingKey &key) noexcept {
                                                     w.match = cursors.match;
                                                     w.local = cursors.local;
                                                     return visitMatch(w, matchTable, key, unmatch) == Step::NEXT;
                                                 });
    w.match = w.local = nullptr;
    return ok;
}

} // namespace

int32_t PRESPsService_unmatchSecureRemoteEndpoints(struct PRESPsService *service, int32_t *noKeyExchangeCompleted,
                                                   const struct MIGRtpsGuidPrefix *remote,
                                                   struct VRAKWorker *worker) noexcept
{
    *noKeyExchangeCompleted = 1;
    UnmatchWalk w = {service, remote, noKeyExchangeCompleted, nullptr, nullptr, worker};
    if (!walkSide(w, PRES_PS_SERVICE_TABLE_READER_MATCHING, PRES_PS_SERVICE_TABLE_READER, unmatchReaderMatch)) return 0;
    return walkSide(w, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_WRITER, unmatchWriterMatch) ? 1 : 0;
}
