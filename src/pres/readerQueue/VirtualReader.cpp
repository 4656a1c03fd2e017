/* Virtual readers and the application-acknowledgement state of the virtual
 * writers. See VirtualReader.h. */
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList_impl.h"

#include <stddef.h>
#include <string.h>

#include "pres/readerQueue/ReaderStatePersistence.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

// Tracks which sequence numbers of each virtual writer were read and acknowledged, and opens
// virtual readers with optional durable state. Read numbers gather in readList and queue their
// state on pendingAppAckList; acknowledging moves them to acknowledgedList, or to pendingList
// while a sent message awaits confirmation. New numbers in acknowledgedList start an epoch, which
// attaches the physical writers' records to their messages again. Confirmations of that epoch
// shrink awaitingList, and the last one folds pendingList into acknowledgedList.
void unlinkIfIn(struct VRAKInlineList *list, struct VRAKInlineListNode *node) noexcept
{
    // A node that is in no list, or in a different one, is left alone, so callers can unlink
    // without knowing where it is. Passing the node's own list takes it out of wherever it sits,
    // and a null list does nothing.
    if (list != nullptr && VRAKInlineListNode_getList(node) == list) {
        VRAKInlineList_removeNodeEA(list, node);
    }
}

// Nodes are taken off one at a time instead of resetting the head, because other code asks each
// node which list it is in. The nodes belong to the structs around them and are not freed.
void emptyList(struct VRAKInlineList *list) noexcept
{
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(list)) != nullptr) {
        VRAKInlineList_removeNodeEA(list, node);
    }
}

// Both parts are needed. Physical writers join awaitingList when their record is attached, before
// anything is sent; the flag rises only in setWaitingForAppAckConf. Until then new numbers may
// still join acknowledgedList directly.
int32_t awaitingConfirmation(const struct PRESReaderQueueVirtualWriterAppAckState *state) noexcept
{
    return VRAKInlineList_getSize(&state->awaitingList) > 0 && state->waitingForConfirmation;
}

// -1 stands for a count that does not fit: 2147483647 is returned as it is, 2147483648 gives -1.
int32_t countOf(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    const uint64_t count = VRAKSequenceNumberIntervalList_getSampleCount(list);
    return count > (uint64_t)INT32_MAX ? -1 : (int32_t)count;
}

// The cast holds only while pendingNode is the first member of the state. Moving it inside the
// struct would break acknowledgeAllReadSamples, which gets its states this way.
struct PRESReaderQueueVirtualWriterAppAckState *stateOf(struct VRAKInlineListNode *pendingNode) noexcept
{
    return reinterpret_cast<struct PRESReaderQueueVirtualWriterAppAckState *>(pendingNode);
}

const char *const kNewReaderMethod = "PRESReaderQueueVirtualWriterList_newVirtualReader";

/* The durable state of a new virtual reader: tables, statements and the
 * restore of the stored virtual writers. 0 (logged) on failure. */
int32_t openDurableState(struct PRESReaderQueueVirtualReader *vr,
                         const struct PRESReaderStateDatabase *database) noexcept
{
    struct PRESReaderStateSettings settings;
    settings.restore = vr->persistence.settings[0];
    settings.checkpointFrequency = vr->persistence.settings[1];
    // Zero or a negative size counts as not set and selects the default.
    settings.intervalSize =
        vr->persistence.intervalSize > 0 ? vr->persistence.intervalSize : PRES_READER_QUEUE_DEFAULT_INTERVAL_SIZE;
    settings.instanceState = vr->persistence.instanceState;
    // Stored in vr before the restore, so that after a failure of either step the caller can
    // release whatever vr->odbcState holds, which may still be null.
    vr->odbcState = PRESReaderStatePersistence_new(vr->list, &vr->readerGuid, database, &settings);
    if (vr->odbcState == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewReaderMethod, ORX_LOG_INIT_FAILURE_s, "odbc infrastucture");
        return 0;
    }
    if (!PRESReaderStatePersistence_restore(vr->odbcState, vr)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewReaderMethod, ORX_LOG_ANY_FAILURE_s, "restore virtual writer list");
        return 0;
    }
    return 1;
}

/* A persisting reader's acknowledgement of [first, last] joins the persist
 * list; the row is written when that changed the list and write is set.
 * 0 (logged) on failure. */
int32_t persistAcknowledgement(struct PRESReaderQueueVirtualReader *vr, struct PRESReaderQueueVirtualWriter *vw,
                               const struct VRAKSequenceNumber *first, const struct VRAKSequenceNumber *last,
                               int32_t write, const char *method) noexcept
{
    // Having nothing to persist is a success: no reader, a reader without durable state, or a
    // writer without acknowledgement state. Callers can therefore call this unconditionally.
    if (vr == nullptr || vr->odbcState == nullptr || vw->appAckState == nullptr) return 1;
    int32_t added = 0;
    if (!VRAKSequenceNumberIntervalList_assertInterval(&vw->appAckState->persistList, &added, first, last, nullptr,
                                                       nullptr)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s,
                     "virtual sequence number interval to persist ack interval list");
        return 0;
    }
    // added stays 0 for numbers the list already had, so repeating an acknowledgement does not
    // write the row again. With write 0 the interval is kept in persistList but this call writes
    // nothing.
    if (!added || !write || PRESReaderStatePersistence_persistVirtualWriter(vr->odbcState, vw, 1)) return 1;
    PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "persist virtual writer");
    return 0;
}

const char *const kConfirmMethod = "PRESReaderQueueVirtualWriterList_confirmAcknowledgement";
const char *const kMoveMethod = "PRESReaderQueueVirtualWriterList_movePendingAppAckToAppAckList";

/* Moves the pending list into the acknowledged list interval by interval;
 * *changed: some interval was new. 0 when a merge failed (the pending list
 * is then kept). */
int32_t movePendingToAcknowledged(struct PRESReaderQueueVirtualWriterAppAckState *state, int32_t *changed) noexcept
{
    *changed = 0;
    // The pending list is only read here; the caller clears it after success. Each interval brings
    // its own response data and expiration time, with null passed when it has no data.
    for (struct VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(&state->pendingList);
         i != nullptr; i = VRAKSequenceNumberIntervalList_getNextInterval(&state->pendingList)) {
        int32_t added = 0;
        if (!VRAKSequenceNumberIntervalList_assertInterval(&state->acknowledgedList, &added, &i->firstSn, &i->lastSn,
                                                           i->userData.pointer != nullptr ? &i->userData : nullptr,
                                                           &i->expirationTime)) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kMoveMethod, ORX_LOG_ADD_FAILURE_s, "merge sequence number interval lists");
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kConfirmMethod, ORX_LOG_ANY_FAILURE_s,
                         "move pending app ack samples to app ack list");
            return 0;
        }
        if (added) *changed = 1;
    }
    return 1;
}

/* The last awaited writer confirmed: pending acknowledgements join the
 * acknowledged list. */
void completeConfirmation(struct PRESReaderQueueVirtualWriterAppAckState *state, struct VRAKInlineList *changedStates,
                          const struct ORXNtpTime *expiration) noexcept
{
    // Must be lowered before the epoch restarts. The restart refills awaitingList, and with the
    // flag still up new acknowledgements would be parked in pendingList although the new epoch has
    // not been sent.
    state->waitingForConfirmation = 0;
    // Runs before the merge, so it concerns the response data acknowledgedList already held and
    // not that of the pending intervals about to join.
    if (expiration != nullptr)
        VRAKSequenceNumberIntervalList_invalidateExpiredUserData(&state->acknowledgedList, expiration);
    int32_t changed = 0;
    if (movePendingToAcknowledged(state, &changed)) {
        if (changed) {
            // Taken before pendingList is cleared. It counts what the pending list holds,
            // including numbers that acknowledgedList may already have had.
            state->virtualWriter->acknowledgedSampleCount = countOf(&state->pendingList);
            PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(state->virtualWriter);
        }
        VRAKSequenceNumberIntervalList_clear(&state->pendingList);
    }
    if (changed && changedStates != nullptr) {
        // The node may still be in a list filled by an earlier call. An inline node can be in one
        // list at a time, so it leaves that one first.
        unlinkIfIn(VRAKInlineListNode_getList(&state->changedNode.node), &state->changedNode.node);
        VRAKInlineList_addNodeToBackEA(changedStates, &state->changedNode.node);
    }
}

} // namespace

// Fills the record of one physical writer and puts it on message when there is something to
// acknowledge. The record points at the shared acknowledgedList, so it shows later changes too,
// whereas epoch is a copy from this moment. With an empty list the record stays filled but leaves
// its message. The virtual writer must have an acknowledgement state.
void attachAppAckRecord(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw,
                        struct PRESReaderQueueAppAckMessage *message) noexcept
{
    struct PRESReaderQueueVirtualWriterAppAckState *state = vw->appAckState;
    struct PRESReaderQueueAppAckRecord *record = &pw->appAckRecord;
    record->virtualGuid = vw->virtualGuid;
    record->epoch = state->epoch;
    record->acknowledgedList = &state->acknowledgedList;
    record->message = message;
    if (VRAKSequenceNumberIntervalList_getIntervalCount(&state->acknowledgedList) > 0) {
        // The membership tests here and below make a repeated call harmless: a node already linked
        // keeps its place, while the epoch above is still refreshed.
        if (VRAKInlineListNode_getList(&record->node) == nullptr) {
            VRAKInlineList_addNodeToBackEA(&message->records, &record->node);
        }
        // A writer whose record goes out is expected to confirm it. The confirmation completes
        // only when this list is empty.
        if (VRAKInlineListNode_getList(&pw->awaitingNode.node) == nullptr) {
            VRAKInlineList_addNodeToBackEA(&state->awaitingList, &pw->awaitingNode.node);
        }
    } else {
        detachAppAckRecord(pw);
    }
}

// record->message stays set. restartAcknowledgmentEpoch relies on that to attach the record again
// once there are new numbers.
void detachAppAckRecord(struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    unlinkIfIn(VRAKInlineListNode_getList(&pw->appAckRecord.node), &pw->appAckRecord.node);
}

// Only takes the writer off the list; it does not complete a confirmation, even when this was the
// last awaited writer. confirmAcknowledgement tests the list size itself after the call.
void unlinkAwaiting(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    if (vw->appAckState != nullptr) unlinkIfIn(&vw->appAckState->awaitingList, &pw->awaitingNode.node);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Virtual readers -------------------------------------------------------------------------- */

struct PRESReaderQueueVirtualReader *PRESReaderQueueVirtualWriterList_newVirtualReader(
    struct PRESReaderQueueVirtualWriterList *list, const struct MIGRtpsGuid *readerGuid,
    const struct PRESReaderQueueVirtualReaderPersistence *persistence, void *databaseConnection) noexcept
{
    auto *vr =
        static_cast<struct PRESReaderQueueVirtualReader *>(VRAKFastBufferPool_getBuffer(list->virtualReaderPool));
    if (vr == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewReaderMethod, ORX_LOG_GET_FAILURE_s, "virtual reader");
        return nullptr;
    }
    // A buffer from the pool may hold the fields of an earlier reader. Clearing it leaves the node
    // outside any list and odbcState null, and the failure path and the deletion depend on both.
    memset(vr, 0, sizeof(*vr));
    vr->readerGuid = *readerGuid;
    vr->list = list;
    if (persistence != nullptr) vr->persistence = *persistence;
    // A null connection gives a reader that lives in memory only. Otherwise the untyped pointer
    // must be a PRESReaderStateDatabase, since it is cast without a check.
    if (databaseConnection != nullptr &&
        !openDurableState(vr, static_cast<const struct PRESReaderStateDatabase *>(databaseConnection))) {
        // The reader is linked into virtualReaders only after this step, so undoing needs no more
        // than the durable state and the buffer.
        PRESReaderStatePersistence_delete(vr->odbcState);
        VRAKFastBufferPool_returnBuffer(list->virtualReaderPool, vr);
        return nullptr;
    }
    VRAKInlineList_addNodeToBackEA(&list->virtualReaders, &vr->node);
    return vr;
}

// The durable state was built from this reader's list and GUID, so it goes first, while the reader
// is still whole. The node is then unlinked before the buffer returns to the pool, since the list
// would otherwise run through reused memory. Null is accepted.
void PRESReaderQueueVirtualWriterList_deleteVirtualReader(struct PRESReaderQueueVirtualWriterList *list,
                                                          struct PRESReaderQueueVirtualReader *virtualReader) noexcept
{
    if (virtualReader == nullptr) return;
    PRESReaderStatePersistence_delete(virtualReader->odbcState);
    virtualReader->odbcState = nullptr;
    unlinkIfIn(&list->virtualReaders, &virtualReader->node);
    VRAKFastBufferPool_returnBuffer(list->virtualReaderPool, virtualReader);
}

/* ---- Acknowledgement state ---------------------------------------------------------------------- */

struct PRESReaderQueueVirtualWriterAppAckState *
PRESReaderQueueVirtualWriterAppAckState_new(struct PRESReaderQueueVirtualWriterList *list,
                                            struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    // Messages are logged under the name of the assert call, not under this function's own.
    const char *method = "PRESReaderQueueVirtualWriterList_assertVirtualWriter";
    const int32_t kind = list->property.acknowledgmentKind;
    auto *state = static_cast<struct PRESReaderQueueVirtualWriterAppAckState *>(
        VRAKFastBufferPool_getBuffer(list->appAckStatePool));
    if (state == nullptr) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "appAckState.");
        return nullptr;
    }
    memset(state, 0, sizeof(*state));
    state->virtualWriter = virtualWriter;
    // Callers receive changed writers as a list of these nodes, and userData leads from a node
    // back to its virtual writer.
    state->changedNode.userData = virtualWriter;
    VRAKInlineList_init(&state->awaitingList);
    // The order of the rows matters, because cleanup finalizes them by index. Only
    // acknowledgedList and pendingList get a pool for response data, since read and persisted
    // intervals carry none. Only acknowledgedList is ordered, and only with explicit
    // acknowledgement.
    struct {
        struct VRAKSequenceNumberIntervalList *target;
        struct VRAKFastBufferPool *userDataPool;
        int32_t ordered;
        const char *name;
    } const lists[] = {
        {&state->acknowledgedList, list->responseDataPool, kind == PRES_ACK_KIND_APPLICATION_EXPLICIT,
         "AppAck SN interval list"},
        {&state->readList, nullptr, 0, "Read sample SN interval list"},
        {&state->pendingList, list->responseDataPool, 0, "Pending AppAck SN interval list"},
        {&state->persistList, nullptr, 0, "Persist AppAck SN interval list"},
    };
    int32_t made = 0;
    // A kind outside 1 to 3 leaves made at 0, so the cleanup below finalizes no list and just
    // returns the buffer.
    if (kind < 1 || kind > 3) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                      "Incorrect acknowledgment kind");
    } else {
        for (; made < 4; ++made) {
            if (!VRAKSequenceNumberIntervalList_initialize(
                    lists[made].target, &list->intervalDescription, list->intervalPool, lists[made].userDataPool,
                    lists[made].ordered, list->property.responseDataHistoryKind)) {
                PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, lists[made].name);
                break;
            }
        }
    }
    // made is the number of lists initialized so far. If the third one fails, made is 2 and
    // exactly lists 0 and 1 are finalized; finalizing the others would touch lists that were never
    // set up.
    if (made < 4) {
        for (int32_t i = 0; i < made; ++i) VRAKSequenceNumberIntervalList_finalize(lists[i].target);
        VRAKFastBufferPool_returnBuffer(list->appAckStatePool, state);
        return nullptr;
    }
    state->initialized = 1;
    return state;
}

// The state can be linked into the pending list and a changed list, and physical writers' nodes
// can be linked into its awaitingList. All these links are cut before the buffer returns to the
// pool, as they would otherwise lead into reused memory. Null is accepted.
void PRESReaderQueueVirtualWriterAppAckState_delete(struct PRESReaderQueueVirtualWriterList *list,
                                                    struct PRESReaderQueueVirtualWriterAppAckState *state) noexcept
{
    if (state == nullptr) return;
    if (state->initialized) {
        VRAKSequenceNumberIntervalList_finalize(&state->acknowledgedList);
        VRAKSequenceNumberIntervalList_finalize(&state->pendingList);
        VRAKSequenceNumberIntervalList_finalize(&state->readList);
        VRAKSequenceNumberIntervalList_finalize(&state->persistList);
        state->initialized = 0;
    }
    unlinkIfIn(list->pendingAppAckList, &state->pendingNode);
    unlinkIfIn(VRAKInlineListNode_getList(&state->changedNode.node), &state->changedNode.node);
    emptyList(&state->awaitingList);
    VRAKFastBufferPool_returnBuffer(list->appAckStatePool, state);
}

// Only the node leaves; readList keeps its numbers. acknowledgeAllReadSamples then passes this
// writer over until another read queues it again.
void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromPendingAppAckList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    if (virtualWriter->appAckState != nullptr)
        unlinkIfIn(list->pendingAppAckList, &virtualWriter->appAckState->pendingNode);
}

void PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(
    struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    if (state == nullptr) return;
    // Raised before the records are attached, because each of them copies it. Once the epoch goes
    // from 4 to 5, a repeated confirmation for 4 no longer matches the record and is passed over.
    ++state->epoch;
    // Waiters of the old epoch are dropped, and the loop below puts back those that still take
    // part. A writer that has left the acknowledgement messages is thus no longer waited for.
    emptyList(&state->awaitingList);
    // The head is a node without a writer, so the walk starts behind it. Level 0 links every
    // physical writer in the skiplist.
    for (struct VRAKSkiplistNode *n = virtualWriter->physicalWriters.head->forward[0]; n != nullptr;
         n = n->forward[0]) {
        auto *pw = static_cast<struct PRESReaderQueuePhysicalWriter *>(n->userData);
        if (pw->inAppAckMessage && pw->appAckRecord.message != nullptr) {
            attachAppAckRecord(virtualWriter, pw, pw->appAckRecord.message);
        }
    }
}

/* ---- Reading and acknowledging ------------------------------------------------------------------ */

int32_t PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(struct PRESReaderQueueVirtualWriterList *list,
                                                                  struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                  const struct VRAKSequenceNumber *virtualSn) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriterList_assertReadSequenceNumber";
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    if (state == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t existed = 0;
    // A number that is already in the list is a success too; existed is not looked at. Null is
    // returned only when the number could not be stored.
    if (VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(&state->readList, &existed, virtualSn, nullptr,
                                                                        nullptr) == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "read sequence number to interval list");
        return 0;
    }
    // One entry in the queue covers any count of read numbers. An inline node can be linked once,
    // so a state that already waits must not be added again.
    if (VRAKInlineListNode_getList(&state->pendingNode) != list->pendingAppAckList) {
        VRAKInlineList_addNodeToBackEA(list->pendingAppAckList, &state->pendingNode);
    }
    return 1;
}

// Takes a number back out of readList, so the next acknowledgement of all read samples does not
// include it. The state stays queued even if readList becomes empty; merging an empty list then
// adds nothing and the state simply leaves the queue.
int32_t PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                  const struct VRAKSequenceNumber *virtualSn,
                                                                  struct VRAKWorker *worker) noexcept
{
    (void)worker;
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    if (state == nullptr || !VRAKSequenceNumberIntervalList_deleteSequenceNumber(&state->readList, virtualSn)) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, "PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber",
                      ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Sequence number\n");
        return 0;
    }
    return 1;
}

// changed reports growth of acknowledgedList only, because only that gives something new to send.
// A number parked in pendingList succeeds with changed at 0, and its writer appears in
// changedStates when the confirmation completes.
int32_t PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(
    struct PRESReaderQueueVirtualWriter *virtualWriter, struct PRESReaderQueueVirtualReader *virtualReader,
    int32_t *changed, const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *responseData,
    const struct ORXNtpTime *responseExpiration, int32_t persist) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriter_acknowledgeVirtualSample";
    if (changed != nullptr) *changed = 0;
    // The unknown number is no position in an interval list. It is accepted without effect, ahead
    // of the state check, so this succeeds even for a writer without acknowledgement state.
    if (snIsUnknown(*virtualSn)) return 1;
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    if (state == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Done first, so that a failure to persist leaves acknowledgedList and pendingList untouched.
    if (!persistAcknowledgement(virtualReader, virtualWriter, virtualSn, virtualSn, persist, method)) return 0;
    int32_t existed = 0;
    // The records of a sent message point at acknowledgedList. Adding to it now would change what
    // the awaited confirmations refer to, and a new epoch would make them stale, so the number
    // waits in pendingList.
    if (awaitingConfirmation(state)) {
        if (VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(
                &state->pendingList, &existed, virtualSn, responseData, responseExpiration) == nullptr) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s,
                         "virtual sequence number to pending ack interval list");
            return 0;
        }
        return 1;
    }
    if (VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(&state->acknowledgedList, &existed, virtualSn,
                                                                        responseData, responseExpiration) == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "virtual sequence number to ack interval list");
        return 0;
    }
    // A number that was already acknowledged starts no epoch, so confirmations for the current one
    // remain valid.
    if (!existed) {
        if (changed != nullptr) *changed = 1;
        PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(virtualWriter);
    }
    return 1;
}

// Same path as for a single number, but for a range with both ends included. Here the durable row
// is written whenever persistList changed, with no flag to hold it back, and changed again stays 0
// while a confirmation is awaited.
int32_t PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                               int32_t *changed,
                                                               struct PRESReaderQueueVirtualReader *virtualReader,
                                                               const struct VRAKSequenceNumber *firstSn,
                                                               const struct VRAKSequenceNumber *lastSn,
                                                               const struct VRAKBuffer *responseData,
                                                               const struct ORXNtpTime *responseExpiration) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples";
    if (changed != nullptr) *changed = 0;
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    if (state == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Tested before anything is persisted, so a reversed range such as 8 to 5 leaves no trace.
    // Equal ends are valid and mean one number.
    if (snCompare(*lastSn, *firstSn) < 0) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "startSn > endSn");
        return 0;
    }
    if (!persistAcknowledgement(virtualReader, virtualWriter, firstSn, lastSn, 1, method)) return 0;
    int32_t added = 0;
    if (awaitingConfirmation(state)) {
        if (!VRAKSequenceNumberIntervalList_assertInterval(&state->pendingList, &added, firstSn, lastSn, responseData,
                                                           responseExpiration)) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s,
                         "virtual sequence number interval to pending ack interval list");
            return 0;
        }
        return 1;
    }
    if (!VRAKSequenceNumberIntervalList_assertInterval(&state->acknowledgedList, &added, firstSn, lastSn, responseData,
                                                       responseExpiration)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "sequence number interval to ack interval list");
        return 0;
    }
    if (added) {
        if (changed != nullptr) *changed = 1;
        PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(virtualWriter);
    }
    return 1;
}

namespace {

/* Whether every number below sn is acknowledged already on a cumulative
 * acknowledged list (with what awaits confirmation in the pending list):
 * acknowledging from sn on then acknowledges nothing more below it. */
int32_t followsAcknowledgedPrefix(struct PRESReaderQueueVirtualWriterAppAckState *state,
                                  const struct VRAKSequenceNumber &sn) noexcept
{
    // next is the lowest number not yet known to be acknowledged, starting from 1. With 1 to 5
    // acknowledged it becomes 6, and with 6 to 8 awaiting confirmation it becomes 9. Then sn 9
    // gives 1, while sn 10 gives 0, because acknowledging from 10 would take in 9 as well.
    struct VRAKSequenceNumber next = {0, 1};
    const struct VRAKSequenceNumberInterval *first =
        VRAKSequenceNumberIntervalList_getFirstInterval(&state->acknowledgedList);
    // The first interval counts only if it starts at 1 or below; one from 3 to 5 leaves next at 1.
    if (first != nullptr && snCompare(first->firstSn, next) <= 0) next = snAdd(first->lastSn, 1);
    if (awaitingConfirmation(state)) {
        // The loop needs the intervals in ascending order. It stops at the first one that starts
        // beyond next, since that gap ends the prefix.
        for (const struct VRAKSequenceNumberInterval *i =
                 VRAKSequenceNumberIntervalList_getFirstInterval(&state->pendingList);
             i != nullptr && snCompare(i->firstSn, next) <= 0;
             i = VRAKSequenceNumberIntervalList_getNextInterval(&state->pendingList)) {
            // An interval that ends below next is covered already and must not move it back: with
            // next at 6, a pending 2 to 4 changes nothing.
            if (snCompare(i->lastSn, next) >= 0) next = snAdd(i->lastSn, 1);
        }
    }
    return snCompare(sn, next) <= 0;
}

} // namespace

// Uses up numbers the application will not be given. They are acknowledged at once, except with
// explicit acknowledgement when lower numbers are still open: acknowledging on the cumulative list
// would take those in too. The range then waits in readList for the next acknowledgement of all
// read samples, and changed stays 0.
int32_t PRESReaderQueueVirtualWriterList_consumeUnpresented(struct PRESReaderQueueVirtualWriterList *list,
                                                            struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                            struct PRESReaderQueueVirtualReader *virtualReader,
                                                            const struct VRAKSequenceNumber *firstSn,
                                                            const struct VRAKSequenceNumber *lastSn,
                                                            int32_t *changed) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriterList_consumeUnpresented";
    if (changed != nullptr) *changed = 0;
    struct PRESReaderQueueVirtualWriterAppAckState *state = virtualWriter->appAckState;
    // With explicit acknowledgement and 1 to 5 acknowledged, the range 6 to 7 is acknowledged
    // here. The range 8 to 9 is not, as 6 and 7 are still open, and goes on to readList.
    if (list->property.acknowledgmentKind != PRES_ACK_KIND_APPLICATION_EXPLICIT ||
        (state != nullptr && followsAcknowledgedPrefix(state, *firstSn))) {
        return PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(virtualWriter, changed, virtualReader, firstSn,
                                                                      lastSn, nullptr, nullptr);
    }
    // The explicit path checks state and bounds itself, since it does not go through
    // acknowledgeVirtualSamples, which has its own checks.
    if (state == nullptr || snCompare(*lastSn, *firstSn) < 0) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t added = 0;
    if (!VRAKSequenceNumberIntervalList_assertInterval(&state->readList, &added, firstSn, lastSn, nullptr, nullptr)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "sequence number interval to read list");
        return 0;
    }
    // Without this the range could stay in readList unnoticed, because acknowledgeAllReadSamples
    // visits queued states only.
    if (VRAKInlineListNode_getList(&state->pendingNode) != list->pendingAppAckList) {
        VRAKInlineList_addNodeToBackEA(list->pendingAppAckList, &state->pendingNode);
    }
    return 1;
}

// Drains the queue of states with read numbers. Each state is persisted, merged, cleared and only
// then taken off the queue. On a failure the state concerned and those behind it therefore stay
// queued with their readList intact, and a later call takes them up again. States handled before
// the failure remain in changedStates.
int32_t PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples(struct PRESReaderQueueVirtualWriterList *list,
                                                                   struct VRAKInlineList *changedStates,
                                                                   struct PRESReaderQueueVirtualReader *virtualReader,
                                                                   const struct VRAKBuffer *responseData,
                                                                   const struct ORXNtpTime *responseExpiration) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples";
    // Results of an earlier call are dropped first. This also frees their nodes, which could not
    // be linked a second time below.
    emptyList(changedStates);
    // Without a queue there are no read samples to acknowledge, which is a success with an empty
    // changedStates.
    if (list->pendingAppAckList == nullptr) return 1;
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(list->pendingAppAckList)) != nullptr) {
        struct PRESReaderQueueVirtualWriterAppAckState *state = stateOf(node);
        int32_t added = 0;
        if (virtualReader != nullptr && virtualReader->odbcState != nullptr) {
            if (!VRAKSequenceNumberIntervalList_merge(&state->persistList, &added, &state->readList)) {
                PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "merge sequence number interval lists");
                return 0;
            }
            if (added &&
                !PRESReaderStatePersistence_persistVirtualWriter(virtualReader->odbcState, state->virtualWriter, 1)) {
                PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "persist virtual writer");
                return 0;
            }
            // Until here added told whether persistList grew. It must not pass for growth of an
            // acknowledgement list in the test after the merge.
            added = 0;
        }
        const int32_t merged =
            awaitingConfirmation(state)
                ? VRAKSequenceNumberIntervalList_merge(&state->pendingList, &added, &state->readList)
                : VRAKSequenceNumberIntervalList_mergeWithUserData(&state->acknowledgedList, &added, &state->readList,
                                                                   responseData, responseExpiration);
        if (!merged) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "merge sequence number interval lists");
            return 0;
        }
        // Numbers that went to pendingList are not announced yet; completeConfirmation does that
        // later. The merge alters neither awaitingList nor the flag, so this test agrees with the
        // choice made above.
        if (!awaitingConfirmation(state) && added) {
            // Must come before readList is cleared, or the count would be 0.
            state->virtualWriter->acknowledgedSampleCount = countOf(&state->readList);
            PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(state->virtualWriter);
            VRAKInlineList_addNodeToBackEA(changedStates, &state->changedNode.node);
        }
        VRAKSequenceNumberIntervalList_clear(&state->readList);
        // The loop fetches the first node each time, so this removal is what moves it on to the
        // next state.
        VRAKInlineList_removeNodeEA(list->pendingAppAckList, &state->pendingNode);
    }
    return 1;
}

// Marks the virtual writers with a record on this message. From then on, as long as a physical
// writer is awaited, their new acknowledgements go to pendingList instead of acknowledgedList.
void PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(
    struct PRESReaderQueueVirtualWriterList *list, const struct PRESReaderQueueAppAckMessage *message) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&message->records); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast needs node to be the first member of the record.
        const auto *record = reinterpret_cast<const struct PRESReaderQueueAppAckRecord *>(n);
        // Found by GUID, because the record has no pointer to its virtual writer. One that is not
        // in the list is logged and skipped, and the remaining records are still marked.
        struct PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &record->virtualGuid);
        if (vw == nullptr) {
            PRES_VWL_LOG(ORX_LOG_BIT_WARNING, "PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf", ORX_LOG_ANY_s,
                         "unknown virtual writer");
            continue;
        }
        if (vw->appAckState != nullptr) vw->appAckState->waitingForConfirmation = 1;
    }
}

// Applies the confirmations of one physical writer in order. With two writers awaited, the first
// one's confirmation only takes it off awaitingList; the second one's empties the list and
// completes the exchange. An unknown virtual or physical writer ends the call with 0, and elements
// already handled stay applied.
int32_t PRESReaderQueueVirtualWriterList_confirmAcknowledgement(
    struct PRESReaderQueueVirtualWriterList *list, struct VRAKInlineList *changedStates,
    struct PRESReaderQueueVirtualReader *virtualReader, const struct MIGRtpsGuid *physicalGuid,
    const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
    const struct ORXNtpTime *responseExpiration) noexcept
{
    (void)virtualReader;
    if (list == nullptr) {
        PRES_VWL_TEXT(ORX_LOG_BIT_WARNING, kConfirmMethod, ORX_LOG_PRECONDITION_TEMPLATE,
                      "Received an acknowledgement confirmation in a reader that does not support app ack.");
        return 0;
    }
    emptyList(changedStates);
    for (int32_t i = 0; i < confirmation->length; ++i) {
        const struct PRESReaderQueueAppAckConfirmation *c = &confirmation->elements[i];
        struct PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &c->virtualGuid);
        if (vw == nullptr) {
            PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kConfirmMethod, ORX_LOG_GET_FAILURE_s, "unknown virtual writer");
            return 0;
        }
        struct PRESReaderQueuePhysicalWriter *pw = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, physicalGuid);
        if (pw == nullptr) {
            PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kConfirmMethod, ORX_LOG_GET_FAILURE_s, "unknown physical remote writer");
            return 0;
        }
        struct PRESReaderQueueVirtualWriterAppAckState *state = vw->appAckState;
        // A writer outside application acknowledgement has no record to match. The message is
        // ignored from this element on, yet the call still returns 1.
        if (!pw->inAppAckMessage || state == nullptr) {
            PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kConfirmMethod, ORX_LOG_ANY_FAILURE_s,
                         "unexpected acknowledgment from non reliable writer");
            return 1;
        }
        // Epochs only count up, so one above the state's own was never sent, and processing ends.
        // At epoch 5, a 6 ends the call here, while a late 4 is merely skipped by the next test.
        if (c->epoch > state->epoch) {
            PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kConfirmMethod, ORX_LOG_ANY_FAILURE_s, "incorrect epoch received");
            return 1;
        }
        // The second part catches duplicates: a record that is on no message was already confirmed
        // or has nothing to acknowledge.
        if (c->epoch != pw->appAckRecord.epoch || VRAKInlineListNode_getList(&pw->appAckRecord.node) == nullptr) {
            continue;
        }
        // Off the message, so that confirmed numbers are not sent again, and off awaitingList, so
        // that this writer no longer holds up the completion.
        detachAppAckRecord(pw);
        unlinkAwaiting(vw, pw);
        // Other physical writers have yet to confirm the same epoch, so pendingList has to wait.
        if (VRAKInlineList_getSize(&state->awaitingList) > 0) continue;
        completeConfirmation(state, changedStates, responseExpiration);
    }
    return 1;
}
