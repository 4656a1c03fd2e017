/* Committing an entry of the collator: what a received entry passes through
 * before its samples become readable (lifespan, duplicates of virtual
 * samples, instance resources, exclusive ownership, destination order, the
 * content filter, the time-based filter and the history depth), and the
 * small operations that the commit and the intake share.
 *
 * After PRESCstReaderCollator_addCollatorEntryToPolled an entry is in one of
 * three states: committed (linked into its instance and the polled list),
 * returned (entryReturned set: the caller detaches it from its remote-writer
 * queue and gives it back with PRESCstReaderCollator_returnCollatorEntry) or
 * still queued (result 0: a rejected sample; the entry is linked nowhere).
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorCommit_h
#define pres_collator_CollatorCommit_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

/* Lost reasons of the sample-lost status, by position. */
#define PRES_CST_READER_COLLATOR_NOT_LOST 0
#define PRES_CST_READER_COLLATOR_LOST_BY_WRITER 1
#define PRES_CST_READER_COLLATOR_LOST_BY_INSTANCES_LIMIT 2
#define PRES_CST_READER_COLLATOR_LOST_BY_REMOTE_WRITERS_PER_INSTANCE_LIMIT 3
#define PRES_CST_READER_COLLATOR_LOST_BY_INCOMPLETE_COHERENT_SET 4
#define PRES_CST_READER_COLLATOR_LOST_BY_LARGE_COHERENT_SET 5
#define PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT 6
#define PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT 7
#define PRES_CST_READER_COLLATOR_LOST_BY_REMOTE_WRITERS_PER_SAMPLE_LIMIT 8
#define PRES_CST_READER_COLLATOR_LOST_BY_OUT_OF_MEMORY 11
#define PRES_CST_READER_COLLATOR_LOST_BY_UNKNOWN_INSTANCE 12
#define PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_INSTANCE_LIMIT 15
/* Rejected reasons of the sample-rejected status. */
#define PRES_CST_READER_COLLATOR_NOT_REJECTED 0
#define PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT 3
/* Failure codes of a commit. */
#define PRES_CST_READER_COLLATOR_COMMIT_INSTANCE_FULL 1
#define PRES_CST_READER_COLLATOR_COMMIT_ERROR 2

/* The reader's content filter as the commit sees it (the record that
 * contentFilter points to). evaluate writes *passes (1 passes, 0 filtered
 * out) for one sample; 0 when the sample cannot be evaluated. */
struct PRESCstReaderCollatorContentFilter {
    int32_t enabled;
    int32_t (*evaluate)(void *param, int32_t *passes, const struct PRESCstReaderCollatorEntry *entry,
                        const struct PRESCstReaderCollatorSample *sample);
    void *evaluateParam;
};

/* What one commit reports; every field is zeroed at the start. */
struct PRESCstReaderCollatorCommitOutcome {
    int32_t failureCode;   /* PRES_CST_READER_COLLATOR_COMMIT_*, 0 none */
    int32_t entryReturned; /* the caller gives the entry back */
    int32_t dataAvailable;
    int32_t lost;
    int32_t lostReason;
    int32_t rejected;
    int32_t rejectedReason;
    struct PRESInstanceHandle rejectedInstance;
    uint32_t readConditionStateMask;
};

/* The times and optional inputs of a commit. */
struct PRESCstReaderCollatorCommitTimes {
    struct ORXNtpTime receptionTimestamp; /* stored in the entry, handed to destination order */
    struct ORXNtpTime now;                /* the collator's clock: lifespan, separation, states */
};

/* Commits one entry of `queue` (none: an anonymous writer). `writerGuid`
 * (optional) is stored in a registered entry the commit creates.
 * With virtual writers, the entry's virtual writer is found before anything
 * can drop the entry, so that an entry expired on arrival (lifespan), like
 * any other dropped entry, consumes its virtual sequence numbers (with
 * application acknowledgement they are acknowledged at once). A reader
 * with instance access scope and protocol acknowledgement orders each
 * instance on its own: the instance holds a record of the entry's virtual
 * writer, and of the sending writer's own when it relays another, whose
 * last committed number decides the duplicates; an instance that cannot
 * hold another record (max_remote_virtual_writers_per_instance) loses the
 * entry with PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT, one
 * that cannot get memory for it with ..._LOST_BY_OUT_OF_MEMORY. Samples
 * of an entry that relays another virtual writer carry the relay's own
 * last number as an acknowledgement record (up to
 * PRES_CST_READER_COLLATOR_MAX_ACK_RECORDS per sample), which reading the
 * sample stores too.
 * queryFilterChanges (optional) receives the query-filter change record.
 * Result 0 only while the entry is linked nowhere and must stay queued (a
 * rejected sample); 1 otherwise, the entry committed or returned. A failed
 * removal of an instance the commit created, or of the oldest detached
 * instance, is reported by failureCode 2 and an ERROR only: once the entry is
 * linked it never turns the result into 0. */
ORXDllExport int32_t PRESCstReaderCollator_addCollatorEntryToPolled(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorCommitOutcome *outcome,
    struct PRESCstReaderCollatorEntry *entry, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    const struct PRESCstReaderCollatorCommitTimes *times, const struct MIGRtpsGuid *writerGuid,
    uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 0 write -> alive (1), 1 unregister -> no writers (4), 2 dispose -> disposed
 * (2), 3 -> no writers (4); any other kind logs a precondition failure at
 * FATAL and gives 0. */
ORXDllExport int32_t PRESCstReaderCollator_messageKindToInstanceState(int32_t messageKind) ORX_NOEXCEPT;

/* Removes up to maxCount samples of a committed entry from the first, each
 * only while its instance's queuedSampleCount is above `floor`, counting them
 * as replaced; an entry left without samples is removed. *removedCount
 * (optional) grows by the removed samples, *stateMask (optional) receives
 * readConditionStateMask. */
ORXDllExport void PRESCstReaderCollator_removeEntrySamples(struct PRESCstReaderCollator *collator,
                                                           int32_t *removedCount, uint32_t *stateMask,
                                                           uint32_t *queryFilterChanges, int32_t maxCount,
                                                           struct PRESCstReaderCollatorEntry *entry, int32_t floor,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes `needed` committed samples: first from the instance of `handle`
 * (all needed with removeAllFromOwnInstance, else one), then from the oldest
 * entries keeping each instance's last sample, then from any. 1 when exactly
 * `needed` were removed. */
ORXDllExport int32_t PRESCstReaderCollator_makeRoomForSamples(struct PRESCstReaderCollator *collator,
                                                              int32_t *removedCount, uint32_t *stateMask,
                                                              const struct PRESInstanceHandle *handle,
                                                              uint32_t *queryFilterChanges, int32_t needed,
                                                              int32_t removeAllFromOwnInstance,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorCommit_h */
