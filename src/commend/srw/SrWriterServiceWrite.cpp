/* The reliable writer's write slot: one sample the writer history holds goes
 * to the writer's destinations, gathered into as few messages as the
 * destination array and the encapsulations allow, with a piggy-backed
 * HEARTBEAT (and HEARTBEAT_VIRTUAL) when due; destinations whose readers'
 * content filters were evaluated get their own message with the filter
 * parameter; readers that owe acknowledgements are listed; the writer's
 * firstUnackedSn and its events follow.
 *
 * Runs on the writing thread with the writer's exclusive area held through
 * the writer record; the gathered message lives in the worker's three
 * arrays, the filter parameter in the worker's inline-QoS scratch. */
#include "commend/facade/ExplicitDestinationSend.h"
#include "commend/srw/SrWriterService_impl.h"
#include "commend/srw/SrWriterServiceStatistics_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/facade/WriterRecordOpen.h"
#include "commend/facade/WriterSampleSend.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/WriterInfoList.h"
#include "netio/sender/Sender.h"
#include "vrak/worker/Worker.h"
#include "commend/common/EncapsulationInfo.h"

using namespace zeph::commend::detail;

const struct ORXLogMessage COMMEND_LOG_PUBLISHER_SAMPLE_PRIORITY_d[1] = {{0x20B4003u, "sample priority %d\n"}};

namespace {

constexpr const char *kWriteMethod = "COMMENDSrWriterService_write";

int srwWriteCompareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

VRAKSequenceNumber srwWriteSnAdd(const VRAKSequenceNumber &sn, uint64_t delta) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + delta);
}

void srwWriteRaise(VRAKSequenceNumber *value, const VRAKSequenceNumber &candidate) noexcept
{
    if (srwWriteCompareSn(candidate, *value) > 0) *value = candidate;
}

bool srwWriteSameWR(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

bool srwWriteIsZeroGuid(const MIGRtpsGuid &g) noexcept { return (g.hostId | g.appId | g.instanceId | g.objectId) == 0; }

bool srwWriteExactlyInfinite(const ORXNtpTime &t) noexcept { return t.sec == 0xFFFFFFFFu && t.frac == 0xFFFFFFFFu; }

ORXNtpTime srwWriteSum(const ORXNtpTime &a, const ORXNtpTime &b) noexcept
{
    ORXNtpTime out;
    if (a.sec >= 0xFFFFFFFFu || b.sec >= 0xFFFFFFFFu) {
        out.sec = 0xFFFFFFFFu;
        out.frac = 0xFFFFFFFFu;
        return out;
    }
    ORXNtpTime_add(&out, &a, &b);
    return out;
}

/* A reader record seen without its key (a weak memory model may show one
 * being inserted): skipped. */
void srwWriteWarnNoKey() noexcept
{
    SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, nullptr, kWriteMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                  "Failed to get the key from cursor on table \"%s\". In architectures with a weak memory model this "
                  "may be caused by reordering of instructions, but it should not affect correctness.",
                  COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
}

/* A booked record that could not be opened: skipped. */
void srwWriteWarnNotOpened(const WriterRecordOpen &record, const char *method, const char *table) noexcept
{
    if (record.failure() == WriterRecordOpenFailure::GOTO) {
        SRW_LOG(ORX_LOG_BIT_WARNING, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
    } else {
        SRW_LOG(ORX_LOG_BIT_WARNING, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
    }
}

/* The writer's record, open for the whole write: reopened under the area
 * the caller holds, through the writer cursor of the write's scope when
 * that is refused. Declared after the scope, it is closed before the scope
 * finishes the cursor. */
class SrwWriterRecord {
public:
    SrwWriterRecord() noexcept = default;
    SrwWriterRecord(const SrwWriterRecord &) = delete;
    SrwWriterRecord &operator=(const SrwWriterRecord &) = delete;
    ~SrwWriterRecord() noexcept
    {
        if (open_) record_.close();
    }

    /* Fills areas as openWriterByReference does; false (logged as it
     * logs) when the writer is gone or its areas cannot be had. */
    bool open(COMMENDSrWriterService *s, CursorScope &scope, const VRAKWeakReference *writerWR,
              VRAKExclusiveArea *heldArea, VRAKTableKeptRecord *kept, WriterAreas *areas) noexcept
    {
        const char *const table = kTableName[COMMEND_SRW_TABLE_WRITER];
        const void *key = nullptr;
        areas->rw = (COMMENDSrWriterServiceWriterRW *)record_.open(
            s->writerTableObject, [s, &scope] { return scope.start(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER); },
            writerWR, heldArea, &key, kept);
        if (areas->rw == nullptr) {
            switch (record_.failure()) {
            case WriterRecordOpenFailure::GOTO:
                SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kWriteMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
                break;
            case WriterRecordOpenFailure::KEY:
                SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kWriteMethod, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, table);
                break;
            case WriterRecordOpenFailure::MODIFY:
                SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kWriteMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
                break;
            default: /* START: logged by the scope */ break;
            }
            return false;
        }
        open_ = true;
        areas->objectId = *(const uint32_t *)key;
        areas->ro = (const COMMENDSrWriterServiceWriterRO *)record_.readOnlyArea();
        if (areas->ro == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kWriteMethod, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
            return false;
        }
        return true;
    }

private:
    WriterRecordOpen record_;
    bool open_ = false;
};

/* Sends one logged failure. */
bool srwWriteFail(const char *what) noexcept
{
    SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kWriteMethod, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

constexpr uint32_t kGatheredLocatorsKept = 8;
constexpr uint32_t kGatheredReadersKept = 8;

/* Everything one write uses. */
struct SrwWrite {
    COMMENDSrWriterService *service{};
    MIGGenerator *generator{};
    VRAKWorker *worker{};
    uint32_t writerOid{};
    const COMMENDSrWriterServiceWriterRO *ro{};
    COMMENDSrWriterServiceWriterRW *rw{};
    MIGGeneratorSample *sample{};
    const COMMENDFilterStatus *filterStatus{};
    ORXNtpTime now{};
    VRAKSequenceNumber highestVirtualSn{}; /* of the sample */
    int32_t heartbeatKind{};
    bool piggybackDue{};
    bool piggybackWasDue{}; /* for the per-reader heartbeats */
    bool virtualDue{};
    bool heartbeatCounted{}; /* heartbeatCount went up in this write */
    bool virtualEpochCounted{};
    bool virtualConfigured{};
    bool onDemand{};
    bool little{};
    int32_t inlineQosBase{};
    COMMENDSampleInlineQos savedInlineQos{};
    COMMENDInlineQosScratch *scratch{};
    int32_t unicastListed{}; /* unicast records whose readers were listed */
    /* Cursors: the walk's two, and one of each for what the steps open.
     * The walk's two start only for the iterator's walks (a directed or
     * filtered one); the steps' two only when a step needs them
     * (srwWriteReaders, srwWriteLocators). */
    CursorScope *scope{};
    VRAKCursor *walkLocators{};
    VRAKCursor *walkReaders{};
    VRAKCursor *readers{};
    VRAKCursor *locators{};
    COMMENDSrWriterServiceLocatorIterator it; /* no initializer: srwWriteSend initializes it */
    /* The gathered message. */
    COMMENDSrWriterServiceDestinationArray *destinations{};
    COMMENDSrWriterServiceDestinationArray *readerArray{};
    COMMENDSrWriterServiceDestinationArray *locatorArray{};
    /* The read-write areas of the first gathered locator records that the
     * walk opened under the writer's area, which the write holds
     * throughout (null: a record under another area): the booking of the
     * message uses them instead of reopening the records. */
    COMMENDWriterServiceLocatorRW *gatheredLocators[kGatheredLocatorsKept];
    /* The same for the gathered readers, reopened under the writer's area
     * when their locator record listed them. */
    COMMENDSrWriterServiceRemoteReaderRW *gatheredReaders[kGatheredReadersKept];
    uint32_t destinationCount{};
    uint32_t readerCount{};
    uint32_t locatorCount{};
    int32_t encapsulationIndex{};
    uint16_t encapsulation{};
    bool fragmented{};
    bool virtualReaders{};
    VRAKSequenceNumber lastHighestSnAnnounced{};
    VRAKSequenceNumber lastHighestVirtualSnAnnounced{};
    /* What the gathered destinations accept (read once one joined), from
     * their records' kept capabilities, which hold while the sender's
     * destination epoch is the one read before the walk. */
    COMMENDMessageCapability capability{};
    uint32_t destinationEpoch{};
};

/* The steps' cursors, each started at its first use: a reopen under the
 * writer's area that is refused, a GAP, a filtered or scheduled record, the
 * per-reader heartbeats. Null when it cannot be started (logged by the
 * scope). */
VRAKCursor *srwWriteReaders(SrwWrite &w) noexcept
{
    if (w.readers == nullptr) {
        w.readers = w.scope->start(w.service->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER);
    }
    return w.readers;
}

VRAKCursor *srwWriteLocators(SrwWrite &w) noexcept
{
    if (w.locators == nullptr) w.locators = w.scope->start(w.service->locatorCursor[1], COMMEND_SRW_TABLE_LOCATOR);
    return w.locators;
}

/* onQueueUpdate, then the writer's first numbers into its block. */
void srwWriteRefreshFirst(SrwWrite &w) noexcept
{
    const COMMENDWriterSampleListener *l = w.rw->sampleListener;
    if (l->onQueueUpdate != nullptr) {
        l->onQueueUpdate(l, &w.rw->firstSn, &w.rw->firstVirtualSn, w.ro->localWriter.writerCookie, w.worker);
    }
    w.rw->statistics->first_available_sequence_number = w.rw->firstSn;
    w.rw->statistics->first_available_sample_virtual_sequence_number = w.rw->firstVirtualSn;
}

/* A piggy-backed HEARTBEAT to every reader of the open message. */
bool srwWriteAddHeartbeat(SrwWrite &w, const VRAKSequenceNumber &last, const VRAKSequenceNumber &lastVirtual) noexcept
{
    VRAKWorker *const worker = w.worker;
    if (!w.heartbeatCounted) {
        ++w.rw->heartbeatCount;
        w.heartbeatCounted = true;
    }
    srwWriteRefreshFirst(w);
    if (!MIGGenerator_addHeartbeat(w.generator, &w.it.readerGuid, w.writerOid, w.it.readerSecurityHandles,
                                   MIGGeneratorHeartbeat_in({.flags = 0,
                                                             .firstSn = &w.rw->firstSn,
                                                             .lastSn = &last,
                                                             .secondFirstSn = &w.rw->firstVirtualSn,
                                                             .secondLastSn = &lastVirtual,
                                                             .count = w.rw->heartbeatCount,
                                                             .kind = w.heartbeatKind}),
                                   w.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
        return false;
    }
    return true;
}

bool srwWriteAddVirtualHeartbeat(SrwWrite &w) noexcept
{
    VRAKWorker *const worker = w.worker;
    if (!w.virtualEpochCounted) {
        ++w.rw->virtualHeartbeatEpoch;
        w.virtualEpochCounted = true;
    }
    const COMMENDWriterSampleListener *l = w.rw->sampleListener;
    MIGRtpsWriterInfoList list;
    memset(&list, 0, sizeof list);
    if (l->onWriterInfoListRequest == nullptr ||
        !l->onWriterInfoListRequest(l, w.ro->localWriter.writerCookie, &list, w.worker)) {
        return srwWriteFail("onWriterInfoListRequest");
    }
    if (!MIGGenerator_addHeartbeatVirtual(w.generator, 0, &w.it.readerGuid, w.writerOid, w.it.readerSecurityHandles,
                                          &list, w.rw->virtualHeartbeatEpoch, w.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT_VIRTUAL");
        return false;
    }
    return true;
}

/* Records of one table a sent message books: the table, how a cursor of
 * it is had (tried when a record's reopening is refused) and the first
 * openCount records the caller already holds (an entry is the record's
 * read-write area, found under writerEA and held since; null: reopened). */
template <class Record, class CursorOf>
struct SrwBookedRecords {
    VRAKTable *table;
    CursorOf cursorOf;
    Record *const *open;
    int32_t openCount;
};

template <class Record, class CursorOf>
SrwBookedRecords<Record, CursorOf> srwBooked(VRAKTable *table, CursorOf cursorOf, Record *const *open,
                                             int32_t openCount) noexcept
{
    return {table, cursorOf, open, openCount};
}

/* COMMENDSrWriterService_updateWriteStatistics with the locator and reader
 * records of sent reopened in their tables, those the caller holds booked
 * in place (a reader record without its recordKey is reopened). */
template <class LocatorCursorOf, class ReaderCursorOf>
void srwUpdateWriteStatistics(COMMENDSrWriterServiceWriterRW *writerRW, const COMMENDSrWriterServiceSentMessage &sent,
                              const SrwBookedRecords<COMMENDWriterServiceLocatorRW, LocatorCursorOf> &locators,
                              const SrwBookedRecords<COMMENDSrWriterServiceRemoteReaderRW, ReaderCursorOf> &readers,
                              VRAKExclusiveArea *writerEA) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_updateWriteStatistics";
    const int64_t bytes = sent.bytes;
    const int64_t fragments = sent.fragments;
    const ORXNtpTime *heartbeatTime = sent.heartbeatTime;
    const ORXNtpTime *virtualHeartbeatTime = sent.virtualHeartbeatTime;
    const uint32_t kinds = COMMEND_SRW_STATS_SAMPLE_PUSHED | (fragments > 0 ? COMMEND_SRW_STATS_FRAGMENTS_PUSHED : 0u) |
                           (heartbeatTime != nullptr ? COMMEND_SRW_STATS_HEARTBEAT_SENT : 0u);
    srwCountBlock(writerRW->statistics, kinds, bytes, fragments);
    const auto bookLocator = [&](COMMENDWriterServiceLocatorRW *l) {
        if (heartbeatTime != nullptr) l->lastHeartbeatTime = *heartbeatTime;
        if (virtualHeartbeatTime != nullptr) l->lastVirtualHeartbeatTime = *virtualHeartbeatTime;
        if (l->statsLocator != nullptr) {
            srwCountDestination(l->statsLocator, kinds, bytes, fragments);
        }
    };
    WriterRecordOpen record;
    for (int32_t i = 0; i < sent.locatorCount; ++i) {
        if (i < locators.openCount && locators.open[i] != nullptr) {
            bookLocator(locators.open[i]);
            continue;
        }
        COMMENDWriterServiceLocatorRW *l = (COMMENDWriterServiceLocatorRW *)record.open(
            locators.table, locators.cursorOf, &sent.locatorWRs[i], writerEA, nullptr);
        if (l == nullptr) {
            srwWriteWarnNotOpened(record, METHOD_NAME, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
            continue;
        }
        bookLocator(l);
        record.close();
    }
    const auto bookReader = [&](COMMENDSrWriterServiceRemoteReaderRW *reader,
                                const COMMENDSrWriterServiceRemoteReaderKey *key) {
        if (srwWriteIsZeroGuid(writerRW->statistics->first_unacknowledged_sample_subscription_handle)) {
            writerRW->statistics->first_unacknowledged_sample_subscription_handle = key->readerGuid;
        }
        srwCountBlock(reader->statistics, kinds, bytes, fragments);
    };
    for (int32_t i = 0; i < sent.readerCount; ++i) {
        COMMENDSrWriterServiceRemoteReaderRW *open = i < readers.openCount ? readers.open[i] : nullptr;
        if (open != nullptr && open->recordKey != nullptr) {
            bookReader(open, open->recordKey);
            continue;
        }
        const void *found = nullptr;
        COMMENDSrWriterServiceRemoteReaderRW *reader = (COMMENDSrWriterServiceRemoteReaderRW *)record.open(
            readers.table, readers.cursorOf, &sent.readerWRs[i], writerEA, &found);
        if (reader == nullptr) {
            srwWriteWarnNotOpened(record, METHOD_NAME, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            continue;
        }
        bookReader(reader, (const COMMENDSrWriterServiceRemoteReaderKey *)found);
        record.close();
    }
}

/* Books a sent message and stores the heartbeat times in its records. */
void srwWriteBook(SrwWrite &w, int64_t bytes, int64_t fragments, bool heartbeat, bool virtualHeartbeat) noexcept
{
    const COMMENDSrWriterServiceSentMessage sent = {bytes,
                                                    fragments,
                                                    (int32_t)w.locatorCount,
                                                    w.locatorArray->destinations,
                                                    (int32_t)w.readerCount,
                                                    w.readerArray->destinations,
                                                    heartbeat ? &w.now : nullptr,
                                                    virtualHeartbeat ? &w.now : nullptr};
    srwUpdateWriteStatistics(
        w.rw, sent,
        srwBooked(
            w.service->locatorTableObject, [&w] { return srwWriteLocators(w); }, w.gatheredLocators,
            (int32_t)(w.locatorCount < kGatheredLocatorsKept ? w.locatorCount : kGatheredLocatorsKept)),
        srwBooked(
            w.service->remoteReaderTableObject, [&w] { return srwWriteReaders(w); }, w.gatheredReaders,
            (int32_t)(w.readerCount < kGatheredReadersKept ? w.readerCount : kGatheredReadersKept)),
        w.ro->writerExclusiveArea);
}

/* The gathered message is empty again. The arrays' entries past the counts
 * are never read (a weak reference holds nothing), so they are left as
 * they are. */
void srwWriteClearGathered(SrwWrite &w) noexcept
{
    w.destinationCount = w.readerCount = w.locatorCount = 0;
    w.virtualReaders = false;
}

/* Sends the gathered destinations one message. */
bool srwWriteSendGathered(SrwWrite &w) noexcept
{
    if (w.destinationCount == 0) return true;
    COMMENDSampleInlineQos_restore(&w.savedInlineQos);
    MIGGeneratorContext *message = MIGGenerator_beginMessageContext(
        w.generator, w.ro->localWriter.endianness, nullptr, w.destinations->destinations, (int32_t)w.destinationCount,
        w.rw->transportPriority, &w.rw->securityInfo, COMMENDMessageCapability_of(&w.capability), w.worker);
    if (message == nullptr) return srwWriteFail("beginMessage");
    int64_t bytes = 0;
    int64_t fragments = 0;
    if (!COMMENDFacade_addSampleSubmessagesToContext(
            message, &bytes, &fragments,
            COMMENDSampleSubmessages_in({.readerGuid = &w.it.readerGuid,
                                         .writerObjectId = w.writerOid,
                                         .remoteSecurity = w.it.readerSecurityHandles,
                                         .sample = w.sample,
                                         .encapsulationIndex = w.encapsulationIndex,
                                         .fragmented = w.fragmented ? 1 : 0,
                                         .fragmentSetting = w.ro->localWriter.asyncPublishMode,
                                         .batchMode = w.rw->batchMode,
                                         .sessionMode = w.rw->sessionMode}),
            kWriteMethod, w.worker)) {
        return false;
    }
    ++w.rw->pushedSampleSendCount;
    const bool heartbeat = w.piggybackDue;
    if (heartbeat && !srwWriteAddHeartbeat(w, w.lastHighestSnAnnounced, w.lastHighestVirtualSnAnnounced)) return false;
    const bool virtualHeartbeat = w.virtualDue && w.virtualReaders;
    if (virtualHeartbeat && !srwWriteAddVirtualHeartbeat(w)) return false;
    if (!MIGGeneratorContext_finishMessage(message, w.worker)) return srwWriteFail("finishMessage");
    srwWriteBook(w, bytes, fragments, heartbeat, virtualHeartbeat);
    srwWriteClearGathered(w);
    return true;
}

/* The record now announces the sample. Returns the old
 * highestSnAnnounced. */
VRAKSequenceNumber srwWriteAnnounce(SrwWrite &w, COMMENDWriterServiceLocatorRW *l) noexcept
{
    const VRAKSequenceNumber old = l->highestSnAnnounced;
    if (srwWriteCompareSn(old, w.sample->sn) < 0) {
        l->highestSnAnnounced = w.sample->sn;
        l->highestVirtualSnAnnounced = w.highestVirtualSn;
    }
    srwWriteRaise(&l->highestSnSent, w.sample->sn);
    return old;
}

/* opened (may be null) receives the readers reopened under the writer's
 * area; none for a multicast record. */
bool srwWriteListReaders(SrwWrite &w, COMMENDWriterServiceLocatorRW *l, const VRAKSequenceNumber *oldAnnounced,
                         COMMENDSrWriterServiceOpenedReaders *opened = nullptr) noexcept
{
    if (opened != nullptr) opened->count = 0;
    if (l->refcount < 0) return true;
    if (!COMMENDWriterService_addLocatorReadersToUnicastPendingAckList(
            w.service->remoteReaderTableObject, [](void *write) { return srwWriteReaders(*(SrwWrite *)write); }, &w,
            COMMENDSrWriterServicePendingAck_in({.writerRO = w.ro,
                                                 .writerRW = w.rw,
                                                 .locatorRW = l,
                                                 .previousHighestSnAnnounced = oldAnnounced,
                                                 .heartbeatPending = w.piggybackDue ? 0 : 1,
                                                 .virtualHeartbeatPending = w.virtualDue ? 0 : 1}),
            opened, w.worker)) {
        return srwWriteFail("add RR to pending ack list");
    }
    ++w.unicastListed;
    return true;
}

/* The area of the reader `wr` among those the step reopened, or null. */
COMMENDSrWriterServiceRemoteReaderRW *srwWriteOpenedReader(const COMMENDSrWriterServiceOpenedReaders &opened,
                                                           const VRAKWeakReference &wr) noexcept
{
    for (uint32_t i = 0; i < opened.count; ++i) {
        if (srwWriteSameWR(opened.readerWR[i], wr)) return opened.reader[i];
    }
    return nullptr;
}

/* The record's kept capability (see COMMENDKeptCapability_get). */
const MIGGeneratorCapability *srwWriteLocatorCapability(SrwWrite &w, const COMMENDWriterServiceLocatorKey *key,
                                                        COMMENDWriterServiceLocatorRW *l) noexcept
{
    return COMMENDKeptCapability_get(&l->capability, w.generator, &key->locatorWR, w.destinationEpoch, w.worker);
}

/* A writer-locator record the walk opened for a change. */
struct SrwVisited {
    const COMMENDWriterServiceLocatorKey *key;
    COMMENDWriterServiceLocatorRW *l;
    const VRAKWeakReference *self; /* the record's weak reference; null when it could not be had */
    bool underWriterArea;          /* l stays valid while the write holds the writer's area */
};

/* The record joins the gathered message. */
bool srwWriteGather(SrwWrite &w, const SrwVisited &v, bool fragmented) noexcept
{
    const COMMENDWriterServiceLocatorKey *const key = v.key;
    COMMENDWriterServiceLocatorRW *const l = v.l;
    VRAKWorker *const worker = w.worker;
    if (lazyGapDue(l, w.sample->sn) &&
        (srwWriteReaders(w) == nullptr || !COMMENDSrWriterService_sendLazyGapIfNeeded(
                                              COMMENDSrWriterServiceGapLocator_in({.service = w.service,
                                                                                   .writerOid = &w.writerOid,
                                                                                   .writerRO = w.ro,
                                                                                   .writerRW = w.rw,
                                                                                   .locatorKey = key,
                                                                                   .locatorRW = l,
                                                                                   .remoteReaderCursor = w.readers}),
                                              &w.sample->sn, 0, nullptr, w.worker))) {
        return srwWriteFail("send GAP 1");
    }
    const VRAKSequenceNumber old = srwWriteAnnounce(w, l);
    COMMENDSrWriterServiceOpenedReaders opened;
    if (!srwWriteListReaders(w, l, &old, &opened)) return false;
    const bool otherEncapsulation =
        w.ro->localWriter.encapsulationInfoCount > 1 && l->designatedEncapsulation != w.encapsulation;
    if (w.destinationCount > 0 && (otherEncapsulation || fragmented != w.fragmented) && !srwWriteSendGathered(w)) {
        return false;
    }
    /* Served once per write, even when two listed readers lead here. */
    l->lastFilteredWriteCount = (uint64_t)w.rw->writeCount;
    COMMENDMessageCapability_join(&w.capability, srwWriteLocatorCapability(w, key, l), w.destinationCount == 0);
    w.destinations->destinations[w.destinationCount++] = key->locatorWR;
    w.encapsulation = l->designatedEncapsulation;
    w.encapsulationIndex = l->designatedEncapsulationIndex;
    w.fragmented = fragmented;
    w.lastHighestSnAnnounced = l->highestSnAnnounced;
    w.lastHighestVirtualSnAnnounced = l->highestVirtualSnAnnounced;
    if (l->virtualHeartbeatReaderCount >= 1) w.virtualReaders = true;
    if (v.self == nullptr) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteMethod, VRAK_LOG_CURSOR_GET_WR_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
        return true;
    }
    if (w.locatorCount < kGatheredLocatorsKept) w.gatheredLocators[w.locatorCount] = v.underWriterArea ? l : nullptr;
    w.locatorArray->destinations[w.locatorCount++] = *v.self;
    const uint32_t slots = l->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX
                               ? l->remoteReaderCount
                               : COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX;
    for (uint32_t i = 0; i < slots; ++i) {
        bool known = false;
        for (uint32_t j = 0; j < w.readerCount && !known; ++j) {
            known = srwWriteSameWR(w.readerArray->destinations[j], l->remoteReaderWR[i]);
        }
        if (!known && w.readerCount < w.readerArray->length) {
            if (w.readerCount < kGatheredReadersKept)
                w.gatheredReaders[w.readerCount] = srwWriteOpenedReader(opened, l->remoteReaderWR[i]);
            w.readerArray->destinations[w.readerCount++] = l->remoteReaderWR[i];
        }
    }
    return true;
}

/* A unicast record whose readers' filters were evaluated. A
 * synchronous writer sends the record its own message with the filter
 * parameter; an asynchronous one only learns whether some reader receives
 * the sample (*receives), the job being scheduled by the caller. When every
 * reader filtered it out, the record gets nothing, or a GAP for it when
 * virtual heartbeats are configured. */
bool srwWriteFiltered(SrwWrite &w, const COMMENDWriterServiceLocatorKey *key, COMMENDWriterServiceLocatorRW *l,
                      bool fragmented, bool asynchronous, bool *receives) noexcept
{
    VRAKWorker *const worker = w.worker;
    if (srwWriteReaders(w) == nullptr) return false;
    const char *const table = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER;
    uint32_t bitmap = 0;
    uint32_t signatures[COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX][4];
    VRAKWeakReference filteredOut[COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX];
    int32_t counted = 0;
    int32_t droppedCount = 0;
    const uint32_t slots = l->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX
                               ? l->remoteReaderCount
                               : COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX;
    MIGRtpsGuid firstReaderGuid = {0, 0, 0, 0};
    for (uint32_t i = 0; i < slots; ++i) {
        if (!VRAKCursor_gotoWeakReference(w.readers, nullptr, &l->remoteReaderWR[i])) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
            continue;
        }
        const COMMENDSrWriterServiceRemoteReaderKey *readerKey =
            (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(w.readers);
        if (readerKey == nullptr) {
            srwWriteWarnNoKey();
            continue;
        }
        COMMENDSrWriterServiceRemoteReaderRW *reader =
            (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(w.readers, nullptr);
        if (reader == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
            return false;
        }
        if (i == 0) firstReaderGuid = readerKey->readerGuid;
        int32_t dropped = 0;
        if (reader->filterIndex >= 0 && reader->filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE &&
            COMMENDFilterStatus_getReaderResult(w.filterStatus, reader->filterIndex, &dropped)) {
            if (dropped) {
                filteredOut[droppedCount++] = l->remoteReaderWR[i];
            } else {
                bitmap |= 1u << (31 - counted);
            }
            memcpy(signatures[counted], reader->versionInfo, sizeof signatures[counted]);
            ++counted;
        }
        VRAKCursor_finishReadWriteArea(w.readers);
    }
    const bool someoneReceives = droppedCount < (int32_t)slots;
    *receives = someoneReceives;
    if (someoneReceives && !asynchronous) {
        if (!COMMENDSrWriterService_sendLazyGapIfNeeded(
                COMMENDSrWriterServiceGapLocator_in({.service = w.service,
                                                     .writerOid = &w.writerOid,
                                                     .writerRO = w.ro,
                                                     .writerRW = w.rw,
                                                     .locatorKey = key,
                                                     .locatorRW = l,
                                                     .remoteReaderCursor = w.readers}),
                &w.sample->sn, 0, nullptr, w.worker)) {
            return srwWriteFail("send GAP 2");
        }
        const VRAKSequenceNumber old = srwWriteAnnounce(w, l);
        if (!srwWriteListReaders(w, l, &old)) return false;
        /* Its own message; the parameter stays with it (the gathered message
         * puts the sample's inline QoS back before it is built). */
        if (!MIGGenerator_beginMessage(w.generator, w.ro->localWriter.endianness, nullptr, &key->locatorWR, 1,
                                       w.rw->transportPriority, &w.rw->securityInfo, w.worker)) {
            return srwWriteFail("beginMessage");
        }
        if (counted > 0 &&
            !COMMENDSampleInlineQos_addContentFilterInfo(&w.savedInlineQos, w.scratch, w.inlineQosBase,
                                                         w.little ? 1 : 0, bitmap, signatures, counted)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Parameter stream\n");
            return false;
        }
        MIGRtpsGuid readerGuid = w.it.readerGuid;
        MIGGeneratorSecurityRemoteEndpoint *security = w.it.readerSecurityHandles;
        VRAKWeakReference bookedReader = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        if (l->refcount == 1 && slots == 1) {
            readerGuid = firstReaderGuid;
            bookedReader = l->remoteReaderWR[0];
            security = nullptr;
            if (w.rw->securityInfo.localHandle != nullptr) {
                COMMENDSrWriterServiceRemoteReaderRW *reader =
                    VRAKCursor_gotoWeakReference(w.readers, nullptr, &l->remoteReaderWR[0])
                        ? (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(w.readers, nullptr)
                        : nullptr;
                if (reader == nullptr) return srwWriteFail("lookup failure in remote reader in group");
                security = &reader->securityHandles;
                VRAKCursor_finishReadWriteArea(w.readers);
            }
        } else {
            l->lastFilteredWriteCount = (uint64_t)w.rw->writeCount;
        }
        int64_t bytes = 0;
        int64_t fragments = 0;
        if (!COMMENDFacade_addSampleSubmessages(
                w.generator, &bytes, &fragments,
                COMMENDSampleSubmessages_in({.readerGuid = &readerGuid,
                                             .writerObjectId = w.writerOid,
                                             .remoteSecurity = security,
                                             .sample = w.sample,
                                             .encapsulationIndex = l->designatedEncapsulationIndex,
                                             .fragmented = fragmented ? 1 : 0,
                                             .fragmentSetting = w.ro->localWriter.asyncPublishMode,
                                             .batchMode = w.rw->batchMode,
                                             .sessionMode = w.rw->sessionMode}),
                kWriteMethod, w.worker)) {
            return false;
        }
        ++w.rw->pushedSampleSendCount;
        const uint32_t kinds =
            COMMEND_SRW_STATS_SAMPLE_PUSHED | (fragments > 0 ? COMMEND_SRW_STATS_FRAGMENTS_PUSHED : 0);
        if (!COMMENDSrWriterServiceMatchedStats_updateRemoteReader(l, &bookedReader, kinds, bytes, fragments,
                                                                   w.readers)) {
            return srwWriteFail("COMMENDSrWriterServiceMatchedStats_updateRemoteReader");
        }
        srwCountBlock(w.rw->statistics, kinds, bytes, fragments);
        if (l->statsLocator != nullptr) {
            srwCountDestination(l->statsLocator, kinds, bytes, fragments);
        }
        if (slots > 0 && srwWriteIsZeroGuid(w.rw->statistics->first_unacknowledged_sample_subscription_handle)) {
            w.rw->statistics->first_unacknowledged_sample_subscription_handle = firstReaderGuid;
        }
        if (w.piggybackDue) {
            if (!srwWriteAddHeartbeat(w, l->highestSnAnnounced, l->highestVirtualSnAnnounced)) return false;
            l->lastHeartbeatTime = w.now;
            srwCountBlock(w.rw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
            if (l->statsLocator != nullptr) {
                srwCountDestination(l->statsLocator, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
            }
            (void)COMMENDSrWriterServiceMatchedStats_updateRemoteReader(
                l, &bookedReader, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, w.readers);
        }
        if (l->virtualHeartbeatReaderCount >= 1 && w.virtualDue) {
            if (!srwWriteAddVirtualHeartbeat(w)) return false;
            l->lastVirtualHeartbeatTime = w.now;
        }
        if (!MIGGenerator_finishMessage(w.generator, w.worker)) return srwWriteFail("finishMessage");
        COMMENDSampleInlineQos_restore(&w.savedInlineQos);
    } else if (!someoneReceives && w.virtualConfigured) {
        if (!COMMENDSrWriterService_sendGapToLocator(
                COMMENDSrWriterServiceGapLocator_in({.service = w.service,
                                                     .writerOid = &w.writerOid,
                                                     .writerRO = w.ro,
                                                     .writerRW = w.rw,
                                                     .locatorKey = key,
                                                     .locatorRW = l,
                                                     .remoteReaderCursor = w.readers}),
                0, &w.sample->sn, nullptr, nullptr, w.worker)) {
            return srwWriteFail("send GAP 3");
        }
        const VRAKSequenceNumber old = srwWriteAnnounce(w, l);
        if (!srwWriteListReaders(w, l, &old)) return false;
    }
    /* The readers that filtered the sample out, whoever sends and whether
     * or not anyone receives. */
    const int64_t length = w.sample->serializedData != nullptr
                               ? w.sample->serializedData[l->designatedEncapsulationIndex].buffer.length
                               : w.sample->dataBuffer.length;
    for (int32_t i = 0; i < droppedCount; ++i) {
        srwCountBlock(w.rw->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED, length, 0);
        if (l->statsLocator != nullptr) {
            srwCountDestination(l->statsLocator, COMMEND_SRW_STATS_SAMPLE_FILTERED, length, 0);
        }
        if (VRAKCursor_gotoWeakReference(w.readers, nullptr, &filteredOut[i])) {
            COMMENDSrWriterServiceRemoteReaderRW *reader =
                (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(w.readers, nullptr);
            if (reader != nullptr) {
                srwCountBlock(reader->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED, length, 0);
                VRAKCursor_finishReadWriteArea(w.readers);
            }
        }
    }
    return true;
}

/* Readers the gathered messages may not have reached. */
bool srwWritePerReaderHeartbeats(SrwWrite &w) noexcept
{
    VRAKWorker *const worker = w.worker;
    COMMENDSrWriterServiceRemoteReaderListIterator lists;
    COMMENDSrWriterServiceRemoteReaderListIterator_initialize(&lists, w.rw);
    for (COMMENDSrWriterServiceRemoteReaderRW *reader;
         (reader = COMMENDSrWriterServiceRemoteReaderListIterator_next(&lists)) != nullptr;) {
        if (!reader->heartbeatPending || srwWriteCompareSn(reader->heartbeatPendingSn, w.sample->sn) == 0) continue;
        VRAKSequenceNumber last;
        VRAKSequenceNumber lastVirtual;
        VRAKCursor *locators = srwWriteLocators(w);
        LazyCursor started(locators);
        if (locators == nullptr || !COMMENDSrWriterService_getHighestSnAnnounced(&last, &lastVirtual, w.ro->pushOnWrite,
                                                                                 w.rw, started, reader)) {
            return srwWriteFail("getHighestSnAnnounced");
        }
        uint32_t count = reader->unicastLocatorCount;
        if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX)
            count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
        if (!MIGGenerator_beginMessage(w.generator, w.ro->localWriter.endianness, nullptr, reader->unicastDestinationWR,
                                       (int32_t)count, w.rw->transportPriority, &w.rw->securityInfo, w.worker)) {
            return srwWriteFail("beginMessage");
        }
        if (!w.heartbeatCounted) {
            ++w.rw->heartbeatCount;
            w.heartbeatCounted = true;
        }
        reader->lastRepairHeartbeatTime = w.now;
        const MIGRtpsGuid readerGuid =
            reader->recordKey != nullptr ? reader->recordKey->readerGuid : MIGRtpsGuid{0, 0, 0, 0};
        if (!MIGGenerator_addHeartbeat(w.generator, &readerGuid, w.writerOid, &reader->securityHandles,
                                       MIGGeneratorHeartbeat_in({.flags = 0,
                                                                 .firstSn = &w.rw->firstSn,
                                                                 .lastSn = &last,
                                                                 .secondFirstSn = &w.rw->firstVirtualSn,
                                                                 .secondLastSn = &lastVirtual,
                                                                 .count = w.rw->heartbeatCount,
                                                                 .kind = w.heartbeatKind}),
                                       w.worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
            return false;
        }
        srwCountBlock(w.rw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
        srwCountBlock(reader->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
        (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
            w.service, reader, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, 0, w.worker);
        reader->heartbeatPending = 0;
        if (!MIGGenerator_finishMessage(w.generator, w.worker)) return srwWriteFail("finishMessage");
    }
    return true;
}

/* Every reader without a multicast locator owes an acknowledgement. The
 * writer's list of its reader records is walked without a cursor: the
 * writer's area, held by the write, is the one the readers live under. A
 * reader on the pending-ack list already (as the walk's readers are) is
 * left as it is, as COMMENDWriterService_addRRToUnicastPendingAckList
 * leaves it. */
void srwWriteListAllReaders(SrwWrite &w) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&w.rw->readerRecordList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        COMMENDSrWriterServiceRemoteReaderRW *reader = readerOfRecordNode(node);
        if (srwOnPendingAckList(w.rw, reader)) continue;
        if (!COMMENDSrWriterService_isValidWeakReference(&reader->multicastLocatorWR)) {
            COMMENDWriterService_addRRToUnicastPendingAckList(
                nullptr, nullptr, reader,
                COMMENDSrWriterServicePendingAck_in({.writerRO = w.ro,
                                                     .writerRW = w.rw,
                                                     .locatorRW = nullptr,
                                                     .previousHighestSnAnnounced = nullptr,
                                                     .heartbeatPending = 0,
                                                     .virtualHeartbeatPending = 0}),
                w.worker);
        }
    }
}

/* A periodic heartbeat that found nothing to announce has lapsed: the
 * sample gives it work again, so it is posted for one current period from
 * now, as if it had kept that period. A failed posting is logged and left
 * to the next write, which tries again; false then, and the sample carries
 * a HEARTBEAT of its own, so that its readers answer (and ask for it if
 * they miss it) without the periodic one. */
bool srwWakeIdleHeartbeat(SrwWrite &w) noexcept
{
    COMMENDSrWriterServiceWriterRW *rw = w.rw;
    if (!rw->heartbeatIdle) return true;
    ORXNtpTime due;
    ORXNtpTime_add(&due, &w.now, &rw->currentHeartbeatPeriod);
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
    if (!postEvent(w.service, &due, &w.service->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH,
                   "WRITE DW 0x%08X", w.writerOid)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, w.worker, kWriteMethod, ORX_LOG_ADD_FAILURE_s, "heartbeat event");
        return false;
    }
    rw->heartbeatIdle = 0;
    return true;
}

/* After the sends: firstUnackedSn when no reader holds it back (or a
 * HEARTBEAT at once when no reader is active), and the acknowledgement
 * state update event for readers without positive acknowledgements. */
bool srwWriteFirstUnackedAndEvents(SrwWrite &w, VRAKSequenceNumber *firstUnackedSnOut) noexcept
{
    VRAKWorker *const worker = w.worker;
    COMMENDSrWriterServiceWriterRW *rw = w.rw;
    const MIGRtpsGuid noReader = {0, 0, 0, 0};
    if (w.ro->pushOnWrite) {
        if (rw->activeRemoteReaderCount != 0 && VRAKInlineList_getSize(&rw->unicastPendingAckList) == 0 &&
            VRAKInlineList_getSize(&rw->multicastReaderList) == 0) {
            rw->firstUnackedSn = srwWriteSnAdd(w.sample->sn, 1);
            rw->statistics->first_unacknowledged_sample_sequence_number = rw->firstUnackedSn;
            rw->statistics->first_unacknowledged_sample_subscription_handle = noReader;
            if (firstUnackedSnOut != nullptr) *firstUnackedSnOut = rw->firstUnackedSn;
        } else if (rw->activeRemoteReaderCount == 0 && firstUnackedSnOut != nullptr) {
            rw->firstUnackedSn = srwWriteSnAdd(rw->lastSn, 1);
            rw->firstUnackedVirtualSn = srwWriteSnAdd(rw->lastVirtualSn, 1);
            rw->statistics->first_unacknowledged_sample_sequence_number = rw->firstUnackedSn;
            rw->statistics->first_unacknowledged_sample_virtual_sequence_number = rw->firstUnackedVirtualSn;
            rw->statistics->first_unacknowledged_sample_subscription_handle = noReader;
            *firstUnackedSnOut = rw->firstUnackedSn;
        } else if (rw->activeRemoteReaderCount == 0 && rw->samplesSincePiggybackHeartbeat == 0) {
            const ORXNtpTime atOnce = ORX_NTP_TIME_ZERO_INITIALIZER;
            const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
            if (!postEvent(w.service, &atOnce, &w.service->sendHeartbeatListener, &cookie,
                           COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, "WRITE DW 0x%08X", w.writerOid)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, ORX_LOG_ADD_FAILURE_s, "event");
                return false;
            }
        }
    }
    if (rw->ackStateUpdateEventPosted == 0 && rw->noPositiveAckReaderCount != 0) {
        ORXNtpTime now;
        if (!ORXClock_getTime(w.service->base.facade->participantClock, &now)) return srwWriteFail("get time");
        rw->nextAckStateUpdateTime = srwWriteSum(now, rw->sampleMinSeparation);
        rw->nextKeepDurationUpdateTime = srwWriteSum(rw->nextAckStateUpdateTime, rw->keepDurationUpdateInterval);
        rw->keepDurationCheckTime = srwWriteSum(rw->nextAckStateUpdateTime, rw->minSampleKeepDuration);
        if (!postEvent(w.service, &rw->nextAckStateUpdateTime, &w.service->ackDelayUpdateListener, &rw->writerWR,
                       (int32_t)sizeof rw->writerWR, "WRITE DW 0x%08X", w.writerOid)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, ORX_LOG_ADD_FAILURE_s, "ackStateUpdate event");
            return false;
        }
        rw->ackStateUpdateEventPosted = 1;
    }
    return true;
}

/* The job goes to the record's agent. The job information names
 * the directed reader of a directed sample (the agent addresses it) and,
 * when the sample must be fragmented for this destination, the fragment
 * size, so that the agent sends it fragment by fragment. */
bool srwWriteSchedule(SrwWrite &w, COMMENDWriterServiceLocatorRW *l, int32_t index, bool fragmented,
                      ORXEventJobDispatcherDefinedJob *job) noexcept
{
    VRAKWorker *const worker = w.worker;
    if (srwWriteReaders(w) == nullptr) return false;
    srwWriteRaise(&l->highestSnSent, w.sample->sn);
    if (!srwWriteListReaders(w, l, nullptr)) return false;
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kWriteMethod, ORX_LOG_EMPTY_TEMPLATE,
                  "%s: writer oid 0x%x schedules job for sn (%010d,%08u)\n", kWriteMethod, w.writerOid,
                  w.sample->sn.high, w.sample->sn.low);
    COMMENDSrWriterServiceJobInfo info;
    memset(&info, 0, sizeof info);
    COMMENDSrWriterService_clearWeakReference(&info.remoteReaderWR);
    if (!srwWriteIsZeroGuid(w.sample->readerGuid)) {
        const COMMENDSrWriterServiceRemoteReaderKey target = {w.writerOid, w.sample->readerGuid};
        if (!VRAKCursor_gotoKeyEqual(w.readers, nullptr, &target)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            return false;
        }
        if (!VRAKCursor_getWeakReference(w.readers, nullptr, &info.remoteReaderWR)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, VRAK_LOG_CURSOR_GET_WR_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            return false;
        }
    }
    if (fragmented) {
        info.nextFragment = 1;
        info.fragmentSize = (uint32_t)w.sample->fragmentSize;
    }
    ORXEventJobDispatcherParameters block;
    memset(&block, 0, sizeof block);
    memcpy(block.u.bytes, &info, sizeof info);
    const int64_t length = COMMENDFacade_getSampleSerializedLength(w.sample, index);
    const int32_t size = length <= 0 ? 1 : (length > INT32_MAX ? INT32_MAX : (int32_t)length);
    /* The writer's priority, unless the agent's bucket computes one of its
     * own for the sample (a flow controller's priority or time key). */
    ORXEventJobDispatcherPriority priority = {{w.rw->publicationPriority, 0, 0}};
    COMMENDFlowControllerJob flowJob = {w.now, w.rw->publicationPriority};
    ORXEventJobDispatcher_getJobPriorityAttribute(w.service->base.facade->jobDispatcher, l->asynchPubAgent, &priority,
                                                  &flowJob);
    SRW_LOG(COMMEND_SRW_LOG_BIT_SAMPLE_PRIORITY, worker, kWriteMethod, COMMEND_LOG_PUBLISHER_SAMPLE_PRIORITY_d,
            priority.value[0]);
    int32_t status = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    ORXEventJobDispatcher_scheduleJob(w.service->base.facade->jobDispatcher, &status, l->asynchPubAgent, job, &priority,
                                      0, &size, &block);
    if (status == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteMethod, ORX_LOG_ANY_FAILURE_s,
                "schedule job. Increase outstanding_asynchronous_sample_allocation.");
        return false;
    }
    if (l->lazyGapStartSn.high == -1 && l->lazyGapStartSn.low == 0xFFFFFFFFu) l->lazyGapStartSn = w.sample->sn;
    return true;
}

/* One writer-locator record of the walk, opened for a change: the sample is
 * sent, scheduled or filtered for it. *full: the gathered message reached
 * the destination array's length. */
bool srwWriteVisit(SrwWrite &w, const SrwVisited &v, bool asynchronous, ORXEventJobDispatcherDefinedJob *job,
                   bool *full) noexcept
{
    VRAKWorker *const worker = w.worker;
    COMMENDSrWriterServiceWriterRW *rw = w.rw;
    COMMENDWriterServiceLocatorRW *const l = v.l;
    *full = false;
    if (l->usagecount == 0 || l->lastFilteredWriteCount == (uint64_t)rw->writeCount) return true;
    if (l->designatedEncapsulation == 0xFFFFu) {
        SRW_LOG(ORX_LOG_BIT_LOCAL, worker, kWriteMethod, ORX_LOG_ANY_s, "invalid designated encapsulation");
        (void)srwWriteAnnounce(w, l);
        return true;
    }
    const int32_t index = l->designatedEncapsulationIndex;
    if (w.onDemand && w.sample->serializedData[index].buffer.pointer == nullptr) {
        const COMMENDWriterSampleListener *sl = rw->sampleListener;
        if (sl->onSerializeSample == nullptr ||
            !sl->onSerializeSample(sl, w.ro->localWriter.writerCookie, w.sample,
                                   w.ro->localWriter.encapsulationInfos[index].encapsulationId, w.worker)) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteMethod, ORX_LOG_ANY_FAILURE_s, "serialize sample");
            return true;
        }
    }
    int32_t mustFragment = 0;
    const COMMENDLocalWriterState state = {rw->batchMode, rw->sessionMode, 0, 0, 0, 0};
    if (!COMMENDFacade_canSampleBeSent(w.service->base.facade, &mustFragment, w.sample, index, &w.ro->localWriter,
                                       &state, (int32_t)l->destinationMessageSizeMax, 1, asynchronous ? 1 : 0,
                                       w.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, ORX_LOG_ANY_s, "sample cannot be sent");
        return false;
    }
    const bool statusClear = (w.sample->flags & MIG_RTPS_DATA_FLAG_D) != 0 || !w.ro->localWriter.keyed;
    const bool filteredRoute = l->refcount >= 0 && w.rw->writerDuration.sec >= 0xFFFFFFFFu &&
                               l->refcount <= (int32_t)l->remoteReaderCount && l->filteredReaderCount != 0 &&
                               w.filterStatus != nullptr && statusClear;
    if (filteredRoute) {
        bool receives = true;
        if (!srwWriteFiltered(w, v.key, l, mustFragment != 0, asynchronous, &receives)) return false;
        if (!asynchronous || !receives) return true;
    }
    if (asynchronous) return srwWriteSchedule(w, l, index, mustFragment != 0, job);
    if (!srwWriteGather(w, v, mustFragment != 0)) return false;
    *full = w.destinationCount >= w.destinations->length;
    return true;
}

/* The walk's locator cursor, started for the iterator's walks. Null when
 * it cannot be started (logged by the scope). */
VRAKCursor *srwWriteWalkLocators(SrwWrite &w) noexcept
{
    if (w.walkLocators == nullptr) {
        w.walkLocators = w.scope->start(w.service->locatorCursor[0], COMMEND_SRW_TABLE_LOCATOR);
    }
    return w.walkLocators;
}

/* The walk over all of the writer's locator records: the writer's list of
 * them, in the order of the table's index. The list holds the records in
 * the table, asserted under the writer's area, and a record leaves it (under
 * that area) before it leaves the table: with the area held by the write,
 * each record is reached through its node, without resolving its reference
 * or a cursor, and stays valid for the whole write. */
bool srwWriteWalkListed(SrwWrite &w, bool asynchronous, ORXEventJobDispatcherDefinedJob *job) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&w.rw->locatorRecordList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        COMMENDWriterServiceLocatorRW *l = locatorOfRecordNode(node);
        const SrwVisited visited{&l->recordKey, l, &l->recordWR, true};
        bool full = false;
        if (!srwWriteVisit(w, visited, asynchronous, job, &full)) return false;
        if (full && !srwWriteSendGathered(w)) return false;
    }
    return true;
}

/* The iterator of a directed write or one with filtered reader lists, on
 * the walk's two cursors. */
bool srwWriteStartIterator(SrwWrite &w, int32_t mode) noexcept
{
    if (srwWriteWalkLocators(w) == nullptr) return false;
    w.walkReaders = w.scope->start(w.service->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER);
    if (w.walkReaders == nullptr) return false;
    if (!COMMENDSrWriterServiceLocatorIterator_initialize(
            &w.it, mode, &w.sample->readerGuid, w.walkLocators, w.walkReaders, w.ro, w.rw, w.writerOid,
            w.filterStatus != nullptr ? w.filterStatus->firstRemoteReaderList : nullptr,
            w.filterStatus != nullptr ? w.filterStatus->secondRemoteReaderList : nullptr, w.worker)) {
        return srwWriteFail("initialize group iterator");
    }
    return true;
}

/* The walk of the started iterator. */
bool srwWriteWalkIterated(SrwWrite &w, bool asynchronous, ORXEventJobDispatcherDefinedJob *job) noexcept
{
    VRAKWorker *const worker = w.worker;
    for (;;) {
        int32_t end = 0;
        if (!COMMENDSrWriterServiceLocatorIterator_next(&w.it, &end, w.worker)) return srwWriteFail("goto next group");
        if (end) return true;
        const COMMENDWriterServiceLocatorKey *key =
            (const COMMENDWriterServiceLocatorKey *)VRAKCursor_getKeyFnc(w.walkLocators);
        COMMENDWriterServiceLocatorRW *l =
            key == nullptr ? nullptr
                           : (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(w.walkLocators, nullptr);
        if (l == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
            return false;
        }
        VRAKWeakReference self;
        const bool haveSelf = VRAKCursor_getWeakReference(w.walkLocators, nullptr, &self) != 0;
        const SrwVisited visited{key, l, haveSelf ? &self : nullptr,
                                 VRAKCursor_getRecordEAFnc(w.walkLocators) == w.ro->writerExclusiveArea};
        bool full = false;
        const bool ok = srwWriteVisit(w, visited, asynchronous, job, &full);
        VRAKCursor_finishReadWriteArea(w.walkLocators);
        if (!ok) return false;
        if (full && !srwWriteSendGathered(w)) return false;
    }
}

/* The job of an asynchronous writer's sample, defined before the walk; the
 * heartbeat flags go with it. */
bool srwWriteDefineJob(SrwWrite &w, const ORXNtpTime *maxBlockingTime,
                       ORXEventJobDispatcherDefinedJob **jobOut) noexcept
{
    VRAKWorker *const worker = w.worker;
    ORXEventJobDispatcherParameters parameters;
    memset(&parameters, 0, sizeof parameters);
    const int32_t flags[2] = {w.piggybackDue ? 1 : 0, w.virtualDue ? 1 : 0};
    memcpy(parameters.u.bytes, &w.sample->sn, sizeof w.sample->sn);
    memcpy(parameters.u.bytes + sizeof w.sample->sn, flags, sizeof flags);
    int32_t status = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    *jobOut = ORXEventJobDispatcher_defineJob(w.service->base.facade->jobDispatcher, &status, w.rw->jobGroup, 1,
                                              maxBlockingTime, &parameters, w.worker);
    if (*jobOut == nullptr || status == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteMethod, ORX_LOG_ANY_FAILURE_s,
                "define new job. Increase outstanding_asynchronous_sample_allocation.");
        return false;
    }
    w.piggybackDue = false;
    w.virtualDue = false;
    return true;
}

/* The walk over the writer's locator records and everything sent. */
bool srwWriteSend(SrwWrite &w, const ORXNtpTime *maxBlockingTime, ORXEventJobDispatcherDefinedJob **jobOut) noexcept
{
    COMMENDSrWriterServiceWriterRW *rw = w.rw;
    int32_t mode = COMMEND_SRW_WALK_ALL;
    if (!srwWriteIsZeroGuid(w.sample->readerGuid)) {
        mode = COMMEND_SRW_WALK_DIRECTED;
    } else if (w.filterStatus != nullptr && (w.filterStatus->firstRemoteReaderList != nullptr ||
                                             w.filterStatus->secondRemoteReaderList != nullptr)) {
        mode = COMMEND_SRW_WALK_FILTERED_LISTS;
    }
    w.virtualConfigured = !srwWriteExactlyInfinite(rw->virtualHeartbeatPeriod) || rw->samplesPerVirtualHeartbeat >= 0;
    if (w.virtualConfigured) mode = COMMEND_SRW_WALK_ALL;
    const bool walkedAll = mode == COMMEND_SRW_WALK_ALL;
    w.destinationEpoch = ORXNetioSender_getDestinationEpoch(w.service->base.facade->sender);
    /* What the messages read of the walk: no directed reader in a walk over all. */
    w.it.readerGuid = MIGRtpsGuid{};
    w.it.readerSecurityHandles = nullptr;
    if (!walkedAll && !srwWriteStartIterator(w, mode)) return false;
    const bool asynchronous = w.ro->localWriter.tokenBucket != nullptr && rw->jobGroup != nullptr;
    if (asynchronous && !srwWriteDefineJob(w, maxBlockingTime, jobOut)) return false;
    if (walkedAll ? !srwWriteWalkListed(w, asynchronous, *jobOut) : !srwWriteWalkIterated(w, asynchronous, *jobOut)) {
        return false;
    }
    if (!srwWriteSendGathered(w)) return false;
    if (w.piggybackWasDue && w.unicastListed < w.rw->unicastOnlyLocatorCount && !srwWritePerReaderHeartbeats(w)) {
        return false;
    }
    if (walkedAll) srwWriteListAllReaders(w);
    return true;
}

} // namespace

void COMMENDSrWriterService_updateWriteStatistics(COMMENDSrWriterServiceWriterRW *writerRW, VRAKCursor *locatorCursor,
                                                  VRAKCursor *remoteReaderCursor,
                                                  const struct COMMENDSrWriterServiceSentMessage *sent,
                                                  VRAKExclusiveArea *writerEA) ORX_NOEXCEPT
{
    srwUpdateWriteStatistics(
        writerRW, *sent,
        srwBooked<COMMENDWriterServiceLocatorRW>(
            locatorCursor->table, [locatorCursor] { return locatorCursor; }, nullptr, 0),
        srwBooked<COMMENDSrWriterServiceRemoteReaderRW>(
            remoteReaderCursor->table, [remoteReaderCursor] { return remoteReaderCursor; }, nullptr, 0),
        writerEA);
}

int32_t COMMENDSrWriterService_write(COMMENDWriterService *service, VRAKSequenceNumber *firstUnackedSnOut,
                                     const VRAKWeakReference *writerWR, const VRAKSequenceNumber *firstSn,
                                     const VRAKSequenceNumber *firstVirtualSn, MIGGeneratorSample *sample,
                                     void *further, const ORXNtpTime *maxBlockingTime,
                                     const COMMENDFilterStatus *filterStatus, VRAKWorker *worker) ORX_NOEXCEPT
{
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || writerWR == nullptr || sample == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const COMMENDSrWriterServiceWriteFurther *given = (const COMMENDSrWriterServiceWriteFurther *)further;
    CursorScope scope(kWriteMethod, worker);
    WriterAreas areas;
    SrwWriterRecord writer;
    if (!writer.open(s, scope, writerWR, given != nullptr ? given->heldArea : nullptr,
                     given != nullptr ? given->keptWriter : nullptr, &areas)) {
        return 0;
    }
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) return 0; /* being destroyed */
    /* A sample with explicit destinations repeats one already written: it
     * goes to those locators only; the queue, counters and heartbeats stay
     * as they are. */
    if (COMMENDGeneratorSample_hasExplicitDestinations(sample)) {
        return COMMENDFacade_sendSampleToExplicitDestinations(
            s->base.facade, nullptr, &areas.ro->localWriter,
            COMMENDFacadeExplicitSample_in({.writerObjectId = areas.objectId,
                                            .transportPriority = rw->transportPriority,
                                            .securityProperty = &rw->securityInfo,
                                            .sample = sample,
                                            .batchMode = rw->batchMode,
                                            .sessionMode = rw->sessionMode}),
            kWriteMethod, worker);
    }

    SrwWrite w;
    w.service = s;
    w.generator = s->base.facade->generator;
    w.worker = worker;
    w.writerOid = areas.objectId;
    w.ro = areas.ro;
    w.rw = rw;
    w.sample = sample;
    w.filterStatus = filterStatus;
    if (given != nullptr && given->now != nullptr) {
        w.now = *given->now;
    } else if (!ORXClock_getTime(s->base.facade->participantClock, &w.now)) {
        return srwWriteFail("get time") ? 1 : 0;
    }

    /* Bookkeeping. */
    ++rw->writeCount;
    const int32_t bytes =
        sample->serializedData != nullptr ? sample->serializedData[0].buffer.length : sample->dataBuffer.length;
    if (bytes > rw->largestSampleBytes) rw->largestSampleBytes = bytes;
    srwWriteRaise(&rw->lastSn, sample->sn);
    w.highestVirtualSn =
        rw->batchMode ? srwWriteSnAdd(sample->secondSn, (uint32_t)sample->batchSampleCount) : sample->secondSn;
    srwWriteRaise(&rw->lastVirtualSn, w.highestVirtualSn);
    if (firstSn != nullptr) srwWriteRaise(&rw->firstSn, *firstSn);
    if (firstVirtualSn != nullptr) srwWriteRaise(&rw->firstVirtualSn, *firstVirtualSn);
    rw->statistics->last_available_sequence_number = rw->lastSn;
    rw->statistics->last_available_sample_virtual_sequence_number = rw->lastVirtualSn;
    rw->statistics->first_available_sequence_number = rw->firstSn;
    rw->statistics->first_available_sample_virtual_sequence_number = rw->firstVirtualSn;

    wakeIdleSendWindowEvent(s, rw, &w.now, worker, kWriteMethod);

    /* Heartbeat decisions. */
    const bool periodicHeartbeatPosted = srwWakeIdleHeartbeat(w);
    w.heartbeatKind = rw->batchMode     ? MIG_GENERATOR_HEARTBEAT_KIND_BATCH
                      : rw->sessionMode ? MIG_GENERATOR_HEARTBEAT_KIND_SESSION
                                        : MIG_GENERATOR_HEARTBEAT_KIND_NORMAL;
    if (rw->samplesPerPiggybackHeartbeat != 0 &&
        (rw->readersAwaitingFirstAck != 0 ||
         ++rw->samplesSincePiggybackHeartbeat >= rw->samplesPerPiggybackHeartbeat)) {
        rw->samplesSincePiggybackHeartbeat = 0;
        w.piggybackDue = true;
    }
    if (!periodicHeartbeatPosted) w.piggybackDue = true;
    w.piggybackWasDue = w.piggybackDue;
    if (rw->samplesPerVirtualHeartbeat != -1 && ++rw->samplesSinceVirtualHeartbeat == rw->samplesPerVirtualHeartbeat) {
        rw->samplesSinceVirtualHeartbeat = 0;
        w.virtualDue = true;
    }

    /* Working storage. */
    COMMENDSrWriterServiceWorkerObjects *objects = workerObjects(s, worker);
    if (objects == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteMethod, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return 0;
    }
    w.destinations = objects->arrays[0];
    w.readerArray = objects->arrays[1];
    w.locatorArray = objects->arrays[2];
    w.scratch = &objects->inlineQos;
    w.little = (sample->flags & MIG_RTPS_FLAG_E) != 0;
    w.onDemand =
        (sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0 && sample->serializedData != nullptr;
    COMMENDSampleInlineQos_save(&w.savedInlineQos, sample);
    w.inlineQosBase = COMMENDSampleInlineQos_baseLength(sample, w.little ? 1 : 0);

    ORXEventJobDispatcherDefinedJob *job = nullptr;
    bool ok = true;
    w.scope = &scope;
    if (areas.ro->pushOnWrite) ok = srwWriteSend(w, maxBlockingTime, &job);
    if (ok) ok = srwWriteFirstUnackedAndEvents(w, firstUnackedSnOut);

    /* Clean-up, on every path. */
    srwWriteClearGathered(w);
    COMMENDSampleInlineQos_restore(&w.savedInlineQos);
    if (job != nullptr && !ORXEventJobDispatcher_finalizeJob(s->base.facade->jobDispatcher, job, worker)) {
        ok = srwWriteFail("finalize job");
    }
    if (w.onDemand) {
        const COMMENDWriterSampleListener *l = rw->sampleListener;
        for (int32_t i = 0; i < areas.ro->localWriter.encapsulationInfoCount; ++i) {
            const ORXEncapsulationInfo &info = areas.ro->localWriter.encapsulationInfos[i];
            if (!info.lazyBufferGet || sample->serializedData[i].buffer.pointer == nullptr) continue;
            if (l->onReturnSerializationBuffer == nullptr ||
                !l->onReturnSerializationBuffer(l, areas.ro->localWriter.writerCookie, sample, info.encapsulationId,
                                                worker)) {
                ok = srwWriteFail("return serialization buffer");
            }
            sample->serializedData[i].buffer.length = 0;
            sample->serializedData[i].buffer.pointer = nullptr;
        }
    }
    return ok ? 1 : 0;
}
