/* Reading a service's tables from tests: a writer's match with a remote
 * reader, and how many records a table holds. */
#ifndef tests_pres_psService_PsServiceTables_h
#define tests_pres_psService_PsServiceTables_h

#include <string.h>

#include "pres/psService/PsServiceRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace pstables {

/* The match of the local writer writerObjectId with the remote reader
 * remote, copied into out; false when there is none. */
inline bool readWriterMatch(PRESPsService *service, const MIGRtpsGuid &remote, uint32_t writerObjectId,
                            PRESPsServiceMatchingRW *out, VRAKWorker *worker)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0],
                                                     &c, nullptr, worker)) {
        return false;
    }
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = remote;
    key.localObjectId = writerObjectId;
    const bool found =
        VRAKCursor_gotoKeyEqual(c, nullptr, &key) && VRAKCursor_copyReadWriteArea(c, nullptr, out, sizeof(*out), 0, 0);
    VRAKCursor_finish(c);
    return found;
}

/* The number of records of the service's table; -1 when it cannot be read. */
inline int32_t rowCount(PRESPsService *service, int32_t table, VRAKWorker *worker)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][0], &c, nullptr, worker)) return -1;
    const int32_t n = VRAKCursor_getTableRecordCountFnc(c);
    VRAKCursor_finish(c);
    return n;
}

} // namespace pstables

#endif /* tests_pres_psService_PsServiceTables_h */
