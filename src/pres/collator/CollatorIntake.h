/* Intake of the collator: the way in for one received DATA or DATA_BATCH of
 * a matched remote writer, or one sample of a local writer, into that
 * writer's remote-writer queue (newData), and for one DATA of an anonymous
 * writer straight into the committed list (newAnonData).
 *
 * The reader sample listener of the publication/subscription service calls
 * newData once per sample and matching keyed reader, with the reader's
 * exclusive area held, filling a PRESCstReaderCollatorNewDataParams record
 * and reading a PRESCstReaderCollatorIntakeResult back: the lost and
 * rejected counts go to the reader's SAMPLE_LOST and SAMPLE_REJECTED
 * statuses with their reasons, dataAvailable to DATA_AVAILABLE, the
 * read-condition state and the query-filter change record to the reader's
 * conditions.
 *
 * A DATA takes the ordered road when the reader is reliable and the writer's
 * queue does not disable application acknowledgement: its entries wait in
 * the queue by sequence number and are committed in order, and a sample
 * that does not fit is rejected (the writer sends it again). On every other
 * road the entries are committed at once and a sample that does not fit is
 * lost.
 */
#ifndef pres_collator_CollatorIntake_h
#define pres_collator_CollatorIntake_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/collator/Collator.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct PRESCstReaderCollatorLocalData;
struct PRESPsReaderQueueReceivedSample;
struct VRAKWorker;

/* Lost reasons written by intake besides those of committal
 * (CollatorCommit.h) and storing (CollatorStore.h). */
#define PRES_CST_READER_COLLATOR_LOST_BY_DECODE_FAILURE 14
#define PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT 16
/* Rejected reasons written by intake. */
#define PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT 2
#define PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_REMOTE_WRITER_LIMIT 4
#define PRES_CST_READER_COLLATOR_REJECTED_BY_DECODE_FAILURE 6

/* The arguments of one newData call. */
struct PRESCstReaderCollatorNewDataParams {
    struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue; /* the sending writer's; required */
    /* Ordered road only (null: the queue's commit frontier): the writer's
     * first relevant sequence number as the reliable reader service knows
     * it, and the second bound it gives for committal. */
    const struct VRAKSequenceNumber *newFirstRelevantSn;
    const struct VRAKSequenceNumber *commitSn;
    /* One of the two: the received DATA or DATA_BATCH, or a local sample. */
    struct PRESPsReaderQueueReceivedSample *receivedSample;
    const struct PRESCstReaderCollatorLocalData *localData;
    void *securityHandle; /* the writer's handle for decoding; null: no decoding */
    int32_t ownershipStrength;
    /* Samples of this writer the protocol holds for the reader; -1 unknown.
     * On the ordered road, until a caller first passes a real count, -1
     * stands for the DATA itself; a count there is taken as no less than
     * the DATA's samples (all of a batch's, not one), so the writer's charge
     * always covers what it queues. */
    int32_t protocolHeldSampleCount;
    struct ORXNtpTime receptionTimestamp; /* reported to the application */
    struct ORXNtpTime currentTime;        /* the collator's clock */
    void *participant;
    int32_t foreignPrefixAllowed; /* original-writer and source GUIDs may name another participant */
};

/* What one newData call reports; every field is set on entry (the counts
 * to 0) and then added to. */
struct PRESCstReaderCollatorIntakeResult {
    int32_t dataAvailable; /* a committal made a sample readable */
    /* The DATA alone exceeds max_samples_per_remote_writer; after a failed
     * or empty store, whether the writer's queue is over its limits. */
    int32_t writerQueueFull;
    int32_t lostCount;
    int32_t lostReason; /* of the last loss */
    int32_t rejectedCount;
    int32_t rejectedReason; /* of the last rejection */
    /* The instance of the last rejected sample: the key hash of the DATA's
     * last sample, or all zero with length 16 when it cannot be had. */
    struct PRESInstanceHandle rejectedInstance;
    uint32_t inlineQosFlags;     /* of the first stored entry */
    uint32_t readConditionState; /* the collator's mask after the call */
};

/* Takes one DATA into the writer's queue. 1 when the DATA is accepted
 * (stored, or consumed without being stored: filtered, duplicate, dropped
 * as lost, payload unusable), 0 when it is refused (rejected, or a resource
 * could not be had).
 *
 * A refused DATA leaves the collator as it found it, except for what the
 * committal that runs first (with newFirstRelevantSn) committed, and for
 * expired entries pruned and samples removed to make room, which stay
 * removed. Every refusal for a resource is counted once, as lost or as
 * rejected with its reason.
 *
 * Where this differs from a plain reading of the wire:
 * - a DATA_BATCH must announce between 1 and as many samples as its sample
 *   infos can hold (8 bytes each at least), counted in 64 bits; any other
 *   count is counted as one sample lost by deserialization and accepted;
 * - a plain DATA without its 4-byte encapsulation header, or with a padding
 *   count above its length less 4, is counted as lost by deserialization
 *   and accepted;
 * - a payload that cannot be uncompressed (or for which no buffer can be
 *   had) is counted as lost by deserialization and accepted; the
 *   uncompressed size is capped at the type's maximum serialized size (or
 *   the channel limit of a builtin unprotected-channel reader);
 * - a keep-last reader whose counted samples are at max_samples makes room
 *   for the DATA instead of accepting it unstored;
 * - a DATA in a coherent set that a reader with coherent access refuses
 *   from a writer off the ordered road is counted as rejected (reason 0:
 *   no limit is the cause);
 * - off the ordered road, an entry the committal refuses after entries of
 *   the same DATA were committed leaves dataAvailable as they set it. */
ORXDllExport int32_t PRESCstReaderCollator_newData(struct PRESCstReaderCollator *collator,
                                                   struct PRESCstReaderCollatorIntakeResult *result,
                                                   const struct PRESCstReaderCollatorNewDataParams *params,
                                                   uint32_t *queryFilterChanges,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes one DATA of an anonymous writer (one the reader is not matched
 * with: no remote-writer queue, no ordering) straight into the committed
 * list. 1 when the sample was committed, else 0. A writer that also has a
 * queue here (it was matched) is held to its last received number: a
 * sample at or below it is an older duplicate and returns 0 at once.
 *
 * The result's counts are zeroed on entry and then added to: no entry left
 * under maxSamples is counted once, rejected with
 * PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_LIMIT on a reliable reader
 * (the instance of the sample named), else lost with
 * PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_LIMIT; a commit that refuses or
 * loses the sample counts it as it reports. A payload that cannot be
 * uncompressed, an inline QoS that cannot be read and a failed store return
 * 0 counting nothing, except a payload that the type cannot deserialize,
 * which is counted lost by deserialization (as newData counts it). A
 * DATA_BATCH is not taken from an anonymous writer (0, nothing counted).
 * Nothing of a refused sample stays in the collator. */
ORXDllExport int32_t PRESCstReaderCollator_newAnonData(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorIntakeResult *result,
    struct PRESPsReaderQueueReceivedSample *receivedSample, const struct ORXNtpTime *receptionTimestamp,
    const struct ORXNtpTime *currentTime, uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills the user sample of a locally made sample (argument and value as
 * the caller gave them); 1 on success. */
typedef int32_t (*PRESCstReaderCollatorFillSampleFnc)(void *userSample, void *argument, int64_t value,
                                                      struct VRAKWorker *worker);

/* Sample kinds of PRESCstReaderCollator_addSample. */
#define PRES_CST_READER_COLLATOR_ADD_WRITE 0
#define PRES_CST_READER_COLLATOR_ADD_DISPOSE 1
#define PRES_CST_READER_COLLATOR_ADD_UNREGISTER 2

/* The arguments of one addSample call. */
struct PRESCstReaderCollatorAddSampleParams {
    PRESCstReaderCollatorFillSampleFnc fill; /* kind write only */
    void *fillArgument;
    int64_t fillValue;
    const struct MIGRtpsGuid *writerGuid;     /* the sample's writer and virtual writer */
    const uint8_t *keyHash;                   /* 16 bytes: the instance */
    const struct ORXNtpTime *sourceTimestamp; /* null: none */
    int32_t kind;                             /* PRES_CST_READER_COLLATOR_ADD_* */
    struct ORXNtpTime receptionTimestamp;
    struct ORXNtpTime currentTime;
};

/* Adds a locally made sample (builtin readers) of the key hash's instance
 * straight to the committed list, without a remote-writer queue: a write
 * is filled through fill; a dispose makes the instance NOT_ALIVE_DISPOSED
 * and an unregister NOT_ALIVE_NO_WRITERS, each through an invalid-data
 * sample the application reads. A dispose or unregister of an instance the
 * reader does not have is dropped (1, nothing made available): a key hash
 * alone cannot give the instance its key. The commit's rules apply as to
 * a received sample (destination order, time-based filter, history depth,
 * instance limits). No room is made under max_samples: a sample that finds
 * none is rejected on a reliable reader, else lost. 1 when stored or
 * dropped by a rule, 0 when refused or failed (logged); the result record
 * as for newData. */
ORXDllExport int32_t PRESCstReaderCollator_addSample(struct PRESCstReaderCollator *collator,
                                                     struct PRESCstReaderCollatorIntakeResult *result,
                                                     const struct PRESCstReaderCollatorAddSampleParams *params,
                                                     uint32_t *queryFilterChanges,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorIntake_h */
