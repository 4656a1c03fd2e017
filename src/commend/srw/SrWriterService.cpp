/* The reliable writer service record: creation, shutdown and deletion, the
 * cursor scope that keeps the one table order, and the table callbacks.
 *
 * Ownership: the service owns its pools, its per-worker cursor and
 * destination-array kinds and (until shutdown) its five tables; a writer's
 * read-only area owns its request-readers and NACK-bitmap pools and its
 * private transport-plugin pool, released by the writer table's record
 * callback when the database frees the record. Lifecycle:
 * new -> (createWriter ... destroyWriter)* -> shutdown -> delete. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "netio/sender/Sender.h"
#include "osapi/memory/Heap.h"
#include "vrak/worker/Worker.h"

namespace zeph::commend::detail {

const char *const kTableName[COMMEND_SRW_TABLE_COUNT] = {
    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP,
    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR,
    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR};

VRAKCursor *CursorScope::start(VRAKCursorPerWorker *kind, COMMENDSrWriterServiceTable table) noexcept
{
    VRAKWorker *const worker = worker_; /* the lines below are this scope's worker's */
    VRAKCursor *cursor = nullptr;
    if (count_ == kMaxCursors || kind == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &cursor, nullptr, worker_)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method_, VRAK_LOG_CURSOR_START_FAILURE_s, kTableName[table]);
        return nullptr;
    }
    cursors_[count_++] = cursor;
    return cursor;
}

VRAKCursor *CursorScope::startLocked(VRAKCursorPerWorker *kind, COMMENDSrWriterServiceTable table) noexcept
{
    VRAKWorker *const worker = worker_; /* the lines below are this scope's worker's */
    if ((int)table < lastLocked_) {
        /* Locking against the order could deadlock with an operation that
         * keeps it: refuse here, where the fault is. */
        SRW_LOG(ORX_LOG_BIT_FATAL, worker, method_, ORX_LOG_PRECONDITION_FAILURE_s, kTableName[table]);
        return nullptr;
    }
    VRAKCursor *cursor = start(kind, table);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method_, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, kTableName[table]);
        return nullptr;
    }
    lastLocked_ = (int)table;
    return cursor;
}

void CursorScope::finishAll() noexcept
{
    while (count_ > 0) VRAKCursor_finish(cursors_[--count_]);
    lastLocked_ = -1;
}

namespace {

/* Most locator records of a writer for which a reader's record is looked
 * up in the writer's locatorRecordList instead of through a cursor: a
 * short walk costs less than resolving the reference, a long one more. */
constexpr int32_t kLocatorRecordsWalked = 4;

COMMENDWriterServiceLocatorRW *listedLocatorRecord(const COMMENDSrWriterServiceWriterRW *writerRW,
                                                   const VRAKWeakReference &reference) noexcept
{
    if (VRAKInlineList_getSize(&writerRW->locatorRecordList) > kLocatorRecordsWalked) return nullptr;
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&writerRW->locatorRecordList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        COMMENDWriterServiceLocatorRW *l = locatorOfRecordNode(node);
        if (VRAKWeakReference_isSameInline(&l->recordWR, &reference)) return l;
    }
    return nullptr;
}

} // namespace

ReaderLocatorRecord::Open ReaderLocatorRecord::find(const COMMENDSrWriterServiceWriterRW *writerRW,
                                                    const VRAKWeakReference &reference, LazyCursor &cursor,
                                                    const char *method) noexcept
{
    finish();
    record_ = listedLocatorRecord(writerRW, reference);
    if (record_ != nullptr) return Open::kOpen;
    VRAKCursor *c = cursor.get();
    if (c == nullptr) return Open::kFailed;
    if (!VRAKCursor_gotoWeakReference(c, nullptr, &reference)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                kTableName[COMMEND_SRW_TABLE_LOCATOR]);
        return Open::kGone;
    }
    record_ = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
    if (record_ == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                kTableName[COMMEND_SRW_TABLE_LOCATOR]);
        return Open::kFailed;
    }
    openedBy_ = c;
    return Open::kOpen;
}

void ReaderLocatorRecord::finish() noexcept
{
    if (openedBy_ != nullptr) VRAKCursor_finishReadWriteArea(openedBy_);
    openedBy_ = nullptr;
    record_ = nullptr;
}

bool gotoWriter(VRAKCursor *cursor, const VRAKWeakReference *writerWR, const char *method, bool quiet) noexcept
{
    if (writerWR != nullptr && VRAKCursor_gotoWeakReference(cursor, nullptr, writerWR)) return true;
    if (!quiet) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                kTableName[COMMEND_SRW_TABLE_WRITER]);
    }
    return false;
}

bool firstOfWriter(VRAKCursor *cursor, const void *lowestKey) noexcept
{
    return VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, lowestKey) != 0 &&
           isOfWriter(cursor, *(const uint32_t *)lowestKey);
}

bool isOfWriter(VRAKCursor *cursor, uint32_t objectId) noexcept
{
    const uint32_t *key = (const uint32_t *)VRAKCursor_getKeyFnc(cursor);
    return key != nullptr && *key == objectId;
}

bool openWriter(VRAKCursor *cursor, WriterAreas *areas, const char *method) noexcept
{
    const char *const table = kTableName[COMMEND_SRW_TABLE_WRITER];
    const uint32_t *key = (const uint32_t *)VRAKCursor_getKeyFnc(cursor);
    if (key == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, table);
        return false;
    }
    areas->objectId = *key;
    areas->ro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(cursor);
    if (areas->ro == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
        return false;
    }
    areas->rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (areas->rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return false;
    }
    return true;
}

bool openWriterByReference(CursorScope &scope, VRAKCursorPerWorker *kind, const VRAKWeakReference *writerWR,
                           WriterAreas *areas, const char *method, bool quietWhenGone) noexcept
{
    VRAKCursor *writer = scope.start(kind, COMMEND_SRW_TABLE_WRITER);
    return writer != nullptr && gotoWriter(writer, writerWR, method, quietWhenGone) &&
           openWriter(writer, areas, method);
}

bool firstStatsLocatorOfWriter(VRAKCursor *cursor, uint32_t objectId) noexcept
{
    COMMENDSrWriterServiceStatsLocatorKey lowest;
    memset(&lowest, 0, sizeof lowest);
    lowest.writerOid = objectId;
    COMMENDSrWriterService_clearWeakReference(&lowest.destinationWR);
    return firstOfWriter(cursor, &lowest);
}

bool postEvent(COMMENDSrWriterService *service, const ORXNtpTime *time, COMMENDSrWriterServiceEventListener *listener,
               const void *cookie, int32_t cookieLength, const char *activityFormat,
               uint64_t activityParameter) noexcept
{
    const ORXNtpTime snooze = ORX_NTP_TIME_ZERO_INITIALIZER;
    return postEventWithActivity(
        service, time, &snooze, listener, cookie, cookieLength,
        COMMENDSrWriterServiceActivity_in(
            {.activityFormat = activityFormat, .parameters = &activityParameter, .parameterCount = 1}));
}

bool timeFromNow(COMMENDSrWriterService *service, ORXNtpTime *out, const ORXNtpTime *period) noexcept
{
    ORXNtpTime now;
    if (!ORXClock_getTime(service->base.facade->participantClock, &now)) return false;
    ORXNtpTime_add(out, &now, period);
    return true;
}

} // namespace zeph::commend::detail

namespace {

using namespace zeph::commend::detail;

/* The protocol work of the timed events (heartbeats, repairs, send window,
 * acknowledgement state) is built on top of this service; until a
 * registration is given its handler, its events are dropped. */
int32_t srwDropEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                     const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
{
    return 0;
}

void srwDestroyWorkerObjects(void *object, void *, VRAKWorker *)
{
    COMMENDSrWriterServiceWorkerObjects *objects = (COMMENDSrWriterServiceWorkerObjects *)object;
    for (COMMENDSrWriterServiceDestinationArray *array : objects->arrays) ORXOsapiHeap_free(array);
    COMMENDInlineQosScratch_finalize(&objects->inlineQos);
    ORXOsapiHeap_freeStructure(objects);
}

/* The per-worker constructor of COMMENDSrWriterServiceWorkerObjects; null
 * when the heap has no room (what was made is freed). */
void *srwCreateWorkerObjects(void *service, VRAKWorker *worker)
{
    const COMMENDSrWriterService *s = (const COMMENDSrWriterService *)service;
    COMMENDSrWriterServiceWorkerObjects *objects = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&objects, struct COMMENDSrWriterServiceWorkerObjects)) return nullptr;
    memset(objects, 0, sizeof *objects);
    const uintptr_t lengths[3] = {s->destinationArrayLength, s->destinationArrayLengthTimesFour,
                                  s->destinationArrayLength};
    for (int i = 0; i < 3; ++i) {
        objects->arrays[i] = (COMMENDSrWriterServiceDestinationArray *)COMMENDSrWriterService_createDestinationArray(
            (void *)lengths[i], worker);
        if (objects->arrays[i] == nullptr) {
            srwDestroyWorkerObjects(objects, nullptr, worker);
            return nullptr;
        }
    }
    return objects;
}

/* Writer records: the read-only area's pools go with the record. A writer
 * still alive when the tables are removed (shutdown without destroying it)
 * also still holds its destination group and job groups, released here so
 * that nothing outlives the record. */
void srwOnWriterRecordRemoved(void *param, const void *, const void *readOnlyArea, void *readWriteArea,
                              VRAKWorker *worker)
{
    COMMENDSrWriterService *service = (COMMENDSrWriterService *)param;
    COMMENDSrWriterServiceWriterRW *rw = (COMMENDSrWriterServiceWriterRW *)readWriteArea;
    if (rw != nullptr) {
        if (rw->destinationGroup != nullptr) {
            ORXNetioSender_destroyDestinationGroup(service->base.facade->sender, rw->destinationGroup);
            rw->destinationGroup = nullptr;
        }
        ORXEventJobDispatcherGroup **groups[] = {&rw->jobGroup, &rw->repairSampleJobGroup, &rw->repairFragmentJobGroup};
        for (ORXEventJobDispatcherGroup **g : groups) {
            if (*g != nullptr) (void)ORXEventJobDispatcher_removeGroup(service->base.facade->jobDispatcher, *g, worker);
            *g = nullptr;
        }
    }
    if (readOnlyArea != nullptr) {
        COMMENDSrWriterService_finalizeWriterRO(service, (COMMENDSrWriterServiceWriterRO *)readOnlyArea);
    }
}

/* Remote-reader records: their NACK_FRAG nodes go back to the service. */
void srwOnRemoteReaderRecordRemoved(void *param, const void *, const void *, void *readWriteArea, VRAKWorker *)
{
    COMMENDSrWriterService *service = (COMMENDSrWriterService *)param;
    COMMENDSrWriterServiceRemoteReaderRW *rw = (COMMENDSrWriterServiceRemoteReaderRW *)readWriteArea;
    if (rw == nullptr) return;
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&rw->nackFragList)) != nullptr) {
        VRAKInlineList_removeNodeEA(&rw->nackFragList, node);
        VRAKFastBufferPool_returnBuffer(service->fragmentsToSendNodePool, node);
    }
}

VRAKOrderedDataType srwType(int32_t size, int32_t alignment, VRAKOrderedDataTypeCompareFunction compare,
                            VRAKOrderedDataTypePrintFunction print)
{
    VRAKOrderedDataType type;
    VRAKOrderedDataType_define(&type, size, alignment, compare, print);
    return type;
}

#define SRW_TYPE(T, COMPARE, PRINT) srwType((int32_t)sizeof(T), (int32_t)alignof(T), (COMPARE), (PRINT))

int srwCompareUInt(const void *a, const void *b) { return VRAKOrderedDataType_compareUInt(a, b); }

/* Octet by octet over the whole read-only area. */
int srwCompareWriterRO(const void *a, const void *b)
{
    const int r = memcmp(a, b, sizeof(COMMENDSrWriterServiceWriterRO));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool srwCreateTables(COMMENDSrWriterService *s, const COMMENDSrWriterServiceProperty *p, VRAKWorker *worker)
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_new";
    const VRAKOrderedDataType writerKey = SRW_TYPE(uint32_t, srwCompareUInt, VRAKOrderedDataType_printInt);
    const VRAKOrderedDataType writerRO = SRW_TYPE(COMMENDSrWriterServiceWriterRO, srwCompareWriterRO, nullptr);
    const VRAKOrderedDataType writerRW =
        SRW_TYPE(COMMENDSrWriterServiceWriterRW, COMMENDSrWriterServiceWriterRW_compare, nullptr);
    const VRAKOrderedDataType readerKey =
        SRW_TYPE(COMMENDSrWriterServiceRemoteReaderKey, COMMENDSrWriterServiceRemoteReaderKey_compare, nullptr);
    const VRAKOrderedDataType readerRO =
        SRW_TYPE(COMMENDSrWriterServiceRemoteReaderRO, COMMENDSrWriterServiceRemoteReaderRO_compare, nullptr);
    const VRAKOrderedDataType readerRW =
        SRW_TYPE(COMMENDSrWriterServiceRemoteReaderRW, COMMENDSrWriterServiceRemoteReaderRW_compare,
                 COMMENDSrWriterServiceRemoteReaderRW_print);
    const VRAKOrderedDataType groupKey =
        SRW_TYPE(COMMENDWriterServiceGroupKey, COMMENDWriterServiceGroupKey_compare, nullptr);
    const VRAKOrderedDataType groupRW =
        SRW_TYPE(COMMENDSrWriterServiceGroupRW, COMMENDSrWriterServiceGroupRW_compare, nullptr);
    const VRAKOrderedDataType locatorKey = SRW_TYPE(
        COMMENDWriterServiceLocatorKey, COMMENDWriterServiceLocatorKey_compare, COMMENDWriterServiceLocatorKey_print);
    const VRAKOrderedDataType locatorRW = SRW_TYPE(COMMENDWriterServiceLocatorRW, COMMENDWriterServiceLocatorRW_compare,
                                                   COMMENDWriterServiceLocatorRW_print);
    const VRAKOrderedDataType statsKey =
        SRW_TYPE(COMMENDSrWriterServiceStatsLocatorKey, COMMENDSrWriterServiceStatsLocatorKey_compare,
                 COMMENDSrWriterServiceStatsLocatorKey_print);
    const VRAKOrderedDataType statsRW =
        SRW_TYPE(COMMENDSrWriterServiceStatsLocatorRW, COMMENDSrWriterServiceStatsLocatorRW_compare,
                 COMMENDSrWriterServiceStatsLocatorRW_print);
    const VRAKFastBufferPoolGrowthProperty writerGrowth = {p->writerCountHint, -1, -1};
    const VRAKFastBufferPoolGrowthProperty defaultGrowth = VRAK_FAST_BUFFER_POOL_GROWTH_PROPERTY_DEFAULT;
    struct TableDescription {
        const VRAKOrderedDataType *key, *ro, *rw;
        const VRAKFastBufferPoolGrowthProperty *growth;
        VRAKTableRecordFinalizeFunction onRemoved;
    };
    /* In creation order: writer and remote reader (with their removal
     * callbacks), then group, locator and stats locator. */
    const TableDescription tables[COMMEND_SRW_TABLE_COUNT] = {
        {&writerKey, &writerRO, &writerRW, &writerGrowth, srwOnWriterRecordRemoved},
        {&groupKey, nullptr, &groupRW, &p->groupGrowth, nullptr},
        {&readerKey, &readerRO, &readerRW, &p->remoteReaderGrowth, srwOnRemoteReaderRecordRemoved},
        {&locatorKey, nullptr, &locatorRW, &defaultGrowth, nullptr},
        {&statsKey, nullptr, &statsRW, &defaultGrowth, nullptr},
    };
    static const COMMENDSrWriterServiceTable kCreationOrder[COMMEND_SRW_TABLE_COUNT] = {
        COMMEND_SRW_TABLE_WRITER, COMMEND_SRW_TABLE_REMOTE_READER, COMMEND_SRW_TABLE_GROUP, COMMEND_SRW_TABLE_LOCATOR,
        COMMEND_SRW_TABLE_STATS_LOCATOR};
    for (COMMENDSrWriterServiceTable t : kCreationOrder) {
        const TableDescription &d = tables[t];
        if (!VRAKDatabase_createTable(s->base.database, &s->table[t], kTableName[t], d.key, d.ro, d.rw, nullptr,
                                      s->exclusiveArea, nullptr, nullptr, d.onRemoved, s, d.growth, s, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, kTableName[t]);
            return false;
        }
        ++s->tableCount;
    }
    return true;
}

bool srwCreatePerWorkerObjects(COMMENDSrWriterService *s)
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_new";
    VRAKDatabase *db = s->base.database;
    bool ok = true;
    for (auto &c : s->writerCursor)
        ok = ok && (c = VRAKDatabase_createCursorPerWorker(db, &s->table[COMMEND_SRW_TABLE_WRITER])) != nullptr;
    ok = ok && (s->groupCursor = VRAKDatabase_createCursorPerWorker(db, &s->table[COMMEND_SRW_TABLE_GROUP])) != nullptr;
    for (auto &c : s->remoteReaderCursor) {
        ok = ok && (c = VRAKDatabase_createCursorPerWorker(db, &s->table[COMMEND_SRW_TABLE_REMOTE_READER])) != nullptr;
    }
    for (int i = 0; ok && i < 3; ++i) {
        ok = (s->locatorCursor[i] = VRAKDatabase_createCursorPerWorker(db, &s->table[COMMEND_SRW_TABLE_LOCATOR])) !=
                 nullptr &&
             (s->statsLocatorCursor[i] =
                  VRAKDatabase_createCursorPerWorker(db, &s->table[COMMEND_SRW_TABLE_STATS_LOCATOR])) != nullptr;
    }
    if (ok) {
        s->workerObjectsKind =
            VRAKWorkerFactory_createObjectPerWorker(VRAKDatabase_getWorkerFactory(db), "srw worker objects",
                                                    srwCreateWorkerObjects, s, srwDestroyWorkerObjects, nullptr);
        ok = s->workerObjectsKind != nullptr;
    }
    if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
    return ok;
}

void srwSetListener(COMMENDSrWriterServiceEventListener *l, COMMENDSrWriterService *s)
{
    l->listener.onEvent = srwDropEvent;
    l->service = s;
}

const COMMENDWriterService kSlots = {
    COMMENDSrWriterService_createWriter,
    COMMENDSrWriterService_setWriterProperty,
    COMMENDSrWriterService_destroyWriter,
    COMMENDSrWriterService_assertRemoteReader,
    COMMENDSrWriterService_removeRemoteReader,
    COMMENDSrWriterService_invalidateRemoteReaderFilter,
    COMMENDSrWriterService_write,
    COMMENDSrWriterService_stateChanged,
    COMMENDSrWriterService_assertLiveliness,
    COMMENDSrWriterService_shutdown,
    COMMENDSrWriterService_delete,
    COMMENDSrWriterService_getMatchedDestinations,
    COMMENDSrWriterService_getLocalWriterStatistics,
    COMMENDSrWriterService_getMatchedSubscriptionStatistics,
    COMMENDSrWriterService_getMatchedSubscriptionStatisticsByLocator,
    COMMENDSrWriterService_setLocalWriterStatistics,
    COMMENDSrWriterService_setMatchedSubscriptionStatistics,
    COMMENDSrWriterService_setMatchedSubscriptionStatisticsByLocator,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

void *COMMENDSrWriterService_createDestinationArray(void *length, VRAKWorker *) ORX_NOEXCEPT
{
    const uint32_t n = (uint32_t)(uintptr_t)length;
    COMMENDSrWriterServiceDestinationArray *array = (COMMENDSrWriterServiceDestinationArray *)ORXOsapiHeap_malloc(
        offsetof(COMMENDSrWriterServiceDestinationArray, destinations) +
        (size_t)(n == 0 ? 1 : n) * sizeof(VRAKWeakReference));
    if (array == nullptr) return nullptr;
    array->length = n;
    for (uint32_t i = 0; i < n; ++i) COMMENDSrWriterService_clearWeakReference(&array->destinations[i]);
    return array;
}

COMMENDSrWriterService *COMMENDSrWriterService_new(VRAKDatabase *database, COMMENDFacade *facade,
                                                   const COMMENDSrWriterServiceProperty *property,
                                                   VRAKExclusiveArea *exclusiveArea, VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_new";
    if (database == nullptr || facade == nullptr || property == nullptr || exclusiveArea == nullptr ||
        worker == nullptr || property->nodeCount < 1 || property->destinationArrayLength < 1 ||
        property->destinationArrayLength > UINT32_MAX / 4) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDSrWriterService *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, struct COMMENDSrWriterService)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(COMMENDSrWriterService));
        return nullptr;
    }
    s->base = kSlots;
    s->base.database = database;
    s->base.facade = facade;
    s->exclusiveArea = exclusiveArea;
    for (auto &t : s->table) COMMENDSrWriterService_clearWeakReference(&t);
    bool ok = true;
    VRAKFastBufferPoolProperty pool = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    pool.growth = {property->nodeCount, -1, -1};
    s->weakReferencePool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKInlineListWRNode), (int32_t)alignof(VRAKInlineListWRNode),
                                         nullptr, nullptr, nullptr, nullptr, &pool, "weak reference pool", 0);
    if (s->weakReferencePool == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "weak reference pool");
        ok = false;
    }
    pool.growth = {property->nodeCount,
                   property->fragmentsToSendNodeMax < property->nodeCount ? property->nodeCount
                                                                          : property->fragmentsToSendNodeMax,
                   property->nodeCount};
    if (ok) {
        s->fragmentsToSendNodePool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(COMMENDSrWriterServiceFragmentsToSendNode),
                                             (int32_t)alignof(COMMENDSrWriterServiceFragmentsToSendNode), nullptr,
                                             nullptr, nullptr, nullptr, &pool, "fragmentsToSendNode pool", 0);
        if (s->fragmentsToSendNodePool == nullptr) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "fragmentsToSendNode pool");
            ok = false;
        }
    }
    s->submessageListener.listener.onSubmessage = COMMENDSrWriterService_onSubmessage;
    s->submessageListener.service = s;
    srwSetListener(&s->sendHeartbeatListener, s);
    srwSetListener(&s->sendLateJoinerHeartbeatListener, s);
    srwSetListener(&s->sendHeartbeatVirtualListener, s);
    srwSetListener(&s->resendDataListener, s);
    s->resendDataListener.listener.onEvent = COMMENDSrWriterService_onResendDataEvent;
    srwSetListener(&s->ackDelayUpdateListener, s);
    srwSetListener(&s->sendWindowListener, s);
    s->sendHeartbeatListener.listener.onEvent = COMMENDSrWriterService_onSendHeartbeatEvent;
    s->sendLateJoinerHeartbeatListener.listener.onEvent = COMMENDSrWriterService_onSendLateJoinerHeartbeatEvent;
    s->sendHeartbeatVirtualListener.listener.onEvent = COMMENDSrWriterService_onSendHeartbeatVirtualEvent;
    s->ackDelayUpdateListener.listener.onEvent = COMMENDSrWriterService_onAckDelayUpdateEvent;
    s->sendWindowListener.listener.onEvent = COMMENDSrWriterService_onSendWindowEvent;
    s->destinationArrayLength = property->destinationArrayLength;
    s->destinationArrayLengthTimesFour = property->destinationArrayLength * 4u;
    ok = ok && srwCreateTables(s, property, worker) && srwCreatePerWorkerObjects(s);
    if (!ok) {
        COMMENDSrWriterService_shutdown(&s->base, worker);
        COMMENDSrWriterService_delete(&s->base, worker);
        return nullptr;
    }
    CursorScope scope(METHOD_NAME, worker);
    const VRAKCursor *writers = scope.start(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
    if (writers != nullptr) s->writerTableObject = writers->table;
    const VRAKCursor *locators = scope.start(s->locatorCursor[0], COMMEND_SRW_TABLE_LOCATOR);
    if (locators != nullptr) s->locatorTableObject = locators->table;
    const VRAKCursor *readers = scope.start(s->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER);
    if (readers != nullptr) s->remoteReaderTableObject = readers->table;
    return s;
}

namespace {

/* Removes the tables under their cursors, locked in the one order; false
 * when a cursor cannot be had (nothing removed then). */
bool srwRemoveTablesWithCursors(COMMENDSrWriterService *s, const char *method, VRAKWorker *worker)
{
    if (s->tableCount < COMMEND_SRW_TABLE_COUNT || s->statsLocatorCursor[0] == nullptr) return false;
    CursorScope scope(method, worker);
    VRAKCursorPerWorker *kinds[COMMEND_SRW_TABLE_COUNT] = {s->writerCursor[0], s->groupCursor, s->remoteReaderCursor[0],
                                                           s->locatorCursor[0], s->statsLocatorCursor[0]};
    VRAKCursor *cursors[COMMEND_SRW_TABLE_COUNT] = {};
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) {
        cursors[t] = scope.startLocked(kinds[t], (COMMENDSrWriterServiceTable)t);
        if (cursors[t] == nullptr) return false;
    }
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeTable(cursors[t], nullptr, &alreadyRemoved)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, kTableName[t]);
        }
    }
    return true;
}

} // namespace

void COMMENDSrWriterService_shutdown(COMMENDWriterService *service, VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_shutdown";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || s->base.database == nullptr || s->tableCount == 0) return;
    if (!srwRemoveTablesWithCursors(s, METHOD_NAME, worker)) {
        /* A service whose creation stopped part-way, or a cursor that could
         * not be had: remove the tables straight through the database, so
         * that they never outlive the service. */
        for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) {
            if (s->table[t].manager != nullptr && !VRAKDatabase_removeTable(s->base.database, &s->table[t], worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, kTableName[t]);
            }
        }
    }
    s->tableCount = 0;
}

void COMMENDSrWriterService_delete(COMMENDWriterService *service, VRAKWorker *worker) ORX_NOEXCEPT
{
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr) return;
    if (s->base.transportPluginPool != nullptr) VRAKFastBufferPool_delete(s->base.transportPluginPool);
    if (s->base.database != nullptr) {
        VRAKDatabase *db = s->base.database;
        for (auto c : s->writerCursor)
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(db, c, worker);
        if (s->groupCursor != nullptr) VRAKDatabase_destroyCursorPerWorker(db, s->groupCursor, worker);
        for (auto c : s->remoteReaderCursor)
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(db, c, worker);
        for (auto c : s->locatorCursor)
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(db, c, worker);
        for (auto c : s->statsLocatorCursor)
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(db, c, worker);
        VRAKWorkerFactory *factory = VRAKDatabase_getWorkerFactory(db);
        if (s->workerObjectsKind != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(factory, s->workerObjectsKind, worker);
        }
    }
    if (s->weakReferencePool != nullptr) VRAKFastBufferPool_delete(s->weakReferencePool);
    if (s->fragmentsToSendNodePool != nullptr) VRAKFastBufferPool_delete(s->fragmentsToSendNodePool);
    memset(s, 0, sizeof *s);
    ORXOsapiHeap_freeStructure(s);
}

void COMMENDSrWriterService_finalizeWriterRO(COMMENDSrWriterService *service,
                                             COMMENDSrWriterServiceWriterRO *ro) ORX_NOEXCEPT
{
    COMMENDLocalWriterRO_finalize(&ro->localWriter, service->base.transportPluginPool);
    if (ro->requestReadersPool != nullptr) VRAKFastBufferPool_delete(ro->requestReadersPool);
    ro->requestReadersPool = nullptr;
    if (ro->nackBitmapPool != nullptr) VRAKFastBufferPool_delete(ro->nackBitmapPool);
    ro->nackBitmapPool = nullptr;
}

uint64_t COMMENDSrWriterService_getForeignCountDropCount(const struct COMMENDSrWriterService *service) noexcept
{
    return service != nullptr ? __atomic_load_n(&service->foreignCountDropCount, __ATOMIC_RELAXED) : 0;
}
