/* Application acknowledgement in the keyed reader collator.
 *
 * The logic is the readers' shared PRESReaderQueueAppAck_* functions over a
 * PRESReaderQueueAppAckOwner (UnkeyedReaderQueueAppAck.h); the public calls
 * here are the collator's faces of them, as UnkeyedReaderQueueAppAck.cpp
 * holds the unkeyed queue's. The faces stay two because each finds the
 * virtual writer and decides who is owed acknowledgements from its own
 * records, and logs under its own component. */
#include "pres/collator/CollatorAppAck.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/ReaderStatePersistence.h"

namespace zeph::pres::detail {
namespace {

// A writer given by the caller is taken as it is, and guid is then not looked at. Only a null one
// leads to a lookup in virtualWriterList. A collator without that list and a GUID the list does
// not know end the same way: one logged error and null, which both acknowledge calls below turn
// into 0.
struct PRESReaderQueueVirtualWriter *cackFindWriter(struct PRESCstReaderCollator *c,
                                                    struct PRESReaderQueueVirtualWriter *given,
                                                    const struct MIGRtpsGuid *guid) noexcept
{
    if (given != nullptr) return given;
    struct PRESReaderQueueVirtualWriter *vw =
        c->virtualWriterList != nullptr ? PRESReaderQueueVirtualWriterList_findVirtualWriter(c->virtualWriterList, guid)
                                        : nullptr;
    if (vw == nullptr)
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_GET_FAILURE_s, "virtual writer for guid");
    return vw;
}

/* Whether the queue's writer is owed acknowledgements by collator. */
int32_t cackOwedBy(const struct PRESCstReaderCollator *owner,
                   const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    // The owner is tested before its properties are read, so a queue without a collator is simply
    // owed nothing. An acknowledgmentKind of 0 or below also ends here.
    if (owner == nullptr || owner->base.property.acknowledgmentKind <= 0 || q->appAckDisabled) return 0;
    // The three conditions must hold together to exclude a writer. With serviceKind 1 and
    // brennicServiceAppAckMode 1 the result is 0 while forceAppAck is 0, and 1 once it is set;
    // with serviceKind 2 the result is 1 whatever the mode.
    return !(q->serviceKind == 1 && !q->appAckState.forceAppAck && owner->childProperty.brennicServiceAppAckMode == 1);
}

// Judges the queue by its own collator. A result of 1 also proves that q->collator is not null,
// which cackCountQueue relies on.
int32_t cackOwed(const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept { return cackOwedBy(q->collator, q); }

/* Counts count more samples for one queue; 1 when its message is due. */
int32_t cackCountQueue(struct PRESReaderQueueVirtualWriter *vw, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                       uint32_t count) noexcept
{
    // Dereferenced without a test, so the queue must have passed cackOwed first. The threshold and
    // the pending list are those of the queue's own collator, which need not be the one whose call
    // started the count.
    struct PRESCstReaderCollator *owner = q->collator;
    return PRESReaderQueueAppAck_countSamples(&q->appAckState, owner->childProperty.samplesPerAppAck, vw,
                                              &q->appAckPendingNode, &owner->appAckPendingList, count);
}

// The function the shared code calls back to count samples. It knows the collator only as void *,
// so the pointer must be the one cackOwner stores beside this function; another type would make
// the cast wrong.
void cackCountOne(void *collator, struct PRESReaderQueueVirtualWriter *vw, uint32_t count) noexcept
{
    PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(
        static_cast<struct PRESCstReaderCollator *>(collator), vw, count);
}

// Builds the view through which the shared functions see this collator. The initializers are
// positional and must keep the order of the struct's fields. Plain values are copied at the call,
// while the lists, the clock, the keep duration and c itself are borrowed pointers, so the callers
// build a new owner for each operation instead of storing one.
struct PRESReaderQueueAppAckOwner cackOwner(struct PRESCstReaderCollator *c) noexcept
{
    return {c->virtualWriterList,
            c->virtualReader,
            c->base.property.acknowledgmentKind,
            c->childProperty.appAckResponseEnabled,
            c->clock,
            &c->childProperty.appAckResponseKeepDuration,
            c->childProperty.samplesPerAppAck != -1,
            cackCountOne,
            c};
}

/* With durable reader state, a new instance record takes the writer's
 * restored numbers for the instance, or the writer is stored when nothing
 * was kept for it. */
void cackRestoreInstanceEntry(struct PRESCstReaderCollator *c,
                              struct PRESCstReaderCollatorInstanceVirtualWriterEntry *entry,
                              struct VRAKWorker *worker) noexcept
{
    // Without a virtual reader or durable state the record keeps the zeros it was created with.
    struct PRESReaderStatePersistence *state = c->virtualReader != nullptr ? c->virtualReader->odbcState : nullptr;
    if (state == nullptr) return;
    int32_t found = 0;
    // The call gets only the virtual writer, so the instance must already be described in it:
    // assertInstanceVirtualWriterEntry sets the key hash and the instance context before coming
    // here. The restored numbers come back through the same writer's per-instance fields.
    if (!PRESReaderStatePersistence_restoreVirtualWriter(state, entry->virtualWriter, &found)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "restore virtual writer state");
        // Nothing is inserted after a failed restore, since it is then unknown whether a row
        // exists. The caller still hands out the record, with both numbers at 0.
        return;
    }
    if (found) {
        entry->lastCommittedVirtualSn = entry->virtualWriter->instanceLastCommittedVirtualSn;
        // The last read number becomes the instance's mark. If 12 was restored, persistReadMark
        // ignores 12 and below for this instance and writes again from 13.
        entry->restoredVirtualSn = entry->virtualWriter->instanceLastReadVirtualSn;
        return;
    }
    /* The instance has no row yet: inserted, so that later updates of the
     * writer in this instance find it. */
    if (!PRESReaderStatePersistence_persistVirtualWriter(state, entry->virtualWriter, 0)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "error persisting virtual writer state");
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(struct PRESCstReaderCollator *collator,
                                                                     struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                     uint32_t count) noexcept
{
    // A magic of 0 is treated as a skiplist that was not set up, whose head must not be followed.
    if (virtualWriter == nullptr || virtualWriter->physicalWriters.magic == 0) return;
    int32_t due = 0;
    // Follows the lowest level of the skiplist, which links every node. The walk starts behind the
    // head because the head carries no physical writer.
    for (struct VRAKSkiplistNode *n = virtualWriter->physicalWriters.head->forward[0]; n != nullptr;
         n = n->forward[0]) {
        auto *pw = static_cast<struct PRESReaderQueuePhysicalWriter *>(n->userData);
        // The keyed test has to come before the cast below: it is what tells that
        // remoteWriterQueue points to a queue of this collator's type.
        if (pw == nullptr || !pw->keyed || pw->remoteWriterQueue == nullptr) continue;
        auto *q = static_cast<struct PRESCstReaderCollatorRemoteWriterQueue *>(pw->remoteWriterQueue);
        if (!cackOwed(q)) continue;
        // The results are gathered with |= so that counting goes on after the first due queue.
        // With a threshold of 5, counts of 4 and 2 and one new sample, the first queue becomes
        // due, the second still moves to 3, and the listener is called once for both.
        due |= cackCountQueue(virtualWriter, q, count);
    }
    const struct PRESReaderQueueListener *listener = collator->readerQueueListener;
    // The listener comes from the collator passed in, not from the owners of the queues. Without
    // one the counts and pending lists keep what the loop did to them.
    if (!due || !collator->readerQueueListenerGiven || listener == nullptr || listener->onSendAppAck == nullptr) return;
    if (!listener->onSendAppAck(listener, collator->readerQueueListenerParameter, virtualWriter)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ANY_FAILURE_s, "sent AppAck message");
    }
}

int32_t PRESCstReaderCollator_acknowledgeVirtualSample(struct PRESCstReaderCollator *collator, int32_t *acknowledged,
                                                       struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                       const struct MIGRtpsGuid *virtualGuid,
                                                       const struct VRAKSequenceNumber *virtualSn,
                                                       const struct VRAKBuffer *responseData, int32_t persist,
                                                       struct VRAKWorker *worker) noexcept
{
    // Cleared first, so that the early returns below leave a defined 0.
    if (acknowledged != nullptr) *acknowledged = 0;
    struct PRESReaderQueueVirtualWriter *vw = cackFindWriter(collator, virtualWriter, virtualGuid);
    if (vw == nullptr) return 0;
    const struct PRESReaderQueueAppAckOwner owner = cackOwner(collator);
    int32_t changed = 0;
    if (!PRESReaderQueueAppAck_acknowledgeSample(&owner, &changed, vw, virtualSn, responseData, persist)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s,
                                 "acknowledge virtual sample on virtual writer");
        return 0;
    }
    // Reported before the read number is deleted. If that deletion fails, the function returns 0
    // while *acknowledged may already be non-zero, so a 0 result does not prove that nothing was
    // acknowledged.
    if (acknowledged != nullptr) *acknowledged = changed;
    // Runs only after the acknowledgement succeeded, and also when it changed nothing, so the
    // number is dropped from the writer's read numbers in both cases.
    if (!PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber(vw, virtualSn, worker)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                      "Read sequence number\n");
        return 0;
    }
    return 1;
}

struct PRESCstReaderCollatorInstanceVirtualWriterEntry *PRESCstReaderCollator_assertInstanceVirtualWriterEntry(
    struct PRESCstReaderCollator *collator, int32_t *failReason, struct PRESCstReaderCollatorKeyedEntry *instance,
    struct PRESReaderQueueVirtualWriter *virtualWriter, struct VRAKWorker *worker) noexcept
{
    int32_t localReason = 0;
    // A local stands in for an omitted failReason, so the paths below can store a reason without
    // testing the pointer.
    if (failReason == nullptr) failReason = &localReason;
    *failReason = 0;
    // The writer carries the context of one instance at a time, so it is switched on every call,
    // even when the record exists or is refused further down. The copy takes the size of the
    // writer's array, so the instance's key hash must be at least that long.
    memcpy(virtualWriter->keyHash, instance->keyHash, sizeof(virtualWriter->keyHash));
    virtualWriter->keyHashLength = instance->keyHashLength;
    virtualWriter->instanceContext = 1;
    virtualWriter->instanceLastCommittedVirtualSn = {0, 0};
    virtualWriter->instanceLastReadVirtualSn = {0, 0};
    // A bare GUID can serve as the search key because each record begins with its GUID. Moving
    // virtualGuid from the front of the struct would break this lookup.
    struct VRAKSkiplistNode *found = VRAKSkiplist_findNodeEA(&instance->virtualWriters, &virtualWriter->virtualGuid);
    if (found != nullptr) return static_cast<struct PRESCstReaderCollatorInstanceVirtualWriterEntry *>(found->userData);
    const int32_t most = collator->childProperty.remoteVirtualWritersPerInstanceCount.maximal;
    // Tested after the lookup, so a writer already recorded is still found in a full instance. A
    // negative limit means none; with a limit of 2, a nodeCount of 0 or 1 passes and 2 is refused.
    if (most >= 0 && instance->virtualWriters.nodeCount >= most) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd,
                                 "DataReaderResourceLimitsQosPolicy.max_remote_virtual_writers_per_instance",
                                 (int)most);
        *failReason = 3;
        return nullptr;
    }
    auto *entry =
        static_cast<struct PRESCstReaderCollatorInstanceVirtualWriterEntry *>(VRAKFastBufferPool_getBufferWithSize(
            collator->instanceVirtualWriterEntryPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (entry == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "instance virtual writer entry");
        *failReason = 5;
        return nullptr;
    }
    // Clears whatever the pooled buffer held, so both sequence numbers start at {0, 0} if nothing
    // is restored.
    memset(entry, 0, sizeof(*entry));
    // Must be set before the insertion, which orders the record by this GUID.
    entry->virtualGuid = virtualWriter->virtualGuid;
    entry->virtualWriter = virtualWriter;
    int32_t existed = 0;
    // An already existing node counts as a failure too, because the lookup above found none. In
    // either case the new record is not the one in the list, so it goes back to the pool.
    if (VRAKSkiplist_assertNodeEA(&instance->virtualWriters, &existed, entry, 0, 0) == nullptr || existed) {
        VRAKFastBufferPool_returnBuffer(collator->instanceVirtualWriterEntryPool, entry);
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s, "node");
        *failReason = 5;
        return nullptr;
    }
    // Done last, once the record is in the list. A persistence failure is logged inside and does
    // not take the record back.
    cackRestoreInstanceEntry(collator, entry, worker);
    return entry;
}

void PRESCstReaderCollator_persistReadMark(struct PRESCstReaderCollator *collator,
                                           struct PRESReaderQueueVirtualWriter *virtualWriter,
                                           struct PRESCstReaderCollatorInstanceVirtualWriterEntry *instanceEntry,
                                           const uint8_t *keyHash, int32_t keyHashLength,
                                           const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) noexcept
{
    struct PRESReaderStatePersistence *state =
        collator->virtualReader != nullptr ? collator->virtualReader->odbcState : nullptr;
    if (state == nullptr || virtualWriter == nullptr) return;
    // Picks the mark that sn must exceed: the instance's own when a record is given, otherwise the
    // writer-wide one. Progress in one instance thus does not hide lower numbers read in another.
    struct VRAKSequenceNumber *mark =
        instanceEntry != nullptr ? &instanceEntry->restoredVirtualSn : &virtualWriter->lastDeliveredVirtualSn;
    // An equal number stops here as well, so reading the same sample again writes no row.
    if (VRAKSequenceNumber_compareValues(sn, mark) <= 0) return;
    *mark = *sn;
    // Matters only with an instance record; without one the mark just raised is this same field.
    // Example: instance mark 4, writer mark 10, sn 7 raises the instance to 7 and leaves the
    // writer at 10, and the instance's row is still written.
    if (VRAKSequenceNumber_compareValues(sn, &virtualWriter->lastDeliveredVirtualSn) > 0) {
        virtualWriter->lastDeliveredVirtualSn = *sn;
    }
    // Set anew on each call, because the writer may still carry the context of the instance
    // handled before.
    virtualWriter->instanceContext = instanceEntry != nullptr;
    if (virtualWriter->instanceContext) {
        // Keeps the length within 0 to 16 before it is used as a copy size: -3 becomes 0 and 20
        // becomes 16. A given keyHash must have at least this many readable bytes.
        const int32_t length = keyHashLength < 0 ? 0 : keyHashLength > 16 ? 16 : keyHashLength;
        // Cleared in full first, so that a short hash is not followed by leftover bytes of another
        // instance's.
        memset(virtualWriter->keyHash, 0, sizeof(virtualWriter->keyHash));
        if (keyHash != nullptr) memcpy(virtualWriter->keyHash, keyHash, (size_t)length);
        virtualWriter->keyHashLength = length;
        // Taken from the record, since the writer's field may still hold the committed number of
        // another instance.
        virtualWriter->instanceLastCommittedVirtualSn = instanceEntry->lastCommittedVirtualSn;
        virtualWriter->instanceLastReadVirtualSn = *sn;
    }
    // The marks in memory are already raised here. After a failed write the same sn is therefore
    // not tried again; the next attempt comes with a higher one.
    if (!PRESReaderStatePersistence_persistVirtualWriter(state, virtualWriter, 1)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "error persisting virtual writer state");
    }
}

void PRESCstReaderCollator_returnInstanceVirtualWriterEntries(struct PRESCstReaderCollator *collator,
                                                              struct PRESCstReaderCollatorKeyedEntry *instance) noexcept
{
    // Covers an instance whose skiplist was not set up and a collator without the pool.
    if (instance->virtualWriters.magic == 0 || collator->instanceVirtualWriterEntryPool == nullptr) return;
    for (struct VRAKSkiplistNode *n = instance->virtualWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
        if (n->userData != nullptr)
            VRAKFastBufferPool_returnBuffer(collator->instanceVirtualWriterEntryPool, n->userData);
        // The nodes stay in the list without a record, which makes a second call harmless. The
        // list has lost its keys with the records, so it must not be searched afterwards. The walk
        // itself goes on because the forward links are in the nodes.
        n->userData = nullptr;
    }
}

int32_t PRESCstReaderCollator_consumeUnpresented(struct PRESCstReaderCollator *collator,
                                                 struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 const struct VRAKSequenceNumber *firstSn,
                                                 const struct VRAKSequenceNumber *lastSn) noexcept
{
    // The owner carries cackCountOne, through which numbers acknowledged at once come back to this
    // collator's count.
    const struct PRESReaderQueueAppAckOwner owner = cackOwner(collator);
    return PRESReaderQueueAppAck_consumeUnpresented(&owner, virtualWriter, firstSn, lastSn);
}

void PRESCstReaderCollator_autoAcknowledgeSample(struct PRESCstReaderCollator *collator,
                                                 const struct PRESCstReaderCollatorEntry *entry,
                                                 const struct PRESCstReaderCollatorSample *sample,
                                                 struct VRAKWorker *worker) noexcept
{
    auto *vw = static_cast<struct PRESReaderQueueVirtualWriter *>(entry->virtualWriter);
    // vw is tested before its appAckState is read. The excluded virtual number needs both halves
    // to match; a high of -1 with another low goes on to be consumed.
    if (!entry->autoAcknowledge || sample->sampleState == PRES_SAMPLE_STATE_READ || vw == nullptr ||
        vw->appAckState == nullptr || (sample->virtualSn.high == -1 && sample->virtualSn.low == 0xFFFFFFFFu)) {
        return;
    }
    // A single number is passed as an interval whose first and last are the same. The failure is
    // logged here because the called function does not log it.
    if (!PRESCstReaderCollator_consumeUnpresented(collator, vw, &sample->virtualSn, &sample->virtualSn)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "automatically acknowledge sample");
    }
}

int32_t PRESCstReaderCollator_acknowledgeVirtualSamples(struct PRESCstReaderCollator *collator,
                                                        struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                        const struct MIGRtpsGuid *virtualGuid,
                                                        const struct VRAKSequenceNumber *firstSn,
                                                        const struct VRAKSequenceNumber *lastSn,
                                                        const struct VRAKBuffer *responseData) noexcept
{
    // Unlike the call for one sample, this one neither reports whether anything changed nor
    // deletes read sequence numbers itself.
    struct PRESReaderQueueVirtualWriter *vw = cackFindWriter(collator, virtualWriter, virtualGuid);
    if (vw == nullptr) return 0;
    const struct PRESReaderQueueAppAckOwner owner = cackOwner(collator);
    if (!PRESReaderQueueAppAck_acknowledgeSamples(&owner, vw, firstSn, lastSn, responseData)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ANY_FAILURE_s,
                                 "acknowledge virtual samples on virtual writer");
        return 0;
    }
    return 1;
}

int32_t PRESCstReaderCollator_acknowledgeAllReadSamples(struct PRESCstReaderCollator *collator,
                                                        const struct VRAKBuffer *responseData) noexcept
{
    // No writer is looked up: the shared function gets the collator's whole virtual writer list
    // through the owner.
    const struct PRESReaderQueueAppAckOwner owner = cackOwner(collator);
    if (!PRESReaderQueueAppAck_acknowledgeAllRead(&owner, responseData)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ANY_FAILURE_s, "acknowledge all read samples");
        return 0;
    }
    return 1;
}

int32_t PRESCstReaderCollator_confirmAcknowledgement(struct PRESCstReaderCollator *collator,
                                                     const struct MIGRtpsGuid *physicalGuid,
                                                     const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
                                                     const struct ORXNtpTime *now) noexcept
{
    const struct PRESReaderQueueAppAckOwner owner = cackOwner(collator);
    return PRESReaderQueueAppAck_confirm(&owner, physicalGuid, confirmation, now);
}

int32_t PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(
    struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    struct PRESReaderRemoteWriterQueueAppAckState *destination) noexcept
{
    struct PRESCstReaderCollator *c = queue->collator;
    if (c != nullptr && c->virtualWriterList != nullptr) {
        // Done before the copy, so a change this call makes to the queue's message is in what the
        // caller receives. A queue without a collator or list skips it and is still copied.
        PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(c->virtualWriterList, &queue->appAckState.message);
    }
    *destination = queue->appAckState;
    return 1;
}

struct PRESReaderQueueVirtualWriterList *
PRESCstReaderCollator_getVirtualWriterList(const struct PRESCstReaderCollator *collator) noexcept
{
    return collator->virtualWriterList;
}

struct PRESCstReaderCollatorSample *
PRESCstReaderCollator_findSampleByVirtualSn(struct PRESCstReaderCollator *collator,
                                            const struct MIGRtpsGuid *virtualGuid,
                                            const struct VRAKSequenceNumber *virtualSn) noexcept
{
    // A linear search along the collator's entries and their samples, so its cost grows with what
    // is held.
    for (struct PRESCstReaderCollatorEntry *e = collator->firstEntry; e != nullptr; e = e->nextInCollator) {
        // The writer's GUID is kept per entry, so one comparison rules out all of its samples.
        if (VRAKInlineList_getSize(&e->samples) == 0 ||
            MIGRtpsGuid_compareFunction(&e->virtualWriterGuid, virtualGuid) != 0)
            continue;
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // Valid only while the list node is the first member of the sample.
            auto *s = reinterpret_cast<struct PRESCstReaderCollatorSample *>(n);
            // Both halves must match: {0, 7} and {1, 7} are different samples.
            if (s->virtualSn.high == virtualSn->high && s->virtualSn.low == virtualSn->low) return s;
        }
    }
    return nullptr;
}

struct PRESReaderRemoteWriterQueueAppAckState *
PRESCstReaderCollator_getRemoteWriterAppAckState(const struct PRESCstReaderCollator *collator,
                                                 struct PRESCstReaderCollatorRemoteWriterQueue *queue) noexcept
{
    // Asks on behalf of the collator passed in, not queue->collator. The pointer leads into the
    // queue itself, so it is valid only as long as the queue and changes made through it are seen
    // there.
    return cackOwedBy(collator, queue) ? &queue->appAckState : nullptr;
}

struct PRESReaderQueuePhysicalWriter *PRESCstReaderCollator_assertPhysicalWriter(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    struct PRESReaderQueueVirtualWriter *virtualWriter, int32_t *existed) noexcept
{
    struct PRESReaderRemoteWriterQueueAppAckState *state =
        PRESCstReaderCollator_getRemoteWriterAppAckState(collator, queue);
    struct PRESReaderQueueVirtualSampleParams params;
    // Fields not assigned below are passed as zero.
    memset(&params, 0, sizeof(params));
    // Null for a writer that is not owed acknowledgements, which keeps it out of the queue's
    // message.
    params.appAckMessage = state != nullptr ? &state->message : nullptr;
    params.physicalGuid = queue->writerGuid;
    params.roleName = queue->roleName;
    // The physical writer leads back to the queue through this pointer, and the counting loop
    // above follows it, so the queue must stay valid while the physical writer refers to it.
    params.remoteWriterQueue = queue;
    // Filled from the collator's own reliability, not from a value kept in the queue.
    params.remoteReliabilityKind = collator->base.property.reliabilityKind;
    params.remoteWriterKind = queue->serviceKind;
    params.firstRelevantSn = &queue->firstRelevantSn;
    // The mark the counting loop tests before it treats remoteWriterQueue as a keyed queue.
    params.keyed = 1;
    // Required by the call but not passed on; the caller learns of a refusal only by the null
    // result.
    int32_t reason = 0;
    int32_t was = 0;
    struct PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(virtualWriter, &reason, &was, &params);
    // Written even when the result is null, so the returned pointer has to be tested first.
    if (existed != nullptr) *existed = was;
    return pw;
}
