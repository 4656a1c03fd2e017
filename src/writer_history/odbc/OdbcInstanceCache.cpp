/* Instances between the database and the instance cache (see
 * OdbcInstanceCache.h). Records come from the history's instance pool and
 * are owned by the cache once added; the cache's removal callback gives
 * them back.
 */
#include "writer_history/odbc/OdbcInstanceCache.h"

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

bool checked(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, DLDRIVERSqlReturn rc, const char *method,
             const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt,
                                                   &h->connection->driver, 0, 1, method, action) != 0;
}

/* Executes a one-row SELECT, fetches and closes the cursor: the fetch
 * verdict, or WRITER_HISTORY_ODBC_REFUSED when a step failed. */
int32_t selectOneRow(struct WriterHistoryOdbc *h, DLDRIVERSqlHandle stmt, const char *method, const char *execute,
                     const char *fetch) noexcept
{
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    if (stmt == nullptr || !checked(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), method, execute)) {
        return WRITER_HISTORY_ODBC_REFUSED;
    }
    const int32_t verdict = WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, method, fetch);
    if (!checked(h, stmt, odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE), method, "close cursor")) {
        return WRITER_HISTORY_ODBC_REFUSED;
    }
    return verdict;
}

/* The fields the plug-in clears on a new record. */
void clearInstance(struct WriterHistoryOdbcInstance *instance) noexcept
{
    instance->sampleInfoFirst = nullptr;
    instance->sampleInfoLast = nullptr;
    instance->sampleInfoCount = 0;
    instance->orderedLink = {nullptr, nullptr, instance, nullptr};
    instance->emptyLink = {nullptr, nullptr, instance, nullptr};
    instance->disposeTime = {0, 0};
    instance->aliveTime = {0, 0};
    instance->lastSourceTimestamp = {0, 0};
    instance->driverSessionIds = nullptr;
    instance->driverSessionIdCount = 0;
    instance->durabilityDepthStart = nullptr;
    instance->durabilityDepthCount = 0;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_instanceCacheAdd(struct WriterHistoryOdbcInstance **out, struct WriterHistoryOdbc *h,
                                                 int32_t isNew, const void *ownerArgument,
                                                 const struct WriterHistoryOdbcInstance *source, int32_t countSamples,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_instanceCacheAdd";
    *out = nullptr;
    if (!isNew && countSamples &&
        selectOneRow(h, h->statements.countInstanceSamplesStmt, METHOD_NAME, "execute count instance samples statement",
                     "fetch instance samples count") != WRITER_HISTORY_ODBC_ROW) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryOdbcInstance *instance = nullptr;
    if (!WriterHistoryOdbcPlugin_allocateInstance(&instance, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "allocate instance");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    clearInstance(instance);
    if (isNew) {
        instance->keyHash = source->keyHash;
    } else if (!WriterHistoryOdbcPlugin_copyFromODBCInstance(h, instance)) {
        (void)WriterHistoryOdbcPlugin_freeInstance(h, instance);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->listener.initializeInstance != nullptr) {
        const int32_t result = h->listener.initializeInstance(&h->listener, instance, isNew, ownerArgument, worker);
        if (result != 0) {
            (void)WriterHistoryOdbcPlugin_freeInstance(h, instance);
            return result;
        }
    }
    if (!WriterHistoryOdbcCache_addNode(&h->instanceCache, instance, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "add node to cache");
        (void)WriterHistoryOdbcPlugin_freeInstance(h, instance);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *out = instance;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_instancePresent(struct WriterHistoryOdbcInstance **out, struct WriterHistoryOdbc *h,
                                                const struct MIGRtpsKeyHash *keyHash,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_instancePresent";
    if (out != nullptr) *out = nullptr;
    void *cached = nullptr;
    if (h->instanceCache.ready && WriterHistoryOdbcCache_findNode(&cached, &h->instanceCache, keyHash)) {
        if (out != nullptr) *out = (struct WriterHistoryOdbcInstance *)cached;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    MIGRtpsKeyHash_htoncopy(&h->rows.parameters.keyHash, keyHash);
    h->rows.lengths.keyHashParameter = WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE;
    const int32_t verdict = selectOneRow(h, h->statements.findInstanceStmt, METHOD_NAME,
                                         "execute select instance statement", "fetch instance");
    if (verdict == WRITER_HISTORY_ODBC_REFUSED) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
    if (!WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "copy instance bigints");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (out == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const int32_t added = WriterHistoryOdbcPlugin_instanceCacheAdd(out, h, 0, nullptr, nullptr, 1, worker);
    if (added != ZEPH_WRITERHISTORY_RETCODE_OK) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "add instance to cache");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t
WriterHistoryOdbcPlugin_beginDisposedInstanceIteration(struct WriterHistoryOdbc *h,
                                                       struct WriterHistoryOdbcDisposeInstanceIterator *iterator,
                                                       struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_beginDisposedInstanceIteration";
    iterator->history = h;
    if (h->disposedInstances.disposedCount >= 0 && h->disposedInstances.count == h->disposedInstances.disposedCount) {
        iterator->position = 0;
        return 1;
    }
    DLDRIVERSqlHandle stmt = h->statements.findDisposedInstancesStmt;
    if (stmt == nullptr ||
        !checked(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), METHOD_NAME, "find disposed instances")) {
        return 0;
    }
    iterator->position = -1;
    return 1;
}

int32_t WriterHistoryOdbcDisposeInstanceIterator_advance(struct WriterHistoryOdbcDisposeInstanceIterator *iterator,
                                                         struct MIGRtpsKeyHash *keyHash, int32_t *hasNext) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcDisposeInstanceIterator_advance";
    struct WriterHistoryOdbc *h = iterator->history;
    *hasNext = 0;
    if (iterator->position >= 0) {
        if (iterator->position < h->disposedInstances.count) {
            *keyHash = h->disposedInstances.entries[iterator->position++];
            *hasNext = 1;
        }
        return 1;
    }
    DLDRIVERSqlHandle stmt = h->statements.findDisposedInstancesStmt;
    struct DLDRIVEROdbc *odbc = &h->connection->driver;
    const int32_t verdict =
        WriterHistoryOdbc_checkFetch(odbc->SQLFetch(stmt), stmt, odbc, METHOD_NAME, "fetch next disposed instance");
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) return 1;
    if (verdict == WRITER_HISTORY_ODBC_REFUSED ||
        !WriterHistoryOdbc_keyHashFromColumn(keyHash, &h->rows.instance->keyHash, h->rows.lengths.keyHashFetch)) {
        if (verdict == WRITER_HISTORY_ODBC_ROW)
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "disposed instance key hash");
        (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
        return 0;
    }
    *hasNext = 1;
    return 1;
}
