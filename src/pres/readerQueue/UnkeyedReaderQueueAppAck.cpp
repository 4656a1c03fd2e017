/* Application acknowledgement in the unkeyed reader queue: per remote writer
 * counting of acknowledged samples, the explicit acknowledgement operations
 * and the writer's confirmation.
 *
 * The PRESReaderQueueAppAck_* functions here are shared with the keyed
 * collator, which hands them its own PRESReaderQueueAppAckOwner; the
 * PRESPsReaderQueue_* calls are this queue's faces of them and the
 * collator keeps its own (CollatorAppAck.cpp), since each finds virtual
 * writers in its own records and logs under its own component. */
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"

#include <string.h>

#include "clock/Clock.h"
#include "osapi/memory/Heap.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"

namespace zeph::pres::detail {
namespace {

// These names go into the log as the method, so a failure inside a shared helper is still reported
// under the queue operation that was called.
constexpr const char *kUrqAckSample = "PRESPsReaderQueue_acknowledgeVirtualSample";
constexpr const char *kUrqAckSamples = "PRESPsReaderQueue_acknowledgeVirtualSamples";
constexpr const char *kUrqAckAllRead = "PRESPsReaderQueue_acknowledgeAllReadSamples";
constexpr const char *kUrqAssertAcked = "PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter";

// Gives the sequence number directly before sn, working on a copy. It has no guard for a smallest
// number; its one caller, urqAcknowledgeGap, first makes sure that sn lies above another number
// plus one.
struct VRAKSequenceNumber urqAckBefore(const struct VRAKSequenceNumber &sn) noexcept
{
    struct VRAKSequenceNumber before = sn;
    // The borrow has to be tested before low is decremented: {2, 0} becomes {1, 0xFFFFFFFF}, while
    // {2, 8} simply becomes {2, 7}.
    if (before.low == 0) --before.high;
    --before.low;
    return before;
}


// Resolves the virtual writer for the explicit acknowledgement operations. A writer passed in wins
// and the guid is then not looked at; otherwise the guid is searched in the queue's list. A queue
// without a list and a guid that is not found end the same way, with a log entry under the
// caller's method name and null.
struct PRESReaderQueueVirtualWriter *urqAckFindWriter(struct PRESPsReaderQueue *q,
                                                      struct PRESReaderQueueVirtualWriter *given,
                                                      const struct MIGRtpsGuid *guid, const char *method) noexcept
{
    if (given != nullptr) return given;
    struct PRESReaderQueueVirtualWriter *vw =
        q->virtualWriterList != nullptr ? PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, guid)
                                        : nullptr;
    if (vw == nullptr) URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_GET_FAILURE_s, "virtual writer for guid");
    return vw;
}

// Adapter with the untyped signature that PRESReaderQueueAppAckOwner needs for its count callback.
// The queue pointer must be the one urqAckOwner stored, because the cast back is unchecked. It
// passes on the full count, which can be more than one.
void urqAckCountOne(void *queue, struct PRESReaderQueueVirtualWriter *vw, uint32_t count) noexcept
{
    PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(static_cast<struct PRESPsReaderQueue *>(queue), vw,
                                                                count);
}

// Builds the view of this queue that the shared functions work on. It is made afresh for each
// operation, so it reflects the properties as they are at that moment. It holds pointers into the
// queue, among them the address of the keep duration, and so must not outlive it.
struct PRESReaderQueueAppAckOwner urqAckOwner(struct PRESPsReaderQueue *q) noexcept
{
    // The initialiser is positional: its order must match the field order of
    // PRESReaderQueueAppAckOwner. The seventh value turns counting off when samplesPerAppAck is
    // -1, in which case the count callback is not called by the shared functions.
    return {q->virtualWriterList,
            q->virtualReader,
            q->base.property.acknowledgmentKind,
            q->childProperty.ackResponseDataEnabled,
            q->clock,
            &q->childProperty.ackResponseKeepDuration,
            q->childProperty.samplesPerAppAck != -1,
            urqAckCountOne,
            q};
}

} // namespace

// Gives a remote writer queue its acknowledgement state. A return of 1 does not promise a state:
// without application acknowledgement the pointer stays null and the call still succeeds. Only a
// failed allocation returns 0.
int32_t urqNewAppAckState(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                          int32_t forceAppAck, struct VRAKWorker *worker) noexcept
{
    // Cleared before anything can return, so that urqDeleteAppAckState finds null and does nothing
    // after a disabled or failed creation.
    rwq->appAckState = nullptr;
    if (q->base.property.acknowledgmentKind <= 0) return 1;
    struct PRESReaderRemoteWriterQueueAppAckState *state = nullptr;
    ORXOsapiHeap_allocateStructure(&state, struct PRESReaderRemoteWriterQueueAppAckState);
    if (state == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_getRemoteWriterQueue", ORX_LOG_CREATION_FAILURE_s,
                "appAckState");
        return 0;
    }
    // The zeroing must come before the list is initialised, or it would wipe what
    // VRAKInlineList_init set up.
    memset(state, 0, sizeof(*state));
    VRAKInlineList_init(&state->message.records);
    state->forceAppAck = forceAppAck;
    rwq->appAckState = state;
    return 1;
}

void urqDeleteAppAckState(struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    auto *state = static_cast<struct PRESReaderRemoteWriterQueueAppAckState *>(rwq->appAckState);
    if (state == nullptr) return;
    /* The physical writers left their records in the message already. */
    struct VRAKInlineListNode *node;
    // Any record still linked is only detached here, not freed, so that no node keeps pointing
    // into the list head that is about to be released with the state.
    while ((node = VRAKInlineList_getFirst(&state->message.records)) != nullptr) {
        VRAKInlineList_removeNodeEA(&state->message.records, node);
    }
    ORXOsapiHeap_freeStructure(state);
    // Resetting the pointer makes a second call a no-op and lets the other functions see that
    // there is no state.
    rwq->appAckState = nullptr;
}

// Returns the message embedded in the state, subject to the same conditions as
// PRESPsReaderQueue_getRemoteWriterAppAckState, so null can also mean that a state exists but is
// not to be used for this writer. The pointer is valid only as long as the state is.
struct PRESReaderQueueAppAckMessage *urqAppAckMessageOf(const struct PRESPsReaderQueue *q,
                                                        const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    struct PRESReaderRemoteWriterQueueAppAckState *state = PRESPsReaderQueue_getRemoteWriterAppAckState(q, rwq);
    return state != nullptr ? &state->message : nullptr;
}

namespace {

/* Numbers of vw the queue will never present, consumed (see
 * PRESReaderQueueAppAck_consumeUnpresented). */
int32_t urqConsumeUnpresented(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *vw,
                              const struct VRAKSequenceNumber *first, const struct VRAKSequenceNumber *last) noexcept
{
    const struct PRESReaderQueueAppAckOwner owner = urqAckOwner(q);
    return PRESReaderQueueAppAck_consumeUnpresented(&owner, vw, first, last);
}

/* Consumes the numbers strictly between *p and sn on vw, when there are any. */
void urqAcknowledgeGap(struct PRESPsReaderQueue *q, struct PRESReaderQueueVirtualWriter *vw,
                       const struct VRAKSequenceNumber *p, const struct VRAKSequenceNumber *sn,
                       struct VRAKWorker *worker) noexcept
{
    struct VRAKSequenceNumber next;
    // Both ends are exclusive. With *p at 5 and sn at 9, next is 6 and last is 8, so 6 to 8 are
    // consumed. With sn at 6 there is nothing between, and a sn at or below *p also returns here,
    // so the range passed on is never inverted.
    urqSnAdd(&next, p, 1);
    if (urqSnCompare(sn, &next) <= 0) return;
    const struct VRAKSequenceNumber last = urqAckBefore(*sn);
    // A failure is logged and not reported to the caller, so the walk over the remaining gaps goes
    // on.
    if (!urqConsumeUnpresented(q, vw, &next, &last)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_updateLastCommitedSn", ORX_LOG_ANY_FAILURE_s,
                "automatically acknowledge gap samples");
    }
}

} // namespace

/* The gaps in the virtual numbers of a committed entry were never
 * presented: with application acknowledgement they are consumed at once,
 * and so are the sending writer's own numbers up to the entry's when the
 * entry came from another virtual writer. */
void urqAcknowledgeGaps(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                        const struct UrqVirtualAdvance *advance, struct VRAKWorker *worker) noexcept
{
    if (q->base.property.acknowledgmentKind <= 0 || advance->entryWriter == nullptr) return;
    struct PRESReaderQueueVirtualWriter *vw = advance->entryWriter;
    // The walk starts from the last number committed before this entry, so this function has to
    // run before lastCommittedVirtualSn is moved forward; afterwards the gaps below the new value
    // would no longer be seen. Example: with 4 committed, samples 6 and 7 kept and
    // advance->virtualSn at 9, the loop consumes 5 and the closing step consumes 8 and 9.
    struct VRAKSequenceNumber p = vw->lastCommittedVirtualSn;
    // A null entry stands for one that was dropped. The loop then does nothing and the closing
    // step covers everything from the last committed number up to advance->virtualSn.
    const struct PRESPsReaderQueueSample *head = e != nullptr ? e->sampleListHead : nullptr;
    for (const struct PRESPsReaderQueueSample *s = head; s != nullptr; s = s->sampleListNext) {
        urqAcknowledgeGap(q, vw, &p, &s->virtualSn, worker);
        // The position only moves up. A sample whose number is equal to or below an earlier one
        // must not pull it back, or numbers of samples that were kept would be taken for a gap and
        // consumed.
        if (urqSnCompare(&s->virtualSn, &p) > 0) p = s->virtualSn;
    }
    /* What the commit rules removed after the last sample kept, or the whole
     * of a dropped entry, was never presented either. */
    struct VRAKSequenceNumber end;
    // urqAcknowledgeGap excludes its upper end, so one is added to make advance->virtualSn itself
    // part of the range.
    urqSnAdd(&end, &advance->virtualSn, 1);
    urqAcknowledgeGap(q, vw, &p, &end, worker);
    struct PRESReaderQueueVirtualWriter *own = advance->ownWriter;
    // The sending writer needs separate treatment only if it is a different virtual writer. The
    // guids are compared as well as the pointers, so two records with the same identity count as
    // one.
    if (own == nullptr || own == vw || urqGuidEqual(&own->virtualGuid, &vw->virtualGuid)) return;
    struct VRAKSequenceNumber first;
    urqSnAdd(&first, &own->lastCommittedVirtualSn, 1);
    // Here both ends are inclusive and the numbers are the sender's own, not the virtual ones.
    // With 10 last committed and advance->sn at 12, 11 and 12 are consumed; with advance->sn at 10
    // or lower the range is empty and nothing is called.
    if (urqSnCompare(&advance->sn, &first) >= 0 && !urqConsumeUnpresented(q, own, &first, &advance->sn)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_updateLastCommitedSn", ORX_LOG_ANY_FAILURE_s,
                "acknowledge not presented sequence numbers");
    }
}

// Consumes a single sample on behalf of the application, as a range whose first and last number
// are the same. It applies only to entries marked for automatic acknowledgement, and samples
// already in the READ state are left alone.
void urqAutoAcknowledgeSample(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                              const struct PRESPsReaderQueueSample *s, struct VRAKWorker *worker) noexcept
{
    if (!e->autoAcknowledge || s->sampleState == 1 /* READ */ || e->virtualWriter == nullptr) return;
    if (!urqConsumeUnpresented(q, e->virtualWriter, &s->virtualSn, &s->virtualSn)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_returnQueueSample", ORX_LOG_ANY_FAILURE_s,
                "automatically acknowledge sample");
    }
    // The same sample has two numbers when it was sent on behalf of another virtual writer:
    // virtualSn on that writer and sn on the sender. Both are consumed, and the second is still
    // attempted if the first failed.
    struct PRESReaderQueueVirtualWriter *own = e->ownVirtualWriter;
    if (own == nullptr || own == e->virtualWriter) return;
    if (!urqConsumeUnpresented(q, own, &s->sn, &s->sn)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, "PRESPsReaderQueue_returnQueueSample", ORX_LOG_ANY_FAILURE_s,
                "automatically acknowledge sample");
    }
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Size of a range with both ends included, for pacing the acknowledgement messages. Within one
// high word, 3 to 7 gives 7 - 3 + 1 = 5, and equal ends give 1.
uint32_t PRESPsReaderQueue_countAcknowledgedRange(const struct VRAKSequenceNumber *first,
                                                  const struct VRAKSequenceNumber *last) noexcept
{
    // An inverted range counts as empty. Without this test the unsigned subtraction below would
    // turn it into a huge count.
    if (urqSnCompare(last, first) < 0) return 0;
    const uint64_t high = (uint64_t)((int64_t)last->high - first->high) * 0xFFFFFFFFull;
    const uint64_t low = (uint32_t)(last->low - first->low + 1u);
    const uint64_t n = high + low;
    // Clamped instead of truncated, since cutting off the upper bits could turn a very large range
    // into a small count or zero.
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)n;
}

// The one place that decides whether a remote writer takes part in application acknowledgement;
// counting and message access both go through it. Best effort writers are excluded, as is
// everything when the queue's acknowledgment kind is not positive.
struct PRESReaderRemoteWriterQueueAppAckState *
PRESPsReaderQueue_getRemoteWriterAppAckState(const struct PRESPsReaderQueue *queue,
                                             const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (queue->base.property.acknowledgmentKind <= 0 || rwq == nullptr || rwq->bestEffort) return nullptr;
    auto *state = static_cast<struct PRESReaderRemoteWriterQueueAppAckState *>(rwq->appAckState);
    if (state == nullptr) return nullptr;
    // A state can exist and still be held back by this combination of writer kind and queue mode.
    // forceAppAck, fixed when the state is created, overrides that.
    if (!state->forceAppAck && rwq->kind == 1 && queue->childProperty.appAckWriterMode == 1) return nullptr;
    return state;
}

// Spreads an acknowledgement on a virtual writer over the remote writers that deliver its samples.
// Each has its own counter, and those that reach their threshold are put on their queue's pending
// list. The listener is then told once for the virtual writer, however many of them were flagged.
void PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(struct PRESPsReaderQueue *queue,
                                                                 struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                 uint32_t count) noexcept
{
    // A zero magic means there is no physical writer list to walk, so its head must not be
    // touched.
    if (virtualWriter == nullptr || virtualWriter->physicalWriters.magic == 0) return;
    int32_t flagged = 0;
    for (struct VRAKSkiplistNode *n = virtualWriter->physicalWriters.head->forward[0]; n != nullptr;
         n = n->forward[0]) {
        auto *pw = static_cast<struct PRESReaderQueuePhysicalWriter *>(n->userData);
        // Keyed physical writers are skipped before the cast below, because remoteWriterQueue is
        // read as an unkeyed remote writer queue.
        if (pw == nullptr || pw->keyed || pw->remoteWriterQueue == nullptr) continue;
        auto *rwq = static_cast<struct PRESPsReaderQueueRemoteWriterQueue *>(pw->remoteWriterQueue);
        struct PRESReaderRemoteWriterQueueAppAckState *state = PRESPsReaderQueue_getRemoteWriterAppAckState(queue, rwq);
        if (state == nullptr || rwq->queue == nullptr) continue;
        // The threshold and the pending list come from the queue that owns the remote writer
        // queue, not from the queue argument, so the node and the list it goes on belong together.
        struct PRESPsReaderQueue *owner = rwq->queue;
        // The bitwise or is deliberate in effect: countSamples has side effects and must run for
        // every eligible writer. A short-circuiting || would stop counting after the first one
        // that reached its threshold.
        flagged |= PRESReaderQueueAppAck_countSamples(state, owner->childProperty.samplesPerAppAck, virtualWriter,
                                                      &rwq->appAckPendingNode, &owner->appAckPendingList, count);
    }
    if (!flagged || !queue->virtualWriterListenerSet || queue->virtualWriterListener.onSendAppAck == nullptr) return;
    // If the listener fails, only a log entry results. The counters are already reset and the
    // nodes remain on their pending lists.
    if (!queue->virtualWriterListener.onSendAppAck(&queue->virtualWriterListener, queue->virtualWriterListenerData,
                                                   virtualWriter)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, kUrqAssertAcked, ORX_LOG_ANY_FAILURE_s, "sent AppAck message");
    }
}

// Acknowledges one sample, then drops its number from the writer's read records. The two steps can
// fail separately: if the second fails the call returns 0, yet *acknowledged already tells whether
// the first changed anything. A repeated acknowledgement that changes nothing still goes on to the
// second step.
int32_t PRESPsReaderQueue_acknowledgeVirtualSample(struct PRESPsReaderQueue *queue, int32_t *acknowledged,
                                                   struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                   const struct MIGRtpsGuid *virtualGuid,
                                                   const struct VRAKSequenceNumber *virtualSn,
                                                   const struct VRAKBuffer *responseData, int32_t persist,
                                                   struct VRAKWorker *worker) noexcept
{
    if (acknowledged != nullptr) *acknowledged = 0;
    struct PRESReaderQueueVirtualWriter *vw = urqAckFindWriter(queue, virtualWriter, virtualGuid, kUrqAckSample);
    if (vw == nullptr) return 0;
    const struct PRESReaderQueueAppAckOwner owner = urqAckOwner(queue);
    int32_t changed = 0;
    if (!PRESReaderQueueAppAck_acknowledgeSample(&owner, &changed, vw, virtualSn, responseData, persist)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqAckSample, ORX_LOG_ANY_FAILURE_s,
                "acknowledge virtual sample on virtual writer");
        return 0;
    }
    if (acknowledged != nullptr) *acknowledged = changed;
    if (!PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber(vw, virtualSn, worker)) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, worker, kUrqAckSample, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                 "Read sequence number\n");
        return 0;
    }
    return 1;
}

// Range version of the single acknowledgement, with firstSn and lastSn both included. Unlike that
// one it does not report whether anything changed, and it makes no separate call to remove read
// sequence numbers.
int32_t PRESPsReaderQueue_acknowledgeVirtualSamples(struct PRESPsReaderQueue *queue,
                                                    struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                    const struct MIGRtpsGuid *virtualGuid,
                                                    const struct VRAKSequenceNumber *firstSn,
                                                    const struct VRAKSequenceNumber *lastSn,
                                                    const struct VRAKBuffer *responseData) noexcept
{
    struct PRESReaderQueueVirtualWriter *vw = urqAckFindWriter(queue, virtualWriter, virtualGuid, kUrqAckSamples);
    if (vw == nullptr) return 0;
    const struct PRESReaderQueueAppAckOwner owner = urqAckOwner(queue);
    if (!PRESReaderQueueAppAck_acknowledgeSamples(&owner, vw, firstSn, lastSn, responseData)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, kUrqAckSamples, ORX_LOG_ANY_FAILURE_s,
                "acknowledge virtual samples on virtual writer");
        return 0;
    }
    return 1;
}

int32_t PRESPsReaderQueue_acknowledgeAllReadSamples(struct PRESPsReaderQueue *queue,
                                                    const struct VRAKBuffer *responseData) noexcept
{
    const struct PRESReaderQueueAppAckOwner owner = urqAckOwner(queue);
    if (!PRESReaderQueueAppAck_acknowledgeAllRead(&owner, responseData)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, kUrqAckAllRead, ORX_LOG_ANY_FAILURE_s, "acknowledge all read samples");
        return 0;
    }
    return 1;
}

int32_t PRESPsReaderQueue_confirmAcknowledgement(struct PRESPsReaderQueue *queue,
                                                 const struct MIGRtpsGuid *physicalGuid,
                                                 const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
                                                 const struct ORXNtpTime *now) noexcept
{
    const struct PRESReaderQueueAppAckOwner owner = urqAckOwner(queue);
    return PRESReaderQueueAppAck_confirm(&owner, physicalGuid, confirmation, now);
}

// Fills the destination with a snapshot of the acknowledgement state and returns 1 on every path.
// Without a state the destination is zeroed and its record list initialised, so the caller gets a
// valid empty message.
int32_t PRESPsReaderQueueRemoteWriterQueue_getAcknowledgementState(
    struct PRESPsReaderQueueRemoteWriterQueue *rwq, struct PRESReaderRemoteWriterQueueAppAckState *destination) noexcept
{
    auto *state = static_cast<struct PRESReaderRemoteWriterQueueAppAckState *>(rwq->appAckState);
    if (state == nullptr) {
        memset(destination, 0, sizeof(*destination));
        VRAKInlineList_init(&destination->message.records);
        return 1;
    }
    struct PRESPsReaderQueue *q = rwq->queue;
    if (q != nullptr && q->virtualWriterList != nullptr) {
        // Must precede the copy, so that whatever this call changes in the state's message is also
        // in the snapshot.
        PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(q->virtualWriterList, &state->message);
    }
    *destination = *state;
    return 1;
}

// Linear search through the polled entries, so the cost grows with what is queued there. The
// writer guid is compared once per entry, which lets a foreign entry be skipped without visiting
// its samples. The first match is returned, and it remains the queue's.
struct PRESPsReaderQueueSample *
PRESPsReaderQueue_findSampleByVirtualIdentity(struct PRESPsReaderQueue *queue, const struct MIGRtpsGuid *guid,
                                              const struct VRAKSequenceNumber *virtualSn) noexcept
{
    for (struct PRESPsReaderQueueEntry *e = queue->polledHead; e != nullptr; e = e->polledNext) {
        if (!urqGuidEqual(&e->originalWriterGuid, guid)) continue;
        for (struct PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) {
            if (urqSnCompare(&s->virtualSn, virtualSn) == 0) return s;
        }
    }
    return nullptr;
}

void PRESReaderQueueAppAck_keptResponse(int32_t enabled, struct ORXClock *clock, const struct ORXNtpTime *keepDuration,
                                        const struct VRAKBuffer *given, const struct VRAKBuffer **data,
                                        struct ORXNtpTime *keepUntil, const struct ORXNtpTime **time) noexcept
{
    *data = nullptr;
    *time = nullptr;
    // With responses disabled, data and time both stay null and keepUntil is not written, so the
    // caller has to initialise it if it reads it.
    if (!enabled) return;
    struct ORXNtpTime now = {0, 0};
    // Without a clock now remains zero, and keepUntil becomes just the keep duration.
    if (clock != nullptr) ORXClock_getTime(clock, &now);
    ORXNtpTime_add(keepUntil, &now, keepDuration);
    *data = given;
    *time = keepUntil;
}

// Adds to one remote writer's counter and returns 1 when a message is due. With a threshold of 5,
// a count of 3 leaves 3 pending and returns 0; another 3 makes 6, which resets the counter to 0
// and returns 1. The surplus of 1 is not carried over.
int32_t PRESReaderQueueAppAck_countSamples(struct PRESReaderRemoteWriterQueueAppAckState *state, int32_t threshold,
                                           struct PRESReaderQueueVirtualWriter *virtualWriter,
                                           struct VRAKInlineListNode *pendingNode, struct VRAKInlineList *pendingList,
                                           uint32_t count) noexcept
{
    // A negative threshold or a count above it makes a message due at once: setting the counter to
    // the threshold guarantees that the test below passes. The sign is checked first because a
    // negative value cast to unsigned would look like a very large limit.
    if (threshold < 0 || count > (uint32_t)threshold) {
        state->pendingAckCount = threshold;
    } else {
        // Summed in 64 bits because two 32-bit values can exceed INT32_MAX. The clamp cannot hide
        // a due message, since no threshold is larger than INT32_MAX.
        const int64_t sum = (int64_t)state->pendingAckCount + count;
        state->pendingAckCount = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
    }
    if (state->pendingAckCount < threshold) return 0;
    state->pendingAckCount = 0;
    if (virtualWriter->appAckState != nullptr) virtualWriter->appAckState->waitingForConfirmation = 1;
    // A node can be in one list at a time. If this writer is already waiting from an earlier
    // count, it keeps its place and is not added again.
    if (VRAKInlineListNode_getList(pendingNode) == nullptr) VRAKInlineList_addNodeToBackEA(pendingList, pendingNode);
    return 1;
}

// Empties a list of changed virtual writers and counts each one's acknowledgedSampleCount. The
// list is drained even when counting is off, because the callers keep its head on their stack and
// no node may stay linked to it after they return.
void PRESReaderQueueAppAck_countChanged(struct VRAKInlineList *changed, int32_t counting,
                                        PRESReaderQueueAppAckCountFunction count, void *queue) noexcept
{
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(changed)) != nullptr) {
        // The node is unlinked before the callback runs, so the loop does not depend on what the
        // callback does with the writer.
        VRAKInlineList_removeNodeEA(changed, node);
        // The cast relies on the list node being the first part of VRAKInlineListUserDataNode.
        auto *vw = static_cast<struct PRESReaderQueueVirtualWriter *>(
            reinterpret_cast<struct VRAKInlineListUserDataNode *>(node)->userData);
        if (counting && vw != nullptr) {
            const int32_t n = vw->acknowledgedSampleCount;
            count(queue, vw, n < 0 ? 0u : (uint32_t)n);
        }
    }
}

// Adds a writer to a fixed-size set. Duplicates are looked for before the capacity, so a writer
// already recorded succeeds even when the record is full; 0 means that a new one did not fit.
int32_t PRESReaderQueueAppAck_noteFinishedWriter(struct PRESReaderQueueAppAckFinishedWriters *record,
                                                 struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    for (int32_t i = 0; i < record->count; ++i) {
        if (record->writers[i] == virtualWriter) return 1;
    }
    if (record->count >= PRES_READER_QUEUE_FINISHED_WRITERS_MAX) return 0;
    record->writers[record->count++] = virtualWriter;
    return 1;
}

namespace {

/* The response data an owner keeps with an acknowledgement. */
struct AppAckKeptResponse {
    const struct VRAKBuffer *data;
    // Either null or the address of keepUntil in this same object. Copying the struct would leave
    // the copy pointing into the original, so it is filled in place and used by its owner.
    const struct ORXNtpTime *time;
    struct ORXNtpTime keepUntil;
};

void appAckKeepResponse(const struct PRESReaderQueueAppAckOwner *owner, const struct VRAKBuffer *given,
                        AppAckKeptResponse *kept) noexcept
{
    // Given a value first because PRESReaderQueueAppAck_keptResponse leaves it untouched when
    // responses are disabled.
    kept->keepUntil = {0, 0};
    PRESReaderQueueAppAck_keptResponse(owner->responseEnabled, owner->clock, owner->responseKeepDuration, given,
                                       &kept->data, &kept->keepUntil, &kept->time);
}

void appAckCountRange(const struct PRESReaderQueueAppAckOwner *owner, struct PRESReaderQueueVirtualWriter *vw,
                      const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn) noexcept
{
    /* The whole range counts, even where part of it was acknowledged
     * before (an up-through acknowledgement starts at 1 every time): the
     * count only paces the acknowledgement messages (samplesPerAppAck), so
     * counting high sends a message early, never loses or repeats an
     * acknowledgement. Numbers below the first delivered sample were never
     * presented and are acknowledged with the range on purpose. */
    if (owner->counting) owner->count(owner->queue, vw, PRESPsReaderQueue_countAcknowledgedRange(firstSn, lastSn));
}

} // namespace

int32_t PRESReaderQueueAppAck_acknowledgeSample(const struct PRESReaderQueueAppAckOwner *owner, int32_t *changed,
                                                struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                const struct VRAKSequenceNumber *virtualSn,
                                                const struct VRAKBuffer *responseData, int32_t persist) noexcept
{
    AppAckKeptResponse kept;
    appAckKeepResponse(owner, responseData, &kept);
    *changed = 0;
    if (!PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(virtualWriter, owner->virtualReader, changed, virtualSn,
                                                               kept.data, kept.time, persist)) {
        return 0;
    }
    // Only a real change is counted, so acknowledging the same sample twice advances the writers'
    // counters once.
    if (*changed && owner->counting) owner->count(owner->queue, virtualWriter, 1);
    return 1;
}

int32_t PRESReaderQueueAppAck_acknowledgeSamples(const struct PRESReaderQueueAppAckOwner *owner,
                                                 struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 const struct VRAKSequenceNumber *firstSn,
                                                 const struct VRAKSequenceNumber *lastSn,
                                                 const struct VRAKBuffer *responseData) noexcept
{
    AppAckKeptResponse kept;
    appAckKeepResponse(owner, responseData, &kept);
    int32_t changed = 0;
    if (!PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(virtualWriter, &changed, owner->virtualReader, firstSn,
                                                                lastSn, kept.data, kept.time)) {
        return 0;
    }
    // As long as anything in the range changed, the full range is counted; a call that changed
    // nothing adds nothing.
    if (changed) appAckCountRange(owner, virtualWriter, firstSn, lastSn);
    return 1;
}

int32_t PRESReaderQueueAppAck_acknowledgeAllRead(const struct PRESReaderQueueAppAckOwner *owner,
                                                 const struct VRAKBuffer *responseData) noexcept
{
    if (owner->virtualWriterList == nullptr) return 0;
    AppAckKeptResponse kept;
    appAckKeepResponse(owner, responseData, &kept);
    struct VRAKInlineList changed;
    VRAKInlineList_init(&changed);
    const int32_t ok = PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples(
        owner->virtualWriterList, &changed, owner->virtualReader, kept.data, kept.time);
    // Runs before the result is looked at, so writers that did change are counted even if the
    // operation as a whole failed, and the local list is empty on return.
    PRESReaderQueueAppAck_countChanged(&changed, owner->counting, owner->count, owner->queue);
    return ok ? 1 : 0;
}

int32_t PRESReaderQueueAppAck_confirm(const struct PRESReaderQueueAppAckOwner *owner,
                                      const struct MIGRtpsGuid *physicalGuid,
                                      const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
                                      const struct ORXNtpTime *now) noexcept
{
    struct VRAKInlineList changed;
    VRAKInlineList_init(&changed);
    // With application acknowledgement off, the list is passed as null even if the queue has one.
    // The result of this call is returned unchanged once the changed writers have been counted.
    const int32_t ok = PRESReaderQueueVirtualWriterList_confirmAcknowledgement(
        owner->acknowledgmentKind > 0 ? owner->virtualWriterList : nullptr, &changed, owner->virtualReader,
        physicalGuid, confirmation, now);
    PRESReaderQueueAppAck_countChanged(&changed, owner->counting, owner->count, owner->queue);
    return ok;
}

// Marks the numbers from firstSn to lastSn, both included, as consumed although the application
// never saw them. They count towards the next acknowledgement message like those the application
// acknowledges itself. An owner without a virtual writer list gets 0, the same as a failure.
int32_t PRESReaderQueueAppAck_consumeUnpresented(const struct PRESReaderQueueAppAckOwner *owner,
                                                 struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 const struct VRAKSequenceNumber *firstSn,
                                                 const struct VRAKSequenceNumber *lastSn) noexcept
{
    if (owner->virtualWriterList == nullptr) return 0;
    int32_t changed = 0;
    if (!PRESReaderQueueVirtualWriterList_consumeUnpresented(owner->virtualWriterList, virtualWriter,
                                                             owner->virtualReader, firstSn, lastSn, &changed)) {
        return 0;
    }
    if (changed) appAckCountRange(owner, virtualWriter, firstSn, lastSn);
    return 1;
}
