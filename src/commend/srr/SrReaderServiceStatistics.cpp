/* Statistics of the reliable reader: the local reader's record and each
 * matched writer's, read (optionally clearing the changes) and overwritten
 * whole by the presentation layer through the API cursors. The records sit
 * in the RW areas, so a copy is consistent with the counting done inside
 * the reader's exclusive area.
 */
#include <string.h>

#include "commend/srr/SrReaderService_impl.h"

using namespace zeph::commend::detail;

namespace {

/* The reader's RW area through the API cursor; null (logged) on failure,
 * the cursor then finished. */
COMMENDSrReaderServiceReaderRW *openReaderForStatistics(COMMENDSrReaderService *service, VRAKCursor **cursorOut,
                                                        const VRAKWeakReference *readerWR, const char *method,
                                                        VRAKWorker *worker) noexcept
{
    VRAKCursor *readers = startCursor(service->parent.readerCursor, false, READER_TABLE, method, worker);
    if (readers == nullptr) {
        return nullptr;
    }
    if (!VRAKCursor_gotoWeakReference(readers, nullptr, readerWR)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(readers);
        return nullptr;
    }
    int32_t reason = 0;
    auto *rw = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(readers, &reason));
    if (rw == nullptr) {
        SRR_PARAM_LOG(modifyFailureLevel(reason), worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
        VRAKCursor_finish(readers);
        return nullptr;
    }
    *cursorOut = readers;
    return rw;
}

/* Runs apply on the statistics of the reader's writer of that GUID. A
 * writer that is not matched is success with nothing done; a writer removed
 * meanwhile is skipped (LOCAL). */
template <typename Apply>
int32_t withMatchedPublication(COMMENDSrReaderService *service, const MIGRtpsGuid *writerGuid,
                               const VRAKWeakReference *readerWR, const char *method, VRAKWorker *worker,
                               Apply apply) noexcept
{
    VRAKCursor *readers = startCursor(service->parent.readerCursor, false, READER_TABLE, method, worker);
    if (readers == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(readers, nullptr, readerWR)) {
        VRAKCursor_finish(readers);
        return 0;
    }
    const auto *readerId = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(readers));
    if (readerId == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(readers);
        return 0;
    }
    const uint32_t id = *readerId;
    VRAKCursor_finish(readers);

    VRAKCursor *writers = startCursor(service->parent.remoteWriterCursor, false, REMOTE_WRITER_TABLE, method, worker);
    if (writers == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    const COMMENDSrReaderServiceRemoteWriterKey key = remoteWriterKey(id, writerGuid);
    if (VRAKCursor_gotoKeyEqual(writers, nullptr, &key)) {
        int32_t reason = 0;
        auto *rw =
            static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
        if (rw == nullptr) {
            SRR_PARAM_LOG(modifyFailureLevel(reason), worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                          "in \"%s\" table", REMOTE_WRITER_TABLE);
            ok = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? 1 : 0;
        } else {
            apply(rw->statistics);
            VRAKCursor_finishReadWriteArea(writers);
        }
    }
    VRAKCursor_finish(writers);
    return ok;
}

} // namespace

int32_t COMMENDSrReaderService_getLocalReaderStatistics(struct COMMENDReaderService *service,
                                                        struct COMMENDLocalReaderStatistics *statisticsOut,
                                                        const struct VRAKWeakReference *readerWR, int32_t clear,
                                                        struct VRAKWorker *worker) noexcept
{
    VRAKCursor *readers = nullptr;
    COMMENDSrReaderServiceReaderRW *rw =
        openReaderForStatistics(reinterpret_cast<COMMENDSrReaderService *>(service), &readers, readerWR,
                                "COMMENDSrReaderService_getLocalReaderStatistics", worker);
    if (rw == nullptr) {
        return 0;
    }
    *statisticsOut = rw->statistics;
    if (clear) {
        COMMENDLocalReaderStatistics_clearChanges(&rw->statistics);
    }
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    return 1;
}

int32_t COMMENDSrReaderService_setLocalReaderStatistics(struct COMMENDReaderService *service,
                                                        const struct COMMENDLocalReaderStatistics *statistics,
                                                        const struct VRAKWeakReference *readerWR,
                                                        struct VRAKWorker *worker) noexcept
{
    VRAKCursor *readers = nullptr;
    COMMENDSrReaderServiceReaderRW *rw =
        openReaderForStatistics(reinterpret_cast<COMMENDSrReaderService *>(service), &readers, readerWR,
                                "COMMENDSrReaderService_setLocalReaderStatistics", worker);
    if (rw == nullptr) {
        return 0;
    }
    rw->statistics = *statistics;
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    return 1;
}

int32_t COMMENDSrReaderService_getMatchedPublicationStatistics(
    struct COMMENDReaderService *service, struct COMMENDMatchedPublicationStatistics *statisticsOut,
    const struct MIGRtpsGuid *writerGuid, const struct VRAKWeakReference *readerWR, int32_t clear,
    struct VRAKWorker *worker) noexcept
{
    return withMatchedPublication(reinterpret_cast<COMMENDSrReaderService *>(service), writerGuid, readerWR,
                                  "COMMENDSrReaderService_getMatchedPublicationStatistics", worker,
                                  [&](COMMENDMatchedPublicationStatistics &statistics) {
                                      *statisticsOut = statistics;
                                      if (clear) {
                                          COMMENDMatchedPublicationStatistics_clearChanges(&statistics);
                                      }
                                  });
}

int32_t COMMENDSrReaderService_setMatchedPublicationStatistics(
    struct COMMENDReaderService *service, const struct COMMENDMatchedPublicationStatistics *statistics,
    const struct MIGRtpsGuid *writerGuid, const struct VRAKWeakReference *readerWR, struct VRAKWorker *worker) noexcept
{
    return withMatchedPublication(reinterpret_cast<COMMENDSrReaderService *>(service), writerGuid, readerWR,
                                  "COMMENDSrReaderService_setMatchedPublicationStatistics", worker,
                                  [&](COMMENDMatchedPublicationStatistics &record) { record = *statistics; });
}
