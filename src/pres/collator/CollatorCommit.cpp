/* Committing an entry of the collator (CollatorCommit.h).
 *
 * The commit runs as a chain of steps over one context record; a step either
 * lets the entry go on or ends the chain with the entry returned (dropped,
 * lost or filtered) or rejected (left queued). The epilogue runs in every
 * case: it consumes the virtual sequence numbers of an entry that was not
 * committed, and removes an instance the commit created for nothing.
 *
 * Accounting: the entry's samples count in countedSampleCount from the time
 * they were taken; a sample dropped here leaves that count. heldSampleCount
 * is left to the caller for the entry as it was handed in (its queue charge);
 * linking a counted entry charges its remaining samples anew.
 */
#include "pres/collator/CollatorCommit.h"

#include <string.h>

#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "pres/collator/CollatorTime.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace zeph::pres::detail {
namespace {

// A step's return value tells commitSteps only whether to stop. How the entry ended is written to
// the outcome record, so a step that returns kCommitEnd must first have set it, through
// commitReturn, commitLose or the rejection in commitInstanceRoom.
enum CommitStep : int32_t { kCommitGoOn = 0, kCommitEnd = 1 };

const struct CommitRemovalOps kCommitRemovalOps = {PRESCstReaderCollator_removeInstance,
                                                   PRESCstReaderCollator_removeInstanceEntry};
// Null selects the default table. The pointer is kept as given, so a table set through
// setCommitRemovalOps must live as long as it is installed.
const struct CommitRemovalOps *g_commitRemovalOps = nullptr;

const struct CommitRemovalOps *commitOps() noexcept
{
    return g_commitRemovalOps != nullptr ? g_commitRemovalOps : &kCommitRemovalOps;
}

// Lives on the stack for one commit and starts zeroed, so a null pointer here means that the step
// which finds the object has not run or found none. Later steps and the epilogue test these
// pointers instead of asking which steps ran.
struct CommitContext {
    struct PRESCstReaderCollator *c;
    struct PRESCstReaderCollatorEntry *e;
    // Null for an entry committed without a remote writer queue; the steps that concern the writer
    // then do nothing or take their own path.
    struct PRESCstReaderCollatorRemoteWriterQueue *q;
    const struct PRESCstReaderCollatorCommitTimes *times;
    const struct MIGRtpsGuid *writerGuid;
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
    struct PRESCstReaderCollatorCommitOutcome *out;
    // Nonzero lets a full instance leave the entry queued for another try; zero makes the same
    // case a loss.
    int32_t rejectionMode;
    // The commit's return value: 1 for committed, returned and lost entries alike, 0 only after
    // the rejection in commitInstanceRoom.
    int32_t result;
    struct PRESCstReaderCollatorKeyedEntry *keyed;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *registered;
    // Set when the instance is new or was newly registered by this commit. commitOwnership then
    // also looks for an owner that is gone, and the epilogue checks whether an instance has to be
    // removed.
    int32_t createdInstance;
    struct PRESCstReaderCollatorRemoteWriterEntry *remoteWriterEntry;
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    /* A reader that orders each instance on its own keeps the numbers of
     * the entry's virtual writer, and of the queue's own one when it
     * differs, per instance in these records (none otherwise). */
    struct PRESCstReaderCollatorInstanceVirtualWriterEntry *instanceVw;
    struct PRESCstReaderCollatorInstanceVirtualWriterEntry *ownInstanceVw;
    // Numbers of the entry's last sample, taken in commitAdmit before any sample is dropped. They
    // still cover samples that filters remove later, so commitRaiseVirtualSn can consume those
    // too.
    struct VRAKSequenceNumber lastVirtualSn;
    struct VRAKSequenceNumber lastPhysicalSn;
    // Set when commitComeAlive or commitDispose changes the instance's state. commitFinishLinked
    // then refreshes the index and prunes the instance.
    int32_t instanceChanged;
    int32_t linked;
    int32_t disposedNow;
    /* The entry went into the indexes while its instance had no state yet
     * (a new instance): its views are refreshed once committal gave it one. */
    int32_t indexedStateless;
};

// The cast holds only while the list node is the first member of the sample. The entry and
// instance lists further down are read by the same rule.
struct PRESCstReaderCollatorSample *commitSampleOf(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorSample *>(node);
}

int32_t commitSampleCount(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    return VRAKInlineList_getSize(&e->samples);
}

struct PRESCstReaderCollatorSample *commitLastSample(struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct VRAKInlineListNode *n = VRAKInlineList_getLast(&e->samples);
    return n != nullptr ? commitSampleOf(n) : nullptr;
}

// Adds nothing when the sum would overflow, so a statistic stops rising instead of wrapping: at
// INT64_MAX - 1 an increment of 2 is ignored, while 1 still fits. Zero and negative amounts are
// ignored as well.
void commitAddCount(int64_t *counter, int64_t more) noexcept
{
    if (more > 0 && *counter <= INT64_MAX - more) *counter += more;
}

/* Takes a sample out of an uncommitted entry and gives it back. */
void commitDropSample(struct CommitContext *x, struct PRESCstReaderCollatorSample *s) noexcept
{
    // Unlink first: once the sample has been given back its node must not be touched. For the same
    // reason loops that call this fetch the next node beforehand.
    VRAKInlineList_removeNodeEA(&x->e->samples, &s->node);
    PRESCstReaderCollator_returnCollatorSample(x->c, x->e, s, x->worker);
    // Only a counted entry has its samples in countedSampleCount; lowering the count for another
    // entry would take away samples it never added.
    if (x->e->counted) addCountedSamples(x->c, -1);
}

// Ends the chain with the entry handed back. Samples still in it stay there, and the epilogue
// takes the flag as the sign to consume the entry's virtual numbers.
int32_t commitReturn(struct CommitContext *x) noexcept
{
    x->out->entryReturned = 1;
    return kCommitEnd;
}

// A lost entry is also a returned one, so the caller gets it back together with the reason. Losing
// differs from rejecting, where neither flag is set and the entry stays queued.
int32_t commitLose(struct CommitContext *x, int32_t reason) noexcept
{
    x->out->lost = 1;
    x->out->lostReason = reason;
    return commitReturn(x);
}

// The kind is tested as a bit set, so a dispose that also unregisters must match here:
// commitRedundantDispose relies on that when it passes the combined kind to commitApplyUnregister.
int32_t commitHasUnregister(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    return (e->messageKind & PRES_CST_READER_COLLATOR_UNREGISTER) != 0;
}

// Asked twice on purpose: commitInstanceVirtualWriters uses it to avoid creating an instance for
// such an entry, and commitAdmit then ends the entry. Both must use the same test.
int32_t commitCarriesNothing(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    return !e->hasData && !e->hasKey && e->messageKind == 0 &&
           e->instanceHandle.kind == PRES_INSTANCE_HANDLE_KIND_NONE &&
           e->secondaryInstanceHandle.kind == PRES_INSTANCE_HANDLE_KIND_NONE;
}

// The event borrows pointers into the sample, the commit times and the collator. It must be used
// before the sample is given back, which is why commitFilterSamples hands in a copy. Without a
// sample or a source timestamp the timestamp pointer is null.
struct PRESCstReaderCollatorWriterEvent commitEvent(struct CommitContext *x,
                                                    const struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollatorWriterEvent ev = {};
    ev.sourceTimestamp = (s != nullptr && s->hasSourceTimestamp) ? &s->sourceTimestamp : nullptr;
    ev.receptionTime = &x->times->receptionTimestamp;
    ev.now = &x->times->now;
    ev.stateMask = &x->c->readConditionStateMask;
    ev.queryFilterChanges = x->queryFilterChanges;
    ev.signature = x->e->signature;
    return ev;
}

/* The unregister of this writer, when the entry's kind carries one. */
void commitApplyUnregister(struct CommitContext *x, const struct PRESCstReaderCollatorSample *s) noexcept
{
    // Callers need not check the kind or the queue: without an unregister bit, a queue or a
    // registered instance this does nothing.
    if (x->q == nullptr || x->registered == nullptr || !commitHasUnregister(x->e)) return;
    const struct PRESCstReaderCollatorWriterEvent ev = commitEvent(x, s);
    // Or-ed in, so that a result already reported to the caller is not cleared.
    x->out->dataAvailable |=
        PRESCstReaderCollator_removeRemoteWriterInstance(x->c, x->registered, x->q, &ev, x->worker);
}

// Unlike commitApplyUnregister this passes on the whole kind, dispose included. When the filters
// have emptied the entry there is no last sample, and the event carries no source timestamp.
void commitApplyKind(struct CommitContext *x) noexcept
{
    if (x->e->messageKind == 0 || x->registered == nullptr) return;
    const struct PRESCstReaderCollatorWriterEvent ev = commitEvent(x, commitLastSample(x->e));
    PRESCstReaderCollator_handleDisposeUnregisterActions(x->c, x->e->messageKind, x->e, x->registered, x->q, &ev,
                                                         x->worker);
}

/* Reception times and the writer's lifespan. */
int32_t commitLifespan(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorEntry *e = x->e;
    // Both times are stored before the lifespan is looked at, so an entry without a limited
    // lifespan has them too.
    e->receptionTimestamp = x->times->receptionTimestamp;
    e->arrivalTime = x->times->now;
    if (x->q == nullptr || x->q->lifespan.sec >= 4294967295LL) return kCommitGoOn;
    e->lifespan = x->q->lifespan;
    const struct PRESReaderQueueEntryTiming timing = {e->receptionTimestamp, e->arrivalTime, e->lifespan,
                                                      x->q->writerGuid};
    // Expiry is judged for the whole entry by its first sample. An entry without samples is timed
    // with an empty record that says it has no source timestamp.
    struct PRESReaderQueueSampleTiming first = {};
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
    if (n != nullptr) {
        first.sourceTimestamp = commitSampleOf(n)->sourceTimestamp;
        first.hasSourceTimestamp = commitSampleOf(n)->hasSourceTimestamp;
        first.writerGuid = x->q->writerGuid;
    }
    PRESReaderQueue_getEntryExpirationTime(&x->c->base, &e->expirationTime, &timing, &first);
    // An entry that expires exactly now still goes on: with an expiration time of 10 s it passes
    // at 10 s and is dropped at any later time.
    if (ORXNtpTime_compare(&e->expirationTime, &x->times->now) >= 0) return kCommitGoOn;
    commitAddCount(&x->c->statistics.expired_dropped_sample_count, commitSampleCount(e));
    return commitReturn(x);
}

/* The writer's strength and, with virtual writers, the entry's virtual writer. */
int32_t commitRemoteWriter(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = x->q;
    if (q == nullptr) return kCommitGoOn;
    if (c->childProperty.ownershipKind == PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP &&
        x->e->ownershipStrength != q->ownershipStrength) {
        // Compared before the queue's strength is overwritten, since updateRemoteWriterOwnership
        // needs to know in which direction it moved. From 5 to 3, weaker is 1.
        const int32_t weaker = x->e->ownershipStrength < q->ownershipStrength;
        q->ownershipStrength = x->e->ownershipStrength;
        if (c->deadlineEnabled) PRESCstReaderCollator_updateRemoteWriterOwnership(q, weaker);
    }
    if (c->virtualWriterList == nullptr) {
        // Without a virtual writer list x->virtualWriter stays null as well, which switches off
        // per-instance records, duplicate detection and the raising of virtual numbers further on.
        x->e->virtualWriter = nullptr;
        return kCommitGoOn;
    }
    // An entry without an ordering GUID is taken as the queue's own; otherwise the two GUIDs
    // decide. A different GUID means that the queue relays for another virtual writer.
    const int32_t own =
        !x->e->orderingVirtualGuidValid || compareGuid(&x->e->orderingVirtualGuid, &q->virtualGuid) == 0;
    if (own && q->virtualWriter != nullptr) {
        x->virtualWriter = static_cast<struct PRESReaderQueueVirtualWriter *>(q->virtualWriter);
    } else {
        int32_t cause = 0;
        const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
        x->virtualWriter = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
            c->virtualWriterList, c->virtualReader, &cause, own ? &q->virtualGuid : &x->e->orderingVirtualGuid,
            p->accessScope != 0 || c->base.property.acknowledgmentKind != 0);
        if (x->virtualWriter == nullptr) {
            // Only this cause counts as a loss by the limit. Any other failure returns the entry
            // without a lost reason, and as x->virtualWriter is null the epilogue consumes no
            // numbers in either case.
            if (cause == 3) {
                PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
                return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT);
            }
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
            return commitReturn(x);
        }
        // Only the queue's own virtual writer is remembered on the queue. Storing a relayed one
        // here would make later entries of the queue be ordered under the wrong writer.
        if (own) q->virtualWriter = x->virtualWriter;
    }
    x->e->virtualWriter = x->virtualWriter;
    return kCommitGoOn;
}

/* The instance of the entry, found or created with its registered entry. */
int32_t commitFindOrCreateInstance(struct CommitContext *x) noexcept
{
    // May be called twice in one commit: per-instance ordering needs the instance early, and
    // commitAssertInstance asks again. The second call must not repeat the work or lose
    // createdInstance.
    if (x->keyed != nullptr) return kCommitGoOn;
    int32_t created = 0;
    int32_t newlyRegistered = 0;
    x->keyed = PRESCstReaderCollator_assertInstance(x->c, &created, &newlyRegistered, x->e, nullptr, &x->times->now,
                                                    x->writerGuid, 1, x->worker);
    // An instance without a registered entry is of no use to the later steps and counts as a
    // failure. keyed is cleared so that the epilogue does not try to remove it.
    if (x->keyed == nullptr || x->keyed->registered == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ASSERT_FAILURE_s, "instance");
        x->keyed = nullptr;
        // An entry that names its instance by a handle is reported as lost to the instance limit;
        // one without a handle as having an unknown instance.
        return commitLose(x, x->e->instanceHandle.kind != PRES_INSTANCE_HANDLE_KIND_NONE
                                 ? PRES_CST_READER_COLLATOR_LOST_BY_INSTANCES_LIMIT
                                 : PRES_CST_READER_COLLATOR_LOST_BY_UNKNOWN_INSTANCE);
    }
    // Finding the instance is not enough to leave this unset: an existing one that had to be
    // registered again also counts as created.
    x->createdInstance |= created | newlyRegistered;
    x->registered = x->keyed->registered;
    return kCommitGoOn;
}

/* The instance of the entry, found or created and registered. */
int32_t commitAssertInstance(struct CommitContext *x) noexcept
{
    if (commitFindOrCreateInstance(x) == kCommitEnd) return kCommitEnd;
    // Asks the epilogue to move the instance to the list of its state. Steps that drop the entry
    // clear it again, for example commitOwnership; a pure unregister does not set it.
    if (x->e->messageKind != PRES_CST_READER_COLLATOR_UNREGISTER) x->registered->stateChangeTimePending = 1;
    if (x->q == nullptr) return kCommitGoOn;
    x->remoteWriterEntry = PRESCstReaderCollator_assertRemoteWriterInstance(x->c, x->registered, x->q, x->worker);
    if (x->remoteWriterEntry == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ASSERT_FAILURE_s, "remote writer instance");
        return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_REMOTE_WRITERS_PER_INSTANCE_LIMIT);
    }
    const struct PRESCstReaderCollatorChildProperty *p = &x->c->childProperty;
    // By now the writer is already recorded in the instance, so the entry goes back but the
    // instance still knows who writes it.
    if ((p->durabilityKind == 2 || p->durabilityKind == 3) && !p->directCommunication &&
        x->q->serviceKind != PRES_CST_READER_COLLATOR_SERVICE_WRITER) {
        return commitReturn(x);
    }
    return kCommitGoOn;
}

/* Whether the reader orders each instance on its own: neither a wider
 * access scope nor application acknowledgement. */
int32_t commitPerInstance(const struct PRESCstReaderCollator *c) noexcept
{
    // When this is false the instance records stay null, and commitLastCommittedOf falls back to
    // the number kept on the virtual writer itself.
    return c->childProperty.accessScope == 0 && c->base.property.acknowledgmentKind == 0;
}

struct PRESReaderQueueVirtualWriter *commitOwnVirtualWriter(const struct CommitContext *x) noexcept
{
    // Null without a queue, and also for a queue whose own virtual writer has not been stored by
    // commitRemoteWriter. Relay handling is skipped then.
    return x->q != nullptr ? static_cast<struct PRESReaderQueueVirtualWriter *>(x->q->virtualWriter) : nullptr;
}

/* The record of vw in the entry's instance; kCommitEnd (entry lost) when
 * the instance cannot hold it. */
int32_t commitInstanceVwOf(struct CommitContext *x, struct PRESReaderQueueVirtualWriter *vw,
                           struct PRESCstReaderCollatorInstanceVirtualWriterEntry **out) noexcept
{
    int32_t reason = 0;
    *out = PRESCstReaderCollator_assertInstanceVirtualWriterEntry(x->c, &reason, x->keyed, vw, x->worker);
    if (*out != nullptr) return kCommitGoOn;
    if (reason == 3) return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT);
    PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s, "instance virtual writer entry");
    return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_OUT_OF_MEMORY);
}

/* Per-instance ordering: the instance now, and the records of the entry's
 * virtual writer and of the queue's own one in it, whose numbers decide
 * the duplicates. */
int32_t commitInstanceVirtualWriters(struct CommitContext *x) noexcept
{
    // This runs before the steps that may still drop the entry, so an instance can be created here
    // for nothing; createdInstance tells the epilogue about it.
    if (x->virtualWriter == nullptr || !commitPerInstance(x->c) || commitCarriesNothing(x->e)) return kCommitGoOn;
    if (commitFindOrCreateInstance(x) == kCommitEnd) return kCommitEnd;
    if (commitInstanceVwOf(x, x->virtualWriter, &x->instanceVw) == kCommitEnd) return kCommitEnd;
    x->e->instanceVirtualWriterEntry = x->instanceVw;
    struct PRESReaderQueueVirtualWriter *own = commitOwnVirtualWriter(x);
    // With one and the same writer a second record would be a duplicate of instanceVw, so
    // ownInstanceVw stays null and commitSettleDuplicate uses instanceVw.
    if (own == nullptr || own == x->virtualWriter) return kCommitGoOn;
    return commitInstanceVwOf(x, own, &x->ownInstanceVw);
}

/* Entries without data: unregisters apply at once, disposes go on. */
int32_t commitWithoutData(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorEntry *e = x->e;
    if (e->hasData) return kCommitGoOn;
    // An entry that is neither data nor a state change, or that does not concern this reader, has
    // nothing to apply.
    if (!e->relevant || e->messageKind == 0) return commitReturn(x);
    if (e->messageKind != PRES_CST_READER_COLLATOR_UNREGISTER) return kCommitGoOn;
    if (x->q != nullptr) {
        // Looked up, not asserted: an unregister for an instance the reader does not know must not
        // create one.
        struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(x->c, &e->instanceHandle);
        if (k != nullptr && k->registered != nullptr) {
            // commitApplyUnregister works on x->registered, which is set just for this call. It is
            // cleared afterwards because the entry ends here and no later step may take it for the
            // instance of a linked entry.
            x->registered = k->registered;
            struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
            commitApplyUnregister(x, n != nullptr ? commitSampleOf(n) : nullptr);
            x->registered = nullptr;
        }
    }
    return commitReturn(x);
}

/* With application acknowledgement, first..last (when not empty) of vw are
 * numbers the reader will never present: consumed at once. */
void commitAcknowledgeUnpresented(struct CommitContext *x, struct PRESReaderQueueVirtualWriter *vw,
                                  const struct VRAKSequenceNumber &first, const struct VRAKSequenceNumber &last,
                                  const char *what) noexcept
{
    // An empty range, with first above last, is normal here: callers pass the numbers after a mark
    // up to a sample, and for adjacent numbers such as 8 to 7 nothing lies between. A writer
    // without acknowledgement state has nothing to consume.
    if (VRAKSequenceNumber_compareValues(&first, &last) > 0 || vw->appAckState == nullptr) return;
    // A failure is logged and the commit goes on; the callers raise their marks regardless.
    if (!PRESCstReaderCollator_consumeUnpresented(x->c, vw, &first, &last)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ANY_FAILURE_s, what);
    }
}

struct VRAKSequenceNumber commitSnAfter(const struct VRAKSequenceNumber &sn) noexcept
{
    // Counting on the joined bits carries from the low half into the high one: high 0, low
    // 0xFFFFFFFF is followed by high 1, low 0.
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}

struct VRAKSequenceNumber commitSnBefore(const struct VRAKSequenceNumber &sn) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) - 1u);
}

int32_t commitSnKnown(const struct VRAKSequenceNumber &sn) noexcept
{
    // High -1 with all low bits set marks a number that is not known. Such a number must not be
    // used as the end of a range to acknowledge or as a relaying writer's mark.
    return !(sn.high == -1 && sn.low == 0xFFFFFFFFu);
}

void commitRaise(struct VRAKSequenceNumber *mark, const struct VRAKSequenceNumber &sn) noexcept
{
    // Marks only move forward here, so an entry that arrives late with a lower number cannot
    // reopen numbers already settled.
    if (VRAKSequenceNumber_compareValues(&sn, mark) > 0) *mark = sn;
}

/* The last committed number that orders the entry's virtual writer: the
 * instance's record of it per instance, the writer's own otherwise. */
struct VRAKSequenceNumber *commitLastCommittedOf(struct PRESReaderQueueVirtualWriter *vw,
                                                 struct PRESCstReaderCollatorInstanceVirtualWriterEntry *ivw) noexcept
{
    // commitVirtualDuplicates reads the mark and commitRaiseVirtualSn writes it, both through this
    // choice. If they picked different places, committed samples would not be recognised when they
    // came again.
    return ivw != nullptr ? &ivw->lastCommittedVirtualSn : &vw->lastCommittedVirtualSn;
}

/* Records on s that reading it settles (vw, ivw, sn) too; 0 when its
 * records are used up. */
int32_t commitAppendAckRecord(struct PRESCstReaderCollatorSample *s, struct PRESReaderQueueVirtualWriter *vw,
                              struct PRESCstReaderCollatorInstanceVirtualWriterEntry *ivw,
                              const struct VRAKSequenceNumber &sn) noexcept
{
    // The count is also the index of the next free slot, so this check keeps the write inside the
    // array.
    if (s->ackRecordCount >= PRES_CST_READER_COLLATOR_MAX_ACK_RECORDS) return 0;
    s->ackRecords[s->ackRecordCount].virtualWriter = vw;
    s->ackRecords[s->ackRecordCount].instanceVirtualWriterEntry = ivw;
    s->ackRecords[s->ackRecordCount].sn = sn;
    ++s->ackRecordCount;
    return 1;
}

/* A duplicate that arrived through a writer relaying another virtual
 * writer still consumes that writer's own number (its physical one). With
 * durable reader state and protocol acknowledgement, the committed
 * original carries the duplicate as an acknowledgement record so that
 * reading it stores both; an original already read, or without a free
 * record, has the duplicate's number stored at once. */
void commitSettleDuplicate(struct CommitContext *x, const struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESReaderQueueVirtualWriter *own = commitOwnVirtualWriter(x);
    if (own == nullptr || !commitSnKnown(s->physicalSn)) return;
    const int32_t notOwn = own != x->virtualWriter;
    // For the queue's own entries the record already found for the entry is the right one; for a
    // relayed entry it belongs to the other writer, and the queue's own record is needed.
    struct PRESCstReaderCollatorInstanceVirtualWriterEntry *ownIvw = notOwn ? x->ownInstanceVw : x->instanceVw;
    const int32_t appAck = c->base.property.acknowledgmentKind > 0;
    // Per-instance access without a record and without application acknowledgement leaves no place
    // to keep the number.
    if (c->childProperty.accessScope == 0 && ownIvw == nullptr && !appAck) return;
    const int32_t durable = c->virtualReader != nullptr && c->virtualReader->odbcState != nullptr;
    if (notOwn && !appAck && durable) {
        // The original is searched under the entry's virtual writer and virtual number, since the
        // two copies share these, while the physical number belongs to the relaying writer.
        struct PRESCstReaderCollatorSample *original =
            PRESCstReaderCollator_findSampleByVirtualSn(c, &x->virtualWriter->virtualGuid, &s->virtualSn);
        if (original == nullptr || original->persisted ||
            !commitAppendAckRecord(original, own, ownIvw, s->physicalSn)) {
            if (ownIvw != nullptr) ownIvw->lastCommittedVirtualSn = s->physicalSn;
            // Without an instance the mark is stored with no key hash and length 0.
            PRESCstReaderCollator_persistReadMark(c, own, ownIvw, x->keyed != nullptr ? x->keyed->keyHash : nullptr,
                                                  x->keyed != nullptr ? x->keyed->keyHashLength : 0, &s->physicalSn,
                                                  x->worker);
        }
    }
    struct VRAKSequenceNumber *last = commitLastCommittedOf(own, ownIvw);
    // Copied before the raise, because the range to acknowledge starts just after the old mark.
    // With a mark of 5 and a physical number of 8, the numbers 6 to 8 are consumed; with a
    // physical number of 4 the mark stays and the range is empty.
    const struct VRAKSequenceNumber before = *last;
    commitRaise(last, s->physicalSn);
    if (notOwn && appAck) {
        commitAcknowledgeUnpresented(x, own, commitSnAfter(before), s->physicalSn,
                                     "automatically acknowledge duplicate sample");
    }
}

/* Samples whose virtual sequence number was committed already. */
int32_t commitVirtualDuplicates(struct CommitContext *x) noexcept
{
    if (x->virtualWriter == nullptr) return kCommitGoOn;
    // A copy, not the pointer: commitSettleDuplicate can raise this very mark when the entry is
    // the queue's own, and the loop must compare with the value from before the entry.
    const struct VRAKSequenceNumber last = *commitLastCommittedOf(x->virtualWriter, x->instanceVw);
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&x->e->samples);
    while (n != nullptr) {
        struct PRESCstReaderCollatorSample *s = commitSampleOf(n);
        // The loop counts on samples in ascending virtual order and stops at the first new one.
        // With a last number of 7, samples 6 and 7 are dropped and 8 stays, together with those
        // behind it.
        if (VRAKSequenceNumber_compareValues(&s->virtualSn, &last) > 0) break;
        n = VRAKInlineListNode_getNext(n);
        // Settle before dropping, as it still reads the sample's virtual and physical numbers.
        commitSettleDuplicate(x, s);
        commitDropSample(x, s);
        commitAddCount(&x->c->statistics.virtual_duplicate_dropped_sample_count, 1);
    }
    // The remaining count decides, not the number of drops, so an entry that came without samples
    // ends here too when it has a virtual writer.
    return commitSampleCount(x->e) == 0 ? commitReturn(x) : kCommitGoOn;
}

/* Drops the samples `keep` refuses; kCommitEnd (after the unregister) when
 * none remains. */
template <typename Keep>
int32_t commitFilterSamples(struct CommitContext *x, Keep keep) noexcept
{
    const struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    // The unregister below needs the source timestamp of the last sample, which by then may have
    // been given back; hence the copy. The entry must hold at least one sample on entry, which
    // both callers check.
    struct PRESCstReaderCollatorSample lastCopy = *last;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&x->e->samples);
    while (n != nullptr) {
        struct PRESCstReaderCollatorSample *s = commitSampleOf(n);
        n = VRAKInlineListNode_getNext(n);
        if (!keep(s)) commitDropSample(x, s);
    }
    if (commitSampleCount(x->e) > 0) return kCommitGoOn;
    // Refusing the samples does not cancel the writer's unregister that came with them, so it is
    // applied before the entry ends.
    commitApplyUnregister(x, &lastCopy);
    return commitReturn(x);
}

// The reference is shared by the whole reader for topic scope and belongs to the instance
// otherwise, so keyed must be set. commitTimestamps updates both places.
const struct ORXNtpTime *commitLastTimestamp(struct CommitContext *x) noexcept
{
    return x->c->childProperty.destinationOrderScope == PRES_CST_READER_COLLATOR_TOPIC_SCOPE
               ? &x->c->lastSourceTimestamp
               : &x->keyed->lastSourceTimestamp;
}

int32_t commitDiscardOlder(struct CommitContext *x) noexcept
{
    const struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    // The last sample decides whether the check runs at all: without a source timestamp on it, no
    // sample is discarded.
    if (!x->c->childProperty.discardOlderThanLastUpdate || last == nullptr || !last->hasSourceTimestamp) {
        return kCommitGoOn;
    }
    const struct ORXNtpTime reference = *commitLastTimestamp(x);
    return commitFilterSamples(x, [&](const struct PRESCstReaderCollatorSample *s) {
        // Equal timestamps are refused as well: against a reference of 100, samples at 99 and 100
        // go and 101 stays. A sample without a timestamp cannot be compared and stays.
        return !s->hasSourceTimestamp || ORXNtpTime_compare(&s->sourceTimestamp, &reference) > 0;
    });
}

/* Exclusive ownership of the instance. */
int32_t commitOwnership(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorKeyedEntry *k = x->keyed;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = x->q;
    if (c->childProperty.ownershipKind != PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP) return kCommitGoOn;
    if (q == nullptr) {
        // Without a queue there is no strength to compete with, so the entry is accepted only
        // while nobody owns the instance.
        if (guidIsZero(&k->ownerGuid)) return kCommitGoOn;
        return commitReturn(x);
    }
    if (compareGuid(&q->writerGuid, &k->ownerGuid) == 0) {
        // The owner's strength follows the writer here only without deadlines; with them,
        // commitRemoteWriter passes the change on through updateRemoteWriterOwnership.
        if (!c->deadlineEnabled) k->ownerStrength = q->ownershipStrength;
        return kCommitGoOn;
    }
    // Looks for a vanished owner only when this commit created or registered the instance. The
    // owner counts as gone if there is none or if no active queue has its GUID.
    const int32_t ownerGone = !x->createdInstance ? 0
                              : guidIsZero(&k->ownerGuid)
                                  ? 1
                                  : PRESCstReaderCollator_findRemoteWriterQueue(
                                        c, &k->ownerGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE) == nullptr;
    // The whole owner record moves together, since later entries are compared by writer GUID, by
    // virtual GUID and by strength.
    if (PRESCstReaderCollator_isOwnershipCandidate(q, k) || ownerGone) {
        k->ownerGuid = q->writerGuid;
        k->ownerVirtualGuid = q->virtualGuid;
        k->ownerStrength = q->ownershipStrength;
        return kCommitGoOn;
    }
    // Another path of the same virtual writer may deliver into the instance without becoming its
    // owner; the owner record stays untouched.
    if (c->childProperty.ownershipByVirtualWriter && x->e->orderingVirtualGuidValid &&
        compareGuid(&x->e->orderingVirtualGuid, &k->ownerVirtualGuid) == 0) {
        return kCommitGoOn;
    }
    commitAddCount(&c->statistics.ownership_dropped_sample_count, 1);
    // commitAssertInstance set this before ownership was known. A refused entry must not count as
    // a change of the instance.
    x->registered->stateChangeTimePending = 0;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&x->e->samples);
    // A writer that does not own the instance can still leave it, so its unregister is applied
    // although the samples are refused.
    commitApplyUnregister(x, n != nullptr ? commitSampleOf(n) : nullptr);
    return commitReturn(x);
}

/* A dispose of an instance that is disposed, or not alive without
 * propagation, only updates the instance's source timestamps. */
int32_t commitRedundantDispose(struct CommitContext *x) noexcept
{
    const struct PRESCstReaderCollatorEntry *e = x->e;
    if (e->hasData || (e->messageKind & PRES_CST_READER_COLLATOR_DISPOSE) == 0) return kCommitGoOn;
    const int32_t state = x->registered->instanceState;
    // Example: an instance without writers goes on when propagation is on, and
    // commitPropagateDispose revives it first; with propagation off the dispose ends here. An
    // instance that is alive or has no state yet goes on in both cases.
    if (state != PRES_INSTANCE_STATE_DISPOSED && (state == PRES_INSTANCE_STATE_ALIVE || state == 0 ||
                                                  x->c->childProperty.propagateDisposeOfUnregisteredInstances)) {
        return kCommitGoOn;
    }
    const struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    if (last != nullptr && last->hasSourceTimestamp) {
        // Updated although nothing is committed, so that later samples are ordered against the
        // newest dispose and not against the one that first took effect.
        x->keyed->lastSourceTimestamp = last->sourceTimestamp;
        x->keyed->persistedSourceTimestamp = last->sourceTimestamp;
    }
    if (e->messageKind == PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER) commitApplyUnregister(x, last);
    return commitReturn(x);
}

/* Destination order by source timestamp, with the tolerance. */
int32_t commitDestinationOrder(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    if (c->childProperty.destinationOrderKind != PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP) return kCommitGoOn;
    const struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    // Without a source timestamp the entry cannot be placed in the order, so it is returned; the
    // unregister is applied without a timestamp.
    if (last == nullptr || !last->hasSourceTimestamp) {
        commitApplyUnregister(x, nullptr);
        return commitReturn(x);
    }
    const struct ORXNtpTime *tolerance = &c->childProperty.sourceTimestampTolerance;
    const int32_t topic = c->childProperty.destinationOrderScope == PRES_CST_READER_COLLATOR_TOPIC_SCOPE;
    return commitFilterSamples(x, [&](const struct PRESCstReaderCollatorSample *s) {
        return topic ? PRESCstReaderCollator_isNewerTopic(c, x->q, s, &x->times->receptionTimestamp, tolerance)
                     : PRESCstReaderCollator_isNewerInstance(c, x->q, x->registered, s, &x->times->receptionTimestamp,
                                                             tolerance);
    });
}

/* The filter's result of every sample; 0 when a sample cannot be evaluated. */
int32_t commitEvaluate(struct CommitContext *x, const struct PRESCstReaderCollatorContentFilter *f) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorEntry *e = x->e;
    // A result kept on the instance is reused only within the filter generation that produced it.
    // Once the generation changes, the filter is evaluated again.
    if (c->contentFilterResult != 0 && e->filterResult == 0 &&
        x->keyed->instanceFilterGeneration == c->contentFilterGeneration) {
        e->filterResult = x->keyed->instanceFilterResult;
    }
    // Per sample 0 means not evaluated, 1 passes and 2 is filtered out. Results that are already
    // there are kept, so the filter runs only where one is missing.
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        struct PRESCstReaderCollatorSample *s = commitSampleOf(n);
        if (s->filterResult != 0) continue;
        if (e->filterResult != 0) {
            s->filterResult = e->filterResult;
            continue;
        }
        int32_t passes = 0;
        if (f->evaluate == nullptr || !f->evaluate(f->evaluateParam, &passes, e, s)) return 0;
        s->filterResult = passes ? 1 : 2;
        // In this mode one result holds for the whole entry and instance: if the first of three
        // samples passes, the entry gets 1 and the other two take it over without calling the
        // filter.
        if (c->contentFilterResult != 0) {
            e->filterResult = s->filterResult;
            x->keyed->instanceFilterResult = s->filterResult;
            x->keyed->instanceFilterGeneration = c->contentFilterGeneration;
        }
    }
    return 1;
}

/* Entries with data: relevance, content filter, time-based filter. */
int32_t commitFilters(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorEntry *e = x->e;
    // Samples that do not concern the reader are not presented, but a dispose or unregister
    // travelling with them still takes effect.
    if (!e->relevant) {
        commitApplyKind(x);
        return commitReturn(x);
    }
    const auto *f = static_cast<const struct PRESCstReaderCollatorContentFilter *>(c->contentFilter);
    if (f != nullptr) {
        // A disabled filter is not evaluated, yet the loop below still drops samples that arrived
        // with a result of 2.
        if (f->enabled && !commitEvaluate(x, f)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ANY_s, "The sample couldn't be evaluated");
            return commitReturn(x);
        }
        struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
        while (n != nullptr) {
            struct PRESCstReaderCollatorSample *s = commitSampleOf(n);
            n = VRAKInlineListNode_getNext(n);
            if (s->filterResult != 2) continue;
            commitAddCount(&c->statistics.content_filter_dropped_sample_count, 1);
            commitDropSample(x, s);
        }
        if (commitSampleCount(e) == 0) {
            // Plain data that was filtered away leaves no trace, so the pending state change is
            // withdrawn. With a dispose or unregister the state does change, and the kind is
            // applied instead.
            if (e->messageKind == 0) {
                x->registered->stateChangeTimePending = 0;
            } else {
                commitApplyKind(x);
            }
            return commitReturn(x);
        }
    }
    const struct ORXNtpTime *separation = &c->childProperty.minimumSeparation;
    if (isExactlyZero(separation)) return kCommitGoOn;
    const struct ORXNtpTime *lastTime = &x->registered->lastSampleReceptionTime;
    struct ORXNtpTime until;
    PRESCstReaderCollatorTime_combine(&until, lastTime, separation, 0, PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS);
    // Zero means that no sample has been taken since the instance began or was disposed, and lets
    // the next one pass. With a last time of 10 s and a separation of 2 s, a sample at 11 s is
    // dropped and one at 12 s goes on.
    if (!isExactlyZero(lastTime) && ORXNtpTime_compare(&x->times->now, &until) < 0) {
        commitAddCount(&c->statistics.time_based_filter_dropped_sample_count, commitSampleCount(e));
        commitApplyKind(x);
        return commitReturn(x);
    }
    // Samples of one entry arrive together, so at most the first can respect the separation. The
    // numbers of the others are still consumed, because lastVirtualSn was taken before.
    while (commitSampleCount(e) > 1) {
        commitDropSample(x, commitLastSample(e));
        commitAddCount(&c->statistics.time_based_filter_dropped_sample_count, 1);
    }
    return kCommitGoOn;
}

/* Keep last: older samples of the instance give way to the new ones. */
void commitHistoryDepth(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    const int32_t depth = c->childProperty.historyDepth;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    const int32_t n = commitSampleCount(x->e);
    if (c->childProperty.historyKind != PRES_CST_READER_COLLATOR_KEEP_LAST || r->queuedSampleCount + n <= depth) {
        return;
    }
    // With depth 5, 4 queued and 3 new samples, excess and floor are both 2: two old samples go,
    // two stay, and the new ones fill up to 5. With depth 2, 1 queued and 4 new, the old one goes
    // and the loop at the end drops 2 of the new ones.
    int32_t excess = r->queuedSampleCount + n - depth;
    const int32_t floor = depth - n > 0 ? depth - n : 0;
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&r->entries);
    while (node != nullptr && excess > 0) {
        auto *old = reinterpret_cast<struct PRESCstReaderCollatorEntry *>(node);
        // The next node is read first, since removeEntrySamples removes an entry that it has
        // emptied.
        node = VRAKInlineListNode_getNext(node);
        if (!old->hasData) continue;
        int32_t removed = 0;
        PRESCstReaderCollator_removeEntrySamples(c, &removed, nullptr, x->queryFilterChanges, excess, old, floor,
                                                 x->worker);
        excess -= removed;
    }
    while (excess-- > 0 && commitSampleCount(x->e) > 0) {
        // New samples are taken from the front, so the latest ones survive.
        commitDropSample(x, commitSampleOf(VRAKInlineList_getFirst(&x->e->samples)));
        commitAddCount(&c->statistics.replaced_dropped_sample_count, 1);
    }
}

/* A dispose of a no-writers instance with propagation: alive again first. */
void commitPropagateDispose(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    if (!x->c->childProperty.propagateDisposeOfUnregisteredInstances ||
        r->instanceState != PRES_INSTANCE_STATE_NO_WRITERS) {
        return;
    }
    // The entry that stood for the former state is removed before the state changes, and the
    // generation is counted before commitLink copies the counts into the new entry. commitDispose
    // then disposes an instance that is alive.
    PRESCstReaderCollator_removeInvalidDataEntry(x->c, r, x->queryFilterChanges, x->worker);
    ++r->noWritersGenerationCount;
    PRESCstReaderCollator_changeInstanceState(x->c, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE,
                                              x->queryFilterChanges, &x->times->now,
                                              "addCollatorEntryToPolled NO_WRITERS->NEW,ALIVE", x->worker);
    if (x->c->indexManager != nullptr) PRESCstReaderCollator_updateInstanceInIndexManager(x->c, r);
}

/* max_samples_per_instance as PRESCstReaderCollator_addEntryToInstance sees it. */
int32_t commitInstanceFull(const struct PRESCstReaderCollator *c,
                           const struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    const int32_t max = c->childProperty.maxSamplesPerInstance;
    // A negative maximum means no limit. With a maximum of 3, a count of 2 has room and 3 is full;
    // a negative count is treated as full.
    return max >= 0 && (r->limitedSampleCount < 0 || r->limitedSampleCount >= max);
}

/* Room in the instance for an entry with data; kCommitEnd when refused. */
int32_t commitInstanceRoom(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    if (!x->e->hasData || !x->e->counted || !commitInstanceFull(x->c, r)) return kCommitGoOn;
    // Expired entries may give way first. The limit is checked again afterwards, because what was
    // removed need not have freed a place that counts.
    if (x->q != nullptr &&
        PRESCstReaderCollator_removeExpiredInstanceEntries(x->c, r, &x->times->now, 1, x->queryFilterChanges,
                                                           x->worker) &&
        !commitInstanceFull(x->c, r)) {
        return kCommitGoOn;
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ADD_FAILURE_s, "keyed entry");
    x->out->failureCode = PRES_CST_READER_COLLATOR_COMMIT_INSTANCE_FULL;
    if (!x->rejectionMode) return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_INSTANCE_LIMIT);
    x->out->rejected = 1;
    x->out->rejectedReason = PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT;
    // Copied by value, so the caller can still name the instance after the epilogue has removed
    // it.
    memcpy(x->out->rejectedInstance.keyHash, x->keyed->keyHash, sizeof(x->keyed->keyHash));
    x->out->rejectedInstance.length = x->keyed->keyHashLength;
    // The entry stays queued, and these flags on the collator and the queue record that its commit
    // has to be tried again.
    x->c->retryRejectedSamples = 1;
    if (x->q != nullptr) x->q->retryCommittal = 1;
    // With neither returned nor lost set, the epilogue leaves the virtual numbers alone. Consuming
    // them would make the retried entry look like a duplicate.
    x->result = 0;
    return kCommitEnd;
}

void commitComeAlive(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    const int32_t state = r->instanceState;
    // An instance without a state is brought alive by data only; a dispose on it is left to
    // commitDispose, which gives it its first state.
    if (state == PRES_INSTANCE_STATE_ALIVE || (!x->e->hasData && state == 0)) return;
    PRESCstReaderCollator_removeInvalidDataEntry(x->c, r, x->queryFilterChanges, x->worker);
    // Judged by the state from before the change. The counts must rise before commitLink copies
    // them, so that the entry carries the generation it started.
    if (state == PRES_INSTANCE_STATE_NO_WRITERS) ++r->noWritersGenerationCount;
    if (state == PRES_INSTANCE_STATE_DISPOSED) ++r->disposedGenerationCount;
    PRESCstReaderCollator_changeInstanceState(x->c, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE,
                                              x->queryFilterChanges, &x->times->now,
                                              "addCollatorEntryToPolled !ALIVE->NEW,ALIVE", x->worker);
    x->instanceChanged = 1;
}

/* Links the entry into its instance and the polled list; kCommitEnd when the
 * index manager refuses it (nothing linked then). */
int32_t commitLink(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorEntry *e = x->e;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    // Set before indexing and taken back if the index refuses the entry, so that a returned entry
    // does not point to an instance it is not linked into.
    e->instance = r;
    /* The indexes know a sample by its entry's reception number among its
     * keys: the entry gets the number linking gives it before it is indexed,
     * so that later updates and removals find it. */
    e->receptionSn = c->nextEntryReceptionSn;
    // Has to be noted before commitComeAlive, which gives the instance its state.
    x->indexedStateless = c->indexManager != nullptr && (r->instanceState == 0 || r->viewState == 0);
    if (c->indexManager != nullptr && !PRESCstReaderCollator_addEntryToIndexManager(c->indexManager, e, x->worker)) {
        e->instance = nullptr;
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ADD_FAILURE_s, "indexed entry");
        x->out->failureCode = PRES_CST_READER_COLLATOR_COMMIT_ERROR;
        return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_OUT_OF_MEMORY);
    }
    // The instance changes state before the entry is linked, so the removal of the old
    // invalid-data entry cannot touch the new one.
    if (e->hasData) commitComeAlive(x);
    linkCommittedEntry(c, r, e);
    e->unlinked = 0;
    x->linked = 1;
    e->disposedGenerationCount = r->disposedGenerationCount;
    e->noWritersGenerationCount = r->noWritersGenerationCount;
    PRESCstReaderCollator_evaluateCommittedEntryForQueryConditions(c, e, x->queryFilterChanges, x->worker);
    return kCommitGoOn;
}

void commitDispose(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorEntry *e = x->e;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = x->registered;
    // Anything but a pure dispose counts as an update. The reception time kept here is what the
    // time-based filter in commitFilters measures from.
    if (e->hasData || (e->messageKind & PRES_CST_READER_COLLATOR_DISPOSE) == 0) {
        r->lastSampleReceptionTime = x->times->now;
        r->lastUpdateTime = x->times->now;
        return;
    }
    // A dispose keeps the view state the reader already has; only an instance without one becomes
    // new.
    const int32_t view = r->viewState != 0 ? r->viewState : PRES_VIEW_STATE_NEW;
    PRESCstReaderCollator_changeInstanceState(c, r, view, PRES_INSTANCE_STATE_DISPOSED, x->queryFilterChanges,
                                              &x->times->now, "addCollatorEntryToPolled ->DISPOSED", x->worker);
    // The entry now stands for the disposed state. commitComeAlive and commitPropagateDispose
    // remove it through removeInvalidDataEntry when the instance revives.
    r->invalidDataEntry = e;
    r->notAliveTime = x->times->now;
    // A dispose without data must not use up sample limits, so the charge made by linking is taken
    // back from the collator's and the instance's counts. Clearing counted keeps it from being
    // taken back a second time.
    if (e->counted) {
        const int32_t n = commitSampleCount(e);
        e->counted = 0;
        addCountedSamples(c, -n);
        c->heldSampleCount -= n;
        r->limitedSampleCount -= n;
        r->queuedSampleCount -= n;
    }
    // Zero lets the first sample after the dispose pass the time-based filter whatever the
    // separation.
    r->lastSampleReceptionTime = {0, 0};
    x->disposedNow = 1;
    x->instanceChanged = 1;
}

void commitTimestamps(struct CommitContext *x) noexcept
{
    const struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    // Without a source timestamp the former marks stay, so later samples are still compared with
    // the last one known.
    if (last == nullptr || !last->hasSourceTimestamp) return;
    x->c->lastSourceTimestamp = last->sourceTimestamp;
    x->c->lastVirtualWriterGuid = x->e->orderingVirtualGuid;
    x->keyed->lastSourceTimestamp = last->sourceTimestamp;
    x->keyed->persistedSourceTimestamp = last->sourceTimestamp;
    x->keyed->lastVirtualWriterGuid = x->e->orderingVirtualGuid;
    if (x->remoteWriterEntry != nullptr && x->c->base.property.instanceStateConsistencyKind == 1) {
        x->remoteWriterEntry->lastInstanceStateTime = last->sourceTimestamp;
    }
}

/* The virtual numbers an entry consumed. With application acknowledgement
 * the numbers the reader will never present are acknowledged at once: the
 * gaps between a committed entry's samples, every number of an entry that
 * was dropped or lost (an unregister applied at once, a filtered sample),
 * and, for an entry of another virtual writer, the sending writer's own
 * numbers up to its last physical one. Then the last committed numbers
 * rise. */
void commitRaiseVirtualSn(struct CommitContext *x, int32_t committed) noexcept
{
    struct PRESReaderQueueVirtualWriter *vw = x->virtualWriter;
    if (vw == nullptr) return;
    const int32_t appAck = x->c->base.property.acknowledgmentKind > 0;
    if (appAck && commitSnKnown(x->lastVirtualSn)) {
        // Example: last committed 10, samples 12 and 15 remain. The walk acknowledges 11, then 13
        // to 14; the call after it finds 16 to 15 empty. If the entry was dropped the list is not
        // walked and 11 to 15 are acknowledged in one range.
        struct VRAKSequenceNumber running = vw->lastCommittedVirtualSn;
        for (struct VRAKInlineListNode *n = committed ? VRAKInlineList_getFirst(&x->e->samples) : nullptr; n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            const struct VRAKSequenceNumber sn = commitSampleOf(n)->virtualSn;
            if (!commitSnKnown(sn) || VRAKSequenceNumber_compareValues(&sn, &running) <= 0) continue;
            commitAcknowledgeUnpresented(x, vw, commitSnAfter(running), commitSnBefore(sn),
                                         "automatically acknowledge gap samples");
            running = sn;
        }
        commitAcknowledgeUnpresented(x, vw, commitSnAfter(running), x->lastVirtualSn,
                                     "automatically acknowledge gap samples");
    }
    // Must follow the acknowledgement above, which starts from the old mark.
    commitRaise(commitLastCommittedOf(vw, x->instanceVw), x->lastVirtualSn);
    struct PRESReaderQueueVirtualWriter *own = commitOwnVirtualWriter(x);
    if (own == nullptr || own == vw || compareGuid(&own->virtualGuid, &vw->virtualGuid) == 0 ||
        !commitSnKnown(x->lastPhysicalSn)) {
        return;
    }
    if (appAck) {
        // Application acknowledgement rules out per-instance records, so the writer's own mark is
        // the right start here.
        commitAcknowledgeUnpresented(x, own, commitSnAfter(own->lastCommittedVirtualSn), x->lastPhysicalSn,
                                     "acknowledge not presented sequence numbers");
    }
    struct VRAKSequenceNumber *ownLast = commitLastCommittedOf(own, x->ownInstanceVw);
    // Ends when there is no record to keep the number in, or when the mark has already reached it;
    // a late relayed entry must not lower it.
    if ((x->c->childProperty.accessScope == 0 && x->ownInstanceVw == nullptr && !appAck) ||
        VRAKSequenceNumber_compareValues(ownLast, &x->lastPhysicalSn) >= 0) {
        return;
    }
    *ownLast = x->lastPhysicalSn;
    /* Reading the entry settles the relaying writer's numbers up to here. */
    for (struct VRAKInlineListNode *n = committed ? VRAKInlineList_getFirst(&x->e->samples) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        commitAppendAckRecord(commitSampleOf(n), own, x->ownInstanceVw, x->lastPhysicalSn);
    }
}

/* After linking: condition counts, the reception number, states. */
void commitFinishLinked(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    // Only after linking, because it takes back the charge that linking made and registers the
    // entry as the instance's own.
    commitDispose(x);
    commitTimestamps(x);
    // Done after the state and the timestamps are final, so that the index sees their new values.
    if (x->instanceChanged && c->indexManager != nullptr) {
        PRESCstReaderCollator_updateInstanceInIndexManager(c, x->registered);
    }
    if (x->indexedStateless && c->indexConditionCount <= 0) {
        /* No condition depends on states, so the instance's samples were not
         * refreshed above; but a view without any state matches no
         * condition at all, not even one that asks for every state. */
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&x->e->samples); n != nullptr; n = n->next) {
            updateSampleInIndexManager(c, commitSampleOf(n));
        }
    }
    x->out->dataAvailable = 1;
    // The entry is passed as committed, so the numbers of its remaining samples are left for the
    // reader to acknowledge and just the gaps are consumed.
    commitRaiseVirtualSn(x, 1);
    if (c->base.property.acknowledgmentKind > 0) x->e->autoAcknowledge = 1;
    if (x->instanceChanged) {
        uint32_t words[4];
        // The pruning takes the key hash as four words; copying avoids reading the bytes through a
        // pointer of another type.
        memcpy(words, x->keyed->keyHash, sizeof(words));
        // The purge delay for disposed instances applies only if this commit disposed the
        // instance; a revived one is pruned without it.
        const struct ORXNtpTime *delay = x->disposedNow ? &c->childProperty.autopurgeDisposedSamplesDelay : nullptr;
        PRESCstReaderCollator_pruneAndUpdate(c, &x->times->now, 0, 1, words, PRES_CST_READER_COLLATOR_PRUNE_INSTANCE,
                                             delay, 0, &c->readConditionStateMask, x->queryFilterChanges, x->worker);
    }
    // A plain dispose was completed by commitDispose. What is left is data that carries a kind,
    // and the unregister half of a combined dispose.
    if ((x->e->hasData && x->e->messageKind != 0) ||
        (!x->e->hasData && x->e->messageKind == PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER)) {
        commitApplyKind(x);
    }
}

/* The steps up to the instance's resources; kCommitEnd when the entry ends. */
int32_t commitAdmit(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollatorSample *last = commitLastSample(x->e);
    if (last != nullptr) {
        x->lastVirtualSn = last->virtualSn;
        x->lastPhysicalSn = last->physicalSn;
    }
    /* The virtual writer is known before anything can drop the entry, so
     * that the numbers of an entry expired on arrival are consumed too (the
     * epilogue); otherwise its writer would wait for them for ever. */
    if (commitRemoteWriter(x) == kCommitEnd) return kCommitEnd;
    if (commitLifespan(x) == kCommitEnd) return kCommitEnd;
    if (commitInstanceVirtualWriters(x) == kCommitEnd) return kCommitEnd;
    // Checked after the virtual writer is known, so even an empty entry has its numbers consumed
    // by the epilogue.
    if (commitCarriesNothing(x->e)) return commitReturn(x);
    if (x->e->coherentSetState == 1 && x->c->childProperty.dropIncompleteCoherentSet) {
        return commitLose(x, PRES_CST_READER_COLLATOR_LOST_BY_INCOMPLETE_COHERENT_SET);
    }
    // Comes before the instance is asserted, so that a pure unregister is handled by lookup alone.
    if (commitWithoutData(x) == kCommitEnd) return kCommitEnd;
    if (commitAssertInstance(x) == kCommitEnd) return kCommitEnd;
    // Duplicates go before the checks by timestamp and owner, so that a repeated sample is counted
    // as a duplicate and settled with its relaying writer.
    if (commitVirtualDuplicates(x) == kCommitEnd) return kCommitEnd;
    if (commitDiscardOlder(x) == kCommitEnd) return kCommitEnd;
    if (commitOwnership(x) == kCommitEnd) return kCommitEnd;
    if (commitRedundantDispose(x) == kCommitEnd) return kCommitEnd;
    return commitDestinationOrder(x);
}

void commitSteps(struct CommitContext *x) noexcept
{
    if (commitAdmit(x) == kCommitEnd) return;
    if (x->e->hasData) {
        if (commitFilters(x) == kCommitEnd) return;
        commitHistoryDepth(x);
        // A history depth of 0 drops the new samples as well; an empty entry must not be linked.
        if (commitSampleCount(x->e) == 0) {
            commitReturn(x);
            return;
        }
    } else {
        commitPropagateDispose(x);
    }
    // Room is checked after the history step, so places freed by replaced samples are available to
    // this entry.
    if (commitInstanceRoom(x) == kCommitEnd) return;
    if (commitLink(x) == kCommitEnd) return;
    commitFinishLinked(x);
}

int32_t commitNeedsCompleteRemoval(const struct PRESCstReaderCollator *c) noexcept
{
    const int32_t max = c->childProperty.totalInstanceCount.maximal;
    const int32_t unlimited = max < 0 || max == INT32_MAX;
    // Minimum state is kept only if the reader asks for it and the total leaves space. With a
    // maximum of 10, the 11th instance in the list forces complete removal; a negative maximum or
    // INT32_MAX never does.
    return !c->childProperty.keepMinimumStateForInstances || (!unlimited && c->keyedList->nodeCount >= max + 1);
}

void commitRemovalFailed(struct CommitContext *x, const char *what, int32_t level) noexcept
{
    PRESCstReaderCollatorLog(level, x->worker, ORX_LOG_REMOVE_FAILURE_s, what);
    x->out->failureCode = PRES_CST_READER_COLLATOR_COMMIT_ERROR;
}

/* The oldest detached instance goes when the instances exceed the total. */
void commitTrimDetached(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    const int32_t max = c->childProperty.totalInstanceCount.maximal;
    if (max < 0 || max == INT32_MAX || c->keyedList->nodeCount < max + 1) return;
    // The first node is the one to go, so one call removes at most one instance.
    struct VRAKInlineListNode *oldest = VRAKInlineList_getFirst(&c->detachedInstanceList);
    if (oldest == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ANY_s,
                                 "unexpected empty deleted instances list");
        x->out->failureCode = PRES_CST_READER_COLLATOR_COMMIT_ERROR;
        return;
    }
    auto *k = reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(oldest);
    if (!commitOps()->removeInstanceEntry(c, k, 1, x->worker)) {
        commitRemovalFailed(x, "InstanceEntry", ORX_LOG_BIT_ERROR);
    }
}

/* An instance the commit created for an entry that did not stay goes again. */
void commitRemoveCreatedInstance(struct CommitContext *x) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    struct PRESCstReaderCollatorKeyedEntry *k = x->keyed;
    // An entry with a kind is looked up by its handle, because the instance may differ from
    // x->keyed or be gone after the kind was applied.
    if (x->e->messageKind != 0 && x->e->instanceHandle.length > 0) {
        k = PRESCstReaderCollator_findInstance(c, &x->e->instanceHandle);
    }
    if (k == nullptr || k->registered == nullptr) return;
    const int32_t completely = commitNeedsCompleteRemoval(c);
    struct PRESCstReaderCollatorKeyedEntry *victim = nullptr;
    // An empty instance is removed itself. If the entry did stay in it, the new instance is kept
    // and the one noted in instanceToReplace, if there is one, makes way for it.
    if (VRAKInlineList_getSize(&k->registered->entries) == 0 || (x->q == nullptr && !x->out->dataAvailable)) {
        k->registered->stateChangeTimePending = 0;
        victim = k;
    } else {
        victim = c->instanceToReplace;
    }
    if (victim == nullptr) return;
    if (!commitOps()->removeInstance(c, victim, completely, x->queryFilterChanges, x->worker)) {
        commitRemovalFailed(x, "instance", ORX_LOG_BIT_ERROR);
        return;
    }
    // The later epilogue steps test these pointers and would otherwise use an instance that was
    // removed.
    if (victim == x->keyed) {
        x->keyed = nullptr;
        x->registered = nullptr;
        x->remoteWriterEntry = nullptr;
    }
    commitTrimDetached(x);
}

void commitEpilogue(struct CommitContext *x) noexcept
{
    // A rejected entry sets neither flag and keeps its numbers for the retry; a linked one has
    // raised them in commitFinishLinked already.
    if ((x->out->entryReturned || x->out->lost) && x->virtualWriter != nullptr && x->q != nullptr) {
        commitRaiseVirtualSn(x, 0);
    }
    x->out->readConditionStateMask = x->c->readConditionStateMask;
    if (x->createdInstance && x->keyed != nullptr) commitRemoveCreatedInstance(x);
    // The noted instance is valid for one commit only; left in place, a later commit could remove
    // it although nothing replaces it.
    x->c->instanceToReplace = nullptr;
    if (x->c->base.property.instanceStateConsistencyKind == 1 && x->remoteWriterEntry != nullptr &&
        x->keyed != nullptr) {
        x->remoteWriterEntry->lastInstanceState = PRESCstReaderCollator_messageKindToInstanceState(x->e->messageKind);
    }
    // Only plain data that was linked without a failure moves the instance here. The list follows
    // the state the instance has at the end, with the alive list as the default.
    if (x->out->failureCode == 0 && x->linked && x->e->messageKind == 0 && x->registered != nullptr &&
        x->registered->stateChangeTimePending) {
        struct VRAKInlineList *list = &x->c->aliveInstanceList;
        if (x->registered->instanceState == PRES_INSTANCE_STATE_DISPOSED) list = &x->c->disposedInstanceList;
        if (x->registered->instanceState == PRES_INSTANCE_STATE_NO_WRITERS) list = &x->c->noWritersInstanceList;
        PRESCstReaderCollator_moveInstanceToStateList(x->keyed, &x->times->now, list);
    }
}

} // namespace

// Null brings back the default functions. The setting is shared by the collators of the process,
// not kept per collator.
void setCommitRemovalOps(const struct CommitRemovalOps *ops) noexcept { g_commitRemovalOps = ops; }

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_addCollatorEntryToPolled(struct PRESCstReaderCollator *c,
                                                       struct PRESCstReaderCollatorCommitOutcome *out,
                                                       struct PRESCstReaderCollatorEntry *e,
                                                       struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                       const struct PRESCstReaderCollatorCommitTimes *times,
                                                       const struct MIGRtpsGuid *writerGuid,
                                                       uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // The caller need not prepare the outcome: a field that no step sets reads as zero.
    memset(out, 0, sizeof(*out));
    struct CommitContext x = {};
    x.c = c;
    x.e = e;
    x.q = q;
    x.times = times;
    x.writerGuid = writerGuid;
    x.queryFilterChanges = queryFilterChanges;
    x.worker = worker;
    x.out = out;
    x.result = 1;
    // Rejecting makes sense only if the entry can be offered again, so it takes a reliable reader
    // and, when there is a queue, one whose application acknowledgement is not disabled.
    x.rejectionMode =
        c->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE && (q == nullptr || !q->appAckDisabled);
    // An entry already handled goes straight back. It skips the epilogue as well, so no virtual
    // number is consumed a second time.
    if (e->handled) {
        out->entryReturned = 1;
        out->readConditionStateMask = c->readConditionStateMask;
        return 1;
    }
    commitSteps(&x);
    commitEpilogue(&x);
    return x.result;
}

int32_t PRESCstReaderCollator_messageKindToInstanceState(int32_t kind) noexcept
{
    switch (kind) {
    case 0: return PRES_INSTANCE_STATE_ALIVE;
    case PRES_CST_READER_COLLATOR_UNREGISTER:
    // An unregister outweighs a dispose here: the combined kind gives the no-writers state. An
    // unknown kind is logged and gives 0, which is none of the states.
    case PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER: return PRES_INSTANCE_STATE_NO_WRITERS;
    case PRES_CST_READER_COLLATOR_DISPOSE: return PRES_INSTANCE_STATE_DISPOSED;
    default: PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, nullptr, ORX_LOG_PRECONDITION_FAILURE); return 0;
    }
}

void PRESCstReaderCollator_removeEntrySamples(struct PRESCstReaderCollator *c, int32_t *removedCount,
                                              uint32_t *stateMask, uint32_t *queryFilterChanges, int32_t maxCount,
                                              struct PRESCstReaderCollatorEntry *e, int32_t floor,
                                              struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t removed = 0;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
    // Two limits apply: maxCount for this call and floor for what the whole instance keeps. With 5
    // queued, floor 3 and maxCount 4, two samples go. An entry without an instance loses none.
    while (n != nullptr && removed < maxCount && r != nullptr && r->queuedSampleCount > floor) {
        struct PRESCstReaderCollatorSample *s = commitSampleOf(n);
        n = VRAKInlineListNode_getNext(n);
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, queryFilterChanges, worker);
        commitAddCount(&c->statistics.replaced_dropped_sample_count, 1);
        ++removed;
    }
    // The emptied entry is removed too, so the caller must not use it after the call and must have
    // fetched its successor before.
    if (VRAKInlineList_getSize(&e->samples) == 0) {
        PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, queryFilterChanges, 0, worker);
    }
    // Added, not assigned, so callers can sum over several entries and must start the counter
    // themselves; makeRoomFromPolled depends on this.
    if (removedCount != nullptr) *removedCount += removed;
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
}

namespace {

int32_t makeRoomFromPolled(struct PRESCstReaderCollator *c, int32_t *removed, uint32_t *queryFilterChanges,
                           int32_t needed, int32_t floor, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorEntry *e = c->firstEntry;
    while (e != nullptr && *removed < needed) {
        // Read before the removal, which can take the entry out of the list.
        struct PRESCstReaderCollatorEntry *next = e->nextInCollator;
        if (e->hasData) {
            PRESCstReaderCollator_removeEntrySamples(c, removed, nullptr, queryFilterChanges, needed - *removed, e,
                                                     floor, worker);
        }
        e = next;
    }
    return *removed;
}

} // namespace

int32_t PRESCstReaderCollator_makeRoomForSamples(struct PRESCstReaderCollator *c, int32_t *removedCount,
                                                 uint32_t *stateMask, const struct PRESInstanceHandle *handle,
                                                 uint32_t *queryFilterChanges, int32_t needed,
                                                 int32_t removeAllFromOwnInstance, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t removed = 0;
    if (handle != nullptr && handle->length > 0) {
        struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, handle);
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k != nullptr ? k->registered : nullptr;
        struct VRAKInlineListNode *first = r != nullptr ? VRAKInlineList_getFirst(&r->entries) : nullptr;
        // Only the first entry of the instance is considered, and only if it holds data; an entry
        // that stands for a state change is left alone.
        if (r != nullptr && r->queuedSampleCount > 0 && first != nullptr &&
            reinterpret_cast<struct PRESCstReaderCollatorEntry *>(first)->hasData) {
            PRESCstReaderCollator_removeEntrySamples(
                c, &removed, nullptr, queryFilterChanges, removeAllFromOwnInstance ? needed : 1,
                reinterpret_cast<struct PRESCstReaderCollatorEntry *>(first), 0, worker);
        }
    }
    // The first pass leaves every instance one sample, the second takes those too. With 3 needed
    // and two instances of 2 samples, the first pass takes one from each and the second takes the
    // third.
    if (removed < needed) makeRoomFromPolled(c, &removed, queryFilterChanges, needed, 1, worker);
    if (removed < needed) makeRoomFromPolled(c, &removed, queryFilterChanges, needed, 0, worker);
    if (removedCount != nullptr) *removedCount += removed;
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
    // Samples removed stay removed even when too few were found and the result is 0.
    return removed == needed;
}
