/* Application acknowledgement in the unkeyed reader queue: the state a
 * remote writer keeps for its APP_ACK messages, the count of acknowledged
 * samples per remote writer that decides when such a message is due, and the
 * acknowledgement operations (one sample, a range, everything read, the
 * writer's confirmation) that feed the queue's virtual writer list.
 *
 * Every operation runs under the reader's exclusive area. Success is 1,
 * failure 0 (logged with the operation's name).
 */
#ifndef pres_readerQueue_UnkeyedReaderQueueAppAck_h
#define pres_readerQueue_UnkeyedReaderQueueAppAck_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXNtpTime;
struct VRAKBuffer;
struct VRAKInlineList;
struct VRAKInlineListNode;
struct VRAKWorker;
struct MIGRtpsWriterInfoList;
struct PRESPsReaderQueueIntakeResult;

/* The application-acknowledgement state of one remote writer: the content
 * of the APP_ACK message for that writer (the physical writers of it that
 * take part in the message attach their records to it), the samples of that
 * writer acknowledged since the last message was requested, and the
 * writer's "dds.data_writer.force_appack". */
struct PRESReaderRemoteWriterQueueAppAckState {
    struct PRESReaderQueueAppAckMessage message; /* first member */
    int32_t pendingAckCount;
    int32_t forceAppAck;
};

/* The number of sequence numbers of [first, last] as the acknowledgement
 * count takes it: (last.high - first.high) x 0xFFFFFFFF + ((last.low -
 * first.low + 1) mod 2^32), capped at 0xFFFFFFFF (0 when last is below
 * first). */
ORXDllExport uint32_t PRESPsReaderQueue_countAcknowledgedRange(const struct VRAKSequenceNumber *first,
                                                               const struct VRAKSequenceNumber *last) ORX_NOEXCEPT;

/* The writer's state, or null when no acknowledgement is owed to it: the
 * queue acknowledges at protocol level only, the writer is best effort, or
 * the writer is a service writer (kind 1) that does not force
 * acknowledgements while the queue's appAckWriterMode is 1. */
ORXDllExport struct PRESReaderRemoteWriterQueueAppAckState *
PRESPsReaderQueue_getRemoteWriterAppAckState(const struct PRESPsReaderQueue *queue,
                                             const struct PRESPsReaderQueueRemoteWriterQueue *rwq) ORX_NOEXCEPT;

/* Counts count more acknowledged samples for every remote writer that is an
 * unkeyed physical writer of virtualWriter with an acknowledgement state.
 * A writer whose count reaches samplesPerAppAck of its queue (a negative one
 * or a count above it sets the count to it) marks the virtual writer as
 * needing a message, restarts at 0 and joins its queue's appAckPendingList
 * once; when any writer did, the listener's onSendAppAck is called once
 * (with virtualWriter). */
ORXDllExport void PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(
    struct PRESPsReaderQueue *queue, struct PRESReaderQueueVirtualWriter *virtualWriter, uint32_t count) ORX_NOEXCEPT;

/* Acknowledges one virtual sample (virtualWriter null: found by GUID) and
 * forgets it as read. *acknowledged (may be null) tells whether it was new.
 * responseData is kept only with ackResponseDataEnabled. */
ORXDllExport int32_t PRESPsReaderQueue_acknowledgeVirtualSample(struct PRESPsReaderQueue *queue, int32_t *acknowledged,
                                                                struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                const struct MIGRtpsGuid *virtualGuid,
                                                                const struct VRAKSequenceNumber *virtualSn,
                                                                const struct VRAKBuffer *responseData, int32_t persist,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Acknowledges [first, last] (virtualWriter null: found by GUID). */
ORXDllExport int32_t PRESPsReaderQueue_acknowledgeVirtualSamples(struct PRESPsReaderQueue *queue,
                                                                 struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                 const struct MIGRtpsGuid *virtualGuid,
                                                                 const struct VRAKSequenceNumber *firstSn,
                                                                 const struct VRAKSequenceNumber *lastSn,
                                                                 const struct VRAKBuffer *responseData) ORX_NOEXCEPT;

/* Acknowledges in every virtual writer all samples read so far, and with
 * explicit acknowledgement the numbers the queue never presented that
 * waited for it (gaps, dropped samples). */
ORXDllExport int32_t PRESPsReaderQueue_acknowledgeAllReadSamples(struct PRESPsReaderQueue *queue,
                                                                 const struct VRAKBuffer *responseData) ORX_NOEXCEPT;

/* Applies a writer's confirmation of its APP_ACK messages; response data
 * that expired at now is dropped. The list's answer, without a log. */
ORXDllExport int32_t PRESPsReaderQueue_confirmAcknowledgement(
    struct PRESPsReaderQueue *queue, const struct MIGRtpsGuid *physicalGuid,
    const struct PRESReaderQueueAppAckConfirmationSeq *confirmation, const struct ORXNtpTime *now) ORX_NOEXCEPT;

/* Marks the virtual writers of the writer's message as waiting for the
 * confirmation, then copies the writer's state into destination (a
 * writer without a state gives an empty one). Always 1. */
ORXDllExport int32_t PRESPsReaderQueueRemoteWriterQueue_getAcknowledgementState(
    struct PRESPsReaderQueueRemoteWriterQueue *rwq,
    struct PRESReaderRemoteWriterQueueAppAckState *destination) ORX_NOEXCEPT;

/* The first polled sample, oldest entry first, of the original writer guid
 * with virtual sequence number virtualSn; null when none. */
ORXDllExport struct PRESPsReaderQueueSample *
PRESPsReaderQueue_findSampleByVirtualIdentity(struct PRESPsReaderQueue *queue, const struct MIGRtpsGuid *guid,
                                              const struct VRAKSequenceNumber *virtualSn) ORX_NOEXCEPT;

/* Writer information of a virtual heartbeat from rwq (virtual-writer mode 2
 * or application acknowledgement only; otherwise 0 and nothing done): the
 * virtual writers rwq announces become known with rwq as their physical
 * writer and are updated from the information; rwq's other virtual writers
 * learn their last available numbers; rwq becomes a physical writer of the
 * virtual writers of the list's other writers. *newPhysicalWriter (may be
 * null) is set when rwq became a new physical writer, which with
 * application acknowledgement makes an APP_ACK due at once. A virtual writer
 * the list refuses is skipped (a full list with a warning). result gathers
 * the lost and rejected counts of what became committable and the state
 * mask; non-zero when samples were committed. 0 with nothing changed when
 * the list has no information of rwq. */
ORXDllExport int32_t PRESPsReaderQueue_newWriterInfo(struct PRESPsReaderQueue *queue,
                                                     struct PRESPsReaderQueueIntakeResult *result,
                                                     int32_t *newPhysicalWriter,
                                                     struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                     struct MIGRtpsWriterInfoList *writerInfoList,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Steps shared by both reader queue kinds (unkeyed queue, collator) ---- */

/* The response data an acknowledgement keeps: with enabled, *data is given
 * and *time points at keepUntil, set to now on clock (may be null: time 0)
 * plus keepDuration (infinite when either is); otherwise both are null. */
ORXDllExport void PRESReaderQueueAppAck_keptResponse(int32_t enabled, struct ORXClock *clock,
                                                     const struct ORXNtpTime *keepDuration,
                                                     const struct VRAKBuffer *given, const struct VRAKBuffer **data,
                                                     struct ORXNtpTime *keepUntil,
                                                     const struct ORXNtpTime **time) ORX_NOEXCEPT;

/* Counts count more acknowledged samples into one remote writer's state
 * (a negative threshold, or a count above it, sets the count to the
 * threshold). Once the count reaches threshold: it restarts at 0, the
 * virtual writer waits for the writer's confirmation, pendingNode joins
 * pendingList (once), and 1 is returned; otherwise 0. */
ORXDllExport int32_t PRESReaderQueueAppAck_countSamples(struct PRESReaderRemoteWriterQueueAppAckState *state,
                                                        int32_t threshold,
                                                        struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                        struct VRAKInlineListNode *pendingNode,
                                                        struct VRAKInlineList *pendingList,
                                                        uint32_t count) ORX_NOEXCEPT;

/* Counts a virtual writer's acknowledged samples for its queue. */
typedef void (*PRESReaderQueueAppAckCountFunction)(void *queue, struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                   uint32_t count);

/* Empties changed, the virtual writers a list operation changed; with
 * counting, count is called for each with its acknowledged sample count. */
ORXDllExport void PRESReaderQueueAppAck_countChanged(struct VRAKInlineList *changed, int32_t counting,
                                                     PRESReaderQueueAppAckCountFunction count,
                                                     void *queue) ORX_NOEXCEPT;

/* What the acknowledgement operations below need of the queue that owns
 * the virtual writers: the unkeyed queue and the keyed collator each fill
 * one from their own fields for the call (nothing of it is kept). */
struct PRESReaderQueueAppAckOwner {
    struct PRESReaderQueueVirtualWriterList *virtualWriterList; /* may be null */
    struct PRESReaderQueueVirtualReader *virtualReader;
    int32_t acknowledgmentKind; /* of the queue's base property */
    int32_t responseEnabled;    /* response data kept with an acknowledgement */
    struct ORXClock *clock;
    const struct ORXNtpTime *responseKeepDuration;
    int32_t counting; /* samplesPerAppAck is not -1: acknowledged samples are counted */
    PRESReaderQueueAppAckCountFunction count;
    void *queue; /* handed to count */
};

/* Acknowledges virtualSn of virtualWriter, keeping the response data;
 * *changed tells whether that was new (counted as one sample). 0 when the
 * virtual writer refuses. */
ORXDllExport int32_t PRESReaderQueueAppAck_acknowledgeSample(const struct PRESReaderQueueAppAckOwner *owner,
                                                             int32_t *changed,
                                                             struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                             const struct VRAKSequenceNumber *virtualSn,
                                                             const struct VRAKBuffer *responseData,
                                                             int32_t persist) ORX_NOEXCEPT;
/* Acknowledges firstSn..lastSn of virtualWriter; 0 when it refuses. */
ORXDllExport int32_t PRESReaderQueueAppAck_acknowledgeSamples(const struct PRESReaderQueueAppAckOwner *owner,
                                                              struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                              const struct VRAKSequenceNumber *firstSn,
                                                              const struct VRAKSequenceNumber *lastSn,
                                                              const struct VRAKBuffer *responseData) ORX_NOEXCEPT;
/* Acknowledges every read sample of every virtual writer; what was
 * acknowledged is counted even when the list fails part-way. 0 without a
 * list or when it fails. */
ORXDllExport int32_t PRESReaderQueueAppAck_acknowledgeAllRead(const struct PRESReaderQueueAppAckOwner *owner,
                                                              const struct VRAKBuffer *responseData) ORX_NOEXCEPT;
/* The writer physicalGuid confirmed acknowledgements; the list's result
 * (no list is asked when the queue does not acknowledge). */
ORXDllExport int32_t PRESReaderQueueAppAck_confirm(const struct PRESReaderQueueAppAckOwner *owner,
                                                   const struct MIGRtpsGuid *physicalGuid,
                                                   const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
                                                   const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* Numbers firstSn..lastSn of virtualWriter the queue will never present,
 * consumed (with explicit acknowledgement they wait for the acknowledgement
 * of what was read unless everything below them is acknowledged); what is
 * acknowledged at once counts towards the writers' next AppAck. 0 without
 * a list or when it refuses. */
ORXDllExport int32_t PRESReaderQueueAppAck_consumeUnpresented(const struct PRESReaderQueueAppAckOwner *owner,
                                                              struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                              const struct VRAKSequenceNumber *firstSn,
                                                              const struct VRAKSequenceNumber *lastSn) ORX_NOEXCEPT;

/* The virtual writers one finish acknowledged samples of with automatic
 * application acknowledgement, each noted once, so that with durable reader
 * state each one's row is written once after the finish's
 * acknowledgements rather than once per sample. */
#define PRES_READER_QUEUE_FINISHED_WRITERS_MAX 8
struct PRESReaderQueueAppAckFinishedWriters {
    struct PRESReaderQueueVirtualWriter *writers[PRES_READER_QUEUE_FINISHED_WRITERS_MAX];
    int32_t count; /* 0 at the start of a finish */
};
/* 1 when virtualWriter is noted in record (now or before); 0 when the
 * record is full, and the caller then writes that writer's row at once. */
ORXDllExport int32_t PRESReaderQueueAppAck_noteFinishedWriter(struct PRESReaderQueueAppAckFinishedWriters *record,
                                                              struct PRESReaderQueueVirtualWriter *virtualWriter)
    ORX_NOEXCEPT;
ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueAppAck_h */
