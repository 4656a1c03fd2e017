/* Commit of the unkeyed reader queue: the rules an entry meets before it
 * joins the polled-entry list (lifespan, virtual writers and duplicates,
 * incomplete coherent sets, exclusive ownership, time-based filter,
 * destination order by source timestamp, history depth) run inside newData
 * and the commit of a remote writer's list; this header adds what the
 * reader service asks of it: the free count, the reliable protocol's lost
 * and committed data, pruning and the no-writers state.
 *
 * Virtual writers: an entry's virtual writer is the sending writer's own
 * when the entry's original writer is the writer's virtual GUID, else that
 * of the original writer GUID. An entry without a remote writer (anonymous
 * delivery) uses its original writer GUID alone and has no writer's own
 * virtual writer to advance. Only a committed entry advances its virtual
 * writers; a dropped one leaves them, so that another writer's copy of its
 * samples (the owner's, say) is still new. With application
 * acknowledgement the sending writer is asserted as a physical writer of
 * the entry's virtual writer, and a copy dropped as a duplicate at commit is
 * acknowledged at once on the sending writer's own virtual writer, with its
 * numbers before it that were not committed.
 *
 * Coherent sets of a reliable writer (with coherent access) wait in the
 * writer's list until an entry of another set, or of none, follows them;
 * a set whose sequence numbers have a gap, or whose follower does not come
 * right after it, is incomplete (lost with reason 4 when incomplete sets
 * are dropped). */
#ifndef pres_readerQueue_UnkeyedReaderQueueCommit_h
#define pres_readerQueue_UnkeyedReaderQueueCommit_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

/* How many more messages rwq may send: the smaller of the writer's room
 * (maxSamplesPerRemoteWriter less its reservation) over its largest batch
 * and the queue's room (maxSamples less the reserved samples, plus the
 * polled ones under keep last) over the queue's largest batch; an
 * unlimited room counts as 2147483647. */
ORXDllExport int32_t PRESPsReaderQueue_getFreeCount(const struct PRESPsReaderQueue *queue,
                                                    const struct PRESPsReaderQueueRemoteWriterQueue *rwq) ORX_NOEXCEPT;

struct PRESPsReaderQueueIntakeResult;

/* The reliable protocol's word on a writer's samples. lostData: the
 * samples before relevanceSn that did not arrive never will; commitData:
 * every sample up to commitSn arrived or is irrelevant. Either commits the
 * writer's waiting entries up to that point, then those following without
 * a gap, in sequence order; entries that arrived before the lost ones are
 * delivered, not discarded. reservedCount (-1: none reported) becomes the
 * writer's reservation as in newData. lostData adds to result's lost and
 * rejected counts, commitData sets them; both set newData and the state
 * mask. 1 when new data became visible. */
ORXDllExport int32_t PRESPsReaderQueue_lostData(struct PRESPsReaderQueue *queue,
                                                struct PRESPsReaderQueueIntakeResult *result,
                                                struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                const struct VRAKSequenceNumber *relevanceSn, int32_t reservedCount,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_commitData(struct PRESPsReaderQueue *queue,
                                                  struct PRESPsReaderQueueIntakeResult *result,
                                                  struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                  const struct VRAKSequenceNumber *commitSn, int32_t reservedCount,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Purge kinds of a rescan in PRESPsReaderQueue_pruneAndUpdate. */
#define PRES_PS_READER_QUEUE_PURGE_LIFESPAN 0  /* the entry's lifespan becomes the delay */
#define PRES_PS_READER_QUEUE_PURGE_RECOMPUTE 1 /* expiration times from the lifespans again */
#define PRES_PS_READER_QUEUE_PURGE_DISPOSED 2  /* never for a queue without a key */
#define PRES_PS_READER_QUEUE_PURGE_NO_WRITERS 4

struct PRESPsReaderQueuePruneParams {
    struct ORXNtpTime now;
    int32_t maxRemoved;                   /* stop once this many samples were removed; 0: no bound */
    int32_t rescan;                       /* work the expiration times out again by purgeKind */
    const struct MIGRtpsGuid *writerGuid; /* rescan only this writer's entries; null: all */
    int32_t purgeKind;                    /* PRES_PS_READER_QUEUE_PURGE_* */
    struct ORXNtpTime delay;
    int32_t force; /* visit the entries even when no expiration is expected */
};

/* Removes the polled entries expired by now (oldest first; returned at once,
 * or by finish when on loan; their unread samples count as expired), and
 * the pending not-alive pseudo-sample once its time passed. A rescan first
 * sets the expiration times by the purge kind: LIFESPAN gives each entry
 * the delay as lifespan, RECOMPUTE works them out again (and makes the
 * pseudo-sample's infinite), NO_WRITERS (when the instance has no writers)
 * lowers them to the time of that change plus the delay (and the
 * pseudo-sample's becomes now plus the delay). Query filters whose counts
 * crossed zero, through removed entries too, are reported in
 * queryConditionState (may be null). 1 when at least one sample, and at
 * least maxRemoved, were removed. */
ORXDllExport int32_t PRESPsReaderQueue_pruneAndUpdate(struct PRESPsReaderQueue *queue,
                                                      const struct PRESPsReaderQueuePruneParams *params,
                                                      uint32_t *readConditionState, uint32_t *queryConditionState,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The last writer went away: the instance becomes NOT_ALIVE_NO_WRITERS as
 * of now, the time-based filter starts over, the not-alive pseudo-sample
 * (of rwq, may be null) is made pending (*added, may be null, says whether
 * it was), and the samples are pruned with the no-writers purge delay. The
 * result is that of the prune. */
ORXDllExport int32_t PRESPsReaderQueue_setNoWritersState(struct PRESPsReaderQueue *queue, int32_t *added,
                                                         struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                         uint32_t *readConditionState, uint32_t *queryConditionState,
                                                         const struct ORXNtpTime *arrivalTime,
                                                         const struct ORXNtpTime *now,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueCommit_h */
