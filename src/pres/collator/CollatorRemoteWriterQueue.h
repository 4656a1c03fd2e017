/* Ordered committal of a remote writer's queue: the two passes that advance
 * the queue's commit frontier and hand committable entries to
 * PRESCstReaderCollator_addCollatorEntryToPolled (CollatorCommit.h), the
 * coherent-set decisions, and what the reader service asks of a keyed
 * reader: commit, lost data, retry and the free count.
 *
 * Accounting: an entry in a queue's `entries` counts in the queue's
 * queuedSampleCount and chargedSampleCount and in the collator's
 * heldSampleCount; an entry waiting in a virtual-writer queue counts its
 * samples in virtualQueuedSampleCount instead of queuedSampleCount. So
 * chargedSampleCount = protocol-held + queuedSampleCount +
 * virtualQueuedSampleCount at every step. A pass that takes an entry out of the queue takes it out
 * of all three; a committed entry is charged again by linking it.
 *
 * A queue is on the collator's retry list (firstRetryQueue ..
 * lastRetryQueue, FIFO) exactly while its last committal held something back.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorRemoteWriterQueue_h
#define pres_collator_CollatorRemoteWriterQueue_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorCommit.h"

ORX_EXTERN_C_BEGIN

struct VRAKSkiplistNode;

/* What a committal reports; the counts are totals of the call, each reason
 * the last one set. A sample that both passes of one call refuse is counted
 * rejected once. */
struct PRESCstReaderCollatorCommittalOutcome {
    int32_t pending; /* something was held back (the passes only) */
    int32_t lostCount;
    int32_t lostReason;
    int32_t rejectedCount;
    int32_t rejectedReason;
    struct PRESInstanceHandle rejectedInstance;
    uint32_t readConditionStateMask;
};

/* Codes of PRESCstReaderCollator_isSetCommittable. */
#define PRES_CST_READER_COLLATOR_SET_NEVER_FITS 1
#define PRES_CST_READER_COLLATOR_SET_NOT_NOW 2

/* First pass: commits the entries below both `sn` and the commit frontier
 * that may go, and with `lostData` drops the uncommitted entries between the
 * frontier and `sn` without counting them (the reader service reported them
 * lost as a range; their samples never were readable). The frontier rises to
 * `sn`. Result: the data-available flag. */
ORXDllExport int32_t PRESCstReaderCollator_updateRemoteWriterQueueFirstRelevant(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorCommittalOutcome *outcome,
    struct PRESCstReaderCollatorRemoteWriterQueue *queue, const struct VRAKSequenceNumber *sn,
    const struct PRESCstReaderCollatorCommitTimes *times, int32_t lostData, uint32_t *queryFilterChanges,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Second pass: commits the entries below `sn` and the contiguous run from
 * `sn`; the frontier rises past the run. A batch entry advances the run past
 * its last sample's sequence number, not by one. */
ORXDllExport int32_t PRESCstReaderCollator_commitRemoteWriterQueue(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorCommittalOutcome *outcome,
    struct PRESCstReaderCollatorRemoteWriterQueue *queue, const struct VRAKSequenceNumber *sn,
    const struct PRESCstReaderCollatorCommitTimes *times, uint32_t *queryFilterChanges,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Decides complete (2) or incomplete (1) for the set of the entry at `node`
 * once the set is known to be closed; leaves 0 otherwise. A set below the
 * queue's coherentSetLowerBound is incomplete at once, closed or not: a set
 * that filled the writer's allowance cannot be closed by the writer any
 * more. An entry whose set is decided is not held back for the close. */
ORXDllExport void PRESCstReaderCollator_updateCoherentSetState(struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                               struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
/* 1 when the set starting at `node` fits its instances (keep all only);
 * else 0 with *code NEVER_FITS or NOT_NOW. */
ORXDllExport int32_t PRESCstReaderCollator_isSetCommittable(struct PRESCstReaderCollator *collator, int32_t *code,
                                                            struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                            struct VRAKSkiplistNode *node, const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader service may commit the writer's samples up to `sn` (the unknown
 * number: up to the commit frontier). heldCount: the writer's samples the
 * service holds, -1 when not given; when given, the writer's charge becomes
 * heldCount plus every sample it still holds: queued, and waiting in
 * virtual-writer queues (all the samples of a waiting batch entry, not one
 * per entry). Result: the data-available flag. */
ORXDllExport int32_t PRESCstReaderCollator_commitData(struct PRESCstReaderCollator *collator,
                                                      struct PRESCstReaderCollatorCommittalOutcome *outcome,
                                                      struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                      const struct VRAKSequenceNumber *sn, int32_t heldCount,
                                                      const struct PRESCstReaderCollatorCommitTimes *times,
                                                      uint32_t *queryFilterChanges,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The samples below `sn` will never arrive. */
ORXDllExport int32_t PRESCstReaderCollator_lostData(struct PRESCstReaderCollator *collator,
                                                    struct PRESCstReaderCollatorCommittalOutcome *outcome,
                                                    struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                    const struct VRAKSequenceNumber *sn, int32_t heldCount,
                                                    const struct PRESCstReaderCollatorCommitTimes *times,
                                                    uint32_t *queryFilterChanges,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Runs the committal of every queue on the retry list again, from the
 * first; a queue that no longer holds back leaves the list. */
ORXDllExport int32_t PRESCstReaderCollator_retryCommittal(struct PRESCstReaderCollator *collator,
                                                          struct PRESCstReaderCollatorCommittalOutcome *outcome,
                                                          const struct PRESCstReaderCollatorCommitTimes *times,
                                                          uint32_t *queryFilterChanges,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* How many more samples the writer may send: the smaller of the writer's
 * room (maxSamplesPerRemoteWriter less its charge, over its largest DATA) and
 * the collator's room (maxSamples less the held samples, plus the committed
 * ones under keep last, over the largest DATA of any writer); a negative
 * limit gives 2147483647 before the division. A room that came out negative
 * (the limit is below the charge) is reported as 0. */
ORXDllExport int32_t PRESCstReaderCollator_getFreeCount(const struct PRESCstReaderCollator *collator,
                                                        const struct PRESCstReaderCollatorRemoteWriterQueue *queue)
    ORX_NOEXCEPT;

/* Takes a queue off the retry list (a queue that is going away); a queue
 * not on it is left alone. */
ORXDllExport void
PRESCstReaderCollator_leaveRetryList(struct PRESCstReaderCollator *collator,
                                     struct PRESCstReaderCollatorRemoteWriterQueue *queue) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorRemoteWriterQueue_h */
