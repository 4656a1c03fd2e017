/* Making room in a durable history when a write would pass the writer's
 * resource limits or its history depth: room for one sample or instance in
 * the whole history (createResources), room inside one instance
 * (createInstanceResources), the choice of the instance to replace under
 * the writer's instance-replacement kind (getInstanceToReplace), and the
 * removal of an instance's oldest sample under keep-last
 * (removeOldestInstanceSample).
 *
 * Cheap measures come first: lifespan pruning, keep-duration pruning,
 * unused instances, instance replacement, and only then the sample-by-
 * sample search from the removal cursor (history->removalSn), which keeps
 * the search from reading the SNs it already examined. Nothing that is
 * non-reclaimable or on loan is removed, and the search stops at the first
 * non-reclaimable sample.
 *
 * These run inside the add and register operations, under the writer's
 * exclusive area; they never begin or end an operation of their own, and a
 * failing database step rolls back what the caller's operation opened.
 */
#include <string.h>

#include "clock/Clock.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kCreateResources = "WriterHistoryOdbcPlugin_createResources";
constexpr const char *kCreateInstanceResources = "WriterHistoryOdbcPlugin_createInstanceResources";
constexpr const char *kGetInstanceToReplace = "WriterHistoryOdbcPlugin_getInstanceToReplace";
constexpr const char *kRemoveOldest = "WriterHistoryOdbcPlugin_removeOldestInstanceSample";


/* What a pruning step removed. */
struct Removed {
    int32_t samples = 0;
    int32_t instances = 0;
};

bool needMet(bool needInstance, bool needSample, const Removed &r) noexcept
{
    return (needSample && r.samples != 0) || (needInstance && r.instances != 0);
}

/* Lifespan pruning: false on failure (logged with failureText). */
bool pruneExpired(struct WriterHistoryOdbc *h, Removed *r, struct VRAKWorker *worker, const char *method,
                  const char *failureText) noexcept
{
    int32_t samples = 0;
    int32_t instances = 0;
    if (!WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, h, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, failureText);
        return false;
    }
    r->samples |= samples;
    r->instances |= instances;
    return true;
}

/* Keep-duration pruning (only with a keep duration in effect): the samples
 * whose keep duration ended move on; a volatile history deletes them. */
bool pruneKeepDuration(struct WriterHistoryOdbc *h, Removed *r, struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!s->keepDurationEnabled) return true;
    if (h->clock != nullptr) (void)ORXClock_getTime(h->clock, &s->currentTime);
    const int32_t before = s->sampleCount;
    int32_t changed = 0;
    if (WriterHistoryOdbcPlugin_updateSampleKeepDuration(h, &changed, nullptr, nullptr, &s->currentTime, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "prune sample keep duration");
        return false;
    }
    if (s->sampleCount < before) r->samples = 1;
    return true;
}

/* ---- Choosing the instance to replace ---------------------------------- */

enum Search { kAlive, kDisposed };

/* The searches of a replacement kind (second kNone when there is one). */
struct ReplacementPlan {
    Search first;
    Search second;
    bool hasSecond;
    bool earliest; /* kind 5: of both candidates the earlier */
};

ReplacementPlan planOf(int32_t kind) noexcept
{
    switch (kind) {
    case 1: return {kAlive, kAlive, false, false};
    case 3: return {kAlive, kDisposed, true, false};
    case 4: return {kDisposed, kAlive, true, false};
    case 5: return {kAlive, kDisposed, true, true};
    default: return {kDisposed, kDisposed, false, false}; /* 2 and unknown kinds */
    }
}

/* A candidate of one search: found (fully acknowledged), any instance seen,
 * its key hash and its time (alive or dispose). */
struct Candidate {
    bool found = false;
    bool seen = false;
    struct MIGRtpsKeyHash keyHash = {};
    struct ORXNtpTime time = {};
};

void searchList(Candidate *c, struct WriterHistoryOdbc *h, Search search) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const struct WriterHistoryOdbcInstanceList *list = search == kAlive ? &s->aliveList : &s->disposedList;
    for (const struct WriterHistoryOdbcListLink *link = list->first; link != nullptr; link = link->next) {
        const auto *i = (const struct WriterHistoryOdbcInstance *)link->owner;
        c->seen = true;
        if (i->nonReclaimableCount != 0) continue;
        c->found = true;
        c->keyHash = i->keyHash;
        c->time = search == kAlive ? i->aliveTime : i->disposeTime;
        return;
    }
}

/* The non-reclaimable samples of the instance whose key parameter is set. */
bool countNonReclaimable(struct WriterHistoryOdbc *h, int32_t *count) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.countInstanceNonReclaimableSamplesStmt;
    const int32_t saved = h->rows.instance->nonReclaimableCount;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kGetInstanceToReplace,
                "count instance nonreclaimable samples")) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kGetInstanceToReplace,
                                                         "fetch count instance nonreclaimable samples");
    *count = h->rows.instance->nonReclaimableCount;
    h->rows.instance->nonReclaimableCount = saved;
    return odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), kGetInstanceToReplace, "close cursor") &&
           verdict == WRITER_HISTORY_ODBC_ROW;
}

/* One search by statement: the oldest fully acknowledged instance. The key
 * hashes are collected first (the count statement shares the row
 * buffers). */
bool searchTable(Candidate *c, struct WriterHistoryOdbc *h, Search search, int32_t pass) noexcept
{
    constexpr int32_t kBatch = 32;
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt =
        search == kAlive ? h->statements.findOldestAliveInstanceStmt : h->statements.findOldestDisposedInstanceStmt;
    const char *find = pass == 1 ? "find oldest instance, pass 1" : "find oldest instance, pass 2";
    const char *fetch = pass == 1 ? "fetch oldest instance, pass 1" : "fetch oldest instance, pass 2";
    int64_t *timeColumn = search == kAlive ? &h->rows.instanceValues.alive : &h->rows.instanceValues.dispose;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kGetInstanceToReplace, find)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return false;
    }
    struct MIGRtpsKeyHash keys[kBatch];
    struct ORXNtpTime times[kBatch];
    int32_t count = 0;
    int32_t verdict = WRITER_HISTORY_ODBC_ROW;
    while (count < kBatch &&
           (verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kGetInstanceToReplace, fetch)) ==
               WRITER_HISTORY_ODBC_ROW) {
        if (WriterHistoryOdbc_keyHashFromColumn(&keys[count], &h->rows.instance->keyHash,
                                                h->rows.lengths.keyHashFetch)) {
            times[count++] = WriterHistoryOdbc_bigintToTime(*timeColumn);
        }
    }
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), kGetInstanceToReplace, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return false;
    }
    for (int32_t k = 0; k < count; ++k) {
        c->seen = true;
        int32_t nonReclaimable = 0;
        setKeyParameter(h, &keys[k]);
        if (!countNonReclaimable(h, &nonReclaimable)) return false;
        if (nonReclaimable != 0) continue;
        c->found = true;
        c->keyHash = keys[k];
        c->time = times[k];
        return true;
    }
    return true;
}

bool search(Candidate *c, struct WriterHistoryOdbc *h, Search which, int32_t pass) noexcept
{
    if (h->settings.inMemoryState) {
        searchList(c, h, which);
        return true;
    }
    return searchTable(c, h, which, pass);
}

/* ---- Removing the oldest reclaimable sample ------------------------------ */

/* The instance record of the row in the sample row buffer (null when not
 * in memory). */
struct WriterHistoryOdbcInstance *instanceOfRow(struct WriterHistoryOdbc *h) noexcept
{
    if (!h->settings.keyed) return h->state.instanceCount != 0 ? h->state.singleInstance : nullptr;
    struct MIGRtpsKeyHash key;
    if (!WriterHistoryOdbc_keyHashFromColumn(&key, &h->rows.sample->keyHash, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE))
        return nullptr;
    void *cached = nullptr;
    return WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &key)
               ? (struct WriterHistoryOdbcInstance *)cached
               : nullptr;
}

/* Whether removing the sample of the row can free its instance: only an
 * unregistered instance in memory goes with its last sample. Removing the
 * samples of registered instances when only an instance is needed would
 * drop kept samples and still find no room. */
bool mayFreeInstance(struct WriterHistoryOdbc *h) noexcept
{
    const struct WriterHistoryOdbcInstance *i = instanceOfRow(h);
    return h->settings.keyed && i != nullptr && !i->registered;
}

/* Reads the row at the SN parameter: 1 a row (its values in the sample row
 * buffer), 0 none, -1 a database failure. */
int32_t readRowAt(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &sn) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.findSampleStmt;
    h->rows.parameters.targetSn = WriterHistoryOdbc_snToBigint(&sn);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kCreateResources, "find sample")) return -1;
    const int32_t verdict =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kCreateResources, "fetch find sample");
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), kCreateResources, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return -1;
    }
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) return 0;
    if (!WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateResources, "copy sample bigints");
        return -1;
    }
    return 1;
}

/* Removes the reclaimable sample at sn (its row read): false on failure. */
bool removeReclaimable(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &sn, Removed *r,
                       struct VRAKWorker *worker) noexcept
{
    void *cached = nullptr;
    if (WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &sn)) {
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h,
                                                       (struct WriterHistoryOdbcSample *)cached, 1, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateResources, "check sample removal");
            return false;
        }
        r->samples |= removed;
        r->instances |= instanceRemoved;
        return true;
    }
    struct WriterHistoryOdbcInstance *i = instanceOfRow(h);
    struct WriterHistoryOdbcSampleInfo *info = nullptr;
    if (h->settings.inMemoryState) {
        int32_t exact = 0;
        info = WriterHistoryOdbc_findSampleInfo(h, &sn, &exact);
        if (!exact) info = nullptr;
    }
    if (!WriterHistoryOdbcPlugin_deleteDatabaseSample(h, &sn, i, info, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateResources, "delete oldest keepIfPossible sample");
        return false;
    }
    r->samples = 1;
    if (i != nullptr && h->settings.keyed) {
        int32_t instanceRemoved = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&instanceRemoved, h, i, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateResources, "check sample instance");
            return false;
        }
        r->instances |= instanceRemoved;
    }
    return true;
}

/* Step by step from the removal cursor: false on a failure. */
bool removeOldestReclaimable(struct WriterHistoryOdbc *h, bool needInstance, bool needSample, Removed *r,
                             struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    /* Only an unregistered instance can go with its samples: without one
     * an instance-only search would read every kept SN for nothing. */
    if (!needSample && s->unregisteredInstances == 0) return true;
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) return false;
    if (VRAKSequenceNumber_compareValues(&h->removalSn, &first) < 0) h->removalSn = first;
    struct VRAKSequenceNumber sn = h->removalSn;
    while (!needMet(needInstance, needSample, *r) && VRAKSequenceNumber_compareValues(&sn, &s->nextSn) < 0) {
        const int32_t row = readRowAt(h, sn);
        if (row < 0) return false;
        if (row == 0) {
            if (VRAKSequenceNumber_compareValues(&sn, &h->removalSn) == 0) h->removalSn = nextOf(sn);
            sn = nextOf(sn);
            continue;
        }
        if (WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, h->rows.sample, 0)) break;
        if (!needSample && !mayFreeInstance(h)) { /* its removal cannot make room */
            sn = nextOf(sn);
            continue;
        }
        const int32_t samplesBefore = s->sampleCount;
        if (!removeReclaimable(h, sn, r, worker)) return false;
        if (s->sampleCount < samplesBefore && VRAKSequenceNumber_compareValues(&sn, &h->removalSn) == 0) {
            h->removalSn = nextOf(sn);
        }
        sn = nextOf(sn);
    }
    return true;
}

/* Room for an instance: unused instances, then replacement. 0 to go
 * on, else the result. */
int32_t replaceInstance(struct WriterHistoryOdbc *h, bool replacementAllowed, bool registeredEmptyAllowed, Removed *r,
                        struct VRAKWorker *worker) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    int32_t removed = 0;
    if (!WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, h, registeredEmptyAllowed ? 1 : 0, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateResources, "delete unused instances");
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    r->instances |= removed;
    if (removed || !replacementAllowed || h->property.instanceReplacementKind == 0) return 0;
    struct MIGRtpsKeyHash key;
    const int32_t found = WriterHistoryOdbcPlugin_getInstanceToReplace(&key, h, worker);
    if (found == ZEPH_WRITERHISTORY_RETCODE_FULL) {
        WRITER_HISTORY_ODBC_PARAM_LOG(
            ORX_LOG_BIT_WARNING, kCreateResources, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
            "Exceeded the number of samples. Maximum number of samples (%d) (writer_qos.resource_limits.max_samples)\n",
            s->limits.maxSamples);
        return ZEPH_WRITERHISTORY_RETCODE_FULL;
    }
    if (found == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, kCreateResources, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                      "Exceeded the number of instances. Current registered instances (%d), maximum "
                                      "number of instances (%d)(writer_qos.resource_limits.max_instances)\n",
                                      s->registeredInstanceCount, s->limits.maxInstances);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    if (found != ZEPH_WRITERHISTORY_RETCODE_OK) {
        logParamText(ORX_LOG_BIT_FATAL, kCreateResources, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Instance to replace\n");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->listener.onReplaceInstance != nullptr && h->listener.onReplaceInstance(&h->listener, &key, worker) != 0) {
        logParamText(ORX_LOG_BIT_FATAL, kCreateResources, ORX_LOG_FAILURE_TEMPLATE,
                     "Instance, error in on_replace_instance callback\n");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (WriterHistoryOdbcPlugin_purgeInstance(&h->plugin->parent, h, &key, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        logParamText(ORX_LOG_BIT_FATAL, kCreateResources, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Instance\n");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    r->instances = 1;
    return 0;
}

/* ---- Room inside one instance -------------------------------------------- */

bool instanceWithinLimit(const struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcInstance *i) noexcept
{
    const int32_t limit = h->property.maxSamplesPerInstance;
    return limit == -1 || (int64_t)limit >= (int64_t)i->sampleCount;
}

bool allRowless(const struct WriterHistoryOdbcInstance *i) noexcept
{
    return i->deletedRowCount == (int32_t)i->sampleCount;
}

/* The one removal step both room searches take for the sample of sn: a
 * row no cache node holds is deleted from the database (*rowDeleted), a
 * cached sample goes through the cache's removal check with the search's
 * steps (advancing the first available SN, removing an emptied instance;
 * *removed when it went). 0 on failure, logged. */
int32_t removeRowOrCachedSample(struct WriterHistoryOdbc *h, const struct VRAKSequenceNumber &sn,
                                struct WriterHistoryOdbcInstance *i, struct WriterHistoryOdbcSampleInfo *info,
                                int32_t advanceFirstAvailable, int32_t checkInstance, bool *rowDeleted,
                                int32_t *removed, struct VRAKWorker *worker) noexcept
{
    *rowDeleted = false;
    *removed = 0;
    void *cached = nullptr;
    if (!WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &sn)) {
        if (!WriterHistoryOdbcPlugin_deleteDatabaseSample(h, &sn, i, info, worker)) {
            logParamText(ORX_LOG_BIT_FATAL, kCreateInstanceResources, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                         "Sample from the database\n");
            return 0;
        }
        *rowDeleted = true;
        return 1;
    }
    int32_t instanceRemoved = 0;
    if (!WriterHistoryOdbcPlugin_checkRemoveSample(removed, &instanceRemoved, h,
                                                   (struct WriterHistoryOdbcSample *)cached, advanceFirstAvailable,
                                                   checkInstance, worker)) {
        logParamText(ORX_LOG_BIT_FATAL, kCreateInstanceResources, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                     "Sample from the cache\n");
        return 0;
    }
    return 1;
}

/* With the in-memory state: the instance's samples in SN order. 1 room
 * made or nothing more to try, 0 none / failure. */
int32_t makeInstanceRoomInMemory(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i,
                                 struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct WriterHistoryOdbcSampleInfo *info = i->sampleInfoFirst;
    while (info != nullptr) {
        struct WriterHistoryOdbcSampleInfo *next = info->next;
        const struct VRAKSequenceNumber sn = info->sn;
        if (WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &sn)) return 0;
        bool rowDeleted = false;
        int32_t removed = 0;
        if (!removeRowOrCachedSample(h, sn, i, info, 0, 0, &rowDeleted, &removed, worker)) return 0;
        if (rowDeleted) return 1;
        WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
        if (VRAKSequenceNumber_compareValues(&sn, &s->firstAvailableSn) == 0 &&
            !WriterHistoryOdbc_advanceFirstAvailableSn(h, worker)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, kCreateInstanceResources,
                                          ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                          "First available sequence number (%d, %u).", sn.high, sn.low);
            return 0;
        }
        if (allRowless(i)) {
            int32_t instanceGone = 0;
            if (!WriterHistoryOdbcPlugin_checkRemoveInstance(&instanceGone, h, i, 1, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateInstanceResources, "check instance removal");
                return 0;
            }
            if (instanceGone) return 1;
        }
        if (removed) return 1;
        info = next;
    }
    return 1;
}

/* Without the in-memory state: the instance's oldest reclaimable rows. */
int32_t makeInstanceRoomInTable(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i,
                                struct VRAKWorker *worker) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.findOldestKeepIfPossibleInstanceSampleStmt;
    setKeyParameter(h, &i->keyHash);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kCreateInstanceResources,
                "find oldest keepIfPossible instance sample")) {
        return 0;
    }
    /* The SNs first: the removals share the row buffers with the cursor. */
    constexpr int32_t kBatch = 32;
    struct VRAKSequenceNumber sns[kBatch];
    int32_t count = 0;
    while (count < kBatch &&
           WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kCreateInstanceResources,
                                        "fetch oldest keepIfPossible instance sample") == WRITER_HISTORY_ODBC_ROW) {
        sns[count++] = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    }
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), kCreateInstanceResources, "close cursor")) {
        return 0;
    }
    for (int32_t k = 0; k < count; ++k) {
        bool rowDeleted = false;
        int32_t removed = 0;
        if (!removeRowOrCachedSample(h, sns[k], i, nullptr, 1, 1, &rowDeleted, &removed, worker)) return 0;
        if (rowDeleted || removed) return 1;
    }
    return 0;
}

/* ---- The oldest sample of an instance (keep-last) ------------------------ */

/* The oldest sample's SN: with the in-memory state its info leaves the
 * lists. 1 and *found, or 0 on failure. */
int32_t takeOldestSn(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, struct VRAKSequenceNumber *sn,
                     bool *found, struct VRAKWorker *worker) noexcept
{
    *found = false;
    if (h->settings.inMemoryState) {
        if (!WriterHistoryOdbc_removeInvalidSampleInfo(h, worker)) {
            logParamText(ORX_LOG_BIT_FATAL, kRemoveOldest, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Invalid sample info\n");
            return 0;
        }
        struct WriterHistoryOdbcSampleInfo *info = i->sampleInfoFirst;
        if (info == nullptr) return 1;
        *sn = info->sn;
        *found = true;
        WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
        return 1;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt;
    const char *action;
    if (h->settings.keyed) {
        stmt = h->statements.findOldestInstanceSampleStmt;
        setKeyParameter(h, &i->keyHash);
        action = "select oldest instance sample";
    } else {
        stmt = h->statements.selectNextRelevantStmt;
        h->rows.parameters.targetSn = 0;
        action = "select oldest sample";
    }
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRemoveOldest, action)) return 0;
    const int32_t verdict =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, kRemoveOldest, "fetch sample");
    if (!odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), kRemoveOldest, "close cursor") ||
        verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return 0;
    }
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) return 1;
    *sn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    *found = true;
    return 1;
}

/* The counts a cached sample stands for leave with it; the first
 * non-reclaimable SNs move past it. */
struct CountChange {
    bool nonReclaimable = false;
    bool unacked = false;
    struct VRAKSequenceNumber byAck = {};
    struct VRAKSequenceNumber byKeepDuration = {};
};

CountChange lowerSampleCounts(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    CountChange c;
    c.byAck = s->firstNonReclaimableSnByAck;
    c.byKeepDuration = s->firstNonReclaimableSnByKeepDuration;
    c.unacked = sample->rowExists && WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 1) != 0;
    c.nonReclaimable = sample->rowExists && WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 0) != 0;
    if (c.unacked && s->protocolUnackedCount > 0) --s->protocolUnackedCount;
    if (c.nonReclaimable) {
        if (s->nonReclaimableCount > 0) --s->nonReclaimableCount;
        if (sample->instance != nullptr) --sample->instance->nonReclaimableCount;
        if (h->settings.inMemoryState) {
            if (VRAKSequenceNumber_compareValues(&s->firstNonReclaimableSnByAck, &sample->sn) == 0)
                s->firstNonReclaimableSnByAck = nextOf(sample->sn);
            if (VRAKSequenceNumber_compareValues(&s->firstNonReclaimableSnByKeepDuration, &sample->sn) == 0)
                s->firstNonReclaimableSnByKeepDuration = nextOf(sample->sn);
        }
    }
    return c;
}

void undoSampleCounts(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                      const CountChange &c) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (c.unacked) ++s->protocolUnackedCount;
    if (c.nonReclaimable) {
        ++s->nonReclaimableCount;
        if (sample->instance != nullptr) ++sample->instance->nonReclaimableCount;
    }
    s->firstNonReclaimableSnByAck = c.byAck;
    s->firstNonReclaimableSnByKeepDuration = c.byKeepDuration;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_createResources(struct WriterHistoryOdbc *h, int32_t needInstance, int32_t needSample,
                                                int32_t replacementAllowed, int32_t registeredEmptyAllowed,
                                                struct VRAKWorker *worker) noexcept
{
    const bool wantInstance = needInstance != 0;
    const bool wantSample = needSample != 0;
    Removed r;
    if (!pruneExpired(h, &r, worker, kCreateResources, "prune lifespan"))
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    if (needMet(wantInstance, wantSample, r)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!pruneKeepDuration(h, &r, worker, kCreateResources)) return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    if (wantSample && r.samples) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (h->settings.keyed && wantInstance) {
        const int32_t rc = replaceInstance(h, replacementAllowed != 0, registeredEmptyAllowed != 0, &r, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (needMet(wantInstance, wantSample, r)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!removeOldestReclaimable(h, wantInstance, wantSample, &r, worker)) {
        WriterHistoryOdbcPlugin_rollbackTx(h->connection);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    if (wantSample && r.samples) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!wantInstance) return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    if (r.instances) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!replacementAllowed || h->property.instanceReplacementKind != 0)
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    logParamText(ORX_LOG_BIT_WARNING, kCreateResources, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Instance for replacement\n");
    return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
}

int32_t WriterHistoryOdbcPlugin_createInstanceResources(struct WriterHistoryOdbc *h,
                                                        struct WriterHistoryOdbcInstance *i,
                                                        struct VRAKWorker *worker) noexcept
{
    Removed r;
    if (!pruneExpired(h, &r, worker, kCreateInstanceResources, "prune instance lifespan")) return 0;
    if (r.samples && instanceWithinLimit(h, i)) return 1;
    if (!pruneKeepDuration(h, &r, worker, kCreateInstanceResources)) return 0;
    if (r.samples && instanceWithinLimit(h, i)) return 1;
    return h->settings.inMemoryState ? makeInstanceRoomInMemory(h, i, worker) : makeInstanceRoomInTable(h, i, worker);
}

int32_t WriterHistoryOdbcPlugin_getInstanceToReplace(struct MIGRtpsKeyHash *keyHash, struct WriterHistoryOdbc *h,
                                                     struct VRAKWorker *) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    const int32_t kind = h->property.instanceReplacementKind;
    if (h->settings.inMemoryState &&
        (kind == 0 || (kind == 2 && s->disposedList.first == nullptr) ||
         (s->aliveList.first == nullptr && (kind == 1 || s->disposedList.first == nullptr)))) {
        logParamText(ORX_LOG_BIT_WARNING, kGetInstanceToReplace, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                     "Instances for replacement\n");
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    const ReplacementPlan plan = planOf(kind);
    Candidate first;
    Candidate second;
    if (!search(&first, h, plan.first, 1)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (plan.hasSecond && (!first.found || plan.earliest) && !search(&second, h, plan.second, 2)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!first.found && !second.found) {
        if (!first.seen && !second.seen) {
            logParamText(ORX_LOG_BIT_WARNING, kGetInstanceToReplace, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                         "Instance for replacement\n");
            return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        }
        logParamText(ORX_LOG_BIT_WARNING, kGetInstanceToReplace, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                     "Fully acknowledged instances for replacement\n");
        return ZEPH_WRITERHISTORY_RETCODE_FULL;
    }
    const Candidate *chosen = first.found ? &first : &second;
    /* Kind 5: the earlier of the two; equal times choose the disposed one. */
    if (plan.earliest && first.found && second.found && ORXNtpTime_compare(&second.time, &first.time) <= 0) {
        chosen = &second;
    }
    *keyHash = chosen->keyHash;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_removeOldestInstanceSample(struct WriterHistoryOdbc *h,
                                                           struct WriterHistoryOdbcInstance *i,
                                                           struct VRAKWorker *worker) noexcept
{
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logParamText(ORX_LOG_BIT_FATAL, kRemoveOldest, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "First available sequence number\n");
        return 0;
    }
    struct VRAKSequenceNumber sn = {};
    bool found = false;
    if (!takeOldestSn(h, i, &sn, &found, worker)) return 0;
    if (!found) return 1;
    void *cached = nullptr;
    if (WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &sn)) {
        auto *sample = (struct WriterHistoryOdbcSample *)cached;
        const CountChange change = lowerSampleCounts(h, sample);
        int32_t removed = 0;
        int32_t instanceRemoved = 0;
        if (WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) return 1;
        logParamText(ORX_LOG_BIT_FATAL, kRemoveOldest, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Sample\n");
        if (!removed) undoSampleCounts(h, sample, change);
        return 0;
    }
    if (!WriterHistoryOdbcPlugin_deleteDatabaseSample(h, &sn, i, nullptr, worker)) return 0;
    /* Its counts: a sample that is no longer in memory. */
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (h->settings.inMemoryState) {
        if (WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &sn)) {
            if (s->nonReclaimableCount > 0) --s->nonReclaimableCount;
            if (s->protocolUnackedCount > 0) --s->protocolUnackedCount;
            --i->nonReclaimableCount;
        }
        return 1;
    }
    const int32_t before = s->nonReclaimableCount;
    if (!WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(h)) {
        s->inconsistentState = 1;
        logParamText(ORX_LOG_BIT_FATAL, kRemoveOldest, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "Number of non-reclaimable samples\n");
        return 0;
    }
    i->nonReclaimableCount -= before - s->nonReclaimableCount;
    return 1;
}
