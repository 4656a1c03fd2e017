/* Unregistration and removal of remote participants by the participant
 * discovery plug-ins, by GUID and by cookie.
 *
 * Records: DISC_RemoteParticipants (DISCRemoteParticipantRW: which PDPs
 * assert the participant, their cookie entries, which EDPs were offered
 * it) and the cookie's list 0 (the participants a PDP asserted under the
 * cookie; each entry's node is also the record's pdpCookieEntry at that
 * PDP's index). Everything runs on the caller's thread inside the
 * manager's table area, taken by locking the table through the worker's
 * cursor; the endpoint plug-ins' listeners, the endpoint unregistrations,
 * the application's sample and the remote-participant layer are called
 * under it. A cookie entry is always unlinked before or right after the
 * record it names is handled, so no entry outlives its use.
 */
#include <string.h>

#include "disc/pluggable/DiscoveryServiceLogTemplates.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/EndpointDiscoveryServices_impl.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/pluggable/ParticipantDiscoveryServices_impl.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "log/common/LogTemplates.h"
#include "osapi/context/ActivityContext.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

namespace {


const DISCParticipantBootstrapInfo *bootstrapOf(const DISCRemoteParticipantRW *rw) noexcept
{
    return &rw->bootstrapInfo;
}

int32_t removeRecordAtCursor(VRAKCursor *cursor, const char *method) noexcept
{
    int32_t alreadyRemoved = 0;
    if (VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) return 1;
    DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                     DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
    return 0;
}

/* Every EDP that was offered the participant on this PDP's behalf
 * unregisters its remote readers, then its remote writers. */
void unregisterParticipantEndpoints(DISCPluginManager *m, int32_t pdpIndex, const DISCRemoteParticipantRW *rw,
                                    const MIGRtpsGuid &guid, const DISCSampleOrigin *origin, const char *method,
                                    VRAKWorker *worker) noexcept
{
    for (int32_t j = 0; j < rw->edpCount[pdpIndex] && j < m->_numEdpPlugins; ++j) {
        DISCEndpointDiscoveryPlugin *edp = &m->_edpPlugins[j];
        int32_t edpReason = 1;
        if (!unregisterParticipantRemoteEndpoints(edp, &edpReason, DISC_ENDPOINT_KIND_READER, guid, origin, worker)) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s,
                             "unregister participant's remote readers");
        }
        if (!unregisterParticipantRemoteEndpoints(edp, &edpReason, DISC_ENDPOINT_KIND_WRITER, guid, origin, worker)) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s,
                             "unregister participant's remote writers");
        }
    }
}

/* The last PDP unregistered the participant: its endpoints, the
 * application, the remote-participant layer, the record. */
int32_t endUnregisteredParticipant(DISCParticipantDiscoveryPlugin *plugin, const MIGRtpsGuid &guid, VRAKCursor *cursor,
                                   const DISCRemoteParticipantRW *rw, const DISCSampleOrigin *origin,
                                   const char *method, VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    unregisterParticipantEndpoints(m, plugin->base._index, rw, guid, origin, method, worker);
    addParticipantDepartureSample(m, guid, origin, PRES_PS_READER_SAMPLE_UNREGISTER, method, worker);
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, method, DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_FULLY_UNREGISTERED_s,
                     guidText(guid).text);
    PRESReturnCode_t layerReason = PRES_RETURN_ERROR;
    const MIGRtpsGuidPrefix prefix = prefixOf(guid);
    if (!PRESParticipant_unregisterRemoteParticipant(m->_participant, &layerReason, &prefix, worker) &&
        layerReason != PRES_RETURN_NOT_FOUND) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_PARTICIPANT_ERROR_s,
                         guidText(guid).text);
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, method, DISC_LOG_PLUGGABLE_UNREGISTERED_s, guidText(guid).text);
    return removeRecordAtCursor(cursor, method);
}

} // namespace

void addParticipantDepartureSample(DISCPluginManager *manager, const MIGRtpsGuid &guid, const DISCSampleOrigin *origin,
                                   int32_t kind, const char *method, VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = DISCPluginManager_builtinTopicReader(manager, DISC_ENDPOINT_KIND_PARTICIPANT, nullptr);
    if (!builtinReaderUsable(reader)) return;
    const DiscoveryTimes times = readDiscoveryTimes(manager->_facade);
    PreparedOrigin prepared;
    prepareOrigin(&prepared, origin, times);
    if (!addBuiltinReaderSample(reader, nullptr, nullptr, guid, prepared, kind, times, worker)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "sample");
    }
}

int32_t unregisterRemoteParticipantAtCursor(DISCParticipantDiscoveryPlugin *plugin, int32_t *fullyUnregistered,
                                            const MIGRtpsGuid &guid, VRAKCursor *cursor, DISCRemoteParticipantRW *rw,
                                            const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantI";
    DISCPluginManager *m = plugin->base._manager;
    const int32_t i = plugin->base._index;
    uint32_t previous = 0;
    ORXOsapiContext *context = ORXOsapiActivityContext_addCategories(nullptr, ORX_LOG_CATEGORY_DISCOVERY, &previous);
    int32_t full = 0;
    int32_t ok = 1;
    if (!rw->assertedByPdp[i]) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_WARNING, METHOD, DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(guid).text);
    } else {
        rw->assertingPdpCount -= 1;
        rw->assertedByPdp[i] = 0;
        full = rw->assertingPdpCount <= 0 ? 1 : 0;
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_UNREGISTERED_s,
                         guidText(guid).text);
        for (int32_t j = 0; j < rw->edpCount[i] && j < m->_numEdpPlugins; ++j) {
            DISCEndpointDiscoveryPlugin *edp = &m->_edpPlugins[j];
            edp->_listener->onBeforeRemoteParticipantUnregistered(edp->_listener, edp, &guid, rw->edpAccepted[i][j],
                                                                  full, bootstrapOf(rw),
                                                                  edp->base._listenerStorage.bytes, worker);
        }
        if (full) ok = endUnregisteredParticipant(plugin, guid, cursor, rw, origin, METHOD, worker);
    }
    if (fullyUnregistered != nullptr) *fullyUnregistered = full;
    ORXOsapiActivityContext_restoreCategories(context, previous);
    return ok;
}

int32_t removeRemoteParticipantAtCursor(DISCParticipantDiscoveryPlugin *plugin, const MIGRtpsGuid &guid,
                                        VRAKCursor *cursor, DISCRemoteParticipantRW *rw, const DISCSampleOrigin *origin,
                                        bool disposeSample, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCParticipantDiscoveryPlugin_removeRemoteParticipantI";
    DISCPluginManager *m = plugin->base._manager;
    const int32_t i = plugin->base._index;
    if (rw->assertedByPdp[i]) {
        rw->assertingPdpCount -= 1;
        rw->assertedByPdp[i] = 0;
    }
    for (int32_t j = 0; j < rw->edpCount[i] && j < m->_numEdpPlugins; ++j) {
        DISCEndpointDiscoveryPlugin *edp = &m->_edpPlugins[j];
        edp->_listener->onBeforeRemoteParticipantDeleted(edp->_listener, edp, &guid, rw->edpAccepted[i][j],
                                                         bootstrapOf(rw), edp->base._listenerStorage.bytes, worker);
    }
    if (disposeSample) addParticipantDepartureSample(m, guid, origin, PRES_PS_READER_SAMPLE_DISPOSE, METHOD, worker);
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_DISPOSED_s, guidText(guid).text);
    PRESReturnCode_t layerReason = PRES_RETURN_ERROR;
    const MIGRtpsGuidPrefix prefix = prefixOf(guid);
    if (!PRESParticipant_removeRemoteParticipant(m->_participant, &layerReason, &prefix, worker) &&
        layerReason != PRES_RETURN_NOT_FOUND) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_REMOVE_REMOTE_PARTICIPANT_ERROR_s,
                         guidText(guid).text);
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, METHOD, DISC_LOG_PLUGGABLE_REMOVED_FROM_DATABASE_s, guidText(guid).text);
    return removeRecordAtCursor(cursor, METHOD);
}

namespace {

/* One participant by GUID: unregistration (unregister) or removal. */
int32_t departByGuid(DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const MIGRtpsGuid *guid,
                     const DISCSampleOrigin *origin, bool unregister, const char *method, VRAKWorker *worker) noexcept
{
    if (reason != nullptr) *reason = 1;
    DISCPluginManager *m = plugin->base._manager;
    VRAKCursor *cursor = openManagerTable(
        m, unregister ? DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT : DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2,
        DISC_REMOTE_PARTICIPANTS_TABLE_NAME, method, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    DISCRemoteParticipantRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, method,
                         unregister ? DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_KNOWN_s
                                    : DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(*guid).text);
    } else if ((rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr))) ==
               nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                         DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        ok = 0;
    } else {
        const int32_t i = plugin->base._index;
        dropCookieEntry(m, rw->pdpCookieEntry[i]);
        rw->pdpCookieEntry[i] = nullptr;
        ok = unregister ? unregisterRemoteParticipantAtCursor(plugin, nullptr, *guid, cursor, rw, origin, worker)
                        : removeRemoteParticipantAtCursor(plugin, *guid, cursor, rw, origin, true, worker);
        VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method,
                             unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_PARTICIPANT_ERROR_s
                                        : DISC_LOG_PLUGGABLE_REMOVE_REMOTE_PARTICIPANT_ERROR_s,
                             guidText(*guid).text);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* One cookie walk: what it works on. */
struct ParticipantCookieWalk {
    DISCParticipantDiscoveryPlugin *plugin;
    VRAKCursor *participants; /* DISC_RemoteParticipants, locked */
    const DISCSampleOrigin *origin;
    bool unregister;
    const char *method;
    VRAKWorker *worker;
};

/* Handles one entry; false (logged) when its participant could not be
 * unregistered or removed (the entry stays in the list). */
bool walkParticipantEntry(const ParticipantCookieWalk &w, DISCCookieAssertedEntity *entry) noexcept
{
    DISCPluginManager *m = w.plugin->base._manager;
    if (VRAKCursor_gotoWeakReference(w.participants, nullptr, &entry->entity)) {
        auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(w.participants, nullptr));
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(w.participants));
        if (rw == nullptr || key == nullptr) {
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(w.participants);
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, w.method, ORX_LOG_GET_FAILURE_s, DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
            return false;
        }
        const MIGRtpsGuid guid = *key;
        const int32_t i = w.plugin->base._index;
        DISCCookieAssertedEntity *const saved = rw->pdpCookieEntry[i];
        rw->pdpCookieEntry[i] = nullptr;
        int32_t full = 0;
        const int32_t ok =
            w.unregister
                ? unregisterRemoteParticipantAtCursor(w.plugin, &full, guid, w.participants, rw, w.origin, w.worker)
                : removeRemoteParticipantAtCursor(w.plugin, guid, w.participants, rw, w.origin, false, w.worker);
        if (!ok) rw->pdpCookieEntry[i] = saved; /* the entry stays listed */
        VRAKCursor_finishReadWriteArea(w.participants);
        if (!ok) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, w.method,
                             w.unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_PARTICIPANT_ERROR_s
                                          : DISC_LOG_PLUGGABLE_REMOVE_REMOTE_PARTICIPANT_ERROR_s,
                             guidText(guid).text);
            return false;
        }
    }
    dropCookieEntry(m, entry);
    return true;
}

int32_t departByCookie(DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const DISCCookieHandle *cookie,
                       const DISCSampleOrigin *origin, bool unregister, const char *method, VRAKWorker *worker) noexcept
{
    if (reason != nullptr) *reason = 1;
    if (cookie == nullptr || cookie->_plugin != &plugin->base) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
        return 0;
    }
    DISCPluginManager *m = plugin->base._manager;
    VRAKCursor *cookies =
        openManagerTable(m, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE, DISC_COOKIES_TABLE_NAME, method, worker);
    if (cookies == nullptr) return 0;
    int32_t ok = 0;
    DISCCookieRW *rw = nullptr;
    VRAKCursor *participants = nullptr;
    if (!VRAKCursor_gotoWeakReference(cookies, nullptr, &cookie->_cookie)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, DISC_COOKIES_TABLE_NAME);
    } else if ((rw = static_cast<DISCCookieRW *>(VRAKCursor_modifyReadWriteAreaSafe(cookies, nullptr))) == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, DISC_COOKIES_TABLE_NAME);
    } else {
        VRAKInlineList &list = rw->lists[DISC_ENDPOINT_KIND_PARTICIPANT];
        ok = 1;
        if (VRAKInlineList_getSize(&list) > 0) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, method,
                             unregister ? DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENTITIES_BY_COOKIE_d
                                        : DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENTITIES_BY_COOKIE_d,
                             VRAKInlineList_getSize(&list));
            participants = openManagerTable(m, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT,
                                            DISC_REMOTE_PARTICIPANTS_TABLE_NAME, method, worker);
            ok = participants != nullptr ? 1 : 0;
        }
        const ParticipantCookieWalk walk = {plugin, participants, origin, unregister, method, worker};
        VRAKInlineListNode *node = ok ? VRAKInlineList_getFirst(&list) : nullptr;
        while (node != nullptr && ok) {
            VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
            ok = walkParticipantEntry(walk, reinterpret_cast<DISCCookieAssertedEntity *>(node)) ? 1 : 0;
            node = next;
        }
        if (participants != nullptr) VRAKCursor_finish(participants);
        VRAKCursor_finishReadWriteArea(cookies);
    }
    VRAKCursor_finish(cookies);
    return ok;
}

} // namespace

} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                   int32_t *reason, const struct MIGRtpsGuid *guid,
                                                                   const struct DISCSampleOrigin *origin,
                                                                   struct VRAKWorker *worker) noexcept
{
    return departByGuid(plugin, reason, guid, origin, true,
                        "DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant", worker);
}

int32_t DISCParticipantDiscoveryPlugin_removeRemoteParticipant(struct DISCParticipantDiscoveryPlugin *plugin,
                                                               int32_t *reason, const struct MIGRtpsGuid *guid,
                                                               const struct DISCSampleOrigin *origin,
                                                               struct VRAKWorker *worker) noexcept
{
    return departByGuid(plugin, reason, guid, origin, false, "DISCParticipantDiscoveryPlugin_removeRemoteParticipant",
                        worker);
}

int32_t DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantsByCookie(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason, const struct DISCCookieHandle *cookie,
    const struct DISCSampleOrigin *origin, struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, cookie, origin, true,
                          "DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantsByCookie", worker);
}

int32_t DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                        int32_t *reason,
                                                                        const struct DISCCookieHandle *cookie,
                                                                        const struct DISCSampleOrigin *origin,
                                                                        struct VRAKWorker *worker) noexcept
{
    return departByCookie(plugin, reason, cookie, origin, false,
                          "DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie", worker);
}
