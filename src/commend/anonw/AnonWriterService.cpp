/* The anonymous writer service: its record, the two tables, writer records
 * and the periodic events.
 *
 * Records and owners:
 * - COMMENDAnonWriterService: made by _new, freed by _delete; owns the
 *   destination-node pool and the two per-worker cursor registrations.
 * - Table "commend anon writer" (key: object id): read-only area
 *   COMMENDAnonWriterRO, read-write area COMMENDAnonWriterRW, which owns
 *   the sender destination group, the skiplist description of its remote
 *   readers and one reference of the domain-broadcast destination.
 * - Table "commend anon remote reader" (key: object id and reader GUID):
 *   read-write area = the reader's destination skiplist
 *   (AnonWriterRemoteReader.cpp).
 *
 * Locks. Both tables live under the service's exclusive area S; a writer
 * record and its remote-reader records under the writer's area W given to
 * createWriter (level above S). Every path takes S before W: createWriter,
 * destroyWriter and assertRemoteReader lock the table and then change
 * records; the send paths open W alone, and a directed or targeted write
 * locks the remote-reader table before it opens W. The sender's areas come
 * after W.
 *
 * Events. Each writer has three timed events (broadcast, domain broadcast,
 * liveliness) on the facade's event generator. A cookie is the writer
 * record's weak reference and the generation the event was posted with;
 * a handler re-arms only while that generation is current, so incrementing
 * it ends every event posted before. A zero period never posts or re-arms
 * (such an event would fire at the same instant for ever).
 */
#include "commend/anonw/AnonWriterService.h"

#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/anonw/AnonWriterService_impl.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/worker/Worker.h"

const struct ORXLogMessage COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s[1] = {{0x2100400, "!add %s to MIG\n"}};
const struct ORXLogMessage COMMEND_LOG_ANONW_FRAGMENTATION_CHECK_FAILURE_xxxx[1] = {
    {0x2100401,
     "[Local Participant: %x %x %x | Local Endpoint %x] check for local writer fragmentation support failed\n"}};
const struct ORXLogMessage COMMEND_LOG_ANONW_NON_ADDRESSABLE_LOCATOR_sxxxx[1] = {
    {0x2100402, "Discovered %s with GUID 0x%08X,0x%08X,0x%08X:0x%08X using a non-addressable locator.\n"
                "This occurs if the transport for the non-addressable locator is not installed and/or enabled in the "
                "local participant.\n"
                "The transport section of the project's user manual lists the transports and how to enable them.\n"}};
const struct ORXLogMessage COMMEND_LOG_ANONW_NO_ADDRESSABLE_LOCATORS_sxxxx[1] = {
    {0x2100403, "The %s with GUID 0x%08X,0x%08X,0x%08X:0x%08X has no addressable locators.\n"
                "A locator is unreachable if its transport is not installed and/or enabled in the local participant.\n"
                "The transport section of the project's user manual lists the transports and how to enable them.\n"}};
const struct ORXLogMessage COMMEND_LOG_ANONW_DIRECTED_DESTINATIONS_CLAMPED_dd[1] = {
    {0x2100404, "directed sample: %d destinations of the remote reader, %d sent to\n"}};

namespace zeph::commend::detail {

bool isZero(const ORXNtpTime &t) { return t.sec == 0 && t.frac == 0; }

bool isInfinitePeriod(const ORXNtpTime &t) { return t.sec >= (int64_t)0xFFFFFFFF; }

ORXNtpTime deadline(const ORXNtpTime &now, const ORXNtpTime &period)
{
    ORXNtpTime result;
    if (isInfinitePeriod(now) || isInfinitePeriod(period)) {
        ORXNtpTime_setInfinite(&result);
        return result;
    }
    ORXNtpTime_add(&result, &now, &period);
    return result;
}

VRAKCursor *startCursor(VRAKCursorPerWorker *cursors, const char *table, bool lock, const char *method,
                        VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursors, &cursor, nullptr, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

bool openWriter(COMMENDAnonWriterService *service, WriterRecord *record, const VRAKWeakReference *writerWR,
                bool quietStale, const char *method, VRAKWorker *worker)
{
    record->cursor = startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, false, method, worker);
    if (record->cursor == nullptr) {
        return false;
    }
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    if (!VRAKCursor_gotoWeakReference(record->cursor, &reason, writerWR)) {
        if (!quietStale) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                      COMMEND_ANON_WRITER_TABLE_NAME);
        }
        closeWriter(record);
        return false;
    }
    const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(record->cursor));
    record->ro = static_cast<const COMMENDAnonWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(record->cursor));
    record->rw = key != nullptr && record->ro != nullptr
                     ? static_cast<COMMENDAnonWriterRW *>(VRAKCursor_modifyReadWriteArea(record->cursor, nullptr))
                     : nullptr;
    if (record->rw == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, COMMEND_ANON_WRITER_TABLE_NAME);
        closeWriter(record);
        return false;
    }
    record->objectId = *key;
    return true;
}

void closeWriter(WriterRecord *record)
{
    if (record->cursor != nullptr) {
        VRAKCursor_finish(record->cursor); // leaves the record area when it was opened
        record->cursor = nullptr;
    }
    record->rw = nullptr;
}

void locatorInfo(ORXNetioLocatorInfo *info, const ORXNetioLocator *locator, const COMMENDAnonWriterRO *ro,
                 const COMMENDAnonWriterRW *rw)
{
    memset(info, 0, sizeof(*info));
    info->locator = *locator; // shallow: the sender copies what it keeps
    info->transport_priority = rw->transportPriority;
    info->aliasList = *aliasList(ro);
}

} // namespace zeph::commend::detail

using namespace zeph::commend::detail;

namespace {

/* The slots this service fills; the statistics, matched-destination and
 * filter-invalidation operations are not supported. */
const COMMENDWriterService ANON_WRITER_SERVICE_SLOTS = {
    .createWriter = COMMENDAnonWriterService_createWriter,
    .setWriterProperty = COMMENDAnonWriterService_setWriterProperty,
    .destroyWriter = COMMENDAnonWriterService_destroyWriter,
    .assertRemoteReader = COMMENDAnonWriterService_assertRemoteReader,
    .removeRemoteReader = COMMENDAnonWriterService_removeRemoteReader,
    .invalidateRemoteReaderFilter = nullptr,
    .write = COMMENDAnonWriterService_write,
    .stateChanged = COMMENDAnonWriterService_stateChanged,
    .assertLiveliness = COMMENDAnonWriterService_assertLiveliness,
    .shutdown = COMMENDAnonWriterService_shutdown,
    .deleteService = COMMENDAnonWriterService_delete,
    .getMatchedDestinations = nullptr,
    .getLocalWriterStatistics = nullptr,
    .getMatchedSubscriptionStatistics = nullptr,
    .getMatchedSubscriptionStatisticsByLocator = nullptr,
    .setLocalWriterStatistics = nullptr,
    .setMatchedSubscriptionStatistics = nullptr,
    .setMatchedSubscriptionStatisticsByLocator = nullptr,
    .transportPluginPool = nullptr,
    .database = nullptr,
    .facade = nullptr,
};

const char *const ACTIVITY_CREATE_FORMAT = "CREATE DW 0x%08X";

COMMENDAnonWriterService *serviceOf(COMMENDWriterService *service)
{
    return reinterpret_cast<COMMENDAnonWriterService *>(service);
}

bool locatorValid(const ORXNetioLocator &l) { return l.kind != ORX_NETIO_LOCATOR_KIND_INVALID; }

void invalidLocator(ORXNetioLocator *l)
{
    memset(l, 0, sizeof(*l));
    l->kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

bool sameLocator(const ORXNetioLocator &a, const ORXNetioLocator &b) { return ORXNetioLocator_compare(&a, &b) == 0; }

bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

/* Posts one event of a writer at now + period (period zero: at now). */
bool postEvent(COMMENDAnonWriterService *service, COMMENDAnonWriterServiceEventListener *listener,
               const VRAKWeakReference &writerWR, uint32_t generation, const ORXNtpTime &period, uint32_t objectId,
               const char *method)
{
    ORXNtpTime now = {0, 0};
    if (!ORXClock_getTime(clock(service->parent.facade), &now)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_GET_FAILURE_s, "time");
        return false;
    }
    const ORXNtpTime time = deadline(now, period);
    const ORXNtpTime snooze = {0, 0};
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &writerWR, sizeof(writerWR));
    memcpy(cookie.u.bytes + sizeof(writerWR), &generation, sizeof(generation));
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.entityWord = objectId;
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
    activity.activityResource.resource.format = ACTIVITY_CREATE_FORMAT;
    activity.activityResource.parameterStorage[0] = objectId;
    activity.activityResource.resource.params = activity.activityResource.parameterStorage;
    if (!ORXEventGenerator_postEvent(eventGenerator(service->parent.facade), &time, &snooze, &listener->parent, &cookie,
                                     0, &activity)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

/* Adds the domain-broadcast destination of locator; on success stores it
 * and (with fragmentation) its largest message. false only when the size
 * query fails; a failed add leaves the writer without the destination. */
bool addDomainBroadcastDestination(COMMENDAnonWriterService *service, const COMMENDAnonWriterRO *ro,
                                   COMMENDAnonWriterRW *rw, const ORXNetioLocator &locator, bool *added,
                                   const char *method, VRAKWorker *worker)
{
    *added = false;
    ORXNetioLocatorInfo info;
    locatorInfo(&info, &locator, ro, rw);
    VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!ORXNetioSender_addDestination(sender(service->parent.facade), nullptr, nullptr, nullptr, 0, &destination,
                                       nullptr, &info, 1, worker)) {
        ANONW_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_CREATION_FAILURE_s,
                  "domain broadcast multicast destination");
        invalidLocator(&rw->domainBroadcastLocator);
        rw->domainBroadcastDestination = VRAK_WEAK_REFERENCE_INITIALIZER;
        return true;
    }
    rw->domainBroadcastDestination = destination;
    rw->domainBroadcastLocator = locator;
    rw->domainBroadcastLocator.hostname = nullptr; // the record keeps no heap string
    *added = true;
    if (fragmentationEnabled(ro)) {
        int32_t gather = 0;
        if (!ORXNetioSender_queryLeastCommonCapability(sender(service->parent.facade),
                                                       &rw->domainBroadcastMessageSizeMax, &gather, nullptr,
                                                       &rw->domainBroadcastDestination, 1, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "determine max message size");
            return false;
        }
    }
    return true;
}

void removeDomainBroadcastDestination(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *rw, VRAKWorker *worker)
{
    if (rw->domainBroadcastDestination.manager != nullptr) {
        removeDestination(service->parent.facade, nullptr, &rw->domainBroadcastDestination, worker);
    }
    rw->domainBroadcastDestination = VRAK_WEAK_REFERENCE_INITIALIZER;
    invalidLocator(&rw->domainBroadcastLocator);
}

/* Frees what a writer record owns when the record goes without
 * destroyWriter (the tables removed at shutdown). */
void finalizeWriterRecord(void *param, const void *, const void *, void *readWriteArea, VRAKWorker *)
{
    auto *service = static_cast<COMMENDAnonWriterService *>(param);
    auto *rw = static_cast<COMMENDAnonWriterRW *>(readWriteArea);
    if (rw == nullptr) {
        return;
    }
    if (rw->skiplistDescription.createNodeParam != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&rw->skiplistDescription);
        memset(&rw->skiplistDescription, 0, sizeof(rw->skiplistDescription));
    }
    if (rw->destinationGroup != nullptr && service != nullptr && service->parent.facade != nullptr) {
        ORXNetioSender_destroyDestinationGroup(sender(service->parent.facade), rw->destinationGroup);
        rw->destinationGroup = nullptr;
    }
}

/* Area orders of the two tables: octet by octet; the writer read-only
 * area's two last words (its own flags) as signed integers. */
int compareWriterRO(const void *a, const void *b)
{
    const size_t head = offsetof(COMMENDAnonWriterRO, sendsDataPeriodically);
    const int octets = memcmp(a, b, head);
    if (octets != 0) {
        return octets < 0 ? -1 : 1;
    }
    const auto *x = static_cast<const COMMENDAnonWriterRO *>(a);
    const auto *y = static_cast<const COMMENDAnonWriterRO *>(b);
    if (x->sendsDataPeriodically != y->sendsDataPeriodically) {
        return x->sendsDataPeriodically < y->sendsDataPeriodically ? -1 : 1;
    }
    if (x->periodicEventsDisabled != y->periodicEventsDisabled) {
        return x->periodicEventsDisabled < y->periodicEventsDisabled ? -1 : 1;
    }
    return 0;
}

template <typename Area>
int compareOctets(const void *a, const void *b)
{
    const int octets = memcmp(a, b, sizeof(Area));
    return octets < 0 ? -1 : (octets > 0 ? 1 : 0);
}

void printNothing(const void *, const char *, int32_t) {}

void copyWriterState(COMMENDAnonWriterRW *rw)
{
    memset(&rw->writerState, 0, sizeof(rw->writerState));
    rw->writerState.submessageProtection = rw->securityProperty.protectSubmessages;
    rw->writerState.messageProtectionWithReceiverMacs = rw->securityProperty.protectMessageWithReceiverMacs;
    rw->writerState.messageProtection = rw->securityProperty.messageProtectionKind != 0 ? 1 : 0;
}

/* The events a new writer starts with. */
bool postInitialEvents(COMMENDAnonWriterService *service, const COMMENDAnonWriterRO &ro, const COMMENDAnonWriterRW &rw,
                       const VRAKWeakReference &writerWR, uint32_t objectId, const char *method)
{
    if (ro.periodicEventsDisabled) {
        return true;
    }
    if (!isInfinitePeriod(rw.broadcastPeriod) &&
        !postEvent(service, &service->broadcastListener, writerWR, rw.broadcastGeneration, rw.broadcastPeriod, objectId,
                   method)) {
        return false;
    }
    if (!isZero(rw.domainBroadcastPeriod) && !isInfinitePeriod(rw.domainBroadcastPeriod) &&
        rw.domainBroadcastDestination.manager != nullptr &&
        !postEvent(service, &service->domainBroadcastListener, writerWR, rw.domainBroadcastGeneration,
                   rw.domainBroadcastPeriod, objectId, method)) {
        return false;
    }
    if (!isZero(rw.livelinessPeriod) && !isInfinitePeriod(rw.livelinessPeriod) &&
        !postEvent(service, &service->livelinessListener, writerWR, rw.livelinessGeneration, rw.livelinessPeriod,
                   objectId, method)) {
        return false;
    }
    return true;
}

} // namespace

extern "C" {

void COMMENDAnonWriterServiceWriterProperty_initialize(struct COMMENDAnonWriterServiceWriterProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->local.endianness = MIG_GENERATOR_ENDIANNESS_DEFAULT;
    ORXNtpTime_setInfinite(&property->livelinessPeriod);
    property->livelinessPeriod.frac = 0xFFFFFFFFu;
    MIGGeneratorSecurityProperty_initialize(&property->securityProperty);
    property->sendsDataPeriodically = 1;
    property->broadcastPeriod.sec = 30;
    invalidLocator(&property->domainBroadcastLocator);
}

struct COMMENDAnonWriterService *
COMMENDAnonWriterService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                             const struct COMMENDAnonWriterServiceTableProperty *tableProperty,
                             struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_new";
    if (database == nullptr || facade == nullptr || tableProperty == nullptr || exclusiveArea == nullptr ||
        worker == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDAnonWriterService *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, struct COMMENDAnonWriterService)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                  (int)sizeof(struct COMMENDAnonWriterService));
        return nullptr;
    }
    memset(s, 0, sizeof(*s));
    s->parent = ANON_WRITER_SERVICE_SLOTS;
    s->parent.facade = facade;
    s->livelinessListener = {{COMMENDAnonWriterService_onLivelinessEvent}, s};
    s->broadcastListener = {{COMMENDAnonWriterService_onBroadcastEvent}, s};
    s->domainBroadcastListener = {{COMMENDAnonWriterService_onDomainBroadcastEvent}, s};
    s->writerTable = VRAK_WEAK_REFERENCE_INITIALIZER;
    s->remoteReaderTable = VRAK_WEAK_REFERENCE_INITIALIZER;

    /* Nodes are taken and given back by presentation-layer threads under the
     * remote-reader table's lock; the pool still guards itself so that no
     * path depends on that. */
    VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth = {2, -1, -1};
    poolProperty.multiThreadedAccess = 1;
    s->destinationPool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(COMMENDAnonWriterServiceDestinationWR), 8,
                                                          nullptr, nullptr, nullptr, nullptr, &poolProperty,
                                                          "struct COMMENDAnonWriterServiceDestinationWR", 0);
    if (s->destinationPool == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "destination pool");
    }

    VRAKOrderedDataType writerKey, writerRo, writerRw, readerKey, readerRw;
    VRAKOrderedDataType_define(&writerKey, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    VRAKOrderedDataType_define(&writerRo, (int32_t)sizeof(COMMENDAnonWriterRO), (int32_t)alignof(COMMENDAnonWriterRO),
                               compareWriterRO, printNothing);
    VRAKOrderedDataType_define(&writerRw, (int32_t)sizeof(COMMENDAnonWriterRW), (int32_t)alignof(COMMENDAnonWriterRW),
                               compareOctets<COMMENDAnonWriterRW>, printNothing);
    VRAKOrderedDataType_define(&readerKey, (int32_t)sizeof(COMMENDAnonWriterRemoteReaderKey),
                               (int32_t)alignof(COMMENDAnonWriterRemoteReaderKey), VRAKOrderedDataType_compareFiveUInt,
                               nullptr);
    VRAKOrderedDataType_define(&readerRw, (int32_t)sizeof(VRAKSkiplist), (int32_t)alignof(VRAKSkiplist),
                               compareOctets<VRAKSkiplist>, printNothing);
    /* Both tables hash on the writer's object id: a writer's remote readers
     * share a bucket, in key order, which is how destroyWriter finds them. */
    const VRAKHashedSkiplistProperty writerHash = {VRAKHash_hashSimpleInt, tableProperty->writerTable.bucketCount};
    const VRAKHashedSkiplistProperty readerHash = {VRAKHash_hashSimpleInt,
                                                   tableProperty->remoteReaderTable.bucketCount};
    const VRAKFastBufferPoolGrowthProperty writerGrowth = {
        tableProperty->writerTable.initial, tableProperty->writerTable.maximal, tableProperty->writerTable.increment};
    const VRAKFastBufferPoolGrowthProperty readerGrowth = {tableProperty->remoteReaderTable.initial,
                                                           tableProperty->remoteReaderTable.maximal,
                                                           tableProperty->remoteReaderTable.increment};
    if (!VRAKDatabase_createTable(database, &s->writerTable, COMMEND_ANON_WRITER_TABLE_NAME, &writerKey, &writerRo,
                                  &writerRw, &writerHash, exclusiveArea, nullptr, nullptr, finalizeWriterRecord, s,
                                  &writerGrowth, s, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto fail;
    }
    s->parent.database = database;
    if (!VRAKDatabase_createTable(database, &s->remoteReaderTable, COMMEND_ANON_REMOTE_READER_TABLE_NAME, &readerKey,
                                  nullptr, &readerRw, &readerHash, exclusiveArea, nullptr, nullptr, nullptr, nullptr,
                                  &readerGrowth, s, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        goto fail;
    }
    s->writerCursors = VRAKDatabase_createCursorPerWorker(database, &s->writerTable);
    s->remoteReaderCursors = VRAKDatabase_createCursorPerWorker(database, &s->remoteReaderTable);
    if (s->writerCursors == nullptr || s->remoteReaderCursors == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        goto fail;
    }
    return s;

fail:
    COMMENDAnonWriterService_shutdown(&s->parent, worker);
    COMMENDAnonWriterService_delete(&s->parent, worker);
    return nullptr;
}

int32_t COMMENDAnonWriterService_createWriter(
    struct COMMENDWriterService *serviceIn, struct VRAKWeakReference *writerWROut, uint32_t writerObjectId,
    const struct COMMENDWriterSampleListener *sampleListener, const struct COMMENDWriterActivityListener *,
    const struct COMMENDWriterStatusListener *, const void *writerCookie, const void *propertyIn,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
    const struct VRAKSequenceNumber *secondFirstSn, const struct VRAKSequenceNumber *secondLastSn, void *,
    struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_createWriter";
    /* A null sample listener marks a writer being destroyed: write,
     * stateChanged and assertRemoteReader then fail and its broadcasts stop,
     * all without a word. A writer made without one would be that writer
     * from birth, so it is refused here, aloud. */
    if (serviceIn == nullptr || sampleListener == nullptr || exclusiveArea == nullptr || worker == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    COMMENDAnonWriterService *service = serviceOf(serviceIn);
    const auto *given = static_cast<const COMMENDAnonWriterServiceWriterProperty *>(propertyIn);
    COMMENDAnonWriterServiceWriterProperty defaults;
    if (given == nullptr) {
        COMMENDAnonWriterServiceWriterProperty_initialize(&defaults);
        given = &defaults;
    }
    const COMMENDAnonWriterServiceWriterProperty &property = *given;

    VRAKCursor *cursor = startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    bool groupMade = false;
    bool descriptionMade = false;
    bool domainAdded = false;
    COMMENDAnonWriterRO ro;
    COMMENDAnonWriterRW rw;
    memset(&ro, 0, sizeof(ro));
    memset(&rw, 0, sizeof(rw));
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    const VRAKSequenceNumber zeroOne = {0, 1};
    const VRAKSequenceNumber zeroZero = {0, 0};

    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &writerObjectId)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        goto done;
    }
    rw.transportPriority = property.transportPriority;
    rw.livelinessPeriod = property.livelinessPeriod;
    rw.firstSn = firstSn != nullptr ? *firstSn : zeroOne;
    rw.lastSn = lastSn != nullptr ? *lastSn : zeroZero;
    rw.secondFirstSn = secondFirstSn != nullptr ? *secondFirstSn : zeroOne;
    rw.secondLastSn = secondLastSn != nullptr ? *secondLastSn : zeroOne;
    rw.broadcastPeriod = property.broadcastPeriod;
    rw.sampleListener = sampleListener;
    rw.securityProperty = property.securityProperty;
    rw.domainBroadcastPeriod = property.domainBroadcastPeriod;
    invalidLocator(&rw.domainBroadcastLocator);
    rw.domainBroadcastDestination = VRAK_WEAK_REFERENCE_INITIALIZER;
    rw.lastRemoteReader = VRAK_WEAK_REFERENCE_INITIALIZER;
    copyWriterState(&rw);

    if (!VRAKSkiplist_newDefaultAllocator(&rw.skiplistDescription,
                                          (uint8_t)ORXOsapiUtility_log2(COMMEND_ANON_WRITER_SKIPLIST_EXPECTED_NODES, 0),
                                          8)) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                        "skip list description");
        goto done;
    }
    descriptionMade = true;
    rw.destinationGroup = ORXNetioSender_createDestinationGroup(sender(service->parent.facade));
    if (rw.destinationGroup == nullptr) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "destination group");
        goto done;
    }
    groupMade = true;

    /* Without transport encapsulations the area owns no array and no pool,
     * so the record needs no finalization of it later. */
    if (!COMMENDLocalWriterRO_init(&ro.local, service->parent.facade, nullptr, writerObjectId, &property.local, 1,
                                   worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "local writer ro");
        COMMENDLocalWriterRO_finalize(&ro.local, nullptr);
        goto done;
    }
    if (writerCookie != nullptr) {
        memcpy(ro.local.writerCookie, writerCookie, sizeof(ro.local.writerCookie));
    }
    ro.sendsDataPeriodically = property.sendsDataPeriodically;
    ro.periodicEventsDisabled = isZero(property.broadcastPeriod) ? 1 : 0;

    if (!isZero(property.broadcastPeriod) && locatorValid(property.domainBroadcastLocator) &&
        !addDomainBroadcastDestination(service, &ro, &rw, property.domainBroadcastLocator, &domainAdded, METHOD_NAME,
                                       worker)) {
        goto done;
    }

    if (!VRAKCursor_assertAndReplaceRecord(cursor, &reason, &exists, &writerWR, &writerObjectId, &ro, &rw,
                                           exclusiveArea) ||
        exists) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    /* The record owns the group, the description and the destination now. */
    groupMade = descriptionMade = domainAdded = false;
    if (writerWROut != nullptr) {
        *writerWROut = writerWR;
    }
    ok = postInitialEvents(service, ro, rw, writerWR, writerObjectId, METHOD_NAME) ? 1 : 0;

done:
    if (domainAdded) {
        removeDomainBroadcastDestination(service, &rw, worker);
    }
    if (groupMade) {
        ORXNetioSender_destroyDestinationGroup(sender(service->parent.facade), rw.destinationGroup);
    }
    if (descriptionMade) {
        VRAKSkiplist_deleteDefaultAllocator(&rw.skiplistDescription);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t COMMENDAnonWriterService_setWriterProperty(struct COMMENDWriterService *serviceIn,
                                                   const struct VRAKWeakReference *writerWR, const void *propertyIn,
                                                   struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_setWriterProperty";
    COMMENDAnonWriterService *service = serviceOf(serviceIn);
    const auto *property = static_cast<const COMMENDAnonWriterServiceWriterProperty *>(propertyIn);
    if (property == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterRecord w;
    if (!openWriter(service, &w, writerWR, false, METHOD_NAME, worker)) {
        return 0;
    }
    COMMENDAnonWriterRW *rw = w.rw;
    int32_t ok = 0;
    if (!w.ro->periodicEventsDisabled) {
        if (!sameTime(property->broadcastPeriod, rw->broadcastPeriod)) {
            ++rw->broadcastGeneration;
            if (!isZero(property->broadcastPeriod) && !isInfinitePeriod(property->broadcastPeriod) &&
                !postEvent(service, &service->broadcastListener, *writerWR, rw->broadcastGeneration,
                           property->broadcastPeriod, w.objectId, METHOD_NAME)) {
                goto done;
            }
        }
        bool added = false;
        if (!sameLocator(property->domainBroadcastLocator, rw->domainBroadcastLocator)) {
            if (locatorValid(rw->domainBroadcastLocator)) {
                removeDomainBroadcastDestination(service, rw, worker);
                ++rw->domainBroadcastGeneration;
            }
            if (locatorValid(property->domainBroadcastLocator) &&
                !addDomainBroadcastDestination(service, w.ro, rw, property->domainBroadcastLocator, &added, METHOD_NAME,
                                               worker)) {
                goto done;
            }
        }
        if (rw->domainBroadcastDestination.manager != nullptr &&
            (added || !sameTime(property->domainBroadcastPeriod, rw->domainBroadcastPeriod))) {
            ++rw->domainBroadcastGeneration;
            if (!isZero(property->domainBroadcastPeriod) && !isInfinitePeriod(property->domainBroadcastPeriod)) {
                /* At once: the first domain broadcast goes out now. */
                const ORXNtpTime now = {0, 0};
                rw->domainBroadcastPeriod = property->domainBroadcastPeriod;
                if (!postEvent(service, &service->domainBroadcastListener, *writerWR, rw->domainBroadcastGeneration,
                               now, w.objectId, METHOD_NAME)) {
                    goto done;
                }
            }
        }
    }
    rw->domainBroadcastPeriod = property->domainBroadcastPeriod;
    if (!w.ro->periodicEventsDisabled && !sameTime(property->livelinessPeriod, rw->livelinessPeriod)) {
        ++rw->livelinessGeneration;
        if (!isZero(property->livelinessPeriod) && !isInfinitePeriod(property->livelinessPeriod) &&
            !postEvent(service, &service->livelinessListener, *writerWR, rw->livelinessGeneration,
                       property->livelinessPeriod, w.objectId, METHOD_NAME)) {
            goto done;
        }
    }
    rw->transportPriority = property->transportPriority;
    rw->livelinessPeriod = property->livelinessPeriod;
    rw->broadcastPeriod = property->broadcastPeriod;
    ok = 1;
done:
    closeWriter(&w);
    return ok;
}

int32_t COMMENDAnonWriterService_destroyWriter(struct COMMENDWriterService *serviceIn, uint32_t writerObjectId,
                                               struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_destroyWriter";
    COMMENDAnonWriterService *service = serviceOf(serviceIn);
    VRAKCursor *cursor = nullptr;
    VRAKCursor *readers = nullptr;
    COMMENDAnonWriterRW *rw = nullptr;
    int32_t ok = 0;
    COMMENDAnonWriterRemoteReaderKey first;
    memset(&first, 0, sizeof(first));
    first.writerObjectId = writerObjectId;

    cursor = startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &writerObjectId)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    rw = static_cast<COMMENDAnonWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    ++rw->livelinessGeneration;
    ++rw->broadcastGeneration;
    rw->sampleListener = nullptr;

    readers =
        startCursor(service->remoteReaderCursors, COMMEND_ANON_REMOTE_READER_TABLE_NAME, true, METHOD_NAME, worker);
    if (readers == nullptr) {
        goto done;
    }
    /* A writer's remote readers share one bucket in key order: take the
     * first at or after (writer, zero GUID) until another writer's comes. */
    while (VRAKCursor_gotoKeyLargerOrEqual(readers, nullptr, &first)) {
        const auto *key = static_cast<const COMMENDAnonWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(readers));
        if (key == nullptr || key->writerObjectId != writerObjectId) {
            break;
        }
        if (!removeRemoteReaderRecord(service, rw, readers, METHOD_NAME, worker)) {
            goto done;
        }
    }

    ++rw->domainBroadcastGeneration;
    removeDomainBroadcastDestination(service, rw, worker);
    VRAKSkiplist_deleteDefaultAllocator(&rw->skiplistDescription);
    memset(&rw->skiplistDescription, 0, sizeof(rw->skiplistDescription));
    ORXNetioSender_destroyDestinationGroup(sender(service->parent.facade), rw->destinationGroup);
    rw->destinationGroup = nullptr;
    VRAKCursor_finishReadWriteArea(cursor);
    rw = nullptr;
    if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    ok = 1;
done:
    if (readers != nullptr) {
        VRAKCursor_finish(readers);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t
COMMENDAnonWriterService_stateChanged(struct COMMENDWriterService *serviceIn, const struct VRAKWeakReference *writerWR,
                                      const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
                                      const struct VRAKSequenceNumber *secondFirstSn,
                                      const struct VRAKSequenceNumber *secondLastSn, struct VRAKWorker *worker) noexcept
{
    WriterRecord w;
    if (!openWriter(serviceOf(serviceIn), &w, writerWR, false, "COMMENDAnonWriterService_stateChanged", worker)) {
        return 0;
    }
    int32_t ok = 0;
    if (w.rw->sampleListener != nullptr) {
        w.rw->firstSn = *firstSn;
        w.rw->lastSn = *lastSn;
        w.rw->secondFirstSn = *secondFirstSn;
        w.rw->secondLastSn = *secondLastSn;
        ok = 1;
    }
    closeWriter(&w);
    return ok;
}

int32_t COMMENDAnonWriterService_getDestinationCount(struct COMMENDAnonWriterService *service, uint32_t writerObjectId,
                                                     struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_getDestinationCount";
    VRAKCursor *cursor =
        startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, false, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return -1;
    }
    int32_t count = -1;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &writerObjectId)) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "anonw wr");
    } else {
        auto *rw = static_cast<COMMENDAnonWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "writer rw");
        } else {
            count = rw->destinationGroup != nullptr ? VRAKInlineList_getSize(&rw->destinationGroup->list) : 0;
        }
    }
    VRAKCursor_finish(cursor);
    return count;
}

void COMMENDAnonWriterService_shutdown(struct COMMENDWriterService *serviceIn, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_shutdown";
    COMMENDAnonWriterService *service = serviceOf(serviceIn);
    if (service == nullptr || service->parent.database == nullptr) {
        return;
    }
    struct Table {
        VRAKCursorPerWorker *cursors;
        VRAKWeakReference *table;
        const char *name;
    } tables[2] = {{service->writerCursors, &service->writerTable, COMMEND_ANON_WRITER_TABLE_NAME},
                   {service->remoteReaderCursors, &service->remoteReaderTable, COMMEND_ANON_REMOTE_READER_TABLE_NAME}};
    for (Table &t : tables) {
        if (t.table->manager == nullptr) {
            continue;
        }
        VRAKCursor *cursor = nullptr;
        if (t.cursors == nullptr) {
            /* Construction failed before the cursors: remove it directly. */
            if (!VRAKDatabase_removeTable(service->parent.database, t.table, worker)) {
                ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, t.name);
            }
            continue;
        }
        cursor = startCursor(t.cursors, t.name, true, METHOD_NAME, worker);
        if (cursor == nullptr) {
            continue;
        }
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeTable(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, t.name);
        }
        VRAKCursor_finish(cursor);
    }
}

void COMMENDAnonWriterService_delete(struct COMMENDWriterService *serviceIn, struct VRAKWorker *worker) noexcept
{
    COMMENDAnonWriterService *service = serviceOf(serviceIn);
    if (service == nullptr) {
        return;
    }
    if (service->parent.database != nullptr) {
        if (service->writerCursors != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(service->parent.database, service->writerCursors, worker);
        }
        if (service->remoteReaderCursors != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(service->parent.database, service->remoteReaderCursors, worker);
        }
    }
    if (service->destinationPool != nullptr) {
        VRAKFastBufferPool_delete(service->destinationPool);
    }
    memset(service, 0, sizeof(*service));
    ORXOsapiHeap_freeStructure(service);
}

} // extern "C"
