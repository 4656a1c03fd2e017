/* The pieces of a writer change that write, dispose and unregister share.
 *
 * Records: the writer row ("pres psWriter", owned by the service core) is
 * read and changed only while its exclusive area is held (WriterAccess);
 * the "pres semaphore" rows are changed only under that table's area. A
 * blocked change leaves the writer's area while it waits on its worker's
 * binary semaphore and takes it again before it retries:
 *
 *   driver add fails with a blocking code
 *     -> obtainSemaphore (once per change): row {semaphore} asserted
 *     -> blockWriter: queue an unblock request in the driver, leave the
 *        writer's area, timed take, re-enter, drop the request
 *     -> retry the add
 *   end of the change -> returnSemaphore: the row is cleared and removed.
 *
 * The freeing thread runs the driver's requests under the writer's area;
 * PRESService_unblockWriter finds the row by weak reference and gives the
 * semaphore when it is still set, so a request of a change that already
 * ended gives nothing.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/ExplicitDestinationSend.h"
#include "commend/facade/ProtocolService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/srw/SrWriterService.h"
#include "mig/generator/Generator.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/psService/localEndpoint/PsEndpointEA.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/database/Database.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/worker/Worker.h"
#include "writer_history/session/SessionManager.h"

namespace zeph::pres::detail {
namespace {

constexpr int32_t kMaxEncapsulations = 8;

const PRESWriterHistoryDriverUnblockListener kUnblockListener = {
    reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESService_unblockWriter)),
};

/* Nanoseconds of an NTP fraction, rounded up (a full second carries). */
void toSecNanosec(const ORXNtpTime &t, long long *sec, unsigned *nanosec) noexcept
{
    const uint64_t ns = ((uint64_t)t.frac * 1000000000ull + 0xFFFFFFFFull) >> 32;
    *sec = (long long)t.sec;
    *nanosec = (unsigned)ns;
    if (ns >= 1000000000ull) {
        *sec += 1;
        *nanosec = 0;
    }
}

/* The batch fields of a closed batch: its first sample's number as the
 * second number, the offset from it to the last sample's, the samples it
 * holds and the sample-info buffers (one per encapsulation, indexed like the
 * payloads). A batch goes out as DATA_BATCH, whose flags are only E and Q. */
void setBatchFields(MIGGeneratorSample *out, const ZEPH_WriterHistory_Sample *s) noexcept
{
    const ZEPH_WriterHistory_BatchStatus *status = WriterHistorySessionSample_batchStatus(s);
    const int64_t first = ((int64_t)status->firstSn.high << 32) | status->firstSn.low;
    const int64_t last = ((int64_t)status->lastSn.high << 32) | status->lastSn.low;
    const int64_t offset = last - first;
    out->secondSn = status->firstSn;
    /* The driver refuses to close a batch whose span passes 32 bits. */
    out->batchLastSnOffset = offset < 0 ? 0 : offset > INT32_MAX ? INT32_MAX : (int32_t)offset;
    out->batchSampleCount = status->sampleCount;
    out->batchSampleInfos = WriterHistorySessionSample_sampleInfos(s);
    out->flags &= (uint8_t)(0x01 | MIG_RTPS_DATA_FLAG_Q);
}

/* The generator sample of a history sample: its session sequence number,
 * key hash, source timestamp, inline QoS, the reader of a directed write
 * and one serialized payload per encapsulation of the driver; for a batch
 * also its batch fields. */
void toGeneratorSample(MIGGeneratorSample *out, MIGGeneratorSerializedData *data, const ZEPH_WriterHistory_Sample *s,
                       uint32_t encapsulationCount, const PRESPsWriterHandOff *handOff) noexcept
{
    /* MIGGeneratorSample_setChecked below sets the whole of *out (sn and
     * the data buffer's pointer are always given). */
    /* The writer services read the payloads of the writer's encapsulations
     * only, the first n (slot 0 is read below): the slots past them are
     * left as they are. */
    const uint32_t n = encapsulationCount < (uint32_t)kMaxEncapsulations ? encapsulationCount : kMaxEncapsulations;
    /* Entry by entry, each cleared and given its payload in one pass: the
     * usual count is one, where a call of memset costs more than the
     * stores. Slot 0 is cleared even for a driver without encapsulations. */
    const ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(s);
    const uint32_t cleared = n > 0 ? n : 1;
    for (uint32_t i = 0; i < cleared; ++i) {
        data[i] = MIGGeneratorSerializedData{};
        if (items != nullptr && i < n) data[i].buffer = items[i].buffer;
    }
    const MIGRtpsKeyHash keyHash = WriterHistorySessionSample_keyHash(s);
    const bool hasKey = keyHash.length > 0;
    uint8_t flags = 0x01; /* little-endian submessage, as the driver writes the inline QoS */
    const bool batch = (s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH ||
                        s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH_END_COHERENT_SET) &&
                       WriterHistorySessionSample_batchStatus(s) != nullptr &&
                       WriterHistorySessionSample_sampleInfos(s) != nullptr;
    const bool withData = s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE || batch;
    /* A sample written with a cookie only has its payload serialized on
     * demand (the sample listener's serialization). */
    const bool onDemand = s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE && items != nullptr &&
                          data[0].buffer.pointer == nullptr && WriterHistorySessionSample_cookie(s)->length > 0;
    if (withData && (data[0].buffer.pointer != nullptr || onDemand)) flags |= MIG_RTPS_DATA_FLAG_D;
    const VRAKBuffer inlineQos = WriterHistorySessionSample_inlineQos(s);
    if (inlineQos.pointer != nullptr && inlineQos.length > 0) flags |= MIG_RTPS_DATA_FLAG_Q;
    static char empty[4];
    const VRAKBuffer dataBuffer =
        (flags & MIG_RTPS_DATA_FLAG_D) && data[0].buffer.pointer != nullptr ? data[0].buffer : VRAKBuffer{0, empty};
    MIGGeneratorSample_setChecked(out, &s->sn, nullptr, nullptr, 0, hasKey ? &keyHash : nullptr, &s->sourceTime,
                                  nullptr, flags, 0, &dataBuffer, &inlineQos, nullptr,
                                  (flags & MIG_RTPS_DATA_FLAG_D) ? data : nullptr);
    out->readerGuid = WriterHistorySessionSample_readerGuid(s);
    out->topicQueryInfo = handOff != nullptr ? handOff->topicQueryInfo : nullptr;
    out->destinations =
        handOff != nullptr && handOff->destinations != nullptr && VRAKInlineList_getSize(handOff->destinations) > 0
            ? handOff->destinations
            : nullptr;
    if (batch) setBatchFields(out, s);
}

struct FailureRow {
    uint32_t reason;
    FailureAction action;
    int32_t level;
    bool anyFailure; /* ORX_LOG_ANY_FAILURE_s, else ORX_LOG_ANY_s */
    const char *text;
    PRESReturnCode_t code;
};

/* clang-format off */
/* The driver reasons of a change kind. Rows of reason 7 and 16 are
 * refined by the caller's timestamp and virtual-writer record. */
const FailureRow kWriteRows[] = {
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES, FailureAction::BLOCK, ORX_LOG_BIT_WARNING, false, "unexpected outstanding loans", PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES, FailureAction::FAIL, ORX_LOG_BIT_WARNING, false, "collator out of resources", PRES_RETURN_OUT_OF_RESOURCES},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "collator write no instance", PRES_RETURN_NO_INSTANCE},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "timestamp order", PRES_RETURN_TIMESTAMP_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_LIFESPAN_EXPIRED, FailureAction::SUCCEED_WITHOUT_SEND, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "sequence number order", PRES_RETURN_SEQUENCE_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE, FailureAction::FAIL, ORX_LOG_BIT_ERROR, false, "writing instance", PRES_RETURN_PRECONDITION_NOT_MET},
};
const FailureRow kDisposeRows[] = {
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES, FailureAction::BLOCK, ORX_LOG_BIT_WARNING, false, "outstanding loans", PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES, FailureAction::FAIL, ORX_LOG_BIT_WARNING, false, "collator out of resources", PRES_RETURN_OUT_OF_RESOURCES},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "collator dispose no instance", PRES_RETURN_NO_INSTANCE},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "timestamp order", PRES_RETURN_TIMESTAMP_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "sequence number order", PRES_RETURN_SEQUENCE_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE, FailureAction::FAIL, ORX_LOG_BIT_ERROR, false, "disposing instance", PRES_RETURN_PRECONDITION_NOT_MET},
};
const FailureRow kUnregisterRows[] = {
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES, FailureAction::BLOCK, ORX_LOG_BIT_WARNING, false, "unexpected outstanding loans", PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL, FailureAction::BLOCK, 0, false, nullptr, PRES_RETURN_OK},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES, FailureAction::FAIL, ORX_LOG_BIT_WARNING, false, "collator out of resources", PRES_RETURN_OUT_OF_RESOURCES},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "collator unregisterInstance no instance", PRES_RETURN_NO_INSTANCE},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "timestamp order", PRES_RETURN_TIMESTAMP_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED, FailureAction::FAIL, ORX_LOG_BIT_WARNING, true, "sequence number order", PRES_RETURN_SEQUENCE_OUT_OF_ORDER},
    {PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE, FailureAction::FAIL, ORX_LOG_BIT_ERROR, false, "unregistering instance", PRES_RETURN_PRECONDITION_NOT_MET},
};
/* clang-format on */

const char *otherFailureText(ChangeKind kind) noexcept
{
    switch (kind) {
    case ChangeKind::WRITE: return "collator addWrite";
    case ChangeKind::DISPOSE: return "dispose";
    case ChangeKind::UNREGISTER: return "collator unregisterInstance";
    }
    return "collator addWrite";
}

template <size_t N>
const FailureRow *findRow(const FailureRow (&rows)[N], uint32_t reason) noexcept
{
    for (const FailureRow &row : rows) {
        if (row.reason == reason) return &row;
    }
    return nullptr;
}

} // namespace

void writerHistorySampleView(WriterSampleView *out, ZEPH_WriterHistory_Sample *s, uint32_t encapsulationCount,
                             const PRESPsWriterHandOff *handOff) noexcept
{
    static_assert(kWriterSampleViewEncapsulations == kMaxEncapsulations, "one payload slot per encapsulation");
    static_assert(offsetof(WriterSampleView, view) == 0, "the view leads back to its history sample");
    static_assert(offsetof(WriterSampleView, directedReaderGuid) ==
                          offsetof(COMMENDAnonWriterServiceSample, directedReaderGuid) &&
                      offsetof(WriterSampleView, targetLocators) ==
                          offsetof(COMMENDAnonWriterServiceSample, targetLocators) &&
                      offsetof(WriterSampleView, targetLocatorCount) ==
                          offsetof(COMMENDAnonWriterServiceSample, targetLocatorCount),
                  "the anonymous writer's sample record lies over the view");
    toGeneratorSample(&out->view, out->payloads, s, encapsulationCount, handOff);
    /* The anonymous writer service reads a directed write's reader here. */
    out->directedReaderGuid = out->view.readerGuid;
    out->targetLocators = nullptr;
    out->targetLocatorCount = 0;
    out->historySample = s;
}

bool isCursorOpenOnWorker(VRAKCursorPerWorker *perWorker, VRAKWorker *worker) noexcept
{
    if (perWorker == nullptr || worker == nullptr) return false;
    const auto *held = static_cast<const VRAKCursor *>(VRAKWorker_assertObject(worker, perWorker->objectPerWorker));
    return held != nullptr && VRAKCursor_isStarted(held);
}

VRAKCursorPerWorker *idleWriterCursor(PRESPsService *service, VRAKWorker *worker) noexcept
{
    return isCursorOpenOnWorker(service->writerCursor, worker) ? service->writerSecondCursor : service->writerCursor;
}

VRAKCursorPerWorker *writeCursor(PRESPsService *service, VRAKWorker *worker) noexcept
{
    if (!isCursorOpenOnWorker(service->writerCursor, worker)) return service->writerCursor;
    VRAKCursorPerWorker *nested = service->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][ENDPOINT_HANDLE_NESTED_WRITE];
    /* A service without the handle: the first cursor, which startCursor
     * refuses (logged) rather than restart. */
    return nested != nullptr ? nested : service->writerCursor;
}

bool startCursor(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, const char *table, const char *method,
                 VRAKWorker *worker) noexcept
{
    *cursor = nullptr;
    /* A worker has one cursor of each handle: starting it again while an
     * operation further up this thread holds it would forget the record
     * area that operation entered, and nobody would leave it. Refused. */
    if (isCursorOpenOnWorker(perWorker, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PRECONDITION_FAILURE_s, "writer table cursor already open");
        return false;
    }
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, cursor, nullptr, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        *cursor = nullptr;
        return false;
    }
    return true;
}

const MIGRtpsKeyHash *keyHashOfGivenHandle(MIGRtpsKeyHash *buffer, const PRESInstanceHandle &h) noexcept
{
    bool nil = true;
    for (uint8_t byte : h.keyHash) nil = nil && byte == 0;
    if (nil && h.kind == PRES_INSTANCE_HANDLE_KIND_NONE) return nullptr;
    memset(buffer, 0, sizeof(*buffer));
    memcpy(buffer->value, h.keyHash, sizeof(h.keyHash));
    buffer->length = h.length <= 0 || h.length > 16 ? 16u : (uint32_t)h.length;
    return buffer;
}

/* ---- Writer row access ------------------------------------------------------------ */

bool WriterAccess::position(VRAKCursorPerWorker *perWorker, const PRESPsWriter *writer, const char *method,
                            VRAKWorker *worker) noexcept
{
    return position(perWorker, writer->writerRef, method, worker);
}

bool WriterAccess::position(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &writerRef, const char *method,
                            VRAKWorker *worker, uint32_t goneLevel) noexcept
{
    if (!startCursor(perWorker, &cursor, PRES_PS_SERVICE_WRITER_TABLE, method, worker)) return false;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &writerRef)) {
        PSW_LOG(goneLevel, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        release();
        return false;
    }
    ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                PRES_PS_SERVICE_WRITER_TABLE);
        release();
        return false;
    }
    return true;
}

bool WriterAccess::modify(const char *method, VRAKWorker *worker) noexcept
{
    rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        return false;
    }
    return true;
}

bool WriterAccess::openRow(VRAKCursorPerWorker *perWorker, const PRESPsWriter *writer, bool checkAlive,
                           const char *method, VRAKWorker *worker) noexcept
{
    return openRow(perWorker, writer->writerRef, checkAlive, method, worker);
}

bool WriterAccess::openRow(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &writerRef, bool checkAlive,
                           const char *method, VRAKWorker *worker, uint32_t goneLevel) noexcept
{
    if (!position(perWorker, writerRef, method, worker, goneLevel)) return false;
    if (!modify(method, worker)) {
        release();
        return false;
    }
    if (checkAlive && (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_TABLE);
        release();
        return false;
    }
    return true;
}

bool WriterAccess::reopenInGroupArea(VRAKTable *table, PRESPsWriter *writer, bool checkAlive,
                                     VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = writer->group != nullptr ? writer->group->exclusiveArea : nullptr;
    if (table == nullptr || area == nullptr || worker == nullptr) return false;
    /* Every area the thread holds is at most at the highest held level: an
     * area above it is a first entry, which the lock order admits and
     * which no open cursor of this thread can be inside. At or below it
     * the area is either held already (the row may be open further up the
     * stack) or refused by the lock order: the cursor path decides, and
     * logs. */
    const VRAKExclusiveArea *highest = worker->highestEa;
    if ((highest != nullptr && area->level <= highest->level) ||
        !VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        return false;
    }
    enteredArea = area;
    areaWorker = worker;
    reopenedWriter = writer;
    if (!VRAKTable_reopenKeptRecordRecordEA(table, nullptr, &reopened, &writer->writerRef, area, &writer->writeRow)) {
        leave();
        return false;
    }
    ro = static_cast<const PRESPsServiceWriterRO *>(reopened.readOnlyArea);
    rw = static_cast<PRESPsServiceWriterRW *>(reopened.readWriteArea);
    if (ro == nullptr || rw == nullptr ||
        (checkAlive && (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED))) {
        release();
        return false;
    }
    return true;
}

bool WriterAccess::takeCursor(VRAKCursorPerWorker *perWorker, const char *method, VRAKWorker *worker) noexcept
{
    if (enteredArea == nullptr) return true;
    const VRAKWeakReference writerRef = reopenedWriter->writerRef;
    release();
    return openRow(perWorker, writerRef, false, method, worker);
}

void WriterAccess::leave() noexcept
{
    if (enteredArea != nullptr) {
        VRAKTable_closeRecordRecordEA(&reopened);
        (void)VRAKWorker_leaveExclusiveArea(areaWorker, nullptr, enteredArea);
        enteredArea = nullptr;
        areaWorker = nullptr;
        reopenedWriter = nullptr;
    } else if (rw != nullptr) {
        VRAKCursor_finishReadWriteArea(cursor);
    }
    rw = nullptr;
}

void WriterAccess::release() noexcept
{
    leave();
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    cursor = nullptr;
    ro = nullptr;
}

bool writerIsKeyed(const PRESPsServiceWriterRO *ro) noexcept
{
    switch (ro->guid.objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 3:
    case 4:
    case 12:
    case 13:
    case 60: return false;
    default: return true;
    }
}

/* ---- Driver failures --------------------------------------------------------------- */

FailureAction mapDriverFailure(PRESReturnCode_t *code, ChangeKind kind, uint32_t reason, bool givenTimestamp,
                               bool virtualWriter, const char *method, VRAKWorker *worker) noexcept
{
    const FailureRow *row = nullptr;
    switch (kind) {
    case ChangeKind::WRITE: row = findRow(kWriteRows, reason); break;
    case ChangeKind::DISPOSE: row = findRow(kDisposeRows, reason); break;
    case ChangeKind::UNREGISTER: row = findRow(kUnregisterRows, reason); break;
    }
    if (row == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, otherFailureText(kind));
        *code = PRES_RETURN_ERROR;
        return FailureAction::FAIL;
    }
    if (row->text != nullptr) {
        if (row->code == PRES_RETURN_PRECONDITION_NOT_MET) {
            PSW_PLOG(row->level, worker, method, ORX_LOG_PRECONDITION_TEMPLATE, "%s", row->text);
        } else if (row->anyFailure) {
            PSW_LOG(row->level, worker, method, ORX_LOG_ANY_FAILURE_s, row->text);
        } else {
            PSW_LOG(row->level, worker, method, ORX_LOG_ANY_s, row->text);
        }
    }
    *code = row->code;
    if (reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER && givenTimestamp) {
        *code = PRES_RETURN_BAD_PARAMETER;
    }
    /* An unregister reports the sequence-number order as it is, whatever
     * record numbered it. */
    if (reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED && virtualWriter && kind != ChangeKind::UNREGISTER) {
        *code = PRES_RETURN_BAD_PARAMETER;
    }
    return row->action;
}

/* ---- Clock, timestamps, numbering --------------------------------------------------- */

bool enterServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = service->core.serviceExclusiveArea;
    if (area != nullptr && !VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool leaveServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *area = service->core.serviceExclusiveArea;
    if (area != nullptr && !VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return false;
    }
    return true;
}

/* Busy-waits on the service's internal clock until it is past until; a
 * clock that cannot be read ends the wait at once rather than never. */
static void spinPastOnServiceClock(PRESPsService *service, const ORXNtpTime *until) noexcept
{
    ORXNtpTime now;
    do {
        if (service->internalClock == nullptr || !service->internalClock->getTime(service->internalClock, &now)) return;
    } while (ORXNtpTime_compare(&now, until) <= 0);
}

const PRESVirtualWriter *groupScopeNumbering(PRESVirtualWriter *effective, const PRESPsServiceWriterRW *rw,
                                             const PRESVirtualWriter *given) noexcept
{
    if (rw->groupSequenceExempt == 1 || rw->entity == nullptr || rw->entity->group == nullptr) return given;
    PRESPsWriterGroup *group = rw->entity->group;
    /* Every change of the group takes the group's next number, also one
     * numbered by a record of its own (used as given). The low word
     * carries into the high one. */
    if (++group->groupVirtualSn.low == 0) ++group->groupVirtualSn.high;
    if (given != nullptr && !guidIsZero(given->guid)) return given;
    if (given != nullptr && !(given->sn.high == -1 && given->sn.low == 0xFFFFFFFFu)) {
        group->groupVirtualSn = given->sn;
    }
    effective->guid = group->groupVirtualWriterGuid;
    effective->sn = group->groupVirtualSn;
    return effective;
}

/* ---- Blocking ------------------------------------------------------------------------ */

/* The matched reader that holds a timed-out writer back, while the
 * module's REMOTE level is on. */
static void logTrailingReaderWhenAsked(PRESPsService *service, const PRESPsServiceWriterRW *rw,
                                       VRAKWorker *worker) noexcept
{
    if ((ORXLog_loadMask(PRESLog_g_instrumentationMask) & ORX_LOG_BIT_REMOTE) == 0) return;
    PRESPsReaderWriter_logTrailingReader(service, rw, worker);
}

int32_t blockOnce(PRESPsService *service, PRESReturnCode_t *failReason, WriterAccess *access, BlockingState *state,
                  uint32_t driverCode, const char *method, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (rw->maxBlockingTime.sec == 0 && rw->maxBlockingTime.frac == 0) {
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_ANY_s, "max blocking time expired");
        *failReason = PRES_RETURN_TIMEOUT;
        logTrailingReaderWhenAsked(service, rw, worker);
        return 0;
    }
    if (state->semaphore == nullptr) {
        state->semaphore = PRESPsReaderWriter_obtainSemaphore(service, &state->request, worker);
        if (state->semaphore == nullptr) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "semaphore");
            *failReason = PRES_RETURN_ERROR;
            return 0;
        }
    }
    /* A row reopened without a cursor takes one and the add is tried
     * again: the wait starts from the row as the cursor found it. */
    if (access->cursor == nullptr) return access->takeCursor(writeCursor(service, worker), method, worker) ? 1 : 0;
    ORXNtpTime now;
    serviceNow(service, &now);
    const int32_t passed =
        PRESPsReaderWriter_blockWriter(service, failReason, access->cursor, &access->rw, state->semaphore,
                                       &state->request, &state->startTime, &now, worker);
    state->ignoreSendWindow =
        (rw->strictSendWindow == 0 && driverCode == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL) ? 1 : 0;
    if (access->rw == nullptr) return 0; /* the area could not be taken again */
    if (!passed && *failReason == PRES_RETURN_TIMEOUT && state->ignoreSendWindow) return 1;
    return passed;
}

bool returnBlockingSemaphore(PRESPsService *service, BlockingState *state, const char *method,
                             VRAKWorker *worker) noexcept
{
    state->semaphore = nullptr;
    if (!PRESPsReaderWriter_returnSemaphore(service, &state->request, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "return semaphore");
        return false;
    }
    return true;
}

void reliableQueueStatus(PRESPsService *service, PRESPsServiceWriterRW *rw, const int32_t before[2],
                         VRAKWorker *worker) noexcept
{
    int32_t after[2];
    readUnackedCounts(rw, after, worker);
    rw->unackedSampleCount = after[0];
    if (service->checkReliableQueueStatus != nullptr) {
        service->checkReliableQueueStatus(service, rw, before[0], after[0], before[1], after[1], worker);
    }
}

void updateWriterLiveliness(PRESPsService *service, const PRESPsServiceWriterRW *rw, const ORXNtpTime *now,
                            VRAKWorker *worker) noexcept
{
    service->updateLiveliness(rw->entity != nullptr ? rw->entity->participant : nullptr, now, worker);
}

/* ---- Hand-off ------------------------------------------------------------------------ */

namespace {

/* The reliable writer service reported a new first unacknowledged SN of
 * produced sample i (a non-zero one): the service core frees what it
 * covers. false when the service core failed. */
bool reportFirstUnacked(PRESPsService *service, const WriterAccess *access, const VRAKSequenceNumber *firstUnacked,
                        int32_t i, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    if (service->firstUnackedSnChanged == nullptr || (firstUnacked->high == 0 && firstUnacked->low == 0) ||
        rw->reliabilityKind != PRES_PS_RELIABILITY_RELIABLE || (access->ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS)) {
        return true;
    }
    return service->firstUnackedSnChanged(service, rw, firstUnacked, rw->writtenSampleSessions[i], worker) != 0;
}

} // namespace

bool handOffProduced(PRESPsService *service, WriterAccess *access, int32_t count, bool withFilterStatus,
                     const ORXNtpTime *remainingBlockingTime, const ORXNtpTime *now, const char *method,
                     VRAKWorker *worker, const uint8_t *topicQueryInfo) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    bool handedOff = true;
    const PRESPsWriterHandOff handOff = {topicQueryInfo, nullptr};
    for (int32_t i = 0; i < count; ++i) {
        ZEPH_WriterHistory_Sample *sample = rw->writtenSamples[i];
        if (sample == nullptr) continue;
        VRAKSequenceNumber firstUnacked = {0, 0};
        if (handedOff && topicQueryInfo != nullptr) beginHandOff(rw, sample, &handOff);
        if (handedOff && !PRESPsWriter_writeCommend(service, &firstUnacked, access->ro, rw, i, withFilterStatus ? 1 : 0,
                                                    remainingBlockingTime, now, worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_s, "failed to write sample in Commend");
            handedOff = false;
        }
        /* The information went with this hand-off only; the stored sample
         * (repairs, late joiners) carries none. */
        endHandOff(rw);
        if (handedOff && !reportFirstUnacked(service, access, &firstUnacked, i, worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "srw update first unacked sn");
            handedOff = false;
        }
        if (handedOff) {
            const int32_t s = rw->writtenSampleSessions[i];
            if (rw->lastSessionSn != nullptr && s >= 0 &&
                VRAKSequenceNumber_compareValues(&sample->sn, &rw->lastSessionSn[s]) > 0) {
                rw->lastSessionSn[s] = sample->sn;
            }
            if (VRAKSequenceNumber_compareValues(WriterHistorySessionSample_writerSn(sample), &rw->lastVirtualSn) > 0) {
                rw->lastVirtualSn = *WriterHistorySessionSample_writerSn(sample);
            }
        }
        PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, sample, now, worker);
        rw->writtenSamples[i] = nullptr;
    }
    return handedOff;
}

void spinKeepDurationSlotWhenDue(PRESPsService *service, WriterAccess *access, const ORXNtpTime *now) noexcept
{
    const PRESPsServiceWriterRW *rw = access->rw;
    if (rw == nullptr || !rw->disablePositiveAcks || !rw->disablePositiveAcksSpinWait ||
        rw->keepDurationSpinThreshold == -1 || rw->unackedSampleCount < rw->keepDurationSpinThreshold ||
        ORXNtpTime_isInfinite(&rw->keepDurationSlot)) {
        return;
    }
    ORXNtpTime until;
    ORXNtpTime_add(&until, now, &rw->keepDurationSlot);
    access->leave();
    spinPastOnServiceClock(service, &until);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Per-thread semaphore --------------------------------------------------------------- */

void *PRESPsService_createWaitSemaphore(void *, VRAKWorker *) noexcept
{
    return ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
}

void PRESPsService_deleteWaitSemaphore(void *semaphore, void *, VRAKWorker *) noexcept
{
    ORXOsapiSemaphore_delete(static_cast<ORXOsapiSemaphore *>(semaphore));
}

ORXOsapiSemaphore *PRESPsReaderWriter_obtainSemaphore(PRESPsService *service, PRESPsServiceUnblockRequest *request,
                                                      VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReaderWriter_obtainSemaphore";
    VRAKCursor *cursor = nullptr;
    if (!startCursor(service->semaphoreCursor, &cursor, PRES_PS_SERVICE_SEMAPHORE_TABLE, METHOD_NAME, worker)) {
        return nullptr;
    }
    ORXOsapiSemaphore *semaphore = nullptr;
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                PRES_PS_SERVICE_SEMAPHORE_TABLE);
        goto done;
    }
    semaphore = static_cast<ORXOsapiSemaphore *>(VRAKWorker_assertObject(worker, service->waitSemaphore));
    if (semaphore == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        goto done;
    }
    {
        const PRESPsServiceSemaphoreKey key = {(uint64_t)(uintptr_t)semaphore};
        const PRESPsServiceSemaphoreRW value = {semaphore};
        memset(request, 0, sizeof(*request));
        if (!VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &request->semaphoreRef, &key, nullptr, &value,
                                               nullptr)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, PRES_PS_SERVICE_SEMAPHORE_TABLE);
            semaphore = nullptr;
            goto done;
        }
        request->service = service;
        /* A give left over from an earlier wait of this worker must not end
         * the next one early. */
        (void)ORXOsapiSemaphore_tryTake(semaphore);
    }
done:
    VRAKCursor_finish(cursor);
    return semaphore;
}

int32_t PRESPsReaderWriter_returnSemaphore(PRESPsService *service, const PRESPsServiceUnblockRequest *request,
                                           VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReaderWriter_returnSemaphore";
    VRAKCursor *cursor = nullptr;
    if (!startCursor(service->semaphoreCursor, &cursor, PRES_PS_SERVICE_SEMAPHORE_TABLE, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t ok = 0;
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "\"%s\" table.",
                 PRES_PS_SERVICE_SEMAPHORE_TABLE);
    } else if (VRAKCursor_gotoWeakReference(cursor, nullptr, &request->semaphoreRef)) {
        auto *rw = static_cast<PRESPsServiceSemaphoreRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                     "\"%s\" table.", PRES_PS_SERVICE_SEMAPHORE_TABLE);
        } else {
            rw->semaphore = nullptr;
            VRAKCursor_finishReadWriteArea(cursor);
            (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
            ok = 1;
        }
    } else {
        ok = 1; /* already gone */
    }
    VRAKCursor_finish(cursor);
    return ok;
}

void PRESService_unblockWriter(PRESWriterHistoryDriverUnblockListener *, const uint8_t requestData[32],
                               VRAKWorker *worker) noexcept
{
    PRESPsServiceUnblockRequest request;
    memcpy(&request, requestData, sizeof(request));
    if (request.service == nullptr) return;
    VRAKCursor *cursor = nullptr;
    if (!startCursor(request.service->semaphoreCursor, &cursor, PRES_PS_SERVICE_SEMAPHORE_TABLE,
                     "PRESService_unblockWriter", worker)) {
        return;
    }
    if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoWeakReference(cursor, nullptr, &request.semaphoreRef)) {
        auto *rw = static_cast<PRESPsServiceSemaphoreRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw != nullptr) {
            if (rw->semaphore != nullptr) (void)ORXOsapiSemaphore_give(rw->semaphore);
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
}

/* The blocking pass of a writer without positive acknowledgements: its
 * oldest sample becomes reclaimable when its keep duration ends. A writer
 * that spins waits for that time outside its area and retries (1, or 0
 * when the writer went away meanwhile); otherwise *timeout shrinks to the
 * time left until then and the pass goes on (-1). 0 when the history
 * cannot tell (logged). */
static int32_t waitForKeepDuration(PRESPsService *service, PRESReturnCode_t *failReason, VRAKCursor *writerCursor,
                                   PRESPsServiceWriterRW **writerRW, const ORXNtpTime *current, ORXNtpTime *timeout,
                                   const char *method, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = *writerRW;
    VRAKSequenceNumber firstSn = {0, 0};
    ORXNtpTime keepUntil = {0, 0};
    const int32_t firstSession = 0;
    if (!PRESWriterHistoryDriver_getFirstNonReclaimableSn(rw->writerHistoryDriver, &firstSn, &keepUntil, 1,
                                                          &firstSession, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "First non-reclaimable sequence number\n");
        return 0;
    }
    if (ORXNtpTime_isInfinite(&keepUntil)) return -1;
    if (!rw->disablePositiveAcksSpinWait) {
        ORXNtpTime left;
        ORXNtpTime_subtract(&left, &keepUntil, current);
        if (ORXNtpTime_sign(&left) > 0 && ORXNtpTime_compare(&left, timeout) < 0) *timeout = left;
        return -1;
    }
    VRAKCursor_finishReadWriteArea(writerCursor);
    *writerRW = nullptr;
    spinPastOnServiceClock(service, &keepUntil);
    rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writerCursor, nullptr));
    if (rw == nullptr) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "ReadWrite area of table %s",
                 PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    *writerRW = rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s is already destroyed",
                 PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsReaderWriter_blockWriter(PRESPsService *service, PRESReturnCode_t *failReason, VRAKCursor *writerCursor,
                                       PRESPsServiceWriterRW **writerRW, ORXOsapiSemaphore *semaphore,
                                       const PRESPsServiceUnblockRequest *request, const ORXNtpTime *startTime,
                                       const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReaderWriter_blockWriter";
    *failReason = PRES_RETURN_ERROR;
    PRESPsServiceWriterRW *rw = *writerRW;
    ORXNtpTime current;
    if (now != nullptr) {
        current = *now;
    } else {
        serviceNow(service, &current);
    }
    ORXNtpTime timeout = rw->maxBlockingTime;
    if (!ORXNtpTime_isInfinite(&rw->maxBlockingTime)) {
        ORXNtpTime elapsed;
        ORXNtpTime_subtract(&elapsed, &current, startTime);
        if (ORXNtpTime_compare(&elapsed, &rw->maxBlockingTime) >= 0) {
            long long sec = 0;
            unsigned nanosec = 0;
            toSecNanosec(rw->maxBlockingTime, &sec, &nanosec);
            PSW_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                     "Max blocking time (%lld sec and %u nsec) expired\n", sec, nanosec);
            *failReason = PRES_RETURN_TIMEOUT;
            logTrailingReaderWhenAsked(service, rw, worker);
            return 0;
        }
        ORXNtpTime_subtract(&timeout, &rw->maxBlockingTime, &elapsed);
    }
    if (rw->disablePositiveAcks) {
        const int32_t shortened =
            waitForKeepDuration(service, failReason, writerCursor, writerRW, &current, &timeout, METHOD_NAME, worker);
        if (shortened >= 0) return shortened;
        rw = *writerRW;
    }
    uint8_t requestData[32];
    memcpy(requestData, request, sizeof(requestData));
    if (!PRESWriterHistoryDriver_addUnblockRequest(rw->writerHistoryDriver, &kUnblockListener, requestData)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "Unblock request");
        return 0;
    }
    VRAKCursor_finishReadWriteArea(writerCursor);
    *writerRW = nullptr;
    const int32_t taken = ORXOsapiSemaphore_take(semaphore, ORXNtpTime_isInfinite(&timeout) ? nullptr : &timeout);
    rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writerCursor, nullptr));
    if (rw == nullptr) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "ReadWrite area of table %s",
                 PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    *writerRW = rw;
    PRESWriterHistoryDriver_removeUnblockRequest(rw->writerHistoryDriver, &kUnblockListener, requestData);
    if (taken == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking semaphore");
        return 0;
    }
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s is already destroyed",
                 PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}

/* ---- Source timestamp ----------------------------------------------------------------- */

const ORXNtpTime *PRESPsService_getWriterSourceTimestamp(PRESPsService *service, ORXNtpTime *timeBuffer,
                                                         const ORXNtpTime *now, const ORXNtpTime *given,
                                                         const PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsService_getWriterSourceTimestamp";
    const bool ownClock = hasOwnTimestampClock(service);
    if (given == nullptr) {
        if (ownClock && service->timestampClock->getTime(service->timestampClock, timeBuffer)) return timeBuffer;
        *timeBuffer = *now;
        return timeBuffer;
    }
    if (rw->lifespanUseSourceTimestamp && !ORXNtpTime_isInfinite(&rw->lifespanDuration)) {
        ORXNtpTime expiration;
        ORXNtpTime_add(&expiration, given, &rw->lifespanDuration);
        ORXNtpTime clockNow = *now;
        if (ownClock) (void)service->timestampClock->getTime(service->timestampClock, &clockNow);
        if (ORXNtpTime_compare(&clockNow, &expiration) >= 0) {
            long long s[4];
            unsigned ns[4];
            toSecNanosec(*given, &s[0], &ns[0]);
            toSecNanosec(rw->lifespanDuration, &s[1], &ns[1]);
            toSecNanosec(expiration, &s[2], &ns[2]);
            toSecNanosec(clockNow, &s[3], &ns[3]);
            PSW_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
                     "DataWriterQos.lifespan.use_source_timestamp is true, but the sample is already expired before "
                     "being added to the writer queue. The source timestamp (%lld sec %u nanosec) + lifespan duration "
                     "(%lld sec %u nanosec) is expiration time %lld sec %u nanosec, which is already before now (%lld "
                     "sec %u nanosec).",
                     s[0], ns[0], s[1], ns[1], s[2], ns[2], s[3], ns[3]);
        }
    }
    return given;
}

/* ---- Hand-off to the writer services ------------------------------------------------------ */

namespace {

/* Whether a write goes to the best-effort service. A reliable writer
 * without exact kind matching skips it until a best-effort reader was first
 * linked, unless the sample has explicit destinations (the best-effort
 * service sends those) or the writer is asynchronous (its write tells when
 * a sample reached no best-effort reader). Its last sequence number, which
 * only its liveliness heartbeats carry, catches up at the first write after
 * that link. */
/* A synchronous best-effort keep-all writer's samples went out during
 * their writes, and nothing completes them later (an asynchronous
 * writer's jobs do): each write gives up the session's samples before the
 * one written, keeping the last as keep last 1 keeps it (a resend sends
 * it). Without this the history held every sample it was given. A writer
 * that answers topic queries keeps them: the queries are answered from
 * the history. */
bool completeEarlierBestEffortSamples(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                      const ZEPH_WriterHistory_Sample *written, int32_t session, const ORXNtpTime *now,
                                      VRAKWorker *worker) noexcept
{
    if (rw->flowController != nullptr || rw->topicQueryDispatchEnabled ||
        rw->writerHistoryDriver->property.historyKind != ZEPH_WRITER_HISTORY_KEEP_ALL) {
        return true;
    }
    const uint64_t sn = VRAKSequenceNumber_toBits(&written->sn);
    if (sn <= 1 || sn > (uint64_t)INT64_MAX) return true; /* nothing before it */
    const VRAKSequenceNumber before = VRAKSequenceNumber_fromBits(sn - 1);
    if (!PRESWriterHistoryDriver_completeBeAsynchPubAndPrior(rw->writerHistoryDriver, &before, session, now, worker)) {
        return false;
    }
    PRESPsService_unblockWriterWaitingForAcknowledgements(service, rw, worker);
    return true;
}

bool usesBestEffortWrite(const PRESPsServiceWriterRW *rw, bool reliable, const MIGGeneratorSample &sample) noexcept
{
    if (!reliable) return true;
    if (rw->bestEffortServiceBypass) return false;
    return rw->bestEffortReaderLinked || rw->flowController != nullptr ||
           COMMENDGeneratorSample_hasExplicitDestinations(&sample);
}

} // namespace

int32_t PRESPsWriter_writeCommend(PRESPsService *service, VRAKSequenceNumber *firstUnackedSn,
                                  const PRESPsServiceWriterRO *writerRO, PRESPsServiceWriterRW *writerRW,
                                  int32_t sampleIndex, int32_t passFilterStatus,
                                  const ORXNtpTime *remainingBlockingTime, const ORXNtpTime *now,
                                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_writeCommend";
    (void)remainingBlockingTime;
    ZEPH_WriterHistory_Sample *stored = writerRW->writtenSamples[sampleIndex];
    const int32_t s = writerRW->writtenSampleSessions[sampleIndex];
    WriterSampleView view;
    writerHistorySampleView(&view, stored, writerRW->writerHistoryDriver->encapsulationCount,
                            handOffOf(writerRW, stored));
    MIGGeneratorSample &sample = view.view;
    const VRAKSequenceNumber *first = &writerRW->sessionArray1[sampleIndex];
    const VRAKSequenceNumber *second = &writerRW->sessionArray2[sampleIndex];
    const COMMENDFilterStatus *filter = passFilterStatus ? &writerRW->filterStatus : nullptr;
    /* An asynchronous writer's flow controllers send the sample by its
     * deadline: now plus the latency budget (saturating). */
    ORXNtpTime deadline;
    const ORXNtpTime *jobTime = now;
    if (writerRW->flowController != nullptr && now != nullptr) {
        ORXNtpTime_add(&deadline, now, &writerRW->latencyBudget);
        jobTime = &deadline;
    }
    if (writerRO->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) {
        view.targetLocators = writerRW->handOffTargetLocators;
        view.targetLocatorCount = writerRW->handOffTargetLocatorCount;
        COMMENDWriterService *anonymous = service->anonymousWriterService;
        if (anonymous == nullptr ||
            !anonymous->write(anonymous, nullptr, &writerRW->anonymousWriterRef, &writerRW->sessionArray1[0],
                              &writerRW->sessionArray2[0], &sample, nullptr, now, nullptr, worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "anonw->write");
            return 0;
        }
        return 1;
    }
    if (s < 0 || s >= writerRW->commendWriterRefCount) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INVALID_s, "session index");
        return 0;
    }
    const bool reliable = writerRW->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    const PRESPsServiceCommendWriterRef &refs = writerRW->commendWriterRefs[s];
    COMMENDWriterService *bew = service->bestEffortWriterService;
    /* The best-effort service may change the sample's flags; the reliable
     * one gets them as they were. */
    const uint8_t flagsBefore = sample.flags;
    /* The group's area, held with the writer's record, is the one the
     * protocol writers were created with: they reopen their records under it. */
    VRAKExclusiveArea *groupArea = writerRW->handle.group != nullptr ? writerRW->handle.group->exclusiveArea : nullptr;
    if (usesBestEffortWrite(writerRW, reliable, sample) && bew != nullptr) {
        VRAKSequenceNumber noReaderSn = {0, 0};
        COMMENDBeWriterServiceWriteFurther further = {groupArea, &writerRW->handle.bestEffortWriterRow};
        if (!bew->write(bew, &noReaderSn, &refs.bestEffort, first, second, &sample,
                        groupArea != nullptr ? &further : nullptr, jobTime, filter, worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "bew->write");
            return 0;
        }
        /* An asynchronous writer's sample that reached no reader is done
         * with as far as best effort goes. */
        if ((noReaderSn.high != 0 || noReaderSn.low != 0) && writerRW->flowController != nullptr &&
            service->completeBeAsynchPubBySample != nullptr &&
            !service->completeBeAsynchPubBySample(service, writerRW, stored, s, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "bew remove no reader sn");
            return 0;
        }
        /* The sample went out: a failure here keeps the earlier ones
         * (logged) and leaves the write a success. */
        if (!reliable && !completeEarlierBestEffortSamples(service, writerRW, stored, s, now, worker)) {
            PSW_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s",
                     "complete earlier best-effort samples");
        }
    }
    COMMENDWriterService *srw = service->reliableWriterService;
    if (reliable && srw != nullptr) {
        if (flagsBefore != 0) sample.flags = flagsBefore;
        /* The write's own time (the service's clock is the participant's,
         * the one the reliable writer service reads): null reads it there. */
        COMMENDSrWriterServiceWriteFurther further = {
            now, groupArea, groupArea != nullptr ? &writerRW->handle.reliableWriterRow : nullptr};
        if (!srw->write(srw, firstUnackedSn, &refs.reliable, first, second, &sample, &further, jobTime, filter,
                        worker)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "srw->write");
            return 0;
        }
    }
    return 1;
}
