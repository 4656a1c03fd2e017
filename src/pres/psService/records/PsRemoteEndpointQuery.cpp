/* Queries of matches with remote endpoints (PsRemoteEndpointQuery.h).
 *
 * Every query starts the worker's cursor on the match table of its local
 * side and finishes it before returning; a match's RW area is open only
 * while its state and compatibility are read.
 */
#include "pres/psService/records/PsRemoteEndpointQuery.h"

#include "pres/PresLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

#define PSQ_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PSQ_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_ENDPOINTS_INCOMPATIBLE_OR_REMOVED_xxxxxxxx[1];
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_ENDPOINTS_ANY_FAILURE_xxxxxxxxs[1];
const struct ORXLogMessage PRES_LOG_PS_SERVICE_ENDPOINTS_INCOMPATIBLE_OR_REMOVED_xxxxxxxx[1] = {
    {0x20D1404u, "local endpoint 0x%08X,0x%08X,0x%08X:0x%08X and remote endpoint 0x%08X,0x%08X,0x%08X:0x%08X are "
                 "incompatible or the remote endpoint was removed\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_ENDPOINTS_ANY_FAILURE_xxxxxxxxs[1] = {
    {0x20D1405u, "local endpoint 0x%08X,0x%08X,0x%08X:0x%08X, remote endpoint 0x%08X,0x%08X,0x%08X:0x%08X: !%s\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

const char *const WRITER_MATCHES = PRES_PS_SERVICE_WRITER_MATCHING_TABLE;
const char *const READER_MATCHES = PRES_PS_SERVICE_READER_MATCHING_TABLE;

bool isLocalWriterKind(uint32_t objectId)
{
    switch (objectId & 0x3Fu) {
    case 0x02:
    case 0x03:
    case 0x0C: return true;
    default: return false;
    }
}

VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, const char *method, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PSQ_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    return cursor;
}

MIGRtpsGuid sessionGuid(const MIGRtpsGuid &guid, int32_t session)
{
    MIGRtpsGuid g = guid;
    g.objectId += (uint32_t)session * PRES_PS_SESSION_OBJECT_ID_STEP;
    return g;
}

/* The two GUIDs' eight words, local first, for the endpoint messages. */
#define PSQ_GUIDS(L, R)                                                                                                \
    (L).hostId, (L).appId, (L).instanceId, (L).objectId, (R).hostId, (R).appId, (R).instanceId, (R).objectId

/* Outcome of one session's match for the lookups. */
enum class SessionMatch { Missing, Compatible, Incompatible, Failed };

SessionMatch readSessionMatch(VRAKCursor *cursor, const PRESPsServiceMatchingKey &key, const char *method,
                              VRAKWorker *worker)
{
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) return SessionMatch::Missing;
    auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSQ_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, READER_MATCHES);
        return SessionMatch::Failed;
    }
    const bool compatible = rw->_isCompatible != 0;
    VRAKCursor_finishReadWriteArea(cursor);
    return compatible ? SessionMatch::Compatible : SessionMatch::Incompatible;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsService_getMatchedEntityState(int32_t *state, PRESReturnCode_t *failReason,
                                            const struct PRESPsServiceMatchingKey *key, struct VRAKCursor *cursor,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getMatchedEntityState";
    const char *table = isLocalWriterKind(key->localObjectId) ? WRITER_MATCHES : READER_MATCHES;
    *failReason = PRES_RETURN_ERROR;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
        PSQ_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, table);
        *failReason = PRES_RETURN_NOT_FOUND;
        return 0;
    }
    auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSQ_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return 0;
    }
    int32_t result = 0;
    if (rw->_isCompatible) {
        *state = rw->_state;
        *failReason = PRES_RETURN_OK;
        result = 1;
    } else {
        PSQ_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                "rwMatch was found in table but isn't compatible");
        *failReason = PRES_RETURN_INCOMPATIBLE;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return result;
}

int32_t PRESPsService_remoteReaderIsActive(struct PRESPsService *service, int32_t *active, PRESReturnCode_t *failReason,
                                           const struct MIGRtpsGuid *localWriterGuid,
                                           const struct MIGRtpsGuid *remoteReaderGuid, int32_t reportMissing,
                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_remoteReaderIsActive";
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = startCursor(service->writerMatchingCursor, WRITER_MATCHES, METHOD, worker);
    if (cursor == nullptr) return 0;
    const PRESPsServiceMatchingKey key = {*remoteReaderGuid, localWriterGuid->objectId};
    int32_t state = 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const int32_t ok = PRESPsService_getMatchedEntityState(&state, &reason, &key, cursor, worker);
    VRAKCursor_finish(cursor);
    *failReason = reason;
    if (ok) {
        *active = state == PRES_PS_MATCH_STATE_ALIVE ? 1 : 0;
        return 1;
    }
    const bool ordinary = reason == PRES_RETURN_NOT_FOUND || reason == PRES_RETURN_INCOMPATIBLE;
    if (!ordinary || reportMissing) {
        PSQ_LOG(ordinary ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker, METHOD,
                PRES_LOG_PS_SERVICE_ENDPOINTS_INCOMPATIBLE_OR_REMOVED_xxxxxxxx,
                PSQ_GUIDS(*localWriterGuid, *remoteReaderGuid));
    }
    return 0;
}

int32_t PRESPsService_remoteWriterIsAliveInSessions(struct PRESPsService *service, int32_t *alive,
                                                    PRESReturnCode_t *failReason,
                                                    const struct MIGRtpsGuid *localReaderGuid,
                                                    const struct MIGRtpsGuid *remoteWriterGuid, int32_t sessionCount,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_remoteWriterIsAlive";
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = startCursor(service->readerMatchingCursor, READER_MATCHES, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    bool decided = false;
    for (int32_t i = 0; i < sessionCount && !decided; ++i) {
        const PRESPsServiceMatchingKey key = {sessionGuid(*remoteWriterGuid, i), localReaderGuid->objectId};
        int32_t state = 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (PRESPsService_getMatchedEntityState(&state, &reason, &key, cursor, worker)) {
            *alive = state == PRES_PS_MATCH_STATE_ALIVE ? 1 : 0;
            *failReason = PRES_RETURN_OK;
            result = 1;
            decided = true;
        } else if (reason != PRES_RETURN_NOT_FOUND) {
            PSQ_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, PRES_LOG_PS_SERVICE_ENDPOINTS_ANY_FAILURE_xxxxxxxxs,
                    PSQ_GUIDS(*localReaderGuid, *remoteWriterGuid), "Check liveliness state");
            decided = true;
        }
    }
    if (!decided) {
        PSQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, PRES_LOG_PS_SERVICE_ENDPOINTS_INCOMPATIBLE_OR_REMOVED_xxxxxxxx,
                PSQ_GUIDS(*localReaderGuid, *remoteWriterGuid));
        *failReason = PRES_RETURN_NOT_FOUND;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESPsService_findCompatibleRemoteWriterSession(struct PRESPsService *service, int32_t *session,
                                                        PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuid *remoteWriterGuid,
                                                        uint32_t localReaderObjectId, int32_t sessionCount,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getRemoteWriterProperty";
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = startCursor(service->readerMatchingCursor, READER_MATCHES, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool anyIncompatible = false;
    int32_t result = 0;
    for (int32_t i = 0; i < sessionCount; ++i) {
        const PRESPsServiceMatchingKey key = {sessionGuid(*remoteWriterGuid, i), localReaderObjectId};
        const SessionMatch m = readSessionMatch(cursor, key, METHOD, worker);
        if (m == SessionMatch::Failed) {
            VRAKCursor_finish(cursor);
            return 0;
        }
        if (m == SessionMatch::Compatible) {
            *session = i;
            result = 1;
            break;
        }
        anyIncompatible = anyIncompatible || m == SessionMatch::Incompatible;
    }
    VRAKCursor_finish(cursor);
    if (result) return 1;
    PSQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, anyIncompatible ? ORX_LOG_ANY_s : VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
            anyIncompatible ? "remote writer is incompatible" : "no match");
    *failReason = PRES_RETURN_NOT_FOUND;
    return 0;
}

int32_t PRESPsService_findCompatibleRemoteReaderMatch(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                      const struct MIGRtpsGuid *remoteReaderGuid,
                                                      uint32_t localWriterObjectId, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getRemoteReaderProperty";
    *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = startCursor(service->writerMatchingCursor, WRITER_MATCHES, METHOD, worker);
    if (cursor == nullptr) return 0;
    const PRESPsServiceMatchingKey key = {*remoteReaderGuid, localWriterObjectId};
    int32_t result = 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PSQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, "no match");
        *failReason = PRES_RETURN_NOT_FOUND;
    } else if (auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
               rw == nullptr) {
        PSQ_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_MATCHES);
    } else {
        result = rw->_isCompatible ? 1 : 0;
        VRAKCursor_finishReadWriteArea(cursor);
        if (!result) {
            PSQ_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_s, "remote reader is incompatible");
            *failReason = PRES_RETURN_NOT_FOUND;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESPsService_getUserEndpointCount(const struct PRESPsService *service, int32_t kind) noexcept
{
    switch (kind) {
    case 1: return __atomic_load_n(&service->core.localUserReaderCount, __ATOMIC_RELAXED);
    case 2: return __atomic_load_n(&service->core.localUserWriterCount, __ATOMIC_RELAXED);
    default:
        PSQ_PLOG(ORX_LOG_BIT_ERROR, nullptr, "PRESPsService_getUserEndpointCount", ORX_LOG_FAILURE_TEMPLATE,
                 "Unknown endpoint type: %d\n", kind);
        return 0;
    }
}

int32_t PRESPsService_getUserGroupCount(const struct PRESPsService *service, int32_t kind) noexcept
{
    switch (kind) {
    case 1: return __atomic_load_n(&service->core.userSubscriberCount, __ATOMIC_RELAXED);
    case 2: return __atomic_load_n(&service->core.userPublisherCount, __ATOMIC_RELAXED);
    default: return 0;
    }
}
