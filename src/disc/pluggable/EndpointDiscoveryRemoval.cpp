/* The departure side of the endpoint discovery services: unregistration
 * (one plug-in stops asserting a remote endpoint; the last one to stop
 * takes it away) and removal (it goes at once), singly, by cookie and for
 * every endpoint of a remote participant.
 *
 * Everything runs on the caller's thread inside the manager's table area,
 * taken by locking the endpoint table through the worker's cursor; the
 * by-cookie walks lock DISC_Cookies as well (the same area, entered
 * again). A record is removed through the table's deferred clean-up; the
 * service is told before the record goes, and the application's builtin
 * reader sees an unregister or dispose sample (a failed sample is logged
 * and never fails the service).
 */
#include <string.h>

#include "disc/pluggable/DiscoveryServiceLogTemplates.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/EndpointDiscoveryServices.h"
#include "disc/pluggable/EndpointDiscoveryServices_impl.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

namespace {

/* The unregister or dispose sample of a user endpoint, when the kind's
 * builtin reader is there. */
void addDepartureSample(DISCPluginManager *m, const EndpointTable &table, const MIGRtpsGuid &guid,
                        const DISCSampleOrigin *origin, int32_t kind, const char *method, VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = DISCPluginManager_builtinTopicReader(m, table.kind, nullptr);
    if (!builtinReaderUsable(reader) || DISCEntityKind_isBuiltinObjectId(guid.objectId)) return;
    const DiscoveryTimes times = readDiscoveryTimes(m->_facade);
    PreparedOrigin prepared;
    prepareOrigin(&prepared, origin, times);
    if (!addBuiltinReaderSample(reader, nullptr, nullptr, guid, prepared, kind, times, worker)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "sample");
    }
}

/* Removes the record the cursor is on (one already being removed counts
 * as removed). */
int32_t removeRecordAtCursor(VRAKCursor *cursor, const char *table, const char *method) noexcept
{
    int32_t alreadyRemoved = 0;
    if (VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) return 1;
    DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, table);
    return 0;
}

} // namespace

int32_t unregisterRemoteEndpoint(DISCEndpointDiscoveryPlugin *plugin, int32_t *fullyUnregistered,
                                 const EndpointTable &table, const MIGRtpsGuid &guid, VRAKCursor *cursor,
                                 DISCRemoteEndpointRW *rw, const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCEndpointDiscoveryPlugin_unregisterRemoteEndpoint";
    DISCPluginManager *m = plugin->base._manager;
    const int32_t index = plugin->base._index;
    if (fullyUnregistered != nullptr) *fullyUnregistered = 0;
    if (!rw->assertedByEdp[index]) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_WARNING, METHOD, DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(guid).text);
        return 1;
    }
    rw->assertingEdpCount -= 1;
    rw->assertedByEdp[index] = 0;
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_ENDPOINT_VAR_UNREGISTERED_s, guidText(guid).text);
    if (rw->assertingEdpCount > 0) return 1;
    if (fullyUnregistered != nullptr) *fullyUnregistered = 1;
    addDepartureSample(m, table, guid, origin, PRES_PS_READER_SAMPLE_UNREGISTER, METHOD, worker);
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_ENDPOINT_VAR_FULLY_UNREGISTERED_s,
                     guidText(guid).text);
    PRESReturnCode_t serviceReason = PRES_RETURN_ERROR;
    if (!PRESParticipant_unregisterRemoteEndpoint(m->_participant, &serviceReason, &guid, worker) &&
        serviceReason != PRES_RETURN_NOT_FOUND) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENDPOINT_ERROR_s,
                         guidText(guid).text);
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_UNREGISTERED_s, guidText(guid).text);
    return removeRecordAtCursor(cursor, table.name, METHOD);
}

int32_t removeRemoteEndpoint(DISCEndpointDiscoveryPlugin *plugin, const EndpointTable &table, const MIGRtpsGuid &guid,
                             VRAKCursor *cursor, const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCEndpointDiscoveryPlugin_removeRemoteEndpoint";
    DISCPluginManager *m = plugin->base._manager;
    addDepartureSample(m, table, guid, origin, PRES_PS_READER_SAMPLE_DISPOSE, METHOD, worker);
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_ENDPOINT_VAR_DISPOSED_s, guidText(guid).text);
    PRESReturnCode_t serviceReason = PRES_RETURN_ERROR;
    if (!PRESParticipant_removeRemoteEndpoint(m->_participant, &serviceReason, &guid, worker) &&
        serviceReason != PRES_RETURN_NOT_FOUND) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENDPOINT_ERROR_s,
                         guidText(guid).text);
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_REMOVED_FROM_DATABASE_s, guidText(guid).text);
    return removeRecordAtCursor(cursor, "remote endpoints", METHOD);
}

namespace {

/* Unregistration of the endpoint the cursor is on, with its area. */
int32_t unregisterAtCursor(DISCEndpointDiscoveryPlugin *plugin, const EndpointTable &table, const MIGRtpsGuid &guid,
                           VRAKCursor *cursor, const DISCSampleOrigin *origin, const char *method,
                           VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<DISCRemoteEndpointRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
    if (rw == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table.name);
        return 0;
    }
    const int32_t ok = unregisterRemoteEndpoint(plugin, nullptr, table, guid, cursor, rw, origin, worker);
    VRAKCursor_finishReadWriteArea(cursor);
    return ok;
}

/* One endpoint by GUID: unregistration (unregister) or removal. */
int32_t departOne(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, const EndpointTable &table,
                  const MIGRtpsGuid *guid, const DISCSampleOrigin *origin, bool unregister, const char *method,
                  VRAKWorker *worker) noexcept
{
    if (reason != nullptr) *reason = 1;
    VRAKCursor *cursor = openManagerTable(plugin->base._manager, table.cursor, table.name, method, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, method,
                         unregister ? DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_KNOWN_s
                                    : DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(*guid).text);
    } else if (unregister) {
        ok = unregisterAtCursor(plugin, table, *guid, cursor, origin, method, worker);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENDPOINT_ERROR_s,
                             guidText(*guid).text);
        }
    } else {
        ok = removeRemoteEndpoint(plugin, table, *guid, cursor, origin, worker);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENDPOINT_ERROR_s,
                             guidText(*guid).text);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* One cookie walk: what it works on. */
struct CookieWalk {
    DISCEndpointDiscoveryPlugin *plugin;
    const EndpointTable *table;
    VRAKCursor *endpoints; /* the endpoint table, locked */
    const DISCSampleOrigin *origin;
    bool unregister;
    const char *method;
    VRAKWorker *worker;
};

/* Handles one entry of the cookie's list; false (logged) when its
 * endpoint could not be unregistered or removed (the entry stays). */
bool walkEntry(const CookieWalk &w, DISCCookieAssertedEntity *entry) noexcept
{
    if (VRAKCursor_gotoWeakReference(w.endpoints, nullptr, &entry->entity)) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(w.endpoints));
        const MIGRtpsGuid guid = *key;
        const int32_t ok = w.unregister
                               ? unregisterAtCursor(w.plugin, *w.table, guid, w.endpoints, w.origin, w.method, w.worker)
                               : removeRemoteEndpoint(w.plugin, *w.table, guid, w.endpoints, w.origin, w.worker);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, w.method,
                             w.unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENDPOINT_ERROR_s
                                          : DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENDPOINT_ERROR_s,
                             guidText(guid).text);
            return false;
        }
    }
    dropCookieEntry(w.plugin->base._manager, entry);
    return true;
}

/* Walks the cookie's list of the table's kind, the endpoint table locked. */
int32_t walkCookie(const CookieWalk &w, const DISCCookieHandle *cookie) noexcept
{
    DISCPluginManager *m = w.plugin->base._manager;
    VRAKCursor *cookies =
        openManagerTable(m, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE, DISC_COOKIES_TABLE_NAME, w.method, w.worker);
    if (cookies == nullptr) return 0;
    int32_t ok = 0;
    DISCCookieRW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cookies, nullptr, &cookie->_cookie)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, w.method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, DISC_COOKIES_TABLE_NAME);
    } else if ((rw = static_cast<DISCCookieRW *>(VRAKCursor_modifyReadWriteAreaSafe(cookies, nullptr))) == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, w.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, DISC_COOKIES_TABLE_NAME);
    } else {
        VRAKInlineList &list = rw->lists[w.table->kind];
        if (VRAKInlineList_getSize(&list) > 0) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, w.method,
                             w.unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENTITIES_BY_COOKIE_d
                                          : DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENTITIES_BY_COOKIE_d,
                             VRAKInlineList_getSize(&list));
        }
        ok = 1;
        VRAKInlineListNode *node = VRAKInlineList_getFirst(&list);
        while (node != nullptr && ok) {
            VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
            ok = walkEntry(w, reinterpret_cast<DISCCookieAssertedEntity *>(node)) ? 1 : 0;
            node = next;
        }
        VRAKCursor_finishReadWriteArea(cookies);
    }
    VRAKCursor_finish(cookies);
    return ok;
}

int32_t departByCookie(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, const EndpointTable &table,
                       const DISCCookieHandle *cookie, const DISCSampleOrigin *origin, bool unregister,
                       const char *method, VRAKWorker *worker) noexcept
{
    if (reason != nullptr) *reason = 1;
    if (cookie == nullptr || cookie->_plugin != &plugin->base) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
        return 0;
    }
    VRAKCursor *cursor = openManagerTable(plugin->base._manager, table.cursor, table.name, method, worker);
    if (cursor == nullptr) return 0;
    const CookieWalk walk = {plugin, &table, cursor, origin, unregister, method, worker};
    const int32_t ok = walkCookie(walk, cookie);
    if (!ok) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method,
                         unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_BY_COOKIE_ERROR
                                    : DISC_LOG_PLUGGABLE_REMOVE_BY_COOKIE_ERROR);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

int32_t unregisterParticipantRemoteEndpoints(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                             DISCEndpointKind kind, const MIGRtpsGuid &participantGuid,
                                             const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCEndpointDiscoveryPlugin_unregisterParticipantRemoteEndpoints";
    if (reason != nullptr) *reason = 1;
    const EndpointTable &table = kind == DISC_ENDPOINT_KIND_WRITER ? REMOTE_WRITER_TABLE : REMOTE_READER_TABLE;
    VRAKCursor *cursor = openManagerTable(plugin->base._manager, table.cursor, table.name, METHOD, worker);
    if (cursor == nullptr) return 0;
    const MIGRtpsGuid first = {participantGuid.hostId, participantGuid.appId, participantGuid.instanceId, 0};
    int32_t ok = 1;
    if (!VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(first).text);
        VRAKCursor_finish(cursor);
        return 1;
    }
    /* The table is ordered by the four GUID words: the participant's
     * endpoints follow each other from the first key with its prefix. */
    do {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || !samePrefix(*key, participantGuid)) break;
        const MIGRtpsGuid guid = *key;
        ok = unregisterAtCursor(plugin, table, guid, cursor, origin, METHOD, worker);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENDPOINT_ERROR_s,
                             guidText(guid).text);
        }
    } while (ok && VRAKCursor_gotoNextFnc(cursor));
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                           const struct MIGRtpsGuid *guid,
                                                           const struct DISCSampleOrigin *origin,
                                                           struct VRAKWorker *worker) noexcept
{
    return departOne(plugin, reason, REMOTE_WRITER_TABLE, guid, origin, true,
                     "DISCEndpointDiscoveryPlugin_unregisterRemoteWriter", worker);
}

int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                           const struct MIGRtpsGuid *guid,
                                                           const struct DISCSampleOrigin *origin,
                                                           struct VRAKWorker *worker) noexcept
{
    return departOne(plugin, reason, REMOTE_READER_TABLE, guid, origin, true,
                     "DISCEndpointDiscoveryPlugin_unregisterRemoteReader", worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                       const struct MIGRtpsGuid *guid,
                                                       const struct DISCSampleOrigin *origin,
                                                       struct VRAKWorker *worker) noexcept
{
    return departOne(plugin, reason, REMOTE_WRITER_TABLE, guid, origin, false,
                     "DISCEndpointDiscoveryPlugin_removeRemoteWriter", worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                       const struct MIGRtpsGuid *guid,
                                                       const struct DISCSampleOrigin *origin,
                                                       struct VRAKWorker *worker) noexcept
{
    return departOne(plugin, reason, REMOTE_READER_TABLE, guid, origin, false,
                     "DISCEndpointDiscoveryPlugin_removeRemoteReader", worker);
}

int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteWritersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason,
                                                                    const struct DISCCookieHandle *cookie,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, REMOTE_WRITER_TABLE, cookie, origin, true,
                          "DISCEndpointDiscoveryPlugin_unregisterRemoteWritersByCookie", worker);
}

int32_t DISCEndpointDiscoveryPlugin_unregisterRemoteReadersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                    int32_t *reason,
                                                                    const struct DISCCookieHandle *cookie,
                                                                    const struct DISCSampleOrigin *origin,
                                                                    struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, REMOTE_READER_TABLE, cookie, origin, true,
                          "DISCEndpointDiscoveryPlugin_unregisterRemoteReadersByCookie", worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                int32_t *reason, const struct DISCCookieHandle *cookie,
                                                                const struct DISCSampleOrigin *origin,
                                                                struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, REMOTE_WRITER_TABLE, cookie, origin, false,
                          "DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie", worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                int32_t *reason, const struct DISCCookieHandle *cookie,
                                                                const struct DISCSampleOrigin *origin,
                                                                struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, REMOTE_READER_TABLE, cookie, origin, false,
                          "DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie", worker);
}
