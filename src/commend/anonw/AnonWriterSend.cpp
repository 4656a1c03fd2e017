/* What an anonymous writer puts on the wire: write, the three periodic
 * events and assertLiveliness. Every message is begun for a set of
 * destinations (the writer's group, chosen destinations of one remote
 * reader, or the domain-broadcast destination), filled and finished on the
 * calling thread with that thread's generator context.
 *
 * Threads: write and assertLiveliness on presentation-layer threads, the
 * handlers on the facade's event thread. Each opens the writer record
 * through its per-worker cursor; opening its read-write area enters the
 * writer's record area, which serialises the sends of one writer with
 * every change of its record. A write that chooses destinations locks the
 * remote-reader table first (the service area comes before the record
 * area everywhere).
 */
#include <stdio.h>
#include <string.h>

#include "commend/anonw/AnonWriterService_impl.h"
#include "commend/facade/ExplicitDestinationSend.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

namespace {

const MIGRtpsGuid NO_READER = {0, 0, 0, 0};

const ORXLogMessage LOG_PERIODIC_KEYED_xxsd[1] = {
    {0x2100405, "writing periodic keyed data: SN=0x%X%08X, key=%s, %d bytes\n"}};
const ORXLogMessage LOG_PERIODIC_UNKEYED_xxd[1] = {
    {0x2100406, "writing periodic unkeyed data: SN=0x%X%08X, %d bytes\n"}};
const ORXLogMessage LOG_PERIODIC_HEARTBEAT[1] = {{0x2100407, "writing periodic heartbeat\n"}};
const ORXLogMessage LOG_NO_REMOTE_READERS[1] = {{0x2100408, "%s\n"}};

/* Text for the announcement log line, by the low byte of the object id. */
const char *objectKindText(uint32_t objectId)
{
    switch (objectId & 0xFFu) {
    case 0x02: return "keyed user datawriter";
    case 0x03: return "unkeyed user datawriter";
    case 0x04: return "unkeyed user datareader";
    case 0x07: return "keyed user datareader";
    case 0x08: return "user publisher";
    case 0x09: return "user subscriber";
    case 0x0A: return "user topic";
    case 0x82:
    case 0x83:
    case 0xC2:
    case 0xC3: return "builtin datawriter";
    case 0x84:
    case 0x87:
    case 0xC4:
    case 0xC7: return "builtin datareader";
    case 0x8C:
    case 0xCC: return "builtin group datawriter";
    case 0x8D:
    case 0xCD: return "builtin group datareader";
    default: return "";
    }
}

bool isParticipantAnnouncer(uint32_t objectId)
{
    return objectId == COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER ||
           objectId == COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER_SECURE;
}

const VRAKSequenceNumber &maxSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return VRAKSequenceNumber_compareValues(&a, &b) >= 0 ? a : b;
}

int32_t serializedLength(const MIGGeneratorSample *sample)
{
    return sample->serializedData != nullptr ? sample->serializedData[0].buffer.length : 0;
}

/* While a participant announcement is broadcast, the logging context of the
 * worker (or of the thread, when the worker has none) carries the
 * discovery category, so that category-filtered logging shows it; the
 * previous flags come back at the end. */
class DiscoveryCategory {
public:
    DiscoveryCategory(bool on, VRAKWorker *worker) noexcept
    {
        if (!on) {
            return;
        }
        context_ = worker != nullptr && worker->activityContext != nullptr
                       ? worker->activityContext
                       : ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        if (context_ != nullptr) {
            saved_ = context_->categoryFlags;
            context_->categoryFlags |= ORX_LOG_CATEGORY_DISCOVERY;
        }
    }
    ~DiscoveryCategory()
    {
        if (context_ != nullptr) {
            context_->categoryFlags = saved_;
        }
    }
    DiscoveryCategory(const DiscoveryCategory &) = delete;
    DiscoveryCategory &operator=(const DiscoveryCategory &) = delete;

private:
    ORXOsapiContext *context_ = nullptr;
    uint32_t saved_ = 0;
};

/* The event's service and cookie. */
struct EventCall {
    COMMENDAnonWriterService *service;
    VRAKWeakReference writerWR;
    uint32_t generation;
};

EventCall decodeEvent(const ORXEventListener *listener, const ORXEventCookie *cookie)
{
    EventCall call;
    call.service = reinterpret_cast<const COMMENDAnonWriterServiceEventListener *>(listener)->service;
    memcpy(&call.writerWR, cookie->u.bytes, sizeof(call.writerWR));
    memcpy(&call.generation, cookie->u.bytes + sizeof(call.writerWR), sizeof(call.generation));
    return call;
}

/* The re-arm step: only the current generation of a finite, non-zero
 * period is posted again. An event whose generation is no longer current
 * is dropped before it sends anything: after a property change the event
 * posted for the new settings does the sending, and the old one would
 * only add a duplicate. */
int32_t rearm(ORXNtpTime *newTime, ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime &period,
              uint32_t cookieGeneration, uint32_t currentGeneration)
{
    if (cookieGeneration != currentGeneration || isZero(period) || isInfinitePeriod(period)) {
        return 0;
    }
    *newTime = deadline(*now, period);
    newSnooze->sec = 0;
    newSnooze->frac = 0;
    return 1;
}

void logPeriodicData(MIGGenerator *g, const WriterRecord &w, const MIGGeneratorSample *sample, bool announcement,
                     const char *method, VRAKWorker *worker)
{
    if (!ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG, ANONW_SUB,
                     worker)) {
        return;
    }
    if (keyed(w.ro) && announcement) {
        MIGRtpsGuidPrefix prefix;
        MIGGenerator_getGuidPrefix(g, &prefix);
        ANONW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, method, ORX_LOG_SENDING_TEMPLATE,
                        "Local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X, SN=(%d, %u)) sends a periodic participant "
                        "announcement",
                        objectKindText(w.objectId), prefix.hostId, prefix.appId, prefix.instanceId, w.objectId,
                        sample->sn.high, sample->sn.low);
        return;
    }
    if (keyed(w.ro)) {
        char key[2 * MIG_RTPS_KEY_HASH_MAX_LENGTH + 1] = {0};
        const uint32_t n = sample->keyHash.length <= MIG_RTPS_KEY_HASH_MAX_LENGTH ? sample->keyHash.length
                                                                                  : MIG_RTPS_KEY_HASH_MAX_LENGTH;
        for (uint32_t i = 0; i < n; ++i) {
            snprintf(key + 2 * i, 3, "%02X", sample->keyHash.value[i]);
        }
        ANONW_LOG(ORX_LOG_BIT_DEBUG, worker, method, LOG_PERIODIC_KEYED_xxsd, (unsigned)sample->sn.high, sample->sn.low,
                  key, serializedLength(sample));
    } else {
        ANONW_LOG(ORX_LOG_BIT_DEBUG, worker, method, LOG_PERIODIC_UNKEYED_xxd, (unsigned)sample->sn.high,
                  sample->sn.low, serializedLength(sample));
    }
}

/* HEARTBEAT of the writer's four sequence numbers to the group. */
bool sendHeartbeat(COMMENDAnonWriterService *service, const WriterRecord &w, uint8_t flags, bool begin,
                   const char *method, VRAKWorker *worker)
{
    MIGGenerator *g = generator(service->parent.facade);
    if (begin && !MIGGenerator_beginMessage(g, endianness(w.ro), w.rw->destinationGroup, nullptr, 0,
                                            w.rw->transportPriority, &w.rw->securityProperty, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    ++w.rw->heartbeatCount;
    if (!MIGGenerator_addHeartbeat(g, &NO_READER, w.objectId, nullptr,
                                   MIGGeneratorHeartbeat_in({.flags = flags,
                                                             .firstSn = &w.rw->firstSn,
                                                             .lastSn = &w.rw->lastSn,
                                                             .secondFirstSn = &w.rw->secondFirstSn,
                                                             .secondLastSn = &w.rw->secondLastSn,
                                                             .count = (int32_t)w.rw->heartbeatCount,
                                                             .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL}),
                                   worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s, "HEARTBEAT");
        return false;
    }
    if (!MIGGenerator_finishMessage(g, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return false;
    }
    return true;
}

enum class Sent { Failed, Done, NoReaders };

/* The newest sample of the history to the group or the domain-broadcast
 * destination (a message already begun). The loan goes back either way. */
Sent sendNewestSample(COMMENDAnonWriterService *service, const WriterRecord &w, bool domainBroadcast,
                      const char *method, VRAKWorker *worker)
{
    COMMENDAnonWriterRW *rw = w.rw;
    MIGGeneratorSample *sample = nullptr;
    int32_t found = 0;
    /* In/out: the listener moves them on only when its history holds a
     * sample after the one asked for, and leaves them as given otherwise,
     * so they start at the newest known numbers (starting at zero would
     * lose lastSn after the first send and end the periodic sends). */
    VRAKSequenceNumber sn = rw->lastSn;
    VRAKSequenceNumber secondSn = rw->secondLastSn;
    const COMMENDWriterSampleListener *listener = rw->sampleListener;
    if (!listener->onDataRequest(listener, &sample, &found, &rw->firstSn, &sn, &rw->secondFirstSn, &secondSn, nullptr,
                                 w.ro->local.writerCookie, &rw->lastSn, nullptr, 0x7FFFFFFF, nullptr, nullptr, 0,
                                 worker) ||
        !found || sample == nullptr) {
        return Sent::Failed;
    }
    rw->lastSn = sn;
    rw->secondLastSn = secondSn;
    Sent result = Sent::Failed;
    int32_t noReaders = 0;
    int32_t fragment = 0;
    MIGGenerator *g = generator(service->parent.facade);
    logPeriodicData(g, w, sample, !domainBroadcast && isParticipantAnnouncer(w.objectId), method, worker);
    if (fragmentationEnabled(w.ro) &&
        !COMMENDAnonWriterService_checkFragmentationSupport(service->parent.facade, &noReaders, &fragment, sample, w.ro,
                                                            rw, domainBroadcast ? 1 : 0, worker)) {
        if (noReaders) {
            result = Sent::NoReaders;
        } else {
            MIGRtpsGuidPrefix prefix;
            MIGGenerator_getGuidPrefix(g, &prefix);
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, COMMEND_LOG_ANONW_FRAGMENTATION_CHECK_FAILURE_xxxx,
                      prefix.hostId, prefix.appId, prefix.instanceId, w.objectId);
        }
    } else if (!COMMENDAnonWriterService_addDataOrDataFrag(g, &NO_READER, w.objectId, sample, fragment, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "addDataOrDataFrag");
    } else if (!(domainBroadcast ? MIGGenerator_finishExtMessage(g, worker) : MIGGenerator_finishMessage(g, worker))) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
    } else {
        result = Sent::Done;
    }
    listener->onDataLoanFinish(listener, sample, w.ro->local.writerCookie, worker);
    return result;
}

/* The destinations a directed or targeted sample goes to. */
struct DestinationArray {
    VRAKWeakReference inPlace[COMMEND_ANON_WRITER_DESTINATION_ARRAY_INLINE];
    VRAKWeakReference *entries = inPlace;
    int32_t capacity = COMMEND_ANON_WRITER_DESTINATION_ARRAY_INLINE;
    int32_t count = 0;

    DestinationArray() = default;
    DestinationArray(const DestinationArray &) = delete;
    DestinationArray &operator=(const DestinationArray &) = delete;
    ~DestinationArray()
    {
        if (entries != inPlace) {
            ORXOsapiHeap_freeArray(entries);
        }
    }
    bool reserve(int32_t n, const char *method)
    {
        if (n <= capacity) {
            return true;
        }
        VRAKWeakReference *grown = nullptr;
        if (!ORXOsapiHeap_allocateArray(&grown, n, struct VRAKWeakReference)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, n,
                      (int)sizeof(VRAKWeakReference));
            return false;
        }
        entries = grown;
        capacity = n;
        return true;
    }
};

enum class Choice { Failed, NothingToSend, Destinations, DomainBroadcast };

/* Steps of write that pick the destinations of a directed or targeted
 * sample from one remote reader's skiplist (the remote-reader cursor is
 * started and locked by the caller). */
Choice chooseDestinations(COMMENDAnonWriterService *service, VRAKCursor *readers, const WriterRecord &w,
                          const COMMENDAnonWriterServiceSample *sample, bool directed, DestinationArray *array,
                          const char *method, VRAKWorker *worker)
{
    COMMENDAnonWriterRW *rw = w.rw;
    if (directed) {
        COMMENDAnonWriterRemoteReaderKey key;
        key.writerObjectId = w.objectId;
        key.remoteReaderGuid = sample->directedReaderGuid;
        if (!VRAKCursor_gotoKeyEqual(readers, nullptr, &key)) {
            ANONW_LOG(ORX_LOG_BIT_DEBUG, worker, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                      COMMEND_ANON_REMOTE_READER_TABLE_NAME);
            return Choice::NothingToSend;
        }
    } else if (!VRAKCursor_gotoWeakReference(readers, nullptr, &rw->lastRemoteReader)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        return Choice::Failed;
    }
    auto *skiplist = static_cast<VRAKSkiplist *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    if (skiplist == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ASSERT_FAILURE_s, COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        return Choice::Failed;
    }
    /* A directed sample takes every destination of its reader: the array is
     * sized to the reader's node count, so no peer-announced locator count
     * can write past it. A targeted one takes at most one entry per node
     * and at most the target count. */
    const int32_t nodes = VRAKSkiplist_getNodeCount(skiplist);
    const int32_t wanted = directed || sample->targetLocatorCount > nodes ? nodes : sample->targetLocatorCount;
    if (!array->reserve(wanted, method)) {
        VRAKCursor_finishReadWriteArea(readers);
        return Choice::Failed;
    }
    Choice result = Choice::Destinations;
    for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(skiplist); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        const auto *d = static_cast<const COMMENDAnonWriterServiceDestinationWR *>(VRAKSkiplistNode_getUserData(node));
        if (d->destination.manager == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "destination wr");
            continue;
        }
        if (array->count >= array->capacity) {
            /* Only a skiplist that grew behind our back gets here. */
            ANONW_LOG(ORX_LOG_BIT_WARNING, worker, method, COMMEND_LOG_ANONW_DIRECTED_DESTINATIONS_CLAMPED_dd,
                      VRAKSkiplist_getNodeCount(skiplist), array->capacity);
            break;
        }
        if (directed) {
            array->entries[array->count++] = d->destination;
            continue;
        }
        ORXNetioLocator locator;
        ORXNetioLocator_initialize(&locator); // the sender finalizes what it overwrites
        if (!ORXNetioSender_getLocatorFromWR(sender(service->parent.facade), &locator, &d->destination, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            result = Choice::Failed;
            break;
        }
        ORXNetioLocatorInfo destinationInfo;
        locatorInfo(&destinationInfo, &locator, w.ro, rw);
        for (const VRAKInlineListNode *t = VRAKInlineList_getFirst(sample->targetLocators); t != nullptr;
             t = VRAKInlineListNode_getNext(t)) {
            const auto *target = reinterpret_cast<const COMMENDAnonWriterServiceTargetLocator *>(t);
            if (ORXNetioSender_checkAndCombineEquivalentDestinations(sender(service->parent.facade), &destinationInfo,
                                                                     &target->info, 0, worker) == 0) {
                array->entries[array->count++] = d->destination;
                break;
            }
        }
        if (array->count >= sample->targetLocatorCount) {
            break;
        }
    }
    VRAKCursor_finishReadWriteArea(readers);
    if (result != Choice::Destinations || array->count > 0) {
        return result;
    }
    if (rw->domainBroadcastDestination.manager == nullptr || sample->targetLocators == nullptr ||
        sample->targetLocatorCount == 0) {
        return Choice::NothingToSend;
    }
    for (const VRAKInlineListNode *t = VRAKInlineList_getFirst(sample->targetLocators); t != nullptr;
         t = VRAKInlineListNode_getNext(t)) {
        const auto *target = reinterpret_cast<const COMMENDAnonWriterServiceTargetLocator *>(t);
        if (ORXNetioLocator_compare(&target->info.locator, &rw->domainBroadcastLocator) == 0) {
            return Choice::DomainBroadcast;
        }
    }
    return Choice::NothingToSend;
}

/* The sample to the locators of its explicit destination list only (a
 * sender reference each for the send), whatever the writer's group
 * holds. */
int32_t sendToExplicitDestinations(COMMENDAnonWriterService *service, const WriterRecord &w,
                                   const MIGGeneratorSample *sample, const char *method, VRAKWorker *worker)
{
    return COMMENDFacade_sendSampleToExplicitDestinations(
        service->parent.facade, nullptr, &w.ro->local,
        COMMENDFacadeExplicitSample_in({.writerObjectId = w.objectId,
                                        .transportPriority = w.rw->transportPriority,
                                        .securityProperty = &w.rw->securityProperty,
                                        .sample = sample,
                                        .batchMode = 0,
                                        .sessionMode = 0}),
        method, worker);
}

} // namespace

extern "C" {

int32_t COMMENDAnonWriterService_checkFragmentationSupport(struct COMMENDFacade *facade, int32_t *noReadersOut,
                                                           int32_t *fragmentOut, struct MIGGeneratorSample *sample,
                                                           const struct COMMENDAnonWriterRO *readOnlyArea,
                                                           struct COMMENDAnonWriterRW *readWriteArea,
                                                           int32_t forDomainBroadcast,
                                                           struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_checkFragmentationSupport";
    const int32_t limit =
        forDomainBroadcast ? readWriteArea->domainBroadcastMessageSizeMax : readWriteArea->groupMessageSizeMax;
    if (limit < 1) {
        ANONW_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, LOG_NO_REMOTE_READERS, "no remote readers asserted");
        *noReadersOut = 1;
        return 0;
    }
    if (!COMMENDFacade_canSampleBeSent(facade, fragmentOut, sample, 0, &readOnlyArea->local,
                                       &readWriteArea->writerState, limit, 0,
                                       publishesAsynchronously(readOnlyArea) ? 1 : 0, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_s, "sample cannot be sent");
        return 0;
    }
    return 1;
}

int32_t COMMENDAnonWriterService_addDataOrDataFrag(struct MIGGenerator *generator, const struct MIGRtpsGuid *readerGuid,
                                                   uint32_t writerObjectId, const struct MIGGeneratorSample *sample,
                                                   int32_t fragment, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_addDataOrDataFrag";
    if (!fragment) {
        if (!MIGGenerator_addData(generator, nullptr, readerGuid, writerObjectId, nullptr, sample, 0, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s, "DATA");
            return 0;
        }
        return 1;
    }
    if (sample->fragmentSize <= 0) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s, "DATA_FRAG");
        return 0;
    }
    const int32_t length = serializedLength(sample);
    const int32_t total = length / sample->fragmentSize + (length % sample->fragmentSize != 0 ? 1 : 0);
    int32_t next = 1;
    while (next <= total) {
        int32_t written = 0;
        if (!MIGGenerator_addDataFrag(generator, nullptr, readerGuid, writerObjectId, nullptr,
                                      MIGGeneratorDataFrag_in({.sample = sample,
                                                               .fragmentCount = total - next + 1,
                                                               .firstFragmentNumber = next,
                                                               .fragmentsWritten = &written,
                                                               .sampleFlagsAreFragFlags = 0,
                                                               .dataIndex = 0,
                                                               .longForm = 0}),
                                      worker) ||
            written <= 0) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s, "DATA_FRAG");
            return 0;
        }
        next += written;
    }
    return 1;
}

int32_t COMMENDAnonWriterService_write(struct COMMENDWriterService *serviceIn, struct VRAKSequenceNumber *,
                                       const struct VRAKWeakReference *writerWR,
                                       const struct VRAKSequenceNumber *firstSn,
                                       const struct VRAKSequenceNumber *secondFirstSn,
                                       struct MIGGeneratorSample *sampleIn, void *, const struct ORXNtpTime *,
                                       const struct COMMENDFilterStatus *, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_write";
    auto *service = reinterpret_cast<COMMENDAnonWriterService *>(serviceIn);
    /* The presentation layer's sample record: the generator sample leads it;
     * the overhead and fragment-size caches in it are this writer's. */
    auto *full = reinterpret_cast<COMMENDAnonWriterServiceSample *>(sampleIn);
    MIGGeneratorSample *sample = &full->sample;
    const MIGRtpsGuid &directedGuid = full->directedReaderGuid;
    /* Explicit destinations (a resend to given locators) replace the
     * writer's destinations, and with them any directed reader or target
     * locators. */
    const bool explicitDestinations = COMMENDGeneratorSample_hasExplicitDestinations(sample) != 0;
    const bool directed = !explicitDestinations && (directedGuid.hostId != 0 || directedGuid.appId != 0 ||
                                                    directedGuid.instanceId != 0 || directedGuid.objectId != 0);
    const bool targeted = !explicitDestinations && full->targetLocatorCount > 0 && full->targetLocators != nullptr;

    VRAKCursor *readers = nullptr;
    if (directed || targeted) {
        readers =
            startCursor(service->remoteReaderCursors, COMMEND_ANON_REMOTE_READER_TABLE_NAME, true, METHOD_NAME, worker);
        if (readers == nullptr) {
            return 0;
        }
    }
    WriterRecord w;
    int32_t ok = 0;
    int32_t fragment = 0;
    int32_t noReaders = 0;
    bool domainBroadcast = false;
    DestinationArray array;
    MIGGenerator *g = generator(service->parent.facade);
    if (!openWriter(service, &w, writerWR, false, METHOD_NAME, worker)) {
        goto done;
    }
    if (w.rw->sampleListener == nullptr) {
        goto done;
    }
    w.rw->lastSn = maxSn(w.rw->lastSn, sample->sn);
    w.rw->secondLastSn = w.rw->lastSn;
    if (firstSn != nullptr) {
        w.rw->firstSn = maxSn(w.rw->firstSn, *firstSn);
    }
    if (secondFirstSn != nullptr) {
        w.rw->secondFirstSn = maxSn(w.rw->secondFirstSn, *secondFirstSn);
    }
    if (fragmentationEnabled(w.ro) &&
        !COMMENDAnonWriterService_checkFragmentationSupport(service->parent.facade, &noReaders, &fragment, sample, w.ro,
                                                            w.rw, 0, worker)) {
        if (noReaders) {
            /* No group size known: explicit locators still get the sample
             * whole (the transport refuses one that is too large). */
            ok = explicitDestinations ? sendToExplicitDestinations(service, w, sample, METHOD_NAME, worker) : 1;
        } else {
            MIGRtpsGuidPrefix prefix;
            MIGGenerator_getGuidPrefix(g, &prefix);
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_ANONW_FRAGMENTATION_CHECK_FAILURE_xxxx,
                      prefix.hostId, prefix.appId, prefix.instanceId, w.objectId);
        }
        goto done;
    }
    if (explicitDestinations) {
        if (fragment) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s,
                      "DATA_FRAG to explicit destinations");
        } else {
            ok = sendToExplicitDestinations(service, w, sample, METHOD_NAME, worker);
        }
        goto done;
    }
    if (readers != nullptr) {
        switch (chooseDestinations(service, readers, w, full, directed, &array, METHOD_NAME, worker)) {
        case Choice::Failed: goto done;
        case Choice::NothingToSend: ok = 1; goto done;
        case Choice::DomainBroadcast: domainBroadcast = true; break;
        case Choice::Destinations: break;
        }
    }
    if (!(domainBroadcast ? MIGGenerator_beginMessage(g, endianness(w.ro), nullptr, &w.rw->domainBroadcastDestination,
                                                      1, w.rw->transportPriority, &w.rw->securityProperty, worker)
          : readers != nullptr ? MIGGenerator_beginMessage(g, endianness(w.ro), nullptr, array.entries, array.count,
                                                           w.rw->transportPriority, &w.rw->securityProperty, worker)
                               : MIGGenerator_beginMessage(g, endianness(w.ro), w.rw->destinationGroup, nullptr, 0,
                                                           w.rw->transportPriority, &w.rw->securityProperty, worker))) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        goto done;
    }
    if (!COMMENDAnonWriterService_addDataOrDataFrag(g, &directedGuid, w.objectId, sample, fragment, worker)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "addDataOrDataFrag");
        goto done;
    }
    if (!(domainBroadcast ? MIGGenerator_finishExtMessage(g, worker) : MIGGenerator_finishMessage(g, worker))) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        goto done;
    }
    ok = 1;
done:
    closeWriter(&w);
    if (readers != nullptr) {
        VRAKCursor_finish(readers);
    }
    return ok;
}

int32_t COMMENDAnonWriterService_onBroadcastEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                  struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                  const struct ORXEventCookie *cookie,
                                                  struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_onBroadcastEvent";
    const EventCall call = decodeEvent(listener, cookie);
    WriterRecord w;
    if (!openWriter(call.service, &w, &call.writerWR, true, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t result = 0;
    const DiscoveryCategory category(isParticipantAnnouncer(w.objectId), worker);
    if (w.rw->sampleListener == nullptr || call.generation != w.rw->broadcastGeneration) {
        goto done;
    }
    if (w.rw->destinationGroup == nullptr || VRAKInlineList_getSize(&w.rw->destinationGroup->list) == 0) {
        result = rearm(newTime, newSnooze, now, w.rw->broadcastPeriod, call.generation, w.rw->broadcastGeneration);
        goto done;
    }
    if (w.ro->sendsDataPeriodically) {
        if (VRAKSequenceNumber_compareValues(&w.rw->lastSn, &w.rw->firstSn) < 0) {
            result = rearm(newTime, newSnooze, now, w.rw->broadcastPeriod, call.generation, w.rw->broadcastGeneration);
            goto done;
        }
        if (!MIGGenerator_beginMessage(generator(call.service->parent.facade), endianness(w.ro), w.rw->destinationGroup,
                                       nullptr, 0, w.rw->transportPriority, &w.rw->securityProperty, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
            goto done;
        }
        if (sendNewestSample(call.service, w, false, METHOD_NAME, worker) == Sent::Failed) {
            goto done;
        }
    } else {
        ANONW_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, LOG_PERIODIC_HEARTBEAT);
        if (!sendHeartbeat(call.service, w, 0x02, true, METHOD_NAME, worker)) {
            goto done;
        }
    }
    result = rearm(newTime, newSnooze, now, w.rw->broadcastPeriod, call.generation, w.rw->broadcastGeneration);
done:
    closeWriter(&w);
    return result;
}

int32_t COMMENDAnonWriterService_onDomainBroadcastEvent(const struct ORXEventListener *listener,
                                                        struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                        const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                        const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                                        struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_onDomainBroadcastEvent";
    const EventCall call = decodeEvent(listener, cookie);
    WriterRecord w;
    if (!openWriter(call.service, &w, &call.writerWR, true, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t result = 0;
    if (w.rw->sampleListener == nullptr || call.generation != w.rw->domainBroadcastGeneration) {
        goto done;
    }
    if (w.rw->domainBroadcastDestination.manager != nullptr &&
        VRAKSequenceNumber_compareValues(&w.rw->lastSn, &w.rw->firstSn) >= 0) {
        if (!MIGGenerator_beginMessage(generator(call.service->parent.facade), endianness(w.ro), nullptr,
                                       &w.rw->domainBroadcastDestination, 1, w.rw->transportPriority,
                                       &w.rw->securityProperty, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
            goto done;
        }
        if (sendNewestSample(call.service, w, true, METHOD_NAME, worker) == Sent::Failed) {
            goto done;
        }
    }
    result =
        rearm(newTime, newSnooze, now, w.rw->domainBroadcastPeriod, call.generation, w.rw->domainBroadcastGeneration);
done:
    closeWriter(&w);
    return result;
}

int32_t COMMENDAnonWriterService_onLivelinessEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                   struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                   const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                   const struct ORXEventCookie *cookie,
                                                   struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_onLivelinessEvent";
    const EventCall call = decodeEvent(listener, cookie);
    WriterRecord w;
    if (!openWriter(call.service, &w, &call.writerWR, true, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t result = 0;
    if (call.generation == w.rw->livelinessGeneration &&
        sendHeartbeat(call.service, w, 0x06, true, METHOD_NAME, worker)) {
        result = rearm(newTime, newSnooze, now, w.rw->livelinessPeriod, call.generation, w.rw->livelinessGeneration);
    }
    closeWriter(&w);
    return result;
}

int32_t COMMENDAnonWriterService_assertLiveliness(struct COMMENDWriterService *serviceIn,
                                                  const struct VRAKWeakReference *writerWR,
                                                  struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_assertLiveliness";
    auto *service = reinterpret_cast<COMMENDAnonWriterService *>(serviceIn);
    WriterRecord w;
    if (!openWriter(service, &w, writerWR, false, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t ok = 0;
    if (w.ro->periodicEventsDisabled) {
        ok = 1;
    } else if (w.rw->sampleListener != nullptr) {
        ok = sendHeartbeat(service, w, 0x06, true, METHOD_NAME, worker) ? 1 : 0;
    }
    closeWriter(&w);
    return ok;
}

} // extern "C"
