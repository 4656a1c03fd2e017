/* Instance-state responses (see CollatorInstanceStateResponse.h). */
#include "pres/collator/CollatorInstanceStateResponse.h"

#include <string.h>

#include "osapi/utility/RateLimiter.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "pres/collator/Collator_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "writer_history/common/InstanceStateData.h"

using namespace zeph::pres::detail;

namespace {

constexpr int32_t kAnyQueue = PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE;

/* The writer GUID a response names: four words in network byte order. */
void isrNamedWriter(const struct ZEPH_WriterHistory_InstanceStateDataResponse *r, struct MIGRtpsGuid *g) noexcept
{
    uint8_t b[16];
    memcpy(b, &r->driverValue1, 8);
    memcpy(b + 8, &r->driverValue2, 8);
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = (uint32_t)b[4 * i] << 24 | (uint32_t)b[4 * i + 1] << 16 | (uint32_t)b[4 * i + 2] << 8 |
               (uint32_t)b[4 * i + 3];
    }
    *g = MIGRtpsGuid{w[0], w[1], w[2], w[3]};
}

struct PRESCstReaderCollatorRemoteWriterEntry *isrWriterEntry(struct PRESCstReaderCollatorKeyedEntry *k,
                                                              const struct MIGRtpsGuid *writerGuid) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        if (compareGuid(&w->remoteWriterQueue->writerGuid, writerGuid) == 0) return w;
    }
    return nullptr;
}

/* The listed time: (0xFFFFFFFF, 0xFFFFFFFE) is the infinite time,
 * (0xFFFFFFFF, 0xFFFFFFFF) the invalid one, other seconds are unsigned. */
struct ORXNtpTime isrListedTime(const ZEPH_WriterHistory_InstanceUpdateData *e) noexcept
{
    const uint32_t sec = (uint32_t)e->timeSeconds;
    struct ORXNtpTime t;
    if (sec == 0xFFFFFFFFu && e->timeFraction == 0xFFFFFFFEu) {
        ORXNtpTime_setInfinite(&t);
    } else if (sec == 0xFFFFFFFFu && e->timeFraction == 0xFFFFFFFFu) {
        t.sec = -1;
        t.frac = 0xFFFFFFFFu;
    } else {
        t.sec = (int64_t)sec;
        t.frac = e->timeFraction;
    }
    return t;
}

/* The configuration permits the transition of a registered instance. */
int32_t instanceStateTransitionIsPermitted(const struct PRESCstReaderCollator *c, int32_t from, int32_t to,
                                           struct VRAKWorker *worker) noexcept
{
    if (from == PRES_INSTANCE_STATE_NO_WRITERS && to == PRES_INSTANCE_STATE_DISPOSED &&
        !c->childProperty.propagateDisposeOfUnregisteredInstances) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_EMPTY_TEMPLATE,
                                      "Cannot transition from NOT_ALIVE_NO_WRITERS to NOT_ALIVE_DISPOSED without "
                                      "setting propagate_dispose_of_unregistered_instances");
        return 0;
    }
    if (from == PRES_INSTANCE_STATE_DISPOSED && to == PRES_INSTANCE_STATE_NO_WRITERS &&
        !c->childProperty.propagateUnregisterOfDisposedInstances) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_EMPTY_TEMPLATE,
                                      "Cannot transition from NOT_ALIVE_DISPOSED to NOT_ALIVE_NO_WRITERS without "
                                      "setting propagate_unregister_of_disposed_instances");
        return 0;
    }
    return 1;
}

/* By source timestamp, an instance that changed after the writer's time
 * keeps its state. */
int32_t isrIsStale(const struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorKeyedEntry *k,
                   const struct ORXNtpTime *writerTime, struct VRAKWorker *worker) noexcept
{
    if (c->childProperty.destinationOrderKind != PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP ||
        ORXNtpTime_compare(&k->persistedSourceTimestamp, writerTime) <= 0) {
        return 0;
    }
    char writerText[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN];
    char instanceText[ORX_OSAPI_UTILITY_UTC_TIME_BUFFER_MIN];
    if (!ORXOsapiUtility_getUtcTimeForLogging(writerText, sizeof(writerText), writerTime)) writerText[0] = '\0';
    if (!ORXOsapiUtility_getUtcTimeForLogging(instanceText, sizeof(instanceText), &k->persistedSourceTimestamp)) {
        instanceText[0] = '\0';
    }
    PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_EMPTY_TEMPLATE,
                                  "Not applying instance state transition. Latest update on this instance for this "
                                  "writer occurred at %s, but last update on this instance occurred at %s.",
                                  writerText, instanceText);
    return 1;
}

/* A detached instance registered again for the writer: NEW, one alive
 * writer, the writer its owner when it is the best candidate. */
struct PRESCstReaderCollatorRegisteredKeyedEntry *isrRegisterAgain(struct PRESCstReaderCollator *c,
                                                                   struct PRESCstReaderCollatorKeyedEntry *k,
                                                                   struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                                   const struct ORXNtpTime *now,
                                                                   struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r =
        PRESCstReaderCollator_addRegisteredInstanceEntry(c, k, now, worker);
    if (r == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                      "registered instance entry");
        return nullptr;
    }
    r->viewState = PRES_VIEW_STATE_NEW;
    r->aliveWriterCount = 1;
    if (c->childProperty.ownershipKind == PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP &&
        PRESCstReaderCollator_isOwnershipCandidate(q, k)) {
        k->ownerGuid = q->writerGuid;
        k->ownerVirtualGuid = q->virtualGuid;
        k->ownerStrength = q->ownershipStrength;
    }
    return r;
}

/* Clears the marks an optimized response left on the writer's entries. */
void isrClearMarks(struct PRESCstReaderCollatorRemoteWriterQueue *q, int32_t *markCount) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&q->instances); n != nullptr && *markCount > 0;
         n = VRAKInlineListNode_getNext(n)) {
        auto *ri = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterInstance *>(n);
        struct PRESCstReaderCollatorRemoteWriterEntry *w = ri->remoteWriterEntry;
        if (w != nullptr && w->markedInResponse) {
            w->markedInResponse = 0;
            --*markCount;
        }
    }
    *markCount = 0;
}

/* The passes of an optimized response over the instances it did not name. */
int32_t isrOptimizedPasses(struct PRESCstReaderCollator *c, int32_t *added, uint32_t *queryFilterChanges,
                           const struct MIGRtpsGuid *writer, int32_t *marks, const struct ORXNtpTime *now,
                           struct VRAKWorker *worker) noexcept
{
    const int32_t noWriters = VRAKInlineList_getSize(&c->noWritersInstanceList);
    const int32_t alive = VRAKInlineList_getSize(&c->aliveInstanceList);
    const int32_t disposed = VRAKInlineList_getSize(&c->disposedInstanceList);
    struct Pass {
        struct VRAKInlineList *list;
        int32_t count;
        const char *what;
    } passes[] = {
        {&c->detachedInstanceList, VRAKInlineList_getSize(&c->detachedInstanceList),
         "Detached instances in optimized snapshot"},
        {&c->noWritersInstanceList, noWriters, "No writers instances in optimized snapshot"},
        {&c->aliveInstanceList, alive, "Alive instances in optimized snapshot"},
        {&c->disposedInstanceList, disposed, "Disposed instances in optimized snapshot"},
    };
    const int32_t passCount =
        c->childProperty.destinationOrderKind == PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP ? 4 : 2;
    for (int32_t i = 0; i < passCount; ++i) {
        if (!PRESCstReaderCollator_processOptimizedInstanceSnapshot(
                c, added, queryFilterChanges, writer, passes[i].list, passes[i].count, marks, now, worker)) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                          passes[i].what);
            return 0;
        }
    }
    return 1;
}

/* The pruning of disposed samples waits for the end of the outermost
 * response operation: removals (and the instance purges they may cause)
 * never run under a walk of the state lists. begin returns whether this
 * call is the outermost. */
int32_t isrBeginDeferredPrune(struct PRESCstReaderCollator *c) noexcept
{
    if (c->disposedPruneDeferred != 0) return 0;
    c->disposedPruneDeferred = 1;
    return 1;
}

void isrEndDeferredPrune(struct PRESCstReaderCollator *c, int32_t outermost, uint32_t *queryFilterChanges,
                         const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    if (!outermost) return;
    const int32_t due = c->disposedPruneDeferred == 2;
    c->disposedPruneDeferred = 0;
    if (due) {
        PRESCstReaderCollator_pruneAndUpdate(c, now, 0, 1, nullptr, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED,
                                             &c->childProperty.autopurgeDisposedSamplesDelay, 0,
                                             &c->readConditionStateMask, queryFilterChanges, worker);
    }
}

} // namespace

extern "C" {

int32_t PRESCstReaderCollator_noteInstanceStateRequest(struct PRESCstReaderCollator *c,
                                                       const struct MIGRtpsGuid *writerGuid) noexcept
{
    assertAreaHeld(c);
    struct PRESCstReaderCollatorRemoteWriterQueue *q =
        PRESCstReaderCollator_findRemoteWriterQueue(c, writerGuid, kAnyQueue);
    if (q == nullptr) return 0;
    q->instanceStateRequestOutstanding = 1;
    return 1;
}

int32_t PRESCstReaderCollator_processInstanceStateResponse(
    struct PRESCstReaderCollator *c, int32_t *added, uint32_t *stateMask, uint32_t *queryFilterChanges,
    struct ZEPH_WriterHistory_InstanceStateDataResponse *response, const struct MIGRtpsGuid *sender,
    const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t addedHere = 0;
    int32_t ok = 1;
    int32_t marks = 0;
    struct MIGRtpsGuid writer;
    isrNamedWriter(response, &writer);
    struct PRESCstReaderCollatorRemoteWriterQueue *q =
        PRESCstReaderCollator_findRemoteWriterQueue(c, sender, kAnyQueue);
    if (compareGuid(&writer, sender) != 0 || q == nullptr || !q->instanceStateRequestOutstanding) {
        ORXLog_malformedInputParamMsg(
            PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_COLLATOR, worker, __func__,
            ORX_LOG_FAILURE_TEMPLATE, "Dropped instance state response from writer 0x%08X,0x%08X,0x%08X:0x%08X: %s",
            sender->hostId, sender->appId, sender->instanceId, sender->objectId,
            compareGuid(&writer, sender) != 0 ? "it names another writer" : "no request to it is outstanding");
        goto done;
    }
    q->instanceStateRequestOutstanding = 0;
    {
        const int32_t outermost = isrBeginDeferredPrune(c);
        const int32_t complete = response->fullResponse != 0;
        if (complete && q->completeSnapshotCount < INT32_MAX) ++q->completeSnapshotCount;
        struct {
            ZEPH_WriterHistory_InstanceUpdateDataSeq *list;
            int32_t state;
            const char *what;
        } lists[] = {
            {response->aliveInstances, PRES_INSTANCE_STATE_ALIVE, "Alive instances in instance state response sample"},
            {response->disposedInstances, PRES_INSTANCE_STATE_DISPOSED,
             "Disposed instances in instance state response sample"},
            {response->unregisteredInstances, PRES_INSTANCE_STATE_NO_WRITERS,
             "Unregistered instances in instance state response sample"},
        };
        for (const auto &l : lists) {
            if (l.list == nullptr) continue;
            if (!PRESCstReaderCollator_processInstancesInResponseSample(
                    c, &addedHere, queryFilterChanges, l.list, l.state, complete, &writer, &marks, now, worker)) {
                PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                              l.what);
                ok = 0;
                break;
            }
        }
        if (ok && !complete) {
            ok = isrOptimizedPasses(c, &addedHere, queryFilterChanges, &writer, &marks, now, worker);
        }
        if (marks > 0) isrClearMarks(q, &marks);
        isrEndDeferredPrune(c, outermost, queryFilterChanges, now, worker);
    }
done:
    if (added != nullptr) *added = addedHere;
    if (stateMask != nullptr) *stateMask = c->readConditionStateMask;
    return ok;
}

int32_t PRESCstReaderCollator_processInstancesInResponseSample(struct PRESCstReaderCollator *c, int32_t *added,
                                                               uint32_t *queryFilterChanges,
                                                               struct ZEPH_WriterHistory_InstanceUpdateDataSeq *list,
                                                               int32_t state, int32_t complete,
                                                               const struct MIGRtpsGuid *writer, int32_t *markCount,
                                                               const struct ORXNtpTime *now,
                                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    int32_t kind = PRES_INSTANCE_HANDLE_KIND_XCDR2; /* the primary list */
    if ((c->childProperty.dataRepresentationMask & 3) == 3) {
        struct PRESCstReaderCollatorRemoteWriterQueue *q =
            PRESCstReaderCollator_findRemoteWriterQueue(c, writer, kAnyQueue);
        if (q == nullptr) return 1;
        if (!(q->dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2)) kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    }
    const int32_t length = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(list);
    for (int32_t i = 0; i < length; ++i) {
        const ZEPH_WriterHistory_InstanceUpdateData *e =
            ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(list, i);
        if (e == nullptr || e->keyHash == nullptr) continue;
        struct PRESInstanceHandle h;
        memcpy(h.keyHash, e->keyHash->value, sizeof(h.keyHash));
        h.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
        h.kind = kind;
        struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, &h);
        if (k == nullptr) continue;
        struct PRESCstReaderCollatorRemoteWriterEntry *w = isrWriterEntry(k, writer);
        if (w == nullptr) continue;
        if (!complete && !w->markedInResponse) { /* an instance listed twice is marked once */
            w->markedInResponse = 1;
            ++*markCount;
        }
        w->lastInstanceState = state;
        w->lastInstanceStateTime = isrListedTime(e);
        if (c->childProperty.destinationOrderKind == 0 && k->registered != nullptr &&
            k->registered->instanceState != PRES_INSTANCE_STATE_NO_WRITERS) {
            continue;
        }
        if (!PRESCstReaderCollator_applyInstanceStateConsistencyTransition(c, added, queryFilterChanges, k, state,
                                                                           &w->lastInstanceStateTime, w, now, worker)) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILURE_TEMPLATE,
                                          "Applying instance state consistency transition");
            return 0;
        }
    }
    return 1;
}

int32_t PRESCstReaderCollator_processOptimizedInstanceSnapshot(struct PRESCstReaderCollator *c, int32_t *added,
                                                               uint32_t *queryFilterChanges,
                                                               const struct MIGRtpsGuid *writer,
                                                               struct VRAKInlineList *list, int32_t count,
                                                               int32_t *markCount, const struct ORXNtpTime *now,
                                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    const int32_t outermost = isrBeginDeferredPrune(c);
    int32_t ok = 1;
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list);
    for (int32_t i = 0; ok && i < count && n != nullptr; ++i) {
        auto *k = reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(n);
        n = VRAKInlineListNode_getNext(n); /* the instance may move to another list */
        struct PRESCstReaderCollatorRemoteWriterEntry *w = isrWriterEntry(k, writer);
        if (w == nullptr) continue;
        if (w->markedInResponse) {
            w->markedInResponse = 0;
            --*markCount;
            continue;
        }
        if (w->lastInstanceState == 0 || w->instanceStateEpoch < w->remoteWriterQueue->completeSnapshotCount) {
            continue;
        }
        const struct ORXNtpTime time = w->lastInstanceStateTime;
        if (!PRESCstReaderCollator_applyInstanceStateConsistencyTransition(
                c, added, queryFilterChanges, k, w->lastInstanceState, &time, w, now, worker)) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILURE_TEMPLATE,
                                          "Applying instance state consistency transition");
            ok = 0;
        }
    }
    isrEndDeferredPrune(c, outermost, queryFilterChanges, now, worker);
    return ok;
}

int32_t PRESCstReaderCollator_applyInstanceStateConsistencyTransition(
    struct PRESCstReaderCollator *c, int32_t *added, uint32_t *queryFilterChanges,
    struct PRESCstReaderCollatorKeyedEntry *k, int32_t state, const struct ORXNtpTime *writerTime,
    struct PRESCstReaderCollatorRemoteWriterEntry *w, const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k->registered;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = w->remoteWriterQueue;
    if (r != nullptr && !instanceStateTransitionIsPermitted(c, r->instanceState, state, worker)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_LOCAL, worker, ORX_LOG_EMPTY_TEMPLATE,
                                      "Instance state transition not permitted by configuration");
        return 1;
    }
    if (isrIsStale(c, k, writerTime, worker)) return 1;
    if (r != nullptr && state == PRES_INSTANCE_STATE_ALIVE) {
        if (r->instanceState == PRES_INSTANCE_STATE_NO_WRITERS) ++r->noWritersGenerationCount;
        if (r->instanceState == PRES_INSTANCE_STATE_DISPOSED) ++r->disposedGenerationCount;
    }
    if (r == nullptr) {
        r = isrRegisterAgain(c, k, q, now, worker);
        if (r == nullptr) return 0;
    }
    PRESCstReaderCollator_removeInvalidDataEntry(c, r, queryFilterChanges, worker);
    const int32_t view = r->viewState != 0 ? r->viewState : PRES_VIEW_STATE_NEW;
    PRESCstReaderCollator_changeInstanceState(c, r, view, state, queryFilterChanges, now,
                                              "processInstanceStateResponse", worker);
    k->persistedSourceTimestamp = *writerTime;
    w->instanceStateEpoch = q->completeSnapshotCount;
    struct PRESCstReaderCollatorInvalidDataSampleInfo info;
    memset(&info, 0, sizeof(info));
    info.receptionTime = now;
    info.arrivalTime = now;
    info.writerGuid = &q->writerGuid;
    info.virtualWriterGuid = &q->virtualGuid;
    int32_t addedNow = 0;
    PRESCstReaderCollator_addInvalidDataSample(c, &addedNow, r, &info, queryFilterChanges, worker);
    if (addedNow && added != nullptr) *added = 1;
    if (r->instanceState == PRES_INSTANCE_STATE_DISPOSED && c->disposedPruneDeferred != 0) {
        c->disposedPruneDeferred = 2; /* pruned once the walk is over */
    } else if (r->instanceState == PRES_INSTANCE_STATE_DISPOSED) {
        uint32_t words[4];
        memcpy(words, k->keyHash, sizeof(words));
        PRESCstReaderCollator_pruneAndUpdate(c, now, 0, 1, words, PRES_CST_READER_COLLATOR_PRUNE_DISPOSED,
                                             &c->childProperty.autopurgeDisposedSamplesDelay, 0,
                                             &c->readConditionStateMask, queryFilterChanges, worker);
    }
    return 1;
}

int32_t PRESCstReaderCollator_isInstanceRegistered(struct PRESCstReaderCollator *c,
                                                   const struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(c);
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    const int32_t keyKind = plugin != nullptr && plugin->getKeyKind != nullptr ? plugin->getKeyKind() : 0;
    if (keyKind != PRES_TYPEPLUGIN_GUID_KEY && keyKind != PRES_TYPEPLUGIN_USER_KEY) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, nullptr, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, handle);
    return k != nullptr && k->registered != nullptr ? 1 : 0;
}

} // extern "C"
