/* Intake of the unkeyed reader queue: the way in for samples of matched
 * remote writers (newData), of writers without a remote-writer queue
 * (newAnonData) and of locally made samples (addSample).
 *
 * The reader sample listener of the publication/subscription service calls
 * newData once per received DATA or DATA_BATCH message, with the reader's
 * exclusive area held, filling a PRESPsReaderQueueNewDataParams record and
 * reading a PRESPsReaderQueueIntakeResult record back; the counts of the
 * result are added to the reader's lost- and rejected-sample statuses with
 * their reasons (PRES_PS_READER_QUEUE_REJECTED_* and _LOST_*), the state
 * mask and the query-condition state vector go to the reader's conditions.
 */
#ifndef pres_readerQueue_UnkeyedReaderQueueIntake_h
#define pres_readerQueue_UnkeyedReaderQueueIntake_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

/* The arguments of one newData call, as the reader service gives them. */
struct PRESPsReaderQueueNewDataParams {
    struct PRESPsReaderQueueRemoteWriterQueue *remoteWriterQueue; /* the sending writer's; required */
    /* Reliable writers: every sample up to commitSn has been received or is
     * irrelevant; the first sample still of interest is relevanceSn. */
    struct VRAKSequenceNumber commitSn;
    struct VRAKSequenceNumber relevanceSn;
    struct PRESPsReaderQueueReceivedSample *receivedSample; /* one of these two */
    const struct PRESPsReaderQueueLocalSample *localSample;
    void *decodeContext; /* the remote writer's security handle, or null */
    int32_t ownershipStrength;
    /* Samples the reliable protocol reserved for this writer's out-of-order
     * delivery (the message's own included); -1: none reported. */
    int32_t reservedCount;
    struct ORXNtpTime receptionTimestamp;
    struct ORXNtpTime arrivalTime; /* on the queue's clock */
    void *participant;
    int32_t allowGuidPrefixMismatch;
};

/* What an intake call reports. The counts are added to (the caller clears
 * them between samples as it likes); the reasons and masks are set.
 * queryStates (word 0 the slots named, word 1 + i slot i's state) names
 * every query filter whose READ or NOT_READ count crossed zero during the
 * call, also through samples it pushed out (history depth, room, expiry):
 * a sample replaced under keep-last leaves the filters it passed, and those
 * filters are reported with the state they are left in. */
struct PRESPsReaderQueueIntakeResult {
    int32_t newData;
    int32_t wouldExceed;
    int32_t lostCount;
    int32_t lostReason;
    int32_t rejectedCount;
    int32_t rejectedReason;
    uint32_t inlineQosFlags;
    uint32_t stateMask;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS];
};

/* 1 when the message was taken care of (stored, committed, or discarded by
 * a rule), 0 when it was not accepted; a refused message leaves the queue's
 * counts and lists as they were, except that entries which had expired
 * (lifespan, autopurge delays) are pruned before room is refused and stay
 * pruned, as do the samples removed to make room. Every reliable message
 * first commits the writer's waiting entries below it up to its commit
 * number, whatever then becomes of the message: a refused message (result
 * 0) may report newData 1 and the counts of those commits, and one whose
 * samples are all dropped when stored (duplicates) still commits what
 * waits up to its commit number. */
ORXDllExport int32_t PRESPsReaderQueue_newData(struct PRESPsReaderQueue *queue,
                                               struct PRESPsReaderQueueIntakeResult *result,
                                               const struct PRESPsReaderQueueNewDataParams *params,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A sample of a writer without a remote-writer queue; 1 when stored. */
ORXDllExport int32_t PRESPsReaderQueue_newAnonData(struct PRESPsReaderQueue *queue,
                                                   struct PRESPsReaderQueueIntakeResult *result,
                                                   struct PRESPsReaderQueueReceivedSample *receivedSample,
                                                   const struct ORXNtpTime *receptionTimestamp,
                                                   const struct ORXNtpTime *arrivalTime,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes the user sample of a local sample; non-zero on success. */
typedef int32_t (*PRESPsReaderQueueFillSampleFnc)(void *userSample, void *argument, int64_t value,
                                                  struct VRAKWorker *worker);

/* A locally made sample (builtin readers). instanceNotAlive: instead of a
 * sample, the instance loses its writers. sourceTimestamp may be null. 1
 * when added. */
ORXDllExport int32_t PRESPsReaderQueue_addSample(
    struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result, PRESPsReaderQueueFillSampleFnc fill,
    void *fillArgument, int64_t fillValue, const struct MIGRtpsGuid *writerGuid,
    const struct ORXNtpTime *sourceTimestamp, int32_t instanceNotAlive, const struct ORXNtpTime *receptionTimestamp,
    const struct ORXNtpTime *arrivalTime, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when count more samples from rwq would pass maxSamplesPerRemoteWriter
 * or maxSamples (counting reservations); 0 when count is -1. */
ORXDllExport int32_t PRESPsReaderQueue_wouldExceedLimits(const struct PRESPsReaderQueue *queue,
                                                         const struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                         int32_t count) ORX_NOEXCEPT;

/* Commits, in sequence order, the entries of rwq's list up to upToSn;
 * duplicates of what was committed before are given back. */
ORXDllExport void PRESPsReaderQueue_commitRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                            struct PRESPsReaderQueueIntakeResult *result,
                                                            struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                            const struct VRAKSequenceNumber *upToSn,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reliable protocol's first sample still of interest: every waiting
 * entry of rwq below firstRelevantSn is committed in sequence order (one
 * whose coherent set has not ended keeps waiting, with what follows it),
 * and the writer's commit frontier moves up to firstRelevantSn (never past
 * a waiting entry), so that a sample below it that arrives later is given
 * back as a late duplicate. newData runs it at the start of every reliable
 * message with the message's commit number, whether or not the message
 * itself is then accepted, and before the commit with the relevance number
 * when that lies further on. */
ORXDllExport void PRESPsReaderQueue_updateRemoteWriterQueueFirstRelevant(
    struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
    struct PRESPsReaderQueueRemoteWriterQueue *rwq, const struct VRAKSequenceNumber *firstRelevantSn,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the oldest committed samples, oldest first, until count were
 * returned, as the history depth does: unread ones count as pushed out; a
 * sample on loan is marked taken and leaves the queue but is returned (and
 * leaves reservedSampleCount) only when finish gives back its last loan, so
 * it does not count. *removed (may be null) gets the number returned; 1
 * when it reached count. The read-condition state is written when asked;
 * query filters whose counts crossed zero are reported in
 * queryConditionState (may be null). */
ORXDllExport int32_t PRESPsReaderQueue_removeOldestSamples(struct PRESPsReaderQueue *queue, int32_t *removed,
                                                           int32_t count, uint32_t *readConditionState,
                                                           uint32_t *queryConditionState,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Pointer arrays of read and take ------------------------------------------------ */
/* The data array and the info array from the pointer-array pool: 1, or 0
 * with both cleared and the pool as it was. */
ORXDllExport int32_t PRESPsReaderQueue_getSampleArrays(struct PRESPsReaderQueue *queue, void ***infoArray,
                                                       void ***dataArray) ORX_NOEXCEPT;
/* Returns each non-null array and clears it. */
ORXDllExport void PRESPsReaderQueue_returnSampleArrays(struct PRESPsReaderQueue *queue, void ***infoArray,
                                                       void ***dataArray) ORX_NOEXCEPT;

/* ---- Index and query-filter hooks ------------------------------------------------------ */
struct PRESReaderQueueIndexSampleView;
/* The index record of one sample of entry. */
ORXDllExport void PRESPsReaderQueue_fillIndexSample(const struct PRESPsReaderQueue *queue,
                                                    struct PRESReaderQueueIndexSampleView *view,
                                                    const struct PRESPsReaderQueueEntry *entry,
                                                    const struct PRESPsReaderQueueSample *sample) ORX_NOEXCEPT;
/* Every sample of entry into the indexes; 0 with none added when one fails. */
ORXDllExport int32_t PRESPsReaderQueue_addEntryToIndexManager(struct PRESPsReaderQueue *queue,
                                                              struct PRESPsReaderQueueEntry *entry,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderQueue_removeEntryFromIndexManager(struct PRESPsReaderQueue *queue,
                                                                struct PRESPsReaderQueueEntry *entry) ORX_NOEXCEPT;
/* After a view or instance state change: every sample of every polled entry. */
ORXDllExport void PRESPsReaderQueue_updateIndexManager(struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
/* Makes sample a member of query filter filterIndex; 0 without a node. */
ORXDllExport int32_t PRESPsReaderQueue_addSampleToQueryFilterQueueFnc(struct PRESPsReaderQueue *queue,
                                                                      struct PRESPsReaderQueueSample *sample,
                                                                      int32_t filterIndex) ORX_NOEXCEPT;
ORXDllExport void
PRESPsReaderQueue_removeSampleFromQueryFilterQueues(struct PRESPsReaderQueue *queue,
                                                    struct PRESPsReaderQueueSample *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueIntake_h */
