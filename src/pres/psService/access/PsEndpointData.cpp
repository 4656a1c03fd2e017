/* Endpoint data accessors (see PsEndpointData.h). */
#include "pres/psService/access/PsEndpointData.h"

#include <stddef.h>

#include "pres/psService/records/PsReader_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/table/Cursor.h"
#include "pres/psService/records/PsWriter_impl.h"

using zeph::pres::detail::ReaderAccess;
using zeph::pres::detail::WriterAccess;

// Fetches single values from writer and reader table rows for callers that hold only an endpoint
// handle. The functions differ in how far they enter the row: some open its area, one only
// positions a cursor and copies a field, and one takes a row that is already open. The
// original-writer query drives its cursor by hand, which lets it choose the log level from the
// cursor's failure reason. Pointers are returned as stored in the row, after the local access
// object has gone.
PRESWriterHistoryDriver *PRESPsWriter_getWriterHistory(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                       VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getWriterHistory";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr) return nullptr;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, false, METHOD_NAME, worker)) return nullptr;
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return access.rw->writerHistoryDriver;
}

void *PRESPsWriter_getEndpointData(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getEndpointData";
    if (writer == nullptr || writer->service == nullptr) return nullptr;
    WriterAccess access;
    if (!access.position(writer->service->writerCursor, writer, METHOD_NAME, worker)) return nullptr;
    void *endpointData = nullptr;
    // The three arrays run in parallel, one entry per field to copy: where it goes, its size and
    // its offset in the row's read-write part.
    void *destinations[1] = {&endpointData};
    const int32_t lengths[1] = {(int32_t)sizeof(endpointData)};
    const int32_t offsets[1] = {(int32_t)offsetof(PRESPsServiceWriterRW, typePluginEndpointData)};
    // The area is not entered, so this suits only a field that stays fixed while the row exists; a
    // changing one could be read in the middle of an update.
    if (!VRAKCursor_copyReadWriteAreaUnsafe(access.cursor, nullptr, destinations, 1, lengths, offsets)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        return nullptr;
    }
    return endpointData;
}

void *PRESPsReader_getEndpointData(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getEndpointData";
    if (reader == nullptr) return nullptr;
    ReaderAccess access;
    // The state check matters here: a reader that is not enabled yields null even though its row
    // may hold the data.
    if (!access.enter(reader, true, METHOD_NAME, worker)) return nullptr;
    return access.rw->typePluginEndpointData;
}

void *PRESPsServiceReaderRW_getEndpointData(const PRESPsServiceReaderRW *rw) noexcept
{
    // Takes no cursor and enters no area; the caller must already have the row open.
    return rw != nullptr ? rw->typePluginEndpointData : nullptr;
}

int32_t PRESPsWriter_getOriginalWriterInfoArray(PRESPsWriter *writer, ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                int32_t *count, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getOriginalWriterInfoArray";
    // Both outputs are required. Once they are known to be present they are cleared, so the early
    // failures below leave an empty result.
    if (array == nullptr || count == nullptr) return 0;
    *array = nullptr;
    *count = 0;
    if (writer == nullptr || writer->service == nullptr) return 0;
    VRAKCursor *cursor = nullptr;
    if (!zeph::pres::detail::startCursor(writer->service->writerCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE,
                                         METHOD_NAME, worker))
        return 0;
    // These are declared ahead of the first goto because C++ forbids jumping over an initialized
    // variable into its scope.
    int32_t ok = 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    PRESPsServiceWriterRW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, &reason, &writer->writerRef)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                 "Writer weak reference (fail reason: %d)", (int)reason);
        goto done;
    }
    reason = VRAK_CURSOR_FAIL_REASON_NONE;
    rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == nullptr) {
        // The row can be removed between finding it and entering its area, so that case is logged
        // at a different level from a real error.
        PSW_PLOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
                 METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                 PRES_PS_SERVICE_WRITER_TABLE);
        goto done;
    }
    // A null driver short-circuits to 0 without a call. The && also normalizes the result, so any
    // nonzero return from the driver becomes 1.
    ok = rw->writerHistoryDriver != nullptr &&
         PRESWriterHistoryDriver_getOriginalWriterInfoArray(rw->writerHistoryDriver, array, count, worker);
    // Leaves the area on both outcomes, before the failure is logged and before the cursor is
    // finished.
    VRAKCursor_finishReadWriteArea(cursor);
    if (!ok) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "original writer info array");
    }
// Every path that started the cursor ends here. The gotos come from points where no area was
// entered, so only the cursor is left to release.
done:
    VRAKCursor_finish(cursor);
    return ok;
}
