/* The instances of the in-memory history: look-up by key hash, creation
 * with instance replacement at the instance limit, autopurge of fully
 * acknowledged unregistered and disposed instances, purge, removal, the
 * state lists and the deadline check.
 *
 * Lists: an instance is in at most one of the alive, disposed and
 * unregistered lists (stateNode) and, when the history keeps them, in the
 * empty-instance list of its state while it holds no sample (emptyNode).
 *
 * Loans: an instance on loan to a caller is never chosen to be dropped or
 * replaced, which would not make room while its record is held. An
 * instance loaned to a caller (findInstance) that is removed
 * meanwhile leaves the keyed list and every state and empty list at once,
 * so that no look-up, drop or replacement meets it again, and waits in the
 * history's list of removed loaned instances until its last loan comes
 * back; then it is finalized and freed. Until then it still holds its
 * record, so it still counts towards the instance limit: reaching the
 * limit replaces a live instance instead of failing for want of a record.
 *
 * Key hashes come from samples and peers: hashing and comparing read at
 * most the 16 octets a key hash holds, whatever its length says.
 */
#include <string.h>

#include <bit>

#include "clock/Clock.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// Clamps the claimed length, so a hash that says 20 octets is treated as one of 16. The hash and
// the comparison both take their length from here; if the two clamped differently, equal keys
// could land in different buckets.
inline uint32_t whInstKeyLength(const struct MIGRtpsKeyHash *keyHash) noexcept
{
    return keyHash->length > MIG_RTPS_KEY_HASH_MAX_LENGTH ? MIG_RTPS_KEY_HASH_MAX_LENGTH : keyHash->length;
}

/* A word read from memory as the number its octets make in memory order. */
inline uint64_t whInstBigEndianWord(uint64_t word) noexcept
{
    // Matters where words are compared by size. The octets 00 00 00 00 00 00 00 01 load on a
    // little-endian machine as 0x0100000000000000, and 01 followed by seven zeros loads as 1.
    // Swapped, they become 1 and 0x0100000000000000, the order memcmp would give.
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
}

/* The statistics counter and peak of a state list, or null for another
 * list. */
void whInstListCounters(struct WriterHistoryMemory *history, const struct VRAKInlineList *list, int32_t **count,
                        int32_t **peak) noexcept
{
    struct ZEPH_WriterHistory_Statistics *s = history->statistics;
    *count = nullptr;
    *peak = nullptr;
    // The list is told by its address within this history. The empty-instance lists and the list
    // of removed loaned instances match no branch and leave both pointers null, so callers test
    // count before they use either.
    if (list == &history->aliveInstances) {
        *count = &s->aliveInstanceCount;
        *peak = &s->aliveInstanceCountPeak;
    } else if (list == &history->disposedInstances) {
        *count = &s->disposedInstanceCount;
        *peak = &s->disposedInstanceCountPeak;
    } else if (list == &history->unregisteredInstances) {
        *count = &s->unregisteredInstanceCount;
        *peak = &s->unregisteredInstanceCountPeak;
    }
}

/* Leaves the time-ordered disposed or unregistered list it is in. */
void whInstLeaveTimeOrderedList(struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    // The node itself remembers which list holds it, so the caller need not know whether that is
    // the disposed or the unregistered one. A null list means the instance is in neither, and
    // nothing is done.
    struct VRAKInlineList *list = instance->autopurgeNode.inlineList;
    if (list != nullptr) VRAKInlineList_removeNodeEA(list, &instance->autopurgeNode);
}

// Takes the instance out of its state list and the matching time-ordered list, and lowers the
// state list's current count; the peak stays. It can be called on an instance that is in no list,
// such as a new one that has not had its first state change.
void whInstLeaveStateList(struct WriterHistoryMemory *history, struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    whInstLeaveTimeOrderedList(instance);
    struct VRAKInlineList *list = instance->stateNode.inlineList;
    if (list == nullptr) return;
    int32_t *count;
    int32_t *peak;
    // The counter is chosen from the list the node is still in, so this comes before the node is
    // removed and may lose its list.
    whInstListCounters(history, list, &count, &peak);
    if (count != nullptr) --*count;
    VRAKInlineList_removeNodeEA(list, &instance->stateNode);
}

/* Frees an instance that has left every list: the owner's finalizer, then
 * what it holds. The finalizer's code is returned (the record goes all
 * the same). */
int32_t whInstFree(struct WriterHistoryMemory *history, struct WriterHistoryMemoryKeyedEntry *instance,
                   struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeInstanceEntry";
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    // Runs while the record is still whole, because the owner receives the instance itself. The
    // callers lower instanceCount where the instance had been counted; this function leaves the
    // count alone, since a failed creation ends here too without ever having been counted.
    if (history->listener.finalizeInstance != nullptr) {
        const int32_t rc = history->listener.finalizeInstance(&history->listener, instance, worker);
        if (rc != 0) {
            char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE,
                                            "Instance with key hash %s\n",
                                            WriterHistoryMemoryPlugin_keyHashText(&instance->keyHash, text));
            result = rc;
        }
    }
    /* Entries waiting for loaned samples no longer have an instance. */
    for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history->detachedEntries);
         node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
        // A detached entry can outlive its instance while its samples are on loan. Without
        // clearing the pointer it would refer to a record that has gone back to the pool and may
        // by then serve another key.
        auto *entry = WriterHistoryMemoryEntry_ofHistoryNode(node);
        if (entry->instance == instance) entry->instance = nullptr;
    }
    // The instance pointer is dead from here on. A caller that still needs the key for a log
    // message or a look-up must have copied it beforehand.
    WriterHistoryMemoryPlugin_returnInstance(history, instance);
    return result;
}

/* Drops one instance for room: the owner hears of it, then it is purged. */
int32_t whInstReplace(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                      struct WriterHistoryMemoryKeyedEntry *instance, const char *method, bool purge,
                      struct VRAKWorker *worker) noexcept
{
    // A copy, because the instance is freed further down while the failure message, the owner's
    // callback and the purge look-up all work from the key.
    const struct MIGRtpsKeyHash keyHash = instance->keyHash;
    // The owner is told before anything is touched. A nonzero answer stops the replacement and
    // leaves the instance with its samples and lists as they were.
    if (history->listener.onReplaceInstance != nullptr &&
        history->listener.onReplaceInstance(&history->listener, &keyHash, worker) != 0) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s\n",
                                        "on_replace_instance");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Purging first removes the samples the instance still holds. Callers pass false when they
    // took the instance from an empty-instance list, where there is no sample to remove and the
    // record can go directly.
    const int32_t rc = purge ? WriterHistoryMemoryPlugin_purgeInstance(plugin, history, &keyHash, worker)
                             : WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
    // Whatever code the removal gave is reduced to the general error code, which is the one that
    // addInstance and the drop functions test to give up at once.
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "Instance with key hash %s\n",
                                        WriterHistoryMemoryPlugin_keyHashText(&keyHash, text));
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* now - delay, or infinite (every instance qualifies) for a zero delay. */
void whInstThreshold(const struct WriterHistoryMemory *history, const struct ORXNtpTime *delay,
                     const struct ORXNtpTime *given, bool applyDelay, struct ORXNtpTime *threshold) noexcept
{
    // Infinite is the starting value because callers compare an instance's time against the
    // threshold: with it, no finite time is too young, so asking for room ignores age altogether.
    ORXNtpTime_setInfinite(threshold);
    if (!applyDelay || (delay->sec == 0 && delay->frac == 0)) return;
    struct ORXNtpTime now;
    // The threshold has to be on the same timeline as the times it is compared with;
    // whInstUnregisterTime and whInstDisposeTime choose by the same flag.
    if (history->autopurgeOnAlternateClock) {
        WriterHistoryMemoryPlugin_alternateNow(history, given, &now);
    } else {
        WriterHistoryMemoryPlugin_now(history, given, &now);
    }
    // With now at 100 s and a delay of 30 s the threshold is 70 s: an instance unregistered at 65
    // s is old enough to be dropped, one unregistered at 75 s is not.
    ORXNtpTime_subtract(threshold, &now, delay);
}

/* The unregister and dispose times autopurge compares and the state lists
 * are ordered by: on the alternate timeline when autopurge uses it. */
inline const struct ORXNtpTime *whInstUnregisterTime(const struct WriterHistoryMemory *history,
                                                     const struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    // The drop walk and the ordered insertion both read the time through this function. If they
    // read different fields, the walk could stop at an instance that is not really the first young
    // one.
    return history->autopurgeOnAlternateClock ? &instance->alternateUnregisterTime : &instance->unregisterTime;
}

inline const struct ORXNtpTime *whInstDisposeTime(const struct WriterHistoryMemory *history,
                                                  const struct WriterHistoryMemoryKeyedEntry *instance) noexcept
{
    return history->autopurgeOnAlternateClock ? &instance->alternateDisposeTime : &instance->disposeTime;
}

} // namespace

// Reads the alternate clock when the history has one that can tell the time, and then the given
// time is not used. Otherwise it falls back to the ordinary time, for which the given value is
// passed on.
void WriterHistoryMemoryPlugin_alternateNow(const struct WriterHistoryMemory *history, const struct ORXNtpTime *given,
                                            struct ORXNtpTime *now) ORX_NOEXCEPT
{
    struct ORXClock *clock = history->alternateClock;
    if (clock != nullptr && clock->getTime != nullptr) {
        clock->getTime(clock, now);
    } else {
        WriterHistoryMemoryPlugin_now(history, given, now);
    }
}

int32_t WriterHistoryMemoryPlugin_hashKeyHash(const void *key, int32_t bucketCount) ORX_NOEXCEPT
{
    // With one bucket or none there is nothing to choose, and returning here also keeps the
    // remainder below from dividing by zero.
    if (bucketCount <= 1) return 0;
    const auto *keyHash = (const struct MIGRtpsKeyHash *)key;
    const uint32_t length = whInstKeyLength(keyHash);
    /* The key's octets as two words (a full key's in memory order; the
     * octets past a shorter key's length read as zero), each multiplied by
     * its own odd constant, then a finalizer that spreads every input bit
     * over the low bits the bucket is taken from. */
    uint64_t words[2] = {0, 0};
    // The full-length case copies 16 octets in one step, exactly the size of the two words. The
    // result depends on the machine's byte order, which does no harm as long as the number is used
    // only to pick a bucket in this process.
    if (length == MIG_RTPS_KEY_HASH_MAX_LENGTH) {
        memcpy(words, keyHash->value, sizeof(words));
    } else {
        // Octet i goes to word i / 8 at bit 8 * (i % 8). A three-octet key 01 02 03 gives words[0]
        // = 0x030201 and leaves words[1] zero; octet 9 of a longer key would land in bits 8 to 15
        // of words[1].
        for (uint32_t i = 0; i < length; ++i) words[i / 8] |= (uint64_t)keyHash->value[i] << (8 * (i % 8));
    }
    // Adding the length tells apart short keys whose words are equal: the one-octet key 00 and the
    // two-octet key 00 00 both give two zero words, but go into the finalizer as 1 and 2. Overflow
    // wraps, as unsigned arithmetic does.
    uint64_t x = words[0] * 0x9E3779B97F4A7C15ull + words[1] * 0xC2B2AE3D27D4EB4Full + length;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // The remainder is taken unsigned, so the bucket is in the range 0 to bucketCount - 1 even
    // when the top bit of the 32-bit value is set.
    return (int32_t)((uint32_t)x % (uint32_t)bucketCount);
}

// Gives a total order over key hashes as -1, 0 or 1. Two hashes are equal when their clamped
// lengths and that many octets agree; octets past the length have no say, so a short key need not
// have its tail cleared.
int WriterHistoryMemoryPlugin_compareKeyHash(const void *a, const void *b) ORX_NOEXCEPT
{
    const auto *x = (const struct MIGRtpsKeyHash *)a;
    const auto *y = (const struct MIGRtpsKeyHash *)b;
    const uint32_t lx = whInstKeyLength(x);
    const uint32_t ly = whInstKeyLength(y);
    // Length decides before content: a two-octet key FF FF sorts before a three-octet key 00 00
    // 00. Past this point both keys have the same length, so one length serves for both.
    if (lx != ly) return lx < ly ? -1 : 1;
    if (lx == MIG_RTPS_KEY_HASH_MAX_LENGTH) {
        /* Two whole keys (every keyed write's): their octets in order as
         * two big-endian words, the order memcmp gives. */
        uint64_t wx[2], wy[2];
        memcpy(wx, x->value, sizeof(wx));
        memcpy(wy, y->value, sizeof(wy));
        for (int i = 0; i < 2; ++i) {
            // The words can be tested for equality as loaded; byte order matters only once they
            // differ. The second word is reached only when the first eight octets agree.
            if (wx[i] != wy[i]) return whInstBigEndianWord(wx[i]) < whInstBigEndianWord(wy[i]) ? -1 : 1;
        }
        return 0;
    }
    const int c = memcmp(x->value, y->value, lx);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Orders instances by snKey for the list kept by sequence number. The snKey of an instance in that
// list must not change, or a later search with the instance would follow a different path and miss
// its node.
int WriterHistoryMemoryPlugin_compareKeyedEntryBySn(const void *a, const void *b) ORX_NOEXCEPT
{
    const auto *x = (const struct WriterHistoryMemoryKeyedEntry *)a;
    const auto *y = (const struct WriterHistoryMemoryKeyedEntry *)b;
    const int bySn = VRAKSequenceNumber_compareValues(&x->snKey, &y->snKey);
    /* Instances of one SN (made with no sample written in between) are
     * told apart by key, so that removing one never takes another's node. */
    return bySn != 0 ? bySn : WriterHistoryMemoryPlugin_compareKeyHash(&x->keyHash, &y->keyHash);
}

// Gives null both for an unknown key and for a history that has no keyed list. It takes no loan,
// so the pointer it returns is not protected against removal of the instance.
struct WriterHistoryMemoryKeyedEntry *
WriterHistoryMemoryPlugin_lookUpKeyedInstance(struct WriterHistoryMemory *history,
                                              const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT
{
    if (history->keyedList == nullptr || keyHash == nullptr) return nullptr;
    struct VRAKSkiplistNode *node = VRAKHashedSkiplist_findNodeEA(history->keyedList, keyHash);
    return node != nullptr ? (struct WriterHistoryMemoryKeyedEntry *)node->userData : nullptr;
}

// Looks the instance up and, unless noLoan is set, counts a loan on it. Each loan taken here has
// to be given back through returnInstanceLoan; until then the instance is passed over by drops and
// replacement, and removing it does not free its record.
int32_t WriterHistoryMemoryPlugin_findInstance(struct ZEPH_WriterHistory_Plugin *,
                                               struct WriterHistoryMemoryKeyedEntry **instance,
                                               struct WriterHistoryMemory *history,
                                               const struct MIGRtpsKeyHash *keyHash, int32_t noLoan) ORX_NOEXCEPT
{
    const int32_t rc = WriterHistoryMemoryPlugin_findInstanceEntry(instance, history, keyHash);
    // Counted only on success, as a failed look-up gives no instance to count on.
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && !noLoan) ++(*instance)->loanCount;
    return rc;
}

// Gives back one loan, and with the last one carries out what the loan had held up: freeing an
// instance removed in the meantime, or dropping one that is unregistered and fully acknowledged.
// The caller must not use the instance afterwards, since either path may free it.
int32_t WriterHistoryMemoryPlugin_returnInstanceLoan(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryKeyedEntry *instance,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // A null instance, or one with no loan outstanding, is accepted and changes nothing, so the
    // count cannot go below zero. An instance found with noLoan can therefore be passed here as
    // well.
    if (instance == nullptr || instance->loanCount <= 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (--instance->loanCount > 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (instance->isRemoved) {
        /* Removed while loaned: it waited for this. */
        VRAKInlineList_removeNodeEA(&history->loanedRemovedInstances, &instance->stateNode);
        // removeInstanceEntry left this count standing because the record was still in use. With a
        // limit of 10 and a count of 10, an instance removed under two loans keeps the count at 10
        // after the first return; the second return brings it to 9.
        --history->instanceCount;
        whInstFree(history, instance, worker);
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!history->property.keyless) {
        int32_t dropped = 0;
        // The key is copied so that it outlives the instance, which the call below may free while
        // it is still working with the key.
        const struct MIGRtpsKeyHash keyHash = instance->keyHash;
        // The result is not passed on: an instance that is still registered, or still waits for
        // acknowledgements, simply stays, and the loan has been returned all the same. The delay
        // argument is 0, so the age of the instance is not tested.
        WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(plugin, &dropped, history, &keyHash,
                                                                             nullptr, 0, 0, worker);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Makes room if the limit is reached, builds the record, lets the owner initialize it, and only
// then links it into the lists and counts it. A failure at any step gives the record back and
// leaves instanceOut null. An instance dropped to make room is not brought back when a later step
// fails.
int32_t WriterHistoryMemoryPlugin_addInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryMemoryKeyedEntry **instanceOut,
                                              struct WriterHistoryMemory *history, const struct MIGRtpsKeyHash *keyHash,
                                              const void *sample, const struct VRAKBuffer *keyBuffers,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addInstance";
    *instanceOut = nullptr;
    const int32_t maxInstances = history->property.maxInstances;
    // A negative maximum means no limit. The count includes removed instances that are still on
    // loan, as they hold their records.
    if (maxInstances >= 0 && history->instanceCount >= maxInstances) {
        int32_t dropped = 0;
        // The cheapest way to make room comes first: an empty or an unregistered, fully
        // acknowledged instance. Key and time are null and the delay is off, so a single instance
        // of whatever age will do.
        const int32_t r = WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
            plugin, &dropped, history, nullptr, nullptr, 0, 0, worker);
        if (r == ZEPH_WRITERHISTORY_RETCODE_ERROR) return r;
        if (!dropped) {
            // Stays an error when the replacement kind allows only unregistered instances. The
            // answer then rests on r alone: nothing acknowledged to drop gives FULL, nothing to
            // drop at all gives OUT_OF_RESOURCES.
            int32_t f = ZEPH_WRITERHISTORY_RETCODE_ERROR;
            if (history->property.instanceReplacementKind != WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED) {
                struct WriterHistoryMemoryKeyedEntry *candidate = nullptr;
                f = WriterHistoryMemoryPlugin_getInstanceToReplace(history, &candidate, worker);
                // The candidate has no sample waiting for acknowledgement, but it may still hold
                // acknowledged ones, so it is purged and not just removed.
                if (f == ZEPH_WRITERHISTORY_RETCODE_OK && whInstReplace(plugin, history, candidate, METHOD_NAME, true,
                                                                        worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
            }
            if (f != ZEPH_WRITERHISTORY_RETCODE_OK) {
                // Tested before the case of having no candidate at all, so that either search may
                // decide for FULL. If some unregistered instance still waits for acknowledgements
                // while no alive or disposed one exists, r says nothing acknowledged and f says no
                // replacement: the answer is FULL, as acknowledgements can still make room.
                if (f == WRITER_HISTORY_MEMORY_RETCODE_NO_ACKED_REPLACEMENT ||
                    r == WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(
                        ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                        "No fully acknowledged instance to drop. Exceeded max number of instances "
                        "(writer_qos.resource_limits.max_instances). Number of instances (%d), maximum (%d)\n",
                        history->instanceCount, maxInstances);
                    return ZEPH_WRITERHISTORY_RETCODE_FULL;
                }
                if (f == WRITER_HISTORY_MEMORY_RETCODE_NO_REPLACEMENT ||
                    r == WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(
                        ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                        "No replaceable instance to drop. Exceeded max number of instances "
                        "(writer_qos.resource_limits.max_instances) or samples per instance "
                        "(writer_qos.resource_limits.max_samples_per_instance). Number of instances (%d), max "
                        "number of instances (%d), max number of samples per instance (%d)\n",
                        history->instanceCount, maxInstances, history->property.maxSamplesPerInstance);
                    return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
                }
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                                "%s\n", "No space for instance");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    auto *instance = (struct WriterHistoryMemoryKeyedEntry *)VRAKFastBufferPool_getBuffer(history->keyedEntryPool);
    if (instance == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s\n",
                                        "Entry");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Clearing the record puts its list nodes in no list, its loan count at zero and its buffer
    // pointers at null. The cleanup after a failure and the first move to a state list both depend
    // on this.
    memset(instance, 0, sizeof(*instance));
    WriterHistoryMemoryLinkList_init(&instance->entryList);
    WriterHistoryMemoryPendingList_init(&instance->pendingList);
    char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    const int32_t sessions = history->property.sessionCount;
    const int32_t encapsulations = history->property.encapsulationCount;
    // One session needs a single id, which the record holds itself. With any other number the
    // array comes from a pool, whose exhaustion fails the creation.
    if (sessions == 1) {
        instance->cachedSessionIds = &instance->inlineCachedSessionId;
    } else {
        instance->cachedSessionIds = (uint32_t *)VRAKFastBufferPool_getBuffer(history->sessionIdArrayPool);
        if (instance->cachedSessionIds == nullptr) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s\n",
                                            "List of session IDs");
            goto fail;
        }
    }
    // Without a key hash the instance keeps an empty one of length 0, which hashing and comparing
    // accept as a key like any other. A given length above 16 is cut here, so the stored hash is
    // within its limit from the start.
    if (keyHash != nullptr) {
        instance->keyHash = *keyHash;
        if (instance->keyHash.length > MIG_RTPS_KEY_HASH_MAX_LENGTH)
            instance->keyHash.length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    }
    instance->isRegistered = 1;
    /* Every new instance takes the next instance ordering number, so that
     * instances made with no sample written between them still differ and
     * sort in the order they were made; an owner may stamp its own number
     * while it initializes the instance. */
    instance->snKey = history->nextInstanceSn;
    // With no time given, both stay zero, and a deadline is then reckoned from time zero until a
    // write or a check sets a later time.
    if (now != nullptr) {
        instance->lastUpdateTime = *now;
        instance->lastDeadlineTime = *now;
    }
    WriterHistoryMemoryPlugin_keyHashText(&instance->keyHash, text);
    // Key buffers are obtained only when there is something to fill them from: the sample, through
    // the owner, or the serialized key given by the caller. With neither, keyData stays null.
    if (sample != nullptr || keyBuffers != nullptr) {
        if (encapsulations == 1) {
            instance->keyData = &instance->inlineKeyData;
        } else {
            instance->keyData = (struct VRAKBuffer *)VRAKFastBufferPool_getBuffer(history->keyDataArrayPool);
            if (instance->keyData == nullptr) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                                "Instance with key hash %s\n", text);
                goto fail;
            }
            // The loop below may fail halfway. Cleared entries let the cleanup tell the buffers
            // already obtained from those not reached, which would otherwise hold leftover pool
            // contents.
            memset(instance->keyData, 0, sizeof(struct VRAKBuffer) * (size_t)encapsulations);
        }
        for (int32_t i = 0; i < encapsulations; ++i) {
            struct VRAKPluggableMemoryAllocator *allocator =
                history->keyedDataAllocatorArray != nullptr ? history->keyedDataAllocatorArray[i] : nullptr;
            // An encapsulation without an allocator is passed over and keeps a null pointer and
            // length 0.
            if (allocator == nullptr) continue;
            /* A fixed-size allocator gives its size; otherwise the given
             * key's length, or the largest key when the owner fills it. */
            int64_t size =
                VRAKPluggableMemoryAllocator_isFixedSize(allocator)
                    ? VRAKPluggableMemoryAllocator_getMaxBufferSize(allocator)
                    : (keyBuffers != nullptr ? (int64_t)keyBuffers[i].length : (int64_t)history->keyBufferSizes[i]);
            // Rounds up to a multiple of four: a 13-octet key asks for 16 octets, a 16-octet key
            // still for 16. The sum is made in 64 bits, so a length of 2147483646 becomes
            // 2147483648 and is turned away by the range test instead of wrapping to a negative
            // size.
            size = (size + 3) & ~(int64_t)3;
            // Guards both the narrowing to int32_t and the copy further down. A fixed-size
            // allocator of 16 octets given a 20-octet key fails here, before the key could be
            // written past its buffer.
            const bool fits =
                size >= 0 && size <= INT32_MAX && (keyBuffers == nullptr || (int64_t)keyBuffers[i].length <= size);
            char *buffer = fits ? (char *)VRAKPluggableMemoryAllocator_getBuffer(allocator, (int32_t)size) : nullptr;
            if (buffer == nullptr) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                                "Instance with key hash %s\n", text);
                goto fail;
            }
            instance->keyData[i].pointer = buffer;
            instance->keyData[i].length = 0;
            // When a sample is given, the length stays 0 and the filling is left to the owner's
            // initializer. When it is null, the enclosing condition ensures that keyBuffers is
            // not, which is why it is not tested again.
            if (sample == nullptr && keyBuffers[i].length > 0) {
                memcpy(buffer, keyBuffers[i].pointer, keyBuffers[i].length);
                instance->keyData[i].length = keyBuffers[i].length;
            }
        }
    }
    /* The owner prepares every new instance, with or without a sample: it
     * may stamp its own ordering number and, given the sample, fill the
     * key buffers. */
    if (history->listener.initializeInstance != nullptr) {
        // Runs before the instance is in any list, so an instance whose initialization fails was
        // never visible to a look-up. The owner's code is passed on to the caller unchanged.
        const int32_t rc = history->listener.initializeInstance(&history->listener, instance, 1, sample, worker);
        if (rc != 0) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                            "Instance with key hash %s\n", text);
            result = rc;
            goto fail;
        }
    }
    /* Later instances sort after this one, whatever number it ended with. */
    if (VRAKSequenceNumber_compareValues(&instance->snKey, &history->nextInstanceSn) >= 0) {
        history->nextInstanceSn = instance->snKey;
    }
    history->nextInstanceSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&history->nextInstanceSn) + 1u);
    {
        int32_t existed = 0;
        // From here on the key and the ordering number are settled. The instance is passed where
        // look-ups pass a key hash, so the key must not be altered while the instance is listed.
        struct VRAKSkiplistNode *node = VRAKHashedSkiplist_assertNodeEA(history->keyedList, &existed, instance, 0);
        if (node == nullptr || existed) {
            if (existed) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            } else {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                                "%s\n", "Node");
            }
            // Unlike the path at the end of the function, this runs the owner's finalizer, because
            // the initializer has already succeeded.
            whInstFree(history, instance, worker);
            return existed ? ZEPH_WRITERHISTORY_RETCODE_PRECONDITION : ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        int32_t existedBySn = 0;
        if (history->property.keyedListBySnEnabled &&
            (VRAKSkiplist_assertNodeEA(&history->keyedListBySn, &existedBySn, instance, 0, 0) == nullptr ||
             existedBySn)) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s\n",
                                            "Node");
            // Undoes the first insertion, so that the instance is either in both lists or in
            // neither. Removing only unlinks the node; the separate delete call gives the node
            // itself back. Both come before the instance is freed, or the keyed list would still
            // lead to a dead record.
            struct VRAKSkiplistNode *removed = VRAKHashedSkiplist_removeNodeEA(history->keyedList, instance);
            if (removed != nullptr) VRAKHashedSkiplist_deleteNode(history->keyedList, removed);
            whInstFree(history, instance, worker);
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (history->property.instanceReplacementLists) {
        // A new instance holds no sample yet and counts as registered. It joins no state list
        // here, so getInstanceToReplace does not meet it until a state change moves it into one;
        // until then it can be reached for room through this list.
        VRAKInlineList_addNodeToBackEA(&history->emptyRegisteredInstances, &instance->emptyNode);
    }
    // Counted last, so that none of the failure paths above has to take the count back.
    ++history->instanceCount;
    if (history->property.keyless) history->singleInstance = instance;
    *instanceOut = instance;
    return ZEPH_WRITERHISTORY_RETCODE_OK;

fail:
    /* Nothing was linked yet: no owner finalizer for a half-made record. */
    {
        // whInstFree would call the finalizer whenever one is set, but here the owner has not
        // completed its initialization. It is put aside for this one call and must be restored
        // before returning, or later instances would go without being finalized.
        const ZEPH_WriterHistory_FinalizeInstanceFunction finalize = history->listener.finalizeInstance;
        history->listener.finalizeInstance = nullptr;
        whInstFree(history, instance, worker);
        history->listener.finalizeInstance = finalize;
    }
    return result;
}

// Chooses, but does not remove, an alive or disposed instance that may give way under the
// configured replacement kind. Two different failures are told apart: the allowed lists hold
// nothing at all, or they hold instances that are all waiting for acknowledgements or on loan.
// addInstance turns these into different answers.
int32_t WriterHistoryMemoryPlugin_getInstanceToReplace(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryKeyedEntry **instanceOut,
                                                       struct VRAKWorker *) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_getInstanceToReplace";
    *instanceOut = nullptr;
    const int32_t kind = history->property.instanceReplacementKind;
    const bool aliveEmpty = VRAKInlineList_getFirst(&history->aliveInstances) == nullptr;
    const bool disposedEmpty = VRAKInlineList_getFirst(&history->disposedInstances) == nullptr;
    // The range test relies on the order of the kind constants, with unregistered-only at the
    // bottom and alive-or-disposed at the top; a kind outside them finds nothing. The rest asks
    // whether the allowed lists are all empty: with disposed-then-alive, an empty alive list is no
    // obstacle as long as a disposed instance exists.
    if (kind <= WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED || kind > WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED ||
        (kind == WRITER_HISTORY_MEMORY_REPLACE_DISPOSED && disposedEmpty) ||
        (aliveEmpty && (kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE || disposedEmpty))) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s\n",
                                        "Instances for replacement");
        return WRITER_HISTORY_MEMORY_RETCODE_NO_REPLACEMENT;
    }
    const bool aliveFirst = kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE ||
                            kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE_THEN_DISPOSED ||
                            kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED;
    struct VRAKInlineList *firstList = aliveFirst ? &history->aliveInstances : &history->disposedInstances;
    struct VRAKInlineList *secondList = nullptr;
    if (kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE_THEN_DISPOSED ||
        kind == WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED) {
        secondList = &history->disposedInstances;
    } else if (kind == WRITER_HISTORY_MEMORY_REPLACE_DISPOSED_THEN_ALIVE) {
        secondList = &history->aliveInstances;
    }
    auto firstAcked = [](struct VRAKInlineList * list) -> struct WriterHistoryMemoryKeyedEntry *
    {
        // Kinds that allow one list leave the second one null, which counts as having no
        // candidate.
        if (list == nullptr) return nullptr;
        // Walks from the front. Instances are moved to the back when they change state or are
        // written again, so the first match is the one left alone the longest, apart from those
        // that are busy.
        for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
             node = VRAKInlineListNode_getNext(node)) {
            struct WriterHistoryMemoryKeyedEntry *instance = WriterHistoryMemoryKeyedEntry_ofStateNode(node);
            if (instance->nonReclaimableCount == 0 && instance->loanCount == 0) return instance;
        }
        return nullptr;
    };
    struct WriterHistoryMemoryKeyedEntry *a = firstAcked(firstList);
    // For the kinds with a fixed preference the first list wins whenever it has a candidate, and
    // the second is not even searched. Alive-or-disposed needs both candidates so as to compare
    // them.
    if (a != nullptr && kind != WRITER_HISTORY_MEMORY_REPLACE_ALIVE_OR_DISPOSED) {
        *instanceOut = a;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct WriterHistoryMemoryKeyedEntry *b = firstAcked(secondList);
    if (a == nullptr && b == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s\n",
                                        "Fully acknowledged instances for replacement");
        return WRITER_HISTORY_MEMORY_RETCODE_NO_ACKED_REPLACEMENT;
    }
    // When both exist, the older one goes, by last update for the alive and by disposal for the
    // disposed instance. Alive updated at 40 s against disposed at 35 s replaces the disposed one;
    // so does a tie, since only a strictly earlier update picks the alive one.
    if (a == nullptr) {
        *instanceOut = b;
    } else if (b == nullptr) {
        *instanceOut = a;
    } else {
        *instanceOut = ORXNtpTime_compare(&a->lastUpdateTime, &b->disposeTime) < 0 ? a : b;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Serves both making room and the autopurge. Without a key it searches the lists; with one it
// considers that instance alone. It returns OK when something was dropped, and otherwise tells
// whether unregistered instances existed but none qualified, or there were none. Refusal by the
// owner or a failed removal ends it with an error.
int32_t WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped, struct WriterHistoryMemory *history,
    const struct MIGRtpsKeyHash *keyHash, const struct ORXNtpTime *now, int32_t applyDelay, int32_t dropAll,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance";
    *dropped = 0;
    struct ORXNtpTime threshold;
    whInstThreshold(history, &history->property.autopurgeUnregisteredInstancesDelay, now, applyDelay != 0, &threshold);
    /* Making room (no delay) may take any empty instance; the autopurge
     * (with its delay) only unregistered ones, below. */
    if (keyHash == nullptr && !applyDelay && history->property.instanceReplacementLists) {
        // The order is the order of preference: an unregistered instance is given up before a
        // disposed one, and a registered one comes last.
        struct VRAKInlineList *lists[] = {&history->emptyUnregisteredInstances, &history->emptyDisposedInstances,
                                          &history->emptyRegisteredInstances};
        for (struct VRAKInlineList *list : lists) {
            struct WriterHistoryMemoryKeyedEntry *instance =
                WriterHistoryMemoryKeyedEntry_ofEmptyNode(VRAKInlineList_getFirst(list));
            // Passes over loaned instances. The loop ends at the end of the list because
            // ofEmptyNode gives null for a null node.
            while (instance != nullptr && instance->loanCount > 0) {
                instance = WriterHistoryMemoryKeyedEntry_ofEmptyNode(VRAKInlineListNode_getNext(&instance->emptyNode));
            }
            if (instance == nullptr) continue;
            if (whInstReplace(plugin, history, instance, METHOD_NAME, false, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            *dropped = 1;
            if (!dropAll) return ZEPH_WRITERHISTORY_RETCODE_OK;
            break;
        }
    }
    // Noted before the walk, since dropping may empty the list. It later decides which of the two
    // codes for having dropped nothing is returned.
    const bool hadUnregistered = VRAKInlineList_getFirst(&history->unregisteredInstances) != nullptr;
    if (hadUnregistered) {
        if (keyHash == nullptr) {
            struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&history->unregisteredInstances);
            while (node != nullptr) {
                // Read before the drop, which unlinks and frees the instance that contains this
                // node.
                struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
                struct WriterHistoryMemoryKeyedEntry *instance = WriterHistoryMemoryKeyedEntry_ofStateNode(node);
                // The list is walked oldest first, so the first instance that is too young ends
                // the search. With a threshold of 70 s and times of 60, 65, 75 and 80 s, the walk
                // looks at three and stops at 75. With an infinite threshold it goes on to the
                // end.
                if (ORXNtpTime_compare(whInstUnregisterTime(history, instance), &threshold) > 0) break;
                // An instance that is busy is skipped and does not end the walk, as a younger one
                // behind it may be fully acknowledged.
                if (instance->nonReclaimableCount == 0 && instance->loanCount == 0) {
                    if (whInstReplace(plugin, history, instance, METHOD_NAME, true, worker) !=
                        ZEPH_WRITERHISTORY_RETCODE_OK) {
                        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                    }
                    *dropped = 1;
                    if (!dropAll) break;
                }
                node = next;
            }
        } else {
            struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
            // A key that is not found is no error here: nothing is dropped, and the code for that
            // is returned. The look-up finds instances in every state, so the registration has to
            // be tested as well.
            if (WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history, keyHash) ==
                    ZEPH_WRITERHISTORY_RETCODE_OK &&
                !instance->isRegistered && instance->nonReclaimableCount == 0 && instance->loanCount == 0 &&
                ORXNtpTime_compare(whInstUnregisterTime(history, instance), &threshold) <= 0) {
                if (whInstReplace(plugin, history, instance, METHOD_NAME, true, worker) !=
                    ZEPH_WRITERHISTORY_RETCODE_OK) {
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                *dropped = 1;
            }
        }
    }
    if (*dropped) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const int32_t result = hadUnregistered ? WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP
                                           : WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP;
    // Logged only when room was wanted and unregistered instances are the sole kind allowed to go.
    // For the other kinds addInstance goes on to getInstanceToReplace, which logs its own outcome,
    // and for an autopurge finding nothing is ordinary.
    if (!applyDelay && history->property.instanceReplacementKind == WRITER_HISTORY_MEMORY_REPLACE_UNREGISTERED) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s\n",
                                        hadUnregistered ? "Fully acknowledged instances for replacement"
                                                        : "Instances for replacement");
    }
    return result;
}

// The autopurge of disposed instances. It applies the configured delay and drops every instance
// that qualifies, not just the first. Like its counterpart for unregistered instances, it reports
// whether the list was empty or merely held none that was ready.
int32_t WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                  int32_t *dropped, struct WriterHistoryMemory *history,
                                                                  const struct ORXNtpTime *now,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances";
    *dropped = 0;
    struct ORXNtpTime threshold;
    whInstThreshold(history, &history->property.autopurgeDisposedInstancesDelay, now, true, &threshold);
    const bool hadDisposed = VRAKInlineList_getFirst(&history->disposedInstances) != nullptr;
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&history->disposedInstances);
    while (node != nullptr) {
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        struct WriterHistoryMemoryKeyedEntry *instance = WriterHistoryMemoryKeyedEntry_ofStateNode(node);
        // Stops at the first instance disposed after the threshold; this depends on
        // moveInstanceToList and the order of state changes keeping the list sorted by the same
        // time that is read here.
        if (ORXNtpTime_compare(whInstDisposeTime(history, instance), &threshold) > 0) break;
        if (instance->nonReclaimableCount == 0 && instance->loanCount == 0) {
            if (whInstReplace(plugin, history, instance, METHOD_NAME, true, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                // Instances dropped before the failure stay dropped, and dropped then already says
                // 1.
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            *dropped = 1;
        }
        node = next;
    }
    if (*dropped) return ZEPH_WRITERHISTORY_RETCODE_OK;
    return hadDisposed ? WRITER_HISTORY_MEMORY_RETCODE_NOTHING_ACKED_TO_DROP
                       : WRITER_HISTORY_MEMORY_RETCODE_NOTHING_TO_DROP;
}

// Acknowledges, on behalf of the readers, the samples that keep an instance from being purged, in
// each session they were written to. Returns 1 when nothing holds the instance any longer and 0
// when something still does, as with a session that keeps its samples for a duration.
int32_t
WriterHistoryMemoryPlugin_acknowledgeInstanceSamples(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT
{
    // Ends as soon as the instance has no non-reclaimable sample left, so the remaining entries
    // are not looked at. Nothing in the loop lowers that count directly; it can only fall through
    // the call that makes an entry's samples reclaimable.
    for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&instance->entryList);
         node != nullptr && instance->nonReclaimableCount != 0; node = WriterHistoryMemoryLink_next(node)) {
        struct WriterHistoryMemoryEntry *entry = WriterHistoryMemoryEntry_ofInstanceNode(node);
        if (entry->unackedSessionCount == 0) continue;
        int32_t unacked = 0;
        for (const struct WriterHistoryMemorySessionSampleInfo *link =
                 WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
             link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
            struct ZEPH_WriterHistory_Sample *sample = link->sessionSample;
            if (sample == nullptr) continue;
            struct WriterHistorySession *session =
                WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId);
            // Remembered before the flags change, so that the session's count falls once for a
            // sample, at the moment both flags become set, and not again for a sample that was
            // already done.
            const bool wasDone = sample->acknowledged && sample->reclaimable;
            if (!sample->acknowledged) {
                sample->acknowledged = 1;
                // The highest acknowledged number only rises. At 7, acknowledging sample 5 leaves
                // it at 7 and sample 9 brings it to 9.
                if (session != nullptr && VRAKSequenceNumber_compareValues(&sample->sn, &session->highestAckedSn) > 0) {
                    session->highestAckedSn = sample->sn;
                }
            }
            // A session in keep-duration mode gets the acknowledgement but not the release. Such a
            // sample stays counted as unacked below unless it was already reclaimable, and so it
            // can make the purge answer FULL.
            if (session != nullptr && !session->keepDurationMode) sample->reclaimable = 1;
            if (!wasDone && sample->acknowledged && sample->reclaimable && session != nullptr &&
                sample->kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET) {
                --session->nonReclaimableCount;
            }
            if (!(sample->acknowledged && sample->reclaimable)) ++unacked;
        }
        // The entry is released once all its session samples are both acknowledged and
        // reclaimable. One that still has an open sample keeps its former unackedSessionCount.
        if (unacked == 0) {
            entry->unackedSessionCount = 0;
            if (!entry->isRemoved) WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history, entry, -1);
        }
    }
    return instance->nonReclaimableCount == 0 ? 1 : 0;
}

// Removes an instance together with its samples, in a fixed order: acknowledge what is
// outstanding, remove the entries, then remove the instance. A failure partway is not rolled back:
// entries already removed stay removed and the instance remains with the rest.
int32_t WriterHistoryMemoryPlugin_purgeInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                struct WriterHistoryMemory *history,
                                                const struct MIGRtpsKeyHash *keyHash,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_purgeInstance";
    char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE];
    // The text is made up front because the last message is written after the removal, when the
    // instance is freed and a key that belonged to it would be gone too.
    WriterHistoryMemoryPlugin_keyHashText(keyHash, text);
    struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
    if (WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history, keyHash) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                        "Entry for instance with key hash %s\n", text);
        return ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
    }
    if (instance->nonReclaimableCount != 0 &&
        !WriterHistoryMemoryPlugin_acknowledgeInstanceSamples(history, instance)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                                        "Acknowledge instance with key hash %s\n", text);
        return ZEPH_WRITERHISTORY_RETCODE_FULL;
    }
    struct WriterHistoryMemoryLink *node;
    // Takes the first entry anew each time, as removing an entry changes the list. It ends only if
    // every removal really unlinks its entry, hence the check of freed: a call that succeeds
    // without freeing would otherwise meet the same entry forever.
    while ((node = WriterHistoryMemoryLinkList_first(&instance->entryList)) != nullptr) {
        int32_t freed = 0;
        const int32_t rc =
            history->removeEntry(plugin, &freed, history, WriterHistoryMemoryEntry_ofInstanceNode(node), 0, 1, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK || !freed) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    const int32_t rc = WriterHistoryMemoryPlugin_removeInstanceEntry(plugin, history, instance, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "Entry associated to instance with key hash %s\n", text);
    }
    return rc;
}

// Takes the instance out of every look-up and list first and frees it afterwards, or leaves it
// waiting if it is on loan. It removes no samples; purgeInstance does that before calling it. With
// a loan outstanding it returns the on-loan code, and the instance is then already out of reach of
// look-ups.
int32_t WriterHistoryMemoryPlugin_removeInstanceEntry(struct ZEPH_WriterHistory_Plugin *,
                                                      struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeInstanceEntry";
    // A missing node means that the instance was not listed, for example because it had been
    // removed before. Nothing has been changed at that point.
    struct VRAKSkiplistNode *node = VRAKHashedSkiplist_removeNodeEA(history->keyedList, &instance->keyHash);
    if (node == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    VRAKHashedSkiplist_deleteNode(history->keyedList, node);
    if (history->property.keyedListBySnEnabled) {
        // Finds the node by snKey and key hash, so both must still have the values they had when
        // the instance was added.
        struct VRAKSkiplistNode *bySn = VRAKSkiplist_removeNodeEA(&history->keyedListBySn, instance);
        if (bySn != nullptr) VRAKSkiplist_deleteNode(&history->keyedListBySn, bySn);
    }
    if (history->singleInstance == instance) history->singleInstance = nullptr;
    // Tells returnInstanceLoan to free the record with the last loan, and keeps
    // addToEmptyInstanceList from listing the instance again while it waits.
    instance->isRemoved = 1;
    whInstLeaveStateList(history, instance);
    WriterHistoryMemoryPlugin_removeFromEmptyInstanceList(instance);
    /* A removal cannot be told as a change: answers to instance-state
     * requests from before now must be full ones. Set when the instance
     * leaves the look-up, loaned or not. */
    if (history->instanceUpdateDataPool != nullptr) {
        for (int32_t i = 0; i < history->property.sessionCount; ++i) {
            struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, i);
            if (session != nullptr) session->oldestTransitionSn = *session->snCounter;
        }
    }
    if (instance->loanCount > 0) {
        /* Out of every list that offers instances; freed by the return of
         * its last loan. */
        VRAKInlineList_addNodeToBackEA(&history->loanedRemovedInstances, &instance->stateNode);
        return WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN;
    }
    // Reached only without loans. For a loaned instance, returnInstanceLoan lowers the count when
    // the record is really given up, so each instance is taken off the count once.
    --history->instanceCount;
    return whInstFree(history, instance, worker);
}

// Moves an instance from whatever state list it is in, or from none, to the given one and keeps
// the counters in step. It joins at the back, or at its place in time if ordered is set and the
// list is the disposed or the unregistered one. It does not set the instance's state flags.
void WriterHistoryMemoryPlugin_moveInstanceToList(struct WriterHistoryMemory *history, struct VRAKInlineList *list,
                                                  struct VRAKInlineListNode *stateNode, int32_t ordered) ORX_NOEXCEPT
{
    struct WriterHistoryMemoryKeyedEntry *instance = WriterHistoryMemoryKeyedEntry_ofStateNode(stateNode);
    const bool byDisposal = list == &history->disposedInstances;
    const bool byTime = ordered && (byDisposal || list == &history->unregisteredInstances);
    /* Already last in the list it would go to the back of, and in no
     * time-ordered list: leaving and joining again would change nothing
     * (the list's count comes back to where it was, under its peak). The
     * common case of a writer writing one instance again and again. */
    if (!byTime && stateNode->inlineList == list && VRAKInlineList_getLast(list) == stateNode &&
        instance->autopurgeNode.inlineList == nullptr) {
        return;
    }
    // Also takes the instance out of its time-ordered list, even when the target is the same state
    // list; a caller that keeps those lists has to add it again.
    whInstLeaveStateList(history, instance);
    if (byTime) {
        /* After the last instance whose time is not later, searched from
         * the tail: arrivals mostly come in time order. */
        const struct ORXNtpTime *time =
            byDisposal ? whInstDisposeTime(history, instance) : whInstUnregisterTime(history, instance);
        struct VRAKInlineListNode *node = VRAKInlineList_getLast(list);
        while (node != nullptr) {
            const struct WriterHistoryMemoryKeyedEntry *other = WriterHistoryMemoryKeyedEntry_ofStateNode(node);
            const struct ORXNtpTime *otherTime =
                byDisposal ? whInstDisposeTime(history, other) : whInstUnregisterTime(history, other);
            // Equal times count as not later, so arrivals of the same time keep their order.
            // Inserting 20 into 10, 20, 30 passes 30, stops at the 20 already there, and goes
            // between the two.
            if (ORXNtpTime_compare(otherTime, time) <= 0) break;
            node = VRAKInlineListNode_getPrev(node);
        }
        // No node found means that every instance in the list is later, and the new one goes
        // before the first. In an empty list there is no first either, and it is added at the
        // back.
        struct VRAKInlineListNode *before =
            node != nullptr ? VRAKInlineListNode_getNext(node) : VRAKInlineList_getFirst(list);
        if (before != nullptr) {
            VRAKInlineList_addNodeBeforeEA(list, stateNode, before);
        } else {
            VRAKInlineList_addNodeToBackEA(list, stateNode);
        }
    } else {
        VRAKInlineList_addNodeToBackEA(list, stateNode);
    }
    int32_t *count;
    int32_t *peak;
    whInstListCounters(history, list, &count, &peak);
    // The peak is raised only by an actual new maximum. Moving an instance within its own list
    // lowers the count and raises it again, so the peak stays where it was.
    if (count != nullptr && ++*count > *peak) *peak = *count;
}

// The one place that decides whether the time-ordered lists of disposed and unregistered instances
// are kept. All parts must hold: responses by disposal, instance-state data enabled, a keyed
// history, and not the destination order of kind 1 with writer scope.
int32_t WriterHistoryMemoryPlugin_keepsTimeOrderedLists(const struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    const struct ZEPH_WriterHistory_Property &p = history->property;
    return p.instanceStateResponseByDisposal && p.instanceStateDataEnabled &&
           !(p.destinationOrderKind == 1 && p.destinationOrderScopeWriter) && !p.keyless;
}

// Records a state change: moves the instance to its new list and notes, for each session, the
// sample that brought the change about. Returns 1 on success and 0 when no update record can be
// had; by then the move has already taken place.
int32_t WriterHistoryMemoryPlugin_addInstanceToInstanceList(
    struct WriterHistoryMemory *history, struct VRAKInlineList *list, struct WriterHistoryMemoryKeyedEntry *instance,
    const int32_t *sessionIds, int32_t sessionIdCount, struct ZEPH_WriterHistory_Sample *const *sessionSamples,
    int32_t sessionSampleCount, const struct WriterHistoryMemoryBatchSampleGroup *group,
    struct VRAKWorker *) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addInstanceToInstanceList";
    /* Leaving its state list also leaves the time-ordered list. With
     * autopurge on the alternate clock, source timestamps may come out of
     * order: the disposed and unregistered lists are then kept in time
     * order, so that the autopurge walks may stop at the first young one
     * (unless the writer orders by source timestamp, which keeps them in
     * order already). */
    const struct ZEPH_WriterHistory_Property &p = history->property;
    const int32_t ordered = history->autopurgeOnAlternateClock && list != &history->aliveInstances &&
                            !(p.destinationOrderKind == 1 && (p.destinationOrderScopeWriter || p.keyless));
    WriterHistoryMemoryPlugin_moveInstanceToList(history, list, &instance->stateNode, ordered);
    /* The time-ordered lists follow the state lists: an instance enters
     * them in the order its state changed. */
    if (WriterHistoryMemoryPlugin_keepsTimeOrderedLists(history)) {
        struct VRAKInlineList *bySn = list == &history->disposedInstances       ? &history->disposedInstancesBySn
                                      : list == &history->unregisteredInstances ? &history->unregisteredInstancesBySn
                                                                                : nullptr;
        // The move above has taken the instance out of the time-ordered list it was in, so the
        // node is free to be linked here. An instance that becomes alive joins neither list.
        if (bySn != nullptr) VRAKInlineList_addNodeToBackEA(bySn, &instance->autopurgeNode);
    }
    if (history->instanceUpdateDataPool == nullptr) return 1;
    const int32_t sessions = history->property.sessionCount;
    // The record is obtained at the first state change and used again for later ones, so only the
    // first can fail for want of a record.
    if (instance->updateData == nullptr) {
        instance->updateData = (struct WriterHistoryMemoryKeyedEntryUpdateData *)VRAKFastBufferPool_getBuffer(
            history->instanceUpdateDataPool);
        if (instance->updateData == nullptr) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                            "instance update data. This pool is configured with the "
                                            "initial/max_instances resource limits");
            return 0;
        }
    }
    // Wipes what the previous change left, for all sessions. A session that has no sample in this
    // change then shows zeros and not the number of an earlier change.
    memset(instance->updateData, 0, sizeof(*instance->updateData) * (size_t)sessions);
    auto record = [&](int32_t sessionId, const struct ZEPH_WriterHistory_Sample *sample) {
        // Session ids index the array, which has one element per session; an id outside it is
        // ignored.
        if (sessionId < 0 || sessionId >= sessions) return;
        struct WriterHistoryMemoryKeyedEntryUpdateData *data = &instance->updateData[sessionId];
        if (sample == nullptr) return;
        data->sn = sample->sn;
        const struct MIGRtpsKeyHash keyHash = WriterHistorySessionSample_keyHash(sample);
        static_assert(sizeof(data->value) == sizeof(keyHash.value), "the record holds a whole key hash");
        memcpy(data->value, keyHash.value, sizeof(data->value));
    };
    // The samples come from one of three sources: for a batch group the open batch of each of its
    // sessions, otherwise the session samples given. With session ids alone there is no sample to
    // note, and the records stay zero.
    if (group != nullptr) {
        for (int32_t i = 0; i < group->sessionCount; ++i) {
            struct WriterHistorySession *session =
                WriterHistorySessionManager_getSession(history->sessionManager, group->sessionIds[i]);
            record(group->sessionIds[i], session != nullptr ? session->openBatch : nullptr);
        }
    } else if (sessionSamples != nullptr) {
        for (int32_t i = 0; i < sessionSampleCount; ++i) {
            if (sessionSamples[i] != nullptr) record(sessionSamples[i]->sessionId, sessionSamples[i]);
        }
    } else {
        for (int32_t i = 0; sessionIds != nullptr && i < sessionIdCount; ++i) record(sessionIds[i], nullptr);
    }
    return 1;
}

void WriterHistoryMemoryPlugin_addToEmptyInstanceList(struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT
{
    // Calling this for an instance that is already listed, or has been removed, changes nothing.
    // It does not check that the instance is really empty; that is for the caller to know.
    if (instance->isRemoved || instance->emptyNode.inlineList != nullptr) return;
    // Disposed is tested first, so a disposed instance goes to the disposed list whether or not it
    // is still registered. The choice is made on entry only: if the state changes while the
    // instance is listed, it must be removed and added again to get to the right list.
    struct VRAKInlineList *list = instance->isDisposed     ? &history->emptyDisposedInstances
                                  : instance->isRegistered ? &history->emptyRegisteredInstances
                                                           : &history->emptyUnregisteredInstances;
    VRAKInlineList_addNodeToBackEA(list, &instance->emptyNode);
}

void WriterHistoryMemoryPlugin_removeFromEmptyInstanceList(struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT
{
    // The list is read from the node and not worked out from the state flags, so the removal is
    // right even after those have changed.
    struct VRAKInlineList *list = instance->emptyNode.inlineList;
    if (list != nullptr) VRAKInlineList_removeNodeEA(list, &instance->emptyNode);
}

int32_t WriterHistoryMemoryPlugin_setDeadline(struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryMemory *history,
                                              const struct ORXNtpTime *period) ORX_NOEXCEPT
{
    // A null period keeps the old one. No instance is touched: deadlines are worked out from each
    // instance's own times at every check, so a new period takes effect with the next one.
    if (period != nullptr) history->deadlinePeriod = *period;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Works out when the instance must be written next and whether that moment has passed. A missed
// deadline restarts the period from now, so the function changes the instance and a second call at
// the same time reports no miss.
int32_t WriterHistoryMemoryPlugin_getInstanceDeadline(int32_t *missed, struct ORXNtpTime *next,
                                                      struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      const struct ORXNtpTime *now) ORX_NOEXCEPT
{
    *missed = 0;
    const struct ORXNtpTime *period = &history->deadlinePeriod;
    // An infinite period or a disposed instance has no deadline. Next is set to infinite so that
    // it never becomes the earliest in checkDeadline.
    if (ORXNtpTime_isInfinite(period) || instance->isDisposed) {
        ORXNtpTime_setInfinite(next);
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // The period runs from the later of the last write and the last miss. With a write at 12 s, a
    // miss at 10 s and a period of 5 s, the deadline is 17 s.
    const struct ORXNtpTime *base =
        ORXNtpTime_compare(&instance->lastDeadlineWriteTime, &instance->lastDeadlineTime) > 0
            ? &instance->lastDeadlineWriteTime
            : &instance->lastDeadlineTime;
    ORXNtpTime_add(next, base, period);
    // Reaching the deadline exactly is a miss: due at 17 s, a check at 16 s passes and one at 17 s
    // does not.
    if (ORXNtpTime_compare(next, now) > 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    *missed = 1;
    // However late the check comes, it reports one miss. Due at 17 s and checked at 40 s with a
    // period of 5 s, it counts once and sets the next deadline to 45 s, not one for each period
    // gone by.
    instance->lastDeadlineTime = *now;
    ORXNtpTime_add(next, now, period);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Checks every registered instance and gives the number of misses, the key of one that missed and
// the earliest next deadline. Removed instances still on loan are not met, as they have left the
// keyed list.
int32_t WriterHistoryMemoryPlugin_checkDeadline(struct ZEPH_WriterHistory_Plugin *, int32_t *missedCount,
                                                struct MIGRtpsKeyHash *keyHash, struct ORXNtpTime *nextDeadline,
                                                struct WriterHistoryMemory *history,
                                                const struct ORXNtpTime *given) ORX_NOEXCEPT
{
    *missedCount = 0;
    memset(keyHash, 0, sizeof(*keyHash));
    // With no miss, the caller gets an all-zero key hash of full length; missedCount tells whether
    // the key means anything.
    keyHash->length = MIG_RTPS_KEY_HASH_MAX_LENGTH;
    ORXNtpTime_setInfinite(nextDeadline);
    struct ORXNtpTime now;
    // Read once, so that all instances are judged against the same moment however long the walk
    // takes.
    WriterHistoryMemoryPlugin_now(history, given, &now);
    struct VRAKHashedSkiplist *keyed = history->keyedList;
    // Goes through the buckets one after another, so instances are met in hash order and not by
    // age or key. The cost grows with the number of instances.
    for (int32_t b = 0; keyed != nullptr && b < keyed->bucketCount; ++b) {
        struct VRAKSkiplist *bucket = keyed->buckets[b];
        if (bucket == nullptr) continue;
        for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(bucket); node != nullptr;
             node = VRAKSkiplistNode_getNext(node)) {
            auto *instance = (struct WriterHistoryMemoryKeyedEntry *)node->userData;
            if (instance == nullptr || !instance->isRegistered) continue;
            int32_t missed = 0;
            struct ORXNtpTime next;
            WriterHistoryMemoryPlugin_getInstanceDeadline(&missed, &next, history, instance, &now);
            if (missed) {
                // The count stops at the largest int32_t instead of overflowing. The key is
                // overwritten at each miss, so with several the last one met is reported.
                if (*missedCount < 2147483647) ++*missedCount;
                *keyHash = instance->keyHash;
            }
            // Starting from infinite, this keeps the smallest deadline. If no instance has one,
            // the result stays infinite.
            if (ORXNtpTime_compare(&next, nextDeadline) < 0) *nextDeadline = next;
        }
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
