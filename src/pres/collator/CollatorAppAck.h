/* Application acknowledgement in the keyed reader collator: the count of
 * acknowledged samples per remote writer that makes an APP_ACK due, the
 * acknowledgement operations of the reader (one sample, an interval,
 * everything read), the writer's confirmation, the state the reliable
 * reader hands to the protocol, and the lookup of a committed sample by its
 * virtual identity.
 *
 * Every operation runs under the reader's exclusive area. 1 on success, 0
 * on failure (logged).
 */
#ifndef pres_collator_CollatorAppAck_h
#define pres_collator_CollatorAppAck_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/readerQueue/VirtualReader.h"

ORX_EXTERN_C_BEGIN

struct VRAKBuffer;
struct VRAKWorker;
struct MIGRtpsWriterInfoList;
struct PRESCstReaderCollatorCommittalOutcome;
struct PRESCstReaderCollatorCommitTimes;

/* The physical writers of virtualWriter registered by a collator (keyed)
 * count count more acknowledged samples; a queue whose count reaches the
 * samplesPerAppAck of its collator (a negative one, or a count above it,
 * sets the count to it) marks the virtual writer as needing a message,
 * restarts at 0 and joins its collator's appAckPendingList once. Skipped:
 * protocol acknowledgement, queues with appAckDisabled, and service writers
 * (serviceKind 1) that do not force acknowledgements while the collator's
 * service acknowledgement mode is 1. When a queue was due, the reader-queue
 * listener's onSendAppAck is called once. */
ORXDllExport void
PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(struct PRESCstReaderCollator *collator,
                                                                struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                uint32_t count) ORX_NOEXCEPT;

ORXDllExport int32_t PRESCstReaderCollator_acknowledgeVirtualSample(
    struct PRESCstReaderCollator *collator, int32_t *acknowledged, struct PRESReaderQueueVirtualWriter *virtualWriter,
    const struct MIGRtpsGuid *virtualGuid, const struct VRAKSequenceNumber *virtualSn,
    const struct VRAKBuffer *responseData, int32_t persist, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One virtual writer's record in an instance (the instance's
 * virtualWriters skiplist, ordered by the GUID it begins with): what of that
 * writer the instance committed, and the mark restored from the durable
 * reader state. It lives while its instance does. */
struct PRESCstReaderCollatorInstanceVirtualWriterEntry {
    struct MIGRtpsGuid virtualGuid; /* first: the skiplist's key */
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct VRAKSequenceNumber lastCommittedVirtualSn;
    struct VRAKSequenceNumber restoredVirtualSn;
};

/* The record of virtualWriter in instance, made when absent ({writer, 0, 0};
 * with durable reader state its numbers are restored from the instance's
 * row, or a row is inserted for the instance when there was none). The
 * writer's current-instance context becomes the instance's key hash, with
 * its two per-instance numbers reset. Null with *failReason (optional) 3 when the
 * instance already holds max_remote_virtual_writers_per_instance records
 * (a warning), 5 when no record can be had (an error). */
ORXDllExport struct PRESCstReaderCollatorInstanceVirtualWriterEntry *
PRESCstReaderCollator_assertInstanceVirtualWriterEntry(struct PRESCstReaderCollator *collator, int32_t *failReason,
                                                       struct PRESCstReaderCollatorKeyedEntry *instance,
                                                       struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With durable reader state: sn of virtualWriter was read (or received
 * again through another writer). Per instance (instanceEntry given) the instance's restoredVirtualSn rises to sn and the writer's row
 * of that instance (keyHash, keyHashLength) is written; otherwise the writer's last read number
 * rises and its row is written. Rows follow the checkpoint frequency.
 * Nothing happens without durable state or when sn is not above the mark;
 * a failed write is logged. */
ORXDllExport void PRESCstReaderCollator_persistReadMark(
    struct PRESCstReaderCollator *collator, struct PRESReaderQueueVirtualWriter *virtualWriter,
    struct PRESCstReaderCollatorInstanceVirtualWriterEntry *instanceEntry, const uint8_t *keyHash,
    int32_t keyHashLength, const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back every virtual-writer record of instance (before its skiplist
 * is finalized). */
ORXDllExport void
PRESCstReaderCollator_returnInstanceVirtualWriterEntries(struct PRESCstReaderCollator *collator,
                                                         struct PRESCstReaderCollatorKeyedEntry *instance) ORX_NOEXCEPT;

/* Numbers of virtualWriter the collator will never present, consumed as
 * PRESReaderQueueVirtualWriterList_consumeUnpresented does (with explicit
 * acknowledgement they go with the application's next acknowledgement of
 * everything read); what is acknowledged at once counts towards the
 * writers' next AppAck. 0 on failure, not logged. */
ORXDllExport int32_t PRESCstReaderCollator_consumeUnpresented(struct PRESCstReaderCollator *collator,
                                                              struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                              const struct VRAKSequenceNumber *firstSn,
                                                              const struct VRAKSequenceNumber *lastSn) ORX_NOEXCEPT;

/* A sample given back while NOT_READ from an entry committed with
 * application acknowledgement was never presented: its virtual sequence
 * number is consumed on the entry's virtual writer (failures are logged and
 * the return goes on). Nothing for a READ sample, which the reader's
 * application acknowledges itself. */
ORXDllExport void PRESCstReaderCollator_autoAcknowledgeSample(struct PRESCstReaderCollator *collator,
                                                              const struct PRESCstReaderCollatorEntry *entry,
                                                              const struct PRESCstReaderCollatorSample *sample,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESCstReaderCollator_acknowledgeVirtualSamples(
    struct PRESCstReaderCollator *collator, struct PRESReaderQueueVirtualWriter *virtualWriter,
    const struct MIGRtpsGuid *virtualGuid, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, const struct VRAKBuffer *responseData) ORX_NOEXCEPT;

/* Acknowledges in every virtual writer all samples read so far, and with
 * explicit acknowledgement the numbers the collator never presented that
 * waited for it (an unregister applied at once, gaps, samples given back
 * unread). */
ORXDllExport int32_t PRESCstReaderCollator_acknowledgeAllReadSamples(
    struct PRESCstReaderCollator *collator, const struct VRAKBuffer *responseData) ORX_NOEXCEPT;

/* The list's answer, without a log. */
ORXDllExport int32_t PRESCstReaderCollator_confirmAcknowledgement(
    struct PRESCstReaderCollator *collator, const struct MIGRtpsGuid *physicalGuid,
    const struct PRESReaderQueueAppAckConfirmationSeq *confirmation, const struct ORXNtpTime *now) ORX_NOEXCEPT;

/* Marks the virtual writers of the queue's message as waiting for the
 * confirmation and copies the queue's state. Always 1. */
ORXDllExport int32_t PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(
    struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    struct PRESReaderRemoteWriterQueueAppAckState *destination) ORX_NOEXCEPT;

ORXDllExport struct PRESReaderQueueVirtualWriterList *
PRESCstReaderCollator_getVirtualWriterList(const struct PRESCstReaderCollator *collator) ORX_NOEXCEPT;

/* The first sample, committed entries from the oldest, of the virtual
 * writer virtualGuid with virtual sequence number virtualSn; null when
 * none. */
ORXDllExport struct PRESCstReaderCollatorSample *
PRESCstReaderCollator_findSampleByVirtualSn(struct PRESCstReaderCollator *collator,
                                            const struct MIGRtpsGuid *virtualGuid,
                                            const struct VRAKSequenceNumber *virtualSn) ORX_NOEXCEPT;

/* The queue's acknowledgement state when the application acknowledges its
 * writer's samples (see PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter
 * for the writers that are not), else null. */
ORXDllExport struct PRESReaderRemoteWriterQueueAppAckState *
PRESCstReaderCollator_getRemoteWriterAppAckState(const struct PRESCstReaderCollator *collator,
                                                 struct PRESCstReaderCollatorRemoteWriterQueue *queue) ORX_NOEXCEPT;

/* The queue's writer as a keyed physical writer of virtualWriter (made when
 * absent, *existed telling whether it was there), taking part in the
 * queue's APP_ACK message when the writer is acknowledged by the
 * application. Null when the list refuses it. */
ORXDllExport struct PRESReaderQueuePhysicalWriter *PRESCstReaderCollator_assertPhysicalWriter(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    struct PRESReaderQueueVirtualWriter *virtualWriter, int32_t *existed) ORX_NOEXCEPT;

/* Writer information of a virtual heartbeat from queue (virtual-writer
 * mode 2 or application acknowledgement only; otherwise 0 and nothing
 * done): the virtual writers the queue's writer announces become known with
 * it as their physical writer and are updated from the information; its
 * other virtual writers learn their last available numbers; it becomes a
 * physical writer of the virtual writers of the list's other writers (with
 * group access, all-known is cleared on its records when the list names a
 * writer the group does not know). *newPhysicalWriter (may be null) is set
 * when the writer became a new physical writer, which with application
 * acknowledgement makes an APP_ACK due at once whatever samplesPerAppAck
 * is. A virtual writer the list refuses is skipped (a full list with a
 * warning). outcome gathers the counts of what became committable, its
 * pending flag telling that virtual samples still wait (the committal retry
 * walks the virtual writers again); *stateMask (may be null) receives
 * readConditionStateMask. Non-zero when samples were committed; 0 with
 * nothing changed when the list has no information of the queue's writer. */
ORXDllExport int32_t PRESCstReaderCollator_newWriterInfo(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorCommittalOutcome *outcome,
    const struct PRESCstReaderCollatorCommitTimes *times, int32_t *newPhysicalWriter,
    struct PRESCstReaderCollatorRemoteWriterQueue *queue, uint32_t *stateMask, uint32_t *queryFilterChanges,
    struct MIGRtpsWriterInfoList *writerInfoList, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorAppAck_h */
