/* Remote writers of the collator (see CollatorRemoteWriter.h).
 *
 * Walks over a queue's instance list go from the last record to the first
 * and take the previous record before handling the current one: handling an
 * instance may give back its record and purge that instance, but never
 * another instance of the list.
 */
#include "pres/collator/CollatorRemoteWriter.h"

#include <limits.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorState.h"
#include "pres/collator/CollatorTime.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/collator/Collator_impl.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "clock/Clock.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *kAutopurgeVirtualGuidProperty = "dds.data_writer.autopurge_virtual_guid";
constexpr const char *kForceAppAckProperty = "dds.data_writer.force_appack";
constexpr int32_t kRoleNameInline = 64;

struct PRESCstReaderCollatorRemoteWriterQueue *queueOf(struct VRAKSkiplistNode *node) noexcept
{
    return static_cast<struct PRESCstReaderCollatorRemoteWriterQueue *>(VRAKSkiplistNode_getUserData(node));
}

struct PRESCstReaderCollatorRemoteWriterInstance *recordOf(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterInstance *>(node);
}

int32_t isActive(const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    return isExactlyZero(&q->inactivationTime);
}

int32_t keepsRemoteWriterState(const struct PRESCstReaderCollator *c) noexcept
{
    return c->base.property.instanceStateConsistencyKind == PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE &&
           c->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE &&
           c->base.streamKinds != PRES_CST_READER_COLLATOR_STREAM_TOPIC_QUERY;
}

void setFailReason(int32_t *failReason, int32_t reason) noexcept
{
    if (failReason != nullptr) *failReason = reason;
}

/* Queued entries in sequence-number order, then batch index. */
int compareQueuedEntries(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESCstReaderCollatorEntry *>(left);
    const auto *r = static_cast<const struct PRESCstReaderCollatorEntry *>(right);
    const int order = VRAKSequenceNumber_compareValues(&l->sn, &r->sn);
    if (order != 0) return order;
    return l->batchIndex < r->batchIndex ? -1 : (l->batchIndex > r->batchIndex ? 1 : 0);
}

/* The role name inline or on the heap; 0 when the heap refuses. */
int32_t copyRoleName(struct PRESCstReaderCollatorRemoteWriterQueue *q, const char *roleName,
                     struct VRAKWorker *worker) noexcept
{
    q->roleNameBuffer[0] = '\0';
    q->roleName = nullptr;
    if (roleName == nullptr) return 1;
    const size_t length = strlen(roleName);
    if (length <= (size_t)kRoleNameInline) {
        memcpy(q->roleNameBuffer, roleName, length + 1);
        q->roleName = q->roleNameBuffer;
        return 1;
    }
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)length);
        return 0;
    }
    memcpy(copy, roleName, length + 1);
    q->roleName = copy;
    return 1;
}

void freeRoleName(struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    if (q->roleName != nullptr && q->roleName != q->roleNameBuffer) ORXOsapiHeap_freeString(q->roleName);
    q->roleName = nullptr;
}

/* Everything creation had taken when it fails after the record was had. */
void releaseQueue(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    freeRoleName(q);
    if (q->entriesInitialized) VRAKSkiplist_finalize(&q->entries);
    q->entriesInitialized = 0;
    VRAKFastBufferPool_returnBuffer(c->remoteWriterPool, q);
}

int32_t isUnknownGuid(const struct MIGRtpsGuid *g) noexcept { return guidIsZero(g); }

void setStartValues(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                    const struct PRESCstReaderCollatorRemoteWriterProperty *p) noexcept
{
    q->collator = c;
    q->writerGuid = p->writerGuid;
    q->virtualGuid = isUnknownGuid(&p->virtualGuid) ? p->writerGuid : p->virtualGuid;
    q->vendorId = p->vendorId;
    memcpy(q->productVersion, p->productVersion, sizeof(q->productVersion));
    q->groupEntityId = p->groupEntityId;
    q->lifespan = p->lifespan;
    q->lifespanCompanion = p->lifespanCompanion;
    q->ownershipStrength = INT32_MIN;
    q->firstRelevantSn.high = 0;
    q->firstRelevantSn.low = 1;
    q->commitFrontierSn = q->firstRelevantSn;
    q->coherentSetLowerBound.high = -1;
    q->coherentSetLowerBound.low = 0xFFFFFFFFu;
    q->lastClosedCoherentSetSn = q->coherentSetLowerBound;
    ORXNtpTime_setZero(&q->inactivationTime);
    VRAKInlineList_init(&q->instances);
    q->physicalWriterLinksComplete = 1;
    q->durabilityKind = p->durabilityKind;
    q->serviceKind = p->serviceKind;
    q->accessScope = p->accessScope;
    if (p->accessScope == PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP &&
        p->serviceKind == PRES_CST_READER_COLLATOR_SERVICE_WRITER) {
        q->accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC;
    }
    q->coherentAccess = p->coherentAccess;
    q->orderedAccess = p->orderedAccess;
    q->limitExempt = p->limitExempt ? 1 : 0;
}

/* Samples of writers the service runs itself, or of writers whose
 * reliability is delegated, are never acknowledged by the application. */
int32_t appAckDisabledFor(const struct PRESCstReaderCollator *c,
                          const struct PRESCstReaderCollatorRemoteWriterProperty *p) noexcept
{
    const struct PRESCstReaderCollatorChildProperty *cp = &c->childProperty;
    if (c->base.property.reliabilityKind != PRES_CST_READER_COLLATOR_RELIABLE) return 1;
    if ((cp->durabilityKind == 2 || cp->durabilityKind == 3) && cp->brennicServiceAppAckMode != 1 &&
        p->serviceKind != PRES_CST_READER_COLLATOR_SERVICE_WRITER && cp->delegateReliability) {
        return 1;
    }
    const uint32_t kind = p->writerGuid.objectId & 0xFFu;
    return (kind >= 0x3C && kind <= 0x3F) || kind == 0x72 || kind == 0x73;
}

/* At max_remote_writers: a forced purge first, then a refusal. */
int32_t withinRemoteWriterLimit(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    const int32_t max = c->base.remoteWriterLimit;
    if (max < 0 || c->remoteWriterQueueCount < max) return 1;
    struct ORXNtpTime now;
    if (!ORXClock_getTime(c->clock, &now)) ORXNtpTime_setZero(&now);
    PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(c, &now, 1, worker);
    if (c->remoteWriterQueueCount < max) return 1;
    PRESCstReaderCollatorLogParam(ORX_LOG_BIT_WARNING, worker, ORX_LOG_OUT_OF_RESOURCES_FAILURE_TEMPLATE,
                                  "DataReaderResourceLimitsQosPolicy.max_remote_writers limit exceeded (%d)", (int)max);
    return 0;
}

int32_t readProperties(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                       const struct PRESCstReaderCollatorRemoteWriterProperty *p, struct VRAKWorker *worker) noexcept
{
    q->autopurgeVirtualGuid = 0;
    if (p->properties == nullptr) return 1;
    if (!PRESSequenceProperty_getBoolean(p->properties, &q->autopurgeVirtualGuid, nullptr,
                                         kAutopurgeVirtualGuidProperty, 0)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Property '%s' does not have a boolean value\n", kAutopurgeVirtualGuidProperty);
        return 0;
    }
    /* A service writer is acknowledged by the application only when it asks
     * for it, unless the collator acknowledges every service writer. */
    if (p->serviceKind == PRES_CST_READER_COLLATOR_SERVICE_WRITER && c->base.property.acknowledgmentKind > 0 &&
        c->childProperty.brennicServiceAppAckMode == 1 &&
        !PRESSequenceProperty_getBoolean(p->properties, &q->appAckState.forceAppAck, nullptr, kForceAppAckProperty,
                                         1)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Property '%s' does not have a boolean value\n", kForceAppAckProperty);
    }
    return 1;
}

/* The virtual writers of a new queue: that of its virtual GUID and, for a
 * writer of a group, that of the group's second GUID. 0 with *failReason
 * set when the list refuses one (logged); the ones asserted stay. */
int32_t rwAssertVirtualWriters(struct PRESCstReaderCollator *c, int32_t *failReason, struct VRAKSequenceNumber *firstSn,
                               const struct PRESCstReaderCollatorRemoteWriterProperty *p,
                               struct PRESReaderQueueVirtualWriter *writers[2], struct VRAKWorker *worker) noexcept
{
    writers[0] = writers[1] = nullptr;
    if (c->virtualWriterList == nullptr) return 1;
    const struct MIGRtpsGuid *guid = isUnknownGuid(&p->virtualGuid) ? &p->writerGuid : &p->virtualGuid;
    const struct MIGRtpsGuid *second = isUnknownGuid(&p->secondVirtualGuid) ? guid : &p->secondVirtualGuid;
    const int32_t persist = c->childProperty.accessScope != 0 || c->base.property.acknowledgmentKind != 0;
    const int32_t grouped = p->accessScope == PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP &&
                            p->serviceKind != PRES_CST_READER_COLLATOR_SERVICE_WRITER && compareGuid(second, guid) != 0;
    for (int32_t i = 0; i < (grouped ? 2 : 1); ++i) {
        int32_t cause = 0;
        writers[i] = PRESReaderQueueVirtualWriterList_assertVirtualWriter(c->virtualWriterList, c->virtualReader,
                                                                          &cause, i == 0 ? guid : second, persist);
        if (writers[i] == nullptr) {
            const int32_t limit = cause == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
            PRESCstReaderCollatorLog(limit ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s,
                                     "virtual writer");
            setFailReason(failReason,
                          limit ? PRES_CST_READER_COLLATOR_FAIL_LIMIT : PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
            return 0;
        }
        if (i == 0 && firstSn != nullptr && c->base.property.acknowledgmentKind == 0 && c->virtualReader != nullptr &&
            c->virtualReader->odbcState != nullptr) {
            *firstSn = writers[0]->lastDeliveredVirtualSn;
        }
        if (i == 0 && p->serviceKind == PRES_CST_READER_COLLATOR_SERVICE_WRITER) {
            PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(writers[0]);
        }
    }
    return 1;
}

/* The queue as a physical writer of its virtual writers (virtual-writer
 * mode 2 or application acknowledgement); a refusal is only logged. */
void rwRegisterPhysicalWriters(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                               struct PRESReaderQueueVirtualWriter *const writers[2],
                               struct VRAKWorker *worker) noexcept
{
    if (c->base.property.virtualWriterMode != 2 && c->base.property.acknowledgmentKind <= 0) return;
    for (int32_t i = 0; i < 2; ++i) {
        if (writers[i] == nullptr) continue;
        int32_t existed = 0;
        if (PRESCstReaderCollator_assertPhysicalWriter(c, q, writers[i], &existed) == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ASSERT_FAILURE_s,
                                     "physical writer into virtual writer");
        }
    }
}

/* The queue leaves every virtual writer it is a physical writer of; with
 * "dds.data_writer.autopurge_virtual_guid" its own virtual writer goes. */
void rwLeaveVirtualWriters(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = c->virtualWriterList;
    if (list == nullptr) return;
    for (struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(list);
         vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(list)) {
        struct PRESReaderQueuePhysicalWriter *pw = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &q->writerGuid);
        if (pw != nullptr && pw->remoteWriterQueue == q) {
            PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &q->writerGuid);
        }
    }
    q->virtualWriter = nullptr;
    if (!q->autopurgeVirtualGuid) return;
    struct PRESReaderQueueVirtualWriter *own =
        PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &q->virtualGuid);
    if (own != nullptr) PRESReaderQueueVirtualWriterList_deleteVirtualWriter(list, c->virtualReader, own);
}

/* Instances registered by anonymous samples of this writer get its record. */
void claimAnonymousInstances(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                             struct VRAKWorker *worker) noexcept
{
    if (!c->anonymousInstancesPending) return;
    for (struct PRESCstReaderCollatorRegisteredKeyedEntry *r = c->firstRegisteredInstance; r != nullptr;
         r = r->nextRegistered) {
        if (compareGuid(&r->registrationGuid, &q->writerGuid) != 0) continue;
        if (PRESCstReaderCollator_assertRemoteWriterInstance(c, r, q, worker) == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_CREATION_FAILURE_s,
                                     "assert remote writer instance");
        }
    }
}

int32_t insertQueue(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                    struct VRAKWorker *worker) noexcept
{
    int32_t existed = 0;
    struct VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(c->remoteWriterList, &existed, q, 0, 0);
    if (node == nullptr || existed) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                      "remote writer queue node in list\n");
        return 0;
    }
    ++c->remoteWriterQueueCount;
    if (c->statistics.remote_writer_count_peak < c->remoteWriterQueueCount) {
        c->statistics.remote_writer_count_peak = c->remoteWriterQueueCount;
    }
    return 1;
}

/* The owner leaves: reselect among the others with deadlines, else none. */
void releaseOwnership(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                      struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    if (c->childProperty.ownershipKind != PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP || guidIsZero(&k->ownerGuid) ||
        compareGuid(&k->ownerGuid, &q->writerGuid) != 0) {
        return;
    }
    if (c->deadlineEnabled) {
        PRESCstReaderCollator_resetInstanceOwner(k, 0);
        return;
    }
    memset(&k->ownerGuid, 0, sizeof(k->ownerGuid));
    memset(&k->ownerVirtualGuid, 0, sizeof(k->ownerVirtualGuid));
    k->ownerStrength = INT32_MIN;
}

void takeOwnershipIfCandidate(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                              struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    if (c->childProperty.ownershipKind != PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP || !c->deadlineEnabled ||
        !PRESCstReaderCollator_isOwnershipCandidate(q, k)) {
        return;
    }
    k->ownerGuid = q->writerGuid;
    k->ownerVirtualGuid = q->virtualGuid;
    k->ownerStrength = q->ownershipStrength;
}

/* The instance lost its last alive writer: NOT_ALIVE_NO_WRITERS with an
 * invalid-data sample. 1 when the sample was added. */
int32_t enterNoWriters(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                       const struct MIGRtpsGuid *writerGuid, const struct MIGRtpsGuid *virtualGuid,
                       const struct PRESCstReaderCollatorWriterEvent *event, const char *reasonText,
                       struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollator_changeInstanceState(c, r, r->viewState, PRES_INSTANCE_STATE_NO_WRITERS,
                                              event->queryFilterChanges, nullptr, reasonText, worker);
    PRESCstReaderCollator_updateInstanceInIndexManager(c, r);
    r->notAliveTime = *event->now;
    struct PRESCstReaderCollatorInvalidDataSampleInfo info = {};
    info.sourceTimestamp = event->sourceTimestamp;
    info.receptionTime = event->receptionTime;
    info.arrivalTime = event->now;
    info.writerGuid = writerGuid;
    info.virtualWriterGuid = virtualGuid;
    info.signature = event->signature;
    int32_t added = 0;
    PRESCstReaderCollator_addInvalidDataSample(c, &added, r, &info, event->queryFilterChanges, worker);
    ORXNtpTime_setZero(&r->lastSampleReceptionTime);
    return added;
}

/* An alive writer fewer; 1 when the instance reached no writers in a state
 * that then loses them. */
int32_t loseAliveWriter(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    if (r->aliveWriterCount > 0) --r->aliveWriterCount;
    return r->aliveWriterCount == 0 &&
           (r->instanceState == PRES_INSTANCE_STATE_ALIVE || (r->instanceState == PRES_INSTANCE_STATE_DISPOSED &&
                                                              c->childProperty.propagateUnregisterOfDisposedInstances));
}

void pruneNoWriters(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorWriterEvent *event,
                    const uint32_t *keyHash, struct VRAKWorker *worker) noexcept
{
    uint32_t mask = 0;
    PRESCstReaderCollator_pruneAndUpdate(c, event->now, 0, 1, keyHash, PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS,
                                         &c->childProperty.autopurgeNoWriterSamplesDelay, 0,
                                         event->stateMask != nullptr ? event->stateMask : &mask,
                                         event->queryFilterChanges, worker);
}

/* An instance's key hash as the four most-significant-byte-first words the
 * pruning of one instance takes. */
void keyHashWords(const struct PRESCstReaderCollatorKeyedEntry *k, uint32_t words[4]) noexcept
{
    const uint8_t *h = k->keyHash;
    for (int i = 0; i < 4; ++i) {
        words[i] = ((uint32_t)h[4 * i] << 24) | ((uint32_t)h[4 * i + 1] << 16) | ((uint32_t)h[4 * i + 2] << 8) |
                   (uint32_t)h[4 * i + 3];
    }
}

void writeStateMask(const struct PRESCstReaderCollator *c, uint32_t *stateMask) noexcept
{
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
}

/* The writer's record on an instance, or none. */
struct PRESCstReaderCollatorRemoteWriterEntry *
findWriterEntry(struct PRESCstReaderCollatorKeyedEntry *k,
                const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        if (w->remoteWriterQueue == q) return w;
    }
    return nullptr;
}

void returnWriterEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                       struct PRESCstReaderCollatorRemoteWriterEntry *w) noexcept
{
    if (w->node.inlineList != nullptr) VRAKInlineList_removeNodeEA(&k->remoteWriterEntries, &w->node);
    VRAKFastBufferPool_returnBuffer(c->remoteWriterEntryPool, w);
}

void returnInstanceRecord(struct PRESCstReaderCollator *c,
                          struct PRESCstReaderCollatorRemoteWriterInstance *ri) noexcept
{
    if (ri->node.inlineList != nullptr) VRAKInlineList_removeNodeEA(ri->node.inlineList, &ri->node);
    if (ri->remoteWriterEntry != nullptr) ri->remoteWriterEntry->remoteWriterInstance = nullptr;
    VRAKFastBufferPool_returnBuffer(c->remoteWriterInstancePool, ri);
}

/* First difference of lifespan between the queue and the instance's writers. */
const struct PRESCstReaderCollatorRemoteWriterQueue *otherLifespan(const struct PRESCstReaderCollatorKeyedEntry *k,
                                                                   const struct ORXNtpTime *lifespan) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *w = reinterpret_cast<const struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        if (ORXNtpTime_compare(&w->remoteWriterQueue->lifespan, lifespan) != 0) return w->remoteWriterQueue;
    }
    return nullptr;
}

/* Gives back the queue's received entries and its whole charge. */
void returnQueuedEntries(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                         struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollator_removeQueueFromVirtualWriterQueues(c, q, worker);
    PRESCstReaderCollator_leaveRetryList(c, q);
    /* The charge goes whole, also with no entry list: it covers the samples
     * that waited in virtual-writer queues and those the service held. */
    c->heldSampleCount -= q->chargedSampleCount;
    q->chargedSampleCount = 0;
    q->queuedSampleCount = 0;
    if (!q->entriesInitialized) return;
    /* finalize frees every node of the list, so the entries are walked and
     * given back first, then the list goes at once. */
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&q->entries); node != nullptr;) {
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(node);
        PRESCstReaderCollator_returnCollatorEntry(
            c, static_cast<struct PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(node)), worker);
        node = next;
    }
    VRAKSkiplist_finalize(&q->entries);
    q->entriesInitialized = 0;
}

/* Takes the writer off every instance it has a record on. 1 when an
 * invalid-data sample was added. */
int32_t leaveInstances(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                       const struct PRESCstReaderCollatorWriterEvent *event, int32_t generateNoWriters,
                       int32_t *anyNoWriters, struct VRAKWorker *worker) noexcept
{
    int32_t added = 0;
    const int32_t active = isActive(q);
    struct VRAKInlineListNode *n = VRAKInlineList_getLast(&q->instances);
    while (n != nullptr) {
        struct VRAKInlineListNode *prev = VRAKInlineListNode_getPrev(n);
        struct PRESCstReaderCollatorRemoteWriterInstance *ri = recordOf(n);
        struct PRESCstReaderCollatorKeyedEntry *k = ri->keyedEntry;
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k->registered;
        struct PRESCstReaderCollatorRemoteWriterEntry *w = ri->remoteWriterEntry;
        if (r != nullptr && active && loseAliveWriter(c, r) && generateNoWriters) {
            added |= enterNoWriters(c, r, &q->writerGuid, &q->virtualGuid, event,
                                    "returnRemoteWriterQueue ->NO_WRITERS", worker);
            *anyNoWriters = 1;
        }
        returnInstanceRecord(c, ri);
        if (w != nullptr) returnWriterEntry(c, k, w);
        if (r != nullptr && active) releaseOwnership(c, q, k);
        if (r != nullptr) {
            PRESCstReaderCollator_autoPurgeInstance(
                c, r, PRES_CST_READER_COLLATOR_PURGE_DISPOSED | PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS, worker);
        }
        n = prev;
    }
    return added;
}

/* Removes the entries of the writer whose time is over; others of the writer
 * take the new lifespan. */
void applyLifespan(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRemoteWriterQueue *q,
                   const struct ORXNtpTime *lifespan, const struct ORXNtpTime *now, uint32_t *queryFilterChanges,
                   struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorEntry *e = c->firstEntry;
    while (e != nullptr) {
        struct PRESCstReaderCollatorEntry *next = e->nextInCollator;
        const int32_t ofWriter = compareGuid(&e->writerGuid, &q->writerGuid) == 0;
        if (ORXNtpTime_compare(&e->expirationTime, now) > 0) {
            if (!ofWriter) {
                e = next;
                continue;
            }
            e->lifespan = *lifespan;
            if (e->hasData) {
                PRESCstReaderCollatorTime_combine(&e->expirationTime, &e->receptionTimestamp, lifespan, 0,
                                                  PRES_CST_READER_COLLATOR_TIME_INFINITE_ABSORBS);
            }
        }
        if (ORXNtpTime_compare(&e->expirationTime, now) <= 0) {
            ++c->statistics.expired_dropped_sample_count;
            PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, queryFilterChanges, 1, worker);
        }
        e = next;
    }
}

} // namespace

/* Free nodes each level of the collator's node allocators keeps at least. */
constexpr int32_t kNodeReserve = 16;

/* See Collator_impl.h. */
void trimPoolsAfterRemoval(struct PRESCstReaderCollator *c) noexcept
{
    struct VRAKFastBufferPool *const pools[] = {c->entryPool,
                                                c->sampleSignaturePool,
                                                c->samplePool,
                                                c->remoteWriterPool,
                                                c->registeredKeyedEntryPool,
                                                c->filteredSampleCountersPool,
                                                c->instanceFilterMemberNodePool,
                                                c->sampleFilterMemberNodePool,
                                                c->keyedEntryPool,
                                                c->serializedKeyPool,
                                                c->remoteWriterEntryPool,
                                                c->remoteWriterInstancePool,
                                                c->instanceVirtualWriterEntryPool,
                                                c->infoPool,
                                                c->coherentSetInfoPool,
                                                c->ptrArrayPool};
    for (struct VRAKFastBufferPool *pool : pools) {
        if (pool == nullptr) continue;
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        const int32_t half = info.buffersInUse / 2;
        const int32_t initial = pool->property.growth.initial;
        ORXOsapiHeap_noteReleasedBytes(VRAKFastBufferPool_trimExcess(pool, half > initial ? half : initial));
    }
    struct VRAKSkiplistDescription *const nodeAllocators[] = {
        &c->instanceListDescription, &c->instanceVirtualWriterListDescription, &c->queuedEntryListDescription,
        &c->remoteWriterListDescription};
    for (struct VRAKSkiplistDescription *d : nodeAllocators) {
        ORXOsapiHeap_noteReleasedBytes(VRAKSkiplist_trimDefaultAllocator(d, kNodeReserve));
    }
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

struct PRESCstReaderCollatorRemoteWriterQueue *PRESCstReaderCollator_getRemoteWriterQueue(
    struct PRESCstReaderCollator *c, int32_t *failReason, struct VRAKSequenceNumber *firstSn,
    const struct PRESCstReaderCollatorRemoteWriterProperty *p, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorRemoteWriterQueue *q = nullptr;
    if (keepsRemoteWriterState(c)) {
        q = PRESCstReaderCollator_findRemoteWriterQueue(c, &p->writerGuid, PRES_CST_READER_COLLATOR_FIND_INACTIVE);
        if (q != nullptr) {
            PRESCstReaderCollator_activateRemoteWriterQueue(c, q);
            return q;
        }
    }
    if (!p->limitExempt && !withinRemoteWriterLimit(c, worker)) {
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_LIMIT);
        return nullptr;
    }
    if (firstSn != nullptr) {
        firstSn->high = -1;
        firstSn->low = 0xFFFFFFFFu;
    }
    /* The physical writers are registered once the queue is in the list, so
     * no failure has to take them back. */
    if (!assertRemoteWriterParts(c, worker)) {
        /* As the queue pool's exhaustion below. */
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
        return nullptr;
    }
    struct PRESReaderQueueVirtualWriter *writers[2];
    if (!rwAssertVirtualWriters(c, failReason, firstSn, p, writers, worker)) return nullptr;
    q = static_cast<struct PRESCstReaderCollatorRemoteWriterQueue *>(
        VRAKFastBufferPool_getBufferWithSize(c->remoteWriterPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (q == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "remoteWriterQueue");
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
        return nullptr;
    }
    memset(q, 0, sizeof(*q));
    if (!VRAKSkiplist_init(&q->entries, &c->queuedEntryListDescription, compareQueuedEntries, nullptr, 0, 0)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INIT_FAILURE_s, "remoteWriterQueue");
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
        releaseQueue(c, q);
        return nullptr;
    }
    q->entriesInitialized = 1;
    setStartValues(c, q, p);
    q->virtualWriter = writers[0];
    if (!readProperties(c, q, p, worker)) {
        releaseQueue(c, q);
        return nullptr;
    }
    if (!ORXNtpTime_isInfinite(&q->lifespan)) c->entryExpirationEnabled = 1;
    if (!copyRoleName(q, p->roleName, worker)) {
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_LIMIT);
        releaseQueue(c, q);
        return nullptr;
    }
    q->appAckDisabled = appAckDisabledFor(c, p);
    PRESDataRepresentationQosPolicy_getRepresentationMask(p->dataRepresentation, &q->dataRepresentationMask);
    if (!insertQueue(c, q, worker)) {
        setFailReason(failReason, PRES_CST_READER_COLLATOR_FAIL_INTERNAL);
        releaseQueue(c, q);
        return nullptr;
    }
    rwRegisterPhysicalWriters(c, q, writers, worker);
    claimAnonymousInstances(c, q, worker);
    return q;
}

int32_t PRESCstReaderCollator_inactivateRemoteWriterQueue(struct PRESCstReaderCollator *c,
                                                          struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                          uint32_t *stateMask, uint32_t *queryFilterChanges,
                                                          const struct ORXNtpTime *receptionTime,
                                                          const struct ORXNtpTime *now,
                                                          struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (!isActive(q)) return 0;
    if (!ORXClock_getTime(c->clock, &q->inactivationTime) || isExactlyZero(&q->inactivationTime)) {
        q->inactivationTime = *now; /* never zero: zero means active */
        if (isExactlyZero(&q->inactivationTime)) q->inactivationTime.frac = 1;
    }
    const struct PRESCstReaderCollatorWriterEvent event = {nullptr,   receptionTime,      now,
                                                           stateMask, queryFilterChanges, nullptr};
    int32_t added = 0;
    int32_t anyNoWriters = 0;
    struct VRAKInlineListNode *n = VRAKInlineList_getLast(&q->instances);
    while (n != nullptr) {
        struct VRAKInlineListNode *prev = VRAKInlineListNode_getPrev(n);
        struct PRESCstReaderCollatorKeyedEntry *k = recordOf(n)->keyedEntry;
        struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k->registered;
        if (r != nullptr) {
            if (loseAliveWriter(c, r)) {
                added |= enterNoWriters(c, r, &q->writerGuid, &q->virtualGuid, &event,
                                        "inactivateRemoteWriterQueue ->NO_WRITERS", worker);
                anyNoWriters = 1;
            }
            releaseOwnership(c, q, k);
        }
        n = prev;
    }
    if (anyNoWriters) pruneNoWriters(c, &event, nullptr, worker);
    writeStateMask(c, stateMask);
    return added;
}

void PRESCstReaderCollator_activateRemoteWriterQueue(struct PRESCstReaderCollator *c,
                                                     struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    assertAreaHeld(c);
    if (isActive(q)) return;
    ORXNtpTime_setZero(&q->inactivationTime);
    q->toleranceDropLogged = 0;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&q->instances); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        struct PRESCstReaderCollatorRemoteWriterInstance *ri = recordOf(n);
        if (ri->remoteWriterEntry != nullptr) ri->remoteWriterEntry->ownershipExcluded = 0;
        if (ri->keyedEntry->registered == nullptr) continue;
        ++ri->keyedEntry->registered->aliveWriterCount;
        takeOwnershipIfCandidate(c, q, ri->keyedEntry);
    }
}

int32_t PRESCstReaderCollator_returnRemoteWriterQueue(struct PRESCstReaderCollator *c,
                                                      struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                      uint32_t *stateMask, uint32_t *queryFilterChanges,
                                                      const struct ORXNtpTime *receptionTime,
                                                      const struct ORXNtpTime *now, int32_t generateNoWriters,
                                                      struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    const struct PRESCstReaderCollatorWriterEvent event = {nullptr,   receptionTime,      now,
                                                           stateMask, queryFilterChanges, nullptr};
    returnQueuedEntries(c, q, worker);
    rwLeaveVirtualWriters(c, q);
    int32_t anyNoWriters = 0;
    const int32_t added = leaveInstances(c, q, &event, generateNoWriters, &anyNoWriters, worker);
    if (anyNoWriters) pruneNoWriters(c, &event, nullptr, worker);
    struct VRAKSkiplistNode *queueNode = VRAKSkiplist_removeNodeEA(c->remoteWriterList, q);
    if (queueNode == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                      "remote writer queue node\n");
        return added;
    }
    VRAKSkiplist_deleteNode(c->remoteWriterList, queueNode);
    if (VRAKInlineListNode_getList(&q->appAckPendingNode) != nullptr) {
        VRAKInlineList_removeNodeEA(VRAKInlineListNode_getList(&q->appAckPendingNode), &q->appAckPendingNode);
    }
    freeRoleName(q);
    VRAKFastBufferPool_returnBuffer(c->remoteWriterPool, q);
    --c->remoteWriterQueueCount;
    writeStateMask(c, stateMask);
    trimPoolsAfterRemoval(c);
    return added;
}

int32_t PRESCstReaderCollator_returnAllRemoteWriterQueues(struct PRESCstReaderCollator *c,
                                                          struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (c->remoteWriterList == nullptr || VRAKSkiplist_getNodeCount(c->remoteWriterList) == 0) return 1;
    struct ORXNtpTime now;
    if (c->clock == nullptr || !ORXClock_getTime(c->clock, &now)) ORXNtpTime_setZero(&now);
    struct VRAKSkiplistNode *node;
    while ((node = VRAKSkiplist_getFirstNode(c->remoteWriterList)) != nullptr) {
        const int32_t before = c->remoteWriterQueueCount;
        PRESCstReaderCollator_returnRemoteWriterQueue(c, queueOf(node), nullptr, nullptr, &now, &now, 0, worker);
        if (c->remoteWriterQueueCount == before) break; /* could not leave the list: logged */
    }
    return 1;
}

struct PRESCstReaderCollatorRemoteWriterQueue *
PRESCstReaderCollator_findRemoteWriterQueue(struct PRESCstReaderCollator *c, const struct MIGRtpsGuid *writerGuid,
                                            int32_t flags) noexcept
{
    assertAreaHeld(c);
    struct PRESCstReaderCollatorRemoteWriterQueue key;
    key.writerGuid = *writerGuid;
    if (c->remoteWriterList == nullptr) return nullptr; /* no writer yet */
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(c->remoteWriterList, &key);
    if (node == nullptr) return nullptr;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = queueOf(node);
    const int32_t active = isActive(q);
    if ((active && (flags & PRES_CST_READER_COLLATOR_FIND_ACTIVE)) ||
        (!active && (flags & PRES_CST_READER_COLLATOR_FIND_INACTIVE))) {
        return q;
    }
    return nullptr;
}

int32_t PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(struct PRESCstReaderCollator *c,
                                                                      const struct ORXNtpTime *now, int32_t force,
                                                                      struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t kept = 0;
    int32_t deleted = 0;
    struct PRESCstReaderCollatorRemoteWriterQueue *oldest = nullptr;
    struct ORXNtpTime oldestElapsed = {0, 0};
    struct VRAKSkiplistNode *node =
        c->remoteWriterList != nullptr ? VRAKSkiplist_getFirstNode(c->remoteWriterList) : nullptr;
    while (node != nullptr) {
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(node);
        struct PRESCstReaderCollatorRemoteWriterQueue *q = queueOf(node);
        if (!isActive(q) && !q->matchPinned) {
            struct ORXNtpTime elapsed;
            PRESCstReaderCollatorTime_combine(&elapsed, now, &q->inactivationTime, 1,
                                              PRES_CST_READER_COLLATOR_TIME_FLOOR_ZERO);
            const struct MIGRtpsGuid g = q->writerGuid;
            if (ORXNtpTime_compare(&elapsed, &c->childProperty.autopurgeRemoteNotAliveWriterDelay) >= 0) {
                PRESCstReaderCollator_returnRemoteWriterQueue(c, q, nullptr, nullptr, now, now, 0, worker);
                PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_DELETE_TEMPLATE,
                                              "Inactive remote writer queue, writer GUID 0x%08X,0x%08X,0x%08X:0x%08X",
                                              g.hostId, g.appId, g.instanceId, g.objectId);
                deleted = 1;
            } else {
                ++kept;
                if (oldest == nullptr || ORXNtpTime_compare(&elapsed, &oldestElapsed) >= 0) {
                    oldest = q;
                    oldestElapsed = elapsed;
                }
            }
        }
        node = next;
    }
    if (!force || deleted || kept == 0) return kept > 0 ? 1 : 0;
    const struct MIGRtpsGuid g = oldest->writerGuid;
    PRESCstReaderCollator_returnRemoteWriterQueue(c, oldest, nullptr, nullptr, now, now, 0, worker);
    PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_DELETE_TEMPLATE,
                                  "Forced inactive remote writer queue, writer GUID 0x%08X,0x%08X,0x%08X:0x%08X",
                                  g.hostId, g.appId, g.instanceId, g.objectId);
    return kept != 1 ? 1 : 0;
}

struct VRAKSequenceNumber *
PRESCstReaderCollatorRemoteWriterQueue_getNextCommittalSn(const struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                          struct VRAKSequenceNumber *sn) noexcept
{
    *sn = q->firstRelevantSn;
    return sn;
}

struct ORXNtpTime *PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(const struct PRESCstReaderCollator *c,
                                                                               struct ORXNtpTime *delay) noexcept
{
    *delay = c->childProperty.autopurgeRemoteNotAliveWriterDelay;
    return delay;
}

int32_t PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(const struct PRESCstReaderCollator *c) noexcept
{
    return c->childProperty.purgeRemoteNotAliveWriterEventScheduled;
}

void PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(struct PRESCstReaderCollator *c,
                                                                        int32_t scheduled) noexcept
{
    c->childProperty.purgeRemoteNotAliveWriterEventScheduled = scheduled;
}

struct PRESCstReaderCollatorRemoteWriterEntry *PRESCstReaderCollator_assertRemoteWriterInstance(
    struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
    struct PRESCstReaderCollatorRemoteWriterQueue *q, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    struct PRESCstReaderCollatorRemoteWriterEntry *w = findWriterEntry(k, q);
    if (w != nullptr) {
        w->ownershipExcluded = 0;
        return w;
    }
    const int32_t max = c->childProperty.remoteWritersPerInstanceCount.maximal;
    if (!q->limitExempt && max >= 0 && VRAKInlineList_getSize(&k->remoteWriterEntries) >= max) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd,
                                 "DataReaderResourceLimitsQosPolicy.max_remote_writers_per_instance", (int)max);
        return nullptr;
    }
    w = static_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(
        VRAKFastBufferPool_getBufferWithSize(c->remoteWriterEntryPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (w == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "remote writer per instance");
        return nullptr;
    }
    memset(w, 0, sizeof(*w));
    w->remoteWriterQueue = q;
    /* No state learnt from an instance-state response yet: below every
     * complete-snapshot count, so an optimized response never re-applies
     * a state that was never set. */
    w->instanceStateEpoch = -1;
    VRAKInlineList_addNodeToBackEA(&k->remoteWriterEntries, &w->node);
    ++r->aliveWriterCount;
    if (!PRESCstReaderCollator_addInstanceToRemoteWriterInstanceList(c, k, w, worker)) {
        /* No half pair: removals expect both records. */
        --r->aliveWriterCount;
        returnWriterEntry(c, k, w);
        return nullptr;
    }
    if (otherLifespan(k, &q->lifespan) != nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_s,
                                 "inconsistent lifespan between writers of the same instance");
    }
    return w;
}

int32_t PRESCstReaderCollator_addInstanceToRemoteWriterInstanceList(struct PRESCstReaderCollator *c,
                                                                    struct PRESCstReaderCollatorKeyedEntry *k,
                                                                    struct PRESCstReaderCollatorRemoteWriterEntry *w,
                                                                    struct VRAKWorker *worker) noexcept
{
    auto *ri = static_cast<struct PRESCstReaderCollatorRemoteWriterInstance *>(
        VRAKFastBufferPool_getBufferWithSize(c->remoteWriterInstancePool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (ri == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "remote writer instance buffer\n");
        return 0;
    }
    memset(ri, 0, sizeof(*ri));
    ri->keyedEntry = k;
    ri->remoteWriterEntry = w;
    w->remoteWriterInstance = ri;
    struct VRAKInlineList *list = &w->remoteWriterQueue->instances;
    struct VRAKInlineListNode *at = VRAKInlineList_getLast(list);
    while (at != nullptr && ORXNtpTime_compare(&recordOf(at)->keyedEntry->stateChangeTime, &k->stateChangeTime) >= 0) {
        at = VRAKInlineListNode_getPrev(at);
    }
    if (at == nullptr) {
        VRAKInlineList_addNodeToFrontEA(list, &ri->node);
    } else if (at->next == nullptr) {
        VRAKInlineList_addNodeToBackEA(list, &ri->node);
    } else {
        VRAKInlineList_addNodeBeforeEA(list, &ri->node, at->next);
    }
    return 1;
}

int32_t PRESCstReaderCollator_removeRemoteWriterInstance(struct PRESCstReaderCollator *c,
                                                         struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                         struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                         const struct PRESCstReaderCollatorWriterEvent *event,
                                                         struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    struct PRESCstReaderCollatorRemoteWriterEntry *w = findWriterEntry(k, q);
    if (w == nullptr) return 0;
    if (w->remoteWriterInstance != nullptr) returnInstanceRecord(c, w->remoteWriterInstance);
    int32_t added = 0;
    if (isActive(q)) {
        if (loseAliveWriter(c, r)) {
            if (r->instanceState == PRES_INSTANCE_STATE_DISPOSED) {
                PRESCstReaderCollator_removeInvalidDataEntry(c, r, event->queryFilterChanges, worker);
                ++r->disposedGenerationCount;
            } else {
                r->notAliveTime = *event->now;
            }
            added = enterNoWriters(c, r, &q->writerGuid, &q->virtualGuid, event,
                                   "removeRemoteWriterInstance ALIVE->NO_WRITERS", worker);
            uint32_t keyHash[4];
            keyHashWords(k, keyHash);
            pruneNoWriters(c, event, keyHash, worker);
        }
    }
    const int32_t wasActive = isActive(q);
    returnWriterEntry(c, k, w);
    /* The owner is reselected once its record is gone: reselecting while it
     * is still listed would hand the instance straight back to it. */
    if (wasActive) releaseOwnership(c, q, k);
    PRESCstReaderCollator_autoPurgeInstance(
        c, r, PRES_CST_READER_COLLATOR_PURGE_DISPOSED | PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS, worker);
    return added;
}

int32_t PRESCstReaderCollator_unregisterInstanceLocally(struct PRESCstReaderCollator *c,
                                                        struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                        const struct MIGRtpsGuid *writerGuid,
                                                        const struct PRESCstReaderCollatorWriterEvent *event,
                                                        struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (r->instanceState != PRES_INSTANCE_STATE_ALIVE) return 0;
    const int32_t added = enterNoWriters(c, r, writerGuid, writerGuid, event, "addSample ->NO_WRITERS", worker);
    uint32_t keyHash[4];
    keyHashWords(r->keyedEntry, keyHash);
    pruneNoWriters(c, event, keyHash, worker);
    PRESCstReaderCollator_autoPurgeInstance(c, r, PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS, worker);
    return added;
}

void PRESCstReaderCollator_handleDisposeUnregisterActions(struct PRESCstReaderCollator *c, int32_t kind,
                                                          const struct PRESCstReaderCollatorEntry *entry,
                                                          struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                          struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                          const struct PRESCstReaderCollatorWriterEvent *event,
                                                          struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorWriterEvent ev = *event;
    if (entry != nullptr && VRAKInlineList_getSize(&entry->samples) > 0 && entry->firstSample.hasSourceTimestamp) {
        ev.sourceTimestamp = &entry->firstSample.sourceTimestamp;
    }
    if (kind == PRES_CST_READER_COLLATOR_UNREGISTER) {
        if (q != nullptr) PRESCstReaderCollator_removeRemoteWriterInstance(c, r, q, &ev, worker);
        return;
    }
    const int32_t propagate = c->childProperty.propagateDisposeOfUnregisteredInstances;
    if (!(r->instanceState == PRES_INSTANCE_STATE_ALIVE ||
          (propagate && r->instanceState != PRES_INSTANCE_STATE_DISPOSED))) {
        if (kind == PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER && q != nullptr) {
            PRESCstReaderCollator_removeRemoteWriterInstance(c, r, q, &ev, worker);
        }
        return;
    }
    if (propagate && r->instanceState == PRES_INSTANCE_STATE_NO_WRITERS) {
        PRESCstReaderCollator_removeInvalidDataEntry(c, r, ev.queryFilterChanges, worker);
        ++r->noWritersGenerationCount;
        if (r->viewState != PRES_VIEW_STATE_NEW) {
            PRESCstReaderCollator_changeInstanceState(c, r, PRES_VIEW_STATE_NEW, r->instanceState,
                                                      ev.queryFilterChanges, nullptr,
                                                      "handleDisposeUnregisterActions NO_WRITERS->NEW", worker);
        }
    }
    PRESCstReaderCollator_changeInstanceState(c, r, r->viewState, PRES_INSTANCE_STATE_DISPOSED, ev.queryFilterChanges,
                                              nullptr, "handleDisposeUnregisterActions ->DISPOSED", worker);
    r->notAliveTime = *ev.now;
    PRESCstReaderCollator_updateInstanceInIndexManager(c, r);
    struct PRESCstReaderCollatorInvalidDataSampleInfo info = {};
    info.sourceTimestamp = ev.sourceTimestamp;
    info.receptionTime = ev.receptionTime;
    info.arrivalTime = ev.now;
    info.writerGuid = q != nullptr ? &q->writerGuid : nullptr;
    info.virtualWriterGuid = q != nullptr ? &q->virtualGuid : nullptr;
    info.templateEntry = entry;
    int32_t added = 0;
    PRESCstReaderCollator_addInvalidDataSample(c, &added, r, &info, ev.queryFilterChanges, worker);
    uint32_t keyHash[4];
    keyHashWords(r->keyedEntry, keyHash);
    if (kind == PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER && q != nullptr) {
        ev.signature = entry != nullptr ? entry->signature : nullptr;
        PRESCstReaderCollator_removeRemoteWriterInstance(c, r, q, &ev, worker);
    }
    uint32_t mask = 0;
    PRESCstReaderCollator_pruneAndUpdate(c, ev.now, 0, 1, keyHash, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED,
                                         &c->childProperty.autopurgeDisposedSamplesDelay, 0,
                                         ev.stateMask != nullptr ? ev.stateMask : &mask, ev.queryFilterChanges, worker);
    ORXNtpTime_setZero(&r->lastSampleReceptionTime);
}

int32_t PRESCstReaderCollator_removeExpiredInstanceEntries(struct PRESCstReaderCollator *c,
                                                           struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                           const struct ORXNtpTime *now, int32_t maxSamples,
                                                           uint32_t *queryFilterChanges,
                                                           struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t removed = 0;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries);
    while (n != nullptr) {
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        auto *e = reinterpret_cast<struct PRESCstReaderCollatorEntry *>(n);
        if (ORXNtpTime_compare(&e->expirationTime, now) <= 0) {
            const int32_t samples = VRAKInlineList_getSize(&e->samples);
            c->statistics.expired_dropped_sample_count += samples;
            PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, queryFilterChanges, 0, worker);
            removed += samples;
            if (maxSamples > 0 && removed >= maxSamples) return 1;
        }
        n = next;
    }
    return 0;
}

void PRESCstReaderCollator_setRemoteWriterLifespan(struct PRESCstReaderCollator *c,
                                                   struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                   const struct ORXNtpTime *lifespan, const struct ORXNtpTime *now,
                                                   uint32_t *stateMask, uint32_t *queryFilterChanges,
                                                   struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (!ORXNtpTime_isInfinite(lifespan)) c->entryExpirationEnabled = 1;
    if (c->entryExpirationEnabled) applyLifespan(c, q, lifespan, now, queryFilterChanges, worker);
    writeStateMask(c, stateMask);
    q->lifespan = *lifespan;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&q->instances); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const struct PRESCstReaderCollatorRemoteWriterQueue *other = otherLifespan(recordOf(n)->keyedEntry, lifespan);
        if (other != nullptr) {
            PRESCstReaderCollatorLogParam(
                ORX_LOG_BIT_WARNING, worker, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                "the lifespan between writers of the same instance is not the same. (%lld, %u) and (%lld, %u)",
                (long long)other->lifespan.sec, other->lifespan.frac, (long long)lifespan->sec, lifespan->frac);
            break;
        }
    }
}

void PRESCstReaderCollator_assertInstanceOwner(struct PRESCstReaderCollator *c,
                                               struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                               struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    assertAreaHeld(c);
    takeOwnershipIfCandidate(c, q, k);
}

int32_t PRESCstReaderCollator_keepsRemoteWriterState(const struct PRESCstReaderCollator *collator) noexcept
{
    return keepsRemoteWriterState(collator);
}

} // extern "C"
