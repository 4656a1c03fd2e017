/* Virtual readers and application acknowledgement of a virtual writer list.
 *
 * A virtual reader is one reader's registration in a (possibly shared)
 * virtual writer list. Made with a database connection (an open
 * PRESReaderStateDatabase), it keeps its state in that database
 * (ReaderStatePersistence.h): at creation the tables are made and the stored
 * virtual writers restored; every virtual writer it meets gets a row; the
 * rows follow the delivered numbers (without application acknowledgement)
 * or the acknowledged intervals (with it).
 *
 * The acknowledgement state of a virtual writer (one per writer when the
 * acknowledgment kind is not 0) keeps four interval lists of virtual
 * sequence numbers:
 *   read          read by the application, not yet acknowledged;
 *   acknowledged  acknowledged and sent to the writers (with response data);
 *   pending       acknowledged while the writers' confirmation of the current
 *                 epoch is awaited; joins the acknowledged list once every
 *                 awaited physical writer confirmed;
 *   persist       acknowledged but not yet persisted (persisting readers only).
 * The epoch counts the changes of the acknowledged list; each change makes
 * every physical writer in an acknowledgement message await confirmation of
 * the new epoch.
 *
 * No lock: every operation runs under the exclusive area of the owning queue
 * or group. Success is 1, failure 0; a failure leaves the lists as they were
 * after the last step that succeeded.
 */
#ifndef pres_readerQueue_VirtualReader_h
#define pres_readerQueue_VirtualReader_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

struct PRESReaderStatePersistence;

/* Durable-state settings of a virtual reader: settings[0] restore (non-zero:
 * keep the stored state), settings[1] checkpoint frequency; intervalSize is
 * the capacity in bytes of the stored acknowledged intervals with
 * application acknowledgement (0: PRES_READER_QUEUE_DEFAULT_INTERVAL_SIZE);
 * instanceState 1 keeps the last source timestamp of the instances. */
struct PRESReaderQueueVirtualReaderPersistence {
    int32_t settings[2];
    uint8_t identity[16];
    uint8_t tag[8];
    int32_t instanceState;
    int32_t intervalSize;
};

#define PRES_READER_QUEUE_DEFAULT_INTERVAL_SIZE 1024

struct PRESReaderQueueVirtualReader {
    struct VRAKInlineListNode node; /* in the list's virtual readers; first member */
    struct MIGRtpsGuid readerGuid;
    struct PRESReaderQueueVirtualWriterList *list;
    struct PRESReaderStatePersistence *odbcState; /* null: the reader keeps no durable state */
    struct PRESReaderQueueVirtualReaderPersistence persistence;
    int64_t reserved[2];
};

struct PRESReaderQueueVirtualWriterAppAckState {
    struct VRAKInlineListNode pendingNode; /* in the list's pending-acknowledgment list; first member */
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct VRAKInlineListUserDataNode changedNode; /* in a caller's changed-state list */
    struct VRAKSequenceNumberIntervalList acknowledgedList;
    struct VRAKSequenceNumberIntervalList pendingList;
    struct VRAKSequenceNumberIntervalList readList;
    struct VRAKSequenceNumberIntervalList persistList;
    int32_t initialized;
    int32_t epoch;
    struct VRAKInlineList awaitingList; /* of PRESReaderQueuePhysicalWriter::awaitingNode */
    int32_t waitingForConfirmation;
};

/* One virtual writer's part of a received acknowledgement confirmation. */
struct PRESReaderQueueAppAckConfirmation {
    struct MIGRtpsGuid virtualGuid;
    int32_t epoch;
};

struct PRESReaderQueueAppAckConfirmationSeq {
    int32_t length;
    const struct PRESReaderQueueAppAckConfirmation *elements;
};

/* ---- Virtual readers ----------------------------------------------------------- */
/* persistence may be null. databaseConnection: null, or a
 * const struct PRESReaderStateDatabase * whose connection outlives the
 * virtual reader; then the reader's tables are made (dropped first without
 * restore) and its stored virtual writers restored. Null when that fails. */
ORXDllExport struct PRESReaderQueueVirtualReader *PRESReaderQueueVirtualWriterList_newVirtualReader(
    struct PRESReaderQueueVirtualWriterList *list, const struct MIGRtpsGuid *readerGuid,
    const struct PRESReaderQueueVirtualReaderPersistence *persistence, void *databaseConnection) ORX_NOEXCEPT;
ORXDllExport void
PRESReaderQueueVirtualWriterList_deleteVirtualReader(struct PRESReaderQueueVirtualWriterList *list,
                                                     struct PRESReaderQueueVirtualReader *virtualReader) ORX_NOEXCEPT;

/* ---- Acknowledgement state (used by the list) -------------------------------------- */
/* A state with its four lists initialized, or null (nothing kept). */
ORXDllExport struct PRESReaderQueueVirtualWriterAppAckState *
PRESReaderQueueVirtualWriterAppAckState_new(struct PRESReaderQueueVirtualWriterList *list,
                                            struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
/* Finalizes the lists, leaves every list it is in, returns it to the pool. */
ORXDllExport void
PRESReaderQueueVirtualWriterAppAckState_delete(struct PRESReaderQueueVirtualWriterList *list,
                                               struct PRESReaderQueueVirtualWriterAppAckState *state) ORX_NOEXCEPT;

/* ---- Reading and acknowledging ------------------------------------------------------ */
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter,
    const struct VRAKSequenceNumber *virtualSn) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_deleteReadSequenceNumber(
    struct PRESReaderQueueVirtualWriter *virtualWriter, const struct VRAKSequenceNumber *virtualSn,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* responseData: copied with the interval (null: none). {-1, -1} is accepted
 * and ignored. */
ORXDllExport int32_t PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(
    struct PRESReaderQueueVirtualWriter *virtualWriter, struct PRESReaderQueueVirtualReader *virtualReader,
    int32_t *changed, const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *responseData,
    const struct ORXNtpTime *responseExpiration, int32_t persist) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(
    struct PRESReaderQueueVirtualWriter *virtualWriter, int32_t *changed,
    struct PRESReaderQueueVirtualReader *virtualReader, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, const struct VRAKBuffer *responseData,
    const struct ORXNtpTime *responseExpiration) ORX_NOEXCEPT;
/* Numbers of virtualWriter the reader will never present (gaps between
 * committed samples, entries dropped at commit, samples given back unread)
 * are consumed. Explicit acknowledgement keeps a cumulative acknowledged
 * list, where acknowledging a number acknowledges every number below it, so
 * acknowledging these at once would acknowledge samples the application
 * has not: unless every number below them is acknowledged already, they are
 * recorded as read instead and go with the application's next
 * acknowledgement of everything read. Other kinds acknowledge them at
 * once, *changed (optional) telling whether the acknowledged list grew.
 * 0 on failure (first above last, no acknowledgement state, no room). */
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_consumeUnpresented(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter,
    struct PRESReaderQueueVirtualReader *virtualReader, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, int32_t *changed) ORX_NOEXCEPT;
/* changedStates is emptied, then receives the states whose acknowledged list
 * changed (through changedNode). */
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples(
    struct PRESReaderQueueVirtualWriterList *list, struct VRAKInlineList *changedStates,
    struct PRESReaderQueueVirtualReader *virtualReader, const struct VRAKBuffer *responseData,
    const struct ORXNtpTime *responseExpiration) ORX_NOEXCEPT;
/* Marks every virtual writer named by the records of message as waiting for
 * confirmation; an unknown one is logged and skipped. */
ORXDllExport void PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(
    struct PRESReaderQueueVirtualWriterList *list, const struct PRESReaderQueueAppAckMessage *message) ORX_NOEXCEPT;
/* list null: the reader has no application acknowledgement (failure). */
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_confirmAcknowledgement(
    struct PRESReaderQueueVirtualWriterList *list, struct VRAKInlineList *changedStates,
    struct PRESReaderQueueVirtualReader *virtualReader, const struct MIGRtpsGuid *physicalGuid,
    const struct PRESReaderQueueAppAckConfirmationSeq *confirmation,
    const struct ORXNtpTime *responseExpiration) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(
    struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromPendingAppAckList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_VirtualReader_h */
