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

#include "commend/facade/ExplicitDestinationSend.h"
#include "commend/bew/BeWriterService.h"
#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/facade/WriterRecordOpen.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterSampleSend_impl.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "commend/common/EncapsulationInfo.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::commend::detail;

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
    /* Entries 0..count-1 hold groups; the rest are never read. */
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
            node = node == nullptr
                       ? (readerLists[currentList] != nullptr ? VRAKInlineList_getFirst(readerLists[currentList])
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
                    /* MODE_ALL starts on the group the cursor stands on. */
                    started = true;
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
                        BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDBeWriterServiceGroupIterator_next",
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

/* MODE_ALL walks on from the group the group cursor stands on, the
 * writer's first after its head group; the other modes position it
 * themselves and need the reader cursor (MODE_ALL takes null). */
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
                BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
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

inline void countMessage(COMMENDBeWriterServiceWriterRW *rw, COMMENDBeWriterServiceGroupRW *group, int64_t bytes,
                         int64_t fragments) noexcept
{
    const int32_t bits = STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0);
    applyStats(rw->statistics, bits, bytes, fragments);
    if (group != nullptr) applyStats(group->statistics, bits, bytes, fragments);
}

/* Adds the sample to the message being built; *bytes and *fragments grow by
 * what was written. */
bool addSample(MIGGeneratorContext *message, const COMMENDLocalWriterRO *ro, const COMMENDBeWriterServiceWriterRW *rw,
               uint32_t writerOid, const MIGRtpsGuid &readerGuid, MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
               const MIGGeneratorSample *sample, int32_t encapsulationIndex, bool fragmented, int64_t *bytes,
               int64_t *fragments, VRAKWorker *worker) noexcept
{
    return addSampleSubmessagesToContext(message, bytes, fragments,
                                         COMMENDSampleSubmessages_in({.readerGuid = &readerGuid,
                                                                      .writerObjectId = writerOid,
                                                                      .remoteSecurity = remoteSecurity,
                                                                      .sample = sample,
                                                                      .encapsulationIndex = encapsulationIndex,
                                                                      .fragmented = fragmented ? 1 : 0,
                                                                      .fragmentSetting = ro->asyncPublishMode,
                                                                      .batchMode = rw->state.batching,
                                                                      .sessionMode = rw->state.sessions}),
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
    /* What the batch's groups accept (read once one joined). */
    COMMENDMessageCapability capability{};
    /* The batch's one group while its record is still open (the sole
     * group of a writer): counted there instead of reopened. */
    COMMENDBeWriterServiceGroupRW *openGroup = nullptr;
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
    /* Entries past the counts are never read: emptying sets the counts. */
    void clear() noexcept { destinationCount = readerCount = 0; }
};

} // namespace

namespace zeph::commend::detail {

bool updateRemoteReadersFromGroup(COMMENDBeWriterService *s, const COMMENDBeWriterServiceGroupRW *group, int32_t bits,
                                  int64_t bytes, int64_t fragments, VRAKCursor *readerCursor,
                                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterServiceMatchedStats_updateRemoteReaderFromGroup";
    CursorStack cs;
    VRAKCursor *readers = readerCursor;
    if (readers == nullptr) {
        readers = cs.start(s->remoteReaderCursor[1], REMOTE_READER_TABLE, false, METHOD_NAME, worker);
        if (readers == nullptr) return false;
    }
    const uint32_t n =
        group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount : (uint32_t)LISTED_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        if (!VRAKCursor_gotoWeakReference(readers, nullptr, &group->listedReaders[i])) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, REMOTE_READER_TABLE);
            return false;
        }
        auto *reader =
            static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
        if (reader == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
            return false;
        }
        applyStats(reader->statistics, bits, bytes, fragments);
        VRAKCursor_finishReadWriteArea(readers);
    }
    return true;
}

bool sendLazyGap(const COMMENDWriterServiceGroupKey *groupKey, COMMENDBeWriterServiceGroupRW *group,
                 VRAKCursor *readerCursor, const MIGGeneratorSample *sample,
                 const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_sendLazyGap";
    if (!lazyGapDue(opened->writerRO, group, sample)) return true;
    const VRAKSequenceNumber gapStart = plusOne(group->lastSn);
    MIGGenerator *generator = opened->service->parent.facade->generator;
    if (!MIGGenerator_beginMessage(generator, opened->writerRO->endianness, nullptr, &groupKey->destination, 1,
                                   opened->writerRW->transportPriority, &opened->writerRW->securityProperty,
                                   opened->worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof(gapList));
    gapList.base = sample->sn;
    gapList.bitCount = 0;
    static const MIGRtpsGuid zeroGuid = {0, 0, 0, 0};
    auto logGap = [&](const MIGRtpsGuid &g) {
        BEW_PARAM_LOG(
            ORX_LOG_BIT_DEBUG, opened->worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
            "%s: writer oid 0x%x sends GAP to reader (0x%x,0x%x,0x%x,0x%x) for sn [(%010d,%08u)-(%010d,%08u))",
            METHOD_NAME, opened->writerOid, g.hostId, g.appId, g.instanceId, g.objectId, gapStart.high, gapStart.low,
            sample->sn.high, sample->sn.low);
    };
    if (group->refcount < 0) {
        int32_t size = 0;
        if (!MIGGenerator_addGap(generator, &size, &zeroGuid, opened->writerOid, nullptr,
                                 MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &gapList}),
                                 opened->worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "GAP to MIG");
            MIGGenerator_finishMessage(generator, opened->worker);
            return false;
        }
        logGap(zeroGuid);
        applyStats(opened->writerRW->statistics, STATS_GAP, size, 0);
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
                VRAKFastBufferPool_returnBuffer(opened->service->wrNodePool, n);
                n = next;
                continue;
            }
            if (inMessage == 8) {
                if (!MIGGenerator_finishMessage(generator, opened->worker)) {
                    VRAKCursor_finishReadWriteArea(readerCursor);
                    BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                            "finishMessage - filter GAP");
                    return false;
                }
                if (!MIGGenerator_beginMessage(generator, opened->writerRO->endianness, nullptr, &groupKey->destination,
                                               1, opened->writerRW->transportPriority,
                                               &opened->writerRW->securityProperty, opened->worker)) {
                    VRAKCursor_finishReadWriteArea(readerCursor);
                    BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                    return false;
                }
                inMessage = 0;
            }
            int32_t size = 0;
            const MIGRtpsGuid readerGuid = key->readerGuid;
            if (!MIGGenerator_addGap(generator, &size, &readerGuid, opened->writerOid, &reader->remoteSecurity,
                                     MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &gapList}),
                                     opened->worker)) {
                VRAKCursor_finishReadWriteArea(readerCursor);
                BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "GAP to MIG");
                MIGGenerator_finishMessage(generator, opened->worker);
                return false;
            }
            ++inMessage;
            logGap(readerGuid);
            applyStats(opened->writerRW->statistics, STATS_GAP, size, 0);
            applyStats(group->statistics, STATS_GAP, size, 0);
            applyStats(reader->statistics, STATS_GAP, size, 0);
            VRAKCursor_finishReadWriteArea(readerCursor);
            n = next;
        }
    }
    if (!MIGGenerator_finishMessage(generator, opened->worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage - filter GAP");
        return false;
    }
    return true;
}

} // namespace zeph::commend::detail

namespace {

/* ---- The write call's steps ------------------------------------------------------------ */

/* Every log line of a write names the write slot, whichever step logs it. */
const char *const WRITE_METHOD = "COMMENDBeWriterService_write";

/* What one write works with. The writer's areas are open from openWriter
 * to finishWrite: reopened under the writer's area when the caller names
 * the area it holds, through the writer cursor otherwise. The group cursor
 * starts once the writer has groups; the reader cursor and the second
 * cursors only when a step needs them (lazyCursor), the records a batch
 * counts being reopened without them. Started cursors stay started until
 * the context goes out of scope. `ok` turns false at the
 * first failure and is what write returns; `saved` is the sample's inline
 * QoS as the presentation layer gave it. */
struct WriteContext {
    COMMENDBeWriterService *s = nullptr;
    VRAKWorker *worker = nullptr;
    MIGGeneratorSample *sample = nullptr;
    const COMMENDFilterStatus *filterStatus = nullptr;
    const ORXNtpTime *jobTime = nullptr;
    VRAKSequenceNumber *noReaderSnOut = nullptr;
    COMMENDInlineQosScratch *scratch = nullptr;
    CursorStack cs;
    /* The writer's record, open from openWriter to finishWrite; writers is
     * its cursor when it could not be reopened without one. */
    WriterRecordOpen writer;
    VRAKCursor *writers = nullptr;
    VRAKCursor *groups = nullptr;
    VRAKCursor *readers = nullptr;
    /* Second cursors, for statistics and lookups while the first ones hold a group or reader open. */
    VRAKCursor *readers2 = nullptr;
    VRAKCursor *groups2 = nullptr;
    /* The group walk has ended: the first cursors are free for the last flush. */
    bool walked = false;
    /* The walk serves every group of the writer, and it has one: its
     * message goes out while the group cursor holds it. */
    bool soleGroup = false;
    COMMENDBeWriterServiceWriterRW *rw = nullptr;
    const COMMENDLocalWriterRO *ro = nullptr;
    /* The writer record's area, held from openWriter to finishWrite: the
     * writer's groups and readers live under it. */
    VRAKExclusiveArea *writerEA = nullptr;
    uint32_t writerOid = 0;
    MIGGenerator *generator = nullptr;
    /* The sender's destination epoch when the group walk began: a group's
     * kept capability computed at this epoch still holds. */
    uint32_t destinationEpoch = 0;
    /* Parameters go in the byte order of the sample's data submessage. */
    bool little = false;
    bool asynchronous = false;
    ORXEventJobDispatcherDefinedJob *job = nullptr;
    /* Set by write before any step reads it. */
    COMMENDSampleInlineQos saved;
    int32_t originalBase = 0;
    Batch batch;
    bool ok = true;
};

/* Puts the sample's inline QoS back as the presentation layer gave it;
 * only a content-filtered message changes it, so the test comes first. */
inline void putBackInlineQos(WriteContext *c) noexcept
{
    if (c->saved.changed) COMMENDSampleInlineQos_restore(&c->saved);
}

/* The worker's batch arrays and inline QoS scratch; false (logged) when
 * the worker cannot provide them. */
bool openWorkerObjects(WriteContext *c) noexcept
{
    auto *objects =
        static_cast<COMMENDBeWriterServiceWorkerObjects *>(VRAKWorker_assertObject(c->worker, c->s->workerObjectsKind));
    if (objects == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, c->worker, WRITE_METHOD, ORX_LOG_GET_FAILURE_s, "worker-specific object");
        return false;
    }
    c->batch.destinations = objects->destinations;
    c->batch.readers = objects->readers;
    c->batch.groups = objects->groups;
    c->scratch = &objects->inlineQos;
    return true;
}

/* Opens the writer's read-write area, reopened under the area further
 * names (through its kept record when it has one) or through the writer
 * cursor; false (logged) when the writer is gone or its areas cannot be
 * had. */
bool openWriter(WriteContext *c, const VRAKWeakReference *writerWR,
                const COMMENDBeWriterServiceWriteFurther *further) noexcept
{
    VRAKExclusiveArea *heldArea = further != nullptr ? further->heldArea : nullptr;
    VRAKWorker *worker = c->worker;
    const auto writersOf = [c, worker] {
        c->writers = c->cs.start(c->s->writerCursor[0], WRITER_TABLE, false, WRITE_METHOD, worker);
        return c->writers;
    };
    const void *writerKey = nullptr;
    c->rw = static_cast<COMMENDBeWriterServiceWriterRW *>(
        c->writer.open(c->s->writerTableObject, writersOf, writerWR, heldArea, &writerKey,
                       further != nullptr ? further->keptWriter : nullptr));
    if (c->rw == nullptr) {
        if (c->writer.failure() == WriterRecordOpenFailure::GOTO) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        } else if (c->writer.failure() != WriterRecordOpenFailure::START) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_GET_FAILURE_s, WRITER_TABLE);
        }
        return false;
    }
    c->ro = static_cast<const COMMENDLocalWriterRO *>(c->writer.readOnlyArea());
    if (c->ro == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_GET_FAILURE_s, WRITER_TABLE);
        c->writer.close();
        return false;
    }
    c->writerOid = *static_cast<const uint32_t *>(writerKey);
    c->writerEA = c->writers != nullptr ? VRAKCursor_getRecordEAFnc(c->writers) : heldArea;
    c->generator = c->s->parent.facade->generator;
    c->little = (c->sample->flags & MIG_RTPS_FLAG_E) != 0;
    return true;
}

/* The writer's last sequence numbers move up to the sample's. */
void recordLastSn(WriteContext *c) noexcept
{
    COMMENDBeWriterServiceWriterRW *rw = c->rw;
    if (compareSn(c->sample->sn, rw->lastSn) > 0) rw->lastSn = c->sample->sn;
    if (rw->state.batching) {
        if (compareSn(c->sample->secondSn, rw->secondLastSn) > 0) rw->secondLastSn = c->sample->secondSn;
    } else {
        rw->secondLastSn = rw->lastSn;
    }
}

/* Closes the job this write defined: a job no group scheduled completes at
 * once and tells the sample listener. */
[[gnu::noinline]] void completeDefinedJob(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    COMMENDBeWriterServiceWriterRW *rw = c->rw;
    VRAKSequenceNumber completedSn{0, 0};
    bool completed = false;
    if (!finalizeJob(c->s, c->job, rw->jobGroup, &completedSn, &completed, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "finalize job");
        c->ok = false;
    }
    if (!completed || rw->sampleListener == nullptr) return;
    if (compareSn(rw->pendingSn, completedSn) > 0) completedSn = rw->pendingSn;
    rw->pendingSn = VRAKSequenceNumber{0, 0};
    rw->completedSn = VRAKSequenceNumber{0, 0};
    if (rw->sampleListener->onBeAsynchPubCompleted != nullptr) {
        rw->sampleListener->onBeAsynchPubCompleted(rw->sampleListener, c->ro->writerCookie, &completedSn, 0, worker);
    }
}

/* An asynchronous writer whose write defined no job: the sample is pending
 * while the group still has jobs, and otherwise reached no reader. */
[[gnu::noinline]] void notePendingSample(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    int32_t found = 0;
    if (!ORXEventJobDispatcher_retrieveJobInfo(c->s->parent.facade->jobDispatcher, &found, nullptr, nullptr,
                                               c->rw->jobGroup, 0, 0)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "retrieveJob");
        c->ok = false;
    } else if (found) {
        c->rw->pendingSn = c->sample->sn;
    } else if (c->noReaderSnOut != nullptr) {
        *c->noReaderSnOut = c->sample->sn;
    }
}

/* Hands the serialization buffers got lazily for this write back to the
 * sample listener. */
void returnSerializationBuffers(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    MIGGeneratorSample *sample = c->sample;
    const COMMENDLocalWriterRO *ro = c->ro;
    const COMMENDWriterSampleListener *listener = c->rw->sampleListener;
    if (!(sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) || sample->serializedData == nullptr ||
        listener == nullptr || listener->onReturnSerializationBuffer == nullptr) {
        return;
    }
    for (int32_t i = 0; i < ro->encapsulationInfoCount; ++i) {
        if (!ro->encapsulationInfos[i].lazyBufferGet) continue;
        if (sample->serializedData[i].buffer.pointer == nullptr) continue;
        if (!listener->onReturnSerializationBuffer(listener, ro->writerCookie, sample,
                                                   ro->encapsulationInfos[i].encapsulationId, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
            c->ok = false;
        }
        sample->serializedData[i].buffer.pointer = nullptr;
        sample->serializedData[i].buffer.length = 0;
    }
}

/* The end of write on every path once the writer is open: the inline QoS
 * put back, the job closed, the lazy buffers returned, the writer's area
 * finished. Returns write's result. In line in write, whose frame it then
 * shares (the job steps out of line). */
[[gnu::always_inline]] inline int32_t finishWrite(WriteContext *c) noexcept
{
    putBackInlineQos(c);
    if (c->job != nullptr) {
        completeDefinedJob(c);
    } else if (c->asynchronous) {
        notePendingSample(c);
    }
    returnSerializationBuffers(c);
    c->writer.close();
    return c->ok ? 1 : 0;
}

/* The cursor in *slot, started through perWorker on first use; null
 * (logged) when it cannot be started. */
VRAKCursor *lazyCursor(WriteContext *c, VRAKCursor **slot, VRAKCursorPerWorker *perWorker, const char *table) noexcept
{
    if (*slot == nullptr) *slot = c->cs.start(perWorker, table, false, WRITE_METHOD, c->worker);
    return *slot;
}
VRAKCursor *readerCursor(WriteContext *c) noexcept
{
    return lazyCursor(c, &c->readers, c->s->remoteReaderCursor[0], REMOTE_READER_TABLE);
}
VRAKCursor *secondReaderCursor(WriteContext *c) noexcept
{
    return lazyCursor(c, &c->readers2, c->s->remoteReaderCursor[1], REMOTE_READER_TABLE);
}
VRAKCursor *groupCursor(WriteContext *c) noexcept
{
    return lazyCursor(c, &c->groups, c->s->groupCursor[0], GROUP_TABLE);
}
VRAKCursor *secondGroupCursor(WriteContext *c) noexcept
{
    return lazyCursor(c, &c->groups2, c->s->groupCursor[1], GROUP_TABLE);
}

enum class GroupCursors { FAILED, NO_GROUP, READY };

/* Starts the group cursor and leaves it on the writer's first group after
 * its head group. A writer with none has no one to write to (NO_GROUP). */
GroupCursors openGroupCursors(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    if (groupCursor(c) == nullptr) return GroupCursors::FAILED;
    if (!VRAKCursor_gotoWeakReference(c->groups, nullptr, &c->rw->headGroup)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, GROUP_TABLE);
        return GroupCursors::FAILED;
    }
    const int32_t gotNext = VRAKCursor_gotoNextFnc(c->groups);
    const auto *key =
        gotNext ? static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(c->groups)) : nullptr;
    return key == nullptr || key->writerOid != c->writerOid ? GroupCursors::NO_GROUP : GroupCursors::READY;
}

/* Defines the job that carries the sample of an asynchronous writer;
 * false (logged) when the dispatcher has no room for it. */
bool defineWriteJob(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    ORXEventJobDispatcherParameters jobData;
    memset(&jobData, 0, sizeof(jobData));
    memcpy(jobData.u.bytes, &c->sample->sn, sizeof(c->sample->sn));
    int32_t result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    c->job = ORXEventJobDispatcher_defineJob(c->s->parent.facade->jobDispatcher, &result, c->rw->jobGroup, 1,
                                             c->jobTime, &jobData, worker);
    if (c->job == nullptr) {
        BEW_LOG(ORX_LOG_BIT_WARNING, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s,
                "define new job. Increase outstanding_asynchronous_sample_allocation.");
        return false;
    }
    return true;
}

/* A sample with explicit destinations goes to those locators only,
 * counted as pushed on the writer. */
bool sendToExplicitDestinations(WriteContext *c) noexcept
{
    int64_t bytes = 0;
    const bool ok = COMMENDFacade_sendSampleToExplicitDestinations(
                        c->s->parent.facade, &bytes, c->ro,
                        COMMENDFacadeExplicitSample_in({.writerObjectId = c->writerOid,
                                                        .transportPriority = c->rw->transportPriority,
                                                        .securityProperty = &c->rw->securityProperty,
                                                        .sample = c->sample,
                                                        .batchMode = c->rw->state.batching,
                                                        .sessionMode = c->rw->state.sessions}),
                        WRITE_METHOD, c->worker) != 0;
    if (bytes > 0) countMessage(c->rw, nullptr, bytes, 0);
    return ok;
}

/* A sample for one reader goes to that reader's groups; reader lists from
 * the filter restrict the groups to those readers'; otherwise all groups. */
IteratorMode selectIteratorMode(const WriteContext *c) noexcept
{
    if (!isZeroGuid(c->sample->readerGuid)) return MODE_DIRECTED;
    const COMMENDFilterStatus *status = c->filterStatus;
    if (status != nullptr && (status->firstRemoteReaderList != nullptr || status->secondRemoteReaderList != nullptr)) {
        return MODE_FILTER_LISTS;
    }
    return MODE_ALL;
}

/* Adds the sample to the message open in the generator context message
 * and finishes it; the message is finished on failure too. In line in the
 * two senders, sparing the batch's message a call of eight arguments. */
[[gnu::always_inline]] inline bool addSampleAndFinish(WriteContext *c, MIGGeneratorContext *message,
                                                      const MIGRtpsGuid &readerGuid,
                                                      MIGGeneratorSecurityRemoteEndpoint *remoteSecurity, int32_t index,
                                                      bool fragmented, int64_t *bytes, int64_t *fragments) noexcept
{
    VRAKWorker *worker = c->worker;
    if (!addSample(message, c->ro, c->rw, c->writerOid, readerGuid, remoteSecurity, c->sample, index, fragmented, bytes,
                   fragments, worker)) {
        MIGGeneratorContext_finishMessage(message, worker);
        return false;
    }
    if (!MIGGeneratorContext_finishMessage(message, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return false;
    }
    return true;
}

/* The security endpoint of the one reader a directed sample goes to, when
 * the writer is secure; *endpoint stays null otherwise. */
bool findDirectedReaderSecurity(WriteContext *c, const MIGRtpsGuid &readerGuid,
                                MIGGeneratorSecurityRemoteEndpoint **endpoint) noexcept
{
    VRAKWorker *worker = c->worker;
    if (isZeroGuid(readerGuid) || c->rw->securityProperty.localHandle == nullptr) return true;
    VRAKCursor *readers = secondReaderCursor(c);
    if (readers == nullptr) return false;
    bool found = c->batch.lastHasOneListed
                     ? VRAKCursor_gotoWeakReference(readers, nullptr, &c->batch.lastListedReader) != 0
                     : false;
    if (!found) {
        const COMMENDBeWriterServiceRemoteReaderKey key{c->writerOid, readerGuid};
        found = VRAKCursor_gotoKeyEqual(readers, nullptr, &key) != 0;
    }
    auto *reader =
        found ? static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr))
              : nullptr;
    if (reader == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s,
                "lookup failure in remote reader in group");
        return false;
    }
    *endpoint = &reader->remoteSecurity;
    VRAKCursor_finishReadWriteArea(readers);
    return true;
}

/* The records a message is counted on: count weak references, and the
 * records kept for them (kept[i] for references[i]; null: none kept). */
struct CountedRecords {
    const VRAKWeakReference *references;
    int32_t count;
    VRAKTableKeptRecord *kept;
};

/* Calls countOne on the read-write area of each of the records of table,
 * reopened under the writer's area (through the kept record when there is
 * one) or, when that is refused, through cursorOf(); a record that is gone
 * is logged and skipped, and no cursor to be had ends the walk. */
template <class Area, class CursorOf, class CountOne>
void countEachRecord(WriteContext *c, VRAKTable *table, CursorOf cursorOf, const CountedRecords &records,
                     const char *tableName, CountOne countOne) noexcept
{
    WriterRecordOpen record;
    for (int32_t i = 0; i < records.count; ++i) {
        auto *area = static_cast<Area *>(record.open(table, cursorOf, &records.references[i], c->writerEA, nullptr,
                                                     records.kept != nullptr ? &records.kept[i] : nullptr));
        if (area == nullptr) {
            if (record.failure() == WriterRecordOpenFailure::START) return;
            if (record.failure() == WriterRecordOpenFailure::GOTO) {
                BEW_LOG(ORX_LOG_BIT_ERROR, c->worker, WRITE_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, tableName);
            }
            continue;
        }
        countOne(area);
        record.close();
    }
}

/* Counts a message sent for the batch on its groups and readers, each
 * reopened under the writer's area (the readers of a sole group through
 * the group's kept records); a record that cannot be reopened goes
 * through the first cursors once the group walk has ended (nothing holds
 * them then), through the second ones while it goes on. */
void countBatch(WriteContext *c, int64_t bytes, int64_t fragments) noexcept
{
    const Batch &batch = c->batch;
    if (batch.openGroup != nullptr) {
        countMessage(c->rw, batch.openGroup, bytes, fragments);
    } else {
        countEachRecord<COMMENDBeWriterServiceGroupRW>(
            c, c->s->groupTableObject, [c] { return c->walked ? groupCursor(c) : secondGroupCursor(c); },
            {batch.groups, batch.destinationCount, nullptr}, GROUP_TABLE,
            [c, bytes, fragments](COMMENDBeWriterServiceGroupRW *g) { countMessage(c->rw, g, bytes, fragments); });
    }
    const int32_t kinds = STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0);
    VRAKTableKeptRecord *keptReaders =
        batch.openGroup != nullptr && batch.readerCount <= LISTED_MAX ? batch.openGroup->listedReaderRows : nullptr;
    countEachRecord<COMMENDBeWriterServiceRemoteReaderRW>(
        c, c->s->remoteReaderTableObject, [c] { return c->walked ? readerCursor(c) : secondReaderCursor(c); },
        {batch.readers, batch.readerCount, keptReaders}, REMOTE_READER_TABLE,
        [kinds, bytes, fragments](COMMENDBeWriterServiceRemoteReaderRW *r) {
            applyStats(r->statistics, kinds, bytes, fragments);
        });
}

/* The group's kept capability (see COMMENDKeptCapability_get). */
const MIGGeneratorCapability *groupCapability(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                                              COMMENDBeWriterServiceGroupRW *group) noexcept
{
    return COMMENDKeptCapability_get(&group->capability, c->generator, &groupKey->destination, c->destinationEpoch,
                                     c->worker);
}

/* Sends what the batch holds (at least one destination) as one message,
 * counts it and empties the batch. */
[[gnu::noinline]] bool sendBatch(WriteContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    Batch &batch = c->batch;
    putBackInlineQos(c);
    MIGGeneratorContext *message = MIGGenerator_beginMessageContext(
        c->generator, c->ro->endianness, nullptr, batch.destinations, batch.destinationCount, c->rw->transportPriority,
        &c->rw->securityProperty, COMMENDMessageCapability_of(&batch.capability), worker);
    if (message == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    MIGRtpsGuid readerGuid{0, 0, 0, 0};
    MIGGeneratorSecurityRemoteEndpoint *remoteSecurity = nullptr;
    if (batch.destinationCount == 1 && batch.lastRefcount == 1) {
        readerGuid = c->sample->readerGuid;
        if (!findDirectedReaderSecurity(c, readerGuid, &remoteSecurity)) {
            MIGGeneratorContext_finishMessage(message, worker);
            return false;
        }
    }
    int64_t bytes = 0, fragments = 0;
    if (!addSampleAndFinish(c, message, readerGuid, remoteSecurity, batch.encapsulationIndex, batch.fragmented, &bytes,
                            &fragments)) {
        return false;
    }
    countBatch(c, bytes, fragments);
    batch.clear();
    return true;
}

/* Sends the batch (sendBatch) when it holds a destination; an empty batch
 * sends nothing. Of the flushes of a write to a writer's one group, the
 * one after the group sends; the ones at the end of the walk and of write
 * find the batch empty, at the cost of this test. */
inline bool flushBatch(WriteContext *c) noexcept { return c->batch.destinationCount == 0 || sendBatch(c); }

/* How the checks before a group is served end. FLUSHED: the batch was sent
 * because the group cannot join it; the group is checked once more. */
enum class SampleCheck { SKIP, FLUSHED, FAILED, PASSED };

/* Checks that the group still needs the sample and can be sent it
 * (serialized for its encapsulation, within its message size); a group
 * that differs from the batch in encapsulation or fragmentation flushes
 * the batch first. */
SampleCheck checkSampleForGroup(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                                const COMMENDBeWriterServiceGroupRW *group, int32_t *indexOut,
                                bool *mustFragmentOut) noexcept
{
    VRAKWorker *worker = c->worker;
    const COMMENDLocalWriterRO *ro = c->ro;
    COMMENDBeWriterServiceWriterRW *rw = c->rw;
    MIGGeneratorSample *sample = c->sample;
    if (group->lastWriteCount == rw->writeCount) return SampleCheck::SKIP; /* already served this sample */
    if (group->designatedEncapsulationId == -1) {
        BEW_LOG(ORX_LOG_BIT_LOCAL, worker, WRITE_METHOD, ORX_LOG_ANY_s, "invalid designated encapsulation");
        return SampleCheck::SKIP;
    }
    const int32_t index = group->designatedEncapsulationIndex;
    if (ro->encapsulationInfoCount > 1 && c->batch.destinationCount > 0 && c->batch.encapsulationIndex != index) {
        return flushBatch(c) ? SampleCheck::FLUSHED : SampleCheck::FAILED;
    }
    if ((sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) && sample->serializedData != nullptr &&
        sample->serializedData[index].buffer.pointer == nullptr) {
        if (rw->sampleListener == nullptr || rw->sampleListener->onSerializeSample == nullptr ||
            !rw->sampleListener->onSerializeSample(rw->sampleListener, ro->writerCookie, sample,
                                                   (uint16_t)group->designatedEncapsulationId, worker)) {
            BEW_LOG(ORX_LOG_BIT_WARNING, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "serialize sample");
            return SampleCheck::SKIP;
        }
    }
    int32_t mustFragment = 0;
    if (!COMMENDFacade_canSampleBeSent(c->s->parent.facade, &mustFragment, sample, index, ro, &rw->state,
                                       groupKey->destinationMessageSizeMax, 0, c->asynchronous ? 1 : 0, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_s, "sample cannot be sent");
        return SampleCheck::SKIP;
    }
    if (c->batch.destinationCount > 0 && c->batch.fragmented != (mustFragment != 0)) {
        return flushBatch(c) ? SampleCheck::FLUSHED : SampleCheck::FAILED;
    }
    *indexOut = index;
    *mustFragmentOut = mustFragment != 0;
    return SampleCheck::PASSED;
}

/* The time-based filter: a keyless writer without liveliness leases drops
 * a sample that comes sooner than the group's minimum separation after the
 * last one it sent. */
bool isTimeFiltered(const WriteContext *c, const COMMENDBeWriterServiceGroupRW *group) noexcept
{
    const bool hasTimestamp = (c->sample->hasSourceTimestamp & 1) != 0;
    if (ORXNtpTime_sign(&group->minimumSeparation) <= 0 || !hasTimestamp || c->ro->keyed ||
        !ORXNtpTime_isInfinite(&c->rw->livelinessPeriod)) {
        return false;
    }
    ORXNtpTime elapsed;
    ORXNtpTime_subtract(&elapsed, &c->sample->sourceTimestamp, &group->lastSourceTimestamp);
    return ORXNtpTime_compare(&elapsed, &group->minimumSeparation) < 0;
}

/* Counts the sample as filtered for the writer, the group and its readers. */
bool countFiltered(WriteContext *c, COMMENDBeWriterServiceGroupRW *group) noexcept
{
    applyStats(c->rw->statistics, STATS_FILTERED, 0, 0);
    applyStats(group->statistics, STATS_FILTERED, 0, 0);
    VRAKCursor *readers = secondReaderCursor(c);
    return readers != nullptr && updateRemoteReadersFromGroup(c->s, group, STATS_FILTERED, 0, 0, readers, c->worker);
}

/* Writer-side content filtering applies to a group of listed readers with
 * filters, when liveliness leases are off, except for a keyed writer's
 * samples without data. */
bool isContentFiltered(const WriteContext *c, const COMMENDBeWriterServiceGroupRW *group) noexcept
{
    return group->refcount >= 0 && (uint32_t)group->refcount <= group->listedReaderCount &&
           ORXNtpTime_isInfinite(&c->rw->livelinessPeriod) && group->filteredReaderCount > 0 &&
           !(c->ro->keyed && !(c->sample->flags & MIG_RTPS_DATA_FLAG_D));
}

/* The filter results of a group's listed readers: one bit and signature
 * per reader with a result (the bit set when the reader takes the sample). */
struct FilterResults {
    uint32_t bitmap = 0;
    uint32_t signatures[LISTED_MAX][4];
    int32_t counted = 0;
    int32_t droppedCount = 0;
    uint32_t listed = 0;
    /* The reader of a group of one. */
    MIGRtpsGuid readerGuid{0, 0, 0, 0};
    MIGGeneratorSecurityRemoteEndpoint *remoteSecurity = nullptr;
};

bool collectFilterResults(WriteContext *c, const COMMENDBeWriterServiceGroupRW *group, FilterResults *fr) noexcept
{
    VRAKWorker *worker = c->worker;
    fr->listed = group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount : (uint32_t)LISTED_MAX;
    VRAKCursor *readers = fr->listed > 0 ? readerCursor(c) : nullptr;
    if (fr->listed > 0 && readers == nullptr) return false;
    for (uint32_t r = 0; r < fr->listed; ++r) {
        if (!VRAKCursor_gotoWeakReference(readers, nullptr, &group->listedReaders[r])) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s,
                    "lookup failure in remote reader in group");
            return false;
        }
        auto *reader =
            static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
        const auto *readerKey =
            static_cast<const COMMENDBeWriterServiceRemoteReaderKey *>(VRAKCursor_getKeyFnc(readers));
        if (reader == nullptr || readerKey == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
            if (reader != nullptr) VRAKCursor_finishReadWriteArea(readers); /* the area opened: close it */
            return false;
        }
        int32_t dropped = 0;
        if (c->filterStatus != nullptr && reader->filterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE &&
            COMMENDFilterStatus_getReaderResult(c->filterStatus, reader->filterIndex, &dropped)) {
            memcpy(fr->signatures[fr->counted], reader->filterSignature, sizeof(fr->signatures[fr->counted]));
            if (dropped) {
                ++fr->droppedCount;
            } else {
                fr->bitmap |= 1u << (31 - fr->counted);
            }
            ++fr->counted;
        }
        if (group->refcount == 1) {
            fr->readerGuid = readerKey->readerGuid;
            fr->remoteSecurity = &reader->remoteSecurity;
        }
        VRAKCursor_finishReadWriteArea(readers);
    }
    return true;
}

/* The lazy GAP a group is owed, with the second reader cursor started for
 * it. */
[[gnu::noinline]] bool sendOwedLazyGap(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                                       COMMENDBeWriterServiceGroupRW *group) noexcept
{
    VRAKCursor *readers = secondReaderCursor(c);
    return readers != nullptr && sendLazyGap(groupKey, group, readers, c->sample,
                                             COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                                    .writerOid = c->writerOid,
                                                                                    .writerRO = c->ro,
                                                                                    .writerRW = c->rw,
                                                                                    .worker = c->worker}));
}

/* The group's lazy GAP when one is owed; in line, as most writes owe none. */
inline bool sendGroupLazyGap(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                             COMMENDBeWriterServiceGroupRW *group) noexcept
{
    return !lazyGapDue(c->ro, group, c->sample) || sendOwedLazyGap(c, groupKey, group);
}

/* A content-filtered group gets its own message carrying the filter
 * results in the inline QoS, unless every listed reader drops the sample;
 * an asynchronous writer schedules the sample without them instead. */
bool sendContentFiltered(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                         COMMENDBeWriterServiceGroupRW *group, int32_t index, bool mustFragment) noexcept
{
    VRAKWorker *worker = c->worker;
    FilterResults fr;
    if (!collectFilterResults(c, group, &fr)) return false;
    if (fr.listed > 0 && fr.droppedCount == (int32_t)fr.listed) return countFiltered(c, group);
    if (c->asynchronous) {
        return scheduleJob(c->s, c->rw, c->writerOid, group, c->job, c->sample, index, mustFragment, c->jobTime,
                           WRITE_METHOD, worker);
    }
    if (!sendGroupLazyGap(c, groupKey, group)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "send GAP");
    }
    putBackInlineQos(c);
    if (fr.counted > 0 &&
        !COMMENDSampleInlineQos_addContentFilterInfo(&c->saved, c->scratch, c->originalBase, c->little ? 1 : 0,
                                                     fr.bitmap, fr.signatures, fr.counted)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_GET_FAILURE_s, "Parameter stream");
        return false;
    }
    MIGGeneratorContext *message = MIGGenerator_beginMessageContext(
        c->generator, c->ro->endianness, nullptr, &groupKey->destination, 1, c->rw->transportPriority,
        &c->rw->securityProperty, groupCapability(c, groupKey, group), worker);
    if (message == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    int64_t bytes = 0, fragments = 0;
    if (!addSampleAndFinish(c, message, fr.readerGuid, fr.remoteSecurity, index, mustFragment, &bytes, &fragments)) {
        return false;
    }
    putBackInlineQos(c);
    group->lastSourceTimestamp = c->sample->sourceTimestamp;
    countMessage(c->rw, group, bytes, fragments);
    VRAKCursor *readers = secondReaderCursor(c);
    const bool counted = readers != nullptr &&
                         updateRemoteReadersFromGroup(c->s, group, STATS_PUSHED | (fragments > 0 ? STATS_FRAGMENTS : 0),
                                                      bytes, fragments, readers, worker);
    group->lastSn = c->sample->sn;
    return counted;
}

/* The batched path: the group's destination and listed readers join the
 * batch after the group's lazy GAP (a group without readers joins none). */
bool addGroupToBatch(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                     COMMENDBeWriterServiceGroupRW *group, int32_t index, bool mustFragment) noexcept
{
    VRAKWorker *worker = c->worker;
    Batch &batch = c->batch;
    if (!sendGroupLazyGap(c, groupKey, group)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "send GAP");
    }
    group->lastSn = c->sample->sn;
    if (group->refcount == 0) return true;
    const VRAKWeakReference groupWR = group->self;
    if (isNullWR(groupWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "group record reference");
        return false;
    }
    COMMENDMessageCapability_join(&batch.capability, groupCapability(c, groupKey, group), batch.destinationCount == 0);
    batch.destinations[batch.destinationCount] = groupKey->destination;
    batch.groups[batch.destinationCount] = groupWR;
    ++batch.destinationCount;
    batch.encapsulationIndex = index;
    batch.fragmented = mustFragment;
    group->lastSourceTimestamp = c->sample->sourceTimestamp;
    const uint32_t listed =
        group->listedReaderCount < (uint32_t)LISTED_MAX ? group->listedReaderCount : (uint32_t)LISTED_MAX;
    for (uint32_t r = 0; r < listed; ++r) batch.addReader(group->listedReaders[r], c->s->readerArrayCapacity);
    return true;
}

/* Serves the group the group cursor holds open: the checks, then the time
 * filter, the content filter, the asynchronous job or the batch. False on
 * a failure that ends the write. */
bool serveGroup(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                COMMENDBeWriterServiceGroupRW *group) noexcept
{
    int32_t index = 0;
    bool mustFragment = false;
    SampleCheck check;
    do {
        check = checkSampleForGroup(c, groupKey, group, &index, &mustFragment);
    } while (check == SampleCheck::FLUSHED);
    if (check != SampleCheck::PASSED) return check != SampleCheck::FAILED;
    /* Passed the checks: served this sample whichever way follows. */
    group->lastWriteCount = c->rw->writeCount;
    c->batch.lastRefcount = group->refcount;
    c->batch.lastHasOneListed = group->listedReaderCount == 1;
    c->batch.lastListedReader = group->listedReaders[0];
    if (isTimeFiltered(c, group)) return countFiltered(c, group);
    if (isContentFiltered(c, group)) return sendContentFiltered(c, groupKey, group, index, mustFragment);
    if (c->asynchronous) {
        return scheduleJob(c->s, c->rw, c->writerOid, group, c->job, c->sample, index, mustFragment, c->jobTime,
                           WRITE_METHOD, c->worker);
    }
    return addGroupToBatch(c, groupKey, group, index, mustFragment);
}

/* Serves the group whose record is open: serveGroup, and the message of a
 * writer's one group sent and counted while the group is still open. */
bool serveOpenGroup(WriteContext *c, const COMMENDWriterServiceGroupKey *groupKey,
                    COMMENDBeWriterServiceGroupRW *group) noexcept
{
    bool served = serveGroup(c, groupKey, group);
    if (served && c->soleGroup && c->batch.destinationCount == 1) {
        /* The writer's one group joined the batch: sent and counted while
         * the group is open, the walk ending after it. */
        c->batch.openGroup = group;
        served = flushBatch(c);
        c->batch.openGroup = nullptr;
    }
    return served;
}

/* After a group was served and closed: the batch goes out when it holds a
 * full message's destinations or the walk has ended (more false). */
bool afterGroup(WriteContext *c, bool more) noexcept
{
    c->walked = !more;
    if (more && c->batch.destinationCount < c->s->destinationsPerMessage) return true;
    return flushBatch(c);
}

/* The groups a walk of every group of the writer met, in the table's
 * order, kept in the writer when the walk ends (none when there were more
 * than the writer keeps or one had no record reference). */
struct GroupsMet {
    VRAKWeakReference groups[COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX];
    int32_t count = 0;
    bool keepable = true;

    void add(const COMMENDBeWriterServiceGroupRW *group) noexcept
    {
        if (!keepable) return;
        if (count == COMMEND_BE_WRITER_SERVICE_KEPT_GROUPS_MAX || isNullWR(group->self)) {
            keepable = false;
            return;
        }
        groups[count++] = group->self;
    }

    /* The writer keeps them, for the group generation it has now; each
     * record is found through its reference at its first reopen. The first
     * list a writer keeps takes its room from the service's pool; without
     * room nothing is kept (the writes walk the group table). */
    void keepIn(COMMENDBeWriterService *s, COMMENDBeWriterServiceWriterRW *rw) const noexcept
    {
        rw->keptGroupCount = -1;
        if (!keepable || count == 0) return;
        if (rw->keptGroups == nullptr) {
            rw->keptGroups = static_cast<VRAKTableKeptRecord *>(VRAKFastBufferPool_getBuffer(s->keptGroupPool));
            if (rw->keptGroups == nullptr) return;
        }
        for (int32_t i = 0; i < count; ++i) {
            rw->keptGroups[i] = VRAKTableKeptRecord{};
            rw->keptGroups[i].reference = groups[i];
        }
        rw->keptGroupGeneration = rw->groupGeneration;
        rw->keptGroupCount = count;
    }
};

/* Walks the selected groups through the group table, flushing the batch
 * whenever it holds a full message's destinations; a walk of every group
 * (met given) leaves the writer the list of its groups. False on the
 * first failure. */
bool serveGroups(WriteContext *c, GroupIterator *it, GroupsMet *met) noexcept
{
    VRAKWorker *worker = c->worker;
    bool done = false;
    if (!it->next(&done)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "goto next group");
        return false;
    }
    while (!done) {
        const auto *groupKey = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(c->groups));
        auto *group =
            groupKey != nullptr
                ? static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(c->groups, nullptr))
                : nullptr;
        if (group == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
            return false;
        }
        if (met != nullptr) met->add(group);
        const bool served = serveOpenGroup(c, groupKey, group);
        VRAKCursor_finishReadWriteArea(c->groups);
        putBackInlineQos(c);
        if (!served) return false;
        if (!it->next(&done)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "goto next group");
            return false;
        }
        if (!afterGroup(c, !done)) return false;
    }
    if (met != nullptr) met->keepIn(c->s, c->rw);
    return true;
}

/* Whether the writer's kept group list names its groups as they are now. */
bool hasKeptGroups(const WriteContext *c) noexcept
{
    return c->rw->keptGroupCount > 0 && c->rw->keptGroupGeneration == c->rw->groupGeneration &&
           c->s->groupTableObject != nullptr && c->writerEA != nullptr;
}

enum class KeptWalk { SERVED, FAILED, REFUSED };

/* Serves every group of the writer from its kept list, each record
 * reopened under the writer's area. REFUSED: a group's record could not be
 * reopened (removed, its reference's epoch gone); the list is dropped and
 * the groups not yet served are left to the table walk. */
KeptWalk serveKeptGroups(WriteContext *c) noexcept
{
    COMMENDBeWriterServiceWriterRW *rw = c->rw;
    const int32_t count = rw->keptGroupCount;
    for (int32_t i = 0; i < count; ++i) {
        VRAKTableKeptRecord *kept = &rw->keptGroups[i];
        VRAKTableOpenRecord open{};
        if (!VRAKTable_reopenKeptRecordRecordEA(c->s->groupTableObject, nullptr, &open, &kept->reference, c->writerEA,
                                                kept) ||
            open.key == nullptr || open.readWriteArea == nullptr) {
            VRAKTable_closeRecordRecordEA(&open);
            rw->keptGroupCount = -1;
            return KeptWalk::REFUSED;
        }
        const bool served = serveOpenGroup(c, static_cast<const COMMENDWriterServiceGroupKey *>(open.key),
                                           static_cast<COMMENDBeWriterServiceGroupRW *>(open.readWriteArea));
        VRAKTable_closeRecordRecordEA(&open);
        putBackInlineQos(c);
        if (!served || !afterGroup(c, i + 1 < count)) return KeptWalk::FAILED;
    }
    return KeptWalk::SERVED;
}

/* Serves the groups the mode selects: every group from the writer's kept
 * list when it is current (kept), else, and for the groups a refused kept
 * walk left, through the group table (groups already served skip). */
bool serveWriteGroups(WriteContext *c, IteratorMode mode, bool kept) noexcept
{
    if (kept) {
        const KeptWalk walk = serveKeptGroups(c);
        if (walk != KeptWalk::REFUSED) return walk == KeptWalk::SERVED;
        const GroupCursors cursors = openGroupCursors(c);
        if (cursors != GroupCursors::READY) return cursors == GroupCursors::NO_GROUP;
    }
    /* Default-initialized, not value-initialized: initializeIterator sets
     * what has no initializer but the group list, read only below its count. */
    GroupIterator it;
    VRAKCursor *iteratorReaders = mode == MODE_ALL ? nullptr : readerCursor(c);
    if ((mode != MODE_ALL && iteratorReaders == nullptr) ||
        !initializeIterator(&it, mode, c->sample->readerGuid, c->groups, iteratorReaders, c->writerOid,
                            c->filterStatus)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, c->worker, WRITE_METHOD, ORX_LOG_ANY_FAILURE_s, "initialize group iterator");
        return false;
    }
    GroupsMet met;
    return serveGroups(c, &it, mode == MODE_ALL ? &met : nullptr);
}

/* Sends the sample of a write whose writer is open: to its explicit
 * destinations when it names them, else to the groups the mode selects,
 * the batch flushed at the end. Whether all of it went, the result of
 * write before finishWrite. */
bool sendSample(WriteContext *c) noexcept
{
    MIGGeneratorSample *sample = c->sample;
    /* Explicit destinations come as a list: a sample without one has none. */
    if (sample->destinations != nullptr && COMMENDGeneratorSample_hasExplicitDestinations(sample)) {
        c->asynchronous = false; /* sent at once, never through the writer's jobs */
        return sendToExplicitDestinations(c);
    }
    if (c->rw->groupCount == 0) return true; /* no one to write to */

    const IteratorMode mode = selectIteratorMode(c);
    const bool kept = mode == MODE_ALL && hasKeptGroups(c);
    if (!kept) {
        const GroupCursors cursors = openGroupCursors(c);
        if (cursors != GroupCursors::READY) return cursors == GroupCursors::NO_GROUP;
    }
    /* Only a write with groups to serve needs the batch arrays (a reliable
     * writer without best-effort readers asks for none). */
    if (!openWorkerObjects(c)) return false;
    if (c->asynchronous && !defineWriteJob(c)) return false;
    ++c->rw->writeCount;
    c->soleGroup = mode == MODE_ALL && c->rw->groupCount == 1;
    /* A sample without the Q flag has no parameters to keep (length 0). */
    c->originalBase =
        (sample->flags & MIG_RTPS_DATA_FLAG_Q) ? COMMENDSampleInlineQos_baseLength(sample, c->little ? 1 : 0) : 0;
    c->destinationEpoch = ORXNetioSender_getDestinationEpoch(c->s->parent.facade->sender);
    bool ok = serveWriteGroups(c, mode, kept);
    c->walked = true;
    if (ok && !flushBatch(c)) ok = false;
    c->batch.clear();
    return ok;
}

} // namespace

extern "C" {

int32_t COMMENDBeWriterService_write(COMMENDWriterService *service, VRAKSequenceNumber *noReaderSnOut,
                                     const VRAKWeakReference *writerWR, const VRAKSequenceNumber *firstSn,
                                     const VRAKSequenceNumber *secondFirstSn, MIGGeneratorSample *sample, void *further,
                                     const ORXNtpTime *jobTime, const COMMENDFilterStatus *filterStatus,
                                     VRAKWorker *worker) noexcept
{
    (void)firstSn;
    (void)secondFirstSn;
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || writerWR == nullptr || sample == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, WRITE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriteContext c;
    c.s = s;
    c.worker = worker;
    c.sample = sample;
    c.filterStatus = filterStatus;
    c.jobTime = jobTime;
    c.noReaderSnOut = noReaderSnOut;
    if (!openWriter(&c, writerWR, static_cast<const COMMENDBeWriterServiceWriteFurther *>(further))) return 0;
    recordLastSn(&c);
    saveInlineQos(&c.saved, sample);
    c.asynchronous = c.ro->tokenBucket != nullptr && c.rw->jobGroup != nullptr;
    c.ok = sendSample(&c);
    return finishWrite(&c);
}

} // extern "C"
