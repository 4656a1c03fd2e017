/* The service's tables by name and cursor count, its buffer pools by name,
 * and the cursor steps every part of the service starts its walks with:
 * a table's cursor (its table locked when asked) and the first remote row
 * of a participant's prefix. */
#include <string.h>

#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::pres::detail {

// clang-format off
const char *const PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_COUNT] = {
    PRES_PS_SERVICE_WRITER_TABLE,
    "topicWriter",
    PRES_PS_SERVICE_READER_TABLE,
    "topicReader",
    PRES_PS_SERVICE_REMOTE_READER_TABLE,
    PRES_PS_SERVICE_REMOTE_WRITER_TABLE,
    PRES_PS_SERVICE_WRITER_MATCHING_TABLE,
    PRES_PS_SERVICE_READER_MATCHING_TABLE,
    "pres writer matching remote reader pending",
    "pres reader matching remote writer pending",
    "pres psReaderGroup",
    PRES_PS_SERVICE_WRITER_GROUP_TABLE,
    PRES_PS_SERVICE_SEMAPHORE_TABLE,
    PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE,
    "pres filtered type writer",
    "pres remote topicQuery",
    PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE,
};

const int32_t PS_SERVICE_TABLE_CURSOR_COUNTS[PRES_PS_SERVICE_TABLE_COUNT] = {
    12, 1, 9, 1, 4, 3, 3, 3, 1, 1, 4, 4, 1, 2, 1, 1, 1,
};

/* The pools by the names the logs and later operations use. Delete frees
 * the first three, then the endpoint pools and the resend lists, then the
 * rest in this order (the locator pool last: the resend lists' nodes go
 * back to it first). */
const PsServicePoolEntry PS_SERVICE_POOLS[] = {
    {"pendingMatchCryptoTokenBufferPool", &PRESPsServiceCore::pendingMatchCryptoTokenPool},
    {"writerEndpointGroupBufferPool", &PRESPsServiceCore::writerEndpointGroupPool},
    {"readerEndpointGroupBufferPool", &PRESPsServiceCore::readerEndpointGroupPool},
    {"readerContentFilterPolicyBufferPool", &PRESPsServiceCore::readerContentFilterPolicyPool},
    {"readerFilterPropertyBufferPool", &PRESPsServiceCore::readerFilterPropertyPool},
    {"writerGroupPublisherNameBufferPool", &PRESPsServiceCore::writerGroupPublisherNamePool},
    {"readerGroupPublisherNameBufferPool", &PRESPsServiceCore::readerGroupPublisherNamePool},
    {"ReadConditionBufferPool", &PRESPsServiceCore::readConditionPool},
    {"QueryConditionBufferPool", &PRESPsServiceCore::queryConditionPool},
    {"WriterGroup WaitFor BufferPool", &PRESPsServiceCore::writerGroupWaitForPool},
    {"writerLocatorFilterPropertyBufferPool", &PRESPsServiceCore::writerLocatorFilterPropertyPool},
    {"writerLocatorFilterPolicyBufferPool", &PRESPsServiceCore::writerLocatorFilterPolicyPool},
    {"locatorFilterMatchStatusBufferPool", &PRESPsServiceCore::locatorFilterMatchStatusPool},
    {"locatorBufferPool", &PRESPsServiceCore::locatorPool},
};
// clang-format on
const int32_t PS_SERVICE_POOL_COUNT = (int32_t)(sizeof(PS_SERVICE_POOLS) / sizeof(PS_SERVICE_POOLS[0]));

VRAKCursor *startServiceCursor(PRESPsService *service, int32_t table, int32_t handle, bool lockTable,
                               const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursorPerWorker *perWorker = service->core.cursors[table][handle];
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return nullptr;
    }
    if (lockTable && !VRAKCursor_lockTable(cursor, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

bool gotoFirstRemoteRowOfPrefix(VRAKCursor *cursor, const MIGRtpsGuidPrefix &prefix) noexcept
{
    const MIGRtpsGuid first = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
    if (!VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first)) return false;
    const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
    return key != nullptr && samePrefix(*key, prefix);
}

void deleteEndpointPools(PRESPsServiceEndpointPools *pools) noexcept
{
    VRAKFastBufferPool *all[] = {pools->propertyPool, pools->dataTagPool, pools->userDataPool, pools->groupDataPool,
                                 pools->topicDataPool};
    for (VRAKFastBufferPool *pool : all) {
        if (pool != nullptr) VRAKFastBufferPool_delete(pool);
    }
    memset(pools, 0, sizeof(*pools));
}

} // namespace zeph::pres::detail
