/* Forgetting a remote reader's content-filter index: the reader leaves the
 * filter slots of each of its unicast writer-locator records. Runs with the
 * remote-reader table locked, then the locator table (the one order). */
#include "commend/srw/SrWriterService_impl.h"

#include <stdio.h>
#include <string.h>

using namespace zeph::commend::detail;

namespace {

bool srwSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.slot == b.slot && a.generation == b.generation && a.manager == b.manager;
}

} // namespace

int32_t COMMENDSrWriterService_freeFilterIndex(const COMMENDWriterServiceLocatorKey *locatorKey,
                                               const COMMENDSrWriterServiceRemoteReaderRW *remoteReaderRW,
                                               VRAKCursor *remoteReaderCursor, VRAKCursor *locatorCursor) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_freeFilterIndex";
    if (!VRAKCursor_gotoKeyEqual(locatorCursor, nullptr, locatorKey)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
        return 0;
    }
    COMMENDWriterServiceLocatorRW *locator =
        (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locatorCursor, nullptr);
    if (locator == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
        return 0;
    }
    VRAKWeakReference reader;
    if (!VRAKCursor_getWeakReference(remoteReaderCursor, nullptr, &reader)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
        VRAKCursor_finishReadWriteArea(locatorCursor);
        return 0;
    }
    /* A count beyond the slots is a damaged record: never look past them. */
    uint32_t used = locator->remoteReaderCount;
    if (used > COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX) used = COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX;
    for (uint32_t i = 0; i < used; ++i) {
        if (!srwSameReference(locator->remoteReaderWR[i], reader)) continue;
        uint32_t last = used - 1;
        while (last > i && !COMMENDSrWriterService_isValidWeakReference(&locator->remoteReaderWR[last])) --last;
        uint32_t freed = i;
        if (last != i) {
            locator->remoteReaderWR[i] = locator->remoteReaderWR[last];
            freed = last;
        }
        COMMENDSrWriterService_clearWeakReference(&locator->remoteReaderWR[freed]);
        locator->remoteReaderCount = (uint16_t)(locator->remoteReaderCount - 1u);
        /* Never below zero: a reader counted out twice would otherwise wrap
         * the 16-bit count to 65535 filtered readers. */
        if (remoteReaderRW->filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE &&
            locator->filteredReaderCount > 0) {
            --locator->filteredReaderCount;
        }
        break;
    }
    VRAKCursor_finishReadWriteArea(locatorCursor);
    return 1;
}

int32_t COMMENDSrWriterService_invalidateRemoteReaderFilter(COMMENDWriterService *service, uint32_t objectId,
                                                            const MIGRtpsGuid *remoteReaderGuid,
                                                            VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_invalidateRemoteReaderFilter";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || remoteReaderGuid == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *reader = scope.startLocked(s->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER);
    VRAKCursor *locator =
        reader == nullptr ? nullptr : scope.startLocked(s->locatorCursor[0], COMMEND_SRW_TABLE_LOCATOR);
    if (locator == nullptr) return 0;
    const COMMENDSrWriterServiceRemoteReaderKey key = {objectId, *remoteReaderGuid};
    if (!VRAKCursor_gotoKeyEqual(reader, nullptr, &key)) {
        char text[48];
        snprintf(text, sizeof text, "0x%08X,0x%08X,0x%08X,0x%08X", objectId, remoteReaderGuid->hostId,
                 remoteReaderGuid->appId, remoteReaderGuid->instanceId);
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
        return 0;
    }
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    COMMENDSrWriterServiceRemoteReaderRW *rw =
        (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteAreaSafe(reader, &reason);
    if (rw == nullptr) {
        /* A reader removed while this thread waited is no error. */
        SRW_PARAM_LOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
                      METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                      COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
        return 0;
    }
    uint32_t count = rw->unicastLocatorCount;
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        COMMENDWriterServiceLocatorKey locatorKey;
        memset(&locatorKey, 0, sizeof locatorKey);
        locatorKey.writerOid = objectId;
        locatorKey.locatorWR = rw->unicastDestinationWR[i];
        locatorKey.isMulticast = 0;
        if (!COMMENDSrWriterService_freeFilterIndex(&locatorKey, rw, reader, locator)) return 0;
    }
    rw->filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
    return 1;
}
