/* What a service holds, for tests that check that something leaves nothing
 * behind: the records of each of its tables and the buffers each of its
 * endpoint, locator, crypto-token and filter pools has lent. */
#ifndef tests_pres_psService_PsServiceHoldings_h
#define tests_pres_psService_PsServiceHoldings_h

#include <string.h>

#include <vector>

#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace psholdings {

struct Holdings {
    std::vector<int32_t> records; /* per table; -1 when it cannot be counted */
    std::vector<int32_t> buffers; /* per pool; -1 when the pool is missing */
    bool operator==(const Holdings &o) const { return records == o.records && buffers == o.buffers; }
};

inline int32_t inUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) return -1;
    VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* Counts after the database's clean-up has freed the records removed so
 * far (a removed record keeps its areas until then). */
inline Holdings of(PRESPsService *service, VRAKDatabase *database, VRAKWorker *worker)
{
    for (int i = 0; i < 4; ++i) VRAKDatabase_cleanup(database, nullptr, worker);
    Holdings h;
    for (int32_t table = 0; table < PRES_PS_SERVICE_TABLE_COUNT; ++table) {
        VRAKCursor *cursor = nullptr;
        if (service->core.cursors[table][0] == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][0], &cursor, nullptr, worker)) {
            h.records.push_back(-1);
            continue;
        }
        h.records.push_back(VRAKCursor_getTableRecordCountFnc(cursor));
        VRAKCursor_finish(cursor);
    }
    const PRESPsServiceCore &core = service->core;
    for (const PRESPsServiceEndpointPools *pools :
         {&core.writerPools, &core.readerPools, &core.remoteWriterPools, &core.remoteReaderPools}) {
        for (VRAKFastBufferPool *pool : {pools->propertyPool, pools->dataTagPool, pools->userDataPool,
                                         pools->groupDataPool, pools->topicDataPool}) {
            h.buffers.push_back(inUse(pool));
        }
    }
    for (VRAKFastBufferPool *pool : {core.locatorPool, core.pendingMatchCryptoTokenPool,
                                     core.readerContentFilterPolicyPool, core.readerFilterPropertyPool}) {
        h.buffers.push_back(inUse(pool));
    }
    return h;
}

} // namespace psholdings

#endif /* tests_pres_psService_PsServiceHoldings_h */
