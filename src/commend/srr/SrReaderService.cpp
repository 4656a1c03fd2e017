/* The reliable reader service record and its readers.
 *
 * Records: the service (heap, owned by the presentation layer through
 * COMMENDSrReaderService_new / _delete), and the two tables it creates in
 * the participant's database. A reader record owns, through its areas, the
 * bitmap word pool and the nack-list allocator (released by destroyReader,
 * or by the record finalizer after a shutdown), and the batch-info pool and
 * list allocator, the batch growth property and the fragmented-sample-table
 * resource pool (released by the record finalizer when the table reclaims
 * the record, after every remote writer that used them is gone).
 *
 * Threads and locks: the slots run on presentation-layer threads with the
 * "API" cursors; events and the receive path use the event cursors. A
 * reader's RW area, and the areas of all its remote writers, are changed
 * only inside the exclusive area given to createReader. Table order: the
 * remote-writer table before the reader table.
 */
#include <stddef.h>
#include <string.h>

#include "commend/facade/FacadeOperations.h"
#include "commend/srr/SrReaderService_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/worker/Worker.h"

namespace zeph::commend::detail {

// Both names serve as the name given to createTable and as the text of log entries, so a log line
// names the same table the database knows.
const char *const READER_TABLE = COMMEND_SRR_READER_TABLE_NAME;
const char *const REMOTE_WRITER_TABLE = COMMEND_SRR_REMOTE_WRITER_TABLE_NAME;

// Starts this worker's cursor on a table and, when lock is true, locks the whole table too. A null
// return has already been logged and leaves nothing to finish; on any other return the caller owns
// the cursor and must end it with VRAKCursor_finish.
VRAKCursor *startCursor(VRAKCursorPerWorker *cursorPerWorker, bool lock, const char *tableName, const char *method,
                        VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursorPerWorker, &cursor, nullptr, worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, tableName);
        return nullptr;
    }
    // A cursor that started but could not lock is finished here, because the null return gives the
    // caller no handle with which to do it.
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, tableName);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

// Opens the reader named by a weak reference for an event or the receive path. On true the cursor
// is positioned and the read-write area is open, so the caller has to finish the area and then the
// cursor. On false the cursor is already finished, and fields of out may have been written but
// must not be used.
bool openEventReader(EventReader *out, COMMENDSrReaderService *service, const VRAKWeakReference *readerWR,
                     const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *readers = startCursor(service->parent.readerReceiveCursor, false, READER_TABLE, method, worker);
    if (readers == nullptr) {
        return false;
    }
    // A reference that no longer leads to a record returns false without a log entry, unlike the
    // failures below: an event can come due after its reader was destroyed.
    if (!VRAKCursor_gotoWeakReference(readers, nullptr, readerWR)) {
        VRAKCursor_finish(readers);
        return false;
    }
    out->id = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(readers));
    out->ro = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readers));
    if (out->id == nullptr || out->ro == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(readers);
        return false;
    }
    // The reason for a refused modification picks the log level, so that modifyFailureLevel can
    // tell one cause of refusal from another.
    int32_t reason = 0;
    out->rw = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(readers, &reason));
    if (out->rw == nullptr) {
        SRR_PARAM_LOG(modifyFailureLevel(reason), worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
        VRAKCursor_finish(readers);
        return false;
    }
    // The cursor is stored last, once key, read-only area and read-write area are all available.
    out->cursor = readers;
    return true;
}

// Builds the key of the remote-writer table, with the reader id first and the writer GUID after
// it. A null guid gives an all-zero GUID, the lowest key a reader can have. For reader 7 that is
// {7, 0, 0, 0, 0}, where destroyReader starts its walk over the writers of reader 7.
COMMENDSrReaderServiceRemoteWriterKey remoteWriterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept
{
    COMMENDSrReaderServiceRemoteWriterKey key;
    key.readerId = readerId;
    if (guid != nullptr) {
        key.writerGuid = *guid;
    } else {
        memset(&key.writerGuid, 0, sizeof(key.writerGuid));
    }
    return key;
}

} // namespace zeph::commend::detail

using namespace zeph::commend::detail;

namespace {

// Used for both tables when the creator passes no table properties. The bucket count of 1 makes
// createTable pass no hash property.
const COMMENDSrReaderServiceTableProperty DEFAULT_TABLE_PROPERTY = {{16, -1, -1}, 1};

/* Byte comparison of everything before the statistics of an area. */
int compareBytes(const void *a, const void *b, size_t length) noexcept
{
    // memcmp promises no more than the sign of its result, so the value is brought to -1, 0 or 1.
    // The order is that of raw bytes, not of numbers, and padding bytes take part, so areas
    // compared this way need their padding set to known values.
    const int r = memcmp(a, b, length);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares the parent part with its own function and the rest as raw bytes from activityListener
// to the end of the structure. A field placed between parent and activityListener would escape
// both comparisons. Pointers in the byte range compare by address, not by what they point to.
int compareReaderRO(const void *a, const void *b) noexcept
{
    const auto *left = static_cast<const COMMENDSrReaderServiceReaderRO *>(a);
    const auto *right = static_cast<const COMMENDSrReaderServiceReaderRO *>(b);
    const int r = COMMENDLocalReaderRO_compare(&left->parent, &right->parent);
    if (r != 0) {
        return r;
    }
    return compareBytes(&left->activityListener, &right->activityListener,
                        sizeof(COMMENDSrReaderServiceReaderRO) -
                            offsetof(COMMENDSrReaderServiceReaderRO, activityListener));
}

// Stops at the offset of statistics, so two areas that differ only in their counters compare
// equal. A new field that should count as a change has to be declared before statistics.
int compareReaderRW(const void *a, const void *b) noexcept
{
    return compareBytes(a, b, offsetof(COMMENDSrReaderServiceReaderRW, statistics));
}

int compareRemoteWriterRO(const void *a, const void *b) noexcept
{
    return compareBytes(a, b, sizeof(COMMENDSrReaderServiceRemoteWriterRO));
}

// Follows the same layout rule as the reader's area: what stands from statistics onwards is left
// out of the comparison.
int compareRemoteWriterRW(const void *a, const void *b) noexcept
{
    return compareBytes(a, b, offsetof(COMMENDSrReaderServiceRemoteWriterRW, statistics));
}

// Works for both tables because each key begins with the reader id: it is the whole key of a
// reader and the first word of a remote writer key.
int32_t hashFirstWord(const void *key, int32_t bucketCount) noexcept
{
    /* All remote writers of one reader share the reader's bucket, so a walk
     * from {reader id, 0, 0, 0, 0} finds them together. */
    return VRAKHash_hashSimpleInt(key, bucketCount);
}

// A non-null createNodeFnc marks an allocator that exists. Zeroing the description afterwards
// makes a second call do nothing, which matters because destroyReader calls this first and the
// record finalizer calls it again later.
void deleteNackListAllocator(COMMENDSrReaderServiceReaderRW *rw) noexcept
{
    if (rw->nackListDescription.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&rw->nackListDescription);
        memset(&rw->nackListDescription, 0, sizeof(rw->nackListDescription));
    }
}

// Frees the batch-info list allocator, its description and the pool, whichever of them exist, and
// nulls both pointers so that it can be repeated. It also serves as the cleanup of a half-finished
// COMMENDSrReaderServiceReaderRW_assertBatchInfoResources.
void deleteBatchInfoResources(COMMENDSrReaderServiceReaderRW *rw) noexcept
{
    if (rw->batchInfoListDescription != nullptr) {
        // The description can exist without an allocator: it is zeroed when
        // VRAKSkiplist_newDefaultAllocator fails, and then just the structure itself is freed.
        if (rw->batchInfoListDescription->createNodeFnc != nullptr) {
            VRAKSkiplist_deleteDefaultAllocator(rw->batchInfoListDescription);
        }
        ORXOsapiHeap_freeStructure(rw->batchInfoListDescription);
        rw->batchInfoListDescription = nullptr;
    }
    if (rw->batchInfoPool != nullptr) {
        VRAKFastBufferPool_delete(rw->batchInfoPool);
        rw->batchInfoPool = nullptr;
    }
}

/* Runs when the table frees a reader record (after destroyReader or a
 * shutdown); everything still held by the areas goes. */
void finalizeReaderRecord(void *, const void *, const void *readOnlyArea, void *readWriteArea, VRAKWorker *) noexcept
{
    // The read-only area owns batchInfoGrowth, so the const is cast away here to free it and clear
    // the pointer.
    auto *ro =
        const_cast<COMMENDSrReaderServiceReaderRO *>(static_cast<const COMMENDSrReaderServiceReaderRO *>(readOnlyArea));
    auto *rw = static_cast<COMMENDSrReaderServiceReaderRW *>(readWriteArea);
    // The read-write area is null when createReader calls this function directly for a local
    // read-only area that did not become a record.
    if (rw != nullptr) {
        deleteBatchInfoResources(rw);
        /* Left by a shutdown that did not destroy the reader first. */
        deleteNackListAllocator(rw);
        // After destroyReader the pool pointer is already null, so the pool is freed once
        // whichever path ends the reader.
        if (rw->bitmapWordPool != nullptr) {
            VRAKFastBufferPool_delete(rw->bitmapWordPool);
            rw->bitmapWordPool = nullptr;
        }
    }
    if (ro != nullptr) {
        if (ro->batchInfoGrowth != nullptr) {
            ORXOsapiHeap_freeStructure(ro->batchInfoGrowth);
            ro->batchInfoGrowth = nullptr;
        }
        COMMENDLocalReaderRO_finalize(&ro->parent);
    }
}

// Creates one of the two tables, chosen by the reader flag, and stores its weak reference in
// tableOut. The result is zero on failure. Sizes and alignments are taken from the structures, so
// a changed area layout needs no change here, but a changed key layout also needs another compare
// function.
int32_t createTable(VRAKDatabase *database, VRAKWeakReference *tableOut, const char *name, bool reader,
                    const COMMENDSrReaderServiceTableProperty *property, VRAKExclusiveArea *ea,
                    VRAKWorker *worker) noexcept
{
    VRAKOrderedDataType key, ro, rw;
    if (reader) {
        VRAKOrderedDataType_define(&key, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                                   VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
        VRAKOrderedDataType_define(&ro, (int32_t)sizeof(COMMENDSrReaderServiceReaderRO),
                                   (int32_t)alignof(COMMENDSrReaderServiceReaderRO), compareReaderRO, nullptr);
        VRAKOrderedDataType_define(&rw, (int32_t)sizeof(COMMENDSrReaderServiceReaderRW),
                                   (int32_t)alignof(COMMENDSrReaderServiceReaderRW), compareReaderRW, nullptr);
    } else {
        // The remote writer key is compared as five unsigned words, the reader id and then four
        // words of GUID. Records of one reader therefore stand next to each other in ascending
        // GUID order, which the walk in destroyReader relies on.
        VRAKOrderedDataType_define(&key, (int32_t)sizeof(COMMENDSrReaderServiceRemoteWriterKey),
                                   (int32_t)alignof(uint32_t), VRAKOrderedDataType_compareFiveUInt,
                                   VRAKOrderedDataType_printFiveInt);
        VRAKOrderedDataType_define(&ro, (int32_t)sizeof(COMMENDSrReaderServiceRemoteWriterRO),
                                   (int32_t)alignof(COMMENDSrReaderServiceRemoteWriterRO), compareRemoteWriterRO,
                                   nullptr);
        VRAKOrderedDataType_define(&rw, (int32_t)sizeof(COMMENDSrReaderServiceRemoteWriterRW),
                                   (int32_t)alignof(COMMENDSrReaderServiceRemoteWriterRW), compareRemoteWriterRW,
                                   nullptr);
    }
    // The hash property is built in either case but passed on for more than one bucket only. With
    // a count of 1 the table gets a null pointer instead.
    VRAKHashedSkiplistProperty hash = {hashFirstWord, property->hashBucketCount};
    // Only the reader table gets a finalizer. Remote writer records have none, so what they
    // borrowed must go back through COMMENDSrReaderService_removeRemoteWriterWithCursor before
    // their table is removed; COMMENDSrReaderService_shutdown walks the table for that reason.
    return VRAKDatabase_createTable(
        database, tableOut, name, &key, &ro, &rw, property->hashBucketCount > 1 ? &hash : nullptr, ea, nullptr, nullptr,
        reader ? finalizeReaderRecord : nullptr, nullptr, &property->growth, nullptr, worker);
}

/* Batch-info growth of a reader: twice the initial writer count, the
 * maximum scaled by the larger of 2 and the receive window. */
VRAKFastBufferPoolGrowthProperty batchInfoGrowthOf(const COMMENDSrReaderServiceReaderProperty *property) noexcept
{
    const VRAKFastBufferPoolGrowthProperty &allocation = property->remoteWriterAllocation;
    VRAKFastBufferPoolGrowthProperty growth;
    // Doubling is capped so that it cannot overflow 32 bits: 16 initial writers give 32 entries,
    // while 0x3FFFFFFF or more gives 2147483647.
    growth.initial = allocation.initial >= 0x3FFFFFFF ? 2147483647 : 2 * allocation.initial;
    // A negative maximum is normalised to -1 and not multiplied, since scaling it would produce a
    // meaningless limit.
    if (allocation.maximal < 0) {
        growth.maximal = -1;
    } else {
        const int32_t m = property->receiveWindowSize > 2 ? property->receiveWindowSize : 2;
        // The division tests for overflow before the multiplication happens. With a maximum of 10
        // writers and a window of 32 the result is 320; with a window of 1 the factor is 2 and the
        // result 20. For a window of 32, any maximum from 67108863 upwards becomes 2147483647.
        growth.maximal = allocation.maximal >= 2147483647 / m ? 2147483647 : allocation.maximal * m;
    }
    growth.increment = allocation.increment;
    return growth;
}

// Gives the four endpoint lists empty heads of their own. The structure copy made just before in
// fillReaderRW also copied the heads of the caller's property, which would otherwise still lead to
// the caller's nodes.
void clearHandleLists(MIGGeneratorSecurityProperty *security) noexcept
{
    VRAKInlineList_init(&security->submessageEndpoints);
    VRAKInlineList_init(&security->messageEndpoints);
    VRAKInlineList_init(&security->directedSubmessageEndpoints);
    VRAKInlineList_init(&security->directedMessageEndpoints);
}

/* Steps of createReader after the record was inserted; the RW area is open. */
int32_t fillReaderRW(COMMENDSrReaderService *service, COMMENDSrReaderServiceReaderRW *rw,
                     const COMMENDSrReaderServiceReaderRO *ro, const COMMENDSrReaderServiceReaderProperty *property,
                     const char *method, VRAKWorker *worker) noexcept
{
    // A zero return from any step leaves the area partly filled. createReader then closes the area
    // and calls destroyReader, so each failing step has to leave its fields in a state that the
    // teardown understands.
    if (!COMMENDLocalReaderRW_init(&rw->parent, service->parent.facade, &property->parent, worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_INIT_FAILURE_s, "rw");
        return 0;
    }
    rw->nackPeriod = property->nackPeriod;
    rw->ackPeriodicEventEpoch = 0;
    // Both counters start from the same configured epoch, and each is then a separate field.
    rw->ackCount = (int32_t)property->initialAckEpoch;
    rw->nackFragCount = (int32_t)property->initialAckEpoch;
    rw->receiveWindowSize = property->receiveWindowSize;
    // Number of 32-bit words for one bit per sample of the window, rounded up: 256 samples need 8
    // words, 257 need 9. The sum is made in 64 bits because adding 31 to a window near the 32-bit
    // maximum would overflow.
    rw->receiveWindowWords = (int32_t)(((int64_t)property->receiveWindowSize + 31) / 32);
    rw->roundTripTime = property->roundTripTime;
    rw->fragmentRoundTripTime = property->fragmentRoundTripTime;
    rw->sendSecurityInfo = property->securityInfo;
    clearHandleLists(&rw->sendSecurityInfo);
    // The nack-list allocator is created only for a non-zero round trip time. Its skiplist height
    // is derived from the receive window.
    if (rw->roundTripTime.sec != 0 || rw->roundTripTime.frac != 0) {
        if (!VRAKSkiplist_newDefaultAllocator(&rw->nackListDescription,
                                              VRAKSkiplist_getOptimumMaximumLevel(rw->receiveWindowSize), 256)) {
            // A failed creation may leave a partly written description. Zeroing it keeps
            // createNodeFnc null, so deleteNackListAllocator will not try to delete an allocator
            // that does not exist.
            memset(&rw->nackListDescription, 0, sizeof(rw->nackListDescription));
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_CREATION_FAILURE_s, "nackListDescription");
            return 0;
        }
    }
    VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // The pool starts with as many buffers as there are initial remote writers.
    poolProperty.growth.initial = property->remoteWriterAllocation.initial;
    poolProperty.growth.maximal = -1;
    poolProperty.growth.increment = -1;
    // Each buffer holds one whole bitmap of the window, at 4 bytes a word: a window of 256 samples
    // has 8 words and gets buffers of 32 bytes. The buffer size is fixed here, which is why a
    // later property change leaves the receive window alone.
    rw->bitmapWordPool = VRAKFastBufferPool_newWithParams(4 * rw->receiveWindowWords, 4, nullptr, nullptr, nullptr,
                                                          nullptr, &poolProperty, "sizeof(ORX_UINT32)", 0);
    if (rw->bitmapWordPool == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        return 0;
    }
    // The reader creates shared batch resources here only when they are not kept per writer. In
    // the other case createReader has stored the growth values in the read-only area instead.
    if (property->perWriterBatchResources == 0) {
        const VRAKFastBufferPoolGrowthProperty growth = batchInfoGrowthOf(property);
        if (!COMMENDSrReaderServiceReaderRW_assertBatchInfoResources(rw, &growth, worker)) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                          "batchInfoResources");
            return 0;
        }
    }
    (void)ro;
    memset(&rw->statistics, 0, sizeof(rw->statistics));
    // Both pointers lead back into this same area. A byte copy of the area would still refer to
    // the statistics of the original, so the area has to be used in place.
    rw->statisticsRef = &rw->statistics;
    rw->parent.statistics = &rw->statistics;
    return 1;
}

} // namespace

/* ---- Batch-info resources of a reader ------------------------------------------- */

int32_t COMMENDSrReaderServiceReaderRW_assertBatchInfoResources(COMMENDSrReaderServiceReaderRW *readerRW,
                                                                const VRAKFastBufferPoolGrowthProperty *growth,
                                                                VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderServiceReaderRW_assertBatchInfoResources";
    // An existing pool is kept, so a repeated call succeeds without building anything new, and the
    // growth argument then has no effect on the pool.
    if (readerRW->batchInfoPool == nullptr) {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = *growth;
        readerRW->batchInfoPool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(COMMENDSrReaderServiceBatchInfo), 4, nullptr, nullptr,
                                             nullptr, nullptr, &property, "struct COMMENDSrReaderServiceBatchInfo", 0);
        if (readerRW->batchInfoPool == nullptr) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "Batch info pool.");
            // A failure clears the pool and the list description together, so afterwards both
            // pointers are null and a later call starts from the beginning.
            deleteBatchInfoResources(readerRW);
            return 0;
        }
    }
    // With the pool assured above, an existing description means that both parts are present and
    // the work is done.
    if (readerRW->batchInfoListDescription != nullptr) {
        return 1;
    }
    if (!ORXOsapiHeap_allocateStructure(&readerRW->batchInfoListDescription, struct VRAKSkiplistDescription)) {
        // Resets the pointer explicitly, so that the cleanup below does not act on whatever the
        // failed allocation left in it.
        readerRW->batchInfoListDescription = nullptr;
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                      "Batch info skiplist description.");
        deleteBatchInfoResources(readerRW);
        return 0;
    }
    // createNodeFnc has to read as null until the allocator exists, since deleteBatchInfoResources
    // decides by it.
    memset(readerRW->batchInfoListDescription, 0, sizeof(*readerRW->batchInfoListDescription));
    // The initial count is passed as an unsigned value, so a negative one is turned into 0 and not
    // into a huge number.
    if (!VRAKSkiplist_newDefaultAllocator(readerRW->batchInfoListDescription, 8,
                                          growth->initial > 0 ? (uint32_t)growth->initial : 0u)) {
        memset(readerRW->batchInfoListDescription, 0, sizeof(*readerRW->batchInfoListDescription));
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "Batch info skiplist description.");
        deleteBatchInfoResources(readerRW);
        return 0;
    }
    return 1;
}

/* ---- The service ---------------------------------------------------------------- */

namespace {

// Template copied into each new service. The null entries at the end are filled in by
// COMMENDSrReaderService_new as the resources come into being, and the cleanup code takes null to
// mean not created.
const COMMENDReaderService SLOTS = {
    .createReader = COMMENDSrReaderService_createReader,
    .destroyReader = COMMENDSrReaderService_destroyReader,
    .assertRemoteWriter = nullptr, /* set in _new: adapts the property argument */
    .removeRemoteWriter = COMMENDSrReaderService_removeRemoteWriter,
    .setReaderProperty = COMMENDSrReaderService_setReaderProperty,
    .setReaderLastReceivedSn = nullptr, /* set in _new */
    .shutdown = COMMENDSrReaderService_shutdown,
    .deleteService = COMMENDSrReaderService_delete,
    .getLocalReaderStatistics = COMMENDSrReaderService_getLocalReaderStatistics,
    .getMatchedPublicationStatistics = COMMENDSrReaderService_getMatchedPublicationStatistics,
    .setLocalReaderStatistics = COMMENDSrReaderService_setLocalReaderStatistics,
    .setMatchedPublicationStatistics = COMMENDSrReaderService_setMatchedPublicationStatistics,
    .sendAppAck = COMMENDSrReaderService_sendAppAck,
    .database = nullptr,
    .facade = nullptr,
    .readerCursor = nullptr,
    .remoteWriterCursor = nullptr,
    .readerReceiveCursor = nullptr,
    .remoteWriterReceiveCursor = nullptr,
};

/* The reliable reader is asserted with its remote writer property where the
 * slot names an entry-port list: the presentation layer passes a
 * COMMENDSrReaderServiceRemoteWriterProperty to this service. */
int32_t assertRemoteWriterSlot(COMMENDReaderService *service, uint32_t readerId, const MIGRtpsGuid *guid,
                               const void *sampleReference, const void *activityReference,
                               const COMMENDEntryportLocatorList *property, VRAKWorker *worker) noexcept
{
    // The cast from the generic service is valid only while parent stays the first member of
    // COMMENDSrReaderService. The property cast relies on the caller: a real entry-port list
    // passed here would be read as the wrong structure.
    return COMMENDSrReaderService_assertRemoteWriter(
        reinterpret_cast<COMMENDSrReaderService *>(service), readerId, guid, sampleReference, activityReference,
        reinterpret_cast<const COMMENDSrReaderServiceRemoteWriterProperty *>(property), worker);
}

/* The further argument is the start kind (a 32-bit value; null for 0). */
int32_t setReaderLastReceivedSnSlot(COMMENDReaderService *service, int32_t *resultOut, uint32_t readerId,
                                    const MIGRtpsGuid *guid, void *startKind, const VRAKSequenceNumber *sn,
                                    VRAKWorker *worker) noexcept
{
    // The start kind is read through the pointer and passed on by value, so the caller's variable
    // need only live for the duration of this call.
    return COMMENDSrReaderService_setReaderLastReceivedSnWithKind(
        reinterpret_cast<COMMENDSrReaderService *>(service), resultOut, readerId, guid,
        startKind != nullptr ? *static_cast<const int32_t *>(startKind) : 0, sn, worker);
}

// Destroys whichever of the four cursors exist and nulls them, so it also works after
// COMMENDSrReaderService_new created only some. The service's database pointer must be set before
// the call.
void destroyCursors(COMMENDSrReaderService *service, VRAKWorker *worker) noexcept
{
    VRAKCursorPerWorker **cursors[] = {&service->parent.readerCursor, &service->parent.remoteWriterCursor,
                                       &service->parent.readerReceiveCursor,
                                       &service->parent.remoteWriterReceiveCursor};
    for (VRAKCursorPerWorker **cursor : cursors) {
        if (*cursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(service->parent.database, *cursor, worker);
            *cursor = nullptr;
        }
    }
}

} // namespace

// Builds the service in the order heap record, reader table, remote-writer table, cursors, and
// undoes the completed steps in reverse when one fails. A null return therefore leaves neither a
// table nor a record behind. tableProperties may be null; otherwise it must hold two entries, the
// reader table's first and the remote-writer table's second.
struct COMMENDSrReaderService *
COMMENDSrReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                           const struct COMMENDSrReaderServiceTableProperty *tableProperties,
                           struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_new";
    if (database == nullptr || facade == nullptr || exclusiveArea == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDSrReaderService *service = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&service, struct COMMENDSrReaderService)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int32_t)sizeof(COMMENDSrReaderService));
        return nullptr;
    }
    // Zeroing gives every field not set below a known value, so the cursor pointers and table
    // objects read as null until they are assigned.
    memset(service, 0, sizeof(*service));
    service->parent = SLOTS;
    // These two slots replace the nulls of the template, since their generic signatures need an
    // adapter to reach the functions of this service.
    service->parent.assertRemoteWriter = assertRemoteWriterSlot;
    service->parent.setReaderLastReceivedSn = setReaderLastReceivedSnSlot;
    service->parent.facade = facade;
    // Each listener carries a pointer back to the service so that its callback can find it. Those
    // pointers hold only while the service is allocated, so no event or submessage may arrive
    // after COMMENDSrReaderService_delete.
    service->ackOnceEventListener.parent.onEvent = COMMENDSrReaderService_onAckOnceEvent;
    service->ackOnceEventListener.service = service;
    service->ackPeriodicEventListener.parent.onEvent = COMMENDSrReaderService_onAckPeriodicEvent;
    service->ackPeriodicEventListener.service = service;
    service->submessageListener.parent.onSubmessage = COMMENDSrReaderService_onSubmessage;
    service->submessageListener.service = service;
    service->appAckFlushEventListener.parent.onEvent = COMMENDSrReaderService_onAppAckFlushPeriodicEvent;
    service->appAckFlushEventListener.service = service;
    // Until createTable fills them in, both references are marked as naming no table.
    service->readerTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    service->remoteWriterTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;

    const COMMENDSrReaderServiceTableProperty *readerProperty =
        tableProperties != nullptr ? &tableProperties[0] : &DEFAULT_TABLE_PROPERTY;
    const COMMENDSrReaderServiceTableProperty *writerProperty =
        tableProperties != nullptr ? &tableProperties[1] : &DEFAULT_TABLE_PROPERTY;
    if (!createTable(database, &service->readerTable, READER_TABLE, true, readerProperty, exclusiveArea, worker)) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "table with name '%s'",
                      READER_TABLE);
        ORXOsapiHeap_freeStructure(service);
        return nullptr;
    }
    /* From here on the tables exist: a failure removes them again. */
    service->parent.database = database;
    if (!createTable(database, &service->remoteWriterTable, REMOTE_WRITER_TABLE, false, writerProperty, exclusiveArea,
                     worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, REMOTE_WRITER_TABLE);
        // Only the reader table exists at this point, and it must be removed before the service is
        // freed, because its weak reference is stored in the service.
        VRAKDatabase_removeTable(database, &service->readerTable, worker);
        ORXOsapiHeap_freeStructure(service);
        return nullptr;
    }
    // Each table gets two cursors per worker, one for the slots and one for events and the receive
    // path, so the two uses do not share a cursor.
    service->parent.readerCursor = VRAKDatabase_createCursorPerWorker(database, &service->readerTable);
    service->parent.remoteWriterCursor = VRAKDatabase_createCursorPerWorker(database, &service->remoteWriterTable);
    service->parent.readerReceiveCursor = VRAKDatabase_createCursorPerWorker(database, &service->readerTable);
    service->parent.remoteWriterReceiveCursor =
        VRAKDatabase_createCursorPerWorker(database, &service->remoteWriterTable);
    // The four results are tested together. destroyCursors skips the null ones, so a single branch
    // covers every combination of failures.
    if (service->parent.readerCursor == nullptr || service->parent.remoteWriterCursor == nullptr ||
        service->parent.readerReceiveCursor == nullptr || service->parent.remoteWriterReceiveCursor == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        destroyCursors(service, worker);
        VRAKDatabase_removeTable(database, &service->remoteWriterTable, worker);
        VRAKDatabase_removeTable(database, &service->readerTable, worker);
        ORXOsapiHeap_freeStructure(service);
        return nullptr;
    }
    // A cursor is started briefly just to read the table pointer from it. If it cannot start,
    // readerTableObject stays null and the creation still succeeds.
    VRAKCursor *readers = startCursor(service->parent.readerReceiveCursor, false, READER_TABLE, METHOD_NAME, worker);
    if (readers != nullptr) {
        service->readerTableObject = readers->table;
        VRAKCursor_finish(readers);
    }
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterReceiveCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers != nullptr) {
        service->remoteWriterTableObject = writers->table;
        VRAKCursor_finish(writers);
    }
    return service;
}

// Destroys the cursors and frees the service, and accepts null. The tables are not removed here
// but in COMMENDSrReaderService_shutdown, which needs the cursors and so has to be called first.
void COMMENDSrReaderService_delete(struct COMMENDReaderService *service, struct VRAKWorker *worker) noexcept
{
    if (service == nullptr) {
        return;
    }
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    if (self->parent.database != nullptr) {
        destroyCursors(self, worker);
    }
    // Clears the slots and listener pointers before the memory goes back to the heap.
    memset(self, 0, sizeof(*self));
    ORXOsapiHeap_freeStructure(self);
}

// Returns what the remaining remote writers borrowed and then removes both tables. The service
// record and its cursors remain until COMMENDSrReaderService_delete. There is no return value, so
// failures appear in the log alone.
void COMMENDSrReaderService_shutdown(struct COMMENDReaderService *service, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_shutdown";
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    if (self == nullptr || self->parent.database == nullptr) {
        return;
    }
    // Both tables are locked, remote writers first, which is the order destroyReader uses too.
    // Taking them the other way round in one place could deadlock two workers.
    VRAKCursor *writers = startCursor(self->parent.remoteWriterCursor, true, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        return;
    }
    VRAKCursor *readers = startCursor(self->parent.readerCursor, true, READER_TABLE, METHOD_NAME, worker);
    if (readers == nullptr) {
        VRAKCursor_finish(writers);
        return;
    }
    /* Remote writers still matched give back what they borrowed from their
     * reader (bitmap words, batch infos, destinations, entry ports, their
     * interpreter registration) before the tables go, so nothing outlives
     * the pools it came from. */
    VRAKCursor_gotoTopFnc(writers);
    while (VRAKCursor_gotoNextFnc(writers)) {
        const auto *key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
        // The first word of the writer key leads to the owning reader. A writer whose reader is
        // not found is skipped and goes with the table.
        if (key == nullptr || !VRAKCursor_gotoKeyEqual(readers, nullptr, &key->readerId)) {
            continue;
        }
        auto *readerRW =
            static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
        if (readerRW == nullptr) {
            continue;
        }
        // Removes the record under the writers cursor, with its reader's area open because the
        // borrowed resources are returned there. A failure is logged and the walk goes on, so one
        // bad record does not keep the others from being cleaned up.
        if (!COMMENDSrReaderService_removeRemoteWriterWithCursor(self, readerRW, writers, worker)) {
            SRR_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "remote writer record");
        }
        // The area is closed in each round, since the next writer may belong to another reader.
        // Two writers of the same reader simply open it twice.
        VRAKCursor_finishReadWriteArea(readers);
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(writers, nullptr, &alreadyRemoved)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, REMOTE_WRITER_TABLE);
    }
    // Attempted even if the removal of the remote-writer table failed. What the reader records
    // still own is then released by finalizeReaderRecord.
    if (!VRAKCursor_removeTable(readers, nullptr, &alreadyRemoved)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, READER_TABLE);
    }
    VRAKCursor_finish(readers);
    VRAKCursor_finish(writers);
}

/* ---- Readers -------------------------------------------------------------------- */

int32_t COMMENDSrReaderService_createReader(struct COMMENDReaderService *service, struct VRAKWeakReference *readerWROut,
                                            uint32_t readerId, struct VRAKFastBufferPool *reassemblyDataPool,
                                            const struct COMMENDReaderSampleListener *sampleListener,
                                            const struct COMMENDReaderActivityListener *activityListener,
                                            const void *readerReference, const void *readerProperty,
                                            struct VRAKExclusiveArea *readerEA, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_createReader";
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    const auto *property = static_cast<const COMMENDSrReaderServiceReaderProperty *>(readerProperty);
    // A positive receive window is required because the bitmap buffers and the nack-list height
    // are computed from it; a window of 0 would give buffers of 0 bytes.
    if (self == nullptr || sampleListener == nullptr || activityListener == nullptr || property == nullptr ||
        readerEA == nullptr || worker == nullptr || property->receiveWindowSize <= 0) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *cursor = startCursor(self->parent.readerCursor, true, READER_TABLE, METHOD_NAME, worker);
    if (cursor == nullptr) {
        COMMENDSrReaderService_destroyReader(service, readerId, worker);
        return 0;
    }
    // A reader id already in use is refused, and here destroyReader is deliberately not called: it
    // would find the existing reader under this id and remove it.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerId)) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        VRAKCursor_finish(cursor);
        return 0;
    }

    COMMENDSrReaderServiceReaderRO ro;
    // Zeroes the padding as well as the fields, which matters because compareReaderRO compares raw
    // bytes.
    memset(&ro, 0, sizeof(ro));
    if (!COMMENDLocalReaderRO_init(&ro.parent, &property->parent, sampleListener, reassemblyDataPool)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "ro");
        // The cursor has to be finished before destroyReader runs, since that function locks the
        // remote-writer table first and then this one. Keeping the reader table locked here would
        // reverse the table order.
        VRAKCursor_finish(cursor);
        COMMENDSrReaderService_destroyReader(service, readerId, worker);
        return 0;
    }
    if (readerReference != nullptr) {
        // Copies a fixed number of bytes, so a non-null readerReference must point to at least the
        // size of readerInfo.
        memcpy(ro.parent.readerInfo, readerReference, sizeof(ro.parent.readerInfo));
    }
    ro.activityListener = activityListener;
    ro.ackSuppressionDuration = property->ackSuppressionDuration;
    ro.messageClass = property->messageClass;
    ro.transportAliases = property->transportAliases;
    ro.transportAliasFlag = property->transportAliasFlag;
    ro.startOffset = property->startOffset;
    ro.heartbeatsAreFinal = property->heartbeatsAreFinal;
    ro.disablePreemptiveNack = property->disablePreemptiveNack;
    ro.appAckSamplesThreshold = property->appAckSamplesThreshold;
    ro.appAckPeriod = property->appAckPeriod;
    ro.endianness = property->endianness;
    // With batch resources kept per writer, the growth values are computed once and stored with
    // the reader. Otherwise the pointer stays null and fillReaderRW builds the shared pool.
    if (property->perWriterBatchResources != 0) {
        if (!ORXOsapiHeap_allocateStructure(&ro.batchInfoGrowth, struct VRAKFastBufferPoolGrowthProperty)) {
            ro.batchInfoGrowth = nullptr;
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                          "Batch info pool growth property.");
            /* Not yet in the table: what the area holds goes here. */
            COMMENDLocalReaderRO_finalize(&ro.parent);
            VRAKCursor_finish(cursor);
            COMMENDSrReaderService_destroyReader(service, readerId, worker);
            return 0;
        }
        *ro.batchInfoGrowth = batchInfoGrowthOf(property);
    }

    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t existed = 0;
    // Inserts the record under readerEA, the exclusive area that guards its read-write area from
    // now on, and returns that area open.
    auto *rw = static_cast<COMMENDSrReaderServiceReaderRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &wr, &readerId, &ro, readerEA));
    // Finding a record here counts as a failure too, as this call may fill only an area it has
    // created itself.
    if (rw == nullptr || existed) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, READER_TABLE);
        if (rw != nullptr) {
            VRAKCursor_finishReadWriteArea(cursor);
        }
        /* No record holds this area: free what it would have held. */
        finalizeReaderRecord(nullptr, nullptr, &ro, nullptr, worker);
        VRAKCursor_finish(cursor);
        return 0;
    }
    // The reference is handed out before the area is filled. If a later step fails, the record is
    // destroyed again, so the caller may use the reference only when the function returns 1.
    if (readerWROut != nullptr) {
        *readerWROut = wr;
    }
    const int32_t ok = fillReaderRW(self, rw, &ro, property, METHOD_NAME, worker);
    // Area and cursor are closed whether or not the filling succeeded, because the destroyReader
    // call below opens the same record with cursors of its own.
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    if (!ok) {
        COMMENDSrReaderService_destroyReader(service, readerId, worker);
        return 0;
    }
    return 1;
}

// Applies the changeable part of the property: the nack period, the loss settings and kind, and
// the entry ports. Other values in the structure are ignored, among them the receive window, which
// determined the buffer size of the bitmap pool at creation.
int32_t COMMENDSrReaderService_setReaderProperty(struct COMMENDReaderService *service, uint32_t readerId,
                                                 const void *readerProperty, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_setReaderProperty";
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    const auto *property = static_cast<const COMMENDSrReaderServiceReaderProperty *>(readerProperty);
    if (self == nullptr || property == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *cursor = startCursor(self->parent.readerCursor, true, READER_TABLE, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    int32_t reason = 0;
    COMMENDSrReaderServiceReaderRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &readerId)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, READER_TABLE);
    } else if ((rw = static_cast<COMMENDSrReaderServiceReaderRW *>(
                    VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason))) == nullptr) {
        // A record removed by another worker in the meantime is an expected race and is logged at
        // the local level, while any other reason is logged as an error. Both return 0.
        if (reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
            SRR_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, READER_TABLE);
        } else {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                          "in \"%s\" table", READER_TABLE);
        }
    } else {
        rw->nackPeriod = property->nackPeriod;
        rw->parent.lossSettings = property->parent.lossSettings;
        rw->parent.lossKind = property->parent.lossKind;
        // If the entry ports cannot be updated the function returns 0, but the nack period and
        // loss values assigned above stay in force.
        if (!COMMENDLocalReaderRW_updateEntryports(&rw->parent, self->parent.facade, &property->parent, worker)) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "entryports");
        } else {
            ok = 1;
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// Removes the reader's remote writers, then its record, and then releases what the record need not
// keep. The order matters because the writers borrow from the reader's pools. It returns 0 for an
// unknown id, which createReader accepts when it calls this after an early failure.
int32_t COMMENDSrReaderService_destroyReader(struct COMMENDReaderService *service, uint32_t readerId,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_destroyReader";
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    if (self == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *writers = startCursor(self->parent.remoteWriterCursor, true, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    VRAKCursor *readers = startCursor(self->parent.readerCursor, true, READER_TABLE, METHOD_NAME, worker);
    if (readers == nullptr) {
        VRAKCursor_finish(writers);
        return 0;
    }
    int32_t ok = 0;
    COMMENDSrReaderServiceReaderRW *rw = nullptr;
    if (!VRAKCursor_gotoKeyEqual(readers, nullptr, &readerId)) {
        // The text needs 11 bytes, two for the prefix, eight hexadecimal digits and the
        // terminator, so 16 are enough for any id.
        char text[16];
        ORXOsapiUtility_snprintf(text, sizeof(text), "0x%08X", readerId);
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
    } else if (VRAKCursor_getReadOnlyAreaFnc(readers) == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, READER_TABLE);
    } else if ((rw = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr))) ==
               nullptr) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
    } else {
        ok = 1;
        const COMMENDSrReaderServiceRemoteWriterKey first = remoteWriterKey(readerId, nullptr);
        // Lands on the reader's first remote writer, or on a later reader's record if it has none.
        // With keys {7, a}, {7, b} and {8, c}, destroying reader 7 starts at {7, a} and stops at
        // {8, c}.
        int32_t positioned = VRAKCursor_gotoKeyLargerOrEqual(writers, nullptr, &first);
        while (positioned) {
            const auto *key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
            if (key == nullptr) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, REMOTE_WRITER_TABLE);
                ok = 0;
                break;
            }
            // The first key with another reader id ends the walk, since all writers of this reader
            // are adjacent.
            if (key->readerId != readerId) {
                break;
            }
            // A failure stops the walk and keeps the reader record and its pools, because a writer
            // that is still present may hold buffers from them. Writers removed before the failure
            // stay removed.
            if (!COMMENDSrReaderService_removeRemoteWriterWithCursor(self, rw, writers, worker)) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "remote writer record");
                ok = 0;
                break;
            }
            positioned = VRAKCursor_gotoNextFnc(writers);
        }
        int32_t alreadyRemoved = 0;
        // The record is removed only after all of its writers are gone. Its area is still open, so
        // rw can be used until VRAKCursor_finishReadWriteArea below.
        if (ok && !VRAKCursor_removeRecord(readers, nullptr, &alreadyRemoved)) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, READER_TABLE);
            ok = 0;
        }
        if (ok) {
            // Released now and not left to the finalizer. The batch-info resources are not touched
            // here; finalizeReaderRecord frees them when the table reclaims the record.
            deleteNackListAllocator(rw);
            if (rw->bitmapWordPool != nullptr) {
                VRAKFastBufferPool_delete(rw->bitmapWordPool);
                rw->bitmapWordPool = nullptr;
            }
            // The epoch is changed while the area is still open, so the increment falls under the
            // same exclusive area as other changes to it.
            ++rw->ackPeriodicEventEpoch;
            COMMENDLocalReaderRW_removeEntryports(&rw->parent, self->parent.facade, worker);
        }
        // Reached with success or failure alike once the area was opened. It has to follow the
        // last use of rw.
        VRAKCursor_finishReadWriteArea(readers);
    }
    VRAKCursor_finish(readers);
    VRAKCursor_finish(writers);
    return ok;
}

// Reads the counter with relaxed ordering: the value itself is read atomically, but it says
// nothing about the order of other memory changes, so it suits statistics and not synchronisation.
// A null service returns 0, just as a service without drops does.
uint64_t COMMENDSrReaderService_getForeignCountDropCount(const struct COMMENDSrReaderService *service) noexcept
{
    return service != nullptr ? __atomic_load_n(&service->foreignCountDropCount, __ATOMIC_RELAXED) : 0;
}
