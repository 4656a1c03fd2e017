/* Intake of the collator (CollatorIntake.h): the count of a DATA's samples,
 * the whole-DATA writer limit, decoding and uncompressing, the keep-last dry
 * run, the writer's charge, room making, storing, and queueing or
 * committing the entries, with the undo of a refused DATA.
 *
 * Counts an intake moves (all under the reader's exclusive area):
 *   countedSampleCount    every sample of an entry counted against
 *                         maxSamples, the entries being built included;
 *   heldSampleCount       the committed counted samples plus every queue's
 *                         chargedSampleCount;
 *   q->chargedSampleCount the samples the protocol holds for the writer
 *                         plus those queued, directly or in virtual-writer
 *                         queues;
 *   q->queuedSampleCount  samples of the writer's entries not committed.
 * A refused DATA gives its entries back (countedSampleCount falls with
 * them), takes back exactly what the charge added, and takes out of the
 * queue the entries it put in; what pruning and room making removed stays
 * removed.
 *
 * Every call runs on the caller's thread with the reader's exclusive area
 * held; the collator's streams and scratch buffers serve one call at a time.
 */
#include "pres/collator/CollatorIntake.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "mig/generator/Generator.h"
#include "osapi/context/ActivityContext.h"
#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorKeyHash.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/collator/CollatorStore.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *kIntakeMethod = "PRESCstReaderCollator_newData";
/* The fixed part of a batch sample info: no info takes fewer bytes. */
constexpr int32_t kIntakeBatchInfoMinSize = 8;

#define CI_LOG(LEVEL, WORKER, TMPL, ...)                                                                               \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), kIntakeMethod, (TMPL), ##__VA_ARGS__)
#define CI_TEXT(LEVEL, WORKER, TMPL, FORMAT, ...)                                                                      \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), kIntakeMethod, (TMPL), (FORMAT),           \
                           ##__VA_ARGS__)

/* What one newData call works on, handed to every step. */
struct IntakeCall {
    struct PRESCstReaderCollator *c;
    struct PRESCstReaderCollatorIntakeResult *r;
    const struct PRESCstReaderCollatorNewDataParams *p;
    struct PRESCstReaderCollatorRemoteWriterQueue *q;
    struct PRESPsReaderQueueReceivedSample *rs; /* null for local data */
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
    struct PRESCstReaderCollatorCommitTimes times;
    struct VRAKSequenceNumber firstRelevantSn;
    struct VRAKSequenceNumber commitSn;
    struct VRAKInlineList list;   /* entries built and not yet queued or committed */
    struct VRAKInlineList queued; /* entries this call put into the queue's skiplist */
    int32_t count;                /* samples of the DATA (after the dry run: those it kept) */
    int32_t isBatch;
    int32_t ordered;
    int32_t held; /* the protocol-held count as settled; -1 unknown */
    int32_t useCommitSn;
    int32_t firstPassPending; /* the committal before the limits held back */
    int32_t decoded;
    int32_t dryRunKept;    /* list holds the dry run's entries */
    int32_t chargeDelta;   /* what the charge added to chargedSampleCount and heldSampleCount */
    int32_t queuedCharged; /* what queueing without a protocol count charged */
    int32_t pruneRan;      /* expired entries were pruned to make room */
    int32_t pruneFreed;    /* samples that pruning freed */
    int32_t roomRan;       /* room making ran */
    int32_t roomMade;      /* samples room making removed */
    int32_t roomRefused;   /* refused for lack of room under maxSamples */
    int32_t committed;     /* an entry of the DATA was committed (it stays when the rest is refused) */
    int64_t savedPeak;     /* the sample-count peak at entry */
};

/* The call's activity-context entry (the operation and the topic) and the
 * log-category word of the worker's activity context as it was on entry;
 * both are put back on every exit. */
struct IntakeActivity {
    struct ORXOsapiActivityContextResource resource;
    uint64_t params[1];
    struct ORXOsapiContext *context; /* the worker's; none: no category word to keep */
    uint32_t savedCategories;
};

/* The topic name is stored as the parameter list of "%s" holds it (the
 * pointer in one 64-bit slot), without parsing that format for every
 * sample. */
void ciEnterActivity(IntakeActivity *a, const struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    a->params[0] = (uint64_t)(uintptr_t)c->childProperty.topicName;
    a->resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
    a->resource.format = "RECEIVE SAMPLE{Topic=%s}";
    a->resource.params = a->params;
    ORXOsapiActivityContext_enter(&a->resource);
    a->context = worker != nullptr ? worker->activityContext : nullptr;
    a->savedCategories = a->context != nullptr ? a->context->categoryFlags : 0;
}

void ciLeaveActivity(const IntakeActivity *a) noexcept
{
    if (a->context != nullptr) a->context->categoryFlags = a->savedCategories;
    ORXOsapiActivityContext_leave();
}

/* Security failures are accounted under the security log category. */
void ciSecurityCategory(struct VRAKWorker *worker) noexcept
{
    if (worker != nullptr && worker->activityContext != nullptr) {
        worker->activityContext->categoryFlags |= ORX_LOG_CATEGORY_SECURITY;
    }
}

struct PRESCstReaderCollatorEntry *ciEntryOf(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorEntry *>(node);
}

int32_t ciSamplesOf(const struct PRESCstReaderCollatorEntry *e) noexcept { return VRAKInlineList_getSize(&e->samples); }

int32_t ciIsNoSn(const struct VRAKSequenceNumber *sn) noexcept { return sn->high == -1 && sn->low == 0xFFFFFFFFu; }

int32_t ciCompare(const struct VRAKSequenceNumber *a, const struct VRAKSequenceNumber *b) noexcept
{
    return VRAKSequenceNumber_compareValues(a, b);
}

struct VRAKSequenceNumber ciNext(const struct VRAKSequenceNumber *sn) noexcept
{
    struct VRAKSequenceNumber r = *sn;
    if (++r.low == 0) ++r.high;
    return r;
}

/* ---- Accounting ------------------------------------------------------------------------ */

void ciLose(IntakeCall &in, int32_t count, int32_t reason) noexcept
{
    in.r->lostCount += count;
    in.r->lostReason = reason;
}

/* The instance of the DATA's last sample into *h; all zero with length 16
 * when it cannot be had. encrypted: the payload may still be encrypted, so
 * not finding the key hash is expected and logged low. */
void ciLastInstance(IntakeCall &in, struct PRESInstanceHandle *h, int32_t encrypted) noexcept
{
    struct PRESCstReaderCollatorLocalKeyHashData local;
    struct PRESCstReaderCollatorLastKeyHashSource source;
    memset(&source, 0, sizeof(source));
    source.remoteWriterQueue = in.q;
    source.isBatch = in.isBatch;
    if (in.rs != nullptr) {
        source.sample = in.rs->sample;
        source.data = &in.rs->data;
    } else {
        local.instanceHandle = in.p->localData->keyHash;
        local.sample = in.p->localData->sample;
        source.localData = &local;
    }
    struct MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    memset(h, 0, sizeof(*h));
    h->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    if (!PRESCstReaderCollator_getLastInstanceKeyHash(in.c, &keyHash, &source, in.worker)) {
        if (encrypted) {
            CI_TEXT(ORX_LOG_BIT_REMOTE, in.worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                    "Last instance keyhash, likely because the sample was encrypted.\n");
        } else {
            CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_ANY_FAILURE_s, "get last instance keyhash");
        }
        return;
    }
    memcpy(h->keyHash, keyHash.value, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    h->kind = collatorKind(in.c);
}

void ciRejectedInstance(IntakeCall &in, int32_t encrypted) noexcept
{
    ciLastInstance(in, &in.r->rejectedInstance, encrypted);
}

void ciReject(IntakeCall &in, int32_t count, int32_t reason) noexcept
{
    in.r->rejectedCount += count;
    in.r->rejectedReason = reason;
    ciRejectedInstance(in, 0);
}

/* No room under maxSamples: rejected on the ordered road, else lost. */
void ciRefuseForRoom(IntakeCall &in) noexcept
{
    in.roomRefused = 1;
    if (in.ordered) {
        ciReject(in, in.count, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT);
    } else {
        ciLose(in, in.count, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT);
    }
}

void ciAddCommittal(IntakeCall &in, const struct PRESCstReaderCollatorCommittalOutcome *o) noexcept
{
    in.r->lostCount += o->lostCount;
    if (o->lostCount > 0) in.r->lostReason = o->lostReason;
    in.r->rejectedCount += o->rejectedCount;
    if (o->rejectedCount > 0) {
        in.r->rejectedReason = o->rejectedReason;
        in.r->rejectedInstance = o->rejectedInstance;
    }
}

/* Counts samples rejected as the commit reports them (reason and instance). */
void ciCommitRejected(IntakeCall &in, int32_t count, const struct PRESCstReaderCollatorCommitOutcome &o) noexcept
{
    in.r->rejectedCount += count;
    in.r->rejectedReason = o.rejectedReason;
    in.r->rejectedInstance = o.rejectedInstance;
}

/* ---- Before the payload ------------------------------------------------------------------ */

/* The samples of the DATA. A batch must announce at least one sample and no
 * more than its sample infos can hold: the count charges every limit, so a
 * count the infos cannot back is refused as malformed before it is used.
 * 1 go on; 0 the call ends with *accepted. */
int32_t ciCount(IntakeCall &in, int32_t *accepted) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    in.count = 1;
    if (!in.isBatch) return 1;
    const struct MIGGeneratorSample *s = in.rs->sample;
    const int64_t announced = c->childProperty.countWriterRemovedBatchSamples ? (int64_t)s->batchLastSnOffset + 1
                                                                              : (int64_t)s->batchSampleCount;
    const int64_t room = s->batchSampleInfo.length > 0 ? s->batchSampleInfo.length / kIntakeBatchInfoMinSize : 0;
    if (announced < 1 || announced > room) {
        CI_TEXT(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                "Batch sample count %lld: its sample infos hold at most %lld samples.\n", (long long)announced,
                (long long)room);
        ciLose(in, 1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
        *accepted = 1;
        return 0;
    }
    in.count = (int32_t)announced;
    if (c->batchSampleInfoStream == nullptr) {
        c->batchSampleInfoStream = ORXCdrStream_new();
        if (c->batchSampleInfoStream == nullptr) {
            CI_TEXT(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "batchSampleInfoStream");
            *accepted = 0;
            return 0;
        }
    }
    return 1;
}

/* Ordered road: the protocol-held count (-1 counts as 1 until a caller
 * passes a real count), the committal up to the first relevant number, and
 * whether the commit number lies further than the next one. */
void ciSettle(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    in.held = in.p->protocolHeldSampleCount;
    if (!in.ordered) return;
    if (in.held != -1) {
        c->countArgumentSeen = 1;
    } else if (!c->countArgumentSeen) {
        in.held = 1;
    }
    struct PRESCstReaderCollatorCommittalOutcome o;
    in.r->dataAvailable = PRESCstReaderCollator_updateRemoteWriterQueueFirstRelevant(
        c, &o, in.q, &in.firstRelevantSn, &in.times, 0, in.queryFilterChanges, in.worker);
    ciAddCommittal(in, &o);
    in.firstPassPending = o.pending;
    if (o.pending) retryListUpdate(c, in.q, 1);
    const struct VRAKSequenceNumber next = ciNext(&in.firstRelevantSn);
    in.useCommitSn = ciCompare(&in.commitSn, &next) > 0;
}

/* The DATA alone exceeds max_samples_per_remote_writer: it can never fit.
 * 1 when the call ends with *accepted. */
int32_t ciOverWriterLimit(IntakeCall &in, int32_t *accepted) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = in.q;
    const int32_t limit = c->childProperty.maxSamplesPerRemoteWriter;
    if (limit < 0 || in.count <= limit) return 0;
    int32_t lost = 1;
    if (in.ordered) {
        const struct VRAKSequenceNumber *set = in.rs != nullptr ? &in.rs->coherentSetSn : nullptr;
        if (set != nullptr && !ciIsNoSn(set)) {
            if (ciCompare(set, &q->firstRelevantSn) <= 0) {
                q->coherentSetLowerBound = ciNext(set); /* the set is incomplete from now on */
            } else {
                lost = 0; /* the set lies ahead: refused, not counted */
            }
        }
        struct PRESCstReaderCollatorCommittalOutcome o;
        const struct VRAKSequenceNumber *upTo = in.useCommitSn ? &in.commitSn : &in.firstRelevantSn;
        in.r->dataAvailable |=
            PRESCstReaderCollator_commitRemoteWriterQueue(c, &o, q, upTo, &in.times, in.queryFilterChanges, in.worker);
        ciAddCommittal(in, &o);
        retryListUpdate(c, q, in.firstPassPending || o.pending);
    }
    if (lost) {
        in.r->writerQueueFull = 1;
        ciLose(in, in.count, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT);
        if (in.isBatch) {
            CI_LOG(ORX_LOG_BIT_WARNING, in.worker, PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd, "lost", in.count,
                   "max_samples_per_remote_writer", limit);
        }
    }
    *accepted = lost;
    return 1;
}

/* Decodes and uncompresses the payload into the collator's buffers.
 * 1 go on; 0 the call ends with *accepted. */
int32_t ciDecode(IntakeCall &in, int32_t *accepted) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    struct PRESPsReaderQueueReceivedSample *rs = in.rs;
    if (rs == nullptr || rs->data.length == 0 || rs->data.pointer == nullptr) return 1;
    int32_t reason = 0;
    if (PRESReaderQueue_decodeAndUncompress(&c->base, &reason, c->stream, rs->sample, &rs->data, in.p->securityHandle,
                                            in.worker)) {
        in.decoded = 1;
        return 1;
    }
    CI_TEXT(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
            "Failed to decode and/or uncompress sample.\n");
    if (reason == PRES_READER_QUEUE_FAIL_REASON_DECODE) {
        ciSecurityCategory(in.worker);
        if (in.ordered) {
            in.r->rejectedCount += in.count;
            in.r->rejectedReason = PRES_CST_READER_COLLATOR_REJECTED_BY_DECODE_FAILURE;
            ciRejectedInstance(in, 1);
        } else {
            ciLose(in, in.count, PRES_CST_READER_COLLATOR_LOST_BY_DECODE_FAILURE);
        }
        *accepted = 0;
        return 0;
    }
    /* A payload without its header, with a padding count past its end, that
     * cannot be uncompressed or for which no buffer could be had is counted
     * lost: the writer would only send the same bytes again. */
    ciLose(in, in.count, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
    *accepted = 1;
    return 0;
}

int32_t ciOverflows(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    if ((int64_t)in.count + c->countedSampleCount <= INT32_MAX && (int64_t)in.count + c->heldSampleCount <= INT32_MAX) {
        return 0;
    }
    CI_TEXT(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
            "Queue resources have been exhausted. Cannot add %d samples to the queue. There are already %d samples "
            "and %d total samples (which includes reserved samples for out-of-order delivery).",
            in.count, c->countedSampleCount, c->heldSampleCount);
    return 1;
}

/* ---- Storing ---------------------------------------------------------------------------------- */

/* Fills the collator's store record; the unkeyed queue's urqStore fills
 * its own record the same way (the records differ, so each queue has one). */
int32_t ciStore(IntakeCall &in, int32_t check, int32_t create, int32_t payload,
                struct PRESCstReaderCollatorStoreResult *stored) noexcept
{
    struct PRESCstReaderCollatorStoreParams sp;
    memset(&sp, 0, sizeof(sp));
    sp.remoteWriterQueue = in.q;
    sp.receivedSample = in.rs;
    sp.localData = in.p->localData;
    sp.ownershipStrength = in.p->ownershipStrength;
    sp.isBatch = in.isBatch;
    sp.checkVirtualWriters = check;
    sp.createEntries = create;
    sp.storePayload = payload;
    sp.foreignPrefixAllowed = in.p->foreignPrefixAllowed;
    sp.participant = in.p->participant;
    memset(stored, 0, sizeof(*stored));
    return PRESCstReaderCollator_storeSampleToEntry(in.c, stored, &in.list, &sp, in.worker);
}

void ciAddStoreLosses(IntakeCall &in, const struct PRESCstReaderCollatorStoreResult *stored) noexcept
{
    if (stored->lostCount > 0) ciLose(in, stored->lostCount, stored->lostReason);
}

/* Ordered road: the committal that ends the call, up to the commit number
 * (both passes) or up to the first relevant number; the queue stays on the
 * retry list exactly while one of the passes held back. */
void ciCommitOrdered(IntakeCall &in) noexcept
{
    if (!in.ordered) return;
    struct PRESCstReaderCollatorCommittalOutcome o;
    memset(&o, 0, sizeof(o));
    int32_t pending = 0;
    if (in.useCommitSn) {
        in.r->dataAvailable |=
            runPasses(in.c, &o, in.q, &in.commitSn, 0, &in.times, in.queryFilterChanges, &pending, in.worker);
    } else {
        in.r->dataAvailable |= PRESCstReaderCollator_commitRemoteWriterQueue(
            in.c, &o, in.q, &in.firstRelevantSn, &in.times, in.queryFilterChanges, in.worker);
        pending = o.pending;
    }
    ciAddCommittal(in, &o);
    retryListUpdate(in.c, in.q, pending);
}

/* Keep last with a DATA that could pass maxSamples: the checking pass tells
 * how many samples stay. 1 go on; 0 the call ends, accepted. A checking
 * pass refused only because the counted samples are at maxSamples goes on
 * to make room: the storing pass builds the entries then. */
int32_t ciDryRun(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    if (c->childProperty.historyKind != PRES_CST_READER_COLLATOR_KEEP_LAST || c->maxSamples < 0 ||
        (int64_t)c->heldSampleCount + in.count <= c->maxSamples) {
        return 1;
    }
    struct PRESCstReaderCollatorStoreResult stored;
    if (!ciStore(in, 1, 1, 0, &stored)) {
        if (stored.status == PRES_CST_READER_COLLATOR_STORE_LIMIT) return 1;
        ciAddStoreLosses(in, &stored);
        CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_GET_FAILURE_s, "entries");
        in.r->writerQueueFull = PRESCstReaderCollator_exceedsRemoteWriterLimits(c, in.q, in.held);
        return 0;
    }
    ciAddStoreLosses(in, &stored);
    if (VRAKInlineList_getFirst(&in.list) == nullptr || stored.storedCount <= 0) {
        PRESCstReaderCollator_returnEntryList(c, &in.list, nullptr, in.worker);
        in.r->writerQueueFull = PRESCstReaderCollator_exceedsRemoteWriterLimits(c, in.q, in.held);
        ciCommitOrdered(in);
        return 0;
    }
    in.dryRunKept = 1;
    in.count = stored.storedCount;
    return 1;
}

/* ---- Room --------------------------------------------------------------------------------------- */

/* The writer's charge: what the protocol holds plus what is queued. On the
 * ordered road the protocol holds at least the DATA it delivers (an unknown
 * count stands for it), so the held count is taken as no less than the
 * DATA's samples (a batch's all, not one): the charge never falls below
 * what the queue holds once the DATA is queued. 1 go on; 0 refused
 * (rejected). */
int32_t ciCharge(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = in.q;
    if (in.held == -1) return 1;
    const int32_t held = in.ordered && in.count > in.held ? in.count : in.held;
    const int64_t charged = (int64_t)held + q->virtualQueuedSampleCount + q->queuedSampleCount;
    const int32_t limit = c->childProperty.maxSamplesPerRemoteWriter;
    const int64_t heldAfter = (int64_t)c->heldSampleCount + charged - q->chargedSampleCount;
    if (charged > INT32_MAX || heldAfter > INT32_MAX || heldAfter < 0 ||
        (limit >= 0 && (charged < 0 || charged > limit))) {
        ciReject(in, in.count, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT);
        return 0;
    }
    in.chargeDelta = (int32_t)charged - q->chargedSampleCount;
    q->chargedSampleCount = (int32_t)charged;
    c->heldSampleCount = (int32_t)heldAfter;
    return 1;
}

/* Expired entries leave first, up to need samples, so that they never keep
 * a new sample out. */
void ciPrune(IntakeCall &in, int64_t need) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    const int32_t before = c->countedSampleCount;
    uint32_t mask = 0;
    PRESCstReaderCollator_pruneAndUpdate(c, &in.p->currentTime, need > INT32_MAX ? INT32_MAX : (int32_t)need, 0,
                                         nullptr, PRES_CST_READER_COLLATOR_PRUNE_WRITER_LIFESPAN, nullptr, 0, &mask,
                                         in.queryFilterChanges, in.worker);
    in.pruneRan = 1;
    in.pruneFreed += before - c->countedSampleCount;
}

/* The sample lies beyond what may be committed now: the queue's commit
 * frontier or its first waiting entry. Room is not made for it. */
int32_t ciBeyondCommittable(const IntakeCall &in) noexcept
{
    const struct VRAKSequenceNumber *sn = in.rs != nullptr ? &in.rs->sample->sn : &in.p->localData->sn;
    if (ciCompare(sn, &in.q->commitFrontierSn) > 0) return 1;
    struct VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(&in.q->entries);
    if (first == nullptr) return 0;
    const auto *e = static_cast<const struct PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(first));
    return ciCompare(sn, &e->sn) > 0;
}

/* Keep last: removes need committed samples, for a batch first from the
 * oldest entries of the instances its entries go to, then starting with the
 * instance of the DATA's last sample. The removed samples stay removed. */
void ciMakeRoom(IntakeCall &in, int64_t need) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    in.roomRan = 1;
    int32_t removed = 0;
    uint32_t mask = 0;
    if (in.isBatch && in.dryRunKept) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&in.list); n != nullptr && removed < need;
             n = VRAKInlineListNode_getNext(n)) {
            struct PRESCstReaderCollatorKeyedEntry *k =
                PRESCstReaderCollator_findInstance(c, &ciEntryOf(n)->instanceHandle);
            if (k == nullptr || k->registered == nullptr) continue;
            struct VRAKInlineListNode *oldest = VRAKInlineList_getFirst(&k->registered->entries);
            if (oldest == nullptr || ciEntryOf(oldest)->unlinked) continue;
            PRESCstReaderCollator_removeEntrySamples(c, &removed, &mask, in.queryFilterChanges,
                                                     (int32_t)(need - removed), ciEntryOf(oldest), 0, in.worker);
        }
    }
    if (removed < need) {
        struct PRESInstanceHandle handle;
        ciLastInstance(in, &handle, 0);
        int32_t more = 0;
        PRESCstReaderCollator_makeRoomForSamples(c, &more, &mask, &handle, in.queryFilterChanges,
                                                 (int32_t)(need - removed), 0, in.worker);
        removed += more;
    }
    in.roomMade += removed;
}

/* Room by held samples: the charge may have taken heldSampleCount past
 * maxSamples. 1 go on; 0 refused. */
int32_t ciRoomByHeld(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    if (c->maxSamples < 0 || c->heldSampleCount <= c->maxSamples) return 1;
    ciPrune(in, (int64_t)c->heldSampleCount - c->maxSamples);
    if (c->heldSampleCount <= c->maxSamples) return 1;
    const int64_t over = (int64_t)c->heldSampleCount - c->maxSamples;
    if (c->childProperty.historyKind == PRES_CST_READER_COLLATOR_KEEP_LAST && over <= in.count) {
        if (in.ordered && ciBeyondCommittable(in)) {
            ciRefuseForRoom(in);
            return 0;
        }
        ciMakeRoom(in, over);
        if (c->heldSampleCount <= c->maxSamples) return 1;
    }
    if (in.roomRan) CI_LOG(ORX_LOG_BIT_WARNING, in.worker, ORX_LOG_CREATION_FAILURE_s, "entries");
    ciRefuseForRoom(in);
    return 0;
}

/* Samples counted before this DATA plus the DATA's, over maxSamples. */
int64_t ciCountedExcess(const IntakeCall &in) noexcept
{
    const struct PRESCstReaderCollator *c = in.c;
    return (int64_t)c->countedSampleCount - (in.dryRunKept ? in.count : 0) + in.count - c->maxSamples;
}

/* Room by stored entries. 1 go on; 0 the call ends with *accepted. */
int32_t ciRoomByEntries(IntakeCall &in, int32_t *accepted) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    const int32_t limit = c->childProperty.maxSamplesPerRemoteWriter;
    if (c->base.property.virtualWriterMode == 2 && limit > 0 &&
        (int64_t)limit < (int64_t)in.q->virtualQueuedSampleCount + in.count) {
        ciReject(in, in.count, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT);
        *accepted = in.q->appAckDisabled ? 1 : 0;
        return 0;
    }
    if (c->maxSamples < 0 || ciCountedExcess(in) <= 0) return 1;
    if (!in.pruneRan || in.pruneFreed > 0) { /* a prune that freed nothing is not run again */
        ciPrune(in, ciCountedExcess(in));
        if (ciCountedExcess(in) <= 0) return 1;
    }
    const int32_t keepAll = c->childProperty.historyKind != PRES_CST_READER_COLLATOR_KEEP_LAST;
    if (keepAll || (in.ordered && in.roomMade == 0 && ciBeyondCommittable(in))) {
        ciRefuseForRoom(in);
        *accepted = 0;
        return 0;
    }
    if (ciCountedExcess(in) <= in.count) {
        ciMakeRoom(in, ciCountedExcess(in));
        if (ciCountedExcess(in) <= 0) return 1;
    }
    CI_LOG(ORX_LOG_BIT_WARNING, in.worker, ORX_LOG_CREATION_FAILURE_s, "entries");
    ciRefuseForRoom(in);
    *accepted = 0;
    return 0;
}

/* ---- Queue or commit ----------------------------------------------------------------------------- */

/* Off the ordered road: the entry goes to its virtual writer's queue or is
 * committed now. 1 go on; 0 refused (the entry is given back). */
int32_t ciCommitNow(IntakeCall &in, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = in.q;
    const int32_t n = ciSamplesOf(e);
    if (c->base.property.virtualWriterMode == 2 && c->virtualWriterList != nullptr) {
        /* Charged as a queued entry until its virtual sample commits. */
        q->queuedSampleCount += n;
        q->chargedSampleCount += n;
        c->heldSampleCount += n;
        int32_t returned = 0, available = 0;
        struct PRESCstReaderCollatorCommittalOutcome o;
        PRESCstReaderCollator_addCollatorEntryToVirtualWriterQueue(c, q, e, &returned, &available, &o, &in.times,
                                                                   in.queryFilterChanges, in.worker);
        ciAddCommittal(in, &o);
        in.r->dataAvailable |= available;
        if (returned) {
            q->queuedSampleCount -= n;
            q->chargedSampleCount -= n;
            c->heldSampleCount -= n;
            PRESCstReaderCollator_returnCollatorEntry(c, e, in.worker);
        } else {
            in.committed = 1;
        }
        return 1;
    }
    struct PRESCstReaderCollatorCommitOutcome o;
    const int32_t committed = PRESCstReaderCollator_addCollatorEntryToPolled(c, &o, e, q, &in.times, nullptr,
                                                                             in.queryFilterChanges, in.worker);
    const int32_t left = ciSamplesOf(e);
    if (!committed) {
        /* This entry and the DATA's entries after it go back; a refusal does
         * not hide what the entries before it made available. */
        int32_t notQueued = left;
        for (struct VRAKInlineListNode *m = VRAKInlineList_getFirst(&in.list); m != nullptr;
             m = VRAKInlineListNode_getNext(m)) {
            notQueued += ciSamplesOf(ciEntryOf(m));
        }
        if (o.lost) {
            ciLose(in, notQueued, o.lostReason);
        } else if (o.rejected) {
            ciCommitRejected(in, notQueued, o);
        }
        CI_LOG(o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING,
               in.worker, ORX_LOG_ADD_FAILURE_s, "to polled");
        PRESCstReaderCollator_returnCollatorEntry(c, e, in.worker);
        return 0;
    }
    if (o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR) {
        CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_ADD_FAILURE_s, "to polled");
    }
    if (o.lost) ciLose(in, left, o.lostReason);
    if (o.rejected) ciCommitRejected(in, left, o);
    if (o.dataAvailable) in.r->dataAvailable = 1;
    if (o.entryReturned) {
        PRESCstReaderCollator_returnCollatorEntry(c, e, in.worker);
    } else {
        in.committed = 1;
    }
    return 1;
}

/* Ordered road: the entry waits in the queue by sequence number. 1 queued
 * or a duplicate given back; 0 the skiplist failed (the entry stays in the
 * list, to go back with it). */
int32_t ciEnqueue(IntakeCall &in, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollatorRemoteWriterQueue *q = in.q;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&q->entries, &existed, e, 0, 0) == nullptr) {
        CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_ASSERT_FAILURE_s, "node");
        return 0;
    }
    VRAKInlineList_removeNodeEA(&in.list, &e->node);
    if (existed) {
        CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_ALREADY_CREATED_s, "node");
        PRESCstReaderCollator_returnCollatorEntry(in.c, e, in.worker);
        return 1;
    }
    VRAKInlineList_addNodeToBackEA(&in.queued, &e->node);
    const int32_t n = ciSamplesOf(e);
    q->queuedSampleCount += n;
    if (in.held == -1) { /* no protocol count: the queued samples are the charge */
        q->chargedSampleCount += n;
        in.c->heldSampleCount += n;
        in.queuedCharged += n;
    }
    return 1;
}

/* Takes the entries this call queued out of the queue again and gives them
 * back. */
void ciUnqueue(IntakeCall &in) noexcept
{
    struct VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&in.queued)) != nullptr) {
        struct PRESCstReaderCollatorEntry *e = ciEntryOf(n);
        VRAKInlineList_removeNodeEA(&in.queued, n);
        struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&in.q->entries, e);
        if (node != nullptr) VRAKSkiplist_deleteNode(&in.q->entries, node);
        in.q->queuedSampleCount -= ciSamplesOf(e);
        PRESCstReaderCollator_returnCollatorEntry(in.c, e, in.worker);
    }
    in.q->chargedSampleCount -= in.queuedCharged;
    in.c->heldSampleCount -= in.queuedCharged;
    in.queuedCharged = 0;
}

/* The entries of the DATA, in order: queued (ordered road) or committed.
 * 1 accepted; 0 refused. */
int32_t ciPlace(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    struct VRAKInlineListNode *first = VRAKInlineList_getFirst(&in.list);
    if (first == nullptr) {
        ciCommitOrdered(in); /* what waits behind the DATA may go now */
        return 1;
    }
    if (!in.ordered && c->childProperty.coherentAccess && !ciIsNoSn(&ciEntryOf(first)->coherentSetSn)) {
        /* A coherent set is taken only in order: counted rejected, with no
         * limit as its cause (reason 0). */
        ciReject(in, in.count, PRES_CST_READER_COLLATOR_NOT_REJECTED);
        return 0;
    }
    in.r->inlineQosFlags = ciEntryOf(first)->inlineQosFlags;
    struct VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&in.list)) != nullptr) {
        struct PRESCstReaderCollatorEntry *e = ciEntryOf(n);
        e->remoteWriterQueue = in.q;
        e->receptionTimestamp = in.p->receptionTimestamp;
        e->arrivalTime = in.p->currentTime;
        if (in.ordered) {
            if (!ciEnqueue(in, e)) {
                ciUnqueue(in);
                return 0;
            }
            continue;
        }
        VRAKInlineList_removeNodeEA(&in.list, n);
        if (!ciCommitNow(in, e)) return 0;
    }
    /* The queued entries leave this call's list before committal links them. */
    while ((n = VRAKInlineList_getFirst(&in.queued)) != nullptr) VRAKInlineList_removeNodeEA(&in.queued, n);
    in.queuedCharged = 0;
    ciCommitOrdered(in);
    if (in.isBatch) {
        if (in.count > in.q->samplesPerFreeCountUnit) in.q->samplesPerFreeCountUnit = in.count;
        if (in.count > c->samplesPerFreeCountUnit) c->samplesPerFreeCountUnit = in.count;
    }
    return 1;
}

/* ---- The call ---------------------------------------------------------------------------------- */

/* From decoding to placing. 1 accepted; 0 refused. */
int32_t ciRun(IntakeCall &in) noexcept
{
    int32_t accepted = 1;
    if (!ciDecode(in, &accepted)) return accepted;
    if (ciOverflows(in)) return 0;
    if (!ciDryRun(in)) return 1;
    if (!ciCharge(in) || !ciRoomByHeld(in)) return 0;
    if (!ciRoomByEntries(in, &accepted)) return accepted;
    struct PRESCstReaderCollatorStoreResult stored;
    const int32_t ok = ciStore(in, in.dryRunKept ? 0 : 1, in.dryRunKept ? 0 : 1, 1, &stored);
    ciAddStoreLosses(in, &stored);
    if (!ok) {
        if (stored.status != PRES_CST_READER_COLLATOR_STORE_LIMIT) {
            CI_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_GET_FAILURE_s, "entries");
        }
        in.dryRunKept = 0;
        return 1;
    }
    return ciPlace(in);
}

/* The undo of a refused DATA: its entries back, the charge taken back, no
 * high-water mark left by samples that were never kept. */
void ciUndo(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    PRESCstReaderCollator_returnEntryList(c, &in.list, nullptr, in.worker);
    in.q->chargedSampleCount -= in.chargeDelta;
    c->heldSampleCount -= in.chargeDelta;
    in.chargeDelta = 0;
    if (!in.committed) c->statistics.sample_count_peak = in.savedPeak;
    if (in.isBatch && in.roomRefused && c->maxSamples >= 0 && in.count > c->maxSamples) {
        CI_LOG(ORX_LOG_BIT_WARNING, in.worker, PRES_LOG_BATCH_EXCEEDED_RESOURCE_LIMIT_sdsd,
               in.ordered ? "rejected" : "lost", in.count, "max_samples", c->maxSamples);
    }
}

void ciFinish(IntakeCall &in, int32_t accepted) noexcept
{
    if (!accepted) {
        ciUndo(in);
    } else {
        /* Entries a failed store left (none: the store gives its own back). */
        PRESCstReaderCollator_returnEntryList(in.c, &in.list, nullptr, in.worker);
        if (in.rs != nullptr && ciCompare(&in.rs->sample->sn, &in.q->lastReceivedSn) > 0) {
            in.q->lastReceivedSn = in.rs->sample->sn;
        }
    }
    if (in.decoded) PRESReaderQueue_restoreReceivedData(&in.c->base, &in.rs->data);
    in.r->readConditionState = in.c->readConditionStateMask;
}

/* newData from its counting on; the activity entry is on. */
int32_t ciNewData(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    int32_t accepted = 0;
    if (!ciCount(in, &accepted)) {
        in.r->readConditionState = c->readConditionStateMask;
        return accepted;
    }
    ciSettle(in);
    if (ciOverWriterLimit(in, &accepted)) {
        in.r->readConditionState = c->readConditionStateMask;
        return accepted;
    }
    in.savedPeak = c->statistics.sample_count_peak;
    accepted = ciRun(in);
    ciFinish(in, accepted);
    return accepted;
}

/* ---- Anonymous writers ------------------------------------------------------------------------ */

constexpr const char *kAnonIntakeMethod = "PRESCstReaderCollator_newAnonData";

#define CA_LOG(LEVEL, WORKER, TMPL, ...)                                                                               \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), kAnonIntakeMethod, (TMPL), ##__VA_ARGS__)

/* An older duplicate of a writer the reader also has a queue for. */
int32_t caIsOlderDuplicate(struct PRESCstReaderCollator *c, const struct PRESPsReaderQueueReceivedSample *rs) noexcept
{
    const struct PRESCstReaderCollatorRemoteWriterQueue *q = PRESCstReaderCollator_findRemoteWriterQueue(
        c, &rs->sample->writerGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE);
    return q != nullptr && ciCompare(&rs->sample->sn, &q->lastReceivedSn) <= 0;
}

/* No entry under maxSamples: rejected on a reliable reader (the writer
 * sends it again), else lost. */
void caRefuseForRoom(IntakeCall &in) noexcept
{
    CA_LOG(ORX_LOG_BIT_WARNING, in.worker, ORX_LOG_CREATION_FAILURE_s, "entry");
    in.count = 1;
    if (in.c->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE) {
        ciReject(in, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT);
    } else {
        ciLose(in, 1, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT);
    }
}

/* The sample's one entry, built and deserialized. null: refused (counted
 * as the header of newAnonData says). */
struct PRESCstReaderCollatorEntry *caStore(IntakeCall &in) noexcept
{
    struct PRESCstReaderCollatorStoreParams sp;
    memset(&sp, 0, sizeof(sp));
    sp.receivedSample = in.rs;
    sp.ownershipStrength = INT32_MIN; /* no strength */
    sp.createEntries = 1;
    sp.storePayload = 1;
    struct PRESCstReaderCollatorStoreResult stored;
    memset(&stored, 0, sizeof(stored));
    if (!PRESCstReaderCollator_storeSampleToEntry(in.c, &stored, &in.list, &sp, in.worker)) {
        if (stored.status == PRES_CST_READER_COLLATOR_STORE_LIMIT) {
            caRefuseForRoom(in);
            return nullptr;
        }
        ciAddStoreLosses(in, &stored);
        /* Mostly a sample a peer sent that did not read: rate limited. */
        ORXLog_malformedInputMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COLLATOR,
                                 in.worker, kAnonIntakeMethod, ORX_LOG_ANY_FAILURE_s, "store sampleData");
        return nullptr;
    }
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&in.list);
    if (n == nullptr) { /* the type asked for the sample to be dropped */
        /* A sample a peer sent that did not read: rate limited. */
        ORXLog_malformedInputMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COLLATOR,
                                 in.worker, kAnonIntakeMethod, ORX_LOG_ANY_FAILURE_s, "store sampleData");
        return nullptr;
    }
    VRAKInlineList_removeNodeEA(&in.list, n);
    return ciEntryOf(n);
}

/* Commits an entry of no remote-writer queue straight to the committed
 * list: 1 committed (or returned by a rule), 0 refused (the entry given
 * back). Failures are logged under method. */
int32_t ciCommitAtOnce(IntakeCall &in, struct PRESCstReaderCollatorEntry *e, const struct MIGRtpsGuid *writerGuid,
                       const char *method) noexcept
{
    struct PRESCstReaderCollator *c = in.c;
    e->receptionTimestamp = in.times.receptionTimestamp;
    e->arrivalTime = in.times.now;
    struct PRESCstReaderCollatorCommitOutcome o;
    const int32_t linked = PRESCstReaderCollator_addCollatorEntryToPolled(c, &o, e, nullptr, &in.times, writerGuid,
                                                                          in.queryFilterChanges, in.worker);
    const int32_t level =
        o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING;
    if (o.rejected) ciCommitRejected(in, 1, o);
    if (!linked) {
        PRESLog_workerMsg(level, PRES_SUBMODULE_MASK_COLLATOR, in.worker, method, ORX_LOG_ADD_FAILURE_s, "to polled");
        PRESCstReaderCollator_returnCollatorEntry(c, e, in.worker);
        return 0;
    }
    if (o.failureCode == PRES_CST_READER_COLLATOR_COMMIT_ERROR) {
        PRESLog_workerMsg(level, PRES_SUBMODULE_MASK_COLLATOR, in.worker, method, ORX_LOG_ADD_FAILURE_s, "to polled");
    }
    if (o.lost) ciLose(in, 1, o.lostReason);
    if (o.dataAvailable) in.r->dataAvailable = 1;
    if (o.entryReturned) PRESCstReaderCollator_returnCollatorEntry(c, e, in.worker);
    return 1;
}

/* Commits the entry: 1 committed, 0 refused (the entry given back). */
int32_t caCommit(IntakeCall &in, struct PRESCstReaderCollatorEntry *e) noexcept
{
    in.r->inlineQosFlags = e->inlineQosFlags;
    if (!ciCommitAtOnce(in, e, &in.rs->sample->writerGuid, kAnonIntakeMethod)) return 0;
    /* Instances registered by this writer get its record once it is matched. */
    in.c->anonymousInstancesPending = 1;
    return 1;
}

/* The payload uncompressed into the collator's buffers (an anonymous
 * writer's samples are never decoded). 0: refused, nothing counted. */
int32_t caUncompress(IntakeCall &in) noexcept
{
    struct PRESPsReaderQueueReceivedSample *rs = in.rs;
    if (rs->data.length == 0 || rs->data.pointer == nullptr) return 1;
    int32_t reason = 0;
    if (!PRESReaderQueue_decodeAndUncompress(&in.c->base, &reason, in.c->stream, rs->sample, &rs->data, nullptr,
                                             in.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COLLATOR, in.worker, kAnonIntakeMethod,
                               ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s", "Failed to decode and/or uncompress sample.\n");
        return 0;
    }
    in.decoded = 1;
    return 1;
}

/* newAnonData once the duplicate check passed; the activity entry is on. */
int32_t caNewAnonData(IntakeCall &in) noexcept
{
    if (in.isBatch) {
        CA_LOG(ORX_LOG_BIT_WARNING, in.worker, ORX_LOG_ANY_FAILURE_s, "batch of an anonymous writer");
        return 0;
    }
    in.count = 1;
    if (!caUncompress(in)) return 0;
    in.savedPeak = in.c->statistics.sample_count_peak;
    struct PRESCstReaderCollatorEntry *e = caStore(in);
    const int32_t committed = e != nullptr && caCommit(in, e);
    PRESCstReaderCollator_returnEntryList(in.c, &in.list, nullptr, in.worker);
    /* A sample that was never kept leaves no high-water mark. */
    if (!committed) in.c->statistics.sample_count_peak = in.savedPeak;
    if (in.decoded) PRESReaderQueue_restoreReceivedData(&in.c->base, &in.rs->data);
    return committed;
}

/* ---- A locally made sample (addSample) --------------------------------------------------- */

constexpr const char *kLocalSampleMethod = "PRESCstReaderCollator_addSample";

#define CL_LOG(LEVEL, WORKER, TMPL, ...)                                                                               \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_COLLATOR, (WORKER), kLocalSampleMethod, (TMPL), ##__VA_ARGS__)

/* The local data that stands for the sample in the store: its kind and
 * instance; the payload is filled afterwards. */
void clLocalData(struct PRESCstReaderCollatorLocalData *ld, const struct PRESCstReaderCollatorAddSampleParams *a,
                 const struct PRESInstanceHandle &handle) noexcept
{
    memset(ld, 0, sizeof(*ld));
    if (a->kind == PRES_CST_READER_COLLATOR_ADD_DISPOSE) ld->kindFlags = PRES_CST_READER_COLLATOR_LOCAL_DISPOSE;
    if (a->kind == PRES_CST_READER_COLLATOR_ADD_UNREGISTER) ld->kindFlags = PRES_CST_READER_COLLATOR_LOCAL_UNREGISTER;
    ld->keyHash = handle;
    const struct VRAKSequenceNumber none = {-1, 0xFFFFFFFFu};
    ld->sn = none;
    ld->virtualSn = none;
    ld->relatedOriginalWriterSn = none;
}

/* The sample's one entry, its identity the caller's writer and instance.
 * null: refused (counted) or failed (logged). */
struct PRESCstReaderCollatorEntry *clStore(IntakeCall &in, const struct PRESCstReaderCollatorAddSampleParams *a,
                                           const struct PRESInstanceHandle &handle) noexcept
{
    struct PRESCstReaderCollatorStoreParams sp;
    memset(&sp, 0, sizeof(sp));
    sp.localData = in.p->localData;
    sp.ownershipStrength = INT32_MIN; /* no strength */
    sp.createEntries = 1;
    sp.storePayload = 1;
    sp.foreignPrefixAllowed = 1;
    struct PRESCstReaderCollatorStoreResult stored;
    memset(&stored, 0, sizeof(stored));
    if (!PRESCstReaderCollator_storeSampleToEntry(in.c, &stored, &in.list, &sp, in.worker)) {
        if (stored.status == PRES_CST_READER_COLLATOR_STORE_LIMIT) {
            CL_LOG(ORX_LOG_BIT_WARNING, in.worker, ORX_LOG_CREATION_FAILURE_s, "entry");
            if (in.c->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE) {
                ciReject(in, 1, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT);
            } else {
                ciLose(in, 1, PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT);
            }
            return nullptr;
        }
        CL_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        return nullptr;
    }
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&in.list);
    if (n == nullptr) {
        CL_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        return nullptr;
    }
    VRAKInlineList_removeNodeEA(&in.list, n);
    struct PRESCstReaderCollatorEntry *e = ciEntryOf(n);
    /* One handle whatever the representations: a local sample is hashed
     * as the reader hashes. */
    e->instanceHandle = handle;
    memset(&e->secondaryInstanceHandle, 0, sizeof(e->secondaryInstanceHandle));
    e->writerGuid = *a->writerGuid;
    e->virtualWriterGuid = *a->writerGuid;
    e->orderingVirtualGuid = *a->writerGuid;
    e->orderingVirtualGuidValid = 0;
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    s->virtualWriterGuid = *a->writerGuid;
    s->hasSourceTimestamp = a->sourceTimestamp != nullptr ? 1 : 0;
    if (a->sourceTimestamp != nullptr) s->sourceTimestamp = *a->sourceTimestamp;
    return e;
}

/* An unregister: no writer of local samples is kept, so the instance
 * loses its writers at once. */
int32_t clUnregister(IntakeCall &in, const struct PRESCstReaderCollatorAddSampleParams *a,
                     struct PRESCstReaderCollatorRegisteredKeyedEntry *registered) noexcept
{
    uint32_t stateMask = 0;
    struct PRESCstReaderCollatorWriterEvent event;
    memset(&event, 0, sizeof(event));
    event.sourceTimestamp = a->sourceTimestamp;
    event.receptionTime = &in.times.receptionTimestamp;
    event.now = &in.times.now;
    event.stateMask = &stateMask;
    event.queryFilterChanges = in.queryFilterChanges;
    if (PRESCstReaderCollator_unregisterInstanceLocally(in.c, registered, a->writerGuid, &event, in.worker)) {
        in.r->dataAvailable = 1;
    }
    return 1;
}

/* addSample once the call is set up; the activity entry is on. */
int32_t clAddSample(IntakeCall &in, const struct PRESCstReaderCollatorAddSampleParams *a,
                    const struct PRESInstanceHandle &handle) noexcept
{
    const bool write = a->kind == PRES_CST_READER_COLLATOR_ADD_WRITE;
    if (!write) {
        struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(in.c, &handle);
        if (k == nullptr || k->registered == nullptr) return 1;
        if (a->kind == PRES_CST_READER_COLLATOR_ADD_UNREGISTER) return clUnregister(in, a, k->registered);
    }
    in.count = 1;
    in.savedPeak = in.c->statistics.sample_count_peak;
    struct PRESCstReaderCollatorEntry *e = clStore(in, a, handle);
    if (e != nullptr && write &&
        (a->fill == nullptr || e->firstSample.userData == nullptr ||
         !a->fill(e->firstSample.userData, a->fillArgument, a->fillValue, in.worker))) {
        CL_LOG(ORX_LOG_BIT_ERROR, in.worker, ORX_LOG_ANY_FAILURE_s, "transform");
        PRESCstReaderCollator_returnCollatorEntry(in.c, e, in.worker);
        e = nullptr;
    }
    const int32_t committed = e != nullptr && ciCommitAtOnce(in, e, a->writerGuid, kLocalSampleMethod);
    PRESCstReaderCollator_returnEntryList(in.c, &in.list, nullptr, in.worker);
    if (!committed) in.c->statistics.sample_count_peak = in.savedPeak;
    return committed;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_newData(struct PRESCstReaderCollator *collator,
                                      struct PRESCstReaderCollatorIntakeResult *result,
                                      const struct PRESCstReaderCollatorNewDataParams *params,
                                      uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    memset(result, 0, sizeof(*result));
    result->rejectedInstance.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    IntakeCall in;
    memset(&in, 0, sizeof(in));
    in.c = collator;
    in.r = result;
    in.p = params;
    in.q = params->remoteWriterQueue;
    in.rs = params->receivedSample;
    in.queryFilterChanges = queryFilterChanges;
    in.worker = worker;
    in.times.receptionTimestamp = params->receptionTimestamp;
    in.times.now = params->currentTime;
    in.firstRelevantSn = params->newFirstRelevantSn != nullptr ? *params->newFirstRelevantSn : in.q->commitFrontierSn;
    in.commitSn = params->commitSn != nullptr ? *params->commitSn : in.firstRelevantSn;
    in.isBatch = in.rs != nullptr && in.rs->sample->batchSampleInfo.pointer != nullptr;
    in.ordered = collator->base.property.reliabilityKind == PRES_CST_READER_COLLATOR_RELIABLE && !in.q->appAckDisabled;
    VRAKInlineList_init(&in.list);
    VRAKInlineList_init(&in.queued);
    IntakeActivity activity;
    ciEnterActivity(&activity, collator, worker);
    const int32_t accepted = ciNewData(in);
    ciLeaveActivity(&activity);
    return accepted;
}

int32_t PRESCstReaderCollator_newAnonData(struct PRESCstReaderCollator *collator,
                                          struct PRESCstReaderCollatorIntakeResult *result,
                                          struct PRESPsReaderQueueReceivedSample *receivedSample,
                                          const struct ORXNtpTime *receptionTimestamp,
                                          const struct ORXNtpTime *currentTime, uint32_t *queryFilterChanges,
                                          struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    memset(result, 0, sizeof(*result));
    result->rejectedInstance.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    result->readConditionState = collator->readConditionStateMask;
    if (caIsOlderDuplicate(collator, receivedSample)) return 0;
    IntakeCall in;
    memset(&in, 0, sizeof(in));
    in.c = collator;
    in.r = result;
    in.rs = receivedSample;
    in.queryFilterChanges = queryFilterChanges;
    in.worker = worker;
    in.times.receptionTimestamp = *receptionTimestamp;
    in.times.now = *currentTime;
    in.isBatch = receivedSample->sample->batchSampleInfo.pointer != nullptr;
    VRAKInlineList_init(&in.list);
    VRAKInlineList_init(&in.queued);
    IntakeActivity activity;
    ciEnterActivity(&activity, collator, worker);
    const int32_t committed = caNewAnonData(in);
    ciLeaveActivity(&activity);
    result->readConditionState = collator->readConditionStateMask;
    return committed;
}

int32_t PRESCstReaderCollator_addSample(struct PRESCstReaderCollator *collator,
                                        struct PRESCstReaderCollatorIntakeResult *result,
                                        const struct PRESCstReaderCollatorAddSampleParams *params,
                                        uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    memset(result, 0, sizeof(*result));
    result->rejectedInstance.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    result->readConditionState = collator->readConditionStateMask;
    if (params->kind < PRES_CST_READER_COLLATOR_ADD_WRITE || params->kind > PRES_CST_READER_COLLATOR_ADD_UNREGISTER) {
        CL_LOG(ORX_LOG_BIT_FATAL, worker, ORX_LOG_PRECONDITION_FAILURE_s, "unknown sample kind");
        return 0;
    }
    struct PRESInstanceHandle handle;
    memset(&handle, 0, sizeof(handle));
    memcpy(handle.keyHash, params->keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    handle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle.kind = collatorKind(collator);
    struct PRESCstReaderCollatorLocalData local;
    clLocalData(&local, params, handle);
    struct PRESCstReaderCollatorNewDataParams p;
    memset(&p, 0, sizeof(p));
    p.localData = &local;
    IntakeCall in;
    memset(&in, 0, sizeof(in));
    in.c = collator;
    in.r = result;
    in.p = &p;
    in.queryFilterChanges = queryFilterChanges;
    in.worker = worker;
    in.times.receptionTimestamp = params->receptionTimestamp;
    in.times.now = params->currentTime;
    VRAKInlineList_init(&in.list);
    VRAKInlineList_init(&in.queued);
    IntakeActivity activity;
    ciEnterActivity(&activity, collator, worker);
    const int32_t stored = clAddSample(in, params, handle);
    ciLeaveActivity(&activity);
    result->readConditionState = collator->readConditionStateMask;
    return stored;
}
