/* The instance operations of a durable history: registering (the row in
 * WI<suffix>), finding with or without a loan, returning loans, the two
 * iterations (by key hash, by instance SN), purging an instance with its
 * samples, and removing instances nobody uses.
 *
 * Instance records are owned by the instance cache (keyed writers) or are
 * the instance row buffer (the single instance of a writer without key).
 * An instance stays while it is registered, has samples or has a row;
 * checkRemoveInstance decides when it goes. A database failure in a slot
 * operation refuses the history for good (notAllowed).
 *
 * Both modes share each operation; the in-memory state only adds the
 * instance lists and the sample infos as a branch inside it.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#include <string.h>

#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcInstanceCache.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {

// Picks the counter from the instance's present flags, so call it before registered or disposed
// changes and before the record is freed. Unregistered is tested first: an instance both
// unregistered and disposed counts as unregistered. Callers that move an instance to another state
// raise the new counter themselves, as reregister does.
void lowerStateStatistic(struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcInstance *i) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    int32_t *count =
        !i->registered ? &s->unregisteredInstances : (i->disposed ? &s->disposedInstances : &s->aliveInstances);
    // A counter already at zero stays there, so the statistic cannot turn negative.
    if (*count > 0) --*count;
}

// Works from h->state.currentTime, not from the clock, so the caller must have set that time
// first; registerInstance does so before it reaches addInstance. With a current time of 100 s and
// a period of 5 s the instance gets 105 s.
void setNextDeadline(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i) noexcept
{
    struct ORXNtpTime next = h->state.currentTime;
    if (!ORXNtpTime_isInfinite(&h->state.limits.deadlinePeriod)) {
        ORXNtpTime_add(&next, &h->state.currentTime, &h->state.limits.deadlinePeriod);
    }
    // An infinite result is stored as one fixed pair, 0xFFFFFFFF in both the seconds and the
    // fraction.
    if (ORXNtpTime_isInfinite(&next)) next = {0xFFFFFFFFll, 0xFFFFFFFFu};
    i->nextDeadlineSec = next.sec;
    i->nextDeadlineFrac = next.frac;
}

// The format must take exactly one string, the key hash as text. The local buffer holds two
// characters for each possible key byte plus five more, and a hash that cannot be shown is logged
// as "?", so the format gets a valid string in either case.
void logKeyHash(const char *method, int32_t level, const struct ORXLogMessage *tmpl, const char *format,
                const struct MIGRtpsKeyHash *keyHash) noexcept
{
    char text[2 * MIG_RTPS_KEY_HASH_MAX_LENGTH + 5];
    struct MIGRtpsCharBuffer buffer = {(uint32_t)sizeof(text), text};
    const char *shown = MIGRtpsKeyHash_toString(keyHash, &buffer);
    WRITER_HISTORY_ODBC_PARAM_LOG(level, method, tmpl, format, shown != nullptr ? shown : "?");
}

namespace {

// Sets the refusal and yields the return code in one expression, so that an error path can end
// with "return failHistory(h)" and cannot do one without the other. Results such as not found, out
// of order or contention must not go through here, since the history stays usable after them.
int32_t failHistory(struct WriterHistoryOdbc *h) noexcept
{
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

// The lengths are compared before the bytes, and the maximum bounds how far memcmp reads. A hash
// with a length above the maximum equals nothing, not even itself; two hashes of length zero are
// equal.
bool sameKey(const struct MIGRtpsKeyHash *a, const struct MIGRtpsKeyHash *b) noexcept
{
    return a->length == b->length && a->length <= MIG_RTPS_KEY_HASH_MAX_LENGTH &&
           memcmp(a->value, b->value, a->length) == 0;
}


/* Executes a statement on the key parameter (no result set). */
bool executeOnKey(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const struct MIGRtpsKeyHash *key,
                  const char *method, const char *action) noexcept
{
    if (stmt == nullptr) { /* not prepared for this writer */
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, action);
        return false;
    }
    // The key goes into the parameter buffer shared by the key statements and replaces the one set
    // before. Code that executes a key statement directly, as countRowSamples does, must therefore
    // set its key again after a call of this function.
    setKeyParameter(h, key);
    return odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, action);
}

/* Writes the instance's row: an update when it has one, else an insert. */
bool writeInstanceRow(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, const char *method) noexcept
{
    // rowExists chooses both the copy function and the statement, and the two must match: the copy
    // fills the row buffer that the statement then sends. The copy therefore has to come before
    // the execution.
    const bool update = i->rowExists != 0;
    const int32_t copied = update ? WriterHistoryOdbcPlugin_copyStateToODBCInstance(h, i)
                                  : WriterHistoryOdbcPlugin_copyToODBCInstance(h, i);
    if (!copied) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "copy to ODBC instance");
        return false;
    }
    DLDRIVERSqlHandle stmt = update ? h->statements.updateInstanceAutoStmt : h->statements.insertInstanceStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method,
                update ? "update instance" : "insert instance"))
        return false;
    // Set only once the statement has succeeded. After a failed insert the flag stays 0, so a
    // later write would again be an insert and not an update of a row that is not there.
    i->rowExists = 1;
    return true;
}


/* The verdict on a registration's source timestamp: 0 accepted (and
 * whether the instance takes it), 8 too old, 2 lookup failure. */
struct TimestampVerdict {
    int32_t result;
    // True only when the order is kept per instance and the timestamp is not older than the
    // reference. A timestamp accepted merely by tolerance leaves this false, so the instance keeps
    // its later time.
    bool instanceTakes;
    struct WriterHistoryOdbcInstance *instance; /* looked up already */
    // Tells "searched and not found" from "not searched", since instance is null in both cases.
    // registerInstance repeats the lookup only when this is false.
    bool lookedUp;
};

// Compares the timestamp with a reference, either the instance's last one or the history's. Take a
// reference of 10 s and a tolerance of 2 s: 11 s is accepted and becomes the last timestamp, 9 s
// is accepted because it is not below the floor of 8 s, but 10 s stays the last one, and 7 s is
// refused as out of order with a warning.
TimestampVerdict checkSourceTimestamp(struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash *keyHash,
                                      const struct ORXNtpTime *source, struct VRAKWorker *worker,
                                      const char *method) noexcept
{
    TimestampVerdict v = {ZEPH_WRITERHISTORY_RETCODE_OK, false, nullptr, false};
    // Without a timestamp the registration is accepted and nothing is recorded; the history's last
    // timestamp then stands in for it in reregister and addInstance.
    if (source == nullptr) return v;
    if (h->settings.destinationOrderKind != 1) { /* not by source timestamp */
        // Under the other ordering kinds the time is recorded without a comparison, so it may also
        // go backwards.
        h->lastSourceTimestamp = *source;
        return v;
    }
    // A writer without key has one instance, so for it the history's last timestamp is the
    // reference whatever the scope says.
    const bool perInstance = h->settings.destinationOrderScope == 0 && h->settings.keyed;
    struct ORXNtpTime reference = h->lastSourceTimestamp;
    bool knownInstance = false;
    if (perInstance) {
        const int32_t found = WriterHistoryOdbcPlugin_instancePresent(&v.instance, h, keyHash, worker);
        v.lookedUp = true;
        // Not found is a normal answer here, as the registration may be the instance's first.
        // Other codes mean that the lookup itself failed, and the caller then refuses the history.
        if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND) {
            v.result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
            return v;
        }
        // For an unknown instance the timestamp is compared with itself. The comparison gives
        // equal, so a first registration passes however old its timestamp is in relation to other
        // instances.
        reference = v.instance != nullptr ? v.instance->lastSourceTimestamp : *source;
        knownInstance = v.instance != nullptr;
    }
    if (ORXNtpTime_compare(source, &reference) >= 0) {
        // registerInstance hands this field on to addInstance as the new instance's timestamp, so
        // it must hold the accepted value before the verdict is returned.
        h->lastSourceTimestamp = *source;
        v.instanceTakes = perInstance;
        return v;
    }
    struct ORXNtpTime floor;
    ORXNtpTime_subtract(&floor, &reference, &h->state.limits.sourceTimestampTolerance);
    if (ORXNtpTime_compare(source, &floor) >= 0) {
        // Within the tolerance the history takes the instance's later time, not the older one just
        // given. Without a known instance there is nothing to store: the reference already is the
        // history's own value.
        if (knownInstance) h->lastSourceTimestamp = reference;
        return v;
    }
    char now[64];
    char last[64];
    // A time that cannot be formatted becomes an empty string, so the warning below does not print
    // an unset buffer.
    if (!ORXOsapiUtility_getUtcTimeForLogging(now, sizeof(now), source)) now[0] = '\0';
    if (!ORXOsapiUtility_getUtcTimeForLogging(last, sizeof(last), &reference)) last[0] = '\0';
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
                                  "Current timestamp (%s) and last timestamp (%s)\n", now, last);
    v.result = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER;
    return v;
}

/* Registers an instance that exists: 0, or 2 with the history refused. */
int32_t reregister(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, const struct ORXNtpTime *source,
                   bool takesTimestamp, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    bool changed = false;
    if (!i->registered) {
        // Must come before registered is set: lowerStateStatistic chooses the counter by that flag
        // and would otherwise lower the alive or disposed counter instead of the unregistered one.
        lowerStateStatistic(h, i);
        i->registered = 1;
        ++s->registeredInstanceCount;
        // The alive time is the given timestamp or, without one, the history's last. The
        // instance's own last timestamp changes only when the verdict allows it, so a registration
        // accepted by tolerance does not set it back.
        i->aliveTime = source != nullptr ? *source : h->lastSourceTimestamp;
        if (takesTimestamp && source != nullptr) i->lastSourceTimestamp = *source;
        // Registering does not clear disposed, so a disposed instance that is registered again is
        // counted as disposed, not as alive.
        if (i->disposed) {
            raise(&s->disposedInstances, &s->disposedPeak);
        } else {
            raise(&s->aliveInstances, &s->alivePeak);
        }
        changed = true;
    }
    // Registering an instance that is already registered and has its row costs no database access.
    // A registered instance without a row goes on, and its row is inserted.
    if (i->rowExists && !changed) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!writeInstanceRow(h, i, method)) return failHistory(h);
    if (h->settings.inMemoryState) {
        // The instance may still be linked in the lists of its former state. It has to leave them
        // before the appends, because its links can belong to one list at a time.
        WriterHistoryOdbc_unlinkInstance(h, i);
        WriterHistoryOdbcInstanceList_append(&s->aliveList, &i->orderedLink);
        // The empty lists hold instances without samples, from which deleteUnusedWithInMemoryState
        // picks what to remove, so an instance that still has samples must stay out of them.
        if (i->sampleCount == 0) WriterHistoryOdbcInstanceList_append(&s->aliveEmptyList, &i->emptyLink);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The warning and result of an instance that does not fit. */
int32_t refuseNewInstance(struct WriterHistoryOdbc *h, const char *method) noexcept
{
    const struct WriterHistoryOdbcHistoryState *s = &h->state;
    // The tests run from the most specific cause to the general one. With a maximum of 10 and 10
    // registered instances the instance limit is named; with 7 registered ones the cause is looked
    // for in loaned samples without a row, and then in the sample limit. The caller has ruled out
    // the unlimited value -1 before, since any count would pass this comparison.
    if (s->registeredInstanceCount >= s->limits.maxInstances) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                      "Exceeded the number of instances. Current registered instances (%d), maximum "
                                      "number of instances (%d)(writer_qos.resource_limits.max_instances)\n",
                                      s->registeredInstanceCount, s->limits.maxInstances);
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    if (s->deletedRowCount > 0) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                      "Samples are not in the database but still exist and there is a loan on them. "
                                      "Exceeded maximum number of instance (%d) "
                                      "(writer_qos.resource_limits.max_instances)\n",
                                      s->limits.maxInstances);
        return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
    }
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                  "Exceeded maximum number of samples (%d) (writer_qos.resource_limits.max_samples)\n",
                                  s->limits.maxSamples);
    return ZEPH_WRITERHISTORY_RETCODE_FULL;
}

/* ---- Purge -------------------------------------------------------------- */

/* Whether a cached sample of the instance is on loan (purge then waits). */
bool instanceSampleOnLoan(struct WriterHistoryOdbc *h, const struct WriterHistoryOdbcInstance *i) noexcept
{
    void *record = nullptr;
    if (h->settings.inMemoryState) { /* the instance's own samples only */
        for (const struct WriterHistoryOdbcSampleInfo *info = i->sampleInfoFirst; info != nullptr; info = info->next) {
            // A sample that is not in the cache has no record that could carry a loan, so a failed
            // find simply moves on to the next info.
            if (WriterHistoryOdbcCache_findNode(&record, &h->sampleCache, &info->sn) &&
                ((const struct WriterHistoryOdbcSample *)record)->loanCount > 0) {
                return true;
            }
        }
        return false;
    }
    // Without the sample infos the whole cache has to be searched. The walk uses the cache's own
    // position, so this function must not be called from inside another walk over the sample
    // cache.
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        const auto *sample = (const struct WriterHistoryOdbcSample *)record;
        if (sample->instance == i && sample->loanCount > 0) return true;
    }
    return false;
}

/* Takes one cached sample of the instance out of memory with its counts. */
bool dropCachedSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i,
                      struct WriterHistoryOdbcSample *sample, struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // These values are read before removeNode, because the sample record must not be touched once
    // it has left the cache.
    const bool hasRow = sample->rowExists != 0;
    const bool nonReclaimable = WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 0) != 0;
    const bool unacked = WriterHistoryOdbcPlugin_isSampleNonReclaimable(h, sample, 1) != 0;
    const struct VRAKSequenceNumber sn = sample->sn;
    if (!WriterHistoryOdbcCache_removeNode(&h->sampleCache, sample, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "remove sample from cache");
        return false;
    }
    if (i->cachedSampleCount > 0) --i->cachedSampleCount;
    // A sample without a row is missing from the row count that deleteInstanceRows subtracts, so
    // it leaves the totals here; one with a row leaves them there. Take 5 samples, 2 of them
    // without a row: this function brings sampleCount to 3 and deletedRowCount from 2 to 0, and
    // the delete statement then reports 3 rows, which brings sampleCount to 0.
    if (!hasRow) {
        --i->deletedRowCount;
        --s->deletedRowCount;
        --i->sampleCount;
        --s->sampleCount;
    }
    // Only samples with a row are taken from the non-reclaimable counts. One whose row is already
    // gone has to leave them untouched, or they would drop too far.
    if (nonReclaimable && hasRow) {
        if (s->nonReclaimableCount > 0) --s->nonReclaimableCount;
        --i->nonReclaimableCount;
        if (h->settings.inMemoryState) {
            // The successor is computed on the joined 64-bit value, so that the carry reaches the
            // high part: high 0 and low 0xFFFFFFFF become high 1 and low 0.
            const struct VRAKSequenceNumber next = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
            // A mark that stands on the removed sample moves to the next SN, so that it does not
            // name a sample that is gone. A mark that stands elsewhere is still right and is left
            // alone.
            if (VRAKSequenceNumber_compareValues(&s->firstNonReclaimableSnByAck, &sn) == 0)
                s->firstNonReclaimableSnByAck = next;
            if (VRAKSequenceNumber_compareValues(&s->firstNonReclaimableSnByKeepDuration, &sn) == 0)
                s->firstNonReclaimableSnByKeepDuration = next;
        }
    }
    if (unacked && hasRow && s->protocolUnackedCount > 0) --s->protocolUnackedCount;
    return true;
}

// First half of a purge; the rows follow in deleteInstanceRows. With in-memory state it goes
// through the instance's sample infos and so also reaches samples that are in the database but not
// in the cache. Without it only cached samples are handled here, and purgeInstance has the
// non-reclaimable samples counted again at the end. The caller has checked for loans before, since
// no loan is looked at here.
bool dropInstanceSamplesFromMemory(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i,
                                   struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (h->settings.inMemoryState) {
        // Takes the first info in each round; its removal further down makes the next one first,
        // and so the loop ends.
        while (i->sampleInfoFirst != nullptr) {
            struct WriterHistoryOdbcSampleInfo *info = i->sampleInfoFirst;
            // Copied because the info is removed before the SN is compared with the first
            // available one.
            const struct VRAKSequenceNumber sn = info->sn;
            void *cached = nullptr;
            if (WriterHistoryOdbcCache_findNode(&cached, &h->sampleCache, &sn)) {
                if (!dropCachedSample(h, i, (struct WriterHistoryOdbcSample *)cached, worker, method)) return false;
            } else if (WriterHistoryOdbcPlugin_isSnNonReclaimable(h, &sn)) {
                /* Its row goes with the instance's rows below; nothing
                 * recounts in this mode, so its counts go now. */
                if (s->nonReclaimableCount > 0) --s->nonReclaimableCount;
                if (s->protocolUnackedCount > 0) --s->protocolUnackedCount;
                --i->nonReclaimableCount;
            }
            WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
            // The info is out of the list by now, so the search for the next available SN cannot
            // stop at the sample being removed. Other SNs do not move the first available one.
            if (VRAKSequenceNumber_compareValues(&sn, &s->firstAvailableSn) == 0 &&
                !WriterHistoryOdbc_advanceFirstAvailableSn(h, worker)) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, method, "advance first available sn");
                return false;
            }
        }
        return true;
    }
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        auto *sample = (struct WriterHistoryOdbcSample *)record;
        if (sample->instance != i) continue;
        // Copied before the drop, which takes the sample record out of the cache.
        const struct VRAKSequenceNumber sn = sample->sn;
        if (!dropCachedSample(h, i, sample, worker, method)) return false;
        // The result is not needed here: purgeInstance calls computeFirstAvailableSn after the
        // rows are gone and reports a failure there.
        if (VRAKSequenceNumber_compareValues(&sn, &s->firstAvailableSn) == 0) {
            (void)WriterHistoryOdbc_advanceFirstAvailableSn(h, worker);
        }
    }
    return true;
}

/* The rows of the instance and its samples; rolled back on failure. */
bool deleteInstanceRows(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // Without a row and without samples the database holds nothing for this instance, so no
    // statement is run and no commit is made. Samples without a row do not count here any more, as
    // dropCachedSample has already taken them out of sampleCount.
    if (!i->rowExists && i->sampleCount == 0) return true;
    // The disposed-instance cache is kept only without in-memory state, so only then is there an
    // entry to remove along with the instance.
    if (!h->settings.inMemoryState && i->disposed) {
        (void)WriterHistoryOdbcDisposedInstanceCache_remove(&h->disposedInstances, &i->keyHash);
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    bool ok = true;
    if (i->sampleCount > 0) {
        DLDRIVERSqlHandle stmt = h->statements.deleteInstanceSamplesStmt;
        int64_t rows = 0;
        const DLDRIVERSqlReturn rc = executeOnKey(h, stmt, &i->keyHash, method, "delete instance samples")
                                         ? DLDRIVER_SQL_SUCCESS
                                         : DLDRIVER_SQL_ERROR;
        ok = rc == DLDRIVER_SQL_SUCCESS && odbcOk(h, stmt, odbc->SQLRowCount(stmt, &rows), method, "rowcount");
        // The statement may also delete samples that were never cached, so the number of rows
        // reported by the driver, not the number of cached samples, is what leaves the counters.
        if (ok && rows > 0) {
            s->sampleCount -= (int32_t)rows;
            i->sampleCount -= (uint32_t)rows;
            // The first available SN may have belonged to one of the deleted rows, so the
            // remembered value is dropped. purgeInstance calls computeFirstAvailableSn before it
            // returns.
            s->firstAvailableSn = {-1, 0xFFFFFFFFu};
        }
    }
    if (ok && i->rowExists) {
        ok = executeOnKey(h, h->statements.deleteInstanceStmt, &i->keyHash, method, "delete instance");
        if (ok) i->rowExists = 0;
    }
    if (ok) ok = commitWhenConfigured(h, method);
    // Undoes the statements but not the counters and flags already changed in memory. The caller
    // therefore has to refuse the history after a false, as purgeInstance does.
    if (!ok) WriterHistoryOdbcPlugin_rollbackTx(h->connection);
    return ok;
}

/* ---- Unused instances --------------------------------------------------- */

bool onReplace(struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    // Consent is the default: without a callback the instance may go, and with one only a result
    // of 0 allows it. Callers ask with the key hash and treat a refusal as a failure of the whole
    // removal.
    return h->listener.onReplaceInstance == nullptr ||
           h->listener.onReplaceInstance(&h->listener, keyHash, worker) == 0;
}


// Removes at most one instance a call, the first in the empty lists, trying unregistered before
// disposed before alive ones. The return value tells failure (0) from success (1), not whether an
// instance went: with empty lists, or when replacement is not allowed, it returns 1 and *removed
// stays 0.
int32_t deleteUnusedWithInMemoryState(int32_t *removed, struct WriterHistoryOdbc *h, int32_t alsoRegistered,
                                      struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!alsoRegistered || !s->limits.emptyInstanceReplacement) return 1;
    struct WriterHistoryOdbcListLink *link = s->unregisteredEmptyList.first;
    if (link == nullptr) link = s->disposedEmptyList.first;
    if (link == nullptr) link = s->aliveEmptyList.first;
    if (link == nullptr) return 1;
    auto *i = (struct WriterHistoryOdbcInstance *)link->owner;
    // A copy, because the purge frees the record the key lives in, while the key is still needed
    // during the purge and for the log after it.
    const struct MIGRtpsKeyHash key = i->keyHash;
    if (!onReplace(h, &key, worker)) {
        logKeyHash(method, ORX_LOG_BIT_FATAL, ORX_LOG_FAILURE_TEMPLATE,
                   "Empty instance with key hash %s, error in on_replace_instance callback\n", &key);
        return 0;
    }
    // The purge also refuses while an iteration is open or a sample is on loan, so this branch
    // covers a busy instance as well as a database failure.
    if (WriterHistoryOdbcPlugin_purgeInstance(&h->plugin->parent, h, &key, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        logKeyHash(method, ORX_LOG_BIT_FATAL, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Empty instance with key hash %s\n",
                   &key);
        return 0;
    }
    *removed = 1;
    return 1;
}

/* Counts the samples of the row's instance (key parameter set). */
bool countRowSamples(struct WriterHistoryOdbc *h, uint32_t *count, const char *method) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt = h->statements.countInstanceSamplesStmt;
    // The count arrives in the sampleCount field of the shared row buffer. The former value is put
    // back after the fetch, so that the buffer reads as before for whoever uses it next.
    const uint32_t saved = h->rows.instance->sampleCount;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, "count instance samples")) return false;
    const int32_t verdict =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, "fetch instance sample count");
    *count = h->rows.instance->sampleCount;
    h->rows.instance->sampleCount = saved;
    // The close comes first in the condition, so the cursor is closed even when the fetch failed;
    // left open, it would make the next execution of this statement fail. A count without a row is
    // an error, since a count query yields one.
    return odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") &&
           verdict == WRITER_HISTORY_ODBC_ROW;
}

/* The key hashes of a key-hash select, collected first: the statements run
 * on each of them share the row buffers. At most kKeyBatch a call; the rest
 * wait for the next call. */
constexpr int32_t kKeyBatch = 64;

bool collectKeys(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, struct MIGRtpsKeyHash *keys, int32_t *keyCount,
                 const char *method, const char *select, const char *fetch) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    *keyCount = 0;
    if (stmt == nullptr || !odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, select)) return false;
    int32_t verdict = WRITER_HISTORY_ODBC_ROW;
    // The batch size is tested before the fetch, so a full batch does not read a row that it would
    // then lose. In that case verdict stays at "row", which the return below accepts.
    while (*keyCount < kKeyBatch && (verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method,
                                                                            fetch)) == WRITER_HISTORY_ODBC_ROW) {
        /* A row whose key hash is no key hash is skipped (outside input). */
        if (WriterHistoryOdbc_keyHashFromColumn(&keys[*keyCount], &h->rows.instance->keyHash,
                                                h->rows.lengths.keyHashFetch)) {
            // Skipped rows do not use up the batch: 66 rows of which 2 hold no valid key hash
            // still give 64 keys. The next row overwrites the slot of a skipped one.
            ++*keyCount;
        }
    }
    // Running out of rows and filling the batch are both success; only a refused fetch is a
    // failure. The cursor is closed in either case before the callers run other statements on the
    // keys.
    return odbcOk(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor") &&
           verdict != WRITER_HISTORY_ODBC_REFUSED;
}

/* An instance row without samples whose record is not in memory goes. */
bool deleteUncachedRow(int32_t *removed, struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash *key,
                       struct VRAKWorker *worker, const char *method) noexcept
{
    if (!onReplace(h, key, worker)) {
        logKeyHash(method, ORX_LOG_BIT_FATAL, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Empty instance with key hash %s\n",
                   key);
        return false;
    }
    if (!executeOnKey(h, h->statements.deleteInstanceStmt, key, method, "delete instance")) return false;
    *removed = 1;
    // instanceCount also covers instances that exist only as a row, so it goes down although no
    // record is freed. There are no list links to undo for such an instance.
    --h->state.instanceCount;
    return true;
}

/* One unregistered instance row without samples goes (the first found). */
int32_t deleteUnusedUnregistered(int32_t *removed, struct WriterHistoryOdbc *h, struct VRAKWorker *worker,
                                 const char *method) noexcept
{
    struct MIGRtpsKeyHash keys[kKeyBatch];
    int32_t keyCount = 0;
    if (!collectKeys(h, h->statements.selectUnregisteredInstanceStmt, keys, &keyCount, method,
                     "select unregistered instances", "fetch unregistered instance")) {
        return 0;
    }
    // Stops at the first instance removed, because making room for one is enough. Keys whose
    // instance still has samples, or whose record has to stay, are passed over.
    for (int32_t k = 0; k < keyCount && !*removed; ++k) {
        uint32_t samples = 0;
        // countRowSamples executes its statement on whatever key is set, and the deletions of an
        // earlier round have left another one there.
        setKeyParameter(h, &keys[k]);
        if (!countRowSamples(h, &samples, method)) return 0;
        if (samples != 0) continue;
        void *cached = nullptr;
        if (!WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &keys[k])) {
            if (!deleteUncachedRow(removed, h, &keys[k], worker, method)) return 0;
            continue;
        }
        if (!executeOnKey(h, h->statements.deleteInstanceStmt, &keys[k], method, "delete instance")) return 0;
        auto *i = (struct WriterHistoryOdbcInstance *)cached;
        // With the flag cleared, checkRemoveInstance does not delete the row a second time and
        // only decides on the record. If a loan or a sample in memory keeps the record, *removed
        // stays 0 and the loop tries the next key.
        i->rowExists = 0;
        if (!WriterHistoryOdbcPlugin_checkRemoveInstance(removed, h, i, 1, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, method, "check remove instance");
            return 0;
        }
    }
    return 1;
}

/* Every registered (alive or disposed) instance without samples goes. */
int32_t deleteUnusedRegistered(int32_t *removed, struct WriterHistoryOdbc *h, struct VRAKWorker *worker,
                               const char *method) noexcept
{
    struct MIGRtpsKeyHash keys[kKeyBatch];
    int32_t keyCount = 0;
    if (!collectKeys(h, h->statements.selectAliveOrDisposedInstanceStmt, keys, &keyCount, method,
                     "select alive or disposed instances", "fetch alive or disposed instance")) {
        return 0;
    }
    // Unlike the unregistered case this loop goes on after a removal and works through the whole
    // batch. A failure ends it with 0 even if instances went before, so *removed can be 1 together
    // with a result of 0.
    for (int32_t k = 0; k < keyCount; ++k) {
        uint32_t samples = 0;
        setKeyParameter(h, &keys[k]);
        if (!countRowSamples(h, &samples, method)) return 0;
        if (samples != 0) continue;
        void *cached = nullptr;
        if (!WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &keys[k])) {
            if (!deleteUncachedRow(removed, h, &keys[k], worker, method)) return 0;
            continue;
        }
        // purgeInstance does not ask the listener itself, so the question has to be put here,
        // before anything is deleted.
        if (!onReplace(h, &keys[k], worker)) {
            logKeyHash(method, ORX_LOG_BIT_FATAL, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Instance with key hash %s\n",
                       &keys[k]);
            return 0;
        }
        if (WriterHistoryOdbcPlugin_purgeInstance(&h->plugin->parent, h, &keys[k], worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            logKeyHash(method, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                       "Purging instance with key hash %s. Exceeded the number of sample in the queue "
                       "(writer_qos.resource_limits.max_samples)\n",
                       &keys[k]);
            return 0;
        }
        *removed = 1;
    }
    return 1;
}

/* Gives back the loan of the instance an iteration handed out last. false
 * (logged) when the loan could not be returned. */
bool returnIterationLoan(struct WriterHistoryOdbc *h, struct VRAKWorker *worker, const char *method) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (s->iterationInstance == nullptr) return true;
    int32_t removed = 0;
    struct WriterHistoryOdbcInstance *current = s->iterationInstance;
    // Cleared before the loan goes back: returning the last loan can free the record, and the
    // history must not keep a pointer to it. It also keeps a later call from returning the same
    // loan twice.
    s->iterationInstance = nullptr;
    if (WriterHistoryOdbcPlugin_returnInstanceLoan(&h->plugin->parent, &removed, h, current, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "return instance loan");
        return false;
    }
    return true;
}

/* Ends an iteration of either kind: the current instance's loan back, the
 * cursor closed. */
int32_t endIteration(struct WriterHistoryOdbc *h, int32_t bySn, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_endInstanceIterationWithParams";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    // The loan goes back before the cursor is closed and the open flag is cleared. After a failure
    // the flag stays set, and the history is refused anyway.
    if (!returnIterationLoan(h, worker, METHOD_NAME)) return failHistory(h);
    if (h->settings.keyed) {
        DLDRIVERSqlHandle stmt =
            bySn ? h->statements.selectInstanceIterationBySnStmt : h->statements.selectInstanceIterationStmt;
        // The statement is null when it was not prepared for this writer, as can happen for the
        // iteration by SN; then there is no cursor to close.
        if (stmt != nullptr &&
            !odbcOk(h, stmt, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), METHOD_NAME, "close cursor"))
            return failHistory(h);
    }
    // Each kind of iteration has its own flag, and purgeInstance refuses to work while either is
    // set. A caller that leaves out the end call therefore blocks purges.
    if (bySn) {
        s->snIterationOpen = 0;
    } else {
        s->instanceIterationOpen = 0;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Lends out one instance a call and first takes back the one lent by the call before. An instance
// is thus valid only until the next call or the end of the iteration, and the caller must not
// return its loan itself. The end is reported as success with *out null; the cursor then stays
// open until the iteration is ended.
int32_t nextInstanceWithParams(struct WriterHistoryOdbcInstance **out, struct WriterHistoryOdbc *h, int32_t bySn,
                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_nextInstanceWithParams";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    *out = nullptr;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    if (!returnIterationLoan(h, worker, METHOD_NAME)) return failHistory(h);
    if (!h->settings.keyed) {
        // A writer without key has no cursor to read. Its one instance is handed out at most once,
        // steered by singleInstanceReturned, which the begin functions set.
        if (!s->singleInstanceReturned && s->singleInstance != nullptr && s->instanceCount != 0) {
            s->singleInstanceReturned = 1;
            ++s->singleInstance->loanCount;
            s->iterationInstance = s->singleInstance;
            *out = s->singleInstance;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    DLDRIVERSqlHandle stmt =
        bySn ? h->statements.selectInstanceIterationBySnStmt : h->statements.selectInstanceIterationStmt;
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, METHOD_NAME, "fetch");
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct MIGRtpsKeyHash key;
    // The order of the conditions matters: the row buffer is read only after the verdict has shown
    // that there is a row. The integers are converted before the key hash is taken from its
    // column.
    if (verdict == WRITER_HISTORY_ODBC_REFUSED || !WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(h) ||
        !WriterHistoryOdbc_keyHashFromColumn(&key, &h->rows.instance->keyHash, h->rows.lengths.keyHashFetch)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "copy instance bigints");
        (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
        return failHistory(h);
    }
    void *cached = nullptr;
    struct WriterHistoryOdbcInstance *i = nullptr;
    // A record already in the cache is used as it is and the fetched values are ignored. Adding
    // the row again would give one key two records with separate loan and sample counts.
    if (WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, &key)) {
        i = (struct WriterHistoryOdbcInstance *)cached;
    } else {
        /* The count statement's key parameter; the fetched row stays in the
         * row buffer for the copy. */
        setKeyParameter(h, &key);
        if (WriterHistoryOdbcPlugin_instanceCacheAdd(&i, h, 0, nullptr, nullptr, 1, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "add instance to cache");
            return failHistory(h);
        }
    }
    // The loan keeps checkRemoveInstance from freeing the record while the caller works with it;
    // iterationInstance remembers it for the next call to give back.
    ++i->loanCount;
    s->iterationInstance = i;
    *out = i;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Adds an instance the caller knows to be absent; registerInstance has looked it up. Lists and
// counters change only after the record and the row are in place, so a failure before that leaves
// them as they were. The timestamp is read without a null check when the order is by source
// timestamp per instance, so it must be given then.
int32_t WriterHistoryOdbcPlugin_addInstance(struct WriterHistoryOdbcInstance **out, struct WriterHistoryOdbc *h,
                                            const struct MIGRtpsKeyHash *keyHash, void *ownerArgument,
                                            const struct ORXNtpTime *sourceTimestamp,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_addInstance";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    *out = nullptr;
    // A maximum of -1 means no limit. The comparison uses all instances held, registered or not,
    // so unregistered ones that still have samples or a row take up room as well.
    if (s->limits.maxInstances != -1 && s->instanceCount >= s->limits.maxInstances) {
        /* Room for one instance first: unused instances, replacement under
         * the writer's kind, the oldest reclaimable samples. */
        const int32_t room = WriterHistoryOdbcPlugin_createResources(h, 1, 0, 1, 1, worker);
        // FULL is passed on without a warning. For the other failures refuseNewInstance finds the
        // cause in the counters, logs it and chooses the code.
        if (room == ZEPH_WRITERHISTORY_RETCODE_FULL) return room;
        if (room != ZEPH_WRITERHISTORY_RETCODE_OK) return refuseNewInstance(h, METHOD_NAME);
    }
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (!h->settings.keyed) {
        // The record of a writer without key is there from the start and is only given its key. If
        // the listener refuses it, its code is returned unchanged and the instance is not counted.
        i = s->singleInstance;
        i->keyHash = *keyHash;
        if (h->listener.initializeInstance != nullptr) {
            const int32_t rc = h->listener.initializeInstance(&h->listener, i, 1, ownerArgument, worker);
            if (rc != 0) return rc;
        }
    } else {
        // Only the key hash is filled in; the rest of the template is zero. The cache builds the
        // record from it, unlike in the iteration, where no template is passed and the record
        // comes from the row buffer.
        struct WriterHistoryOdbcInstance source = {};
        source.keyHash = *keyHash;
        const int32_t rc = WriterHistoryOdbcPlugin_instanceCacheAdd(&i, h, 1, ownerArgument, &source, 1, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "add instance to cache");
            return rc;
        }
    }
    i->registered = 1;
    if (h->settings.keyed && h->settings.destinationOrderKind == 1 && h->settings.destinationOrderScope == 0) {
        i->lastSourceTimestamp = *sourceTimestamp;
    }
    i->nonReclaimableCount = 0;
    setNextDeadline(h, i);
    // The row is written before the instance enters lists and counters. If that fails, taking the
    // record out of the cache again is enough, with no statistic to correct.
    if (h->settings.keyed && !writeInstanceRow(h, i, METHOD_NAME)) {
        if (!WriterHistoryOdbcCache_removeNode(&h->instanceCache, i, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "remove instance from cache");
        }
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->settings.inMemoryState) {
        // A new instance has no samples yet, so it joins the list of alive instances and also that
        // of the empty ones.
        WriterHistoryOdbcInstanceList_append(&s->aliveList, &i->orderedLink);
        WriterHistoryOdbcInstanceList_append(&s->aliveEmptyList, &i->emptyLink);
    }
    ++s->instanceCount;
    ++s->registeredInstanceCount;
    raise(&s->aliveInstances, &s->alivePeak);
    *out = i;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_registerInstance(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                 const struct MIGRtpsKeyHash *keyHash, void *ownerArgument,
                                                 const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *now,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_registerInstance";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    // The one instance of a writer without key is added once. Later registrations succeed at once,
    // without touching the times or checking the timestamp.
    if (!h->settings.keyed && s->instanceCount != 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // The time must be set before the instance is added, because setNextDeadline counts from it.
    // Without a time from the caller the system clock is read.
    if (now != nullptr) {
        s->currentTime = *now;
    } else {
        (void)ORXOsapiUtility_getTime(&s->currentTime);
    }
    s->lastOperationTime = s->currentTime;
    const TimestampVerdict v = checkSourceTimestamp(h, keyHash, sourceTimestamp, worker, METHOD_NAME);
    // Only a failed lookup refuses the history. A timestamp that is too old is reported to the
    // caller, and the next registration may succeed.
    if (v.result == ZEPH_WRITERHISTORY_RETCODE_ERROR) return failHistory(h);
    if (v.result != ZEPH_WRITERHISTORY_RETCODE_OK) return v.result;
    if (h->settings.keyed) {
        struct WriterHistoryOdbcInstance *i = v.instance;
        // The timestamp check may already have searched for the instance; its answer is reused,
        // including the answer that there is none.
        if (!v.lookedUp) {
            const int32_t found = WriterHistoryOdbcPlugin_instancePresent(&i, h, keyHash, worker);
            if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND)
                return failHistory(h);
        }
        if (i != nullptr) return reregister(h, i, sourceTimestamp, v.instanceTakes, METHOD_NAME);
    }
    struct WriterHistoryOdbcInstance *added = nullptr;
    // Passes the history's last timestamp instead of the caller's pointer, which may be null. If a
    // timestamp was given and accepted as the newest, the two are equal.
    return WriterHistoryOdbcPlugin_addInstance(&added, h, keyHash, ownerArgument, &h->lastSourceTimestamp, worker);
}

// With noLoan 0 a successful call lends the instance, and returnInstanceLoan has to follow once
// for each such call. With noLoan set nothing holds the record, so the pointer must not be kept
// across calls that may remove instances.
int32_t WriterHistoryOdbcPlugin_findInstance(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbcInstance **out,
                                             struct WriterHistoryOdbc *h, const struct MIGRtpsKeyHash *keyHash,
                                             int32_t noLoan) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_findInstance";
    *out = nullptr;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (!h->settings.keyed) {
        // The record exists even before its registration, so the instance count is tested first;
        // without that test a key left in the unused record could match.
        if (h->state.instanceCount != 0 && sameKey(keyHash, &h->state.singleInstance->keyHash))
            i = h->state.singleInstance;
    } else {
        const int32_t found = WriterHistoryOdbcPlugin_instancePresent(&i, h, keyHash, nullptr);
        if (found != ZEPH_WRITERHISTORY_RETCODE_OK && found != ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND)
            return failHistory(h);
    }
    if (i == nullptr) return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
    if (!noLoan) ++i->loanCount;
    *out = i;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Giving back the last loan is the moment to see whether the instance can go, since the loan may
// have been the last thing that kept it. When *removed is 1 the record has been freed and the
// caller's pointer must not be used again. The listener is not asked, as nothing is being
// replaced.
int32_t WriterHistoryOdbcPlugin_returnInstanceLoan(struct ZEPH_WriterHistory_Plugin *, int32_t *removed,
                                                   struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *i,
                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_returnInstanceLoan";
    *removed = 0;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    if (i->loanCount > 0) --i->loanCount;
    if (h->settings.keyed && i->loanCount == 0 &&
        !WriterHistoryOdbcPlugin_checkRemoveInstance(removed, h, i, 0, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "check removal for instance");
        return failHistory(h);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_beginInstanceIteration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                       const struct MIGRtpsKeyHash *firstKeyHash, int32_t closeOpen,
                                                       struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_beginInstanceIteration";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    DLDRIVERSqlHandle stmt = h->statements.selectInstanceIterationStmt;
    // ODBC does not allow a statement to be executed again while its cursor is open, so a caller
    // that may start over an unfinished iteration has to pass closeOpen.
    if (h->settings.keyed && s->instanceIterationOpen && closeOpen &&
        !odbcOk(h, stmt, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), METHOD_NAME, "close cursor")) {
        return failHistory(h);
    }
    s->instanceIterationOpen = 1;
    s->iterationInstance = nullptr;
    if (!h->settings.keyed) {
        // The flag is set when there is nothing to hand out: no instance yet, or a start key that
        // is not the instance's. With one instance and no start key it becomes 0, and the first
        // call of nextInstance returns that instance.
        s->singleInstanceReturned =
            s->instanceCount == 0 || (firstKeyHash != nullptr && !sameKey(firstKeyHash, &s->singleInstance->keyHash));
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct MIGRtpsKeyHash first = {};
    if (firstKeyHash != nullptr) first = *firstKeyHash;
    setKeyParameter(h, &first);
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "select instances")) {
        s->instanceIterationOpen = 0;
        return failHistory(h);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_beginInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *,
                                                           struct WriterHistoryOdbc *h,
                                                           const struct VRAKSequenceNumber *firstSn,
                                                           struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_beginInstanceIterationBySn";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    DLDRIVERSqlHandle stmt = h->statements.selectInstanceIterationBySnStmt;
    s->iterationInstance = nullptr;
    if (!h->settings.keyed) {
        s->snIterationOpen = 1;
        s->singleInstanceReturned = s->instanceCount == 0;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (stmt == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION; /* instances not ordered by SN */
    // Without a start SN the iteration begins at 0. The parameter must be set before the
    // execution, which reads it.
    h->rows.parameters.targetSn = firstSn != nullptr ? WriterHistoryOdbc_snToBigint(firstSn) : 0;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "select instances")) {
        return failHistory(h);
    }
    // Set only after the select has succeeded, so a failed begin does not count as an open
    // iteration.
    s->snIterationOpen = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_nextInstance(struct ZEPH_WriterHistory_Plugin *,
                                             struct WriterHistoryOdbcInstance **instance, struct WriterHistoryOdbc *h,
                                             struct VRAKWorker *worker) noexcept
{
    return nextInstanceWithParams(instance, h, 0, worker);
}

int32_t WriterHistoryOdbcPlugin_nextInstanceBySn(struct ZEPH_WriterHistory_Plugin *,
                                                 struct WriterHistoryOdbcInstance **instance,
                                                 struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    return nextInstanceWithParams(instance, h, 1, worker);
}

int32_t WriterHistoryOdbcPlugin_endInstanceIteration(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                                     struct VRAKWorker *worker) noexcept
{
    return endIteration(h, 0, worker);
}

int32_t WriterHistoryOdbcPlugin_endInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *,
                                                         struct WriterHistoryOdbc *h,
                                                         struct VRAKWorker *worker) noexcept
{
    return endIteration(h, 1, worker);
}

// Works in two steps, first the row and then the record, and the second can wait for a later call.
// The result is 0 on failure and 1 otherwise; only *removed tells whether the record is gone.
// After a 1 there the caller must not touch the instance.
int32_t WriterHistoryOdbcPlugin_checkRemoveInstance(int32_t *removed, struct WriterHistoryOdbc *h,
                                                    struct WriterHistoryOdbcInstance *i, int32_t callOnReplace,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_checkRemoveInstance";
    *removed = 0;
    // The row goes once the instance is unregistered and none of its samples has a row. With 3
    // samples and a deletedRowCount of 3 the row is deleted, while the record stays for the 3
    // samples still in memory; with a deletedRowCount of 1 both stay. An instance without samples
    // passes as 0 equals 0.
    if (i->rowExists && !i->registered && i->deletedRowCount == (int32_t)i->sampleCount) {
        if (!executeOnKey(h, h->statements.deleteInstanceStmt, &i->keyHash, METHOD_NAME, "delete instance")) return 0;
        i->rowExists = 0;
        if (!h->settings.inMemoryState && i->disposed) {
            (void)WriterHistoryOdbcDisposedInstanceCache_remove(&h->disposedInstances, &i->keyHash);
        }
    }
    // Each of these reasons alone keeps the record, and that is a success, not an error. The
    // instance of a writer without key is not held by the cache, so it must not reach the removal
    // below.
    if (i->rowExists || i->loanCount > 0 || i->sampleCount > 0 || i->sampleLoanCount > 0 || !h->settings.keyed) {
        return 1;
    }
    if (callOnReplace && !onReplace(h, &i->keyHash, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "on replace instance");
        return 0;
    }
    // The statistic and the lists read the record's flags and links, so both come before the
    // removal that frees it.
    lowerStateStatistic(h, i);
    WriterHistoryOdbc_unlinkInstance(h, i);
    if (!WriterHistoryOdbcCache_removeNode(&h->instanceCache, i, worker)) { /* frees the record */
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "remove instance from cache");
        return 1;
    }
    *removed = 1;
    --h->state.instanceCount;
    return 1;
}

// Removes an instance whether or not it is registered or has samples. The checks come first and
// change nothing; then the samples leave memory, the rows leave the database and the record leaves
// the cache. A failure after the checks leaves memory and database out of step, which is why it
// refuses the history.
int32_t WriterHistoryOdbcPlugin_purgeInstance(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryOdbc *h,
                                              const struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_purgeInstance";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t pre = WriterHistoryOdbc_preamble(h, METHOD_NAME);
    if (pre != ZEPH_WRITERHISTORY_RETCODE_OK) return pre;
    // An open iteration holds a cursor on the rows and may have lent out a record, so nothing is
    // purged until each kind of iteration has ended.
    if (s->instanceIterationOpen || s->snIterationOpen || s->sampleIterationOpen) {
        return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
    }
    struct WriterHistoryOdbcInstance *i = nullptr;
    if (!h->settings.keyed) {
        if (s->instanceCount != 0 && sameKey(keyHash, &s->singleInstance->keyHash)) i = s->singleInstance;
    } else if (WriterHistoryOdbcPlugin_instancePresent(&i, h, keyHash, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        i = nullptr;
    }
    if (i == nullptr) return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
    if (!h->settings.keyed && i->sampleCount != 0) {
        /* A writer without key has no key column to delete its instance's
         * samples by; its samples leave by acknowledgement and lifespan. */
        logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "purge of the instance of a writer without key");
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    /* Checked whole before anything leaves: a loaned sample keeps all. */
    if (instanceSampleOnLoan(h, i)) return ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION;
    // Remembered here because the record is freed before the registered count is lowered.
    const bool wasRegistered = i->registered != 0;
    // Memory comes first: dropCachedSample takes samples without a row out of the counts, so that
    // the deleted rows then account for the remainder. If it fails, no statement is run.
    if (!dropInstanceSamplesFromMemory(h, i, worker, METHOD_NAME) || !deleteInstanceRows(h, i, METHOD_NAME)) {
        return failHistory(h);
    }
    // The instance of a writer without key stays, along with its place in the counters; for a
    // keyed writer the record goes as well.
    if (h->settings.keyed) {
        lowerStateStatistic(h, i);
        WriterHistoryOdbc_unlinkInstance(h, i);
        if (WriterHistoryOdbcCache_removeNode(&h->instanceCache, i, worker)) {
            --s->instanceCount;
            if (wasRegistered) --s->registeredInstanceCount;
        } else {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "remove instance from cache");
        }
    }
    struct VRAKSequenceNumber first;
    // The purged samples may have included the first available one, so it is worked out again
    // after the rows are gone.
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "compute first available sn");
        return failHistory(h);
    }
    // Without in-memory state, samples outside the cache were deleted without correcting the
    // non-reclaimable count, so it is taken anew. With in-memory state it was kept right sample by
    // sample.
    if (!h->settings.inMemoryState && !WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "get non reclaimable sample count");
        return failHistory(h);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The return value is 0 on failure and 1 otherwise; whether room was made is told by *removed
// alone. A writer without key has nothing to remove and succeeds at once.
int32_t WriterHistoryOdbcPlugin_deleteUnusedInstances(int32_t *removed, struct WriterHistoryOdbc *h,
                                                      int32_t alsoRegistered, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_deleteUnusedInstances";
    *removed = 0;
    if (!h->settings.keyed) return 1;
    if (h->settings.inMemoryState) {
        return deleteUnusedWithInMemoryState(removed, h, alsoRegistered, worker, METHOD_NAME);
    }
    if (!deleteUnusedUnregistered(removed, h, worker, METHOD_NAME)) return 0;
    // Registered instances are touched only when no unregistered one could go, the caller allows
    // it and the writer is set to replace empty instances.
    if (*removed || !alsoRegistered || !h->state.limits.emptyInstanceReplacement) return 1;
    return deleteUnusedRegistered(removed, h, worker, METHOD_NAME);
}
