/* Query filters, content-filter evaluation and indexes of the unkeyed
 * reader queue (see UnkeyedReaderQueueQueryFilter.h). */
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"

#include <stddef.h>
#include <string.h>

#include "pres/common/ContentFilterProperty.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/stream/Stream.h"

// Decides which queued samples pass each query condition's content filter, and forwards index work
// to an index manager created on demand. Installing a filter fills one slot of the queue, marks it
// active and raises the queue's filter generation; the inventory walk then evaluates polled
// entries whose generation is behind and links passing samples into the slot. Each evaluation runs
// either on the user sample or on a serialized form, which comes from the caller, the flat sample
// itself, the type plug-in or a reusable scratch buffer. The per-slot READ and NOT_READ counts
// produce the state words reported to callers. Removing a filter unlinks the members again and
// frees the slot for another install.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PS_READER_QUEUE_QUERY_CONDITION_MEMORY_ERROR[1] = {
    {0x20D2A10u, "There was an error allocating memory while evaluating query conditions. This may lead to incomplete "
                 "QueryCondition results. All samples are still available to read or take from the reader queue "
                 "without a condition.\n"}};
ORX_EXTERN_C_END

using namespace zeph::pres::detail;

namespace {

// These are the method names given to the log, not always the function that is running:
// urqClassifySample logs under kUrqEvaluateEntry, and urqEvaluateBySerializing under
// kUrqEvaluateSample.
constexpr const char *kUrqAddFilter = "PRESPsReaderQueue_addQueryConditionFilter";
constexpr const char *kUrqInventory = "PRESPsReaderQueue_initializeQueryConditionInventory";
constexpr const char *kUrqEvaluateEntry = "PRESPsReaderQueue_evaluateEntryForQueryCondition";
constexpr const char *kUrqEvaluateSample = "PRESPsReaderQueue_evaluateSample";
constexpr const char *kUrqFilterBuffer = "PRESPsReaderQueue_getSerializationBufferForFilterEvaluation";
constexpr const char *kUrqAssertIndexManager = "PRESPsReaderQueue_assertIndexManager";
constexpr const char *kUrqCreateIndex = "PRESPsReaderQueue_createIndex";
constexpr const char *kUrqCreateIndexCondition = "PRESPsReaderQueue_createIndexCondition";

int32_t urqSlotValid(const struct PRESPsReaderQueue *q, int32_t slot) noexcept
{
    // The array test matters beside the range test, because callers index queryConditionFilters
    // and shift 1u by the slot straight after this returns nonzero.
    return slot >= 0 && slot < q->childProperty.maxQueryConditionFilters && q->queryConditionFilters != nullptr;
}

int32_t urqPluginKind(const struct PRESPsReaderQueue *q) noexcept
{
    // A queue without a type plug-in reports kind 0, so callers can compare kinds without a null
    // test of their own.
    return q->base.typePlugin != nullptr ? q->base.typePlugin->typePluginKind : 0;
}


/* Whether the filter gets the serialized form of the sample. */
int32_t urqUsesSerialized(const struct PRESPsReaderQueue *q,
                          const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f) noexcept
{
    const int32_t hasSerialized = f->evaluateSerializedSample != nullptr || f->evaluateSerialized != nullptr;
    int32_t serialized;
    // With evaluateOnSerialized set, the plug-in kind or filterOnSerializedDataOnly picks the
    // form. With it clear, the serialized form is taken whenever the filter has a function for it,
    // even if evaluateSample is present too.
    if (f->evaluateOnSerialized) {
        const int32_t kind = urqPluginKind(q);
        serialized =
            kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA || kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_DYNAMIC ||
            kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_A ||
            kind == PRES_PS_READER_QUEUE_PLUGIN_KIND_SERIALIZED_B || q->base.property.filterOnSerializedDataOnly;
    } else {
        serialized = hasSerialized;
    }
    /* A form the filter has no function for falls back to the other. */
    if (serialized && !hasSerialized) return 0;
    // A filter with neither function also ends here and yields 0; PRESPsReaderQueue_evaluateSample
    // then finds evaluateSample null and returns FAILED.
    if (!serialized && f->evaluateSample == nullptr) return hasSerialized;
    return serialized;
}

int32_t urqRunSerialized(const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f, const void *data,
                         struct ORXCdrStream *stream, const struct PRESPsReaderQueueSample *s,
                         const struct PRESFilterSampleInfo *info) noexcept
{
    // The newer function wins when both are set. It receives the caller's raw data if there is
    // any, and otherwise the stream object itself, so what the pointer refers to depends on the
    // path taken.
    if (f->evaluateSerializedSample != nullptr) {
        const void *what = data != nullptr ? data : static_cast<const void *>(stream);
        return f->evaluateSerializedSample(f->filterArgument, f->userData, f->filterData, what, info) != 0
                   ? PRES_PS_READER_QUEUE_EVALUATION_PASSES
                   : PRES_PS_READER_QUEUE_EVALUATION_FILTERED;
    }
    if (stream == nullptr) return PRES_PS_READER_QUEUE_EVALUATION_FAILED; /* the older form needs a stream */
    int32_t passes = 0;
    // The older form separates success from verdict: a zero return means the evaluation failed,
    // while passes carries the answer. The newer form has just the verdict, so it can never yield
    // FAILED.
    if (!f->evaluateSerialized(f->evaluateParam, &passes, stream, s)) return PRES_PS_READER_QUEUE_EVALUATION_FAILED;
    return passes ? PRES_PS_READER_QUEUE_EVALUATION_PASSES : PRES_PS_READER_QUEUE_EVALUATION_FILTERED;
}

uint16_t urqFilterEncapsulation(const struct PRESPsReaderQueue *q) noexcept
{
    // Both ids are odd, which makes urqFilterStream treat the data as little-endian. An even id
    // here would flip the byte order of the stream that filters read.
    return (q->childProperty.dataRepresentationBits & 1) ? 1 : 7;
}

/* The buffer size the serialized form of s needs. */
int32_t urqFilterBufferSize(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueSample *s) noexcept
{
    const int32_t maximum = q->base.property.maxSerializedSampleSize;
    const int32_t threshold = q->base.property.sampleBufferBound;
    const struct PRESTypePlugin *tp = q->base.typePlugin;
    // The exact size is asked for when sampleBufferBound is set and lies below the maximum, which
    // avoids allocating a large worst case. With a bound of 1000 and a maximum of 65536 the
    // plug-in is asked; with a bound of -1 the maximum is used without asking.
    if (threshold >= 0 && threshold < maximum && s->userSample != nullptr && tp != nullptr &&
        tp->getSerializedSampleSize != nullptr) {
        const uint32_t size =
            tp->getSerializedSampleSize(q->typePluginEndpointData, 1, urqFilterEncapsulation(q), 0, s->userSample);
        // The plug-in returns an unsigned size, so it is capped before the cast; a value above
        // INT32_MAX would otherwise turn negative and be refused by urqFilterBuffer.
        return size > PRES_PS_READER_QUEUE_FILTER_BUFFER_MAX ? PRES_PS_READER_QUEUE_FILTER_BUFFER_MAX : (int32_t)size;
    }
    return maximum;
}

/* The caller's buffer when big enough, else a new one from the queue's
 * allocator (the old one given back). Null on failure (logged). */
char *urqFilterBuffer(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSerializationBuffer *b, int32_t size,
                      struct VRAKWorker *worker) noexcept
{
    // A buffer of 512 bytes serves a sample needing 300 as it is, while one needing 800 has it
    // replaced. The old contents are not copied, since each sample is serialized from the start of
    // the buffer.
    if (b->buffer != nullptr && b->size >= size) return b->buffer;
    PRESPsReaderQueueSerializationBuffer_release(b);
    if (size > 0 && q->base.serializedSampleAllocator != nullptr) {
        b->buffer =
            static_cast<char *>(VRAKPluggableMemoryAllocator_getBuffer(q->base.serializedSampleAllocator, size));
    }
    // A size of 0 or less and a queue without an allocator end here too, not just a refused
    // allocation. The release above has already reset the record to {0, null}, so the next sample
    // can try again with it.
    if (b->buffer == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqFilterBuffer, ORX_LOG_GET_FAILURE_s, "serialized sample buffer");
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqFilterBuffer, PRES_LOG_PS_READER_QUEUE_QUERY_CONDITION_MEMORY_ERROR);
        return nullptr;
    }
    b->size = size;
    return b->buffer;
}

/* A little-endian stream over the payload after a 4-byte encapsulation
 * header at data (length bytes in all). */
void urqFilterStream(struct ORXCdrStream *stream, char *data, uint32_t length, uint16_t id) noexcept
{
    // length must be at least 4, because the subtraction is unsigned and a smaller value would
    // wrap to a huge payload; the callers test this first. A length of 20 gives a stream over 16
    // bytes.
    ORXXCdrStream_initWithBuffer(stream, data + 4, length - 4);
    // The lowest bit of the id selects the byte order: 7 is odd, so the stream is little-endian
    // and needs no swap. The swap flag is set on the assumption of a little-endian host.
    const int32_t little = (id & 1) != 0;
    stream->needByteSwap = little ? 0 : 1;
    stream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->encapsulationId = id;
}

/* The serialized evaluation without serialized data from the caller. */
int32_t urqEvaluateBySerializing(struct PRESPsReaderQueue *q,
                                 const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f,
                                 const struct PRESPsReaderQueueSample *s,
                                 struct PRESPsReaderQueueSerializationBuffer *b,
                                 const struct PRESFilterSampleInfo *info, struct VRAKWorker *worker) noexcept
{
    const struct PRESTypePlugin *tp = q->base.typePlugin;
    struct ORXCdrStream stream;
    // A flat sample already is its serialized form, header included, so the stream is laid
    // directly over userSample and nothing is copied or allocated.
    if (urqPluginKind(q) == PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA) {
        char *data = static_cast<char *>(s->userSample);
        if (data == nullptr || s->serializedLength < 4) return PRES_PS_READER_QUEUE_EVALUATION_FAILED;
        // The id is stored high byte first whatever the payload's byte order: bytes 00 07 give 7.
        // The uint8_t casts keep a byte of 0x80 or more from being sign-extended into the high
        // half.
        uint16_t id = (uint16_t)((uint8_t)data[0] << 8 | (uint8_t)data[1]);
        urqFilterStream(&stream, data, (uint32_t)s->serializedLength, id);
        return urqRunSerialized(f, nullptr, &stream, s, info);
    }
    const uint16_t id = urqFilterEncapsulation(q);
    struct VRAKBuffer pluginBuffer = {0, nullptr};
    // Before serializing anything, the plug-in is asked for a buffer that already holds the sample
    // in the wanted encapsulation. A plug-in lacking either operation of the pair is not asked,
    // since what it lends must be given back.
    if (tp != nullptr && tp->getBuffer != nullptr && tp->returnBuffer != nullptr &&
        tp->getBuffer(q->typePluginEndpointData, &pluginBuffer, id, s->userSample) && pluginBuffer.pointer != nullptr &&
        pluginBuffer.length >= 4) {
        urqFilterStream(&stream, pluginBuffer.pointer, (uint32_t)pluginBuffer.length, id);
        // The result is stored first because the stream points into the plug-in's buffer;
        // returning that buffer before the filter has run would leave it reading memory it no
        // longer holds.
        const int32_t result = urqRunSerialized(f, nullptr, &stream, s, info);
        tp->returnBuffer(q->typePluginEndpointData, &pluginBuffer);
        return result;
    }
    char *buffer = urqFilterBuffer(q, b, urqFilterBufferSize(q, s), worker);
    if (buffer == nullptr) return PRES_PS_READER_QUEUE_EVALUATION_FAILED;
    // This first stream spans the whole buffer, b->size bytes, which may exceed this sample's need
    // when the buffer was grown for an earlier one.
    ORXXCdrStream_initWithBuffer(&stream, buffer, (uint32_t)b->size);
    if (tp == nullptr || tp->serialize == nullptr || s->userSample == nullptr ||
        !tp->serialize(q->typePluginEndpointData, s->userSample, &stream, 1, id, 1, nullptr) ||
        stream.cursor - buffer < 4) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqEvaluateSample, ORX_LOG_ANY_s, "serialize failed");
        return PRES_PS_READER_QUEUE_EVALUATION_FAILED;
    }
    // The stream is laid out again to cover just what was written, so the filter can't read
    // leftovers of a larger earlier sample. If the cursor moved 52 bytes, the filter sees 48 after
    // the header.
    urqFilterStream(&stream, buffer, (uint32_t)(stream.cursor - buffer), id);
    return urqRunSerialized(f, nullptr, &stream, s, info);
}

/* Raises the slot's count for a sample state by one; a count leaving 0
 * reports the slot. */
void urqReportSlotCount(const struct PRESPsReaderQueue *q, int32_t slot, int32_t before, uint32_t *queryStates) noexcept
{
    // The count itself has already been raised by the caller, and before is its value ahead of
    // that. Going from 0 to 1 can change the condition's state and is reported; going from 1 to 2
    // can't and is skipped.
    if (before != 0 || queryStates == nullptr) return;
    const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[slot];
    queryStates[0] |= 1u << slot;
    // Word 0 holds the slot mask, so slot states start at word 1: slot 3 sets bit 8 in word 0 and
    // writes its state to word 4.
    queryStates[1 + slot] = urqStateMask(q, f->readCount, f->notReadCount);
}

/* Classifies one sample for the slot and makes it a member when it passes.
 * 0 on failure (logged). */
int32_t urqClassifySample(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *e,
                          struct PRESPsReaderQueueSample *s, int32_t slot,
                          struct PRESPsReaderQueueSerializationBuffer *b, uint32_t *queryStates,
                          struct VRAKWorker *worker) noexcept
{
    const uint32_t bit = 1u << slot;
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[slot];
    // An entry already at the queue's generation has valid pass bits, so the stored bit is used
    // and the filter isn't run again.
    if (e->queryFilterGeneration != q->queryFilterGeneration) {
        // The bit is cleared ahead of the evaluation so that a failed or filtered sample doesn't
        // keep a pass left by an earlier filter in the same slot.
        s->queryFilterPassMask &= ~bit;
        const int32_t result = PRESPsReaderQueue_evaluateSample(q, f, s, b, nullptr, worker);
        if (result == PRES_PS_READER_QUEUE_EVALUATION_FAILED) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqEvaluateEntry, ORX_LOG_ANY_s,
                    "The sample couldn't be evaluated for Query Condition");
            return 0;
        }
        if (result == PRES_PS_READER_QUEUE_EVALUATION_PASSES) s->queryFilterPassMask |= bit;
    }
    // Being filtered out is a successful classification, hence 1; the sample just gains no
    // membership and no count.
    if (!(s->queryFilterPassMask & bit)) return 1;
    // The old count has to be read before the sample is added, since afterwards the move away from
    // 0 could no longer be seen. The sample state picks which of the two counts is watched.
    const int32_t before = s->sampleState == 1 ? f->readCount : f->notReadCount;
    if (!PRESPsReaderQueue_addSampleToQueryFilterQueueFnc(q, s, slot)) return 0;
    urqReportSlotCount(q, slot, before, queryStates);
    return 1;
}

/* The not-alive pseudo-sample counts in every active slot. */
void urqCountPseudoSample(struct PRESPsReaderQueue *q, int32_t slot, uint32_t *queryStates) noexcept
{
    // The pseudo-sample has no sample record behind it, so it is counted without evaluating the
    // filter and without a member node. The members list can therefore be shorter than the sum of
    // the two counts.
    if (!q->notAliveSamplePending) return;
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[slot];
    int32_t *count = q->notAliveSampleState == 1 ? &f->readCount : &f->notReadCount;
    const int32_t before = (*count)++;
    urqReportSlotCount(q, slot, before, queryStates);
}

/* The older serialized form of a slot: the intake's store step evaluates
 * samples through it with the stream on their data. */
int32_t urqSlotEvaluateSerialized(void *param, int32_t *passes, struct ORXCdrStream *stream,
                                  const struct PRESPsReaderQueueSample *sample) noexcept
{
    // param is the slot itself, stored as evaluateParam at install. The function pointer needs no
    // null test because this adapter is installed only for slots that have
    // evaluateSerializedSample.
    const auto *f = static_cast<const struct PRESPsReaderQueueQueryConditionContentFilterEntry *>(param);
    struct PRESFilterSampleInfo info;
    PRESPsReaderQueueSample_getFilterSampleInfo(&info, sample);
    *passes = f->evaluateSerializedSample(f->filterArgument, f->userData, f->filterData, stream, &info) != 0;
    return 1;
}

} // namespace

// Packs two bits per active slot, saying whether its READ count (bit 2i) and NOT_READ count (bit
// 2i + 1) are above 0. Slot 1 with 0 read and 5 not read gives bit 3, the value 8. The 64 bits
// hold 32 slots, the same limit as the 32-bit active mask.
uint64_t zeph::pres::detail::urqActiveFilterCountBits(const struct PRESPsReaderQueue *q) noexcept
{
    uint64_t bits = 0;
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        if (!(q->activeQueryFilterMask & (1u << i))) continue;
        const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[i];
        if (f->readCount > 0) bits |= 1ull << (2 * i);
        if (f->notReadCount > 0) bits |= 1ull << (2 * i + 1);
    }
    return bits;
}

void zeph::pres::detail::urqReportActiveFilterChanges(const struct PRESPsReaderQueue *q, uint64_t before,
                                                      uint32_t *queryStates) noexcept
{
    // Comparing with a snapshot taken before an operation finds counts that reached or left 0; a
    // count going from 3 to 2 leaves its bit alone and isn't reported. If slot 1 goes from READ
    // only (4) to NOT_READ only (8), changed is 12 and its bit pair is 3.
    const uint64_t changed = before ^ urqFilterCountBits(q);
    if (changed == 0 && (queryStates[0] & q->activeQueryFilterMask) == 0) return;
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        const uint32_t bit = 1u << i;
        if (!(q->activeQueryFilterMask & bit)) continue;
        // Slots already flagged in queryStates are refreshed even if their bits match the
        // snapshot, because a state word written midway may no longer fit the final counts.
        // queryStates must not be null here, unlike in the classification calls.
        if (!((changed >> (2 * i)) & 3u) && !(queryStates[0] & bit)) continue;
        const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[i];
        queryStates[0] |= bit;
        queryStates[1 + i] = urqStateMask(q, f->readCount, f->notReadCount);
    }
}

int32_t PRESPsReaderQueue_evaluateSample(struct PRESPsReaderQueue *queue,
                                         const struct PRESPsReaderQueueQueryConditionContentFilterEntry *filter,
                                         const struct PRESPsReaderQueueSample *sample,
                                         struct PRESPsReaderQueueSerializationBuffer *buffer,
                                         const void *serializedData, struct VRAKWorker *worker) noexcept
{
    struct PRESFilterSampleInfo info;
    PRESPsReaderQueueSample_getFilterSampleInfo(&info, sample);
    if (!urqUsesSerialized(queue, filter)) {
        if (filter->evaluateSample == nullptr) return PRES_PS_READER_QUEUE_EVALUATION_FAILED;
        return filter->evaluateSample(filter->filterArgument, filter->userData, filter->filterData, sample->userSample,
                                      &info) != 0
                   ? PRES_PS_READER_QUEUE_EVALUATION_PASSES
                   : PRES_PS_READER_QUEUE_EVALUATION_FILTERED;
    }
    // The caller's data goes on without a stream, so a filter that has just the older
    // evaluateSerialized fails on this path.
    if (serializedData != nullptr) return urqRunSerialized(filter, serializedData, nullptr, sample, &info);
    // The local buffer lasts for this one sample; a caller's buffer is left filled for the next.
    // Releasing local is harmless when it was never used, as its pointer is still null.
    struct PRESPsReaderQueueSerializationBuffer local = {0, nullptr};
    const int32_t result =
        urqEvaluateBySerializing(queue, filter, sample, buffer != nullptr ? buffer : &local, &info, worker);
    PRESPsReaderQueueSerializationBuffer_release(&local);
    return result;
}

void PRESPsReaderQueueSerializationBuffer_release(struct PRESPsReaderQueueSerializationBuffer *buffer) noexcept
{
    if (buffer->buffer != nullptr) VRAKPluggableMemoryAllocator_returnBuffer(buffer->buffer);
    // Resetting both fields makes a second release do nothing and lets the record be grown again
    // by urqFilterBuffer.
    buffer->buffer = nullptr;
    buffer->size = 0;
}

int32_t PRESPsReaderQueue_evaluateEntryForQueryCondition(struct PRESPsReaderQueue *queue,
                                                         struct PRESPsReaderQueueEntry *entry, int32_t slotIndex,
                                                         struct PRESPsReaderQueueSerializationBuffer *buffer,
                                                         uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    if (!urqSlotValid(queue, slotIndex)) return 0;
    struct PRESPsReaderQueueSerializationBuffer local = {0, nullptr};
    struct PRESPsReaderQueueSerializationBuffer *b = buffer != nullptr ? buffer : &local;
    int32_t ok = 1;
    // The walk stops at the first failure, and samples handled before it stay members. An entry
    // with no samples, or with just noData ones, succeeds. The entry's generation isn't stamped
    // here, so a caller can classify the same entry for further slots first.
    for (struct PRESPsReaderQueueSample *s = entry->sampleListHead; ok && s != nullptr; s = s->sampleListNext) {
        if (s->noData) continue;
        ok = urqClassifySample(queue, entry, s, slotIndex, b, queryStates, worker);
    }
    PRESPsReaderQueueSerializationBuffer_release(&local);
    return ok;
}

int32_t PRESPsReaderQueue_initializeQueryConditionInventory(struct PRESPsReaderQueue *queue, int32_t slotIndex,
                                                            uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    if (!urqSlotValid(queue, slotIndex)) return 0;
    // Clears this slot's state word but not its bit in word 0; the word is written again once a
    // count leaves 0.
    if (queryStates != nullptr) queryStates[1 + slotIndex] = 0;
    // Raising the generation first makes the polled entries stale, which forces the new filter to
    // be run on them instead of trusting the slot's old pass bits.
    ++queue->queryFilterGeneration;
    struct PRESPsReaderQueueSerializationBuffer buffer = {0, nullptr};
    int32_t ok = 1;
    for (struct PRESPsReaderQueueEntry *e = queue->polledHead; e != nullptr; e = e->polledNext) {
        if (!PRESPsReaderQueue_evaluateEntryForQueryCondition(queue, e, slotIndex, &buffer, queryStates, worker)) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqInventory, ORX_LOG_ANY_FAILURE_s,
                    "evaluate sample for query condition");
            ok = 0;
            break;
        }
        // The stamp comes after the whole entry is done; set any earlier, the remaining samples
        // would be taken as classified and their stale bits used. When the walk fails, this entry
        // and those behind it keep their old generation and so remain due for evaluation.
        e->queryFilterGeneration = queue->queryFilterGeneration;
    }
    // Counted last and only after a complete walk, so a failed inventory leaves the pseudo-sample
    // out of the slot's counts.
    if (ok) urqCountPseudoSample(queue, slotIndex, queryStates);
    PRESPsReaderQueueSerializationBuffer_release(&buffer);
    return ok;
}

int32_t PRESPsReaderQueue_addQueryConditionFilter(struct PRESPsReaderQueue *queue, int32_t slotIndex,
                                                  const struct PRESPsReaderQueueQueryFilterFunctions *functions,
                                                  uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    // An active slot is refused because the code below resets the members list, which would orphan
    // the nodes still linked to samples. Remove the old filter first.
    if (!urqSlotValid(queue, slotIndex) || (queue->activeQueryFilterMask & (1u << slotIndex))) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, worker, kUrqAddFilter, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                 "a free query filter slot");
        return 0;
    }
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &queue->queryConditionFilters[slotIndex];
    // The fields are copied, so the functions record may be a temporary, but filterData and
    // userData are kept as plain pointers and must stay valid while the slot is active.
    f->filterArgument = functions->filterArgument;
    f->filterData = functions->filterData;
    f->evaluateSample = functions->evaluateSample;
    f->evaluateSerializedSample = functions->evaluateSerializedSample;
    f->userData = functions->userData;
    f->slotSetting = functions->slotSetting;
    f->evaluateOnSerialized = functions->evaluateOnSerialized;
    f->evaluateSerialized = functions->evaluateSerializedSample != nullptr ? urqSlotEvaluateSerialized : nullptr;
    f->evaluateParam = f;
    f->readCount = 0;
    f->notReadCount = 0;
    VRAKInlineList_init(&f->members);
    queue->activeQueryFilterMask |= 1u << slotIndex;
    if (queryStates != nullptr) {
        // The result isn't passed on: a failed inventory still leaves the slot active with the
        // members found so far, and the install returns 1.
        PRESPsReaderQueue_initializeQueryConditionInventory(queue, slotIndex, queryStates, worker);
    } else {
        ++queue->queryFilterGeneration; /* entries not yet committed are classified again */
    }
    return 1;
}

void PRESPsReaderQueue_removeQueryConditionFilter(struct PRESPsReaderQueue *queue, int32_t slotIndex) noexcept
{
    if (!urqSlotValid(queue, slotIndex)) return;
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &queue->queryConditionFilters[slotIndex];
    struct VRAKInlineListNode *node;
    // The first node is fetched anew each time because the current one goes back to the pool
    // within the loop.
    while ((node = VRAKInlineList_getFirst(&f->members)) != nullptr) {
        auto *member = reinterpret_cast<struct PRESPsReaderQueueSampleFilterMemberNode *>(node); /* first member */
        VRAKInlineList_removeNodeEA(&f->members, node);
        struct PRESPsReaderQueueSample *s = member->sample;
        s->queryFilterPassMask &= ~(1u << slotIndex);
        // Each member node sits on two lists, the slot's and the sample's, and must leave both
        // before it returns to the pool, or the sample would still link to a recycled node.
        VRAKInlineList_removeNodeEA(&s->filterMemberNodes, &member->sampleNode);
        VRAKFastBufferPool_returnBuffer(queue->sampleFilterMemberNodePool, member);
    }
    f->evaluateSerialized = nullptr;
    f->evaluateParam = nullptr;
    f->evaluateSample = nullptr;
    f->evaluateSerializedSample = nullptr;
    f->filterData = nullptr;
    f->readCount = 0;
    f->notReadCount = 0;
    queue->activeQueryFilterMask &= ~(1u << slotIndex);
}

uint32_t PRESPsReaderQueue_getReadConditionState(const struct PRESPsReaderQueue *queue) noexcept
{
    return urqReadConditionState(queue);
}

// Overwrites the whole vector, unlike the reporting helpers, which add bits to word 0 and touch
// single slots. The caller must provide PRES_PS_READER_QUEUE_QUERY_FILTER_MAX + 1 words even if
// the queue has fewer slots.
void PRESPsReaderQueue_getQueryConditionState(const struct PRESPsReaderQueue *queue, uint32_t *queryStates) noexcept
{
    queryStates[0] = queue->activeQueryFilterMask;
    for (int32_t i = 0; i < PRES_PS_READER_QUEUE_QUERY_FILTER_MAX; ++i) {
        // The slot limit is tested first, and f stays null for inactive slots, so entries past the
        // end of the queue's array are never read.
        const int32_t active =
            i < queue->childProperty.maxQueryConditionFilters && (queue->activeQueryFilterMask & (1u << i)) != 0;
        const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f =
            active ? &queue->queryConditionFilters[i] : nullptr;
        queryStates[1 + i] = active ? urqStateMask(queue, f->readCount, f->notReadCount) : 0u;
    }
}

/* ---- Indexes ------------------------------------------------------------------------------- */

static int32_t urqAssertIndexManager(struct PRESPsReaderQueue *q) noexcept
{
    // An existing manager is kept, so the growth settings are read from childProperty once, at the
    // first index. A failed creation leaves the pointer null and the next createIndex tries again.
    if (q->indexManager != nullptr) return 1;
    struct PRESReaderQueueIndexManagerProperty property;
    memset(&property, 0, sizeof(property));
    property.sampleGrowth.initial = q->childProperty.initialSamples;
    property.sampleGrowth.maximal = -1; /* the queue's entry pool is unlimited */
    property.sampleGrowth.increment = q->childProperty.sampleAllocationIncrement;
    property.maxSamples = -1;
    property.expectedIndexes = PRES_PS_READER_QUEUE_EXPECTED_INDEXES;
    property.expectedIndexConditions = PRES_PS_READER_QUEUE_EXPECTED_INDEX_CONDITIONS;
    q->indexManager = PRESReaderQueueIndexManager_new(&property);
    if (q->indexManager == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, kUrqAssertIndexManager, ORX_LOG_CREATION_FAILURE_s, "index manager");
        return 0;
    }
    return 1;
}

int32_t PRESPsReaderQueue_createIndex(struct PRESPsReaderQueue *queue, const char *name,
                                      PRESReaderQueueIndexCompareFnc compare, void *compareParam, int32_t userDataSize,
                                      int32_t userDataAlignment) noexcept
{
    if (!urqAssertIndexManager(queue)) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kUrqCreateIndex, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "index manager");
        return 0;
    }
    // When this fails the count stays as it was, but a manager created just above is kept.
    if (!PRESReaderQueueIndexManager_createIndex(queue->indexManager, name, compare, compareParam, userDataSize,
                                                 userDataAlignment)) {
        return 0;
    }
    ++queue->indexCount;
    return 1;
}

int32_t PRESPsReaderQueue_deleteIndex(struct PRESPsReaderQueue *queue, const char *name) noexcept
{
    // The count drops only when the manager really deleted an index, which keeps it in step with
    // the successful creations.
    if (queue->indexManager == nullptr || !PRESReaderQueueIndexManager_deleteIndex(queue->indexManager, name)) return 0;
    --queue->indexCount;
    return 1;
}

struct PRESPsIndexCondition *
PRESPsReaderQueue_createIndexCondition(struct PRESPsReaderQueue *queue, void *owner, const char *indexName,
                                       const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask,
                                       int32_t viewStateMask, int32_t instanceStateMask) noexcept
{
    if (queue->indexManager == nullptr) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kUrqCreateIndexCondition, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                 "an index must be created before created an index condition.");
        return nullptr;
    }
    struct PRESPsIndexCondition *c = PRESReaderQueueIndexManager_createIndexCondition(
        queue->indexManager, owner, indexName, keyInfo, sampleStateMask, viewStateMask, instanceStateMask);
    if (c == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, kUrqCreateIndexCondition, ORX_LOG_CREATION_FAILURE_s,
                "index condition from index manager");
        return nullptr;
    }
    // A condition restricting sample states alone, with view and instance masks both -1, isn't
    // counted. A change to this test has to be matched in deleteIndexCondition, or
    // indexConditionCount drifts.
    if (viewStateMask != -1 || instanceStateMask != -1) ++queue->indexConditionCount;
    return c;
}

int32_t PRESPsReaderQueue_deleteIndexCondition(struct PRESPsReaderQueue *queue, void *owner,
                                               struct PRESPsIndexCondition *condition) noexcept
{
    (void)owner;
    if (!PRESReaderQueueIndex_deleteIndexCondition(condition->index, nullptr, condition)) return 0;
    if (condition->viewStateMask != -1 || condition->instanceStateMask != -1) --queue->indexConditionCount;
    return 1;
}

struct PRESReaderQueueIndexManager *
PRESPsReaderQueue_getIndexConditionLists(struct PRESPsReaderQueue *queue, struct VRAKInlineList **triggeredList,
                                         struct VRAKInlineList **changedList) noexcept
{
    *triggeredList = nullptr;
    *changedList = nullptr;
    // Both outputs were set to null beforehand, so a caller never sees stale list pointers when no
    // index was ever created.
    if (queue->indexManager == nullptr) return nullptr;
    PRESReaderQueueIndexManager_getIndexConditionLists(queue->indexManager, triggeredList, changedList);
    return queue->indexManager;
}

struct PRESReaderQueueVirtualWriterList *
PRESPsReaderQueue_getVirtualWriterList(const struct PRESPsReaderQueue *queue) noexcept
{
    return queue->virtualWriterList;
}

struct PRESReaderQueueVirtualReader *PRESPsReaderQueue_getVirtualReader(const struct PRESPsReaderQueue *queue) noexcept
{
    return queue->virtualReader;
}

struct VRAKInlineList *PRESPsReaderQueue_getCommittalInfoList(struct PRESPsReaderQueue *queue) noexcept
{
    // This is the address of a list embedded in the queue, so it is never null, stays valid as
    // long as the queue does and must not be freed.
    return &queue->changedQueueList;
}

/* The filter sample information of a sample, GUIDs in network order. */
void PRESPsReaderQueueSample_getFilterSampleInfo(struct PRESFilterSampleInfo *info,
                                                 const struct PRESPsReaderQueueSample *s) noexcept
{
    // The sequence numbers are rebuilt from their high and low halves as PRESSequenceNumber, the
    // type handed to the initializer, while the GUIDs are passed by address straight from the
    // sample.
    const struct PRESSequenceNumber virtualSn = {s->virtualSn.high, s->virtualSn.low};
    const struct PRESSequenceNumber relatedSn = {s->relatedSn.high, s->relatedSn.low};
    PRESFilterSampleInfo_initialize(info, &s->virtualWriterGuid, &virtualSn, &s->relatedGuid, &relatedSn,
                                    &s->relatedSourceGuid, &s->relatedReaderGuid, &s->sourceGuid, 0);
}
