/* Remote readers of the reliable writer: assertRemoteReader creates or
 * refreshes the "srw remote reader" record of a matched reader (its
 * destinations and the shared locator records, designated encapsulations,
 * the interpreter registration, the preemptive HEARTBEAT and the
 * late-joiner event); removeRemoteReader undoes all of it.
 *
 * Both run on the presentation layer's thread and lock the tables in the
 * service's one order (writer started, then group, remote reader, locator
 * and stats locator locked); the new record is inserted in the writer's
 * exclusive area. A creation that fails part-way is undone here, whatever
 * step failed: the record, every sender, stats-locator and writer-locator
 * reference it took, its place in the writer's lists and counts, and its
 * registrations. What stays is what cannot be taken back: a posted
 * late-joiner event (it finds the reader gone) and a heartbeat count
 * already used on the wire.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <stdio.h>
#include <string.h>

#include "clock/Clock.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

namespace zeph::commend::detail {

// Counterpart of the VRAKDatabase_useExclusiveArea call in srwRrRegisterAndAnnounce: the storage
// of a listener row carries an SrwListenerRefs, and this gives back the use of the area it names.
// The function is handed to the interpreter at registration, so the service does not call it
// itself. It needs nothing from the reader's record, which may already be gone when it runs.
void srwReleaseListenerRefs(MIGInterpreter *interpreter, const MIGInterpreterListenerStorage *storage,
                            VRAKWorker *) noexcept
{
    // The references lie in the storage as plain octets, so they are copied out into a typed
    // object, the mirror of the memcpy that put them there. Both sides must keep using the same
    // struct and the same offset, zero.
    SrwListenerRefs refs;
    memcpy(&refs, storage->octets, sizeof refs);
    VRAKDatabase_destroyExclusiveArea(interpreter != nullptr ? interpreter->database : nullptr, refs.area);
}

} // namespace zeph::commend::detail

namespace {

const char *const kReaderTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER;

VRAKWeakReference srwRrEmpty() { return VRAKWeakReference COMMEND_SRW_WEAK_REFERENCE_EMPTY; }

// The addition is made on the number's single integer form rather than on its two halves, so no
// carry has to be handled here. It gives a reader that wants no history its start: with lastSn 20
// the first number it is owed is 21.
VRAKSequenceNumber srwRrNext(const VRAKSequenceNumber &sn)
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}

bool srwRrValid(const VRAKWeakReference &wr) { return COMMENDSrWriterService_isValidWeakReference(&wr) != 0; }

// Builds the interpreter key of one reader and writer pair: the four GUID words, then the writer's
// object id. The writer's id is needed because one remote reader can match several writers and
// each match has its own row. Registration and removal both build the key here, so they cannot
// drift apart.
MIGInterpreterListenerKey srwRrInterpreterKey(const MIGRtpsGuid &guid, uint32_t writerOid)
{
    MIGInterpreterListenerKey key;
    key.words[0] = guid.hostId;
    key.words[1] = guid.appId;
    key.words[2] = guid.instanceId;
    key.words[3] = guid.objectId;
    key.words[4] = writerOid;
    return key;
}

// Each word prints as ten characters, and three commas join the four, so the text is 43 characters
// and needs 44 bytes with its terminator. The callers pass 44 or 48; snprintf would cut the text
// short in a smaller buffer.
void srwRrKeyText(char *text, size_t size, const MIGRtpsGuid &guid)
{
    snprintf(text, size, "0x%08X,0x%08X,0x%08X,0x%08X", guid.hostId, guid.appId, guid.instanceId, guid.objectId);
}

/* "DR", "DW" or "DP" by the entity kind in the object id's low six bits. */
const char *srwRrEntityKind(uint32_t objectId)
{
    // The two high bits of the kind octet are masked off, so object ids that differ only in them
    // get the same answer. For example 0x000001C7 and 0x00000107 both give 0x07 and so "DR", while
    // 0x000001C2 gives 0x02 and so "DW".
    switch (objectId & 0x3Fu) {
    case 0x04:
    case 0x07:
    case 0x0D:
    case 0x3C:
    case 0x3D: return "DR";
    case 0x02:
    case 0x03:
    case 0x0C: return "DW";
    default: return "DP";
    }
}

// Tells the activity listener which kinds of reader the writer now has. It reads the counters, so
// the caller must have updated them first. A false result makes srwRrStartingPoint fail and the
// creation be undone; srwRrRemove ignores it, because a removal cannot be refused.
bool srwRrAckModeChanged(const COMMENDSrWriterServiceWriterRO *ro, const COMMENDSrWriterServiceWriterRW *rw,
                         const char *method, VRAKWorker *worker)
{
    const COMMENDWriterActivityListener *l = rw->activityListener;
    // With nobody to tell, the change counts as accepted, so a writer without this callback can
    // still gain readers.
    if (l == nullptr || l->onRemoteReaderAckModeChanged == nullptr) return true;
    // The first flag says that at least one active reader acknowledges positively, the second that
    // at least one does not. With 3 active readers of which 1 sends no positive acknowledgements
    // the flags are 1 and 1; with 3 of 3 they are 0 and 1; with 0 of 3 they are 1 and 0.
    if (!l->onRemoteReaderAckModeChanged(l, ro->localWriter.writerCookie,
                                         rw->noPositiveAckReaderCount != rw->activeRemoteReaderCount ? 1 : 0,
                                         rw->noPositiveAckReaderCount != 0 ? 1 : 0, worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "onRemoteReaderAckModeChanged");
        return false;
    }
    return true;
}

// Posts the writer's periodic heartbeat event with the present time as its due time, so that it
// runs without waiting for the current period to pass. Nothing is sent here; the work is left to
// the event's listener.
bool srwRrPostHeartbeat(COMMENDSrWriterService *s, const COMMENDSrWriterServiceWriterRW *rw, const char *activity,
                        uint64_t parameter)
{
    ORXNtpTime now = {0, 0};
    // The cookie carries the writer's weak reference and the heartbeat epoch as they stand now,
    // not pointers into the record, since the writer may change or go before the event runs.
    const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
    (void)ORXClock_getTime(s->base.facade->participantClock, &now);
    return postEvent(s, &now, &s->sendHeartbeatListener, &cookie, COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, activity,
                     parameter);
}

/* What a removal undoes beyond what the record itself shows. */
struct SrwRrRegistration {
    bool security;    /* the reader's handles are in the writer's security lists */
    bool interpreter; /* its submessages are routed to the writer */
};

/* Releases one destination of the reader: its stats-locator reference when
 * it holds one, then its sender reference. */
bool srwRrReleaseDestination(const COMMENDSrWriterServiceRemoteReaderRW *r, const VRAKWeakReference &destination,
                             const VRAKWeakReference &stats, int32_t multicast, VRAKCursor *statsCursor,
                             const char *method, const struct COMMENDSrWriterServiceOpenedWriter *opened)
{
    // Two stages of a record meet here. Once srwRrLocatorRecords has taken a stats-locator
    // reference, COMMENDSrWriterService_removeDestination handles the release through the stats
    // cursor. A creation that failed between srwRrAddDestinations and that point holds the sender
    // reference alone, which the code below gives back.
    if (srwRrValid(stats)) {
        if (!COMMENDSrWriterService_removeDestination(
                &destination, r, statsCursor, multicast,
                COMMENDSrWriterServiceOpenedWriter_in({.service = opened->service,
                                                       .writerOid = opened->writerOid,
                                                       .writerRO = nullptr,
                                                       .writerRW = opened->writerRW,
                                                       .worker = opened->worker}))) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ANY_FAILURE_s,
                    "removing destination associated to remote reader");
            return false;
        }
        return true;
    }
    // The group passed must be the one the destination was added under. It depends on whether the
    // destination is multicast, since srwRrAddDestinations gives a reader with its own group
    // record no writer group for its unicast destinations.
    COMMENDFacade_removeDestination(opened->service->base.facade, destinationGroupOf(opened->writerRW, r, multicast),
                                    &destination, opened->worker);
    return true;
}

/* Removes the reader on which the cursor stands. Each reference the record
 * holds is released on its own, so a record that a creation left half
 * built goes as completely as a whole one; a failing step is logged and
 * the next one still runs. */
void srwRrRemove(VRAKCursor *readers, VRAKCursor *groups, VRAKCursor *locators, VRAKCursor *stats,
                 const SrwRrRegistration &registration, const char *method,
                 const struct COMMENDSrWriterServiceOpenedWriter *opened)
{
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO =
        (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers);
    if (readerRO == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                "COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER");
        return;
    }
    COMMENDSrWriterServiceRemoteReaderRW *r =
        (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(readers, nullptr);
    if (r == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kReaderTable);
        return;
    }
    const COMMENDSrWriterServiceRemoteReaderKey *key =
        (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers);
    if (key == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kReaderTable);
        VRAKCursor_finishReadWriteArea(readers);
        return;
    }
    // The GUID is copied out because the key belongs to the record, and it is still needed after
    // the record has been removed, for the interpreter key, the log text and the heartbeat
    // activity.
    const MIGRtpsGuid guid = key->readerGuid;
    // The handles are stored in the reader's record, so they must leave the writer's security
    // lists while that record is still there. A creation that failed before registering them
    // passes false, and nothing is taken out that was never put in.
    if (registration.security)
        MIGGeneratorSecurityProperty_removeRemoteEndpoint(&opened->writerRW->securityInfo, &r->securityHandles);
    // List membership must be read before the next call unlinks the node, because the node's
    // inlineList is the evidence. The answer is used further down to decide whether the reader was
    // counted against firstUnackedSn.
    const bool wasListed = r->writerListNode.inlineList == &opened->writerRW->unicastPendingAckList ||
                           r->writerListNode.inlineList == &opened->writerRW->multicastReaderList;
    COMMENDSrWriterService_removeRemoteReaderFromWriterLists(r, opened->writerRW);
    r->writerListFlag = 1;
    // With these three cleared the record no longer offers itself to code that reaches readers
    // through recordKey; such code skips a reader without one. This is done before the locators
    // are touched, so a half-dismantled reader is not picked up.
    r->recordKey = nullptr;
    r->recordRO = nullptr;
    r->recordRW = nullptr;

    // The locator record goes first, then the group, then the destination. The first two calls
    // take the destination's weak reference as an argument, so the reference must still be held
    // when they run.
    if (srwRrValid(r->multicastLocatorWR) &&
        !COMMENDSrWriterService_removeRemoteReaderMulticastLocator(&r->multicastDestinationWR, r, locators, opened)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ANY_FAILURE_s,
                "removing locator associated to remote reader");
    }
    if (srwRrValid(r->multicastDestinationWR)) {
        // The group cursor is null when the call comes from
        // COMMENDSrWriterService_removeRemoteReaderWithCursor. The multicast destination is
        // released in either case.
        if (groups != nullptr) {
            (void)COMMENDSrWriterService_removeGroupIfUnused(opened->writerOid, opened->writerRO, &r->groupWR,
                                                             &r->multicastDestinationWR, groups, locators);
        }
        (void)srwRrReleaseDestination(r, r->multicastDestinationWR, r->multicastStatsLocatorWR, 1, stats, method,
                                      COMMENDSrWriterServiceOpenedWriter_in({.service = opened->service,
                                                                             .writerOid = opened->writerOid,
                                                                             .writerRO = nullptr,
                                                                             .writerRW = opened->writerRW,
                                                                             .worker = opened->worker}));
    }
    // The count is a field of the record used to index fixed-size arrays, so it is capped at the
    // array length before either loop uses it.
    uint32_t count = r->unicastLocatorCount;
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    // All unicast locator records are let go before any unicast destination is, in the same order
    // as for multicast. An index without a locator record is normal: a multicast reader of a
    // writer without a token bucket has destinations but no unicast records.
    for (uint32_t i = 0; i < count; ++i) {
        if (srwRrValid(r->unicastLocatorWR[i]) && !COMMENDSrWriterService_removeRemoteReaderUnicastLocator(
                                                      &r->unicastDestinationWR[i], r, readers, locators, opened)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ANY_FAILURE_s,
                    "removing locator associated to remote reader");
        }
    }
    // Kept apart from the loop above because a destination can exist without a locator record.
    // Testing each reference by itself also covers a creation that stopped halfway through the
    // unicast list.
    for (uint32_t i = 0; i < count; ++i) {
        if (srwRrValid(r->unicastDestinationWR[i])) {
            (void)srwRrReleaseDestination(r, r->unicastDestinationWR[i], r->unicastStatsLocatorWR[i], 0, stats, method,
                                          COMMENDSrWriterServiceOpenedWriter_in({.service = opened->service,
                                                                                 .writerOid = opened->writerOid,
                                                                                 .writerRO = nullptr,
                                                                                 .writerRW = opened->writerRW,
                                                                                 .worker = opened->worker}));
        }
    }

    // The period is noted before the counters change, so that the test after the removal can tell
    // whether taking the reader out altered it.
    const ORXNtpTime period = opened->writerRW->currentHeartbeatPeriod;
    // srwRrStartingPoint sets the ASSERTED flag in the same stretch that raises the counters, with
    // no failing step between. A clear flag therefore means that this reader was never counted,
    // and the whole block of decrements must be skipped or the writer's counts would drop too low.
    const bool counted = (r->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED) != 0;
    const int32_t noPositiveAcks = readerRO->noPositiveAcks;
    int32_t notifyAckMode = 0;
    if (counted) {
        if ((r->readerStateFlags & COMMEND_SRW_READER_STATE_ACTIVE) != 0) {
            // The condition is the same as the one under which srwRrRegisterAndAnnounce counted
            // the reader: on one of the two lists and acknowledging positively. The two must
            // change together, or the counters drift.
            if (wasListed && !noPositiveAcks) {
                // Only readers at or below the writer's first unacknowledged number are tracked.
                // With firstUnackedSn 10, a reader whose lowest is 7 comes off the below count,
                // one at 10 comes off the at count, and one at 12 was in neither.
                const int c = VRAKSequenceNumber_compareValues(&opened->writerRW->firstUnackedSn, &r->lowestUnackedSn);
                if (c > 0) --opened->writerRW->remoteReadersBelowFirstUnackedSn;
                if (c == 0) --opened->writerRW->remoteReadersAtFirstUnackedSn;
                if (c >= 0) opened->writerRW->readerCountsStale = 1;
            }
            --opened->writerRW->activeRemoteReaderCount;
            r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_ACTIVE;
        } else {
            // A reader is in either the active or the inactive count, according to its ACTIVE
            // flag, so exactly one of the two goes down.
            --opened->writerRW->inactiveRemoteReaderCount;
        }
        r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_ASSERTED;
        // The reader may leave without having acknowledged anything. Its share of
        // readersAwaitingFirstAck, taken in srwRrStartingPoint, is settled here so that the writer
        // does not go on waiting for it.
        srwEndFirstAckWait(opened->writerRW, r);
        if (noPositiveAcks) {
            --opened->writerRW->noPositiveAckReaderCount;
            notifyAckMode = 1;
        } else {
            // Evaluated after the decrements: equality means that no active reader acknowledging
            // positively is left. With 3 active readers and 2 without positive acknowledgements,
            // removing the third leaves 2 and 2, so the listener is told; with 4 and 2 it leaves 3
            // and 2, and it is not.
            notifyAckMode =
                opened->writerRW->noPositiveAckReaderCount == opened->writerRW->activeRemoteReaderCount ? 1 : 0;
        }
    }
    /* The writer's list of its readers holds the records in the table. */
    const bool onRecordList = r->readerRecordNode.inlineList == &opened->writerRW->readerRecordList;
    // The node lies inside the record, so it must be unlinked before the record is removed;
    // otherwise the writer's list would run through storage that is no longer the reader's.
    if (onRecordList) VRAKInlineList_removeNodeEA(&opened->writerRW->readerRecordList, &r->readerRecordNode);
    VRAKCursor_finishReadWriteArea(readers);
    int32_t removed = 0;
    if (!VRAKCursor_removeRecord(readers, nullptr, &removed)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, kReaderTable);
        // The record is still in the table, so the node goes back to keep the list in step with
        // the table. It returns at the back, whatever its earlier position was.
        if (onRecordList) VRAKInlineList_addNodeToBackEA(&opened->writerRW->readerRecordList, &r->readerRecordNode);
        return;
    }
    // Done after the record has left the table, with the key rebuilt from the saved GUID. The
    // interpreter then calls srwReleaseListenerRefs when it lets go of the row's storage, which
    // ends the use of the writer's exclusive area.
    if (registration.interpreter) {
        const MIGInterpreterListenerKey listenerKey = srwRrInterpreterKey(guid, opened->writerOid);
        if (!MIGInterpreter_removeListener(opened->service->base.facade->interpreter, &listenerKey, opened->worker)) {
            char text[48];
            srwRrKeyText(text, sizeof text, guid);
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_DESTRUCTION_FAILURE_s, text);
        }
    }
    // Both counters at zero mean that no listed reader holds the writer's first unacknowledged
    // number back any more, for instance when the one reader at 10 has just left and the others
    // stand at 15. The heartbeat event is then posted at once instead of at its next turn.
    // Uncounted readers cannot have caused this, so they are left out.
    if (counted && ((opened->writerRW->remoteReadersBelowFirstUnackedSn == 0 &&
                     opened->writerRW->remoteReadersAtFirstUnackedSn == 0) ||
                    ORXNtpTime_compare(&opened->writerRW->currentHeartbeatPeriod, &period) != 0)) {
        static const char *const kActivity[] = {"Remove remote DR (0x%08X)", "Remove remote DW (0x%08X)",
                                                "Remove remote DP (0x%08X)"};
        const char *kind = srwRrEntityKind(guid.objectId);
        // The second letter of the kind picks the text: R gives the first, W the second, and the P
        // of every other kind the third. The texts are static and take the object id as their
        // parameter, so no formatted string has to outlive this call.
        const char *activity = kActivity[kind[1] == 'R' ? 0 : (kind[1] == 'W' ? 1 : 2)];
        if (!srwRrPostHeartbeat(opened->service, opened->writerRW, activity, guid.objectId)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        }
        opened->writerRW->currentHeartbeatPeriod = period;
        opened->writerRW->readerCountsStale = 1;
        // The late-joiner period is worked out from the current period, so it has to follow the
        // assignment to currentHeartbeatPeriod.
        opened->writerRW->lateJoinerHeartbeatPeriod = lateJoinerPeriodInForce(
            opened->writerRW->lateJoinerHeartbeatPeriod, opened->writerRW->currentHeartbeatPeriod);
    }
    // Reported last, when the record is gone and the counts have their final values, since
    // srwRrAckModeChanged derives its flags from those counts.
    if (notifyAckMode) (void)srwRrAckModeChanged(opened->writerRO, opened->writerRW, method, opened->worker);
}

/* A reader gaining or losing its filter on re-assertion: the filtered
 * count of each unicast record that holds the reader in a slot follows, so
 * that it keeps counting exactly the slotted readers with a filter. */
bool srwRrRefilter(const COMMENDSrWriterServiceRemoteReaderRW *r, const VRAKWeakReference &readerWR,
                   int32_t filterIndex, VRAKCursor *locators, const char *method)
{
    // The old state comes from r->filterIndex, so the caller has to store the new index after this
    // call, not before; otherwise both states would look alike and no count would move.
    const bool was = r->filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
    const bool now = filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
    // Only gaining or losing a filter matters. A change from one filter to another, say index 2 to
    // index 5, leaves the reader filtered and the counts right as they are.
    if (was == now) return true;
    uint32_t count = r->unicastLocatorCount;
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        // An empty reference is the usual case for readers served by multicast, and a reference
        // that no longer leads to a record has no count to correct, so both are passed over
        // without failing the assertion.
        if (!srwRrValid(r->unicastLocatorWR[i]) ||
            !VRAKCursor_gotoWeakReference(locators, nullptr, &r->unicastLocatorWR[i])) {
            continue;
        }
        COMMENDWriterServiceLocatorRW *l =
            (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locators, nullptr);
        if (l == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR);
            return false;
        }
        for (uint32_t k = 0; k < l->remoteReaderCount && k < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX; ++k) {
            const VRAKWeakReference &slot = l->remoteReaderWR[k];
            // Slot, generation and manager must all agree. The slot number alone is not enough,
            // because a slot can be used again by a later record, and the generation tells the two
            // apart.
            if (slot.slot != readerWR.slot || slot.generation != readerWR.generation ||
                slot.manager != readerWR.manager) {
                continue;
            }
            if (now) {
                ++l->filteredReaderCount;
            } else if (l->filteredReaderCount > 0) {
                --l->filteredReaderCount;
            }
            // A reader changes the count of a locator record at most once, so the search stops at
            // its first matching slot. With 3 slotted readers of which 1 is filtered, one of the
            // others gaining a filter makes the count 2.
            break;
        }
        VRAKCursor_finishReadWriteArea(locators);
    }
    return true;
}

/* The cursors of one assertion or removal, started and locked in the one
 * order. */
struct SrwRrCursors {
    VRAKCursor *writer = nullptr;
    VRAKCursor *group = nullptr;
    VRAKCursor *readers = nullptr;
    VRAKCursor *locators = nullptr;
    VRAKCursor *stats = nullptr;
};

// Starts the cursors in the order every user of these tables must keep, since taking the locks in
// another order could deadlock with a thread that holds to it. At the first failure it returns
// false; cursors already started stay with the scope and the caller simply returns. Without
// withGroup the group cursor stays null.
bool srwRrStart(COMMENDSrWriterService *s, CursorScope &scope, SrwRrCursors *c, bool withGroup)
{
    // The writer's cursor is started without locking its table, unlike the four that follow.
    c->writer = scope.start(s->writerCursor[1], COMMEND_SRW_TABLE_WRITER);
    if (c->writer == nullptr) return false;
    if (withGroup && (c->group = scope.startLocked(s->groupCursor, COMMEND_SRW_TABLE_GROUP)) == nullptr) return false;
    return (c->readers = scope.startLocked(s->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER)) != nullptr &&
           (c->locators = scope.startLocked(s->locatorCursor[1], COMMEND_SRW_TABLE_LOCATOR)) != nullptr &&
           (c->stats = scope.startLocked(s->statsLocatorCursor[2], COMMEND_SRW_TABLE_STATS_LOCATOR)) != nullptr;
}

/* The state of one creation, for its steps and for the undo. */
struct SrwRrCreation {
    // The members from here to worker are filled by position in
    // COMMENDSrWriterService_assertRemoteReader, twelve values in this order. Moving, adding or
    // removing one means changing that initializer as well.
    COMMENDSrWriterService *s;
    uint32_t writerOid;
    const COMMENDSrWriterServiceWriterRO *ro;
    COMMENDSrWriterServiceWriterRW *rw;
    VRAKExclusiveArea *writerEA;
    const MIGRtpsGuid *guid;
    const COMMENDSrWriterServiceRemoteReaderProperty *p;
    COMMENDRemoteReaderCandidates *candidates;
    SrwRrCursors *cursors;
    COMMENDSrWriterServiceDestinationArray *array;
    const char *method;
    VRAKWorker *worker;
    /* Filled by the steps. */
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO = nullptr;
    COMMENDSrWriterServiceRemoteReaderRW *r = nullptr;
    VRAKWeakReference readerWR = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    // Maps an index in the record's unicast arrays back to its candidate. The two differ when a
    // candidate is unreachable: if candidate 0 fails and 1 and 2 succeed, the record holds
    // destinations 0 and 1 and this array holds 1 and 2.
    int32_t unicastCandidate[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX] = {};
    // The first virtual sequence number to announce. srwRrStartingPoint chooses it along with the
    // starting point, and srwRrRegisterAndAnnounce puts it into the preemptive heartbeat.
    VRAKSequenceNumber heartbeatVirtualFirst = {0, 0};
    // Each flag is raised right after its registration is made, so the undo withdraws just what
    // was registered.
    SrwRrRegistration registration = {false, false};
};

/* Undoes a failed creation: the reader with all it holds (and the group
 * record it made, which no other reader uses). */
void srwRrUndoCreation(SrwRrCreation &x)
{
    // srwRrRemove opens the read-write area itself, so the one that the creation holds is finished
    // first.
    VRAKCursor_finishReadWriteArea(x.cursors->readers);
    srwRrRemove(
        x.cursors->readers, x.cursors->group, x.cursors->locators, x.cursors->stats, x.registration, x.method,
        COMMENDSrWriterServiceOpenedWriter_in(
            {.service = x.s, .writerOid = x.writerOid, .writerRO = x.ro, .writerRW = x.rw, .worker = x.worker}));
}

/* The sender destinations of the candidates. */
bool srwRrAddDestinations(SrwRrCreation &x)
{
    // First step of a creation: turns the candidate locators into sender destinations and stores
    // each reference in the record as soon as it is held, so that a later failure can release it.
    // An unreachable candidate is reported and skipped; the step fails only if the report or the
    // group record fails. Multicast comes first because its outcome decides the group for unicast.
    VRAKWorker *const worker = x.worker;
    COMMENDSrWriterService *s = x.s;
    COMMENDSrWriterServiceRemoteReaderRW *r = x.r;
    ORXNetioSender *sender = s->base.facade->sender;
    if (x.candidates->hasMulticast) {
        COMMENDRemoteReaderCandidate *c = &x.candidates->multicast;
        VRAKWeakReference destination = srwRrEmpty();
        if (COMMENDRemoteReaderCandidate_addDestination(sender, c, &x.ro->localWriter, x.rw->transportPriority,
                                                        &destination, x.rw->destinationGroup, 1, x.worker)) {
            // Stored before the group is asserted, because that assertion can fail and srwRrRemove
            // finds what to release through this field.
            r->multicastDestinationWR = destination;
            COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_ADD_LOCATOR_ssgsx, &c->locator, x.guid, x.writerOid,
                                                 COMMEND_SUBMODULE_MASK_SRW, x.method);
            COMMENDWriterServiceGroupKey groupKey;
            // The key is cleared as a whole before its members are set, so members not named here,
            // and padding, hold zeros rather than stack contents.
            memset(&groupKey, 0, sizeof groupKey);
            groupKey.writerOid = x.writerOid;
            groupKey.destinationMessageSizeMax = -1;
            groupKey.destination = destination;
            int32_t existed = 0;
            if (!COMMENDSrWriterService_assertGroup(&r->groupWR, &existed, &groupKey, x.ro, x.rw, x.cursors->group,
                                                    x.writerEA)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "asserting GROUP");
                return false;
            }
        } else if (!COMMENDRemoteReader_reportUnreachable(
                       s->base.facade->configurator, &c->locator, 1, nullptr, x.rw->sampleListener, &x.ro->localWriter,
                       x.rw->transportPriority, x.guid, COMMEND_SUBMODULE_MASK_SRW, x.method, x.worker)) {
            return false;
        }
    }
    // A reader with its own group record is already reached through multicast, so its unicast
    // destinations are added with no writer group. Without a group record they join the writer's
    // destination group.
    ORXNetioSenderDestinationGroup *group = srwRrValid(r->groupWR) ? nullptr : x.rw->destinationGroup;
    uint32_t n = 0;
    // Declared outside the loop so that one flag is shared by the reports of all unicast
    // candidates of this reader.
    int32_t firstUnreachable = 1;
    for (int32_t c = 0; c < x.candidates->unicastCount; ++c) {
        COMMENDRemoteReaderCandidate *cand = &x.candidates->unicast[c];
        VRAKWeakReference destination = srwRrEmpty();
        if (!COMMENDRemoteReaderCandidate_addDestination(sender, cand, &x.ro->localWriter, x.rw->transportPriority,
                                                         &destination, group, 1, x.worker)) {
            if (!COMMENDRemoteReader_reportUnreachable(s->base.facade->configurator, &cand->locator, 0,
                                                       &firstUnreachable, x.rw->sampleListener, &x.ro->localWriter,
                                                       x.rw->transportPriority, x.guid, COMMEND_SUBMODULE_MASK_SRW,
                                                       x.method, x.worker)) {
                return false;
            }
            continue;
        }
        COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_ADD_LOCATOR_ssgsx, &cand->locator, x.guid, x.writerOid,
                                             COMMEND_SUBMODULE_MASK_SRW, x.method);
        // Successful destinations are packed from index 0 without gaps, so the later loops can run
        // up to unicastLocatorCount. The arrays hold COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX
        // entries, which is the limit the number of candidates has to respect.
        r->unicastDestinationWR[n] = destination;
        x.unicastCandidate[n] = c;
        r->unicastLocatorCount = ++n; /* counted at once: the undo releases it */
    }
    // Lack of a reachable unicast address is only a warning: the reader is still created, and
    // srwRrRegisterAndAnnounce leaves out the preemptive heartbeat for it.
    if (n == 0) COMMENDRemoteReader_warnNoAddressableLocator(x.guid, COMMEND_SUBMODULE_MASK_SRW, x.method);
    return true;
}

/* The starting point, the counts and the late-joiner event. */
bool srwRrStartingPoint(SrwRrCreation &x)
{
    // Second step: decides from which sequence number the reader is served, arranges the catch-up
    // of a late joiner, and adds the reader to the writer's counts. Failures on the way to the
    // counts leave them untouched; from there on the ASSERTED flag tells srwRrRemove to take them
    // back.
    VRAKWorker *const worker = x.worker;
    COMMENDSrWriterServiceRemoteReaderRW *r = x.r;
    COMMENDSrWriterServiceWriterRW *rw = x.rw;
    const int32_t noPositiveAcks = x.readerRO->noPositiveAcks;
    // Worked out before the counters move. The listener must hear of the first reader without
    // positive acknowledgements, or of the first with them. With 2 active readers, neither
    // acknowledging positively, a third that does changes the flags from 0 and 1 to 1 and 1; a
    // further one of the same kind changes nothing.
    const int32_t notifyAckMode = noPositiveAcks
                                      ? (rw->noPositiveAckReaderCount == 0 ? 1 : 0)
                                      : (rw->noPositiveAckReaderCount == rw->activeRemoteReaderCount ? 1 : 0);
    r->lateJoinerLastSecondarySn = VRAKSequenceNumber{0, 0};
    // The value of a reader with nothing to catch up on; the branch below replaces it with lastSn
    // when there is history to deliver.
    r->lateJoinerTargetSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    r->lastNackFragSn = VRAKSequenceNumber{0, 0};
    r->lastNackFragBase = 0;
    r->lateJoinerHeartbeatNeeded = 0;
    r->lateJoinerCaughtUp = 1;
    r->lowAckPending = 0;
    r->expectsVirtualHeartbeat = x.p->expectsVirtualHeartbeat;
    ORXNtpTime_setZero(&r->heartbeatBackoff);
    r->heartbeatAnswered = 1; /* its first HEARTBEATs go at the writer's period */
    // Durability kind 1 gets the samples the writer still holds; any other kind starts after the
    // newest one. For a writer holding 5 to 20, the first kind starts at 5 and the others at 21.
    if (x.p->durabilityKind == 1) {
        const COMMENDWriterSampleListener *l = rw->sampleListener;
        // The listener is asked to refresh firstSn and firstVirtualSn before they are used as the
        // starting point, since the queue may have dropped old samples since they were last set.
        // The writer's statistics are brought in line at the same time.
        if (l != nullptr && l->onQueueUpdate != nullptr) {
            (void)l->onQueueUpdate(l, &rw->firstSn, &rw->firstVirtualSn, x.ro->localWriter.writerCookie, x.worker);
            rw->writerStatistics.first_available_sequence_number = rw->firstSn;
            rw->writerStatistics.first_available_sample_virtual_sequence_number = rw->firstVirtualSn;
        }
        r->lowestUnackedSn = rw->firstSn;
        // A first unacknowledged number below the oldest sample still held is out of date, so the
        // counts kept relative to it are marked stale.
        if (VRAKSequenceNumber_compareValues(&rw->firstUnackedSn, &rw->firstSn) < 0) rw->readerCountsStale = 1;
        x.heartbeatVirtualFirst = rw->firstVirtualSn;
        r->readerStateFlags |= COMMEND_SRW_READER_STATE_LATE_JOINER;
        r->lateJoinerLastSecondarySn = rw->lastVirtualSn;
        // Such a reader does not confirm what it received, so its catch-up is bounded by time: the
        // deadline is now plus the writer's sample keep duration. A writer whose lastSn is still
        // zero has nothing to deliver and needs neither deadline nor heartbeat.
        if (noPositiveAcks) {
            if (rw->lastSn.high != 0 || rw->lastSn.low != 0) {
                if (!timeFromNow(x.s, &r->lateJoinerDeadline, &rw->sampleKeepDuration)) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_GET_FAILURE_s, "time");
                    return false;
                }
                r->lateJoinerHeartbeatNeeded = 1;
            }
        } else if (VRAKSequenceNumber_compareValues(&r->lowestUnackedSn, &rw->firstUnackedSn) < 0) {
            r->lateJoinerTargetSn = rw->lastSn;
            r->lateJoinerHeartbeatNeeded = 1;
            r->lateJoinerCaughtUp = 0;
        }
        // One pending event serves the whole writer, so a second late joiner arriving before it
        // runs does not post another. The flag is set after the post has succeeded; set earlier, a
        // failed post would keep later readers from getting an event.
        if (r->lateJoinerHeartbeatNeeded && !rw->lateJoinerHeartbeatPending) {
            const ORXNtpTime atOnce = {0, 0};
            const COMMENDSrWriterServiceHeartbeatCookie cookie = {rw->writerWR, rw->heartbeatEventEpoch};
            if (!postEvent(x.s, &atOnce, &x.s->sendLateJoinerHeartbeatListener, &cookie,
                           COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, "ASSERT REMOTE DR 0x%08X", x.writerOid)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ADD_FAILURE_s, "event late joiner heartbeat");
                return false;
            }
            rw->lateJoinerHeartbeatPending = 1;
        }
    } else {
        r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_LATE_JOINER;
        // The virtual range starts after the last virtual number, just as the real one starts
        // after lastSn, so the heartbeat announces no old samples to a reader that did not ask for
        // them.
        x.heartbeatVirtualFirst = srwRrNext(rw->lastVirtualSn);
        r->lowestUnackedSn = srwRrNext(rw->lastSn);
    }
    // The bitmap starts empty, at its full width and based on the first number owed to the reader,
    // so it must be set after lowestUnackedSn has been chosen.
    memset(&r->nackBitmap, 0, sizeof r->nackBitmap);
    r->nackBitmap.base = r->lowestUnackedSn;
    r->nackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
    VRAKInlineList_init(&r->nackFragList);
    r->durabilityKind = x.p->durabilityKind;
    r->heartbeatsWithoutProgress = 0;
    r->lastAckNackCount = 0;
    r->acceptNextAckNackCount = 1;
    memset(&r->ackNackSource, 0, sizeof r->ackNackSource);
    r->lastNackFragCount = 0;
    r->acceptNextNackFragCount = 1;
    r->readerStateFlags &= ~COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
    // These flags and the counters below belong together: srwRrRemove lowers the counts because it
    // finds ASSERTED, and picks the active count because it finds ACTIVE. No step that can fail
    // may come between them.
    r->readerStateFlags |= COMMEND_SRW_READER_STATE_ASSERTED | COMMEND_SRW_READER_STATE_ACTIVE;
    memcpy(r->versionInfo, x.p->versionInfo, sizeof r->versionInfo);
    ++rw->activeRemoteReaderCount;
    if (noPositiveAcks) {
        ++rw->noPositiveAckReaderCount;
    } else {
        // Only a reader that acknowledges positively can end this wait by an acknowledgement, so
        // the others are not counted in it.
        r->awaitingFirstAck = 1;
        ++rw->readersAwaitingFirstAck;
    }
    // The callback needs the new counts, hence its place at the end. If it refuses, the reader is
    // already marked ASSERTED and the undo lowers the counts again.
    return !notifyAckMode || srwRrAckModeChanged(x.ro, rw, x.method, x.worker);
}

/* The stats-locator and writer-locator records, the
 * message sizes, the reader's slots and the designated encapsulations. */
bool srwRrLocatorRecords(SrwRrCreation &x)
{
    // Third step: gives each destination its stats-locator record and, where needed, its
    // writer-locator record, then fills in the fields that depend on them. It needs the
    // destinations from srwRrAddDestinations and the starting point from srwRrStartingPoint, since
    // lowestUnackedSn goes into the statistics.
    VRAKWorker *const worker = x.worker;
    COMMENDSrWriterService *s = x.s;
    COMMENDSrWriterServiceRemoteReaderRW *r = x.r;
    SrwRrCursors *c = x.cursors;
    const char *const assertLocatorFailure = "asserting locator associated to remote reader";
    if (srwRrValid(r->multicastDestinationWR)) {
        COMMENDSrWriterServiceStatsLocatorRW *stats = nullptr;
        // The stats-locator record comes first because the pointer it yields is handed to the
        // writer-locator record asserted next.
        if (!COMMENDSrWriterService_assertStatsLocator(&r->multicastStatsLocatorWR, &stats, x.writerOid, x.ro,
                                                       &r->multicastDestinationWR, c->stats, 1)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, assertLocatorFailure);
            return false;
        }
        if (!COMMENDSrWriterService_assertMulticastLocator(
                &r->multicastLocatorWR, r, &r->multicastDestinationWR, stats, c->locators,
                COMMENDSrWriterServiceOpenedWriter_in({.service = s,
                                                       .writerOid = x.writerOid,
                                                       .writerRO = x.ro,
                                                       .writerRW = x.rw,
                                                       .worker = x.worker}))) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "asserting multicast locator");
            return false;
        }
    }
    // A reader reached through multicast needs no writer-locator record for its unicast addresses,
    // unless the writer has a token bucket. The stats-locator records are made for each unicast
    // destination in both cases.
    const bool unicastRecords = !srwRrValid(r->multicastLocatorWR) || x.ro->localWriter.tokenBucket != nullptr;
    for (uint32_t i = 0; i < r->unicastLocatorCount; ++i) {
        COMMENDSrWriterServiceStatsLocatorRW *stats = nullptr;
        if (!COMMENDSrWriterService_assertStatsLocator(&r->unicastStatsLocatorWR[i], &stats, x.writerOid, x.ro,
                                                       &r->unicastDestinationWR[i], c->stats, 1)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, assertLocatorFailure);
            return false;
        }
        if (unicastRecords &&
            !COMMENDSrWriterService_assertUnicastLocator(
                &r->unicastLocatorWR[i], x.readerRO, r, &r->unicastDestinationWR[i], stats, c->locators,
                COMMENDSrWriterServiceOpenedWriter_in({.service = s,
                                                       .writerOid = x.writerOid,
                                                       .writerRO = x.ro,
                                                       .writerRW = x.rw,
                                                       .worker = x.worker}))) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "asserting unicast locator");
            return false;
        }
    }
    ORXNetioSender *sender = s->base.facade->sender;
    int32_t size = 0, gather = 0;
    if (srwRrValid(r->multicastDestinationWR)) {
        if (!ORXNetioSender_queryLeastCommonCapability(sender, &size, &gather, nullptr, &r->multicastDestinationWR, 1,
                                                       x.worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "determine multicast max message size");
            return false;
        }
        r->multicastMessageSizeMax = (uint32_t)size;
    }
    if (r->unicastLocatorCount > 0) {
        // A single query covers all unicast destinations, so the record keeps one size that suits
        // them together, not one for each. The gather value is required by the call and not used
        // here.
        if (!ORXNetioSender_queryLeastCommonCapability(sender, &size, &gather, nullptr, r->unicastDestinationWR,
                                                       (int32_t)r->unicastLocatorCount, x.worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "determine unicast max message size");
            return false;
        }
        r->unicastMessageSizeMax = (uint32_t)size;
    }
    // The pointer leads into this same record, so it holds only while the record stays where it
    // is.
    r->statistics = &r->matchedStatistics;
    memset(&r->matchedStatistics, 0, sizeof r->matchedStatistics);
    r->matchedStatistics.first_unacknowledged_sample_sequence_number = r->lowestUnackedSn;
    memset(&r->writerListNode, 0, sizeof r->writerListNode);
    /* The record's own key: the periodic heartbeat event and the
     * acknowledgement bookkeeping reach the reader's GUID through it, and
     * skip a reader without one. */
    r->recordKey = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(c->readers);
    if (r->recordKey == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kReaderTable);
        return false;
    }
    r->recordRO = x.readerRO;
    r->recordRW = r;
    r->writerListFlag = 1;
    // Slots are filled after the record pointers and the empty list node are in place, so a reader
    // that can be found through a locator is already complete in those fields. Indexes without a
    // record are skipped.
    for (uint32_t i = 0; i < r->unicastLocatorCount; ++i) {
        if (srwRrValid(r->unicastLocatorWR[i]) && !COMMENDSrWriterService_addRemoteReaderToUnicastLocator(
                                                      s, &x.readerWR, r, &r->unicastLocatorWR[i], c->locators)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "adding remote reader to locator");
            return false;
        }
    }
    if (srwRrValid(r->multicastLocatorWR) &&
        !COMMENDSrWriterService_calculateDesignatedEncapsulationMulticast(
            &r->multicastEncapsulation, &r->multicastEncapsulationIndex,
            COMMENDSrWriterServiceDesignation_in({.writerRO = x.ro,
                                                  .writerRW = x.rw,
                                                  .remoteReaderGuid = x.guid,
                                                  .locatorWR = &r->multicastLocatorWR,
                                                  .locator = &x.candidates->multicast.locator,
                                                  .destination = &x.candidates->multicast}),
            c->locators, x.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s,
                "failed to calculate the designated encapsulation for remote reader");
        return false;
    }
    for (uint32_t i = 0; i < r->unicastLocatorCount; ++i) {
        // The index goes through unicastCandidate because the record's arrays skip unreachable
        // candidates; using i directly could pair a destination with another candidate's locator.
        COMMENDRemoteReaderCandidate *cand = &x.candidates->unicast[x.unicastCandidate[i]];
        // Without a locator record there is nothing shared to consult, so the encapsulation is
        // worked out from the candidate alone, and this variant reports no failure to handle.
        // Otherwise the locator record and its cursor take part, and a failure ends the creation.
        if (!unicastRecords) {
            COMMENDSrWriterService_calculateDesignatedEncapsulationUnicastForMulticastReader(
                &r->unicastEncapsulation[i], &r->unicastEncapsulationIndex[i],
                COMMENDSrWriterServiceDesignation_in({.writerRO = x.ro,
                                                      .writerRW = x.rw,
                                                      .remoteReaderGuid = x.guid,
                                                      .locatorWR = nullptr,
                                                      .locator = &cand->locator,
                                                      .destination = cand}),
                x.worker);
        } else if (!COMMENDSrWriterService_calculateDesignatedEncapsulationUnicast(
                       &r->unicastEncapsulation[i], &r->unicastEncapsulationIndex[i],
                       COMMENDSrWriterServiceDesignation_in({.writerRO = x.ro,
                                                             .writerRW = x.rw,
                                                             .remoteReaderGuid = x.guid,
                                                             .locatorWR = &r->unicastLocatorWR[i],
                                                             .locator = &cand->locator,
                                                             .destination = cand}),
                       c->locators, x.worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "Calculating designated encapsulation");
            return false;
        }
    }
    return true;
}

/* Registration, the writer's lists and the preemptive
 * heartbeat. */
bool srwRrRegisterAndAnnounce(SrwRrCreation &x)
{
    // Last step: makes the reader live. Its submessages are routed to the writer, it takes its
    // place in the writer's lists and it is told the available range. Anything that fails here,
    // the heartbeat included, undoes the whole creation.
    VRAKWorker *const worker = x.worker;
    COMMENDSrWriterService *s = x.s;
    COMMENDSrWriterServiceRemoteReaderRW *r = x.r;
    COMMENDSrWriterServiceWriterRW *rw = x.rw;
    MIGGeneratorSecurityProperty_assertRemoteEndpoint(&rw->securityInfo, &r->securityHandles);
    x.registration.security = true;
    /* The row's use of the writer's area is taken here, while the area is
     * held (the reader's record is open under it); the interpreter gives it
     * back (srwReleaseListenerRefs) once no row keeps the storage, on failure
     * too. */
    const SrwListenerRefs refs = {x.readerWR, x.ro->writerExclusiveArea};
    // The storage is zeroed first because the references may fill only part of it, and the
    // interpreter receives all of it. SrwListenerRefs must fit in the octets.
    MIGInterpreterListenerStorage storage;
    memset(&storage, 0, sizeof storage);
    memcpy(storage.octets, &refs, sizeof refs);
    const MIGInterpreterListenerKey listenerKey = srwRrInterpreterKey(*x.guid, x.writerOid);
    VRAKDatabase_useExclusiveArea(s->base.database, refs.area);
    if (!MIGInterpreter_assertListenerWithRelease(s->base.facade->interpreter, &listenerKey,
                                                  &s->submessageListener.listener, &storage, srwReleaseListenerRefs,
                                                  x.worker)) {
        char text[44];
        srwRrKeyText(text, sizeof text, *x.guid);
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, MIG_LOG_ADD_FAILURE_s, text);
        return false;
    }
    // Raised only after success: on failure no row exists, and the undo must not try to remove
    // one.
    x.registration.interpreter = true;
    const int32_t pushOnWrite = x.ro->pushOnWrite;
    const int32_t noPositiveAcks = x.readerRO->noPositiveAcks;
    // Runs before getHighestSnAnnounced, so that the value read below already takes the new reader
    // into account.
    if (pushOnWrite &&
        !COMMENDSrWriterService_resetHighestSnAnnounced(
            x.cursors->locators, x.guid, r,
            COMMENDSrWriterServiceOpenedWriter_in(
                {.service = s, .writerOid = x.writerOid, .writerRO = x.ro, .writerRW = rw, .worker = x.worker}))) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "resetHighestSnAnnounced");
        return false;
    }
    if (noPositiveAcks || !pushOnWrite) r->writerListFlag = 0;
    VRAKSequenceNumber highestSn = {0, 0}, highestVirtualSn = {0, 0};
    LazyCursor locators(x.cursors->locators);
    if (!COMMENDSrWriterService_getHighestSnAnnounced(&highestSn, &highestVirtualSn, pushOnWrite, rw, locators, r)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "getHighestSnAnnounced");
        return false;
    }
    // The highest announced number has to be known before the reader is placed, as it is one of
    // the inputs to the choice of list.
    COMMENDSrWriterService_placeRemoteReaderInWriterLists(r, rw, &highestSn, noPositiveAcks, pushOnWrite);
    // Where the reader ended up is read from its node, not assumed, because it may have been put
    // on neither list.
    const bool listed = r->writerListNode.inlineList == &rw->unicastPendingAckList ||
                        r->writerListNode.inlineList == &rw->multicastReaderList;
    if (listed && !noPositiveAcks) {
        // Counts the reader by its distance from the writer's first unacknowledged number: with
        // firstUnackedSn 12, a late joiner at 5 adds to the below count, a reader at 12 to the at
        // count, and a new one at 21 to neither. srwRrRemove takes the same amounts off.
        const int c = VRAKSequenceNumber_compareValues(&rw->firstUnackedSn, &r->lowestUnackedSn);
        if (c > 0) ++rw->remoteReadersBelowFirstUnackedSn;
        if (c == 0) ++rw->remoteReadersAtFirstUnackedSn;
    }
    // Returning here is a success: the reader is fully registered and learns the range from later
    // heartbeats.
    if (x.ro->disablePreemptiveHeartbeat || r->unicastLocatorCount == 0) return true;

    /* The preemptive heartbeat: one message to the reader's unicast
     * destinations, so that it learns the writer's range at once. */
    uint32_t count = r->unicastLocatorCount;
    // The worker's array sets the limit for one message. Destinations beyond it are left out of
    // this heartbeat but stay in the record.
    if (count > x.array->length) count = x.array->length;
    for (uint32_t i = 0; i < count; ++i) x.array->destinations[i] = r->unicastDestinationWR[i];
    MIGGenerator *generator = s->base.facade->generator;
    if (!MIGGenerator_beginMessage(generator, x.ro->localWriter.endianness, nullptr, x.array->destinations,
                                   (int32_t)count, rw->transportPriority, &rw->securityInfo, x.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    // The count is raised once the message has been begun, so a failed begin uses none up. The
    // addition is unsigned because signed overflow is undefined: after 2147483647 the count
    // becomes -2147483648.
    rw->heartbeatCount = (int32_t)((uint32_t)rw->heartbeatCount + 1u);
    if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                    COMMEND_SUBMODULE_MASK_SRW, x.worker)) {
        ORXLogParamString_printWithParams(
            ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_DEBUG, COMMEND_SUBMODULE_MASK_SRW, __FILE__, __LINE__, x.method,
            "%s: writer oid 0x%x sends preemptive HB for sn (%010d,%08u)-(%010d,%08u)\n", x.method, x.writerOid,
            r->lowestUnackedSn.high, r->lowestUnackedSn.low, highestSn.high, highestSn.low);
    }
    // Batch mode takes precedence over session mode when both are set.
    const int32_t kind =
        rw->batchMode ? MIG_GENERATOR_HEARTBEAT_KIND_BATCH
                      : (rw->sessionMode ? MIG_GENERATOR_HEARTBEAT_KIND_SESSION : MIG_GENERATOR_HEARTBEAT_KIND_NORMAL);
    // The range runs from the first number owed to this reader to the highest one announced. For a
    // reader without history it can be empty: with 20 as the newest sample, 21 to 20 says that
    // nothing earlier is on offer. The final flag means that the reader need not answer.
    int32_t ok = MIGGenerator_addHeartbeat(generator, x.guid, x.writerOid, &r->securityHandles,
                                           MIGGeneratorHeartbeat_in({.flags = MIG_RTPS_HEARTBEAT_FLAG_FINAL,
                                                                     .firstSn = &r->lowestUnackedSn,
                                                                     .lastSn = &highestSn,
                                                                     .secondFirstSn = &x.heartbeatVirtualFirst,
                                                                     .secondLastSn = &highestVirtualSn,
                                                                     .count = rw->heartbeatCount,
                                                                     .kind = kind}),
                                           x.worker);
    if (!ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
    /* Finished even after a failed add, so the worker's generator context
     * is never left open. */
    if (!MIGGenerator_finishMessage(generator, x.worker)) {
        if (ok) SRW_LOG(ORX_LOG_BIT_ERROR, worker, x.method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        ok = 0;
    }
    // The array belongs to the worker and is used again, so the copied references are wiped,
    // whether or not the message succeeded, before the failure return.
    for (uint32_t i = 0; i < count; ++i) COMMENDSrWriterService_clearWeakReference(&x.array->destinations[i]);
    if (!ok) return false;
    // Reached only after the message was finished successfully, so a heartbeat that failed is not
    // counted. The writer's counters saturate, stopping at their limit instead of wrapping round.
    COMMENDSrWriterServiceWriterStatistics *ws = &rw->writerStatistics;
    ws->sent_heartbeat_count = COMMENDSrWriterServiceStatistics_addSaturated(ws->sent_heartbeat_count, 1);
    ws->sent_heartbeat_count_change = COMMENDSrWriterServiceStatistics_addSaturated(ws->sent_heartbeat_count_change, 1);
    ws->sent_heartbeat_bytes =
        COMMENDSrWriterServiceStatistics_addSaturated(ws->sent_heartbeat_bytes, COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    ws->sent_heartbeat_bytes_change = COMMENDSrWriterServiceStatistics_addSaturated(ws->sent_heartbeat_bytes_change,
                                                                                    COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    COMMENDSrWriterServiceStatistics_countReader(&r->matchedStatistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
    (void)COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
        s, r, COMMEND_SRW_STATS_HEARTBEAT_SENT, COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, 0, x.worker);
    return true;
}

} // namespace

int32_t COMMENDSrWriterService_assertRemoteReader(COMMENDWriterService *service, VRAKWeakReference *recordWROut,
                                                  int32_t *existedOut, const VRAKWeakReference *writerWR, void *,
                                                  const MIGRtpsGuid *guid, void *virtualGuid, void *virtualGuidKind,
                                                  void *presentationInfo, const void *property,
                                                  VRAKWorker *worker) ORX_NOEXCEPT
{
    // Two paths share the preparation below: if the key is already in the table the record is
    // refreshed, otherwise it is created in four steps that succeed or are undone as a whole.
    // Returns 1 on success, with the record's weak reference and whether it existed in the
    // optional outputs, which a failure leaves unset.
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertRemoteReader";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    const COMMENDSrWriterServiceRemoteReaderProperty *p = (const COMMENDSrWriterServiceRemoteReaderProperty *)property;
    if (s == nullptr || writerWR == nullptr || guid == nullptr || p == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Rejected before any cursor or destination is taken, because a record has room for one
    // multicast destination only.
    if (p->multicastLocators != nullptr && VRAKInlineList_getSize(p->multicastLocators) > 1) {
        SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                      "Using more than one multicast receive address.");
        return 0;
    }
    const int32_t guidKind = virtualGuidKind != nullptr ? *(const int32_t *)virtualGuidKind : 0;
    // Fetched ahead of the cursors and needed only for the preemptive heartbeat at the very end of
    // a creation, so that lack of it is found before there is anything to undo.
    COMMENDSrWriterServiceDestinationArray *array = destinationArray(s, 0, worker);
    if (array == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    SrwRrCursors cursors;
    if (!srwRrStart(s, scope, &cursors, true)) return 0;
    if (!VRAKCursor_gotoWeakReference(cursors.writer, nullptr, writerWR)) {
        SRW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAreas writer;
    if (!openWriter(cursors.writer, &writer, METHOD_NAME)) return 0;
    COMMENDSrWriterServiceWriterRW *rw = writer.rw;
    if (rw->sampleListener == nullptr || rw->activityListener == nullptr) return 0; /* being destroyed */
    VRAKExclusiveArea *writerEA = VRAKCursor_getRecordEAFnc(cursors.writer);

    COMMENDSrWriterServiceRemoteReaderRO readerRO;
    // Cleared as a whole because the structure is copied into the table; members not set below
    // must not carry stack contents.
    memset(&readerRO, 0, sizeof readerRO);
    if (presentationInfo != nullptr)
        memcpy(readerRO.presentationInfo, presentationInfo, sizeof readerRO.presentationInfo);
    readerRO.writerWR = *writerWR;
    // A virtual GUID from the caller wins. Failing that, kind 1 makes the reader its own virtual
    // GUID, and any other kind leaves the field zero.
    if (virtualGuid != nullptr) {
        readerRO.virtualGuid = *(const MIGRtpsGuid *)virtualGuid;
    } else if (guidKind == 1) {
        readerRO.virtualGuid = *guid;
    }
    readerRO.virtualGuidKind = guidKind;
    readerRO.legacyPeer = p->legacyPeer;
    readerRO.readerSetting = p->readerSetting;
    readerRO.serviceKind = p->serviceKind;
    // Either side can switch positive acknowledgements off: the reader by its property, the writer
    // for all its readers. The result is fixed at creation and later steers the counts, the lists
    // and the late-joiner handling.
    readerRO.noPositiveAcks = (p->noPositiveAcks || writer.ro->disablePositiveAcks) ? 1 : 0;

    COMMENDRemoteReaderCandidates candidates;
    COMMENDRemoteReaderCandidates_initialize(&candidates, writer.ro->localWriter.transportPluginPool);
    // Finalizes the candidates on every way out of the function, the early returns included. It is
    // declared after the cursor scope, so it is destroyed before it.
    struct CandidatesGuard {
        COMMENDRemoteReaderCandidates *c;
        ~CandidatesGuard() { COMMENDRemoteReaderCandidates_finalize(c); }
    } candidatesGuard{&candidates};
    if (!COMMENDSrWriterService_getCandidateRemoteReaderLocatorsFromProperty(s, &candidates, writer.ro, p, guid,
                                                                             worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                "getting candidate remote reader locators");
        return 0;
    }
    // The writer's object id is part of the key, so a remote reader matched with two writers has
    // two records.
    const COMMENDSrWriterServiceRemoteReaderKey key = {writer.objectId, *guid};

    if (VRAKCursor_gotoKeyEqual(cursors.readers, nullptr, &key)) {
        /* Re-assertion: the destinations follow the property; nothing else
         * that the creation fixed changes. */
        COMMENDSrWriterServiceDestinationContext x;
        memset(&x, 0, sizeof x);
        x.service = s;
        x.writerOid = writer.objectId;
        x.writerRO = writer.ro;
        x.writerRW = rw;
        x.remoteReaderGuid = guid;
        x.readerRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(cursors.readers);
        if (x.readerRO == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, kReaderTable);
            return 0;
        }
        x.readerRW = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(cursors.readers, nullptr);
        if (x.readerRW == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kReaderTable);
            return 0;
        }
        VRAKWeakReference readerWR = srwRrEmpty();
        if (!VRAKCursor_getWeakReference(cursors.readers, nullptr, &readerWR)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "get recordWR failed");
            return 0;
        }
        x.readerRW->expectsVirtualHeartbeat = p->expectsVirtualHeartbeat;
        memcpy(x.readerRW->versionInfo, p->versionInfo, sizeof x.readerRW->versionInfo);
        // Must come before the new index is stored on the next line, since the comparison is with
        // the old one.
        if (!srwRrRefilter(x.readerRW, readerWR, p->filterIndex, cursors.locators, METHOD_NAME)) return 0;
        x.readerRW->filterIndex = p->filterIndex;
        x.remoteReaderCursor = cursors.readers;
        x.groupCursor = cursors.group;
        x.locatorCursor = cursors.locators;
        x.statsLocatorCursor = cursors.stats;
        x.writerEA = writerEA;
        x.worker = worker;
        VRAKSequenceNumber highestSn = {0, 0}, highestVirtualSn = {0, 0};
        LazyCursor locators(cursors.locators);
        // The highest announced number is needed by the multicast update, so it is read before
        // either kind of destination is changed.
        if (!COMMENDSrWriterService_getHighestSnAnnounced(&highestSn, &highestVirtualSn, writer.ro->pushOnWrite, rw,
                                                          locators, x.readerRW)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Highest SN announced\n");
            return 0;
        }
        // Multicast is handled before unicast, in the same order as at creation. If multicast
        // fails, unicast is not attempted.
        if (!COMMENDSrWriterService_updateRemoteReaderMulticastLocators(&x, &candidates, &highestSn) ||
            !COMMENDSrWriterService_updateRemoteReaderUnicastLocators(&x, &candidates)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "updating locators associated to remote reader");
            return 0;
        }
        VRAKCursor_finishReadWriteArea(cursors.readers);
        if (recordWROut != nullptr) *recordWROut = readerWR;
        if (existedOut != nullptr) *existedOut = 1;
        return 1;
    }

    /* Creation. */
    int32_t existed = 0;
    VRAKWeakReference readerWR = srwRrEmpty();
    // The lookup above found no record for this key, so a new one is inserted, with the read-only
    // part copied from the local structure. The area passed is the writer's, so reader and writer
    // are protected together.
    COMMENDSrWriterServiceRemoteReaderRW *r =
        (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_assertAndModifyReadWriteArea(
            cursors.readers, nullptr, &existed, &readerWR, &key, &readerRO, writer.ro->writerExclusiveArea);
    if (r == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, kReaderTable);
        return 0;
    }
    memset(r, 0, sizeof *r);
    // Each reference must be empty before the first step that can fail, because srwRrRemove
    // decides what to release by whether a reference is valid. The encapsulations start at -1,
    // meaning that none has been designated yet.
    for (int32_t i = 0; i < COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX; ++i) {
        r->unicastLocatorWR[i] = srwRrEmpty();
        r->unicastStatsLocatorWR[i] = srwRrEmpty();
        r->unicastDestinationWR[i] = srwRrEmpty();
        r->unicastEncapsulation[i] = -1;
    }
    r->multicastLocatorWR = srwRrEmpty();
    r->multicastStatsLocatorWR = srwRrEmpty();
    r->multicastDestinationWR = srwRrEmpty();
    r->groupWR = srwRrEmpty();
    r->multicastEncapsulation = -1;
    r->securityHandles = p->securityHandles;
    memcpy(r->versionInfo, p->versionInfo, sizeof r->versionInfo);
    r->filterIndex = p->filterIndex;
    r->heartbeatPending = 1;
    r->virtualHeartbeatPending = 1;
    VRAKInlineList_init(&r->nackFragList);
    memset(&r->writerListNode, 0, sizeof r->writerListNode);
    r->recordWR = readerWR;
    // Added before the steps run; a failed creation is taken off the list again by srwRrRemove,
    // which looks at the node to see whether it is there.
    VRAKInlineList_addNodeToBackEA(&rw->readerRecordList, &r->readerRecordNode);
    if (p->durabilityKind == 1) rw->lateJoinerVirtualSn = srwRrNext(rw->lastVirtualSn);

    SrwRrCreation x{s, writer.objectId, writer.ro, rw,    writerEA,    guid,
                    p, &candidates,     &cursors,  array, METHOD_NAME, worker};
    // The steps are given the table's copy, not the local readerRO: srwRrLocatorRecords stores
    // this pointer in recordRO, where a pointer to a local variable would not survive the return.
    x.readerRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(cursors.readers);
    x.r = r;
    x.readerWR = readerWR;
    // Taken before the steps run, to find out afterwards whether bringing the reader in changed
    // the writer's heartbeat period.
    const ORXNtpTime period = rw->currentHeartbeatPeriod;
    bool ok = x.readerRO != nullptr;
    if (!ok)
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, kReaderTable);
    // The chain stops at the first failure and its order is fixed: the locator records need the
    // destinations and the starting point, and the registration needs all of them.
    ok =
        ok && srwRrAddDestinations(x) && srwRrStartingPoint(x) && srwRrLocatorRecords(x) && srwRrRegisterAndAnnounce(x);
    if (!ok) {
        srwRrUndoCreation(x); /* nothing of the failed creation stays */
        return 0;
    }
    if (ORXNtpTime_compare(&rw->currentHeartbeatPeriod, &period) != 0) {
        // Still part of the creation: if the event cannot be posted, the reader is undone although
        // all four steps succeeded.
        if (!srwRrPostHeartbeat(s, rw, "ASSERT REMOTE DR 0x%08X", writer.objectId)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "event");
            srwRrUndoCreation(x);
            return 0;
        }
        rw->currentHeartbeatPeriod = period;
        rw->lateJoinerHeartbeatPeriod =
            lateJoinerPeriodInForce(rw->lateJoinerHeartbeatPeriod, rw->currentHeartbeatPeriod);
    }
    // The outputs are written after the area is finished, so the caller receives a reference only
    // to a completed record.
    VRAKCursor_finishReadWriteArea(cursors.readers);
    if (recordWROut != nullptr) *recordWROut = readerWR;
    if (existedOut != nullptr) *existedOut = 0;
    return 1;
}

// For a caller that already has the writer open and walks its readers. The reader cursor must
// stand on the record to remove. Both registrations are taken as present, so this is meant for
// fully created readers, not for half-built ones.
void COMMENDSrWriterService_removeRemoteReaderWithCursor(
    VRAKCursor *remoteReaderCursor, VRAKCursor *locatorCursor, VRAKCursor *statsLocatorCursor,
    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    /* The writer's end removes its groups itself. */
    srwRrRemove(remoteReaderCursor, nullptr, locatorCursor, statsLocatorCursor, SrwRrRegistration{true, true},
                "COMMENDSrWriterService_removeRemoteReaderWithCursor", opened);
}

int32_t COMMENDSrWriterService_removeRemoteReader(COMMENDWriterService *service, uint32_t writerOid,
                                                  const MIGRtpsGuid *guid, VRAKWorker *worker) ORX_NOEXCEPT
{
    // Opens the tables and finds the writer by object id and the reader by the pair of ids, then
    // leaves the work to srwRrRemove. An unknown writer or reader gives 0 with an error logged.
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeRemoteReader";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || guid == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    SrwRrCursors cursors;
    if (!srwRrStart(s, scope, &cursors, true)) return 0;
    if (!VRAKCursor_gotoKeyEqual(cursors.writer, nullptr, &writerOid)) {
        char text[16];
        // The text is ten characters and a terminator, which fits the sixteen bytes.
        snprintf(text, sizeof text, "0x%08X", writerOid);
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
        return 0;
    }
    WriterAreas writer;
    if (!openWriter(cursors.writer, &writer, METHOD_NAME)) return 0;
    const COMMENDSrWriterServiceRemoteReaderKey key = {writerOid, *guid};
    if (!VRAKCursor_gotoKeyEqual(cursors.readers, nullptr, &key)) {
        char text[48];
        srwRrKeyText(text, sizeof text, *guid);
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
        return 0;
    }
    // The group cursor is passed here, so a group record that no other reader uses goes with the
    // reader. Both flags are true because a record found in the table has passed all creation
    // steps.
    srwRrRemove(
        cursors.readers, cursors.group, cursors.locators, cursors.stats, SrwRrRegistration{true, true}, METHOD_NAME,
        COMMENDSrWriterServiceOpenedWriter_in(
            {.service = s, .writerOid = writerOid, .writerRO = writer.ro, .writerRW = writer.rw, .worker = worker}));
    // srwRrRemove has no result: a step that fails is logged and not reported to the caller, so 1
    // means that the reader was found and its removal was run.
    return 1;
}
