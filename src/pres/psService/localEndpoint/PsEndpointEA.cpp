/* Endpoint exclusive areas and the matched-endpoint iteration.
 *
 * getEA reads the row's area through the row's weak reference (the row's
 * area is entered only for the alive check and left again). Between begin
 * and end of an iteration the endpoint's area is held by the calling
 * worker; each match row's area is held only while that row is read.
 */
#include <string.h>

#include <type_traits>

#include "pres/psService/localEndpoint/PsEndpointEA.h"

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "commend/srw/SrWriterServiceStatistics.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

/* What tells the writer side of the iteration from the reader side. */
struct Side {
    bool reader;
    const char *matchTable;
    const char *remoteTable;
    const char *remoteWhat; /* "remote reader" or "remote writer" */
};

const Side kWriterSide = {false, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, PRES_PS_SERVICE_REMOTE_READER_TABLE,
                          "remote reader"};
const Side kReaderSide = {true, PRES_PS_SERVICE_READER_MATCHING_TABLE, PRES_PS_SERVICE_REMOTE_WRITER_TABLE,
                          "remote writer"};

const char *workerName(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

/* The area of a row reached by weak reference whose read-write area
 * starts with (or holds at entityOffset) the entity pointer; null
 * (logged) when the row is gone or its entity not enabled. */
VRAKExclusiveArea *rowArea(VRAKCursorPerWorker *perWorker, const VRAKWeakReference *ref, bool reader, const char *table,
                           const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!startCursor(perWorker, &cursor, table, method, worker)) return nullptr;
    VRAKExclusiveArea *area = nullptr;
    void *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, ref)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
    } else if ((rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr)) == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
    } else {
        const int32_t state = reader ? (static_cast<PRESPsServiceReaderRW *>(rw)->entity != nullptr
                                            ? static_cast<PRESPsServiceReaderRW *>(rw)->entity->state
                                            : 0)
                                     : (static_cast<PRESPsServiceWriterRW *>(rw)->entity != nullptr
                                            ? static_cast<PRESPsServiceWriterRW *>(rw)->entity->state
                                            : 0);
        if (state != PRES_PS_ENTITY_STATE_ENABLED) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, table);
        } else {
            area = VRAKCursor_getRecordEAFnc(cursor);
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return area;
}

int32_t enterArea(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept
{
    if (area == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, area, nullptr)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
        return 0;
    }
    return 1;
}

int32_t leaveArea(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept
{
    if (area == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
        return 0;
    }
    return 1;
}

VRAKCursor *matchIterator(VRAKCursorPerWorker *perWorker, const Side &side, int32_t *count, const char *method,
                          VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!startCursor(perWorker, &cursor, side.matchTable, method, worker)) return nullptr;
    (void)VRAKCursor_gotoTopFnc(cursor);
    if (count != nullptr) *count = VRAKCursor_getTableRecordCountFnc(cursor);
    return cursor;
}

void handleFromGuid(PRESInstanceHandle *handle, const MIGRtpsGuid &guid) noexcept
{
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    for (int i = 0; i < 4; ++i) {
        handle->keyHash[4 * i] = (uint8_t)(words[i] >> 24);
        handle->keyHash[4 * i + 1] = (uint8_t)(words[i] >> 16);
        handle->keyHash[4 * i + 2] = (uint8_t)(words[i] >> 8);
        handle->keyHash[4 * i + 3] = (uint8_t)words[i];
    }
    handle->length = 16;
    handle->kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
}

/* Whether the remote endpoint of a match row announces a related
 * endpoint: false (logged at LOCAL level) when it is gone. */
bool remoteAnnouncesRelated(VRAKCursor *remote, const PRESPsServiceMatchingKey *key, const PRESPsServiceMatchingRO *ro,
                            const Side &side, const char *method, VRAKWorker *worker) noexcept
{
    if (!VRAKCursor_gotoWeakReference(remote, nullptr, &ro->remoteEndpointRef)) {
        PSW_PLOG(ORX_LOG_BIT_LOCAL, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                 "%s with guid 0x%08X,0x%08X,0x%08X:0x%08X", side.remoteWhat, key->remoteGuid.hostId,
                 key->remoteGuid.appId, key->remoteGuid.instanceId, key->remoteGuid.objectId);
        return false;
    }
    const auto *remoteRo = static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(remote));
    if (remoteRo == nullptr) {
        PSW_PLOG(ORX_LOG_BIT_LOCAL, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s ro", side.remoteWhat);
        return false;
    }
    return !guidIsZero(remoteRo->endpoint.relatedEndpointGuid);
}

/* The next reported match row of the local endpoint localObjectId:
 * 1 with *handle set, 0 at the end (or on a read-write area failure). */
int32_t nextMatch(VRAKCursor *cursor, PRESInstanceHandle *handle, VRAKCursor *remote, uint32_t localObjectId,
                  const Side &side, const char *method, VRAKWorker *worker) noexcept
{
    if (cursor->currentNode == nullptr) (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            PSW_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "Failed to get the key from cursor on table \"%s\". In architectures with a weak memory "
                     "architectures this may be caused by reordering of instructions, but it should not affect "
                     "correctness.",
                     side.matchTable);
            continue;
        }
        if (key->localObjectId != localObjectId) continue;
        const auto *ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "read-only area for the \"%s\" table.", side.matchTable);
            continue;
        }
        if (side.reader && ro->remoteSessionId != 0) continue;
        if (remote != nullptr && !remoteAnnouncesRelated(remote, key, ro, side, method, worker)) continue;
        auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            if (side.reader) {
                PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                         "\"%s\" table.", side.matchTable);
            } else {
                PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                         "Table %s", side.matchTable);
            }
            return 0;
        }
        const bool linked =
            remote == nullptr || !(rw->relatedEndpointLink[0] == -1 && rw->relatedEndpointLink[1] == -1);
        const bool reported = rw->_isCompatible != 0 && linked && (!side.reader || rw->remoteWriterLinked != 0);
        if (reported && handle != nullptr) handleFromGuid(handle, side.reader ? rw->remoteWriterGuid : key->remoteGuid);
        VRAKCursor_finishReadWriteArea(cursor);
        if (reported) return 1;
    }
    return 0;
}

/* The begin of an iteration over an endpoint's matches: a writer's over its
 * matched readers, a reader's over its matched writers. The endpoint's
 * area is held from a successful begin to the end. */
template <class Endpoint>
int32_t beginMatches(Endpoint *endpoint, VRAKCursor **iterator, int32_t *count, VRAKWorker *worker) noexcept
{
    constexpr bool writer = std::is_same_v<Endpoint, PRESPsWriter>;
    const char *const METHOD_NAME =
        writer ? "PRESPsWriter_beginGetMatchingPsReaders" : "PRESPsReader_beginGetMatchingPsWriters";
    const char *const iteratorName =
        writer ? "PRESPsWriter_getMatchingPsReaderIterator" : "PRESPsReader_getMatchingPsWriterIterator";
    if (endpoint == nullptr || endpoint->service == nullptr || iterator == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t locked;
    if constexpr (writer) {
        locked = PRESPsWriter_lock(endpoint, worker);
    } else {
        locked = PRESPsReader_lock(endpoint, worker);
    }
    if (!locked) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s,
                writer ? "PRESPsWriter_lock" : "PRESPsReader_lock");
        return 0;
    }
    PRESPsService *service = endpoint->service;
    *iterator = matchIterator(writer ? service->writerMatchingCursor : service->readerMatchingCursor,
                              writer ? kWriterSide : kReaderSide, count, iteratorName, worker);
    if (*iterator == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, iteratorName);
        if constexpr (writer) {
            (void)PRESPsWriter_unlock(endpoint, worker);
        } else {
            (void)PRESPsReader_unlock(endpoint, worker);
        }
        return 0;
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

/* ---- Exclusive areas -------------------------------------------------------------------- */

VRAKExclusiveArea *PRESPsWriter_getEA(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    if (writer == nullptr || writer->service == nullptr) return nullptr;
    return rowArea(writer->service->writerCursor, &writer->writerRef, false, PRES_PS_SERVICE_WRITER_TABLE,
                   "PRESPsWriter_getEA", worker);
}

VRAKExclusiveArea *PRESPsReader_getEA(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    if (reader == nullptr || reader->service == nullptr) return nullptr;
    return rowArea(reader->service->readerCursor, &reader->readerRef, true, PRES_PS_SERVICE_READER_TABLE,
                   "PRESPsReader_getEA", worker);
}

int32_t PRESPsWriter_lock(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    return enterArea(PRESPsWriter_getEA(writer, worker), "PRESPsWriter_lock", worker);
}

int32_t PRESPsWriter_unlock(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    return leaveArea(PRESPsWriter_getEA(writer, worker), "PRESPsWriter_unlock", worker);
}

int32_t PRESPsReader_lock(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    return enterArea(PRESPsReader_getEA(reader, worker), "PRESPsReader_lock", worker);
}

int32_t PRESPsReader_unlock(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    return leaveArea(PRESPsReader_getEA(reader, worker), "PRESPsReader_unlock", worker);
}

/* ---- Writer side ------------------------------------------------------------------------- */

int32_t PRESPsWriter_beginGetMatchingPsReaders(PRESPsWriter *writer, VRAKCursor **iterator, int32_t *count,
                                               VRAKWorker *worker) noexcept
{
    return beginMatches(writer, iterator, count, worker);
}

int32_t PRESPsWriter_getNextMatchingPsReader(PRESPsWriter *writer, PRESReturnCode_t *failReason, VRAKCursor *iterator,
                                             PRESInstanceHandle *handle, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || iterator == nullptr) return 0;
    return nextMatch(iterator, handle, nullptr, writer->guid.objectId, kWriterSide,
                     "PRESPsWriter_getNextMatchingPsReaderWithParams", worker);
}

int32_t PRESPsWriter_endGetMatchingPsReaders(PRESPsWriter *writer, VRAKCursor *iterator, VRAKWorker *worker) noexcept
{
    if (iterator != nullptr) VRAKCursor_finish(iterator);
    if (!PRESPsWriter_unlock(writer, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsWriter_endGetMatchingPsReaders", ORX_LOG_GET_FAILURE_s,
                "PRESPsWriter_unlock");
        return 0;
    }
    return 1;
}

/* ---- Reader side ------------------------------------------------------------------------- */

int32_t PRESPsReader_beginGetMatchingPsWriters(PRESPsReader *reader, VRAKCursor **iterator, int32_t *count,
                                               VRAKWorker *worker) noexcept
{
    return beginMatches(reader, iterator, count, worker);
}

int32_t PRESPsReader_getNextMatchingPsWriter(PRESPsReader *reader, PRESReturnCode_t *failReason, VRAKCursor *iterator,
                                             PRESInstanceHandle *handle, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (reader == nullptr || iterator == nullptr) return 0;
    return nextMatch(iterator, handle, nullptr, reader->guid.objectId, kReaderSide,
                     "PRESPsReader_getNextMatchingPsWriterWithParams", worker);
}

int32_t PRESPsReader_endGetMatchingPsWriters(PRESPsReader *reader, VRAKCursor *iterator, VRAKWorker *worker) noexcept
{
    if (iterator != nullptr) VRAKCursor_finish(iterator);
    if (!PRESPsReader_unlock(reader, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReader_endGetMatchingPsWriters", ORX_LOG_GET_FAILURE_s,
                "PRESPsReader_unlock");
        return 0;
    }
    return 1;
}

/* ---- Related endpoints ------------------------------------------------------------------------ */

int32_t PRESPsWriter_hasMatchedSubscriptionsWithRelatedWriter(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_hasMatchedSubscriptionsWithRelatedWriter";
    VRAKCursor *iterator = nullptr;
    if (!PRESPsWriter_beginGetMatchingPsReaders(writer, &iterator, nullptr, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "iterator to matched readers");
        return 0;
    }
    VRAKCursor *remote = nullptr;
    int32_t found = 0;
    if (startCursor(writer->service->remoteReaderCursor, &remote, PRES_PS_SERVICE_REMOTE_READER_TABLE, METHOD_NAME,
                    worker)) {
        found = nextMatch(iterator, nullptr, remote, writer->guid.objectId, kWriterSide, METHOD_NAME, worker);
        VRAKCursor_finish(remote);
    }
    if (!PRESPsWriter_endGetMatchingPsReaders(writer, iterator, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                 "iterator to matched readers");
        return 0;
    }
    return found;
}

int32_t PRESPsReader_hasMatchedPublicationsWithRelatedReader(PRESPsReader *reader, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_hasMatchedPublicationsWithRelatedReader";
    VRAKCursor *iterator = nullptr;
    if (!PRESPsReader_beginGetMatchingPsWriters(reader, &iterator, nullptr, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "iterator to matched writers");
        return 0;
    }
    VRAKCursor *remote = nullptr;
    int32_t found = 0;
    if (startCursor(reader->service->remoteWriterCursor, &remote, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, METHOD_NAME,
                    worker)) {
        found = nextMatch(iterator, nullptr, remote, reader->guid.objectId, kReaderSide, METHOD_NAME, worker);
        VRAKCursor_finish(remote);
    }
    if (!PRESPsReader_endGetMatchingPsWriters(reader, iterator, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                 "iterator to matched writers");
        return 0;
    }
    return found;
}

/* ---- Trailing reader --------------------------------------------------------------------- */

namespace zeph::pres::detail {
namespace {

/* The GUID of a matched-endpoint handle (its words most significant byte
 * first). */
MIGRtpsGuid guidOfHandle(const PRESInstanceHandle &handle) noexcept
{
    uint32_t words[4];
    for (int w = 0; w < 4; ++w) {
        const uint8_t *b = handle.keyHash + 4 * w;
        words[w] = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    }
    return MIGRtpsGuid{words[0], words[1], words[2], words[3]};
}

/* The reader's lowest unacknowledged sequence number as the reliable
 * writer service reports it; false (logged) when the service fails. */
bool lowestUnacked(PRESPsService *service, const PRESPsServiceWriterRW *rw, const MIGRtpsGuid &reader,
                   VRAKSequenceNumber *out, const char *method, VRAKWorker *worker) noexcept
{
    COMMENDWriterService *srw = service->reliableWriterService;
    COMMENDWriterServiceMatchedSubscriptionStatistics statistics;
    memset(&statistics, 0, sizeof(statistics));
    if (srw == nullptr || srw->getMatchedSubscriptionStatistics == nullptr ||
        !srw->getMatchedSubscriptionStatistics(srw, &statistics, &reader, &rw->commendWriterRefs[0].reliable, 0,
                                               worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "srw getMatchedSubscriptionStatistics");
        return false;
    }
    /* The reliable writer's record is the facade's, its state fields in
     * the facade's reliable-writer words. */
    COMMENDSrWriterServiceMatchedSubscriptionStatistics reliable;
    static_assert(sizeof(reliable) == sizeof(statistics), "one record");
    memcpy(&reliable, &statistics, sizeof(reliable));
    *out = reliable.first_unacknowledged_sample_sequence_number;
    return true;
}

} // namespace
} // namespace zeph::pres::detail

void PRESPsReaderWriter_logTrailingReader(PRESPsService *service, const PRESPsServiceWriterRW *writerRW,
                                          VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReaderWriter_logTrailingReader";
    if (service == nullptr || writerRW == nullptr || writerRW->entity == nullptr) return;
    const MIGRtpsGuid unknown = {0, 0, 0, 0};
    const int32_t sessions = writerRW->commendWriterRefCount;
    if (sessions != 1 && !(sessions == 2 && writerRW->topicQueryDispatchEnabled)) {
        if (service->logWriterStatusInfo != nullptr)
            service->logWriterStatusInfo(service, writerRW, &unknown, 1, worker);
        return;
    }
    const VRAKSequenceNumber oldest = writerRW->sessionArray1[0];
    VRAKCursor *iterator = matchIterator(service->writerMatchingCursor, kWriterSide, nullptr,
                                         "PRESPsWriter_getMatchingPsReaderIterator", worker);
    if (iterator == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "matching PsReaderIterator");
        return;
    }
    int32_t readers = 0, trailing = 0;
    PRESInstanceHandle handle;
    while (nextMatch(iterator, &handle, nullptr, writerRW->entity->guid.objectId, kWriterSide, METHOD_NAME, worker)) {
        ++readers;
        const MIGRtpsGuid reader = guidOfHandle(handle);
        VRAKSequenceNumber lowest = {0, 0};
        if (!lowestUnacked(service, writerRW, reader, &lowest, METHOD_NAME, worker)) {
            VRAKCursor_finish(iterator);
            return;
        }
        if ((lowest.high != 0 || lowest.low != 0) && VRAKSequenceNumber_compareValues(&lowest, &oldest) == 0) {
            ++trailing;
            if (service->logWriterStatusInfo != nullptr) {
                service->logWriterStatusInfo(service, writerRW, &reader, 1, worker);
            }
        }
    }
    if (readers == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "no matched readers found");
    } else if (trailing == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                "unable to find trailing reader causing writer timeout");
    }
    VRAKCursor_finish(iterator);
}
