/* A remote-reader record a test puts straight into the service's table,
 * made to look as the service's creation of a reader leaves it, so that
 * the steps that reach readers without a cursor (through the writer's list
 * of its reader records) see the test's readers too. */
#ifndef tests_commend_srw_SrWriterServiceReaderRecordSupport_h
#define tests_commend_srw_SrWriterServiceReaderRecordSupport_h

#include <gtest/gtest.h>

#include "commend/srw/SrWriterService.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace srwtest {

/* The record's statistics and self pointers set and, when its writer's
 * record is in the table, the record on that writer's readerRecordList
 * (once). Uses the service's remoteReaderCursor[3] and writerCursor[2]:
 * neither may be started by the caller. */
inline void adoptReaderRecord(COMMENDSrWriterService *service, const VRAKWeakReference &reader, VRAKWorker *worker)
{
    VRAKCursor *writers = nullptr;
    VRAKCursor *readers = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service->writerCursor[2], &writers, nullptr, worker));
    ASSERT_EQ(1,
              VRAKCursorPerWorker_assertAndStartCursorFnc(service->remoteReaderCursor[3], &readers, nullptr, worker));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(readers, nullptr, &reader));
    const auto *key = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers);
    ASSERT_NE(key, nullptr);
    /* The writer's area first, as the service takes them. */
    COMMENDSrWriterServiceWriterRW *writer =
        VRAKCursor_gotoKeyEqual(writers, nullptr, &key->writerOid)
            ? (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(writers, nullptr)
            : nullptr;
    auto *r = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(readers, nullptr);
    ASSERT_NE(r, nullptr);
    r->statistics = &r->matchedStatistics;
    r->recordKey = key;
    r->recordRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers);
    r->recordRW = r;
    if (writer != nullptr && r->readerRecordNode.inlineList == nullptr) {
        VRAKInlineList_addNodeToBackEA(&writer->readerRecordList, &r->readerRecordNode);
    }
    VRAKCursor_finish(readers);
    VRAKCursor_finish(writers);
}

} // namespace srwtest

#endif /* tests_commend_srw_SrWriterServiceReaderRecordSupport_h */
