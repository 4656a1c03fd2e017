/* Writer records of the reliable writer service: creating, reconfiguring
 * and destroying a writer, liveliness, and the list of its destinations.
 *
 * A writer's record is inserted under the writer's exclusive area and its
 * read-write area is changed only inside it. Every operation takes the
 * tables through a CursorScope, so in the one order writer, group, remote
 * reader, locator, stats locator. */
#include "commend/srw/SrWriterService_impl.h"

#include <stdio.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "netio/sender/Sender.h"
#include "osapi/memory/Heap.h"

using namespace zeph::commend::detail;

namespace {

// Builds, alters and takes down the writer records that the send and acknowledgement machinery
// works from. Creation copies and checks the property, builds the read-only area with its pools,
// puts the record in the writer table, fills the read-write area, and then posts the events that
// drive heartbeats. Once the record is in the table, a failed creation is undone through
// destroyWriter, so that function has to cope with a writer that is only partly set up. The
// listeners in the read-write area double as the sign of life: destroyWriter nulls them, and
// assertLiveliness refuses a writer without them. Operations on an existing writer find it by weak
// reference, while creation and destruction go by object id.
const char *const kWriterTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER;

/* Job groups of an asynchronous writer: kinds 0 (samples), 1 (repaired
 * samples), 2 (repaired fragments). */
constexpr int32_t kJobGroupKinds = 3;


// Returns the address of the slot, not the group, so that srwAssertJobGroups can store into it and
// destroyWriter can null it through the same mapping. A kind other than 0 or 1 falls through to
// the fragment slot, so a fourth kind would need its own branch here as well as a larger
// kJobGroupKinds.
ORXEventJobDispatcherGroup **srwJobGroup(COMMENDSrWriterServiceWriterRW *rw, int32_t kind)
{
    return kind == 0 ? &rw->jobGroup : (kind == 1 ? &rw->repairSampleJobGroup : &rw->repairFragmentJobGroup);
}

bool srwIsZero(const ORXNtpTime &t) { return t.sec == 0 && t.frac == 0; }

// Picks the one period that drives the periodic heartbeat. The zero checks in createWriter and
// setWriterProperty go through it, so the period not in use is not tested there. The result refers
// into p and lasts no longer than p does.
const ORXNtpTime &srwCurrentPeriod(const COMMENDSrWriterServiceWriterProperty &p)
{
    return p.useFastHeartbeat ? p.fastHeartbeatPeriod : p.heartbeatPeriod;
}

void srwFillLocalWriterProperty(COMMENDLocalWriterProperty *l, const COMMENDSrWriterServiceWriterProperty &p)
{
    // Clearing first means that a field of the local writer property which is not assigned below
    // stays zero. A field added to that structure therefore needs a line here before a writer's
    // setting reaches it.
    memset(l, 0, sizeof *l);
    l->keyed = p.filterRestriction;
    l->aliasList = p.aliasList;
    l->gapEnabled = p.gapEnabled;
    l->fragmentationEnabled = p.fragmentationEnabled;
    l->largeDataFormat = p.useLargeDataFormat;
    // The sense is inverted: the writer property says that fragmenting below the transport MTU is
    // wanted, the local writer stores that it is disabled. A property value of 1 gives 0 here, and
    // 0 gives 1.
    l->fragmentBelowTransportMtuDisabled = p.fragmentBelowTransportMtu ? 0 : 1;
    l->largeMessageTransport = p.multiChannelOrTopicQuery;
    l->tokenBucket = p.tokenBucket;
    l->publicationThread = p.publicationThread;
    l->asyncSizeLimit = p.asyncSizeLimit;
    l->asyncPublishMode = p.asyncPublishMode;
    l->limitFragmentToSizeLimit = p.limitFragmentToSizeLimit;
    l->encapsulationInfoCount = p.encapsulationInfoCount;
    l->encapsulationInfos = p.encapsulationInfos;
    l->transportEncapsulationCount = p.transportEncapsulationCount;
    l->transportEncapsulations = p.transportEncapsulations;
    l->fixedProtocolOverhead = p.fixedProtocolOverhead;
    l->udpv4ShmemPreference = p.udpv4ShmemPreference;
    l->udpv6ShmemPreference = p.udpv6ShmemPreference;
    l->furtherValue = p.furtherValue;
    l->endianness = p.endianness;
}

/* The writer's read-only area, with its pools. */
bool srwBuildWriterRO(COMMENDSrWriterService *s, COMMENDSrWriterServiceWriterRO *ro, uint32_t objectId,
                      const void *writerCookie, const COMMENDSrWriterServiceWriterProperty &p, bool defaults,
                      VRAKExclusiveArea *writerEA, const char *method, VRAKWorker *worker)
{
    // Fills an area that the caller still owns: on false, whatever was built has been given back
    // already and the caller just returns. The clearing comes first because the later failure
    // paths hand the whole area to finalizeWriterRO, and a pool not yet made must read as null
    // there.
    memset(ro, 0, sizeof *ro);
    COMMENDLocalWriterProperty local;
    srwFillLocalWriterProperty(&local, p);
    /* A writer made from the defaults names no transports: its
     * encapsulation lists stay empty rather than failing the creation. */
    if (!COMMENDLocalWriterRO_init(&ro->localWriter, s->base.facade, &s->base.transportPluginPool, objectId, &local,
                                   defaults ? 1 : 0, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_INIT_FAILURE_s, "local writer ro");
        // No pool exists at this point, so just the local writer part is finalized. The failure
        // paths further down use finalizeWriterRO for the whole area instead.
        COMMENDLocalWriterRO_finalize(&ro->localWriter, s->base.transportPluginPool);
        return false;
    }
    // The cookie is optional. When it is given, COMMEND_WRITER_COOKIE_SIZE bytes are read from it
    // whatever its real type, so the caller's buffer must be at least that long.
    if (writerCookie != nullptr) memcpy(ro->localWriter.writerCookie, writerCookie, COMMEND_WRITER_COOKIE_SIZE);
    ro->pushOnWrite = p.pushOnWrite;
    ro->disablePositiveAcks = p.disablePositiveAcks;
    ro->inactivateNonprogressingReaders = p.inactivateNonprogressingReaders;
    ro->disablePreemptiveHeartbeat = p.disablePreemptiveHeartbeat;
    ro->writerExclusiveArea = writerEA;
    ro->reservedSetting = p.reservedSetting;
    ro->pushPullResizeRule = p.pushPullResizeRule;
    ro->groupResetEnabled = p.groupResetEnabled;
    ro->skipGapSearchAfterRepair = p.skipGapSearchAfterRepair;
    ro->disableRepairOptimizationWithWriterDepth = p.disableRepairOptimizationWithWriterDepth;
    VRAKFastBufferPoolProperty pool = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // Each buffer of this pool has room for one reference fewer than the threshold: a threshold of
    // 3 gives buffers of 2 references, 10 gives 9. At 2 or below no pool is made and
    // requestReadersPool stays null, which is why destroyWriter tests it before returning a
    // buffer.
    if (p.multicastRepairThreshold >= 3) {
        pool.growth = {4, -1, 4};
        pool.multiThreadedAccess = 1;
        ro->requestReadersPool = VRAKFastBufferPool_newWithParams(
            (p.multicastRepairThreshold - 1) * (int32_t)sizeof(VRAKWeakReference), (int32_t)alignof(VRAKWeakReference),
            nullptr, nullptr, nullptr, nullptr, &pool, "request readers pool", 0);
        if (ro->requestReadersPool == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_CREATION_FAILURE_s, "request readers pool");
            COMMENDSrWriterService_finalizeWriterRO(s, ro);
            return false;
        }
    }
    /* Peers fill it (a pure NACK waiting for the resend event holds one):
     * bounded, a request that finds it exhausted is dropped and asked for
     * again. */
    pool.growth = {4, COMMEND_SR_WRITER_SERVICE_NACK_BITMAP_MAX, -1};
    // The property variable served the request readers pool above when the threshold was 3 or
    // more, so growth and access mode are both set again. Without that this pool would inherit the
    // other one's settings, depending on the threshold.
    pool.multiThreadedAccess = 0;
    ro->nackBitmapPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(MIGRtpsBitmap), (int32_t)alignof(MIGRtpsBitmap), nullptr,
                                         nullptr, nullptr, nullptr, &pool, "nack bitmap pool", 0);
    if (ro->nackBitmapPool == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_CREATION_FAILURE_s, "nack bitmap pool");
        COMMENDSrWriterService_finalizeWriterRO(s, ro);
        return false;
    }
    return true;
}

// Gives an optional sequence number, or {0, fallback} when the pointer is null. With the fallbacks
// used below, a writer created without numbers has first 1 and last 0, a range whose first lies
// past its last and so holds no sample.
VRAKSequenceNumber srwSnOr(const VRAKSequenceNumber *sn, uint32_t fallback)
{
    return sn != nullptr ? *sn : VRAKSequenceNumber{0, fallback};
}

/* What a new writer's read-write area starts from besides its property:
 * the listeners createWriter was given and the sequence numbers it starts
 * at (each may be null: the fallback of srwSnOr). */
struct SrwWriterStart {
    // The listener pointers are stored in the writer's record as they are, without copying what
    // they point to, so the listeners must outlive the writer. The sequence numbers below are
    // copied by value and may go away once creation returns.
    const COMMENDWriterSampleListener *sampleListener;
    const COMMENDWriterActivityListener *activityListener;
    const COMMENDWriterStatusListener *statusListener;
    const VRAKSequenceNumber *firstSn;
    const VRAKSequenceNumber *lastSn;
    const VRAKSequenceNumber *secondFirstSn;
    const VRAKSequenceNumber *secondLastSn;
    const VRAKSequenceNumber *firstUnackedSn;
};
// Lets a call build the structure in place and pass it by pointer. The pointer refers to the
// caller's temporary, which lives only to the end of the full expression, so the result must be
// used inside that same call and not kept in a variable.
const SrwWriterStart *SrwWriterStart_in(const SrwWriterStart &start) { return &start; }

/* The writer's read-write area from the property. */
void srwFillWriterRW(COMMENDSrWriterServiceWriterRW *rw, const COMMENDSrWriterServiceWriterProperty &p,
                     const VRAKWeakReference &writerWR, const struct SrwWriterStart *start)
{
    // Assigns field by field and must not clear the area as a whole: createWriter has already
    // recorded the opened entry ports and their count in it. It has to run before
    // srwAssertJobGroups and srwPostCreationEvents, which read writerWR, the heartbeat epoch and
    // the periods set here.
    rw->statistics = &rw->writerStatistics;
    rw->transportPriority = p.transportPriority;
    rw->writerDuration = p.writerDuration;
    rw->firstSn = srwSnOr(start->firstSn, 1);
    rw->lastSn = srwSnOr(start->lastSn, 0);
    rw->firstVirtualSn = srwSnOr(start->secondFirstSn, 1);
    rw->lastVirtualSn = srwSnOr(start->secondLastSn, 0);
    rw->heartbeatPeriod = p.heartbeatPeriod;
    rw->maxBytesPerNackResponse = p.maxBytesPerNackResponse;
    rw->sampleListener = const_cast<COMMENDWriterSampleListener *>(start->sampleListener);
    rw->statusListener = const_cast<COMMENDWriterStatusListener *>(start->statusListener);
    rw->batchMode = p.batchMode;
    rw->sessionMode = p.sessionMode;
    rw->publicationPriority = p.publicationPriority;
    /* The endpoint lists of the copied security block are the writer's
     * own: they start empty whatever the property's held. */
    rw->securityInfo = p.securityInfo;
    VRAKInlineList_init(&rw->securityInfo.submessageEndpoints);
    VRAKInlineList_init(&rw->securityInfo.messageEndpoints);
    VRAKInlineList_init(&rw->securityInfo.directedSubmessageEndpoints);
    VRAKInlineList_init(&rw->securityInfo.directedMessageEndpoints);
    // Records whether the writer starts with something already written, not how much. A last
    // number of {0, 5} gives 1, while a null pointer or {0, 0} gives 0.
    rw->writeCount = (start->lastSn != nullptr && (start->lastSn->high != 0 || start->lastSn->low != 0)) ? 1 : 0;
    rw->fastHeartbeatPeriod = p.fastHeartbeatPeriod;
    rw->useFastHeartbeat = p.useFastHeartbeat;
    rw->disableRepairPiggybackHeartbeat = p.disableRepairPiggybackHeartbeat;
    // Must be set before the next line, which works out the late joiner period from the period now
    // in force. setWriterProperty keeps the same order.
    rw->currentHeartbeatPeriod = srwCurrentPeriod(p);
    rw->lateJoinerHeartbeatPeriod = lateJoinerPeriodInForce(p.lateJoinerHeartbeatPeriod, rw->currentHeartbeatPeriod);
    rw->virtualHeartbeatPeriod = p.virtualHeartbeatPeriod;
    rw->samplesPerVirtualHeartbeat = p.samplesPerVirtualHeartbeat;
    rw->nackSuppressionDuration = p.nackSuppressionDuration;
    rw->writerDuration2 = p.writerDuration2;
    rw->minSampleKeepDuration = p.minSampleKeepDuration;
    rw->maxSampleKeepDuration = p.maxSampleKeepDuration;
    COMMENDSrWriterService_initialKeepDuration(&rw->sampleKeepDuration, &p.minSampleKeepDuration,
                                               &p.maxSampleKeepDuration, p.adaptiveSampleKeepDuration);
    rw->keepDurationUpdateInterval = {0, COMMEND_SR_WRITER_SERVICE_KEEP_DURATION_UPDATE_FRACTION};
    rw->adaptiveSampleKeepDuration = p.adaptiveSampleKeepDuration;
    rw->keepDurationDecreaseFactor = p.keepDurationDecreaseFactor;
    rw->keepDurationIncreaseFactor = p.keepDurationIncreaseFactor;
    // This value goes into the cookie of the heartbeat event and is raised by destroyWriter. An
    // event posted with epoch 1 therefore no longer matches the record after destruction has
    // raised it to 2.
    rw->heartbeatEventEpoch = 1;
    rw->heartbeatIdle = 0;
    rw->maxHeartbeatRetries = p.maxHeartbeatRetries;
    rw->maxHeartbeatBackoff = p.maxHeartbeatBackoff;
    rw->samplesPerPiggybackHeartbeat = p.samplesPerPiggybackHeartbeat;
    rw->readersAwaitingFirstAck = 0;
    rw->activityListener = const_cast<COMMENDWriterActivityListener *>(start->activityListener);
    rw->firstUnackedSn = srwSnOr(start->firstUnackedSn, 1);
    rw->firstUnackedVirtualSn = {0, 1};
    // Taken from the field two lines up rather than from the caller's pointer, so that it gets the
    // fallback of 1 as well when none was given. The same goes for lastSnAtCreation, which copies
    // lastSn after its own fallback was applied.
    rw->firstNonElapsedSn = rw->firstUnackedSn;
    rw->lastSnAtCreation = rw->lastSn;
    rw->writerWR = writerWR;
    // The count is raised before it is used in assertLiveliness, so the starting value itself is
    // not sent from there: with an initial epoch of 0, and nothing else having counted in between,
    // the first liveliness heartbeat carries 1.
    rw->heartbeatCount = p.initialHeartbeatEpoch;
    rw->virtualHeartbeatEpoch = p.initialHeartbeatEpoch;
    rw->maxSamples = p.maxSamples;
    COMMENDSrWriterService_sampleMinSeparation(&rw->sampleMinSeparation, &p.minSampleKeepDuration, p.maxSamples);
    // The window starts at its minimum, and the statistics below report that same figure, so the
    // three values agree from the start.
    rw->sendWindowSize = p.minSendWindowSize;
    rw->reportedSendWindowSize = p.minSendWindowSize;
    rw->minSendWindowSize = p.minSendWindowSize;
    rw->maxSendWindowSize = p.maxSendWindowSize;
    rw->sendWindowDecreaseFactor = p.sendWindowDecreaseFactor;
    rw->sendWindowIncreaseFactor = p.sendWindowIncreaseFactor;
    // The window moves only if there is a real upper bound different from the minimum. Minimum 32
    // with maximum 256 gives 1; minimum and maximum both 32 give 0, and so does a maximum of 0 or
    // less. srwPostCreationEvents posts the window update event on the strength of this flag.
    rw->sendWindowIsDynamic = (p.maxSendWindowSize >= 1 && p.maxSendWindowSize != p.minSendWindowSize) ? 1 : 0;
    rw->sendWindowUpdatePeriod = p.sendWindowUpdatePeriod;
    rw->sendMulticastPeriodicHeartbeats = p.sendMulticastPeriodicHeartbeats;
    rw->multicastRepairThreshold = p.multicastRepairThreshold;
    rw->dynamicSendWindowRatioThreshold = p.dynamicSendWindowRatioThreshold;
    // The lists must be valid before the record is released, since readers and locators are linked
    // into them later and an uninitialized head cannot be walked.
    VRAKInlineList_init(&rw->unicastPendingAckList);
    VRAKInlineList_init(&rw->multicastReaderList);
    VRAKInlineList_init(&rw->readerRecordList);
    VRAKInlineList_init(&rw->locatorRecordList);
    // The property can say "leave as it is" with a reserved value. That value must not be stored,
    // so in that case the field keeps what the new area held.
    if (p.suppressAppAck != COMMEND_WRITER_PROPERTY_SUPPRESS_APP_ACK_UNCHANGED) rw->suppressAppAck = p.suppressAppAck;
    // The statistics mirror fields filled above, so this block has to stay last: moved up, it
    // would copy numbers before their fallbacks had been applied.
    COMMENDSrWriterServiceWriterStatistics *st = &rw->writerStatistics;
    st->send_window_size = p.minSendWindowSize;
    st->first_available_sequence_number = rw->firstSn;
    st->last_available_sequence_number = rw->lastSn;
    st->first_unacknowledged_sample_sequence_number = rw->firstUnackedSn;
    st->first_available_sample_virtual_sequence_number = rw->firstVirtualSn;
    st->last_available_sample_virtual_sequence_number = rw->lastVirtualSn;
    st->first_unacknowledged_sample_virtual_sequence_number = {0, 1};
    st->first_unelapsed_keep_duration_sample_sequence_number = rw->firstUnackedSn;
}

bool srwAssertJobGroups(COMMENDSrWriterService *s, COMMENDSrWriterServiceWriterRW *rw,
                        const COMMENDSrWriterServiceWriterProperty &p, const char *method)
{
    // The texts are indexed by job kind and have to keep the order that srwJobGroup uses, or a
    // failure would be logged against the wrong group.
    static const char *const kWhat[kJobGroupKinds] = {"assert job group", "assert repair sample group",
                                                      "assert repair fragment group"};
    const ORXEventJobDispatcherGroupProperty groupProperty = {p.outstandingAsynchronousSampleAllocation, 1, 0};
    for (int32_t kind = 0; kind < kJobGroupKinds; ++kind) {
        ORXEventJobDispatcherParameters data;
        // Both the data and the key are cleared before use because the key is copied as raw bytes:
        // padding inside it, and the bytes behind it, would otherwise have indeterminate contents.
        memset(&data, 0, sizeof data);
        COMMENDSrWriterServiceJobGroupKey key;
        memset(&key, 0, sizeof key);
        // The kind is part of the key, so the three groups of one writer differ although they
        // share its weak reference. Kind 2 also gets a comparison function of its own for its
        // jobs, while kinds 0 and 1 share one.
        key.kind = kind;
        key.writerWR = rw->writerWR;
        memcpy(data.u.bytes, &key, sizeof key);
        *srwJobGroup(rw, kind) = ORXEventJobDispatcher_assertGroup(
            s->base.facade->jobDispatcher,
            kind == 2 ? COMMENDSrWriterService_compareFragmentJobKey : COMMENDSrWriterService_compareSampleJobKey,
            nullptr, &data, &groupProperty);
        if (*srwJobGroup(rw, kind) == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ANY_FAILURE_s, kWhat[kind]);
            // Groups made in earlier rounds stay in their slots. The caller answers a failure by
            // destroying the writer, which removes the groups whose slot is not null.
            return false;
        }
    }
    return true;
}

/* The writer's periodic, virtual and send-window events, once it is made. */
bool srwPostCreationEvents(COMMENDSrWriterService *s, COMMENDSrWriterServiceWriterRW *rw, uint32_t objectId,
                           const char *method)
{
    ORXNtpTime due;
    // The heartbeat event carries the epoch besides the reference, unlike the two events below,
    // which carry the reference alone. The cookie is filled from the record, so srwFillWriterRW
    // must have run.
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
    // The first heartbeat is due one whole period after creation, not at once: with a period of 3
    // seconds it falls 3 seconds from now. The due time is computed first, and nothing is posted
    // if that fails.
    if (!timeFromNow(s, &due, &rw->currentHeartbeatPeriod) ||
        !postEvent(s, &due, &s->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, "CREATE DW 0x%08X",
                   objectId)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    // An infinite period means that the writer sends no periodic virtual heartbeat, so no event is
    // posted for it. A zero period cannot arrive here because createWriter has refused it.
    if (!ORXNtpTime_isInfinite(&rw->virtualHeartbeatPeriod)) {
        if (!timeFromNow(s, &due, &rw->virtualHeartbeatPeriod) ||
            !postEvent(s, &due, &s->sendHeartbeatVirtualListener, &rw->writerWR, (int32_t)sizeof(VRAKWeakReference),
                       nullptr, 0)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event");
            return false;
        }
    }
    if (rw->sendWindowIsDynamic) {
        if (!timeFromNow(s, &due, &rw->sendWindowUpdatePeriod) ||
            !postEvent(s, &due, &s->sendWindowListener, &rw->writerWR, (int32_t)sizeof(VRAKWeakReference), nullptr,
                       0)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "send window event");
            return false;
        }
        // Set only after the post has succeeded, so the flag does not claim an event that was
        // never queued. For a fixed window it is not touched.
        rw->sendWindowEventPosted = 1;
    }
    return true;
}

/* Removes every record of the writer from the table under the cursor; walks
 * start again at lowestKey since a removed record leaves the index. */
template <typename Visit>
void srwRemoveAllOfWriter(VRAKCursor *cursor, const void *lowestKey, const char *table, const char *method,
                          Visit beforeRemoval)
{
    // The callback runs while the record is still in the table, which is its chance to release
    // what the record refers to. Returning false ends the walk at once and keeps that record and
    // the ones after it; the callback has to note the reason itself, since nothing is returned
    // from here.
    while (firstOfWriter(cursor, lowestKey)) {
        if (!beforeRemoval(cursor)) return;
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, table);
            return; /* the record is still indexed: going on would find it again */
        }
    }
}

} // namespace

int32_t COMMENDSrWriterService_createWriter(COMMENDWriterService *service, VRAKWeakReference *writerWROut,
                                            uint32_t objectId, const COMMENDWriterSampleListener *sampleListener,
                                            const COMMENDWriterActivityListener *activityListener,
                                            const COMMENDWriterStatusListener *statusListener, const void *writerCookie,
                                            const void *writerProperty, const VRAKSequenceNumber *firstSn,
                                            const VRAKSequenceNumber *lastSn, const VRAKSequenceNumber *secondFirstSn,
                                            const VRAKSequenceNumber *secondLastSn, void *further,
                                            VRAKExclusiveArea *writerEA, VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_createWriter";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    /* A null sample or activity listener marks a writer being destroyed:
     * every send path and assertRemoteReader then fail without a word. A
     * writer made without them would be that writer from birth, so it is
     * refused here, aloud. */
    if (s == nullptr || writerEA == nullptr || worker == nullptr || sampleListener == nullptr ||
        activityListener == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    COMMENDSrWriterServiceWriterProperty p;
    if (writerProperty != nullptr) {
        // The property is copied so that the checks and all later uses see the same values. The
        // pointer is untyped, so it must refer to a complete writer property. A null pointer
        // selects the defaults, and srwBuildWriterRO is told of that through its defaults
        // argument.
        memcpy(&p, writerProperty, sizeof p);
    } else {
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
    }
    /* Refusals that depend on the property alone come before anything is
     * built: the outcome is the one of undoing a half-made writer, without
     * entry ports opened and closed again on the way. */
    if (p.entryPortLocatorCount > COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX ||
        p.entryPortLocatorCount < COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED || srwIsZero(srwCurrentPeriod(p)) ||
        (!ORXNtpTime_isInfinite(&p.virtualHeartbeatPeriod) && srwIsZero(p.virtualHeartbeatPeriod))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *writer = scope.startLocked(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
    if (writer == nullptr) return 0;
    // Checked before the read-only area is built, so a duplicate id costs no pools and leaves the
    // existing writer alone.
    if (VRAKCursor_gotoKeyEqual(writer, nullptr, &objectId)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "object-id already in use");
        return 0;
    }
    COMMENDSrWriterServiceWriterRO ro;
    if (!srwBuildWriterRO(s, &ro, objectId, writerCookie, p, writerProperty == nullptr, writerEA, METHOD_NAME,
                          worker)) {
        return 0;
    }
    // The assert call reports through this flag whether it found a record instead of making one. A
    // non-null result is thus not enough, and both are tested below.
    int32_t existed = 0;
    VRAKWeakReference writerWR;
    COMMENDSrWriterService_clearWeakReference(&writerWR);
    COMMENDSrWriterServiceWriterRW *rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_assertAndModifyReadWriteArea(
        writer, nullptr, &existed, &writerWR, &objectId, &ro, writerEA);
    if (rw == nullptr || existed) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, kWriterTable);
        /* Our read-only area did not go into the table either way; an
         * existing record keeps its own and is not ours to undo. */
        COMMENDSrWriterService_finalizeWriterRO(s, &ro);
        return 0;
    }
    /* From here the record owns the read-only area's pools; a failure is
     * undone by destroying the writer. */
    bool ok = true;
    // A new writer has no ports that could stay unchanged, so a negative count is read as none.
    const int32_t ports = p.entryPortLocatorCount < 0 ? 0 : p.entryPortLocatorCount;
    for (int32_t i = 0; ok && i < ports; ++i) {
        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof info);
        info.locator = p.entryPortLocators[i];
        info.aliasList = p.aliasList;
        // The slot is chosen by entryPortCount and the count is raised only on success. Slots 0 to
        // entryPortCount - 1 are therefore exactly the opened ports, which destroyWriter relies
        // on: if the third of four fails, the count is 2 and two ports are closed again.
        if (!COMMENDFacade_addEntryport(s->base.facade, &rw->entryPorts[rw->entryPortCount], &info, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "entryport");
            ok = false;
        } else {
            ++rw->entryPortCount;
        }
    }
    if (ok) {
        // The untyped argument named further carries the first unacknowledged sequence number
        // here. If it is null, the fallback is 1.
        srwFillWriterRW(rw, p, writerWR,
                        SrwWriterStart_in({.sampleListener = sampleListener,
                                           .activityListener = activityListener,
                                           .statusListener = statusListener,
                                           .firstSn = firstSn,
                                           .lastSn = lastSn,
                                           .secondFirstSn = secondFirstSn,
                                           .secondLastSn = secondLastSn,
                                           .firstUnackedSn = (const VRAKSequenceNumber *)further}));
        // Job groups are made only for a writer with a token bucket, the same test by which
        // destroyWriter decides whether locators can have agents to remove. They come before the
        // events so that a failure there leaves no event queued.
        ok = (ro.localWriter.tokenBucket == nullptr || srwAssertJobGroups(s, rw, p, METHOD_NAME)) &&
             srwPostCreationEvents(s, rw, objectId, METHOD_NAME);
    }
    if (ok) {
        // Made while the scope still holds the record. Messages of this writer are addressed
        // through this group, as assertLiveliness does, so a writer without one is not kept.
        rw->destinationGroup = ORXNetioSender_createDestinationGroup(s->base.facade->sender);
        if (rw->destinationGroup == nullptr) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "destination group");
            ok = false;
        }
    }
    // The scope must be finished before the undo below, because destroyWriter opens a scope of its
    // own and starts the same writer cursor again.
    scope.finishAll();
    if (!ok) {
        (void)COMMENDSrWriterService_destroyWriter(service, objectId, worker);
        return 0;
    }
    // The output is written on success only; after a failure the caller's reference is as it was.
    if (writerWROut != nullptr) *writerWROut = writerWR;
    return 1;
}

int32_t COMMENDSrWriterService_setWriterProperty(COMMENDWriterService *service, const VRAKWeakReference *writerWR,
                                                 const void *writerProperty, VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_setWriterProperty";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || writerProperty == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Just part of the property takes effect on a living writer. Send window sizes, batch and
    // session mode and the multicast repair threshold, among others, keep their creation values;
    // the buffers of the request readers pool, for one, were sized from that threshold.
    COMMENDSrWriterServiceWriterProperty p;
    memcpy(&p, writerProperty, sizeof p);
    if (p.entryPortLocatorCount > COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX ||
        p.entryPortLocatorCount < COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED || srwIsZero(srwCurrentPeriod(p))) {
        /* A zero period would make the periodic heartbeat fire back to back. */
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    WriterAreas areas;
    if (!openWriterByReference(scope, s->writerCursor[0], writerWR, &areas, METHOD_NAME, false)) return 0;
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    const ORXNtpTime period = srwCurrentPeriod(p);
    // On a change a heartbeat is posted for now, so the new period does not wait for the old one
    // to run out: going from 30 seconds to 1, the next heartbeat is due at once rather than up to
    // 30 seconds later. An equal period posts nothing, so repeated calls with the same property
    // add no events.
    if (ORXNtpTime_compare(&period, &rw->currentHeartbeatPeriod) != 0) {
        ORXNtpTime now;
        const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
        if (!ORXClock_getTime(s->base.facade->participantClock, &now) ||
            !postEvent(s, &now, &s->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH,
                       "SET DW PROPERTY", 0)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "event");
            return 0;
        }
        // Stored only once the event is posted. If posting fails, the function returns before this
        // line with no field changed, and a repeated call still sees the difference and tries
        // again.
        rw->currentHeartbeatPeriod = period;
    }
    if (p.suppressAppAck != COMMEND_WRITER_PROPERTY_SUPPRESS_APP_ACK_UNCHANGED) rw->suppressAppAck = p.suppressAppAck;
    // Uses the current period stored just above, so it has to stay below that block.
    rw->lateJoinerHeartbeatPeriod = lateJoinerPeriodInForce(p.lateJoinerHeartbeatPeriod, rw->currentHeartbeatPeriod);
    rw->transportPriority = p.transportPriority;
    rw->heartbeatPeriod = p.heartbeatPeriod;
    rw->fastHeartbeatPeriod = p.fastHeartbeatPeriod;
    rw->useFastHeartbeat = p.useFastHeartbeat;
    rw->disableRepairPiggybackHeartbeat = p.disableRepairPiggybackHeartbeat;
    rw->maxHeartbeatRetries = p.maxHeartbeatRetries;
    rw->maxHeartbeatBackoff = p.maxHeartbeatBackoff;
    rw->writerDuration = p.writerDuration;
    rw->maxBytesPerNackResponse = p.maxBytesPerNackResponse;
    // The count of samples restarts only when the interval really changes. Setting 8 again with 5
    // samples counted leaves the 5, while changing 8 to 4 starts over from 0.
    if (rw->samplesPerPiggybackHeartbeat != p.samplesPerPiggybackHeartbeat) {
        rw->samplesPerPiggybackHeartbeat = p.samplesPerPiggybackHeartbeat;
        rw->samplesSincePiggybackHeartbeat = 0;
    }
    rw->minSampleKeepDuration = p.minSampleKeepDuration;
    rw->maxSampleKeepDuration = p.maxSampleKeepDuration;
    rw->keepDurationIncreaseFactor = p.keepDurationIncreaseFactor;
    rw->keepDurationDecreaseFactor = p.keepDurationDecreaseFactor;
    rw->adaptiveSampleKeepDuration = p.adaptiveSampleKeepDuration;
    // The reserved count leaves the open ports alone, whereas a count of 0 passes an empty list on
    // to the update. This is the last step, so if it fails the settings above are already in force
    // although the result is 0.
    if (p.entryPortLocatorCount != COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED &&
        !COMMENDFacade_updateEntryPorts(s->base.facade, rw->entryPorts, &rw->entryPortCount, p.entryPortLocators,
                                        p.entryPortLocatorCount, &p.aliasList, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "entryports");
        return 0;
    }
    return 1;
}

int32_t COMMENDSrWriterService_destroyWriter(COMMENDWriterService *service, uint32_t objectId,
                                             VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_destroyWriter";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    COMMENDFacade *facade = s->base.facade;
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *writer = scope.startLocked(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
    if (writer == nullptr) return 0;
    if (!VRAKCursor_gotoKeyEqual(writer, nullptr, &objectId)) {
        char text[16];
        snprintf(text, sizeof text, "0x%08X", objectId);
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
        return 0;
    }
    WriterAreas areas;
    if (!openWriter(writer, &areas, METHOD_NAME)) return 0;
    const COMMENDSrWriterServiceWriterRO *ro = areas.ro;
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    for (int32_t i = 0; i < rw->entryPortCount; ++i) {
        (void)COMMENDFacade_removeEntryport(facade, &rw->entryPorts[i], worker);
        // The references are cleared and the count is zeroed below, so if a later step returns
        // early and the writer is destroyed again, the ports are not closed a second time.
        COMMENDSrWriterService_clearWeakReference(&rw->entryPorts[i]);
    }
    rw->entryPortCount = 0;
    /* The group table comes before the remote-reader table in the one
     * order, so it is locked here with the others, not after them. */
    VRAKCursor *group = scope.startLocked(s->groupCursor, COMMEND_SRW_TABLE_GROUP);
    // Each cursor is started only if the one before it was, and a failure passes down the chain as
    // null. The single test of the last cursor thus covers all four.
    VRAKCursor *reader =
        group == nullptr ? nullptr : scope.startLocked(s->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER);
    VRAKCursor *locator =
        reader == nullptr ? nullptr : scope.startLocked(s->locatorCursor[0], COMMEND_SRW_TABLE_LOCATOR);
    VRAKCursor *stats =
        locator == nullptr ? nullptr : scope.startLocked(s->statsLocatorCursor[0], COMMEND_SRW_TABLE_STATS_LOCATOR);
    if (stats == nullptr) return 0;

    /* Every reader goes as removeRemoteReader takes it: its destinations,
     * locator records and registrations with it. */
    const COMMENDSrWriterServiceRemoteReaderKey readerLowest = {objectId, {0, 0, 0, 0}};
    // Walks from the lowest key a reader of this writer can have and looks up the first one again
    // after each removal, until none is left.
    while (firstOfWriter(reader, &readerLowest)) {
        // The key is copied by value because the original lies in the record about to be removed.
        // The copy is what tells, after the removal, whether the same reader is still the first
        // one.
        const COMMENDSrWriterServiceRemoteReaderKey current =
            *(const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(reader);
        COMMENDSrWriterService_removeRemoteReaderWithCursor(
            reader, locator, stats,
            COMMENDSrWriterServiceOpenedWriter_in(
                {.service = s, .writerOid = objectId, .writerRO = ro, .writerRW = rw, .worker = worker}));
        if (firstOfWriter(reader, &readerLowest) &&
            COMMENDSrWriterServiceRemoteReaderKey_compare(VRAKCursor_getKeyFnc(reader), &current) == 0) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            break; /* the record is still indexed: going on would find it again */
        }
    }
    // Raised before the record is removed, so that if the removal fails, cookies made with the
    // earlier epoch still differ from the record.
    ++rw->heartbeatEventEpoch;
    ++rw->writerEpoch;
    // From here the record counts as being destroyed. Should it survive because its removal fails,
    // assertLiveliness turns it down on these null pointers.
    rw->sampleListener = nullptr;
    rw->activityListener = nullptr;
    // Kept in a local because the locator walk needs it after the writer's record, and ro with it,
    // is gone.
    const bool asynchronous = ro->localWriter.tokenBucket != nullptr;
    for (int32_t kind = 0; kind < kJobGroupKinds; ++kind) {
        ORXEventJobDispatcherGroup **g = srwJobGroup(rw, kind);
        if (*g != nullptr) {
            (void)ORXEventJobDispatcher_removeGroup(facade->jobDispatcher, *g, worker);
            *g = nullptr;
        }
    }
    /* Group keys sort the multicast kind last, then by a signed size, then
     * with the empty reference first: a writer's lowest key is (oid,
     * smallest size, empty reference, unicast). */
    COMMENDWriterServiceGroupKey groupLowest;
    // Clearing covers the fields not named below as well as padding. The size is then set to the
    // smallest value its signed type can hold, since zero would sort after records with a negative
    // size.
    memset(&groupLowest, 0, sizeof groupLowest);
    groupLowest.writerOid = objectId;
    groupLowest.destinationMessageSizeMax = INT32_MIN;
    COMMENDSrWriterService_clearWeakReference(&groupLowest.destination);
    srwRemoveAllOfWriter(group, &groupLowest, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP, METHOD_NAME,
                         [&](VRAKCursor *c) {
                             COMMENDSrWriterServiceGroupRW *g =
                                 (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
                             if (g != nullptr) {
                                 // The buffer goes back to a pool owned by the writer's read-only
                                 // area, so this walk has to be finished before the writer's
                                 // record is removed. A group that never held requests has a null
                                 // pointer and nothing to return.
                                 if (g->requestingReaders != nullptr && ro->requestReadersPool != nullptr) {
                                     VRAKFastBufferPool_returnBuffer(ro->requestReadersPool, g->requestingReaders);
                                 }
                                 g->requestingReaders = nullptr;
                                 VRAKCursor_finishReadWriteArea(c);
                             }
                             return true;
                         });
    // Null for a writer whose creation failed before the group was made. It is destroyed here
    // because the pointer to it is kept in the record that goes next.
    if (rw->destinationGroup != nullptr) {
        ORXNetioSender_destroyDestinationGroup(facade->sender, rw->destinationGroup);
        rw->destinationGroup = nullptr;
    }
    // Ends the change of the read-write area before the record is removed. From this point neither
    // rw nor ro may be used; the walks below work from objectId, asynchronous and facade instead.
    VRAKCursor_finishReadWriteArea(writer);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(writer, nullptr, &alreadyRemoved)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, kWriterTable);
        return 0;
    }
    int32_t result = 1;
    COMMENDWriterServiceLocatorKey locatorLowest;
    memset(&locatorLowest, 0, sizeof locatorLowest);
    locatorLowest.writerOid = objectId;
    // The smallest value of the field, so that the starting key lies before the writer's records
    // of either multicast setting.
    locatorLowest.isMulticast = INT32_MIN;
    COMMENDSrWriterService_clearWeakReference(&locatorLowest.locatorWR);
    srwRemoveAllOfWriter(
        locator, &locatorLowest, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR, METHOD_NAME, [&](VRAKCursor *c) {
            if (!asynchronous) return true;
            COMMENDWriterServiceLocatorRW *l =
                (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
            if (l == nullptr) return true;
            // An agent has to leave the dispatcher before the record holding the pointer to it
            // goes. A locator without an agent counts as done.
            const bool removed =
                l->asynchPubAgent == nullptr ||
                ORXEventJobDispatcher_removeAgent(facade->jobDispatcher, l->asynchPubAgent, worker) != 0;
            if (removed) l->asynchPubAgent = nullptr;
            VRAKCursor_finishReadWriteArea(c);
            if (!removed) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "remove job agent");
                result = 0;
            }
            // False stops the walk and keeps this record, whose agent pointer is still set because
            // the agent was not removed. The result set above then makes the function return 0
            // before it reaches the statistics records.
            return removed;
        });
    if (result == 0) return 0;
    // These records hold nothing that must be released first, so the callback below just lets each
    // removal go ahead.
    COMMENDSrWriterServiceStatsLocatorKey statsLowest;
    memset(&statsLowest, 0, sizeof statsLowest);
    statsLowest.writerOid = objectId;
    COMMENDSrWriterService_clearWeakReference(&statsLowest.destinationWR);
    srwRemoveAllOfWriter(stats, &statsLowest, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR, METHOD_NAME,
                         [](VRAKCursor *) { return true; });
    return 1;
}

int32_t COMMENDSrWriterService_assertLiveliness(COMMENDWriterService *service, const VRAKWeakReference *writerWR,
                                                VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertLiveliness";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    WriterAreas areas;
    if (!openWriterByReference(scope, s->writerCursor[0], writerWR, &areas, METHOD_NAME, false)) return 0;
    const uint32_t *key = &areas.objectId;
    const COMMENDSrWriterServiceWriterRO *ro = areas.ro;
    COMMENDSrWriterServiceWriterRW *rw = areas.rw;
    // Fails without a log entry, since a call that meets a writer on its way out is an expected
    // race and not an error.
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) return 0; /* being destroyed */
    // With no remote reader there is nobody to tell, which counts as success: no message is begun
    // and the heartbeat count does not move. Inactive readers count too, so a writer with 0 active
    // and 1 inactive reader still sends.
    if (rw->activeRemoteReaderCount + rw->inactiveRemoteReaderCount == 0) return 1;
    MIGGenerator *generator = s->base.facade->generator;
    if (!MIGGenerator_beginMessage(generator, ro->localWriter.endianness, rw->destinationGroup, nullptr, 0,
                                   rw->transportPriority, &rw->securityInfo, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return 0;
    }
    /* The count is a serial number: it wraps like the wire's. */
    rw->heartbeatCount = (int32_t)((uint32_t)rw->heartbeatCount + 1u);
    if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                    COMMEND_SUBMODULE_MASK_SRW, worker)) {
        ORXLogParamString_printWithParams(
            ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_DEBUG, COMMEND_SUBMODULE_MASK_SRW, __FILE__, __LINE__, METHOD_NAME,
            "%s: writer oid 0x%x sends liveliness HB for sn (%010d,%08u)-(%010d,%08u)\n", METHOD_NAME, *key,
            rw->firstSn.high, rw->firstSn.low, rw->lastSn.high, rw->lastSn.low);
    }
    // Batch mode is tested first and wins if both modes are set.
    const int32_t kind =
        rw->batchMode ? MIG_GENERATOR_HEARTBEAT_KIND_BATCH
                      : (rw->sessionMode ? MIG_GENERATOR_HEARTBEAT_KIND_SESSION : MIG_GENERATOR_HEARTBEAT_KIND_NORMAL);
    static const MIGRtpsGuid kEveryReader = {0, 0, 0, 0};
    int32_t ok = MIGGenerator_addHeartbeat(
        generator, &kEveryReader, *key, nullptr,
        MIGGeneratorHeartbeat_in({.flags = MIG_RTPS_HEARTBEAT_FLAG_FINAL | MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS,
                                  .firstSn = &rw->firstSn,
                                  .lastSn = &rw->lastSn,
                                  .secondFirstSn = &rw->firstVirtualSn,
                                  .secondLastSn = &rw->lastVirtualSn,
                                  .count = rw->heartbeatCount,
                                  .kind = kind}),
        worker);
    if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
    /* The message is finished even after a failed add, so that the
     * generator context is never left open for the next sender. */
    if (!MIGGenerator_finishMessage(generator, worker)) {
        // Logged only if the add had succeeded, so one failed call does not report twice. The
        // result becomes 0 in either case.
        if (ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        ok = 0;
    }
    return ok;
}

int32_t COMMENDSrWriterService_getMatchedDestinations(COMMENDWriterService *service, int32_t *countOut,
                                                      ORXNetioLocator *locatorsOut, const VRAKWeakReference *writerWR,
                                                      VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_getMatchedDestinations";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || countOut == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    *countOut = 0;
    // The count is already zeroed, so a failure to find the writer leaves 0 behind. Only keys are
    // read in this function, and the cursors are opened with start, where the operations that
    // change records use startLocked.
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *writer = scope.start(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
    if (writer == nullptr || !gotoWriter(writer, writerWR, METHOD_NAME, true)) return 0;
    const uint32_t objectId = *(const uint32_t *)VRAKCursor_getKeyFnc(writer);
    VRAKCursor *stats = scope.start(s->statsLocatorCursor[0], COMMEND_SRW_TABLE_STATS_LOCATOR);
    if (stats == nullptr) return 0;
    // Starts at the writer's first record and stops at the first one that belongs to another
    // writer; this works because the index keeps the records of one writer next to each other. A
    // writer without destinations gives a count of 0 and success.
    for (bool at = firstStatsLocatorOfWriter(stats, objectId); at && isOfWriter(stats, objectId);
         at = VRAKCursor_gotoNextFnc(stats)) {
        const COMMENDSrWriterServiceStatsLocatorKey *key =
            (const COMMENDSrWriterServiceStatsLocatorKey *)VRAKCursor_getKeyFnc(stats);
        ORXNetioLocator scratch;
        // A null array asks for the number alone, with each locator resolved into a scratch that
        // is thrown away. There is no parameter for the array's size, so a caller that passes one
        // must provide room for every destination of the writer.
        ORXNetioLocator *into = locatorsOut != nullptr ? &locatorsOut[*countOut] : &scratch;
        ORXNetioLocator_initialize(into); /* the sender frees what the output held */
        const int32_t resolved =
            ORXNetioSender_getLocatorFromWR(s->base.facade->sender, into, &key->destinationWR, worker);
        // Done before the result is looked at, so the early return below does not leave the
        // scratch behind.
        if (into == &scratch) ORXNetioLocator_finalize(&scratch);
        if (!resolved) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            return 0;
        }
        // Raised only after a locator has been resolved. If the third of five fails, the function
        // returns 0 with a count of 2, and the first two entries are filled.
        ++*countOut;
    }
    return 1;
}
