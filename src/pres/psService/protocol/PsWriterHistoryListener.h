/* What a local writer's history tells the application: the listener that
 * enabling a writer installs in its writer-history driver (a sample
 * removed, an instance replaced, a sample acknowledged by application, the
 * application's sample of a sample written with a cookie only and its
 * return, and the history's own notification), and the writer's two timed
 * events (instance replaced, auto-acknowledgement delay).
 *
 * Status bits and the writer listener slots they reach: sample removed
 * 0x20000 (onSampleRemoved), instance replaced 0x40000 (onInstanceReplaced,
 * and the writer's status condition), application acknowledgement 0x80000
 * (onApplicationAcknowledgement), history notification 0x400000
 * (onHistoryNotification). Each goes to the first of writer, publisher and
 * service whose mask has the bit.
 *
 * Decisions:
 * - The optional slots (sample removed, instance replaced, application
 *   acknowledgement, notification) are installed at enabling only when some
 *   level of the writer's listener chain has the status; a listener set
 *   later for one of them does not make the history report it.
 * - Operations 1 to 3 open the writer's row each on a cursor handle of its
 *   own (handles 9, 10 and 11 of the writer table): they run inside the
 *   history, under the write path's handle 0, the protocol paths' handles
 *   or the writer's teardown, and the application may write again from
 *   the acknowledgement listener. The row's area counts entries, so the
 *   thread that already holds it enters again without blocking.
 * - Who posts the two events: the auto-acknowledgement delay event is
 *   posted by the writer activity listener when some matched reader stops
 *   acknowledging positively (the keep-duration mode is switched on), at
 *   now + the writer's minimum sample keep duration, and it re-arms itself
 *   for as long as the mode lasts. The instance-replaced event is posted
 *   by operation 2 when the thread the history calls it on has no worker
 *   (neither given nor the thread's own), so it cannot open the writer's
 *   row: the replacement then reaches the listener from the event thread
 *   instead of being lost. With a worker (the writing thread, a protocol
 *   thread, an event), operation 2 reports at once.
 *
 * Lock order: the writer row only; application listeners are called with
 * it held. */
#ifndef pres_psService_PsWriterHistoryListener_h
#define pres_psService_PsWriterHistoryListener_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct MIGRtpsKeyHash;
struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct PRESPsServiceWriterRW;
struct PRESWriterHistoryDriverListener;
struct PRESWriterHistoryDriverListenerContext;
struct PRESWriterHistoryDriverReaderFilter;
struct VRAKBuffer;
struct VRAKSequenceNumber;
struct VRAKWeakReference;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;

#define PRES_PS_STATUS_SAMPLE_REMOVED 0x20000u
#define PRES_PS_STATUS_INSTANCE_REPLACED 0x40000u
#define PRES_PS_STATUS_APPLICATION_ACKNOWLEDGMENT 0x80000u
#define PRES_PS_STATUS_WRITER_HISTORY_NOTIFICATION 0x400000u

/* The service's event listener records of the two writer events. */
#define PRES_PS_SERVICE_WRITER_AUTO_ACK_DELAY_RECORD 24
#define PRES_PS_SERVICE_INSTANCE_REPLACED_RECORD 26

/* The writer table's cursor handles of operations 1, 2 and 3. */
#define PRES_PS_WRITER_HISTORY_SAMPLE_REMOVED_HANDLE 9
#define PRES_PS_WRITER_HISTORY_INSTANCE_REPLACED_HANDLE 10
#define PRES_PS_WRITER_HISTORY_APP_ACK_HANDLE 11

/* Fills the driver listener and its context of the writer whose row area
 * is held (rw; its entity set): the data request and return always, the
 * other slots when the writer's listener chain has their status. The
 * context words: service, writer entity, unused, the writer's listener,
 * rw. */
ORXDllExport void
PRESPsService_fillWriterHistoryDriverListener(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
                                              struct PRESWriterHistoryDriverListener *listener,
                                              struct PRESWriterHistoryDriverListenerContext *context) ORX_NOEXCEPT;

/* Operations 1, 2, 4 and 5 take the worker the history was called with;
 * when it is null, the process's per-thread worker (the logger's worker
 * provider); without either they log and do nothing. */

/* 1: a removed sample's cookie reached the chain (a sample without cookie
 * reports nothing and returns 1 at once); 0 (logged) without a worker or
 * when the writer is gone or not enabled. */
ORXDllExport int32_t PRESPsService_writerHistoryDriverListenerOnSampleRemoved(
    struct PRESWriterHistoryDriverListener *listener, const void *cookie,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1: the replaced instance's handle reached the chain and the writer's
 * status condition, or, on a thread without a worker, the instance-replaced
 * event that will deliver it was posted; 0 when that post failed (logged),
 * with the writer gone (logged) or not enabled (silent). */
ORXDllExport int32_t PRESPsService_writerHistoryDriverListenerOnInstanceReplaced(
    struct PRESWriterHistoryDriverListener *listener, const struct MIGRtpsKeyHash *keyHash,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_writerHistoryDriverListenerOnApplicationAcknowledgement(
    struct PRESWriterHistoryDriverListener *listener, const struct MIGRtpsGuid *writerGuid,
    const struct VRAKSequenceNumber *sn, const struct VRAKBuffer *sampleCookie, const struct VRAKBuffer *response,
    int32_t validResponse, const struct MIGRtpsGuid *readerGuid, int32_t session,
    struct ZEPH_WriterHistory_Sample *sessionSample, struct PRESWriterHistoryDriverListenerContext *context,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The application's sample of a cookie, or null (logged). Runs inside the
 * history's call with the writer's area held; opens no row. */
ORXDllExport void *PRESPsService_writerHistoryDriverListenerOnDataRequest(
    struct PRESWriterHistoryDriverListener *listener, const struct VRAKBuffer *cookie,
    struct PRESWriterHistoryDriverListenerContext *context, const struct PRESWriterHistoryDriverReaderFilter *filter,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_writerHistoryDriverListenerOnDataReturn(
    struct PRESWriterHistoryDriverListener *listener, void *sample, const struct VRAKBuffer *cookie,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_writerHistoryDriverListenerOnStatusNotification(
    struct PRESWriterHistoryDriverListener *listener, void *first,
    struct PRESWriterHistoryDriverListenerContext *context, void *second) ORX_NOEXCEPT;

/* Posts the instance-replaced event of the writer writerRef names for the
 * instance keyHash (at once). 1, or 0 when the event cannot be posted. */
ORXDllExport int32_t PRESPsService_postInstanceReplacedEvent(struct PRESPsService *service,
                                                             const struct VRAKWeakReference *writerRef,
                                                             uint32_t writerObjectId,
                                                             const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;
/* Posts the auto-acknowledgement delay event of a session of the writer
 * whose row area is held, at now + its minimum sample keep duration. */
ORXDllExport int32_t PRESPsService_postWriterAutoAckDelayEvent(struct PRESPsService *service,
                                                               const struct PRESPsServiceWriterRW *rw,
                                                               int32_t sessionIndex) ORX_NOEXCEPT;

/* The instance-replaced event: never re-arms. */
ORXDllExport int32_t PRESPsService_onInstanceReplacedEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The auto-acknowledgement delay event: while the writer is enabled and
 * in keep-duration mode, acknowledges the samples whose keep duration
 * elapsed (once now has reached one keep duration) and re-arms one keep
 * duration later (1); else ends (0). */
ORXDllExport int32_t PRESPsService_onWriterAutoAckDelayUpdateEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterHistoryListener_h */
