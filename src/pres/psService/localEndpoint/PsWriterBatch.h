/* Batched writes of a writer whose writer history batches samples: the
 * write that serializes a sample into the batch in progress, the flush
 * that hands a batch to the writer services, and the flush timer.
 *
 * A batch opens with the first sample serialized into it; the write that
 * opens it arms the writer's flush event (on the event generator of the
 * writer's group) for now + maxFlushDelay when that delay is finite. It
 * goes to the writer services when it is full, before a sample that does
 * not fit, on PRESPsWriter_flushBatchInternal and when the flush event
 * fires. A flush from a write or from the API moves the pending event to
 * an infinite time; the event's own flush leaves it dormant, or re-arms it
 * one maxFlushDelay later when the history had no room.
 *
 * Every batched write runs in the writer row's exclusive area: the batch
 * in progress belongs to the writer history driver, which other writes,
 * flushes and the flush event change under that area, so a write never
 * serializes into it from outside the area.
 *
 * Results: 1 on success, 0 on failure; failReason (optional) is set to
 * PRES_RETURN_ERROR on entry and to PRES_RETURN_OK on success.
 */
#ifndef pres_psService_PsWriterBatch_h
#define pres_psService_PsWriterBatch_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriver;
struct VRAKWorker;

/* Change kinds of a batched write; other values go to the driver as they
 * are. */
#define PRES_PS_BATCH_CHANGE_WRITE 0
#define PRES_PS_BATCH_CHANGE_UNREGISTER 1
#define PRES_PS_BATCH_CHANGE_UNREGISTER_DISPOSE 3

/* Serializes one change into the writer's batch in progress. A full batch
 * is flushed without blocking (a flush that would have to wait leaves the
 * batch for the next write or the flush event, and the write succeeds); a
 * sample that does not fit flushes the batch, blocking up to the writer's
 * maxBlockingTime, and goes into a fresh batch. With autodispose of
 * unregistered instances an unregister is written as unregister with
 * dispose. driver (optional) names the caller's writer-history driver:
 * with it, a change other than an unregister into an open batch without a
 * pending flush (for a keyed writer: one that names its instance handle)
 * is taken without the writer's row, its source timestamp as given and
 * without group numbering (a writer under GROUP access scope always takes
 * the row). That write still enters the writer's area around the driver
 * call, so a given driver never makes a write change the batch beside
 * another holder of the area.
 * Failures: PRES_RETURN_TIMESTAMP_OUT_OF_ORDER (PRES_RETURN_BAD_PARAMETER
 * with a given source timestamp), PRES_RETURN_FULL (the history refused
 * the sample; no blocking), PRES_RETURN_OUT_OF_RESOURCES,
 * PRES_RETURN_TIMEOUT (no room for a sample that did not fit), errors. */
ORXDllExport int32_t PRESPsWriter_writeBatchInternal(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                     int32_t changeKind, const struct MIGRtpsGuid *destinationGuid,
                                                     const struct PRESVirtualWriter *virtualWriter, void *sample,
                                                     struct PRESWriterHistoryDriver *driver,
                                                     const struct PRESWriteParams *writeParams,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Flushes the writer's batch in progress (nothing to do: 1). mayBlock 0:
 * a history without room fails at once with PRES_RETURN_TIMEOUT, the
 * batch staying in progress. */
ORXDllExport int32_t PRESPsWriter_flushBatchInternal(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                     int32_t mayBlock, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handler of the group's flush listener; the cookie holds the writer
 * row's weak reference and the service (PRESPsServiceFlushBatchCookie).
 * Keeps the event (1) unless the writer is gone. */
ORXDllExport int32_t PRESPsWriter_onFlushBatch(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                               struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                               const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                               const struct ORXEventCookie *cookie,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The flush event's cookie; the weak reference identifies the event. */
struct PRESPsServiceFlushBatchCookie {
    struct VRAKWeakReference writerRef;
    struct PRESPsService *service;
};

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterBatch_h */
