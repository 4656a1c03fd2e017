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

ORXDllExport int32_t PRESCstReaderCollator_acknowledgeVirtualSamples(
    struct PRESCstReaderCollator *collator, struct PRESReaderQueueVirtualWriter *virtualWriter,
    const struct MIGRtpsGuid *virtualGuid, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, const struct VRAKBuffer *responseData) ORX_NOEXCEPT;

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

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorAppAck_h */
