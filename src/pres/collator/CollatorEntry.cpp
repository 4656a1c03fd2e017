/* Entries and samples of the collator.
 *
 * Records: an entry comes from entryPool and holds its samples in `samples`:
 * the embedded firstSample for a plain DATA, records of samplePool for a
 * batch. User data comes from the type plug-in (or is the collator's shared
 * sample) and goes back to it when the sample is returned.
 *
 * Counts per sample: the entry's sample list, the collator's
 * entryListSampleCount, the instance's sampleCount and, for a counted entry,
 * the instance's limitedSampleCount and queuedSampleCount and the collator's
 * countedSampleCount and heldSampleCount. A sample leaves the list counts when
 * it is detached and the others when it is given back, which for a sample on
 * loan happens when the loan ends.
 *
 * Lifecycle of an entry: getCollatorEntry -> filled by intake -> committed
 * (linkCommittedEntry) -> removeCollatorEntry (unlinked, samples detached)
 * -> returnCollatorEntry. All under the reader's exclusive area.
 */
#include "pres/collator/CollatorEntry.h"

#include <string.h>

#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {

// The cast holds only while `node` is the first member of the sample record. Moving it would make
// each walk over a sample list return wrong addresses.
struct PRESCstReaderCollatorSample *sampleOf(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorSample *>(node);
}

// Works for both kinds of sample: the one embedded in the entry and a record fresh from
// samplePool, whose memory may hold an earlier sample's values. The clearing stops at ackRecords,
// so a member added behind that array is not cleared here and needs its own assignment.
void initializeSample(struct PRESCstReaderCollatorSample *s, struct PRESCstReaderCollatorEntry *entry) noexcept
{
    /* The acknowledgement records are read only below their count. */
    memset(s, 0, offsetof(struct PRESCstReaderCollatorSample, ackRecords));
    s->ackRecordCount = 0;
    s->persisted = 0;
    s->sampleState = PRES_SAMPLE_STATE_NOT_READ;
    // High -1 with low 0xFFFFFFFF is the "no number" value used for sequence numbers throughout
    // these records. The virtual and the related-writer number are copied from it, so all three
    // start unset.
    s->physicalSn.high = -1;
    s->physicalSn.low = 0xFFFFFFFFu;
    s->virtualSn = s->physicalSn;
    VRAKInlineList_init(&s->filterMemberNodes);
    s->entry = entry;
    s->relatedOriginalWriterSn = s->physicalSn;
}

namespace {

/* User data of the embedded sample; 0 (reason 2, logged) on failure. */
int32_t giveUserData(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e, int32_t hasData,
                     int32_t hasKey, int32_t allocateUserData, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    if (hasData || hasKey) {
        // Without allocation userData stays null while the data or key flag is still set.
        // returnUserData tests the pointer as well as the flags, so such a sample is never passed
        // to the plug-in.
        if (allocateUserData) {
            const struct PRESTypePlugin *plugin = c->base.typePlugin;
            s->userData = plugin->getSample != nullptr
                              ? plugin->getSample(c->typePluginEndpointData, &s->userDataBuffer)
                              : nullptr;
            if (s->userData == nullptr) {
                PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "userData");
                return 0;
            }
        }
        if (hasData) {
            s->hasData = 1;
            e->hasData = 1;
        } else {
            s->keyOnly = 1;
            e->hasKey = 1;
            e->hasData = 0;
        }
        return 1;
    }
    if (c->sharedUserData == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "shared userData");
        return 0;
    }
    // Neither hasData nor keyOnly is set on the sample here. That is how returnUserData later
    // knows that the buffer is shared and must not go back to the plug-in.
    s->userData = c->sharedUserData;
    e->hasData = 0;
    return 1;
}

/* What a DATA's inline QoS fills: "not sent" before it is read. */
void resetReceivedFields(struct PRESCstReaderCollatorEntry *e) noexcept
{
    const struct VRAKSequenceNumber none = {-1, 0xFFFFFFFFu};
    e->virtualSn = none;
    e->ownershipStrength = 0;
    e->messageKind = 0;
    e->discarded = 0;
    e->relevant = 1;
    e->groupCoherentSetSn = none;
    e->endGroupCoherentSetSn = none;
    e->endCoherentSetSn = none;
    e->endCoherentSetSampleCount = -1;
    memset(&e->relatedOriginalWriterGuid, 0, sizeof(e->relatedOriginalWriterGuid));
    e->relatedOriginalWriterSn = none;
    e->filterSignatureResult = 0;
    e->inlineQosFlags = 0;
    memset(&e->relatedReaderGuid, 0, sizeof(e->relatedReaderGuid));
    memset(&e->relatedSourceGuid, 0, sizeof(e->relatedSourceGuid));
    memset(&e->sourceGuid, 0, sizeof(e->sourceGuid));
    e->vendorStatusFlags = 0;
    e->topicQuerySampleCount = -1;
    e->vendorParameterValues[0] = 0;
    e->vendorParameterValues[1] = 0;
    e->inlineOwnershipStrength = 0;
    ORXNtpTime_setInfinite(&e->latencyBudget);
    ORXNtpTime_setInfinite(&e->deadline);
    e->filterResult = 0;
    e->encapsulationId = 0;
    e->queryConditionGeneration = 0;
    e->instanceCache = nullptr;
}

// Leaves hasData, hasKey, counted, the sample list and the embedded sample alone, because
// getCollatorEntry has filled some of them before this call. receptionSn is not set either;
// linkCommittedEntry assigns it.
void resetEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept
{
    // A cleared node has a null inlineList, which is how unlinkEntry sees that the entry is in no
    // instance list. The cleared groupSampleNode further down serves joinGroupSampleList and
    // leaveGroupSampleList in the same way.
    memset(&e->node, 0, sizeof(e->node));
    e->sn.high = 0;
    e->sn.low = 0;
    e->batchIndex = 0;
    e->coherentSetSn.high = -1;
    e->coherentSetSn.low = 0xFFFFFFFFu;
    e->coherentSetState = 0;
    ORXNtpTime_setInfinite(&e->lifespan);
    ORXNtpTime_setInfinite(&e->expirationTime);
    ORXNtpTime_setZero(&e->receptionTimestamp);
    ORXNtpTime_setZero(&e->arrivalTime);
    memset(&e->instanceHandle, 0, sizeof(e->instanceHandle));
    memset(&e->secondaryInstanceHandle, 0, sizeof(e->secondaryInstanceHandle));
    // Must follow the clearing of both handles, which would otherwise reset the lengths to 0.
    e->instanceHandle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    e->secondaryInstanceHandle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    memset(&e->writerGuid, 0, sizeof(e->writerGuid));
    memset(&e->virtualWriterGuid, 0, sizeof(e->virtualWriterGuid));
    memset(&e->orderingVirtualGuid, 0, sizeof(e->orderingVirtualGuid));
    e->orderingVirtualGuidValid = 0;
    e->virtualWriter = nullptr;
    e->instanceVirtualWriterEntry = nullptr;
    e->readSampleCount = 0;
    e->disposedGenerationCount = 0;
    e->noWritersGenerationCount = 0;
    e->loanedSampleCount = 0;
    e->unlinked = 0;
    e->autoAcknowledge = 0;
    e->signature = nullptr;
    memset(&e->virtualReaderNode, 0, sizeof(e->virtualReaderNode));
    memset(&e->groupSampleNode, 0, sizeof(e->groupSampleNode));
    e->groupSampleState = 0;
    e->instance = nullptr;
    e->nextInCollator = nullptr;
    e->prevInCollator = nullptr;
    e->remoteWriterQueue = nullptr;
    e->collator = c;
    e->readerRecord = c->readerRecord;
    resetReceivedFields(e);
    e->handled = 0;
}

/* Adds to a returned-sample count unless it would overflow. */
void addReturned(int32_t *count, int32_t n, struct VRAKWorker *worker) noexcept
{
    if (count == nullptr || n == 0) return;
    if (*count > INT32_MAX - n) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                      "releasedSampleCount\n");
        return;
    }
    *count += n;
}

// The 64-bit counterpart of addReturned, for unread samples that are dropped: a null counter or a
// zero amount does nothing, and an amount that does not fit is logged and left out whole.
void addUnreadDropped(int64_t *count, int64_t n, struct VRAKWorker *worker) noexcept
{
    if (count == nullptr || n == 0) return;
    if (*count > INT64_MAX - n) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                      "numNotReadSamplesRemoved\n");
        return;
    }
    *count += n;
}

/* The first part of removing an entry: out of its instance and the polled list. */
void unlinkEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    // An instance pointer alone does not prove membership, so the node's own list is compared.
    // Removing a node from a list it is not in would corrupt that list.
    if (instance != nullptr && e->node.inlineList == &instance->entries) {
        // Moved on while the entry is still linked, since its successor is taken from its own
        // node. Otherwise the instance would go on pointing at an entry that is about to return to
        // the pool.
        if (instance->firstUnreadEntry == e) {
            instance->firstUnreadEntry = reinterpret_cast<struct PRESCstReaderCollatorEntry *>(e->node.next);
        }
        VRAKInlineList_removeNodeEA(&instance->entries, &e->node);
        // An instance with no entries left also leaves the collator's list of non-empty instances.
        // The inlineList test covers an instance that is not in that list at this moment.
        if (VRAKInlineList_getSize(&instance->entries) == 0 && instance->node.inlineList != nullptr) {
            VRAKInlineList_removeNodeEA(&c->nonEmptyInstanceList, &instance->node);
        }
        if (!e->hasData && instance->invalidDataEntry == e) {
            instance->invalidDataEntry = nullptr;
        }
    }
    // Has to come before nextInCollator is cleared below, as that link supplies the new value.
    if (c->firstUnreadEntry == e) {
        c->firstUnreadEntry = e->nextInCollator;
    }
    // An entry is in the polled list if it has a predecessor or is the head. Without this test an
    // uncommitted entry, with both links null, would be taken for a sole element and would set
    // firstEntry and lastEntry to null, losing the whole list.
    if (e->prevInCollator != nullptr || c->firstEntry == e) {
        if (e->prevInCollator != nullptr) {
            e->prevInCollator->nextInCollator = e->nextInCollator;
        } else {
            c->firstEntry = e->nextInCollator;
        }
        if (e->nextInCollator != nullptr) {
            e->nextInCollator->prevInCollator = e->prevInCollator;
        } else {
            c->lastEntry = e->prevInCollator;
        }
    }
    e->nextInCollator = nullptr;
    e->prevInCollator = nullptr;
    leaveGroupSampleList(c, e);
    // removeCollatorEntry tests this flag, so calling it again for an entry that waits for a loan
    // to end does not unlink it twice.
    e->unlinked = 1;
}

/* What the indexes see of a sample: the same identity at every call, the
 * states as they are now. */
void fillIndexView(struct PRESReaderQueueIndexSampleView *v, const struct PRESCstReaderCollatorSample *s) noexcept
{
    const struct PRESCstReaderCollatorEntry *e = s->entry;
    memset(v, 0, sizeof(*v));
    v->sampleState = s->sampleState;
    if (e->instance != nullptr) {
        v->viewState = e->instance->viewState;
        v->instanceState = e->instance->instanceState;
    }
    v->writerGuid = e->writerGuid;
    v->publicationSequenceNumber = s->physicalSn;
    memcpy(v->instanceHandle, e->instanceHandle.keyHash, sizeof(v->instanceHandle));
    v->sourceTimestamp = s->sourceTimestamp;
    v->receptionTimestamp = e->receptionTimestamp;
    v->userSample = s->userData;
    v->receptionSequenceNumber = e->receptionSn;
    v->writerSequenceNumber = s->physicalSn;
}

// Runs before the samples are returned, because the index finds each sample by a view built from
// fields that the return clears or hands back to a pool.
void removeSamplesFromIndexes(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (c->indexManager == nullptr) return;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        PRESCstReaderCollator_removeSampleFromIndexManager(c->indexManager, sampleOf(n));
    }
}

/* Removing an entry none of whose samples is on loan: every sample at once. */
void removeWholeEntry(struct PRESCstReaderCollator *c, int32_t *returnedCount, int64_t *unreadDropCounter,
                      struct PRESCstReaderCollatorEntry *e, int32_t autopurge, struct VRAKWorker *worker) noexcept
{
    // Kept in a local because the entry is back in its pool by the time the purge needs the
    // instance. For the same reason every use of e->counted comes before the return.
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    const int32_t n = VRAKInlineList_getSize(&e->samples);
    const int32_t unread = n - e->readSampleCount;
    if (unread > 0) leaveEntryCount(c, instance, 1);
    if (e->readSampleCount > 0) leaveEntryCount(c, instance, 0);
    c->entryListSampleCount -= n;
    addUnreadDropped(unreadDropCounter, unread, worker);
    removeSamplesFromIndexes(c, e);
    addReturned(returnedCount, n, worker);
    if (instance != nullptr) {
        instance->sampleCount -= n;
        if (e->counted) {
            instance->queuedSampleCount -= n;
            instance->limitedSampleCount -= n;
        }
    }
    if (e->counted) {
        c->heldSampleCount -= n;
    }
    /* The instance is purged only after the entry is given back, so that an
     * instance removed by the purge no longer owns anything of it. */
    PRESCstReaderCollator_returnCollatorEntry(c, e, worker);
    if (autopurge && instance != nullptr) {
        PRESCstReaderCollator_autoPurgeInstance(
            c, instance, PRES_CST_READER_COLLATOR_PURGE_DISPOSED | PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS, worker);
    }
}

// Only a sample marked as data or key owns its buffer; the others carry the shared user data, or
// none. Both pointers are cleared afterwards, so a second call for the same sample gives nothing
// back twice.
void returnUserData(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorSample *s) noexcept
{
    if ((s->hasData || s->keyOnly) && s->userData != nullptr && c->base.typePlugin->returnSample != nullptr) {
        c->base.typePlugin->returnSample(c->typePluginEndpointData, s->userData, s->userDataBuffer);
    }
    s->userData = nullptr;
    s->userDataBuffer = nullptr;
}

// Strictly later: equal times give 0, so pruneAndUpdate treats an entry whose expiration equals
// the current time as expired.
int32_t isAfter(const struct ORXNtpTime *a, const struct ORXNtpTime *b) noexcept
{
    return ORXNtpTime_compare(a, b) > 0;
}

// With an arrival at 100 s and a lifespan of 20 s the entry expires at 120 s. Both inputs must be
// set before the call, and a later change of the lifespan needs a new call.
void computeExpiration(struct PRESCstReaderCollatorEntry *e) noexcept
{
    /* The lifespan runs from the entry's arrival; an infinite lifespan or a
     * sum past the clock's range is infinite. */
    ORXNtpTime_add(&e->expirationTime, &e->arrivalTime, &e->lifespan);
}

// `words` are four 32-bit values, each compared with four hash bytes taken most significant first,
// so the bytes 01 02 03 04 match the word 0x01020304 on a host of either byte order. An entry
// without an instance matches no key.
int32_t keyHashEquals(const struct PRESCstReaderCollatorEntry *e, const uint32_t *words) noexcept
{
    if (e->instance == nullptr) return 0;
    const uint8_t *h = e->instance->keyedEntry->keyHash;
    for (int i = 0; i < 4; ++i) {
        uint32_t w = ((uint32_t)h[4 * i] << 24) | ((uint32_t)h[4 * i + 1] << 16) | ((uint32_t)h[4 * i + 2] << 8) |
                     (uint32_t)h[4 * i + 3];
        if (w != words[i]) return 0;
    }
    return 1;
}

int32_t guidEquals(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    return a->hostId == b->hostId && a->appId == b->appId && a->instanceId == b->instanceId &&
           a->objectId == b->objectId;
}

/* Modes 2 and 4: the not-alive time of the instance plus the new delay. */
void updateNotAliveExpiration(struct PRESCstReaderCollatorEntry *e, const struct ORXNtpTime *delay) noexcept
{
    struct ORXNtpTime candidate;
    ORXNtpTime_add(&candidate, &e->instance->notAliveTime, delay);
    // For an entry with data the delay can only bring the expiration forward, while one without
    // data takes the new time in any case. With a not-alive time of 100 s and a delay of 30 s the
    // candidate is 130 s: data due at 120 s keeps 120, data due at 200 s moves to 130, and an
    // entry without data gets 130.
    if (!e->hasData || ORXNtpTime_compare(&candidate, &e->expirationTime) < 0) {
        e->expirationTime = candidate;
    }
}

/* Recomputes an unexpired entry's expiration by mode; 1 when it applies to
 * the entry. */
void updateExpiration(struct PRESCstReaderCollatorEntry *e, const void *key, int32_t mode,
                      const struct ORXNtpTime *newTime) noexcept
{
    switch (mode) {
    case PRES_CST_READER_COLLATOR_PRUNE_WRITER_LIFESPAN:
        // The key is a writer GUID in this mode but a key hash in the others, so mode and key type
        // must agree: the pointer is untyped and nothing here can detect a mix-up.
        if (key != nullptr && guidEquals(&e->writerGuid, static_cast<const struct MIGRtpsGuid *>(key))) {
            // The new lifespan is stored for entries without data too, but their expiration does
            // not follow from it and is left as it is.
            e->lifespan = *newTime;
            if (e->hasData) computeExpiration(e);
        }
        break;
    case PRES_CST_READER_COLLATOR_PRUNE_INSTANCE:
        // Puts the entries of one instance back on their ordinary expiration: data returns to
        // arrival plus lifespan, which undoes a shorter not-alive delay, and an entry without data
        // no longer expires.
        if (key != nullptr && keyHashEquals(e, static_cast<const uint32_t *>(key))) {
            if (e->hasData) {
                computeExpiration(e);
            } else {
                ORXNtpTime_setInfinite(&e->expirationTime);
            }
        }
        break;
    case PRES_CST_READER_COLLATOR_PRUNE_DISPOSED:
    case PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS:
        // The mode constants double as instance state values here, so the two sets must stay
        // equal. A null key selects every instance in that state; otherwise the key hash must
        // match as well.
        if (e->instance != nullptr && e->instance->instanceState == mode &&
            (key == nullptr || keyHashEquals(e, static_cast<const uint32_t *>(key)))) {
            updateNotAliveExpiration(e, newTime);
        }
        break;
    default: break;
    }
}

} // namespace

/* One entry fewer with a sample in that state: at 0 the read-condition count
 * of the instance's states goes down too. */
void leaveEntryCount(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                     int32_t notRead) noexcept
{
    if (instance == nullptr) return;
    int32_t *count = notRead ? &instance->notReadEntryCount : &instance->readEntryCount;
    if (*count <= 0) return;
    if (--*count == 0) {
        decrementConditionState(c, instance, notRead);
    }
}

// Mirror of leaveEntryCount, but the instance must not be null here.
void enterEntryCount(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                     int32_t notRead) noexcept
{
    int32_t *count = notRead ? &instance->notReadEntryCount : &instance->readEntryCount;
    // Only the step from 0 to 1 matters to read conditions, so a second entry of the same kind
    // just raises the count. The increment sits in the first operand, so it takes place even when
    // a state is still 0 and no condition index can be formed.
    if ((*count)++ != 0 || instance->instanceState == 0 || instance->viewState == 0) return;
    int32_t i = conditionStateIndex(c, instance->instanceState, instance->viewState, notRead);
    // conditionStateCount holds how many instances stand behind each combination of states. Bit i
    // of the mask is set when the first one arrives; for index 3 that is the value 8.
    if (i >= 0 && i < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT && c->conditionStateCount[i]++ == 0) {
        c->readConditionStateMask |= 1u << i;
    }
}

// For a change of state of one sample that is already indexed. updateInstanceInIndexManager does
// the same for all samples of an instance.
void updateSampleInIndexManager(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorSample *s) noexcept
{
    if (c->indexManager == nullptr) return;
    struct PRESReaderQueueIndexSampleView view;
    fillIndexView(&view, s);
    PRESReaderQueueIndexManager_updateSample(c->indexManager, &view);
}

// Second half of removing a single sample, once it is out of the entry's list and no loan holds
// it. It ends the counts that a loan keeps up: sampleCount, limitedSampleCount, countedSampleCount
// and heldSampleCount. The sample must not be used after the call, since it may be back in its
// pool; the entry itself is not given back here.
void returnDetachedSample(struct PRESCstReaderCollator *c, int32_t *returnedCount, struct PRESCstReaderCollatorEntry *e,
                          struct PRESCstReaderCollatorSample *s, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    addReturned(returnedCount, 1, worker);
    PRESCstReaderCollator_returnCollatorSample(c, e, s, worker);
    if (instance != nullptr) {
        --instance->sampleCount;
        if (e->counted) --instance->limitedSampleCount;
    }
    if (e->counted) {
        addCountedSamples(c, -1);
        --c->heldSampleCount;
    }
}

// The samples must all be in the entry's list and readSampleCount must be final, because n and the
// read state are taken once and drive every count below. countedSampleCount does not change, as
// each sample was counted when it was obtained.
void linkCommittedEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                        struct PRESCstReaderCollatorEntry *e) noexcept
{
    const int32_t n = VRAKInlineList_getSize(&e->samples);
    int32_t reason = 0;
    PRESCstReaderCollator_addEntryToInstance(c, &reason, instance, e, 0, nullptr);
    e->instance = instance;
    e->receptionSn = c->nextEntryReceptionSn;
    // The entry takes the current number and the counter then moves on. When low wraps from
    // 0xFFFFFFFF to 0 the carry goes into high, so the numbers keep rising in commit order.
    if (++c->nextEntryReceptionSn.low == 0) ++c->nextEntryReceptionSn.high;
    e->prevInCollator = c->lastEntry;
    e->nextInCollator = nullptr;
    if (c->lastEntry != nullptr) {
        c->lastEntry->nextInCollator = e;
    } else {
        c->firstEntry = e;
    }
    c->lastEntry = e;
    joinGroupSampleList(c, instance, e);
    // Entries are appended at the end of the polled list, so an unread entry already noted stays
    // the first. An entry whose samples are all read, such as 4 of 4, is not noted.
    if (c->firstUnreadEntry == nullptr && e->readSampleCount < n) c->firstUnreadEntry = e;
    if (instance->firstUnreadEntry == nullptr && e->readSampleCount < n) instance->firstUnreadEntry = e;
    c->entryListSampleCount += n;
    instance->sampleCount += n;
    if (e->counted) {
        instance->limitedSampleCount += n;
        instance->queuedSampleCount += n;
        c->heldSampleCount += n;
    }
    // Both calls can apply to one entry: with 4 samples of which 1 is read, it counts once as not
    // read and once as read. An entry without samples enters neither count.
    if (e->readSampleCount < n) enterEntryCount(c, instance, 1);
    if (e->readSampleCount > 0) enterEntryCount(c, instance, 0);
}

// Takes one sample for a batch entry and appends it, so list order is the order of the calls. On
// failure it returns null with the reason set, and the entry keeps the samples it already had.
struct PRESCstReaderCollatorSample *addBatchSample(struct PRESCstReaderCollator *c,
                                                   struct PRESCstReaderCollatorEntry *e, int32_t *reason,
                                                   struct VRAKWorker *worker) noexcept
{
    // A negative maxSamples means no limit. With a limit of 10, a count of 9 lets one more sample
    // in and a count of 10 refuses it. Entries that are not counted skip the test.
    if (e->counted && c->maxSamples >= 0 && c->countedSampleCount >= c->maxSamples) {
        *reason = PRES_CST_READER_COLLATOR_REASON_LIMIT;
        return nullptr;
    }
    auto *s = static_cast<struct PRESCstReaderCollatorSample *>(VRAKFastBufferPool_getBuffer(c->samplePool));
    if (s == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "sample");
        *reason = PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES;
        return nullptr;
    }
    initializeSample(s, e);
    // The sample starts on the shared user data with hasData and keyOnly at 0, so returnUserData
    // does not pass that buffer to the plug-in.
    s->userData = c->sharedUserData;
    VRAKInlineList_addNodeToBackEA(&e->samples, &s->node);
    // Counted only once the sample is linked, so the failure paths above have nothing to take
    // back. returnCollatorEntry and returnDetachedSample undo it.
    if (e->counted) addCountedSamples(c, 1);
    return s;
}

/* With group access scope a committed entry joins the group's ordered
 * sample list behind every sample committed before it by any reader of
 * the group. */
void joinGroupSampleList(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance,
                         struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (c->virtualWriterList == nullptr || c->childProperty.accessScope < PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP) {
        return;
    }
    struct PRESReaderQueueGroupSampleNode *node = &e->groupSampleNode;
    // A node that is already in a list is left alone, as linking it twice would break the list.
    if (node->node.inlineList != nullptr) return;
    // The group list sees one state for the whole entry: not read while at least one sample is
    // unread, otherwise read.
    e->groupSampleState =
        e->readSampleCount < VRAKInlineList_getSize(&e->samples) ? PRES_SAMPLE_STATE_NOT_READ : PRES_SAMPLE_STATE_READ;
    node->reader = c;
    node->queue = c;
    node->entry = e;
    // The node stores pointers, not values, so later state changes of the entry and the instance
    // show through without an update. In return the entry has to leave the group list before it or
    // its instance is freed, which unlinkEntry takes care of.
    node->sampleState = &e->groupSampleState;
    node->viewState = &instance->viewState;
    node->instanceState = &instance->instanceState;
    PRESReaderQueueVirtualReader_addSampleEntry(&c->virtualWriterList->groupSampleList, node);
}

// Harmless for an entry that never joined, because its node has a null inlineList.
void leaveGroupSampleList(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (e->groupSampleNode.node.inlineList == nullptr || c->virtualWriterList == nullptr) return;
    PRESReaderQueueVirtualReader_removeSampleEntry(&c->virtualWriterList->groupSampleList, &e->groupSampleNode);
}

// Marks the entry as a whole, whatever the states of its samples, so it fits only once none is
// left unread. The state is written first because the list's node points at it.
void markGroupSampleRead(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (e->groupSampleNode.node.inlineList == nullptr || c->virtualWriterList == nullptr) return;
    e->groupSampleState = PRES_SAMPLE_STATE_READ;
    PRESReaderQueueGroupSampleList_markRead(&c->virtualWriterList->groupSampleList, &e->groupSampleNode);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

// Hands out an entry that belongs to no list yet; the caller fills it and then commits it or gives
// it back. With withFirstSample the embedded sample is ready and linked; otherwise the list is
// empty and addBatchSample fills it. On null, *reason tells the limit from exhausted resources.
struct PRESCstReaderCollatorEntry *PRESCstReaderCollator_getCollatorEntry(struct PRESCstReaderCollator *c,
                                                                          int32_t *reason, int32_t withFirstSample,
                                                                          int32_t hasData, int32_t hasKey,
                                                                          int32_t allocateUserData, int32_t counted,
                                                                          struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    *reason = 0;
    // Also tested for an entry without a first sample, though that one takes no place itself: at a
    // full limit a batch is refused before it uses an entry.
    if (counted && c->maxSamples >= 0 && c->countedSampleCount >= c->maxSamples) {
        *reason = PRES_CST_READER_COLLATOR_REASON_LIMIT;
        return nullptr;
    }
    auto *e = static_cast<struct PRESCstReaderCollatorEntry *>(VRAKFastBufferPool_getBuffer(c->entryPool));
    if (e == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        *reason = PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES;
        return nullptr;
    }
    VRAKInlineList_init(&e->samples);
    // These flags come from a reused buffer and have to be cleared before giveUserData, which sets
    // only those that apply.
    e->hasData = 0;
    e->hasKey = 0;
    e->counted = 0;
    if (withFirstSample) {
        initializeSample(&e->firstSample, e);
        if (!giveUserData(c, e, hasData, hasKey, allocateUserData, worker)) {
            // The sample is not linked and not counted yet, so the entry's buffer is all there is
            // to give back.
            VRAKFastBufferPool_returnBuffer(c->entryPool, e);
            *reason = PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES;
            return nullptr;
        }
        VRAKInlineList_addNodeToBackEA(&e->samples, &e->firstSample.node);
    } else {
        memset(&e->firstSample, 0, sizeof(e->firstSample));
    }
    // Comes after giveUserData so that a failure there skips the reset; it keeps the flags and the
    // sample set above.
    resetEntry(c, e);
    e->counted = counted ? 1 : 0;
    if (counted && withFirstSample) {
        addCountedSamples(c, 1);
    }
    return e;
}

// Takes one sample out of a committed entry. Conditions and indexes are told first, while the
// sample still has its state, its user data and its place in the list. The entry stays allocated
// even when this was its last sample.
void PRESCstReaderCollator_removeCollatorSample(struct PRESCstReaderCollator *c, int32_t *returnedCount,
                                                int64_t *unreadDropCounter, struct PRESCstReaderCollatorEntry *e,
                                                struct PRESCstReaderCollatorSample *s, uint32_t *queryFilterChanges,
                                                struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // A detached sample has already left the list and its counts, and only its loan keeps it.
    // Going on would lower everything a second time.
    if (s->detached) {
        return;
    }
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
    PRESCstReaderCollator_removeSampleFromQueryConditionCounts(c, instance, s, queryFilterChanges);
    const int32_t n = VRAKInlineList_getSize(&e->samples);
    if (s->sampleState == PRES_SAMPLE_STATE_READ) {
        // The last read sample is leaving, so the entry no longer counts as one with read samples.
        // The test has to come before the decrement.
        if (e->readSampleCount == 1) leaveEntryCount(c, instance, 0);
        --e->readSampleCount;
    } else {
        // True when this is the only unread sample: of 3 samples with 2 read, 3 equals 2 + 1. It
        // relies on n being taken before the sample leaves the list.
        if (n == e->readSampleCount + 1) leaveEntryCount(c, instance, 1);
        addUnreadDropped(unreadDropCounter, 1, worker);
    }
    if (c->indexManager != nullptr) {
        PRESCstReaderCollator_removeSampleFromIndexManager(c->indexManager, s);
    }
    VRAKInlineList_removeNodeEA(&e->samples, &s->node);
    // Only the queued count falls now. limitedSampleCount stays up until the sample is given back,
    // so a sample on loan still takes up its place in the instance's limit.
    if (e->counted && instance != nullptr) --instance->queuedSampleCount;
    --c->entryListSampleCount;
    s->detached = 1;
    if (s->loanCount != 0) {
        return; /* the end of the loan gives it back */
    }
    returnDetachedSample(c, returnedCount, e, s, worker);
}

// Unlinks the entry first and then takes one of three ways: sample by sample if any is on loan,
// directly back to the pool if it has no samples, or all at once. The entry must not be used
// afterwards unless a loan keeps it.
void PRESCstReaderCollator_removeCollatorEntry(struct PRESCstReaderCollator *c, int32_t *returnedCount,
                                               int64_t *unreadDropCounter, struct PRESCstReaderCollatorEntry *e,
                                               uint32_t *queryFilterChanges, int32_t autopurge,
                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (!e->unlinked) {
        unlinkEntry(c, e);
    }
    if (e->loanedSampleCount != 0) {
        struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&e->samples);
        while (node != nullptr) {
            // Read before the removal, which unlinks the sample and may return it to its pool.
            struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
            PRESCstReaderCollator_removeCollatorSample(c, returnedCount, unreadDropCounter, e, sampleOf(node),
                                                       queryFilterChanges, worker);
            node = next;
        }
        // The entry is kept, as samples on loan still refer to it. Samples that were not on loan
        // have been given back in the loop, and autopurge has no effect on this path.
        return;
    }
    if (VRAKInlineList_getSize(&e->samples) == 0) {
        // Saved before the entry goes back to the pool, after which e->instance may no longer be
        // read.
        struct PRESCstReaderCollatorRegisteredKeyedEntry *instance = e->instance;
        PRESCstReaderCollator_returnCollatorEntry(c, e, worker);
        if (autopurge && instance != nullptr) {
            PRESCstReaderCollator_autoPurgeInstance(
                c, instance, PRES_CST_READER_COLLATOR_PURGE_DISPOSED | PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS,
                worker);
        }
        return;
    }
    /* An overflow message above leaves only that counter unchanged: the other
     * counts are still updated and the entry given back, since it has already
     * left its instance and the polled list and nothing else would free it. */
    removeEntryFromQueryConditionCounts(c, e, queryFilterChanges);
    removeWholeEntry(c, returnedCount, unreadDropCounter, e, autopurge, worker);
}

// Gives back whatever is still in the sample list, then the signature, then the entry. It lowers
// only countedSampleCount; the counts of the list and the instance are the caller's task, as in
// removeWholeEntry. The entry must already be out of all lists, since its memory is reused.
void PRESCstReaderCollator_returnCollatorEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct VRAKInlineListNode *first = VRAKInlineList_getFirst(&e->samples);
    // The embedded sample at the head means a plain entry with exactly that sample, so no loop is
    // needed. An empty list gives null, goes to the other branch and ends its loop at once.
    if (first == &e->firstSample.node) {
        // Acknowledged before the user data and the record go, while the sample is still complete.
        PRESCstReaderCollator_autoAcknowledgeSample(c, e, &e->firstSample, worker);
        returnUserData(c, &e->firstSample);
        VRAKInlineList_removeNodeEA(&e->samples, first);
        if (e->counted) addCountedSamples(c, -1);
    } else {
        // Takes the head anew on each pass instead of following a link, because the record just
        // handled is already back in its pool.
        while ((first = VRAKInlineList_getFirst(&e->samples)) != nullptr) {
            struct PRESCstReaderCollatorSample *s = sampleOf(first);
            PRESCstReaderCollator_autoAcknowledgeSample(c, e, s, worker);
            returnUserData(c, s);
            VRAKInlineList_removeNodeEA(&e->samples, first);
            if (s != &e->firstSample) {
                VRAKFastBufferPool_returnBufferInline(c->samplePool, s);
            }
            if (e->counted) addCountedSamples(c, -1);
        }
    }
    // The signature is a separate buffer with its own pool and would be lost if the entry went
    // back first.
    if (e->signature != nullptr && c->sampleSignaturePool != nullptr) {
        VRAKFastBufferPool_returnBuffer(c->sampleSignaturePool, e->signature);
        e->signature = nullptr;
    }
    VRAKFastBufferPool_returnBufferInline(c->entryPool, e);
}

void PRESCstReaderCollator_returnCollatorSample(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                                                struct PRESCstReaderCollatorSample *s,
                                                struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    PRESCstReaderCollator_autoAcknowledgeSample(c, e, s, worker);
    returnUserData(c, s);
    // The embedded sample is part of the entry and goes back with it. Passing its address to
    // samplePool would put foreign memory into that pool.
    if (s != &e->firstSample) {
        VRAKFastBufferPool_returnBufferInline(c->samplePool, s);
    }
}

// Adds all samples of the entry or none of them, so the caller never has to deal with a partly
// indexed entry.
int32_t PRESCstReaderCollator_addEntryToIndexManager(struct PRESReaderQueueIndexManager *manager,
                                                     struct PRESCstReaderCollatorEntry *e,
                                                     struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(e->collator, worker);
    struct PRESReaderQueueIndexSampleView view;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        fillIndexView(&view, sampleOf(n));
        if (PRESReaderQueueIndexManager_addSample(manager, sampleOf(n), &view)) {
            continue;
        }
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ADD_FAILURE_s, "index sample");
        // Removes only the samples before the one that failed. If the third of four fails, the
        // first and second are taken out again and the fourth was never tried.
        for (struct VRAKInlineListNode *done = VRAKInlineList_getFirst(&e->samples); done != n;
             done = VRAKInlineListNode_getNext(done)) {
            PRESCstReaderCollator_removeSampleFromIndexManager(manager, sampleOf(done));
        }
        return 0;
    }
    return 1;
}

void PRESCstReaderCollator_removeSampleFromIndexManager(struct PRESReaderQueueIndexManager *manager,
                                                        struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESReaderQueueIndexSampleView view;
    fillIndexView(&view, s);
    PRESReaderQueueIndexManager_removeSample(manager, &view);
}

// For a change of the instance's view or instance state, which every sample of the instance
// carries in its view. It reaches only entries still linked to the instance; unlinked ones are
// skipped.
void PRESCstReaderCollator_updateInstanceInIndexManager(
    struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance) noexcept
{
    assertAreaHeld(c);
    if (c->indexManager == nullptr || c->indexConditionCount <= 0) {
        return;
    }
    struct PRESReaderQueueIndexSampleView view;
    for (struct VRAKInlineListNode *en = VRAKInlineList_getFirst(&instance->entries); en != nullptr;
         en = VRAKInlineListNode_getNext(en)) {
        auto *e = reinterpret_cast<struct PRESCstReaderCollatorEntry *>(en);
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            fillIndexView(&view, sampleOf(n));
            PRESReaderQueueIndexManager_updateSample(c->indexManager, &view);
        }
    }
}

// Removes expired entries from the front of the polled list and, with `update`, recomputes the
// expiration of those still valid. `limit` counts samples given back, 0 meaning no limit. A sample
// on loan does not count, because it is returned only when its loan ends.
int32_t PRESCstReaderCollator_pruneAndUpdate(struct PRESCstReaderCollator *c, const struct ORXNtpTime *now,
                                             int32_t limit, int32_t update, const void *key, int32_t mode,
                                             const struct ORXNtpTime *newTime, int32_t force, uint32_t *stateMask,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t removed = 0;
    if (c->entryExpirationEnabled || force) {
        /* The walk goes on from the last entry it kept: a removal may purge
         * the instance and with it other entries, but never a kept one. */
        struct PRESCstReaderCollatorEntry *kept = nullptr;
        struct PRESCstReaderCollatorEntry *e = c->firstEntry;
        while (e != nullptr) {
            if (isAfter(&e->expirationTime, now)) {
                if (update) updateExpiration(e, key, mode, newTime);
                // Tested again because the update may have shortened the time. With now at 100 s,
                // an arrival at 90 s and a lifespan cut from 20 s to 5 s, the expiration moves
                // from 110 to 95 and the entry is removed in this same pass.
                if (isAfter(&e->expirationTime, now)) {
                    kept = e;
                    e = e->nextInCollator;
                    continue;
                }
            }
            int64_t dropped = c->statistics.expired_dropped_sample_count;
            PRESCstReaderCollator_removeCollatorEntry(c, &removed, &dropped, e, queryFilterChanges, 1, worker);
            c->statistics.expired_dropped_sample_count = dropped;
            // Checked after whole entries, so a batch can overshoot: with a limit of 5 and 4
            // samples removed, an entry of 3 samples brings the total to 7.
            if (limit != 0 && removed >= limit) break;
            // The successor of the removed entry is not saved beforehand, as the purge may have
            // freed it as well. With no entry kept so far, the walk starts again from the new
            // head.
            e = kept != nullptr ? kept->nextInCollator : c->firstEntry;
        }
    }
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
    // Returns 1 when the limit was reached: 10 of 10 gives 1 and 3 of 10 gives 0. With a limit of
    // 0, a single returned sample is enough for 1, and nothing returned gives 0.
    return removed >= limit && removed > 0 ? 1 : 0;
}

} // extern "C"
