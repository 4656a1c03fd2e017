/* Teardown of a durable history: pre-destruction (the deferred events
 * withdrawn), destruction (cursors closed, commit, cleanup, connection
 * released), the cleanup that also undoes a failed creation, and the
 * eviction callbacks of the instance and sample caches.
 *
 * Destruction and cleanup never stop half-way: every step runs and a
 * failure only turns the result into an error. They run on the writer's
 * thread after pre-destruction, so no event handler touches the history
 * while it is freed; the plug-in mutex is held only to return the record.
 */
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kCleanup = "WriterHistoryOdbcPlugin_handleCleanup";
constexpr const char *kDestroy = "WriterHistoryOdbcPlugin_destroyHistory";
constexpr const char *kPreDestroy = "WriterHistoryOdbcPlugin_preDestroyHistory";
constexpr const char *kInstanceOnRemove = "WriterHistoryOdbcPlugin_instanceCacheOnRemove";
constexpr const char *kSampleOnRemove = "WriterHistoryOdbcPlugin_sampleCacheOnRemove";

bool withdraw(struct WriterHistoryOdbc *h, struct ORXEventListener *listener, const char *what,
              struct VRAKWorker *worker, const char *method = kPreDestroy) noexcept
{
    if (WriterHistoryOdbcPlugin_removeEvent(h, listener, worker)) return true;
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", what);
    return false;
}

/* Whether h is the last history on its connection (a private connection's
 * count is 1). Unknown (mutex not taken) counts as not last: the commit
 * event then stays until the connection is released. */
bool isLastSharer(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kPreDestroy, "take plugin mutex");
        return false;
    }
    const bool last = h->connection->referenceCount <= 1;
    ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
    return last;
}

/* ODBC check of a teardown step: logged and counted off the error path. */
bool checked(struct WriterHistoryOdbc *h, DLDRIVERSqlReturn rc, int32_t kind, void *handle, bool errorPath,
             const char *method, const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, kind, handle, &h->connection->driver, 0, errorPath ? 0 : 1,
                                                   method, action) != 0;
}

/* The cleanup's first step: the writer's tables and its row go, on a
 * destroy that cleans up or when the creation failed (then only what it made). */
bool dropStoredObjects(struct WriterHistoryOdbc *h, bool errorPath) noexcept
{
    if (h->directStatement == nullptr || (!h->attributes.cleanupOnDestroy && !errorPath)) return true;
    /* On the error path only what this creation made. */
    const int32_t objects = errorPath ? h->madeObjects : ~0;
    const int32_t ignore = errorPath ? 1 : 0;
    bool ok = true;
    const auto step = [&](int32_t bit, bool wanted, int32_t (*drop)(struct WriterHistoryOdbc *, int32_t),
                          const char *what) {
        if (!wanted || (objects & bit) == 0) return;
        if (!drop(h, ignore) && !errorPath) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kCleanup, what);
            ok = false;
        }
    };
    step(WRITER_HISTORY_ODBC_MADE_INSTANCE_TABLE, h->settings.keyed != 0, WriterHistoryOdbcPlugin_dropInstanceTable,
         "dropInstanceTable");
    step(WRITER_HISTORY_ODBC_MADE_SAMPLE_TABLE, true, WriterHistoryOdbcPlugin_dropSampleTable, "dropSampleTable");
    step(WRITER_HISTORY_ODBC_MADE_DUR_SUB_TABLE, h->settings.durableSubscriptions != 0,
         WriterHistoryOdbcPlugin_dropDurSubTable, "dropDurSubTable");
    step(WRITER_HISTORY_ODBC_MADE_ROW, true, WriterHistoryOdbcPlugin_deleteWriterHistoryRow,
         "delete writer history row");
    return ok;
}

bool dropStatements(struct WriterHistoryOdbc *h, bool errorPath) noexcept
{
    if (h->connection == nullptr) return true;
    bool ok = true;
    if (h->directStatement != nullptr) {
        ok = checked(h, h->connection->driver.SQLFreeStmt(h->directStatement, DLDRIVER_SQL_DROP),
                     ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, h->directStatement, errorPath, kCleanup, "drop hStmt");
        h->directStatement = nullptr;
    }
    WriterHistoryOdbcPlugin_freeStatements(h);
    return ok;
}

/* The records in the caches, then the caches. */
void freeCachedRecords(struct WriterHistoryOdbc *h) noexcept
{
    void *record = nullptr;
    if (h->sampleCache.ready) {
        WriterHistoryOdbcCache_rewind(&h->sampleCache);
        while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
            (void)WriterHistoryOdbcPlugin_freeSample(h, (struct WriterHistoryOdbcSample *)record);
        }
    }
    WriterHistoryOdbcCache_delete(&h->sampleCache);
    if (h->instanceCache.ready) {
        WriterHistoryOdbcCache_rewind(&h->instanceCache);
        while (WriterHistoryOdbcCache_nextNode(&record, &h->instanceCache)) {
            (void)WriterHistoryOdbcPlugin_freeInstance(h, (struct WriterHistoryOdbcInstance *)record);
        }
    }
    WriterHistoryOdbcCache_delete(&h->instanceCache);
}

/* The last step: bookkeeping and the record, under the plug-in mutex. */
bool returnRecord(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kCleanup, "take plugin mutex");
        return false;
    }
    if (h->durableSubscriptionManager != nullptr)
        WriterHistoryDurableSubscriptionManager_delete(h->durableSubscriptionManager);
    if (h->remoteReaderManager != nullptr) WriterHistoryRemoteReaderManager_delete(h->remoteReaderManager);
    if (h->virtualWriterList != nullptr) WriterHistoryVirtualWriterList_delete(h->virtualWriterList);
    memset(h, 0, sizeof(*h));
    VRAKFastBufferPool_returnBuffer(plugin->historyPool, h);
    if (ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kCleanup, "give plugin mutex");
        return false;
    }
    return true;
}

bool closeCursor(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const char *action) noexcept
{
    if (stmt == nullptr) return true;
    return checked(h, h->connection->driver.SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT,
                   stmt, false, kDestroy, action);
}

/* Eviction step 1: the instance's samples leave the sample cache first. */
bool evictInstanceSamples(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *instance,
                          struct VRAKWorker *worker) noexcept
{
    if (instance->cachedSampleCount <= 0) return true;
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        if (((struct WriterHistoryOdbcSample *)record)->instance != instance) continue;
        if (!WriterHistoryOdbcCache_removeNode(&h->sampleCache, record, worker)) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, kInstanceOnRemove, "remove instance from cache");
            return false;
        }
    }
    if (instance->cachedSampleCount > 0) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kInstanceOnRemove, "remove samples from cache");
        return false;
    }
    return true;
}

/* Eviction step 2: an instance kept durably has its state written back. */
bool writeBackInstance(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *instance) noexcept
{
    if (h->state.limits.deadlinePeriod.sec < 0xFFFFFFFF || !h->settings.keepsReclaimable ||
        instance->sampleCount == 0) {
        return true;
    }
    if (!WriterHistoryOdbcPlugin_copyToODBCInstance(h, instance)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kInstanceOnRemove, "copy instance");
        return false;
    }
    DLDRIVERSqlHandle stmt = h->statements.updateInstanceAutoStmt;
    if (stmt == nullptr || !WriterHistoryOdbcPlugin_handleODBCError(
                               WriterHistoryOdbcPlugin_execute(h, stmt), ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt,
                               &h->connection->driver, 0, 1, kInstanceOnRemove, "update instance")) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kInstanceOnRemove, "update instance");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_preDestroyHistory(struct ZEPH_WriterHistory_Plugin *, void *history,
                                                  struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbc *h = (struct WriterHistoryOdbc *)history;
    if (h == nullptr || h->connection == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    /* A connection that other histories still use keeps its timed commits;
     * its last release withdraws them. */
    const bool ok =
        withdraw(h, &plugin->ackListener, "ack event", worker) &&
        withdraw(h, &plugin->refreshVirtualWriterInfoListener, "refresh virtual writer info event", worker) &&
        (!isLastSharer(h) || withdraw(h, &plugin->commitTransactionListener, "commit event", worker));
    if (!ok) {
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_destroyHistory(struct ZEPH_WriterHistory_Plugin *, void *history,
                                               struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbc *h = (struct WriterHistoryOdbc *)history;
    if (h == nullptr || h->connection == nullptr || h->connection->transactionalHandle == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryOdbcPlugin *plugin = h->plugin;
    struct WriterHistoryOdbcDatabaseConnection *connection = h->connection;
    /* Without a pre-destruction (a driver undoing its own creation) the
     * history's events may still be posted: a record a handler may still
     * reach is kept rather than freed. Nothing to do after one. */
    if (!withdraw(h, &plugin->ackListener, "ack event", worker, kDestroy) ||
        !withdraw(h, &plugin->refreshVirtualWriterInfoListener, "refresh virtual writer info event", worker,
                  kDestroy)) {
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->disposedInstanceCacheInUse) WriterHistoryOdbcDisposedInstanceCache_finalize(&h->disposedInstances);
    bool ok = true;
    if (!connection->perOperationCommit) {
        ok = checked(h, connection->driver.SQLTransact(nullptr, connection->transactionalHandle, DLDRIVER_SQL_COMMIT),
                     ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, connection->transactionalHandle, false, kDestroy,
                     "commit transaction");
    }
    WriterHistoryOdbcPlugin_detachHistory(connection, h);
    if (h->settings.keyed) {
        ok = closeCursor(h, h->statements.selectInstanceIterationStmt, "close instance cursor") && ok;
        ok = closeCursor(h, h->statements.selectInstanceIterationBySnStmt, "close instance by sn cursor") && ok;
    }
    ok = closeCursor(h, h->statements.selectSampleIterationStmt, "close sample cursor") && ok;
    if (!WriterHistoryOdbcPlugin_handleCleanup(h, 0, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kDestroy, "handle cleanup");
        ok = false;
    }
    if (!WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin, connection, 0, 0)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kDestroy, "connection cleanup");
        ok = false;
    }
    return ok ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t WriterHistoryOdbcPlugin_handleCleanup(struct WriterHistoryOdbc *h, int32_t errorPathFlag,
                                              struct VRAKWorker *worker) noexcept
{
    if (h == nullptr) return 1;
    const bool errorPath = errorPathFlag != 0;
    bool ok = dropStoredObjects(h, errorPath);
    ok = dropStatements(h, errorPath) && ok;
    if (h->cryptoTokenLoanCount > 0) {
        /* The driver still reads them. */
        logOdbcFailure(ORX_LOG_BIT_ERROR, kCleanup, "cannot free cryptoTokens because of outstanding loan");
    } else {
        WriterHistoryOdbcPlugin_releaseCryptoTokens(h);
    }
    WriterHistoryOdbcHistoryState_finalize(h, worker);
    WriterHistoryOdbcRowBuffers_finalize(h);
    /* Records give their payloads back to the allocator, and their
     * buffers to the pools: both go after them. */
    freeCachedRecords(h);
    if (h->serializationAllocator != nullptr && h->listener.deleteBufferPool != nullptr) {
        h->listener.deleteBufferPool(h->serializationAllocator);
    }
    h->serializationAllocator = nullptr;
    WriterHistoryOdbcRecordPools_finalize(h);
    WriterHistoryOdbcDisposedInstanceCache_finalize(&h->disposedInstances);
    return returnRecord(h) && ok ? 1 : 0;
}

int32_t WriterHistoryOdbcPlugin_instanceCacheOnRemove(void *record, void *history, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbc *h = (struct WriterHistoryOdbc *)history;
    struct WriterHistoryOdbcInstance *instance = (struct WriterHistoryOdbcInstance *)record;
    if (!evictInstanceSamples(h, instance, worker) || !writeBackInstance(h, instance)) return 0;
    /* The sample infos stay in the history's list, without their instance. */
    for (struct WriterHistoryOdbcSampleInfo *info = instance->sampleInfoFirst; info != nullptr; info = info->next) {
        if (info->instance == instance) info->instance = nullptr;
        if (info->list == instance) info->list = nullptr;
    }
    instance->sampleInfoFirst = nullptr;
    instance->sampleInfoLast = nullptr;
    instance->sampleInfoCount = 0;
    instance->durabilityDepthStart = nullptr;
    WriterHistoryOdbc_unlinkInstance(h, instance);
    /* Finalises through the owner (a failure is logged) and frees. */
    (void)WriterHistoryOdbcPlugin_freeInstance(h, instance);
    return 1;
}

int32_t WriterHistoryOdbcPlugin_sampleCacheOnRemove(void *record, void *history, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbc *h = (struct WriterHistoryOdbc *)history;
    struct WriterHistoryOdbcSample *sample = (struct WriterHistoryOdbcSample *)record;
    if (h->listener.finalizeSample != nullptr &&
        h->listener.finalizeSample(&h->listener, &sample->header, worker) != 0) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kSampleOnRemove, "finalize sample");
        return 0;
    }
    struct WriterHistoryOdbcInstance *instance = sample->instance;
    (void)WriterHistoryOdbcPlugin_freeSample(h, sample);
    if (instance != nullptr && instance->cachedSampleCount > 0) --instance->cachedSampleCount;
    return 1;
}
