/* What the two halves of the reliable reader's receive path share: the
 * data half (DATA kinds, DATA_FRAG kinds, GAP; SrReaderServiceReceive.cpp)
 * and the heartbeat half (HEARTBEAT kinds, HEARTBEAT_FRAG,
 * HEARTBEAT_VIRTUAL, APP_ACK_CONF and the immediate answer;
 * SrReaderServiceHeartbeat.cpp).
 *
 * One submessage is handled with a ReceiveState on the receive thread's
 * stack: both records are open (remote writer first, then its reader) for
 * the whole call, so everything below runs inside the reader record's
 * exclusive area. A handler returns how the submessage ends (ReceiveExit);
 * COMMENDSrReaderService_onSubmessage runs the exit steps.
 */
#ifndef commend_srr_SrReaderServiceReceive_impl_h
#define commend_srr_SrReaderServiceReceive_impl_h

#include "commend/srr/SrReaderService_impl.h"
#include "osapi/utility/RateLimiter.h"

/* Lines caused by a peer's submessage share the rate limit of malformed
 * input, so a hostile writer cannot flood the log. */
#define SRR_INPUT_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                \
    ORXLog_malformedInputMsg(COMMENDLog, COMMEND_SUBMODULE_MASK_SRR, (LEVEL), COMMEND_SUBMODULE_MASK_SRR, (WORKER),    \
                             (METHOD), (TMPL), ##__VA_ARGS__)
#define SRR_INPUT_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                  \
    ORXLog_malformedInputParamMsg(COMMENDLog, COMMEND_SUBMODULE_MASK_SRR, (LEVEL), COMMEND_SUBMODULE_MASK_SRR,         \
                                  (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::commend::detail {

/* The method name of the receive path's log lines. */
constexpr const char *RECEIVE_METHOD = "COMMENDSrReaderService_onSubmessage";
/* The base of the window a writer's first batched submessage starts. */
constexpr VRAKSequenceNumber FIRST_BATCH_SN = {0, 1};

/* Sequence numbers of the receive path: a before b (high word signed
 * first), sn + n in the 64-bit image, the unknown {-1, 0xFFFFFFFF} and 0. */
inline bool rxBefore(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b) < 0;
}
inline VRAKSequenceNumber rxPlus(const VRAKSequenceNumber &sn, int64_t n) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)n);
}
inline bool rxUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }
inline bool rxZero(const VRAKSequenceNumber &sn) noexcept { return sn.high == 0 && sn.low == 0; }
/* A sample's sequence number on the wire: at least 1 (the high word is
 * then not negative). */
inline bool rxValidSn(const VRAKSequenceNumber &sn) noexcept { return sn.high > 0 || (sn.high == 0 && sn.low != 0); }

/* How a submessage ends. */
enum class ReceiveExit {
    NOTIFY,        /* onRemoteWriterActive when this submessage reactivated the writer; prune */
    NOTIFY_ALWAYS, /* onRemoteWriterActive in any case; prune */
    PRUNE,         /* prune only */
    DROP,          /* neither */
};

struct ReceiveState {
    COMMENDSrReaderService *service;
    MIGInterpreterContext *context;
    VRAKWeakReference writerWR; /* the remote writer record (the ACK-once event's cookie) */
    const COMMENDSrReaderServiceRemoteWriterKey *key;
    const COMMENDSrReaderServiceRemoteWriterRO *writerRO;
    COMMENDSrReaderServiceRemoteWriterRW *writer;
    const COMMENDSrReaderServiceReaderRO *readerRO;
    COMMENDSrReaderServiceReaderRW *reader;
    ORXNtpTime now;
    int64_t bytes; /* the submessage's size, for the byte counters */
    bool pruned;   /* the reassembly table was pruned during this submessage */
    VRAKWorker *worker;
};

/* ---- Shared steps -------------------------------------------------------------------- */

/* Adds amount to a counter pair of the reader's and of the writer's
 * statistics (the member pointers name the pair in each record). */
inline void countBoth(ReceiveState &r, COMMENDStatisticsCounterPair COMMENDLocalReaderStatistics::*reader,
                      COMMENDStatisticsCounterPair COMMENDMatchedPublicationStatistics::*writer,
                      int64_t amount) noexcept
{
    COMMENDStatisticsCounterPair_add(&(r.reader->statistics.*reader), amount);
    COMMENDStatisticsCounterPair_add(&(r.writer->statistics.*writer), amount);
}
/* The first SN of the window whose bit is clear, base + bit count when every
 * bit is set (*full then true). */
VRAKSequenceNumber firstClearSn(const COMMENDBitmap &bitmap, bool *full) noexcept;
/* moveBaseToFirstClear past its two in-line cases: the search for the
 * first clear bit and the general shift. */
bool moveBaseToSearchedFirstClear(ReceiveState &r, const char *method) noexcept;
/* Moves the base to the first clear bit; false (logged) when it cannot. */
inline bool moveBaseToFirstClear(ReceiveState &r, const char *method) noexcept
{
    /* The base's own bit clear: the base is the first clear SN already, as
     * after every submessage that changed nothing, such as a HEARTBEAT of a
     * flow with nothing missing. */
    const COMMENDBitmap &bitmap = r.writer->receivedBitmap;
    if (!COMMENDBitmap_isBaseBitSet(&bitmap)) return true;
    /* The base's bit set and the next one clear, as after the next
     * expected DATA of a flow with nothing missing or the repair of the
     * first missing number: the base moves to its next without the search
     * and the general shift. */
    if (COMMENDBitmap_shiftPastBaseBit(&r.writer->receivedBitmap)) return true;
    return moveBaseToSearchedFirstClear(r, method);
}
/* In batch mode, drops the batch infos the base passed and advances the
 * next virtual SN. */
void releaseBatchInfos(ReceiveState &r) noexcept;
/* The reserved count of a commit or loss report: the virtual SNs still
 * missing in batch mode, else the clear bits up to the highest reserved SN. */
int32_t commitReservedCount(ReceiveState &r) noexcept;
/* last_committed_sample_sequence_number and uncommitted_sample_count. */
void updateCommitted(ReceiveState &r) noexcept;
/* The sample listener's onCommitData and onLostData. */
void callCommitData(ReceiveState &r, int32_t reservedCount) noexcept;
void callLostData(ReceiveState &r, int32_t reservedCount, int32_t lostCount) noexcept;
/* A fragmented sample the reader cannot reassemble counts as received: its
 * bit is set (an SN outside the window is left alone), the base moves to the
 * first clear bit and what became contiguous is committed. false (logged)
 * when the base cannot move. */
bool giveUpSn(ReceiveState &r, const VRAKSequenceNumber &sn) noexcept;
/* Whether a fragmented sample's number may change the reader: a valid
 * number whose bit is inside the window and clear, while the writer has a
 * place (no start position pending, no batch mode before its first
 * HEARTBEAT). A DATA_FRAG and a HEARTBEAT_FRAG are held to it alike. */
bool fragmentSnOpen(const ReceiveState &r, const VRAKSequenceNumber &sn) noexcept;
/* The window a submessage is checked against before it changes anything:
 * the writer's own, or for a writer's first batched submessage (batch set,
 * batch mode not entered yet) the fresh window enterBatchMode would start,
 * built in *fresh as a view (no words of its own, nothing received) that
 * changes nothing of the writer. */
const COMMENDBitmap &windowMet(const ReceiveState &r, bool batch, COMMENDBitmap *fresh) noexcept;
/* A batched submessage (DATA_BATCH, HEARTBEAT_BATCH) puts the writer in
 * batch mode; the first one also resets the window to base 1. false
 * (logged) when the batch resources cannot be made. Called only once the
 * submessage passed every check, against windowMet's window. */
bool enterBatchMode(ReceiveState &r) noexcept;
/* Removes the reassembly entries below the base (once per submessage). */
void pruneFragments(ReceiveState &r) noexcept;

/* ---- The heartbeat half -------------------------------------------------------------- */

ReceiveExit receiveHeartbeat(ReceiveState &r) noexcept;
ReceiveExit receiveHeartbeatFrag(ReceiveState &r) noexcept;
ReceiveExit receiveHeartbeatVirtual(ReceiveState &r) noexcept;
ReceiveExit receiveAppAckConf(ReceiveState &r) noexcept;

} // namespace zeph::commend::detail

#endif /* commend_srr_SrReaderServiceReceive_impl_h */
