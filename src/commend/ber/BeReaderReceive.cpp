/* The best-effort reader's receive path: one submessage of a remote writer
 * against the pair's state.
 *
 * Records: COMMENDBeReaderService_onSubmessage (the interpreter's call)
 * opens the reader's read-only and read-write areas and the pair's
 * (COMMENDBeReaderReceiveTarget) under the reader's record exclusive area,
 * as does any other caller of COMMENDBeReaderService_processSubmessage, so the submessages of one reader, its pairs'
 * fragmented sample tables and statistics are handled one at a time; the
 * presentation layer's listeners are called with that area held.
 *
 * Per pair, lastReceivedSn only grows (accepted DATA kinds, completed or
 * undeliverable DATA_FRAG kinds, GAPs and evictions reported lost);
 * lastReceivedSampleSn follows it and runs ahead to a batch's last sample.
 * Sequence-number differences use the 64-bit two's complement image of the
 * numbers (VRAKSequenceNumber_toBits); a difference that is not positive is no
 * loss, one beyond 32 bits is reported as 0xFFFFFFFF.
 *
 * Nothing here allocates from the heap: the sample record and the CDR stream
 * over the inline QoS live on the stack, reassembly memory comes from the
 * reader's pools.
 */
#include "commend/ber/BeReaderService.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonr/ReaderReceive.h"
#include "commend/anonr/ReaderTables.h"
#include "commend/anonr/ReceivedDataSteps.h"
#include "commend/ber/BeReaderService_impl.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/Rtps.h"
#include "cdr/stream/Stream.h"
#include "osapi/utility/RateLimiter.h"
#include "xcdr/stream/Stream.h"

namespace steps = zeph::commend::detail;

namespace {

#define BER_SUB COMMEND_SUBMODULE_MASK_BER
/* Lines caused by a peer's submessage share the rate limit of malformed input. */
#define BER_INPUT_LOG(LEVEL, WORKER, TMPL, ...)                                                                        \
    ORXLog_malformedInputMsg(COMMENDLog, BER_SUB, (LEVEL), BER_SUB, (WORKER), METHOD_NAME, (TMPL), ##__VA_ARGS__)
#define BER_INPUT_PARAM_LOG(LEVEL, WORKER, TMPL, FORMAT, ...)                                                          \
    ORXLog_malformedInputParamMsg(COMMENDLog, BER_SUB, (LEVEL), BER_SUB, (WORKER), METHOD_NAME, (TMPL), (FORMAT),      \
                                  ##__VA_ARGS__)

const char *const METHOD_NAME = "COMMENDBeReaderService_onSubmessage";

/* A debug line of the receive path (the masks are tested before any
 * argument is evaluated); FORMAT starts with the method's %s. */
#define BER_DEBUG(WORKER, FORMAT, ...)                                                                                 \
    COMMENDServiceLog_paramMsg(ORX_LOG_BIT_DEBUG, (WORKER), BER_SUB, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, (FORMAT),    \
                               METHOD_NAME, ##__VA_ARGS__)

/* Offsets of the liveliness count in the heartbeat bodies. */
constexpr int32_t kHeartbeatCountOffset = 16;
constexpr int32_t kHeartbeatBatchCountOffset = 32;
constexpr uint16_t kVersion10 = 0x0100;

struct Receive {
    const COMMENDBeReaderReceiveTarget *t;
    MIGInterpreterContext *context;
    const ORXNtpTime *receptionTime;
    uint64_t bytes;
    VRAKWorker *worker;

    COMMENDLocalReaderStatistics &reader() const { return t->readerState->localReaderStatistics; }
    COMMENDMatchedPublicationStatistics &pair() const { return t->remoteWriterState->matchedPublicationStatistics; }
    COMMENDBeRemoteWriterRW &state() const { return *t->remoteWriterState; }
    COMMENDFragmentedSampleTable *table() const { return t->remoteWriter->fragmentedSampleTable; }
    bool outOfOrder() const { return t->reader->outOfOrderAcceptance != 0; }
};

inline void count(COMMENDStatisticsCounterPair &c, uint64_t n)
{
    COMMENDStatisticsCounterPair_add(&c, static_cast<int64_t>(n));
}

inline void countDroppedFragment(const Receive &r)
{
    ++r.reader().dropped_fragment_count;
    ++r.pair().dropped_fragment_count;
}

/* ---- Listener calls (an empty slot is skipped) ------------------------------------ */

void callNewData(const Receive &r, const MIGGeneratorSample *sample)
{
    const COMMENDReaderSampleListener *l = r.state().sampleListener;
    if (l != nullptr && l->onNewData != nullptr) {
        (void)l->onNewData(l, nullptr, nullptr, nullptr, sample, -1, r.receptionTime, r.t->remoteWriter, r.worker);
    }
}

void callLostData(const Receive &r, const VRAKSequenceNumber &sn, uint32_t n)
{
    const COMMENDReaderSampleListener *l = r.state().sampleListener;
    if (l != nullptr && l->onLostData != nullptr) {
        (void)l->onLostData(l, &sn, -1, r.receptionTime, static_cast<int32_t>(n), r.t->remoteWriter, r.worker);
    }
}

void callCommitData(const Receive &r, const VRAKSequenceNumber &sn)
{
    const COMMENDReaderSampleListener *l = r.state().sampleListener;
    if (l != nullptr && l->onCommitData != nullptr) {
        (void)l->onCommitData(l, &sn, -1, r.receptionTime, r.t->remoteWriter, r.worker);
    }
}

void callWriterActive(const Receive &r)
{
    const COMMENDReaderActivityListener *l = r.state().activityListener;
    if (l != nullptr && l->onRemoteWriterActive != nullptr) {
        (void)l->onRemoteWriterActive(l, r.t->remoteWriter->activityInfo, r.worker);
    }
}

/* ---- Sequence numbers ------------------------------------------------------------------ */

inline bool isZero(const VRAKSequenceNumber &sn) { return sn.high == 0 && sn.low == 0; }

inline VRAKSequenceNumber plus(const VRAKSequenceNumber &sn, uint64_t n)
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + n);
}

/* The lowest number the pair's table holds, when it holds any. */
[[gnu::always_inline]] inline bool lowestHeld(const Receive &r, VRAKSequenceNumber *out)
{
    COMMENDFragmentedSampleTable *table = r.table();
    if (table == nullptr) return false;
    VRAKInlineListNode *node = VRAKInlineList_getLast(&table->samplesBySn);
    if (node == nullptr) return false;
    *out = reinterpret_cast<COMMENDFragmentedSampleInfo *>(node)->sn;
    return true;
}

/* The base of a loss report: lastSn + 1 when lastSn is set, else the lowest
 * number held in the table when it lies below limit. */
[[gnu::always_inline]] inline bool lossBase(const Receive &r, const VRAKSequenceNumber &lastSn,
                                            const VRAKSequenceNumber &limit, VRAKSequenceNumber *base)
{
    if (!isZero(lastSn)) {
        *base = plus(lastSn, 1);
        return true;
    }
    VRAKSequenceNumber lowest;
    if (lowestHeld(r, &lowest) && VRAKSequenceNumber_compareValues(&lowest, &limit) < 0) {
        *base = lowest;
        return true;
    }
    return false;
}

/* Removes the partial samples numbered below sn; most receptions find the
 * table empty or holding none below sn, and make no call. */
[[gnu::always_inline]] inline void purgeBefore(const Receive &r, const VRAKSequenceNumber &sn)
{
    COMMENDFragmentedSampleTable *table = r.table();
    if (table != nullptr && COMMENDFragmentedSampleTable_holdsSamplesBeforeSn(table, &sn)) {
        (void)COMMENDFragmentedSampleTable_removeSamplesBeforeSn(table, &sn);
    }
}

void advance(const Receive &r, const VRAKSequenceNumber &sn, const VRAKSequenceNumber &sampleSn)
{
    r.state().lastReceivedSn = sn;
    r.state().lastReceivedSampleSn = sampleSn;
}

/* The debug line of a sample dropForTest dropped. */
[[gnu::noinline]] void logDroppedForTest(const Receive &r, const VRAKSequenceNumber &sn, bool fragment)
{
    VRAKWorker *const worker = r.worker;
    const MIGInterpreterContext *c = r.context;
    if (fragment) {
        BER_DEBUG(worker,
                  "[TEST]%s:[%lld,%u] reader oid 0x%x dropped DATA_FRAG of sn (%010d,%08u) from writer "
                  "0x%x.%x.%x.%x\n",
                  (long long)r.receptionTime->sec, r.receptionTime->frac, r.t->key->readerObjectId, sn.high, sn.low,
                  c->sourceGuidPrefix.hostId, c->sourceGuidPrefix.appId, c->sourceGuidPrefix.instanceId, c->writerId);
    } else {
        BER_DEBUG(worker, "[TEST]%s: reader oid 0x%x dropped DATA of sn (%010d,%08u) from writer 0x%x.%x.%x.%x\n",
                  r.t->key->readerObjectId, sn.high, sn.low, c->sourceGuidPrefix.hostId, c->sourceGuidPrefix.appId,
                  c->sourceGuidPrefix.instanceId, c->writerId);
    }
}

/* The test aid that drops received samples on purpose (the reader's loss
 * settings); length is 0 for DATA kinds, the first fragment number for
 * DATA_FRAG kinds. Inline, so that a sample nothing drops costs a test and
 * no frame for the log line. */
inline bool dropForTest(const Receive &r, const VRAKSequenceNumber &sn, uint32_t length, bool fragment)
{
    /* No test drops configured, as in every production reader: decided
     * here before the shared step's call. */
    if (r.t->readerState->localReader.lossSettings == 0) return false;
    if (!COMMENDReaderReceive_dropForTest(&r.t->readerState->localReader, r.receptionTime, &r.state().lossStartTime,
                                          &sn, length)) {
        return false;
    }
    logDroppedForTest(r, sn, fragment);
    return true;
}

/* ---- Heartbeats ---------------------------------------------------------------------------- */

/* A HEARTBEAT_BATCH that is not a liveliness one announces a range: one
 * too short to hold it or breaking its validity rule is dropped before it
 * sets batchReceived, as the reliable reader drops it before it enters
 * batch mode. Liveliness heartbeats carry no range either reader uses. */
bool batchRangeIsValid(const Receive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    if (c->submessageBody == nullptr || c->submessageLength < 16) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 16);
        return false;
    }
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    uint32_t words[4];
    memcpy(words, c->submessageBody, sizeof(words));
    if (!little) {
        for (uint32_t &w : words) w = __builtin_bswap32(w);
    }
    const VRAKSequenceNumber first = {static_cast<int32_t>(words[0]), words[1]};
    const VRAKSequenceNumber last = {static_cast<int32_t>(words[2]), words[3]};
    if (!COMMENDReaderReceive_isValidHeartbeatRange(&first, &last)) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "heartbeat first (%d,%u), last (%d,%u)", first.high, first.low, last.high, last.low);
        return false;
    }
    return true;
}

/* Out of line: the submessage step inlines DATA only. */
[[gnu::noinline]] void onHeartbeat(const Receive &r)
{
    MIGInterpreterContext *c = r.context;
    const bool liveliness = (c->submessageFlags & MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS) != 0;
    const bool batch = c->submessageId == MIG_RTPS_HEARTBEAT_BATCH;
    if (!liveliness) {
        if (batch && batchRangeIsValid(r)) r.state().batchReceived = 1;
        return;
    }
    if (c->sourceVersion > kVersion10) {
        const int32_t at = c->submessageId == MIG_RTPS_HEARTBEAT ? kHeartbeatCountOffset : kHeartbeatBatchCountOffset;
        if (c->submessageBody == nullptr || c->submessageLength < at + 4) return;
        uint32_t countValue;
        memcpy(&countValue, c->submessageBody + at, 4);
        if ((c->submessageFlags & MIG_RTPS_FLAG_E) == 0) countValue = __builtin_bswap32(countValue);
        /* Serial-number order: not newer when last - count, in 32 bits, is
         * below half the range. */
        if (static_cast<uint32_t>(r.state().lastHeartbeatCount - countValue) < 0x80000000u) return;
        r.state().lastHeartbeatCount = countValue;
    }
    /* A liveliness HEARTBEAT_BATCH says the writer batches once it passed
     * its checks. */
    if (batch) r.state().batchReceived = 1;
    callWriterActive(r);
}

/* ---- Sequence numbers from the writer's address --------------------------------------------- */

/* Whether the submessage came from the address the writer's samples come
 * from. */
bool fromWritersAddress(const Receive &r)
{
    const MIGInterpreterCountSource &source = r.state().dataSource;
    const MIGInterpreterContext *c = r.context;
    return source.known && c->sourceAddressKnown &&
           memcmp(source.address, c->sourceAddress, sizeof(source.address)) == 0;
}

/* Whether sn, newer than the pair's last one, may move the pair on: a
 * number far ahead of the last one only from the address the writer's
 * samples came from. Else anyone who knows the writer's GUID could make
 * every real sample after it look old (a participant announcement far
 * ahead would silence the real ones until the participant's lease ran
 * out). A refused one is counted on the pair and logged, rate-limited.
 * Readers with out-of-order acceptance keep no last number to protect. */
bool fromWriter(const Receive &r, const VRAKSequenceNumber &sn, const char *what)
{
    COMMENDBeRemoteWriterRW &s = r.state();
    if (r.outOfOrder() ||
        MIGInterpreter_admitSequenceNumber(&s.dataSource, r.context, VRAKSequenceNumber_toBits(&s.lastReceivedSn),
                                           VRAKSequenceNumber_toBits(&sn))) {
        return true;
    }
    ++s.foreignJumpDropCount;
    const MIGInterpreterContext *c = r.context;
    BER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, r.worker, ORX_LOG_FAILURE_TEMPLATE,
                        "dropped a %s of writer 0x%x.%x.%x.%x whose sequence number (%d,%u) jumps from (%d,%u) "
                        "from an address the writer's samples do not come from\n",
                        what, c->sourceGuidPrefix.hostId, c->sourceGuidPrefix.appId, c->sourceGuidPrefix.instanceId,
                        c->writerId, sn.high, sn.low, s.lastReceivedSn.high, s.lastReceivedSn.low);
    return false;
}

/* ---- GAP ------------------------------------------------------------------------------------------ */

/* Clear bits of gapList numbered from `from` through lastGapSn. */
uint64_t clearBitsFrom(const MIGRtpsBitmap &gapList, const VRAKSequenceNumber &from, const VRAKSequenceNumber &last)
{
    uint64_t zeros = 0;
    const uint64_t base = VRAKSequenceNumber_toBits(&gapList.base);
    const uint64_t first = VRAKSequenceNumber_toBits(&from);
    const uint64_t end = VRAKSequenceNumber_toBits(&last);
    for (int32_t i = 0; i < gapList.bitCount; ++i) {
        const uint64_t sn = base + static_cast<uint64_t>(i);
        if (static_cast<int64_t>(sn - first) < 0) continue;
        if (static_cast<int64_t>(sn - end) > 0) break;
        if ((gapList.bits[i / 32] & (0x80000000u >> (i % 32))) == 0) ++zeros;
    }
    return zeros;
}

/* Out of line: the submessage step inlines DATA only. */
[[gnu::noinline]] void onGap(const Receive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
    if (c->submessageBody == nullptr || c->submessageLength < 8) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "GAP bitmap");
        return;
    }
    uint32_t words[2];
    memcpy(words, c->submessageBody, 8);
    if (!little) {
        words[0] = __builtin_bswap32(words[0]);
        words[1] = __builtin_bswap32(words[1]);
    }
    const VRAKSequenceNumber gapStart = {static_cast<int32_t>(words[0]), words[1]};
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof(gapList));
    char *cursor = const_cast<char *>(c->submessageBody + 8);
    if (!MIGRtpsBitmap_deserialize(&gapList, &cursor, static_cast<uint32_t>(c->submessageLength - 8), little ? 0 : 1)) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "GAP bitmap");
        return;
    }
    /* The validity rule of a GAP, checked as the reliable reader checks it:
     * a forged or broken start must not move the writer on. */
    if (!COMMENDReaderReceive_isValidGap(&gapStart, &gapList.base)) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "GAP start (%d,%u), list base (%d,%u)", gapStart.high, gapStart.low, gapList.base.high,
                            gapList.base.low);
        return;
    }
    VRAKSequenceNumber lastGapSn;
    (void)MIGRtpsBitmap_getLastBit(&gapList, &lastGapSn, 1);
    BER_DEBUG(worker, "%s: reader oid 0x%x received GAP\n", r.t->key->readerObjectId);

    count(r.reader().received_gap_count, 1);
    count(r.reader().received_gap_bytes, r.bytes);
    count(r.pair().received_gap_count, 1);
    count(r.pair().received_gap_bytes, r.bytes);

    COMMENDBeRemoteWriterRW &s = r.state();
    if (VRAKSequenceNumber_compareValues(&lastGapSn, &s.lastReceivedSn) <= 0) return;
    if (!fromWriter(r, lastGapSn, "GAP")) return;

    if (!s.batchReceived && !r.outOfOrder()) {
        VRAKSequenceNumber base;
        if (lossBase(r, s.lastReceivedSn, gapStart, &base)) {
            const VRAKSequenceNumber &from =
                VRAKSequenceNumber_compareValues(&base, &gapList.base) > 0 ? base : gapList.base;
            const uint64_t lost =
                clearBitsFrom(gapList, from, lastGapSn) + COMMENDReaderReceive_lossCount(&base, &gapStart);
            if (lost != 0) {
                callLostData(r, gapStart,
                             lost > COMMEND_READER_LOSS_COUNT_MAX ? COMMEND_READER_LOSS_COUNT_MAX
                                                                  : static_cast<uint32_t>(lost));
            }
        }
    }
    const VRAKSequenceNumber next = plus(lastGapSn, 1);
    /* Nothing at or below lastGapSn can be delivered any more (without
     * out-of-order acceptance): the partial samples go. */
    if (!r.outOfOrder()) purgeBefore(r, next);
    advance(r, lastGapSn, lastGapSn);
    callCommitData(r, next);
}

/* ---- DATA kinds ----------------------------------------------------------------------------------- */

/* Adds sn to the accepted list; -1 on failure, else whether it was there. */
int32_t acceptOutOfOrder(const Receive &r, const VRAKSequenceNumber &sn)
{
    VRAKWorker *const worker = r.worker;
    int32_t existed = 0;
    if (r.state().acceptedSnList == nullptr ||
        VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(r.state().acceptedSnList, &existed, &sn,
                                                                        nullptr, nullptr) == nullptr) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                            "out-of-order accepted sequence number list");
        return -1;
    }
    return existed;
}

/* In line in the submessage step: DATA is what most submessages are. */
[[gnu::always_inline]] inline void onData(const Receive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDReceivedData d;
    if (!steps::readDataHeader(c, &d)) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 8);
        return;
    }
    if (!steps::isValidDataNumbers(&d)) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                            "DATA sequence number (%d,%u), first sample (%d,%u), offset to last sample %d, sample "
                            "count %d",
                            d.sn.high, d.sn.low, d.firstSn.high, d.firstSn.low, d.batchLastSnOffset,
                            d.batchSampleCount);
        return;
    }
    /* The whole submessage is checked before anything of the writer's
     * records changes: a malformed DATA far ahead must not report loss,
     * purge partial samples or pin its source as the writer's address. */
    const int32_t verdict = steps::readDataPayload(c, &d);
    if (verdict == COMMEND_READER_RECEIVE_BAD_QOS) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return;
    }
    if (verdict == COMMEND_READER_RECEIVE_BAD_BATCH_INFO) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                      "octets to encapsulation ID is too big");
        return;
    }
    if (verdict != COMMEND_READER_RECEIVE_OK) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 4);
        return;
    }
    if (d.data.length < 4 && (c->submessageFlags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, d.data.length, 4);
        return;
    }
    if (dropForTest(r, d.sn, 0, false)) return;
    BER_DEBUG(worker,
              "%s:[%lld,%u] reader oid 0x%x received %s of sn(%010d,%08u), vSn(%010d,%08d) from writer "
              "0x%x.%x.%x.%x\n",
              (long long)r.receptionTime->sec, r.receptionTime->frac, r.t->key->readerObjectId,
              c->submessageId == MIG_RTPS_DATA_BATCH     ? "DATA_BATCH"
              : c->submessageId == MIG_RTPS_DATA_SESSION ? "DATA_SESSION"
                                                         : "DATA",
              d.sn.high, d.sn.low, d.firstSn.high, (int32_t)d.firstSn.low, c->sourceGuidPrefix.hostId,
              c->sourceGuidPrefix.appId, c->sourceGuidPrefix.instanceId, c->writerId);
    COMMENDBeRemoteWriterRW &s = r.state();
    const int order = VRAKSequenceNumber_compareValues(&d.sn, &s.lastReceivedSn);
    int32_t existed = 0;
    if (r.outOfOrder()) {
        existed = acceptOutOfOrder(r, d.sn);
        if (existed < 0) return;
    }
    if ((order <= 0 && !r.outOfOrder()) || existed) {
        count(r.reader().duplicate_sample_count, 1);
        count(r.reader().duplicate_sample_bytes, r.bytes);
        count(r.pair().duplicate_sample_count, 1);
        count(r.pair().duplicate_sample_bytes, r.bytes);
        /* An older number from the writer's own address is a sign of life
         * too: a writer that repeats its last sample (a participant's
         * announcement) stays alive after someone sent one numbered
         * ahead of it. */
        if (order == 0 || (order < 0 && fromWritersAddress(r))) callWriterActive(r);
        return;
    }
    if (!fromWriter(r, d.sn, "DATA")) return;
    if (c->submessageId == MIG_RTPS_DATA_BATCH) s.batchReceived = 1;
    count(r.reader().received_sample_count, 1);
    count(r.reader().received_sample_bytes, r.bytes);
    count(r.pair().received_sample_count, 1);
    count(r.pair().received_sample_bytes, r.bytes);
    if (!r.outOfOrder()) {
        VRAKSequenceNumber base;
        if (lossBase(r, s.lastReceivedSampleSn, d.sn, &base)) {
            const uint32_t lost = steps::lossCount(&base, &d.firstSn);
            if (lost != 0) callLostData(r, d.sn, lost);
        }
        /* Partial samples at or below sn can no longer complete. */
        if (order > 0) purgeBefore(r, plus(d.sn, 1));
    }

    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    steps::setDataSample(&sample, c, &d, &qosStream);
    callNewData(r, &sample);
    if (order > 0) {
        const VRAKSequenceNumber sampleSn =
            c->submessageId == MIG_RTPS_DATA_BATCH
                ? plus(d.firstSn, static_cast<uint64_t>(static_cast<uint32_t>(d.batchLastSnOffset)))
                : d.sn;
        advance(r, d.sn, sampleSn);
        r.pair().last_committed_sample_sequence_number = d.sn;
    }
}

/* ---- DATA_FRAG kinds ------------------------------------------------------------------------------ */

/* Makes room in a full table by evicting its lowest partial samples, each
 * reported lost. 1 when sn's entry exists at the end. */
bool assertWithEviction(const Receive &r, const COMMENDReceivedFragments &f)
{
    VRAKWorker *const worker = r.worker;
    COMMENDFragmentedSampleTable *table = r.table();
    COMMENDBeRemoteWriterRW &s = r.state();
    for (;;) {
        int32_t reason = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_NO_HEAP;
        if (COMMENDFragmentedSampleTable_assertSample(table, &f.sn, f.sampleSize, f.fragmentSize, &f.inlineQos,
                                                      &reason)) {
            return true;
        }
        if (reason != COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES) {
            BER_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s, "data sample");
            return false;
        }
        VRAKSequenceNumber evicted;
        if (!lowestHeld(r, &evicted)) {
            BER_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s,
                          "data sample. Fragment table too small.");
            return false;
        }
        if (VRAKSequenceNumber_compareValues(&f.sn, &evicted) < 0) {
            BER_DEBUG(worker, "%s: reader oid 0x%x received old sample sn (%#010X,%08X)\n", r.t->key->readerObjectId,
                      f.sn.high, f.sn.low);
            return false;
        }
        (void)COMMENDFragmentedSampleTable_removeSample(table, &evicted, 1);
        BER_DEBUG(worker, "%s: reader oid 0x%x removed sn (%#010X,%08X) from FST\n", r.t->key->readerObjectId,
                  evicted.high, evicted.low);
        if (!r.outOfOrder()) {
            const uint32_t lost =
                isZero(s.lastReceivedSn) ? 1u : COMMENDReaderReceive_lossCount(&s.lastReceivedSn, &evicted);
            if (lost != 0) {
                callLostData(r, plus(evicted, 1), lost);
                /* What was just reported lost must not be reported again
                 * (nor delivered) later. */
                advance(r, evicted, evicted);
            }
        }
    }
}

/* Out of line: the submessage step inlines DATA only. */
[[gnu::noinline]] void onFragments(const Receive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDReceivedFragments f;
    if (!COMMENDReaderReceive_readFragmentHeader(c, &f)) {
        countDroppedFragment(r);
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 20);
        return;
    }
    if (dropForTest(r, f.sn, f.fragmentStartingNumber, true)) {
        countDroppedFragment(r);
        return;
    }
    COMMENDBeRemoteWriterRW &s = r.state();
    const int order = VRAKSequenceNumber_compareValues(&f.sn, &s.lastReceivedSn);
    if ((order <= 0 && !r.outOfOrder()) ||
        (r.outOfOrder() && s.acceptedSnList != nullptr &&
         VRAKSequenceNumberIntervalList_containsSequenceNumber(s.acceptedSnList, &f.sn))) {
        countDroppedFragment(r);
        if (order == 0) callWriterActive(r);
        return;
    }
    if (!fromWriter(r, f.sn, "DATA_FRAG")) {
        countDroppedFragment(r);
        return;
    }
    if (r.table() == nullptr) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_FAILURE_s, "support fragments. Message dropped.");
        if (!r.outOfOrder() && !isZero(s.lastReceivedSn)) {
            const VRAKSequenceNumber plusOne = plus(s.lastReceivedSn, 1);
            const uint32_t lost = COMMENDReaderReceive_lossCount(&plusOne, &f.sn);
            if (lost != 0) callLostData(r, f.sn, lost);
        }
        if (order > 0) advance(r, f.sn, f.sn);
        countDroppedFragment(r);
        return;
    }
    BER_DEBUG(worker, "%s: reader oid 0x%x received fragments %d-%d for sn (%#010X,%08X)\n", r.t->key->readerObjectId,
              (int32_t)f.fragmentStartingNumber, (int32_t)(f.fragmentStartingNumber + f.fragmentsInSubmessage - 1u),
              f.sn.high, f.sn.low);
    const uint32_t maxSize =
        COMMENDReaderReceive_maxSampleSize(r.t->key->objectId, r.t->readerState->localReader.builtinMaxSampleSize);
    if (!COMMENDFragmentedSampleTable_checkSizes(r.table(), f.sampleSize, maxSize, f.fragmentSize,
                                                 f.fragmentsInSubmessage, f.fragmentStartingNumber)) {
        countDroppedFragment(r);
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_s,
                      "DATA_FRAG deserialized sizes are inconsistent. Dropping fragment...");
        return;
    }
    if (r.t->readerState->localReader.firstFragmentTimestampOnly && f.fragmentStartingNumber > 1) {
        c->timestamp = ORXNtpTime{0, 0};
        c->timestampValid = 0;
    }
    if (COMMENDReaderReceive_readFragmentQos(c, &f) != COMMEND_READER_RECEIVE_OK) {
        countDroppedFragment(r);
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return;
    }
    uint32_t length = 0;
    if (!COMMENDReaderReceive_getFragmentDataLength(&f, &length)) {
        countDroppedFragment(r);
        BER_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s,
                      "DATA_FRAG deserialized sizes are inconsistent with the size of the submessage. "
                      "Dropping fragment...");
        return;
    }
    if (!assertWithEviction(r, f)) {
        countDroppedFragment(r);
        return;
    }
    unsigned char timestamp[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    memset(timestamp, 0, sizeof(timestamp));
    if (c->timestampValid) memcpy(timestamp, &c->timestamp, sizeof(c->timestamp));
    const VRAKBuffer fragmentData = {static_cast<int32_t>(length), const_cast<char *>(f.fragmentData)};
    if (!COMMENDFragmentedSampleTable_addFragments(r.table(), &f.sn, f.fragmentStartingNumber, f.fragmentsInSubmessage,
                                                   &fragmentData, c->timestampValid ? timestamp : nullptr)) {
        countDroppedFragment(r);
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Fragments");
        return;
    }
    ++r.reader().received_fragment_count;
    ++r.pair().received_fragment_count;
    count(r.reader().received_sample_bytes, r.bytes);
    count(r.pair().received_sample_bytes, r.bytes);

    VRAKBuffer data = {0, nullptr}, params = {0, nullptr};
    int32_t hasParams = 0, hasInfo = 0;
    unsigned char info[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    if (!COMMENDFragmentedSampleTable_getData(r.table(), &f.sn, &data, &hasParams, &params, &hasInfo, info)) return;
    count(r.reader().received_sample_count, 1);
    count(r.pair().received_sample_count, 1);
    ++r.reader().reassembled_sample_count;
    ++r.pair().reassembled_sample_count;
    if (data.length < 4 && (c->submessageFlags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0) {
        BER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, data.length, 4);
        /* Never deliverable: the entry goes rather than hold table space. */
        (void)COMMENDFragmentedSampleTable_removeSample(r.table(), &f.sn, 1);
        if (order > 0) advance(r, f.sn, f.sn);
        return;
    }
    const VRAKBuffer *qos = hasParams ? &params : &f.inlineQos;
    const uint8_t flags = r.t->reader->localReader.sampleFlagsAreFragFlags
                              ? static_cast<uint8_t>(c->submessageFlags | (hasParams ? MIG_RTPS_DATA_FLAG_Q : 0))
                              : COMMENDReaderReceive_reassembledFlags(c->submessageFlags, hasParams);
    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    COMMENDReaderReceive_setSample(&sample, c, &f.sn, &f.secondSn, flags, &data, qos, &qosStream);
    sample.keyHash.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    const uint32_t prefix[3] = {__builtin_bswap32(c->sourceGuidPrefix.hostId),
                                __builtin_bswap32(c->sourceGuidPrefix.appId),
                                __builtin_bswap32(c->sourceGuidPrefix.instanceId)};
    memcpy(sample.keyHash.value, prefix, sizeof(prefix));
    if (hasInfo) {
        memcpy(&sample.sourceTimestamp, info, sizeof(sample.sourceTimestamp));
        sample.sourceTimestampCopy = sample.sourceTimestamp;
        sample.hasSourceTimestamp = 1;
    }
    sample.reassembled = 1;

    if (!r.outOfOrder()) {
        VRAKSequenceNumber base;
        if (lossBase(r, s.lastReceivedSn, plus(f.sn, 1), &base)) {
            const uint32_t lost = COMMENDReaderReceive_lossCount(&base, &f.sn);
            if (lost != 0) {
                callLostData(r, f.sn, lost);
                purgeBefore(r, f.sn);
            }
        }
    }
    callNewData(r, &sample);
    BER_DEBUG(worker, "%s: reader oid 0x%x fully received sn (%#010X,%08X)\n", r.t->key->readerObjectId, f.sn.high,
              f.sn.low);
    if (r.outOfOrder()) {
        const int32_t existed = acceptOutOfOrder(r, f.sn);
        if (existed > 0) {
            BER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                "fragmented sample SN (%d, %u) to out-of-order accepted sequence number list, "
                                "already exists",
                                f.sn.high, f.sn.low);
        }
    }
    (void)COMMENDFragmentedSampleTable_removeSample(r.table(), &f.sn,
                                                    r.t->reader->localReader.externalDataPool ? 0 : 1);
    if (order > 0) {
        advance(r, f.sn, f.sn);
        r.pair().last_committed_sample_sequence_number = f.sn;
    }
}

/* COMMENDBeReaderService_processSubmessage whole, in line in it and in
 * COMMENDBeReaderService_onSubmessage, which runs it per submessage. */
[[gnu::always_inline]] inline void processTarget(const COMMENDBeReaderReceiveTarget *target,
                                                 MIGInterpreterContext *context, const ORXNtpTime *receptionTime,
                                                 int32_t submessageSize, VRAKWorker *worker) noexcept
{
    if (target == nullptr || context == nullptr || target->remoteWriterState->sampleListener == nullptr) return;
    const int32_t secure = target->readerState->secure;
    if (secure && !context->insideDecodedSubmessage) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_REMOTE, worker, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                            "received unprotected submessage on a secure DataReader");
        return;
    }
    if (!secure && context->insideDecodedSubmessage) {
        BER_INPUT_PARAM_LOG(ORX_LOG_BIT_REMOTE, worker, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                            "received protected submessage on an insecure DataReader");
        return;
    }
    const Receive r = {target, context, receptionTime, static_cast<uint64_t>(submessageSize < 0 ? 0 : submessageSize),
                       worker};
    /* DATA, what most submessages are, before the switch's range tests. */
    if (context->submessageId == MIG_RTPS_DATA) [[likely]] {
        onData(r);
        return;
    }
    switch (context->submessageId) {
    case MIG_RTPS_HEARTBEAT:
    case MIG_RTPS_HEARTBEAT_BATCH:
    case MIG_RTPS_HEARTBEAT_SESSION: onHeartbeat(r); break;
    case MIG_RTPS_GAP: onGap(r); break;
    case MIG_RTPS_DATA:
    case MIG_RTPS_DATA_SESSION:
    case MIG_RTPS_DATA_BATCH: onData(r); break;
    case MIG_RTPS_DATA_FRAG:
    case MIG_RTPS_DATA_FRAG_SESSION: onFragments(r); break;
    default: break;
    }
}

} // namespace

void COMMENDBeReaderService_processSubmessage(const struct COMMENDBeReaderReceiveTarget *target,
                                              struct MIGInterpreterContext *context,
                                              const struct ORXNtpTime *receptionTime, int32_t submessageSize,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    processTarget(target, context, receptionTime, submessageSize, worker);
}

int32_t COMMENDBeReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                            struct MIGInterpreterContext *context,
                                            const struct ORXNtpTime *receptionTime,
                                            const struct MIGInterpreterListenerStorage *storage, int32_t submessageSize,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    auto *service = reinterpret_cast<COMMENDBeReaderService *>(reinterpret_cast<char *>(listener) -
                                                               offsetof(COMMENDBeReaderService, listener));
    COMMENDReaderTablesReceive r;
    if (!COMMENDReaderTables_openReceive(&service->base, &steps::kBeReaderTablesKind, &service->tableObjects, storage,
                                         context, &r, "COMMENDBeReaderService_onSubmessage", worker)) {
        return 0;
    }
    const ORXNtpTime now = COMMENDReaderTables_receptionTimeInline(&service->base, receptionTime);
    const COMMENDBeReaderReceiveTarget target = {
        static_cast<const COMMENDBeReaderRO *>(r.readerRO), static_cast<COMMENDBeReaderRW *>(r.readerRW),
        reinterpret_cast<const COMMENDBeRemoteWriterKey *>(r.key),
        static_cast<const COMMENDBeRemoteWriterRO *>(r.pairRO), static_cast<COMMENDBeRemoteWriterRW *>(r.pairRW)};
    processTarget(&target, context, &now, submessageSize, worker);
    COMMENDReaderTables_closeReceiveInline(&r);
    return 1;
}
