/* The configuration and full assertions of remote participants, the
 * immutable bootstrap query, the domain filter, and the participant
 * plug-ins' accessors and cookie services. (The bootstrap assertion and
 * the sample for the application: ParticipantDiscoveryServices.cpp; what
 * stays after a partial failure is written there.)
 *
 * The remote-participant layer is asked first, without the manager's
 * table area; the record, the copy of the data and the listener calls run
 * inside it, through the worker's first DISC_RemoteParticipants cursor.
 */
#include <string.h>

#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/pluggable/DiscoveryServiceLogTemplates.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/pluggable/ParticipantDiscoveryServices_impl.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "log/common/LogTemplates.h"
#include "netio/common/Locator.h"
#include "pres/participant/ParticipantLookup.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

namespace {

const char *const CONFIG = "DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig";


/* One configuration assertion. */
struct Config {
    DISCParticipantDiscoveryPlugin *plugin;
    DISCPluginManager *manager;
    const DISCBuiltinTopicParticipantData *data;
    const DISCSampleOrigin *origin;
    int32_t pendingTable;
    VRAKWorker *worker;
    PRESReturnCode_t reason;
    PRESParticipantParameter copy;
    PRESParticipantParameter stored;
    int32_t changedInLayer;
    int32_t firstConfiguration;
};

void logConfigIgnored(const Config &c) noexcept
{
    const MIGRtpsGuid &k = c.data->key;
    switch (c.reason) {
    case PRES_RETURN_NOT_MATCHING_PARTITION:
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG, ORX_LOG_IGNORE_TEMPLATE,
                               "Remote participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) with no matching partition.",
                               k.hostId, k.appId, k.instanceId, k.objectId);
        break;
    case PRES_RETURN_IGNORED:
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, CONFIG, DISC_LOG_PLUGGABLE_IGNORED_BY_USER_s, guidText(k).text);
        break;
    case PRES_RETURN_NOT_FOUND:
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG, ORX_LOG_IGNORE_TEMPLATE,
                               "Remote participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) not found.", k.hostId, k.appId,
                               k.instanceId, k.objectId);
        break;
    default: /* PRES_RETURN_REMOVED_LOCATOR */
        DISC_SERVICE_LOG(ORX_LOG_BIT_WARNING, CONFIG, DISC_LOG_PLUGGABLE_REMOVED_BY_USER_s, guidText(k).text);
        break;
    }
}

/* The layer's verdict: 1 accepted, 0 ignored, -1 failed (logged). */
int configInLayer(Config &c) noexcept
{
    c.copy = *c.data->parameter;
    memset(&c.stored, 0, sizeof(c.stored));
    const MIGRtpsGuidPrefix prefix = prefixOf(c.data->key);
    if (PRESParticipant_assertConfiguredRemoteParticipant(
            c.manager->_participant, &c.reason, &c.stored, &c.changedInLayer, &c.copy, c.data->sampleHash,
            c.data->sampleSecurityInfo, &prefix, c.pendingTable, c.worker)) {
        c.reason = PRES_RETURN_OK;
        return 1;
    }
    if (c.reason == PRES_RETURN_PENDING_AUTHORIZATION) return 1;
    if (c.reason == PRES_RETURN_NOT_MATCHING_PARTITION || c.reason == PRES_RETURN_IGNORED ||
        c.reason == PRES_RETURN_NOT_FOUND || c.reason == PRES_RETURN_REMOVED_LOCATOR) {
        logConfigIgnored(c);
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, DISC_LOG_PLUGGABLE_ASSERT_REMOTE_PARTICIPANT_ERROR_s,
                     guidText(c.data->key).text);
    return -1;
}

/* An ignored participant that has a record leaves the local participant;
 * the record stays. */
void removeIgnoredFromLayer(Config &c) noexcept
{
    VRAKCursor *cursor = openManagerTable(c.manager, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT,
                                          DISC_REMOTE_PARTICIPANTS_TABLE_NAME, CONFIG, c.worker);
    if (cursor == nullptr) return;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &c.data->key)) {
        PRESReturnCode_t layerReason = PRES_RETURN_ERROR;
        const MIGRtpsGuidPrefix prefix = prefixOf(c.data->key);
        /* Not found: the layer no longer holds it (a configuration it
         * could not place), which is what the removal is for. */
        if (!PRESParticipant_removeRemoteParticipant(c.manager->_participant, &layerReason, &prefix, c.worker) &&
            layerReason != PRES_RETURN_NOT_FOUND) {
            DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, CONFIG, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                   "remote participant");
        }
    }
    VRAKCursor_finish(cursor);
}

/* The record of an accepted configuration, rw open. 0 (logged) when the
 * copy of the data fails: nothing is committed then. */
int32_t commitConfig(Config &c, DISCRemoteParticipantRW *rw) noexcept
{
    DISCPluginManager *m = c.manager;
    const int32_t i = c.plugin->base._index;
    const MIGRtpsGuid &k = c.data->key;
    if (!m->_property.endpointDiscoveryEnabledAtStart && !DISCPluginManager_updateRemoteParticipantRW(m, rw, c.data)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, ORX_LOG_ANY_FAILURE_s, "copy participant data");
        return 0;
    }
    rw->version += 1;
    bool activate = false;
    bool changed = false;
    if (!rw->configAsserted) {
        rw->configAsserted = 1;
        if (!rw->endpointDiscoveryEnabled) rw->endpointDiscoveryEnabled = m->_property.endpointDiscoveryEnabledAtStart;
        c.firstConfiguration = 1;
        activate = true;
    } else {
        if (!rw->assertedByPdp[i]) {
            rw->assertingPdpCount += 1;
            rw->assertedByPdp[i] = 1;
            activate = true;
        }
        changed = c.changedInLayer != 0 ||
                  !sameMulticastLocators(c.stored.metatrafficMulticastLocators, c.copy.metatrafficMulticastLocators) ||
                  c.stored.builtinEndpointMask != c.copy.builtinEndpointMask;
        if (changed) {
            DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG, ORX_LOG_MODIFY_TEMPLATE,
                                   "Discovered modified remote participant 0x%08X,0x%08X,0x%08X:0x%08X", k.hostId,
                                   k.appId, k.instanceId, k.objectId);
            activate = true;
        }
    }
    rw->pendingAuthentication = c.reason == PRES_RETURN_PENDING_AUTHORIZATION ? 1 : 0;
    DISCBuiltinTopicParticipantData local = *c.data;
    local.parameter = &c.copy;
    if (changed) {
        DISCBuiltinTopicParticipantData stored;
        memset(&stored, 0, sizeof(stored));
        stored.parameter = &c.stored;
        for (int32_t p = 0; p < m->_numPdpPlugins; ++p) {
            DISCParticipantDiscoveryPlugin *pdp = &m->_pdpPlugins[p];
            if (pdp->_listener->onAfterRemoteParticipantChanged == nullptr) continue;
            pdp->_listener->onAfterRemoteParticipantChanged(pdp->_listener, pdp, &local, &stored, &rw->bootstrapInfo,
                                                            pdp->base._listenerStorage.bytes, c.worker);
        }
    }
    if (activate) {
        const DISCParticipantBootstrapInfo *bootstrap = rw->bootstrapInfo.words[0] != 0 ? &rw->bootstrapInfo : nullptr;
        if (!DISCPluginManager_activateEdpListenersForRemoteParticipant(m, c.plugin, rw, &local, bootstrap, c.worker)) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, DISC_LOG_PLUGGABLE_ACTIVATE_PLUGIN_LISTENERS_ERROR_s, "edp");
            return 0;
        }
    }
    return 1;
}

int32_t configRecord(Config &c) noexcept
{
    VRAKCursor *cursor = openManagerTable(c.manager, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT,
                                          DISC_REMOTE_PARTICIPANTS_TABLE_NAME, CONFIG, c.worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    DISCRemoteParticipantRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &c.data->key)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_PREVIOUSLY_ASSERTED_s,
                         guidText(c.data->key).text);
    } else if ((rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr))) ==
               nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, VRAK_LOG_CURSOR_GET_WR_FAILURE_s,
                         DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
    } else {
        ok = commitConfig(c, rw);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* The application sees a configured participant once it is accepted;
 * where unauthenticated participants are not allowed, only one that is
 * not waiting for authorization. */
void addConfigSample(const Config &c) noexcept
{
    if (!PRESParticipant_areUnauthenticatedParticipantsAllowed(c.manager->_participant) &&
        (c.reason == PRES_RETURN_PENDING_AUTHORIZATION || identityTokenEmpty(c.data->parameter))) {
        return;
    }
    addDataToParticipantVirtualReader(c.plugin, c.data, c.origin, c.worker);
}

} // namespace

} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(
    struct DISCParticipantDiscoveryPlugin *plugin, PRESReturnCode_t *failReason, int32_t *firstConfiguration,
    const struct DISCBuiltinTopicParticipantData *data, const struct DISCSampleOrigin *origin,
    const struct DISCCookieHandle *cookie, int32_t pendingAuthentication, struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (cookie != nullptr && cookie->_plugin != &plugin->base) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
        return 0;
    }
    DISCPluginManager *m = plugin->base._manager;
    if (samePrefix(data->key, m->_property.participantGuidPrefix)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_WARNING, CONFIG, DISC_LOG_PLUGGABLE_ASSERTING_OWN_ENTITY_s,
                         guidText(data->key).text);
        return 0;
    }
    if (data->parameter == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, CONFIG, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "participant data");
        return 0;
    }
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, CONFIG, DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_RECEIVED_s,
                     guidText(data->key).text);
    Config c;
    memset(&c, 0, sizeof(c));
    c.plugin = plugin;
    c.manager = m;
    c.data = data;
    c.origin = origin;
    c.pendingTable = pendingAuthentication;
    c.worker = worker;
    c.reason = PRES_RETURN_ERROR;
    const int verdict = configInLayer(c);
    int32_t result = 0;
    if (verdict == 0) {
        removeIgnoredFromLayer(c);
    } else if (verdict > 0) {
        result = configRecord(c);
        if (result) addConfigSample(c);
    }
    if (firstConfiguration != nullptr) *firstConfiguration = c.firstConfiguration;
    if (failReason != nullptr) *failReason = verdict > 0 && !result ? PRES_RETURN_ERROR : c.reason;
    return result;
}

int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantFull(
    struct DISCParticipantDiscoveryPlugin *plugin, int32_t *previouslyKnown, int32_t *ignored,
    const struct DISCBuiltinTopicParticipantData *data, const struct DISCSampleOrigin *origin,
    const struct DISCCookieHandle *cookie, const struct DISCParticipantBootstrapInfo *bootstrapInfo,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCParticipantDiscoveryPlugin_assertRemoteParticipantFull";
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t known = 0;
    int32_t pending = 0;
    const MIGRtpsGuid &k = data->key;
    int32_t result = 1;
    if (!DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(plugin, &reason, &known, &pending, data,
                                                                         cookie, origin, bootstrapInfo, worker) &&
        !isIgnoreReason(reason)) {
        DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                     "remote participant 0x%08X,0x%08X,0x%08X bootstrap information", k.hostId, k.appId,
                                     k.instanceId);
        result = 0;
    } else {
        if (previouslyKnown != nullptr) *previouslyKnown = known;
        if (reason != PRES_RETURN_NOT_MATCHING_PARTITION || known) {
            if (!DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(plugin, &reason, nullptr, data, origin,
                                                                              cookie, pending, worker) &&
                !isIgnoreReason(reason)) {
                DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                             "remote participant 0x%08X,0x%08X,0x%08X config information", k.hostId,
                                             k.appId, k.instanceId);
                result = 0;
            }
        }
    }
    if (ignored != nullptr) *ignored = isIgnoreReason(reason) ? 1 : 0;
    return result;
}

int32_t
DISCParticipantDiscoveryPlugin_getRemoteParticipantImmutableBootstrapInfo(struct DISCParticipantDiscoveryPlugin *plugin,
                                                                          struct DISCBuiltinTopicParticipantData *data,
                                                                          struct VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid &k = data->key;
    const MIGRtpsGuidPrefix prefix = {k.hostId, k.appId, k.instanceId};
    if (data->parameter != nullptr && PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW(
                                          plugin->base._manager->_participant, data->parameter, &prefix, worker)) {
        return 1;
    }
    DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR,
                           "DISCParticipantDiscoveryPlugin_getRemoteParticipantImmutableBootstrapInfo",
                           ORX_LOG_FAILED_TO_GET_TEMPLATE,
                           "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) immutable bootstrap information.", k.hostId,
                           k.appId, k.instanceId);
    return 0;
}

int32_t DISCParticipantDiscoveryPlugin_isRemoteParticipantFilteredOut(
    const struct DISCPluginManager *manager, const struct DISCBuiltinTopicParticipantData *data) noexcept
{
    if (!manager->_property.filterForeignDomains || data->parameter == nullptr) return 0;
    return isForeignDomain(data->parameter->domainId, data->parameter->domainTag, manager->_property.domainId,
                           manager->_property.domainTag)
               ? 1
               : 0;
}

int32_t DISCParticipantDiscoveryPlugin_isRemoteParticipantOfLocalDomain(
    const struct DISCPluginManager *manager, const struct DISCBuiltinTopicParticipantData *data) noexcept
{
    if (data->parameter == nullptr) return 0;
    return isForeignDomain(data->parameter->domainId, data->parameter->domainTag, manager->_property.domainId,
                           manager->_property.domainTag)
               ? 0
               : 1;
}

struct PRESParticipant *
DISCParticipantDiscoveryPlugin_getParticipant(const struct DISCParticipantDiscoveryPlugin *plugin) noexcept
{
    return plugin->base._manager->_participant;
}

struct VRAKExclusiveArea *
DISCParticipantDiscoveryPlugin_getTableEa(const struct DISCParticipantDiscoveryPlugin *plugin) noexcept
{
    return plugin->base._manager->_tableEa;
}

void *DISCParticipantDiscoveryPlugin_getUserData(const struct DISCParticipantDiscoveryPlugin *plugin) noexcept
{
    return plugin->base._userData;
}

int32_t DISCParticipantDiscoveryPlugin_assertCookie(struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason,
                                                    struct DISCCookieHandle *cookie, const void *value,
                                                    struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_assertCookie(m, reason, cookie,
                                          DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE),
                                          &plugin->base, value, worker);
}

int32_t DISCParticipantDiscoveryPlugin_removeCookie(struct DISCParticipantDiscoveryPlugin *plugin, int32_t *reason,
                                                    const struct DISCCookieHandle *cookie,
                                                    struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_removeCookie(m, reason,
                                          DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE),
                                          &plugin->base, cookie, worker);
}

int32_t DISCParticipantDiscoveryPlugin_removeCookieByValue(struct DISCParticipantDiscoveryPlugin *plugin,
                                                           int32_t *reason, const void *value,
                                                           struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_removeCookieByValue(
        m, reason, DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE), &plugin->base, value, worker);
}
