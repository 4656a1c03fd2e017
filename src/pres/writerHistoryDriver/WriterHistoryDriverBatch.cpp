/* Adding a written sample to the batches and flushing them: the sample's
 * identity, instance and sessions are resolved, the batches begun or
 * flushed first when the sample cannot join them, a group and the
 * per-sample slots taken, and the sample encoded into every selected
 * session's batch (all or none); a flush hands the closed groups and the
 * batches to the writer history. The writer's exclusive area is held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "writer_history/session/SessionManager.h"

namespace zeph::pres::detail {
namespace {

const char *const kSerializeSampleInBatch = "PRESWriterHistoryDriver_serializeSampleInBatch";
const char *const kFlush = "PRESWriterHistoryDriver_flush";

using BatchGetInProgressFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, ZEPH_WriterHistory_Sample **batches,
                                               void *history, int32_t sessionCount, const int32_t *sessionIds,
                                               int32_t allocationValue, const ORXNtpTime *timestamp,
                                               int32_t inCoherentSet, int32_t coherentBatch,
                                               const VRAKSequenceNumber *sn, const MIGRtpsGuid *readerGuid,
                                               const ORXNtpTime *now, void *extra, VRAKWorker *worker);
using BatchAddGroupFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, void *group, void *history,
                                          const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now, VRAKWorker *worker);
using BatchFlushFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *plugin, int32_t *batchCount,
                                       ZEPH_WriterHistory_Sample **batches, int32_t *batchSessionIds,
                                       VRAKSequenceNumber *firstSns, VRAKSequenceNumber *writerSns, void *history,
                                       int32_t sessionCount, const int32_t *sessionIds, VRAKWorker *worker);

void batchReadClock(ORXClock *clock, ORXNtpTime *time)
{
    if (clock == nullptr || clock->getTime == nullptr || !clock->getTime(clock, time)) ORXOsapiUtility_getTime(time);
}

bool batchIsNilKeyHash(const MIGRtpsKeyHash *k)
{
    if (k == nullptr) return true;
    for (uint8_t byte : k->value) {
        if (byte != 0) return false;
    }
    return true;
}

bool batchSameKeyHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

bool batchSameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

void batchIncrement(VRAKSequenceNumber *sn)
{
    if (++sn->low == 0) ++sn->high;
}

/* One call of serializeSampleInBatch. */
struct BatchAdd {
    PRESWriterHistoryDriver *d;
    const PRESWriterHistoryDriverBatchWrite *w;
    uint32_t *failReason;
    int32_t *flushNeeded;
    VRAKWorker *worker;
    MIGRtpsKeyHash keyHash;
    bool timesTaken;
    ORXNtpTime now;
    ORXNtpTime source;
    PRESWriterHistoryDriverOriginalWriterInfo identity;
    PRESWriterHistoryDriverVirtualWriterInfo *originalEntry; /* carriesOriginal: the original writer's */
    bool carriesOriginal;
    PRESWriterHistoryDriverGroupShape shape;
    PRESWriterHistoryDriverBatchSampleGroup *group;
    bool writeTimestamp;
    ORXNtpTime timestamp;
};

void batchTakeTimes(BatchAdd &a)
{
    if (a.timesTaken) return;
    a.timesTaken = true;
    batchReadClock(a.d->clock, &a.now);
    if (a.w->sourceTimestamp != nullptr) {
        a.source = *a.w->sourceTimestamp;
    } else if (a.d->alternateClock == nullptr || a.d->alternateClock == a.d->clock) {
        a.source = a.now;
    } else {
        batchReadClock(a.d->alternateClock, &a.source);
    }
}

/* The time stamp stored per sample: now, or the alternate clock. */
void batchStampNow(BatchAdd &a, ORXNtpTime *out)
{
    if (a.d->property.timestampClockSelector != 0 && a.d->alternateClock != nullptr) {
        batchReadClock(a.d->alternateClock, out);
    } else {
        *out = a.now;
    }
}

/* Destination order by source time stamp: a time stamp older than the
 * writer's last one takes the last one within the tolerance and fails
 * beyond it. The writer's last time stamp is the reference also for
 * per-instance order (instance time stamps are not kept by the batch). */
bool batchCheckOrder(BatchAdd &a)
{
    batchTakeTimes(a);
    const PRESWriterHistoryDriverProperty &p = a.d->property;
    if (p.destinationOrderKind != 1) return true;
    const ORXNtpTime &reference = a.d->lastSourceTimestamp;
    if (ORXNtpTime_compare(&a.source, &reference) >= 0) return true;
    ORXNtpTime lowest;
    ORXNtpTime_subtract(&lowest, &reference, &p.sourceTimestampTolerance);
    if (ORXNtpTime_compare(&a.source, &lowest) < 0) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, a.worker, kSerializeSampleInBatch, ORX_LOG_OUT_OF_ORDER_TEMPLATE, "%s",
                 "Timestamp\n");
        *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER;
        return false;
    }
    a.source = reference;
    return true;
}

/* Identity, instance and sessions of the sample. */
bool batchResolve(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    const PRESWriterHistoryDriverBatchWrite &w = *a.w;
    if (w.originalWriterInfo != nullptr) {
        PRESWriterHistoryDriverOriginalWriterInfo resolved = *w.originalWriterInfo;
        PRESWriterHistoryDriverVirtualWriterInfo *entry =
            PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d, a.failReason, &resolved, 0, a.worker);
        if (entry == nullptr) return false;
        if (entry != d->virtualWriterInfo) {
            a.carriesOriginal = true;
            a.originalEntry = entry;
            a.identity = resolved;
        }
    }
    /* The writer's own entry, read after a resolution that may have moved it. */
    if (!a.carriesOriginal) {
        a.identity = PRESWriterHistoryDriverOriginalWriterInfo{d->virtualWriterInfo->guid, d->virtualWriterInfo->sn};
    }
    memset(&a.keyHash, 0, sizeof(a.keyHash));
    a.keyHash.length = 16;
    if (d->keyKind != 0 && w.kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        /* The instance is registered (created when unknown) before its
         * first group reaches the history. */
        if (!batchCheckOrder(a) || !registerInstanceChecked(d, a.failReason, &a.keyHash, w.sample,
                                                            batchIsNilKeyHash(w.keyHash) ? nullptr : w.keyHash,
                                                            &a.source, &a.now, false, a.worker)) {
            return false;
        }
    }
    if (w.kind == PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        d->selectedSessionCount = d->sessionCount;
        for (int32_t i = 0; i < d->sessionCount; ++i) d->selectedSessions[i] = i;
        d->coherentChangesInProgress = 0;
    } else {
        d->selectedSessionCount = 1;
        d->selectedSessions[0] = 0;
    }
    const PRESWriterHistoryDriverWriteParams *wp = w.writeParams;
    a.shape.hasOriginalWriterInfo = a.carriesOriginal ? 1 : 0;
    a.shape.hasRelatedSampleIdentity = w.relatedSampleIdentity != nullptr ? 1 : 0;
    a.shape.hasSourceGuid = wp != nullptr && !batchIsZeroGuid(wp->sourceGuid) ? 1 : 0;
    a.shape.hasRelatedSourceGuid = wp != nullptr && !batchIsZeroGuid(wp->relatedSourceGuid) ? 1 : 0;
    a.shape.hasRelatedReaderGuid = wp != nullptr && !batchIsZeroGuid(wp->relatedReaderGuid) ? 1 : 0;
    a.shape.hasRelatedEpoch = wp != nullptr && (wp->relatedEpoch.high != 0 || wp->relatedEpoch.low != 0) ? 1 : 0;
    return true;
}

/* A batch in progress that this sample cannot join: flush first. */
bool batchMustFlushFirst(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    bool flush = d->batchCoherentState != d->coherentChangesInProgress;
    const MIGRtpsGuid *destination = a.w->destination;
    if ((destination == nullptr) != (d->batchDestination == nullptr) ||
        (destination != nullptr && !batchSameGuid(*destination, d->batchDestinationGuid))) {
        flush = true;
    }
    for (int32_t i = 0; i < d->selectedSessionCount; ++i) {
        const ZEPH_WriterHistory_Sample *batch = d->batchSample[d->selectedSessions[i]];
        if (batch != nullptr && WriterHistorySessionSample_priority(batch) > a.w->priority) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, a.worker, kSerializeSampleInBatch, ORX_LOG_SENDING_TEMPLATE,
                     "Flush priority:%d, sample priority:%d\n", (int)WriterHistorySessionSample_priority(batch),
                     (int)a.w->priority);
            flush = true;
        }
    }
    if (!flush) return false;
    *a.flushNeeded = 1;
    d->batchFlushNeeded = 1;
    *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST;
    return true;
}

/* A batch holds at most batchSampleCapacity samples: the per-sample slots
 * are sized for that many. A caller that keeps adding to a full batch
 * without flushing is told the sample does not fit. */
bool batchIsOutOfSlots(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    if (d->batchOriginalWriterInfoCount < d->batchSampleCapacity) return false;
    *a.flushNeeded = 1;
    d->batchFlushNeeded = 1;
    *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL;
    return true;
}

/* Begins the batches of every session. */
bool batchBegin(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    if (!batchCheckOrder(a)) return false;
    batchStampNow(a, &d->batchStatus[0].timestamp);
    d->lastSourceTimestamp = a.source;
    d->batchTimestampReference = a.source;
    d->batchTimestamp = d->batchStatus[0].timestamp;
    const auto get = slot<BatchGetInProgressFunction>(d->plugin->getBatchInProgress);
    const int32_t rc =
        get(d->plugin, d->batchSample, d->_whHnd, d->sessionCount, d->sessions, d->property.addSampleValue, &a.source,
            d->coherentChangesInProgress, a.w->kind == PRES_WHD_BATCH_KIND_END_COHERENT_SET ? 1 : 0, nullptr,
            a.w->destination, &a.now, nullptr, a.worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        for (int32_t i = 0; i < d->sessionCount; ++i) d->batchSample[i] = nullptr;
        const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, a.worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Batches in progress in session %d\n", 0);
        *a.failReason = reason;
        return false;
    }
    for (int32_t i = 0; i < d->sessionCount; ++i) {
        PRESWriterHistoryDriver_beginSessionBatch(d, i, d->batchSample[i]);
    }
    d->batchCoherentState = d->coherentChangesInProgress;
    d->batchFlushState = 0;
    d->currentSampleGroup = nullptr;
    d->batchOriginalWriterInfoCount = 0;
    d->batchTimestampCount = 0;
    return true;
}

bool batchGroupMatches(const BatchAdd &a, const PRESWriterHistoryDriverBatchSampleGroup *g)
{
    const PRESWriterHistoryDriver *d = a.d;
    if (g == nullptr || g->matchKind != a.w->kind || !batchSameKeyHash(g->keyHash, a.keyHash) ||
        g->sessionCount != d->selectedSessionCount || (g->statusInfo >> 16) != (uint32_t)a.w->sampleFlags ||
        g->hasOriginalWriterInfo != a.shape.hasOriginalWriterInfo ||
        g->hasRelatedSampleIdentity != a.shape.hasRelatedSampleIdentity || g->hasSourceGuid != a.shape.hasSourceGuid ||
        g->hasRelatedSourceGuid != a.shape.hasRelatedSourceGuid ||
        g->hasRelatedReaderGuid != a.shape.hasRelatedReaderGuid || g->hasRelatedEpoch != a.shape.hasRelatedEpoch) {
        return false;
    }
    return memcmp(g->sessionIndexes, d->selectedSessions, sizeof(int32_t) * (size_t)g->sessionCount) == 0;
}

/* The open group, or a new one after closing the open one. */
bool batchTakeGroup(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    auto *open = (PRESWriterHistoryDriverBatchSampleGroup *)d->currentSampleGroup;
    if (batchGroupMatches(a, open)) {
        a.group = open;
        return true;
    }
    if (open != nullptr) VRAKInlineList_addNodeToBackEA(&d->sampleGroupList, &open->node);
    d->currentSampleGroup = nullptr;
    a.group = PRESWriterHistoryDriver_getBatchSampleGroup(d, &a.keyHash, a.w->sample, &a.shape, a.w->kind,
                                                          a.w->sampleFlags, a.worker);
    if (a.group == nullptr) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                 "Batch sample group\n");
        *a.failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES;
        return false;
    }
    d->currentSampleGroup = a.group;
    return true;
}

/* The sample's original-writer and time-stamp slots. */
bool batchTakeSlots(BatchAdd &a)
{
    PRESWriterHistoryDriver *d = a.d;
    d->batchOriginalWriterInfos[d->batchOriginalWriterInfoCount++] = a.identity;
    a.writeTimestamp = false;
    if (d->batchTimestamps == nullptr) return true;
    if (!batchCheckOrder(a)) {
        --d->batchOriginalWriterInfoCount;
        return false;
    }
    d->lastSourceTimestamp = a.source;
    ORXNtpTime &slotTime = d->batchTimestamps[d->batchTimestampCount];
    ORXNtpTime since;
    ORXNtpTime_subtract(&since, &a.source, &d->batchTimestampReference);
    const bool perInstance =
        d->property.destinationOrderKind == 1 && d->property.destinationOrderScope != 1 && d->keyKind != 0;
    if (!perInstance && ORXNtpTime_compare(&since, &d->property.batchSourceTimestampResolution) <= 0) {
        slotTime = d->batchTimestamp;
    } else {
        batchStampNow(a, &slotTime);
        if (!perInstance) d->batchTimestampReference = a.source;
        d->batchTimestamp = slotTime;
        a.writeTimestamp = true;
        a.timestamp = a.source;
    }
    ++d->batchTimestampCount;
    return true;
}

/* The state of one session's batch before the sample. */
void batchSaveSession(PRESWriterHistoryDriver *d, int32_t session)
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    const ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
    status.savedPriority = WriterHistorySessionSample_priority(batch);
    status.savedLastSn = status.lastSn;
    status.savedCompressed = status.compressed;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        status.buffers[k] = batchItem(batch, k).buffer;
        status.sampleInfos[k] = batch->extra->sampleInfos[k];
        status.positions[k] = status.streams[k].cursor;
    }
}

void batchRestoreSession(PRESWriterHistoryDriver *d, int32_t session)
{
    PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
    ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
    WriterHistorySessionSample_setBatchPriority(batch, status.savedPriority);
    status.lastSn = status.savedLastSn;
    batchDiscardStreamWrites(d, session);
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        batchItem(batch, k).buffer = status.buffers[k];
        batch->extra->sampleInfos[k] = status.sampleInfos[k];
        status.streams[k].cursor = status.positions[k];
    }
    if (status.savedCompressed && !status.compressed) {
        /* The sample made the empty batch uncompressed: attach the streams
         * afresh (which re-bases the data streams), or keep it uncompressed
         * and empty when they refuse. */
        status.compressed = batchAttachCompression(d, session, batch) ? 1 : 0;
        for (uint32_t k = 0; !status.compressed && k < d->encapsulationCount; ++k) {
            batchItem(batch, k).buffer.length = 4;
            status.streams[k].cursor = status.streams[k].bufferStart;
        }
    }
}

/* Encodes the sample into each selected session's batch; on failure every
 * session is as it was. */
bool batchAppend(BatchAdd &a, int32_t *appended)
{
    PRESWriterHistoryDriver *d = a.d;
    PRESWriterHistoryDriverBatchSampleParams p;
    memset(&p, 0, sizeof(p));
    p.sampleSn = d->virtualWriterInfo->sn;
    p.serializedKeys = a.group->serializedKeys;
    p.keyHash = &a.keyHash;
    p.timestamp = a.writeTimestamp ? &a.timestamp : nullptr;
    p.originalWriterInfo = a.carriesOriginal ? &a.identity : nullptr;
    p.relatedSampleIdentity = a.w->relatedSampleIdentity;
    p.writeParams = a.w->writeParams;
    p.sample = a.w->sample;
    p.flags = a.group->flags;
    p.keyHashInline = a.group->keyHashInline;
    p.statusInfo = a.group->statusInfo;
    p.maxMetaDataBytes = d->property.batchMaxMetaDataBytes;
    p.maxDataBytes = d->currentBatchMaxDataBytes;
    const int32_t count = d->sessionCount < 2 ? 1 : d->selectedSessionCount;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t session = d->sessionCount < 2 ? 0 : d->selectedSessions[i];
        PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
        batchSaveSession(d, session);
        p.previousSn = status.sampleCount > 0 ? status.lastSn : p.sampleSn;
        p.sampleCount = status.sampleCount;
        const int32_t rc =
            PRESWriterHistoryDriver_initializeSampleInBatch(&d->historyListener, d->batchSample[session], &p, a.worker);
        if (rc != PRES_WHD_BATCH_OK) {
            for (int32_t j = 0; j <= i; ++j) batchRestoreSession(d, d->sessionCount < 2 ? 0 : d->selectedSessions[j]);
            *a.failReason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, a.worker);
            if (rc == PRES_WHD_BATCH_DOES_NOT_FIT) {
                *a.flushNeeded = 1;
                d->batchFlushNeeded = 1;
            } else {
                WHD_PLOG(ORX_LOG_BIT_ERROR, a.worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                         "%s", "Sample in batch\n");
            }
            return false;
        }
    }
    *appended = count;
    return true;
}

/* Bookkeeping of the appended sessions: counts, sequence numbers, the
 * group's sample-info bytes, fullness and priority. */
void batchAccount(BatchAdd &a, int32_t appended)
{
    PRESWriterHistoryDriver *d = a.d;
    const PRESWriterHistoryDriverProperty &p = d->property;
    const int32_t limit = d->keyKind != 0 ? p.maxSamplesPerInstance : p.maxSamples;
    for (int32_t i = 0; i < appended; ++i) {
        const int32_t session = d->sessionCount < 2 ? 0 : d->selectedSessions[i];
        PRESWriterHistoryDriverBatchStatus &status = d->batchStatus[session];
        ZEPH_WriterHistory_Sample *batch = d->batchSample[session];
        if (status.sampleCount == 0) {
            status.firstSn = d->virtualWriterInfo->sn;
            status.firstVirtualSn = a.group->originalWriterInfos[0].sn;
        }
        ++status.sampleCount;
        status.lastSn = d->virtualWriterInfo->sn;
        status.lastVirtualSn = a.identity.sn;
        a.group->groupSampleInfo[i].bytes += batch->extra->sampleInfos[0].length - status.sampleInfos[0].length;
        int32_t data = 0;
        int32_t info = 0;
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            if (batchItem(batch, k).buffer.length - 4 > data) data = batchItem(batch, k).buffer.length - 4;
            if (batch->extra->sampleInfos[k].length > info) info = batch->extra->sampleInfos[k].length;
        }
        if (status.sampleCount >= d->batchSampleCapacity ||
            (d->currentBatchMaxDataBytes != -1 && data >= d->currentBatchMaxDataBytes) ||
            (p.batchMaxMetaDataBytes != -1 && info >= p.batchMaxMetaDataBytes) ||
            (limit != -1 && status.sampleCount >= limit)) {
            *a.flushNeeded = 1;
            d->batchFlushNeeded = 1;
        }
        if (WriterHistorySessionSample_priority(batch) < a.w->priority) {
            WHD_PLOG(ORX_LOG_BIT_LOCAL, a.worker, kSerializeSampleInBatch, ORX_LOG_SENDING_TEMPLATE,
                     "Reprioritize batch priority:%d, sample priority:%d\n",
                     (int)WriterHistorySessionSample_priority(batch), (int)a.w->priority);
            WriterHistorySessionSample_setBatchPriority(batch, a.w->priority);
        }
    }
}

/* Gives back the slots taken for a sample that was not added. */
struct BatchSlotMark {
    int32_t timestampCount;
    int32_t originalWriterInfoCount;
    ORXNtpTime reference;
    ORXNtpTime timestamp;
    ORXNtpTime lastSource;
};

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESWriterHistoryDriver_serializeSampleInBatch(PRESWriterHistoryDriver *d, uint32_t *failReason,
                                                       PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
                                                       int32_t *flushNeeded, const PRESWriterHistoryDriverBatchWrite *w,
                                                       VRAKWorker *worker) noexcept
{
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    *flushNeeded = 0;
    if (d->keyKind == 0 && w->kind != PRES_WHD_BATCH_KIND_WRITE && w->kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET) {
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kSerializeSampleInBatch, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Dispose\n");
        return 1;
    }
    if (d->batchSample == nullptr || d->selectedSessions == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kSerializeSampleInBatch, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    BatchAdd a;
    memset(&a, 0, sizeof(a));
    a.d = d;
    a.w = w;
    a.failReason = failReason;
    a.flushNeeded = flushNeeded;
    a.worker = worker;
    const int32_t savedCoherent = d->coherentChangesInProgress;
    const BatchSlotMark mark = {d->batchTimestampCount, d->batchOriginalWriterInfoCount, d->batchTimestampReference,
                                d->batchTimestamp, d->lastSourceTimestamp};
    int32_t appended = 0;
    if (!batchResolve(a)) goto fail;
    if (sampleIdentity != nullptr) *sampleIdentity = a.identity;
    if (d->batchSample[0] != nullptr) {
        if (batchMustFlushFirst(a) || batchIsOutOfSlots(a)) goto fail;
    } else if (!batchBegin(a)) {
        goto fail;
    }
    if (!batchTakeGroup(a) || !batchTakeSlots(a)) goto fail;
    if (!batchAppend(a, &appended)) {
        d->batchTimestampCount = mark.timestampCount;
        d->batchOriginalWriterInfoCount = mark.originalWriterInfoCount;
        d->batchTimestampReference = mark.reference;
        d->batchTimestamp = mark.timestamp;
        d->lastSourceTimestamp = mark.lastSource;
        goto fail;
    }
    batchAccount(a, appended);
    batchIncrement(&d->virtualWriterInfo->sn);
    if (a.carriesOriginal) batchIncrement(&a.originalEntry->sn);
    d->batchDestination = w->destination != nullptr ? &d->batchDestinationGuid : nullptr;
    if (w->destination != nullptr) d->batchDestinationGuid = *w->destination;
    ++a.group->sampleCount;
    if (d->turboModeEnabled) {
        if (d->turboModeSampleCount >= d->turboModeSamplesPerReevaluation) {
            batchTakeTimes(a);
            PRESWriterHistoryDriver_reevaluateTurboMode(d, &a.now);
        }
        ++d->turboModeSampleCount;
    }
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
    return 1;
fail:
    d->coherentChangesInProgress = savedCoherent;
    return 0;
}

ZEPH_WriterHistory_Sample *PRESWriterHistoryDriver_getBatchInProgress(const PRESWriterHistoryDriver *d,
                                                                      int32_t *flushNeeded) noexcept
{
    if (flushNeeded != nullptr) *flushNeeded = d->batchFlushNeeded;
    return d->batchSample != nullptr ? d->batchSample[0] : nullptr;
}

namespace zeph::pres::detail {
namespace {

/* Hands the closed groups to the history in order; a refused group stays
 * queued with those after it. */
bool batchAddGroups(PRESWriterHistoryDriver *d, uint32_t *failReason, const ORXNtpTime *now, VRAKWorker *worker)
{
    const auto add = slot<BatchAddGroupFunction>(d->plugin->addBatchSampleGroup);
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&d->sampleGroupList)) != nullptr) {
        auto *g = (PRESWriterHistoryDriverBatchSampleGroup *)node;
        if (g->sampleCount > 0) {
            PRESWriterHistoryDriverHistoryBatchSampleGroup hg;
            memset(&hg, 0, sizeof(hg));
            hg.kind = (uint32_t)g->kind;
            hg.keyHash = &g->keyHash;
            hg.sessionCount = g->sessionCount;
            hg.sessionIds = g->sessionIndexes;
            hg.batchSampleInfos = g->groupSampleInfo;
            hg.sampleCount = g->sampleCount;
            hg.sampleTimes = g->timestamps;
            hg.originalWriterInfos = g->originalWriterInfos;
            const ORXNtpTime *stamp = g->timestamps != nullptr ? g->timestamps : &d->batchStatus[0].timestamp;
            const int32_t rc = add(d->plugin, &hg, d->_whHnd, stamp, now, worker);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET) {
                const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
                WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kFlush, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                         "Batch sample group\n");
                *failReason = reason;
                return false;
            }
        }
        VRAKInlineList_removeNodeEA(&d->sampleGroupList, node);
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESWriterHistoryDriver_flush(PRESWriterHistoryDriver *d, uint32_t *failReason, VRAKSequenceNumber *firstSns,
                                      VRAKSequenceNumber *writerSns, ZEPH_WriterHistory_Sample **batches,
                                      int32_t *flushedCount, int32_t *sessionIds, const ORXNtpTime *now, int32_t force,
                                      VRAKWorker *worker) noexcept
{
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR;
    *flushedCount = 0;
    if (d->batchSample == nullptr || d->batchSample[0] == nullptr) {
        *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
        return 1;
    }
    if (!force && !PRESWriterHistoryDriver_checkSendWindow(d, failReason, worker)) return 0;
    auto *open = (PRESWriterHistoryDriverBatchSampleGroup *)d->currentSampleGroup;
    if (open != nullptr) {
        VRAKInlineList_addNodeToBackEA(&d->sampleGroupList, &open->node);
        d->currentSampleGroup = nullptr;
    }
    if (d->compressionPlugin != nullptr && (d->batchFlushState & 1) == 0) {
        const int32_t rc = PRESWriterHistoryDriver_flushCompressedStream(d, worker);
        if (rc == 0) {
            d->batchFlushNeeded = 1;
        } else if (rc != 16) {
            WHD_LOG(ORX_LOG_BIT_ERROR, worker, kFlush, ORX_LOG_ANY_FAILURE_s, "Flush compressed stream");
            return 0;
        }
        d->batchFlushState |= 1;
    }
    /* A protected writer's batches are encoded once, after compression. */
    if (!PRESWriterHistoryDriver_encodeBatches(d, failReason, worker)) return 0;
    if (!batchAddGroups(d, failReason, now, worker)) return 0;
    const auto flushBatch = slot<BatchFlushFunction>(d->plugin->flushBatch);
    const int32_t rc = flushBatch(d->plugin, flushedCount, batches, sessionIds, firstSns, writerSns, d->_whHnd,
                                  d->sessionCount, d->sessions, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        *failReason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, kFlush, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Flush batch\n");
        return 0;
    }
    for (int32_t i = 0; i < d->sessionCount; ++i) d->batchSample[i] = nullptr;
    d->batchFlushNeeded = 0;
    *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE;
    return 1;
}
