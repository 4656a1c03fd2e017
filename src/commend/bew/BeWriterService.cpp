/* The best-effort writer service: construction, the three tables, writer
 * creation, property change and destruction, shutdown and delete.
 *
 * Records: the service (heap) owns its cursor registrations, the per-worker
 * objects and the weak-reference node pool; the database owns the
 * tables. A writer record owns its read-only area's arrays (and a private
 * plug-in pool); its groups own their reader-list nodes (taken from the
 * service's pool). Every operation runs on the caller's worker with that
 * worker's cursors, under the writer's exclusive area held by the caller.
 *
 * Lifecycle: new -> (createWriter -> ... -> destroyWriter)* -> shutdown
 * (removes the tables) -> delete.
 */
#include "commend/bew/BeWriterService.h"

#include <stddef.h>
#include <string.h>

#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterServiceProperty.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"

using namespace zeph::commend::detail;

namespace {

/* ---- Table descriptions ------------------------------------------------------- */

int compareWriterRW(const void *a, const void *b) noexcept
{
    // Only the bytes ahead of statisticsRecord are compared, so areas that differ just in that
    // record, or in a field declared after it, count as equal. A field that must affect the
    // comparison has to be declared before it. The order is that of raw bytes, padding and pointer
    // values included.
    return memcmp(a, b, offsetof(COMMENDBeWriterServiceWriterRW, statisticsRecord));
}

int compareReaderRW(const void *a, const void *b) noexcept
{
    return memcmp(a, b, offsetof(COMMENDBeWriterServiceRemoteReaderRW, statisticsRecord));
}

int compareGroupRW(const void *a, const void *b) noexcept
{
    return memcmp(a, b, offsetof(COMMENDBeWriterServiceGroupRW, statisticsRecord));
}

// Stands in as the printer for both areas of the writer table, since a type description is defined
// here with a print function even when there is nothing to show.
void printNothing(const void *, const char *, int32_t) noexcept {}

void printGroupKey(const void *key, const char *name, int32_t indent) noexcept
{
    VRAKOrderedDataType_printQuadInt(key, name, indent);
}

// What createTable needs to know about one table. The three type descriptions start empty and are
// filled by VRAKOrderedDataType_define before use. When hasRo is false, ro stays empty and
// createTable passes null in its place, so the table has no read-only area.
struct TableSpec {
    const char *name;
    VRAKOrderedDataType key;
    VRAKOrderedDataType ro;
    VRAKOrderedDataType rw;
    bool hasRo;
    VRAKHashFunction hash;
};

// Turns a spec and its sizing property into one database table and writes the table's reference to
// tableOut. It neither logs nor undoes anything on failure; the caller in
// COMMENDBeWriterService_new does both.
bool createTable(VRAKDatabase *database, VRAKWeakReference *tableOut, const TableSpec &spec,
                 const COMMENDBeWriterServiceTableProperty &p, VRAKExclusiveArea *ea, VRAKWorker *worker) noexcept
{
    // The hash function is passed only when there is more than one bucket to choose from, and the
    // bucket count is never below one. A bucketCount of 0 or 1 gives one bucket and no hash; 16
    // gives 16 buckets and spec.hash.
    VRAKHashedSkiplistProperty hash{p.bucketCount > 1 ? spec.hash : nullptr, p.bucketCount > 0 ? p.bucketCount : 1};
    VRAKFastBufferPoolGrowthProperty growth{p.initialCount, p.maximalCount, p.increment};
    return VRAKDatabase_createTable(database, tableOut, spec.name, &spec.key, spec.hasRo ? &spec.ro : nullptr, &spec.rw,
                                    &hash, ea, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, worker) != 0;
}

/* The per-worker constructor of COMMENDBeWriterServiceWorkerObjects; null
 * (logged) when the heap has no room. */
void *createWorkerObjects(void *service, VRAKWorker *worker) noexcept
{
    // The service must already hold destinationsPerMessage and readerArrayCapacity when this runs,
    // which is why the constructor sets both before it registers the per-worker kind.
    const auto *s = static_cast<const COMMENDBeWriterService *>(service);
    // One allocation serves three arrays: destinations, groups and readers. With 16 destinations
    // per message the reader capacity is 64, so the total is 2 * 16 + 64 = 96. The sum is made in
    // 64 bits because the largest accepted setting, 536870911, would give 3221225466, which does
    // not fit in an int32_t.
    const int64_t total = 2 * (int64_t)s->destinationsPerMessage + s->readerArrayCapacity;
    COMMENDBeWriterServiceWorkerObjects *objects = nullptr;
    if (total > INT32_MAX || !ORXOsapiHeap_allocateStructure(&objects, struct COMMENDBeWriterServiceWorkerObjects)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, "createWorkerObjects", ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(COMMENDBeWriterServiceWorkerObjects));
        return nullptr;
    }
    int32_t count = (int32_t)total;
    // The array creator takes its count through a void pointer, hence the narrowed local copy. It
    // logs its own failure, so only the structure has to be released here.
    auto *array = static_cast<VRAKWeakReference *>(COMMENDBeWriterService_createDestinationArray(&count, worker));
    if (array == nullptr) {
        ORXOsapiHeap_freeStructure(objects);
        return nullptr;
    }
    // The three pointers share one block. For 16 destinations per message, destinations covers
    // entries 0 to 15, groups 16 to 31 and readers 32 to 95. Only destinations may be handed to
    // the heap's free, because the other two point inside the block.
    objects->destinations = array;
    objects->groups = array + s->destinationsPerMessage;
    objects->readers = array + 2 * s->destinationsPerMessage;
    // The inline QoS scratch begins with no buffer and zero capacity, a state that
    // destroyWorkerObjects can finalize even if the worker never used it.
    objects->inlineQos.pointer = nullptr;
    objects->inlineQos.capacity = 0;
    return objects;
}

// Undoes createWorkerObjects. Freeing destinations releases groups and readers as well, since they
// lie in the same block, and the structure goes last because the other two steps read from it.
void destroyWorkerObjects(void *object, void *, VRAKWorker *) noexcept
{
    auto *objects = static_cast<COMMENDBeWriterServiceWorkerObjects *>(object);
    ORXOsapiHeap_freeArray(objects->destinations);
    COMMENDInlineQosScratch_finalize(&objects->inlineQos);
    ORXOsapiHeap_freeStructure(objects);
}

/* Frees what the read-only area owns (the shared plug-in pool stays). */
void freeWriterROArrays(COMMENDBeWriterService *s, COMMENDLocalWriterRO *ro) noexcept
{
    COMMENDLocalWriterRO_finalize(ro, s->parent.transportPluginPool);
}

/* The facade's local-writer property from the writer property. */
void localWriterPropertyOf(COMMENDLocalWriterProperty *out, const COMMENDSrWriterServiceWriterProperty *p) noexcept
{
    // Clearing first means that a field of the facade's property that is not assigned below
    // reaches COMMENDLocalWriterRO_init as zero rather than as stack garbage.
    memset(out, 0, sizeof(*out));
    out->keyed = p->filterRestriction;
    out->aliasList = p->aliasList;
    out->gapEnabled = p->gapEnabled;
    out->fragmentationEnabled = p->fragmentationEnabled;
    out->largeDataFormat = p->useLargeDataFormat;
    // The sense is inverted here: the writer property says whether to fragment below the
    // transport's MTU, the facade's property whether that is disabled. A nonzero input therefore
    // gives 0, and a zero input gives 1.
    out->fragmentBelowTransportMtuDisabled = p->fragmentBelowTransportMtu ? 0 : 1;
    out->largeMessageTransport = p->multiChannelOrTopicQuery;
    out->tokenBucket = p->tokenBucket;
    out->publicationThread = p->publicationThread;
    out->asyncSizeLimit = p->asyncSizeLimit;
    out->asyncPublishMode = p->asyncPublishMode;
    out->limitFragmentToSizeLimit = p->limitFragmentToSizeLimit;
    // The counts and lists are plain assignments, so the elements are not duplicated at this
    // point. The writer property must stay alive until COMMENDLocalWriterRO_init has used the
    // result.
    out->encapsulationInfoCount = p->encapsulationInfoCount;
    out->encapsulationInfos = p->encapsulationInfos;
    out->transportEncapsulationCount = p->transportEncapsulationCount;
    out->transportEncapsulations = p->transportEncapsulations;
    out->fixedProtocolOverhead = p->fixedProtocolOverhead;
    out->udpv4ShmemPreference = p->udpv4ShmemPreference;
    out->udpv6ShmemPreference = p->udpv6ShmemPreference;
    out->furtherValue = p->furtherValue;
    out->endianness = p->endianness;
}

// The template that each new service copies into its parent. The function slots are the same for
// all instances; the pool, database and facade are null here and belong to the single instance,
// which gets its own values later. stateChanged has no handler in this service.
const COMMENDWriterService SLOTS = {
    .createWriter = COMMENDBeWriterService_createWriter,
    .setWriterProperty = COMMENDBeWriterService_setWriterProperty,
    .destroyWriter = COMMENDBeWriterService_destroyWriter,
    .assertRemoteReader = COMMENDBeWriterService_assertRemoteReader,
    .removeRemoteReader = COMMENDBeWriterService_removeRemoteReader,
    .invalidateRemoteReaderFilter = COMMENDBeWriterService_invalidateRemoteReaderFilter,
    .write = COMMENDBeWriterService_write,
    .stateChanged = nullptr,
    .assertLiveliness = COMMENDBeWriterService_assertLiveliness,
    .shutdown = COMMENDBeWriterService_shutdown,
    .deleteService = COMMENDBeWriterService_delete,
    .getMatchedDestinations = COMMENDBeWriterService_getMatchedDestinations,
    .getLocalWriterStatistics = COMMENDBeWriterService_getLocalWriterStatistics,
    .getMatchedSubscriptionStatistics = COMMENDBeWriterService_getMatchedSubscriptionStatistics,
    .getMatchedSubscriptionStatisticsByLocator = COMMENDBeWriterService_getMatchedSubscriptionStatisticsByLocator,
    .setLocalWriterStatistics = COMMENDBeWriterService_setLocalWriterStatistics,
    .setMatchedSubscriptionStatistics = COMMENDBeWriterService_setMatchedSubscriptionStatistics,
    .setMatchedSubscriptionStatisticsByLocator = COMMENDBeWriterService_setMatchedSubscriptionStatisticsByLocator,
    .transportPluginPool = nullptr,
    .database = nullptr,
    .facade = nullptr,
};

} // namespace

extern "C" {

// Allocates an array of weak references, with the count read as an int32_t through capacity.
// Returns null, after logging, for a count of zero or less or when the heap has no room. The
// caller owns the array and releases it with ORXOsapiHeap_freeArray, as destroyWorkerObjects does.
void *COMMENDBeWriterService_createDestinationArray(void *capacity, VRAKWorker *worker) noexcept
{
    (void)worker;
    const int32_t count = *static_cast<const int32_t *>(capacity);
    VRAKWeakReference *array = nullptr;
    // The count is tested first, so a zero or negative value never reaches the allocator.
    if (count <= 0 || !ORXOsapiHeap_allocateArray(&array, count, struct VRAKWeakReference)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDBeWriterService_createDestinationArray",
                ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)((size_t)count * sizeof(VRAKWeakReference)));
        return nullptr;
    }
    // Each entry starts as the null reference, so an unused place can be told from a used one with
    // isNullWR.
    for (int32_t i = 0; i < count; ++i) {
        array[i] = nullWR();
    }
    return array;
}

// Releases what the service itself owns, but not the tables: shutdown has to run first, while the
// cursors still exist. It also serves as the cleanup for a half-built service, which is why each
// member is tested for null before it is released. The service pointer is invalid afterwards.
void COMMENDBeWriterService_delete(COMMENDWriterService *service, VRAKWorker *worker) noexcept
{
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr) {
        return;
    }
    // This pool starts out null, and its address is handed to COMMENDLocalWriterRO_init when a
    // writer is created, so a service that never had a writer may have none to delete.
    if (s->parent.transportPluginPool != nullptr) {
        VRAKFastBufferPool_delete(s->parent.transportPluginPool);
    }
    // The database is still null when construction stopped at one of the two pools. No cursor or
    // per-worker object had been registered by then, so this whole block can be skipped.
    if (s->parent.database != nullptr) {
        // Three cursors are registered for each table. Each one is tested by itself because the
        // constructor keeps going after a failed registration, which can leave gaps between the
        // valid ones.
        for (int i = 0; i < 3; ++i) {
            if (s->writerCursor[i] != nullptr)
                VRAKDatabase_destroyCursorPerWorker(s->parent.database, s->writerCursor[i], worker);
            if (s->groupCursor[i] != nullptr)
                VRAKDatabase_destroyCursorPerWorker(s->parent.database, s->groupCursor[i], worker);
            if (s->remoteReaderCursor[i] != nullptr)
                VRAKDatabase_destroyCursorPerWorker(s->parent.database, s->remoteReaderCursor[i], worker);
        }
        // The worker factory is reached through the database, so the per-worker objects can be
        // released only while the database pointer is known. Their constructor parameter is this
        // service, which is why they go before its memory does.
        VRAKWorkerFactory *factory = VRAKDatabase_getWorkerFactory(s->parent.database);
        if (s->workerObjectsKind != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(factory, s->workerObjectsKind, worker);
        }
    }
    if (s->wrNodePool != nullptr) {
        VRAKFastBufferPool_delete(s->wrNodePool);
    }
    if (s->keptGroupPool != nullptr) {
        VRAKFastBufferPool_delete(s->keptGroupPool);
    }
    memset(s, 0, sizeof(*s));
    ORXOsapiHeap_freeStructure(s);
}

// Builds the service in the order pools, tables, cursors, per-worker objects, and returns null on
// failure after releasing what was made so far. A null property selects the defaults. The
// exclusive area given here is the one the three tables are created with; each writer brings its
// own area in createWriter.
COMMENDBeWriterService *COMMENDBeWriterService_new(VRAKDatabase *database, COMMENDFacade *facade,
                                                   const COMMENDBeWriterServiceProperty *property,
                                                   VRAKExclusiveArea *exclusiveArea, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_new";
    static const COMMENDBeWriterServiceProperty DEFAULT_PROPERTY = COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT;
    if (database == nullptr || facade == nullptr || exclusiveArea == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const COMMENDBeWriterServiceProperty &p = property != nullptr ? *property : DEFAULT_PROPERTY;
    // The upper limit keeps the later multiplication by four within an int32_t: 2147483647 / 4 is
    // 536870911, and four times that is 2147483644.
    if (p.destinationsPerMessage <= 0 || p.destinationsPerMessage > INT32_MAX / 4) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDBeWriterService *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, struct COMMENDBeWriterService)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(COMMENDBeWriterService));
        return nullptr;
    }
    // Delete and shutdown decide by null tests what there is to release, so the structure has to
    // be all zero before the first step that can fail.
    memset(s, 0, sizeof(*s));
    s->parent = SLOTS;
    // Each listener record pairs a callback with a pointer back to this service. That pointer is
    // fixed here, so the structure must stay at its address for its whole life.
    s->keepLivelinessListener.listener.onEvent = COMMENDBeWriterService_onKeepLivelinessEvent;
    s->keepLivelinessListener.service = s;
    s->asynchPubCompleteListener.listener.onEvent = COMMENDBeWriterService_onAsynchPubCompleteEvent;
    s->asynchPubCompleteListener.service = s;
    s->destinationsPerMessage = p.destinationsPerMessage;
    // The references are set to the null value explicitly rather than left to the memset. Shutdown
    // uses isNullWR on them to find out which tables a failed construction had already made.
    s->writerTable = s->remoteReaderTable = s->groupTable = nullWR();

    VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // The pool's first size follows the remote reader table because its nodes link readers into
    // the groups' reader lists.
    poolProperty.growth.initial = p.remoteReaderTable.initialCount;
    poolProperty.growth.maximal = -1;
    poolProperty.growth.increment = -1;
    s->wrNodePool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKInlineListWRNode), 8, nullptr, nullptr,
                                                     nullptr, nullptr, &poolProperty, "struct VRAKInlineListWRNode", 0);
    if (s->wrNodePool == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "weak reference pool");
        // The database has not been stored yet, so delete skips cursors and per-worker objects
        // here and releases only the pools and the structure.
        COMMENDBeWriterService_delete(&s->parent, worker);
        return nullptr;
    }
    /* Empty until a writer keeps its group list: most writers of a
     * participant with reliable readers only never do. */
    VRAKFastBufferPoolProperty keptProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    keptProperty.growth.initial = 0;
    keptProperty.growth.maximal = -1;
    keptProperty.growth.increment = -1;
    keptProperty.multiThreadedAccess = 1;
    // One buffer is an array with room for COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX records, not
    // a single record. A writer thus holds one buffer or none, and destroyWriter gives it back
    // with one call.
    s->keptGroupPool = VRAKFastBufferPool_newWithParams(
        (int32_t)(sizeof(VRAKTableKeptRecord) * COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX),
        (int32_t)alignof(VRAKTableKeptRecord), nullptr, nullptr, nullptr, nullptr, &keptProperty,
        "struct VRAKTableKeptRecord", 0);
    if (s->keptGroupPool == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "kept group pool");
        COMMENDBeWriterService_delete(&s->parent, worker);
        return nullptr;
    }

    // The writer table is keyed by the writer's object id alone and is the only one of the three
    // with a read-only area.
    TableSpec writerSpec{WRITER_TABLE, {}, {}, {}, true, VRAKHash_hashSimpleInt};
    VRAKOrderedDataType_define(&writerSpec.key, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    VRAKOrderedDataType_define(&writerSpec.ro, (int32_t)sizeof(COMMENDLocalWriterRO),
                               (int32_t)alignof(COMMENDLocalWriterRO), COMMENDBeWriterServiceWriterRO_compare,
                               printNothing);
    VRAKOrderedDataType_define(&writerSpec.rw, (int32_t)sizeof(COMMENDBeWriterServiceWriterRW),
                               (int32_t)alignof(COMMENDBeWriterServiceWriterRW), compareWriterRW, printNothing);
    // The reader key is compared as five unsigned integers, the writer's object id first. That
    // keeps the readers of one writer next to each other, which destroyWriter relies on when it
    // walks them as a range.
    TableSpec readerSpec{REMOTE_READER_TABLE, {}, {}, {}, false, VRAKHash_hashSimpleInt};
    VRAKOrderedDataType_define(&readerSpec.key, (int32_t)sizeof(COMMENDBeWriterServiceRemoteReaderKey),
                               (int32_t)alignof(COMMENDBeWriterServiceRemoteReaderKey),
                               VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt);
    VRAKOrderedDataType_define(&readerSpec.rw, (int32_t)sizeof(COMMENDBeWriterServiceRemoteReaderRW),
                               (int32_t)alignof(COMMENDBeWriterServiceRemoteReaderRW), compareReaderRW,
                               COMMENDBeWriterServiceRemoteReaderRW_print);
    // The group key also carries the writer's object id, and destroyWriter walks a writer's groups
    // as one run of keys. The comparison must therefore keep the groups of one writer together.
    TableSpec groupSpec{GROUP_TABLE, {}, {}, {}, false, VRAKHash_hashSimpleInt};
    VRAKOrderedDataType_define(&groupSpec.key, (int32_t)sizeof(COMMENDWriterServiceGroupKey),
                               (int32_t)alignof(COMMENDWriterServiceGroupKey), COMMENDWriterServiceGroupKey_compare,
                               printGroupKey);
    VRAKOrderedDataType_define(&groupSpec.rw, (int32_t)sizeof(COMMENDBeWriterServiceGroupRW),
                               (int32_t)alignof(COMMENDBeWriterServiceGroupRW), compareGroupRW,
                               COMMENDBeWriterServiceGroupRW_print);

    /* The database is stored first so that delete releases the cursors. */
    s->parent.database = database;
    s->parent.facade = facade;
    // Ties each spec to its sizing property and to the service member that receives the table's
    // reference, so that one loop can create all three and share the failure path.
    struct {
        const TableSpec *spec;
        const COMMENDBeWriterServiceTableProperty *property;
        VRAKWeakReference *table;
    } tables[3] = {{&writerSpec, &p.writerTable, &s->writerTable},
                   {&readerSpec, &p.remoteReaderTable, &s->remoteReaderTable},
                   {&groupSpec, &p.groupTable, &s->groupTable}};
    for (const auto &t : tables) {
        if (!createTable(database, t.table, *t.spec, *t.property, exclusiveArea, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, t.spec->name);
            // No cursor exists yet at this point, so shutdown takes its path through the database
            // and removes the tables already made. It must come before delete, which frees the
            // references it works from.
            COMMENDBeWriterService_shutdown(&s->parent, worker);
            COMMENDBeWriterService_delete(&s->parent, worker);
            return nullptr;
        }
        ++s->tablesCreated;
    }

    // This has to be set before the per-worker kind is registered, because createWorkerObjects
    // sizes its block from it. 16 destinations per message give room for 64 readers.
    s->readerArrayCapacity = 4 * s->destinationsPerMessage;
    VRAKWorkerFactory *factory = VRAKDatabase_getWorkerFactory(database);
    // Failures are gathered instead of ending the loop, so a single check after it covers the nine
    // cursors and the per-worker kind together.
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        s->writerCursor[i] = VRAKDatabase_createCursorPerWorker(database, &s->writerTable);
        s->remoteReaderCursor[i] = VRAKDatabase_createCursorPerWorker(database, &s->remoteReaderTable);
        s->groupCursor[i] = VRAKDatabase_createCursorPerWorker(database, &s->groupTable);
        ok = ok && s->writerCursor[i] != nullptr && s->remoteReaderCursor[i] != nullptr && s->groupCursor[i] != nullptr;
    }
    // The service is passed as the constructor's parameter, so it must outlive this registration.
    // Delete keeps to that by destroying the kind before it frees the structure.
    s->workerObjectsKind = VRAKWorkerFactory_createObjectPerWorker(factory, "bew worker objects", createWorkerObjects,
                                                                   s, destroyWorkerObjects, nullptr);
    if (!ok || s->workerObjectsKind == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "worker-specific object");
        COMMENDBeWriterService_shutdown(&s->parent, worker);
        COMMENDBeWriterService_delete(&s->parent, worker);
        return nullptr;
    }
    // The first cursor of each table is started only to learn the table object behind it. If one
    // does not start, its pointer stays null from the memset and the service is still returned.
    CursorStack cs;
    const VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers != nullptr) s->writerTableObject = writers->table;
    const VRAKCursor *readers = cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, false, METHOD_NAME, worker);
    if (readers != nullptr) s->remoteReaderTableObject = readers->table;
    const VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker);
    if (groups != nullptr) s->groupTableObject = groups->table;
    return s;
}

// Removes the three tables and leaves the cursors, pools and the structure to delete. It does
// nothing for a service without a database, which is the state of one whose pools could not be
// made.
void COMMENDBeWriterService_shutdown(COMMENDWriterService *service, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_shutdown";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || s->parent.database == nullptr) {
        return;
    }
    /* A service whose construction failed has no cursors: remove what
     * tables it made through the database. */
    if (s->writerCursor[0] == nullptr || s->groupCursor[0] == nullptr || s->remoteReaderCursor[0] == nullptr) {
        // Null references mark tables that were never made. Each reference is set back to null
        // once its table has been removed, so a second call passes over it.
        VRAKWeakReference *tables[3] = {&s->writerTable, &s->groupTable, &s->remoteReaderTable};
        for (VRAKWeakReference *t : tables) {
            if (!isNullWR(*t)) {
                VRAKDatabase_removeTable(s->parent.database, t, worker);
                *t = nullWR();
            }
        }
        return;
    }
    CursorStack cs;
    // All three cursors are obtained before the first table goes. If one cannot be started, the
    // function returns with every table still in place.
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, true, METHOD_NAME, worker);
    VRAKCursor *groups =
        writers != nullptr ? cs.start(s->groupCursor[0], GROUP_TABLE, true, METHOD_NAME, worker) : nullptr;
    VRAKCursor *readers = groups != nullptr
                              ? cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, true, METHOD_NAME, worker)
                              : nullptr;
    if (readers == nullptr) {
        return;
    }
    struct {
        VRAKCursor *cursor;
        const char *name;
    } order[3] = {{writers, WRITER_TABLE}, {groups, GROUP_TABLE}, {readers, REMOTE_READER_TABLE}};
    // A failed removal is logged and the loop goes on, so one table that cannot be removed does
    // not keep the others.
    for (const auto &t : order) {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeTable(t.cursor, nullptr, &alreadyRemoved)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, t.name);
        }
    }
}

// Creates the writer's head group first, then builds the read-only area on the stack, then adds
// the writer record and, for an asynchronous writer, its job group. Returns 1 on success and 0 on
// failure. A null writerProperty selects the defaults, and writerWROut may be null.
int32_t COMMENDBeWriterService_createWriter(COMMENDWriterService *service, VRAKWeakReference *writerWROut,
                                            uint32_t writerObjectId, const COMMENDWriterSampleListener *sampleListener,
                                            const COMMENDWriterActivityListener *activityListener,
                                            const COMMENDWriterStatusListener *statusListener, const void *writerCookie,
                                            const void *writerProperty, const VRAKSequenceNumber *firstSn,
                                            const VRAKSequenceNumber *lastSn, const VRAKSequenceNumber *secondFirstSn,
                                            const VRAKSequenceNumber *secondLastSn, void *further,
                                            VRAKExclusiveArea *writerEA, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_createWriter";
    (void)activityListener;
    (void)firstSn;
    (void)secondFirstSn;
    (void)further;
    /* A null sample listener marks a writer being destroyed: its pending
     * asynchronous jobs are dropped and their completions report nothing,
     * without a word. A writer made without one would be that writer from
     * birth, so it is refused here, aloud. The activity listener is not
     * read by this service. */
    if (service == nullptr || sampleListener == nullptr || writerEA == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    COMMENDBeWriterService *s = self(service);
    // Declared at function level because p may point to it until the end of the function.
    COMMENDSrWriterServiceWriterProperty defaults;
    const COMMENDSrWriterServiceWriterProperty *p =
        static_cast<const COMMENDSrWriterServiceWriterProperty *>(writerProperty);
    if (p == nullptr) {
        COMMENDSrWriterServiceWriterProperty_setDefault(&defaults);
        p = &defaults;
    }

    CursorStack cs;
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, true, METHOD_NAME, worker);
    VRAKCursor *writers =
        groups != nullptr ? cs.start(s->writerCursor[0], WRITER_TABLE, true, METHOD_NAME, worker) : nullptr;
    if (writers == nullptr) {
        return 0;
    }
    // A duplicate object id is refused before anything is changed, so the existing writer's groups
    // and record are left as they were.
    if (VRAKCursor_gotoKeyEqual(writers, nullptr, &writerObjectId)) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }

    /* The head group, under the writer's area. */
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, writerEA)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, GROUP_TABLE);
        return 0;
    }
    const COMMENDWriterServiceGroupKey headKey = headGroupKey(writerObjectId);
    VRAKWeakReference headWR = nullWR();
    int32_t existed = 0;
    auto *head = static_cast<COMMENDBeWriterServiceGroupRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(groups, nullptr, &existed, &headWR, &headKey, nullptr, writerEA));
    if (head == nullptr) {
        VRAKWorker_leaveExclusiveArea(worker, nullptr, writerEA);
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, GROUP_TABLE);
        return 0;
    }
    // The head group may already be there: the failure returns further down do not remove it, so a
    // second attempt with the same object id finds it again. Its reader list is then kept, and
    // only a fresh record is initialized.
    if (!existed) {
        // The pointer refers to a member of the same record, so it has to be set in the stored
        // record itself and cannot be carried over by copying one record into another.
        head->statistics = &head->statisticsRecord;
        head->designatedEncapsulationId = -1;
        VRAKInlineList_init(&head->readers);
        for (VRAKWeakReference &r : head->listedReaders) r = nullWR();
    }
    VRAKCursor_finishReadWriteArea(groups);
    VRAKWorker_leaveExclusiveArea(worker, nullptr, writerEA);

    // The read-only area is prepared in this local copy. Once the writer record exists, the arrays
    // behind it belong to the record and must not be freed through the local; on the failure paths
    // they are freed here.
    COMMENDLocalWriterRO ro;
    memset(&ro, 0, sizeof(ro));
    COMMENDLocalWriterProperty local;
    localWriterPropertyOf(&local, p);
    if (!COMMENDLocalWriterRO_init(&ro, s->parent.facade, &s->parent.transportPluginPool, writerObjectId, &local, 0,
                                   worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "local writer ro");
        COMMENDLocalWriterRO_finalize(&ro, s->parent.transportPluginPool); /* what the init made before failing */
        return 0;
    }
    // The cookie is copied by the size of the destination field, so the caller's buffer must hold
    // at least that many bytes. Without a cookie the field stays zero from the memset above.
    if (writerCookie != nullptr) {
        memcpy(ro.writerCookie, writerCookie, sizeof(ro.writerCookie));
    }

    VRAKWeakReference writerWR = nullWR();
    existed = 0;
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(writers, nullptr, &existed, &writerWR, &writerObjectId, &ro, writerEA));
    // The earlier key lookup does not replace this check: the record must be new, because the
    // values below would overwrite those of a live writer. The area is finished only if it was
    // obtained, and the prepared arrays are freed since no record took them over.
    if (rw == nullptr || existed) {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(writers);
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, WRITER_TABLE);
        freeWriterROArrays(s, &ro);
        return 0;
    }
    rw->heartbeatCount = 0;
    rw->headGroup = headWR;
    rw->groupCount = 0;
    rw->groupGeneration = 0;
    rw->keptGroupGeneration = 0;
    // A count of -1 means that no group list is kept, as distinct from a list with no entries.
    // destroyWriter puts the same value back before it returns the buffer.
    rw->keptGroupCount = -1;
    rw->keptGroups = nullptr;
    rw->state.batching = p->batchMode;
    rw->state.sessions = p->sessionMode;
    rw->state.submessageProtection = p->securityInfo.protectSubmessages;
    rw->state.messageProtectionWithReceiverMacs = p->securityInfo.protectMessageWithReceiverMacs;
    rw->state.messageProtection = p->securityInfo.messageProtectionKind;
    rw->samplePriority = p->publicationPriority;
    /* The copy keeps the switches and handles; its lists are its own. */
    MIGGeneratorSecurityProperty_initialize(&rw->securityProperty);
    rw->securityProperty.protectSubmessages = p->securityInfo.protectSubmessages;
    rw->securityProperty.protectMessageWithReceiverMacs = p->securityInfo.protectMessageWithReceiverMacs;
    rw->securityProperty.messageProtectionKind = p->securityInfo.messageProtectionKind;
    rw->securityProperty.taintData = p->securityInfo.taintData;
    rw->securityProperty.localHandle = p->securityInfo.localHandle;
    rw->statistics = &rw->statisticsRecord;
    memset(&rw->statisticsRecord, 0, sizeof(rw->statisticsRecord));
    rw->pendingSn = VRAKSequenceNumber{0, 0};
    rw->completedSn = VRAKSequenceNumber{0, 0};
    rw->jobGroup = nullptr;
    // A token bucket is what makes a writer asynchronous here. Without one, jobGroup stays null
    // and destroyWriter has no jobs to end.
    if (ro.tokenBucket != nullptr) {
        ORXEventJobDispatcherParameters groupData;
        memset(&groupData, 0, sizeof(groupData));
        // The completion callback is given the writer's weak reference and the service rather than
        // a pointer to the record. The pair is copied bytewise into the group's parameter, so it
        // must stay trivially copyable and fit into u.bytes.
        const COMMENDBeWriterServiceJobGroupData data{writerWR, s};
        memcpy(groupData.u.bytes, &data, sizeof(data));
        // The writer property limits the outstanding jobs, and at the limit the oldest one not yet
        // started is dropped. The notification flags make the callback hear of destroyed,
        // cancelled and pruned jobs too, so samples that were never sent are also reported to it.
        const ORXEventJobDispatcherGroupProperty groupProperty{
            p->outstandingAsynchronousSampleAllocation, ORX_EVENT_JOB_DISPATCHER_PRUNE_OLDEST_UNSTARTED,
            ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_DESTROYED | ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_CANCELLED |
                ORX_EVENT_JOB_DISPATCHER_NOTIFY_JOB_PRUNED};
        rw->jobGroup =
            ORXEventJobDispatcher_assertGroup(s->parent.facade->jobDispatcher, nullptr,
                                              COMMENDBeWriterService_asynchPubComplete, &groupData, &groupProperty);
        if (rw->jobGroup == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "assert job group");
            // The order matters: the area is finished before the record is removed, and the arrays
            // are freed only after that, so no record in the table refers to freed memory.
            VRAKCursor_finishReadWriteArea(writers);
            if (!VRAKCursor_removeRecord(writers, nullptr, nullptr)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, WRITER_TABLE);
            }
            freeWriterROArrays(s, &ro);
            return 0;
        }
    }
    rw->sampleListener = sampleListener;
    rw->statusListener = statusListener;
    rw->transportPriority = p->transportPriority;
    rw->livelinessPeriod = p->writerDuration;
    rw->livelinessGeneration = 0;
    rw->writeCount = 0;
    // Without a last sequence number from the caller the writer starts at {0, 0}; the second one
    // is handled in the same way.
    rw->lastSn = lastSn != nullptr ? *lastSn : VRAKSequenceNumber{0, 0};
    rw->secondLastSn = secondLastSn != nullptr ? *secondLastSn : VRAKSequenceNumber{0, 0};
    VRAKCursor_finishReadWriteArea(writers);
    // The reference is handed out only here, so after a failure the caller's variable still has
    // its former value.
    if (writerWROut != nullptr) {
        *writerWROut = writerWR;
    }
    return 1;
}

// Changes the transport priority and the liveliness period of an existing writer; everything else
// in the property is ignored and stays as it was at creation. Unlike createWriter, it refuses a
// null property instead of using defaults.
int32_t COMMENDBeWriterService_setWriterProperty(COMMENDWriterService *service, const VRAKWeakReference *writerWR,
                                                 const void *writerProperty, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_setWriterProperty";
    COMMENDBeWriterService *s = self(service);
    const auto *p = static_cast<const COMMENDSrWriterServiceWriterProperty *>(writerProperty);
    if (p == nullptr || writerWR == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    // The writer is found by reference rather than by object id, so a reference that no longer
    // leads to a record ends here with 0.
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    if (rw == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    rw->transportPriority = p->transportPriority;
    rw->livelinessPeriod = p->writerDuration;
    VRAKCursor_finishReadWriteArea(writers);
    return 1;
}

// Takes the writer apart from the inside out: kept list, jobs, read-only arrays, remote readers,
// groups, and last the record. Returns 1 only when all the records are gone. A failure part way
// returns 0 without restoring what was already released.
int32_t COMMENDBeWriterService_destroyWriter(COMMENDWriterService *service, uint32_t writerObjectId,
                                             VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_destroyWriter";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, true, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoKeyEqual(writers, nullptr, &writerObjectId)) {
        logGotoKeyFailure(METHOD_NAME, "0x%08X", writerObjectId);
        return 0;
    }
    // This area stays open until the readers and groups are gone, because removing each reader
    // also updates the writer's security property.
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    if (rw == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    // The cursor yields the read-only area as const, but the arrays it owns have to be released
    // through it.
    auto *ro = const_cast<COMMENDLocalWriterRO *>(
        static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers)));
    ++rw->livelinessGeneration;
    // The count is invalidated before the buffer goes back to the pool, so the record never claims
    // a kept list whose buffer is already returned.
    rw->keptGroupCount = -1;
    if (rw->keptGroups != nullptr) {
        VRAKFastBufferPool_returnBuffer(s->keptGroupPool, rw->keptGroups);
        rw->keptGroups = nullptr;
    }
    // Noted now because the arrays of the read-only area are freed before the groups are walked,
    // and the walk still needs to know whether there are job agents to remove.
    const bool asynchronous = ro->tokenBucket != nullptr;
    if (rw->jobGroup != nullptr) {
        /* Its pending jobs end here; their completions report nothing. */
        rw->sampleListener = nullptr;
        // The handle is moved into a local and cleared in the record before the dispatcher is
        // called. A failed removal is only logged, and the destruction goes on.
        ORXEventJobDispatcherGroup *jobGroup = rw->jobGroup;
        rw->jobGroup = nullptr;
        if (!ORXEventJobDispatcher_removeGroup(s->parent.facade->jobDispatcher, jobGroup, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "remove job group");
        }
    }
    freeWriterROArrays(s, ro);

    /* Remote readers: each releases its destinations once. */
    VRAKCursor *readers = cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, true, METHOD_NAME, worker);
    if (readers == nullptr) {
        return 0;
    }
    // With the writer's object id and four zeros this is the smallest key a reader of this writer
    // can have. For writer 0x103 the walk starts at the first key not below (0x103, 0, 0, 0, 0)
    // and stops at the first one with another writerOid, such as 0x203.
    COMMENDBeWriterServiceRemoteReaderKey readerKey{writerObjectId, {0, 0, 0, 0}};
    if (VRAKCursor_gotoKeyLargerOrEqual(readers, nullptr, &readerKey)) {
        do {
            const auto *key = static_cast<const COMMENDBeWriterServiceRemoteReaderKey *>(VRAKCursor_getKeyFnc(readers));
            if (key == nullptr || key->writerOid != writerObjectId) {
                break;
            }
            auto *reader =
                static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
            if (reader == nullptr) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, REMOTE_READER_TABLE);
                return 0;
            }
            // The endpoint is taken out of the writer's lists while the reader record, which holds
            // the remote security data needed for it, still exists.
            MIGGeneratorSecurityProperty_removeRemoteEndpoint(&rw->securityProperty, &reader->remoteSecurity);
            if (!isNullWR(reader->multicastDestination)) {
                COMMENDFacade_removeDestination(s->parent.facade, nullptr, &reader->multicastDestination, worker);
            }
            // The loop is bounded by the stored count and by the size of the array, so a count
            // above COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX cannot lead past the last
            // entry.
            for (uint32_t i = 0;
                 i < reader->unicastDestinationCount && i < COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX; ++i) {
                COMMENDFacade_removeDestination(s->parent.facade, nullptr, &reader->unicastDestinations[i], worker);
            }
            // The area must be finished before the record is removed. The cursor is then moved on
            // from the place of the removed record, so the walk needs no new search.
            VRAKCursor_finishReadWriteArea(readers);
            if (!VRAKCursor_removeRecord(readers, nullptr, nullptr)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                        REMOTE_READER_TABLE);
                return 0;
            }
        } while (VRAKCursor_gotoNextFnc(readers));
    }

    /* Groups, the head group included; their reader-list nodes go back. */
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, true, METHOD_NAME, worker);
    if (groups == nullptr) {
        return 0;
    }
    // The walk begins at the head group's key and goes only upward, so the head key has to sort
    // before the writer's other group keys; a group sorting below it would be left behind.
    const COMMENDWriterServiceGroupKey headKey = headGroupKey(writerObjectId);
    if (VRAKCursor_gotoKeyLargerOrEqual(groups, nullptr, &headKey)) {
        do {
            const auto *key = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
            if (key == nullptr || key->writerOid != writerObjectId) {
                break;
            }
            auto *group = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups, nullptr));
            if (group == nullptr) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
                return 0;
            }
            // Agents exist only for an asynchronous writer and are removed after the job group
            // they served. If the dispatcher refuses, the group record is kept together with its
            // agent pointer and the function returns 0.
            if (asynchronous && group->jobAgent != nullptr) {
                if (!ORXEventJobDispatcher_removeAgent(s->parent.facade->jobDispatcher, group->jobAgent, worker)) {
                    VRAKCursor_finishReadWriteArea(groups);
                    BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "remove job agent");
                    return 0;
                }
                group->jobAgent = nullptr;
            }
            // The reader-list nodes come from the service's pool, not from the table, so they must
            // be given back before the record that links them disappears.
            releaseGroupReaders(s, group);
            VRAKCursor_finishReadWriteArea(groups);
            if (!VRAKCursor_removeRecord(groups, nullptr, nullptr)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, GROUP_TABLE);
                return 0;
            }
        } while (VRAKCursor_gotoNextFnc(groups));
    }

    // The writer record goes last because rw was still in use during the reader walk. From here on
    // neither rw nor ro may be touched.
    VRAKCursor_finishReadWriteArea(writers);
    if (!VRAKCursor_removeRecord(writers, nullptr, nullptr)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    return 1;
}

// Orders two read-only areas by their raw bytes, pointers and padding included, and reduces the
// result to -1, 0 or 1; a memcmp result of 17, for example, becomes 1. createWriter clears the
// area before filling it, so that padding does not hold random values.
int32_t COMMENDBeWriterServiceWriterRO_compare(const void *left, const void *right) noexcept
{
    const int r = memcmp(left, right, sizeof(COMMENDLocalWriterRO));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // extern "C"
