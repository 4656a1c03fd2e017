/* The anonymous reader service: its two tables and the reader-service
 * slots.
 *
 * Records: table "commend anon reader" (key: reader object id; RO
 * COMMENDAnonReaderRO, RW COMMENDLocalReaderRW) and table "commend anon
 * remoteWriter" (key: reader object id and remote writer GUID; RO
 * COMMENDAnonRemoteWriterRO, RW COMMENDAnonRemoteWriterRW). A reader record
 * owns its fragment resource pool (released by the record finalizer); a pair
 * owns its fragmented sample table (released when the pair is removed).
 *
 * Locks: the slots lock the table they change (the service's table area);
 * the areas of a reader and of its pairs are entered under the reader's
 * record area, which also serialises its receive path. The slots use the
 * first pair of cursors; the receive path reopens both records under the
 * reader's area that the pair's interpreter row keeps a use of, and uses the
 * second pair of cursors only when a reopen is refused.
 *
 * Lifecycle: new; per reader createReader, assertRemoteWriter, onSubmessage
 * from receive threads, removeRemoteWriter, destroyReader; shutdown; delete.
 */
#include "commend/anonr/AnonReaderService.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonr/ReaderTableSlots_impl.h"
#include "commend/anonr/ReaderTables.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "osapi/memory/Heap.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

namespace {

#define ANON_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                     \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_ANONR, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define ANON_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                       \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_ANONR, (WORKER), (METHOD), (TMPL), (FORMAT),             \
                              ##__VA_ARGS__)

const char *const ANON_READER_TABLE = "commend anon reader";
const char *const ANON_PAIR_TABLE = "commend anon remoteWriter";

typedef COMMENDAnonReaderService AnonService;
static_assert(sizeof(COMMENDAnonRemoteWriterKey) == sizeof(COMMENDReaderPairKey), "one pair key layout");

AnonService *anonServiceOf(COMMENDReaderService *s) { return reinterpret_cast<AnonService *>(s); }

VRAKCursor *anonCursor(VRAKCursorPerWorker *perWorker, const char *table, bool lock, const char *method,
                       VRAKWorker *worker) noexcept
{
    return COMMENDReaderTables_startCursor(perWorker, table, lock ? 1 : 0, COMMEND_SUBMODULE_MASK_ANONR, method,
                                           worker);
}

int compareAnonReaderRO(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(COMMENDAnonReaderRO)); }
int compareAnonReaderRW(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(COMMENDLocalReaderRW)); }
int compareAnonPairRO(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(COMMENDAnonRemoteWriterRO)); }
int compareAnonPairRW(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(COMMENDAnonRemoteWriterRW)); }

void finalizeAnonReader(void *, const void *, const void *readOnlyArea, void *, VRAKWorker *) noexcept
{
    COMMENDLocalReaderRO_finalize(&static_cast<COMMENDAnonReaderRO *>(const_cast<void *>(readOnlyArea))->localReader);
}

/* Removes the pair at the cursor (table locked): its reassembly table, the
 * record, its interpreter listener. */
int32_t removeAnonPair(COMMENDReaderService *service, VRAKCursor *cursor, const char *method,
                       VRAKWorker *worker) noexcept
{
    const COMMENDReaderPairKey key = *static_cast<const COMMENDReaderPairKey *>(VRAKCursor_getKeyFnc(cursor));
    const COMMENDAnonRemoteWriterRO *ro =
        static_cast<const COMMENDAnonRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    int32_t reason = 0;
    COMMENDAnonRemoteWriterRW *rw =
        static_cast<COMMENDAnonRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        const bool removed = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
        ANON_PARAM_LOG(removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, method,
                       ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", ANON_PAIR_TABLE);
        return removed ? 1 : 0;
    }
    if (rw->sampleListener != nullptr && ro->fragmentedSampleTable != nullptr) {
        COMMENDFragmentedSampleTable_delete(ro->fragmentedSampleTable);
    }
    rw->sampleListener = nullptr;
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, ANON_PAIR_TABLE);
        return 0;
    }
    const MIGInterpreterListenerKey k = COMMENDReaderTables_listenerKey(&key);
    if (!MIGInterpreter_removeListener(service->facade->interpreter, &k, worker)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_DESTRUCTION_FAILURE_s, "interpreter listener");
        return 0;
    }
    return 1;
}

const COMMENDReaderTablesKind kAnonKind = {ANON_READER_TABLE, ANON_PAIR_TABLE, COMMEND_SUBMODULE_MASK_ANONR,
                                           removeAnonPair};
const ReaderSlotNames kAnonNames = {
    "COMMENDAnonReaderService_destroyReader", "COMMENDAnonReaderService_removeRemoteWriter",
    "COMMENDAnonReaderService_setReaderProperty", "COMMENDAnonReaderService_setReaderLastReceivedSn",
    "COMMENDAnonReaderService_shutdown"};
/* The anonymous reader's property is the local-reader property itself. */
using AnonSlots = ReaderTableSlots<kAnonKind, kAnonNames, 0>;

int32_t anonCreateReader(COMMENDReaderService *base, VRAKWeakReference *readerWROut, uint32_t readerObjectId,
                         VRAKFastBufferPool *externalSampleDataPool, const COMMENDReaderSampleListener *sampleListener,
                         const COMMENDReaderActivityListener *, const void *readerInfo, const void *readerProperty,
                         VRAKExclusiveArea *readerEA, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "COMMENDAnonReaderService_createReader";
    if (base == nullptr || sampleListener == nullptr || readerProperty == nullptr || readerEA == nullptr ||
        worker == nullptr) {
        ANON_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const COMMENDLocalReaderProperty *property = static_cast<const COMMENDLocalReaderProperty *>(readerProperty);
    COMMENDAnonReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    if (!COMMENDLocalReaderRO_init(&ro.localReader, property, sampleListener, externalSampleDataPool)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INIT_FAILURE_s, "ro");
        return 0;
    }
    if (readerInfo != nullptr) memcpy(ro.localReader.readerInfo, readerInfo, COMMEND_READER_INFO_SIZE);
    ro.recordExclusiveArea = readerEA;
    VRAKCursor *cursor = anonCursor(base->readerCursor, ANON_READER_TABLE, true, METHOD, worker);
    if (cursor == nullptr) {
        COMMENDLocalReaderRO_finalize(&ro.localReader);
        return 0;
    }
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerObjectId)) {
        ANON_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        VRAKCursor_finish(cursor);
        COMMENDLocalReaderRO_finalize(&ro.localReader);
        return 0;
    }
    int32_t alreadyExists = 0;
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    COMMENDLocalReaderRW *rw = static_cast<COMMENDLocalReaderRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &alreadyExists, &readerWR, &readerObjectId, &ro, readerEA));
    if (rw == nullptr) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ASSERT_FAILURE_s, ANON_READER_TABLE);
        VRAKCursor_finish(cursor);
        COMMENDLocalReaderRO_finalize(&ro.localReader);
        return 0;
    }
    memset(rw, 0, sizeof(*rw));
    const int32_t ok = COMMENDLocalReaderRW_init(rw, base->facade, property, worker);
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    if (readerWROut != nullptr) *readerWROut = readerWR;
    if (!ok) ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INIT_FAILURE_s, "rw"); /* the record stays */
    return ok;
}

int32_t anonAssertRemoteWriter(COMMENDReaderService *base, uint32_t readerObjectId, const MIGRtpsGuid *guid,
                               const void *remoteWriterInfo, const void *, const COMMENDEntryportLocatorList *,
                               VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "COMMENDAnonReaderService_assertRemoteWriter";
    if (base == nullptr || guid == nullptr || remoteWriterInfo == nullptr || worker == nullptr) {
        ANON_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *readerCursor = anonCursor(base->readerCursor, ANON_READER_TABLE, false, METHOD, worker);
    if (readerCursor == nullptr) return 0;
    VRAKWeakReference readerWR;
    if (!VRAKCursor_gotoKeyEqual(readerCursor, nullptr, &readerObjectId) ||
        !VRAKCursor_lookupWeakReference(readerCursor, nullptr, &readerWR)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        VRAKCursor_finish(readerCursor);
        return 0;
    }
    const COMMENDAnonReaderRO reader =
        *static_cast<const COMMENDAnonReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readerCursor));
    VRAKCursor_finish(readerCursor);

    VRAKCursor *cursor = anonCursor(base->remoteWriterCursor, ANON_PAIR_TABLE, true, METHOD, worker);
    if (cursor == nullptr) return 0;
    const COMMENDReaderPairKey key = {readerObjectId, guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        VRAKCursor_finish(cursor); /* already there: nothing changes */
        return 1;
    }
    COMMENDAnonRemoteWriterRO ro;
    memset(&ro, 0, sizeof(ro));
    memcpy(ro.remoteWriterInfo, remoteWriterInfo, COMMEND_REMOTE_WRITER_INFO_SIZE);
    if (reader.localReader.reassembly) {
        ro.fragmentedSampleTable = COMMENDFragmentedSampleTable_new(reader.localReader.resourcePool);
        if (ro.fragmentedSampleTable == nullptr) {
            ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CREATION_FAILURE_s, "fragmented sample table");
            VRAKCursor_finish(cursor);
            return 0;
        }
    }
    COMMENDAnonRemoteWriterRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.sampleListener = reader.localReader.sampleListener;
    int32_t alreadyExists = 0;
    VRAKWeakReference pairWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!VRAKCursor_assertAndReplaceRecord(cursor, nullptr, &alreadyExists, &pairWR, &key, &ro, &rw,
                                           reader.recordExclusiveArea)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ASSERT_FAILURE_s, ANON_PAIR_TABLE);
        if (ro.fragmentedSampleTable != nullptr) COMMENDFragmentedSampleTable_delete(ro.fragmentedSampleTable);
        VRAKCursor_finish(cursor);
        return 0;
    }
    int32_t result = 1;
    if (!COMMENDReaderTables_assertListener(base, &key, &anonServiceOf(base)->listener, &pairWR, &readerWR,
                                            reader.recordExclusiveArea, worker)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ASSERT_FAILURE_s, "interpreter listener");
        /* Undone rather than left deaf (the record would hold its table). */
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) (void)removeAnonPair(base, cursor, METHOD, worker);
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}

const COMMENDReaderService kAnonSlots = AnonSlots::table(anonCreateReader, anonAssertRemoteWriter);

} // namespace

void COMMENDAnonReaderService_delete(struct COMMENDReaderService *base, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (base == nullptr) return;
    if (base->database != nullptr) {
        VRAKCursorPerWorker *cursors[4] = {base->readerCursor, base->remoteWriterCursor, base->readerReceiveCursor,
                                           base->remoteWriterReceiveCursor};
        for (VRAKCursorPerWorker *c : cursors) {
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(base->database, c, worker);
        }
    }
    /* The record begins with the reader-service head; its size is the
     * service's own. */
    ORXOsapiHeap_freeStructure(base);
}

struct COMMENDAnonReaderService *
COMMENDAnonReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                             const struct COMMENDAnonReaderServiceTableProperty *tableProperty,
                             struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD = "COMMENDAnonReaderService_new";
    if (database == nullptr || facade == nullptr || exclusiveArea == nullptr || worker == nullptr) {
        ANON_LOG(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    AnonService *service = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&service, struct COMMENDAnonReaderService)) {
        ANON_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                 (int32_t)sizeof(AnonService));
        return nullptr;
    }
    service->base = kAnonSlots;
    service->base.database = database;
    service->base.facade = facade;
    service->listener.onSubmessage = COMMENDAnonReaderService_onSubmessage;
    service->readerTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    service->remoteWriterTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    static const COMMENDAnonReaderServiceTableProperty kDefaults = {{16, -1, -1, 1}, {16, -1, -1, 1}};
    const COMMENDAnonReaderServiceTableProperty &t = tableProperty != nullptr ? *tableProperty : kDefaults;

    const COMMENDReaderTablesAreas readerAreas = {(int32_t)sizeof(COMMENDAnonReaderRO),
                                                  (int32_t)sizeof(COMMENDLocalReaderRW), compareAnonReaderRO,
                                                  compareAnonReaderRW, finalizeAnonReader};
    const COMMENDReaderTablesAreas pairAreas = {(int32_t)sizeof(COMMENDAnonRemoteWriterRO),
                                                (int32_t)sizeof(COMMENDAnonRemoteWriterRW), compareAnonPairRO,
                                                compareAnonPairRW, nullptr};
    const COMMENDReaderTablesSettings readerSettings = {t.reader[0], t.reader[1], t.reader[2], t.reader[3]};
    const COMMENDReaderTablesSettings pairSettings = {t.remoteWriter[0], t.remoteWriter[1], t.remoteWriter[2],
                                                      t.remoteWriter[3]};
    if (!COMMENDReaderTables_createAll(&service->base, &service->readerTable, &service->remoteWriterTable,
                                       &service->tableObjects, &kAnonKind, &readerAreas, &pairAreas, &readerSettings,
                                       &pairSettings, exclusiveArea, worker)) {
        COMMENDAnonReaderService_delete(&service->base, worker);
        return nullptr;
    }
    return service;
}

int32_t COMMENDAnonReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                              struct MIGInterpreterContext *context,
                                              const struct ORXNtpTime *receptionTime,
                                              const struct MIGInterpreterListenerStorage *storage, int32_t,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    AnonService *service = reinterpret_cast<AnonService *>(reinterpret_cast<char *>(listener) -
                                                           offsetof(COMMENDAnonReaderService, listener));
    COMMENDReaderTablesReceive r;
    if (!COMMENDReaderTables_openReceive(&service->base, &kAnonKind, &service->tableObjects, storage, context, &r,
                                         "COMMENDAnonReaderService_onSubmessage", worker)) {
        return 0;
    }
    const ORXNtpTime now = COMMENDReaderTables_receptionTime(&service->base, receptionTime);
    const COMMENDAnonReaderReceiveTarget target = {
        static_cast<const COMMENDAnonReaderRO *>(r.readerRO), static_cast<COMMENDLocalReaderRW *>(r.readerRW),
        reinterpret_cast<const COMMENDAnonRemoteWriterKey *>(r.key),
        static_cast<const COMMENDAnonRemoteWriterRO *>(r.pairRO), static_cast<COMMENDAnonRemoteWriterRW *>(r.pairRW)};
    COMMENDAnonReaderService_processSubmessage(&target, context, &now, worker);
    COMMENDReaderTables_closeReceive(&r);
    return 1;
}
