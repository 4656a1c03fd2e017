/* Reading a service's tables from tests: a writer's match with a remote
 * reader, and how many records a table holds. */
#ifndef tests_pres_psService_PsServiceTables_h
#define tests_pres_psService_PsServiceTables_h

#include <string.h>

#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace pstables {

/* The match (in the service's matching table `table`) of the local
 * endpoint localObjectId with the remote endpoint remote, copied into out;
 * false when there is none. */
inline bool readMatch(PRESPsService *service, int32_t table, const MIGRtpsGuid &remote, uint32_t localObjectId,
                      PRESPsServiceMatchingRW *out, VRAKWorker *worker)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][0], &c, nullptr, worker)) {
        return false;
    }
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = remote;
    key.localObjectId = localObjectId;
    const bool found =
        VRAKCursor_gotoKeyEqual(c, nullptr, &key) && VRAKCursor_copyReadWriteArea(c, nullptr, out, sizeof(*out), 0, 0);
    VRAKCursor_finish(c);
    return found;
}

/* The match of the local writer writerObjectId with the remote reader
 * remote, copied into out; false when there is none. */
inline bool readWriterMatch(PRESPsService *service, const MIGRtpsGuid &remote, uint32_t writerObjectId,
                            PRESPsServiceMatchingRW *out, VRAKWorker *worker)
{
    return readMatch(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, remote, writerObjectId, out, worker);
}

/* The match of the local reader readerObjectId with the remote writer
 * session remote, copied into out; false when there is none. */
inline bool readReaderMatch(PRESPsService *service, const MIGRtpsGuid &remote, uint32_t readerObjectId,
                            PRESPsServiceMatchingRW *out, VRAKWorker *worker)
{
    return readMatch(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, remote, readerObjectId, out, worker);
}

/* The read-only area of the local reader readerObjectId's match with the
 * remote writer session remote, copied into out; false when there is
 * none. */
inline bool readReaderMatchRO(PRESPsService *service, const MIGRtpsGuid &remote, uint32_t readerObjectId,
                              PRESPsServiceMatchingRO *out, VRAKWorker *worker)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING][0],
                                                     &c, nullptr, worker)) {
        return false;
    }
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = remote;
    key.localObjectId = readerObjectId;
    const void *ro = VRAKCursor_gotoKeyEqual(c, nullptr, &key) ? VRAKCursor_getReadOnlyAreaFnc(c) : nullptr;
    if (ro != nullptr) memcpy(out, ro, sizeof(*out));
    VRAKCursor_finish(c);
    return ro != nullptr;
}

/* The reader's topic-query queues (its row read under the table's cursor);
 * -1 when the row cannot be read. */
inline int32_t topicQueryQueueCount(PRESPsService *service, PRESPsReader *reader, VRAKWorker *worker)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[PRES_PS_SERVICE_TABLE_READER][0], &c,
                                                     nullptr, worker)) {
        return -1;
    }
    int32_t n = -1;
    if (VRAKCursor_gotoWeakReference(c, nullptr, &reader->readerRef)) {
        const auto *rw = static_cast<const PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (rw != nullptr) {
            n = VRAKInlineList_getSize(&rw->topicQueryQueueList);
            VRAKCursor_finishReadWriteArea(c);
        }
    }
    VRAKCursor_finish(c);
    return n;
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
