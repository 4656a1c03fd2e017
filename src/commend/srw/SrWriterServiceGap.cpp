/* GAPs of the reliable writer: the lazy GAP a destination gets for the
 * sequence numbers it never received before a newer sample goes there, the
 * pending GAP a repair pass gathers for one reader, and the highest
 * sequence numbers announced to a reader.
 *
 * Every submessage goes into the calling worker's generator context; a
 * function finishes only messages it began itself, except that
 * COMMENDSrWriterService_sendGapToLocator with inMessage set finishes the
 * caller's message and leaves one open to the record's destination. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "mig/interpreter/Interpreter.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::commend::detail;

namespace {

int srwGapCompareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

// The delta is added as an unsigned 64-bit value, where wrap-around is well defined: -1 becomes
// all ones, so adding it to 9 gives 8. Nothing guards the ends of the range; the callers here step
// by one from a number they already hold.
VRAKSequenceNumber srwGapSnAdd(const VRAKSequenceNumber &sn, int64_t delta) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)delta);
}

// This is the value COMMENDSrWriterService_resetGapState stores, and in gapStartSn it means that
// no GAP is pending. COMMENDSrWriterService_updateGapState tests for it before it compares
// anything with the list's base.
bool srwGapIsUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

// A pending GAP has two parts: the contiguous run from gapStartSn up to, but not including,
// gapList->base, and the single numbers whose bits are set from the base on. next is exclusive:
// first 5 and next 8 give start 5, base 8 and no bits, which covers 5, 6 and 7.
void srwGapStartPending(VRAKSequenceNumber *gapStartSn, MIGRtpsBitmap *gapList, const VRAKSequenceNumber &first,
                        const VRAKSequenceNumber &next) noexcept
{
    *gapStartSn = first;
    // Old bits must go before the base moves, since a bit's meaning is its distance from the base.
    memset(gapList, 0, sizeof *gapList);
    gapList->base = next;
    // 256 is the width of the window that later ranges may be marked in, not the number of bits in
    // use; COMMENDSrWriterService_sendGapToRR cuts it down to the last set bit before the list is
    // sent.
    gapList->bitCount = 256;
}

// The message takes the writer's byte order, priority and security info and lives in the worker's
// generator context. method is the name of the calling function, so that a failure is logged under
// the name of the one who asked. After true a message is open, and the caller has to finish it or
// hand it on open.
bool srwGapBegin(COMMENDSrWriterService *service, const COMMENDSrWriterServiceWriterRO *writerRO,
                 COMMENDSrWriterServiceWriterRW *writerRW, const VRAKWeakReference *destinations,
                 int32_t destinationCount, const char *method, VRAKWorker *worker) noexcept
{
    if (!MIGGenerator_beginMessage(service->base.facade->generator, writerRO->localWriter.endianness, nullptr,
                                   destinations, destinationCount, writerRW->transportPriority, &writerRW->securityInfo,
                                   worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    return true;
}

} // namespace

// Puts the pair into the state "nothing pending". The next COMMENDSrWriterService_updateGapState
// then simply takes its range as the new GAP and sends nothing. The list is left with bitCount 0
// and the same marker value as its base, so it must not be sent in this state.
void COMMENDSrWriterService_resetGapState(VRAKSequenceNumber *gapStartSn, MIGRtpsBitmap *gapList) noexcept
{
    gapStartSn->high = -1;
    gapStartSn->low = 0xFFFFFFFFu;
    memset(gapList, 0, sizeof *gapList);
    gapList->base = *gapStartSn;
}

// Tells the readers behind one locator that the numbers from gapStart up to, but not including,
// gapEnd will not come; without gapEnd it is gapStart alone. Depending on the record's refcount
// this is one GAP for whoever listens there, or one GAP for each listed reader. With inMessage
// set, a message is open again after success, so the caller can go on adding to it; after a
// failure the caller must not count on that.
int32_t COMMENDSrWriterService_sendGapToLocator(const struct COMMENDSrWriterServiceGapLocator *gapLocator,
                                                int32_t inMessage, const VRAKSequenceNumber *gapStart,
                                                const VRAKSequenceNumber *gapEnd, const MIGRtpsGuid *excludedReaderGuid,
                                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_sendGapToLocator";
    MIGGenerator *generator = gapLocator->service->base.facade->generator;
    MIGRtpsBitmap gapList;
    memset(&gapList, 0, sizeof gapList);
    // In RTPS a GAP covers gapStart up to the number before the list's base, plus the set bits. No
    // bits are set here, so the base alone gives the end: gapStart 7 and gapEnd 10 cover 7, 8 and
    // 9, and without gapEnd the base is 8 and just 7 is covered.
    gapList.base = gapEnd != nullptr ? *gapEnd : srwGapSnAdd(*gapStart, 1);
    // The caller's message may have been begun for other destinations than this locator, and the
    // worker's context holds it, so it has to be finished before a message for this locator can
    // begin.
    if (inMessage && !MIGGenerator_finishMessage(generator, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return 0;
    }
    const VRAKWeakReference *destination = &gapLocator->locatorKey->locatorWR;
    if (!srwGapBegin(gapLocator->service, gapLocator->writerRO, gapLocator->writerRW, destination, 1, METHOD_NAME,
                     worker))
        return 0;
    // With a negative refcount the reader list is not walked. A single GAP goes out with the
    // all-zero reader GUID, which in RTPS addresses every reader that receives it, and without
    // security handles. excludedReaderGuid has no part in this branch.
    if (gapLocator->locatorRW->refcount < 0) {
        static const MIGRtpsGuid unknownReader = {0, 0, 0, 0};
        int32_t size = 0;
        if (!MIGGenerator_addGap(generator, &size, &unknownReader, *gapLocator->writerOid, nullptr,
                                 MIGGeneratorGap_in({.flags = 0, .gapStartSn = gapStart, .gapList = &gapList}),
                                 worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "GAP");
            return 0;
        }
        COMMENDSrWriterServiceStatistics_countWriter(gapLocator->writerRW->statistics, COMMEND_SRW_STATS_GAP_SENT, size,
                                                     0);
        if (gapLocator->locatorRW->statsLocator != nullptr) {
            COMMENDSrWriterServiceStatistics_countDestination(gapLocator->locatorRW->statsLocator,
                                                              COMMEND_SRW_STATS_GAP_SENT, size, 0);
        }
        const VRAKWeakReference everyReader = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        if (!COMMENDSrWriterServiceMatchedStats_updateRemoteReader(gapLocator->locatorRW, &everyReader,
                                                                   COMMEND_SRW_STATS_GAP_SENT, size, 0,
                                                                   gapLocator->remoteReaderCursor)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "update remote reader statistics");
            return 0;
        }
    } else {
        int32_t added = 0;
        VRAKInlineListNode *node = VRAKInlineList_getFirst(&gapLocator->locatorRW->remoteReaderList);
        while (node != nullptr) {
            // The successor is read before anything else, because the current node may go back to
            // the pool below and must not be touched after that.
            VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
            VRAKInlineListWRNode *wrNode = (VRAKInlineListWRNode *)node;
            if (!VRAKCursor_gotoWeakReference(gapLocator->remoteReaderCursor, nullptr, &wrNode->weakReference)) {
                /* The reader is gone: its node goes too. */
                VRAKInlineList_removeNodeEA(&gapLocator->locatorRW->remoteReaderList, node);
                // The node is unlinked first and returned second; the other way round, the list
                // would still point at memory that the pool may already have handed out again.
                VRAKFastBufferPool_returnBuffer(gapLocator->service->weakReferencePool, node);
                node = next;
                continue;
            }
            const COMMENDSrWriterServiceRemoteReaderKey *key =
                (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(gapLocator->remoteReaderCursor);
            // With a null key the read-write area is not opened, so the error return below has
            // nothing to close. Once reader is set, each way out of this round has to call
            // VRAKCursor_finishReadWriteArea before the cursor moves to the next reader.
            COMMENDSrWriterServiceRemoteReaderRW *reader =
                key == nullptr ? nullptr
                               : (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(
                                     gapLocator->remoteReaderCursor, nullptr);
            if (reader == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
                return 0;
            }
            // The excluded reader is passed over before a GAP is added, so it does not count
            // towards the eight per message either. GUIDs are compared bytewise, as they are plain
            // identifiers.
            if (excludedReaderGuid != nullptr &&
                memcmp(&key->readerGuid, excludedReaderGuid, sizeof key->readerGuid) == 0) {
                VRAKCursor_finishReadWriteArea(gapLocator->remoteReaderCursor);
                node = next;
                continue;
            }
            // Here each reader gets its own GAP with its own GUID and security handles, although
            // they all travel to the same destination.
            int32_t size = 0;
            if (!MIGGenerator_addGap(
                    generator, &size, &key->readerGuid, *gapLocator->writerOid, &reader->securityHandles,
                    MIGGeneratorGap_in({.flags = 0, .gapStartSn = gapStart, .gapList = &gapList}), worker)) {
                VRAKCursor_finishReadWriteArea(gapLocator->remoteReaderCursor);
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "GAP");
                return 0;
            }
            COMMENDSrWriterServiceStatistics_countReader(reader->statistics, COMMEND_SRW_STATS_GAP_SENT, size, 0);
            // The writer and the destination are counted once per reader GAP, not once per
            // message: five readers in one message add five.
            COMMENDSrWriterServiceStatistics_countWriter(gapLocator->writerRW->statistics, COMMEND_SRW_STATS_GAP_SENT,
                                                         size, 0);
            if (gapLocator->locatorRW->statsLocator != nullptr) {
                COMMENDSrWriterServiceStatistics_countDestination(gapLocator->locatorRW->statsLocator,
                                                                  COMMEND_SRW_STATS_GAP_SENT, size, 0);
            }
            VRAKCursor_finishReadWriteArea(gapLocator->remoteReaderCursor);
            /* No message carries more than eight of these GAPs. */
            if (++added % 8 == 0) {
                // Twenty readers give messages of 8, 8 and 4 GAPs. The next message is begun at
                // once because the code after the loop finishes a message in any case and so needs
                // one to be open.
                if (!MIGGenerator_finishMessage(generator, worker)) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                            "finishMessage - filter GAP");
                    return 0;
                }
                if (!srwGapBegin(gapLocator->service, gapLocator->writerRO, gapLocator->writerRW, destination, 1,
                                 METHOD_NAME, worker))
                    return 0;
            }
            node = next;
        }
    }
    // Both branches arrive here with exactly one message open, the one begun last.
    if (!MIGGenerator_finishMessage(generator, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage - filter GAP");
        return 0;
    }
    // The caller handed over an open message and expects one back. The new one is addressed to
    // this record's locator alone, whatever destinations the caller's first message had.
    if (inMessage && !srwGapBegin(gapLocator->service, gapLocator->writerRO, gapLocator->writerRW, destination, 1,
                                  METHOD_NAME, worker))
        return 0;
    return 1;
}

// Closes the hole between what the locator was last told of and the sample that is about to go
// there. Returning 1 means either that the GAP was sent or that none was due. highestSnAnnounced
// is read here but not raised; that stays with the caller's side.
int32_t COMMENDSrWriterService_sendLazyGapIfNeeded(const struct COMMENDSrWriterServiceGapLocator *gapLocator,
                                                   const VRAKSequenceNumber *sn, int32_t inMessage,
                                                   const MIGRtpsGuid *excludedReaderGuid, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_sendLazyGapIfNeeded";
    if (!lazyGapDue(gapLocator->locatorRW, *sn)) return 1;
    // The GAP begins right after the highest announced number and ends before sn: with 4 announced
    // and sn 9 it starts at 5 and covers 5 to 8. sn itself must stay out, since its sample
    // follows.
    const VRAKSequenceNumber next = srwGapSnAdd(gapLocator->locatorRW->highestSnAnnounced, 1);
    if (!COMMENDSrWriterService_sendGapToLocator(gapLocator, inMessage, &next, sn, excludedReaderGuid, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
        return 0;
    }
    return 1;
}

// Adds the pending GAP for one reader to the current message. gapStartSn and gapList are read and
// not changed, so the caller has to reset or replace them after a success. The message stays open
// on return; finishing it is the caller's task.
int32_t COMMENDSrWriterService_sendGapToRR(int32_t *gapSizeOut, int32_t *messageStarted,
                                           const VRAKSequenceNumber *gapStartSn, const MIGRtpsBitmap *gapList,
                                           const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_sendGapToRR";
    // messageStarted is null when the caller already has a message open. Otherwise 0 asks for one
    // to be begun here, and the flag is then set so that later GAPs join the same message and the
    // caller knows it has one to finish.
    if (messageStarted != nullptr && *messageStarted == 0) {
        if (!srwGapBegin(gapReader->service, gapReader->writerRO, gapReader->writerRW, gapReader->destinations,
                         gapReader->destinationCount, METHOD_NAME, gapReader->worker))
            return 0;
        *messageStarted = 1;
    }
    MIGRtpsBitmap list;
    VRAKSequenceNumber last;
    // Without a set bit the GAP is its contiguous part alone, so an empty list with the right base
    // is enough and the 256-bit window is not put on the wire.
    if (!MIGRtpsBitmap_getLastBit(gapList, &last, 1)) {
        memset(&list, 0, sizeof list);
        list.base = gapList->base;
    } else {
        MIGRtpsBitmap_copy(&list, gapList, gapList->bitCount);
        // The copy is cut after its last set bit. With base 10 and last bit 14 the distance is 4,
        // so 5 bits are kept out of the 256.
        const int64_t upTo = (int64_t)MIGRtpsSequenceNumber_getDistance(&gapList->base, &last) + 1;
        // The count is lowered here and not raised, so the list never claims more bits than were
        // copied.
        if (upTo < (int64_t)list.bitCount) list.bitCount = (int32_t)upTo;
    }
    int32_t size = 0;
    if (!MIGGenerator_addGap(gapReader->service->base.facade->generator, &size, gapReader->readerGuid,
                             gapReader->readerKey->writerOid, &gapReader->readerRW->securityHandles,
                             MIGGeneratorGap_in({.flags = 0, .gapStartSn = gapStartSn, .gapList = &list}),
                             gapReader->worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, MIG_LOG_ADD_FAILURE_s, "GAP");
        return 0;
    }
    if (gapSizeOut != nullptr) *gapSizeOut = size;
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, gapReader->worker, METHOD_NAME, ORX_LOG_SENDING_TEMPLATE,
                  "GAP from writer oid 0x%x for sn (%d, %u)-(%d, %u) with bitcount %d to reader "
                  "0x%08X,0x%08X,0x%08X:0x%08X",
                  gapReader->readerKey->writerOid, gapStartSn->high, gapStartSn->low, list.base.high, list.base.low,
                  (int)list.bitCount, gapReader->readerGuid->hostId, gapReader->readerGuid->appId,
                  gapReader->readerGuid->instanceId, gapReader->readerGuid->objectId);
    COMMENDSrWriterServiceStatistics_countWriter(gapReader->writerRW->statistics, COMMEND_SRW_STATS_GAP_SENT, size, 0);
    COMMENDSrWriterServiceStatistics_countReader(gapReader->readerRW->statistics, COMMEND_SRW_STATS_GAP_SENT, size, 0);
    if (!COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(gapReader->service, gapReader->readerRW,
                                                                          COMMEND_SRW_STATS_GAP_SENT, size, 0,
                                                                          gapReader->multicast, gapReader->worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "update locator statistics");
        return 0;
    }
    return 1;
}

// Adds the numbers from first up to, but not including, next to the reader's pending GAP. If they
// do not fit, the pending GAP is sent and the range becomes the new one. Ranges are expected in
// ascending order: when first equals the base the bitmap is cleared, and bits already set for
// later numbers would be lost.
int32_t COMMENDSrWriterService_updateGapState(int32_t *gapSizeOut, int32_t *messageStarted,
                                              VRAKSequenceNumber *gapStartSn, MIGRtpsBitmap *gapList,
                                              const VRAKSequenceNumber *first, const VRAKSequenceNumber *next,
                                              const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_updateGapState";
    // Set up front, so that the caller reads 0 on the paths where nothing is sent.
    if (gapSizeOut != nullptr) *gapSizeOut = 0;
    if (srwGapIsUnknown(*gapStartSn)) {
        srwGapStartPending(gapStartSn, gapList, *first, *next);
        return 1;
    }
    bool sendPending = false;
    // The order check comes before the distance because the distance is compared as an unsigned
    // value and says nothing for a number below the base. A bitCount of 0 makes whatever differs
    // from the base count as outside.
    const bool outside = srwGapCompareSn(*first, gapList->base) < 0 ||
                         MIGRtpsSequenceNumber_getDistance(&gapList->base, first) >= (uint32_t)gapList->bitCount;
    if (srwGapCompareSn(*first, gapList->base) == 0) {
        /* Continues the contiguous part. */
        const VRAKSequenceNumber base = srwGapSnAdd(*first, 1);
        // first joins the contiguous run and the base moves one on; the rest of the range is
        // marked as bits further down. Start 5 with base 8, then first 8 and next 11, gives base 9
        // with bits for 9 and 10, so 5 to 10 are covered.
        memset(gapList, 0, sizeof *gapList);
        gapList->base = base;
        gapList->bitCount = 256;
    } else if (outside) {
        sendPending = true;
    }
    // The end of the range has to fit as well. With base 9 the window reaches from 9 to 264, so
    // next may be 264 at most; 265 makes the pending GAP go out.
    if (!sendPending && (srwGapCompareSn(*next, gapList->base) < 0 ||
                         MIGRtpsSequenceNumber_getDistance(&gapList->base, next) >= (uint32_t)gapList->bitCount)) {
        sendPending = true;
    }
    if (!sendPending) {
        const VRAKSequenceNumber last = srwGapSnAdd(*next, -1);
        if (srwGapCompareSn(last, *first) < 0) return 1;        /* an empty range */
        if (srwGapCompareSn(last, gapList->base) < 0) return 1; /* wholly inside the contiguous part */
        // When first was just taken into the contiguous part it lies below the new base, which the
        // bitmap cannot express, so filling begins at the base instead.
        const VRAKSequenceNumber from = srwGapCompareSn(*first, gapList->base) < 0 ? gapList->base : *first;
        if (!MIGRtpsBitmap_fill(gapList, &from, &last, 1)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                          "Bits in GAP bitmap for SN (%d, %u)-(%d, %u).", first->high, first->low, last.high, last.low);
            return 0;
        }
        return 1;
    }
    // The reader data is passed on with readerRO null, since COMMENDSrWriterService_sendGapToRR
    // does not use it. If sending fails, gapStartSn and gapList are not replaced by the new range.
    if (!COMMENDSrWriterService_sendGapToRR(
            gapSizeOut, messageStarted, gapStartSn, gapList,
            COMMENDSrWriterServiceGapReader_in({.service = gapReader->service,
                                                .destinationCount = gapReader->destinationCount,
                                                .destinations = gapReader->destinations,
                                                .readerKey = gapReader->readerKey,
                                                .writerRO = gapReader->writerRO,
                                                .writerRW = gapReader->writerRW,
                                                .readerGuid = gapReader->readerGuid,
                                                .readerRO = nullptr,
                                                .readerRW = gapReader->readerRW,
                                                .multicast = gapReader->multicast,
                                                .worker = gapReader->worker}))) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "GAP");
        return 0;
    }
    // The range that did not fit opens the next pending GAP. It stays unsent until a later call
    // pushes it out or the caller sends it.
    srwGapStartPending(gapStartSn, gapList, *first, *next);
    return 1;
}

// Finds the highest plain and virtual numbers that the reader has been told of. With push on write
// they are gathered from the reader's locator records, without it the writer's last numbers are
// taken as they are. Either output may be null.
int32_t COMMENDSrWriterService_getHighestSnAnnounced(VRAKSequenceNumber *snOut, VRAKSequenceNumber *virtualSnOut,
                                                     int32_t pushOnWrite,
                                                     const COMMENDSrWriterServiceWriterRW *writerRW,
                                                     LazyCursor &locatorCursor,
                                                     const COMMENDSrWriterServiceRemoteReaderRW *readerRW) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_getHighestSnAnnounced";
    if (!pushOnWrite) {
        if (snOut != nullptr) *snOut = writerRW->lastSn;
        if (virtualSnOut != nullptr) *virtualSnOut = writerRW->lastVirtualSn;
        return 1;
    }
    // Zero is the floor of both maxima, and also the result when none of the reader's records
    // exists any more.
    VRAKSequenceNumber sn = {0, 0};
    VRAKSequenceNumber virtualSn = {0, 0};
    // A valid multicast locator takes precedence and is then the single record looked at; the
    // unicast ones are left aside.
    const bool multicast = COMMENDSrWriterService_isValidWeakReference(&readerRW->multicastLocatorWR);
    uint32_t count = multicast ? 1u : readerRW->unicastLocatorCount;
    // Keeps the index inside the reader's fixed-size array whatever the stored count says.
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    ReaderLocatorRecord record;
    for (uint32_t i = 0; i < count; ++i) {
        const VRAKWeakReference &wr = multicast ? readerRW->multicastLocatorWR : readerRW->unicastLocatorWR[i];
        const ReaderLocatorRecord::Open opened = record.find(writerRW, wr, locatorCursor, METHOD_NAME);
        // A record that has gone can add nothing to the maximum and is passed over, while a failed
        // lookup ends the call with the outputs unwritten.
        if (opened == ReaderLocatorRecord::Open::kGone) continue;
        if (opened == ReaderLocatorRecord::Open::kFailed) return 0;
        const COMMENDWriterServiceLocatorRW *locator = record.get();
        // The two maxima are kept apart and may come from different records: (7, virtual 3) and
        // (5, virtual 4) give 7 and 4.
        if (srwGapCompareSn(locator->highestSnAnnounced, sn) > 0) sn = locator->highestSnAnnounced;
        if (srwGapCompareSn(locator->highestVirtualSnAnnounced, virtualSn) > 0) {
            virtualSn = locator->highestVirtualSnAnnounced;
        }
        // Closes this record before the next round uses the same object and cursor for another
        // one.
        record.finish();
    }
    if (snOut != nullptr) *snOut = sn;
    if (virtualSnOut != nullptr) *virtualSnOut = virtualSn;
    return 1;
}

namespace {

// A sample counts as irrelevant for two reasons: it is directed to another reader, or the reader's
// filter turned it down. The first needs both GUIDs to be non-zero, because an all-zero GUID on
// either side names no particular reader.
bool srwGapIsRelevant(const MIGGeneratorSample *sample, const MIGRtpsGuid *readerGuid,
                      const uint32_t filterResult[2]) noexcept
{
    const MIGRtpsGuid &directed = sample->readerGuid;
    const bool directedElsewhere =
        readerGuid != nullptr &&
        (readerGuid->hostId | readerGuid->appId | readerGuid->instanceId | readerGuid->objectId) != 0 &&
        (directed.hostId | directed.appId | directed.instanceId | directed.objectId) != 0 &&
        memcmp(readerGuid, &directed, sizeof directed) != 0;
    // Bit 0 of the second word has to be clear before bit 0 of the first word counts. The caller's
    // starting value {0, 1} therefore lets the sample through, while {1, 0} marks it as filtered
    // out.
    const bool filteredOut = (filterResult[1] & 1u) == 0 && (filterResult[0] & 1u) != 0;
    return !directedElsewhere && !filteredOut;
}

} // namespace

// Starts at *next, looks for the number where the GAP has to stop, leaves that number in *next and
// then stretches the pending GAP up to just before it. The GAP is sent here only when the bitmap
// cannot hold the wider range; otherwise it stays pending in gapStartSn and gapList.
int32_t COMMENDSrWriterService_findNextRelevantForGap(VRAKSequenceNumber *next, VRAKSequenceNumber *gapStartSn,
                                                      MIGRtpsBitmap *gapList, int32_t *messageStarted,
                                                      const ORXNtpTime *now, int32_t encapsulationIndex,
                                                      const struct COMMENDSrWriterServiceGapReader *gapReader) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_findNextRelevantForGap";
    /* Search: each round asks for N; the history moves N on past samples it
     * skips, so N only grows and the rounds end. */
    for (;;) {
        // Kept as a copy, since the request writes through next while the code below still needs
        // the number that was asked for.
        const VRAKSequenceNumber requested = *next;
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        uint32_t filterResult[2] = {0, 1};
        // The late-joiner limit belongs to a single reader, so it is left out when the repair goes
        // to multicast.
        const VRAKSequenceNumber *lateJoinerSn =
            gapReader->multicast ? nullptr : &gapReader->readerRW->lateJoinerLastSecondarySn;
        if (!COMMENDSrWriterService_requestSample(
                gapReader->writerRO, gapReader->writerRW, &sample, &found, &requested, next, lateJoinerSn,
                gapReader->readerRW->filterIndex, filterResult, now,
                gapReader->readerRO != nullptr ? &gapReader->readerRO->virtualGuid : nullptr, gapReader->worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "onDataRequest");
            return 0;
        }
        bool relevant = false;
        if (found && sample != nullptr) {
            // Relevance has to be judged before the loan is returned, because it reads the sample.
            // The loan goes back in either case; the sample itself is not sent from here.
            relevant = srwGapIsRelevant(sample, gapReader->readerGuid, filterResult);
            if (!COMMENDSrWriterService_returnSampleLoan(gapReader->writerRO, gapReader->writerRW, sample,
                                                         encapsulationIndex, gapReader->worker)) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                              "%s", "Sample loan\n");
                return 0;
            }
        }
        if (relevant || srwGapCompareSn(requested, gapReader->writerRW->lastSn) > 0) {
            /* A number not written yet is never irrelevant: the GAP ends
             * before it. */
            *next = requested;
            break;
        }
        // The request did not move on, so the GAP ends right after the number asked for: asked for
        // 12 and still at 12 gives 13. Without this step the loop would ask for 12 again and
        // again.
        if (srwGapCompareSn(*next, requested) <= 0) {
            *next = srwGapSnAdd(requested, 1);
            break;
        }
    }
    /* Widen the pending GAP up to N. */
    VRAKSequenceNumber last;
    // No bits means that the pending GAP is contiguous, and moving its base is all it takes: start
    // 5 and *next 9 cover 5 to 8. With bitCount 0 a later COMMENDSrWriterService_updateGapState
    // can extend the GAP only from exactly this base.
    if (!MIGRtpsBitmap_getLastBit(gapList, &last, 1)) {
        memset(gapList->bits, 0, sizeof gapList->bits);
        gapList->base = *next;
        gapList->bitCount = 0;
        return 1;
    }
    const bool inside = srwGapCompareSn(gapList->base, *next) <= 0 &&
                        MIGRtpsSequenceNumber_getDistance(&gapList->base, next) < (uint32_t)gapList->bitCount;
    if (inside) {
        const VRAKSequenceNumber upTo = srwGapSnAdd(*next, -1);
        // Filling starts at the last set bit, which is set already, so the marked numbers run
        // without a hole up to the one before *next. Base 10, last bit 14 and *next 18 mark 14 to
        // 17.
        if (srwGapCompareSn(upTo, last) >= 0 && !MIGRtpsBitmap_fill(gapList, &last, &upTo, 1)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                          "Bits in GAP bitmap for SN (%d, %u)-(%d, %u).", last.high, last.low, upTo.high, upTo.low);
            return 0;
        }
        // The list now ends right before *next: base 10 and 17 as the last number give 8 bits.
        // This also cuts off bits at or after *next, and when *next is the base itself nothing is
        // left of the bitmap.
        gapList->bitCount = srwGapCompareSn(upTo, gapList->base) < 0
                                ? 0
                                : (int32_t)MIGRtpsSequenceNumber_getDistance(&gapList->base, &upTo) + 1;
        return 1;
    }
    // *next does not fit into the window, so the list is first cut to its last set bit. If no
    // number lies between that bit and *next, the pending GAP is complete as it is and is kept
    // unsent.
    gapList->bitCount = (int32_t)MIGRtpsSequenceNumber_getDistance(&gapList->base, &last) + 1;
    const VRAKSequenceNumber afterLast = srwGapSnAdd(last, 1);
    if (srwGapCompareSn(afterLast, *next) < 0) {
        // Splits the GAP. With base 10, last bit 14 and *next 300, the part up to 14 is sent, and
        // a new contiguous one with start 15 and base 300 stays pending for 15 to 299.
        if (!COMMENDSrWriterService_sendGapToRR(
                nullptr, messageStarted, gapStartSn, gapList,
                COMMENDSrWriterServiceGapReader_in({.service = gapReader->service,
                                                    .destinationCount = gapReader->destinationCount,
                                                    .destinations = gapReader->destinations,
                                                    .readerKey = gapReader->readerKey,
                                                    .writerRO = gapReader->writerRO,
                                                    .writerRW = gapReader->writerRW,
                                                    .readerGuid = gapReader->readerGuid,
                                                    .readerRO = nullptr,
                                                    .readerRW = gapReader->readerRW,
                                                    .multicast = gapReader->multicast,
                                                    .worker = gapReader->worker}))) {
            SRW_LOG(ORX_LOG_BIT_ERROR, gapReader->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
            return 0;
        }
        *gapStartSn = afterLast;
        memset(gapList, 0, sizeof *gapList);
        gapList->base = *next;
    }
    return 1;
}
