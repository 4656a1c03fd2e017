/* The best-effort reader service: its two tables and the reader-service
 * slots.
 *
 * Records: table "ber reader" (key: reader object id; RO COMMENDBeReaderRO,
 * RW COMMENDBeReaderRW) and table "ber remoteWriter" (key: reader object id
 * and remote writer GUID; RO COMMENDBeRemoteWriterRO, RW
 * COMMENDBeRemoteWriterRW). A reader record owns its fragment resource pool,
 * its interval pool and skiplist description (released by the record
 * finalizer); a pair record owns its fragmented sample table, its
 * accepted-number list and its entry ports (released by removeRemoteWriter
 * or destroyReader before the record goes).
 *
 * Locks: the slots lock the table they insert into or remove from (the
 * service's table area); the areas of a reader and of its pairs are entered
 * under the reader's record area given to createReader, which also
 * serialises the reader's receive path. The slots use readerCursor and
 * remoteWriterCursor. The receive path enters the reader's area that a
 * pair's interpreter row keeps a use of and reopens both records under it,
 * its own pair of cursors only when a reopen is refused (onSubmessage, with
 * the submessage handling, is in BeReaderReceive.cpp).
 *
 * Lifecycle: new; per reader createReader, assertRemoteWriter per matched
 * writer, onSubmessage from receive threads, removeRemoteWriter,
 * destroyReader; shutdown; delete.
 */
#include "commend/ber/BeReaderService.h"
#include "commend/ber/BeReaderService_impl.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/anonr/ReaderTableSlots_impl.h"
#include "commend/anonr/ReaderTables.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "osapi/memory/Heap.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

#define BER_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_BER, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define BER_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                        \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_BER, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

const char *const READER_TABLE = "ber reader";
const char *const REMOTE_WRITER_TABLE = "ber remoteWriter";
/* The accepted-number list's interval pool: initial and maximal intervals. */
constexpr int32_t kIntervalPoolInitial = 2;
constexpr int32_t kIntervalPoolMax = 256;
constexpr uint8_t kSkiplistLevels = 8;

typedef COMMENDBeReaderService Service;

Service *serviceOf(COMMENDReaderService *s) { return reinterpret_cast<Service *>(s); }

/* ---- Record descriptions ------------------------------------------------------------------ */

int compareReaderRO(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(COMMENDBeReaderRO)); }
int compareReaderRW(const void *a, const void *b) noexcept
{
    return memcmp(a, b, offsetof(COMMENDBeReaderRW, localReaderStatistics));
}
int compareRemoteWriterRO(const void *a, const void *b) noexcept
{
    return memcmp(a, b, sizeof(COMMENDBeRemoteWriterRO));
}
int compareRemoteWriterRW(const void *a, const void *b) noexcept
{
    return memcmp(a, b, offsetof(COMMENDBeRemoteWriterRW, matchedPublicationStatistics));
}

/* The reader RO's own resources (the fragment pool, the interval pool and
 * the skiplist description); safe on a half-built area. */
void releaseReaderRO(COMMENDBeReaderRO *ro) noexcept
{
    if (ro->skiplistDescription != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(ro->skiplistDescription);
        ORXOsapiHeap_freeStructure(ro->skiplistDescription);
        ro->skiplistDescription = nullptr;
    }
    if (ro->intervalPool != nullptr) {
        VRAKFastBufferPool_delete(ro->intervalPool);
        ro->intervalPool = nullptr;
    }
    COMMENDLocalReaderRO_finalize(&ro->localReader);
}

void finalizeReaderRecord(void *, const void *, const void *readOnlyArea, void *, VRAKWorker *) noexcept
{
    releaseReaderRO(static_cast<COMMENDBeReaderRO *>(const_cast<void *>(readOnlyArea)));
}

/* A pair record freed with its table (shutdown) still owns its reassembly
 * table and accepted-number list; one removed through the slots does not. */
void finalizePairRecord(void *, const void *, const void *readOnlyArea, void *readWriteArea, VRAKWorker *) noexcept
{
    const COMMENDBeRemoteWriterRO *ro = static_cast<const COMMENDBeRemoteWriterRO *>(readOnlyArea);
    COMMENDBeRemoteWriterRW *rw = static_cast<COMMENDBeRemoteWriterRW *>(readWriteArea);
    if (rw->sampleListener != nullptr && ro->fragmentedSampleTable != nullptr) {
        COMMENDFragmentedSampleTable_delete(ro->fragmentedSampleTable);
    }
    if (rw->acceptedSnList != nullptr) VRAKSequenceNumberIntervalList_delete(rw->acceptedSnList);
    rw->acceptedSnList = nullptr;
    rw->sampleListener = nullptr;
}

/* ---- Cursors ------------------------------------------------------------------------------------ */

VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, bool lock, const char *method,
                        VRAKWorker *worker) noexcept
{
    return COMMENDReaderTables_startCursor(perWorker, table, lock ? 1 : 0, COMMEND_SUBMODULE_MASK_BER, method, worker);
}

MIGInterpreterListenerKey listenerKey(const COMMENDBeRemoteWriterKey &k)
{
    const COMMENDReaderPairKey key = {k.readerObjectId, k.hostId, k.appId, k.instanceId, k.objectId};
    return COMMENDReaderTables_listenerKey(&key);
}

void removeEntryports(COMMENDFacade *facade, COMMENDBeRemoteWriterRW *rw, VRAKWorker *worker) noexcept
{
    const int32_t count = rw->entryportCount < COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX
                              ? rw->entryportCount
                              : COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX;
    for (int32_t i = 0; i < count; ++i) {
        (void)COMMENDFacade_removeEntryport(facade, &rw->entryports[i], worker);
        rw->entryports[i] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    }
    rw->entryportCount = 0;
}

/* The first step of a pair's removal: its resources go and the receive path
 * stops looking at it. The caller holds its RW. */
void releasePair(Service *service, const COMMENDBeRemoteWriterRO *ro, COMMENDBeRemoteWriterRW *rw,
                 VRAKWorker *worker) noexcept
{
    if (rw->sampleListener != nullptr && ro->fragmentedSampleTable != nullptr) {
        COMMENDFragmentedSampleTable_delete(ro->fragmentedSampleTable);
    }
    if (rw->acceptedSnList != nullptr) {
        VRAKSequenceNumberIntervalList_delete(rw->acceptedSnList);
        rw->acceptedSnList = nullptr;
    }
    removeEntryports(service->base.facade, rw, worker);
    rw->sampleListener = nullptr;
}

/* Removes the pair at the cursor (table locked): resources, record,
 * interpreter listener. */
int32_t removePairAtCursor(COMMENDReaderService *base, VRAKCursor *cursor, const char *method,
                           VRAKWorker *worker) noexcept
{
    Service *service = serviceOf(base);
    const COMMENDBeRemoteWriterKey key = *static_cast<const COMMENDBeRemoteWriterKey *>(VRAKCursor_getKeyFnc(cursor));
    const COMMENDBeRemoteWriterRO *ro =
        static_cast<const COMMENDBeRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    int32_t reason = 0;
    COMMENDBeRemoteWriterRW *rw =
        static_cast<COMMENDBeRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        BER_PARAM_LOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
                      method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                      REMOTE_WRITER_TABLE);
        return reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? 1 : 0;
    }
    releasePair(service, ro, rw, worker);
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, REMOTE_WRITER_TABLE);
        return 0;
    }
    const MIGInterpreterListenerKey k = listenerKey(key);
    if (!MIGInterpreter_removeListener(service->base.facade->interpreter, &k, worker)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_DESTRUCTION_FAILURE_s, "interpreter listener");
        return 0;
    }
    return 1;
}

} // namespace

const COMMENDReaderTablesKind zeph::commend::detail::kBeReaderTablesKind = {
    READER_TABLE, REMOTE_WRITER_TABLE, COMMEND_SUBMODULE_MASK_BER, removePairAtCursor};

namespace {

using zeph::commend::detail::kBeReaderTablesKind;
using zeph::commend::detail::ReaderSlotNames;
using zeph::commend::detail::ReaderTableSlots;

const ReaderSlotNames kBeNames = {"COMMENDBeReaderService_destroyReader", "COMMENDBeReaderService_removeRemoteWriter",
                                  "COMMENDBeReaderService_setReaderProperty",
                                  "COMMENDBeReaderService_setReaderLastReceivedSn", "COMMENDBeReaderService_shutdown"};
using SharedSlots =
    ReaderTableSlots<kBeReaderTablesKind, kBeNames, offsetof(COMMENDBeReaderServiceReaderProperty, localReader)>;

/* ---- Slots ---------------------------------------------------------------------------------------- */

int32_t createReader(COMMENDReaderService *base, VRAKWeakReference *readerWROut, uint32_t readerObjectId,
                     VRAKFastBufferPool *externalSampleDataPool, const COMMENDReaderSampleListener *sampleListener,
                     const COMMENDReaderActivityListener *activityListener, const void *readerInfo,
                     const void *readerProperty, VRAKExclusiveArea *readerEA, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "COMMENDBeReaderService_createReader";
    if (base == nullptr || sampleListener == nullptr || readerProperty == nullptr || readerEA == nullptr ||
        worker == nullptr) {
        BER_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    Service *service = serviceOf(base);
    const COMMENDBeReaderServiceReaderProperty *property =
        static_cast<const COMMENDBeReaderServiceReaderProperty *>(readerProperty);
    COMMENDBeReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    if (!COMMENDLocalReaderRO_init(&ro.localReader, &property->localReader, sampleListener, externalSampleDataPool)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INIT_FAILURE_s, "ro");
        return 0;
    }
    if (readerInfo != nullptr) memcpy(ro.localReader.readerInfo, readerInfo, COMMEND_READER_INFO_SIZE);
    ro.activityListener = activityListener;
    ro.recordExclusiveArea = readerEA;
    ro.aliasList = property->localReader.aliasList;
    ro.outOfOrderAcceptance = property->outOfOrderAcceptance != 0;
    if (ro.outOfOrderAcceptance) {
        VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        poolProperty.growth.initial = kIntervalPoolInitial;
        poolProperty.growth.maximal = kIntervalPoolMax;
        poolProperty.growth.increment = -1;
        ro.intervalPool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                             nullptr, &poolProperty, "struct VRAKSequenceNumberInterval", 0);
        if (ro.intervalPool == nullptr) {
            BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                          "out-of-order sequence number interval pool");
            releaseReaderRO(&ro);
            return 0;
        }
        if (!ORXOsapiHeap_allocateStructure(&ro.skiplistDescription, struct VRAKSkiplistDescription)) {
            BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                          "out-of-order sequence number list description");
            releaseReaderRO(&ro);
            return 0;
        }
        if (!VRAKSkiplist_newDefaultAllocator(ro.skiplistDescription, kSkiplistLevels, 2)) {
            BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "out-of-order sequence number list description");
            ORXOsapiHeap_freeStructure(ro.skiplistDescription);
            ro.skiplistDescription = nullptr;
            releaseReaderRO(&ro);
            return 0;
        }
    }
    VRAKCursor *cursor = startCursor(base->readerCursor, READER_TABLE, true, METHOD, worker);
    if (cursor == nullptr) {
        releaseReaderRO(&ro);
        return 0;
    }
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerObjectId)) {
        /* An existing reader stays as it is. */
        BER_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        VRAKCursor_finish(cursor);
        releaseReaderRO(&ro);
        return 0;
    }
    int32_t alreadyExists = 0;
    VRAKWeakReference readerWR;
    COMMENDBeReaderRW *rw = static_cast<COMMENDBeReaderRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &alreadyExists, &readerWR, &readerObjectId, &ro, readerEA));
    if (rw == nullptr) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(cursor);
        releaseReaderRO(&ro);
        return 0;
    }
    /* From here the record owns the RO's resources. */
    memset(rw, 0, sizeof(*rw));
    const int32_t ok = COMMENDLocalReaderRW_init(&rw->localReader, base->facade, &property->localReader, worker);
    rw->localReader.statistics = &rw->localReaderStatistics;
    rw->secure = property->secure != 0;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    if (!ok) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INIT_FAILURE_s, "rw");
        (void)SharedSlots::destroyReader(base, readerObjectId, worker);
        return 0;
    }
    (void)service;
    if (readerWROut != nullptr) *readerWROut = readerWR;
    return 1;
}

int32_t assertRemoteWriter(COMMENDReaderService *base, uint32_t readerObjectId, const MIGRtpsGuid *guid,
                           const void *remoteWriterInfo, const void *activityInfo,
                           const COMMENDEntryportLocatorList *locatorList, VRAKWorker *worker) noexcept
{
    return COMMENDBeReaderService_assertRemoteWriter(base, readerObjectId, guid, remoteWriterInfo, activityInfo,
                                                     locatorList, worker);
}

/* ---- Statistics ------------------------------------------------------------------------------------ */

static_assert(offsetof(COMMENDBeReaderRW, localReader) == 0, "the shared reader removal reads the local-reader part");
static_assert(sizeof(COMMENDBeRemoteWriterKey) == sizeof(COMMENDReaderPairKey), "one pair key layout");

/* Opens the reader's RW by weak reference; the cursor stays started. */
COMMENDBeReaderRW *openReader(COMMENDReaderService *base, VRAKCursor **cursorOut, uint32_t *objectIdOut,
                              const VRAKWeakReference *readerWR, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(base->readerCursor, READER_TABLE, false, method, worker);
    if (cursor == nullptr) return nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, readerWR)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    if (objectIdOut != nullptr) *objectIdOut = *static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(cursor));
    COMMENDBeReaderRW *rw = static_cast<COMMENDBeReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    *cursorOut = cursor;
    return rw;
}

int32_t getLocalReaderStatistics(COMMENDReaderService *base, COMMENDLocalReaderStatistics *out,
                                 const VRAKWeakReference *readerWR, int32_t clear, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    COMMENDBeReaderRW *rw =
        openReader(base, &cursor, nullptr, readerWR, "COMMENDBeReaderService_getLocalReaderStatistics", worker);
    if (rw == nullptr) return 0;
    *out = rw->localReaderStatistics;
    if (clear) COMMENDLocalReaderStatistics_clearChanges(&rw->localReaderStatistics);
    VRAKCursor_finish(cursor);
    return 1;
}

int32_t setLocalReaderStatistics(COMMENDReaderService *base, const COMMENDLocalReaderStatistics *in,
                                 const VRAKWeakReference *readerWR, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    COMMENDBeReaderRW *rw =
        openReader(base, &cursor, nullptr, readerWR, "COMMENDBeReaderService_setLocalReaderStatistics", worker);
    if (rw == nullptr) return 0;
    rw->localReaderStatistics = *in;
    VRAKCursor_finish(cursor);
    return 1;
}

/* Walks the reader's pairs to the one of guid; out (get) or in (set). True
 * when the walk completes, found or not. */
int32_t matchedPublicationStatistics(COMMENDReaderService *base, COMMENDMatchedPublicationStatistics *out,
                                     const COMMENDMatchedPublicationStatistics *in, const MIGRtpsGuid *guid,
                                     const VRAKWeakReference *readerWR, int32_t clear, const char *method,
                                     VRAKWorker *worker) noexcept
{
    VRAKCursor *readerCursor = nullptr;
    uint32_t objectId = 0;
    if (openReader(base, &readerCursor, &objectId, readerWR, method, worker) == nullptr) return 0;
    VRAKCursor_finish(readerCursor);
    VRAKCursor *cursor = startCursor(base->remoteWriterCursor, REMOTE_WRITER_TABLE, false, method, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    const COMMENDBeRemoteWriterKey first = {objectId, 0, 0, 0, 0};
    for (int32_t more = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        const COMMENDBeRemoteWriterKey *key =
            static_cast<const COMMENDBeRemoteWriterKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key->readerObjectId != objectId) break;
        if (key->hostId != guid->hostId || key->appId != guid->appId || key->instanceId != guid->instanceId ||
            key->objectId != guid->objectId) {
            continue;
        }
        int32_t reason = 0;
        COMMENDBeRemoteWriterRW *rw =
            static_cast<COMMENDBeRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
        if (rw == nullptr) {
            if (reason != VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) result = 0;
            break;
        }
        if (out != nullptr) {
            *out = rw->matchedPublicationStatistics;
            if (clear) COMMENDMatchedPublicationStatistics_clearChanges(&rw->matchedPublicationStatistics);
        } else {
            rw->matchedPublicationStatistics = *in;
        }
        VRAKCursor_finishReadWriteArea(cursor);
        break;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t getMatchedPublicationStatistics(COMMENDReaderService *base, COMMENDMatchedPublicationStatistics *out,
                                        const MIGRtpsGuid *guid, const VRAKWeakReference *readerWR, int32_t clear,
                                        VRAKWorker *worker) noexcept
{
    return matchedPublicationStatistics(base, out, nullptr, guid, readerWR, clear,
                                        "COMMENDBeReaderService_getMatchedPublicationStatistics", worker);
}

int32_t setMatchedPublicationStatistics(COMMENDReaderService *base, const COMMENDMatchedPublicationStatistics *in,
                                        const MIGRtpsGuid *guid, const VRAKWeakReference *readerWR,
                                        VRAKWorker *worker) noexcept
{
    return matchedPublicationStatistics(base, nullptr, in, guid, readerWR, 0,
                                        "COMMENDBeReaderService_setMatchedPublicationStatistics", worker);
}

/* The shared slots, and the statistics this service keeps. */
COMMENDReaderService slotTable() noexcept
{
    COMMENDReaderService t = SharedSlots::table(createReader, assertRemoteWriter);
    t.getLocalReaderStatistics = getLocalReaderStatistics;
    t.getMatchedPublicationStatistics = getMatchedPublicationStatistics;
    t.setLocalReaderStatistics = setLocalReaderStatistics;
    t.setMatchedPublicationStatistics = setMatchedPublicationStatistics;
    return t;
}

const COMMENDReaderService kSlots = slotTable();

} // namespace

struct COMMENDBeReaderService *COMMENDBeReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                                                          const struct COMMENDBeReaderServiceTableProperty *tables,
                                                          struct VRAKExclusiveArea *exclusiveArea,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD = "COMMENDBeReaderService_new";
    if (database == nullptr || facade == nullptr || exclusiveArea == nullptr || worker == nullptr) {
        BER_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    Service *service = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&service, struct COMMENDBeReaderService)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int32_t)sizeof(Service));
        return nullptr;
    }
    service->base = kSlots;
    service->base.database = database;
    service->base.facade = facade;
    service->listener.onSubmessage = COMMENDBeReaderService_onSubmessage;
    service->readerTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    service->remoteWriterTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;

    static const COMMENDBeReaderServiceTableProperty kDefaults = {COMMEND_BE_READER_SERVICE_TABLE_SETTINGS_DEFAULT,
                                                                  COMMEND_BE_READER_SERVICE_TABLE_SETTINGS_DEFAULT};
    const COMMENDBeReaderServiceTableProperty &t = tables != nullptr ? *tables : kDefaults;
    const COMMENDReaderTablesAreas readerAreas = {(int32_t)sizeof(COMMENDBeReaderRO),
                                                  (int32_t)sizeof(COMMENDBeReaderRW), compareReaderRO, compareReaderRW,
                                                  finalizeReaderRecord};
    const COMMENDReaderTablesAreas pairAreas = {(int32_t)sizeof(COMMENDBeRemoteWriterRO),
                                                (int32_t)sizeof(COMMENDBeRemoteWriterRW), compareRemoteWriterRO,
                                                compareRemoteWriterRW, finalizePairRecord};
    const COMMENDReaderTablesSettings readerSettings = {t.reader.initial, t.reader.maximal, t.reader.increment,
                                                        t.reader.bucketCount};
    const COMMENDReaderTablesSettings pairSettings = {t.remoteWriter.initial, t.remoteWriter.maximal,
                                                      t.remoteWriter.increment, t.remoteWriter.bucketCount};
    if (!COMMENDReaderTables_createAll(&service->base, &service->readerTable, &service->remoteWriterTable,
                                       &service->tableObjects, &kBeReaderTablesKind, &readerAreas, &pairAreas,
                                       &readerSettings, &pairSettings, exclusiveArea, worker)) {
        COMMENDAnonReaderService_delete(&service->base, worker);
        return nullptr;
    }
    return service;
}

int32_t COMMENDBeReaderService_assertRemoteWriter(struct COMMENDReaderService *base, uint32_t readerObjectId,
                                                  const struct MIGRtpsGuid *guid, const void *remoteWriterInfo,
                                                  const void *activityInfo,
                                                  const struct COMMENDEntryportLocatorList *locatorList,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD = "COMMENDBeReaderService_assertRemoteWriter";
    if (base == nullptr || guid == nullptr || remoteWriterInfo == nullptr || worker == nullptr) {
        BER_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    Service *service = serviceOf(base);
    VRAKCursor *readerCursor = startCursor(base->readerCursor, READER_TABLE, false, METHOD, worker);
    if (readerCursor == nullptr) return 0;
    VRAKWeakReference readerWR;
    if (!VRAKCursor_gotoKeyEqual(readerCursor, nullptr, &readerObjectId) ||
        !VRAKCursor_lookupWeakReference(readerCursor, nullptr, &readerWR)) {
        BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(readerCursor);
        return 0;
    }
    const COMMENDBeReaderRO reader =
        *static_cast<const COMMENDBeReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readerCursor));
    VRAKCursor_finish(readerCursor);

    COMMENDBeRemoteWriterRO ro;
    memset(&ro, 0, sizeof(ro));
    memcpy(ro.remoteWriterInfo, remoteWriterInfo, COMMEND_REMOTE_WRITER_INFO_SIZE);
    if (activityInfo != nullptr) memcpy(ro.activityInfo, activityInfo, COMMEND_ACTIVITY_INFO_SIZE);

    VRAKCursor *cursor = startCursor(base->remoteWriterCursor, REMOTE_WRITER_TABLE, true, METHOD, worker);
    if (cursor == nullptr) return 0;
    const COMMENDBeRemoteWriterKey key = {readerObjectId, guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        VRAKCursor_finish(cursor); /* already matched: nothing changes */
        return 1;
    }
    if (reader.localReader.reassembly) {
        ro.fragmentedSampleTable = COMMENDFragmentedSampleTable_new(reader.localReader.resourcePool);
        if (ro.fragmentedSampleTable == nullptr) {
            BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CREATION_FAILURE_s, "fragmented sample table");
            VRAKCursor_finish(cursor);
            return 0;
        }
    }
    COMMENDBeRemoteWriterRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.sampleListener = reader.localReader.sampleListener;
    rw.activityListener = activityInfo != nullptr ? reader.activityListener : nullptr;
    for (VRAKWeakReference &port : rw.entryports) port = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    bool ok = true;
    if (reader.outOfOrderAcceptance) {
        const VRAKSequenceNumberIntervalListProperty listProperty = {0, 0, COMMEND_BE_READER_ACCEPTED_WINDOW};
        rw.acceptedSnList = VRAKSequenceNumberIntervalList_newWithProperty(reader.skiplistDescription,
                                                                           reader.intervalPool, nullptr, &listProperty);
        if (rw.acceptedSnList == nullptr) {
            BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "out-of-order sequence number interval list");
            ok = false;
        }
    }
    int32_t alreadyExists = 0;
    VRAKWeakReference pairWR;
    COMMENDBeRemoteWriterRW *stored = nullptr;
    if (ok) {
        stored = static_cast<COMMENDBeRemoteWriterRW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &alreadyExists, &pairWR, &key, &ro, reader.recordExclusiveArea));
        if (stored == nullptr) BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, REMOTE_WRITER_TABLE);
    }
    if (stored == nullptr) {
        if (rw.acceptedSnList != nullptr) VRAKSequenceNumberIntervalList_delete(rw.acceptedSnList);
        if (ro.fragmentedSampleTable != nullptr) COMMENDFragmentedSampleTable_delete(ro.fragmentedSampleTable);
        VRAKCursor_finish(cursor);
        return 0;
    }
    *stored = rw;
    stored->statistics = &stored->matchedPublicationStatistics;
    /* Entry ports for this writer: a list longer than a pair holds is cut. */
    int32_t count = locatorList != nullptr ? locatorList->count : 0;
    if (count > COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX) {
        BER_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_OUT_OF_RANGE_slludd, "entry-port locator count",
                (unsigned long long)count, 0, COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX);
        count = COMMEND_BE_REMOTE_WRITER_ENTRYPORT_MAX;
    }
    for (int32_t i = 0; i < count; ++i) {
        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof(info));
        info.locator = locatorList->locators[i];
        info.locator.hostname = nullptr;
        info.aliasList = reader.aliasList;
        if (!COMMENDFacade_addEntryport(base->facade, &stored->entryports[stored->entryportCount], &info, worker)) {
            BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CREATION_FAILURE_s, "entryPort");
            ok = false;
            break;
        }
        ++stored->entryportCount;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    if (ok) {
        if (!COMMENDReaderTables_assertListener(base, reinterpret_cast<const COMMENDReaderPairKey *>(&key),
                                                &service->listener, &pairWR, &readerWR, reader.recordExclusiveArea,
                                                worker)) {
            BER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ASSERT_FAILURE_s, "interpreter listener");
            ok = false;
        }
    }
    if (!ok) {
        /* The record exists: its removal undoes everything. */
        if (!removePairAtCursor(&service->base, cursor, METHOD, worker)) {
            BER_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "Remote writer");
        }
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}
