/* What the discovery snapshots show of remote endpoints, and the walk over
 * a local endpoint's match table; see PsRemoteEndpointSnapshot.h. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/access/PsRemoteEndpointSnapshot.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {
namespace {

const char *const SNAPSHOT = "PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString";

/* The words of one side. */
struct SnapshotSide {
    const char *matchTable;
    const char *remoteTable;
    const char *remoteWhat; /* "remote reader" */
    const char *infoWhat;   /* "remote reader info" */
    const char *method;
    VRAKCursorPerWorker *PRESPsService::*remoteCursor;
};

const SnapshotSide WRITER_SIDE = {
    PRES_PS_SERVICE_WRITER_MATCHING_TABLE, PRES_PS_SERVICE_REMOTE_READER_TABLE, "remote reader", "remote reader info",
    "PRESPsWriter_getRemoteReaderInfo",    &PRESPsService::remoteReaderCursor};
const SnapshotSide READER_SIDE = {
    PRES_PS_SERVICE_READER_MATCHING_TABLE, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, "remote writer", "remote writer info",
    "PRESPsReader_getRemoteWriterInfo",    &PRESPsService::remoteWriterCursor};

void logError(const char *method, const ORXLogMessage *tmpl, const char *what) noexcept
{
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, tmpl, what);
}

const char *matchStateText(int32_t state) noexcept
{
    switch (state) {
    case PRES_PS_MATCH_STATE_ALIVE: return "ALIVE";
    case PRES_PS_MATCH_STATE_NOT_ALIVE: return "NOT_ALIVE";
    case PRES_PS_MATCH_STATE_DESTROYED: return "DESTROYED";
    default: return "INVALID";
    }
}

/* Why an unmatched pair is not matched, from what the match and remote
 * rows keep, in this order: types still being resolved (the pair's type
 * match undetermined, or the remote row waiting on a resolution node),
 * types that do not match, key material still owed or missing. The local
 * endpoint's QoS is not read here: the walk holds the match table's area,
 * which lies above the local endpoint's, so a pair refused for its QoS
 * shows "Unknown". */
int32_t unmatchReasonKind(const PRESPsServiceMatchingRW *matchRW, const PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    if (matchRW->typeMatchState == PRES_PS_TYPE_UNDETERMINED || rw->completeTypeResolutionNode != nullptr ||
        rw->minimalTypeResolutionNode != nullptr) {
        return PRES_UNMATCH_REASON_TYPES_PENDING;
    }
    if (matchRW->typeMatchState == PRES_PS_TYPE_MISMATCH) return PRES_UNMATCH_REASON_TYPE_MISMATCH;
    if (matchRW->_pendingSentKeyMaterialInfo) return PRES_UNMATCH_REASON_SECURITY;
    if (matchRW->_requiresRemoteKeyMaterial) {
        return matchRW->_receivedKeyMaterial == 0 ? PRES_UNMATCH_REASON_SECURITY : PRES_UNMATCH_REASON_UNKNOWN;
    }
    return PRES_UNMATCH_REASON_UNKNOWN;
}

/* The partition and locators the remote row holds. Locators are copied
 * (without host name, which the text does not show) so that the entry does
 * not point into the row once its area is left. A count outside the row's
 * bounds shows no locators. */
void remoteEndpointDetails(const SnapshotSide &side, PRESRemoteEndpointInfo *info,
                           const PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    static_assert(sizeof(info->partition) >= sizeof(rw->partition), "the announced partition text fits");
    const size_t partitionLength = strnlen(rw->partition, sizeof(rw->partition) - 1);
    memcpy(info->partition, rw->partition, partitionLength);
    info->partition[partitionLength] = '\0';
    info->unicast = PRESRemoteEndpointLocators{0, nullptr};
    info->multicast = nullptr;
    const PRESPsRemoteLocatorList &unicast = rw->unicastLocator;
    if (unicast.count > 0 && unicast.count <= PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) {
        for (int32_t i = 0; i < unicast.count; ++i) {
            info->unicastStorage[i] = unicast.locators[i];
            info->unicastStorage[i].hostname = nullptr;
        }
        info->unicast = PRESRemoteEndpointLocators{unicast.count, info->unicastStorage};
    }
    if (&side == &WRITER_SIDE) {
        /* Remote reader rows only: the multicast locator. */
        const auto *readerRw = reinterpret_cast<const PRESPsServiceRemoteReaderRW *>(rw);
        if (readerRw->multicastLocator.kind != -1) {
            info->multicastStorage = readerRw->multicastLocator;
            info->multicastStorage.hostname = nullptr;
            info->multicast = &info->multicastStorage;
        }
    }
}

PRESReturnCode_t remoteInfo(const SnapshotSide &side, PRESPsService *service, PRESRemoteEndpointInfo *info,
                            PRESUnmatchReason *reason, int32_t withStatus, const PRESPsServiceMatchingKey *key,
                            const PRESPsServiceMatchingRW *matchRW, const PRESPsServiceMatchingRO *matchRO,
                            VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    VRAKCursorPerWorker *perWorker = service != nullptr ? service->*side.remoteCursor : nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        logError(side.method, VRAK_LOG_CURSOR_START_FAILURE_s, side.remoteTable);
        return PRES_RETURN_ERROR;
    }
    PRESReturnCode_t result = PRES_RETURN_ERROR;
    static_assert(offsetof(PRESPsServiceRemoteReaderRO, endpoint) == 0 &&
                      offsetof(PRESPsServiceRemoteWriterRO, endpoint) == 0 &&
                      offsetof(PRESPsServiceRemoteReaderRW, endpoint) == 0 &&
                      offsetof(PRESPsServiceRemoteWriterRW, endpoint) == 0,
                  "the remote rows' areas open with the endpoint part");
    /* Both remote rows' areas open with the common endpoint part. */
    const PRESPsServiceRemoteEndpointRO *ro = nullptr;
    const PRESPsServiceRemoteEndpointRW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &matchRO->remoteEndpointRef)) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, side.method,
                         ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s weak reference", side.remoteWhat);
    } else if ((rw = static_cast<const PRESPsServiceRemoteEndpointRW *>(
                    VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr ||
               (ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) ==
                   nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, side.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "%s area", side.remoteWhat);
    } else {
        info->guid = key->remoteGuid;
        info->hasName = ro->entityName.name != nullptr ? 1 : 0;
        info->name[0] = '\0';
        if (ro->entityName.name != nullptr) {
            (void)snprintf(info->name, sizeof(info->name), "%s", ro->entityName.name);
        }
        info->status = withStatus && matchRW->_isCompatible ? matchStateText(matchRW->_state) : nullptr;
        remoteEndpointDetails(side, info, rw);
        if (reason != nullptr && !matchRW->_isCompatible) reason->kind = unmatchReasonKind(matchRW, rw);
        result = PRES_RETURN_OK;
    }
    VRAKCursor_finish(cursor);
    return result;
}

/* The local endpoint of a snapshot. */
struct LocalEndpoint {
    const SnapshotSide *side;
    PRESPsService *service;
    VRAKCursorPerWorker *matchCursor;
    uint32_t objectId;
};

bool classify(LocalEndpoint *local, const void *endpoint) noexcept
{
    /* Writers and readers both begin with their state and GUID. */
    const auto *writer = static_cast<const PRESPsWriter *>(endpoint);
    local->objectId = writer->guid.objectId;
    switch (local->objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 2:
    case 3:
    case 12:
        local->side = &WRITER_SIDE;
        local->service = writer->service;
        local->matchCursor = local->service != nullptr ? local->service->writerMatchingCursor : nullptr;
        return true;
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: {
        const auto *reader = static_cast<const PRESPsReader *>(endpoint);
        local->side = &READER_SIDE;
        local->service = reader->service;
        local->matchCursor = local->service != nullptr ? local->service->readerMatchingCursor : nullptr;
        return true;
    }
    default: return false;
    }
}

PRESReturnCode_t appendInfo(const LocalEndpoint &local, char *buffer, uint64_t *length,
                            const PRESRemoteEndpointInfo &info, const PRESUnmatchReason *reason) noexcept
{
    const PRESRemoteEndpointLocators *unicast = info.unicast.count > 0 ? &info.unicast : nullptr;
    const char *name = info.hasName ? info.name : nullptr;
    if (local.side == &WRITER_SIDE) {
        return PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(buffer, length, &info.guid, name, info.partition,
                                                                   unicast, info.multicast, info.status, reason);
    }
    return PRESPsReader_getStringRemoteWriterDiscoverySnapshot(buffer, length, &info.guid, name, info.partition,
                                                               unicast, info.status, reason);
}

/* One match row under the cursor: its entry, or nothing for a row of
 * another endpoint or of the other kind; *produced counts entries. */
PRESReturnCode_t visitRow(const LocalEndpoint &local, VRAKCursor *cursor, char *buffer, uint64_t *length,
                          int32_t matched, int32_t *produced, VRAKWorker *worker) noexcept
{
    const char *table = local.side->matchTable;
    const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        logError(SNAPSHOT, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, table);
        return PRES_RETURN_ERROR;
    }
    if (key->localObjectId != local.objectId) return PRES_RETURN_OK;
    const auto *rw = static_cast<const PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        logError(SNAPSHOT, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return PRES_RETURN_ERROR;
    }
    const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    PRESReturnCode_t result = PRES_RETURN_OK;
    if (ro == nullptr) {
        logError(SNAPSHOT, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
        result = PRES_RETURN_ERROR;
    } else if ((rw->_isCompatible != 0) == (matched != 0)) {
        PRESRemoteEndpointInfo info;
        PRESUnmatchReason reason;
        memset(&reason, 0, sizeof(reason));
        PRESUnmatchReason *wanted = matched ? nullptr : &reason;
        result = remoteInfo(*local.side, local.service, &info, wanted, matched, key, rw, ro, worker);
        if (result != PRES_RETURN_OK) {
            logError(SNAPSHOT, ORX_LOG_GET_FAILURE_s, local.side->infoWhat);
        } else {
            result = appendInfo(local, buffer, length, info, wanted);
            if (result == PRES_RETURN_OK) ++*produced;
        }
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return result;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

PRESReturnCode_t PRESPsWriter_getRemoteReaderInfo(struct PRESRemoteEndpointInfo *info, struct PRESUnmatchReason *reason,
                                                  int32_t withStatus, const struct PRESPsServiceMatchingKey *key,
                                                  const struct PRESPsServiceMatchingRW *matchRW,
                                                  const struct PRESPsServiceMatchingRO *matchRO,
                                                  struct PRESPsWriter *writer, struct VRAKWorker *worker) noexcept
{
    return remoteInfo(WRITER_SIDE, writer->service, info, reason, withStatus, key, matchRW, matchRO, worker);
}

PRESReturnCode_t PRESPsReader_getRemoteWriterInfo(struct PRESRemoteEndpointInfo *info, struct PRESUnmatchReason *reason,
                                                  int32_t withStatus, const struct PRESPsServiceMatchingKey *key,
                                                  const struct PRESPsServiceMatchingRW *matchRW,
                                                  const struct PRESPsServiceMatchingRO *matchRO,
                                                  struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    return remoteInfo(READER_SIDE, reader->service, info, reason, withStatus, key, matchRW, matchRO, worker);
}

PRESReturnCode_t PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(char *buffer, uint64_t *length,
                                                                             const void *endpoint, int32_t matched,
                                                                             struct VRAKWorker *worker) noexcept
{
    LocalEndpoint local{};
    if (endpoint == nullptr || !classify(&local, endpoint)) {
        logError(SNAPSHOT, ORX_LOG_ANY_s, "The type of the local endpoint is unknown");
        return PRES_RETURN_ERROR;
    }
    VRAKCursor *cursor = nullptr;
    if (local.matchCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(local.matchCursor, &cursor, nullptr, worker)) {
        logError(SNAPSHOT, VRAK_LOG_CURSOR_START_FAILURE_s, local.side->matchTable);
        return PRES_RETURN_ERROR;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        logError(SNAPSHOT, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, local.side->matchTable);
        VRAKCursor_finish(cursor);
        return PRES_RETURN_ERROR;
    }
    PRESReturnCode_t result = PRES_RETURN_OK;
    int32_t produced = 0;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (result == PRES_RETURN_OK && VRAKCursor_gotoNextFnc(cursor)) {
        result = visitRow(local, cursor, buffer, length, matched, &produced, worker);
    }
    VRAKCursor_finish(cursor);
    if (result == PRES_RETURN_OK && produced == 0) {
        result = PRESPsReaderWriter_getStringEmptyDiscoverySnapshot(buffer, length);
    }
    return result;
}
