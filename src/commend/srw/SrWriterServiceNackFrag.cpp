/* NACK_FRAG of the reliable writer: a remote reader asks for missing
 * fragments of one sample it received as DATA_FRAGs. The request is
 * checked, counted, suppressed when it repeats too soon, then answered at
 * once (COMMENDSrWriterService_sendRepairDataFragments) or queued on the
 * reader's nackFragList for the resend event.
 *
 * Peers fill the fragments-to-send pool, so it has a maximum (the service
 * property's fragmentsToSendNodeMax): a request that finds it exhausted is
 * merged into a waiting entry of the same sample when it fits one, and is
 * dropped otherwise; the reader asks again with its next NACK_FRAG.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include <initializer_list>

#include "cdr/stream/Stream.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/srw/SrWriterServiceTiming.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "mig/interpreter/Interpreter.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::commend::detail;

namespace {

// Both names serve the helpers too: srwFragQueue logs under the first, the send, GAP, heartbeat
// and job helpers under the second, so a log line names the entry point and not the helper.
constexpr const char *kNackFragMethod = "COMMENDSrWriterService_onNackFrag";
constexpr const char *kFragmentsMethod = "COMMENDSrWriterService_sendRepairDataFragments";

// Stores the 16-bit value 1 and looks at its first byte in memory: 1 on a little-endian host, 0 on
// a big-endian one.
bool srwFragHostIsLittleEndian() noexcept
{
    const uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

// Reads through memcpy because the body pointer comes out of a received message and need not be
// aligned for a 32-bit load. The caller has already checked that four bytes are there.
uint32_t srwFragReadWord(const char *at, bool byteSwap) noexcept
{
    uint32_t w;
    memcpy(&w, at, 4);
    return byteSwap ? __builtin_bswap32(w) : w;
}

/* now - then as a duration, zero when the clock went back. */
ORXNtpTime srwFragElapsed(const ORXNtpTime &now, const ORXNtpTime &then) noexcept
{
    // The subtraction runs only when now is later than then, so a clock step backwards gives {0,
    // 0} and not a negative or huge duration.
    ORXNtpTime elapsed = {0, 0};
    if (ORXNtpTime_compare(&now, &then) > 0) ORXNtpTime_subtract(&elapsed, &now, &then);
    return elapsed;
}

/* Adds the requested fragments of `more` to an entry's set: the union of
 * both when it spans at most 256 numbers (false otherwise, nothing
 * changed). Requests accumulate; none clears another's bits. */
bool srwFragUnion(MIGRtpsBitmap *entry, const MIGRtpsBitmap &more) noexcept
{
    VRAKSequenceNumber lo, hi, moreLo, moreHi;
    // An empty request counts as merged, so the caller takes it as done and adds no entry for it.
    if (!MIGRtpsBitmap_getFirstBit(&more, &moreLo, 1)) return true; /* nothing asked */
    (void)MIGRtpsBitmap_getLastBit(&more, &moreHi, 1);
    // An entry without a set bit has no range to combine; it simply takes over the base and bits
    // of the request.
    if (!MIGRtpsBitmap_getFirstBit(entry, &lo, 1)) {
        MIGRtpsBitmap_copy(entry, &more, more.bitCount);
        return true;
    }
    (void)MIGRtpsBitmap_getLastBit(entry, &hi, 1);
    // From here lo and hi cover the set bits of both sets, not their bases or bit counts, so clear
    // bits at either edge do not widen the span.
    if (snCompare(moreLo, lo) < 0) lo = moreLo;
    if (snCompare(moreHi, hi) > 0) hi = moreHi;
    // Both ends are included, hence the + 1: requested bits from 10 to 20 give a span of 11. With
    // 0 to 9 in the entry and 250 to 259 in the request the span is 260, which one bitmap cannot
    // hold, so the merge is refused.
    const uint64_t span = VRAKSequenceNumber_toBits(&hi) - VRAKSequenceNumber_toBits(&lo) + 1;
    if (span > MIG_RTPS_BITMAP_BITS_MAX) return false;
    // The result is built in a separate bitmap because the loop below still reads the entry's
    // bits; the entry is overwritten only once both sets have been copied.
    MIGRtpsBitmap merged;
    memset(&merged, 0, sizeof merged);
    merged.base = lo;
    merged.bitCount = (int32_t)span;
    for (const MIGRtpsBitmap *from : {(const MIGRtpsBitmap *)entry, &more}) {
        for (int32_t i = 0; i < from->bitCount && i < MIG_RTPS_BITMAP_BITS_MAX; ++i) {
            // Bits are numbered from the most significant end of each word: i = 33 is word 1, mask
            // 0x40000000. The test on bitCount keeps bits outside the set's declared length from
            // being taken as requests.
            if (from->bits[i / 32] & (0x80000000u >> (i % 32))) {
                // Bits are carried over by absolute number, since the same number sits at a
                // different index once the base has moved down to lo.
                const VRAKSequenceNumber n = snAdd(from->base, i);
                MIGRtpsBitmap_setBit(&merged, &n, 1);
            }
        }
    }
    *entry = merged;
    return true;
}

/* Queues the request on the reader's list: merged into the waiting entry of
 * the sample whose fragment window (256 numbers) it shares, else a new
 * entry right after the sample's first one, or at the end. With the pool
 * exhausted it is merged into any entry of the sample that can hold it, or
 * dropped. */
bool srwFragQueue(COMMENDSrWriterService *service, COMMENDSrWriterServiceRemoteReaderRW *reader,
                  const VRAKSequenceNumber &sn, const MIGRtpsBitmap &fragments) noexcept
{
    // Remembers where the sample's entries begin in the list, which decides below where a new
    // entry is linked in.
    COMMENDSrWriterServiceFragmentsToSendNode *firstOfSample = nullptr;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&reader->nackFragList); n != nullptr; n = n->next) {
        auto *entry = (COMMENDSrWriterServiceFragmentsToSendNode *)n;
        if (snCompare(entry->sn, sn) != 0) continue;
        if (firstOfSample == nullptr) firstOfSample = entry;
        // Bases fall in the same window when they agree above their low 8 bits: 300 and 500 both
        // give 1, while 250 gives 0 and 260 gives 1. The union can still fail inside a window, as
        // bits reach up to 255 past a base; the search then goes on to the next entry.
        if ((entry->fragments.base.low >> 8) == (fragments.base.low >> 8) &&
            entry->fragments.base.high == fragments.base.high && srwFragUnion(&entry->fragments, fragments)) {
            return true;
        }
    }
    // A node is taken from the pool only after the search found nothing to merge with, so a reader
    // repeating a request for the same window does not use up more nodes.
    auto *entry =
        (COMMENDSrWriterServiceFragmentsToSendNode *)VRAKFastBufferPool_getBuffer(service->fragmentsToSendNodePool);
    if (entry == nullptr) {
        // The second pass drops the window condition and tries each entry of the sample. Short
        // sets at bases 250 and 260 were kept apart above, yet their union fits in 256 numbers and
        // is accepted here.
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&reader->nackFragList); n != nullptr; n = n->next) {
            auto *waiting = (COMMENDSrWriterServiceFragmentsToSendNode *)n;
            if (snCompare(waiting->sn, sn) == 0 && srwFragUnion(&waiting->fragments, fragments)) return true;
        }
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, kNackFragMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                      "fragments to send node buffer");
        // Nothing has been linked or changed at this point; the caller sees false and posts no
        // resend event for the request.
        return false;
    }
    // Pool buffers are reused, so the links and the bitmap are cleared before anything is filled
    // in. The order matters: clearing later would wipe the copied fragments.
    memset(entry, 0, sizeof *entry);
    MIGRtpsBitmap_copy(&entry->fragments, &fragments, fragments.bitCount);
    entry->sn = sn;
    // Linking in before the successor of the sample's first entry keeps the entries of one sample
    // together. With A1, A2, B1 waiting, a new entry for A gives A1, A3, A2, B1. Without a
    // successor the first entry is the last of the list, and adding to the back has the same
    // effect.
    VRAKInlineListNode *after = firstOfSample != nullptr ? firstOfSample->node.next : nullptr;
    if (after != nullptr) {
        VRAKInlineList_addNodeBeforeEA(&reader->nackFragList, &entry->node, after);
    } else {
        VRAKInlineList_addNodeToBackEA(&reader->nackFragList, &entry->node);
    }
    return true;
}

} // namespace

namespace zeph::commend::detail {

// Raises the writer's sample keep duration by one step and tells the listener. Returns false only
// when the listener has no callback or the callback fails; the new duration stays stored in that
// case.
bool growKeepDuration(const COMMENDSrWriterServiceWriterRO *writerRO, COMMENDSrWriterServiceWriterRW *w,
                      const ORXNtpTime *now, const char *method, VRAKWorker *worker) noexcept
{
    // Both times move forward before the test for the maximum, so that a writer already at its
    // maximum also waits a full update interval before the next attempt.
    ORXNtpTime_add(&w->keepDurationCheckTime, now, &w->minSampleKeepDuration);
    ORXNtpTime_add(&w->nextKeepDurationUpdateTime, now, &w->keepDurationUpdateInterval);
    // At the maximum there is nothing to change, so the listener is not called.
    if (ORXNtpTime_compare(&w->sampleKeepDuration, &w->maxSampleKeepDuration) >= 0) return true;
    COMMENDSrWriterService_scaleDuration(&w->sampleKeepDuration, &w->sampleKeepDuration, w->keepDurationIncreaseFactor);
    // One scaling step can overshoot: 8 s scaled by 1.5 is 12 s, which a maximum of 10 s cuts back
    // to 10 s. The listener below is given the value after this cut.
    if (ORXNtpTime_compare(&w->sampleKeepDuration, &w->maxSampleKeepDuration) > 0) {
        w->sampleKeepDuration = w->maxSampleKeepDuration;
    }
    const COMMENDWriterSampleListener *l = w->sampleListener;
    if (l->onKeepDurationChange == nullptr ||
        !l->onKeepDurationChange(l, writerRO->localWriter.writerCookie, &w->sampleKeepDuration, now, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "onKeepDurationChange");
        return false;
    }
    return true;
}

// Runs in the order of its numbered steps. Parsing and checking come first and return without
// assigning to the reader; the count, the statistics and the reader's state follow; the answer
// comes last. A new check that can reject a malformed request belongs before step 3, otherwise a
// bad message would use up a count.
void onNackFrag(ReceivedSubmessage &m) noexcept
{
    VRAKWorker *const worker = m.worker;
    const COMMENDSrWriterServiceWriterRO *wro = m.writerRO;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    /* 1. A writer without message-size limits cannot send fragments. */
    if (wro->localWriter.minMaxMessageSize == 0) {
        // Without the limits there is no size to cut fragments to, so the request ends before the
        // body is even read.
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kNackFragMethod, ORX_LOG_ANY_FAILURE_s,
                "send repair fragments. Not supported by this writer.");
        return;
    }
    /* 2. writerSN and the fragment set, every length checked against the
     * body. */
    const bool byteSwap = ((m.context->submessageFlags & 1u) != 0) != srwFragHostIsLittleEndian();
    const char *body = m.context->submessageBody;
    // A negative length becomes 0 before the conversion; taken as unsigned it would pass the size
    // test below as a huge value.
    const uint32_t length = m.context->submessageLength < 0 ? 0u : (uint32_t)m.context->submessageLength;
    // The sequence number takes 8 bytes, and this test also keeps length - 8, the limit handed to
    // the bitmap deserializer, from wrapping.
    if (body == nullptr || length < 8) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kNackFragMethod, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "writerSN");
        return;
    }
    VRAKSequenceNumber sn;
    // The high word is signed and the low word unsigned, so a negative number on the wire shows up
    // as high < 0 and is refused below.
    sn.high = (int32_t)srwFragReadWord(body, byteSwap);
    sn.low = srwFragReadWord(body + 4, byteSwap);
    // The deserializer takes a non-const cursor and moves it past the bitmap; the count is read
    // from where it stops.
    char *cursor = const_cast<char *>(body) + 8;
    MIGRtpsBitmap fragments;
    memset(&fragments, 0, sizeof fragments);
    if (!MIGRtpsFragmentBitmap_deserialize(&fragments, &cursor, length - 8, byteSwap ? 1 : 0)) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kNackFragMethod, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "missing bitmap");
        return;
    }
    /* A request for a number the writer never wrote, or for fragments
     * below the first, is malformed: nothing of the reader changes. */
    const bool legacy = m.readerRO->legacyPeer != 0;
    // Valid numbers run from 1 to lastSn. For a peer that is not legacy a fragment base of 0 is
    // refused as well, because step 5 subtracts 1 from it. A legacy peer's base is used as
    // received, so 0 is valid there.
    if (sn.high < 0 || (sn.high == 0 && sn.low == 0) || snCompare(sn, w->lastSn) > 0 ||
        (!legacy && fragments.base.high == 0 && fragments.base.low == 0)) {
        ORXLog_malformedInputParamMsg(COMMENDLog, COMMEND_SUBMODULE_MASK_SRW, ORX_LOG_BIT_WARNING,
                                      COMMEND_SUBMODULE_MASK_SRW, worker, kNackFragMethod,
                                      ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                      "NACK_FRAG writer sequence number (%d,%u), last written (%d,%u), first "
                                      "fragment %u",
                                      sn.high, sn.low, w->lastSn.high, w->lastSn.low, fragments.base.low);
        return;
    }
    /* 3. The count. */
    const uint32_t used = (uint32_t)(cursor - body);
    // If the cursor went beyond the body, left becomes 0 instead of wrapping, and the request is
    // refused as too short.
    const uint32_t left = used <= length ? length - used : 0;
    if (left < 4) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kNackFragMethod, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int)left, 4);
        return;
    }
    const int32_t count = (int32_t)srwFragReadWord(cursor, byteSwap);
    // The difference is taken in unsigned arithmetic and read as signed, so the order survives a
    // wrap. With 0x7FFFFFFF stored, a count of 0x80000000 gives -1 and is newer; with 5 stored,
    // another 5 gives 0 and is ignored. acceptNextNackFragCount skips the comparison.
    if (!r->acceptNextNackFragCount && (int32_t)((uint32_t)r->lastNackFragCount - (uint32_t)count) >= 0) {
        return; /* not newer */
    }
    if (!srwCountFromReader(m, (uint32_t)r->lastNackFragCount, (uint32_t)count, "NACK_FRAG", kNackFragMethod)) return;
    // The permission to take any count holds for one request: the count stored next becomes the
    // reference for those that follow.
    r->acceptNextNackFragCount = 0;
    r->lastNackFragCount = count;
    srwHeartbeatAnswered(r);
    /* 4. Statistics. */
    const int64_t bytes = m.length < 0 ? 0 : m.length;
    // The writer's totals and the reader's own are kept side by side. Requests suppressed further
    // down are included, since counting happens before that decision; malformed and repeated
    // counts are not.
    w->statistics->received_nack_fragment_count =
        COMMENDSrWriterServiceStatistics_addSaturated(w->statistics->received_nack_fragment_count, 1);
    w->statistics->received_nack_fragment_bytes =
        COMMENDSrWriterServiceStatistics_addSaturated(w->statistics->received_nack_fragment_bytes, bytes);
    r->statistics->received_nack_fragment_count =
        COMMENDSrWriterServiceStatistics_addSaturated(r->statistics->received_nack_fragment_count, 1);
    r->statistics->received_nack_fragment_bytes =
        COMMENDSrWriterServiceStatistics_addSaturated(r->statistics->received_nack_fragment_bytes, bytes);
    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
        m.service, r, COMMEND_SRW_STATS_NACK_FRAG_RECEIVED, bytes, 0, 0, m.worker);
    /* 5. Fragment numbers count from 1 on the wire, from 0 here. */
    if (!legacy) fragments.base = snAdd(fragments.base, -1);
    // For a peer that is not legacy, base 1 on the wire is 0 from here on. The steps below, the
    // queue and the repair functions all use numbering from 0.
    const uint64_t base = VRAKSequenceNumber_toBits(&fragments.base);
    /* 6. Progress. */
    const bool progress =
        !(wro->inactivateNonprogressingReaders && base == r->lastNackFragBase && snCompare(sn, r->lastNackFragSn) <= 0);
    // With inactivateNonprogressingReaders set, a request shows no progress when its base is the
    // last one and its sample is not a later one. After sample 7 with base 0, the same again is no
    // progress, while sample 7 with base 64 or sample 8 with base 0 is. Only the base is compared,
    // not the bits. With the option off, every request counts as progress.
    if (progress) r->heartbeatsWithoutProgress = 0;
    /* 7. Keep duration. */
    if (w->noPositiveAckReaderCount != 0 && w->adaptiveSampleKeepDuration && !r->lateJoinerHeartbeatNeeded &&
        ORXNtpTime_compare(m.now, &w->nextKeepDurationUpdateTime) > 0 &&
        !growKeepDuration(wro, w, m.now, kNackFragMethod, m.worker)) {
        // The request goes unanswered when the keep duration could not be raised. Its count is
        // already taken, so the reader gets its answer from a later NACK_FRAG with a higher count.
        return;
    }
    /* 8. Suppression of a repeat that comes too soon. */
    if (snCompare(sn, r->lastNackFragSn) == 0 && base == r->lastNackFragBase) {
        // Only a request with the same sample and the same base can be suppressed. With a
        // suppression duration of 500 ms, a repeat 200 ms after the last repair is dropped and one
        // after 600 ms goes on. A clock that went back gives zero elapsed time, which suppresses
        // unless the configured duration is zero.
        const ORXNtpTime elapsed = srwFragElapsed(*m.now, r->lastFragmentRepairTime);
        if (ORXNtpTime_compare(&elapsed, &w->nackSuppressionDuration) < 0) {
            SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kNackFragMethod, ORX_LOG_EMPTY_TEMPLATE,
                          "NACK_FRAG suppressed. nack_suppression_duration is configured to %lld.%09u seconds. "
                          "Elapsed time since last repair is %lld.%09u seconds.",
                          (long long)w->nackSuppressionDuration.sec,
                          (unsigned)(((uint64_t)w->nackSuppressionDuration.frac * 1000000000u) >> 32),
                          (long long)elapsed.sec, (unsigned)(((uint64_t)elapsed.frac * 1000000000u) >> 32));
            return;
        }
    }
    /* 9. */
    r->lastNackFragSn = sn;
    r->lastNackFragBase = base;
    /* 10. A silent reader that asks again is active. */
    if (progress && !(r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE)) {
        // The flag and the two counters change together, so that the reader moves from one count
        // to the other once; with the flag set, the next request does not move it again.
        r->readerStateFlags |= COMMEND_SRW_READER_STATE_ACTIVE;
        ++w->activeRemoteReaderCount;
        --w->inactiveRemoteReaderCount;
        if (w->activityListener->onRemoteReaderActive != nullptr) {
            (void)w->activityListener->onRemoteReaderActive(w->activityListener, m.readerRO, m.worker);
        }
    }
    /* 11. At once, or later through the resend event. */
    ORXNtpTime fire = {0, 0};
    // onStateRequest receives both times for filling in; only fire is used afterwards, as the time
    // of the resend event.
    ORXNtpTime snooze = {0, 0};
    const COMMENDWriterActivityListener *activity = w->activityListener;
    // Without an onStateRequest callback the answer is immediate.
    const int32_t delayed = activity->onStateRequest != nullptr
                                ? activity->onStateRequest(activity, &fire, &snooze, m.now, m.readerRO, m.worker)
                                : 0;
    if (delayed) {
        // The request is put on the list before the event is posted, so it is there whenever the
        // event fires. If it could not be queued there is nothing to wake up for, and no event is
        // posted.
        if (!srwFragQueue(m.service, r, sn, fragments)) return;
        COMMENDSrWriterServiceResendEventStorage storage;
        // The storage is handed to postEvent as a block of bytes with its size, so it is cleared
        // in full, padding included.
        memset(&storage, 0, sizeof storage);
        storage.writerOid = m.readerKey->writerOid;
        // The event refers to the reader by weak reference and not by pointer, because the reader
        // may be removed before the event fires.
        storage.remoteReaderWR = m.readerWR;
        // The event carries no bitmap: the requested fragments wait on the reader's nackFragList.
        storage.nackBitmap = nullptr;
        if (!postEvent(m.service, &fire, &m.service->resendDataListener, &storage, (int32_t)sizeof storage, nullptr,
                       0)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kNackFragMethod, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                          "Delayed event for repairing missing data fragments");
            return;
        }
        SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kNackFragMethod, ORX_LOG_POST_TEMPLATE, "%s",
                      "Delayed event for repairing missing data fragments");
        return;
    }
    // A return of 0 alone is no error. With handled set, the request was dropped or put off on
    // purpose and already logged where needed; only 0 together with handled at 0 is reported
    // below.
    int32_t handled = 0;
    // Starts at 0 so that an immediate answer has the whole byte budget of one response to itself.
    int64_t repaired = 0;
    if (!COMMENDSrWriterService_sendRepairDataFragments(m.service, &handled, w, r, &fragments, m.destinations,
                                                        &repaired, nullptr, wro, m.readerRO, &m.readerWR, m.readerKey,
                                                        &sn, m.now, m.worker) &&
        !handled) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kNackFragMethod, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "Data fragment repairs");
    }
}

} // namespace zeph::commend::detail

namespace {

/* The pieces of one fragment repair. */
struct SrwFragRepair {
    COMMENDSrWriterService *service;
    // Configuration that repairs only read: endianness, encapsulation index, push mode. What
    // changes, such as the heartbeat count, the statistics and the byte budget, is reached through
    // wrw.
    const COMMENDSrWriterServiceWriterRO *wro;
    COMMENDSrWriterServiceWriterRW *wrw;
    // Gives the two identities used in each submessage: the GUID of the reader addressed and the
    // object id of the writer.
    const COMMENDSrWriterServiceRemoteReaderKey *rkey;
    COMMENDSrWriterServiceRemoteReaderRW *rrw;
    // Cursor on the locator table, started by COMMENDSrWriterService_sendRepairDataFragments. It
    // is borrowed, so this struct must not outlive that call.
    VRAKCursor *locators;
    // One time for the whole repair, so the log lines and the stored heartbeat time agree.
    const ORXNtpTime *now;
    VRAKWorker *worker;
};

// Adds a HEARTBEAT to the message the caller has begun; the caller finishes that message whether
// this succeeds or not. logFormat must take five values in this order: the high and low words of
// the first number, the high and low words of the last, and the count.
bool srwFragHeartbeat(SrwFragRepair &f, const char *logFormat) noexcept
{
    VRAKWorker *const worker = f.worker;
    VRAKSequenceNumber highest = {0, 0};
    VRAKSequenceNumber highestVirtual = {0, 0};
    LazyCursor locators(f.locators);
    // The upper end of the HEARTBEAT is the highest number announced as computed for this reader,
    // not the writer's lastSn.
    if (!COMMENDSrWriterService_getHighestSnAnnounced(&highest, &highestVirtual, f.wro->pushOnWrite, f.wrw, locators,
                                                      f.rrw)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                      "Highest SN announced");
        return false;
    }
    // The increment goes through unsigned arithmetic, so that 0x7FFFFFFF wraps without signed
    // overflow. It comes before the HEARTBEAT is built, so each attempt has its own count, even
    // after a failed one.
    f.wrw->heartbeatCount = (int32_t)((uint32_t)f.wrw->heartbeatCount + 1u);
    if (!MIGGenerator_addHeartbeat(f.service->base.facade->generator, &f.rkey->readerGuid, f.rkey->writerOid,
                                   &f.rrw->securityHandles,
                                   MIGGeneratorHeartbeat_in({.flags = 0,
                                                             .firstSn = &f.wrw->firstSn,
                                                             .lastSn = &highest,
                                                             .secondFirstSn = &f.wrw->firstVirtualSn,
                                                             .secondLastSn = &highestVirtual,
                                                             .count = f.wrw->heartbeatCount,
                                                             .kind = heartbeatKindOf(f.wrw)}),
                                   f.worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "HEARTBEAT");
        return false;
    }
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kFragmentsMethod, ORX_LOG_SENDING_TEMPLATE, logFormat, f.wrw->firstSn.high,
                  f.wrw->firstSn.low, highest.high, highest.low, f.wrw->heartbeatCount);
    // The time and the statistics are updated only once the HEARTBEAT is in the message; both
    // error returns above leave them alone.
    f.rrw->lastRepairHeartbeatTime = *f.now;
    COMMENDSrWriterServiceStatistics_countWriter(f.wrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
    COMMENDSrWriterServiceStatistics_countReader(f.rrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
        f.service, f.rrw, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, 0, f.worker);
    return true;
}

/* The sample is gone: a GAP from it to the next available one and a
 * HEARTBEAT, whatever disableRepairPiggybackHeartbeat says. */
bool srwFragGap(SrwFragRepair &f, const VRAKSequenceNumber &sn, const VRAKSequenceNumber &next,
                COMMENDSrWriterServiceDestinationArray *array, int64_t *bytesRepaired) noexcept
{
    VRAKWorker *const worker = f.worker;
    // Cut to what the caller's array can hold. All of the reader's destinations are taken, with no
    // test on encapsulation as in srwFragSend, because a GAP carries no sample data.
    const uint32_t count = f.rrw->unicastLocatorCount > array->length ? array->length : f.rrw->unicastLocatorCount;
    for (uint32_t i = 0; i < count; ++i) array->destinations[i] = f.rrw->unicastDestinationWR[i];
    if (!beginWriterMessage(f.service, f.wro, f.wrw, f.wro->localWriter.endianness, array->destinations, (int32_t)count,
                            f.worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                      "MIG Message");
        return false;
    }
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kFragmentsMethod, ORX_LOG_EMPTY_TEMPLATE,
                  "[%lld,%u] DataWriter with ObjectId 0x%08X sends GAP for sn [(%d, %u)-(%d, %u)]",
                  (long long)f.now->sec, f.now->frac, f.rkey->writerOid, sn.high, sn.low, next.high, next.low);
    // A GAP covers the numbers from gapStartSn up to the one before the list's base, plus the bits
    // set in the list. With sn 5, next 8 and no bits set, it declares 5, 6 and 7 irrelevant and
    // leaves 8 untouched.
    MIGRtpsBitmap list;
    memset(&list, 0, sizeof list);
    list.base = next;
    int32_t size = 0;
    if (!MIGGenerator_addGap(f.service->base.facade->generator, &size, &f.rkey->readerGuid, f.rkey->writerOid,
                             &f.rrw->securityHandles,
                             MIGGeneratorGap_in({.flags = 0, .gapStartSn = &sn, .gapList = &list}), f.worker)) {
        // The message was begun above, so this early return has to finish it too.
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "GAP");
        (void)MIGGenerator_finishMessage(f.service->base.facade->generator, f.worker);
        return false;
    }
    *bytesRepaired = COMMENDSrWriterServiceStatistics_addSaturated(*bytesRepaired, size);
    COMMENDSrWriterServiceStatistics_countWriter(f.wrw->statistics, COMMEND_SRW_STATS_GAP_SENT, size, 0);
    COMMENDSrWriterServiceStatistics_countReader(f.rrw->statistics, COMMEND_SRW_STATS_GAP_SENT, size, 0);
    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(f.service, f.rrw, COMMEND_SRW_STATS_GAP_SENT,
                                                                           size, 0, 0, f.worker);
    // The result is kept and not returned at once: when the HEARTBEAT fails, the GAP already added
    // still has to go out, and only then does the caller learn of the failure.
    const bool heartbeat = srwFragHeartbeat(f, "Frag-response HB for sn (%d, %u)-(%d, %u), epoch(%d)");
    /* Whatever was added goes out: no message is left open. */
    if (!MIGGenerator_finishMessage(f.service->base.facade->generator, f.worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                      "MIG Message");
        return false;
    }
    return heartbeat;
}

/* The runs of set bits of the fragment set, cut to the byte budget: calls
 * visit(first, count) for each (numbers from 0). false when visit fails or
 * a count does not fit 32 bits.
 *
 * The first fragment of every request goes, whatever the repairs before it
 * in the same pass (the resend event serves the reader's samples first and
 * its waiting requests one after another, with one byte count): a request
 * answered with nothing would still count as served, its repeat would be
 * suppressed, and a fragment larger than the budget would never go. */
template <typename Visit>
bool srwFragForEachRun(const MIGRtpsBitmap &fragments, int64_t fragmentSize, int64_t budget, int64_t *bytesRepaired,
                       bool asynchronous, Visit visit) noexcept
{
    // Works on a copy, since each shift discards the bits already handled and the caller's set
    // must stay as it was.
    MIGRtpsBitmap set = fragments;
    bool firstRun = true; /* of this request */
    while (firstRun || *bytesRepaired < budget) {
        VRAKSequenceNumber first;
        // No bit is left, so the whole request has been visited.
        if (!MIGRtpsBitmap_getFirstBit(&set, &first, 1)) return true;
        MIGRtpsBitmap_shift(&set, &first);
        /* Shifting brings in clear bits: the run ends at the first clear one
         * within the set's count. */
        VRAKSequenceNumber end;
        (void)MIGRtpsBitmap_getFirstBit(&set, &end, 0);
        // end is the first number not asked for. With 3, 4, 5 and 9 requested, the first pass
        // finds first = 3 and end = 6, a run of 3; the second pass finds 9 alone.
        int64_t runLength = (int64_t)(VRAKSequenceNumber_toBits(&end) - VRAKSequenceNumber_toBits(&first));
        int64_t runBytes = runLength * fragmentSize;
        // A run that does not fit is shortened to whole fragments. With a budget of 4000, 1000
        // bytes used and fragments of 1000, a run of 5 is cut to (4000 - 1000) / 1000 = 3. The
        // other two are not visited, as the budget is then spent.
        if (*bytesRepaired + runBytes > budget) {
            // The count of bytes may come in at or above the budget from requests answered earlier
            // in the same pass; the test keeps the difference from going negative.
            runLength = *bytesRepaired < budget ? (budget - *bytesRepaired) / fragmentSize : 0;
            if (runLength == 0) {
                if (!firstRun) {
                    SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, nullptr, kFragmentsMethod, ORX_LOG_EMPTY_TEMPLATE,
                                  "Maximum bytes per NACK response reached (%lld/%lld). Next fragment cannot be "
                                  "repaired.",
                                  (long long)*bytesRepaired, (long long)budget);
                    return true;
                }
                // The first fragment goes regardless of the budget: with a budget of 1000 and
                // fragments of 1500, one fragment is visited and 1500 bytes are charged.
                runLength = 1;
            }
            runBytes = runLength * fragmentSize;
        }
        // The byte limit applies only to asynchronous answers, where the size of the run becomes
        // the size of a job. For a run of 256 fragments it is reached at 16 MiB per fragment, 256
        // * 16777216 being 2^32.
        if (runLength > (int64_t)0xFFFFFFFF || (asynchronous && runBytes > (int64_t)0xFFFFFFFF)) {
            if (asynchronous) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, kFragmentsMethod, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                              "The number of fragments (%lld) or the size of the fragments (%lld) to be repaired "
                              "exceeds the maximum value that can be represented by an unsigned int (%u).",
                              (long long)runLength, (long long)runBytes, 0xFFFFFFFFu);
            } else {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, kFragmentsMethod, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                              "The number of fragments (%lld) to be repaired exceeds the maximum value that can be "
                              "represented by an unsigned int (%u).",
                              (long long)runLength, 0xFFFFFFFFu);
            }
            return false;
        }
        // Cleared before the visit, so the exemption from the budget covers one run only. The
        // bytes are charged before the visit as well, and stay charged if it fails.
        firstRun = false;
        *bytesRepaired = COMMENDSrWriterServiceStatistics_addSaturated(*bytesRepaired, runBytes);
        // Only the low word of the number is passed on. That is enough because
        // sendRepairDataFragments drops a set whose last requested number has a non-zero high word
        // before it gets here.
        if (!visit((uint32_t)first.low, (uint32_t)runLength, runBytes)) return false;
        // Moves past what was visited, not past the run found: after a cut run of 3 starting at 3
        // the search resumes at 6, even if 6 was part of the same run.
        const VRAKSequenceNumber after = snAdd(first, runLength);
        MIGRtpsBitmap_shift(&set, &after);
        /* Bits shifted in past the set's end are clear: nothing false is
         * found there. */
    }
    return true;
}

/* Synchronous answer: DATA_FRAGs to the reader's destinations that use the
 * writer's encapsulation, then a piggyback HEARTBEAT. */
bool srwFragSend(SrwFragRepair &f, MIGGeneratorSample *sample, int32_t index, const MIGRtpsBitmap &fragments,
                 COMMENDSrWriterServiceDestinationArray *array, int64_t *bytesRepaired) noexcept
{
    VRAKWorker *const worker = f.worker;
    MIGGenerator *generator = f.service->base.facade->generator;
    int32_t count = 0;
    const uint32_t readers = f.rrw->unicastLocatorCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                 ? COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                 : f.rrw->unicastLocatorCount;
    // Two limits apply: readers bounds the walk over the reader's arrays, array->length bounds
    // what is written. Destinations with another encapsulation index are left out because the
    // message carries the payload serialized for index.
    for (uint32_t i = 0; i < readers && (uint32_t)count < array->length; ++i) {
        if ((int32_t)f.rrw->unicastEncapsulationIndex[i] == index) {
            array->destinations[count++] = f.rrw->unicastDestinationWR[i];
        }
    }
    if (!beginWriterMessage(f.service, f.wro, f.wrw, MIG_GENERATOR_ENDIANNESS_DEFAULT, array->destinations, count,
                            f.worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                      "MIG Message");
        return false;
    }
    const int32_t sessions = writerState(f.wrw).sessions;
    // The budget is charged with fragmentSize per fragment, whereas the statistics below use the
    // size the generator reports for each submessage.
    bool ok = srwFragForEachRun(
        fragments, sample->fragmentSize, f.wrw->maxBytesPerNackResponse, bytesRepaired, false,
        [&](uint32_t first, uint32_t runLength, int64_t) {
            // The run counts from 0 and DATA_FRAG from 1. A run with first = 3 and length 3
            // becomes next = 4 and end = 6, both included.
            uint32_t next = first + 1;
            const uint32_t end = first + runLength; /* last fragment number (from 1) */
            // The generator may write fewer fragments than asked for. If 4 to 6 are asked for and
            // written is 2, next becomes 6 and the loop adds one more submessage for the last
            // fragment.
            while (next <= end) {
                int32_t written = 0;
                int32_t size = 0;
                if (!MIGGenerator_addDataFrag(
                        generator, &size, &f.rkey->readerGuid, f.rkey->writerOid, &f.rrw->securityHandles,
                        MIGGeneratorDataFrag_in({.sample = sample,
                                                 .fragmentCount = (int32_t)(end - next + 1),
                                                 .firstFragmentNumber = (int32_t)next,
                                                 .fragmentsWritten = &written,
                                                 .sampleFlagsAreFragFlags = f.wro->localWriter.asyncPublishMode,
                                                 .dataIndex = index,
                                                 .longForm = sessions}),
                        f.worker) ||
                    written <= 0) {
                    // Success with nothing written is treated as a failure too; next would not
                    // advance and the loop would not end.
                    SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                  "DATA_FRAG");
                    return false;
                }
                const uint32_t kinds = COMMEND_SRW_STATS_FRAGMENTS_PULLED | COMMEND_SRW_STATS_PULLED_BYTES;
                COMMENDSrWriterServiceStatistics_countWriter(f.wrw->statistics, kinds, size, written);
                COMMENDSrWriterServiceStatistics_countReader(f.rrw->statistics, kinds, size, written);
                (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(f.service, f.rrw, kinds, size,
                                                                                       written, 0, f.worker);
                SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kFragmentsMethod, ORX_LOG_EMPTY_TEMPLATE,
                              "[%lld,%u] DataWriter with ObjectId 0x%08X sends repair %s to DataReader "
                              "(0x%08X,0x%08X,0x%08X:0x%08X) for sn (%d, %u), fragments (%d, %d).",
                              (long long)f.now->sec, f.now->frac, f.rkey->writerOid, "DATA_FRAG",
                              f.rkey->readerGuid.hostId, f.rkey->readerGuid.appId, f.rkey->readerGuid.instanceId,
                              f.rkey->readerGuid.objectId, sample->sn.high, sample->sn.low, (int)next,
                              (int)(next + (uint32_t)written - 1));
                next += (uint32_t)written;
            }
            return true;
        });
    // The HEARTBEAT is added only after all runs succeeded, and goes in the same message as the
    // fragments.
    if (ok && !f.wrw->disableRepairPiggybackHeartbeat) {
        ok = srwFragHeartbeat(f, "piggyback HB for sn (%d, %u)-(%d, %u), epoch(%d).");
    }
    /* The message is finished in every case, so nothing begun stays open. */
    if (!MIGGenerator_finishMessage(generator, f.worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                      "MIG Message");
        return false;
    }
    return ok;
}

/* Asynchronous answer: one repair-fragment job per run, scheduled on the
 * agent of each of the reader's unicast records that carries CDR. */
bool srwFragSchedule(SrwFragRepair &f, int32_t *handled, const VRAKWeakReference *readerWR,
                     const MIGRtpsBitmap &fragments, const MIGGeneratorSample *sample, int64_t *bytesRepaired) noexcept
{
    VRAKWorker *const worker = f.worker;
    ORXEventJobDispatcher *dispatcher = f.service->base.facade->jobDispatcher;
    const char *const locatorTable = kTableName[COMMEND_SRW_TABLE_LOCATOR];
    return srwFragForEachRun(
        fragments, sample->fragmentSize, f.wrw->maxBytesPerNackResponse, bytesRepaired, true,
        [&](uint32_t first, uint32_t runLength, int64_t runBytes) {
            COMMENDSrWriterServiceJobParameters parameters;
            memset(&parameters, 0, sizeof parameters);
            // Identifies the repair by sample and by first and last fragment, counted from 0 with
            // both ends included: first = 3 and a run of 3 give 3 and 5.
            parameters.sn = sample->sn;
            parameters.first = (int32_t)first;
            parameters.second = (int32_t)(first + runLength - 1);
            ORXEventJobDispatcherParameters data;
            // The dispatcher takes its parameters as a plain block of bytes, so the struct is
            // copied in and the rest of the block stays zero.
            memset(&data, 0, sizeof data);
            memcpy(data.u.bytes, &parameters, sizeof parameters);
            int32_t defined = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
            ORXEventJobDispatcherDefinedJob *job = ORXEventJobDispatcher_defineJob(
                dispatcher, &defined, f.wrw->repairFragmentJobGroup, (int32_t)runBytes, nullptr, &data, f.worker);
            if (job == nullptr || defined == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
                SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                              "Asynchronous publishing job for repairing missing fragments. This can happen if the "
                              "number of samples waiting to be asychronously written already reached the maximum "
                              "limit configured in outstanding_asynchronous_sample_allocation. If this problem "
                              "persists, consider increasing that limit. The job will be retried on the next "
                              "NACK_FRAG.");
                *handled = 1;
                // The false return ends the walk over the runs, and the result of the repair
                // becomes 0. lastFragmentRepairTime is therefore not renewed, so this attempt does
                // not cause the retry to be suppressed, while handled keeps the caller from
                // logging an error.
                return false;
            }
            if (defined == ORX_EVENT_JOB_DISPATCHER_RESULT_EXISTS) {
                /* An overlapping repair of the sample is already on its way. */
                (void)ORXEventJobDispatcher_finalizeJob(dispatcher, job, f.worker);
                *handled = 1;
                // The job handed back for an existing repair is finalized before leaving, just
                // like a new one. Later runs of this request are not scheduled in this pass.
                return false;
            }
            SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kFragmentsMethod, ORX_LOG_EMPTY_TEMPLATE,
                          "[%lld,%u] DataWriter with ObjectId 0x%08X schedules repair job for sn (%d, %u), fragments "
                          "(%d, %d).",
                          (long long)f.now->sec, f.now->frac, f.rkey->writerOid, sample->sn.high, sample->sn.low,
                          parameters.first, parameters.second);
            // Remembers a failed lookup instead of returning at once, because the job defined
            // above must still be finalized after the loop.
            bool ok = true;
            const uint32_t readers = f.rrw->unicastLocatorCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                         ? COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
                                         : f.rrw->unicastLocatorCount;
            for (uint32_t i = 0; ok && i < readers; ++i) {
                // A reference that cannot be followed stops the loop and fails the run; a record
                // whose area cannot be opened, below, is only passed over.
                if (!VRAKCursor_gotoWeakReference(f.locators, nullptr, &f.rrw->unicastLocatorWR[i])) {
                    SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Weak reference for record in table '%s'", locatorTable);
                    ok = false;
                    break;
                }
                int32_t reason = 0;
                auto *locator =
                    (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteAreaSafe(f.locators, &reason);
                if (locator == nullptr) {
                    // A locator removed in the meantime is an ordinary event and gets a local
                    // message; any other reason is an error. No area was opened, so continue skips
                    // the matching finish.
                    SRW_PARAM_LOG(reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL
                                                                                   : ORX_LOG_BIT_ERROR,
                                  worker, kFragmentsMethod, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "in \"%s\" table", locatorTable);
                    continue;
                }
                const uint16_t e = locator->designatedEncapsulation;
                // Encapsulations 0 to 3 and 6 to 11 pass, 4 and 5 do not. A record without an
                // agent or with another encapsulation gets no job, and that does not fail the run.
                if (locator->asynchPubAgent != nullptr && (e <= 3 || (e >= 6 && e <= 11))) {
                    const ORXEventJobDispatcherPriority priority = {{f.wrw->publicationPriority, 0, 0}};
                    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kFragmentsMethod, ORX_LOG_EMPTY_TEMPLATE,
                                  "Repair job priority: %d", priority.value[0]);
                    COMMENDSrWriterServiceJobInfo info;
                    memset(&info, 0, sizeof info);
                    info.remoteReaderWR = *readerWR;
                    // Counted from 1, unlike parameters.first of the same job: a run that starts
                    // at 3 is stored there as 3 and here as 4.
                    info.nextFragment = first + 1;
                    info.fragmentSize = (uint32_t)sample->fragmentSize;
                    ORXEventJobDispatcherParameters block;
                    memset(&block, 0, sizeof block);
                    memcpy(block.u.bytes, &info, sizeof info);
                    int32_t scheduled = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
                    ORXEventJobDispatcher_scheduleJob(dispatcher, &scheduled, locator->asynchPubAgent, job, &priority,
                                                      1, nullptr, &block);
                    // Failure on one agent is only a warning: ok stays true and the remaining
                    // locators are still tried with the same job.
                    if (scheduled == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
                        SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, kFragmentsMethod, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                      "schedule job. Increase outstanding_asynchronous_sample_allocation.");
                    }
                }
                // Closes the area opened in this pass before the cursor moves to the next record.
                VRAKCursor_finishReadWriteArea(f.locators);
            }
            // Done once per defined job, after the last attempt to schedule it and also when the
            // loop stopped early.
            if (!ORXEventJobDispatcher_finalizeJob(dispatcher, job, f.worker)) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                              "Dispatcher job");
                return false;
            }
            return ok;
        });
}

} // namespace

// Answers one request for fragments, numbered from 0. Returns 1 when it was dealt with and 0 when
// not; handled tells a deliberate drop or delay from an error. bytesRepaired is read and
// increased, so a caller can share one budget among several calls. skip may be null. destinations
// may be null too, but then neither a GAP nor a synchronous repair can be sent, and the result for
// those is 0.
int32_t COMMENDSrWriterService_sendRepairDataFragments(
    COMMENDSrWriterService *service, int32_t *handled, COMMENDSrWriterServiceWriterRW *writerRW,
    COMMENDSrWriterServiceRemoteReaderRW *readerRW, const MIGRtpsBitmap *fragments,
    COMMENDSrWriterServiceDestinationArray *destinations, int64_t *bytesRepaired, int32_t *skip,
    const COMMENDSrWriterServiceWriterRO *writerRO, const COMMENDSrWriterServiceRemoteReaderRO *readerRO,
    const VRAKWeakReference *readerWR, const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
    const VRAKSequenceNumber *sn, const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    *handled = 0;
    CursorScope scope(kFragmentsMethod, worker);
    VRAKCursor *locators = scope.start(service->locatorCursor[1], COMMEND_SRW_TABLE_LOCATOR);
    if (locators == nullptr) return 0;
    SrwFragRepair f = {service, writerRO, writerRW, readerKey, readerRW, locators, now, worker};
    const int32_t index = writerRO->localWriter.designatedEncapsulationIndex;
    MIGGeneratorSample *sample = nullptr;
    int32_t found = 0;
    // Starts at the requested number, so a value still equal to it after the call means that no
    // later sample was named.
    VRAKSequenceNumber next = *sn;
    // A false return is an error of the request itself. A sample that no longer exists is reported
    // through found and gets a GAP further down.
    if (!COMMENDSrWriterService_requestSample(
            writerRO, writerRW, &sample, &found, sn, &next, &readerRW->lateJoinerLastSecondarySn,
            COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE, nullptr, now, &readerRO->virtualGuid, worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILURE_TEMPLATE, "%s", "Request data");
        return 0;
    }
    if (found && sample != nullptr && !serializeForIndex(writerRO, writerRW, sample, index, worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                      "Sample for CDR encapsulation");
        // The sample was lent by requestSample and this path returns before the common
        // returnSampleLoan at the end, so the loan is ended here.
        writerRW->sampleListener->onDataLoanFinish(writerRW->sampleListener, sample, writerRO->localWriter.writerCookie,
                                                   worker);
        /* Still held, only not serialized now: no GAP, the reader asks
         * for the fragments again. */
        *handled = 1;
        // The repair time is left alone, since nothing was sent; the reader's repeat is not
        // suppressed on account of this attempt.
        return 1;
    }
    if (!found || sample == nullptr) {
        // Without a later sample named, the GAP covers just the one requested: for sn 5, next
        // becomes 6. Left at 5, the GAP's range would be empty.
        if (snCompare(next, *sn) == 0) next = snAdd(*sn, 1);
        // Set before the GAP is attempted, so the caller learns that the sample is gone even when
        // sending fails.
        if (skip != nullptr) *skip = 1;
        if (destinations == nullptr || !srwFragGap(f, *sn, next, destinations, bytesRepaired)) return 0;
        // A GAP is an answer like any other: a repeat of the same request within the suppression
        // duration gets no second one.
        readerRW->lastFragmentRepairTime = *now;
        return 1;
    }
    int32_t result = 0;
    const COMMENDLocalWriterState state = writerState(writerRW);
    int32_t mustFragment = 1;
    VRAKSequenceNumber last;
    // The highest requested fragment is enough to check the whole set against the sample, as all
    // others lie below it.
    const bool anyRequested = MIGRtpsBitmap_getLastBit(fragments, &last, 1) != 0;
    // canSampleBeSent is asked only while the sample has no fragment size. A size already set is
    // kept, because the numbers in the request refer to fragments of that size; mustFragment then
    // stays at its initial 1.
    const int64_t fragmentSizeBefore = sample->fragmentSize;
    if (fragmentSizeBefore == 0 &&
        !COMMENDFacade_canSampleBeSent(service->base.facade, &mustFragment, sample, index, &writerRO->localWriter,
                                       &state, (int32_t)readerRW->unicastMessageSizeMax, 1,
                                       writerRO->localWriter.tokenBucket != nullptr ? 1 : 0, worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILURE_TEMPLATE, "%s",
                      "sample cannot be sent");
    } else if (!mustFragment || sample->fragmentSize <= 0) {
        /* A peer's request the sample cannot answer: dropped and logged,
         * nothing further to report. */
        SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, kFragmentsMethod, ORX_LOG_PROCESSING_TEMPLATE, "%s",
                      "received NACK_FRAG for sample that does not require fragmentation. Dropping NACK_FRAG...");
        *handled = 1;
    } else {
        const int64_t size = COMMENDFacade_getSampleSerializedLength(sample, index);
        // Rounds up, so a shorter last fragment counts too: 2500 bytes in fragments of 1000 give
        // 3499 / 1000 = 3. The branch before has ruled out a size of zero.
        const uint32_t fragmentCount = (uint32_t)((size + sample->fragmentSize - 1) / sample->fragmentSize);
        if (!anyRequested) {
            result = 1; /* nothing asked for: nothing to send */
        } else if (last.high != 0 || (uint64_t)fragmentCount < (uint64_t)last.low + 1) {
            // The last number counts from 0, so last.low = 3 needs at least 4 fragments and a
            // sample of 3 is refused. The comparison adds 1 in 64 bits, so that 0xFFFFFFFF does
            // not wrap to 0. The message shows the number as counted from 1.
            SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, kFragmentsMethod, ORX_LOG_PROCESSING_TEMPLATE,
                          "NACK_FRAG deserialized fragmentNumberState (%d, %u) is inconsistent with the number of "
                          "fragments in the sample (%u). Dropping NACK_FRAG...",
                          last.high, last.low + 1u, fragmentCount);
            *handled = 1;
        } else if (writerRO->localWriter.tokenBucket != nullptr) {
            // A writer with a token bucket does not send here: its repairs go out as jobs through
            // the publishing agents, and destinations is not used.
            result = srwFragSchedule(f, handled, readerWR, *fragments, sample, bytesRepaired) ? 1 : 0;
        } else if (destinations != nullptr && srwFragSend(f, sample, index, *fragments, destinations, bytesRepaired)) {
            result = 1;
        }
    }
    // Renewed only for a result of 1; after a drop or a failure the suppression goes on measuring
    // from the last real answer.
    if (result) readerRW->lastFragmentRepairTime = *now;
    // Every path that kept the loan comes through here, so a new case above must set result and
    // fall through instead of returning. If the return of the loan fails, handled is cleared again
    // so that the caller reports an error.
    if (!COMMENDSrWriterService_returnSampleLoan(writerRO, writerRW, sample, index, worker)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kFragmentsMethod, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                      "Serialization buffer");
        *handled = 0;
        return 0;
    }
    return result;
}
