/* The reliable reader's receive path: COMMENDSrReaderService_onSubmessage,
 * its entry and exit steps, and the data half (DATA, DATA_SESSION,
 * DATA_BATCH, DATA_FRAG, DATA_FRAG_SESSION, GAP). The heartbeat half is in
 * SrReaderServiceHeartbeat.cpp.
 *
 * Records: the interpreter calls in on the receive thread that parsed the
 * message, with the remote writer record's weak reference as cookie. The
 * remote writer's record is reopened under the reader's area that the
 * interpreter row keeps (the receive cursor only when that is refused),
 * and the reader's record by its weak reference under that area without a
 * second cursor (a reader cursor only when that fails); both reopens go
 * through the parse context's kept records, so the submessages of one
 * writer find both without resolving their references again. Both stay
 * open until the exit steps; both live
 * under the reader record's exclusive area, so the timed events and assertRemoteWriter /
 * removeRemoteWriter of that reader never run meanwhile. Listener calls and
 * message sends happen with the area held. The submessage's time is the
 * datagram's arrival, which the receiver read once: no submessage reads
 * the clock.
 *
 * Per remote writer, the receive bitmap's base is the lowest SN neither
 * received nor given up; it only moves forward, always to the first clear
 * bit after a change. Samples go to the presentation layer at once with the
 * bitmap; the reader buffers nothing but fragments under reassembly.
 *
 * Every field comes from a peer: the shared reader steps
 * (commend/anonr/ReaderReceive) check each offset against the body before
 * they read, fragment sizes are checked in 64 bits before the reassembly
 * table sees them, and malformed input costs one rate-limited line and
 * leaves the records as they were.
 */
#include <string.h>

#include "cdr/stream/Stream.h"
#include "clock/Clock.h"
#include "commend/anonr/ReaderReceive.h"
#include "commend/anonr/ReceivedDataSteps.h"
#include "commend/anonr/ReaderTables.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "commend/srr/SrReaderServiceReceive_impl.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Bitmap.h"
#include "osapi/context/ActivityContext.h"
#include "vrak/worker/Worker.h"

const struct ORXLogMessage COMMEND_LOG_INCONSISTENT_DATA_FRAG_SIZES_xxxxxxxx[1] = {
    {0x20B8005u, "[Local Participant: %x %x %x | Local Endpoint %x] [Remote Participant: %x %x %x | Remote Endpoint "
                 "%x]: DATA_FRAG deserialized sizes are inconsistent. Dropping fragment...\n"}};

using namespace zeph::commend::detail;
namespace steps = zeph::commend::detail;

namespace {

void countReaderAndWriter(ReceiveState &r, int64_t COMMENDLocalReaderStatistics::*reader,
                          int64_t COMMENDMatchedPublicationStatistics::*writer) noexcept
{
    ++(r.reader->statistics.*reader);
    ++(r.writer->statistics.*writer);
}

void countDroppedFragment(ReceiveState &r) noexcept
{
    countReaderAndWriter(r, &COMMENDLocalReaderStatistics::dropped_fragment_count,
                         &COMMENDMatchedPublicationStatistics::dropped_fragment_count);
}

/* The preemptive phase ends once the writer shows it reached beyond the SN
 * of its first heartbeat; an SN not yet known ends nothing. */
void endPreemptiveBelow(ReceiveState &r, const VRAKSequenceNumber &sn) noexcept
{
    if (r.writer->preemptiveAckPending && !rxUnknown(r.writer->preemptiveAckSn) &&
        rxBefore(r.writer->preemptiveAckSn, sn)) {
        r.writer->preemptiveAckPending = 0;
    }
}

int32_t callNewData(ReceiveState &r, VRAKSequenceNumber *commitSn, int32_t *notReserved,
                    const MIGGeneratorSample *sample, int32_t reservedCount) noexcept
{
    const COMMENDReaderSampleListener *l = r.writer->sampleListener;
    if (l->onNewData == nullptr) {
        return 1;
    }
    return l->onNewData(l, &r.writer->receivedBitmap, commitSn, notReserved, sample, reservedCount, &r.now, r.writerRO,
                        r.worker);
}

bool dropForTest(ReceiveState &r, const VRAKSequenceNumber &sn, uint32_t fragmentStart, const char *kind) noexcept
{
    /* No test drops configured, as in every production reader: decided
     * here before the shared step's call. */
    if (r.reader->parent.lossSettings == 0) {
        return false;
    }
    if (!COMMENDReaderReceive_dropForTest(&r.reader->parent, &r.now, &r.writer->firstDataTime, &sn, fragmentStart)) {
        return false;
    }
    const MIGRtpsGuid &g = r.key->writerGuid;
    SRR_DEBUG(r.worker, RECEIVE_METHOD,
              "[TEST]%s:[%lld,%u] reader oid 0x%x dropped %s of sn (%010d,%08u) from writer "
              "0x%x.%x.%x.%x\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, kind, sn.high, sn.low, g.hostId,
              g.appId, g.instanceId, g.objectId);
    return true;
}

/* Where an SN lies against the window. */
enum class Slot { BELOW, INSIDE_CLEAR, INSIDE_SET, BEYOND };

/* slotOf's general look-up. */
[[gnu::noinline]] Slot slotOfLookedUp(const COMMENDBitmap &bitmap, const VRAKSequenceNumber &sn) noexcept
{
    int32_t value = 0;
    if (COMMENDBitmap_getBit(&bitmap, &value, &sn)) {
        return value ? Slot::INSIDE_SET : Slot::INSIDE_CLEAR;
    }
    return rxBefore(sn, bitmap.base) ? Slot::BELOW : Slot::BEYOND;
}

[[gnu::always_inline]] inline Slot slotOf(const COMMENDBitmap &bitmap, const VRAKSequenceNumber &sn) noexcept
{
    /* The base itself with its bit clear, as the next DATA of a flow with
     * nothing missing finds it: inside and clear without the general
     * look-up, in line. */
    if (sn.high == bitmap.base.high && sn.low == bitmap.base.low && bitmap.bitCount > 0 &&
        !COMMENDBitmap_isBaseBitSet(&bitmap)) {
        return Slot::INSIDE_CLEAR;
    }
    return slotOfLookedUp(bitmap, sn);
}

/* The commit SN handed with a DATA: the first clear SN, 0 when the window
 * is full. */
VRAKSequenceNumber dataCommitSn(const COMMENDBitmap &bitmap) noexcept
{
    /* The base's bit set and the next one clear in a window of more than
     * one bit, as the in-order DATA of a flow with nothing missing and the
     * repair of the first missing number leave it: the base's next is the
     * first clear SN, found without the search. */
    if (COMMENDBitmap_isBaseBitRun(&bitmap)) {
        return rxPlus(bitmap.base, 1);
    }
    bool full = false;
    const VRAKSequenceNumber sn = firstClearSn(bitmap, &full);
    return full ? VRAKSequenceNumber{0, 0} : sn;
}

/* ---- DATA kinds ----------------------------------------------------------------------- */

/* The reserved count of a batch writer's DATA kind not yet reserved. */
int32_t batchReservedCount(COMMENDSrReaderServiceRemoteWriterRW &w, const COMMENDReceivedData &d) noexcept
{
    COMMENDSrReaderServiceBatchInfo info;
    memset(&info, 0, sizeof(info));
    info.batchSn = d.sn;
    info.firstVirtualSn = d.firstSn;
    info.lastSampleOffset = d.batchLastSnOffset;
    info.virtualCount = d.batchLastSnOffset == 0x7FFFFFFF ? d.batchLastSnOffset : d.batchLastSnOffset + 1;
    return COMMENDSrReaderService_getVirtualReservedCount(&w, &w.lastVirtualSn, &info);
}

const char *dataKindName(uint32_t id) noexcept
{
    return id == MIG_RTPS_DATA_SESSION ? "DATA_SESSION" : id == MIG_RTPS_DATA_BATCH ? "DATA_BATCH" : "DATA";
}

/* Reads a DATA kind whole and checks it: the header, its numbers (the
 * sequence number and the first sample's at least 1, the batch counts not
 * negative, the batch's last number still a sequence number), the inline QoS (a parameter list that ends
 * in its sentinel inside the body), the batch sample information and the
 * payload. false (one rate-limited WARNING) when anything is wrong; nothing
 * of the reader has changed then. */
bool readValidData(ReceiveState &r, COMMENDReceivedData *d) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    const bool batch = c->submessageId == MIG_RTPS_DATA_BATCH;
    if (!steps::readDataHeader(c, d)) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      c->submessageLength, batch ? 24 : 8);
        return false;
    }
    if (!steps::isValidDataNumbers(d)) {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "%s sequence number (%d,%u), first sample (%d,%u), offset to last sample %d, sample "
                            "count %d",
                            dataKindName(c->submessageId), d->sn.high, d->sn.low, d->firstSn.high, d->firstSn.low,
                            d->batchLastSnOffset, d->batchSampleCount);
        return false;
    }
    const int32_t verdict = steps::readDataPayload(c, d);
    if (verdict == COMMEND_READER_RECEIVE_BAD_QOS) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return false;
    }
    if (verdict == COMMEND_READER_RECEIVE_BAD_BATCH_INFO) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                      "octets to encapsulation ID is too big");
        return false;
    }
    if (verdict != COMMEND_READER_RECEIVE_OK) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      c->submessageLength, 4);
        return false;
    }
    if (d->data.length < 4 && (c->submessageFlags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      d->data.length, 4);
        return false;
    }
    return true;
}

/* A DATA kind changes the reader only once it passed every check of
 * readValidData; its sequence number then says where it lies against the
 * window. It announces nothing: only a HEARTBEAT tells the reader which
 * numbers exist, so a forged far number never reaches an ACKNACK. */
ReceiveExit receiveData(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const bool batch = c->submessageId == MIG_RTPS_DATA_BATCH;
    COMMENDReceivedData d;
    if (!readValidData(r, &d)) {
        return ReceiveExit::DROP;
    }
    if (dropForTest(r, d.sn, 0, "DATA")) {
        return ReceiveExit::NOTIFY;
    }

    /* Every check of the peer's numbers runs against the window this DATA
     * meets before anything of the writer changes: a batch rejected here
     * leaves the window, the batch mode and the next virtual SN as they were. */
    COMMENDBitmap firstBatchWindow;
    const COMMENDBitmap &window = windowMet(r, batch, &firstBatchWindow);
    const bool atBase = VRAKSequenceNumber_compareValues(&d.sn, &window.base) == 0;
    const MIGRtpsGuid &g = r.key->writerGuid;
    const Slot slot = slotOf(window, d.sn);
    if (slot != Slot::INSIDE_CLEAR) {
        if (slot == Slot::BEYOND) {
            /* A writer keeps within its send window, which never passes the
             * reader's: a number beyond the window is a misconfigured or a
             * forged sender, worth a (rate-limited) warning. */
            SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                "reader oid 0x%x dropped %s of sn (%d,%u) beyond the receive window (base (%d,%u)) "
                                "from writer 0x%x.%x.%x.%x",
                                r.key->readerId, dataKindName(c->submessageId), d.sn.high, d.sn.low, window.base.high,
                                window.base.low, g.hostId, g.appId, g.instanceId, g.objectId);
            countReaderAndWriter(r, &COMMENDLocalReaderStatistics::out_of_range_rejected_sample_count,
                                 &COMMENDMatchedPublicationStatistics::out_of_range_rejected_sample_count);
        } else {
            SRR_DEBUG(r.worker, RECEIVE_METHOD,
                      "%s:[%lld,%u] reader oid 0x%x received %s DATA of sn (%010d,%08u) from "
                      "writer 0x%x.%x.%x.%x\n",
                      RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId,
                      slot == Slot::BELOW ? "old out-of-range" : "old", d.sn.high, d.sn.low, g.hostId, g.appId,
                      g.instanceId, g.objectId);
            countBoth(r, &COMMENDLocalReaderStatistics::duplicate_sample_count,
                      &COMMENDMatchedPublicationStatistics::duplicate_sample_count, 1);
            countBoth(r, &COMMENDLocalReaderStatistics::duplicate_sample_bytes,
                      &COMMENDMatchedPublicationStatistics::duplicate_sample_bytes, r.bytes);
        }
        return ReceiveExit::NOTIFY;
    }
    /* The batch at the base restarts the virtual SNs at its first sample;
     * any other may not go back behind them. */
    if (batch && !atBase && rxBefore(d.firstSn, w.lastVirtualSn)) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                      "received first sample sequence number that goes backwards");
        return ReceiveExit::DROP;
    }
    if (batch) {
        if (!enterBatchMode(r)) {
            return ReceiveExit::DROP;
        }
        if (atBase) {
            w.lastVirtualSn = d.firstSn;
        }
    }
    endPreemptiveBelow(r, d.sn);
    SRR_DEBUG(r.worker, RECEIVE_METHOD,
              "%s:[%lld,%u] reader oid 0x%x received %s sn (%010d,%08u) virtual sn "
              "(%010d,%08u) from writer 0x%x.%x.%x.%x\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, dataKindName(c->submessageId),
              d.sn.high, d.sn.low, d.firstSn.high, d.firstSn.low, g.hostId, g.appId, g.instanceId, g.objectId);
    countBoth(r, &COMMENDLocalReaderStatistics::received_sample_count,
              &COMMENDMatchedPublicationStatistics::received_sample_count, 1);
    countBoth(r, &COMMENDLocalReaderStatistics::received_sample_bytes,
              &COMMENDMatchedPublicationStatistics::received_sample_bytes, r.bytes);
    if (w.startKind != 0) {
        return ReceiveExit::NOTIFY; /* counted, delivered only once the first heartbeat placed the window */
    }

    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    steps::setDataSample(&sample, c, &d, &qosStream);

    int32_t reserved = -1;
    if (!w.batchMode && rxBefore(w.lastReservedSn, d.sn) && COMMENDBitmap_setBaseBit(&w.receivedBitmap, &d.sn)) {
        reserved = 1; /* the in-order DATA: its own bit the only unset one up to it */
    } else {
        if (rxBefore(w.lastReservedSn, d.sn)) {
            reserved = w.batchMode ? batchReservedCount(w, d) : COMMENDBitmap_countUnsetBits(&w.receivedBitmap, &d.sn);
        }
        (void)COMMENDBitmap_setBit(&w.receivedBitmap, &d.sn, 1);
    }
    VRAKSequenceNumber commitSn = dataCommitSn(w.receivedBitmap);
    int32_t notReserved = 0;
    if (!callNewData(r, &commitSn, &notReserved, &sample, reserved)) {
        SRR_DEBUG(r.worker, RECEIVE_METHOD,
                  "%s:\t rejected sn(%010d,%08u), dataRcvd.lead(%d,%u), nextRelSn(%d,%u), "
                  "reservedCount(%d)\n",
                  RECEIVE_METHOD, d.sn.high, d.sn.low, w.receivedBitmap.base.high, w.receivedBitmap.base.low,
                  commitSn.high, commitSn.low, reserved);
        (void)COMMENDBitmap_setBit(&w.receivedBitmap, &d.sn, 0);
        countBoth(r, &COMMENDLocalReaderStatistics::rejected_sample_count,
                  &COMMENDMatchedPublicationStatistics::rejected_sample_count, 1);
        return ReceiveExit::NOTIFY;
    }
    if (reserved != -1 && (notReserved == 0 || w.batchMode)) {
        w.lastReservedSn = d.sn;
    }
    if (w.batchMode &&
        !COMMENDSrReaderServiceReaderRW_assertBatchInfo(r.reader, &w, &d.sn, &d.firstSn, d.batchLastSnOffset)) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                      "Batch info.");
        return ReceiveExit::DROP;
    }
    SRR_DEBUG(r.worker, RECEIVE_METHOD,
              "%s:\t accepted sn(%010d,%08u), dataRcvd.lead(%d,%u), nextRelSn(%d,%u), "
              "reservedCount(%d)\n",
              RECEIVE_METHOD, d.sn.high, d.sn.low, w.receivedBitmap.base.high, w.receivedBitmap.base.low, commitSn.high,
              commitSn.low, reserved);
    if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
        return ReceiveExit::DROP;
    }
    releaseBatchInfos(r);
    updateCommitted(r);
    return ReceiveExit::PRUNE;
}

/* ---- DATA_FRAG kinds ----------------------------------------------------------------- */

/* A writer's fragment for a reader that does not reassemble: the SN counts
 * as received (never requested again) and the window moves past it. */
ReceiveExit giveUpFragmentedSample(ReceiveState &r, const VRAKSequenceNumber &sn) noexcept
{
    VRAKWorker *const worker = r.worker;
    SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                  "support fragments. Message dropped.");
    if (!giveUpSn(r, sn)) {
        return ReceiveExit::DROP;
    }
    countDroppedFragment(r);
    return ReceiveExit::NOTIFY;
}

/* Reads a DATA_FRAG kind whole and checks it: the header, the sequence
 * number (at least 1), the sizes against each other and the sample size
 * this writer may send, the inline QoS and the fragment octets against the
 * body; *length receives the octets the fragments take. A reader without
 * reassembly table checks the header and the number only: it never looks
 * at the rest. false (one rate-limited line, dropped_fragment_count) when
 * anything is wrong; nothing else of the reader has changed then. */
bool readValidFragments(ReceiveState &r, COMMENDReceivedFragments *f, uint32_t *length) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    if (!COMMENDReaderReceive_readFragmentHeader(c, f)) {
        countDroppedFragment(r);
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                      c->submessageLength, 20);
        return false;
    }
    if (!rxValidSn(f->sn)) {
        countDroppedFragment(r);
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "DATA_FRAG sequence number (%d,%u)", f->sn.high, f->sn.low);
        return false;
    }
    COMMENDFragmentedSampleTable *table = r.writerRO->fragmentedSampleTable;
    if (table == nullptr) {
        return true;
    }
    const uint32_t maxSize =
        COMMENDReaderReceive_maxSampleSize(r.key->writerGuid.objectId, r.reader->parent.builtinMaxSampleSize);
    if (!COMMENDFragmentedSampleTable_checkSizes(table, f->sampleSize, maxSize, f->fragmentSize,
                                                 f->fragmentsInSubmessage, f->fragmentStartingNumber)) {
        countDroppedFragment(r);
        const MIGRtpsGuidPrefix &local = c->localGuidPrefix;
        const MIGRtpsGuid &g = r.key->writerGuid;
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, COMMEND_LOG_INCONSISTENT_DATA_FRAG_SIZES_xxxxxxxx,
                      local.hostId, local.appId, local.instanceId, r.key->readerId, g.hostId, g.appId, g.instanceId,
                      g.objectId);
        return false;
    }
    if (COMMENDReaderReceive_readFragmentQos(c, f) != COMMEND_READER_RECEIVE_OK) {
        countDroppedFragment(r);
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return false;
    }
    /* The octets the fragments need: min(n x size, what the sample has left
     * from the first of them), in 64 bits. A shorter body is dropped, so a
     * fragment is marked received only when its octets really came. */
    if (!COMMENDReaderReceive_getFragmentDataLength(f, length)) {
        countDroppedFragment(r);
        SRR_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ANY_s,
                      "DATA_FRAG deserialized sizes are inconsistent with the size of the submessage. Dropping "
                      "fragment...");
        return false;
    }
    return true;
}

/* A DATA_FRAG kind changes the reader only once it passed every check of
 * readValidFragments; like DATA it announces nothing. */
ReceiveExit receiveFragments(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    COMMENDReceivedFragments f;
    uint32_t length = 0;
    if (!readValidFragments(r, &f, &length)) {
        return ReceiveExit::DROP;
    }
    if (dropForTest(r, f.sn, f.fragmentStartingNumber, "DATA_FRAG")) {
        countDroppedFragment(r);
        return ReceiveExit::NOTIFY;
    }
    if (!fragmentSnOpen(r, f.sn)) {
        countDroppedFragment(r);
        return ReceiveExit::NOTIFY;
    }
    COMMENDFragmentedSampleTable *table = r.writerRO->fragmentedSampleTable;
    if (table == nullptr) {
        return giveUpFragmentedSample(r, f.sn);
    }
    if (r.reader->parent.firstFragmentTimestampOnly && f.fragmentStartingNumber > 1) {
        c->timestamp = ORXNtpTime{0, 0};
        c->timestampValid = 0;
    }
    int32_t reason = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_NO_HEAP;
    if (!COMMENDFragmentedSampleTable_assertSample(table, &f.sn, f.sampleSize, f.fragmentSize, &f.inlineQos, &reason)) {
        /* A sample no table can ever hold is given up, as by a reader
         * without reassembly: repairs of it would only stall the writer. */
        if (reason == COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE) return giveUpFragmentedSample(r, f.sn);
        if (reason == COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES) {
            SRR_LOG(ORX_LOG_BIT_DEBUG, worker, RECEIVE_METHOD, ORX_LOG_GET_FAILURE_s,
                    "buffers for data sample. Dropping fragment and relying on on reliability protocol to recover.");
        } else {
            SRR_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_ASSERT_FAILURE_s, "data sample");
        }
        countDroppedFragment(r);
        return ReceiveExit::DROP;
    }
    unsigned char timestamp[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    memset(timestamp, 0, sizeof(timestamp));
    if (c->timestampValid) {
        memcpy(timestamp, &c->timestamp, sizeof(c->timestamp));
    }
    const VRAKBuffer fragmentData = {(int32_t)length, const_cast<char *>(f.fragmentData)};
    if (!COMMENDFragmentedSampleTable_addFragments(table, &f.sn, f.fragmentStartingNumber, f.fragmentsInSubmessage,
                                                   &fragmentData, c->timestampValid ? timestamp : nullptr)) {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                            "Fragments");
        return ReceiveExit::NOTIFY_ALWAYS;
    }
    countBoth(r, &COMMENDLocalReaderStatistics::received_sample_bytes,
              &COMMENDMatchedPublicationStatistics::received_sample_bytes, r.bytes);
    countReaderAndWriter(r, &COMMENDLocalReaderStatistics::received_fragment_count,
                         &COMMENDMatchedPublicationStatistics::received_fragment_count);
    SRR_DEBUG(r.worker, RECEIVE_METHOD, "%s:[%lld,%u] reader oid 0x%x received fragments %d-%d for sn (%010d,%08u)\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, (int)f.fragmentStartingNumber,
              (int)(f.fragmentStartingNumber + f.fragmentsInSubmessage - 1), f.sn.high, f.sn.low);

    VRAKBuffer data = {0, nullptr};
    VRAKBuffer params = {0, nullptr};
    int32_t hasParams = 0;
    int32_t hasInfo = 0;
    unsigned char info[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    if (!COMMENDFragmentedSampleTable_getData(table, &f.sn, &data, &hasParams, &params, &hasInfo, info)) {
        return ReceiveExit::NOTIFY_ALWAYS;
    }
    countBoth(r, &COMMENDLocalReaderStatistics::received_sample_count,
              &COMMENDMatchedPublicationStatistics::received_sample_count, 1);
    countReaderAndWriter(r, &COMMENDLocalReaderStatistics::reassembled_sample_count,
                         &COMMENDMatchedPublicationStatistics::reassembled_sample_count);
    if (data.length < 4 && (c->submessageFlags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, data.length,
                      4);
        /* Never deliverable as it stands: the entry goes rather than hold
         * table space; the SN stays missing. */
        (void)COMMENDFragmentedSampleTable_removeSample(table, &f.sn, 1);
        return ReceiveExit::DROP;
    }
    const VRAKBuffer *qos = hasParams ? &params : &f.inlineQos;
    const uint8_t flags = r.readerRO->parent.sampleFlagsAreFragFlags
                              ? (uint8_t)(c->submessageFlags | (hasParams ? MIG_RTPS_DATA_FLAG_Q : 0))
                              : COMMENDReaderReceive_reassembledFlags(c->submessageFlags, hasParams);
    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    COMMENDReaderReceive_setSample(&sample, c, &f.sn, &f.secondSn, flags, &data, qos, &qosStream);
    if (hasInfo) {
        memcpy(&sample.sourceTimestamp, info, sizeof(sample.sourceTimestamp));
        sample.sourceTimestampCopy = sample.sourceTimestamp;
        sample.hasSourceTimestamp = 1;
    }
    sample.reassembled = 1;

    const int32_t reserved =
        rxBefore(w.lastReservedSn, f.sn) ? COMMENDBitmap_countUnsetBits(&w.receivedBitmap, &f.sn) : -1;
    (void)COMMENDBitmap_setBit(&w.receivedBitmap, &f.sn, 1);
    /* A reassembled sample's commit SN is the first missing SN less one. */
    bool full = false;
    const VRAKSequenceNumber firstClear = firstClearSn(w.receivedBitmap, &full);
    VRAKSequenceNumber commitSn = full ? VRAKSequenceNumber{0, 0} : rxPlus(firstClear, -1);
    int32_t notReserved = 0;
    if (!callNewData(r, &commitSn, &notReserved, &sample, reserved)) {
        (void)COMMENDBitmap_setBit(&w.receivedBitmap, &f.sn, 0);
        countBoth(r, &COMMENDLocalReaderStatistics::rejected_sample_count,
                  &COMMENDMatchedPublicationStatistics::rejected_sample_count, 1);
    } else {
        SRR_DEBUG(r.worker, RECEIVE_METHOD, "%s:\t reader oid 0x%x fully received sn (%010d,%08u)\n", RECEIVE_METHOD,
                  r.key->readerId, f.sn.high, f.sn.low);
        if (reserved != -1 && notReserved == 0) {
            w.lastReservedSn = f.sn;
        }
        if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
            return ReceiveExit::DROP;
        }
        releaseBatchInfos(r);
        updateCommitted(r);
    }
    (void)COMMENDFragmentedSampleTable_removeSample(table, &f.sn, r.readerRO->parent.externalDataPool ? 0 : 1);
    return ReceiveExit::PRUNE;
}

/* ---- GAP ----------------------------------------------------------------------------- */

ReceiveExit receiveGap(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    const VRAKSequenceNumber before = w.receivedBitmap.base;
    if (c->submessageBody == nullptr || c->submessageLength < 8) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "GAP bitmap");
        return ReceiveExit::DROP;
    }
    uint32_t words[2];
    memcpy(words, c->submessageBody, sizeof(words));
    if (!little) {
        words[0] = __builtin_bswap32(words[0]);
        words[1] = __builtin_bswap32(words[1]);
    }
    const VRAKSequenceNumber gapStart = {(int32_t)words[0], words[1]};
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof(gapList));
    char *cursor = const_cast<char *>(c->submessageBody + 8);
    if (!MIGRtpsBitmap_deserialize(&gapList, &cursor, (uint32_t)(c->submessageLength - 8), little ? 0 : 1)) {
        SRR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "GAP bitmap");
        return ReceiveExit::DROP;
    }
    /* A GAP is valid only with gapStart >= 1 and a list base not below it;
     * anything else would move the window on a forged or broken value. */
    const VRAKSequenceNumber one = {0, 1};
    if (rxBefore(gapStart, one) || rxBefore(gapList.base, gapStart)) {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "GAP start (%d,%u), list base (%d,%u)", gapStart.high, gapStart.low, gapList.base.high,
                            gapList.base.low);
        return ReceiveExit::DROP;
    }
    const MIGRtpsGuid &g = r.key->writerGuid;
    SRR_DEBUG(r.worker, RECEIVE_METHOD,
              "%s:[%lld,%u] reader oid 0x%x received GAP for sn (%010d,%08u) to lead "
              "(%010d,%08u) bit count %d from writer 0x%x.%x.%x.%x\n",
              RECEIVE_METHOD, (long long)r.now.sec, r.now.frac, r.key->readerId, gapStart.high, gapStart.low,
              gapList.base.high, gapList.base.low, gapList.bitCount, g.hostId, g.appId, g.instanceId, g.objectId);
    countBoth(r, &COMMENDLocalReaderStatistics::received_gap_count,
              &COMMENDMatchedPublicationStatistics::received_gap_count, 1);
    countBoth(r, &COMMENDLocalReaderStatistics::received_gap_bytes,
              &COMMENDMatchedPublicationStatistics::received_gap_bytes, r.bytes);

    if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
        return ReceiveExit::DROP;
    }
    releaseBatchInfos(r);
    if (!rxBefore(w.receivedBitmap.base, gapStart)) {
        /* Everything below the list's base is irrelevant. */
        (void)COMMENDBitmap_shiftToSn(&w.receivedBitmap, &gapList.base);
        releaseBatchInfos(r);
    }
    MIGRtpsBitmap irrelevant;
    memset(&irrelevant, 0, sizeof(irrelevant));
    irrelevant.base = w.receivedBitmap.base;
    irrelevant.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
    const VRAKSequenceNumber lastBeforeList = rxPlus(gapList.base, -1);
    if (!rxBefore(lastBeforeList, gapStart)) {
        (void)MIGRtpsBitmap_fill(&irrelevant, &gapStart, &lastBeforeList, 1);
    }
    MIGRtpsBitmap_merge(&irrelevant, &gapList);
    COMMENDBitmap_setBitsFromRtpsBitmap(&w.receivedBitmap, &irrelevant);

    if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
        return ReceiveExit::DROP;
    }
    endPreemptiveBelow(r, rxPlus(w.receivedBitmap.base, -1));
    releaseBatchInfos(r);
    if (rxBefore(before, w.receivedBitmap.base)) {
        callCommitData(r, commitReservedCount(r));
        updateCommitted(r);
    }
    return ReceiveExit::NOTIFY;
}

/* ---- Entry and exit -------------------------------------------------------------------- */

/* The log line of a submessage whose protection is not the reader's;
 * false. */
[[gnu::cold, gnu::noinline]] bool securityMismatch(ReceiveState &r, bool secure) noexcept
{
    VRAKWorker *const worker = r.worker;
    if (secure) {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_REMOTE, worker, RECEIVE_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                            "received unprotected submessage on a secure DataReader");
    } else {
        SRR_INPUT_PARAM_LOG(ORX_LOG_BIT_REMOTE, worker, RECEIVE_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                            "received protected submessage on an insecure DataReader");
    }
    return false;
}

/* A secure reader takes only protected submessages, an insecure one only
 * plain ones; in line in both reader steps, the mismatch out of line. */
[[gnu::always_inline]] inline bool securityMatches(ReceiveState &r) noexcept
{
    const bool secure = r.reader->sendSecurityInfo.protectSubmessages != 0;
    const bool protectedInput = r.context->insideDecodedSubmessage != 0;
    if (secure == protectedInput) [[likely]]
        return true;
    return securityMismatch(r, secure);
}

/* In line in both reader steps: one flat switch per submessage. */
[[gnu::always_inline]] inline ReceiveExit dispatch(ReceiveState &r) noexcept
{
    /* DATA, what most submessages are, before the switch's range tests. */
    if (r.context->submessageId == MIG_RTPS_DATA) [[likely]]
        return receiveData(r);
    switch (r.context->submessageId) {
    case MIG_RTPS_HEARTBEAT:
    case MIG_RTPS_HEARTBEAT_BATCH:
    case MIG_RTPS_HEARTBEAT_SESSION: return receiveHeartbeat(r);
    case MIG_RTPS_GAP: return receiveGap(r);
    case MIG_RTPS_HEARTBEAT_FRAG: return receiveHeartbeatFrag(r);
    case MIG_RTPS_DATA_SESSION:
    case MIG_RTPS_DATA:
    case MIG_RTPS_DATA_BATCH: return receiveData(r);
    case MIG_RTPS_DATA_FRAG:
    case MIG_RTPS_DATA_FRAG_SESSION: return receiveFragments(r);
    case MIG_RTPS_APP_ACK_CONF: return receiveAppAckConf(r);
    case MIG_RTPS_HEARTBEAT_VIRTUAL: return receiveHeartbeatVirtual(r);
    default: return ReceiveExit::NOTIFY;
    }
}

/* The activity context of one submessage: the local reader, the
 * submessage's name and the remote writer. The thread's context is looked
 * up once; without one (context support off, or none for this thread)
 * nothing would read the entry, so it is neither filled nor pushed. */
class ReceiveActivity {
public:
    ReceiveActivity(const MIGInterpreterContext *c, const COMMENDSrReaderServiceRemoteWriterKey *key) noexcept
        : context_(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY))
    {
        if (context_ == nullptr) return;
        localReader_[0] = c->localGuidPrefix.hostId;
        localReader_[1] = c->localGuidPrefix.appId;
        localReader_[2] = c->localGuidPrefix.instanceId;
        localReader_[3] = key->readerId;
        remoteWriter_[0] = key->writerGuid.hostId;
        remoteWriter_[1] = key->writerGuid.appId;
        remoteWriter_[2] = key->writerGuid.instanceId;
        remoteWriter_[3] = key->writerGuid.objectId;
        const char *name =
            c->submessageId <= 0xFFu ? MIGRtpsSubmessageId_getAssignedName((uint8_t)c->submessageId) : nullptr;
        if (name == nullptr) name = "INVALID";
        /* The format's three conversions (%g, %s, %g) each take an address,
         * stored as ORXOsapiActivityContext_getParamList would store it; the
         * slots are written here because parsing the fixed format for every
         * submessage costs more than the rest of the entry. */
        params_[0] = (uint64_t)(uintptr_t)localReader_;
        params_[1] = (uint64_t)(uintptr_t)name;
        params_[2] = (uint64_t)(uintptr_t)remoteWriter_;
        resource_ = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_ID_RECEIVE_gsg[0].text,
                     params_};
        ORXOsapiContext_pushEntry(context_, &resource_);
    }
    ~ReceiveActivity() { ORXOsapiActivityContext_leaveScope(context_); }
    ReceiveActivity(const ReceiveActivity &) = delete;
    ReceiveActivity &operator=(const ReceiveActivity &) = delete;

private:
    ORXOsapiContext *const context_;
    uint32_t localReader_[4];
    uint32_t remoteWriter_[4];
    uint64_t params_[3];
    ORXOsapiActivityContextResource resource_;
};

void callWriterActive(ReceiveState &r) noexcept
{
    const COMMENDReaderActivityListener *l = r.writer->activityListener;
    if (l->onRemoteWriterActive != nullptr) {
        (void)l->onRemoteWriterActive(l, r.writerRO->activityReference, r.worker);
    }
}

/* In line in both reader steps. */
[[gnu::always_inline]] inline void runExit(ReceiveState &r, ReceiveExit exit, bool reactivated) noexcept
{
    if (exit == ReceiveExit::DROP) {
        return;
    }
    if (exit == ReceiveExit::NOTIFY_ALWAYS || (exit == ReceiveExit::NOTIFY && reactivated)) {
        callWriterActive(r);
    }
    pruneFragments(r);
}

/* The reader's part of one submessage: its record opened after the
 * writer's, the security match, the handler and the exit steps. */
void receiveWithReader(ReceiveState &r, VRAKCursor *readers, const VRAKWeakReference &readerWR,
                       bool reactivated) noexcept
{
    VRAKWorker *const worker = r.worker;
    if (!VRAKCursor_gotoWeakReference(readers, nullptr, &readerWR)) {
        SRR_LOG(ORX_LOG_BIT_WARNING, worker, RECEIVE_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, READER_TABLE);
        return;
    }
    r.readerRO = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readers));
    if (r.readerRO == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_GET_FAILURE_s, READER_TABLE);
        return;
    }
    int32_t reason = 0;
    r.reader = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(readers, &reason));
    if (r.reader == nullptr) {
        SRR_PARAM_LOG(modifyFailureLevel(reason), worker, RECEIVE_METHOD,
                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", READER_TABLE);
        return;
    }
    if (securityMatches(r)) {
        runExit(r, dispatch(r), reactivated);
    }
    VRAKCursor_finishReadWriteArea(readers);
}

/* The reader's part of one submessage without a cursor: the reader's
 * record reopened by its reference under readerEA, the area that the
 * writer's record was opened in (both records live under the reader's
 * area), through the parse context's second kept record (the reader the
 * last submessage of this thread reopened, checked by the table's epoch
 * instead of resolving the reference again). False, with nothing done,
 * when it cannot be reopened: the cursor path then decides, and logs a
 * reader that is gone. */
bool receiveWithReopenedReader(ReceiveState &r, VRAKExclusiveArea *readerEA, const VRAKWeakReference &readerWR,
                               bool reactivated) noexcept
{
    VRAKTable *const table = r.service->readerTableObject;
    VRAKTableOpenRecord open;
    if (table == nullptr || readerEA == nullptr ||
        !VRAKTable_reopenKeptRecordRecordEA(table, nullptr, &open, &readerWR, readerEA,
                                            &r.context->listenerRecords[1])) {
        return false;
    }
    r.readerRO = static_cast<const COMMENDSrReaderServiceReaderRO *>(open.readOnlyArea);
    r.reader = static_cast<COMMENDSrReaderServiceReaderRW *>(open.readWriteArea);
    if (r.readerRO == nullptr || r.reader == nullptr) {
        VRAKTable_closeRecordRecordEA(&open);
        return false;
    }
    if (securityMatches(r)) {
        runExit(r, dispatch(r), reactivated);
    }
    VRAKTable_closeRecordRecordEA(&open);
    return true;
}

} // namespace

namespace zeph::commend::detail {

VRAKSequenceNumber firstClearSn(const COMMENDBitmap &bitmap, bool *full) noexcept
{
    VRAKSequenceNumber sn = bitmap.base;
    *full = COMMENDBitmap_getFirstUnsetSn(&bitmap, &sn, nullptr) == 0;
    return sn;
}

bool moveBaseToSearchedFirstClear(ReceiveState &r, const char *method) noexcept
{
    VRAKWorker *const worker = r.worker;
    bool full = false;
    const VRAKSequenceNumber sn = firstClearSn(r.writer->receivedBitmap, &full);
    if (!COMMENDBitmap_shiftToSn(&r.writer->receivedBitmap, &sn)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "shift receive bitmap");
        return false;
    }
    return true;
}

void releaseBatchInfos(ReceiveState &r) noexcept
{
    if (r.writer->batchMode) {
        COMMENDSrReaderServiceRemoteWriterRW_removeBatchInfosBefore(r.reader, r.writer, &r.writer->lastVirtualSn,
                                                                    &r.writer->receivedBitmap.base);
    }
}

int32_t commitReservedCount(ReceiveState &r) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if (w.batchMode) {
        return COMMENDSrReaderService_getVirtualReservedCount(&w, &w.lastVirtualSn, nullptr);
    }
    return COMMENDBitmap_countUnsetBits(&w.receivedBitmap, &w.lastReservedSn);
}

void updateCommitted(ReceiveState &r) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    w.statistics.last_committed_sample_sequence_number = rxPlus(w.receivedBitmap.base, -1);
    /* Nothing reserved at or past the base, as after an in-order DATA:
     * nothing uncommitted, without the count. */
    w.statistics.uncommitted_sample_count = rxBefore(w.lastReservedSn, w.receivedBitmap.base)
                                                ? 0
                                                : COMMENDBitmap_countUnsetBits(&w.receivedBitmap, &w.lastReservedSn);
}

void callCommitData(ReceiveState &r, int32_t reservedCount) noexcept
{
    const COMMENDReaderSampleListener *l = r.writer->sampleListener;
    if (l->onCommitData != nullptr) {
        (void)l->onCommitData(l, &r.writer->receivedBitmap, reservedCount, &r.now, r.writerRO, r.worker);
    }
}

void callLostData(ReceiveState &r, int32_t reservedCount, int32_t lostCount) noexcept
{
    const COMMENDReaderSampleListener *l = r.writer->sampleListener;
    if (l->onLostData != nullptr) {
        (void)l->onLostData(l, &r.writer->receivedBitmap, reservedCount, &r.now, lostCount, r.writerRO, r.worker);
    }
}

bool fragmentSnOpen(const ReceiveState &r, const VRAKSequenceNumber &sn) noexcept
{
    const COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    return rxValidSn(sn) && slotOf(w.receivedBitmap, sn) == Slot::INSIDE_CLEAR &&
           !(w.batchMode && !w.heartbeatReceived) && w.startKind == 0;
}

bool giveUpSn(ReceiveState &r, const VRAKSequenceNumber &sn) noexcept
{
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    (void)COMMENDBitmap_setBit(&w.receivedBitmap, &sn, 1);
    const VRAKSequenceNumber before = w.receivedBitmap.base;
    if (!moveBaseToFirstClear(r, RECEIVE_METHOD)) {
        return false;
    }
    if (rxBefore(before, w.receivedBitmap.base)) {
        releaseBatchInfos(r);
        callCommitData(r, commitReservedCount(r));
        updateCommitted(r);
    }
    return true;
}

const COMMENDBitmap &windowMet(const ReceiveState &r, bool batch, COMMENDBitmap *fresh) noexcept
{
    const COMMENDBitmap &own = r.writer->receivedBitmap;
    if (!batch || r.writer->batchBitmapReady) {
        return own;
    }
    *fresh = own;
    fresh->words = nullptr;
    COMMENDBitmap_reset(fresh, &FIRST_BATCH_SN, r.reader->receiveWindowSize);
    return *fresh;
}

bool enterBatchMode(ReceiveState &r) noexcept
{
    VRAKWorker *const worker = r.worker;
    COMMENDSrReaderServiceRemoteWriterRW &w = *r.writer;
    if (!COMMENDSrReaderServiceRemoteWriterRW_assertBatchInfoResources(&w, r.reader, r.readerRO->batchInfoGrowth,
                                                                       r.worker)) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                      "Remote Writer batch resources.");
        return false;
    }
    if (!w.batchBitmapReady) {
        /* The first batched submessage: base 1, nothing reserved, no start
         * position. */
        w.startKind = 0;
        w.startSn = VRAKSequenceNumber{0, 0};
        w.lastReservedSn = VRAKSequenceNumber{0, 0};
        COMMENDBitmap_reset(&w.receivedBitmap, &FIRST_BATCH_SN, r.reader->receiveWindowSize);
        w.batchBitmapReady = 1;
    }
    return true;
}

void pruneFragments(ReceiveState &r) noexcept
{
    COMMENDFragmentedSampleTable *table = r.writerRO->fragmentedSampleTable;
    if (table != nullptr && !r.pruned) {
        if (COMMENDFragmentedSampleTable_holdsSamplesBeforeSn(table, &r.writer->receivedBitmap.base)) {
            (void)COMMENDFragmentedSampleTable_removeSamplesBeforeSn(table, &r.writer->receivedBitmap.base);
        }
        r.pruned = true;
    }
}

} // namespace zeph::commend::detail

namespace {

/* One submessage with the remote writer's record open (by a reopen or a
 * cursor): the activity, the writer marked active, then the reader's record
 * reopened under writerEA, the area the writer's record was opened in, or
 * by a cursor when that is refused. */
[[gnu::always_inline]] inline void receiveWithWriter(ReceiveState &r, const ListenerRefs &refs,
                                                     VRAKExclusiveArea *writerEA,
                                                     const ORXNtpTime *receptionTime) noexcept
{
    if (r.writer->sampleListener == nullptr || r.writer->activityListener == nullptr) {
        return;
    }
    const ReceiveActivity activity(r.context, r.key);
    const ORXNtpTime unset = {0, 0};
    r.now =
        COMMENDReaderTables_receptionTimeInline(&r.service->parent, receptionTime != nullptr ? receptionTime : &unset);
    bool reactivated = false;
    if ((r.writer->ackFlags & COMMEND_SRR_ACK_FLAG_WRITER_ACTIVE) == 0) {
        r.writer->ackFlags = (uint8_t)(r.writer->ackFlags | COMMEND_SRR_ACK_FLAG_WRITER_ACTIVE);
        reactivated = true;
    }
    if (!receiveWithReopenedReader(r, writerEA, refs.reader, reactivated)) {
        VRAKCursor *readers =
            startCursor(r.service->parent.readerReceiveCursor, false, READER_TABLE, RECEIVE_METHOD, r.worker);
        if (readers != nullptr) {
            receiveWithReader(r, readers, refs.reader, reactivated);
            VRAKCursor_finish(readers);
        }
    }
}

/* The writer's record reopened by its reference under the area the
 * listener row keeps (allocated while the row, which a parse stands on,
 * holds its use), without a cursor, through the parse context's first kept
 * record (the remote writer the last submessage of this thread reopened: a
 * DATA and the HEARTBEAT after it in one message, or the samples of one
 * stream, find it without resolving the reference again). False, with
 * nothing done, when the area cannot be entered or the record cannot be
 * reopened: the cursor path then decides, and ignores a writer that is
 * gone. */
bool receiveWithReopenedWriter(ReceiveState &r, const ListenerRefs &refs, const ORXNtpTime *receptionTime) noexcept
{
    VRAKTable *const table = r.service->remoteWriterTableObject;
    if (table == nullptr || refs.area == nullptr || !VRAKWorker_enterExclusiveArea(r.worker, nullptr, refs.area)) {
        return false;
    }
    VRAKTableOpenRecord open;
    bool received = false;
    if (VRAKTable_reopenKeptRecordRecordEA(table, nullptr, &open, &refs.writer, refs.area,
                                           &r.context->listenerRecords[0])) {
        r.key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(open.key);
        r.writerRO = static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(open.readOnlyArea);
        r.writer = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(open.readWriteArea);
        if (r.key != nullptr && r.writerRO != nullptr && r.writer != nullptr) {
            receiveWithWriter(r, refs, refs.area, receptionTime);
            received = true;
        }
        VRAKTable_closeRecordRecordEA(&open);
    }
    (void)VRAKWorker_leaveExclusiveArea(r.worker, nullptr, refs.area);
    return received;
}

/* The writer's record found and opened by the receive cursor. False when
 * it cannot be: an unknown or removed writer is ignored. */
bool receiveWithWriterCursor(ReceiveState &r, const ListenerRefs &refs, const ORXNtpTime *receptionTime) noexcept
{
    VRAKWorker *const worker = r.worker;
    VRAKCursor *writers = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(r.service->parent.remoteWriterReceiveCursor, &writers, nullptr,
                                                     worker)) {
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, &r.writerWR)) {
        VRAKCursor_finish(writers);
        return false;
    }
    r.key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
    r.writerRO = static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    if (r.key == nullptr || r.writerRO == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD,
                r.key == nullptr ? VRAK_LOG_CURSOR_GET_KEY_FAILURE_s : VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                REMOTE_WRITER_TABLE);
        VRAKCursor_finish(writers);
        return false;
    }
    int32_t reason = 0;
    r.writer =
        static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
    if (r.writer == nullptr) {
        SRR_PARAM_LOG(modifyFailureLevel(reason), worker, RECEIVE_METHOD,
                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", REMOTE_WRITER_TABLE);
        VRAKCursor_finish(writers);
        return false;
    }
    receiveWithWriter(r, refs, VRAKCursor_getRecordEAFnc(writers), receptionTime);
    VRAKCursor_finishReadWriteArea(writers);
    VRAKCursor_finish(writers);
    return true;
}

} // namespace

int32_t COMMENDSrReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                            struct MIGInterpreterContext *context,
                                            const struct ORXNtpTime *receptionTime,
                                            const struct MIGInterpreterListenerStorage *storage, int32_t submessageSize,
                                            struct VRAKWorker *worker) noexcept
{
    if (listener == nullptr || context == nullptr || storage == nullptr) {
        return 0;
    }
    ReceiveState r;
    memset(&r, 0, sizeof(r));
    r.service = reinterpret_cast<COMMENDSrReaderServiceSubmessageListener *>(listener)->service;
    r.context = context;
    r.bytes = submessageSize < 0 ? 0 : submessageSize;
    r.worker = worker;
    ListenerRefs refs;
    memcpy(&refs, storage->octets, sizeof(refs));
    r.writerWR = refs.writer;
    if (receiveWithReopenedWriter(r, refs, receptionTime)) {
        return 1;
    }
    return receiveWithWriterCursor(r, refs, receptionTime) ? 1 : 0;
}
