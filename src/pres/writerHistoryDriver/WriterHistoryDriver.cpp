/* The writer-history driver's record and lifecycle: creation over a
 * writer-history plug-in, enabling, listener replacement, pre-deletion and
 * deletion, the accessors and statistics, the translation of plug-in
 * results and the padding-compatibility check for small-footprint readers.
 *
 * Creation builds the record step by step; any failure jumps to one exit
 * that hands the partly built record to PRESWriterHistoryDriver_delete,
 * which accepts every field absent.
 */
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "osapi/compression/Compression.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/TypeCode.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

namespace zeph::pres::detail {
namespace {

// Log lines written from the creation steps carry this method name, including those of the helpers
// below that run only as part of PRESWriterHistoryDriver_new.
const char *const kNew = "PRESWriterHistoryDriver_new";


/* The type plug-in's own buffers: the allocator the history keeps is the
 * driver, through which the type plug-in and its endpoint data are reached. */
void *typePluginCreate(ZEPH_WriterHistory_Listener *listener, int32_t, int32_t, int32_t) { return listener->owner; }

// The history names only an allocator and an encapsulation, while the type plug-in may need the
// sample to compute a size. The sample therefore travels through the driver's sampleForBuffer,
// which has to be current whenever the history can ask for a buffer.
int32_t typePluginGet(void *allocator, VRAKBuffer *buffer, uint16_t encapsulationId)
{
    const PRESWriterHistoryDriver *driver = (const PRESWriterHistoryDriver *)allocator;
    // The result goes back to the history unchanged. With the default endpoint data a 1 can still
    // come with a null buffer->pointer, which means that no buffer was available, so the return
    // value alone does not prove that there is one.
    return driver->typePlugin->getBuffer(driver->typePluginEndpointData, buffer, encapsulationId,
                                         driver->sampleForBuffer);
}

// The encapsulation id is dropped because the type plug-in's returnBuffer has no parameter for it.
// The type plug-in has to find the right allocator from the buffer itself.
void typePluginReturn(void *allocator, VRAKBuffer *buffer, uint16_t)
{
    const PRESWriterHistoryDriver *driver = (const PRESWriterHistoryDriver *)allocator;
    driver->typePlugin->returnBuffer(driver->typePluginEndpointData, buffer);
}

/* ---- Creation steps ------------------------------------------------------- */

} // namespace

/* The history's acknowledgement callback is the driver's exactly when the
 * owner has one; its removal callback exactly when the type plug-in or
 * the owner hears of removed samples (the history then reads nothing for
 * it on a removal). */
void installOwnerSlots(PRESWriterHistoryDriver *d)
{
    // The callback's signature differs from the generic slot type, so it is stored by way of a
    // neutral function pointer. Whoever calls the slot must convert it back to the real signature
    // first, because calling through the wrong type is undefined.
    d->historyListener.onApplicationAcknowledgement =
        d->listener.onApplicationAcknowledgement != nullptr
            ? reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
                  reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_onApplicationAcknowledgement))
            : nullptr;
    const bool removalHeard = (d->typePlugin != nullptr && d->typePlugin->onSampleRemoved != nullptr) ||
                              d->listener.onSampleRemoved != nullptr;
    // Both slots are assigned in either case, null included, so running this again after a
    // listener change also removes a callback that the new listener no longer needs. The other
    // slots of the history listener are not touched here.
    d->historyListener.onRemoveSample = removalHeard ? PRESWriterHistoryDriver_onRemoveSample : nullptr;
}

namespace {

// State shared by the creation steps that ends with the creation. The driver field stays null
// until the record is allocated. The token fields record what has been borrowed so far, so that
// releaseCreationTokens can be called after a failure at any step.
struct NewContext {
    PRESWriterHistoryDriver *driver;
    const PRESWriterHistoryDriverProperty *property;
    const PRESSequenceProperty *writerProperties;
    int32_t *sessionArray;
    void *opaque;
    VRAKWorker *worker;
    /* Tokens held during the creation: the writer's own record, the loan
     * of the history's stored tokens and its key-revision tokens. */
    PRESSecurityGenericMessage *localTokens;
    // Set as soon as the history reports success, even if it handed out no token buffer, so that
    // the matching returnCryptoTokens call is still made.
    bool storedTokensOnLoan;
    // Belongs to the history and is valid only while the loan lasts. It is null when the history
    // gave back no key-revision tokens.
    VRAKBuffer *storedKeyRevisionTokens;
};

/* Allocates count elements of size bytes, refusing a product that does not
 * fit the allocation size. */
bool allocateArray(void **out, int64_t count, size_t size, const char *typeName, VRAKWorker *worker)
{
    *out = nullptr;
    // The count is bounded before the multiplication, so the 64-bit product cannot wrap. For
    // example, 300,000,000 elements of 8 bytes make 2,400,000,000 bytes, which is above the 32-bit
    // limit and is refused. A count of zero is a failure too, so callers skip the call when they
    // need no array.
    if (count <= 0 || count > kInt32Max || (uint64_t)count * size > (uint64_t)kInt32Max) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)count, (int)size);
        return false;
    }
    if (!ORXOsapiHeap_allocateArrayFunc(out, (size_t)count, size, typeName)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)count, (int)size);
        return false;
    }
    // The zeroing is relied on later. In arrays of pointers a null entry marks something not yet
    // created, and the deletion code skips it when creation stopped halfway.
    memset(*out, 0, (size_t)count * size);
    return true;
}

// Takes the element size from the pointer's type, so the size cannot drift from the declared
// field. The type name is only passed along as text to the heap.
template <typename T>
bool allocate(T **out, int64_t count, const char *typeName, VRAKWorker *worker)
{
    return allocateArray((void **)out, count, sizeof(T), typeName, worker);
}

/* Padding bytes are written as zeros unless the writer leaves them unset. */
void setZeroPadding(const PRESWriterHistoryDriver *d, ORXCdrStream *stream)
{
    // The stream flag has the opposite sense of the property: leavePaddingUnset true gives 0, and
    // false gives 1. It is read from the driver's own property copy, so that copy must exist
    // before any stream is prepared.
    stream->zeroOnAlign = d->property.leavePaddingUnset ? 0 : 1;
}

/* A pool of count-sized buffers; failures log what the pool is for. */
bool createPool(VRAKFastBufferPool **out, int64_t bufferSize, int32_t alignment, int32_t initial, int32_t maximal,
                const char *typeName, const char *what, VRAKWorker *worker)
{
    *out = nullptr;
    // The size arrives as a 64-bit value so that callers can pass products without a check of
    // their own. A size of zero or less, or one beyond 32 bits, creates nothing and ends in the
    // same logged failure as a pool that could not be made.
    if (bufferSize > 0 && bufferSize <= kInt32Max) {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        // The caller chooses the initial and maximal number of buffers, not bytes. The increment
        // is the same for the pools made here.
        property.growth.initial = initial;
        property.growth.maximal = maximal;
        property.growth.increment = -1;
        *out = VRAKFastBufferPool_newWithParams((int32_t)bufferSize, alignment, nullptr, nullptr, nullptr, nullptr,
                                                &property, typeName, 0);
    }
    if (*out == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, what);
        return false;
    }
    return true;
}

// Decides which offered encapsulation becomes the default one, and whether the writer counts as
// having plain CDR at all. Ids 2 to 5 and those from 8 upward do not qualify.
bool isPlainCdr(uint16_t id) { return id == 0 || id == 1 || id == 6 || id == 7; }

// Sets encapsulationCount and the arrays indexed by it, which later steps and the deletion loop
// over. The two buffer property arrays start zeroed, and a key size that stays 0 later means that
// no serialized key pool is made for that encapsulation.
bool setUpEncapsulations(PRESWriterHistoryDriver *d, uint32_t count, const ORXEncapsulationInfo *given,
                         VRAKWorker *worker)
{
    // A missing list is treated like an empty one, so there is at least one encapsulation and
    // index 0 is valid everywhere.
    d->encapsulationCount = count == 0 || given == nullptr ? 1u : count;
    if (!allocate(&d->encapsulations, d->encapsulationCount, "struct ORXEncapsulationInfo", worker) ||
        !allocate(&d->sampleBufferProperty, d->encapsulationCount, "struct ZEPH_WriterHistory_BufferProperty",
                  worker) ||
        !allocate(&d->keyBufferProperty, d->encapsulationCount, "struct ZEPH_WriterHistory_BufferProperty", worker)) {
        return false;
    }
    if (count == 0 || given == nullptr) {
        d->encapsulations[0].encapsulationId = 1;
        d->hasPlainCdrEncapsulation = 1;
        d->defaultEncapsulationIndex = 0;
        return true;
    }
    // The last plain CDR entry wins. For ids 0, 7, 8 the default index becomes 1. If none
    // qualifies, the index stays 0 from the zeroed record and hasPlainCdrEncapsulation stays 0, so
    // that flag must be checked before the default is taken to be plain CDR.
    for (uint32_t i = 0; i < count; ++i) {
        d->encapsulations[i] = given[i];
        if (isPlainCdr(given[i].encapsulationId)) {
            d->hasPlainCdrEncapsulation = 1;
            d->defaultEncapsulationIndex = (int32_t)i;
        }
    }
    return true;
}

// Allocates the arrays with one entry per session. It reads the caller's property because it runs
// before the driver's copy is made, and it has to run that early because the conversion to the
// history's property is given nonCacheableSessions.
bool setUpSessions(PRESWriterHistoryDriver *d, const PRESWriterHistoryDriverProperty *p, VRAKWorker *worker)
{
    const int64_t n = d->sessionCount;
    if (!allocate(&d->sessions, n, "ORX_INT32", worker) || !allocate(&d->sessionCounts, n, "ORX_INT32", worker) ||
        !allocate(&d->highestAckedSn, n, "struct VRAKSequenceNumber", worker)) {
        return false;
    }
    // The identity list 0, 1, 2 and so on is what plug-in calls receive when they are to cover all
    // of the driver's sessions in order.
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        d->sessions[k] = k;
    }
    const bool reliable = p->reliabilityKind == 2;
    // A reliable writer whose property says the highest completed number is ignored gets no array
    // at all. Code that uses highestCompletedSn must therefore check it for null, as
    // readSequenceNumbers does.
    if (!(reliable && p->highestCompletedSnIgnored) &&
        !allocate(&d->highestCompletedSn, n, "struct VRAKSequenceNumber", worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                 "highestCompletedSn array with size %d.", d->sessionCount);
        return false;
    }
    if (!allocate(&d->sendWindowSizes, n, "ORX_INT32", worker) ||
        !allocate(&d->firstNonReclaimableSn, n, "struct VRAKSequenceNumber", worker) ||
        !allocate(&d->nonCacheableSessions, n, "ORX_INT32", worker)) {
        return false;
    }
    // Only a reliable writer gets a window per session. Otherwise the entries are 0, while
    // sendWindowSize below still keeps the configured value, so the two can differ.
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        d->sendWindowSizes[k] = reliable ? p->sendWindowSize : 0;
    }
    d->sendWindowSize = p->sendWindowSize;
    return true;
}

// Seconds equal to 0xFFFFFFFF stand for an infinite duration, whatever the fraction is. The
// comparison is made in 64 bits so that the limit is representable regardless of the width of sec.
bool isFiniteDuration(const ORXNtpTime &t) { return (int64_t)t.sec < 4294967295LL; }

/* The pools of batch sample groups: serialized keys per encapsulation
 * (when keys are sized), the per-group key arrays (two or more
 * encapsulations), and the per-group session ids and sample information
 * (two or more sessions). */
bool setUpBatchPools(PRESWriterHistoryDriver *d, int32_t limit, VRAKWorker *worker)
{
    // The initial count has room for a full batch in each session: a limit of 100 with 3 sessions
    // starts with 300 groups. The int product cannot overflow, because setUpBatching has already
    // checked the same product times a structure size.
    if (!createPool(&d->batchSampleGroupPool, sizeof(PRESWriterHistoryDriverBatchSampleGroup), 8,
                    limit * d->sessionCount, -1, "struct PRESWriterHistoryDriverBatchSampleGroup",
                    "batchSampleGroupPool", worker)) {
        return false;
    }
    // The first encapsulation decides for all of them whether keys are sized. When its size is 0,
    // neither the array of key pools nor the pool of key arrays is created, and
    // batchSerializedKeyPool stays null.
    if (d->keyBufferProperty[0].size != 0) {
        if (!allocate(&d->batchSerializedKeyPool, d->encapsulationCount, "struct VRAKFastBufferPool *", worker)) {
            return false;
        }
        // There is one pool per encapsulation because key size and alignment can differ between
        // them. An encapsulation with key size 0 keeps a null pool, which the deletion accepts.
        // The buffers are 4 bytes longer than the key size, so a 16 byte key gets 20 byte buffers,
        // and the sum is made in 64 bits.
        for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
            const ZEPH_WriterHistory_SizeAlignment &key = d->keyBufferProperty[i];
            if (key.size != 0 &&
                !createPool(&d->batchSerializedKeyPool[i], (int64_t)key.size + 4, key.alignment, limit, -1,
                            "whProperty.instanceKeyDataSize[i].alignment", "batchSerializedKeyPool", worker)) {
                return false;
            }
        }
        // With a single encapsulation a group has only one serialized key, so the extra array is
        // left out. With three encapsulations, a buffer of this pool holds three VRAKBuffer
        // entries.
        if (d->encapsulationCount >= 2 &&
            !createPool(&d->batchSerializedKeyArrayPool, (int64_t)d->encapsulationCount * sizeof(VRAKBuffer), 8, limit,
                        -1, "struct VRAKBuffer", "batchSerializedKeyArrayPool", worker)) {
            return false;
        }
    }
    // With a single session there is nothing to tell apart, so both pools stay null and their
    // users must not expect them. With 3 sessions the session id buffers take 12 bytes and the
    // sample information buffers 48 bytes.
    if (d->sessionCount >= 2 &&
        (!createPool(&d->_batchSessionIdPool, (int64_t)d->sessionCount * sizeof(int32_t), 4, limit, -1,
                     "sizeof(ORX_INT32)", "_batchSessionIdPool", worker) ||
         !createPool(&d->_batchGroupSampleInfoPool, (int64_t)d->sessionCount * 16, 8, limit, -1,
                     "struct WriterHistoryMemoryBatchSampleInfo", "_batchGroupSampleInfoPool", worker))) {
        return false;
    }
    return true;
}

/* The batching state: arrays of sessions times the batch sample limit
 * entries, the product checked before it is allocated. */
bool setUpBatching(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    const ZEPH_WriterHistory_Property &w = d->whProperty;
    // Without batching the batch arrays and pools stay null and selectedSessions is not allocated
    // either, so code that uses them must run only for a batching writer.
    if (!w.batchingEnabled) {
        return true;
    }
    // A limit of zero or below is taken as one sample per batch, so the arrays sized from it are
    // not empty. The computation is in 64 bits so that it can be checked before being narrowed.
    const int64_t limit = w.maxSamplesPerBatch > 0 ? w.maxSamplesPerBatch : 1;
    const int64_t entries = limit * (int64_t)d->sessionCount;
    // Measured with the size of the original writer information, so the product is refused before
    // it is narrowed to 32 bits. For example, a limit of 1000 with 4 sessions gives 4000 entries,
    // which pass as long as 4000 structures fit into 2,147,483,647 bytes.
    if (limit > kInt32Max || entries * (int64_t)sizeof(PRESWriterHistoryDriverOriginalWriterInfo) > kInt32Max) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "batchSampleCount");
        return false;
    }
    d->batchSampleCapacity = (int32_t)limit;
    if (!allocate(&d->batchOriginalWriterInfos, entries, "struct ZEPH_WriterHistory_OriginalWriterInfo", worker) ||
        !allocate(&d->batchSample, d->sessionCount, "struct ZEPH_WriterHistory_Sample *", worker) ||
        !allocate(&d->batchStatus, d->sessionCount, "struct PRESWriterHistoryDriverBatchStatus", worker)) {
        return false;
    }
    // The count is stored only after the arrays exist, so it does not describe an array that could
    // not be allocated.
    d->batchOriginalWriterInfoCount = (int32_t)entries;
    // Each session can have a batch open at the same time, so each has its own stream, buffers and
    // write position for every encapsulation. If one allocation fails, the remaining pointers are
    // still null and deleteBatching frees just what was made.
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[k];
        if (!allocate(&status.streams, d->encapsulationCount, "struct ORXCdrStream", worker) ||
            !allocate(&status.buffers, d->encapsulationCount, "struct VRAKBuffer", worker) ||
            !allocate(&status.sampleInfos, d->encapsulationCount, "struct VRAKBuffer", worker) ||
            !allocate(&status.positions, d->encapsulationCount, "char *", worker)) {
            return false;
        }
        for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
            ORXCdrStream_init(&status.streams[i]);
            setZeroPadding(d, &status.streams[i]);
        }
    }
    // Timestamps per sample are kept only when the source timestamp resolution is finite. The same
    // condition adds the timestamp size in batchSampleInfoSize, so the two must be changed
    // together.
    if (isFiniteDuration(d->property.batchSourceTimestampResolution)) {
        if (!allocate(&d->batchTimestamps, entries, "struct ORXNtpTime", worker)) {
            return false;
        }
        d->batchTimestampCount = (int32_t)entries;
    }
    return setUpBatchPools(d, (int32_t)limit, worker) &&
           allocate(&d->selectedSessions, d->sessionCount, "ORX_INT32", worker);
}

// Creates the two streams that serve the driver as a whole, as opposed to those kept per session.
// If the second cannot be created, the first stays in the record and the deletion releases it.
bool setUpStreams(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    d->stream = ORXCdrStream_new();
    if (d->stream == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "stream");
        return false;
    }
    d->batchSampleInfoStream = ORXCdrStream_new();
    if (d->batchSampleInfoStream == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "batchSampleInfoStream");
        return false;
    }
    setZeroPadding(d, d->stream);
    setZeroPadding(d, d->batchSampleInfoStream);
    return true;
}

// Completes the callback record that createHistory receives. The owner slot is the driver itself,
// so the record must stay at the same address for as long as the history lives. The rest decides
// who provides serialization buffers: the driver, the type plug-in, or nobody, which is an error.
bool fillHistoryListener(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    installOwnerSlots(d);
    ZEPH_WriterHistory_Listener &l = d->historyListener;
    const PRESTypePlugin *tp = d->typePlugin;
    l.owner = d;
    l.initializeSample = PRESWriterHistoryDriver_initializeSample;
    l.onReplaceInstance = PRESWriterHistoryDriver_onReplaceInstance;
    l.initializeInstance = PRESWriterHistoryDriver_initializeInstance;
    l.finalizeInstance = PRESWriterHistoryDriver_finalizeInstance;
    // Without session filters the slot stays null, so the history has no evaluation callback to
    // call for writers that do not filter.
    const PRESWriterHistoryDriverSessionFilterList *sessionFilters = d->property.writerSideFilterList;
    if (sessionFilters != nullptr && sessionFilters->count > 0) {
        l.evaluateSample = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
            reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_evaluateSampleForHistory));
    }
    PRESWriterHistoryDriver_installSecuritySlots(d);
    // The driver takes over the buffers only if the type plug-in has none of the four operations.
    // A type plug-in with a single one of them is not quietly replaced, but goes on to the checks
    // below.
    const bool noneSet = tp->getBuffer == nullptr && tp->getBufferWithParams == nullptr &&
                         tp->returnBuffer == nullptr && tp->returnBufferWithParams == nullptr;
    if (noneSet) {
        installDriverBufferSlots(&l);
        return true;
    }
    // The plain pair is enough by itself and is preferred, even when the variants with parameters
    // are present as well. Get and return must come from the same provider, so half a pair is not
    // accepted.
    if (tp->getBuffer != nullptr && tp->returnBuffer != nullptr) {
        l.createBufferPool = typePluginCreate;
        l.getBuffer = typePluginGet;
        l.returnBuffer = typePluginReturn;
        return true;
    }
    WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s,
            tp->getBufferWithParams != nullptr && tp->returnBufferWithParams != nullptr
                ? "typePlugin: getBufferWithParams/returnBufferWithParams are not supported by this driver"
                : "typePlugin: getBuffer/returnBuffer can be either both NULL or both not NULL");
    return false;
}

// The property overrides the configured default when it is present with a boolean value. A value
// of another kind fails the creation instead of falling back to the default. Without a property
// list the default stands.
bool readFilterOnSerializedData(PRESWriterHistoryDriver *d, const PRESSequenceProperty *writerProperties,
                                VRAKWorker *worker)
{
    int32_t value = d->property.filterOnSerializedDataDefault;
    if (writerProperties != nullptr &&
        !PRESSequenceProperty_getBoolean(writerProperties, &value, nullptr,
                                         "dds.data_writer.test.filter_on_serialized_only",
                                         d->property.filterOnSerializedDataDefault)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Property '%s' does not have a boolean value\n", "dds.data_writer.test.filter_on_serialized_only");
        return false;
    }
    d->filterOnSerializedData = value;
    return true;
}

/* The virtual-writer list with the writer's own entry. */
bool setUpVirtualWriters(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    const int32_t maxWriters = d->property.virtualWriterPoolMax;
    // The level of the skip list is derived from the largest number of virtual writers, with 65536
    // as the limit given to the computation.
    const uint8_t level = VRAKSkiplist_getOptimumMaximumLevelWithLimit(maxWriters, 65536);
    if (!VRAKSkiplist_newDefaultAllocator(&d->_virtualWriterInfoSkiplistDescription, level, 2)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "_virtualWriterInfoSkiplistDescription");
        return false;
    }
    // The two flags are raised directly after their step succeeds. The deletion reads them to know
    // which parts of the embedded list may be finalized, since the structures themselves have no
    // null state that it could test.
    d->hasVirtualWriterInfoSkiplistDescription = 1;
    if (!VRAKSkiplist_init(&d->_virtualWriterInfoList, &d->_virtualWriterInfoSkiplistDescription,
                           MIGRtpsGuid_compareFunction, nullptr, 0, 0)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_INIT_FAILURE_s, "_virtualWriterInfoList");
        return false;
    }
    d->hasVirtualWriterInfoList = 1;
    if (!createPool(&d->_virtualWriterInfoPool, sizeof(PRESWriterHistoryDriverVirtualWriterInfo), 8,
                    d->property.virtualWriterPoolInitial, maxWriters, "struct PRESWriterHistoryDriverVirtualWriterInfo",
                    "_virtualWriterInfoPool", worker)) {
        return false;
    }
    // The writer's own virtual writer is the first entry taken from the pool, so a pool that
    // cannot provide a single buffer fails the creation.
    PRESWriterHistoryDriverVirtualWriterInfo *own =
        (PRESWriterHistoryDriverVirtualWriterInfo *)VRAKFastBufferPool_getBuffer(d->_virtualWriterInfoPool);
    if (own == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_GET_FAILURE_s, "virtualWriterInfo");
        return false;
    }
    // A pool buffer is not known to be cleared, so the entry is zeroed before its guid is set. The
    // guid has to be set before the insertion, because the list is ordered by it.
    memset(own, 0, sizeof(*own));
    own->guid = d->virtualGuid;
    int32_t existed = 0;
    // The entry is not in the list when this fails, so it goes back to the pool here.
    // virtualWriterInfo is set only after the insertion and therefore points to a listed entry.
    if (VRAKSkiplist_assertNodeEA(&d->_virtualWriterInfoList, &existed, own, 0, 0) == nullptr) {
        VRAKFastBufferPool_returnBuffer(d->_virtualWriterInfoPool, own);
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ADD_FAILURE_s, "virtualWriterInfo");
        return false;
    }
    d->virtualWriterInfo = own;
    return true;
}

/* One compression stream per session and encapsulation when the writer
 * both compresses and batches; a stream that cannot be opened is logged
 * and left null. */
bool setUpCompression(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    // The fields are copied even for a writer that does not batch, because only the streams depend
    // on batching. The batching flag is taken from the history property, which must have been
    // filled by then.
    d->compressionPlugin = d->property.compressionPlugin;
    d->compressionForced = d->property.compressionForced;
    if (d->compressionPlugin == nullptr || !d->whProperty.batchingEnabled) {
        return true;
    }
    if (!allocate(&d->compressionStream, d->sessionCount, "ORXOsapiCompressionStreamHandle*", worker)) {
        return false;
    }
    ORXOsapiCompressionStreamProperty &settings = d->compressionStreamProperty;
    settings.chunkSize = PRES_WRITER_HISTORY_DRIVER_COMPRESSION_STREAM_CHUNK;
    settings.level = PRES_WRITER_HISTORY_DRIVER_COMPRESSION_STREAM_LEVEL;
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        if (!allocate(&d->compressionStream[k], d->encapsulationCount, "ORXOsapiCompressionStreamHandle", worker)) {
            return false;
        }
        for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
            ORXOsapiCompressionStreamHandle *&handle = d->compressionStream[k][i];
            // An opening failure does not fail the creation. The loop goes on with the other
            // streams, so code that compresses a batch has to cope with a null handle.
            if (d->compressionPlugin->initializeStream(d->compressionPlugin, &handle, BUFFER_STREAM_KIND, &settings,
                                                       0) != 0) {
                /* A handle given back with a failure is still the caller's. */
                if (handle != nullptr) {
                    (void)d->compressionPlugin->finalizeStream(d->compressionPlugin, handle);
                    // Cleared after the stream is finalized, so that deleteCompression does not
                    // finalize it a second time.
                    handle = nullptr;
                }
                WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_INIT_FAILURE_s, "initialize compression stream");
            }
        }
    }
    return true;
}

// Borrows from the high part before the low part goes below zero. The pair high 0, low 1 becomes
// 0, 0, while high 1, low 0 lowers high to 0 and lets low wrap to its largest value.
void decrement(VRAKSequenceNumber *sn)
{
    if (sn->low == 0) {
        --sn->high;
    }
    --sn->low;
}

// Asks the history where each session stands and sets the driver's counters to match, which
// matters when the history already holds samples. The output arrays need one entry per session,
// and only firstNonReclaimableOut may be null. The writer's own virtual writer must exist, because
// its next number is stored here.
bool readSequenceNumbers(PRESWriterHistoryDriver *d, VRAKSequenceNumber *firstAvailable,
                         VRAKSequenceNumber *lastAvailable, VRAKSequenceNumber *firstNonReclaimableOut,
                         VRAKWorker *worker)
{
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    ORXNtpTime *times = nullptr;
    VRAKSequenceNumber *writerSns = nullptr;
    // The plug-in calls fill these two arrays, but the driver needs no values from them. They are
    // released below on success and on failure alike.
    bool ok = allocate(&times, d->sessionCount, "struct ORXNtpTime", worker) &&
              allocate(&writerSns, d->sessionCount, "struct VRAKSequenceNumber", worker);
    if (ok && slot<PRESWriterHistoryDriverGetFirstNonReclaimableSnFunction>(plugin->getFirstNonReclaimableSn)(
                  plugin, d->firstNonReclaimableSn, times, d->_whHnd, d->sessionCount, d->sessions) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ANY_FAILURE_s, "get_first_non_reclaimable_sn");
        ok = false;
    }
    if (ok && slot<PRESWriterHistoryDriverGetFirstAvailableSnFunction>(plugin->getFirstAvailableSn)(
                  plugin, firstAvailable, writerSns, d->_whHnd, d->sessionCount, d->sessions) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ANY_FAILURE_s, "get_first_available_sn");
        ok = false;
    }
    if (ok && slot<PRESWriterHistoryDriverGetSnFunction>(plugin->getLastAvailableSn)(
                  plugin, lastAvailable, d->_whHnd, d->sessionCount, d->sessions) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ANY_FAILURE_s, "get_last_available_sn");
        ok = false;
    }
    if (times != nullptr) {
        ORXOsapiHeap_freeArray(times);
    }
    if (writerSns != nullptr) {
        ORXOsapiHeap_freeArray(writerSns);
    }
    if (!ok) {
        return false;
    }
    // What lies before the first sample that cannot be reclaimed counts as acknowledged. If that
    // sample is number 1, the highest acknowledged number is 0; if a restored history reports 51,
    // it is 50. The completed number starts at the same value where it is kept.
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        if (firstNonReclaimableOut != nullptr) {
            firstNonReclaimableOut[k] = d->firstNonReclaimableSn[k];
        }
        d->highestAckedSn[k] = d->firstNonReclaimableSn[k];
        decrement(&d->highestAckedSn[k]);
        if (d->highestCompletedSn != nullptr) {
            d->highestCompletedSn[k] = d->highestAckedSn[k];
        }
    }
    // This query is for the writer as a whole, so it passes one pseudo session and a count of 1
    // instead of the driver's session list.
    int32_t allSessions = ZEPH_WRITER_HISTORY_ALL_SESSIONS;
    if (slot<PRESWriterHistoryDriverGetSnFunction>(plugin->getNextSn)(plugin, &d->virtualWriterInfo->sn, d->_whHnd, 1,
                                                                      &allSessions) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ANY_FAILURE_s, "get_next_sn");
        return false;
    }
    return true;
}

// Creates the pool of unblock requests, the stream used to finalize batch sample information, and
// one parameter stream per session. The parameter streams are embedded in an array, so they are
// initialized in place instead of being created one by one.
bool setUpParameterStreams(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    const PRESWriterHistoryDriverPoolProperty &unblock = d->property.unblockRequestPoolProperty;
    if (!createPool(&d->unblockRequestPool, sizeof(PRESWriterHistoryDriverUnblockRequest), 8, unblock.initial,
                    unblock.maximal, "struct PRESWriterHistoryDriverUnblockRequest", "unblockRequestPool", worker)) {
        return false;
    }
    d->finalizeBatchSampleInfoStream = ORXCdrStream_new();
    if (d->finalizeBatchSampleInfoStream == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "finalizeBatchSampleInfoStream");
        return false;
    }
    if (!allocate(&d->parameterStream, d->sessionCount, "struct ORXCdrStream", worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "parameterStream");
        return false;
    }
    setZeroPadding(d, d->finalizeBatchSampleInfoStream);
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        ORXCdrStream_init(&d->parameterStream[k]);
        setZeroPadding(d, &d->parameterStream[k]);
    }
    return true;
}

/* The allocator of the serialized samples writer-side filtering works on:
 * only for a type plug-in that filters on serialized data, a writer with
 * session filters and a plain CDR encapsulation. One pool when the pool
 * set would give exactly the default encapsulation's size, else a set. */
bool setUpSerializedSampleAllocator(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    // Returning success without an allocator is the normal case for writers that do not meet all
    // conditions. serializedSampleAllocator is then null, which its users have to expect.
    const PRESWriterHistoryDriverSessionFilterList *filters = d->property.writerSideFilterList;
    if (d->typePlugin->typePluginKind == PRES_WRITER_HISTORY_DRIVER_NO_SERIALIZED_FILTER_KIND || filters == nullptr ||
        filters->count <= 0 || !d->hasPlainCdrEncapsulation) {
        return true;
    }
    // Starts from the default encapsulation, which is plain CDR after the check above. If no size
    // is known for it, the values of the first encapsulation are used, alignment included.
    ZEPH_WriterHistory_SizeAlignment size = d->sampleBufferProperty[d->defaultEncapsulationIndex];
    if (size.size <= 0) {
        size = d->sampleBufferProperty[0];
    }
    VRAKFastBufferPoolSetProperty setProperty;
    memset(&setProperty, 0, sizeof(setProperty));
    setProperty.poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    setProperty.maxBucket = VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET;
    setProperty.bufferAlignment = size.alignment;
    // If the bucket for this size is the size itself, a set would hand out the same buffers, so a
    // single pool does the job. If the bucket would be larger than the size, the set is used.
    if (VRAKFastBufferPoolSet_getBufferSizeBucket(&setProperty, size.size) == size.size) {
        d->serializedSampleAllocator =
            VRAKFastBufferPool_newPluggableMemoryAllocator(size.size, size.alignment, &setProperty.poolProperty);
    } else {
        d->serializedSampleAllocator = VRAKFastBufferPoolSet_newPluggableMemoryAllocator(1, &size.size, &setProperty);
    }
    if (d->serializedSampleAllocator == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "serializedSampleAllocator");
        return false;
    }
    return true;
}

// Size of the information written for each sample of a batch. The larger base is used only for a
// keyed type whose inline key hash is not disabled, and a finite timestamp resolution adds the
// timestamp. It reads keyKind and the property copy, so both must be set first.
int32_t batchSampleInfoSize(const PRESWriterHistoryDriver *d)
{
    int32_t size = d->keyKind != 0 && !d->property.disableInlineKeyHash
                       ? PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE_KEYED
                       : PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_SIZE;
    if (isFiniteDuration(d->property.batchSourceTimestampResolution)) {
        size += PRES_WRITER_HISTORY_DRIVER_BATCH_SAMPLE_INFO_TIMESTAMP_SIZE;
    }
    return size;
}

const char *const KEY_MATERIAL_PROPERTY = "dds.data_writer.history.key_material_key";

/* A history that keeps crypto tokens (it stores the writer's protected
 * payload durably) receives the writer's tokens, serialized under the key
 * material property, in the writer-history property before it is created.
 * The material must be present and fit a 32-bit length with its zero. */
bool prepareDurableTokens(NewContext *ctx)
{
    PRESWriterHistoryDriver *d = ctx->driver;
    VRAKWorker *worker = ctx->worker;
    const ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    // Both token operations are needed, as tokens that are taken must also be returned. A writer
    // without a security handle, or a history without this pair, needs no key material and passes.
    if (d->security.writerHandle == nullptr || plugin->getCryptoTokens == nullptr ||
        plugin->returnCryptoTokens == nullptr) {
        return true;
    }
    const char *key = d->property.keyMaterialKey;
    if (key == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                 "Missing \"%s\" property for durable history %s of type \"%s\" writing to \"%s\" topic that stores "
                 "protected payload.\n",
                 KEY_MATERIAL_PROPERTY, "DW", d->property.typeName, d->property.topicName);
        return false;
    }
    // The terminating zero is counted in the length, so 2147483646 characters plus one give
    // 2147483647, the largest 32-bit signed value. One character more would no longer fit.
    if (strlen(key) > 2147483646u) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                 "\"%s\" property is too long for durable history %s of type \"%s\" writing to \"%s\" topic that "
                 "stores protected payload. Must be at most %d.\n",
                 KEY_MATERIAL_PROPERTY, "DW", d->property.typeName, d->property.topicName, 2147483646);
        return false;
    }
    /* Always 1: on a failure (logged) the history receives no tokens and
     * the check after its creation refuses the writer. */
    (void)PRESWriterHistoryDriver_getCryptoTokens(d, &ctx->localTokens, &d->whProperty.cryptoTokens, key, worker);
    return true;
}

// Real signatures of the two plug-in operations, which are kept in generic slots. They must match
// the plug-in's functions exactly, since the conversion in slot switches off the compiler's check.
typedef int32_t (*GetCryptoTokensFunction)(ZEPH_WriterHistory_Plugin *plugin, VRAKBuffer **tokens,
                                           VRAKBuffer **keyRevisionTokens, void *history);
typedef int32_t (*ReturnCryptoTokensFunction)(ZEPH_WriterHistory_Plugin *plugin, void *history, VRAKWorker *worker);

/* The tokens a history that keeps them already holds become the writer's:
 * a protected writer needs them, an unprotected one must find none. The
 * loan is kept in ctx (with the key-revision tokens, for the restore) until
 * the end of the creation. */
bool installStoredTokens(NewContext *ctx)
{
    PRESWriterHistoryDriver *d = ctx->driver;
    VRAKWorker *worker = ctx->worker;
    ZEPH_WriterHistory_Plugin *plugin = d->plugin;
    if (plugin->getCryptoTokens == nullptr || plugin->returnCryptoTokens == nullptr) {
        return true;
    }
    VRAKBuffer *tokens = nullptr;
    VRAKBuffer *keyRevisionTokens = nullptr;
    const int32_t result =
        slot<GetCryptoTokensFunction>(plugin->getCryptoTokens)(plugin, &tokens, &keyRevisionTokens, d->_whHnd);
    // Recorded before the results are examined, so each error return below still leads to the loan
    // being given back at the end of the creation.
    ctx->storedTokensOnLoan = result == ZEPH_WRITERHISTORY_RETCODE_OK;
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK || tokens == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Crypto tokens.\n");
        return false;
    }
    ctx->storedKeyRevisionTokens = keyRevisionTokens;
    // A buffer with length 0 or without a pointer counts as no tokens. Tokens present with a
    // protected writer are installed, and none with an unprotected writer passes. The two mixed
    // cases are refused, because the stored samples and the writer would disagree about
    // protection.
    const bool present = tokens->length > 0 && tokens->pointer != nullptr;
    const bool protectedPayload = d->security.writerHandle != nullptr;
    if (present && !protectedPayload) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "Security is disabled, yet non-empty crypto tokens were received from secure Durable Writer History.");
        return false;
    }
    if (!present && protectedPayload) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "Security is enabled, yet empty crypto tokens were received from non-secure Durable Writer History.");
        return false;
    }
    // Reached with tokens only for a protected writer. The key is the one that
    // prepareDurableTokens required for the same plug-in and writer, so it is not null here.
    if (present && !PRESWriterHistoryDriver_setCryptoTokens(d, tokens, d->property.keyMaterialKey, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "Crypto tokens.\n");
        return false;
    }
    return true;
}

/* Stored samples and instance keys are re-encoded under this run's tokens
 * (when the history gave back key-revision tokens), then the participant's
 * key-revision tokens are stored with the history. */
bool restoreKeyRevisions(NewContext *ctx)
{
    PRESWriterHistoryDriver *d = ctx->driver;
    VRAKWorker *worker = ctx->worker;
    // The list is the sign that this writer keeps key revisions. Without it there is nothing to
    // re-encode and nothing to store, which counts as success.
    if (d->keyRevisionSampleList == nullptr) {
        return true;
    }
    if (ctx->storedKeyRevisionTokens != nullptr &&
        !PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
            d, ctx->storedKeyRevisionTokens, d->property.keyMaterialKey, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                 "Instances and samples with restored key revision CryptoTokens.");
        return false;
    }
    // Runs also when the history had no key-revision tokens to give back, so that the tokens in
    // use now are available to a later restore.
    if (!PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(d, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILURE_TEMPLATE, "%s", "Store key revision crypto tokens.");
        return false;
    }
    return true;
}

/* What the creation borrowed for the tokens goes back, whatever its end:
 * the history's stored tokens, the writer's serialized tokens (zeroed) and
 * their record. */
void releaseCreationTokens(NewContext *ctx)
{
    PRESWriterHistoryDriver *d = ctx->driver;
    // Needs the history handle, so it must run while the history still exists.
    // PRESWriterHistoryDriver_new therefore calls this function before it deletes a record whose
    // creation failed.
    if (ctx->storedTokensOnLoan) {
        ZEPH_WriterHistory_Plugin *plugin = d->plugin;
        (void)slot<ReturnCryptoTokensFunction>(plugin->returnCryptoTokens)(plugin, d->_whHnd, ctx->worker);
        ctx->storedTokensOnLoan = false;
    }
    ctx->storedKeyRevisionTokens = nullptr;
    // Called whether or not tokens were taken: localTokens is simply null if the creation ended
    // earlier or no tokens were needed. The serialized tokens live in whProperty, which is why
    // createHistory must be over before they are released.
    PRESWriterHistoryDriver_releaseLocalCryptoTokens(d, &d->whProperty.cryptoTokens, ctx->localTokens, ctx->worker);
    ctx->localTokens = nullptr;
}

/* Steps after the record exists, up to the history's creation. */
bool buildBeforeHistory(NewContext *ctx, const PRESWriterHistoryDriverSecurity *security)
{
    // The order of the steps matters, as each reads fields set by earlier ones. Sessions come
    // first, then the property copy, the key kind and the security record, then the history
    // property derived from them, and finally the batching, streams, callbacks and tokens that
    // depend on that property.
    PRESWriterHistoryDriver *d = ctx->driver;
    VRAKWorker *worker = ctx->worker;
    if (!setUpSessions(d, ctx->property, worker)) {
        return false;
    }
    if (!PRESWriterHistoryDriverProperty_copy(&d->property, ctx->property)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Writer History property");
        return false;
    }
    // Set only after a successful copy, so the deletion finalizes the property only when a
    // complete copy is there.
    d->hasProperty = 1;
    // A type plug-in without this operation is treated as having no key. The value is read once
    // and kept, because the batch information size, the key revisions and the key-only reader pool
    // depend on it.
    d->keyKind = d->typePlugin->getKeyKind != nullptr ? d->typePlugin->getKeyKind() : 0;
    if (security != nullptr) {
        d->security = *security;
    }
    // The cache is on only if its flag is set and its limit is not -1. A limit of -1 turns it off
    // even when the flag is set.
    d->filterStatusCacheEnabled = d->property.filterStatusCacheFlag != 0 && d->property.filterStatusCacheLimit != -1;
    if (!PRESWriterHistoryDriver_propertyToWriterHistoryProperty(d, &d->whProperty, &d->property,
                                                                 batchSampleInfoSize(d), d->nonCacheableSessions)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_ANY_FAILURE_s, "propertyToWriterHistoryProperty");
        return false;
    }
    /* Retiring a key revision walks the instances in the order of their
     * key-revision numbers. */
    if (d->keyKind != 0 && PRESWriterHistoryDriver_isPayloadProtected(d) && d->security.keyRevisionDepth != 0) {
        d->whProperty.keyedListBySnEnabled = 1;
    }
    /* The history serves the driver's sessions. */
    d->whProperty.sessionCount = d->sessionCount;
    d->nonCacheableSessionCount = d->whProperty.nonCacheableSessionCount;
    // Reports the sessions that cannot be cached to the caller. The array is optional, but if it
    // is given it needs room for nonCacheableSessionCount entries. Entries beyond that count are
    // left as they were.
    if (ctx->sessionArray != nullptr) {
        for (int32_t k = 0; k < d->whProperty.nonCacheableSessionCount; ++k) {
            ctx->sessionArray[k] = d->nonCacheableSessions[k];
        }
    }
    if (!setUpBatching(d, worker) || !setUpStreams(d, worker)) {
        return false;
    }
    d->batchSampleInfoBufferSize = d->whProperty.sessionSampleMetaDataSize;
    if (d->whProperty.batchingEnabled) PRESWriterHistoryDriver_prepareBatching(d);
    const PRESWriterHistoryDriverTurboModeProperty turbo = {d->property.turboModeEnabled, 0, 0,
                                                            d->property.batchMaxDataBytes, 0};
    PRESWriterHistoryDriver_initializeTurboMode(d, &turbo);
    // The chain stops at the first failure, and each step logs its own reason. The compression
    // step must come after the history property is filled, because it asks whether batching is
    // enabled.
    return fillHistoryListener(d, worker) && setUpVirtualWriters(d, worker) &&
           readFilterOnSerializedData(d, ctx->writerProperties, worker) && setUpCompression(d, worker) &&
           prepareDurableTokens(ctx) && PRESWriterHistoryDriver_createKeyRevisionLists(d, worker);
}

/* A batching writer that compresses keeps one scratch buffer of the
 * history for its batches, outside every encapsulation. */
bool takePreallocatedBatchBuffer(PRESWriterHistoryDriver *d, VRAKWorker *worker)
{
    // Only the combination of batching and compression needs the scratch buffer. In other cases
    // preallocatedBatchBuffer keeps its null pointer, which tells the deletion that there is
    // nothing to give back.
    if (!d->whProperty.batchingEnabled || d->compressionPlugin == nullptr) {
        return true;
    }
    // PRESWriterHistoryDriver_delete gives the buffer back with the same parameters. Both places
    // must change together, or the buffer would be returned under another encapsulation than it
    // was taken from.
    const PRESWriterHistoryDriverBufferParams params = {PRES_WHD_NO_ENCAPSULATION, 0, 0};
    if (!PRESWriterHistoryDriver_getSerializationBufferWithParams(d, &d->preallocatedBatchBuffer,
                                                                  d->whProperty.maxBatchDataSize, &params, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Preallocated serialized batch sample buffer");
        return false;
    }
    return true;
}

/* The durable subscriptions the writer starts with reach the history. */
bool applyDurableSubscriptions(PRESWriterHistoryDriver *d, const void *subscriptions, VRAKWorker *worker)
{
    const auto *sequence = (const PRESWriterHistoryDriverDurableSubscriptionSeq *)subscriptions;
    // No sequence or an empty one leaves the history as it is and counts as success.
    if (sequence == nullptr || sequence->length <= 0) {
        return true;
    }
    return PRESWriterHistoryDriver_setDurableSubscriptions(d, sequence, worker) != 0;
}

// Collects the settings for the history plug-in from the two property lists and then, if enabled,
// from the storage settings. A failure may leave attributes partly filled, and the caller
// finalizes the sequence in either case.
bool buildAttributes(ZEPH_WriterHistory_AttributeSeq *attributes, const PRESWriterHistoryDriverProperty *property,
                     const PRESSequenceProperty *participantProperties, const PRESSequenceProperty *writerProperties,
                     const char *prefix, VRAKWorker *worker)
{
    (void)PRESSequenceProperty_to_writerHistoryAttributeSeq(attributes, participantProperties, writerProperties,
                                                            prefix);
    if (property->storageSettings.enable &&
        !PRESWriterHistoryDriver_persistentStorageToWriterHistoryAttributesSeq(attributes, property, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                 "durability.storageSettings into WH properties.");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Returns a complete driver or null, and on failure nothing remains for the caller to release. The
// sequence number outputs need sessionCount entries each, and firstNonReclaimableSns and
// sessionArray may be null. The driver keeps the type plug-in, history plug-in, clocks and context
// pointers without copying what they point to, so these must outlive it.
PRESWriterHistoryDriver *PRESWriterHistoryDriver_new(
    VRAKSequenceNumber *firstAvailableSn, VRAKSequenceNumber *lastAvailableSn,
    VRAKSequenceNumber *firstNonReclaimableSns, const PRESWriterHistoryDriverProperty *property,
    const MIGRtpsGuid *guid, const MIGRtpsGuid *virtualGuid, void *groupInfo, const void *durableSubscriptions,
    const PRESSequenceProperty *participantProperties, const PRESSequenceProperty *writerProperties,
    PRESTypePlugin *typePlugin, void *typePluginEndpointData, const char *attributePrefix,
    ZEPH_WriterHistory_Plugin *plugin, int32_t sessionCount, int32_t *sessionArray, ORXClock *clock,
    ORXClock *alternateClock, uint32_t encapsulationCount, const ORXEncapsulationInfo *encapsulations,
    const PRESWriterHistoryDriverListener *listener, const PRESWriterHistoryDriverListenerContext *listenerContext,
    void *opaque, const PRESWriterHistoryDriverSecurity *security, void *serviceContext,
    VRAKWorker *worker) ORX_NOEXCEPT
{
    // Rejected before anything is acquired, so the plain return needs no cleanup. The other
    // pointers are not checked here because they are optional or are only passed on.
    if (property == nullptr || guid == nullptr || virtualGuid == nullptr || typePlugin == nullptr ||
        plugin == nullptr || sessionCount < 1 || firstAvailableSn == nullptr || lastAvailableSn == nullptr) {
        WHD_LOG(ORX_LOG_BIT_FATAL, worker, kNew, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const DriverActivity activity("CREATE DW HISTORY DRIVER", property->topicName);
    // The variables used at the exit are declared before the first jump. C++ does not allow a goto
    // past an initialized declaration in the same scope, so a new local variable belongs here or
    // in a block of its own.
    ZEPH_WriterHistory_AttributeSeq attributes = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
    PRESWriterHistoryDriver *d = nullptr;
    NewContext ctx{nullptr, property, writerProperties, sessionArray, opaque, worker, nullptr, false, nullptr};
    bool ok = false;
    if (!buildAttributes(&attributes, property, participantProperties, writerProperties, attributePrefix, worker)) {
        goto done;
    }
    if (!ORXOsapiHeap_allocateStructure(&d, struct PRESWriterHistoryDriver)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(PRESWriterHistoryDriver));
        goto done;
    }
    // Must come before any field is set and before the first step that can fail. The deletion
    // takes a null pointer or a zero flag to mean that the part was not created.
    memset(d, 0, sizeof(*d));
    d->serviceContext = serviceContext;
    d->groupInfo = groupInfo;
    if (listener != nullptr) {
        d->listener = *listener;
    }
    if (listenerContext != nullptr) {
        d->listenerContext = *listenerContext;
    }
    d->sessionCount = sessionCount;
    d->clock = clock;
    d->alternateClock = alternateClock;
    d->typePlugin = typePlugin;
    d->typePluginEndpointData = typePluginEndpointData;
    d->plugin = plugin;
    d->virtualGuid = *virtualGuid;
    d->guid = *guid;
    // The seconds take the value that isFiniteDuration treats as infinite, so no keep-duration
    // time is pending at the start.
    d->nextKeepDurationTime.sec = 0xFFFFFFFF;
    d->nextKeepDurationTime.frac = 0xFFFFFFFFu;
    // From here on the token release at the exit can use the context. No failure can occur between
    // the allocation and this line.
    ctx.driver = d;
    if (!setUpEncapsulations(d, encapsulationCount, encapsulations, worker) || !buildBeforeHistory(&ctx, security)) {
        goto done;
    }
    // Success without a handle is treated as a failure too. The handle is then cleared, so that
    // the deletion does not try to destroy a history that was not created.
    if (plugin->createHistory(plugin, &d->_whHnd, &d->whProperty, &d->historyListener, guid, virtualGuid, &attributes,
                              clock, alternateClock, opaque, worker) != 0 ||
        d->_whHnd == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_CREATION_FAILURE_s, "_whHnd");
        d->_whHnd = nullptr;
        goto done;
    }
    // This pool is optional. If the plug-in lacks the operation or the call fails, the pointer is
    // cleared and the creation goes on without it.
    if (plugin->getSampleInlineQosPool != nullptr &&
        slot<PRESWriterHistoryDriverGetSampleInlineQosPoolFunction>(plugin->getSampleInlineQosPool)(
            plugin, &d->sampleInlineQosPool, d->_whHnd) != 0) {
        d->sampleInlineQosPool = nullptr;
    }
    // The short pool is kept only together with the normal one. A writer therefore has both pools,
    // the normal one alone, or neither.
    if (d->sampleInlineQosPool == nullptr || plugin->getSampleShortInlineQosPool == nullptr ||
        slot<PRESWriterHistoryDriverGetSampleInlineQosPoolFunction>(plugin->getSampleShortInlineQosPool)(
            plugin, &d->sampleShortInlineQosPool, d->_whHnd) != 0) {
        d->sampleShortInlineQosPool = nullptr;
    }
    // Done directly after the history exists and before any of its contents are used, so a
    // mismatch between stored and configured protection ends the creation early.
    if (!installStoredTokens(&ctx)) {
        goto done;
    }
    if (!readSequenceNumbers(d, firstAvailableSn, lastAvailableSn, firstNonReclaimableSns, worker) ||
        !setUpParameterStreams(d, worker)) {
        goto done;
    }
    if (!setUpSerializedSampleAllocator(d, worker)) {
        goto done;
    }
    // Both the property and a key kind of 2 are required; otherwise the pool stays null. Its
    // initial and maximal counts come from a pool property of its own.
    if (d->property.keyOnlyFilteredReaders && d->keyKind == 2 &&
        !createPool(&d->keyOnlyFilteredReadersPool, 48, 8, d->property.keyOnlyFilteredReadersPoolProperty.initial,
                    d->property.keyOnlyFilteredReadersPoolProperty.maximal, "struct VRAKInlineListWRNode",
                    "Key Only Filtered Readers BufferPool", worker)) {
        goto done;
    }
    d->turboModeEnabled = d->property.turboModeEnabled;
    if (!applyDurableSubscriptions(d, durableSubscriptions, worker) || !takePreallocatedBatchBuffer(d, worker)) {
        goto done;
    }
    if (d->property.snapshotTopicQueriesEnabled &&
        !PRESWriterHistoryDriver_createSnapshotTopicQueryInfoList(d, worker)) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kNew, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                 "Snapshot topic query info list");
        goto done;
    }
    /* A protected writer with key revisions re-encodes what the history
     * kept and hands the participant's key-revision tokens to it. */
    if (!restoreKeyRevisions(&ctx)) {
        goto done;
    }
    // Instance numbering starts at 1.
    d->nextInstanceSn.high = 0;
    d->nextInstanceSn.low = 1;
    ok = true;
// Success and failure both pass here. The attributes go in either case, then the borrowed tokens
// are returned while the history is still alive, and only then is a failed record deleted. With
// the last two swapped, the token release would use a freed record.
done:
    ZEPH_WriterHistory_AttributeSeq_finalize(&attributes);
    if (d != nullptr) releaseCreationTokens(&ctx);
    if (!ok && d != nullptr) {
        PRESWriterHistoryDriver_delete(d, worker);
        d = nullptr;
    }
    return d;
}

/* ---- Lifecycle after creation ---------------------------------------------- */

int32_t PRESWriterHistoryDriver_enable(PRESWriterHistoryDriver *driver, void *instanceData,
                                       VRAKWorker *worker) ORX_NOEXCEPT
{
    // Registers one instance under a cleared key hash of length 16 and stores instanceData with
    // it. The history must exist. Returns 1 on success and 0 when the history refuses.
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_enable";
    MIGRtpsKeyHash nilKeyHash;
    memset(&nilKeyHash, 0, sizeof(nilKeyHash));
    nilKeyHash.length = 16;
    const int32_t result = slot<PRESWriterHistoryDriverRegisterInstanceFunction>(driver->plugin->registerInstance)(
        driver->plugin, driver->_whHnd, &nilKeyHash, instanceData, nullptr, nullptr, worker);
    if (result != 0) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(result, worker);
        // Room for the length in parentheses, as in (16), two hex digits for each of 16 bytes, and
        // the terminating zero: 4 + 32 + 1 = 37. The loop also stops at the end of the buffer or
        // on a formatting error.
        char text[4 + 2 * 16 + 1];
        int offset = snprintf(text, sizeof(text), "(%02d)", (int)nilKeyHash.length);
        for (uint32_t i = 0; i < nilKeyHash.length && offset > 0 && (size_t)offset < sizeof(text); ++i) {
            offset += snprintf(text + offset, sizeof(text) - (size_t)offset, "%02hhx", nilKeyHash.value[i]);
        }
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                 "Instance with keyhash %s\n", text);
        return 0;
    }
    return 1;
}

void PRESWriterHistoryDriver_setListener(PRESWriterHistoryDriver *driver,
                                         const PRESWriterHistoryDriverListener *listener) ORX_NOEXCEPT
{
    // The listener is copied, so the caller's record need not outlive the call. The slots must be
    // recomputed before the history is told, because their presence depends on which callbacks the
    // new listener has.
    driver->listener = *listener;
    installOwnerSlots(driver);
    // A refusal by the history is only logged. The driver's own copy has already been replaced by
    // then, and the caller gets no result to check.
    if (driver->plugin->setListener(driver->plugin, driver->_whHnd, &driver->historyListener) != 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriver_setListener", ORX_LOG_FAILED_TO_SET_TEMPLATE,
                 "writer history listener");
    }
}

int32_t PRESWriterHistoryDriver_preDelete(PRESWriterHistoryDriver *driver, VRAKWorker *worker) ORX_NOEXCEPT
{
    // A missing driver, plug-in or history means that there is nothing to prepare, and this counts
    // as success. The driver itself is neither freed nor changed here, so
    // PRESWriterHistoryDriver_delete is still needed afterwards.
    if (driver == nullptr || driver->plugin == nullptr || driver->_whHnd == nullptr) {
        return 1;
    }
    if (driver->plugin->preDestroyHistory(driver->plugin, driver->_whHnd, worker) != 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_preDelete", ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                 "writer history.");
        return 0;
    }
    return 1;
}

namespace zeph::pres::detail {
namespace {

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
// It releases only the array, so whatever the elements own must go first.
template <typename T>
void freeArray(T *&array)
{
    if (array != nullptr) {
        ORXOsapiHeap_freeArray(array);
        array = nullptr;
    }
}

void deleteStream(ORXCdrStream *&stream)
{
    if (stream != nullptr) {
        ORXCdrStream_delete(stream);
        stream = nullptr;
    }
}

void deletePool(VRAKFastBufferPool *&pool)
{
    if (pool != nullptr) {
        VRAKFastBufferPool_delete(pool);
        pool = nullptr;
    }
}

void deleteBatching(PRESWriterHistoryDriver *d)
{
    // The inner pools go before the array that holds them. The array may exist with some pools
    // still null, either after a failed creation or because an encapsulation has no key size.
    if (d->batchSerializedKeyPool != nullptr) {
        for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
            deletePool(d->batchSerializedKeyPool[i]);
        }
        freeArray(d->batchSerializedKeyPool);
    }
    /* Groups and their key buffers all come from the pools deleted here. */
    d->currentSampleGroup = nullptr;
    deletePool(d->batchSampleGroupPool);
    deletePool(d->batchSerializedKeyArrayPool);
    deletePool(d->_batchSessionIdPool);
    deletePool(d->_batchGroupSampleInfoPool);
    freeArray(d->batchTimestamps);
    freeArray(d->batchSample);
    freeArray(d->batchOriginalWriterInfos);
    // The loop over the sessions needs sessionCount unchanged since the creation. If the array was
    // allocated but not all sessions were set up, the untouched entries are zero and freeArray
    // skips them.
    if (d->batchStatus != nullptr) {
        for (int32_t k = 0; k < d->sessionCount; ++k) {
            PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[k];
            freeArray(status.streams);
            freeArray(status.buffers);
            freeArray(status.sampleInfos);
            freeArray(status.positions);
        }
        freeArray(d->batchStatus);
    }
}

void deleteCompression(PRESWriterHistoryDriver *d)
{
    // The first check covers writers without batching or compression. Null rows come from a
    // creation that stopped early, and null handles from streams that could not be opened.
    if (d->compressionStream == nullptr) {
        return;
    }
    for (int32_t k = 0; k < d->sessionCount; ++k) {
        if (d->compressionStream[k] == nullptr) {
            continue;
        }
        for (uint32_t i = 0; i < d->encapsulationCount; ++i) {
            if (d->compressionStream[k][i] != nullptr) {
                (void)d->compressionPlugin->finalizeStream(d->compressionPlugin, d->compressionStream[k][i]);
            }
        }
        freeArray(d->compressionStream[k]);
    }
    freeArray(d->compressionStream);
}

} // namespace
} // namespace zeph::pres::detail

// Accepts null and a record at any stage of its creation. The order follows the dependencies: what
// was borrowed from the history goes back first, then the history goes, then what its callbacks
// could use, and finally the property copy and the record.
void PRESWriterHistoryDriver_delete(PRESWriterHistoryDriver *driver, VRAKWorker *worker) ORX_NOEXCEPT
{
    if (driver == nullptr) {
        return;
    }
    PRESWriterHistoryDriver *d = driver;
    // The buffer was taken through the driver's buffer operations, so it is returned while the
    // history still exists. A failure is logged and the deletion continues.
    if (d->preallocatedBatchBuffer.pointer != nullptr) {
        const PRESWriterHistoryDriverBufferParams params = {PRES_WHD_NO_ENCAPSULATION, 0, 0};
        if (!PRESWriterHistoryDriver_returnSerializationBufferWithParams(d, &d->preallocatedBatchBuffer, &params,
                                                                         worker)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_delete", ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                     "%s", "Serialization buffer\n");
        }
    }
    // Destroyed while the driver is otherwise still whole. The history holds the driver as its
    // listener's owner and can call back for buffers or removed samples, which needs the type
    // plug-in data, streams and pools released below.
    if (d->_whHnd != nullptr) {
        (void)d->plugin->destroyHistory(d->plugin, d->_whHnd, worker);
        d->_whHnd = nullptr;
    }
    PRESWriterHistoryDriver_deleteKeyRevisionLists(d);
    deleteStream(d->stream);
    deleteStream(d->batchSampleInfoStream);
    deleteStream(d->finalizeBatchSampleInfoStream);
    freeArray(d->parameterStream);
    /* Pending unblock requests live in the pool. */
    deletePool(d->unblockRequestPool);
    // The sample was made by the type plug-in, so only its deleteSample can release it, together
    // with the same endpoint data.
    if (d->filterSample != nullptr && d->typePlugin != nullptr && d->typePlugin->deleteSample != nullptr) {
        d->typePlugin->deleteSample(d->typePluginEndpointData, d->filterSample);
        d->filterSample = nullptr;
    }
    deleteBatching(d);
    freeArray(d->highestAckedSn);
    freeArray(d->firstNonReclaimableSn);
    freeArray(d->highestCompletedSn);
    freeArray(d->selectedSessions);
    freeArray(d->sessions);
    freeArray(d->sessionCounts);
    freeArray(d->sendWindowSizes);
    freeArray(d->nonCacheableSessions);
    if (d->serializedSampleAllocator != nullptr) {
        VRAKPluggableMemoryAllocator_delete(d->serializedSampleAllocator);
        d->serializedSampleAllocator = nullptr;
    }
    freeArray(d->encapsulations);
    freeArray(d->sampleBufferProperty);
    freeArray(d->keyBufferProperty);
    /* The list's entries live in the pool, which frees them. */
    if (d->hasVirtualWriterInfoList) {
        // The list is emptied and finalized before its node allocator, and the entries' pool is
        // deleted after both, so nothing refers to memory that is already gone.
        VRAKSkiplist_clearEA(&d->_virtualWriterInfoList);
        VRAKSkiplist_finalize(&d->_virtualWriterInfoList);
    }
    if (d->hasVirtualWriterInfoSkiplistDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&d->_virtualWriterInfoSkiplistDescription);
    }
    d->virtualWriterInfo = nullptr;
    deletePool(d->_virtualWriterInfoPool);
    deletePool(d->keyOnlyFilteredReadersPool);
    deleteCompression(d);
    PRESWriterHistoryDriver_destroySnapshotTopicQueryInfoList(d);
    // Comes after the compression streams and the other users of the configuration have been
    // released. The flag keeps a property that was not copied from being finalized.
    if (d->hasProperty) {
        PRESWriterHistoryDriverProperty_finalize(&d->property);
    }
    memset(d, 0, sizeof(*d));
    ORXOsapiHeap_freeStructure(d);
}

/* ---- Accessors -------------------------------------------------------------- */

int32_t PRESWriterHistoryDriver_getKeyKind(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    // The value was read from the type plug-in once at creation, and it is 0 when the plug-in has
    // no key kind operation.
    return driver->keyKind;
}

int32_t PRESWriterHistoryDriver_getAccessScope(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    return driver->property.accessScope;
}

int32_t PRESWriterHistoryDriver_getServiceKind(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    return driver->property.serviceKind;
}

void *PRESWriterHistoryDriver_getGroupInfo(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    // Gives back the pointer passed at creation. The driver does not own it and does not release
    // it on deletion.
    return driver->groupInfo;
}

int32_t PRESWriterHistoryDriver_getSessionCount(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    return driver->sessionCount;
}

const int32_t *PRESWriterHistoryDriver_getSessions(const PRESWriterHistoryDriver *driver) ORX_NOEXCEPT
{
    // The array belongs to the driver and is valid until the driver is deleted. It has
    // sessionCount entries, filled at creation with 0 up to sessionCount - 1.
    return driver->sessions;
}

// The history fills the caller's record directly. Returns 1 on success; after a 0 the contents of
// the record should not be used.
int32_t PRESWriterHistoryDriver_getStatistics(PRESWriterHistoryDriver *driver,
                                              ZEPH_WriterHistory_Statistics *statistics) ORX_NOEXCEPT
{
    if (driver->plugin->getStatistics(driver->plugin, statistics, driver->_whHnd) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriver_getStatistics", ORX_LOG_ANY_FAILURE_s,
                "get_statistics");
        return 0;
    }
    return 1;
}

// Passes the caller's values on to the history, and the driver keeps no copy of them. Returns 1 on
// success and 0, logged, when the history refuses.
int32_t PRESWriterHistoryDriver_setStatistics(PRESWriterHistoryDriver *driver,
                                              const ZEPH_WriterHistory_Statistics *statistics) ORX_NOEXCEPT
{
    if (driver->plugin->setStatistics(driver->plugin, statistics, driver->_whHnd) != 0) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriver_setStatistics", ORX_LOG_ANY_FAILURE_s,
                "set_statistics");
        return 0;
    }
    return 1;
}

/* ---- Compatibility and failure reasons ----------------------------------------- */

namespace zeph::pres::detail {
namespace {

// Leaves out the cases in which padding cannot matter, cheapest test first, and asks the type only
// at the end. The answer leans to yes: without a type code there is no proof that samples go
// without padding.
bool writerMayNeedPadding(const PRESWriterHistoryDriver *d)
{
    if ((d->property.xtypesComplianceMask & 0x8u) == 0) {
        return false;
    }
    if ((d->guid.objectId & 0x80u) != 0) {
        return false;
    }
    if (d->typePlugin != nullptr && d->typePlugin->typeCode != nullptr) {
        // Without encapsulations, id 1 is assumed, the same default that setUpEncapsulations uses.
        // Ids 6 to 11 are passed to the type check as true, the others as false, because the need
        // for padding depends on the encoding as well as on the type.
        const uint16_t id =
            d->encapsulations != nullptr ? d->encapsulations[d->defaultEncapsulationIndex].encapsulationId : 1;
        return ORXXCdrTypeCode_sampleMayRequirePadding(d->typePlugin->typeCode, id >= 6 && id <= 11) != 0;
    }
    return true;
}

// Bytes 0 and 1 decide most cases. A first byte of 4 or more can parse padding, and a first byte
// of 3 cannot. Below that, a second byte up to 3 cannot and one above 4 can. Only a second byte of
// exactly 4 needs the last two bytes.
bool readerParsesPadding(const uint8_t v[4])
{
    if (v[0] >= 4) {
        return true;
    }
    if (v[0] == 3 || v[1] <= 3) {
        return false;
    }
    if (v[1] > 4) {
        return true;
    }
    // The last byte is weighed before the third one, which only separates versions within a
    // release. For example, 2, 4, 5, 13 is refused because release 13 needs a minor above 5, while
    // 2, 4, 6, 13 is accepted. Release 12 and below is refused whatever the minor is.
    const uint8_t minor = v[2];
    const uint8_t release = v[3];
    if ((release == 15 && minor == 1) || (release == 14 && minor <= 1) || (release == 13 && minor <= 5) ||
        release <= 12) {
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_checkTamriVersionCompatibility(const PRESWriterHistoryDriver *driver,
                                                               const uint8_t version[4],
                                                               VRAKWorker *worker) ORX_NOEXCEPT
{
    // Returns 1 when the reader can be matched. The version test comes first, so the type is not
    // examined for readers with a first byte of 4 or more. A reader that cannot parse padding is
    // still accepted if the writer does not need any.
    if (version[0] >= 4 || !writerMayNeedPadding(driver) || readerParsesPadding(version)) {
        return 1;
    }
    // Bytes 2 and 3 are swapped in the message unless the first byte is 3, because the older
    // numbering puts the release before the minor. The bytes 2, 4, 5, 13 are printed as 2.4.13.5.
    const int third = version[0] == 3 ? version[2] : version[3];
    const int fourth = version[0] == 3 ? version[3] : version[2];
    WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_checkTamriVersionCompatibility",
             ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE,
             "Discovered an incompatible Tamri %d.%d.%d.%d DataReader that cannot parse the padding bits set in the "
             "encapsulation options of a sample payload by the Ombrel DataWriter. Resolve by configuring the Ombrel "
             "DataWriter to omit padding bits or upgrade the Tamri DataReader to a version that can interpret them. "
             "Disable padding bits in the Ombrel DataWriter by setting the property '%s' to a value that removes the "
             "encapsulation option padding bit. See Extensible Types Compliance Mask section in ORX Quorvan Core "
             "Libraries Extensible Types Guide for more information.",
             (int)version[0], (int)version[1], third, fourth, "dds.xtypes.compliance_mask");
    return 0;
}

uint32_t PRESWriterHistoryDriver_getAndLogPluginFailReason(int32_t pluginResult, VRAKWorker *worker) ORX_NOEXCEPT
{
    // One known plug-in result with the level, template and text of its log line and the reason
    // returned to the driver's caller.
    struct Row {
        int32_t result;
        uint32_t level;
        const ORXLogMessage *tmpl;
        const char *text;
        uint32_t reason;
    };
    // Results and reasons are two separate numberings that match only in places: result 4 gives
    // reason 2, and result 12 gives reason 10. Results 12 and 15 are logged at the local level,
    // the others as warnings.
    static const Row kRows[] = {
        {3, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
         "Exceeded the max number of samples, instances, or samples per instance in the queue\n", 3},
        {4, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
         "Exceeded the max number of samples, or samples per instance, in the queue\n", 2},
        {5, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
         "Exceeded the max number of instances in the queue\n", 4},
        {6, ORX_LOG_BIT_WARNING, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Instance\n", 5},
        {8, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_ORDER_TEMPLATE,
         "The timestamp of the new sample is older than the last\n", 7},
        {9, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_ORDER_TEMPLATE, "Lifespan expired\n", 8},
        {12, ORX_LOG_BIT_LOCAL, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "Sample does not fit in the batch\n", 10},
        {13, ORX_LOG_BIT_WARNING, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
         "Exceeded the max number of samples per instance in the batch\n", 13},
        {15, ORX_LOG_BIT_LOCAL, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "Exceeded the configured send window size\n", 15},
    };
    for (const Row &row : kRows) {
        if (row.result == pluginResult) {
            WHD_PLOG(row.level, worker, "PRESWriterHistoryDriver_getAndLogPluginFailReason", row.tmpl, "%s", row.text);
            return row.reason;
        }
    }
    // Results without a row, such as 7, give the general error reason and write no log line. A
    // result of 0 would end here as well, so the function is meant to be called only after a
    // failure.
    return PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
}
