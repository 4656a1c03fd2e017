/* Instance states, condition counts and destination order of the collator
 * (see CollatorState.h). */
#include "pres/collator/CollatorState.h"

#include <limits.h>
#include <string.h>

#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorTime.h"
#include "pres/collator/Collator_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {

// Keeps each instance's view and instance state in step with the counts, masks and lists built on
// it, and judges whether a sample is new enough by source timestamp.
// PRESCstReaderCollator_changeInstanceState drives a state change: condition counts move first,
// then statistics and the state list, and the new states are stored last because the earlier steps
// read the old ones. Invalid-data samples are filled, ordered, indexed and linked in that order,
// with the same timestamp tests as the newer-than functions. The collator's counts, lists and last
// accepted timestamps are shared without locking here, so callers must already be in the reader's
// exclusive area.
void incrementInstanceStatistics(struct PRESCstReaderCollator *c, int32_t state, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorCacheStatus *s = &c->statistics;
    int64_t *count = nullptr;
    int64_t *peak = nullptr;
    switch (state) {
    // State 0 belongs to no counter, so a change to it raises nothing and is not reported as
    // unknown here.
    case 0: return;
    case PRES_INSTANCE_STATE_ALIVE:
        count = &s->alive_instance_count;
        peak = &s->alive_instance_count_peak;
        break;
    case PRES_INSTANCE_STATE_DISPOSED:
        count = &s->disposed_instance_count;
        peak = &s->disposed_instance_count_peak;
        break;
    case PRES_INSTANCE_STATE_NO_WRITERS:
        count = &s->no_writers_instance_count;
        peak = &s->no_writers_instance_count_peak;
        break;
    default:
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, worker, ORX_LOG_PRECONDITION_FAILURE_s, "unknown instance state");
        return;
    }
    ++*count;
    const int32_t maxInstances = c->childProperty.instanceCount.maximal;
    // The peak follows the count only within the configured instance limit; a negative limit means
    // no bound. With maximal 5 and a peak of 5, a sixth instance raises the count to 6 and leaves
    // the peak at 5.
    if (*count > *peak && (maxInstances < 0 || maxInstances >= *count)) *peak = *count;
}

namespace {

/* One more instance in a combination; sets its mask bit from 0. */
void enterCombination(struct PRESCstReaderCollator *c, int32_t index) noexcept
{
    // An index outside the table is ignored rather than written. By the header's formula, i = 4, v
    // = 2 and s = 1 give 2 * (4 | 1) + 1 = 11, or 23 on a stream other than the live one, so the
    // shift below stays inside a 32-bit mask.
    if (index < 0 || index >= PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT) return;
    // The helper returns the count as it was before, so the bit is set just on the step from 0 to
    // 1.
    if (PRESCstReaderCollator_incConditionStateCount(&c->conditionStateCount[index]) == 0) {
        c->readConditionStateMask |= 1u << index;
    }
}

// Undoes one enterCombination. Going from 2 to 1 keeps the mask bit, going from 1 to 0 clears it,
// and a count already at 0 is left alone so that an unmatched leave cannot make it negative.
void leaveCombination(struct PRESCstReaderCollator *c, int32_t index) noexcept
{
    if (index < 0 || index >= PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT || c->conditionStateCount[index] <= 0) {
        return;
    }
    if (--c->conditionStateCount[index] == 0) c->readConditionStateMask &= ~(1u << index);
}

// Gives null for a state without a list. placeInStateList passes the result on unchecked, so it
// tests for alive or disposed before it calls this.
struct VRAKInlineList *stateList(struct PRESCstReaderCollator *c, int32_t state) noexcept
{
    switch (state) {
    case PRES_INSTANCE_STATE_ALIVE: return &c->aliveInstanceList;
    case PRES_INSTANCE_STATE_DISPOSED: return &c->disposedInstanceList;
    case PRES_INSTANCE_STATE_NO_WRITERS: return &c->noWritersInstanceList;
    default: return nullptr;
    }
}

// A node links into one list at a time, so it has to leave its present list before it is added
// elsewhere. An instance getting its first state is in no list yet, which shows as a null
// inlineList.
void leaveStateList(struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    if (k->node.inlineList != nullptr) VRAKInlineList_removeNodeEA(k->node.inlineList, &k->node);
}

/* The no-writers list stays ordered by stateChangeTime: insert after the last
 * instance that is not later, walking back from the end. */
void insertByChangeTime(struct VRAKInlineList *list, struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    struct VRAKInlineListNode *at = VRAKInlineList_getLast(list);
    // Stopping at an equal time keeps instances with the same time in order of insertion. With 10,
    // 20, 30 listed, a new 20 steps over 30, stops at the old 20 and goes in between them. The
    // cast relies on node being the first member of the keyed entry.
    while (at != nullptr &&
           ORXNtpTime_compare(&reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(at)->stateChangeTime,
                              &k->stateChangeTime) > 0) {
        at = VRAKInlineListNode_getPrev(at);
    }
    // Nothing left to stop at: the list is empty or every listed time is later, so the instance
    // becomes the first.
    if (at == nullptr) {
        VRAKInlineList_addNodeToFrontEA(list, &k->node);
    } else if (at->next == nullptr) {
        VRAKInlineList_addNodeToBackEA(list, &k->node);
    } else {
        VRAKInlineList_addNodeBeforeEA(list, &k->node, at->next);
    }
}

// Has to run while r still holds the old states, since they give the combination to leave. Read
// and not-read samples sit in different combinations, so an instance holding both moves in two of
// them.
void moveReadConditionCounts(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                             int32_t newView, int32_t newState) noexcept
{
    for (int32_t notRead = 0; notRead <= 1; ++notRead) {
        const int32_t held = notRead ? r->notReadEntryCount : r->readEntryCount;
        // The table counts instances, not samples: an instance with three not-read entries and no
        // read one moves a single count, and the read combination is not touched.
        if (held <= 0) continue;
        leaveCombination(c, conditionStateIndex(c, r->instanceState, r->viewState, notRead));
        enterCombination(c, conditionStateIndex(c, newState, newView, notRead));
    }
}

// Alive and disposed instances are appended to their lists, while a no-writers instance is sorted
// in by its change time. Another state is logged and leaves the instance in the list it was in.
void placeInStateList(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                      int32_t newState, const struct ORXNtpTime *time, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    if (newState == PRES_INSTANCE_STATE_ALIVE || newState == PRES_INSTANCE_STATE_DISPOSED) {
        if (time != nullptr) {
            PRESCstReaderCollator_moveInstanceToStateList(k, time, stateList(c, newState));
        } else {
            leaveStateList(k);
            VRAKInlineList_addNodeToBackEA(stateList(c, newState), &k->node);
        }
    } else if (newState == PRES_INSTANCE_STATE_NO_WRITERS) {
        // This branch does not use time: the instance is sorted by the stateChangeTime it already
        // carries. Clearing the flag keeps a later PRESCstReaderCollator_moveInstanceToStateList
        // from stamping it again for the same change.
        r->stateChangeTimePending = 0;
        leaveStateList(k);
        insertByChangeTime(&c->noWritersInstanceList, k);
    } else {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INVALID_s, "instance state");
    }
}

/* Compares with the last accepted timestamp and virtual GUID of a scope. */
int32_t isNewerThan(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                    const struct PRESCstReaderCollatorSample *s, const struct ORXNtpTime *receptionTime,
                    const struct ORXNtpTime *tolerance, const struct ORXNtpTime *lastTime,
                    const struct MIGRtpsGuid *lastGuid) noexcept
{
    // Three cases follow. With a last accepted time of 50, a sample stamped 49 is dropped, one
    // stamped 50 is decided by virtual GUID, and one stamped 51 goes straight to the tolerance
    // test.
    const int32_t order = ORXNtpTime_compare(&s->sourceTimestamp, lastTime);
    if (order < 0) {
        ++c->statistics.old_source_timestamp_dropped_sample_count;
        return 0;
    }
    if (order == 0) {
        const struct PRESCstReaderCollatorEntry *e = s->entry;
        if (e == nullptr || !e->orderingVirtualGuidValid) return 0;
        // On equal timestamps the lower GUID wins, so a sample whose GUID compares greater than
        // the last accepted one is dropped. An equal GUID passes, which lets one virtual writer
        // deliver several samples with the same timestamp.
        if (compareGuid(&e->orderingVirtualGuid, lastGuid) > 0) {
            ++c->statistics.old_source_timestamp_dropped_sample_count;
            char guid[PRES_READER_QUEUE_GUID_TEXT_SIZE];
            PRESReaderQueue_formatGuidForLog(guid, sizeof(guid), &s->sourceGuid);
            PRESCstReaderCollatorLog(ORX_LOG_BIT_LOCAL, nullptr, PRES_LOG_DROPPED_SAMPLE_BY_EQUAL_SOURCE_TIMESTAMP_sss,
                                     c->childProperty.topicName, c->childProperty.typeName, guid);
            return 0;
        }
    }
    return PRESCstReaderCollator_isNewerSample(c, q, s, receptionTime, tolerance);
}

void fillInvalidIdentity(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                         const struct PRESCstReaderCollatorInvalidDataSampleInfo *info) noexcept
{
    // A template entry decides the whole identity: its numbers and GUIDs are copied and the GUIDs
    // in info are not looked at.
    const struct PRESCstReaderCollatorEntry *t = info->templateEntry;
    if (t != nullptr) {
        e->sn = t->sn;
        e->virtualSn = t->virtualSn;
        e->firstSample.virtualSn = t->virtualSn;
        e->writerGuid = t->writerGuid;
        e->virtualWriterGuid = t->virtualWriterGuid;
        e->orderingVirtualGuid = t->orderingVirtualGuid;
        e->orderingVirtualGuidValid = 1;
        e->firstSample.sourceGuid = t->firstSample.sourceGuid;
        return;
    }
    // High -1 with low 0xFFFFFFFF is the value for "no sequence number", the same pair stIsNoSn
    // tests for in CollatorStore.cpp.
    e->sn.high = -1;
    e->sn.low = 0xFFFFFFFFu;
    e->virtualSn = e->sn;
    e->firstSample.virtualSn = e->sn;
    if (info->writerGuid != nullptr) {
        e->writerGuid = *info->writerGuid;
        e->firstSample.sourceGuid = *info->writerGuid;
    }
    // The ordering GUID is marked valid just when one was given, because isNewerThan may break a
    // timestamp tie with it only then.
    if (info->virtualWriterGuid != nullptr) {
        e->virtualWriterGuid = *info->virtualWriterGuid;
        e->orderingVirtualGuid = *info->virtualWriterGuid;
        e->orderingVirtualGuidValid = 1;
    }
    (void)c;
}

void fillInvalidHandle(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                       const struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    // An instance without a key hash gets a handle of kind none, and its hash bytes and length are
    // not written. Readers of the handle have to look at the kind first.
    if (k->keyHashLength <= 0) {
        e->instanceHandle.kind = PRES_INSTANCE_HANDLE_KIND_NONE;
        return;
    }
    memcpy(e->instanceHandle.keyHash, k->keyHash, sizeof(e->instanceHandle.keyHash));
    e->instanceHandle.length = k->keyHashLength;
    const int32_t xcdr2 = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0 &&
                          (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR) == 0;
    e->instanceHandle.kind = (xcdr2 ? PRES_INSTANCE_HANDLE_KIND_XCDR2 : PRES_INSTANCE_HANDLE_KIND_XCDR) +
                             (c->childProperty.forceMd5KeyHash ? 1 : 0);
}

/* Destination order for an invalid-data sample of a no-writers instance: a
 * rejected one keeps its place but loses its source timestamp. */
void orderInvalidSample(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                        struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    if (!s->hasSourceTimestamp || r->instanceState != PRES_INSTANCE_STATE_NO_WRITERS ||
        c->childProperty.destinationOrderKind != PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP) {
        return;
    }
    // Topic scope compares with the collator's last accepted sample, instance scope with the
    // instance's own. No remote writer queue is passed, so isNewerSample counts a tolerance drop
    // but does not log it.
    const int32_t accepted = c->childProperty.destinationOrderScope == PRES_CST_READER_COLLATOR_TOPIC_SCOPE
                                 ? PRESCstReaderCollator_isNewerTopic(c, nullptr, s, &e->receptionTimestamp,
                                                                      &c->childProperty.sourceTimestampTolerance)
                                 : PRESCstReaderCollator_isNewerInstance(c, nullptr, r, s, &e->receptionTimestamp,
                                                                         &c->childProperty.sourceTimestampTolerance);
    // Without its timestamp the sample is still linked, but linkInvalidEntry then leaves the last
    // accepted timestamps as they are, so a late state change cannot set them back.
    if (!accepted) s->hasSourceTimestamp = 0;
}

/* Links the invalid-data entry into its instance and the polled list and
 * counts it, as committal links an entry (it is not counted against
 * max_samples). */
void linkInvalidEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                      struct PRESCstReaderCollatorEntry *e) noexcept
{
    // The generation counts are a snapshot of the instance at this moment; they go in before the
    // entry is linked.
    e->disposedGenerationCount = r->disposedGenerationCount;
    e->noWritersGenerationCount = r->noWritersGenerationCount;
    linkCommittedEntry(c, r, e);
    // PRESCstReaderCollator_removeInvalidDataEntry finds the entry through this pointer.
    r->invalidDataEntry = e;
    const struct PRESCstReaderCollatorSample *s = &e->firstSample;
    // Both the collator's and the instance's records are moved on, whichever scope is configured.
    // Later samples are then compared with this one as with an ordinary accepted sample.
    if (s->hasSourceTimestamp) {
        struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
        c->lastSourceTimestamp = s->sourceTimestamp;
        c->lastVirtualWriterGuid = e->orderingVirtualGuid;
        k->lastSourceTimestamp = s->sourceTimestamp;
        k->persistedSourceTimestamp = s->sourceTimestamp;
        k->lastVirtualWriterGuid = e->orderingVirtualGuid;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

int32_t PRESCstReaderCollator_incConditionStateCount(int32_t *count) noexcept
{
    const int32_t previous = *count;
    // The count saturates, because adding 1 to INT32_MAX is signed overflow, which is undefined.
    if (previous == INT32_MAX) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                      "condition state count\n");
        return previous;
    }
    *count = previous + 1;
    return previous;
}

void PRESCstReaderCollator_addEntryToConditionCounts(struct PRESCstReaderCollator *c,
                                                     struct PRESCstReaderCollatorEntry *e) noexcept
{
    assertAreaHeld(c);
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    if (r == nullptr || VRAKInlineList_getSize(&e->samples) == 0) return;
    // The entry is counted even while the instance has no states yet;
    // PRESCstReaderCollator_changeInstanceState enters the combination later from this count. With
    // states set, the first not-read entry enters the combination and a second one changes just
    // notReadEntryCount.
    if (r->notReadEntryCount++ == 0 && r->instanceState != 0 && r->viewState != 0) {
        enterCombination(c, conditionStateIndex(c, r->instanceState, r->viewState, 1));
    }
}

void PRESCstReaderCollator_changeInstanceState(struct PRESCstReaderCollator *c,
                                               struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t newView,
                                               int32_t newState, uint32_t *queryFilterChanges,
                                               const struct ORXNtpTime *time, const char *context,
                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // Comes before any state is stored, since the query-condition counts are moved from the old
    // combination to the new one.
    moveInstanceInQueryConditionCounts(c, r, newView, newState, queryFilterChanges);
    if (r->viewState != 0 && r->instanceState != 0) {
        if (newView != 0 && newState != 0) {
            moveReadConditionCounts(c, r, newView, newState);
        } else {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILURE_TEMPLATE,
                                          "Illegal state change requested %s (ReadConditionCounts)", context);
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILURE_TEMPLATE,
                                          "Illegal state change requested %s (QueryConditionCounts)", context);
        }
    } else if (newView != 0 && newState != 0) {
        /* First states: entries committed before count from now on. */
        r->viewState = newView;
        r->instanceState = newState;
        if (r->readEntryCount > 0) enterCombination(c, conditionStateIndex(c, newState, newView, 0));
        if (r->notReadEntryCount > 0) enterCombination(c, conditionStateIndex(c, newState, newView, 1));
        // Set back to 0 so that the comparison below sees a change; otherwise an instance's first
        // state would reach neither the statistics nor a state list.
        r->instanceState = 0;
    }
    // A change of view state alone ends here: the statistics and the lists depend on the instance
    // state only.
    if (newState != r->instanceState) {
        PRESCstReaderCollator_decrementInstanceStatistics(c, r->instanceState, worker);
        incrementInstanceStatistics(c, newState, worker);
        placeInStateList(c, r, newState, time, worker);
    }
    r->viewState = newView;
    r->instanceState = newState;
}

void PRESCstReaderCollator_moveInstanceToStateList(struct PRESCstReaderCollatorKeyedEntry *k,
                                                   const struct ORXNtpTime *time, struct VRAKInlineList *list) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k->registered;
    // The pending flag is used up by one call. A second call for the same change returns here and
    // touches neither the stamp nor the lists.
    if (r == nullptr || !r->stateChangeTimePending) return;
    r->stateChangeTimePending = 0;
    k->stateChangeTime = *time;
    struct VRAKInlineListNode *last = VRAKInlineList_getLast(list);
    if (last != nullptr && last != &k->node) {
        const auto *tail = reinterpret_cast<const struct PRESCstReaderCollatorKeyedEntry *>(last);
        // Keeps the list ordered by time even when the given time runs behind it: with a tail
        // stamped 40 and a time of 35, the instance is stamped 40. The instance itself is left out
        // of the comparison when it is already the tail.
        if (ORXNtpTime_compare(&tail->stateChangeTime, time) > 0) k->stateChangeTime = tail->stateChangeTime;
    }
    leaveStateList(k);
    VRAKInlineList_addNodeToBackEA(list, &k->node);
    // Moving the instance to the end of its writers' lists keeps those in the same order of
    // change. The loop walks the instance's own writer entries and relinks other nodes, so its
    // next pointers stay valid.
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        struct PRESCstReaderCollatorRemoteWriterInstance *ri = w->remoteWriterInstance;
        if (ri == nullptr || ri->node.inlineList == nullptr) continue;
        struct VRAKInlineList *queueList = ri->node.inlineList;
        VRAKInlineList_removeNodeEA(queueList, &ri->node);
        VRAKInlineList_addNodeToBackEA(queueList, &ri->node);
    }
}

void PRESCstReaderCollator_addInvalidDataSample(struct PRESCstReaderCollator *c, int32_t *added,
                                                struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                const struct PRESCstReaderCollatorInvalidDataSampleInfo *info,
                                                uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    *added = 0;
    // With the generate setting off, a no-writers instance gets no sample; *added stays 0 and
    // nothing is logged.
    if (!c->childProperty.generateNotAliveNoWritersSample && r->instanceState == PRES_INSTANCE_STATE_NO_WRITERS) {
        return;
    }
    int32_t reason = 0;
    struct PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c, &reason, 1, 0, 0, 0, 0, worker);
    if (e == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        return;
    }
    fillInvalidHandle(c, e, r->keyedEntry);
    fillInvalidIdentity(c, e, info);
    e->receptionTimestamp = *info->receptionTime;
    e->arrivalTime = *info->arrivalTime;
    if (info->sourceTimestamp != nullptr) {
        e->firstSample.sourceTimestamp = *info->sourceTimestamp;
        e->firstSample.hasSourceTimestamp = 1;
    }
    // Needs the identity and reception time filled in above, because the tests read the entry's
    // ordering GUID and compare with the reception time.
    orderInvalidSample(c, r, e);
    // Indexing comes before linking, so on failure the entry just goes back: the instance, the
    // counts and the last timestamps have not seen it yet.
    if (c->indexManager != nullptr && !PRESCstReaderCollator_addEntryToIndexManager(c->indexManager, e, worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ADD_FAILURE_s, "index sample");
        PRESCstReaderCollator_returnCollatorEntry(c, e, worker);
        return;
    }
    linkInvalidEntry(c, r, e);
    admitInvalidSampleToQueryConditions(c, r, e, queryFilterChanges);
    *added = 1;
}

void PRESCstReaderCollator_removeInvalidDataEntry(struct PRESCstReaderCollator *c,
                                                  struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                  uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorEntry *e = r->invalidDataEntry;
    if (e == nullptr) return;
    // Cleared before the removal, so the instance does not point to an entry that is being taken
    // apart.
    r->invalidDataEntry = nullptr;
    PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, queryFilterChanges, 0, worker);
}

int32_t PRESCstReaderCollator_isNewerSample(struct PRESCstReaderCollator *c,
                                            struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                            const struct PRESCstReaderCollatorSample *s,
                                            const struct ORXNtpTime *receptionTime,
                                            const struct ORXNtpTime *tolerance) noexcept
{
    struct ORXNtpTime earliest;
    PRESCstReaderCollatorTime_combine(&earliest, &s->sourceTimestamp, tolerance, 1,
                                      PRES_CST_READER_COLLATOR_TIME_CLAMP);
    // The reception time must be strictly later than the bound made from the source timestamp and
    // the tolerance; an equal time is rejected and counted. The clamp mode is asked for because
    // the combined time may leave the representable range.
    if (ORXNtpTime_compare(receptionTime, &earliest) > 0) return 1;
    ++c->statistics.tolerance_source_timestamp_dropped_sample_count;
    // The flag in the queue limits the warning to one per remote writer, while the statistics
    // count each drop. Without a queue there is nowhere to remember it, so nothing is logged.
    if (q != nullptr && !q->toleranceDropLogged) {
        char guid[PRES_READER_QUEUE_GUID_TEXT_SIZE];
        char source[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 16];
        char received[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN + 16];
        PRESReaderQueue_formatGuidForLog(guid, sizeof(guid), &s->sourceGuid);
        // A time that cannot be formatted is logged as empty text instead of whatever the buffer
        // held.
        if (!ORXOsapiUtility_getUtcTimeForLogging(source, sizeof(source), &s->sourceTimestamp)) source[0] = '\0';
        if (!ORXOsapiUtility_getUtcTimeForLogging(received, sizeof(received), receptionTime)) received[0] = '\0';
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, nullptr, PRES_LOG_DROPPED_SAMPLE_BY_SOURCE_TIMESTAMP_ssss,
                                 c->childProperty.topicName, c->childProperty.typeName, guid, source, received);
        q->toleranceDropLogged = 1;
    }
    return 0;
}

int32_t PRESCstReaderCollator_isNewerTopic(struct PRESCstReaderCollator *c,
                                           struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                           const struct PRESCstReaderCollatorSample *s,
                                           const struct ORXNtpTime *receptionTime,
                                           const struct ORXNtpTime *tolerance) noexcept
{
    return isNewerThan(c, q, s, receptionTime, tolerance, &c->lastSourceTimestamp, &c->lastVirtualWriterGuid);
}

int32_t PRESCstReaderCollator_isNewerInstance(struct PRESCstReaderCollator *c,
                                              struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                              const struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                              const struct PRESCstReaderCollatorSample *s,
                                              const struct ORXNtpTime *receptionTime,
                                              const struct ORXNtpTime *tolerance) noexcept
{
    const struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    return isNewerThan(c, q, s, receptionTime, tolerance, &k->lastSourceTimestamp, &k->lastVirtualWriterGuid);
}

} // extern "C"
