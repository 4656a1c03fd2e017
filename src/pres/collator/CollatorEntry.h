/* Entries and samples of the collator: taking an entry, removing samples and
 * entries from the collator's counts, giving them back, and pruning expired
 * entries.
 *
 * Removal is idempotent: an entry's `unlinked` and a sample's `detached` flag
 * make a second removal continue only what is left. A sample on loan is
 * detached from its counts but given back when its loan ends.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorEntry_h
#define pres_collator_CollatorEntry_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

/* Pruning modes of PRESCstReaderCollator_pruneAndUpdate. */
#define PRES_CST_READER_COLLATOR_PRUNE_WRITER_LIFESPAN 0 /* key: the writer's MIGRtpsGuid */
#define PRES_CST_READER_COLLATOR_PRUNE_INSTANCE 1        /* key: the key hash as four words */
#define PRES_CST_READER_COLLATOR_PRUNE_DISPOSED 2        /* key: none, or a key hash as four words */
#define PRES_CST_READER_COLLATOR_PRUNE_NO_WRITERS 4      /* key: none, or a key hash as four words */

/* Query-filter change record: word 0 one bit per changed filter, word 1 + f
 * the new state mask of filter f. */
#define PRES_CST_READER_COLLATOR_QUERY_FILTER_CHANGE_WORDS 33

/* A new entry, or none with *reason 1 (maxSamples reached, nothing logged)
 * or 2 (out of entries or user data, logged). With withFirstSample the entry
 * holds its embedded NOT_READ sample; with counted as well, it counts at once
 * against maxSamples. */
ORXDllExport struct PRESCstReaderCollatorEntry *
PRESCstReaderCollator_getCollatorEntry(struct PRESCstReaderCollator *collator, int32_t *reason, int32_t withFirstSample,
                                       int32_t hasData, int32_t hasKey, int32_t allocateUserData, int32_t counted,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes one sample of an entry from every count; gives it back unless it
 * is on loan. *returnedCount (when given) grows by the samples given back,
 * *unreadDropCounter (when given) by the NOT_READ samples removed. An
 * addition that would overflow either counter is logged and left out; the
 * removal itself still completes. */
ORXDllExport void PRESCstReaderCollator_removeCollatorSample(struct PRESCstReaderCollator *collator,
                                                             int32_t *returnedCount, int64_t *unreadDropCounter,
                                                             struct PRESCstReaderCollatorEntry *entry,
                                                             struct PRESCstReaderCollatorSample *sample,
                                                             uint32_t *queryFilterChanges,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Unlinks an entry from its instance and the polled list and removes its
 * samples; gives the entry back unless samples of it are on loan (their loan
 * ends return it). With autopurge the instance is purged when it is left
 * empty and its state allows. Counters as for removeCollatorSample. */
ORXDllExport void PRESCstReaderCollator_removeCollatorEntry(struct PRESCstReaderCollator *collator,
                                                            int32_t *returnedCount, int64_t *unreadDropCounter,
                                                            struct PRESCstReaderCollatorEntry *entry,
                                                            uint32_t *queryFilterChanges, int32_t autopurge,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives an entry's memory back: its samples' user data to the type plug-in,
 * batch samples to their pool, the entry to its pool. */
ORXDllExport void PRESCstReaderCollator_returnCollatorEntry(struct PRESCstReaderCollator *collator,
                                                            struct PRESCstReaderCollatorEntry *entry,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_returnCollatorSample(struct PRESCstReaderCollator *collator,
                                                             struct PRESCstReaderCollatorEntry *entry,
                                                             struct PRESCstReaderCollatorSample *sample,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the committed entries whose expiration time is not after `now`
 * (with `update`, after recomputing expirations by `mode`), from the oldest,
 * stopping once `limit` (when not 0) samples were removed. Runs only when
 * some expiration applies or with `force`. Writes the read-condition state
 * mask; 1 when at least `limit` samples, and at least one, were removed. */
ORXDllExport int32_t PRESCstReaderCollator_pruneAndUpdate(struct PRESCstReaderCollator *collator,
                                                          const struct ORXNtpTime *now, int32_t limit, int32_t update,
                                                          const void *key, int32_t mode,
                                                          const struct ORXNtpTime *newTime, int32_t force,
                                                          uint32_t *stateMask, uint32_t *queryFilterChanges,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Index manager of the collator's samples. Adding puts every sample of an
 * entry into the indexes, or none of them (0, logged). */
ORXDllExport int32_t PRESCstReaderCollator_addEntryToIndexManager(struct PRESReaderQueueIndexManager *manager,
                                                                  struct PRESCstReaderCollatorEntry *entry,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void
PRESCstReaderCollator_removeSampleFromIndexManager(struct PRESReaderQueueIndexManager *manager,
                                                   struct PRESCstReaderCollatorSample *sample) ORX_NOEXCEPT;
/* After a state change of an instance: every sample of it, when some index
 * condition exists (conditions select by state). */
ORXDllExport void PRESCstReaderCollator_updateInstanceInIndexManager(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *instance) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorEntry_h */
