/* The configured assertion of a remote participant; see
 * ConfiguredRemoteParticipant.h.
 *
 * One call: enter the participant's area; ignore check; cursor on the
 * record's table; compare and copy under the record's read-write area;
 * read the security state; combine the locators; finish the cursors;
 * assert the builtin endpoints (no cursor held); re-check the partition of
 * a repeated configuration; leave the area. The state of the call lives in
 * a CrpCall record on the caller's stack.
 */
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"

#include <stdio.h>
#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "event/generator/Generator.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "netio/configurator/Configurator.h"
#include "pres/PresLog.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantTransportMatching.h"
#include "pres/psService/localEndpoint/PsWriterStatusReport.h"
#include "transport/udp/Udp.h"
#include "vrak/database/Database.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::SecurityStepCategory;

const char *const CRP_ASSERT = "PRESParticipant_assertConfiguredRemoteParticipant";
const char *const CRP_IGNORED = "PRESParticipant_isRemoteParticipantIgnored";
const uint32_t CRP_PARTICIPANT_OID = 0x000001C1u;
const uint32_t CRP_PARTITION_SIZE = 256;
/* Index of the remove-remote-participant listener among the participant's
 * event listeners. */
const int32_t CRP_REMOVE_LISTENER = 5;

bool crpReferenceValid(const VRAKWeakReference &r) noexcept { return r.manager != nullptr; }

/* ---- Ignore lists ---------------------------------------------------------------- */

/* The participant's "ignoredEntity" entry: found, and moved to the back of
 * the list under the replacement policy. -1 on failure (logged). */
int32_t crpFindIgnoredEntity(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        zeph::disc::detail::startCursor(participant->ignoredEntityCursor, "ignoredEntity", CRP_IGNORED, worker);
    if (cursor == nullptr) return -1;
    PRESIgnoredEntityKey key = {0, {prefix->hostId, prefix->appId, prefix->instanceId, CRP_PARTICIPANT_OID}};
    bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
    if (!found && participant->subjectNameWhitelist != nullptr) {
        key.kind = 1;
        found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
    }
    int32_t result = found ? 1 : 0;
    if (found && participant->property.ignoredEntityReplacementPolicy == 1) {
        auto *rw = static_cast<PRESIgnoredEntityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, CRP_IGNORED,
                              ORX_LOG_GET_FAILURE_s, "ignoredEntity");
            result = -1;
        } else {
            if (VRAKInlineListNode_getList(&rw->node) == &participant->ignoredEntityList) {
                VRAKInlineList_removeNodeEA(&participant->ignoredEntityList, &rw->node);
                VRAKInlineList_addNodeToBackEA(&participant->ignoredEntityList, &rw->node);
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

/* One of the data's metatraffic locators in "ignoredLocator": 1, 0 none,
 * -1 on failure (logged). */
int32_t crpFindIgnoredLocator(PRESParticipant *participant, const PRESParticipantParameter *data,
                              VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        zeph::disc::detail::startCursor(participant->ignoredLocatorCursor, "ignoredLocator", CRP_IGNORED, worker);
    if (cursor == nullptr) return -1;
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, CRP_IGNORED,
                          VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, "ignoredLocator");
        VRAKCursor_finish(cursor);
        return -1;
    }
    int32_t found = 0;
    uint32_t unicast = data->metatrafficUnicastLocators.count;
    if (unicast > DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) unicast = DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX;
    for (uint32_t i = 0; i < unicast && !found; ++i) {
        found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &data->metatrafficUnicastLocators.locators[i]) ? 1 : 0;
    }
    uint32_t multicast = data->metatrafficMulticastLocators.count;
    if (multicast > DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)
        multicast = DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX;
    for (uint32_t i = 0; i < multicast && !found; ++i) {
        found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &data->metatrafficMulticastLocators.locators[i]) ? 1 : 0;
    }
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    return found;
}

/* ---- Locator lists ------------------------------------------------------------------ */

/* ---- Same-host warning --------------------------------------------------------------- */

bool crpHasClass(const PRESLocatorQosPolicy &list, int32_t classId) noexcept
{
    for (int32_t i = 0; i < list.count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        if (list.locators[i].kind == classId) return true;
    }
    return false;
}

/* A UDP locator of the local list with the class and address of one of
 * the remote list: the two participants share a host. */
bool crpSharesUdpAddress(const PRESLocatorQosPolicy &local, const PRESLocatorQosPolicy &remote, int32_t udpv6) noexcept
{
    for (int32_t i = 0; i < local.count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        const ORXNetioLocator &l = local.locators[i];
        if (l.kind != 1 && l.kind != udpv6) continue;
        for (int32_t j = 0; j < remote.count && j < PRES_LOCATOR_LIST_MAX; ++j) {
            const ORXNetioLocator &r = remote.locators[j];
            if (r.kind == l.kind && memcmp(r.address, l.address, sizeof(l.address)) == 0) return true;
        }
    }
    return false;
}

bool crpIgnoresLoopback(ORXNetioConfigurator *configurator, int32_t classId, VRAKWorker *worker) noexcept
{
    ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, classId, worker);
    return plugin != nullptr && ZEPH_Transport_UDP_get_ignore_loopback_interface_status(plugin) == 1;
}

/* Shared memory on one side only, the same host, and this participant
 * ignores UDP loopback: the two cannot talk. Warned; the assertion goes
 * on. The announced name is escaped before it is printed. */
void crpSameHostWarning(PRESParticipant *participant, const PRESParticipantParameter *data, VRAKWorker *worker) noexcept
{
    ORXNetioConfigurator *configurator = participant->facade != nullptr ? participant->facade->configurator : nullptr;
    if (configurator == nullptr) return;
    const int32_t shmem = ORXNetioConfigurator_getShmemTransportClassId(configurator);
    const int32_t udpv6 = shmem == 2 ? 5 : 2;
    const PRESLocatorQosPolicy &local = participant->property.defaultUnicastLocators;
    PRESLocatorQosPolicy remote;
    zeph::disc::detail::toPolicy(&remote, data->defaultUnicastLocators);
    if (crpHasClass(local, shmem) == crpHasClass(remote, shmem)) return;
    if (!crpSharesUdpAddress(local, remote, udpv6)) return;
    if (!crpIgnoresLoopback(configurator, 1, worker) && !crpIgnoresLoopback(configurator, udpv6, worker)) return;
    char name[4 * DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE];
    PRESPsService_escapeAnnouncedName(name, sizeof(name), data->entityName.name);
    char text[sizeof(name) + 192];
    snprintf(text, sizeof(text),
             "Warning: remote participant on same host (with name '%s') has disabled shared memory and this "
             "participant ignores UDP loopback. To allow communication, set ignore_loopback_interface to 0",
             name);
    PRESLog_workerMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, worker, CRP_ASSERT, ORX_LOG_ANY_s, text);
}

/* ---- The configured assertion ---------------------------------------------------- */

/* One call's state. */
struct CrpCall {
    PRESParticipant *participant;
    PRESReturnCode_t *failReason;
    PRESParticipantParameter *previous;
    int32_t *metatrafficChanged;
    PRESParticipantParameter *data;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
    int32_t configReceived;   /* as found; 1 when the record was never reached */
    VRAKWeakReference record; /* the record (or, with security, the security record's reference to it) */
    int32_t securityStatus;
    bool notAuthorized;
};

void crpSetReason(const CrpCall &c, PRESReturnCode_t reason) noexcept
{
    if (c.failReason != nullptr) *c.failReason = reason;
}

void crpLogPrefix(const CrpCall &c, const ORXLogMessage *tmpl, const char *text) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT, tmpl, text,
                           c.prefix->hostId, c.prefix->appId, c.prefix->instanceId);
}

/* The shared-memory check of the record's transport info against the
 * data's default (and, on a mismatch, metatraffic) unicast locators. */
bool crpCheckTransport(CrpCall &c, PRESRemoteParticipantRW *rw) noexcept
{
    PRESLocatorQosPolicy locators;
    zeph::disc::detail::toPolicy(&locators, c.data->defaultUnicastLocators);
    uint32_t mismatch = 0;
    bool ok = zeph::disc::detail::checkTransportInfo(c.participant, c.data, &locators, c.prefix, &mismatch, c.worker);
    if (ok && mismatch != 0) {
        zeph::disc::detail::toPolicy(&locators, c.data->metatrafficUnicastLocators);
        ok = zeph::disc::detail::checkTransportInfo(c.participant, c.data, &locators, c.prefix, &mismatch, c.worker);
    }
    if (!ok) {
        crpLogPrefix(c, ORX_LOG_FAILURE_TEMPLATE,
                     "checking transport info matching for remote participant 0x%08X,0x%08X,0x%08X.\n");
        return false;
    }
    rw->transportInfoMismatch = (int32_t)mismatch;
    return true;
}

/* Config group: copied in once, then only compared. */
bool crpConfigGroup(CrpCall &c, PRESRemoteParticipantRW *rw) noexcept
{
    c.configReceived = rw->config.configReceived;
    if (c.configReceived == 0) {
        if (PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(c.participant, rw, c.data, c.worker))
            return true;
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                               "immutable remote participant property to read-write area.\n");
        return false;
    }
    if (!PRESParticipant_copyRemoteParticipantPropertyFromRw(c.participant, c.previous, rw, 1, 0, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "participant record to remote participant property.\n");
        return false;
    }
    if (PRESParticipant_compareRemoteParticipantConfigRWWithParameter(rw, c.data) == 0) return true;
    crpLogPrefix(c, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                 "compare immutable remote participant 0x%08X,0x%08X,0x%08X config RW\n");
    return false;
}

/* An authorized participant's access, checked again with its new data:
 * false (logged) when it was refused, its status no longer
 * AUTHORIZATION_COMPLETED. */
bool crpRecheckAccess(CrpCall &c, PRESRemoteParticipantSecurityRW *srw) noexcept
{
    if (!PRESParticipant_checkUpdatedRemoteParticipantAccess(c.participant, srw, c.data, c.prefix, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                               "Failed to check access for remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP",
                               c.prefix->hostId, c.prefix->appId, c.prefix->instanceId);
        return false;
    }
    if (srw->state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) return true;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                           ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                           "Failed to authorize remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP", c.prefix->hostId,
                           c.prefix->appId, c.prefix->instanceId);
    crpSetReason(c, PRES_RETURN_IGNORED);
    return false;
}

/* The security state of the record (authentication enabled only). An
 * authorized participant has its access checked again with the new data;
 * one whose authentication is still running is marked not authorized. The
 * configured assertion never starts an authentication: the bootstrap step
 * made the security record. */
bool crpSecurityState(CrpCall &c, const PRESRemoteParticipantRW *rw) noexcept
{
    if (!PRESParticipant_isAuthenticationEnabled(c.participant)) return true;
    SecurityStepCategory security(c.worker);
    if (!crpReferenceValid(rw->mainSecurity)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_EMPTY_TEMPLATE,
                               "security main state. The security information is not available\n");
        return false;
    }
    VRAKCursor *cursor = zeph::disc::detail::startCursor(c.participant->remoteParticipantSecurityCursor,
                                                         "remoteParticipantSecurity", CRP_ASSERT, c.worker);
    if (cursor == nullptr) return false;
    bool ok = false;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &rw->mainSecurity)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                          VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, "remoteParticipantSecurity");
    } else {
        const auto *ro = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        auto *srw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (ro == nullptr || srw == nullptr) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                              VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "remoteParticipantSecurity");
        } else {
            c.securityStatus = srw->state;
            c.record = ro->remoteParticipant;
            c.notAuthorized = c.securityStatus != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED &&
                              c.securityStatus != PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
            ok = c.securityStatus != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED || crpRecheckAccess(c, srw);
        }
        if (srw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* Merges the record's unicast lists with the data's and writes the
 * result into the data. */
bool crpCombineLocators(CrpCall &c, const PRESRemoteParticipantRW *rw) noexcept
{
    PRESLocatorQosPolicy proposed;
    PRESLocatorQosPolicy meta;
    PRESLocatorQosPolicy def;
    int32_t metaChanged = 0;
    int32_t defChanged = 0;
    /* The combination copies into its result, finalizing what was there:
     * the lists start empty. */
    memset(&proposed, 0, sizeof(proposed));
    memset(&meta, 0, sizeof(meta));
    memset(&def, 0, sizeof(def));
    zeph::disc::detail::toPolicy(&proposed, c.data->metatrafficUnicastLocators);
    int32_t held = zeph::disc::detail::holdUnheardLocators(c.participant, c.prefix, &proposed,
                                                           rw->metatrafficUnicastLocators, c.worker);
    if (!PRESParticipant_combineDestinations(c.participant, &metaChanged, &meta, &rw->metatrafficUnicastLocators,
                                             &proposed, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Combining meta traffic unicast locators.\n");
        return false;
    }
    zeph::disc::detail::toPolicy(&proposed, c.data->defaultUnicastLocators);
    held += zeph::disc::detail::holdUnheardLocators(c.participant, c.prefix, &proposed, rw->defaultUnicastLocators,
                                                    c.worker);
    if (held > 0) zeph::disc::detail::logHeldLocators(c.prefix, held, CRP_ASSERT, c.worker);
    if (!PRESParticipant_combineDestinations(c.participant, &defChanged, &def, &rw->defaultUnicastLocators, &proposed,
                                             c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Combining default unicast locators.\n");
        return false;
    }
    if (!metaChanged && !defChanged) {
        zeph::disc::detail::fromPolicy(&c.data->metatrafficUnicastLocators, rw->metatrafficUnicastLocators);
        zeph::disc::detail::fromPolicy(&c.data->defaultUnicastLocators, rw->defaultUnicastLocators);
        return true;
    }
    zeph::disc::detail::fromPolicy(&c.data->metatrafficUnicastLocators, meta);
    zeph::disc::detail::fromPolicy(&c.data->defaultUnicastLocators, def);
    if (c.metatrafficChanged != nullptr) *c.metatrafficChanged = metaChanged;
    return true;
}

/* Steps on the record, its read-write area open. */
bool crpUpdateRecord(CrpCall &c, PRESRemoteParticipantRW *rw) noexcept
{
    if (PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(rw, c.data) != 0) {
        crpLogPrefix(c, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "compare remote participant 0x%08X,0x%08X,0x%08X immutable bootstrap RW\n");
        return false;
    }
    if (!crpCheckTransport(c, rw) || !crpConfigGroup(c, rw)) return false;
    rw->unregistered = 0;
    if (!crpSecurityState(c, rw) || !crpCombineLocators(c, rw)) return false;
    if (!PRESParticipant_copyMutableRemoteParticipantPropertyToRW(c.participant, rw, c.data, c.worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                          ORX_LOG_ANY_FAILURE_s, "copyMutableRemoteParticipantPropertyToRW");
        return false;
    }
    if (c.securityStatus == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED) {
        zeph::disc::detail::emptyToken(&c.data->securityTokens.identityToken);
        zeph::disc::detail::emptyToken(&c.data->securityTokens.permissionsToken);
    }
    if (!c.notAuthorized) PRESParticipant_setRemoteParticipantLivelinessTs(c.participant, rw, 0, 0);
    return true;
}

/* Finds the record and runs the record steps; the cursor is finished on
 * every path. */
bool crpStoreConfiguration(CrpCall &c, bool inPendingTable) noexcept
{
    const char *table = inPendingTable ? "remoteParticipantPendingAuthentication" : "remoteParticipant";
    VRAKCursor *cursor =
        zeph::disc::detail::startCursor(inPendingTable ? c.participant->remoteParticipantPendingAuthenticationCursor
                                                       : c.participant->remoteParticipantCursor,
                                        table, CRP_ASSERT, c.worker);
    if (cursor == nullptr) return false;
    bool ok = false;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, c.prefix)) {
        crpSetReason(c, PRES_RETURN_NOT_FOUND);
    } else if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s Table\n", table);
    } else {
        const bool referenced = VRAKCursor_getWeakReference(cursor, nullptr, &c.record) != 0;
        VRAKCursor_unlockTable(cursor);
        auto *rw = referenced ? static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
                              : nullptr;
        if (!referenced) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "Remote participant WR\n");
        } else if (rw == nullptr) {
            crpLogPrefix(c, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "remote participant 0x%08X,0x%08X,0x%08X\n");
        } else {
            ok = crpUpdateRecord(c, rw);
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* A repeated configuration whose partition stopped matching: the
 * participant goes on the event thread. */
bool crpRecheckPartition(CrpCall &c) noexcept
{
    if (c.configReceived != 1 || !crpReferenceValid(c.record)) return true;
    if (PRESParticipant_hasMatchingPartition(c.participant, c.prefix, &c.data->partition, c.worker)) return true;
    if (PRESParticipant_postRemoveRemoteParticipantEvent(c.participant, &c.record, nullptr, c.worker)) return true;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                           ORX_LOG_FAILED_TO_POST_TEMPLATE, "\"RemoveRemoteParticipant\" event.\n");
    return false;
}

/* Everything between entering and leaving the participant's area. */
bool crpUnderArea(CrpCall &c, bool inPendingTable) noexcept
{
    int32_t ignored = 0;
    if (!PRESParticipant_isRemoteParticipantIgnored(c.participant, &ignored, c.failReason, c.prefix, c.data,
                                                    c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "isRemoteParticipantIgnored\n");
        return false;
    }
    if (ignored) return false;
    bool ok = crpStoreConfiguration(c, inPendingTable);
    if (ok) {
        crpSetReason(c, PRES_RETURN_OK);
        if (!PRESParticipant_assertRemoteParticipantEndpoints(c.participant, c.failReason, c.prefix, c.data,
                                                              c.configReceived == 1 ? c.previous : nullptr,
                                                              c.notAuthorized ? 1 : 0, 0, c.worker)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, CRP_ASSERT,
                              ORX_LOG_ANY_FAILURE_s, "assert remote participant to builtin channels");
            ok = false;
        } else {
            crpSetReason(c, PRES_RETURN_OK);
        }
    }
    if (!crpRecheckPartition(c)) ok = false;
    return ok;
}

} // namespace

int32_t PRESParticipant_assertConfiguredRemoteParticipant(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESParticipantParameter *previousData,
    int32_t *metatrafficLocatorsChanged, struct PRESParticipantParameter *data, void *, void *,
    const struct MIGRtpsGuidPrefix *guidPrefix, int32_t inPendingTable, struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    PRESParticipantParameter localPrevious;
    memset(&localPrevious, 0, sizeof(localPrevious));
    localPrevious.domainId = -1;
    ParticipantActivity activity(participant, worker, "ASSERT REMOTE %s", "DP");
    crpSameHostWarning(participant, data, worker);
    CrpCall c = {participant,
                 failReason,
                 previousData != nullptr ? previousData : &localPrevious,
                 metatrafficLocatorsChanged,
                 data,
                 guidPrefix,
                 worker,
                 1,
                 {nullptr, 0xFFFFFFFFu, 0},
                 PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED,
                 false};
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, CRP_ASSERT,
                          ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    bool ok = crpUnderArea(c, inPendingTable != 0);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, CRP_ASSERT,
                          ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    if (c.notAuthorized) {
        if (ok) crpSetReason(c, PRES_RETURN_PENDING_AUTHORIZATION);
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t PRESParticipant_isRemoteParticipantIgnored(struct PRESParticipant *participant, int32_t *ignored,
                                                   PRESReturnCode_t *failReason,
                                                   const struct MIGRtpsGuidPrefix *guidPrefix,
                                                   const struct PRESParticipantParameter *data,
                                                   struct VRAKWorker *worker) noexcept
{
    const int32_t entity = crpFindIgnoredEntity(participant, guidPrefix, worker);
    if (entity < 0) {
        if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
        return 0;
    }
    if (entity == 1) {
        if (failReason != nullptr) *failReason = PRES_RETURN_IGNORED;
        *ignored = 1;
        return 1;
    }
    const int32_t locator = crpFindIgnoredLocator(participant, data, worker);
    if (locator < 0) return 0;
    if (locator == 1 && failReason != nullptr) *failReason = PRES_RETURN_REMOVED_LOCATOR;
    *ignored = locator;
    return 1;
}

int32_t PRESParticipant_hasMatchingPartition(struct PRESParticipant *participant,
                                             const struct MIGRtpsGuidPrefix *remotePrefix,
                                             const struct PRESSequenceString *remotePartition,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_hasMatchingPartition";
    char localText[CRP_PARTITION_SIZE] = "";
    if (crpReferenceValid(participant->participantPartition)) {
        PRESPartitionDescriptor descriptor = {CRP_PARTITION_SIZE, 0, localText};
        if (!PRESQosTable_copyPartitionString(participant, &descriptor, &participant->participantPartition, worker)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Participant partition from QoS table\n");
            return 0;
        }
    }
    const PRESSequenceString local = {CRP_PARTITION_SIZE, (uint32_t)strlen(localText) + 1u, localText};
    PRESSequenceString empty = {1, 1, const_cast<char *>("")};
    const PRESSequenceString *remote =
        remotePartition != nullptr && remotePartition->buffer != nullptr && remotePartition->length > 0
            ? remotePartition
            : &empty;
    const int32_t match = PRESPartitionQosPolicy_hasMatchingElement(
        &local, remote, ',', participant->property.allowNoPartition, participant->property.defaultPartitionMatchAll);
    if (match != 0) return match;
    /* The remote text comes from a peer: escaped before it reaches a log
     * line (the local one as well, for the same form). */
    char remoteEscaped[4 * CRP_PARTITION_SIZE];
    char localEscaped[4 * CRP_PARTITION_SIZE];
    char remoteText[CRP_PARTITION_SIZE];
    const uint32_t n = remote->length < CRP_PARTITION_SIZE ? remote->length : CRP_PARTITION_SIZE;
    memcpy(remoteText, remote->buffer, n);
    remoteText[n > 0 ? n - 1 : 0] = '\0';
    PRESPsService_escapeAnnouncedName(remoteEscaped, sizeof(remoteEscaped), remoteText);
    PRESPsService_escapeAnnouncedName(localEscaped, sizeof(localEscaped), localText);
    const MIGRtpsGuid &own = participant->guid;
    PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                           ORX_LOG_UNMATCH_TEMPLATE,
                           "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) with partitions (\"%s\") does not match with local "
                           "%s(GUID: 0x%08X,0x%08X,0x%08X) with partitions (\"%s\").\n",
                           "DP", remotePrefix->hostId, remotePrefix->appId, remotePrefix->instanceId, remoteEscaped,
                           "DP", own.hostId, own.appId, own.instanceId, localEscaped);
    return 0;
}

int32_t PRESParticipant_postRemoveRemoteParticipantEvent(struct PRESParticipant *participant,
                                                         struct VRAKWeakReference *recordReference,
                                                         const struct MIGRtpsGuidPrefix *guidPrefix,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_postRemoveRemoteParticipantEvent";
    PRESParticipantRemoveRemoteCookie remove;
    memset(&remove, 0, sizeof(remove));
    if (recordReference != nullptr) {
        remove.remote.remoteParticipant = *recordReference;
    } else if (guidPrefix != nullptr) {
        remove.byGuidPrefix = 1;
        remove.remote.guidPrefix = *guidPrefix;
    }
    if ((recordReference == nullptr && guidPrefix == nullptr) ||
        !zeph::disc::detail::postParticipantEventNow(participant, CRP_REMOVE_LISTENER, &remove, sizeof(remove), 24,
                                                     "REMOVE REMOTE DP")) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_POST_TEMPLATE, "\"RemoveRemoteParticipant\" event.\n");
        return 0;
    }
    if (recordReference != nullptr) *recordReference = {nullptr, 0xFFFFFFFFu, 0};
    return 1;
}

int32_t PRESParticipant_isRemoteParticipantSecurityEmpty(struct PRESParticipant *participant,
                                                         const struct MIGRtpsGuidPrefix *guidPrefix, uint32_t kind,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_isRemoteParticipantSecurityEmpty";
    if (!PRESParticipant_isAuthenticationEnabled(participant)) return 1;
    VRAKCursor *cursor = zeph::disc::detail::startCursor(participant->remoteParticipantSecurityCursor,
                                                         "remoteParticipantSecurity", METHOD, worker);
    if (cursor == nullptr) return 0;
    const PRESRemoteParticipantSecurityKey key = {*guidPrefix, kind};
    const bool exists = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
    VRAKCursor_finish(cursor);
    if (!exists) return 1;
    PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                           ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                           "Remote %s security (GUID: 0x%08X,0x%08X,0x%08X) is not available.\n", "DP",
                           guidPrefix->hostId, guidPrefix->appId, guidPrefix->instanceId);
    return 0;
}
