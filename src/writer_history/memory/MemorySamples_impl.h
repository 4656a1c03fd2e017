/* The in-memory history's operations on samples: adding samples and
 * batches, finding, iterating and loaning session samples and instances,
 * and the autopurge of instances they run. The records they share with
 * the owner (a batch sample group being added) are declared here too; the
 * sample-identity block and the filter context given to the owner's
 * evaluateSample are in writer_history/common/SampleFilterContext.h. */
#ifndef writer_history_memory_MemorySamples_impl_h
#define writer_history_memory_MemorySamples_impl_h

#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/memory/MemoryPlugin_impl.h"

ORX_EXTERN_C_BEGIN

/* The owner closes a batch before it joins its session. Non-zero on
 * failure. */
typedef int32_t (*ZEPH_WriterHistory_CloseBatchFunction)(struct ZEPH_WriterHistory_Listener *listener,
                                                         struct ZEPH_WriterHistory_Sample *batch);

/* A batch sample group given to addBatchSampleGroup: its kind (0 to 4),
 * its instance (key hash; the user data creates it when missing), the
 * writer on whose behalf a dispose or unregister is made (null: the
 * writer itself), and its samples with their sessions. */
struct ZEPH_WriterHistory_BatchSampleGroup {
    uint32_t kind;
    const struct MIGRtpsKeyHash *keyHash;
    void *userData;
    const struct MIGRtpsGuid *writerGuid;
    struct WriterHistoryMemoryBatchSampleGroup samples;
};

/* Adding (MemoryAdd.cpp, MemoryBatch.cpp). */

/* Adds a data (0), unregister (1), dispose (2), unregister-dispose (3) or
 * end-of-coherent-set (4) sample. The out arrays hold one element per
 * session of the history. On success the session samples made are loaned
 * to the caller. Every failure leaves the history as it was (next SN,
 * counts, lists, the writer's and the instance's last source timestamps),
 * except that a keep-last replacement made on the way stays made.
 *
 * Results: 0; 1 (an unknown kind, topic queries not enabled, or a missing
 * instance to create without user data); 2; 3 (the history is full: also
 * when dropping samples for room freed nothing, which is not reported as
 * success); 4; 5; 6; 8; 9 (the sample's lifespan had already expired:
 * nothing stays); 10; 13; 14 (no session took the sample: no SN taken).
 * readerGuid names the one reader a directed write is for (null or all
 * zero: every reader); its session samples carry it to the writer
 * services, and a directed unregistration leaves the instance registered. */
int32_t WriterHistoryMemoryPlugin_addSample(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *sampleCount, struct ZEPH_WriterHistory_Sample **samples,
    int32_t *sessionIds, struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns,
    struct WriterHistoryMemory *history, uint32_t kind, const struct MIGRtpsKeyHash *keyHash,
    const struct ORXNtpTime *sourceTimestamp, int32_t allocationValue, void *userData, const struct VRAKBuffer *cookie,
    void *extra, const struct MIGRtpsGuid *readerGuid,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
    const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo, const struct ORXNtpTime *now,
    int32_t priority, int32_t createInstance, int32_t withData,
    const struct ZEPH_WriterHistory_SampleIdentity *identity, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next SN of each listed session (the history's for -1). 0. */
int32_t WriterHistoryMemoryPlugin_getNextSn(struct ZEPH_WriterHistory_Plugin *plugin, struct VRAKSequenceNumber *sns,
                                            struct WriterHistoryMemory *history, int32_t sessionCount,
                                            const int32_t *sessionIds) ORX_NOEXCEPT;
/* Creates or re-registers an instance before it is written: 0, 2, 3, 5
 * or 8. A failure leaves no instance made by the call. */
int32_t WriterHistoryMemoryPlugin_registerInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemory *history,
                                                   const struct MIGRtpsKeyHash *keyHash, void *userData,
                                                   const struct ORXNtpTime *sourceTimestamp,
                                                   const struct ORXNtpTime *now,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds the entry of an existing session sample to the historical-data
 * session, sharing its serialized data; the new session sample is loaned.
 * 0, 1 (no historical session), 2 or 5. */
int32_t WriterHistoryMemoryPlugin_addHistoricalSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample, int32_t *sessionId,
    struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *writerSn, struct WriterHistoryMemory *history,
    struct ZEPH_WriterHistory_Sample *existing, const struct ORXNtpTime *sourceTimestamp, int32_t allocationValue,
    const struct ORXNtpTime *sampleTime, const struct ORXNtpTime *now, int32_t withData, void *userData,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A serialization buffer from the owner's allocator (the parameters begin
 * with the 16-bit encapsulation id): 0, or 2 (logged). */
int32_t WriterHistoryMemoryPlugin_getSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                   struct VRAKBuffer *buffer,
                                                                   struct WriterHistoryMemory *history, int32_t size,
                                                                   const void *encapsulationParameters) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_returnSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                      struct VRAKBuffer *buffer,
                                                                      struct WriterHistoryMemory *history,
                                                                      const void *encapsulationParameters) ORX_NOEXCEPT;

/* Opens a batch (session sample of kind 5, 6 with coherentBatch) in each
 * listed session that has none and writes each session's open batch to
 * batches. A batch opened here is directed to readerGuid (null or all zero:
 * every reader); the caller flushes a batch before it holds a sample for
 * another destination. 0, 5 or 2; batches opened by a failing call are
 * given back. */
int32_t WriterHistoryMemoryPlugin_getBatchInProgress(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct ZEPH_WriterHistory_Sample **batches,
                                                     struct WriterHistoryMemory *history, int32_t sessionCount,
                                                     const int32_t *sessionIds, int32_t allocationValue,
                                                     const struct ORXNtpTime *timestamp, int32_t inCoherentSet,
                                                     int32_t coherentBatch, const struct VRAKSequenceNumber *firstSn,
                                                     const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *now,
                                                     void *extra, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds a group of samples as one entry to the open batches of its
 * sessions. Results as addSample; a group whose samples had all expired
 * gives 0 and leaves nothing. */
int32_t WriterHistoryMemoryPlugin_addBatchSampleGroup(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct ZEPH_WriterHistory_BatchSampleGroup *group,
                                                      struct WriterHistoryMemory *history,
                                                      const struct ORXNtpTime *sourceTimestamp,
                                                      const struct ORXNtpTime *now,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Closes the open batch of each listed session and adds it to its
 * session; each batch with samples is written out loaned (an empty one is
 * given back, a null written). 0, 2 or 4. */
int32_t WriterHistoryMemoryPlugin_flushBatch(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *batchCount,
                                             struct ZEPH_WriterHistory_Sample **batches, int32_t *batchSessionIds,
                                             struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns,
                                             struct WriterHistoryMemory *history, int32_t sessionCount,
                                             const int32_t *sessionIds, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What an add reports when making room for a sample freed nothing, from
 * the drop operation's result: 2 (its failure), 4 (an entry on loan), 3
 * (a success that freed nothing: the history is full), or that result. */
int32_t WriterHistoryMemoryPlugin_reportNoRoom(int32_t dropped, const char *method) ORX_NOEXCEPT;

/* The instance's state after a sample of `kind` (0 to 3): registered,
 * disposed, its times and the list of its state (with the sessions'
 * update data). 0, or 2 (logged) when it could not join that list. */
int32_t WriterHistoryMemoryPlugin_applySampleKind(struct WriterHistoryMemory *history,
                                                  struct WriterHistoryMemoryKeyedEntry *instance, uint32_t kind,
                                                  const struct MIGRtpsGuid *writerGuid, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *sourceTimestamp, int32_t sessionCount,
                                                  const int32_t *sessionIds,
                                                  struct ZEPH_WriterHistory_Sample *const *samples, int32_t sampleCount,
                                                  const struct WriterHistoryMemoryBatchSampleGroup *group,
                                                  const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* For each session sample, its session's first SN and the writer SN of
 * that first sample; for an empty session, its next SN and the history's
 * next SN. Either array may be null. */
void WriterHistoryMemoryPlugin_getFirstSessionSns(struct VRAKSequenceNumber *firstSns,
                                                  struct VRAKSequenceNumber *writerSns,
                                                  struct WriterHistoryMemory *history, int32_t count,
                                                  struct ZEPH_WriterHistory_Sample *const *samples) ORX_NOEXCEPT;

/* Finding and loaning (MemoryFind.cpp). */

int32_t WriterHistoryMemoryPlugin_getFirstAvailableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct VRAKSequenceNumber *sns,
                                                      struct VRAKSequenceNumber *writerSns,
                                                      struct WriterHistoryMemory *history, int32_t sessionCount,
                                                      const int32_t *sessionIds) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getLastAvailableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct VRAKSequenceNumber *sns,
                                                     struct WriterHistoryMemory *history, int32_t sessionCount,
                                                     const int32_t *sessionIds) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getLastReplacingVirtualSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            struct VRAKSequenceNumber *sn,
                                                            struct WriterHistoryMemory *history) ORX_NOEXCEPT;
/* Gives back one loan of a session sample; *entryFreed tells that an
 * entry left (or may now leave) the history. With the last loan, the
 * entries removed while the sample was out (detached) go back to their
 * pool, which also sets *entryFreed, and an instance that the removal of
 * its last unregister entry would have taken then goes; a sample that no
 * entry holds any more goes back too. 0 or 2. */
int32_t WriterHistoryMemoryPlugin_returnSampleLoan(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *entryFreed,
                                                   struct WriterHistoryMemory *history,
                                                   struct ZEPH_WriterHistory_Sample *sample,
                                                   const struct ORXNtpTime *now,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A durability request: the durable virtual writers a late joiner still
 * needs samples of, while pending is set. */
struct ZEPH_WriterHistory_DurabilityRequest {
    int32_t pending;
    int32_t virtualWriterCount;
    const struct MIGRtpsGuid *virtualWriterGuids;
};
/* Loans the session sample with the requested SN (0), or gives 7; the
 * session's first SN, first writer SN and last SN, and the SN to send
 * from, are written as the reader's application and durable
 * acknowledgements and the durability request allow. The SN to send from
 * moves past what the reader acknowledged (never past the next SN), and
 * no further: it is not raised to the session's last SN, which would skip
 * samples the reader still needs. */
int32_t WriterHistoryMemoryPlugin_findSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample,
    struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *firstWriterSn, struct VRAKSequenceNumber *lastSn,
    struct VRAKSequenceNumber *sendFromSn, struct ZEPH_WriterHistory_DurabilityRequest *durabilityRequest,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *cookie, const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *now,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Iterating (MemoryIterate.cpp). */

int32_t WriterHistoryMemoryPlugin_beginSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryMemory *history, int32_t sessionId,
                                                       const struct VRAKSequenceNumber *startSn, void *ignored,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_nextSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                             struct ZEPH_WriterHistory_Sample **sample,
                                             struct WriterHistoryMemory *history, int32_t sessionId) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_endSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryMemory *history,
                                                     int32_t sessionId) ORX_NOEXCEPT;
/* Slot form: *instanceFreed tells that the instance was dropped with its
 * last loan. 0 or 2. */
int32_t WriterHistoryMemoryPlugin_returnInstanceLoanSlot(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         int32_t *instanceFreed, struct WriterHistoryMemory *history,
                                                         struct WriterHistoryMemoryKeyedEntry *instance,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_beginInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct WriterHistoryMemory *history,
                                                         const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_beginInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct WriterHistoryMemory *history,
                                                             const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_nextInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                               struct WriterHistoryMemoryKeyedEntry **instance,
                                               struct WriterHistoryMemory *history) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_nextInstanceBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemoryKeyedEntry **instance,
                                                   struct WriterHistoryMemory *history) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_endInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryMemory *history) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                        struct WriterHistoryMemory *history,
                                                                        const struct ORXNtpTime *delay) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                     struct WriterHistoryMemory *history,
                                                                     const struct ORXNtpTime *delay) ORX_NOEXCEPT;
/* Drops the unregistered and disposed instances that hold no sample, are
 * fully acknowledged and whose finite autopurge delay has passed; a zero
 * delay only when forced. Nothing while a sample iteration is in
 * progress. *dropped tells that an instance went. Failures are logged and
 * ignored: 0. */
int32_t WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped,
                                                            struct WriterHistoryMemory *history,
                                                            const struct ORXNtpTime *now, int32_t force,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_memory_MemorySamples_impl_h */
