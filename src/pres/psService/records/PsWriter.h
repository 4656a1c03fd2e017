/* The write path of a local writer: PRESPsWriter_writeInternal and the
 * pieces other write-like operations reuse (the per-thread semaphore and
 * the blocking pass, the hand-off to the writer services, the source
 * timestamp, writer-side filtering).
 *
 * Everything runs on the caller's thread, in the writer row's exclusive
 * area (entered through the service's "pres psWriter" cursor), except the
 * wait of a blocked writer, which leaves that area and waits on the
 * calling worker's own binary semaphore with a timed take (monotonic
 * clock). The thread that frees history space (an acknowledgement, a
 * returned loan) runs the driver's unblock requests, whose listener
 * (PRESService_unblockWriter) gives that semaphore.
 *
 * Results: 1 on success, 0 on failure. failReason (optional) is set to
 * PRES_RETURN_ERROR on entry and changed only where a cause is known; on
 * success it keeps that value, so callers read the result first.
 *
 * One rule for a failure after the change is stored: the sample stays in
 * the writer history (reliable readers get it by repair). A write then
 * still returns 1 (the failure is logged, failReason stays ERROR); dispose
 * and unregister return 0. Only a failure to return the semaphore makes a
 * write return 0 after a stored sample.
 */
#ifndef pres_psService_PsWriter_h
#define pres_psService_PsWriter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriverUnblockListener;
struct VRAKCursor;
struct VRAKWorker;

/* Publishes one sample. sentSn (optional) receives the sequence number of
 * the first stored sample; destinationGuid (optional, host order) makes a
 * directed write; virtualWriter (optional) numbers the sample for that
 * virtual writer (an all-zero GUID: the group's, with the given number
 * unless unknown); a number below the last one of that writer is refused
 * (PRES_RETURN_BAD_PARAMETER) unless the writer allows out-of-order
 * writes. Under GROUP access scope every write takes the group's next
 * number, also one numbered by a virtual writer of its own. A full history blocks up to the writer's
 * maxBlockingTime (0: PRES_RETURN_TIMEOUT at once). With a cookie and the
 * writer property "dds.data_writer.enable_deferred_write" true, the write
 * only posts the deferred-write event and returns 1. */
ORXDllExport int32_t PRESPsWriter_writeInternal(struct PRESPsWriter *writer, struct VRAKSequenceNumber *sentSn,
                                                PRESReturnCode_t *failReason, const struct MIGRtpsGuid *destinationGuid,
                                                const struct PRESVirtualWriter *virtualWriter, void *sample,
                                                const struct PRESWriteParams *writeParams,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The calling worker's semaphore, recorded in "pres semaphore"; *request
 * receives the weak reference of that row and the service. null (logged)
 * on failure. */
ORXDllExport struct ORXOsapiSemaphore *PRESPsReaderWriter_obtainSemaphore(struct PRESPsService *service,
                                                                          struct PRESPsServiceUnblockRequest *request,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Clears and removes the row of request. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsReaderWriter_returnSemaphore(struct PRESPsService *service,
                                                        const struct PRESPsServiceUnblockRequest *request,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One wait of a blocked writer; writerCursor is positioned on the writer's
 * row, whose area (writerRW) the caller holds. 1: retry (the area held
 * again); 0: give up with *failReason PRES_RETURN_TIMEOUT (the time ran
 * out) or PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESPsReaderWriter_blockWriter(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    struct VRAKCursor *writerCursor,
                                                    struct PRESPsServiceWriterRW **writerRW,
                                                    struct ORXOsapiSemaphore *semaphore,
                                                    const struct PRESPsServiceUnblockRequest *request,
                                                    const struct ORXNtpTime *startTime, const struct ORXNtpTime *now,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unblock listener queued with every request: gives the semaphore of
 * the request's row when it is still set. */
ORXDllExport void PRESService_unblockWriter(struct PRESWriterHistoryDriverUnblockListener *listener,
                                            const uint8_t requestData[32], struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands produced sample sampleIndex of the last add to the writer services
 * of its session. A reliable writer without exact kind matching hands it
 * to the best-effort service too, but only once a best-effort reader was
 * linked to it, when it is asynchronous or the sample has explicit
 * destinations. remainingBlockingTime is not read (the writer services
 * do not block a write; null is fine). 1, or 0 (logged). */
ORXDllExport int32_t PRESPsWriter_writeCommend(struct PRESPsService *service, struct VRAKSequenceNumber *firstUnackedSn,
                                               const struct PRESPsServiceWriterRO *writerRO,
                                               struct PRESPsServiceWriterRW *writerRW, int32_t sampleIndex,
                                               int32_t passFilterStatus, const struct ORXNtpTime *remainingBlockingTime,
                                               const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The source timestamp of a change: the given one, else now from the
 * service's timestamp clock (or the caller's now when that is the internal
 * clock). An already expired lifespan counted from the given timestamp is
 * logged; the change goes on. */
ORXDllExport const struct ORXNtpTime *
PRESPsService_getWriterSourceTimestamp(struct PRESPsService *service, struct ORXNtpTime *timeBuffer,
                                       const struct ORXNtpTime *now, const struct ORXNtpTime *sourceTimestamp,
                                       const struct PRESPsServiceWriterRW *writerRW,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Evaluates the filter of every matched reader of the writer that has a
 * filter index and sets its bit of writerRW->filterStatus when the sample
 * does not pass (clears it when it passes). The filter sees the serialized
 * stream (null: none; positioned after the encapsulation header) when it
 * accepts serialized data, else the application sample, and info (may be
 * null) with either. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsService_filterRemoteReaders(struct PRESPsService *service, uint32_t writerObjectId,
                                                       const void *sample, struct ORXCdrStream *serializedStream,
                                                       const struct PRESFilterSampleInfo *filterSampleInfo,
                                                       struct PRESPsServiceWriterRW *writerRW,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The deferred-write listener: writes the instance's current data (from
 * the service's getDeferredData) through PRESPsWriter_writeInternal with
 * the stored handle and cookie; when that write fails with
 * PRES_RETURN_OUT_OF_RESOURCES or PRES_RETURN_TIMEOUT the event is re-armed
 * after a bounded back-off (PRESPsService_deferredWriteBackoff), never due
 * at once. */
ORXDllExport int32_t PRESPsService_onDeferredWriteEvent(const struct ORXEventListener *listener,
                                                        struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                        const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                        const struct ORXNtpTime *snooze,
                                                        const struct ORXEventCookie *cookie,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The per-worker object functions of the service's wait semaphore (a
 * binary semaphore, made on first use and deleted with the worker). */
ORXDllExport void *PRESPsService_createWaitSemaphore(void *param, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_deleteWaitSemaphore(void *semaphore, void *param,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriter_h */
