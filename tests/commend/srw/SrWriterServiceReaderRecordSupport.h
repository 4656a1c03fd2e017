/* A remote-reader or writer-locator record a test puts straight into the
 * service's table, made to look as the service's creation of the record
 * leaves it, so that the steps that reach records without a cursor
 * (through the writer's lists of its reader and locator records) see the
 * test's records too. */
#ifndef tests_commend_srw_SrWriterServiceReaderRecordSupport_h
#define tests_commend_srw_SrWriterServiceReaderRecordSupport_h

#include <gtest/gtest.h>

#include "commend/srw/SrWriterService.h"
#include "commend/srw/SrWriterService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace srwtest {

/* Opens the record `record` of the table `kind` (whose key starts with the
 * writer's object id), and the writer's record first when it is in the
 * table, as the service takes them; adopt(writer or null, key, record's
 * read-write area, record cursor) then changes them. Uses writerCursor[2]
 * and kind: neither may be started by the caller. */
template <class Key, class RW, class Adopt>
inline void adoptRecord(COMMENDSrWriterService *service, VRAKCursorPerWorker *kind, const VRAKWeakReference &record,
                        VRAKWorker *worker, Adopt adopt)
{
    VRAKCursor *writers = nullptr;
    VRAKCursor *records = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service->writerCursor[2], &writers, nullptr, worker));
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &records, nullptr, worker));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(records, nullptr, &record));
    const auto *key = (const Key *)VRAKCursor_getKeyFnc(records);
    ASSERT_NE(key, nullptr);
    COMMENDSrWriterServiceWriterRW *writer =
        VRAKCursor_gotoKeyEqual(writers, nullptr, &key->writerOid)
            ? (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(writers, nullptr)
            : nullptr;
    auto *rw = (RW *)VRAKCursor_modifyReadWriteArea(records, nullptr);
    ASSERT_NE(rw, nullptr);
    adopt(writer, key, rw, records);
    VRAKCursor_finish(records);
    VRAKCursor_finish(writers);
}

/* The record's statistics and self pointers set and, when its writer's
 * record is in the table, the record on that writer's readerRecordList
 * (once). Uses the service's remoteReaderCursor[3] and writerCursor[2]:
 * neither may be started by the caller. */
inline void adoptReaderRecord(COMMENDSrWriterService *service, const VRAKWeakReference &reader, VRAKWorker *worker)
{
    adoptRecord<COMMENDSrWriterServiceRemoteReaderKey, COMMENDSrWriterServiceRemoteReaderRW>(
        service, service->remoteReaderCursor[3], reader, worker,
        [](COMMENDSrWriterServiceWriterRW *writer, const COMMENDSrWriterServiceRemoteReaderKey *key,
           COMMENDSrWriterServiceRemoteReaderRW *r, VRAKCursor *readers) {
            r->statistics = &r->matchedStatistics;
            r->recordKey = key;
            r->recordRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers);
            r->recordRW = r;
            if (writer != nullptr && r->readerRecordNode.inlineList == nullptr) {
                VRAKInlineList_addNodeToBackEA(&writer->readerRecordList, &r->readerRecordNode);
            }
        });
}

/* The locator record's key and own reference set and, when its writer's
 * record is in the table, the record on that writer's locatorRecordList at
 * its key's place (once), as the service's creation of the record does.
 * Uses the service's locatorCursor[2] and writerCursor[2]: neither may be
 * started by the caller. */
inline void adoptLocatorRecord(COMMENDSrWriterService *service, const VRAKWeakReference &locator, VRAKWorker *worker)
{
    adoptRecord<COMMENDWriterServiceLocatorKey, COMMENDWriterServiceLocatorRW>(
        service, service->locatorCursor[2], locator, worker,
        [&locator](COMMENDSrWriterServiceWriterRW *writer, const COMMENDWriterServiceLocatorKey *key,
                   COMMENDWriterServiceLocatorRW *l, VRAKCursor *) {
            l->recordKey = *key;
            l->recordWR = locator;
            if (writer != nullptr && l->writerListNode.inlineList == nullptr) {
                zeph::commend::detail::joinLocatorRecordList(writer, l);
            }
        });
}

} // namespace srwtest

#endif /* tests_commend_srw_SrWriterServiceReaderRecordSupport_h */
