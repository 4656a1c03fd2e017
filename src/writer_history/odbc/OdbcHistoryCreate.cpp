/* Creation of a durable history (slot createHistory): the writer's
 * property and attributes read into the history record, a private or
 * shared connection, the pools, caches and row buffers, the tables and the
 * writer-history row, the prepared statements, the acknowledgement and
 * durable-subscription bookkeeping, the deferred events and, when the
 * writer's rows were found with "restore" 1, the restore.
 *
 * A failure undoes the creation through the teardown's cleanup on its
 * error path. What the cleanup may drop is recorded here: whether the
 * writer-history row existed before this creation. A history stored by an
 * earlier run is known by its row, so when the row was there, neither it
 * nor any table of the writer is dropped on the error path, whichever step
 * failed (restore 0 may already have reset them; they are kept as reset).
 *
 * Runs on the caller's thread; the plug-in mutex is held only while the
 * history record is taken and while the connection is found or opened.
 */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

// The largest remainder, 999 ms, gives 4290617088, which still fits in the 32-bit fraction.
constexpr uint32_t kMsToFraction = 4294912u; /* the system's millisecond-to-fraction factor */
// Added to the maximum of the sample cache to size the sample pool, so records can exist outside a
// full cache: a cache of 32 gets a pool of 66.
constexpr int32_t kSamplePoolSpare = 34;
// The same spare for instances: a cache of 32 gets a pool of 34.
constexpr int32_t kInstancePoolSpare = 2;
constexpr uint32_t kDefaultKeepDurationStepFraction = 429496u; /* 0.0001 s */

// Every failure logged through here is fatal level; refusals of the caller's input use the error
// level directly instead.
void fail(const char *text) noexcept { logOdbcFailure(ORX_LOG_BIT_FATAL, kCreateHistoryMethod, text); }

// 1500 ms becomes 1 s and a fraction of 500 * 4294912 = 2147456000, marginally under one half.
// Expects ms >= 0, which the attribute rules guarantee for both periods.
struct ORXNtpTime millisecondsToTime(int32_t ms) noexcept { return {ms / 1000, (uint32_t)(ms % 1000) * kMsToFraction}; }

bool isUnsetSn(const struct VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

/* The SN of a new history's first sample. */
struct VRAKSequenceNumber firstSnOf(const struct ZEPH_WriterHistory_Property *p) noexcept
{
    // An unset first SN starts the history at 1; initializeState() and initializeOperationState()
    // both come here so that their SNs agree.
    return isUnsetSn(p->firstSn) ? VRAKSequenceNumber_fromBits(1) : p->firstSn;
}

bool takeMutex(struct WriterHistoryOdbcPlugin *plugin) noexcept
{
    // The wait is bounded by the plug-in's timeout, so a creation can fail here without having
    // touched anything that the mutex guards.
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "take plugin mutex");
        return false;
    }
    return true;
}

bool giveMutex(struct WriterHistoryOdbcPlugin *plugin) noexcept
{
    if (ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "give plugin mutex");
        return false;
    }
    return true;
}

/* The settings that the property decides; false for a property whose
 * encapsulations the history cannot hold. */
bool settingsFromProperty(struct WriterHistoryOdbcSettings *s, const struct ZEPH_WriterHistory_Property *p) noexcept
{
    const int32_t count = p->encapsulationCount;
    // The count is checked first because it bounds the writes to the fixed arrays below. The key
    // sizes may be missing for a keyless writer only, since only a keyed one reads them.
    if (count < 1 || count > WRITER_HISTORY_ODBC_ENCAPSULATION_MAX || p->encapsulations == nullptr ||
        p->maxSerializedSampleSizes == nullptr || (!p->keyless && p->maxSerializedKeySizes == nullptr)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "encapsulations");
        return false;
    }
    s->keyed = p->keyless ? 0 : 1;
    s->encapsulationCount = count;
    for (int32_t i = 0; i < count; ++i) {
        s->encapsulationIds[i] = p->encapsulations[i].encapsulationId;
        s->sampleDataSize[i] = p->maxSerializedSampleSizes[i].size;
        s->keyDataSize[i] = s->keyed ? p->maxSerializedKeySizes[i].size : 0;
        // A negative size is refused here, so the later comparisons and buffer sizes can rely on
        // values of 0 or more.
        if (s->sampleDataSize[i] < 0 || s->keyDataSize[i] < 0) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "encapsulation sizes");
            return false;
        }
    }
    // A negative size counts as no inline QoS and is not an error.
    s->inlineQosSize = p->inlineQosSize > 0 ? p->inlineQosSize : 0;
    s->appAck = p->appAckEnabled ? 1 : 0;
    s->durableSubscriptions = p->durableSubscriptionsEnabled ? 1 : 0;
    // SN tracking per instance needs a key, so a keyless writer gets 0 even when the property
    // enables it.
    s->instanceSnTracked = s->keyed && p->keyedListBySnEnabled ? 1 : 0;
    s->keepsReclaimable = p->keepAcknowledgedSamples ? 1 : 0;
    s->lifespanBySourceTime = p->useSourceTimestamp ? 1 : 0;
    s->keepsVirtualWriterList = p->virtualWriterListEnabled ? 1 : 0;
    s->destinationOrderKind = p->destinationOrderKind;
    s->destinationOrderScope = p->destinationOrderScopeWriter;
    /* Valid during creation only: cleared once the row is written. */
    s->writerCryptoTokens = p->cryptoTokens;
    return true;
}

/* The property copy keeps no pointer into the driver's records. */
void copyProperty(struct WriterHistoryOdbc *h, const struct ZEPH_WriterHistory_Property *p) noexcept
{
    // The structure is copied whole first, then each pointer that belongs to the caller is
    // cleared, with its count where it has one. A pointer added to the property has to be cleared
    // here as well, or it would dangle after the creation returns.
    h->property = *p;
    h->property.encapsulations = nullptr;
    h->property.maxSerializedSampleSizes = nullptr;
    h->property.maxSerializedKeySizes = nullptr;
    h->property.nonCacheableSessionIds = nullptr;
    h->property.nonCacheableSessionCount = 0;
    h->property.cryptoTokens = {0, nullptr};
    h->property.driverScratch32 = 0;
    h->property.driverScratch64 = 0;
    // Infinite delay means that nothing is purged. For a keyless writer this replaces whatever the
    // caller set, so setUpDisposedInstances() neither refuses the value nor uses the
    // disposed-instance cache.
    if (p->keyless) {
        h->property.autopurgeDisposedInstancesDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
    }
}

/* Sequence numbers, flags and keep-duration step of a new history (the
 * state its operations share is set up with the pools). */
void initializeState(struct WriterHistoryOdbc *h) noexcept
{
    // Reads the history's own copy, so copyProperty() must have run.
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    // The same pattern that isUnsetSn() recognises: no coherent set is open yet.
    const struct VRAKSequenceNumber unknown = {-1, 0xFFFFFFFFu};
    const struct VRAKSequenceNumber next = firstSnOf(p);
    h->removalSn = next;
    h->firstNonReclaimableSessionSn = next;
    h->lastAvailableSn = VRAKSequenceNumber_fromBits(0);
    h->coherentSetFirstSn = unknown;
    h->groupCoherentSetFirstSn = unknown;
    // Starts as set for a writer with application acknowledgement; restore() sets it back to 0
    // when stored rows are loaded.
    h->skipOwnWriterAck = p->appAckEnabled ? 1 : 0;
    // Guards the division below; an unlimited or zero maximum takes the fixed default step
    // instead.
    if (p->maxSamples > 0) {
        /* 48.16 fixed point. */
        const int64_t fixed = (int64_t)(((uint64_t)p->keepDurationMin.sec << 16) | (p->keepDurationMin.frac >> 16));
        // Spreads the minimum keep duration evenly over the samples. With 1 s and maxSamples 100,
        // fixed is 65536 and step is 655, so the result is 0 s and a fraction of 655 << 16, about
        // 0.00999 s. The division rounds down, so 100 steps never exceed the duration.
        const int64_t step = fixed / p->maxSamples;
        h->keepDurationStep = {step >> 16, (uint32_t)(step & 0xFFFF) << 16};
    } else {
        h->keepDurationStep = {0, kDefaultKeepDurationStepFraction};
    }
}

/* The counts, lists and SNs the instance and sample operations share, for
 * an empty history. 1 or 0 (nothing left allocated). */
int32_t initializeOperationState(struct WriterHistoryOdbc *h) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    // Limits not set below stay zero.
    struct WriterHistoryOdbcStateLimits limits = {};
    limits.maxInstances = p->maxInstances;
    limits.maxSamples = p->maxSamples;
    limits.initialSamples = p->initialSamples;
    ORXNtpTime_setInfinite(&limits.deadlinePeriod);
    limits.sourceTimestampTolerance = p->sourceTimestampTolerance;
    limits.lifespan = p->lifespan;
    limits.emptyInstanceReplacement = p->instanceReplacementLists != 0 ? 1 : 0;
    // Runs before the assignments that follow, because they refine the state that it sets up.
    if (!WriterHistoryOdbcHistoryState_initialize(h, &limits)) return 0;
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    // The next SN and both non-reclaimable bounds start at the same value: in an empty history
    // nothing lies below the first sample to be written.
    s->nextSn = firstSnOf(p);
    s->firstAvailableSn = VRAKSequenceNumber_fromBits(1);
    s->firstNonReclaimableSnByAck = s->nextSn;
    s->firstNonReclaimableSnByKeepDuration = s->nextSn;
    s->keepDurationMode = 1;
    s->keepDuration = p->keepDurationMin;
    return 1;
}

/* A shared connection whose last history was pre-destroyed has no commit
 * event any more; the next history on it posts it again. */
bool resumeTimedCommits(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcDatabaseConnection *connection) noexcept
{
    // A checkpoint period of zero means that the connection has no timed commits, so there is
    // nothing to resume. The state is read with acquire order because other threads can change it.
    // A commit event that is still posted must not be posted a second time.
    const bool timed = connection->checkpointPeriod.sec != 0 || connection->checkpointPeriod.frac != 0;
    if (!timed || __atomic_load_n(&connection->commitEventState, __ATOMIC_ACQUIRE) != WRITER_HISTORY_ODBC_EVENT_NONE) {
        return true;
    }
    if (!WriterHistoryOdbcPlugin_addEvent(h->plugin, h, connection, &h->plugin->commitTransactionListener)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, kCreateHistoryMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                      "commit event");
        return false;
    }
    return true;
}

/* The history's connection: the shared one of (DSN, exclusive area) with
 * one more reference, or a new one. */
bool obtainConnection(struct WriterHistoryOdbc *h, const struct ZEPH_WriterHistory_AttributeSeq *seq,
                      struct VRAKExclusiveArea *area) noexcept
{
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    const int32_t shared = h->attributes.shared;
    // Held over the lookup, the opening and the insertion together. If it were released in
    // between, two creations with the same DSN and area could both miss in the set and each open a
    // connection.
    if (!takeMutex(plugin)) return false;
    struct WriterHistoryOdbcDatabaseConnection *connection = nullptr;
    bool ok = true;
    if (shared) {
        /* The lookup key: only the DSN and the area are compared. */
        struct WriterHistoryOdbcDatabaseConnection key;
        // Not null: createHistory refuses a missing dsn before it gets here.
        const char *dsn = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(seq, "dsn");
        key.exclusiveArea = area;
        // The text has to fit with its terminator, so a length equal to the buffer size is already
        // too long. It is refused and not cut, because a shortened DSN could match the connection
        // of another database.
        if (strlen(dsn) >= sizeof(key.dsn)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                          "%s", "DSN string");
            ok = false;
        } else {
            memcpy(key.dsn, dsn, strlen(dsn) + 1);
            struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&plugin->connectionSet, &key);
            if (node != nullptr) {
                connection = (struct WriterHistoryOdbcDatabaseConnection *)node->userData;
                // The reference is counted before the commit event is posted and taken back if
                // that fails. Clearing the pointer then keeps undo() from releasing a reference
                // that this history does not hold.
                ++connection->referenceCount;
                ok = resumeTimedCommits(h, connection);
                if (!ok) {
                    --connection->referenceCount;
                    connection = nullptr;
                }
            }
        }
    }
    // Reached with ok for a private connection, or for a shared one that the set does not hold
    // yet. A failed resume leaves ok false, so no second connection is opened in its place.
    if (ok && connection == nullptr) {
        if (!WriterHistoryOdbcPlugin_createDatabaseConnection(&connection, plugin, h, shared, area, seq)) {
            fail("create database connection");
            ok = false;
        } else if (shared) {
            int32_t existed = 0;
            if (VRAKSkiplist_assertNodeEA(&plugin->connectionSet, &existed, connection, 0, 0) == nullptr) {
                fail("VRAKSkiplist_assertNodeEA on database connection");
                (void)WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin, connection, 1, 1);
                // The connection has been cleaned up already; a pointer left here would make
                // undo() do it again.
                connection = nullptr;
                ok = false;
            }
        }
    }
    // Stored and attached before the mutex is given back, also when giving it back fails, so
    // undo() sees the connection and can detach and release it.
    h->connection = connection;
    if (connection != nullptr) WriterHistoryOdbcPlugin_attachHistory(connection, h);
    // giveMutex() stands first on purpose: with the operands swapped, a failure above would return
    // with the mutex still held.
    return giveMutex(plugin) && ok;
}

/* Pools, caches and the serialization-buffer allocator. */
bool createPoolsAndCaches(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcSettings *s = &h->settings;
    const struct WriterHistoryOdbcHistoryAttributes *a = &h->attributes;
    struct WriterHistoryOdbcPoolSizes sizes;
    // One record more than the initial cache size. A keyless writer has a single instance, so its
    // pool is fixed at 1.
    sizes.instanceInitial = s->keyed ? a->instanceCacheInitSize + 1 : 1;
    sizes.instanceMaximal =
        !s->keyed ? 1 : (a->instanceCacheMaxSize < 0 ? -1 : a->instanceCacheMaxSize + kInstancePoolSpare);
    sizes.sampleInitial = a->sampleCacheInitSize + 1;
    // An unlimited cache (-1) needs an unlimited pool; adding the spare to it would give a limit
    // of 33.
    sizes.sampleMaximal = a->sampleCacheMaxSize < 0 ? -1 : a->sampleCacheMaxSize + kSamplePoolSpare;
    if (!WriterHistoryOdbcRecordPools_initialize(h, &sizes)) {
        fail("allocate buffer pool");
        return false;
    }
    // A keyless writer gets no instance cache, so h->instanceCache stays null for it. The callback
    // and h passed here are how an eviction gets back to this history.
    if (s->keyed &&
        !WriterHistoryOdbcCache_new(&h->instanceCache, WriterHistoryOdbcCache_compareKeyHash,
                                    WriterHistoryOdbcCache_canRemoveInstance,
                                    WriterHistoryOdbcPlugin_instanceCacheOnRemove, h, a->instanceCacheMaxSize)) {
        fail("create instance cache");
        return false;
    }
    if (!WriterHistoryOdbcCache_new(&h->sampleCache, WriterHistoryOdbcCache_compareSn,
                                    WriterHistoryOdbcCache_canRemoveSample, WriterHistoryOdbcPlugin_sampleCacheOnRemove,
                                    h, a->sampleCacheMaxSize)) {
        fail("create sample cache");
        return false;
    }
    // One allocator serves all encapsulations, so it is given the largest size and the largest
    // alignment found in any of them, even when they come from different ones.
    int32_t largestSize = 0;
    int32_t largestAlignment = 1;
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->sampleDataSize[i] > largestSize) largestSize = s->sampleDataSize[i];
    }
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        const int32_t alignment = h->encapsulationAlignments[i];
        if (alignment > largestAlignment) largestAlignment = alignment;
    }
    // A missing callback ends like a failed one. A creation without a listener therefore fails
    // here, since readInputs() then leaves the listener record zeroed.
    h->serializationAllocator =
        h->listener.createBufferPool != nullptr
            ? h->listener.createBufferPool(&h->listener, largestSize, largestAlignment, sizes.sampleInitial)
            : nullptr;
    if (h->serializationAllocator == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_CREATION_FAILURE_s, "newAllocator");
        return false;
    }
    // Comes after the allocator was sized and before the row buffers are set up. With a sample
    // size of 100000 and a limit of 4096, the serialization buffers hold 100000 bytes while the
    // settings used from here on say 4096. With -1 the sizes stay as they are.
    if (a->databaseSampleBufferMaxSize > 0) {
        for (int32_t i = 0; i < s->encapsulationCount; ++i) {
            if (s->sampleDataSize[i] > a->databaseSampleBufferMaxSize) {
                s->sampleDataSize[i] = a->databaseSampleBufferMaxSize;
            }
        }
    }
    if (!WriterHistoryOdbcRowBuffers_initialize(h)) {
        fail("allocate ODBC sample");
        return false;
    }
    /* After the row buffers: the one instance of a writer without key is
     * the instance row buffer. */
    if (!initializeOperationState(h)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_INIT_FAILURE_s, "sampleInfoList");
        return false;
    }
    return true;
}

// Does nothing when each operation commits by itself. Otherwise the work done so far on the
// transactional handle is made durable, so that it does not stay in an open transaction.
bool commitInCheckpointMode(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcDatabaseConnection *c = h->connection;
    if (c->perOperationCommit) return true;
    return WriterHistoryOdbcPlugin_handleODBCError(
               c->driver.SQLTransact(nullptr, c->transactionalHandle, DLDRIVER_SQL_COMMIT),
               ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->transactionalHandle, &c->driver, 0, 1, kCreateHistoryMethod,
               "commit transaction") != 0;
}

/* Whether the writer's WH row is there (the WH table exists by now). */
bool findWriterHistoryRow(struct WriterHistoryOdbc *h, bool *found) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    char sql[WRITER_HISTORY_ODBC_SQL_SIZE];
    if (!WriterHistoryOdbc_formatStatement(sql, sizeof(sql), "SELECT id FROM WH WHERE id='%s'", h->writerIdText)) {
        fail("sql string too long");
        return false;
    }
    const auto checked = [&](DLDRIVERSqlReturn rc, int32_t allowNoData, const char *action) {
        return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, h->directStatement,
                                                       odbc, allowNoData, 1, kCreateHistoryMethod, action) != 0;
    };
    // -3 is the ODBC length code for a null-terminated text.
    if (!checked(odbc->SQLExecDirect(h->directStatement, (unsigned char *)sql, -3), 0, "select writer history row")) {
        return false;
    }
    // No data is an expected answer here, so it is allowed in the check and read from rc
    // afterwards. The cursor is closed whatever the fetch returned, because the direct statement
    // is used again for the tables and the row.
    const DLDRIVERSqlReturn rc = odbc->SQLFetch(h->directStatement);
    const bool fetched = checked(rc, 1, "fetch writer history row");
    (void)odbc->SQLFreeStmt(h->directStatement, DLDRIVER_SQL_CLOSE);
    *found = rc != DLDRIVER_SQL_NO_DATA;
    return fetched;
}

/* The direct statement, the tables and the writer's row. */
bool createTables(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcDatabaseConnection *c = h->connection;
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    if (!WriterHistoryOdbcPlugin_handleODBCError(c->driver.SQLAllocStmt(c->autocommitHandle, &h->directStatement),
                                                 ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, c->autocommitHandle, &c->driver,
                                                 0, 1, kCreateHistoryMethod, "allocate statement")) {
        // Keeps a handle value left by the failed call from being taken for an allocated statement
        // during the cleanup.
        h->directStatement = nullptr;
        return false;
    }
    // Goes first, because the lookup of the row below needs the WH table to exist.
    if (!WriterHistoryOdbcPlugin_createWriterHistoryTable(h)) {
        fail("create writer history table");
        return false;
    }
    bool stored = true;
    // Has to run before createWriterHistoryRow(): afterwards the row would be there in both cases,
    // and a new history could not be told from a stored one.
    if (!findWriterHistoryRow(h, &stored)) return false;
    // Set before the objects are made, so a failure at any later step is covered. For a stored
    // history madeObjects stays 0 from the zeroed record, which tells the error path to drop
    // nothing.
    if (!stored) {
        h->madeObjects = WRITER_HISTORY_ODBC_MADE_ROW | WRITER_HISTORY_ODBC_MADE_INSTANCE_TABLE |
                         WRITER_HISTORY_ODBC_MADE_SAMPLE_TABLE | WRITER_HISTORY_ODBC_MADE_DUR_SUB_TABLE;
    }
    if (!WriterHistoryOdbcPlugin_createWriterHistoryRow(h)) {
        fail("create writer history row");
        return false;
    }
    if (s->keyed && !WriterHistoryOdbcPlugin_createInstanceTable(h)) {
        fail("create instance table");
        return false;
    }
    if (!WriterHistoryOdbcPlugin_createSampleTable(h)) {
        fail("create sample table");
        return false;
    }
    // With a maximum of 0 intervals there is nothing to store per subscription, so no table is
    // made even when durable subscriptions are on. The result of the drop in the other branch is
    // ignored, so it cannot fail the creation.
    if (s->durableSubscriptions && s->maxIntervals >= 1) {
        if (!WriterHistoryOdbcPlugin_createDurSubTable(h)) {
            fail("create durable subscription table");
            return false;
        }
    } else {
        (void)WriterHistoryOdbcPlugin_dropDurSubTable(h, 1);
    }
    return commitInCheckpointMode(h);
}

bool postEvent(struct WriterHistoryOdbc *h, struct ORXEventListener *listener, const char *what) noexcept
{
    if (!WriterHistoryOdbcPlugin_addEvent(h->plugin, h, h->connection, listener)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, kCreateHistoryMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                      what);
        return false;
    }
    return true;
}

/* The virtual-writer list, the remote-reader and durable-subscription
 * managers, and the refresh and acknowledgement events. */
bool createAcknowledgementState(struct WriterHistoryOdbc *h) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    const bool ackUsed = p->appAckEnabled || p->durableSubscriptionsEnabled;
    // The list is also wanted by two features that do not need acknowledgement; with none of the
    // four enabled, all pointers stay null and no event is posted.
    if (!ackUsed && !p->virtualWriterInfoListEnabled && !p->virtualWriterListEnabled) return true;
    // Null driver and handle, together with the null writer id below, go with the in-memory flag:
    // the list then gets no access to the database.
    const struct DLDRIVEROdbc *odbc = s->inMemoryState ? nullptr : &h->connection->driver;
    DLDRIVERSqlHandle handle = s->inMemoryState ? nullptr : h->connection->autocommitHandle;
    h->virtualWriterList = WriterHistoryVirtualWriterList_new(
        s->inMemoryState, p->virtualWriterListKind, &h->writerGuid, &h->virtualGuid,
        s->inMemoryState ? nullptr : h->writerIdText, p->maxSamples, p->initialSamples,
        p->virtualWriterListProperty.initial, p->virtualWriterListProperty.maximal, odbc, handle, p->appAckEnabled,
        p->durableSubscriptionsEnabled, nullptr);
    if (h->virtualWriterList == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_CREATION_FAILURE_s,
                                "virtual writer list");
        return false;
    }
    // readInputs() has cleared this flag for the in-memory mode, so the event is posted in
    // database mode only. The period is set before the posting, and periodicRefresh only once the
    // event is really there.
    if (h->refreshEventWanted) {
        h->refreshVirtualWriterInfoPeriod = millisecondsToTime(h->attributes.refreshPeriodMs);
        if (!postEvent(h, &h->plugin->refreshVirtualWriterInfoListener, "refresh virtual writer info event")) {
            return false;
        }
        h->periodicRefresh = 1;
    }
    // From here on the mode is always the database one, because the attributes force inMemoryState
    // to 0 when acknowledgement is used. That is why the connection's driver is passed without a
    // test of the mode.
    if (!ackUsed) return true;
    struct WriterHistoryRemoteReaderManagerProperty readers;
    readers.initialRemoteReaders = p->remoteReaderManagerProperty.initial;
    readers.maxRemoteReaders = p->remoteReaderManagerProperty.maximal;
    readers.maxAppAckRemoteReaders = p->remoteReaderListProperty.maximal;
    readers.maxVirtualWriters = p->virtualWriterListProperty.maximal;
    readers.maxSamples = p->maxSamples;
    // Gets the address of the next SN, not its value, so the operation state must be initialised
    // by now, and the list made above must exist as well.
    h->remoteReaderManager =
        WriterHistoryRemoteReaderManager_new(&readers, h->virtualWriterList, h->writerIdText, &h->virtualGuid,
                                             &h->connection->driver, h->connection->autocommitHandle, &h->state.nextSn);
    if (h->remoteReaderManager == nullptr) {
        fail("remote reader manager");
        return false;
    }
    h->ackPeriod = millisecondsToTime(h->attributes.ackPeriodMs);
    // A period of 0 posts no event; this includes each writer with a positive maxSamples, whose
    // period the attributes reset to 0.
    if (h->attributes.ackPeriodMs != 0 && !postEvent(h, &h->plugin->ackListener, "ack event")) return false;
    if (!p->durableSubscriptionsEnabled) return true;
    struct WriterHistoryDurableSubscriptionManagerProperty subscriptions;
    // Fields that are not assigned below are passed as zero and not as stack contents.
    memset(&subscriptions, 0, sizeof(subscriptions));
    subscriptions.maxVirtualWriters = p->virtualWriterListProperty.maximal;
    subscriptions.maxSamples = p->maxSamples;
    subscriptions.maxRemoteReaders = p->remoteReaderManagerProperty.maximal;
    subscriptions.maxIntervals = s->maxIntervals;
    subscriptions.ownVirtualGuid = h->virtualGuid;
    // Works on the same virtual-writer list as the remote-reader manager, so it is created after
    // the list.
    h->durableSubscriptionManager = WriterHistoryDurableSubscriptionManager_new(
        &subscriptions, h->virtualWriterList, h->writerIdText, &h->connection->driver, h->connection->autocommitHandle);
    if (h->durableSubscriptionManager == nullptr) {
        fail("durable subscription manager");
        return false;
    }
    return true;
}

// Looks at the seconds alone; the fraction does not matter once they reach the infinite value.
bool isInfinite(const struct ORXNtpTime &t) noexcept { return t.sec >= 0xFFFFFFFF; }

/* The disposed-instance cache and the durability-depth window. */
bool setUpDisposedInstances(struct WriterHistoryOdbc *h) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &h->property;
    const struct ORXNtpTime &delay = p->autopurgeDisposedInstancesDelay;
    const bool zero = delay.sec == 0 && delay.frac == 0;
    // A delay of 5 s is refused, as is one of 0 s with a non-zero fraction.
    if (!zero && !isInfinite(delay)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod,
                       "The ODBC writer-history plugin only supports an autopurge_disposed_instances_delay value of "
                       "zero or infinite");
        return false;
    }
    // Because of the check above, in use means a zero delay with the state in the database. The
    // cache is initialised in the other cases too, with size 0.
    const bool inUse = !isInfinite(delay) && !h->settings.inMemoryState;
    if (!WriterHistoryOdbcDisposedInstanceCache_initialize(&h->disposedInstances,
                                                           inUse ? h->attributes.disposedCacheMaxSize : 0)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_CREATION_FAILURE_s,
                                "disposed instance cache");
        return false;
    }
    h->disposedInstanceCacheInUse = inUse ? 1 : 0;
    if (!commitInCheckpointMode(h)) return false;
    const int32_t depth = p->durabilityWriterDepth;
    // Needed only when the durable depth is smaller than what the history keeps. Depth 1 with
    // history depth 10 is tracked, depth 10 with history depth 10 is not; under KEEP_ALL every
    // positive depth is. In database mode the flag stays 0.
    h->tracksDurabilityDepth = h->settings.inMemoryState && depth > 0 &&
                                       (p->historyKind == ZEPH_WRITER_HISTORY_KEEP_ALL || depth < p->historyDepth)
                                   ? 1
                                   : 0;
    return true;
}

// Runs last in the creation: it needs the prepared statements, the acknowledgement state and the
// disposed-instance cache to be set up. Any false result sends the creation to undo(), which keeps
// the stored tables.
bool restore(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    h->skipOwnWriterAck = 0;
    if (!WriterHistoryOdbcRestore_restoreCryptoTokens(h)) {
        fail("restore crypto tokens");
        return false;
    }
    if (h->settings.keyed && !WriterHistoryOdbcRestore_restoreInstances(h)) {
        fail("restore instances");
        return false;
    }
    if (!WriterHistoryOdbcRestore_restoreSamples(h, worker)) {
        fail("restore samples");
        return false;
    }
    /* With a zero autopurge delay the restored disposed instances whose
     * samples are all reclaimable go now, in both modes. */
    const struct ORXNtpTime &delay = h->property.autopurgeDisposedInstancesDelay;
    const bool purgeAtOnce = delay.sec == 0 && delay.frac == 0;
    if (h->settings.keyed && purgeAtOnce) {
        // A failure to reload this cache is logged and the restore goes on, whereas a failed purge
        // ends it.
        if (h->disposedInstanceCacheInUse &&
            !WriterHistoryOdbcPlugin_restoreDisposedInstanceCache(h, nullptr, worker)) {
            fail("restore disposed-instance cache");
        }
        if (!WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(h, nullptr, worker)) {
            fail("purge reclaimable disposed instances");
            return false;
        }
    }
    // The peak starts from what was restored, so it is never below the present count.
    h->statistics.sampleCountPeak = h->statistics.sampleCount;
    return true;
}

// Reads the DSN through the connection, so it may be called for a completely built history only.
void logCreated(const struct WriterHistoryOdbc *h) noexcept
{
    const struct WriterHistoryOdbcHistoryAttributes *a = &h->attributes;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_LOCAL, kCreateHistoryMethod, ORX_LOG_CREATE_TEMPLATE,
                                  "Durable Writer History with the following properties:\n\tDSN: %s\n\tRestore: "
                                  "%d\n\tIn-memory state: %d\n\tInstance cache allocation: (initial=%d, "
                                  "max=%d)\n\tSample cache allocation: (initial=%d, max=%d)\n",
                                  h->connection->dsn, (int)h->restoreFromTables, (int)h->settings.inMemoryState,
                                  (int)a->instanceCacheInitSize, (int)a->instanceCacheMaxSize,
                                  (int)a->sampleCacheInitSize, (int)a->sampleCacheMaxSize);
}

/* The record from the history pool, zeroed. */
struct WriterHistoryOdbc *takeRecord(struct WriterHistoryOdbcPlugin *plugin) noexcept
{
    // The mutex covers just the access to the pool; the record belongs to this thread alone until
    // it is attached to a connection.
    if (!takeMutex(plugin)) return nullptr;
    struct WriterHistoryOdbc *h =
        (struct WriterHistoryOdbc *)VRAKFastBufferPool_getBufferWithSize(plugin->historyPool, -1);
    (void)giveMutex(plugin);
    if (h == nullptr) {
        fail("get buffer for writer history handle");
        return nullptr;
    }
    // undo() depends on the zeroes: null pointers and an empty madeObjects mark the steps that
    // have not run yet, so it can be called after a failure at any stage.
    memset(h, 0, sizeof(*h));
    h->plugin = plugin;
    return h;
}

/* Steps up to the connection: the inputs, the attributes and the mode. */
bool readInputs(struct WriterHistoryOdbc *h, const struct ZEPH_WriterHistory_Property *property,
                const struct ZEPH_WriterHistory_Listener *listener, const struct MIGRtpsGuid *writerGuid,
                const struct MIGRtpsGuid *virtualGuid, const struct ZEPH_WriterHistory_AttributeSeq *seq) noexcept
{
    // Without a listener the record's copy stays zeroed, so its callbacks test as null.
    if (listener != nullptr) h->listener = *listener;
    // Must precede initializeState(), which reads the copy and not the caller's property.
    copyProperty(h, property);
    if (!settingsFromProperty(&h->settings, property)) return false;
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        // Saved now because the property copy has lost its pointer to the sample sizes, and
        // createPoolsAndCaches() needs the alignments later. The count was checked by
        // settingsFromProperty() just before.
        h->encapsulationAlignments[i] = property->maxSerializedSampleSizes[i].alignment;
    }
    initializeState(h);
    // The event has a use only when someone listens for empty virtual writers. It is decided
    // before the attributes are read, since it controls whether the refresh period is read at all.
    h->refreshEventWanted =
        property->virtualWriterInfoListEnabled && h->listener.onVirtualWriterEmpty != nullptr ? 1 : 0;
    if (!WriterHistoryOdbcPlugin_readHistoryAttributes(&h->attributes, &h->settings, seq, property,
                                                       h->refreshEventWanted)) {
        return false;
    }
    // Only now is the mode known, as the attributes decide it.
    if (h->settings.inMemoryState) h->refreshEventWanted = 0;
    h->virtualGuid = *virtualGuid;
    WriterHistoryOdbcPlugin_setWriterId(h, writerGuid);
    return true;
}

/* Everything after the connection. */
bool buildOnConnection(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    // The order matters: creating the tables relies on the settings that the pool step may have
    // reduced, and the prepared statements below need the tables.
    if (!createPoolsAndCaches(h) || !createTables(h)) return false;
    /* The property's tokens are not kept beyond the call. */
    h->settings.writerCryptoTokens = {0, nullptr};
    if (!WriterHistoryOdbcPlugin_prepareStatements(h)) return false;
    if (!createAcknowledgementState(h) || !setUpDisposedInstances(h)) return false;
    if (h->restoreFromTables && !restore(h, worker)) return false;
    // Taken last, so that it starts from the next SN as the restore left it. For a new history
    // that is the first SN.
    h->previousFirstNonReclaimableSn = h->state.nextSn;
    return true;
}

void undo(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    // Kept in a local because handleCleanup() returns the record to the pool, after which h must
    // not be read.
    struct WriterHistoryOdbcDatabaseConnection *connection = h->connection;
    /* A stored history's tokens must not reach a reset of its row. */
    h->settings.writerCryptoTokens = {0, nullptr};
    // Detached before the record is freed, so the connection does not go on referring to it.
    if (connection != nullptr) WriterHistoryOdbcPlugin_detachHistory(connection, h);
    if (!WriterHistoryOdbcPlugin_handleCleanup(h, 1, worker)) fail("cleanup handle");
    // Released after the cleanup, which still needs the connection to drop tables and free
    // statements. It is null when the failure came before a connection was obtained.
    if (connection != nullptr) (void)WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin, connection, 1, 0);
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_createHistory(struct ZEPH_WriterHistory_Plugin *pluginBase, void **historyOut,
                                              const struct ZEPH_WriterHistory_Property *property,
                                              const struct ZEPH_WriterHistory_Listener *listener,
                                              const struct MIGRtpsGuid *writerGuid,
                                              const struct MIGRtpsGuid *virtualGuid, void *attributes,
                                              struct ORXClock *clock, struct ORXClock *alternateClock,
                                              void *exclusiveArea, struct VRAKWorker *worker) noexcept
{
    // With no place for the result nothing can be reported through it, so this is tested before
    // the output is cleared. From the next line on, every failure leaves the caller with null.
    if (historyOut == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    *historyOut = nullptr;
    struct WriterHistoryOdbcPlugin *plugin = (struct WriterHistoryOdbcPlugin *)pluginBase;
    const struct ZEPH_WriterHistory_AttributeSeq *seq = (const struct ZEPH_WriterHistory_AttributeSeq *)attributes;
    if (plugin == nullptr || property == nullptr || writerGuid == nullptr || virtualGuid == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Tested before the record is taken, so this refusal and the missing dsn below need no undo.
    if (property->batchingEnabled) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "batching is not supported for ODBC writer history");
        return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
    }
    if (ZEPH_WriterHistory_AttributeSeq_get_attribute_value(seq, "dsn") == nullptr) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, "dsn attribute is required");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryOdbc *h = takeRecord(plugin);
    if (h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    h->clock = clock;
    h->alternateClock = alternateClock;
    // The chain stops at the first step that fails, and the steps depend on each other in this
    // order: the inputs decide whether the connection is shared, and everything else is built on
    // the connection. One call to undo() covers all three.
    if (!readInputs(h, property, listener, writerGuid, virtualGuid, seq) ||
        !obtainConnection(h, seq, (struct VRAKExclusiveArea *)exclusiveArea) || !buildOnConnection(h, worker)) {
        undo(h, worker);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The history is handed out only after the whole build succeeded, so the caller never sees a
    // partly created one.
    logCreated(h);
    *historyOut = h;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
