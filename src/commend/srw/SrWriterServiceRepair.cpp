/* Repairs of the reliable writer: what a remote reader asked for again
 * (its NACK set, or its group's merged set) goes out as DATA, DATA_FRAG,
 * DATA_BATCH or DATA_SESSION for what the history still holds and is meant
 * for the reader, as GAPs for the rest, with a piggyback HEARTBEAT, within
 * the writer's byte budget per NACK. What the budget keeps out of a
 * reader's own pass is not dropped: it goes back into the reader's
 * nackBitmap and the resend event serves it after the response delay
 * (carryRepairOver), so a large sample in a request, or the samples behind
 * it, do not wait for the reader to ask again.
 *
 * A pass runs on the receive thread (the ACKNACK listener calls
 * COMMENDSrWriterService_sendSyncRepairData), on the event thread (the
 * resend event), or is turned into repair jobs for the job dispatcher's
 * agents when the writer publishes asynchronously. The caller holds the
 * writer's and the reader's read-write areas; samples stay on loan only
 * until the message that carries them is finished.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend.h"
#include "mig/interpreter/Interpreter.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "commend/common/EncapsulationInfo.h"

using namespace zeph::commend::detail;

namespace zeph::commend::detail {

bool sampleOnDemand(const MIGGeneratorSample *sample) noexcept
{
    return (sample->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0 && sample->serializedData != nullptr;
}

bool serializeForIndex(const COMMENDSrWriterServiceWriterRO *writerRO, COMMENDSrWriterServiceWriterRW *writerRW,
                       MIGGeneratorSample *sample, int32_t index, VRAKWorker *worker) noexcept
{
    if (!sampleOnDemand(sample) || index < 0 || index >= writerRO->localWriter.encapsulationInfoCount ||
        sample->serializedData[index].buffer.pointer != nullptr) {
        return true;
    }
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    return listener->onSerializeSample != nullptr &&
           listener->onSerializeSample(listener, writerRO->localWriter.writerCookie, sample,
                                       writerRO->localWriter.encapsulationInfos[index].encapsulationId, worker) != 0;
}

COMMENDLocalWriterState writerState(const COMMENDSrWriterServiceWriterRW *writerRW) noexcept
{
    COMMENDLocalWriterState state;
    memset(&state, 0, sizeof state);
    state.batching = writerRW->batchMode;
    state.sessions = writerRW->batchMode ? 0 : writerRW->sessionMode;
    state.submessageProtection = writerRW->securityInfo.protectSubmessages;
    state.messageProtectionWithReceiverMacs = writerRW->securityInfo.protectMessageWithReceiverMacs;
    state.messageProtection = writerRW->securityInfo.messageProtectionKind;
    return state;
}

int32_t heartbeatKindOf(const COMMENDSrWriterServiceWriterRW *writerRW) noexcept
{
    if (writerRW->batchMode) return MIG_GENERATOR_HEARTBEAT_KIND_BATCH;
    return writerRW->sessionMode ? MIG_GENERATOR_HEARTBEAT_KIND_SESSION : MIG_GENERATOR_HEARTBEAT_KIND_NORMAL;
}

bool beginWriterMessage(COMMENDSrWriterService *service, const COMMENDSrWriterServiceWriterRO *writerRO,
                        COMMENDSrWriterServiceWriterRW *writerRW, int32_t endianness,
                        const VRAKWeakReference *destinations, int32_t count, VRAKWorker *worker) noexcept
{
    (void)writerRO;
    return MIGGenerator_beginMessage(service->base.facade->generator, endianness, nullptr, destinations, count,
                                     writerRW->transportPriority, &writerRW->securityInfo, worker) != 0;
}


} // namespace zeph::commend::detail

namespace {

constexpr int32_t kSamplesPerRepairMessage = 32;
const MIGRtpsGuid kUnknownReader = {0, 0, 0, 0};

bool srwRepairIsZeroGuid(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

bool srwRepairSameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

/* What the presentation layer's filter result says of a sample. */
enum class SrwFilterVerdict { Unfiltered, FilteredOut, Passes };

SrwFilterVerdict srwRepairVerdict(const uint32_t result[2]) noexcept
{
    if (result[1] & 1u) return SrwFilterVerdict::Unfiltered;
    return (result[0] & 1u) ? SrwFilterVerdict::FilteredOut : SrwFilterVerdict::Passes;
}

/* A sample directed to another reader is not for this one. */
bool srwRepairDirectedElsewhere(const MIGGeneratorSample *sample, const MIGRtpsGuid &readerGuid) noexcept
{
    return !srwRepairIsZeroGuid(readerGuid) && !srwRepairIsZeroGuid(sample->readerGuid) &&
           !srwRepairSameGuid(sample->readerGuid, readerGuid);
}

/* The samples one repair message references, given back once it is sent. */
class SrwRepairLoans {
public:
    SrwRepairLoans(const COMMENDSrWriterServiceWriterRO *ro, COMMENDSrWriterServiceWriterRW *rw, int32_t index,
                   VRAKWorker *worker) noexcept
        : ro_(ro), rw_(rw), index_(index), worker_(worker)
    {}
    ~SrwRepairLoans() { giveBack(); }
    SrwRepairLoans(const SrwRepairLoans &) = delete;
    SrwRepairLoans &operator=(const SrwRepairLoans &) = delete;

    void add(MIGGeneratorSample *sample) noexcept { loans_[count_++] = sample; }
    /* Ends the loan of the last sample added (it goes out in no message). */
    bool giveBackLast() noexcept { return count_ > 0 && giveBackOne(loans_[--count_]); }
    /* Ends the last loan without touching its serialized data (a sample
     * whose serialization failed). */
    void finishLast() noexcept
    {
        if (count_ == 0) return;
        MIGGeneratorSample *sample = loans_[--count_];
        rw_->sampleListener->onDataLoanFinish(rw_->sampleListener, sample, ro_->localWriter.writerCookie, worker_);
    }
    bool giveBack() noexcept
    {
        bool ok = true;
        while (count_ > 0) ok = giveBackOne(loans_[--count_]) && ok;
        return ok;
    }
    int32_t count() const noexcept { return count_; }

private:
    bool giveBackOne(MIGGeneratorSample *sample) noexcept
    {
        VRAKWorker *const worker = worker_;
        if (!COMMENDSrWriterService_returnSampleLoan(ro_, rw_, sample, index_, worker_)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDSrWriterService_sendSyncRepairData",
                          ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s", "Sample loan");
            return false;
        }
        return true;
    }

    const COMMENDSrWriterServiceWriterRO *ro_;
    COMMENDSrWriterServiceWriterRW *rw_;
    int32_t index_;
    VRAKWorker *worker_;
    MIGGeneratorSample *loans_[kSamplesPerRepairMessage + 1] = {};
    int32_t count_ = 0;
};

/* The arguments of one synchronous pass. */
struct SrwSyncPass {
    COMMENDSrWriterService *service;
    int32_t multicast;
    int32_t heartbeatWanted;
    VRAKSequenceNumber lastSn;
    VRAKSequenceNumber lastVirtualSn;
    VRAKSequenceNumber firstRequested;
    const MIGRtpsBitmap *repairBitmap;
    const COMMENDSrWriterServiceWriterRO *wro;
    COMMENDSrWriterServiceWriterRW *wrw;
    const COMMENDSrWriterServiceRemoteReaderKey *rkey;
    const COMMENDSrWriterServiceRemoteReaderRO *rro;
    COMMENDSrWriterServiceRemoteReaderRW *rrw;
    const ORXNtpTime *now;
    VRAKWorker *worker;
    MIGRtpsGuid readerGuid;
    VRAKSequenceNumber gapStart;
    MIGRtpsBitmap gapList;
    bool heartbeatCounted;
    int32_t heartbeatCount;
    /* What the byte budget kept out of the pass (bit 1 = still requested;
     * bit count 0 = nothing), when the caller asks for it. */
    MIGRtpsBitmap *rest;
};

constexpr const char *kSyncMethod = "COMMENDSrWriterService_sendSyncRepairData";

bool srwRepairGapPending(const SrwSyncPass &p) noexcept
{
    return !(p.gapStart.high == -1 && p.gapStart.low == 0xFFFFFFFFu);
}

/* [first, next) is irrelevant to the reader; a GAP that no longer fits
 * goes into the open message. */
bool srwRepairAddGap(SrwSyncPass &p, const VRAKSequenceNumber &first, const VRAKSequenceNumber &next,
                     const COMMENDSrWriterServiceDestinationArray *array, int32_t count, int64_t *bytes) noexcept
{
    VRAKWorker *const worker = p.worker;
    int32_t size = 0;
    if (!COMMENDSrWriterService_updateGapState(&size, nullptr, &p.gapStart, &p.gapList, &first, &next,
                                               COMMENDSrWriterServiceGapReader_in({.service = p.service,
                                                                                   .destinationCount = count,
                                                                                   .destinations = array->destinations,
                                                                                   .readerKey = p.rkey,
                                                                                   .writerRO = p.wro,
                                                                                   .writerRW = p.wrw,
                                                                                   .readerGuid = &p.readerGuid,
                                                                                   .readerRO = nullptr,
                                                                                   .readerRW = p.rrw,
                                                                                   .multicast = p.multicast,
                                                                                   .worker = p.worker}))) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                      "gap state for sample (%d, %u)", first.high, first.low);
        return false;
    }
    *bytes += size;
    return true;
}

bool srwRepairFlushGap(SrwSyncPass &p, const COMMENDSrWriterServiceDestinationArray *array, int32_t count,
                       int64_t *bytes) noexcept
{
    VRAKWorker *const worker = p.worker;
    if (!srwRepairGapPending(p)) return true;
    int32_t size = 0;
    if (!COMMENDSrWriterService_sendGapToRR(&size, nullptr, &p.gapStart, &p.gapList,
                                            COMMENDSrWriterServiceGapReader_in({.service = p.service,
                                                                                .destinationCount = count,
                                                                                .destinations = array->destinations,
                                                                                .readerKey = p.rkey,
                                                                                .writerRO = p.wro,
                                                                                .writerRW = p.wrw,
                                                                                .readerGuid = &p.readerGuid,
                                                                                .readerRO = nullptr,
                                                                                .readerRW = p.rrw,
                                                                                .multicast = p.multicast,
                                                                                .worker = p.worker}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "send GAP");
        return false;
    }
    *bytes += size;
    COMMENDSrWriterService_resetGapState(&p.gapStart, &p.gapList);
    return true;
}

/* Adds the sample as the one submessage (or the DATA_FRAGs) the writer's
 * mode asks for; counts it as repaired. */
bool srwRepairAddSample(SrwSyncPass &p, MIGGeneratorSample *sample, int32_t index, bool fragmented) noexcept
{
    VRAKWorker *const worker = p.worker;
    const int64_t length = COMMENDFacade_getSampleSerializedLength(sample, index);
    int64_t written = 0;
    int64_t fragments = 0;
    const COMMENDLocalWriterState state = writerState(p.wrw);
    if (!COMMENDFacade_addSampleSubmessages(
            p.service->base.facade->generator, &written, &fragments,
            COMMENDSampleSubmessages_in({.readerGuid = &p.readerGuid,
                                         .writerObjectId = p.rkey->writerOid,
                                         .remoteSecurity = &p.rrw->securityHandles,
                                         .sample = sample,
                                         .encapsulationIndex = index,
                                         .fragmented = fragmented ? 1 : 0,
                                         .fragmentSetting = p.wro->localWriter.asyncPublishMode,
                                         .batchMode = state.batching,
                                         .sessionMode = state.sessions}),
            kSyncMethod, p.worker)) {
        return false;
    }
    ++p.wrw->pulledSampleCount;
    wakeIdleSendWindowEvent(p.service, p.wrw, p.now, worker, kSyncMethod);
    const uint32_t kinds = COMMEND_SRW_STATS_PULLED_COUNT | COMMEND_SRW_STATS_PULLED_BYTES;
    COMMENDSrWriterServiceStatistics_countWriter(p.wrw->statistics, kinds, length, 0);
    COMMENDSrWriterServiceStatistics_countReader(p.rrw->statistics, kinds, length, 0);
    if (fragmented) {
        COMMENDSrWriterServiceStatistics_countWriter(p.wrw->statistics, COMMEND_SRW_STATS_FRAGMENTS_PULLED, length,
                                                     fragments);
        COMMENDSrWriterServiceStatistics_countReader(p.rrw->statistics, COMMEND_SRW_STATS_FRAGMENTS_PULLED, length,
                                                     fragments);
    }
    const uint32_t destinationKinds =
        COMMEND_SRW_STATS_SAMPLE_PULLED | (fragmented ? COMMEND_SRW_STATS_FRAGMENTS_PULLED : 0u);
    if (!COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(p.service, p.rrw, destinationKinds, length,
                                                                          fragments, p.multicast, p.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "update locator statistics");
        return false;
    }
    return true;
}

bool srwRepairAddHeartbeat(SrwSyncPass &p) noexcept
{
    VRAKWorker *const worker = p.worker;
    if (!p.heartbeatCounted) {
        p.heartbeatCount = ++p.wrw->heartbeatCount;
        p.heartbeatCounted = true;
    }
    if (!MIGGenerator_addHeartbeat(p.service->base.facade->generator, &p.readerGuid, p.rkey->writerOid,
                                   &p.rrw->securityHandles,
                                   MIGGeneratorHeartbeat_in({.flags = 0,
                                                             .firstSn = &p.wrw->firstSn,
                                                             .lastSn = &p.lastSn,
                                                             .secondFirstSn = &p.wrw->firstVirtualSn,
                                                             .secondLastSn = &p.lastVirtualSn,
                                                             .count = p.heartbeatCount,
                                                             .kind = heartbeatKindOf(p.wrw)}),
                                   p.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
        return false;
    }
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kSyncMethod, ORX_LOG_EMPTY_TEMPLATE,
                  "%s:[%lld,%u] writer oid 0x%x sends piggyback HB for sn (%010d,%08u)-(%010d,%08u, epoch(%d))\n",
                  kSyncMethod, (long long)p.now->sec, p.now->frac, p.rkey->writerOid, p.wrw->firstSn.high,
                  p.wrw->firstSn.low, p.lastSn.high, p.lastSn.low, p.heartbeatCount);
    p.rrw->lastRepairHeartbeatTime = *p.now;
    COMMENDSrWriterServiceStatistics_countWriter(p.wrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
    COMMENDSrWriterServiceStatistics_countReader(p.rrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
    if (!COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
            p.service, p.rrw, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, p.multicast,
            p.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "update locator statistics");
        return false;
    }
    return true;
}

/* A sample that passes the reader's filter carries PID_CONTENT_FILTER_INFO
 * (the reader passed; its version as the signature), written after the
 * sample's own parameters into the worker's scratch. */
bool srwRepairAddFilterInfo(SrwSyncPass &p, COMMENDSampleInlineQos *saved, MIGGeneratorSample *sample) noexcept
{
    VRAKWorker *const worker = p.worker;
    COMMENDSrWriterServiceWorkerObjects *objects = workerObjects(p.service, p.worker);
    COMMENDInlineQosScratch *scratch = objects != nullptr ? &objects->inlineQos : nullptr;
    const int32_t little = (sample->flags & MIG_RTPS_FLAG_E) != 0 ? 1 : 0;
    uint32_t signature[1][4];
    memcpy(signature[0], p.rrw->versionInfo, sizeof signature[0]);
    if (scratch == nullptr ||
        !COMMENDSampleInlineQos_addContentFilterInfo(saved, scratch, COMMENDSampleInlineQos_baseLength(sample, little),
                                                     little, 0x80000000u, signature, 1)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Parameter stream");
        return false;
    }
    return true;
}

/* The byte budget ended a turn: what the turn's repair bitmap still asks
 * for (its 0 bits up to the last number that may be offered) joins the
 * pass's rest (turns of other encapsulations may stop elsewhere). */
void srwRepairKeepRest(SrwSyncPass &p, const MIGRtpsBitmap &bitmap) noexcept
{
    if (p.rest == nullptr) return;
    MIGRtpsBitmap rest = bitmap;
    MIGRtpsBitmap_truncate(&rest, &p.lastSn);
    MIGRtpsBitmap_invert(&rest);
    VRAKSequenceNumber first;
    if (!MIGRtpsBitmap_getFirstBit(&rest, &first, 1)) return;
    MIGRtpsBitmap_shift(&rest, &first);
    if (p.rest->bitCount == 0) {
        *p.rest = rest;
    } else {
        COMMENDSrWriterService_mergeSnSets(p.rest, p.rest, &rest);
    }
}

/* One turn: the requested samples to the destinations that share one
 * encapsulation. *bytes is the turn's byte count. */
bool srwRepairTurn(SrwSyncPass &p, const COMMENDSrWriterServiceDestinationArray *array, int32_t count, int32_t index,
                   uint32_t messageSizeMax, int64_t *bytes) noexcept
{
    VRAKWorker *const worker = p.worker;
    MIGGenerator *generator = p.service->base.facade->generator;
    const int64_t budget = p.wrw->maxBytesPerNackResponse;
    MIGRtpsBitmap bitmap = *p.repairBitmap;
    VRAKSequenceNumber initialLast = snAdd(bitmap.base, (int64_t)bitmap.bitCount - 1);
    VRAKSequenceNumber next = p.firstRequested;
    *bytes = 0;
    if (!beginWriterMessage(p.service, p.wro, p.wrw, p.wro->localWriter.endianness, array->destinations, count,
                            p.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    SrwRepairLoans loans(p.wro, p.wrw, index, p.worker);
    const COMMENDLocalWriterState state = writerState(p.wrw);
    int32_t inMessage = 0;
    while (budget > 0) {
        VRAKSequenceNumber r;
        if (!MIGRtpsBitmap_getFirstBit(&bitmap, &r, 0) || snCompare(r, p.lastSn) > 0) break;
        if (inMessage == kSamplesPerRepairMessage) {
            if (!MIGGenerator_finishMessage(generator, p.worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
                return false;
            }
            if (!loans.giveBack()) return false;
            if (!beginWriterMessage(p.service, p.wro, p.wrw, p.wro->localWriter.endianness, array->destinations, count,
                                    p.worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                return false;
            }
            inMessage = 0;
        }
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        uint32_t filterResult[2] = {0, 1};
        next = r;
        if (!COMMENDSrWriterService_requestSample(
                p.wro, p.wrw, &sample, &found, &r, &next, p.multicast ? nullptr : &p.rrw->lateJoinerLastSecondarySn,
                p.rrw->filterIndex, filterResult, p.now, &p.rro->virtualGuid, p.worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "onDataRequest");
            return false;
        }
        bool last = false;
        bool unserialized = false;
        if (found && sample != nullptr) {
            loans.add(sample);
            if (snCompare(next, r) == 0) {
                next = snAdd(r, 1);
                last = true;
            }
            if (!serializeForIndex(p.wro, p.wrw, sample, index, p.worker)) {
                /* A failure of the moment (no buffer): the sample is still
                 * held, so no GAP; the reader asks for it again. */
                SRW_LOG(ORX_LOG_BIT_WARNING, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "serialize sample");
                loans.finishLast();
                found = 0;
                unserialized = true;
            }
        } else {
            found = 0;
        }
        bool endTurn = false;
        if (unserialized) {
            /* Left for a later repair; the pending GAP goes now, so that
             * no later widening covers this number. */
            if (!srwRepairFlushGap(p, array, count, bytes)) return false;
        } else if (!found) {
            if (snCompare(next, r) == 0) next = snAdd(r, 1);
            if (snCompare(r, p.wrw->firstSn) >= 0 && !srwRepairAddGap(p, r, next, array, count, bytes)) return false;
        } else {
            int32_t mustFragment = 0;
            const SrwFilterVerdict verdict = srwRepairVerdict(filterResult);
            if (!COMMENDFacade_canSampleBeSent(p.service->base.facade, &mustFragment, sample, index,
                                               &p.wro->localWriter, &state, (int32_t)messageSizeMax, 1,
                                               p.wro->localWriter.tokenBucket != nullptr ? 1 : 0, p.worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_s, "sample cannot be sent");
                break;
            }
            if (verdict == SrwFilterVerdict::FilteredOut || srwRepairDirectedElsewhere(sample, p.readerGuid)) {
                if (!srwRepairAddGap(p, r, next, array, count, bytes)) return false;
                if (verdict == SrwFilterVerdict::FilteredOut) {
                    const int64_t size = COMMENDFacade_getSampleSerializedLength(sample, index);
                    COMMENDSrWriterServiceStatistics_countWriter(p.wrw->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED,
                                                                 size, 0);
                    COMMENDSrWriterServiceStatistics_countReader(p.rrw->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED,
                                                                 size, 0);
                    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
                        p.service, p.rrw, COMMEND_SRW_STATS_SAMPLE_FILTERED, size, 0, p.multicast, p.worker);
                }
                if (!loans.giveBackLast()) return false;
                MIGRtpsBitmap_setBit(&bitmap, &r, 1);
            } else {
                if (!srwRepairFlushGap(p, array, count, bytes)) return false;
                const VRAKSequenceNumber after = snAdd(r, 1);
                if (snCompare(after, next) < 0 && !srwRepairAddGap(p, after, next, array, count, bytes)) return false;
                *bytes += COMMENDFacade_getSampleSerializedLength(sample, index);
                if (*bytes > budget && inMessage > 0) {
                    SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, kSyncMethod, ORX_LOG_EMPTY_TEMPLATE,
                                  "The total amount of bytes repaired (%d) exceeds the maximum allowed (%d). At least "
                                  "one sample will be repaired, but the rest will be dropped. This behavior is "
                                  "controlled by the 'max_bytes_per_nack_response' QoS. Increasing that value allows "
                                  "more samples to be repaired in response to a NACK.",
                                  (int)*bytes, (int)budget);
                    endTurn = true;
                } else {
                    COMMENDSampleInlineQos saved;
                    COMMENDSampleInlineQos_save(&saved, sample);
                    if (verdict == SrwFilterVerdict::Passes && !srwRepairAddFilterInfo(p, &saved, sample)) return false;
                    const bool added = srwRepairAddSample(p, sample, index, mustFragment != 0);
                    if (!added) {
                        COMMENDSampleInlineQos_restore(&saved);
                        return false;
                    }
                    if (saved.changed) {
                        /* The worker's scratch holds this sample's parameters
                         * only: its message goes out before the next sample. */
                        if (!MIGGenerator_finishMessage(generator, p.worker)) {
                            COMMENDSampleInlineQos_restore(&saved);
                            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
                            return false;
                        }
                        COMMENDSampleInlineQos_restore(&saved);
                        if (!loans.giveBack() ||
                            !beginWriterMessage(p.service, p.wro, p.wrw, p.wro->localWriter.endianness,
                                                array->destinations, count, p.worker)) {
                            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                            return false;
                        }
                        inMessage = 0;
                    } else {
                        ++inMessage;
                    }
                    MIGRtpsBitmap_setBit(&bitmap, &r, 1);
                    r = after;
                }
            }
        }
        if (endTurn) srwRepairKeepRest(p, bitmap);
        if (endTurn || last) break;
        VRAKSequenceNumber newBase = next;
        if (snCompare(r, p.wrw->firstSn) < 0 && snCompare(p.wrw->firstSn, newBase) > 0) newBase = p.wrw->firstSn;
        MIGRtpsBitmap_shift(&bitmap, &newBase);
        MIGRtpsBitmap_truncate(&bitmap, &initialLast);
        if (*bytes >= budget) {
            srwRepairKeepRest(p, bitmap);
            break;
        }
    }
    if (srwRepairGapPending(p)) {
        if (!p.wro->skipGapSearchAfterRepair &&
            !COMMENDSrWriterService_findNextRelevantForGap(
                &next, &p.gapStart, &p.gapList, nullptr, p.now, index,
                COMMENDSrWriterServiceGapReader_in({.service = p.service,
                                                    .destinationCount = count,
                                                    .destinations = array->destinations,
                                                    .readerKey = p.rkey,
                                                    .writerRO = p.wro,
                                                    .writerRW = p.wrw,
                                                    .readerGuid = &p.readerGuid,
                                                    .readerRO = p.rro,
                                                    .readerRW = p.rrw,
                                                    .multicast = p.multicast,
                                                    .worker = p.worker}))) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Next relevant sn\n");
            return false;
        }
        if (!srwRepairFlushGap(p, array, count, bytes)) return false;
    }
    if (!p.wrw->disableRepairPiggybackHeartbeat && (p.heartbeatWanted || *bytes >= budget) &&
        !srwRepairAddHeartbeat(p)) {
        return false;
    }
    if (!MIGGenerator_finishMessage(generator, p.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return false;
    }
    p.rrw->lastRepairTime = *p.now;
    return loans.giveBack();
}

} // namespace

int32_t COMMENDSrWriterService_requestSample(const COMMENDSrWriterServiceWriterRO *writerRO,
                                             COMMENDSrWriterServiceWriterRW *writerRW, MIGGeneratorSample **sampleOut,
                                             int32_t *foundOut, const VRAKSequenceNumber *sn, VRAKSequenceNumber *next,
                                             const VRAKSequenceNumber *lateJoinerSn, int32_t filterIndex,
                                             uint32_t *filterResult, const ORXNtpTime *now,
                                             const MIGRtpsGuid *readerVirtualGuid, VRAKWorker *worker) noexcept
{
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    *sampleOut = nullptr;
    *foundOut = 0;
    if (listener == nullptr || listener->onDataRequest == nullptr) return 0;
    VRAKSequenceNumber requested = *sn;
    VRAKSequenceNumber unused = {0, 0};
    *next = *sn;
    return listener->onDataRequest(listener, sampleOut, foundOut, &writerRW->firstSn, next, &writerRW->firstVirtualSn,
                                   &unused, filterResult, writerRO->localWriter.writerCookie, &requested,
                                   readerVirtualGuid, filterIndex, const_cast<VRAKSequenceNumber *>(lateJoinerSn),
                                   const_cast<ORXNtpTime *>(now), 0, worker) != 0
               ? 1
               : 0;
}

int32_t COMMENDSrWriterService_returnSampleLoan(const COMMENDSrWriterServiceWriterRO *writerRO,
                                                COMMENDSrWriterServiceWriterRW *writerRW, MIGGeneratorSample *sample,
                                                int32_t encapsulationIndex, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_returnSampleLoan";
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    if (sample == nullptr || listener == nullptr) return 1;
    int32_t ok = 1;
    if (sampleOnDemand(sample) && encapsulationIndex >= 0 &&
        encapsulationIndex < writerRO->localWriter.encapsulationInfoCount &&
        writerRO->localWriter.encapsulationInfos[encapsulationIndex].lazyBufferGet &&
        sample->serializedData[encapsulationIndex].buffer.pointer != nullptr) {
        if (listener->onReturnSerializationBuffer == nullptr ||
            !listener->onReturnSerializationBuffer(
                listener, writerRO->localWriter.writerCookie, sample,
                writerRO->localWriter.encapsulationInfos[encapsulationIndex].encapsulationId, worker)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                          "Serialization buffer\n");
            ok = 0;
        }
        sample->serializedData[encapsulationIndex].buffer.pointer = nullptr;
        sample->serializedData[encapsulationIndex].buffer.length = 0;
    }
    /* The loan ends whatever became of the buffer: the history must not
     * keep a sample lent to nobody. */
    if (listener->onDataLoanFinish != nullptr) {
        listener->onDataLoanFinish(listener, sample, writerRO->localWriter.writerCookie, worker);
    }
    return ok;
}

int32_t COMMENDSrWriterService_getLocatorSerializedData(MIGGeneratorSample *sample,
                                                        const COMMENDWriterServiceLocatorRW *locatorRW,
                                                        const COMMENDSrWriterServiceWriterRO *writerRO,
                                                        COMMENDSrWriterServiceWriterRW *writerRW,
                                                        VRAKWorker *worker) noexcept
{
    if (serializeForIndex(writerRO, writerRW, sample, locatorRW->designatedEncapsulationIndex, worker)) return 1;
    SRW_LOG(ORX_LOG_BIT_WARNING, worker, "COMMENDSrWriterService_getLocatorSerializedData", ORX_LOG_ANY_FAILURE_s,
            "serialize sample");
    return 0;
}

void COMMENDSrWriterService_returnLocatorsSerializedData(MIGGeneratorSample *sample,
                                                         const COMMENDSrWriterServiceWriterRO *writerRO,
                                                         COMMENDSrWriterServiceWriterRW *writerRW,
                                                         VRAKWorker *worker) noexcept
{
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    if (sample == nullptr || !sampleOnDemand(sample) || listener == nullptr) return;
    for (int32_t i = 0; i < writerRO->localWriter.encapsulationInfoCount; ++i) {
        if (!writerRO->localWriter.encapsulationInfos[i].lazyBufferGet ||
            sample->serializedData[i].buffer.pointer == nullptr) {
            continue;
        }
        if (listener->onReturnSerializationBuffer == nullptr ||
            !listener->onReturnSerializationBuffer(listener, writerRO->localWriter.writerCookie, sample,
                                                   writerRO->localWriter.encapsulationInfos[i].encapsulationId,
                                                   worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDSrWriterService_returnLocatorsSerializedData",
                    ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
        }
        sample->serializedData[i].buffer.pointer = nullptr;
        sample->serializedData[i].buffer.length = 0;
    }
}

int32_t COMMENDSrWriterService_sendSyncRepairData(COMMENDSrWriterService *service, int64_t *bytesRepaired,
                                                  const struct COMMENDSrWriterServiceSyncRepair *repair,
                                                  VRAKWorker *worker) noexcept
{
    return zeph::commend::detail::sendSyncRepairDataWithRest(service, bytesRepaired, repair, nullptr, worker);
}

int32_t zeph::commend::detail::sendSyncRepairDataWithRest(COMMENDSrWriterService *service, int64_t *bytesRepaired,
                                                          const struct COMMENDSrWriterServiceSyncRepair *repair,
                                                          MIGRtpsBitmap *rest, VRAKWorker *worker) noexcept
{
    if (rest != nullptr) {
        memset(rest, 0, sizeof *rest);
    }
    COMMENDSrWriterServiceDestinationArray *array = destinationArray(service, 0, worker);
    if (array == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kSyncMethod, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return 0;
    }
    SrwSyncPass p;
    memset(&p, 0, sizeof p);
    p.service = service;
    p.multicast = repair->multicast;
    p.heartbeatWanted = repair->heartbeatWanted;
    p.lastSn = *repair->lastSn;
    p.lastVirtualSn = *repair->lastVirtualSn;
    p.firstRequested = *repair->firstRequested;
    p.repairBitmap = repair->repairBitmap;
    p.wro = repair->writerRO;
    p.wrw = repair->writerRW;
    p.rkey = repair->readerKey;
    p.rro = repair->readerRO;
    p.rrw = repair->readerRW;
    p.now = repair->now;
    p.worker = worker;
    p.readerGuid = repair->multicast ? kUnknownReader : repair->readerKey->readerGuid;
    p.rest = rest;
    COMMENDSrWriterService_resetGapState(&p.gapStart, &p.gapList);

    /* The destinations and the encapsulation each takes. */
    const uint32_t count = repair->multicast
                               ? 1u
                               : (repair->readerRW->unicastLocatorCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                      ? COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                      : repair->readerRW->unicastLocatorCount);
    bool served[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX] = {};
    int64_t turnBytes = 0;
    for (uint32_t d = 0; d < count; ++d) {
        if (served[d]) continue;
        const int32_t index = (int32_t)(repair->multicast ? repair->readerRW->multicastEncapsulationIndex
                                                          : repair->readerRW->unicastEncapsulationIndex[d]);
        const int16_t encapsulation =
            repair->multicast ? repair->readerRW->multicastEncapsulation : repair->readerRW->unicastEncapsulation[d];
        served[d] = true;
        if (encapsulation == -1) {
            SRW_LOG(ORX_LOG_BIT_LOCAL, worker, kSyncMethod, ORX_LOG_ANY_s, "invalid designated encapsulation");
            continue;
        }
        int32_t gathered = 0;
        if (repair->multicast) {
            array->destinations[gathered++] = *repair->groupDestination;
        } else {
            array->destinations[gathered++] = repair->readerRW->unicastDestinationWR[d];
            for (uint32_t e = d + 1; e < count && (uint32_t)gathered < array->length; ++e) {
                if (!served[e] && (int32_t)repair->readerRW->unicastEncapsulationIndex[e] == index) {
                    array->destinations[gathered++] = repair->readerRW->unicastDestinationWR[e];
                    served[e] = true;
                }
            }
        }
        const uint32_t messageSizeMax =
            repair->multicast ? repair->readerRW->multicastMessageSizeMax : repair->readerRW->unicastMessageSizeMax;
        if (!srwRepairTurn(p, array, gathered, index, messageSizeMax, &turnBytes)) return 0;
    }
    if (bytesRepaired != nullptr)
        *bytesRepaired = COMMENDSrWriterServiceStatistics_addSaturated(*bytesRepaired, turnBytes);
    return 1;
}

bool zeph::commend::detail::carryRepairOver(CutRepair &cut, const ORXNtpTime *now, const char *method,
                                            VRAKWorker *worker) noexcept
{
    if (cut.rest.bitCount == 0) return true;
    COMMENDSrWriterServiceRemoteReaderRW *r = cut.readerRW;
    COMMENDSrWriterService_mergeSnSets(&r->nackBitmap, &r->nackBitmap, &cut.rest);
    r->readerStateFlags |= COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
    ORXNtpTime fire = *now;
    ORXNtpTime snooze = {0, 0};
    const COMMENDWriterActivityListener *a = cut.writerRW->activityListener;
    if (a->onStateRequest == nullptr || !a->onStateRequest(a, &fire, &snooze, now, cut.readerRO, worker)) {
        fire = *now;
        snooze = {0, 0};
    }
    COMMENDSrWriterServiceResendEventStorage storage;
    memset(&storage, 0, sizeof storage);
    storage.writerOid = cut.writerOid;
    storage.remoteReaderWR = cut.readerWR;
    storage.nackBitmap = nullptr;
    if (!postEventWithActivity(cut.service, &fire, &snooze, &cut.service->resendDataListener, &storage,
                               (int32_t)sizeof storage,
                               COMMENDSrWriterServiceActivity_in(
                                   {.activityFormat = nullptr, .parameters = nullptr, .parameterCount = 0}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

namespace {

constexpr const char *kPrepareMethod = "COMMENDSrWriterService_sendRepairSample";

void srwRepairClearBitmap(MIGRtpsBitmap *bitmap, const VRAKSequenceNumber &base) noexcept
{
    memset(bitmap, 0, sizeof *bitmap);
    bitmap->base = base;
    bitmap->bitCount = MIG_RTPS_BITMAP_BITS_MAX;
}

/* The group's merged request, when one is pending. *skip: a multicast
 * repair since the reader's request covered it. */
bool srwRepairTakeGroup(COMMENDSrWriterService *service, VRAKCursor *groups, COMMENDSrWriterServiceWriterRW *wrw,
                        const COMMENDSrWriterServiceWriterRO *wro, COMMENDSrWriterServiceRemoteReaderRW *rrw,
                        const ORXNtpTime *now, bool *useGroup, bool *skip, MIGRtpsBitmap *bitmap,
                        VRAKWeakReference *destination, bool *heartbeatWanted) noexcept
{
    const char *const table = kTableName[COMMEND_SRW_TABLE_GROUP];
    (void)service;
    if (!VRAKCursor_gotoWeakReference(groups, nullptr, &rrw->groupWR)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kPrepareMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return false;
    }
    const auto *key = (const COMMENDWriterServiceGroupKey *)VRAKCursor_getKeyFnc(groups);
    auto *group = (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(groups, nullptr);
    if (key == nullptr || group == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, kPrepareMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return false;
    }
    if (group->groupFlags & 0x1u) {
        MIGRtpsBitmap_copy(bitmap, &group->groupNackBitmap, group->groupNackBitmap.bitCount);
        *destination = key->destination;
        *useGroup = true;
        *heartbeatWanted = (group->groupFlags & 0x2u) != 0;
        if (wro->localWriter.tokenBucket == nullptr) group->lastGroupRepairTime = *now;
        ++group->groupRepairSerial;
    } else if (rrw->groupRepairCount < group->groupRepairSerial) {
        *skip = true;
    }
    if (!*skip) {
        srwRepairClearBitmap(&group->groupNackBitmap, wrw->firstUnackedSn);
        group->groupFlags &= ~0x3u;
        COMMENDSrWriterService_clearWeakReference(&group->firstRequestingReader);
        group->requestingReaderCount = 0;
    }
    VRAKCursor_finishReadWriteArea(groups);
    return true;
}

} // namespace

int32_t COMMENDSrWriterService_sendRepairSample(COMMENDSrWriterService *service,
                                                COMMENDSrWriterServiceDestinationArray *destinations,
                                                const MIGRtpsBitmap *nackBitmap, int64_t *bytesRepaired,
                                                const struct COMMENDSrWriterServiceRepairReader *reader,
                                                const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    CursorScope scope(kPrepareMethod, worker);
    MIGRtpsBitmap bitmap;
    VRAKWeakReference groupDestination = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    bool useGroup = false;
    bool heartbeatWanted = false;
    if (COMMENDSrWriterService_isValidWeakReference(&reader->readerRW->groupWR)) {
        VRAKCursor *groups = scope.start(service->groupCursor, COMMEND_SRW_TABLE_GROUP);
        if (groups == nullptr) return 0;
        bool skip = false;
        if (!srwRepairTakeGroup(service, groups, reader->writerRW, reader->writerRO, reader->readerRW, now, &useGroup,
                                &skip, &bitmap, &groupDestination, &heartbeatWanted)) {
            return 0;
        }
        if (skip) return 1;
    }
    if (!useGroup) {
        const MIGRtpsBitmap *own = nackBitmap != nullptr ? nackBitmap : &reader->readerRW->nackBitmap;
        MIGRtpsBitmap_copy(&bitmap, own, own->bitCount);
        srwRepairClearBitmap(&reader->readerRW->nackBitmap, reader->readerRW->lowestUnackedSn);
        heartbeatWanted = (reader->readerRW->readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED) != 0;
        reader->readerRW->readerStateFlags &= ~COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
    }
    VRAKSequenceNumber firstRequested;
    (void)MIGRtpsBitmap_getFirstBit(&bitmap, &firstRequested, 1);
    if (snCompare(reader->writerRW->lastSn, firstRequested) < 0 && !heartbeatWanted) return 1;
    /* The repair bitmap: based at the first request, cut at the last
     * sequence number, a 0 for every number to repair. */
    MIGRtpsBitmap_shift(&bitmap, &firstRequested);
    MIGRtpsBitmap_truncate(&bitmap, &reader->writerRW->lastSn);
    MIGRtpsBitmap_invert(&bitmap);
    MIGRtpsBitmap_compressTrailingOnes(&bitmap);

    VRAKCursor *locators = scope.start(service->locatorCursor[0], COMMEND_SRW_TABLE_LOCATOR);
    if (locators == nullptr) return 0;
    const bool asynchronous = reader->writerRO->localWriter.tokenBucket != nullptr;
    VRAKSequenceNumber lastSn = reader->writerRW->lastSn;
    VRAKSequenceNumber lastVirtualSn = reader->writerRW->lastVirtualSn;
    VRAKWeakReference locatorWRs[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    int32_t locatorCount = 0;
    int32_t destinationCount = 0;
    if (asynchronous || reader->writerRO->pushOnWrite) {
        const bool multicastReader = COMMENDSrWriterService_isValidWeakReference(&reader->readerRW->multicastLocatorWR);
        const uint32_t n = multicastReader
                               ? 1u
                               : (reader->readerRW->unicastLocatorCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                      ? COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                      : reader->readerRW->unicastLocatorCount);
        VRAKSequenceNumber highest = {0, 0};
        VRAKSequenceNumber highestVirtual = {0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            const VRAKWeakReference &wr =
                multicastReader ? reader->readerRW->multicastLocatorWR : reader->readerRW->unicastLocatorWR[i];
            if (!VRAKCursor_gotoWeakReference(locators, nullptr, &wr)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kPrepareMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                return 0;
            }
            auto *locator = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locators, nullptr);
            if (locator == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kPrepareMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                return 0;
            }
            if (snCompare(locator->highestSnAnnounced, highest) > 0) highest = locator->highestSnAnnounced;
            if (snCompare(locator->highestVirtualSnAnnounced, highestVirtual) > 0) {
                highestVirtual = locator->highestVirtualSnAnnounced;
            }
            VRAKCursor_finishReadWriteArea(locators);
            if (asynchronous && destinations != nullptr && (uint32_t)destinationCount < destinations->length) {
                destinations->destinations[destinationCount++] = multicastReader
                                                                     ? reader->readerRW->multicastDestinationWR
                                                                     : reader->readerRW->unicastDestinationWR[i];
            }
            locatorWRs[locatorCount++] = wr;
        }
        if (reader->writerRO->pushOnWrite) {
            lastSn = highest;
            lastVirtualSn = highestVirtual;
        }
    }
    if (asynchronous) {
        /* Jobs go to the group record's agent for a group pass only; a
         * reader's own repair goes to its unicast records (the multicast
         * one only when it has none), aimed at the reader itself. */
        const VRAKWeakReference *jobRecords = locatorWRs;
        if (useGroup) {
            jobRecords = &reader->readerRW->multicastLocatorWR;
            locatorCount = 1;
        } else if (COMMENDSrWriterService_isValidWeakReference(&reader->readerRW->multicastLocatorWR) &&
                   reader->readerRW->unicastLocatorCount > 0) {
            jobRecords = reader->readerRW->unicastLocatorWR;
            locatorCount = reader->readerRW->unicastLocatorCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                               ? COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                               : (int32_t)reader->readerRW->unicastLocatorCount;
        }
        if (!COMMENDSrWriterService_sendAsyncRepairData(
                service, reader->readerWR, reader->readerKey, reader->readerRW, reader->readerRO, reader->writerRW,
                reader->writerRO, locators, locatorCount, jobRecords, destinations, destinationCount, &lastSn,
                &lastVirtualSn, &bitmap, bytesRepaired, now, heartbeatWanted ? 1 : 0, useGroup ? 1 : 0, worker)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kPrepareMethod, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                          "async repair data");
            return 0;
        }
        return 1;
    }
    CutRepair cut = {service,           reader->writerRO,
                     reader->writerRW,  reader->readerRO,
                     reader->readerRW,  reader->readerKey->writerOid,
                     *reader->readerWR, {}};
    if (!sendSyncRepairDataWithRest(service, bytesRepaired,
                                    COMMENDSrWriterServiceSyncRepair_in({.multicast = useGroup ? 1 : 0,
                                                                         .heartbeatWanted = heartbeatWanted ? 1 : 0,
                                                                         .lastSn = &lastSn,
                                                                         .lastVirtualSn = &lastVirtualSn,
                                                                         .firstRequested = &firstRequested,
                                                                         .repairBitmap = &bitmap,
                                                                         .writerRO = reader->writerRO,
                                                                         .writerRW = reader->writerRW,
                                                                         .readerKey = reader->readerKey,
                                                                         .readerRO = reader->readerRO,
                                                                         .readerRW = reader->readerRW,
                                                                         .groupDestination = &groupDestination,
                                                                         .now = now}),
                                    useGroup ? nullptr : &cut.rest, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kPrepareMethod, ORX_LOG_ANY_FAILURE_s, "send repair");
        return 0;
    }
    (void)carryRepairOver(cut, now, kPrepareMethod, worker);
    return 1;
}

namespace {

constexpr const char *kResendMethod = "COMMENDSrWriterService_onResendDataEvent";

/* Logs a failed opening of a read-write area: quietly when the record was
 * removed while this thread waited for it. */
void srwRepairLogModifyFailure(const char *method, int32_t reason, COMMENDSrWriterServiceTable table) noexcept
{
    const uint32_t level = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR;
    SRW_PARAM_LOG(level, nullptr, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                  kTableName[table]);
}

/* Serves the reader's waiting NACK_FRAG entries in list order. */
void srwRepairServeNackFrags(COMMENDSrWriterService *service, const struct COMMENDSrWriterServiceRepairReader *reader,
                             COMMENDSrWriterServiceDestinationArray *array, int64_t *bytes, const ORXNtpTime *now,
                             VRAKWorker *worker) noexcept
{
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&reader->readerRW->nackFragList)) != nullptr) {
        auto *entry = (COMMENDSrWriterServiceFragmentsToSendNode *)node;
        const VRAKSequenceNumber sn = entry->sn;
        const MIGRtpsBitmap fragments = entry->fragments;
        VRAKInlineList_removeNodeEA(&reader->readerRW->nackFragList, node);
        VRAKFastBufferPool_returnBuffer(service->fragmentsToSendNodePool, node);
        /* Served even when the samples repaired before it used up the byte
         * budget: its first fragment always goes. Dropped, it would wait for
         * the reader's next NACK_FRAG, which comes only with the writer's
         * next HEARTBEAT. */
        int32_t handled = 0;
        int32_t skip = 0;
        if (!COMMENDSrWriterService_sendRepairDataFragments(
                service, &handled, reader->writerRW, reader->readerRW, &fragments, array, bytes, &skip,
                reader->writerRO, reader->readerRO, reader->readerWR, reader->readerKey, &sn, now, worker)) {
            if (!handled) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                              "Data fragment repairs");
                return;
            }
        }
        if (skip) {
            VRAKInlineListNode *n = VRAKInlineList_getFirst(&reader->readerRW->nackFragList);
            while (n != nullptr) {
                VRAKInlineListNode *following = n->next;
                if (snCompare(((COMMENDSrWriterServiceFragmentsToSendNode *)n)->sn, sn) == 0) {
                    VRAKInlineList_removeNodeEA(&reader->readerRW->nackFragList, n);
                    VRAKFastBufferPool_returnBuffer(service->fragmentsToSendNodePool, n);
                }
                n = following;
            }
        }
    }
}

} // namespace

int32_t COMMENDSrWriterService_onResendDataEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                 ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *time,
                                                 const ORXNtpTime *snooze, const ORXEventCookie *cookie,
                                                 VRAKWorker *worker) noexcept
{
    (void)newTime;
    (void)newSnooze;
    (void)time;
    (void)snooze;
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kResendMethod, ORX_LOG_PROCESSING_TEMPLATE, "%s",
                  "Delayed repair of data fragments");
    if (listener == nullptr || cookie == nullptr) return 0;
    COMMENDSrWriterServiceResendEventStorage storage;
    memcpy(&storage, cookie->u.bytes, sizeof storage);
    COMMENDSrWriterService *service = ((const COMMENDSrWriterServiceEventListener *)listener)->service;
    const VRAKWeakReference readerWR = storage.remoteReaderWR;
    VRAKFastBufferPool *bitmapPool = nullptr;
    {
        CursorScope scope(kResendMethod, worker);
        if (service == nullptr) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "SrWriterService from event listener");
            return 0; /* no writer to give the buffer back to */
        }
        VRAKCursor *writers = scope.start(service->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
        if (writers == nullptr) return 0;
        if (!VRAKCursor_gotoKeyEqual(writers, nullptr, &storage.writerOid)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, kResendMethod, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                          "record in '%s' table", kTableName[COMMEND_SRW_TABLE_WRITER]);
            return 0; /* the buffer's pool went with the writer */
        }
        const auto *wro = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(writers);
        if (wro == nullptr) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                          "Read Only area in '%s' table", kTableName[COMMEND_SRW_TABLE_WRITER]);
            return 0;
        }
        bitmapPool = wro->nackBitmapPool;
        COMMENDSrWriterServiceDestinationArray *array = destinationArray(service, 0, worker);
        VRAKCursor *readers =
            array != nullptr ? scope.start(service->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER) : nullptr;
        if (array == nullptr) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Destination array");
        } else if (readers != nullptr && VRAKCursor_gotoWeakReference(readers, nullptr, &readerWR)) {
            const auto *rkey = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers);
            const auto *rro = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers);
            int32_t reason = 0;
            auto *rrw =
                (rkey != nullptr && rro != nullptr)
                    ? (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteAreaSafe(readers, &reason)
                    : nullptr;
            if (rkey == nullptr || rro == nullptr) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                              rkey == nullptr ? "Key for record in table %s" : "ReadOnlyArea for record in table %s",
                              kTableName[COMMEND_SRW_TABLE_REMOTE_READER]);
            } else if (rrw == nullptr) {
                srwRepairLogModifyFailure(kResendMethod, reason, COMMEND_SRW_TABLE_REMOTE_READER);
            } else if (rrw->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED) {
                auto *wrw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteAreaSafe(writers, &reason);
                if (wrw == nullptr) {
                    srwRepairLogModifyFailure(kResendMethod, reason, COMMEND_SRW_TABLE_WRITER);
                } else if (wrw->sampleListener != nullptr && wrw->activityListener != nullptr) {
                    const bool fragmentsWaiting = VRAKInlineList_getFirst(&rrw->nackFragList) != nullptr;
                    if (fragmentsWaiting) rrw->readerStateFlags &= ~COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
                    int64_t bytes = 0;
                    if (!COMMENDSrWriterService_sendRepairSample(
                            service, array, storage.nackBitmap, &bytes,
                            COMMENDSrWriterServiceRepairReader_in({.writerRO = wro,
                                                                   .writerRW = wrw,
                                                                   .readerKey = rkey,
                                                                   .readerRO = rro,
                                                                   .readerRW = rrw,
                                                                   .readerWR = &readerWR}),
                            now, worker)) {
                        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kResendMethod, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                      "Data repairs");
                    } else if (fragmentsWaiting) {
                        srwRepairServeNackFrags(service,
                                                COMMENDSrWriterServiceRepairReader_in({.writerRO = wro,
                                                                                       .writerRW = wrw,
                                                                                       .readerKey = rkey,
                                                                                       .readerRO = rro,
                                                                                       .readerRW = rrw,
                                                                                       .readerWR = &readerWR}),
                                                array, &bytes, now, worker);
                    }
                }
            }
        }
        /* The writer record (and so its pool) is still held here. */
        if (storage.nackBitmap != nullptr && bitmapPool != nullptr) {
            VRAKFastBufferPool_returnBuffer(bitmapPool, storage.nackBitmap);
        }
    }
    return 0;
}

int32_t COMMENDSrWriterService_stateChanged(COMMENDWriterService *service, const VRAKWeakReference *writerWR,
                                            const VRAKSequenceNumber *firstSn, const VRAKSequenceNumber *lastSn,
                                            const VRAKSequenceNumber *firstVirtualSn,
                                            const VRAKSequenceNumber *lastVirtualSn, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_stateChanged";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *writers = scope.start(s->writerCursor[0], COMMEND_SRW_TABLE_WRITER);
    if (writers == nullptr) return 0;
    if (!gotoWriter(writers, writerWR, METHOD_NAME, false)) return 0;
    auto *rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(writers, nullptr);
    if (rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                kTableName[COMMEND_SRW_TABLE_WRITER]);
        return 0;
    }
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) return 0;
    rw->firstSn = *firstSn;
    rw->lastSn = *lastSn;
    rw->firstVirtualSn = *firstVirtualSn;
    rw->lastVirtualSn = *lastVirtualSn;
    rw->statistics->first_available_sequence_number = *firstSn;
    rw->statistics->last_available_sequence_number = *lastSn;
    rw->statistics->first_available_sample_virtual_sequence_number = *firstVirtualSn;
    rw->statistics->last_available_sample_virtual_sequence_number = *lastVirtualSn;
    return 1;
}
