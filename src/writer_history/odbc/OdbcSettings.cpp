/* The time-based settings of a durable history and the operations that
 * bring the stored rows into line with them: coherent changes, lifespan and
 * the pruning of expired samples, the two autopurge delays, the sample keep
 * duration (bounds, scale, mode and its check), the deadline period and the
 * deadline check, the statistics block and the serialization buffers that
 * the owner lends.
 *
 * Every slot that can fail first refuses while the history is not allowed
 * and repairs an inconsistent state (WriterHistoryOdbc_preamble); those
 * that only set a field check the not-allowed flag alone. A database
 * failure that leaves the rows and the history apart sets the not-allowed
 * flag for good.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#include <string.h>

#include "clock/Clock.h"
#include "osapi/utility/Time.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

bool isZero(const struct ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

bool sameTime(const struct ORXNtpTime &a, const struct ORXNtpTime &b) noexcept
{
    return a.sec == b.sec && a.frac == b.frac;
}

int32_t refuse(struct WriterHistoryOdbc *h) noexcept
{
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

/* The lifespan pruning of both modes; false on failure. */
bool pruneLifespan(struct WriterHistoryOdbc *h, int32_t *samplesRemoved, struct VRAKWorker *worker) noexcept
{
    int32_t ignored = 0;
    int32_t removed = 0;
    const int32_t ok = WriterHistoryOdbcPlugin_pruneLifespan(&removed, &ignored, h, worker);
    if (samplesRemoved != nullptr) *samplesRemoved = removed;
    return ok != 0;
}

/* The keep-duration update at now, without outs. */
bool updateKeepDuration(struct WriterHistoryOdbc *h, const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    int32_t changed = 0;
    return WriterHistoryOdbc_applyKeepDuration(h, &changed, nullptr, nullptr, now, worker) ==
           ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* ---- Deadlines ------------------------------------------------------------ */

struct ORXNtpTime nextDeadlineOf(const struct WriterHistoryOdbcInstance *i) noexcept
{
    return {i->nextDeadlineSec, (uint32_t)i->nextDeadlineFrac};
}

void setNextDeadlineOf(struct WriterHistoryOdbcInstance *i, const struct ORXNtpTime &t) noexcept
{
    i->nextDeadlineSec = t.sec;
    i->nextDeadlineFrac = t.frac;
}

void shiftInstance(struct WriterHistoryOdbcInstance *i, const struct ORXNtpTime *oldPeriod,
                   const struct ORXNtpTime *newPeriod) noexcept
{
    const struct ORXNtpTime next = nextDeadlineOf(i);
    setNextDeadlineOf(i, WriterHistoryOdbcPlugin_shiftNextDeadline(&next, oldPeriod, newPeriod));
}

/* Whether the instance's deadline passed by now. */
bool deadlineMissed(const struct WriterHistoryOdbcInstance *i, const struct ORXNtpTime &now) noexcept
{
    const struct ORXNtpTime next = nextDeadlineOf(i);
    return i->registered && !i->disposed && ORXNtpTime_compare(&next, &now) <= 0;
}

/* Moves the next deadline of every stored instance row, then of every
 * cached instance. */
bool shiftStoredDeadlines(struct WriterHistoryOdbc *h, const struct ORXNtpTime *newPeriod, const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    const struct ORXNtpTime *oldPeriod = &h->state.limits.deadlinePeriod;
    DLDRIVERSqlHandle select = h->statements.selectInstanceStmt;
    DLDRIVERSqlHandle update = h->statements.updateInstanceManualStmt;
    if (!odbcOk(h, select, WriterHistoryOdbcPlugin_execute(h, select), method, "select instances")) return false;
    int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(select), select, odbc, method, "fetch instance");
    while (verdict == WRITER_HISTORY_ODBC_ROW) {
        if (!WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(h)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "copy instance bigints");
            (void)odbc->SQLFreeStmt(select, DLDRIVER_SQL_CLOSE);
            return false;
        }
        shiftInstance(h->rows.instance, oldPeriod, newPeriod);
        h->rows.parameters.nextDeadlineSec = h->rows.instance->nextDeadlineSec;
        h->rows.parameters.nextDeadlineFrac = h->rows.instance->nextDeadlineFrac;
        if (!odbcOk(h, update, WriterHistoryOdbcPlugin_execute(h, update), method, "update instance")) {
            (void)odbc->SQLFreeStmt(select, DLDRIVER_SQL_CLOSE);
            return false;
        }
        verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(select), select, odbc, method, "fetch instance");
    }
    const bool closed = odbcOk(h, select, odbc->SQLFreeStmt(select, DLDRIVER_SQL_CLOSE), method, "close cursor");
    return closed && verdict != WRITER_HISTORY_ODBC_REFUSED && commitWhenConfigured(h, method);
}

void shiftCachedDeadlines(struct WriterHistoryOdbc *h, const struct ORXNtpTime *newPeriod) noexcept
{
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->instanceCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->instanceCache)) {
        shiftInstance((struct WriterHistoryOdbcInstance *)record, &h->state.limits.deadlinePeriod, newPeriod);
    }
}

/* checkDeadline of a keyed history, after the outs were reset. */
bool checkKeyedDeadlines(struct WriterHistoryOdbc *h, int32_t *missed, struct MIGRtpsKeyHash *keyHash,
                         struct ORXNtpTime *earliest, const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    const struct ORXNtpTime now = h->state.currentTime;
    DLDRIVERSqlHandle last = h->statements.lastInstanceDeadlineExpiredStmt;
    if (!odbcOk(h, last, WriterHistoryOdbcPlugin_execute(h, last), method,
                "execute select last instance deadline expired statement")) {
        return false;
    }
    const int32_t found = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(last), last, odbc, method,
                                                       "fetch last instance with deadline expired");
    struct MIGRtpsKeyHash fetched;
    const bool keyOk =
        found == WRITER_HISTORY_ODBC_ROW &&
        WriterHistoryOdbc_keyHashFromColumn(&fetched, &h->rows.instance->keyHash, h->rows.lengths.keyHashFetch);
    if (!odbcOk(h, last, odbc->SQLFreeStmt(last, DLDRIVER_SQL_CLOSE), method, "close cursor") ||
        found == WRITER_HISTORY_ODBC_REFUSED || (found == WRITER_HISTORY_ODBC_ROW && !keyOk)) {
        return false;
    }
    if (found == WRITER_HISTORY_ODBC_ROW) {
        *keyHash = fetched;
        struct ORXNtpTime next;
        ORXNtpTime_add(&next, &now, &h->state.limits.deadlinePeriod);
        setNextDeadlineOf(h->rows.instance, next);
        h->rows.parameters.nextDeadlineSec = next.sec;
        h->rows.parameters.nextDeadlineFrac = next.frac;
        DLDRIVERSqlHandle update = h->statements.updateNextDeadlineStmt;
        int64_t rows = 0;
        if (!odbcOk(h, update, WriterHistoryOdbcPlugin_execute(h, update), method, "update next deadlines") ||
            !odbcOk(h, update, odbc->SQLRowCount(update, &rows), method, "rowcount")) {
            return false;
        }
        *missed = rows > 0 ? (int32_t)rows : 0;
        void *record = nullptr;
        WriterHistoryOdbcCache_rewind(&h->instanceCache);
        while (WriterHistoryOdbcCache_nextNode(&record, &h->instanceCache)) {
            auto *i = (struct WriterHistoryOdbcInstance *)record;
            if (deadlineMissed(i, now)) setNextDeadlineOf(i, next);
        }
    }
    DLDRIVERSqlHandle first = h->statements.earliestDeadlineStmt;
    if (!odbcOk(h, first, WriterHistoryOdbcPlugin_execute(h, first), method, "select the earliest deadline"))
        return false;
    const int32_t row =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(first), first, odbc, method, "fetch earliest deadline");
    if (!odbcOk(h, first, odbc->SQLFreeStmt(first, DLDRIVER_SQL_CLOSE), method, "close cursor") ||
        row == WRITER_HISTORY_ODBC_REFUSED) {
        return false;
    }
    /* Without a registered, non-disposed instance no row comes back, and
     * the earliest deadline stays infinite (as the outs were reset) rather
     * than whatever the row buffer last held. */
    if (row == WRITER_HISTORY_ODBC_ROW) {
        *earliest = {h->rows.fetch.nextDeadlineSec, (uint32_t)h->rows.fetch.nextDeadlineFrac};
    }
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbc_refused(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    if (!h->notAllowed) return 0;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                  "Operations on the ODBC writer history are not allowed due to previous error\n");
    return 1;
}

void WriterHistoryOdbc_setCurrentTime(struct WriterHistoryOdbc *h, const struct ORXNtpTime *now) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (now != nullptr) {
        s->currentTime = *now;
    } else if (h->clock == nullptr || !ORXClock_getTime(h->clock, &s->currentTime)) {
        (void)ORXOsapiUtility_getTime(&s->currentTime);
    }
    h->rows.parameters.nowSec = s->currentTime.sec;
    h->rows.parameters.nowFrac = (int64_t)s->currentTime.frac;
}

struct ORXNtpTime WriterHistoryOdbcPlugin_shiftNextDeadline(const struct ORXNtpTime *next,
                                                            const struct ORXNtpTime *oldPeriod,
                                                            const struct ORXNtpTime *newPeriod) noexcept
{
    struct ORXNtpTime result;
    if (ORXNtpTime_isInfinite(oldPeriod)) {
        ORXNtpTime_add(&result, next, newPeriod);
    } else if (ORXNtpTime_isInfinite(newPeriod)) {
        ORXNtpTime_subtract(&result, next, oldPeriod);
    } else {
        struct ORXNtpTime sum;
        ORXNtpTime_add(&sum, next, newPeriod);
        ORXNtpTime_subtract(&result, &sum, oldPeriod);
    }
    return result;
}

int32_t WriterHistoryOdbc_applyKeepDuration(struct WriterHistoryOdbc *h, int32_t *changed,
                                            struct VRAKSequenceNumber *firstKeptSn, struct ORXNtpTime *firstKeptExpiry,
                                            const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    const int32_t rc =
        WriterHistoryOdbcPlugin_updateSampleKeepDuration(h, changed, firstKeptSn, firstKeptExpiry, now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    const bool deleted = *changed && !h->settings.keepsReclaimable;
    const bool ok = h->settings.inMemoryState
                        ? WriterHistoryOdbc_dropReclaimedSampleInfos(h, &h->state.nextSn, worker) != 0
                        : !deleted || !h->settings.keyed ||
                              WriterHistoryOdbc_recountCachedInstanceSamples(h, "WriterHistoryOdbc_applyKeepDuration");
    return ok ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t WriterHistoryOdbcPlugin_beginCoherentChanges(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                     const struct VRAKSequenceNumber *groupSn) noexcept
{
    if (WriterHistoryOdbc_refused(h, "WriterHistoryOdbcPlugin_beginCoherentChanges")) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    h->inCoherentSet = 1;
    h->coherentSetSampleCount = 0;
    h->coherentSetFirstSn = {-1, 0xFFFFFFFFu};
    if (groupSn != nullptr) h->groupCoherentSetFirstSn = *groupSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_pruneExpiredSamples(struct ZEPH_WriterHistory_Plugin *, int32_t *pruned,
                                                    struct WriterHistoryOdbc *h, const struct ORXNtpTime *now, int32_t,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_pruneExpiredSamples";
    if (pruned != nullptr) *pruned = 0;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        WriterHistoryOdbc_setCurrentTime(h, now);
        if (h->settings.keyed && isZero(h->property.autopurgeDisposedInstancesDelay) &&
            !WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(h, nullptr, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune expired");
            return refuse(h);
        }
        if (ORXNtpTime_isInfinite(&h->state.limits.lifespan)) return ZEPH_WRITERHISTORY_RETCODE_OK;
        if (!pruneLifespan(h, pruned, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune lifespan");
            return refuse(h);
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_setLifespan(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                            const struct ORXNtpTime *lifespan, const struct ORXNtpTime *now,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setLifespan";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        WriterHistoryOdbc_setCurrentTime(h, now);
        struct ORXNtpTime *current = &h->state.limits.lifespan;
        if (sameTime(*lifespan, *current)) return ZEPH_WRITERHISTORY_RETCODE_OK;
        if (ORXNtpTime_compare(lifespan, current) > 0) {
            /* What expired under the shorter lifespan goes before the longer
             * one could keep it. */
            if (!pruneLifespan(h, nullptr, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME,
                               "prune lifespan expired samples (lifespan has not been set)");
                return refuse(h);
            }
            *current = *lifespan;
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        *current = *lifespan;
        if (!pruneLifespan(h, nullptr, worker)) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "prune lifespan expired samples (lifespan has been set)");
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay(struct ZEPH_WriterHistory_Plugin *,
                                                                      struct WriterHistoryOdbc *,
                                                                      const struct ORXNtpTime *delay) noexcept
{
    if (delay == nullptr || ORXNtpTime_isInfinite(delay)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    logOdbcFailure(ORX_LOG_BIT_ERROR, "WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay",
                   "autopurge_instance_on_unregister_delay not supported with ODBC writer history");
    return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
}

int32_t WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(struct ZEPH_WriterHistory_Plugin *,
                                                                   struct WriterHistoryOdbc *h,
                                                                   const struct ORXNtpTime *delay) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay";
    if (delay == nullptr || (!isZero(*delay) && !ORXNtpTime_isInfinite(delay))) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME,
                       "The ODBC writer-history plugin only supports an autopurge_disposed_instances_delay value of "
                       "zero or infinite");
        return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
    }
    h->property.autopurgeDisposedInstancesDelay = *delay;
    if (!h->settings.keyed || !isZero(*delay)) {
        if (h->disposedInstanceCacheInUse) {
            WriterHistoryOdbcDisposedInstanceCache_finalize(&h->disposedInstances);
            h->disposedInstances.disposedCount = -1; /* the disposed-instance walks read the database */
            h->disposedInstanceCacheInUse = 0;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (h->settings.inMemoryState || h->disposedInstanceCacheInUse) return ZEPH_WRITERHISTORY_RETCODE_OK;
    WriterHistoryOdbcDisposedInstanceCache_finalize(&h->disposedInstances);
    if (!WriterHistoryOdbcDisposedInstanceCache_initialize(&h->disposedInstances, h->attributes.disposedCacheMaxSize)) {
        h->disposedInstances.disposedCount = -1;
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "disposed instance cache");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    h->disposedInstanceCacheInUse = 1;
    if (!WriterHistoryOdbcPlugin_restoreDisposedInstanceCache(h, nullptr, nullptr)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "restore disposed instance cache");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_setSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                      const struct ORXNtpTime *minimum,
                                                      const struct ORXNtpTime *maximum) noexcept
{
    if (WriterHistoryOdbc_refused(h, "WriterHistoryOdbcPlugin_setSampleKeepDuration")) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    h->property.keepDurationMin = *minimum;
    h->property.keepDurationMax = *maximum;
    struct ORXNtpTime *current = &h->state.keepDuration;
    if (ORXNtpTime_compare(current, minimum) < 0) {
        *current = *minimum;
    } else if (ORXNtpTime_compare(current, maximum) > 0) {
        *current = *maximum;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_scaleSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                        int32_t, const struct ORXNtpTime *duration) noexcept
{
    if (WriterHistoryOdbc_refused(h, "WriterHistoryOdbcPlugin_scaleSampleKeepDuration")) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    h->state.keepDuration = *duration;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_checkSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *, int32_t *changed,
                                                        struct VRAKSequenceNumber *firstKeptSn,
                                                        struct ORXNtpTime *firstKeptExpiry, struct WriterHistoryOdbc *h,
                                                        int32_t, const int32_t *, const struct ORXNtpTime *now,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_checkSampleKeepDuration";
    *changed = 0;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        if (!h->state.keepDurationEnabled) return ZEPH_WRITERHISTORY_RETCODE_OK;
        WriterHistoryOdbc_setCurrentTime(h, now);
        if (WriterHistoryOdbc_applyKeepDuration(h, changed, firstKeptSn, firstKeptExpiry, &h->state.currentTime,
                                                worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune sample keep duration");
            return refuse(h);
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_setSampleKeepDurationMode(struct ZEPH_WriterHistory_Plugin *,
                                                          struct WriterHistoryOdbc *h, int32_t, const int32_t *,
                                                          int32_t mode, int32_t enable,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setSampleKeepDurationMode";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        const bool disabling = s->keepDurationEnabled && !enable;
        if (disabling) {
            /* Every running keep duration ends before the keep duration goes. */
            struct ORXNtpTime never;
            ORXNtpTime_setInfinite(&never);
            if (!updateKeepDuration(h, &never, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune sample keep duration");
                return refuse(h);
            }
        }
        s->keepDurationEnabled = enable ? 1 : 0;
        if (enable) s->keepDurationUsed = 1;
        s->keepDurationMode = mode;
        WriterHistoryOdbc_setCurrentTime(h, nullptr);
        if (!disabling && !updateKeepDuration(h, &s->currentTime, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "prune sample keep duration");
            return refuse(h);
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_setDeadline(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                            const struct ORXNtpTime *period) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setDeadline";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    return runOperation(h, METHOD_NAME, [&]() noexcept -> int32_t {
        WriterHistoryOdbc_setCurrentTime(h, nullptr);
        struct ORXNtpTime *current = &h->state.limits.deadlinePeriod;
        if (sameTime(*period, *current)) return ZEPH_WRITERHISTORY_RETCODE_OK;
        if (!h->settings.keyed) {
            if (h->state.singleInstance != nullptr) shiftInstance(h->state.singleInstance, current, period);
            *current = *period;
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        if (!shiftStoredDeadlines(h, period, METHOD_NAME)) {
            WriterHistoryOdbcPlugin_rollbackTx(h->connection);
            return refuse(h);
        }
        shiftCachedDeadlines(h, period);
        *current = *period;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    });
}

int32_t WriterHistoryOdbcPlugin_checkDeadline(struct ZEPH_WriterHistory_Plugin *, int32_t *missed,
                                              struct MIGRtpsKeyHash *keyHash, struct ORXNtpTime *earliest,
                                              struct WriterHistoryOdbc *h, const struct ORXNtpTime *now) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_checkDeadline";
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    WriterHistoryOdbc_setCurrentTime(h, now);
    *missed = 0;
    memset(keyHash, 0, sizeof(*keyHash));
    keyHash->length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    ORXNtpTime_setInfinite(earliest);
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (s->instanceCount == 0 || ORXNtpTime_isInfinite(&s->limits.deadlinePeriod)) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!h->settings.keyed) {
        struct WriterHistoryOdbcInstance *i = s->singleInstance;
        if (i == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
        if (deadlineMissed(i, s->currentTime)) {
            *keyHash = i->keyHash;
            *missed = 1;
            struct ORXNtpTime next;
            ORXNtpTime_add(&next, &s->currentTime, &s->limits.deadlinePeriod);
            setNextDeadlineOf(i, next);
        }
        *earliest = nextDeadlineOf(i);
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!checkKeyedDeadlines(h, missed, keyHash, earliest, METHOD_NAME)) return refuse(h);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getStatistics(struct ZEPH_WriterHistory_Plugin *,
                                              struct ZEPH_WriterHistory_Statistics *statistics, void *history) noexcept
{
    auto *h = static_cast<struct WriterHistoryOdbc *>(history);
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    struct ZEPH_WriterHistory_Statistics *kept = &h->statistics;
    /* The counts live in the history state; the block takes them as they
     * are now. */
    kept->sampleCount = s->sampleCount;
    if (kept->sampleCountPeak < s->sampleCount) kept->sampleCountPeak = s->sampleCount;
    kept->aliveInstanceCount = s->aliveInstances;
    kept->aliveInstanceCountPeak = s->alivePeak;
    kept->disposedInstanceCount = s->disposedInstances;
    kept->disposedInstanceCountPeak = s->disposedPeak;
    kept->unregisteredInstanceCount = s->unregisteredInstances;
    kept->unregisteredInstanceCountPeak = s->unregisteredPeak;
    *statistics = *kept;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_setStatistics(struct ZEPH_WriterHistory_Plugin *,
                                              const struct ZEPH_WriterHistory_Statistics *statistics,
                                              void *history) noexcept
{
    auto *h = static_cast<struct WriterHistoryOdbc *>(history);
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    h->statistics = *statistics;
    /* The peaks are the block's to reset; the current counts stay those of
     * the rows. */
    s->alivePeak = statistics->aliveInstanceCountPeak;
    s->disposedPeak = statistics->disposedInstanceCountPeak;
    s->unregisteredPeak = statistics->unregisteredInstanceCountPeak;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                                 struct VRAKBuffer *buffer, struct WriterHistoryOdbc *h,
                                                                 int32_t size, const void *parameters) noexcept
{
    uint16_t encapsulationId = 0;
    if (parameters != nullptr) memcpy(&encapsulationId, parameters, sizeof(encapsulationId));
    int32_t ok = 0;
    if (h->listener.getBuffer != nullptr) {
        ok = h->listener.getBuffer(h->serializationAllocator, buffer, encapsulationId);
    } else if (h->listener.getBufferWithParams != nullptr) {
        ok = h->listener.getBufferWithParams(h->serializationAllocator, buffer, size, 0);
    }
    if (!ok) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, "WriterHistoryOdbcPlugin_getSerializationBufferWithParams",
                                ORX_LOG_GET_FAILURE_s, "serialization buffer");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getSampleInlineQosPool(struct ZEPH_WriterHistory_Plugin *,
                                                       struct VRAKFastBufferPool **pool,
                                                       struct WriterHistoryOdbc *h) noexcept
{
    if (pool == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    /* The driver keeps an inline-QoS length to 16 bits. */
    if (h->settings.inlineQosSize > 0xFFFF) return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
    *pool = h->pools.protocolParametersPool;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_returnSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                                    struct VRAKBuffer *buffer,
                                                                    struct WriterHistoryOdbc *h,
                                                                    const void *parameters) noexcept
{
    uint16_t encapsulationId = 0;
    if (parameters != nullptr) memcpy(&encapsulationId, parameters, sizeof(encapsulationId));
    if (h->listener.returnBuffer != nullptr) {
        h->listener.returnBuffer(h->serializationAllocator, buffer, encapsulationId);
    } else if (h->listener.returnBufferWithParams != nullptr) {
        h->listener.returnBufferWithParams(h->serializationAllocator, buffer, (int32_t)buffer->length, 1);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

namespace {

/* The batching slots: the history refuses batching at creation, so the
 * driver never has a batch to give it. */
int32_t refuseBatching(const char *method) noexcept
{
    logOdbcFailure(ORX_LOG_BIT_ERROR, method, "supported");
    return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
}

} // namespace

int32_t WriterHistoryOdbcPlugin_flushBatch(struct ZEPH_WriterHistory_Plugin *, int32_t *,
                                           struct ZEPH_WriterHistory_Sample **, int32_t *, struct VRAKSequenceNumber *,
                                           struct VRAKSequenceNumber *, void *, int32_t, const int32_t *,
                                           struct VRAKWorker *) noexcept
{
    return refuseBatching("WriterHistoryOdbcPlugin_flushBatch");
}

int32_t WriterHistoryOdbcPlugin_addBatchSampleGroup(struct ZEPH_WriterHistory_Plugin *, void *, void *,
                                                    const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    struct VRAKWorker *) noexcept
{
    return refuseBatching("WriterHistoryOdbcPlugin_addBatchSampleGroup");
}

int32_t WriterHistoryOdbcPlugin_getBatchInProgress(struct ZEPH_WriterHistory_Plugin *,
                                                   struct ZEPH_WriterHistory_Sample **, void *, int32_t,
                                                   const int32_t *, int32_t, const struct ORXNtpTime *, int32_t,
                                                   int32_t, const struct VRAKSequenceNumber *,
                                                   const struct MIGRtpsGuid *, const struct ORXNtpTime *, void *,
                                                   struct VRAKWorker *) noexcept
{
    return refuseBatching("WriterHistoryOdbcPlugin_getBatchInProgress");
}
