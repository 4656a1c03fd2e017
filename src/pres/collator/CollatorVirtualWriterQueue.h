/* Virtual-writer queues of the collator: with virtualWriterMode 2 an entry
 * that its remote-writer queue may commit waits instead in the queue of its
 * virtual writer, and virtual samples are committed in virtual
 * sequence-number order, each physical entry into its own collator.
 *
 * Accounting: an entry in a virtual-writer queue has left its remote-writer
 * queue's entries and queuedSampleCount, counts one in
 * virtualQueuedEntryCount and its samples in virtualQueuedSampleCount; its
 * samples stay charged (chargedSampleCount and heldSampleCount) until the
 * virtual sample is committed, when all of them leave the charge. Samples
 * the commit drops before it refuses the entry leave the charge at once, so
 * the charge always equals the samples the queue really holds. A batch
 * entry counts all its samples, never one.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorVirtualWriterQueue_h
#define pres_collator_CollatorVirtualWriterQueue_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"

ORX_EXTERN_C_BEGIN

struct PRESReaderQueueVirtualWriter;
struct PRESReaderQueueVirtualSample;

/* Moves an entry of `queue` into its virtual writer's queue and commits
 * what became committable. Result 0 when the entry must stay in `queue`
 * (never today: a refused entry is returned); *entryReturned when the caller
 * gives the entry back. */
ORXDllExport int32_t PRESCstReaderCollator_addCollatorEntryToVirtualWriterQueue(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    struct PRESCstReaderCollatorEntry *entry, int32_t *entryReturned, int32_t *dataAvailable,
    struct PRESCstReaderCollatorCommittalOutcome *outcome, const struct PRESCstReaderCollatorCommitTimes *times,
    uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Commits the virtual writer's samples while the next one may go; stops at a
 * sample left pending (*pending set). Result: the data-available flag. */
ORXDllExport int32_t PRESCstReaderCollator_commitVirtualWriterQueue(
    struct PRESCstReaderCollator *collator, struct PRESReaderQueueVirtualWriter *virtualWriter, int32_t *pending,
    struct PRESCstReaderCollatorCommittalOutcome *outcome, const struct PRESCstReaderCollatorCommitTimes *times,
    uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Commits the physical entries of one virtual sample, from the last; an
 * entry that must wait stays in the sample and sets *pending. Counts go to
 * `outcome` for the entries of `collator`. Result: the data-available flag. */
ORXDllExport int32_t PRESCstReaderCollator_commitVirtualSample(
    struct PRESCstReaderCollator *collator, struct PRESReaderQueueVirtualSample *virtualSample, int32_t *pending,
    struct PRESCstReaderCollatorCommittalOutcome *outcome, const struct PRESCstReaderCollatorCommitTimes *times,
    uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back the entries of `queue` that wait in virtual-writer queues (the
 * queue is going away); a virtual sample left without entries goes too. */
ORXDllExport void
PRESCstReaderCollator_removeQueueFromVirtualWriterQueues(struct PRESCstReaderCollator *collator,
                                                         struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorVirtualWriterQueue_h */
