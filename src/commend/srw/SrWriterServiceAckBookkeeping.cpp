/* Acknowledgement bookkeeping of the reliable writer: which remote readers
 * owe acknowledgements (the writer's two reader lists), each reader's
 * lowest unacknowledged sequence number, and the writer's firstUnackedSn
 * with the counts of readers at and below it that say when it can move.
 *
 * Everything runs on the caller's thread with the writer's read-write area
 * open (and so its exclusive area held); readers are opened one at a time,
 * reopened under that area or, when that is refused, through the caller's
 * cursors. */
#include "commend/srw/SrWriterService_impl.h"
#include "commend/facade/WriterRecordOpen.h"

#include <stddef.h>
#include <string.h>

using namespace zeph::commend::detail;

namespace {

// Steps back from the embedded writerListNode to the record that holds it. It fits only nodes of
// the writer's two reader lists; nodes of readerRecordList sit at another member and go through
// readerOfRecordNode. Null passes through as null.
COMMENDSrWriterServiceRemoteReaderRW *srwReaderOfListNode(VRAKInlineListNode *node) noexcept
{
    return node == nullptr
               ? nullptr
               : (COMMENDSrWriterServiceRemoteReaderRW *)((char *)node - offsetof(COMMENDSrWriterServiceRemoteReaderRW,
                                                                                  writerListNode));
}

bool srwReaderIsActive(const COMMENDSrWriterServiceRemoteReaderRW *reader) noexcept
{
    return (reader->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) != 0;
}

// A record whose recordRO is still null counts as acknowledging positively, so in the full recount
// it can hold firstUnackedSn back.
bool srwReaderAcksPositively(const COMMENDSrWriterServiceRemoteReaderRW *reader) noexcept
{
    return reader->recordRO == nullptr || reader->recordRO->noPositiveAcks == 0;
}

int srwCompareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

// Adds in the 64-bit form so that the carry reaches the high half: {0, 0xFFFFFFFF} becomes {1, 0}.
VRAKSequenceNumber srwSnPlusOne(const VRAKSequenceNumber &sn) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}

// The all-ones number marks a lateJoinerTargetSn that holds no target. It must be tested before
// any comparison, as its high half of -1 would otherwise take part as if it were a real number.
bool srwSnIsUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

/* Most reader records of a writer for which a listed reader is looked up
 * in the writer's readerRecordList instead of being reopened: a short walk
 * costs less than resolving the reference, a long one more. */
constexpr uint32_t kReaderRecordsWalked = 4;

/* The record of the reader `reference` names, found in the writer's
 * readerRecordList (the records in the table, whose areas are valid while
 * the caller holds the writer's area, the one they live under); null when
 * the writer has more than kReaderRecordsWalked records, or none matches, or
 * the match has no key: the caller then reopens the record. */
COMMENDSrWriterServiceRemoteReaderRW *srwListedReaderRecord(COMMENDSrWriterServiceWriterRW *writerRW,
                                                            const VRAKWeakReference &reference) noexcept
{
    // The limit is inclusive: four records are walked, five send the caller to the reopen without
    // touching the list.
    if (VRAKInlineList_getSize(&writerRW->readerRecordList) > (int32_t)kReaderRecordsWalked) return nullptr;
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&writerRW->readerRecordList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        COMMENDSrWriterServiceRemoteReaderRW *reader = readerOfRecordNode(node);
        if (VRAKWeakReference_isSameInline(&reader->recordWR, &reference)) {
            // The caller takes the key from the returned record without a further check, so a
            // match without one must not be handed out.
            return reader->recordKey != nullptr ? reader : nullptr;
        }
    }
    return nullptr;
}

/* Counts an active reader against the writer's firstUnackedSn. */
void srwCountReader(COMMENDSrWriterServiceWriterRW *writer, const COMMENDSrWriterServiceRemoteReaderRW *reader) noexcept
{
    // Inactive readers are left out of both counts, so they cannot keep firstUnackedSn from
    // moving.
    if (!srwReaderIsActive(reader)) return;
    // With firstUnackedSn at 10, a reader at 10 raises the first count, one at 7 the second, and
    // one at 12 neither, since it does not stand in the way of a move to 11.
    const int c = srwCompareSn(reader->lowestUnackedSn, writer->firstUnackedSn);
    if (c == 0) {
        ++writer->remoteReadersAtFirstUnackedSn;
    } else if (c < 0) {
        ++writer->remoteReadersBelowFirstUnackedSn;
    }
}

/* Puts a reader on no list at the front of unicastPendingAckList; a reader
 * on either list stays where it is. */
void srwListReader(COMMENDSrWriterServiceWriterRW *writer, COMMENDSrWriterServiceRemoteReaderRW *reader) noexcept
{
    // A node can be linked into one list at a time, and its inlineList names that list. Adding a
    // linked node again would break the links of the list it is on.
    if (reader->writerListNode.inlineList == nullptr) {
        VRAKInlineList_addNodeToFrontEA(&writer->unicastPendingAckList, &reader->writerListNode);
    }
}

// An exact match on three object ids. Only for these readers does
// COMMENDWriterService_setRemoteReaderLowestUnackedSn report a change to the sample listener.
bool srwIsBuiltinAckReader(uint32_t entityId) noexcept
{
    return entityId == 0xFF0202C4u || entityId == 0x00010187u || entityId == 0xFF010187u;
}

} // namespace

// Positions the iterator on the first multicast reader, or on the first unicast one when the
// multicast list is empty, and returns 1 in the first case and 0 in the second. Calling it again
// restarts a used iterator.
int32_t COMMENDSrWriterServiceRemoteReaderListIterator_initialize(COMMENDSrWriterServiceRemoteReaderListIterator *it,
                                                                  COMMENDSrWriterServiceWriterRW *writerRW) noexcept
{
    it->writerRW = writerRW;
    it->onMulticastList = VRAKInlineList_getSize(&writerRW->multicastReaderList) > 0 ? 1 : 0;
    it->node = VRAKInlineList_getFirst(it->onMulticastList ? &writerRW->multicastReaderList
                                                           : &writerRW->unicastPendingAckList);
    return it->onMulticastList;
}

COMMENDSrWriterServiceRemoteReaderRW *
COMMENDSrWriterServiceRemoteReaderListIterator_next(COMMENDSrWriterServiceRemoteReaderListIterator *it) noexcept
{
    // Runs at most once per walk: it clears the flag while switching to the unicast list, so the
    // loop also ends when that list is empty.
    while (it->node == nullptr && it->onMulticastList) {
        it->onMulticastList = 0;
        it->node = VRAKInlineList_getFirst(&it->writerRW->unicastPendingAckList);
    }
    VRAKInlineListNode *current = it->node;
    if (current == nullptr) return nullptr;
    // The successor is read before the reader is handed out, so the caller may unlink the returned
    // reader without losing its place. Unlinking the one after it would leave the iterator on a
    // node that is off the list.
    it->node = VRAKInlineListNode_getNext(current);
    return srwReaderOfListNode(current);
}

// Stores the number and, for the readers srwIsBuiltinAckReader names, tells the sample listener.
// The writer's two reader counts are not adjusted here: a caller that moves an already counted
// reader has to correct them, as ackAcknowledge does by comparing the position before and after.
int32_t COMMENDWriterService_setRemoteReaderLowestUnackedSn(const COMMENDSrWriterServiceWriterRO *writerRO,
                                                            COMMENDSrWriterServiceWriterRW *writerRW,
                                                            const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
                                                            COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                            const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDWriterService_setRemoteReaderLowestUnackedSn";
    // Stored before the callback, so the new number stays in place even when the listener fails
    // and 0 is returned.
    readerRW->lowestUnackedSn = *sn;
    // Without a key there is no GUID to report, and the call still succeeds.
    if (readerKey == nullptr || !srwIsBuiltinAckReader(readerKey->readerGuid.objectId)) return 1;
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    if (listener == nullptr || listener->onFirstUnackedSnChangeByRemoteReader == nullptr) return 1;
    if (!listener->onFirstUnackedSnChangeByRemoteReader(listener, writerRO->localWriter.writerCookie,
                                                        &readerKey->readerGuid, sn, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                "onFirstUnackedSnChangeByOneRemoteReader");
        return 0;
    }
    return 1;
}

// Works in two ways. With readerRW given, that one open reader is listed and counted, and neither
// the cursor nor pending->locatorRW is used. With readerRW null, the readers of pending->locatorRW
// are handled, and both the locator and the cursor are required.
int32_t COMMENDWriterService_addRRToUnicastPendingAckList(VRAKCursor *remoteReaderCursor,
                                                          const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
                                                          COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                          const struct COMMENDSrWriterServicePendingAck *pending,
                                                          VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDWriterService_addRRToUnicastPendingAckList";
    (void)readerKey;
    if (readerRW != nullptr) {
        // Leaves before srwCountReader, so that a repeated call for a pending reader does not
        // raise the counts a second time.
        if (srwOnPendingAckList(pending->writerRW, readerRW)) return 1;
        srwListReader(pending->writerRW, readerRW);
        srwCountReader(pending->writerRW, readerRW);
        return 1;
    }
    if (pending->locatorRW == nullptr || remoteReaderCursor == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // The cursor travels as the opaque context, and the captureless lambda, which converts to a
    // plain function pointer, casts it back.
    return COMMENDWriterService_addLocatorReadersToUnicastPendingAckList(
        remoteReaderCursor->table, [](void *cursor) { return (VRAKCursor *)cursor; }, remoteReaderCursor, pending,
        nullptr, worker);
}

// Walks the locator's references to its readers, puts those not yet pending on the list and passes
// the heartbeat state on to each reader it opens. A failure returns 0 in the middle of the walk,
// and readers handled before it keep their changes.
int32_t COMMENDWriterService_addLocatorReadersToUnicastPendingAckList(
    VRAKTable *remoteReaderTable, VRAKCursor *(*remoteReaderCursorOf)(void *context), void *context,
    const struct COMMENDSrWriterServicePendingAck *pending, COMMENDSrWriterServiceOpenedReaders *openedOut,
    VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDWriterService_addRRToUnicastPendingAckList";
    // Cleared before anything can fail, so the count is valid on each return; entries at or past
    // it have no meaning.
    if (openedOut != nullptr) openedOut->count = 0;
    /* The locator record is open, so its area, the writer's, is held: the
     * readers, asserted under it too, are found in the writer's list of its
     * reader records or reopened without the cursor. */
    WriterRecordOpen record;
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&pending->locatorRW->remoteReaderList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        // The cast relies on the list node being the first member of the node that carries the
        // weak reference.
        const VRAKInlineListWRNode *wrNode = (const VRAKInlineListWRNode *)node;
        const void *found = nullptr;
        COMMENDSrWriterServiceRemoteReaderRW *reader = srwListedReaderRecord(pending->writerRW, wrNode->weakReference);
        // Remembers where the record came from: one found in the writer's list was not opened here
        // and must not be closed here, while one from record.open needs a close on each way out of
        // the iteration.
        const bool listed = reader != nullptr;
        if (listed) {
            found = reader->recordKey;
        } else {
            reader = (COMMENDSrWriterServiceRemoteReaderRW *)record.open(
                remoteReaderTable, [remoteReaderCursorOf, context] { return remoteReaderCursorOf(context); },
                &wrNode->weakReference, pending->writerRO->writerExclusiveArea, &found);
        }
        if (reader == nullptr) {
            // A reference that no longer leads to a record is skipped without a log, and the
            // remaining readers are still served; the other failures end the walk.
            if (record.failure() == WriterRecordOpenFailure::GOTO) continue;
            if (record.failure() == WriterRecordOpenFailure::KEY) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                        COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            } else {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            }
            return 0;
        }
        const COMMENDSrWriterServiceRemoteReaderKey *key = (const COMMENDSrWriterServiceRemoteReaderKey *)found;
        if (!srwOnPendingAckList(pending->writerRW, reader)) {
            srwListReader(pending->writerRW, reader);
            // A reader above the previously announced number owed nothing, so its position jumps
            // to what the locator announces now. With 10 announced before and 12 now, a reader at
            // 11 moves to 12, while one at 10 still owes 10 and stays. A null
            // previousHighestSnAnnounced turns the move off.
            if (pending->previousHighestSnAnnounced != nullptr &&
                srwCompareSn(reader->lowestUnackedSn, *pending->previousHighestSnAnnounced) > 0 &&
                !COMMENDWriterService_setRemoteReaderLowestUnackedSn(pending->writerRO, pending->writerRW, key, reader,
                                                                     &pending->locatorRW->highestSnAnnounced, worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "set remote reader lowest unacked sn");
                if (!listed) record.close();
                return 0;
            }
            // Counted after the possible move, because the count depends on how the final
            // lowestUnackedSn compares with firstUnackedSn.
            srwCountReader(pending->writerRW, reader);
        }
        // Refreshed for readers that were already pending too, since the new heartbeat state
        // concerns them as well.
        reader->heartbeatPending = pending->heartbeatPending;
        reader->virtualHeartbeatPending = pending->virtualHeartbeatPending;
        reader->heartbeatPendingSn = pending->locatorRW->highestSnSent;
        // Only records whose areas stay valid after this iteration are handed out; one reached
        // through the cursor is lost when the cursor moves on. Readers beyond the maximum are left
        // out silently, so the caller must take the result as possibly partial.
        if (openedOut != nullptr && openedOut->count < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX &&
            (listed || record.reopenedUnderArea())) {
            openedOut->readerWR[openedOut->count] = wrNode->weakReference;
            // The index grows in the second assignment, so the reference and the pointer of one
            // reader share an index.
            openedOut->reader[openedOut->count++] = reader;
        }
        if (!listed) record.close();
    }
    return 1;
}

// Turns the base of an acknowledgement into the reader's new position, using what its locators
// sent, and takes a reader that owes nothing more off the unicast list. The reader counts are left
// to the caller: ackAcknowledge notes list membership and position before the call and corrects
// the counts afterwards.
int32_t COMMENDSrWriterService_updateLowestUnackSn(VRAKSequenceNumber *highestSnAnnouncedOut,
                                                   VRAKSequenceNumber *highestVirtualSnAnnouncedOut,
                                                   const COMMENDSrWriterServiceWriterRO *writerRO,
                                                   COMMENDSrWriterServiceWriterRW *writerRW, LazyCursor &locatorCursor,
                                                   const COMMENDSrWriterServiceRemoteReaderKey *readerKey,
                                                   COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                   const MIGRtpsBitmap *ackBitmap, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_updateLowestUnackSn";
    const VRAKSequenceNumber base = ackBitmap->base;
    const bool multicast = COMMENDSrWriterService_isValidWeakReference(&readerRW->multicastLocatorWR);
    // A reader with a valid multicast reference is judged by that single record, and its unicast
    // locators are not looked at.
    uint32_t recordCount = multicast ? 1u : readerRW->unicastLocatorCount;
    // Bounds the index into unicastLocatorWR whatever the stored count says.
    if (recordCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) {
        recordCount = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    }
    const bool push = writerRO->pushOnWrite != 0;
    VRAKSequenceNumber highestAnnounced = {0, 0};
    VRAKSequenceNumber highestVirtualAnnounced = {0, 0};
    VRAKSequenceNumber highestSent = {0, 0};
    // Without push, or without a locator to ask, the writer's last numbers stand in for what was
    // announced and sent. Otherwise the zeros set above are the start of a maximum over the
    // locators.
    if (!push || recordCount == 0) {
        highestAnnounced = writerRW->lastSn;
        highestVirtualAnnounced = writerRW->lastVirtualSn;
        highestSent = writerRW->lastSn;
    }
    bool anyRecord = false;
    bool aboveEverySent = true;
    ReaderLocatorRecord record;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const VRAKWeakReference &wr = multicast ? readerRW->multicastLocatorWR : readerRW->unicastLocatorWR[i];
        const ReaderLocatorRecord::Open opened = record.find(writerRW, wr, locatorCursor, METHOD_NAME);
        // A locator that is gone is passed over and does not set anyRecord. A failed open ends the
        // call before the reader's position changes, though times taken from earlier locators
        // remain.
        if (opened == ReaderLocatorRecord::Open::kGone) continue;
        if (opened == ReaderLocatorRecord::Open::kFailed) return 0;
        const COMMENDWriterServiceLocatorRW *locator = record.get();
        anyRecord = true;
        // One locator that sent the base or a later number is enough to show that the reader may
        // still owe it.
        if (srwCompareSn(base, locator->highestSnSent) <= 0) aboveEverySent = false;
        // The reader's heartbeat times only move forward, to the latest found among its locators.
        if (ORXNtpTime_compare(&locator->lastHeartbeatTime, &readerRW->lastRepairHeartbeatTime) > 0) {
            readerRW->lastRepairHeartbeatTime = locator->lastHeartbeatTime;
        }
        if (ORXNtpTime_compare(&locator->lastVirtualHeartbeatTime, &readerRW->timeOfLastVirtualHeartbeat) > 0) {
            readerRW->timeOfLastVirtualHeartbeat = locator->lastVirtualHeartbeatTime;
        }
        if (push) {
            if (srwCompareSn(locator->highestSnAnnounced, highestAnnounced) > 0) {
                highestAnnounced = locator->highestSnAnnounced;
            }
            if (srwCompareSn(locator->highestVirtualSnAnnounced, highestVirtualAnnounced) > 0) {
                highestVirtualAnnounced = locator->highestVirtualSnAnnounced;
            }
            if (srwCompareSn(locator->highestSnSent, highestSent) > 0) highestSent = locator->highestSnSent;
        }
        record.finish();
    }
    // anyRecord is needed because aboveEverySent starts true and would hold with no locator found.
    // With lastSn 10 and at most 7 sent, a base of 8 gives 11; with 9 sent, the position is 8. A
    // base of 15 is also cut to 11, so a peer cannot push the position past lastSn + 1.
    const bool everythingAcked = srwCompareSn(base, writerRW->lastSn) > 0 || (push && anyRecord && aboveEverySent);
    const VRAKSequenceNumber lowest = everythingAcked ? srwSnPlusOne(writerRW->lastSn) : base;
    // Tests for a difference, not for an increase: a lower base moves the reader back, and an
    // unchanged one does not call the listener.
    if (srwCompareSn(lowest, readerRW->lowestUnackedSn) != 0 &&
        !COMMENDWriterService_setRemoteReaderLowestUnackedSn(writerRO, writerRW, readerKey, readerRW, &lowest,
                                                             worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "set remote reader lowest unacked sn");
        return 0;
    }
    if (readerRW->statistics != nullptr) {
        readerRW->statistics->first_unacknowledged_sample_sequence_number = readerRW->lowestUnackedSn;
    }
    // Multicast readers stay on their list, and the node may be removed only from the list it is
    // on. lowAckPending, set by ackAnswerLowAcknowledgement, keeps the reader listed while a low
    // acknowledgement is being answered.
    if (srwCompareSn(readerRW->lowestUnackedSn, highestSent) > 0 &&
        readerRW->writerListNode.inlineList == &writerRW->unicastPendingAckList && readerRW->lowAckPending == 0 &&
        readerRW->writerListFlag != 0) {
        VRAKInlineList_removeNodeEA(&writerRW->unicastPendingAckList, &readerRW->writerListNode);
        readerRW->heartbeatsWithoutProgress = 0;
    }
    // Both outputs are optional and are written only on success; after a 0 they keep the caller's
    // values.
    if (highestSnAnnouncedOut != nullptr) *highestSnAnnouncedOut = highestAnnounced;
    if (highestVirtualSnAnnouncedOut != nullptr) *highestVirtualSnAnnouncedOut = highestVirtualAnnounced;
    return 1;
}

// Rebuilds both reader counts from the lists and then moves firstUnackedSn if the readers allow
// it. It does not rely on the stored counts, which is why ackRecountIfStale calls it when they are
// stale or negative. A return of 1 does not mean that the number moved.
int32_t COMMENDSrWriterService_updateLowestUnackedSnByAll(COMMENDSrWriterServiceWriterRW *writerRW,
                                                          const COMMENDSrWriterServiceWriterRO *writerRO,
                                                          VRAKWorker *worker) noexcept
{
    // Starts one past the last written number, so with no reader to wait for and lastSn 10,
    // firstUnackedSn can go to 11.
    VRAKSequenceNumber candidate = srwSnPlusOne(writerRW->lastSn);
    int32_t candidateCount = 0;
    int32_t below = 0;
    int32_t at = 0;
    bool caughtUpSeen = false;
    VRAKSequenceNumber lowestCaughtUp = {0, 0};
    bool targetSeen = false;
    VRAKSequenceNumber lowestTarget = {0, 0};
    // Gives the listener a valid GUID to read when no visited reader has a recordRO. Otherwise the
    // last such reader in list order supplies it, not the one with the lowest number.
    const MIGRtpsGuid zeroGuid = {0, 0, 0, 0};
    const MIGRtpsGuid *lastVirtualGuid = &zeroGuid;

    COMMENDSrWriterServiceRemoteReaderListIterator it;
    COMMENDSrWriterServiceRemoteReaderListIterator_initialize(&it, writerRW);
    for (COMMENDSrWriterServiceRemoteReaderRW *reader;
         (reader = COMMENDSrWriterServiceRemoteReaderListIterator_next(&it)) != nullptr;) {
        if (!srwReaderIsActive(reader) || !srwReaderAcksPositively(reader)) continue;
        if (reader->recordRO != nullptr) lastVirtualGuid = &reader->recordRO->virtualGuid;
        const VRAKSequenceNumber &l = reader->lowestUnackedSn;
        const int c = srwCompareSn(l, writerRW->firstUnackedSn);
        if (c < 0) {
            ++below;
        } else if (c == 0) {
            ++at;
        } else if (below == 0 && at == 0) {
            // A new lowest number restarts the count, an equal one adds to it. With firstUnackedSn
            // 10, lastSn 20 and readers at 14, 12 and 12, the candidate goes 21, 14, 12 and the
            // count ends at 2.
            const int d = srwCompareSn(l, candidate);
            if (d < 0) {
                candidate = l;
                candidateCount = 1;
                if (reader->recordKey != nullptr && writerRW->statistics != nullptr) {
                    writerRW->statistics->first_unacknowledged_sample_subscription_handle =
                        reader->recordKey->readerGuid;
                }
            } else if (d == 0) {
                ++candidateCount;
            }
        }
        if (reader->lateJoinerCaughtUp && (!caughtUpSeen || srwCompareSn(l, lowestCaughtUp) < 0)) {
            caughtUpSeen = true;
            lowestCaughtUp = l;
        }
        if (!srwSnIsUnknown(reader->lateJoinerTargetSn) &&
            (!targetSeen || srwCompareSn(reader->lateJoinerTargetSn, lowestTarget) < 0)) {
            targetSeen = true;
            lowestTarget = reader->lateJoinerTargetSn;
        }
    }
    // Stored before the decision below, so the counts are refreshed even when firstUnackedSn
    // stays.
    writerRW->remoteReadersAtFirstUnackedSn = at;
    writerRW->remoteReadersBelowFirstUnackedSn = below;

    VRAKSequenceNumber next;
    if (!caughtUpSeen || srwCompareSn(lowestCaughtUp, writerRW->firstUnackedSn) <= 0 ||
        srwCompareSn(lowestCaughtUp, candidate) <= 0) {
        // A reader at or below the current number holds it in place, and a candidate that is not
        // greater gives nothing to move to.
        if (below > 0 || at > 0 || srwCompareSn(candidate, writerRW->firstUnackedSn) <= 0) return 1;
        next = candidate;
        // The candidate is the lowest position found, so the readers that share it are now at
        // firstUnackedSn and none is below.
        writerRW->remoteReadersAtFirstUnackedSn = candidateCount;
        writerRW->remoteReadersBelowFirstUnackedSn = 0;
    } else {
        // Follows the readers that caught up, but not past the lowest late joiner target. With
        // firstUnackedSn 10, a reader at 12 whose target is 18 and a caught-up one at 20, the next
        // number is 18.
        next = lowestCaughtUp;
        if (targetSeen && srwCompareSn(lowestTarget, next) < 0) next = lowestTarget;
        int32_t recountAt = 0;
        int32_t recountBelow = 0;
        // The first walk used the iterator up, and its counts were taken against the old number.
        // In the example above the recount gives none at 18 and one below, the reader at 12.
        COMMENDSrWriterServiceRemoteReaderListIterator_initialize(&it, writerRW);
        for (COMMENDSrWriterServiceRemoteReaderRW *reader;
             (reader = COMMENDSrWriterServiceRemoteReaderListIterator_next(&it)) != nullptr;) {
            if (!srwReaderIsActive(reader)) continue;
            const int c = srwCompareSn(reader->lowestUnackedSn, next);
            if (c == 0) {
                ++recountAt;
            } else if (c < 0) {
                ++recountBelow;
            }
        }
        writerRW->remoteReadersAtFirstUnackedSn = recountAt;
        writerRW->remoteReadersBelowFirstUnackedSn = recountBelow;
    }
    // Stored before the callback, which receives a pointer to this field and so sees the new
    // number. The callback's result is not looked at.
    writerRW->firstUnackedSn = next;
    const COMMENDWriterSampleListener *listener = writerRW->sampleListener;
    if (listener != nullptr && listener->onFirstUnackedSnChange != nullptr) {
        listener->onFirstUnackedSnChange(listener, &writerRW->firstUnackedVirtualSn, writerRO->localWriter.writerCookie,
                                         lastVirtualGuid, 0, &writerRW->firstUnackedSn, worker);
    }
    if (writerRW->statistics != nullptr) {
        writerRW->statistics->first_unacknowledged_sample_sequence_number = writerRW->firstUnackedSn;
    }
    return 1;
}
