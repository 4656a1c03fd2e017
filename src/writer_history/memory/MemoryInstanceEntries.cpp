/* An instance's share of its entries: the per-instance sample limit when an
 * entry joins the instance, the key-hash text the history logs, and the
 * coherent-set state that entries added while a set is open carry.
 *
 * Key hashes come from samples and peers; every walk over one reads at most
 * the 16 octets a key hash holds, whatever its length field says.
 */
#include <string.h>

#include "writer_history/memory/MemoryPlugin_impl.h"

const char *WriterHistoryMemoryPlugin_keyHashText(const struct MIGRtpsKeyHash *keyHash,
                                                  char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE]) ORX_NOEXCEPT
{
    struct MIGRtpsKeyHash clamped = *keyHash;
    if (clamped.length > MIG_RTPS_KEY_HASH_MAX_LENGTH) clamped.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    struct MIGRtpsCharBuffer buffer;
    buffer.pointer = text;
    buffer.capacity = WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE;
    if (MIGRtpsKeyHash_toString(&clamped, &buffer) == nullptr) text[0] = '\0';
    return text;
}

int32_t WriterHistoryMemoryPlugin_addEntryToInstance(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     struct VRAKWorker *) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addEntryToInstance";
    struct WriterHistoryMemoryKeyedEntry *instance = entry->instance;
    const int32_t maximum = history->property.maxSamplesPerInstance;
    const int64_t total = (int64_t)instance->sampleCount + (int64_t)entry->sampleCount;
    if (maximum >= 0 && total > maximum) {
        char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                        "Exceeded max entries per instance (%d) in instance with key hash %s "
                                        "(writer_qos.resource_limits.max_samples_per_instance). Current entries (%d)\n",
                                        maximum, WriterHistoryMemoryPlugin_keyHashText(&instance->keyHash, text),
                                        total > INT32_MAX ? INT32_MAX : (int)total);
        return WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY;
    }
    WriterHistoryMemoryLinkList_addToBack(&instance->entryList, &entry->instanceNode);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_beginCoherentChanges(struct ZEPH_WriterHistory_Plugin *,
                                                       struct WriterHistoryMemory *history,
                                                       const struct VRAKSequenceNumber *coherentSetSn) ORX_NOEXCEPT
{
    history->inCoherentChanges = 1;
    history->coherentSetSampleCount = 0;
    history->coherentSetStartSn.high = -1;
    history->coherentSetStartSn.low = 0xFFFFFFFFu;
    if (coherentSetSn != nullptr) history->coherentSetSn = *coherentSetSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
