/* Acknowledgements of the reliable reader: the ACKNACKs of one answer (in
 * windows of 256 bits), NACK_FRAGs and the pure NACK after them, the
 * outstanding-nack bookkeeping that keeps an SN from being NACKed twice
 * within one round-trip time, and the ACK-once event that answers a
 * writer's heartbeat after the delay the presentation layer chose.
 *
 * Inside this file a receive-side set has bit 1 = received; a set is
 * inverted just before it is added, so that on the wire bit 1 = missing.
 * Everything runs inside the reader's exclusive area (the receive thread
 * or the event thread), which the reader's and its writers' RW areas share.
 */
#include <string.h>

#include "commend/facade/WriterServiceTables.h"
#include "commend/srr/SrReaderService_impl.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Bitmap.h"

using namespace zeph::commend::detail;

namespace {

constexpr int32_t WINDOW_BITS = MIG_RTPS_BITMAP_BITS_MAX;
constexpr int32_t WINDOW_WORDS = MIG_RTPS_BITMAP_WORDS_MAX;
constexpr uint8_t ACK_FLAG_FINAL = 0x02;
constexpr uint8_t ACK_FLAG_FURTHER = 0x04;

VRAKSequenceNumber ackSnPlus(const VRAKSequenceNumber &sn, int64_t delta) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)delta);
}

/* a - b, as a signed 64-bit distance. */
int64_t ackSnDistance(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return (int64_t)(VRAKSequenceNumber_toBits(&a) - VRAKSequenceNumber_toBits(&b));
}

bool ackSnBelow(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b) < 0;
}

bool ackTimeIsZero(const ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

bool nackListInUse(const COMMENDSrReaderServiceReaderRW *readerRW,
                   const COMMENDSrReaderServiceRemoteWriterRW *writerRW) noexcept
{
    return !ackTimeIsZero(readerRW->roundTripTime) && writerRW->nackInfoPool != nullptr &&
           writerRW->outstandingNackList.magic == VRAK_SKIPLIST_MAGIC;
}

bool ackBitOf(const MIGRtpsBitmap &set, int32_t index) noexcept
{
    return (set.bits[index >> 5] & (0x80000000u >> (index & 31))) != 0;
}

/* The SN lies in an interval NACKed less than one round-trip time ago. */
bool nackedRecently(const COMMENDSrReaderServiceRemoteWriterRW *writerRW, const VRAKSequenceNumber &sn) noexcept
{
    COMMENDSrReaderNackInfo key;
    memset(&key, 0, sizeof(key));
    key.first = sn;
    key.second = sn;
    return VRAKSkiplist_findNodeEA(&writerRW->outstandingNackList, &key) != nullptr;
}

/* Forgets the nacks at least one round-trip time old, oldest first. */
bool expireNackInfos(const COMMENDSrReaderServiceReaderRW *readerRW, COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                     const ORXNtpTime &now, const char *method) noexcept
{
    VRAKInlineListNode *node = nullptr;
    while ((node = VRAKInlineList_getFirst(&writerRW->outstandingNackOrder)) != nullptr) {
        auto *info = reinterpret_cast<COMMENDSrReaderNackInfo *>(node);
        ORXNtpTime due;
        COMMENDSrReaderService_addTime(&due, &info->nackTime, &readerRW->roundTripTime);
        if (ORXNtpTime_compare(&due, &now) > 0) {
            break;
        }
        VRAKSkiplistNode *listNode = VRAKSkiplist_removeNodeEA(&writerRW->outstandingNackList, info);
        if (listNode == nullptr) {
            SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_REMOVE_FAILURE_s, "nack node");
            return false;
        }
        VRAKSkiplist_deleteNode(&writerRW->outstandingNackList, listNode);
        VRAKInlineList_removeNodeEA(&writerRW->outstandingNackOrder, node);
        VRAKFastBufferPool_returnBuffer(writerRW->nackInfoPool, info);
    }
    return true;
}

/* Drops trailing received bits in whole words, and then in whole octets of
 * the last word kept; a partly used last word that is not wholly received
 * leaves the set as it is. */
void trimTrailingReceived(MIGRtpsBitmap &set) noexcept
{
    int32_t words = (set.bitCount + 31) / 32;
    const int32_t used = set.bitCount % 32;
    if (used != 0) {
        const uint32_t mask = 0xFFFFFFFFu << (32 - used);
        if ((set.bits[words - 1] & mask) != mask) {
            return;
        }
        --words;
    }
    while (words > 0 && set.bits[words - 1] == 0xFFFFFFFFu) {
        --words;
    }
    if (words == 0) {
        set.bitCount = 0;
        return;
    }
    const uint32_t last = set.bits[words - 1];
    int32_t keep = 32;
    if ((last & 0x00FFFFFFu) == 0x00FFFFFFu) {
        keep = 8;
    } else if ((last & 0x0000FFFFu) == 0x0000FFFFu) {
        keep = 16;
    } else if ((last & 0x000000FFu) == 0x000000FFu) {
        keep = 24;
    }
    set.bitCount = (words - 1) * 32 + keep;
}

/* The interval of missing SNs being walked, recorded when it closes. */
struct OpenNackInterval {
    bool open = false;
    VRAKSequenceNumber first = {0, 0};
    VRAKSequenceNumber last = {0, 0};

    bool close(COMMENDSrReaderServiceRemoteWriterRW *writerRW, const ORXNtpTime *now) noexcept
    {
        if (!open) {
            return true;
        }
        open = false;
        return COMMENDSrReaderService_assertNackInfo(&first, &last, writerRW, now) != 0;
    }
    void extend(const VRAKSequenceNumber &sn) noexcept
    {
        if (!open) {
            open = true;
            first = sn;
        }
        last = sn;
    }
};

/* Window of the receive bitmap that starts at bit index start. */
void windowOf(MIGRtpsBitmap &window, const COMMENDBitmap &bitmap, int32_t start, int32_t total) noexcept
{
    memset(&window, 0, sizeof(window));
    window.base = ackSnPlus(bitmap.base, start);
    window.bitCount = total - start < WINDOW_BITS ? total - start : WINDOW_BITS;
    for (int32_t w = 0; w < WINDOW_WORDS; ++w) window.bits[w] = COMMENDBitmap_getWord(&bitmap, start + 32 * w);
}

/* The DEBUG line of one ACKNACK of the answer: its set and count. */
[[gnu::always_inline]] inline void logAckLine(const COMMENDSrReaderServiceAnswer *answer, const char *method,
                                              const char *what, const MIGRtpsBitmap &set, int32_t count) noexcept
{
    SRR_DEBUG(answer->worker, method,
              "%s:[%lld,%u] reader oid 0x%x %s of bitmap lead(%010d,%08u), bitcount(%d), epoch(%d) to writer "
              "0x%x.%x.%x.%x\n",
              method, (long long)answer->now->sec, answer->now->frac, answer->writerKey->readerId, what, set.base.high,
              set.base.low, set.bitCount, count, answer->writerKey->writerGuid.hostId,
              answer->writerKey->writerGuid.appId, answer->writerKey->writerGuid.instanceId,
              answer->writerKey->writerGuid.objectId);
}

} // namespace

/* ---- Outstanding nacks ------------------------------------------------------------ */

int32_t COMMENDSrReaderService_assertNackInfo(const VRAKSequenceNumber *first, const VRAKSequenceNumber *last,
                                              COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                              const ORXNtpTime *now) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_assertNackInfo";
    auto *info = static_cast<COMMENDSrReaderNackInfo *>(
        VRAKFastBufferPool_getBufferWithSize(writerRW->nackInfoPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (info == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "nack info buffer");
        return 0;
    }
    memset(info, 0, sizeof(*info));
    info->first = *first;
    info->second = *last;
    info->nackTime = *now;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&writerRW->outstandingNackList, &existed, info, 0, 0) == nullptr) {
        VRAKFastBufferPool_returnBuffer(writerRW->nackInfoPool, info);
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "nack node");
        return 0;
    }
    if (existed) {
        VRAKFastBufferPool_returnBuffer(writerRW->nackInfoPool, info);
        return 1;
    }
    VRAKInlineList_addNodeToBackEA(&writerRW->outstandingNackOrder, &info->node);
    return 1;
}

/* ---- ACKNACKs of one answer ------------------------------------------------------- */

int32_t COMMENDSrReaderService_sendAckNacks(int32_t freeCount, const VRAKSequenceNumber *snLimit, int32_t kind,
                                            const struct COMMENDSrReaderServiceAnswer *answer) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_sendAckNacks";
    const COMMENDBitmap &bitmap = answer->writerRW->receivedBitmap;

    /* Nothing above upper is NACKed. */
    VRAKSequenceNumber upper = {0, 0};
    if (bitmap.base.high != 0 || bitmap.base.low != 0) {
        upper = ackSnPlus(bitmap.base, -1);
    }
    if (ackSnBelow(upper, answer->writerRW->lastReservedSn)) {
        upper = answer->writerRW->lastReservedSn;
    }
    if (freeCount > 0) {
        upper = ackSnPlus(upper, freeCount);
    }
    if (ackSnBelow(answer->writerRW->lastAnnouncedSn, upper)) {
        upper = answer->writerRW->lastAnnouncedSn;
    }
    if (ackSnBelow(*snLimit, upper)) {
        upper = *snLimit;
    }

    const bool filter = nackListInUse(answer->readerRW, answer->writerRW);
    if (filter && !expireNackInfos(answer->readerRW, answer->writerRW, *answer->now, METHOD_NAME)) {
        return 0;
    }

    MIGGenerator *generator = answer->service->parent.facade->generator;
    const int32_t capacityBits = bitmap.capacityWords * 32;
    const int32_t total = bitmap.bitCount < 0 ? 0 : (bitmap.bitCount > capacityBits ? capacityBits : bitmap.bitCount);
    OpenNackInterval interval;
    for (int32_t start = 0; start == 0 || start < total; start += WINDOW_BITS) {
        const bool first = start == 0;
        MIGRtpsBitmap window;
        windowOf(window, bitmap, start, total);
        if (ackSnBelow(upper, window.base)) {
            break;
        }
        const int64_t span = ackSnDistance(upper, window.base) + 1;
        if (span < window.bitCount) {
            window.bitCount = (int32_t)span;
        }
        bool missing = false;
        for (int32_t i = 0; i < window.bitCount; ++i) {
            if (ackBitOf(window, i)) {
                if (filter && !interval.close(answer->writerRW, answer->now)) {
                    return 0;
                }
                continue;
            }
            const VRAKSequenceNumber sn = ackSnPlus(window.base, i);
            if (filter && nackedRecently(answer->writerRW, sn)) {
                window.bits[i >> 5] |= 0x80000000u >> (i & 31);
                if (!interval.close(answer->writerRW, answer->now)) {
                    return 0;
                }
                continue;
            }
            missing = true;
            if (filter) {
                interval.extend(sn);
            }
        }
        if (first || missing) {
            trimTrailingReceived(window);
        }
        MIGRtpsBitmap_invert(&window);
        uint8_t flags = ACK_FLAG_FURTHER;
        if (first) {
            flags = window.bitCount == 0 ? ACK_FLAG_FINAL : 0;
        }
        if (first || missing) {
            ++answer->readerRW->ackCount;
            int32_t bytes = 0;
            if (!MIGGenerator_addAck(
                    generator, &bytes, answer->writerKey->readerId, &answer->writerKey->writerGuid,
                    &answer->writerRW->destinationInfo,
                    MIGGeneratorAck_in(
                        {.flags = flags, .snState = &window, .count = answer->readerRW->ackCount, .kind = kind}),
                    answer->worker)) {
                SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "ACK");
                return 0;
            }
            countSent(answer->readerRW, answer->writerRW, !missing, bytes);
            logAckLine(answer, METHOD_NAME, missing ? "sent NACK" : "sent ACK", window, answer->readerRW->ackCount);
        } else {
            logAckLine(answer, METHOD_NAME, "*DID NOT* send this ACKNACK", window, answer->readerRW->ackCount);
        }
    }
    if (filter && !interval.close(answer->writerRW, answer->now)) {
        return 0;
    }
    return 1;
}

/* ---- NACK_FRAGs and the pure NACK --------------------------------------------------- */

bool COMMENDSrReaderService_fragmentsToAsk(const COMMENDSrReaderServiceReaderRW *readerRW,
                                           const COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                           const VRAKSequenceNumber *sn, const ORXNtpTime *now,
                                           MIGRtpsBitmap *fragments, bool *fresh) noexcept
{
    *fresh = true;
    if (!ackTimeIsZero(readerRW->fragmentRoundTripTime) && writerRW->nackFragAsked &&
        VRAKSequenceNumber_compareValues(&writerRW->nackFragSn, sn) == 0) {
        ORXNtpTime due;
        COMMENDSrReaderService_addTime(&due, &writerRW->nackFragTime, &readerRW->fragmentRoundTripTime);
        *fresh = ORXNtpTime_compare(&due, now) <= 0;
    }
    MIGRtpsBitmap_copy(fragments, fragments, fragments->bitCount); /* bits past the count cleared */
    if (!*fresh) {
        if (writerRW->nackFragHighest == UINT32_MAX) {
            return false;
        }
        const VRAKSequenceNumber above = {0, writerRW->nackFragHighest + 1u};
        (void)MIGRtpsBitmap_shift(fragments, &above); /* a set starting above it stays */
    }
    VRAKSequenceNumber first;
    if (!MIGRtpsBitmap_getFirstBit(fragments, &first, 1)) {
        return false;
    }
    MIGRtpsBitmap_shift(fragments, &first);
    VRAKSequenceNumber last;
    MIGRtpsBitmap_getLastBit(fragments, &last, 1);
    fragments->bitCount = (int32_t)(ackSnDistance(last, fragments->base) + 1);
    return true;
}

int32_t COMMENDSrReaderService_addNackFrag(const VRAKSequenceNumber *sn, const MIGRtpsBitmap *asked, bool fresh,
                                           int32_t *count, const struct COMMENDSrReaderServiceAnswer *answer) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_addNackFrag";
    SRR_DEBUG(answer->worker, METHOD_NAME, "%s:[%lld,%u] reader oid 0x%x NACKs fragments for sn (%010d,%08u)\n",
              METHOD_NAME, (long long)answer->now->sec, answer->now->frac, answer->writerKey->readerId, sn->high,
              sn->low);
    MIGRtpsBitmap wire = *asked;
    if (answer->writerRO->zeroBasedFragmentNumbers == 0) {
        wire.base.low += 1u; /* fragment numbers on the wire start at 1 */
    }
    *count = (int32_t)((uint32_t)*count + 1u);
    int32_t bytes = 0;
    if (!MIGGenerator_addNackFrag(
            answer->service->parent.facade->generator, &bytes, answer->writerKey->readerId,
            &answer->writerKey->writerGuid, &answer->writerRW->destinationInfo,
            MIGGeneratorNackFrag_in({.flags = 0, .writerSn = sn, .fragmentState = &wire, .count = *count}),
            answer->worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "NACK_FRAG");
        return 0;
    }
    if (fresh) {
        answer->writerRW->nackFragSn = *sn;
        answer->writerRW->nackFragTime = *answer->now;
        answer->writerRW->nackFragAsked = 1;
    }
    answer->writerRW->nackFragHighest = asked->base.low + (uint32_t)asked->bitCount - 1u;
    answer->readerRW->statistics.sent_nack_fragment_count += 1;
    answer->readerRW->statistics.sent_nack_fragment_bytes += bytes;
    answer->writerRW->statistics.sent_nack_fragment_count += 1;
    answer->writerRW->statistics.sent_nack_fragment_bytes += bytes;
    return 1;
}

int32_t COMMENDSrReaderService_sendNackFragsAndPureNacks(COMMENDFragmentedSampleInfoIterator *iterator,
                                                         MIGRtpsBitmap *pureNackSet, int32_t *count,
                                                         const VRAKSequenceNumber *lastAvailableSn, int32_t kind,
                                                         const struct COMMENDSrReaderServiceAnswer *answer) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_sendNackFragsAndPureNacks";
    MIGGenerator *generator = answer->service->parent.facade->generator;
    int32_t handled = 0;
    int32_t found = 1;
    while (found) {
        const VRAKSequenceNumber sn = iterator->sn;
        MIGRtpsBitmap fragments = iterator->missing;
        bool skip = false;
        if (ackSnBelow(*lastAvailableSn, sn)) {
            VRAKSequenceNumber lastMissing;
            if (MIGRtpsBitmap_getLastBit(&fragments, &lastMissing, 1)) {
                fragments.bitCount = (int32_t)(ackSnDistance(lastMissing, fragments.base) + 1);
            } else {
                skip = true;
            }
        }
        bool fresh = true;
        if (!skip &&
            COMMENDSrReaderService_fragmentsToAsk(answer->readerRW, answer->writerRW, &sn, answer->now, &fragments,
                                                  &fresh) &&
            !COMMENDSrReaderService_addNackFrag(&sn, &fragments, fresh, count, answer)) {
            return 0;
        }
        if (!skip) {
            /* The sample is asked for by its fragments (now or a moment
             * ago), not whole. */
            MIGRtpsBitmap_setBit(pureNackSet, &sn, 0);
            ++handled;
        }
        COMMENDFragmentedSampleTable_advanceIterator(iterator);
        if (!COMMENDFragmentedSampleTable_getNextMissingFragments(iterator, &found)) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Next incomplete fragmented sample info");
            return 0;
        }
    }
    if (handled == 0 || answer->writerRO->pureNackEnabled == 0) {
        return 1;
    }
    VRAKSequenceNumber firstMissing;
    if (!MIGRtpsBitmap_getFirstBit(pureNackSet, &firstMissing, 1)) {
        return 1;
    }
    MIGRtpsBitmap_shift(pureNackSet, &firstMissing);
    VRAKSequenceNumber lastMissing;
    MIGRtpsBitmap_getLastBit(pureNackSet, &lastMissing, 1);
    pureNackSet->bitCount = (int32_t)(ackSnDistance(lastMissing, pureNackSet->base) + 1);
    ++answer->readerRW->ackCount;
    int32_t bytes = 0;
    if (!MIGGenerator_addAck(
            generator, &bytes, answer->writerKey->readerId, &answer->writerKey->writerGuid,
            &answer->writerRW->destinationInfo,
            MIGGeneratorAck_in(
                {.flags = ACK_FLAG_FURTHER, .snState = pureNackSet, .count = answer->readerRW->ackCount, .kind = kind}),
            answer->worker)) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                      "Pure NACK");
        return 0;
    }
    countSent(answer->readerRW, answer->writerRW, false, bytes);
    return 1;
}

/* ---- The ACK-once event ------------------------------------------------------------ */

namespace {

/* After an answer the event stays posted for one more response delay, so
 * that the HEARTBEATs of a steady flow find it and post none of their own
 * (a posting with a deadline before the event thread's planned wake-up
 * wakes that thread): true, with *againAt, when the presentation layer
 * draws a delay. The lingering firing answers only when a HEARTBEAT asked
 * for it meanwhile (answerLater), and otherwise ends the event. */
bool lingerAfterAnswer(const COMMENDSrReaderServiceRemoteWriterRO *writerRO, COMMENDSrReaderServiceRemoteWriterRW *rw,
                       const ORXNtpTime *now, ORXNtpTime *againAt, VRAKWorker *worker) noexcept
{
    const COMMENDReaderActivityListener *a = rw->activityListener;
    ORXNtpTime snooze = {0, 0};
    if (a->onStateRequest == nullptr ||
        !a->onStateRequest(a, againAt, &snooze, now, writerRO->activityReference, worker)) {
        return false;
    }
    rw->ackFlags |= (uint8_t)(COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED | COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING);
    return true;
}

/* The local reader's record in the ACK-once event, reached only by the
 * firings that answer (a lingering firing that ends the event, or one that
 * comes back later, needs no reader record): reopened under the area the
 * remote writer's record was opened in, by the reference that record
 * keeps, without a cursor; else found by key through the reader cursor,
 * started then. Whatever it opened is closed and the cursor finished on
 * every exit. */
class AckOnceReader {
public:
    enum class Find { kFound, kNoCursor, kFailed };
    AckOnceReader(COMMENDSrReaderService *service, VRAKWorker *worker) noexcept : service_(service), worker_(worker) {}
    ~AckOnceReader()
    {
        finishChange();
        if (cursor_ != nullptr) VRAKCursor_finish(cursor_);
    }
    AckOnceReader(const AckOnceReader &) = delete;
    AckOnceReader &operator=(const AckOnceReader &) = delete;

    /* The reader's read-only area in *ro. kNoCursor: the reopen was
     * refused and the cursor could not be started (logged); kFailed: the
     * reader is not found or has no read-only area (logged). */
    Find find(const COMMENDSrReaderServiceRemoteWriterRO *writerRO, VRAKExclusiveArea *writerArea, uint32_t readerId,
              const COMMENDSrReaderServiceReaderRO **ro, const char *method) noexcept
    {
        VRAKWorker *const worker = worker_;
        VRAKTable *const table = service_->readerTableObject;
        if (table != nullptr && writerArea != nullptr &&
            VRAKTable_reopenRecordRecordEA(table, nullptr, &open_, &writerRO->readerWR, writerArea)) {
            reopened_ = true;
            const uint32_t *key = static_cast<const uint32_t *>(open_.key);
            if (key != nullptr && *key == readerId && open_.readOnlyArea != nullptr && open_.readWriteArea != nullptr) {
                *ro = static_cast<const COMMENDSrReaderServiceReaderRO *>(open_.readOnlyArea);
                return Find::kFound;
            }
            finishChange();
        }
        cursor_ = startCursor(service_->parent.readerReceiveCursor, false, READER_TABLE, method, worker_);
        if (cursor_ == nullptr) return Find::kNoCursor;
        if (!VRAKCursor_gotoKeyEqual(cursor_, nullptr, &readerId)) {
            SRR_LOG(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, READER_TABLE);
            return Find::kFailed;
        }
        *ro = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor_));
        if (*ro == nullptr) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                          "Read-only area of \"%s\" table", READER_TABLE);
            return Find::kFailed;
        }
        return Find::kFound;
    }

    /* The found reader's read-write area, open for a change until
     * finishChange; null (logged) when it cannot be had. */
    COMMENDSrReaderServiceReaderRW *change(const char *method) noexcept
    {
        VRAKWorker *const worker = worker_;
        if (reopened_) return static_cast<COMMENDSrReaderServiceReaderRW *>(open_.readWriteArea);
        int32_t reason = 0;
        auto *rw = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor_, &reason));
        if (rw == nullptr) {
            SRR_PARAM_LOG(modifyFailureLevel(reason), worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                          "in \"%s\" table", READER_TABLE);
            return nullptr;
        }
        modified_ = true;
        return rw;
    }

    void finishChange() noexcept
    {
        if (reopened_) {
            VRAKTable_closeRecordRecordEA(&open_);
            reopened_ = false;
        } else if (modified_) {
            VRAKCursor_finishReadWriteArea(cursor_);
            modified_ = false;
        }
    }

private:
    COMMENDSrReaderService *service_;
    VRAKWorker *worker_;
    VRAKCursor *cursor_ = nullptr;
    VRAKTableOpenRecord open_{};
    bool reopened_ = false;
    bool modified_ = false;
};

/* The answer of the ACK-once event, inside the writer's RW area and, once
 * it answers, the reader's. True when the event is to come back at
 * *againAt: the answer was suppressed, the lead having been answered a
 * moment ago; the time the answer was asked for (ackOnceTime) has not come
 * yet; or the event lingers after its answer. When the reader cursor
 * cannot be started the writer's flags are as on entry and the event ends. */
bool answerOnce(VRAKExclusiveArea *writerArea, ORXNtpTime *againAt,
                const struct COMMENDSrReaderServiceAnswer *answer) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_onAckOnceEvent";
    const uint8_t flagsOnEntry = answer->writerRW->ackFlags;
    const bool lingered = (answer->writerRW->ackFlags & COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING) != 0;
    answer->writerRW->ackFlags &=
        (uint8_t) ~(COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED | COMMEND_SRR_ACK_FLAG_ACK_ONCE_LINGERING);
    if (lingered) {
        return false; /* no HEARTBEAT asked for an answer since the last one */
    }
    if (ORXNtpTime_compare(answer->now, &answer->writerRW->ackOnceTime) < 0) {
        /* A lingering event took over an answer drawn for later. */
        *againAt = answer->writerRW->ackOnceTime;
        answer->writerRW->ackFlags |= COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED;
        return true;
    }

    /* The acknowledgement set S (bit 1 = received). */
    MIGRtpsBitmap set;
    memset(&set, 0, sizeof(set));
    bool final = false;
    int32_t freeCount = 0;
    if (ackSnBelow(answer->writerRW->lastAnnouncedSn, answer->writerRW->receivedBitmap.base)) {
        if ((answer->writerRW->ackFlags & COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED) == 0) {
            return false;
        }
        set.base = answer->writerRW->receivedBitmap.base;
        final = true;
    } else {
        /* A listener without the callback puts no limit on the queue. */
        freeCount = answer->writerRW->sampleListener->onGetFreeCount != nullptr
                        ? answer->writerRW->sampleListener->onGetFreeCount(answer->writerRW->sampleListener,
                                                                           answer->writerRO, answer->worker)
                        : 0x7FFFFFFF;
        COMMENDBitmap_copyToRtpsBitmap(&answer->writerRW->receivedBitmap, &set, answer->writerRW->ackBitmapLimit);
        if (ackSnBelow(answer->writerRW->lastAnnouncedSn, set.base)) {
            set.bitCount = 0;
        } else {
            MIGRtpsBitmap_truncate(&set, &answer->writerRW->lastAnnouncedSn);
        }
        if (freeCount == 0 &&
            COMMENDBitmap_countUnsetBits(&answer->writerRW->receivedBitmap, &answer->writerRW->lastReservedSn) == 0) {
            final = true;
        }
        MIGRtpsBitmap_truncateToZeroCount(&set, &answer->writerRW->lastReservedSn,
                                          (uint32_t)(freeCount < 0 ? 0 : freeCount));
    }

    AckOnceReader reader(answer->service, answer->worker);
    const COMMENDSrReaderServiceReaderRO *readerRO = nullptr;
    const AckOnceReader::Find lookup =
        reader.find(answer->writerRO, writerArea, answer->writerKey->readerId, &readerRO, METHOD_NAME);
    if (lookup == AckOnceReader::Find::kNoCursor) {
        answer->writerRW->ackFlags = flagsOnEntry;
        return false;
    }
    if (lookup != AckOnceReader::Find::kFound) return false;
    if (!ackSnBelow(answer->writerRW->lastAckLead, set.base)) {
        COMMENDSrReaderService_addTime(againAt, &answer->writerRW->lastAckTime, &readerRO->ackSuppressionDuration);
        if (ORXNtpTime_compare(answer->now, againAt) < 0) {
            /* Answered this lead a moment ago: the request stays, and the
             * event comes back when the suppression ends. */
            answer->writerRW->ackFlags |= COMMEND_SRR_ACK_FLAG_ACK_ONCE_SCHEDULED;
            return true;
        }
    }

    /* Fragments: the oldest incomplete sample inside S is NACKed by
     * fragments; the ACKNACK ends before it and the pure NACK P asks for
     * the whole samples after it. An empty S (the final ACK) holds no
     * sample, so the fragment table is not walked for it. */
    COMMENDFragmentedSampleInfoIterator iterator; /* read only when the fragments are NACKed */
    MIGRtpsBitmap pure;
    bool nackFrags = false;
    VRAKSequenceNumber limit = {2147483647, 0xFFFFFFFFu};
    if (answer->writerRO->fragmentedSampleTable != nullptr && set.bitCount > 0) {
        memset(&iterator, 0, sizeof(iterator));
        int32_t found = 0;
        if (!COMMENDFragmentedSampleTable_getFirstMissingFragments(answer->writerRO->fragmentedSampleTable, &iterator,
                                                                   &found)) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "First incomplete fragmented sample info");
            return false;
        }
        if (found && !ackSnBelow(iterator.sn, set.base) && ackSnDistance(iterator.sn, set.base) < set.bitCount) {
            /* P is read only when the fragments are NACKed. */
            memset(&pure, 0, sizeof(pure));
            MIGRtpsBitmap_copy(&pure, &set, set.bitCount);
            MIGRtpsBitmap_invert(&pure);
            nackFrags = true;
            limit = ackSnPlus(iterator.sn, -1);
            MIGRtpsBitmap_shift(&pure, &iterator.sn);
            set.bitCount = ackSnBelow(limit, set.base) ? 0 : (int32_t)ackSnDistance(iterator.sn, set.base);
        }
    }
    MIGRtpsBitmap_invert(&set);

    COMMENDSrReaderServiceReaderRW *readerRW = reader.change(METHOD_NAME);
    if (readerRW == nullptr) return false;
    const int32_t kind = ackKindOf(answer->writerRW);
    MIGGenerator *generator = answer->service->parent.facade->generator;
    if (!MIGGenerator_beginMessage(generator, readerRO->endianness, nullptr, answer->writerRW->destinations,
                                   answer->writerRW->destinationCount, (int32_t)answer->writerRO->messageClass,
                                   &readerRW->sendSecurityInfo, answer->worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    bool sent = false;
    if (final) {
        ++readerRW->ackCount;
        int32_t bytes = 0;
        if (MIGGenerator_addAck(
                generator, &bytes, answer->writerKey->readerId, &answer->writerKey->writerGuid,
                &answer->writerRW->destinationInfo,
                MIGGeneratorAck_in(
                    {.flags = ACK_FLAG_FINAL, .snState = &set, .count = readerRW->ackCount, .kind = kind}),
                answer->worker)) {
            countSent(readerRW, answer->writerRW, true, bytes);
            logAckLine(answer, METHOD_NAME, "sent ACK", set, readerRW->ackCount);
            sent = true;
        } else {
            SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "ACK");
        }
    } else if (COMMENDSrReaderService_sendAckNacks(freeCount, &limit, kind,
                                                   COMMENDSrReaderServiceAnswer_in({.service = answer->service,
                                                                                    .readerRW = readerRW,
                                                                                    .writerRW = answer->writerRW,
                                                                                    .writerRO = nullptr,
                                                                                    .writerKey = answer->writerKey,
                                                                                    .now = answer->now,
                                                                                    .worker = answer->worker}))) {
        sent = true;
    } else {
        SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "sendAckNacks");
    }
    if (sent && nackFrags &&
        !COMMENDSrReaderService_sendNackFragsAndPureNacks(
            &iterator, &pure, &readerRW->nackFragCount,
            &answer->writerRW->statistics.last_available_sample_sequence_number, kind,
            COMMENDSrReaderServiceAnswer_in({.service = answer->service,
                                             .readerRW = readerRW,
                                             .writerRW = answer->writerRW,
                                             .writerRO = answer->writerRO,
                                             .writerKey = answer->writerKey,
                                             .now = answer->now,
                                             .worker = answer->worker}))) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "NACK_FRAGs and Pure NACKs");
        sent = false;
    }
    if (sent && !MIGGenerator_finishMessage(generator, answer->worker)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, answer->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        sent = false;
    }
    if (sent) {
        /* The set's count before inversion: inversion keeps it. */
        if (set.bitCount != 0 || nackFrags) {
            answer->writerRW->lastAckLead = set.base;
            answer->writerRW->lastAckTime = *answer->now;
        }
        answer->writerRW->ackFlags &= (uint8_t)~COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED;
    }
    reader.finishChange();
    return sent && lingerAfterAnswer(answer->writerRO, answer->writerRW, answer->now, againAt, answer->worker);
}

} // namespace

int32_t COMMENDSrReaderService_onAckOnceEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                              struct ORXNtpTime *, const struct ORXNtpTime *now,
                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                              const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_onAckOnceEvent";
    COMMENDSrReaderService *service = reinterpret_cast<const COMMENDSrReaderServiceEventListener *>(listener)->service;
    VRAKWeakReference writerWR;
    memcpy(&writerWR, cookie->u.bytes, sizeof(writerWR));

    bool rearm = false;
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterReceiveCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    if (VRAKCursor_gotoWeakReference(writers, nullptr, &writerWR)) {
        const auto *key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
        const auto *writerRO =
            static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
        int32_t reason = 0;
        if (key == nullptr) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "key in \"%s\" table",
                          REMOTE_WRITER_TABLE);
        } else if (writerRO == nullptr) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                          "read-only area in \"%s\" table", REMOTE_WRITER_TABLE);
        } else {
            auto *rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
                VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
            if (rw == nullptr) {
                SRR_PARAM_LOG(modifyFailureLevel(reason), worker, METHOD_NAME,
                              ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                              REMOTE_WRITER_TABLE);
            } else {
                if (rw->sampleListener != nullptr && rw->activityListener != nullptr) {
                    rearm = answerOnce(VRAKCursor_getRecordEAFnc(writers), newTime,
                                       COMMENDSrReaderServiceAnswer_in({.service = service,
                                                                        .readerRW = nullptr,
                                                                        .writerRW = rw,
                                                                        .writerRO = writerRO,
                                                                        .writerKey = key,
                                                                        .now = now,
                                                                        .worker = worker}));
                }
                VRAKCursor_finishReadWriteArea(writers);
            }
        }
    }
    VRAKCursor_finish(writers);
    return rearm ? 1 : 0;
}
