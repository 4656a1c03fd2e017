/* The assertion side of the participant discovery services: bootstrap,
 * configuration and full assertions of remote participants, the sample for
 * the application, the domain filter, and the accessors and cookie
 * services of the participant plug-ins.
 *
 * Records: DISC_RemoteParticipants (DISCRemoteParticipantRW). The
 * remote-participant layer is asked first, on the caller's thread without
 * the manager's table area; the record, the cookie entry, the copy of the
 * data and the listener calls then run inside the table area, taken by
 * locking the table through the worker's cursor (the bootstrap assertion's
 * second cursor, the configuration assertion's first one).
 *
 * What stays after a partial failure:
 *  - bootstrap: the record and the cookie entry are prepared before
 *    anything is committed to the record; when the table cannot be
 *    opened, the record not made, or the cookie entry or the copy of the
 *    data cannot be had, a participant new to discovery leaves nothing
 *    (the new record, the new cookie entry and a participant the layer
 *    took in for this call are removed again) and a known one keeps its record
 *    as it was (an attached copy keeps its pool buffers: they belong to
 *    the record);
 *  - configuration: the layer keeps the configuration it took; the record
 *    keeps its fields when the copy of the data fails (nothing is
 *    committed before it);
 *  - full: what the bootstrap part then the configuration part leave; a
 *    failed configuration part does not undo an accepted bootstrap part.
 */
#include <string.h>

#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/pluggable/DiscoveryServiceLogTemplates.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/pluggable/ParticipantDiscoveryServices_impl.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "log/common/LogTemplates.h"
#include "netio/common/Locator.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

namespace {

constexpr uint32_t VENDOR_BUILTIN_REANNOUNCE_BIT = 0x40u;


const DISCParticipantBootstrapInfo *givenBootstrap(const DISCParticipantBootstrapInfo *info) noexcept
{
    return info != nullptr && info->words[0] != 0 ? info : nullptr;
}

/* Tells every PDP with the slot that the participant changed. */
void tellChanged(DISCPluginManager *m, const DISCBuiltinTopicParticipantData *announced,
                 const PRESParticipantParameter *stored, const DISCRemoteParticipantRW *rw, VRAKWorker *worker) noexcept
{
    DISCBuiltinTopicParticipantData storedData;
    memset(&storedData, 0, sizeof(storedData));
    storedData.parameter = const_cast<PRESParticipantParameter *>(stored);
    for (int32_t k = 0; k < m->_numPdpPlugins; ++k) {
        DISCParticipantDiscoveryPlugin *pdp = &m->_pdpPlugins[k];
        if (pdp->_listener->onAfterRemoteParticipantChanged == nullptr) continue;
        pdp->_listener->onAfterRemoteParticipantChanged(pdp->_listener, pdp, announced, &storedData, &rw->bootstrapInfo,
                                                        pdp->base._listenerStorage.bytes, worker);
    }
}

/* ---- Bootstrap ---- */

/* One bootstrap assertion: what it was given and what it found. */
struct Bootstrap {
    DISCParticipantDiscoveryPlugin *plugin;
    DISCPluginManager *manager;
    const DISCBuiltinTopicParticipantData *data;
    const DISCCookieHandle *cookie;
    const DISCSampleOrigin *origin;
    const DISCParticipantBootstrapInfo *bootstrapInfo;
    VRAKWorker *worker;
    PRESReturnCode_t reason;
    PRESParticipantParameter copy;   /* the announcement, as the layer rewrites it */
    PRESParticipantParameter stored; /* the participant as the layer keeps it */
    int32_t locatorsChanged;
    int32_t pendingAuthentication;
    bool tableRan;
    bool previouslyKnown;
    bool repeated;   /* an announcement already taken: nothing to do */
    bool newToLayer; /* the remote-participant layer did not know it before */
};

const char *const BOOTSTRAP = "DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap";

/* The checks of the key; false (logged) refuses the sample. */
bool bootstrapKeyAcceptable(const Bootstrap &b) noexcept
{
    const MIGRtpsGuid &k = b.data->key;
    if (b.cookie != nullptr && b.cookie->_plugin != &b.plugin->base) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
        return false;
    }
    if (samePrefix(k, b.manager->_property.participantGuidPrefix)) {
        DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, BOOTSTRAP, ORX_LOG_DISCOVERY_TEMPLATE,
                                     "Ignoring participant announcement from self 0x%08X,0x%08X,0x%08X", k.hostId,
                                     k.appId, k.instanceId);
        return false;
    }
    if (k.objectId != PARTICIPANT_ENTITY_OBJECT_ID) {
        DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, ORX_LOG_DISCOVERY_TEMPLATE,
                                     "Ignoring GUID with a non-participant object ID (0x%08X,0x%08X,0x%08X:0x%08X)",
                                     k.hostId, k.appId, k.instanceId, k.objectId);
        return false;
    }
    if (k.hostId == 0 && k.appId == 0 && k.instanceId == 0) {
        DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, ORX_LOG_DISCOVERY_TEMPLATE,
                                     "Ignoring GUID with an unknown GUID prefix (0x%08X,0x%08X,0x%08X:0x%08X)", 0u, 0u,
                                     0u, PARTICIPANT_ENTITY_OBJECT_ID);
        return false;
    }
    if (b.data->parameter == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "participant data");
        return false;
    }
    return true;
}

void logBootstrapIgnored(const Bootstrap &b) noexcept
{
    const MIGRtpsGuid &k = b.data->key;
    const char *format = nullptr;
    switch (b.reason) {
    case PRES_RETURN_NOT_MATCHING_PARTITION:
        DISC_SERVICE_INPUT_PARAM_LOG(
            ORX_LOG_BIT_REMOTE, BOOTSTRAP, ORX_LOG_IGNORE_TEMPLATE,
            "Remote participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) with no matching partition.", k.hostId, k.appId,
            k.instanceId, k.objectId);
        return;
    case PRES_RETURN_IGNORED: format = "Remote participant 0x%08X,0x%08X,0x%08X ignored by user."; break;
    case PRES_RETURN_OUT_OF_RESOURCES:
        format = "Remote participant 0x%08X,0x%08X,0x%08X temporarily ignored due to insufficient resources.";
        break;
    case PRES_RETURN_REMOVED_LOCATOR: format = "Remote participant 0x%08X,0x%08X,0x%08X due to removed locator."; break;
    case PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS:
        format = "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) due to incompatible participant discovery plugins.";
        break;
    default: return;
    }
    DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_REMOTE, BOOTSTRAP, ORX_LOG_IGNORE_TEMPLATE, format, k.hostId, k.appId,
                                 k.instanceId);
}

/* The remote-participant layer's verdict: 1 accepted, 0 ignored, -1
 * failed (logged). */
int bootstrapInLayer(Bootstrap &b) noexcept
{
    const MIGRtpsGuid &k = b.data->key;
    const PRESParticipantParameter *p = b.data->parameter;
    if (isForeignDomain(p->domainId, p->domainTag, b.manager->_property.domainId, b.manager->_property.domainTag)) {
        b.reason = PRES_RETURN_IGNORED;
        return 0;
    }
    b.copy = *p;
    memset(&b.stored, 0, sizeof(b.stored));
    const MIGRtpsGuidPrefix prefix = prefixOf(k);
    /* The layer takes a data record to fill as the old data: only for a
     * participant it already knows (a new one has no old data, and a zero
     * record would read as changed locators). */
    b.newToLayer = !isRemoteParticipantKnown(b.manager->_participant, prefix, b.worker);
    PRESParticipantParameter *stored = b.newToLayer ? nullptr : &b.stored;
    if (PRESParticipant_assertBootstrappedRemoteParticipant(
            b.manager->_participant, &b.reason, stored, &b.locatorsChanged, &b.pendingAuthentication, &b.copy,
            static_cast<const ORXOsapiHash *>(b.data->sampleHash),
            static_cast<const PRESDiscoverySampleSignatureInfo *>(b.data->sampleSecurityInfo), &prefix, b.worker)) {
        b.reason = PRES_RETURN_OK;
        return 1;
    }
    if (b.reason == PRES_RETURN_PENDING_AUTHORIZATION) return 1;
    if (isIgnoreReason(b.reason)) {
        logBootstrapIgnored(b);
        return 0;
    }
    DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 "Remote participant 0x%08X,0x%08X,0x%08X\n", k.hostId, k.appId, k.instanceId);
    return -1;
}

/* An ignored participant that has a record loses it. 0 when the removal
 * fails (logged). */
int32_t removeIgnored(Bootstrap &b) noexcept
{
    if (b.pendingAuthentication) {
        b.pendingAuthentication = 0;
        return 1;
    }
    VRAKCursor *cursor = openManagerTable(b.manager, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2,
                                          DISC_REMOTE_PARTICIPANTS_TABLE_NAME, BOOTSTRAP, b.worker);
    if (cursor == nullptr) return 0;
    b.tableRan = true;
    int32_t ok = 1;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &b.data->key)) {
        b.previouslyKnown = true;
        auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
        ok = rw != nullptr &&
             removeRemoteParticipantAtCursor(b.plugin, b.data->key, cursor, rw, b.origin, false, b.worker);
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        if (!ok) {
            const MIGRtpsGuid &k = b.data->key;
            DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                   "remote participant (GUID: 0x%08X,0x%08X,0x%08X)", k.hostId, k.appId, k.instanceId);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* How an accepted bootstrap assertion treats the record. */
enum class BootstrapOutcome { ENABLED, CHANGED, UNCHANGED, REPEATED };

BootstrapOutcome classifyBootstrap(const Bootstrap &b, const DISCRemoteParticipantRW &rw, bool existed) noexcept
{
    const int32_t i = b.plugin->base._index;
    if (!existed || !rw.assertedByPdp[i]) return BootstrapOutcome::ENABLED;
    if (rw.configAsserted && (b.copy.vendorBuiltinEndpointMask & VENDOR_BUILTIN_REANNOUNCE_BIT) == 0) {
        return BootstrapOutcome::REPEATED;
    }
    const bool changed = b.locatorsChanged != 0 || !sameMulticastLocators(b.stored.metatrafficMulticastLocators,
                                                                          b.copy.metatrafficMulticastLocators);
    return changed ? BootstrapOutcome::CHANGED : BootstrapOutcome::UNCHANGED;
}

/* A participant the layer took in for this assertion leaves it again
 * when the assertion fails after the layer's step. */
void withdrawFromLayer(const Bootstrap &b) noexcept
{
    if (!b.newToLayer) return;
    PRESReturnCode_t ignored = PRES_RETURN_ERROR;
    const MIGRtpsGuidPrefix prefix = prefixOf(b.data->key);
    (void)PRESParticipant_removeRemoteParticipant(b.manager->_participant, &ignored, &prefix, b.worker);
}

/* Undoes what the failed bootstrap step made: the new cookie entry, and a
 * new record with the layer's new participant. */
void undoBootstrap(Bootstrap &b, VRAKCursor *cursor, DISCRemoteParticipantRW *rw, bool existed,
                   DISCCookieAssertedEntity *newEntry) noexcept
{
    if (newEntry != nullptr) {
        dropCookieEntry(b.manager, newEntry);
        rw->pdpCookieEntry[b.plugin->base._index] = nullptr;
    }
    if (existed) return;
    (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
    withdrawFromLayer(b);
}

/* The cookie entry and the copy of the data; false (logged) on failure,
 * with what they made undone. */
bool bootstrapResources(Bootstrap &b, VRAKCursor *cursor, DISCRemoteParticipantRW *rw, bool existed,
                        const VRAKWeakReference &reference) noexcept
{
    const int32_t i = b.plugin->base._index;
    DISCCookieAssertedEntity *newEntry = nullptr;
    if (b.cookie != nullptr && rw->pdpCookieEntry[i] == nullptr) {
        int32_t cookieReason = 1;
        if (!DISCPluginManager_addToCookie(
                b.manager, &cookieReason, &newEntry,
                DISCPluginManager_getCursor(b.manager, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE), &b.plugin->base,
                b.cookie, DISC_ENDPOINT_KIND_PARTICIPANT, &reference, b.worker)) {
            undoBootstrap(b, cursor, rw, existed, nullptr);
            return false;
        }
        rw->pdpCookieEntry[i] = newEntry;
    }
    if (!b.manager->_property.endpointDiscoveryEnabledAtStart &&
        !DISCPluginManager_updateRemoteParticipantRW(b.manager, rw, b.data)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, ORX_LOG_ANY_FAILURE_s, "copy participant data");
        undoBootstrap(b, cursor, rw, existed, newEntry);
        return false;
    }
    return true;
}

/* Commits the accepted bootstrap to the record and tells the plug-ins. */
void commitBootstrap(Bootstrap &b, DISCRemoteParticipantRW *rw, bool existed, BootstrapOutcome outcome) noexcept
{
    const int32_t i = b.plugin->base._index;
    if (!existed) {
        rw->version = DISCPluginManager_nextVersion(b.manager);
        rw->assertingPdpCount = 1;
        rw->assertedByPdp[i] = 1;
        const MIGRtpsGuid &k = b.data->key;
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, BOOTSTRAP, ORX_LOG_CREATE_TEMPLATE,
                               "Discovered new remote participant 0x%08X,0x%08X,0x%08X.\n", k.hostId, k.appId,
                               k.instanceId);
    }
    if (b.bootstrapInfo != nullptr) {
        rw->bootstrapInfo = *b.bootstrapInfo;
    } else if (!existed) {
        rw->bootstrapInfo.words[0] = 0;
    }
    rw->pendingAuthentication = b.reason == PRES_RETURN_PENDING_AUTHORIZATION ? 1 : 0;
    DISCBuiltinTopicParticipantData local = *b.data;
    local.parameter = &b.copy;
    if (outcome == BootstrapOutcome::ENABLED) {
        (void)DISCPluginManager_onAfterRemoteParticipantEnabled(b.manager, &local, b.bootstrapInfo, b.worker);
    } else if (outcome == BootstrapOutcome::CHANGED) {
        tellChanged(b.manager, &local, &b.stored, rw, b.worker);
    }
}

/* The record of an accepted participant. 1 when done (or repeated), 0
 * (logged) on failure. */
int32_t bootstrapRecord(Bootstrap &b) noexcept
{
    VRAKCursor *cursor = openManagerTable(b.manager, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2,
                                          DISC_REMOTE_PARTICIPANTS_TABLE_NAME, BOOTSTRAP, b.worker);
    if (cursor == nullptr) {
        withdrawFromLayer(b);
        return 0;
    }
    b.tableRan = true;
    int32_t exists = 0;
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &exists, &reference, &b.data->key, &none, b.manager->_tableEa));
    if (rw == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, BOOTSTRAP, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                         DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        VRAKCursor_finish(cursor);
        withdrawFromLayer(b);
        return 0;
    }
    const bool existed = exists != 0;
    b.previouslyKnown = existed;
    const BootstrapOutcome outcome = classifyBootstrap(b, *rw, existed);
    b.repeated = outcome == BootstrapOutcome::REPEATED;
    int32_t ok = 1;
    if (outcome != BootstrapOutcome::REPEATED) {
        ok = bootstrapResources(b, cursor, rw, existed, reference) ? 1 : 0;
        if (ok) commitBootstrap(b, rw, existed, outcome);
    }
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    return ok;
}

/* A bootstrap-only sample for the application: from the bootstrap
 * announcement writer, the domain filter off. */
void addBootstrapSample(const Bootstrap &b) noexcept
{
    if (b.origin == nullptr || b.origin->writerGuid.objectId != DISC_PARTICIPANT_BOOTSTRAP_WRITER_OBJECT_ID ||
        b.manager->_property.filterForeignDomains) {
        return;
    }
    DISCBuiltinTopicParticipantData local = *b.data;
    local.parameter = const_cast<PRESParticipantParameter *>(&b.copy);
    local.bootstrapOnly = 1;
    addDataToParticipantVirtualReader(b.plugin, &local, b.origin, b.worker);
}

} // namespace

void addDataToParticipantVirtualReader(DISCParticipantDiscoveryPlugin *plugin,
                                       const DISCBuiltinTopicParticipantData *data, const DISCSampleOrigin *origin,
                                       VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    if (!PRESParticipant_areUnauthenticatedParticipantsAllowed(m->_participant) && data->parameter != nullptr &&
        identityTokenEmpty(data->parameter)) {
        return;
    }
    DISCBuiltinTopicConverter converter = nullptr;
    PRESPsReader *reader = DISCPluginManager_builtinTopicReader(m, DISC_ENDPOINT_KIND_PARTICIPANT, &converter);
    if (!builtinReaderUsable(reader)) return;
    const DiscoveryTimes times = readDiscoveryTimes(m->_facade);
    PreparedOrigin prepared;
    prepareOrigin(&prepared, origin, times);
    if (!addBuiltinReaderSample(reader, converter, data, data->key, prepared, PRES_PS_READER_SAMPLE_WRITE, times,
                                worker)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, "DISCParticipantDiscoveryPlugin_addDataToParticipantVirtualReader",
                         ORX_LOG_ADD_FAILURE_s, "sample");
    }
}

} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
    struct DISCParticipantDiscoveryPlugin *plugin, PRESReturnCode_t *failReason, int32_t *previouslyKnown,
    int32_t *pendingAuthentication, const struct DISCBuiltinTopicParticipantData *data,
    const struct DISCCookieHandle *cookie, const struct DISCSampleOrigin *origin,
    const struct DISCParticipantBootstrapInfo *bootstrapInfo, struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    /* The records are large: one assertion's state lives in one block on
     * the stack, made once. */
    Bootstrap b;
    memset(&b, 0, sizeof(b));
    b.plugin = plugin;
    b.manager = plugin->base._manager;
    b.data = data;
    b.cookie = cookie;
    b.origin = origin;
    b.bootstrapInfo = givenBootstrap(bootstrapInfo);
    b.worker = worker;
    b.reason = PRES_RETURN_ERROR;
    if (!bootstrapKeyAcceptable(b)) return 0;
    const MIGRtpsGuid &k = data->key;
    DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, BOOTSTRAP, ORX_LOG_DISCOVERY_TEMPLATE,
                           "Received bootstrap participant announcement from 0x%08X,0x%08X,0x%08X", k.hostId, k.appId,
                           k.instanceId);
    const int verdict = bootstrapInLayer(b);
    if (pendingAuthentication != nullptr) *pendingAuthentication = b.pendingAuthentication;
    int32_t result = 0;
    bool showSample = false;
    if (verdict > 0) {
        result = bootstrapRecord(b);
        showSample = result != 0 && !b.repeated;
    } else if (verdict == 0) {
        (void)removeIgnored(b);
        if (pendingAuthentication != nullptr) *pendingAuthentication = b.pendingAuthentication;
    }
    if (showSample) addBootstrapSample(b);
    if (previouslyKnown != nullptr) *previouslyKnown = b.tableRan && b.previouslyKnown ? 1 : 0;
    /* The layer's reason, unless the record step failed after it. */
    if (failReason != nullptr) *failReason = verdict > 0 && !result ? PRES_RETURN_ERROR : b.reason;
    return result;
}
