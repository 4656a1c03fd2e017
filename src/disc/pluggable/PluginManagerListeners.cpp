/* The manager's listeners: the participant configuration listener and the
 * endpoint configuration listener, and the fan-out of their events to the
 * plug-ins (participant plug-ins first, then endpoint plug-ins, each in
 * registration order), with the offer of remote participants to the
 * endpoint plug-ins under the redundancy rule.
 *
 * Threads: each operation runs on its caller's thread (application,
 * receive or event threads). The plug-in arrays and the endpoint
 * listener's list are read without a lock: registrations end before
 * events start. Data records handed to the plug-ins live on the stack for
 * the call.
 */
#include <string.h>

#include <atomic>

#include "disc/pluggable/PluginManagerTables_impl.h"
#include "disc/DiscoveryLogCategory.h"
#include "disc/builtin/DataHolderParameters.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {
namespace {

// The names are fixed strings instead of __func__: the functions below carry shorter local names,
// and announceLocalEndpoint logs under either of two names depending on its changed flag.
const char *const LOCAL_ENABLED = "DISCPluginManager_onAfterLocalParticipantEnabled";
const char *const LOCAL_CHANGED = "DISCPluginManager_onAfterLocalParticipantPropertyChanged";
const char *const LOCAL_BEFORE_DELETED = "DISCPluginManager_onBeforeLocalParticipantDeleted";
const char *const LOCAL_AFTER_DELETED = "DISCPluginManager_onAfterLocalParticipantDeleted";
const char *const REMOTE_IGNORED = "DISCPluginManager_onBeforeRemoteParticipantIgnored";
const char *const REMOTE_REMOVED = "DISCPluginManager_onBeforeRemoteParticipantRemoved";
const char *const REMOTE_AUTHENTICATED = "DISCPluginManager_onAfterRemoteParticipantAuthenticated";
const char *const ACTIVATE = "DISCPluginManager_activateEdpListenersForRemoteParticipant";
const char *const ENDPOINT_ENABLED = "DISCPluginManager_onAfterLocalEndpointEnabled";
const char *const ENDPOINT_CHANGED = "DISCPluginManager_onAfterLocalEndpointPropertyChanged";
const char *const ENDPOINT_DELETED = "DISCPluginManager_onAfterLocalEndpointDeleted";
const char *const TYPE_RESOLVED = "DISCPluginManager_onAfterRemoteEndpointTypeResolved";

using PdpListener = DISCParticipantDiscoveryPluginPDFListener;
using EdpListener = DISCEndpointDiscoveryPluginPDFListener;

// The ## before __VA_ARGS__ drops the preceding comma when a message has no arguments, as in
// reportDisabled; without it such a call would not compile.
#define PL_LOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), ##__VA_ARGS__)

/* Security attribute bits of an endpoint: valid, discovery protected. */
const uint32_t SECURITY_ATTRIBUTES_VALID = 0x80000000u;
// This bit counts only together with the valid bit; discoveryProtected tests the two as one mask.
const uint32_t SECURITY_ATTRIBUTES_DISCOVERY_PROTECTED = 0x4u;

using DiscoveryCategory = ::zeph::disc::detail::DiscoveryLogCategory;

// Relies on DISCPluginManager_fillParticipantConfigListener having stored the manager in
// parameter. The listener is const but the manager it leads to is not, so callbacks may change
// manager state through it.
DISCPluginManager *managerOf(const PRESLocalParticipantConfigListener *listener) noexcept
{
    return static_cast<DISCPluginManager *>(listener->parameter);
}

// The callbacks receive a pointer to the parent member, and this cast turns it back into the
// enclosing structure that holds the manager and the handle list. It works only while parent sits
// at the very start of that structure, and only for listeners set up by
// DISCPluginManager_fillEndpointConfigListener.
DISCPluginManagerEndpointConfigListener *edpListOf(PRESEndpointConfigListener *listener) noexcept
{
    return reinterpret_cast<DISCPluginManagerEndpointConfigListener *>(listener);
}

// A true result means the event is to be dropped. Callers that return a status then answer 1, so
// an event arriving during shutdown is skipped with a local log entry and is not reported as a
// failure.
bool reportDisabled(const DISCPluginManager *m, const char *method) noexcept
{
    if (!DISCPluginManager_isDisabled(m)) return false;
    PL_LOG(ORX_LOG_BIT_LOCAL, method, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
    return true;
}

// The release store publishes what this thread wrote before it to a thread that reads the flag
// with acquire order and sees 1. No code here sets the flag back to 0.
void setDisabled(DISCPluginManager *m) noexcept
{
    std::atomic_ref<int32_t>(m->_disabled).store(1, std::memory_order_release);
}

/* Calls fn(handle, listener, storage) for each registered PDP (EDP), in
 * registration order. */
template <typename Fn>
void eachPdp(DISCPluginManager *m, Fn fn) noexcept
{
    // The result of fn is ignored, so one plug-in cannot stop the fan-out to the next. The handle
    // is the address of the array element itself and the storage is the buffer inside that
    // element; both change if the array is ever moved.
    for (int32_t i = 0; i < m->_numPdpPlugins; ++i) {
        DISCParticipantDiscoveryPlugin *pdp = &m->_pdpPlugins[i];
        fn(pdp, pdp->_listener, static_cast<void *>(pdp->base._listenerStorage.bytes));
    }
}
template <typename Fn>
void eachEdp(DISCPluginManager *m, Fn fn) noexcept
{
    for (int32_t j = 0; j < m->_numEdpPlugins; ++j) {
        DISCEndpointDiscoveryPlugin *edp = &m->_edpPlugins[j];
        fn(edp, edp->_listener, static_cast<void *>(edp->base._listenerStorage.bytes));
    }
}

/* Logs a local participant event with the participant's GUID. */
void logLocalParticipant(const char *method, const ORXLogMessage *tmpl, const MIGRtpsGuid *guid) noexcept
{
    // The text is formatted into this caller-owned buffer, and DISCPluginManager_guidText hands it
    // back for use as the %s argument, so the buffer has to live until the log call returns.
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
    PL_LOG(ORX_LOG_BIT_LOCAL, method, tmpl, DISCPluginManager_guidText(text, guid));
}

/* The local participant's data as the plug-ins see it, with the builtin
 * endpoints of every registered plug-in in its mask. */
struct LocalData {
    // data.parameter points at this member of the same object. A plain copy of a LocalData would
    // still point into the original, so build it in place and pass it by address.
    PRESParticipantParameter parameter;
    DISCBuiltinTopicParticipantData data;
};

void buildLocalData(LocalData *local, const DISCPluginManager *m, const MIGRtpsGuid *guid,
                    const PRESParticipantProperty *property) noexcept
{
    // The fill has to come first because it clears the whole parameter; a mask merged earlier
    // would be lost. With a property mask of 0x3 and a plug-in mask of 0x30, the plug-ins see
    // 0x33.
    DISCPluginManager_fillLocalParticipantParameter(&local->parameter, property);
    local->parameter.builtinEndpointMask |= m->_builtinEndpointMask;
    memset(&local->data, 0, sizeof(local->data));
    local->data.key = *guid;
    local->data.parameter = &local->parameter;
}

/* The participant announces the plug-ins' builtin endpoints from now on. */
void announceBuiltinEndpoints(DISCPluginManager *m) noexcept
{
    // Bits are only added, so repeating this on each property change does no harm, and bits that
    // are already set survive.
    m->_participant->property.builtinEndpointMask |= m->_builtinEndpointMask;
}

// Copies at most capacity locators and drops the rest without a log entry. The count written to
// count is the number copied, not the number offered.
void copyLocators(ORXNetioLocator *out, uint32_t *count, uint32_t capacity, const ORXNetioLocator *in,
                  int32_t inCount) noexcept
{
    // The sign test must precede the cast: -1 as uint32_t is 4294967295, which would be cut to
    // capacity and read that many entries that do not exist. With capacity 4, an inCount of 6
    // gives 4, 3 gives 3, and 0 or -1 gives 0.
    const uint32_t n = inCount <= 0 ? 0u : ((uint32_t)inCount < capacity ? (uint32_t)inCount : capacity);
    for (uint32_t i = 0; i < n; ++i) out[i] = in[i];
    *count = n;
}

// A zero first word stands for "no bootstrap information", and callers then pass nullptr on. The
// returned pointer refers into the record, so it is usable only while the record's area is open.
const DISCParticipantBootstrapInfo *bootstrapOf(const DISCRemoteParticipantRW *rw) noexcept
{
    return rw->bootstrapInfo.words[0] != 0 ? &rw->bootstrapInfo : nullptr;
}

/* Tells EDP j of PDP i's offer that the participant goes, for every EDP
 * that PDP offered it to. */
void tellEdpsParticipantDeleted(DISCPluginManager *m, const DISCRemoteParticipantRW *rw, int32_t pdp,
                                const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    // edpCount is the number of EDPs called in the offer, including those that refused. If three
    // are registered and the offer stopped after the second, it is 2 and the third hears nothing
    // about a participant it never saw. The cap at _numEdpPlugins keeps the index inside the
    // plug-in array.
    const int32_t offered = rw->edpCount[pdp] < m->_numEdpPlugins ? rw->edpCount[pdp] : m->_numEdpPlugins;
    for (int32_t j = 0; j < offered; ++j) {
        DISCEndpointDiscoveryPlugin *edp = &m->_edpPlugins[j];
        // The answer the EDP gave when the participant was offered is passed back, so an EDP that
        // refused is called too and can tell the two cases apart.
        edp->_listener->onBeforeRemoteParticipantDeleted(edp->_listener, edp, guid, rw->edpAccepted[pdp][j], nullptr,
                                                         edp->base._listenerStorage.bytes, worker);
    }
}

/* Under the table lock, on the participant's record: marks it ignored,
 * tells the plug-ins and removes it. */
void ignoreRecord(DISCPluginManager *m, VRAKCursor *cursor, const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    // The reason is not asked for here (nullptr), because a null result is simply taken as a
    // record that has gone.
    auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
    if (rw == nullptr) return; /* removed meanwhile by another thread */
    // The mark is set before any plug-in is called, so it already stands in the record while they
    // run.
    rw->ignored = 1;
    // Every registered PDP is told, whether or not it asserted this participant; only the EDP
    // notifications below depend on who did.
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onBeforeRemoteParticipantIgnored(l, h, guid, storage, worker);
    });
    // The offers are stored per PDP, in rows of edpCount and edpAccepted. With no asserting PDP
    // there is no row to work from, and the EDPs are not called.
    if (rw->assertingPdpCount != 0) {
        int32_t asserter = -1;
        // Picks the first asserting PDP in registration order; the loop condition ends the search
        // once one is found. For assertedByPdp = {0, 1, 1} the result is 1.
        for (int32_t i = 0; i < m->_numPdpPlugins && asserter < 0; ++i) {
            if (rw->assertedByPdp[i]) asserter = i;
        }
        if (asserter < 0) {
            PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_IGNORED, DISC_LOG_PLUGGABLE_PDP_ASSERTER_NOT_FOUND);
            VRAKCursor_finishReadWriteArea(cursor);
            return;
        }
        tellEdpsParticipantDeleted(m, rw, asserter, guid, worker);
    }
    // The order matters: the participant data is released while rw is still open, then the area is
    // closed, and only then is the record removed. After the close, rw must not be used again.
    DISCPluginManager_releaseRemoteParticipantData(m, rw);
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_IGNORED, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
               DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        return;
    }
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
    PL_LOG(ORX_LOG_BIT_REMOTE, REMOTE_IGNORED, DISC_LOG_PLUGGABLE_REMOVED_FROM_DATABASE_s,
           DISCPluginManager_guidText(text, guid));
}

/* ---- The participant configuration listener ---- */

int32_t onAfterLocalParticipantEnabled(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                                       const PRESParticipantProperty *property, VRAKWorker *worker) noexcept
{
    // A named object, not a temporary, so it lives until the function returns and covers the
    // plug-in calls as well.
    DiscoveryCategory category(worker);
    DISCPluginManager *m = managerOf(listener);
    if (reportDisabled(m, LOCAL_ENABLED)) return 1;
    logLocalParticipant(LOCAL_ENABLED, DISC_LOG_PLUGGABLE_WRITE_NEW_PARTICIPANT_VAR_s, guid);
    // This updates the participant's own property, while buildLocalData merges the same mask into
    // the record given to the plug-ins. Both are needed because the record is built from the
    // property argument, which need not be the participant's stored one.
    announceBuiltinEndpoints(m);
    LocalData local;
    buildLocalData(&local, m, guid, property);
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onAfterLocalParticipantEnabled(l, h, &local.data, storage, worker);
    });
    eachEdp(m, [&](DISCEndpointDiscoveryPlugin *h, const EdpListener *l, void *storage) {
        l->onAfterLocalParticipantEnabled(l, h, &local.data, storage, worker);
    });
    return 1;
}

// Only the PDPs hear of a changed local participant; the EDPs are told when it is enabled and
// before it is deleted. The cell argument is passed through to the plug-ins untouched.
int32_t onAfterLocalParticipantPropertyChanged(const PRESLocalParticipantConfigListener *listener, uint64_t *cell,
                                               const MIGRtpsGuid *guid, const PRESParticipantProperty *property,
                                               VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    if (reportDisabled(m, LOCAL_CHANGED)) return 1;
    logLocalParticipant(LOCAL_CHANGED, DISC_LOG_PLUGGABLE_MODIFY_PARTICIPANT_VAR_s, guid);
    announceBuiltinEndpoints(m);
    LocalData local;
    buildLocalData(&local, m, guid, property);
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onAfterLocalParticipantChanged(l, h, &local.data, storage, cell, worker);
    });
    return 1;
}

// There is no disabled check here, since this is the callback that does the disabling. It is
// installed as onBeforeLocalParticipantShutdown.
int32_t onBeforeLocalParticipantDeleted(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                                        VRAKWorker *worker) noexcept
{
    DiscoveryCategory category(worker);
    DISCPluginManager *m = managerOf(listener);
    logLocalParticipant(LOCAL_BEFORE_DELETED, DISC_LOG_PLUGGABLE_BEFORE_DISPOSE_PARTICIPANT_VAR_s, guid);
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onBeforeLocalParticipantDeleted(l, h, guid, storage, worker);
    });
    eachEdp(m, [&](DISCEndpointDiscoveryPlugin *h, const EdpListener *l, void *storage) {
        l->onBeforeLocalParticipantDeleted(l, h, guid, storage, worker);
    });
    // Disabling comes last, so the manager still counts as enabled while the plug-ins handle the
    // notice. From here on, the callbacks that use reportDisabled drop their events.
    setDisabled(m);
    return 1;
}

// Runs after onBeforeLocalParticipantDeleted has disabled the manager, so a reportDisabled check
// here would keep the PDPs from ever getting this final notice. The EDPs have no counterpart call;
// their last word about the local participant is the one before deletion.
int32_t onAfterLocalParticipantDeleted(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                                       VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    logLocalParticipant(LOCAL_AFTER_DELETED, DISC_LOG_PLUGGABLE_AFTER_DISPOSE_PARTICIPANT_VAR_s, guid);
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onAfterLocalParticipantDeleted(l, h, guid, storage, worker);
    });
    return 1;
}

// Returns 1 on every path, even when the cursor or the table lock fails; such failures show up
// only in the log.
int32_t onBeforeRemoteParticipantIgnored(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                                         VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    if (reportDisabled(m, REMOTE_IGNORED)) return 1;
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(m->_cursors[DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT],
                                                     &cursor, nullptr, worker)) {
        PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_IGNORED, VRAK_LOG_CURSOR_START_FAILURE_s, DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        return 1;
    }
    // The lock is taken before the lookup, so finding the record and the work in ignoreRecord
    // happen under the same table lock. A participant that is not in the table is no error:
    // nothing is logged and no plug-in is called.
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_IGNORED, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
               DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
    } else if (VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) {
        ignoreRecord(m, cursor, guid, worker);
    }
    // Reached on every outcome once the cursor has started, a failed lock included. An early
    // return added above this point would leave the cursor unfinished.
    VRAKCursor_finish(cursor);
    return 1;
}

// Passes the removal on to the PDPs only. The remote participant table is not touched here, unlike
// in onBeforeRemoteParticipantIgnored, which also removes the record.
int32_t onBeforeRemoteParticipantRemoved(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                                         const PRESLocatorQosPolicy *metatrafficMulticast,
                                         const PRESLocatorQosPolicy *metatrafficUnicast, int32_t flag,
                                         VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    if (reportDisabled(m, REMOTE_REMOVED)) return 1;
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        // This callback is optional. The return leaves only the lambda, so a PDP without it is
        // skipped and the next one is still called.
        if (l->onBeforeRemoteParticipantRemoved == nullptr) return;
        l->onBeforeRemoteParticipantRemoved(l, h, guid, metatrafficMulticast, metatrafficUnicast, flag, storage,
                                            worker);
    });
    return 1;
}

/* On the record's open area: clears the pending authentication and tells
 * and activates each asserting PDP. */
bool authenticateRecord(DISCPluginManager *m, DISCRemoteParticipantRW *rw,
                        const DISCBuiltinTopicParticipantData *remote, VRAKWorker *worker) noexcept
{
    // Must be cleared before the loop: DISCPluginManager_activateEdpListenersForRemoteParticipant
    // postpones the offer for as long as this flag is set, so the EDPs would otherwise not be
    // offered the participant.
    rw->pendingAuthentication = 0;
    const DISCParticipantBootstrapInfo *bootstrap = bootstrapOf(rw);
    for (int32_t i = 0; i < m->_numPdpPlugins; ++i) {
        // PDPs that did not assert the participant have no offer of their own to make, so they are
        // neither told nor activated.
        if (!rw->assertedByPdp[i]) continue;
        DISCParticipantDiscoveryPlugin *pdp = &m->_pdpPlugins[i];
        // The callback is optional, but the activation below is not tied to it: a PDP without the
        // callback still has the participant offered to the EDPs. Where it exists it runs first,
        // so the PDP knows of the authentication before any EDP does.
        if (pdp->_listener->onAfterRemoteParticipantAuthenticated != nullptr) {
            pdp->_listener->onAfterRemoteParticipantAuthenticated(pdp->_listener, pdp, remote, bootstrap,
                                                                  pdp->base._listenerStorage.bytes, worker);
        }
        if (!DISCPluginManager_activateEdpListenersForRemoteParticipant(m, pdp, rw, remote, bootstrap, worker)) {
            PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_AUTHENTICATED, DISC_LOG_PLUGGABLE_ACTIVATE_PLUGIN_LISTENERS_ERROR_s,
                   "edp");
            return false;
        }
    }
    return true;
}

int32_t onAfterRemoteParticipantAuthenticated(const PRESLocalParticipantConfigListener *listener,
                                              const MIGRtpsGuid *guid, const PRESParticipantParameter *parameter,
                                              VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    DISCBuiltinTopicParticipantData remote;
    memset(&remote, 0, sizeof(remote));
    remote.key = *guid;
    // The record's field is not const, hence the cast. The parameter is borrowed from the caller,
    // not copied.
    remote.parameter = const_cast<PRESParticipantParameter *>(parameter);
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(m->_cursors[DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT],
                                                     &cursor, nullptr, worker)) {
        PL_LOG(ORX_LOG_BIT_ERROR, REMOTE_AUTHENTICATED, VRAK_LOG_CURSOR_START_FAILURE_s,
               DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        return 0;
    }
    // Starts as failure, so an unknown participant and a record that cannot be opened both return
    // 0. Only a completed authenticateRecord turns it into 1.
    int32_t result = 0;
    int32_t reason = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, guid)) {
        auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
        if (rw == nullptr) {
            // Losing the record to a concurrent removal is an expected race and is logged at local
            // level; any other reason is logged as an error. Both return 0.
            DISCLog_paramMsg(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR,
                             DISC_SUBMODULE_MASK_PLUGGABLE, REMOTE_AUTHENTICATED,
                             ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                             DISC_REMOTE_PARTICIPANTS_TABLE_NAME);
        } else {
            // The result is kept and not returned at once, so that the area and then the cursor
            // are closed whether or not authenticateRecord succeeds.
            result = authenticateRecord(m, rw, &remote, worker) ? 1 : 0;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Optional for a PDP. Unlike the other PDP callbacks it is not given the listener storage, which
// is why the lambda leaves that argument unnamed.
int32_t onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved(const PRESLocalParticipantConfigListener *listener,
                                                                    const MIGRtpsGuid *writerGuid,
                                                                    VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = managerOf(listener);
    eachPdp(m, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *) {
        if (l->onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved == nullptr) return;
        l->onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved(l, h, writerGuid, worker);
    });
    return 1;
}

/* ---- The endpoint configuration listener ---- */

/* 1 when the endpoint's security attributes are valid and mark its
 * discovery as protected. */
int32_t discoveryProtected(uint32_t attributes) noexcept
{
    // Both bits are required, since the protected bit means nothing without the valid one:
    // 0x80000004 gives 1, while 0x4 alone and 0x80000000 alone give 0.
    const uint32_t both = SECURITY_ATTRIBUTES_VALID | SECURITY_ATTRIBUTES_DISCOVERY_PROTECTED;
    return (attributes & both) == both ? 1 : 0;
}

// The format has to take one %s for the kind followed by four unsigned hexadecimal values for the
// GUID words, in that order; the arguments are fixed here for every caller.
void logLocalEndpoint(uint32_t level, const char *method, const ORXLogMessage *tmpl, const char *format,
                      const MIGRtpsGuid *guid, DISCEntityKind kind) noexcept
{
    DISCLog_paramMsg(level, DISC_SUBMODULE_MASK_PLUGGABLE, method, tmpl, format, DISCEntityKind_name(kind),
                     guid->hostId, guid->appId, guid->instanceId, guid->objectId);
}

/* Announces an enabled (changed 0) or changed (1) local endpoint. */
void announceLocalEndpoint(PRESEndpointConfigListener *listener, const MIGRtpsGuid *guid, const void *property,
                           bool changed, VRAKWorker *worker) noexcept
{
    DISCPluginManagerEndpointConfigListener *config = edpListOf(listener);
    DISCPluginManager *m = config->manager;
    const char *method = changed ? ENDPOINT_CHANGED : ENDPOINT_ENABLED;
    // Builtin endpoints are left out, so the plug-ins are told of application endpoints only.
    if (reportDisabled(m, method) || DISCEntityKind_isBuiltinObjectId(guid->objectId)) return;
    const DISCEntityKind kind = DISCEntityKind_ofObjectId(guid->objectId);
    logLocalEndpoint(ORX_LOG_BIT_LOCAL, method, changed ? ORX_LOG_MODIFY_TEMPLATE : ORX_LOG_ENABLE_TEMPLATE,
                     changed ? "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n"
                             : "New local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
                     guid, kind);
    // Comes after the log entry, so an endpoint without a property, or one that is neither writer
    // nor reader, still leaves a trace but is not announced.
    if (property == nullptr || kind == DISC_ENTITY_KIND_OTHER) return;
    // An endpoint shares the first three GUID words with its participant, so only the object id is
    // replaced: {1, 2, 3, x} becomes {1, 2, 3, DISC_BUILTIN_PARTICIPANT_OBJECT_ID}.
    const MIGRtpsGuid participantGuid = {guid->hostId, guid->appId, guid->instanceId,
                                         DISC_BUILTIN_PARTICIPANT_OBJECT_ID};
    // The property arrives untyped, and the kind taken from the object id alone decides the cast.
    // A caller that passes a property not matching the GUID would have it read as the wrong
    // structure.
    if (kind == DISC_ENTITY_KIND_WRITER) {
        const auto *writer = static_cast<const PRESPsWriterProperty *>(property);
        // The data record points into the caller's property instead of copying it; the const_cast
        // is there only because the field is not const.
        const DISCBuiltinTopicPublicationData data = {participantGuid, *guid,
                                                      const_cast<PRESPsPublicationParameter *>(&writer->parameter)};
        const int32_t flag = discoveryProtected(writer->endpointSecurityAttributes.endpointMask);
        // Walks the listener's own handle list, not the manager's plug-in array, so only EDPs
        // entered in that list are called.
        for (int32_t j = 0; j < config->count; ++j) {
            DISCEndpointDiscoveryPlugin *edp = config->handles[j];
            (changed ? edp->_listener->onAfterLocalWriterChanged : edp->_listener->onAfterLocalWriterEnabled)(
                edp->_listener, edp, &data, flag, edp->base._listenerStorage.bytes, worker);
        }
        return;
    }
    // Writers have returned and other kinds were turned away earlier, so what is left is a reader
    // and the cast fits.
    const auto *reader = static_cast<const PRESPsReaderProperty *>(property);
    const DISCBuiltinTopicSubscriptionData data = {participantGuid, *guid,
                                                   const_cast<PRESPsSubscriptionParameter *>(&reader->parameter)};
    const int32_t flag = discoveryProtected(reader->endpointSecurityAttributes.endpointMask);
    for (int32_t j = 0; j < config->count; ++j) {
        DISCEndpointDiscoveryPlugin *edp = config->handles[j];
        (changed ? edp->_listener->onAfterLocalReaderChanged : edp->_listener->onAfterLocalReaderEnabled)(
            edp->_listener, edp, &data, flag, edp->base._listenerStorage.bytes, worker);
    }
}

void onAfterLocalEndpointEnabled(PRESEndpointConfigListener *listener, const MIGRtpsGuid *guid, const void *property,
                                 VRAKWorker *worker) noexcept
{
    DiscoveryCategory category(worker);
    announceLocalEndpoint(listener, guid, property, false, worker);
}

void onAfterLocalEndpointPropertyChanged(PRESEndpointConfigListener *listener, const MIGRtpsGuid *guid,
                                         const void *property, VRAKWorker *worker) noexcept
{
    announceLocalEndpoint(listener, guid, property, true, worker);
}

// Only the GUID comes in, with no property to read security attributes from, so the caller
// supplies the protection flag. The parameter hides the function of the same name in this scope.
void onAfterLocalEndpointDeleted(PRESEndpointConfigListener *listener, const MIGRtpsGuid *guid,
                                 int32_t discoveryProtected, VRAKWorker *worker) noexcept
{
    DISCPluginManagerEndpointConfigListener *config = edpListOf(listener);
    DISCPluginManager *m = config->manager;
    if (reportDisabled(m, ENDPOINT_DELETED) || DISCEntityKind_isBuiltinObjectId(guid->objectId)) return;
    const DISCEntityKind kind = DISCEntityKind_ofObjectId(guid->objectId);
    logLocalEndpoint(ORX_LOG_BIT_LOCAL, ENDPOINT_DELETED, ORX_LOG_DELETE_TEMPLATE,
                     "Announcing disposed local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", guid, kind);
    if (kind == DISC_ENTITY_KIND_OTHER) return; /* never announced, nothing to dispose */
    // Writer and reader deletion take the same arguments, so a single loop picks the callback by
    // kind. In announceLocalEndpoint the data types differ and two loops are needed.
    for (int32_t j = 0; j < config->count; ++j) {
        DISCEndpointDiscoveryPlugin *edp = config->handles[j];
        (kind == DISC_ENTITY_KIND_WRITER ? edp->_listener->onAfterLocalWriterDeleted
                                         : edp->_listener->onAfterLocalReaderDeleted)(
            edp->_listener, edp, guid, discoveryProtected, edp->base._listenerStorage.bytes, worker);
    }
}

// Offers the resolved type to every EDP in the list, even after one has failed. The result is 0 if
// at least one failed: answers of 1, 0, 1 still reach the third EDP, log an error for index 1 and
// return 0.
int32_t onAfterRemoteEndpointTypeResolved(PRESEndpointConfigListener *listener, const MIGRtpsGuid *guid, const void *ro,
                                          VRAKWorker *worker) noexcept
{
    DISCPluginManagerEndpointConfigListener *config = edpListOf(listener);
    if (reportDisabled(config->manager, TYPE_RESOLVED)) return 1;
    int32_t result = 1;
    for (int32_t j = 0; j < config->count; ++j) {
        DISCEndpointDiscoveryPlugin *edp = config->handles[j];
        // The callback is optional; a missing one counts as neither success nor failure.
        if (edp->_listener->onAfterRemoteEndpointTypeResolved == nullptr) continue;
        if (!edp->_listener->onAfterRemoteEndpointTypeResolved(edp->_listener, edp, ro, guid,
                                                               edp->base._listenerStorage.bytes, worker)) {
            DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_PLUGGABLE, TYPE_RESOLVED,
                             ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "onAfterRemoteEndpointTypeResolved for edp %d", j);
            result = 0;
        }
    }
    return result;
}

/* Logs which EDPs accepted the participant and whether the redundancy
 * was met. */
void logActivation(const DISCPluginManager *m, const DISCRemoteParticipantRW *rw, int32_t pdp, int32_t n,
                   int32_t accepted, const MIGRtpsGuid *guid) noexcept
{
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
    DISCPluginManager_guidText(text, guid);
    for (int32_t j = 0; j < n; ++j) {
        PL_LOG(ORX_LOG_BIT_REMOTE, ACTIVATE,
               rw->edpAccepted[pdp][j] ? DISC_LOG_PLUGGABLE_EDP_ACCEPTED_s : DISC_LOG_PLUGGABLE_EDP_REJECTED_s, text);
    }
    // With no EDP registered there is nobody who could accept, so the warnings below would be
    // noise.
    if (m->_numEdpPlugins == 0) return;
    // -1 means no fixed goal: the offer then goes to every EDP and the redundancy warning is off.
    // With a goal of 2, one acceptance logs the redundancy warning and two log nothing; with none
    // accepted, the first warning is used whatever the goal.
    const int32_t desired = m->_property.edpRedundancy;
    if (accepted == 0) {
        PL_LOG(ORX_LOG_BIT_WARNING, ACTIVATE, DISC_LOG_PLUGGABLE_NO_EDP_ACCEPTANCES_s, text);
    } else if (desired != -1 && accepted < desired) {
        PL_LOG(ORX_LOG_BIT_WARNING, ACTIVATE, DISC_LOG_PLUGGABLE_EDP_REDUNDANCY_NOT_MET_dds, accepted, desired, text);
    }
}

} // namespace
} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

void DISCPluginManager_fillParticipantConfigListener(struct DISCPluginManager *manager) noexcept
{
    // Designated initializers must follow the order of the members in C++, so parameter stands
    // among the callbacks. The deletion callbacks are entered in the Shutdown slots. The template
    // is shared by all managers, so its parameter stays null.
    static const PRESLocalParticipantConfigListener TEMPLATE = {
        .onAfterLocalParticipantEnabled = onAfterLocalParticipantEnabled,
        .onAfterLocalParticipantPropertyChanged = onAfterLocalParticipantPropertyChanged,
        .onBeforeLocalParticipantShutdown = onBeforeLocalParticipantDeleted,
        .onAfterLocalParticipantShutdown = onAfterLocalParticipantDeleted,
        .parameter = nullptr,
        .onBeforeRemoteParticipantIgnored = onBeforeRemoteParticipantIgnored,
        .onBeforeRemoteParticipantRemoved = onBeforeRemoteParticipantRemoved,
        .onAfterRemoteParticipantAuthenticated = onAfterRemoteParticipantAuthenticated,
        .onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved =
            onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved,
    };
    manager->_participantConfigListener = TEMPLATE;
    // Has to follow the assignment, which would otherwise put the template's null back. managerOf
    // depends on this value in every callback.
    manager->_participantConfigListener.parameter = manager;
}

void DISCPluginManager_fillEndpointConfigListener(struct DISCPluginManager *manager) noexcept
{
    // The callbacks for remote endpoints being asserted, changed or removed are left null; of the
    // remote endpoint events, only the resolved type is handled here.
    static const PRESEndpointConfigListener TEMPLATE = {
        .onAfterLocalEndpointEnabled = onAfterLocalEndpointEnabled,
        .onAfterLocalEndpointPropertyChanged = onAfterLocalEndpointPropertyChanged,
        .onAfterLocalEndpointDeleted = onAfterLocalEndpointDeleted,
        .onAfterRemoteEndpointAsserted = nullptr,
        .onAfterRemoteEndpointChanged = nullptr,
        .onAfterRemoteEndpointRemoved = nullptr,
        .onAfterRemoteEndpointTypeResolved = onAfterRemoteEndpointTypeResolved,
    };
    // Also empties the handle list and its count, so EDPs must be entered after this call; entries
    // made earlier would be lost.
    memset(&manager->_endpointConfigListener, 0, sizeof(manager->_endpointConfigListener));
    manager->_endpointConfigListener.parent = TEMPLATE;
    manager->_endpointConfigListener.manager = manager;
}

// Builds the parameter from the participant's own property alone; the plug-ins' endpoint mask is
// added afterwards by buildLocalData.
void DISCPluginManager_fillLocalParticipantParameter(struct PRESParticipantParameter *parameter,
                                                     const struct PRESParticipantProperty *property) noexcept
{
    // Fields that are not assigned below stay zero, so earlier content of the parameter never
    // shows through.
    memset(parameter, 0, sizeof(*parameter));
    PRESParticipantParameter &p = *parameter;
    p.protocolVersion = property->protocolVersion;
    p.vendorId = property->vendorId;
    p.productVersion = property->productVersion;
    p.builtinEndpointMask = property->builtinEndpointMask;
    p.builtinEndpointExMask = property->builtinEndpointExtMask;
    p.builtinEndpointQos = property->builtinEndpointQosMask;
    p.domainId = property->domainId;
    // The string is shared with the property, so the parameter must not outlive it, and nobody may
    // write through this pointer.
    p.domainTag = const_cast<char *>(property->domainTag);
    p.transportInfo = property->transportInfoList;
    p.vendorBuiltinEndpointMask = property->vendorBuiltinEndpointMask;
    /* A zero lease would have every peer report our locators lost at each
     * of its checks: unset, it is infinite. */
    p.reachabilityLeaseDuration = property->reachabilityLeaseDuration;
    // Only a duration with both parts zero counts as unset: {0, 0} becomes infinite, while {0, 1}
    // is very short but is kept as given.
    if (p.reachabilityLeaseDuration.sec == 0 && p.reachabilityLeaseDuration.frac == 0)
        ORXNtpTime_setInfinite(&p.reachabilityLeaseDuration);
    p.serviceQosPolicy.kind = property->serviceKind;
    // In this and the next three copies the capacity belongs to the destination array, unicast or
    // multicast. Surplus locators are cut off at the end, so the first ones in the property's
    // order are those announced.
    copyLocators(p.metatrafficUnicastLocators.locators, &p.metatrafficUnicastLocators.count,
                 DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX, property->builtinUnicastLocators.locators,
                 property->builtinUnicastLocators.count);
    copyLocators(p.metatrafficMulticastLocators.locators, &p.metatrafficMulticastLocators.count,
                 DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX, property->builtinMulticastLocators.locators,
                 property->builtinMulticastLocators.count);
    copyLocators(p.defaultUnicastLocators.locators, &p.defaultUnicastLocators.count,
                 DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX, property->defaultUnicastLocators.locators,
                 property->defaultUnicastLocators.count);
    copyLocators(p.defaultMulticastLocators.locators, &p.defaultMulticastLocators.count,
                 DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX, property->defaultMulticastLocators.locators,
                 property->defaultMulticastLocators.count);
    p.userData = property->userData;
    p.property.value = property->propertyList;
    p.entityName.name = property->participantName;
    p.entityName.roleName = property->participantRoleName;
    p.partition = property->partition;
    /* The participant's identity and permissions tokens, by their class
     * ids: peers authenticate a participant that announces an identity
     * token and treat one without as unauthenticated. */
    DISCBuiltinDataHolder_initialize(&p.securityTokens.identityToken);
    DISCBuiltinDataHolder_initialize(&p.securityTokens.permissionsToken);
    // Set after the initialization, which would otherwise overwrite it. Only the class id is taken
    // from the property; the rest of the token stays as the initialization left it.
    p.securityTokens.identityToken.classId = property->identityToken.classId;
    p.securityTokens.permissionsToken.classId = property->permissionsToken.classId;
}

// Goes to the PDPs only. The EDPs learn of a remote participant through
// DISCPluginManager_activateEdpListenersForRemoteParticipant, which may have to wait for
// authentication.
int32_t DISCPluginManager_onAfterRemoteParticipantEnabled(struct DISCPluginManager *manager,
                                                          const struct DISCBuiltinTopicParticipantData *remote,
                                                          const struct DISCParticipantBootstrapInfo *bootstrap,
                                                          struct VRAKWorker *worker) noexcept
{
    eachPdp(manager, [&](DISCParticipantDiscoveryPlugin *h, const PdpListener *l, void *storage) {
        l->onAfterRemoteParticipantEnabled(l, h, remote, bootstrap, storage, worker);
    });
    return 1;
}

// Needs the record's read/write area to be open, because it stores the answers in rw.
// authenticateRecord runs it once for each asserting PDP, and each run fills that PDP's own row.
int32_t DISCPluginManager_activateEdpListenersForRemoteParticipant(struct DISCPluginManager *manager,
                                                                   const struct DISCParticipantDiscoveryPlugin *pdp,
                                                                   struct DISCRemoteParticipantRW *rw,
                                                                   const struct DISCBuiltinTopicParticipantData *remote,
                                                                   const struct DISCParticipantBootstrapInfo *bootstrap,
                                                                   struct VRAKWorker *worker) noexcept
{
    char text[DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE];
    // A postponed offer is not a failure, so the result is 1 and the record is left unchanged.
    // When authentication was the obstacle, authenticateRecord clears the flag and calls again. If
    // both conditions hold, the log names endpoint discovery.
    if (!rw->endpointDiscoveryEnabled || rw->pendingAuthentication) {
        PL_LOG(ORX_LOG_BIT_LOCAL, ACTIVATE, DISC_LOG_PLUGGABLE_ENDPOINT_DISCOVERY_NOT_ENABLED_ss,
               DISCPluginManager_guidText(text, &remote->key),
               !rw->endpointDiscoveryEnabled ? "pending endpoint discovery resumption" : "pending authentication");
        return 1;
    }
    // The PDP's index selects the row in edpAccepted and edpCount. It has to equal its position in
    // _pdpPlugins, since tellEdpsParticipantDeleted later finds the row by that position.
    const int32_t i = pdp->base._index;
    const int32_t n = manager->_numEdpPlugins;
    const int32_t desired = manager->_property.edpRedundancy;
    int32_t accepted = 0;
    int32_t called = 0;
    for (int32_t j = 0; j < n; ++j) {
        DISCEndpointDiscoveryPlugin *edp = &manager->_edpPlugins[j];
        const int32_t answer = edp->_listener->onAfterRemoteParticipantEnabled(
            edp->_listener, edp, remote, bootstrap, edp->base._listenerStorage.bytes, worker);
        // Any nonzero answer is stored as exactly 1, and this is the value handed back to the EDP
        // when the participant goes.
        rw->edpAccepted[i][j] = answer != 0 ? 1 : 0;
        // Set before the break below, so that the EDP whose acceptance ends the loop is counted
        // among those called.
        called = j + 1;
        // The count rises only on acceptance, and before the goal is tested, so it is right
        // without a goal too. With a goal of 2 and answers 1, 0, 1, the loop stops after the third
        // EDP with accepted 2 and called 3, and a fourth is not asked. With -1 all are asked; with
        // 0 the first acceptance ends it.
        if (answer != 0 && ++accepted >= desired && desired >= 0) break;
    }
    // Holds the number of EDPs called, not the number that accepted, because those that refused
    // are told of the deletion as well.
    rw->edpCount[i] = called;
    logActivation(manager, rw, i, n, accepted, &remote->key);
    return 1;
}
