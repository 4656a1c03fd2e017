/* The lowest durable sample of an instance: with a durability writer depth
 * D, every instance that holds samples points at the oldest of its last D
 * samples and counts the samples from there on. Late-joining durable
 * readers get only what lies at or after that sample.
 *
 * The pointer moves forward as entries are added beyond the depth or
 * removed, within an entry's virtual samples and then to the first sample
 * of the instance's next entry (the history's next entry with an instance
 * in a keyless history); it becomes null when no later sample exists.
 */
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

/* The first sample after the entry, in the instance's order. */
struct WriterHistoryMemoryVirtualSampleInfo *whDurNextEntrySample(const struct WriterHistoryMemory *history,
                                                                  struct WriterHistoryMemoryEntry *entry) noexcept
{
    const bool keyless = history->property.keyless != 0;
    struct WriterHistoryMemoryLink *node =
        WriterHistoryMemoryLink_next(keyless ? &entry->historyNode : &entry->instanceNode);
    for (; node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
        struct WriterHistoryMemoryEntry *next =
            keyless ? WriterHistoryMemoryEntry_ofHistoryNode(node) : WriterHistoryMemoryEntry_ofInstanceNode(node);
        if (next->instance == nullptr) continue; /* end-of-coherent-set markers */
        struct WriterHistoryMemoryVirtualSampleInfo *first = WriterHistoryMemoryEntry_firstVirtualSampleInfo(next);
        if (first != nullptr) return first;
    }
    return nullptr;
}

} // namespace

int32_t WriterHistoryMemory_advanceInstanceLowestDurableVirtualSample(struct WriterHistoryMemory *history,
                                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                                      int32_t count) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < count && instance->lowestDurableSample != nullptr; ++i) {
        struct WriterHistoryMemoryVirtualSampleInfo *current = instance->lowestDurableSample;
        struct WriterHistoryMemoryVirtualSampleInfo *next = WriterHistoryMemoryVirtualSampleInfo_next(current);
        if (next == nullptr) next = whDurNextEntrySample(history, WriterHistoryMemoryVirtualSampleInfo_entry(current));
        instance->lowestDurableSample = next;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t
WriterHistory_updateInstanceLowestDurableVirtualSampleOnAddingEntry(struct WriterHistoryMemory *history,
                                                                    struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    if (instance == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const int32_t depth = history->property.durabilityWriterDepth;
    const int32_t n = entry->sampleCount;
    if (instance->lowestDurableSample != nullptr) {
        const int64_t c = (int64_t)instance->lowestDurableSampleCount + n;
        if (c > depth) {
            WriterHistoryMemory_advanceInstanceLowestDurableVirtualSample(history, instance, (int32_t)(c - depth));
            instance->lowestDurableSampleCount = depth;
        } else {
            instance->lowestDurableSampleCount = (int32_t)c;
        }
    } else {
        instance->lowestDurableSample = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
        instance->lowestDurableSampleCount = n;
        if (n > depth) {
            WriterHistoryMemory_advanceInstanceLowestDurableVirtualSample(history, instance, n - depth);
            instance->lowestDurableSampleCount = depth;
        }
    }
    if (instance->lowestDurableSample == nullptr) instance->lowestDurableSampleCount = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemory_updateInstanceLowestDurableVirtualSampleOnRemovingEntry(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    if (instance == nullptr || instance->lowestDurableSample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct WriterHistoryMemoryVirtualSampleInfo *lowest = instance->lowestDurableSample;
    const struct WriterHistoryMemoryVirtualSampleInfo *first = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
    const struct WriterHistoryMemoryVirtualSampleInfo *last = WriterHistoryMemoryEntry_lastVirtualSampleInfo(entry);
    if (first == nullptr || last == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct VRAKSequenceNumber *lowestSn = WriterHistoryMemoryVirtualSampleInfo_sn(lowest);
    const struct VRAKSequenceNumber *firstSn = WriterHistoryMemoryVirtualSampleInfo_sn(first);
    const struct VRAKSequenceNumber *lastSn = WriterHistoryMemoryVirtualSampleInfo_sn(last);
    if (VRAKSequenceNumber_compareValues(lastSn, lowestSn) < 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t removed;
    if (VRAKSequenceNumber_compareValues(firstSn, lowestSn) >= 0) {
        removed = entry->sampleCount;
    } else {
        /* The window starts inside the entry: the samples from the lowest
         * one on, counted in the entry itself. */
        removed = 0;
        for (const struct WriterHistoryMemoryVirtualSampleInfo *s = lowest; s != nullptr;
             s = WriterHistoryMemoryVirtualSampleInfo_next(s)) {
            ++removed;
        }
    }
    instance->lowestDurableSampleCount -= removed;
    if (VRAKSequenceNumber_compareValues(firstSn, lowestSn) <= 0) {
        /* Past the entry's last sample, onto the next entry's first. */
        instance->lowestDurableSample = whDurNextEntrySample(history, entry);
    }
    if (instance->lowestDurableSample == nullptr) instance->lowestDurableSampleCount = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_isSessionSampleWithinDurabilityWriterDepth(
    const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (sample == nullptr) return 0;
    void *const *entries = WriterHistorySessionSample_constEntries(sample);
    for (int32_t i = 0; i < WriterHistorySessionSample_entryCount(sample); ++i) {
        const auto *entry = (const struct WriterHistoryMemoryEntry *)entries[i];
        if (entry == nullptr) continue;
        if (entry->instance == nullptr) return 1;
        const struct WriterHistoryMemoryVirtualSampleInfo *lowest = entry->instance->lowestDurableSample;
        if (lowest == nullptr) continue;
        if (VRAKSequenceNumber_compareValues(&entry->sn, WriterHistoryMemoryVirtualSampleInfo_sn(lowest)) >= 0)
            return 1;
    }
    return 0;
}

int32_t WriterHistoryMemoryPlugin_isSessionSampleNeeded(const struct ZEPH_WriterHistory_Sample *sample,
                                                        const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    if (sample == nullptr) return 0;
    if (sn != nullptr && VRAKSequenceNumber_compareValues(WriterHistorySessionSample_writerSn(sample), sn) > 0)
        return 1;
    return WriterHistoryMemoryPlugin_isSessionSampleWithinDurabilityWriterDepth(sample);
}

int32_t WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth(
    struct ZEPH_WriterHistory_Plugin *, int32_t *result, struct WriterHistoryMemory *,
    const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    *result = WriterHistoryMemoryPlugin_isSessionSampleWithinDurabilityWriterDepth(sample);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
