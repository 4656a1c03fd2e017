/* The best-effort writer's write slot: the group selection, the per-group
 * decisions (time-based filter, writer-side content filter, batching), the
 * batched messages, and the lazy GAP a group gets for sequence numbers it
 * never received.
 *
 * Runs on the application thread that writes; every group and reader it
 * touches belongs to the writer and is opened under the writer's exclusive
 * area. The batch lives in the calling worker's three arrays (destinations,
 * groups, readers), so batching shares no state between threads.
 *
 * The sample's inline QoS is never written in place: when a content-filter
 * parameter is needed, the presentation layer's parameters are copied into
 * the worker's own buffer with the parameter and the sentinel after them,
 * the sample points at that buffer for the one message, and the sample's
 * inline QoS is put back as it was before every other message and at the
 * end of write.
 */
#include <stddef.h>
#include <string.h>

#include "commend/bew/BeWriterService.h"
#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/facade/WriterSampleSend.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "writer_history/common/WriterHistoryTypes.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace bew;

namespace {

/* ---- Group selection ---------------------------------------------------------- */

enum IteratorMode { MODE_DIRECTED = 0, MODE_ALL = 1, MODE_FILTER_LISTS = 2, MODE_MULTICAST = 3 };

struct GroupIterator {
    IteratorMode mode;
    VRAKCursor *groups;
    VRAKCursor *readers;
    bool finished = false;
    bool multicastDone = false;
    bool started = false;
    int32_t position = 0;
    int32_t count = 0;
    VRAKWeakReference list[UNICAST_MAX];
    uint32_t writerOid;
    const VRAKInlineList *readerLists[2] = {nullptr, nullptr};
    int32_t currentList = 0;
    VRAKInlineListNode *node = nullptr;

    /* Loads the unicast groups of the reader the reader cursor is on; a
     * reader with a multicast destination contributes none. */
    bool loadReader(bool *hasMulticast) noexcept
    {
        const auto *reader = static_cast<const COMMENDBeWriterServiceRemoteReaderRW *>(nullptr);
        COMMENDBeWriterServiceRemoteReaderRW copy;
        if (!VRAKCursor_copyReadWriteArea(readers, nullptr, &copy,
                                          (int32_t)offsetof(COMMENDBeWriterServiceRemoteReaderRW, remoteSecurity), 0,
                                          0)) {
            return false;
        }
        reader = &copy;
        *hasMulticast = !isNullWR(reader->multicastDestination);
        count = 0;
        position = 0;
        if (*hasMulticast) return true;
        const uint32_t n = reader->unicastDestinationCount < (uint32_t)UNICAST_MAX ? reader->unicastDestinationCount
                                                                                   : (uint32_t)UNICAST_MAX;
        for (uint32_t i = 0; i < n; ++i) {
            if (!isNullWR(reader->unicastGroups[i])) list[count++] = reader->unicastGroups[i];
        }
        return true;
    }

    bool startMulticast() noexcept
    {
        mode = MODE_MULTICAST;
        multicastDone = true;
        const COMMENDWriterServiceGroupKey first{writerOid, -1, nullWR(), 1};
        if (!VRAKCursor_gotoKeyLargerOrEqual(groups, nullptr, &first)) {
            finished = true;
            return true;
        }
        return true;
    }

    bool onWriterGroup() noexcept
    {
        const auto *key = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
        return key != nullptr && key->writerOid == writerOid;
    }

    /* The next reader of the filter lists, or false at their end. */
    bool nextListedReader() noexcept
    {
        for (;;) {
            node = node == nullptr ? (readerLists[currentList] != nullptr ? VRAKInlineList_getFirst(readerLists[currentList])
                                                                          : nullptr)
                                   : VRAKInlineListNode_getNext(node);
            if (node == nullptr) {
                if (++currentList >= 2) return false;
                continue;
            }
            const auto *wrNode = reinterpret_cast<const VRAKInlineListWRNode *>(node);
            if (isNullWR(wrNode->weakReference)) continue; /* marked to be skipped */
            if (!VRAKCursor_gotoWeakReference(readers, nullptr, &wrNode->weakReference)) continue;
            bool hasMulticast = false;
            if (!loadReader(&hasMulticast)) return false;
            if (hasMulticast || count == 0) continue;
            return true;
        }
    }

    /* Positions the group cursor on the next group; *done at the end. */
    bool next(bool *done) noexcept
    {
        *done = false;
        for (;;) {
            if (finished) {
                *done = true;
                return true;
            }
            switch (mode) {
            case MODE_ALL:
            case MODE_MULTICAST:
                if (!started) {
                    started = true;
                    if (mode == MODE_ALL) {
                        if (!VRAKCursor_gotoNextFnc(groups)) {
                            finished = true;
                            continue;
                        }
                    }
                    if (!onWriterGroup()) {
                        finished = true;
                        continue;
                    }
                    return true;
                }
                if (!VRAKCursor_gotoNextFnc(groups) || !onWriterGroup()) {
                    finished = true;
                    continue;
                }
                return true;
            case MODE_DIRECTED:
                if (position < count) {
                    if (!VRAKCursor_gotoWeakReference(groups, nullptr, &list[position++])) {
                        BEW_LOG(ORX_LOG_BIT_ERROR, "COMMENDBeWriterServiceGroupIterator_next",
                                VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
                        return false;
                    }
                    return true;
                }
                startMulticast();
                started = true;
                if (finished || !onWriterGroup()) {
                    finished = true;
                    continue;
                }
                return true;
            case MODE_FILTER_LISTS:
                if (!multicastDone) {
                    /* The multicast groups first. */
                    const COMMENDWriterServiceGroupKey first{writerOid, -1, nullWR(), 1};
                    multicastDone = true;
                    if (VRAKCursor_gotoKeyLargerOrEqual(groups, nullptr, &first) && onWriterGroup()) {
                        started = true;
                        return true;
                    }
                    started = false;
                    continue;
                }
                if (started) {
                    if (VRAKCursor_gotoNextFnc(groups) && onWriterGroup()) return true;
                    started = false;
                }
                if (position < count) {
                    if (!VRAKCursor_gotoWeakReference(groups, nullptr, &list[position++])) continue;
                    return true;
                }
                if (!nextListedReader()) {
                    finished = true;
                    continue;
                }
                continue;
            }
        }
    }
};

bool initializeIterator(GroupIterator *it, IteratorMode mode, const MIGRtpsGuid &directed, VRAKCursor *groups,
                        VRAKCursor *readers, uint32_t writerOid, const COMMENDFilterStatus *status) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterServiceGroupIterator_initialize";
    it->mode = mode;
    it->groups = groups;
    it->readers = readers;
    it->writerOid = writerOid;
    if (mode == MODE_DIRECTED) {
        const COMMENDBeWriterServiceRemoteReaderKey key{writerOid, directed};
        bool hasMulticast = true;
        if (VRAKCursor_gotoKeyEqual(readers, nullptr, &key)) {
            if (!it->loadReader(&hasMulticast)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
                return false;
            }
        }
        if (hasMulticast) {
            it->count = 0;
        }
    } else if (mode == MODE_FILTER_LISTS) {
        it->readerLists[0] = status->firstRemoteReaderList;
        it->readerLists[1] = status->secondRemoteReaderList;
    }
    return true;
}

/* ---- Statistics ------------------------------------------------------------------------ */

void countMessage(COMMENDBeWriterServiceWriterRW *rw, COMMENDBeWriterServiceGroupRW *group, int64_t bytes,
                  int64_t fragments) noexcept
{
    const int32_t bits = STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0);
    applyStats(rw->statistics, bits, bytes, fragments);
    if (group != nullptr) applyStats(group->statistics, bits, bytes, fragments);
}

/* Adds the sample to the message being built; *bytes and *fragments grow by
 * what was written. */
bool addSample(COMMENDBeWriterService *s, const COMMENDLocalWriterRO *ro, const COMMENDBeWriterServiceWriterRW *rw,
               uint32_t writerOid, const MIGRtpsGuid &readerGuid, MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
               const MIGGeneratorSample *sample, int32_t encapsulationIndex, bool fragmented, int64_t *bytes,
               int64_t *fragments, VRAKWorker *worker) noexcept
{
    return COMMENDFacade_addSampleSubmessages(s->parent.facade->generator, bytes, fragments, &readerGuid, writerOid,
                                              remoteSecurity, sample, encapsulationIndex, fragmented ? 1 : 0,
                                              ro->asyncPublishMode, rw->state.batching, rw->state.sessions,
                                              "COMMENDBeWriterService_write", worker) != 0;
}

/* The batch of one write (the worker's arrays). */
struct Batch {
    VRAKWeakReference *destinations;
    VRAKWeakReference *groups;
    VRAKWeakReference *readers;
    int32_t destinationCount = 0;
    int32_t readerCount = 0;
    int32_t encapsulationIndex = -1;
    bool fragmented = false;
    /* The group that last passed the sample checks. */
    int32_t lastRefcount = 0;
    bool lastHasOneListed = false;
    VRAKWeakReference lastListedReader{};

    void addReader(const VRAKWeakReference &wr, int32_t capacity) noexcept
    {
        for (int32_t i = 0; i < readerCount; ++i) {
            if (sameWR(readers[i], wr)) return;
        }
        if (readerCount < capacity) readers[readerCount++] = wr;
    }
    void clear() noexcept
    {
        for (int32_t i = 0; i < destinationCount; ++i) destinations[i] = groups[i] = nullWR();
        for (int32_t i = 0; i < readerCount; ++i) readers[i] = nullWR();
        destinationCount = readerCount = 0;
    }
};

} // namespace

namespace bew {

bool updateRemoteReadersFromGroup(COMMENDBeWriterService *s, const COMMENDBeWriterServiceGroupRW *group, int32_t bits,
                                  int64_t bytes, int64_t fragments, VRAKCursor *readerCursor, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterServiceMatchedStats_updateRemoteReaderFromGroup";
    CursorStack cs;
    VRAKCursor *readers = readerCursor;
    if (readers == nullptr) {
        readers = cs.start(s->remoteReaderCursor[1], REMOTE_READER_TABLE, false, METHOD_NAME, worker);
        if (readers == nullptr) return false;
    }
    const uint32_t n = group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount : (uint32_t)LISTED_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        if (!VRAKCursor_gotoWeakReference(readers, nullptr, &group->listedReaders[i])) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, REMOTE_READER_TABLE);
            return false;
        }
        auto *reader = static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
        if (reader == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
            return false;
        }
        applyStats(reader->statistics, bits, bytes, fragments);
        VRAKCursor_finishReadWriteArea(readers);
    }
    return true;
}

bool sendLazyGap(COMMENDBeWriterService *s, uint32_t writerOid, const COMMENDLocalWriterRO *ro,
                 COMMENDBeWriterServiceWriterRW *rw, const COMMENDWriterServiceGroupKey *groupKey,
                 COMMENDBeWriterServiceGroupRW *group, VRAKCursor *readerCursor, const MIGGeneratorSample *sample,
                 VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_sendLazyGap";
    if (ro->gapEnabled == 0) return true;
    const VRAKSequenceNumber gapStart = plusOne(group->lastSn);
    if (compareSn(sample->sn, gapStart) <= 0) return true;
    MIGGenerator *generator = s->parent.facade->generator;
    if (!MIGGenerator_beginMessage(generator, ro->endianness, nullptr, &groupKey->destination, 1, rw->transportPriority,
                                   &rw->securityProperty, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof(gapList));
    gapList.base = sample->sn;
    gapList.bitCount = 0;
    static const MIGRtpsGuid zeroGuid = {0, 0, 0, 0};
    auto logGap = [&](const MIGRtpsGuid &g) {
        BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                      "%s: writer oid 0x%x sends GAP to reader (0x%x,0x%x,0x%x,0x%x) for sn [(%010d,%08u)-(%010d,%08u))",
                      METHOD_NAME, writerOid, g.hostId, g.appId, g.instanceId, g.objectId, gapStart.high, gapStart.low,
                      sample->sn.high, sample->sn.low);
    };
    if (group->refcount < 0) {
        int32_t size = 0;
        if (!MIGGenerator_addGap(generator, &size, 0, &zeroGuid, writerOid, nullptr, &gapStart, &gapList, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "GAP to MIG");
            MIGGenerator_finishMessage(generator, worker);
            return false;
        }
        logGap(zeroGuid);
        applyStats(rw->statistics, STATS_GAP, size, 0);
        applyStats(group->statistics, STATS_GAP, size, 0);
    } else {
        int32_t inMessage = 0;
        VRAKInlineListNode *n = VRAKInlineList_getFirst(&group->readers);
        while (n != nullptr) {
            VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
            auto *wrNode = reinterpret_cast<VRAKInlineListWRNode *>(n);
            COMMENDBeWriterServiceRemoteReaderRW *reader = nullptr;
            const COMMENDBeWriterServiceRemoteReaderKey *key = nullptr;
            if (VRAKCursor_gotoWeakReference(readerCursor, nullptr, &wrNode->weakReference)) {
                reader = static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(
                    VRAKCursor_modifyReadWriteArea(readerCursor, nullptr));
                key = static_cast<const COMMENDBeWriterServiceRemoteReaderKey *>(VRAKCursor_getKeyFnc(readerCursor));
            }
            if (reader == nullptr || key == nullptr || !isNullWR(reader->multicastDestination)) {
                /* Gone, or now reached through multicast: out of the list. */
                if (reader != nullptr) VRAKCursor_finishReadWriteArea(readerCursor);
                VRAKInlineList_removeNodeEA(&group->readers, n);
                VRAKFastBufferPool_returnBuffer(s->wrNodePool, n);
                n = next;
                continue;
            }
            if (inMessage == 8) {
                if (!MIGGenerator_finishMessage(generator, worker)) {
                    VRAKCursor_finishReadWriteArea(readerCursor);
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage - filter GAP");
                    return false;
                }
                if (!MIGGenerator_beginMessage(generator, ro->endianness, nullptr, &groupKey->destination, 1,
                                               rw->transportPriority, &rw->securityProperty, worker)) {
                    VRAKCursor_finishReadWriteArea(readerCursor);
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                    return false;
                }
                inMessage = 0;
            }
            int32_t size = 0;
            const MIGRtpsGuid readerGuid = key->readerGuid;
            if (!MIGGenerator_addGap(generator, &size, 0, &readerGuid, writerOid, &reader->remoteSecurity, &gapStart,
                                     &gapList, worker)) {
                VRAKCursor_finishReadWriteArea(readerCursor);
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "GAP to MIG");
                MIGGenerator_finishMessage(generator, worker);
                return false;
            }
            ++inMessage;
            logGap(readerGuid);
            applyStats(rw->statistics, STATS_GAP, size, 0);
            applyStats(group->statistics, STATS_GAP, size, 0);
            applyStats(reader->statistics, STATS_GAP, size, 0);
            VRAKCursor_finishReadWriteArea(readerCursor);
            n = next;
        }
    }
    if (!MIGGenerator_finishMessage(generator, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage - filter GAP");
        return false;
    }
    return true;
}

} // namespace bew

extern "C" {

int32_t COMMENDBeWriterService_write(COMMENDWriterService *service, VRAKSequenceNumber *noReaderSnOut,
                                     const VRAKWeakReference *writerWR, const VRAKSequenceNumber *firstSn,
                                     const VRAKSequenceNumber *secondFirstSn, MIGGeneratorSample *sample, void *further,
                                     const ORXNtpTime *jobTime, const COMMENDFilterStatus *filterStatus,
                                     VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_write";
    (void)firstSn;
    (void)secondFirstSn;
    (void)further;
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || writerWR == nullptr || sample == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    Batch batch;
    batch.destinations = static_cast<VRAKWeakReference *>(VRAKWorker_assertObject(worker, s->destinationArrayKind));
    batch.readers = static_cast<VRAKWeakReference *>(VRAKWorker_assertObject(worker, s->readerArrayKind));
    batch.groups = static_cast<VRAKWeakReference *>(VRAKWorker_assertObject(worker, s->groupArrayKind));
    auto *scratch = static_cast<COMMENDInlineQosScratch *>(VRAKWorker_assertObject(worker, s->inlineQosKind));
    if (batch.destinations == nullptr || batch.readers == nullptr || batch.groups == nullptr || scratch == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "worker-specific object");
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    const auto *ro = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    const auto *writerKey = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers));
    if (rw == nullptr || ro == nullptr || writerKey == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    const uint32_t writerOid = *writerKey;
    MIGGenerator *generator = s->parent.facade->generator;
    /* Parameters go in the byte order of the sample's data submessage. */
    const bool little = (sample->flags & MIG_RTPS_FLAG_E) != 0;

    if (compareSn(sample->sn, rw->lastSn) > 0) rw->lastSn = sample->sn;
    if (rw->state.batching) {
        if (compareSn(sample->secondSn, rw->secondLastSn) > 0) rw->secondLastSn = sample->secondSn;
    } else {
        rw->secondLastSn = rw->lastSn;
    }

    COMMENDSampleInlineQos saved;
    COMMENDSampleInlineQos_save(&saved, sample);
    bool ok = true;
    const bool asynchronous = ro->tokenBucket != nullptr && rw->jobGroup != nullptr;
    ORXEventJobDispatcherDefinedJob *job = nullptr;
    /* The end of write, on every path. */
    auto finish = [&]() -> int32_t {
        COMMENDSampleInlineQos_restore(&saved);
        if (job != nullptr) {
            VRAKSequenceNumber completedSn{0, 0};
            bool completed = false;
            if (!finalizeJob(s, job, rw->jobGroup, &completedSn, &completed, worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finalize job");
                ok = false;
            }
            if (completed && rw->sampleListener != nullptr) {
                /* No group scheduled it: complete at once. */
                if (compareSn(rw->pendingSn, completedSn) > 0) completedSn = rw->pendingSn;
                rw->pendingSn = VRAKSequenceNumber{0, 0};
                rw->completedSn = VRAKSequenceNumber{0, 0};
                if (rw->sampleListener->onBeAsynchPubCompleted != nullptr) {
                    rw->sampleListener->onBeAsynchPubCompleted(rw->sampleListener, ro->writerCookie, &completedSn, 0,
                                                               worker);
                }
            }
        } else if (asynchronous) {
            int32_t found = 0;
            if (!ORXEventJobDispatcher_retrieveJobInfo(s->parent.facade->jobDispatcher, &found, nullptr, nullptr,
                                                       rw->jobGroup, 0, 0)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "retrieveJob");
                ok = false;
            } else if (found) {
                rw->pendingSn = sample->sn;
            } else if (noReaderSnOut != nullptr) {
                *noReaderSnOut = sample->sn;
            }
        }
        if ((sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) && sample->serializedData != nullptr &&
            rw->sampleListener != nullptr && rw->sampleListener->onReturnSerializationBuffer != nullptr) {
            for (int32_t i = 0; i < ro->encapsulationInfoCount; ++i) {
                if (!ro->encapsulationInfos[i].lazyBufferGet) continue;
                if (sample->serializedData[i].buffer.pointer == nullptr) continue;
                if (!rw->sampleListener->onReturnSerializationBuffer(rw->sampleListener, ro->writerCookie, sample,
                                                                     ro->encapsulationInfos[i].encapsulationId,
                                                                     worker)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
                    ok = false;
                }
                sample->serializedData[i].buffer.pointer = nullptr;
                sample->serializedData[i].buffer.length = 0;
            }
        }
        VRAKCursor_finishReadWriteArea(writers);
        return ok ? 1 : 0;
    };

    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker);
    VRAKCursor *readers =
        groups != nullptr ? cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, false, METHOD_NAME, worker) : nullptr;
    if (readers == nullptr) {
        ok = false;
        return finish();
    }
    if (!VRAKCursor_gotoWeakReference(groups, nullptr, &rw->headGroup)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, GROUP_TABLE);
        ok = false;
        return finish();
    }
    /* Does the writer have a group past its head group? */
    {
        int32_t gotNext = VRAKCursor_gotoNextFnc(groups);
        const auto *key = gotNext ? static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups))
                                  : nullptr;
        if (key == nullptr || key->writerOid != writerOid) {
            return finish();
        }
        /* Back on the head group: mode 1 steps past it itself. */
        VRAKCursor_gotoWeakReference(groups, nullptr, &rw->headGroup);
    }
    VRAKCursor *readers2 = cs.start(s->remoteReaderCursor[1], REMOTE_READER_TABLE, false, METHOD_NAME, worker);
    VRAKCursor *groups2 =
        readers2 != nullptr ? cs.start(s->groupCursor[1], GROUP_TABLE, false, METHOD_NAME, worker) : nullptr;
    if (groups2 == nullptr) {
        ok = false;
        return finish();
    }

    if (asynchronous) {
        ORXEventJobDispatcherParameters jobData;
        memset(&jobData, 0, sizeof(jobData));
        memcpy(jobData.u.bytes, &sample->sn, sizeof(sample->sn));
        int32_t result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
        job = ORXEventJobDispatcher_defineJob(s->parent.facade->jobDispatcher, &result, rw->jobGroup, 1, jobTime,
                                              &jobData, worker);
        if (job == nullptr) {
            BEW_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "define new job. Increase outstanding_asynchronous_sample_allocation.");
            ok = false;
            return finish();
        }
    }
    ++rw->writeCount;
    IteratorMode mode = MODE_ALL;
    if (!isZeroGuid(sample->readerGuid)) {
        mode = MODE_DIRECTED;
    } else if (filterStatus != nullptr &&
               (filterStatus->firstRemoteReaderList != nullptr || filterStatus->secondRemoteReaderList != nullptr)) {
        mode = MODE_FILTER_LISTS;
    }
    GroupIterator it{};
    if (!initializeIterator(&it, mode, sample->readerGuid, groups, readers, writerOid, filterStatus)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "initialize group iterator");
        ok = false;
        return finish();
    }
    const int32_t originalBase = COMMENDSampleInlineQos_baseLength(sample, little ? 1 : 0);

    /* Sends what the batch holds as one message. */
    auto flush = [&]() -> bool {
        if (batch.destinationCount == 0) return true;
        COMMENDSampleInlineQos_restore(&saved);
        if (!MIGGenerator_beginMessage(generator, ro->endianness, nullptr, batch.destinations, batch.destinationCount,
                                       rw->transportPriority, &rw->securityProperty, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
            return false;
        }
        MIGRtpsGuid readerGuid{0, 0, 0, 0};
        MIGGeneratorSecurityRemoteEndpoint *remoteSecurity = nullptr;
        if (batch.destinationCount == 1 && batch.lastRefcount == 1) {
            readerGuid = sample->readerGuid;
            if (!isZeroGuid(readerGuid) && rw->securityProperty.localHandle != nullptr) {
                bool found = batch.lastHasOneListed
                                 ? VRAKCursor_gotoWeakReference(readers2, nullptr, &batch.lastListedReader) != 0
                                 : false;
                if (!found) {
                    const COMMENDBeWriterServiceRemoteReaderKey key{writerOid, readerGuid};
                    found = VRAKCursor_gotoKeyEqual(readers2, nullptr, &key) != 0;
                }
                auto *reader = found ? static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(
                                           VRAKCursor_modifyReadWriteArea(readers2, nullptr))
                                     : nullptr;
                if (reader == nullptr) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "lookup failure in remote reader in group");
                    MIGGenerator_finishMessage(generator, worker);
                    return false;
                }
                remoteSecurity = &reader->remoteSecurity;
                VRAKCursor_finishReadWriteArea(readers2);
            }
        }
        int64_t bytes = 0, fragments = 0;
        if (!addSample(s, ro, rw, writerOid, readerGuid, remoteSecurity, sample, batch.encapsulationIndex,
                       batch.fragmented, &bytes, &fragments, worker)) {
            MIGGenerator_finishMessage(generator, worker);
            return false;
        }
        if (!MIGGenerator_finishMessage(generator, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
            return false;
        }
        for (int32_t i = 0; i < batch.destinationCount; ++i) {
            if (!VRAKCursor_gotoWeakReference(groups2, nullptr, &batch.groups[i])) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, GROUP_TABLE);
                continue;
            }
            auto *g = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups2, nullptr));
            if (g == nullptr) continue;
            countMessage(rw, g, bytes, fragments);
            VRAKCursor_finishReadWriteArea(groups2);
        }
        for (int32_t i = 0; i < batch.readerCount; ++i) {
            if (!VRAKCursor_gotoWeakReference(readers2, nullptr, &batch.readers[i])) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, REMOTE_READER_TABLE);
                continue;
            }
            auto *r = static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers2, nullptr));
            if (r == nullptr) continue;
            applyStats(r->statistics, STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0), bytes, fragments);
            VRAKCursor_finishReadWriteArea(readers2);
        }
        batch.clear();
        return true;
    };

    bool done = false;
    if (!it.next(&done)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "goto next group");
        ok = false;
        return finish();
    }
    while (!done) {
        const auto *groupKey = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
        auto *group = groupKey != nullptr
                          ? static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups, nullptr))
                          : nullptr;
        if (group == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
            ok = false;
            break;
        }
        bool again = false; /* the batch was flushed: process this group once more */
        bool failed = false;
        do {
            again = false;
            if (group->lastWriteCount == rw->writeCount) break; /* already served this sample */
            if (group->designatedEncapsulationId == -1) {
                BEW_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_ANY_s, "invalid designated encapsulation");
                break;
            }
            const int32_t index = group->designatedEncapsulationIndex;
            if (ro->encapsulationInfoCount > 1 && batch.destinationCount > 0 && batch.encapsulationIndex != index) {
                if (!flush()) {
                    failed = true;
                    break;
                }
                again = true;
                continue;
            }
            if ((sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) && sample->serializedData != nullptr &&
                sample->serializedData[index].buffer.pointer == nullptr) {
                if (rw->sampleListener == nullptr || rw->sampleListener->onSerializeSample == nullptr ||
                    !rw->sampleListener->onSerializeSample(rw->sampleListener, ro->writerCookie, sample,
                                                           (uint16_t)group->designatedEncapsulationId, worker)) {
                    BEW_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "serialize sample");
                    break;
                }
            }
            int32_t mustFragment = 0;
            if (!COMMENDFacade_canSampleBeSent(s->parent.facade, &mustFragment, sample, index, ro, &rw->state,
                                               groupKey->destinationMessageSizeMax, 0, asynchronous ? 1 : 0, worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s, "sample cannot be sent");
                break;
            }
            if (batch.destinationCount > 0 && batch.fragmented != (mustFragment != 0)) {
                if (!flush()) {
                    failed = true;
                    break;
                }
                again = true;
                continue;
            }
            /* Passed the checks: served this sample whichever way follows. */
            group->lastWriteCount = rw->writeCount;
            batch.lastRefcount = group->refcount;
            batch.lastHasOneListed = group->listedReaderCount == 1;
            batch.lastListedReader = group->listedReaders[0];

            /* Time-based filter. */
            const bool hasTimestamp = (sample->hasSourceTimestamp & 1) != 0;
            if (ORXNtpTime_sign(&group->minimumSeparation) > 0 && hasTimestamp && !ro->keyed &&
                ORXNtpTime_isInfinite(&rw->livelinessPeriod)) {
                ORXNtpTime elapsed;
                ORXNtpTime_subtract(&elapsed, &sample->sourceTimestamp, &group->lastSourceTimestamp);
                if (ORXNtpTime_compare(&elapsed, &group->minimumSeparation) < 0) {
                    applyStats(rw->statistics, STATS_FILTERED, 0, 0);
                    applyStats(group->statistics, STATS_FILTERED, 0, 0);
                    if (!updateRemoteReadersFromGroup(s, group, STATS_FILTERED, 0, 0, readers2, worker)) failed = true;
                    break;
                }
            }

            /* Writer-side content filtering. */
            const bool contentFiltered =
                group->refcount >= 0 && (uint32_t)group->refcount <= group->listedReaderCount &&
                ORXNtpTime_isInfinite(&rw->livelinessPeriod) && group->filteredReaderCount > 0 &&
                !(ro->keyed && !(sample->flags & MIG_RTPS_DATA_FLAG_D));
            if (contentFiltered) {
                uint32_t bitmap = 0;
                uint32_t signatures[LISTED_MAX][4];
                int32_t counted = 0, droppedCount = 0;
                MIGRtpsGuid readerGuid{0, 0, 0, 0};
                MIGGeneratorSecurityRemoteEndpoint *remoteSecurity = nullptr;
                const uint32_t listed = group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount
                                                                                        : (uint32_t)LISTED_MAX;
                for (uint32_t r = 0; r < listed; ++r) {
                    if (!VRAKCursor_gotoWeakReference(readers, nullptr, &group->listedReaders[r])) {
                        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                "lookup failure in remote reader in group");
                        failed = true;
                        break;
                    }
                    auto *reader = static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(
                        VRAKCursor_modifyReadWriteArea(readers, nullptr));
                    const auto *readerKey =
                        static_cast<const COMMENDBeWriterServiceRemoteReaderKey *>(VRAKCursor_getKeyFnc(readers));
                    if (reader == nullptr || readerKey == nullptr) {
                        BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
                        failed = true;
                        break;
                    }
                    int32_t dropped = 0;
                    if (filterStatus != nullptr && reader->filterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE &&
                        COMMENDFilterStatus_getReaderResult(filterStatus, reader->filterIndex, &dropped)) {
                        memcpy(signatures[counted], reader->filterSignature, sizeof(signatures[counted]));
                        if (dropped) {
                            ++droppedCount;
                        } else {
                            bitmap |= 1u << (31 - counted);
                        }
                        ++counted;
                    }
                    if (group->refcount == 1) {
                        readerGuid = readerKey->readerGuid;
                        remoteSecurity = &reader->remoteSecurity;
                    }
                    VRAKCursor_finishReadWriteArea(readers);
                }
                if (failed) break;
                if (listed > 0 && droppedCount == (int32_t)listed) {
                    applyStats(rw->statistics, STATS_FILTERED, 0, 0);
                    applyStats(group->statistics, STATS_FILTERED, 0, 0);
                    if (!updateRemoteReadersFromGroup(s, group, STATS_FILTERED, 0, 0, readers2, worker)) failed = true;
                    break;
                }
                if (asynchronous) {
                    /* The job's sample later goes out without the filter info. */
                    if (!scheduleJob(s, rw, writerOid, group, job, sample, index, mustFragment != 0, jobTime,
                                     METHOD_NAME, worker)) {
                        failed = true;
                    }
                    break;
                }
                if (!sendLazyGap(s, writerOid, ro, rw, groupKey, group, readers2, sample, worker)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
                }
                COMMENDSampleInlineQos_restore(&saved);
                if (counted > 0 && !COMMENDSampleInlineQos_addContentFilterInfo(&saved, scratch, originalBase,
                                                                                little ? 1 : 0, bitmap, signatures,
                                                                                counted)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "Parameter stream");
                    failed = true;
                    break;
                }
                if (!MIGGenerator_beginMessage(generator, ro->endianness, nullptr, &groupKey->destination, 1,
                                               rw->transportPriority, &rw->securityProperty, worker)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                    failed = true;
                    break;
                }
                int64_t bytes = 0, fragments = 0;
                if (!addSample(s, ro, rw, writerOid, readerGuid, remoteSecurity, sample, index, mustFragment != 0,
                               &bytes, &fragments, worker)) {
                    MIGGenerator_finishMessage(generator, worker);
                    failed = true;
                    break;
                }
                if (!MIGGenerator_finishMessage(generator, worker)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
                    failed = true;
                    break;
                }
                COMMENDSampleInlineQos_restore(&saved);
                group->lastSourceTimestamp = sample->sourceTimestamp;
                countMessage(rw, group, bytes, fragments);
                if (!updateRemoteReadersFromGroup(s, group, STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0), bytes,
                                                  fragments, readers2, worker)) {
                    failed = true;
                }
                group->lastSn = sample->sn;
                break;
            }

            if (asynchronous) {
                if (!scheduleJob(s, rw, writerOid, group, job, sample, index, mustFragment != 0, jobTime, METHOD_NAME,
                                 worker)) {
                    failed = true;
                }
                break;
            }
            /* The batched path. */
            if (!sendLazyGap(s, writerOid, ro, rw, groupKey, group, readers2, sample, worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
            }
            group->lastSn = sample->sn;
            if (group->refcount != 0) {
                VRAKWeakReference groupWR = nullWR();
                if (!VRAKCursor_lookupWeakReference(groups, nullptr, &groupWR)) {
                    BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "lookupWR of groupRW");
                    failed = true;
                    break;
                }
                batch.destinations[batch.destinationCount] = groupKey->destination;
                batch.groups[batch.destinationCount] = groupWR;
                ++batch.destinationCount;
                batch.encapsulationIndex = index;
                batch.fragmented = mustFragment != 0;
                group->lastSourceTimestamp = sample->sourceTimestamp;
                const uint32_t listed = group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount
                                                                                        : (uint32_t)LISTED_MAX;
                for (uint32_t r = 0; r < listed; ++r) batch.addReader(group->listedReaders[r], s->readerArrayCapacity);
            }
        } while (again);
        VRAKCursor_finishReadWriteArea(groups);
        COMMENDSampleInlineQos_restore(&saved);
        if (failed) {
            ok = false;
            break;
        }
        if (!it.next(&done)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "goto next group");
            ok = false;
            break;
        }
        if (!done && batch.destinationCount < s->destinationsPerMessage) continue;
        if (!flush()) {
            ok = false;
            break;
        }
    }
    if (ok && !flush()) ok = false;
    batch.clear();
    return finish();
}

} // extern "C"
