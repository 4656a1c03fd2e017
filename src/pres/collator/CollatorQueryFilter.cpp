/* Query-condition filters of the collator (see CollatorQueryFilter.h). */
#include "pres/collator/CollatorQueryFilter.h"

#include <stddef.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/collator/CollatorState.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/stream/Stream.h"

// Evaluates query-condition filters on samples and keeps, per filter slot, the state combinations
// in which at least one instance holds a matching sample. Evaluating an entry sets the slot's bit
// in each matching sample's queryFilterMembership, raises the instance's read or not-read counter
// and links the sample into the slot's member chain. The first sample in a counter, or the last
// one out, moves the instance in or out of a combination, and a combination's count passing
// through 0 flips a bit in the slot's stateMask, which is reported through queryStates. Loans,
// takes, state changes and removals must pass through the matching functions here while the sample
// and instance still hold their old states, because those states select the counter to adjust. Two
// generation numbers tell which cached results still hold. Index management and plain state access
// for the collator sit beside this.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_QUERY_CONDITION_MEMORY_ERROR[1] = {
    {0x20D1920u, "There was an error allocating memory while evaluating query conditions. This may lead to incomplete "
                 "QueryCondition results. All samples are still available to read or take from the reader queue "
                 "without a condition.\n"}};
ORX_EXTERN_C_END

using namespace zeph::pres::detail;

namespace {

constexpr int32_t kQfBufferMax = PRES_PS_READER_QUEUE_FILTER_BUFFER_MAX;

int32_t qfPluginKind(const struct PRESCstReaderCollator *c) noexcept
{
    return c->base.typePlugin != nullptr ? c->base.typePlugin->typePluginKind : 0;
}

/* The filter sample information of a sample, GUIDs in network order. */
void qfSampleInfo(struct PRESFilterSampleInfo *info, const struct PRESCstReaderCollatorSample *s) noexcept
{
    // The sequence numbers are rebuilt from their high and low parts because the initializer takes
    // pointers to PRESSequenceNumber. These are locals, so their addresses are good just for the
    // duration of this call.
    const struct PRESSequenceNumber virtualSn = {s->virtualSn.high, s->virtualSn.low};
    const struct PRESSequenceNumber relatedSn = {s->relatedOriginalWriterSn.high, s->relatedOriginalWriterSn.low};
    PRESFilterSampleInfo_initialize(info, &s->virtualWriterGuid, &virtualSn, &s->relatedOriginalWriterGuid, &relatedSn,
                                    &s->relatedSourceGuid, &s->relatedReaderGuid, &s->sourceGuid, 0);
}

// Chooses the evaluation form. A filter without dualEvaluation uses the serialized form whenever
// it has that callback. A filter with both follows the plugin kind, or filterOnSerializedDataOnly.
// In the dual case the callback itself is not tested here, so PRESCstReaderCollator_evaluateSample
// checks evaluateSerialized again before it takes this path.
int32_t qfUsesSerialized(const struct PRESCstReaderCollator *c,
                         const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *f) noexcept
{
    if (!f->dualEvaluation) return f->evaluateSerialized != nullptr;
    const int32_t kind = qfPluginKind(c);
    return kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA || kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_DYNAMIC ||
           kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_A ||
           kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_B || c->base.property.filterOnSerializedDataOnly;
}

int32_t qfVerdict(int32_t passes) noexcept
{
    return passes ? PRES_CST_READER_COLLATOR_EVALUATION_PASSES : PRES_CST_READER_COLLATOR_EVALUATION_FILTERED;
}

/* CDR little endian with XCDR, else CDR2 little endian. */
uint16_t qfEncapsulation(const struct PRESCstReaderCollator *c) noexcept
{
    return (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR) ? 1 : 7;
}

/* The buffer size the serialized form of s needs. */
int32_t qfBufferSize(const struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorSample *s) noexcept
{
    const int32_t maximum = c->base.property.maxSerializedSampleSize;
    const int32_t bound = c->base.property.sampleBufferBound;
    const struct PRESTypePlugin *tp = c->base.typePlugin;
    // The sample is measured only when sampleBufferBound lies in 0 to maximum - 1 and there is
    // both user data and a size function. With a maximum of 1000, a bound of 64 leads to
    // measuring, while a bound of -1 or 1000 returns 1000 at once.
    if (bound < 0 || bound >= maximum || s->userData == nullptr || tp == nullptr ||
        tp->getSerializedSampleSize == nullptr) {
        return maximum;
    }
    const uint32_t size = tp->getSerializedSampleSize(c->typePluginEndpointData, 1, qfEncapsulation(c), 0, s->userData);
    // The comparison is made unsigned, before the cast. A reported size of 0xFFFFFFFF therefore
    // becomes kQfBufferMax; cast first, it would be -1 and slip under the limit.
    return size > (uint32_t)kQfBufferMax ? kQfBufferMax : (int32_t)size;
}

/* A stream over length bytes at data in the byte order of encapsulation id. */
void qfStream(struct ORXCdrStream *stream, char *data, uint32_t length, uint16_t id) noexcept
{
    ORXXCdrStream_initWithBuffer(stream, data, length);
    // The lowest bit of the encapsulation id gives the byte order: ids 1 and 7 are odd and thus
    // little endian, id 0 is big endian. needByteSwap is set for big endian data without looking
    // at the host, so the code takes a little endian host for granted.
    const int32_t little = (id & 1) != 0;
    stream->needByteSwap = little ? 0 : 1;
    stream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->encapsulationId = id;
}

/* The holder's buffer when big enough, else a new one (the old one given
 * back). None on failure (logged). */
char *getSerializationBufferForFilterEvaluation(struct PRESCstReaderCollator *c,
                                                struct PRESPsReaderQueueSerializationBuffer *b, int32_t size,
                                                struct VRAKWorker *worker) noexcept
{
    // A holder shared by many samples pays for allocation only when a larger sample comes along:
    // after one of 500 bytes, a request for 300 reuses the buffer and b->size stays 500.
    if (b->buffer != nullptr && b->size >= size) return b->buffer;
    // The old buffer goes back before the new one is fetched, so its contents are lost and no
    // stream may still point into it. The null test further down relies on this call leaving
    // b->buffer null when no allocation follows.
    PRESPsReaderQueueSerializationBuffer_release(b);
    if (size > kQfBufferMax) size = kQfBufferMax;
    // A size of 0 or less fetches nothing and ends in the logged failure below, so callers never
    // get a buffer without room.
    if (size > 0 && c->base.serializedSampleAllocator != nullptr) {
        b->buffer =
            static_cast<char *>(VRAKPluggableMemoryAllocator_getBuffer(c->base.serializedSampleAllocator, size));
    }
    if (b->buffer == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "serialized sample buffer");
        return nullptr;
    }
    b->size = size;
    return b->buffer;
}

/* The serialized evaluation without a serialized form from the caller. */
int32_t qfEvaluateBySerializing(struct PRESCstReaderCollator *c,
                                const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *f,
                                const struct PRESCstReaderCollatorSample *s,
                                struct PRESPsReaderQueueSerializationBuffer *b, const struct PRESFilterSampleInfo *info,
                                struct VRAKWorker *worker) noexcept
{
    const struct PRESTypePlugin *tp = c->base.typePlugin;
    struct ORXCdrStream stream;
    const int32_t size = qfBufferSize(c, s);
    // Flat data is already in serialized form in userData, so it is filtered in place and nothing
    // is copied. The first two bytes hold the encapsulation id, high byte first: 0x00 0x01 gives
    // 1, little endian. The payload starts after the 4-byte header, so a size of 104 leaves a
    // stream of 100 bytes.
    if (qfPluginKind(c) == PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA) {
        char *data = static_cast<char *>(s->userData);
        // Below 4 bytes the header would not fit, and size - 4 would wrap to a huge unsigned
        // length.
        if (data == nullptr || size < 4) return PRES_CST_READER_COLLATOR_EVALUATION_FAILED;
        const uint16_t id = (uint16_t)((uint8_t)data[0] << 8 | (uint8_t)data[1]);
        qfStream(&stream, data + 4, (uint32_t)(size - 4), id);
        return qfVerdict(f->evaluateSerialized(f->filterKind, f->filterContext, f->filterData, &stream, info));
    }
    const uint16_t id = qfEncapsulation(c);
    struct VRAKBuffer own = {0, nullptr};
    // A plugin that can hand out a serialized buffer of its own is asked first, which spares the
    // collator's buffer and the serialize call. Without such a plugin, or without a usable buffer
    // of at least 4 bytes, control falls through to serializing here.
    if (tp != nullptr && tp->getBuffer != nullptr && tp->returnBuffer != nullptr &&
        tp->getBuffer(c->typePluginEndpointData, &own, id, s->userData) && own.pointer != nullptr && own.length >= 4) {
        qfStream(&stream, own.pointer + 4, (uint32_t)own.length - 4, id);
        const int32_t result =
            qfVerdict(f->evaluateSerialized(f->filterKind, f->filterContext, f->filterData, &stream, info));
        // The plugin's buffer goes back only after the callback has run, since the stream reads
        // straight from it. The verdict is therefore kept in a local first.
        tp->returnBuffer(c->typePluginEndpointData, &own);
        return result;
    }
    char *buffer = getSerializationBufferForFilterEvaluation(c, b, size, worker);
    if (buffer == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, PRES_LOG_CST_READER_COLLATOR_QUERY_CONDITION_MEMORY_ERROR);
        return PRES_CST_READER_COLLATOR_EVALUATION_FAILED;
    }
    // The stream gets b->size and not the size just asked for, because a reused buffer can be
    // larger and the serializer may use all of it.
    qfStream(&stream, buffer, (uint32_t)b->size, id);
    if (tp == nullptr || tp->serialize == nullptr || s->userData == nullptr ||
        !tp->serialize(c->typePluginEndpointData, s->userData, &stream, 0, id, 1,
                       c->childProperty.keySerializationParameter)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "serialize failed");
        return PRES_CST_READER_COLLATOR_EVALUATION_FAILED;
    }
    // After serializing, the cursor stands at the end of the data. Setting the stream up again
    // moves it back to the start and cuts the length to what was written: with a 1024-byte buffer
    // and a cursor at 60, the filter sees 60 bytes and no leftovers of an earlier sample.
    qfStream(&stream, buffer, (uint32_t)(stream.cursor - buffer), id);
    return qfVerdict(f->evaluateSerialized(f->filterKind, f->filterContext, f->filterData, &stream, info));
}

// Makes the index manager on first use, so a collator without indexes has none. Returns 1 when
// there is one afterwards. On failure indexManager stays null, and a later call tries again.
int32_t assertIndexManager(struct PRESCstReaderCollator *c) noexcept
{
    if (c->indexManager != nullptr) return 1;
    struct PRESReaderQueueIndexManagerProperty property;
    memset(&property, 0, sizeof(property));
    // Growth and the sample limit are taken from the collator's own sampleCount, so the index
    // manager is sized for as many samples as the collator may hold.
    property.sampleGrowth = c->childProperty.sampleCount;
    property.maxSamples = c->childProperty.sampleCount.maximal;
    property.expectedIndexes = PRES_PS_READER_QUEUE_EXPECTED_INDEXES;
    property.expectedIndexConditions = PRES_PS_READER_QUEUE_EXPECTED_INDEX_CONDITIONS;
    c->indexManager = PRESReaderQueueIndexManager_new(&property);
    if (c->indexManager == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "index manager");
        return 0;
    }
    return 1;
}

using QfSlot = struct PRESCstReaderCollatorQueryConditionContentFilterEntry;
using QfCounters = struct PRESCstReaderCollatorFilteredSampleCounters;
static_assert(sizeof(QfCounters) <= (size_t)kFilteredSampleCountersSize, "per-slot counters fit their pool buffer");

// The one bounds check for slot numbers; null means the slot cannot be used. Besides the
// configured maximum, 32 is a hard limit because slots are bits of 32-bit masks: with a maximum of
// 40, slot 31 is accepted and slot 32 refused.
QfSlot *qfSlot(struct PRESCstReaderCollator *c, int32_t slot) noexcept
{
    if (c->queryFilters == nullptr || slot < 0 || slot >= c->childProperty.maxQueryConditionFilters || slot >= 32) {
        return nullptr;
    }
    return static_cast<QfSlot *>(c->queryFilters) + slot;
}

/* The slot array, made with the first query filter (most readers have
 * none); 0 (logged) when it cannot be made. A slot outside the limit makes
 * nothing: qfSlot refuses it. */
int32_t qfAssertSlots(struct PRESCstReaderCollator *c, int32_t slot, struct VRAKWorker *worker) noexcept
{
    const int32_t count = c->childProperty.maxQueryConditionFilters;
    // Returning 1 for a slot out of range does not accept it. The caller's following qfSlot call
    // gives null, and the error is logged there as a precondition failure and not as an allocation
    // failure.
    if (c->queryFilters != nullptr || slot < 0 || slot >= count || slot >= 32) return 1;
    const size_t bytes = (size_t)kQueryFilterEntrySize * (size_t)count;
    if (!ORXOsapiHeap_allocateArray(&c->queryFilters, bytes, char)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "_queryConditionFilterInfo");
        return 0;
    }
    // Zeroed slots start with no callbacks, empty chains and zero counts, so a slot that was never
    // filled can be passed to PRESCstReaderCollator_removeQueryConditionFilter without harm.
    memset(c->queryFilters, 0, bytes);
    return 1;
}

// The counters of an instance form an array indexed by slot. An instance may have none, which
// gives null; the slot is not checked here, so it must already have passed qfSlot or come from a
// node built with such a slot.
QfCounters *qfCounters(const struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t slot) noexcept
{
    return r->filteredSampleCounters != nullptr ? static_cast<QfCounters *>(r->filteredSampleCounters) + slot : nullptr;
}

/* Both halves of the state counts: the live stream's and the topic queries'. */
void qfClearStates(QfSlot *f) noexcept
{
    f->stateMask = 0;
    memset(f->stateCount, 0, sizeof(f->stateCount));
    f->firstMember = nullptr;
    f->lastMember = nullptr;
    f->memberCount = 0;
}

/* The slot's mask changed: the change record (may be none) reports it. */
void qfReport(const QfSlot *f, int32_t slot, uint32_t *queryStates) noexcept
{
    if (queryStates == nullptr) return;
    // Word 0 collects the slots that changed, and word 1 + slot carries the new mask. When slot 3
    // gains combination 5, queryStates[0] gets 0x8 and queryStates[4] holds the slot's mask, now
    // including 0x20.
    queryStates[0] |= 1u << slot;
    queryStates[1 + slot] = f->stateMask;
}

/* One instance more or fewer in a combination of the slot; the mask bit
 * follows the count through 0. */
void qfEnterCombination(QfSlot *f, int32_t slot, int32_t index, uint32_t *queryStates) noexcept
{
    if (index < 0 || index >= PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT) return;
    // The helper's result of 0 marks the first instance in this combination, and just then does
    // the mask bit appear. Further instances raise the count without a report, as the mask stays
    // the same.
    if (PRESCstReaderCollator_incConditionStateCount(&f->stateCount[index]) != 0) return;
    f->stateMask |= 1u << index;
    qfReport(f, slot, queryStates);
}

void qfLeaveCombination(QfSlot *f, int32_t slot, int32_t index, uint32_t *queryStates) noexcept
{
    // A count already at 0 is left alone. Going negative would make a later entry miss the 0 at
    // which the mask bit is set.
    if (index < 0 || index >= PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT || f->stateCount[index] <= 0) return;
    if (--f->stateCount[index] != 0) return;
    f->stateMask &= ~(1u << index);
    qfReport(f, slot, queryStates);
}

/* Whether the instance's states were ever set: an instance whose states are
 * 0 is counted in no combination, as for read conditions. */
int32_t qfHasStates(const struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    return r->instanceState != 0 && r->viewState != 0;
}

/* One member sample more in the instance for a sample state; the instance's
 * first one enters the slot's combination of the instance's states. */
void qfEnterCount(struct PRESCstReaderCollator *c, QfSlot *f, int32_t slot,
                  struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t notRead, uint32_t *queryStates) noexcept
{
    QfCounters *counters = qfCounters(r, slot);
    if (counters == nullptr) return;
    int32_t *count = notRead ? &counters->notReadCount : &counters->readCount;
    // The sample is counted even when the instance has no states yet; only the combination is
    // skipped. Once the states are set, moveInstanceInQueryConditionCounts enters the instance
    // from these counters, so they must be right by then.
    if ((*count)++ != 0 || !qfHasStates(r)) return;
    qfEnterCombination(f, slot, conditionStateIndex(c, r->instanceState, r->viewState, notRead), queryStates);
}

/* One member sample fewer; the instance's last one leaves the combination. */
void qfLeaveCount(struct PRESCstReaderCollator *c, QfSlot *f, int32_t slot,
                  struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t notRead, uint32_t *queryStates) noexcept
{
    QfCounters *counters = qfCounters(r, slot);
    if (counters == nullptr) return;
    int32_t *count = notRead ? &counters->notReadCount : &counters->readCount;
    if (*count <= 0) return;
    // The combination is worked out from the instance's present states, so it must be the one that
    // was entered. Whoever changes the states has to call moveInstanceInQueryConditionCounts
    // first, or the wrong combination would be lowered here.
    if (--*count != 0 || !qfHasStates(r)) return;
    qfLeaveCombination(f, slot, conditionStateIndex(c, r->instanceState, r->viewState, notRead), queryStates);
}

/* Lowest set bit of a non-zero mask. */
int32_t qfLowestSlot(uint32_t mask) noexcept { return __builtin_ctz(mask); }

/* Where one entry's evaluation for one slot stands. */
struct QfEntryPass {
    struct PRESCstReaderCollator *c;
    QfSlot *f;
    int32_t slot;
    uint32_t bit;
    struct PRESCstReaderCollatorEntry *e;
    struct PRESCstReaderCollatorKeyedEntry *k;
    // Starts as whether the instance's stored result may be used for a key-only filter. It turns
    // to 1 during the pass once a sample has supplied the result, so later samples of the entry
    // need no evaluation.
    int32_t cacheValid;
    // Optional flag of the caller, set when the cached result was renewed. The caller then stamps
    // the instance's generation itself; null means that nobody will.
    int32_t *cacheChanged;
};

/* The instance's cached result takes the sample's. */
void qfRefreshCache(struct QfEntryPass *x, const struct PRESCstReaderCollatorSample *s) noexcept
{
    // Only this slot's bit is replaced; the same word holds the results of the other slots.
    x->k->queryFilterEligibility = (x->k->queryFilterEligibility & ~x->bit) | (s->queryFilterMembership & x->bit);
    x->cacheValid = 1;
    if (x->cacheChanged != nullptr) *x->cacheChanged = 1;
}

uint32_t qfCachedBit(const struct QfEntryPass *x) noexcept { return x->k->queryFilterEligibility & x->bit; }

/* Sets the membership bit of one sample for the slot. 0 when it cannot be
 * evaluated (logged). */
int32_t qfClassifySample(struct QfEntryPass *x, struct PRESCstReaderCollatorSample *s,
                         struct PRESPsReaderQueueSerializationBuffer *b, struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollator *c = x->c;
    // An entry stamped with the current evaluation generation has its membership bits already, and
    // they are taken as they stand. Its first sample can still serve to fill a key-only filter's
    // missing cached result.
    if (x->e->queryConditionGeneration == c->queryFilterEvaluationGeneration) {
        if (x->f->keyOnly && !x->cacheValid) qfRefreshCache(x, s);
        return 1;
    }
    // A sample without data cannot be given to a filter. In an ordinary entry its bit is left as
    // it is. In the instance's invalidDataEntry it passes, unless the filter is key-only with a
    // valid cached result and the collator does not always pass such samples; then the cached
    // result decides.
    if (!s->hasData) {
        if (x->e != x->e->instance->invalidDataEntry) return 1;
        s->queryFilterMembership &= ~x->bit;
        if (c->queryConditionAlwaysPassNotAliveSamples || !x->f->keyOnly || !x->cacheValid) {
            s->queryFilterMembership |= x->bit;
        } else {
            s->queryFilterMembership |= qfCachedBit(x);
        }
        return 1;
    }
    s->queryFilterMembership &= ~x->bit;
    // A key-only filter gives the same answer for every sample of an instance, so the callback is
    // skipped and the cached bit copied. cacheValid is never set for other filters, whose samples
    // are each evaluated.
    if (x->cacheValid) {
        s->queryFilterMembership |= qfCachedBit(x);
        return 1;
    }
    const int32_t result = PRESCstReaderCollator_evaluateSample(c, x->f, s, b, nullptr, worker);
    if (result == PRES_CST_READER_COLLATOR_EVALUATION_FAILED) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s,
                                 "The sample couldn't be evaluated for the QueryCondition");
        // The bit was cleared above, so a sample that cannot be evaluated is left a non-member of
        // the slot, not with an outdated answer.
        return 0;
    }
    if (result == PRES_CST_READER_COLLATOR_EVALUATION_PASSES) s->queryFilterMembership |= x->bit;
    if (x->f->keyOnly) qfRefreshCache(x, s);
    return 1;
}

/* The slot's bit leaves every sample of the instance; its counts and
 * cached result for the slot are reset. */
void qfLeaveInstance(struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t slot) noexcept
{
    const uint32_t bit = 1u << slot;
    if (r->keyedEntry != nullptr) {
        r->keyedEntry->queryFilterEligibility &= ~bit;
        // The generation is kept per instance and not per slot, so this reset also gives up the
        // cached results of other key-only filters. They are worked out again when needed.
        r->keyedEntry->queryFilterEligibilityGeneration = 0;
    }
    QfCounters *counters = qfCounters(r, slot);
    if (counters != nullptr) {
        counters->readCount = 0;
        counters->notReadCount = 0;
        // Just the pointer is dropped. The node must have gone back to its pool before, which
        // qfReleaseSlotMembers does.
        counters->instanceMemberNode = nullptr;
    }
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries); n != nullptr; n = n->next) {
        auto *e = reinterpret_cast<struct PRESCstReaderCollatorEntry *>(n);
        for (struct VRAKInlineListNode *m = VRAKInlineList_getFirst(&e->samples); m != nullptr; m = m->next) {
            reinterpret_cast<struct PRESCstReaderCollatorSample *>(m)->queryFilterMembership &= ~bit;
        }
    }
}

using QfSampleNode = struct PRESCstReaderCollatorSampleFilterMemberNode;
using QfInstanceNode = struct PRESCstReaderCollatorInstanceFilterMemberNode;
// The casts from a list link to its QfSampleNode, in qfLinkedInto and
// PRESCstReaderCollator_removeSampleFromQueryFilterQueues, are right only while the link is the
// first field.
static_assert(offsetof(QfSampleNode, sampleLink) == 0, "a sample's list node is its member node");
static_assert(sizeof(QfSampleNode) <= (size_t)kFilterMemberNodeSize, "sample member nodes fit their pool buffer");
static_assert(sizeof(QfInstanceNode) <= (size_t)kFilterMemberNodeSize, "instance member nodes fit their pool buffer");

/* A chain of member nodes: first, last and count fields of a slot or of an
 * instance member node. */
struct QfChain {
    void **first;
    void **last;
    int32_t *count;
};

QfChain qfSlotChain(QfSlot *f) noexcept { return {&f->firstMember, &f->lastMember, &f->memberCount}; }
QfChain qfInstanceChain(QfInstanceNode *n) noexcept { return {&n->firstMember, &n->lastMember, &n->memberCount}; }

template <typename Node>
void qfChainAppend(const QfChain &chain, Node *n) noexcept
{
    n->next = nullptr;
    // The ends are kept as void pointers, because a slot's chain holds sample nodes or instance
    // nodes depending on queryFilterChainsSamples. Mixing the two node types in one chain would
    // make this cast wrong.
    n->prev = static_cast<Node *>(*chain.last);
    if (n->prev != nullptr) {
        n->prev->next = n;
    } else {
        *chain.first = n;
    }
    *chain.last = n;
    ++*chain.count;
}

template <typename Node>
void qfChainRemove(const QfChain &chain, Node *n) noexcept
{
    // The node must be in this very chain. A null link is read as being at that end, so a node
    // that is not linked would overwrite first and last with null. Removing a sole node properly
    // leaves both ends null and takes the count from 1 to 0.
    if (n->prev != nullptr) {
        n->prev->next = n->next;
    } else {
        *chain.first = n->next;
    }
    if (n->next != nullptr) {
        n->next->prev = n->prev;
    } else {
        *chain.last = n->prev;
    }
    n->next = nullptr;
    n->prev = nullptr;
    --*chain.count;
}

// Guards against linking a sample twice for one slot. The search is linear, but a sample has at
// most one node per slot, so the list stays at 32 nodes or fewer.
int32_t qfLinkedInto(const struct PRESCstReaderCollatorSample *s, int32_t slot) noexcept
{
    for (const struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&s->filterMemberNodes); n != nullptr;
         n = n->next) {
        if (reinterpret_cast<const QfSampleNode *>(n)->slotIndex == slot) return 1;
    }
    return 0;
}

/* The instance's member node of the slot, made and appended to the slot's
 * chain when there is none. None (logged) when no node can be had. */
QfInstanceNode *qfInstanceNode(struct PRESCstReaderCollator *c, QfSlot *f, int32_t slot,
                               struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    QfCounters *counters = qfCounters(r, slot);
    if (counters != nullptr && counters->instanceMemberNode != nullptr) {
        return static_cast<QfInstanceNode *>(counters->instanceMemberNode);
    }
    // Without counters there is nowhere to remember the node, and the next sample of the instance
    // would get a second one. That case is therefore treated like a failed allocation.
    auto *n = counters != nullptr && c->instanceFilterMemberNodePool != nullptr
                  ? static_cast<QfInstanceNode *>(VRAKFastBufferPool_getBuffer(c->instanceFilterMemberNodePool))
                  : nullptr;
    if (n == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "instanceFilterMemberNode");
        return nullptr;
    }
    // Pool buffers can carry old contents. Zeroing gives the node an empty sample chain, with
    // memberCount at 0.
    memset(n, 0, sizeof(*n));
    n->slotIndex = slot;
    n->instance = r;
    qfChainAppend(qfSlotChain(f), n);
    counters->instanceMemberNode = n;
    return n;
}

/* An instance member node without samples leaves its slot and instance. */
void qfReleaseInstanceNode(struct PRESCstReaderCollator *c, QfSlot *f, QfInstanceNode *n) noexcept
{
    qfChainRemove(qfSlotChain(f), n);
    QfCounters *counters = qfCounters(n->instance, n->slotIndex);
    // The counters let go of the node before it returns to the pool. Otherwise the next sample of
    // this instance would be chained to a node that may already serve another one.
    if (counters != nullptr && counters->instanceMemberNode == n) counters->instanceMemberNode = nullptr;
    VRAKFastBufferPool_returnBuffer(c->instanceFilterMemberNodePool, n);
}

/* Every member node of the slot goes back; the samples lose the slot's
 * bit (the instances' counters are reset by the caller). */
void qfReleaseSlotMembers(struct PRESCstReaderCollator *c, QfSlot *f, int32_t slot) noexcept
{
    const uint32_t keep = ~(1u << slot);
    // With samples chained directly, the slot's chain is a list of sample nodes and one call
    // clears it. In the other layout it lists instance nodes, each with its own sample chain, so
    // those are cleared first and the instance node returned after.
    if (queryFilterChainsSamples(c)) {
        PRESCstReaderCollator_clearQueryFilterMemberNodes(c, f->firstMember, keep);
    } else {
        for (auto *n = static_cast<QfInstanceNode *>(f->firstMember); n != nullptr;) {
            // The successor is read now because the node is back in its pool by the end of the
            // loop body.
            QfInstanceNode *following = n->next;
            PRESCstReaderCollator_clearQueryFilterMemberNodes(c, n->firstMember, keep);
            QfCounters *counters = qfCounters(n->instance, slot);
            if (counters != nullptr) counters->instanceMemberNode = nullptr;
            VRAKFastBufferPool_returnBuffer(c->instanceFilterMemberNodePool, n);
            n = following;
        }
    }
    f->firstMember = nullptr;
    f->lastMember = nullptr;
    f->memberCount = 0;
}

} // namespace

namespace zeph::pres::detail {

// Accounts for a sample being read or taken. A read moves an unread sample from the not-read to
// the read counter, and reading it again changes nothing; a take removes it from whichever counter
// holds it. Call it before sampleState is updated: a sample already marked read would be missed in
// the not-read counter.
void loanSampleInQueryConditionCounts(struct PRESCstReaderCollator *c,
                                      struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                      struct PRESCstReaderCollatorSample *s, int32_t take,
                                      uint32_t *queryStates) noexcept
{
    const uint32_t members = s->queryFilterMembership & c->activeQueryFilterMask;
    if (members == 0 || r == nullptr) return;
    const int32_t notRead = s->sampleState != PRES_SAMPLE_STATE_READ;
    for (uint32_t m = members; m != 0; m &= m - 1) {
        const int32_t slot = qfLowestSlot(m);
        QfSlot *f = qfSlot(c, slot);
        if (f == nullptr) continue;
        if (notRead) {
            // Leaving comes before entering, and each may flip a mask bit. With counters of 1 not
            // read and 0 read, the instance leaves its not-read combination and then enters the
            // read one; with 2 not read, only the second step touches a combination.
            qfLeaveCount(c, f, slot, r, 1, queryStates);
            if (!take) qfEnterCount(c, f, slot, r, 0, queryStates);
        } else if (take) {
            qfLeaveCount(c, f, slot, r, 0, queryStates);
        }
    }
    /* A taken sample has left the counts: its removal from the entry that
     * follows must not count it out again. */
    if (take) s->queryFilterMembership &= ~members;
}

// Shifts the instance to the combinations of its new view and instance state, for each active slot
// where it has member samples. It must run while the instance still holds the old states, from
// which the combinations to leave are computed. The sample counters do not change, as the samples
// themselves stay put.
void moveInstanceInQueryConditionCounts(struct PRESCstReaderCollator *c,
                                        struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t newView,
                                        int32_t newState, uint32_t *queryStates) noexcept
{
    const int32_t counted = qfHasStates(r);
    const int32_t countedAfter = newView != 0 && newState != 0;
    // Combinations are not touched when either new state is 0, since such an instance has none to
    // enter.
    if (c->activeQueryFilterMask == 0 || r->filteredSampleCounters == nullptr || !countedAfter) return;
    for (uint32_t m = c->activeQueryFilterMask; m != 0; m &= m - 1) {
        const int32_t slot = qfLowestSlot(m);
        QfSlot *f = qfSlot(c, slot);
        const QfCounters *counters = qfCounters(r, slot);
        if (f == nullptr || counters == nullptr) continue;
        for (int32_t notRead = 0; notRead <= 1; ++notRead) {
            if ((notRead ? counters->notReadCount : counters->readCount) <= 0) continue;
            const int32_t to = conditionStateIndex(c, newState, newView, notRead);
            if (counted) {
                const int32_t from = conditionStateIndex(c, r->instanceState, r->viewState, notRead);
                // Different states can map to the same index. Skipping that case avoids a fall to
                // 0 and back to 1, which would report a change that never happened.
                if (from == to) continue;
                qfLeaveCombination(f, slot, from, queryStates);
            }
            qfEnterCombination(f, slot, to, queryStates);
        }
    }
}

// Sets membership for an entry's first sample without calling a filter, as there is no data to
// evaluate. It passes when the collator always passes such samples or when the filter is not
// key-only. For a key-only filter the instance's cached result must be valid and positive.
void admitInvalidSampleToQueryConditions(struct PRESCstReaderCollator *c,
                                         struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                         struct PRESCstReaderCollatorEntry *e, uint32_t *queryStates) noexcept
{
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    s->queryFilterMembership = 0;
    if (c->activeQueryFilterMask == 0 || r->keyedEntry == nullptr) return;
    const struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    const int32_t cacheValid = k->queryFilterEligibilityGeneration == c->queryFilterGeneration;
    for (uint32_t m = c->activeQueryFilterMask; m != 0; m &= m - 1) {
        const int32_t slot = qfLowestSlot(m);
        QfSlot *f = qfSlot(c, slot);
        if (f == nullptr) continue;
        const uint32_t bit = 1u << slot;
        const int32_t passes = c->queryConditionAlwaysPassNotAliveSamples || !f->keyOnly ||
                               (cacheValid && (k->queryFilterEligibility & bit) != 0);
        if (!passes) continue;
        s->queryFilterMembership |= bit;
        qfEnterCount(c, f, slot, r, s->sampleState != PRES_SAMPLE_STATE_READ, queryStates);
        // If the member node cannot be had, the entry is left without the current generation
        // stamp, so it does not count as fully evaluated.
        if (!PRESCstReaderCollator_addSampleToQueryFilterQueueFnc(c, r, s, slot)) return;
    }
    e->queryConditionGeneration = c->queryFilterEvaluationGeneration;
}

void removeEntryFromQueryConditionCounts(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                                         uint32_t *queryStates) noexcept
{
    // With no active filter there is nothing to count out, and member nodes are gone too: removing
    // a filter has already released those of its slot.
    if (c->activeQueryFilterMask == 0) return;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr; n = n->next) {
        PRESCstReaderCollator_removeSampleFromQueryConditionCounts(
            c, e->instance, reinterpret_cast<struct PRESCstReaderCollatorSample *>(n), queryStates);
    }
}

} // namespace zeph::pres::detail

extern "C" {

void PRESCstReaderCollator_removeSampleFromQueryConditionCounts(struct PRESCstReaderCollator *c,
                                                                struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                                struct PRESCstReaderCollatorSample *s,
                                                                uint32_t *queryStates) noexcept
{
    // The nodes are unlinked before the membership test. A taken sample has lost its bits in
    // loanSampleInQueryConditionCounts but keeps its nodes until now; returning early would leave
    // chains pointing at a sample that is going away.
    if (VRAKInlineList_getSize(&s->filterMemberNodes) != 0)
        PRESCstReaderCollator_removeSampleFromQueryFilterQueues(c, s);
    const uint32_t members = s->queryFilterMembership & c->activeQueryFilterMask;
    if (members == 0 || r == nullptr) return;
    const int32_t notRead = s->sampleState != PRES_SAMPLE_STATE_READ;
    for (uint32_t m = members; m != 0; m &= m - 1) {
        const int32_t slot = qfLowestSlot(m);
        QfSlot *f = qfSlot(c, slot);
        if (f != nullptr) qfLeaveCount(c, f, slot, r, notRead, queryStates);
    }
    // Clearing the bits makes a second call for the same sample harmless, as it then finds no
    // members.
    s->queryFilterMembership &= ~members;
}


// Runs one filter on one sample and returns passes, filtered or failed, without changing
// membership or counts. A serialized sample given by the caller is used as is; otherwise one is
// produced through holder. A failed result means that no verdict was reached, so it must not be
// read as filtered.
int32_t PRESCstReaderCollator_evaluateSample(struct PRESCstReaderCollator *c,
                                             const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *f,
                                             const struct PRESCstReaderCollatorSample *s,
                                             struct PRESPsReaderQueueSerializationBuffer *holder,
                                             const void *serializedSample, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESFilterSampleInfo info;
    qfSampleInfo(&info, s);
    if (!qfUsesSerialized(c, f) || f->evaluateSerialized == nullptr) {
        if (f->evaluateDeserialized == nullptr) return PRES_CST_READER_COLLATOR_EVALUATION_FAILED;
        return qfVerdict(f->evaluateDeserialized(f->filterKind, f->filterContext, f->filterData, s->userData, &info));
    }
    if (serializedSample != nullptr) {
        return qfVerdict(
            f->evaluateSerialized(f->filterKind, f->filterContext, f->filterData, serializedSample, &info));
    }
    struct PRESPsReaderQueueSerializationBuffer local = {0, nullptr};
    // Without a holder, the buffer lives for this call alone. Passing one in lets a loop over
    // samples keep its buffer; the caller then releases it.
    const int32_t result = qfEvaluateBySerializing(c, f, s, holder != nullptr ? holder : &local, &info, worker);
    PRESPsReaderQueueSerializationBuffer_release(&local);
    return result;
}

// Writes a full picture of 33 words, so the array must have room for them. With slots 0 and 2
// active, word 0 is 5, words 1 and 3 carry their masks and the rest are 0. Unlike the change
// records, word 0 here names the active slots, not the changed ones.
void PRESCstReaderCollator_getQueryConditionState(const struct PRESCstReaderCollator *c, uint32_t *queryStates) noexcept
{
    queryStates[0] = c->activeQueryFilterMask;
    const auto *slots =
        static_cast<const struct PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c->queryFilters);
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t active = (c->activeQueryFilterMask >> i) & 1u;
        queryStates[1 + i] =
            active && slots != nullptr && i < c->childProperty.maxQueryConditionFilters ? slots[i].stateMask : 0;
    }
}

uint32_t PRESCstReaderCollator_getReadConditionState(const struct PRESCstReaderCollator *c) noexcept
{
    return c->readConditionStateMask;
}

// Copies the statistics out and also returns a pointer to the live ones inside the collator. The
// copy stays fixed, while the pointed-to values go on changing and end with the collator.
struct PRESCstReaderCollatorCacheStatus *
PRESCstReaderCollator_getStatistics(struct PRESCstReaderCollator *c,
                                    struct PRESCstReaderCollatorCacheStatus *statistics) noexcept
{
    *statistics = c->statistics;
    return &c->statistics;
}

struct PRESCstReaderCollatorCacheStatus *
PRESCstReaderCollator_setStatistics(struct PRESCstReaderCollator *c,
                                    const struct PRESCstReaderCollatorCacheStatus *statistics) noexcept
{
    c->statistics = *statistics;
    return &c->statistics;
}

int32_t PRESCstReaderCollator_createIndex(struct PRESCstReaderCollator *c, const char *name,
                                          PRESReaderQueueIndexCompareFnc compare, void *compareParam,
                                          int32_t userDataSize, int32_t userDataAlignment) noexcept
{
    assertAreaHeld(c);
    if (!assertIndexManager(c)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "index manager");
        return 0;
    }
    if (!PRESReaderQueueIndexManager_createIndex(c->indexManager, name, compare, compareParam, userDataSize,
                                                 userDataAlignment)) {
        return 0;
    }
    // Counted after success only, to match PRESCstReaderCollator_deleteIndex, which lowers the
    // count just when the manager has really deleted an index.
    ++c->indexCount;
    return 1;
}

int32_t PRESCstReaderCollator_deleteIndex(struct PRESCstReaderCollator *c, const char *name) noexcept
{
    assertAreaHeld(c);
    if (c->indexManager == nullptr || !PRESReaderQueueIndexManager_deleteIndex(c->indexManager, name)) return 0;
    --c->indexCount;
    return 1;
}

struct PRESPsIndexCondition *
PRESCstReaderCollator_createIndexCondition(struct PRESCstReaderCollator *c, void *owner, const char *indexName,
                                           const struct PRESReaderQueueIndexSampleView *keyInfo,
                                           int32_t sampleStateMask, int32_t viewStateMask,
                                           int32_t instanceStateMask) noexcept
{
    assertAreaHeld(c);
    // Unlike PRESCstReaderCollator_createIndex, this does not make the manager: a condition names
    // an existing index, and without a manager there is none.
    if (c->indexManager == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_PRECONDITION_TEMPLATE,
                                      "an index must be created before created an index condition.");
        return nullptr;
    }
    struct PRESPsIndexCondition *condition = PRESReaderQueueIndexManager_createIndexCondition(
        c->indexManager, owner, indexName, keyInfo, sampleStateMask, viewStateMask, instanceStateMask);
    if (condition == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_CREATION_FAILURE_s,
                                 "index condition from index manager");
        return nullptr;
    }
    // Only conditions that restrict the view or instance state are counted; the sample state mask
    // plays no part. With masks of -1 and -1 the count stays, with -1 and 2 it goes up.
    // PRESCstReaderCollator_deleteIndexCondition applies the same test so that the count balances.
    if (viewStateMask != -1 || instanceStateMask != -1) ++c->indexConditionCount;
    return condition;
}

// Asks the index that the condition itself points to; the collator and the other argument are not
// used. The condition is read, so the pointer must still refer to a live one.
int32_t PRESCstReaderCollator_containsIndexCondition(struct PRESCstReaderCollator *, void *,
                                                     const struct PRESPsIndexCondition *condition) noexcept
{
    return condition != nullptr && condition->index != nullptr &&
           PRESReaderQueueIndexManager_containsIndexCondition(condition->index, condition);
}

int32_t PRESCstReaderCollator_deleteIndexCondition(struct PRESCstReaderCollator *c, void *,
                                                   struct PRESPsIndexCondition *condition) noexcept
{
    assertAreaHeld(c);
    // The masks are read before the deletion, since the condition may no longer be touched once it
    // succeeded.
    const int32_t uncounted = condition->viewStateMask == -1 && condition->instanceStateMask == -1;
    if (!PRESReaderQueueIndex_deleteIndexCondition(condition->index, nullptr, condition)) return 0;
    if (!uncounted) --c->indexConditionCount;
    return 1;
}

struct PRESReaderQueueIndexManager *
PRESCstReaderCollator_getIndexConditionLists(struct PRESCstReaderCollator *c, struct VRAKInlineList **triggered,
                                             struct VRAKInlineList **changed) noexcept
{
    assertAreaHeld(c);
    *triggered = nullptr;
    *changed = nullptr;
    // Without a manager both lists are already null, so the caller can test the lists or the
    // returned pointer.
    if (c->indexManager == nullptr) return nullptr;
    PRESReaderQueueIndexManager_getIndexConditionLists(c->indexManager, triggered, changed);
    return c->indexManager;
}

// Evaluates one entry for one active slot, then counts and links each matching sample. Counting
// has no check for samples already counted, so an entry must go through once per slot while the
// filter stays active; a second pass would raise the counters again. Returns 0 when the slot or
// instance cannot be used or a step failed, and samples handled before the failure stay counted.
int32_t PRESCstReaderCollator_evaluateEntryForQueryCondition(struct PRESCstReaderCollator *c, int32_t *cacheChanged,
                                                             struct PRESCstReaderCollatorEntry *e, int32_t slotIndex,
                                                             struct PRESPsReaderQueueSerializationBuffer *holder,
                                                             uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    QfSlot *f = qfSlot(c, slotIndex);
    struct PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
    if (f == nullptr || !(c->activeQueryFilterMask & (1u << slotIndex)) || r == nullptr || r->keyedEntry == nullptr) {
        return 0;
    }
    struct QfEntryPass x = {c, f, slotIndex, 1u << slotIndex, e, r->keyedEntry, 0, cacheChanged};
    // The cached result counts only for key-only filters, and only if the instance was stamped
    // since the last change of queryFilterGeneration.
    x.cacheValid = f->keyOnly && x.k->queryFilterEligibilityGeneration == c->queryFilterGeneration;
    struct PRESPsReaderQueueSerializationBuffer local = {0, nullptr};
    struct PRESPsReaderQueueSerializationBuffer *b = holder != nullptr ? holder : &local;
    int32_t ok = 1;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr; n = n->next) {
        auto *s = reinterpret_cast<struct PRESCstReaderCollatorSample *>(n);
        if (!qfClassifySample(&x, s, b, worker)) {
            ok = 0;
            break;
        }
        if (!(s->queryFilterMembership & x.bit)) continue;
        qfEnterCount(c, f, slotIndex, r, s->sampleState != PRES_SAMPLE_STATE_READ, queryStates);
        if (!PRESCstReaderCollator_addSampleToQueryFilterQueueFnc(c, r, s, slotIndex)) {
            ok = 0;
            break;
        }
    }
    // Just the local buffer is released; one passed in as holder still belongs to the caller, who
    // may use it for the next entry.
    PRESPsReaderQueueSerializationBuffer_release(&local);
    return ok;
}

// Installs a filter in a free slot and, if queryStates is given, runs it over the entries already
// held. Returns 0 only when the slot cannot be used or made. If evaluating an entry fails, the
// filter stays installed and 1 is returned, with the remaining entries not evaluated.
int32_t PRESCstReaderCollator_addQueryConditionFilter(struct PRESCstReaderCollator *c, int32_t slotIndex,
                                                      const struct PRESCstReaderCollatorQueryFilterFunctions *fn,
                                                      uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (!qfAssertSlots(c, slotIndex, worker)) return 0;
    QfSlot *f = qfSlot(c, slotIndex);
    if (f == nullptr || (c->activeQueryFilterMask & (1u << slotIndex))) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_PRECONDITION_TEMPLATE,
                                      "a free query filter slot");
        return 0;
    }
    f->filterKind = fn->filterKind;
    f->filterData = fn->filterData;
    f->evaluateDeserialized = fn->evaluateDeserialized;
    f->evaluateSerialized = fn->evaluateSerialized;
    f->filterContext = fn->filterContext;
    f->keyOnly = fn->keyOnly;
    f->dualEvaluation = fn->dualEvaluation;
    qfClearStates(f);
    // The slot becomes active before the loop below, because
    // PRESCstReaderCollator_evaluateEntryForQueryCondition refuses an inactive one.
    c->activeQueryFilterMask |= 1u << slotIndex;
    if (f->keyOnly) ++c->keyOnlyQueryFilterCount;
    if (queryStates == nullptr) return 1;
    // The slot's word is cleared without marking it in word 0. It is marked once a matching sample
    // sets a mask bit, so without a match the slot is not reported as changed.
    queryStates[1 + slotIndex] = 0;
    // Cached key results have no answer for the new filter yet, and a bit of 0 would read as
    // filtered. A new generation makes them invalid for each instance.
    if (f->keyOnly) ++c->queryFilterGeneration;
    // Entries held so far carry the old number, so qfClassifySample evaluates them and does not
    // take their missing bit as an answer. Each is stamped again after it went through.
    ++c->queryFilterEvaluationGeneration;
    struct PRESPsReaderQueueSerializationBuffer holder = {0, nullptr};
    for (struct PRESCstReaderCollatorEntry *e = c->firstEntry; e != nullptr; e = e->nextInCollator) {
        if (!PRESCstReaderCollator_evaluateEntryForQueryCondition(c, nullptr, e, slotIndex, &holder, queryStates,
                                                                  worker)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s,
                                     "evaluate entry for query condition");
            break;
        }
        e->queryConditionGeneration = c->queryFilterEvaluationGeneration;
    }
    PRESPsReaderQueueSerializationBuffer_release(&holder);
    return 1;
}

void PRESCstReaderCollator_removeQueryConditionFilter(struct PRESCstReaderCollator *c, int32_t slotIndex) noexcept
{
    assertAreaHeld(c);
    QfSlot *f = qfSlot(c, slotIndex);
    if (f == nullptr) return;
    const uint32_t bit = 1u << slotIndex;
    // The key-only count is lowered only for an active slot, so removing the same filter twice
    // does not lower it twice. The test has to come before the bit is cleared.
    if ((c->activeQueryFilterMask & bit) && f->keyOnly) --c->keyOnlyQueryFilterCount;
    c->activeQueryFilterMask &= ~bit;
    f->filterData = nullptr;
    f->evaluateDeserialized = nullptr;
    f->evaluateSerialized = nullptr;
    // Order matters: the member nodes are found through the slot's chain and go back first, then
    // each instance drops its counters and bits, and qfClearStates wipes the chain ends last.
    // Wiping them earlier would lose the nodes.
    qfReleaseSlotMembers(c, f, slotIndex);
    for (struct PRESCstReaderCollatorRegisteredKeyedEntry *r = c->firstRegisteredInstance; r != nullptr;
         r = r->nextRegistered) {
        qfLeaveInstance(r, slotIndex);
    }
    qfClearStates(f);
}

// Runs a newly committed entry through each active slot in ascending order. It stops at the first
// failure and leaves the entry unstamped; the result is visible in the log, as nothing is
// returned.
void PRESCstReaderCollator_evaluateCommittedEntryForQueryConditions(struct PRESCstReaderCollator *c,
                                                                    struct PRESCstReaderCollatorEntry *e,
                                                                    uint32_t *queryStates,
                                                                    struct VRAKWorker *worker) noexcept
{
    if (c->activeQueryFilterMask == 0 || e->instance == nullptr || e->instance->keyedEntry == nullptr) return;
    int32_t refreshed = 0;
    for (int32_t i = 0; i < 32; ++i) {
        if (!(c->activeQueryFilterMask & (1u << i))) continue;
        if (!PRESCstReaderCollator_evaluateEntryForQueryCondition(c, &refreshed, e, i, nullptr, queryStates, worker)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s,
                                     "evaluate samples for query condition");
            return;
        }
    }
    // The instance is stamped only after the last slot. Stamped after the first key-only filter,
    // the next one would take the cache as valid and read its own outdated bit. For the same
    // reason a failure above returns without stamping.
    if (refreshed) e->instance->keyedEntry->queryFilterEligibilityGeneration = c->queryFilterGeneration;
    e->queryConditionGeneration = c->queryFilterEvaluationGeneration;
}

// Links a sample into the slot's member chain, directly or through the instance's node. A sample
// already linked for the slot counts as success and gets no second node. Returns 0 for an unusable
// slot or when a node cannot be had, and the sample is then not linked.
int32_t PRESCstReaderCollator_addSampleToQueryFilterQueueFnc(struct PRESCstReaderCollator *c,
                                                             struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                             struct PRESCstReaderCollatorSample *s,
                                                             int32_t slotIndex) noexcept
{
    QfSlot *f = qfSlot(c, slotIndex);
    if (f == nullptr || qfLinkedInto(s, slotIndex)) return f != nullptr;
    auto *n = c->sampleFilterMemberNodePool != nullptr
                  ? static_cast<QfSampleNode *>(VRAKFastBufferPool_getBuffer(c->sampleFilterMemberNodePool))
                  : nullptr;
    if (n == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "sampleFilterMemberNode");
        return 0;
    }
    memset(n, 0, sizeof(*n));
    n->sample = s;
    n->slotIndex = slotIndex;
    if (queryFilterChainsSamples(c)) {
        qfChainAppend(qfSlotChain(f), n);
    } else {
        QfInstanceNode *owner = r != nullptr ? qfInstanceNode(c, f, slotIndex, r) : nullptr;
        if (owner == nullptr) {
            // The sample node was fetched first and is not linked anywhere yet, so it must go back
            // here or it would be lost to the pool.
            VRAKFastBufferPool_returnBuffer(c->sampleFilterMemberNodePool, n);
            return 0;
        }
        n->instanceNode = owner;
        qfChainAppend(qfInstanceChain(owner), n);
    }
    // Besides the slot's chain, the node joins the sample's own list. Through it, removing a
    // sample finds its nodes without walking the chains, which can be long.
    VRAKInlineList_addNodeToBackEA(&s->filterMemberNodes, &n->sampleLink);
    return 1;
}

void PRESCstReaderCollator_removeSampleFromQueryFilterQueues(struct PRESCstReaderCollator *c,
                                                             struct PRESCstReaderCollatorSample *s) noexcept
{
    struct VRAKInlineListNode *link = VRAKInlineList_getFirst(&s->filterMemberNodes);
    while (link != nullptr) {
        // The successor is read first, because unlinking and returning the node leaves its link
        // unusable.
        struct VRAKInlineListNode *following = link->next;
        auto *n = reinterpret_cast<QfSampleNode *>(link);
        VRAKInlineList_removeNodeEA(&s->filterMemberNodes, link);
        QfSlot *f = qfSlot(c, n->slotIndex);
        QfInstanceNode *owner = n->instanceNode;
        // instanceNode tells which chain holds the node: zeroing at creation leaves it null when
        // samples are chained directly to the slot.
        if (owner != nullptr) {
            qfChainRemove(qfInstanceChain(owner), n);
            // An instance node goes as soon as its last sample leaves, so the slot's chain lists
            // no instance without members.
            if (owner->memberCount == 0 && f != nullptr) qfReleaseInstanceNode(c, f, owner);
        } else if (f != nullptr) {
            qfChainRemove(qfSlotChain(f), n);
        }
        VRAKFastBufferPool_returnBuffer(c->sampleFilterMemberNodePool, n);
        link = following;
    }
}

// Returns a whole chain of sample nodes, keeping in each sample the membership bits set in mask;
// for slot 2 the caller passes ~4. Neighbours and chain ends are not updated along the way, so the
// caller must drop or reset the chain's owner afterwards.
void PRESCstReaderCollator_clearQueryFilterMemberNodes(struct PRESCstReaderCollator *c, void *firstMember,
                                                       uint32_t mask) noexcept
{
    for (auto *n = static_cast<QfSampleNode *>(firstMember); n != nullptr;) {
        QfSampleNode *following = n->next;
        n->sample->queryFilterMembership &= mask;
        VRAKInlineList_removeNodeEA(&n->sample->filterMemberNodes, &n->sampleLink);
        VRAKFastBufferPool_returnBuffer(c->sampleFilterMemberNodePool, n);
        n = following;
    }
}

} // extern "C"
