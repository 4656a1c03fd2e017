/* Reader policies of the collator that may change while it holds samples:
 * the content filter, the deadline period, the minimum separation and the
 * reader data lifecycle, with the purge of an instance list and the
 * per-instance deadline check the reader's deadline event runs.
 *
 * The setters apply at once what a change makes due (pruning of samples
 * under new autopurge delays, removal of instances whose autopurge delay
 * became zero). None of them fails.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorPolicy_h
#define pres_collator_CollatorPolicy_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct PRESCstReaderCollatorContentFilter; /* CollatorCommit.h */

/* The reader data lifecycle, in the collator's order of delays. */
struct PRESCstReaderCollatorReaderDataLifecycle {
    struct ORXNtpTime autopurgeNoWriterSamplesDelay;
    struct ORXNtpTime autopurgeDisposedSamplesDelay;
    struct ORXNtpTime autopurgeDisposedInstancesDelay;
    struct ORXNtpTime autopurgeNoWriterInstancesDelay;
};

/* The filter's query operation, asked when the filter is set: non-zero
 * lets committal cache results per instance (the filter depends on the key
 * only). Called with the three values that follow it. */
struct PRESCstReaderCollatorContentFilterQuery {
    int32_t (*query)(int32_t context, void *filterObject, void *compiledData);
    int32_t context;
    void *filterObject;
    void *compiledData;
};

/* Takes the filter (none: no filter) and returns the new
 * contentFilterResult: the answer of the filter's query operation when the
 * filter and its query (may be none) are given and the query has its
 * operation, else 0. contentFilterGeneration grows in every case, also for
 * the same record, so every cached per-instance result becomes stale. */
ORXDllExport int32_t PRESCstReaderCollator_setContentFilterPolicy(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorContentFilter *filter,
    const struct PRESCstReaderCollatorContentFilterQuery *query) ORX_NOEXCEPT;
/* The deadline is enabled while the period's seconds are below 0xFFFFFFFF.
 * Instances keep their last update time. */
ORXDllExport void PRESCstReaderCollator_setDeadlinePeriod(struct PRESCstReaderCollator *collator,
                                                          const struct ORXNtpTime *period) ORX_NOEXCEPT;
ORXDllExport void PRESCstReaderCollator_setMinimumSeparation(struct PRESCstReaderCollator *collator,
                                                             const struct ORXNtpTime *separation) ORX_NOEXCEPT;
/* Stores the four delays. A changed sample delay re-prices the expiration of
 * the samples of instances in that state (and prunes those now due); a
 * changed instance delay that became zero purges the instances of that
 * state that hold no samples and no writer. stateMask (may be null)
 * receives the read-condition state mask. */
ORXDllExport void
PRESCstReaderCollator_setReaderDataLifecycle(struct PRESCstReaderCollator *collator,
                                             const struct PRESCstReaderCollatorReaderDataLifecycle *lifecycle,
                                             const struct ORXNtpTime *now, uint32_t *stateMask,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Purges, from the first, every instance of a state list (the collator's
 * disposed or no-writers list) that the autopurge rules of its state let go
 * and that holds no samples; a removal that fails is logged and the walk
 * goes on. */
ORXDllExport void PRESCstReaderCollator_autoPurgeInstanceList(struct PRESCstReaderCollator *collator,
                                                              struct VRAKInlineList *list,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the ALIVE instance missed its deadline at now: its period restarts
 * at now and, with exclusive ownership, its owner loses it (and is not
 * chosen again until it writes the instance again). *nextDeadline receives
 * when the next deadline falls (infinite for an instance not ALIVE or a
 * disabled deadline); an instance whose deadline is exactly now missed it. */
ORXDllExport int32_t PRESCstReaderCollator_checkInstanceDeadline(
    struct PRESCstReaderCollator *collator, struct ORXNtpTime *nextDeadline, const struct ORXNtpTime *now,
    struct PRESCstReaderCollatorRegisteredKeyedEntry *registered) ORX_NOEXCEPT;

/* Checks every registered instance's deadline, in the collator's instance
 * order, with checkInstanceDeadline: *missed counts the instances that
 * missed theirs, *lastHandle (left as it is without a miss) is the handle
 * of the last of them (nil for an instance without key hash), and *next
 * the earliest next deadline (infinite: none). */
ORXDllExport void PRESCstReaderCollator_checkDeadlines(struct PRESCstReaderCollator *collator, int32_t *missed,
                                                       struct PRESInstanceHandle *lastHandle, struct ORXNtpTime *next,
                                                       const struct ORXNtpTime *now) ORX_NOEXCEPT;

/* The periodic purge of an anonymous reader's instances (the participant
 * announcement and locator-ping readers, whose samples come without matched
 * writers): every registered instance whose state changed more than `delay`
 * before now (equal is kept) and that holds no sample and has no writer is
 * removed, completely or down to its key as keepMinimumStateForInstances
 * says. The walk goes through the collator's instance iterator, which a
 * removal moves past the instance it removes, so removals during the walk
 * never break it. The reader's purge event runs it once per purge period;
 * that event exists only for a participant on the active facade (a
 * participant on the passive facade has no purge period). After the walk
 * the collator's pools give their wholly free blocks back as after a remote
 * writer's removal (constant time while they have not drained), so that a
 * burst of announcements from many participants is not kept. Returns how
 * many instances went. */
ORXDllExport int32_t PRESCstReaderCollator_purgeAnonymousNoWritersInstances(struct PRESCstReaderCollator *collator,
                                                                            const struct ORXNtpTime *now,
                                                                            const struct ORXNtpTime *delay,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorPolicy_h */
