/* Batching of the writer-history driver: how one written sample is encoded
 * into a batch (its sample info and payload), the history-listener slots
 * through which the writer history closes a batch and marks batched samples
 * removed, the batch sample groups, the adaptive batch size (turbo mode)
 * and the queue of unblock requests of writers waiting for history space.
 *
 * A batch is one session sample of the writer history with, per
 * encapsulation of the writer, two buffers:
 * - the sample-info buffer (the session sample's sampleInfos[k]): a 32-bit
 *   length word, then one sample info per sample;
 * - the data buffer (serializedData[k].buffer): a 4-byte encapsulation
 *   header, then the samples' payloads, each padded to 4 bytes. Each
 *   payload's CDR alignment counts from its own first byte (so that a
 *   payload after one whose length is not a multiple of 8 is laid out as
 *   it would be alone); the readers of both queue kinds read it so.
 * Every multi-byte field of a sample info and the length word are in the
 * batch's byte order, which is the byte order of the batch's first
 * encapsulation (little-endian for an odd encapsulation id); the
 * receiving side reads the whole sample-info block, length word included,
 * in the byte order of the DATA_BATCH submessage that carries it.
 *
 * Sample info (offsets from its start):
 *   0  padding count (zero bytes that end the payload)
 *   1  flags: T 0x01 time stamp, Q 0x02 inline QoS, O 0x04 sequence-number
 *      offset, D 0x08 data, 0x10 removed, K 0x20 serialized key
 *   2  octetsToInlineQos (u16): 4, plus 8 with T, plus 4 with O
 *   4  serializedDataLength (u32)
 *   8  with T: seconds (u32), fraction (u32)
 *   .. with O: difference of the low 32 bits of the sample's sequence
 *      number to the previous sample's (u32)
 *   .. with Q: parameter list ending with the sentinel
 *
 * The driver takes no lock: the writer calls these operations with its
 * exclusive area held, and the writer history calls the listener slots from
 * inside the driver's own calls.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverBatch_h
#define pres_writerHistoryDriver_WriterHistoryDriverBatch_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Sample-info flags. */
#define PRES_WHD_BATCH_FLAG_TIMESTAMP 0x01u
#define PRES_WHD_BATCH_FLAG_INLINE_QOS 0x02u
#define PRES_WHD_BATCH_FLAG_SN_OFFSET 0x04u
#define PRES_WHD_BATCH_FLAG_DATA 0x08u
#define PRES_WHD_BATCH_FLAG_REMOVED 0x10u
#define PRES_WHD_BATCH_FLAG_KEY 0x20u

/* Status-info bits of a batch sample group. */
#define PRES_WHD_BATCH_STATUS_DISPOSED 0x1u
#define PRES_WHD_BATCH_STATUS_UNREGISTERED 0x2u

/* Results of PRESWriterHistoryDriver_initializeSampleInBatch (the writer
 * history's codes). */
#define PRES_WHD_BATCH_OK 0
#define PRES_WHD_BATCH_ERROR 2
#define PRES_WHD_BATCH_DOES_NOT_FIT 12

/* Group kinds. */
#define PRES_WHD_BATCH_KIND_WRITE 0
#define PRES_WHD_BATCH_KIND_UNREGISTER 1
#define PRES_WHD_BATCH_KIND_DISPOSE 2
#define PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER 3
#define PRES_WHD_BATCH_KIND_END_COHERENT_SET 4

/* Failure reasons of batching besides those of the driver. */
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST 9

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Sample;

/* What one sample brings to one session's batch. */
struct PRESWriterHistoryDriverBatchSampleParams {
    struct VRAKSequenceNumber previousSn; /* the batch's last sample; the sample's own for the first */
    struct VRAKSequenceNumber sampleSn;
    const struct VRAKBuffer *serializedKeys; /* per encapsulation, with its 4-byte header (flag K) */
    const struct MIGRtpsKeyHash *keyHash;
    const struct ORXNtpTime *timestamp; /* null: the sample carries no time stamp */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo;    /* null: none */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity; /* null: none */
    const struct PRESWriterHistoryDriverWriteParams *writeParams;                  /* null: none */
    const void *sample;                                                            /* flag D */
    uint8_t flags;                                                                 /* the group's flags (Q, D, K) */
    int32_t keyHashInline;
    uint32_t statusInfo;
    int32_t maxMetaDataBytes; /* -1 unlimited */
    int32_t maxDataBytes;     /* -1 unlimited */
    int32_t sampleCount;      /* samples already in the batch */
};

/* Writes a time stamp as it goes into a sample info: seconds at or above
 * 0xFFFFFFFF as 0xFFFFFFFF / 0xFFFFFFFE; seconds -1 with fraction 0 or
 * 0xFFFFFFFF as 0xFFFFFFFF / 0xFFFFFFFF; otherwise the low 32 bits of the
 * seconds and the fraction. */
ORXDllExport void PRESWriterHistoryDriver_serializeBatchTimestamp(uint8_t out[8], const struct ORXNtpTime *time,
                                                                  int32_t littleEndian) ORX_NOEXCEPT;

/* Sets up the batching state of one session for a batch that begins: the
 * batch's byte order, the data streams over the data buffers (after their
 * 4-byte headers, data lengths 4), the sample-info lengths 4, the counts.
 * A writer that compresses attaches the session's compression streams to
 * the data buffers behind 8 header bytes (data lengths 8) instead; when a
 * stream is missing or cannot be attached the batch stays uncompressed. */
ORXDllExport void PRESWriterHistoryDriver_beginSessionBatch(struct PRESWriterHistoryDriver *driver,
                                                            int32_t sessionIndex,
                                                            struct ZEPH_WriterHistory_Sample *batch) ORX_NOEXCEPT;

/* Encodes one sample into one session's batch (the session is the batch's
 * sessionIndex): its payload into each encapsulation's data buffer and its
 * sample info into each sample-info buffer, then checks the batch against
 * the limits and, with a service context, against the largest message.
 * PRES_WHD_BATCH_OK; PRES_WHD_BATCH_DOES_NOT_FIT when the sample does not
 * fit (never for the first sample of a batch by the two byte limits);
 * PRES_WHD_BATCH_ERROR on another failure (logged; also for a writer of
 * more than 16 encapsulations). On failure every
 * buffer length and data stream of the batch is as it was before the call,
 * not only the failing encapsulation's, and every compression stream that
 * took the sample's bytes has them taken back out (discardLastWrite), so a
 * compressed batch decompresses to exactly the payloads its sample infos
 * describe. */
ORXDllExport int32_t PRESWriterHistoryDriver_initializeSampleInBatch(
    struct ZEPH_WriterHistory_Listener *listener, struct ZEPH_WriterHistory_Sample *batch,
    const struct PRESWriterHistoryDriverBatchSampleParams *params, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* History-listener slot: closes a batch before it joins its session. Writes
 * the sample-info length word of every encapsulation in the batch's byte
 * order (not the host's), and records the batch's sample count and first and
 * last sequence numbers in its batch status. 0, or 2 (logged) when the batch's last sequence
 * number is 2^32 or more above its first. */
ORXDllExport int32_t PRESWriterHistoryDriver_closeBatch(struct ZEPH_WriterHistory_Listener *listener,
                                                        struct ZEPH_WriterHistory_Sample *batch) ORX_NOEXCEPT;

/* Marks batched samples removed: walks skipCount + removeCount sample infos
 * from cursor (length, start in encapsulation 0's sample-info buffer) and
 * sets flag 0x10 of the last removeCount in every encapsulation's buffer;
 * the batch's valid sample count drops once per newly marked sample. The
 * cursor ends after the last sample info processed (reduced by the bytes
 * processed), or as given when skipCount is not 0. 0, or 1 (logged) when a
 * sample info runs outside the cursor or its buffer; samples marked before
 * the failure stay marked. */
ORXDllExport int32_t PRESWriterHistoryDriver_finalizeSampleInBatchCursor(struct ZEPH_WriterHistory_Listener *listener,
                                                                         struct ZEPH_WriterHistory_Sample *batch,
                                                                         struct VRAKBuffer *cursor, int32_t removeCount,
                                                                         int32_t skipCount) ORX_NOEXCEPT;

/* The same as the writer history calls it: the place of a group in the
 * batch as (bytes, start), count samples removed after offset skipped. */
ORXDllExport int32_t PRESWriterHistoryDriver_finalizeSampleInBatch(struct ZEPH_WriterHistory_Listener *listener,
                                                                   struct ZEPH_WriterHistory_Sample *batch,
                                                                   uint32_t batchSampleInfoValue, void *batchSampleInfo,
                                                                   int32_t count, int32_t offset) ORX_NOEXCEPT;

/* History-listener slot: the buffer size a sample needs, the largest over
 * the encapsulations of the type's serialized size (with encapsulation
 * header), grown to the encoded size when the payload is protected. 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_getSerializedSampleSize(struct ZEPH_WriterHistory_Listener *listener,
                                                                     uint32_t *size, const void *sample) ORX_NOEXCEPT;

/* Makes a batching writer ready before its history is created: installs
 * the batch slots (closeBatch, finalizeSampleInBatch,
 * getMaxSerializedSampleSize) in the driver's history listener and raises
 * the serialized-data buffer sizes the history receives to a batch's data
 * size (a batch's data buffers come from the same buffers as samples). */
ORXDllExport void PRESWriterHistoryDriver_prepareBatching(struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

/* ---- Batch sample groups --------------------------------------------------- */

/* What makes a group: the optional inline parameters its samples carry. */
struct PRESWriterHistoryDriverGroupShape {
    int32_t hasOriginalWriterInfo;
    int32_t hasRelatedSampleIdentity;
    int32_t hasSourceGuid;
    int32_t hasRelatedSourceGuid;
    int32_t hasRelatedReaderGuid;
    int32_t hasRelatedEpoch;
};

/* A new group of kind for the selected sessions (selectedSessionCount,
 * selectedSessions) with the key serialized per encapsulation when the
 * writer keeps serialized keys; null (logged) when a record, an array, a
 * key buffer or the key serialization is missing, with nothing kept. */
ORXDllExport struct PRESWriterHistoryDriverBatchSampleGroup *
PRESWriterHistoryDriver_getBatchSampleGroup(struct PRESWriterHistoryDriver *driver,
                                            const struct MIGRtpsKeyHash *keyHash, const void *sample,
                                            const struct PRESWriterHistoryDriverGroupShape *shape, int32_t kind,
                                            int32_t sampleFlags, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back a group and everything it holds. */
ORXDllExport void
PRESWriterHistoryDriver_releaseBatchSampleGroup(struct PRESWriterHistoryDriver *driver,
                                                struct PRESWriterHistoryDriverBatchSampleGroup *group) ORX_NOEXCEPT;

/* ---- Turbo mode ------------------------------------------------------------ */

/* The writer's turbo-mode settings (0 frequencies and count: defaults 10,
 * 10000 and 100). */
struct PRESWriterHistoryDriverTurboModeProperty {
    int32_t enabled;
    int32_t frequencyMin;
    int32_t frequencyMax;
    int32_t maxDataBytes;
    int32_t samplesPerReevaluation;
};

/* Copies the settings; the data-bytes limit starts at 1 with turbo mode,
 * else at the property's batchMaxDataBytes; the first sample re-evaluates. */
ORXDllExport void PRESWriterHistoryDriver_initializeTurboMode(
    struct PRESWriterHistoryDriver *driver,
    const struct PRESWriterHistoryDriverTurboModeProperty *property) ORX_NOEXCEPT;

/* Sets the data-bytes limit from the write rate measured since the last
 * re-evaluation (time spent in the writer's flush excluded): 1 at or below
 * the minimum frequency, the maximum data bytes at or above the maximum,
 * linear in between. */
ORXDllExport void PRESWriterHistoryDriver_reevaluateTurboMode(struct PRESWriterHistoryDriver *driver,
                                                              const struct ORXNtpTime *now) ORX_NOEXCEPT;

/* ---- Unblock requests ------------------------------------------------------ */

/* The operation a listener's first slot holds. */
typedef void (*PRESWriterHistoryDriverUnblockFunction)(struct PRESWriterHistoryDriverUnblockListener *listener,
                                                       const uint8_t requestData[32], struct VRAKWorker *worker);

/* Queues a request (listener and 32 bytes copied). 1, or 0 (logged) when no
 * request record is available. */
ORXDllExport int32_t PRESWriterHistoryDriver_addUnblockRequest(
    struct PRESWriterHistoryDriver *driver, const struct PRESWriterHistoryDriverUnblockListener *listener,
    const uint8_t requestData[32]) ORX_NOEXCEPT;

/* Removes every pending request of listener with these 32 bytes. */
ORXDllExport void
PRESWriterHistoryDriver_removeUnblockRequest(struct PRESWriterHistoryDriver *driver,
                                             const struct PRESWriterHistoryDriverUnblockListener *listener,
                                             const uint8_t requestData[32]) ORX_NOEXCEPT;

/* Runs and removes every pending request, the newest first. */
ORXDllExport void PRESWriterHistoryDriver_serviceUnblockRequests(struct PRESWriterHistoryDriver *driver,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Adding samples and flushing ------------------------------------------- */

/* One write, unregister, dispose or end of coherent set of a batching
 * writer. */
struct PRESWriterHistoryDriverBatchWrite {
    int32_t kind;                                                                  /* PRES_WHD_BATCH_KIND_* */
    const struct MIGRtpsGuid *destination;                                         /* directed write, or null */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo;    /* or null */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity; /* or null */
    void *sample;                                                                  /* or null */
    const struct MIGRtpsKeyHash *keyHash;     /* null or nil: computed from the sample */
    const struct ORXNtpTime *sourceTimestamp; /* null: read from the alternate clock */
    int32_t priority;
    int32_t sampleFlags;                                          /* carried in bits 16 to 31 of the status info */
    const struct PRESWriterHistoryDriverWriteParams *writeParams; /* or null */
};

/* What the history's addBatchSampleGroup receives: a closed group of
 * samples, its instance (created from userData when missing) and, per
 * destination session, where the group's sample infos are in the batch. */
struct PRESWriterHistoryDriverHistoryBatchSampleGroup {
    uint32_t kind;
    const struct MIGRtpsKeyHash *keyHash;
    void *userData;
    const struct MIGRtpsGuid *writerGuid;
    int32_t sessionCount;
    const int32_t *sessionIds;
    const struct PRESWriterHistoryDriverGroupSampleInfo *batchSampleInfos;
    int32_t sampleCount;
    const struct ORXNtpTime *sampleTimes;                                        /* per sample, or null */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfos; /* per sample */
};

/* Adds one sample to the batch in progress of every selected session,
 * beginning the batches when none is in progress. *failReason is preset to
 * 1 and *flushNeeded to 0; sampleIdentity (may be null) receives the
 * sample's writer GUID and sequence number.
 * 1: added, or dropped (a dispose or unregister of a writer without key,
 * which is logged). 1 with *flushNeeded = 1: the batch is full, flush it.
 * 0 with reason 9 (flush first: priority, destination or coherent state
 * differs from the batch's) or 10 (the sample does not fit, also when a
 * full batch was not flushed as asked) and
 * *flushNeeded = 1: flush, then add the sample again; the batches are as
 * they were before the call. Other reasons: 2 (no group), 6 (key hash), 7
 * (source time stamp out of order), translated history reasons; the
 * batches are as they were before the call, apart from a batch begun by
 * this call, which stays in progress and empty.
 * The writer's session selection is session 0 (every session for an end of
 * coherent set): writer-side filters do not select sessions yet. */
ORXDllExport int32_t PRESWriterHistoryDriver_serializeSampleInBatch(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
    struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, int32_t *flushNeeded,
    const struct PRESWriterHistoryDriverBatchWrite *write, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Ends the compression of every compressed batch in progress: for each
 * session and encapsulation whose stream took bytes, the stream is flushed
 * into the data buffer behind its 8-byte compression header (encapsulation
 * id, options with the compressor and the compressed padding, uncompressed
 * length), the compressed bytes zero-padded to 4. 0 when some stream was
 * flushed, 16 when none held data, 2 when a stream failed (logged; the
 * other streams are still flushed). */
ORXDllExport int32_t PRESWriterHistoryDriver_flushCompressedStream(struct PRESWriterHistoryDriver *driver,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands the batches in progress to the history: the groups in order, then
 * the history's flushBatch, which fills firstSns, writerSns, batches and
 * *flushedCount (set to 0 first) for the sessions in sessionIds. 1 when no
 * batch was in progress or the batches were handed over; 0 with *failReason
 * set, the batch staying in progress (a group the history refused stays
 * queued with those after it, for the next flush). now (may be null) is
 * given to addBatchSampleGroup. Unless force is set, a send window that is
 * full (PRESWriterHistoryDriver_checkSendWindow) refuses the flush with its
 * reason (15), the batch staying in progress. Compressed batches are
 * finished first (PRESWriterHistoryDriver_flushCompressedStream); protected
 * batches are not encoded by this driver yet. The batches handed back are
 * on loan from the history, given back with its returnSampleLoan. */
ORXDllExport int32_t PRESWriterHistoryDriver_flush(struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                   struct VRAKSequenceNumber *firstSns,
                                                   struct VRAKSequenceNumber *writerSns,
                                                   struct ZEPH_WriterHistory_Sample **batches, int32_t *flushedCount,
                                                   int32_t *sessionIds, const struct ORXNtpTime *now, int32_t force,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The batch of session 0 in progress, or null; *flushNeeded (may be null)
 * tells whether it must be flushed before another sample is added. */
ORXDllExport struct ZEPH_WriterHistory_Sample *
PRESWriterHistoryDriver_getBatchInProgress(const struct PRESWriterHistoryDriver *driver,
                                           int32_t *flushNeeded) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverBatch_h */
