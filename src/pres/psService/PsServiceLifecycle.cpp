/* The service's life after construction: enable (the six protocol
 * services), enable and destroy all groups, the periodic purge, shutdown
 * (protocol services stopped, tables removed) and delete (everything
 * freed).
 *
 * Order of life: new, enable, enableAllEntities, cleanup (repeatedly),
 * destroyAllEntities, shutdown, delete. Enable-all, destroy-all and cleanup
 * work under the service exclusive area; shutdown and delete rely on the
 * caller that no other thread uses the service while they run.
 *
 * Shutdown and delete also take down a partly built service: a table that
 * was not created, or whose cursor handles are missing, is skipped; a pool
 * or protocol service that is null is skipped.
 */
#include <string.h>

#include "clock/Clock.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/ber/BeReaderService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/ProtocolService.h"
#include "commend/srr/SrReaderService.h"
#include "commend/srw/SrWriterService.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/participant/Participant.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "pres/psService/events/PsServiceEnableLink.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

void setFailReason(PRESReturnCode_t *failReason, PRESReturnCode_t code) noexcept
{
    if (failReason != nullptr) *failReason = code;
}

/* ---- Enable ----------------------------------------------------------------------------- */

/* The writer match allocation as the writer services get it: initial and
 * maximal counts times 4 where above 0. */
PRESPsServiceAllocation writerMatchTimesFour(const PRESPsServiceAllocation &a) noexcept
{
    PRESPsServiceAllocation r = a;
    if (r.initial > 0) r.initial = r.initial > 536870911 ? 2147483647 : r.initial * 4;
    if (r.maximal > 0) r.maximal = r.maximal > 536870911 ? 2147483647 : r.maximal * 4;
    return r;
}

struct EnableContext {
    PRESPsServiceCore *core;
    VRAKWorker *worker;
};

bool logCreation(const void *made, const char *what, VRAKWorker *worker) noexcept
{
    if (made != nullptr) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_enable", ORX_LOG_CREATION_FAILURE_s, what);
    return false;
}

bool createReaderServices(EnableContext *c) noexcept
{
    PRESPsServiceCore &core = *c->core;
    const PRESPsServiceAllocation &r = core.property.localReader;
    const PRESPsServiceAllocation &w = core.property.remoteWriter;
    const COMMENDBeReaderServiceTableProperty be = {{r.initial, r.maximal, r.increment, r.bucketCount},
                                                    {w.initial, w.maximal, w.increment, w.bucketCount}};
    COMMENDBeReaderService *ber =
        COMMENDBeReaderService_new(core.database, core.facade, &be, core.serviceExclusiveArea, c->worker);
    if (ber != nullptr) core.bestEffortReaderService = &ber->base;
    if (!logCreation(ber, "ber (best effort reader)", c->worker)) return false;
    return true;
}

bool createWriterServices(EnableContext *c, int which) noexcept
{
    PRESPsServiceCore &core = *c->core;
    const PRESPsServiceAllocation &l = core.property.localWriter;
    const PRESPsServiceAllocation &rr = core.property.remoteReader;
    const PRESPsServiceAllocation m = writerMatchTimesFour(core.property.writerMatch);
    if (which == 0) {
        COMMENDBeWriterServiceProperty be = COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT;
        be.writerTable = {l.initial, l.maximal, l.increment, l.bucketCount};
        be.remoteReaderTable = {rr.initial, rr.maximal, rr.increment, rr.bucketCount};
        be.groupTable = {m.initial, m.maximal, m.increment, m.bucketCount};
        be.reserved = core.property.protocolWriterSetting;
        COMMENDBeWriterService *bew =
            COMMENDBeWriterService_new(core.database, core.facade, &be, core.serviceExclusiveArea, c->worker);
        if (bew != nullptr) core.bestEffortWriterService = &bew->parent;
        return logCreation(bew, "bew (best effort writer)", c->worker);
    }
    if (which == 1) {
        COMMENDSrWriterServiceProperty sr = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        sr.writerCountHint = l.initial > 0 ? l.initial : 1;
        sr.remoteReaderGrowth = {rr.initial, rr.maximal, rr.increment};
        sr.groupGrowth = {m.initial, m.maximal, m.increment};
        COMMENDSrWriterService *srw =
            COMMENDSrWriterService_new(core.database, core.facade, &sr, core.serviceExclusiveArea, c->worker);
        if (srw != nullptr) core.reliableWriterService = &srw->base;
        return logCreation(srw, "srw (strict reliable writer)", c->worker);
    }
    const COMMENDAnonWriterServiceTableProperty anon = {{l.initial, l.maximal, l.increment, l.bucketCount},
                                                        {rr.initial, rr.maximal, rr.increment, rr.bucketCount}};
    COMMENDAnonWriterService *anonw =
        COMMENDAnonWriterService_new(core.database, core.facade, &anon, core.serviceExclusiveArea, c->worker);
    if (anonw != nullptr) core.anonymousWriterService = &anonw->parent;
    return logCreation(anonw, "anonw (anonymous writer)", c->worker);
}

bool createReliableAndAnonymousReaders(EnableContext *c, int which) noexcept
{
    PRESPsServiceCore &core = *c->core;
    const PRESPsServiceAllocation &r = core.property.localReader;
    const PRESPsServiceAllocation &w = core.property.remoteWriter;
    if (which == 0) {
        const COMMENDSrReaderServiceTableProperty sr[2] = {{{r.initial, r.maximal, r.increment}, r.bucketCount},
                                                           {{w.initial, w.maximal, w.increment}, w.bucketCount}};
        COMMENDSrReaderService *srr =
            COMMENDSrReaderService_new(core.database, core.facade, sr, core.serviceExclusiveArea, c->worker);
        if (srr != nullptr) core.reliableReaderService = &srr->parent;
        return logCreation(srr, "srr (strict reliable reader)", c->worker);
    }
    const COMMENDAnonReaderServiceTableProperty anon = {{r.initial, r.maximal, r.increment, r.bucketCount},
                                                        {w.initial, w.maximal, w.increment, w.bucketCount}};
    COMMENDAnonReaderService *anonr =
        COMMENDAnonReaderService_new(core.database, core.facade, &anon, core.serviceExclusiveArea, c->worker);
    if (anonr != nullptr) core.anonymousReaderService = &anonr->base;
    return logCreation(anonr, "anonr (anonymous reader)", c->worker);
}

/* ---- Groups ------------------------------------------------------------------------------------ */

/* Calls enable on every group of one table (under the service area). */
bool enableGroupsOfTable(PRESPsService *service, PRESReturnCode_t *failReason, int32_t table, int32_t kind,
                         VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_enableAllEntities";
    VRAKCursor *cursor = startServiceCursor(service, table, 0, true, METHOD, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    for (VRAKCursor_gotoTopFnc(cursor); VRAKCursor_gotoNextFnc(cursor);) {
        if (!PRESPsService_enableGroupWithCursor(service, failReason, cursor, kind, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "enableGroupWithCursor");
            ok = false;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* The group's row: destroy its endpoints, then the group; user groups only. */
bool destroyGroupOfRow(PRESPsService *service, PRESReturnCode_t *failReason, VRAKCursor *cursor, int32_t table,
                       int32_t kind, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_destroyAllEntities";
    const void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, PS_SERVICE_TABLE_NAMES[table]);
        return false;
    }
    /* Both group RW records start with the handle, then groupSettingB. */
    const int32_t settingB = static_cast<const PRESPsServiceWriterGroupRW *>(rw)->groupSettingB;
    VRAKCursor_finishReadWriteArea(cursor);
    if (settingB != 0) return true;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (!PRESPsService_destroyAllLocalEndpointsInGroupWithCursor(service, &reason, cursor, kind, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                              "destroyAllLocalEndpointsInGroupWithCursor");
        setFailReason(failReason, reason);
        return false;
    }
    if (!PRESPsService_destroyGroupWithCursor(service, &reason, cursor, kind, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, "group");
        setFailReason(failReason, reason);
        return false;
    }
    return true;
}

bool destroyGroupsOfTable(PRESPsService *service, PRESReturnCode_t *failReason, int32_t table, int32_t kind,
                          VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startServiceCursor(service, table, 0, true, "PRESPsService_destroyAllEntities", worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    for (VRAKCursor_gotoTopFnc(cursor); VRAKCursor_gotoNextFnc(cursor);) {
        if (!destroyGroupOfRow(service, failReason, cursor, table, kind, worker)) ok = false;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* Runs fn on both group tables inside the service exclusive area. */
int32_t onAllGroups(PRESPsService *service, PRESReturnCode_t *failReason, VRAKWorker *worker, const char *method,
                    bool (*fn)(PRESPsService *, PRESReturnCode_t *, int32_t, int32_t, VRAKWorker *)) noexcept
{
    setFailReason(failReason, PRES_RETURN_ERROR);
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const bool writers = fn(service, failReason, PRES_PS_SERVICE_TABLE_WRITER_GROUP, 2, worker);
    const bool readers = fn(service, failReason, PRES_PS_SERVICE_TABLE_READER_GROUP, 1, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return writers && readers ? 1 : 0;
}

/* ---- Shutdown ------------------------------------------------------------------------------------ */

const char *const SHUTDOWN_METHOD = "PRESPsService_shutdown";

/* 1 when either group table holds a record; -1 when a cursor failed. */
int32_t groupsRemain(PRESPsService *service, VRAKWorker *worker) noexcept
{
    const int32_t tables[] = {PRES_PS_SERVICE_TABLE_WRITER_GROUP, PRES_PS_SERVICE_TABLE_READER_GROUP};
    int32_t remain = 0;
    for (int32_t t : tables) {
        if (service->core.cursors[t][0] == nullptr) continue;
        VRAKCursor *cursor = startServiceCursor(service, t, 0, false, SHUTDOWN_METHOD, worker);
        if (cursor == nullptr) return -1;
        if (VRAKCursor_getTableRecordCountFnc(cursor) > 0) remain = 1;
        VRAKCursor_finish(cursor);
    }
    return remain;
}

void shutDownProtocolServices(PRESPsServiceCore &core, VRAKWorker *worker) noexcept
{
    COMMENDReaderService *readers[] = {core.bestEffortReaderService, core.reliableReaderService,
                                       core.anonymousReaderService};
    COMMENDWriterService *writers[] = {core.bestEffortWriterService, core.reliableWriterService,
                                       core.anonymousWriterService};
    for (int i = 0; i < 3; ++i) {
        if (readers[i] != nullptr && readers[i]->shutdown != nullptr) readers[i]->shutdown(readers[i], worker);
        if (writers[i] != nullptr && writers[i]->shutdown != nullptr) writers[i]->shutdown(writers[i], worker);
    }
}

bool removeTableWithCursor(PRESPsService *service, VRAKCursor *cursor, int32_t table, VRAKWorker *worker) noexcept
{
    if (VRAKCursor_removeTable(cursor, nullptr, nullptr)) {
        service->core.tables[table] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        return true;
    }
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    if (table == PRES_PS_SERVICE_TABLE_TOPIC_WRITER || table == PRES_PS_SERVICE_TABLE_TOPIC_READER) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SHUTDOWN_METHOD, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                   "\"%s\" table.\n", name);
    } else {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHUTDOWN_METHOD, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, name);
    }
    return false;
}

/* A table whose cursor handle was never registered (construction stopped
 * between the two) is removed from the database directly, so that it does
 * not outlive the service; false when that fails (logged). */
bool removeTableWithoutCursor(PRESPsService *service, int32_t table, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    if (!VRAKDatabase_removeTable(core.database, &core.tables[table], worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHUTDOWN_METHOD, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return false;
    }
    core.tables[table] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    return true;
}

/* True for a table removed through its cursor; a table without handle is
 * removed here directly (ok false when that fails). */
bool tableToRemove(PRESPsService *service, int32_t table, bool *ok, VRAKWorker *worker) noexcept
{
    if (service->core.tables[table].manager == nullptr) return false;
    if (service->core.cursors[table][0] != nullptr) return true;
    if (!removeTableWithoutCursor(service, table, worker)) *ok = false;
    return false;
}

/* The two pending tables first, one at a time. */
bool removePendingTables(PRESPsService *service, VRAKWorker *worker) noexcept
{
    const int32_t pending[] = {PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING,
                               PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING};
    for (int32_t t : pending) {
        bool ok = true;
        if (!tableToRemove(service, t, &ok, worker)) {
            if (!ok) return false;
            continue;
        }
        VRAKCursor *cursor = startServiceCursor(service, t, 0, true, SHUTDOWN_METHOD, worker);
        if (cursor == nullptr) return false;
        const bool removed = removeTableWithCursor(service, cursor, t, worker);
        VRAKCursor_finish(cursor);
        if (!removed) return false;
    }
    return true;
}

// clang-format off
/* The order in which shutdown locks and removes the other tables. */
const int32_t REMOVAL_ORDER[] = {
    PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_TOPIC_WRITER, PRES_PS_SERVICE_TABLE_READER,
    PRES_PS_SERVICE_TABLE_TOPIC_READER, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, PRES_PS_SERVICE_TABLE_REMOTE_READER,
    PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_READER_MATCHING,
    PRES_PS_SERVICE_TABLE_WRITER_GROUP, PRES_PS_SERVICE_TABLE_READER_GROUP, PRES_PS_SERVICE_TABLE_SEMAPHORE,
    PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER, PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER,
    PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY, PRES_PS_SERVICE_TABLE_REMOTE_PARTICIPANT_SHARE,
};
// clang-format on
const int32_t REMOVAL_COUNT = (int32_t)(sizeof(REMOVAL_ORDER) / sizeof(REMOVAL_ORDER[0]));

/* Locks every remaining table in order, then removes them in the same
 * order; stops at the first failure. Every started cursor is finished. */
bool removeOtherTables(PRESPsService *service, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursors[REMOVAL_COUNT] = {};
    bool ok = true;
    for (int32_t i = 0; ok && i < REMOVAL_COUNT; ++i) {
        if (!tableToRemove(service, REMOVAL_ORDER[i], &ok, worker)) continue;
        cursors[i] = startServiceCursor(service, REMOVAL_ORDER[i], 0, true, SHUTDOWN_METHOD, worker);
        ok = cursors[i] != nullptr;
    }
    for (int32_t i = 0; ok && i < REMOVAL_COUNT; ++i) {
        if (cursors[i] != nullptr) ok = removeTableWithCursor(service, cursors[i], REMOVAL_ORDER[i], worker);
    }
    for (int32_t i = REMOVAL_COUNT - 1; i >= 0; --i) {
        if (cursors[i] != nullptr) VRAKCursor_finish(cursors[i]);
    }
    return ok;
}

/* ---- Delete ---------------------------------------------------------------------------------------- */

void deleteProtocolServices(PRESPsServiceCore &core, VRAKWorker *worker) noexcept
{
    COMMENDReaderService *readers[] = {core.bestEffortReaderService, core.reliableReaderService,
                                       core.anonymousReaderService};
    COMMENDWriterService *writers[] = {core.bestEffortWriterService, core.reliableWriterService,
                                       core.anonymousWriterService};
    for (int i = 0; i < 3; ++i) {
        if (readers[i] != nullptr && readers[i]->deleteService != nullptr) {
            readers[i]->deleteService(readers[i], worker);
        }
        if (writers[i] != nullptr && writers[i]->deleteService != nullptr) {
            writers[i]->deleteService(writers[i], worker);
        }
    }
    core.bestEffortReaderService = core.reliableReaderService = core.anonymousReaderService = nullptr;
    core.bestEffortWriterService = core.reliableWriterService = core.anonymousWriterService = nullptr;
}

void destroyPerWorkerObjects(PRESPsService *service, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    for (auto &handles : core.cursors) {
        for (VRAKCursorPerWorker *&handle : handles) {
            if (handle != nullptr) VRAKDatabase_destroyCursorPerWorker(core.database, handle, worker);
            handle = nullptr;
        }
    }
    if (service->waitSemaphore != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(core.workerFactory, service->waitSemaphore, worker);
        service->waitSemaphore = nullptr;
    }
    if (service->keptMatchPerWorker != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(core.workerFactory, service->keptMatchPerWorker, worker);
        service->keptMatchPerWorker = nullptr;
    }
    remoteTopicIndexDelete(service->remoteWriterTopics);
    remoteTopicIndexDelete(service->remoteReaderTopics);
    service->remoteWriterTopics = service->remoteReaderTopics = nullptr;
}

/* Gives every node of a resend list back to the locator pool. */
void drainResendList(PRESPsService *service, VRAKInlineList *list) noexcept
{
    if (service->core.locatorPool == nullptr) return;
    ORXNetioLocatorInlineList_finalizeEA(list, service->core.locatorPool);
}

void deletePools(PRESPsService *service) noexcept
{
    PRESPsServiceCore &core = service->core;
    const int32_t firstGroup = 3;
    for (int32_t i = 0; i < firstGroup; ++i) {
        VRAKFastBufferPool *&pool = core.*PS_SERVICE_POOLS[i].member;
        if (pool != nullptr) VRAKFastBufferPool_delete(pool);
        pool = nullptr;
    }
    deleteEndpointPools(&core.writerPools);
    deleteEndpointPools(&core.readerPools);
    drainResendList(service, &core.resendLocatorLists[0]);
    drainResendList(service, &core.resendLocatorLists[1]);
    deleteEndpointPools(&core.remoteWriterPools);
    deleteEndpointPools(&core.remoteReaderPools);
    for (int32_t i = firstGroup; i < PS_SERVICE_POOL_COUNT; ++i) {
        VRAKFastBufferPool *&pool = core.*PS_SERVICE_POOLS[i].member;
        if (pool != nullptr) VRAKFastBufferPool_delete(pool);
        pool = nullptr;
    }
}

} // namespace

int32_t PRESPsService_enable(struct PRESPsService *service, PRESReturnCode_t *failReason,
                             struct VRAKWorker *worker) noexcept
{
    setFailReason(failReason, PRES_RETURN_ERROR);
    if (service->core.enabled) return 1;
    /* A service enabled before may have lost some protocol services to a
     * failure; those it still has are kept. */
    EnableContext c = {&service->core, worker};
    PRESPsServiceCore &core = service->core;
    const bool ok = (core.bestEffortReaderService != nullptr || createReaderServices(&c)) &&
                    (core.bestEffortWriterService != nullptr || createWriterServices(&c, 0)) &&
                    (core.reliableReaderService != nullptr || createReliableAndAnonymousReaders(&c, 0)) &&
                    (core.reliableWriterService != nullptr || createWriterServices(&c, 1)) &&
                    (core.anonymousReaderService != nullptr || createReliableAndAnonymousReaders(&c, 1)) &&
                    (core.anonymousWriterService != nullptr || createWriterServices(&c, 2));
    if (!ok) return 0;
    /* The endpoint operations' names for the writer and reader services. */
    service->bestEffortWriterService = core.bestEffortWriterService;
    service->reliableWriterService = core.reliableWriterService;
    service->anonymousWriterService = core.anonymousWriterService;
    service->bestEffortReaderService = core.bestEffortReaderService;
    service->reliableReaderService = core.reliableReaderService;
    core.enabled = 1;
    /* ---- link: endpoints enabled before the service (PsServiceEnableLink.h) ---- */
    (void)PRESPsService_postLinkEventsOfEnabledEndpoints(service, worker);
    /* ---- end ---- */
    return 1;
}

int32_t PRESPsService_enableAllEntities(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                        struct VRAKWorker *worker) noexcept
{
    return onAllGroups(service, failReason, worker, "PRESPsService_enableAllEntities", enableGroupsOfTable);
}

int32_t PRESPsService_destroyAllEntities(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                         struct VRAKWorker *worker) noexcept
{
    return onAllGroups(service, failReason, worker, "PRESPsService_destroyAllEntities", destroyGroupsOfTable);
}

namespace {

/* One enabled writer's expired samples out of its history. */
void pruneWriter(PRESPsServiceWriterRW *rw, const ORXNtpTime &now, VRAKWorker *worker) noexcept
{
    if (rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED &&
        rw->writerHistoryDriver != nullptr) {
        (void)PRESWriterHistoryDriver_pruneExpiredEntries(rw->writerHistoryDriver, &now, 0, worker);
    }
}

/* One enabled reader's expired samples out of its queue or collator, then
 * its read, query and index conditions brought up to date (from every
 * queue when the reader has topic queries). */
void pruneReader(PRESPsServiceReaderRW *rw, const ORXNtpTime &now, VRAKWorker *worker) noexcept
{
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return;
    uint32_t readState = 0;
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    if (readerIsUnkeyed(rw)) {
        if (rw->readerQueue == nullptr) return;
        PRESPsReaderQueuePruneParams params;
        memset(&params, 0, sizeof(params));
        params.now = now;
        (void)PRESPsReaderQueue_pruneAndUpdate(rw->readerQueue, &params, &readState, queryStates, worker);
    } else {
        if (rw->collator == nullptr) return;
        (void)PRESCstReaderCollator_pruneAndUpdate(rw->collator, &now, 0, 0, nullptr, 0, nullptr, 0, &readState,
                                                   queryStates, worker);
    }
    updateConditions(rw, readState, queryStates, worker);
}

/* Runs prune on every row of a local endpoint table, its RW area open;
 * false after a failure (logged), the rows before it handled. */
template <typename RW>
bool pruneTable(PRESPsService *service, int32_t table, const char *tableName, const ORXNtpTime &now,
                void (*prune)(RW *, const ORXNtpTime &, VRAKWorker *), VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_cleanup";
    VRAKCursor *cursor = startServiceCursor(service, table, 0, true, METHOD, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    for (VRAKCursor_gotoTopFnc(cursor); VRAKCursor_gotoNextFnc(cursor);) {
        RW *rw = static_cast<RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableName);
            ok = false;
            break;
        }
        prune(rw, now, worker);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

void PRESPsService_cleanup(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    ORXNtpTime now = {0, 0};
    if (service->internalClock == nullptr || !ORXClock_getTime(service->internalClock, &now)) return;
    if (!pruneTable<PRESPsServiceWriterRW>(service, PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_WRITER_TABLE, now,
                                           pruneWriter, worker)) {
        return;
    }
    (void)pruneTable<PRESPsServiceReaderRW>(service, PRES_PS_SERVICE_TABLE_READER, PRES_PS_SERVICE_READER_TABLE, now,
                                            pruneReader, worker);
}

int32_t PRESPsService_shutdown(struct PRESPsService *service, PRESReturnCode_t *failReason,
                               struct VRAKWorker *worker) noexcept
{
    setFailReason(failReason, PRES_RETURN_ERROR);
    if (worker == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, SHUTDOWN_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (service == nullptr) return 0;
    const int32_t remain = groupsRemain(service, worker);
    if (remain < 0) return 0;
    if (remain > 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHUTDOWN_METHOD, ORX_LOG_ANY_FAILURE_s, "group tables empty");
        setFailReason(failReason, PRES_RETURN_ENTITY_NOT_EMPTY);
        return 0;
    }
    PRESPsServiceCore &core = service->core;
    for (int32_t &counter : core.livelinessChangeCounters) ++counter;
    core.enabled = 0;
    shutDownProtocolServices(core, worker);
    if (!removePendingTables(service, worker) || !removeOtherTables(service, worker)) return 0;
    return 1;
}

void PRESPsService_delete(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    if (service == nullptr) return;
    PRESPsServiceCore &core = service->core;
    /* The participant must not keep a pointer to the freed record. */
    PRESParticipant *participant = core.participant;
    if (participant != nullptr && participant->serviceOperations == &core.participantOperations) {
        participant->serviceOperations = nullptr;
        participant->service = nullptr;
    }
    /* ---- content-filter classes (PsFilterTypeFinalize.h) ---- */
    if (participant != nullptr && participant->filterServiceHooks.service == service) {
        participant->filterServiceHooks = PRESParticipantFilterServiceHooks{};
    }
    /* ---- end ---- */
    /* Rows of the tables shutdown removed are finalized by the database's
     * clean-up; their finalizers give buffers back to this service's pools
     * and type uses to the participant, so they run before those go. */
    for (int32_t i = 0; i < 4 && core.database != nullptr; ++i) {
        int32_t finished = 0;
        if (!VRAKDatabase_cleanup(core.database, &finished, worker) || finished) break;
    }
    /* Group event threads that had not stopped at their group's
     * destruction: freed once stopped; one still running is left alone. */
    PRESPsService_reapStoppedEventThreads(service, 1);
    PRESInstanceStateRequestService_delete(service, worker);
    removeMessageListeners(service);
    deleteProtocolServices(core, worker);
    destroyPerWorkerObjects(service, worker);
    deletePools(service);
    PRESPsService_freeMatchRemovalBatch(service);
    PRESPsWriterHistoryPluginList_finalize(&core.pluginList);
    if (core.sentKeyMaterialListReady) VRAKManagedSkiplist_finalize(&core.sentKeyMaterialList);
    memset(static_cast<void *>(service), 0, sizeof(*service));
    ORXOsapiHeap_freeStructure(service);
}
